// The ready flag is set by the platform's worker and polled by another thread: a caller that
// reads 1 sees every object of the platform complete.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tools/testing/wait.h"
#include "vpp/vwg/tests/vwg_fixture.h"

namespace {

class VwgReadyTest : public vwg_test::OpenClTest {};

TEST_F(VwgReadyTest, ReadyWhileAnotherThreadPolls) {
  ASSERT_NE(vwg_test::UsePersona(), nullptr);
  vwg_test::EventSink sink;
  vwgPlatformParams params;
  params.eventSink = &sink;
  hvq::Result status = 1;
  vwgPlatform* p = ns_vwg::CreatePlatform(&status, &params);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(status, 0u);
  auto* imp = dynamic_cast<ns_vwg::vwgPlatformImp*>(p);
  ASSERT_NE(imp, nullptr);
  std::atomic<bool> complete{false};
  std::thread poller([&] {
    // Bounded only as a hang guard.
    if (!tqn::test::wait_until([&] { return p->IsReady() != 0; })) return;
    // Everything the worker made is visible once the flag reads 1.
    complete = imp->context->context != nullptr && imp->queue->queue != nullptr &&
               imp->program->programs[0].size() == 1 && imp->program->programs[1].size() == 3;
  });
  poller.join();
  EXPECT_TRUE(complete.load());
  EXPECT_EQ(imp->WaitForWorker(), 0u);
  EXPECT_TRUE(sink.Has("[G];S;170;"));
  EXPECT_EQ(vwgReleasePlatform(p), 0);
}

}  // namespace
