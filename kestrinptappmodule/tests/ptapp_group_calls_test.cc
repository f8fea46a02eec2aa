// Group calls, calls to address-book contacts, meetings from a chat and from the web, and
// invitations into the running meeting: what each start hands the conference-instance manager,
// what waits for a sign-in or an update, what each invitation carries and the result document
// the meeting process receives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "kestrinptappmodule/xmpp/TQNIMItems.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/meeting_item.h"

namespace ptapp_test {
namespace {

// SetUp and TearDown both strip kStoreKeys out of this store, so that a value one test leaves
// behind cannot steer the start of the next.
Jvt::IOrvaAppPropData* Props() { return Jvt::GetOrvaAppPropData(); }
// A test whose calls write a further key under "OrvaChat" has to add the key here, otherwise the
// clean-up misses it.
const wchar_t* kStoreKeys[] = {L"com.orva.client.launchAction", L"com.orva.client.loginAction",
                               L"from", L"launchtype"};

// A social-roster buddy the user interface hands over.
class Buddy final : public CTQNBuddyItem {
 public:
  Buddy(const wchar_t* jid_, const wchar_t* name, const wchar_t* picture = L"") {
    jid = jid_;
    screenName = name;
    avatarPath = picture;
  }
};

// A buddy the messenger knows, with its picture as a URL or as a local path. Filling just one of
// the two shows which was taken: Mia's record ends up with her URL, Max, who has no URL, with his
// path.
class MessengerBuddy final : public ns_orva_messager::COrvaBuddy {
 public:
  Jvt::CStringW GetDisplayName() const override { return name; }
  const Jvt::CStringW& GetPictureUrl() const override { return url; }
  Jvt::CStringW GetLocalAvatarPath() override { return path; }
  Jvt::CStringW name, url, path;
};

// Writes both counters into one list so that their order can be checked too. First counts go in as
// they are, second counts as -100 - n: a second count of 0 becomes -100 and a second count of 1
// becomes -101, so the sign tells them apart as long as the counts are not negative.
class CountingMetrics final : public ns_orva_messager::MetricsCacheBroker {
 public:
  explicit CountingMetrics(std::vector<int64_t>* counts) : counts_(counts) {}
  void AddFirstCount(int64_t n) override { counts_->push_back(n); }
  void AddSecondCount(int64_t n) override { counts_->push_back(-100 - n); }

 private:
  // Not owned. The vector lives in the test body and is gone by TearDown, so nothing may be
  // counted after the body returns.
  std::vector<int64_t>* counts_;
};

// The application object with the sign-in, the messenger's readiness and its directory
// contacts chosen by the test.
class GroupApp : public TestApp {
 public:
  using TestApp::TestApp;
  // Read afresh on each call, so a test can sign the user in or out halfway through by setting
  // webLogin.
  int IsOrvaWebServiceLogin() override { return webLogin; }
  int IsMessengerReady() override { return messengerReady; }
  // Names CKVPTApp explicitly, so the application's own handling runs whatever TestApp does for
  // this method.
  int HandleUrlAction(const Jvt::CStringW& url, int source, int* kind) override {
    return CKVPTApp::HandleUrlAction(url, source, kind);
  }
  // Signed in and messenger ready are the defaults; a test states just what differs.
  int webLogin = 1;
  int messengerReady = 1;
};

class GroupCallTest : public PTAppTest {
 protected:
  // The base class comes first because the application is built on its factory_ and ws_. The
  // stored keys are removed before the constructor runs, so it cannot pick up an old value.
  void SetUp() override {
    PTAppTest::SetUp();
    for (const wchar_t* k : kStoreKeys) Props()->RemoveValue(k, L"OrvaChat");
    app_ = std::make_unique<GroupApp>(&factory_);
    app_->m_KVWebService = ws_.get();
    app_->SetPTAppSink(&sink_);
    // Starts succeed unless a test sets this to 0, usually together with confFailReason, which
    // decides the answer of the failed start.
    A().confStartOk = 1;
  }
  // Order matters here. The application lets go of the web service before it is destroyed, and the
  // meeting item is released through ws_ after the application is gone but before the base class
  // takes its own state down.
  void TearDown() override {
    MessengerBuddies().clear();
    MessengerContacts().clear();
    for (const wchar_t* k : kStoreKeys) Props()->RemoveValue(k, L"OrvaChat");
    app_->m_KVWebService = nullptr;
    app_.reset();
    if (item_ != nullptr) ws_->GetMeeting()->ReleaseMeetingItem(item_);
    PTAppTest::TearDown();
  }
  // Keeps the entries that start with the prefix and cuts it off; rfind at position 0 is a
  // starts-with test. The prefix should include the space after the operation's name, or each
  // result begins with that space.
  std::vector<std::string> Details(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& d : A().detail) {
      if (d.rfind(prefix, 0) == 0) out.push_back(d.substr(prefix.size()));
    }
    return out;
  }
  // A meeting in progress (join state 2) with its item, number and id.
  void RunMeeting(uint64_t number, const wchar_t* id) {
    item_ = ws_->GetMeeting()->CreateMeetingItem(nullptr, 0);
    // A failed ASSERT leaves this helper alone; the test that called it carries on, so its later
    // failures may be mere consequences of this one.
    ASSERT_NE(item_, nullptr);
    item_->SetMeetingID(id);
    item_->SetMeetingNumber(static_cast<int64_t>(number));
    // This value comes back as the fifth field of each expected invitation, for example
    // "900|mid|6,0|mt|77|", which shows that the option was read from the running meeting.
    item_->SetMeetingOption(77);
    // The conference double keeps its own copy of the item, number and id. They have to agree with
    // the item filled above, since the code under test may read either.
    A().confActiveItem = item_;
    A().confActiveNumber = number;
    A().confActiveId = id;
    A().confJoinStates[0] = 2;
  }

  std::unique_ptr<GroupApp> app_;
  RecordingSink sink_;
  // Null until RunMeeting creates the item; TearDown then releases it. A second RunMeeting in one
  // test would overwrite the pointer and lose the first item.
  KV_webservice::IMeetingItem* item_ = nullptr;
};

// ---- group calls ----

TEST_F(GroupCallTest, SignedOutRefusesButANumberedStartWaitsForTheSignIn) {
  app_->webLogin = 0;
  Buddy ann(L"ann@x.test", L"Ann");
  EXPECT_EQ(app_->StartGroupVideoCall({&ann}, {}, Jvt::CStringW(L"c"), 1), 5);
  EXPECT_EQ(app_->CallABContact(1, {L"5550100"}, Jvt::CStringW(L"Ann"), Jvt::CStringW()), 5);
  // Only a positive number can wait for the sign-in: 0 and -7 are refused with 5 just like a start
  // without a number, while 9001 below is kept and answered 0.
  for (int64_t number : {int64_t{0}, int64_t{-7}}) {
    EXPECT_EQ(app_->StartGroupVideoCall_ID({}, {}, Jvt::CStringW(L"c"), number, 3), 5);
  }
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_EQ(app_->StartGroupVideoCall_ID({}, {}, Jvt::CStringW(L"c"), 9001, 2), 0);
  EXPECT_EQ(app_->m_webStartMeetingNumber, 9001);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEventData(12,0,null)"});
  EXPECT_TRUE(A().confRequests.empty());
  // The user signs in: the web start takes the number up once.
  app_->webLogin = 1;
  ASSERT_EQ(app_->NeedDoWebStart(), 1);
  EXPECT_EQ(app_->DoWebStart(), 0);
  // The kept start remembers the number alone. The type 2 and caption "c" passed above do not
  // reappear: the request carries type 3 and the double's template text as its caption.
  EXPECT_EQ(A().confRequests, std::vector<std::string>{
                                  "start option=6 number=9001 type=3 extra=0 "
                                  "caption=fake message template"});
  // Taking the number resets it to 0, which is why NeedDoWebStart then says no and the meeting is
  // not started twice.
  EXPECT_EQ(app_->m_webStartMeetingNumber, 0);
  EXPECT_EQ(app_->NeedDoWebStart(), 0);
}

// Both the source and the launch type have to match. "groupShare" from either Outlook plug-in
// gives option 10 and type 4; the Mac plug-in with plain "share", or "groupShare" from a web page,
// falls back to option 6 and type 3.
TEST_F(GroupCallTest, WebStartAfterTheSignInTakesTheCallTypeOfItsSource) {
  const struct {
    const wchar_t* from;
    const wchar_t* type;
    const char* start;
  } cases[] = {{L"winOutlookPlugin", L"groupShare", "start option=10 number=0 type=4"},
               {L"macOutlookPlugin", L"groupShare", "start option=10 number=0 type=4"},
               {L"macOutlookPlugin", L"share", "start option=6 number=0 type=3"},
               {L"webPage", L"groupShare", "start option=6 number=0 type=3"}};
  for (const auto& c : cases) {
    // All rows share one application object, so the requests of the row before are cleared and the
    // sign-in is taken away again before the next record is handed in.
    A().confRequests.clear();
    app_->webLogin = 0;
    KV_webservice::PTJoinParam record;
    record.actionType = 1;
    record.text2 = c.from;
    record.text3 = c.type;
    app_->RunParsedUrlAction(record, nullptr, nullptr, nullptr);
    app_->HandleWebStartAction(3);  // nobody signed in: kept for after the sign-in
    app_->webLogin = 1;
    ASSERT_EQ(app_->NeedDoWebStart(), 1);
    EXPECT_EQ(app_->DoWebStart(), 0);
    // Fatal on purpose: the next check indexes element 0, which must exist.
    ASSERT_EQ(A().confRequests.size(), 1u);
    EXPECT_EQ(A().confRequests[0], std::string(c.start) + " extra=0 caption=fake message template")
        << W(c.from) << "," << W(c.type);
  }
}

TEST_F(GroupCallTest, GroupCallSkipsNullBuddiesAndJoinsTheAddresses) {
  Buddy ann(L"ann@x.test", L"Ann", L"https://p.test/a.png"), bob(L"bob@x.test", L"Bob");
  EXPECT_EQ(app_->StartGroupVideoCall({&ann, nullptr, &bob}, {L"e1@x.test", L"e2@x.test"},
                                      Jvt::CStringW(L"Topic"), 0),
            0);
  // An invitee reads name|JID|picture|phone number. The null between Ann and Bob leaves no gap,
  // and their order is kept. Type 0 goes out as option 3 here, while other tests show type 1 as 7
  // and type 2 as 11.
  EXPECT_EQ(A().confRequests, std::vector<std::string>{
                                  "start option=3 number=0 type=0 extra=0 caption=Topic "
                                  "invitee=Ann|ann@x.test|https://p.test/a.png| "
                                  "invitee=Bob|bob@x.test||"});
  // The addresses travel in the start parameters, not in the request, and are joined without a
  // trailing ";", unlike the text for the installer.
  EXPECT_EQ(A().confStartParams,
            std::vector<std::string>{"kind=0 emails=e1@x.test;e2@x.test session="});
}

// While an update is required the installer takes the people: null buddies are left out, and
// every address (a single one too) is followed by ";".
TEST_F(GroupCallTest, UpdateRequiredHandsThePeopleToTheInstaller) {
  app_->m_webNotifyClientNeedForceUpdate = 1;
  Buddy ann(L"ann@x.test", L"Ann"), bob(L"bob@x.test", L"Bob");
  // The double's answer decides the result: an installer that launches makes the start answer 0,
  // one that does not makes it answer 8.
  A().forceUpdateLaunchesInstaller = true;
  EXPECT_EQ(app_->StartGroupVideoCall({nullptr, &ann, nullptr, &bob}, {L"e1@x.test"},
                                      Jvt::CStringW(L"T"), 1),
            0);
  EXPECT_EQ(app_->StartGroupVideoCall_ID({L"j1@x.test", L"j2@x.test"},
                                         {L"e1@x.test", L"e2@x.test"}, Jvt::CStringW(L"U"), 5, 1),
            0);
  A().forceUpdateLaunchesInstaller = false;
  EXPECT_EQ(app_->StartGroupVideoCall({}, {}, Jvt::CStringW(), 1), 8);
  // Fields are JIDs|addresses|topic|0. The third entry shows that the installer was asked even in
  // the case that answered 8, and the meeting number 5 of the second start does not appear in its
  // text.
  EXPECT_EQ(Details("COrvaForceUpdateHelper::LaunchInstaller4PTJoin "),
            (std::vector<std::string>{"ann@x.test,bob@x.test|e1@x.test;|T|0",
                                      "j1@x.test,j2@x.test|e1@x.test;e2@x.test;|U|0",
                                      "|||0"}));
  // An update in the way stops the start before the conference side is reached, whether or not the
  // installer launched.
  EXPECT_TRUE(A().confRequests.empty());
}

// The first JID chooses the one source every JID is resolved through.
TEST_F(GroupCallTest, NumberedGroupCallResolvesEveryJidThroughTheFirstOnesSource) {
  MessengerBuddy m1, m2;
  m1.name = L"Mia";
  m1.url = L"https://p.test/mia.png";
  m2.name = L"Max";
  m2.path = L"/pics/max.png";
  MessengerBuddies()[L"mia@x.test"] = &m1;
  MessengerBuddies()[L"max@x.test"] = &m2;
  // Mia is in both sources under different names, so the name in the request tells which source
  // was used.
  A().roster.push_back({L"rob@x.test", L"Rob", L"https://p.test/rob.png"});
  A().roster.push_back({L"mia@x.test", L"Mia in roster", L""});
  // Mia is a messenger buddy, so all three are looked up there: Max is found, while Rob, known to
  // the roster alone, is dropped without an error.
  EXPECT_EQ(app_->StartGroupVideoCall_ID({L"mia@x.test", L"rob@x.test", L"max@x.test"}, {},
                                         Jvt::CStringW(L"A"), 42, 1),
            0);
  // Rob is no messenger buddy, so the roster is used throughout: Max and the unknown JID drop out,
  // and Mia appears as "Mia in roster".
  EXPECT_EQ(app_->StartGroupVideoCall_ID({L"rob@x.test", L"max@x.test", L"mia@x.test",
                                          L"nobody@x.test"},
                                         {L"e@x.test"}, Jvt::CStringW(L"B"), 0, 2),
            0);
  EXPECT_EQ(A().confRequests,
            (std::vector<std::string>{
                "start option=7 number=42 type=1 extra=0 caption=A "
                "invitee=Mia|mia@x.test|https://p.test/mia.png| "
                "invitee=Max|max@x.test|/pics/max.png|",
                "start option=11 number=0 type=2 extra=0 caption=B "
                "invitee=Rob|rob@x.test|https://p.test/rob.png| "
                "invitee=Mia in roster|mia@x.test||"}));
}

// A failed start frees its record (ASan) and answers the start tail.
TEST_F(GroupCallTest, FailedStartsAnswerTheStartTail) {
  A().confStartOk = 0;
  // Reason 4 turns into the answer 14, reason 2 further down into 7, and the kind of start makes
  // no difference.
  A().confFailReason = 4;
  A().roster.push_back({L"rob@x.test", L"Rob", L""});
  Buddy ann(L"ann@x.test", L"Ann");
  EXPECT_EQ(app_->StartGroupVideoCall({&ann}, {L"e@x.test"}, Jvt::CStringW(), 1), 14);
  EXPECT_EQ(app_->StartGroupVideoCall_ID({L"rob@x.test"}, {}, Jvt::CStringW(), 0, 1), 14);
  A().confFailReason = 2;
  EXPECT_EQ(app_->CallABContact(1, {L"1"}, Jvt::CStringW(L"A"), Jvt::CStringW()), 7);
  EXPECT_EQ(app_->MM_StartOrvaMeeting(0, Jvt::CStringW(L"s@x.test"), Jvt::CStringW(),
                                      Jvt::CStringW(), Jvt::CStringW(), 0, 1),
            7);
  // All four starts got as far as the conference side, so the answers come from its refusal and
  // not from an earlier check.
  EXPECT_EQ(A().confRequests.size(), 4u);
}

// Contact types 0, 1, 2 and 7 give kind 1, and 3 to 6 give kind 0. Type 0 sits with the first
// group, so the split is not a plain range.
TEST_F(GroupCallTest, CallToAContactSetsItsKindAndJoinsTheRunningMeeting) {
  const struct {
    int type;
    int kind;
  } cases[] = {{1, 1}, {2, 1}, {7, 1}, {0, 1}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
  for (const auto& c : cases) {
    A().confStartParams.clear();
    EXPECT_EQ(app_->CallABContact(c.type, {L"5550100"}, Jvt::CStringW(L"Ann"),
                                  Jvt::CStringW(L"cap")),
              0);
    ASSERT_EQ(A().confStartParams.size(), 1u);
    EXPECT_EQ(A().confStartParams[0], "kind=" + std::to_string(c.kind) + " emails= session=")
        << c.type;
  }
  A().confRequests.clear();
  // With a meeting running, the call carries that meeting's number instead of 0, and each phone
  // number becomes an invitee of its own under the same name.
  A().confActiveNumber = 8675309;
  EXPECT_EQ(app_->CallABContact(0, {L"5550100", L"5550199"}, Jvt::CStringW(L"Ann"),
                                Jvt::CStringW(L"cap")),
            0);
  EXPECT_EQ(A().confRequests, std::vector<std::string>{
                                  "start option=3 number=8675309 type=0 extra=0 caption=cap "
                                  "invitee=Ann|||5550100 invitee=Ann|||5550199"});
}

// The first argument separates a chat with one person (0, kind 2) from a group chat (1, kind 3);
// the last one is the call type. The chat's JID serves both as invitee and as session, so an empty
// one is refused with 6 and leaves no request.
TEST_F(GroupCallTest, MeetingFromAChatCarriesItsSession) {
  EXPECT_EQ(app_->MM_StartOrvaMeeting(0, Jvt::CStringW(L"peer@x.test"), Jvt::CStringW(L"Pat"),
                                      Jvt::CStringW(L"p.png"), Jvt::CStringW(L"555"), 0, 1),
            0);
  EXPECT_EQ(app_->MM_StartOrvaMeeting(1, Jvt::CStringW(L"grp@conf.x.test"),
                                      Jvt::CStringW(L"Team"), Jvt::CStringW(), Jvt::CStringW(),
                                      31337, 0),
            0);
  EXPECT_EQ(app_->MM_StartOrvaMeeting(1, Jvt::CStringW(), Jvt::CStringW(L"Team"),
                                      Jvt::CStringW(), Jvt::CStringW(), 0, 1),
            6);
  EXPECT_EQ(A().confRequests,
            (std::vector<std::string>{
                "start option=7 number=0 type=1 extra=0 caption= invitee=Pat|peer@x.test|p.png|555",
                "start option=3 number=31337 type=0 extra=0 caption= "
                "invitee=Team|grp@conf.x.test||"}));
  EXPECT_EQ(A().confStartParams,
            (std::vector<std::string>{"kind=2 emails= session=peer@x.test",
                                      "kind=3 emails= session=grp@conf.x.test"}));
}

TEST_F(GroupCallTest, WebGroupCallReportsWhatStoppedIt) {
  Jvt::UserAccountRecord account;
  account.userId = L"u-9";
  EXPECT_EQ(app_->StartGroupVideoCallFromWeb({L"a@x.test"}, {L"e@x.test"}, Jvt::CStringW(L"W"),
                                             0, &account),
            1);
  EXPECT_EQ(A().confRequests, std::vector<std::string>{
                                  "start option=3 number=0 type=0 extra=account:u-9 caption=W "
                                  "invitee=|a@x.test||"});
  A().confStartOk = 0;
  // An update is needed and its handler takes nothing: the user interface is told.
  app_->m_webNotifyClientNeedForceUpdate = 1;
  // The same reason 4 is used with and without the update flag. With the flag the event is 14,
  // without it 33, so the update takes precedence over the reason.
  A().confFailReason = 4;
  EXPECT_EQ(app_->StartGroupVideoCallFromWeb({}, {}, Jvt::CStringW(), 3, nullptr), 0);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEventData(14,0,null)"});
  // A preloading process refused it: reported as such; other reasons only fail.
  app_->m_webNotifyClientNeedForceUpdate = 0;
  sink_.calls.clear();
  EXPECT_EQ(app_->StartGroupVideoCallFromWeb({}, {}, Jvt::CStringW(), 3, nullptr), 0);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(33,0)"});
  sink_.calls.clear();
  A().confFailReason = 2;
  EXPECT_EQ(app_->StartGroupVideoCallFromWeb({}, {}, Jvt::CStringW(), 3, nullptr), 0);
  EXPECT_TRUE(sink_.calls.empty());
  // Without a user interface nothing is reported.
  app_->SetPTAppSink(nullptr);
  // The update flag is set again so that there would be something to report; sink_ stays in scope
  // to show that it no longer hears anything.
  app_->m_webNotifyClientNeedForceUpdate = 1;
  EXPECT_EQ(app_->StartGroupVideoCallFromWeb({}, {}, Jvt::CStringW(), 3, nullptr), 0);
  EXPECT_TRUE(sink_.calls.empty());
}

// ---- invitations into the running meeting ----

TEST_F(GroupCallTest, NoInvitationWhileTheMeetingIsBeingJoined) {
  RunMeeting(123, L"mid");
  // Has to follow RunMeeting, which sets the state to 2.
  A().confJoinStates[0] = 1;
  Buddy ann(L"ann@x.test", L"Ann");
  // Puts Ann in the roster so that the JID overload could resolve her; the answer 6 then comes
  // from the join state and not from an unknown person.
  A().roster.push_back({L"ann@x.test", L"Ann", L""});
  // The vector type is spelled out to choose between the overload for buddies and the one for
  // JIDs.
  EXPECT_EQ(app_->InviteBuddiesToConf(std::vector<ITQNBuddyItem*>{&ann}, {}, Jvt::CStringW(), 0,
                                      Jvt::CStringW(L"t"), Jvt::CStringW()),
            6);
  EXPECT_EQ(app_->InviteBuddiesToConf(std::vector<Jvt::CStringW>{L"ann@x.test"}, {L"e@x.test"},
                                      Jvt::CStringW(), 0, Jvt::CStringW(L"t"), Jvt::CStringW()),
            6);
  EXPECT_EQ(app_->InviteABContacts({L"5550100"}, Jvt::CStringW(L"t")), 6);
  EXPECT_TRUE(A().invitationsSent.empty());
  EXPECT_TRUE(A().confCanBeP2PAsked.empty());
  EXPECT_TRUE(A().confFeedback.empty());
}

TEST_F(GroupCallTest, NothingToInviteOrNoModule) {
  RunMeeting(123, L"mid");
  EXPECT_EQ(app_->InviteBuddiesToConf(std::vector<ITQNBuddyItem*>{}, {}, Jvt::CStringW(), 0,
                                      Jvt::CStringW(), Jvt::CStringW()),
            1);
  EXPECT_EQ(app_->InviteBuddiesToConf(std::vector<Jvt::CStringW>{}, {}, Jvt::CStringW(), 0,
                                      Jvt::CStringW(), Jvt::CStringW()),
            1);
  // An empty contact list answers 6, whereas both buddy overloads answer 1 when they get neither
  // people nor addresses.
  EXPECT_EQ(app_->InviteABContacts({}, Jvt::CStringW()), 6);
  app_->m_KVWebService = nullptr;
  EXPECT_EQ(app_->InviteABContacts({L"1"}, Jvt::CStringW()), 1);
  EXPECT_EQ(app_->InviteBuddiesToConf(std::vector<Jvt::CStringW>{L"a"}, {}, Jvt::CStringW(), 0,
                                      Jvt::CStringW(), Jvt::CStringW()),
            1);
  app_->m_KVWebService = ws_.get();
  // Clears the double's pointer alone; item_ still holds the item, so TearDown releases it.
  A().confActiveItem = nullptr;  // no running meeting
  EXPECT_EQ(app_->InviteABContacts({L"1"}, Jvt::CStringW()), 1);
  EXPECT_TRUE(A().confFeedback.empty());
}

TEST_F(GroupCallTest, NullBuddiesOnlyStillSendAnEmptyFeedback) {
  RunMeeting(123, L"mid");
  EXPECT_EQ(app_->InviteBuddiesToConf(std::vector<ITQNBuddyItem*>{nullptr, nullptr}, {},
                                      Jvt::CStringW(), 0, Jvt::CStringW(), Jvt::CStringW()),
            0);
  // The null entries are counted in the question about a peer-to-peer meeting (2) although nobody
  // is invited.
  EXPECT_EQ(A().confCanBeP2PAsked, std::vector<std::string>{"mid|2"});
  EXPECT_EQ(A().confFeedback, std::vector<std::string>{""});
  EXPECT_TRUE(A().invitationsSent.empty());
}

// Every invitation carries the meeting's details; an empty password gives the meeting's own
// text, a given one is kept. One failure does not stop the others and shows in the document.
TEST_F(GroupCallTest, BuddyInvitationsCarryTheMeetingAndReportEachResult) {
  // 0x100000002 is 4294967298, just beyond 32 bits. If the upper half got lost on the way, the
  // invitations would show 2.
  RunMeeting(0x100000002, L"mid-7");
  A().confMeetingText = L"meeting-text";
  // Comes back as the 1 after the template text; tests that leave it alone expect a 0 there.
  A().confCanBeP2P = 1;
  // Pairs of sent and reason, used up in order by the real sends: Ann goes out, Bob fails with 9,
  // Cy goes out. The null buddy takes no answer.
  A().invitationAnswers = {{1, 0}, {0, 9}, {1, 0}};
  Buddy ann(L"ann@x.test", L"Ann & Co"), bob(L"bob@x.test", L"Bob"), cy(L"cy@x.test", L"Cy");
  EXPECT_EQ(app_->InviteBuddiesToConf(std::vector<ITQNBuddyItem*>{&ann, &bob, nullptr, &cy}, {},
                                      Jvt::CStringW(), 0, Jvt::CStringW(L"tmpl"),
                                      Jvt::CStringW()),
            0);
  const std::string meeting = "4294967298|mid-7|6,0|meeting-text|77||";
  EXPECT_EQ(A().invitationsSent,
            (std::vector<std::string>{meeting + "ann@x.test|tmpl|1|||0",
                                      meeting + "bob@x.test|tmpl|1|||0",
                                      meeting + "cy@x.test|tmpl|1|||0"}));
  EXPECT_EQ(A().confCanBeP2PAsked, std::vector<std::string>{"mid-7|4"});
  // Names are escaped for the document, "&" becoming "&amp;". The success and reason attributes
  // appear on failures alone, and the null buddy leaves no element.
  EXPECT_EQ(A().confFeedback,
            std::vector<std::string>{"<Invitation><FBIM><Buddy>Ann &amp; Co</Buddy>"
                                     "<Buddy success=\"0\" reason=\"9\">Bob</Buddy>"
                                     "<Buddy>Cy</Buddy></FBIM></Invitation>"});
  // A given password and meeting number are kept.
  A().invitationsSent.clear();
  EXPECT_EQ(app_->InviteBuddiesToConf(std::vector<ITQNBuddyItem*>{&ann}, {}, Jvt::CStringW(L"m2"),
                                      55, Jvt::CStringW(L"tmpl"), Jvt::CStringW(L"pw")),
            0);
  // Number, id and password are the caller's, but the option 77 still comes from the running
  // meeting.
  EXPECT_EQ(A().invitationsSent,
            std::vector<std::string>{"55|m2|6,0|pw|77||ann@x.test|tmpl|1|||0"});
}

TEST_F(GroupCallTest, JidsResolveThroughMessengerDirectoryAndRoster) {
  RunMeeting(900, L"mid");
  A().confMeetingText = L"mt";
  MessengerBuddy mia;
  mia.name = L"Mia";
  MessengerBuddies()[L"mia@x.test"] = &mia;
  A().roster.push_back({L"rob@x.test", L"Rob from roster", L""});
  MessengerContacts().push_back(L"dana@x.test");
  std::vector<int64_t> counts;
  app_->m_metricsCache = new CountingMetrics(&counts);
  // Two answers for three sends: once the list is used up the double reports success, which is why
  // dana counts as sent.
  A().invitationAnswers = {{1, 0}, {0, 5}};
  // Here each JID is resolved by itself, unlike in a numbered group call: mia by the messenger,
  // rob by the roster, dana as a directory contact. The ghost is found nowhere and gets neither an
  // invitation nor an element in the document.
  EXPECT_EQ(app_->InviteBuddiesToConf(std::vector<Jvt::CStringW>{L"mia@x.test", L"rob@x.test",
                                                                 L"ghost@x.test", L"dana@x.test"},
                                      {}, Jvt::CStringW(), 0, Jvt::CStringW(L"t"),
                                      Jvt::CStringW()),
            0);
  EXPECT_EQ(A().invitationsSent,
            (std::vector<std::string>{"900|mid|6,0|mt|77||mia@x.test|t|0|||0",
                                      "900|mid|6,0|mt|77||rob@x.test|t|0|||0",
                                      // a directory contact: its JID in the session field too
                                      "900|mid|6,0|mt|77||dana@x.test|t|0||dana@x.test|0"}));
  // Buddies plus addresses, unknown JIDs included.
  EXPECT_EQ(A().confCanBeP2PAsked, std::vector<std::string>{"mid|4"});
  EXPECT_EQ(A().confFeedback,
            std::vector<std::string>{"<Invitation><FBIM><Buddy>Mia</Buddy>"
                                     "<Buddy success=\"0\" reason=\"5\">Rob from roster</Buddy>"
                                     "<Buddy>dana@x.test</Buddy></FBIM></Invitation>"});
  // Only the invitations that went out are counted.
  EXPECT_EQ(counts, (std::vector<int64_t>{1, -100, 1, -100}));
}

TEST_F(GroupCallTest, RefusedEmailInvitationStillShowsItsAddresses) {
  RunMeeting(900, L"mid");
  app_->webLogin = 0;  // the e-mail request needs a web-service sign-in: error 3
  Buddy ann(L"ann@x.test", L"Ann");
  // Answers 0 despite the refused e-mail; the failure can be seen in the document alone.
  EXPECT_EQ(app_->InviteBuddiesToConf(std::vector<ITQNBuddyItem*>{&ann},
                                      {L"e1@x.test", L"e2@x.test"}, Jvt::CStringW(), 0,
                                      Jvt::CStringW(L"t"), Jvt::CStringW()),
            0);
  // All addresses share one request, so they share one element and one reason, in an Email section
  // apart from the buddies.
  EXPECT_EQ(A().confFeedback,
            std::vector<std::string>{"<Invitation><FBIM><Buddy>Ann</Buddy></FBIM><Email>"
                                     "<Buddy success=\"0\" reason=\"3\">e1@x.test;e2@x.test</Buddy>"
                                     "</Email></Invitation>"});
}

TEST_F(GroupCallTest, ContactInvitationsCarryTheAddress) {
  RunMeeting(901, L"mid-c");
  A().confMeetingText = L"mt";
  A().invitationAnswers = {{0, 2}};
  EXPECT_EQ(app_->InviteABContacts({L"+1 555 0100", L"pat@x.test"}, Jvt::CStringW(L"t")), 0);
  // The address goes into the field after the 0 flag, be it a phone number or an e-mail address,
  // and the JID field before the template stays empty.
  EXPECT_EQ(A().invitationsSent,
            (std::vector<std::string>{"901|mid-c|6,0|mt|77|||t|0|+1 555 0100||0",
                                      "901|mid-c|6,0|mt|77|||t|0|pat@x.test||0"}));
  EXPECT_EQ(A().confCanBeP2PAsked, std::vector<std::string>{"mid-c|2"});
  // Contacts have no separate name here, so the address itself is shown. The single scripted
  // answer fails the first one with 2, and the second still goes out.
  EXPECT_EQ(A().confFeedback,
            std::vector<std::string>{"<Invitation><FBIM><Buddy success=\"0\" reason=\"2\">"
                                     "+1 555 0100</Buddy><Buddy>pat@x.test</Buddy></FBIM>"
                                     "</Invitation>"});
}

}  // namespace
}  // namespace ptapp_test
