// The meeting manager: the calendar event record and its time texts, the meeting list's order
// and lookups, the room calendar's status, the upcoming-meeting check, calendar events and
// meeting items, the extended information, free/busy notices, the small settings, the list
// routines, the plug-in reply, logout and teardown. Items are the web-service stand-in's; the
// account manager is the real one, its answers set through the saved active account and profile
// amendments; time is the fake clock's.
//
// The suites named MeetingTimes* also run in processes of their own under several TZ values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/calendar/CalendarNeighbours.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/calendar/CalendarEventInfo.h"
#include "kestrinptappmodule/calendar/CalendarHelpersTesting.h"
#include "kestrinptappmodule/calendar/QMGoogleCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMOutlookCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "kestrinptappmodule/update/PluginDownloadHelperImpl.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/meeting_store.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ptapp_test {
namespace {

using Item = KV_webservice::IMeetingItem;

// 2019-05-01T10:00:00Z.
constexpr int64_t kTen = 1556704800;

// Two lower-case digits per byte, high half first: byte 0xC3 gives 'c' (12) and then '3'. The
// unsigned char matters, as a plain char may be negative above 0x7F and would then index outside
// the digits.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// ---- the record ----

TEST(CalendarEventInfoTest, CopiesAreDeepAndClearKeepsTheListedFields) {
  CalendarEventInfo a;
  a.id = L"id";
  a.meetNo = 12;
  a.meetPassword = L"pw";
  a.serviceProvider = 4;
  a.thirdpartyMeetNo = 77;
  // Three texts go in and two stay, with "+1 1" first, so the container drops duplicates and keeps
  // its texts sorted, not in order of arrival.
  a.thirdpartyPhoneNumbers = {L"+1 2", L"+1 1", L"+1 2"};
  a.extraTextSet = {L"x"};
  a.extraText1 = L"e1";
  a.extraText2 = L"e2";
  a.extraText3 = L"e3";
  a.extraText4 = L"e4";
  a.ciStatus = L"2";
  a.isAllDayEvent = 1;
  a.isPrivate = 1;
  a.eventSource = 1;
  a.legacyFreeBusyStatus = L"Busy";
  a.extraList.push_back({L"a", L"b", L"c"});
  EXPECT_EQ(a.thirdpartyPhoneNumbers.size(), 2u);
  EXPECT_EQ(*a.thirdpartyPhoneNumbers.begin(), Jvt::CStringW(L"+1 1"));

  // The copy is changed in both containers and the original is checked afterwards. A copy that
  // shared storage would show the cleared numbers and the "changed" text in a as well.
  CalendarEventInfo b = a;
  b.thirdpartyPhoneNumbers.clear();
  b.extraList[0].first = L"changed";
  EXPECT_EQ(a.thirdpartyPhoneNumbers.size(), 2u);
  EXPECT_EQ(a.extraList[0].first, Jvt::CStringW(L"a"));

  // Clearing is partial, so both halves are pinned below. A field added to the record needs a
  // decision on which half it joins, since a reused record carries the kept fields over into its
  // next event.
  ClearCalendarEventInfo(&a);
  EXPECT_TRUE(a.id.IsEmpty());
  EXPECT_EQ(a.meetNo, 0);
  EXPECT_EQ(a.isPrivate, 0);
  EXPECT_EQ(a.eventSource, 0);
  EXPECT_TRUE(a.extraText1.IsEmpty());
  EXPECT_TRUE(a.extraText4.IsEmpty());
  EXPECT_TRUE(a.ciStatus.IsEmpty());
  EXPECT_TRUE(a.legacyFreeBusyStatus.IsEmpty());
  // What the next use of the record may still need stays.
  EXPECT_EQ(a.meetPassword, Jvt::CStringW(L"pw"));
  EXPECT_EQ(a.serviceProvider, 4);
  EXPECT_EQ(a.thirdpartyMeetNo, 77);
  EXPECT_EQ(a.thirdpartyPhoneNumbers.size(), 2u);
  EXPECT_EQ(a.extraTextSet.size(), 1u);
  EXPECT_EQ(a.extraText2, Jvt::CStringW(L"e2"));
  EXPECT_EQ(a.extraText3, Jvt::CStringW(L"e3"));
  EXPECT_EQ(a.isAllDayEvent, 1);
  EXPECT_EQ(a.extraList.size(), 1u);
}

TEST(CalendarEventInfoTest, EventSource) {
  struct Row {
    const wchar_t* subject;
    const wchar_t* body;
    int64_t source;
  };
  // The body decides first: without the exact mark "Powered by Orva" the answer is 0, and a
  // lower-case mark does not count. With the mark, the subject "Instant Meeting" gives 2 and
  // another subject gives 1.
  for (const Row& r : {Row{L"Instant Meeting", L"x Powered by Orva x", 2},
                       Row{L"instant meeting", L"", 0},
                       Row{L"Weekly", L"...Powered by Orva", 1},
                       Row{L"Weekly", L"powered by orva", 0}}) {
    EXPECT_EQ(CalendarEventSource(r.subject, r.body), r.source) << W(r.subject) << W(r.body);
  }
}

// ---- time texts (also run under several TZ values) ----

TEST(MeetingTimesTest, EventTimeTexts) {
  // Python works out the same instant on its own. timegm takes the fields as UTC, so the number
  // holds under whichever TZ value the process runs with.
  const std::string py = tqn::test::sh_out(
      std::string(PARLANE_PYTHON) + " -c 'import calendar; print(calendar.timegm((2019,5,1,10,0,0)))'");
  ASSERT_EQ(std::stoll(py), kTen);
  struct Row {
    const wchar_t* text;
    int32_t read;
    int64_t value;
  };
  // The offset is taken off the written time: 12:00 at +02:00, 08:00 at -02:00 and 15:30 at +05:30
  // are all 10:00 UTC. A text with no zone is read as UTC too, not as local time, and fractions of
  // a second are passed over. Texts without seconds are refused.
  for (const Row& r : {Row{L"2019-05-01T10:00:00Z", 1, kTen},
                       Row{L"2019-05-01T12:00:00+02:00", 1, kTen},
                       Row{L"2019-05-01T12:00:00+0200", 1, kTen},
                       Row{L"2019-05-01T08:00:00-02:00", 1, kTen},
                       Row{L"2019-05-01T18:00:00+08:00", 1, kTen},
                       Row{L"2019-05-01T15:30:00+05:30", 1, kTen},
                       Row{L"2019-05-01T10:00:00.000Z", 1, kTen},
                       Row{L"2019-05-01T10:00:00", 1, kTen},
                       Row{L"2019-05-01T10:00", 0, -1},
                       Row{L"2019-05-01", 0, -1},
                       Row{L"", 0, -1}}) {
    // Starts at -1 so that the refused rows can show that a failed read leaves the caller's value
    // untouched.
    int64_t t = -1;
    EXPECT_EQ(Str2Time(&t, r.text), r.read) << W(r.text);
    EXPECT_EQ(t, r.value) << W(r.text);
    // This reader has no separate result for failure: a text that Str2Time refuses comes back as
    // 0, which is also the number for the start of 1970.
    EXPECT_EQ(CQMPTMeetingMgr::StringToTimeT(r.text), r.read != 0 ? r.value : 0) << W(r.text);
  }
  EXPECT_EQ(TimeToEventText(Jvt::Time::FromTimeT(kTen)), Jvt::CStringW(L"2019-05-01T10:00:00Z"));
  int64_t back = -1;
  // 3599 seconds past ten is 10:59:59, so minutes and seconds both have to survive the way to text
  // and back.
  ASSERT_EQ(Str2Time(&back, TimeToEventText(Jvt::Time::FromTimeT(kTen + 3599))), 1);
  EXPECT_EQ(back, kTen + 3599);
}

TEST(MeetingTimesTest, ATextThatEndsEarlyIsWarnedAboutButReadAsFarAsItGoes) {
  tqn::test::log_capture cap;
  // Nineteen characters of which the scan reads nothing: both readers warn and go on.
  int64_t t = -1;
  EXPECT_EQ(Str2Time(&t, L"                   "), 1);
  EXPECT_EQ(cap.count("WARNING", "Str2Time sscanf return Warning, strTime: "), 1u);
  CQMPTMeetingMgr::StringToTimeT(L"                   ");
  EXPECT_EQ(cap.count("WARNING", "StringToTimeT sscanf return Warning, strTime: "), 1u);
}

// ---- the manager on the application object ----

class MeetingMgrTest : public PTAppTest {
 protected:
  // The order counts. The fake clock must stand before the application is built, because the
  // manager takes the time in its construction and lastListTime is later expected to equal kTen.
  // The clock gets its wall time in microseconds, hence the factor of a million. The video setting
  // is emptied first, as an empty value reads as on.
  void SetUp() override {
    PTAppTest::SetUp();
    Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
    ASSERT_NE(props, nullptr);
    props->SetStringValue(L"com.orva.mobile.videoon", L"", L"OrvaChat", 0);
    clock_ = std::make_unique<plat::clock::fake_clock>(1000, kTen * 1000000LL);
    app_ = std::make_unique<TestApp>(&meetingFactory_);
    app_->m_KVWebService = ws_.get();
    mgr_ = app_->m_meetingMgr;
    ASSERT_NE(mgr_, nullptr);
  }
  // The list is emptied while the web service is still attached, and the service pointer is taken
  // out before the application goes, since the fixture holds the service. Tests that build their
  // own application reset app_ first, and the null check then skips the whole block, mgr_
  // included.
  void TearDown() override {
    if (app_ != nullptr) {
      mgr_->ClearList();
      app_->m_KVWebService = nullptr;
      app_.reset();
    }
    clock_.reset();
    PTAppTest::TearDown();
  }

  // Gives an item with the fields the list sorts by. Type 2 serves as a one-time meeting and type
  // 3 as a recurring one. An item passed to List is left to the list; one that stays out of it has
  // to be released by the test itself.
  Item* NewItem(int64_t number, const wchar_t* topic = L"", int32_t type = 2, int64_t start = 0) {
    Item* item = ws_->GetMeeting()->CreateMeetingItem(nullptr, 0);
    item->SetMeetingNumber(number);
    item->SetTopic(topic);
    item->SetMeetingType(type);
    item->SetStartTime(start);
    return item;
  }
  // The list refreshed from the items (as a list result does).
  void List(const std::vector<Item*>& items) {
    mgr_->RefreshList(items.data(), static_cast<int32_t>(items.size()));
  }
  std::vector<int64_t> Numbers() const {
    std::vector<int64_t> out;
    // Reads the list in its stored order, so comparing the result checks both content and sorting.
    for (Item* i : mgr_->meetings()) out.push_back(i->GetMeetingNumber());
    return out;
  }
  // The times stay texts here and are read when the manager looks at the event. This lets a test
  // pass offsets, empty texts or unreadable ones. Without a last argument the event counts as
  // busy.
  static CalendarEventInfo Event(int64_t meetNo, const wchar_t* start, const wchar_t* end,
                                 const wchar_t* subject = L"", const wchar_t* freeBusy = L"Busy") {
    CalendarEventInfo e;
    e.meetNo = meetNo;
    e.startTime = start;
    e.endTime = end;
    e.subject = subject;
    e.legacyFreeBusyStatus = freeBusy;
    return e;
  }

  COrvaAccountManager* Account() const { return app_->m_accountMgr; }
  // The room's account signs in: an active saved account with the user id and e-mail.
  static void SignIn(const wchar_t* userId = L"", const wchar_t* email = L"room@example.test") {
    SaveActiveAccount(100, L"Room", email, userId);
  }
  // The calendars the account reports (a Google calendar needs a signed-in account).
  void Calendars(bool exchange, bool google) {
    // Signs in only if no account is active yet, so a test that signed in earlier with its own
    // user id or e-mail keeps that account when it switches calendars.
    Jvt::UserAccountRecord active;
    if (google && Jvt::GetOrvaAccountManager()->ReadActiveAccount(&active) == 0) SignIn();
    SetAccountCalendars(Account(), exchange, google);
  }
  // The personal meeting number of the signed-in account's profile.
  void AccountPmi(int64_t pmi) {
    AmendAccountProfile(Account(), [pmi](KV_webservice::ProfileAmendment* a) { a->pmi.Set(pmi); });
  }
  Jvt::CStringW AudioText() { return *Account()->GetOtherTeleConfInfo(); }

  RecordingFactory meetingFactory_;
  std::unique_ptr<plat::clock::fake_clock> clock_;
  std::unique_ptr<TestApp> app_;
  // Borrowed from app_ and gone with it. After app_.reset() a test has to take the manager of its
  // own application.
  CQMPTMeetingMgr* mgr_ = nullptr;
};

TEST_F(MeetingMgrTest, ConstructionGivesTheInitialFieldsAndTheAccessorGivesTheHelper) {
  // The accessor must hand out the very manager the application holds, seen through its interface,
  // not a second one.
  EXPECT_EQ(PTApp_GetMeetingHelper(), static_cast<IKVPTMeetingHelper*>(mgr_));
  EXPECT_NE(mgr_->GetGoogleCalendarHelper(), nullptr);
  EXPECT_NE(mgr_->GetExchangeCalendarHelper(), nullptr);
  const wchar_t* labels[7] = {L"(privately)", L"", L"", L"From", L"All Panelists",
                              L" and  All Panelists", L"To"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(mgr_->chatLabel(i), Jvt::CStringW(labels[i])) << i;
  // The time comes from the fake clock at construction, before a list has arrived.
  EXPECT_EQ(mgr_->lastListTime(), kTen);
  EXPECT_EQ(mgr_->listOption(), 1);
  EXPECT_EQ(mgr_->GetVideoOn(), 1);
  EXPECT_EQ(mgr_->GetMeetingCount(), 0);
  EXPECT_EQ(mgr_->GetMeetingAt(0), nullptr);
  // With an empty list the check answers 0 and there is nothing to add to the vector.
  std::vector<Item*> close;
  EXPECT_EQ(mgr_->CheckCloseUpcomingMeeting(&close), 0);
  // The slots later changes build answer their failure value.
  EXPECT_EQ(mgr_->ScheduleMeeting(nullptr, L"", L"", L"", nullptr), 0);
  EXPECT_EQ(mgr_->CallRoomDevice(nullptr), 0);
  EXPECT_EQ(mgr_->Slot65(), 0);
}

TEST_F(MeetingMgrTest, TheListComesOutInItsOrder) {
  // Expected order: the personal meeting, then the flagged item whatever its start, then recurring
  // ones by topic, then one-time ones by start. Items 602 and 603 both start at +60 and fall back
  // to the topic, where "alpha" precedes "Bravo". A comparison by character code would swap them,
  // so case is ignored.
  Item* personal = NewItem(900, L"My room", 3);
  personal->SetPersonalMeeting(1);
  Item* flagged = NewItem(800, L"zeta", 2, kTen + 900);
  flagged->SetOrderingFlag(1);
  Item* recB = NewItem(701, L"beta", 3);
  Item* recA = NewItem(702, L"Alpha", 3);
  Item* oneLate = NewItem(601, L"a", 2, kTen + 7200);
  Item* oneEarlyB = NewItem(602, L"Bravo", 2, kTen + 60);
  Item* oneEarlyA = NewItem(603, L"alpha", 2, kTen + 60);
  // The null entry is skipped: eight pointers go in and seven items come out. The input is
  // shuffled so that no group is already in place.
  List({oneLate, recB, nullptr, oneEarlyB, flagged, recA, personal, oneEarlyA});
  EXPECT_EQ(Numbers(), (std::vector<int64_t>{900, 800, 702, 701, 603, 602, 601}));
  // Refreshing also picks up the number of the item marked as personal.
  EXPECT_EQ(mgr_->pmiNumber(), 900);
  // Valid places run from 0 to 6. Both neighbours of that range answer null, so callers may walk
  // the list until null comes back.
  EXPECT_EQ(mgr_->GetMeetingAt(7), nullptr);
  EXPECT_EQ(mgr_->GetMeetingAt(-1), nullptr);
  EXPECT_EQ(mgr_->GetMeetingAt(6), oneLate);
}

TEST_F(MeetingMgrTest, LookupsByIdNumberAndNumberText) {
  // An item that uses the PMI can be found under two numbers, its own 5550001 and its original
  // 900. For the plain item the original number 456 is no key, which is why that lookup gives
  // null.
  Item* pmiUser = NewItem(5550001, L"uses PMI");
  pmiUser->SetUsePMI(1);
  pmiUser->SetOriginalMeetingNumber(900);
  pmiUser->SetMeetingID(L"id-pmi");
  Item* plain = NewItem(123);
  plain->SetOriginalMeetingNumber(456);
  plain->SetMeetingID(L"id-plain");
  List({pmiUser, plain});
  EXPECT_EQ(mgr_->GetMeetingByNumber(900), pmiUser);
  EXPECT_EQ(mgr_->GetMeetingByNumber(5550001), pmiUser);
  EXPECT_EQ(mgr_->GetMeetingByNumber(123), plain);
  EXPECT_EQ(mgr_->GetMeetingByNumber(456), nullptr);
  EXPECT_EQ(mgr_->GetMeetingByNumberText(L"123"), plain);
  EXPECT_EQ(mgr_->GetMeetingByNumberText(L"900"), pmiUser);
  // An empty text finds nothing, even though an item's number could be zero by default.
  EXPECT_EQ(mgr_->GetMeetingByNumberText(L""), nullptr);
  EXPECT_EQ(mgr_->GetMeetingById(L"id-plain"), plain);
  EXPECT_EQ(mgr_->GetMeetingById(L"nope"), nullptr);
}

TEST_F(MeetingMgrTest, CloseUpcomingMeetingsWithinFiveMinutes) {
  // The host's policy 21 is the process's: off for the first half.
  Jvt::UpdateUserSettingAsBoolean(21, false, 0);
  ASSERT_EQ(mgr_->GetPolicy21(), 0);
  struct Row {
    int64_t offset;
    int32_t type;
    bool pmi;
    bool reported;
  };
  // The window is closed at both ends: 300 seconds before and after the start still count, 360 do
  // not. The recurring row starts exactly now and is still left out, so the type is checked as
  // well as the time. Items get numbers 1 to 7 in row order.
  const Row rows[] = {{-300, 2, false, true},  {0, 2, false, true},   {300, 2, false, true},
                      {-360, 2, false, false}, {360, 2, false, false}, {0, 3, false, false},
                      {60, 2, true, true}};
  std::vector<Item*> items;
  int64_t n = 1;
  for (const Row& r : rows) {
    Item* item = NewItem(n++, L"t", r.type, kTen + r.offset);
    item->SetUsePMI(r.pmi ? 1 : 0);
    items.push_back(item);
  }
  List(items);
  Item* before = NewItem(99);  // the caller's own entry stays
  // The vector starts with one entry because the call appends to it and does not clear it first.
  // That entry is outside the list, so the test releases it itself further down.
  std::vector<Item*> close{before};
  EXPECT_EQ(mgr_->CheckCloseUpcomingMeeting(&close), 1);
  std::vector<int64_t> got;
  for (Item* i : close) got.push_back(i->GetMeetingNumber());
  // List order: one-time meetings by start.
  EXPECT_EQ(got, (std::vector<int64_t>{99, 1, 2, 7, 3}));
  before->Release();

  // With policy 21 on, the personal-meeting-ID item is left out.
  Jvt::UpdateUserSettingAsBoolean(21, true, 0);
  // Dropping the pointers is enough here: the reported items still belong to the list, and 99 was
  // released above.
  close.clear();
  mgr_->CheckCloseUpcomingMeeting(&close);
  // Items 1, 2 and 3 remain; item 7 goes because it uses the PMI.
  EXPECT_EQ(close.size(), 3u);
  // User option bit 19: the account overrides policy 21.
  SetAccountOptionWords(Account(), uint64_t{1} << 19, 0);
  EXPECT_EQ(mgr_->GetPolicy21(), 1);
  // The stored policy is now off, yet the answer stays 1. While the option bit is set, the stored
  // value is not what the getter reports.
  Jvt::UpdateUserSettingAsBoolean(21, false, 0);
  EXPECT_EQ(mgr_->GetPolicy21(), 1);
  // SetPolicy21 is blocked while the account overrides it.
  mgr_->SetPolicy21(1);
  SetAccountOptionWords(Account(), 0, 0);
  EXPECT_EQ(mgr_->GetPolicy21(), 0);
  EXPECT_EQ(mgr_->SetPolicy21(1), 1);
  EXPECT_EQ(mgr_->GetPolicy21(), 1);
  // Back to off, since this policy outlives the fixture and later tests in the process would
  // otherwise start with it on.
  Jvt::UpdateUserSettingAsBoolean(21, false, 0);
}

TEST_F(MeetingMgrTest, MeetingTimesRoomCalendarStatus) {
  // Google events count only with a Google account, Exchange events only with Exchange.
  SetCalendarEventsForTesting(mgr_->GetGoogleCalendarHelper(),
                              {Event(0, L"2019-05-01T09:00:00Z", L"2019-05-01T11:00:00Z"),
                               Event(0, L"2019-05-01T11:00:00Z", L"2019-05-01T12:00:00Z"),
                               Event(42, L"2019-05-01T12:00:00+02:00", L"2019-05-01T10:30:00Z")});
  // 05:30 at -04:00 is 09:30 UTC, so this event ends exactly at the present instant. It still
  // counts as running, which makes the end of an event inclusive.
  SetCalendarEventsForTesting(mgr_->GetExchangeCalendarHelper(),
                              {Event(0, L"2019-05-01T05:30:00-04:00", L"2019-05-01T10:00:00Z", L"",
                                     L"FREE")});
  auto status = [this](int32_t initial) {
    // The 7 is a value the call would not produce, so a busy flag left unwritten shows up. The
    // state starts from the argument, because with no running event the call leaves it alone.
    int32_t state = initial, busy = 7;
    EXPECT_EQ(mgr_->GetRoomCalendarStatus(&state, &busy), 1);
    return std::make_pair(state, busy);
  };
  EXPECT_EQ(status(9), std::make_pair(9, 0));  // neither calendar: the caller's state
  Calendars(false, true);
  EXPECT_EQ(status(9), std::make_pair(1, 1));  // meetNo 0 goes on to 42: outside meetings 1
  // The steps build on each other: a running numbered event gives 1, join state 2 makes it 2, and
  // sharing on top of that makes it 4. Busy stays 1 throughout, as it follows the event's
  // free/busy text.
  KVPTAppDoubleAnswersForTesting().confJoinStates[0] = 2;
  EXPECT_EQ(status(9), std::make_pair(2, 1));
  mgr_->SetSharingActive(1);
  EXPECT_EQ(status(9), std::make_pair(4, 1));
  // Join state 2 and sharing are still set from above, but the state is back to 1. The only
  // running event now is the Exchange one, and it carries no number.
  Calendars(true, false);
  EXPECT_EQ(status(9), std::make_pair(1, 0));  // FREE: not busy
  clock_->advance_ms(1000);
  EXPECT_EQ(status(9), std::make_pair(9, 0));  // ended a second ago
}

TEST_F(MeetingMgrTest, MeetingTimesEventsAndItems) {
  SignIn();
  AccountPmi(900);
  Item* pmiItem = NewItem(900, L"Standup", 2, kTen);
  pmiItem->SetUsePMI(1);
  pmiItem->SetDuration(30);
  Item* plain = NewItem(123, L"Other", 2, kTen);
  // Shares the number 900 but does not use the PMI, so it must not be taken for the event's
  // meeting when events are matched by that number.
  Item* ordinaryWithPmiNumber = NewItem(900, L"Fake", 2, kTen + 3600);
  List({pmiItem, plain, ordinaryWithPmiNumber});
  // No item is marked as personal, so the list supplies no number and the lookup falls back to the
  // one in the account's profile.
  ASSERT_EQ(mgr_->pmiNumber(), 0);
  EXPECT_EQ(mgr_->GetPersonalMeetingNumber(), 900);  // the account's number

  // Matches the item as instants, not as texts: 12:00+02:00 is the item's start, and 10:30 is that
  // start plus its duration of 30 minutes.
  const CalendarEventInfo pmiEvent =
      Event(900, L"2019-05-01T12:00:00+02:00", L"2019-05-01T10:30:00Z", L"Standup");
  EXPECT_EQ(mgr_->GetMeetingItemWithCalendarEvent(pmiEvent), pmiItem);
  struct Row {
    const wchar_t* start;
    const wchar_t* end;
    const wchar_t* subject;
  };
  // Each row spoils one thing: the start by a minute, the end by a minute, the case of the
  // subject, and a start that cannot be read. For a PMI number start, end and subject must all
  // agree, because many meetings may share the number.
  for (const Row& r : {Row{L"2019-05-01T10:01:00Z", L"2019-05-01T10:30:00Z", L"Standup"},
                       Row{L"2019-05-01T10:00:00Z", L"2019-05-01T10:31:00Z", L"Standup"},
                       Row{L"2019-05-01T10:00:00Z", L"2019-05-01T10:30:00Z", L"standup"},
                       Row{L"2019-05-01T10:00", L"2019-05-01T10:30:00Z", L"Standup"}}) {
    EXPECT_EQ(mgr_->GetMeetingItemWithCalendarEvent(Event(900, r.start, r.end, r.subject)),
              nullptr)
        << W(r.start) << W(r.end) << W(r.subject);
  }
  // An ordinary number identifies the meeting by itself, so empty times and an empty subject do
  // not matter.
  EXPECT_EQ(mgr_->GetMeetingItemWithCalendarEvent(Event(123, L"", L"")), plain);

  // The all-day flag goes to the matched items only.
  mgr_->SyncupEventInfoToMeetingItem();  // no calendar
  tqn::test::log_capture cap;
  Calendars(true, false);
  mgr_->SyncupEventInfoToMeetingItem();
  EXPECT_EQ(cap.count("INFO", "CQMPTMeetingMgr::SyncupEventInfoToMeetingItem: no calendar events!"),
            1u);
  CalendarEventInfo allDay = pmiEvent;
  allDay.isAllDayEvent = 1;
  CalendarEventInfo other = Event(123, L"2019-05-01T00:00:00Z", L"2019-05-02T00:00:00Z");
  other.isAllDayEvent = 1;
  // Number 555 has no item. It is put first in the events below, so the loop has to step over it
  // and still reach the two that match.
  CalendarEventInfo unlisted = Event(555, L"2019-05-01T00:00:00Z", L"2019-05-02T00:00:00Z");
  unlisted.isAllDayEvent = 1;
  allDay.legacyFreeBusyStatus = L"Tentative";
  SetCalendarEventsForTesting(mgr_->GetExchangeCalendarHelper(), {unlisted, allDay, other});
  mgr_->SyncupEventInfoToMeetingItem();
  // The PMI item matched by number, times and subject, the plain one by number alone although its
  // event runs from midnight to midnight. The third item shares the number 900 but differs in
  // start and subject, so it keeps 0.
  EXPECT_EQ(pmiItem->GetKeptValue(), 1);
  EXPECT_EQ(plain->GetKeptValue(), 1);
  EXPECT_EQ(ordinaryWithPmiNumber->GetKeptValue(), 0);

  // The free/busy text of an item's event, only for Exchange rooms.
  Jvt::CStringW fb;
  EXPECT_TRUE(mgr_->GetFreeBusyStatusOfMeetingItem(pmiItem, &fb));
  EXPECT_EQ(fb, Jvt::CStringW(L"Tentative"));
  // The event list holds an event with this item's number, but not one that matches the item, so
  // there is no text to give.
  EXPECT_FALSE(mgr_->GetFreeBusyStatusOfMeetingItem(ordinaryWithPmiNumber, &fb));
  Calendars(false, true);
  EXPECT_FALSE(mgr_->GetFreeBusyStatusOfMeetingItem(pmiItem, &fb));
}

TEST_F(MeetingMgrTest, ReminderFilter) {
  SignIn(L"", L"Host@Example.test");
  // The user id and the e-mail sit in different fields. The e-mail is padded with spaces to tell
  // apart the two ways it is compared below.
  ScheduleForUser delegate;
  delegate.text0 = L"uid-7";
  delegate.texts[0] = L"  boss@example.test ";
  Account()->SetScheduleForUsers({delegate});
  Item* once = NewItem(123, L"t", 2, kTen);
  Item* recurring = NewItem(124, L"r", 3, kTen);
  List({once, recurring});
  auto ev = [](int64_t no, const wchar_t* organizer) {
    CalendarEventInfo e = Event(no, L"2019-05-01T10:00:00Z", L"2019-05-01T11:00:00Z");
    e.organizerEmail = organizer;
    return e;
  };
  struct Row {
    CalendarEventInfo event;
    int32_t filtered;
  };
  // Only the end is missing; the start is readable. One empty time is enough to filter the event
  // out.
  CalendarEventInfo noTimes = ev(123, L"host@example.test");
  noTimes.endTime = L"";
  // A result of 1 means no reminder. The checks run in order: number, times, item, kind of
  // meeting, organizer. The first row shows this, as its times are empty too and it is still not
  // filtered. An organizer who is the user or a delegate filters the event only if the meeting is
  // a one-time one.
  const Row rows[] = {
      {Event(0, L"", L""), 0},                     // no number: remind
      {noTimes, 1},                                // a time missing
      {ev(999, L"host@example.test"), 0},          // no item
      {ev(123, L"HOST@example.TEST"), 1},          // the user, other case
      {ev(123, L"BOSS@example.test"), 1},          // a delegate (padded e-mail)
      {ev(123, L"someone@example.test"), 0},       // neither
      {ev(124, L"host@example.test"), 0},          // recurring
  };
  tqn::test::log_capture cap;
  for (const Row& r : rows) {
    EXPECT_EQ(mgr_->FilterCalendarEventForMeetingReminder(r.event), r.filtered)
        << r.event.meetNo << " " << W(r.event.organizerEmail);
  }
  // One line for all the rows: the event without a number also lacks its times, but it leaves
  // before they are looked at.
  EXPECT_EQ(cap.count("INFO", "Invalid time! subject:"), 1u);
  EXPECT_EQ(cap.count("INFO", "endTime:EMPTY"), 1u);
  // This lookup compares the e-mail as stored, spaces included, so the trimmed form finds nothing.
  // The reminder filter above accepted the same delegate without the spaces.
  EXPECT_EQ(mgr_->FindScheduleForUserId(L"  boss@example.test "), Jvt::CStringW(L"uid-7"));
  EXPECT_TRUE(mgr_->FindScheduleForUserId(L"boss@example.test").IsEmpty());
}

TEST_F(MeetingMgrTest, OutlookAppointmentAndExtendedInformation) {
  Item* broken = NewItem(1);
  // The closing brace is missing. The text holds the wanted value, so a plain text search would
  // pick this item; it has to be passed over because it does not parse.
  broken->SetExtendedInfoText("{\"olApptUUID\": \"ABC-1\"");  // not JSON
  Item* deep = NewItem(2);
  // Two hundred arrays inside each other. Such a text must neither match nor keep the search from
  // reaching the item after it.
  deep->SetExtendedInfoText(Jvt::CStringA(std::string(200, '[') + std::string(200, ']')));
  Item* found = NewItem(3);
  found->SetExtendedInfoText("{\"olApptUUID\":\"abc-1\",\"other\":\"x\"}");
  List({broken, deep, found});
  // The stored value is "abc-1", so the comparison ignores case.
  EXPECT_EQ(mgr_->GetMeetingItemByOutlookUUID(L"ABC-1"), found);
  EXPECT_EQ(mgr_->GetMeetingItemByOutlookUUID(L"ABC-2"), nullptr);

  // Adding, replacing and removing keys; the texts read back with Python's json (the reader
  // takes one line per text).
  Item* item = NewItem(4);
  // One line per case: the expected pairs as key=value joined by commas, a tab, then the text the
  // item holds. Everything is in hex so that quotes, commas or tabs inside a value cannot be taken
  // for separators.
  std::string cases;
  mgr_->SetExtInfoValue(item, "olApptUUID", "u-1");
  cases += Hex("olApptUUID") + "=" + Hex("u-1") + "\t" + Hex(std::string(item->GetExtendedInfoText().view()) + "\n") + "\n";
  // Two bytes of UTF-8 and a pair of quotes: the quotes need escaping in the JSON, and the reader
  // must get back the same bytes.
  mgr_->SetExtInfoValue(item, "src", "h\xC3\xA9llo \"q\"");
  cases += Hex("olApptUUID") + "=" + Hex("u-1") + "," + Hex("src") + "=" + Hex("h\xC3\xA9llo \"q\"") +
           "\t" + Hex(std::string(item->GetExtendedInfoText().view()) + "\n") + "\n";
  mgr_->SetExtInfoValue(item, "olApptUUID", "u-2");
  // An empty value removes its key. The case that follows therefore expects just the replaced
  // "u-2", with no empty "src" beside it.
  mgr_->SetExtInfoValue(item, "src", "");
  cases += Hex("olApptUUID") + "=" + Hex("u-2") + "\t" + Hex(std::string(item->GetExtendedInfoText().view()) + "\n") + "\n";
  const std::string path = tqn::test::tmp_path("ext_info_cases.txt");
  ASSERT_TRUE(tqn::test::write_file(path, cases));
  EXPECT_EQ(0, tqn::test::sh(std::string(PARLANE_PYTHON) + " " + PARLANE_JSON_READBACK + " " + path));
  // Removing the last key leaves an empty text, not an empty JSON object.
  mgr_->SetExtInfoValue(item, "olApptUUID", "");
  EXPECT_TRUE(item->GetExtendedInfoText().IsEmpty());
  // A text that is not an object stays as it is.
  broken->SetExtendedInfoText("[1,2]");
  mgr_->SetExtInfoValue(broken, "k", "v");
  EXPECT_EQ(std::string(broken->GetExtendedInfoText().view()), "[1,2]");
  item->Release();
}

// A listener that answers as told and records the pairs it was given.
class FreeBusyListener final : public IQMFreeBusyListener {
 public:
  bool OnFreeBusyStatusChanged(int32_t state, int32_t busy) override {
    // Recorded before answering, so refused notices are counted as well.
    pairs.emplace_back(state, busy);
    return answer;
  }
  std::vector<std::pair<int32_t, int32_t>> pairs;
  // False tells the manager that the notice was not taken, and the pair then stays out of its
  // cache.
  bool answer = true;
};

TEST_F(MeetingMgrTest, FreeBusyNotices) {
  Calendars(false, true);
  SetCalendarEventsForTesting(mgr_->GetGoogleCalendarHelper(),
                              {Event(42, L"2019-05-01T09:00:00Z", L"2019-05-01T11:00:00Z")});
  // The result 0 reports that no listener took a notice; the setting is changed all the same. The
  // stored value is the reverse of the argument: 1 turns policy 86 off and 0 turns it on.
  EXPECT_EQ(mgr_->ChangeSyncOutLookFreeBusyStatus(1), 0);  // no listener
  Jvt::CStringW setting;
  ASSERT_TRUE(Jvt::QueryUserPolicySetting(86, &setting));
  // Starts as true so that the false below has to come from the policy memory.
  bool on = true;
  Jvt::QueryBooleanPolicyValueFromMemory(86, &on);
  EXPECT_FALSE(on);

  FreeBusyListener listener;
  mgr_->SetFreeBusyListener(&listener);
  // The waiting time runs from the last attempt, taken or not. The refused notice goes out here;
  // 10 seconds later the next one is dropped, and another 6 seconds on, at exactly 16, it goes
  // through.
  clock_->advance_ms(20000);
  listener.answer = false;
  mgr_->NotifyFreeBusyIfChanged(0);
  EXPECT_EQ(listener.pairs.size(), 1u);  // not taken: not cached
  clock_->advance_ms(10000);
  mgr_->NotifyFreeBusyIfChanged(0);
  EXPECT_EQ(listener.pairs.size(), 1u);  // 10 s after: dropped
  clock_->advance_ms(6000);
  listener.answer = true;
  mgr_->NotifyFreeBusyIfChanged(0);
  ASSERT_EQ(listener.pairs.size(), 2u);  // 16 s after: goes
  EXPECT_EQ(listener.pairs.back(), std::make_pair(1, 1));
  int32_t s = 0, b = 0;
  mgr_->freeBusyCache(&s, &b);
  EXPECT_EQ(std::make_pair(s, b), std::make_pair(1, 1));
  clock_->advance_ms(20000);
  // Forcing lifts the waiting time but not the comparison with the cached pair, so an unchanged
  // status stays unsent.
  mgr_->NotifyFreeBusyIfChanged(1);
  EXPECT_EQ(listener.pairs.size(), 2u);  // the cached pair is not sent again
  // With both calendars off no event counts, so the pair becomes (0, 0). It differs from the
  // cached one, and that is what lets the forced notice out.
  Calendars(false, false);
  mgr_->NotifyFreeBusyIfChanged(1);  // forced within the 16 s: goes
  ASSERT_EQ(listener.pairs.size(), 3u);
  EXPECT_EQ(listener.pairs.back(), std::make_pair(0, 0));
  EXPECT_EQ(mgr_->ChangeSyncOutLookFreeBusyStatus(0), 1);
  Jvt::QueryBooleanPolicyValueFromMemory(86, &on);
  EXPECT_TRUE(on);
  // The listener lives on this test's stack while the manager keeps a bare pointer, so it has to
  // be taken out before the scope ends.
  mgr_->SetFreeBusyListener(nullptr);
  // The user's setting lives in the process's policy memory: the cases after this one start
  // from it as it was.
  EXPECT_EQ(mgr_->ChangeSyncOutLookFreeBusyStatus(1), 0);
  Jvt::QueryBooleanPolicyValueFromMemory(86, &on);
  EXPECT_FALSE(on);

  tqn::test::log_capture cap;
  mgr_->GetImPresenceStatusNotifyFor3rdClient(3);
}

TEST_F(MeetingMgrTest, TheApplicationsIdleStepSendsTheFreeBusyNotice) {
  Calendars(false, true);
  SetCalendarEventsForTesting(mgr_->GetGoogleCalendarHelper(),
                              {Event(42, L"2019-05-01T09:00:00Z", L"2019-05-01T11:00:00Z")});
  FreeBusyListener listener;
  mgr_->SetFreeBusyListener(&listener);
  app_->OnIdle();
  EXPECT_EQ(listener.pairs, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
  // Two hours on it is noon and the event ended at eleven, so the status turns to (0, 0).
  clock_->advance_ms(7200 * 1000);  // the event is over; 16 s have passed
  app_->OnIdle();
  app_->OnIdle();  // within 16 s: nothing more
  EXPECT_EQ(listener.pairs, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {0, 0}}));
  mgr_->SetFreeBusyListener(nullptr);
}

TEST_F(MeetingMgrTest, PresenceListener) {
  struct Listener final : IQMPresenceListener {
    void OnImPresenceStatus(int32_t value) override { values.push_back(value); }
    std::vector<int32_t> values;
  } listener;
  mgr_->SetPresenceListener(&listener);
  // The value is handed on to the listener as it is. With the listener removed, the same call just
  // leaves a log line.
  mgr_->GetImPresenceStatusNotifyFor3rdClient(3);
  EXPECT_EQ(listener.values, std::vector<int32_t>{3});
  mgr_->SetPresenceListener(nullptr);
  tqn::test::log_capture cap;
  mgr_->GetImPresenceStatusNotifyFor3rdClient(3);
  EXPECT_EQ(cap.count("INFO", "free busy listener is NULL!"), 1u);
}

TEST_F(MeetingMgrTest, SmallSettings) {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  struct Row {
    const wchar_t* stored;
    int32_t on;
  };
  // Exactly "false" in lower case means off. Other texts mean on, the empty one included, so a
  // room that has no stored setting starts with video.
  for (const Row& r : {Row{L"false", 0}, Row{L"False", 1}, Row{L"", 1}, Row{L"true", 1}}) {
    props->SetStringValue(L"com.orva.mobile.videoon", r.stored, L"OrvaChat", 0);
    EXPECT_EQ(mgr_->GetVideoOn(), r.on) << W(r.stored);
  }
  Jvt::CStringW v;
  EXPECT_EQ(mgr_->SetVideoOn(0), 1);
  props->GetStringValue(L"com.orva.mobile.videoon", &v, L"OrvaChat");
  EXPECT_EQ(v, Jvt::CStringW(L"false"));
  // Any non-zero argument tested here is stored as "true"; the 5 itself is not kept.
  EXPECT_EQ(mgr_->SetVideoOn(5), 1);
  props->GetStringValue(L"com.orva.mobile.videoon", &v, L"OrvaChat");
  EXPECT_EQ(v, Jvt::CStringW(L"true"));

  struct Src {
    const wchar_t* name;
    const wchar_t* source;
    size_t warnings;
  };
  // The two known names give their source silently. An unknown name falls back to the Outlook
  // source with a warning. An empty name leaves the caller's text as it was, without a warning,
  // and the call still returns 1.
  for (const Src& r : {Src{L"MSOUTLOOK", L"OutlookPlugin", 0}, Src{L"ibmNotes", L"NotesPlugin", 0},
                       Src{L"lotus", L"OutlookPlugin", 1}, Src{L"", L"kept", 0}}) {
    tqn::test::log_capture cap;
    Jvt::CStringW out = L"kept";
    EXPECT_EQ(CQMPTMeetingMgr::GetQmSrcFromPlugin(r.name, &out), 1);
    EXPECT_EQ(out, Jvt::CStringW(r.source)) << W(r.name);
    EXPECT_EQ(cap.count("WARNING", "unknown plugin source, set it as Outlook plugin."), r.warnings);
  }

  EXPECT_EQ(mgr_->GetPersonalMeetingNumber(), 0);  // no account, no list: none
  SignIn();
  AccountPmi(4711);
  EXPECT_EQ(mgr_->GetPersonalMeetingNumber(), 4711);
  EXPECT_EQ(mgr_->IsDataSetting26Off(), 1);
  // The getter answers whether the setting is off, so turning it on brings the result down to 0.
  KVPTAppDoubleAnswersForTesting().dataSetting26 = true;
  EXPECT_EQ(mgr_->IsDataSetting26Off(), 0);
  EXPECT_EQ(mgr_->KeepText(L"kept"), 1);
  EXPECT_EQ(mgr_->keptText(), Jvt::CStringW(L"kept"));
  mgr_->SetDefaultMeetingSubject(L"Room meeting");
  EXPECT_EQ(mgr_->defaultTopic(), Jvt::CStringW(L"Room meeting"));
  // All seven labels are replaced in one call, so the array must have seven entries. Checking the
  // last one shows that the copy reaches the end.
  const Jvt::CStringW labels[7] = {L"a", L"b", L"c", L"d", L"e", L"f", L"g"};
  EXPECT_EQ(mgr_->SetChatLabelTexts(labels), 1);
  EXPECT_EQ(mgr_->chatLabel(6), Jvt::CStringW(L"g"));
}

// The plug-in counts as installed only when its class has an in-process server key under the
// classes root, from the user's classes or the machine's.
TEST_F(MeetingMgrTest, OutlookPluginInstalledFollowsItsClassKey) {
  namespace reg = plat::registry;
  const std::string clsid =
      "CLSID\\{" + plat::text::wide_to_utf8(std::wstring_view(kOutlookPluginClsidDefault)) + "}";
  struct Row {
    const char* what;
    reg::hive root;
    std::string key;
    int32_t installed;
  };
  // Each row adds one key and looks again. A class key alone is not enough, and neither is the
  // server key of another class. The last two rows write under the machine's and the user's
  // classes, and the check must find them through the merged classes root.
  const Row rows[] = {
      {"no key", reg::hive::classes_root, "", 0},
      {"class key without its server", reg::hive::classes_root, clsid, 0},
      {"another class's server", reg::hive::classes_root, "CLSID\\{0}\\InprocServer32", 0},
      {"machine classes", reg::hive::local_machine, "Software\\Classes\\" + clsid + "\\InprocServer32", 1},
      {"user classes", reg::hive::current_user, "Software\\Classes\\" + clsid + "\\InprocServer32", 1},
  };
  for (const Row& r : rows) {
    reg::key_t k;
    if (!r.key.empty()) ASSERT_EQ(reg::create_key(r.root, r.key, reg::key_all_access, &k, nullptr), 0) << r.what;
    EXPECT_EQ(mgr_->IsOutlookPluginInstalled(), r.installed) << r.what;
    // The class key goes with its subkeys, so the next row starts from none.
    if (!r.key.empty()) {
      // Cuts the path after the closing brace, so "CLSID\{0}\InprocServer32" becomes "CLSID\{0}".
      // Each non-empty key in the rows has a brace, so the search finds one.
      EXPECT_EQ(reg::delete_key(r.root, r.key.substr(0, r.key.find('}') + 1), reg::key_all_access), 0)
          << r.what;
    }
  }
}

TEST_F(MeetingMgrTest, RefreshListStoresTheAudioTextOnlyWhenItDiffers) {
  // The user id matters here: it is compared with the item's host id to decide whether the audio
  // text is the user's own.
  SignIn(L"me");
  Account()->SetOtherTeleConfInfo(L"old");
  auto items = [this](const wchar_t* host, const wchar_t* audio) {
    Item* personal = NewItem(900, L"PMI", 3);
    personal->SetPersonalMeeting(1);
    Item* tsp = NewItem(901, L"tsp", 2, kTen);
    tsp->SetThirdPartyAudio(1);
    tsp->SetHostId(host);
    tsp->SetThirdPartyAudioInfo(audio);
    return std::vector<Item*>{tsp, personal};
  };
  // Differs from the stored text, but the host is someone else, so the account's text must not be
  // overwritten.
  List(items(L"someone else", L"new"));  // not hosted by me
  EXPECT_EQ(AudioText(), Jvt::CStringW(L"old"));
  List(items(L"me", L"old"));
  EXPECT_EQ(AudioText(), Jvt::CStringW(L"old"));
  List(items(L"me", L"new"));
  EXPECT_EQ(AudioText(), Jvt::CStringW(L"new"));
  EXPECT_EQ(Numbers(), (std::vector<int64_t>{900, 901}));
  EXPECT_EQ(mgr_->pmiNumber(), 900);
}

TEST_F(MeetingMgrTest, RemoveByNumberAndThePersonalMeetingRoutines) {
  Item* a = NewItem(100);
  Item* pmiUser = NewItem(200);
  pmiUser->SetUsePMI(1);
  pmiUser->SetOriginalMeetingNumber(100);
  Item* pmiUser2 = NewItem(300);
  pmiUser2->SetUsePMI(1);
  pmiUser2->SetOriginalMeetingNumber(900);
  Item* b = NewItem(400, L"b", 2, kTen);
  // Two of the items carry 100, one as its own number and one as the original number behind its
  // PMI use. After the removal neither pointer may be used again.
  List({a, pmiUser, pmiUser2, b});
  mgr_->RemoveByNumber(300);  // its own number does not remove a PMI item
  EXPECT_EQ(mgr_->GetMeetingCount(), 4);
  mgr_->RemoveByNumber(100);  // by number and by original number
  EXPECT_EQ(Numbers(), (std::vector<int64_t>{300, 400}));

  // The item is found by its own number, and the meeting ID is rewritten together with the number.
  // Were the ID left at the old text, lookups by ID and by number would disagree.
  mgr_->RenumberPersonalMeetingItems(300, 301);
  EXPECT_EQ(pmiUser2->GetMeetingNumber(), 301);
  EXPECT_EQ(pmiUser2->GetMeetingID(), Jvt::CStringW(L"301"));
  mgr_->RenumberPersonalMeetingItems(400, 401);  // not a PMI item
  EXPECT_EQ(b->GetMeetingNumber(), 400);

  SignIn(L"me");
  Item* mine = NewItem(900, L"My personal room", 2, kTen);
  mine->SetHostId(L"me");
  mine->SetUsePMI(1);
  mine->SetOriginalMeetingNumber(900);
  mine->SetExtendedInfoText("{\"a\":\"b\"}");
  // The manager lists a copy of its own and leaves mine with the test. The copy goes to the end
  // without sorting: a refresh would put a recurring item ahead of the one-time 400.
  mgr_->KeepPersonalMeetingItem(mine);
  // No personal meeting number was known: nothing removed, the copy added.
  ASSERT_EQ(Numbers(), (std::vector<int64_t>{301, 400, 900}));
  EXPECT_EQ(mgr_->pmiNumber(), 900);
  // Now the old copy goes, and with it the item that uses the number as its original.
  mgr_->KeepPersonalMeetingItem(mine);
  ASSERT_EQ(Numbers(), (std::vector<int64_t>{400, 900}));
  Item* copy = mgr_->GetMeetingByNumber(900);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, mine);
  // The copy stands for the room itself, not for a meeting that uses it. The PMI flag, the
  // original number and the extended information are dropped, the type goes from 2 to 3, and the
  // topic stays.
  EXPECT_EQ(copy->IsUsePMI(), 0);
  EXPECT_EQ(copy->GetOriginalMeetingNumber(), 0);
  EXPECT_EQ(copy->IsPersonalMeetingCopy(), 1);
  EXPECT_EQ(copy->GetMeetingType(), 3);
  EXPECT_TRUE(copy->GetExtendedInfoText().IsEmpty());
  EXPECT_EQ(copy->GetTopic(), Jvt::CStringW(L"My personal room"));
  EXPECT_EQ(mgr_->pmiNumber(), 900);
  // A meeting hosted by someone else is not the user's personal room, so the list keeps its two
  // items.
  mine->SetHostId(L"someone");
  mgr_->KeepPersonalMeetingItem(mine);
  EXPECT_EQ(mgr_->GetMeetingCount(), 2);

  Account()->SetOtherTeleConfInfo(L"same");
  mine->SetHostId(L"me");
  mine->SetThirdPartyAudio(1);
  mine->SetThirdPartyAudioInfo(L"other");
  mgr_->CopyPersonalMeetingText(mine);
  EXPECT_EQ(AudioText(), Jvt::CStringW(L"other"));
  mine->Release();
}

// Records the calendar plug-in replies.
class PluginReplyApp final : public TestApp {
 public:
  using TestApp::TestApp;
  int SendActionToCalendarPlugin(int32_t action, const Jvt::CStringW& text,
                                 const Jvt::CStringW& window) override {
    // Kept as action, text and window joined by bars, so that one comparison covers all three
    // arguments.
    replies.push_back(std::to_string(action) + "|" + W(text) + "|" + W(window));
    return 1;
  }
  int GetMeetingDetail(const Jvt::CStringW& key, int32_t flag, Jvt::CStringW* requestId,
                       const Jvt::CStringW& source, const Jvt::CStringW& extra) override {
    details.push_back(W(key) + "|" + std::to_string(flag) + "|" + W(source) + "|" + W(extra));
    // The request id is optional for the caller, hence the null check.
    if (requestId != nullptr) *requestId = L"req-" + key;
    return 1;
  }
  std::vector<std::string> replies;
  std::vector<std::string> details;
};

TEST_F(MeetingMgrTest, MeetingDetailRequestsAndTheExchangeHelpersWiring) {
  // The fixture's application is taken down in the same order as in TearDown before a second one
  // is built. From here on mgr_ points at a destroyed manager, so the test works with the local
  // mgr.
  mgr_->ClearList();
  app_->m_KVWebService = nullptr;
  app_.reset();
  PluginReplyApp app(&meetingFactory_);
  CQMPTMeetingMgr* mgr = app.m_meetingMgr;
  // The two requests differ in the flag alone, 0 and 1. The number is passed on as text, and
  // source and extra stay empty.
  mgr->RequestMeetingDetail(77);
  mgr->RequestMeetingDetailAlt(78);
  EXPECT_EQ(app.details, (std::vector<std::string>{"77|0||", "78|1||"}));

  // Building the application may have made calls of its own, so the record is emptied to count
  // just those from ConnectHelper.
  ws_->script().ClearCalls();
  ASSERT_TRUE(mgr->HasHelper());
  mgr->ConnectHelper(ws_.get(), app.m_accountMgr);
  EXPECT_EQ(mgr->GetExchangeCalendarHelper()->GetWebServiceAPI(), ws_.get());
  EXPECT_EQ(mgr->GetExchangeCalendarHelper()->GetAccountManager(), app.m_accountMgr);
  EXPECT_EQ(WebServiceCalls(), std::vector<std::string>{"RegisterHelper28"});
  mgr->ConnectHelper(nullptr, app.m_accountMgr);  // no module: stored, nothing registered
  EXPECT_EQ(mgr->GetExchangeCalendarHelper()->GetWebServiceAPI(), nullptr);
  EXPECT_EQ(WebServiceCalls().size(), 1u);
}

TEST_F(MeetingMgrTest, PluginMeetingReply) {
  mgr_->ClearList();
  app_->m_KVWebService = nullptr;
  app_.reset();
  PluginReplyApp app(&meetingFactory_);
  app.m_KVWebService = ws_.get();
  CQMPTMeetingMgr* mgr = app.m_meetingMgr;
  // The semicolon in the topic is there because the reply uses semicolons between its fields. It
  // has to come out as a space, which gives "Plan  review" with two spaces; left in, it would
  // shift the fields after it.
  Item* item = NewItem(123456789, L"Plan; review", 3, kTen);
  item->SetDuration(45);
  item->SetPassword(L"pw");
  item->SetJoinBeforeHost(1);
  item->SetParticipantsVideoOff(1);
  item->SetTelephoneAudioOff(1);
  KV_webservice::MeetingJoinInfo join;
  join.joinUrl = L"https://example.test/j/123456789";
  item->SetJoinInfo(join);
  // Without an item the call answers 0 and sends nothing, not even an empty reply.
  EXPECT_EQ(mgr->ComposePluginMeetingReply(nullptr, 1), 0);
  EXPECT_TRUE(app.replies.empty());
  EXPECT_EQ(mgr->ComposePluginMeetingReply(item, 4), 1);
  ASSERT_EQ(app.replies.size(), 1u);
  Jvt::CStringW itemText;
  mgr->GetMeetingItemText(item, &itemText);
  ASSERT_FALSE(itemText.IsEmpty());
  // The meeting's JSON for the plug-in, in base64.
  std::string json;
  COrvaAccountManager* acct = PTApp_GetAccountManager();
  ASSERT_TRUE(CMeetingInfoSerializer::GetMeetingInfoInJson(
      item, acct != nullptr && acct->GetProfileListLCount() != 0, &json));
  EXPECT_NE(json.find("\"meetingKey\":\"123456789\""), std::string::npos);
  char* encoded = nullptr;
  ASSERT_NE(ws_->GetMain()->Base64Encode(Jvt::CStringA(json), &encoded), 0);
  // Copied into a string before the encoder's buffer is given back; the buffer must not be read
  // after FreeBuffer.
  const std::string base64(encoded);
  ws_->GetMain()->FreeBuffer(encoded);
  // The action comes first and the window, empty here, last. Between them the item's fields follow
  // in a fixed order: number, start, duration 45, password, flags, topic, link, then the base64
  // JSON and the item text. The empty place before the password is kept, as a reader counts by
  // position.
  EXPECT_EQ(app.replies[0], "4|123456789;1;" + std::to_string(kTen) +
                                ";45;;pw;1;1;0;1;0;Plan  review;https://example.test/j/123456789;" +
                                base64 + ";" + W(itemText) + "|");
  // The item text is the item's byte form, which the module reads back.
  std::string bytes;
  item->SaveToBytes(&bytes);
  item->Release();
}

TEST_F(MeetingMgrTest, LogoutClearsExactlyItsFields) {
  Item* personal = NewItem(900, L"PMI", 3);
  personal->SetPersonalMeeting(1);
  List({personal, NewItem(1)});
  mgr_->KeepText(L"kept");
  mgr_->SetSharingActive(1);
  FreeBusyListener listener;
  mgr_->SetFreeBusyListener(&listener);
  Calendars(false, true);
  SetCalendarEventsForTesting(mgr_->GetGoogleCalendarHelper(),
                              {Event(0, L"2019-05-01T09:00:00Z", L"2019-05-01T11:00:00Z")});
  // Forced, so that the cache holds (1, 1) and its reset by the logout can be seen. An event
  // without a number is enough to make the room busy.
  mgr_->NotifyFreeBusyIfChanged(1);
  int32_t s = 0, b = 0;
  mgr_->freeBusyCache(&s, &b);
  ASSERT_EQ(std::make_pair(s, b), std::make_pair(1, 1));
  Jvt::IQMMeetingHistoryData* store = Jvt::GetMeetingHistoryData();
  ASSERT_NE(store, nullptr);
  Jvt::MeetingHistoryItem* cloud = store->CreateItem();
  ASSERT_NE(store->SaveItem(cloud), 0);
  // The id is read while the item is at hand, since after the logout the manager no longer knows
  // the recording and the store entry has to be deleted by id.
  const int64_t cloudId = cloud->GetRecordId();
  SetCloudRecordingsForTesting(mgr_, {cloud});
  ASSERT_EQ(mgr_->GetRecordingById(cloudId), cloud);
  mgr_->HandleLogout();
  EXPECT_EQ(mgr_->GetRecordingById(cloudId), nullptr);
  // The logout forgets the recording but does not delete it from the store, so the test cleans it
  // up.
  store->DeleteHistoryItem(cloudId);
  EXPECT_EQ(mgr_->GetMeetingCount(), 0);
  EXPECT_EQ(mgr_->GetSharingActive(), 0);
  mgr_->freeBusyCache(&s, &b);
  EXPECT_EQ(std::make_pair(s, b), std::make_pair(0, 0));
  EXPECT_EQ(mgr_->historyRecordId(), 0);
  // What survives a logout.
  EXPECT_EQ(mgr_->pmiNumber(), 900);
  EXPECT_EQ(mgr_->keptText(), Jvt::CStringW(L"kept"));
  EXPECT_EQ(mgr_->chatLabel(0), Jvt::CStringW(L"(privately)"));
  EXPECT_EQ(mgr_->lastListTime(), kTen);
  mgr_->SetFreeBusyListener(nullptr);
}

// The history screen: the store's entries of the signed-in user and the cloud recordings,
// newest first; deleting and clearing reach the list at once.
TEST_F(MeetingMgrTest, HistoryListMergesLocalEntriesAndCloudRecordings) {
  Jvt::IQMMeetingHistoryData* store = Jvt::GetMeetingHistoryData();
  ASSERT_NE(store, nullptr);
  // With keep set, the caller holds on to the item, as a cloud recording needs the pointer later.
  // Otherwise the item is released after saving and the returned pointer must not be used; those
  // callers ignore it.
  auto save = [store](const wchar_t* topic, int64_t start, bool keep = false) {
    Jvt::MeetingHistoryItem* item = store->CreateItem();
    item->SetTopic(topic);
    item->SetStartTime(start);
    store->SaveItem(item);
    if (!keep) store->ReleaseItem(item);
    return item;
  };
  auto topics = [this] {
    std::vector<std::wstring> out;
    for (int32_t i = 0;; ++i) {
      // Relies on the list answering null just past its end; there is no count to stop the loop.
      auto* item = static_cast<Jvt::MeetingHistoryItem*>(mgr_->GetHistoryAt(i));
      if (item == nullptr) return out;
      out.push_back(item->GetTopic().str());
    }
  };
  // Cloud recordings are items of the store that are no entry of this user: one with an id
  // (saved for another user), one without.
  ASSERT_TRUE(store->ReloadForUser(L"history.cloud"));
  store->ClearHistory();
  // Saved while another user is loaded: the item gets an id but is no entry of the user loaded
  // next. cloudB is not saved at all and so has no id.
  Jvt::MeetingHistoryItem* cloudA = save(L"cloud a", kTen + 250, true);
  ASSERT_NE(cloudA->GetRecordId(), 0);
  Jvt::MeetingHistoryItem* cloudB = store->CreateItem();
  cloudB->SetTopic(L"cloud b");
  cloudB->SetStartTime(kTen + 100);
  ASSERT_TRUE(store->ReloadForUser(L"history.room"));
  store->ClearHistory();
  save(L"a", kTen + 100);
  save(L"b", kTen + 300);
  save(L"c", kTen + 200);
  // Before a load the store holds its entries in the order they were saved, so place 1 is "b", not
  // the second newest.
  const int64_t b = store->GetItemAt(1)->GetRecordId();

  // Without cloud recordings the store answers in the same order.
  EXPECT_EQ(mgr_->LoadMeetingHistory(), 3);
  EXPECT_EQ(topics(), (std::vector<std::wstring>{L"b", L"c", L"a"}));

  tqn::test::log_capture cap;
  // The null among the recordings is skipped, so 3 local entries and 2 recordings make 5. By start
  // the order is 300, 250, 200 and then two at 100.
  SetCloudRecordingsForTesting(mgr_, {cloudB, nullptr, cloudA});
  EXPECT_EQ(mgr_->LoadMeetingHistory(), 5);
  EXPECT_EQ(cap.count("INFO", "[CQMPTMeetingMgr::GetHistoryAtIndex] Local Count3, CMR count2"),
            1u);
  // Equal starts keep local entries before cloud recordings.
  EXPECT_EQ(topics(), (std::vector<std::wstring>{L"b", L"cloud a", L"c", L"a", L"cloud b"}));
  EXPECT_EQ(mgr_->GetHistoryAt(-1), nullptr);
  EXPECT_EQ(mgr_->GetRecordingById(cloudA->GetRecordId()), cloudA);
  // This lookup covers the cloud recordings alone; a local entry's id finds nothing.
  EXPECT_EQ(mgr_->GetRecordingById(b), nullptr);

  // Deleting: only this user's entries; the list follows at once.
  EXPECT_EQ(mgr_->DeleteHistory(b), 1);
  // The second delete finds no entry and answers 0. The recording's id also gives 0, although it
  // is on the screen, because it is no entry of this user.
  EXPECT_EQ(mgr_->DeleteHistory(b), 0);
  EXPECT_EQ(mgr_->DeleteHistory(cloudA->GetRecordId()), 0);
  EXPECT_EQ(topics(), (std::vector<std::wstring>{L"cloud a", L"c", L"a", L"cloud b"}));
  // Clears the user's local entries and leaves the cloud recordings, which ClearRecordings removes
  // further down.
  EXPECT_EQ(mgr_->HistoryOperation9(), 1);
  EXPECT_EQ(topics(), (std::vector<std::wstring>{L"cloud a", L"cloud b"}));
  EXPECT_EQ(mgr_->LoadMeetingHistory(), 2);
  mgr_->ClearRecordings();
  EXPECT_EQ(mgr_->LoadMeetingHistory(), 0);
  EXPECT_EQ(mgr_->GetHistoryAt(0), nullptr);

  // Without the store.
  save(L"d", kTen);
  // From here the getter gives null and each routine has to answer 0 or null instead of using it.
  // The local store pointer was fetched earlier and still works, so a real id can be passed to the
  // delete.
  outside::jvt::testing::set_null_getters(true);
  EXPECT_EQ(mgr_->LoadMeetingHistory(), 0);
  EXPECT_EQ(mgr_->GetHistoryAt(0), nullptr);
  EXPECT_EQ(mgr_->DeleteHistory(store->GetItemAt(0)->GetRecordId()), 0);
  EXPECT_EQ(mgr_->HistoryOperation9(), 0);
  outside::jvt::testing::set_null_getters(false);
  // The entry "d" was in the store all the time, so it shows up as soon as the getter works again.
  EXPECT_EQ(mgr_->LoadMeetingHistory(), 1);

  // The history is kept per user and outlives the fixture, so both test users are emptied and the
  // store is set back to the user with the empty name.
  store->ClearHistory();
  ASSERT_TRUE(store->ReloadForUser(L"history.cloud"));
  store->ClearHistory();
  ASSERT_TRUE(store->ReloadForUser(L""));
}

TEST_F(MeetingMgrTest, ConstructionAndTeardownAgainAndAgain) {
  for (int round = 0; round < 100; ++round) {
    // A manager of its own, beside the application's. Each round fills and empties its list, so a
    // fault in handing over or releasing items has a hundred chances to show.
    CQMPTMeetingMgr mgr;
    std::vector<Item*> items{NewItem(1, L"a", 2, kTen), NewItem(2, L"b", 3)};
    mgr.RefreshList(items.data(), 2);
    ASSERT_EQ(mgr.GetMeetingCount(), 2);
    mgr.ClearList();
  }
}

TEST_F(MeetingMgrTest, WithoutCalendarHelpersTheForwardingSlotsAnswerZero) {
  // The switch is on just while this one manager is constructed and goes off at once, so managers
  // built later get their helpers again.
  FailCalendarHelperCreationForTesting(true);
  CQMPTMeetingMgr mgr;
  FailCalendarHelperCreationForTesting(false);
  EXPECT_EQ(mgr.GetGoogleCalendarHelper(), nullptr);
  EXPECT_EQ(mgr.GetExchangeCalendarHelper(), nullptr);
  EXPECT_FALSE(mgr.HasHelper());
  // One entry goes in so that the getters can be seen to leave the caller's vector alone when they
  // answer 0; the size is checked after the Google one.
  std::vector<CalendarEventInfo> events{CalendarEventInfo()};
  const std::vector<Jvt::CStringW> none;
  EXPECT_EQ(mgr.ListGoogleCalendarEvents(), 0);
  EXPECT_EQ(mgr.GetGoogleCalendarState(), 0);
  EXPECT_EQ(mgr.CreateGoogleCalendarEvent(L"", 0, 0, L"", 0, L"", L"", none), 0);
  EXPECT_EQ(mgr.UpdateGoogleCalendarEvent(L"", L"", 0, 0, L""), 0);
  EXPECT_EQ(mgr.DeleteGoogleCalendarEvent(L"", 0), 0);
  EXPECT_EQ(mgr.PatchGoogleCalendarEvent(L"", L"", L"", L""), 0);
  EXPECT_EQ(mgr.PatchGoogleCalendarLocalEvents(L"", L"", L""), 0);
  EXPECT_EQ(mgr.PatchGoogleCalendarEvents(L"", events), 0);
  EXPECT_EQ(mgr.GetGoogleCalendarEvents(&events), 0);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(mgr.GetOutlookCalendarEvents(&events), 0);
  EXPECT_EQ(mgr.ListOutlookCalendarEvents(), 0);
  EXPECT_EQ(mgr.CreateOutlookCalendarEvent(L"", Jvt::Time(), Jvt::Time(), L"", 0, 0, L"", none), 0);
  EXPECT_EQ(mgr.DeleteOutlookCalendarEvent(L"", L"", 0), 0);
  EXPECT_EQ(mgr.UpdateEWSOutlookCalendarEvent(L"", L"", L"", L""), 0);
  EXPECT_EQ(mgr.UpdateEWSOutlookCalendarLocalEvent(L"", L"", L"", L""), 0);
  EXPECT_EQ(mgr.UpdateEWSOutlookCalendarEvents(events), 0);
  // Neither call has a result to check. They have to run through without touching the absent
  // helpers.
  mgr.ResetCalendarHelpers();
  mgr.HandleLogout();
  int32_t state = 3, busy = 1;
  // The account reports an Exchange calendar, yet there is no helper to ask for events. The call
  // still answers 1, keeps the caller's state 3 and sets busy from 1 to 0, as if no event were
  // running.
  Calendars(true, false);
  EXPECT_EQ(mgr.GetRoomCalendarStatus(&state, &busy), 1);
  EXPECT_EQ(std::make_pair(state, busy), std::make_pair(3, 0));
}

}  // namespace
}  // namespace ptapp_test
