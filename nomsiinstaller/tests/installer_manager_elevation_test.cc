// Elevation, relaunch and finishing: the secrets block and its pipe, the elevated copy's
// parameters, the parent's watch over its copy (a real elevated installer instance, killed), the
// end of a successful install and the capture-service check.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "nomsiinstaller/elevation_secrets.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/installer_manager.h"
#include "nomsiinstaller/language.h"
#include "nomsiinstaller/res/resources.h"
#include "platform/os/os.h"
#include "platform/paths/paths.h"
#include "platform/pipe/pipe.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"

namespace installer_manager_elevation_test_cases {

namespace {

namespace win = plat::win;
namespace ws = plat::winsys;
using installer::CInstallerManager;
using installer::ElevationSecrets;

// The block tests accept a digest only as 64 hex digits, so this constant has that form. It is
// compared purely as text, and no package file on the sandbox machine has to match it.
const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// ---- The block ----

TEST(ElevationSecretsBlock, RoundTripFieldByField) {
  // The two non-ASCII letters make the byte length differ from the character count, so a length
  // taken from the wide string would show up below.
  ElevationSecrets s;
  s.window_password = L"p\u00e4ss w\u00f6rd";
  s.package_sha256 = kDigest;
  const std::string wire = installer::SerializeElevationSecrets(s);
  // Kind, four little-endian length bytes, the bytes; the end marker last.
  ASSERT_GE(wire.size(), 5u);
  EXPECT_EQ(wire[0], 1);
  // Nine characters, of which ä and ö take two bytes each: 7 + 2 * 2 = 11. The length stays below
  // 256, so the lowest length byte alone holds it.
  EXPECT_EQ(static_cast<uint8_t>(wire[1]), 11);  // "päss wörd" in UTF-8
  // The end marker is an ordinary field header with kind 0 and length 0, hence five zero bytes.
  EXPECT_EQ(wire.substr(wire.size() - 5), std::string(5, '\0'));
  ElevationSecrets back;
  ASSERT_TRUE(installer::ParseElevationSecrets(wire, &back));
  EXPECT_TRUE(back.received);
  EXPECT_EQ(back.window_password, s.window_password);
  EXPECT_EQ(back.package_sha256, kDigest);

  // Nothing to hand over: just the end marker, still a block.
  ASSERT_TRUE(installer::ParseElevationSecrets(installer::SerializeElevationSecrets({}), &back));
  // `back` still holds the password and digest of the first parse, so the empty fields below also
  // prove that parsing clears what the target held before.
  EXPECT_TRUE(back.received);
  EXPECT_TRUE(back.window_password.empty());
  EXPECT_TRUE(back.package_sha256.empty());

  // A kind of a later version is skipped.
  std::string later = std::string("\x09\x02\0\0\0xy", 7) + wire;
  // The extra field is kind 9, length 2, payload "xy", 7 bytes in all. The explicit count is
  // needed because the literal contains zero bytes, at which a plain C string would end.
  ASSERT_TRUE(installer::ParseElevationSecrets(later, &back));
  EXPECT_EQ(back.package_sha256, kDigest);
}

// Refusal has two parts: the parser answers false, and for cut blocks it also empties the output,
// so a caller that ignores the result does not go on with half a block.
TEST(ElevationSecretsBlock, MalformedBlocksAreRefusedWhole) {
  ElevationSecrets s;
  s.window_password = L"secret";
  s.package_sha256 = kDigest;
  const std::string wire = installer::SerializeElevationSecrets(s);
  ElevationSecrets out;
  // Every cut short form.
  for (size_t n = 0; n < wire.size(); ++n) {
    // Refilled on each pass, since the previous pass emptied it. The last cuts remove only bytes
    // of the end marker, so even two complete fields do not count without it.
    out.window_password = L"left";
    EXPECT_FALSE(installer::ParseElevationSecrets(wire.substr(0, n), &out)) << n;
    EXPECT_TRUE(out.window_password.empty());
    EXPECT_FALSE(out.received);
  }
  // 17 * 1024 = 17408 bytes, which is 0x4400, so the loop below writes the length bytes 00 44 00
  // 00, lowest first. The length is truthful and the end marker follows, which leaves the size as
  // the only reason to refuse.
  const std::string big(17 * 1024, 'x');
  std::string oversized = std::string("\x01", 1);
  for (int i = 0; i < 4; ++i) oversized.push_back(static_cast<char>((big.size() >> (8 * i)) & 0xff));
  oversized += big + std::string(5, '\0');
  // Each row breaks one rule and is otherwise well formed. The "digest not hex" row, for example,
  // has the right length (0x40 = 64) and a proper end marker, so only the letter G can make it
  // fail.
  struct Row {
    const char* what;
    std::string wire;
  } rows[] = {
      {"oversized field", oversized},
      {"bytes after the end", wire + "x"},
      {"end marker with a length", std::string("\0\x01\0\0\0x", 6)},
      {"digest not hex", std::string("\x02\x40\0\0\0", 5) + std::string(64, 'G') + std::string(5, '\0')},
      {"digest short", std::string("\x02\x03\0\0\0abc", 8) + std::string(5, '\0')},
      {"password twice", std::string("\x01\x01\0\0\0a\x01\x01\0\0\0b", 12) + std::string(5, '\0')},
      {"empty password field", std::string("\x01\0\0\0\0", 5) + std::string(5, '\0')},
  };
  for (const Row& r : rows) EXPECT_FALSE(installer::ParseElevationSecrets(r.wire, &out)) << r.what;
}

// Both calls take ownership of the descriptor they are given and close it on success and on
// failure alike. Callers must not close it again, because the number may by then belong to
// something else.
TEST(ElevationSecretsBlock, ThroughAPipeOnceThenClosed) {
  ElevationSecrets s;
  s.window_password = L"pw";
  s.package_sha256 = kDigest;
  int p[2];
  ASSERT_TRUE(plat::pipe::create(p, false, true));
  // Writing and reading happen one after the other on the same thread, so the whole block has to
  // fit into the pipe's buffer, or the write would wait for a reader that never comes.
  ASSERT_TRUE(installer::WriteElevationSecrets(p[1], s));
  ElevationSecrets out;
  ASSERT_TRUE(installer::ReadElevationSecrets(p[0], &out));
  EXPECT_EQ(out.window_password, L"pw");
  EXPECT_EQ(out.package_sha256, kDigest);
  // Both ends were closed by the two calls.
  EXPECT_FALSE(plat::pipe::close(p[0]));
  // A close that fails is the evidence here: the descriptor is no longer open.
  EXPECT_FALSE(plat::pipe::close(p[1]));

  // A writer that stops half-way: refused, the read end closed all the same.
  ASSERT_TRUE(plat::pipe::create(p, false, false));
  const std::string wire = installer::SerializeElevationSecrets(s);
  // The password field takes 1 + 4 + 2 = 7 bytes, so 9 bytes end inside the header of the digest
  // field. The password has arrived complete and must still be dropped with the rest.
  ASSERT_EQ(plat::pipe::write(p[1], wire.data(), 9), 9);
  // Closing the write end gives the reader its end of file. Left open, the read below would wait
  // for the remaining bytes.
  plat::pipe::close(p[1]);
  out.window_password = L"left";
  EXPECT_FALSE(installer::ReadElevationSecrets(p[0], &out));
  EXPECT_TRUE(out.window_password.empty());
  EXPECT_FALSE(plat::pipe::close(p[0]));

  // A block too large to be one the parent writes is refused on both sides.
  ElevationSecrets huge;
  huge.window_password.assign(20000, L'x');
  ASSERT_TRUE(plat::pipe::create(p, false, true));
  EXPECT_FALSE(installer::WriteElevationSecrets(p[1], huge));
  // The writer closes its end even when it refuses the block before handing anything over; only
  // the read end is left for the test to close.
  EXPECT_FALSE(plat::pipe::close(p[1]));
  plat::pipe::close(p[0]);
  // Well-formed fields that never end: the reader stops at its bound.
  ASSERT_TRUE(plat::pipe::create(p, false, false));
  std::string flood;
  // Each field is kind 9 with length 0x03e8 = 1000, so 20 of them make 20 * 1005 = 20100 bytes.
  // Unknown kinds are skipped, not refused, so no single field gives the reader a reason to stop.
  for (int i = 0; i < 20; ++i) flood += std::string("\x09\xe8\x03\0\0", 5) + std::string(1000, 'f');
  ASSERT_EQ(plat::pipe::write(p[1], flood.data(), flood.size()), static_cast<ssize_t>(flood.size()));
  plat::pipe::close(p[1]);
  EXPECT_FALSE(installer::ReadElevationSecrets(p[0], &out));
  EXPECT_FALSE(installer::ReadElevationSecrets(-1, &out));
}

// ---- The manager ----

struct ElevationSeen {
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
  std::wstring text;
};
// A window procedure is a plain function without access to the fixture, so the record is global.
// Build empties it, and tests that count messages in several steps clear it in between.
std::vector<ElevationSeen> g_elevation_seen;

// Stands in for the engine window's procedure. Messages from WM_USER upwards are recorded and
// answered with 0, so none of them reaches the manager by itself; the tests pass them on by hand
// where needed.
intptr_t ElevationRecorder(win::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == installer::WM_INSTALLER_SET_STATUS) {
    // The text is copied during the call, because the pointer in the wparam need not be valid once
    // the message has been handled.
    g_elevation_seen.push_back({message, 0, lparam, reinterpret_cast<const wchar_t*>(wparam)});
    return 0;
  }
  if (message >= win::WM_USER) {
    g_elevation_seen.push_back({message, wparam, lparam, L""});
    return 0;
  }
  return win::def_window_proc(w, message, wparam, lparam);
}

class Elevation : public ::testing::Test {
 protected:
  void SetUp() override { Build(tqn::sandbox::machine_builder()); }
  // May be called again within a test: the counter gives each machine its own directory, so log
  // files read through `root_` start without the records of the previous machine. The window is
  // created once and shared by all machines of a test.
  void Build(tqn::sandbox::machine_builder b) {
    static int n = 0;
    root_ = tqn::test::tmp_path("elevation" + std::to_string(++n));
    ASSERT_TRUE(b.build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    sid_.set(tqn::sandbox::kAliceSid);
    // The process starts as Alice without elevation, which is the state in which an installer has
    // to relaunch itself.
    elevated_.set("0");
    session_.set("1");
    ASSERT_TRUE(installer::OpenInstallerLog(false));
    installer::RegisterResources(nullptr);
    // These are process-wide, and CleanAndExitInstaller leaves g_bQuit set, so a test must not
    // inherit them from the one before.
    installer::g_bQuit = false;
    installer::g_nExitCode = 0;
    g_elevation_seen.clear();
    if (!window_) {
      win::wnd_class wc;
      wc.proc = ElevationRecorder;
      wc.class_name = L"elevation test window";
      win::register_class(wc);
      window_ = win::create_window_ex(0, wc.class_name, L"engine", win::WS_POPUP, 0, 0, 0, 0, 0, nullptr, nullptr);
    }
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override {
    for (win::hwnd w : {window_}) {
      if (w) win::destroy_window(w);
    }
    // Runs after the window is gone, to empty the thread's queue so that messages still waiting do
    // not show up in the next test.
    Pump();
    installer::PondraCleanup();
    installer::CloseInstallerLog();
  }
  // The secrets block has been dealt with by the time this returns: tests look at `m_secrets` and
  // the options right away. The window is the recording one, so notifications end up in
  // `g_elevation_seen`.
  std::unique_ptr<CInstallerManager> Make(const std::wstring& line) {
    auto m = std::make_unique<CInstallerManager>(line.c_str());
    m->SetInstallerWindow(window_);
    return m;
  }
  // Posted messages reach the recorder only when they are dispatched, so this has to run between
  // the action under test and a look at what Of returns.
  void Pump() {
    win::msg m;
    while (win::peek_message(&m, 0, 0, 0, win::PM_REMOVE)) win::dispatch_message(&m);
  }
  std::vector<ElevationSeen> Of(uint32_t message) {
    std::vector<ElevationSeen> out;
    for (const ElevationSeen& s : g_elevation_seen) {
      if (s.message == message) out.push_back(s);
    }
    return out;
  }
  std::string Log() { return tqn::test::read_file(installer::InstallerLogPath()); }
  bool Logged(const std::string& s) { return Log().find(s) != std::string::npos; }
  std::string Launches() { return tqn::test::read_file(root_ + "/launch.log"); }
  std::string Programs() { return tqn::test::read_file(root_ + "/programs.log"); }
  // The raw command line the sandbox program started as `pid` recorded.
  std::string RecordedLine(uint32_t pid) {
    // The program writes its record in its own time, so this polls. A record starts with the pid
    // and a tab, and the command line runs up to the next tab. On a timeout the expectation fails
    // and the result is empty.
    std::string line;
    EXPECT_TRUE(tqn::test::wait_until([&] {
      const std::string log = Programs();
      const size_t at = log.find(std::to_string(pid) + "\t");
      // The pid has to stand at the start of a line; otherwise a search for 312 would also match
      // the end of 5312.
      if (at == std::string::npos || (at != 0 && log[at - 1] != '\n')) return false;
      const size_t b = log.find('\t', at) + 1;
      line = log.substr(b, log.find('\t', b) - b);
      return true;
    }));
    return line;
  }

  std::string root_;
  win::hwnd window_ = 0;
  // The pins hold the environment that the sandbox and its programs read. Build sets the account,
  // elevation and session; the programs folder and exit code are set only where a test starts
  // programs.
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, nullptr};
  tqn::test::env_pin programs_{ws::kProgramsEnv, nullptr};
  tqn::test::env_pin exit_code_{"SANDBOX_EXIT_CODE", nullptr};
};

TEST_F(Elevation, PackageDigestEqualsSha256sum) {
  const std::string file = ws::map_path(L"C:\\Users\\Public\\Downloads\\RadUdad.cab");
  std::string bytes;
  // Since 7 is odd, the low byte of i * 7 runs through all 256 values, zero and those above 127
  // included. At i = 37, for example, 259 is cut to 3.
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7));
  ASSERT_TRUE(tqn::test::write_file(file, bytes));
  std::string hex;
  ASSERT_TRUE(installer::FileSha256(L"C:\\Users\\Public\\Downloads\\RadUdad.cab", &hex));
  // sha256sum prints 64 hex digits followed by the file name, so only the first 64 characters are
  // compared.
  EXPECT_EQ(hex, tqn::test::sh_out("sha256sum '" + file + "'").substr(0, 64));
  EXPECT_FALSE(installer::FileSha256(L"C:\\Users\\Public\\Downloads\\missing.cab", &hex));
  // `hex` held the digest of the first file until here, so a failed call must clear it and not
  // leave a value that looks like a result.
  EXPECT_TRUE(hex.empty());
}

// The elevated copy reads the block it was told of, once, only with "/install_as_admin"; the
// options take the password under the command line's own conditions.
TEST_F(Elevation, ChildTakesTheBlockOnlyAsTheElevatedCopy) {
  // `head` goes before the descriptor option and `tail` after it. `read` tells whether the block
  // is consumed at all, and `password` what the options end up with, which can be empty although
  // the block carried one.
  struct Row {
    std::wstring head, tail;
    bool read;
    std::wstring password;
  } rows[] = {
      {L"/install_as_admin", L"/accept_gdpr /autologinwindows --window.username='room'", true, L"Pa55 word"},
      {L"/install_as_admin", L"/autologinwindows --window.username='room'", true, L""},  // no /accept_gdpr
      {L"/install_as_admin", L"/accept_gdpr", true, L""},                                 // no /autologinwindows
      {L"/accept_gdpr", L"/autologinwindows --window.username='room'", false, L""},       // not the elevated copy
  };
  for (const Row& r : rows) {
    ElevationSecrets s;
    s.window_password = L"Pa55 word";
    s.package_sha256 = kDigest;
    int p[2];
    ASSERT_TRUE(plat::pipe::create(p, false, true));
    ASSERT_TRUE(installer::WriteElevationSecrets(p[1], s));
    // The manager lives in the same process as the test, so the descriptor's number is valid for
    // it as it stands, without any inheritance.
    const std::wstring line = L"installer.exe " + r.head + L" --secrets_fd=" + std::to_wstring(p[0]) + L" " + r.tail;
    auto m = Make(line);
    EXPECT_EQ(m->m_secrets.received, r.read) << plat::text::wide_to_utf8(line);
    EXPECT_EQ(m->m_options.GetWindowPassword(), r.password) << plat::text::wide_to_utf8(line);
    if (r.read) {
      EXPECT_EQ(m->m_secrets.package_sha256, kDigest);
      EXPECT_FALSE(plat::pipe::close(p[0]));  // read once and closed
    } else {
      // This close succeeds only because the manager left the descriptor open; it also releases
      // it.
      EXPECT_TRUE(plat::pipe::close(p[0]));  // never touched
    }
  }
  EXPECT_TRUE(Logged("[CInstallerManager::TakeParentSecrets] password:present package digest:" + kDigest));
  // The log may say that a password was present, but never what it was.
  EXPECT_EQ(Log().find("Pa55"), std::string::npos);

  // An announced block that cannot be read leaves a digest no package has.
  int p[2];
  ASSERT_TRUE(plat::pipe::create(p, false, true));
  // With the write end closed and nothing written, the read meets the end of file at once and gets
  // no block, not even an end marker.
  plat::pipe::close(p[1]);
  auto m = Make(L"installer.exe /install_as_admin --secrets_fd=" + std::to_wstring(p[0]));
  EXPECT_FALSE(m->m_secrets.received);
  // The marker differs from the empty digest of a valid block that carried none, so a failed
  // hand-over cannot pass for a parent that had no digest to give.
  EXPECT_EQ(m->m_secrets.package_sha256, installer::kUnreadableDigest);
  EXPECT_TRUE(Logged("[CInstallerManager::TakeParentSecrets] the parent's secrets could not be read"));
  // The standard streams are never taken for the pipe.
  auto s = Make(L"installer.exe /install_as_admin --secrets_fd=0");
  EXPECT_EQ(s->m_secrets.package_sha256, installer::kUnreadableDigest);
}

// The relaunch's parameters, as the elevated copy (the sandbox program standing in for the
// installer image) received them.
class Relaunch : public Elevation {
 protected:
  // Replaces the base set-up so that the installer image is the sandbox program, which records its
  // command line and exits with the code set here. The programs folder must point to where that
  // program was built.
  void SetUp() override {
    tqn::sandbox::machine_builder b;
    b.installer_program("sandbox_program");
    Build(b);
    programs_.set(plat::paths::dir_name(SANDBOX_PROGRAM).c_str());
    exit_code_.set("0");
  }
};

TEST_F(Relaunch, ParametersInTheirOrderWithoutThePassword) {
  // The expected order is fixed and does not follow the given line: in the second row /msi_hint
  // moves behind the flag, and --lang=0 is dropped. An uninstall passes on neither a secrets pipe
  // nor /silent.
  struct Row {
    std::wstring line;
    std::string want;  // "N" stands for the descriptor's number
  } rows[] = {
      {L"installer.exe /accept_gdpr /silent --window.option.flag=288 /autologinwindows --window.username='room' "
       L"--window.password=S3cr3tPw --lang=2052",
       "/install_as_admin --secrets_fd=N /accept_gdpr /silent --window.option.flag=288 /autologinwindows "
       "--window.username='room' --lang=2052"},
      {L"installer.exe /accept_gdpr /no_autorun /msi_hint --window.option.flag=3 --lang=0",
       "/install_as_admin --secrets_fd=N /accept_gdpr /no_autorun --window.option.flag=3 /msi_hint"},
      // Without a password no log-on travels; without /accept_gdpr the options are not read.
      {L"installer.exe /accept_gdpr /autologinwindows --window.username='room'",
       "/install_as_admin --secrets_fd=N /accept_gdpr"},
      {L"installer.exe --window.option.flag=288 /autologinwindows --window.username='room' --window.password=x",
       "/install_as_admin --secrets_fd=N"},
      {L"installer.exe /installskylent --lang=1033", "/install_as_admin --secrets_fd=N --lang=1033"},
      {L"installer.exe /uninstall /keep_data /silent", "/uninstall /keep_data"},
      {L"installer.exe /uninstall", "/uninstall"},
  };
  for (const Row& r : rows) {
    auto m = Make(r.line);
    ASSERT_TRUE(m->LaunchInstallerAsAdmin()) << plat::text::wide_to_utf8(r.line);
    ASSERT_TRUE(m->m_pElevatedChild);
    const uint32_t pid = m->m_pElevatedChild->id();
    const std::string raw = RecordedLine(pid);
    std::string got = raw;
    const size_t fd = got.find("--secrets_fd=");
    // The descriptor's number varies from run to run, so the digits after the 13 characters of
    // "--secrets_fd=" are replaced by N, up to the next blank or the end of the line. Uninstall
    // lines have no such option and stay as they are.
    if (fd != std::string::npos) {
      const size_t end = got.find(' ', fd);
      got.replace(fd + 13, (end == std::string::npos ? got.size() : end) - fd - 13, "N");
    }
    const std::string image = "C:\\Users\\Public\\Downloads\\Installer.exe";
    EXPECT_EQ(got, image + " " + r.want) << plat::text::wide_to_utf8(r.line);
    // Each option once.
    const size_t flag = raw.find("--window.option.flag=");
    // The first and last occurrence coincide when the option appears once; when it is absent both
    // searches give npos, so the same check fits all rows.
    EXPECT_EQ(flag, raw.rfind("--window.option.flag="));
    EXPECT_NE(Launches().find(std::string("ShellExecuteExW runas\t")), std::string::npos);
    // The launch log collects the launches of all rows, and the pid at the end ties the record to
    // this row's copy.
    EXPECT_NE(Launches().find(std::string("\t") + tqn::sandbox::kAdminSid + "\t1\t1\t" + std::to_string(pid)),
              std::string::npos)
        << Launches();
  }
  // No password anywhere a local process could read it.
  const std::string programs = Programs();
  // The option's name is searched for as well as the value, which also covers the row whose
  // password is just "x", too short to look for by itself.
  for (const std::string& text : {programs, Launches(), Log()}) {
    EXPECT_EQ(text.find("S3cr3tPw"), std::string::npos);
    EXPECT_EQ(text.find("window.password"), std::string::npos);
  }
}

// A refusal happens before anything is started. The user name travels inside single quotes, so a
// quote within it would end the value early. In the second row the flag option alone has 21 + 1000
// = 1021 characters, and the other parameters take the line past 1022.
TEST_F(Relaunch, UnsafeOrRefusedRelaunchesFailWith13003) {
  struct Row {
    std::wstring line;
    std::string logged;
  } rows[] = {
      {L"installer.exe /accept_gdpr /autologinwindows --window.username=\"ro'om\" --window.password=pw",
       "[CInstallerManager::LaunchInstallerAsAdmin] refused: the user name holds a single quote"},
      {L"installer.exe /accept_gdpr --window.option.flag=" + std::wstring(1000, L'7'),
       "[CInstallerManager::LaunchInstallerAsAdmin] refused: the parameters are longer than 1022 characters:"},
  };
  for (const Row& r : rows) {
    g_elevation_seen.clear();
    const size_t launches = Launches().size();
    auto m = Make(r.line);
    EXPECT_FALSE(m->TryLaunchInstallerAsAdmin());
    // TryLaunchInstallerAsAdmin also answers false when the copy was started, because this process
    // then must not install. The state tells the two apart: 0 here, 1 while waiting for a copy.
    EXPECT_EQ(m->m_nState, 0);
    Pump();
    auto done = Of(installer::WM_INSTALLER_INSTALL_COMPLETE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].wparam, 13003u);
    EXPECT_TRUE(Logged(r.logged)) << r.logged;
    EXPECT_EQ(Launches().size(), launches);  // nothing started
  }
  // The elevated copy goes on by itself.
  auto self = Make(L"installer.exe /install_as_admin");
  // True means that this process carries on with the installation; being the elevated copy
  // already, it launches no further one.
  EXPECT_TRUE(self->TryLaunchInstallerAsAdmin());
  EXPECT_TRUE(Logged("[CInstallerManager::TryLaunchInstallerAsAdmin]"));

  // The user refuses the elevation.
  tqn::sandbox::machine_builder b;
  b.installer_program("sandbox_program").uac_accept(false);
  Build(b);
  auto m = Make(L"installer.exe");
  EXPECT_FALSE(m->LaunchInstallerAsAdmin());
  EXPECT_TRUE(Logged("[CInstallerManager::LaunchInstallerAsAdmin] Failed to execute for:5"));
  EXPECT_FALSE(m->m_pElevatedChild);
  // Without a child there is nothing to watch, so a refused elevation must not be reported a
  // second time as a lost copy.
  EXPECT_FALSE(m->PollElevatedChild());
}

// A copy that ends without reporting (here it simply exits) is noticed once; one that reported
// is left alone.
TEST_F(Relaunch, ChildThatEndsWithoutReportingIsAnError) {
  auto m = Make(L"installer.exe /silent");
  // The window is created hidden, so it has to be shown first for the visibility check below to
  // mean anything.
  win::show_window(window_, win::SW_SHOW);
  ASSERT_FALSE(m->TryLaunchInstallerAsAdmin());
  EXPECT_EQ(m->m_nState, 1);
  EXPECT_FALSE(win::is_visible(window_));  // the waiting instance hides its window
  ASSERT_TRUE(m->m_pElevatedChild);
  // Waiting for the exit first makes the poll's answer certain instead of a matter of timing.
  ASSERT_EQ(m->m_pElevatedChild->wait(plat::sync::kInfinite), plat::sync::wait_object_0);
  // The first poll after the end reports the loss and the second stays quiet, which is why a
  // single completion message is found below. Even exit code 0 counts as a failure: only a message
  // from the copy stands for success.
  EXPECT_TRUE(m->PollElevatedChild());
  EXPECT_FALSE(m->PollElevatedChild());
  Pump();
  auto done = Of(installer::WM_INSTALLER_INSTALL_COMPLETE);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].wparam, 13003u);
  EXPECT_TRUE(Logged("ended without reporting, exit code:0"));

  auto reported = Make(L"installer.exe");
  ASSERT_TRUE(reported->LaunchInstallerAsAdmin());
  ASSERT_EQ(reported->m_pElevatedChild->wait(plat::sync::kInfinite), plat::sync::wait_object_0);
  // The report from the copy makes the manager let go of its child, so the poll finds nothing to
  // complain about although the process has ended.
  reported->NotifyDataHandler(installer::WM_INSTALL_ROOM_CHILD_COMPLETE, 1, 0);
  EXPECT_FALSE(reported->PollElevatedChild());
  EXPECT_FALSE(reported->m_pElevatedChild);
}

// A real elevated installer instance: it reads the block from the inherited pipe (the digest of
// the package beside the image, the password), its command line holds no password, and killed
// with SIGKILL it makes the waiting parent report 13003 and show the error page.
TEST_F(Elevation, KilledElevatedChildMakesTheParentShow13003) {
  programs_.set(plat::paths::dir_name(INSTALLER_PROGRAM).c_str());
  // Not a package at all: whatever the copy does with it, it ends on its error page and waits.
  const std::string package = ws::map_path(L"C:\\Users\\Public\\Downloads\\RadUdad.cab");
  ASSERT_TRUE(tqn::test::write_file(package, std::string(4096, 'Q')));
  const std::string sha = tqn::test::sh_out("sha256sum '" + package + "'").substr(0, 64);

  auto m = Make(L"installer.exe /accept_gdpr /silent /autologinwindows --window.username='room' "
                L"--window.password=Kill3dPw --lang=2052");
  EXPECT_FALSE(m->TryLaunchInstallerAsAdmin());
  ASSERT_EQ(m->m_nState, 1);
  ASSERT_TRUE(m->m_pElevatedChild);
  tqn::test::child_guard guard(static_cast<pid_t>(m->m_pElevatedChild->id()));
  // The elevated copy runs under the admin account and writes its log in that profile, apart from
  // the parent's log that Log() reads.
  const std::string child_log = root_ + "/C/Users/admin/AppData/Roaming/Larkel/installer.txt";
  // The line appears once the copy has dealt with the block, so the checks that follow do not race
  // with its start.
  ASSERT_TRUE(tqn::test::wait_until([&] {
    return tqn::test::read_file(child_log).find("[CInstallerManager::TakeParentSecrets]") != std::string::npos;
  }, 120));
  EXPECT_NE(tqn::test::read_file(child_log).find("password:present package digest:" + sha), std::string::npos)
      << tqn::test::read_file(child_log);
  // The kernel separates the arguments here with zero bytes, not blanks, so each search stays
  // within a single argument.
  const std::string cmdline = tqn::test::read_file("/proc/" + std::to_string(guard.pid()) + "/cmdline");
  EXPECT_NE(cmdline.find("--secrets_fd="), std::string::npos);
  EXPECT_NE(cmdline.find("--window.username='room'"), std::string::npos);
  for (const std::string& text : {cmdline, tqn::test::read_file(child_log), Log(), Launches()}) {
    EXPECT_EQ(text.find("Kill3dPw"), std::string::npos);
  }

  // A poll on a running copy answers false and posts nothing, which the single completion message
  // counted further down confirms.
  EXPECT_FALSE(m->PollElevatedChild());  // still running
  ASSERT_TRUE(m->m_pElevatedChild->send_signal(SIGKILL));
  ASSERT_EQ(m->m_pElevatedChild->wait(plat::sync::kInfinite), plat::sync::wait_object_0);
  EXPECT_TRUE(m->PollElevatedChild());
  Pump();
  auto done = Of(installer::WM_INSTALLER_INSTALL_COMPLETE);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].wparam, 13003u);
  // 137 is 128 + 9, the usual form for a process ended by signal 9, SIGKILL.
  EXPECT_TRUE(Logged("ended without reporting, exit code:137"));
  // What the engine window hands the manager, and the error page that follows.
  m->NotifyDataHandler(installer::WM_INSTALLER_INSTALL_COMPLETE, done[0].wparam, 0);
  EXPECT_EQ(m->m_nState, 1005);
  g_elevation_seen.clear();
  m->ShowInstallError();
  auto status = Of(installer::WM_INSTALLER_SET_STATUS);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].text, L"Installation Failed, Error: 13003.");
  EXPECT_EQ(m->m_nErrorPage, 3);
}

// ---- Finishing ----

TEST_F(Elevation, CleanAndExitTellsTheParentOrStartsTheClient) {
  // `parent` says whether a waiting parent's window exists, `launched` whether the client must be
  // started. An elevated copy starts the client only when it finds no parent to tell, and
  // /no_autorun prevents the start.
  struct Row {
    std::wstring line;
    bool parent;
    bool launched;
    std::string logged;
  } rows[] = {
      {L"installer.exe /install_as_admin", true, false,
       "[CInstallerManager::CleanAndExitInstaller] send msg DEF_UNINSTALL_QR_NONADMIN_CLASSNAME to:"},
      {L"installer.exe /install_as_admin", false, true,
       "[CInstallerManager::CleanAndExitInstaller] Cannot find window:orvanet Room NonAdmin Installer Engine"},
      {L"installer.exe /install_as_admin /no_autorun", false, false,
       "[CInstallerManager::CleanAndExitInstaller()] no need auto run program!"},
      {L"installer.exe", true, true, "[CInstallerManager::CleanAndExitInstaller] Not admin process, launch PT"},
      {L"installer.exe /no_autorun", false, false, "[CInstallerManager::CleanAndExitInstaller()] no need auto run program!"},
  };
  for (const Row& r : rows) {
    const std::string tag = plat::text::wide_to_utf8(r.line) + (r.parent ? " with parent" : "");
    installer::CloseInstallerLog();
    // A new machine for each row keeps the logs apart; otherwise a line or message recorded for an
    // earlier row could satisfy a later one.
    Build(tqn::sandbox::machine_builder());
    // The waiting parent: a window of its class in another process, which records what it gets.
    ws::launched_process parent;
    if (r.parent) {
      programs_.set(plat::paths::dir_name(SANDBOX_PROGRAM).c_str());
      ASSERT_TRUE(tqn::test::write_file(ws::map_path(L"C:\\parent.exe"), tqn::test::read_file(SANDBOX_PROGRAM)));
      // Pinned only inside this block, around the creation of the parent process that needs it.
      tqn::test::env_pin windows{"SANDBOX_WINDOWS", "h:orvanet Room NonAdmin Installer Engine"};
      ASSERT_TRUE(ws::create_process(L"C:\\parent.exe", L"parent.exe", &parent));
      // The manager looks the window up by its class, so the parent must have reported itself
      // ready before the manager runs.
      ASSERT_TRUE(tqn::test::wait_until(
          [&] { return Programs().find("ready\t" + std::to_string(parent.pid)) != std::string::npos; }));
    }
    auto m = Make(r.line);
    int launched = 0;
    // Replaces the start of the client with a counter, so a run shows how often it was asked for
    // without starting a program.
    m->m_launchRoomClient = [&] { ++launched; };
    const std::wstring src = L"C:\\ProgramData\\Larkel\\install_src", data = L"C:\\ProgramData\\Larkel\\data";
    // The source folder gets a file so that its removal is tested on a folder with content. The
    // data folder has to exist for the flag that is written into Larkel.ini.
    ASSERT_TRUE(tqn::test::write_file(ws::map_path(src) + "/Install.xml", "<x/>"));
    std::filesystem::create_directories(ws::map_path(L"C:\\ProgramData") + "/Larkel/data");
    m->m_pInstaller->SetSourceAndData(src, data);
    m->CleanAndExitInstaller();
    EXPECT_EQ(m->m_nState, 2000) << tag;
    EXPECT_TRUE(installer::g_bQuit) << tag;
    EXPECT_EQ(ws::get_file_attributes(src), ws::INVALID_FILE_ATTRIBUTES) << tag;
    EXPECT_NE(tqn::test::read_file(root_ + "/shell-notify.log").find("134217728\t0\t"), std::string::npos)
        << tqn::test::read_file(root_ + "/shell-notify.log");
    EXPECT_EQ(launched, r.launched ? 1 : 0) << tag;
    EXPECT_TRUE(Logged("[CInstallerManager::CleanAndExitInstaller]")) << tag;
    EXPECT_TRUE(Logged(r.logged)) << tag << "\n" << Log();
    const bool admin = r.line.find(L"/install_as_admin") != std::wstring::npos;
    // Sent, so recorded once the call returned.
    EXPECT_EQ(Programs().find("message\t" + std::to_string(parent.pid) + "\t2045\t1\t0") != std::string::npos,
              admin && r.parent)
        << tag;
    // The terms flag, by the elevated copy only.
    std::wstring flag;
    // The default is empty, so a missing file or key reads the same as a flag never written, which
    // is what the rows without /install_as_admin expect.
    ws::get_private_profile_string(L"DovenaChat", L"need_report_gdpr_accepted", L"", &flag, 64,
                                   data + L"\\Larkel.ini");
    EXPECT_EQ(flag, admin ? L"true" : L"") << tag;
    // The parent is closed and waited for before the next row, because the second row depends on
    // no window of that class being found.
    if (parent.handle) {
      win::post_message(win::find_window(installer::kEngineClassNonAdmin, nullptr), win::WM_CLOSE, 0, 0);
      EXPECT_EQ(parent.handle->wait(plat::sync::kInfinite), plat::sync::wait_object_0);
    }
    g_elevation_seen.clear();
    installer::g_bQuit = false;
    Pump();
  }
}

TEST_F(Elevation, CaptureServiceCheckOnlyLogs) {
  {
    // Version 6.0 lies below Windows 7, which is 6.1. The identity is scoped to this block, so the
    // managers created after it see the usual system again.
    plat::os::identity_t id;
    id.version.major = 6;
    id.version.minor = 0;
    id.version.build = 6002;
    id.reported = id.version;
    plat::os::scoped_identity vista(id);
    auto old = Make(L"installer.exe --bin_home=C:\\Bin\\");
    old->CheckDwxService();
    EXPECT_TRUE(Logged("[CInstallerManager::CheckDwxService] system is lower than win7."));
  }
  // No engine in the program folder: the wrapper answers 2 (not loaded) and the run goes on.
  auto install = Make(L"installer.exe --bin_home=C:\\Bin\\");
  install->CheckDwxService();
  EXPECT_TRUE(Logged("[CInstallerManager::CheckDwxService] bin path:C:\\Bin\\,install ret:2,original ret:0")) << Log();
  // With /upgrade the check queries the service's state and installs nothing, hence a different
  // log line from the one above.
  auto upgrade = Make(L"installer.exe /upgrade --bin_home=C:\\Up\\");
  upgrade->CheckDwxService();
  EXPECT_TRUE(Logged("[CInstallerManager::CheckDwxService] bin path:C:\\Up\\,check state ret:2,can install:0"));
  // Searches the log of all three managers. The install run's own line does not match, since there
  // "bin path:" comes directly after the prefix.
  EXPECT_FALSE(Logged("[CInstallerManager::CheckDwxService] install ret:"));
}

}  // namespace
}  // namespace installer_manager_elevation_test_cases
