// A chat session's history: pages from a real messenger database file through the data model,
// the link checks on crafted chains, the server history query with its start time, the merge of
// a scripted result with the links repaired in the rows, and the release of the pending query.
// The messenger is a double with a settable sign-on time, connection and request runner.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "kestrinptappmodule/mmessager/testing/PTAppMessengerOverride.h"
#include "outside/jvt/messenger_db.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/requests.h"
#include "platform/clock/clock.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;

const wchar_t kHistoryPeer[] = L"peer@orva.test";
constexpr int64_t kNowSeconds = 1615107907;  // the fake clock's start
constexpr int64_t kBase = 1615000000;         // seconds of the oldest test messages

std::string SessionHistoryN(const CStringW& s) { return Jvt::WideToUTF8(s.view()).str(); }
std::vector<std::string> Ids(const std::vector<CStringW>& ids) {
  std::vector<std::string> out;
  for (const CStringW& id : ids) out.push_back(SessionHistoryN(id));
  return out;
}
CStringW W(const std::string& s) { return CStringW(std::wstring(s.begin(), s.end())); }

// The runner's find-and-take, recorded; a found request is a fresh one the caller deletes.
class RunnerDouble : public KV_webservice::IKVWebServiceRequestRunner {
 public:
  std::vector<std::string> taken;
  int live = 0;
  struct Counted : KV_webservice::BaseRequest {
    explicit Counted(int* n) : n_(n) { ++*n_; }
    ~Counted() override { --*n_; }
    int* n_;
  };
  int RunRequest(KV_webservice::BaseRequest*, int) override { return 0; }
  KV_webservice::BaseRequest* TakeRequest(const CStringW& id, int flag) override {
    taken.push_back(SessionHistoryN(id) + ":" + std::to_string(flag));
    return new Counted(&live);
  }
};

class MessengerDouble : public COrvaMessenger {
 public:
  MessengerDouble() : COrvaMessenger(nullptr) {}
  int64_t GetSignOnStamp() override { return logonTime; }
  bool IsConnectionGood() override { return connected; }
  KV_webservice::IKVWebServiceRequestRunner* GetXMSRequestChannel() override { return runner; }
  int64_t logonTime = 1;
  bool connected = true;
  KV_webservice::IKVWebServiceRequestRunner* runner = nullptr;
};

// The session over the data model, with its page state in view.
class Session : public COrvaChatSession {
 public:
  explicit Session(COrvaMessengerData* model, IOrvaChatSessionSink* sink)
      : COrvaChatSession(model, model, model, sink) {
    SetOneToOneSessionID(CStringW(kHistoryPeer));
  }
  using COrvaChatSession::m_dbHasMore;
  using COrvaChatSession::m_historySynced;
  using COrvaChatSession::m_lastDBQueryStartTime;
  using COrvaChatSession::m_localMore;
  using COrvaChatSession::m_newestPageEndTime;
  using COrvaChatSession::m_pSyncRequest;
  using COrvaChatSession::m_reloadCheckTime;
  using COrvaChatSession::m_serverMore;
  using COrvaChatSession::m_syncAnchorMsgID;
  using COrvaChatSession::m_syncAnchorTime;
};

struct Msg {
  std::string id;
  int64_t seconds;
  int64_t serverMs;
  int64_t linkMs;
  int32_t type = 0;
};

class SessionHistoryTest : public testing::DataModelFixture {
 protected:
  // The session's rows; then the sign-in, the session and the messenger.
  void Open(const std::vector<Msg>& rows) {
    Start([&](DB* db) {
      SaveBuddies(db, {kHistoryPeer});
      Jvt::COrvaCurrMessengerDBTransactionBlock block;
      for (const Msg& m : rows) ASSERT_TRUE(db->AddMessage(Row(m)));
    });
    session_ = std::make_unique<Session>(model_.get(), &sink_);
    sink_.onSearchHistory = [this](CStringW& id, const XMSFetchParam_s&) {
      id = W("xms-" + std::to_string(sink_.historyQueries.size()));
      return refuse_ ? 0 : 1;
    };
  }
  static orva_data::MessageDBRecordEx_s Row(const Msg& m) {
    orva_data::MessageDBRecordEx_s row;
    row.messageId = W(m.id);
    row.peerJid = kHistoryPeer;
    row.isMine = 0;
    row.type = m.type;
    row.state = 3;
    row.read = 1;
    row.messageTime = m.seconds * 1000000;
    row.serverTime = CStringW(std::to_wstring(m.serverMs));
    row.prevServerTime = m.linkMs;
    return row;
  }
  // A chain of `n` messages one second apart from kBase, each linked to the one before;
  // ids "m0" (oldest) .. "m<n-1>".
  static std::vector<Msg> Chain(int n, int64_t first = kBase) {
    std::vector<Msg> out;
    for (int i = 0; i < n; ++i) {
      const int64_t s = first + i;
      out.push_back({"m" + std::to_string(i), s, s * 1000 + 7, i == 0 ? 0 : (s - 1) * 1000 + 7});
    }
    return out;
  }
  IOrvaMessage* M(const std::string& id) { return session_->GetMessageById(W(id)); }
  // The row as the file holds it.
  orva_data::MessageDBRecordEx_s Stored(const std::string& id) {
    orva_data::MessageDBRecordEx_s row;
    Jvt::msgdb::instance()->QueryMessageByGuid(W(id), &row);
    return row;
  }
  std::vector<XMSTrackRecord_s> Returned(const std::vector<std::pair<std::string, int64_t>>& newestFirst) {
    std::vector<XMSTrackRecord_s> out;
    for (const auto& [id, t] : newestFirst) {
      XMSTrackRecord_s r;
      r.sessionId = kHistoryPeer;
      r.messageId = W(id);
      r.serverTime = t;
      out.push_back(r);
    }
    return out;
  }

  plat::clock::fake_clock clock_;
  MessengerDouble messenger_;
  testing::ScopedPTAppMessenger scoped_{&messenger_};
  std::unique_ptr<Session> session_;
  bool refuse_ = false;
};

// --- Pages from the database ----------------------------------------------------------------

TEST_F(SessionHistoryTest, FirstLoadTakesTheNewestHundred) {
  Open(Chain(250));
  ASSERT_TRUE(session_->FetchMessageFromDB(10));
  ASSERT_EQ(session_->GetMessageCount(), 100);
  EXPECT_EQ(SessionHistoryN(session_->GetCachedMessageIds().front()), "m150");
  EXPECT_EQ(SessionHistoryN(session_->GetCachedMessageIds().back()), "m249");
  EXPECT_EQ(session_->m_lastDBQueryStartTime, kBase + 150 + 1);
  EXPECT_TRUE(session_->HasMoreMessagesInDB());
  // The loaded range starts above the oldest loaded second.
  EXPECT_FALSE(session_->IsMessageInDBLoadedRange(W("m151")));
  EXPECT_TRUE(session_->IsMessageInDBLoadedRange(W("m152")));
}

TEST_F(SessionHistoryTest, AShortResultClearsTheDatabaseMoreFlag) {
  Open(Chain(30));
  ASSERT_TRUE(session_->FetchMessageFromDB(100));
  EXPECT_EQ(session_->GetMessageCount(), 30);
  EXPECT_FALSE(session_->HasMoreMessagesInDB());
}

TEST_F(SessionHistoryTest, PagingReachesOlderHistoryPastOneCrowdedSecond) {
  std::vector<Msg> rows;
  for (int i = 0; i < 50; ++i) rows.push_back({"old" + std::to_string(i), kBase + i, (kBase + i) * 1000, 0});
  for (int i = 0; i < 150; ++i) rows.push_back({"busy" + std::to_string(i), kBase + 100, (kBase + 100) * 1000 + i, 0});
  Open(rows);
  int loads = 0;
  while (session_->HasMoreMessagesInDB() && loads < 20) {
    ASSERT_TRUE(session_->FetchMessageFromDB(60));
    ++loads;
  }
  EXPECT_FALSE(session_->HasMoreMessagesInDB());
  EXPECT_EQ(session_->GetMessageCount(), 200);
  EXPECT_LT(loads, 20);
  EXPECT_EQ(SessionHistoryN(session_->GetCachedMessageIds().front()), "old0");
}

TEST_F(SessionHistoryTest, NeedLoadDBTable) {
  Open(Chain(250));
  EXPECT_TRUE(session_->NeedLoadDB(CStringW(), 20));  // never loaded
  ASSERT_TRUE(session_->FetchMessageFromDB(100));      // m150 .. m249
  const std::vector<std::tuple<std::string, int32_t, bool>> cases = {
      {"", 20, false},       // the 20 newest lie above the loaded second
      {"", 100, true},       // the 100th newest is in the oldest loaded second
      {"", 101, true},       // fewer cached than the window
      {"m200", 20, false},   // 19 older ids are cached, well inside the range
      {"m160", 20, true},    // not enough cached below it
      {"m160", 11, true},    // m150, ten places older, lies outside the safe range
      {"m170", 11, false},   // m160 lies inside it
      {"nope", 20, false},   // an id not cached loads nothing
  };
  for (const auto& [start, window, want] : cases) {
    EXPECT_EQ(session_->NeedLoadDB(W(start), window), want) << start << " " << window;
  }
}

TEST_F(SessionHistoryTest, RequestedIdsAndMoreMessages) {
  Open(Chain(30));
  std::vector<CStringW> out;
  EXPECT_FALSE(session_->GetRequestedMessageIds(CStringW(), out, 5));  // empty cache
  ASSERT_TRUE(session_->GetLocalNewestPage(out, 5));
  EXPECT_EQ(Ids(out), (std::vector<std::string>{"m25", "m26", "m27", "m28", "m29"}));
  EXPECT_EQ(session_->m_localMore, 1);
  EXPECT_TRUE(session_->GetMessageIdsBefore(W("m2"), out, 5));
  EXPECT_EQ(Ids(out), (std::vector<std::string>{"m0", "m1"}));
  EXPECT_FALSE(session_->GetRequestedMessageIds(W("m0"), out, 5));  // the oldest
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(session_->GetLocalPrevPage(W("m2"), out, 5));
  EXPECT_EQ(session_->m_localMore, 0);  // m0 is the start of the history
}

// --- Times and links ----------------------------------------------------------------------

TEST_F(SessionHistoryTest, SortTimeTable) {
  Open({});
  // type, local seconds, server ms, sort time
  const int64_t s = kBase;
  const std::vector<std::tuple<int32_t, int64_t, int64_t>> cases = {
      {0, 0, s * 1000},                             // server time 0: the local time
      {20, s * 1000 + 15000, s * 1000 + 999},       // a local system message 15 s off
      {20, s * 1000 - 15000, s * 1000 + 999},
      {88, s * 1000 + 10000, s * 1000 + 10000},     // exactly 10 s keeps the server time
      {0, s * 1000 + 15000, s * 1000 + 15000},      // not a system message
  };
  for (const auto& [type, server, want] : cases) {
    COrvaMessage m(CStringW(kHistoryPeer), nullptr, nullptr);
    m.m_type = type;
    m.m_messageTime = Jvt::Time::FromTimeT(static_cast<time_t>(s));
    m.SetServerTime(server);
    EXPECT_EQ(session_->GetMessageSortTime(&m), want) << type << " " << server;
  }
}

TEST_F(SessionHistoryTest, LinkingGivesALocalSystemMessageItsTimeAndStoresBoth) {
  Open({{"sys", kBase, 0, 0, 21}, {"next", kBase + 5, kBase * 1000 + 5000, 123}});
  ASSERT_TRUE(session_->FetchMessageFromDB(100));
  ASSERT_TRUE(session_->LinkMessages(W("sys"), W("next")));
  EXPECT_EQ(M("sys")->GetServerTime(), kBase * 1000);
  EXPECT_EQ(M("next")->GetPrevMessageServerTime(), kBase * 1000);
  EXPECT_EQ(Sql("SELECT stime FROM msg WHERE mid='sys'"), std::vector<std::string>{std::to_string(kBase * 1000)});
  EXPECT_EQ(Stored("next").prevServerTime, kBase * 1000);
  EXPECT_FALSE(session_->LinkMessages(W("sys"), W("absent")));
}

TEST_F(SessionHistoryTest, ChainChecksOnCraftedLinks) {
  std::vector<Msg> rows = Chain(10);
  rows[5].linkMs = 1;  // a hole between m4 and m5
  Open(rows);
  ASSERT_TRUE(session_->FetchMessageFromDB(100));
  EXPECT_TRUE(session_->IsDirtyPage(W("m9"), 3));     // the newest id
  EXPECT_TRUE(session_->IsDirtyPage(W("nope"), 3));   // not cached
  EXPECT_FALSE(session_->IsDirtyPage(W("m8"), 3));    // m7 m6 m5 all linked
  EXPECT_TRUE(session_->IsDirtyPage(W("m8"), 4));     // reaches the hole at m4
  EXPECT_TRUE(session_->IsDirtyPage(W("m2"), 3));     // fewer than 3 older
  EXPECT_FALSE(session_->IsDirtyPage(CStringW(), 3));

  std::vector<CStringW> out;
  // Without a newest-page range the walk stops at the hole.
  ASSERT_TRUE(session_->GetEnoughNewMessages(out, 8));
  EXPECT_EQ(Ids(out), (std::vector<std::string>{"m5", "m6", "m7", "m8", "m9"}));
  // A hole whose older message lies inside the last newest page's range is passed over ...
  session_->m_newestPageEndTime = (kBase + 4) * 1000 + 7;
  ASSERT_TRUE(session_->GetEnoughNewMessages(out, 8));
  EXPECT_EQ(out.size(), 8u);
  // ... one below it is not.
  session_->m_newestPageEndTime = (kBase + 4) * 1000 + 8;
  ASSERT_TRUE(session_->GetEnoughNewMessages(out, 8));
  EXPECT_EQ(out.size(), 5u);
  ASSERT_TRUE(session_->FetchLocaldbLinkedMessages(out, 8));
  EXPECT_EQ(out.size(), 5u);

  messenger_.logonTime = 0;
  EXPECT_FALSE(session_->IsEnoughForFirstLoad(3));
  messenger_.logonTime = (kBase + 9) * 1000 + 7;
  EXPECT_TRUE(session_->IsEnoughForFirstLoad(3));
  EXPECT_FALSE(session_->IsEnoughForFirstLoad(5));  // the walk reaches the hole
  messenger_.logonTime = (kBase + 9) * 1000 + 8;    // newest older than the sign-on
  EXPECT_FALSE(session_->IsEnoughForFirstLoad(3));
}

TEST_F(SessionHistoryTest, ReloadEmptiesTheCacheAndListsTheNewestAgain) {
  Open(Chain(150));
  std::vector<IOrvaMessage*> page;
  int64_t firstPageTime = 0;
  ASSERT_TRUE(session_->QueryMessagesByPage(page, 0, 20, 0, firstPageTime));
  EXPECT_EQ(firstPageTime, (kNowSeconds + 1) * 1000);
  ASSERT_EQ(page.size(), 20u);
  EXPECT_EQ(SessionHistoryN(page.back()->GetMessageID()), "m149");
  ASSERT_TRUE(session_->QueryMessagesByPage(page, 100, 20, 0, firstPageTime));  // loads older
  EXPECT_EQ(SessionHistoryN(page.front()->GetMessageID()), "m30");

  // Newer rows arrive in the file behind the cache's back.
  Jvt::msgdb::instance()->AddMessage(Row({"late", kBase + 500, (kBase + 500) * 1000, 0}));
  int64_t t = 0;
  sink_.onCheckHistorySyncTime = [](const CStringW&, int64_t* time) {
    *time += 1;
    return 1;
  };
  ASSERT_TRUE(session_->QueryMessagesByPage(page, 0, 20, 1, t));
  ASSERT_EQ(page.size(), 20u);
  EXPECT_EQ(SessionHistoryN(page.back()->GetMessageID()), "late");
  EXPECT_EQ(session_->GetMessageCount(), 100);
  // The first message of the page set the time, through the history helper's answer.
  EXPECT_EQ(t, (kBase + 131) * 1000 + 1);
}

TEST_F(SessionHistoryTest, PrevPageWhileTheConnectionIsDownStaysLocal) {
  Open(Chain(30));
  ASSERT_TRUE(session_->FetchMessageFromDB(100));
  messenger_.connected = false;
  std::vector<CStringW> out;
  CStringW requestId;
  int32_t isLocal = -1;
  ASSERT_TRUE(session_->GetPrevPageRequest(W("m20"), out, requestId, isLocal, 5));
  EXPECT_EQ(Ids(out), (std::vector<std::string>{"m15", "m16", "m17", "m18", "m19"}));
  EXPECT_EQ(isLocal, 1);
  EXPECT_TRUE(requestId.IsEmpty());
  EXPECT_TRUE(sink_.historyQueries.empty());
}

TEST_F(SessionHistoryTest, NewMessagesForReloadLookForAHoleAboveTheCheckTime) {
  std::vector<Msg> rows = Chain(10);
  rows[3].linkMs = 1;  // a hole between m2 and m3
  Open(rows);
  EXPECT_TRUE(session_->IsAnyNewMessagesForreload());  // nothing cached yet
  ASSERT_TRUE(session_->FetchMessageFromDB(100));
  // check time, answer
  const std::vector<std::pair<int64_t, bool>> cases = {
      {0, true},
      {(kBase + 10) * 1000, false},  // nothing newer than the check
      {(kBase + 5) * 1000, false},   // m4..m9 are linked
      {(kBase + 3) * 1000 + 7, true},  // m3 itself is new and its link is broken
      {(kBase + 2) * 1000, true},
  };
  for (const auto& [checkTime, want] : cases) {
    session_->m_reloadCheckTime = checkTime;
    EXPECT_EQ(session_->IsAnyNewMessagesForreload(), want) << checkTime;
  }
  messenger_.logonTime = 0;
  session_->m_reloadCheckTime = (kBase + 2) * 1000;
  EXPECT_FALSE(session_->IsAnyNewMessagesForreload());
}

// --- Server history ------------------------------------------------------------------------

TEST_F(SessionHistoryTest, ANewestPageWithAHoleSendsOneQuery) {
  std::vector<Msg> rows = Chain(10);
  rows[8].linkMs = 1;
  Open(rows);
  messenger_.logonTime = kBase * 1000;
  std::vector<CStringW> out;
  CStringW requestId;
  int32_t isLocal = -1;
  ASSERT_TRUE(session_->GetNewestPageRequest(out, requestId, isLocal, 5));
  EXPECT_EQ(isLocal, 0);
  EXPECT_EQ(SessionHistoryN(requestId), "xms-1");
  ASSERT_EQ(sink_.historyQueries.size(), 1u);
  const XMSFetchParam_s& q = sink_.historyQueries[0];
  EXPECT_EQ(q.kind, 3);
  EXPECT_EQ(SessionHistoryN(q.sessionId), SessionHistoryN(CStringW(kHistoryPeer)));
  EXPECT_EQ(q.anchorTime, (kNowSeconds + 1) * 1000 + 10000);
  EXPECT_EQ(q.secondTime, 0);
  EXPECT_EQ(q.count, 5);
  // One query at a time.
  ASSERT_TRUE(session_->GetNewestPageRequest(out, requestId, isLocal, 5));
  EXPECT_EQ(sink_.historyQueries.size(), 1u);
  EXPECT_EQ(isLocal, 1);
}

TEST_F(SessionHistoryTest, QueryStartTimeTable) {
  Open(Chain(10));
  ASSERT_TRUE(session_->FetchMessageFromDB(100));
  struct Case {
    std::string from;
    std::string anchorId;
    int64_t anchorTime;
    int64_t want;
  };
  const int64_t now = (kNowSeconds + 1) * 1000 + 10000;
  const std::vector<Case> cases = {
      {"m5", "", 0, (kBase + 5) * 1000 + 7 - 1},   // the start message's sort time - 1
      {"m5", "M5", 5000, 4999},                     // the remembered time, the id without case
      {"m5", "m5", 1, 1},                           // 1 is not lowered
      {"m5", "m5", 0, 0},
      {"", "", 777, 776},                           // a newest page after an invisible one
      {"", "", 0, now},                             // default: unchanged
  };
  for (const Case& c : cases) {
    session_->RememberSyncAnchor({W(c.anchorId), c.anchorTime});
    CStringW id;
    ASSERT_TRUE(session_->startSyncRequest(W(c.from), id, c.from.empty() ? 1 : 0, 5)) << c.from << c.anchorTime;
    EXPECT_EQ(sink_.historyQueries.back().anchorTime, c.want) << c.from << " " << c.anchorTime;
    EXPECT_TRUE(session_->m_syncAnchorMsgID.IsEmpty());
    EXPECT_EQ(session_->m_syncAnchorTime, 0);
    session_->finishedSyncRequest();
  }
  CStringW id;
  EXPECT_FALSE(session_->startSyncRequest(W("absent"), id, 0, 5));
  EXPECT_EQ(session_->m_pSyncRequest, nullptr);
}

TEST_F(SessionHistoryTest, ARefusedQueryLeavesNothingPending) {
  Open(Chain(10));
  ASSERT_TRUE(session_->FetchMessageFromDB(100));
  session_->RememberSyncAnchor({W("m5"), 5000});
  refuse_ = true;
  CStringW id;
  EXPECT_FALSE(session_->startSyncRequest(W("m5"), id, 0, 5));
  EXPECT_EQ(session_->m_pSyncRequest, nullptr);
  EXPECT_EQ(session_->m_syncAnchorTime, 5000);  // the position is kept for the next try
  refuse_ = false;
  EXPECT_TRUE(session_->startSyncRequest(W("m5"), id, 0, 5));
  EXPECT_EQ(sink_.historyQueries.size(), 2u);
  EXPECT_EQ(sink_.historyQueries.back().anchorTime, 4999);
}

TEST_F(SessionHistoryTest, ANewestPageResultIsMergedAndLinkedInTheRows) {
  // m5..m9 came from the server; locally m7 and m9 lost their links.
  std::vector<Msg> rows = Chain(10);
  rows[7].linkMs = 0;
  rows[9].linkMs = 42;
  rows.push_back({"note", kBase + 20, (kBase + 20) * 1000, 0, 21});  // not countable
  Open(rows);
  messenger_.logonTime = kBase * 1000;
  std::vector<CStringW> out;
  CStringW requestId;
  int32_t isLocal = -1;
  ASSERT_TRUE(session_->GetNewestPageRequest(out, requestId, isLocal, 6));
  ASSERT_EQ(isLocal, 0);
  session_->SetLastMessageId(W("m3"));

  std::vector<XMSTrackRecord_s> all;
  std::vector<IOrvaMessage*> visible;
  for (int i = 9; i >= 5; --i) {
    const int64_t t = (kBase + i) * 1000 + 7;
    all.push_back(Returned({{"m" + std::to_string(i), t}})[0]);
    visible.push_back(M("m" + std::to_string(i)));
  }
  session_->OnQueryMicroserviceMessagesReturn(visible, all, session_.get(), 0);
  EXPECT_EQ(session_->m_historySynced, 1);
  EXPECT_EQ(session_->m_serverMore, 0);  // 5 of 6 asked
  std::vector<CStringW> merged;
  session_->mergeAndLinkNewestMessages(all, visible, merged);
  EXPECT_EQ(session_->m_newestPageEndTime, (kBase + 5) * 1000 + 7);
  // The page, oldest first, over the six newest cached ids.
  EXPECT_EQ(Ids(merged), (std::vector<std::string>{"m5", "m6", "m7", "m8", "m9", "note"}));
  EXPECT_EQ(Stored("m7").prevServerTime, (kBase + 6) * 1000 + 7);
  EXPECT_EQ(Stored("m9").prevServerTime, (kBase + 8) * 1000 + 7);
  EXPECT_EQ(Stored("note").prevServerTime, (kBase + 9) * 1000 + 7);

  session_->finishedSyncRequest();
  EXPECT_EQ(SessionHistoryN(session_->GetLastMessageId()), "m9");
  EXPECT_EQ(session_->m_pSyncRequest, nullptr);
  EXPECT_EQ(sink_.Calls("OnHistorySyncRequestFinished").size(), 1u);
}

TEST_F(SessionHistoryTest, AnInvisibleResultIsRememberedForTheNextQuery) {
  Open(Chain(10));
  ASSERT_TRUE(session_->FetchMessageFromDB(100));
  CStringW id;
  ASSERT_TRUE(session_->startSyncRequest(W("m5"), id, 0, 5));
  const std::vector<XMSTrackRecord_s> all = Returned({{"x2", 4500}, {"x1", 4400}});
  session_->OnQueryMicroserviceMessagesReturn({}, all, session_.get(), 0);
  EXPECT_EQ(SessionHistoryN(session_->m_syncAnchorMsgID), "m5");
  EXPECT_EQ(session_->m_syncAnchorTime, 4400);
  session_->finishedSyncRequest();
  ASSERT_TRUE(session_->startSyncRequest(W("m5"), id, 0, 5));
  EXPECT_EQ(sink_.historyQueries.back().anchorTime, 4399);
  // A failed result changes none of it.
  session_->OnQueryMicroserviceMessagesReturn({}, {}, session_.get(), 7);
  EXPECT_EQ(session_->m_pSyncRequest->result, 7);
}

TEST_F(SessionHistoryTest, AnOlderPageStopsAtAHoleBelowTheResult) {
  std::vector<Msg> rows = Chain(10);
  rows[4].linkMs = 1;  // hole between m3 and m4
  rows[8].linkMs = 2;  // m8 lost its link to m7
  rows[8].type = 11;
  Open(rows);
  ASSERT_TRUE(session_->FetchMessageFromDB(100));
  CStringW id;
  ASSERT_TRUE(session_->startSyncRequest(W("m9"), id, 0, 8));
  // The server returned m8..m6; m5, m4 follow unbroken, the hole stops the walk there.
  const std::vector<XMSTrackRecord_s> all =
      Returned({{"m8", (kBase + 8) * 1000 + 7}, {"m7", (kBase + 7) * 1000 + 7}, {"m6", (kBase + 6) * 1000 + 7}});
  session_->m_serverMore = 1;
  std::vector<CStringW> merged;
  session_->mergeAndLinkOnepageMessages(all, {}, merged);
  EXPECT_EQ(Ids(merged), (std::vector<std::string>{"m4", "m5", "m6", "m7", "m8"}));
  EXPECT_EQ(Stored("m8").prevServerTime, (kBase + 7) * 1000 + 7);
  EXPECT_EQ(Stored("m4").prevServerTime, 1);  // the hole stays for the server to fill
}

TEST_F(SessionHistoryTest, ARobotMessageWithoutLinkIsLinkedBelow) {
  std::vector<Msg> rows = Chain(5);
  rows[4].linkMs = 0;
  rows[4].type = 11;
  Open(rows);
  ASSERT_TRUE(session_->FetchMessageFromDB(100));
  CStringW id;
  ASSERT_TRUE(session_->startSyncRequest(W("m4"), id, 0, 3));
  std::vector<CStringW> merged;
  session_->mergeAndLinkOnepageMessages(Returned({{"m3", (kBase + 3) * 1000 + 7}}), {}, merged);
  EXPECT_EQ(Stored("m4").prevServerTime, (kBase + 3) * 1000 + 7);
}

TEST_F(SessionHistoryTest, WithoutOlderServerHistoryThePageFillsFromTheCacheWithForcedLinks) {
  std::vector<Msg> rows = Chain(8);
  rows[3].linkMs = 0;
  rows[2].linkMs = 0;
  Open(rows);
  ASSERT_TRUE(session_->FetchMessageFromDB(100));
  CStringW id;
  ASSERT_TRUE(session_->startSyncRequest(W("m6"), id, 0, 5));
  const std::vector<XMSTrackRecord_s> all = Returned({{"m5", (kBase + 5) * 1000 + 7}});
  session_->OnQueryMicroserviceMessagesReturn({M("m5")}, all, session_.get(), 0);
  ASSERT_EQ(session_->m_serverMore, 0);
  std::vector<CStringW> merged;
  session_->mergeAndLinkOnepageMessages(all, {M("m5")}, merged);
  EXPECT_EQ(Ids(merged), (std::vector<std::string>{"m1", "m2", "m3", "m4", "m5"}));
  EXPECT_EQ(Stored("m3").prevServerTime, (kBase + 2) * 1000 + 7);
  EXPECT_EQ(Stored("m2").prevServerTime, (kBase + 1) * 1000 + 7);
}

TEST_F(SessionHistoryTest, CancelFreesThePendingQueryWhateverItsId) {
  Open(Chain(5));
  ASSERT_TRUE(session_->FetchMessageFromDB(100));
  RunnerDouble runner;
  messenger_.runner = &runner;
  CStringW id;
  ASSERT_TRUE(session_->startSyncRequest(W("m4"), id, 0, 3));
  EXPECT_TRUE(session_->CancelSyncRequest(W("other")));
  EXPECT_EQ(session_->m_pSyncRequest, nullptr);
  EXPECT_EQ(runner.taken, std::vector<std::string>{"other:0"});
  EXPECT_EQ(runner.live, 0);  // the taken request was deleted
  EXPECT_EQ(sink_.Calls("OnHistorySyncRequestCanceled").size(), 1u);
  EXPECT_FALSE(session_->CancelSyncRequest(CStringW()));
  // The next query goes out.
  EXPECT_TRUE(session_->startSyncRequest(W("m4"), id, 0, 3));
}

TEST_F(SessionHistoryTest, RemovingALinkedMiddleMessageLinksItsNeighbours) {
  std::vector<Msg> rows = Chain(5);
  rows[1].linkMs = 99;  // m1 is not linked to m0
  Open(rows);
  ASSERT_TRUE(session_->FetchMessageFromDB(100));
  session_->linkRemainingMessagesById(W("m2"));
  EXPECT_EQ(Stored("m3").prevServerTime, (kBase + 1) * 1000 + 7);
  session_->linkRemainingMessagesById(W("m1"));  // its own link is broken: nothing changes
  EXPECT_EQ(Stored("m2").prevServerTime, (kBase + 1) * 1000 + 7);
}

// The road of a real result: the history adaptor tracks the returned stanzas of the session's
// query and, once the last one was processed, records the result, merges the newest page into
// the model's session and finishes the query.
TEST_F(SessionHistoryTest, AResultThroughTheHistoryAdaptorIsMergedAndFinished) {
  std::vector<Msg> rows = Chain(8);
  rows[7].linkMs = 5;
  rows[6].linkMs = 6;
  Open(rows);
  int32_t created = 0;
  auto* live = dynamic_cast<COrvaChatSession*>(model_->GetOrCreateSession(created, CStringW(kHistoryPeer)));
  ASSERT_NE(live, nullptr);
  messenger_.logonTime = kBase * 1000;
  std::vector<CStringW> out;
  CStringW requestId;
  int32_t isLocal = -1;
  ASSERT_TRUE(live->GetNewestPageRequest(out, requestId, isLocal, 3));
  ASSERT_EQ(isLocal, 0);

  XMSHistoryMessageAdaptor adaptor;
  adaptor.SetSessionContainer(model_.get());
  adaptor.SetMessageContainer(model_.get());
  XMSMessageID_s key;
  key.kind = 2;
  key.requestId = Jvt::WideToUTF8(requestId.view());
  key.value = 0x1 | 0x2;  // the newest page of one session
  std::vector<int64_t> times;
  for (int i = 7; i >= 5; --i) {
    const int64_t t = (kBase + i) * 1000 + 7;
    times.push_back(t);
    XMSMessageParam_s p;
    p.key = key;
    p.sessionId = kHistoryPeer;
    p.isLast = i == 5 ? 1 : 0;
    p.stanza = Jvt::CStringA("<message id=\"m" + std::to_string(i) + "\" type=\"chat\"><qmext t=\"" +
                             std::to_string(t) + "\"/><body>x</body></message>");
    adaptor.TrackMessage(p);
  }
  for (int64_t t : times) adaptor.MessageReady(t, key);

  EXPECT_EQ(Stored("m7").prevServerTime, (kBase + 6) * 1000 + 7);
  EXPECT_EQ(Stored("m6").prevServerTime, (kBase + 5) * 1000 + 7);
  EXPECT_EQ(sink_.Calls("OnHistorySyncRequestFinished").size(), 1u);
  EXPECT_EQ(SessionHistoryN(live->GetLastMessageId()), "m7");
  // The session can query again.
  Jvt::CStringW next;
  EXPECT_TRUE(live->startSyncRequest(W("m5"), next, 0, 3));
}

}  // namespace
}  // namespace ns_orva_messager
