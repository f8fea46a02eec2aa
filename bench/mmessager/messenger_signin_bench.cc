// A room user's sign-in through the messenger as the product makes it (the production members,
// a scripted XMPP client behind the product's wrapper, the user's own database file): the
// application's hand-over of the web login (InitWithLoginInfo, UpdateOptionBitState,
// PrepareAfterWebLogin), the sign-on start, and the loop run until the roster and the sessions
// are loaded: 2,000 buddies in 20 buddy groups, 20 chat groups and 200 sessions whose newest
// messages (20 each, every fourth with an extension item) are in the cache, the user interface
// told that the data is ready and the messages are loaded. Beside it, the same rows read with direct SQLite queries into plain
// structs (the file opened, every row of the families the sign-in reads, the newest messages of
// each session), and the same reads through the host library's database alone (its records,
// no messenger objects), which shows how the difference splits. Aim: at most 3x the direct
// queries. A second sign-in row: a user whose 2,000 contacts are all on the chat server and none
// on this device (a fresh file each time), the server's contacts group handed to the wrapper as
// the client delivers its buddy-group page, until every contact is a friend in the contacts
// group; beside the same database reads.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/mmessager/bench_db.h"
#include "bench/mmessager/bench_home.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "kestrinptappmodule/mmessager/testing/RecordingMessengerUI.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedMessagerUtil.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedXmppClient.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/messenger_db.h"

namespace {

using Clock = std::chrono::steady_clock;
using Jvt::CStringW;
using mmessager_bench::Db;
using ns_orva_messager::COrvaMessenger;
using ns_orva_messager::COrvaMessengerData;
using ns_orva_messager::MessengerMember;

constexpr int kBuddies = 2000;
constexpr int kBuddyGroups = 20;  // each buddy in one of them
constexpr int kChatGroups = 20;   // the group sessions among the sessions
constexpr int kSessions = 200;
constexpr int kMessagesPerSession = 20;
constexpr int kNewestPerSession = 50;  // what the sign-in reads of each session at most
constexpr int64_t kFirstSecond = 1700000000;
// The bound of one sign-in's wait for its reads: far above what it takes.
constexpr int kLoadSeconds = 60;
const CStringW kMyJid = L"bench-signin-roster@x";

std::wstring Buddy(int i) { return L"buddy" + std::to_wstring(i) + L"@x"; }
std::wstring ChatGroup(int g) { return L"room" + std::to_wstring(g) + L"@conference.x"; }
// Sessions 0..kChatGroups-1 are the chat groups, the others one-to-one with the first buddies.
std::wstring Session(int s) { return s < kChatGroups ? ChatGroup(s) : Buddy(s - kChatGroups); }
std::wstring MessageId(int s, int i) { return L"m" + std::to_wstring(s) + L"-" + std::to_wstring(i); }

// The thread's one loop, on which the database answers its reads (the application's UI loop).
Jvt::MessageLoop& Loop() { return *Jvt::MessageLoop::current(); }

// The user's file, filled once per run; its path.
const std::string& Prepared() {
  static std::string path;
  if (!path.empty()) return path;
  path = mmessager_bench::OpenFresh(kMyJid);
  {
    Jvt::COrvaCurrMessengerDBTransactionBlock block;
    for (int i = 0; i < kBuddies; ++i) {
      orva_data::BuddyDBRecord_s b;
      b.jid = CStringW(Buddy(i).c_str());
      b.firstName = CStringW((L"First" + std::to_wstring(i)).c_str());
      b.lastName = L"Last";
      b.email = CStringW((L"buddy" + std::to_wstring(i) + L"@mail.invalid").c_str());
      b.telephone = CStringW((L"+4930" + std::to_wstring(1000000 + i)).c_str());
      b.pictureUrl = CStringW((L"https://pictures.invalid/" + std::to_wstring(i)).c_str());
      b.vcardVersion = L"v1";
      b.subscription = 3;
      Db()->SaveBuddy(b);
    }
    for (int g = 0; g < kBuddyGroups; ++g) {
      orva_data::BuddyGroupRecord_s row;
      row.name = CStringW((L"Team " + std::to_wstring(g)).c_str());
      row.groupId = CStringW((L"bg-" + std::to_wstring(g)).c_str());
      row.version = L"1";
      row.type = g == 0 ? 0 : 500;
      const int id = Db()->AddBuddyGroup(row);
      std::set<CStringW> members;
      for (int i = g; i < kBuddies; i += kBuddyGroups) members.insert(CStringW(Buddy(i).c_str()));
      Db()->AddBuddyGroupMembers(id, members);
    }
    for (int g = 0; g < kChatGroups; ++g) {
      orva_data::GroupDBRecord_s row;
      row.groupId = CStringW(ChatGroup(g).c_str());
      row.name = CStringW((L"Room " + std::to_wstring(g)).c_str());
      row.ownerJid = CStringW(Buddy(g).c_str());
      row.version = L"1";
      Db()->SaveGroup(row);
      std::vector<CStringW> members;
      for (int m = 0; m < 10; ++m) members.push_back(CStringW(Buddy((g * 10 + m) % kBuddies).c_str()));
      Db()->SaveGroupMembers(row.groupId, members);
    }
    for (int s = 0; s < kSessions; ++s) {
      const CStringW session(Session(s).c_str());
      const bool group = s < kChatGroups;
      int64_t second = 0;
      for (int i = 0; i < kMessagesPerSession; ++i) {
        second = kFirstSecond + int64_t{s} * kMessagesPerSession + i;
        orva_data::MessageDBRecordEx_s row;
        row.sessionId = session;
        row.peerJid = group ? CStringW(Buddy(i).c_str()) : session;
        if (group) row.groupJid = session;
        row.isMine = i % 2;
        row.messageId = CStringW(MessageId(s, i).c_str());
        row.type = 0;
        row.state = 2;
        row.read = 1;
        row.body = CStringW((L"message number " + std::to_wstring(i) + L" of this session").c_str());
        row.messageTime = second * 1000000;
        row.serverTime = CStringW(std::to_wstring(second * 1000).c_str());
        if (i % 4 == 3) {
          row.flags = 0x1;
          orva_data::MessageExtension x;
          x.name = L"ext";
          x.text1 = L"extension text";
          row.extensions.push_back(x);
        }
        Db()->AddMessage(row);
      }
      orva_data::SessionDBRecord_s row;
      row.sessionId = session;
      row.isGroup = group ? 1 : 0;
      row.lastMessageTime = second;
      row.lastMessageId = CStringW(MessageId(s, kMessagesPerSession - 1).c_str());
      row.unreadCount = s % 13 == 0 ? 2 : 0;
      row.sessionTime = second;
      Db()->SaveSession(row);
    }
  }
  Db()->SignOff();
  return path;
}

// The application's side of the messenger: made once per run, as the application makes it at
// start-up (its set-up and its user interface), so that what is measured is the sign-in.
struct Account {
  explicit Account(CStringW jid = kMyJid) : myJid(jid) {
    util.myJid = myJid;
    util.xmppServer = L"chat.invalid";
    const ns_orva_messager::testing::XmppClientFactory before = ns_orva_messager::testing::ScriptedXmppClient::Install(&client);
    messenger = std::make_unique<COrvaMessenger>(ns_orva_messager::ProductionMessengerMemberFactory());
    ns_orva_messager::testing::SetXmppClientFactory(before);
    messenger->SetupAfterAppInit(&util, nullptr, nullptr, nullptr);
    messenger->SetMsgUI(&ui);
  }
  ~Account() {
    messenger->SetMsgUI(nullptr);
    messenger->CleanupBeforeAppTerm();
    messenger.reset();
    Db()->SignOff();
  }
  COrvaMessengerData* data() const { return messenger->member_as<COrvaMessengerData>(MessengerMember::MessengerData); }

  // The application's order after a web login: the login info, the option bit, the
  // preparation; then the sign-on.
  bool SignIn() {
    StartSignIn();
    // The newest messages of every session arrive on the loop.
    const auto deadline = Clock::now() + std::chrono::seconds(kLoadSeconds);
    while (!Loaded()) {
      if (Clock::now() > deadline) return false;
      Loop().RunOnce(5);
    }
    return true;
  }

  void StartSignIn() {
    ns_orva_messager::WebLoginInfo_s info;
    info.myJid = myJid;
    messenger->InitWithLoginInfo(info);
    messenger->UpdateOptionBitState();
    messenger->PrepareAfterWebLogin();
    int32_t flag = 0;
    messenger->StartSignOn(0, &flag);
  }

  // The sign-in of a user whose contacts are all on the server: the server's contacts group
  // (one page) reaches the wrapper as the client hands it over; done once every contact is a
  // friend in the contacts group.
  bool SignInWithServerRoster(const std::vector<tqn_xmpp::XmppBuddyGroup>& page) {
    StartSignIn();
    if (client == nullptr || client->buddySink == nullptr) return false;
    client->buddySink->OnOrvaBuddyGroups(page, 0, tqn_xmpp::WText(), 1);
    const auto deadline = Clock::now() + std::chrono::seconds(kLoadSeconds);
    while (FriendsInContactsGroup() < static_cast<size_t>(kBuddies)) {
      if (Clock::now() > deadline) return false;
      Loop().RunOnce(5);
    }
    return true;
  }
  size_t FriendsInContactsGroup() const {
    COrvaMessengerData* d = data();
    if (d == nullptr) return 0;
    for (const auto* g : d->GetBuddyGroups()) {
      if (g->GetType() == 0) return static_cast<size_t>(g->GetBuddyCount());
    }
    return 0;
  }

  // The roster, the groups and the sessions are in the messenger data and every session holds
  // its newest messages; the user interface heard that the data is ready and that the messages
  // are loaded.
  bool Loaded() const {
    COrvaMessengerData* d = data();
    if (d == nullptr || ui.count("Indicate_DataReady") == 0 || ui.count("NotifyMessagesLoaded") == 0) return false;
    if (d->GetSessions().size() != static_cast<size_t>(kSessions)) return false;
    for (ns_orva_messager::COrvaChatSession* s : d->GetSessions()) {
      const auto* messages = d->GetSessionMessageMap(s->GetSessionID());
      if (messages == nullptr || messages->size() < static_cast<size_t>(kMessagesPerSession)) return false;
    }
    return true;
  }

  // What the sign-in left: empty when it is the whole roster.
  std::string Missing() const {
    COrvaMessengerData* d = data();
    if (d == nullptr) return "no messenger data";
    std::string missing;
    // My own buddy is among the vCards besides the roster.
    const size_t buddies = d->GetVCardMgr()->GetBuddyCount();
    if (buddies < static_cast<size_t>(kBuddies)) missing += " buddies " + std::to_string(buddies);
    const size_t groups = d->GetBuddyGroups().size();
    if (groups < static_cast<size_t>(kBuddyGroups)) missing += " buddy groups " + std::to_string(groups);
    size_t members = 0;
    for (const auto* g : d->GetBuddyGroups()) members += g->GetBuddyCount();
    if (members < static_cast<size_t>(kBuddies)) missing += " buddy-group members " + std::to_string(members);
    for (int g = 0; g < kChatGroups; ++g) {
      if (d->GetGroupByID(CStringW(ChatGroup(g).c_str())) == nullptr) {
        missing += " chat group " + std::to_string(g);
        break;
      }
    }
    if (ui.count("Indicate_DataReady") == 0) missing += " no data-ready notice";
    if (ui.count("NotifyMessagesLoaded") == 0) missing += " no messages-loaded notice";
    if (d->GetSessions().size() != static_cast<size_t>(kSessions))
      missing += " sessions " + std::to_string(d->GetSessions().size());
    size_t short_ = 0, messages = 0;
    for (ns_orva_messager::COrvaChatSession* s : d->GetSessions()) {
      const auto* m = d->GetSessionMessageMap(s->GetSessionID());
      messages += m != nullptr ? m->size() : 0;
      short_ += m == nullptr || m->size() < static_cast<size_t>(kMessagesPerSession) ? 1 : 0;
    }
    if (short_ != 0)
      missing += " sessions without their newest messages " + std::to_string(short_) + " (messages " +
                 std::to_string(messages) + ")";
    return missing;
  }

  // Back to the signed-out state for the next sign-in.
  void SignOut() {
    messenger->SignOff();
    Db()->SignOff();
    Loop().RunOnce(0);
    ui.calls.clear();
    util.calls.clear();
    if (client != nullptr) client->calls.clear();
  }

  CStringW myJid;
  ns_orva_messager::testing::ScriptedMessagerUtil util;
  ns_orva_messager::testing::RecordingMessengerUI ui;
  ns_orva_messager::testing::ScriptedXmppClient* client = nullptr;  // the wrapper's
  std::unique_ptr<COrvaMessenger> messenger;
};

// Torn down by main before the program's statics go (the messenger's clean-up uses some).
std::unique_ptr<Account>& Kept() {
  static std::unique_ptr<Account> kept;
  return kept;
}

void BM_MessengerSignIn(benchmark::State& state) {
  Prepared();
  if (!Kept()) Kept() = std::make_unique<Account>();
  Account& a = *Kept();
  for (auto _ : state) {
    if (!a.SignIn()) {
      state.SkipWithError(("the sign-in did not load:" + a.Missing()).c_str());
      break;
    }
    state.PauseTiming();
    const std::string missing = a.Missing();
    if (!missing.empty()) {
      state.SkipWithError(("the sign-in did not load:" + missing).c_str());
      break;
    }
    a.SignOut();
    state.ResumeTiming();
  }
}

// The user whose contacts are all on the server, and the server's contacts group of them.
const CStringW kServerRosterJid = L"bench-signin-server-roster@x";
std::vector<tqn_xmpp::XmppBuddyGroup> ServerContactsPage() {
  tqn_xmpp::XmppBuddyGroup contacts;
  contacts.name = L"Friends";
  contacts.version = L"1";
  contacts.myContacts = 1;
  for (int i = 0; i < kBuddies; ++i) {
    tqn_xmpp::XmppBuddyGroupMember m;
    m.jid = CStringW(Buddy(i).c_str());
    m.displayName = CStringW((L"First" + std::to_wstring(i) + L" Last").c_str());
    m.email = CStringW((L"buddy" + std::to_wstring(i) + L"@mail.invalid").c_str());
    contacts.buddies.push_back(m.jid);
    contacts.members.push_back(std::move(m));
  }
  return {contacts};
}

// Nothing of the user on this device: its file goes before each sign-in.
void ForgetServerRosterUser() {
  mmessager_bench::OpenFresh(kServerRosterJid);
  const std::string path = Jvt::msgdb::path_for_tests();
  Db()->SignOff();
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((path + suffix).c_str());
}

void BM_MessengerSignInContactsOnServer(benchmark::State& state) {
  Kept().reset();  // one messenger at a time
  Db()->SignOff();
  const std::vector<tqn_xmpp::XmppBuddyGroup> page = ServerContactsPage();
  ForgetServerRosterUser();
  Account a(kServerRosterJid);
  for (auto _ : state) {
    if (!a.SignInWithServerRoster(page)) {
      state.SkipWithError(("the contacts did not arrive: " + std::to_string(a.FriendsInContactsGroup())).c_str());
      break;
    }
    state.PauseTiming();
    a.SignOut();
    ForgetServerRosterUser();
    state.ResumeTiming();
  }
}

// The plain structs of the direct reads.
struct RecRow {
  std::string k1, k2, data;
};
struct MessageRow {
  std::string id;
  int64_t time = 0;
  std::string data;
};
struct SessionMessages {
  std::string session;
  std::vector<MessageRow> messages;
};

std::string Text(sqlite3_stmt* st, int col) {
  const unsigned char* t = sqlite3_column_text(st, col);
  return t != nullptr ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, col)))
                      : std::string();
}
std::string Blob(sqlite3_stmt* st, int col) {
  const void* b = sqlite3_column_blob(st, col);
  return b != nullptr ? std::string(static_cast<const char*>(b), static_cast<size_t>(sqlite3_column_bytes(st, col)))
                      : std::string();
}

// The anchor: the file opened read-only, every row of the families the sign-in reads (buddies,
// chat groups, sessions, buddy groups and all their members, the named lists and keyed values,
// deleted sessions, subscription requests, mentions, send infos) and the newest messages of
// each session copied into plain structs, the file closed.
void BM_DirectQueries(benchmark::State& state) {
  const std::string& path = Prepared();
  size_t rows = 0, messages = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      state.SkipWithError("the file did not open");
      sqlite3_close(db);
      break;
    }
    sqlite3_stmt* family = nullptr;
    sqlite3_stmt* newest = nullptr;
    sqlite3_prepare_v2(db, "SELECT k1, k2, data FROM rec WHERE fam=?1", -1, &family, nullptr);
    sqlite3_prepare_v2(db, "SELECT mid, time, data FROM msg WHERE session=?1 ORDER BY time DESC LIMIT ?2", -1, &newest,
                       nullptr);
    std::vector<std::vector<RecRow>> families;
    std::vector<std::string> sessionIds;
    for (int fam : {1, 2, 7, 4, 5, 20, 21, 8, 14, 16, 15}) {
      std::vector<RecRow>& out = families.emplace_back();
      sqlite3_bind_int(family, 1, fam);
      while (sqlite3_step(family) == SQLITE_ROW) {
        out.push_back({Text(family, 0), Text(family, 1), Blob(family, 2)});
        if (fam == 7) sessionIds.push_back(out.back().k1);
      }
      sqlite3_reset(family);
    }
    std::vector<SessionMessages> loaded;
    loaded.reserve(sessionIds.size());
    for (const std::string& s : sessionIds) {
      SessionMessages& m = loaded.emplace_back();
      m.session = s;
      sqlite3_bind_text(newest, 1, s.c_str(), static_cast<int>(s.size()), SQLITE_STATIC);
      sqlite3_bind_int(newest, 2, kNewestPerSession);
      while (sqlite3_step(newest) == SQLITE_ROW)
        m.messages.push_back({Text(newest, 0), sqlite3_column_int64(newest, 1), Blob(newest, 2)});
      sqlite3_reset(newest);
    }
    sqlite3_finalize(family);
    sqlite3_finalize(newest);
    sqlite3_close(db);
    rows = 0;
    for (const auto& f : families) rows += f.size();
    messages = 0;
    for (const auto& m : loaded) messages += m.messages.size();
    benchmark::DoNotOptimize(families.data());
    benchmark::DoNotOptimize(loaded.data());
  }
  // The direct reads must have found the same roster.
  if (messages != static_cast<size_t>(kSessions) * kMessagesPerSession || rows < static_cast<size_t>(2 * kBuddies))
    state.SkipWithError("the direct reads did not find the prepared rows");
}

// The same reads through the host library's database alone: its open (with the checks it makes
// of an existing file), its records of every family the sign-in reads, its two-stage read of
// the newest messages of each session; no messenger objects.
void BM_DatabaseReads(benchmark::State& state) {
  Prepared();
  mmessager_bench::TwoStageCounter counter;
  counter.db = Db();
  for (auto _ : state) {
    if (!mmessager_bench::OpenDb(kMyJid)) {
      state.SkipWithError("the file did not open");
      break;
    }
    const mmessager_bench::StartupRecords records = mmessager_bench::ReadStartupRecords();
    std::vector<orva_data::WideStringPair_s> pairs;
    for (const auto& s : records.sessions) pairs.push_back({s.sessionId, s.lastMessageId});
    const int before = counter.done;
    CStringW requestId;
    if (Db()->AsyncQueryMessages(pairs, &counter, &requestId) == 0) {
      state.SkipWithError("the read was refused");
      break;
    }
    while (counter.done == before) Loop().RunOnce(5);
    benchmark::DoNotOptimize(records.buddies.data());
    state.PauseTiming();
    Db()->SignOff();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_MessengerSignIn)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();
BENCHMARK(BM_DatabaseReads)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();
BENCHMARK(BM_MessengerSignInContactsOnServer)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_DirectQueries)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  mmessager_bench::BenchHome home;
  if (home.dir.empty()) {
    std::fprintf(stderr, "no private app-data folder\n");
    return 1;
  }
  // The database answers its reads on the loop of the thread that starts them: the loop is
  // there before anything signs in, as the application's is.
  Loop();
  return bench::run_and_print_ratios(
      argc, argv,
      {{"sign-in vs the direct queries (aim 3)", "BM_MessengerSignIn/iterations:30/real_time", "BM_DirectQueries/real_time"},
       {"sign-in vs the database's own reads", "BM_MessengerSignIn/iterations:30/real_time",
        "BM_DatabaseReads/iterations:30/real_time"},
       {"sign-in with 2,000 contacts on the server vs the database's own reads (aim 3)",
        "BM_MessengerSignInContactsOnServer/iterations:10/real_time", "BM_DatabaseReads/iterations:30/real_time"}},
      "messenger", [] {
        Kept().reset();
        Db()->SignOff();
      });
}
