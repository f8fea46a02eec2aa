// The data model's sign-in and session order: InitDesktopIMData over a file of 20,000 buddies,
// 500 buddy groups of 20 members and 2,000 sessions, beside the same SELECTs run directly on
// that file with SQLite (and beside the host library's own reads of them, which decode every
// row into its record); SortSessions of 2,000 sessions beside std::sort of 2,000 64-bit keys.
// Aims: the sign-in within 3x of the direct reads; the sort under 1 ms.
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/mmessager/bench_db.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/messenger_db.h"

namespace {

using Jvt::CStringW;
using ns_orva_messager::COrvaChatSession;
using ns_orva_messager::COrvaMessengerData;

constexpr int kBuddies = 20000;
constexpr int kBuddyGroups = 500;
constexpr int kMembers = 20;
constexpr int kSessions = 2000;
const CStringW kMyJid = L"bench-signin@x";

using mmessager_bench::Db;

bool OpenMine() { return mmessager_bench::OpenDb(kMyJid); }

// The file of the sign-in, filled once per run; its path.
const std::string& Prepared() {
  static std::string path;
  if (!path.empty()) return path;
  path = mmessager_bench::OpenFresh(kMyJid);
  std::vector<orva_data::BuddyDBRecord_s> existing;
  Db()->QueryAllBuddies(&existing);
  if (existing.size() != static_cast<size_t>(kBuddies)) {
    Jvt::COrvaCurrMessengerDBTransactionBlock block;
    for (int i = 0; i < kBuddies; ++i) {
      orva_data::BuddyDBRecord_s b;
      b.jid = CStringW(L"user" + std::to_wstring(i) + L"@x");
      b.firstName = CStringW(L"First" + std::to_wstring(i));
      b.lastName = L"Last";
      b.telephone = CStringW(L"+4930" + std::to_wstring(1000000 + i));
      Db()->SaveBuddy(b);
    }
    for (int g = 0; g < kBuddyGroups; ++g) {
      orva_data::BuddyGroupRecord_s row;
      row.name = CStringW(L"Group " + std::to_wstring(g));
      row.type = g == 0 ? 0 : 500;
      const int id = Db()->AddBuddyGroup(row);
      std::set<CStringW> members;
      for (int m = 0; m < kMembers; ++m) members.insert(CStringW(L"user" + std::to_wstring((g * 37 + m) % kBuddies) + L"@x"));
      Db()->AddBuddyGroupMembers(id, members);
    }
    for (int s = 0; s < kSessions; ++s) {
      orva_data::SessionDBRecord_s row;
      row.sessionId = CStringW(L"user" + std::to_wstring(s) + L"@x");
      row.lastMessageTime = 1700000000 + (s * 7919) % kSessions;
      row.unreadCount = s % 13 == 0 ? 2 : 0;
      Db()->SaveSession(row);
    }
  }
  Db()->SignOff();
  return path;
}

void BM_DataModelSignIn(benchmark::State& state) {
  Prepared();
  for (auto _ : state) {
    COrvaMessengerData model;
    model.InitDesktopIMData(kMyJid, nullptr, {}, {}, nullptr, nullptr);
    benchmark::DoNotOptimize(model.GetSessions().data());
    state.PauseTiming();
    model.SignOff();
    state.ResumeTiming();
  }
}

// The same reads through the host library's database alone (rows decoded into records, no
// model objects): what the data model adds on top of it.
void BM_DatabaseReads(benchmark::State& state) {
  Prepared();
  for (auto _ : state) {
    Db()->SignOff();
    OpenMine();
    const mmessager_bench::StartupRecords records = mmessager_bench::ReadStartupRecords();
    benchmark::DoNotOptimize(records.buddies.data());
    state.PauseTiming();
    Db()->SignOff();
    state.ResumeTiming();
  }
}

// The same reads straight from the file: every buddy, group, session and buddy group row, the
// members of each buddy group, the lists and deleted sessions, each row's data blob touched.
void BM_DirectSelects(benchmark::State& state) {
  const std::string& path = Prepared();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* family = nullptr;
  sqlite3_prepare_v2(db, "SELECT k1, data FROM rec WHERE fam=?", -1, &family, nullptr);
  sqlite3_stmt* members = nullptr;
  sqlite3_prepare_v2(db, "SELECT k2 FROM rec WHERE fam=5 AND k1=?", -1, &members, nullptr);
  for (auto _ : state) {
    size_t bytes = 0;
    std::vector<std::string> groupIds;
    for (int fam : {1, 2, 7, 4, 20, 21, 8, 14}) {
      sqlite3_bind_int(family, 1, fam);
      while (sqlite3_step(family) == SQLITE_ROW) {
        bytes += static_cast<size_t>(sqlite3_column_bytes(family, 1));
        if (fam == 4) groupIds.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(family, 0)));
      }
      sqlite3_reset(family);
    }
    for (const std::string& id : groupIds) {
      sqlite3_bind_text(members, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(members) == SQLITE_ROW) bytes += static_cast<size_t>(sqlite3_column_bytes(members, 0));
      sqlite3_reset(members);
    }
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_finalize(family);
  sqlite3_finalize(members);
  sqlite3_close(db);
}

void BM_SortSessions(benchmark::State& state) {
  Prepared();
  COrvaMessengerData model;
  model.InitDesktopIMData(kMyJid, nullptr, {}, {}, nullptr, nullptr);
  std::mt19937 rng(7);
  for (auto _ : state) {
    // Each pass sorts from a new order, as the heart-beat does after the sessions moved.
    state.PauseTiming();
    for (COrvaChatSession* s : model.GetSessions()) {
      s->SetLastMessageTime(Jvt::Time::FromTimeT(1700000000 + static_cast<int64_t>(rng() % 100000)));
    }
    state.ResumeTiming();
    int32_t changed = 0;
    model.SortSessions(&changed, nullptr);
    benchmark::DoNotOptimize(changed);
  }
  model.SignOff();
}

void BM_SortKeys(benchmark::State& state) {
  std::mt19937 rng(7);
  std::vector<int64_t> keys(kSessions);
  for (auto _ : state) {
    state.PauseTiming();
    for (int64_t& k : keys) k = 1700000000 + static_cast<int64_t>(rng() % 100000);
    state.ResumeTiming();
    std::sort(keys.begin(), keys.end(), std::greater<int64_t>());
    benchmark::DoNotOptimize(keys.data());
  }
}

}  // namespace

BENCHMARK(BM_DataModelSignIn)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DatabaseReads)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DirectSelects)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortSessions)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SortKeys)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"sign-in vs the direct SELECTs (aim 3)", "BM_DataModelSignIn/iterations:5/real_time", "BM_DirectSelects/real_time"},
       {"sign-in vs the same reads of the database", "BM_DataModelSignIn/iterations:5/real_time", "BM_DatabaseReads/iterations:5/real_time"},
       {"SortSessions 2,000 vs std::sort keys", "BM_SortSessions/real_time", "BM_SortKeys/real_time"}},
      "data model");
}
