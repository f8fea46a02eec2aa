// The capture-service wrapper: its copies into the temporary folder, the publisher check of the
// engine file it loads, and the engine's install service (the capture-service stand-in, steered
// through <root>/dwx-results.txt and recording into <root>/dwx.log).
#include "nomsiinstaller/dwx_share_wrapper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Common/dwx_settings.h"
#include "Common/dwx_util.h"
#include "Common/verify_signature_helper.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/trust/trust.h"
#include "platform/trust/trust_fixtures.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace dwx_share_wrapper_test_cases {

namespace {

namespace ws = plat::winsys;
using installer::DwxShareAPIWrapper;

class DwxShare : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("dwxshare" + std::to_string(++n));
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
    session_.set("1");
    ASSERT_TRUE(ws::create_directory(L"C:\\src"));
  }
  void Put(const std::wstring& path) { ASSERT_TRUE(tqn::test::write_file(ws::map_path(path), "module")); }
  bool Exists(const std::wstring& path) { return ws::get_file_attributes(path) != ws::INVALID_FILE_ATTRIBUTES; }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, nullptr};
};

TEST_F(DwxShare, MissingCrashReporterStopsTheCopiesAndUnloadDeletesTheMadeOne) {
  Put(L"C:\\src\\DwxShare.dll");
  Put(L"C:\\src\\DwxInstall.exe");
  DwxShareAPIWrapper w;
  EXPECT_FALSE(w.Init(L"C:\\src", true));
  const std::wstring copy = ws::temp_path() + L"DwxShare.dll";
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
  // The copies are made, but an engine file without the publisher's signature is never loaded.
  EXPECT_FALSE(w.Init(L"C:\\src", true));
  EXPECT_TRUE(Exists(ws::temp_path() + L"qCrashReport.dll"));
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
  EXPECT_FALSE(Exists(ws::temp_path() + L"qCrashReport.dll"));
}

// Engine files: minimal PE images naming the stand-in library, signed with the test
// certificates by osslsigncode.
class DwxEngine : public DwxShare {
 protected:
  void SetUp() override {
    DwxShare::SetUp();
    std::string why;
    fx_ = &plat::trust::fixtures::make(
        plat::text::wide_to_utf8(verify_signature_helper::kAcceptedPublishers[0]), &why);
    ASSERT_FALSE(fx_->dir.empty()) << why;
    ASSERT_TRUE(plat::trust::set_trusted_roots({fx_->root_pem}, false));
    dwx_settings::instance().init(L"installer.exe", L"C:\\Program Files\\installer.exe", L"");
    dwx_util::forget_os_for_test();
    const std::string dir = root_ + "/engines";
    std::filesystem::create_directories(dir);
    unsigned_ = dir + "/unsigned.dll";
    ASSERT_EQ(tqn::test::run_program({TQN_PYTHON, MAKE_MIN_PE, unsigned_, "--payload", "sandbox-module:dwxshare"}), 0);
    signed_ = Sign("pub");
    other_ = Sign("other");
    for (const wchar_t* f : {L"qCrashReport.dll", L"DwxInstall.exe"}) Put(std::wstring(L"C:\\src\\") + f);
  }
  void TearDown() override { dwx_util::forget_os_for_test(); }
  std::string Sign(const std::string& cert) {
    const std::string out = root_ + "/engines/" + cert + ".dll";
    EXPECT_EQ(tqn::test::run_program({OSSLSIGNCODE_PROGRAM, "sign", "-certs", fx_->dir + "/" + cert + ".pem", "-key",
                                      fx_->dir + "/" + cert + ".key", "-in", unsigned_, "-out", out}),
              0);
    return out;
  }
  void Engine(const std::string& file) {
    std::error_code ec;
    std::filesystem::copy_file(file, ws::map_path(L"C:\\src\\DwxShare.dll"),
                               std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  void Results(const std::string& text) { ASSERT_TRUE(tqn::test::write_file(root_ + "/dwx-results.txt", text)); }
  std::string Calls() { return tqn::test::read_file(root_ + "/dwx.log"); }

  const plat::trust::fixtures::files* fx_ = nullptr;
  std::string unsigned_, signed_, other_;
  tqn::test::env_pin programs_{ws::kProgramsEnv, plat::paths::dir_name(FAKE_DWXSHARE).c_str()};
};

TEST_F(DwxEngine, SignedEngineLoadsOnceFromItsTemporaryCopyAndInstalls) {
  Engine(signed_);
  DwxShareAPIWrapper w;
  ASSERT_TRUE(w.Init(L"C:\\src", true));
  EXPECT_TRUE(w.IsLoaded());
  EXPECT_EQ(ws::dll_directory(), ws::temp_path());
  // A second Init keeps what is loaded: no copies are made again.
  ASSERT_TRUE(ws::delete_file(w.m_strTempCrashReport));
  EXPECT_TRUE(w.Init(L"C:\\src", true));
  EXPECT_FALSE(Exists(ws::temp_path() + L"qCrashReport.dll"));
  int32_t code = 9;
  EXPECT_EQ(w.InstallService(&code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Calls(), "get_service\ninstall\n");
  w.Unload();
  EXPECT_FALSE(w.IsLoaded());
  EXPECT_FALSE(Exists(ws::temp_path() + L"DwxShare.dll"));
}

TEST_F(DwxEngine, UnsignedOrForeignEngineIsNeverLoaded) {
  for (const std::string* file : {&unsigned_, &other_}) {
    Engine(*file);
    DwxShareAPIWrapper w;
    EXPECT_FALSE(w.Init(L"C:\\src", false)) << *file;
    EXPECT_FALSE(w.IsLoaded());
    EXPECT_EQ(ws::dll_directory(), L"C:\\src\\");
    int32_t code = 9;
    EXPECT_EQ(w.InstallService(&code), 2);
    EXPECT_EQ(w.RemoveService(), 2);
  }
  EXPECT_EQ(Calls(), "");
}

TEST_F(DwxEngine, QueryCanInstallReadsTheStateWord) {
  Engine(signed_);
  DwxShareAPIWrapper w;
  ASSERT_TRUE(w.Init(L"C:\\src", false));
  struct {
    const char* results;
    int ret;
    int32_t flag;
  } rows[] = {{"state=0x6\n", 0, 1}, {"state=0x2\n", 0, 0}, {"state=0x6\nquery=5\n", 1, 0}, {"get_service=3\n", 1, 0}};
  for (const auto& r : rows) {
    Results(r.results);
    int32_t flag = 9;
    EXPECT_EQ(w.QueryCanInstall(&flag), r.ret) << r.results;
    EXPECT_EQ(flag, r.flag) << r.results;
  }
}

TEST_F(DwxEngine, FailingCallsGiveOneWithTheEngineCode) {
  Engine(signed_);
  DwxShareAPIWrapper w;
  ASSERT_TRUE(w.Init(L"C:\\src", false));
  int32_t code = 0;
  Results("get_service=7\n");
  EXPECT_EQ(w.InstallService(&code), 1);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(w.RemoveService(), 1);
  Results("install=0x80070005\n");
  EXPECT_EQ(w.InstallService(&code), 1);
  EXPECT_EQ(code, static_cast<int32_t>(0x80070005u));
  Results("remove=4\n");
  EXPECT_EQ(w.RemoveService(), 1);
  Results("");
  EXPECT_EQ(w.RemoveService(), 0);
  EXPECT_EQ(Calls(), "get_service\nget_service\nget_service\ninstall\nget_service\nremove\nget_service\nremove\n");
}

}  // namespace
}  // namespace dwx_share_wrapper_test_cases
