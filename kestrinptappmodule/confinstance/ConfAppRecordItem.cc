/*
 * Splits a record item's text into key, value and section, stores it in a meeting's launch
 * parameters, and reads the computer-audio flag back from such parameters. A separate check tells
 * whether a key and value pair is secret, looking inside update records for the item key they
 * carry.
 */
#include "kestrinptappmodule/confinstance/ConfAppRecordItem.h"

#include <string_view>

#include "kestrinptappmodule/confinstance/LaunchConfRecordKeys.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "outside/websvc/kv_webservice.h"

// Only the first two separators split. With "/" as separator, "k/1/s" gives k, 1 and s, "k//s" has
// an empty value and passes, and "k/1" fails for want of a section. On failure *item is left
// untouched.
bool ParseAppRecordItem(const Jvt::CStringW& text, ConfAppRecordItem* item) {
  const std::wstring_view t = text.view();
  const std::wstring_view sep = conf_record::kRecordItemSeparator;
  const size_t first = t.find(sep);
  if (first == std::wstring_view::npos || first == 0) return false;
  ConfAppRecordItem out;
  out.key = Jvt::CStringW(std::wstring(t.substr(0, first)));
  const std::wstring_view rest = t.substr(first + sep.size());
  const size_t second = rest.find(sep);
  if (second != std::wstring_view::npos) {
    out.value = Jvt::CStringW(std::wstring(rest.substr(0, second)));
    out.section = Jvt::CStringW(std::wstring(rest.substr(second + sep.size())));
  }
  if (out.key.IsEmpty() || out.section.IsEmpty()) return false;
  *item = std::move(out);
  return true;
}

bool StoreAppRecordItem(KV_webservice::ILaunchConfParam* param, const Jvt::CStringW& text,
                        ConfAppRecordItem* stored) {
  if (param == nullptr) return false;
  ConfAppRecordItem item;
  if (!ParseAppRecordItem(text, &item)) return false;
  param->SetRecordItem(item.key, item.value, item.section);
  // The move comes last because SetRecordItem still needs the item's strings.
  if (stored != nullptr) *stored = std::move(item);
  return true;
}

int32_t CTQNConfInstance::IsInComputerAudio() const {
  if (launchParam_ == nullptr) return 0;
  Jvt::CStringW value;
  if (launchParam_->GetRecordItem(conf_record::kInComputerAudio, &value,
                                  conf_record::kSectionConfAgent) == 0) {
    return 0;
  }
  // Only the exact text "1" counts as on.
  return value == L"1" ? 1 : 0;
}

bool IsSecretKeyValue(const Jvt::CStringW& key, const Jvt::CStringW& value) {
  if (key == L"pwd" || key == L"com.orva.security.dataprotector.password" ||
      key == L"com.orva.fullUserProfile") {
    return true;
  }
  if (!(key == conf_record::kAppRecordUpdateKey)) return false;
  const std::wstring_view v = value.view();
  const size_t at = v.find(conf_record::kRecordItemSeparator);
  // When no separator is found, at is npos and substr takes everything.
  const std::wstring_view itemKey = v.substr(0, at);  // the whole text without a separator
  return itemKey == conf_record::kJoinOrvaToken || itemKey == conf_record::kJoinQak;
}
