// The fixed texts by which calendar event text is read: the outside conference services' public
// web domains and hosts (written into the built-in dial-in rules), and the settings that bound
// the reading. The service's own web domains and the partner editions' hosts are not fixed
// here: they are entries of the endpoint table (KVPTAppEndpoints), so a deployment and the
// tests set them.
#pragma once

#include <cstdint>

namespace calendar_text {

// Keywords of the built-in rules, as they stand in lower-cased invitation text.
inline constexpr const char kWebexWebDomain[] = ".webex.com/";
inline constexpr const char kGoToMeetingWebDomain[] = "gotomeeting.com/";
inline constexpr const char kGoToWebinarWebDomain[] = "gotowebinar.com/";
inline constexpr const char kTeamsWebHost[] = "teams.microsoft.com/";
inline constexpr const char kBlueJeansWebDomain[] = "bluejeans.com/";
// The SIP host of the BlueJeans room-system address.
inline constexpr const wchar_t kBlueJeansSipHost[] = L"sip.bjn.vc";

// Settings (host settings, section "OrvaChat").
inline constexpr const wchar_t kSettingsSection[] = L"OrvaChat";
// Characters of an event text the dial-in rules look at; the rest is cut off first, so one
// event cannot hold the UI thread for long.
inline constexpr const wchar_t kMaxTextKey[] = L"com.orva.calendar.parse.maxtextchars";
inline constexpr int32_t kDefaultMaxTextChars = 256 * 1024;
// 1 logs event texts (with every "pwd=" value hidden) where otherwise only their length is
// logged; for debugging a rule set on a test room.
inline constexpr const wchar_t kLogTextKey[] = L"com.orva.calendar.parse.logtext";

}  // namespace calendar_text
