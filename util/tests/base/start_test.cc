#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"
#include "util/allocator.h"
#include "util/log.h"
#include "util/log_control.h"
#include "util/msg_db.h"
#include "util/singleton.h"
#include "util/start.h"
#include "util/sysinfo.h"

namespace {

using tqn::test::memory_log;

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

int g_cleanups = 0;
void count_cleanup() {
  ++g_cleanups;
  tqn::singleton_life_t::instance().remove(count_cleanup);
}

TEST(Start, NestsThroughOneCount) {
  tqn::restart_logger(true);
  EXPECT_FALSE(tqn::util_is_initialised());
  tqn::util_uninit();  // without a start: nothing
  ASSERT_EQ(tqn::util_init(), 0);
  ASSERT_EQ(tqn::util_init(), 0);
  const std::string banner = std::string("This ") + tqn::util_banner() + "\n";
  EXPECT_EQ(std::string(tqn::util_banner()).rfind("UTIL has been built on:", 0), 0u);
  EXPECT_EQ(count_of(memory_log(), banner), 1u);  // the second start logs nothing
  tqn::singleton_life_t::instance().add(count_cleanup);
  tqn::util_uninit();
  EXPECT_TRUE(tqn::util_is_initialised());
  EXPECT_EQ(g_cleanups, 0);
  EXPECT_NE(tqn::log_control_t::instance(), nullptr);
  tqn::util_uninit();
  EXPECT_FALSE(tqn::util_is_initialised());
  EXPECT_EQ(g_cleanups, 1);
  EXPECT_EQ(tqn::log_control_t::instance(), nullptr);
  tqn::util_uninit();  // one stop too many: nothing
  TQN_LOG_INFO("late line\n");  // the process logger outlives the library
  EXPECT_NE(memory_log().find("late line"), std::string::npos);

  // A second life registers "UTIL" again.
  ASSERT_EQ(tqn::util_init(), 0);
  ASSERT_NE(tqn::log_control_t::instance(), nullptr);
  EXPECT_TRUE(tqn::log_control_t::instance()->is_registered(1));
  tqn::util_uninit();
}

TEST(Start, LibraryFormNestsInsideTheProgramForm) {
  ASSERT_EQ(tqn::util_init(), 0);
  EXPECT_EQ(tqn::util_init(25, 0, 0, "log", 0x2800000, 9), 0);
  EXPECT_EQ(tqn::register_logger(25, "CALL", 31, nullptr, 3), 0);
  tqn::log_control_t* c = tqn::log_control_t::instance();
  ASSERT_NE(c, nullptr);
  const auto entry = c->entry(25);
  EXPECT_EQ(entry.name, "CALL");
  EXPECT_EQ(entry.max_level, 31);
  EXPECT_EQ(entry.outputs[0].flags, 3u);
  EXPECT_EQ(tqn::register_logger(300, "X", 3, nullptr, 3), 2);
  tqn::util_uninit(25);
  EXPECT_TRUE(tqn::util_is_initialised());
  EXPECT_FALSE(c->is_registered(25));
  tqn::util_uninit(25);  // no library-form start left: nothing
  EXPECT_TRUE(tqn::util_is_initialised());
  tqn::util_uninit();
  EXPECT_FALSE(tqn::util_is_initialised());
}

TEST(Start, ChainsReleasedAfterStopReturnToALiveAllocator) {
  ASSERT_EQ(tqn::util_init(), 0);
  tqn::msg_db_t* chain = tqn::msg_db_t::new_instance(100);
  ASSERT_NE(chain, nullptr);
  chain->_write("late", 4, nullptr);
  std::thread([] {
    tqn::msg_db_t* other = tqn::msg_db_t::new_instance(3000);
    other->release();  // a thread that is not a tqn thread, ending after its cache filled
  }).join();
  tqn::util_uninit();
  // Library stop emptied the caches but the allocator lives on: releasing now is safe and the
  // pieces are cached again.
  EXPECT_EQ(chain->total_length(), 4u);
  chain->release();
  EXPECT_GT(tqn::tqn_allocator_t::instance()->thread_cached(tqn::alloc_size_class(100)), 0u);
  tqn::msg_db_t* again = tqn::msg_db_t::new_instance(100);
  ASSERT_NE(again, nullptr);
  again->release();
}

TEST(QRand, FollowsXorshift128FromTheSeededWords) {
  plat::clock::fake_clock clock;
  uint32_t s[4];
  tqn::q_rand_reseed(s);
  EXPECT_EQ(s[0], plat::clock::tick32_ms());
  EXPECT_EQ(s[1], static_cast<uint32_t>(plat::clock::monotonic_us()));
  EXPECT_EQ(s[2], s[0] ^ s[1]);
  EXPECT_EQ(s[3], ~s[1] ^ s[0]);
  for (int i = 0; i < 50; ++i) {
    const uint32_t t = s[0] ^ (s[0] << 11);
    s[0] = s[1];
    s[1] = s[2];
    s[2] = s[3];
    s[3] = s[3] ^ (s[3] >> 19) ^ t ^ (t >> 8);
    const int v = tqn::q_rand();
    ASSERT_EQ(v, static_cast<int>(s[3] & 0x7FFF)) << i;
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32767);
  }
}

TEST(QRand, ConcurrentCallersAdvanceOneSharedSequence) {
  plat::clock::fake_clock clock;
  uint32_t s[4];
  tqn::q_rand_reseed(s);
  constexpr int kThreads = 4, kEach = 2000;
  // The full 32-bit states of the reference sequence, in order.
  std::vector<int> reference;
  for (int i = 0; i < kThreads * kEach; ++i) {
    const uint32_t t = s[0] ^ (s[0] << 11);
    s[0] = s[1];
    s[1] = s[2];
    s[2] = s[3];
    s[3] = s[3] ^ (s[3] >> 19) ^ t ^ (t >> 8);
    reference.push_back(static_cast<int>(s[3] & 0x7FFF));
  }
  std::vector<std::vector<int>> got(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(tqn::q_rand());
    });
  }
  for (auto& th : ts) th.join();
  // Every value of the reference sequence was handed out exactly once (as a multiset).
  std::multiset<int> want(reference.begin(), reference.end());
  std::multiset<int> have;
  for (const auto& g : got) have.insert(g.begin(), g.end());
  EXPECT_EQ(have, want);
}

TEST(LogDump, PiecesAndFrames) {
  tqn::restart_logger(true);
  std::string data(2048, 'q');
  int obj;
  tqn::log_dump(data.data(), static_cast<uint32_t>(data.size()), true, &obj);
  const std::string log = memory_log();
  EXPECT_EQ(count_of(log, "\n"), 5u);  // BEGIN, two pieces, an empty remainder, END
  EXPECT_NE(log.find("================== BEGIN[2048] ==================, obj = 0x"),
            std::string::npos);
  EXPECT_EQ(count_of(log, std::string(1024, 'q') + ", obj = "), 2u);
  EXPECT_NE(log.find("INFO\t, obj = 0x"), std::string::npos);  // the empty remainder
  EXPECT_NE(log.find("================== END =================="), std::string::npos);
}

}  // namespace
