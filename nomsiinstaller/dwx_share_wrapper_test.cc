// The capture-service wrapper's copies into the temporary folder and its answers when the engine
// is not loaded.
#include "nomsiinstaller/dwx_share_wrapper.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace {

namespace ws = plat::winsys;
using installer::DwxShareAPIWrapper;

// Gives each test its own sandbox machine with an empty C:\src folder, from which the wrapper
// takes its files.
class DwxShare : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, so the number grows across the tests of one process and no two of them share a root
    // folder.
    static int n = 0;
    root_ = tqn::test::tmp_path("dwxshare" + std::to_string(++n));
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
    session_.set("1");
    ASSERT_TRUE(ws::create_directory(L"C:\\src"));
  }
  // The content is just the text "module", so the file can be copied but not loaded as a library.
  void Put(const std::wstring& path) { ASSERT_TRUE(tqn::test::write_file(ws::map_path(path), "module")); }
  bool Exists(const std::wstring& path) { return ws::get_file_attributes(path) != ws::INVALID_FILE_ATTRIBUTES; }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, nullptr};
};

// qCrashReport.dll is left out on purpose. It is the second of three copies, so the first is made,
// the second fails and the third is never tried.
TEST_F(DwxShare, MissingCrashReporterStopsTheCopiesAndUnloadDeletesTheMadeOne) {
  Put(L"C:\\src\\DwxShare.dll");
  Put(L"C:\\src\\DwxInstall.exe");
  DwxShareAPIWrapper w;
  EXPECT_FALSE(w.Init(L"C:\\src", true));
  const std::wstring copy = ws::temp_path() + L"DwxShare.dll";
  // The path is recorded even though Init failed; Unload depends on it to find the file.
  EXPECT_EQ(w.m_strTempDll, copy);
  EXPECT_TRUE(Exists(copy));
  EXPECT_FALSE(Exists(ws::temp_path() + L"DwxInstall.exe"));  // after the failing copy: not made
  EXPECT_FALSE(w.IsLoaded());
  w.Unload();
  EXPECT_FALSE(Exists(copy));
  w.Unload();  // again, without harm
}

TEST_F(DwxShare, UnloadedWrapperAnswersTwo) {
  for (const wchar_t* f : {L"DwxShare.dll", L"qCrashReport.dll", L"DwxInstall.exe"}) Put(std::wstring(L"C:\\src\\") + f);
  DwxShareAPIWrapper w;
  EXPECT_FALSE(w.Init(nullptr, true));
  // The copies are made, but an engine that this build cannot load and check stays unloaded.
  EXPECT_FALSE(w.Init(L"C:\\src", true));
  EXPECT_TRUE(Exists(ws::temp_path() + L"qCrashReport.dll"));
  // Starting at 9 shows that the calls write 0 themselves even when they answer 2.
  int32_t code = 9, flag = 9;
  EXPECT_EQ(w.InstallService(&code), 2);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(w.QueryCanInstall(&flag), 2);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(w.RemoveService(), 2);
  {
    DwxShareAPIWrapper gone;
    EXPECT_FALSE(gone.Init(L"C:\\src", true));
  }  // the destructor unloads
  // The first wrapper is still alive and has not unloaded, so it must be the inner one's
  // destructor that deleted the file.
  EXPECT_FALSE(Exists(ws::temp_path() + L"qCrashReport.dll"));
}

}  // namespace
