// A meetproc flooding the module's channel while the UI thread sends to it: the channel thread
// only queues, the UI thread's pump hands every message over in order, and both directions
// arrive whole (run under ThreadSanitizer by `make tsan`).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "kestrinptappmodule/tests/conf_instance_test_support.h"
#include "kestrinptappmodule/tests/meetproc_driver.h"
#include "outside/websvc/launch_param.h"
#include "tools/testing/wait.h"

namespace {

constexpr int kFlood = 500;

TEST(ConfFloodTest, ProcessFloodsWhileTheUiThreadSends) {
  std::vector<std::string> log;
  conf_test::RecordingSink sink(&log);
  conf_test::MeetProcDriver proc;
  ASSERT_TRUE(proc.ok()) << proc.Dump();
  auto* param = new outside::websvc::LaunchConfParam();
  param->SetLaunchType(2);
  CTQNConfInstance inst(param, &sink);
  inst.BindProcessInfo(proc.TakeInfo());
  ASSERT_TRUE(proc.WaitLine("connected")) << proc.Dump();
  CTQNPTIPCListener* listener = inst.GetListener();
  ASSERT_NE(listener, nullptr);

  ASSERT_TRUE(proc.Cmd("repeat\t" + std::to_string(kFlood) +
                       "\tsend\tUpdateKeyValueInfo\tflood.key\tv{i}"));
  // The UI thread sends while the flood comes in, without pumping: nothing is handled yet.
  for (int i = 0; i < kFlood; ++i) {
    EXPECT_EQ(listener->SendUpdateKeyValueMessage(L"ui.key", std::to_wstring(i)), 1);
  }
  ASSERT_TRUE(tqn::test::wait_until(
      [&] { return listener->QueuedCountForTesting() == static_cast<size_t>(kFlood); },
      conf_test::MeetProcDriver::kHang))
      << listener->QueuedCountForTesting();
  EXPECT_TRUE(log.empty());
  ASSERT_TRUE(proc.WaitLine("recv\t10027", kFlood)) << proc.Count("recv\t10027");

  listener->PumpMessage();
  ASSERT_EQ(log.size(), static_cast<size_t>(kFlood));
  for (int i = 0; i < kFlood; ++i) {
    EXPECT_EQ(log[i], "OnUpdateKeyValue(flood.key,v" + std::to_string(i) + ")");
  }
  const std::vector<std::string> got = proc.With("recv\t10027");
  for (int i = 0; i < kFlood; ++i) {
    EXPECT_EQ(got[i], "recv\t10027\tCKVMBMessage_UpdateKeyValueInfo\tKey=ui.key\tValue=" +
                          std::to_string(i));
  }
  // Every flood message was acknowledged once it was handled.
  EXPECT_TRUE(proc.WaitLine("recv\t10007", kFlood));
}

}  // namespace
