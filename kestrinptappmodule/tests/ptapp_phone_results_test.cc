// The web service's answers about the room's own telephone number: what the address-book
// helper, the notification manager, the messenger and the user interface get, and that tokens
// stay out of the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/extra_stores.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

class PhoneMessenger final : public WrapperDoubleMessenger {
 public:
  void MatchPhoneNumbersResultToBuddies() override { calls.push_back("ClearABGroup"); }
  void WSResponseMatchPhoneNumbers(const std::vector<ns_orva_messager::BuddyInfo_s>& m) override {
    std::string s = "Matched";
    for (const auto& b : m) s += " " + W(b.phoneNumber) + "=" + W(b.jid);
    calls.push_back(s);
  }
  std::vector<std::string> calls;
};

class PhoneFactory : public RecordingFactory {
 public:
  ns_orva_messager::COrvaMessenger* CreateMessenger() override {
    messenger = new PhoneMessenger;
    return messenger;
  }
  PhoneMessenger* messenger = nullptr;
};

// Keeps what the user interface was handed while the call lasts.
class PhoneSink : public RecordingSink {
 public:
  void OnPhoneNumberResult(int kind, int result, const void* data) override {
    RecordingSink::OnPhoneNumberResult(kind, result, data);
    if (kind == 0 && data != nullptr) {
      const auto* r = static_cast<const PhoneRegisterResult*>(data);
      registered = std::to_string(r->needVerifySMS) + "|" + W(r->countryCode) + "|" +
                   W(r->phoneNumber);
    }
    if (kind == 3 && data != nullptr) {
      matched.clear();
      for (const auto& e : *static_cast<const std::vector<Jvt::ABMatchEntry>*>(data))
        matched.push_back(W(e.number) + "=" + W(e.jid));
    }
  }
  std::string registered;
  std::vector<std::string> matched;
};

class PhoneResultsTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    app_ = std::make_unique<TestApp>(&phone_factory_);
    app_->m_pKVPTAppSink = &sink_;
    if (Jvt::IOrvaAddressBookBuddyData* store = Jvt::GetOrvaAddressBookBuddyData())
      store->SaveRegistration(L"", L"");
  }
  void TearDown() override {
    app_.reset();
    if (Jvt::IOrvaAddressBookBuddyData* store = Jvt::GetOrvaAddressBookBuddyData())
      store->SaveRegistration(L"", L"");
    PTAppTest::TearDown();
  }
  size_t Logged(const std::string& op) const {
    const auto& log = phone_factory_.log;
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
      return l.size() >= op.size() && l.compare(l.size() - op.size(), op.size(), op) == 0;
    }));
  }

  PhoneFactory phone_factory_;
  PhoneSink sink_;
  std::unique_ptr<TestApp> app_;
};

TEST_F(PhoneResultsTest, RegistrationBindsTheNumberAndTellsEveryone) {
  ASSERT_NE(Jvt::GetOrvaAddressBookBuddyData(), nullptr);
  tqn::test::log_capture cap;
  app_->WSResponseRegisterPhoneNumber(L"r1", 0, 0, L"5550100", L"44", L"tok-SECRET-1", L"me@x");
  EXPECT_EQ(W(app_->m_abContactsHelper->GetBindPhoneNumber()), "5550100");
  EXPECT_EQ(Logged("::UpdatePhoneNumber"), 1u);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnPhoneNumberResult(0,0,p)"});
  EXPECT_EQ(sink_.registered, "0|44|5550100");
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::WSResponseRegisterPhoneNumber] JID:me@x Token:<12 chars>"),
            1u);
  EXPECT_EQ(tqn::test::memory_log().find("tok-SECRET-1"), std::string::npos);
}

TEST_F(PhoneResultsTest, UnboundAnswersOnlyReachTheUserInterface) {
  struct Case {
    int32_t result, needSMS;
  } cases[] = {{0, 1}, {1001, 0}};
  for (const Case& c : cases) {
    sink_.calls.clear();
    app_->WSResponseRegisterPhoneNumber(L"r", c.result, c.needSMS, L"5550100", L"44", L"", L"j");
    EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnPhoneNumberResult(0," +
                                                    std::to_string(c.result) + ",p)"});
    EXPECT_EQ(sink_.registered, std::to_string(c.needSMS) + "|44|5550100");
  }
  EXPECT_TRUE(app_->m_abContactsHelper->GetBindPhoneNumber().IsEmpty());
  EXPECT_EQ(Logged("::UpdatePhoneNumber"), 0u);
  // A failed verification: kind 2 and no data.
  sink_.calls.clear();
  app_->WSResponseVerifyPhoneNumber(L"v", 1001, L"", L"");
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnPhoneNumberResult(2,1001,null)"});
  EXPECT_EQ(Logged("::UpdatePhoneNumber"), 0u);
}

TEST_F(PhoneResultsTest, VerificationBindsWithTheTokenKeptOutOfTheLog) {
  app_->m_abContactsHelper->SetBindPhoneInfor(L"5550100", L"44", 1);
  tqn::test::log_capture cap;
  app_->WSResponseVerifyPhoneNumber(L"v", 0, L"", L"me@x");
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::WSResponseVerifyPhoneNumber] JID:me@x Token:EMPTY"), 1u);
  EXPECT_EQ(Logged("::UpdatePhoneNumber"), 1u);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnPhoneNumberResult(2,0,null)"});
}

TEST_F(PhoneResultsTest, MatchAfterTheNumberWasRemovedReachesNobody) {
  tqn::test::log_capture cap;
  app_->WSResponseMatchPhoneNumbers(L"m", 0, {{L"5550101", L"a@x", L"A"}});
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_TRUE(phone_factory_.messenger->calls.empty());
  EXPECT_EQ(cap.count("INFO", "Ignore the response, because of user have unregistried his phone "
                              "number."),
            1u);
}

TEST_F(PhoneResultsTest, MatchResultsForTheMessengerAndTheUserInterface) {
  app_->m_abContactsHelper->SetBindPhoneInfor(L"5550100", L"44", 1);
  const std::vector<Jvt::ABMatchEntry> answer{
      {L"5550101", L"a@x", L"A"}, {L"", L"dropped@x", L"D"}, {L"5550102", L"b@x", L"B"}};
  struct Case {
    int32_t result;
    std::vector<std::string> messenger;
  } cases[] = {
      {0, {"Matched 5550101=a@x 5550102=b@x"}},
      {1102, {"ClearABGroup"}},
      {1104, {"ClearABGroup"}},
      {1001, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    phone_factory_.messenger->calls.clear();
    sink_.calls.clear();
    sink_.matched.clear();
    app_->WSResponseMatchPhoneNumbers(L"m", c.result, answer);
    EXPECT_EQ(phone_factory_.messenger->calls, c.messenger);
    EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnPhoneNumberResult(3," +
                                                    std::to_string(c.result) + ",p)"});
    EXPECT_EQ(sink_.matched, (std::vector<std::string>{"5550101=a@x", "5550102=b@x"}));
  }
}

}  // namespace
}  // namespace ptapp_test
