// The install state machine with the manager inside the test process: a sandbox machine, packages
// built here from the product's file set, the engine window a recording window that hands the
// engine messages to the manager as the real one does, and time rules on the fake clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "nomsiinstaller/GDRP_UI/gdpr_confirm_window.h"
#include "nomsiinstaller/GDRP_UI/installer_window.h"
#include "nomsiinstaller/elevation_secrets.h"
#include "nomsiinstaller/error_record.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/installer_manager.h"
#include "nomsiinstaller/installer_manager_install.h"
#include "nomsiinstaller/language.h"
#include "nomsiinstaller/product_util.h"
#include "nomsiinstaller/res/resources.h"
#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/trust/trust_fixtures.h"
#include "Common/verify_signature_helper.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/mountns.h"
#include "tools/testing/peer.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"

namespace installer_manager_install_test_cases {

namespace {

namespace win = plat::win;
namespace ws = plat::winsys;
namespace reg = plat::registry;
using installer::CInstallerManager;

std::wstring W(const std::string& s) { return plat::text::utf8_to_wide(s); }
std::string N(const std::wstring& s) { return plat::text::wide_to_utf8(s); }
std::string Q(const std::string& s) { return "'" + s + "'"; }

constexpr const wchar_t* kDownloads = L"C:\\Users\\Public\\Downloads\\";
constexpr const wchar_t* kProgramBin = L"C:\\Program Files (x86)\\Larkel\\bin\\";

// The product's file set and a manifest that installs it.
const char* const kProductFiles[] = {"Larkel.exe", "Parlane.dll", "qVideoApp.dll", "Jvtlib.dll", "qrskylent.exe",
                                     "qaapi.exe"};
const char kInstallManifest[] = R"(<package><install>
  <fileop>
    <file op="addDir" dest="$bin$"/>
    <file name="Larkel.exe" op="add" src="$src$" dest="$bin$"/>
    <file name="Parlane.dll" op="add" src="$src$" dest="$bin$"/>
    <file name="qVideoApp.dll" op="add" src="$src$" dest="$bin$"/>
    <file name="Jvtlib.dll" op="add" src="$src$" dest="$bin$"/>
    <file name="qrskylent.exe" op="add" src="$src$" dest="$bin$"/>
    <file name="qaapi.exe" op="add" src="$src$" dest="$bin$"/>
    <file name="noise.bin" op="add" src="$src$" dest="$bin$"/>
    <file op="addDir" dest="$shell$"/>
    <file name="Larkel.exe" op="add" src="$src$" dest="$shell$" destname="qrshell.exe"/>
    <file op="addDir" dest="$uninstall$"/>
    <file name="Larkel.exe" op="add" src="$src$" dest="$uninstall$" destname="Uninstall.exe"/>
  </fileop>
</install></package>)";

struct InstallSeen {
  win::hwnd window;
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
  std::wstring text;
  std::vector<uint8_t> bytes;
};
std::vector<InstallSeen> g_install_seen;
// Engine messages the recording engine window hands to the manager, as the real window does.
bool IsEngineMessage(uint32_t m) {
  return m == installer::WM_ADD_FW_COMPLETE || m == installer::WM_INSTALL_SERVICE_COMPLETE ||
         m == installer::WM_INSTALL_ROOM_CHILD_COMPLETE || m == installer::WM_INSTALLER_UNINSTALL_COMPLETE ||
         m == installer::WM_INSTALLER_INSTALL_COMPLETE || m == installer::WM_INSTALLER_STEP_PROGRESS;
}
// A message that runs one tick from inside a nested loop (the consent window's).
constexpr uint32_t kTickMessage = win::WM_USER + 700;
struct TickSeen {
  bool busy;
  int state;
};
std::vector<TickSeen> g_ticks;

intptr_t InstallRecorder(win::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == installer::WM_INSTALLER_SET_STATUS) {
    g_install_seen.push_back({w, message, 0, lparam, reinterpret_cast<const wchar_t*>(wparam), {}});
    return 0;
  }
  if (message == win::WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const win::copy_data_struct*>(lparam);
    const auto* b = static_cast<const uint8_t*>(cds->bytes);
    g_install_seen.push_back({w, message, cds->data, static_cast<intptr_t>(cds->size), L"", std::vector<uint8_t>(b, b + cds->size)});
    return 1;
  }
  if (message == kTickMessage) {
    CInstallerManager* m = CInstallerManager::Instance();
    const int before = m->m_nState;
    m->ProcessCommand();
    g_ticks.push_back({installer::IsInstallMachineBusyForTesting(), m->m_nState == before ? m->m_nState : -1});
    return 0;
  }
  if (message >= win::WM_USER) {
    g_install_seen.push_back({w, message, wparam, lparam, L"", {}});
    if (IsEngineMessage(message) && CInstallerManager::Instance() &&
        w == static_cast<win::hwnd>(CInstallerManager::Instance()->m_hWnd)) {
      CInstallerManager::Instance()->NotifyDataHandler(message, wparam, lparam);
    }
    return 0;
  }
  return win::def_window_proc(w, message, wparam, lparam);
}

class InstallMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("install" + std::to_string(++n));
    tqn::sandbox::machine_builder b;
    Customise(&b);
    ASSERT_TRUE(b.build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
    session_.set("1");
    ASSERT_TRUE(installer::OpenInstallerLog(false));
    installer::RegisterResources(nullptr);
    installer::ResetInstallMachineForTesting();
    installer::SetConsentWindowHookForTesting(nullptr);
    installer::g_bQuit = false;
    installer::g_nExitCode = 0;
    g_install_seen.clear();
    g_ticks.clear();
    engine_ = Window(installer::kEngineClassAdmin, installer::LoadResString(101).c_str());
    ASSERT_NE(engine_, 0u);
  }
  void TearDown() override {
    manager_.reset();
    for (win::hwnd w : {engine_, caller_, parent_}) {
      if (w) win::destroy_window(w);
    }
    Pump();
    for (const std::wstring& c : classes_) win::unregister_class(c, nullptr);
    installer::SetConsentWindowHookForTesting(nullptr);
    installer::ResetInstallMachineForTesting();
    installer::PondraCleanup();
    installer::CloseInstallerLog();
  }
  virtual void Customise(tqn::sandbox::machine_builder*) {}
  win::hwnd Window(const wchar_t* cls, const wchar_t* title) {
    // Another suite of this program may have registered the class with its own procedure.
    win::unregister_class(cls, nullptr);
    classes_.push_back(cls);
    win::wnd_class wc;
    wc.proc = InstallRecorder;
    wc.class_name = cls;
    win::register_class(wc);
    return win::create_window_ex(0, cls, title, win::WS_POPUP, 0, 0, 0, 0, 0, nullptr, nullptr);
  }
  static void Pump() {
    win::msg m;
    while (win::peek_message(&m, 0, 0, 0, win::PM_REMOVE)) win::dispatch_message(&m);
  }
  // The package beside the installer, from the product's file set (plus `noise` random bytes).
  std::string BuildPackage(size_t noise = 16, const std::wstring& name = L"RadUdad.cab") {
    const std::string dir = root_ + "/pkgsrc";
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(tqn::test::write_file(dir + "/Install.xml", kInstallManifest));
    for (const char* f : kProductFiles) EXPECT_TRUE(tqn::test::write_file(dir + "/" + f, std::string("file ") + f));
    std::string bytes(noise, '\0');
    uint32_t x = 2463534242u;
    for (char& c : bytes) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x);
    }
    EXPECT_TRUE(tqn::test::write_file(dir + "/noise.bin", bytes));
    const std::string out = ws::map_path(kDownloads + name);
    std::filesystem::remove(out);
    EXPECT_EQ(tqn::test::sh("cd " + Q(dir) + " && 7zz a -t7z -bd " + Q(out) + " . >/dev/null"), 0);
    std::string digest;
    EXPECT_TRUE(installer::FileSha256(kDownloads + name, &digest));
    return digest;
  }
  CInstallerManager& Make(const std::wstring& line, const std::string& digest) {
    manager_.reset();
    manager_ = std::make_unique<CInstallerManager>(line.c_str());
    manager_->SetInstallerWindow(engine_);
    manager_->m_secrets.package_sha256 = digest;
    manager_->m_launchRoomClient = [this] { ++client_starts_; };
    return *manager_;
  }
  // Ticks until the state is `last` (or the run quit); the states it went through, each once.
  std::vector<int> Drive(int last) {
    std::vector<int> trace;
    CInstallerManager& m = *manager_;
    auto note = [&] {
      if (trace.empty() || trace.back() != m.m_nState) trace.push_back(m.m_nState);
    };
    EXPECT_TRUE(tqn::test::wait_until([&] {
      m.ProcessCommand();
      note();
      Pump();  // the engine messages of the threads and of this step
      note();
      return m.m_nState == last || installer::g_bQuit;
    }, 120)) << ::testing::PrintToString(trace);
    return trace;
  }
  std::vector<InstallSeen> Of(uint32_t message) {
    std::vector<InstallSeen> out;
    for (const InstallSeen& s : g_install_seen) {
      if (s.message == message) out.push_back(s);
    }
    return out;
  }
  // The log as written: the per-user cleanup of state 30 removes the profile's "Larkel" folder
  // with the file, so it is read through the stream the log still writes to.
  std::string Log() {
    std::fflush(stderr);
    return tqn::test::read_file("/proc/self/fd/2");
  }
  bool Logged(const std::string& s) { return Log().find(s) != std::string::npos; }
  std::string Launches() { return tqn::test::read_file(root_ + "/launch.log"); }
  bool Exists(const std::wstring& p) { return ws::get_file_attributes(p) != ws::INVALID_FILE_ATTRIBUTES; }
  // Every entry below a folder of the machine, relative to it; folders end in "/".
  std::vector<std::string> Listing(const std::wstring& windows_folder) {
    std::vector<std::string> out;
    const std::filesystem::path top = ws::map_path(windows_folder);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(top, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::string rel = std::filesystem::relative(it->path(), top).string();
      if (it->is_directory()) rel += "/";
      out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string Export(const char* path) {
    std::string text;
    reg::export_reg(reg::hive::local_machine, path, reg::key_read, &text);
    return text;
  }

  std::string root_;
  win::hwnd engine_ = 0, caller_ = 0, parent_ = 0;
  std::unique_ptr<CInstallerManager> manager_;
  std::vector<std::wstring> classes_;
  int client_starts_ = 0;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, nullptr};
  tqn::test::env_pin programs_{ws::kProgramsEnv, plat::paths::dir_name(SANDBOX_PROGRAM).c_str()};
};

constexpr const wchar_t* kSilentAdmin = L"installer.exe /install_as_admin /accept_gdpr /silent /no_autorun";

// The whole elevated install: the states in their order, the private folder the package is
// unpacked in (no standard user may write there), the rules added here, the finish.
TEST_F(InstallMachine, ElevatedInstallWalksTheStatesFromAPrivateCopy) {
  const std::string digest = BuildPackage();
  CInstallerManager& m = Make(kSilentAdmin, digest);
  std::vector<int> trace = Drive(40);
  EXPECT_EQ(trace, (std::vector<int>{5, 30, 40}));

  // The package was copied into a private folder below C:\Windows\Temp and unpacked there.
  const std::wstring folder = m.m_pInstaller->PrivateFolder();
  ASSERT_EQ(folder.rfind(L"C:\\Windows\\Temp\\orva_", 0), 0u) << N(folder);
  EXPECT_EQ(m.m_pInstaller->SourcePath(), folder + L"\\install_src");
  EXPECT_TRUE(Exists(folder + L"\\RadUdad.cab"));
  EXPECT_TRUE(Exists(folder + L"\\install_src\\Larkel.exe"));
  struct stat st;
  ASSERT_EQ(::stat(ws::map_path(folder).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(m.m_options.GetBinHome(), kProgramBin);
  // A standard user's process gets 5 for any write inside it.
  {
    ws::token_handle alice = 0;
    ASSERT_TRUE(ws::token_for_user(W(tqn::sandbox::kAliceSid), false, &alice));
    tqn::test::env_pin write{"SANDBOX_WRITE", N(folder + L"\\install_src\\Larkel.exe").c_str()};
    tqn::test::env_pin code{"SANDBOX_EXIT_CODE", "0"};
    ws::launched_process p;
    ASSERT_TRUE(tqn::test::write_file(ws::map_path(L"C:\\Users\\Public\\writer.exe"), tqn::test::read_file(SANDBOX_PROGRAM)));
    ASSERT_TRUE(ws::create_process_as_user(alice, L"C:\\Users\\Public\\writer.exe", L"writer.exe", &p));
    ASSERT_EQ(p.handle->wait(plat::sync::kInfinite), plat::sync::wait_object_0);
    ws::close_handle(alice);
    EXPECT_NE(tqn::test::read_file(root_ + "/programs.log").find("write\t" + std::to_string(p.pid) + "\t0\t5"),
              std::string::npos)
        << tqn::test::read_file(root_ + "/programs.log");
    EXPECT_EQ(tqn::test::read_file(ws::map_path(folder + L"\\install_src\\Larkel.exe")), "file Larkel.exe");
  }

  trace = Drive(installer::kStateFinished);
  EXPECT_EQ(trace, (std::vector<int>{50, 56, 57, 58, 2000}));
  EXPECT_TRUE(installer::g_bQuit);
  EXPECT_EQ(installer::g_nExitCode, 0);
  EXPECT_EQ(client_starts_, 0);  // /no_autorun
  // The files are in place, read from the private copy, whose folder is gone.
  EXPECT_EQ(tqn::test::read_file(ws::map_path(std::wstring(kProgramBin) + L"qaapi.exe")), "file qaapi.exe");
  EXPECT_TRUE(Exists(L"C:\\Program Files (x86)\\Larkel\\shell\\qrshell.exe"));
  EXPECT_FALSE(Exists(folder));
  EXPECT_TRUE(Listing(L"C:\\Windows\\Temp").empty());
  EXPECT_TRUE(ws::private_folders().empty());
  // The rules were added here: no elevated firewall instance started.
  EXPECT_EQ(ws::firewall_rules().size(), 3u);
  EXPECT_EQ(Launches().find("/addfwexception"), std::string::npos);
  EXPECT_TRUE(Logged("didn't launch installer as administrator, required:1"));
  // The Uninstall entry is shown (no related Windows Installer product).
  const std::string entry = Export("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Larkel");
  EXPECT_NE(entry.find("\"SystemComponent\"=dword:00000000"), std::string::npos) << entry;
  EXPECT_TRUE(Logged("[CInstallerManager::ProcessInstallCommand] package copied to:C:\\Windows\\Temp\\orva_"));
  EXPECT_TRUE(Logged("(digest checked)"));
  // Progress reached the end.
  ASSERT_FALSE(Of(installer::WM_INSTALLER_SET_PROGRESS).empty());
  EXPECT_EQ(Of(installer::WM_INSTALLER_SET_PROGRESS).back().lparam, 100);
}

// A related Windows Installer product (installed, or for another user) hides the Uninstall entry;
// one that is gone does not.
class InstallMachineMsi : public InstallMachine {
  void Customise(tqn::sandbox::machine_builder* b) override {
    b->msi_product("{11111111-2222-3333-4444-555555555555}", "{F209929A-557A-4F8E-B453-6B668E1B9799}");
  }
};
TEST_F(InstallMachineMsi, RelatedProductHidesTheUninstallEntry) {
  const std::string digest = BuildPackage();
  Make(kSilentAdmin, digest);
  Drive(installer::kStateFinished);
  const std::string entry = Export("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Larkel");
  EXPECT_NE(entry.find("\"SystemComponent\"=dword:00000001"), std::string::npos) << entry;
}

// A package whose copy does not match the parent's digest, or that cannot be copied, is refused:
// 10109, nothing changed, the error page (or the caller's one record in silent conference mode).
TEST_F(InstallMachine, PackageRefusedChangesNothing) {
  const std::string digest = BuildPackage();
  const std::string hklm_before = Export("SOFTWARE");
  struct Case {
    const char* name;
    std::string digest;
    bool remove_package;
    bool silent_conference;
  } cases[] = {{"mismatch", std::string(64, 'a'), false, false},
               {"unreadable digest", installer::kUnreadableDigest, false, false},
               {"missing package", digest, true, false},
               {"mismatch, silent conference", std::string(64, '0'), false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_install_seen.clear();
    installer::g_bQuit = false;
    installer::ResetInstallMachineForTesting();
    if (c.remove_package) std::filesystem::remove(ws::map_path(std::wstring(kDownloads) + L"RadUdad.cab"));
    if (c.silent_conference && !caller_) caller_ = Window(L"install test caller", L"caller");
    std::wstring line = kSilentAdmin;
    if (c.silent_conference) line += L" --conf.mode=silent --ipc_wnd=" + std::to_wstring(caller_);
    CInstallerManager& m = Make(line, c.digest);
    m.ProcessCommand();
    EXPECT_EQ(m.m_nState, installer::kStateError);
    EXPECT_EQ(m.m_nLastError, 10109);
    m.ProcessCommand();
    if (c.silent_conference) {
      auto records = Of(win::WM_COPYDATA);
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].wparam, installer::kCopyDataError);
      EXPECT_EQ(records[0].bytes, (std::vector<uint8_t>{0x7d, 0x27, 0, 0}));  // 10109
      EXPECT_TRUE(installer::g_bQuit);
      EXPECT_TRUE(Of(installer::WM_INSTALLER_SHOW_ACTIONS).empty());
    } else {
      EXPECT_EQ(m.m_nState, installer::kStateErrorShown);
      auto status = Of(installer::WM_INSTALLER_SET_STATUS);
      ASSERT_EQ(status.size(), 1u);
      EXPECT_NE(status[0].text.find(L"10109"), std::wstring::npos) << N(status[0].text);
      ASSERT_EQ(Of(installer::WM_INSTALLER_SHOW_ACTIONS).size(), 1u);
      EXPECT_EQ(Of(installer::WM_INSTALLER_SHOW_ACTIONS)[0].wparam, 3u);
    }
    if (c.remove_package) BuildPackage();
  }
  EXPECT_TRUE(Logged("[ ERROR ]"));
  EXPECT_TRUE(Logged("[CInstallerManager::ProcessInstallCommand] package refused:C:\\Users\\Public\\Downloads\\RadUdad.cab"));
  // Nothing changed: no product folder, no rules, the same registry, no private folder left.
  EXPECT_FALSE(Exists(L"C:\\Program Files (x86)\\Larkel"));
  EXPECT_TRUE(ws::firewall_rules().empty());
  EXPECT_EQ(Export("SOFTWARE"), hklm_before);
  EXPECT_TRUE(Listing(L"C:\\Windows\\Temp").empty());
  EXPECT_TRUE(ws::private_folders().empty());
}

// Without "/accept_gdpr" the consent window runs modally; ticks that arrive in its loop take no
// step (busy flag). Cancel: install source gone, the parent told 2, exit code 2.
TEST_F(InstallMachine, ConsentCancelEndsTheRunAndTellsTheParent) {
  const std::string digest = BuildPackage();
  parent_ = Window(installer::kEngineClassNonAdmin, L"parent");
  int shown = 0;
  std::wstring folder_during;
  installer::SetConsentWindowHookForTesting([&](installer::CGDPRConfirmWindow& w) {
    ++shown;
    folder_during = CInstallerManager::Instance()->m_pInstaller->PrivateFolder();
    // Two timer ticks and then Escape, all in the window's modal loop.
    win::post_message(engine_, kTickMessage, 0, 0);
    win::post_message(engine_, kTickMessage, 0, 0);
    w.PostMessage(win::WM_KEYDOWN, DuiLib::VK_ESCAPE, 0);
  });
  CInstallerManager& m = Make(L"installer.exe /install_as_admin", digest);
  m.ProcessCommand();
  EXPECT_EQ(shown, 1);
  ASSERT_EQ(g_ticks.size(), 2u);
  for (const TickSeen& t : g_ticks) {
    EXPECT_TRUE(t.busy);
    EXPECT_EQ(t.state, 0);  // no step was taken
  }
  // The private copy was made before the window showed, and is gone with the install source.
  EXPECT_EQ(folder_during.rfind(L"C:\\Windows\\Temp\\orva_", 0), 0u);
  EXPECT_FALSE(Exists(folder_during));
  EXPECT_EQ(m.m_nState, installer::kStateFinished);
  EXPECT_TRUE(installer::g_bQuit);
  EXPECT_EQ(installer::g_nExitCode, 2);
  Pump();
  std::vector<InstallSeen> child;
  for (const InstallSeen& s : g_install_seen) {
    if (s.window == parent_ && s.message == installer::WM_INSTALL_ROOM_CHILD_COMPLETE) child.push_back(s);
  }
  ASSERT_EQ(child.size(), 1u);
  EXPECT_EQ(child[0].wparam, 2u);
  EXPECT_TRUE(Logged("[CInstallerManager::Init cancel from GDPR ui] user cancel to confirm GDPR."));
  EXPECT_TRUE(Logged("[CInstallerManager::cancel from GDPR ui] send msg DEF_UNINSTALL_QR_NONADMIN_CLASSNAME to:" +
                     std::to_string(parent_)));
  EXPECT_FALSE(installer::IsInstallMachineBusyForTesting());
}

// An older copy installed: found in 50, removed in 53/54, the new one installed. In silent
// conference mode the caller's progress records never decrease and end at 100.
TEST_F(InstallMachine, OlderCopyTakesTheTwoPhasePath) {
  std::string digest = BuildPackage();
  Make(kSilentAdmin, digest);
  Drive(installer::kStateFinished);
  ASSERT_TRUE(Exists(std::wstring(kProgramBin) + L"Larkel.exe"));
  // An old file the new package does not carry: the removal of the old copy takes it.
  ASSERT_TRUE(tqn::test::write_file(ws::map_path(std::wstring(kProgramBin) + L"old.dll"), "old"));

  caller_ = Window(L"install test caller", L"caller");
  g_install_seen.clear();
  installer::g_bQuit = false;
  installer::ResetInstallMachineForTesting();
  digest = BuildPackage(64);
  CInstallerManager& m =
      Make(std::wstring(kSilentAdmin) + L" --conf.mode=silent --ipc_wnd=" + std::to_wstring(caller_), digest);
  const std::vector<int> trace = Drive(installer::kStateFinished);
  EXPECT_EQ(trace, (std::vector<int>{5, 30, 40, 50, 53, 54, 56, 57, 58, 2000}));
  EXPECT_TRUE(m.m_bTwoPhase);
  EXPECT_TRUE(Logged(" Found product 0 state:5 at: C:\\Program Files (x86)\\Larkel\\bin"));
  EXPECT_FALSE(Exists(std::wstring(kProgramBin) + L"old.dll"));
  EXPECT_TRUE(Exists(std::wstring(kProgramBin) + L"Larkel.exe"));
  std::vector<int> values;
  for (const InstallSeen& s : Of(win::WM_COPYDATA)) {
    ASSERT_EQ(s.wparam, installer::kCopyDataProgress);
    ASSERT_EQ(s.bytes.size(), 4u);
    values.push_back(s.bytes[0] | s.bytes[1] << 8);
  }
  ASSERT_FALSE(values.empty());
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << ::testing::PrintToString(values);
  EXPECT_EQ(values.back(), 100);
  // The second run's rules were all there already: none added twice.
  EXPECT_EQ(ws::firewall_rules().size(), 3u);
}

// A program folder that does not end in "bin" is prepared again twice, then accepted.
TEST_F(InstallMachine, ProgramFolderNotEndingInBinIsRetriedTwice) {
  const std::string digest = BuildPackage();
  // A file in use where the "bin" folder would be: the next free name is taken.
  const std::wstring blocker = L"C:\\Program Files (x86)\\Larkel\\bin";
  ASSERT_TRUE(tqn::test::write_file(ws::map_path(blocker), "not a folder"));
  ASSERT_TRUE(ws::hold_file(blocker));
  CInstallerManager& m = Make(kSilentAdmin, digest);
  std::vector<int> states;
  for (int i = 0; i < 6 && m.m_nState != 40; ++i) {
    m.ProcessCommand();
    states.push_back(m.m_nState);
  }
  EXPECT_EQ(states, (std::vector<int>{5, 30, 30, 30, 40}));
  EXPECT_EQ(m.m_options.GetBinHome(), L"C:\\Program Files (x86)\\Larkel\\bin_00\\");
  EXPECT_TRUE(Logged("program folder not ending in bin, retry:2"));
  EXPECT_FALSE(Logged("retry:3"));
  ws::release_file(blocker);
}

// A package that is neither 7z nor CAB: its code on the error page.
TEST_F(InstallMachine, UnpackablePackageShowsItsCode) {
  ASSERT_TRUE(tqn::test::write_file(ws::map_path(std::wstring(kDownloads) + L"RadUdad.cab"), std::string(4096, 'z')));
  std::string digest;
  ASSERT_TRUE(installer::FileSha256(std::wstring(kDownloads) + L"RadUdad.cab", &digest));
  CInstallerManager& m = Make(kSilentAdmin, digest);
  Drive(installer::kStateErrorShown);
  installer::InstallErrorRecord last;
  ASSERT_TRUE(installer::GetLastErrorRecord(&last));
  EXPECT_NE(m.m_nLastError, 0);
  EXPECT_EQ(m.m_nLastError, last.code);
  auto status = Of(installer::WM_INSTALLER_SET_STATUS);
  ASSERT_FALSE(status.empty());
  EXPECT_NE(status.back().text.find(std::to_wstring(m.m_nLastError)), std::wstring::npos) << N(status.back().text);
  EXPECT_TRUE(Listing(L"C:\\Windows\\Temp").empty());
}

// A full Program Files folder: in silent conference mode exactly one error record with 10016 and
// no error page; otherwise text 121 with the buttons, and Retry starts again at 0 and succeeds
// once space is free. Runs in a child with a 128 KiB file system over Program Files.
TEST_F(InstallMachine, DiskFullInstall) {
  const std::string digest = BuildPackage(24 * 1024);
  const std::string program_files = ws::map_path(L"C:\\Program Files (x86)");
  const int rc = tqn::test::run_on_small_tmpfs(program_files, 128 * 1024, [&] {
    // 112 KiB of the 128 are taken: the package's 24 KiB of noise do not fit.
    if (!tqn::test::write_file(program_files + "/filler", std::string(112 * 1024, 'f'))) return 10;
    // Windows belong to the thread that made them: the child makes its own.
    engine_ = Window(installer::kEngineClassAdmin, L"engine in the child");
    caller_ = Window(L"install test caller", L"caller");
    CInstallerManager& quiet =
        Make(std::wstring(kSilentAdmin) + L" --conf.mode=silent --ipc_wnd=" + std::to_wstring(caller_), digest);
    Drive(-1);  // until the quit
    if (quiet.m_nLastError != 10016) return 11;
    const auto records = Of(win::WM_COPYDATA);
    int errors = 0;
    for (const InstallSeen& s : records) {
      if (s.wparam == installer::kCopyDataError) {
        ++errors;
        if (s.bytes != std::vector<uint8_t>{0x20, 0x27, 0, 0}) return 12;
      }
    }
    if (errors != 1) return 13;
    if (!Of(installer::WM_INSTALLER_SHOW_ACTIONS).empty()) return 14;

    g_install_seen.clear();
    installer::g_bQuit = false;
    installer::ResetInstallMachineForTesting();
    CInstallerManager& loud = Make(kSilentAdmin, digest);
    Drive(installer::kStateErrorShown);
    if (loud.m_nLastError != 10016) return 20;
    const auto status = Of(installer::WM_INSTALLER_SET_STATUS);
    if (status.empty() || status.back().text != installer::LoadResString(121)) return 21;
    const auto actions = Of(installer::WM_INSTALLER_SHOW_ACTIONS);
    if (actions.size() != 1 || actions[0].wparam != 3 || actions[0].lparam != 1) return 22;
    // Space freed, then Retry: from state 0 to the end.
    std::filesystem::remove(program_files + "/filler");
    loud.NotifyRetryButtonClicked();
    if (loud.m_nState != 0) return 23;
    const std::vector<int> trace = Drive(installer::kStateFinished);
    if (trace.front() != 5 || trace.back() != installer::kStateFinished) return 24;
    if (tqn::test::read_file(program_files + "/Larkel/bin/Larkel.exe") != "file Larkel.exe") return 25;
    manager_.reset();
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

// The runtime step: an unsigned "vcredist_x86.exe" is refused and the install goes on; a signed
// one runs from the private folder, is polled across ticks, and once the run-time is present the
// progress base grows by 30.
TEST_F(InstallMachine, RuntimeRunsOnlySignedFromThePrivateFolder) {
  std::string why;
  const auto& fx = plat::trust::fixtures::make(
      plat::text::wide_to_utf8(verify_signature_helper::kAcceptedPublishers[0]), &why);
  ASSERT_FALSE(fx.dir.empty()) << why;
  tqn::test::env_pin roots{"PLAT_TRUST_ROOTS", fx.root_pem.c_str()};
  const std::string plain = root_ + "-vcredist.exe", signed_runtime = root_ + "-vcredist-signed.exe";
  ASSERT_EQ(tqn::test::run_program({TQN_PYTHON, MAKE_MIN_PE, plain, "--payload", "sandbox-program:sandbox_program"}), 0);
  ASSERT_EQ(tqn::test::run_program({OSSLSIGNCODE_PROGRAM, "sign", "-certs", fx.dir + "/pub.pem", "-key",
                                    fx.dir + "/pub.key", "-in", plain, "-out", signed_runtime}),
            0);
  const std::string beside = ws::map_path(std::wstring(kDownloads) + L"vcredist_x86.exe");
  const std::string digest = BuildPackage();
  constexpr const wchar_t* kLine = L"installer.exe /install_as_admin /accept_gdpr /silent /no_autorun --install_vs2008=true";

  // Unsigned: refused and logged like a runtime that cannot start; nothing was started.
  ASSERT_TRUE(tqn::test::write_file(beside, tqn::test::read_file(plain)));
  CInstallerManager& refused = Make(kLine, digest);
  refused.ProcessCommand();
  EXPECT_EQ(refused.m_nState, 4);
  refused.ProcessCommand();
  EXPECT_EQ(refused.m_nState, 5);
  EXPECT_TRUE(Logged("[CInstallerManager::LaunchVS2008RedInstaller] not signed by the publisher:C:\\Windows\\Temp\\orva_"));
  EXPECT_TRUE(Logged("[CInstallerManager::LaunchVS2008RedInstaller] Failed created a process:5"));
  EXPECT_EQ(Launches().find("vcredist"), std::string::npos);
  EXPECT_EQ(refused.m_nProgressBase, 0);

  // Signed: started from the private folder with " /q", polled while it runs.
  installer::ResetInstallMachineForTesting();
  ASSERT_TRUE(tqn::test::write_file(beside, tqn::test::read_file(signed_runtime)));
  const std::wstring gate = L"C:\\Users\\Public\\runtime-gate";
  tqn::test::env_pin runtime{"SANDBOX_RUNTIME", N(gate).c_str()};
  CInstallerManager& m = Make(kLine, digest);
  m.ProcessCommand();
  ASSERT_EQ(m.m_nState, 4);
  m.ProcessCommand();  // started
  ASSERT_EQ(m.m_nState, 4);
  ASSERT_NE(m.m_hRuntimeProcess, 0u);
  tqn::test::child_guard guard(m.m_hRuntimeProcess);
  const std::string launches = Launches();
  const std::string copy = N(m.m_pInstaller->PrivateFolder()) + "\\vcredist_x86.exe";
  EXPECT_NE(launches.find(copy + "\t" + copy + " /q\t"), std::string::npos) << launches;
  for (int i = 0; i < 3; ++i) {
    m.ProcessCommand();
    EXPECT_EQ(m.m_nState, 4);  // still running: polled, never waited for
  }
  EXPECT_NE(tqn::test::read_file(root_ + "/debug-output.txt").find("[CInstallerManager::IsAppRunning] Return TRUE"),
            std::string::npos);
  ASSERT_TRUE(tqn::test::write_file(ws::map_path(gate), "go"));
  ASSERT_TRUE(tqn::test::wait_until([&] {
    m.ProcessCommand();
    return m.m_nState != 4;
  }));
  EXPECT_EQ(m.m_nState, 5);
  EXPECT_EQ(m.m_nProgressBase, 30);
  EXPECT_EQ(m.m_hRuntimeProcess, 0u);
  EXPECT_TRUE(installer::IsVC2008RuntimeRegistered());
}

// The firewall step on the fake clock: all three rules present starts nothing; "action=join"
// skips the step; missing rules handed to an elevated instance that never reports are waited
// for 5000 ms, then the install goes on.
class InstallMachineFirewall : public InstallMachine {
 protected:
  void Customise(tqn::sandbox::machine_builder* b) override { b->installer_program("sandbox_program"); }
  CInstallerManager& At40(const std::wstring& line) {
    CInstallerManager& m = Make(line, "");
    m.m_options.SetBinHome(kProgramBin);
    m.m_nState = 40;
    return m;
  }
};

TEST_F(InstallMachineFirewall, AllRulesPresentStartsNothing) {
  std::vector<ws::fw_rule_fields> rules;
  for (const char* p : {"Larkel.exe", "qrskylent.exe", "qaapi.exe"}) {
    ws::fw_rule_fields r;
    r.name = W(p);
    r.application = std::wstring(kProgramBin) + W(p);
    r.enabled = true;
    rules.push_back(r);
  }
  ASSERT_TRUE(ws::write_firewall_rules(rules));
  elevated_.set("0");  // even a process that could not add them looks only
  CInstallerManager& m = At40(kSilentAdmin);
  m.ProcessCommand();
  EXPECT_EQ(m.m_nState, 50);
  EXPECT_TRUE(Logged("didn't launch installer as administrator, required:0"));
  EXPECT_EQ(Launches().find("/addfwexception"), std::string::npos);
  EXPECT_EQ(ws::firewall_rules().size(), 3u);
}

TEST_F(InstallMachineFirewall, JoinSkipsTheStep) {
  CInstallerManager& m = At40(std::wstring(kSilentAdmin) + L" --action=join");
  m.ProcessCommand();
  EXPECT_EQ(m.m_nState, 50);
  EXPECT_TRUE(ws::firewall_rules().empty());
  EXPECT_EQ(Launches().find("/addfwexception"), std::string::npos);
}

TEST_F(InstallMachineFirewall, SilentFirewallInstanceIsWaitedFor5000ms) {
  plat::clock::fake_clock clock;
  elevated_.set("0");
  sid_.set(tqn::sandbox::kAliceSid);
  tqn::test::env_pin quiet{"SANDBOX_EXIT_CODE", "0"};
  CInstallerManager& m = At40(kSilentAdmin);
  m.ProcessCommand();
  ASSERT_EQ(m.m_nState, 10);
  EXPECT_NE(Launches().find("/addfwexception"), std::string::npos) << Launches();
  clock.advance_ms(5000);
  m.ProcessCommand();
  EXPECT_EQ(m.m_nState, 10);
  clock.advance_ms(1);
  m.ProcessCommand();
  EXPECT_EQ(m.m_nState, 50);
  // A report ends the wait at once.
  CInstallerManager& reported = At40(kSilentAdmin);
  reported.ProcessCommand();
  ASSERT_EQ(reported.m_nState, 10);
  reported.NotifyDataHandler(installer::WM_ADD_FW_COMPLETE, 1, 0);
  reported.ProcessCommand();
  EXPECT_EQ(reported.m_nState, 50);
}

// The receiver package (command 50): the targets, "Skylent.CAB" unpacked from the private copy,
// 9916 to the running client's window, 13001 and 13002.
class ReceiverPackage : public InstallMachine {
 protected:
  void CabFrom(const std::string& content) {
    const std::string dir = root_ + "/cabsrc";
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(tqn::test::write_file(dir + "/qrskylent.exe", content));
    ASSERT_TRUE(tqn::test::write_file(dir + "/skylent.dll", content + " dll"));
    const std::string out = ws::map_path(std::wstring(kDownloads) + L"Skylent.CAB");
    std::filesystem::remove(out);
    ASSERT_EQ(tqn::test::sh("cd " + Q(dir) + " && gcab -c " + Q(out) + " * >/dev/null"), 0);
  }
  void Copy(const std::wstring& folder) {
    for (const char* f : kProductFiles) ASSERT_TRUE(tqn::test::write_file(ws::map_path(folder + L"\\" + W(f)), "old"));
  }
  void RegisterLocation(const std::wstring& folder) {
    reg::key_t k;
    bool created = false;
    ASSERT_EQ(reg::create_key(reg::hive::local_machine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Larkel",
                              reg::key_all_access, &k, &created),
              0);
    std::string value = plat::text::utf8_to_utf16le(N(folder));
    value.append(2, '\0');
    ASSERT_EQ(reg::set_value(k, "InstallLocation", reg::reg_sz, value.data(), value.size()), 0);
  }
};

TEST_F(ReceiverPackage, RunningClientAndCopiesOutsideProgramFilesGetTheFiles) {
  CabFrom("new");
  // A listed copy outside Program Files (x86) and one inside it.
  Copy(L"C:\\Rooms\\Larkel\\bin");
  RegisterLocation(L"C:\\Rooms\\Larkel\\bin");
  Copy(L"C:\\Program Files (x86)\\Larkel\\bin");
  // The running room client, with its tool-bar window.
  Copy(L"C:\\Client\\bin");
  ASSERT_TRUE(tqn::test::write_file(ws::map_path(L"C:\\Client\\bin\\Larkel.exe"), tqn::test::read_file(SANDBOX_PROGRAM)));
  ws::launched_process client;
  {
    tqn::test::env_pin windows{"SANDBOX_WINDOWS", "h:QPToolBarParentWndClass"};
    ASSERT_TRUE(ws::create_process(L"C:\\Client\\bin\\Larkel.exe", L"Larkel.exe", &client));
  }
  tqn::test::child_guard guard(client.pid);
  ASSERT_TRUE(tqn::test::wait_until([&] {
    return tqn::test::read_file(root_ + "/programs.log").find("ready\t" + std::to_string(client.pid)) != std::string::npos;
  }));

  CInstallerManager& m = Make(L"installer.exe /installskylent /install_as_admin /silent", "");
  const std::vector<int> trace = Drive(installer::kStateFinished);
  EXPECT_EQ(trace, (std::vector<int>{30, 2000}));
  EXPECT_TRUE(installer::g_bQuit);
  for (const wchar_t* folder : {L"C:\\Client\\bin", L"C:\\Rooms\\Larkel\\bin"}) {
    EXPECT_EQ(tqn::test::read_file(ws::map_path(std::wstring(folder) + L"\\qrskylent.exe")), "new") << N(folder);
    EXPECT_EQ(tqn::test::read_file(ws::map_path(std::wstring(folder) + L"\\skylent.dll")), "new dll") << N(folder);
  }
  EXPECT_EQ(tqn::test::read_file(ws::map_path(L"C:\\Program Files (x86)\\Larkel\\bin\\qrskylent.exe")), "old");
  EXPECT_NE(tqn::test::read_file(root_ + "/programs.log").find("message\t" + std::to_string(client.pid) + "\t9916\t0\t0"),
            std::string::npos)
      << tqn::test::read_file(root_ + "/programs.log");
  EXPECT_TRUE(Listing(L"C:\\Windows\\Temp").empty());
  EXPECT_EQ(m.m_nLastError, 0);
  win::post_message(win::find_window(L"QPToolBarParentWndClass", nullptr), win::WM_CLOSE, 0, 0);
}

TEST_F(ReceiverPackage, NoTargetGives13001AndADamagedCabinet13002) {
  CabFrom("new");
  Copy(L"C:\\Program Files (x86)\\Larkel\\bin");
  CInstallerManager& only_program_files = Make(L"installer.exe /installskylent /install_as_admin /silent", "");
  Drive(installer::kStateErrorShown);
  EXPECT_EQ(only_program_files.m_nLastError, 13001);
  EXPECT_EQ(only_program_files.m_pInstaller->PrivateFolder(), L"");

  Copy(L"C:\\Rooms\\Larkel\\bin");
  RegisterLocation(L"C:\\Rooms\\Larkel\\bin");
  ASSERT_TRUE(tqn::test::write_file(ws::map_path(std::wstring(kDownloads) + L"Skylent.CAB"), "MSCF but not a cabinet"));
  g_install_seen.clear();
  installer::ResetInstallMachineForTesting();
  CInstallerManager& damaged = Make(L"installer.exe /installskylent /install_as_admin /silent", "");
  Drive(installer::kStateErrorShown);
  EXPECT_EQ(damaged.m_nLastError, 13002);
  EXPECT_TRUE(Listing(L"C:\\Windows\\Temp").empty());
  // Retry starts again at 30.
  damaged.NotifyRetryButtonClicked();
  EXPECT_EQ(damaged.m_nState, 30);
}

// The non-elevated parent in state 1: a report of its child ends it; a child that ended without
// one is noticed on the next tick (13003).
TEST_F(InstallMachine, WaitingParentEndsWithItsChild) {
  struct Case {
    int report;  // 0: none
    bool no_autorun;
    int starts;
  } cases[] = {{1, false, 1}, {1, true, 0}, {2, false, 0}};
  for (const Case& c : cases) {
    installer::g_bQuit = false;
    installer::ResetInstallMachineForTesting();
    CInstallerManager& m = Make(c.no_autorun ? L"installer.exe /no_autorun" : L"installer.exe", "");
    client_starts_ = 0;
    m.m_nState = 1;
    m.ProcessCommand();
    EXPECT_FALSE(installer::g_bQuit);
    m.NotifyDataHandler(installer::WM_INSTALL_ROOM_CHILD_COMPLETE, c.report, 0);
    m.ProcessCommand();
    EXPECT_TRUE(installer::g_bQuit);
    EXPECT_EQ(installer::g_nExitCode, c.report);
    EXPECT_EQ(client_starts_, c.starts);
  }
  EXPECT_TRUE(Logged("m_room_child_install_complete, end launch PT"));
  EXPECT_TRUE(Logged("m_room_child_install_cancel, exit!"));
  EXPECT_TRUE(Logged("[CInstallerManager::ProcessInstallCommand()] no need auto run program!"));
}

}  // namespace

namespace {

// Continue through both panels without automatic log-on: the options are applied and the install
// goes on with the window shown.
class InstallMachineConsent : public InstallMachine {
  void Customise(tqn::sandbox::machine_builder* b) override { b->powercfg(SANDBOX_PROGRAM); }
};
TEST_F(InstallMachineConsent, ContinueAppliesTheOptionsAndGoesOn) {
  const std::string digest = BuildPackage();
  installer::SetConsentWindowHookForTesting([&](installer::CGDPRConfirmWindow& w) {
    DuiLib::CPaintManagerUI* pm = w.GetPaintManager();
    DuiLib::CControlUI* next = pm->FindControl(L"btn_continue");
    static_cast<DuiLib::CCheckBoxUI*>(pm->FindControl(L"chk_auto_login"))->SetCheck(false);
    w.PostMessage(installer::WM_UI_CLICK, reinterpret_cast<uintptr_t>(next), 0);  // the terms
    w.PostMessage(installer::WM_UI_CLICK, reinterpret_cast<uintptr_t>(next), 0);  // apply and continue
  });
  CInstallerManager& m = Make(L"installer.exe /install_as_admin /no_autorun", digest);
  m.ProcessCommand();
  EXPECT_EQ(m.m_nState, 5);
  EXPECT_FALSE(installer::g_bQuit);
  EXPECT_TRUE(Logged("StartConfig(): "));
  EXPECT_TRUE(win::is_visible(engine_));  // not silent: the progress window shows
}

}  // namespace
}  // namespace installer_manager_install_test_cases
