// The launch-action web interface: the cloud drives' save page addresses.
#include <openssl/rand.h>

#include <string>

#include "outside/websvc/webservice.h"

namespace outside::websvc {

namespace {

bool PlainDriveName(const std::wstring& name) {
  if (name.empty() || name.size() > 32) return false;
  for (wchar_t c : name)
    if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'))) return false;
  return true;
}

// An http(s) address with a host, of printable ASCII, without a query or fragment (the caller
// appends one).
bool PlainLaunchUrl(const std::wstring& url) {
  size_t host = 0;
  if (url.rfind(L"https://", 0) == 0) host = 8;
  else if (url.rfind(L"http://", 0) == 0) host = 7;
  else return false;
  if (url.size() <= host || url[host] == L'/') return false;
  for (wchar_t c : url)
    if (c <= L' ' || c > L'~' || c == L'?' || c == L'#') return false;
  return true;
}

}  // namespace

bool WebService::Gen3rdParyIntegrationUrl(const Jvt::CStringW& typeName, const Jvt::CStringW& launchUrl,
                                          Jvt::CStringW* nonce, Jvt::CStringW* baseUrl) {
  const std::wstring drive(typeName.view());
  std::wstring url(launchUrl.view());
  const bool plainDrive = PlainDriveName(drive);
  // The drive name is a fixed word of the setting; the launch URL and the nonce are not logged.
  script_.Log("Gen3rdParyIntegrationUrl", plainDrive ? std::string(drive.begin(), drive.end()) : "<invalid>");
  if (nonce == nullptr || baseUrl == nullptr || !plainDrive || !PlainLaunchUrl(url)) return false;
  const Script::rule rule = script_.RuleFor("Gen3rdParyIntegrationUrl");
  if (rule.how == Script::answer::refused) return false;
  std::wstring hex;
  if (rule.how == Script::answer::value) {
    hex = std::wstring(Jvt::UTF8ToWide(rule.text).view());
  } else {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    for (unsigned char b : bytes) {
      hex.push_back(kHex[b >> 4]);
      hex.push_back(kHex[b & 15]);
    }
  }
  while (!url.empty() && url.back() == L'/') url.pop_back();  // the host stays: it has no '/'
  *baseUrl = Jvt::CStringW((url + L"/" + drive + L"/" + hex).c_str());
  *nonce = Jvt::CStringW(hex.c_str());
  return true;
}

}  // namespace outside::websvc
