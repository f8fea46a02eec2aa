// Loop: post-to-run throughput (one poster thread, the loop on another) and wake-up latency
// (a ping-pong of single tasks between two loops), each beside the same work on a plain loop
// of a mutex-guarded queue, an eventfd and epoll. Store: property writes and reads beside the
// same prepared statements on SQLite directly (same schema, WAL, same database folder).
#include <sqlite3.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "bench/bench_ratio.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/message_loop.h"
#include "platform/paths/paths.h"

namespace {

constexpr int kTasks = 20000;
constexpr int kPings = 2000;

// The anchor: the least a cross-thread task loop does.
class plain_loop {
 public:
  plain_loop() : efd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), ep_(::epoll_create1(EPOLL_CLOEXEC)) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ::epoll_ctl(ep_, EPOLL_CTL_ADD, efd_, &ev);
  }
  ~plain_loop() {
    ::close(efd_);
    ::close(ep_);
  }
  void post(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> g(mu_);
      q_.push_back(std::move(f));
    }
    const uint64_t one = 1;
    (void)!::write(efd_, &one, sizeof(one));
  }
  void quit() {
    post([this] { quit_ = true; });
  }
  void run() {
    quit_ = false;
    while (!quit_) {
      epoll_event ev{};
      ::epoll_wait(ep_, &ev, 1, -1);
      uint64_t n;
      (void)!::read(efd_, &n, sizeof(n));
      std::deque<std::function<void()>> batch;
      {
        std::lock_guard<std::mutex> g(mu_);
        batch.swap(q_);
      }
      for (auto& f : batch) f();
    }
  }

 private:
  int efd_, ep_;
  std::mutex mu_;
  std::deque<std::function<void()>> q_;
  bool quit_ = false;
};

template <typename Loop, typename Post, typename Run, typename Quit>
void throughput(benchmark::State& state, Loop& loop, Post post, Run run, Quit quit) {
  for (auto _ : state) {
    std::atomic<int> done{0};
    std::thread poster([&] {
      for (int i = 0; i < kTasks; ++i)
        post(loop, [&] {
          if (done.fetch_add(1) + 1 == kTasks) quit(loop);
        });
    });
    run(loop);
    poster.join();
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}

void BM_JvtLoopThroughput(benchmark::State& state) {
  Jvt::MessageLoop loop;
  throughput(state, loop, [](Jvt::MessageLoop& l, std::function<void()> f) { l.PostTask(std::move(f)); },
             [](Jvt::MessageLoop& l) { l.Run(); }, [](Jvt::MessageLoop& l) { l.Quit(); });
}

void BM_PlainLoopThroughput(benchmark::State& state) {
  plain_loop loop;
  throughput(state, loop, [](plain_loop& l, std::function<void()> f) { l.post(std::move(f)); },
             [](plain_loop& l) { l.run(); }, [](plain_loop& l) { l.quit(); });
}

void BM_JvtLoopPingPong(benchmark::State& state) {
  for (auto _ : state) {
    Jvt::MessageLoop* far = nullptr;
    std::atomic<bool> ready{false};
    Jvt::MessageLoop near;
    std::thread t([&] {
      Jvt::MessageLoop l;
      far = &l;
      ready = true;
      l.Run();
    });
    while (!ready) std::this_thread::yield();
    int left = kPings;
    std::function<void()> ping;
    ping = [&] {
      far->PostTask([&] {
        near.PostTask([&] {
          if (--left == 0) {
            far->Quit();
            near.Quit();
          } else {
            ping();
          }
        });
      });
    };
    ping();
    near.Run();
    t.join();
  }
  state.SetItemsProcessed(state.iterations() * kPings);
}

void BM_PlainLoopPingPong(benchmark::State& state) {
  for (auto _ : state) {
    plain_loop near, far;
    std::thread t([&] { far.run(); });
    int left = kPings;
    std::function<void()> ping;
    ping = [&] {
      far.post([&] {
        near.post([&] {
          if (--left == 0) {
            far.quit();
            near.quit();
          } else {
            ping();
          }
        });
      });
    };
    ping();
    near.run();
    t.join();
  }
  state.SetItemsProcessed(state.iterations() * kPings);
}

void BM_JvtPropWriteRead(benchmark::State& state) {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) {
    state.SkipWithError("no property store");
    return;
  }
  int i = 0;
  Jvt::CStringW v;
  for (auto _ : state) {
    const std::wstring key = L"bench." + std::to_wstring(i++ % 64);
    props->SetStringValue(key.c_str(), L"value of the bench", L"Bench", 0);
    benchmark::DoNotOptimize(props->GetStringValue(key.c_str(), &v, L"Bench"));
  }
}

void BM_SqlitePropWriteRead(benchmark::State& state) {
  const std::string path = plat::paths::join(plat::paths::dir_name(Jvt::MainDBPath()), "bench_anchor.db");
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
               "CREATE TABLE IF NOT EXISTS props(section TEXT NOT NULL, key TEXT NOT NULL, "
               "value TEXT NOT NULL, PRIMARY KEY(section, key));", nullptr, nullptr, nullptr);
  sqlite3_stmt *put = nullptr, *get = nullptr;
  sqlite3_prepare_v3(db, "INSERT INTO props(section, key, value) VALUES(?1, ?2, ?3) ON CONFLICT(section, key) "
                     "DO UPDATE SET value = excluded.value", -1, SQLITE_PREPARE_PERSISTENT, &put, nullptr);
  sqlite3_prepare_v3(db, "SELECT value FROM props WHERE section = ?1 AND key = ?2", -1,
                     SQLITE_PREPARE_PERSISTENT, &get, nullptr);
  int i = 0;
  for (auto _ : state) {
    const std::string key = "bench." + std::to_string(i++ % 64);
    sqlite3_bind_text(put, 1, "Bench", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(put, 2, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(put, 3, "value of the bench", -1, SQLITE_TRANSIENT);
    sqlite3_step(put);
    sqlite3_reset(put);
    sqlite3_bind_text(get, 1, "Bench", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(get, 2, key.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(get) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(get, 0));
    sqlite3_reset(get);
  }
  sqlite3_finalize(put);
  sqlite3_finalize(get);
  sqlite3_close_v2(db);
}

BENCHMARK(BM_JvtLoopThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoopThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JvtLoopPingPong)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoopPingPong)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JvtPropWriteRead)->UseRealTime();
BENCHMARK(BM_SqlitePropWriteRead)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"loop post-to-run throughput", "BM_JvtLoopThroughput/real_time", "BM_PlainLoopThroughput/real_time"},
       {"loop wake-up (ping-pong)", "BM_JvtLoopPingPong/real_time", "BM_PlainLoopPingPong/real_time"},
       {"property write + read", "BM_JvtPropWriteRead/real_time", "BM_SqlitePropWriteRead/real_time"}},
      "host library");
}
