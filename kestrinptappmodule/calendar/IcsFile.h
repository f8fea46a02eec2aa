// The calendar file of a meeting: an iCalendar file in the user's documents folder, in the
// dialect of the mail program's version that the registry names.
#pragma once

#include <cstdint>
#include <string>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IMeetingItem;
}  // namespace KV_webservice
class CQMPTMeetingMgr;

// The mail program's major version from HKEY_CLASSES_ROOT "Outlook.Application\CurVer"
// ("Outlook.Application.16" gives 16); 0 without the key, for an empty value or one without
// digits.
int32_t GetOutlookMajorVersion();

// Writes the item's calendar file "<name>.ics" (the meeting number when the name is empty) into
// the documents folder; true when written, *name then holds the file's full path.
bool WriteIcsFile(KV_webservice::IMeetingItem* item, Jvt::CStringW* name, CQMPTMeetingMgr* mgr);

namespace ics {
// A property line as the file holds it: folded after 72 octets (never inside a UTF-8
// sequence) with CR LF and a space, so that no physical line passes 75 octets.
std::string FoldLine(const std::string& line);
// TEXT escaping: backslash, line breaks as "\n" (CR LF and a lone CR count as one), "," and ";".
std::wstring EscapeText(std::wstring_view text);
}  // namespace ics
