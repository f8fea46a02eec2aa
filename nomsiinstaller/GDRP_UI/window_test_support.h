// What the window suites share: a sandbox machine with the installer's log and resources, and
// the pump of the thread's queue.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/res/resources.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace installer::testing {

// Dispatches what the calling thread's queue holds.
inline void Pump() {
  int code = 0;
  for (int i = 0; i < 10; ++i) plat::win::dispatch_queued_messages(&code);
}

// lParam of a mouse message at (x, y).
inline intptr_t MousePos(int x, int y) { return static_cast<intptr_t>((uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF)); }

class SandboxFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("gdrp_ui" + std::to_string(++n));
    tqn::sandbox::machine_builder b;
    Customise(&b);
    ASSERT_TRUE(b.build(root_));
    ASSERT_TRUE(plat::winsys::set_root(root_));
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
    session_.set("1");
    ASSERT_TRUE(OpenInstallerLog(false));
    RegisterResources(nullptr);
  }
  void TearDown() override { CloseInstallerLog(); }
  virtual void Customise(tqn::sandbox::machine_builder*) {}
  std::string Log() { return tqn::test::read_file(InstallerLogPath()); }
  bool Logged(const std::string& s) { return Log().find(s) != std::string::npos; }

  std::string root_;
  tqn::test::env_pin root_pin_{plat::winsys::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{plat::winsys::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{plat::winsys::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{plat::winsys::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{plat::winsys::kSessionEnv, nullptr};
};

}  // namespace installer::testing
