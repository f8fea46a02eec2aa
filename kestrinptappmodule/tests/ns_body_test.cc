/*
 * Checks the semicolon-separated text that carries a notification record: FlatternToBodyString
 * writes it and ParseFromBodyString reads it back, each answering 1 on success. The tests go from
 * a record to text and into a second record, or feed hand-written texts to the parser. The order
 * and number of fields are the whole contract, since the text carries no names and no escaping.
 */
#include <gtest/gtest.h>

#include <string>

#include "kestrinptappmodule/notification/OrvaNSDataBody.h"

namespace {

// The target starts as "stale" so that a writer which appended to it, or left it alone, would show
// up in the returned text.
std::string Flat(const COrvaNSDataBody& b) {
  Jvt::CStringA out = "stale";
  EXPECT_EQ(b.FlatternToBodyString(&out), 1);
  return std::string(out.view());
}

TEST(NSDataBody, FreshRecordWritesItsDefaultsAndReadsThemBack) {
  const COrvaNSDataBody fresh;
  const std::string text = Flat(fresh);
  EXPECT_EQ(text, ";;0;6;0;;;;;0;0;-1;;;;");
  COrvaNSDataBody back;
  // Values unlike the defaults, so that the parser has to overwrite them for the second text to
  // match.
  back.typeCode = 99;
  back.callId = 5;
  ASSERT_EQ(back.ParseFromBodyString(text.c_str()), 1);
  EXPECT_EQ(Flat(back), text);
}

TEST(NSDataBody, EveryFieldSurvivesWritingAndParsing) {
  COrvaNSDataBody b;
  // Too large for 32 bits, as 0xC000 below is too large for a signed 16-bit number.
  b.meetingNumber = 9876543210123;
  b.typeCode = -2;
  b.command = 3;
  b.senderId = L"alice@example.test";
  b.senderDeviceId = L"{DEV-1}";
  b.senderName = L"J\u00f6rg \u5f20\u4e09";
  b.invitationText = L"join us";
  b.scheduleOption = 0xC000;
  b.isPhoneCall = 7;  // written as 1
  b.callId = 42;
  b.groupName = L"Team \u00e9";
  b.groupMemberCount = 12;
  b.groupId = L"group-1";
  const std::string text = Flat(b);
  COrvaNSDataBody r;
  ASSERT_EQ(r.ParseFromBodyString(text.c_str()), 1) << text;
  EXPECT_EQ(r.meetingNumber, b.meetingNumber);
  EXPECT_EQ(r.typeCode, -2);
  EXPECT_EQ(r.command, 3);
  EXPECT_EQ(r.senderId, b.senderId);
  EXPECT_EQ(r.senderDeviceId, b.senderDeviceId);
  EXPECT_EQ(r.senderName, b.senderName);
  EXPECT_EQ(r.invitationText, b.invitationText);
  EXPECT_EQ(r.scheduleOption, 0xC000);
  EXPECT_EQ(r.isPhoneCall, 1);
  EXPECT_EQ(r.callId, 42);
  EXPECT_EQ(r.groupName, b.groupName);
  EXPECT_EQ(r.groupMemberCount, 12u);
  EXPECT_EQ(r.groupId, b.groupId);
}

// The accepted counts are 8, 9, 11 and 15 or more; the rows with 7 and 10 fields are refused.
TEST(NSDataBody, FieldCountsDecideTheResult) {
  const struct {
    const char* text;
    int ok;
  } rows[] = {
      {"", 0},
      {";;123;6;0;a;b;", 0},                     // 7 fields
      {";;123;6;0;a;b;c;", 1},                   // 8
      {";;123;6;0;a;b;c", 1},                    // 8, the last without its semicolon
      {";;123;6;0;a;b;c;t;", 1},                 // 9
      {";;123;6;0;a;b;c;t;0;", 0},               // 10
      {";;123;6;0;a;b;c;t;0;1;", 1},             // 11
      {";;1;6;0;a;b;c;t;0;1;2;g;3;id;", 1},      // 15
      {";;1;6;0;a;b;c;t;0;1;2;g;3;id;x;y;", 1},  // more than 15
  };
  for (const auto& row : rows) {
    COrvaNSDataBody b;
    EXPECT_EQ(b.ParseFromBodyString(row.text), row.ok) << row.text;
  }
  COrvaNSDataBody eight;
  ASSERT_EQ(eight.ParseFromBodyString(";;123;6;0;sid;dev;name"), 1);
  EXPECT_EQ(eight.meetingNumber, 123);
  EXPECT_EQ(eight.senderId, L"sid");
  EXPECT_EQ(eight.senderDeviceId, L"dev");
  EXPECT_EQ(eight.senderName, L"name");
  EXPECT_TRUE(eight.invitationText.IsEmpty());
  EXPECT_EQ(eight.callId, -1);
  EXPECT_EQ(eight.scheduleOption, 0);
}

TEST(NSDataBody, ASemicolonWrittenIntoATextSplitsIt) {
  // The body has no escaping: keeping ";" out of texts is the writers' duty.
  COrvaNSDataBody b;
  b.senderName = L"a;b";
  b.invitationText = L"text";
  // The extra semicolon makes 16 fields, which still parses with result 1, so the shift goes
  // unreported.
  COrvaNSDataBody r;
  ASSERT_EQ(r.ParseFromBodyString(Flat(b).c_str()), 1);
  EXPECT_EQ(r.senderName, L"a");
  EXPECT_EQ(r.invitationText, L"b");
}

}  // namespace
