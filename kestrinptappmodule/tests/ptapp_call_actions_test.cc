// The call actions of the user interface: accepting, declining and cancelling a video call,
// accepting and declining a screen share, joining a group call.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/testing.h"

namespace ptapp_test {
namespace {

KV_webservice::CallActionItem Invitation() {
  KV_webservice::CallActionItem item;
  item.senderId = L"caller@x.test";
  item.receiverId = L"room@x.test";
  item.meetingId = L"mid-1";
  item.password = L"s3cr3t-pw";
  item.meetingOption = 5;
  item.meetingNumber = 123456789;
  item.fromUserId = L"user-7";
  item.fromUserDevice = L"device-9";
  item.fromUserName = L"Caller";
  item.phoneNumber = L"+15550100";
  return item;
}

std::vector<std::string> DetailsOf(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& d : A().detail) {
    if (d.rfind(prefix, 0) == 0) out.push_back(d.substr(prefix.size()));
  }
  return out;
}

TEST_F(PTAppTest, AcceptMarksAudioAndShareOnlyAndKeepsTheMeetingId) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  A().confJoinOk = 1;
  const struct {
    int32_t flags;
    const char* audioShare;
  } cases[] = {{0, "0|0"}, {0x8000, "1|0"}, {0x4000, "0|1"}, {0xC000, "1|1"}};
  for (const auto& c : cases) {
    A().detail.clear();
    A().confRequests.clear();
    KV_webservice::CallActionItem item = Invitation();
    item.flags = c.flags;
    item.isPhoneCall = 1;
    EXPECT_EQ(app.AcceptVideoCall(&item, Jvt::CStringW(L"tpl"), 1), 0) << c.flags;
    const auto joins = DetailsOf("CTQNConfInstanceMgr::LaunchConfAppToJoinMeeting ");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].substr(0, joins[0].rfind('|')), std::string("mid-1|") + c.audioShare);
    ASSERT_EQ(A().confRequests.size(), 1u);
    EXPECT_EQ(A().confRequests[0], "join reason=3 phone=1 auto=1 id=mid-1 number=123456789");
    EXPECT_EQ(DetailsOf("COrvaNotificationMgr::SendAcceptNotice "),
              std::vector<std::string>{"0|123456789"});
  }
  app.m_KVWebService = nullptr;
}

// While the launch of a further room process does not exist, a room that may join several
// meetings accepts in this process too.
TEST_F(PTAppTest, AcceptWithSeveralMeetingsAllowedStillJoinsHere) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  Jvt::IAppContext* context = Jvt::GetAppContext();
  ASSERT_NE(context, nullptr);
  context->WriteString(L"com.orva.client.user.joinMultiMeeting", L"true", L"DovenaChat");
  ASSERT_EQ(app.IsJoinMultiMeetingEnabled(), 1);
  A().confJoinOk = 1;
  KV_webservice::CallActionItem item = Invitation();
  EXPECT_EQ(app.AcceptVideoCall(&item, Jvt::CStringW(), 0), 0);
  EXPECT_EQ(A().confRequests,
            std::vector<std::string>{"join reason=3 phone=0 auto=0 id=mid-1 number=123456789"});
  context->RemoveKey(L"com.orva.client.user.joinMultiMeeting", L"DovenaChat");
  app.m_KVWebService = nullptr;
}

TEST_F(PTAppTest, AcceptKeepsTheInvitersVCardInsideItsFolder) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  app.SetPTLoginType(100);
  A().confJoinOk = 1;
  for (const wchar_t* id : {L"../x", L"a/b"}) {
    A().detail.clear();
    KV_webservice::CallActionItem item = Invitation();
    item.fromUserId = id;
    item.hasVCard = 1;
    EXPECT_EQ(app.AcceptVideoCall(&item, Jvt::CStringW(), 0), 0);
    const auto joins = DetailsOf("CTQNConfInstanceMgr::LaunchConfAppToJoinMeeting ");
    ASSERT_EQ(joins.size(), 1u);
    const std::string path = joins[0].substr(joins[0].rfind('\n') + 1);
    const std::string folder = "/vcards/100/";
    const size_t at = path.find(folder);
    ASSERT_NE(at, std::string::npos) << path;
    const std::string name = path.substr(at + folder.size());
    EXPECT_EQ(name.find('/'), std::string::npos) << path;
    EXPECT_EQ(name.find(".."), std::string::npos) << path;
    // The inviter's name, user id and phone number come first.
    EXPECT_EQ(joins[0].find("Caller\n" + W(Jvt::CStringW(id)) + "\n+15550100\n"),
              joins[0].find("Caller"));
  }
  // Without a vCard the path is empty.
  A().detail.clear();
  KV_webservice::CallActionItem item = Invitation();
  EXPECT_EQ(app.AcceptVideoCall(&item, Jvt::CStringW(), 0), 0);
  const auto joins = DetailsOf("CTQNConfInstanceMgr::LaunchConfAppToJoinMeeting ");
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0].back(), '\n');
  app.m_KVWebService = nullptr;
}

TEST_F(PTAppTest, AcceptWithoutTheXmppManagerJoinsButSendsNoNotice) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  A().confJoinOk = 1;
  CTQNPTXmppMgr* xmpp = app.m_xmppMgr;
  app.m_xmppMgr = nullptr;
  std::vector<std::string> lines;
  std::mutex mu;
  outside::jvt::testing::set_log_capture([&](int, const char* line) {
    std::lock_guard<std::mutex> g(mu);
    lines.emplace_back(line);
  });
  KV_webservice::CallActionItem item = Invitation();
  EXPECT_EQ(app.AcceptVideoCall(&item, Jvt::CStringW(), 0), 1);
  outside::jvt::testing::set_log_capture(nullptr);
  app.m_xmppMgr = xmpp;
  EXPECT_EQ(A().confRequests.size(), 1u);
  EXPECT_TRUE(DetailsOf("COrvaNotificationMgr::SendAcceptNotice ").empty());
  bool lengthLogged = false;
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("s3cr3t-pw"), std::string::npos) << l;
    lengthLogged |= l.find("Password length:9") != std::string::npos;
  }
  EXPECT_TRUE(lengthLogged);
  // Without the module no item can be made: nothing is joined.
  app.m_KVWebService = nullptr;
  A().confRequests.clear();
  EXPECT_EQ(app.AcceptVideoCall(&item, Jvt::CStringW(), 0), 1);
  EXPECT_EQ(app.AcceptVideoCall(nullptr, Jvt::CStringW(), 0), 1);
  EXPECT_TRUE(A().confRequests.empty());
}

TEST_F(PTAppTest, FailedJoinsAnswerTheirTail) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  const struct {
    int32_t reason;
    int expected;
  } cases[] = {{4, 14}, {5, 2}, {0, 2}};
  for (const auto& c : cases) {
    A().confFailReason = c.reason;
    KV_webservice::CallActionItem item = Invitation();
    EXPECT_EQ(app.AcceptVideoCall(&item, Jvt::CStringW(), 0), c.expected) << c.reason;
    EXPECT_EQ(app.AcceptScreenShare(&item, Jvt::CStringW()), c.expected) << c.reason;
    EXPECT_EQ(app.JoinGroupVideoCall(&item), c.expected) << c.reason;
  }
  EXPECT_TRUE(DetailsOf("COrvaNotificationMgr::SendAcceptNotice ").empty());
  // The screen share and the group call join with reason 3 and no audio or share marks.
  A().confJoinOk = 1;
  A().confRequests.clear();
  A().detail.clear();
  KV_webservice::CallActionItem item = Invitation();
  item.flags = 0xC000;
  EXPECT_EQ(app.AcceptScreenShare(&item, Jvt::CStringW(L"t")), 0);
  EXPECT_EQ(app.JoinGroupVideoCall(&item), 0);
  EXPECT_EQ(A().confRequests,
            (std::vector<std::string>(2, "join reason=3 phone=0 auto=0 id=mid-1 number=123456789")));
  EXPECT_EQ(DetailsOf("CTQNConfInstanceMgr::LaunchConfAppToJoinMeeting "),
            (std::vector<std::string>(2, "mid-1|0|0|")));
  app.m_KVWebService = nullptr;
  EXPECT_EQ(app.JoinGroupVideoCall(&item), 1);
  EXPECT_EQ(app.AcceptScreenShare(&item, Jvt::CStringW()), 1);
}

TEST_F(PTAppTest, DeclineSendsDeviceAndUserToTheirSlots) {
  TestApp app(&factory_);
  KV_webservice::CallActionItem item = Invitation();
  // Without the module the decline still goes out, but the answer is 1.
  EXPECT_EQ(app.DeclineVideoCall(&item, Jvt::CStringW(L"busy now")), 1);
  app.m_KVWebService = ws_.get();
  EXPECT_EQ(app.DeclineVideoCall(&item, Jvt::CStringW(L"busy now")), 0);
  EXPECT_EQ(DetailsOf("COrvaNotificationMgr::DeclineTheCall "),
            (std::vector<std::string>(2, "device-9|user-7|123456789")));
  for (const std::string& d : A().detail) EXPECT_EQ(d.find("busy now"), std::string::npos);
  EXPECT_EQ(app.DeclineVideoCall(nullptr, Jvt::CStringW()), 1);
  // Declining a screen share sends nothing.
  A().detail.clear();
  EXPECT_EQ(app.DeclineScreenShare(&item, Jvt::CStringW()), 0);
  EXPECT_TRUE(A().detail.empty());
  app.m_KVWebService = nullptr;
  EXPECT_EQ(app.DeclineScreenShare(&item, Jvt::CStringW()), 1);
}

TEST_F(PTAppTest, HangupSendsTheCancelAndTheMessageOnlyWithAJoinAddress) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  A().myJid = L"me@x.test";
  A().myDisplayName = L"Room 1";
  KV_webservice::CallActionItem item = Invitation();
  const std::string cancel =
      "type=4 sender=me@x.test receiver=room@x.test meeting=mid-1";
  auto sent = [&] {
    std::vector<std::string> out;
    for (const auto& c : ws_->script().Calls()) {
      if (c.op == "SendCallAction") out.push_back(c.args);
    }
    return out;
  };
  // No join address: the cancel alone.
  EXPECT_EQ(app.HangupVideoCall(&item, Jvt::CStringW(L"%s joins at %s")), 0);
  EXPECT_EQ(sent(), std::vector<std::string>{cancel});
  EXPECT_TRUE(DetailsOf("CTQNPTXmppMgr::Send ").empty());
  // With one: the message, then the cancel.
  outside::websvc::Script::rule r;
  r.how = outside::websvc::Script::answer::value;
  r.text = "https://w.example.invalid/j/123456789";
  ws_->script().On("CallActionJoinURL", r);
  ws_->script().ClearCalls();
  EXPECT_EQ(app.HangupVideoCall(&item, Jvt::CStringW(L"%s joins at %s")), 0);
  EXPECT_EQ(DetailsOf("CTQNPTXmppMgr::Send "),
            std::vector<std::string>{
                "room@x.test|Room 1 joins at https://w.example.invalid/j/123456789|0"});
  EXPECT_EQ(sent(), std::vector<std::string>{cancel});
  // A pattern that does not take exactly two texts: no message, the cancel still.
  for (const wchar_t* bad : {L"%s only", L"%s %s %s", L"%d and %s", L"%n%s"}) {
    A().detail.clear();
    ws_->script().ClearCalls();
    EXPECT_EQ(app.HangupVideoCall(&item, Jvt::CStringW(bad)), 0);
    EXPECT_TRUE(DetailsOf("CTQNPTXmppMgr::Send ").empty()) << W(Jvt::CStringW(bad));
    EXPECT_EQ(sent(), std::vector<std::string>{cancel});
  }
  // Missing pieces: 1 and nothing sent.
  ws_->script().ClearCalls();
  EXPECT_EQ(app.HangupVideoCall(nullptr, Jvt::CStringW()), 1);
  CTQNPTXmppMgr* xmpp = app.m_xmppMgr;
  app.m_xmppMgr = nullptr;
  EXPECT_EQ(app.HangupVideoCall(&item, Jvt::CStringW()), 1);
  app.m_xmppMgr = xmpp;
  EXPECT_TRUE(sent().empty());
  app.m_KVWebService = nullptr;
}

}  // namespace
}  // namespace ptapp_test

namespace ptapp_test {
namespace {

class TestBuddy : public ns_orva_messager::COrvaBuddy {
 public:
  Jvt::CStringW GetDisplayName() const override { return name; }
  const Jvt::CStringW& GetPictureUrl() const override { return url; }
  Jvt::CStringW GetLocalAvatarPath() override { return path; }
  Jvt::CStringW name, url, path;
};

class MessengerApp : public TestApp {
 public:
  using TestApp::TestApp;
  int IsMessengerReady() override { return ready; }
  int ready = 1;
};

TEST_F(PTAppTest, InviteByJidPrefersTheMessengersBuddy) {
  MessengerApp app(&factory_);
  A().confStartOk = 1;
  TestBuddy withUrl, withPath;
  withUrl.name = L"Ann M";
  withUrl.url = L"https://p.test/ann.png";
  withUrl.path = L"/pics/ann.png";
  withPath.name = L"Bob M";
  withPath.path = L"/pics/bob.png";
  MessengerBuddies()[L"ann@x.test"] = &withUrl;
  MessengerBuddies()[L"bob@x.test"] = &withPath;
  // The roster knows Ann under another name: the messenger wins.
  A().roster.push_back({L"ann@x.test", L"Ann R", L"https://p.test/r.png"});
  A().roster.push_back({L"cid@x.test", L"Cid R", L"https://p.test/cid.png"});
  EXPECT_EQ(app.InviteToVideoCall(Jvt::CStringW(L"ann@x.test"), Jvt::CStringW(L"c"), 1), 0);
  EXPECT_EQ(app.InviteToVideoCall(Jvt::CStringW(L"bob@x.test"), Jvt::CStringW(L"c"), 2), 0);
  // Only the roster knows Cid: the buddy-item path with the same caption and type.
  EXPECT_EQ(app.InviteToVideoCall(Jvt::CStringW(L"cid@x.test"), Jvt::CStringW(L"c"), 4), 0);
  EXPECT_EQ(app.InviteToVideoCall(Jvt::CStringW(L"nobody@x.test"), Jvt::CStringW(L"c"), 1), 1);
  EXPECT_EQ(A().confRequests,
            (std::vector<std::string>{
                "start option=7 number=0 type=1 extra=0 caption=c invitee=Ann M|ann@x.test|https://p.test/ann.png|",
                "start option=11 number=0 type=2 extra=0 caption=c invitee=Bob M|bob@x.test|/pics/bob.png|",
                "start option=10 number=0 type=4 extra=0 caption=c invitee=Cid R|cid@x.test|https://p.test/cid.png|"}));
  // A messenger that is not ready is not asked.
  app.ready = 0;
  A().confRequests.clear();
  EXPECT_EQ(app.InviteToVideoCall(Jvt::CStringW(L"bob@x.test"), Jvt::CStringW(L"c"), 1), 1);
  EXPECT_TRUE(A().confRequests.empty());
  MessengerBuddies().clear();
}

}  // namespace
}  // namespace ptapp_test
