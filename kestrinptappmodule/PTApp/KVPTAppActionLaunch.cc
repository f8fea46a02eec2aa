// The web side's answers to chat and app launches, the check of an application-protocol URL
// for the user interface, and the pushed file-integration settings.
#include "kestrinptappmodule/PTApp/KVPTAppActionLaunch.h"

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTApp/LogSafeText.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/user_profile.h"
#include "util/json/json_parse.h"

namespace {

// Handles what the web side sends back or pushes: launch answers, application-protocol URLs and
// file-integration settings. A chat answer becomes a record that is compared with the saved
// account and given to the user interface sink with a status, while a share answer only adds
// vendor texts to an app share. Pushed settings travel from base64 to JSON to two setting objects,
// which are merged into the account manager, where MM_GetFileIntegrationSetting reads them back.
// JSON fields are type-checked before conversion, so a missing or mistyped one leaves an empty
// text or a default.
Jvt::CStringW Member(const Json::Value& object, const char* name) {
  // JsonCpp's lookup by name is meant for objects and fails on an array or a plain value. On a
  // const object a missing key yields a null value and inserts nothing.
  if (!object.isObject()) return {};
  const Json::Value& v = object[name];
  return v.isString() ? Jvt::UTF8ToWide(v.asString()) : Jvt::CStringW();
}

// The host of a web address, lower-case ("https://www.x.cn:443/p" gives "www.x.cn").
std::wstring HostOf(const Jvt::CStringW& address) {
  std::wstring text(address.view());
  const size_t sep = text.find(L"://");
  if (sep != std::wstring::npos) text.erase(0, sep + 3);
  // The path, query and fragment go first, so that an @ or a colon inside them is not taken for
  // part of the host.
  text = text.substr(0, text.find_first_of(L"/?#"));
  const size_t at = text.rfind(L'@');
  if (at != std::wstring::npos) text.erase(0, at + 1);
  const size_t colon = text.find(L':');
  if (colon != std::wstring::npos) text.erase(colon);
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

// The China cloud's domain: its web host without the first label ("www.orva-cn.invalid" gives
// ".orva-cn.invalid"), so that every host of that domain matches and no other.
std::wstring ChinaDomainSuffix() {
  const std::wstring host = HostOf(ReadKVPTAppEndpoints().chinaWebAddress1);
  const size_t dot = host.find(L'.');
  // A host without a dot gives an empty suffix, which EndsWith refuses.
  return dot == std::wstring::npos ? std::wstring() : host.substr(dot);
}

bool EndsWith(const std::wstring& text, const std::wstring& suffix) {
  // An empty suffix would otherwise match every text, and the size test keeps the subtraction
  // below from wrapping around.
  return !suffix.empty() && text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Standard base64 (padding optional, no other characters); false for anything else.
bool DecodeBase64(const std::string& in, std::string* out) {
  // Bytes are appended as they are decoded, so after a false return out may hold the part read so
  // far.
  out->clear();
  uint32_t buffer = 0;
  int bits = 0;
  size_t padding = 0;
  for (const char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') {
      ++padding;
      continue;
    } else {
      return false;
    }
    if (padding != 0) return false;  // data after padding
    // Old bits run off the top of the 32-bit buffer without harm, since only the lowest "bits" of
    // them are still unread.
    buffer = (buffer << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // For "TWE=", T and W (19, 22) make 1238 with 12 bits; shifting by 4 gives 77, "M". E (4)
      // makes 79236 with 10 bits; shifting by 2 and masking gives 97, "a". The two bits left are
      // zero, so the text is accepted.
      out->push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  // A lone sixth of a byte, leftover bits that are not zero or too much padding: not base64.
  if (bits >= 6 || (buffer & ((1u << bits) - 1)) != 0 || padding > 2) return false;
  return true;
}

}  // namespace

// A request that succeeded but brought no object, or an empty one, is treated as a failed launch.
// The return value is 0 either way, so the outcome shows only in what the sink is told.
int CKVPTApp::SinkJvtLaunchChat(int failed, const Json::Value& answer) {
  if (failed == 0 && answer.isObject() && !answer.empty()) {
    KVPTActionLaunch action;
    action.type = 1;
    action.object = answer;
    OnOrvaActionLaunch(action);
    JVT_LOG(1) << "[CKVPTApp::SinkJvtLaunchChat] End";
  } else {
    NotifyUrlLaunchFailed(Jvt::CStringW());
    JVT_LOG(3) << "[CKVPTApp::SinkJvtLaunchChat] Error, UrlLaunchError_WebRequestFailed";
  }
  return 0;
}

int CKVPTApp::SinkJvtLaunchShare(int failed, const Json::Value& answer) {
  Jvt::CStringW vendor, vendorUrl;
  if (failed != 0 || !answer.isObject() || answer.empty()) {
    JVT_LOG(3) << "[CKVPTApp::SinkJvtLaunchShare] Error, UrlLaunchError_WebRequestFailed";
  } else {
    vendor = Member(answer, "vendor");
    vendorUrl = Member(answer, "vendorUrl");
  }
  // The application the last web action named is shared either way; a failed launch only
  // loses the vendor texts.
  if (m_confInstanceMgr != nullptr) {
    m_confInstanceMgr->StartAppShare(m_webJoinText, vendor, vendorUrl, Jvt::CStringW(), 1);
  }
  JVT_LOG(1) << "[CKVPTApp::SinkJvtLaunchShare] vendor: " << vendor
             << " vendorUrl:" << LogSafe(vendorUrl);
  return 0;
}

// The URL goes to the log only; the sink gets code 3 and an empty record. That record lives on
// this function's stack, so its pointer is good only during the call.
void CKVPTApp::NotifyUrlLaunchFailed(const Jvt::CStringW& url) {
  JVT_LOG(1) << "[CKVPTApp::NotifyUrlLaunchFailed] URL launchFailed, error code : " << 3
             << " url: " << LogSafe(url);
  if (m_pKVPTAppSink != nullptr) {
    LaunchChatRecord empty;
    m_pKVPTAppSink->OnActionLaunchChat(3, &empty);
  }
}

// Status 0 means the answer names the signed-in account, 1 that there is no saved account or no
// login, 2 that another account is signed in. Status 3 comes from NotifyUrlLaunchFailed.
void CKVPTApp::OnOrvaActionLaunch(const KVPTActionLaunch& action) {
  const Json::Value& answer = action.object;
  JVT_LOG(1) << "[CKVPTApp::OnUrlLaunchChat] tid : " << Member(answer, "tid");
  LaunchChatRecord record;
  record.texts[0] = Member(answer, "jid");
  record.texts[1] = Member(answer, "uid");
  record.texts[2] = Member(answer, "email");
  record.text4 = Member(answer, "targetEmail");
  int64_t stype = Jvt::SNS_NONE;
  // The type is expected as text. Setting SNS_NONE again after a failed parse keeps the fallback
  // whatever the parser left in stype.
  if (!Jvt::StringToInt64(Member(answer, "stype").view(), &stype)) stype = Jvt::SNS_NONE;
  record.loginType = static_cast<int32_t>(stype);
  if (m_pKVPTAppSink == nullptr) {
    JVT_LOG(1) << "[CKVPTApp::OnOrvaActionLaunch] m_pKVPTAppSink NULL";
    return;
  }
  Jvt::UserAccountRecord account;
  const bool saved =
      m_accountMgr != nullptr && m_accountMgr->AccountStore_ReadActiveAccount(&account) != 0;
  JVT_LOG(1) << "[CKVPTApp::OnOrvaActionLaunch] activeAccount name: " << account.screenName
             << " snstype: " << account.loginType << "uid:" << account.userId;
  int status;
  if (!saved || IsLoggedIn() == 0) {
    // This case comes first because the comparison below means something only for a signed-in
    // account.
    status = 1;
  } else if (account.userId.IsEmpty()) {
    // Without an id there is nothing to compare, and an answer lacking a uid would match it as
    // empty against empty. The sink is not called in this case.
    return;
  } else {
    // Both parts must agree: saved id "abc" with type 100 matches uid "ABC" and stype "100", but
    // with stype "0" the status is 2.
    status = account.userId.CompareNoCase(record.texts[1].GetString()) == 0 &&
                     account.loginType == record.loginType
                 ? 0
                 : 2;
  }
  m_pKVPTAppSink->OnActionLaunchChat(status, &record);
}

// Returns 1 once the URL parses, whatever kind it is. The outputs are only ever set to 1, never
// cleared, so the caller must zero them beforehand.
int CKVPTApp::ParseAppProtocol(const Jvt::CStringW& url, std::pair<int, int>* flags,
                               int* currentIsChina) {
  if (url.IsEmpty() || m_KVWebService == nullptr) return 0;
  KV_webservice::IKVWebServiceMain* main = m_KVWebService->GetMain();
  if (main == nullptr) return 0;
  KV_webservice::PTJoinParam record;
  if (main->ParseURLAction(url, &record) == 0) {
    JVT_LOG(3) << "[CKVPTApp::ParseAppProtocol] Failed to parse URL:" << LogSafe(url)
               << " for error:" << main->GetLastParseError();
    return 0;
  }
  const int isStart = record.actionType == 1 || record.actionType == 3 ? 1 : 0;
  const std::wstring host(record.text6.view());
  const std::wstring suffix = ChinaDomainSuffix();
  const int isChina = EndsWith(host, suffix) || host == suffix.substr(suffix.empty() ? 0 : 1)
                          ? 1
                          : 0;
  const int current = GetCurrentVendor() == 1 ? 1 : 0;
  if (flags != nullptr) {
    if (isChina != 0) flags->first = 1;
    if (isStart != 0) flags->second = 1;
  }
  if (currentIsChina != nullptr && current != 0) *currentIsChina = 1;
  JVT_LOG(1) << "[CKVPTApp::ParseAppProtocol] URL:" << LogSafe(url) << " IsCN:" << isChina
             << " IsStart:" << isStart << " CurrHostIsCN:" << current;
  return 1;
}

// Fills only what the JSON holds: an absent key leaves the setting unchanged, and entries are
// appended to those already there.
void CKVPTApp::ReadFileIntegrationSetting(const Json::Value& json, const char* key,
                                          KV_webservice::FileIntegrationSetting* setting) {
  if (setting == nullptr || !json.isObject() || !json.isMember(key)) return;
  const Json::Value& value = json[key];
  if (!value.isObject()) return;
  if (value["launchUrl"].isString()) setting->text = Jvt::UTF8ToWide(value["launchUrl"].asString());
  const Json::Value& instances = value["instances"];
  if (!instances.isArray()) return;
  for (const Json::Value& element : instances) {
    if (!element.isObject()) continue;
    // A fresh entry for each element, so that a field missing here keeps its default and does not
    // inherit the previous element's value.
    KV_webservice::FileIntegrationEntry entry;
    if (element["type"].isString()) entry.key = Jvt::UTF8ToWide(element["type"].asString());
    if (element["name"].isString()) entry.text1 = Jvt::UTF8ToWide(element["name"].asString());
    if (element["icon"].isString()) entry.text2 = Jvt::UTF8ToWide(element["icon"].asString());
    // isInt also refuses numbers outside the int range, on which asInt would throw.
    if (element["techType"].isInt()) entry.value = element["techType"].asInt();
    setting->entries.push_back(entry);
  }
}

bool CKVPTApp::MM_GetFileIntegrationSetting(int32_t kind, KV_webservice::FileIntegrationSetting* out) {
  // Kind 1 the drives for sharing, 2 those for saving: the account manager's settings 0 and 1.
  if (out == nullptr || m_accountMgr == nullptr || (kind != 1 && kind != 2)) return false;
  const KV_webservice::FileIntegrationSetting& setting = m_accountMgr->GetFileIntegration(kind == 1 ? 0 : 1);
  // A setting with neither launch address nor entries counts as not available, and out stays
  // untouched.
  if (setting.text.IsEmpty() && setting.entries.empty()) return false;
  *out = setting;
  return true;
}

// Each decoding step returns on failure before the account manager is reached, so a bad payload
// leaves the stored settings as they were.
void CKVPTApp::OnFileIntegrationSettingUpdate(const Jvt::CStringW& payload) {
  if (payload.IsEmpty()) {
    JVT_LOG(3) << "[CKVPTApp::OnFileIntegrationSettingUpdate], payload is empty";
    return;
  }
  std::string text;
  if (!DecodeBase64(std::string(Jvt::WideToUTF8(payload.view()).view()), &text)) {
    JVT_LOG(3) << "[CKVPTApp::OnFileIntegrationSettingUpdate], base64 decode failed, payload:"
               << payload;
    return;
  }
  JVT_LOG(1) << "[CKVPTApp::OnFileIntegrationSettingUpdate], json:" << Jvt::UTF8ToWide(text);
  Json::Value json;
  if (!tqn::json::parse(text, &json) || !json.isObject()) {
    JVT_LOG(3) << "[CKVPTApp::OnFileIntegrationSettingUpdate], parse json failed:";
    return;
  }
  int32_t kind = 0;
  if (json["action"].isString()) {
    const std::string action = json["action"].asString();
    // Any other action, or none, stays 0, and the merges below still run with it.
    kind = action == "add" ? 1 : action == "remove" ? 2 : 0;
  }
  KV_webservice::FileIntegrationSetting share, save;
  ReadFileIntegrationSetting(json, "shareFileInChatIntegrations", &share);
  ReadFileIntegrationSetting(json, "saveFileInChatIntegrations", &save);
  if (m_accountMgr == nullptr) return;
  // Both merges run even if the payload carried one list; the other is then passed as an empty
  // setting. Slots 0 and 1 must match the mapping in MM_GetFileIntegrationSetting.
  m_accountMgr->MergeFileIntegration(0, share, kind);
  m_accountMgr->MergeFileIntegration(1, save, kind);
}
