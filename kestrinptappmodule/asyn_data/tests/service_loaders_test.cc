// The background readers over the test user's own database file: two-stage message reads and
// their delivery order, the local-search migration against the real index, the one-read-at-a-
// time loaders, mentions reaching the user interface, and the index searchers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/MessageContainerStub.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/jvt/client_data.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using orva_data::MessageDBRecordEx_s;
using orva_data::MessageSessionResult;

std::string U(const CStringW& s) { return plat::text::wide_to_utf8(s.view()); }
CStringW W(const std::string& s) { return CStringW(plat::text::utf8_to_wide(s)); }

// Who heard what, in order: "container:<session>/<id>,..." and "listenerN:<request>:<count>".
struct Hearing {
  std::vector<std::string> events;
  std::vector<MessageDBRecordEx_s> containerRows;
  std::vector<MessageDBRecordEx_s> listenerRows;  // what the listeners were shown, all of them
};

class RecordingContainer final : public testing::MessageContainerStub {
 public:
  explicit RecordingContainer(Hearing& h) : h_(h) {}
  IOrvaMessage* GetMessage(const CStringW&, const CStringW&) override { return nullptr; }
  IOrvaMessage* FindMessage(const CStringW&, const CStringW&) override { return nullptr; }
  IOrvaMessage* QueryMessageByServerTime(const CStringW&, int64_t, int32_t) override { return nullptr; }
  IOrvaMessage* QueryMessageByXMPPGuid(const CStringW&, const CStringW&) override { return nullptr; }
  IOrvaMessage* FindMessageByServerTime(const CStringW&, int64_t) override { return nullptr; }
  void SaveMessage(IOrvaMessage*) override {}
  void UpdateFileOfMessage(IOrvaFile*) override {}
  bool SetSessionText(const CStringW&, const CStringW&) override { return false; }
  bool GetSessionText(const CStringW&, CStringW&) override { return false; }
  void OnAsynQueryMessage(const std::map<CStringW, std::vector<MessageDBRecordEx_s>>& rows) override {
    std::string e = "container";
    for (const auto& [session, list] : rows) {
      for (const MessageDBRecordEx_s& r : list) {
        e += ":" + U(session) + "/" + U(r.messageId);
        h_.containerRows.push_back(r);
      }
    }
    h_.events.push_back(e);
  }

 private:
  Hearing& h_;
};

class RecordingListener final : public AsynMessageLoader::MessageListener {
 public:
  RecordingListener(Hearing& h, std::string name) : h_(h), name_(std::move(name)) {}
  void OnMessagesLoaded(const CStringW& requestId, MessageSessionResult* result) override {
    size_t n = 0;
    for (const auto& [s, m] : *result) {
      n += m.size();
      for (const auto& [id, row] : m) h_.listenerRows.push_back(row);
    }
    h_.events.push_back(name_ + ":" + U(requestId) + ":" + std::to_string(n));
  }

 private:
  Hearing& h_;
  std::string name_;
};

MessageDBRecordEx_s Row(const std::string& session, const std::string& id, int32_t flags, int64_t seconds) {
  MessageDBRecordEx_s r;
  r.sessionId = W(session);
  r.peerJid = W(session);
  r.messageId = W(id);
  r.type = 0;
  r.state = 2;
  r.flags = flags;
  r.body = W("body of " + id);
  r.messageTime = seconds * 1000000;
  r.serverTime = W(std::to_string(seconds * 1000));
  if (flags & 0x1) {
    orva_data::MessageExtension x;
    x.name = W("ext-" + id);
    x.v1 = static_cast<int32_t>(seconds);
    x.text1 = W("t1-" + id);
    r.extensions.push_back(x);
  }
  if (flags & 0x2) {
    r.e2e.cipherText = W("cipher-" + id);
    r.e2e.keyText1 = Jvt::CStringA(("key-" + id).c_str());
    r.e2e.v2FileText5 = Jvt::CStringA(("file-" + id).c_str());
  }
  return r;
}

class ServiceLoadersTest : public testing::ServiceLayerFixture {
 protected:
  // A loader bound to my database (or the recorder over it), telling the recording container
  // and two listeners.
  std::unique_ptr<AsynMessageLoader> BoundLoader(bool recorded = false) {
    auto loader = std::make_unique<AsynMessageLoader>();
    loader->InitDB(recorded ? Recorder().db() : Db(), &container_);
    loader->AddMessageListener(&first_);
    loader->AddMessageListener(&second_);
    return loader;
  }

  // Pumps until every read started on my database before this call has answered: the
  // answers come in start order, so a last read of its own answering means the earlier ones
  // are done.
  void PumpPastEarlierReads() {
    AsynAtEventLoader fence;
    fence.InitDB(Db(), nullptr);
    ASSERT_EQ(1, fence.QueryAllAtEvents());
    ASSERT_TRUE(Pump([&] { return !fence.busy(); }));
    PumpIdle();
  }

  Hearing heard_;
  RecordingContainer container_{heard_};
  RecordingListener first_{heard_, "first"};
  RecordingListener second_{heard_, "second"};
};

// Rows with flags 0-3: unflagged results are delivered at the first answer, container first
// then the listeners in the order appended; a result with a flagged row waits for the second
// stage and then carries the stored extension items and E2E parts. The listeners after the
// container see the rows whole, as stored.
TEST_F(ServiceLoadersTest, TwoStageReadsDeliverContainerFirstThenListenersInOrder) {
  std::vector<MessageDBRecordEx_s> stored;
  for (int32_t flags = 0; flags <= 3; ++flags) stored.push_back(Row("flagged@svc.invalid", "f" + std::to_string(flags), flags, 100 + flags));
  stored.push_back(Row("plain@svc.invalid", "p0", 0, 50));
  stored.push_back(Row("plain@svc.invalid", "p1", 0, 51));
  for (const MessageDBRecordEx_s& r : stored) ASSERT_TRUE(Db()->AddMessage(r));

  auto loader = BoundLoader(true);
  struct Case {
    const char* session;
    size_t rows;
    size_t secondStages;
  } cases[] = {{"plain@svc.invalid", 2, 0}, {"flagged@svc.invalid", 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session);
    heard_ = {};
    Recorder().Reset();
    CStringW req;
    ASSERT_EQ(1, loader->QueryMessages({{W(c.session), CStringW()}}, req));
    EXPECT_FALSE(req.IsEmpty());
    EXPECT_TRUE(heard_.events.empty()) << "nothing is told inside the start";
    ASSERT_TRUE(Pump([&] { return heard_.events.size() == 3; }));
    PumpIdle();
    const std::string r = U(req);
    std::string rowsText = "container";
    for (const MessageDBRecordEx_s& s : stored)
      if (U(s.sessionId) == c.session) rowsText += ":" + std::string(c.session) + "/" + U(s.messageId);
    EXPECT_EQ((std::vector<std::string>{rowsText, "first:" + r + ":" + std::to_string(c.rows),
                                        "second:" + r + ":" + std::to_string(c.rows)}),
              heard_.events);
    EXPECT_EQ(c.secondStages, Recorder().CallsOf("AsyncQueryMessagesExtraData").size());
    EXPECT_EQ(0u, loader->pendingCount());
    ASSERT_EQ(heard_.containerRows.size() * 2, heard_.listenerRows.size());
    std::vector<MessageDBRecordEx_s> told = heard_.containerRows;
    told.insert(told.end(), heard_.listenerRows.begin(), heard_.listenerRows.end());
    for (const MessageDBRecordEx_s& got : told) {
      int matches = 0;
      for (const MessageDBRecordEx_s& want : stored) {
        if (want.messageId != got.messageId) continue;
        ++matches;
        SCOPED_TRACE(U(got.messageId));
        EXPECT_EQ(U(want.body), U(got.body));
        EXPECT_EQ(U(want.sessionId), U(got.sessionId));
        ASSERT_EQ(want.extensions.size(), got.extensions.size());
        if (!want.extensions.empty()) {
          EXPECT_EQ(U(want.extensions[0].name), U(got.extensions[0].name));
          EXPECT_EQ(want.extensions[0].v1, got.extensions[0].v1);
        }
        EXPECT_EQ(U(want.e2e.cipherText), U(got.e2e.cipherText));
        EXPECT_EQ(std::string(want.e2e.keyText1.GetString()), std::string(got.e2e.keyText1.GetString()));
        EXPECT_EQ(std::string(want.e2e.v2FileText5.GetString()), std::string(got.e2e.v2FileText5.GetString()));
      }
      EXPECT_EQ(1, matches) << "a row told is one stored row: " << U(got.messageId);
    }
  }
}

// Answers driven by hand: an empty result reaches only the listeners, a duplicate first answer
// and a second answer nobody waits for change nothing, and after a reset the pending second
// answer is ignored and every start answers 0 until the next binding.
TEST_F(ServiceLoadersTest, EmptyDuplicateUnknownAndResetAnswers) {
  auto loader = BoundLoader();
  MessageSessionResult empty;
  loader->OnQueryMessages(L"r-empty", 0, &empty);
  EXPECT_EQ((std::vector<std::string>{"first:r-empty:0", "second:r-empty:0"}), heard_.events);

  heard_ = {};
  MessageSessionResult flagged;
  flagged[L"s@svc.invalid"][L"m1"] = Row("s@svc.invalid", "m1", 2, 10);
  flagged[L"s@svc.invalid"][L"m0"] = Row("s@svc.invalid", "m0", 0, 9);
  // Each answer is the database's own object: the loader takes its rows.
  MessageSessionResult answer = flagged;
  loader->OnQueryMessages(L"r1", 0, &answer);
  EXPECT_EQ(1u, loader->pendingCount());
  MessageSessionResult other;
  other[L"x@svc.invalid"][L"m9"] = Row("x@svc.invalid", "m9", 0, 1);
  loader->OnQueryMessages(L"r1", 0, &other);  // duplicate first answer
  orva_data::MessageExtraDataMap extra;
  extra[L"m1"].e2e.cipherText = L"second-stage";
  extra[L"nowhere"].e2e.cipherText = L"ignored";
  loader->OnQueryMessagesExtraData(L"r-unknown", 0, &extra);
  EXPECT_TRUE(heard_.events.empty());
  EXPECT_EQ(1u, loader->pendingCount());
  loader->OnQueryMessagesExtraData(L"r1", 0, &extra);
  ASSERT_EQ(3u, heard_.events.size());
  EXPECT_EQ("container:s@svc.invalid/m0:s@svc.invalid/m1", heard_.events[0]);
  ASSERT_EQ(2u, heard_.containerRows.size());
  EXPECT_EQ("second-stage", U(heard_.containerRows[1].e2e.cipherText));
  EXPECT_EQ("", U(heard_.containerRows[0].e2e.cipherText));

  heard_ = {};
  answer = flagged;
  loader->OnQueryMessages(L"r2", 0, &answer);
  ASSERT_EQ(1u, loader->pendingCount());
  loader->Reset();
  EXPECT_EQ(0u, loader->pendingCount());
  loader->OnQueryMessagesExtraData(L"r2", 0, &extra);
  PumpIdle();  // the database's own second answer for "r2" too
  EXPECT_TRUE(heard_.events.empty());
  CStringW req;
  EXPECT_EQ(0, loader->QueryMessages({{L"s@svc.invalid", CStringW()}}, req));
  EXPECT_EQ(0, loader->QueryMessagesCtx(L"s@svc.invalid", 5, 5, req));
  EXPECT_EQ(0, loader->QueryMessagesForLocalSearchMigrate({L"s@svc.invalid"}, req));
  loader->InitDB(Db(), &container_);
  EXPECT_EQ(1, loader->QueryMessagesCtx(L"s@svc.invalid", 5, 5, req));
  // The preconditions refuse before the database is asked.
  EXPECT_EQ(0, loader->QueryMessages({}, req));
  EXPECT_EQ(0, loader->QueryMessagesCtx(L"", 5, 5, req));
  EXPECT_EQ(0, loader->QueryMessagesCtx(L"s@svc.invalid", 0, 5, req));
  EXPECT_EQ(0, loader->QueryMessagesCtx(L"s@svc.invalid", 5, 0, req));
  EXPECT_EQ(0, loader->QueryMessagesForLocalSearchMigrate({}, req));
  ASSERT_TRUE(Pump([&] { return !heard_.events.empty() && heard_.events.back().rfind("second:", 0) == 0; }));
}

// The second answer's parts are taken into the rows: an id pending in two sessions gets them
// in both, and a row the answer does not name keeps what the first answer gave it.
TEST_F(ServiceLoadersTest, SecondStagePartsReachEverySessionOfTheirId) {
  auto loader = BoundLoader();
  MessageSessionResult answer;
  answer[L"a@svc.invalid"][L"m1"] = Row("a@svc.invalid", "m1", 3, 10);
  answer[L"b@svc.invalid"][L"m1"] = Row("b@svc.invalid", "m1", 3, 10);
  answer[L"b@svc.invalid"][L"m2"] = Row("b@svc.invalid", "m2", 1, 11);
  loader->OnQueryMessages(L"r-two", 0, &answer);
  ASSERT_EQ(1u, loader->pendingCount());
  orva_data::MessageExtraDataMap extra;
  extra[L"m1"].e2e.cipherText = L"second-stage";
  extra[L"m1"].extensions.push_back({L"x2", 7, 0, 0, 0, L"from the second", L""});
  loader->OnQueryMessagesExtraData(L"r-two", 0, &extra);
  ASSERT_EQ(3u, heard_.containerRows.size());
  for (const MessageDBRecordEx_s& r : heard_.containerRows) {
    if (r.messageId == L"m2") {
      EXPECT_EQ("ext-m2", U(r.extensions.at(0).name)) << "not named in the second answer";
      continue;
    }
    EXPECT_EQ("second-stage", U(r.e2e.cipherText)) << U(r.sessionId);
    ASSERT_EQ(1u, r.extensions.size()) << U(r.sessionId);
    EXPECT_EQ("from the second", U(r.extensions[0].text1)) << U(r.sessionId);
  }
}

// A second stage the database refuses drops the result: nothing half-filled is delivered and
// nothing stays pending.
TEST_F(ServiceLoadersTest, ARefusedSecondStageDropsTheResult) {
  ASSERT_TRUE(Db()->AddMessage(Row("s@svc.invalid", "m1", 2, 10)));
  auto loader = BoundLoader(true);
  Recorder().FailCall("AsyncQueryMessagesExtraData", 1);
  CStringW req;
  ASSERT_EQ(1, loader->QueryMessages({{L"s@svc.invalid", CStringW()}}, req));
  ASSERT_TRUE(Pump([&] { return Recorder().Failed() == 1; }));
  PumpIdle();
  EXPECT_TRUE(heard_.events.empty());
  EXPECT_EQ(0u, loader->pendingCount());
  EXPECT_EQ(1u, log_.count("ERROR", "[AsynMessageLoader::OnQueryMessages] extra data query refused, result dropped, reqid: " + U(req)));
}

// Sessions over type (0, 5) x state (2, 3, 7, 8) x flag value 2, one word per body: the index
// finds exactly the bodies the rule migrates; each session is handed to the index once, empty
// lists included; neither container nor listeners see the migration's result.
TEST_F(ServiceLoadersTest, MigrationIndexesExactlyTheRowsOfTheRule) {
  struct Case {
    int32_t type, state, flags;
    bool migrated;
  };
  std::vector<Case> cases;
  for (int32_t type : {0, 5})
    for (int32_t state : {2, 3, 7, 8})
      for (int32_t flags : {0, 2})
        cases.push_back({type, state, flags, type == 0 && (state == 2 || (flags == 2 ? state == 7 : state == 3))});
  std::vector<CStringW> sessions;
  auto word = [](size_t i) { return std::string("zq") + char('a' + i / 26) + char('a' + i % 26); };
  for (size_t i = 0; i < cases.size(); ++i) {
    MessageDBRecordEx_s r = Row("mig" + std::to_string(i) + "@svc.invalid", "mm" + std::to_string(i), cases[i].flags, 10);
    r.type = cases[i].type;
    r.state = cases[i].state;
    r.body = W(word(i));
    ASSERT_TRUE(Db()->AddMessage(r));
    sessions.push_back(r.sessionId);
  }
  auto loader = BoundLoader(true);
  CStringW req;
  ASSERT_EQ(1, loader->QueryMessagesForLocalSearchMigrate(sessions, req));
  EXPECT_TRUE(loader->migrationRequestId() == req);
  ASSERT_TRUE(Pump([&] { return Recorder().CallsOf("AddMessagesToLocalSearchIndex").size() == cases.size(); }));
  PumpIdle();
  EXPECT_TRUE(heard_.events.empty());
  EXPECT_EQ(cases.size(), log_.count("INFO", "[AsynMessageLoader::MigrateMsgDataForLocalSearchIndex]  Migrate session: "));

  struct Hits : AsynMessageIndexSearcher::Listener {
    int answers = 0;
    size_t hits = 0;
    void OnSearchMsgIndex(const CStringW&, std::vector<orva_data::MessageIndexHit_s>* h,
                          orva_data::MessageSessionResult*) override {
      ++answers;
      hits = h != nullptr ? h->size() : 0;
    }
  } listener;
  AsynMessageIndexSearcher searcher;
  searcher.InitDB(Db());
  searcher.SetListener(&listener);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("type " + std::to_string(cases[i].type) + " state " + std::to_string(cases[i].state) + " flags " +
                 std::to_string(cases[i].flags));
    listener.answers = 0;
    orva_data::SearchMessageIndexParam_s p;
    p.keyword = W(word(i));
    CStringW id;
    ASSERT_NE(0, searcher.SearchMessageIndex(p, id));
    ASSERT_TRUE(Pump([&] { return listener.answers == 1; }));
    EXPECT_EQ(cases[i].migrated ? 1u : 0u, listener.hits);
  }
}

// The one-read-at-a-time loaders: a second start while busy answers 0 with its line, one after
// the answer is accepted, and a start the database refuses leaves the loader idle.
TEST_F(ServiceLoadersTest, OneReadAtATimeAndARefusedStartLeavesTheLoaderIdle) {
  AsynAtEventLoader atEvents;
  AsynMessageSendInfoLoader sendInfos;
  AsynSearchLoader search;
  struct Case {
    const char* name;
    const char* operation;
    std::function<void(orva_data::IOrvaMessengerDB*)> bind;
    std::function<int32_t()> start;
    std::function<bool()> busy;
  } cases[] = {
      {"[AsynAtEventLoader::QueryAllAtEvents]", "AsyncQueryAllAtEvents",
       [&](orva_data::IOrvaMessengerDB* db) { atEvents.InitDB(db, data()); }, [&] { return atEvents.QueryAllAtEvents(); },
       [&] { return atEvents.busy(); }},
      {"[AsynMessageSendInfoLoader::AsyncQueryAllMessageSendInfos]", "AsyncQueryAllMessageSendInfos",
       [&](orva_data::IOrvaMessengerDB* db) { sendInfos.InitDB(db); },
       [&] { return sendInfos.AsyncQueryAllMessageSendInfos(); }, [&] { return sendInfos.busy(); }},
      {"[AsynSearchLoader::QueryAllSearchItems]", "AsyncQueryAllSearchItems",
       [&](orva_data::IOrvaMessengerDB* db) { search.InitDB(db); }, [&] { return search.QueryAllSearchItems(); },
       [&] { return search.busy(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tqn::test::log_capture log;
    EXPECT_EQ(0, c.start()) << "unbound";
    c.bind(Recorder().db());
    EXPECT_EQ(1, c.start());
    EXPECT_EQ(0, c.start());
    EXPECT_EQ(1u, log.count("INFO", std::string(c.name) + " another query on-going, retry later."));
    ASSERT_TRUE(Pump([&] { return !c.busy(); }));
    EXPECT_EQ(1, c.start());
    ASSERT_TRUE(Pump([&] { return !c.busy(); }));
    Recorder().FailCall(c.operation, 1);
    EXPECT_EQ(0, c.start());
    EXPECT_FALSE(c.busy()) << "a refused start must not block the next";
    EXPECT_EQ(1, c.start());
    ASSERT_TRUE(Pump([&] { return !c.busy(); }));
  }
  // The one-time bindings keep their database; the searchers bind again on every call.
  EXPECT_TRUE(sendInfos.db() == Recorder().db());
  sendInfos.InitDB();
  EXPECT_TRUE(sendInfos.db() == Recorder().db());
}

// InitDB() binds the client data's database with its line; the message loader and the two
// searchers bind again on every call, the one-read loaders only once.
TEST_F(ServiceLoadersTest, InitDBBindsTheClientDatasDatabase) {
  orva_data::IOrvaMessengerDB* clientDb = Jvt::GetOrvaClientData()->GetMessengerDB();
  ASSERT_NE(nullptr, clientDb);
  AsynMessageLoader messages;
  AsynAtEventLoader atEvents;
  AsynMessageSendInfoLoader sendInfos;
  AsynSearchLoader search;
  AsynMessageIndexSearcher messageSearcher;
  AsynFileIndexSearcher fileSearcher;
  tqn::test::log_capture log;  // from here: the sign-in's own bindings are not counted
  messages.InitDB();
  atEvents.InitDB();
  sendInfos.InitDB();
  search.InitDB();
  messageSearcher.InitDB();
  fileSearcher.InitDB();
  EXPECT_EQ(clientDb, messages.db());
  EXPECT_EQ(clientDb, atEvents.db());
  EXPECT_EQ(clientDb, sendInfos.db());
  EXPECT_EQ(clientDb, search.db());
  EXPECT_EQ(clientDb, messageSearcher.db());
  EXPECT_EQ(clientDb, fileSearcher.db());
  for (const char* cls : {"AsynMessageLoader", "AsynAtEventLoader", "AsynMessageSendInfoLoader", "AsynSearchLoader",
                          "AsynMessageIndexSearcher", "AsynFileIndexSearcher"})
    EXPECT_EQ(1u, log.count("INFO", std::string("[") + cls + "::InitDB] db is NULL ? NO")) << cls;
  // Bound elsewhere: the one-read loaders keep it, the others take the client data's again.
  orva_data::IOrvaMessengerDB* other = Recorder().db();
  messages.InitDB(other, nullptr);
  atEvents.InitDB(other, nullptr);
  sendInfos.InitDB(other);
  search.InitDB(other);
  messageSearcher.InitDB(other);
  fileSearcher.InitDB(other);
  messages.InitDB();
  atEvents.InitDB();
  sendInfos.InitDB();
  search.InitDB();
  messageSearcher.InitDB();
  fileSearcher.InitDB();
  EXPECT_EQ(clientDb, messages.db());
  EXPECT_EQ(other, atEvents.db());
  EXPECT_EQ(other, sendInfos.db());
  EXPECT_EQ(other, search.db());
  EXPECT_EQ(clientDb, messageSearcher.db());
  EXPECT_EQ(clientDb, fileSearcher.db());
}

// An empty send-info answer still marks the rows loaded and empties the kept vector.
TEST_F(ServiceLoadersTest, AnEmptySendInfoAnswerSetsTheLoadedFlag) {
  AsynMessageSendInfoLoader loader;
  std::vector<orva_data::MessageSendInfo_s> rows{{L"s", L"m", 3}};
  loader.OnQueryAllMessageSendInfos(&rows);
  ASSERT_NE(nullptr, loader.GetLoadedSendInfos());
  EXPECT_EQ(1u, loader.GetLoadedSendInfos()->size());
  std::vector<orva_data::MessageSendInfo_s> none;
  loader.OnQueryAllMessageSendInfos(&none);
  ASSERT_NE(nullptr, loader.GetLoadedSendInfos());
  EXPECT_TRUE(loader.GetLoadedSendInfos()->empty());
}

struct SessionLog final : IOrvaAsynAtEventListener {
  std::vector<std::string> sessions;
  void OnAtEventSessionUpdated(CStringW id) override { sessions.push_back(U(id)); }
};

orva_data::AtEventDBRecord_s Mention(const CStringW& session, const std::string& id, const CStringW& me, int64_t t) {
  orva_data::AtEventDBRecord_s r;
  r.sessionId = session;
  r.atMsgId = W("msg-" + id);
  r.atEventId = W("ev-" + id);
  r.atList = me + L";";
  r.msgTime = t;
  return r;
}

// Two mentions in one session and one in another tell the listener twice, in ascending order;
// empty and contact-request session ids are skipped.
TEST_F(ServiceLoadersTest, MentionsTellEachUpdatedSessionOnceInAscendingOrder) {
  for (const wchar_t* jid : {L"zed@svc.invalid", L"amy@svc.invalid"}) {
    BuddyInfo_s b;
    b.jid = jid;
    ASSERT_NE(nullptr, data()->AddOrUpdateBuddy(b, 0, 0, 0));
  }
  const CStringW me = me_->jid;
  std::vector<orva_data::AtEventDBRecord_s> events{
      Mention(L"zed@svc.invalid", "1", me, 1000), Mention(L"", "2", me, 1001),
      Mention(L"amy@svc.invalid", "3", me, 1002), Mention(L"ContactRequestSessionID", "4", me, 1003),
      Mention(L"zed@svc.invalid", "5", me, 1004)};
  SessionLog listener;
  AsynAtEventLoader loader;
  loader.OnQueryAllAtEvents(&events);  // no session container: dropped
  EXPECT_TRUE(listener.sessions.empty());
  loader.InitDB(Db(), data());
  loader.SetEventListener(&listener);
  ASSERT_EQ(1, loader.OnQueryAllAtEvents(&events));
  EXPECT_EQ((std::vector<std::string>{"amy@svc.invalid", "zed@svc.invalid"}), listener.sessions);
  EXPECT_EQ(1u, log_.count("INFO", "[AsynAtEventLoader::OnQueryAllAtEvents] listData.size:5"));
  EXPECT_EQ(1u, log_.count("INFO", "[AsynAtEventLoader::OnQueryAllAtEvents] Notify_ChatSessionUpdate, sessionID:amy@svc.invalid"));
}

// An at-event answer without a bound container clears the busy flag.
TEST_F(ServiceLoadersTest, AnAnswerWithoutContainerClearsTheBusyFlag) {
  AsynAtEventLoader loader;
  loader.InitDB(Db(), nullptr);
  ASSERT_EQ(1, loader.QueryAllAtEvents());
  ASSERT_TRUE(Pump([&] { return !loader.busy(); }));
  EXPECT_EQ(1, loader.QueryAllAtEvents());
  ASSERT_TRUE(Pump([&] { return !loader.busy(); }));
}

// After sign-out and a second sign-in, a mention read from the database still reaches the user
// interface: the sign-in puts the messenger's listener back on the loader.
TEST_F(ServiceLoadersTest, MentionsReachTheUserInterfaceAfterASecondSignIn) {
  messenger().SignOff();
  const CStringW me = me_->jid;
  orva_data::MsgDBOpenInfo_s open;
  open.myJid = me;
  open.mode = 1;
  ASSERT_TRUE(Jvt::msgdb::instance()->InitDBFile(open));
  orva_data::BuddyDBRecord_s buddy;
  buddy.jid = L"bob@svc.invalid";
  ASSERT_TRUE(Jvt::msgdb::instance()->SaveBuddy(buddy));
  ASSERT_TRUE(Jvt::msgdb::instance()->AddAtEventRow(Mention(L"bob@svc.invalid", "1", me, 5000)));
  const int before = me_->ui.count("NotifyAtEventsChanged");
  messenger().PrepareAfterWebLogin();
  WebLoginInfo_s info;
  info.myJid = me;
  messenger().InitWithLoginInfo(info);
  ASSERT_TRUE(Pump([&] { return me_->ui.count("NotifyAtEventsChanged") == before + 1; }));
}

// A sign-out and a new sign-in, then the application's shutdown, each right after the sign-in
// before its start-up reads (messages, mentions, send states) answered: the answers still to
// come find their loaders gone and are dropped, nothing of them runs.
TEST_F(ServiceLoadersTest, ShutdownRightAfterSignInDropsTheStartupReads) {
  messenger().SignOff();
  const CStringW me = me_->jid;
  orva_data::MsgDBOpenInfo_s open;
  open.myJid = me;
  open.mode = 1;
  ASSERT_TRUE(Jvt::msgdb::instance()->InitDBFile(open));
  orva_data::BuddyDBRecord_s buddy;
  buddy.jid = L"bob@svc.invalid";
  ASSERT_TRUE(Jvt::msgdb::instance()->SaveBuddy(buddy));
  orva_data::SessionDBRecord_s session;
  session.sessionId = L"bob@svc.invalid";
  session.lastMessageId = L"m1";
  ASSERT_TRUE(Jvt::msgdb::instance()->SaveSession(session));
  ASSERT_TRUE(Jvt::msgdb::instance()->AddMessage(Row("bob@svc.invalid", "m1", 0, 10)));
  ASSERT_TRUE(Jvt::msgdb::instance()->AddAtEventRow(Mention(L"bob@svc.invalid", "1", me, 5000)));
  ASSERT_TRUE(Jvt::msgdb::instance()->AddMessageSendInfo({L"m1", L"bob@svc.invalid", 7}));

  const size_t messageStarts = log_.count("INFO", "[AsynMessageLoader::QueryMessages] reqid:");
  const size_t eventStarts = log_.count("INFO", "[AsynAtEventLoader::QueryAllAtEvents]");
  const size_t sendInfoStarts = log_.count("INFO", "[AsynMessageSendInfoLoader::AsyncQueryAllMessageSendInfos]");
  // The sign-in whose reads the sign-out overtakes, then the one the shutdown overtakes.
  for (int round = 0; round < 2; ++round) {
    messenger().PrepareAfterWebLogin();
    WebLoginInfo_s info;
    info.myJid = me;
    messenger().InitWithLoginInfo(info);
    if (round == 0) {
      messenger().SignOff();
      ASSERT_TRUE(Jvt::msgdb::instance()->InitDBFile(open));
    }
  }
  EXPECT_EQ(messageStarts + 2, log_.count("INFO", "[AsynMessageLoader::QueryMessages] reqid:"));
  EXPECT_EQ(eventStarts + 2, log_.count("INFO", "[AsynAtEventLoader::QueryAllAtEvents]"));
  EXPECT_EQ(sendInfoStarts + 2, log_.count("INFO", "[AsynMessageSendInfoLoader::AsyncQueryAllMessageSendInfos]"));
  const int told = me_->ui.count("NotifyAtEventsChanged");
  me_->End();
  PumpPastEarlierReads();
  EXPECT_EQ(0u, log_.count("INFO", "[AsynMessageLoader::OnQueryMessages] reqid:"));
  EXPECT_EQ(0u, log_.count("INFO", "[AsynAtEventLoader::OnQueryAllAtEvents] listData.size:"));
  EXPECT_EQ(told, me_->ui.count("NotifyAtEventsChanged"));
}

// Every loader and searcher destroyed with a read under way: its answer is dropped, and a new
// loader that starts the same read afterwards still hears its own answer.
TEST_F(ServiceLoadersTest, ALoaderDestroyedWithAReadUnderWayHearsNothing) {
  ASSERT_TRUE(Db()->AddMessage(Row("bob@svc.invalid", "m1", 0, 10)));
  std::vector<CStringW> members{L"amy@svc.invalid"};
  struct Case {
    const char* name;
    std::function<bool()> startAndDestroy;
  } cases[] = {
      {"messages",
       [&] {
         auto loader = BoundLoader();
         CStringW req;
         return loader->QueryMessages({{W("bob@svc.invalid"), CStringW()}}, req) == 1;
       }},
      {"messages in context",
       [&] {
         auto loader = BoundLoader();
         CStringW req;
         return loader->QueryMessagesCtx(W("bob@svc.invalid"), INT64_MAX, 10, req) == 1;
       }},
      {"local search migration",
       [&] {
         auto loader = BoundLoader();
         CStringW req;
         return loader->QueryMessagesForLocalSearchMigrate({W("bob@svc.invalid")}, req) == 1;
       }},
      {"mentions",
       [&] {
         AsynAtEventLoader loader;
         loader.InitDB(Db(), data());
         return loader.QueryAllAtEvents() == 1;
       }},
      {"send states",
       [&] {
         AsynMessageSendInfoLoader loader;
         loader.InitDB(Db());
         return loader.AsyncQueryAllMessageSendInfos() == 1;
       }},
      {"recent searches",
       [&] {
         AsynSearchLoader loader;
         loader.InitDB(Db());
         return loader.QueryAllSearchItems() == 1;
       }},
      {"message index",
       [&] {
         AsynMessageIndexSearcher searcher;
         searcher.InitDB(Db());
         orva_data::SearchMessageIndexParam_s p;
         p.keyword = L"body";
         CStringW req;
         return searcher.SearchMessageIndex(p, req) == 1;
       }},
      {"file index",
       [&] {
         AsynFileIndexSearcher searcher;
         searcher.InitDB(Db());
         orva_data::SearchFileIndexParam_s p;
         p.keyword = L"body";
         CStringW req;
         return searcher.SearchFileIndex(p, req) == 1;
       }},
      {"group members",
       [&] {
         AsynGroupMemberLoader loader;
         loader.InitDB(Db());
         return loader.AsynQueryAllGroupMembers(L"group@svc.invalid") == 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heard_ = {};
    ASSERT_TRUE(c.startAndDestroy());
    PumpPastEarlierReads();
    EXPECT_TRUE(heard_.events.empty());
  }
  // The same address may serve a new loader: its own read is answered as usual.
  auto loader = BoundLoader();
  CStringW req;
  ASSERT_EQ(1, loader->QueryMessages({{W("bob@svc.invalid"), CStringW()}}, req));
  ASSERT_TRUE(Pump([&] { return heard_.events.size() == 3; }));
}

// The searchers refuse an empty keyword and hand answers on unchanged.
TEST_F(ServiceLoadersTest, SearchersRefuseAnEmptyKeywordAndPassAnswersThrough) {
  struct Files : AsynFileIndexSearcher::Listener {
    std::vector<orva_data::FileIndexHit_s>* seen = nullptr;
    CStringW id;
    void OnSearchFileIndex(const CStringW& requestId, std::vector<orva_data::FileIndexHit_s>* hits) override {
      id = requestId;
      seen = hits;
    }
  } files;
  struct Messages : AsynMessageIndexSearcher::Listener {
    orva_data::MessageSessionResult* seen = nullptr;
    void OnSearchMsgIndex(const CStringW&, std::vector<orva_data::MessageIndexHit_s>*,
                          orva_data::MessageSessionResult* s) override {
      seen = s;
    }
  } messages;
  AsynFileIndexSearcher fileSearcher;
  AsynMessageIndexSearcher messageSearcher;
  CStringW req;
  orva_data::SearchFileIndexParam_s fp;
  orva_data::SearchMessageIndexParam_s mp;
  fp.keyword = L"x";
  mp.keyword = L"x";
  EXPECT_EQ(0, fileSearcher.SearchFileIndex(fp, req)) << "unbound";
  EXPECT_EQ(0, messageSearcher.SearchMessageIndex(mp, req)) << "unbound";
  fileSearcher.InitDB(Recorder().db());
  messageSearcher.InitDB(Recorder().db());
  fp.keyword.Empty();
  mp.keyword.Empty();
  EXPECT_EQ(0, fileSearcher.SearchFileIndex(fp, req));
  EXPECT_EQ(0, messageSearcher.SearchMessageIndex(mp, req));
  EXPECT_TRUE(Recorder().CallsOf("SearchFileIndex").empty());
  EXPECT_TRUE(Recorder().CallsOf("SearchMessageIndex").empty());

  std::vector<orva_data::FileIndexHit_s> hits{{L"f1", L"name", L"0 0 0 4"}};
  orva_data::MessageSessionResult sessions;
  EXPECT_EQ(0, fileSearcher.OnSearchFileIndexResult(L"r", &hits)) << "no listener";
  fileSearcher.SetListener(&files);
  messageSearcher.SetListener(&messages);
  EXPECT_EQ(1, fileSearcher.OnSearchFileIndexResult(L"r7", &hits));
  EXPECT_EQ(&hits, files.seen);
  EXPECT_EQ("r7", U(files.id));
  EXPECT_EQ(1, messageSearcher.OnSearchMessageIndexResult(L"r8", nullptr, &sessions));
  EXPECT_EQ(&sessions, messages.seen);
}

}  // namespace
}  // namespace ns_orva_messager
