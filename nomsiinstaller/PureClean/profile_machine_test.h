// A sandbox machine with the five kinds of user profile the cleanup meets, for the profile and
// cleaner suites: A logged on (an administrator; the installer runs as A, elevated), B logged
// off with his hive files, C a system service's profile only WMI knows, D a profile only WMI
// knows, E an account without a ProfileList entry.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "nomsiinstaller/PureClean/impersonation.h"
#include "nomsiinstaller/installer_log.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace profile_test {

namespace ws = plat::winsys;
namespace reg = plat::registry;

inline constexpr const char* kA = "S-1-5-21-7-7-7-1001";
inline constexpr const char* kB = "S-1-5-21-7-7-7-1002";
inline constexpr const char* kC = "S-1-5-80-7-7-7-1003";
inline constexpr const char* kD = "S-1-5-21-7-7-7-1004";
inline constexpr const char* kE = "S-1-5-21-7-7-7-1005";

inline std::wstring W(const std::string& s) { return plat::text::utf8_to_wide(s); }

class ProfileMachine : public ::testing::Test {
 protected:
  // Lets a test change the machine before it is built.
  virtual void Shape(tqn::sandbox::machine_builder& b) { (void)b; }

  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("profiles" + std::to_string(++n));
    tqn::sandbox::machine_builder b;
    b.no_users().admin_account("a");
    auto add = [&](const char* key, const char* sid, bool account, bool logged_on) {
      tqn::sandbox::user_entry u;
      u.key = key;
      u.sid = sid;
      u.account = account;
      u.logged_on = logged_on;
      u.session = logged_on ? 1 : 0;
      u.administrator = std::string(key) == "a";
      b.user(u);
    };
    add("a", kA, true, true);
    add("b", kB, true, false);
    add("c", kC, false, false);
    add("d", kD, false, false);
    add("e", kE, true, false);
    tqn::sandbox::user_entry c = *b.find("c");
    c.special = true;
    b.user(c);
    tqn::sandbox::user_entry e = *b.find("e");
    e.profile_list = false;
    e.wmi_profile = false;
    b.user(e);
    Shape(b);
    ASSERT_TRUE(b.build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    sid_.set(kA);
    elevated_.set("1");
    session_.set("1");
    // The cleanup run logs to the temporary folder, outside the product folder it empties.
    ASSERT_TRUE(installer::OpenInstallerLog(true));
    Privileges(true);
  }
  void TearDown() override {
    installer::CloseInstallerLog();
    ws::set_net_user_enum_limit_for_testing(0);
    ws::set_liveness_for_testing(nullptr);
  }
  static bool AllLive(uint32_t, uint64_t) { return true; }
  // A process of the user (a record the liveness hook keeps alive), so he can be impersonated.
  void UserProcess(uint32_t pid, const char* sid) {
    ws::set_liveness_for_testing(&AllLive);
    ws::process_record r;
    r.pid = pid;
    r.start_time = 7;
    r.sid = W(sid);
    r.session = 1;
    r.image = L"C:\\Windows\\explorer.exe";
    ASSERT_TRUE(ws::write_process_record(r));
  }
  // Enables or disables restore and backup on the process's token.
  static void Privileges(bool enable) {
    ws::token_handle t = 0;
    ASSERT_TRUE(ws::open_process_token(0, &t));
    for (const wchar_t* p : {L"SeRestorePrivilege", L"SeBackupPrivilege"}) {
      ASSERT_TRUE(ws::adjust_token_privilege(t, p, enable));
    }
    ws::close_handle(t);
  }
  // The machine path of a Windows path.
  std::string M(const std::string& windows) { return ws::map_path(W(windows)); }
  std::string Log() { return tqn::test::read_file(installer::InstallerLogPath()); }
  bool Logged(const std::string& s) { return Log().find(s) != std::string::npos; }
  // The export of a key below HKEY_USERS ("" when it is missing).
  static std::string Users(const std::string& path) {
    std::string text;
    return reg::export_reg(reg::hive::users, path, reg::key_read, &text) == 0 ? text : std::string();
  }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, nullptr};
};

}  // namespace profile_test
