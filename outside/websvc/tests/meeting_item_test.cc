#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "outside/websvc/meeting_item.h"
#include "outside/websvc/webservice.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using outside::websvc::WebService;

using KV_webservice::IMeetingItem;

KV_webservice::MeetingDialinCountry Dialin() {
  KV_webservice::MeetingDialinCountry d;
  d.hash = L"h#1";
  d.includedTollfree = 1;
  d.enableShowIncludeTollfree = 0;
  d.selectedCountries = {L"DE", L"", L"\U0001F1E9"};
  return d;
}

std::vector<KV_webservice::MeetingTrackingField> Tracking() {
  return {{L"t1", L"cost centre", L"4711", L"mt", 1}, {L"", L"", L"", L"", 0}};
}

IMeetingItem* Filled(WebService& ws) {
  IMeetingItem* m = ws.GetMeeting()->CreateMeetingItem(nullptr, 0);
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
  m->SetTopic(L"Weekly \u5f20");
  m->SetOriginalMeetingNumber(5550001111);
  m->SetScheduleFor(L"boss@example.org");
  m->SetDuration(45);
  m->SetStartTime(1800000000);
  m->SetHostId(L"host-1");
  m->SetTimeZoneText(L"Europe/Berlin");
  m->SetMeetingType(3);
  m->SetHasPassword(1);
  m->SetGoogleCalendarURL(L"https://calendar.example/x?y=1");
  m->SetJoinInfo({L"https://join.example/j/81234567890"});
  m->SetJoinBeforeHost(1);
  m->SetOrderingFlag(1);
  m->SetPersonalMeeting(1);
  m->SetHostVideoOff(1);
  m->SetParticipantsVideoOff(0);
  m->SetComputerAudioOff(1);
  m->SetTelephoneAudioOff(1);
  m->SetThirdPartyAudio(1);
  m->SetOnlySignedInUsers(1);
  m->SetUsePMI(1);
  m->SetThirdPartyAudioInfo(L"dial 123");
  m->SetRestrictJoinDomains(L"example.org;example.net");
  m->SetAlternateHosts({{L"a@example.org"}, {L"b@example.org"}});
  m->SetTrackingFields(Tracking());
  m->SetAutoRecordingMeetingLevel(1);
  m->SetAutoRecordingLocal(0);
  m->SetAutoRecordingCloud(1);
  m->SetMuteOnEntry(1);
  m->SetEnableMeetingToPublicEvent(1);
  m->SetEnableAudioWatermark(1);
  m->SetHasAlternateHosts(1);
  m->SetAvailableDialinCountry(Dialin());
  m->SetSource(L"plugin");
  m->SetTspAudioOption(L"tsp2");
  m->SetLanguage(L"de-DE");
  m->SetKeptValue(-7);
  return m;
}

std::vector<std::wstring> Emails(const std::vector<KV_webservice::MeetingAlternateHost>& v) {
  std::vector<std::wstring> out;
  for (const auto& h : v) out.emplace_back(h.email.GetString());
  return out;
}

void ExpectFilled(const IMeetingItem& m) {
  auto W = [](const Jvt::CStringW& s) { return std::wstring(s.GetString()); };
  EXPECT_EQ(W(m.GetMeetingID()), L"id-\U0001F600");
  EXPECT_EQ(m.GetMeetingNumber(), 81234567890);
  EXPECT_EQ(W(m.GetMeetingNumberText()), L"81234567890");
  EXPECT_EQ(W(m.GetPassword()), L"p\u00e4ss");
  EXPECT_EQ(m.GetMeetingOption(), INT64_MIN);
  EXPECT_TRUE(m.GetInviterInfo().IsEmpty());
  EXPECT_EQ(m.GetShareOnly(), 1);
  EXPECT_EQ(m.GetAudioOnly(), -1);
  EXPECT_EQ(m.GetMeetingOption2(), INT64_MAX);
  EXPECT_EQ(W(m.GetTopic()), L"Weekly \u5f20");
  EXPECT_EQ(m.GetOriginalMeetingNumber(), 5550001111);
  EXPECT_EQ(W(m.GetScheduleFor()), L"boss@example.org");
  EXPECT_EQ(m.GetDuration(), 45);
  ASSERT_NE(m.GetStartTime(), nullptr);
  EXPECT_EQ(*m.GetStartTime(), 1800000000);
  EXPECT_EQ(W(m.GetHostId()), L"host-1");
  EXPECT_EQ(W(m.GetTimeZoneText()), L"Europe/Berlin");
  EXPECT_EQ(m.GetMeetingType(), 3);
  EXPECT_EQ(m.HasPassword(), 1);
  EXPECT_EQ(W(m.GetGoogleCalendarURL()), L"https://calendar.example/x?y=1");
  ASSERT_NE(m.GetJoinInfo(), nullptr);
  EXPECT_EQ(W(m.GetJoinInfo()->joinUrl), L"https://join.example/j/81234567890");
  EXPECT_EQ(m.IsJoinBeforeHost(), 1);
  EXPECT_EQ(m.GetOrderingFlag(), 1);
  EXPECT_EQ(m.IsPersonalMeeting(), 1);
  EXPECT_EQ(m.IsHostVideoOff(), 1);
  EXPECT_EQ(m.IsParticipantsVideoOff(), 0);
  EXPECT_EQ(m.IsComputerAudioOff(), 1);
  EXPECT_EQ(m.IsTelephoneAudioOff(), 1);
  EXPECT_EQ(m.IsThirdPartyAudio(), 1);
  EXPECT_EQ(m.IsOnlySignedInUsers(), 1);
  EXPECT_EQ(m.IsUsePMI(), 1);
  EXPECT_EQ(W(m.GetThirdPartyAudioInfo()), L"dial 123");
  EXPECT_EQ(W(m.GetRestrictJoinDomains()), L"example.org;example.net");
  EXPECT_EQ(Emails(m.GetAlternateHosts()), (std::vector<std::wstring>{L"a@example.org", L"b@example.org"}));
  EXPECT_EQ(m.GetTrackingFields(), Tracking());
  EXPECT_EQ(m.IsAutoRecordingMeetingLevel(), 1);
  EXPECT_EQ(m.IsAutoRecordingLocal(), 0);
  EXPECT_EQ(m.IsAutoRecordingCloud(), 1);
  EXPECT_EQ(m.IsMuteOnEntry(), 1);
  EXPECT_EQ(m.IsEnableMeetingToPublicEvent(), 1);
  EXPECT_EQ(m.IsEnableAudioWatermark(), 1);
  EXPECT_EQ(m.HasAlternateHosts(), 1);
  const KV_webservice::MeetingDialinCountry d = m.GetAvailableDialinCountry();
  EXPECT_EQ(W(d.hash), L"h#1");
  EXPECT_EQ(d.includedTollfree, 1);
  EXPECT_EQ(d.enableShowIncludeTollfree, 0);
  ASSERT_EQ(d.selectedCountries.size(), 3u);
  EXPECT_EQ(W(d.selectedCountries[2]), L"\U0001F1E9");
  EXPECT_EQ(W(m.GetSource()), L"plugin");
  EXPECT_EQ(W(m.GetTspAudioOption()), L"tsp2");
  EXPECT_EQ(W(m.GetLanguage()), L"de-DE");
  EXPECT_EQ(m.GetKeptValue(), -7);
}

// The vtable place of a virtual operation (the ABI keeps 1 + its byte offset in the pointer).
template <class F>
size_t PlaceOf(F f) {
  struct {
    uintptr_t ptr;
    ptrdiff_t adj;
  } rep;
  static_assert(sizeof(f) == sizeof(rep));
  std::memcpy(&rep, &f, sizeof rep);
  return (rep.ptr - 1) / sizeof(void*);
}

// Callers reach an item's operations by their place: each named one stays where it belongs.
TEST(MeetingItem, OperationsSitAtTheirPlaces) {
  const std::pair<size_t, size_t> places[] = {
      {PlaceOf(&IMeetingItem::Release), 0}, {PlaceOf(&IMeetingItem::SetTopic), 1},
      {PlaceOf(&IMeetingItem::SetMeetingID), 2}, {PlaceOf(&IMeetingItem::SetMeetingNumber), 3},
      {PlaceOf(&IMeetingItem::SetOriginalMeetingNumber), 4},
      {PlaceOf(&IMeetingItem::SetScheduleFor), 5}, {PlaceOf(&IMeetingItem::SetPassword), 8},
      {PlaceOf(&IMeetingItem::SetDuration), 9}, {PlaceOf(&IMeetingItem::SetStartTime), 10},
      {PlaceOf(&IMeetingItem::SetMeetingOption), 11}, {PlaceOf(&IMeetingItem::SetInviterInfo), 16},
      {PlaceOf(&IMeetingItem::GetTopic), 19}, {PlaceOf(&IMeetingItem::GetMeetingID), 20},
      {PlaceOf(&IMeetingItem::GetMeetingNumber), 21},
      {PlaceOf(&IMeetingItem::GetOriginalMeetingNumber), 22},
      {PlaceOf(&IMeetingItem::GetMeetingNumberText), 23}, {PlaceOf(&IMeetingItem::GetHostId), 24},
      {PlaceOf(&IMeetingItem::GetTimeZoneText), 26}, {PlaceOf(&IMeetingItem::GetDuration), 28},
      {PlaceOf(&IMeetingItem::GetStartTime), 29}, {PlaceOf(&IMeetingItem::GetMeetingOption), 30},
      {PlaceOf(&IMeetingItem::SetMeetingType), 42}, {PlaceOf(&IMeetingItem::GetMeetingType), 43},
      {PlaceOf(&IMeetingItem::SetHasPassword), 44},
      {PlaceOf(&IMeetingItem::GetGoogleCalendarURL), 47}, {PlaceOf(&IMeetingItem::GetJoinInfo), 49},
      {PlaceOf(&IMeetingItem::SetJoinBeforeHost), 63}, {PlaceOf(&IMeetingItem::IsJoinBeforeHost), 64},
      {PlaceOf(&IMeetingItem::GetOrderingFlag), 65}, {PlaceOf(&IMeetingItem::IsPersonalMeeting), 66},
      {PlaceOf(&IMeetingItem::SetShareOnly), 77}, {PlaceOf(&IMeetingItem::SetHostVideoOff), 79},
      {PlaceOf(&IMeetingItem::IsHostVideoOff), 80},
      {PlaceOf(&IMeetingItem::SetParticipantsVideoOff), 81},
      {PlaceOf(&IMeetingItem::IsParticipantsVideoOff), 82},
      {PlaceOf(&IMeetingItem::SetComputerAudioOff), 83},
      {PlaceOf(&IMeetingItem::IsComputerAudioOff), 84},
      {PlaceOf(&IMeetingItem::SetTelephoneAudioOff), 85},
      {PlaceOf(&IMeetingItem::IsTelephoneAudioOff), 86},
      {PlaceOf(&IMeetingItem::SetThirdPartyAudio), 87}, {PlaceOf(&IMeetingItem::IsThirdPartyAudio), 88},
      {PlaceOf(&IMeetingItem::SetOnlySignedInUsers), 91}, {PlaceOf(&IMeetingItem::SetAudioOnly), 96},
      {PlaceOf(&IMeetingItem::SetUsePMI), 98}, {PlaceOf(&IMeetingItem::IsUsePMI), 99},
      {PlaceOf(&IMeetingItem::GetThirdPartyAudioInfo), 149},
      {PlaceOf(&IMeetingItem::SetThirdPartyAudioInfo), 150},
      {PlaceOf(&IMeetingItem::SetMeetingOption2), 151},
      {PlaceOf(&IMeetingItem::SetRestrictJoinDomains), 161},
      {PlaceOf(&IMeetingItem::SetAlternateHosts), 165},
      {PlaceOf(&IMeetingItem::SetTrackingFields), 176},
      {PlaceOf(&IMeetingItem::SetAutoRecordingMeetingLevel), 189},
      {PlaceOf(&IMeetingItem::SetAutoRecordingLocal), 191},
      {PlaceOf(&IMeetingItem::SetAutoRecordingCloud), 193},
      {PlaceOf(&IMeetingItem::SetMuteOnEntry), 198},
      {PlaceOf(&IMeetingItem::SetEnableMeetingToPublicEvent), 200},
      {PlaceOf(&IMeetingItem::SetEnableAudioWatermark), 202},
      {PlaceOf(&IMeetingItem::SetHasAlternateHosts), 211},
      {PlaceOf(&IMeetingItem::SetAvailableDialinCountry), 213},
      {PlaceOf(&IMeetingItem::SetSource), 217}, {PlaceOf(&IMeetingItem::SetTspAudioOption), 219},
      {PlaceOf(&IMeetingItem::SetLanguage), 240}, {PlaceOf(&IMeetingItem::SetKeptValue), 247},
      {PlaceOf(&IMeetingItem::GetKeptValue), 248},
      {PlaceOf(&IMeetingItem::SetPersonalMeetingCopy), 121},
      {PlaceOf(&IMeetingItem::SetExtendedInfoText), 215},
      {PlaceOf(&IMeetingItem::GetExtendedInfoText), 216},
      {PlaceOf(&KV_webservice::MeetingItemFactory::CreateMeetingItem), 0},
      {PlaceOf(&KV_webservice::MeetingItemFactory::ReleaseMeetingItem), 1},
      {PlaceOf(&KV_webservice::MeetingItemFactory::CreateInvitationItem), 3},
      {PlaceOf(&KV_webservice::MeetingItemFactory::DestroyInvitationItem), 4},
      {PlaceOf(&KV_webservice::MeetingItemFactory::LendCallActionItem), 25},
      {PlaceOf(&KV_webservice::IKVWebServiceMain::CheckProxy), 67},
      {PlaceOf(&KV_webservice::IKVWebServiceMain::CreateMetricsData), 68},
      {PlaceOf(&KV_webservice::IKVWebServiceMain::ReleaseMetricsData), 69},
      {PlaceOf(&KV_webservice::IKVWebServiceMain::CreateMetricsItem), 70},
      {PlaceOf(&KV_webservice::IMetricsItem::SetImSent), 1},
      {PlaceOf(&KV_webservice::IMetricsItem::SetCallRcvd), 20},
      {PlaceOf(&KV_webservice::IMetricsItem::SetJid), 21},
      {PlaceOf(&KV_webservice::IMetricsItem::SetStartTime), 22},
      {PlaceOf(&KV_webservice::IMetricsItem::SetEndTime), 23},
      {PlaceOf(&KV_webservice::IMetricsItem::SetOsName), 24},
      {PlaceOf(&KV_webservice::IInvitationItem::SetIsPhoneCall), 8},
      {PlaceOf(&KV_webservice::IInvitationItem::DecodeMessage), 17},
      {PlaceOf(&KV_webservice::IInvitationItem::CheckMessage), 18},
      {PlaceOf(&KV_webservice::IInvitationItem::GetExtraText), 19},
      {PlaceOf(&KV_webservice::MeetingItemFactory::ReturnCallActionItem), 26},
      {PlaceOf(&IMeetingItem::SetPanelistKey), 58}, {PlaceOf(&IMeetingItem::SetWebinarToken), 60},
      {PlaceOf(&IMeetingItem::IsWebinar), 94}, {PlaceOf(&IMeetingItem::IsWebinarAttendee), 116},
      {PlaceOf(&IMeetingItem::SetKeepVoip), 145}, {PlaceOf(&IMeetingItem::SetCurrentBrowser), 148},
      {PlaceOf(&IMeetingItem::SetAppLaunch), 232}, {PlaceOf(&IMeetingItem::GetAppLaunch), 233},
      {PlaceOf(&IMeetingItem::SetLaunchSource), 238},
      {PlaceOf(&KV_webservice::IKVWebServiceMeetingCheck::MeetingCheckPlace0), 0},
      {PlaceOf(&KV_webservice::IKVWebServiceMeetingCheck::VerifyMeetingNumber), 7},
      {PlaceOf(&KV_webservice::IKVWebServiceMeetingCheck::MeetingCheckPlace9), 9},
      {PlaceOf(&KV_webservice::IKVWebServiceMeetingCheck::MeetingCheckPlace14), 14},
      {PlaceOf(&KV_webservice::IKVWebServiceMeetingCheck::CheckMeeting16), 16},
      {PlaceOf(&KV_webservice::IKVWebServiceLogin::SignInPlace6), 6},
      {PlaceOf(&KV_webservice::MeetingItemFactory::GetKeyValueRequestBuilder), 36},
      {PlaceOf(&KV_webservice::IKeyValueRequestBuilder::CreateRequest), 0},
      {PlaceOf(&KV_webservice::IKeyValueRequestBuilder::SubmitRequest), 3},
      {PlaceOf(&KV_webservice::IKeyValueRequest::SetTexts), 3},
      {PlaceOf(&KV_webservice::IKeyValueRequest::AddValue), 7},
  };
  for (const auto& [got, want] : places) EXPECT_EQ(got, want);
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
  // The factory makes the same item of the same bytes.
  KV_webservice::IMeetingItem* made = ws.GetMeeting()->CreateMeetingItem(bytes.data(), bytes.size());
  ASSERT_NE(made, nullptr);
  ExpectFilled(*made);
  ws.GetMeeting()->DestroyMeetingItem(made);
  EXPECT_EQ(ws.GetMeeting()->CreateMeetingItem(bytes.data(), bytes.size() - 1), nullptr);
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

// An item saved before the version-2 fields existed still reads: those fields keep their
// defaults, and it saves in the current version.
TEST(MeetingItem, TheExtendedInformationAsOneText) {
  WebService ws;
  IMeetingItem* m = ws.GetMeeting()->CreateMeetingItem(nullptr, 0);
  // An object of texts becomes the entries, which the byte form carries.
  m->SetExtendedInfoText("{\"b\":\"2\",\"a\":\"1\"}");
  EXPECT_EQ(std::string(m->GetExtendedInfo().view()), "{\"a\":\"1\",\"b\":\"2\"}");
  EXPECT_EQ(std::string(m->GetExtendedInfoText().view()), "{\"b\":\"2\",\"a\":\"1\"}");
  // Anything else (not JSON, a number member, nested beyond the reader's limit) stays a text
  // and leaves the entries.
  for (const std::string& text : {std::string("{\"a\":"), std::string("{\"a\":1}"),
                                  std::string(500, '[') + std::string(500, ']')}) {
    m->SetExtendedInfoText(Jvt::CStringA(text));
    EXPECT_EQ(std::string(m->GetExtendedInfoText().view()), text);
    EXPECT_EQ(std::string(m->GetExtendedInfo().view()), "{\"a\":\"1\",\"b\":\"2\"}");
  }
  // An empty text clears; an entry set by key gives the entries' text again.
  m->SetExtendedInfoText("");
  EXPECT_TRUE(m->GetExtendedInfoText().IsEmpty());
  EXPECT_EQ(std::string(m->GetExtendedInfo().view()), "{}");
  m->SetExtendedInfo("k", "v");
  EXPECT_EQ(std::string(m->GetExtendedInfoText().view()), "{\"k\":\"v\"}");
  ws.GetMeeting()->ReleaseMeetingItem(m);
}

TEST(MeetingItem, AVersionOneItemStillReads) {
  const std::string v1 = tqn::test::read_file(WEBSVC_FUZZ_SEEDS "/meeting_item");
  ASSERT_GE(v1.size(), 6u);
  ASSERT_EQ(v1[4], 1);
  KV_webservice::IMeetingItem* m = outside::websvc::MeetingItem::Decode(
      reinterpret_cast<const uint8_t*>(v1.data()), v1.size());
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->GetTopic().IsEmpty());
  EXPECT_EQ(*m->GetStartTime(), 0);
  std::string now;
  ASSERT_EQ(m->SaveToBytes(&now), 1);
  EXPECT_EQ(now[4], 2);
  m->Release();
}

TEST(InvitationItem, EveryValueRoundTrips) {
  WebService ws;
  KV_webservice::IInvitationItem* i = ws.GetMeeting()->CreateInvitationItem();
  ASSERT_NE(i, nullptr);
  i->SetSender(L"alice@chat.example/room");
  i->SetMeetingNumber(81234567890);
  i->SetTypeCode(7);
  i->SetInvitationText(L"Join us \U0001F600");
  i->SetRawBody(L"{\"raw\":1}");
  i->SetKind(3);
  i->SetScheduleOption(INT64_MIN);
  i->SetIsPhoneCall(1);
  EXPECT_EQ(std::wstring(i->GetSender().GetString()), L"alice@chat.example/room");
  EXPECT_EQ(i->GetMeetingNumber(), 81234567890);
  EXPECT_EQ(i->GetTypeCode(), 7);
  EXPECT_EQ(std::wstring(i->GetInvitationText().GetString()), L"Join us \U0001F600");
  EXPECT_EQ(std::wstring(i->GetRawBody().GetString()), L"{\"raw\":1}");
  EXPECT_EQ(i->GetKind(), 3);
  EXPECT_EQ(i->GetScheduleOption(), INT64_MIN);
  EXPECT_EQ(i->IsPhoneCall(), 1);
  ws.GetMeeting()->DestroyInvitationItem(i);
  ws.GetMeeting()->DestroyInvitationItem(nullptr);
}

// The data object owns what it took: releasing it frees every item (the leak check sees one
// that stays).
TEST(MetricsData, ItemsKeepTheirValuesAndGoWithTheDataObject) {
  WebService ws;
  KV_webservice::IKVWebServiceMain* main = ws.GetMain();
  KV_webservice::IMetricsData* data = main->CreateMetricsData();
  ASSERT_NE(data, nullptr);
  using setter = void (KV_webservice::IMetricsItem::*)(int64_t);
  const setter counters[] = {
      &KV_webservice::IMetricsItem::SetImSent,     &KV_webservice::IMetricsItem::SetImRcvd,
      &KV_webservice::IMetricsItem::SetGroupImSent, &KV_webservice::IMetricsItem::SetGroupImRcvd,
      &KV_webservice::IMetricsItem::SetE2eImSent,  &KV_webservice::IMetricsItem::SetE2eImRcvd,
      &KV_webservice::IMetricsItem::SetFileSent,   &KV_webservice::IMetricsItem::SetFileRcvd,
      &KV_webservice::IMetricsItem::SetImgSent,    &KV_webservice::IMetricsItem::SetImgRcvd,
      &KV_webservice::IMetricsItem::SetEmojiSent,  &KV_webservice::IMetricsItem::SetEmojiRcvd,
      &KV_webservice::IMetricsItem::SetVideoSent,  &KV_webservice::IMetricsItem::SetVideoRcvd,
      &KV_webservice::IMetricsItem::SetVoiceSent,  &KV_webservice::IMetricsItem::SetVoiceRcvd,
      &KV_webservice::IMetricsItem::SetLogin,      &KV_webservice::IMetricsItem::SetLogout,
      &KV_webservice::IMetricsItem::SetCallSent,   &KV_webservice::IMetricsItem::SetCallRcvd,
  };
  for (int day = 0; day < 3; ++day) {
    KV_webservice::IMetricsItem* item = main->CreateMetricsItem();
    ASSERT_NE(item, nullptr);
    for (int n = 0; n < 20; ++n) (item->*counters[n])(day * 100 + n + 1);
    item->SetJid(L"user" + std::to_wstring(day) + L"@chat.example");
    item->SetStartTime(1700000000 + day * 86400);
    item->SetEndTime(1700086399 + day * 86400);
    item->SetOsName(L"win");
    EXPECT_EQ(data->AppendItem(item), 1);
  }
  EXPECT_EQ(data->AppendItem(nullptr), 0);
  ASSERT_EQ(data->GetItemCount(), 3);
  EXPECT_EQ(data->GetItemAt(-1), nullptr);
  EXPECT_EQ(data->GetItemAt(3), nullptr);
  for (int day = 0; day < 3; ++day) {
    const KV_webservice::IMetricsItem* item = data->GetItemAt(day);
    ASSERT_NE(item, nullptr);
    for (int n = 1; n <= 20; ++n) EXPECT_EQ(item->GetCounter(n), day * 100 + n) << n;
    EXPECT_EQ(item->GetCounter(0), 0);
    EXPECT_EQ(item->GetCounter(21), 0);
    EXPECT_EQ(std::wstring(item->GetJid().GetString()), L"user" + std::to_wstring(day) + L"@chat.example");
    EXPECT_EQ(item->GetStartTime(), 1700000000 + day * 86400);
    EXPECT_EQ(item->GetEndTime(), 1700086399 + day * 86400);
    EXPECT_EQ(std::wstring(item->GetOsName().GetString()), L"win");
  }
  main->ReleaseMetricsData(data);
  main->ReleaseMetricsData(nullptr);
  // An item no data object took goes by itself.
  main->CreateMetricsItem()->Release();
}

}  // namespace
