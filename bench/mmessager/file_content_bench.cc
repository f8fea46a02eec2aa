// The file content manager's list queries answered from 1,000, 10,000 and 100,000 cached files
// (a one-to-one session's files, my files, files shared with me, all files), each beside the
// same list answered by one indexed SQLite query on a file holding the same rows.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "outside/jvt/messenger_records.h"

namespace {

using Jvt::CStringW;
using ns_orva_messager::FileContentList;
using ns_orva_messager::MSGFileContentMgr;

constexpr uint32_t kCount = 50;
constexpr int64_t kFrom = 1'000'000'000;
const CStringW kMe = L"me@orva.test";
const CStringW kPeer = L"peer@orva.test";

CStringW Num(const wchar_t* prefix, int i) { return CStringW(prefix) + CStringW(std::to_wstring(i).c_str()); }

// My JID for the all-files list and, as the data model keeps them, one share info per web file:
// every file was shared once, to its session (web files to the peer), just after it was made,
// so that the lists show them and order them by share time. No download infos.
class FileInfos : public ns_orva_messager::IOrvaFileInfoContainer {
 public:
  CStringW GetMyJID() override { return kMe; }
  ns_orva_messager::COrvaFileDownloadInfo* GetFileDownloadInfo(const CStringW&) override { return nullptr; }
  ns_orva_messager::COrvaFileShareInfo* GetFileShareInfo(const CStringW& id, int32_t) override {
    auto found = shares.find(id);
    return found != shares.end() ? found->second.get() : nullptr;
  }
  bool DuplicateFileDownloadInfo(const CStringW&, const CStringW&) override { return false; }

  void Share(const CStringW& id, const CStringW& sharee, int64_t time) {
    auto info = std::make_unique<ns_orva_messager::COrvaFileShareInfo>();
    info->SetFileID(id);
    auto* action = new ns_orva_messager::COrvaFileShareAction;
    action->SetFileId(id);
    action->SetSharee(sharee);
    action->SetShareTime(time);
    info->AddShareAction(action);
    shares[id] = std::move(info);
  }
  std::map<CStringW, std::unique_ptr<ns_orva_messager::COrvaFileShareInfo>> shares;
};

// The caches of one size and the SQLite file with the same rows: half the files are message
// files of one-to-one sessions (a quarter of them the peer's, so that even 1,000 files hold
// more than a session list's count and the list is answered from the caches), half web files,
// every other one mine.
struct Fixture {
  explicit Fixture(int n) {
    std::vector<orva_data::FileDBRecord_s> msgs;
    std::vector<orva_data::WebFileInfo_s> webs;
    char dir[] = "/tmp/file_content_bench_XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    path = std::string(dir) + "/files.db";
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE msgfile(id TEXT, session TEXT, time INTEGER);"
                 "CREATE INDEX msgfile_st ON msgfile(session, time);"
                 "CREATE INDEX msgfile_t ON msgfile(time);"
                 "CREATE TABLE webfile(id TEXT, owner TEXT, time INTEGER, kind INTEGER);"
                 "CREATE INDEX webfile_ot ON webfile(owner, time);"
                 "CREATE INDEX webfile_t ON webfile(time);"
                 "BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* m = nullptr;
    sqlite3_stmt* w = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO msgfile VALUES(?1, ?2, ?3)", -1, &m, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO webfile VALUES(?1, ?2, ?3, 1)", -1, &w, nullptr);
    for (int i = 0; i < n; ++i) {
      const int64_t time = 1'000'000 + i;
      if (i % 2 == 0) {
        orva_data::FileDBRecord_s r;
        r.fileName = L"f.txt";
        r.type = 100;
        r.fileSize = 10;
        r.sessionId = i % 8 == 0 ? kPeer : Num(L"s", i % 20) + L"@orva.test";
        r.timestamp = time;
        r.messageId = Num(L"m", i);
        r.webFileId = Num(L"mw", i);
        r.owner = kPeer;
        container.Share(r.webFileId, r.sessionId, time + 1);
        msgs.push_back(r);
        const std::string id = "m" + std::to_string(i);
        const std::string session = std::string(plat_utf8(r.sessionId));
        sqlite3_bind_text(m, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(m, 2, session.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(m, 3, time);
        sqlite3_step(m);
        sqlite3_reset(m);
      } else {
        orva_data::WebFileInfo_s r;
        r.fileName = L"f.png";
        r.extension = L"png";
        r.webFileId = Num(L"w", i);
        r.fileSize = 20;
        r.timestamp = time;
        r.owner = i % 4 == 1 ? kMe : kPeer;
        r.kind = 1;
        container.Share(r.webFileId, r.owner == kMe ? kPeer : kMe, time + 1);
        webs.push_back(r);
        const std::string id = "w" + std::to_string(i);
        const std::string owner = i % 4 == 1 ? "me@orva.test" : "peer@orva.test";
        sqlite3_bind_text(w, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(w, 2, owner.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(w, 3, time);
        sqlite3_step(w);
        sqlite3_reset(w);
      }
    }
    sqlite3_finalize(m);
    sqlite3_finalize(w);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    mgr.provider->local->fileInfoContainer = &container;
    mgr.provider->local->AddMsgFiles(msgs);
    mgr.provider->local->AddWebFiles(webs);
  }
  ~Fixture() {
    sqlite3_close(db);
    std::remove(path.c_str());
  }
  static std::string plat_utf8(const CStringW& s) {
    std::string out;
    for (wchar_t c : s.view()) out.push_back(static_cast<char>(c));
    return out;
  }

  FileInfos container;
  MSGFileContentMgr mgr;
  sqlite3* db = nullptr;
  std::string path;
};

Fixture& FixtureOf(int n) {
  static std::map<int, std::unique_ptr<Fixture>> all;
  auto& f = all[n];
  if (!f) f = std::make_unique<Fixture>(n);
  return *f;
}

enum Kind { kSession, kOwned, kShared, kAll };

void Query(Fixture& f, Kind kind, FileContentList& out) {
  int32_t searched = 0;
  CStringW reqId;
  switch (kind) {
    case kSession: f.mgr.QueryFilesForSession(out, &searched, &reqId, kPeer, kFrom, kCount); break;
    case kOwned: f.mgr.QueryOwnedFiles(out, &searched, &reqId, kMe, kFrom, kCount); break;
    case kShared: f.mgr.QueryFilesSharedWithMe(out, &searched, &reqId, kMe, kFrom, kCount); break;
    case kAll: f.mgr.QueryAllFiles(out, &searched, &reqId, kFrom, kCount); break;
  }
}

// A list over unchanged caches, as the user interface asks again and again: the first list after
// the caches change orders the cached files once, outside the measurement.
void BM_Manager(benchmark::State& state, Kind kind) {
  Fixture& f = FixtureOf(static_cast<int>(state.range(0)));
  FileContentList first;
  Query(f, kind, first);
  for (auto _ : state) {
    FileContentList out;
    Query(f, kind, out);
    benchmark::DoNotOptimize(out.data());
  }
}

// The rows a list shows, by the ids the SQLite file keeps: a message file's message id, a web
// file's web file id.
std::vector<std::string> IdsOf(const FileContentList& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(Fixture::plat_utf8(item.messageId.IsEmpty() ? item.webFileId : item.messageId));
  return ids;
}

std::vector<std::string> Step(sqlite3_stmt* st) {
  sqlite3_bind_int64(st, 1, kFrom);
  std::vector<std::string> ids;
  while (sqlite3_step(st) == SQLITE_ROW) ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_reset(st);
  return ids;
}

// The lists that take files of other owners (shared with me, all files) hold message files as
// well as web files: their anchors read both tables, merged by time through the two time
// indexes (every message file here is the peer's).
void BM_Sql(benchmark::State& state, Kind kind) {
  Fixture& f = FixtureOf(static_cast<int>(state.range(0)));
  const char* sql = nullptr;
  switch (kind) {
    case kSession: sql = "SELECT id FROM msgfile WHERE session='peer@orva.test' AND time<=?1 ORDER BY time DESC LIMIT 51"; break;
    case kOwned: sql = "SELECT id FROM webfile WHERE owner='me@orva.test' AND time<=?1 ORDER BY time DESC LIMIT 50"; break;
    case kShared:
      sql = "SELECT id, time FROM msgfile WHERE time<=?1 UNION ALL "
            "SELECT id, time FROM webfile WHERE owner<>'me@orva.test' AND time<=?1 ORDER BY time DESC LIMIT 50";
      break;
    case kAll:
      sql = "SELECT id, time FROM msgfile WHERE time<=?1 UNION ALL "
            "SELECT id, time FROM webfile WHERE time<=?1 ORDER BY time DESC LIMIT 50";
      break;
  }
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(f.db, sql, -1, &st, nullptr);
  // Warmed as the list is, and a figure only when both answer the same rows.
  std::vector<std::string> rows = Step(st);
  FileContentList items;
  Query(f, kind, items);
  std::vector<std::string> listed = IdsOf(items);
  std::sort(rows.begin(), rows.end());
  std::sort(listed.begin(), listed.end());
  if (rows != listed) {
    sqlite3_finalize(st);
    state.SkipWithError("the anchor answers other rows than the list");
    return;
  }
  for (auto _ : state) {
    std::vector<std::string> ids = Step(st);
    benchmark::DoNotOptimize(ids.data());
  }
  sqlite3_finalize(st);
}

BENCHMARK_CAPTURE(BM_Manager, session, kSession)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sql, session, kSession)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Manager, owned, kOwned)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sql, owned, kOwned)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Manager, shared, kShared)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sql, shared, kShared)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Manager, all, kAll)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sql, all, kAll)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"session list, 1,000 files", "BM_Manager/session/1000", "BM_Sql/session/1000"},
       {"session list, 10,000 files", "BM_Manager/session/10000", "BM_Sql/session/10000"},
       {"session list, 100,000 files", "BM_Manager/session/100000", "BM_Sql/session/100000"},
       {"my files, 1,000 files", "BM_Manager/owned/1000", "BM_Sql/owned/1000"},
       {"my files, 10,000 files", "BM_Manager/owned/10000", "BM_Sql/owned/10000"},
       {"my files, 100,000 files", "BM_Manager/owned/100000", "BM_Sql/owned/100000"},
       {"shared with me, 1,000 files", "BM_Manager/shared/1000", "BM_Sql/shared/1000"},
       {"shared with me, 10,000 files", "BM_Manager/shared/10000", "BM_Sql/shared/10000"},
       {"shared with me, 100,000 files", "BM_Manager/shared/100000", "BM_Sql/shared/100000"},
       {"all files, 1,000 files", "BM_Manager/all/1000", "BM_Sql/all/1000"},
       {"all files, 10,000 files", "BM_Manager/all/10000", "BM_Sql/all/10000"},
       {"all files, 100,000 files", "BM_Manager/all/100000", "BM_Sql/all/100000"}},
      "file list");
}
