#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "outside/websvc/byte_form.h"
#include "outside/websvc/launch_param.h"
#include "outside/websvc/meeting_item.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/shell.h"

namespace {

using outside::websvc::LaunchConfParam;

struct item {
  const wchar_t* section;
  const wchar_t* key;
  const wchar_t* value;
};

const wchar_t kPt[] = L"lcp.record.section.pt";
const wchar_t kAgent[] = L"lcp.record.section.confagent";

// Every record item the meeting launch writes, in both sections, with empty values and text
// beyond the basic plane.
const item kItems[] = {
    {kPt, L"recordkey.pt.init_time", L"1765700000123"},
    {kPt, L"recordkey.pt.init_video_app_time", L"1765700000456"},
    {kPt, L"recordkey.joinparam.orvatoken", L"tok\u00e9n-\U0001F600"},
    {kPt, L"recordkey.joinparam.qak", L""},
    {kPt, L"recordkey.user.event.log", L"line1\nline2"},
    {kPt, L"recordkey.pt.user.profile.b64pb", L"Q2hhcg=="},
    {kPt, L"user_input_name", L"\u5f20\u4e09 \U00020BB7"},
    {kPt, L"jmp.uss", L"u"},
    {kPt, L"jmp.source", L""},
    {kPt, L"jmp.is_cn_from_ui", L"0"},
    {kPt, L"key.ws.cluster", L"cl-7"},
    {kPt, L"recordkey.config.disable_screen_share", L"true"},
    {kPt, L"recordkey.config.disable_chat", L"true"},
    {kPt, L"recordkey.config.disable_ft", L"true"},
    {kPt, L"recordkey.config.disable_local_record", L"true"},
    {kPt, L"recordkey.config.disable_cmr", L"true"},
    {kPt, L"recordkey.config.disable_send_video", L"true"},
    {kPt, L"recordkey.config.disable_recv_video", L"true"},
    {kPt, L"recordkey.config.disable_video", L"true"},
    {kPt, L"recordkey.config.disable_annotation", L"true"},
    {kPt, L"recordkey.joinparam.is_multi_join", L"true"},
    {kPt, L"reminded.recording.conf.uuids", L"a;b;c"},
    {kPt, L"PSO_KEY_DEFAULT_DEFAULT_MUTE_AUDIO", L"1"},
    {kPt, L"PSO_KEY_DEFAULT_DEFAULT_MUTE_VIDEO", L"0"},
    {kPt, L"recordkey.joinparam.roomtoken", L"rt"},
    {kPt, L"recordkey.joinparam.deviceid", L"dev"},
    {kPt, L"recordkey.joinparam.scheduleoption", L"9223372036854775807"},
    {kPt, L"sip.video.call.req.id", L"{1-2}"},
    {kPt, L"notify.sip.video.call.result.type", L"2"},
    {kPt, L"nonce", L"n0"},
    {kAgent, L"recordkey.admin.already_is", L"1"},
    {kAgent, L"recordkey.admin.elevator.broken", L"1"},
    {kAgent, L"recordkey.net.dscp", L"46"},
    {kAgent, L"recordkey.net.bandwidth.enable", L"1"},
    {kAgent, L"recordkey.net.bandwidth", L""},
    {kAgent, L"recordkey.in.computer.audio", L"1"},
    // The same key in both sections holds two items.
    {kAgent, L"nonce", L"other"},
};

std::string U8(const wchar_t* w) { return Jvt::WideToUTF8(w).GetString(); }
std::string Hex(const wchar_t* w) {
  const std::string s = U8(w);
  return s.empty() ? "-" : tqn::test::to_hex(s);
}

std::unique_ptr<LaunchConfParam> Filled() {
  auto p = std::make_unique<LaunchConfParam>();
  p->SetLaunchType(12);
  p->SetInt("meeting.number", 8123456789);
  p->SetInt("meeting.option", -1);
  p->SetText("meeting.id", L"id-\U0001F3B5");
  p->SetText("meeting.password", L"");
  for (const auto& i : kItems) p->SetRecordItem(i.key, i.value, i.section);
  return p;
}

void ExpectFilled(const LaunchConfParam& p) {
  EXPECT_EQ(p.GetLaunchType(), 12);
  EXPECT_EQ(p.GetInt("meeting.number", 0), 8123456789);
  EXPECT_EQ(p.GetInt("meeting.option", 0), -1);
  EXPECT_EQ(p.GetInt("missing", 77), 77);
  EXPECT_EQ(std::wstring(p.GetText("meeting.id").GetString()), L"id-\U0001F3B5");
  for (const auto& i : kItems) {
    Jvt::CStringW v = L"unset";
    ASSERT_EQ(p.GetRecordItem(i.key, &v, i.section), 1) << U8(i.key);
    EXPECT_EQ(std::wstring(v.GetString(), v.GetLength()), i.value) << U8(i.key);
  }
  EXPECT_EQ(p.GetRecordItem(L"recordkey.net.dscp", nullptr, kPt), 0);
}

TEST(LaunchParam, EveryRecordItemRoundTripsThroughBase64) {
  auto p = Filled();
  ExpectFilled(*p);
  Jvt::CStringA b64;
  ASSERT_EQ(p->SaveToBase64(&b64), 1);
  LaunchConfParam q;
  ASSERT_EQ(q.LoadFromBase64(b64), 1);
  ExpectFilled(q);
  Jvt::CStringA again;
  ASSERT_EQ(q.SaveToBase64(&again), 1);
  EXPECT_EQ(std::string(again.GetString()), std::string(b64.GetString()));
}

TEST(LaunchParam, AnIndependentReaderDecodesTheSameItems) {
  auto p = Filled();
  Jvt::CStringA b64;
  ASSERT_EQ(p->SaveToBase64(&b64), 1);
  const std::string file = tqn::test::tmp_path("launch_param.b64");
  tqn::test::write_file(file, b64.GetString());
  const std::string out =
      tqn::test::sh_out(std::string(WEBSVC_PYTHON) + " " + WEBSVC_LP_READER + " " + file);
  EXPECT_NE(out.find("T 12\n"), std::string::npos) << out;
  EXPECT_NE(out.find("I " + tqn::test::to_hex(std::string("meeting.number")) + " 8123456789\n"),
            std::string::npos);
  EXPECT_NE(out.find("S " + tqn::test::to_hex(std::string("meeting.id")) + " " +
                     Hex(L"id-\U0001F3B5") + "\n"),
            std::string::npos);
  for (const auto& i : kItems) {
    const std::string line =
        "R " + Hex(i.section) + " " + Hex(i.key) + " " + Hex(i.value) + "\n";
    EXPECT_NE(out.find(line), std::string::npos) << U8(i.key) << "\n" << out;
  }
}

TEST(LaunchParam, BrokenInputsFailAndChangeNothing) {
  auto p = Filled();
  const std::vector<uint8_t> good = p->Save();
  std::vector<std::vector<uint8_t>> broken;
  broken.push_back({});
  for (size_t cut : {size_t{3}, size_t{6}, size_t{10}, good.size() / 2, good.size() - 1}) {
    broken.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));
  }
  auto flip = [&](size_t at, uint8_t v) {
    auto b = good;
    b[at] = v;
    broken.push_back(b);
  };
  flip(0, 'X');     // magic
  flip(4, 2);       // version
  flip(10, 0xff);   // a count no input could hold
  auto extra = good;
  extra.push_back(0);
  broken.push_back(extra);
  // An unpaired surrogate in a record text.
  {
    outside::websvc::byte_writer w;
    w.raw("KVLP", 4);
    w.u16(1);
    w.i32(0);
    w.u32(0);
    w.u32(0);
    w.u32(1);
    w.wide(L"s");
    w.wide(L"k");
    w.narrow(std::string("\x00\xd8", 2));
    broken.push_back(w.bytes());
  }
  for (size_t n = 0; n < broken.size(); ++n) {
    SCOPED_TRACE(n);
    auto q = Filled();
    EXPECT_FALSE(q->Load(broken[n].data(), broken[n].size()));
    ExpectFilled(*q);
    const std::string b64 = outside::websvc::base64_encode(broken[n].data(), broken[n].size());
    EXPECT_EQ(q->LoadFromBase64(Jvt::CStringA(b64)), 0);
    ExpectFilled(*q);
  }
  for (const char* text : {"not base64!", "QUJD=", "QU=D", "Q", "QUJD\n"}) {
    auto q = Filled();
    EXPECT_EQ(q->LoadFromBase64(text), 0) << text;
    ExpectFilled(*q);
  }
}

// The meeting item travels inside the parameters (version 2): read back by this reader and by
// the independent one; parameters without an item keep version 1's bytes.
TEST(LaunchParam, TheMeetingItemTravelsWithTheParameters) {
  auto p = Filled();
  EXPECT_EQ(p->Save()[4], 1);
  auto* item = new outside::websvc::MeetingItem();
  item->SetMeetingID(L"mid-\u00e9");
  item->SetMeetingNumber(8123456789);
  item->SetMeetingOption(0x400000 | 5);
  item->SetTopic(L"weekly");
  p->SetMeetingItem(item);
  const std::vector<uint8_t> bytes = p->Save();
  EXPECT_EQ(bytes[4], 2);
  Jvt::CStringA b64;
  ASSERT_EQ(p->SaveToBase64(&b64), 1);
  LaunchConfParam q;
  ASSERT_EQ(q.LoadFromBase64(b64), 1);
  ExpectFilled(q);
  ASSERT_NE(q.GetMeetingItem(), nullptr);
  EXPECT_EQ(std::wstring(q.GetMeetingItem()->GetMeetingID().view()), L"mid-\u00e9");
  EXPECT_EQ(q.GetMeetingItem()->GetMeetingNumber(), 8123456789);
  EXPECT_EQ(q.GetMeetingItem()->GetMeetingOption(), 0x400000 | 5);
  EXPECT_EQ(std::wstring(q.GetMeetingItem()->GetTopic().view()), L"weekly");

  const std::string file = tqn::test::tmp_path("launch_param_item.b64");
  tqn::test::write_file(file, b64.GetString());
  const std::string out =
      tqn::test::sh_out(std::string(WEBSVC_PYTHON) + " " + WEBSVC_LP_READER + " " + file);
  EXPECT_NE(out.find("M " + Hex(L"mid-\u00e9") + " 8123456789 " +
                     std::to_string(0x400000 | 5) + "\n"),
            std::string::npos)
      << out;

  // A cut or broken item fails the whole input and leaves the item in place.
  std::vector<std::vector<uint8_t>> broken{{bytes.begin(), bytes.end() - 1}};
  {
    std::string item_bytes;
    ASSERT_EQ(item->SaveToBytes(&item_bytes), 1);
    auto b = bytes;
    b[b.size() - item_bytes.size()] = 'X';  // the item's magic
    broken.push_back(b);
  }
  for (const auto& b : broken) {
    LaunchConfParam r;
    auto* kept = new outside::websvc::MeetingItem();
    kept->SetMeetingID(L"kept");
    r.SetMeetingItem(kept);
    EXPECT_FALSE(r.Load(b.data(), b.size()));
    ASSERT_EQ(r.GetMeetingItem(), kept);
    EXPECT_EQ(std::wstring(r.GetMeetingItem()->GetMeetingID().view()), L"kept");
  }
}

}  // namespace

namespace {

// What a program that prints the parameters sees after they crossed in base64.
TEST(LaunchParamListing, EverythingListedAfterTheRoundTrip) {
  LaunchConfParam sent;
  sent.SetInt("b", -2);
  sent.SetInt("a", 1);
  sent.SetText("t", L"\u00e9");
  sent.SetRecordItem(L"k2", L"v2", kPt);
  sent.SetRecordItem(L"k1", L"v1", kAgent);
  Jvt::CStringA b64;
  ASSERT_EQ(sent.SaveToBase64(&b64), 1);
  LaunchConfParam got;
  ASSERT_EQ(got.LoadFromBase64(b64), 1);
  EXPECT_EQ(got.Ints(), (std::map<std::string, int64_t>{{"a", 1}, {"b", -2}}));
  EXPECT_EQ(got.Texts(), (std::map<std::string, std::wstring>{{"t", L"\u00e9"}}));
  const std::map<std::pair<std::wstring, std::wstring>, std::wstring> records{
      {{kAgent, L"k1"}, L"v1"}, {{kPt, L"k2"}, L"v2"}};
  EXPECT_EQ(got.Records(), records);
}

}  // namespace
