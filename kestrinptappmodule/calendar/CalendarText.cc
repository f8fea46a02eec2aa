/*
 * Finds meeting links and join passwords in calendar event text and prepares such text for log
 * lines. Both scans log their input through LogText, whose form depends on the settings;
 * GetSettings loads these on first use and they hold until ReloadSettings runs again.
 * ScanMeetingLink splits the text at blanks, applies the optional host tests and passes the
 * remaining links to ExamineToken, whose answer decides whether the scan goes on.
 */
#include "kestrinptappmodule/calendar/CalendarText.h"

#include <string>
#include <string_view>

#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/calendar/CalendarTextConstants.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"

namespace calendar_text {
namespace {

// Characters of a join password ("pwd=" values).
constexpr std::wstring_view kPasswordChars =
    L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_.%+";
// Has no capital letters because ExamineToken lower-cases the link before testing it against this
// set.
constexpr std::wstring_view kLinkChars = L".0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int kLongestPassword = 1024;

Settings& MutableSettings() {
  static Settings settings;
  return settings;
}
bool& SettingsRead() {
  static bool read = false;
  return read;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsPasswordChar(wchar_t c) { return kPasswordChars.find(c) != std::wstring_view::npos; }

bool Contains(std::wstring_view text, const Jvt::CStringW& part) {
  return !part.IsEmpty() && text.find(part.view()) != std::wstring_view::npos;
}

// kStop ends the whole scan, with or without a meeting found; kNext moves on to the following
// token.
enum class TokenResult { kNext, kStop };

// One token of the link scan (Exchange rules).
TokenResult ExamineToken(const char* prefix, std::wstring_view token, int64_t* meetNo,
                         Jvt::CStringW* personalLink) {
  size_t marker = token.find(L"/j/");
  if (marker == std::wstring_view::npos) marker = token.find(L"/w/");
  if (marker == std::wstring_view::npos) marker = token.find(L"/s/");
  if (marker != std::wstring_view::npos) {
    size_t end = marker + 3;
    while (end < token.size() && IsDigit(token[end])) ++end;
    const std::wstring_view number = token.substr(marker + 3, end - marker - 3);
    JVT_LOG(1) << prefix << ", number = " << number;
    if (number.size() >= 9 && number.size() <= 12) {
      int64_t value = 0;
      const bool ok = Jvt::StringToInt64(number, &value);
      *meetNo = value;
      JVT_LOG(1) << prefix << ", meetNo = \"" << static_cast<long long>(value) << "\"";
      // Nine zeros pass the length test but parse to 0, so the scan goes on to later tokens.
      if (ok && value > 0) return TokenResult::kStop;
    }
    // A token with one of the three markers is never tried as a "/my/" link, even when its number
    // was refused.
    return TokenResult::kNext;
  }
  const size_t my = token.find(L"/my/");
  if (my == std::wstring_view::npos) return TokenResult::kNext;
  Jvt::CStringW rest(token.substr(my + 4));
  rest.Trim();
  rest.MakeLower();
  // A personal link that starts with a digit ends the scan and leaves personalLink empty.
  if (!rest.IsEmpty() && IsDigit(rest.GetAt(0))) return TokenResult::kStop;
  // The name ends at the first character outside kLinkChars: "/my/Room.A1?x" gives "room.a1".
  const std::wstring& r = rest.str();
  size_t run = 0;
  while (run < r.size() && kLinkChars.find(r[run]) != std::wstring_view::npos) ++run;
  *personalLink = Jvt::CStringW(r.substr(0, run));
  JVT_LOG(1) << prefix << ", meetPersonalLink = " << *personalLink;
  return personalLink->IsEmpty() ? TokenResult::kNext : TokenResult::kStop;
}

}  // namespace

const Settings& GetSettings() {
  if (!SettingsRead()) ReloadSettings();
  return MutableSettings();
}

void ReloadSettings() {
  // Starts from the defaults, so a key that is gone since the last read falls back; a limit of 0
  // or less is ignored too.
  Settings s;
  s.maxTextChars = kDefaultMaxTextChars;
  Jvt::IAppContext* ctx = Jvt::GetAppContext();
  int32_t value = 0;
  if (ctx != nullptr && ctx->ReadInt32(kMaxTextKey, &value, kSettingsSection) && value > 0)
    s.maxTextChars = value;
  value = 0;
  if (ctx != nullptr && ctx->ReadInt32(kLogTextKey, &value, kSettingsSection))
    s.logTexts = value == 1;
  MutableSettings() = s;
  SettingsRead() = true;
}

Jvt::CStringW LogText(const Jvt::CStringW& text) {
  if (!GetSettings().logTexts) {
    Jvt::CStringW out;
    out.Format(L"(%d characters)", text.GetLength());
    return out;
  }
  // Every "pwd=" value (any letter case of the key) becomes "<redacted>".
  const std::wstring& in = text.str();
  // Keys are found in the lower-cased copy but the output is cut from the original at the same
  // positions, so "?PWD=x1&b" becomes "?PWD=<redacted>&b".
  Jvt::CStringW lower(text);
  lower.MakeLower();
  const std::wstring& low = lower.str();
  std::wstring out;
  size_t at = 0;
  for (size_t key = low.find(L"pwd="); key != std::wstring::npos;
       key = low.find(L"pwd=", at)) {
    size_t end = key + 4;
    while (end < in.size() && IsPasswordChar(in[end])) ++end;
    out.append(in, at, key + 4 - at);
    out += L"<redacted>";
    at = end;
  }
  // Adds what follows the last value, or the whole text when no key was found.
  out.append(in, at, std::wstring::npos);
  return Jvt::CStringW(std::move(out));
}

Jvt::CStringW Bounded(const Jvt::CStringW& text) {
  const int limit = GetSettings().maxTextChars;
  if (text.GetLength() <= limit) return text;
  return text.Left(limit);
}

HostTests ReadHostTests() {
  const KVPTAppEndpoints e = ReadKVPTAppEndpoints();
  HostTests tests;
  tests.partnerHosts = e.calendarPartnerHosts;
  tests.ownDomains = {e.calendarOwnDomain1, e.calendarOwnDomain2};
  return tests;
}

void ScanMeetingLink(const char* prefix, const Jvt::CStringW& text, int64_t* meetNo,
                     Jvt::CStringW* personalLink, const HostTests* hosts) {
  JVT_LOG(1) << prefix << ", description = " << LogText(text);
  *meetNo = 0;
  personalLink->Empty();
  const std::wstring_view s = text.view();
  size_t pos = 0;
  while (pos < s.size()) {
    // Only the blank separates tokens. Tabs and line breaks stay inside one, which is why the link
    // tests search the token instead of looking at its start.
    size_t end = s.find(L' ', pos);
    if (end == std::wstring_view::npos) end = s.size();
    const std::wstring_view token = s.substr(pos, end - pos);
    // May step past the end of the text, which the loop condition catches; two blanks in a row
    // give an empty token, skipped below.
    pos = end + 1;
    if (token.empty()) continue;
    if (token.find(L"http://") == std::wstring_view::npos &&
        token.find(L"https://") == std::wstring_view::npos)
      continue;
    // A partner host is tested first, so a token that matches both lists is still read. A token
    // that matches neither is read as well.
    if (hosts != nullptr) {
      bool partner = false;
      for (const Jvt::CStringW& host : hosts->partnerHosts) partner = partner || Contains(token, host);
      if (!partner) {
        bool own = false;
        for (const Jvt::CStringW& domain : hosts->ownDomains) own = own || Contains(token, domain);
        if (own) return;
      }
    }
    if (ExamineToken(prefix, token, meetNo, personalLink) == TokenResult::kStop) return;
  }
}

void ScanMeetingPassword(const char* prefix, const Jvt::CStringW& text,
                         Jvt::CStringW* password) {
  JVT_LOG(1) << prefix << ", description = " << LogText(text);
  password->Empty();
  const std::wstring& s = text.str();
  if (s.empty()) return;
  // The whole text is searched for "?pwd=" first, so a later "?pwd=" wins over an earlier "&pwd=".
  size_t key = s.find(L"?pwd=");
  if (key == std::wstring::npos) key = s.find(L"&pwd=");
  if (key == std::wstring::npos) return;
  const size_t start = key + 5;
  size_t end = start;
  while (end < s.size() && IsPasswordChar(s[end])) ++end;
  if (end == s.size() && end - start > static_cast<size_t>(kLongestPassword)) return;
  *password = Jvt::CStringW(s.substr(start, end - start));
}

}  // namespace calendar_text
