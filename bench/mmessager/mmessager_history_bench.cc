// The newest page of a chat session with 100,000 messages, served locally: the session's
// GetNewestPageRequest for 100 messages (a fresh data model and session each time, so the rows
// are read and turned into messages, and the page's links are checked) beside the same 100-row
// query run directly on the file with SQLite (each row's data touched), and beside the host
// library's own listing of those rows. Aim: the page under one frame (16 ms).
#include <sqlite3.h>

#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/mmessager/bench_db.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/messenger_db.h"

namespace {

using Jvt::CStringW;
using mmessager_bench::Db;
using ns_orva_messager::COrvaChatSession;
using ns_orva_messager::COrvaMessengerData;

constexpr int kMessages = 100000;
constexpr int kPage = 100;
constexpr int64_t kFirstSecond = 1600000000;
const CStringW kMyJid = L"bench-history@x";
const CStringW kPeer = L"peer@x";

// Signed on long before the newest message and connected: the newest page needs no server.
class Messenger : public ns_orva_messager::COrvaMessenger {
 public:
  Messenger() : COrvaMessenger(nullptr) {}
  int64_t GetSignOnStamp() override { return kFirstSecond * 1000; }
  bool IsConnectionGood() override { return true; }
};

// The file, filled once per run: one session of linked messages one second apart.
const std::string& Prepared() {
  static std::string path;
  if (!path.empty()) return path;
  path = mmessager_bench::OpenFresh(kMyJid);
  std::vector<orva_data::MessageDBRecordEx_s> probe;
  Db()->QueryMessages(kPeer, &probe, 0, 1);
  orva_data::MessageDBRecordEx_s newest;
  if (probe.empty() || probe.back().messageId != CStringW(L"m" + std::to_wstring(kMessages - 1))) {
    orva_data::BuddyDBRecord_s b;
    b.jid = kPeer;
    Db()->SaveBuddy(b);
    Jvt::COrvaCurrMessengerDBTransactionBlock block;
    for (int i = 0; i < kMessages; ++i) {
      const int64_t s = kFirstSecond + i;
      orva_data::MessageDBRecordEx_s row;
      row.messageId = CStringW(L"m" + std::to_wstring(i));
      row.peerJid = kPeer;
      row.isMine = i % 2;
      row.type = 0;
      row.state = 3;
      row.read = 1;
      row.body = CStringW(L"message body number " + std::to_wstring(i));
      row.messageTime = s * 1000000;
      row.serverTime = CStringW(std::to_wstring(s * 1000));
      row.prevServerTime = i == 0 ? 0 : (s - 1) * 1000;
      Db()->AddMessage(row);
    }
  }
  Db()->SignOff();
  return path;
}

void BM_NewestPageRequest(benchmark::State& state) {
  Prepared();
  Messenger messenger;
  PTApp_SetMessengerTestOverride(true, &messenger, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<COrvaMessengerData>();
    model->InitDesktopIMData(kMyJid, nullptr, {}, {}, nullptr, nullptr);
    COrvaChatSession session(model.get(), model.get(), model.get(), nullptr);
    session.SetOneToOneSessionID(kPeer);
    state.ResumeTiming();
    std::vector<CStringW> ids;
    CStringW requestId;
    int32_t isLocal = 0;
    const bool ok = session.GetNewestPageRequest(ids, requestId, isLocal, kPage);
    if (!ok || isLocal != 1 || ids.size() != static_cast<size_t>(kPage)) state.SkipWithError("not a local page");
    benchmark::DoNotOptimize(ids.data());
    state.PauseTiming();
    model->SignOff();
    model.reset();
    state.ResumeTiming();
  }
  PTApp_SetMessengerTestOverride(false, nullptr, nullptr);
}

// The host library's listing of the same 100 rows, decoded into records.
void BM_DatabaseQuery(benchmark::State& state) {
  Prepared();
  mmessager_bench::OpenDb(kMyJid);
  for (auto _ : state) {
    std::vector<orva_data::MessageDBRecordEx_s> rows;
    Db()->QueryMessages(kPeer, &rows, 0, kPage);
    benchmark::DoNotOptimize(rows.data());
  }
  Db()->SignOff();
}

// The same 100 rows straight from the file.
void BM_DirectQuery(benchmark::State& state) {
  const std::string& path = Prepared();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT mid, stime, data FROM msg WHERE session = ?1 ORDER BY time DESC LIMIT ?2", -1, &st,
                     nullptr);
  const std::string peer = "peer@x";
  for (auto _ : state) {
    sqlite3_reset(st);
    sqlite3_bind_text(st, 1, peer.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 2, kPage);
    size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      bytes += static_cast<size_t>(sqlite3_column_bytes(st, 0)) + static_cast<size_t>(sqlite3_column_bytes(st, 1));
      const void* blob = sqlite3_column_blob(st, 2);
      bytes += static_cast<size_t>(sqlite3_column_bytes(st, 2));
      benchmark::DoNotOptimize(blob);
    }
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_NewestPageRequest)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();
BENCHMARK(BM_DatabaseQuery)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"newest page vs the direct query", "BM_NewestPageRequest/iterations:30/real_time", "BM_DirectQuery/real_time"},
       {"newest page vs the database's listing", "BM_NewestPageRequest/iterations:30/real_time",
        "BM_DatabaseQuery/real_time"}},
      "GetNewestPageRequest");
}
