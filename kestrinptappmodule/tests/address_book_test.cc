// The phone address book: registration, verification and unregistration, the forwards, the
// result codes and the batched matching on the fake clock, over the host's address-book store
// (in the test's private data folder) and the web-service stand-in's script.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestrinptappmodule/calendar/OrvaAddressBookHelper.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/phone_requests.h"
#include "outside/websvc/webservice.h"
#include "platform/clock/clock.h"

namespace {

using Numbers = std::vector<Jvt::CStringW>;

// The host's store, with refusals and a fixed number on request; match results are recorded.
class StoreDouble final : public Jvt::IOrvaAddressBookBuddyData {
 public:
  Jvt::IOrvaAddressBookBuddyData* real = Jvt::GetOrvaAddressBookBuddyData();
  bool refuseSet = false, refuseGet = false, refuseOptionA = false;
  Jvt::CStringW fixedNumber;  // answered by ReadPhoneNumber when set
  std::vector<std::pair<int, size_t>> results;  // (result, entries) of SaveMatchResult

  bool ReadPhoneNumber(Jvt::CStringW* out) override {
    if (fixedNumber.IsEmpty()) return real->ReadPhoneNumber(out);
    *out = fixedNumber;
    return true;
  }
  bool ReadCountryCode(Jvt::CStringW* out) override { return real->ReadCountryCode(out); }
  void OptionB(int v) override { real->OptionB(v); }
  bool OptionA(int v) override { return !refuseOptionA && real->OptionA(v); }
  bool SaveRegistration(const wchar_t* n, const wchar_t* d) override {
    return real->SaveRegistration(n, d);
  }
  bool SetNumbersToMatch(const Numbers& n) override { return !refuseSet && real->SetNumbersToMatch(n); }
  bool GetNumbersToMatch(Numbers* out, int max) override {
    return !refuseGet && real->GetNumbersToMatch(out, max);
  }
  bool SaveMatchResult(int result, const std::vector<Jvt::ABMatchEntry>& m) override {
    results.emplace_back(result, m.size());
    return real->SaveMatchResult(result, m);
  }
  void ActionC() override { real->ActionC(); }
  void OptionD(int v) override { real->OptionD(v); }
  bool GetMatchedEntries(std::vector<Jvt::ABMatchEntry>* out) override {
    return real->GetMatchedEntries(out);
  }
  bool ReadText(Jvt::CStringW* out) override { return real->ReadText(out); }
  bool SaveCountryCode(const wchar_t* code) override { return real->SaveCountryCode(code); }
};

StoreDouble* g_store = nullptr;
bool g_noStore = false;
Jvt::IOrvaAddressBookBuddyData* TestStore() { return g_noStore ? nullptr : g_store; }

class AppDouble final : public IABContactsApplication {
 public:
  int signedIn = 1;
  int32_t answer = 42;
  std::vector<std::string> calls;
  int IsOrvaWebServiceLogin() override { return signedIn; }
  int32_t CallABContact(int32_t type, const Numbers& numbers, const Jvt::CStringW& name,
                        int32_t value) override {
    calls.push_back("CallABContact " + std::to_string(type) + " " +
                    std::to_string(numbers.size()) + " " + std::to_string(name.GetLength()) +
                    " " + std::to_string(value));
    return answer;
  }
  int32_t InviteABContacts(const Numbers& numbers, int32_t value) override {
    calls.push_back("InviteABContacts " + std::to_string(numbers.size()) + " " +
                    std::to_string(value));
    return answer;
  }
  void ClearBindPhoneNumber() override { calls.push_back("ClearBindPhoneNumber"); }
};

// What the module was handed, captured as each request completes.
struct Sent {
  std::vector<std::vector<Jvt::CStringW>> registers;  // number, country, device
  std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> unregisters;
  std::vector<std::vector<Jvt::CStringW>> verifies;  // number, device, code
  std::vector<Numbers> matches;
  std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> matchContext;  // bound number, country
};

class ABContactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outside::jvt::testing::drop_thread_loop();
    loop_ = std::make_unique<Jvt::MessageLoop>();
    ws_ = std::make_unique<outside::websvc::WebService>();
    g_store = &store_;
    g_noStore = false;
    ASSERT_NE(store_.real, nullptr);
    store_.real->SaveRegistration(L"", L"");
    store_.real->SaveCountryCode(L"");
    store_.real->SetNumbersToMatch({});
    for (int type = 120; type <= 123; ++type) Capture(type);
    helper_.SetWebService(ws_.get());
    helper_.SetApplication(&app_);
  }
  void TearDown() override {
    helper_.SetWebService(nullptr);
    ws_.reset();
    loop_.reset();
    outside::jvt::testing::drop_thread_loop();
    g_store = nullptr;
  }

  void Capture(int type) {
    outside::websvc::Script::rule r;
    r.delivery = outside::websvc::Script::when::next_pump;
    r.fill = [this](KV_webservice::BaseRequest& req) {
      if (auto* q = dynamic_cast<KV_webservice::RegisterPhoneNumberRequest*>(&req)) {
        sent_.registers.push_back({q->phoneNumber, q->countryCode, q->deviceId});
      } else if (auto* u = dynamic_cast<KV_webservice::UnRegisterPhoneNumberRequest*>(&req)) {
        sent_.unregisters.emplace_back(u->phoneNumber, u->deviceId);
      } else if (auto* v = dynamic_cast<KV_webservice::VerifyPhoneNumberRequest*>(&req)) {
        sent_.verifies.push_back({v->phoneNumber, v->deviceId, v->code});
      } else if (auto* m = dynamic_cast<KV_webservice::MatchPhoneNumbersRequest*>(&req)) {
        sent_.matches.push_back(m->numbers);
        sent_.matchContext.emplace_back(m->boundNumber, m->countryCode);
      }
    };
    ws_->script().OnRequestType(type, r);
  }
  void Refuse(int type) {
    outside::websvc::Script::rule r;
    r.how = outside::websvc::Script::answer::refused;
    ws_->script().OnRequestType(type, r);
  }
  // Delivers what the module took and answers what was captured since the last call.
  Sent Take() {
    loop_->RunPendingWork();
    Sent out = std::move(sent_);
    sent_ = Sent();
    return out;
  }
  static Numbers MakeNumbers(int count) {
    Numbers out;
    for (int i = 0; i < count; ++i) {
      wchar_t text[32];
      swprintf(text, 32, L"+1 555 %04d", i);
      out.emplace_back(text);
    }
    return out;
  }

  plat::clock::fake_clock clock_;
  StoreDouble store_;
  AppDouble app_;
  std::unique_ptr<Jvt::MessageLoop> loop_;
  std::unique_ptr<outside::websvc::WebService> ws_;
  COrvaABContactsHelper helper_{&TestStore};
  Sent sent_;
};

TEST_F(ABContactsTest, StartsUnboundAndIdle) {
  COrvaABContactsHelper fresh(&TestStore);
  EXPECT_EQ(fresh.IsMatching(), 0);
  EXPECT_EQ(fresh.IsMatchIdle(), 1);
  EXPECT_EQ(fresh.GetMatchFlag(), 0);
  EXPECT_EQ(fresh.LastMatchTime().ToInternalValue(), 0);
  EXPECT_TRUE(fresh.GetBindPhoneNumber().IsEmpty());
  EXPECT_EQ(fresh.RegisterPhoneNumber(L"5550100", L"1", L"dev"), kABNotAvailable);  // no module
  EXPECT_EQ(fresh.CallABContact(1, {L"5550100"}, L"Ann", 0), kABNoApplication);
  EXPECT_EQ(fresh.InviteABContacts({L"5550100"}, 0), kABNoApplication);
  fresh.OnIdle();
  EXPECT_TRUE(ws_->script().Calls().empty());
}

TEST_F(ABContactsTest, RegisterThenVerifyBindsTheVerifiedNumber) {
  helper_.SetBindPhoneInfor(L"5550100", L"1", 1);
  ASSERT_EQ(helper_.RegisterPhoneNumber(L"7700900123", L"44", L"dev-1"), kABDone);
  EXPECT_EQ(app_.calls, std::vector<std::string>{"ClearBindPhoneNumber"});
  Sent sent = Take();
  ASSERT_EQ(sent.registers.size(), 1u);
  EXPECT_EQ(sent.registers[0], (std::vector<Jvt::CStringW>{L"7700900123", L"44", L"dev-1"}));

  // The service wants the SMS code first: nothing is bound yet.
  int32_t done = 0;
  helper_.WSResponseRegisterPhoneNumber(L"r1", 0, 1, L"44", L"7700900123", &done);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(helper_.GetBindPhoneNumber(), L"5550100");

  std::vector<std::string> lines;
  std::mutex mu;
  outside::jvt::testing::set_log_capture([&](int, const char* line) {
    std::lock_guard<std::mutex> g(mu);
    lines.emplace_back(line);
  });
  ASSERT_EQ(helper_.VerifyPhoneNumber(L"7700900124", L"dev-2", L"834201"), kABDone);
  outside::jvt::testing::set_log_capture(nullptr);
  bool logged = false;
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("834201"), std::string::npos) << l;  // the SMS code never reaches the log
    logged |= l.find("[COrvaABContactsHelper::VerifyPhoneNumber]") != std::string::npos &&
              l.find("Code length:6") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  sent = Take();
  ASSERT_EQ(sent.verifies.size(), 1u);
  EXPECT_EQ(sent.verifies[0], (std::vector<Jvt::CStringW>{L"7700900124", L"dev-2", L"834201"}));

  helper_.WSResponseVerifyPhoneNumber(L"v1", 1104, &done);
  EXPECT_EQ(done, 0);
  helper_.WSResponseVerifyPhoneNumber(L"v1", 0, &done);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(helper_.GetBindPhoneNumber(), L"7700900124");
  EXPECT_EQ(helper_.BoundCountryCode(), L"44");  // the country of the last registration
  Jvt::CStringW stored;
  store_.real->ReadPhoneNumber(&stored);
  EXPECT_EQ(stored, L"7700900124");
}

TEST_F(ABContactsTest, RegistrationWithoutSmsBindsAtOnce) {
  ASSERT_EQ(helper_.RegisterPhoneNumber(L"2025550143", L"1", L"dev-9"), kABDone);
  EXPECT_TRUE(app_.calls.empty());  // nothing was bound, so nothing to clear
  int32_t done = 0;
  helper_.WSResponseRegisterPhoneNumber(L"r1", 0, 0, L"1", L"2025550143", &done);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(helper_.GetBindPhoneNumber(), L"2025550143");
  EXPECT_EQ(helper_.BoundCountryCode(), L"1");
  // A failed answer binds nothing.
  done = 0;
  helper_.WSResponseRegisterPhoneNumber(L"r2", 1102, 0, L"44", L"7700900123", &done);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(helper_.GetBindPhoneNumber(), L"2025550143");
  // Sign-out hands the bound number back to the store's.
  helper_.SetBindPhoneInfor(L"", L"", 0);
  EXPECT_EQ(helper_.GetBindPhoneNumber(), L"2025550143");
  Refuse(120);
  EXPECT_EQ(helper_.RegisterPhoneNumber(L"2025550144", L"1", L"dev-9"), kABNotEmitted);
}

TEST_F(ABContactsTest, UnregisterEmptiesTheBoundNumberWhateverTheStoreSays) {
  store_.fixedNumber = L"5550100";
  EXPECT_EQ(helper_.GetBindPhoneNumber(), L"5550100");
  ASSERT_EQ(helper_.UnRegisterPhoneNumber(L"5550100", L"dev-1"), kABDone);
  EXPECT_EQ(app_.calls, std::vector<std::string>{"ClearBindPhoneNumber"});
  EXPECT_TRUE(helper_.GetBindPhoneNumber().IsEmpty());
  Sent sent = Take();
  ASSERT_EQ(sent.unregisters.size(), 1u);
  EXPECT_EQ(sent.unregisters[0].first, L"5550100");
  helper_.WSResponseUnRegisterPhoneNumber(L"u1", 0);
  EXPECT_TRUE(helper_.GetBindPhoneNumber().IsEmpty());

  Refuse(121);
  EXPECT_EQ(helper_.UnRegisterPhoneNumber(L"5550100", L"dev-1"), kABNotEmitted);
  g_noStore = true;
  EXPECT_EQ(helper_.UnRegisterPhoneNumber(L"5550100", L"dev-1"), kABNotAvailable);
  helper_.SetWebService(nullptr);
  EXPECT_EQ(helper_.UnRegisterPhoneNumber(L"5550100", L"dev-1"), kABNotAvailable);
  EXPECT_EQ(helper_.VerifyPhoneNumber(L"5550100", L"dev-1", L"1"), kABNotAvailable);
}

TEST_F(ABContactsTest, CountryCodeFallsBackToTheSavedAccount) {
  Jvt::IOrvaAccountManager* accounts = Jvt::GetOrvaAccountManager();
  ASSERT_NE(accounts, nullptr);
  Jvt::UserAccountRecord account;
  account.loginType = 101;
  account.email = L"room7@example.test";
  account.coRegion = L"44";
  ASSERT_TRUE(accounts->SaveAccount(account, 1));
  EXPECT_EQ(helper_.GetCountryCode(), L"44");
  ASSERT_TRUE(store_.real->SaveCountryCode(L"49"));
  EXPECT_EQ(helper_.GetCountryCode(), L"49");
  g_noStore = true;
  EXPECT_TRUE(helper_.GetCountryCode().IsEmpty());
  Jvt::CStringW text = L"kept";
  helper_.GetABText(&text);
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(ABContactsTest, ResultCodesAndForwards) {
  EXPECT_EQ(helper_.MatchPhoneNumbers({}, 3), kABDone);
  EXPECT_TRUE(ws_->script().Calls().empty());  // an empty list sends nothing
  EXPECT_EQ(helper_.IsMatching(), 0);
  EXPECT_EQ(helper_.MatchPhoneNumbers({L"", L""}, 3), kABDone);  // the store keeps no empty text
  EXPECT_TRUE(ws_->script().Calls().empty());
  EXPECT_EQ(helper_.IsMatching(), 0);

  store_.refuseSet = true;
  EXPECT_EQ(helper_.MatchPhoneNumbers(MakeNumbers(3), 3), kABStoreRefused);
  store_.refuseSet = false;
  store_.refuseGet = true;
  EXPECT_EQ(helper_.MatchPhoneNumbers(MakeNumbers(3), 3), kABStoreRefused);
  store_.refuseGet = false;
  EXPECT_TRUE(ws_->script().Calls().empty());
  Refuse(123);
  EXPECT_EQ(helper_.MatchPhoneNumbers(MakeNumbers(3), 3), kABNotEmitted);
  EXPECT_EQ(helper_.GetMatchFlag(), 0);
  EXPECT_EQ(helper_.IsMatchIdle(), 1);

  EXPECT_EQ(helper_.SetABOptionA(1), kABDone);
  store_.refuseOptionA = true;
  EXPECT_EQ(helper_.SetABOptionA(1), kABStoreRefused);
  EXPECT_EQ(helper_.SetABOptionB(1), 1);

  EXPECT_EQ(helper_.CallABContact(2, {L"1", L"2"}, L"Ann", 7), 42);
  EXPECT_EQ(helper_.InviteABContacts({L"1"}, 5), 42);
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"CallABContact 2 2 3 7", "InviteABContacts 1 5"}));

  g_noStore = true;
  EXPECT_EQ(helper_.MatchPhoneNumbers(MakeNumbers(3), 3), kABNotAvailable);
  EXPECT_EQ(helper_.SetABOptionA(1), kABNotAvailable);
  EXPECT_EQ(helper_.SetABOptionB(1), 1);
  helper_.RunABActionC();
  helper_.SetABOptionD(1);
  g_noStore = false;
  helper_.SetApplication(nullptr);
  EXPECT_EQ(helper_.CallABContact(2, {L"1"}, L"Ann", 7), kABNoApplication);
  EXPECT_EQ(helper_.InviteABContacts({L"1"}, 5), kABNoApplication);
  helper_.SetWebService(nullptr);
  EXPECT_EQ(helper_.MatchPhoneNumbers(MakeNumbers(3), 3), kABNotAvailable);
  EXPECT_EQ(helper_.RegisterPhoneNumber(L"1", L"1", L"d"), kABNotAvailable);
}

TEST_F(ABContactsTest, BatchesGoOutOneAtATimeFiveSecondsApart) {
  helper_.SetBindPhoneInfor(L"2025550143", L"1", 1);
  ASSERT_TRUE(store_.real->SaveCountryCode(L"1"));
  const Numbers all = MakeNumbers(1200);
  ASSERT_EQ(helper_.MatchPhoneNumbers(all, 9), kABDone);
  EXPECT_EQ(helper_.IsMatching(), 1);
  EXPECT_EQ(helper_.IsMatchIdle(), 0);
  EXPECT_EQ(helper_.GetMatchFlag(), 9);
  Sent sent = Take();
  ASSERT_EQ(sent.matches.size(), 1u);
  EXPECT_EQ(sent.matches[0], Numbers(all.begin(), all.begin() + 500));
  EXPECT_EQ(sent.matchContext[0].first, L"2025550143");
  EXPECT_EQ(sent.matchContext[0].second, L"1");

  // Outstanding: no batch however long the answer takes.
  clock_.advance_ms(30000);
  helper_.OnIdle();
  EXPECT_TRUE(Take().matches.empty());
  helper_.WSResponseMatchPhoneNumbers(L"m1", {{L"+1 555 0001", L"a@x", L"A"}}, 0);
  EXPECT_EQ(helper_.IsMatchIdle(), 1);
  EXPECT_EQ(helper_.GetMatchFlag(), 0);
  ASSERT_EQ(store_.results.size(), 1u);
  EXPECT_EQ(store_.results[0], (std::pair<int, size_t>{0, 1u}));
  std::vector<Jvt::ABMatchEntry> matched;
  ASSERT_TRUE(store_.real->GetMatchedEntries(&matched));
  ASSERT_EQ(matched.size(), 1u);
  EXPECT_EQ(matched[0].jid, L"a@x");

  // The answer came long after the send: the next batch goes at the first idle tick.
  helper_.OnIdle();
  sent = Take();
  ASSERT_EQ(sent.matches.size(), 1u);
  EXPECT_EQ(sent.matches[0], Numbers(all.begin() + 500, all.begin() + 1000));
  EXPECT_EQ(helper_.IsMatchIdle(), 0);
  clock_.advance_ms(1000);
  helper_.OnIdle();  // still outstanding
  EXPECT_TRUE(Take().matches.empty());
  helper_.WSResponseMatchPhoneNumbers(L"m2", {}, 1102);
  EXPECT_EQ(store_.results.back(), (std::pair<int, size_t>{1102, 0u}));

  // Answered one second after the send: 4.9 s after the send is too early, 5 s is not.
  clock_.advance_ms(3900);
  helper_.OnIdle();
  EXPECT_TRUE(Take().matches.empty());
  clock_.advance_ms(100);
  helper_.OnIdle();
  sent = Take();
  ASSERT_EQ(sent.matches.size(), 1u);
  EXPECT_EQ(sent.matches[0], Numbers(all.begin() + 1000, all.end()));
  helper_.WSResponseMatchPhoneNumbers(L"m3", {}, 0);

  // Nothing left: the next due tick ends matching and sends nothing.
  clock_.advance_ms(5000);
  helper_.OnIdle();
  EXPECT_TRUE(Take().matches.empty());
  EXPECT_EQ(helper_.IsMatching(), 0);
  clock_.advance_ms(5000);
  helper_.OnIdle();
  EXPECT_TRUE(Take().matches.empty());
  EXPECT_EQ(store_.results.size(), 3u);
}

TEST_F(ABContactsTest, ClockSetBackSendsAtOnce) {
  ASSERT_EQ(helper_.MatchPhoneNumbers(MakeNumbers(700), 1), kABDone);
  Take();
  helper_.WSResponseMatchPhoneNumbers(L"m1", {}, 0);
  clock_.advance_ms(1000);
  helper_.OnIdle();
  EXPECT_TRUE(Take().matches.empty());
  clock_.set_real_time_us(plat::clock::real_time_us() - 3600LL * 1000000);
  helper_.OnIdle();
  Sent sent = Take();
  ASSERT_EQ(sent.matches.size(), 1u);
  EXPECT_EQ(sent.matches[0].size(), 200u);
}

TEST_F(ABContactsTest, RefusedBatchIsRetriedAfterFiveSeconds) {
  const Numbers all = MakeNumbers(600);
  Refuse(123);
  ASSERT_EQ(helper_.MatchPhoneNumbers(all, 4), kABNotEmitted);
  EXPECT_EQ(helper_.IsMatching(), 1);  // the idle loop will try again
  EXPECT_EQ(helper_.IsMatchIdle(), 1);
  Capture(123);
  clock_.advance_ms(4900);
  helper_.OnIdle();
  EXPECT_TRUE(Take().matches.empty());
  // Not signed in through the web service: the due tick passes without a request.
  app_.signedIn = 0;
  clock_.advance_ms(100);
  helper_.OnIdle();
  EXPECT_TRUE(Take().matches.empty());
  app_.signedIn = 1;
  clock_.advance_ms(5000);
  helper_.OnIdle();
  Sent sent = Take();
  ASSERT_EQ(sent.matches.size(), 1u);
  EXPECT_EQ(sent.matches[0], Numbers(all.begin(), all.begin() + 500));  // the refused batch
  helper_.WSResponseMatchPhoneNumbers(L"m1", {}, 0);
  clock_.advance_ms(5000);
  helper_.OnIdle();
  sent = Take();
  ASSERT_EQ(sent.matches.size(), 1u);
  EXPECT_EQ(sent.matches[0], Numbers(all.begin() + 500, all.end()));
}

// The requests themselves: the answer reaches `done` once and the request frees itself; a
// refused one is freed by the emitter (the sanitizer run shows a leak or a second free).
TEST_F(ABContactsTest, PhoneRequestsHandTheirAnswerOn) {
  outside::websvc::Script::rule r;
  r.delivery = outside::websvc::Script::when::next_pump;
  r.fill = [](KV_webservice::BaseRequest& q) {
    if (auto* m = dynamic_cast<KV_webservice::MatchPhoneNumbersRequest*>(&q))
      m->matched.push_back({L"5550100", L"a@x", L"A"});
  };
  ws_->script().OnRequestType(KV_webservice::MatchPhoneNumbersRequest::kType, r);
  auto request = std::make_unique<KV_webservice::MatchPhoneNumbersRequest>();
  int answers = 0, code = -2;
  size_t matched = 0;
  request->done = [&](const KV_webservice::MatchPhoneNumbersRequest& m) {
    ++answers;
    code = m.resultCode;
    matched = m.matched.size();
  };
  Jvt::CStringW id;
  ASSERT_EQ(KV_webservice::EmitPhoneRequest(ws_.get(), std::move(request), &id), 1);
  EXPECT_FALSE(id.IsEmpty());
  EXPECT_EQ(answers, 0);  // never inside the emission
  loop_->RunPendingWork();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(matched, 1u);

  Refuse(KV_webservice::RegisterPhoneNumberRequest::kType);
  id = L"kept";
  EXPECT_EQ(KV_webservice::EmitPhoneRequest(
                ws_.get(), std::make_unique<KV_webservice::RegisterPhoneNumberRequest>(), &id),
            0);
  EXPECT_EQ(id, L"kept");
  EXPECT_EQ(KV_webservice::EmitPhoneRequest(
                nullptr, std::make_unique<KV_webservice::VerifyPhoneNumberRequest>(), &id),
            0);
}

}  // namespace
