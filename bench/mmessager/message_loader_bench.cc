// The message loader's two-stage read: 10,000 stored messages in 50 sessions, half of them
// flagged (extension items or an end-to-end part), read through QueryMessages until the result
// is delivered (the database answers the newest 50 of each session, 2,500 rows, and the 1,250
// flagged ones among them a second time for their extra data), beside the same rows read by
// prepared SELECT statements on the file: the newest 50 of each session, then each flagged row
// again by its id, and beside the database's own two reads without the loader. Aim: at most 1.5x
// the prepared SELECTs.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/mmessager/bench_db.h"
#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"

namespace {

using Jvt::CStringW;
using mmessager_bench::Db;

constexpr int kSessions = 50;
constexpr int kPerSession = 200;
constexpr int kNewest = 50;  // what one read answers per session
constexpr int64_t kFirstSecond = 1600000000;
const CStringW kMyJid = L"bench-loader@x";

std::string Session(int s) { return "peer" + std::to_string(s) + "@x"; }

// The file, filled once per run; every other message is flagged.
const std::string& Prepared() {
  static std::string path;
  if (!path.empty()) return path;
  path = mmessager_bench::OpenFresh(kMyJid);
  std::vector<orva_data::MessageDBRecordEx_s> probe;
  Db()->QueryMessages(CStringW(plat::text::utf8_to_wide(Session(kSessions - 1))), &probe, 0, 1);
  if (probe.empty()) {
    Jvt::COrvaCurrMessengerDBTransactionBlock block;
    for (int s = 0; s < kSessions; ++s) {
      const CStringW session(plat::text::utf8_to_wide(Session(s)));
      for (int i = 0; i < kPerSession; ++i) {
        const int64_t second = kFirstSecond + s * kPerSession + i;
        orva_data::MessageDBRecordEx_s row;
        row.sessionId = session;
        row.peerJid = session;
        row.messageId = CStringW(L"m" + std::to_wstring(s) + L"-" + std::to_wstring(i));
        row.type = 0;
        row.state = 2;
        row.body = CStringW(L"message body number " + std::to_wstring(i));
        row.messageTime = second * 1000000;
        row.serverTime = CStringW(std::to_wstring(second * 1000));
        if (i % 2 == 1) {
          row.flags = (i % 4 == 1) ? 0x1 : 0x2;
          orva_data::MessageExtension x;
          x.name = L"ext";
          x.text1 = L"extension text";
          if (row.flags == 0x1) row.extensions.push_back(x);
          if (row.flags == 0x2) {
            row.e2e.cipherText = L"cipher text of the message";
            row.e2e.keyText1 = "key text";
          }
        }
        Db()->AddMessage(row);
      }
    }
  }
  return path;
}

struct Counter final : ns_orva_messager::AsynMessageLoader::MessageListener {
  int delivered = 0;
  size_t rows = 0;
  void OnMessagesLoaded(const CStringW&, orva_data::MessageSessionResult* result) override {
    ++delivered;
    for (const auto& [s, m] : *result) rows += m.size();
  }
};

void BM_QueryMessagesTwoStages(benchmark::State& state) {
  Prepared();
  Jvt::MessageLoop loop;
  ns_orva_messager::AsynMessageLoader loader;
  loader.InitDB(Db(), nullptr);
  Counter counter;
  loader.AddMessageListener(&counter);
  std::vector<ns_orva_messager::SessionLastMessage_s> pairs;
  for (int s = 0; s < kSessions; ++s) pairs.push_back({CStringW(plat::text::utf8_to_wide(Session(s))), CStringW()});
  for (auto _ : state) {
    const int before = counter.delivered;
    CStringW requestId;
    if (loader.QueryMessages(pairs, requestId) == 0) {
      state.SkipWithError("the read was refused");
      break;
    }
    while (counter.delivered == before) loop.RunOnce(5);
  }
  if (counter.delivered > 0 && counter.rows / static_cast<size_t>(counter.delivered) != kSessions * kNewest)
    state.SkipWithError("not every row was delivered");
}

// The database's own two reads without the loader: what the loader adds is the difference.
void BM_DatabaseTwoReads(benchmark::State& state) {
  Prepared();
  Jvt::MessageLoop loop;
  mmessager_bench::TwoStageCounter reader;
  reader.db = Db();
  std::vector<orva_data::WideStringPair_s> pairs;
  for (int s = 0; s < kSessions; ++s) pairs.push_back({CStringW(plat::text::utf8_to_wide(Session(s))), CStringW()});
  for (auto _ : state) {
    const int before = reader.done;
    CStringW requestId;
    if (Db()->AsyncQueryMessages(pairs, &reader, &requestId) == 0) {
      state.SkipWithError("the read was refused");
      break;
    }
    while (reader.done == before) loop.RunOnce(5);
  }
}

// The same rows straight from the file: the newest of each session, then the flagged ones again.
void BM_DirectSelects(benchmark::State& state) {
  const std::string& path = Prepared();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* newest = nullptr;
  sqlite3_stmt* byId = nullptr;
  sqlite3_prepare_v2(db, "SELECT mid, stime, data FROM msg WHERE session = ?1 ORDER BY time DESC LIMIT ?2", -1,
                     &newest, nullptr);
  sqlite3_prepare_v2(db, "SELECT data FROM msg WHERE mid = ?1", -1, &byId, nullptr);
  std::vector<std::string> sessions;
  for (int s = 0; s < kSessions; ++s) sessions.push_back(Session(s));
  for (auto _ : state) {
    size_t bytes = 0;
    std::vector<std::string> flagged;
    for (const std::string& s : sessions) {
      sqlite3_reset(newest);
      sqlite3_bind_text(newest, 1, s.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(newest, 2, kNewest);
      while (sqlite3_step(newest) == SQLITE_ROW) {
        const char* mid = reinterpret_cast<const char*>(sqlite3_column_text(newest, 0));
        bytes += static_cast<size_t>(sqlite3_column_bytes(newest, 1)) + static_cast<size_t>(sqlite3_column_bytes(newest, 2));
        benchmark::DoNotOptimize(sqlite3_column_blob(newest, 2));
        // Every other message is flagged: the odd ones.
        const std::string id(mid != nullptr ? mid : "");
        if (!id.empty() && (id.back() - '0') % 2 == 1) flagged.push_back(id);
      }
    }
    for (const std::string& id : flagged) {
      sqlite3_reset(byId);
      sqlite3_bind_text(byId, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(byId) == SQLITE_ROW) bytes += static_cast<size_t>(sqlite3_column_bytes(byId, 0));
    }
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_finalize(byId);
  sqlite3_finalize(newest);
  sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_QueryMessagesTwoStages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DatabaseTwoReads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectSelects)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"two-stage read vs prepared SELECTs (aim <= 1.5)", "BM_QueryMessagesTwoStages/real_time", "BM_DirectSelects/real_time"},
       {"two-stage read vs the database's reads", "BM_QueryMessagesTwoStages/real_time", "BM_DatabaseTwoReads/real_time"}},
      "QueryMessages");
}
