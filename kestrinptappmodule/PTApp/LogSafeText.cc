#include "kestrinptappmodule/PTApp/LogSafeText.h"

#include <cwctype>

#include "platform/text/text.h"

namespace {

// "cid" and "confid" carry encoded extension pairs, which may hold "qak", "nonce" or "cnonce".
constexpr std::wstring_view kSecretKeys[] = {L"token", L"rtoken", L"pwd",      L"pk",
                                              L"tk",    L"qak",    L"password", L"access_token",
                                              L"cid",   L"confid"};

bool IsSecretKey(std::wstring_view key) {
  for (auto k : kSecretKeys) {
    if (k.size() != key.size()) continue;
    bool same = true;
    for (size_t i = 0; i < k.size() && same; ++i) {
      same = std::towlower(static_cast<wint_t>(key[i])) == static_cast<wint_t>(k[i]);
    }
    if (same) return true;
  }
  return false;
}

// Characters that start a key: the text's start or one of these before it.
bool IsKeyLead(wchar_t c) {
  return c == L'?' || c == L'&' || c == L' ' || c == L'\t' || c == L'-' || c == L'/' ||
         c == L';' || c == L'#' || c == L'"' || c == L'\'';
}

bool IsKeyChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         c == L'_' || c == L'.';
}

bool EndsValue(wchar_t c) {
  return c == L'&' || c == L' ' || c == L'\t' || c == L';' || c == L'#' || c == L'\r' ||
         c == L'\n';
}

}  // namespace

std::wstring LogSafeText(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // A key starts at the beginning or after a lead character.
    if (i == 0 || IsKeyLead(text[i - 1])) {
      size_t k = i;
      while (k < text.size() && IsKeyChar(text[k])) ++k;
      if (k > i && k < text.size() && text[k] == L'=' && IsSecretKey(text.substr(i, k - i))) {
        out.append(text.substr(i, k - i + 1));
        size_t v = k + 1;
        size_t end = v;
        if (end < text.size() && (text[end] == L'"' || text[end] == L'\'')) {
          const wchar_t quote = text[end];
          const size_t close = text.find(quote, end + 1);
          end = close == std::wstring_view::npos ? text.size() : close + 1;
        } else {
          while (end < text.size() && !EndsValue(text[end])) ++end;
        }
        out += L"len:" + std::to_wstring(end - v);
        i = end;
        continue;
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

std::string LogSafeText(std::string_view text) {
  return plat::text::wide_to_utf8(LogSafeText(plat::text::utf8_to_wide(text)));
}

Jvt::CStringW AddressWithoutQuery(const Jvt::CStringW& address) {
  const std::wstring a(address.view());
  const size_t cut = a.find_first_of(L"?#");
  return Jvt::CStringW(cut == std::wstring::npos ? a : a.substr(0, cut));
}
