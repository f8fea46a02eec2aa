// A backlog of 10,000 messages the XMPP test server stored for an account while it was offline,
// delivered when the account signs on: into the real messenger data (the messenger as the
// messenger suites over the server make it: the product's members, the XMPP client stand-in
// behind the product's wrapper, the user's own database file), beside the same backlog
// delivered to our client with an IM sink that only counts. Each side has an account and a
// backlog of its own (the first sign-on empties the server's store); one sender fills both
// before anything is measured and waits for the server's acknowledgement of every message.
// Printed: messages per second and the longest single tick of each side, and the ratio of the
// delivery times. Aim: at most 3x the anchor.
//
// The server runs in the program's own network namespace, as in the test programs.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench/bench_ratio.h"
#include "bench/mmessager/bench_home.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/MessengerRigFixture.h"
#include "outside/jvt/messenger_db.h"
#include "outside/xenlink/tests/client_driver.h"
#include "outside/xenlink/tests/null_sinks.h"
#include "outside/xenlink/tests/prosody_rig.h"
#include "platform/trust/trust.h"
#include "tools/testing/netns.h"
#include "tools/testing/shell.h"
#include "tp/tp_start.h"
#include "util/start.h"

namespace {

using Clock = std::chrono::steady_clock;
using ns_orva_messager::testing::MessengerRigUser;
using xenlink_test::client_driver;

constexpr int kBacklog = 10000;
constexpr int kSendBatch = 500;
// Bounds of the preparation and of one delivery: far above what either takes.
constexpr int kSendSeconds = 600;
constexpr int kDeliverSeconds = 600;

xenlink_test::prosody_rig* g_server = nullptr;

std::string Jid(const std::string& account) { return account + "@" + xenlink_test::kDomain; }
std::string Token(const std::string& account) { return "t-" + account; }

// Counts what reaches it and nothing more.
class CountingIMSink final : public xenlink_test::NullTQNXmppIMMgrSink {
 public:
  int32_t OnIMReceived(const tqn_xmpp::XmppMessageData& /*msg*/) override {
    ++count;
    return 0;
  }
  int count = 0;
};

// Ticks until cond holds or the bound passes, without sleeping between turns (a pause would be
// measured as delivery time); the longest single tick is kept.
struct TickTimer {
  double longestSeconds = 0;
  bool Until(const std::function<void()>& tick, const std::function<bool()>& cond, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
      if (Clock::now() > deadline) return false;
      const auto t0 = Clock::now();
      tick();
      longestSeconds = std::max(longestSeconds, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return true;
  }
};

// Stores a backlog of kBacklog plain messages for `account` (offline): a sender of its own signs
// on, sends them all and waits until the server acknowledged every one.
bool StoreBacklog(const std::string& account, const std::string& sender) {
  g_server->set_token(account, Token(account));
  g_server->set_token(sender, Token(sender));
  client_driver b;
  if (b.client == nullptr) return false;
  tqn_xmpp::XmppLoginInfo l = xenlink_test::login_for(*g_server, sender, Token(sender), "bench");
  if (b.client->Connect(l, nullptr) != tqn_xmpp::kXmppOk || !b.wait_signed_on()) {
    std::fprintf(stderr, "sender %s did not sign on: %s\n", sender.c_str(), b.describe().c_str());
    return false;
  }
  const Jvt::CStringW to = Jvt::UTF8ToWide(Jid(account));
  // In batches, each acknowledged before the next: the client bounds what it keeps unsent.
  for (int i = 0; i < kBacklog;) {
    for (const int end = std::min(kBacklog, i + kSendBatch); i < end; ++i) {
      tqn_xmpp::XmppMessageData m;
      m.type = 1;  // a chat message
      m.to = to;
      m.body = Jvt::UTF8ToWide("backlog message " + std::to_string(i));
      if (b.client->GetIMMgr()->Send(&m) != tqn_xmpp::kXmppOk) {
        std::fprintf(stderr, "send %d failed\n", i);
        return false;
      }
    }
    if (!b.tick_until([&] { return b.im.acks.size() >= static_cast<size_t>(i); }, kSendSeconds)) {
      std::fprintf(stderr, "server acknowledged %zu of %d for %s\n", b.im.acks.size(), i, account.c_str());
      return false;
    }
  }
  return true;
}

void Report(benchmark::State& state, double seconds, double longestTick) {
  state.SetIterationTime(seconds);
  state.counters["msgs_per_s"] = kBacklog / seconds;
  state.counters["longest_tick_ms"] = longestTick * 1e3;
}

// Ours: the messenger signs on through its wrapper and ticks until every stored message reached
// its receive road.
void BM_BacklogIntoMessenger(benchmark::State& state) {
  for (auto _ : state) {
    const std::string account = "amy-messenger";
    if (!StoreBacklog(account, "ben-messenger")) {
      state.SkipWithError("backlog not stored");
      return;
    }
    double seconds = 0, longest = 0;
    size_t received = 0, announced = 0;
    std::string dbPath;
    int answers0 = 0;
    {
      auto user = std::make_unique<MessengerRigUser>(
          xenlink_test::login_for(*g_server, account, Token(account), ""));
      user->Start();
      // The backlog's sender is a contact the account knows already (a message from a stranger
      // first makes the stranger a buddy, which is not what is measured here).
      if (auto* data = user->messenger->member_as<ns_orva_messager::COrvaMessengerData>(
              ns_orva_messager::MessengerMember::MessengerData)) {
        ns_orva_messager::BuddyInfo_s buddy;
        buddy.jid = Jvt::UTF8ToWide(Jid("ben-messenger"));
        data->DoAddBuddy(buddy);
      }
      TickTimer timer;
      const auto t0 = Clock::now();
      if (user->wrapper()->DoSignOn() != tqn_xmpp::kXmppOk) {
        state.SkipWithError("sign-on refused");
        user.reset();
        Jvt::msgdb::instance()->SignOff();
        return;
      }
      const bool all = timer.Until([&] { user->Tick(); },
                                   [&] { return user->im.received.size() >= static_cast<size_t>(kBacklog); },
                                   kDeliverSeconds);
      seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      longest = timer.longestSeconds;
      received = user->im.received.size();
      for (const auto& r : user->im.received) answers0 += r.answer == 0;
      announced = user->ui.newMessages.size();
      if (!all) {
        std::fprintf(stderr, "messenger received %zu of %d\n%s\n", received, kBacklog, g_server->log_tail().c_str());
        state.SkipWithError("backlog not delivered");
        user.reset();
        Jvt::msgdb::instance()->SignOff();
        return;
      }
      dbPath = user->path;
      user.reset();
      Jvt::msgdb::instance()->SignOff();
    }
    // Every message stored once in the sender's session of the user's file (read back by the
    // sqlite3 program once the file is closed).
    const std::string stored = tqn::test::sh_out("sqlite3 -readonly '" + dbPath +
                                                 "' \"SELECT count(DISTINCT mid) FROM msg WHERE session='" +
                                                 Jid("ben-messenger") + "'\"");
    const int storedCount = std::atoi(stored.c_str());
    std::printf("messenger: %zu received, %d handled (wrapper answer 0), %zu announced to the user interface, "
                "%d stored\n",
                received, answers0, announced, storedCount);
    // The figure stands only for a road that stores what it receives.
    if (storedCount != kBacklog || answers0 != kBacklog) {
      state.SkipWithError("backlog not stored in the messenger data");
      return;
    }
    Report(state, seconds, longest);
  }
}

// The anchor: our client signs on with an IM sink that only counts and ticks until it counted
// the whole backlog.
void BM_BacklogIntoCountingSink(benchmark::State& state) {
  for (auto _ : state) {
    const std::string account = "amy-counting";
    if (!StoreBacklog(account, "ben-counting")) {
      state.SkipWithError("backlog not stored");
      return;
    }
    client_driver a;
    CountingIMSink counter;
    a.client->SetIMMgrSink(&counter);
    TickTimer timer;
    const auto t0 = Clock::now();
    if (a.client->Connect(xenlink_test::login_for(*g_server, account, Token(account), ""), nullptr) !=
        tqn_xmpp::kXmppOk) {
      state.SkipWithError("connect refused");
      return;
    }
    const bool all = timer.Until([&] { a.client->Tick(); }, [&] { return counter.count >= kBacklog; },
                                 kDeliverSeconds);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    a.client->SetIMMgrSink(&a.im);
    if (!all) {
      std::fprintf(stderr, "counting sink received %d of %d\n", counter.count, kBacklog);
      state.SkipWithError("backlog not delivered");
      return;
    }
    std::printf("counting sink: %d received\n", counter.count);
    Report(state, seconds, timer.longestSeconds);
  }
}

BENCHMARK(BM_BacklogIntoMessenger)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BacklogIntoCountingSink)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!tqn::test::in_private_netns()) {
    std::fprintf(stderr, "no network namespace of our own: the test server cannot run here\n");
    return 1;
  }
  mmessager_bench::BenchHome home;
  if (home.dir.empty()) {
    std::fprintf(stderr, "no private home folder\n");
    return 1;
  }
  // The base library stays started while the clients come and go, as the host keeps it (the
  // test programs' environment does the same); the network and base libraries stop at the end.
  tqn::util_init();
  {
    xenlink_test::prosody_rig server;
    if (!server.start()) {
      std::fprintf(stderr, "the test server did not start:\n%s\n", server.log_tail().c_str());
      return 1;
    }
    // Our client's TLS leg verifies the server against the platform's roots.
    if (!plat::trust::set_trusted_roots({server.ca_file}, false)) {
      std::fprintf(stderr, "the test CA was not taken as a root\n");
      return 1;
    }
    g_server = &server;
    benchmark::Initialize(&argc, argv);
    bench::recording_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    bench::print_ratios(rep,
                        {{"backlog into messenger / counting sink (aim <= 3)", "BM_BacklogIntoMessenger/iterations:1/manual_time",
                          "BM_BacklogIntoCountingSink/iterations:1/manual_time"}},
                        "messenger");
    benchmark::Shutdown();
    g_server = nullptr;
    server.stop();
  }
  while (tqn::tp_start_count() > 0) tqn::tp_uninit();
  while (tqn::util_is_initialised()) tqn::util_uninit();
  return 0;
}
