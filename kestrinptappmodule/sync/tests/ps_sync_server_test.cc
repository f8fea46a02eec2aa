// The private-storage list services against the test server (prosody with our modules in the
// program's own network namespace): a client signed on as the user runs their requests through
// the test runner; a slixmpp session of the same user reads and writes the stored elements
// with XEP-0049; another resource's item changes reach the starred sessions as pushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"
#include "kestrinptappmodule/sync/testing/PSTestRunner.h"
#include "outside/jvt/messenger_db.h"
#include "outside/xenlink/tests/client_driver.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ns_orva_syncer {
namespace {

using testing::PSClientRunner;
using testing::PSCountingListener;

// RowIds() picks the list rows by this value of the fam column.
constexpr int kPSRowFamily = 26;

std::string PSJid(const std::string& user) { return user + "@" + xenlink_test::kDomain; }

// The kind goes into the key and has to fit the service that gets the item: 13 with RecentChat, 14
// with StarSession and 5 with MucNotify.
PSSyncItem_s PSItem(int kind, const std::string& v) {
  PSSyncItem_s r;
  MakePSSyncKey(kind, &r.key);
  // The server module tells items apart by "id"; the services by "v".
  r.attributes = {{"id", v}, {"v", v}};
  return r;
}

// N sets the entity's kind at compile time, and all the records go into a single Add change.
template <int N>
SyncChange PSAdd(const std::vector<PSSyncItem_s>& records) {
  return SyncChange(Add, SyncEntityPtr(MakeSyncEntity<N>(records)));
}

// Sorted, so a comparison does not depend on the order in which the items are held.
template <int N>
std::vector<std::string> PSHeld(PrivateStoreSyncService<N>& s) {
  std::vector<std::string> out;
  for (const PSSyncItem_s& r : s.data()->items) out.push_back(GetItemValue(r));
  std::sort(out.begin(), out.end());
  return out;
}

// One signed-on client of the user with the runner over it; the client's private-storage
// answers and pushes go to the runner as the messenger's wrapper would hand them.
struct PSSession {
  PSSession() : runner(d.client) {}
  // Hands what the client reported since the last call to the runner.
  void Pump() {
    // The three counters remember how far each list has been read, so an entry is handed over once
    // however often Pump() runs. Fetch answers go first, then store results, then pushes, whatever
    // order they came in between the lists.
    for (; fetched < d.sink.fetched.size(); ++fetched)
      runner.OnFetchResponse(Jvt::UTF8ToWide(d.sink.fetched[fetched].first), d.sink.fetched[fetched].second);
    for (; stored < d.sink.storeResults.size(); ++stored)
      runner.OnResult(Jvt::UTF8ToWide(d.sink.storeResults[stored].first), d.sink.storeResults[stored].second);
    for (; pushed < d.sink.pushes.size(); ++pushed) {
      const auto& p = d.sink.pushes[pushed];
      tqn_xmpp::PrivateStorePush push;
      push.storageNamespace = p.ns;
      push.element = p.element;
      push.elementNamespace = p.elementNs;
      push.action = p.action;
      push.items = p.items;
      runner.OnPush(push);
    }
  }
  // Pumps before each look at the condition; without that the services would never see the answers
  // and the wait could not end.
  bool TickUntil(const std::function<bool()>& cond) {
    return d.tick_until([&] {
      Pump();
      return cond();
    });
  }
  // Declared before runner, whose constructor takes this client.
  xenlink_test::client_driver d;
  PSClientRunner runner;
  size_t fetched = 0, stored = 0, pushed = 0;
};

class PSServerTest : public xenlink_test::server_suite {
 protected:
  void SetUp() override {
    server_suite::SetUp();
    // A fatal failure in the base SetUp() ends only that function, so this stops before server_ is
    // used.
    if (HasFatalFailure()) return;
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Lower case, because a server folds the case of the user part of an address. The cast is
    // needed since tolower is undefined for negative values.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // Each test gets its own user, and so its own stored lists, as long as the test names differ
    // within their first 24 characters.
    user_ = "ps" + name.substr(0, 24);
    server_->set_token(user_, "t-" + user_);
  }
  void TearDown() override { Jvt::msgdb::instance()->SignOff(); }

  // A fresh database file of this name for the process.
  std::string OpenDb(const std::string& owner) {
    // The database is one per process, so it is signed off before another file is opened. The
    // first InitDBFile() serves only to learn the path; the file is then closed, deleted and made
    // anew, so that no rows of an earlier run are left.
    orva_data::MsgDBOpenInfo_s info;
    info.myJid = Jvt::UTF8ToWide(owner + "@db.invalid");
    info.mode = 1;
    Jvt::msgdb::instance()->SignOff();
    EXPECT_NE(0, Jvt::msgdb::instance()->InitDBFile(info));
    const std::string path = Jvt::msgdb::path_for_tests();
    Jvt::msgdb::instance()->SignOff();
    // The side files have to go as well: SQLite could otherwise replay an old write-ahead log or
    // journal into the new file.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((path + suffix).c_str());
    EXPECT_NE(0, Jvt::msgdb::instance()->InitDBFile(info));
    return path;
  }
  // The resource tells apart several sessions of the same user. The token must be the one SetUp()
  // gave the server.
  void SignOn(PSSession& s, const std::string& resource) {
    ASSERT_EQ(tqn_xmpp::kXmppOk,
              s.d.client->Connect(xenlink_test::login_for(*server_, user_, "t-" + user_, resource), nullptr));
    ASSERT_TRUE(s.d.wait_signed_on()) << s.d.describe() << server_->log_tail();
  }
  // The slixmpp session's view of an element (and, with values, what it stored first).
  std::vector<std::string> Slix(const std::string& element, const std::string& ns, const std::string& values = "") {
    std::vector<std::string> args = {XENLINK_SLIX_PEER, "pselement", PSJid(user_), "t-" + user_, "127.0.0.1",
                                     std::to_string(xenlink_test::kTlsPort), server_->ca_file, element, ns};
    // Without values there is no further argument and the peer only reads.
    if (!values.empty()) args.push_back(values);
    std::string out;
    EXPECT_EQ(0, xenlink_test::run_capture(XENLINK_PYTHON, args, &out)) << out;
    // Only the peer's own lines: its libraries warn on the same stream.
    std::vector<std::string> lines;
    for (const std::string& l : tqn::test::log_lines(out))
      if (l.rfind("ITEM", 0) == 0 || l == "DONE" || l.rfind("FAILED", 0) == 0) lines.push_back(l);
    return lines;
  }
  static std::vector<std::string> RowIds(const std::string& path, const std::string& element) {
    // Reads the file with the sqlite3 tool, past the services and the open connection, so it sees
    // only committed rows. The element is matched as a part of k1, and the ids come back in seq
    // order.
    return tqn::test::log_lines(tqn::test::sh_out("sqlite3 '" + path + "' \"SELECT k2 FROM rec WHERE fam=" +
                                                  std::to_string(kPSRowFamily) + " AND k1 LIKE '%" + element +
                                                  "%' ORDER BY seq\""));
  }

  std::string user_;
};

// Binds to whichever database is open now, so OpenDb() has to come first. AddService() is what
// lets the runner hand answers and pushes to this service.
template <int N>
void PSBind(PrivateStoreSyncService<N>& s, PSClientRunner& runner) {
  s.communicator()->runner = &runner;
  s.BindDatabase();
  runner.AddService(&s);
}

TEST_F(PSServerTest, StoredListsAreReadByXep0049AndFetchedByAFreshPair) {
  const std::string firstDb = OpenDb(user_ + "-first");
  PSSession a;
  SignOn(a, "OrvaChat_pc");
  PrivateStoreSyncService<RecentChat> recent;
  PrivateStoreSyncService<StarSession> star;
  PSBind(recent, a.runner);
  PSBind(star, a.runner);
  ASSERT_EQ(1, recent.SyncIfDue());
  ASSERT_EQ(1, star.SyncIfDue());
  // Both services share one runner, so each has to get the answer to its own request. The user is
  // new, hence the empty star list.
  ASSERT_TRUE(a.TickUntil([&] { return recent.IsReady() && star.IsReady(); })) << a.d.describe();
  EXPECT_TRUE(PSHeld(star).empty());

  ASSERT_EQ(1, recent.ApplyLocalChanges({PSAdd<RecentChat>({PSItem(13, "r1")})}));
  ASSERT_EQ(1, star.ApplyLocalChanges({PSAdd<StarSession>({PSItem(14, "s1"), PSItem(14, "s2")})}));
  // The rows are there before StoreNow(): a local change is written to the file at once, and only
  // the server has to wait.
  EXPECT_EQ(1u, RowIds(firstDb, "recentchat").size());
  EXPECT_EQ(2u, RowIds(firstDb, "starsession").size());
  ASSERT_EQ(1, recent.StoreNow());
  ASSERT_EQ(1, star.StoreNow());
  // The changes stay pending until the server's result arrives, so this is the sign that the lists
  // are stored.
  ASSERT_TRUE(a.TickUntil([&] { return !recent.data()->HasPendingChanges() && !star.data()->HasPendingChanges(); }))
      << a.d.describe() << server_->log_tail();
  EXPECT_EQ(Clean, star.data()->state);
  EXPECT_EQ(0u, a.runner.InFlight());

  // Another client library reads the lists as plain private storage, which shows what the server
  // holds independently of our own parsing.
  EXPECT_EQ((std::vector<std::string>{"ITEM id=r1 v=r1", "DONE"}), Slix("recentchat", "orva:iq:recentchat"));
  EXPECT_EQ((std::vector<std::string>{"ITEM id=s1 v=s1", "ITEM id=s2 v=s2", "DONE"}),
            Slix("starsession", "orva:iq:starsession"));

  // A fresh pair on another database fetches the stored lists into items and rows.
  const std::string secondDb = OpenDb(user_ + "-second");
  PrivateStoreSyncService<RecentChat> recent2;
  PrivateStoreSyncService<StarSession> star2;
  PSCountingListener told;
  star2.AddEventListener(&told);
  PSBind(recent2, a.runner);
  PSBind(star2, a.runner);
  ASSERT_EQ(1, recent2.SyncIfDue());
  ASSERT_EQ(1, star2.SyncIfDue());
  ASSERT_TRUE(a.TickUntil([&] { return recent2.IsReady() && star2.IsReady(); })) << a.d.describe();
  EXPECT_EQ((std::vector<std::string>{"r1"}), PSHeld(recent2));
  EXPECT_EQ((std::vector<std::string>{"s1", "s2"}), PSHeld(star2));
  EXPECT_EQ(1u, RowIds(secondDb, "recentchat").size());
  EXPECT_EQ(2u, RowIds(secondDb, "starsession").size());
  // One call with the kind 14 for the whole fetch, though it brought two items.
  EXPECT_EQ((std::vector<int32_t>{14}), told.told);

  // What slixmpp stores appears after the next fetch.
  EXPECT_EQ((std::vector<std::string>{"ITEM id=s1 v=s1", "ITEM id=s3 v=s3", "DONE"}),
            Slix("starsession", "orva:iq:starsession", "s1,s3"));
  // The next fetch (the back-off's schedule is not this test's matter).
  ASSERT_EQ(1, star2.communicator()->Fetch());
  // IsReady() has been true since the first fetch, so the second call of the listener marks the
  // end of this one.
  ASSERT_TRUE(a.TickUntil([&] { return told.told.size() == 2; })) << a.d.describe();
  EXPECT_EQ((std::vector<std::string>{"s1", "s3"}), PSHeld(star2));
  // Still two rows, but for other items: the row of s2 has to go as that of s3 comes in.
  EXPECT_EQ(2u, RowIds(secondDb, "starsession").size());
}

TEST_F(PSServerTest, TheNotifyKindIsStoredAndFetchedThroughTheNotifyStorage) {
  OpenDb(user_);
  PSSession a;
  SignOn(a, "OrvaChat_pc");
  PrivateStoreSyncService<MucNotify> muc;
  PSBind(muc, a.runner);
  ASSERT_EQ(1, muc.SyncIfDue());
  ASSERT_TRUE(a.TickUntil([&] { return muc.IsReady(); })) << a.d.describe();
  PSSyncItem_s item = PSItem(5, "room1@conference.example.test");
  // An attribute beyond the identifying ones, to show that the whole set makes the round trip. The
  // comparison at the end covers id, v and level together.
  item.attributes["level"] = "2";
  ASSERT_EQ(1, muc.ApplyLocalChanges({PSAdd<MucNotify>({item})}));
  ASSERT_EQ(1, muc.StoreNow());
  ASSERT_TRUE(a.TickUntil([&] { return !muc.data()->HasPendingChanges(); })) << a.d.describe();

  // Made only after the store is confirmed, so its fetch finds the item on the server.
  PrivateStoreSyncService<MucNotify> again;
  PSBind(again, a.runner);
  again.SetMessengerDB(nullptr);  // from the server alone
  ASSERT_EQ(1, again.SyncIfDue());
  ASSERT_TRUE(a.TickUntil([&] { return again.IsReady(); })) << a.d.describe();
  ASSERT_EQ(1u, again.data()->items.size());
  EXPECT_EQ(item.attributes, again.data()->items[0].attributes);
  EXPECT_TRUE(again.data()->items[0].key == item.key);
}

TEST_F(PSServerTest, MyOtherResourcesStarChangesArriveAsPushes) {
  const std::string db = OpenDb(user_);
  PSSession a, other;
  SignOn(a, "OrvaChat_pc");
  SignOn(other, "OrvaChat_phone");
  PrivateStoreSyncService<StarSession> star;
  PrivateStoreSyncService<RecentChat> recent;  // handles another key: never asked
  PSCountingListener told, toldRecent;
  star.AddEventListener(&told);
  recent.AddEventListener(&toldRecent);
  // Added ahead of star, so a runner that handed pushes to the first service, whatever its key,
  // would be caught by toldRecent.
  PSBind(recent, a.runner);
  PSBind(star, a.runner);
  ASSERT_EQ(1, star.SyncIfDue());
  ASSERT_TRUE(a.TickUntil([&] { return star.IsReady(); })) << a.d.describe();
  // Drops what the first fetch reported, so that the counts below are of pushes alone.
  told.told.clear();

  // Sends a single item with an action through the bare client, with no list service on that side.
  // It waits for a result beyond those already there, so an older one cannot be taken for the
  // answer.
  auto change = [&](const char* action, const std::string& v) {
    tqn_xmpp::PSStoreRequest req;
    req.storageNamespace = "jabber:iq:private";
    req.element = "starsession";
    req.elementNamespace = "orva:iq:starsession";
    req.action = action;
    req.items = {{{"id", v}, {"v", v}}};
    tqn_xmpp::WText id;
    const size_t before = other.d.sink.storeResults.size();
    ASSERT_EQ(tqn_xmpp::kXmppOk, other.d.client->PSStore(&req, &id));
    ASSERT_TRUE(other.d.tick_until([&] { return other.d.sink.storeResults.size() > before; }));
    EXPECT_EQ(0, other.d.sink.storeResults.back().second);
  };
  change("add", "s9");
  // The other session's result says nothing about this one: the push travels separately, so the
  // wait is on the listener.
  ASSERT_TRUE(a.TickUntil([&] { return told.told.size() == 1; })) << a.d.describe();
  EXPECT_EQ((std::vector<std::string>{"s9"}), PSHeld(star));
  EXPECT_EQ(1u, RowIds(db, "starsession").size());
  // A pushed change is already on the server; kept as pending, it would be stored there again.
  EXPECT_FALSE(star.data()->HasPendingChanges());

  change("remove", "s9");
  ASSERT_TRUE(a.TickUntil([&] { return told.told.size() == 2; })) << a.d.describe();
  EXPECT_TRUE(PSHeld(star).empty());
  // The removal has to reach both the items in memory and the row in the file.
  EXPECT_TRUE(RowIds(db, "starsession").empty());
  EXPECT_EQ((std::vector<int32_t>{14, 14}), told.told);
  EXPECT_TRUE(toldRecent.told.empty());
  // One push for each of the two changes, and no more.
  EXPECT_EQ(2u, a.d.sink.pushes.size());
}

}  // namespace
}  // namespace ns_orva_syncer
