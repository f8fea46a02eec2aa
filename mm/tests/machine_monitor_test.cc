#include "mm/machine_monitor.h"

#include <gtest/gtest.h>

#include "Common/dwx_settings.h"
#include "platform/hwinfo/hwinfo.h"

namespace {

using namespace tqn_machine_monitor_testing;

TEST(MachineMonitor, CoresAndClockInTheRecord) {
  dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
  set_clock_measure_hook([] { return 2.86; });
  tqn_media_machine_monitor_director m;
  set_clock_measure_hook(nullptr);
  EXPECT_FLOAT_EQ(m.clock_ghz(), 2.9f);
  const tqn_media_machine_info* info = m.get_machine_info();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->clock_centi_ghz, 290);
  EXPECT_EQ(info->cores, plat::hwinfo::processor_core_count());
  EXPECT_EQ(sizeof(tqn_media_machine_info), 72u);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(info);
  for (size_t i = 8; i < 72; ++i) EXPECT_EQ(raw[i], 0) << i;
  EXPECT_EQ(tqn_media_machine_monitor_director::round_clock(2.84), 2.8f);
}

TEST(MachineMonitor, LoadSinceThePreviousSample) {
  tqn_system_times t{1000, 3000, 1000};
  set_system_times_hook([&t](tqn_system_times* out) {
    *out = t;
    return true;
  });
  set_clock_measure_hook([] { return 3.0; });
  tqn_media_machine_monitor_director m;
  EXPECT_EQ(m.get_cpu_usage(), 0) << "the first call only samples";
  EXPECT_EQ(m.get_cpu_usage(), 0) << "equal samples";
  // 400 of kernel (100 of it idle) and 100 of user: (500 - 100) x 100 / 500.
  t = {1100, 3400, 1100};
  EXPECT_EQ(m.get_cpu_usage(), 80);
  t = {1600, 3900, 1100};  // all idle
  EXPECT_EQ(m.get_cpu_usage(), 0);
  set_system_times_hook([](tqn_system_times*) { return false; });
  EXPECT_EQ(m.get_cpu_usage(), 0);
  set_system_times_hook(nullptr);
  set_clock_measure_hook(nullptr);
  // The real counters give a load between 0 and 100.
  tqn_media_machine_monitor_director real;
  real.get_cpu_usage();
  const int32_t load = real.get_cpu_usage();
  EXPECT_GE(load, 0);
  EXPECT_LE(load, 100);
  EXPECT_GT(real.clock_ghz(), 0.0f);
}

}  // namespace
