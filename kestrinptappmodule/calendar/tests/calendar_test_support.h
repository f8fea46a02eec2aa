// What the calendar text suites share: the invitation fixtures and the parser's state between
// tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/calendar/CalendarText.h"
#include "kestrinptappmodule/calendar/CalendarTextConstants.h"
#include "kestrinptappmodule/calendar/QMThirdpartCallParserHelper.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_string.h"

namespace calendar_test {

// An invitation fixture as wide text.
inline Jvt::CStringW Invitation(const char* name) {
  std::ifstream in(std::string(CALENDAR_INVITATIONS) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_TRUE(in.good() || in.eof()) << name;
  return Jvt::UTF8ToWide(ss.str());
}

inline void SetSetting(const wchar_t* key, int32_t value) {
  Jvt::GetAppContext()->WriteInt32(key, value, calendar_text::kSettingsSection);
}
inline void SetEndpoint(const wchar_t* key, const wchar_t* value) {
  Jvt::GetAppContext()->WriteString(key, value, kEndpointsSection);
}

// Every test starts and ends with the built-in rules alone and the default settings.
class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    Jvt::GetAppContext()->RemoveKey(calendar_text::kMaxTextKey, calendar_text::kSettingsSection);
    Jvt::GetAppContext()->RemoveKey(calendar_text::kLogTextKey, calendar_text::kSettingsSection);
    Parser()->ClearWebParserRuleData();
  }
  static QMThirdpartyCallParserHelper* Parser() {
    return QMThirdpartyCallParserHelper::GetInstance();
  }
};

// The dial-in parser's outputs for one description.
struct DialIn {
  int32_t type = 0;
  int64_t number = 0;
  std::set<Jvt::CStringW> phones;
  Jvt::CStringW sip;
  Jvt::CStringW h323;
};

inline DialIn ParseDialIn(const Jvt::CStringW& description) {
  DialIn d;
  QMThirdpartyCallParserHelper::GetInstance()->ParseEventContentsFromCalendarDescription(
      d.phones, d.type, description, d.number, d.sip, d.h323);
  return d;
}

inline std::string Narrow(const Jvt::CStringW& s) { return Jvt::WideToUTF8(s.view()).str(); }

}  // namespace calendar_test
