// The reversible operations on a sandbox machine: file, registry and shortcut jobs done and
// undone, with the codes and reports of their failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nomsiinstaller/acid_event.h"
#include "nomsiinstaller/error_record.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/mountns.h"
#include "tools/testing/shell.h"

namespace acid_event_test_cases {

namespace {

using namespace installer;
namespace ws = plat::winsys;
namespace reg = plat::registry;

std::wstring W(const std::string& s) { return plat::text::utf8_to_wide(s); }

class AcidEvent : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("acidroot" + std::to_string(++n));
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    ASSERT_TRUE(ws::create_directory(L"C:\\src"));
    ASSERT_TRUE(ws::create_directory(L"C:\\dst"));
    Put("C:\\src\\a.txt", "alpha");
  }
  bool Exists(const std::string& p) { return ws::get_file_attributes(W(p)) != ws::INVALID_FILE_ATTRIBUTES; }
  void Put(const std::string& p, const std::string& data) {
    ASSERT_TRUE(tqn::test::write_file(ws::map_path(W(p)), data)) << p;
  }
  std::string Read(const std::string& p) { return tqn::test::read_file(ws::map_path(W(p))); }
  static FileJob File(int op, const char* src, const char* name, const char* dest, const char* destname = "",
                      int optional = 0) {
    FileJob j;
    j.op = op;
    j.src = W(src);
    j.name = W(name);
    j.dest = W(dest);
    j.destname = W(destname);
    j.optional = optional;
    return j;
  }
  static int LastCode() {
    InstallErrorRecord r;
    return GetLastErrorRecord(&r) ? r.code : 0;
  }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_pin_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_pin_{ws::kElevatedEnv, nullptr};
};

TEST_F(AcidEvent, AddCopiesUnderNameOrDestnameAndUndoDeletesThatCopy) {
  for (const char* destname : {"", "b.txt"}) {
    COrvaFileOpEvent op;
    op.SetJob(File(1, "C:\\src\\", "a.txt", "C:\\dst\\", destname));
    const std::string target = std::string("C:\\dst\\") + (*destname ? destname : "a.txt");
    int code = -1;
    ASSERT_TRUE(op.Do(code)) << destname;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Read(target), "alpha");
    op.Undo();
    EXPECT_FALSE(Exists(target));
    EXPECT_TRUE(Exists("C:\\src\\a.txt"));
  }
}

TEST_F(AcidEvent, MoveCopiesAndItsUndoChangesNothing) {
  COrvaFileOpEvent op;
  op.SetJob(File(3, "C:\\src\\", "a.txt", "C:\\dst\\"));
  int code = -1;
  ASSERT_TRUE(op.Do(code));
  op.Undo();
  EXPECT_TRUE(Exists("C:\\src\\a.txt"));
  EXPECT_TRUE(Exists("C:\\dst\\a.txt"));
}

TEST_F(AcidEvent, FileFailureTable) {
  struct row {
    FileJob job;
    int code;
    bool reported;  // a new report with that code
  } rows[] = {
      {File(0, "C:\\src\\", "a.txt", "C:\\dst\\"), 10002, true},
      {File(1, "C:\\src\\", "a.txt", ""), 10002, true},
      {File(1, "C:\\src\\", "missing.txt", "C:\\dst\\"), 10006, true},
      {File(1, "C:\\src\\", "missing.txt", "C:\\dst\\", "", 1), 10006, false},  // optional: silent
      {File(4, "", "", "C:\\nowhere\\deeper"), 10008, true},
      {File(4, "", "", "C:\\nowhere\\deeper", "", 1), 10008, true},  // reported though optional
      {File(4, "", "", ""), 10002, true},
      {File(5, "", "", ""), 10002, true},
      {File(9, "", "", "C:\\dst\\"), 10002, true},
  };
  for (const row& r : rows) {
    COrvaFileOpEvent op;
    op.SetJob(r.job);
    ErrorOccur(1, 0, L"sentinel", 0, L"");  // a run of equal codes keeps only its first record
    int code = 0;
    EXPECT_FALSE(op.Do(code)) << r.job.op;
    EXPECT_EQ(code, r.code) << r.job.op;
    EXPECT_EQ(LastCode(), r.reported ? r.code : 1) << r.job.op;
  }
}

TEST_F(AcidEvent, FoldersAndRemovals) {
  int code = -1;
  COrvaFileOpEvent existing;
  existing.SetJob(File(4, "", "", "C:\\dst"));
  EXPECT_TRUE(existing.Do(code));
  EXPECT_EQ(code, 0);
  COrvaFileOpEvent missing_dir;
  missing_dir.SetJob(File(5, "", "", "C:\\not-there"));
  EXPECT_TRUE(missing_dir.Do(code));
  Put("C:\\dst\\inner.txt", "x");
  COrvaFileOpEvent tree;
  tree.SetJob(File(5, "", "", "C:\\dst"));
  EXPECT_TRUE(tree.Do(code));
  EXPECT_FALSE(Exists("C:\\dst"));
  COrvaFileOpEvent remove;
  remove.SetJob(File(2, "C:\\src\\", "a.txt", ""));
  EXPECT_TRUE(remove.Do(code));
  EXPECT_FALSE(Exists("C:\\src\\a.txt"));
  remove.Undo();  // a removal is not restored
  EXPECT_FALSE(Exists("C:\\src\\a.txt"));
}

// A file held open by a program is removed through the move aside or the restart list.
TEST_F(AcidEvent, RemoveOfAHeldFileSucceeds) {
  tqn::test::env_pin sid{ws::kSidEnv, tqn::sandbox::kAdminSid};
  tqn::test::env_pin elevated{ws::kElevatedEnv, "1"};
  Put("C:\\src\\held.dll", "h");
  ASSERT_TRUE(ws::hold_file(L"C:\\src\\held.dll"));
  COrvaFileOpEvent remove;
  remove.SetJob(File(2, "C:\\src\\", "held.dll", ""));
  int code = -1;
  EXPECT_TRUE(remove.Do(code));
  EXPECT_EQ(code, 0);
}

// A full disk reports 10016 even for an optional job.
TEST_F(AcidEvent, DiskFullIs10016EvenWhenOptional) {
  Put("C:\\src\\big.bin", std::string(256 * 1024, 'z'));
  ASSERT_TRUE(ws::create_directory(L"C:\\full"));
  const int rc = tqn::test::run_on_small_tmpfs(root_ + "/C/full", 64 * 1024, [&] {
    COrvaFileOpEvent op;
    op.SetJob(File(1, "C:\\src\\", "big.bin", "C:\\full\\", "", 1));
    int code = 0;
    if (op.Do(code)) return 1;
    if (code != 10016) return 2;
    return LastCode() == 10016 ? 0 : 3;
  });
  EXPECT_EQ(rc, 0);
}

// HKEY_LOCAL_MACHINE is written by an elevated installer.
class AcidRegistry : public AcidEvent {
 protected:
  tqn::test::env_pin admin_{ws::kSidEnv, tqn::sandbox::kAdminSid};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, "1"};
  static RegJob Reg(int op, int root, const char* path, const char* dir, const char* key = "",
                    const char* value = "", int type = 1) {
    RegJob j;
    j.op = op;
    j.root = root;
    j.path = W(path);
    j.orvaDir = W(dir);
    j.key = W(key);
    j.value = W(value);
    j.type = type;
    return j;
  }
  static bool KeyExists(reg::hive h, const std::string& path) {
    reg::key_t k;
    if (reg::open_key(h, path, reg::key_read, &k) != reg::ok) return false;
    reg::close_key(&k);
    return true;
  }
  static bool Dword(reg::hive h, const std::string& path, const std::string& name, uint32_t* v) {
    reg::key_t k;
    if (reg::open_key(h, path, reg::key_read, &k) != reg::ok) return false;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    const long rc = reg::query_value(k, name, &type, &data);
    reg::close_key(&k);
    if (rc != reg::ok || type != reg::reg_dword || data.size() != 4) return false;
    *v = data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24;
    return true;
  }
  static bool HasValue(reg::hive h, const std::string& path, const std::string& name) {
    reg::key_t k;
    if (reg::open_key(h, path, reg::key_read, &k) != reg::ok) return false;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    const long rc = reg::query_value(k, name, &type, &data);
    reg::close_key(&k);
    return rc == reg::ok;
  }
};

TEST_F(AcidRegistry, AddDirCreatesAndUndoRemovesTheSubtree) {
  COrvaRegistryOpEvent op;
  op.SetJob(Reg(1, 1, "Software\\Larkel", "Room"));
  int code = -1;
  ASSERT_TRUE(op.Do(code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(KeyExists(reg::hive::current_user, "Software\\Larkel\\Room"));
  reg::key_t deep;
  ASSERT_EQ(reg::create_key(reg::hive::current_user, "Software\\Larkel\\Room\\a\\b", reg::key_read | reg::key_write,
                            &deep, nullptr),
            reg::ok);
  reg::close_key(&deep);
  op.Undo();
  EXPECT_FALSE(KeyExists(reg::hive::current_user, "Software\\Larkel\\Room"));
  EXPECT_TRUE(KeyExists(reg::hive::current_user, "Software\\Larkel"));
}

TEST_F(AcidRegistry, AddKeyTable) {
  struct row {
    const char* value;
    int type;
    bool ok;
    int code;
    bool dword_written;
    uint32_t dword;
  } rows[] = {
      {"12abc", 3, true, 0, true, 12},  {"abc", 3, false, 10002, true, 0}, {"0", 3, true, 0, true, 0},
      {"", 3, true, 0, true, 0},         {" -1", 3, true, 0, true, 0xffffffffu},
      {"x", 2, false, 10005, false, 0},  {"x", 7, false, 10005, false, 0},
  };
  COrvaRegistryOpEvent dir;
  dir.SetJob(Reg(1, 2, "Software\\Larkel", "Room"));
  int code = 0;
  ASSERT_TRUE(dir.Do(code));
  int i = 0;
  for (const row& r : rows) {
    const std::string name = "n" + std::to_string(i++);
    COrvaRegistryOpEvent op;
    op.SetJob(Reg(2, 2, "Software\\Larkel", "Room", name.c_str(), r.value, r.type));
    code = -1;
    EXPECT_EQ(op.Do(code), r.ok) << r.value;
    EXPECT_EQ(code, r.code) << r.value;
    uint32_t v = 99;
    EXPECT_EQ(Dword(reg::hive::local_machine, "Software\\Larkel", name, &v), r.dword_written) << r.value;
    if (r.dword_written) {
      EXPECT_EQ(v, r.dword) << r.value;
    }
    EXPECT_FALSE(HasValue(reg::hive::local_machine, "Software\\Larkel\\Room", name)) << r.value;
  }
  COrvaRegistryOpEvent text;
  text.SetJob(Reg(2, 2, "Software\\Larkel", "Room", "Path", "C:\\x", 1));
  ASSERT_TRUE(text.Do(code));
  EXPECT_TRUE(HasValue(reg::hive::local_machine, "Software\\Larkel\\Room", "Path"));
  // The undo removes a subkey named like the value; there is none, so 10014 and the value stays.
  ErrorOccur(1, 0, L"sentinel", 0, L"");
  text.Undo();
  EXPECT_EQ(LastCode(), 10014);
  EXPECT_TRUE(HasValue(reg::hive::local_machine, "Software\\Larkel\\Room", "Path"));
}

TEST_F(AcidRegistry, RemovalsAndClassesRoot) {
  int code = 0;
  COrvaRegistryOpEvent cls;
  cls.SetJob(Reg(1, 0, "radazudovu", "shell"));
  ASSERT_TRUE(cls.Do(code));
  EXPECT_TRUE(KeyExists(reg::hive::local_machine, "Software\\Classes\\radazudovu\\shell"));
  reg::key_t k;
  ASSERT_EQ(reg::create_key(reg::hive::current_user, "Software\\Larkel\\Room\\k\\sub",
                            reg::key_read | reg::key_write, &k, nullptr),
            reg::ok);
  reg::close_key(&k);
  COrvaRegistryOpEvent with_subkeys;
  with_subkeys.SetJob(Reg(4, 1, "Software\\Larkel", "Room", "k"));
  EXPECT_FALSE(with_subkeys.Do(code));
  EXPECT_EQ(code, 10014);
  EXPECT_TRUE(KeyExists(reg::hive::current_user, "Software\\Larkel\\Room\\k"));
  COrvaRegistryOpEvent leaf;
  leaf.SetJob(Reg(4, 1, "Software\\Larkel\\Room", "k", "sub"));
  EXPECT_TRUE(leaf.Do(code));
  EXPECT_FALSE(KeyExists(reg::hive::current_user, "Software\\Larkel\\Room\\k\\sub"));
  COrvaRegistryOpEvent missing;
  missing.SetJob(Reg(3, 1, "Software\\Nothing", "Room"));
  EXPECT_FALSE(missing.Do(code));
  EXPECT_EQ(code, 10011);
  COrvaRegistryOpEvent unknown;
  unknown.SetJob(Reg(7, 1, "Software\\Larkel", "Room"));
  EXPECT_FALSE(unknown.Do(code));
  EXPECT_EQ(code, 10002);
  EXPECT_TRUE(unknown.IsOptional());
}

TEST_F(AcidEvent, ShortcutAddRemoveAndFolders) {
  ShortCutJob j;
  j.op = 3;
  j.target = L"C:\\menu\\Larkel";
  EXPECT_FALSE([&] { COrvaShortCutOpEvent e; e.SetJob(j); int c = 0; return e.Do(c); }());  // no parent
  ASSERT_TRUE(ws::create_directory(L"C:\\menu"));
  COrvaShortCutOpEvent dir;
  dir.SetJob(j);
  int code = -1;
  ASSERT_TRUE(dir.Do(code));
  ShortCutJob add;
  add.op = 1;
  add.target = L"C:\\Program Files (x86)\\Larkel\\bin\\Larkel.exe";
  add.args = L"--room";
  add.linkFile = L"C:\\menu\\Larkel\\Larkel.lnk";
  add.description = L"Room";
  add.currDir = L"C:\\Program Files (x86)\\Larkel\\bin";
  COrvaShortCutOpEvent link;
  link.SetJob(add);
  ASSERT_TRUE(link.Do(code));
  const std::string info = tqn::test::sh_out("lnkinfo '" + ws::map_path(add.linkFile) + "' 2>&1");
  EXPECT_NE(info.find("--room"), std::string::npos) << info;
  EXPECT_NE(info.find("Room"), std::string::npos) << info;
  ShortCutJob rm;
  rm.op = 2;
  rm.linkFile = L"C:\\menu\\Larkel\\gone.lnk";
  COrvaShortCutOpEvent missing;
  missing.SetJob(rm);
  EXPECT_TRUE(missing.Do(code));
  EXPECT_EQ(code, 0);
  ShortCutJob rmdir;
  rmdir.op = 4;
  rmdir.target = L"C:\\menu\\Larkel";
  COrvaShortCutOpEvent tree;
  tree.SetJob(rmdir);
  EXPECT_TRUE(tree.Do(code));
  EXPECT_FALSE(Exists("C:\\menu\\Larkel"));
}

// Access denied is the run's fatal error, although shortcut operations are optional.
TEST_F(AcidEvent, ReadOnlyShortcutIsAFatal10020) {
  Put("C:\\dst\\ro.lnk", "L");
  ASSERT_TRUE(ws::set_file_attributes(L"C:\\dst\\ro.lnk", ws::FILE_ATTRIBUTE_READONLY));
  InstallErrorRecord fatal;
  TakeFatalError(&fatal);  // start from the default record
  ShortCutJob rm;
  rm.op = 2;
  rm.linkFile = L"C:\\dst\\ro.lnk";
  COrvaShortCutOpEvent op;
  op.SetJob(rm);
  int code = 0;
  EXPECT_FALSE(op.Do(code));
  EXPECT_EQ(code, 10020);
  EXPECT_TRUE(op.IsOptional());
  ASSERT_TRUE(TakeFatalError(&fatal));
  EXPECT_EQ(fatal.code, 10020);
  EXPECT_EQ(fatal.context, 11);
  EXPECT_EQ(fatal.system_error, 5);
  EXPECT_TRUE(Exists("C:\\dst\\ro.lnk"));
}

TEST_F(AcidEvent, RemoveOrvaShortCutsWithNothingThereAndWithBoth) {
  ASSERT_TRUE(ws::create_directory(L"C:\\desk"));
  ASSERT_TRUE(ws::create_directory(L"C:\\progs"));
  EXPECT_TRUE(RemoveOrvaShortCuts(L"C:\\desk", L"C:\\progs"));
  Put("C:\\desk\\Wenlor视频会议室.lnk", "L");
  ASSERT_TRUE(ws::create_directory(L"C:\\progs\\Larkel"));
  Put("C:\\progs\\Larkel\\x.lnk", "L");
  EXPECT_TRUE(RemoveOrvaShortCuts(L"C:\\desk", L"C:\\progs"));
  EXPECT_FALSE(Exists("C:\\desk\\Wenlor视频会议室.lnk"));
  EXPECT_FALSE(Exists("C:\\progs\\Larkel"));
}

}  // namespace
}  // namespace acid_event_test_cases
