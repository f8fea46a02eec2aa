// Benchmarks of the tqn base library, each beside its anchor measured in the same run:
//   allocator alloc/free of 32-4095-byte pieces (1 and 8 threads, and freed on another thread)
//     beside glibc malloc/free;
//   the log statement (1 and 4 threads) beside snprintf of the same line into a buffer;
//   chain write + read + linearize beside memcpy of the same bytes.
// After the table, the ratios (tqn time / anchor time; below 1 is faster) are printed, and the
// log statement's four-thread time beside its own one-thread time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "util/allocator.h"
#include "util/log.h"
#include "util/msg_db.h"
#include "util/ring_queue.h"

namespace {

constexpr int kBatch = 64;

// Sizes 32..4095, spread over all classes.
const std::vector<uint32_t>& sizes() {
  static const std::vector<uint32_t> s = [] {
    std::vector<uint32_t> v(1024);
    uint32_t x = 12345;
    for (auto& e : v) {
      x = x * 1103515245u + 12345u;
      const uint32_t cls = (x >> 16) % 8;  // pick a class, then a size inside it
      const uint32_t lo = cls == 0 ? 32 : 32u << (cls - 1);
      const uint32_t hi = cls == 0 ? 63 : (32u << cls) - 1;
      e = std::min<uint32_t>(4095, std::max<uint32_t>(32, lo + (x >> 3) % (hi - lo + 1)));
    }
    return v;
  }();
  return s;
}

struct tqn_heap {
  static void* alloc(uint32_t n) { return tqn::tqn_allocator_t::instance()->alloc(n); }
  static void free(void* p, uint32_t n) { tqn::tqn_allocator_t::instance()->free(p, n); }
};
struct glibc_heap {
  static void* alloc(uint32_t n) { return std::malloc(n); }
  static void free(void* p, uint32_t) { std::free(p); }
};

template <typename Heap>
void BM_Alloc(benchmark::State& state) {
  const auto& sz = sizes();
  void* pieces[kBatch];
  size_t at = static_cast<size_t>(state.thread_index()) * 97;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      pieces[i] = Heap::alloc(sz[(at + i) & 1023]);
      benchmark::DoNotOptimize(pieces[i]);
    }
    for (int i = kBatch - 1; i >= 0; --i) Heap::free(pieces[i], sz[(at + i) & 1023]);
    at += kBatch;
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Alloc<tqn_heap>)->Name("alloc/tqn")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Alloc<glibc_heap>)->Name("alloc/malloc")->Threads(1)->Threads(8)->UseRealTime();

// Thread 0 allocates, thread 1 frees: every piece crosses threads.
template <typename Heap>
void BM_CrossThread(benchmark::State& state) {
  // Every run pushes and pops the same count, so the ring is empty between runs.
  static tqn::ring_queue_t<void*>* const ring = new tqn::ring_queue_t<void*>(4096);
  const auto& sz = sizes();
  size_t n = 0;
  for (auto _ : state) {
    if (state.thread_index() == 0) {
      void* p = Heap::alloc(sz[n & 1023]);
      while (!ring->push(p)) {
      }
    } else {
      void* p;
      while (!ring->pop(&p)) {
      }
      Heap::free(p, sz[n & 1023]);
    }
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CrossThread<tqn_heap>)->Name("cross_thread/tqn")->Threads(2)->UseRealTime();
BENCHMARK(BM_CrossThread<glibc_heap>)->Name("cross_thread/malloc")->Threads(2)->UseRealTime();

void BM_LogStatement(benchmark::State& state) {
  int obj = 0;
  uint32_t n = 0;
  for (auto _ : state) {
    TQN_LOG_INFO("async_socket_mt::connect tunnel as " << n << ", result = " << 17
                                                       << ", this = " << &obj << "\n");
    if ((++n & 0x3FFF) == 0 && state.thread_index() == 0) tqn::keep_last(0);
  }
}
BENCHMARK(BM_LogStatement)->Name("log/tqn")->Threads(1)->Threads(4)->UseRealTime();

void BM_Snprintf(benchmark::State& state) {
  int obj = 0;
  uint32_t n = 0;
  char buf[2049];
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "%d/%d/%d %d:%d:%d:%d\tORVA\t[%u:%u]\tINFO\t"
                  "async_socket_mt::connect tunnel as %u, result = %d, this = %p\n",
                  3, 7, 2021, 9, 5, 7, 42, 1234u, 88u, n++, 17, static_cast<void*>(&obj));
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_Snprintf)->Name("log/snprintf")->Threads(1)->Threads(4)->UseRealTime();

constexpr uint32_t kChainBytes = 64 * 1024;

void BM_Chain(benchmark::State& state) {
  std::vector<char> src(kChainBytes, 'x'), dst(kChainBytes);
  for (auto _ : state) {
    tqn::msg_db_t* m = tqn::msg_db_t::new_instance(kChainBytes / 4);
    for (int i = 1; i < 4; ++i) m->append(tqn::msg_db_t::new_instance(kChainBytes / 4));
    m->_write(src.data(), kChainBytes, nullptr);
    tqn::msg_db_t* lin = m->linearize();
    uint32_t got = 0;
    m->_read(dst.data(), kChainBytes, &got, true);
    benchmark::DoNotOptimize(dst.data());
    lin->release();
    m->release();
  }
  state.SetBytesProcessed(state.iterations() * kChainBytes);
}
BENCHMARK(BM_Chain)->Name("chain/tqn")->UseRealTime();

void BM_ChainAnchor(benchmark::State& state) {
  std::vector<char> src(kChainBytes, 'x'), dst(kChainBytes), a(kChainBytes), b(kChainBytes);
  for (auto _ : state) {
    std::memcpy(a.data(), src.data(), kChainBytes);  // write
    std::memcpy(b.data(), a.data(), kChainBytes);    // linearize
    std::memcpy(dst.data(), a.data(), kChainBytes);  // read
    benchmark::DoNotOptimize(dst.data());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(state.iterations() * kChainBytes);
}
BENCHMARK(BM_ChainAnchor)->Name("chain/memcpy")->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"allocator, 1 thread", "alloc/tqn/real_time/threads:1", "alloc/malloc/real_time/threads:1"},
       {"allocator, 8 threads", "alloc/tqn/real_time/threads:8",
        "alloc/malloc/real_time/threads:8"},
       {"allocator, freed on another thread", "cross_thread/tqn/real_time/threads:2",
        "cross_thread/malloc/real_time/threads:2"},
       {"log statement, 1 thread", "log/tqn/real_time/threads:1",
        "log/snprintf/real_time/threads:1"},
       {"log statement, 4 threads", "log/tqn/real_time/threads:4",
        "log/snprintf/real_time/threads:4"},
       // Against its own one-thread figure: what contention on the log lock adds.
       {"log, 4 threads / 1 thread (aim <= 3)", "log/tqn/real_time/threads:4",
        "log/tqn/real_time/threads:1"},
       {"chain write+linearize+read", "chain/tqn/real_time", "chain/memcpy/real_time"}},
      "tqn");
}
