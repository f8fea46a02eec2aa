// Launches on the sandbox machine with real processes (the sandbox program).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace {

using namespace plat::winsys;
namespace fs_text = plat::text;

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tqn::test::tmp_path("launchroot");
    Build(true);
    std::string dir = plat::paths::dir_name(SANDBOX_PROGRAM);
    programs_pin_.set(dir.c_str());
    // The sandbox program's order (through the environment): exit at once.
    exit_pin_.set("0");
    // Program files of the machine: the sandbox program as an ELF file, its PE stand-in, a text.
    ASSERT_TRUE(tqn::test::write_file(root_ + "/C/Prog/elf.exe", tqn::test::read_file(SANDBOX_PROGRAM)));
    ASSERT_EQ(tqn::test::run_program({PYTHON_EXE, MAKE_MIN_PE, root_ + "/C/Prog/Stand In.exe", "--payload",
                                      "sandbox-program:sandbox_program"}),
              0);
    ASSERT_EQ(tqn::test::run_program({PYTHON_EXE, MAKE_MIN_PE, root_ + "/C/Prog/bad.exe", "--payload",
                                      "sandbox-program:../evil"}),
              0);
    ASSERT_TRUE(tqn::test::write_file(root_ + "/C/Prog/notes.exe", "plain text"));
  }
  void Build(bool uac) {
    tqn::sandbox::machine_builder b;
    b.uac_accept(uac);
    ASSERT_TRUE(b.build(root_));
    ASSERT_TRUE(set_root(root_));
  }
  // Runs a launch to its end; the sandbox program's record line.
  std::vector<std::string> Ran(launched_process& p) {
    EXPECT_NE(p.handle, nullptr);
    if (!p.handle) return {};
    EXPECT_EQ(p.handle->wait(plat::sync::kInfinite), plat::sync::wait_object_0);
    for (const std::string& l : Lines(tqn::test::read_file(root_ + "/programs.log"))) {
      std::vector<std::string> f = Fields(l);
      if (!f.empty() && f[0] == std::to_string(p.pid)) return f;
    }
    ADD_FAILURE() << "no record of " << p.pid;
    return {};
  }
  std::vector<std::string> LaunchLog() { return Lines(tqn::test::read_file(root_ + "/launch.log")); }

  tqn::test::env_pin root_pin_{kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_pin_{kSidEnv, nullptr};
  tqn::test::env_pin elevated_pin_{kElevatedEnv, nullptr};
  tqn::test::env_pin programs_pin_{kProgramsEnv, nullptr};
  tqn::test::env_pin exit_pin_{"SANDBOX_EXIT_CODE", nullptr};
  std::string root_;
};

TEST_F(LaunchTest, ProgramKinds) {
  launched_process p;
  ASSERT_TRUE(create_process(L"", L"C:\\Prog\\elf.exe /a \"b c\"", &p));
  std::vector<std::string> f = Ran(p);
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[1], "C:\\Prog\\elf.exe /a \"b c\"");  // the raw line
  EXPECT_EQ(f[2], "C:\\Prog\\elf.exe|/a|b c");       // split as Windows start-up code does
  EXPECT_EQ(f[3], tqn::sandbox::kAliceSid);
  EXPECT_EQ(f[4], "0");

  launched_process pe;
  ASSERT_TRUE(create_process(L"c:\\prog\\stand in.exe", L"\"C:\\Prog\\Stand In.exe\" --x=1", &pe));
  f = Ran(pe);
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[2], "C:\\Prog\\Stand In.exe|--x=1");

  struct bad {
    const wchar_t* program;
    uint32_t error;
  } bads[] = {
      {L"C:\\Prog\\notes.exe", ERROR_BAD_EXE_FORMAT},
      {L"C:\\Prog\\bad.exe", ERROR_BAD_EXE_FORMAT},  // a name that is not a plain name
      {L"C:\\Prog\\missing.exe", ERROR_FILE_NOT_FOUND},
      {L"C:\\..\\x.exe", ERROR_FILE_NOT_FOUND},
  };
  size_t lines = LaunchLog().size();
  for (const bad& b : bads) {
    launched_process none;
    EXPECT_FALSE(create_process(b.program, b.program, &none));
    EXPECT_EQ(last_error(), b.error) << fs_text::wide_to_utf8(b.program);
  }
  EXPECT_EQ(LaunchLog().size(), lines);
}

TEST_F(LaunchTest, RunasAndTokens) {
  struct row {
    const char* caller_sid;  // nullptr: started by hand (the console user)
    const char* child_sid;
  } rows[] = {
      {nullptr, tqn::sandbox::kAdminSid},                  // a standard user: the administrator account
      {tqn::sandbox::kAdminSid, tqn::sandbox::kAdminSid},  // an administrator: the same user
  };
  for (const row& r : rows) {
    sid_pin_.set(r.caller_sid);
    launched_process p;
    ASSERT_TRUE(shell_execute(L"runas", L"C:\\Prog\\elf.exe", L"/install_as_admin", &p));
    std::vector<std::string> f = Ran(p);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[3], r.child_sid);
    EXPECT_EQ(f[4], "1");
    EXPECT_EQ(f[1], "C:\\Prog\\elf.exe /install_as_admin");
    std::vector<std::string> log = Fields(LaunchLog().back());
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0], "ShellExecuteExW runas");
    EXPECT_EQ(log[3], r.child_sid);
    EXPECT_EQ(log[6], std::to_string(p.pid));
  }
  sid_pin_.set(nullptr);

  token_handle t = 0;
  ASSERT_TRUE(token_for_user(fs_text::utf8_to_wide(tqn::sandbox::kAliceSid), false, &t));
  launched_process p;
  ASSERT_TRUE(create_process_with_token(t, L"C:\\Prog\\elf.exe", L"elf.exe", &p));
  std::vector<std::string> f = Ran(p);
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[3], tqn::sandbox::kAliceSid);
  EXPECT_EQ(f[4], "0");
  close_handle(t);
  EXPECT_FALSE(create_process_with_token(t, L"C:\\Prog\\elf.exe", L"elf.exe", &p));
  EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);

  launched_process url;
  size_t before = LaunchLog().size();
  ASSERT_TRUE(shell_execute(L"open", L"https://example.invalid/x", L"", &url));
  EXPECT_EQ(url.pid, 0u);
  EXPECT_EQ(LaunchLog().size(), before + 1);
}

TEST_F(LaunchTest, RefusingUacStartsNothing) {
  Build(false);
  size_t before = LaunchLog().size();
  // The suite's machine root is shared: earlier tests' programs may have written here already.
  const std::string programs_before = tqn::test::read_file(root_ + "/programs.log");
  launched_process p;
  EXPECT_FALSE(shell_execute(L"runas", L"C:\\Prog\\elf.exe", L"", &p));
  EXPECT_EQ(last_error(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(p.handle, nullptr);
  EXPECT_EQ(LaunchLog().size(), before);
  EXPECT_EQ(tqn::test::read_file(root_ + "/programs.log"), programs_before);
}

}  // namespace

namespace {

TEST_F(LaunchTest, LaunchLogKeepsNoSecrets) {
  const std::wstring line =
      L"C:\\Prog\\elf.exe /install_as_admin --pwd=\"conf pw\" --token=T0k --cred=Cr3d --window.password=WinPw "
      L"--tk=Tk9 --cid=42";
  launched_process p;
  ASSERT_TRUE(create_process(L"", line, &p));
  std::vector<std::string> f = Ran(p);
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[1], fs_text::wide_to_utf8(line));  // the child still gets its options
  std::string log = tqn::test::read_file(root_ + "/launch.log");
  for (const char* secret : {"conf pw", "T0k", "Cr3d", "WinPw", "Tk9"}) EXPECT_EQ(log.find(secret), std::string::npos);
  std::vector<std::string> entry = Fields(LaunchLog().back());
  ASSERT_EQ(entry.size(), 7u);
  EXPECT_EQ(entry[2],
            "C:\\Prog\\elf.exe /install_as_admin --pwd=<redacted> --token=<redacted> --cred=<redacted> "
            "--window.password=<redacted> --tk=<redacted> --cid=42");
}

}  // namespace
