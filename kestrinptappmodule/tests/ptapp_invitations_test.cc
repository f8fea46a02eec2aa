// Invitations the notification manager hands to the application object, the helper operations
// its channel uses to reach people (instant messages, the messenger's sender identity, call
// actions), the key/value request and the host provider's forwards to the web-service module.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/calendar/InvitationEvent.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/notification/NotificationInterfaces.h"
#include "kestrinptappmodule/notification/OrvaNotificationMgr.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/websvc/script.h"
#include "outside/websvc/webservice.h"
#include "platform/clock/clock.h"
#include "outside/xenlink/xmpp_records.h"

namespace ptapp_test {
namespace {

// The messenger with the sends and the sender identity the notification helper uses.
class SendingMessenger final : public DirectoryMessenger {
 public:
  explicit SendingMessenger(std::vector<std::string>* sent) : sent_(sent) {}
  using ns_orva_messager::COrvaMessenger::SendCallAction;
  using ns_orva_messager::COrvaMessenger::GetMyJid;
  int32_t GetMyJid(Jvt::CStringW& out) override {
    out = L"me@xmpp.example.test";
    return 1;
  }
  int32_t SendTextToBuddy(ns_orva_messager::IOrvaBuddy* buddy, const Jvt::CStringW& text) override {
    sent_->push_back("messenger " + W(buddy != nullptr ? buddy->GetJid() : Jvt::CStringW()) +
                     "|" + W(text));
    return answer;
  }
  int32_t SendCallAction(const tqn_xmpp::CallInviteInfo& a, const Jvt::CStringW& session,
                         Jvt::CStringW& outMessageId) override {
    sent_->push_back("call " + std::to_string(a.action) + "|" + std::string(a.caption.view()) +
                     "|" + std::string(a.rawText.view()) + "|" + W(a.groupName) + "|" +
                     std::to_string(a.groupMemberCount) + "|" + W(session));
    outMessageId = L"msg-1";
    return answer;
  }
  int32_t answer = 0;

 private:
  std::vector<std::string>* sent_;
};

class SendingXmppMgr final : public CTQNPTXmppMgr {
 public:
  explicit SendingXmppMgr(std::vector<std::string>* sent) : CTQNPTXmppMgr(nullptr), sent_(sent) {}
  int OnIdle() override { return 0; }
  void Stop() override {}
  int32_t SendTextMessage(const Jvt::CStringW& jid, const Jvt::CStringW& text) override {
    sent_->push_back("xmpp " + W(jid) + "|" + W(text));
    return 7;
  }
  int32_t Send(const Jvt::CStringW&, const Jvt::CStringW&, int32_t) override { return 0; }
  bool FetchBuddyAvatar(CTQNBuddyItem*, bool, int64_t) override { return false; }

 private:
  std::vector<std::string>* sent_;
};

class SendingFactory : public RecordingFactory {
 public:
  ns_orva_messager::COrvaMessenger* CreateMessenger() override {
    if (!Allow(KVPTAppManager::Messenger)) return nullptr;
    return new SendingMessenger(&sent);
  }
  CTQNPTXmppMgr* CreateXmppMgr() override {
    if (!Allow(KVPTAppManager::XmppMgr) || no_xmpp) return nullptr;
    return new SendingXmppMgr(&sent);
  }
  std::vector<std::string> sent;
  bool no_xmpp = false;
};

// Records what the metrics cache was asked to count ("first N", "second N").
class CountingMetrics final : public ns_orva_messager::MetricsCacheBroker {
 public:
  explicit CountingMetrics(std::vector<std::string>* out) : out_(out) {}
  void AddFirstCount(int64_t n) override { out_->push_back("first " + std::to_string(n)); }
  void AddSecondCount(int64_t n) override { out_->push_back("second " + std::to_string(n)); }

 private:
  std::vector<std::string>* out_;
};

class Buddy final : public ns_orva_messager::COrvaBuddy {};

// The user interface: each invitation record with its code, copied (the record lives for the
// call), and its short form "code|sender|caller text|name|block text1,text2,number".
class InvitationSink final : public RecordingSink {
 public:
  void OnInvitationHandled(int event, int zero, const InvitationEventInfo* record) override {
    RecordingSink::OnInvitationHandled(event, zero, record);
    if (record == nullptr) return;
    records.emplace_back(event, *record);
    posted.push_back(std::to_string(event) + "|" + W(record->senderId) + "|" +
                     W(record->callerText) + "|" + W(record->senderName) + "|" +
                     W(record->extraBlock.text1) + "," + W(record->extraBlock.text2) + "," +
                     std::to_string(record->extraBlock.number));
  }
  std::vector<std::pair<int, InvitationEventInfo>> records;
  std::vector<std::string> posted;
};

class InvitationsTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    MessengerBuddies().clear();
    MessengerContacts().clear();
    app_ = std::make_unique<TestApp>(&sending_);
    app_->SetPTAppSink(&sink_);
    g_invitationEventHandler = app_.get();
  }
  void TearDown() override {
    g_invitationEventHandler = nullptr;
    app_->m_KVWebService = nullptr;
    app_.reset();
    MessengerBuddies().clear();
    MessengerContacts().clear();
    PTAppTest::TearDown();
  }
  SendingMessenger* Messenger() { return static_cast<SendingMessenger*>(app_->m_messenger); }
  void MessengerReady() { app_->m_accountMgr->SetMyJID(L"room@chat.example.test", L"xmpp-token"); }
  std::vector<std::string> WebCalls(const std::string& op) const {
    std::vector<std::string> out;
    for (const auto& c : ws_->script().Calls()) {
      if (c.op == op) out.push_back(c.args);
    }
    return out;
  }

  SendingFactory sending_;
  std::unique_ptr<TestApp> app_;
  InvitationSink sink_;
};

// The invitation's kind decides the sink's answer and the count: only an invitation the
// handler posted or took counts, and only when the metrics cache exists.
TEST_F(InvitationsTest, ReceivedInvitationCountsOnlyWhatTheHandlerTook) {
  KV_webservice::IInvitationItem* item = ws_->CreateInvitationItem();
  ASSERT_NE(item, nullptr);
  item->SetMeetingNumber(123456789);
  IOrvaNotificationSink* sink = app_.get();
  GroupRecord group;
  group.groupId = L"g-1";
  group.groupName = L"Team";
  group.memberCount = 3;
  std::vector<std::string> counted;
  struct Row {
    int32_t kind;
    bool cache;
    int answer;
    std::vector<std::string> posted;
    std::vector<std::string> counts;
  };
  const Row rows[] = {
      {1, true, 1, {"9|ann@x.test|dev-1|Ann|g-1,Team,3"}, {"first 0", "second 1"}},
      {1, false, 1, {"9|ann@x.test|dev-1|Ann|g-1,Team,3"}, {}},
      {2, true, 0, {"10||||,,0"}, {}},
      {4, true, 0, {"12||||,,0"}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("kind " + std::to_string(r.kind) + (r.cache ? " cache" : " no cache"));
    sink_.posted.clear();
    counted.clear();
    item->SetKind(r.kind);
    app_->m_metricsCache = r.cache ? new CountingMetrics(&counted) : nullptr;
    EXPECT_EQ(sink->OnInvitationReceived(item, L"ann@x.test", L"dev-1", L"Ann", &group), r.answer);
    EXPECT_EQ(sink_.posted, r.posted);
    EXPECT_EQ(counted, r.counts);
    delete app_->m_metricsCache;
    app_->m_metricsCache = nullptr;
  }
  // Without a group the record's block stays empty.
  sink_.posted.clear();
  item->SetKind(1);
  EXPECT_EQ(sink->OnInvitationReceived(item, L"bob@x.test", L"dev-2", L"Bob", nullptr), 1);
  EXPECT_EQ(sink_.posted, std::vector<std::string>{"9|bob@x.test|dev-2|Bob|,,0"});
  // Without the application's handler nothing is posted and nothing taken.
  sink_.posted.clear();
  g_invitationEventHandler = nullptr;
  EXPECT_EQ(sink->OnInvitationReceived(item, L"bob@x.test", L"dev-2", L"Bob", nullptr), 0);
  EXPECT_TRUE(sink_.posted.empty());
  ws_->DestroyInvitationItem(item);
}

// Acceptances and declines (sink places 1 and 2) are posted without the caller's texts and a
// group, and answer 1 whatever the handler answered.
TEST_F(InvitationsTest, InvitationEventsPassNoNameAndNoGroup) {
  KV_webservice::IInvitationItem* item = ws_->CreateInvitationItem();
  IOrvaNotificationSink* sink = app_.get();
  std::vector<std::string> counted;
  app_->m_metricsCache = new CountingMetrics(&counted);
  for (int32_t kind : {2, 3, 4}) {
    item->SetKind(kind);
    EXPECT_EQ(sink->OnInvitationEvent(item, L"cid@x.test", L"dev-3"), 1);
    EXPECT_EQ(sink->OnInvitationEvent_2(item, L"cid@x.test", L"dev-3"), 1);
  }
  EXPECT_EQ(sink_.posted, (std::vector<std::string>{"10||||,,0", "10||||,,0", "11||||,,0",
                                                    "11||||,,0", "12||||,,0", "12||||,,0"}));
  // An event is no received invitation: nothing counted.
  EXPECT_TRUE(counted.empty());
  ws_->DestroyInvitationItem(item);
}

// The record of each kind: codes 9, 10, 11, 12, 11 and answers 1, 0, 0, 2, 0; kinds 2 to 5 drop
// the caller's texts and block; all sixteen fields in order, the block copied.
TEST_F(InvitationsTest, PostInvitationEventBuildsTheRecordOfEachKind) {
  plat::clock::fake_clock clock(1000, 1556704800LL * 1000000LL);
  KV_webservice::IInvitationItem* item = ws_->CreateInvitationItem();
  item->SetInvitationText(L"Join Weekly");
  item->SetRawBody(L"raw body");
  item->SetScheduleOption(0x4000);
  item->SetMeetingNumber(987654321);
  item->SetTypeCode(6);
  item->SetIsPhoneCall(1);
  GroupRecord group;
  group.groupId = L"g-7";
  group.groupName = L"Board";
  group.memberCount = 5;
  struct Row {
    int32_t kind;
    int32_t answer;
    int32_t code;
  };
  for (const Row& r : {Row{1, 1, 9}, Row{2, 0, 10}, Row{3, 0, 11}, Row{4, 2, 12}, Row{5, 0, 11}}) {
    SCOPED_TRACE("kind " + std::to_string(r.kind));
    sink_.records.clear();
    item->SetKind(r.kind);
    EXPECT_EQ(PostInvitationEvent(item, L"ann@x.test", L"dev-1", L"Ann", &group), r.answer);
    ASSERT_EQ(sink_.records.size(), 1u);
    const auto& [code, rec] = sink_.records[0];
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(W(rec.invitationText1), "Join Weekly");
    EXPECT_EQ(W(rec.invitationText2), "raw body");
    EXPECT_EQ(rec.invitationValue1, 0x4000);
    EXPECT_EQ(rec.invitationValue2, 987654321);
    EXPECT_EQ(rec.invitationValue3, 6);
    EXPECT_EQ(W(rec.copiedText1), "Join Weekly");
    EXPECT_EQ(rec.invitationFlag, 1);
    EXPECT_TRUE(rec.extraEntries.empty());
    EXPECT_EQ(rec.receivedTime, 1556704800LL * 1000000LL);
    const bool caller = r.kind == 1;
    EXPECT_EQ(W(rec.senderId), caller ? "ann@x.test" : "");
    EXPECT_EQ(W(rec.callerText), caller ? "dev-1" : "");
    EXPECT_EQ(W(rec.senderName), caller ? "Ann" : "");
    EXPECT_EQ(W(rec.extraBlock.text1), caller ? "g-7" : "");
    EXPECT_EQ(W(rec.extraBlock.text2), caller ? "Board" : "");
    EXPECT_EQ(rec.extraBlock.number, caller ? 5 : 0);
  }
  // The time is the time of building the record, not of the item.
  sink_.records.clear();
  clock.advance_ms(61000);
  item->SetKind(2);
  PostInvitationEvent(item, L"", L"", L"", nullptr);
  ASSERT_EQ(sink_.records.size(), 1u);
  EXPECT_EQ(sink_.records[0].second.receivedTime, (1556704800LL + 61) * 1000000LL);
  // Without the phone-call mark no copy of the first text; an unknown kind posts nothing.
  sink_.records.clear();
  item->SetIsPhoneCall(0);
  PostInvitationEvent(item, L"", L"", L"", nullptr);
  ASSERT_EQ(sink_.records.size(), 1u);
  EXPECT_TRUE(sink_.records[0].second.copiedText1.IsEmpty());
  sink_.records.clear();
  item->SetKind(6);
  EXPECT_EQ(PostInvitationEvent(item, L"", L"", L"", nullptr), 0);
  EXPECT_TRUE(sink_.records.empty());
  // A kind-1 invitation that names no meeting: taken (1), not posted.
  item->SetKind(1);
  item->SetMeetingNumber(0);
  EXPECT_EQ(PostInvitationEvent(item, L"ann@x.test", L"", L"Ann", nullptr), 1);
  EXPECT_TRUE(sink_.records.empty());
  // No object, or no handler: 0.
  EXPECT_EQ(PostInvitationEvent(nullptr, L"", L"", L"", nullptr), 0);
  item->SetMeetingNumber(5);
  g_invitationEventHandler = nullptr;
  EXPECT_EQ(PostInvitationEvent(item, L"", L"", L"", nullptr), 0);
  EXPECT_TRUE(sink_.records.empty());
  ws_->DestroyInvitationItem(item);
}

// Instant messages: the module reads the message into an invitation object (scripted here),
// which is posted with the sender and released; a message it cannot read, or whose action is
// not one to use, posts nothing and answers 0.
TEST_F(InvitationsTest, InstantMessageInvitationsGoThroughTheModulesObject) {
  app_->m_KVWebService = ws_.get();
  using outside::websvc::Script;
  Script::rule decode;
  decode.text = "kind=1\nextra1=mid-42\nnumber=0\ntext=Join Weekly";
  ws_->script().On("DecodeInvitation", decode);
  EXPECT_EQ(PostInvitationFromIM(L"invite body", L"ann@x.test", L"Ann"), 1);
  ASSERT_EQ(sink_.records.size(), 1u);
  EXPECT_EQ(sink_.records[0].first, 9);
  const InvitationEventInfo& rec = sink_.records[0].second;
  EXPECT_EQ(W(rec.invitationText3), "mid-42");
  EXPECT_EQ(W(rec.invitationText1), "Join Weekly");
  EXPECT_EQ(W(rec.senderId), "ann@x.test");
  EXPECT_TRUE(rec.callerText.IsEmpty());
  EXPECT_EQ(W(rec.senderName), "Ann");
  EXPECT_EQ(WebCalls("InvitationItem.DecodeMessage"), std::vector<std::string>{"invite body|"});
  EXPECT_EQ(WebCalls("InvitationItem.CheckMessage"), std::vector<std::string>{""});

  // A kind-4 action answers 2 and carries no caller texts.
  sink_.records.clear();
  decode.text = "kind=4\nnumber=77";
  ws_->script().On("DecodeInvitation", decode);
  EXPECT_EQ(PostInvitationFromIM(L"cancel body", L"bob@x.test", L"Bob"), 2);
  ASSERT_EQ(sink_.records.size(), 1u);
  EXPECT_EQ(sink_.records[0].first, 12);
  EXPECT_TRUE(sink_.records[0].second.senderId.IsEmpty());
  EXPECT_TRUE(sink_.records[0].second.senderName.IsEmpty());

  // Not readable, or read but not to use: nothing posted, 0.
  sink_.records.clear();
  decode.text = "kind=1\nnumber=5\nusable=0";
  ws_->script().On("DecodeInvitation", decode);
  EXPECT_EQ(PostInvitationFromIM(L"odd body", L"bob@x.test", L"Bob"), 0);
  Script::rule refused;
  refused.how = Script::answer::refused;
  ws_->script().On("DecodeInvitation", refused);
  EXPECT_EQ(PostInvitationFromIM(L"plain text", L"bob@x.test", L"Bob"), 0);
  EXPECT_TRUE(sink_.records.empty());
  // Without the module or the handler: 0 before anything is read.
  ws_->script().ClearCalls();
  app_->m_KVWebService = nullptr;
  EXPECT_EQ(PostInvitationFromIM(L"invite body", L"ann@x.test", L"Ann"), 0);
  app_->m_KVWebService = ws_.get();
  g_invitationEventHandler = nullptr;
  EXPECT_EQ(PostInvitationFromIM(L"invite body", L"ann@x.test", L"Ann"), 0);
  EXPECT_TRUE(WebCalls("InvitationItem.DecodeMessage").empty());
  EXPECT_TRUE(sink_.records.empty());
}

TEST_F(InvitationsTest, TextReachesBuddiesThroughTheMessengerAndOthersOverXmpp) {
  IOrvaNotificationHelper* helper = app_.get();
  Buddy ann;
  ann.SetJidAndPhoneNumber(L"ann@x.test", L"");
  MessengerBuddies()[L"ann@x.test"] = &ann;
  Messenger()->answer = 5;
  // Nothing to send, or no one to send to: 0 and nothing sent.
  EXPECT_EQ(helper->SendTextToBuddy(L"", L"hi"), 0);
  EXPECT_EQ(helper->SendTextToBuddy(L"ann@x.test", L""), 0);
  EXPECT_TRUE(sending_.sent.empty());
  // While the messenger is not ready its buddy is reached over the social connection.
  EXPECT_EQ(helper->SendTextToBuddy(L"ann@x.test", L"one"), 7);
  MessengerReady();
  EXPECT_EQ(helper->SendTextToBuddy(L"ann@x.test", L"two"), 5);
  EXPECT_EQ(helper->SendTextToBuddy(L"zed@x.test", L"three"), 7);
  EXPECT_EQ(sending_.sent, (std::vector<std::string>{"xmpp ann@x.test|one",
                                                       "messenger ann@x.test|two",
                                                       "xmpp zed@x.test|three"}));
}

TEST_F(InvitationsTest, TextWithoutASocialConnectionReachesOnlyMessengerBuddies) {
  app_.reset();
  sending_.no_xmpp = true;
  app_ = std::make_unique<TestApp>(&sending_);
  ASSERT_EQ(app_->m_xmppMgr, nullptr);
  MessengerReady();
  Buddy ann;
  ann.SetJidAndPhoneNumber(L"ann@x.test", L"");
  MessengerBuddies()[L"ann@x.test"] = &ann;
  Messenger()->answer = 1;
  EXPECT_EQ(app_->SendTextToBuddy(L"zed@x.test", L"hi"), 0);
  EXPECT_EQ(app_->SendTextToBuddy(L"ann@x.test", L"hi"), 1);
  EXPECT_EQ(sending_.sent, std::vector<std::string>{"messenger ann@x.test|hi"});
}

// The messenger's sender identity is given only for JIDs it knows: its buddies and the contacts
// of the own directory.
TEST_F(InvitationsTest, SenderIdentityOnlyForKnownJids) {
  IOrvaNotificationHelper* helper = app_.get();
  Buddy ann;
  MessengerBuddies()[L"ann@x.test"] = &ann;
  MessengerContacts().push_back(L"dir@x.test");
  EXPECT_EQ(W(helper->GetBuddyMessengerText(L"ann@x.test")), "");  // messenger not ready
  MessengerReady();
  EXPECT_EQ(W(helper->GetBuddyMessengerText(L"ann@x.test")), "me@xmpp.example.test");
  EXPECT_EQ(W(helper->GetBuddyMessengerText(L"dir@x.test")), "me@xmpp.example.test");
  EXPECT_EQ(W(helper->GetBuddyMessengerText(L"zed@x.test")), "");
  EXPECT_EQ(W(helper->GetBuddyMessengerText(L"")), "");
}

TEST_F(InvitationsTest, CallActionGoesToTheMessengerWithItsMessageId) {
  IOrvaNotificationHelper* helper = app_.get();
  tqn_xmpp::CallInviteInfo info;
  info.action = 1;
  info.caption = "Video meeting with Ann";
  info.rawText = ";;123;6";
  info.groupName = L"Team";
  info.groupMemberCount = 3;
  Jvt::CStringW id;
  Messenger()->answer = 1;
  EXPECT_EQ(helper->SendCallAction(info, L"g-1@groups.x.test", &id), 1);
  EXPECT_EQ(W(id), "msg-1");
  Messenger()->answer = 0;
  EXPECT_EQ(helper->SendCallAction(info, L"ann@x.test", nullptr), 0);
  EXPECT_EQ(sending_.sent,
            (std::vector<std::string>{"call 1|Video meeting with Ann|;;123;6|Team|3|g-1@groups.x.test",
                                      "call 1|Video meeting with Ann|;;123;6|Team|3|ann@x.test"}));
}

TEST_F(InvitationsTest, KeyValueRequestSkipsEmptyValuesAndIsAlwaysHandedBack) {
  const std::map<Jvt::CStringA, Jvt::CStringW> pairs = {
      {"k1", L"v1"}, {"k2", L""}, {"k3", L"\u00e9t\u00e9"}};
  app_->SubmitKeyValueRequest(L"a", L"b", L"\u00fc", pairs);  // no web-service module
  EXPECT_TRUE(WebCalls("CreateKeyValueRequest").empty());
  app_->m_KVWebService = ws_.get();
  app_->SubmitKeyValueRequest(L"a", L"b", L"\u00fc", pairs);
  EXPECT_EQ(WebCalls("SubmitKeyValueRequest"),
            std::vector<std::string>{"a|b|\xc3\xbc|k1=v1,k3=\xc3\xa9t\xc3\xa9"});
  // Only empty values: the texts alone.
  app_->SubmitKeyValueRequest(L"", L"x", L"", {{"k", L""}});
  EXPECT_EQ(WebCalls("SubmitKeyValueRequest").back(), "|x||");
  // A builder that makes no request still gets the call (with nothing to send).
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  ws_->script().On("CreateKeyValueRequest", refused);
  app_->SubmitKeyValueRequest(L"a", L"b", L"c", pairs);
  EXPECT_EQ(WebCalls("SubmitKeyValueRequest").back(), "null");
  EXPECT_EQ(ws_->KeyValueBuilder()->OpenCount(), 0u);
  // Without a builder nothing happens.
  ws_->SetKeyValueRequestBuilderPresent(false);
  const size_t calls = ws_->script().Calls().size();
  app_->SubmitKeyValueRequest(L"a", L"b", L"c", pairs);
  EXPECT_EQ(ws_->script().Calls().size(), calls);
}

// The host provider's places 21-26 reach the module's places unchanged and answer its answer;
// without the module they answer 0 and send nothing.
TEST_F(InvitationsTest, ProviderRequestsForwardTheirValues) {
  struct Row {
    const char* op;
    std::function<int(CKVPTApp*)> call;
    const char* args;
  };
  const Row rows[] = {
      {"MeetingCheckPlace0", [](CKVPTApp* a) { return a->ProviderWebRequest0(3, 4); }, "3|4|0|"},
      {"MeetingCheckPlace0", [](CKVPTApp* a) { return a->ProviderWebRequest1(5, 6); }, "5|6|1|"},
      {"MeetingCheckPlace9", [](CKVPTApp* a) { return a->ProviderWebRequest9(7); }, "7|"},
      {"MeetingCheckPlace14", [](CKVPTApp* a) { return a->ProviderWebRequest14(8, 9); }, "8|9|"},
      {"VerifyMeetingNumber",
       [](CKVPTApp* a) { return a->ProviderWebRequest7(L"first", L"123456789"); },
       "first|123456789"},
      {"SignInPlace6", [](CKVPTApp* a) { return a->ProviderSignInRequest6(1, 2, 3, 4); },
       "1|2|3|4||out"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.op);
    app_->m_KVWebService = nullptr;
    ws_->script().ClearCalls();
    EXPECT_EQ(r.call(app_.get()), 0);
    EXPECT_TRUE(ws_->script().Calls().empty());
    app_->m_KVWebService = ws_.get();
    outside::websvc::Script::rule value;
    value.how = outside::websvc::Script::answer::value;
    value.number = 42;
    ws_->script().On(r.op, value);
    EXPECT_EQ(r.call(app_.get()), 42);
    EXPECT_EQ(WebCalls(r.op), std::vector<std::string>{r.args});
  }
}


// ---- the real notification manager as the application object's ----

class RealNotificationFactory final : public SendingFactory {
 public:
  COrvaNotificationMgr* CreateNotificationMgr() override {
    return CKVPTAppManagerFactory::CreateNotificationMgr();
  }
};

// One invitee as the meeting side hands it over (the conference instance and the invite
// operations fill it this way).
InviteBuddyInfo Invitee(const wchar_t* jid, uint64_t number, uint64_t option,
                        const wchar_t* contact = L"", const wchar_t* session = L"") {
  InviteBuddyInfo info(jid, L"Join us", 1);
  info.Set(static_cast<int32_t>(number & 0xFFFFFFFFu), static_cast<int32_t>(number >> 32),
           L"mid-1", 6, 0, L"pw", static_cast<int32_t>(option & 0xFFFFFFFFu),
           static_cast<int32_t>(option >> 32), L"host-1");
  info.texts[0] = contact;
  info.texts[1] = session;
  return info;
}

class RealNotificationMgrTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    MessengerBuddies().clear();
    MessengerContacts().clear();
    // The signed-in room: its display name, its key for the notification server and the
    // credential.
    Jvt::UserAccountRecord r;
    r.loginType = 100;
    r.screenName = L"Room One";
    r.email = L"room@x.test";
    r.nosCredential = L"nos-cred";
    Jvt::GetOrvaAccountManager()->SaveAccount(r, 1);
    Jvt::GetOrvaAccountManager()->SetActiveAccount(100, L"room@x.test");
    A().xmppConnected = 1;
    app_ = std::make_unique<TestApp>(&real_);
    app_->SetPTAppSink(&sink_);
    app_->NotifyAfterAppInit();
    Messenger()->answer = 1;
    g_invitationEventHandler = app_.get();
  }
  void TearDown() override {
    g_invitationEventHandler = nullptr;
    app_->NotifyBeforeAppTerm();
    app_.reset();
    MessengerBuddies().clear();
    MessengerContacts().clear();
    Jvt::GetOrvaAccountManager()->SetActiveAccount(102, L"");
    PTAppTest::TearDown();
  }
  ns_orva_nos::COrvaNotificationMgr* Mgr() {
    return dynamic_cast<ns_orva_nos::COrvaNotificationMgr*>(app_->m_notificationMgr);
  }
  SendingMessenger* Messenger() { return static_cast<SendingMessenger*>(app_->m_messenger); }

  RealNotificationFactory real_;
  std::unique_ptr<TestApp> app_;
  InvitationSink sink_;
};

TEST(NotificationMgrFactory, TheBuildsFactoryMakesTheRealManager) {
  std::unique_ptr<COrvaNotificationMgr> made(
      DefaultKVPTAppManagerFactory()->CreateNotificationMgr());
  auto* real = dynamic_cast<ns_orva_nos::COrvaNotificationMgr*>(made.get());
  ASSERT_NE(real, nullptr);
  // The messenger reports call actions to the manager itself.
  EXPECT_EQ(made->GetChannelListener(), static_cast<ns_orva_nos::INOSChannelListener*>(real));
  // Stopping without a start is safe.
  made->Stop();
}

TEST(NotificationMgrFactory, TheInviteeRecordMapsFieldByField) {
  const ns_orva_nos::InvitationInfo i = ns_orva_nos::InvitationFromBuddyInfo(
      Invitee(L"ann@x.test", 0x123456789ull, 0x100004000ull, L"+15550100", L"team@groups.x.test"));
  EXPECT_EQ(i.meetingNumber, 0x123456789ll);
  EXPECT_EQ(W(i.invitationText), "Join us");
  EXPECT_EQ(i.typeCode, 6);
  EXPECT_EQ(i.scheduleOption, 0x100004000ll);
  EXPECT_EQ(W(i.peerJid), "ann@x.test");
  EXPECT_EQ(W(i.phoneNumber), "+15550100");
  EXPECT_EQ(W(i.groupId), "team@groups.x.test");
  EXPECT_EQ(i.sentTime, 0);
  // A meeting number with the top bit of its low half set stays positive.
  EXPECT_EQ(ns_orva_nos::InvitationFromBuddyInfo(Invitee(L"a@x", 0x80000000ull, 0)).meetingNumber,
            0x80000000ll);
}

// Start-up initialises the manager with the application object's helper and sink and the
// web-service module; the conference sink's invitation sender then reaches the messenger as one
// call action, with the account's display name, and the invitation waits for its answer.
TEST_F(RealNotificationMgrTest, InvitationFromTheConferenceSinkLeavesThroughTheMessenger) {
  ASSERT_NE(Mgr(), nullptr);
  ASSERT_NE(Mgr()->GetChannel(), nullptr);
  EXPECT_EQ(Mgr()->GetChannel()->GetWebService(), app_->m_KVWebService);
  Buddy ann;
  ann.SetJidAndPhoneNumber(L"ann@x.test", L"");
  MessengerBuddies()[L"ann@x.test"] = &ann;
  app_->m_accountMgr->SetMyJID(L"room@chat.example.test", L"xmpp-token");

  int32_t error = -1;
  EXPECT_EQ(app_->ForwardToNotificationMgr(Invitee(L"ann@x.test", 5000000001ull, 0x4000), &error),
            1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(real_.sent,
            std::vector<std::string>{
                "call 1|Screen sharing with Room One|"
                ";;5000000001;6;0;me@xmpp.example.test;;Room One;Join us;16384;0;0;;;;||0|"
                "ann@x.test"});
  ASSERT_EQ(Mgr()->GetPending().size(), 1u);
  EXPECT_EQ(W(Mgr()->GetPending().begin()->first), "msg-1");
  EXPECT_EQ(Mgr()->GetPending().begin()->second.invitation.meetingNumber, 5000000001ll);

  // The answer to the send: the user interface hears of it and the invitation is done.
  sink_.calls.clear();
  app_->m_notificationMgr->GetChannelListener()->OnInviteSent(0, 0, L"msg-1");
  ASSERT_EQ(sink_.calls.size(), 1u);
  EXPECT_EQ(sink_.calls[0].rfind("OnNotificationForwarded(", 0), 0u);
  EXPECT_TRUE(Mgr()->GetPending().empty());
}

// A web sign-in gives the channel the user's key and this device's id, which the next
// invitation's body carries; a phone call goes out under the phone JID.
TEST_F(RealNotificationMgrTest, AfterWebSignInTheBodyCarriesTheUserAndDevice) {
  A().phoneJid = L"phone@x.test";
  app_->m_notificationMgr->NotifyWebLoginSuccess();
  EXPECT_EQ(W(Mgr()->GetChannel()->GetUserId()), "room@x.test");
  EXPECT_EQ(W(Mgr()->GetChannel()->GetPhoneJid()), "phone@x.test");
  const std::string device = W(app_->GetNOSDeviceID(0));
  EXPECT_EQ(W(Mgr()->GetChannel()->GetDeviceId()), device);

  int32_t error = -1;
  EXPECT_EQ(app_->ForwardToNotificationMgr(Invitee(L"zed@x.test", 42, 0), &error), 1);
  EXPECT_EQ(app_->ForwardToNotificationMgr(Invitee(L"zed@x.test", 43, 0x8000, L"+15550100"),
                                           &error),
            1);
  ASSERT_EQ(real_.sent.size(), 2u);
  EXPECT_EQ(real_.sent[0], "call 1|Video meeting with Room One|;;42;6;0;room@x.test;" +
                                    device + ";Room One;Join us;0;0;0;;;;||0|zed@x.test");
  EXPECT_EQ(real_.sent[1], "call 1|Phone call with Room One|;;43;6;0;phone@x.test;" +
                                    device + ";Room One;Join us;32768;1;0;;;;||0|zed@x.test");
}

// Refusals: no one to send to, no IM connection, or a text that never fits; the error code is
// the too-long flag.
TEST_F(RealNotificationMgrTest, RefusedInvitationsSendNothing) {
  int32_t error = -1;
  EXPECT_EQ(app_->ForwardToNotificationMgr(Invitee(L"", 7, 0, L"+15550100"), &error), 0);
  EXPECT_EQ(error, 0);
  A().xmppConnected = 0;
  EXPECT_EQ(app_->ForwardToNotificationMgr(Invitee(L"ann@x.test", 7, 0), &error), 0);
  EXPECT_EQ(error, 0);
  A().xmppConnected = 1;
  InviteBuddyInfo huge = Invitee(L"ann@x.test", 7, 0);
  huge.givenText2 = Jvt::CStringW(std::wstring(600, L'x'));
  EXPECT_EQ(app_->ForwardToNotificationMgr(huge, &error), 0);
  EXPECT_EQ(error, 1);
  EXPECT_TRUE(real_.sent.empty());
  EXPECT_TRUE(Mgr()->GetPending().empty());
}

// Call actions the messenger reports become invitation items for the application object's
// sink, which hands them to the invitation handler; the items are gone afterwards (ASan).
TEST_F(RealNotificationMgrTest, ReceivedCallActionsReachTheInvitationHandler) {
  ns_orva_nos::INOSChannelListener* listener = app_->m_notificationMgr->GetChannelListener();
  ASSERT_NE(listener, nullptr);
  GroupRecord group;
  group.groupId = L"g-1";
  group.groupName = L"Team";
  group.memberCount = 3;
  const Jvt::CStringA body(";;777;6;0;ann-id;ann-dev;Ann;Join us;0;0;-1;;;;");
  listener->OnInviteReceived(L"ann@x.test", L"dev-1", "Video meeting with Ann", body, &group);
  listener->OnAcceptReceived(L"bob@x.test", L"dev-2", "", body);
  listener->OnDeclineReceived(L"cid@x.test", L"dev-3", "", body);
  listener->OnInviteReceived(L"ann@x.test", L"dev-1", "", "not a body", nullptr);  // dropped
  EXPECT_EQ(sink_.posted, (std::vector<std::string>{"9|ann@x.test|dev-1|Ann|g-1,Team,3",
                                                    "10||||,,0", "11||||,,0"}));
}

// A notification body handed in from the push side takes the same way; a cancellation (4) is
// answered 0 without reaching the handler.
TEST_F(RealNotificationMgrTest, PushedNotificationBodiesReachTheHandlerByCommand) {
  EXPECT_EQ(app_->NOS_NotificationReceived(0, L";;777;6;0;ann-id;ann-dev;Ann;Join us;0;0;-1;Team;3;g-1;"),
            1);
  EXPECT_EQ(app_->NOS_NotificationReceived(0, L";;777;6;4;ann-id;ann-dev;Ann;Join us;0;0;-1;;;;"), 0);
  EXPECT_EQ(app_->NOS_NotificationReceived(0, L""), 0);
  EXPECT_EQ(sink_.posted, std::vector<std::string>{"9|ann-id|ann-dev|Ann|g-1,Team,3"});
}

// Declining a call (place 8) sends the decline to the inviter's device through the messenger
// (before a web sign-in the channel knows no user of ours); a decline without a meeting number
// sends nothing.
TEST_F(RealNotificationMgrTest, DeclineGoesToTheInvitersDevice) {
  KV_webservice::CallActionItem item;
  item.meetingNumber = 0;
  item.fromUserId = L"ann@x.test";
  item.fromUserDevice = L"ann-dev";
  app_->DeclineVideoCall(&item, L"caption");
  EXPECT_TRUE(real_.sent.empty());
  item.meetingNumber = 777;
  app_->DeclineVideoCall(&item, L"caption");
  EXPECT_EQ(real_.sent,
            std::vector<std::string>{"call 3||;;777;6;3;;;;;0;0;-1;;;;||0|ann@x.test"});
}

// The other operations of the application object's interface: the status text, the sequence
// that wraps after 999, and the one channel's no-operations.
TEST_F(RealNotificationMgrTest, StatusSequenceAndTheOneChannelsNoOperations) {
  EXPECT_EQ(W(app_->GetNotificationStatusText()), "**NA**");
  const int32_t first = app_->m_notificationMgr->GetNextSequence();
  EXPECT_GE(first, 0);
  EXPECT_LE(first, 999);
  int32_t last = first;
  for (int i = 0; i < 1000; ++i) last = app_->m_notificationMgr->GetNextSequence();
  EXPECT_EQ(last, first);  // a full turn of 1000
  COrvaNotificationMgr* m = app_->m_notificationMgr;
  m->SendAcceptNotice(1, 777);
  m->UpdatePhoneNumber(L"+15550100");
  m->SecondChannelPeriodicStep();
  m->PeriodicStep();
  m->SignOut();
  EXPECT_TRUE(real_.sent.empty());
  // The notification server's address arrives with the service's end points.
  m->SetServer(L"nos.x.test");
  m->SetGatewayHost(L"nos.x.test");
  EXPECT_TRUE(real_.sent.empty());
}

}  // namespace
}  // namespace ptapp_test
