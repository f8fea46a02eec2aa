// tqn_media_machine_monitor_director - the receiving PC's processor as the share proxy reports
// it to senders: the core count and clock (measured once) and the processor load since the
// previous call.
#pragma once

#include <cstdint>
#include <functional>

// The machine information record (72 bytes as the share proxy sends it): the core count, the
// clock in hundredths of a GHz, then 64 bytes that stay 0 (the word at offset 40, the hardware
// information type, is therefore 0).
struct tqn_media_machine_info {
  uint32_t cores = 0;
  int32_t clock_centi_ghz = 0;
  uint8_t reserved[64] = {};
};

// The system times as one sample: idle, kernel (idle included) and user time in 100-ns units.
struct tqn_system_times {
  uint64_t idle = 0;
  uint64_t kernel = 0;
  uint64_t user = 0;
};

class tqn_media_machine_monitor_base_t {
 public:
  virtual ~tqn_media_machine_monitor_base_t() = default;
  virtual const tqn_media_machine_info* get_machine_info();
  virtual int32_t get_cpu_usage() { return 0; }

 protected:
  uint32_t cores_ = 2;
  float clock_ghz_ = 2.0f;
  int32_t load_ = 0;
  tqn_system_times previous_;
  tqn_media_machine_info info_;
};

class tqn_media_machine_monitor_director final : public tqn_media_machine_monitor_base_t {
 public:
  tqn_media_machine_monitor_director();
  ~tqn_media_machine_monitor_director() override;
  int32_t get_cpu_usage() override;

  float clock_ghz() const { return clock_ghz_; }
  uint32_t cores() const { return cores_; }

  // The clock rounded to one decimal as it is stored: (int)(ghz x 10 + 0.5) / 10.
  static float round_clock(double ghz);

 private:
  bool sampling_ = false;
};

namespace tqn_machine_monitor_testing {
// Replaces the reading of /proc/stat (false: no sample); empty restores it.
void set_system_times_hook(std::function<bool(tqn_system_times*)> hook);
// Replaces the clock measurement (GHz as measured); empty restores it.
void set_clock_measure_hook(std::function<double()> hook);
}  // namespace tqn_machine_monitor_testing
