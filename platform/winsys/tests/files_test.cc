// Windows file semantics of the sandbox machine: codes of the file operations, attributes,
// searches, the shell's tree deletion, files in use and the delete-at-restart list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace {

using namespace plat::winsys;

// Each test gets a freshly built machine in a directory of its own, and winsys is pointed at it
// before the body runs. The pins are members, so they are in place before SetUp, and a test
// changes its user or elevation through them.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is static because gtest makes a new fixture object for each test; a member would
    // start again at zero and the roots would collide.
    static int n = 0;
    root_ = tqn::test::tmp_path("filesroot" + std::to_string(++n));
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(set_root(root_));
    ASSERT_TRUE(create_directory(L"C:\\w"));
  }
  // Writes through the host path, past the winsys calls, so no owner is recorded for the file.
  // Missing parent folders are made as well: some tests put files into folders they never created.
  // A failed ASSERT here leaves only this helper, not the calling test.
  void Put(const std::wstring& path, const std::string& content = "x") {
    ASSERT_TRUE(tqn::test::write_file(map_path(path), content));
  }
  bool Exists(const std::wstring& path) { return get_file_attributes(path) != INVALID_FILE_ATTRIBUTES; }
  // Reads the list of delayed operations from the registry. A missing key or value counts as an
  // empty list, which is also what a test expects after the restart.
  std::vector<std::wstring> Pending() {
    plat::registry::key_t k;
    std::vector<std::wstring> out;
    if (plat::registry::open_key(plat::registry::hive::local_machine,
                                 "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                                 plat::registry::key_read | plat::registry::key_wow64_64, &k) != 0) {
      return out;
    }
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (plat::registry::query_value(k, "PendingFileRenameOperations", &type, &data) != 0) return out;
    EXPECT_EQ(type, plat::registry::reg_multi_sz);
    std::wstring cur;
    // The data is UTF-16 with the low byte first, so 0x5C 0x00 becomes a backslash. Each zero unit
    // closes a string, and empty strings are kept because they carry meaning in this list. The
    // zero that ends the whole list therefore shows up as one last empty entry.
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
      wchar_t c = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
      if (c) {
        cur += c;
      } else {
        out.push_back(cur);
        cur.clear();
      }
    }
    return out;
  }

  std::string root_;
  tqn::test::env_pin root_pin_{kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_pin_{kSidEnv, nullptr};
  tqn::test::env_pin elevated_pin_{kElevatedEnv, nullptr};
};

TEST_F(FilesTest, OperationCodes) {
  Put(L"C:\\w\\a.txt", "abc");
  Put(L"C:\\w\\ro.txt");
  ASSERT_TRUE(set_file_attributes(L"C:\\w\\ro.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(create_directory(L"C:\\w\\full"));
  Put(L"C:\\w\\full\\f");

  // The rows run in order on the same files, so their order matters: "copy" makes b.txt, "move
  // without replace" needs it to be there still, and "move replacing" uses it up.
  struct row {
    const char* what;
    std::function<bool()> call;
    bool ok;
    uint32_t error;
  } rows[] = {
      {"mkdir existing", [] { return create_directory(L"C:\\w"); }, false, ERROR_ALREADY_EXISTS},
      {"mkdir without parent", [] { return create_directory(L"C:\\w\\no\\x"); }, false, ERROR_PATH_NOT_FOUND},
      {"rmdir not empty", [] { return remove_directory(L"C:\\w\\full"); }, false, ERROR_DIR_NOT_EMPTY},
      {"rmdir missing", [] { return remove_directory(L"C:\\w\\none"); }, false, ERROR_FILE_NOT_FOUND},
      {"delete read-only", [] { return delete_file(L"C:\\w\\ro.txt"); }, false, ERROR_ACCESS_DENIED},
      {"delete missing", [] { return delete_file(L"C:\\w\\none.txt"); }, false, ERROR_FILE_NOT_FOUND},
      {"delete missing folder", [] { return delete_file(L"C:\\w\\no\\none.txt"); }, false, ERROR_PATH_NOT_FOUND},
      {"delete a folder", [] { return delete_file(L"C:\\w\\full"); }, false, ERROR_ACCESS_DENIED},
      {"copy fail if exists", [] { return copy_file(L"C:\\w\\a.txt", L"C:\\w\\full\\f", true); }, false,
       ERROR_FILE_EXISTS},
      {"copy onto read-only", [] { return copy_file(L"C:\\w\\a.txt", L"C:\\w\\ro.txt", false); }, false,
       ERROR_ACCESS_DENIED},
      {"copy", [] { return copy_file(L"c:\\W\\A.TXT", L"C:\\w\\b.txt", true); }, true, 0},
      {"move without replace", [] { return move_file_ex(L"C:\\w\\b.txt", L"C:\\w\\a.txt", 0); }, false,
       ERROR_ALREADY_EXISTS},
      {"move replacing", [] { return move_file_ex(L"C:\\w\\b.txt", L"C:\\w\\a.txt", MOVEFILE_REPLACE_EXISTING); },
       true, 0},
      {"delay as a standard user", [] { return move_file_ex(L"C:\\w\\a.txt", L"", MOVEFILE_DELAY_UNTIL_REBOOT); },
       false, ERROR_ACCESS_DENIED},
      {"long name of missing", [] { std::wstring o; return get_long_path_name(L"C:\\w\\none", &o); }, false,
       ERROR_FILE_NOT_FOUND},
      {"rmdir", [] { return remove_directory(L"C:\\w\\full\\..\\full2"); }, false, ERROR_FILE_NOT_FOUND},
  };
  for (const row& r : rows) {
    // Clearing the code first keeps an error left by the row before from passing as this row's.
    // Rows that succeed promise nothing about the code.
    set_last_error(0);
    EXPECT_EQ(r.call(), r.ok) << r.what;
    if (!r.ok) {
      EXPECT_EQ(last_error(), r.error) << r.what;
    }
  }
  // b.txt was a copy of a.txt, so replacing a.txt with it leaves the same contents and only the
  // source name disappears.
  EXPECT_EQ(tqn::test::read_file(map_path(L"C:\\w\\a.txt")), "abc");
  EXPECT_FALSE(Exists(L"C:\\w\\b.txt"));
  std::wstring long_name;
  // This name is already short enough, so the short path is the path itself.
  ASSERT_TRUE(get_short_path_name(L"C:\\w\\a.txt", &long_name));
  EXPECT_EQ(long_name, L"C:\\w\\a.txt");
}

TEST_F(FilesTest, AttributesLiveInTheModeAndTheSidecar) {
  Put(L"C:\\w\\f.dll");
  // With no other bit set the answer is FILE_ATTRIBUTE_NORMAL and not zero.
  EXPECT_EQ(get_file_attributes(L"C:\\w\\f.dll"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(get_file_attributes(L"C:\\w"), FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(set_file_attributes(L"C:\\w\\f.dll", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
  // Asked for in another spelling, so the bits must be found without regard to case.
  EXPECT_EQ(get_file_attributes(L"c:\\w\\F.DLL"),
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  struct stat st;
  ASSERT_EQ(::stat(map_path(L"C:\\w\\f.dll").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);  // read-only is the write bits
  // A move carries the sidecar bits along; a delete drops them.
  ASSERT_TRUE(set_file_attributes(L"C:\\w\\f.dll", FILE_ATTRIBUTE_HIDDEN));
  // Setting HIDDEN alone replaced the earlier set, read-only included, so the bits expected after
  // the move are exactly that one.
  ASSERT_TRUE(move_file_ex(L"C:\\w\\f.dll", L"C:\\w\\g.dll", 0));
  EXPECT_EQ(get_file_attributes(L"C:\\w\\g.dll"), FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(delete_file(L"C:\\w\\g.dll"));
  // A new file under the deleted name must not inherit the old HIDDEN bit, which it would if the
  // delete left its sidecar entry behind.
  Put(L"C:\\w\\g.dll");
  EXPECT_EQ(get_file_attributes(L"C:\\w\\g.dll"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(get_file_attributes(L"C:\\w\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(last_error(), ERROR_FILE_NOT_FOUND);
  // A folder's read-only flag is a mark in the sidecar: reported, and nothing is kept from it.
  ASSERT_TRUE(set_file_attributes(L"C:\\w", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(get_file_attributes(L"C:\\W"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
  Put(L"C:\\w\\h.dll");
  EXPECT_EQ(get_file_attributes(L"C:\\w\\h.dll"), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(set_file_attributes(L"C:\\w", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(get_file_attributes(L"C:\\w"), FILE_ATTRIBUTE_DIRECTORY);
}

// A copy larger than any single transfer, byte for byte, with the source's mode.
TEST_F(FilesTest, CopyIsWholeAndExact) {
  // 3 MiB and 17 bytes, 3145745 in all, so the copy ends on an uneven remainder.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The values change from byte to byte (0, 16, 32, 49 and so on), so a few bytes lost or shifted
  // would show; a constant fill would hide that.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 131) >> 3);
  Put(L"C:\\w\\big.bin", big);
  ASSERT_TRUE(copy_file(L"C:\\w\\big.bin", L"C:\\w\\copy.bin", true));
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data, as EXPECT_EQ
  // would.
  EXPECT_TRUE(tqn::test::read_file(map_path(L"C:\\w\\copy.bin")) == big);
  // The sidecar bits travel with the copy and replace the target's.
  ASSERT_TRUE(set_file_attributes(L"C:\\w\\big.bin", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(copy_file(L"C:\\w\\big.bin", L"C:\\w\\copy.bin", false));
  EXPECT_EQ(get_file_attributes(L"C:\\w\\copy.bin"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  Put(L"C:\\w\\empty.bin", "");
  // An empty source must cut the old contents to nothing, and its lack of attribute bits must
  // remove HIDDEN and SYSTEM from the target.
  ASSERT_TRUE(copy_file(L"C:\\w\\empty.bin", L"C:\\w\\copy.bin", false));
  EXPECT_EQ(tqn::test::read_file(map_path(L"C:\\w\\copy.bin")), "");
  EXPECT_EQ(get_file_attributes(L"C:\\w\\copy.bin"), FILE_ATTRIBUTE_NORMAL);
  // No partial file may stay beside the target once the copies are done.
  EXPECT_FALSE(Exists(L"C:\\w\\copy.bin.copy-part"));
}

// A copy takes what mapping its two paths saw of their last entries for a look of its own: the
// answers stay those of a look made at the copy (target in another spelling, a link as the
// source, a folder at either end, missing folders).
TEST_F(FilesTest, CopyJudgesBothEndsAsALookAtThemWould) {
  Put(L"C:\\w\\a.txt", "abc");
  Put(L"C:\\w\\Target.txt", "old");
  Put(L"C:\\w\\Locked.txt", "old");
  ASSERT_TRUE(set_file_attributes(L"C:\\w\\Locked.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(create_directory(L"C:\\w\\sub"));
  ASSERT_EQ(::symlink(map_path(L"C:\\w\\a.txt").c_str(), map_path(L"C:\\w\\link.txt").c_str()), 0);

  // The target exists under another spelling, so fail-if-exists has to apply to TARGET.TXT as
  // well, and the old contents must stay.
  set_last_error(0);
  EXPECT_FALSE(copy_file(L"C:\\w\\a.txt", L"C:\\w\\TARGET.TXT", true));
  EXPECT_EQ(last_error(), ERROR_FILE_EXISTS);
  EXPECT_EQ(tqn::test::read_file(map_path(L"C:\\w\\Target.txt")), "old");
  // Over the existing entry in its own spelling, not beside it.
  ASSERT_TRUE(copy_file(L"C:\\W\\A.TXT", L"C:\\w\\target.txt", false));
  EXPECT_EQ(tqn::test::read_file(map_path(L"C:\\w\\Target.txt")), "abc");
  // Both spellings map to the entry as it is named on disk.
  EXPECT_EQ(map_path(L"C:\\w\\target.txt"), map_path(L"C:\\w\\Target.txt"));
  // Looks at the disk directly, because map_path would lead back to Target.txt and hide a second
  // entry in lower case.
  EXPECT_FALSE(plat::paths::file_exists(root_ + "/C/w/target.txt"));

  // A refused copy leaves its error.
  auto refused = [&](const wchar_t* from, const wchar_t* to, auto error) {
    set_last_error(0);
    EXPECT_FALSE(copy_file(from, to, false)) << from << " -> " << to;
    EXPECT_EQ(last_error(), error) << from << " -> " << to;
  };
  refused(L"C:\\w\\a.txt", L"C:\\w\\LOCKED.txt", ERROR_ACCESS_DENIED);
  refused(L"C:\\w\\a.txt", L"C:\\w\\Sub", ERROR_ACCESS_DENIED);
  // A folder as the source is denied access just as a folder as the target is; it is not reported
  // as missing.
  refused(L"C:\\w\\SUB", L"C:\\w\\c.txt", ERROR_ACCESS_DENIED);

  // A link as the source gives the contents of its target, as a plain file.
  ASSERT_TRUE(copy_file(L"C:\\w\\Link.txt", L"C:\\w\\c.txt", true));
  EXPECT_EQ(tqn::test::read_file(map_path(L"C:\\w\\c.txt")), "abc");
  struct stat st;
  // lstat does not follow links: with stat, a copy that was itself a link would look like a plain
  // file too.
  ASSERT_EQ(::lstat(map_path(L"C:\\w\\c.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // A missing last entry and a missing folder on the way have different codes, and a missing
  // folder gives the same code at either end.
  refused(L"C:\\w\\none.txt", L"C:\\w\\d.txt", ERROR_FILE_NOT_FOUND);
  refused(L"C:\\w\\no\\none.txt", L"C:\\w\\d.txt", ERROR_PATH_NOT_FOUND);
  refused(L"C:\\w\\a.txt", L"C:\\w\\no\\d.txt", ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(Exists(L"C:\\w\\d.txt"));
}

// With no attribute bits recorded anywhere a copy records none; bits set afterwards travel.
TEST_F(FilesTest, CopyCarriesBitsOnlyOnceAnyAreRecorded) {
  Put(L"C:\\w\\a.txt", "abc");
  ASSERT_TRUE(set_file_attributes(L"C:\\w\\a.txt", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(set_file_attributes(L"C:\\w\\a.txt", FILE_ATTRIBUTE_NORMAL));  // the table is empty again
  ASSERT_TRUE(copy_file(L"C:\\w\\a.txt", L"C:\\w\\b.txt", false));
  // The set and reset above leave a.txt without bits, so the copy must read as an ordinary file.
  EXPECT_EQ(get_file_attributes(L"C:\\w\\b.txt"), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(set_file_attributes(L"C:\\w\\a.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  // The bits must reach both a target that already exists, b.txt, and one the copy creates, c.txt.
  ASSERT_TRUE(copy_file(L"C:\\w\\a.txt", L"C:\\w\\b.txt", false));
  EXPECT_EQ(get_file_attributes(L"C:\\w\\b.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_TRUE(copy_file(L"C:\\w\\a.txt", L"C:\\w\\c.txt", false));
  EXPECT_EQ(get_file_attributes(L"C:\\w\\c.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(FilesTest, SearchesMatchWildcardsWithoutCase) {
  for (const wchar_t* f : {L"C:\\w\\Larkel.exe", L"C:\\w\\Parlane.dll", L"C:\\w\\jvtlib.DLL", L"C:\\w\\a1.txt"}) {
    Put(f);
  }
  ASSERT_TRUE(create_directory(L"C:\\w\\sub"));
  // Runs a whole search and returns the names sorted, so the expectations do not depend on the
  // order of the directory. No match gives an empty list. Otherwise the loop must end with
  // ERROR_NO_MORE_FILES, which tells a finished search from a failed one.
  auto names = [](const std::wstring& pattern) {
    std::vector<std::wstring> out;
    find_data d;
    find_handle h = find_first_file(pattern, &d);
    if (!h) return out;
    do out.push_back(d.name);
    while (find_next_file(h, &d));
    EXPECT_EQ(last_error(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(find_close(h));
    std::sort(out.begin(), out.end());
    return out;
  };
  // The names keep their spelling on disk. Sorting goes by character code, so the capital P comes
  // before the small j.
  EXPECT_EQ(names(L"C:\\w\\*.dll"), (std::vector<std::wstring>{L"Parlane.dll", L"jvtlib.DLL"}));
  EXPECT_EQ(names(L"C:\\W\\a?.TXT"), (std::vector<std::wstring>{L"a1.txt"}));
  EXPECT_EQ(names(L"C:\\w\\*").size(), 7u);  // ".", ".." and five entries
  // The root of a drive lists no "." or "..", unlike the folder above.
  EXPECT_EQ(names(L"C:\\*"), (std::vector<std::wstring>{L"Program Files (x86)", L"ProgramData", L"Users", L"Windows",
                                                        L"w"}));
  find_data d;
  // A pattern without a match in an existing folder reports a missing file; a missing folder
  // reports a missing path.
  EXPECT_EQ(find_first_file(L"C:\\w\\*.none", &d), 0u);
  EXPECT_EQ(last_error(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(find_first_file(L"C:\\none\\*", &d), 0u);
  EXPECT_EQ(last_error(), ERROR_PATH_NOT_FOUND);
  // Without a wildcard the search finds the folder itself, not what is in it.
  find_handle h = find_first_file(L"C:\\w\\sub", &d);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(d.attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(find_close(h));
  // The first close ended the handle, so a second one must be refused as invalid.
  EXPECT_FALSE(find_close(h));
  EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
}

TEST_F(FilesTest, ShellDeletionRemovesLinksNeverTheirTargets) {
  ASSERT_TRUE(create_directory(L"C:\\keep"));
  Put(L"C:\\keep\\target.txt", "kept");
  ASSERT_TRUE(create_directory(L"C:\\w\\tree"));
  ASSERT_TRUE(create_directory(L"C:\\w\\tree\\deep"));
  Put(L"C:\\w\\tree\\deep\\ro.txt");
  // delete_file refuses a read-only file, while the shell's deletion is expected to take it along
  // with the tree.
  ASSERT_TRUE(set_file_attributes(L"C:\\w\\tree\\deep\\ro.txt", FILE_ATTRIBUTE_READONLY));
  // The link inside the tree leads to a folder outside it. A deletion that followed it would take
  // target.txt, which is checked below.
  ASSERT_EQ(::symlink(map_path(L"C:\\keep").c_str(), (map_path(L"C:\\w\\tree") + "/link").c_str()), 0);
  // Starts as true, so that finding false afterwards proves the call wrote it.
  bool aborted = true;
  EXPECT_EQ(sh_file_operation_delete(L"C:\\w\\tree", FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI, &aborted), 0);
  EXPECT_FALSE(aborted);
  EXPECT_FALSE(Exists(L"C:\\w\\tree"));
  EXPECT_EQ(tqn::test::read_file(map_path(L"C:\\keep\\target.txt")), "kept");
  // The shell call gives its code as the return value, so the checks read that and not last_error.
  // A missing last entry and a missing folder on the way differ here too.
  EXPECT_EQ(sh_file_operation_delete(L"C:\\w\\tree", 0, &aborted), 2);
  EXPECT_EQ(sh_file_operation_delete(L"C:\\w\\no\\tree", 0, &aborted), 1026);
  EXPECT_FALSE(aborted);
  sh_change_notify(0x8, 0x5, L"C:\\w");
  EXPECT_EQ(tqn::test::read_file(root_ + "/shell-notify.log"), "8\t5\tC:\\w\n");
}

TEST_F(FilesTest, AFileInUseStaysUntilItsHolderEnds) {
  Put(L"C:\\w\\held.dll");
  Put(L"C:\\w\\tree\\held.dll");
  // The holder is a sandbox program, a real process of the machine.
  ASSERT_TRUE(tqn::test::write_file(root_ + "/C/w/holder.exe", tqn::test::read_file(SANDBOX_PROGRAM)));
  // Must be set before the process starts, since the child takes its environment at creation and
  // learns from it which file to hold.
  tqn::test::env_pin hold{"SANDBOX_HOLD", "C:\\w\\held.dll"};
  launched_process p;
  ASSERT_TRUE(create_process(L"", L"C:\\w\\holder.exe", &p));
  // A started process does not hold the file yet. Without waiting for the ready line with its pid,
  // the delete below could run first and succeed.
  ASSERT_TRUE(tqn::test::wait_until(
      [&] { return tqn::test::read_file(root_ + "/programs.log").find("ready\t" + std::to_string(p.pid)) != std::string::npos; }));
  EXPECT_FALSE(delete_file(L"C:\\w\\held.dll"));
  EXPECT_EQ(last_error(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(move_file_ex(L"C:\\w\\held.dll", L"C:\\w\\moved.dll", 0));
  EXPECT_EQ(last_error(), ERROR_SHARING_VIOLATION);
  bool aborted = false;
  // One held file does not stop the tree deletion early: the rest still goes, and the code and the
  // aborted flag report what stayed.
  EXPECT_EQ(sh_file_operation_delete(L"C:\\w", 0, &aborted), static_cast<int>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(Exists(L"C:\\w\\held.dll"));
  EXPECT_FALSE(Exists(L"C:\\w\\tree"));  // everything else went

  ASSERT_TRUE(terminate_process(p.pid, 1));
  // The delete must wait for the end of the process, because the file counts as in use until then.
  ASSERT_EQ(p.handle->wait(plat::sync::kInfinite), plat::sync::wait_object_0);
  EXPECT_TRUE(delete_file(L"C:\\w\\held.dll"));
}

TEST_F(FilesTest, DelayedDeletesWaitForTheRestart) {
  // Delayed operations need an elevated administrator; the table in OperationCodes shows the
  // standard user being refused.
  tqn::test::env_pin sid{kSidEnv, tqn::sandbox::kAdminSid};
  tqn::test::env_pin elevated{kElevatedEnv, "1"};
  Put(L"C:\\w\\a.dll");
  Put(L"C:\\w\\b.dll");
  // An empty target means delete at the restart; a target given, as in the next call, means
  // rename.
  ASSERT_TRUE(move_file_ex(L"C:\\w\\a.dll", L"", MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(move_file_ex(L"C:\\w\\b.dll", L"C:\\w\\c.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_TRUE(Exists(L"C:\\w\\a.dll"));
  // The list holds pairs of source and target, with an empty target for a deletion. The last empty
  // string is the end of the list as Pending reads it, not a third operation.
  EXPECT_EQ(Pending(), (std::vector<std::wstring>{L"\\??\\C:\\w\\a.dll", L"", L"\\??\\C:\\w\\b.dll",
                                                  L"\\??\\C:\\w\\c.dll", L""}));
  // Two operations are carried out, one deletion and one rename, and the list must be empty
  // afterwards so that a second restart does not repeat them.
  EXPECT_EQ(restart_machine(), 2);
  EXPECT_FALSE(Exists(L"C:\\w\\a.dll"));
  EXPECT_FALSE(Exists(L"C:\\w\\b.dll"));
  EXPECT_TRUE(Exists(L"C:\\w\\c.dll"));
  EXPECT_TRUE(Pending().empty());
}

// A private folder: only an elevated process makes one; 0700 on disk; a process that is not
// elevated may read inside it but neither create, write, change, rename nor delete anything
// there; its removal drops the record.
TEST_F(FilesTest, PrivateFolderRefusesProcessesThatAreNotElevated) {
  sid_pin_.set("S-1-5-21-1004336348-1177238915-682003330-1001");
  elevated_pin_.set("0");
  EXPECT_FALSE(create_private_directory(L"C:\\w\\private"));
  EXPECT_EQ(last_error(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(Exists(L"C:\\w\\private"));

  sid_pin_.set("S-1-5-21-1004336348-1177238915-682003330-500");
  elevated_pin_.set("1");
  ASSERT_TRUE(create_private_directory(L"C:\\w\\private"));
  EXPECT_FALSE(create_private_directory(L"C:\\w\\private"));
  EXPECT_EQ(last_error(), ERROR_ALREADY_EXISTS);
  struct stat st;
  ASSERT_EQ(::stat(map_path(L"C:\\w\\private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The record holds the path below the machine's root, in host form with the drive letter as a
  // folder.
  EXPECT_EQ(private_folders(), std::vector<std::string>{"/C/w/private"});
  ASSERT_TRUE(create_directory(L"C:\\w\\private\\sub"));
  Put(L"C:\\w\\private\\sub\\a.txt", "a");
  Put(L"C:\\w\\outside.txt", "o");
  // A folder whose name only begins like the private one is not inside it.
  ASSERT_TRUE(create_directory(L"C:\\w\\private2"));

  // The contents were made while elevated; from here the same folder is used as a standard user.
  sid_pin_.set("S-1-5-21-1004336348-1177238915-682003330-1001");
  elevated_pin_.set("0");
  const std::wstring a = L"C:\\w\\private\\sub\\a.txt";
  // Each call returns true if it got through, with handles turned into that form by comparing them
  // with zero. The rows share a.txt and outside.txt, which works because a refused call must leave
  // both in place.
  const std::vector<std::pair<const char*, std::function<bool()>>> refused = {
      {"create file", [&] { return create_file_for_write(L"C:\\w\\private\\new.txt") != 0; }},
      {"replace file", [&] { return create_file_for_write(a) != 0; }},
      {"open for writing", [&] { return open_file_for_read_write(a) != 0; }},
      {"create folder", [&] { return create_directory(L"C:\\w\\private\\d"); }},
      {"delete file", [&] { return delete_file(a); }},
      {"remove folder", [&] { return remove_directory(L"C:\\w\\private\\sub"); }},
      {"copy into", [&] { return copy_file(L"C:\\w\\outside.txt", L"C:\\w\\private\\c.txt", false); }},
      {"move out", [&] { return move_file_ex(a, L"C:\\w\\moved.txt", 0); }},
      {"move in", [&] { return move_file_ex(L"C:\\w\\outside.txt", L"C:\\w\\private\\m.txt", 0); }},
      {"attributes", [&] { return set_file_attributes(a, FILE_ATTRIBUTE_READONLY); }},
      {"profile write", [&] { return write_private_profile_string(L"s", L"k", L"v", L"C:\\w\\private\\x.ini"); }},
  };
  for (const auto& [what, call] : refused) {
    // All rows expect the same code, so without this reset one real refusal would let every later
    // row pass on a stale value.
    set_last_error(0);
    EXPECT_FALSE(call()) << what;
    EXPECT_EQ(last_error(), ERROR_ACCESS_DENIED) << what;
  }
  bool aborted = false;
  EXPECT_EQ(sh_file_operation_delete(L"C:\\w\\private", 0, &aborted), static_cast<int>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(aborted);
  EXPECT_EQ(tqn::test::read_file(map_path(a)), "a");  // reading stays allowed
  const file_handle r = open_file_for_read(a);
  EXPECT_NE(r, 0u);
  close_file(r);
  // Outside it (and in the look-alike folder) nothing changes.
  EXPECT_TRUE(create_directory(L"C:\\w\\private2\\d"));
  // This also shows that the refused copy and move left outside.txt where it was.
  EXPECT_TRUE(delete_file(L"C:\\w\\outside.txt"));

  // The elevated owner removes it, and with it the record.
  sid_pin_.set("S-1-5-21-1004336348-1177238915-682003330-500");
  elevated_pin_.set("1");
  EXPECT_EQ(sh_file_operation_delete(L"C:\\w\\private", 0, &aborted), 0);
  EXPECT_FALSE(Exists(L"C:\\w\\private"));
  EXPECT_TRUE(private_folders().empty());
  sid_pin_.set("S-1-5-21-1004336348-1177238915-682003330-1001");
  elevated_pin_.set("0");
  // The standard user can take the name again only because the record went with the folder; a
  // record left behind would still refuse the creation.
  EXPECT_TRUE(create_directory(L"C:\\w\\private"));  // an ordinary folder now
}

}  // namespace

namespace {
using namespace plat::winsys;

// File times: the last write is the file's own, the creation time lives in the sidecar and moves
// with the file; DOS and local times convert with the zone's rule of the day.
TEST_F(FilesTest, FileTimes) {
  // A fixed zone makes the offsets below independent of the host: Berlin is one hour ahead of UTC
  // in winter and two in summer.
  tqn::test::tz_pin tz("Europe/Berlin");
  Put(L"C:\\t\\a.txt", "abc");
  file_handle h = open_file_for_read_write(L"C:\\t\\a.txt");
  ASSERT_NE(h, 0u);
  uint64_t dos = 0;
  // The date packs the years since 1980, the month and the day, so 43, 7 and 4 give 4 July 2023.
  // The time counts seconds in steps of two, so 21 stands for 42.
  ASSERT_TRUE(dos_date_time_to_file_time((43 << 9) | (7 << 5) | 4, (12 << 11) | (30 << 5) | 21, &dos));  // 2023-07-04 12:30:42
  // The conversion applies no zone: the fields are taken as they stand, as if they were UTC.
  EXPECT_EQ(dos, plat::clock::unix_us_to_filetime(1688473842LL * 1000000));
  uint64_t utc = 0, back = 0;
  ASSERT_TRUE(local_file_time_to_file_time(dos, &utc));
  // Local time minus UTC, in units of 100 nanoseconds: 12:30:42 in Berlin is 10:30:42 UTC, a
  // difference of 7200 seconds or 72000000000 units.
  EXPECT_EQ(dos - utc, 2ull * 3600 * 10000000);  // summer time: two hours
  ASSERT_TRUE(file_time_to_local_file_time(utc, &back));
  EXPECT_EQ(back, dos);
  uint64_t winter = 0;
  // 4 January of the same year, at midnight. The offset must follow the date being converted and
  // not the day of the test run, so one hour is expected.
  ASSERT_TRUE(dos_date_time_to_file_time((43 << 9) | (1 << 5) | 4, 0, &winter));
  ASSERT_TRUE(local_file_time_to_file_time(winter, &utc));
  EXPECT_EQ(winter - utc, 1ull * 3600 * 10000000);
  // Month 13 fits into the four bits of the field but is no date, so the conversion fails.
  EXPECT_FALSE(dos_date_time_to_file_time((43 << 9) | (13 << 5) | 4, 0, &winter));

  // 5000000000 units are 500 seconds, so the creation time is 12:22:22, clearly apart from the
  // last write.
  const uint64_t created = dos - 5000000000ull, written = dos;
  // The null pointer leaves the access time out of the change.
  ASSERT_TRUE(set_file_time(h, &created, nullptr, &written));
  uint64_t c = 0, a = 0, w = 0;
  ASSERT_TRUE(get_file_time(h, &c, &a, &w));
  EXPECT_EQ(c, created);
  EXPECT_EQ(w, written);
  ASSERT_TRUE(close_file(h));
  struct stat st{};
  ASSERT_EQ(::stat(map_path(L"C:\\t\\a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1688473842 - 0);  // the FILETIME is UTC 12:30:42
  // A move carries the creation time; a null or zero time changes nothing; attributes stay apart.
  ASSERT_TRUE(set_file_attributes(L"C:\\t\\a.txt", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(move_file_ex(L"C:\\t\\a.txt", L"C:\\t\\b.txt", 0));
  h = open_file_for_read(L"C:\\t\\b.txt");
  const uint64_t zero = 0;
  // The creation time must already have come along with the move to b.txt, and a zero passed here
  // must not overwrite it.
  ASSERT_TRUE(set_file_time(h, &zero, nullptr, nullptr));
  ASSERT_TRUE(get_file_time(h, &c, nullptr, &w));
  EXPECT_EQ(c, created);
  EXPECT_EQ(w, written);
  close_file(h);
  // Attributes and creation time are both kept in the sidecar, so setting or moving one must not
  // lose the other.
  EXPECT_EQ(get_file_attributes(L"C:\\t\\b.txt"), FILE_ATTRIBUTE_HIDDEN);
  // The handle was closed above, so the query must fail as invalid and not answer from old state.
  EXPECT_FALSE(get_file_time(h, &c, nullptr, &w));
  EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
  // Read-write opens: a read-only file is refused, a missing one is 2.
  ASSERT_TRUE(set_file_attributes(L"C:\\t\\b.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(open_file_for_read_write(L"C:\\t\\b.txt"), 0u);
  EXPECT_EQ(last_error(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(open_file_for_read_write(L"C:\\t\\none.txt"), 0u);
  EXPECT_EQ(last_error(), ERROR_FILE_NOT_FOUND);
}

}  // namespace

namespace {
using namespace plat::winsys;

// What a creation records as the owner: the user, or the Administrators group for an elevated
// administrator; copies and folders too; a file made outside the machine has none.
TEST_F(FilesTest, OwnersOfCreatedFiles) {
  struct row {
    const char* sid;
    const char* elevated;
    const wchar_t* want;
  } rows[] = {{nullptr, nullptr, L"S-1-5-21-1004336348-1177238915-682003330-1001"},
              {tqn::sandbox::kAdminSid, nullptr, L"S-1-5-21-1004336348-1177238915-682003330-500"},
              {tqn::sandbox::kAdminSid, "1", kAdministratorsSid}};
  int n = 0;
  for (const row& r : rows) {
    sid_pin_.set(r.sid);
    elevated_pin_.set(r.elevated);
    const std::wstring dir = L"C:\\own" + std::to_wstring(++n);
    ASSERT_TRUE(create_directory(dir));
    file_handle h = create_file_for_write(dir + L"\\f.txt");
    ASSERT_NE(h, 0u);
    close_file(h);
    // The copy is a creation of its own, so it gets the owner that the current user and elevation
    // call for.
    ASSERT_TRUE(copy_file(dir + L"\\f.txt", dir + L"\\g.txt", true));
    ASSERT_TRUE(write_private_profile_string(L"s", std::wstring_view(L"k"), std::wstring_view(L"v"), dir + L"\\p.ini"));
    for (const std::wstring& p : {dir, dir + L"\\f.txt", dir + L"\\g.txt", dir + L"\\p.ini"}) {
      std::wstring owner;
      ASSERT_TRUE(get_file_owner(p, &owner));
      EXPECT_EQ(owner, r.want);
    }
  }
  // Rewriting a profile file keeps its owner.
  sid_pin_.set(nullptr);
  elevated_pin_.set(nullptr);
  ASSERT_TRUE(write_private_profile_string(L"s", std::wstring_view(L"k"), std::wstring_view(L"w"), L"C:\\own3\\p.ini"));
  std::wstring owner;
  ASSERT_TRUE(get_file_owner(L"C:\\own3\\p.ini", &owner));
  EXPECT_EQ(owner, std::wstring(kAdministratorsSid));
  std::wstring value;
  // The result is the number of characters read, one for "w", which also shows that the rewrite
  // took effect.
  EXPECT_EQ(get_private_profile_string(L"s", L"k", L"", &value, 10, L"C:\\own3\\p.ini"), 1u);
  EXPECT_EQ(value, L"w");
  // Put writes past the winsys calls, so the file exists without an owner on record. That has a
  // code of its own, distinct from the one for a missing file.
  Put(L"C:\\own3\\outside.txt", "x");
  EXPECT_FALSE(get_file_owner(L"C:\\own3\\outside.txt", &owner));
  EXPECT_EQ(last_error(), ERROR_NONE_MAPPED);
  EXPECT_FALSE(get_file_owner(L"C:\\own3\\none.txt", &owner));
  EXPECT_EQ(last_error(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
