// The message marks manager over a recording mark-unread sync service: one change per user
// action, the bulk deletes, the collections, server pushes, the content query of marked messages
// through a holding request channel and the history adaptor, refresh pacing on the fake clock,
// and the sign-off clean-up.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/mark_message/MarkMSGMgrImpl.h"
#include "kestrinptappmodule/mmessager/testing/MarkDoubles.h"
#include "kestrinptappmodule/mmessager/testing/RecordingXmppClient.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringA;
using Jvt::CStringW;
using orva_data::MessageSendInfo_s;
using testing::HoldingRunner;
using testing::MarkSyncServiceDouble;
using testing::RecordingXmppClient;

// Wide text becomes UTF-8 so that a failed comparison prints readable strings.
std::string U(const CStringW& s) { return plat::text::wide_to_utf8(s.view()); }

MessageSendInfo_s Info(const wchar_t* session, const wchar_t* message, int64_t time) {
  MessageSendInfo_s m;
  m.sessionId = session;
  m.messageId = message;
  m.sendTime = time;
  return m;
}

// Puts session, message and send time into one string, such as a@h/m1@10, so one vector comparison
// checks content, count and order together.
std::vector<std::string> Keys(const std::vector<MessageSendInfo_s>& v) {
  std::vector<std::string> out;
  for (const auto& m : v) out.push_back(U(m.sessionId) + "/" + U(m.messageId) + "@" + std::to_string(m.sendTime));
  return out;
}

// Like Keys, with the flag word added after a colon. An unread mark reads bob@h/m1@10:1 and a star
// reads bob@h/m1@10:2.
std::vector<std::string> Items(const std::vector<orva_data::MarkUnreadItem_s>& v) {
  std::vector<std::string> out;
  for (const auto& m : v) {
    out.push_back(U(m.sessionId) + "/" + U(m.messageId) + "@" + std::to_string(m.serverTime) + ":" +
                  std::to_string(m.flags));
  }
  return out;
}

struct Listener : MarkMessageMgr::EventListener {
  void OnMarkUnreadDataReady() override { ++calls; }
  int calls = 0;
};

struct AdaptorListener : EventListener {
  void OnEvent(const XMSAdaptorEvent_s& e) override { events.push_back(e); }
  std::vector<XMSAdaptorEvent_s> events;
};

// Owns the doubles and the manager under test. Members are destroyed in reverse order of
// declaration, so the manager goes first, while the runner, the mark API, the client and the
// adaptor it was given still exist.
class MarkMgrTest : public ::testing::Test {
 protected:
  // Initialisers run in declaration order: mgr_ is built first, and its constructor makes the
  // service that Last() then returns to svc_. Declaring svc_ above mgr_ would make Last() run too
  // early.
  MarkMgrTest() : mgr_(std::make_unique<MarkMSGMgrImpl>()), svc_(MarkSyncServiceDouble::Last()) {}
  void SetUp() override { ASSERT_NE(svc_, nullptr); }
  // Kept out of the constructor because several tests need the manager as it is before it has a
  // channel.
  void Init() { mgr_->Init(&runner_, &markApi_, &client_, &adaptor_); }

  MarkSyncServiceDouble::Installed hook_;  // before the manager: its constructor uses the hook
  HoldingRunner runner_;
  testing::MarkApiDouble markApi_;
  RecordingXmppClient client_;
  XMSHistoryMessageAdaptor adaptor_;
  std::unique_ptr<MarkMSGMgrImpl> mgr_;
  MarkSyncServiceDouble* svc_;
};

// Runs four operations through one table. The service double records local changes and the
// sequence of its calls, and both are emptied before each case so that the counts belong to a
// single call.
TEST_F(MarkMgrTest, EachSingleMarkIsOneChangeThenOneStore) {
  struct Case {
    const char* name;
    bool (MarkMSGMgrImpl::*op)(const MessageSendInfo_s&);
    int32_t kind;
    uint64_t flags;
  };
  // As the expectations use them, kind 1 sets a mark and kind 3 deletes one, while flag 1 is
  // unread and flag 2 is starred.
  const Case cases[] = {
      {"MarkAsUnread", &MarkMSGMgrImpl::MarkAsUnread, 1, 1},
      {"MarkAsReaded", &MarkMSGMgrImpl::MarkAsReaded, 3, 1},  // no mark exists: still one delete
      {"MarkAsStared", &MarkMSGMgrImpl::MarkAsStared, 1, 2},
      {"DiscardMarkAsStared", &MarkMSGMgrImpl::DiscardMarkAsStared, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc_->local.clear();
    svc_->order.clear();
    EXPECT_TRUE(((*mgr_).*c.op)(Info(L"bob@h", L"m1", 1700000000123)));
    ASSERT_EQ(svc_->local.size(), 1u);
    EXPECT_EQ(svc_->local[0].kind, c.kind);
    // Second flag word (high half) 0.
    EXPECT_EQ(Items(svc_->local[0].items),
              std::vector<std::string>{"bob@h/m1@1700000000123:" + std::to_string(c.flags)});
    // The change has to reach the service before the store is asked for. Two stores, or a store
    // ahead of the change, fail here.
    EXPECT_EQ(svc_->order, (std::vector<std::string>{"local", "store"}));
  }
}

// A plain TEST, because the fixture's hook would supply a service and its SetUp insists on one.
TEST(MarkMgrNoService, EveryOperationFailsWithoutASyncService) {
  // A hook that makes no service.
  const auto before = ns_orva_syncer::SetMarkUnreadSyncServiceFactory(
      []() -> ns_orva_syncer::MarkUnreadSyncService* { return nullptr; });
  // The factory is used while the manager is constructed, so the previous one can be put back on
  // the next line without giving this manager a service.
  MarkMSGMgrImpl mgr;
  ns_orva_syncer::SetMarkUnreadSyncServiceFactory(before);
  std::vector<MessageSendInfo_s> out;
  CStringW id;
  EXPECT_EQ(mgr.GetSyncService(), nullptr);
  EXPECT_FALSE(mgr.MarkAsUnread(Info(L"a@h", L"m", 1)));
  EXPECT_FALSE(mgr.UnMarkAllUnread(L"a@h"));
  EXPECT_FALSE(mgr.GetAllMarkedAsUnreaded(out));
  // The count has no failure value of its own: without a service it is simply 0.
  EXPECT_EQ(mgr.GetSessionMarkedUnreadCount(L"a@h"), 0);
  // Type 1 is accepted when a service exists, as the push test shows, so the refusal here comes
  // from the absent service and not from the record.
  EXPECT_FALSE(mgr.OnMarkDataPush(MarkPushRecord_s{1, {{L"a@h", {MarkMessageItem_s{}}}}}));
  EXPECT_FALSE(mgr.RefreshMarks());
  EXPECT_FALSE(mgr.IsReady());
  EXPECT_FALSE(mgr.SyncMessages({}, id));  // nor without a channel
  // Nothing is checked after this call; the point is that Reset can run with neither a service nor
  // a channel.
  mgr.Reset();
}

// The marks are chosen so that a wrong flag test or a loose session match would add or drop an
// item in the single delete.
TEST_F(MarkMgrTest, UnMarkAllUnreadDeletesTheSessionsUnreadMarksOnly) {
  svc_->AddMark(L"bob@h", L"m1", 10, 1);
  svc_->AddMark(L"bob@h", L"m2", 20, 3);  // unread and starred: deleted as unread only
  svc_->AddMark(L"bob@h", L"m3", 30, 2);  // starred only
  // This id and the next one are a longer and a shorter neighbour of bob@h. A prefix comparison in
  // either direction would wrongly pick up m4 or m5.
  svc_->AddMark(L"bob@h2", L"m4", 40, 1);
  svc_->AddMark(L"bob", L"m5", 50, 1);
  EXPECT_TRUE(mgr_->UnMarkAllUnread(L"bob@h"));
  ASSERT_EQ(svc_->local.size(), 1u);
  EXPECT_EQ(svc_->local[0].kind, 3);
  // Items carry the flag being removed, not the mark's whole word: m2 has flags 3 but is sent as
  // 1, which leaves its star alone.
  EXPECT_EQ(Items(svc_->local[0].items), (std::vector<std::string>{"bob@h/m1@10:1", "bob@h/m2@20:1"}));
  EXPECT_EQ(svc_->order, (std::vector<std::string>{"local", "store"}));

  // A session without marks still sends one delete, with no items.
  svc_->local.clear();
  svc_->order.clear();
  EXPECT_TRUE(mgr_->UnMarkAllUnread(L"carol@h"));
  ASSERT_EQ(svc_->local.size(), 1u);
  EXPECT_EQ(svc_->local[0].kind, 3);
  EXPECT_TRUE(svc_->local[0].items.empty());
  EXPECT_EQ(svc_->order, (std::vector<std::string>{"local", "store"}));
}

// Mirrors the unread delete for the star flag, across all sessions and then within one.
TEST_F(MarkMgrTest, StarDiscardsPickOnlyStarredItems) {
  svc_->AddMark(L"a@h", L"m1", 10, 1);
  svc_->AddMark(L"a@h", L"m2", 20, 2);
  svc_->AddMark(L"b@h", L"m3", 30, 3);
  svc_->AddMark(L"b@h", L"m4", 40, 1);
  EXPECT_TRUE(mgr_->DiscardAllStaredMessages());
  ASSERT_EQ(svc_->local.size(), 1u);
  EXPECT_EQ(svc_->local[0].kind, 3);
  // m3 has flags 3 and is sent as 2, so its unread half is not part of the delete. m1 and m4 have
  // flags 1 and are passed over.
  EXPECT_EQ(Items(svc_->local[0].items), (std::vector<std::string>{"a@h/m2@20:2", "b@h/m3@30:2"}));

  svc_->local.clear();
  EXPECT_TRUE(mgr_->DiscardSessionStaredMessages(L"b@h"));
  ASSERT_EQ(svc_->local.size(), 1u);
  EXPECT_EQ(Items(svc_->local[0].items), std::vector<std::string>{"b@h/m3@30:2"});

  // The double records changes without applying them to its marks, so both starred messages are
  // still found after the two discards.
  std::vector<MessageSendInfo_s> starred;
  EXPECT_TRUE(mgr_->GetAllStaredMessages(starred));
  EXPECT_EQ(Keys(starred), (std::vector<std::string>{"a@h/m2@20", "b@h/m3@30"}));
}

TEST_F(MarkMgrTest, CollectionsAndTheirFailures) {
  std::vector<MessageSendInfo_s> out;
  // Having no marks is a success with an empty result, which callers can tell apart from the
  // failures further down.
  EXPECT_TRUE(mgr_->GetAllMarkedAsUnreaded(out));
  EXPECT_TRUE(out.empty());

  svc_->AddMark(L"a@h", L"m1", 10, 1);
  svc_->AddMark(L"b@h", L"m2", 20, 2);
  svc_->AddMark(L"b@h", L"m3", 30, 1);
  out.push_back(Info(L"kept@h", L"k", 1));  // queries append
  EXPECT_TRUE(mgr_->GetAllMarkedAsUnreaded(out));
  EXPECT_EQ(Keys(out), (std::vector<std::string>{"kept@h/k@1", "a@h/m1@10", "b@h/m3@30"}));
  out.clear();
  EXPECT_TRUE(mgr_->GetSessionMarkedAsUnreaded(L"b@h", out));
  EXPECT_EQ(Keys(out), std::vector<std::string>{"b@h/m3@30"});

  // One entity that is not of the mark kind fails the whole collection and applies nothing.
  svc_->extra.emplace_back(ns_orva_syncer::MakeSyncEntity<1>({CStringW(L"sticker")}));
  // The entity is built as kind 1, whereas the counts below ask for kind 3.
  out.clear();
  EXPECT_FALSE(mgr_->GetAllMarkedAsUnreaded(out));
  EXPECT_TRUE(out.empty());
  // The bulk delete depends on the same collection, so it fails too, and it must do so before
  // sending a partial change.
  EXPECT_FALSE(mgr_->UnMarkAllUnread(L"a@h"));
  EXPECT_TRUE(svc_->local.empty());

  // The count still works with the foreign entity present, because it goes to the service as a
  // filter instead of collecting entities. Of the two marks of b@h, just m3 has the unread bit,
  // hence 1.
  EXPECT_EQ(mgr_->GetSessionMarkedUnreadCount(L"b@h"), 1);
  ASSERT_EQ(svc_->counted.size(), 1u);
  EXPECT_EQ(svc_->counted[0].kind, 3);
  EXPECT_EQ(svc_->counted[0].mask1, 1u);
  EXPECT_EQ(svc_->counted[0].mask2, 0u);
}

// Maps the push type to a change kind: 1 sets, 2 deletes (kind 3) and 3 becomes kind 0. Two
// sessions in a push give two changes, each holding that session's items.
TEST_F(MarkMgrTest, PushesBecomeServerChangesPerSession) {
  struct Case {
    int32_t type;
    int32_t kind;
  };
  for (const Case c : {Case{1, 1}, Case{2, 3}, Case{3, 0}}) {
    SCOPED_TRACE(c.type);
    svc_->server.clear();
    MarkPushRecord_s push;
    push.value = c.type;
    // Flags pass through as they arrive, so one change may mix an unread item with a starred one.
    push.marks[L"a@h"] = {MarkMessageItem_s{L"a@h", L"m1", 10, 1, 0}, MarkMessageItem_s{L"a@h", L"m2", 20, 2, 0}};
    push.marks[L"b@h"] = {MarkMessageItem_s{L"b@h", L"m3", 30, 1, 0}};
    EXPECT_TRUE(mgr_->OnMarkDataPush(push));
    ASSERT_EQ(svc_->server.size(), 2u);
    EXPECT_EQ(svc_->server[0].kind, c.kind);
    EXPECT_EQ(Items(svc_->server[0].items), (std::vector<std::string>{"a@h/m1@10:1", "a@h/m2@20:2"}));
    EXPECT_EQ(svc_->server[1].kind, c.kind);
    EXPECT_EQ(Items(svc_->server[1].items), std::vector<std::string>{"b@h/m3@30:1"});
  }
  svc_->server.clear();
  // Type 0 has no change kind, so the push is refused and no session of it is applied.
  EXPECT_FALSE(mgr_->OnMarkDataPush(MarkPushRecord_s{0, {{L"a@h", {MarkMessageItem_s{}}}}}));
  EXPECT_TRUE(svc_->server.empty());
  EXPECT_TRUE(svc_->local.empty());  // pushes are never stored back
}

// The returned id ties three things together: the runner's pending request, the manager's
// in-flight set and, later, the answer.
TEST_F(MarkMgrTest, SyncMessagesSendsOneQueryAndTracksIt) {
  CStringW id;
  EXPECT_FALSE(mgr_->SyncMessages({Info(L"a@h", L"m", 1)}, id)) << "no channel before Init";
  Init();

  // An empty list is still a valid query. It goes out with no parameters and query flag 0, whereas
  // a list with entries sets the flag to 1.
  EXPECT_TRUE(mgr_->SyncMessages({}, id));
  ASSERT_EQ(runner_.pending.count(id), 1u);
  auto* empty = dynamic_cast<XMS_QueryMarkMessages*>(runner_.pending[id]);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->requestType, 1003);
  EXPECT_TRUE(empty->params.empty());
  EXPECT_EQ(empty->queryFlags, 0);

  CStringW id2;
  EXPECT_TRUE(mgr_->SyncMessages({Info(L"a@h", L"m1", 10), Info(L"b@h", L"m2", 20)}, id2));
  auto* q = dynamic_cast<XMS_QueryMarkMessages*>(runner_.pending[id2]);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(q->params.size(), 2u);
  // Each message becomes one parameter of kind 3 with its session and its send time in value1;
  // here m2's time 20 arrives at index 1, so the order of the input is kept.
  EXPECT_EQ(q->params[1].kind, 3);
  EXPECT_EQ(U(q->params[1].sessionId), "b@h");
  EXPECT_EQ(q->params[1].value1, 20);
  EXPECT_EQ(q->params[1].value2, 0);
  EXPECT_EQ(q->queryFlags, 1);
  EXPECT_EQ(runner_.flags, (std::vector<int>{1, 1}));
  EXPECT_EQ(mgr_->InFlightRequests(), (std::set<CStringW>{id, id2}));

  // A refused send leaves nothing in flight (ASan: the request is freed).
  runner_.accept = false;
  CStringW id3;
  EXPECT_FALSE(mgr_->SyncMessages({Info(L"a@h", L"m1", 10)}, id3));
  // Still the two earlier requests: the refused one must not stay in the set, since no completion
  // would come to remove it.
  EXPECT_EQ(mgr_->InFlightRequests().size(), 2u);
}

// Builds both the answers and the expected output, so the tests can compare the wrapped text byte
// for byte.
std::string Stanza(const std::string& id, int64_t t) {
  return "<message id=\"" + id + "\" type=\"chat\"><body>x</body><qmext t=\"" + std::to_string(t) + "\"/></message>";
}

// Five answers in two sessions lead to three calls to the client, each a stanza wrapped in a
// history element that carries the request id.
TEST_F(MarkMgrTest, ACompletionHandsEachCheckedStanzaToTheClient) {
  Init();
  CStringW id;
  ASSERT_TRUE(mgr_->SyncMessages({Info(L"a@h", L"m1", 10)}, id));
  // The callback fills in the reply before the completion reaches the manager.
  ASSERT_TRUE(runner_.Finish<XMS_QueryMarkMessages>(id, [](XMS_QueryMarkMessages& r) {
    r.messages[L"a@h"] = {CStringA(Stanza("m1", 10)), CStringA(Stanza("m2", 20))};
    r.messages[L"b@h"] = {CStringA(Stanza("m3", 30)), CStringA("<message"),  // refused: never handed on
                          CStringA("")};
  }));
  // The part of the wrapper that is the same for all three stanzas; just the last attribute in
  // front of it differs.
  const std::string key = "\" value=\"0\" type=\"7\" id=\"" + U(id) + "\">";
  ASSERT_EQ(client_.processed.size(), 3u);
  EXPECT_EQ(std::string(client_.processed[0].view()),
            "<history xmlns=\"orva:history\" last=\"false" + key + Stanza("m1", 10) + "</history>");
  EXPECT_EQ(std::string(client_.processed[1].view()),
            "<history xmlns=\"orva:history\" last=\"true" + key + Stanza("m2", 20) + "</history>");
  // b@h's last is the empty answer, so m3 is not marked last.
  EXPECT_EQ(std::string(client_.processed[2].view()),
            "<history xmlns=\"orva:history\" last=\"false" + key + Stanza("m3", 30) + "</history>");
  // Refused stanzas do not hold the request open: once the answer is handled, its id is gone.
  EXPECT_TRUE(mgr_->InFlightRequests().empty());
}

// Code 0 with no messages and code 7 take the same way out: one event under the mark request kind,
// with the request's id and code, so a waiting caller hears about both.
TEST_F(MarkMgrTest, ErrorsAndEmptyAnswersReportAnEmptyResultThroughTheAdaptor) {
  Init();
  AdaptorListener heard;
  adaptor_.GetListenerMgr()->AddListener(XMSRequest_MarkMessage, &heard);
  for (int code : {0, 7}) {
    SCOPED_TRACE(code);
    heard.events.clear();
    CStringW id;
    ASSERT_TRUE(mgr_->SyncMessages({Info(L"a@h", L"m1", 10)}, id));
    ASSERT_TRUE(runner_.Finish<XMS_QueryMarkMessages>(id, [code](XMS_QueryMarkMessages& r) { r.errorCode = code; }));
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0].key.kind, XMSRequest_MarkMessage);
    EXPECT_EQ(std::string(heard.events[0].key.requestId.view()), U(id));
    EXPECT_EQ(heard.events[0].code, code);
    EXPECT_TRUE(mgr_->InFlightRequests().empty());
  }
  // The listener is a local, while the adaptor belongs to the fixture and outlives it, so its
  // pointer has to be taken out here.
  adaptor_.GetListenerMgr()->RemoveListener(XMSRequest_MarkMessage, &heard);
}

TEST_F(MarkMgrTest, CancelledCompletionDoesNothingAndResetCancelsAtTheRunner) {
  Init();
  CStringW a, b;
  ASSERT_TRUE(mgr_->SyncMessages({Info(L"a@h", L"m1", 10)}, a));
  ASSERT_TRUE(mgr_->SyncMessages({Info(L"a@h", L"m2", 20)}, b));
  runner_.pending[a]->SetCanceled();
  ASSERT_TRUE(runner_.Finish<XMS_QueryMarkMessages>(a, [](XMS_QueryMarkMessages& r) {
    r.messages[L"a@h"] = {CStringA(Stanza("m1", 10))};
  }));
  EXPECT_TRUE(client_.processed.empty());
  // A cancelled completion returns before the bookkeeping as well, so the id stays in flight until
  // Reset clears it.
  EXPECT_EQ(mgr_->InFlightRequests().count(a), 1u);

  mgr_->Reset();
  // Reset asks the runner for both ids, although a has already finished there, so taking an id
  // that is no longer pending has to be harmless.
  EXPECT_EQ(runner_.taken, (std::vector<std::pair<CStringW, int>>{{a, 0}, {b, 0}}));
  EXPECT_TRUE(runner_.pending.empty());  // b was taken out and deleted (ASan)
  EXPECT_TRUE(mgr_->InFlightRequests().empty());
  EXPECT_EQ(svc_->comm.cancels, 1);
  EXPECT_EQ(svc_->db, nullptr);
  EXPECT_EQ(mgr_->GetSyncService(), svc_);  // the service and its marks stay
}

// The first refresh has no earlier one to wait for. After that the test stands one second short of
// the limit, then before the last refresh, then exactly on the limit.
TEST_F(MarkMgrTest, RefreshIsPacedByTwoMinutesAndAClockStepBackDoesNotBlockIt) {
  plat::clock::fake_clock clock;
  EXPECT_TRUE(mgr_->RefreshMarks());
  EXPECT_EQ(svc_->resets, 1);
  clock.advance_ms(119 * 1000);
  EXPECT_FALSE(mgr_->RefreshMarks());
  EXPECT_EQ(svc_->resets, 1);
  clock.set_real_time_us(1615107907042000LL - 60 * 1000000LL);  // stepped back before the last refresh
  EXPECT_TRUE(mgr_->RefreshMarks());
  EXPECT_EQ(svc_->resets, 2);
  // Counted from the refresh made after the step back, exactly 120 seconds have passed, so the
  // limit itself already allows a refresh.
  clock.advance_ms(120 * 1000);
  EXPECT_TRUE(mgr_->RefreshMarks());
  EXPECT_EQ(svc_->resets, 3);
}

// Covers the wiring of channel and mark API, the way completions travel from the API through the
// manager to the service, and the states that count as ready.
TEST_F(MarkMgrTest, InitWiresTheServiceAndReadinessFollowsItsState) {
  Init();
  EXPECT_EQ(svc_->comm.channel, &runner_);
  EXPECT_EQ(svc_->comm.markApi, &markApi_);
  // The manager hears the mark calls' completions, and stops hearing them when it goes.
  EXPECT_EQ(markApi_.sink, static_cast<KV_webservice::IOrvaMarkMessageSink*>(mgr_.get()));
  markApi_.sink->OnMarkMessageReturned(L"mark-9", 0);
  ASSERT_FALSE(svc_->storeReturns.empty());
  EXPECT_EQ(svc_->storeReturns.back().first, CStringW(L"mark-9"));
  svc_->storeReturns.clear();

  svc_->state.state = ns_orva_syncer::Initial;
  EXPECT_FALSE(mgr_->IsReady());
  svc_->state.state = ns_orva_syncer::DirtyBeforeFetch;
  EXPECT_FALSE(mgr_->IsReady());
  svc_->state.state = ns_orva_syncer::Dirty;
  EXPECT_TRUE(mgr_->IsReady());
  // The state is still Dirty at this point, so the refusal comes from the service having no state
  // to report.
  svc_->hasState = false;
  EXPECT_FALSE(mgr_->IsReady());

  svc_->storeAnswer = 0;
  // The manager returns the service's own answer and passes the id and error code on unchanged.
  EXPECT_EQ(mgr_->OnMarkReqReturn(L"77", 5), 0);
  EXPECT_EQ(svc_->storeReturns, (std::vector<std::pair<CStringW, int32_t>>{{L"77", 5}}));

  // The API double lives longer than the manager, so a sink left behind would dangle.
  mgr_.reset();
  EXPECT_EQ(markApi_.sink, nullptr);
}

// Adding a listener twice must not make it hear twice, and a null listener must be ignored;
// otherwise the notification below would count 2 or call through null.
TEST_F(MarkMgrTest, TheWatcherTellsEachRegisteredListenerOnce) {
  Listener one, two;
  mgr_->AddEventListener(&one);
  mgr_->AddEventListener(&one);
  mgr_->AddEventListener(&two);
  mgr_->AddEventListener(nullptr);
  ASSERT_NE(svc_->listener, nullptr);
  svc_->listener->OnMarkUnreadDataReady();
  EXPECT_EQ(one.calls, 1);
  EXPECT_EQ(two.calls, 1);
}

// With nothing to add the result is false and the output keeps its one entry; otherwise the marks
// go behind what is already there.
TEST_F(MarkMgrTest, CollectUnsyncedMarksAppendsTheGivenMarks) {
  std::vector<MessageSendInfo_s> out{Info(L"x@h", L"k", 1)};
  EXPECT_FALSE(mgr_->CollectUnsyncedMarks({}, out));
  EXPECT_EQ(out.size(), 1u);
  EXPECT_TRUE(mgr_->CollectUnsyncedMarks({Info(L"a@h", L"m", 2)}, out));
  EXPECT_EQ(Keys(out), (std::vector<std::string>{"x@h/k@1", "a@h/m@2"}));
}

}  // namespace
}  // namespace ns_orva_messager
