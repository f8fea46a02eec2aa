// The group chat manager merging a forced member sync of a 5,000-member group that arrives in
// three chunks (each member becomes a buddy with its row and a member row), beside the same rows
// inserted straight into the file with SQLite in one transaction. Aim: within 3x of the direct
// inserts.
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/mmessager/bench_db.h"
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/MUCDoubles.h"
#include "outside/jvt/messenger_db.h"

namespace {

using Jvt::CStringW;
using ns_orva_messager::CMUCMgr;
using ns_orva_messager::COrvaMessengerData;
using ns_orva_messager::GroupData;
using ns_orva_messager::GroupMemberInfo_s;

constexpr int kMembers = 5000;
constexpr int kChunks = 3;
const CStringW kMyJid = L"bench-muc-members@x";
const CStringW kGroup = L"bench-room@conference.x";
// The rows the merge writes: buddies (1) and group members (3).
constexpr const char* kFamilies = "(1, 3)";

using mmessager_bench::Db;

// Set by BM_MemberSync and read by BM_DirectInserts, so that both work on the same file. It stays
// empty until the member sync has run in this process.
std::string& FilePath() {
  static std::string path;
  return path;
}

// Uses a connection of its own, and the caller signs the messenger database off first. Rows of
// other families stay in the file.
void Empty(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, (std::string("DELETE FROM rec WHERE fam IN ") + kFamilies).c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The server's three answers: the first names the version, the first two a marker for the next.
std::vector<GroupData> Chunks() {
  std::vector<GroupData> out(kChunks);
  for (int c = 0; c < kChunks; ++c) {
    GroupData& r = out[static_cast<size_t>(c)];
    r.groupInfo.groupID = kGroup;
    if (c == 0) r.groupInfo.version = L"7";
    if (c + 1 < kChunks) r.groupInfo.chunkMarker = CStringW(L"m" + std::to_wstring(c + 1));
  }
  for (int i = 0; i < kMembers; ++i) {
    GroupMemberInfo_s m;
    const std::wstring n = std::to_wstring(i);
    m.jid = CStringW(L"member" + n + L"@x");
    m.name = CStringW(L"Member " + n);
    m.role = i == 0 ? 10 : 50;
    m.phoneNumber = CStringW(L"+4930" + std::to_wstring(1000000 + i));
    m.contact1 = CStringW(L"member" + n + L"@mail.invalid");
    // The integer division deals the members out in order: 0 to 1,666 go to chunk 0, 1,667 to
    // 3,333 to chunk 1 and 3,334 to 4,999 to chunk 2.
    out[static_cast<size_t>(i * kChunks / kMembers)].members.push_back(std::move(m));
  }
  return out;
}

void BM_MemberSync(benchmark::State& state) {
  std::vector<GroupData> chunks = Chunks();
  Db()->SignOff();
  // The database is opened here only to learn its path, then signed off again so that the loop
  // starts with no account open.
  mmessager_bench::OpenDb(kMyJid);
  FilePath() = Jvt::msgdb::path_for_tests();
  Db()->SignOff();
  size_t members = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Without this, every iteration after the first would merge into the rows the one before it
    // had stored, and would no longer measure new members.
    Empty(FilePath());
    auto* model = new COrvaMessengerData;
    model->InitDesktopIMData(kMyJid, nullptr, {}, {}, nullptr, nullptr);
    model->AddOrUpdateGroup(L"", kGroup, L"Everyone", L"-1", ns_orva_messager::GroupOption_GroupChat, 0);
    ns_orva_messager::testing::ScriptedMUCWrapper xmpp;
    ns_orva_messager::testing::RecordingMUCSink sink;
    // Held in an optional so that the manager can be destroyed at a chosen point. It keeps plain
    // pointers to the sink, the wrapper and the model, all of which have to outlive it.
    std::optional<CMUCMgr> mgr;
    mgr.emplace();
    mgr->m_pSink = &sink;
    mgr->m_pWrapper = &xmpp;
    mgr->m_pData = model;
    mgr->SetMyJid(kMyJid);
    // Starts the sync that the chunks answer. It is not timed; only the handling of the answers
    // is.
    mgr->DoSyncGroupInfo(kGroup, 1);
    state.ResumeTiming();
    for (GroupData& chunk : chunks) {
      // The id is taken from the wrapper's counter at the moment of delivery, not when the chunks
      // are built, because the same three chunks are used again in every iteration.
      chunk.requestID = plat::text::utf8_to_wide("q" + std::to_string(xmpp.next)).c_str();
      mgr->OnListGroupUsers(0, chunk);
    }
    state.PauseTiming();
    // Back to zero first, so that a missing group cannot pass the check after the loop with the
    // count of an earlier iteration. That check sees the last iteration only.
    members = 0;
    if (auto* g = model->GetGroupByID(kGroup)) {
      if (auto* cg = dynamic_cast<ns_orva_messager::COrvaGroup*>(g)) members = cg->GetMemberJIDs().size();
    }
    // The manager goes before the model it points to, and the sign-off comes last, so that the
    // next iteration empties the file with no account open.
    mgr.reset();
    delete model;
    Db()->SignOff();
    state.ResumeTiming();
  }
  if (members != static_cast<size_t>(kMembers)) state.SkipWithError("the member list was not merged");
}

// The rows the merge wrote, inserted straight into the file in one transaction.
void BM_DirectInserts(benchmark::State& state) {
  const std::string& path = FilePath();
  // Running this benchmark alone, with a filter for example, ends here because no path has been
  // recorded.
  if (path.empty()) {
    state.SkipWithError("the member sync ran first");
    return;
  }
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  struct Row {
    int fam;
    std::string k1, k2;
    std::vector<unsigned char> data;
  };
  // All rows are copied into memory before the first wipe, so the timed part contains no reading.
  std::vector<Row> rows;
  {
    sqlite3_stmt* all = nullptr;
    sqlite3_prepare_v2(db, (std::string("SELECT fam, k1, k2, data FROM rec WHERE fam IN ") + kFamilies).c_str(), -1,
                       &all, nullptr);
    while (sqlite3_step(all) == SQLITE_ROW) {
      Row r;
      r.fam = sqlite3_column_int(all, 0);
      r.k1 = reinterpret_cast<const char*>(sqlite3_column_text(all, 1));
      r.k2 = reinterpret_cast<const char*>(sqlite3_column_text(all, 2));
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(all, 3));
      // A row without data keeps an empty vector.
      if (p) r.data.assign(p, p + sqlite3_column_bytes(all, 3));
      rows.push_back(std::move(r));
    }
    sqlite3_finalize(all);
  }
  // Each member should have left two rows, one in each family, so at least 10,000 in all. More
  // than that is accepted.
  if (rows.size() < static_cast<size_t>(2 * kMembers)) {
    sqlite3_close(db);
    state.SkipWithError("the member sync left fewer rows than expected");
    return;
  }
  sqlite3_stmt* ins = nullptr;
  // The rows came from a table keyed by (fam, k1, k2) and the table is wiped before each round, so
  // the conflict branch is not taken and every step is an insert.
  sqlite3_prepare_v2(db,
                     "INSERT INTO rec(fam, k1, k2, data) VALUES(?1, ?2, ?3, ?4)"
                     " ON CONFLICT(fam, k1, k2) DO UPDATE SET data = excluded.data",
                     -1, &ins, nullptr);
  const std::string wipe = std::string("DELETE FROM rec WHERE fam IN ") + kFamilies;
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3_exec(db, wipe.c_str(), nullptr, nullptr, nullptr);
    state.ResumeTiming();
    // Without an explicit transaction SQLite would commit each row separately, and the anchor
    // would mostly measure commits.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const Row& r : rows) {
      sqlite3_bind_int(ins, 1, r.fam);
      // SQLITE_STATIC makes SQLite use the strings in place. That holds because rows is not
      // changed while the statement runs.
      sqlite3_bind_text(ins, 2, r.k1.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 3, r.k2.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_blob(ins, 4, r.data.data(), static_cast<int>(r.data.size()), SQLITE_STATIC);
      sqlite3_step(ins);
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(ins);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  // The statement has to be finalized first, since sqlite3_close refuses to close a connection
  // that still has one.
  sqlite3_finalize(ins);
  sqlite3_exec(db, wipe.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace

// Benchmarks run in the order of registration, so the member sync has to stay first. Iterations(5)
// and UseRealTime() add "/iterations:5/real_time" to the name, which main must spell the same way.
BENCHMARK(BM_MemberSync)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DirectInserts)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"member sync of 5,000 in three chunks vs direct inserts (aim 3)", "BM_MemberSync/iterations:5/real_time",
        "BM_DirectInserts/iterations:5/real_time"}},
      "group chat manager");
}
