// A monitor logger that takes every call and keeps nothing; doubles that record some of the
// calls derive from it and override those.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppAPI.h"

// Left open for derivation, so a double overrides just the calls it wants to see and inherits the
// empty bodies for the rest. Because each function is marked override, a changed signature in the
// interface stops the build instead of leaving a stray function here.
class NullMonitorLogger : public IPTMonitorLogger {
 public:
  // Lets a derived double be deleted through a pointer to this class.
  virtual ~NullMonitorLogger() = default;
  void MonitorLoggerPlace00() override {}
  void MonitorLoggerPlace01() override {}
  void MonitorLoggerPlace02() override {}
  void MonitorLoggerPlace03() override {}
  void MonitorLoggerPlace04() override {}
  void MonitorLoggerPlace05() override {}
  void MonitorLoggerPlace06() override {}
  void MonitorLoggerPlace07() override {}
  void MonitorLoggerPlace08() override {}
  void MonitorLoggerPlace09() override {}
  void MonitorLoggerPlace10() override {}
  void MonitorLoggerPlace11() override {}
  void MonitorLoggerPlace12() override {}
  // Calls that return a number answer 0.
  int MonitorLogNoop() override { return 0; }
  int MonitorLogNoop2(const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&,
                      const Jvt::CStringW&) override {
    return 0;
  }
  void LogOrvaAlerts(int32_t, int32_t, int32_t, const Jvt::CStringW&) override {}
  void LogOrvaStringAlert(int32_t, const Jvt::CStringW&, int32_t, const Jvt::CStringW&) override {}
  void BatchLogOrvaAlerts(const std::vector<AlertEventRecord>&) override {}
};
