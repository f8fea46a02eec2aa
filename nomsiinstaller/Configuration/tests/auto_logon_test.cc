// Automatic log-on: the Winlogon values and the password secret, the password check against
// crypt hashes, and the logged-on user from its three sources.
#include <gtest/gtest.h>

#include <string>

#include "nomsiinstaller/Configuration/auto_reboot_utils.h"
#include "nomsiinstaller/installer_log.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace auto_logon_test_cases {

namespace {

namespace ws = plat::winsys;
namespace reg = plat::registry;

constexpr const char* kWinlogon = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr const char* kLogonUI = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI";
constexpr const char* kBobSid = "S-1-5-21-1004336348-1177238915-682003330-1002";
// crypt hashes (SHA-512, salt "s4ndb0x") of "Corr3ct horse" and of the empty password.
constexpr const char* kBobHash =
    "$6$s4ndb0x$DoWEzJd5KZ.aR7WDPomNc4jTiCgXldqwmL9tZMP9Mz/HgkJ3mY9FmerC6AJJIYsrFHbbp34J2nQoRcNSiUzm9.";
constexpr const char* kBlankHash =
    "$6$s4ndb0x$t2d9ocIUps9i9ADQGI0I0W7kh0Gq/Kygy2urEMmiu5VJMqopbkEl9qZOw0JHHfKypk5P1uvFwzu.SLduM11Y4.";
constexpr const char* kPassword = "Secr3t-pa55";

std::wstring W(const std::string& s) { return plat::text::utf8_to_wide(s); }

class AutoLogon : public ::testing::Test {
 protected:
  void Build(tqn::sandbox::machine_builder b = tqn::sandbox::machine_builder()) {
    static int n = 0;
    root_ = tqn::test::tmp_path("logonroot" + std::to_string(++n));
    tqn::sandbox::user_entry bob;
    bob.key = "bob";
    bob.sid = kBobSid;
    bob.password_hash = kBobHash;
    bob.session = 2;
    bob.logged_on = true;
    b.user(bob);
    tqn::sandbox::user_entry kiosk;
    kiosk.key = "kiosk";
    kiosk.sid = "S-1-5-21-1004336348-1177238915-682003330-1003";
    kiosk.password_hash = kBlankHash;
    b.user(kiosk);
    ASSERT_TRUE(b.build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    ASSERT_TRUE(installer::OpenInstallerLog(false));
    As(tqn::sandbox::kAdminSid, true, "1");
  }
  void SetUp() override { Build(); }
  void TearDown() override { installer::CloseInstallerLog(); }
  void As(const char* sid, bool elevated, const char* session) {
    sid_.set(sid);
    elevated_.set(elevated ? "1" : "0");
    session_.set(session);
  }
  std::string Log() { return tqn::test::read_file(installer::InstallerLogPath()); }
  // A Winlogon value, "<none>" when missing.
  std::string Value(const char* path, const char* name) {
    reg::key_t k;
    if (reg::open_key(reg::hive::local_machine, path, reg::key_read | reg::key_wow64_64, &k) != 0) return "<no key>";
    std::string v;
    return reg::query_string(k, name, 4096, &v) == 0 ? v : "<none>";
  }
  void SetValue(const char* path, const char* name, const std::string& v) {
    reg::system_scope system;
    reg::key_t k;
    ASSERT_EQ(reg::create_key(reg::hive::local_machine, path, reg::key_all_access | reg::key_wow64_64, &k, nullptr), 0);
    std::string bytes = plat::text::utf8_to_utf16le(v);
    bytes.append(2, '\0');
    ASSERT_EQ(reg::set_value(k, name, reg::reg_sz, bytes.data(), bytes.size()), 0);
  }
  std::string Secret() {
    std::vector<uint8_t> b;
    if (!ws::read_secret_for_testing(L"DefaultPassword", &b)) return "<none>";
    return plat::text::utf16le_to_utf8(std::string(b.begin(), b.end()));
  }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, nullptr};
};

TEST_F(AutoLogon, EnableAndDisableWriteWinlogonAndTheSecret) {
  SetValue(kWinlogon, "DefaultDomainName", "OLDDOMAIN");
  ASSERT_EQ(EnableOSAutoLogon(L"room", W(kPassword).c_str(), L"", true), 0);
  EXPECT_EQ(Value(kWinlogon, "DefaultUserName"), "room");
  EXPECT_EQ(Value(kWinlogon, "DefaultDomainName"), "<none>");  // an empty domain deletes it
  EXPECT_EQ(Value(kWinlogon, "AutoAdminLogon"), "1");
  EXPECT_EQ(Secret(), kPassword);
  EXPECT_TRUE(IsOSEnabledAutoLogon());

  ASSERT_EQ(EnableOSAutoLogon(L"room", L"", L"CORP", true), 0);
  EXPECT_EQ(Value(kWinlogon, "DefaultDomainName"), "CORP");
  EXPECT_EQ(Secret(), "");  // an empty password stores an empty secret
  ASSERT_EQ(EnableOSAutoLogon(L"room", nullptr, L"CORP", true), 0);
  EXPECT_EQ(Secret(), "<none>");  // none deletes it
  EXPECT_EQ(Value(kWinlogon, "AutoAdminLogon"), "1");

  ASSERT_EQ(EnableOSAutoLogon(L"room", W(kPassword).c_str(), L"CORP", true), 0);
  ASSERT_EQ(EnableOSAutoLogon(nullptr, nullptr, nullptr, false), 0);
  for (const char* name : {"DefaultUserName", "DefaultDomainName", "AutoAdminLogon"}) {
    EXPECT_EQ(Value(kWinlogon, name), "<none>") << name;
  }
  EXPECT_EQ(Secret(), "");
  EXPECT_FALSE(IsOSEnabledAutoLogon());
  EXPECT_EQ(EnableOSAutoLogon(L"", L"x", L"", true), -1);
  EXPECT_EQ(Log().find(kPassword), std::string::npos);
}

TEST_F(AutoLogon, RefusedWithoutElevationOrForALongPassword) {
  const std::wstring long_password(260, L'p');
  EXPECT_EQ(EnableOSAutoLogon(L"room", long_password.c_str(), L"", true), 87);
  EXPECT_EQ(UpdateDefaultPassword(long_password.c_str()), 87u);
  EXPECT_EQ(UpdateDefaultPassword(std::wstring(259, L'p').c_str()), 0u);  // the longest that fits
  As(tqn::sandbox::kAliceSid, false, "1");
  EXPECT_EQ(EnableOSAutoLogon(L"room", W(kPassword).c_str(), L"", true), -1);
  EXPECT_EQ(UpdateDefaultPassword(W(kPassword).c_str()), 5u);
  EXPECT_EQ(Value(kWinlogon, "DefaultUserName"), "<none>");
  EXPECT_EQ(Secret(), std::string(259, 'p'));
  EXPECT_NE(Log().find("[UpdateDefaultPassword] Failed call to LsaOpenPolicy dwRetCode=5"), std::string::npos);
  EXPECT_EQ(Log().find(kPassword), std::string::npos);
  EXPECT_EQ(Log().find(std::string(259, 'p')), std::string::npos);
}

TEST_F(AutoLogon, AutoLogonValuesThatDoNotFitReadAsEmpty) {
  SetValue(kWinlogon, "DefaultUserName", std::string(129, 'u'));
  SetValue(kWinlogon, "DefaultDomainName", std::string(130, 'd'));
  SetValue(kWinlogon, "AutoAdminLogon", "1");
  wchar_t user[130] = L"x", domain[130] = L"x", flag[130] = L"x";
  GetOSAutoLogonValues(user, 260, domain, 260, flag, 260);
  EXPECT_EQ(std::wstring(user), std::wstring(129, L'u'));
  EXPECT_EQ(std::wstring(domain), L"");
  EXPECT_EQ(std::wstring(flag), L"1");
}

TEST_F(AutoLogon, VerifyChecksTheHashAndCountsTheBlankPasswordRestriction) {
  std::wstring sid;
  EXPECT_TRUE(VerifyWindowsUserPass(L"", L"bob", L"Corr3ct horse", &sid));
  EXPECT_EQ(sid, W(kBobSid));
  sid.clear();
  EXPECT_FALSE(VerifyWindowsUserPass(L".", L"bob", L"wrong", &sid));
  EXPECT_EQ(sid, L"");
  EXPECT_FALSE(VerifyWindowsUserPass(L"", L"", L"Corr3ct horse", &sid));
  // A blank password is right but the policy forbids it: 1327 counts as success.
  EXPECT_TRUE(VerifyWindowsUserPass(nullptr, L"kiosk", nullptr, &sid));
  EXPECT_EQ(sid, L"");  // no token
  EXPECT_NE(Log().find("dwError:1327"), std::string::npos);
  EXPECT_EQ(Log().find("Corr3ct"), std::string::npos);
  std::wstring domain;
  EXPECT_EQ(GetAccountSid(L"bob", &domain), W(kBobSid));
  EXPECT_EQ(domain, L"ROOM-PC");
  EXPECT_EQ(GetAccountSid(L"nobody", &domain), L"");
  EXPECT_EQ(domain, L"");
}

TEST_F(AutoLogon, LogonUserFromTheRemoteSessionAndLogonUI) {
  struct row {
    const char* name;
    bool remote_flag;
    int64_t glass;
    const char* session;
    const char* last_user;  // nullptr: as the builder wrote it
    std::wstring user, domain, sid;
  } rows[] = {
      {"remote flag", true, -2, "2", nullptr, L"bob", L"ROOM-PC", W(kBobSid)},
      {"glass session differs", false, 1, "2", nullptr, L"bob", L"ROOM-PC", W(kBobSid)},
      {"console", false, -2, "1", nullptr, L"alice", L"ROOM-PC", W(tqn::sandbox::kAliceSid)},
      {"no glass value", false, -1, "2", nullptr, L"alice", L"ROOM-PC", W(tqn::sandbox::kAliceSid)},
      {"no backslash", false, -2, "1", "alice", L"alice", L"", W(tqn::sandbox::kAliceSid)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    tqn::sandbox::machine_builder b;
    b.remote_session(r.remote_flag).glass_session(r.glass);
    Build(b);
    if (r.last_user) SetValue(kLogonUI, "LastLoggedOnUser", r.last_user);
    As(tqn::sandbox::kAdminSid, true, r.session);
    std::wstring user = L"x", domain = L"x", sid = L"x";
    GetOSLogonUser(user, domain, sid);
    EXPECT_EQ(user, r.user);
    EXPECT_EQ(domain, r.domain);
    EXPECT_EQ(sid, r.sid);
    installer::CloseInstallerLog();
  }
}

TEST_F(AutoLogon, LogonUserFromTheShellOwnerOrNothing) {
  tqn::sandbox::machine_builder b;
  b.last_logged_on(false);
  installer::CloseInstallerLog();
  Build(b);
  OSLogonUser u;
  u.user = L"x";
  GetOSLogonUser(&u);  // no LogonUI values, no task bar
  EXPECT_EQ(u.user, L"");
  EXPECT_EQ(u.domain, L"");
  EXPECT_EQ(u.sid, L"");
  // A standard process cannot open LogonUI for writing and goes to the shell owner as well.
  As(tqn::sandbox::kAliceSid, false, "1");
  GetOSLogonUser(&u);
  EXPECT_EQ(u.sid, L"");
  EXPECT_NE(Log().find("[GetOSLogonUser] cannot open the register key. ret:5"), std::string::npos);

  // The desktop shell: a sandbox program of bob owning the task bar window.
  ASSERT_TRUE(tqn::test::write_file(root_ + "/C/Windows/explorer.exe", tqn::test::read_file(SANDBOX_PROGRAM)));
  ws::token_handle bob = 0;
  ASSERT_TRUE(ws::token_for_user(W(kBobSid), false, &bob));
  tqn::test::env_pin programs{ws::kProgramsEnv, nullptr};
  tqn::test::env_pin windows{"SANDBOX_WINDOWS", "h:Shell_TrayWnd"};
  tqn::test::env_pin on_close{"SANDBOX_ON_CLOSE", nullptr};
  tqn::test::env_pin exit_code{"SANDBOX_EXIT_CODE", nullptr};
  ws::launched_process shell;
  ASSERT_TRUE(ws::create_process_with_token(bob, L"C:\\Windows\\explorer.exe", L"explorer.exe", &shell));
  ws::close_handle(bob);
  ASSERT_TRUE(tqn::test::wait_until([&] {
    return tqn::test::read_file(root_ + "/programs.log").find("ready\t" + std::to_string(shell.pid)) !=
           std::string::npos;
  }));
  As(tqn::sandbox::kAdminSid, true, "1");
  GetOSLogonUser(&u);
  EXPECT_EQ(u.user, L"bob");
  EXPECT_EQ(u.domain, L"ROOM-PC");
  EXPECT_EQ(u.sid, W(kBobSid));
  ASSERT_TRUE(ws::terminate_process(shell.pid, 0));
  shell.handle->wait(plat::sync::kInfinite);
}

}  // namespace
}  // namespace auto_logon_test_cases
