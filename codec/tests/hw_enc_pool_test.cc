// The process-wide hardware encoder pool: start-up rules, lending, the registry's usage flags,
// the accounting the cores use, and the Media Foundation cores probing the simulated encoder
// transforms on their worker threads (vendor choice, concurrent use).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/frontend/hw_enc.h"
#include "codec/tests/enc_session_fixture.h"
#include "codec/hw/hw_enc_manager.h"
#include "codec/hw/mft_context.h"
#include "codec/hw/win_hw_enc_core.h"
#include "platform/mf/sim/mf_sim.h"
#include "platform/os/os.h"
#include "tools/testing/wait.h"

namespace {

using ns_avc::hvqCHwEncPool;
using ns_avc::hvqCWinHwEncoderCore;

uint32_t Kind(hvq::Result r) { return hvq::KindOf(r); }

plat::os::identity_t Windows(uint32_t major, uint32_t minor) {
  plat::os::identity_t id;
  id.version = {major, minor, 9600};
  id.reported = id.version;
  return id;
}

// Configurations are only keys to the pool.
ns_avc::hvqCEncodeConfig* Config(int n) {
  static char slots[16];
  return reinterpret_cast<ns_avc::hvqCEncodeConfig*>(&slots[n]);
}

// A pool core without a worker: it records probe requests.
std::atomic<int> g_fail_start_worker{0};
class ScriptedCore : public hvqCWinHwEncoderCore {
 public:
  hvq::Result StartWorker() override {
    return g_fail_start_worker.fetch_sub(1) > 0 ? hvq::MakeResult(0x1, 0x33) : 0;
  }
  hvq::Result RequestProbe() override {
    ++probe_requests;
    return 0;
  }
  std::atomic<int> probe_requests{0};
};

hvqCWinHwEncoderCore* MakeScripted(hvq::Result* r) {
  auto* c = new ScriptedCore();
  *r = c->StartWorker();
  if (hvq::Failed(*r)) {
    delete c;
    return nullptr;
  }
  return c;
}

ScriptedCore* Scripted(hvqCHwEncPool& pool, int i) {
  return static_cast<ScriptedCore*>(pool.EntryForTesting(i).core);
}

// The simulated transforms for the pool: a core's probe gets its two frames answered without
// encoding (it needs the transform's answers, not pictures; encoding them took seconds under
// the thread sanitizer). What the cores encode afterwards is encoded.
void InstallSimulation() {
  mfsim::install();
  std::lock_guard<std::mutex> l(mfsim::lock());
  mfsim::settings().unencoded_first_frames = 2;
}

class HwEncPool : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSimulation();
    g_fail_start_worker = 0;
  }
  void TearDown() override { g_fail_start_worker = 0; }
};

TEST_F(HwEncPool, RefusesBeforeWindows81AndWithoutThePlatformModule) {
  {
    plat::os::scoped_identity win8(Windows(6, 2));
    hvqCHwEncPool pool;
    pool.SetPoolCoreFactoryForTesting(&MakeScripted);
    EXPECT_EQ(pool.Start(), 0u);
    EXPECT_EQ(pool.IsStarted(), 0);
    EXPECT_EQ(Kind(pool.RegisterConfig(Config(0), 0)), 0xfff8u);
    EXPECT_EQ(Kind(pool.StartProbes()), 0xfff8u);
    hvqCWinHwEncoderCore* core = reinterpret_cast<hvqCWinHwEncoderCore*>(1);
    int usable = 7;
    EXPECT_EQ(Kind(pool.Acquire(Config(0), &core, &usable)), 0xfff8u);
    EXPECT_EQ(core, nullptr);
    EXPECT_EQ(usable, 0);
    EXPECT_EQ(Kind(pool.UnregisterConfig(Config(0))), 0xfff8u);
    std::lock_guard<std::mutex> l(mfsim::lock());
    EXPECT_EQ(mfsim::last().startups, 0);
  }
  {
    plat::os::scoped_identity win81(Windows(6, 3));
    hvqCHwEncPool pool;
    pool.SetPoolCoreFactoryForTesting(&MakeScripted);
    EXPECT_EQ(pool.Start(), 0u);
    EXPECT_EQ(pool.IsStarted(), 1);
    pool.ReleaseAll();
    EXPECT_EQ(pool.IsStarted(), 0);
  }
  // The module is missing its entry points: the loader fails and so does the start.
  mfsim::uninstall();
  hvqCHwEncPool pool;
  pool.SetPoolCoreFactoryForTesting(&MakeScripted);
  EXPECT_EQ(Kind(pool.Start()), 0xfff0u);
  EXPECT_EQ(pool.IsStarted(), 0);
  mfsim::install();
}

TEST_F(HwEncPool, AFailingCoreOrPlatformStartUndoesEverything) {
  for (int failing : {1, 2}) {
    hvqCHwEncPool pool;
    pool.SetPoolCoreFactoryForTesting(&MakeScripted);
    g_fail_start_worker = 0;
    if (failing == 1) {
      std::lock_guard<std::mutex> l(mfsim::lock());
      mfsim::settings().fail_startup = true;
    } else {
      // The first core starts, the second's worker does not.
      g_fail_start_worker = 0;
      pool.SetPoolCoreFactoryForTesting([](hvq::Result* r) -> hvqCWinHwEncoderCore* {
        static std::atomic<int> n{0};
        g_fail_start_worker = n++ % 2;
        return MakeScripted(r);
      });
    }
    EXPECT_EQ(Kind(pool.Start()), 0xfff0u) << failing;
    EXPECT_EQ(pool.IsStarted(), 0);
    EXPECT_EQ(pool.EntryForTesting(0).core, nullptr);
    EXPECT_EQ(ns_avc::MediaFoundation().loaded.load(), 0);
    std::lock_guard<std::mutex> l(mfsim::lock());
    EXPECT_EQ(mfsim::last().startups, mfsim::last().shutdowns) << failing;
    mfsim::settings().fail_startup = false;
  }
}

TEST_F(HwEncPool, LendsUsableCoresAndKeepsTheRegistry) {
  hvqCHwEncPool pool;
  pool.SetPoolCoreFactoryForTesting(&MakeScripted);
  ASSERT_EQ(pool.Start(), 0u);
  EXPECT_EQ(pool.Start(), 0u);  // once
  EXPECT_EQ(pool.IsHardwareAvailable(), 1);
  ASSERT_EQ(pool.RegisterConfig(Config(0), 0), 0u);
  ASSERT_EQ(pool.RegisterConfig(Config(1), 0), 0u);
  ASSERT_EQ(pool.RegisterConfig(Config(2), 2), 0u);
  EXPECT_EQ(pool.GetUsageFlags(), 3);

  ASSERT_EQ(pool.StartProbes(), 0u);
  EXPECT_EQ(pool.ProbesStarted(), 1);
  EXPECT_EQ(Scripted(pool, 0)->probe_requests.load(), 1);
  EXPECT_EQ(Scripted(pool, 1)->probe_requests.load(), 1);
  // A probed core is not asked again, nor an unusable one.
  Scripted(pool, 0)->probed = 1;
  Scripted(pool, 1)->usable = 0;
  ASSERT_EQ(pool.StartProbes(), 0u);
  EXPECT_EQ(Scripted(pool, 0)->probe_requests.load(), 1);
  EXPECT_EQ(Scripted(pool, 1)->probe_requests.load(), 1);
  Scripted(pool, 1)->usable = 1;

  hvqCWinHwEncoderCore* a = nullptr;
  hvqCWinHwEncoderCore* b = nullptr;
  hvqCWinHwEncoderCore* c = reinterpret_cast<hvqCWinHwEncoderCore*>(1);
  int usable = 0;
  ASSERT_EQ(pool.Acquire(Config(0), &a, &usable), 0u);
  EXPECT_EQ(a, pool.EntryForTesting(0).core);
  EXPECT_EQ(usable, 1);
  ASSERT_EQ(pool.Acquire(Config(1), &b, &usable), 0u);
  EXPECT_EQ(b, pool.EntryForTesting(1).core);
  ASSERT_EQ(pool.Acquire(Config(2), &c, &usable), 0u);
  EXPECT_EQ(c, nullptr);  // none free
  // The owner gets its own entry again.
  hvqCWinHwEncoderCore* again = nullptr;
  ASSERT_EQ(pool.Acquire(Config(0), &again, &usable), 0u);
  EXPECT_EQ(again, a);

  // A released entry goes to the next configuration; an unusable core goes to nobody.
  ASSERT_EQ(pool.Release(Config(0)), 0u);
  EXPECT_EQ(pool.EntryForTesting(0).owner, nullptr);
  ASSERT_EQ(pool.MarkUnusable(Config(1)), 0u);
  EXPECT_EQ(static_cast<int>(b->usable), 0);
  ASSERT_EQ(pool.Release(Config(1)), 0u);
  ASSERT_EQ(pool.Acquire(Config(2), &c, &usable), 0u);
  EXPECT_EQ(c, a);
  ASSERT_EQ(pool.Acquire(Config(0), &c, &usable), 0u);
  EXPECT_EQ(c, nullptr);

  // Unregistering one of two usage-0 configurations clears bit 0 although the other remains.
  ASSERT_EQ(pool.UnregisterConfig(Config(0)), 0u);
  EXPECT_EQ(pool.GetUsageFlags(), 2);
  EXPECT_EQ(pool.RegisteredForTesting(), 2);
  // Unregistering the holder frees its entry.
  ASSERT_EQ(pool.UnregisterConfig(Config(2)), 0u);
  EXPECT_EQ(pool.GetUsageFlags(), 0);
  EXPECT_EQ(pool.EntryForTesting(0).owner, nullptr);
  EXPECT_EQ(pool.IsStarted(), 1);
  // The last one releases everything; registering then fails until the next start.
  ASSERT_EQ(pool.UnregisterConfig(Config(1)), 0u);
  EXPECT_EQ(pool.IsStarted(), 0);
  EXPECT_EQ(pool.ProbesStarted(), 0);
  EXPECT_EQ(pool.EntryForTesting(0).core, nullptr);
  EXPECT_EQ(Kind(pool.RegisterConfig(Config(0), 0)), 0xfff8u);
  {
    std::lock_guard<std::mutex> l(mfsim::lock());
    EXPECT_EQ(mfsim::last().startups, 1);
    EXPECT_EQ(mfsim::last().shutdowns, 1);
  }
  ASSERT_EQ(pool.Start(), 0u);
  EXPECT_EQ(pool.RegisterConfig(Config(0), 0), 0u);
}

TEST_F(HwEncPool, AccountingOfTheCores) {
  hvqCHwEncPool pool;
  pool.SetPoolCoreFactoryForTesting(&MakeScripted);
  ASSERT_EQ(pool.Start(), 0u);
  EXPECT_EQ(pool.ClaimVendor(2), 1);
  EXPECT_EQ(pool.ClaimVendor(2), 0);
  EXPECT_EQ(pool.ClaimVendor(1), 1);
  EXPECT_EQ(pool.GetVendorMask(), 3);
  // A core whose probe failed leaves the hardware available while another core works, and
  // makes it unavailable when none does.
  pool.CoreProbed();
  pool.CoreUnusable();
  EXPECT_EQ(pool.IsHardwareAvailable(), 1);
  pool.SetWorkingCoreCount(0);
  pool.CoreUnusable();
  EXPECT_EQ(pool.IsHardwareAvailable(), 0);
  pool.SetHardwareAvailable(1);
  pool.CoreProbed();
  pool.CoreProbed();
  EXPECT_EQ(pool.WorkingCoreCount(), 2);
  EXPECT_EQ(pool.IsProbeDone(), 1);
  pool.CoreFailed();
  EXPECT_EQ(pool.IsHardwareAvailable(), 1);
  pool.CoreFailed();
  EXPECT_EQ(pool.WorkingCoreCount(), 0);
  EXPECT_EQ(pool.IsHardwareAvailable(), 0);
  // A new start begins with clean accounting.
  pool.ReleaseAll();
  ASSERT_EQ(pool.Start(), 0u);
  EXPECT_EQ(pool.IsHardwareAvailable(), 1);
  EXPECT_EQ(pool.WorkingCoreCount(), 0);
  EXPECT_EQ(pool.GetVendorMask(), 0);
  EXPECT_EQ(pool.IsProbeDone(), 0);
}

// ---- the Media Foundation cores over the simulated transforms ----------------------------------

// The process's manager for the test: every call goes to the pool, and the workers' calls that
// end a probe wake a waiter, so that a wait for the probes' end is woken by the workers' own
// calls instead of polling.
class NotifyingManager final : public ns_avc::hvqCHwEncManager {
 public:
  explicit NotifyingManager(hvqCHwEncPool* pool) : pool_(pool) {}
  // Whether `done` held, checked now and after every call through this manager; the bound is a
  // hang guard only (the test's own time-out is the limit that counts). `done` reads the pool,
  // whose lock a worker may hold for a while: it runs outside this manager's lock, so that no
  // worker's call waits for it.
  bool WaitFor(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    for (;;) {
      uint64_t seen = 0;
      {
        std::lock_guard<std::mutex> l(mu_);
        seen = calls_;
      }
      if (done()) return true;
      std::unique_lock<std::mutex> l(mu_);
      if (!cv_.wait_until(l, give_up, [&] { return calls_ != seen; })) return false;
    }
  }

  // A worker's steps after its probe wake the waiter: it counts itself (CoreProbed) or reports
  // its failure (CoreUnusable), then reports the hardware available or not. Other calls only
  // pass on: a waiter woken by them would read the pool (taking its lock) while the workers
  // take turns on that lock to choose and activate their transforms.
  hvq::Result Start() override { return pool_->Start(); }
  hvq::Result RegisterConfig(ns_avc::hvqCEncodeConfig* c, int usage) override {
    return pool_->RegisterConfig(c, usage);
  }
  hvq::Result UnregisterConfig(ns_avc::hvqCEncodeConfig* c) override { return pool_->UnregisterConfig(c); }
  int IsStarted() override { return pool_->IsStarted(); }
  int ProbesStarted() override { return pool_->ProbesStarted(); }
  int GetUsageFlags() override { return pool_->GetUsageFlags(); }
  int IsHardwareAvailable() override { return pool_->IsHardwareAvailable(); }
  int IsProbeDone() override { return pool_->IsProbeDone(); }
  int WorkingCoreCount() override { return pool_->WorkingCoreCount(); }
  hvq::Result StartProbes() override { return pool_->StartProbes(); }
  hvq::Result Acquire(ns_avc::hvqCEncodeConfig* c, hvqCWinHwEncoderCore** core, int* usable) override {
    return pool_->Acquire(c, core, usable);
  }
  hvq::Result Release(ns_avc::hvqCEncodeConfig* c) override { return pool_->Release(c); }
  hvq::Result MarkUnusable(ns_avc::hvqCEncodeConfig* c) override { return pool_->MarkUnusable(c); }
  void SetHardwareAvailable(int value) override {
    pool_->SetHardwareAvailable(value);
    Wake();
  }
  void SetProbeDone(int value) override {
    pool_->SetProbeDone(value);
    Wake();
  }
  void SetWorkingCoreCount(int count) override {
    pool_->SetWorkingCoreCount(count);
    Wake();
  }
  int GetVendorMask() override { return pool_->GetVendorMask(); }
  void SetVendorMask(int mask) override { pool_->SetVendorMask(mask); }
  void PauseLocked() override { pool_->PauseLocked(); }
  void ChooseLocked(const std::function<void()>& choose) override { pool_->ChooseLocked(choose); }
  int ClaimVendor(int bit) override { return pool_->ClaimVendor(bit); }
  void CoreProbed() override {
    pool_->CoreProbed();
    Wake();
  }
  void CoreUnusable() override {
    pool_->CoreUnusable();
    Wake();
  }
  void CoreFailed() override {
    pool_->CoreFailed();
    Wake();
  }

 private:
  void Wake() {
    {
      std::lock_guard<std::mutex> l(mu_);
      ++calls_;
    }
    cv_.notify_all();
  }
  hvqCHwEncPool* pool_;
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t calls_ = 0;  // guarded by mu_
};

// Installs a pool of real cores as the process's manager for the test (through the notifying
// manager above).
class PoolOfCores {
 public:
  PoolOfCores() { ns_avc::InstallHwEncManager(&manager); }
  ~PoolOfCores() {
    pool.ReleaseAll();
    ns_avc::InstallHwEncManager(nullptr);
  }
  // Waits until both cores finished their probes (working or unusable) and the pool's accounting
  // shows `working` working cores (a core marks itself probed just before it counts itself).
  bool WaitForProbes(int working) {
    return manager.WaitFor([&] {
      int done = 0;
      for (int i = 0; i < 2; ++i) {
        const ns_avc::hvqHwEncPoolEntry e = pool.EntryForTesting(i);
        if (e.core != nullptr && (e.core->probed.load() != 0 || e.core->usable.load() == 0)) ++done;
      }
      return done == 2 && pool.WorkingCoreCount() == working &&
             pool.IsHardwareAvailable() == (working > 0 ? 1 : 0);
    });
  }
  hvqCHwEncPool pool;
  NotifyingManager manager{&pool};
};

struct VendorCase {
  std::vector<std::string> transforms;
  std::vector<std::string> activated;  // in the order the cores activated them
  int working;
  int mask;
};

TEST_F(HwEncPool, ProbingCoresChooseTheirVendors) {
  const VendorCase cases[] = {
      // One transform: both cores activate it; the mask is not consulted.
      {{"NVIDIA H.264 Encoder MFT"}, {"NVIDIA H.264 Encoder MFT", "NVIDIA H.264 Encoder MFT"}, 2, 0},
      {{"Intel(R) Quick Sync Video H.264 Encoder MFT"},
       {"Intel(R) Quick Sync Video H.264 Encoder MFT", "Intel(R) Quick Sync Video H.264 Encoder MFT"}, 2, 0},
      // Intel and NVIDIA: the first core takes NVIDIA, the second Intel.
      {{"INTEL Hardware Encoder", "nvidia hardware encoder"}, {"nvidia hardware encoder", "INTEL Hardware Encoder"}, 2, 3},
      // Two of one vendor: the second core finds it taken and is unusable.
      {{"NVIDIA Encoder A", "NVIDIA Encoder B"}, {"NVIDIA Encoder B"}, 1, 2},
      // No known vendor: nobody works.
      {{"Software Encoder"}, {}, 0, 0},
  };
  for (const VendorCase& c : cases) {
    SCOPED_TRACE(c.transforms[0]);
    InstallSimulation();
    {
      std::lock_guard<std::mutex> l(mfsim::lock());
      mfsim::settings().transforms.clear();
      for (const std::string& n : c.transforms) mfsim::settings().transforms.push_back({n});
    }
    PoolOfCores p;
    ASSERT_EQ(p.pool.Start(), 0u);
    ASSERT_EQ(p.pool.StartProbes(), 0u);
    ASSERT_TRUE(p.WaitForProbes(c.working));
    EXPECT_EQ(p.pool.GetVendorMask(), c.mask);
    EXPECT_EQ(p.pool.IsProbeDone(), c.working > 0 ? 1 : 0);
    EXPECT_EQ(p.pool.IsHardwareAvailable(), c.working > 0 ? 1 : 0);
    int usable = 0;
    for (int i = 0; i < 2; ++i) usable += p.pool.EntryForTesting(i).core->usable.load();
    EXPECT_EQ(usable, c.working);
    std::lock_guard<std::mutex> l(mfsim::lock());
    EXPECT_EQ(mfsim::last().activated, c.activated);
    // Each working core test-encoded two frames.
    EXPECT_EQ(mfsim::last().frames_out, 2 * c.working);
  }
  // After the pools went, every transform was shut down and the platform stopped.
  std::lock_guard<std::mutex> l(mfsim::lock());
  EXPECT_EQ(mfsim::last().startups, mfsim::last().shutdowns);
}

// Both workers probe while other threads acquire and release, read the state and lend cores;
// the work-queue thread runs the callbacks meanwhile (run under the thread sanitizer).
TEST_F(HwEncPool, ProbesRunBesideLendingOnOtherThreads) {
  {
    std::lock_guard<std::mutex> l(mfsim::lock());
    mfsim::settings().transforms = {{"Intel Encoder"}, {"NVIDIA Encoder"}};
  }
  PoolOfCores p;
  ASSERT_EQ(p.pool.Start(), 0u);
  ASSERT_EQ(p.pool.RegisterConfig(Config(0), 0), 0u);
  ASSERT_EQ(p.pool.RegisterConfig(Config(1), 2), 0u);
  ASSERT_EQ(p.pool.StartProbes(), 0u);
  std::atomic<bool> stop{false};
  std::atomic<int> lent{0};
  std::vector<std::thread> users;
  for (int t = 0; t < 2; ++t) {
    users.emplace_back([&, t] {
      while (!stop.load()) {
        hvqCWinHwEncoderCore* core = nullptr;
        int usable = 0;
        if (hvq::Succeeded(p.pool.Acquire(Config(t), &core, &usable)) && core != nullptr && usable &&
            core->probed.load() != 0) {
          (void)core->GetVendor();
          (void)core->GetSliceCount();
          ++lent;
        }
        (void)p.pool.IsProbeDone();
        (void)p.pool.WorkingCoreCount();
        (void)p.pool.GetUsageFlags();
        (void)p.pool.Release(Config(t));
        std::this_thread::yield();
      }
    });
  }
  ASSERT_TRUE(p.WaitForProbes(2));
  ASSERT_TRUE(tqn::test::wait_until([&] { return lent.load() > 10; }));
  stop = true;
  for (std::thread& u : users) u.join();
  EXPECT_EQ(p.pool.WorkingCoreCount(), 2);
  EXPECT_EQ(p.pool.GetVendorMask(), 3);
  std::lock_guard<std::mutex> l(mfsim::lock());
  EXPECT_TRUE(mfsim::last().callbacks_on_queue_thread);
  EXPECT_GT(mfsim::last().callbacks_invoked, 0);
}

// The last configuration leaves while both workers are still probing: the release waits for them
// (they take the pool's lock for their accounting meanwhile), every transform is shut down and
// the platform stopped once.
TEST_F(HwEncPool, ReleaseWhileTheWorkersProbe) {
  {
    std::lock_guard<std::mutex> l(mfsim::lock());
    mfsim::settings().transforms = {{"Intel Encoder"}, {"NVIDIA Encoder"}};
  }
  PoolOfCores p;
  ASSERT_EQ(p.pool.Start(), 0u);
  ASSERT_EQ(p.pool.RegisterConfig(Config(0), 0), 0u);
  ASSERT_EQ(p.pool.StartProbes(), 0u);
  ASSERT_EQ(p.pool.UnregisterConfig(Config(0)), 0u);
  EXPECT_EQ(p.pool.IsStarted(), 0);
  EXPECT_EQ(ns_avc::MediaFoundation().loaded.load(), 0);
  std::lock_guard<std::mutex> l(mfsim::lock());
  EXPECT_EQ(mfsim::last().startups, 1);
  EXPECT_EQ(mfsim::last().shutdowns, 1);
  EXPECT_EQ(mfsim::last().transform_shutdowns, mfsim::last().activations);
}

// ---- arbitration between public encoders ------------------------------------------------------

// A public encoder with one 1280x720 layer asking for hardware.
struct HwEncoder {
  hvqIEncoder* enc = nullptr;
  std::unique_ptr<hvqIEncoder> owner;
  codec_test::EncParams p;
  codec_test::SourcePicture src;
  std::vector<uint8_t> frame;
  int n = 0;

  bool Start(uint32_t usage, int w = 1280, int h = 720) {
    if (hvqCreateEncoder(&enc, static_cast<int>(usage)) != 0) return false;
    owner.reset(enc);
    hvqEncInitParam init{};
    if (enc->Init(&init, 0) != 0u) return false;
    codec_test::ValidParams(&p, usage, w, h);
    p.l[0].codec_mode = 1;
    frame.resize(static_cast<size_t>(w) * h * 3 / 2);
    return enc->SetParam(1, p.get()) == 0u;
  }
  // Encodes one picture; true when the hardware transform produced it.
  bool Encode(int32_t* result) {
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>((i * 7 + n * 13) & 0xFF);
    src.From(frame.data(), p.l[0].target_width, p.l[0].target_height, I420);
    int before = 0;
    {
      std::lock_guard<std::mutex> l(mfsim::lock());
      before = mfsim::last().frames_out;
    }
    hvqEncOutput out{};
    *result = static_cast<int32_t>(enc->Encode(src.get(), &out));
    ++n;
    std::lock_guard<std::mutex> l(mfsim::lock());
    return mfsim::last().frames_out > before;
  }
  // Option 7: start the probes and wait for them.
  void ProbeAndWait() {
    int32_t words[3] = {};
    (void)enc->SetOption(7, words, nullptr);
  }
};

struct ArbitrationCase {
  const char* name;
  std::vector<std::string> transforms;
  int working;
  bool usage0_in_hardware;
  bool usage2_in_hardware;
};

TEST_F(HwEncPool, UsageTwoWinsTheOnlyWorkingCore) {
  const ArbitrationCase cases[] = {
      // Two NVIDIA transforms: the second core finds the vendor taken, one core works.
      {"one_core", {"NVIDIA Encoder A", "NVIDIA Encoder B"}, 1, false, true},
      {"two_cores", {"Intel Encoder", "NVIDIA Encoder"}, 2, true, true},
  };
  for (const ArbitrationCase& c : cases) {
    SCOPED_TRACE(c.name);
    InstallSimulation();
    {
      std::lock_guard<std::mutex> l(mfsim::lock());
      mfsim::settings().transforms.clear();
      for (const std::string& t : c.transforms) mfsim::settings().transforms.push_back({t});
    }
    PoolOfCores pool;
    ASSERT_EQ(pool.pool.Start(), 0u);
    HwEncoder e0, e2;
    ASSERT_TRUE(e0.Start(0));
    ASSERT_TRUE(e2.Start(2));
    EXPECT_EQ(pool.pool.GetUsageFlags(), 3);
    e0.ProbeAndWait();
    ASSERT_TRUE(pool.WaitForProbes(c.working));
    int hw0 = 0, hw2 = 0;
    for (int f = 0; f < 4; ++f) {
      int32_t r0 = 0, r2 = 0;
      hw0 += e0.Encode(&r0);
      hw2 += e2.Encode(&r2);
      ASSERT_EQ(r0, 0) << f;
      ASSERT_EQ(r2, 0) << f;
    }
    EXPECT_EQ(hw0 > 0, c.usage0_in_hardware) << hw0;
    EXPECT_EQ(hw2 > 0, c.usage2_in_hardware) << hw2;
    if (c.working == 1) {
      // The usage-0 encoder gave its core back: the usage-2 encoder's configuration holds it.
      int owners = 0;
      for (int i = 0; i < 2; ++i) owners += pool.pool.EntryForTesting(i).owner != nullptr;
      EXPECT_EQ(owners, 1);
    }
  }
}

// Two public encoders on their own threads start the probes with their first pictures and go on
// encoding while both pool workers probe and the work-queue thread runs the callbacks; then
// each takes a core and encodes through it (run under the thread sanitizer).
TEST_F(HwEncPool, EncodersOnTheirThreadsWhileTheWorkersProbe) {
  {
    std::lock_guard<std::mutex> l(mfsim::lock());
    mfsim::settings().transforms = {{"Intel Encoder"}, {"NVIDIA Encoder"}};
  }
  PoolOfCores pool;
  ASSERT_EQ(pool.pool.Start(), 0u);
  HwEncoder e0, e2;
  ASSERT_TRUE(e0.Start(0, 352, 288));
  ASSERT_TRUE(e2.Start(2, 352, 288));
  // Each core's transform encodes two probe pictures; two more on each show both encoders took
  // a core and encoded through it.
  auto both_in_hardware = [] {
    std::lock_guard<std::mutex> l(mfsim::lock());
    const auto& by = mfsim::last().frames_out_by_name;
    auto at = [&](const char* n) { auto it = by.find(n); return it == by.end() ? 0 : it->second; };
    return at("Intel Encoder") >= 4 && at("NVIDIA Encoder") >= 4;
  };
  std::atomic<int> failures{0};
  auto run = [&](HwEncoder* e) {
    for (int f = 0; f < 400 && !both_in_hardware(); ++f) {  // the count bounds a hang only
      int32_t r = 0;
      (void)e->Encode(&r);
      if (r != 0) ++failures;
    }
  };
  std::thread t0(run, &e0);
  std::thread t2(run, &e2);
  t0.join();
  t2.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(both_in_hardware());
  EXPECT_EQ(pool.pool.WorkingCoreCount(), 2);
  std::lock_guard<std::mutex> l(mfsim::lock());
  EXPECT_TRUE(mfsim::last().callbacks_on_queue_thread);
}

// On Windows 8 the pool does not start: encoders register nothing and stay in software.
TEST_F(HwEncPool, OnWindows8EverythingStaysInSoftware) {
  plat::os::scoped_identity win8(Windows(6, 2));
  PoolOfCores pool;
  EXPECT_EQ(pool.pool.Start(), 0u);
  HwEncoder e0;
  ASSERT_TRUE(e0.Start(0));
  EXPECT_EQ(pool.pool.RegisteredForTesting(), 0);
  e0.ProbeAndWait();
  for (int f = 0; f < 3; ++f) {
    int32_t r = 0;
    EXPECT_FALSE(e0.Encode(&r)) << f;
    EXPECT_EQ(r, 0) << f;
  }
  std::lock_guard<std::mutex> l(mfsim::lock());
  EXPECT_EQ(mfsim::last().startups, 0);
  EXPECT_EQ(mfsim::last().enumerations, 0);
}

}  // namespace
