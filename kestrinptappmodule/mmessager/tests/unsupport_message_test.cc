// The re-query of unsupported messages through a holding request channel, the history adaptor
// and a recording XMPP wrapper and user interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapperInterface.h"
#include "kestrinptappmodule/mmessager/UnsupportMessage/UnsupportMessageMgrImpl.h"
#include "kestrinptappmodule/mmessager/testing/MarkDoubles.h"
#include "kestrinptappmodule/mmessager/testing/RecordingXmppClient.h"
#include "platform/text/text.h"

namespace ns_unsupport_message {
namespace {

using Jvt::CStringA;
using Jvt::CStringW;
using ns_orva_messager::testing::HoldingRunner;

// Narrow text lets the test framework print readable values when a comparison fails.
std::string U(const CStringW& s) { return plat::text::wide_to_utf8(s.view()); }

class Wrapper : public ns_orva_messager::IOrvaMMXmppWrapper {
 public:
  int32_t ProcessXmppStanza(const CStringA& stanza) override {
    processed.push_back(std::string(stanza.view()));
    return 1;
  }
  tqn_xmpp::ITQNXmppClient* GetXmppClient() override { return &client; }
  ns_orva_messager::testing::RecordingXmppClient client;
  std::vector<std::string> processed;
};

class UI : public IUnsupportMessageUICallback {
 public:
  void OnUnsupportMessageSearched(int32_t result, const CStringW& req, const CStringW& session,
                                  const CStringW& message) override {
    // The brackets keep an empty session or message visible in the recorded line, as in "0 id
    // [a@h] []".
    calls.push_back(std::to_string(result) + " " + U(req) + " [" + U(session) + "] [" + U(message) + "]");
  }
  std::vector<std::string> calls;
};

// The time sits in the t attribute of qmext, and the values used match the time that the test
// searched for.
std::string Stanza(const std::string& id, int64_t t) {
  return "<message id=\"" + id + "\" type=\"chat\"><body>x</body><qmext t=\"" + std::to_string(t) + "\"/></message>";
}

class UnsupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mgr_.Init(&runner_, &wrapper_, &adaptor_));
    mgr_.SetUICallback(&ui_);
  }
  // Requests that a test leaves open are taken back here, while the runner and the wrapper still
  // exist.
  void TearDown() override { mgr_.Uninit(); }
  XMS_QueryUnSupportMessage* Pending(const CStringW& id) {
    // Looking up an id that is not pending would add an empty entry to the map and spoil later
    // checks for an empty one, so pass only ids that were just sent.
    return dynamic_cast<XMS_QueryUnSupportMessage*>(runner_.pending[id]);
  }

  HoldingRunner runner_;
  Wrapper wrapper_;
  ns_orva_messager::XMSHistoryMessageAdaptor adaptor_;
  UI ui_;
  UnsupportMessageMgrImpl mgr_;
};

TEST_F(UnsupportTest, OneQueryPerSessionAndTimeAfterASuccessfulSend) {
  CStringW id;
  EXPECT_FALSE(mgr_.SearchUnSupportMessage(L"", L"5", id));
  EXPECT_FALSE(mgr_.SearchUnSupportMessage(L"a@h", L"", id));
  // Empty arguments are refused before anything reaches the channel.
  EXPECT_TRUE(runner_.flags.empty());

  ASSERT_TRUE(mgr_.SearchUnSupportMessage(L"a@h", L"1700000000123", id));
  XMS_QueryUnSupportMessage* q = Pending(id);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->requestType, 1003);
  ASSERT_EQ(q->params.size(), 1u);
  EXPECT_EQ(q->params[0].kind, 2);
  EXPECT_EQ(U(q->params[0].sessionId), "a@h");
  // The time arrives as text and is sent as a number: L"1700000000123" becomes 1700000000123.
  EXPECT_EQ(q->params[0].value1, 1700000000123);
  EXPECT_EQ(q->params[0].value2, 0);
  EXPECT_EQ(q->queryFlags, 1);

  CStringW again;
  EXPECT_FALSE(mgr_.SearchUnSupportMessage(L"a@h", L"1700000000123", again));
  EXPECT_TRUE(mgr_.SearchUnSupportMessage(L"b@h", L"1700000000123", again));  // another session
  // Two sends for three searches: the repeated search for a@h was refused without a request.
  EXPECT_EQ(runner_.flags, (std::vector<int>{1, 1}));

  // A refused send records nothing: the same message may be asked again.
  runner_.accept = false;
  EXPECT_FALSE(mgr_.SearchUnSupportMessage(L"c@h", L"9", again));
  runner_.accept = true;
  EXPECT_TRUE(mgr_.SearchUnSupportMessage(L"c@h", L"9", again));
  // The three are a@h, b@h and the second attempt for c@h. The refused attempt left no entry, or
  // the retry would have been turned down as a repeat.
  EXPECT_EQ(mgr_.PendingRequests().size(), 3u);
}

TEST_F(UnsupportTest, ReturnedMessagesGoToTheClientAndTheEventsReachTheUserInterface) {
  CStringW id;
  ASSERT_TRUE(mgr_.SearchUnSupportMessage(L"a@h", L"10", id));
  ASSERT_TRUE(runner_.Finish<XMS_QueryUnSupportMessage>(id, [](XMS_QueryUnSupportMessage& r) {
    // The stanza in the middle is not closed and cannot be parsed. It is skipped by itself, so two
    // of the three are processed and m2 is not lost behind it.
    r.messages[L"a@h"] = {CStringA(Stanza("m1", 10)), CStringA("<not-closed"), CStringA(Stanza("m2", 10))};
  }));
  ASSERT_EQ(wrapper_.processed.size(), 2u);
  // The wrapper element carries type 4 and the request id. The adaptor's event brings the same
  // pair back, and that is how a later event is tied to this search, although the request is no
  // longer pending.
  EXPECT_EQ(wrapper_.processed[0], "<history xmlns=\"orva:history\" last=\"true\" value=\"0\" type=\"4\" id=\"" +
                                       U(id) + "\">" + Stanza("m1", 10) + "</history>");
  EXPECT_TRUE(mgr_.PendingRequests().empty());
  EXPECT_TRUE(ui_.calls.empty()) << "messages came back: the adaptor's events tell the user interface";

  // The adaptor's type-4 event after the receive path processed the message.
  ns_orva_messager::XMSAdaptorEvent_s e;
  e.key.kind = 4;
  e.key.requestId = CStringA(U(id).c_str());
  e.sessionId = L"a@h";
  e.returnedIds = {L"m1"};
  adaptor_.GetListenerMgr()->NotifyEvent(e);
  // With two returned ids there is no single message to name, so the message is left empty; with
  // one id, as before, it is m1.
  e.returnedIds = {L"m1", L"m2"};
  adaptor_.GetListenerMgr()->NotifyEvent(e);
  e.key.kind = 1;  // another type: not ours
  adaptor_.GetListenerMgr()->NotifyEvent(e);
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"0 " + U(id) + " [a@h] [m1]", "0 " + U(id) + " [a@h] []"}));
}

TEST_F(UnsupportTest, AnAnswerWithoutMessagesCallsBackDirectly) {
  struct Case {
    int params;
    int code;
    std::string session;
  };
  // The error code is passed on as it came, 9 included. The session is named only when the request
  // has exactly one parameter, so the case with two gives an empty one.
  for (const Case& c : {Case{1, 0, "a@h"}, Case{1, 9, "a@h"}, Case{2, 0, ""}}) {
    SCOPED_TRACE(c.params);
    ui_.calls.clear();
    CStringW id;
    // The sum gives 101, 110 and 102 for the three cases. Distinct times are needed because a
    // second search for the same session and time would be refused.
    ASSERT_TRUE(mgr_.SearchUnSupportMessage(L"a@h", CStringW(std::to_wstring(100 + c.code + c.params)), id));
    if (c.params == 2) Pending(id)->params.push_back(Pending(id)->params.front());
    ASSERT_TRUE(runner_.Finish<XMS_QueryUnSupportMessage>(id, [&](XMS_QueryUnSupportMessage& r) { r.errorCode = c.code; }));
    EXPECT_EQ(ui_.calls, std::vector<std::string>{std::to_string(c.code) + " " + U(id) + " [" + c.session + "] []"});
  }
  EXPECT_TRUE(wrapper_.processed.empty());
}

TEST_F(UnsupportTest, UninitCancelsPendingRequestsAndTheirCompletionsNeverRun) {
  CStringW a, b;
  ASSERT_TRUE(mgr_.SearchUnSupportMessage(L"a@h", L"1", a));
  ASSERT_TRUE(mgr_.SearchUnSupportMessage(L"a@h", L"2", b));
  mgr_.Uninit();
  // Both requests are taken back with flag 0, in the order in which they were sent.
  EXPECT_EQ(runner_.taken, (std::vector<std::pair<CStringW, int>>{{a, 0}, {b, 0}}));
  EXPECT_TRUE(runner_.pending.empty());  // deleted (ASan would see a completion on freed memory)
  EXPECT_TRUE(mgr_.PendingRequests().empty());
  CStringW c;
  EXPECT_FALSE(mgr_.SearchUnSupportMessage(L"a@h", L"3", c)) << "no channel after Uninit";

  // A new sign-in forgets what was searched.
  ASSERT_TRUE(mgr_.Init(&runner_, &wrapper_, &adaptor_));
  // Time 1 was searched for as request a before Uninit. If that record had survived, this search
  // would be refused as a repeat.
  EXPECT_TRUE(mgr_.SearchUnSupportMessage(L"a@h", L"1", c));
}

}  // namespace
}  // namespace ns_unsupport_message
