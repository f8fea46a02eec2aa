// The DNS provider through the resolver hook: answer order and duplicates, one lookup thread per
// lookup in flight with eight kept idle, and the 30-second cache on the fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "platform/clock/clock.h"
#include "platform/net/resolver.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/dns_provider.h"
#include "tp/tests/sock/harness.h"
#include "util/log.h"
#include "util/thread/tick.h"

namespace tqn {
namespace {

// Answers: a host "h<n>..." gets the addresses listed in the table; blocking holds every lookup
// until released.
struct fake_resolver {
  std::mutex mu;
  std::condition_variable cv;
  bool block = false;
  int in_flight = 0;
  int max_in_flight = 0;
  int calls = 0;
  std::set<plat::thread::thread_id> threads;
  std::vector<std::string> answers{"10.0.0.1", "10.0.0.2", "10.0.0.3"};

  static int hook(void* user, const char* host, std::vector<plat::net::resolved_address>* out) {
    auto* self = static_cast<fake_resolver*>(user);
    std::unique_lock<std::mutex> lock(self->mu);
    ++self->calls;
    ++self->in_flight;
    self->max_in_flight = std::max(self->max_in_flight, self->in_flight);
    self->threads.insert(plat::thread::current_id());
    self->cv.notify_all();
    self->cv.wait(lock, [&] { return !self->block; });
    --self->in_flight;
    if (std::string(host) == "fail.test") return EAI_NONAME;
    for (const std::string& a : self->answers) {
      plat::net::resolved_address r;
      plat::net::make_resolved(a.c_str(), &r);
      out->push_back(r);
    }
    return 0;
  }
};

class recording_observer final : public observer_t {
 public:
  recording_observer() : observer_t(1) {}
  void on_notify(const char* name, uintptr_t value) override {
    std::lock_guard<std::mutex> hold(mu);
    this->name = name;
    auto* ctx = reinterpret_cast<socket_ctx_t*>(value);
    result = ctx;
    ++notified;
  }
  std::mutex mu;
  std::string name;
  socket_ctx_ptr result;
  std::atomic<int> notified{0};
};

class Dns : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::net::set_resolver_hook(&fake_resolver::hook, &resolver_);
    owner_ = test::make_owner_thread();
    ASSERT_NE(owner_, nullptr);
  }
  // The library stays started for the whole program: each test ends with the provider gone (its
  // lookup threads stopped), so the next one counts threads of a fresh provider.
  void TearDown() override {
    dns_provider_t::destroy_instance();
    plat::net::set_resolver_hook(nullptr, nullptr);
  }

  int resolve_on_owner(socket_ctx_t* ctx, observer_it* o) {
    int r = -1;
    EXPECT_TRUE(test::run_on(owner_, [&] { r = dns_provider_t::instance()->async_resolve(ctx, o); }));
    return r;
  }

  test::library lib_;
  fake_resolver resolver_;
  thread_wrapper_t* owner_ = nullptr;
};

TEST_F(Dns, AnswersFormTheChainFirstThenReverseAndDuplicatesWarn) {
  socket_ctx_ptr ctx(socket_ctx_t::from_text("TCP://svc.test:443", 0, 0));
  ref_auto_ptr<recording_observer> o(new recording_observer());
  EXPECT_EQ(resolve_on_owner(ctx.get(), o.get()), 17);
  ASSERT_TRUE(test::wait_until([&] { return o->notified.load() == 1; }));
  EXPECT_EQ(o->name, "dns_provider");
  ASSERT_EQ(o->result.get(), ctx.get());
  ASSERT_EQ(ctx->get_count(), 3);
  EXPECT_EQ(ctx->get_display_addr(), "10.0.0.1");
  EXPECT_EQ(ctx->get_next()->get_display_addr(), "10.0.0.3");
  EXPECT_EQ(ctx->get_next()->get_next()->get_display_addr(), "10.0.0.2");
  EXPECT_EQ(ntohs(ctx->get_next()->m_addr.v4.sin_port), 443);

  // A, B, A, C, B: two real duplicates, two WARNING lines.
  resolver_.answers = {"10.0.0.1", "10.0.0.2", "10.0.0.1", "10.0.0.3", "10.0.0.2"};
  const int before = test::count_in_log("dns_provider_t::sync_resolve duplicate item");
  socket_ctx_ptr d(socket_ctx_t::from_text("TCP://dup.test:1", 0, 0));
  EXPECT_EQ(dns_provider_t::instance()->sync_resolve(d.get()), 0);
  EXPECT_EQ(d->get_count(), 3);
  EXPECT_EQ(test::count_in_log("dns_provider_t::sync_resolve duplicate item") - before, 2);

  socket_ctx_ptr f(socket_ctx_t::from_text("TCP://fail.test:1", 0, 0));
  ref_auto_ptr<recording_observer> fo(new recording_observer());
  EXPECT_EQ(resolve_on_owner(f.get(), fo.get()), 17);
  ASSERT_TRUE(test::wait_until([&] { return fo->notified.load() == 1; }));
  EXPECT_EQ(fo->result.get(), nullptr);
  EXPECT_EQ(dns_provider_t::instance()->async_resolve(nullptr, fo.get()), 2);
}

TEST_F(Dns, NineLookupsInFlightRunOnNineThreadsAndEightStayIdle) {
  resolver_.block = true;
  std::vector<socket_ctx_ptr> ctxs;
  std::vector<ref_auto_ptr<recording_observer>> obs;
  for (int i = 0; i < 9; ++i) {
    ctxs.emplace_back(socket_ctx_t::from_text("TCP://h" + std::to_string(i) + ".test:1", 0, 0));
    obs.emplace_back(new recording_observer());
    EXPECT_EQ(resolve_on_owner(ctxs.back().get(), obs.back().get()), 17);
  }
  {
    std::unique_lock<std::mutex> lock(resolver_.mu);
    ASSERT_TRUE(resolver_.cv.wait_for(lock, std::chrono::seconds(30), [&] { return resolver_.in_flight == 9; }));
    EXPECT_EQ(resolver_.threads.size(), 9u);
    resolver_.block = false;
    resolver_.cv.notify_all();
  }
  for (auto& o : obs) ASSERT_TRUE(test::wait_until([&] { return o->notified.load() == 1; }));
  dns_provider_t* dns = dns_provider_t::instance();
  ASSERT_TRUE(test::wait_until([&] { return dns->idle_count() == 8; }));
  EXPECT_TRUE(dns->has_current());  // a tenth thread waits for the next lookup
}

TEST_F(Dns, CancelledObserverIsNotCalledButItsThreadIsRecycled) {
  socket_ctx_ptr ctx(socket_ctx_t::from_text("TCP://c.test:1", 0, 0));
  ref_auto_ptr<recording_observer> o(new recording_observer());
  o->cancel();
  EXPECT_EQ(resolve_on_owner(ctx.get(), o.get()), 17);
  dns_provider_t* dns = dns_provider_t::instance();
  ASSERT_TRUE(test::wait_until([&] { return dns->idle_count() == 1; }));
  EXPECT_EQ(o->notified.load(), 0);
}

TEST(DnsCache, HitAtTwentyNineSecondsLookupAgainAtThirty) {
  plat::clock::fake_clock clock(1000000);
  // The library's timer thread has been keeping the cached tick on the real clock since an
  // earlier test; until its next refresh an entry could be stamped with that (later) real tick and
  // look fresh for ever. Every tick of this test comes from the fake clock.
  cached_clock::enable(false);
  fake_resolver resolver;
  plat::net::set_resolver_hook(&fake_resolver::hook, &resolver);
  test::library lib;
  thread_wrapper_t* owner = test::make_owner_thread();
  auto resolve = [&](const char* text, observer_it* o, socket_ctx_ptr* out) {
    int r = -1;
    EXPECT_TRUE(test::run_on(owner, [&] {
      *out = socket_ctx_t::from_text(text, 0, 0);
      r = dns_provider_t::instance()->async_resolve(out->get(), o);
    }));
    return r;
  };
  ref_auto_ptr<recording_observer> o(new recording_observer());
  socket_ctx_ptr a, b, c;
  ASSERT_EQ(resolve("TCP://cached.test:80", o.get(), &a), 17);
  ASSERT_TRUE(test::wait_until([&] { return o->notified.load() == 1; }));
  EXPECT_EQ(resolver.calls, 1);

  const uint32_t t0 = get_tick();
  clock.advance_ms(29000);
  ASSERT_TRUE(test::wait_until([&] { return get_tick() - t0 >= 29000; }));
  EXPECT_EQ(resolve("TCP://cached.test:8080", o.get(), &b), 0);  // at once, from the cache
  EXPECT_TRUE(b->m_resolved);
  EXPECT_EQ(b->get_count(), 3);
  EXPECT_EQ(ntohs(b->m_addr.v4.sin_port), 8080);
  EXPECT_EQ(resolver.calls, 1);

  clock.advance_ms(1000);
  ASSERT_TRUE(test::wait_until([&] { return get_tick() - t0 >= 30000; }));
  EXPECT_EQ(resolve("TCP://cached.test:80", o.get(), &c), 17);
  ASSERT_TRUE(test::wait_until([&] { return o->notified.load() == 2; }));
  EXPECT_EQ(resolver.calls, 2);
  // As the other DNS tests end: the provider and its cache go, so a later test (or a repeat of
  // this one) starts without the entry.
  dns_provider_t::destroy_instance();
  plat::net::set_resolver_hook(nullptr, nullptr);
}

}  // namespace
}  // namespace tqn
