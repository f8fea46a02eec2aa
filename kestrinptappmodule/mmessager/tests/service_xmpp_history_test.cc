// A session's server history over the XMPP connection: the history-sync helper's request as the
// query handed to the scripted client, no query while the connection is down, and each answer
// (through the wrapper's answer slots, as the client delivers it) as the helper's result with
// the messages replayed into the client as history; unreadable answers fail the request once.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"

namespace ns_orva_messager {
namespace xmpp_history_test {
namespace {

using M = MessengerMember;
using Jvt::CStringW;

constexpr const wchar_t* kPeer = L"ann@svc.invalid";
constexpr int64_t kEnd = 1700000005000;

class ServiceXmppHistoryTest : public testing::ServiceLayerFixture {
 protected:
  void SetUp() override {
    ServiceLayerFixture::SetUp();
    messenger().realHistoryRequests = true;
    me().client->connectionState = 1;
    me().client->calls.clear();
  }
  COrvaMessageHistorySyncHelper* Helper() {
    auto* util = messenger().member_as<COrvaMSGDataSyncUtil>(M::DataSyncUtil);
    return util != nullptr ? util->GetHistorySyncHelper() : nullptr;
  }
  // A request of the session up to kEnd, sent through the helper; its id.
  CStringW Ask(int32_t maxCount = 50) {
    HistoryRequestItem_s item;
    item.sessionId = kPeer;
    item.end = kEnd;
    item.maxCount = maxCount;
    CStringW id;
    EXPECT_TRUE(Helper()->RequestFor(item, id));
    return id;
  }
  // The answer as the client delivers it: slot 16, then (for a good answer) slot 17.
  void Answer(const CStringW& id, int32_t error, const std::string& xml) {
    COrvaMMXmppWrapper* w = me().wrapper();
    w->OnFetchHistoryMessage(id, error, tqn_xmpp::NText(xml.c_str()));
    if (error == 0) w->OnLastHistoryMessageReceived(id);
  }
  std::vector<std::string> Calls(const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& c : me().client->calls)
      if (c.rfind(name + " ", 0) == 0) out.push_back(c.substr(name.size() + 1));
    return out;
  }
};

std::string Message(const std::string& id, int64_t t) {
  return "<message id=\"" + id + "\" from=\"ann@svc.invalid/r\" type=\"chat\"><body>" + id +
         "</body><qmext xmlns=\"orva:ext\" t=\"" + std::to_string(t) + "\"/></message>";
}

TEST_F(ServiceXmppHistoryTest, RequestIsSentAsTheServersHistoryQueryWithEscapedValues) {
  struct Case {
    const char* name;
    std::wstring session;
    int64_t end;
    int32_t max;
    std::string query;
  };
  const std::vector<Case> cases = {
      {"page", kPeer, kEnd, 30,
       "<query xmlns=\"orva:history\" with=\"ann@svc.invalid\" before=\"1700000005000\" max=\"30\"/>"},
      {"no time, no count", L"a\"&<b@svc.invalid", 0, 0,
       "<query xmlns=\"orva:history\" with=\"a&quot;&amp;&lt;b@svc.invalid\"/>"},
      {"count above the client's bound", kPeer, 5, 20000,
       "<query xmlns=\"orva:history\" with=\"ann@svc.invalid\" before=\"5\" max=\"9999\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    me().client->calls.clear();
    HistoryRequest_s request;
    HistoryRequestItem_s item;
    item.sessionId = CStringW(c.session.c_str());
    item.end = c.end;
    item.maxCount = c.max;
    request.items.push_back(item);
    CStringW id;
    EXPECT_EQ(0, static_cast<IOrvaMSGDataSyncSink&>(messenger()).SendHistoryRequest(request, id));
    EXPECT_FALSE(id.IsEmpty());
    EXPECT_EQ(std::vector<std::string>{c.query}, Calls("FetchHistory"));
  }
  // Through the helper the request waits under the client's id.
  const CStringW id = Ask();
  EXPECT_EQ(1u, Helper()->PendingRequests().count(id));
}

TEST_F(ServiceXmppHistoryTest, NothingIsSentWithoutConnectionOrForAnUnknownKind) {
  IOrvaMSGDataSyncSink& sink = messenger();
  HistoryRequest_s request;
  request.items.emplace_back();
  request.items.back().sessionId = kPeer;
  CStringW id;
  me().client->connectionState = 0;
  EXPECT_EQ(10, sink.SendHistoryRequest(request, id));
  HistoryRequestItem_s item = request.items.back();
  EXPECT_FALSE(Helper()->RequestFor(item, id));
  EXPECT_TRUE(Helper()->PendingRequests().empty());
  // Only reads (0) and deletions (1) go out.
  me().client->connectionState = 1;
  request.kind = 2;
  EXPECT_EQ(1, sink.SendHistoryRequest(request, id));
  EXPECT_TRUE(id.IsEmpty());
  EXPECT_TRUE(Calls("FetchHistory").empty());
}

// A deletion (kind 1) goes out as the server's history deletion: one message by its id, else the
// conversation up to the end time; its answer reads nothing.
TEST_F(ServiceXmppHistoryTest, ADeletionIsSentAsTheServersHistoryDeletion) {
  struct Case {
    const char* name;
    int64_t end;
    std::wstring messageId;
    std::string query;
  } cases[] = {
      {"up to a time", kEnd, L"",
       "<delete xmlns=\"orva:history\" with=\"ann@svc.invalid\" before=\"1700000005000\"/>"},
      {"all of it", 0, L"", "<delete xmlns=\"orva:history\" with=\"ann@svc.invalid\"/>"},
      {"one message", kEnd, L"m-1\"<", "<delete xmlns=\"orva:history\" with=\"ann@svc.invalid\" id=\"m-1&quot;&lt;\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    me().client->calls.clear();
    HistoryRequestItem_s item;
    item.sessionId = kPeer;
    item.end = c.end;
    item.text = CStringW(c.messageId.c_str());
    CStringW id;
    ASSERT_TRUE(Helper()->RequestToDeleteMessage(item, id));
    EXPECT_FALSE(id.IsEmpty());
    EXPECT_EQ(std::vector<std::string>{c.query}, Calls("FetchHistory"));
    EXPECT_TRUE(Helper()->PendingRequests().empty());
    // Its answer carries no messages: nothing is read or replayed.
    me().client->calls.clear();
    me().wrapper()->OnFetchHistoryMessage(id, 0, tqn_xmpp::NText());
    EXPECT_TRUE(Helper()->PendingRequests().empty());
    EXPECT_TRUE(Calls("ProcessXmppStanza").empty());
  }
}

TEST_F(ServiceXmppHistoryTest, EachAnswerFinishesItsRequestOnceAndGoodOnesAreReplayed) {
  const std::string good = "<history xmlns=\"orva:history\" complete=\"true\">" + Message("m1", 1700000001000) +
                           Message("m2", 1700000002000) + "</history>";
  std::string deep = "<history xmlns=\"orva:history\">";
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  struct Case {
    const char* name;
    int32_t error;
    std::string xml;
    int32_t confirmError, confirmCount;
    size_t replayed;
  };
  const std::vector<Case> cases = {
      {"two messages", 0, good, 0, 2, 2},
      {"refused by the server", 1, "", 1, 0, 0},
      {"empty: nothing older on the server", 0, "<history xmlns=\"orva:history\" complete=\"true\"/>", 0, 0, 0},
      {"not well-formed", 0, "<history xmlns=\"orva:history\"><message>", 1, 0, 0},
      {"empty text", 0, "", 1, 0, 0},
      {"another element", 0, "<query xmlns=\"orva:history\"/>", 1, 0, 0},
      {"another namespace", 0, "<history xmlns=\"evil\">" + Message("m1", 5) + "</history>", 1, 0, 0},
      {"nested without end", 0, deep, 1, 0, 0},
      {"two roots", 0, "<history xmlns=\"orva:history\"/><history xmlns=\"orva:history\"/>", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Helper()->Reset();
    me().ui.historyConfirms.clear();
    const CStringW id = Ask();
    me().client->calls.clear();
    Answer(id, c.error, c.xml);
    ASSERT_EQ(1u, me().ui.historyConfirms.size());
    EXPECT_EQ(id, me().ui.historyConfirms[0].requestId);
    EXPECT_EQ(c.confirmError, me().ui.historyConfirms[0].xmppError);
    EXPECT_EQ(c.confirmCount, me().ui.historyConfirms[0].count);
    EXPECT_EQ(kPeer, me().ui.historyConfirms[0].sessionId);
    const std::vector<std::string> decorated = Calls("DecorateHistory");
    EXPECT_EQ(c.replayed, decorated.size());
    EXPECT_EQ(c.replayed, Calls("PassValue").size());
    const HistoryRequest_s& request = Helper()->PendingRequests().at(id);
    EXPECT_EQ(1, request.handled);
    EXPECT_EQ(c.confirmError != 0 ? 0u : 1u, request.results.size());
  }
}

TEST_F(ServiceXmppHistoryTest, GoodAnswerRecordsTheRangeAndReplaysOldestFirst) {
  const CStringW id = Ask(2);
  me().client->calls.clear();
  Answer(id, 0,
         "<history xmlns=\"orva:history\" complete=\"false\">" + Message("m1", 1700000001000) +
             Message("m2", 1700000002000) + "</history>");
  const HistoryRequest_s& request = Helper()->PendingRequests().at(id);
  ASSERT_EQ(1u, request.results.size());
  EXPECT_EQ(kPeer, request.results[0].sessionId);
  EXPECT_EQ(2, request.results[0].count);
  EXPECT_EQ(1700000001000, request.results[0].begin);
  EXPECT_EQ(1700000002000, request.results[0].end);
  // The session's synced range now runs from the oldest message to the request's end; a full
  // page (2 of 2) leaves older history to fetch, from that oldest message on.
  const SessionHistoryBlock* blocks = Helper()->FindSession(kPeer);
  ASSERT_NE(nullptr, blocks);
  ASSERT_EQ(1u, blocks->Blocks().size());
  EXPECT_EQ(1700000001000, blocks->Blocks()[0].begin);
  EXPECT_EQ(kEnd, blocks->Blocks()[0].end);
  int64_t next = 0;
  EXPECT_TRUE(Helper()->GetHistoryEndTime(kPeer, next));
  EXPECT_EQ(1700000001000, next);
  // Each message goes back to the client as a history element of its own, the last marked; the
  // request id is one no message-service request has.
  const std::vector<std::string> decorated = Calls("DecorateHistory");
  ASSERT_EQ(2u, decorated.size());
  EXPECT_NE(std::string::npos, decorated[0].find("<body>m1</body>"));
  EXPECT_NE(std::string::npos, decorated[0].find("|false|0|2|0"));
  EXPECT_NE(std::string::npos, decorated[1].find("<body>m2</body>"));
  EXPECT_NE(std::string::npos, decorated[1].find("|true|0|2|0"));
}

TEST_F(ServiceXmppHistoryTest, AnswersNobodyAskedForAreNotRead) {
  Answer(CStringW(L"never-asked"), 0, "<history xmlns=\"orva:history\">" + Message("m1", 5) + "</history>");
  EXPECT_TRUE(Calls("DecorateHistory").empty());
  EXPECT_TRUE(me().ui.historyConfirms.empty());
  // Without the history-sync utility nothing happens at all.
  const CStringW id = Ask();
  messenger().member_as<COrvaMSGDataSyncUtil>(M::DataSyncUtil)->SetHistorySyncHelper(nullptr);
  Answer(id, 0, "<history xmlns=\"orva:history\">" + Message("m1", 5) + "</history>");
  EXPECT_TRUE(Calls("DecorateHistory").empty());
  EXPECT_TRUE(me().ui.historyConfirms.empty());
}

// The link drops while pages are in flight: each is answered to the user interface as failed
// (error 10), the one the server began answering with what it had sent, the one it never
// answered with its request, and nothing stays waiting for an answer the lost link cannot bring.
TEST_F(ServiceXmppHistoryTest, PagesInFlightWhenTheLinkDropsAreAnsweredAsFailed) {
  const CStringW begun = Ask();
  me().wrapper()->OnFetchHistoryMessage(begun, 0, tqn_xmpp::NText(
      ("<history xmlns=\"orva:history\">" + Message("m1", 1700000001000) + "</history>").c_str()));
  const CStringW unanswered = Ask(20);
  ASSERT_NE(begun, unanswered);
  const size_t before = me().ui.historyConfirms.size();

  messenger().OnConnectReturn(8, Jvt::Time(), Jvt::CStringA());

  std::vector<CStringW> failed;
  for (size_t i = before; i < me().ui.historyConfirms.size(); ++i) {
    EXPECT_EQ(10, me().ui.historyConfirms[i].xmppError);
    EXPECT_EQ(kPeer, me().ui.historyConfirms[i].sessionId);
    failed.push_back(me().ui.historyConfirms[i].requestId);
  }
  std::sort(failed.begin(), failed.end());
  std::vector<CStringW> asked = {begun, unanswered};
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, failed);
  EXPECT_TRUE(Helper()->PendingRequests().empty());
}

}  // namespace
}  // namespace xmpp_history_test
}  // namespace ns_orva_messager
