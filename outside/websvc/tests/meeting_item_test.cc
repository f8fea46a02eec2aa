#include <gtest/gtest.h>

#include <string>

#include "outside/websvc/meeting_item.h"
#include "outside/websvc/webservice.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using outside::websvc::WebService;

KV_webservice::IMeetingItem* Filled(WebService& ws) {
  KV_webservice::IMeetingItem* m = ws.GetMeeting()->CreateMeetingItem(0, 0);
  m->SetMeetingID(L"id-\U0001F600");
  m->SetMeetingNumber(81234567890);
  m->SetPassword(L"p\u00e4ss");
  m->SetMeetingOption(INT64_MIN);
  m->SetInviterInfo(L"");
  m->SetShareOnly(1);
  m->SetAudioOnly(-1);
  m->SetMeetingOption2(INT64_MAX);
  m->SetExtendedInfo("topic", "Q\"1\" \\ \xE5\xBC\xA0");
  m->SetExtendedInfo("empty", "");
  return m;
}

void ExpectFilled(const KV_webservice::IMeetingItem& m) {
  EXPECT_EQ(std::wstring(m.GetMeetingID().GetString()), L"id-\U0001F600");
  EXPECT_EQ(m.GetMeetingNumber(), 81234567890);
  EXPECT_EQ(std::wstring(m.GetPassword().GetString()), L"p\u00e4ss");
  EXPECT_EQ(m.GetMeetingOption(), INT64_MIN);
  EXPECT_TRUE(m.GetInviterInfo().IsEmpty());
  EXPECT_EQ(m.GetShareOnly(), 1);
  EXPECT_EQ(m.GetAudioOnly(), -1);
  EXPECT_EQ(m.GetMeetingOption2(), INT64_MAX);
}

TEST(MeetingItem, SettersAndGettersRoundTripAndThroughTheByteForm) {
  WebService ws;
  KV_webservice::IMeetingItem* m = Filled(ws);
  ExpectFilled(*m);
  std::string bytes;
  ASSERT_EQ(m->SaveToBytes(&bytes), 1);
  KV_webservice::IMeetingItem* back = ws.GetMeeting()->DecodeMeetingItem(
      reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_NE(back, nullptr);
  ExpectFilled(*back);
  EXPECT_EQ(std::string(back->GetExtendedInfo().GetString()),
            std::string(m->GetExtendedInfo().GetString()));
  // Every shorter input, and one byte more, fails.
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_EQ(ws.GetMeeting()->DecodeMeetingItem(
                  reinterpret_cast<const uint8_t*>(bytes.data()), n),
              nullptr)
        << n;
  }
  std::string longer = bytes + "x";
  EXPECT_EQ(ws.GetMeeting()->DecodeMeetingItem(
                reinterpret_cast<const uint8_t*>(longer.data()), longer.size()),
            nullptr);
  ws.GetMeeting()->ReleaseMeetingItem(back);
  ws.GetMeeting()->ReleaseMeetingItem(m);
}

TEST(MeetingItem, PythonReadsTheExtendedInformation) {
  WebService ws;
  KV_webservice::IMeetingItem* m = Filled(ws);
  const std::string json = m->GetExtendedInfo().GetString();
  EXPECT_EQ(json.find('\n'), std::string::npos);  // compact
  const std::string file = tqn::test::tmp_path("ext.json");
  tqn::test::write_file(file, json);
  const std::string out = tqn::test::sh_out(
      std::string(WEBSVC_PYTHON) + " -c 'import json,sys; d=json.load(open(sys.argv[1], encoding=\"utf-8\"));"
      " print(sorted(d)); print(d[\"topic\"].encode(\"utf-8\").hex())' " + file);
  EXPECT_NE(out.find("['empty', 'topic']"), std::string::npos) << out;
  EXPECT_NE(out.find("51223122205c20e5bca0"), std::string::npos) << out;
  m->Release();
}

}  // namespace
