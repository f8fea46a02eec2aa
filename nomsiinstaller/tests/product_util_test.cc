// The product utilities on a sandbox machine: URL texts, the launch-parameter store, the install
// location, the run-time, rights and version checks and the room client's launch.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "nomsiinstaller/product_util.h"
#include "platform/os/os.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"

namespace product_util_test_cases {

namespace {

using namespace installer;
namespace ws = plat::winsys;
namespace reg = plat::registry;

constexpr char kBin[] = "C:\\Program Files (x86)\\Larkel\\bin";

std::string Encode(const char* text) {
  std::vector<char> out(std::strlen(text) * 3 + 1);
  EXPECT_TRUE(UrlEncode(text, out.data(), out.size()));
  return out.data();
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}

TEST(ProductUtilText, UrlTable) {
  struct row {
    const char* in;
    const char* encoded;
  } rows[] = {
      {"", ""},
      {"a b", "a%20b"},
      {"a/b", "a%2fb"},
      {"Az09-._", "Az09-._"},
      {"~?&=", "%7e%3f%26%3d"},
      {"\xc3\xa9", "%c3%a9"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(Encode(r.in), r.encoded) << r.in;
    std::unique_ptr<char[]> back(UrlDecode(r.encoded));
    EXPECT_STREQ(back.get(), r.in);
  }
  char small[6];
  EXPECT_FALSE(UrlEncode("ab", small, sizeof small));  // needs 7
  EXPECT_FALSE(UrlEncode(nullptr, small, sizeof small));
  std::unique_ptr<char[]> odd(UrlDecode("%4%zz%41%"));
  EXPECT_STREQ(odd.get(), "%4%zzA%");
  EXPECT_EQ(UrlDecode(nullptr), nullptr);

  std::unique_ptr<wchar_t[]> w(AnsiToWide("caf\xc3\xa9"));
  EXPECT_STREQ(w.get(), L"caf\u00e9");
  std::unique_ptr<char[]> a(WideToAnsi(L"caf\u00e9"));
  EXPECT_STREQ(a.get(), "caf\xc3\xa9");
  EXPECT_EQ(WideToUtf8(L""), nullptr);
  EXPECT_EQ(Utf8ToWide(""), nullptr);
  EXPECT_EQ(AnsiToWide(nullptr), nullptr);
}

TEST(ProductUtilText, LaunchParameterStore) {
  CPluginImpHelper h;
  h.SetLaunchParam("confid", "123", false);
  h.SetLaunchParam("pwd", "a%20b", true);
  h.SetLaunchParam(nullptr, "x", false);
  h.SetLaunchParam("absent", nullptr, false);                        // a new name needs a value
  h.SetLaunchParam("big", std::string(2048, 'v').c_str(), false);    // does not fit
  h.SetLaunchParam(std::string(128, 'n').c_str(), "v", false);       // nor does this name
  h.SetLaunchParam("edge", std::string(2047, 'v').c_str(), false);   // fits exactly
  ASSERT_EQ(h.GetLaunchParamCount(), 3u);
  EXPECT_STREQ(h.GetLaunchParam("pwd"), "a b");
  h.SetLaunchParam("confid", std::string(2048, 'v').c_str(), false);  // an existing entry is emptied
  EXPECT_STREQ(h.GetLaunchParam("confid"), "");
  h.SetLaunchParam("pwd", nullptr, false);
  EXPECT_STREQ(h.GetLaunchParam("pwd"), "");
  const char* name = nullptr;
  ASSERT_TRUE(h.GetLaunchParamAt(2, &name, nullptr));
  EXPECT_STREQ(name, "edge");
  EXPECT_FALSE(h.GetLaunchParamAt(3, &name, nullptr));
  EXPECT_EQ(h.GetLaunchParam("absent"), nullptr);
}

class ProductUtil : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("puroot" + std::to_string(++n));
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
  }
  void Put(const std::string& windows_path, const std::string& content = "x") {
    ASSERT_TRUE(tqn::test::write_file(ws::map_path(plat::text::utf8_to_wide(windows_path)), content));
  }
  // A complete copy of the client whose Larkel.exe is the sandbox program.
  void Client(const std::string& folder) {
    Put(folder + "\\Larkel.exe", tqn::test::read_file(SANDBOX_PROGRAM));
    for (const char* f : {"Parlane.dll", "qVideoApp.dll", "Jvtlib.dll"}) Put(folder + "\\" + f);
  }
  void SetLocation(reg::hive h, uint32_t type, const std::string& text) {
    reg::system_scope system;  // the machine's set-up, whoever the test runs as
    reg::key_t k;
    bool created = false;
    ASSERT_EQ(reg::create_key(h, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Larkel", reg::key_all_access,
                              &k, &created),
              0);
    std::vector<uint8_t> data;
    for (wchar_t c : plat::text::utf8_to_wide(text)) {
      data.push_back(static_cast<uint8_t>(c & 0xFF));
      data.push_back(static_cast<uint8_t>(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    ASSERT_EQ(reg::set_value(k, "InstallLocation", type, data.data(), data.size()), 0);
  }
  void AsAdmin() {
    sid_pin_.set(tqn::sandbox::kAdminSid);
    elevated_pin_.set("1");
  }
  std::vector<std::string> LastLaunch() {
    std::string log = tqn::test::read_file(root_ + "/launch.log");
    std::istringstream in(log);
    std::string last;
    for (std::string l; std::getline(in, l);) last = l;
    return Fields(last);
  }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_pin_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_pin_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin exit_pin_{"SANDBOX_EXIT_CODE", "0"};
  tqn::test::env_pin windows_pin_{"SANDBOX_WINDOWS", nullptr};
};

TEST_F(ProductUtil, InstallLocationTypesAndSizes) {
  CPluginImpHelper h;
  char buf[64];
  EXPECT_FALSE(h.ReadInstallLocation(buf, sizeof buf, false));
  SetLocation(reg::hive::current_user, reg::reg_sz, "C:\\Apps\\Larkel");
  ASSERT_TRUE(h.ReadInstallLocation(buf, sizeof buf, false));
  EXPECT_STREQ(buf, "C:\\Apps\\Larkel");
  EXPECT_TRUE(h.ReadInstallLocation(buf, 15, false));   // the text and its terminator
  EXPECT_FALSE(h.ReadInstallLocation(buf, 14, false));
  EXPECT_FALSE(h.ReadInstallLocation(buf, sizeof buf, true));  // nothing under HKLM
  SetLocation(reg::hive::local_machine, reg::reg_expand_sz, "C:\\Machine");
  ASSERT_TRUE(h.ReadInstallLocation(buf, sizeof buf, true));
  EXPECT_STREQ(buf, "C:\\Machine");
  SetLocation(reg::hive::current_user, reg::reg_binary, "C:\\Apps\\Larkel");
  EXPECT_FALSE(h.ReadInstallLocation(buf, sizeof buf, false));
}

TEST_F(ProductUtil, AStaleRegistryLocationFallsBackToTheSearch) {
  CPluginImpHelper h;
  char buf[1024];
  InstallPathRequest r;
  r.buffer = buf;
  r.size = sizeof buf;
  EXPECT_FALSE(h.GetInstallPath(kProductRoom, r));
  Client("C:\\Apps\\Larkel");
  SetLocation(reg::hive::current_user, reg::reg_sz, "C:\\Apps\\Larkel");
  ASSERT_TRUE(h.GetInstallPath(kProductRoom, r));
  EXPECT_STREQ(buf, "C:\\Apps\\Larkel");
  EXPECT_NE(tqn::test::read_file(root_ + "/debug-output.txt")
                .find("[CPluginImpHelper::GetInstallPath] Get Install Path:C:\\Apps\\Larkel"),
            std::string::npos);
  SetLocation(reg::hive::current_user, reg::reg_sz, "C:\\Old\\Larkel");  // no files there
  Client(kBin);
  ASSERT_TRUE(h.GetInstallPath(kProductRoom, r));
  EXPECT_STREQ(buf, kBin);
  r.skip_registry = true;
  ASSERT_TRUE(h.GetInstallPath(kProductRoom, r));
  EXPECT_STREQ(buf, kBin);
}

TEST_F(ProductUtil, RunTimeChecks) {
  reg::system_scope system;  // the machine's set-up
  EXPECT_FALSE(IsVC2008RuntimeRegistered());
  EXPECT_FALSE(IsVC2008RuntimeInSxS());
  for (const char* code : {"{9BE518E6-ECC6-35A9-88E4-87755C07200F}", "{FF66E9F6-83E7-3A3E-AF14-8DE9A809A6A4}"}) {
    std::string path = std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + code;
    reg::key_t k;
    bool created = false;
    ASSERT_EQ(reg::create_key(reg::hive::local_machine, path, reg::key_all_access, &k, &created), 0);
    EXPECT_TRUE(IsVC2008RuntimeRegistered()) << code;
    ASSERT_EQ(reg::delete_key(reg::hive::local_machine, path, reg::key_all_access), 0);
  }
  // Another key of the same folder is not one of the four.
  reg::key_t k;
  bool created = false;
  ASSERT_EQ(reg::create_key(reg::hive::local_machine,
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{00000000-0000-0000-0000-000000000000}",
                            reg::key_all_access, &k, &created),
            0);
  EXPECT_FALSE(IsVC2008RuntimeRegistered());
  Put("C:\\Windows\\winsxs\\x86_microsoft.vc80.crt_1fc8b3b9a1e18e3b_8.0\\x.dll");
  EXPECT_FALSE(IsVC2008RuntimeInSxS());
  Put("C:\\Windows\\WinSxS\\x86_Microsoft.VC90.CRT_1fc8b3b9a1e18e3b_9.0.30729.6161_none\\msvcr90.dll");
  EXPECT_TRUE(IsVC2008RuntimeInSxS());
}

TEST_F(ProductUtil, VersionsRightsAndFolders) {
  struct row {
    uint32_t major, minor;
    bool pre_vista, seven;
  } rows[] = {{5, 1, true, false}, {6, 0, false, false}, {6, 1, false, true}, {10, 0, false, true}};
  for (const row& r : rows) {
    plat::os::identity_t id;
    id.version = {r.major, r.minor, 1000};
    id.reported = id.version;
    plat::os::scoped_identity pin(id);
    EXPECT_EQ(IsPreVista(false), r.pre_vista) << r.major << "." << r.minor;
    EXPECT_EQ(IsWindows7OrLater(), r.seven) << r.major << "." << r.minor;
    EXPECT_EQ(IsWindowsVersionAtLeast(6, 1, 0), r.seven);
    uint32_t platform = 0, major = 0, minor = 0;
    ASSERT_TRUE(GetOSVersion(&platform, &major, &minor));
    EXPECT_EQ(platform, 2u);
    EXPECT_EQ(major, r.major);
  }
  {
    plat::os::identity_t id;
    id.version = {6, 1, 7601};
    id.service_pack_major = 1;
    plat::os::scoped_identity pin(id);
    EXPECT_TRUE(IsWindowsVersionOrGreater(6, 1, 1));
    EXPECT_FALSE(IsWindowsVersionOrGreater(6, 1, 2));
    EXPECT_FALSE(IsWindowsVersionOrGreater(6, 2, 0));
  }

  EXPECT_FALSE(IsUserAdmin());  // the console user, a standard user
  sid_pin_.set(tqn::sandbox::kAdminSid);
  EXPECT_FALSE(IsUserAdmin());  // an administrator, not elevated
  elevated_pin_.set("1");
  EXPECT_TRUE(IsUserAdmin());
  sid_pin_.set(nullptr);
  elevated_pin_.set(nullptr);

  ws::set_last_error(ws::ERROR_DISK_FULL);
  EXPECT_TRUE(IsDiskFull());
  ws::set_last_error(ws::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(IsDiskFull());

  std::wstring f;
  ASSERT_TRUE(GetDesktopFolder(&f, true));
  EXPECT_EQ(f, L"C:\\Users\\Public\\Desktop");
  ASSERT_TRUE(GetDesktopFolder(&f, false));
  EXPECT_EQ(f, L"C:\\Users\\alice\\Desktop");
  ASSERT_TRUE(GetProgramsFolder(&f, false));
  EXPECT_NE(ws::map_path(f), "");
  EXPECT_FALSE(GetProgramsFolder(nullptr, true));
}

TEST_F(ProductUtil, AStandardUserOpensTheClient) {
  Client(kBin);
  CPluginImpHelper h;
  h.SetLaunchParam("confid", "123", false);
  h.SetLaunchParam("pwd", "s e/cret", false);
  h.SetLaunchParam("uname", "Jo Doe/x", false);
  ASSERT_EQ(h.LaunchPTApp(kProductRoom, "", false, true), 0);
  std::vector<std::string> f = LastLaunch();
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f[0], "ShellExecuteExW open");
  EXPECT_EQ(f[1], std::string(kBin) + "\\Larkel.exe");
  EXPECT_EQ(f[2], "\"" + std::string(kBin) + "\\Larkel.exe\"  --url=dovena://win.launch?confid=123&pwd=<redacted>&uname=Jo Doe/x&");
  EXPECT_EQ(f[3], tqn::sandbox::kAliceSid);
  std::string debug = tqn::test::read_file(root_ + "/debug-output.txt");
  EXPECT_NE(debug.find("[CPluginImpHelper::LaunchPTApp] To call API ShellExecuteA, program:" + std::string(kBin) +
                       "\\Larkel.execmd line:" + std::string(kBin) +
                       "\\Larkel.exe  --url=dovena://win.launch?confid=123&pwd=<redacted>&uname=Jo Doe/x&"),
            std::string::npos)
      << debug;
  EXPECT_EQ(debug.find("cret"), std::string::npos);
  // The client itself gets the encoded secret.
  EXPECT_TRUE(tqn::test::wait_until([&] {
    return tqn::test::read_file(root_ + "/programs.log").find("pwd=s%20e%2fcret&") != std::string::npos;
  }));

  // No parameters and no command line: the program alone.
  CPluginImpHelper bare;
  ASSERT_EQ(bare.LaunchPTApp(kProductRoom, nullptr, false, true), 0);
  EXPECT_EQ(LastLaunch()[2], "\"" + std::string(kBin) + "\\Larkel.exe\"");
  // Without a client: 1 and the debugger line.
  ASSERT_EQ(ws::sh_file_operation_delete(L"C:\\Program Files (x86)\\Larkel", 0, nullptr), 0);
  EXPECT_EQ(bare.LaunchPTApp(kProductRoom, nullptr, false, true), 1);
  EXPECT_NE(tqn::test::read_file(root_ + "/debug-output.txt")
                .find("[CPluginImpHelper::LaunchPTApp] Error, failed to get install paht"),
            std::string::npos);
}

TEST_F(ProductUtil, AnElevatedInstallerStartsTheClientAsTheDesktopUser) {
  Client(kBin);
  // The desktop shell: a sandbox program of the console user owning the task bar window.
  Put("C:\\Windows\\explorer.exe", tqn::test::read_file(SANDBOX_PROGRAM));
  ws::token_handle alice = 0;
  ASSERT_TRUE(ws::token_for_user(plat::text::utf8_to_wide(tqn::sandbox::kAliceSid), false, &alice));
  exit_pin_.set(nullptr);
  windows_pin_.set("h:Shell_TrayWnd");
  ws::launched_process shell;
  ASSERT_TRUE(ws::create_process_with_token(alice, L"C:\\Windows\\explorer.exe", L"explorer.exe", &shell));
  ws::close_handle(alice);
  ASSERT_TRUE(tqn::test::wait_until([&] {
    return tqn::test::read_file(root_ + "/programs.log").find("ready\t" + std::to_string(shell.pid)) !=
           std::string::npos;
  }));
  windows_pin_.set(nullptr);
  exit_pin_.set("0");

  AsAdmin();
  ASSERT_TRUE(IsUserAdmin());
  CPluginImpHelper h;
  h.SetLaunchParam("confid", "77", false);
  h.SetLaunchParam("tk", "T0k", false);
  ASSERT_EQ(h.LaunchPTApp(kProductRoom, "", false, true), 0);
  std::vector<std::string> f = LastLaunch();
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f[0], "CreateProcessWithTokenW");
  EXPECT_EQ(f[1], std::string(kBin) + "\\Larkel.exe");
  EXPECT_EQ(f[2], std::string(kBin) + "\\Larkel.exe  --url=dovena://win.launch?confid=77&tk=<redacted>&");
  EXPECT_EQ(f[3], tqn::sandbox::kAliceSid);
  EXPECT_EQ(f[4], "0");

  // A caller's command line replaces the URL.
  ASSERT_EQ(h.LaunchPTApp(kProductRoom, "--autostart", false, true), 0);
  EXPECT_EQ(LastLaunch()[2], std::string(kBin) + "\\Larkel.exe --autostart");

  ASSERT_TRUE(ws::terminate_process(shell.pid, 0));
  ASSERT_EQ(shell.handle->wait(plat::sync::kInfinite), plat::sync::wait_object_0);
  // No desktop shell: an elevated launch fails.
  EXPECT_TRUE(tqn::test::wait_until([] { return GetShellUserToken() == 0; }));
  EXPECT_EQ(h.LaunchPTApp(kProductRoom, "", false, true), 1);
}

}  // namespace

namespace {

// lnkinfo's answer about a shortcut file.
std::string LnkInfo(const std::string& path) { return tqn::test::sh_out("lnkinfo " + std::string("'") + path + "' 2>&1"); }

TEST_F(ProductUtil, ShortcutsReadBackWithLnkinfo) {
  const wchar_t* target = L"C:\\Program Files (x86)\\Larkel\\bin\\Larkel.exe";
  ASSERT_EQ(CreateShortCut(target, L"--autostart --x=1", L"C:\\Users\\Public\\Desktop\\Larkel.lnk", L"Orva rooms", 7,
                           L"C:\\Program Files (x86)\\Larkel\\bin", L"C:\\Program Files (x86)\\Larkel\\bin\\Larkel.exe",
                           2, true),
            ws::S_OK);
  std::string info = LnkInfo(ws::map_path(L"C:\\Users\\Public\\Desktop\\Larkel.lnk"));
  for (const char* want : {"Local path\t\t\t: C:\\Program Files (x86)\\Larkel\\bin\\Larkel.exe",
                           "Command line arguments\t\t: --autostart --x=1", "Description\t\t\t: Orva rooms",
                           "Working directory\t\t: C:\\Program Files (x86)\\Larkel\\bin",
                           "Icon location\t\t\t: C:\\Program Files (x86)\\Larkel\\bin\\Larkel.exe",
                           "Icon index\t\t\t: 2"}) {
    EXPECT_NE(info.find(want), std::string::npos) << want << "\n" << info;
  }
  std::string bytes = tqn::test::read_file(ws::map_path(L"C:\\Users\\Public\\Desktop\\Larkel.lnk"));
  // The show command sits at offset 60 of the header (this lnkinfo does not print it).
  auto show = [](const std::string& b) { return b.size() > 63 ? static_cast<uint8_t>(b[60]) : -1; };
  EXPECT_EQ(show(bytes), 7);
  std::string id;
  for (char16_t c : std::u16string(u"Dovena.Larkel")) {
    id.push_back(static_cast<char>(c));
    id.push_back(0);
  }
  EXPECT_NE(bytes.find(id), std::string::npos);  // the application identity on 10.0

  // Without the identity, before Windows 7, with an empty icon file and show command 0.
  plat::os::identity_t vista;
  vista.version = {6, 0, 6002};
  {
    plat::os::scoped_identity pin(vista);
    ASSERT_EQ(CreateShortCut(target, L"", L"C:\\Users\\Public\\Desktop\\Old.lnk", L"", 0, L"", L"", 5, true), ws::S_OK);
  }
  std::string old = tqn::test::read_file(ws::map_path(L"C:\\Users\\Public\\Desktop\\Old.lnk"));
  EXPECT_EQ(old.find(id), std::string::npos);
  info = LnkInfo(ws::map_path(L"C:\\Users\\Public\\Desktop\\Old.lnk"));
  EXPECT_EQ(info.find("Icon location"), std::string::npos) << info;
  EXPECT_EQ(show(old), 1);  // 0 keeps the default
  EXPECT_NE(info.find("Local path\t\t\t: C:\\Program Files (x86)\\Larkel\\bin\\Larkel.exe"), std::string::npos)
      << info;
  ASSERT_EQ(CreateShortCut(target, L"", L"C:\\Users\\Public\\Desktop\\NoId.lnk", L"", 1, L"", L"", 0, false), ws::S_OK);
  EXPECT_EQ(tqn::test::read_file(ws::map_path(L"C:\\Users\\Public\\Desktop\\NoId.lnk")).find(id), std::string::npos);

  struct row {
    const wchar_t *target, *args, *link, *desc;
    int show;
    const wchar_t *dir, *icon;
    int index;
  } bad[] = {
      {nullptr, L"", L"C:\\l.lnk", L"", 1, L"", L"", 0}, {L"", L"", L"C:\\l.lnk", L"", 1, L"", L"", 0},
      {target, L"", nullptr, L"", 1, L"", L"", 0},       {target, L"", L"", L"", 1, L"", L"", 0},
      {target, nullptr, L"C:\\l.lnk", L"", 1, L"", L"", 0}, {target, L"", L"C:\\l.lnk", nullptr, 1, L"", L"", 0},
      {target, L"", L"C:\\l.lnk", L"", 1, nullptr, L"", 0}, {target, L"", L"C:\\l.lnk", L"", 1, L"", nullptr, 0},
      {target, L"", L"C:\\l.lnk", L"", -1, L"", L"", 0},  {target, L"", L"C:\\l.lnk", L"", 1, L"", L"", -1},
  };
  for (const row& r : bad) {
    EXPECT_EQ(CreateShortCut(r.target, r.args, r.link, r.desc, r.show, r.dir, r.icon, r.index, false), ws::E_INVALIDARG);
  }
  EXPECT_EQ(ws::get_file_attributes(L"C:\\l.lnk"), ws::INVALID_FILE_ATTRIBUTES);
  // COM as the thread had it: another mode stays and is not undone.
  EXPECT_EQ(ws::co_initialize_ex(ws::COINIT_MULTITHREADED), ws::S_OK);
  ASSERT_EQ(CreateShortCut(target, L"", L"C:\\Users\\Public\\Desktop\\Mt.lnk", L"", 1, L"", L"", 0, false), ws::S_OK);
  EXPECT_EQ(ws::co_initialize_ex(ws::COINIT_MULTITHREADED), ws::S_FALSE);
  ws::co_uninitialize();
  ws::co_uninitialize();
}

}  // namespace
}  // namespace product_util_test_cases
