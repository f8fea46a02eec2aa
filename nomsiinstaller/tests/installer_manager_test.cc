// The installer manager: the engine messages and what the window and a calling program are
// told, the progress arithmetic, the error page and its buttons, and the firewall command
// carried out by a real elevated installer instance.
#include "nomsiinstaller/installer_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/language.h"
#include "nomsiinstaller/res/resources.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "platform/trust/trust_fixtures.h"
#include "Common/verify_signature_helper.h"
#include "tools/testing/peer.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace installer_manager_test_cases {

namespace {

namespace win = plat::win;
namespace ws = plat::winsys;
using installer::CInstallerManager;

// What the number fields hold depends on the message. For WM_COPYDATA, `wparam` is the record's
// data number and `lparam` its byte count, not the raw parameters; for the status text `wparam` is
// 0 because the pointer has been replaced by `text`.
struct Seen {
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
  std::wstring text;      // 2126's text
  std::vector<uint8_t> bytes;  // WM_COPYDATA's bytes
};
// Filled by each window whose procedure is `Recorder`, in order of arrival. The receiving window
// is not kept, so a test with two windows tells them apart by message alone. SetUp empties it, and
// loops over cases empty it again so that exact counts hold.
std::vector<Seen> g_seen;

// Copies the text or bytes while the message is being handled, because the pointers in it belong
// to the sender and need not outlive the call.
intptr_t Recorder(win::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == installer::WM_INSTALLER_SET_STATUS) {
    g_seen.push_back({message, 0, lparam, reinterpret_cast<const wchar_t*>(wparam), {}});
    return 0;
  }
  if (message == win::WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const win::copy_data_struct*>(lparam);
    const auto* b = static_cast<const uint8_t*>(cds->bytes);
    g_seen.push_back({message, cds->data, static_cast<intptr_t>(cds->size), L"", std::vector<uint8_t>(b, b + cds->size)});
    return 1;
  }
  // Reached after the status text, whose pointer would otherwise be kept as a bare number.
  // Messages below WM_USER, such as those for creating and destroying a window, go on to the
  // default procedure and leave no record.
  if (message >= win::WM_USER) {
    g_seen.push_back({message, wparam, lparam, L"", {}});
    return 0;
  }
  return win::def_window_proc(w, message, wparam, lparam);
}

// Installed by the test that needs a Yes. SetUp and TearDown put back nullptr, under which the
// same question counts as No.
int AnswerYes(const win::message_box_record&) { return win::IDYES; }

// Gives each test its own sandbox machine, run as an elevated administrator, with a recording
// window in the place of the engine window. Tests drive the manager by direct calls and then read
// `g_seen`, the log and the launch log.
class Manager : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counts up across the tests of one process, so that the roots are manager1, manager2 and so
    // on, and no test reads a log left by another.
    static int n = 0;
    root_ = tqn::test::tmp_path("manager" + std::to_string(++n));
    tqn::sandbox::machine_builder b;
    ASSERT_TRUE(b.build(root_));
    // The root and the account come before the log is opened, since the log lies under the root in
    // the account's profile.
    ASSERT_TRUE(ws::set_root(root_));
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
    session_.set("1");
    ASSERT_TRUE(installer::OpenInstallerLog(false));
    installer::RegisterResources(nullptr);
    // Both are globals that outlive a manager. A quit left by one test would break the next one
    // that expects none, as the closing test does.
    installer::g_bQuit = false;
    installer::g_nExitCode = 0;
    g_seen.clear();
    win::set_message_box_answer_for_testing(nullptr);
    win::wnd_class wc;
    wc.proc = Recorder;
    wc.class_name = L"manager test window";
    win::register_class(wc);
    window_ = win::create_window_ex(0, wc.class_name, L"engine", win::WS_POPUP, 0, 0, 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override {
    // `caller_` and `parent_` stay 0 unless a test makes them, and a zero handle is skipped.
    for (win::hwnd w : {window_, caller_, parent_}) {
      if (w) win::destroy_window(w);
    }
    win::set_message_box_answer_for_testing(nullptr);
    win::msg m;
    // Takes out what is still queued without dispatching it, so a message left by this test cannot
    // reach the next one's windows.
    while (win::peek_message(&m, 0, 0, 0, win::PM_REMOVE)) {
    }
    installer::PondraCleanup();
    installer::CloseInstallerLog();
  }
  // The test owns the manager. Attaching the window here is what brings the manager's
  // notifications into `g_seen`.
  std::unique_ptr<CInstallerManager> Make(const std::wstring& line) {
    auto m = std::make_unique<CInstallerManager>(line.c_str());
    m->SetInstallerWindow(window_);
    return m;
  }
  // Uses the same procedure as the engine window, so its messages land in `g_seen` too. The test
  // stores the handle in a member, through which it is destroyed at the end.
  win::hwnd Window(const wchar_t* cls, const wchar_t* title) {
    win::wnd_class wc;
    wc.proc = Recorder;
    wc.class_name = cls;
    win::register_class(wc);
    return win::create_window_ex(0, cls, title, win::WS_POPUP, 0, 0, 0, 0, 0, nullptr, nullptr);
  }
  // Returns copies in order of arrival: index 0 is the first one sent, `back()` the latest, and
  // the result survives a later clearing of `g_seen`.
  std::vector<Seen> Of(uint32_t message) {
    std::vector<Seen> out;
    for (const Seen& s : g_seen) {
      if (s.message == message) out.push_back(s);
    }
    return out;
  }
  std::string Log() { return tqn::test::read_file(installer::InstallerLogPath()); }
  // Searches the whole log of this test, so a line written by an earlier case of a loop still
  // counts after the loop.
  bool Logged(const std::string& s) { return Log().find(s) != std::string::npos; }
  std::string Launches() { return tqn::test::read_file(root_ + "/launch.log"); }

  std::string root_;
  win::hwnd window_ = 0, caller_ = 0, parent_ = 0;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, nullptr};
};

TEST_F(Manager, ConstructionAndHandOver) {
  auto m = Make(L"installer.exe /upgrade --keep_data /keep_data");
  EXPECT_EQ(CInstallerManager::Instance(), m.get());
  EXPECT_EQ(m->GetCommand(), installer::kCommandUpgrade);
  // An upgrade removes the old copy and then installs the new one; this flag makes the two halves
  // share one progress bar.
  EXPECT_TRUE(m->m_bTwoPhase);
  EXPECT_EQ(m->m_nState, 0);
  EXPECT_EQ(m->m_nProgressTotal, 100);
  EXPECT_TRUE(Logged("[Installer Version]: 4.5.5375.1116"));
  // The static instance must be given up on destruction, or `Instance()` would go on returning a
  // pointer to a deleted manager.
  m.reset();
  EXPECT_EQ(CInstallerManager::Instance(), nullptr);
}

// Result 0 leads to a state that depends on the command: 55 ends an uninstall, while 56 lets an
// install or upgrade go on. A nonzero result leads to 1005 whatever the command, with the code
// kept as the last error.
TEST_F(Manager, UninstallCompleteByCommand) {
  struct Case {
    std::wstring line;
    int code;
    int state;
  } cases[] = {{L"installer.exe", 0, 56},  {L"installer.exe /upgrade", 0, 56}, {L"installer.exe /uninstall", 0, 55},
               {L"installer.exe", 1603, 1005}, {L"installer.exe /uninstall", 5, 1005}};
  for (const Case& c : cases) {
    g_seen.clear();
    auto m = Make(c.line);
    m->NotifyDataHandler(installer::WM_INSTALLER_UNINSTALL_COMPLETE, c.code, 0);
    EXPECT_EQ(m->m_nState, c.state);
    EXPECT_EQ(m->m_nLastError, c.code);
    // Of these cases, a successful plain uninstall alone tells the window something: the text, a
    // full bar (100 of 100) and no buttons. In the others the handler changes the state silently.
    if (c.state == 55) {
      ASSERT_EQ(Of(installer::WM_INSTALLER_SET_STATUS).size(), 1u);
      EXPECT_EQ(Of(installer::WM_INSTALLER_SET_STATUS)[0].text, L"Complete");
      ASSERT_EQ(Of(installer::WM_INSTALLER_SET_PROGRESS).size(), 1u);
      EXPECT_EQ(Of(installer::WM_INSTALLER_SET_PROGRESS)[0].wparam, 100u);
      EXPECT_EQ(Of(installer::WM_INSTALLER_SET_PROGRESS)[0].lparam, 100);
      ASSERT_EQ(Of(installer::WM_INSTALLER_SHOW_ACTIONS).size(), 1u);
      EXPECT_EQ(Of(installer::WM_INSTALLER_SHOW_ACTIONS)[0].wparam, 0u);
      EXPECT_EQ(Of(installer::WM_INSTALLER_SHOW_ACTIONS)[0].lparam, 0);
    } else {
      EXPECT_TRUE(g_seen.empty());
    }
  }
  EXPECT_TRUE(Logged("[CInstallerManager::NotifyDataHandler] MSG: WM_INSTALLER_UNINSTALL_COMPLETE, ret=0 m_enCommand=4 success=1"));
  EXPECT_TRUE(Logged("[CInstallerManager::NotifyDataHandler] MSG: WM_INSTALLER_UNINSTALL_COMPLETE, ret=1603 m_enCommand=1 success=0"));
}

TEST_F(Manager, InstallCompleteAndFlags) {
  auto m = Make(L"installer.exe");
  m->NotifyDataHandler(installer::WM_INSTALLER_INSTALL_COMPLETE, 0, 0);
  EXPECT_EQ(m->m_nState, 58);
  // The same manager gets a failure after a success, so the later result must replace state 58
  // with 1005.
  m->NotifyDataHandler(installer::WM_INSTALLER_INSTALL_COMPLETE, 1618, 0);
  EXPECT_EQ(m->m_nState, 1005);
  EXPECT_EQ(m->m_nLastError, 1618);
  EXPECT_TRUE(Logged("MSG: WM_INSTALLER_INSTALL_COMPLETE, ret = 1618 m_enCommand=1 success=0"));

  m->NotifyDataHandler(installer::WM_ADD_FW_COMPLETE, 1, 0);
  EXPECT_TRUE(m->m_bFirewallDone);
  // The flag says that an answer has come, not that it was good: the 0 sent here is logged as
  // success=0 and still sets it.
  m->NotifyDataHandler(installer::WM_INSTALL_SERVICE_COMPLETE, 0, 0);
  EXPECT_TRUE(m->m_bServiceDone);
  // The child's answer becomes this process's exit code: 2 means cancelled, 1 finished. Each
  // answer sets one flag and clears the other, which sending both to one manager shows.
  m->NotifyDataHandler(installer::WM_INSTALL_ROOM_CHILD_COMPLETE, 2, 0);
  EXPECT_FALSE(m->m_bChildFinished);
  EXPECT_TRUE(m->m_bChildCancelled);
  EXPECT_EQ(installer::g_nExitCode, 2);
  m->NotifyDataHandler(installer::WM_INSTALL_ROOM_CHILD_COMPLETE, 1, 0);
  EXPECT_TRUE(m->m_bChildFinished);
  EXPECT_FALSE(m->m_bChildCancelled);
  EXPECT_EQ(installer::g_nExitCode, 1);
  EXPECT_TRUE(Logged("MSG: WM_ADD_FW_COMPLETE, success=1"));
  EXPECT_TRUE(Logged("MSG: WM_INSTALL_SERVICE_COMPLETE, success=0"));
  EXPECT_TRUE(Logged("MSG: WM_INSTALL_ROOM_CHILD_COMPLETE, success=2"));
}

TEST_F(Manager, ProgressWithAndWithoutTheTwoPhaseHalving) {
  auto one = Make(L"installer.exe");
  // The amount goes into the base, which later steps add to and which also narrows the range left
  // for them.
  one->UpdateProgress(0);  // runtime installed: +30
  one->NotifyDataHandler(installer::WM_INSTALLER_STEP_PROGRESS, 10, 5);
  // Range 100 - 30 - 5 = 65; step 65 * 5 / 10 = 32.
  auto p = Of(installer::WM_INSTALLER_SET_PROGRESS);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].lparam, 30);
  // Integer division drops the half: 65 * 5 / 10 is 32, and with the base of 30 the bar stands at
  // 62.
  EXPECT_EQ(p[1].lparam, 62);
  // Step 20 of 10 would give 65 * 20 / 10 = 130; held to 65 and added to the base of 30 it makes
  // 95, so the last 5 stay free until completion.
  one->NotifyDataHandler(installer::WM_INSTALLER_STEP_PROGRESS, 10, 20);  // capped at the range
  EXPECT_EQ(Of(installer::WM_INSTALLER_SET_PROGRESS).back().lparam, 95);

  g_seen.clear();
  auto two = Make(L"installer.exe /upgrade");
  // The state is set by hand because it decides which half of the bar a step counts towards.
  two->m_nState = 54;
  two->NotifyStepProgress(10, 10);  // uninstall share: range 95 / 2 = 47
  EXPECT_EQ(Of(installer::WM_INSTALLER_SET_PROGRESS).back().lparam, 47);
  two->m_nState = 57;
  two->NotifyStepProgress(10, 4);  // install share 47 * 4 / 10 = 18
  // The uninstall share of 47 stays and the install share is added: 47 * 4 / 10 gives 18, and 47 +
  // 18 = 65. The bar therefore does not fall back when the second phase starts.
  EXPECT_EQ(Of(installer::WM_INSTALLER_SET_PROGRESS).back().lparam, 65);
  two->m_nState = 3;
  // Comparing the count shows that no message at all is sent in another state, not even one
  // repeating the old value.
  size_t before = g_seen.size();
  two->NotifyStepProgress(10, 10);  // counts only in 54 and 57
  EXPECT_EQ(g_seen.size(), before);
}

// The first four codes have their own text; 1603 stands for the rest, whose code is put into a
// general sentence. The strings are compared exactly, including the space that ends the 1618 text.
TEST_F(Manager, ErrorTexts) {
  struct Case {
    int code;
    std::wstring text;
  } cases[] = {{1601, L"Windows Update is running. Please try again later."},
               {1618, L"Other installation process is running. Please try again later. "},
               {1619, L"Download fail, would you like to try again from web"},
               {10016, L"Your disk does not have enough space to continue the Orva Rooms installation. Make more space "
                       L"available and try again."},
               {1603, L"Installation Failed, Error: 1603."}};
  for (const Case& c : cases) {
    g_seen.clear();
    auto m = Make(L"installer.exe");
    m->m_nLastError = c.code;
    m->ShowInstallError();
    auto status = Of(installer::WM_INSTALLER_SET_STATUS);
    ASSERT_EQ(status.size(), 1u) << c.code;
    EXPECT_EQ(status[0].text, c.text);
    // The code travels beside the text, so a window can tell an error from the working text, which
    // is sent with 0.
    EXPECT_EQ(status[0].lparam, c.code);
    EXPECT_EQ(Of(installer::WM_INSTALLER_SET_PROGRESS).at(0).lparam, 100);
    EXPECT_EQ(Of(installer::WM_INSTALLER_SHOW_ACTIONS).at(0).wparam, 3u);
    EXPECT_EQ(Of(installer::WM_INSTALLER_SHOW_ACTIONS).at(0).lparam, 1);
    EXPECT_EQ(m->m_nErrorPage, 3);
  }
  // Accepts either no box or a last box with another title, so the check does not depend on what
  // the list of boxes held before.
  EXPECT_TRUE(win::message_boxes_for_testing().empty() ||
              win::message_boxes_for_testing().back().title != L"Orva Quick Helper");
}

TEST_F(Manager, Error1612AsksAndYesOpensTheHelpArticle) {
  auto m = Make(L"installer.exe");
  m->SetSupportAddresses(L"https://feedback.example.invalid", L"https://help.example.invalid/1612");
  m->m_nLastError = 1612;
  // With no answer function installed the box counts as declined: nothing is launched, and page 3
  // is shown all the same.
  m->ShowInstallError();  // No: the error page stays
  auto boxes = win::message_boxes_for_testing();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().owner, window_);
  EXPECT_EQ(boxes.back().title, L"Orva Quick Helper");
  EXPECT_EQ(boxes.back().flags, win::MB_YESNO | win::MB_ICONINFORMATION);
  // Compares the heading alone: six characters of "Issue:" and the two of the line break make
  // eight.
  EXPECT_EQ(boxes.back().text.substr(0, 8), L"Issue:\r\n");
  EXPECT_EQ(Launches().find("help.example.invalid"), std::string::npos);
  EXPECT_EQ(m->m_nErrorPage, 3);
  win::set_message_box_answer_for_testing(&AnswerYes);
  m->ShowInstallError();
  EXPECT_NE(Launches().find("https://help.example.invalid/1612"), std::string::npos) << Launches();
}

// An install or upgrade starts over at 0, an uninstall at 50 and `/installskylent` at 30. The last
// two commands have no state to go back to and stay at 1005.
TEST_F(Manager, RetryGoesBackToTheMachinesFirstState) {
  struct Case {
    std::wstring line;
    int state;
  } cases[] = {{L"installer.exe", 0},
               {L"installer.exe /upgrade", 0},
               {L"installer.exe /uninstall", 50},
               {L"installer.exe /installskylent", 30},
               {L"installer.exe /repair", 1005},
               {L"installer.exe /regpbx", 1005}};
  for (const Case& c : cases) {
    auto m = Make(c.line);
    m->m_nState = 1005;
    // Nonzero values, so that the sum of 0 after the retry shows all three were reset; a share
    // that was kept would start the new run's bar too far along.
    m->m_nProgressBase = 40;
    m->m_nInstallShare = 20;
    m->m_nUninstallShare = 10;
    m->NotifyRetryButtonClicked();
    EXPECT_EQ(m->m_nState, c.state);
    EXPECT_EQ(m->m_nProgressBase + m->m_nInstallShare + m->m_nUninstallShare, 0);
  }
}

TEST_F(Manager, SupportButtonOnTheErrorPage) {
  // Must exist before the button is pressed, because the manager looks for a window of this class
  // to report to.
  parent_ = Window(installer::kEngineClassNonAdmin, L"parent");
  auto m = Make(L"installer.exe");
  m->SetSupportAddresses(L"https://feedback.example.invalid", L"https://help.example.invalid/1612");
  m->m_nLastError = 1603;
  m->m_nState = 2001;
  m->ShowInstallError();
  // Drops what the error page sent, so that the count below covers the button's effects alone.
  g_seen.clear();
  m->NotifyOKButtonClicked();
  // The last error and the state are written into the query as they stand when the button is
  // pressed, here 1603 and 2001.
  EXPECT_NE(Launches().find("https://feedback.example.invalid/feed?os=win&v=2_10_0&err=1603&state=2001"),
            std::string::npos)
      << Launches();
  auto child = Of(installer::WM_INSTALL_ROOM_CHILD_COMPLETE);
  ASSERT_EQ(child.size(), 1u);
  // The parent is told 1, while this process itself ends with exit code 2.
  EXPECT_EQ(child[0].wparam, 1u);
  EXPECT_TRUE(Logged("send msg DEF_UNINSTALL_QR_NONADMIN_CLASSNAME to:" + std::to_string(parent_)));
  EXPECT_TRUE(installer::g_bQuit);
  EXPECT_EQ(installer::g_nExitCode, 2);
}

TEST_F(Manager, OkButtonAndClosing) {
  auto m = Make(L"installer.exe");
  int launched = 0;
  // Replaces the launch with a counter, so the test sees that the client would be started without
  // starting a process.
  m->m_launchRoomClient = [&] { ++launched; };
  // A new manager is in state 0, where work may still be going on, so the close request is turned
  // down and the quit flag stays off.
  EXPECT_FALSE(m->NotifyWindowClosing());  // a running state: no quit
  EXPECT_FALSE(installer::g_bQuit);
  m->m_nState = 2000;
  m->NotifyOKButtonClicked();
  EXPECT_EQ(launched, 1);
  EXPECT_TRUE(installer::g_bQuit);
  EXPECT_EQ(installer::g_nExitCode, 0);
  EXPECT_TRUE(Logged("[CInstallerManager::NotifyOKButtonClicked] Post Quit message due to user 'Cancel' action."));
  // Cleared by hand, so that the flag seen below can come from nothing but the closing in state
  // 1003.
  installer::g_bQuit = false;
  m->m_nState = 1003;
  EXPECT_TRUE(m->NotifyWindowClosing());
  EXPECT_TRUE(installer::g_bQuit);
}

TEST_F(Manager, SilentConferenceCallerGetsProgressRecords) {
  caller_ = Window(L"manager test caller", L"caller");
  // The handle is passed on the command line as a decimal number, as a calling program would pass
  // it.
  auto m = Make(L"installer.exe --conf.mode=silent --ipc_wnd=" + std::to_wstring(caller_));
  m->UpdateProgress(1);
  m->NotifyDataHandler(installer::WM_INSTALLER_STEP_PROGRESS, 100, 50);
  auto records = Of(win::WM_COPYDATA);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].wparam, installer::kCopyDataProgress);
  EXPECT_EQ(records[0].lparam, 4);
  // A record is one four-byte integer, lowest byte first: 10 becomes 10, 0, 0, 0.
  EXPECT_EQ(records[0].bytes, (std::vector<uint8_t>{10, 0, 0, 0}));
  // 10 + (100 - 10 - 5) * 50 / 100 = 52.
  EXPECT_EQ(records[1].bytes, (std::vector<uint8_t>{52, 0, 0, 0}));

  g_seen.clear();
  // Silent mode without a window, then a window without silent mode: a record needs both.
  auto quiet = Make(L"installer.exe --conf.mode=silent");
  quiet->UpdateProgress(1);
  EXPECT_TRUE(Of(win::WM_COPYDATA).empty());
  auto loud = Make(L"installer.exe --ipc_wnd=" + std::to_wstring(caller_));
  loud->UpdateProgress(1);
  EXPECT_TRUE(Of(win::WM_COPYDATA).empty());
}

TEST_F(Manager, WorkingTextByCommand) {
  const std::pair<const wchar_t*, int> rows[] = {
      {L"installer.exe", 107}, {L"installer.exe /upgrade", 108}, {L"installer.exe /uninstall", 111}};
  for (const auto& [line, id] : rows) {
    g_seen.clear();
    auto m = Make(line);
    m->ShowWorkingStatus();
    auto status = Of(installer::WM_INSTALLER_SET_STATUS);
    ASSERT_EQ(status.size(), 1u) << id;
    EXPECT_EQ(status[0].text, installer::LoadResString(id));
    // Without this, a missing resource could make both sides of the comparison above empty and let
    // the case pass.
    EXPECT_FALSE(status[0].text.empty());
    EXPECT_EQ(status[0].lparam, 0);
  }
}

// The calling program in another process: a sandbox program owns the window `ipc_wnd` names and
// records each WM_COPYDATA. The error record is sent by the machines' error states; here the
// test sends it through the manager's operation.
TEST_F(Manager, CallerInAnotherProcessGetsProgressAndErrorRecords) {
  tqn::test::env_pin programs{ws::kProgramsEnv, plat::paths::dir_name(SANDBOX_PROGRAM).c_str()};
  ASSERT_TRUE(tqn::test::write_file(ws::map_path(L"C:\\caller.exe"), tqn::test::read_file(SANDBOX_PROGRAM)));
  ws::launched_process program;
  {
    // The variable is pinned for this launch alone, so programs started later do not open a window
    // of the same name.
    tqn::test::env_pin windows{"SANDBOX_WINDOWS", "h:conference caller"};
    ASSERT_TRUE(ws::create_process(L"C:\\caller.exe", L"caller.exe", &program));
  }
  // The program writes its ready line with its process id; looking for the window sooner could
  // find nothing.
  ASSERT_TRUE(tqn::test::wait_until([&] {
    return tqn::test::read_file(root_ + "/programs.log").find("ready\t" + std::to_string(program.pid)) !=
           std::string::npos;
  }));
  const win::hwnd caller = win::find_window(L"conference caller", nullptr);
  ASSERT_NE(caller, 0u);
  // Reads the log afresh on each call and cuts out each entry up to its line end. If the last line
  // has no line end, `substr` stops at the end of the text.
  auto records = [&] {
    std::vector<std::string> out;
    std::string log = tqn::test::read_file(root_ + "/programs.log");
    for (size_t at = log.find("copydata\t"); at != std::string::npos; at = log.find("copydata\t", at + 1)) {
      out.push_back(log.substr(at, log.find('\n', at) - at));
    }
    return out;
  };
  const std::string prefix = "copydata\t" + std::to_string(program.pid) + "\t0\t";

  auto m = Make(L"installer.exe --conf.mode=silent --ipc_wnd=" + std::to_wstring(caller));
  m->UpdateProgress(1);
  // Does not fit a positive int, so the cast makes it negative; the record must still carry the
  // same four bytes, 05 00 07 80.
  m->m_nLastError = static_cast<int>(0x80070005u);
  EXPECT_TRUE(m->SendErrorToCaller());
  // 1603 is 0x643, hence the bytes 43 06 00 00 in the last expected record.
  m->m_nLastError = 1603;
  EXPECT_TRUE(m->SendErrorToCaller());
  // Sent synchronously: the records are written once the sends return.
  std::vector<std::string> want = {prefix + "10\t4\t0a000000", prefix + "20\t4\t05000780",
                                   prefix + "20\t4\t43060000"};
  EXPECT_EQ(records(), want);

  // Not silent, or no caller window: no record.
  auto loud = Make(L"installer.exe --ipc_wnd=" + std::to_wstring(caller));
  loud->m_nLastError = 5;
  EXPECT_FALSE(loud->SendErrorToCaller());
  auto alone = Make(L"installer.exe --conf.mode=silent");
  alone->m_nLastError = 5;
  EXPECT_FALSE(alone->SendErrorToCaller());
  // The list is the same as before, so the two refused sends wrote nothing to the caller.
  EXPECT_EQ(records(), want);

  // Posted rather than sent, then followed by a wait for the process itself, so that the program
  // does not outlive the test.
  win::post_message(caller, win::WM_CLOSE, 0, 0);
  EXPECT_EQ(program.handle->wait(plat::sync::kInfinite), plat::sync::wait_object_0);
}

// The firewall and capture-service commands carried out by real installer instances.
class ManagerCommands : public Manager {
 protected:
  // The base sets the machine up as an elevated administrator; the switch to a standard user comes
  // after it, or the base would undo it. The extra window, of the engine's administrator class,
  // records what the elevated instances report back.
  void SetUp() override {
    Manager::SetUp();
    sid_.set(tqn::sandbox::kAliceSid);
    elevated_.set("0");
    engine_ = Window(installer::kEngineClassAdmin, L"Larkel Installer");
    ASSERT_NE(engine_, 0u);
  }
  void TearDown() override {
    // The base does not know this window. It goes first because the base then empties the message
    // queue.
    if (engine_) win::destroy_window(engine_);
    Manager::TearDown();
  }
  // Pumps this thread's messages until the engine window was sent `message`.
  bool Received(uint32_t message, Seen* out) {
    // Each round dispatches what is queued before it looks, because a message from another process
    // gets in only while this thread handles messages. The scan starts at the oldest record, so a
    // match from before the call counts too; clear `g_seen` before waiting for the same message
    // again. On a timeout `out` is left as it was.
    return tqn::test::wait_until([&] {
      win::msg m;
      while (win::peek_message(&m, 0, 0, 0, win::PM_REMOVE)) win::dispatch_message(&m);
      for (const Seen& s : g_seen) {
        if (s.message == message) {
          *out = s;
          return true;
        }
      }
      return false;
    });
  }
  // The elevated instance runs as the administrator, so its lines are looked for in that account's
  // profile under this test's root.
  std::string AdminLog() {
    return tqn::test::read_file(root_ + "/C/Users/admin/AppData/Roaming/Larkel/installer.txt");
  }

  win::hwnd engine_ = 0;
  // Tells the sandbox where the real installer program lies, which it needs before a launch can
  // succeed.
  tqn::test::env_pin programs_{ws::kProgramsEnv, plat::paths::dir_name(INSTALLER_PROGRAM).c_str()};
};

TEST_F(ManagerCommands, StandardUserHandsTheRulesToAnElevatedInstance) {
  // The path ends in a backslash right before the closing quote. It has to come through whole,
  // which the rule paths below show, as each has one backslash before the program name.
  auto m = Make(L"installer.exe --bin_home=\"C:\\Program Files (x86)\\Orva\\\"");
  // True means that the elevated instance was started. Whether the rules were added is learned
  // from the message that it sends back.
  ASSERT_TRUE(m->EnsureFirewallExceptions());
  Seen done;
  ASSERT_TRUE(Received(installer::WM_ADD_FW_COMPLETE, &done));
  EXPECT_EQ(done.wparam, 1u);
  auto rules = ws::firewall_rules();
  ASSERT_EQ(rules.size(), 3u);
  const wchar_t* names[] = {L"Larkel", L"Skylent service for Larkel", L"Orva Rooms Controlling service"};
  const wchar_t* programs[] = {L"Larkel.exe", L"qrskylent.exe", L"qaapi.exe"};
  // Compared by position, so the order in which the rules are added is part of the expectation.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rules[i].name, names[i]);
    EXPECT_EQ(rules[i].application, std::wstring(L"C:\\Program Files (x86)\\Orva\\") + programs[i]);
    EXPECT_EQ(rules[i].grouping, L"Larkel");
    EXPECT_TRUE(rules[i].enabled);
  }
  std::string launches = Launches();
  EXPECT_NE(launches.find("/addfwexception --bin_home=\"C:\\Program Files (x86)\\Orva\\\""), std::string::npos)
      << launches;
  // The launch entry shows the administrator's account and the elevated mark, although the manager
  // itself runs as alice.
  EXPECT_NE(launches.find(std::string("\t") + tqn::sandbox::kAdminSid + "\t1\t"), std::string::npos) << launches;
  // The command carried no src_home: the capture service could not be loaded.
  ASSERT_TRUE(tqn::test::wait_until([&] { return AdminLog().find("[Main] stop,") != std::string::npos; }));
  EXPECT_NE(AdminLog().find("[CInstallerManager::ProcessAddFirewallException] dwx service install ret:2 Error:0"),
            std::string::npos);
  // The denied add in this process was logged.
  EXPECT_TRUE(Logged("[AddFirewallRule] Add rule failed:"));
}

TEST_F(ManagerCommands, RefusedElevationAddsNothing) {
  // The base has already built a machine that accepts elevation, so a second one that refuses is
  // built beside it and made the current root.
  tqn::sandbox::machine_builder b;
  b.uac_accept(false);
  ASSERT_TRUE(b.build(root_ + "-refusing"));
  ASSERT_TRUE(ws::set_root(root_ + "-refusing"));
  auto m = Make(L"installer.exe --bin_home=C:\\Orva\\");
  EXPECT_FALSE(m->EnsureFirewallExceptions());
  EXPECT_TRUE(ws::firewall_rules().empty());
}

TEST_F(ManagerCommands, ServiceCommandWithoutAnEngineReportsFailure) {
  ws::launched_process child;
  // Starts the command directly, without a manager in this process; the answer still arrives
  // because the instance finds the engine window.
  ASSERT_TRUE(ws::shell_execute(L"runas", ws::default_installer_image(),
                                L"/installservice --bin_home=\"C:\\Program Files (x86)\\\"", &child));
  Seen done;
  ASSERT_TRUE(Received(installer::WM_INSTALL_SERVICE_COMPLETE, &done));
  EXPECT_EQ(done.wparam, 0u);
  // Waits for the end of the process before its log is read, so the result line is sure to be
  // written.
  ASSERT_EQ(child.handle->wait(plat::sync::kInfinite), plat::sync::wait_object_0);
  EXPECT_NE(AdminLog().find("[CInstallerManager::ProcessInstallOrvaService] Error:0 Ret:2"), std::string::npos);
}

// "/installservice" with an engine in bin_home: the elevated instance loads it only when it is
// signed by the publisher. Programs and the capture-service stand-in share one folder here.
TEST_F(ManagerCommands, ServiceCommandInstallsOnlyThroughASignedEngine) {
  std::string why;
  // The certificate is made out to the first accepted publisher, so the signed engine passes the
  // name check as well as the signature check.
  const auto& fx = plat::trust::fixtures::make(
      plat::text::wide_to_utf8(verify_signature_helper::kAcceptedPublishers[0]), &why);
  ASSERT_FALSE(fx.dir.empty()) << why;
  // Passed through the environment so that the launched installer, a separate process, accepts the
  // test's root certificate.
  tqn::test::env_pin roots{"PLAT_TRUST_ROOTS", fx.root_pem.c_str()};
  const std::string programs = root_ + "-programs";
  std::filesystem::create_directories(programs);
  std::error_code ec;
  std::filesystem::create_symlink(INSTALLER_PROGRAM, programs + "/" + plat::paths::file_name(INSTALLER_PROGRAM), ec);
  std::filesystem::create_symlink(FAKE_DWXSHARE, programs + "/libdwxshare.so", ec);
  // Points launches at the new folder, which holds both the installer and the library that stands
  // in for the capture service.
  programs_.set(programs.c_str());
  // The signed engine is made from the plain one, so the two rows differ in the signature alone
  // and a different outcome can have no other cause.
  const std::string plain = programs + "/engine.dll", signed_engine = programs + "/engine-signed.dll";
  ASSERT_EQ(tqn::test::run_program({TQN_PYTHON, MAKE_MIN_PE, plain, "--payload", "sandbox-module:dwxshare"}), 0);
  ASSERT_EQ(tqn::test::run_program({OSSLSIGNCODE_PROGRAM, "sign", "-certs", fx.dir + "/pub.pem", "-key",
                                    fx.dir + "/pub.key", "-in", plain, "-out", signed_engine}),
            0);
  ASSERT_TRUE(ws::create_directory(L"C:\\Bin"));
  struct {
    const std::string* engine;
    uint32_t complete;
    const char* line;
    const char* calls;
  } rows[] = {{&plain, 0, "[CInstallerManager::ProcessInstallOrvaService] Error:0 Ret:2", ""},
              {&signed_engine, 1, "[CInstallerManager::ProcessInstallOrvaService] Error:0 Ret:0", "get_service\ninstall\n"}};
  for (const auto& r : rows) {
    // Needed because `Received` would otherwise take the first row's message for the second row's
    // answer.
    g_seen.clear();
    // Overwrites the first row's unsigned engine, as both rows use the same path.
    std::filesystem::copy_file(*r.engine, ws::map_path(L"C:\\Bin\\DwxShare.dll"),
                               std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    ws::launched_process child;
    ASSERT_TRUE(ws::shell_execute(L"runas", ws::default_installer_image(), L"/installservice --bin_home=C:\\Bin", &child));
    Seen done;
    ASSERT_TRUE(Received(installer::WM_INSTALL_SERVICE_COMPLETE, &done)) << *r.engine;
    EXPECT_EQ(done.wparam, r.complete) << *r.engine;
    ASSERT_EQ(child.handle->wait(plat::sync::kInfinite), plat::sync::wait_object_0);
    // The log keeps growing over both rows, but their expected lines differ (Ret:2, then Ret:0),
    // so the first row's line cannot satisfy the second.
    EXPECT_NE(AdminLog().find(r.line), std::string::npos) << AdminLog();
    // Compares the whole call log: the unsigned engine leaves it empty, and the signed one adds
    // exactly the two calls, in that order.
    EXPECT_EQ(tqn::test::read_file(root_ + "/dwx.log"), r.calls);
  }
}

}  // namespace
}  // namespace installer_manager_test_cases
