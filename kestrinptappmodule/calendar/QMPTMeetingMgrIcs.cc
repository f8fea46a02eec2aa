// The calendar file of a meeting. The file's line ends are LF; folded lines continue after CR LF
// and a space. Every text value (description, topic, location) is escaped, so that no
// character of a meeting's text can end a value or start a property of its own.
#include <string>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/IcsFile.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace {

// The limit counts UTF-8 octets, not characters. The space that opens a continuation line comes on
// top, so such a line can reach 73 octets.
constexpr size_t kFoldOctets = 72;
constexpr size_t kMaxVersionBytes = 2048;

std::string IcsU8(std::wstring_view w) { return plat::text::wide_to_utf8(w); }

std::string Gmt(int64_t seconds) {
  char buffer[256] = {};
  Jvt::CTime(seconds).FormatGmt(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ");
  return buffer;
}

}  // namespace

namespace ics {

// CR LF counts as one line break: "a,b", CR LF, "c" becomes a\,b\nc, with a backslash and the
// letter n in place of the break. A lone CR or a lone LF gives the same two characters. Pass the
// value only, because the separators of the property line itself must stay bare.
std::wstring EscapeText(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    switch (c) {
      case L'\\': out += L"\\\\"; break;
      case L'\r':
        if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        out += L"\\n";
        break;
      case L'\n': out += L"\\n"; break;
      case L',': out += L"\\,"; break;
      case L';': out += L"\\;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// A 100-octet ASCII line becomes 72 octets, CR LF, a space and the last 28; up to 72 octets come
// back unchanged. line[cut] is the first octet of the next piece, so when a three-octet character
// starts at index 71, the cut moves from 72 back to 71 and the character stays whole.
std::string FoldLine(const std::string& line) {
  std::string out;
  size_t at = 0;
  while (line.size() - at > kFoldOctets) {
    size_t cut = at + kFoldOctets;
    // Back to the start of a UTF-8 sequence: continuation bytes are 10xxxxxx.
    while (cut > at && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    // Without this the piece would be empty and the loop would not move on.
    if (cut == at) cut = at + kFoldOctets;  // not UTF-8: cut where the octets say
    out.append(line, at, cut - at);
    out += "\r\n ";
    at = cut;
  }
  out.append(line, at, std::string::npos);
  return out;
}

}  // namespace ics

// Takes the first run of digits in the value: "Outlook.Application.16" gives 16. A missing key, a
// failed read or a value without digits gives 0.
int32_t GetOutlookMajorVersion() {
  plat::registry::key_t key;
  if (plat::registry::open_key(plat::registry::hive::classes_root, "Outlook.Application\\CurVer",
                               plat::registry::key_read, &key) != plat::registry::ok) {
    return 0;
  }
  std::string value;
  const long r = plat::registry::query_string(key, "", kMaxVersionBytes, &value);
  plat::registry::close_key(&key);
  if (r != plat::registry::ok) return 0;
  size_t at = 0;
  while (at < value.size() && (value[at] < '0' || value[at] > '9')) ++at;
  int64_t v = 0;
  // The bound on v stops the run after nine significant digits, so the result is at most 999999999
  // and fits in 32 bits.
  for (; at < value.size() && value[at] >= '0' && value[at] <= '9' && v < 100000000; ++at) {
    v = v * 10 + (value[at] - '0');
  }
  return static_cast<int32_t>(v);
}

// On entry name holds the file name without its extension; on success it holds the full path. When
// false is returned it is unchanged.
bool WriteIcsFile(KV_webservice::IMeetingItem* item, Jvt::CStringW* name, CQMPTMeetingMgr* mgr) {
  (void)mgr;
  if (item == nullptr || name == nullptr) return false;
  const Jvt::CStringW number(std::to_wstring(item->GetMeetingNumber()));
  const Jvt::CStringW file = (name->IsEmpty() ? number : *name) + L".ics";
  const Jvt::CStringW folder = Jvt::CFileName::GetSpecialFolder(Jvt::CFileName::kDocuments);
  // A name that climbs out of the folder gives no path.
  const Jvt::CStringW path = Jvt::CFileName::Join(folder.GetString(), file.GetString());
  if (folder.IsEmpty() || path.IsEmpty()) return false;
  Jvt::CFile out;
  if (!out.Open(path.GetString(),
                Jvt::CFile::kRead | Jvt::CFile::kWrite | Jvt::CFile::kCreate | Jvt::CFile::kTruncate)) {
    return false;
  }

  const int64_t now = Jvt::CTime::GetCurrentGmtTime().GetTime();
  const int32_t v = GetOutlookMajorVersion();
  // An unknown version, 0, counts as a recent one and gets VERSION:2.0.
  const bool old = v >= 1 && v <= 11;
  const bool personal = item->IsPersonalMeeting() != 0;
  // A personal meeting is written as one hour from now; its start time is not read.
  const int64_t start = personal ? now : *item->GetStartTime();
  // The duration is in minutes, so 45 adds 2700 seconds. The cast comes before the product, which
  // is therefore computed in 64 bits.
  const int64_t end = personal ? now + 3600 : start + static_cast<int64_t>(item->GetDuration()) * 60;
  Jvt::CStringW location = item->GetJoinURL();
  if (location.IsEmpty()) {
    if (const KV_webservice::MeetingJoinInfo* join = item->GetJoinInfo()) location = join->joinUrl;
  }

  std::vector<std::string> lines;
  lines.push_back("BEGIN:VCALENDAR");
  lines.push_back(old ? "VERSION:1.0" : "VERSION:2.0");
  lines.push_back("METHOD:PUBLISH");
  lines.push_back("BEGIN:VEVENT");
  lines.push_back("CLASS:PUBLIC");
  lines.push_back("DTSTAMP:" + Gmt(now));
  lines.push_back("CREATED:" + Gmt(now));
  lines.push_back("DESCRIPTION:" + IcsU8(ics::EscapeText(item->GetMeetingInfoText().view())));
  lines.push_back("DTEND:" + Gmt(end));
  lines.push_back("DTSTART:" + Gmt(start));
  lines.push_back("LOCATION:" + IcsU8(ics::EscapeText(location.view())));
  if (COrvaAccountManager* acct = PTApp_GetAccountManager()) {
    const std::string email = old ? IcsU8(acct->GetEmail().view()) : std::string();
    lines.push_back("ORGANIZER:mailto:" + email);
    lines.push_back("ATTENDEE;RSVP=TRUE:mailto:" + email);
  }
  lines.push_back("SUMMARY;LANGUAGE=us-EN:" + IcsU8(ics::EscapeText(item->GetTopic().view())));
  lines.push_back("UID:" + IcsU8(Jvt::JvtGUID().GetStr().view()));
  lines.push_back("BEGIN:VALARM");
  // The reminder fires ten minutes before the start.
  lines.push_back("TRIGGER:-PT10M");
  lines.push_back("ACTION:DISPLAY");
  lines.push_back("DESCRIPTION:Reminder");
  lines.push_back("END:VALARM");
  lines.push_back("END:VEVENT");

  std::string text;
  // Folding comes last, on the escaped UTF-8 line, so its CR LF and space are not escaped
  // themselves.
  for (const std::string& l : lines) text += ics::FoldLine(l) + "\n";
  text += "END:VCALENDAR";

  // A short write counts as a failure. The file is closed on both paths before the result is
  // looked at.
  const bool written = out.Write(text.data(), text.size()) == static_cast<int64_t>(text.size());
  out.Close();
  if (!written) return false;
  *name = path;
  return true;
}

int32_t CQMPTMeetingMgr::CreateIcsFileFromMeeting(Item* item, const Jvt::CStringW& path) {
  JVT_LOG(1) << "[CQMPTMeetingMgr::CreateIcsFileFromMeeting] Begin ";
  if (item == nullptr) return 0;
  // WriteIcsFile overwrites its name argument, so it gets a copy; the caller learns only success
  // or failure, not the full path.
  Jvt::CStringW name = path;
  return WriteIcsFile(item, &name, this) ? 1 : 0;
}
