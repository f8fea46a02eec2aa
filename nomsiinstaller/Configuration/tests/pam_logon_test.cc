// The password check of automatic log-on through PAM. The program runs in a mount namespace of
// its own and lays its own passwd, shadow and pam.d over /etc's, so no real account is touched.
#include <gtest/gtest.h>

#include <string>

#include "nomsiinstaller/Configuration/auto_reboot_utils.h"
#include "nomsiinstaller/installer_log.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/mountns.h"
#include "tools/testing/shell.h"

namespace pam_logon_test_cases {

namespace {

namespace ws = plat::winsys;

constexpr const char* kRoomSid = "S-1-5-21-1004336348-1177238915-682003330-1010";
constexpr const char* kHashOnlySid = "S-1-5-21-1004336348-1177238915-682003330-1011";

std::string Hash(const std::string& password) {
  std::string h = tqn::test::sh_out("printf '%s\\n' '" + password + "' | openssl passwd -6 -stdin");
  while (!h.empty() && h.back() == '\n') h.pop_back();
  return h;
}

class PamLogon : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_mountns());
    // The accounts PAM sees: only ours.
    const std::string etc = tqn::test::tmp_path("etc");
    ASSERT_EQ(tqn::test::sh("mkdir -p '" + etc + "/pam.d'"), 0);
    ASSERT_TRUE(tqn::test::write_file(etc + "/passwd",
                                      "root:x:0:0:root:/root:/bin/sh\n"
                                      "roomacct:x:4711:4711::/nonexistent:/usr/sbin/nologin\n"));
    const std::string hash = Hash("Pam-pa55 word");
    ASSERT_EQ(hash.rfind("$6$", 0), 0u);
    ASSERT_TRUE(tqn::test::write_file(etc + "/shadow",
                                      "root:*:19000:0:99999:7:::\nroomacct:" + hash + ":19000:0:99999:7:::\n"));
    ASSERT_EQ(tqn::test::sh("chmod 0640 '" + etc + "/shadow'"), 0);
    ASSERT_TRUE(tqn::test::write_file(etc + "/pam.d/login",
                                      "auth required pam_unix.so\naccount required pam_unix.so\n"));
    ASSERT_TRUE(tqn::test::bind_mount(etc + "/passwd", "/etc/passwd"));
    ASSERT_TRUE(tqn::test::bind_mount(etc + "/shadow", "/etc/shadow"));
    ASSERT_TRUE(tqn::test::bind_mount(etc + "/pam.d", "/etc/pam.d"));

    tqn::sandbox::machine_builder b;
    tqn::sandbox::user_entry room;
    room.key = "room";
    room.sid = kRoomSid;
    room.pam_account = "roomacct";
    b.user(room);
    tqn::sandbox::user_entry hashed;
    hashed.key = "signage";
    hashed.sid = kHashOnlySid;
    hashed.password_hash = Hash("Pam-pa55 word");
    b.user(hashed);
    root_ = tqn::test::tmp_path("pamroot");
    ASSERT_TRUE(b.build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    ASSERT_TRUE(installer::OpenInstallerLog(false));
  }
  void TearDown() override { installer::CloseInstallerLog(); }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
};

TEST_F(PamLogon, PamAndHashAccountsGiveTheSameAnswers) {
  for (const wchar_t* user : {L"room", L"signage"}) {
    SCOPED_TRACE(plat::text::wide_to_utf8(user));
    const std::wstring expected = plat::text::utf8_to_wide(std::wstring(user) == L"room" ? kRoomSid : kHashOnlySid);
    std::wstring sid;
    EXPECT_TRUE(VerifyWindowsUserPass(L"", user, L"Pam-pa55 word", &sid));
    EXPECT_EQ(sid, expected);
    sid.clear();
    EXPECT_FALSE(VerifyWindowsUserPass(L".", user, L"pam-pa55 word", &sid));
    EXPECT_EQ(sid, L"");
    EXPECT_FALSE(VerifyWindowsUserPass(L".", user, L"", &sid));
  }
  EXPECT_EQ(tqn::test::read_file(installer::InstallerLogPath()).find("pa55"), std::string::npos);
}

}  // namespace
}  // namespace pam_logon_test_cases
