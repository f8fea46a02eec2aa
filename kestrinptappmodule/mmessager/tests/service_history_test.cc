// History over the messaging micro-service: the query requests (their fields, their handlers,
// their bookkeeping and their cancelling at sign-off), the history searches of the module's
// micro-service interface and their JSON answers, merged and replayed into the XMPP client, and
// every way a waiting page ends. The messenger runs over the real data model and database, the
// web-service stand-in completes the requests on the UI loop, the scripted XMPP client shows
// what was handed to it; answers are written by Python's json module.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMMessengerRequests.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/xms_requests.h"
#include "outside/xenlink/message_map.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace service_history {

using M = MessengerMember;
using outside::websvc::Script;

std::string U(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.GetString()); }
Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s).c_str()); }

// A message stanza of the session with its text as body (no "|": the client's call log splits
// on it).
std::string Stanza(const std::string& from, const std::string& text) {
  return "<message id='" + text + "' from='" + from + "'><body>" + text + "</body></message>";
}

// The output of a Python program given as its text.
std::string Python(const std::string& name, const std::string& program) {
  const std::string script = tqn::test::tmp_path(name);
  EXPECT_TRUE(tqn::test::write_file(script, program));
  return tqn::test::sh_out("/usr/bin/python3 " + script);
}

// A text as a Python string literal (the texts here hold no double quote or backslash).
std::string Py(const std::string& text) { return "\"" + text + "\""; }

// Python's json.dumps of a Python expression.
std::string PyJson(const std::string& expression) {
  return Python("answer.py", "import json, sys\nsys.stdout.write(json.dumps(" + expression + "))\n");
}

class ServiceHistoryTest : public testing::XMSQueryFixture {
 protected:
  // One message the XMPP client was asked to decorate: its stanza, is-last, flags, kind and
  // request id; and how many stanzas it was handed.
  struct Replayed {
    std::string stanza, isLast, value, kind, id;
  };
  std::vector<Replayed> Replays() const {
    std::vector<Replayed> out;
    for (const std::string& call : me_->client->calls) {
      const std::string name = "DecorateHistory ";
      if (call.rfind(name, 0) != 0) continue;
      std::vector<std::string> parts = {name};
      size_t from = name.size();
      for (size_t bar; (bar = call.find('|', from)) != std::string::npos; from = bar + 1)
        parts.push_back(call.substr(from, bar - from));
      parts.push_back(call.substr(from));
      EXPECT_EQ(6u, parts.size()) << call;
      if (parts.size() == 6) out.push_back({parts[1], parts[2], parts[3], parts[4], parts[5]});
    }
    return out;
  }
  size_t Handed() const {
    size_t n = 0;
    for (const std::string& call : me_->client->calls) n += call.rfind("PassValue ", 0) == 0 ? 1 : 0;
    return n;
  }
  size_t Logged(const std::string& op) const {
    size_t n = 0;
    for (const Script::call& c : web->script().Calls()) n += c.op == op ? 1 : 0;
    return n;
  }
  std::vector<std::string> ArgsOf(const std::string& op) const {
    std::vector<std::string> out;
    for (const Script::call& c : web->script().Calls())
      if (c.op == op) out.push_back(c.args);
    return out;
  }
  void SetEraseTime(int64_t ms) {
    messenger().member_as<OutdatedHistoryData>(M::OutdatedHistoryData)->StoreEraseTime(ms, Jvt::Time());
  }
  // The session of a known buddy.
  COrvaChatSession* Session(const std::string& id) {
    EXPECT_NE(nullptr, testing::AddKnownBuddy(me(), W(id)));
    int32_t created = 0;
    COrvaChatSession* session = data()->GetOrCreateSession(created, W(id));
    EXPECT_NE(nullptr, session);
    return session;
  }
  // A page the session asks for (its record waits under the request id).
  Jvt::CStringW StartPage(COrvaChatSession* session, int32_t first) {
    Jvt::CStringW id;
    EXPECT_TRUE(session->startSyncRequest(Jvt::CStringW(), id, first, 20));
    return id;
  }
  void Answer(const Jvt::CStringW& requestId, int32_t code, const std::string& text) {
    const Jvt::CStringA body(text.c_str());
    messenger().MicroService_OnSearchHistoryMessage(requestId, code, &body);
  }

};

// ---- the request family ----

// Each class binds its messenger handler: the completion runs it, and the handler frees the
// request (its destructor's line); a cancelled request's completion runs nothing.
TEST_F(ServiceHistoryTest, EachQueryClassLogsItsLifeAndReachesItsHandler) {
  struct Row {
    std::string name;
    std::function<KV_webservice::BaseRequest*(COrvaMessenger*)> make;
  };
  const std::vector<Row> rows = {
      {"XMS_SearchSessionLastMessageCtx", [](COrvaMessenger* m) { return new XMS_SearchSessionLastMessageCtx(m); }},
      {"XMS_SearchUnreadSessions", [](COrvaMessenger* m) { return new XMS_SearchUnreadSessions(m); }},
      {"XMS_QueryHistoryMessages", [](COrvaMessenger* m) { return new XMS_QueryHistoryMessages(m); }},
      {"XMS_QueryMarkUnreadMessages", [](COrvaMessenger* m) { return new XMS_QueryMarkUnreadMessages(m); }},
      {"XMS_QueryFetchVCards", [](COrvaMessenger* m) { return new XMS_QueryFetchVCards(m); }},
      {"XMS_QueryAvailableAlertRequest", [](COrvaMessenger* m) { return new XMS_QueryAvailableAlertRequest(m); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string ctor = "ns_orva_messager::" + row.name + "::" + row.name + " -this-:";
    const std::string dtor = "ns_orva_messager::" + row.name + "::~" + row.name + " -this-:";
    tqn::test::log_capture log;
    KV_webservice::BaseRequest* request = row.make(&messenger());
    EXPECT_EQ(1u, log.count("INFO", ctor));
    request->resultCode = 0;
    request->Complete();  // the handler frees it
    EXPECT_EQ(1u, log.count("INFO", dtor));

    tqn::test::log_capture cancelled;
    std::unique_ptr<KV_webservice::BaseRequest> kept(row.make(&messenger()));
    kept->SetCanceled();
    kept->Complete();
    EXPECT_EQ(0u, cancelled.count("INFO", dtor));
  }
}

// ---- the three queries ----

// A page of my notes asks with flag 1 and no lower bound; any other session with the erase
// time. The page size is the request's count; each emitted query is pending until it completes.
TEST_F(ServiceHistoryTest, HistoryQueryFlagAndLowerBoundFollowTheSession) {
  SetEraseTime(1600000000000);
  AnswerQueries({});
  struct Row {
    Jvt::CStringW session;
    int64_t flag, lower;
  };
  const std::vector<Row> rows = {{me().jid, 1, 0}, {L"peer@core.invalid", 0, 1600000000000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(U(row.session));
    seen.clear();
    XMSFetchParam_s param;
    param.kind = 3;
    param.sessionId = row.session;
    param.anchorTime = 1700000000000;
    param.count = 25;
    Jvt::CStringW id;
    ASSERT_EQ(1, messenger().SearchHistoryMessage(id, param));
    EXPECT_FALSE(id.IsEmpty());
    EXPECT_EQ(1u, messenger().GetPendingXMSRequests().count(id));
    ASSERT_TRUE(Pump([&] { return !seen.empty(); }));
    ASSERT_EQ(1u, seen[0].params.size());
    EXPECT_EQ(3, seen[0].params[0].kind);
    EXPECT_EQ(row.session, seen[0].params[0].sessionId);
    EXPECT_EQ(1700000000000, seen[0].params[0].value1);
    EXPECT_EQ(row.flag, seen[0].params[0].value2);
    EXPECT_EQ(25, seen[0].maxCount);
    EXPECT_EQ(row.lower, seen[0].lowerTime);
    EXPECT_TRUE(Pump([&] { return messenger().GetPendingXMSRequests().empty(); }));
  }
  Jvt::CStringW none;
  EXPECT_EQ(0, messenger().SearchHistoryMessage(none, XMSFetchParam_s()));
}

// A query the module refuses leaves no pending id and no record: the session frees its own.
TEST_F(ServiceHistoryTest, RefusedHistoryQueryLeavesNothingBehind) {
  Script::rule refused;
  refused.how = Script::answer::refused;
  web->script().OnRequestType(KV_webservice::XMS_QueryMessages::kType, refused);
  tqn::test::log_capture log;
  COrvaChatSession* session = Session("peer@core.invalid");
  Jvt::CStringW id;
  EXPECT_FALSE(session->startSyncRequest(Jvt::CStringW(), id, 1, 20));
  EXPECT_TRUE(messenger().GetPendingXMSRequests().empty());
  EXPECT_TRUE(messenger().GetHistoryRequests().empty());
  // The refused request has no id: the line carries the empty id, then the session.
  EXPECT_EQ(1u, log.count("ERROR", "[COrvaMessenger::SearchHistoryMessage] Failed to emit request, Int Params size: session:peer@core.invalid"));
  EXPECT_EQ(1u, log.count("INFO", "ns_orva_messager::XMS_QueryHistoryMessages::~XMS_QueryHistoryMessages -this-:"));
  // Nothing of the refused query keeps the session from asking again.
  web->script().OnRequestType(KV_webservice::XMS_QueryMessages::kType, Script::rule());
  EXPECT_TRUE(session->startSyncRequest(Jvt::CStringW(), id, 1, 20));
  EXPECT_EQ(1u, messenger().GetHistoryRequests().count(id));
}

// Only the sessions not yet in flight are asked, in one request (kind 3, end time the next whole
// second); asked again, nothing goes out and the answer is true.
TEST_F(ServiceHistoryTest, LastMessageQueryAsksOnlyForSessionsNotInFlight) {
  SetEraseTime(77);
  AnswerQueries({});
  const std::vector<Jvt::CStringW> first = {L"a@core.invalid", L"b@core.invalid"};
  EXPECT_FALSE(messenger().SearchSessionLastMessageCtx(first, 1));
  const std::vector<Jvt::CStringW> all = {L"a@core.invalid", L"b@core.invalid", L"c@core.invalid"};
  const int64_t before = (static_cast<int64_t>(Jvt::Time::Now().ToTimeT()) + 1) * 1000;
  EXPECT_FALSE(messenger().SearchSessionLastMessageCtx(all, 1));
  const int64_t after = (static_cast<int64_t>(Jvt::Time::Now().ToTimeT()) + 1) * 1000;
  ASSERT_TRUE(Pump([&] { return seen.size() == 2; }));
  ASSERT_EQ(1u, seen[1].params.size());
  EXPECT_EQ(L"c@core.invalid", seen[1].params[0].sessionId);
  EXPECT_EQ(3, seen[1].params[0].kind);
  EXPECT_GE(seen[1].params[0].value1, before);
  EXPECT_LE(seen[1].params[0].value1, after);
  EXPECT_EQ(0, seen[1].params[0].value1 % 1000);
  EXPECT_EQ(1, seen[1].secondOption);
  EXPECT_EQ(77, seen[1].lowerTime);
  EXPECT_EQ(3u, messenger().GetLastMsgCtxSessions().size());
  const size_t runs = Logged("RunRequest");
  EXPECT_TRUE(messenger().SearchSessionLastMessageCtx(all, 1));
  EXPECT_EQ(runs, Logged("RunRequest"));
  EXPECT_FALSE(messenger().SearchSessionLastMessageCtx({}, 1));
}

// The last-message answer is replayed as kind 6; the marked-unread one as kind 3, and one that
// brings nothing tells the user interface once per asked session.
TEST_F(ServiceHistoryTest, ContextAnswersReplayWithTheirKindsOrTellTheUserInterface) {
  AnswerQueries({{L"a@core.invalid", {Stanza("a@core.invalid", "m1").c_str(), Stanza("a@core.invalid", "m2").c_str()}}});
  EXPECT_FALSE(messenger().SearchSessionLastMessageCtx({L"a@core.invalid"}, 1));
  ASSERT_TRUE(Pump([&] { return Replays().size() == 2; }));
  EXPECT_EQ("6", Replays()[0].kind);
  EXPECT_EQ("false", Replays()[0].isLast);
  EXPECT_EQ("true", Replays()[1].isLast);
  EXPECT_EQ(2u, Handed());
  EXPECT_TRUE(messenger().GetPendingXMSRequests().empty());

  me().client->calls.clear();
  Jvt::CStringW id;
  ASSERT_TRUE(messenger().SearchMarkUnreadMessageCtx(L"a@core.invalid", 5, 2, 10, id));
  // Not a pending query: sign-off does not take it back.
  EXPECT_TRUE(messenger().GetPendingXMSRequests().empty());
  ASSERT_TRUE(Pump([&] { return Replays().size() == 2; }));
  EXPECT_EQ("3", Replays()[0].kind);
  EXPECT_EQ("0", Replays()[0].value);

  // Nothing returned for a request of two sessions: one event each.
  auto* empty = new XMS_QueryMarkUnreadMessages(&messenger());
  empty->requestId = L"mu-1";
  empty->resultCode = 0;
  for (const wchar_t* s : {L"x@core.invalid", L"y@core.invalid"}) {
    KV_webservice::XMSQueryParam_s p;
    p.sessionId = s;
    empty->params.push_back(p);
  }
  empty->Complete();
  ASSERT_EQ(2u, me().ui.markUnreadContexts.size());
  EXPECT_EQ(L"x@core.invalid", me().ui.markUnreadContexts[0].sessionId);
  EXPECT_EQ(L"y@core.invalid", me().ui.markUnreadContexts[1].sessionId);
  EXPECT_EQ(L"mu-1", me().ui.markUnreadContexts[1].requestId);
}

// Sign-off and shut-down take every pending query back from the module (take with 0): none
// completes, the set is empty, the history records are forgotten.
TEST_F(ServiceHistoryTest, SignOffAndShutDownTakePendingQueriesBack) {
  Script::rule never;
  never.how = Script::answer::never;
  web->script().OnRequestType(KV_webservice::XMS_QueryMessages::kType, never);
  for (const bool signOff : {true, false}) {
    SCOPED_TRACE(signOff ? "sign-off" : "shut-down");
    web->script().ClearCalls();
    const std::string n = signOff ? "1" : "2";
    COrvaChatSession* a = Session("a" + n + "@core.invalid");
    COrvaChatSession* b = Session("b" + n + "@core.invalid");
    StartPage(a, 1);
    StartPage(b, 0);
    EXPECT_FALSE(messenger().SearchSessionLastMessageCtx({W("c" + n + "@core.invalid")}, 1));
    ASSERT_EQ(3u, messenger().GetPendingXMSRequests().size());
    ASSERT_EQ(3u, web->PendingCount());
    tqn::test::log_capture log;
    if (signOff) {
      messenger().SignOff();
    } else {
      messenger().CleanupBeforeAppTerm();
    }
    const std::vector<std::string> takes = ArgsOf("TakeRequest");
    ASSERT_EQ(3u, takes.size());
    for (const std::string& t : takes) EXPECT_NE(std::string::npos, t.find(" flag=0")) << t;
    EXPECT_EQ(0u, web->PendingCount());
    EXPECT_TRUE(messenger().GetPendingXMSRequests().empty());
    EXPECT_TRUE(messenger().GetHistoryRequests().empty());
    PumpIdle();
    EXPECT_EQ(0u, log.count("INFO", "[COrvaMessenger::OnSearchHistoryMessages] req id:"));
    EXPECT_EQ(0u, log.count("INFO", "[COrvaMessenger::OnSearchSessionLastMessageCtx] req id:"));
    EXPECT_EQ(3u, log.count("INFO", "::~XMS_"));
    if (!signOff) break;
    // Signed in again for the shut-down round.
    me().Start();
  }
}

// The messenger's own connection test follows the XMPP client's connection state, and its query
// channel is the runner the history queries wait in: a session's cancel takes its page's query
// back there, and the query never completes.
TEST_F(ServiceHistoryTest, ConnectionTestAndQueryChannelAreTheMessengersOwn) {
  for (const int32_t state : {0, 1}) {
    me().client->connectionState = state;
    EXPECT_EQ(state != 0, messenger().COrvaMessenger::IsConnectionGood()) << state;
  }
  Script::rule never;
  never.how = Script::answer::never;
  web->script().OnRequestType(KV_webservice::XMS_QueryMessages::kType, never);
  KV_webservice::IKVWebServiceRequestRunner* channel = messenger().COrvaMessenger::GetXMSRequestChannel();
  ASSERT_EQ(static_cast<KV_webservice::IKVWebServiceRequestRunner*>(web), channel);
  messenger().xmsChannel = channel;
  COrvaChatSession* session = Session("peer@core.invalid");
  const Jvt::CStringW id = StartPage(session, 1);
  ASSERT_EQ(1u, web->PendingCount());
  tqn::test::log_capture log;
  EXPECT_TRUE(session->CancelSyncRequest(id));
  EXPECT_EQ(0u, web->PendingCount());
  PumpIdle();
  EXPECT_EQ(0u, log.count("INFO", "[COrvaMessenger::OnSearchHistoryMessages] req id:"));
  // Nothing of the cancelled page keeps the session from asking again.
  EXPECT_FALSE(StartPage(session, 1).IsEmpty());
}

// ---- the request-object history completions ----

// Every way a page query ends completes the session's page once: the sync result goes to the
// user interface with the outcome, the record is freed (the session can ask again).
TEST_F(ServiceHistoryTest, HistoryQueryCompletionsEndThePageOnce) {
  struct Row {
    const char* name;
    int code;
    bool messages;
    int32_t first;
    int outcome;        // -1: no sync result (the replayed messages complete the page)
  };
  const std::vector<Row> rows = {
      {"failure", 5003, false, 1, 2},
      {"code 17", 17, false, 0, 2},
      {"nothing returned, first page", 0, false, 1, 0},
      {"nothing returned, later page", 0, false, 0, 0},
      {"messages returned", 0, true, 1, -1},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string peer = "p" + std::to_string(n++) + "@core.invalid";
    std::map<Jvt::CStringW, std::vector<Jvt::CStringA>> result;
    if (row.messages) result[W(peer)] = {Stanza(peer, "m1").c_str()};
    AnswerQueries(result, row.code, row.code != 0 ? Script::answer::fail : Script::answer::sent);
    COrvaChatSession* session = Session(peer);
    me().ui.syncResults.clear();
    me().client->calls.clear();
    const Jvt::CStringW id = StartPage(session, row.first);
    ASSERT_EQ(1u, messenger().GetHistoryRequests().count(id));
    ASSERT_TRUE(Pump([&] { return messenger().GetPendingXMSRequests().empty(); }));
    EXPECT_TRUE(messenger().GetHistoryRequests().empty());
    if (row.outcome < 0) {
      EXPECT_TRUE(me().ui.syncResults.empty());
      ASSERT_EQ(1u, Replays().size());
      EXPECT_EQ("2", Replays()[0].kind);
      EXPECT_EQ("3", Replays()[0].value);  // first page (1) of one session (2)
      EXPECT_EQ(U(id), Replays()[0].id);
      continue;
    }
    ASSERT_EQ(1u, me().ui.syncResults.size());
    EXPECT_EQ(row.outcome, me().ui.syncResults[0].outcome);
    EXPECT_EQ(id, me().ui.syncResults[0].requestId);
    EXPECT_EQ(W(peer), me().ui.syncResults[0].sessionId);
    EXPECT_EQ(row.first, me().ui.syncResults[0].first);
    // The record is gone: the session may ask again.
    Jvt::CStringW again;
    EXPECT_TRUE(session->startSyncRequest(Jvt::CStringW(), again, 1, 20));
    session->CancelSyncRequest(again);
  }
}

// A failing query whose session no longer exists frees its record and still reports outcome 2.
TEST_F(ServiceHistoryTest, FailedQueryOfAGoneSessionFreesTheRecord) {
  AnswerQueries({}, 5003, Script::answer::fail);
  auto* record = new HistorySyncParam_s;
  record->sessionId = L"gone@core.invalid";
  record->first = 1;
  XMSFetchParam_s param;
  param.kind = 3;
  param.sessionId = record->sessionId;
  param.count = 20;
  param.history = record;
  Jvt::CStringW id;
  ASSERT_EQ(1, messenger().SearchHistoryMessage(id, param));
  EXPECT_EQ(id, record->requestId);
  ASSERT_TRUE(Pump([&] { return !me().ui.syncResults.empty(); }));
  EXPECT_EQ(2, me().ui.syncResults[0].outcome);
  EXPECT_TRUE(messenger().GetHistoryRequests().empty());
  // LeakSanitizer sees the record freed.
}

// ---- the micro-service's history searches ----

// The middle-time search goes out as search A with the erase time; without the micro-service
// interface it still answers 1 and sends nothing. The search by kind picks A, C or B.
TEST_F(ServiceHistoryTest, MicroServiceSearchesPickTheirOperation) {
  SetEraseTime(99);
  Jvt::CStringW id;
  EXPECT_EQ(1, messenger().MicroService_SearchHistoryMessage(id, L"s@core.invalid", 1000, 30));
  EXPECT_EQ(std::vector<std::string>{"s@core.invalid|1000|30|99"}, ArgsOf("SearchHistoryA"));
  web->SetMicroServicePresent(false);
  EXPECT_EQ(1, messenger().MicroService_SearchHistoryMessage(id, L"s@core.invalid", 1000, 30));
  EXPECT_EQ(1u, ArgsOf("SearchHistoryA").size());
  XMSFetchParam_s param;
  param.kind = 1;
  param.sessionId = L"s@core.invalid";
  param.anchorTime = 5;
  param.count = 7;
  EXPECT_EQ(0, messenger().MicroService_SearchHistoryMessage(id, param));
  web->SetMicroServicePresent(true);
  struct Row {
    int32_t kind;
    int64_t anchor;
    const char* op;  // null: refused without sending
  };
  const std::vector<Row> rows = {{1, 5, "SearchHistoryA"}, {2, 5, "SearchHistoryC"}, {3, 5, "SearchHistoryB"},
                                 {4, 5, "SearchHistoryB"}, {5, 5, nullptr},          {0, 5, nullptr},
                                 {1, -1, nullptr}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    web->script().ClearCalls();
    param.kind = row.kind;
    param.anchorTime = row.anchor;
    EXPECT_EQ(row.op != nullptr ? 1 : 0, messenger().MicroService_SearchHistoryMessage(id, param));
    if (row.op != nullptr) { EXPECT_EQ(std::vector<std::string>{"s@core.invalid|5|7|99"}, ArgsOf(row.op)); }
    EXPECT_EQ(0u, Logged("SearchHistoryA") + Logged("SearchHistoryB") + Logged("SearchHistoryC") -
                      (row.op != nullptr ? 1 : 0));
  }
}

// A second fetch of all recent messages under a pending id replaces the entry (the earlier
// record freed: LeakSanitizer); the record is of kind 1 with no session, asked as session "all"
// from the next whole second with count 2.
TEST_F(ServiceHistoryTest, FetchAllRecentReplacesAnEntryOfTheSameId) {
  Jvt::CStringW first, second;
  const int64_t before = (static_cast<int64_t>(Jvt::Time::Now().ToTimeT()) + 1) * 1000;
  ASSERT_EQ(1, messenger().MicroService_FetchAllRecentHistoryMessage(first));
  const int64_t after = (static_cast<int64_t>(Jvt::Time::Now().ToTimeT()) + 1) * 1000;
  const std::vector<std::string> asked = ArgsOf("SearchHistoryB");
  ASSERT_EQ(1u, asked.size());
  EXPECT_TRUE(asked[0] == "all|" + std::to_string(before) + "|2|0" || asked[0] == "all|" + std::to_string(after) + "|2|0")
      << asked[0];
  ASSERT_EQ(1u, messenger().GetHistoryRequests().count(first));
  HistorySyncParam_s* record = messenger().GetHistoryRequests().at(first);
  EXPECT_EQ(1, record->kind);
  EXPECT_TRUE(record->sessionId.IsEmpty());
  // The service answers one id twice.
  Script::rule same;
  same.number = 7;
  web->script().On("SearchHistoryB", same);
  ASSERT_EQ(1, messenger().MicroService_FetchAllRecentHistoryMessage(first));
  ASSERT_EQ(1, messenger().MicroService_FetchAllRecentHistoryMessage(second));
  EXPECT_EQ(first, second);
  EXPECT_EQ(2u, messenger().GetHistoryRequests().size());
  // Answered empty: the user interface hears it once, with the session-list refresh.
  Answer(second, KV_webservice::kXmsResultSuccess, "[]");
  EXPECT_EQ(1u, messenger().GetHistoryRequests().size());
  ASSERT_EQ(1u, me().ui.syncResults.size());
  EXPECT_EQ(KV_webservice::kXmsResultSuccess, me().ui.syncResults[0].outcome);
  EXPECT_EQ(1, me().ui.count("Indicate_SessionListUpdated"));
  web->SetMicroServicePresent(false);
  EXPECT_EQ(0, messenger().MicroService_FetchAllRecentHistoryMessage(second));
}

// Merge and replay: the answer's elements become one per session in the byte order of their
// UTF-8 ids (Python's sorted()), messages in arrival order, the last of each session marked;
// an element without "messages" leaves a merge; a single element is not merged, and one
// without "session" is replayed with an empty session.
TEST_F(ServiceHistoryTest, AnswersAreMergedBySessionAndReplayedInOrder) {
  struct Row {
    const char* name;
    std::string answer;     // a Python expression
    std::vector<std::pair<std::string, std::string>> want;  // (text, is-last) in order
  };
  const std::string A = "a@core.invalid", B = "b@core.invalid";
  const std::vector<Row> rows = {
      {"A B A",
       "[{'session': " + Py(A) + ", 'messages': [" + Py(Stanza(A, "m1")) + "]}, {'session': " + Py(B) +
           ", 'messages': [" + Py(Stanza(B, "m2")) + "]}, {'session': " + Py(A) + ", 'messages': [" +
           Py(Stanza(A, "m3")) + "]}]",
       {{"m1", "false"}, {"m3", "true"}, {"m2", "true"}}},
      {"single without session",
       "[{'messages': [" + Py(Stanza(A, "m1")) + ", " + Py(Stanza(A, "m2")) + "]}]",
       {{"m1", "false"}, {"m2", "true"}}},
      {"element without messages dropped",
       "[{'session': " + Py(B) + "}, {'session': " + Py(A) + ", 'messages': [" + Py(Stanza(A, "m1")) + "]}]",
       {{"m1", "true"}}},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    me().client->calls.clear();
    const Jvt::CStringW id = W("search-" + std::to_string(n++));
    Answer(id, KV_webservice::kXmsResultSuccess, PyJson(row.answer));
    const std::vector<Replayed> got = Replays();
    ASSERT_EQ(row.want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NE(std::string::npos, got[i].stanza.find("<body>" + row.want[i].first + "</body>")) << got[i].stanza;
      EXPECT_EQ(row.want[i].second, got[i].isLast);
      EXPECT_EQ("1", got[i].kind);  // a search without a waiting page
      EXPECT_EQ("0", got[i].value);
      EXPECT_EQ(U(id), got[i].id);
    }
    EXPECT_EQ(got.size(), Handed());
  }
}

// Session ids with letters outside ASCII come out in the order of their UTF-8 bytes.
TEST_F(ServiceHistoryTest, NonAsciiSessionsFollowTheirUtf8ByteOrder) {
  const std::vector<std::string> sessions = {"\xc3\xa9mile@core.invalid", "zoe@core.invalid",
                                             "\xe6\x9d\x8e@core.invalid", "Zed@core.invalid", "\xc3\x80@core.invalid"};
  std::string list, elements;
  for (size_t i = 0; i < sessions.size(); ++i) {
    const std::string n = std::to_string(i);
    list += (i ? ", " : "") + Py(sessions[i]);
    elements += std::string(i ? ", " : "") + "{'session': " + Py(sessions[i]) + ", 'messages': [" +
                Py(Stanza(sessions[i], "m" + n)) + "]}";
  }
  const std::string order = Python("order.py", "import sys\ns = [" + list +
                                                   "]\nsys.stdout.write(' '.join(str(s.index(x)) for x in "
                                                   "sorted(s, key=lambda x: x.encode())))\n");
  Answer(L"utf8", KV_webservice::kXmsResultSuccess, PyJson("[" + elements + "]"));
  std::string got;
  for (const Replayed& r : Replays()) {
    const size_t at = r.stanza.find("<body>m");
    got += (got.empty() ? "" : " ") + r.stanza.substr(at + 7, 1);
  }
  EXPECT_EQ(order, got);
}

// Every way an answer can end a waiting page completes it exactly once: the user interface hears
// one sync result with the outcome, the session's record is released (it may ask again) or the
// messenger's own freed; without a record the raw-history event tells it.
TEST_F(ServiceHistoryTest, EveryWayAnAnswerEndsAWaitingPage) {
  const std::string peer = "page@core.invalid";
  const std::string ok = PyJson("[{'session': " + Py(peer) + ", 'messages': []}]");
  struct Row {
    const char* name;
    int code;
    std::string text;
    int outcome;
  };
  const std::vector<Row> rows = {
      {"5003", 5003, "", 5003},
      {"17", 17, "", 17},
      {"invalid JSON", KV_webservice::kXmsResultSuccess, "[{", KV_webservice::kXmsResultSuccess},
      {"not an array", KV_webservice::kXmsResultSuccess, PyJson("{'session': 'x'}"), KV_webservice::kXmsResultSuccess},
      {"empty array", KV_webservice::kXmsResultSuccess, "[]", KV_webservice::kXmsResultSuccess},
      {"empty messages", KV_webservice::kXmsResultSuccess, ok, 0},
  };
  COrvaChatSession* session = Session(peer);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A page of the session (its record), a page of the messenger (kind 1) and no record.
    me().ui.syncResults.clear();
    me().ui.rawHistory.clear();
    const Jvt::CStringW page = StartPage(session, 1);
    Answer(page, row.code, row.text);
    ASSERT_EQ(1u, me().ui.syncResults.size());
    EXPECT_EQ(row.outcome, me().ui.syncResults[0].outcome);
    EXPECT_EQ(page, me().ui.syncResults[0].requestId);
    EXPECT_TRUE(me().ui.rawHistory.empty());
    Jvt::CStringW again;
    EXPECT_TRUE(session->startSyncRequest(Jvt::CStringW(), again, 1, 20));
    session->CancelSyncRequest(again);

    Jvt::CStringW all;
    ASSERT_EQ(1, messenger().MicroService_FetchAllRecentHistoryMessage(all));
    Answer(all, row.code, row.text);
    EXPECT_EQ(2u, me().ui.syncResults.size());
    EXPECT_TRUE(messenger().GetHistoryRequests().empty());

    Answer(L"no-record", row.code, row.text);
    ASSERT_EQ(1u, me().ui.rawHistory.size());
    EXPECT_EQ(row.code, me().ui.rawHistory[0].result);
    EXPECT_EQ(2u, me().ui.syncResults.size());
  }
}

// An element whose "messages" is not an array reports nothing to a waiting page, which then
// waits; its session's cancel still frees the record.
TEST_F(ServiceHistoryTest, MessagesThatAreNoArrayLeaveThePageWaiting) {
  const std::string peer = "wait@core.invalid";
  COrvaChatSession* session = Session(peer);
  const Jvt::CStringW page = StartPage(session, 1);
  Answer(page, KV_webservice::kXmsResultSuccess, PyJson("[{'session': " + Py(peer) + ", 'messages': 'text'}]"));
  EXPECT_TRUE(me().ui.syncResults.empty());
  EXPECT_TRUE(me().ui.rawHistory.empty());
  Jvt::CStringW again;
  EXPECT_FALSE(session->startSyncRequest(Jvt::CStringW(), again, 1, 20));
  session->CancelSyncRequest(page);
  EXPECT_TRUE(session->startSyncRequest(Jvt::CStringW(), again, 1, 20));
}

// A page's answer is replayed with the page's template: kind 2 with the first-request and
// one-session flags; all sessions' with the refresh flag; the messenger's record goes after it.
TEST_F(ServiceHistoryTest, PageAnswersCarryTheirRecordsFlags) {
  const std::string peer = "flags@core.invalid";
  COrvaChatSession* session = Session(peer);
  const std::string answer = PyJson("[{'session': " + Py(peer) + ", 'messages': [" + Py(Stanza(peer, "m1")) + "]}]");
  const Jvt::CStringW page = StartPage(session, 0);
  Answer(page, KV_webservice::kXmsResultSuccess, answer);
  Jvt::CStringW all;
  ASSERT_EQ(1, messenger().MicroService_FetchAllRecentHistoryMessage(all));
  Answer(all, KV_webservice::kXmsResultSuccess, answer);
  const std::vector<Replayed> got = Replays();
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("2", got[0].kind);
  EXPECT_EQ("2", got[0].value);
  EXPECT_EQ("2", got[1].kind);
  EXPECT_EQ("4", got[1].value);
  EXPECT_TRUE(messenger().GetHistoryRequests().empty());
  session->CancelSyncRequest(page);
}

// ---- the credentials and the history-sync notices ----

// The first non-empty secret tells the E2E context once; every renewal tells the module whether
// a secret is there. The token refresh tells the module its outcome; an empty id is ignored.
TEST_F(ServiceHistoryTest, SecretAndTokenNoticesReachTheModule) {
  tqn::test::log_capture log;
  messenger().OnRenewXMSSecret(Jvt::CStringA(), 0);
  messenger().OnRenewXMSSecret(Jvt::CStringA("s3cret"), 10);
  messenger().OnRenewXMSSecret(Jvt::CStringA("other"), 20);
  EXPECT_EQ((std::vector<std::string>{"0", "1", "1"}), ArgsOf("NotifyXMSSecretPresent"));
  EXPECT_EQ(1u, log.count("INFO", "Is first time: 1"));
  EXPECT_EQ(2u, log.count("INFO", "Is first time: 0"));
  EXPECT_EQ(0u, log.count("INFO", "s3cret"));
  EXPECT_EQ(1u, log.count("INFO", "[CMSGE2EContext::E2Ev2_XMSSecretReady] now my state is:"));
  EXPECT_EQ(5, messenger().GetConnectionSecretLength());
  messenger().WSResponse_RefreshTokenResult(L"", 0);
  messenger().WSResponse_RefreshTokenResult(L"t1", 0);
  messenger().WSResponse_RefreshTokenResult(L"t2", 3);
  EXPECT_EQ((std::vector<std::string>{"1", "0"}), ArgsOf("NotifyTokenRefreshSucceeded"));
}

TEST_F(ServiceHistoryTest, HistoryConfirmReachesTheUserInterface) {
  HistoryRequestItem_s item;
  item.sessionId = L"s@core.invalid";
  messenger().HistoryMessage_ConfirmReqComplete(L"h1", &item, nullptr, 4, 12);
  ASSERT_EQ(1u, me().ui.historyConfirms.size());
  EXPECT_EQ(L"h1", me().ui.historyConfirms[0].requestId);
  EXPECT_EQ(L"s@core.invalid", me().ui.historyConfirms[0].sessionId);
  EXPECT_EQ(4, me().ui.historyConfirms[0].xmppError);
  EXPECT_EQ(12, me().ui.historyConfirms[0].count);
  // A good answer comes with the server's result record instead: it names the session.
  HistoryResultItem_s result;
  result.sessionId = L"t@core.invalid";
  result.count = 3;
  messenger().HistoryMessage_ConfirmReqComplete(L"h2", nullptr, &result, 0, 3);
  ASSERT_EQ(2u, me().ui.historyConfirms.size());
  EXPECT_EQ(L"t@core.invalid", me().ui.historyConfirms[1].sessionId);
  EXPECT_EQ(3, me().ui.historyConfirms[1].count);
}

// The chat sessions' two forget slots: the first answers 1, the second 0 and ignores an empty
// id; each drops only the entry of its request.
TEST_F(ServiceHistoryTest, ForgetSlotsDropTheirEntry) {
  Script::rule never;
  never.how = Script::answer::never;
  web->script().OnRequestType(KV_webservice::XMS_QueryMessages::kType, never);
  COrvaChatSession* a = Session("fa@core.invalid");
  COrvaChatSession* b = Session("fb@core.invalid");
  const Jvt::CStringW pageA = StartPage(a, 1), pageB = StartPage(b, 1);
  ASSERT_EQ(2u, messenger().GetHistoryRequests().size());
  EXPECT_EQ(0, messenger().OnHistorySyncRequestCanceled(Jvt::CStringW()));
  EXPECT_EQ(2u, messenger().GetHistoryRequests().size());
  EXPECT_EQ(0, messenger().OnHistorySyncRequestCanceled(pageA));
  EXPECT_EQ(0u, messenger().GetHistoryRequests().count(pageA));
  HistorySyncParam_s* recordB = messenger().GetHistoryRequests().at(pageB);
  EXPECT_EQ(1, messenger().OnHistorySyncRequestFinished(recordB));
  EXPECT_TRUE(messenger().GetHistoryRequests().empty());
  EXPECT_EQ(1, messenger().OnHistorySyncRequestFinished(nullptr));
  a->CancelSyncRequest(pageA);
  b->CancelSyncRequest(pageB);
}

// The history-sync page of a session: an end time of 0 or below is the next whole second, any
// other is kept; no session, or no history-sync utility, answers 0.
TEST_F(ServiceHistoryTest, SessionHistorySyncTakesItsEndTime) {
  Session("sync@core.invalid");
  struct Row {
    int64_t end;
    bool now;
  };
  for (const Row& row : {Row{0, true}, Row{-5, true}, Row{1, false}}) {
    SCOPED_TRACE(row.end);
    tqn::test::log_capture log;
    Jvt::CStringW id;
    const int64_t before = (static_cast<int64_t>(Jvt::Time::Now().ToTimeT()) + 1) * 1000;
    messenger().SyncSessionHistory(L"sync@core.invalid", id, row.end, 30);
    const int64_t after = (static_cast<int64_t>(Jvt::Time::Now().ToTimeT()) + 1) * 1000;
    const std::string line = "[COrvaMessenger::SyncSessionHistory()]sync@core.invalid endtime:";
    if (row.now) {
      EXPECT_EQ(1u, log.count("INFO", line + std::to_string(before) + " max_size:30") +
                        (before != after ? log.count("INFO", line + std::to_string(after) + " max_size:30") : 0));
    } else {
      EXPECT_EQ(1u, log.count("INFO", line + "1 max_size:30"));
    }
  }
  Jvt::CStringW id;
  EXPECT_EQ(0, messenger().SyncSessionHistory(L"nobody@core.invalid", id, 0, 30));
}

// The history blocks pass through to my database: added, read back, widened, deleted.
TEST_F(ServiceHistoryTest, HistoryBlocksPassThroughToTheDatabase) {
  const Jvt::CStringW session = L"blocks@core.invalid";
  orva_data::HistoryBlock_s block;
  block.begin = 1000;
  block.end = 2000;
  const int32_t id = messenger().AddHistoryBlock(session, block);
  std::vector<orva_data::HistoryBlock_s> stored;
  ASSERT_NE(0, messenger().QueryHistoryBlocks(session, stored));
  ASSERT_EQ(1u, stored.size());
  EXPECT_EQ(id, stored[0].id);
  stored[0].end = 3000;
  EXPECT_NE(0, messenger().UpdateHistoryBlock(session, stored[0]));
  std::vector<orva_data::HistoryBlock_s> widened;
  messenger().QueryHistoryBlocks(session, widened);
  ASSERT_EQ(1u, widened.size());
  EXPECT_EQ(3000, widened[0].end);
  EXPECT_NE(0, messenger().DeleteHistoryBlocks(session, widened));
  std::vector<orva_data::HistoryBlock_s> none;
  messenger().QueryHistoryBlocks(session, none);
  EXPECT_TRUE(none.empty());
}

// A response id that neither the history-sync utility nor the contact cache waits for is not
// claimed; the sync times answer 0 for a null out value.
TEST_F(ServiceHistoryTest, UnclaimedResponsesAndSyncTimes) {
  EXPECT_FALSE(messenger().HandleIQResponse(L"nobody", 0));
  EXPECT_EQ(0, messenger().CheckHistorySyncTime(L"s@core.invalid", nullptr));
  EXPECT_EQ(0, messenger().GetHistorySyncTime(L"s@core.invalid", nullptr));
  int64_t when = 0;
  // A session with no fetched range starts at the next whole second.
  if (messenger().CheckHistorySyncTime(L"s@core.invalid", &when) != 0) { EXPECT_EQ(0, when % 1000); }
}

// A page end to end in process: the query's answer is replayed, each handed-in history stanza
// comes back through the wrapper's receive road as the XMPP layer delivers a message-service
// result (the record's delivery context from the history element), the messages are stored and
// the session's page completes once.
TEST_F(ServiceHistoryTest, AReplayedPageIsStoredAndCompletesOnce) {
  const std::string peer = "e2e@core.invalid";
  COrvaChatSession* session = Session(peer);
  std::vector<Jvt::CStringA> stanzas;
  for (int i = 0; i < 3; ++i) {
    const std::string t = std::to_string(1700000000000 + i * 1000);
    const std::string id = "6f1c9a2e-0000-4000-8000-00000000000" + std::to_string(i);
    stanzas.push_back(Jvt::CStringA(("<message type='chat' id='" + id + "' from='" + peer + "/desk' to='" + U(me().jid) +
                                     "'><body>text " + std::to_string(i) + "</body><x xmlns='orva:msg'><f n='serverTime'>" +
                                     t + "</f></x><qmext xmlns='orva:ext' t='" + t + "'/></message>")
                                        .c_str()));
  }
  AnswerQueries({{W(peer), stanzas}});
  tqn::test::log_capture log;
  const Jvt::CStringW page = StartPage(session, 1);
  ASSERT_TRUE(Pump([&] { return Handed() == 3; }));
  // The XMPP layer's part: the history element's attributes are the record's delivery context.
  for (const std::string& call : me().client->calls) {
    if (call.rfind("PassValue ", 0) != 0) continue;
    const std::string text = call.substr(10);
    auto attr = [&](const std::string& name) {
      const size_t at = text.find(name + "=\"") + name.size() + 2;
      return text.substr(at, text.find('"', at) - at);
    };
    const size_t open = text.find('>') + 1;
    const std::string inner = text.substr(open, text.rfind("</history>") - open);
    tqn_xmpp::XmppMessageData rec;
    std::string why;
    ASSERT_TRUE(outside::xenlink::StanzaToRecord(inner, &rec, &why)) << why;
    rec.bpMark = 2;
    rec.xmsContext.requestId = attr("id");
    rec.xmsContext.requestType = std::stoi(attr("type"));
    rec.xmsContext.requestWord = std::stoll(attr("value"));
    const size_t t = inner.find("t='") + 3;
    rec.xmsContext.messageTime = std::stoll(inner.substr(t, inner.find('\'', t) - t));
    me().wrapper()->OnIMReceived(rec);
  }
  EXPECT_EQ(U(page), Replays()[0].id);
  // Stored, read back from my database.
  for (int i = 0; i < 3; ++i) {
    const Jvt::CStringW id = W("6f1c9a2e-0000-4000-8000-00000000000" + std::to_string(i));
    orva_data::MessageDBRecordEx_s row;
    EXPECT_NE(0, Db()->QueryMessageByGuid(id, &row)) << i;
    EXPECT_EQ(W("text " + std::to_string(i)), row.body) << i;
  }
  // The page completed once: its record is released and the session may ask again.
  size_t results = 0;
  for (const HistoryMessagesResult_s& r : me().ui.history) results += r.requestId == Jvt::WideToUTF8(page.view()) ? 1 : 0;
  EXPECT_EQ(1u, results);
  Jvt::CStringW again;
  EXPECT_TRUE(session->startSyncRequest(Jvt::CStringW(), again, 1, 20));
  session->CancelSyncRequest(again);
}

}  // namespace service_history
}  // namespace ns_orva_messager
