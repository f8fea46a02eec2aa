// What the messenger asks of the application object: the feature mask it announces, the day-old
// check of its token, the meeting source and busy state its presence shows, the account texts
// by place, the avatar download, the metrics request and the URL hand-off.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

// Answers by reference, so whatever a test writes here changes what the application object is told
// from then on, until it is written again.
KVPTAppDoubleAnswers& MessengerUtilA() { return KVPTAppDoubleAnswersForTesting(); }

// The messenger's answers about the web's switches.
class FeatureMessenger final : public WrapperDoubleMessenger {
 public:
  bool IsWebTPV2Enabled() override { return tpv2; }
  bool IsPersonalGroupEnabled() override { return groups; }
  bool tpv2 = false;
  bool groups = false;
};

// The meeting manager's calendar query, scripted and counted.
class CalendarMeetingMgr final : public CQMPTMeetingMgr {
 public:
  // Both outputs are filled even when answer is 0. That lets a row script a failed query that
  // still carries a source and a busy flag, and prove that the caller ignores them.
  int32_t GetRoomCalendarStatus(int32_t* state, int32_t* busy) override {
    ++asked;
    *state = source;
    *busy = busyFlag;
    return answer;
  }
  int asked = 0;
  // 1 is a query that worked and 0 one that failed.
  int32_t answer = 1;
  int32_t source = 0;
  int32_t busyFlag = 0;
};

// Keeps a plain pointer to each double it hands out, so a test can script the object after the
// application object has taken it. It never deletes them, so use the pointers only while the
// application object they were made for is alive.
class UtilFactory : public RecordingFactory {
 public:
  ns_orva_messager::COrvaMessenger* CreateMessenger() override {
    messenger = new FeatureMessenger;
    return messenger;
  }
  CQMPTMeetingMgr* CreateMeetingMgr() override {
    // Returns before meetingMgr is assigned, so that pointer still names the manager of an earlier
    // application object and must not be used after such a rebuild.
    if (noMeetingMgr) return nullptr;
    meetingMgr = new CalendarMeetingMgr;
    return meetingMgr;
  }
  FeatureMessenger* messenger = nullptr;
  CalendarMeetingMgr* meetingMgr = nullptr;
  bool noMeetingMgr = false;
};

class UtilApp : public TestApp {
 public:
  using TestApp::TestApp;
  // Joins text and window with a bar, so an empty window name shows as a trailing "|" in the
  // recorded entry.
  int SendMessageToLauncherSdk(const Jvt::CStringW& text, const Jvt::CStringW& window) override {
    launcher.push_back(W(text) + "|" + W(window));
    return 1;
  }
  std::vector<std::string> launcher;
};

class MessengerUtilTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    app_ = std::make_unique<UtilApp>(&util_factory_);
  }
  void TearDown() override {
    // The application object goes first, while the fixture's loop and web-service fake that it may
    // still reach are in place. This mirrors SetUp, where the fixture is ready before the object
    // is built.
    app_.reset();
    PTAppTest::TearDown();
  }
  // The messenger counts as ready once the account manager holds the JID and its token.
  void MessengerReady() { app_->m_accountMgr->SetMyJID(L"room@chat.example.test", L"xmpp-token"); }

  // Declared before app_ so that it is destroyed after it: the application object is constructed
  // with this factory's address.
  UtilFactory util_factory_;
  std::unique_ptr<UtilApp> app_;
};

// Each switch adds one bit to the base mask: TPV2 adds 0x2000 (351991 + 8192 = 360183) and
// personal groups add 0x20000 (351991 + 131072 = 483063). Both together give 351991 + 8192 +
// 131072 = 491255.
TEST_F(MessengerUtilTest, FeatureMaskFollowsTheWebsSwitches) {
  {
    tqn::test::log_capture cap;
    EXPECT_EQ(app_->MM_GetClientFeatures(), 351991);  // no messenger yet
    // Before the messenger is ready the base mask comes back without either switch line being
    // logged.
    EXPECT_EQ(cap.count("INFO", "MM_GetClientFeatures"), 0u);
  }
  MessengerReady();
  struct Case {
    bool tpv2, groups;
    int64_t mask;
    // The TPV2 line prints the mask after the first switch and the group line prints it after the
    // second. So with both on, the first ends in 360183 and the second in 491255; swapping the two
    // steps would fail here.
    const char* tpv2Line;
    const char* groupLine;
  } cases[] = {
      {false, false, 351991, "web doesn't enable TPV2.351991", "doesn't enable personal group.351991"},
      {true, false, 360183, "web enables TPV2.360183", "doesn't enable personal group.360183"},
      {false, true, 351991 + 0x20000, "web doesn't enable TPV2.351991", "enables personal group.483063"},
      {true, true, 491255, "web enables TPV2.360183", "web enables personal group.491255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mask));
    util_factory_.messenger->tpv2 = c.tpv2;
    util_factory_.messenger->groups = c.groups;
    tqn::test::log_capture cap;
    EXPECT_EQ(app_->MM_GetClientFeatures(), c.mask);
    EXPECT_EQ(cap.count("INFO", c.tpv2Line), 1u);
    EXPECT_EQ(cap.count("INFO", c.groupLine), 1u);
  }
}

TEST_F(MessengerUtilTest, TokenIsADayOldAfterFullyOneDay) {
  // Made before the token is stored, so that the token's time is taken from this clock and the
  // steps below count from it.
  plat::clock::fake_clock clock;
  // A missing time counts as not old, rather than as infinitely old.
  EXPECT_EQ(app_->MM_IsDayOldSince(), 0);  // no stored time
  app_->m_accountMgr->SetXmppToken(L"t");
  EXPECT_EQ(app_->MM_IsDayOldSince(), 0);
  // 1439 minutes is one minute short of a day. The next step of 60 seconds reaches exactly 24
  // hours, which already answers 1, so the limit itself is included.
  clock.advance_ms(1439ull * 60 * 1000);
  EXPECT_EQ(app_->MM_IsDayOldSince(), 0);
  clock.advance_ms(60 * 1000);
  EXPECT_EQ(app_->MM_IsDayOldSince(), 1);
  clock.advance_ms(5ull * 24 * 60 * 60 * 1000);
  EXPECT_EQ(app_->MM_IsDayOldSince(), 1);
}

TEST_F(MessengerUtilTest, MeetingSourceAndBusyState) {
  // SetUp has already built the application object, so the factory holds the manager that the
  // object uses.
  CalendarMeetingMgr* cal = util_factory_.meetingMgr;
  ASSERT_NE(cal, nullptr);
  // No case expects -1, so a call that forgets to write its output is noticed.
  int32_t source = -1;
  // A local share wins without asking the calendar.
  app_->m_localShareActive = 1;
  EXPECT_EQ(app_->MSG_GetMeetingSource(&source), 1);
  EXPECT_EQ(source, 4);
  EXPECT_EQ(cal->asked, 0);
  app_->m_localShareActive = 0;

  // The rows fix the order of precedence: sharing gives source 4, a meeting or a join gives 2,
  // then the calendar's own source is passed on, and a failed query gives 0. The return value is
  // separate from the source: calendar source 5 with busy 0 reports 5 and still answers not busy.
  struct Case {
    int32_t joinState, sharing, calAnswer, calSource, calBusy;
    int wantBusy;
    int32_t wantSource;
    int wantRoomBusy;   // MM_IsRoomBusy(0)
    int wantAsked;      // calendar queries by both calls
  } cases[] = {
      {2, 1, 1, 3, 0, 1, 4, 1, 0},  // in a meeting, sharing
      {1, 0, 1, 3, 0, 1, 2, 1, 0},  // joining
      {2, 0, 1, 3, 1, 1, 2, 1, 0},  // in a meeting, not sharing
      {0, 0, 1, 3, 1, 1, 3, 1, 2},  // the calendar's busy event
      {0, 0, 1, 5, 0, 0, 5, 0, 2},  // the calendar's free time
      {0, 0, 0, 5, 1, 0, 0, 0, 2},  // the query failed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.joinState) + "/" + std::to_string(c.calAnswer) + "/" +
                 std::to_string(c.calSource));
    MessengerUtilA().confJoinStates[0] = c.joinState;
    MessengerUtilA().confSharing = c.sharing;
    cal->answer = c.calAnswer;
    cal->source = c.calSource;
    cal->busyFlag = c.calBusy;
    cal->asked = 0;
    source = -1;
    EXPECT_EQ(app_->MSG_GetMeetingSource(&source), c.wantBusy);
    EXPECT_EQ(source, c.wantSource);
    EXPECT_EQ(app_->MM_IsRoomBusy(0), c.wantRoomBusy);
    // Two queries mean that each of the two calls above asked the calendar once. This stands
    // before the flagged call below, whose queries no row states.
    EXPECT_EQ(cal->asked, c.wantAsked);
    // With the flag set only a meeting makes the room busy.
    EXPECT_EQ(app_->MM_IsRoomBusy(1), c.joinState != 0 ? 1 : 0);
  }
  MessengerUtilA().confJoinStates[0] = 0;
  // Starts after the table, so the counts of 1 below cover just the two calls that follow.
  tqn::test::log_capture cap;
  cal->answer = 0;
  EXPECT_EQ(app_->MSG_GetMeetingSource(&source), 0);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::MSG_GetMeetingSource] failed, at last return false."), 1u);
  cal->answer = 1;
  cal->source = 3;
  cal->busyFlag = 1;
  EXPECT_EQ(app_->MSG_GetMeetingSource(&source), 1);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::MSG_GetMeetingSource] eventSource:3 busy:1"), 1u);
}

TEST_F(MessengerUtilTest, NoMeetingManagerMeansNotBusy) {
  app_.reset();
  // The manager is requested while the application object is being constructed, so the switch must
  // be set before the new object is made. Setting it on the object from SetUp would change
  // nothing.
  util_factory_.noMeetingMgr = true;
  app_ = std::make_unique<UtilApp>(&util_factory_);
  ASSERT_EQ(app_->m_meetingMgr, nullptr);
  int32_t source = -1;
  EXPECT_EQ(app_->MSG_GetMeetingSource(&source), 0);
  // The output is still written, to 0, when there is no manager to ask.
  EXPECT_EQ(source, 0);
  EXPECT_EQ(app_->MM_IsRoomBusy(0), 0);
  // The table test uses slot 0 and this one slot 1: a meeting in either slot makes the room busy,
  // and no meeting manager is needed for that.
  MessengerUtilA().confJoinStates[1] = 2;
  EXPECT_EQ(app_->MM_IsRoomBusy(0), 1);
  EXPECT_EQ(app_->MSG_GetMeetingSource(&source), 1);
  EXPECT_EQ(source, 2);
  MessengerUtilA().confJoinStates[1] = 0;
}

TEST_F(MessengerUtilTest, AccountTextsByPlace) {
  COrvaAccountManager* m = app_->m_accountMgr;
  m->SetChatToken(L"chat-token");
  m->SetMyJID(L"me@chat.example.test", L"xmpp-token");
  Jvt::CStringW out(L"old");
  // Place 1 reads the XMPP token, while 0 and 2 both read the chat token. The old content of out
  // is replaced each time.
  app_->MM_GetAccountText(&out, 1);
  EXPECT_EQ(W(out), "xmpp-token");
  app_->MM_GetAccountText(&out, 0);
  EXPECT_EQ(W(out), "chat-token");
  app_->MM_GetAccountText(&out, 2);
  EXPECT_EQ(W(out), "chat-token");
  app_->MM_GetABBuddyText(&out, 1);
  EXPECT_EQ(W(out), "me@chat.example.test");
  // The cast yields the address of the profile base inside the account manager, which may differ
  // from the address of m itself.
  EXPECT_EQ(app_->MM_GetAccountObject(), static_cast<ITQNPTUserProfile*>(m));

  // Each place reads its own text of the account manager.
  SaveActiveAccount(100, L"Room 4", L"room4@example.test", L"uid-4");
  AmendAccountProfile(m, [](KV_webservice::ProfileAmendment* a) {
    a->firstName.Set(L"Ada");
    a->lastName.Set(L"Lovel");
  });
  // Pairs a getter of the application object with the account manager's getter it must agree with,
  // so a new place needs just one more row.
  struct Place {
    void (CKVPTApp::*get)(Jvt::CStringW*);
    Jvt::CStringW (COrvaAccountManager::*want)();
    const char* name;
  } places[] = {
      {&CKVPTApp::MM_GetFirstName, &COrvaAccountManager::GetFirstName, "first"},
      {&CKVPTApp::MM_GetLastName, &COrvaAccountManager::GetLastName, "last"},
      {&CKVPTApp::MM_GetAccountName, &COrvaAccountManager::GetAccountName, "account"},
      {&CKVPTApp::MM_GetSmallPictureUrl, &COrvaAccountManager::GetSmallPictureUrl, "picture"},
      {&CKVPTApp::MM_GetVCardPath, &COrvaAccountManager::GetLocalPicturePath, "vcard"},
      {&CKVPTApp::MM_GetEmail, &COrvaAccountManager::GetEmail, "email"},
      {&CKVPTApp::MM_GetAccountId, &COrvaAccountManager::GetAccountId, "account id"},
      {&CKVPTApp::MM_GetUserId, &COrvaAccountManager::GetUserID, "user id"},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    // A getter that returns without writing leaves "stale" behind and fails the comparison.
    Jvt::CStringW got(L"stale");
    (app_.get()->*p.get)(&got);
    EXPECT_EQ(W(got), W((m->*p.want)()));
  }
  // The loop compares two getters with each other and would also pass if both gave an empty text.
  // These two checks pin the real values.
  Jvt::CStringW email;
  app_->MM_GetEmail(&email);
  EXPECT_EQ(W(email), "room4@example.test");
  Jvt::CStringW first;
  app_->MM_GetFirstName(&first);
  EXPECT_EQ(W(first), "Ada");
}

TEST_F(MessengerUtilTest, AvatarDownloadNeedsTheModule) {
  Jvt::CStringW id;
  EXPECT_EQ(app_->MM_DownloadAvatar(L"https://pic.example.test/a.png", L"a.png", 1, &id), 0);
  EXPECT_EQ(app_->MM_GetRequestEmitter(), nullptr);
  app_->m_KVWebService = ws_.get();
  EXPECT_NE(app_->MM_GetRequestEmitter(), nullptr);
  tqn::test::log_capture cap;
  app_->MM_DownloadAvatar(L"https://pic.example.test/a.png", L"a.png", 1, &id);
  std::vector<std::string> downloads;
  // The script records every kind of call the fake gets, so the downloads have to be picked out by
  // op.
  for (const auto& c : ws_->script().Calls()) {
    if (c.op == "DownloadFile") downloads.push_back(c.args);
  }
  ASSERT_EQ(downloads.size(), 1u);
  // The 30 bytes are 8 for the scheme with its slashes, 16 for the host and 6 for "/a.png".
  EXPECT_EQ(downloads[0], "url=<30 bytes> path=a.png");  // the fake keeps URLs by length
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::MM_DownloadAvatar] Start to download file, URL:"
                              "https://pic.example.test/a.png local path:a.png use cache:1"),
            1u);
  // The pointer was lent by the test, and ws_ belongs to the fixture. It is taken back so that the
  // application object ends without a module.
  app_->m_KVWebService = nullptr;
}

// The messenger's metrics broker sends through the utility: out through the web-service module
// with its request id, nothing without the module.
TEST_F(MessengerUtilTest, MetricsGoOutThroughTheModule) {
  // The module makes the metrics object and also gets it back below; the send does not use it up,
  // since the same object is released after being sent.
  KV_webservice::IMetricsData* data = ws_->CreateMetricsData();
  Jvt::CStringW id;
  EXPECT_FALSE(app_->MM_SendIMMetrics(data, &id));
  app_->m_KVWebService = ws_.get();
  EXPECT_TRUE(app_->MM_SendIMMetrics(data, &id));
  EXPECT_FALSE(id.IsEmpty());
  int sent = 0;
  for (const auto& c : ws_->script().Calls()) sent += c.op == "SendIMMetrics" ? 1 : 0;
  EXPECT_EQ(sent, 1);
  // Null data is refused even with the module present.
  EXPECT_FALSE(app_->MM_SendIMMetrics(nullptr, &id));
  ws_->ReleaseMetricsData(data);
  app_->m_KVWebService = nullptr;
}

// The messenger's signing of my device certificate goes out through the web-service module with
// the request PEM and the E2E context's request id unchanged; nothing without the module, 0 when
// the module refuses it.
TEST_F(MessengerUtilTest, CertificateSigningGoesOutThroughTheModuleUnchanged) {
  // The text has line breaks, "+", "/" and "=", which a trimming or URL-encoding step on the way
  // would change.
  const std::string pem = "-----BEGIN CERTIFICATE REQUEST-----\nMIIBcert+request/body==\n-----END CERTIFICATE REQUEST-----\n";
  const Jvt::CStringW widePem = Jvt::UTF8ToWide(pem);
  EXPECT_EQ(app_->MSG_RequestToSignCert(widePem, L"{sign-1}"), 0);
  app_->m_KVWebService = ws_.get();
  std::vector<std::string> requests;
  // The lambda holds a reference to the local vector, while the fake lives on in the fixture. That
  // is why the signer is removed before the test ends.
  ws_->SetCertSigner([&](const std::string& request) {
    requests.push_back(request);
    return std::string("-----BEGIN CERTIFICATE-----\nsigned\n-----END CERTIFICATE-----\n");
  });
  outside::websvc::Script::rule answered;
  // The answer waits for the next turn of the loop. The request itself is checked right after the
  // call, before any turn, so it must have been handed over inside the call.
  answered.delivery = outside::websvc::Script::when::next_pump;
  ws_->script().On("SignDeviceCert", answered);
  EXPECT_EQ(app_->MSG_RequestToSignCert(widePem, L"{sign-1}"), 1);
  EXPECT_EQ(requests, std::vector<std::string>{pem});
  std::vector<std::string> logged;
  for (const auto& c : ws_->script().Calls())
    if (c.op == "SignDeviceCert") logged.push_back(c.args.substr(0, c.args.find(' ')));
  // The request id is the part of the arguments before the first space. The first attempt, made
  // without a module, left no record.
  EXPECT_EQ(logged, std::vector<std::string>{"{sign-1}"});
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  ws_->script().On("SignDeviceCert", refused);
  EXPECT_EQ(app_->MSG_RequestToSignCert(widePem, L"{sign-2}"), 0);
  // Runs before the signer and the module are taken away, so that the waiting answer is delivered
  // while both still exist.
  DrainQuit();  // the signed answer goes to the module's sinks
  ws_->SetCertSigner(nullptr);
  app_->m_KVWebService = nullptr;
}

TEST_F(MessengerUtilTest, OpenUrlHandsOnlyATextOn) {
  EXPECT_EQ(app_->MM_OpenURL(L""), 0);
  EXPECT_TRUE(app_->launcher.empty());
  EXPECT_EQ(app_->MM_OpenURL(L"https://example.test/x"), 1);
  // Nothing follows the bar because the window name is empty.
  EXPECT_EQ(app_->launcher, std::vector<std::string>{"https://example.test/x|"});
}

TEST_F(MessengerUtilTest, PbxActionIsOnlyLogged) {
  tqn::test::log_capture cap;
  app_->MGS_PbxActionReceived(3, 7);
  // The first argument is printed as the type and the second as the unread count; two different
  // numbers show a swap.
  EXPECT_EQ(cap.count("INFO", "CKVPTApp::MGS_PbxActionReceived type : 3 : unread count : 7"), 1u);
}

}  // namespace
}  // namespace ptapp_test
