// The tqn threading core measured against a plain baseline in the same run: a
// boost::lockfree::spsc_queue between two std::threads, the consumer sleeping in read() on an
// eventfd that the producer writes only when the consumer sleeps. Printed at the end: the
// ratio of each tqn figure to its baseline.
#include <benchmark/benchmark.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <boost/lockfree/spsc_queue.hpp>

#include "bench/bench_ratio.h"
#include "util/result.h"
#include "util/start.h"
#include "util/thread/thread_mgr.h"

namespace {

using clk = std::chrono::steady_clock;
// One batch fits whole in the baseline's 8192-slot queue, and each batch is waited for before the
// next begins, so the baseline's push never has to wait for room during the throughput run.
constexpr int kBatch = 4096;
constexpr int kLatencySamples = 400;
constexpr int kStopThreads = 50;

double micros(clk::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Sorts the caller's samples in place and picks by index, without interpolation: with 400 samples
// p50 is element 200 and p99 element 396. The index stays below the size for any non-empty vector;
// an empty one leaves the counters unset.
void report_percentiles(benchmark::State& state, std::vector<double>& samples) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return;
  state.counters["p50_us"] = samples[samples.size() / 2];
  state.counters["p99_us"] = samples[samples.size() * 99 / 100];
}

// ---- baseline ----

struct task {
  virtual void run() = 0;
  // Needed because drain() deletes the finished task through a task pointer, and the closure in
  // fn_task has to be destroyed with it.
  virtual ~task() = default;
};
template <class F>
struct fn_task final : task {
  explicit fn_task(F f) : f(std::move(f)) {}
  void run() override { f(); }
  F f;
};
// The task is allocated here and owned by the queue once posted; the worker deletes it after
// running it. Allocation is thus part of the baseline's cost, as it is for make_msg.
template <class F>
task* make_task(F f) {
  return new fn_task<F>(std::move(f));
}

class baseline_worker {
 public:
  baseline_worker() : efd_(::eventfd(0, 0)), thread_([this] { loop(); }) {}
  // The stop flag must be set before the wake-up, or the worker could wake, see no stop and sleep
  // again. The eventfd keeps its count, so a wake-up written before the worker reaches read()
  // still ends that read. The descriptor is closed only after the join, when the worker no longer
  // uses it.
  ~baseline_worker() {
    stop_.store(true);
    wake();
    thread_.join();
    ::close(efd_);
  }
  void post(task* t) {
    while (!q_.push(t)) std::this_thread::yield();
    // The push must be visible before the sleeper flag is read (the consumer's fence pairs with
    // this one), or producer and consumer can each miss the other and the wake-up is lost.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // One wake-up per sleep: the first producer to see the sleeper takes the flag.
    if (sleeping_.load(std::memory_order_seq_cst) && sleeping_.exchange(false)) wake();
  }

 private:
  void wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(efd_, &one, sizeof(one));
  }
  void drain() {
    task* t = nullptr;
    while (q_.pop(t)) {
      t->run();
      delete t;
    }
  }
  // Runs on the worker's own thread. A wake-up left over from a pass that skipped the read only
  // makes a later read return at once, which costs one extra empty pass.
  void loop() {
    while (!stop_.load()) {
      drain();
      sleeping_.store(true, std::memory_order_seq_cst);
      std::atomic_thread_fence(std::memory_order_seq_cst);
      // Looks again after raising the flag: a task pushed between the last pop and the store found
      // no sleeper and wrote no wake-up, so reading without this check could block with work
      // queued.
      if (q_.read_available() == 0 && !stop_.load()) {
        uint64_t v;
        [[maybe_unused]] ssize_t n = ::read(efd_, &v, sizeof(v));
      }
      // Lowered even when the read was skipped, so posts made while the worker drains make no
      // system call.
      sleeping_.store(false, std::memory_order_seq_cst);
    }
    // Runs what was queued before the stop; those tasks would otherwise be neither run nor
    // deleted.
    drain();
  }
  boost::lockfree::spsc_queue<task*, boost::lockfree::capacity<8192>> q_;
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> stop_{false};
  int efd_;
  // Declared last because members are built in declaration order: the thread starts in loop() at
  // once and needs the queue, both flags and the descriptor ready.
  std::thread thread_;
};

// Waits for a worker's signal.
class signal_fd {
 public:
  signal_fd() : fd_(::eventfd(0, 0)) {}
  ~signal_fd() { ::close(fd_); }
  // The eventfd holds a count, so a signal set before wait() is not lost; wait() resets it to
  // zero, which lets one object serve every iteration. Two signals before one wait would merge
  // into one.
  void set() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof(one));
  }
  void wait() {
    uint64_t v;
    [[maybe_unused]] ssize_t n = ::read(fd_, &v, sizeof(v));
  }

 private:
  int fd_;
};

void BM_baseline_post_throughput(benchmark::State& state) {
  baseline_worker w;
  signal_fd done;
  // Changed by the worker thread alone, so it needs no atomic.
  long count = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch - 1; ++i) w.post(make_task([&count] { ++count; }));
    // The queue is first in, first out, so this last task's signal means that all 4096 of the
    // batch have run.
    w.post(make_task([&] {
      ++count;
      done.set();
    }));
    done.wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_baseline_send_round_trip(benchmark::State& state) {
  baseline_worker w;
  signal_fd done;
  for (auto _ : state) {
    w.post(make_task([&] { done.set(); }));
    done.wait();
  }
}

// The benchmark's own time per iteration includes the 2 ms sleep, so the result is in the
// percentile counters instead. A sample runs from just before the task is made to its first
// statement on the worker, leaving out the signal back.
void BM_baseline_idle_wakeup(benchmark::State& state) {
  baseline_worker w;
  signal_fd done;
  std::vector<double> samples;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let the worker fall asleep
    clk::time_point t0 = clk::now(), t1;
    w.post(make_task([&] {
      t1 = clk::now();
      done.set();
    }));
    done.wait();
    samples.push_back(micros(t1 - t0));
  }
  report_percentiles(state, samples);
}

// Starting the threads is kept out of the timing; one iteration is the time to stop all 50.
void BM_baseline_stop_50_threads(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<baseline_worker>> workers;
    for (int i = 0; i < kStopThreads; ++i) workers.push_back(std::make_unique<baseline_worker>());
    state.ResumeTiming();
    workers.clear();  // stop flag, wake-up and join, one by one
  }
}

// ---- tqn ----

tqn::thread_wrapper_t* tqn_worker(size_t channel_size = 8192) {
  return tqn::thread_mgr_t::instance()->create_thread(
      tqn::thread_type::message, tqn::thread_flag::wake_only_when_empty | tqn::thread_flag::event,
      channel_size, true, nullptr, -1);
}

template <class F>
class fn_msg final : public tqn::msg_it {
 public:
  explicit fn_msg(F f) : msg_it(tqn::msg_type::generic), f_(std::move(f)) {}
  void execute() override { f_(); }

 private:
  F f_;
};
template <class F>
tqn::msg_it* make_msg(F f) {
  return new fn_msg<F>(std::move(f));
}

// Offers the same message again after any result but ok, so a refused message must still belong to
// the caller. It returns only once the message is taken.
void post_until_taken(tqn::thread_wrapper_t* t, tqn::msg_it* m) {
  while (t->post_msg(m) != tqn::rc::ok) std::this_thread::yield();
}

void BM_tqn_post_throughput(benchmark::State& state) {
  tqn::thread_wrapper_t* w = tqn_worker();
  signal_fd done;
  long count = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch - 1; ++i) post_until_taken(w, make_msg([&count] { ++count; }));
    post_until_taken(w, make_msg([&] {
      ++count;
      done.set();
    }));
    done.wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  tqn::thread_mgr_t::instance()->remove_thread(w->os_thread_id());
}

void BM_tqn_send_round_trip(benchmark::State& state) {
  tqn::thread_wrapper_t* w = tqn_worker();
  for (auto _ : state) {
    tqn::msg_it* m = make_msg([] {});
    // No signal_fd is used here: the time is that of making the message and of send_msg itself.
    // The message is released here only when the send was refused.
    if (w->send_msg(m) != tqn::rc::ok) m->release();
  }
  tqn::thread_mgr_t::instance()->remove_thread(w->os_thread_id());
}

void BM_tqn_idle_wakeup(benchmark::State& state) {
  tqn::thread_wrapper_t* w = tqn_worker();
  signal_fd done;
  std::vector<double> samples;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    clk::time_point t0 = clk::now(), t1;
    post_until_taken(w, make_msg([&] {
      t1 = clk::now();
      done.set();
    }));
    done.wait();
    samples.push_back(micros(t1 - t0));
  }
  report_percentiles(state, samples);
  tqn::thread_mgr_t::instance()->remove_thread(w->os_thread_id());
}

void BM_tqn_stop_50_threads(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // The returned pointers are dropped because the stop below goes by thread type, not by thread.
    // The other tqn benchmarks remove their own worker before they return.
    for (int i = 0; i < kStopThreads; ++i) tqn_worker(64);
    state.ResumeTiming();
    tqn::thread_mgr_t::instance()->stop_thread(tqn::thread_type::message);
  }
}

BENCHMARK(BM_baseline_post_throughput)->UseRealTime();
BENCHMARK(BM_tqn_post_throughput)->UseRealTime();
BENCHMARK(BM_baseline_send_round_trip)->UseRealTime();
BENCHMARK(BM_tqn_send_round_trip)->UseRealTime();
// The fixed iteration count gives exactly 400 samples for the percentiles. It also adds
// "/iterations:400" to the reported name, as the 5 below does in the names main() looks up.
BENCHMARK(BM_baseline_idle_wakeup)->UseRealTime()->Iterations(kLatencySamples);
BENCHMARK(BM_tqn_idle_wakeup)->UseRealTime()->Iterations(kLatencySamples);
BENCHMARK(BM_baseline_stop_50_threads)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tqn_stop_50_threads)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The shared recorder, plus the counters (the latency percentiles are counters).
class ratio_reporter : public bench::recording_reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      for (const auto& [k, c] : r.counters) counters[r.benchmark_name()][k] = c.value;
    }
    // The base class must still get the runs, since print_ratios reads the times from it.
    recording_reporter::ReportRuns(runs);
  }
  std::map<std::string, std::map<std::string, double>> counters;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tqn::util_init();  // adopts this thread and starts the timer thread
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Finds a counter by the start of the benchmark's name, so the iteration and real_time suffixes
  // need not be spelled out. Gives 0 when no such row ran, for example when a filter left it out.
  auto counter = [&](const std::string& prefix, const char* name) -> double {
    for (auto& [k, v] : reporter.counters) {
      if (k.rfind(prefix, 0) == 0 && v.count(name)) return v.at(name);
    }
    return 0;
  };
  bench::print_ratios(reporter,
                      {{"send round trip", "BM_tqn_send_round_trip/real_time", "BM_baseline_send_round_trip/real_time"},
                       {"stop 50 threads", "BM_tqn_stop_50_threads/iterations:5/real_time",
                        "BM_baseline_stop_50_threads/iterations:5/real_time"},
                       {"batch of posts run (aim <= 2.0)", "BM_tqn_post_throughput/real_time",
                        "BM_baseline_post_throughput/real_time"}},
                      "tqn");
  auto ratio = [&](const char* what, const char* name, const char* aim) {
    const double t = counter("BM_tqn_idle_wakeup", name), b = counter("BM_baseline_idle_wakeup", name);
    // Without a baseline figure the line is left out instead of dividing by zero. A tqn p50 of 12
    // us against 10 us prints 1.20.
    if (b > 0) std::printf("  %-38s %6.2f%s\n", what, t / b, aim);
  };
  ratio("idle wake-up latency p50", "p50_us", "  (aim <= 1.5)");
  ratio("idle wake-up latency p99", "p99_us", "");
  tqn::util_uninit();
  return 0;
}
