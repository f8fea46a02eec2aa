// What the messenger's end-to-end context reaches through the messenger (its sink), the signing
// of my device certificate and the E2E queries of the user interface, on the test user's
// signed-in messenger over the real data model and database: the context's operations answered
// by a scripted context, and the signing once more on the messenger's own context against the
// web-service stand-in's script (the test CA signs). No certificate, key or pass phrase of these
// tests reaches the log.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/testing/E2EDevices.h"
#include "kestrinptappmodule/mmessager/testing/FakeXms.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedE2EContext.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/services.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/tests/download_result_sink.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace e2e_sink_test {
namespace {

using Jvt::CStringA;
using Jvt::CStringW;
using StateChange = testing::RecordingMessengerUI::StateChange;

const CStringW kPeer(L"sam@e2e.invalid");
const CStringW kGroup(L"deck@conference.e2e.invalid");

std::string U8(const CStringW& s) { return plat::text::wide_to_utf8(s.view()); }

// A message of mine in the one-to-one session, stored, in the state given; under a version-2
// key when one is named.
COrvaMessage* AddMine(COrvaMessengerData& data, const std::string& id, int32_t state, const CStringW& myJid,
                      const CStringW& keyId = {}) {
  int32_t created = 0, isGroup = 0, changed = 0;
  COrvaMessage* m = data.MakeMessage(created, kPeer, isGroup);
  EXPECT_NE(nullptr, m);
  if (m == nullptr) return nullptr;
  m->m_messageId = Jvt::UTF8ToWide(id);
  m->m_type = MessageType_Text;
  m->m_state = state;
  m->m_senderJid = myJid;
  m->m_serverTime = L"1000";
  m->m_messageTime = Jvt::Time::Now();
  if (!keyId.IsEmpty()) {
    m->m_flags |= MessageFlag_E2E;
    m->m_e2ePart.v2SenderText = "csn-mine";
    m->m_e2ePart.keyText1 = Jvt::WideToUTF8(keyId.view());
  }
  EXPECT_TRUE(data.AddMessage(m, changed, 1));
  EXPECT_EQ(1, data.WriteMessageRow(m));
  return m;
}
int32_t StoredStateIn(orva_data::IOrvaMessengerDB* db, const std::string& id) {
  orva_data::MessageDBRecordEx_s row;
  EXPECT_EQ(1, db->QueryMessageByGuid(Jvt::UTF8ToWide(id), &row)) << id;
  return row.state;
}

class E2ESinkTest : public testing::E2EServiceFixture {
 protected:
  void SetUp() override {
    E2EServiceFixture::SetUp();
    AddBuddy(kPeer);
    AddGroup(kGroup, 0x1, {L"x@e2e.invalid", L"y@e2e.invalid"});
  }
  COrvaMessage* AddSentMessage(const std::string& id, int32_t state) { return AddMine(*data(), id, state, me().jid); }
  int32_t StoredState(const std::string& id) { return StoredStateIn(Db(), id); }
};

// ---- the plain operations

TEST_F(E2ESinkTest, MergingAnEntryIntoASemicolonList) {
  struct Case {
    const wchar_t* entry;
    const wchar_t* list;
    int32_t answer;
    const wchar_t* out;  // the output's value afterwards (it starts as "unchanged")
  } rows[] = {
      {L"c", L"a;b", 1, L"a;b;c"},
      {L"c", L"a;b;", 1, L"a;b;;c"},      // the separator follows a trailing one
      {L"b", L" a ; b ", 1, L" a ; b "},  // equal to a trimmed part: the list as it is
      {L" b", L"a;b", 1, L"a;b; b"},      // the entry is compared untrimmed
      {L"", L"a", 1, L"a"},
      {L"c", L"", 1, L"c"},
      {L"c", L" ; ;", 1, L"c"},
      {L"", L"", 0, L"unchanged"},
      {L"", L" ;", 0, L"unchanged"},
  };
  for (const Case& r : rows) {
    SCOPED_TRACE(U8(r.list) + " + " + U8(r.entry));
    CStringW out(L"unchanged");
    EXPECT_EQ(r.answer, messenger().E2E_MergeListEntry(out, r.entry, r.list));
    EXPECT_EQ(CStringW(r.out), out);
  }
}

TEST_F(E2ESinkTest, CertificateAndSessionKeyLifetimesFollowTheAccountsSettings) {
  struct Case {
    bool present;
    int32_t cert, key;
    std::vector<CStringW> shortAccounts;
    int32_t certAnswer, keyAnswer;
  } rows[] = {
      {false, 0, 0, {}, 43200, 1440},
      {true, 100, 60, {}, 43200, 1440},
      {true, 50000, 61, {}, 50000, 61},
      {true, 43200, 500, {L"another-account-id-0001"}, 43200, 500},
      {true, 43200, 500, {L"another-account-id-0001", L"the-account-id-00000001"}, 43200, 30},
      {false, 0, 0, {L"the-account-id-00000001"}, 43200, 30},
  };
  me().util.accountId = L"the-account-id-00000001";
  for (const Case& r : rows) {
    SCOPED_TRACE(std::to_string(r.cert) + "/" + std::to_string(r.key) + "/" + std::to_string(r.shortAccounts.size()));
    E2ESettings_s settings;
    settings.present = r.present;
    settings.certLifetime = r.cert;
    settings.sessionKeyLifetime = r.key;
    settings.shortKeyLifetimeAccounts = r.shortAccounts;
    messenger().SetE2ESettings(settings);
    EXPECT_EQ(r.certAnswer, messenger().COrvaMessenger::E2E_GetCertLifetime());
    EXPECT_EQ(r.keyAnswer, messenger().E2E_GetSessionKeyLifetime());
  }
  // An account without an identifier is never a listed one.
  me().util.accountId = L"";
  E2ESettings_s listedEmpty;
  listedEmpty.shortKeyLifetimeAccounts = {L""};
  messenger().SetE2ESettings(listedEmpty);
  EXPECT_EQ(1440, messenger().E2E_GetSessionKeyLifetime());
}

TEST_F(E2ESinkTest, TheUserInterfaceLearnsMyE2EStateAndWhetherASessionIsReady) {
  struct Case {
    int myState;
    const wchar_t* session;
    int32_t ready;
  } rows[] = {{0, L"s@e2e.invalid", 30}, {1, L"s@e2e.invalid", 0}, {1, L"", 5}, {0, L"", 5}};
  for (const Case& r : rows) {
    SCOPED_TRACE(std::to_string(r.myState) + U8(r.session));
    ctx_.myState = r.myState;
    EXPECT_EQ(r.myState, messenger().GetE2EState());
    EXPECT_EQ(r.ready, messenger().CheckE2EReady(r.session));
  }
  EXPECT_EQ(&ctx_.deviceListMgr, messenger().GetE2EDeviceListMgr());
  messenger().SetE2EContextOps(nullptr);
  auto* member = messenger().member_as<CMSGE2EContext>(MessengerMember::E2EContext);
  EXPECT_EQ(&member->deviceListMgr, static_cast<IOrvaMessenger&>(messenger()).GetE2EDeviceListMgr());
}

TEST_F(E2ESinkTest, TheContextReachesTheDataTheLinkAndTheSecretThroughTheMessenger) {
  EXPECT_EQ(static_cast<IOrvaBuddyContainer*>(data()), messenger().E2E_GetBuddyContainer());
  EXPECT_EQ(static_cast<IMessengerE2EDBAPI*>(data()), messenger().COrvaMessenger::E2E_GetDBAPI());
  EXPECT_EQ(nullptr, messenger().E2E_GetWebService());
  me().util.requestRunner = &web_;
  EXPECT_EQ(&web_, messenger().E2E_GetWebService());
  COrvaMessenger bare;  // not set up: no application link
  EXPECT_EQ(nullptr, bare.E2E_GetWebService());
  EXPECT_EQ(0, bare.E2E_DoSignCert(L"pem", L"id"));

  EXPECT_EQ(0, messenger().COrvaMessenger::E2E_HasXMSSecret());
  messenger().OnRenewXMSSecret("xms-secret-value", 0);
  EXPECT_EQ(1, messenger().COrvaMessenger::E2E_HasXMSSecret());

  std::set<CStringW> members;
  messenger().E2E_GetSessionMembers(kGroup, members);
  EXPECT_EQ((std::set<CStringW>{L"x@e2e.invalid", L"y@e2e.invalid"}), members);
  members = {L"kept@e2e.invalid"};
  messenger().E2E_GetSessionMembers(kPeer, members);
  EXPECT_EQ((std::set<CStringW>{L"kept@e2e.invalid", me().jid, kPeer}), members);
  members.clear();
  messenger().E2E_GetSessionMembers(L"", members);
  EXPECT_TRUE(members.empty());
}

// An action the context composes goes out over the XMPP link to its receiver; a body without an
// end-to-end part or without a receiver does not.
TEST_F(E2ESinkTest, ActionsGoOutOverTheXmppLink) {
  me().client->messageIds.push_back(L"stanza-1");
  tqn_xmpp::MessageBodyData action;
  CStringW stanzaId;
  EXPECT_EQ(0, messenger().E2E_SendAction(kPeer, action, stanzaId));
  action.bodyKind = 0;
  action.partA.kind = 2;
  EXPECT_EQ(0, messenger().E2E_SendAction(L"", action, stanzaId));
  EXPECT_EQ(0, me().client->Count("IM.Send"));
  std::vector<CStringW> receivers;
  me().client->onSend = [&](const tqn_xmpp::XmppMessageData& msg, bool) { receivers.push_back(msg.to); };
  EXPECT_NE(0, messenger().E2E_SendAction(kPeer, action, stanzaId));
  EXPECT_EQ(1, me().client->Count("IM.Send"));
  EXPECT_EQ(std::vector<CStringW>{kPeer}, receivers);
  EXPECT_EQ(CStringW(L"stanza-1"), stanzaId);
  me().client->onSend = nullptr;
}

TEST_F(E2ESinkTest, SessionStatesReachTheUserInterfaceUnchanged) {
  messenger().E2E_SessionStateUpdated(kPeer, L"thread-1", 3, 0);
  messenger().E2E_SessionStateUpdated(kGroup, L"thread-2", 2, 17);
  using State = testing::RecordingMessengerUI::E2ESessionState;
  EXPECT_EQ((std::vector<State>{{kPeer, L"thread-1", 3, 0}, {kGroup, L"thread-2", 2, 17}}), me().ui.e2eSessionStates);
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::E2E_SessionStateUpdated] Session:" + U8(kGroup) +
                                       " Thread:thread-2 state:2 Error:17"));
  messenger().SetMsgUI(nullptr);
  messenger().E2E_SessionStateUpdated(kPeer, L"thread-3", 1, 0);  // no sink: only logged
  messenger().SetMsgUI(&me().ui);
  EXPECT_EQ(2u, me().ui.e2eSessionStates.size());
}

// A peer's acknowledgement sets the state its result gives (0 -> 7, 1 -> 9, else 8), stored and
// told; one for an unknown session is ignored.
TEST_F(E2ESinkTest, AcknowledgementsSetTheStateTheirResultGives) {
  struct Case {
    const char* id;
    int32_t before, result, after;
  } rows[] = {{"ack-0", 2, 0, 7}, {"ack-1", 2, 1, 9}, {"ack-5", 2, 5, 8}, {"ack-9to7", 9, 0, 7}};
  for (const Case& r : rows) {
    SCOPED_TRACE(r.id);
    AddSentMessage(r.id, r.before);
    me().ui.e2eStateChanges.clear();
    EXPECT_EQ(1, messenger().E2E_AckMessage(kPeer, Jvt::UTF8ToWide(r.id), kPeer, r.result));
    EXPECT_EQ(r.after, StoredState(r.id));
    EXPECT_EQ((std::vector<StateChange>{{kPeer, Jvt::UTF8ToWide(r.id), r.after}}), me().ui.e2eStateChanges);
  }
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::E2E_AckMessage] Notified UI that one message state updated, "
                                   "session:" + U8(kPeer) + " MsgIdx:ack-1 NewState:9"));
  // A decrypted message stays so: nothing to tell.
  me().ui.e2eStateChanges.clear();
  EXPECT_EQ(1, messenger().E2E_AckMessage(kPeer, L"ack-0", kPeer, 5));
  EXPECT_EQ(7, StoredState("ack-0"));
  EXPECT_TRUE(me().ui.e2eStateChanges.empty());
  EXPECT_EQ(0, messenger().E2E_AckMessage(L"nobody@e2e.invalid", L"ack-1", kPeer, 0));
}

TEST_F(E2ESinkTest, AnAcceptedInvitationAddsItsNoticeAndARefusedOneIsFreed) {
  EXPECT_EQ(0, messenger().E2E_InvitationAccepted(L""));
  me().ui.newMessages.clear();
  EXPECT_EQ(1, messenger().E2E_InvitationAccepted(kPeer));
  ASSERT_EQ(1u, me().ui.newMessages.size());
  const CStringW id = me().ui.newMessages[0].messageId;
  EXPECT_EQ(kPeer, me().ui.newMessages[0].sessionId);
  EXPECT_EQ(kPeer, me().ui.newMessages[0].senderJid);
  IOrvaMessage* notice = data()->FindSessionMessage(kPeer, id);
  ASSERT_NE(nullptr, notice);
  EXPECT_EQ(71, notice->GetMessageType());
  EXPECT_EQ(3, notice->GetMessageState());
  EXPECT_EQ(CStringW(L"End2End Invitation Received"), notice->GetBody());
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::E2E_InvitationAccepted] sessionid: " + U8(kPeer)));
  // Refused: the notice is freed (the leak check of the sanitizer run sees it), nothing is told.
  messenger().refuseInsert = true;
  EXPECT_EQ(0, messenger().E2E_InvitationAccepted(kGroup));
  messenger().refuseInsert = false;
  EXPECT_EQ(1u, me().ui.newMessages.size());
}

// ---- signing my device certificate (the context's store scripted)

TEST_F(E2ESinkTest, SigningIsHandedToTheApplicationUnchanged) {
  const CStringW pem(L"-----BEGIN CERTIFICATE REQUEST-----\nbody\n-----END CERTIFICATE REQUEST-----\n");
  EXPECT_EQ(1, messenger().E2E_DoSignCert(pem, L"{req-1}"));
  ASSERT_EQ(1u, me().util.signRequests.size());
  EXPECT_EQ(pem, me().util.signRequests[0].first);
  EXPECT_EQ(CStringW(L"{req-1}"), me().util.signRequests[0].second);
  me().util.refuseSigning = true;
  EXPECT_EQ(0, messenger().E2E_DoSignCert(pem, L"{req-2}"));
  EXPECT_EQ(1u, log_.count("ERROR", "[COrvaMessenger::E2E_DoSignCert] call MSG_RequestToSignCert failed."));
}

TEST_F(E2ESinkTest, OnlyThePendingSigningRequestsAnswerReachesTheStore) {
  CMSGE2ECertStore& store = ctx_.certStore;
  store.signRequestID = L"{pending}";
  store.signFailCount = std::numeric_limits<int32_t>::max();
  const CStringA signedPem("-----BEGIN CERTIFICATE-----\nsigned\n-----END CERTIFICATE-----\n");
  messenger().WSResponse_MSG_OnCertSigned(L"{another}", 0, &signedPem);
  EXPECT_EQ(std::numeric_limits<int32_t>::max(), store.signFailCount);
  EXPECT_TRUE(store.pending.publicCert.IsEmpty());
  EXPECT_EQ(0, ctx_.Count("RegCert"));
  // A failure dates itself and counts on past 32 bits; the request is no longer pending.
  messenger().WSResponse_MSG_OnCertSigned(L"{pending}", 9, nullptr);
  EXPECT_EQ(int64_t{std::numeric_limits<int32_t>::max()} + 1, store.signFailCount);
  EXPECT_FALSE(store.lastRegFailureTime.is_null());
  EXPECT_TRUE(store.signRequestID.IsEmpty());
  EXPECT_EQ(0, ctx_.Count("RegCert"));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::WSResponse_MSG_OnCertSigned] ReqID:{pending} Result:9 Len:0"));
  // Success: the store takes the certificate, dates it, resets the counter; then it is registered.
  store.signRequestID = L"{again}";
  messenger().WSResponse_MSG_OnCertSigned(L"{again}", 0, &signedPem);
  EXPECT_EQ(Jvt::UTF8ToWide(signedPem.view()), store.pending.publicCert);
  EXPECT_NE(0, store.pending.certTime);
  EXPECT_EQ(0, store.signFailCount);
  EXPECT_EQ(1, ctx_.Count("RegCert"));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::WSResponse_MSG_OnCertSigned] ReqID:{again} Result:0 Len:" +
                                       std::to_string(signedPem.GetLength())));
}

// ---- the same on the messenger's own context, the stand-in signing with the test CA

// The answers of the stand-in reach the messenger as the application's web-service sink hands
// them on.
class CertSignedToMessenger : public websvc_test::download_result_sink {
 public:
  explicit CertSignedToMessenger(COrvaMessenger& messenger) : messenger_(messenger) {}
  int SinkCertSigned(const CStringW& requestId, int32_t result, const void* record) override {
    messenger_.WSResponse_MSG_OnCertSigned(requestId, result, record);
    return 0;
  }

 private:
  COrvaMessenger& messenger_;
};

class E2ESinkRealContextTest : public testing::ServiceLayerFixture {
 protected:
  void SetUp() override {
    ServiceLayerFixture::SetUp();
    me().util.requestRunner = &web_;
    answers_ = std::make_unique<CertSignedToMessenger>(messenger());
    web_.RegisterSink(answers_.get());
    xms_ = std::make_unique<testing::FakeXms>(web_, testing::E2ECA().ca.cert_file, testing::E2ECA().ca.key_file);
    // As the application forwards the request: the PEM narrow, the request id unchanged.
    me().util.signForward = [this](const CStringW& pem, const CStringW& id) {
      return web_.SignDeviceCert(Jvt::WideToUTF8(pem.view()), id);
    };
    messenger().realXmsSecret = true;
    crypto_ = outside::jvt::testing::new_crypto_util();
    ctx_ = messenger().member_as<CMSGE2EContext>(MessengerMember::E2EContext);
    ASSERT_NE(nullptr, ctx_);
    ctx_->InitWith(crypto_.get(), &messenger());
    ctx_->BindDeviceListMgr();
    ctx_->certStore.rootCerts.clear();  // the test CA's root in place of the service's
    ctx_->InitRootCerts({CStringA(testing::E2ECA().pem.c_str())});
    ASSERT_EQ(1, ctx_->ResetFor(me().jid, L"desk", L"random-1", L"client-1", L"device-1", 0));
  }
  void TearDown() override {
    // No PEM body, private key or pass phrase reached the log, at any level.
    std::vector<std::string> secrets = {"BEGIN", "PRIVATE KEY"};
    if (ctx_ != nullptr) {
      for (const CStringA* pass : {&ctx_->certStore.current.pemPassword, &ctx_->certStore.pending.pemPassword})
        if (!pass->IsEmpty()) secrets.push_back(pass->str());
    }
    for (const char* level : {"DEBUG", "INFO", "WARNING", "ERROR"})
      for (const std::string& secret : secrets) EXPECT_EQ(0u, log_.count(level, secret)) << level;
    web_.UnregisterSink(answers_.get());
    xms_.reset();
    me().util.signForward = nullptr;
    ServiceLayerFixture::TearDown();
  }
  void PumpAnswers() {
    for (int i = 0; i < 6; ++i) {
      loop_.RunPendingWork();
      if (Jvt::MessageLoop* current = Jvt::MessageLoop::current(); current != nullptr) current->RunPendingWork();
    }
  }
  // The XMS secret arrives and the next heartbeat signs and registers my device.
  void BecomeReady() {
    messenger().OnRenewXMSSecret("xms-secret-value", 0);
    ctx_->HeartBeat();
    PumpAnswers();
    ASSERT_EQ(MyE2EState_Ready, ctx_->GetMyState());
  }

  std::unique_ptr<CertSignedToMessenger> answers_;
  std::shared_ptr<Jvt::IOrvaCryptoUtil> crypto_;
  std::unique_ptr<testing::FakeXms> xms_;
  CMSGE2EContext* ctx_ = nullptr;
};

// Not ready before the XMS secret; with it (and the next heartbeat) my device's request is signed by the service (the
// PEM and the context's request id reach the stand-in unchanged), registered, and the sessions
// are ready. A stray answer afterwards changes nothing.
TEST_F(E2ESinkRealContextTest, MyDeviceIsSignedRegisteredAndReadyOnceTheSecretArrives) {
  EXPECT_EQ(0, ctx_->InitUserCertStore());
  EXPECT_EQ(30, messenger().CheckE2EReady(kPeer));
  EXPECT_TRUE(me().util.signRequests.empty());

  messenger().OnRenewXMSSecret("xms-secret-value", 0);
  ctx_->HeartBeat();  // the messenger's heartbeat: my certificate is due
  ASSERT_EQ(1u, me().util.signRequests.size());
  const CStringW requestId = me().util.signRequests[0].second;
  EXPECT_FALSE(requestId.IsEmpty());
  ASSERT_EQ(1u, xms_->signedRequests.size());
  EXPECT_EQ(std::string(Jvt::WideToUTF8(me().util.signRequests[0].first.view()).view()), xms_->signedRequests[0]);
  std::vector<std::string> signCalls;
  for (const auto& c : web_.script().Calls())
    if (c.op == "SignDeviceCert") signCalls.push_back(c.args.substr(0, c.args.find(' ')));
  EXPECT_EQ(std::vector<std::string>{U8(requestId)}, signCalls);

  PumpAnswers();
  EXPECT_EQ(MyE2EState_Ready, ctx_->GetMyState());
  EXPECT_EQ(0, messenger().CheckE2EReady(kPeer));
  EXPECT_EQ(0, ctx_->certStore.signFailCount);
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::WSResponse_MSG_OnCertSigned] ReqID:" + U8(requestId) + " Result:0"));
  const CStringW csn = ctx_->certStore.current.csn;
  const CStringA stray("-----BEGIN CERTIFICATE-----\nstray\n-----END CERTIFICATE-----\n");
  messenger().WSResponse_MSG_OnCertSigned(requestId, 0, &stray);
  PumpAnswers();
  EXPECT_EQ(csn, ctx_->certStore.current.csn);
  EXPECT_TRUE(ctx_->certStore.pending.publicCert.IsEmpty());
}

// A key binding the service refuses three times moves every message of the key to 12, whatever
// its state; binding it again returns exactly those to 2. Messages of another key stay.
TEST_F(E2ESinkRealContextTest, KeyBindingResultsReachTheMessagesOfTheKey) {
  UseFakeClock(true);
  BecomeReady();
  BuddyInfo_s peer;
  peer.jid = kPeer;
  ASSERT_NE(nullptr, data()->DoAddBuddy(peer));  // the session needs its buddy
  const tqn::test::issued_cert cert = testing::E2EDeviceCert(U8(kPeer), "e2e_sink_binding_peer");
  xms_->versions[U8(kPeer)] = 1;
  xms_->living[U8(kPeer)] = {{"peer-device", "csn-peer", tqn::test::read_file(cert.cert_file)}};
  const std::set<CStringW> members = {me().jid, kPeer};
  ASSERT_EQ(0, ctx_->E2Ev2_CheckReceiverList(kPeer, members, 1));
  PumpAnswers();
  xms_->bindFailures = 3;
  ASSERT_EQ(0, ctx_->E2Ev2_CheckKeyForSession(kPeer, members));
  CMSGE2ESessionInfo* session = ctx_->sessions.QuerySessionWithSID(kPeer, 0);
  ASSERT_NE(nullptr, session);
  const CStringW keyId = session->myV2Key.threadID;
  ASSERT_FALSE(keyId.IsEmpty());
  AddMine(*data(), "rb-sent", 2, me().jid, keyId);
  AddMine(*data(), "rb-acked", 9, me().jid, keyId);
  AddMine(*data(), "rb-other", 2, me().jid, L"another-key");
  me().ui.e2eStateChanges.clear();
  PumpAnswers();
  for (int wait : {60, 120}) {  // the context sends a refused binding again after 60 s, then 120 s
    EXPECT_EQ(2, StoredStateIn(Db(), "rb-sent"));
    clock_->advance_ms(wait * 1000);
    ctx_->HeartBeat();
    PumpAnswers();
  }
  EXPECT_EQ(12, StoredStateIn(Db(), "rb-sent"));
  EXPECT_EQ(12, StoredStateIn(Db(), "rb-acked"));
  EXPECT_EQ(2, StoredStateIn(Db(), "rb-other"));
  EXPECT_EQ((std::vector<StateChange>{{kPeer, L"rb-sent", 12}, {kPeer, L"rb-acked", 12}}), me().ui.e2eStateChanges);

  me().ui.e2eStateChanges.clear();
  EXPECT_EQ(0, ctx_->E2Ev2_RetryBindKey(kPeer, keyId));
  PumpAnswers();
  EXPECT_EQ(2, StoredStateIn(Db(), "rb-sent"));
  EXPECT_EQ(2, StoredStateIn(Db(), "rb-acked"));
  EXPECT_EQ((std::vector<StateChange>{{kPeer, L"rb-sent", 2}, {kPeer, L"rb-acked", 2}}), me().ui.e2eStateChanges);
  EXPECT_EQ(1u, xms_->copies.count(U8(keyId)));
}

// The account's short lifetimes, as the sign-in hands them to the messenger: my session key is
// made anew once it is 61 minutes old (not a minute before, whatever the server's clock says),
// and my device certificate is signed again once it is 50000 minutes old, the new one
// registered in its place.
TEST_F(E2ESinkRealContextTest, ShortLifetimesRenewTheCertificateAndRotateTheSessionKey) {
  E2ESettings_s settings;
  settings.present = true;
  settings.certLifetime = 50000;
  settings.sessionKeyLifetime = 61;
  messenger().SetE2ESettings(settings);
  messenger().realCertLifetime = true;
  xms_->certDays = 60;  // the certificate's own validity outlasts the account's lifetime
  UseFakeClock(true);
  // The server's clock is ten minutes behind this machine's: a key's age is still taken on the
  // clock it was made with.
  Jvt::Time::MM_InitWithServerTime(Jvt::Time::Now() - Jvt::TimeDelta::FromMinutes(10));
  struct ServerTimeReset {
    ~ServerTimeReset() { outside::jvt::testing::reset_server_time(); }
  } resetServerTime;
  BecomeReady();
  ASSERT_EQ(1u, me().util.signRequests.size());
  BuddyInfo_s peer;
  peer.jid = kPeer;
  ASSERT_NE(nullptr, data()->DoAddBuddy(peer));
  const tqn::test::issued_cert cert = testing::E2EDeviceCert(U8(kPeer), "e2e_sink_lifetimes_peer");
  xms_->versions[U8(kPeer)] = 1;
  xms_->living[U8(kPeer)] = {{"peer-device", "csn-peer", tqn::test::read_file(cert.cert_file)}};
  const std::set<CStringW> members = {me().jid, kPeer};
  ASSERT_EQ(0, ctx_->E2Ev2_CheckReceiverList(kPeer, members, 1));
  PumpAnswers();
  const auto keyNow = [&] {
    EXPECT_EQ(0, ctx_->E2Ev2_CheckKeyForSession(kPeer, members));
    PumpAnswers();
    CMSGE2ESessionInfo* session = ctx_->sessions.QuerySessionWithSID(kPeer, 0);
    return session != nullptr ? session->myV2Key.threadID : CStringW();
  };
  // Whatever key the session had is replaced once 61 minutes have passed; the new one then
  // lasts 61 minutes.
  const CStringW first = keyNow();
  ASSERT_FALSE(first.IsEmpty());
  clock_->advance_ms(61ull * 60 * 1000);
  const CStringW second = keyNow();
  ASSERT_FALSE(second.IsEmpty());
  EXPECT_NE(first, second);
  clock_->advance_ms(60ull * 60 * 1000);
  EXPECT_EQ(second, keyNow());
  clock_->advance_ms(60ull * 1000);
  const CStringW third = keyNow();
  EXPECT_FALSE(third.IsEmpty());
  EXPECT_NE(second, third);

  const CStringW csn = ctx_->certStore.current.csn;
  clock_->advance_ms((50000ull - 123) * 60 * 1000);  // 49999 minutes since the signing
  ctx_->HeartBeat();
  PumpAnswers();
  EXPECT_EQ(1u, me().util.signRequests.size());
  clock_->advance_ms(60ull * 1000);
  ctx_->HeartBeat();
  PumpAnswers();
  ASSERT_EQ(2u, me().util.signRequests.size());
  EXPECT_EQ(MyE2EState_Ready, ctx_->GetMyState());
  EXPECT_FALSE(ctx_->certStore.current.csn.IsEmpty());
  EXPECT_NE(csn, ctx_->certStore.current.csn);
}

// A refused signing is counted and the store waits for its next attempt.
TEST_F(E2ESinkRealContextTest, ARefusedSigningIsCountedByTheStore) {
  xms_->refuseSigning = true;
  messenger().OnRenewXMSSecret("xms-secret-value", 0);
  ctx_->HeartBeat();
  ASSERT_EQ(1u, me().util.signRequests.size());
  PumpAnswers();
  EXPECT_EQ(1, ctx_->certStore.signFailCount);
  EXPECT_EQ(30, messenger().CheckE2EReady(kPeer));
}

}  // namespace
}  // namespace e2e_sink_test
}  // namespace ns_orva_messager
