// The encryption context over the host library's crypto utility, the data model on real
// messenger database files (the context is its data protector), the scripted E2E sink, the
// web-service stand-in's runner and the fake clock: the sign-in life cycle with a real device
// certificate under a pass phrase, key creation, auto sign-off, the heart-beat, the DH cache
// and the data protector with its key file (opened by Python's cryptography as
// docs/host-crypto.md describes it). One log capture spans the whole program: no pass phrase or
// PEM body any of its tests handled may reach a log line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MSGE2ECertRequests.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "kestrinptappmodule/mmessager/testing/E2ESecretLogWatch.h"
#include "kestrinptappmodule/mmessager/testing/FakeXms.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedE2ESink.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "outside/jvt/testing.h"
#include "outside/jvt/message_loop.h"
#include "outside/websvc/requests.h"
#include "outside/websvc/tests/download_result_sink.h"
#include "outside/websvc/webservice.h"
#include "platform/clock/clock.h"
#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/peer.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringA;
using Jvt::CStringW;

// TestCerts() encrypts the device key under this phrase, so a test that stores the certificate
// with it gets a key that opens. Storing either of the other two phrases beside the same key makes
// the load fail.
const char kPassPhrase[] = "tr0ub4dor and 3";
// Pass phrases a test puts in place of the right one.
const char kWrongPassPhrase[] = "wrong pass phrase";
const char kOtherPassPhrase[] = "not the pass phrase";

// One capture over the whole program; the pass phrases its tests use are secrets from the start.
class E2ESecretLogWatch : public testing::E2ESecretLogWatch {
 public:
  // The phrases are noted before the base class's SetUp runs, so they are already on the list when
  // it does its work. PEM texts follow later, as the tests make or receive them.
  void SetUp() override {
    for (const char* pass : {kPassPhrase, kWrongPassPhrase, kOtherPassPhrase}) NotePassPhrase(pass);
    testing::E2ESecretLogWatch::SetUp();
  }
};
// Runs during static initialisation, so the pointer is set before any test body or TestCerts()
// uses it. GoogleTest takes ownership of the environment and deletes it, so nothing here may.
// AddGlobalTestEnvironment returns the base type, hence the cast.
E2ESecretLogWatch* const g_e2eLogWatch =
    static_cast<E2ESecretLogWatch*>(::testing::AddGlobalTestEnvironment(new E2ESecretLogWatch));

std::string KeyFilePath() { return Jvt::JvtDataFolder() + "/" + CMSGE2EContext::kProtectKeyFile; }

// The test's CA and a device certificate it issued, as PEM texts (the key under the pass phrase).
struct Certs {
  // The first three members hold PEM texts, the other two hold paths. FakeXms gets the CA's paths,
  // so what it signs chains to the same root that MakeContext() gives the context.
  std::string ca, cert, key;
  std::string caCertFile, caKeyFile;
};
// Made on the first call and shared by every later one, since the function-local static is
// initialised once. The CA has to exist before the leaf, which it signs, and both are written to
// files before their texts are read back.
const Certs& TestCerts() {
  static const Certs certs = [] {
    tqn::test::cert_spec caSpec;
    caSpec.cn = "E2E Test Root";
    caSpec.ca = true;
    tqn::test::issued_cert ca = tqn::test::issue_cert(caSpec, nullptr);
    tqn::test::write_pem(&ca, "e2e_ca");
    tqn::test::cert_spec leafSpec;
    leafSpec.cn = "device-1";
    leafSpec.serial = 7;
    tqn::test::issued_cert leaf = tqn::test::issue_cert(leafSpec, &ca);
    tqn::test::write_pem(&leaf, "e2e_device", kPassPhrase);
    Certs made{tqn::test::read_file(ca.cert_file), tqn::test::read_file(leaf.cert_file),
               tqn::test::read_file(leaf.key_file), ca.cert_file, ca.key_file};
    // The key text is noted although it is encrypted. The CA's private key is noted separately
    // because Certs keeps only its path, not its text.
    for (const std::string* pem : {&made.ca, &made.cert, &made.key}) g_e2eLogWatch->NotePem(*pem);
    g_e2eLogWatch->NotePem(tqn::test::read_file(ca.key_file));
    return made;
  }();
  return certs;
}

// Ties a context and a data model together in both directions: the context uses the model as its
// database through e2eSink_, and the model protects its stored values through the context, by way
// of sink_.protector. Whenever a test replaces or destroys a context, that back pointer has to
// follow.
class E2EContextTest : public testing::DataModelFixture {
 protected:
  // The model has to be there before MakeContext() hands it to the sink, and the context has to be
  // there before it can become the model's protector. SetUp does not sign in; the tests or derived
  // fixtures do that.
  void SetUp() override {
    DataModelFixture::SetUp();
    Start();
    ctx_ = MakeContext();
    sink_.protector = ctx_.get();
  }
  void TearDown() override {
    // What the context held is among the secrets no log line may show.
    if (ctx_ != nullptr) {
      // The pending slot counts as well as the current one, because a test may end while a
      // certificate is still being signed or registered. The null check above is for a test that
      // destroyed its context itself.
      for (const E2ECertInfo* cert : {&ctx_->certStore.current, &ctx_->certStore.pending}) {
        g_e2eLogWatch->NotePassPhrase(cert->pemPassword.str());
        g_e2eLogWatch->NotePem(cert->privatePem.str());
        g_e2eLogWatch->NotePem(std::string(Jvt::WideToUTF8(cert->publicCert.view()).view()));
      }
    }
    // The context goes before the base class takes the model down, because e2eSink_ still holds
    // raw pointers to that model.
    ctx_.reset();
    DataModelFixture::TearDown();
  }

  // Gives a context that is wired up but not signed in. Every context made here shares the one
  // sink, runner and database, so calls of a second context land in the same recorded list. It
  // does not touch sink_.protector; SignIn() does.
  std::unique_ptr<CMSGE2EContext> MakeContext() {
    e2eSink_.buddies = model_.get();
    e2eSink_.db = model_.get();
    e2eSink_.runner = &ws_;
    auto ctx = std::make_unique<CMSGE2EContext>();
    ctx->InitWith(Jvt::GetOrvaCryptoUtil(), &e2eSink_);
    ctx->BindDeviceListMgr();
    ctx->InitRootCerts({CStringA(TestCerts().ca.c_str())});
    ctx->shareKeyEnabled = 1;
    return ctx;
  }
  // Makes the given context the model's protector before ResetFor runs. After signing in a second,
  // local context, a test that goes on with ctx_ must point sink_.protector back to it. The
  // minutes are the inactivity limit for auto sign-off, and 0 turns that off.
  int SignIn(CMSGE2EContext& ctx, const wchar_t* randomId = L"random-1", unsigned minutes = 0) {
    sink_.protector = &ctx;
    return ctx.ResetFor(myJid_, L"desk", randomId, L"client-1", L"device-1", minutes);
  }
  // Needs a signed-in context, because the model refuses to store the certificate when the
  // protector has no usable key. The phrase is not checked against the key here, so a wrong one
  // shows only at InitUserCertStore(). A failed ASSERT leaves this helper only, not the calling
  // test.
  void StoreCert(const std::string& password, int64_t certTime) {
    ASSERT_EQ(model_->StoreMyCertAndKeys(TestCerts().cert.c_str(), TestCerts().key.c_str(), password.c_str()), 1);
    ASSERT_TRUE(model_->SetE2Ev2MyCSN(L"csn-1", certTime));
  }
  // Writes to the database only. The context does not see the key until InitUserCertStore() loads
  // the cached keys. The length is a parameter so that a test can store one that is not the
  // accepted 32 bytes.
  void StoreKey(const wchar_t* session, const wchar_t* thread, int bytes) {
    orva_data::E2ESessionKey_s k;
    k.sessionId = session;
    k.threadId = thread;
    k.ownerJid = L"client-peer";
    k.key = CStringA(std::string(static_cast<size_t>(bytes), 'k'));
    k.createTime = Jvt::Time::MM_Now().ToTimeT();
    ASSERT_EQ(model_->E2ESessionKey_AddKey(k), 1);
  }
  // Reads the record table directly, past the model and its caches. A query without a row gives
  // -1, so it cannot pass for an empty family, which gives 0.
  int Count(int family) {
    const std::vector<std::string> rows = Sql("SELECT COUNT(*) FROM rec WHERE fam=" + std::to_string(family));
    return rows.empty() ? -1 : std::stoi(rows[0]);
  }

  // Members are destroyed in reverse order, so the context goes first, then the sink it calls,
  // then the runner, and the clock last. A new member that the context uses belongs above ctx_.
  plat::clock::fake_clock clock_;
  outside::websvc::WebService ws_;
  testing::ScriptedE2ESink e2eSink_;
  std::unique_ptr<CMSGE2EContext> ctx_;
};

// Families of the messenger database's record table.
constexpr int kSessionKeyFamily = 27, kDHFamily = 29, kDeviceFamily = 30;

// One bad key must not spoil the rest: the 32-byte key yields a session, while the 16-byte one is
// logged as an error and leaves no session behind. The certificate is an hour old, well inside its
// lifetime.
TEST_F(E2EContextTest, SignInLoadsTheStoredCertificateAndTheCachedKeys) {
  ASSERT_EQ(SignIn(*ctx_), 1);
  StoreCert(kPassPhrase, Jvt::Time::MM_Now().ToTimeT() - 3600);
  StoreKey(L"bob@x.test", L"qc_good", 32);
  StoreKey(L"carl@x.test", L"qc_short", 16);
  tqn::test::log_capture log;
  EXPECT_EQ(ctx_->InitUserCertStore(), 1);
  EXPECT_EQ(ctx_->certStore.IsReady(), 1);
  EXPECT_EQ(ctx_->certStore.current.csn, CStringW(L"csn-1"));
  EXPECT_EQ(ctx_->GetMyState(), MyE2EState_Ready);
  CMSGE2ESessionInfo* bob = ctx_->sessions.QuerySessionWithSID(L"bob@x.test", 0);
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(bob->state, 3);
  EXPECT_EQ(bob->currentKey.key.GetLength(), 32);
  EXPECT_EQ(ctx_->sessions.QuerySessionWithSID(L"carl@x.test", 0), nullptr);
  EXPECT_EQ(log.count("ERROR", "[CMSGE2EContext::LoadedCachedKeys] Thread:qc_short session:carl@x.test Key length is incorrect: 16"), 1u);

  // The certificate stays loaded and nothing is reset. GetMyState() asks the sink for the secret
  // on each call, so losing the secret alone turns Ready into NotReady.
  e2eSink_.xmsSecretReady = 0;
  EXPECT_EQ(ctx_->GetMyState(), MyE2EState_NotReady);
  EXPECT_EQ(log.count("INFO", "[CMSGE2EContext::GetMyState] Return MyE2EState_NotReady as no XMS secret."), 1u);
}

// The trusted roots as the setting's files give them (each block up to its END line, no line
// end after it): every one of them counts, so a certificate issued by the second one loads.
TEST_F(E2EContextTest, RootsWithoutLineEndsAfterTheirBlocksAllCount) {
  // This root did not issue the device certificate and is passed first. If only the first block
  // were read, the certificate would have no trusted issuer and the load would fail.
  tqn::test::cert_spec otherSpec;
  otherSpec.cn = "Other Root";
  otherSpec.ca = true;
  tqn::test::issued_cert other = tqn::test::issue_cert(otherSpec, nullptr);
  tqn::test::write_pem(&other, "e2e_other_root");
  // Cuts the line ends after the END line. Joined without a separator, the END line of one block
  // and the BEGIN line of the next would run into one line, which a PEM reader does not take as
  // two blocks.
  auto block = [](std::string pem) {
    while (!pem.empty() && (pem.back() == '\n' || pem.back() == '\r')) pem.pop_back();
    return CStringA(pem.c_str());
  };
  // MakeContext() has already put the test CA in the list. Without this clear, the certificate
  // would load through that entry and the two blocks would prove nothing.
  ctx_->certStore.rootCerts.clear();
  ctx_->InitRootCerts({block(tqn::test::read_file(other.cert_file)), block(TestCerts().ca)});
  ASSERT_EQ(SignIn(*ctx_), 1);
  StoreCert(kPassPhrase, Jvt::Time::MM_Now().ToTimeT() - 3600);
  EXPECT_EQ(ctx_->InitUserCertStore(), 1);
  EXPECT_EQ(ctx_->GetMyState(), MyE2EState_Ready);
}

// Certificate and session keys are loaded independently: an expired certificate gives 0 and a
// store that is not ready, yet bob's session is there. Expiry has its own log line and is not
// reported as a failed initialisation.
TEST_F(E2EContextTest, AnExpiredCertificateIsNotLoadedButTheKeysAre) {
  ASSERT_EQ(SignIn(*ctx_), 1);
  e2eSink_.certLifetimeMinutes = 50000;
  // The certificate's age is exactly the lifetime: 50000 * 60 seconds ago is a delta of 50000
  // minutes against an option of 50000. The limit is therefore inclusive, and a certificate
  // expires on reaching it.
  StoreCert(kPassPhrase, Jvt::Time::MM_Now().ToTimeT() - 50000 * 60);
  StoreKey(L"bob@x.test", L"qc_good", 32);
  tqn::test::log_capture log;
  EXPECT_EQ(ctx_->InitUserCertStore(), 0);
  EXPECT_EQ(log.count("INFO", "Cert expired, delta minutes:50000 Option in minutes:50000"), 1u);
  EXPECT_EQ(log.count("INFO", "UserCertStore_InitCerts failed"), 0u);
  EXPECT_EQ(ctx_->certStore.IsReady(), 0);
  EXPECT_NE(ctx_->sessions.QuerySessionWithSID(L"bob@x.test", 0), nullptr);
}

// A stored phrase that does not open the stored key is treated as a changed hardware id. Session
// keys, DH values and peer devices are then removed from the database, and the sessions in memory
// are emptied as well.
TEST_F(E2EContextTest, AKeyUnderAnotherPassPhraseWipesTheStoredState) {
  ASSERT_EQ(SignIn(*ctx_), 1);
  // The text equals kOtherPassPhrase, so the log watch already counts it as a secret. The
  // certificate time is now, which rules out expiry as the cause of the failed load.
  StoreCert("not the pass phrase", Jvt::Time::MM_Now().ToTimeT());
  StoreKey(L"bob@x.test", L"qc_good", 32);
  ASSERT_EQ(model_->E2E_DHConfig_Store(orva_data::StringQuad_s{{L"csn-p", L"bob@x.test", L"abcd", L"csn-1"}}), 1);
  orva_data::PeerDeviceInfo_s device;
  device.jid_ = L"bob@x.test";
  device.csn_ = L"csn-p";
  device.cert_ = L"cert";
  ASSERT_EQ(model_->DL_AddDevice(device, 0), 1);
  // Shows that a row is there beforehand, so the 0 after the load means it was removed and not
  // that it was never written.
  ASSERT_EQ(Count(kSessionKeyFamily), 1);

  tqn::test::log_capture log;
  EXPECT_EQ(ctx_->InitUserCertStore(), 0);
  EXPECT_EQ(log.count("INFO", "bHardwareIDChanged:1"), 1u);
  EXPECT_EQ(Count(kSessionKeyFamily), 0);
  EXPECT_EQ(Count(kDHFamily), 0);
  EXPECT_EQ(Count(kDeviceFamily), 0);
  EXPECT_EQ(ctx_->sessions.size(), 0u);
  EXPECT_EQ(ctx_->certStore.IsReady(), 0);
}

TEST_F(E2EContextTest, KeysAndTheirMarksSurviveASecondContextOnTheSameDatabase) {
  ASSERT_EQ(SignIn(*ctx_), 1);
  StoreCert(kPassPhrase, Jvt::Time::MM_Now().ToTimeT());
  ASSERT_EQ(ctx_->InitUserCertStore(), 1);
  // With an empty thread id the context makes one up itself, as "qc_" followed by a GUID, which is
  // what the prefix and length checks below rely on. ResetForEmptiesTheTablesWithOrWithoutAUser
  // passes an id of its own instead.
  ASSERT_EQ(ctx_->CreateKeyForSession(L"bob@x.test", 0, L"", 1), 1);
  CMSGE2ESessionInfo* bob = ctx_->sessions.QuerySessionWithSID(L"bob@x.test", 0);
  ASSERT_NE(bob, nullptr);
  // A copy, not a reference. It is taken before the two marks are set, and it serves as the
  // measure for what the second context reads back.
  const E2ESessionKey made = bob->currentKey;
  EXPECT_EQ(made.key.GetLength(), 32);
  EXPECT_EQ(made.threadID.Left(3), CStringW(L"qc_"));
  EXPECT_EQ(made.threadID.GetLength(), 3 + Jvt::JvtGUID().GetStr().GetLength());
  EXPECT_EQ(made.owner, CStringW(L"client-1"));
  EXPECT_EQ(made.creatorCSN, CStringW(L"csn-1"));
  EXPECT_EQ(bob->myV2Key.threadID, made.threadID);
  // Both marks are set through the model, straight in the database. The second context can only
  // know them from the stored row, where they come back as bound and ckDecoded.
  ASSERT_EQ(model_->E2ESessionKey_MarkBound(made.threadID), 1);
  ASSERT_EQ(model_->E2ESessionKey_StoreCallC(made.threadID), 1);

  auto second = MakeContext();
  // The random id differs from the first sign-in. The stored values still open, because the
  // protector takes its key from the key file and not from this id.
  ASSERT_EQ(SignIn(*second, L"random-2"), 1);
  EXPECT_EQ(second->InitUserCertStore(), 1);
  CMSGE2ESessionInfo* again = second->sessions.QuerySessionWithSID(L"bob@x.test", 0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->state, 3);
  EXPECT_EQ(again->currentKey.key, made.key);
  EXPECT_EQ(again->currentKey.bound, 1);
  EXPECT_EQ(again->currentKey.ckDecoded, 1);
  EXPECT_EQ(again->myV2Key.threadID, made.threadID);
  EXPECT_EQ(again->shareKey.threadID, made.threadID);
  // SignIn() made the second context the protector, and that one is destroyed when this test
  // returns. Without this line the model would be left with a dangling pointer during TearDown.
  sink_.protector = ctx_.get();
}

TEST_F(E2EContextTest, ResetForEmptiesTheTablesWithOrWithoutAUser) {
  ASSERT_EQ(SignIn(*ctx_), 1);
  ASSERT_EQ(ctx_->CreateKeyForSession(L"bob@x.test", 0, L"qc_given", 0), 1);
  ctx_->keyQueryStartTimes["k"] = 1;
  ctx_->pendingKeyQueries["k"] = L"bob@x.test";
  ctx_->certQueryMemos[L"q"].push_back(CertQueryMemo());
  // An empty user is accepted and gives 1. The tables and the protector's key are emptied just as
  // for a real user, and the new device id is still taken over.
  EXPECT_EQ(ctx_->ResetFor(L"", L"", L"", L"", L"device-2", 0), 1);
  EXPECT_EQ(ctx_->sessions.size(), 0u);
  EXPECT_TRUE(ctx_->keyQueryStartTimes.empty());
  EXPECT_TRUE(ctx_->pendingKeyQueries.empty());
  EXPECT_EQ(ctx_->certQueryMemos.size(), 1u);  // kept over a reset
  EXPECT_TRUE(ctx_->protectKey.IsEmpty());
  EXPECT_EQ(ctx_->certStore.deviceID, CStringW(L"device-2"));

  CMSGE2EContext bare;
  // Gives the context that never saw InitWith a session to lose. ResetFor returns 0 for it but
  // empties the sessions all the same, so a failed reset leaves no old state behind.
  bare.sessions.QuerySessionWithSID(L"bob@x.test", 1);
  tqn::test::log_capture log;
  EXPECT_EQ(bare.ResetFor(myJid_, L"", L"r", L"c", L"d", 0), 0);
  EXPECT_EQ(log.count("INFO", "Failed. Please call InitWith first."), 1u);
  EXPECT_EQ(bare.sessions.size(), 0u);
  EXPECT_EQ(bare.InitUserCertStore(), 0);
}

// Requests in flight point back to state that a reset clears, so each one has to leave the runner
// first. The test sets up one per place the context keeps them: bind tracker, cipher query,
// registration and device query.
TEST_F(E2EContextTest, ResetForTakesEveryRequestInFlightBackFromTheRunner) {
  ASSERT_EQ(SignIn(*ctx_), 1);
  auto run = [&] {
    // The runner holds the request from here on, and the test goes on using only its pointer and
    // id.
    auto* request = new KV_webservice::XMSBaseRequest();
    EXPECT_EQ(ws_.RunRequest(request, 1), 1);
    return request;
  };
  KV_webservice::XMSBaseRequest* bind = run();
  ctx_->bindTrackers[bind->requestId] = new BindTracker{0, Jvt::Time(), bind};
  const CStringW cipherId = run()->requestId;
  ctx_->keyCipherQueries[cipherId] = L"bob@x.test";
  ctx_->certStore.regRequestID = run()->requestId;
  // A tracker kept after its bind failed owns its request; the runner no longer holds it.
  ctx_->pendingBindTrackers.push_back(new BindTracker{1, Jvt::Time::Now(), new KV_webservice::XMSBaseRequest()});
  auto* query = new COneCertQueryRequest("ann@x.test", "csn-a", 10);
  ASSERT_EQ(ctx_->deviceListMgr.QueryDevices(query), 1);
  // Bind, cipher query, registration and device query make 4. The failed bind's request was never
  // given to the runner, so it is not among them.
  ASSERT_EQ(ws_.PendingCount(), 4u);

  // Drops the calls made while setting up, so the count below sees only what the second sign-in
  // does.
  ws_.script().ClearCalls();
  ASSERT_EQ(SignIn(*ctx_, L"random-2"), 1);
  EXPECT_EQ(ws_.PendingCount(), 0u);
  int takes = 0;
  // Each comparison adds 1 or 0. Only a TakeRequest call with flag=0 counts, and there has to be
  // exactly one for each of the four requests.
  for (const auto& c : ws_.script().Calls()) takes += c.op == "TakeRequest" && c.args.find("flag=0") != std::string::npos;
  EXPECT_EQ(takes, 4);
  EXPECT_TRUE(ctx_->bindTrackers.empty());
  EXPECT_TRUE(ctx_->pendingBindTrackers.empty());
  EXPECT_TRUE(ctx_->keyCipherQueries.empty());
  EXPECT_TRUE(ctx_->certStore.regRequestID.IsEmpty());
  EXPECT_TRUE(ctx_->deviceListMgr.pending_queries_.empty());

  // The destructor does the same.
  ctx_->keyCipherQueries[run()->requestId] = L"bob@x.test";
  // Destroyed with a request still in the runner. The model's protector pointer would now dangle,
  // so it is cleared right after, and TearDown skips its notes because ctx_ is null.
  ctx_.reset();
  sink_.protector = nullptr;
  EXPECT_EQ(ws_.PendingCount(), 0u);
}

TEST_F(E2EContextTest, NeedSignOffNowAfterInactivityOrAClockSetBack) {
  const Jvt::Time start = Jvt::Time::Now();
  const struct {
    unsigned limit;
    int64_t minutesLater;
    bool signOff;
  } rows[] = {{0, 100000, false}, {10, 9, false}, {10, 10, true}, {10, -1, true}};
  // With a limit of 10, nine minutes of rest keep the user signed in and ten sign him off, so the
  // limit is inclusive. A time one minute before the last activity signs off at once. A limit of 0
  // never does, even after 100000 minutes.
  for (const auto& row : rows) {
    ASSERT_EQ(SignIn(*ctx_, L"random-1", row.limit), 1);
    ctx_->UpdateLastActivityTime(start);
    const Jvt::Time now = start + Jvt::TimeDelta::FromMinutes(row.minutesLater);
    EXPECT_EQ(ctx_->NeedSignOffNow(now), row.signOff) << row.limit << " " << row.minutesLater;
    if (row.signOff) {
      // A positive answer also moves the last activity to the time asked about, even when that
      // time lies earlier, as in the -1 row.
      EXPECT_EQ(ctx_->lastActivityTime, now);
    }
  }
}

TEST_F(E2EContextTest, HeartBeatDropsKeyQueriesOfTenSecondsAndMore) {
  // The start times are kept in milliseconds, while the internal value counts microseconds, hence
  // the division by 1000.
  const int64_t now = Jvt::Time::MM_Now().ToInternalValue() / 1000;
  // Ages of 10000 and 20000 ms are dropped and 9999 ms stays, so ten seconds is the first age that
  // goes. The entry 50000 ms ahead has a negative age and stays too.
  ctx_->keyQueryStartTimes = {{"old", now - 10000}, {"young", now - 9999}, {"ahead", now + 50000}, {"older", now - 20000}};
  ctx_->HeartBeat();
  EXPECT_EQ(ctx_->keyQueryStartTimes.size(), 2u);
  EXPECT_EQ(ctx_->keyQueryStartTimes.count("young"), 1u);
  EXPECT_EQ(ctx_->keyQueryStartTimes.count("ahead"), 1u);
  // The context that went through InitWith answers 57600 minutes. The one below, which has no sink
  // to ask, falls back to 145440.
  EXPECT_EQ(ctx_->CertQueryWindowMinutes(), 43200 + 14400);
  CMSGE2EContext bare;
  EXPECT_EQ(bare.CertQueryWindowMinutes(), 145440);
}

TEST_F(E2EContextTest, EnsureV2KeyCreatesAKeyOnceAndKeepsAFreshOne) {
  ASSERT_EQ(SignIn(*ctx_), 1);
  // Puts placeholder texts straight into the store, without loading or opening them. That is
  // enough to give the new keys a creator CSN.
  ctx_->certStore.InitUserCert("key-pem", "pass", L"cert", 0, L"csn-1");
  int created = 0;
  // The return value 3 is the same number a session with a usable key shows as its state. Whether
  // a key was made is told by the second argument alone.
  EXPECT_EQ(ctx_->EnsureV2KeyForSession(L"room@conference.x.test", created), 3);
  EXPECT_EQ(created, 1);
  const CStringW first = ctx_->sessions.QuerySessionWithSID(L"room@conference.x.test", 0)->myV2Key.threadID;
  // Set back by hand, so that the 0 checked after the next call means that call made no key and is
  // not left over from before.
  created = 0;
  EXPECT_EQ(ctx_->EnsureV2KeyForSession(L"room@conference.x.test", created), 3);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(ctx_->sessions.QuerySessionWithSID(L"room@conference.x.test", 0)->myV2Key.threadID, first);
  // 1440 minutes * 60 * 1000 is 86,400,000 ms, one day. At exactly that age the key is no longer
  // fresh, and the next call replaces it with one under a new thread id.
  clock_.advance_ms(1440ULL * 60 * 1000);
  EXPECT_EQ(ctx_->EnsureV2KeyForSession(L"room@conference.x.test", created), 3);
  EXPECT_EQ(created, 1);
  EXPECT_NE(ctx_->sessions.QuerySessionWithSID(L"room@conference.x.test", 0)->myV2Key.threadID, first);

  CMSGE2ESessionInfo* s = ctx_->sessions.QuerySessionWithSID(L"room@conference.x.test", 0);
  // Returns the session it was given and tells the sink the session, its current thread id, the
  // new state and the error number, in that order.
  EXPECT_EQ(ctx_->UpdateSessionState(2, s, 7), s);
  EXPECT_EQ(e2eSink_.CallsOf("E2E_SessionStateUpdated").back(),
            "E2E_SessionStateUpdated room@conference.x.test " + U(s->currentKey.threadID) + " state=2 error=7");
}

TEST_F(E2EContextTest, DHValuesComeFromTheCacheOrTheDatabase) {
  ASSERT_EQ(SignIn(*ctx_), 1);
  DHConfigRecord record{L"csn-p", L"bob@x.test", L"00ff", L"csn-1"};
  ctx_->StoreDHConfig(record);
  DHConfigRecord found;
  // The record is input as well as output: my own CSN has to be filled in before the call, and the
  // DH value comes back in the same record.
  found.myCsn = L"csn-1";
  EXPECT_EQ(ctx_->FindDHConfig(L"csn-p", L"bob@x.test", found), 1);
  EXPECT_EQ(found.dhValue, CStringW(L"00ff"));
  DHConfigRecord other;
  // The stored value belongs to csn-1. Asked for with another CSN of mine, it must not be
  // returned, even though the user is the same.
  other.myCsn = L"csn-2";
  EXPECT_EQ(ctx_->FindDHConfig(L"", L"bob@x.test", other), 0);

  ASSERT_EQ(SignIn(*ctx_, L"random-2"), 1);  // empties the cache
  EXPECT_TRUE(ctx_->dhConfigCache.empty());
  DHConfigRecord fromDb;
  fromDb.myCsn = L"csn-1";
  // With the cache empty, the value can only come from the database row that StoreDHConfig also
  // wrote.
  EXPECT_EQ(ctx_->FindDHConfig(L"csn-p", L"bob@x.test", fromDb), 1);
  EXPECT_EQ(fromDb.dhValue, CStringW(L"00ff"));
  // A value found in the database is put back in the cache. The outer operator[] would create a
  // missing entry for the user, so it is the inner count that proves this.
  EXPECT_EQ(ctx_->dhConfigCache[L"bob@x.test"].count(L"csn-p"), 1u);
}

// --- the data protector ---

TEST_F(E2EContextTest, ProtectorKeyFileIsMadeOnceAndValuesReadUnderTheNextSignIn) {
  // Removes a key file left by an earlier sign-in, so the file checked below is one this sign-in
  // made.
  std::remove(KeyFilePath().c_str());
  ASSERT_EQ(SignIn(*ctx_), 1);
  struct stat sb {};
  ASSERT_EQ(::stat(KeyFilePath().c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  // The file holds a 32-byte key followed by a 16-byte IV, 48 bytes in all.
  // StoredValuesOpenWithTheKeyFileNotWithTheJidsDigest splits it the same way.
  EXPECT_EQ(sb.st_size, 48);
  const std::string bytes = tqn::test::read_file(KeyFilePath());

  CStringW once, twice, random;
  // With the last argument 0, the same value always gives the same text under one key file. Values
  // protected with 1 need Unprotect with 1, as below. An empty value is refused with 0.
  ASSERT_EQ(ctx_->Protect("a secret value", once, 0), 1);
  ASSERT_EQ(ctx_->Protect("a secret value", twice, 0), 1);
  EXPECT_EQ(once, twice);
  ASSERT_EQ(ctx_->Protect("a secret value", random, 1), 1);
  CStringA back;
  ASSERT_EQ(ctx_->Unprotect(random, back, 1), 1);
  EXPECT_EQ(back, CStringA("a secret value"));
  EXPECT_EQ(ctx_->Protect("", random, 1), 0);

  ASSERT_EQ(SignIn(*ctx_, L"another-random-id"), 1);
  // The second sign-in uses another random id but must reuse the file byte for byte. A new key
  // would make every value stored earlier unreadable.
  EXPECT_EQ(tqn::test::read_file(KeyFilePath()), bytes);
  // Emptied first, so a call that leaves the output untouched cannot pass on the earlier result.
  back.Empty();
  ASSERT_EQ(ctx_->Unprotect(once, back, 0), 1);
  EXPECT_EQ(back, CStringA("a secret value"));
}

TEST_F(E2EContextTest, AnUnfitKeyFileTurnsProtectionOffAndIsLeftAsItIs) {
  ASSERT_EQ(SignIn(*ctx_), 1);
  // Kept both to build the unfit versions and to put the usable file back at the end.
  const std::string good = tqn::test::read_file(KeyFilePath());
  const struct {
    std::string bytes;
    mode_t mode;
  } rows[] = {{good.substr(0, 47), 0600}, {good, 0644}};
  // The first row is one byte short with the right mode, the second has the right bytes but is
  // readable by others. Each is enough on its own to turn protection off.
  for (const auto& row : rows) {
    {
      // The braces close the stream, which writes the bytes to disk before the sign-in reads them.
      // Rewriting an existing file keeps its mode, so the mode is set separately afterwards.
      std::ofstream out(KeyFilePath(), std::ios::binary | std::ios::trunc);
      out << row.bytes;
    }
    ASSERT_EQ(::chmod(KeyFilePath().c_str(), row.mode), 0);
    tqn::test::log_capture log;
    // The sign-in itself still succeeds; only the protection is off. The model then refuses to
    // store the certificate, so nothing is written in the clear.
    ASSERT_EQ(SignIn(*ctx_), 1);
    EXPECT_EQ(log.count("ERROR", "[CMSGE2EContext::ResetFor] The protector's key file is not usable"), 1u);
    CStringW out;
    EXPECT_EQ(ctx_->Protect("value", out, 1), 0);
    EXPECT_EQ(model_->StoreMyCertAndKeys("cert", "key", "pass"), 0);
    // Neither bytes nor mode may change. Replacing the file with a new key would lose everything
    // protected under the old one.
    EXPECT_EQ(tqn::test::read_file(KeyFilePath()), row.bytes);
    struct stat sb {};
    ASSERT_EQ(::stat(KeyFilePath().c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, row.mode);
  }
  {
    // Puts the usable file back, with its mode below, so a later sign-in in this data folder has
    // protection again.
    std::ofstream out(KeyFilePath(), std::ios::binary | std::ios::trunc);
    out << good;
  }
  ASSERT_EQ(::chmod(KeyFilePath().c_str(), 0600), 0);
}

TEST_F(E2EContextTest, StoredValuesOpenWithTheKeyFileNotWithTheJidsDigest) {
  ASSERT_EQ(SignIn(*ctx_), 1);
  StoreCert(kPassPhrase, Jvt::Time::MM_Now().ToTimeT());
  ASSERT_EQ(ctx_->InitUserCertStore(), 1);
  ASSERT_EQ(ctx_->CreateKeyForSession(L"bob@x.test", 0, L"", 1), 1);
  const CStringA sessionKey = ctx_->sessions.QuerySessionWithSID(L"bob@x.test", 0)->currentKey.key;

  CStringW stored;
  ASSERT_EQ(ctx_->Protect(kPassPhrase, stored, 1), 1);
  const std::string fileBytes = tqn::test::read_file(KeyFilePath());
  // Runs the Python program with key, IV and the stored text as arguments, so the value is opened
  // by code that shares nothing with the context. It prints the plain text and a line end, or
  // "refused".
  auto open = [&](const std::string& key, const std::string& iv) {
    return tqn::test::sh_out(std::string(MM_PYTHON) + " '" + MM_PROTECT_PEER + "' " +
                             tqn::test::to_hex(key) + " " +
                             tqn::test::to_hex(iv) + " " +
                             std::string(Jvt::WideToUTF8(stored.view()).view()));
  };
  // Bytes 0 to 31 of the file are the key and bytes 32 to 47 the IV.
  EXPECT_EQ(open(fileBytes.substr(0, 32), fileBytes.substr(32, 16)), std::string(kPassPhrase) + "\n");
  CStringA jidDigest, randomDigest;
  Jvt::GetOrvaCryptoUtil()->DigestText(Jvt::WideToUTF8(myJid_.view()), &jidDigest);
  Jvt::GetOrvaCryptoUtil()->DigestText("random-1", &randomDigest);
  // Digests of the user's JID and of the random id, cut to the same 32 and 16 bytes, must not open
  // the value. Both ids are inputs of the sign-in, so a key made from them could be worked out
  // without the file.
  EXPECT_EQ(open(std::string(jidDigest.view()).substr(0, 32), std::string(randomDigest.view()).substr(0, 16)),
            "refused\n");

  // The file holds no certificate or key text, pass phrase, session key or key-file bytes.
  const std::string dump = tqn::test::sh_out("sqlite3 '" + path_ + "' .dump");
  // Without this, an empty dump, for example when sqlite3 cannot run, would pass every "not found"
  // check below.
  ASSERT_NE(dump.find("CREATE TABLE"), std::string::npos);
  // The dump writes blobs as hex digits, so a secret may appear as text or as hex. Both sides are
  // put in upper case so that the search does not depend on the case of the digits.
  const std::string upperDump = [&] {
    std::string u = dump;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  }();
  for (const std::string& secret : {std::string("-----BEGIN"), std::string(kPassPhrase)}) {
    EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
    std::string hex = tqn::test::to_hex(secret);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(upperDump.find(hex), std::string::npos) << secret;
  }
  // The session key, the file's key part and its IV are searched for separately, so that finding
  // none of them also covers a value stored alone.
  for (const std::string& bytes : {std::string(sessionKey.view()), fileBytes.substr(0, 32), fileBytes.substr(32)}) {
    std::string hex = tqn::test::to_hex(bytes);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(upperDump.find(hex), std::string::npos);
    EXPECT_EQ(dump.find(bytes), std::string::npos);
  }
}

// --- the certificate protocol: lookups, registration and device checks ---

class E2ECertProtocolTest : public E2EContextTest {
 protected:
  void SetUp() override {
    E2EContextTest::SetUp();
    ASSERT_EQ(SignIn(*ctx_), 1);
  }
  // Reads the runner's call record, which also keeps requests that were answered since, so the
  // counts only grow within a test. The space after the number keeps a type such as 100 from
  // matching 1002.
  std::vector<std::string> RequestsOf(int type) {
    std::vector<std::string> out;
    const std::string head = "type=" + std::to_string(type) + " ";
    for (const auto& c : ws_.script().Calls())
      if (c.op == "RunRequest" && c.args.rfind(head, 0) == 0) out.push_back(c.args);
    return out;
  }
  // The service's answer to a waiting request: taken back from the runner, filled, completed.
  template <typename Request>
  void Answer(const CStringW& id, int code, const std::function<void(Request&)>& fill) {
    // The cast gives null when no request waits under this id or when it is of another type, and
    // the assertion then stops the helper before it is used.
    auto* request = dynamic_cast<Request*>(ws_.TakeRequest(id, 0));
    ASSERT_NE(request, nullptr);
    request->resultCode = code;
    if (fill) fill(*request);
    // Complete() leads into the context's handler, and the request must not be touched after it.
    request->Complete();
  }
  // The signed certificate waiting for its registration.
  void PendingCert(const char* password = kPassPhrase) {
    // Fills the pending slot as signing would have left it, so RegCert() can be tested without a
    // signing round. Passing another phrase gives a certificate whose key does not open.
    ctx_->certStore.pending.privatePem = TestCerts().key.c_str();
    ctx_->certStore.pending.pemPassword = password;
    ctx_->certStore.pending.publicCert = Jvt::UTF8ToWide(TestCerts().cert);
    ctx_->certStore.pending.certTime = Jvt::Time::MM_Now().ToTimeT();
  }
  // bob@x.test's living device csn-b in the database.
  void KnownDevice() {
    orva_data::PeerDeviceInfo_s known;
    known.jid_ = L"bob@x.test";
    known.csn_ = L"csn-b";
    known.cert_ = L"cert-b";
    ASSERT_EQ(model_->DL_AddDevice(known, 0), 1);
  }
  // The key id decides whether two waiting memos are the same, and the session id is handed back
  // with it when the work resumes.
  static CertQueryMemo Memo(const char* key, const wchar_t* session) {
    CertQueryMemo m;
    m.key_id_ = key;
    m.session_id_ = session;
    return m;
  }
};

TEST_F(E2ECertProtocolTest, ALookupIsAnsweredLocallyOrWaitsForOneRequest) {
  // With bob's device in the database, his lookup fills the certificate at once and leaves pending
  // at 0. Ann is unknown, so her lookups also return 1 but set pending and leave the certificate
  // to a later answer.
  KnownDevice();
  CStringA cert;
  int pending = 0;
  EXPECT_EQ(ctx_->QueryCert(L"bob@x.test", L"csn-b", Memo("k0", L"s0"), cert, pending), 1);
  EXPECT_EQ(cert, CStringA("cert-b"));
  EXPECT_EQ(pending, 0);

  // Three decodes wait for one certificate: two key ids, one of them twice.
  cert.Empty();
  EXPECT_EQ(ctx_->QueryCert(L"ann@x.test", L"csn-a", Memo("k1", L"s1"), cert, pending), 1);
  EXPECT_EQ(pending, 1);
  pending = 0;
  EXPECT_EQ(ctx_->QueryCert(L"ann@x.test", L"csn-a", Memo("k2", L"s2"), cert, pending), 1);
  EXPECT_EQ(pending, 1);
  EXPECT_EQ(ctx_->QueryCert(L"ann@x.test", L"csn-a", Memo("k1", L"s1"), cert, pending), 1);
  // Three lookups, one request. The second k1 finds its memo already waiting and is not added,
  // which leaves two memos under the one request id.
  EXPECT_EQ(RequestsOf(1002).size(), 1u);
  ASSERT_EQ(ctx_->certQueryMemos.size(), 1u);
  const CStringW id = ctx_->certQueryMemos.begin()->first;
  EXPECT_EQ(ctx_->certQueryMemos.begin()->second.size(), 2u);

  // Result code 0 with a matching device resumes each memo once, in the order they came, with a 1
  // for success. The device also enters the local list, so the k3 lookup below needs no request.
  Answer<KV_webservice::XMS_QueryPeerDevices>(id, 0, [](KV_webservice::XMS_QueryPeerDevices& r) {
    KV_webservice::PeerDevicesResult_s e;
    e._jid = "ann@x.test";
    e._devices.push_back({L"dev-a", L"csn-a", L"cert-a"});
    r._results.push_back(e);
  });
  EXPECT_EQ(e2eSink_.CallsOf("E2Ev2_KeyResponsed"),
            (std::vector<std::string>{"E2Ev2_KeyResponsed k1 1 s1 0", "E2Ev2_KeyResponsed k2 1 s2 0"}));
  EXPECT_TRUE(ctx_->certQueryMemos.empty());
  // Now known locally.
  EXPECT_EQ(ctx_->QueryCert(L"ann@x.test", L"csn-a", Memo("k3", L"s3"), cert, pending), 1);
  EXPECT_EQ(cert, CStringA("cert-a"));
}

TEST_F(E2ECertProtocolTest, FailedAnswersActiveAnswersAndTwinQueries) {
  CStringA cert;
  int pending = 0;
  ASSERT_EQ(ctx_->QueryCert(L"ann@x.test", L"csn-a", Memo("k1", L"s1"), cert, pending), 1);
  const CStringW id = ctx_->certQueryMemos.begin()->first;
  // A query for another CSN of the user joins the running one; its work resumes with it.
  ASSERT_EQ(ctx_->QueryCert(L"ann@x.test", L"csn-other", Memo("k2", L"s2"), cert, pending), 1);
  EXPECT_EQ(ctx_->certQueryMemos.at(id).size(), 2u);

  // An active answer is never waited on, even under a waiting id.
  CActiveCertQueryRequest active("ann@x.test", 0, 0, 10);
  // Gives the active query the id that memos wait under, so only its kind can keep the handler
  // from resuming them.
  active.request_id_ = id;
  tqn::test::log_capture log;
  ctx_->DL_OnQueryResponse(&active);
  EXPECT_EQ(log.count("INFO", "living request, just ignore, id:"), 1u);
  EXPECT_EQ(ctx_->certQueryMemos.size(), 1u);

  // A failed answer must still resume both memos, now with 0 for failure. Otherwise their messages
  // would wait for an answer that has already come.
  Answer<KV_webservice::XMS_QueryPeerDevices>(id, 5003, nullptr);
  EXPECT_EQ(e2eSink_.CallsOf("E2Ev2_KeyResponsed"),
            (std::vector<std::string>{"E2Ev2_KeyResponsed k1 0 s1 0", "E2Ev2_KeyResponsed k2 0 s2 0"}));
  EXPECT_TRUE(ctx_->certQueryMemos.empty());
  EXPECT_EQ(log.count("INFO", "[CMSGE2EContext::DL_OnQueryResponse] resonse_good:0 ReqID:"), 1u);
}

TEST_F(E2ECertProtocolTest, AResumedMemoThatLooksUpAgainRunsClean) {
  CStringA cert;
  int pending = 0;
  ASSERT_EQ(ctx_->QueryCert(L"ann@x.test", L"csn-a", Memo("k1", L"s1"), cert, pending), 1);
  ASSERT_EQ(ctx_->QueryCert(L"ann@x.test", L"csn-a", Memo("k2", L"s2"), cert, pending), 1);
  const CStringW id = ctx_->certQueryMemos.begin()->first;
  // The messenger asks again for the certificate while the answer resumes its work.
  e2eSink_.onKeyResponsed = [this](const CStringW&) {
    CStringA again;
    int waiting = 0;
    // Runs while DL_OnQueryResponse is still resuming k1 and k2, and adds a new entry to
    // certQueryMemos. The handler must therefore have taken its memos out of the map before it
    // calls the sink.
    ctx_->QueryCert(L"ann@x.test", L"csn-a", Memo("k9", L"s9"), again, waiting);
  };
  Answer<KV_webservice::XMS_QueryPeerDevices>(id, 5003, nullptr);
  e2eSink_.onKeyResponsed = nullptr;
  EXPECT_EQ(e2eSink_.CallsOf("E2Ev2_KeyResponsed").size(), 2u);
  ASSERT_EQ(ctx_->certQueryMemos.size(), 1u);
  // The answered id is gone, and the new lookup waits under a request of its own. Had it joined
  // the old id, no answer would ever resume it.
  EXPECT_NE(ctx_->certQueryMemos.begin()->first, id);
  EXPECT_EQ(ctx_->certQueryMemos.begin()->second.size(), 1u);  // k9 once, joined by the second ask
}

TEST_F(E2ECertProtocolTest, ARegisteredCertificateMakesMeReadyAndIsKept) {
  EXPECT_EQ(ctx_->GetMyState(), MyE2EState_NotReady);
  PendingCert();
  ASSERT_EQ(ctx_->RegCert(), 1);
  const std::vector<std::string> regs = RequestsOf(1001);
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_NE(regs[0].find("jid=" + std::string(Jvt::WideToUTF8(myJid_.view()).view())), std::string::npos);
  // The space directly after the equals sign shows that the field is empty: a first registration
  // has no older CSN to name.
  EXPECT_NE(regs[0].find("prev_csn= "), std::string::npos);
  const CStringW id = ctx_->certStore.regRequestID;
  ASSERT_FALSE(id.IsEmpty());

  // The CSN is given by the service, not by me. Only this answer turns the pending certificate
  // into the current one, with its CSN stored in memory, in the device list and in the database.
  Answer<KV_webservice::XMS_RegMyCert>(id, 0, [](KV_webservice::XMS_RegMyCert& r) { r._csn = "1700000000123"; });
  EXPECT_EQ(ctx_->GetMyState(), MyE2EState_Ready);
  EXPECT_EQ(ctx_->certStore.current.csn, CStringW(L"1700000000123"));
  EXPECT_TRUE(ctx_->certStore.regRequestID.IsEmpty());
  EXPECT_EQ(ctx_->deviceListMgr.living_devices_[myJid_].count(L"1700000000123"), 1u);
  EXPECT_EQ(e2eSink_.CallsOf("E2E_RequestKeysForPendingMessages").size(), 1u);
  // I was not ready before: my own devices are asked of the service.
  ASSERT_EQ(RequestsOf(1002).size(), 1u);
  EXPECT_NE(RequestsOf(1002)[0].find("item={jid=" + std::string(Jvt::WideToUTF8(myJid_.view()).view())),
            std::string::npos);
  CStringW csn;
  int64_t certTime = 0;
  ASSERT_TRUE(model_->GetE2Ev2MyCSN(csn, certTime));
  EXPECT_EQ(csn, CStringW(L"1700000000123"));

  // A second context on the same database loads the certificate.
  auto second = MakeContext();
  ASSERT_EQ(SignIn(*second, L"random-2"), 1);
  EXPECT_EQ(second->InitUserCertStore(), 1);
  EXPECT_EQ(second->certStore.current.csn, CStringW(L"1700000000123"));

  // A renewal while ready: the older CSN goes along, no own-device check this time.
  sink_.protector = ctx_.get();
  PendingCert();
  ASSERT_EQ(ctx_->RegCert(), 1);
  // The certificate in use names itself as the predecessor. RequestsOf() still holds the first
  // registration, so only the last entry is looked at.
  EXPECT_NE(RequestsOf(1001).back().find("prev_csn=1700000000123"), std::string::npos);
  Answer<KV_webservice::XMS_RegMyCert>(ctx_->certStore.regRequestID, 0,
                                       [](KV_webservice::XMS_RegMyCert& r) { r._csn = "1700000000999"; });
  EXPECT_EQ(ctx_->certStore.current.csn, CStringW(L"1700000000999"));
  EXPECT_EQ(RequestsOf(1002).size(), 1u);
}

TEST_F(E2ECertProtocolTest, RefusedAndUnusableRegistrationsAndStrayReplies) {
  PendingCert();
  ASSERT_EQ(ctx_->RegCert(), 1);
  // A refusal counts as one failure and keeps the signed certificate in the pending slot, so it
  // can be registered again without another signing.
  Answer<KV_webservice::XMS_RegMyCert>(ctx_->certStore.regRequestID, 7, nullptr);
  EXPECT_EQ(ctx_->certStore.regFailCount, 1);
  EXPECT_TRUE(ctx_->certStore.current.csn.IsEmpty());
  EXPECT_FALSE(ctx_->certStore.pending.publicCert.IsEmpty());

  // A reply for another request id changes nothing and is freed.
  ASSERT_EQ(ctx_->RegCert(), 1);
  // Given an id the context never issued. It must neither install its CSN nor clear regRequestID,
  // because the real registration is still under way.
  auto* stray = new XMS_MyRegCertRequest(ctx_.get());
  stray->requestId = L"not-mine";
  stray->_csn = "1";
  tqn::test::log_capture log;
  stray->Complete();
  EXPECT_EQ(log.count("WARNING", "[CMSGE2EContext::OnRegCertRequestDone] Not my request, ID:not-mine"), 1u);
  EXPECT_TRUE(ctx_->certStore.current.csn.IsEmpty());
  EXPECT_FALSE(ctx_->certStore.regRequestID.IsEmpty());

  // The service accepts a certificate whose key does not open here.
  ctx_->certStore.pending.pemPassword = kWrongPassPhrase;
  Answer<KV_webservice::XMS_RegMyCert>(ctx_->certStore.regRequestID, 0,
                                       [](KV_webservice::XMS_RegMyCert& r) { r._csn = "42"; });
  EXPECT_EQ(ctx_->certStore.IsReady(), 0);
  EXPECT_TRUE(ctx_->certStore.current.csn.IsEmpty());
  // The service said yes, but the key does not open, so the certificate is not installed and the
  // time of the failure is noted. ARegisteredCertificateTheUtilityRefusesLeadsToANewSigning shows
  // what follows from that time.
  EXPECT_NE(ctx_->certStore.lastRegFailureTime, Jvt::Time());
  EXPECT_TRUE(e2eSink_.CallsOf("E2E_RequestKeysForPendingMessages").empty());

  // A registration the runner refuses counts as failed at once.
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  ws_.script().OnRequestType(KV_webservice::XMS_RegMyCert::kType, refused);
  EXPECT_EQ(ctx_->RegCert(), 0);
  EXPECT_EQ(ctx_->certStore.regFailCount, 1);  // the accepted registration reset the count
}

TEST_F(E2ECertProtocolTest, ReceiverChecksGoInBatchesOfFifty) {
  std::set<CStringW> receivers;
  // Starting at 1000 gives names of equal length, so the set's order is the order of the numbers,
  // and a repeated check cuts the same batches. 120 receivers make 50, 50 and 20.
  for (int i = 0; i < 120; ++i) receivers.insert(L"user" + Jvt::IntToStringW(1000 + i) + L"@x.test");
  EXPECT_EQ(ctx_->E2Ev2_CheckReceiverList(L"room@x.test", receivers, 0), 0);
  const std::vector<std::string> sent = RequestsOf(1002);
  ASSERT_EQ(sent.size(), 3u);
  auto items = [](const std::string& s) {
    size_t n = 0;
    for (size_t at = s.find("item={"); at != std::string::npos; at = s.find("item={", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(items(sent[0]), 50u);
  EXPECT_EQ(items(sent[1]), 50u);
  EXPECT_EQ(items(sent[2]), 20u);
  // An empty list is answered with 5, and no request goes out.
  EXPECT_EQ(ctx_->E2Ev2_CheckReceiverList(L"room@x.test", {}, 0), 5);
  EXPECT_EQ(RequestsOf(1002).size(), 3u);
  // The same check again: the first batch joins its running query, the others still go out.
  EXPECT_EQ(ctx_->E2Ev2_CheckReceiverList(L"room@x.test", receivers, 1), 0);
  // Three requests from the first check plus two from this one. Its first batch found its twin
  // still unanswered and added none.
  EXPECT_EQ(RequestsOf(1002).size(), 5u);

  KnownDevice();
  // 0 means a living device is known, 1 that none is, and 5 that the user is empty.
  EXPECT_EQ(ctx_->E2Ev2_CheckIfPeerHasActiveDevice(L"bob@x.test"), 0);
  EXPECT_EQ(ctx_->E2Ev2_CheckIfPeerHasActiveDevice(L"carl@x.test"), 1);
  EXPECT_EQ(ctx_->E2Ev2_CheckIfPeerHasActiveDevice(L""), 5);
}

// --- signing a fresh device's certificate through the stand-in, on the fake clock ---

// The messenger's handling of place 54 as it will be: my signing answer goes to the store, then
// to the registration; an answer for another request id changes nothing.
class SigningResultSink : public websvc_test::download_result_sink {
 public:
  // Places the answer in the context the way the messenger would. The answer is recorded, and its
  // PEM noted for the log watch, before the id is checked, so answers for other requests are
  // covered too.
  int SinkCertSigned(const Jvt::CStringW& requestId, int32_t result, const void* record) override {
    answers.push_back(result);
    if (record != nullptr) g_e2eLogWatch->NotePem(static_cast<const CStringA*>(record)->str());
    if (ctx == nullptr || ctx->certStore.IsMyRequest(requestId, 0) == 0) return 0;
    const auto* pem = static_cast<const CStringA*>(record);
    // A failed signing passes an empty text and 0, which the store counts as a failure.
    // Registration follows only after a success, since it needs the signed certificate in the
    // pending slot.
    ctx->certStore.OnSignResult(result == 0 && pem != nullptr ? *pem : CStringA(), result == 0 ? 1 : 0);
    if (result == 0) ctx->RegCert();
    return 0;
  }
  CMSGE2EContext* ctx = nullptr;
  std::vector<int> answers;
};

// Runs the whole chain: the context asks the sink to sign, signForward passes the request to the
// web service, FakeXms answers on a message loop, and results_ hands the certificate to the store
// and starts the registration. Nothing moves past a request until a loop runs.
class E2ESigningTest : public E2EContextTest {
 protected:
  void SetUp() override {
    E2EContextTest::SetUp();
    Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(&loop_);  // the stand-in's deliveries
    ASSERT_EQ(SignIn(*ctx_), 1);
    ws_.RegisterSink(&results_);
    results_.ctx = ctx_.get();
    // Signs with the test CA's own files, so the certificates it gives out chain to the root the
    // context trusts.
    xms_ = std::make_unique<testing::FakeXms>(ws_, TestCerts().caCertFile, TestCerts().caKeyFile);
    e2eSink_.signForward = [this](const CStringW& pem, const CStringW& id) {
      // Noted at the moment of each request. A later signing overwrites the pending slot, so
      // TearDown would see only the last key and phrase.
      g_e2eLogWatch->NotePem(std::string(Jvt::WideToUTF8(pem.view()).view()));
      g_e2eLogWatch->NotePassPhrase(ctx_->certStore.pending.pemPassword.str());
      g_e2eLogWatch->NotePem(ctx_->certStore.pending.privatePem.str());
      return ws_.SignDeviceCert(Jvt::WideToUTF8(pem.view()), id);
    };
  }
  void TearDown() override {
    // The sink and the default loop are members of this fixture, so both are unhooked while they
    // still exist, before the base class destroys the context.
    ws_.UnregisterSink(&results_);
    xms_.reset();
    Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(nullptr);
    E2EContextTest::TearDown();
  }
  // The stand-in answers requests on the thread's loop, which an earlier suite of the program
  // may have bound, and pushes on the default one.
  void Pump() {
    // Each answer can start the next request: signing leads to registration, and registration to
    // the check of my own devices. One round would stop partway, so several are run.
    for (int i = 0; i < 4; ++i) {
      loop_.RunPendingWork();
      if (Jvt::MessageLoop* current = Jvt::MessageLoop::current(); current != nullptr) current->RunPendingWork();
    }
  }
  size_t SignRequests() { return e2eSink_.CallsOf("E2E_DoSignCert").size(); }
  std::vector<std::string> Registrations() {
    std::vector<std::string> out;
    for (const auto& c : ws_.script().Calls())
      if (c.op == "RunRequest" && c.args.rfind("type=1001 ", 0) == 0) out.push_back(c.args);
    return out;
  }

  Jvt::MessageLoop loop_;
  SigningResultSink results_;
  std::unique_ptr<testing::FakeXms> xms_;
};

TEST_F(E2ESigningTest, AFreshDeviceIsSignedRegisteredAndReady) {
  tqn::test::log_capture log;
  // Returns 0 because no certificate is stored yet, but the call has already sent the signing
  // request.
  EXPECT_EQ(ctx_->InitUserCertStore(), 0);
  ASSERT_EQ(SignRequests(), 1u);
  ASSERT_EQ(xms_->signedRequests.size(), 1u);
  const std::string req = tqn::test::tmp_path("fresh.csr");
  const std::string key = tqn::test::tmp_path("fresh.key");
  const std::string out = tqn::test::tmp_path("fresh_out.txt");
  ASSERT_TRUE(tqn::test::write_file(req, xms_->signedRequests[0]));
  // Lets openssl check the request's own signature and print its subject, which has to carry my
  // JID as the common name.
  ASSERT_EQ(tqn::test::run_program({"/usr/bin/openssl", "req", "-in", req, "-verify", "-noout", "-subject", "-nameopt",
                                    "RFC2253"}, out), 0);
  const std::string jid(Jvt::WideToUTF8(myJid_.view()).view());
  EXPECT_NE(tqn::test::read_file(out).find("CN=" + jid), std::string::npos);
  ASSERT_TRUE(tqn::test::write_file(key, ctx_->certStore.pending.privatePem.str()));
  const std::string pass = ctx_->certStore.pending.pemPassword.str();
  EXPECT_EQ(tqn::test::run_program({"/usr/bin/openssl", "pkcs8", "-in", key, "-passin", "pass:" + pass, "-out", out}), 0);
  // The same key with an empty phrase must fail. Together with the line before, this shows that
  // the key is really encrypted and that the store's phrase is the one that opens it.
  EXPECT_NE(tqn::test::run_program({"/usr/bin/openssl", "pkcs8", "-in", key, "-passin", "pass:", "-out", out}), 0);

  Pump();
  ASSERT_EQ(Registrations().size(), 1u);
  EXPECT_NE(Registrations()[0].find("prev_csn= "), std::string::npos);
  EXPECT_EQ(ctx_->GetMyState(), MyE2EState_Ready);
  CStringA cert, privatePem, pemPassword;
  ASSERT_EQ(model_->LoadMyCertAndKeys(cert, privatePem, pemPassword), 1);
  EXPECT_EQ(privatePem, ctx_->certStore.current.privatePem);
  // Stored protected: the file holds neither the pass phrase nor the key's body.
  const std::string dump = tqn::test::read_file(path_);
  EXPECT_EQ(dump.find(pass), std::string::npos);
  CStringW csn;
  int64_t certTime = 0;
  ASSERT_TRUE(model_->GetE2Ev2MyCSN(csn, certTime));
  EXPECT_EQ(csn, ctx_->certStore.current.csn);
  // The own-device check learned my device from the service.
  const std::string jidText(Jvt::WideToUTF8(myJid_.view()).view());
  ASSERT_EQ(xms_->living[jidText].size(), 1u);
  EXPECT_EQ(ctx_->deviceListMgr.GetLivingVersion(myJid_), CStringW(L"1"));

  auto second = MakeContext();
  ASSERT_EQ(SignIn(*second, L"random-2"), 1);
  EXPECT_EQ(second->InitUserCertStore(), 1);
  // Still the one request from before: the second context found the certificate in the database
  // and had no reason to ask for another.
  EXPECT_EQ(SignRequests(), 1u);
  // Neither the pass phrase nor a PEM body reached the log.
  EXPECT_EQ(log.count("INFO", pass), 0u);
  EXPECT_EQ(log.count("INFO", "BEGIN"), 0u);
  EXPECT_EQ(log.count("ERROR", pass), 0u);
}

TEST_F(E2ESigningTest, NothingIsRequestedWithoutTheServiceSecret) {
  // Both ways to a signing are tried, the load at sign-in and the heart-beat. Neither may send a
  // request while the service secret is missing.
  e2eSink_.xmsSecretReady = 0;
  ctx_->InitUserCertStore();
  ctx_->HeartBeat();
  EXPECT_EQ(SignRequests(), 0u);
}

TEST_F(E2ESigningTest, FailedSigningAndRegistrationWaitSixtySecondsThenDouble) {
  xms_->refuseSigning = true;
  ctx_->InitUserCertStore();
  Pump();
  ASSERT_EQ(SignRequests(), 1u);
  EXPECT_EQ(ctx_->certStore.signFailCount, 1);
  // One microsecond short of the 60 seconds that follow a first failure. The single microsecond
  // added below completes them, and the next heart-beat asks again.
  clock_.advance_us(59999999);
  ctx_->HeartBeat();
  EXPECT_EQ(SignRequests(), 1u);
  clock_.advance_us(1);
  ctx_->HeartBeat();
  EXPECT_EQ(SignRequests(), 2u);
  Pump();
  EXPECT_EQ(ctx_->certStore.signFailCount, 2);
  // After the second failure the wait is 120 seconds: 119999 ms is too early, and one more
  // millisecond is enough.
  clock_.advance_ms(119999);
  ctx_->HeartBeat();
  EXPECT_EQ(SignRequests(), 2u);
  clock_.advance_ms(1);
  xms_->refuseSigning = false;
  outside::websvc::Script::rule failing;
  failing.how = outside::websvc::Script::answer::fail;
  failing.code = 9;
  // Delivered with the next pump and not inside RunRequest, so the failure arrives the way a real
  // answer does.
  failing.delivery = outside::websvc::Script::when::next_pump;
  ws_.script().OnRequestType(KV_webservice::XMS_RegMyCert::kType, failing);
  ctx_->HeartBeat();
  EXPECT_EQ(SignRequests(), 3u);
  Pump();
  EXPECT_EQ(Registrations().size(), 1u);
  EXPECT_EQ(ctx_->certStore.regFailCount, 1);
  // The signed certificate waits for its next registration.
  clock_.advance_us(59999999);
  // Registration counts its failures apart from signing, so its wait begins at 60 seconds again
  // although signing had already reached 120. When it is over, the certificate at hand is
  // registered again and SignRequests() stays at 3.
  ctx_->HeartBeat();
  EXPECT_EQ(Registrations().size(), 1u);
  clock_.advance_us(1);
  ctx_->HeartBeat();
  EXPECT_EQ(Registrations().size(), 2u);
  EXPECT_EQ(SignRequests(), 3u);
  Pump();
  EXPECT_EQ(ctx_->certStore.regFailCount, 2);

  // An answer for another request id changes nothing.
  const CStringA stray("not a certificate");
  results_.SinkCertSigned(L"someone-else", 0, &stray);
  EXPECT_EQ(ctx_->certStore.regFailCount, 2);
}

TEST_F(E2ESigningTest, ARegisteredCertificateTheUtilityRefusesLeadsToANewSigning) {
  ctx_->InitUserCertStore();
  // One loop only, and once. Pump() would carry the registration through to its end, before the
  // phrase could be exchanged below.
  loop_.RunPendingWork();  // the signed answer: registration under way
  ASSERT_FALSE(ctx_->certStore.regRequestID.IsEmpty());
  // Changed while the registration is under way, so the service accepts the certificate but its
  // key no longer opens here.
  ctx_->certStore.pending.pemPassword = kOtherPassPhrase;
  Pump();
  EXPECT_EQ(ctx_->certStore.IsReady(), 0);
  EXPECT_FALSE(ctx_->certStore.lastRegFailureTime.is_null());
  ASSERT_EQ(SignRequests(), 1u);
  clock_.advance_us(59999999);
  ctx_->HeartBeat();
  EXPECT_EQ(SignRequests(), 1u);
  // Completes the 60 seconds since the failure. Unlike a refused registration, which is repeated,
  // this certificate is of no more use, so the heart-beat starts a new signing with a new key and
  // phrase.
  clock_.advance_us(1);
  ctx_->HeartBeat();
  EXPECT_EQ(SignRequests(), 2u);
  Pump();
  EXPECT_EQ(ctx_->GetMyState(), MyE2EState_Ready);
  EXPECT_EQ(ctx_->E2Ev2_XMSSecretReady(), 0);
}

TEST_F(E2ESigningTest, RenewalKeepsTheCurrentCertificateUntilTheNewOneRegisters) {
  e2eSink_.certLifetimeMinutes = 60;
  ctx_->InitUserCertStore();
  Pump();
  ASSERT_EQ(ctx_->GetMyState(), MyE2EState_Ready);
  const CStringW first = ctx_->certStore.current.csn;
  // Exactly the lifetime of 60 minutes set above, at which the heart-beat starts the renewal.
  clock_.advance_ms(60ull * 60 * 1000);
  ctx_->HeartBeat();
  ASSERT_EQ(SignRequests(), 2u);
  // Renewal works in the pending slot. Until the new certificate is registered the old one stays
  // current, and the state remains Ready.
  EXPECT_EQ(ctx_->certStore.current.csn, first);
  EXPECT_EQ(ctx_->GetMyState(), MyE2EState_Ready);
  Pump();
  ASSERT_EQ(Registrations().size(), 2u);
  EXPECT_NE(Registrations()[1].find("prev_csn=" + std::string(Jvt::WideToUTF8(first.view()).view())),
            std::string::npos);
  const CStringW second = ctx_->certStore.current.csn;
  EXPECT_NE(second, first);
  const std::string jidText(Jvt::WideToUTF8(myJid_.view()).view());
  ASSERT_EQ(xms_->historic[jidText].size(), 1u);
  EXPECT_EQ(xms_->historic[jidText][0].csn, std::string(Jvt::WideToUTF8(first.view()).view()));

  // After a restart both certificates are mine, with their keys.
  auto next = MakeContext();
  ASSERT_EQ(SignIn(*next, L"random-2"), 1);
  EXPECT_EQ(next->InitUserCertStore(), 1);
  orva_data::PeerDeviceInfo_s found;
  // The older certificate has to be found together with its private key, even by a context that
  // has only the database to load from.
  EXPECT_TRUE(next->deviceListMgr.QueryMyOptCert(myJid_, first, found));
  EXPECT_FALSE(found.private_pem_.IsEmpty());
  EXPECT_TRUE(next->deviceListMgr.QueryMyOptCert(myJid_, second, found));
  // Two in all, the first signing and the renewal. The restarted context loaded its certificate
  // and asked for none.
  EXPECT_EQ(SignRequests(), 2u);
}

}  // namespace
}  // namespace ns_orva_messager
