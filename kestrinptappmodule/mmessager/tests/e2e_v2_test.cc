// The certificate protocol's session keys (V2) between devices: each device a context with its
// scripted sink, its own crypto utility, data model and database file, a certificate of the
// test CA registered through the fake micro-service, the in-process chat transport and the fake
// clock. A sender binds a key to every usable certificate of the session, the other devices
// fetch their copies and decode texts, file keys, cloud-drive data and previews; a device
// without a copy asks the others; binding tables and retries; local-only decoding; the
// auto-request queue uploading an encrypted file and opening a carried preview. Python's
// cryptography follows docs/host-crypto.md to open our ciphers. One log capture spans the whole
// program: no message text, file-integration text or key bytes may reach a log line.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MSGE2ECertRequests.h"
#include "kestrinptappmodule/mmessager/MSGE2ECoding.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"
#include "kestrinptappmodule/mmessager/testing/AutoRequestSinkDouble.h"
#include "kestrinptappmodule/mmessager/testing/E2EChatTransport.h"
#include "kestrinptappmodule/mmessager/testing/E2EDevices.h"
#include "kestrinptappmodule/mmessager/testing/E2ESecretLogWatch.h"
#include "kestrinptappmodule/mmessager/testing/FakeXms.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedE2ESink.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/services.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/webservice.h"
#include "platform/clock/clock.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/peer.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringA;
using Jvt::CStringW;
using testing::E2EDevice;
using Device = testing::E2EDevice;

std::string U(const CStringW& w) { return std::string(Jvt::WideToUTF8(w.view()).view()); }
std::string U(const CStringA& a) { return a.str(); }

class E2Ev2LogWatch : public testing::E2ESecretLogWatch {
 public:
  void NoteKey(const CStringA& bytes) {
    if (bytes.IsEmpty()) return;
    Note(tqn::test::to_hex(bytes.str()), "key bytes");
    Note(bytes.str(), "raw key bytes");
  }
};
E2Ev2LogWatch* const g_watch =
    static_cast<E2Ev2LogWatch*>(::testing::AddGlobalTestEnvironment(new E2Ev2LogWatch));

const std::wstring kAlice = L"alice@x.test", kBob = L"bob@x.test", kCarol = L"carol@x.test";
const CStringW kGroup = L"room@conference.x.test";

class E2Ev2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(&loop_);
    xms_ = std::make_unique<testing::FakeXms>(ws_, testing::E2ECA().ca.cert_file, testing::E2ECA().ca.key_file);
  }
  void TearDown() override {
    transport_.Detach();
    for (auto& d : devices_) testing::DropE2EDevice(d);
    devices_.clear();
    xms_.reset();
    Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(nullptr);
    Jvt::msgdb::instance()->SignOff();
  }

  // The stand-in answers on the thread's loop.
  void Pump() {
    for (int i = 0; i < 6; ++i) {
      loop_.RunPendingWork();
      if (Jvt::MessageLoop* current = Jvt::MessageLoop::current(); current != nullptr) current->RunPendingWork();
      transport_.Run();
    }
  }

  // A device of `user`, signed in, its certificate registered through the fake service (a CSN of
  // the service clock's milliseconds; the clock then moves on a second).
  Device& AddDevice(const std::wstring& user, const wchar_t* resource, const wchar_t* clientId, bool doRegister = true) {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    static int made = 0;
    const std::string name = test + "-" + std::to_string(++made);
    const CStringW fileJid((std::wstring(clientId) + L"." + std::wstring(name.begin(), name.end()) + L"@file.test").c_str());
    devices_.push_back(testing::NewE2EDevice(CStringW(user.c_str()), resource, clientId, fileJid));
    Device& d = *devices_.back();
    d.sink.runner = &ws_;
    d.sink.buddies = d.model.get();
    d.ctx->BindDeviceListMgr();
    d.sink.xmsSecretReady = 0;
    d.ctx->InitUserCertStore();
    d.sink.xmsSecretReady = 1;
    transport_.Attach({d.jid, d.resource, d.clientId, d.ctx.get(), &d.sink});
    g_watch->NotePem(d.CertPem());
    g_watch->NotePem(tqn::test::read_file(d.cert.key_file));
    if (doRegister) Register(d, d.cert);
    return d;
  }
  void Register(Device& d, const tqn::test::issued_cert& cert) {
    E2ECertInfo& pending = d.ctx->certStore.pending;
    pending.privatePem = tqn::test::read_file(cert.key_file).c_str();
    pending.pemPassword = testing::kE2EDevicePass;
    pending.publicCert = Jvt::UTF8ToWide(tqn::test::read_file(cert.cert_file));
    pending.certTime = Jvt::Time::MM_Now().ToTimeT();
    ASSERT_EQ(d.ctx->RegCert(), 1);
    Pump();
    ASSERT_EQ(d.ctx->GetMyState(), MyE2EState_Ready);
    clock_.advance_ms(1000);
  }
  void Group(const CStringW& group, std::initializer_list<Device*> members) {
    std::set<CStringW> jids;
    for (Device* d : members) jids.insert(d->jid);
    for (auto& d : devices_)
      if (jids.count(d->jid) != 0) d->sink.members[group] = jids;
    transport_.groups[group] = jids;
  }
  static void Pair(Device& a, Device& b) {
    a.sink.members[b.jid] = {a.jid, b.jid};
    b.sink.members[a.jid] = {a.jid, b.jid};
  }
  std::vector<std::string> Requests(int type, const std::string& part = {}) {
    std::vector<std::string> out;
    const std::string head = "type=" + std::to_string(type) + " ";
    for (const auto& c : ws_.script().Calls())
      if (c.op == "RunRequest" && c.args.rfind(head, 0) == 0 && c.args.find(part) != std::string::npos)
        out.push_back(c.args);
    return out;
  }
  // The sender's device learns the members' device lists, then binds a new key of the session.
  CStringA BindNewKey(Device& sender, const CStringW& session) {
    const std::set<CStringW> members = sender.sink.members[session];
    EXPECT_EQ(sender.ctx->E2Ev2_CheckReceiverList(session, members, 1), 0);
    Pump();
    EXPECT_EQ(sender.ctx->E2Ev2_CheckKeyForSession(session, members), 0);
    Pump();
    CMSGE2ESessionInfo* s = sender.ctx->sessions.QuerySessionWithSID(session, 0);
    if (s == nullptr) return CStringA();
    g_watch->NoteKey(s->myV2Key.key);
    return Jvt::WideToUTF8(s->myV2Key.threadID.view());
  }
  // Decodes as the messenger does: on 37 it waits for the key or certificate and tries again.
  int Decode(Device& d, const tqn_xmpp::MessageBodyData& body, const CStringW& sender, const CStringW& session,
             CStringW& out) {
    int r = 37;
    for (int i = 0; i < 4 && r == 37; ++i) {
      r = d.ctx->E2Ev2_DecodeMessage(body, sender, session, out, 0);
      if (r == 37) Pump();
    }
    return r;
  }
  int DecodeFile(Device& d, const tqn_xmpp::MessageBodyData& body, const CStringW& sender, const CStringW& session,
                 CStringA& fileKey, CStringW& data) {
    int r = 37;
    for (int i = 0; i < 4 && r == 37; ++i) {
      r = d.ctx->E2Ev2_DecodeFileMessage(sender, session, body, fileKey, data, 0);
      if (r == 37) Pump();
    }
    return r;
  }
  CStringA KeyBytes(Device& d, const CStringW& session, const CStringA& kid) {
    E2ESessionKey key;
    if (d.ctx->E2Ev2_FindKeyOf(session, kid, key) == 0) return CStringA();
    g_watch->NoteKey(key.key);
    return key.key;
  }
  tqn_xmpp::MessageBodyData Text(Device& d, const CStringW& session, const std::string& text) {
    g_watch->Note(text, "message text");
    tqn_xmpp::MessageBodyData body;
    EXPECT_EQ(d.ctx->E2Ev2_EncodeMessage(body, session, Jvt::UTF8ToWide(text)), 0);
    return body;
  }
  static int64_t NowMs() { return Jvt::Time::MM_Now().ToInternalValue() / 1000; }

  // Started at the machine's time: the certificates are checked against the clock.
  plat::clock::fake_clock clock_{1000, std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count()};
  Jvt::MessageLoop loop_;
  outside::websvc::WebService ws_;
  std::unique_ptr<testing::FakeXms> xms_;
  testing::E2EChatTransport transport_;
  std::vector<std::unique_ptr<Device>> devices_;
};


// --- one group, three users with two devices each ---

TEST_F(E2Ev2Test, AGroupKeyIsBoundAndEveryOtherDeviceDecodesTextFileAndPreview) {
  Device& a1 = AddDevice(kAlice, L"desk", L"cid-a1");
  Device& a2 = AddDevice(kAlice, L"phone", L"cid-a2");
  Device& b1 = AddDevice(kBob, L"desk", L"cid-b1");
  Device& b2 = AddDevice(kBob, L"phone", L"cid-b2");
  Device& c1 = AddDevice(kCarol, L"desk", L"cid-c1");
  Device& c2 = AddDevice(kCarol, L"phone", L"cid-c2");
  Group(kGroup, {&a1, &b1, &c1});
  const CStringA kid = BindNewKey(a1, kGroup);
  ASSERT_FALSE(kid.IsEmpty());

  // One request: my other device, both of Bob's and both of Carol's; my current one left out.
  const std::vector<std::string> binds = Requests(1005);
  ASSERT_EQ(binds.size(), 1u);
  EXPECT_NE(binds[0].find("copies=5 "), std::string::npos) << binds[0];
  EXPECT_NE(binds[0].find("buddy={jid=alice@x.test version=2 same_org=1 csns=" + U(a2.ctx->certStore.current.csn) + "}"),
            std::string::npos)
      << binds[0];
  EXPECT_EQ(binds[0].find(U(a1.ctx->certStore.current.csn)), binds[0].find("csn=") + 4) << "only as the sender's CSN";
  EXPECT_EQ(a1.sink.CallsOf("E2Ev2_KeyBindingReturn"),
            std::vector<std::string>{"E2Ev2_KeyBindingReturn 1 " + U(kGroup) + " " + U(kid)});
  EXPECT_EQ(a1.ctx->sessions.QuerySessionWithSID(kGroup, 0)->myV2Key.bound, 1);
  EXPECT_EQ(xms_->copies[U(kid)].size(), 5u);

  const std::string text = "the v2 secret text \xc3\xa9 42";
  const tqn_xmpp::MessageBodyData body = Text(a1, kGroup, text);
  EXPECT_EQ(body.bodyKind, 1);
  EXPECT_EQ(actionType(body), kE2Ev2CipheredText);
  EXPECT_EQ(keyId(body), kid);
  for (Device* d : {&a2, &b1, &b2, &c1, &c2}) {
    CStringW out;
    EXPECT_EQ(Decode(*d, body, a1.jid, kGroup, out), 0) << U(d->clientId);
    EXPECT_EQ(U(out), text) << U(d->clientId);
    EXPECT_EQ(Requests(1007, "device_id=" + U(d->clientId) + " ").size(), 1u) << U(d->clientId);
    EXPECT_EQ(KeyBytes(*d, kGroup, kid), KeyBytes(a1, kGroup, kid));
  }
  // A second text of the same key asks nothing.
  const size_t queries = Requests(1007).size();
  const tqn_xmpp::MessageBodyData second = Text(a1, kGroup, "second v2 text");
  for (Device* d : {&a2, &b1, &b2, &c1, &c2}) {
    CStringW out;
    EXPECT_EQ(d->ctx->E2Ev2_DecodeMessage(second, a1.jid, kGroup, out, 0), 0);
    EXPECT_EQ(out, CStringW(L"second v2 text"));
  }
  EXPECT_EQ(Requests(1007).size(), queries);
  EXPECT_EQ(Requests(1005).size(), 1u);

  // A file message: the same file key on both sides, the cloud-drive record as written.
  IntegrationFileInfo info;
  info.type = 2;
  info.fileId = L"file-id-77";
  info.fileName = L"plans \u00e9.pdf";
  info.downloadUrl = L"https://drive.example/d/77";
  info.fileSize = 3LL << 31;
  const CStringW json = WriteIntegrationJson(info);
  g_watch->Note(U(json), "file-integration text");
  tqn_xmpp::MessageBodyData file;
  CStringA fileKey;
  ASSERT_EQ(a1.ctx->E2Ev2_EncodeFileMessage(kGroup, fileKey, json, file), 0);
  g_watch->NoteKey(fileKey);
  EXPECT_EQ(actionType(file), kE2Ev2CipheredFile);
  EXPECT_EQ(fileKeyInfo(file).GetLength(), 32);
  // The preview under the file key, the key information's text as IV.
  const std::string preview = "\x89PNG preview bytes \x01\x02\x03";
  g_watch->Note(tqn::test::to_hex(preview), "preview bytes");
  CStringA previewHex;
  ASSERT_EQ(CMSGE2EContext::E2Ev2_EncodeImagePreview(a1.crypto.get(), fileKeyInfo(file), previewHex,
                                                     CStringA(preview), fileKey),
            0);
  encryptedPreview(file) = previewHex;
  for (Device* d : {&a2, &b1, &b2, &c1, &c2}) {
    CStringA key;
    CStringW data;
    EXPECT_EQ(DecodeFile(*d, file, a1.jid, kGroup, key, data), 0);
    EXPECT_EQ(key, fileKey);
    EXPECT_EQ(data, json);
    CStringA bytes;
    EXPECT_EQ(CMSGE2EContext::E2Ev2_DecodeImagePreview(d->crypto.get(), encryptedPreview(file), key,
                                                       fileKeyInfo(file), bytes),
              0);
    EXPECT_EQ(bytes.str(), preview);
  }
  // A file message without cloud-drive data gives the key and an empty text.
  tqn_xmpp::MessageBodyData plainFile;
  CStringA plainKey;
  ASSERT_EQ(a1.ctx->E2Ev2_EncodeFileMessage(kGroup, plainKey, CStringW(), plainFile), 0);
  g_watch->NoteKey(plainKey);
  CStringA gotKey;
  CStringW data = L"x";
  EXPECT_EQ(b1.ctx->E2Ev2_DecodeFileMessage(a1.jid, kGroup, plainFile, gotKey, data, 0), 0);
  EXPECT_EQ(gotKey, plainKey);
  EXPECT_TRUE(data.IsEmpty());
  // Bad input answers, never crashes.
  CStringA out;
  EXPECT_EQ(CMSGE2EContext::E2Ev2_EncodeImagePreview(a1.crypto.get(), fileKeyInfo(file), out, CStringA(preview),
                                                     CStringA()),
            5);
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_EQ(CMSGE2EContext::E2Ev2_DecodeImagePreview(a1.crypto.get(), "zz", fileKey, fileKeyInfo(file), out), 33);
  EXPECT_EQ(CMSGE2EContext::E2Ev2_DecodeImagePreview(a1.crypto.get(), previewHex, fileKey, "other iv", out), 33);
  tqn_xmpp::MessageBodyData broken = body;
  cmItems(broken).front().text1 = L"not hex";
  CStringW ignored;
  EXPECT_EQ(b1.ctx->E2Ev2_DecodeMessage(broken, a1.jid, kGroup, ignored, 0), 33);
  tqn_xmpp::MessageBodyData empty = body;
  cmItems(empty).clear();
  EXPECT_EQ(b1.ctx->E2Ev2_DecodeMessage(empty, a1.jid, kGroup, ignored, 0), 5);
}

TEST_F(E2Ev2Test, AOneToOneMessageDecodesWithMyJidAsThreadAndTwoItemsUseTheFirst) {
  Device& alice = AddDevice(kAlice, L"desk", L"cid-a1");
  Device& bob = AddDevice(kBob, L"desk", L"cid-b1");
  Pair(alice, bob);
  const CStringA kid = BindNewKey(alice, bob.jid);
  ASSERT_FALSE(kid.IsEmpty());
  tqn_xmpp::MessageBodyData body = Text(alice, bob.jid, "one to one v2");
  // Bob files the chat under Alice's JID.
  CStringW out;
  ASSERT_EQ(Decode(bob, body, alice.jid, alice.jid, out), 0);
  EXPECT_EQ(out, CStringW(L"one to one v2"));
  const tqn_xmpp::MessageBodyData other = Text(alice, bob.jid, "the second item");
  cmItems(body).push_back(cmItems(other).front());
  EXPECT_EQ(bob.ctx->E2Ev2_DecodeMessage(body, alice.jid, alice.jid, out, 0), 0);
  EXPECT_EQ(out, CStringW(L"one to one v2"));
}


// --- a copy missing at the service: the devices are asked ---

TEST_F(E2Ev2Test, WithoutACopyTheDevicesAreAskedAndTheAskerTakesTheFirstAnswer) {
  Device& a1 = AddDevice(kAlice, L"desk", L"cid-a1");
  Device& b1 = AddDevice(kBob, L"desk", L"cid-b1");
  Device& c1 = AddDevice(kCarol, L"desk", L"cid-c1");
  Device& c2 = AddDevice(kCarol, L"phone", L"cid-c2");
  Group(kGroup, {&a1, &b1, &c1});
  const CStringA kid = BindNewKey(a1, kGroup);
  ASSERT_FALSE(kid.IsEmpty());
  const tqn_xmpp::MessageBodyData body = Text(a1, kGroup, "asked for by carol");
  CStringW out;
  ASSERT_EQ(Decode(b1, body, a1.jid, kGroup, out), 0);  // Bob holds the key too

  xms_->copies[U(kid)].erase(U(c1.ctx->certStore.current.csn));
  c1.sink.pendingKeySenders[Jvt::UTF8ToWide(kid.str())] = a1.jid;
  const size_t delivered = transport_.delivered.size();
  EXPECT_EQ(c1.ctx->E2Ev2_DecodeMessage(body, a1.jid, kGroup, out, 0), 37);
  Pump();
  // One key request to the group: the reply's JIDs, the waiting sender once.
  std::vector<tqn_xmpp::MessageBodyData> requests;
  for (const auto& s : c1.sink.sentActions)
    if (actionType(s) == kE2Ev2KeyRequest) requests.push_back(s);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(U(targetUsers(requests[0])), "alice@x.test;bob@x.test;carol@x.test");
  EXPECT_EQ(requesterDeviceId(requests[0]), CStringA("cid-c1"));
  EXPECT_EQ(ns_orva_messager::sessionId(requests[0]), CStringA(U(kGroup).c_str()));
  // Alice and Bob answered to Carol's JID; the first answer placed the key, the second found it.
  size_t answers = 0;
  for (size_t i = delivered; i < transport_.delivered.size(); ++i)
    if (actionType(transport_.delivered[i].body) == kE2Ev2KeyResponse) ++answers;
  EXPECT_EQ(answers, 4u) << "two answers, each to both of Carol's devices";
  EXPECT_EQ(c1.sink.CallsOf("E2Ev2_KeyResponsed"),
            std::vector<std::string>{"E2Ev2_KeyResponsed " + U(kid) + " 1 " + U(kGroup) + " 0"});
  CMSGE2ESessionInfo* session = c1.ctx->sessions.QuerySessionWithSID(kGroup, 0);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->shareKey.threadID, Jvt::UTF8ToWide(kid.str())) << "the share key is marked";
  EXPECT_TRUE(c1.ctx->askedV2Keys.empty());
  EXPECT_EQ(KeyBytes(c1, kGroup, kid), KeyBytes(a1, kGroup, kid));
  // The answers addressed to Carol's device reached her other device, which took nothing.
  EXPECT_TRUE(KeyBytes(c2, kGroup, kid).IsEmpty());
  ASSERT_EQ(Decode(c1, body, a1.jid, kGroup, out), 0);
  EXPECT_EQ(out, CStringW(L"asked for by carol"));
}

TEST_F(E2Ev2Test, AKeyResponseIsTakenOnlyAsTheAnswerToMyRequestInItsSession) {
  Device& a1 = AddDevice(kAlice, L"desk", L"cid-a1");
  Device& c1 = AddDevice(kCarol, L"desk", L"cid-c1");
  Device& c2 = AddDevice(kCarol, L"phone", L"cid-c2");
  Group(kGroup, {&a1, &c1});
  Group(L"other@conference.x.test", {&a1, &c1});
  const CStringA kid = BindNewKey(a1, kGroup);
  // Alice's answer to a request of Carol's first device, as the request handler builds it.
  tqn_xmpp::MessageBodyData request;
  request.bodyKind = 1;
  actionType(request) = kE2Ev2KeyRequest;
  keyId(request) = kid;
  requesterDeviceId(request) = "cid-c1";
  requesterCsn(request) = U(c1.ctx->certStore.current.csn).c_str();
  ns_orva_messager::sessionId(request) = U(kGroup).c_str();
  transport_.Detach();
  const size_t sent = a1.sink.sentActions.size();
  int answered = 0;
  for (int i = 0; i < 3 && answered == 0; ++i) {
    answered = a1.ctx->E2Ev2_ActionHandler({c1.jid, request}, kGroup);
    Pump();
  }
  ASSERT_GT(a1.sink.sentActions.size(), sent);
  const tqn_xmpp::MessageBodyData response = a1.sink.sentActions.back();
  ASSERT_EQ(actionType(response), kE2Ev2KeyResponse);
  EXPECT_EQ(ckCsn(response), CStringA(U(a1.ctx->certStore.current.csn).c_str()));
  // The dated text is decimal seconds.
  int64_t seconds = 0;
  ASSERT_TRUE(Jvt::StringToInt64(keyCreateTime(response).view(), &seconds));
  EXPECT_LE(seconds, Jvt::Time::MM_Now().ToTimeT());
  EXPECT_GT(seconds, Jvt::Time::MM_Now().ToTimeT() - 3600);

  // Handed over as the messenger does; a lookup of the answering certificate resumes it.
  auto respond = [&](Device& d, const CStringW& from, const tqn_xmpp::MessageBodyData& b) {
    const int r = d.ctx->E2Ev2_ActionHandler({from, b}, from);
    Pump();
    return r;
  };
  tqn::test::log_capture log;
  // Never asked.
  EXPECT_EQ(respond(c1, a1.jid, response), 0);
  EXPECT_TRUE(KeyBytes(c1, kGroup, kid).IsEmpty());
  c1.ctx->askedV2Keys[kid] = kGroup;
  // From a JID outside the session.
  EXPECT_EQ(respond(c1, L"eve@x.test", response), 0);
  // Naming another session.
  tqn_xmpp::MessageBodyData elsewhere = response;
  ns_orva_messager::sessionId(elsewhere) = "other@conference.x.test";
  EXPECT_EQ(respond(c1, a1.jid, elsewhere), 0);
  EXPECT_TRUE(KeyBytes(c1, kGroup, kid).IsEmpty());
  EXPECT_TRUE(KeyBytes(c1, L"other@conference.x.test", kid).IsEmpty());
  EXPECT_EQ(log.count("WARNING", "[CMSGE2EContext::E2Ev2_ActionHandler_KeyResponse] dropped"), 3u);
  // Addressed to Carol's other device.
  c2.ctx->askedV2Keys[kid] = kGroup;
  respond(c2, a1.jid, response);
  EXPECT_TRUE(KeyBytes(c2, kGroup, kid).IsEmpty());
  // Dated a year ahead: taken, dated now.
  tqn_xmpp::MessageBodyData ahead = response;
  keyCreateTime(ahead) = std::to_string(Jvt::Time::MM_Now().ToTimeT() + 365LL * 86400).c_str();
  EXPECT_EQ(respond(c1, a1.jid, ahead), 1);
  E2ESessionKey placed;
  ASSERT_EQ(c1.ctx->E2Ev2_FindKeyOf(kGroup, kid, placed), 1);
  g_watch->NoteKey(placed.key);
  EXPECT_LE(placed.createTime.ToTimeT(), Jvt::Time::MM_Now().ToTimeT());
  EXPECT_GE(placed.createTime.ToTimeT(), Jvt::Time::MM_Now().ToTimeT() - 5);
  EXPECT_EQ(placed.key, KeyBytes(a1, kGroup, kid));
  // A request for a key I do not hold gets no answer.
  tqn_xmpp::MessageBodyData unknown = request;
  keyId(unknown) = "qc_unknown";
  const size_t before = a1.sink.sentActions.size();
  EXPECT_EQ(a1.ctx->E2Ev2_ActionHandler({c1.jid, unknown}, kGroup), 0);
  EXPECT_EQ(a1.sink.sentActions.size(), before);
}


// --- certificates and key queries ---

TEST_F(E2Ev2Test, TwoDecodesWaitingForOneSenderCertificateShareOneLookup) {
  Device& a1 = AddDevice(kAlice, L"desk", L"cid-a1");
  Device& c1 = AddDevice(kCarol, L"desk", L"cid-c1");
  Group(kGroup, {&a1, &c1});
  const CStringA kid = BindNewKey(a1, kGroup);
  // Carol holds the key already, not Alice's certificate.
  E2ESessionKey key;
  ASSERT_EQ(a1.ctx->E2Ev2_FindKeyOf(kGroup, kid, key), 1);
  g_watch->NoteKey(key.key);
  key.isMine = 0;
  key.sessionID = kGroup;
  ASSERT_EQ(c1.ctx->sessions.QuerySessionWithSID(kGroup, 1)->AddNewKey(c1.crypto.get(), key), 1);
  const tqn_xmpp::MessageBodyData first = Text(a1, kGroup, "first waiting");
  const tqn_xmpp::MessageBodyData second = Text(a1, kGroup, "second waiting");
  const std::string lookup = "csns=" + U(a1.ctx->certStore.current.csn);
  const size_t before = Requests(1002, lookup).size();
  CStringW out;
  EXPECT_EQ(c1.ctx->E2Ev2_DecodeMessage(first, a1.jid, kGroup, out, 0), 37);
  EXPECT_EQ(c1.ctx->E2Ev2_DecodeMessage(second, a1.jid, kGroup, out, 0), 37);
  Pump();
  EXPECT_EQ(Requests(1002, lookup).size(), before + 1);
  EXPECT_EQ(c1.sink.CallsOf("E2Ev2_KeyResponsed").size(), 1u) << "one memo for the key";
  EXPECT_EQ(c1.ctx->E2Ev2_DecodeMessage(first, a1.jid, kGroup, out, 0), 0);
  EXPECT_EQ(out, CStringW(L"first waiting"));
  EXPECT_EQ(c1.ctx->E2Ev2_DecodeMessage(second, a1.jid, kGroup, out, 0), 0);
  EXPECT_EQ(out, CStringW(L"second waiting"));
  EXPECT_EQ(Requests(1007).size(), 0u);
}

TEST_F(E2Ev2Test, ACopyBoundToMyPreviousCertificateOpensAfterARenewal) {
  Device& a1 = AddDevice(kAlice, L"desk", L"cid-a1");
  Device& c1 = AddDevice(kCarol, L"desk", L"cid-c1");
  Group(kGroup, {&a1, &c1});
  const CStringA kid = BindNewKey(a1, kGroup);
  const CStringW oldCsn = c1.ctx->certStore.current.csn;
  ASSERT_EQ(xms_->copies[U(kid)].count(U(oldCsn)), 1u);
  // Carol's device renews its certificate: the copy stays bound to the old one.
  const tqn::test::issued_cert renewed = testing::E2EDeviceCert(U(c1.jid), "renewed_c1");
  g_watch->NotePem(tqn::test::read_file(renewed.cert_file));
  g_watch->NotePem(tqn::test::read_file(renewed.key_file));
  Register(c1, renewed);
  ASSERT_NE(c1.ctx->certStore.current.csn, oldCsn);
  ASSERT_EQ(xms_->historic[U(c1.jid)].size(), 1u);
  // The service answers with the copy bound to the old certificate, which opens with that
  // certificate's key.
  c1.ctx->deviceListMgr.Reset(c1.jid);
  const tqn_xmpp::MessageBodyData body = Text(a1, kGroup, "for the old certificate");
  CStringW out;
  ASSERT_EQ(Decode(c1, body, a1.jid, kGroup, out), 0);
  EXPECT_EQ(out, CStringW(L"for the old certificate"));
  EXPECT_EQ(Requests(1007, "device_id=cid-c1 ").size(), 1u);
}

TEST_F(E2Ev2Test, QueriesWaitForMyRegistrationAndAreThrottledPerKey) {
  Device& a1 = AddDevice(kAlice, L"desk", L"cid-a1");
  Device& c1 = AddDevice(kCarol, L"desk", L"cid-c1", false);
  Group(kGroup, {&a1, &c1});
  const CStringA kid = BindNewKey(a1, kGroup);
  const tqn_xmpp::MessageBodyData body = Text(a1, kGroup, "before carol registered");
  CStringW out;
  // Not ready: parked, nothing asked; local-only answers 30 at once.
  EXPECT_EQ(c1.ctx->E2Ev2_DecodeMessage(body, a1.jid, kGroup, out, 1), 30);
  EXPECT_EQ(c1.ctx->E2Ev2_DecodeMessage(body, a1.jid, kGroup, out, 0), 37);
  EXPECT_EQ(c1.ctx->pendingKeyQueries.count(kid), 1u);
  Pump();
  EXPECT_EQ(Requests(1007).size(), 0u);
  Register(c1, c1.cert);
  EXPECT_EQ(Requests(1007, "key_id=" + U(kid)).size(), 1u) << "sent after the registration";
  EXPECT_TRUE(c1.ctx->pendingKeyQueries.empty());

  // The throttle: 5 s apart one request, 10 s apart two, the same millisecond two.
  transport_.Detach();
  auto count = [&](const char* key) { return Requests(1007, std::string("key_id=") + key + " ").size(); };
  EXPECT_EQ(c1.ctx->E2Ev2_QueryCipheredKey(kGroup, "k-five"), 37);
  clock_.advance_ms(5000);
  EXPECT_EQ(c1.ctx->E2Ev2_QueryCipheredKey(kGroup, "k-five"), 37);
  EXPECT_EQ(count("k-five"), 1u);
  EXPECT_EQ(c1.ctx->E2Ev2_QueryCipheredKey(kGroup, "k-ten"), 37);
  clock_.advance_ms(10000);
  EXPECT_EQ(c1.ctx->E2Ev2_QueryCipheredKey(kGroup, "k-ten"), 37);
  EXPECT_EQ(count("k-ten"), 2u);
  EXPECT_EQ(c1.ctx->E2Ev2_QueryCipheredKey(kGroup, "k-same"), 37);
  EXPECT_EQ(c1.ctx->E2Ev2_QueryCipheredKey(kGroup, "k-same"), 37);
  EXPECT_EQ(count("k-same"), 2u);
  // A reply for a request that is not mine is only released.
  auto* stray = new XMS_MyQueryKeyCipherRequest(c1.ctx.get());
  stray->requestId = L"not-mine";
  stray->_key_id = "k-stray";
  c1.ctx->OnQueryKeyCipherRequestDone(stray);
  EXPECT_EQ(c1.sink.CallsOf("E2Ev2_KeyResponsed " + std::string("k-stray")).size(), 0u);
}

TEST_F(E2Ev2Test, LocalOnlyDecodingNeverAsksTheService) {
  Device& a1 = AddDevice(kAlice, L"desk", L"cid-a1");
  Device& c1 = AddDevice(kCarol, L"desk", L"cid-c1");
  Group(kGroup, {&a1, &c1});
  BindNewKey(a1, kGroup);
  const tqn_xmpp::MessageBodyData body = Text(a1, kGroup, "local only");
  CStringW out;
  EXPECT_EQ(c1.ctx->E2Ev2_DecodeMessage(body, a1.jid, kGroup, out, 1), 31);
  CStringA fileKey;
  EXPECT_EQ(c1.ctx->E2Ev2_DecodeFileMessage(a1.jid, kGroup, body, fileKey, out, 1), 31);
  Pump();
  EXPECT_EQ(Requests(1007).size(), 0u);
  c1.sink.xmsSecretReady = 0;
  EXPECT_EQ(c1.ctx->E2Ev2_DecodeMessage(body, a1.jid, kGroup, out, 1), 30);
  // Encoding without a key of the session.
  tqn_xmpp::MessageBodyData none;
  EXPECT_EQ(c1.ctx->E2Ev2_EncodeMessage(none, L"nobody@conference.x.test", L"x"), 31);
  EXPECT_EQ(c1.ctx->E2Ev2_EncodeMessage(none, CStringW(), L"x"), 5);
}


// --- binding tables ---

class E2Ev2BindTest : public E2Ev2Test {
 protected:
  // `count` devices of `jid` on the fake service, their CSNs `step` ms apart ending `endAgoMs`
  // before now, one certificate of the test CA for all of them.
  std::vector<std::string> FakeDevices(const std::string& jid, int count, int64_t endAgoMs = 1000, int64_t step = 1000) {
    const tqn::test::issued_cert cert = testing::E2EDeviceCert(jid, "fake_" + jid);
    const std::string pem = tqn::test::read_file(cert.cert_file);
    std::vector<std::string> csns;
    for (int i = count - 1; i >= 0; --i) {
      const std::string csn = std::to_string(NowMs() - endAgoMs - i * step);
      xms_->living[jid].push_back({jid + "-dev-" + std::to_string(i), csn, pem});
      csns.push_back(csn);
    }
    ++xms_->versions[jid];
    return csns;
  }
  static std::string Join(const std::vector<std::string>& v, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out += (i > from ? "," : "") + v[i];
    return out;
  }
  void Members(Device& d, const CStringW& session, std::set<CStringW> jids) {
    jids.insert(d.jid);
    d.sink.members[session] = jids;
  }
};

TEST_F(E2Ev2BindTest, TheLastTenTimeValidCertificatesOfEachBuddyGetCopies) {
  Device& a1 = AddDevice(kAlice, L"desk", L"cid-a1");
  const std::vector<std::string> many = FakeDevices("many@x.test", 14);
  // Dave's certificates: one a minute past the limit, one exactly at it, one not a number.
  const int64_t limitMs = (static_cast<int64_t>(a1.sink.certLifetimeMinutes) + 7200) * 60000;
  const tqn::test::issued_cert daveCert = testing::E2EDeviceCert("dave@x.test", "fake_dave");
  const std::string davePem = tqn::test::read_file(daveCert.cert_file);
  const std::string tooOld = std::to_string(NowMs() - limitMs - 60000);
  const std::string atLimit = std::to_string(NowMs() - limitMs);
  xms_->living["dave@x.test"] = {{"dave-old", tooOld, davePem}, {"dave-limit", atLimit, davePem},
                                 {"dave-named", "serial-x", davePem}};
  xms_->versions["dave@x.test"] = 1;
  Members(a1, L"tables@conference.x.test", {L"many@x.test", L"dave@x.test"});
  const CStringA kid = BindNewKey(a1, L"tables@conference.x.test");
  ASSERT_FALSE(kid.IsEmpty());
  const std::vector<std::string> binds = Requests(1005);
  ASSERT_EQ(binds.size(), 1u);
  EXPECT_NE(binds[0].find("buddy={jid=many@x.test version=1 same_org=0 csns=" + Join(many, 4, 14) + "}"),
            std::string::npos)
      << binds[0];
  EXPECT_NE(binds[0].find("buddy={jid=dave@x.test version=1 same_org=0 csns=" + atLimit + ",serial-x}"),
            std::string::npos)
      << binds[0];
  EXPECT_NE(binds[0].find("buddy={jid=alice@x.test"), std::string::npos) << "my own JID's entry, without copies";
  EXPECT_EQ(xms_->copies[U(kid)].count(tooOld), 0u);
  // Each copy opens for its device with Python's cryptography (the device's key under the pass phrase).
  EXPECT_EQ(xms_->copies[U(kid)].size(), 12u);
}

TEST_F(E2Ev2BindTest, SeventyCopiesGoInRequestsOfSixtyAndTen) {
  Device& a1 = AddDevice(kAlice, L"desk", L"cid-a1");
  std::set<CStringW> buddies;
  for (int i = 1; i <= 7; ++i) {
    const std::string jid = "u" + std::to_string(i) + "@x.test";
    FakeDevices(jid, 10);
    buddies.insert(Jvt::UTF8ToWide(jid));
  }
  Members(a1, L"seventy@conference.x.test", buddies);
  BindNewKey(a1, L"seventy@conference.x.test");
  const std::vector<std::string> binds = Requests(1005);
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_NE(binds[0].find("copies=60 "), std::string::npos) << binds[0];
  EXPECT_NE(binds[1].find("copies=10 "), std::string::npos) << binds[1];
  EXPECT_EQ(a1.sink.CallsOf("E2Ev2_KeyBindingReturn").size(), 2u);

  // Buddies without usable certificates: one request, their entries, no copies.
  Members(a1, L"empty@conference.x.test", {L"nobody@x.test", L"none@x.test"});
  BindNewKey(a1, L"empty@conference.x.test");
  const std::vector<std::string> empty = Requests(1005, "session_id=empty@conference.x.test ");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_NE(empty[0].find("copies=0 "), std::string::npos) << empty[0];
  EXPECT_NE(empty[0].find("buddy={jid=nobody@x.test"), std::string::npos) << empty[0];
  EXPECT_NE(empty[0].find("buddy={jid=none@x.test"), std::string::npos) << empty[0];
}

TEST_F(E2Ev2BindTest, AFailedBindIsKeptResentByTheHeartBeatAndGivenUpAtTheThirdFailure) {
  Device& a1 = AddDevice(kAlice, L"desk", L"cid-a1");
  FakeDevices("peer@x.test", 2);
  const CStringW session = L"fail@conference.x.test";
  Members(a1, session, {L"peer@x.test"});
  xms_->bindFailures = 3;
  const CStringA kid = BindNewKey(a1, session);
  const CStringW kidW = Jvt::UTF8ToWide(kid.str());
  ASSERT_EQ(a1.ctx->pendingBindTrackers.size(), 1u);
  EXPECT_TRUE(a1.sink.CallsOf("E2Ev2_KeyBindingReturn").empty());
  // Kept: a retry binds nothing new.
  EXPECT_EQ(a1.ctx->E2Ev2_RetryBindKey(session, kidW), 0);
  EXPECT_EQ(Requests(1005).size(), 1u);
  EXPECT_EQ(a1.ctx->E2Ev2_RetryBindKey(session, L"qc_unknown"), 5);
  // 60 s after the first failure, 120 s after the second.
  for (const uint64_t wait : {60000ULL, 120000ULL}) {
    clock_.advance_ms(wait - 1);
    a1.ctx->HeartBeat();
    EXPECT_EQ(Requests(1005).size(), wait == 60000 ? 1u : 2u);
    clock_.advance_ms(1);
    a1.ctx->HeartBeat();
    EXPECT_EQ(Requests(1005).size(), wait == 60000 ? 2u : 3u);
    Pump();
  }
  EXPECT_TRUE(a1.ctx->pendingBindTrackers.empty());
  EXPECT_TRUE(a1.ctx->bindTrackers.empty());
  EXPECT_EQ(a1.sink.CallsOf("E2Ev2_KeyBindingReturn"),
            std::vector<std::string>{"E2Ev2_KeyBindingReturn 0 " + U(session) + " " + U(kid)});
  EXPECT_EQ(a1.ctx->sessions.QuerySessionWithSID(session, 0)->myV2Key.bound, 0);
  // Given up: a retry binds again, and a good answer marks the key bound.
  EXPECT_EQ(a1.ctx->E2Ev2_RetryBindKey(session, kidW), 0);
  Pump();
  EXPECT_EQ(a1.sink.CallsOf("E2Ev2_KeyBindingReturn").back(), "E2Ev2_KeyBindingReturn 1 " + U(session) + " " + U(kid));
  EXPECT_EQ(a1.ctx->sessions.QuerySessionWithSID(session, 0)->myV2Key.bound, 1);
  EXPECT_EQ(a1.ctx->E2Ev2_RetryBindKey(session, kidW), 0);
  EXPECT_EQ(Requests(1005).size(), 4u) << "a bound key is not bound again";
}

TEST_F(E2Ev2BindTest, ChangedDeviceListsInTheReplyAreBoundAgainForThoseJidsOnly) {
  Device& a1 = AddDevice(kAlice, L"desk", L"cid-a1");
  Device& b1 = AddDevice(kBob, L"desk", L"cid-b1");
  const CStringW session = L"changed@conference.x.test";
  Members(a1, session, {b1.jid});
  ASSERT_EQ(a1.ctx->E2Ev2_CheckReceiverList(session, a1.sink.members[session], 1), 0);
  Pump();
  // Bob's new device registers after Alice learned his list.
  Device& b2 = AddDevice(kBob, L"phone", L"cid-b2");
  ASSERT_EQ(a1.ctx->E2Ev2_CheckKeyForSession(session, a1.sink.members[session]), 0);
  Pump();
  const std::vector<std::string> binds = Requests(1005, "session_id=" + U(session) + " ");
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_NE(binds[0].find("copies=1 "), std::string::npos) << binds[0];
  EXPECT_NE(binds[1].find("copies=2 "), std::string::npos) << binds[1];
  EXPECT_EQ(binds[1].find("buddy={jid=alice@x.test"), std::string::npos) << binds[1];
  EXPECT_NE(binds[1].find(U(b2.ctx->certStore.current.csn)), std::string::npos) << binds[1];
}


// --- a second implementation of the ciphers ---

class E2Ev2PeerTest : public E2Ev2Test {
 protected:
  std::string Peer(const std::vector<std::string>& args) {
    std::vector<std::string> argv{MM_PYTHON, MM_V2_PEER};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = tqn::test::tmp_path("e2e_v2_peer.out");
    EXPECT_EQ(tqn::test::run_program(argv, out), 0);
    std::string text = tqn::test::read_file(out);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
};

TEST_F(E2Ev2PeerTest, PythonOpensOurCopiesItemsFileKeysAndPreviewsAndSealsAnItemWeOpen) {
  Device& a1 = AddDevice(kAlice, L"desk", L"cid-a1");
  Device& b1 = AddDevice(kBob, L"desk", L"cid-b1");
  Group(kGroup, {&a1, &b1});
  const CStringA kid = BindNewKey(a1, kGroup);
  const std::string keyHex = tqn::test::to_hex(KeyBytes(a1, kGroup, kid).str());
  const std::string aliceCsn = U(a1.ctx->certStore.current.csn), bobCsn = U(b1.ctx->certStore.current.csn);
  // Bob's copy at the service, opened with Bob's key and Alice's certificate.
  const std::string ck = xms_->copies[U(kid)][bobCsn].cipher;
  ASSERT_FALSE(ck.empty());
  EXPECT_EQ(Peer({"ck", b1.cert.key_file, testing::kE2EDevicePass, b1.cert.cert_file, a1.cert.cert_file, ck, aliceCsn,
                  bobCsn, U(kid), U(kGroup)}),
            keyHex);
  // A text's CM item.
  const std::string text = "python reads this \xe2\x9c\x93";
  const tqn_xmpp::MessageBodyData body = Text(a1, kGroup, text);
  const tqn_xmpp::MessageBodyExtItem& item = cmItems(body).front();
  EXPECT_EQ(Peer({"open", keyHex, U(item.text1), U(item.text2), U(item.text3), U(a1.jid), U(kid), U(kGroup)}),
            tqn::test::to_hex(text));
  // A file message: the file key, the cloud-drive item, the preview.
  IntegrationFileInfo info;
  info.type = 3;
  info.fileId = L"gd-1";
  info.fileName = L"minutes.docx";
  const CStringW json = WriteIntegrationJson(info);
  g_watch->Note(U(json), "file-integration text");
  tqn_xmpp::MessageBodyData file;
  CStringA fileKey;
  ASSERT_EQ(a1.ctx->E2Ev2_EncodeFileMessage(kGroup, fileKey, json, file), 0);
  g_watch->NoteKey(fileKey);
  EXPECT_EQ(Peer({"filekey", keyHex, U(kid), U(kGroup)}), tqn::test::to_hex(fileKey.str()));
  EXPECT_EQ(Peer({"open", keyHex, U(fileIntegrationItem(file, 0)), U(fileIntegrationItem(file, 1)),
                  U(fileIntegrationItem(file, 2)), U(a1.jid), U(kid), U(kGroup)}),
            tqn::test::to_hex(U(json)));
  const std::string preview("preview \x00\x01 bytes", 16);
  CStringA previewHex;
  ASSERT_EQ(CMSGE2EContext::E2Ev2_EncodeImagePreview(a1.crypto.get(), fileKeyInfo(file), previewHex,
                                                     CStringA(preview), fileKey),
            0);
  EXPECT_EQ(Peer({"preview", tqn::test::to_hex(fileKey.str()), U(fileKeyInfo(file)), U(previewHex)}),
            tqn::test::to_hex(preview));
  // Python's item for a new text decodes here.
  const std::string reply = "sealed by python";
  g_watch->Note(reply, "message text");
  const std::string sealed = Peer({"seal", keyHex, U(a1.jid), U(kid), U(kGroup), tqn::test::to_hex(reply)});
  const size_t s1 = sealed.find(' '), s2 = sealed.rfind(' ');
  ASSERT_TRUE(s1 != std::string::npos && s2 != s1);
  tqn_xmpp::MessageBodyData theirs;
  theirs.bodyKind = 1;
  actionType(theirs) = kE2Ev2CipheredText;
  keyId(theirs) = kid;
  senderCsn(theirs) = aliceCsn.c_str();
  tqn_xmpp::MessageBodyExtItem sealedItem;
  sealedItem.text1 = Jvt::UTF8ToWide(sealed.substr(0, s1));
  sealedItem.text2 = Jvt::UTF8ToWide(sealed.substr(s1 + 1, s2 - s1 - 1));
  sealedItem.text3 = Jvt::UTF8ToWide(sealed.substr(s2 + 1));
  cmItems(theirs).push_back(sealedItem);
  CStringW out;
  ASSERT_EQ(Decode(b1, theirs, a1.jid, kGroup, out), 0);
  EXPECT_EQ(U(out), reply);
  // A changed tag does not open.
  cmItems(theirs).front().text3 = Jvt::UTF8ToWide(std::string(32, '0'));
  EXPECT_EQ(b1.ctx->E2Ev2_DecodeMessage(theirs, a1.jid, kGroup, out, 0), 33);
}


// --- the auto-request queue on encrypted files ---

// Each device's queue over its own data model and context, with a scripted messenger.
class E2EAutoRequestTest : public E2Ev2Test {
 protected:
  struct Side {
    testing::AutoRequestSinkDouble sink;
    int webServiceMarker = 0;
    COrvaAutoRequestHelper helper;
  };
  static constexpr char kBody[] = "encrypted file body marker 9d2e";

  void TearDown() override {
    sides_.clear();
    E2Ev2Test::TearDown();
  }
  Side& QueueOf(Device& d) {
    sides_.push_back(std::make_unique<Side>());
    Side& s = *sides_.back();
    s.sink.folder = tqn::test::tmp_path("");
    s.helper.sink = &s.sink;
    s.helper.webService = &s.webServiceMarker;
    s.helper.messengerData = d.model.get();
    s.helper.e2eContext = d.ctx.get();
    return s;
  }
  // An end-to-end file message of `type` in `session` of the device's data model, from `sender`.
  COrvaMessage* Message(Device& d, const CStringW& session, const CStringW& sender, int32_t type, IOrvaFile* file) {
    d.db->Open();
    BuddyInfo_s buddy;
    buddy.jid = session;
    d.model->DoAddBuddy(buddy);
    int32_t created = 0, isGroup = 0;
    COrvaMessage* m = d.model->MakeMessage(created, session, isGroup);
    EXPECT_NE(m, nullptr);
    if (m == nullptr) return nullptr;
    m->m_type = type;
    m->m_state = 2;
    m->m_senderJid = sender;
    m->m_body = Jvt::UTF8ToWide(kBody);
    m->m_flags |= MessageFlag_E2E;
    m->m_messageTime = Jvt::Time::Now();
    int32_t changed = 0;
    EXPECT_TRUE(d.model->AddMessage(m, changed, 1));
    file->SetMessageId(m->GetMessageID());
    file->SetSessionId(session);
    EXPECT_TRUE(d.model->SaveFile(file));
    m->SetFile(file);
    return m;
  }
  // Bob's copy of Alice's file message: the body as it arrived, with the carried preview.
  COrvaMessage* Received(Device& bob, const CStringW& from, tqn_xmpp::MessageBodyData body, int32_t type,
                         const std::string& n) {
    IOrvaFile* file = type == 2 ? static_cast<IOrvaFile*>(new COrvaAudioFile(CStringW()))
                                : static_cast<IOrvaFile*>(new COrvaPictureFile(CStringW(), 1));
    file->SetMessageFileId(Jvt::UTF8ToWide("mf-" + n));
    file->SetWebFileId(Jvt::UTF8ToWide("wf-" + n));
    COrvaMessage* m = Message(bob, from, from, type, file);
    if (m != nullptr) m->InitE2EPart(body);
    return m;
  }
  AutoRequest_s* Queued(Side& s, const COrvaMessage* m) {
    for (AutoRequest_s* r : s.helper.requests)
      if (r->key.messageId == m->GetMessageID()) return r;
    return nullptr;
  }
  static std::string Key(COrvaMessage* m) { return U(m->GetSessionID()) + "|" + U(m->GetMessageID()); }

  std::vector<std::unique_ptr<Side>> sides_;
};

TEST_F(E2EAutoRequestTest, AliceUploadsWithTheFileKeyAndBobOpensTheCarriedPreviewWithoutADownload) {
  g_watch->Note(kBody, "message body");
  Device& alice = AddDevice(kAlice, L"desk", L"cid-a1");
  Device& bob = AddDevice(kBob, L"desk", L"cid-b1");
  Pair(alice, bob);
  ASSERT_FALSE(BindNewKey(alice, bob.jid).IsEmpty());

  // Alice: the upload of an encrypted picture, and of an encrypted cloud-drive file.
  Side& a = QueueOf(alice);
  auto* picture = new COrvaPictureFile(CStringW(), 1);
  picture->SetLocalPath(L"/local/photo.jpg");
  COrvaMessage* sent = Message(alice, bob.jid, alice.jid, 1, picture);
  auto* cloud = new COrvaIntegrationFile(CStringW());
  cloud->info.type = 1;
  cloud->info.fileId = L"dbx-5";
  COrvaMessage* sentCloud = Message(alice, bob.jid, alice.jid, 15, cloud);
  ASSERT_NE(sent, nullptr);
  ASSERT_NE(sentCloud, nullptr);
  a.helper.QueueMessageRequest(sent, AutoRequestKind_Upload);
  a.helper.QueueMessageRequest(sentCloud, AutoRequestKind_Upload);
  a.helper.ProcessRequests(Jvt::Time::Now());
  ASSERT_EQ(a.sink.uploads.size(), 2u);
  const SendMessageParam_s& up = a.sink.uploads[0];
  g_watch->NoteKey(up.fileKey);
  g_watch->NoteKey(a.sink.uploads[1].fileKey);
  EXPECT_EQ(up.uploadFileType, 6);
  EXPECT_EQ(up.fileKey.GetLength(), 32);
  EXPECT_EQ(up.fileKeyInfo, fileKeyInfo(sent->m_e2ePayload));
  EXPECT_EQ(up.fileKeyInfo.GetLength(), 32);
  EXPECT_EQ(actionType(sent->m_e2ePayload), kE2Ev2CipheredFile);
  EXPECT_EQ(a.sink.uploads[1].uploadFileType, 6);
  EXPECT_TRUE(a.sink.uploads[1].attachments.empty());  // never beside an encrypted record
  EXPECT_TRUE(a.sink.CallsOf("MakeExtFileAttachments").empty());
  EXPECT_FALSE(fileIntegrationItem(sentCloud->m_e2ePayload, 0).IsEmpty());

  // Bob: the picture carries its preview under the file key.
  const std::string preview = "\x89PNG carried preview \x01\x02";
  g_watch->Note(tqn::test::to_hex(preview), "preview bytes");
  tqn_xmpp::MessageBodyData body = sent->m_e2ePayload;
  CStringA previewHex;
  ASSERT_EQ(CMSGE2EContext::E2Ev2_EncodeImagePreview(alice.crypto.get(), fileKeyInfo(body), previewHex,
                                                     CStringA(preview), up.fileKey),
            0);
  encryptedPreview(body) = previewHex;
  body.partB.tail[2] = "preview-name.jpg";
  Side& b = QueueOf(bob);
  COrvaMessage* withPreview = Received(bob, alice.jid, body, 1, "1");
  COrvaMessage* voice = Received(bob, alice.jid, body, 2, "2");
  ASSERT_NE(withPreview, nullptr);
  ASSERT_NE(voice, nullptr);
  // Bob holds no key yet: both wait, and a key answer of 0 drops them with -1.
  b.helper.QueueMessageRequest(withPreview, AutoRequestKind_PicturePreview);
  b.helper.QueueMessageRequest(voice, AutoRequestKind_Audio);
  ASSERT_NE(Queued(b, withPreview), nullptr);
  EXPECT_EQ(Queued(b, withPreview)->state, AutoRequestState_WaitingForKey);
  EXPECT_EQ(Queued(b, voice)->state, AutoRequestState_WaitingForKey);
  b.helper.ProcessRequests(Jvt::Time::Now());  // waiting is never given up nor processed
  EXPECT_EQ(b.helper.requests.size(), 2u);
  b.helper.E2EKeyResponded(0, alice.jid);
  EXPECT_TRUE(b.helper.requests.empty());
  EXPECT_EQ(b.sink.Reports(), (std::vector<std::string>{"Confirm_PreviewPicFileDownloaded(" + Key(withPreview) + "|-1)",
                                                        "NotifyAutoRequestUI70(" + Key(voice) + "|-1)"}));
  EXPECT_EQ(withPreview->m_autoRequestPending, 0);

  // Queued again: the waiting picture ends when the messenger decoded its preview itself; the
  // others start again once the key is there: one opens its carried preview here, the one
  // without a carried preview is downloaded with its file key.
  COrvaMessage* decodedElsewhere = Received(bob, alice.jid, body, 1, "3");
  COrvaMessage* plainPreview = Received(bob, alice.jid, sent->m_e2ePayload, 1, "4");
  b.sink.calls.clear();
  b.helper.QueueMessageRequest(withPreview, AutoRequestKind_PicturePreview);
  b.helper.QueueMessageRequest(decodedElsewhere, AutoRequestKind_PicturePreview);
  b.helper.QueueMessageRequest(plainPreview, AutoRequestKind_PicturePreview);
  ASSERT_EQ(b.helper.requests.size(), 3u);
  EXPECT_EQ(Queued(b, plainPreview)->state, AutoRequestState_WaitingForKey);
  EXPECT_EQ(Queued(b, decodedElsewhere)->state, AutoRequestState_WaitingForKey);
  b.helper.E2EImagePreviewDecoded(alice.jid, decodedElsewhere->GetMessageID());
  EXPECT_EQ(Queued(b, decodedElsewhere), nullptr);
  EXPECT_EQ(b.sink.Reports(),
            (std::vector<std::string>{"Confirm_PreviewPicFileDownloaded(" + Key(decodedElsewhere) + "|0)"}));
  for (int i = 0; i < 6 && Queued(b, withPreview) != nullptr &&
                  Queued(b, withPreview)->state == AutoRequestState_WaitingForKey;
       ++i) {
    Pump();
    b.helper.E2EKeyResponded(1, alice.jid);
  }
  ASSERT_NE(Queued(b, withPreview), nullptr);
  EXPECT_EQ(Queued(b, withPreview)->state, AutoRequestState_Done);
  ASSERT_EQ(b.sink.storedPreviews.size(), 1u);
  EXPECT_EQ(b.sink.storedPreviews[0], preview);
  EXPECT_EQ(b.sink.CallsOf("FS_StoreDecodedPreview"),
            (std::vector<std::string>{"FS_StoreDecodedPreview(" + std::to_string(preview.size()) + "|" +
                                      U(withPreview->GetMessageID()) + "|preview-name.jpg)"}));
  EXPECT_EQ(b.sink.Reports().back(), "Confirm_PreviewPicFileDownloaded(" + Key(withPreview) + "|0)");
  // Only the picture without a carried preview was downloaded, with the file key.
  ASSERT_EQ(b.sink.downloads.size(), 1u);
  EXPECT_EQ(b.sink.downloads[0].messageFileId, CStringW(L"mf-4"));
  EXPECT_EQ(b.sink.downloads[0].fileKey, up.fileKey);
  EXPECT_EQ(b.sink.downloads[0].fileKeyInfo, up.fileKeyInfo);
  ASSERT_NE(Queued(b, plainPreview), nullptr);
  EXPECT_EQ(Queued(b, plainPreview)->state, AutoRequestState_Downloading);
  b.helper.ProcessRequests(Jvt::Time::Now());
  EXPECT_EQ(b.helper.requests.size(), 1u);  // the done one went; the download waits for its result
}

}  // namespace
}  // namespace ns_orva_messager
