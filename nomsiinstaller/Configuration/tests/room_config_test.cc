// The room's Windows settings: applied with their saved old values, the policy settings through
// the group policy object and the service, and the restore that puts the machine back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "nomsiinstaller/Configuration/auto_reboot_utils.h"
#include "nomsiinstaller/Configuration/group_policy.h"
#include "nomsiinstaller/Configuration/install_option.h"
#include "nomsiinstaller/Configuration/policy_registry.h"
#include "nomsiinstaller/Configuration/qr_config_helper.h"
#include "nomsiinstaller/installer_log.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/reg_text.h"
#include "tools/testing/wait.h"

namespace room_config_test_cases {

namespace {

namespace ws = plat::winsys;
namespace reg = plat::registry;
using reg::hive;

constexpr const wchar_t* kSystemPolicies = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr const wchar_t* kPower = L"SYSTEM\\CurrentControlSet\\Control\\Power";
constexpr const wchar_t* kCortanaShort = L"SOFTWARE\\Microsoft\\Windows Search";
constexpr const wchar_t* kUpdate = L"SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU";
constexpr const wchar_t* kBalloon = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
constexpr const wchar_t* kToast = L"Software\\Policies\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";

std::wstring W(const std::string& s) { return plat::text::utf8_to_wide(s); }
std::wstring Under(const char* sid, const wchar_t* path) { return W(sid) + L"\\" + path; }
std::wstring Section(uint32_t s, const wchar_t* path) { return W(ws::gpo_section_path(s)) + L"\\" + path; }

// A DWORD in the 64-bit view, -1 when missing.
int64_t Dword(hive root, const std::wstring& path, const wchar_t* name) {
  uint32_t v = 0;
  return ReadRegDWORD(root, path.c_str(), name, &v) ? int64_t(v) : -1;
}

class RoomConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("roomroot" + std::to_string(++n));
    tqn::sandbox::machine_builder b;
    b.powercfg(SANDBOX_PROGRAM);
    ASSERT_TRUE(b.build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    ASSERT_TRUE(installer::OpenInstallerLog(false));
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
    session_.set("1");
    wchar_t path[1024];
    ASSERT_TRUE(GetIniPath(path, 1024));
    ini_ = ws::map_path(path);
  }
  void TearDown() override { installer::CloseInstallerLog(); }

  // Everything the room configuration may touch, as text: the values of the registry trees (a
  // key the changes made stays behind empty, as on Windows, so keys without values are left
  // out), the power store and the service table.
  std::string Snapshot() {
    std::string out;
    const std::pair<hive, std::string> trees[] = {{hive::local_machine, "SOFTWARE"},
                                                  {hive::local_machine, "SYSTEM"},
                                                  {hive::users, tqn::sandbox::kAliceSid},
                                                  {hive::users, tqn::sandbox::kAdminSid}};
    for (const auto& t : trees) {
      std::string text;
      reg::export_reg(t.first, t.second, reg::key_read | reg::key_wow64_64, &text);
      out += tqn::test::reg_values_only(text);
    }
    return out + ws::power_store_text() + ws::service_table_text();
  }
  size_t PowercfgRuns() {
    const std::string log = tqn::test::read_file(root_ + "/powercfg.log");
    return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
  }
  void WaitPowercfg(size_t runs) {
    ASSERT_TRUE(tqn::test::wait_until([&] { return PowercfgRuns() >= runs; }));
  }
  std::string OldValueKeys() {
    std::string keys;
    plat::profile::get_key_names("OldValues", &keys, 4096, ini_);
    std::replace(keys.begin(), keys.end(), '\0', ' ');
    return keys;
  }
  std::string Log() { return tqn::test::read_file(installer::InstallerLogPath()); }

  std::string root_, ini_;
  CQRConfigHelper& h_ = CQRConfigHelper::GetInstance();
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, nullptr};
};

TEST_F(RoomConfig, SchemeTextRoundTrip) {
  EXPECT_EQ(PowerSchemeText(ws::high_performance_scheme()), L"8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c");
  PowerScheme back;
  ASSERT_TRUE(PowerSchemeFromText(L"8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C", &back));
  EXPECT_EQ(back, ws::high_performance_scheme());
  EXPECT_FALSE(PowerSchemeFromText(L"{8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c}", &back));
  EXPECT_FALSE(PowerSchemeFromText(L"8c5e7fda", &back));
}

TEST_F(RoomConfig, RestoreReturnsTheMachineToItsSnapshot) {
  ASSERT_TRUE(WriteRegDWORD(hive::local_machine, kSystemPolicies, L"InactivityTimeoutSecs", 600));
  ASSERT_TRUE(WriteRegDWORD(hive::local_machine, kPower, L"HibernateEnabled", 1));
  // A policy that allows Cortana, with the value it produces (the restore writes the saved value
  // into the policy and the registry alike).
  ASSERT_TRUE(WriteRegDWORD(hive::local_machine, kCortanaShort, L"AllowCortana", 1));
  ASSERT_TRUE(WriteRegDWORD(hive::local_machine, Section(ws::GPO_SECTION_MACHINE, kCortanaShort).c_str(),
                            L"AllowCortana", 1));
  ClearInstallConfigIfNeed();
  const std::string before = Snapshot();

  ASSERT_TRUE(h_.SetHighPerfermanceMode(ws::high_performance_scheme(), true));
  EXPECT_TRUE(h_.EnableAutoLockScreen(0, true));
  EXPECT_TRUE(h_.EnableReloginOnWakeup(0, nullptr, true));
  EXPECT_TRUE(h_.EnableCortana(false, true));
  EXPECT_TRUE(h_.EnablePushNotification(false, W(tqn::sandbox::kAliceSid).c_str()));
  EXPECT_TRUE(h_.EnableWindowsAutoUpdate(false));
  EXPECT_TRUE(h_.EnableHibernation(false, true));
  EXPECT_TRUE(h_.SetPutComputerSleepAfterSeconds(0, nullptr, true));
  EXPECT_TRUE(h_.SetTurnOffDisplayAfterSeconds(0, nullptr, true));
  EXPECT_EQ(h_.EnableOSAutoLogon(L"room", L"Room-pa55", L"", true, true), 0);
  WaitPowercfg(1);
  EXPECT_EQ(Dword(hive::local_machine, kPower, L"HibernateEnabled"), 0);
  EXPECT_EQ(h_.GetTurnOffDisplayAfterSeconds(nullptr), 0);
  const PowerScheme hp = ws::high_performance_scheme(), balanced = ws::balanced_scheme();
  EXPECT_EQ(h_.GetPutComputerSleepAfterSeconds(&balanced), 1800);  // only the active scheme changed
  EXPECT_TRUE(IsOSEnabledAutoLogon());
  EXPECT_NE(Snapshot(), before);

  // Another scheme active at uninstall: the values still go back into the scheme they were
  // changed in.
  const PowerScheme saver = ws::power_saver_scheme();
  ASSERT_EQ(ws::power_set_active_scheme(nullptr, &saver), 0u);
  h_.RestoreSystemConfig();
  WaitPowercfg(2);
  EXPECT_NE(tqn::test::read_file(root_ + "/powercfg.log").find("/hibernate on\t0\n"), std::string::npos);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(h_.GetTurnOffDisplayAfterSeconds(&hp), 900);
  std::wstring active;
  ASSERT_TRUE(h_.GetActivePowerPlan(&active));
  EXPECT_EQ(active, PowerSchemeText(balanced));
  // Only the empty secret that switching log-on off leaves stays; only "PowerPlan" stays.
  std::vector<uint8_t> secret;
  ASSERT_TRUE(ws::read_secret_for_testing(L"DefaultPassword", &secret));
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(OldValueKeys(), "PowerPlan ");
  EXPECT_EQ(Log().find("Room-pa55"), std::string::npos);
}

TEST_F(RoomConfig, FirstSaveWinsAndAbsentValuesAreDeletedAgain) {
  // Absent before: saved as -1, deleted by the restore.
  EXPECT_TRUE(h_.EnableAutoLockScreen(0, true));
  EXPECT_TRUE(h_.EnableAutoLockScreen(300, true));
  int saved = 0;
  ASSERT_TRUE(ReadInstallConfigInt(L"AutoLockScreen", &saved, kInstallOldValuesSection));
  EXPECT_EQ(saved, -1);
  EXPECT_TRUE(h_.RestoreAutoLockScreen());
  EXPECT_EQ(Dword(hive::local_machine, kSystemPolicies, L"InactivityTimeoutSecs"), -1);
  EXPECT_FALSE(ReadInstallConfigInt(L"AutoLockScreen", &saved, kInstallOldValuesSection));
  // Present before: the first value comes back, not the one written in between.
  ASSERT_TRUE(WriteRegDWORD(hive::local_machine, kSystemPolicies, L"InactivityTimeoutSecs", 900));
  EXPECT_TRUE(h_.EnableAutoLockScreen(0, true));
  EXPECT_TRUE(h_.EnableAutoLockScreen(0, true));
  EXPECT_TRUE(h_.RestoreAutoLockScreen());
  EXPECT_EQ(Dword(hive::local_machine, kSystemPolicies, L"InactivityTimeoutSecs"), 900);
}

TEST_F(RoomConfig, HibernationRestoreByItsSavedValue) {
  // No value before: the restore deletes what powercfg wrote and runs nothing.
  EXPECT_TRUE(h_.EnableHibernation(false, true));
  WaitPowercfg(1);
  EXPECT_EQ(Dword(hive::local_machine, kPower, L"HibernateEnabled"), 0);
  EXPECT_TRUE(h_.RestoreHibernation());
  EXPECT_EQ(Dword(hive::local_machine, kPower, L"HibernateEnabled"), -1);
  const std::string launches = tqn::test::read_file(root_ + "/launch.log");
  EXPECT_EQ(std::count(launches.begin(), launches.end(), '\n'), 1);
  // A value of 2 or more is written back as it was.
  ASSERT_TRUE(WriteRegDWORD(hive::local_machine, kPower, L"HibernateEnabled", 2));
  EXPECT_TRUE(h_.EnableHibernation(false, true));
  WaitPowercfg(2);
  EXPECT_TRUE(h_.RestoreHibernation());
  EXPECT_EQ(Dword(hive::local_machine, kPower, L"HibernateEnabled"), 2);
  EXPECT_FALSE(h_.RestoreHibernation());  // nothing left to restore
}

TEST_F(RoomConfig, AutoLogonRestoreKeepsUnchangedValues) {
  ASSERT_EQ(EnableOSAutoLogon(L"room", L"old-pa55", L"CORP", true), 0);
  EXPECT_EQ(h_.EnableOSAutoLogon(L"room", L"new-pa55", L"CORP", true, true), 0);
  EXPECT_TRUE(h_.RestoreOSAutoLogon());
  EXPECT_TRUE(IsOSEnabledAutoLogon());  // the same account: left on
  std::vector<uint8_t> secret;
  ASSERT_TRUE(ws::read_secret_for_testing(L"DefaultPassword", &secret));
  EXPECT_FALSE(secret.empty());
  // Never configured by the installer: nothing changes.
  EXPECT_FALSE(h_.RestoreOSAutoLogon());
  EXPECT_TRUE(IsOSEnabledAutoLogon());
}

TEST_F(RoomConfig, NotificationsFollowTheGivenUser) {
  const char* alice = tqn::sandbox::kAliceSid;
  const char* admin = tqn::sandbox::kAdminSid;
  struct row {
    const char* name;
    const char* sid;  // nullptr: none
    bool section;
    hive direct;
    std::wstring balloon;
  } rows[] = {
      {"console user", alice, true, hive::users, Under(alice, kBalloon)},
      {"another user", admin, false, hive::users, Under(admin, kBalloon)},
      {"no user", nullptr, true, hive::current_user, kBalloon},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ClearInstallConfigIfNeed();
    const std::string before = Snapshot();
    const std::wstring sid = r.sid ? W(r.sid) : L"";
    EXPECT_TRUE(EnablePushNotification(false, r.sid ? sid.c_str() : nullptr, true));
    EXPECT_EQ(Dword(r.direct, r.balloon, L"TaskbarNoNotification"), 1);
    const std::wstring toast = r.sid ? Under(r.sid, kToast) : std::wstring(kToast);
    EXPECT_EQ(Dword(r.direct, toast, L"NoToastApplicationNotification"), 1);
    EXPECT_EQ(Dword(hive::local_machine, Section(ws::GPO_SECTION_USER, kBalloon), L"TaskbarNoNotification"),
              r.section ? 1 : -1);
    EXPECT_EQ(Dword(hive::local_machine, Section(ws::GPO_SECTION_USER, kToast), L"NoToastApplicationNotification"),
              r.section ? 1 : -1);
    EXPECT_TRUE(RestorePushNotification());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(RestorePushNotification());  // nothing left
    std::remove(ini_.c_str());
  }
  EXPECT_NE(tqn::test::read_file(root_ + "/gpo.log").find(
                "machine=0 add=1 extension={35378EAC-683F-11D2-A89A-00C04FBBCFA2} "
                "tool={D02B1F73-3407-48AE-BA88-E8213C6761F1}"),
            std::string::npos);
}

TEST_F(RoomConfig, WindowsUpdateStopsTheServiceAndComesBack) {
  const std::string before = Snapshot();
  EXPECT_TRUE(EnableWindowsAutoUpdate(0, true));
  EXPECT_NE(ws::service_table_text().find("start_type=4"), std::string::npos);
  EXPECT_NE(ws::service_table_text().find("state=1"), std::string::npos);
  EXPECT_EQ(Dword(hive::local_machine, kUpdate, L"NoAutoUpdate"), 1);
  EXPECT_EQ(Dword(hive::local_machine, Section(ws::GPO_SECTION_MACHINE, kUpdate), L"NoAutoUpdate"), 1);
  EXPECT_NE(Log().find("[EnableWindowsAutoUpdate] stop auto update successfully."), std::string::npos);
  EXPECT_TRUE(RestoreWindowsAutoUpdate());
  EXPECT_NE(Log().find("[EnableWindowsAutoUpdate] start auto update successfully."), std::string::npos);
  EXPECT_EQ(Snapshot(), before);  // running, automatic start, both values gone
  EXPECT_FALSE(RestoreWindowsAutoUpdate());
}

TEST_F(RoomConfig, PausedServiceIsContinuedAndAFailedSaveGoesOn) {
  {
    const ws::sc_handle mgr = ws::open_sc_manager(nullptr, nullptr, ws::SC_MANAGER_ENUMERATE_SERVICE);
    const ws::sc_handle svc = ws::open_service(mgr, L"wuauserv", ws::SERVICE_ALL_ACCESS);
    ws::service_status st;
    ASSERT_TRUE(ws::control_service(svc, ws::SERVICE_CONTROL_PAUSE, &st));
    ws::close_service_handle(svc);
    ws::close_service_handle(mgr);
  }
  ws::inject_failure_for_testing("Save", static_cast<uint32_t>(ws::E_FAIL));
  // The deletion finds no key (the policy never existed): false, the rest done.
  EXPECT_FALSE(EnableWindowsAutoUpdate(2, false));
  ws::inject_failure_for_testing("Save", 0);
  EXPECT_NE(Log().find("[EnableWindowsAutoUpdate] resume auto update successfully."), std::string::npos);
  EXPECT_NE(Log().find("[EnableWindowsAutoUpdate] Save failed, lastError="), std::string::npos);
  EXPECT_NE(ws::service_table_text().find("state=4"), std::string::npos);
  EXPECT_EQ(Dword(hive::local_machine, kUpdate, L"NoAutoUpdate"), -1);
  // A standard process cannot open the service for every right: logged, and the rest goes on
  // until the policy object refuses it.
  sid_.set(tqn::sandbox::kAliceSid);
  elevated_.set("0");
  EXPECT_FALSE(EnableWindowsAutoUpdate(0, false));
  EXPECT_NE(Log().find("[EnableWindowsAutoUpdate] open svc , lastError=5"), std::string::npos);
  EXPECT_NE(Log().find("[EnableWindowsAutoUpdate] OpenLocalMachineGPO, lastError=5, hr=-2147024891"),
            std::string::npos);
}

TEST_F(RoomConfig, PolicyObjectFailures) {
  // No records: nothing to do, nothing touched.
  EXPECT_TRUE(h_.RestoreCortana());
  EXPECT_EQ(tqn::test::read_file(root_ + "/gpo.log"), "");
  EXPECT_TRUE(h_.EnableCortana(false, true));
  EXPECT_TRUE(EnablePushNotification(false, nullptr, true));
  EXPECT_TRUE(EnableWindowsAutoUpdate(0, true));
  // A policy object that cannot be opened: the restores keep their records for a later try.
  ws::inject_failure_for_testing("OpenLocalMachineGPO", static_cast<uint32_t>(ws::E_ACCESSDENIED));
  EXPECT_FALSE(h_.RestoreCortana());
  EXPECT_FALSE(RestorePushNotification());
  EXPECT_FALSE(RestoreWindowsAutoUpdate());
  EXPECT_EQ(OldValueKeys(), "GlobalAllowCortana PolicyAllowCortana TaskbarNoNotification "
                            "NoToastApplicationNotification NoAutoUpdate ");
  EXPECT_EQ(Dword(hive::local_machine, kCortanaShort, L"AllowCortana"), 0);
  EXPECT_NE(Log().find("[EnableCortana] OpenLocalMachineGPO, lastError="), std::string::npos);
  ws::inject_failure_for_testing("OpenLocalMachineGPO", 0);
  // An object that cannot be created does not stop the direct writes.
  ws::inject_failure_for_testing("CoCreateInstance", static_cast<uint32_t>(ws::E_FAIL));
  EXPECT_TRUE(h_.RestoreCortana());
  EXPECT_EQ(Dword(hive::local_machine, kCortanaShort, L"AllowCortana"), -1);
  EXPECT_NE(Log().find("[EnableCortana] CoCreateInstance, lastError="), std::string::npos);
  ws::inject_failure_for_testing("CoCreateInstance", 0);
  EXPECT_TRUE(RestorePushNotification());
  EXPECT_TRUE(RestoreWindowsAutoUpdate());
  EXPECT_EQ(OldValueKeys(), "");
}

}  // namespace
}  // namespace room_config_test_cases
