// The version-1 key exchange between the devices of chat sessions: each device a context with
// its scripted sink, its own crypto utility, data model and database file, a certificate of
// the test CA that names its user, and the in-process chat transport (every action on the wire
// as a message stanza); the fake clock. Python's cryptography follows docs/host-crypto.md to
// open our ciphers and wrapped keys. One log capture spans the whole program: no message text
// or key bytes any of its tests handled may reach a log line.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MSGE2ECoding.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/testing/DataModelDoubles.h"
#include "kestrinptappmodule/mmessager/testing/E2EChatTransport.h"
#include "kestrinptappmodule/mmessager/testing/E2EDevices.h"
#include "kestrinptappmodule/mmessager/testing/E2ESecretLogWatch.h"
#include "kestrinptappmodule/mmessager/testing/MessengerDataDoubles.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedE2ESink.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"
#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringA;
using Jvt::CStringW;
using testing::E2EChatTransport;
using testing::ScriptedE2ESink;

// The view is copied into the returned string before the converted temporary dies at the end of
// the statement; returning the view itself would leave it dangling.
std::string U(const CStringW& w) { return std::string(Jvt::WideToUTF8(w.view()).view()); }

// One capture over the whole program; message texts and key bytes are noted as tests meet them.
class E2EActionsLogWatch : public testing::E2ESecretLogWatch {
 public:
  // A key is noted in two forms, as hex digits and as raw bytes, since a log line could carry
  // either. An empty key is skipped: an empty text is contained in every line, so as a watched
  // secret it would match everything.
  void NoteKey(const CStringA& bytes) {
    if (bytes.IsEmpty()) return;
    Note(tqn::test::to_hex(bytes.str()), "key bytes");
    Note(bytes.str(), "raw key bytes");
  }
};
// Registered during static initialisation, so it is in place before the first test runs.
// googletest owns the environment and deletes it, so g_watch is a borrowed pointer that must not
// be freed here.
E2EActionsLogWatch* const g_watch =
    static_cast<E2EActionsLogWatch*>(::testing::AddGlobalTestEnvironment(new E2EActionsLogWatch));

using testing::E2EDevice;
using testing::kE2EDevicePass;
using Device = testing::E2EDevice;

// Passed to Rows to pick out the stored DH records from a device's database.
constexpr int kDHFamily = 29;

class E2EActionsTest : public ::testing::Test {
 protected:
  // The order matters: the transport holds raw pointers to each device's context and sink, so it
  // lets go of them before the devices are dropped. The messenger database is one instance for the
  // process, so it is signed off at the end and the next test does not start on this one's user.
  void TearDown() override {
    transport_.Detach();
    for (auto& d : devices_) testing::DropE2EDevice(d);
    devices_.clear();
    Jvt::msgdb::instance()->SignOff();
  }

  // A device of `user`, ready (see MakeE2EDevice); its file is named after the test.
  Device& AddDevice(const std::wstring& user, const wchar_t* resource, const wchar_t* clientId,
                    const std::string& certCn = {}) {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A file of its own also when the program runs its tests again.
    static int made = 0;
    const std::string name = test + "-" + std::to_string(++made);
    const CStringW fileJid((std::wstring(clientId) + L"." + std::wstring(name.begin(), name.end()) + L"@file.test").c_str());
    devices_.push_back(testing::MakeE2EDevice(CStringW(user.c_str()), resource, clientId, fileJid, certCn));
    Device& d = *devices_.back();
    transport_.Attach({d.jid, d.resource, d.clientId, d.ctx.get(), &d.sink});
    return d;
  }
  // One-to-one sessions: each is named after the peer, its members the two users.
  static void Pair(Device& a, Device& b) {
    a.sink.members[b.jid] = {a.jid, b.jid};
    b.sink.members[a.jid] = {a.jid, b.jid};
  }
  // A group whose members are the given devices' users.
  void Group(const CStringW& group, std::initializer_list<Device*> members) {
    // Members are users, not devices, so two devices of one user count once in the set. Calling
    // this again for the same group replaces the set at the devices given and at the transport,
    // which is how a test lets somebody join later.
    std::set<CStringW> jids;
    for (Device* d : members) jids.insert(d->jid);
    for (Device* d : members) d->sink.members[group] = jids;
    transport_.groups[group] = jids;
  }
  // A received action, handed to the device as the messenger does.
  static int Receive(Device& d, const E2EActionStanza& s, int fromMyOtherDevice = 0) {
    tqn_xmpp::XmppMessageData m;
    m.from = s.fromJID + L"/" + s.fromResource;
    s.ToBody(m.bodyPart);
    return d.ctx->E2E_ActionHandler(&m, CStringW(), fromMyOtherDevice);
  }
  // A stanza from `from` to `to`'s device in the session as `to` knows it.
  static E2EActionStanza From(Device& from, Device& to, int code, const CStringW& session, const CStringW& thread) {
    // The session is passed in and not worked out from the sender: for Bob writing to Alice it is
    // bob.jid, the name Alice has for the chat. Just the action code is set on top, so a test
    // fills in the key info, certificate or error its action needs.
    E2EActionStanza s = from.ctx->ComposeStanza({from.jid, from.resource, from.clientId},
                                                {to.jid, to.resource, to.clientId}, session, thread);
    action(s.info) = code;
    return s;
  }
  static size_t Count(const std::vector<std::string>& calls) { return calls.size(); }
  // Lines of any level holding the part.
  static size_t Logged(const tqn::test::log_capture& log, const std::string& part) {
    return log.count("INFO", part) + log.count("WARNING", part) + log.count("ERROR", part);
  }
  // Reading a key through here also puts it on the log watch; a test that gets key bytes another
  // way has to note them itself. A missing session gives an empty key, and two empty keys compare
  // equal, so equality alone does not show that a key was exchanged.
  static CStringA KeyOf(Device& d, const CStringW& session) {
    CMSGE2ESessionInfo* s = d.ctx->sessions.QuerySessionWithSID(session, 0);
    if (s == nullptr) return CStringA();
    g_watch->NoteKey(s->currentKey.key);
    return s->currentKey.key;
  }
  // A received message of the body, as the XMPP layer builds it.
  static std::unique_ptr<COrvaMessage> Message(const CStringW& session, const CStringW& sender,
                                               const tqn_xmpp::MessageBodyData& body, const CStringW& group = {}) {
    // The fixed id msg-77 is what an acknowledgement of this message must carry back. The group
    // stays empty for a one-to-one chat.
    auto m = std::make_unique<COrvaMessage>(session, nullptr, nullptr);
    m->m_sessionId = session;
    m->m_senderJid = sender;
    m->m_groupJid = group;
    m->m_messageId = L"msg-77";
    m->InitE2EPart(body);
    return m;
  }
  // Alice invites Bob and the exchange runs to its end.
  CStringW Invite(Device& alice, Device& bob) {
    // The composer reports success with 0, the sink with 1. The invitation goes straight into
    // Alice's sink, and Run then delivers it together with all the answers it sets off. The thread
    // the invitation proposed is read from common[7] of its body and returned, so that callers can
    // look for it later.
    tqn_xmpp::MessageBodyData body;
    EXPECT_EQ(alice.ctx->ComposeInvitation(bob.jid, body, CStringW()), 0);
    CStringW id;
    EXPECT_EQ(alice.sink.E2E_SendAction(bob.jid, body, id), 1);
    transport_.Run();
    return body.common[7];
  }

  // Started at the machine's time: the certificates are checked against the clock.
  plat::clock::fake_clock clock_{1000, std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count()};
  // Carries what the sinks send from one device to another and keeps each delivered stanza in
  // order in delivered, where tests check it by index.
  E2EChatTransport transport_;
  // Held by pointer so that a device keeps its address when the vector grows: AddDevice returns
  // references, and the transport keeps pointers into the devices.
  std::vector<std::unique_ptr<Device>> devices_;
};

const std::wstring kAlice = L"alice@x.test", kBob = L"bob@x.test", kCarl = L"carl@x.test", kEve = L"eve@x.test";

TEST_F(E2EActionsTest, OneToOneInvitationExchangesTheKeyAndMessagesDecode) {
  Device& alice = AddDevice(kAlice, L"desk", L"cid-alice");
  Device& bob = AddDevice(kBob, L"desk", L"cid-bob");
  Pair(alice, bob);
  const CStringW thread = Invite(alice, bob);

  // Invitation, key request, key response, acknowledgement.
  ASSERT_EQ(transport_.delivered.size(), 4u);
  // The four stanzas alternate between the two: Alice sends the invitation and the response, Bob
  // the request and the acknowledgement. Comparing by index checks the order as well as the kinds.
  const int codes[] = {E2EAction_Invitation, E2EAction_KeyRequest, E2EAction_KeyResponse, E2EAction_AckDHConfig};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(action(transport_.delivered[i].body.partA), codes[i]) << i;
  EXPECT_EQ(alice.sink.CallsOf("E2E_InvitationAccepted"), std::vector<std::string>{"E2E_InvitationAccepted bob@x.test"});
  EXPECT_EQ(bob.sink.CallsOf("E2E_OnKeyArrived"),
            std::vector<std::string>{"E2E_OnKeyArrived " + U(thread) + " cid-alice error=0"});
  const CStringA key = KeyOf(alice, bob.jid);
  // 32 bytes are the 256 bits of the session key. The check is fatal and comes before the
  // comparison with Bob's key, so that two empty keys cannot pass as equal.
  ASSERT_EQ(key.GetLength(), 32);
  EXPECT_EQ(KeyOf(bob, alice.jid), key);
  EXPECT_EQ(bob.ctx->sessions.QuerySessionWithSID(alice.jid, 0)->state, 3);
  EXPECT_EQ(bob.ctx->sentActions.size(), 0u) << "every action was confirmed";

  // Both databases hold the pair's DH value, protected.
  DHConfigRecord atAlice, atBob;
  // Each side files the value under the other's client id and JID, so the two lookups mirror each
  // other while the value found has to be the same.
  ASSERT_EQ(alice.ctx->FindDHConfig(bob.clientId, bob.jid, atAlice), 1);
  ASSERT_EQ(bob.ctx->FindDHConfig(alice.clientId, alice.jid, atBob), 1);
  EXPECT_EQ(atAlice.dhValue, atBob.dhValue);
  for (Device* d : {&alice, &bob}) {
    const std::vector<std::string> rows = d->Rows(kDHFamily);
    ASSERT_EQ(rows.size(), 1u) << U(d->jid);
    EXPECT_EQ(rows[0].find(U(atAlice.dhValue)), std::string::npos) << "the DH value is stored in the clear";
  }

  // Alice's message, sent as a sender without V2 sends it (body kind 0), decodes at Bob.
  const CStringW text = L"meet at noon \u00e9";
  // EncodeMessage marks the body as kind 1. The test sets it back to 0 below so that DecodeMessage
  // takes the version-1 path; the encrypted part itself is left as it was.
  tqn_xmpp::MessageBodyData body;
  ASSERT_EQ(alice.ctx->EncodeMessage(body, bob.jid, text), 0);
  EXPECT_EQ(body.bodyKind, 1);
  EXPECT_EQ(action(body.partA), E2EAction_EncryptedMessage);
  EXPECT_EQ(body.common[6], alice.jid) << "a one-to-one message names my JID as the session";
  body.bodyKind = 0;
  CStringW out;
  auto message = Message(alice.jid, alice.jid, body);
  EXPECT_EQ(bob.ctx->DecodeMessage(out, message.get(), alice.jid, body), 0);
  EXPECT_EQ(out, text);
  g_watch->Note(U(text), "message text");
  // With body kind 1 the body is the V2 decoder's, which finds no CM item in it.
  body.bodyKind = 1;
  // The capture starts just before the call, so that the count of one belongs to this decode and
  // not to the earlier ones.
  tqn::test::log_capture log;
  EXPECT_EQ(bob.ctx->DecodeMessage(out, message.get(), alice.jid, body), 5);
  EXPECT_EQ(log.count("INFO", "[CMSGE2EContext::DecodeMessage] E2Ev2_DecodeMessage return:5"), 1u);

  // Bob's second device asks with its own certificate and gets the key too.
  Device& bob2 = AddDevice(kBob, L"phone", L"cid-bob2");
  // Only the new device needs its member list. Alice's list already holds Bob's JID, and since
  // members are users it covers his phone too.
  bob2.sink.members[alice.jid] = {alice.jid, bob.jid};
  body.bodyKind = 0;
  auto again = Message(alice.jid, alice.jid, body);
  // The phone has no key yet and asks on the strength of the encrypted message alone. Once the
  // exchange has run, the very same body that prompted the request decodes.
  ASSERT_EQ(bob2.ctx->RequestKeyForMessage(again.get()), 1);
  transport_.Run();
  EXPECT_EQ(KeyOf(bob2, alice.jid), key);
  EXPECT_EQ(bob2.ctx->DecodeMessage(out, again.get(), alice.jid, body), 0);
  EXPECT_EQ(out, text);
  DHConfigRecord atBob2;
  EXPECT_EQ(alice.ctx->FindDHConfig(bob2.clientId, bob.jid, atBob2), 1);
  EXPECT_NE(atBob2.dhValue, atBob.dhValue) << "a DH value per certificate pair";
}

TEST_F(E2EActionsTest, AnInvitationToAPeerHoldingTheKeyIsAnsweredAtOnce) {
  Device& alice = AddDevice(kAlice, L"desk", L"cid-alice");
  Device& bob = AddDevice(kBob, L"desk", L"cid-bob");
  Pair(alice, bob);
  // Bob makes his key before he hears from Alice, under a thread name of his own, so that an
  // answer with his key can be told from one with the invited thread.
  ASSERT_EQ(bob.ctx->CreateKeyForSession(alice.jid, 0, L"qc_bobs", 0), 1);
  transport_.delivered.clear();
  Invite(alice, bob);
  ASSERT_GE(transport_.delivered.size(), 3u);
  // Index 0 is the invitation, so the key response at index 1 shows that no key request went in
  // between: Bob has nothing to ask for.
  EXPECT_EQ(action(transport_.delivered[1].body.partA), E2EAction_KeyResponse);
  EXPECT_EQ(transport_.delivered[1].body.common[7], CStringW(L"qc_bobs")) << "the answer names Bob's thread";
  EXPECT_EQ(KeyOf(alice, bob.jid), KeyOf(bob, alice.jid));
  EXPECT_EQ(Count(alice.sink.CallsOf("E2E_InvitationAccepted")), 1u);
  // The answer names qc_bobs and not the thread Alice proposed, and must settle her pending
  // invitation all the same.
  EXPECT_EQ(alice.ctx->sessions.QuerySessionWithSID(bob.jid, 0)->invitationPending, 0);
}

TEST_F(E2EActionsTest, GroupKeyReachesEveryMemberDevice) {
  Device& alice = AddDevice(kAlice, L"desk", L"cid-alice");
  Device& bob = AddDevice(kBob, L"desk", L"cid-bob");
  Device& carl = AddDevice(kCarl, L"desk", L"cid-carl");
  const CStringW group = L"room1@conference.x.test";
  Group(group, {&alice, &bob, &carl});
  // The 1 has the new key announced to the session; the first stanza delivered is that
  // InitSession. The members then fetch the key themselves during Run.
  ASSERT_EQ(alice.ctx->CreateKeyForSession(group, 1, CStringW(), 0), 1);
  transport_.Run();
  const CStringA key = KeyOf(alice, group);
  for (Device* d : {&bob, &carl}) EXPECT_EQ(KeyOf(*d, group), key) << U(d->jid);
  // The announcement named the group as session.
  EXPECT_EQ(action(transport_.delivered[0].body.partA), E2EAction_InitSession);
  EXPECT_EQ(transport_.delivered[0].body.common[6], group);

  const CStringW text = L"group news";
  g_watch->Note(U(text), "message text");
  tqn_xmpp::MessageBodyData body;
  ASSERT_EQ(alice.ctx->EncodeMessage(body, group, text), 0);
  EXPECT_EQ(body.common[6], group);
  body.bodyKind = 0;
  // One body serves both members, since they share the session key. The message pointer may be
  // null here because the key is already held and nothing has to be requested.
  for (Device* d : {&bob, &carl}) {
    CStringW out;
    EXPECT_EQ(d->ctx->DecodeMessage(out, nullptr, group, body), 0);
    EXPECT_EQ(out, text);
  }

  // A further key introduced with the stored DH value: Bob opens it; Dan, who never exchanged
  // with Alice, has no DH value and sends nothing.
  Device& dan = AddDevice(L"dan@x.test", L"desk", L"cid-dan");
  // Dan joins the member set at all four devices, so his refusal below comes from the missing DH
  // value and not from being an outsider.
  Group(group, {&alice, &bob, &carl, &dan});
  CStringA next;
  ASSERT_EQ(alice.crypto->GenerateAES256Key(&next), 1);
  g_watch->NoteKey(next);
  // Alice wraps the new key for the receiver's certificate but sends just the wrapped key, in hex,
  // with its creation time. The exchange data stays behind, so the receiver can open the key only
  // with a DH value kept from an earlier exchange.
  auto introduce = [&](Device& to) {
    CStringA wrapped, exchange, dh, hex;
    EXPECT_EQ(alice.crypto->UserCertStore_ExchangeKey_HandleRequest(to.CertPem().c_str(), U(to.jid).c_str(), next,
                                                                    &wrapped, &exchange, &dh),
              1);
    E2EActionStanza s = From(alice, to, E2EAction_IntroduceNewKey, group, L"qc_next");
    alice.crypto->DoHex(wrapped, &hex);
    wrappedKey(keyInfo(s.info)) = hex;
    createTime(keyInfo(s.info)) = Jvt::Time::MM_Now().ToInternalValue();
    return Receive(to, s);
  };
  EXPECT_EQ(introduce(bob), 1);
  E2ESessionKey got;
  // A key is found by its thread and the client id of its owner together, here qc_next and
  // cid-alice.
  ASSERT_EQ(bob.ctx->sessions.QuerySessionWithSID(group, 0)->FindKey(L"qc_next", alice.clientId, got), 1);
  EXPECT_EQ(got.key, next);
  const size_t sentBefore = dan.sink.sentActions.size();
  tqn::test::log_capture log;
  EXPECT_EQ(introduce(dan), 0);
  EXPECT_EQ(log.count("INFO", "[CMSGE2EContext::E2E_ActionHandler_IntroduceNewKey] sessionID:" + U(group) +
                                  " FAILED. No DH."),
            1u);
  EXPECT_EQ(dan.sink.sentActions.size(), sentBefore);

  // A key introduced by a user outside the group is dropped, whatever it holds.
  Device& eve = AddDevice(kEve, L"desk", L"cid-eve");
  E2EActionStanza outsider = From(eve, bob, E2EAction_IntroduceNewKey, group, L"qc_eve");
  // The text is well-formed hex of 64 digits, and it comes with a current creation time, so the
  // drop rests on who sent the key and not on a malformed stanza.
  wrappedKey(keyInfo(outsider.info)) = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  createTime(keyInfo(outsider.info)) = Jvt::Time::MM_Now().ToInternalValue();
  EXPECT_EQ(Receive(bob, outsider), 0);
  EXPECT_EQ(log.count("WARNING", "[CMSGE2EContext::E2E_ActionHandler_IntroduceNewKey] Dropped a key from outside "
                                 "the session:" + U(group) + " from:" + U(eve.jid)),
            1u);
}

// Each row: what is received, and what must follow.
TEST_F(E2EActionsTest, RefusalsAndIgnoredActions) {
  Device& alice = AddDevice(kAlice, L"desk", L"cid-alice");
  Device& bob = AddDevice(kBob, L"desk", L"cid-bob");
  // Alice's second device plays the sender in the rows marked as coming from my other device. It
  // also receives a copy of what is sent to her JID later on.
  Device& alice2 = AddDevice(kAlice, L"phone", L"cid-alice2");
  Device& eve = AddDevice(kEve, L"desk", L"cid-eve");
  Pair(alice, bob);
  Pair(alice, eve);
  Invite(alice, bob);
  const CStringW thread = bob.ctx->sessions.QuerySessionWithSID(alice.jid, 0)->currentKey.threadID;
  ASSERT_FALSE(thread.IsEmpty());
  transport_.delivered.clear();
  // Each of the two certificates is wrong in one point: this one has Bob's JID but another CA, the
  // next has the right CA but Eve's JID. Both must be refused in the same way.
  const auto foreignCa = testing::E2EDeviceCert(U(bob.jid), "bob_foreign", true);
  const auto otherCn = testing::E2EDeviceCert(U(eve.jid), "eve_cn");

  // The stanza is made by a function when its row runs, so a failure in making it is reported
  // under the row's name. An empty logged text means that the log is not checked for that row.
  struct Row {
    const char* name;
    Device* to;
    std::function<E2EActionStanza()> make;
    int fromMyOtherDevice;
    int result;
    size_t replies;  // actions the receiver sends
    std::string logged;
  };
  // A key request that names Alice as owner of a key she holds. The rows start from it and change
  // what they are about, so the changed field is what decides the outcome.
  auto request = [&](const std::string& certPem) {
    E2EActionStanza s = From(bob, alice, E2EAction_KeyRequest, bob.jid, thread);
    owner(keyInfo(s.info)) = "cid-alice";
    certificate(keyInfo(s.info)) = certPem.c_str();
    return s;
  };
  const std::vector<Row> rows = {
      {"a key request for another device's key I do not have", &alice,
       [&] {
         E2EActionStanza s = request(bob.CertPem());
         owner(keyInfo(s.info)) = "cid-somebody";
         s.conversation = L"qc_unknown";
         return s;
       },
       0, 0, 0, ""},
      {"an action for my JID and another resource", &alice,
       [&] {
         E2EActionStanza s = request(bob.CertPem());
         s.toResource = L"tablet";
         return s;
       },
       0, 0, 0, "[CMSGE2EContext::E2E_ActionHandler] Cannot handle action not sent to me."},
      {"code 0", &alice, [&] { return From(bob, alice, 0, bob.jid, thread); }, 0, 0, 0,
       "Invalid Protocol Stanza, just ignore."},
      {"code 10", &alice, [&] { return From(bob, alice, 10, bob.jid, thread); }, 0, 0, 0,
       "Invalid Protocol Stanza, just ignore."},
      {"no sender resource", &alice,
       [&] {
         E2EActionStanza s = request(bob.CertPem());
         s.fromResource.Empty();
         return s;
       },
       0, 0, 0, "Invalid Protocol Stanza, just ignore."},
      {"a cancel with error 0", &alice, [&] { return From(bob, alice, E2EAction_Cancel, bob.jid, thread); }, 0, 0, 0,
       "Invalid Protocol Stanza, just ignore."},
      {"code 7 without session is valid", &alice,
       [&] { return From(bob, alice, E2EAction_AckDHConfig, CStringW(), CStringW()); }, 0, 1, 0,
       "[CMSGE2EContext::E2E_ActionHandler_AckDHConfig] sessionID:  Thread: doesn't exist."},
      {"a cancel from my other device", &alice,
       [&] {
         // The error is set because a cancel with error 0 is already ignored as invalid. With 5
         // the stanza is well formed, and the result 0 comes from its being sent by my own other
         // device.
         E2EActionStanza s = From(alice2, alice, E2EAction_Cancel, bob.jid, thread);
         error(s.info) = 5;
         return s;
       },
       1, 0, 0, ""},
      {"an acknowledgement from my other device", &alice,
       [&] { return From(alice2, alice, E2EAction_AckDHConfig, bob.jid, thread); }, 1, 0, 0, ""},
      {"a certificate of another CA", &alice, [&] { return request(tqn::test::read_file(foreignCa.cert_file)); }, 0,
       1, 1, "UserCertStore_ExchangeKey_HandleRequest return fail."},
      {"a certificate of the test CA naming another JID", &alice,
       [&] { return request(tqn::test::read_file(otherCn.cert_file)); }, 0, 1, 1,
       "UserCertStore_ExchangeKey_HandleRequest return fail."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t before = row.to->sink.sentActions.size();
    tqn::test::log_capture log;
    EXPECT_EQ(Receive(*row.to, row.make(), row.fromMyOtherDevice), row.result);
    // Fatal, since the check of the reply below reads the last sent action and must find the one
    // this row caused.
    ASSERT_EQ(row.to->sink.sentActions.size(), before + row.replies);
    if (!row.logged.empty()) {
      EXPECT_GE(Logged(log, row.logged), 1u);
    }
    if (row.replies == 1) {
      // The refused certificates get an error 3 and no wrapped key.
      const tqn_xmpp::MessageBodyData& reply = row.to->sink.sentActions.back();
      EXPECT_EQ(action(reply.partA), E2EAction_KeyResponse);
      EXPECT_EQ(error(reply.partA), E2EError_ExchangeFailed);
      EXPECT_TRUE(wrappedKey(keyInfo(reply.partA)).IsEmpty());
    }
  }
  // Delivers what the rows left waiting, so that none of it mixes with the three stanzas counted
  // below.
  transport_.Run();

  // An invitation while I am not ready gets a cancel with 4.
  eve.sink.xmsSecretReady = 0;
  tqn_xmpp::MessageBodyData inv;
  ASSERT_EQ(alice.ctx->ComposeInvitation(eve.jid, inv, CStringW()), 0);
  transport_.delivered.clear();
  CStringW id;
  alice.sink.E2E_SendAction(eve.jid, inv, id);
  transport_.Run();
  // The cancel reaches both of Alice's devices; the phone's is not addressed to it.
  ASSERT_EQ(transport_.delivered.size(), 3u);
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(action(transport_.delivered[i].body.partA), E2EAction_Cancel);
    EXPECT_EQ(error(transport_.delivered[i].body.partA), E2EError_NoSession);
  }
  EXPECT_EQ(alice.ctx->sessions.QuerySessionWithSID(eve.jid, 0)->state, 2);
  eve.sink.xmsSecretReady = 1;

  // A duplicate response is still acknowledged, and adds nothing.
  CMSGE2ESessionInfo* atBob = bob.ctx->sessions.QuerySessionWithSID(alice.jid, 0);
  // A copy of the key, while atBob points at the live session: comparing the two afterwards shows
  // whether the repeated response changed anything.
  E2ESessionKey current = atBob->currentKey;
  E2EKeyInfo wrapped;
  // A genuine key, wrapped for Bob's certificate. All three responses below carry it, so the two
  // refusals cannot come from a bad payload.
  ASSERT_EQ(alice.ctx->EncodeKeyForPeer(bob.CertPem().c_str(), alice.ctx->sessions.QuerySessionWithSID(bob.jid, 0)->currentKey,
                                        {bob.jid, bob.resource, bob.clientId}, wrapped),
            0);
  auto response = [&](Device& from, const CStringW& session, const CStringW& conv) {
    E2EActionStanza s = From(from, bob, E2EAction_KeyResponse, session, conv);
    keyInfo(s.info) = wrapped;
    return s;
  };
  // Not held: the response is unwrapped again.
  bob.ctx->dhConfigCache.clear();
  bob.db->E2E_DHConfig_ClearAll();
  size_t before = bob.sink.sentActions.size();
  EXPECT_EQ(Receive(bob, response(alice, alice.jid, thread)), 1);
  ASSERT_EQ(bob.sink.sentActions.size(), before + 1);
  EXPECT_EQ(action(bob.sink.sentActions.back().partA), E2EAction_AckDHConfig);
  EXPECT_EQ(atBob->currentKey.key, current.key);

  // Unsolicited, and from outside the session: nothing added, nothing sent.
  before = bob.sink.sentActions.size();
  tqn::test::log_capture log;
  EXPECT_EQ(Receive(bob, response(alice, alice.jid, L"qc_never_asked")), 0);
  // Eve names a thread Bob did ask for, in the session he has with Alice, so her JID is what gives
  // her away. The line before tests the opposite case: the right sender with a thread not asked
  // for.
  E2EActionStanza fromEve = response(eve, alice.jid, thread);
  EXPECT_EQ(Receive(bob, fromEve), 0);
  EXPECT_EQ(bob.sink.sentActions.size(), before);
  EXPECT_EQ(log.count("WARNING", "Dropped a key response not asked for"), 2u);
  E2ESessionKey none;
  EXPECT_EQ(atBob->FindKey(L"qc_never_asked", alice.clientId, none), 0);
}

TEST_F(E2EActionsTest, AKeyDatedAheadIsStoredAsOfNow) {
  Device& alice = AddDevice(kAlice, L"desk", L"cid-alice");
  Device& bob = AddDevice(kBob, L"desk", L"cid-bob");
  Pair(alice, bob);
  ASSERT_EQ(alice.ctx->CreateKeyForSession(bob.jid, 0, L"qc_ahead", 0), 1);
  CMSGE2ESessionInfo* atAlice = alice.ctx->sessions.QuerySessionWithSID(bob.jid, 0);
  // The date is set in two places, on the current key and on its entry by thread, because these
  // are separate copies and the request below asks by thread. One year ahead is 31536000 seconds.
  atAlice->currentKey.createTime = Jvt::Time::MM_Now() + Jvt::TimeDelta::FromSeconds(365LL * 24 * 3600);
  atAlice->keysByThread[L"qc_ahead"][alice.clientId].createTime = atAlice->currentKey.createTime;
  E2EActionStanza ask = From(bob, alice, E2EAction_KeyRequest, bob.jid, L"qc_ahead");
  owner(keyInfo(ask.info)) = "cid-alice";
  certificate(keyInfo(ask.info)) = bob.CertPem().c_str();
  ask.toResource.Empty();
  ask.toClientID.Empty();
  // Sent by Bob's context, so that it is recorded as asked.
  ask.fromJID = bob.jid;
  // Had the stanza been handed to Alice directly, Bob would have no record of asking and would
  // drop her response as unsolicited.
  ASSERT_EQ(bob.ctx->SendAction(ask), 1);
  transport_.Run();
  E2ESessionKey got;
  ASSERT_EQ(bob.ctx->sessions.QuerySessionWithSID(alice.jid, 0)->FindKey(L"qc_ahead", alice.clientId, got), 1);
  EXPECT_LE(got.createTime.ToInternalValue(), Jvt::Time::MM_Now().ToInternalValue());
}

TEST_F(E2EActionsTest, FailedConfirmationsAreResentUnderANewId) {
  Device& alice = AddDevice(kAlice, L"desk", L"cid-alice");
  Device& bob = AddDevice(kBob, L"desk", L"cid-bob");
  Pair(alice, bob);
  // Every confirmation now reports failure, so the announcement stays in sentActions, with its
  // first failure counted, instead of being removed.
  transport_.failConfirmation = [](const E2EChatTransport::Sent&) { return true; };
  ASSERT_EQ(alice.ctx->CreateKeyForSession(bob.jid, 1, L"qc_resend", 0), 1);
  transport_.Run();
  ASSERT_EQ(alice.ctx->sentActions.size(), 1u);
  const CStringW firstId = alice.ctx->sentActions.begin()->first;
  // A second failure: the action is handed over again by hand, as a reconnect does.
  CStringA noKey;
  // The last argument is the outcome, 0 for failed. The return value tells whether the id was
  // known, not whether the action went through: a known id gives 1 on failure, and an unknown one
  // gives 0 even with a success. This is the second failure, hence the count of 2.
  EXPECT_EQ(alice.ctx->ActionSent(noKey, firstId, 0), 1);
  EXPECT_EQ(alice.ctx->sentActions.begin()->second.failedCount, 2u);
  EXPECT_EQ(alice.ctx->ActionSent(noKey, L"no-such-id", 1), 0);
  const size_t sent = alice.sink.sentActions.size();
  transport_.failConfirmation = nullptr;
  transport_.sendResult = 1;
  // Resent once, under a new id, keeping its failure count; the server then confirms it.
  alice.ctx->ResendPendingActions();
  EXPECT_EQ(alice.sink.sentActions.size(), sent + 1);
  // Still a single entry: the action moved to its new id, and the old one is gone. Were the old
  // entry kept, the next resend would send the action twice.
  ASSERT_EQ(alice.ctx->sentActions.size(), 1u);
  EXPECT_NE(alice.ctx->sentActions.begin()->first, firstId);
  EXPECT_EQ(alice.ctx->sentActions.begin()->second.failedCount, 2u);
  transport_.Run();
  EXPECT_TRUE(alice.ctx->sentActions.empty());
  EXPECT_EQ(KeyOf(bob, alice.jid), KeyOf(alice, bob.jid));

  // A failed hand-over keeps nothing.
  transport_.sendResult = 0;
  // Creating the key succeeds although its announcement could not be handed over; there is just no
  // entry left to resend.
  EXPECT_EQ(alice.ctx->CreateKeyForSession(bob.jid, 1, L"qc_lost", 0), 1);
  EXPECT_TRUE(alice.ctx->sentActions.empty());

  // A V2 key request's key id is copied out of its confirmation.
  ScriptedE2ESink& s = alice.sink;
  s.sendForward = nullptr;
  tqn_xmpp::MessageBodyData v2;
  v2.bodyKind = 1;
  actionType(v2) = kE2Ev2KeyRequest;
  keyId(v2) = "key-21";
  // The entry is put in by hand, with no failures yet, so that ActionSent is tested on its own
  // without a version-2 exchange.
  alice.ctx->sentActions[L"v2-id"] = SentE2EAction{bob.jid, v2, 0};
  CStringA copied;
  EXPECT_EQ(alice.ctx->ActionSent(copied, L"v2-id", 1), 1);
  EXPECT_EQ(copied, CStringA("key-21"));
}

TEST_F(E2EActionsTest, ComposersAddressAndAckOnlyWhatTheyMay) {
  Device& alice = AddDevice(kAlice, L"desk", L"cid-alice");
  Device& bob = AddDevice(kBob, L"desk", L"cid-bob");
  // A reply to another user in a one-to-one session names me; within a group it keeps the group.
  E2EActionStanza one = From(bob, alice, E2EAction_KeyRequest, bob.jid, L"t");
  EXPECT_EQ(alice.ctx->ComposeReply(one, alice.jid).session, alice.jid);
  E2EActionStanza grp = From(bob, alice, E2EAction_KeyRequest, L"g@conference.x.test", L"t");
  EXPECT_EQ(alice.ctx->ComposeReply(grp, alice.jid).session, CStringW(L"g@conference.x.test"));
  // An action without a receiver JID goes to its session.
  alice.sink.sendForward = nullptr;
  E2EActionStanza toGroup = alice.ctx->ComposeStanza({alice.jid, alice.resource, alice.clientId}, {},
                                                     L"g@conference.x.test", L"t");
  action(toGroup.info) = E2EAction_InitSession;
  ASSERT_EQ(alice.ctx->SendAction(toGroup), 1);
  // rfind with position 0 matches at the start only, so this checks that the recorded call begins
  // with the group as its target.
  EXPECT_EQ(alice.sink.calls.back().rfind("E2E_SendAction g@conference.x.test", 0), 0u) << alice.sink.calls.back();

  // A group message is acknowledged only with flag bit 4.
  tqn_xmpp::MessageBodyData body;
  E2EActionStanza enc = From(bob, alice, E2EAction_EncryptedMessage, L"g@conference.x.test", L"t");
  enc.ToBody(body);
  auto message = Message(L"g@conference.x.test", bob.jid, body, L"g@conference.x.test");
  const size_t sent = alice.sink.sentActions.size();
  // The result is 1 although nothing is sent, so it does not tell whether an acknowledgement went
  // out; the count of sent actions does.
  EXPECT_EQ(alice.ctx->AckMessage(message.get()), 1);
  EXPECT_EQ(alice.sink.sentActions.size(), sent);
  message->m_flags |= MessageFlag_E2ESecond;
  EXPECT_EQ(alice.ctx->AckMessage(message.get()), 1);
  ASSERT_EQ(alice.sink.sentActions.size(), sent + 1);
  EXPECT_EQ(action(alice.sink.sentActions.back().partA), E2EAction_AckMessage);
  EXPECT_EQ(messageID(alice.sink.sentActions.back().partA), CStringW(L"msg-77"));
  // And the sender's sink hears of it.
  Device* bobp = &bob;
  // Forwarding was switched off above, so the acknowledgement is rebuilt from what Alice's sink
  // recorded and handed to Bob directly.
  E2EActionStanza ack = E2EActionStanza::FromBody(alice.sink.sentActions.back());
  EXPECT_EQ(Receive(*bobp, ack), 1);
  EXPECT_EQ(bob.sink.CallsOf("E2E_AckMessage"),
            std::vector<std::string>{"E2E_AckMessage g@conference.x.test msg-77 alice@x.test 0"});
}

TEST_F(E2EActionsTest, CodingResults) {
  Device& alice = AddDevice(kAlice, L"desk", L"cid-alice");
  tqn_xmpp::MessageBodyData body;
  EXPECT_EQ(alice.ctx->EncodeMessage(body, CStringW(), L"x"), E2ECode_BadArgument);
  EXPECT_EQ(alice.ctx->EncodeMessage(body, L"nobody@x.test", L"x"), E2ECode_NoValidKey);
  // The 1 creates the session if it is missing. It has no key yet, and encoding gives the same
  // result as for a session that does not exist.
  alice.ctx->sessions.QuerySessionWithSID(L"empty@x.test", 1);
  EXPECT_EQ(alice.ctx->EncodeMessage(body, L"empty@x.test", L"x"), E2ECode_NoValidKey);
  EXPECT_EQ(body.partA.kind, 0) << "only the V2 part (none yet) is in the body";
  ASSERT_EQ(alice.ctx->CreateKeyForSession(L"bob@x.test", 0, L"qc_c", 0), 1);
  const CStringA key = KeyOf(alice, L"bob@x.test");
  ASSERT_EQ(alice.ctx->EncodeMessage(body, L"bob@x.test", L"secret words"), E2ECode_Done);
  g_watch->Note("secret words", "message text");
  body.bodyKind = 0;
  CStringW out;
  EXPECT_EQ(alice.ctx->DecodeMessage(out, nullptr, CStringW(), body), E2ECode_BadArgument);
  EXPECT_EQ(alice.ctx->DecodeMessage(out, nullptr, L"unknown@x.test", body), E2ECode_KeyBeingFetched);
  tqn_xmpp::MessageBodyData otherOwner = body;
  // Owner and thread are both changed, so no held key fits. The result is then that the key is
  // being fetched, not that the crypto failed, which is kept for messages whose key is there.
  owner(keyInfo(otherOwner.partA)) = "cid-nobody";
  otherOwner.common[7] = L"qc_other";
  EXPECT_EQ(alice.ctx->DecodeMessage(out, nullptr, L"bob@x.test", otherOwner), E2ECode_KeyBeingFetched);
  tqn_xmpp::MessageBodyData bad = body;
  cipher(bad.partA) = "zz";
  EXPECT_EQ(alice.ctx->DecodeMessage(out, nullptr, L"bob@x.test", bad), E2ECode_CryptoFailed);
  bad = body;
  iv(bad.partA) = "0g";
  EXPECT_EQ(alice.ctx->DecodeMessage(out, nullptr, L"bob@x.test", bad), E2ECode_CryptoFailed);
  // A cipher made with another key.
  ASSERT_EQ(alice.ctx->CreateKeyForSession(L"carl@x.test", 0, L"qc_c", 0), 1);
  tqn_xmpp::MessageBodyData carl;
  ASSERT_EQ(alice.ctx->EncodeMessage(carl, L"carl@x.test", L"for carl"), E2ECode_Done);
  bad = body;
  cipher(bad.partA) = cipher(carl.partA);
  iv(bad.partA) = iv(carl.partA);
  EXPECT_EQ(alice.ctx->DecodeMessage(out, nullptr, L"bob@x.test", bad), E2ECode_CryptoFailed);
  // The unchanged body still decodes after all the failures, so they left the session usable, and
  // the altered field was what made each of them fail.
  EXPECT_EQ(alice.ctx->DecodeMessage(out, nullptr, L"bob@x.test", body), E2ECode_Done);
  EXPECT_EQ(out, CStringW(L"secret words"));

  // Without a crypto utility.
  CMSGE2EContext bare;
  EXPECT_EQ(bare.EncodeMessage(body, L"bob@x.test", L"x"), E2ECode_BadArgument);
  EXPECT_EQ(bare.DecodeMessage(out, nullptr, L"bob@x.test", body), E2ECode_BadArgument);

  // Python's cryptography opens our cipher with the session key, and its own decodes here.
  const std::string keyHex = tqn::test::to_hex(key.str());
  const std::string py = std::string(MM_PYTHON) + " '" + MM_V1_PEER + "' ";
  EXPECT_EQ(tqn::test::sh_out(py + "open " + keyHex + " " + cipher(body.partA).str() + " " + iv(body.partA).str()),
            "secret words\n");
  const std::vector<std::string> sealed = tqn::test::log_lines(tqn::test::sh_out(py + "seal " + keyHex + " 'from python'"));
  ASSERT_EQ(sealed.size(), 1u);
  const size_t space = sealed[0].find(' ');
  // Starting from a copy of our own body keeps its owner and thread, by which DecodeMessage finds
  // the key. Just the cipher and iv are replaced, read from the one line the script prints with a
  // space between them.
  tqn_xmpp::MessageBodyData theirs = body;
  cipher(theirs.partA) = sealed[0].substr(0, space).c_str();
  iv(theirs.partA) = sealed[0].substr(space + 1).c_str();
  EXPECT_EQ(alice.ctx->DecodeMessage(out, nullptr, L"bob@x.test", theirs), E2ECode_Done);
  EXPECT_EQ(out, CStringW(L"from python"));
}

TEST_F(E2EActionsTest, PythonDerivesThePairsDHValueAndOpensTheWrappedKey) {
  Device& alice = AddDevice(kAlice, L"desk", L"cid-alice");
  Device& bob = AddDevice(kBob, L"desk", L"cid-bob");
  Pair(alice, bob);
  Invite(alice, bob);
  const tqn_xmpp::MessageBodyData* response = nullptr;
  // The pointer refers into transport_.delivered, so it stays good only as long as nothing more is
  // delivered; no stanza is run after this.
  for (const auto& d : transport_.delivered)
    if (action(d.body.partA) == E2EAction_KeyResponse) response = &d.body;
  ASSERT_NE(response, nullptr);
  // The script takes Bob's side: his private key and both certificates give it the DH value, with
  // which it opens the wrapped key from Alice's response. It prints the DH value, a space and the
  // session key in hex, which is compared below with what Bob's device holds.
  const std::string out = tqn::test::sh_out(std::string(MM_PYTHON) + " '" + MM_V1_PEER + "' exchange '" +
                                            bob.cert.key_file + "' '" + kE2EDevicePass + "' '" + bob.cert.cert_file + "' '" +
                                            alice.cert.cert_file + "' " + wrappedKey(keyInfo(response->partA)).str());
  DHConfigRecord atAlice, atBob;
  ASSERT_EQ(alice.ctx->FindDHConfig(bob.clientId, bob.jid, atAlice), 1);
  ASSERT_EQ(bob.ctx->FindDHConfig(alice.clientId, alice.jid, atBob), 1);
  EXPECT_EQ(out, U(atBob.dhValue) + " " + tqn::test::to_hex(KeyOf(bob, alice.jid).str()) + "\n");
  EXPECT_EQ(atAlice.dhValue, atBob.dhValue);
  g_watch->Note(U(atBob.dhValue), "DH value");
}

}  // namespace
}  // namespace ns_orva_messager
