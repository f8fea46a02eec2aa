// The messenger's send entry, its own-device sync actions (the login time that makes an older
// device of the same kind give up the telephone, subscriptions) and the map of messages that
// failed to send, on the test user's signed-in messenger over the real data model.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/policy.h"
#include "outside/xenlink/xmpp_records.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;

std::string U8(const CStringW& text) { return plat::text::wide_to_utf8(text.GetString()); }

// Runs a Python script with the arguments; its standard output.
std::string Python(const std::string& name, const std::string& script, const std::string& args = "") {
  const std::string path = tqn::test::tmp_path(name);
  EXPECT_TRUE(tqn::test::write_file(path, script));
  return tqn::test::sh_out("/usr/bin/python3 " + path + " " + args);
}

// Python's Base64 of the text (the reference encoding of a payload).
std::string PyBase64(const std::string& text) {
  return Python("b64.py",
                "import base64, sys\n"
                "sys.stdout.write(base64.b64encode(sys.argv[1].encode()).decode())\n",
                "'" + text + "'");
}

// A policy observer that counts the updates it is told.
struct PolicyCounter final : qpref::IPolicyUpdateObserver {
  void OnPolicyUpdated(const std::set<qpref::qPolicyId>& ids) override { updates += static_cast<int>(ids.size()); }
  int updates = 0;
};

// A data model whose send-info read can lose its last flag, and the factory that makes it
// (everything else as the product makes it).
struct ShortFlagsData final : COrvaMessengerData {
  bool dropLastFlag = false;
  bool GetAllMessageSendInfos(std::vector<orva_data::MessageSendInfo_s>& outInfos,
                              std::vector<int32_t>& outFlags) override {
    const bool read = COrvaMessengerData::GetAllMessageSendInfos(outInfos, outFlags);
    if (dropLastFlag && !outFlags.empty()) outFlags.pop_back();
    return read;
  }
};
struct ShortFlagsFactory final : COrvaMessengerMemberFactory {
  MessengerMemberObject Create(MessengerMember which, COrvaMessenger* messenger) override {
    if (which == MessengerMember::MessengerData)
      return {new ShortFlagsData(), [](void* p) { delete static_cast<ShortFlagsData*>(p); }};
    return ProductionMessengerMemberFactory()->Create(which, messenger);
  }
};

class ServiceSendTest : public testing::E2EServiceFixture {
 protected:
  void SetUp() override {
    testing::E2EServiceFixture::SetUp();
    UseWebService();
    tqn_xmpp::XmppLoginInfo login;
    login.resource = L"a_pc";
    messenger().xmppLogin = login;
    SetMyLoginTime(1700000000000);
  }
  void SetMyLoginTime(int64_t ms) { messenger().SetSignInTime(Jvt::Time::FromInternalValue(ms * 1000)); }
  void SetMyResource(const CStringW& resource) { messenger().xmppLogin->resource = resource; }
  int DeviceLoginsTold() const { return me_->util.count("MM_OnOtherSameTypeDeviceLogin"); }

  // A received common sync action from the JID and resource.
  int32_t Receive(const CStringW& from, const CStringW& resource, const std::string& payload, int32_t type = 1) {
    tqn_xmpp::XmppMessageData record;
    record.from = from;
    record.resource = resource;
    record.commonSyncA = Jvt::CStringA(payload.c_str());
    record.commonSyncB = type;
    record.messageId = L"sync-1";
    return messenger().OnCommonSyncActionReceived(me().jid, record);
  }
  std::string LoginPayload(int64_t ms) { return PyBase64("{\"login_time\": " + std::to_string(ms) + "}"); }

  // Every record the wrapper handed to the client.
  struct Sent {
    CStringW to;
    std::string payload;
    int32_t syncType = 0, commandType = -1;
  };
  std::vector<Sent>& CaptureSends() {
    me().client->onSend = [this](const tqn_xmpp::XmppMessageData& m, bool) {
      sent_.push_back({m.to, std::string(m.commonSyncA.GetString(), m.commonSyncA.GetLength()), m.commonSyncB,
                       m.commandType});
    };
    return sent_;
  }
  std::vector<Sent> sent_;
};

// The entry's checks in order over the flags, my E2E state, the key check, the session kind and
// the texts; the policies are read again exactly for "__GPO_UPDATED__", which is still sent.
TEST_F(ServiceSendTest, SendMessageChecksBeforeTheSendPath) {
  const CStringW peer = L"peer.send@core.invalid";
  const CStringW group = L"room.send@conference.core.invalid";
  AddBuddy(peer);
  AddGroup(group, 0, {me().jid, peer});
  PolicyCounter counter;
  ASSERT_TRUE(qpref::GetPolicyProvider()->RegisterObserver(&counter, {47}));
  struct Row {
    const char* name;
    int e2e, invite, myState, keyCheck;
    bool toGroup;
    const wchar_t* body;
    const wchar_t* third;
    int expected;  // -1: whatever the send path answers
    bool sendPath;
  } rows[] = {
      {"plain text", 0, 0, 0, 0, false, L"hello", L"", 0, true},
      {"policy notice", 0, 0, 0, 0, false, L"__GPO_UPDATED__", L"", 0, true},
      {"policy notice refused", 1, 0, 0, 0, false, L"__GPO_UPDATED__", L"", 30, false},
      {"e2e before my state", 1, 0, 0, 0, false, L"hello", L"", 30, false},
      {"invitation before my state", 0, 1, 0, 0, false, L"hello", L"plain", 30, false},
      {"both flags", 1, 1, 1, 0, false, L"hello", L"plain", 5, false},
      {"key check fails", 1, 0, 1, 41, false, L"hello", L"", 41, false},
      {"key check passes", 1, 0, 1, 0, false, L"hello", L"", -1, true},
      {"invitation to a group", 0, 1, 1, 0, true, L"hello", L"plain", 5, false},
      {"invitation without body", 0, 1, 1, 0, false, L"", L"plain", 5, false},
      {"invitation without third text", 0, 1, 1, 0, false, L"hello", L"", 5, false},
      {"invitation", 0, 1, 1, 0, false, L"hello", L"plain", -1, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(outside::jvt::testing::push_policies(R"({"47": true})"));
    PumpIdle();
    counter.updates = 0;
    ctx_.calls.clear();
    ctx_.myState = r.myState;
    ctx_.checkKeyResult = r.keyCheck;
    SendFileParam_s input;
    input.isE2E = r.e2e;
    input.isE2EInvitation = r.invite;
    input.sessionId = r.toGroup ? group : peer;
    input.body = r.body;
    input.e2ePlainText = r.third;
    // The send path ran when it stored the message or refused to encrypt it.
    const int inserts = messenger().count("InsertMessageAndNotify");
    const size_t e2eRefusals = log_.count("ERROR", "[COrvaMessenger::ProcessSendMessage_Prepare] Error, fail to send e2e");
    SendMessageResult_s output;
    const int32_t result = messenger().COrvaMessenger::SendMessage(input, output);
    PumpIdle();
    const bool ranSendPath = messenger().count("InsertMessageAndNotify") > inserts ||
                             log_.count("ERROR", "[COrvaMessenger::ProcessSendMessage_Prepare] Error, fail to send e2e") >
                                 e2eRefusals;
    EXPECT_EQ(r.sendPath, ranSendPath);
    if (r.expected >= 0) {
      EXPECT_EQ(r.expected, result);
    }
    EXPECT_EQ(1, ctx_.Count("UpdateLastActivityTime"));
    EXPECT_EQ(r.e2e != 0 && r.invite == 0 && r.myState != 0 ? 1 : 0, ctx_.Count("E2Ev2_CheckKeyForSession"));
    EXPECT_EQ(CStringW(r.body) == L"__GPO_UPDATED__" ? 1 : 0, counter.updates);
  }
  EXPECT_EQ(1u, log_.count("ERROR", "[COrvaMessenger::SendMessage] E2Ev2_CheckKeyForSession, err:41"));
  qpref::GetPolicyProvider()->UnregisterObserver(&counter);
  ASSERT_TRUE(qpref::GetPolicyProvider()->Refresh());
  PumpIdle();
}

// The login time goes to my own JID as type 1 with a payload that Python reads back as the
// compact {"login_time": N}.
TEST_F(ServiceSendTest, LoginInfoPayloadIsCompactBase64JsonOfTheSignOnTime) {
  me().client->connectionState = 1;
  std::vector<Sent>& sent = CaptureSends();
  const int64_t ms = 1712345678901;
  EXPECT_NE(0, messenger().SendSyncLoginInfo(Jvt::Time::FromInternalValue(ms * 1000)));
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(me().jid, sent[0].to);
  EXPECT_EQ(1, sent[0].syncType);
  EXPECT_EQ(5, sent[0].commandType);
  const std::string decoded = Python("dec.py",
                                     "import base64, json, sys\n"
                                     "t = base64.b64decode(sys.argv[1], validate=True).decode()\n"
                                     "v = json.loads(t)\n"
                                     "ws = any(c.isspace() for c in t)\n"
                                     "sys.stdout.write('%s %d %s' % (sorted(v), v['login_time'], ws))\n",
                                     "'" + sent[0].payload + "'");
  EXPECT_EQ("['login_time'] " + std::to_string(ms) + " False", decoded);
  // Nothing to send without an application or with empty JSON.
  EXPECT_EQ(0, messenger().SendCommonSyncAction("", me().jid));
  PTApp_SetServicesTestOverride(false, nullptr, nullptr);
  EXPECT_EQ(0, messenger().SendCommonSyncAction("{}", me().jid));
  EXPECT_EQ(1u, sent.size());
}

// Received payloads: Python's is parsed; bad Base64, bad JSON and a text time are only logged;
// another type is answered 1 and does nothing.
TEST_F(ServiceSendTest, ReceivedPayloadsAreDecodedParsedOrOnlyLogged) {
  const CStringW my = me().jid;
  EXPECT_EQ(1, Receive(my, L"b_pc", LoginPayload(1700000000001)));
  EXPECT_EQ(1, DeviceLoginsTold());
  EXPECT_EQ(0, Receive(my, L"b_pc", "***not base64***"));
  EXPECT_EQ(1u, log_.count("INFO", "Base64Decode fail, base64String:"));
  EXPECT_EQ(0, Receive(my, L"b_pc", PyBase64("login_time=17")));
  EXPECT_EQ(1u, log_.count("INFO", "parse json failed:"));
  // Nested past the reader's depth: refused, not thrown.
  EXPECT_EQ(0, Receive(my, L"b_pc", PyBase64(std::string(200, '[') + std::string(200, ']'))));
  EXPECT_EQ(2u, log_.count("INFO", "parse json failed:"));
  EXPECT_EQ(1, Receive(my, L"b_pc", PyBase64("{\"login_time\": \"1800000000000\"}")));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::OnReceiveSyncLoginInfo]--syncAction--, has error, localRes:"));
  EXPECT_EQ(1, Receive(my, L"b_pc", LoginPayload(1800000000000), 2));
  EXPECT_EQ(1, DeviceLoginsTold());
  // Wrong input: an empty sender, type 0, an empty payload.
  EXPECT_EQ(0, Receive(L"", L"b_pc", LoginPayload(1800000000000)));
  EXPECT_EQ(0, Receive(my, L"b_pc", LoginPayload(1800000000000), 0));
  EXPECT_EQ(0, Receive(my, L"b_pc", ""));
  EXPECT_EQ(3u, log_.count("ERROR", "--syncAction--, Error, wrong input, sessionID:"));
  EXPECT_EQ(1, DeviceLoginsTold());
}

// Who gives up: only a device of my kind, with a later login time or an equal one while my
// resource sorts first; only my own other resources count.
TEST_F(ServiceSendTest, LoginTimeRuleByDeviceKindTimeAndResourceOrder) {
  const int64_t mine = 1700000000000;
  struct Row {
    const wchar_t* localRes;
    const wchar_t* fromRes;
    int64_t delta;  // the sender's time minus mine
    bool told;
  } rows[] = {
      {L"a_pc", L"b_pc", 1, true},       {L"a_pc", L"b_pc", -1, false},    {L"a_pc", L"b_pc", 0, true},
      {L"b_pc", L"a_pc", 0, false},      {L"x_pad", L"y_pad", 1, true},    {L"y_pad", L"x_pad", 0, false},
      {L"m_mobile", L"n_mobile", 5, true}, {L"m_mobile", L"n_mobile", 0, true}, {L"web1", L"web2", 1, true},
      {L"x_pad", L"b_pc", 1, false},     {L"a_pc", L"m_mobile", 1, false}, {L"m_mobile", L"web2", 1, false},
      {L"a_pc_pad", L"b_pad_pc", 0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(U8(r.localRes) + " <- " + U8(r.fromRes) + " " + std::to_string(r.delta));
    SetMyResource(r.localRes);
    const int before = DeviceLoginsTold();
    EXPECT_EQ(1, Receive(me().jid, r.fromRes, LoginPayload(mine + r.delta)));
    EXPECT_EQ(r.told ? 1 : 0, DeviceLoginsTold() - before);
  }
  EXPECT_EQ(3u, log_.count("INFO", "not same type, ignore, localRes:"));
  // Another user's, my own resource's and a resource-less action change nothing.
  SetMyResource(L"a_pc");
  const int before = DeviceLoginsTold();
  EXPECT_EQ(0, Receive(L"other.user@core.invalid", L"b_pc", LoginPayload(mine + 10)));
  EXPECT_EQ(0, Receive(L"other.user@core.invalid/b_pc", L"b_pc", LoginPayload(mine + 10)));
  EXPECT_EQ(0, Receive(me().jid, L"a_pc", LoginPayload(mine + 10)));
  EXPECT_EQ(0, Receive(me().jid, L"", LoginPayload(mine + 10)));
  // The address's resource counts, not the field the sender wrote.
  EXPECT_EQ(0, Receive(me().jid + L"/a_pc", L"b_pc", LoginPayload(mine + 10)));
  EXPECT_EQ(5u, log_.count("WARNING", "not from my other device, ignore,"));
  EXPECT_EQ(before, DeviceLoginsTold());
  EXPECT_EQ(1, Receive(me().jid + L"/b_pc", L"a_pc", LoginPayload(mine + 10)));
  EXPECT_EQ(before + 1, DeviceLoginsTold());
  // Without a login time of my own the action is only logged.
  SetMyLoginTime(0);
  EXPECT_EQ(1, Receive(me().jid, L"b_pc", LoginPayload(mine + 10)));
  EXPECT_EQ(before + 1, DeviceLoginsTold());
}

// The subscription actions: to a JID only with a kind and a connection, the file-status part
// only when it carries something; to my own JID 3 without my record; the refresh is kind 5.
TEST_F(ServiceSendTest, SubscriptionSyncActionsGoToTheirJidWhileConnected) {
  std::vector<Sent>& sent = CaptureSends();
  SubscriptionSyncParam_s param;
  param.kind = 1;
  param.text1 = L"buddy.sub@core.invalid";
  EXPECT_EQ(0, messenger().SendSubscriptionSyncActionTo(param, L"target.sub@core.invalid"));
  EXPECT_TRUE(sent.empty());  // not connected
  me().client->connectionState = 1;
  SubscriptionSyncParam_s none;
  EXPECT_EQ(0, messenger().SendSubscriptionSyncActionTo(none, L"target.sub@core.invalid"));
  EXPECT_TRUE(sent.empty());  // kind 0
  EXPECT_EQ(0, messenger().SendSubscriptionSyncActionTo(param, L"target.sub@core.invalid"));
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(L"target.sub@core.invalid", sent[0].to);
  sent.clear();
  EXPECT_EQ(0, messenger().COrvaMessenger::SendSubscriptionSyncAction(param));
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(me().jid, sent[0].to);
  sent.clear();
  // The refresh goes through the slot to my own JID (here the recording one, which answers 1).
  EXPECT_EQ(1, messenger().COrvaMessenger::SendSubscriptionRefreshSyncAction());
  ASSERT_FALSE(messenger().calls.empty());
  EXPECT_EQ("SendSubscriptionSyncAction(5,,,)", messenger().calls.back());
}

// The failed-send map over the database's send infos: gone and sent messages lose theirs,
// sending ones are flagged 1, failed ones listed (flag 0); an unchanged second call copies the
// cache without touching the database.
TEST_F(ServiceSendTest, FailedSendMapTidiesSendInfosAndAnswersFromItsCache) {
  const CStringW peer = L"peer.failed@core.invalid";
  AddBuddy(peer);
  ASSERT_TRUE(testing::SendInfosLoaded(loop_, *data()));
  std::map<CStringW, std::set<CStringW>> map;
  EXPECT_FALSE(messenger().GetSendFailedMessageMap(map));  // no send infos
  // Messages in the states the map sorts by, each with a send info.
  struct Msg {
    const wchar_t* id;
    int32_t state;  // 0: no message
    uint8_t flag;
  } msgs[] = {{L"gone", 0, 0}, {L"sending", 1, 0}, {L"sent", 2, 0}, {L"failed", 4, 1}, {L"failed2", 5, 0}};
  const int64_t now = Jvt::Time::Now().ToInternalValue();
  for (const Msg& m : msgs) {
    if (m.state != 0) {
      auto* message = dynamic_cast<COrvaMessage*>(static_cast<IOrvaMMXmppSink&>(messenger()).MakeMessage(peer, 1));
      ASSERT_NE(nullptr, message);
      message->m_messageId = m.id;
      message->m_senderJid = me().jid;
      message->m_receiverJid = peer;
      message->m_body = L"text";
      message->m_messageTime = Jvt::Time::Now();
      message->m_state = m.state;
      int32_t changed = 0;
      ASSERT_TRUE(data()->AddMessage(message, changed, 1)) << U8(m.id);
    }
    ASSERT_TRUE(data()->AddMessageSendInfo(m.id, peer, m.flag, now)) << U8(m.id);
  }
  ASSERT_TRUE(messenger().GetSendFailedMessageMap(map));
  ASSERT_EQ(1u, map.size());
  EXPECT_EQ((std::set<CStringW>{L"failed", L"failed2"}), map[peer]);
  EXPECT_EQ(-1, testing::SendInfoFlag(*data(), L"gone"));
  EXPECT_EQ(-1, testing::SendInfoFlag(*data(), L"sent"));
  EXPECT_EQ(1, testing::SendInfoFlag(*data(), L"sending"));
  EXPECT_EQ(0, testing::SendInfoFlag(*data(), L"failed"));
  EXPECT_EQ(0, testing::SendInfoFlag(*data(), L"failed2"));
  // The count changed by the tidying: the next call rebuilds once, then answers from its cache.
  ASSERT_TRUE(messenger().GetSendFailedMessageMap(map));
  data()->BindMsgDB(Recorder().db());
  Recorder().Reset();
  map.clear();
  ASSERT_TRUE(messenger().GetSendFailedMessageMap(map));
  EXPECT_EQ((std::set<CStringW>{L"failed", L"failed2"}), map[peer]);
  EXPECT_TRUE(Recorder().Calls().empty());
  data()->BindMsgDB(Db());
  // The dirty flag makes the next call rebuild from the send infos.
  EXPECT_EQ(1, testing::SendInfoFlag(*data(), L"sending"));
  ASSERT_TRUE(data()->UpdateMessageSendInfo(L"sending", 0, now));
  messenger().COrvaMessenger::HeartBeat();
  ASSERT_TRUE(messenger().GetSendFailedMessageMap(map));
  EXPECT_EQ(1, testing::SendInfoFlag(*data(), L"sending"));
}

// A read whose lists differ in length answers false and keeps the last answer.
TEST_F(ServiceSendTest, FailedSendMapRefusesSendInfosWithoutTheirFlags) {
  static ShortFlagsFactory factory;  // outlives the messenger it makes members for
  // The first messenger's start-up reads finish before it goes (a loader freed under a pending
  // read is written to after its end).
  ASSERT_TRUE(testing::SendInfosLoaded(loop_, *data()));
  PumpIdle();
  me().Use();
  me().messenger->SetMsgUI(nullptr);
  me().messenger->CleanupBeforeAppTerm();
  const testing::XmppClientFactory before = testing::ScriptedXmppClient::Install(&me().client);
  me().messenger = std::make_unique<testing::TestMessenger>(&factory);
  testing::SetXmppClientFactory(before);
  me().Start();
  messenger().SetE2EContextOps(&ctx_);
  auto* shortData = messenger().member_as<ShortFlagsData>(MessengerMember::MessengerData);
  ASSERT_NE(nullptr, shortData);
  const CStringW peer = L"peer.short@core.invalid";
  AddBuddy(peer);
  ASSERT_TRUE(testing::SendInfosLoaded(loop_, *shortData));
  const int64_t now = Jvt::Time::Now().ToInternalValue();
  for (const wchar_t* id : {L"f1", L"f2", L"f3"}) {
    auto* message = dynamic_cast<COrvaMessage*>(static_cast<IOrvaMMXmppSink&>(messenger()).MakeMessage(peer, 1));
    ASSERT_NE(nullptr, message);
    message->m_messageId = id;
    message->m_senderJid = me().jid;
    message->m_receiverJid = peer;
    message->m_body = L"text";
    message->m_messageTime = Jvt::Time::Now();
    message->m_state = 4;
    int32_t changed = 0;
    ASSERT_TRUE(shortData->AddMessage(message, changed, 1));
    ASSERT_TRUE(shortData->AddMessageSendInfo(id, peer, 0, now));
  }
  std::map<CStringW, std::set<CStringW>> map;
  ASSERT_TRUE(messenger().GetSendFailedMessageMap(map));
  EXPECT_EQ(3u, map[peer].size());
  shortData->dropLastFlag = true;
  messenger().COrvaMessenger::HeartBeat();  // dirty: the next call reads again
  EXPECT_FALSE(messenger().GetSendFailedMessageMap(map));
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(1u, log_.count("ERROR", "[COrvaMessenger::GetSendFailedMessageMap] m_data.GetAllSendCachedMessage return data size error"));
  // The cache is as it was: with a good read again and nothing changed, it answers the same.
  shortData->dropLastFlag = false;
  ASSERT_TRUE(messenger().GetSendFailedMessageMap(map));
  EXPECT_EQ((std::set<CStringW>{L"f1", L"f2", L"f3"}), map[peer]);
}

}  // namespace
}  // namespace ns_orva_messager
