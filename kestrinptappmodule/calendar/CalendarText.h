// What the calendar helpers and the dial-in parser share for reading event text: the settings,
// the log form of an event text, and the own-service link and password scans that the Exchange
// and Google helpers both run.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace calendar_text {

struct Settings {
  int32_t maxTextChars = 0;
  bool logTexts = false;
};

// The settings as last read (read on first use).
const Settings& GetSettings();
// Reads the settings again (at each rule load and on sign-out, and in tests).
void ReloadSettings();

// An event text as a log line may show it: its length, or with the debug setting on, the text
// with every "pwd=" value replaced by "<redacted>".
Jvt::CStringW LogText(const Jvt::CStringW& text);

// The text cut to the settings' bound.
Jvt::CStringW Bounded(const Jvt::CStringW& text);

// Host tests of the Google helper's link scan: a token on a partner host is read; otherwise a
// token on one of the own web domains ends the scan. Empty entries never match.
struct HostTests {
  std::vector<Jvt::CStringW> partnerHosts;
  std::vector<Jvt::CStringW> ownDomains;
};
// The host tests from the endpoint table.
HostTests ReadHostTests();

// The own-service link scan over the text's blank-separated tokens: the meeting number of the
// first "/j/", "/w/" or "/s/" link with 9 to 12 digits, or the personal link after "/my/". With
// hosts (Google), the host tests come first. Log lines start with logPrefix.
void ScanMeetingLink(const char* logPrefix, const Jvt::CStringW& text, int64_t* meetNo,
                     Jvt::CStringW* personalLink, const HostTests* hosts);

// The join password: the run of allowed characters after the first "?pwd=" (else "&pwd=");
// a run that reaches the end of the text and is longer than 1024 characters is dropped.
void ScanMeetingPassword(const char* logPrefix, const Jvt::CStringW& text,
                         Jvt::CStringW* password);

}  // namespace calendar_text
