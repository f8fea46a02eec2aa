// The install thread and the composition of the install set: the tree's shape and macros, the
// progress and result messages a window receives, retries and rollback of a failing file job.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "nomsiinstaller/error_record.h"
#include "nomsiinstaller/install_thread.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/orva_installer.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace install_thread_test_cases {

namespace {

using namespace installer;
namespace ws = plat::winsys;
namespace pw = plat::win;

std::wstring W(const std::string& s) { return plat::text::utf8_to_wide(s); }

intptr_t Proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) { return pw::def_window_proc(w, m, wp, lp); }

// A message-only window of the test thread; Drain() reads the posted 2130 and 2125 up to 2125.
class Recorder {
 public:
  Recorder() {
    pw::wnd_class c;
    c.proc = Proc;
    c.class_name = L"install thread test";
    pw::register_class(c);
    window = pw::create_window_ex(0, c.class_name, L"", 0, 0, 0, 0, 0, pw::HWND_MESSAGE, nullptr, nullptr);
  }
  ~Recorder() { pw::destroy_window(window); }
  struct posted {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
  };
  std::vector<posted> Drain() {
    std::vector<posted> out;
    pw::msg m;
    while (pw::get_message(&m, 0, 0, 0) > 0) {
      if (m.message == kMsgInstallProgress || m.message == kMsgInstallComplete)
        out.push_back({m.message, m.wparam, m.lparam});
      if (m.message == kMsgInstallComplete) break;
    }
    return out;
  }
  pw::hwnd window = 0;
};

// Counts the calls it forwards to a real operation (owned, unless `owns` is false: then the tree
// it came from keeps it).
class CountingOp : public IOrvaACIDEvent {
 public:
  CountingOp(IOrvaACIDEvent* inner, int* dos, int* undos, std::vector<int>* undo_order = nullptr, int id = 0,
             bool owns = true)
      : inner_(inner), dos_(dos), undos_(undos), undo_order_(undo_order), id_(id), owns_(owns) {}
  ~CountingOp() override {
    if (owns_) delete inner_;
  }
  bool Do(int& e) override {
    ++*dos_;
    return inner_->Do(e);
  }
  void Undo() override {
    ++*undos_;
    if (undo_order_) undo_order_->push_back(id_);
    inner_->Undo();
  }
  bool IsOptional() override { return inner_->IsOptional(); }

 private:
  IOrvaACIDEvent* inner_;
  int* dos_;
  int* undos_;
  std::vector<int>* undo_order_;
  int id_;
  bool owns_;
};

class InstallThread : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("instthread" + std::to_string(++n));
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    ASSERT_TRUE(ws::create_directory(L"C:\\pkg"));
    ASSERT_TRUE(ws::create_directory(L"C:\\out"));
  }
  void Put(const std::string& p, const std::string& data) {
    ASSERT_TRUE(tqn::test::write_file(ws::map_path(W(p)), data)) << p;
  }
  bool Exists(const std::string& p) { return ws::get_file_attributes(W(p)) != ws::INVALID_FILE_ATTRIBUTES; }
  static FileJob Copy(const std::string& name) {
    FileJob j;
    j.op = 1;
    j.src = L"C:\\pkg\\";
    j.dest = L"C:\\out\\";
    j.name = W(name);
    return j;
  }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_pin_{ws::kSidEnv, tqn::sandbox::kAdminSid};
  tqn::test::env_pin elevated_pin_{ws::kElevatedEnv, "1"};
};

// A manifest of 20 non-optional file jobs whose 11th has no source: composed into a tree of its
// 20 operations (no registry or shortcut node), each wrapped in a counting double. The 11th is
// tried 6 times and undone 3 times, the ten copies are undone in the order they were done,
// progress stops at 10 of 20, 2125 carries 10006, and the log holds both warnings of "3 times".
TEST_F(InstallThread, FailingEleventhFileJobRollsBackTheTenBefore) {
  ASSERT_TRUE(OpenInstallerLog(false));
  const size_t log_start = tqn::test::read_file(InstallerLogPath()).size();
  std::string manifest = "<x><install><fileop>";
  for (int i = 1; i <= 20; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    if (i != 11) Put("C:\\pkg\\" + name, name);
    manifest += "<file name=\"" + name + "\" op=\"add\" src=\"$src$\" dest=\"$bin$\"/>";
  }
  manifest += "</fileop></install></x>";
  COrvaInstaller installer;
  installer.SetSourceAndData(L"C:\\pkg", L"C:\\data");
  installer.Folders(true).bin = L"C:\\out";
  ASSERT_TRUE(installer.Manifest().ParseMemory(manifest.c_str()));
  int count = 0;
  std::unique_ptr<IOrvaEventItem> composed(installer.ComposeInstallJob(count));
  ASSERT_NE(composed, nullptr);
  ASSERT_EQ(count, 20);
  const auto& nodes = static_cast<COrvaEventItem*>(composed.get())->Children();
  ASSERT_EQ(nodes.size(), 1u);
  const auto& ops = static_cast<COrvaEventItem*>(nodes[0])->Events();
  ASSERT_EQ(ops.size(), 20u);

  // The run's tree: the same operations in the same shape, each behind a counting double.
  IOrvaEventItem* root = CreateEventItem();
  IOrvaEventItem* files = CreateEventItem();
  root->AddChild(files);
  int dos = 0, undos = 0, other_dos = 0, other_undos = 0;
  std::vector<int> undo_order;
  for (int i = 1; i <= 20; ++i) {
    IOrvaACIDEvent* op = ops[size_t(i - 1)];
    ASSERT_NE(dynamic_cast<COrvaFileOpEvent*>(op), nullptr) << i;
    ASSERT_FALSE(op->IsOptional()) << i;
    files->AddEvent(i == 11 ? new CountingOp(op, &dos, &undos, nullptr, i, false)
                            : new CountingOp(op, &other_dos, &other_undos, &undo_order, i, false));
  }

  Recorder rec;
  COrvaInstallThread t;
  ASSERT_TRUE(t.Init(root, rec.window, count));
  ASSERT_TRUE(t.Start());
  std::vector<Recorder::posted> got = rec.Drain();
  t.StopAndWait();
  EXPECT_EQ(dos, 6);
  EXPECT_EQ(undos, 3);
  EXPECT_EQ(other_dos, 10);
  EXPECT_EQ(undo_order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  ASSERT_EQ(got.size(), 11u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(got[i].message, kMsgInstallProgress);
    EXPECT_EQ(got[i].wparam, 20u);
    EXPECT_EQ(got[i].lparam, i + 1);
  }
  EXPECT_EQ(got[10].message, kMsgInstallComplete);
  EXPECT_EQ(got[10].wparam, 10006u);
  // Every copy was undone: the output folder is empty again.
  EXPECT_TRUE(std::filesystem::is_empty(ws::map_path(L"C:\\out")));
  const std::string log = tqn::test::read_file(InstallerLogPath()).substr(log_start);
  auto times = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(times("[__HandleEvent] Fail to execute event, now do rollback"), 3u) << log;
  EXPECT_EQ(times("[__HandleEvent] Failed to execute event after tried:3 times"), 1u) << log;
  EXPECT_FALSE(t.IsRunning());
}

TEST_F(InstallThread, InitRefusesNullRootAndStopWithoutThreadReturns) {
  COrvaInstallThread t;
  EXPECT_FALSE(t.Init(nullptr, 0, 0));
  InstallErrorRecord r;
  ASSERT_TRUE(GetLastErrorRecord(&r));
  EXPECT_EQ(r.code, 10001);
  t.StopAndWait();
  EXPECT_FALSE(t.IsRunning());
}

TEST_F(InstallThread, RegistryOnlyManifestRunsOneNodeWithProgressToTotal) {
  COrvaInstaller installer;
  ASSERT_TRUE(installer.Manifest().ParseMemory(
      R"(<x><install><regop>
      <reg op="adddir" root="hklm" path="Software\Larkel" orvaDir="Room"/>
      <reg op="addkey" root="hklm" path="Software\Larkel" orvaDir="Room" key="k" value="v" type="string"/>
      <reg op="addkey" root="hklm" path="Software\Larkel" orvaDir="Room" key="n" value="7" type="dword"/>
      </regop></install></x>)"));
  int count = 0;
  IOrvaEventItem* tree = installer.ComposeInstallJob(count);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(static_cast<COrvaEventItem*>(tree)->Children().size(), 1u);
  EXPECT_TRUE(static_cast<COrvaEventItem*>(tree)->Events().empty());
  delete tree;

  Recorder rec;
  installer.SetNotifyWindow(rec.window);
  int code = -1;
  ASSERT_TRUE(installer.StartInstall(code));
  EXPECT_EQ(code, 0);
  std::vector<Recorder::posted> got = rec.Drain();
  installer.StopAndWaitInstall();
  ASSERT_EQ(got.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i].lparam, i + 1);
  EXPECT_EQ(got[3].message, kMsgInstallComplete);
  EXPECT_EQ(got[3].wparam, 0u);
  // A second run on the same installer counts from the start again.
  ASSERT_TRUE(installer.StartInstall(code));
  got = rec.Drain();
  installer.StopAndWaitInstall();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].lparam, 1);
  EXPECT_EQ(got[2].lparam, 3);
}

TEST_F(InstallThread, NoJobsStartsNothing) {
  COrvaInstaller installer;
  ASSERT_TRUE(installer.Manifest().ParseMemory(R"(<x><install></install></x>)"));
  int code = 0;
  EXPECT_FALSE(installer.StartInstall(code));
  EXPECT_EQ(code, 10002);
}

TEST_F(InstallThread, OptionalFailingJobStillEndsWithDoneEqualToTotal) {
  Put("C:\\pkg\\a.bin", "a");
  COrvaInstaller installer;
  installer.SetSourceAndData(L"C:\\pkg", L"C:\\data");
  installer.Folders(true).bin = L"C:\\out";
  ASSERT_TRUE(installer.Manifest().ParseMemory(
      R"(<x><install><fileop>
      <file name="a.bin" op="add" src="$src$" dest="$bin$"/>
      <file name="missing.bin" op="add" src="$src$" dest="$bin$" optional="1"/>
      </fileop></install></x>)"));
  Recorder rec;
  installer.SetNotifyWindow(rec.window);
  int code = -1;
  ASSERT_TRUE(installer.StartInstall(code));
  std::vector<Recorder::posted> got = rec.Drain();
  installer.StopAndWaitInstall();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].wparam, 2u);
  EXPECT_EQ(got[1].lparam, 2);
  EXPECT_EQ(got[2].wparam, 0u);
  EXPECT_TRUE(Exists("C:\\out\\a.bin"));
}

// The system refuses the thread: StartInstall fails with 10001, so the caller posts 2125 itself.
// In a child whose user may start no more processes (root is exempt from that limit, so a root
// child first becomes nobody).
TEST_F(InstallThread, ThreadCreationFailureIs10001) {
  COrvaInstaller installer;
  ASSERT_TRUE(installer.Manifest().ParseMemory(
      R"(<x><install><regop><reg op="adddir" root="hklm" path="Software\Larkel" orvaDir="Room"/></regop></install></x>)"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    const struct rlimit none = {0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(11);
    int code = 0;
    const bool started = installer.StartInstall(code);
    ::_exit(started ? 12 : code == 10001 ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ReplaceMacroTest, Table) {
  struct row {
    const wchar_t* text;
    const wchar_t* macro;
    const wchar_t* value;
    const wchar_t* out;
  } rows[] = {
      {L"$bin$\\x", L"$bin$", L"C:\\B", L"C:\\B\\x"},
      {L"$bin$;$bin$", L"$bin$", L"C:\\B", L"C:\\B;C:\\B"},
      {L"$bin$", L"$bin$", L"$bin$", L"$bin$"},  // inserted text is never searched again
      {L"$BIN$", L"$bin$", L"C:\\B", L"$BIN$"},  // case-sensitive
      {L"", L"$bin$", L"C:\\B", L""},
      {L"$bin$", L"$bin$", L"", L""},
  };
  for (const row& r : rows) {
    std::wstring t = r.text;
    ReplaceMacro(&t, r.macro, r.value);
    EXPECT_EQ(t, r.out) << plat::text::wide_to_utf8(r.text);
  }
}

// The fields of each job kind, for the all-users set (elevated administrator) and the user's.
TEST_F(InstallThread, CompositionExpandsEachFieldForTheChosenSet) {
  for (bool admin : {true, false}) {
    tqn::test::env_pin sid{ws::kSidEnv, admin ? tqn::sandbox::kAdminSid : tqn::sandbox::kAliceSid};
    tqn::test::env_pin elevated{ws::kElevatedEnv, admin ? "1" : nullptr};
    COrvaInstaller installer;
    installer.SetSourceAndData(L"S", L"D");
    PackageFolders& f = installer.Folders(admin);
    f.bin = admin ? L"AB" : L"UB";
    f.uninstall = L"UN";
    f.shell = L"SH";
    f.desktop = L"DK";
    f.startMenu = L"SM";
    ASSERT_TRUE(installer.Manifest().ParseMemory(
        R"(<x><install>
        <fileop><file name="a" op="add" src="$src$\x" dest="$bin$|$uninstall$|$data$|$shell$|$bin$"/>
                <file op="addDir" src="" dest="$bin$\sub"/></fileop>
        <shortcutop><shortcut op="add" target="$bin$|$startMenu$|$uninstall$" iconFile="$bin$\i.exe"
                              linkFile="$desktop$|$startMenu$" currDir="$bin$"/></shortcutop>
        </install></x>)"));
    int count = 0;
    IOrvaEventItem* tree = installer.ComposeInstallJob(count);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(count, 3);
    auto* root = static_cast<COrvaEventItem*>(tree);
    ASSERT_EQ(root->Children().size(), 2u);
    auto* files = static_cast<COrvaEventItem*>(root->Children()[0]);
    auto* links = static_cast<COrvaEventItem*>(root->Children()[1]);
    const std::wstring B = admin ? L"AB" : L"UB";
    const FileJob& a = static_cast<COrvaFileOpEvent*>(files->Events()[0])->Job();
    EXPECT_EQ(a.src, L"S\\x\\");
    EXPECT_EQ(a.dest, B + L"|UN|D|SH|" + B + L"\\");
    const FileJob& d = static_cast<COrvaFileOpEvent*>(files->Events()[1])->Job();
    EXPECT_EQ(d.src, L"\\");
    EXPECT_EQ(d.dest, B + L"\\sub\\");
    const ShortCutJob& s = static_cast<COrvaShortCutOpEvent*>(links->Events()[0])->Job();
    EXPECT_EQ(s.target, B + L"|SM|UN");
    EXPECT_EQ(s.iconFile, B + L"\\i.exe");
    EXPECT_EQ(s.linkFile, L"DK|SM");
    EXPECT_EQ(s.currDir, L"$bin$");  // not a macro field
    delete tree;
  }
}

}  // namespace
}  // namespace install_thread_test_cases
