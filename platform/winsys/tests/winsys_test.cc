/*
 * Exercises the simulated Windows machine through its public functions, against real files,
 * symbolic links and child processes. Each fixture test gets a freshly built machine whose folder
 * is made the process's root, so expected values are that folder plus a known relative path. State
 * passes between the tests' steps and the code through the process environment (root, user,
 * elevation, session, image) and through files below the root. Tests that need another identity
 * change those variables after the set-up, and the next call is expected to see the change.
 */
#include "platform/winsys/winsys.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace {

using namespace plat::winsys;
using tqn::sandbox::machine_builder;

// A fresh machine under a root of its own for each test; the identity variables of the
// environment are cleared, so the process is "started by hand".
class WinsysTest : public ::testing::Test {
 protected:
  // Runs after the fixture's members are constructed, so the pins have already cleared the
  // variables when set_root sets the root again. The machine is built first, because the later
  // steps need the folder to exist.
  void SetUp() override {
    // Static, so the count goes on across the tests of one run and no two of them share a folder.
    static int n = 0;
    root_ = tqn::test::tmp_path("root" + std::to_string(++n));
    ASSERT_TRUE(builder_.build(root_));
    ASSERT_TRUE(set_root(root_));
    // realpath needs a buffer of PATH_MAX bytes, 4096 on Linux. The resolved name replaces the
    // first one because the tests compare whole strings with root() and map_path, where another
    // spelling of the same folder would fail.
    char buf[4096];
    ASSERT_NE(::realpath(root_.c_str(), buf), nullptr);
    root_ = buf;
  }

  // Absolute, free of links and without a trailing slash, so expected paths are made by appending
  // "/C/...".
  std::string root_;
  machine_builder builder_;
  // One pin per variable, held as members so that a test can give the variable a new value halfway
  // through with set().
  tqn::test::env_pin root_pin_{kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_pin_{kSidEnv, nullptr};
  tqn::test::env_pin elevated_pin_{kElevatedEnv, nullptr};
  tqn::test::env_pin session_pin_{kSessionEnv, nullptr};
  tqn::test::env_pin image_pin_{kImageEnv, nullptr};
};

TEST_F(WinsysTest, SetRootPointsTheRegistryIntoIt) {
  EXPECT_EQ(root(), root_);
  EXPECT_EQ(std::string(std::getenv(kRegistryRootEnv)), root_ + "/registry");
}

TEST_F(WinsysTest, MachineFileGivesUsersAndSettings) {
  machine_t m;
  ASSERT_TRUE(load_machine(&m));
  EXPECT_EQ(m.computer_name, L"ROOM-PC");
  EXPECT_TRUE(m.uac_accept);
  ASSERT_EQ(m.users.size(), 2u);
  const user_t* alice = m.console_user();
  ASSERT_NE(alice, nullptr);
  EXPECT_EQ(alice->name, L"alice");
  EXPECT_EQ(alice->profile, L"C:\\Users\\alice");
  EXPECT_FALSE(alice->administrator);
  // admin_account holds a user key (the section name), not an account name or SID, so only the
  // look-up by key fits it.
  const user_t* admin = m.find_by_key(m.admin_account);
  ASSERT_NE(admin, nullptr);
  EXPECT_TRUE(admin->administrator);
  EXPECT_EQ(m.installer_image, default_installer_image());
}

// The machine file is read again on every call: a change in place (same size, same second) and
// a file that is gone both show at once.
TEST_F(WinsysTest, MachineFileChangesShowOnTheNextRead) {
  machine_t m;
  ASSERT_TRUE(load_machine(&m));
  ASSERT_EQ(m.computer_name, L"ROOM-PC");
  const std::string file = root_ + "/machine.ini";
  std::string text = tqn::test::read_file(file);
  const size_t at = text.find("ROOM-PC");
  ASSERT_NE(at, std::string::npos);
  // Seven characters replace seven, so the file's size stays the same and a cache keyed on size or
  // on whole-second times would miss the change.
  text.replace(at, 7, "ROOM-PD");
  // "r+" writes over the existing file from its start without truncating it. As the length is
  // equal, nothing of the old text is left behind.
  FILE* f = std::fopen(file.c_str(), "r+");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  // Closing flushes the buffered text; before that, load_machine could still read the old name.
  std::fclose(f);
  ASSERT_TRUE(load_machine(&m));
  EXPECT_EQ(m.computer_name, L"ROOM-PD");
  ASSERT_EQ(::unlink(file.c_str()), 0);
  EXPECT_FALSE(load_machine(&m));
}

TEST_F(WinsysTest, NoRootNoMachine) {
  // Only the variable goes; the machine's folder is still on disk. The failures below therefore
  // come from the missing root, which is looked up at the time of the call.
  root_pin_.set(nullptr);
  machine_t m;
  EXPECT_FALSE(load_machine(&m));
  EXPECT_EQ(map_path(L"C:\\Windows"), "");
  identity_t id;
  EXPECT_FALSE(current_identity(&id));
}

// With the identity variables cleared, the user comes from the machine's console session and the
// image from the configured installer path.
TEST_F(WinsysTest, StartedByHandIsTheConsoleUserNotElevated) {
  identity_t id;
  ASSERT_TRUE(current_identity(&id));
  EXPECT_EQ(id.sid, plat::text::utf8_to_wide(tqn::sandbox::kAliceSid));
  EXPECT_FALSE(id.elevated);
  EXPECT_EQ(id.session, 1u);
  EXPECT_EQ(module_file_name(), default_installer_image());
}

TEST_F(WinsysTest, IdentityFromTheLauncher) {
  sid_pin_.set(tqn::sandbox::kAdminSid);
  elevated_pin_.set("1");
  session_pin_.set("1");
  image_pin_.set("C:\\x\\Setup.exe");
  identity_t id;
  ASSERT_TRUE(current_identity(&id));
  EXPECT_EQ(id.sid, plat::text::utf8_to_wide(tqn::sandbox::kAdminSid));
  EXPECT_TRUE(id.elevated);
  EXPECT_EQ(module_file_name(), L"C:\\x\\Setup.exe");
  // A well-formed SID that belongs to no user: the call fails instead of falling back to the
  // console user.
  sid_pin_.set("S-1-5-21-1-2-3-4242");
  EXPECT_FALSE(current_identity(&id));
}

TEST_F(WinsysTest, PathMapping) {
  ::mkdir((root_ + "/C/Users/alice/Mixed Case").c_str(), 0755);
  // Existing entries take their spelling on disk, while a missing one such as "new" stays as
  // typed. Dots are resolved in the text: in "Users\.\alice\..\admin" the ".." cancels "alice",
  // leaving Users/admin. In "Windows\..\..\x" the first ".." reaches the drive and the second
  // would go above it, so the path is refused. "C:x" is refused because it is relative to a
  // current folder on the drive.
  struct row {
    const wchar_t* in;
    const char* out;  // relative to the root; nullptr: refused
  } rows[] = {
      {L"C:\\Windows", "/C/Windows"},
      {L"c:\\windows\\SYSTEM32", "/C/Windows/system32"},
      {L"C:/Users/ALICE/mixed case/new", "/C/Users/alice/Mixed Case/new"},
      {L"C:\\Users\\.\\alice\\..\\admin", "/C/Users/admin"},
      {L"C:\\", "/C"},
      {L"C:", "/C"},
      {L"D:\\data", "/D/data"},
      {L"C:\\..\\outside", nullptr},
      {L"C:\\Windows\\..\\..\\x", nullptr},
      {L"relative\\path", nullptr},
      {L"\\\\server\\share", nullptr},
      {L"", nullptr},
      {L"C:x", nullptr},
  };
  for (const row& r : rows) {
    // All rows share the same expectations, so the trace is what tells which input failed.
    SCOPED_TRACE(plat::text::wide_to_utf8(r.in));
    std::string got = map_path(r.in);
    // The null check must come before the concatenation, as adding a null pointer to a std::string
    // is undefined.
    if (r.out) {
      EXPECT_EQ(got, root_ + r.out);
    } else {
      EXPECT_EQ(got, "");
    }
  }
}

TEST_F(WinsysTest, LinksAreFollowedOnlyInsideTheRoot) {
  std::string outside = tqn::test::tmp_path("outside-dir");
  ::mkdir(outside.c_str(), 0755);
  ASSERT_EQ(::symlink(outside.c_str(), (root_ + "/C/out").c_str()), 0);
  ASSERT_EQ(::symlink((root_ + "/C/Windows").c_str(), (root_ + "/C/win").c_str()), 0);
  EXPECT_EQ(map_path(L"C:\\out"), "");
  EXPECT_EQ(map_path(L"C:\\out\\file.txt"), "");
  // The link is followed for the check and for matching what lies below it, but the result keeps
  // the link's own name: C/win, not C/Windows.
  EXPECT_EQ(map_path(L"C:\\win\\system32"), root_ + "/C/win/system32");
}

// Deep paths: the folder of a path spelt exactly and free of links is checked in one call, any
// other path walked component by component; both give what the walk alone gave.
TEST_F(WinsysTest, DeepPathsMapAlikeWhetherTheirFolderIsSpeltExactlyOrNot) {
  const std::string sub = root_ + "/C/Users/alice/Mixed Case/Sub";
  ASSERT_TRUE(plat::paths::create_directory_chain(sub));
  ASSERT_TRUE(tqn::test::write_file(sub + "/file.txt", "x"));
  ASSERT_TRUE(tqn::test::write_file(root_ + "/C/Windows/plain.txt", "x"));
  // Rows that differ only in letter case must give the same result. Once a component is missing,
  // the rest stays as typed: "MIXED CASE\none\X.txt" becomes "Mixed Case/none/X.txt". A plain file
  // in the middle of a path is no reason to refuse it, so "plain.txt\below" still maps.
  struct row {
    const wchar_t* in;
    const char* out;  // relative to the root
  } rows[] = {
      {L"C:\\Users\\alice\\Mixed Case\\Sub\\file.txt", "/C/Users/alice/Mixed Case/Sub/file.txt"},
      {L"C:\\Users\\alice\\Mixed Case\\Sub\\FILE.TXT", "/C/Users/alice/Mixed Case/Sub/file.txt"},
      {L"c:\\users\\ALICE\\mixed case\\sub\\File.Txt", "/C/Users/alice/Mixed Case/Sub/file.txt"},
      {L"C:\\Users\\alice\\Mixed Case\\Sub", "/C/Users/alice/Mixed Case/Sub"},
      {L"C:\\Users\\alice\\Mixed Case\\Sub\\new.txt", "/C/Users/alice/Mixed Case/Sub/new.txt"},
      {L"C:\\Users\\alice\\Mixed Case\\none\\deeper\\x.txt", "/C/Users/alice/Mixed Case/none/deeper/x.txt"},
      {L"C:\\Users\\alice\\MIXED CASE\\none\\X.txt", "/C/Users/alice/Mixed Case/none/X.txt"},
      {L"C:\\Windows\\PLAIN.TXT", "/C/Windows/plain.txt"},
      {L"C:\\Windows\\plain.txt\\below", "/C/Windows/plain.txt/below"},
      {L"C:\\Users\\alice\\Mixed Case\\Sub\\..\\Sub\\.\\file.txt", "/C/Users/alice/Mixed Case/Sub/file.txt"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(plat::text::wide_to_utf8(r.in));
    EXPECT_EQ(map_path(r.in), root_ + r.out);
  }
}

TEST_F(WinsysTest, LinksDeepInAPathAreFollowedOnlyInsideTheRoot) {
  const std::string outside = tqn::test::tmp_path("outside-deep");
  ASSERT_TRUE(plat::paths::create_directory_chain(outside + "/deep"));
  ASSERT_TRUE(tqn::test::write_file(outside + "/deep/file.txt", "x"));
  ASSERT_EQ(::symlink(outside.c_str(), (root_ + "/C/Users/alice/out").c_str()), 0);
  ASSERT_EQ(::symlink((root_ + "/C/Windows").c_str(), (root_ + "/C/Users/alice/win").c_str()), 0);
  // A link as the folder of the path, below it, or as the last entry.
  EXPECT_EQ(map_path(L"C:\\Users\\alice\\out\\deep\\file.txt"), "");
  EXPECT_EQ(map_path(L"C:\\Users\\alice\\out\\deep"), "");
  EXPECT_EQ(map_path(L"C:\\Users\\alice\\out"), "");
  // "OUT" has to be matched to the link "out" before the check. Taken as typed it would look like
  // a missing entry, and the path would be accepted.
  EXPECT_EQ(map_path(L"C:\\Users\\alice\\OUT\\new.txt"), "");
  EXPECT_EQ(map_path(L"C:\\Users\\alice\\win\\SYSTEM32\\drivers"), root_ + "/C/Users/alice/win/system32/drivers");
  EXPECT_EQ(map_path(L"C:\\Users\\alice\\win"), root_ + "/C/Users/alice/win");
}

// A root named through a link (as a process may inherit it) maps by its own name, as before.
TEST_F(WinsysTest, RootNamedThroughALinkMapsUnderThatName) {
  const std::string link = tqn::test::tmp_path("root-link");
  ASSERT_EQ(::symlink(root_.c_str(), link.c_str()), 0);
  // Sets the root variable alone, as an inherited environment would; set_root would also change
  // the registry's variable.
  ASSERT_EQ(::setenv(kRootEnv, link.c_str(), 1), 0);
  EXPECT_EQ(map_path(L"C:\\windows\\System32\\new.txt"), link + "/C/Windows/system32/new.txt");
  EXPECT_EQ(map_path(L"C:\\Windows\\system32"), link + "/C/Windows/system32");
  ::unlink(link.c_str());
}

// One folder id with its expected path for each identity. Per-user folders move from alice's
// profile to admin's, while machine-wide folders are the same in both columns.
struct folder_row {
  int csidl;
  const wchar_t* console;  // as the console user (alice)
  const wchar_t* elevated; // as alice's elevation (runs as the administrator account)
};

TEST_F(WinsysTest, FolderTable) {
  const folder_row rows[] = {
      {CSIDL_APPDATA, L"C:\\Users\\alice\\AppData\\Roaming", L"C:\\Users\\admin\\AppData\\Roaming"},
      {CSIDL_LOCAL_APPDATA, L"C:\\Users\\alice\\AppData\\Local", L"C:\\Users\\admin\\AppData\\Local"},
      {CSIDL_INTERNET_CACHE, L"C:\\Users\\alice\\AppData\\Local\\Microsoft\\Windows\\INetCache",
       L"C:\\Users\\admin\\AppData\\Local\\Microsoft\\Windows\\INetCache"},
      {CSIDL_DESKTOP, L"C:\\Users\\alice\\Desktop", L"C:\\Users\\admin\\Desktop"},
      {CSIDL_PROGRAMS, L"C:\\Users\\alice\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs",
       L"C:\\Users\\admin\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
      {CSIDL_PROGRAM_FILES, L"C:\\Program Files (x86)", L"C:\\Program Files (x86)"},
      {CSIDL_PROGRAM_FILESX86, L"C:\\Program Files (x86)", L"C:\\Program Files (x86)"},
      {CSIDL_COMMON_APPDATA, L"C:\\ProgramData", L"C:\\ProgramData"},
      {CSIDL_COMMON_DESKTOPDIRECTORY, L"C:\\Users\\Public\\Desktop", L"C:\\Users\\Public\\Desktop"},
      {CSIDL_COMMON_PROGRAMS, L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
       L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
      {CSIDL_SYSTEM, L"C:\\Windows\\system32", L"C:\\Windows\\system32"},
  };
  // The first pass runs as a process started by hand. The second sets the administrator's SID and
  // the elevated flag, which stay set for the rest of the test.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      sid_pin_.set(tqn::sandbox::kAdminSid);
      elevated_pin_.set("1");
    }
    for (const folder_row& r : rows) {
      SCOPED_TRACE(r.csidl);
      std::wstring got;
      // Asking for creation lets the existence check below hold even for folders the builder did
      // not make, such as the internet cache.
      ASSERT_TRUE(sh_get_special_folder_path(&got, r.csidl, true));
      EXPECT_EQ(got, pass == 0 ? r.console : r.elevated);
      EXPECT_TRUE(plat::paths::dir_exists(map_path(got)));
    }
    EXPECT_EQ(temp_path(), pass == 0 ? L"C:\\Users\\alice\\AppData\\Local\\Temp\\"
                                     : L"C:\\Users\\admin\\AppData\\Local\\Temp\\");
  }
  std::wstring got;
  // An id outside the table. Bit 0x8000 is clear in 0x7777, so it does not carry the create flag
  // either.
  EXPECT_FALSE(sh_get_special_folder_path(&got, 0x7777, false));
  EXPECT_EQ(windows_directory(), L"C:\\Windows");
}

TEST_F(WinsysTest, FolderIsCreatedOnlyWhenAsked) {
  std::wstring got;
  // The path is given even though the folder does not exist; this must come before the call that
  // creates it.
  ASSERT_TRUE(sh_get_special_folder_path(&got, CSIDL_INTERNET_CACHE, false));
  EXPECT_FALSE(plat::paths::dir_exists(map_path(got)));
  // The create argument stays false, so the flag inside the id (0x20 | 0x8000 = 0x8020) is what
  // asks for the folder. It has to be split off before the id is looked up.
  ASSERT_TRUE(sh_get_special_folder_path(&got, CSIDL_INTERNET_CACHE | CSIDL_FLAG_CREATE, false));
  EXPECT_TRUE(plat::paths::dir_exists(map_path(got)));
}

TEST_F(WinsysTest, TempFileNames) {
  std::wstring temp = temp_path();
  std::wstring a, b;
  // Number 0 asks for a free number and creates the file, which is why the same call repeated has
  // to give another name. Only "cle" of the prefix is used.
  uint32_t n1 = temp_file_name(temp, L"cleanfolderLog", 0, &a);
  uint32_t n2 = temp_file_name(temp, L"cleanfolderLog", 0, &b);
  ASSERT_NE(n1, 0u);
  ASSERT_NE(n2, 0u);
  EXPECT_NE(a, b);
  for (const std::wstring& name : {a, b}) {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(name.rfind(temp + L"cle", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), L".tmp");
    EXPECT_TRUE(plat::paths::file_exists(map_path(name)));
  }
  std::wstring fixed;
  // A given number is used as it is: 0x2aF is written "2AF" and returned, and the path's trailing
  // backslash is not doubled. No file is made.
  EXPECT_EQ(temp_file_name(L"C:\\T\\", L"ab", 0x2aF, &fixed), 0x2afu);
  EXPECT_EQ(fixed, L"C:\\T\\ab2AF.tmp");
  EXPECT_FALSE(plat::paths::file_exists(map_path(fixed)));
  // With number 0 a file must be created, which is impossible in a missing folder, hence the
  // result 0.
  EXPECT_EQ(temp_file_name(L"C:\\missing", L"x", 0, &fixed), 0u);
}

TEST_F(WinsysTest, DebugOutputLines) {
  output_debug_string(L"first");
  output_debug_string(L"zwei \u00fc\n");
  // A line end is added to "first" but not doubled after the second text, and U+00FC is written as
  // the UTF-8 bytes C3 BC.
  EXPECT_EQ(tqn::test::read_file(root_ + "/debug-output.txt"), "first\nzwei \xc3\xbc\n");
}

TEST_F(WinsysTest, ProcessListHoldsTheSandboxOnly) {
  std::vector<uint32_t> ids = enum_processes();
  // At least the idle entry and this process, which gets its record through the call itself.
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[0], 0u);
  const uint32_t me = static_cast<uint32_t>(::getpid());
  EXPECT_NE(std::find(ids.begin(), ids.end(), me), ids.end());
  process_record r;
  ASSERT_TRUE(query_process(me, &r));
  EXPECT_EQ(r.sid, plat::text::utf8_to_wide(tqn::sandbox::kAliceSid));
  EXPECT_FALSE(r.elevated);
  EXPECT_EQ(r.image, default_installer_image());
  uint32_t code = 0;
  ASSERT_TRUE(exit_code_process(me, &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  // A process outside the sandbox is neither listed, queried nor ended.
  auto outsider = plat::process::process::spawn("/bin/sleep", {"sleep", "100"});
  ASSERT_NE(outsider, nullptr);
  ids = enum_processes();
  EXPECT_EQ(std::find(ids.begin(), ids.end(), outsider->id()), ids.end());
  EXPECT_FALSE(query_process(outsider->id(), &r));
  EXPECT_FALSE(terminate_process(outsider->id(), 1));
  EXPECT_FALSE(exit_code_process(outsider->id(), &code));
  // The refused call must also have sent no signal, so the process is still running.
  EXPECT_FALSE(outsider->ended());
  // Id 0 is listed but stands for no process with a record.
  EXPECT_FALSE(query_process(0, &r));
  outsider->send_signal(SIGKILL);
  outsider->wait(plat::sync::kInfinite);
}

TEST_F(WinsysTest, TerminateRecordsTheCallersExitCodeAndStaleRecordsGo) {
  auto child = plat::process::process::spawn("/bin/sleep", {"sleep", "100"});
  ASSERT_NE(child, nullptr);
  process_record r;
  r.pid = child->id();
  // The real start time is needed: a record counts as live only while its pid still has that start
  // time.
  r.start_time = process_start_time(r.pid);
  r.sid = plat::text::utf8_to_wide(tqn::sandbox::kAdminSid);
  r.elevated = true;
  r.image = L"C:\\x\\y.exe";
  ASSERT_TRUE(write_process_record(r));
  // A record whose pid now names another process (or none) is stale.
  process_record stale = r;
  // The parent's pid does exist, but start time 1 does not match it, just as when a pid has been
  // given to a new process.
  stale.pid = static_cast<uint32_t>(::getppid());
  stale.start_time = 1;
  ASSERT_TRUE(write_process_record(stale));
  std::vector<uint32_t> ids = enum_processes();
  EXPECT_NE(std::find(ids.begin(), ids.end(), r.pid), ids.end());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), stale.pid), ids.end());
  // Listing the processes also deletes the stale record's file, beyond leaving its id out.
  EXPECT_FALSE(plat::paths::file_exists(root_ + "/proc/" + std::to_string(stale.pid)));

  // The code has to be kept in the record: Linux reports a killed process by its signal, here 128
  // + 9 = 137, and its exit status has only eight bits, too few for 1234.
  ASSERT_TRUE(terminate_process(r.pid, 1234));
  ASSERT_EQ(child->wait(plat::sync::kInfinite), plat::sync::wait_object_0);
  int status = 0;
  ASSERT_TRUE(child->exit_code(&status));
  EXPECT_EQ(status, 128 + SIGKILL);
  uint32_t code = 0;
  ASSERT_TRUE(exit_code_process(r.pid, &code));
  EXPECT_EQ(code, 1234u);
  // The ended process drops out of the list, although its exit code could still be read just
  // before.
  ids = enum_processes();
  EXPECT_EQ(std::find(ids.begin(), ids.end(), r.pid), ids.end());
}

TEST_F(WinsysTest, TokensAndAccounts) {
  token_handle own = 0;
  ASSERT_TRUE(open_process_token(0, &own));
  std::wstring sid;
  ASSERT_TRUE(token_user(own, &sid));
  EXPECT_EQ(sid, plat::text::utf8_to_wide(tqn::sandbox::kAliceSid));
  // Starts as true, so the false expected below proves that the call wrote its result.
  bool member = true;
  ASSERT_TRUE(check_token_membership(own, kAdministratorsSid, &member));
  EXPECT_FALSE(member);
  // A standard token holds none of the three: the call succeeds with 1300.
  EXPECT_TRUE(adjust_token_privilege(own, L"SeDebugPrivilege", true));
  EXPECT_EQ(last_error(), ERROR_NOT_ALL_ASSIGNED);
  // An unknown name makes the call itself fail, unlike a known privilege that the token merely
  // lacks.
  EXPECT_FALSE(adjust_token_privilege(own, L"SeNoSuchPrivilege", true));
  EXPECT_EQ(last_error(), ERROR_NO_SUCH_PRIVILEGE);

  // Membership needs both an administrator account and elevation, so only the first row has it.
  // The privileges follow elevation alone: the elevated alice holds them without being a member.
  struct row {
    const char* sid;
    bool elevated;
    bool admin_member;
  } rows[] = {
      {tqn::sandbox::kAdminSid, true, true},
      {tqn::sandbox::kAdminSid, false, false},
      {tqn::sandbox::kAliceSid, true, false},  // elevated but not an administrator
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.sid) + (r.elevated ? " elevated" : ""));
    token_handle t = 0;
    ASSERT_TRUE(token_for_user(plat::text::utf8_to_wide(r.sid), r.elevated, &t));
    token_handle dup = 0;
    // The checks below use the duplicate, so they also show that the user and the elevation are
    // carried over while the type is the one asked for.
    ASSERT_TRUE(duplicate_token_ex(t, TokenImpersonation, &dup));
    int kind = 0;
    ASSERT_TRUE(token_kind(dup, &kind));
    EXPECT_EQ(kind, TokenImpersonation);
    ASSERT_TRUE(check_token_membership(dup, kAdministratorsSid, &member));
    EXPECT_EQ(member, r.admin_member);
    for (const wchar_t* p : {L"SeDebugPrivilege", L"SeRestorePrivilege", L"SeBackupPrivilege"}) {
      EXPECT_TRUE(adjust_token_privilege(dup, p, true));
      // Success must set the last error to 0, otherwise a code left by an earlier call would show
      // here.
      EXPECT_EQ(last_error(), r.elevated ? 0u : ERROR_NOT_ALL_ASSIGNED) << plat::text::wide_to_utf8(p);
    }
    EXPECT_TRUE(close_handle(dup));
    EXPECT_TRUE(close_handle(t));
  }

  // A closed handle is stale, even when its slot is used again.
  EXPECT_TRUE(close_handle(own));
  EXPECT_FALSE(token_user(own, &sid));
  EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
  token_handle again = 0;
  ASSERT_TRUE(open_process_token(0, &again));
  EXPECT_NE(again, own);
  // Closing the old handle again must fail and must not close the new token, even if both use the
  // same slot.
  EXPECT_FALSE(close_handle(own));
  EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(token_user(0, &sid));
  EXPECT_FALSE(token_user(0x7fff0001u, &sid));

  uint64_t luid = 0;
  std::wstring name, domain;
  // The name is found in any letter case, and the way back through the LUID gives the standard
  // spelling.
  ASSERT_TRUE(lookup_privilege_value(L"sedebugprivilege", &luid));
  ASSERT_TRUE(lookup_privilege_name(luid, &name));
  EXPECT_EQ(name, L"SeDebugPrivilege");
  ASSERT_TRUE(lookup_account_sid(plat::text::utf8_to_wide(tqn::sandbox::kAdminSid), &name, &domain));
  EXPECT_EQ(name, L"admin");
  EXPECT_EQ(domain, L"ROOM-PC");
  ASSERT_TRUE(lookup_account_name(L"ROOM-PC\\ALICE", &sid, &domain));
  EXPECT_EQ(sid, plat::text::utf8_to_wide(tqn::sandbox::kAliceSid));
  // The account name exists, but the domain in front of it has to match too.
  EXPECT_FALSE(lookup_account_name(L"OTHER\\alice", &sid, &domain));
  EXPECT_EQ(last_error(), ERROR_NONE_MAPPED);
  EXPECT_FALSE(lookup_account_sid(L"S-1-5-21-9-9-9-9", &name, &domain));
  std::wstring text;
  EXPECT_TRUE(convert_sid_to_string_sid(L"S-1-5-32-544", &text));
  EXPECT_EQ(text, L"S-1-5-32-544");
  // Only the form is checked, so a group's SID passes without being a user. These fail for an
  // empty text, a missing number, a wrong first letter, an empty part between dashes, or a letter
  // after the digits.
  for (const wchar_t* bad : {L"", L"S-", L"S-1-", L"X-1-5", L"S-1--5", L"S-1-5a"}) {
    EXPECT_FALSE(convert_sid_to_string_sid(bad, &text)) << plat::text::wide_to_utf8(bad);
  }
}

}  // namespace
