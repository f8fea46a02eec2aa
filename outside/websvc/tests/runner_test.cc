/*
 * Exercises a scripted WebService from outside: requests go in through its runner and interfaces,
 * and answers come back through request completions and sinks. Most tests set a Script::rule for a
 * request type or operation name, make a call, check its immediate return value, then call Pump to
 * run the message loop and compare what was recorded. Requests are heap objects that pass from the
 * caller to the runner on acceptance and end in a Complete that deletes them, a take-back, a
 * detach or the end of the service. Journals and sinks live in the test bodies, so they have to
 * stay alive while a delivery can still reach them. File progress does not use the loop: it
 * arrives on another thread, guarded by a mutex and latches.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "outside/jvt/crypto_util.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/message_queue.h"
#include "outside/websvc/messenger_requests.h"
#include "outside/websvc/tests/download_result_sink.h"
#include "outside/websvc/tests/file_service_recorder.h"
#include "outside/websvc/user_profile.h"
#include "outside/websvc/webservice.h"
#include "outside/websvc/xms_requests.h"
#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/wait.h"

namespace {

using KV_webservice::BaseRequest;
using outside::websvc::Script;
using outside::websvc::WebService;

// What happened to the requests of one test.
struct journal {
  std::vector<std::string> completed;  // ids in completion order
  // Result codes, pushed together with the ids, so codes[i] belongs to completed[i].
  std::vector<int> codes;
  // Counts destructor runs, whoever did the deleting. Exactly 1 per request means it was neither
  // leaked nor freed twice.
  int destroyed = 0;
  bool returned = false;  // RunRequest has returned
  // Grows when Complete runs while `returned` is still false, which is how a delivery from inside
  // RunRequest would show up.
  int completed_before_return = 0;
};

// A request whose owner's handler deletes it, as every caller's does.
class test_request : public BaseRequest {
 public:
  // The default type 7 is the one the tests register their rules for; a rule for another type
  // would not apply to this request.
  explicit test_request(journal* j, int type = 7) : j_(j) { requestType = type; }
  // Counting here rather than in Complete also catches deletes by the test body, by a take-back,
  // by a detach and by the service's own clean-up.
  ~test_request() override { ++j_->destroyed; }
  void Complete() override {
    // A cancelled request records nothing and does not delete itself, so it still belongs to
    // whoever called Complete. That owner has to free it for the count of one destruction to hold.
    if (IsCanceled()) return;
    if (!j_->returned) ++j_->completed_before_return;
    j_->completed.push_back(Jvt::WideToUTF8(std::wstring_view(requestId.GetString())).GetString());
    j_->codes.push_back(resultCode);
    result = filled;
    // Has to stay the last statement: no member may be used after it, and the caller of Complete
    // may not touch the request again.
    delete this;
  }
  std::string filled;
  std::string result;

 private:
  // Borrowed. The journal has to outlive the request, because even the destructor writes to it.
  journal* j_;
};

// Fixture that ties the service's deliveries to the test's own thread, so that a test decides with
// Pump when the loop runs.
class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = Jvt::MessageLoop::current();
    // Makes the loop that Pump runs the factory's default one as well. Work posted to the default
    // loop then waits until the test pumps, which is what the "nothing yet" checks rely on.
    Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(loop_);
  }
  // Runs several passes because a task run in one pass may post another that only a later pass
  // picks up. Tests with longer chains ask for more passes.
  void Pump(int passes = 3) {
    for (int i = 0; i < passes; ++i) loop_->RunOnce(0);
  }
  // Borrowed from MessageLoop::current() and looked up again for each test; the fixture does not
  // free it.
  Jvt::MessageLoop* loop_ = nullptr;
};

// What the test does to an accepted request before the loop runs: leave it alone, take it back
// with flag 0 or flag 1, or mark it cancelled while the runner still holds it.
enum class act { none, take0, take1, cancel_bit };

// One row of the table below. When `accepted` is false the test stops after the refusal checks, so
// the later fields have no effect in such a row.
struct runner_case {
  const char* name;
  Script::rule rule;
  act action;
  uint64_t advance_ms;  // fake-clock step before pumping
  bool accepted;
  bool completes;
  // Compared only when `completes` is true; the other rows carry 0.
  int code;
};

// Runs one request through each way its life can end and checks three things per row: whether it
// was accepted, whether and with what code it completed, and that it was destroyed exactly once.
TEST_F(Runner, CasesOfOneRequest) {
  Script::rule pump;
  pump.delivery = Script::when::next_pump;
  Script::rule refused;
  refused.how = Script::answer::refused;
  Script::rule timeout;
  timeout.how = Script::answer::time_out;
  timeout.delay_ms = 3000;
  Script::rule failing;
  failing.how = Script::answer::fail;
  failing.code = 1001;
  failing.delivery = Script::when::next_pump;
  // Copies of `pump` change just the delivery, so these rows differ from "accepted" in when or
  // from where the answer comes and not in what it says.
  Script::rule delayed = pump;
  delayed.delivery = Script::when::after_delay;
  delayed.delay_ms = 500;
  Script::rule threaded = pump;
  threaded.delivery = Script::when::module_thread;
  Script::rule never;
  never.how = Script::answer::never;

  // For the rows that complete after a wait, advance_ms equals the rule's delay_ms (3000 and 500).
  // The stepping below depends on this to stop one millisecond short; change both numbers
  // together.
  const runner_case cases[] = {
      {"accepted", pump, act::none, 0, true, true, 0},
      {"refused", refused, act::none, 0, false, false, 0},
      {"taken with 0", pump, act::take0, 0, true, false, 0},
      {"taken with 1", pump, act::take1, 0, true, false, 0},
      {"cancelled bit", pump, act::cancel_bit, 0, true, false, 0},
      {"timed out", timeout, act::none, 3000, true, true, KV_webservice::kResultTimedOut},
      {"failed", failing, act::none, 0, true, true, 1001},
      {"after a delay", delayed, act::none, 500, true, true, 0},
      {"from a module thread", threaded, act::none, 0, true, true, 0},
      {"never", never, act::none, 10000, true, false, 0},
      {"default delivers nothing", Script::rule{}, act::none, 10000, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the service so that it is destroyed after it. A new clock for each row keeps
    // one row's advance from reaching the next.
    plat::clock::fake_clock clock;
    // Lives outside the inner block on purpose: the service's destructor may delete a held
    // request, whose destructor writes to the journal.
    journal j;
    {
      // The service lives in its own block so that it is gone before the last destruction count is
      // taken. Without the block, a request still held by the runner would count as 0.
      WebService ws;
      Script::rule r = c.rule;
      // The downcast is valid because this service is given nothing but test_request objects of
      // type 7.
      r.fill = [](BaseRequest& req) { static_cast<test_request&>(req).filled = "filled"; };
      ws.script().OnRequestType(7, r);
      auto* req = new test_request(&j);
      const int accepted = ws.GetRequestRunner()->RunRequest(req, 1);
      // Set only after RunRequest has come back, so that a completion from within the call is
      // counted as too early.
      j.returned = true;
      EXPECT_EQ(accepted != 0, c.accepted);
      if (!accepted) {
        EXPECT_TRUE(req->requestId.IsEmpty());
        delete req;  // a refused request stays the caller's
        EXPECT_EQ(j.destroyed, 1);
        // Skips the checks after the block too, which is why the destruction count is already
        // checked just above.
        continue;
      }
      // 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
      EXPECT_EQ(req->requestId.GetLength(), 38);  // a braced GUID
      // A copy, because the take-back branches destroy the request and the id is needed once more
      // afterwards.
      const Jvt::CStringW id = req->requestId;
      if (c.action == act::take0) {
        // With flag 0 the runner gives the pointer back and the caller owns it again, so the test
        // has to delete it.
        BaseRequest* back = ws.GetRequestRunner()->TakeRequest(id, 0);
        EXPECT_EQ(back, req);
        delete back;
      } else if (c.action == act::take1) {
        // With flag 1 nothing comes back. The count has already reached 1 at this point, so the
        // runner deleted the request during the call and `req` may not be used any more.
        EXPECT_EQ(ws.GetRequestRunner()->TakeRequest(id, 1), nullptr);
        EXPECT_EQ(j.destroyed, 1);
      } else if (c.action == act::cancel_bit) {
        // The pointer may still be used here because the loop has not run since RunRequest, so the
        // request has not completed.
        req->SetCanceled();
      }
      // Taken twice: nothing is left.
      if (c.action == act::take0 || c.action == act::take1) {
        EXPECT_EQ(ws.GetRequestRunner()->TakeRequest(id, 0), nullptr);
      }
      Pump();
      if (c.advance_ms != 0) {
        // Stops one millisecond before the deadline. For the timeout row the clock moves 2999 ms
        // and nothing may have completed; the last 1 ms makes 3000 and the completion is due.
        clock.advance_ms(c.advance_ms - 1);
        Pump();
        // A step of 1 would make the first advance 0 ms and prove nothing, hence the lower bound.
        // Rows that do not complete are checked after the last pump instead.
        if (c.completes && c.advance_ms > 1) {
          EXPECT_TRUE(j.completed.empty());
        }
        clock.advance_ms(1);
        Pump();
      }
      EXPECT_EQ(j.completed_before_return, 0);
      if (c.completes) {
        // ASSERT rather than EXPECT, since the next line indexes codes[0] and an empty vector
        // would make that undefined.
        ASSERT_EQ(j.completed.size(), 1u);
        EXPECT_EQ(j.codes[0], c.code);
        EXPECT_EQ(j.destroyed, 1);
      } else {
        EXPECT_TRUE(j.completed.empty());
      }
      // After a take-back or a cancel the request must be gone while the service still lives. Rows
      // without an action that never complete may still be held here and are freed at the end of
      // the block.
      if (c.action != act::none) {
        EXPECT_EQ(j.destroyed, 1);
      }
    }
    // The runner frees what it still holds; nothing is freed twice (ASan).
    EXPECT_EQ(j.destroyed, 1);
    // Repeated after the service is gone, so that a completion made by its destructor would be
    // noticed as well.
    EXPECT_LE(j.completed.size(), 1u);
  }
}

// Checks the order inside a delivery: the rule's fill has to write the request's fields before
// Complete reads them. The request turns body and code into one string, here "answer:0".
TEST_F(Runner, ResultFieldsAreFilledBeforeTheCompletion) {
  WebService ws;
  Script::rule r;
  r.delivery = Script::when::next_pump;
  std::string seen;
  // A type of its own because the check needs the fields as they are at the moment Complete runs;
  // afterwards the request no longer exists.
  class reading_request : public BaseRequest {
   public:
    explicit reading_request(std::string* seen) : seen_(seen) { requestType = 3; }
    void Complete() override {
      *seen_ = std::string(Jvt::WideToUTF8(std::wstring_view(body.GetString())).GetString()) + ":" +
               std::to_string(resultCode);
      delete this;
    }
    // Points at the test's local string, which outlives the request because the completion runs
    // inside the Pump below.
    std::string* seen_;
  };
  r.fill = [](BaseRequest& req) { req.body = L"answer"; };
  ws.script().OnRequestType(3, r);
  ASSERT_NE(ws.RunRequest(new reading_request(&seen), 1), 0);
  // Still empty, so accepting the request did not complete it.
  EXPECT_TRUE(seen.empty());
  Pump();
  EXPECT_EQ(seen, "answer:0");
}

// Checks that requests of one rule complete in the order in which they were run, with none lost,
// repeated or left pending.
TEST_F(Runner, AThousandRequestsCompleteInTheScriptedOrder) {
  WebService ws;
  Script::rule pump;
  pump.delivery = Script::when::next_pump;
  ws.script().OnRequestType(7, pump);
  journal j;
  std::vector<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    auto* req = new test_request(&j);
    ASSERT_NE(ws.RunRequest(req, 1), 0);
    // The id has to be read now: the request deletes itself in Complete, so `req` dangles once the
    // loop has run.
    ids.push_back(Jvt::WideToUTF8(std::wstring_view(req->requestId.GetString())).GetString());
  }
  j.returned = true;
  Pump();
  // Vector equality covers order and number at once; a swapped, dropped or doubled completion
  // makes it fail.
  EXPECT_EQ(j.completed, ids);
  EXPECT_EQ(j.destroyed, 1000);
  EXPECT_EQ(ws.PendingCount(), 0u);
}

// Uses two kinds of pending request, one due at the next pump and one waiting for a timeout, so
// that both ways of being pending are covered by the detach.
TEST_F(Runner, DetachDeletesPendingRequestsWithoutCompletingThem) {
  plat::clock::fake_clock clock;
  WebService ws;
  Script::rule pump;
  pump.delivery = Script::when::next_pump;
  ws.script().OnRequestType(7, pump);
  Script::rule slow;
  slow.how = Script::answer::time_out;
  slow.delay_ms = 100;
  ws.script().OnRequestType(8, slow);
  journal j;
  ASSERT_NE(ws.RunRequest(new test_request(&j, 7), 1), 0);
  ASSERT_NE(ws.RunRequest(new test_request(&j, 8), 1), 0);
  EXPECT_EQ(ws.GetMain()->Detach(0), 1);
  // Checked before any pump: both requests are destroyed inside the Detach call itself and not by
  // later loop work.
  EXPECT_EQ(j.destroyed, 2);
  // 200 ms is well past the 100 ms timeout, so a timer left over from the slow request would fire
  // in the Pump that follows.
  clock.advance_ms(200);
  Pump();
  EXPECT_TRUE(j.completed.empty());
  EXPECT_EQ(ws.PendingCount(), 0u);
}

// The download sink stands for every registration: a registered sink receives a delivery on
// the loop; unregistered, or after a detach, it receives nothing.
class recording_sink : public KV_webservice::IKVDownloadResultSink {
 public:
  void OnDownloadResult(const Jvt::CStringW&, int result, const Jvt::CStringW&) override {
    // Keeps only the result number, which is enough here because the test sends a different number
    // with each delivery.
    results.push_back(result);
  }
  std::vector<int> results;
};

// Follows three deliveries: 1 reaches both sinks, 2 only the sink still registered when the loop
// runs, and 3 none, because the detach comes before the pump.
TEST_F(Runner, SinksReceiveOnTheLoopUntilUnregistered) {
  WebService ws;
  recording_sink a, b;
  EXPECT_EQ(ws.RegisterDownloadSink(&a), 1);
  EXPECT_EQ(ws.RegisterDownloadSink(&b), 1);
  // A second registration of the same sink is refused with 0. Were it accepted, `a` could receive
  // the first delivery twice and hold {1, 1} where {1} is expected.
  EXPECT_EQ(ws.RegisterDownloadSink(&a), 0);
  auto deliver = [&](int v) {
    // `v` is captured by value because the inner function runs later, on the loop, when deliver
    // has returned and its parameter is gone.
    ws.DeliverToDownloadSinks([v](KV_webservice::IKVDownloadResultSink* s) {
      s->OnDownloadResult(L"", v, L"");
    });
  };
  deliver(1);
  EXPECT_TRUE(a.results.empty());  // not before the loop runs
  Pump();
  EXPECT_EQ(a.results, std::vector<int>{1});
  EXPECT_EQ(b.results, std::vector<int>{1});
  deliver(2);
  EXPECT_EQ(ws.UnregisterDownloadSink(&b), 1);  // after the post, before the delivery
  Pump();
  EXPECT_EQ(a.results, (std::vector<int>{1, 2}));
  EXPECT_EQ(b.results, std::vector<int>{1});
  deliver(3);
  // Comes after the post of 3, so the delivery is already waiting; `a` staying at {1, 2} shows
  // that a detach stops posted deliveries too.
  ws.Detach(0);
  Pump();
  EXPECT_EQ(a.results, (std::vector<int>{1, 2}));
}

// The mark interface: each call answers at once and completes through the sink registered when
// it is delivered, as a request of the "MarkMessage" rule would.
class mark_sink : public KV_webservice::IOrvaMarkMessageSink {
 public:
  void OnMarkMessageReturned(const Jvt::CStringW& id, int32_t result) override {
    returned.emplace_back(Jvt::WideToUTF8(id.view()).GetString(), result);
  }
  // Id and result in order of arrival, so that a test can match a completion to the id its call
  // handed out.
  std::vector<std::pair<std::string, int>> returned;
};

TEST_F(Runner, MarkCallsAnswerAtOnceAndCompleteThroughTheMarkSink) {
  WebService ws;
  KV_webservice::IOrvaMarkMessageAPI* marks = ws.GetMarkMessageAPI();
  ASSERT_NE(marks, nullptr);
  mark_sink sink;
  marks->SetMarkSink(&sink);
  KV_webservice::MarkMessageParam_s params;
  params.operation = 2;
  params.entries.push_back({"bob@h", "1700000000123", 1});
  params.entries.push_back({"ann@h", "42", 3});

  Script::rule fail;
  // A failing rule still accepts the call. The failure arrives later as code 4 at the sink, while
  // the call itself returns its success value.
  fail.how = Script::answer::fail;
  fail.code = 4;
  ws.script().On("MarkMessage", fail);
  Jvt::CStringW id;
  // Here 0 means accepted, the reverse of RunRequest, where 0 means refused. Mixing the two up
  // turns the checks in this test around.
  ASSERT_EQ(marks->MarkMessages(params, &id), 0);
  ASSERT_FALSE(id.IsEmpty());
  // The operation comes first, then the entries separated by commas, each with its three fields
  // joined by colons, in the order they were pushed.
  EXPECT_EQ(ws.script().Calls().back().args, "2|bob@h:1700000000123:1,ann@h:42:3");
  EXPECT_TRUE(sink.returned.empty());  // not before the loop runs
  Pump();
  ASSERT_EQ(sink.returned.size(), 1u);
  EXPECT_EQ(sink.returned[0], std::make_pair(std::string(Jvt::WideToUTF8(id.view()).GetString()), 4));

  // Refused: the rule's code (1 without one), no id, nothing delivered.
  Script::rule refused;
  refused.how = Script::answer::refused;
  ws.script().On("MarkMessage", refused);
  Jvt::CStringW none;
  EXPECT_EQ(marks->MarkMessages(params, &none), 1);
  EXPECT_TRUE(none.IsEmpty());
  refused.code = 7;
  // The changed rule is registered again under the same name, and the call below then answers with
  // its code 7 instead of 1.
  ws.script().On("MarkMessage", refused);
  EXPECT_EQ(marks->MarkMessages(params, &none), 7);

  // Taken back, or after a detach, a call reaches no sink.
  Script::rule pump;
  pump.delivery = Script::when::next_pump;
  ws.script().On("MarkMessage", pump);
  ASSERT_EQ(marks->MarkMessages(params, &id), 0);
  // A mark call is held like any other request, so it can be taken back by its id. Flag 0 passes
  // ownership to the caller, hence the delete.
  delete ws.TakeRequest(id, 0);
  // A second call is left pending here so that the detach has something to drop.
  ASSERT_EQ(marks->MarkMessages(params, &id), 0);
  ws.GetMain()->Detach(0);
  // The detach also forgets the mark sink, not just the pending calls.
  EXPECT_EQ(ws.MarkSink(), nullptr);
  Pump();
  // Still the one entry from the failing call at the top; neither the call taken back nor the
  // detached one has added to it.
  EXPECT_EQ(sink.returned.size(), 1u);
  EXPECT_EQ(ws.PendingCount(), 0u);
}

// Checks both lookups: the queue finds the module by its id only while it is registered, and the
// module hands out its interface for one exact class id.
TEST_F(Runner, TheQueueAnswersTheApiForItsClassIdOnly) {
  Jvt::IJvtMQService* mq = JvtMQ_GetService();
  // Precondition: no module is registered under this id yet, otherwise the registration below
  // would not be what the test is looking at.
  EXPECT_EQ(mq->QueryModule(KV_webservice::kWebServiceModuleId), nullptr);
  {
    WebService ws;
    ASSERT_TRUE(mq->RegisterModule(&ws));
    // The id is spelled out here while the other calls use the constant, so a change to the
    // constant's value is caught.
    Jvt::IJvtMessageQueueClient* m = mq->QueryModule("com.Kestrin.module.WebService");
    ASSERT_EQ(m, &ws);
    auto* api = static_cast<KV_webservice::IKVWebServiceAPI*>(
        m->QueryInterfaceByClassID("ruvevu.class.IKVWebServiceAPI"));
    ASSERT_NE(api, nullptr);
    // The cast turns &ws into a pointer to its runner base, so that the comparison is between
    // addresses of the same base and not of the whole object.
    EXPECT_EQ(api->GetRequestRunner(), static_cast<KV_webservice::IKVWebServiceRequestRunner*>(&ws));
    EXPECT_EQ(m->QueryInterfaceByClassID("ruvevu.class.IKVPTAppAPI"), nullptr);
    // One character more than the valid id, so a match on a prefix alone would fail here. The null
    // id below has to be answered with null as well.
    EXPECT_EQ(m->QueryInterfaceByClassID("ruvevu.class.IKVWebServiceAPI2"), nullptr);
    EXPECT_EQ(m->QueryInterfaceByClassID(nullptr), nullptr);
    // Done while `ws` still exists; the queue would otherwise keep a pointer to a destroyed
    // module.
    EXPECT_TRUE(mq->UnregisterModule(KV_webservice::kWebServiceModuleId));
  }
  EXPECT_EQ(mq->QueryModule(KV_webservice::kWebServiceModuleId), nullptr);
}

// Main place 47 is the host crypto utility with the module's record forms added: the host's
// operations (every one of them) give the host's answers, and only the component reads the
// record forms.
TEST_F(Runner, MainPlace47IsTheHostCryptoUtilityWithTheRecordForms) {
  WebService ws;
  Jvt::IOrvaCryptoUtil* coding = ws.GetMain()->GetWebServiceUtility();
  ASSERT_NE(coding, nullptr);
  Jvt::CStringA ours, host;
  // The same text is digested through both utilities, so the test compares them without fixing a
  // digest value itself.
  ASSERT_EQ(coding->DigestText("abc", &ours), 1);
  ASSERT_EQ(Jvt::GetOrvaCryptoUtil()->DigestText("abc", &host), 1);
  EXPECT_EQ(ours.str(), host.str());
  KV_webservice::ProfileAmendment a;
  EXPECT_EQ(coding->ParseProfileAmendment(R"({"roomName":"R"})", &a), 1);
  // The same input gives 0 from the host and 1 from the component, so parsing this record is what
  // the component adds.
  EXPECT_EQ(Jvt::GetOrvaCryptoUtil()->ParseProfileAmendment(R"({"roomName":"R"})", &a), 0);
  // A device's key pair and signing request (the end-to-end encryption's first step) come from
  // the host's utility too.
  Jvt::CStringA key, pass, request;
  // A return of 1 comes with three outputs: key, passphrase and signing request. They are checked
  // below for content or for not being empty.
  ASSERT_EQ(coding->UserCertStore_MakeKeyAndCSR("me@x.test/desk", "dev-1", &key, &pass, &request), 1);
  EXPECT_NE(request.str().find("BEGIN CERTIFICATE REQUEST"), std::string::npos);
  EXPECT_FALSE(key.IsEmpty());
  EXPECT_FALSE(pass.IsEmpty());
  // The same call with an empty second argument is refused with 0.
  EXPECT_EQ(coding->UserCertStore_MakeKeyAndCSR("me@x.test", "", &key, &pass, &request), 0);
}

TEST_F(Runner, Base64OfNarrowTextInAReleasedBuffer) {
  WebService ws;
  // Covers the padding cases: one byte gives two '=' signs, two bytes give one, three bytes give
  // none, and six bytes make two full groups. Empty input gives empty text.
  const struct { const char* in; const char* out; } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    char* out = nullptr;
    ASSERT_EQ(ws.Base64Encode(c.in, &out), 1);
    // Also proves that empty input yields a real buffer holding "", since EXPECT_STREQ fails for a
    // null pointer against "".
    EXPECT_STREQ(out, c.out);
    // The service allocated the buffer, so it goes back through the service's own FreeBuffer and
    // not through delete or free.
    ws.FreeBuffer(out);
  }
}

TEST_F(Runner, SecretsAppearInTheCallLogAsLengthsOnly) {
  WebService ws;
  // This string and the token below are both 16 characters long, which is where the "<16 bytes>"
  // searched for further down comes from.
  const char* password = "Secret-Pa55word!";
  const wchar_t* token = L"tok-9f8e7d6c5b4a";
  EXPECT_EQ(ws.GetLogin()->Login(L"room@example.test", password, L"", 1, L""), 1);
  EXPECT_EQ(ws.GetLogin()->LoginWithToken(token), 1);
  EXPECT_EQ(ws.GetLogin()->LoginWithSSOTokenRequest(token), 1);
  // Guards against an empty success: with no calls logged the loop below would find no secret
  // either, so at least one entry has to show the length.
  bool saw_length = false;
  for (const auto& c : ws.script().Calls()) {
    EXPECT_EQ(c.args.find("Secret-Pa55word!"), std::string::npos) << c.op;
    EXPECT_EQ(c.args.find("tok-9f8e7d6c5b4a"), std::string::npos) << c.op;
    if (c.args.find("<16 bytes>") != std::string::npos) saw_length = true;
  }
  EXPECT_TRUE(saw_length);
  // The log lines say the same: the calls are there, the secrets only as lengths.
  const std::vector<std::string> lines = tqn::test::memory_log_lines();
  bool logged = false;
  for (const auto& l : lines) {
    EXPECT_EQ(l.find("Secret-Pa55word!"), std::string::npos) << l;
    EXPECT_EQ(l.find("tok-9f8e7d6c5b4a"), std::string::npos) << l;
    // The space after "Login" keeps lines of the LoginWith... calls from counting, so the plain
    // login itself has to be in the log.
    if (l.find("[KVWebService] Login ") != std::string::npos &&
        l.find("<16 bytes>") != std::string::npos) {
      logged = true;
    }
  }
  EXPECT_TRUE(logged);
  Script::rule refused;
  refused.how = Script::answer::refused;
  // After this rule the same login that returned 1 above returns 0.
  ws.script().On("Login", refused);
  EXPECT_EQ(ws.GetLogin()->Login(L"room@example.test", password, L"", 1, L""), 0);
}

// A file-storage receiver: where its reports ran, and a latch that keeps one report inside.
class storage_progress : public KV_webservice::IQPAdvDownloadingProgress {
 public:
  void OnDownloadingProgress(const Jvt::CStringW& id, uint64_t total, uint64_t done) override {
    // Held for the whole report, including the wait on `release`. A test may therefore not lock
    // `mu` while a report is being held, or it would wait for itself.
    std::lock_guard<std::mutex> lock(mu);
    ids.emplace_back(Jvt::WideToUTF8(std::wstring_view(id.GetString())).GetString());
    reports.emplace_back(total, done);
    if (std::this_thread::get_id() == ui) ++on_ui;
    // The size is at least 1 here because the report has just been added, so the default hold_at
    // of 0 holds none.
    if (reports.size() == hold_at) {
      // Tells the test that a report is now inside the receiver, then blocks until the test lets
      // it go.
      inside.open();
      release.wait();
      // Set after the wait, as the report's last step. A test that sees it true after a stop call
      // knows that the call waited for the report to end.
      held_report_done = true;
    }
  }
  int IsProgressStalled(const Jvt::CStringW&) override { return 0; }
  // Guards ids, reports and on_ui, which the reporting thread writes while the test thread may
  // read them.
  std::mutex mu;
  std::vector<std::string> ids;
  std::vector<std::pair<uint64_t, uint64_t>> reports;
  int on_ui = 0;
  // Number of the report to hold, counted from 1; 0 holds none. It is set before the reports start
  // because the reporting thread reads it.
  size_t hold_at = 0;
  bool held_report_done = false;
  // `inside` is opened by the held report and waited for by the test; `release` goes the other
  // way.
  tqn::test::latch inside, release;
  // The initializer runs on the thread that constructs the object, which is the test's thread, so
  // on_ui counts reports made on that thread.
  std::thread::id ui = std::this_thread::get_id();
};

TEST_F(Runner, FileStorageProgressComesFromAModuleThreadInOrder) {
  WebService ws;
  storage_progress p;
  const std::vector<std::pair<uint64_t, uint64_t>> script{{0, 0}, {1000, 10}, {1000, 500}, {1000, 1000}};
  // A missing receiver and, on the next line, an empty request id are both refused with 0. The
  // exact comparison with `script` later would also fail if either had sent reports.
  EXPECT_EQ(ws.ReportProgressFromModuleThread(L"req-1", nullptr, script), 0);
  EXPECT_EQ(ws.ReportProgressFromModuleThread(L"", &p, script), 0);
  ASSERT_EQ(ws.ReportProgressFromModuleThread(L"req-1", &p, script), 1);
  // Polls instead of pumping because the reports do not come through the loop. The predicate locks
  // since the other thread may be adding a report at that moment.
  ASSERT_TRUE(tqn::test::wait_until([&] {
    std::lock_guard<std::mutex> lock(p.mu);
    return p.reports.size() == script.size();
  }));
  std::lock_guard<std::mutex> lock(p.mu);
  EXPECT_EQ(p.reports, script);
  EXPECT_EQ(p.ids, std::vector<std::string>(script.size(), "req-1"));
  // None of the reports ran on the test's thread.
  EXPECT_EQ(p.on_ui, 0);
}

// Taking the request (or a detach, or the network interface's stop) while a report is in
// flight waits for it; afterwards the receiver may be freed: no report follows (the sanitizers
// see a later call).
TEST_F(Runner, TakingOrDetachingStopsScriptedProgress) {
  // The three ways to stop the reports. Each gets its own round with a new service and receiver.
  enum { kTake, kDetach, kStopNetwork };
  for (const int how : {kTake, kDetach, kStopNetwork}) {
    SCOPED_TRACE(how);
    WebService ws;
    auto p = std::make_unique<storage_progress>();
    // Holding the second of 200 reports leaves 198 still to come, so a stop that did not work
    // would soon call the receiver again.
    p->hold_at = 2;
    std::vector<std::pair<uint64_t, uint64_t>> script;
    for (uint64_t i = 1; i <= 200; ++i) script.emplace_back(200, i);
    ASSERT_EQ(ws.ReportProgressFromModuleThread(L"req-2", p.get(), script), 1);
    // The stop may not start before a report is really inside the receiver; otherwise the round
    // would not test waiting for one in flight.
    ASSERT_TRUE(p->inside.wait());
    // Needs a thread of its own: the stop below blocks this one until the held report ends, so
    // opening the latch after the stop would deadlock.
    std::thread opener([&] { p->release.open(); });
    if (how == kDetach) {
      EXPECT_EQ(ws.Detach(0), 1);
    } else if (how == kStopNetwork) {
      EXPECT_EQ(ws.GetNetwork()->StopNetwork(), 1);
    } else {
      // The id here names the scripted progress and not a request run before, so there is no
      // object to return and the result is null.
      EXPECT_EQ(ws.TakeRequest(L"req-2", 1), nullptr);
    }
    opener.join();
    // The report in flight had ended before the stop returned.
    EXPECT_TRUE(p->held_report_done);
    // Freed while the service is still alive, so a late report would hit freed memory in this
    // round and not go unnoticed.
    p.reset();
  }
}

}  // namespace

namespace {

// The event report: logged with its kind, count and each alert's name and value type; sent
// with a fresh request id unless the script refuses it.
TEST(EventReport, LoggedAndScripted) {
  outside::websvc::WebService ws;
  KV_webservice::EventReport report;
  report.userId = L"user-1";
  KV_webservice::EventReportAlert a;
  a.name = 4;
  a.intValue = 7;
  // push_back stores a copy, so `a` can be changed and pushed again without altering the first
  // alert.
  report.alerts.push_back(a);
  a.name = 20;
  a.valueType = 2;
  report.alerts.push_back(a);
  Jvt::CStringW id;
  EXPECT_EQ(ws.GetPresence()->ReportEvent(report, &id), 1);
  EXPECT_FALSE(id.IsEmpty());
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  ws.script().On("ReportEvent", refused);
  EXPECT_EQ(ws.GetPresence()->ReportEvent(report, &id), 0);
  // The id still held the value from the accepted call, so a refusal clears it and does not leave
  // the old one standing.
  EXPECT_TRUE(id.IsEmpty());
  auto calls = ws.script().Calls();
  // The refused call is logged as well, which makes two entries for one report sent.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "ReportEvent");
  // Reads as kind 3, two alerts, then name:type for each: 4:1 and 20:2. The test sets neither the
  // 3 nor the first alert's type 1, so a change to those defaults shows up here. The value 7 is
  // not logged.
  EXPECT_EQ(calls[0].args, "3|2|4:1|20:2");
}

}  // namespace

namespace {

// Records each certificate answer in three vectors of equal length. `ids` is inherited; codes and
// pems stand at the same index.
class cert_signed_sink : public websvc_test::download_result_sink {
 public:
  int SinkCertSigned(const Jvt::CStringW& requestId, int32_t result, const void* record) override {
    ids.push_back(Jvt::WideToUTF8(requestId.view()).str());
    codes.push_back(result);
    pems.push_back(record != nullptr ? static_cast<const Jvt::CStringA*>(record)->str() : "<none>");
    return 0;
  }
  std::vector<std::string> pems;
  std::vector<int> codes;
};

// The messenger's request records reach the rule of their type code, with their second value,
// and complete through the caller's completion.
template <typename R>
class owned_record final : public R {
 public:
  explicit owned_record(std::vector<std::string>* done) : done_(done) {}
  void Complete() override {
    // `this->` is needed because requestType comes from a base that depends on the template
    // parameter. It is read before the delete, while the object still exists.
    done_->push_back(std::to_string(this->requestType));
    delete this;
  }

 private:
  std::vector<std::string>* done_;
};

TEST_F(Runner, MessengerRecordsAreDispatchedByTheirTypeCodes) {
  // One messenger record: the type code its constructor has to set, the expected value of its
  // `option` field, and a factory that builds it with a list to report to.
  struct row {
    int type;
    int second;
    std::function<BaseRequest*(std::vector<std::string>*)> make;
  };
  const std::vector<row> rows = {
      {1003, 0, [](auto* d) { return new owned_record<KV_webservice::XMS_QueryMessages>(d); }},
      {1100, 0, [](auto* d) { return new owned_record<KV_webservice::XMS_FetchVCards>(d); }},
      {1101, 0, [](auto* d) { return new owned_record<KV_webservice::XMS_FetchAvailableAlert>(d); }},
      {2, 1, [](auto* d) { return new owned_record<KV_webservice::FetchUserProfileRequest>(d); }},
      {2000, 0, [](auto* d) { return new owned_record<KV_webservice::GetGIFFromGiphyByStrRequest>(d); }},
      {2002, 0, [](auto* d) { return new owned_record<KV_webservice::GetGiphyInfoByGiphyIDRequest>(d); }},
  };
  WebService ws;
  std::vector<std::string> seen, done, want;
  for (const row& r : rows) {
    Script::rule rule;
    rule.delivery = Script::when::next_pump;
    // Notes the type the rule was registered for next to the type the request carries, so a
    // request sent to the wrong rule gives two different numbers. The type is captured by value
    // because the function outlives this loop.
    rule.fill = [&seen, type = r.type](BaseRequest& req) {
      seen.push_back(std::to_string(type) + ":" + std::to_string(req.requestType) + "/" + std::to_string(req.option));
    };
    ws.script().OnRequestType(r.type, rule);
  }
  for (const row& r : rows) {
    // Passes a new object straight in: once accepted it belongs to the runner and later deletes
    // itself in Complete.
    ASSERT_NE(0, ws.GetRequestRunner()->RunRequest(r.make(&done), 1)) << r.type;
    // The profile request, type 2 with second value 1, gives "2:2/1"; the history query gives
    // "1003:1003/0".
    want.push_back(std::to_string(r.type) + ":" + std::to_string(r.type) + "/" + std::to_string(r.second));
  }
  Pump();
  EXPECT_EQ(want, seen);
  ASSERT_EQ(rows.size(), done.size());
  // The completions are compared in row order, so this checks their order as well as that each
  // record completed through its own Complete.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(std::to_string(rows[i].type), done[i]);
}

}  // namespace

// Device certificate signing: refused by default; with a signer the answer repeats the caller's
// request id on the result sinks, the request itself logged by its length only.
TEST_F(Runner, SigningDeviceCertificatesAnswersOnThePlaceOfTheSinks) {
  outside::websvc::WebService ws;
  cert_signed_sink sink;
  ws.RegisterSink(&sink);
  // No rule has been set yet, and the call is refused without any answer on the sink.
  EXPECT_EQ(ws.SignDeviceCert("-----BEGIN CERTIFICATE REQUEST-----", L"req-0"), 0);
  Script::rule later;
  later.delivery = Script::when::next_pump;
  ws.script().On("SignDeviceCert", later);
  EXPECT_EQ(ws.SignDeviceCert("-----BEGIN CERTIFICATE REQUEST-----", L"req-1"), 0);  // no signer
  // Test signer: more than 10 characters give "signed:" and the first five of them; anything
  // shorter gives an empty string, which the service reports as a failure.
  ws.SetCertSigner([](const std::string& req) { return req.size() > 10 ? std::string("signed:") + req.substr(0, 5) : std::string(); });
  // An empty request is refused at once even though a signer is set, and its id does not appear on
  // the sink.
  EXPECT_EQ(ws.SignDeviceCert("", L"req-2"), 0);
  EXPECT_EQ(ws.SignDeviceCert("-----BEGIN CERTIFICATE REQUEST-----", L"req-3"), 1);
  // Five characters are too few for the signer. The call is still accepted with 1, and the failure
  // follows on the sink as code 1 with an empty certificate.
  EXPECT_EQ(ws.SignDeviceCert("short", L"req-4"), 1);
  Pump();
  EXPECT_EQ(sink.ids, (std::vector<std::string>{"req-3", "req-4"}));
  EXPECT_EQ(sink.codes, (std::vector<int>{0, 1}));
  EXPECT_EQ(sink.pems, (std::vector<std::string>{"signed:-----", ""}));
  for (const auto& c : ws.script().Calls()) EXPECT_EQ(c.args.find("BEGIN"), std::string::npos) << c.args;
  // The sink is declared after the service and so destroyed before it; unregistering keeps the
  // service from holding a pointer to it in between.
  ws.UnregisterSink(&sink);
}

namespace {

// Writes each add-contact answer as "id:code:jid", so that one vector comparison checks order,
// ids, codes and records together.
class add_contact_sink : public websvc_test::download_result_sink {
 public:
  int SinkAddBuddyByEmail(const Jvt::CStringW& requestId, int32_t result, const void* record) override {
    answers.push_back(Jvt::WideToUTF8(requestId.view()).str() + ":" + std::to_string(result) + ":" +
                      (record != nullptr ? Jvt::WideToUTF8(static_cast<const Jvt::CStringW*>(record)->view()).str()
                                         : std::string("<none>")));
    return 0;
  }
  std::vector<std::string> answers;
};

// The messenger's two contact requests: the search by one of two keys and the add-by-e-mail,
// whose answer names the JID found for the address on the sinks with the request's id.
TEST_F(Runner, ContactRequestsAnswerWithTheirIdsAndTheFoundJid) {
  WebService ws;
  add_contact_sink sink;
  ws.RegisterSink(&sink);
  ws.script().ClearCalls();
  // refusedId starts with text in it, so that the check after the refusal can tell a cleared id
  // from an untouched one.
  Jvt::CStringW quiet, found, missing, refusedId = L"stale";
  EXPECT_EQ(ws.GetMain()->AddContactByEmail(L"q@mail.test", &quiet), 1);  // no delivery scripted
  Script::rule answer;
  answer.delivery = Script::when::next_pump;
  answer.text = "bee@orva.test";
  ws.script().On("AddContactByEmail", answer);
  EXPECT_EQ(ws.GetMain()->AddContactByEmail(L"b@mail.test", &found), 1);
  // Next answer: code 1404 and no text. Its delivery stays next_pump, so a code can travel with an
  // ordinary delivery and does not need a failing rule.
  answer.code = 1404;
  answer.text.clear();
  ws.script().On("AddContactByEmail", answer);
  EXPECT_EQ(ws.GetMain()->AddContactByEmail(L"nobody@mail.test", &missing), 1);
  Script::rule refused;
  refused.how = Script::answer::refused;
  ws.script().On("AddContactByEmail", refused);
  EXPECT_EQ(ws.GetMain()->AddContactByEmail(L"r@mail.test", &refusedId), 0);
  EXPECT_TRUE(refusedId.IsEmpty());
  // One Pump delivers both scripted answers, in call order. The first call, made before there was
  // a rule, and the refused one add nothing to the sink.
  Pump();
  ASSERT_FALSE(found.IsEmpty());
  ASSERT_FALSE(missing.IsEmpty());
  EXPECT_NE(quiet, found);
  EXPECT_EQ(sink.answers, (std::vector<std::string>{Jvt::WideToUTF8(found.view()).str() + ":0:bee@orva.test",
                                                    Jvt::WideToUTF8(missing.view()).str() + ":1404:"}));

  Jvt::CStringW first, second;
  EXPECT_EQ(ws.GetMain()->SearchContacts(L"ann", L"", &first), 1);
  EXPECT_EQ(ws.GetMain()->SearchContacts(L"", L"ann@mail.test", &second), 1);
  EXPECT_FALSE(first.IsEmpty());
  EXPECT_NE(first, second);
  std::vector<std::string> logged;
  for (const auto& c : ws.script().Calls()) logged.push_back(c.op + " " + c.args);
  // The refused call is in the log too, so logging does not depend on acceptance. The two search
  // keys are joined by a bar, with the unused side left empty.
  EXPECT_EQ(logged, (std::vector<std::string>{"AddContactByEmail q@mail.test", "AddContactByEmail b@mail.test",
                                              "AddContactByEmail nobody@mail.test", "AddContactByEmail r@mail.test",
                                              "SearchContacts ann|", "SearchContacts |ann@mail.test"}));
  ws.UnregisterSink(&sink);
}

}  // namespace

namespace {

// Turns the answers of six file callbacks into lines of the form "what:id:code:detail", so that a
// test can check their order across callbacks in one vector.
class file_answer_sink : public websvc_test::download_result_sink {
 public:
  static std::string Id(const Jvt::CStringW& id) { return Jvt::WideToUTF8(id.view()).str(); }
  // Only for callbacks whose record is a FileActionAnswer, namely share, unshare and rename. The
  // list, attachment and search callbacks get other types and cast for themselves.
  static std::string FileOf(const void* a) {
    return a != nullptr ? Id(static_cast<const KV_webservice::FileActionAnswer*>(a)->fileId) : "<none>";
  }
  int SinkShareFile(const Jvt::CStringW& id, int32_t result, const void* a) override {
    return Add("share", id, result, FileOf(a));
  }
  int SinkUnshareFile(const Jvt::CStringW& id, int32_t result, const void* a) override {
    return Add("unshare", id, result, FileOf(a));
  }
  int SinkRenameFile(const Jvt::CStringW& id, int32_t result, const void* a, intptr_t) override {
    return Add("rename", id, result, FileOf(a));
  }
  int SinkListFileInfo(const Jvt::CStringW& id, int32_t result, const void* a) override {
    const auto* list = static_cast<const KV_webservice::FileListAnswer*>(a);
    return Add("list", id, result, list != nullptr ? std::to_string(list->entries.size()) : "<none>");
  }
  int SinkListFileAttachInfo(const Jvt::CStringW& id, int32_t result, const void* a) override {
    const auto* info = static_cast<const KV_webservice::FileAttachInfoAnswer*>(a);
    return Add("attach", id, result, info != nullptr ? Id(info->fileId) : "<none>");
  }
  int SinkSearchFileContent(const Jvt::CStringW& id, int32_t result, const void* a) override {
    const auto* found = static_cast<const KV_webservice::FileContentSearchAnswer*>(a);
    // Joins the reported total and the number of results actually present, which may differ: "7,1"
    // is a total of 7 with one result filled in.
    return Add("search", id, result,
               found != nullptr ? std::to_string(found->totalCount) + "," + std::to_string(found->results.size()) : "<none>");
  }
  int Add(const char* what, const Jvt::CStringW& id, int32_t result, const std::string& detail) {
    answers.push_back(std::string(what) + ":" + Id(id) + ":" + std::to_string(result) + ":" + detail);
    return 0;
  }
  std::vector<std::string> answers;
};

}  // namespace

// The file interface: each creation logs its record in field order and hands out a handle; a
// send holds a request under a fresh id that the rule of its name answers on the result sinks,
// and the handle is the caller's to free whether sent or not.
TEST_F(Runner, FileRequestsLogTheirRecordsAndAnswerOnTheSinksByName) {
  WebService ws;
  file_answer_sink sink;
  ws.RegisterSink(&sink);
  KV_webservice::IOrvaFileWebAPI* files = ws.GetFileWebAPI();
  ASSERT_NE(files, nullptr);
  ws.script().ClearCalls();

  // The account value has 11 characters and is expected in the log only as "<11 bytes>".
  KV_webservice::ShareFileParam_s share{L"acct-secret", L"me@h", {L"s1@h", L"s2@h"}, L"wf-1", 0, 2, 0};
  KV_webservice::ShareFileParam_s unshare = share;
  // The same creation call serves both directions; this field decides that the sent request is
  // named UnshareFile and answers on the unshare callback.
  unshare.unshare = 1;
  unshare.fileType = 0;
  KV_webservice::ListFileInfoParam_s list;
  list.kind = 2;
  list.myJid = L"me@h";
  list.account = L"acct-secret";
  list.sessionId = L"s1@h";
  list.targetId = L"s1@h";
  list.count = 30;
  list.fromTime = 1700000000000;
  list.list = {L"png", L"gif"};
  list.lowerTime = 1530460800000;

  Script::rule answered;
  answered.delivery = Script::when::next_pump;
  // One fill serves six operations, so it sets each kind of answer and every callback reads just
  // its own part. The null list entry is enough because the sink only counts entries.
  answered.fill = [](BaseRequest& r) {
    auto& call = static_cast<outside::websvc::FileCall&>(r);
    call.action.fileId = L"answered";
    call.attachInfo.fileId = L"answered";
    call.list.entries[L"wf-9"] = nullptr;
  };
  Script::rule failed;
  failed.how = Script::answer::fail;
  failed.code = 4300;
  for (const char* op : {"ShareFile", "UnshareFile", "RenameFile", "ListFileInfo", "ListFileAttachInfo", "FileStorage"}) {
    ws.script().On(op, answered);
  }
  // Fails without a fill, so its list stays empty: the sink line for it ends in ":4300:0".
  ws.script().On("ListFileByID", failed);

  struct made {
    KV_webservice::FileWebRequest* handle;
    std::string create;
  };
  // A braced list is evaluated from left to right, so the creations are logged in table order and
  // the log can be compared by index.
  const std::vector<made> made_all = {
      {files->CreateShareFileRequest(share), "CreateShareFileRequest <11 bytes>|me@h|s1@h,s2@h|wf-1|0|2|0"},
      {files->CreateShareFileRequest(unshare), "CreateShareFileRequest <11 bytes>|me@h|s1@h,s2@h|wf-1|1|0|0"},
      {files->CreateRenameFileRequest({L"me@h", L"wf-1", L"new.png"}), "CreateRenameFileRequest me@h|wf-1|new.png"},
      {files->CreateListFileInfoRequest(list),
       "CreateListFileInfoRequest 2|me@h|<11 bytes>|s1@h|s1@h|30,1700000000000|png,gif|1530460800000"},
      {files->CreateListFileByIDRequest(L"wf-2"), "CreateListFileByIDRequest wf-2"},
      {files->CreateListFileAttachInfoRequest(L"wf-3"), "CreateListFileAttachInfoRequest wf-3"},
      {files->CreateFileStorageRequest({L"wf-4", 5, L""}), "CreateFileStorageRequest wf-4|5|"},
  };
  EXPECT_EQ(ws.OpenFileRequests(), made_all.size());
  std::vector<std::string> ids;
  for (const made& m : made_all) {
    ASSERT_NE(m.handle, nullptr) << m.create;
    Jvt::CStringW id;
    EXPECT_EQ(files->SendFileRequest(m.handle, &id), 1) << m.create;
    EXPECT_FALSE(id.IsEmpty());
    ids.push_back(file_answer_sink::Id(id));
    // Freeing the handle before the loop runs shows that the pending request does not depend on
    // it.
    files->FreeFileRequest(m.handle);  // the sent request lives on in the module
  }
  EXPECT_EQ(ws.OpenFileRequests(), 0u);
  std::vector<std::string> logged;
  for (const auto& c : ws.script().Calls()) logged.push_back(c.op + " " + c.args);
  // One line for each creation and one for each send: 7 + 7 = 14. The creations fill places 0 to
  // 6, the sends 7 to 13.
  ASSERT_EQ(logged.size(), 2 * made_all.size());
  for (size_t i = 0; i < made_all.size(); ++i) EXPECT_EQ(logged[i], made_all[i].create);
  EXPECT_EQ(logged[made_all.size()], "SendFileRequest ShareFile <11 bytes>|me@h|s1@h,s2@h|wf-1|0|2|0");
  // rfind with position 0 tests for a prefix. Only the name matters here, as the record form was
  // checked at creation.
  EXPECT_EQ(logged[made_all.size() + 1].rfind("SendFileRequest UnshareFile ", 0), 0u) << logged[made_all.size() + 1];
  for (const auto& line : logged) EXPECT_EQ(line.find("acct-secret"), std::string::npos) << line;

  EXPECT_TRUE(sink.answers.empty());  // not before the loop runs
  // Delivers the seven sent requests. The search by file id answers through the same list callback
  // as the listing, which is why "list" occurs twice below.
  Pump(4);
  // The file-storage request has no sink; the rest answer under their ids, in order.
  EXPECT_EQ(sink.answers, (std::vector<std::string>{
                              "share:" + ids[0] + ":0:answered", "unshare:" + ids[1] + ":0:answered",
                              "rename:" + ids[2] + ":0:answered", "list:" + ids[3] + ":0:1",
                              "list:" + ids[4] + ":4300:0", "attach:" + ids[5] + ":0:answered"}));
  EXPECT_EQ(ws.PendingCount(), 0u);

  // Refused creations give no handle; a refused send no id, the handle still freed by the caller.
  Script::rule refused;
  refused.how = Script::answer::refused;
  ws.script().On("CreateRenameFileRequest", refused);
  EXPECT_EQ(files->CreateRenameFileRequest({L"me@h", L"wf-1", L"x"}), nullptr);
  ws.script().On("ListFileAttachInfo", refused);
  KV_webservice::FileWebRequest* h = files->CreateListFileAttachInfoRequest(L"wf-3");
  Jvt::CStringW none;
  EXPECT_EQ(files->SendFileRequest(h, &none), 0);
  EXPECT_TRUE(none.IsEmpty());
  // A refused send leaves the handle open and owned by the caller; without this call the open
  // count below would be 1.
  files->FreeFileRequest(h);
  EXPECT_EQ(files->SendFileRequest(nullptr, &none), 0);
  EXPECT_EQ(ws.OpenFileRequests(), 0u);
  ws.SetFileWebAPIPresent(false);
  EXPECT_EQ(ws.GetFileWebAPI(), nullptr);
  ws.UnregisterSink(&sink);
}

// A file-content search: its creation logs the record's fields in order, the rule's `fill` sees
// the record in the call and sets the answer, which reaches SinkSearchFileContent under the
// search's id; a search taken back with flag 1 answers nothing.
TEST_F(Runner, FileContentSearchLogsItsRecordAndAnswersItsSinkUnlessTakenBack) {
  WebService ws;
  file_answer_sink sink;
  ws.RegisterSink(&sink);
  KV_webservice::IOrvaFileWebAPI* files = ws.GetFileWebAPI();
  ASSERT_NE(files, nullptr);
  ws.script().ClearCalls();
  KV_webservice::FileContentSearchRequest_s record;
  record.scope = 2;
  record.extraText = L"x";
  record.sessionId = L"me@h";
  record.pageSize = 20;
  record.pageNum = 3;
  record.keyword = L"plan";
  record.option = 1;
  record.extensions = {L"jpg", L"png"};
  record.fromTime = 1530460800000;
  record.toTime = 1700000000000;
  record.sendBy = L"me@h";
  std::vector<KV_webservice::FileContentSearchRequest_s> seen;
  Script::rule answered;
  answered.delivery = Script::when::next_pump;
  // Copies the record out of the call, because the request is gone by the time the test looks at
  // it.
  answered.fill = [&seen](BaseRequest& r) {
    auto& call = static_cast<outside::websvc::FileCall&>(r);
    seen.push_back(call.searched);
    call.contentSearch.totalCount = 7;
    call.contentSearch.results[L"wf-1"] = std::make_shared<KV_webservice::SearchedWebFile>();
  };
  ws.script().On("SearchFileContent", answered);

  Jvt::CStringW kept, dropped;
  // Sends the same search twice, one to keep and one to take back, so the two differ in nothing
  // but their ids.
  for (Jvt::CStringW* id : {&kept, &dropped}) {
    KV_webservice::FileWebRequest* h = files->CreateFileContentSearchRequest(record);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(files->SendFileRequest(h, id), 1);
    files->FreeFileRequest(h);
  }
  EXPECT_EQ(ws.OpenFileRequests(), 0u);
  // The two empty places after the 2 are fields the test leaves unset, so a field added, dropped
  // or moved in the form shows here.
  const std::string form = "2|||x|me@h|20|3|plan|1|jpg,png|1530460800000|1700000000000|me@h";
  const auto calls = ws.script().Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].op + " " + calls[0].args, "CreateFileContentSearchRequest " + form);
  EXPECT_EQ(calls[1].op + " " + calls[1].args, "SendFileRequest SearchFileContent " + form);
  // Comes before the pump, while the search is still pending. The single entry in `seen` shows
  // that its fill did not run either.
  EXPECT_EQ(ws.GetRequestRunner()->TakeRequest(dropped, 1), nullptr);
  Pump(4);
  EXPECT_EQ(sink.answers, (std::vector<std::string>{"search:" + file_answer_sink::Id(kept) + ":0:7,1"}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].sessionId, L"me@h");
  EXPECT_EQ(seen[0].extensions, (std::vector<Jvt::CStringW>{L"jpg", L"png"}));
  EXPECT_EQ(seen[0].toTime, 1700000000000);
  EXPECT_EQ(ws.PendingCount(), 0u);

  // A refused creation gives no handle.
  Script::rule refused;
  refused.how = Script::answer::refused;
  ws.script().On("CreateFileContentSearchRequest", refused);
  EXPECT_EQ(files->CreateFileContentSearchRequest(record), nullptr);
  ws.UnregisterSink(&sink);
}

// Builds the rule that turns a call down, used where a test needs nothing else from it.
Script::rule RefusedRule() {
  Script::rule rule;
  rule.how = Script::answer::refused;
  return rule;
}

// The file storage: each request is logged with its record's fields in order (key material by
// its length), kept as its record and answered by the rule of its name; a rule delivered at the
// next pump or a failing one reaches the messenger's sink with its code on the UI loop, and
// nothing reaches a sink once none is set or the client detached.
TEST_F(Runner, FileStorageRequestsAreLoggedKeptAndAnsweredByTheirRules) {
  WebService ws;
  websvc_test::file_service_recorder sink;
  // Reassigned for each service in the loop below. The table's functions capture it by reference,
  // so they call whichever storage it points to at that moment.
  KV_webservice::IOrvaFileStorage* storage = ws.GetMain()->GetFileStorage();
  ASSERT_EQ(storage, &ws.file_storage());
  ws.file_storage().SetSink(&sink);
  KV_webservice::FileUploadRecord upload;
  upload.filePath = L"/files/a.png";
  upload.requesterJid = L"me@x";
  upload.uploadFileType = 2;
  // Four characters, which the expected log shows as "key=<4 bytes>" in place of the text.
  upload.fileKey = "k123";
  KV_webservice::FileDownloadRecord download;
  download.fileId = L"F1";
  download.targetPath = L"/files/F1";
  download.requesterJid = L"me@x";
  // With option4 below this gives "options=0,1,0,1", which would reveal two options logged in the
  // wrong order.
  download.option2 = 1;
  download.option4 = 1;
  KV_webservice::AttachmentDownloadRecord attachment;
  attachment.requesterJid = L"me@x";
  attachment.targetPath = L"/files/p.jpg";
  attachment.fileId = L"F2";
  attachment.extension = L"jpg";
  KV_webservice::PublicLinkRecord link{L"me@x", L"s@conf", L"F3", 1700000000000};
  using call_fn = std::function<int32_t(Jvt::CStringW&)>;
  Jvt::CStringW error;
  // One row per operation: its rule name, the call, the log arguments expected, and the line the
  // sink should write. The calls differ in signature, so each is wrapped to take just the id.
  const struct {
    const char* op;
    call_fn call;
    const char* args;
    const char* delivered;  // the sink's line for "fs-1" with code 7
  } cases[] = {
      {"UploadFile", [&](Jvt::CStringW& id) { return storage->UploadFile(upload, id, error); },
       "path=/files/a.png requester=me@x session= message= offset=0 pictureOrAudio=0 type=2 attachments=0 "
       "encrypted=0 key=<4 bytes> keyInfo=<0 bytes> progress=0",
       "upload fs-1 7 W9"},
      {"UploadNewVersion", [&](Jvt::CStringW& id) { return storage->UploadNewVersion(upload, id, error); },
       "path=/files/a.png requester=me@x session= message= offset=0 pictureOrAudio=0 type=2 attachments=0 "
       "encrypted=0 key=<4 bytes> keyInfo=<0 bytes> progress=0",
       "update fs-1 7 W9"},
      {"DownloadFile", [&](Jvt::CStringW& id) { return storage->DownloadFile(download, id, error); },
       "file=F1 path=/files/F1 requester=me@x progress=0 options=0,1,0,1 checkPolicy=1 key=<0 bytes> "
       "keyInfo=<0 bytes> offset=0",
       "download fs-1 7 preview=1 /files/F1"},
      {"DownloadAttachment", [&](Jvt::CStringW& id) { return storage->DownloadAttachment(attachment, id, error); },
       "requester=me@x reserved= path=/files/p.jpg file=F2 values=1,1 extension=jpg", "attachment fs-1 7 /files/p.jpg"},
      {"GetPublicDownloadLink", [&](Jvt::CStringW& id) { return storage->GetPublicDownloadLink(link, id, error); },
       "requester=me@x session=s@conf file=F3 expiry=1700000000000", "link fs-1 7 W9"},
      {"DeleteWebFile",
       [&](Jvt::CStringW& id) { return storage->DeleteWebFile(L"me@x", L"F4", id, Jvt::CStringW()); },
       "owner=me@x file=F4", "delete fs-1 7 F4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    // A new service for each row, so that the id is "fs-1" again and the call log holds this row's
    // call alone.
    WebService fresh;
    websvc_test::file_service_recorder out;
    // Points the table's call at this service; without it the call would go to the previous one.
    storage = fresh.GetFileStorage();
    fresh.file_storage().SetSink(&out);
    const std::string op = std::string("FileStorage.") + c.op;
    // Default: sent with an id, nothing delivered.
    Jvt::CStringW id;
    ASSERT_EQ(c.call(id), 1);
    EXPECT_EQ(id, Jvt::CStringW(L"fs-1"));
    Pump();
    EXPECT_TRUE(out.lines.empty());
    ASSERT_EQ(fresh.script().Calls().size(), 1u);
    EXPECT_EQ(fresh.script().Calls()[0].op, op);
    EXPECT_EQ(fresh.script().Calls()[0].args, c.args);
    // Refused: 0, no id.
    fresh.script().On(op, RefusedRule());
    Jvt::CStringW none;
    EXPECT_EQ(c.call(none), 0);
    EXPECT_TRUE(none.IsEmpty());
    // A failing request completes with its code at the next pump, on the UI loop.
    WebService third;
    websvc_test::file_service_recorder failed;
    storage = third.GetFileStorage();
    // The results go to the messenger's sink of the main interface.
    ASSERT_EQ(third.GetMain()->RegisterMessengerSink(&failed), 1);
    Script::rule fail;
    fail.how = Script::answer::fail;
    fail.code = 7;
    // Appears as the file id in the upload, update and link lines. The download, attachment and
    // delete lines show a value from the request instead.
    fail.text = "W9";
    third.script().On(op, fail);
    Jvt::CStringW failedId;
    // Accepted with 1 although it is going to fail; the code 7 is seen only at the sink.
    ASSERT_EQ(c.call(failedId), 1);
    EXPECT_TRUE(failed.lines.empty());
    Pump();
    EXPECT_EQ(failed.lines, std::vector<std::string>{c.delivered});
    EXPECT_EQ(failed.off_ui, 0);
    // Without a sink the completion goes nowhere: the sink taken away, or the client detached.
    third.GetMain()->RegisterMessengerSink(nullptr);
    ASSERT_EQ(c.call(failedId), 1);
    Pump();
    EXPECT_EQ(failed.lines.size(), 1u);
    // The sink is set again so that the silence after the detach comes from the detach and not
    // from the null above.
    third.GetMain()->RegisterMessengerSink(&failed);
    ASSERT_EQ(third.GetMain()->Detach(0), 1);
    // Calls are still accepted after a detach; the unchanged line count shows that their
    // completions reach no one.
    ASSERT_EQ(c.call(failedId), 1);
    Pump();
    EXPECT_EQ(failed.lines.size(), 1u);
  }
  // The outer service took no calls, since the table's functions were pointed at the services
  // inside the loop. Kept records belong to one service.
  EXPECT_EQ(ws.file_storage().downloads.size(), 0u);
  // The records are kept as given; the interface goes when a test takes it away.
  WebService kept;
  Jvt::CStringW id;
  kept.GetFileStorage()->DownloadFile(download, id, error);
  kept.GetFileStorage()->UploadFile(upload, id, error);
  ASSERT_EQ(kept.file_storage().downloads.size(), 1u);
  EXPECT_EQ(kept.file_storage().downloads[0].option4, 1);
  ASSERT_EQ(kept.file_storage().uploads.size(), 1u);
  EXPECT_EQ(kept.file_storage().uploads[0].fileKey, Jvt::CStringA("k123"));
  // The id was not handed out by this service, yet the cancel returns 1: its answer comes from the
  // script, as the refusing rule below shows.
  EXPECT_EQ(kept.GetFileStorage()->CancelFileRequest(L"fs-9", 1), 1);
  kept.script().On("FileStorage.CancelFileRequest", RefusedRule());
  EXPECT_EQ(kept.GetFileStorage()->CancelFileRequest(L"fs-9", 1), 0);
  // From here on the main interface gives null for the storage, so a caller has to test the
  // pointer before using it.
  kept.SetFileStoragePresent(false);
  EXPECT_EQ(kept.GetMain()->GetFileStorage(), nullptr);
}
