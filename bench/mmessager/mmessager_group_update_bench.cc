// A group update of the contact service: BuddyGroupUpdated with the first package of a full
// member list of 5,000 contacts the data model has never seen (each becomes a buddy with its row
// and a recorded membership), beside the same number of buddy rows and member rows inserted
// straight into the file with SQLite in one transaction. Aim: within 3x of the direct inserts.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/mmessager/bench_db.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroupSync.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/messenger_db.h"

namespace {

using Jvt::CStringW;
using ns_orva_messager::BuddyGroupChange_s;
using ns_orva_messager::BuddyGroupInfo_s;
using ns_orva_messager::COrvaMessengerData;
using ns_orva_messager::GroupBuddyInfo_s;

constexpr int kMembers = 5000;
const CStringW kMyJid = L"bench-group-update@x";

using mmessager_bench::Db;

bool OpenMine() { return mmessager_bench::OpenDb(kMyJid); }

std::string Utf8(const std::wstring& text) { return std::string(Jvt::WideToUTF8(text).view()); }

BuddyGroupInfo_s Update() {
  BuddyGroupInfo_s info;
  info.name = L"Company##2##srv-company";
  info.serverGroupId = L"srv-company";
  info.version = L"2";
  info.fullList = 1;
  info.members.resize(kMembers);
  for (int i = 0; i < kMembers; ++i) {
    GroupBuddyInfo_s& m = info.members[static_cast<size_t>(i)];
    const std::wstring n = std::to_wstring(i);
    m.jid = CStringW(L"member" + n + L"@x");
    m.firstName = CStringW(L"First" + n);
    m.lastName = L"Last";
    m.subscription = 1;
    m.action = 0;
    m.avatarUrl = CStringW(L"https://pictures.invalid/" + n);
    m.buddy.phoneNumber = CStringW(L"+4930" + std::to_wstring(1000000 + i));
    m.buddy.email = CStringW(L"member" + n + L"@mail.invalid");
  }
  return info;
}

// Leaves the file with no buddies, members or recorded changes: every run starts from contacts
// the model has never seen.
void Empty(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "DELETE FROM rec WHERE fam IN (1, 5, 6)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

std::string& FilePath() {
  static std::string path;
  return path;
}

void BM_GroupUpdate(benchmark::State& state) {
  const BuddyGroupInfo_s update = Update();
  Db()->SignOff();
  OpenMine();
  FilePath() = Jvt::msgdb::path_for_tests();
  Db()->SignOff();
  size_t added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Empty(FilePath());
    auto* model = new COrvaMessengerData;
    model->InitDesktopIMData(kMyJid, nullptr, {}, {}, nullptr, nullptr);
    std::vector<BuddyGroupChange_s> changes;
    state.ResumeTiming();
    model->BuddyGroupUpdated(update, changes);
    state.PauseTiming();
    added = changes.empty() ? 0 : changes[0].added.size();
    delete model;
    Db()->SignOff();
    state.ResumeTiming();
  }
  if (added != static_cast<size_t>(kMembers)) state.SkipWithError("not every member was added");
}

// The same rows straight into the file: a buddy row (a blob the size of one the model wrote)
// and a member row per contact, in one transaction.
void BM_DirectInserts(benchmark::State& state) {
  const std::string& path = FilePath();
  if (path.empty()) {
    state.SkipWithError("the group update ran first");
    return;
  }
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  std::vector<unsigned char> blob;
  {
    sqlite3_stmt* one = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM rec WHERE fam=1 LIMIT 1", -1, &one, nullptr);
    if (sqlite3_step(one) == SQLITE_ROW) {
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(one, 0));
      blob.assign(p, p + sqlite3_column_bytes(one, 0));
    }
    sqlite3_finalize(one);
  }
  std::vector<std::string> jids;
  for (int i = 0; i < kMembers; ++i) jids.push_back(Utf8(L"member" + std::to_wstring(i) + L"@x"));
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO rec(fam, k1, k2, data) VALUES(?1, ?2, ?3, ?4)"
                     " ON CONFLICT(fam, k1, k2) DO UPDATE SET data = excluded.data",
                     -1, &ins, nullptr);
  const unsigned char member[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3_exec(db, "DELETE FROM rec WHERE fam IN (1, 5, 6)", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const std::string& jid : jids) {
      sqlite3_bind_int(ins, 1, 1);
      sqlite3_bind_text(ins, 2, jid.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 3, "", -1, SQLITE_STATIC);
      sqlite3_bind_blob(ins, 4, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
      sqlite3_bind_int(ins, 1, 5);
      sqlite3_bind_text(ins, 2, "1", -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 3, jid.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_blob(ins, 4, member, sizeof member, SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "DELETE FROM rec WHERE fam IN (1, 5, 6)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_GroupUpdate)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DirectInserts)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"group update of 5,000 new members vs direct inserts (aim 3)", "BM_GroupUpdate/iterations:5/real_time",
        "BM_DirectInserts/iterations:5/real_time"}},
      "data model");
}
