/*
 * Drives the registry through its public calls and checks the status codes, the stored bytes and
 * the files left on disk. The cases in the Registry suite work on hive files under reg::root() and
 * share them within the process, so a key left behind by one case is visible to the next. The
 * RegistryMachine cases build a sandbox machine tree of their own and switch between users through
 * environment pins, which lets them test access rights, per-user hives and the merged classes
 * view. Within a case the steps build on one another: keys are created, read back through another
 * path, view or user, then removed or exported.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/module/module.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace reg = plat::registry;

namespace {

// Copies by iterator range, so zero bytes inside the string are kept.
std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Registry, RootIsInThePrivateAppDataUnlessSet) {
  EXPECT_EQ(reg::root(), plat::paths::join(plat::paths::app_data_root(), "registry"));
}

TEST(Registry, CreateOpenAndBinaryValuesRoundTrip) {
  reg::key_t k;
  bool created = false;
  // The key must be missing at first, which holds only while no earlier case leaves Software\Orva
  // in the shared hive. The same call fills k later, once the parent key is opened.
  ASSERT_EQ(reg::open_key(reg::hive::current_user, "Software\\Orva\\Sharing", reg::key_read, &k), reg::not_found);
  ASSERT_EQ(reg::create_key(reg::hive::current_user, "Software\\Orva\\Sharing", reg::key_all_access, &k, &created), 0);
  EXPECT_TRUE(created);
  // The length 4 is given explicitly because the literal begins with a zero byte and would
  // otherwise become an empty string. With the 28 letters the value is 32 bytes, the size the
  // buffer query reports further down.
  const std::vector<uint8_t> seed = bytes(std::string("\x00\x01\xff\x7f", 4) + std::string(28, 'x'));
  ASSERT_EQ(reg::set_value(k, "sk", reg::reg_binary, seed.data(), seed.size()), 0);

  // A second open, by another spelling, sees the same key and value.
  reg::key_t again;
  // The path differs in letter case, has a doubled separator and ends in a separator. It must
  // still resolve to the existing key, so created turns from true to false.
  ASSERT_EQ(reg::create_key(reg::hive::current_user, "software\\ORVA\\\\sharing\\", reg::key_all_access, &again, &created), 0);
  EXPECT_FALSE(created);
  uint32_t type = 0;
  std::vector<uint8_t> got;
  // Value names ignore case as well: "sk" was stored and "SK" finds it.
  ASSERT_EQ(reg::query_value(again, "SK", &type, &got), 0);
  EXPECT_EQ(type, reg::reg_binary);
  EXPECT_EQ(got, seed);
  // Parents exist as keys of their own.
  ASSERT_EQ(reg::open_key(reg::hive::current_user, "Software\\Orva", reg::key_read, &k), 0);
  std::vector<std::string> names;
  ASSERT_EQ(reg::enum_subkeys(k, &names), 0);
  // The name comes back as it was first created, not in the lower case of the second create_key
  // call.
  EXPECT_EQ(names, std::vector<std::string>{"Sharing"});

  // The buffer form reports the room it needs.
  uint8_t small[4];
  // size goes in as the room (4) and comes back as the length of the stored value (32), so a
  // caller can allocate and ask again.
  uint32_t size = sizeof small;
  EXPECT_EQ(reg::query_value(again, "sk", &type, small, &size), reg::more_data);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(reg::query_value(again, "missing", &type, &got), reg::not_found);

  // Replacing and deleting.
  const uint32_t dword = 7;
  // Setting an existing name replaces type and data together: 32 bytes of reg_binary become 4
  // bytes of reg_dword, with nothing of the old value left over.
  ASSERT_EQ(reg::set_value(again, "sk", reg::reg_dword, &dword, 4), 0);
  ASSERT_EQ(reg::query_value(again, "sk", &type, &got), 0);
  EXPECT_EQ(type, reg::reg_dword);
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(reg::delete_value(again, "sk"), 0);
  EXPECT_EQ(reg::query_value(again, "sk", &type, &got), reg::not_found);
  // delete_key takes the whole tree: Sharing is still below Orva here and goes with it. The
  // RegDeleteKeyExW export tested further down refuses such a key instead.
  EXPECT_EQ(reg::delete_key(reg::hive::current_user, "Software\\Orva", 0), 0);
  EXPECT_EQ(reg::open_key(reg::hive::current_user, "Software\\Orva\\Sharing", reg::key_read, &k), reg::not_found);
}

TEST(Registry, HiveFilesArePrivate) {
  reg::key_t k;
  ASSERT_EQ(reg::create_key(reg::hive::current_user, "Software\\Orva\\Sharing", reg::key_all_access, &k, nullptr), 0);
  const uint8_t v[2] = {1, 2};
  // The write comes before the stat calls so that the folder and the hive file are there to be
  // examined.
  ASSERT_EQ(reg::set_value(k, "sk", reg::reg_binary, v, 2), 0);
  struct stat st{};
  ASSERT_EQ(::stat(reg::root().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(plat::paths::join(reg::root(), "HKEY_CURRENT_USER.hive").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The hive is the process's: the key goes again for the cases after this one.
  EXPECT_EQ(reg::delete_key(reg::hive::current_user, "Software\\Orva", 0), 0);
}

TEST(Registry, ViewsOfTheMachineHiveAreSeparate) {
  reg::key_t k32, k64;
  // No view flag is passed, and the two opens below show what that means: the key is found through
  // key_wow64_32 and not through key_wow64_64, so the default is the 32-bit view.
  ASSERT_EQ(reg::create_key(reg::hive::local_machine, "Software\\X", reg::key_all_access, &k32, nullptr), 0);
  const uint32_t one = 1;
  ASSERT_EQ(reg::set_value(k32, "v", reg::reg_dword, &one, 4), 0);
  EXPECT_EQ(reg::open_key(reg::hive::local_machine, "Software\\X", reg::key_read | reg::key_wow64_64, &k64), reg::not_found);
  EXPECT_EQ(reg::open_key(reg::hive::local_machine, "Software\\X", reg::key_read | reg::key_wow64_32, &k64), 0);
}

// Wide-named reads into a caller's room: the text stops at its terminator or at the room's
// end, a longer value is 234 with the caller's text and buffer as they were, a missing one 2.
TEST(Registry, WideNamedReadsStayInsideTheRoom) {
  reg::key_t k;
  ASSERT_EQ(reg::create_key(reg::hive::local_machine, "Software\\W", reg::key_all_access, &k, nullptr), 0);
  // Three UTF-16 units and a two-byte terminator make 8 bytes, which is exactly the room given to
  // the reads of this value below.
  const std::string abc = plat::text::wide_to_utf16le(L"abc") + std::string(2, '\0');
  // The narrow calls take names in UTF-8, the wide ones in wide characters. The accented letter
  // checks that both forms lead to the same value.
  ASSERT_EQ(reg::set_value(k, "t\xc3\xa9xt", reg::reg_sz, abc.data(), abc.size()), 0);
  const std::string bare = plat::text::wide_to_utf16le(L"wxyz");  // no terminator
  // Stored as reg_binary on purpose: query_text_w reads it as text all the same, so that call does
  // not insist on a string type.
  ASSERT_EQ(reg::set_value(k, "bare", reg::reg_binary, bare.data(), bare.size()), 0);

  // The old text is a marker. A successful read replaces it, and the failing reads below must
  // leave it in place.
  std::wstring out = L"old";
  EXPECT_EQ(reg::query_text_w(k, L"t\u00e9xt", 8, &out), 0);
  EXPECT_EQ(out, L"abc");
  EXPECT_EQ(reg::query_text_w(k, L"bare", 8, &out), 0);
  EXPECT_EQ(out, L"wxyz");
  out = L"old";
  // The room is counted in bytes, not characters: four units need 8 bytes, so 8 succeeds without a
  // terminator and 7 is one too few.
  EXPECT_EQ(reg::query_text_w(k, L"bare", 7, &out), reg::more_data);
  EXPECT_EQ(out, L"old");
  EXPECT_EQ(reg::query_text_w(k, L"none", 8, &out), reg::not_found);
  EXPECT_EQ(out, L"old");

  // The fill value 9 reveals a partial copy: the 8-byte value does not fit in 6 bytes, and not
  // even its first 6 bytes may be written.
  uint8_t buf[6] = {9, 9, 9, 9, 9, 9};
  uint32_t type = 0, size = sizeof buf;
  EXPECT_EQ(reg::query_value_w(k, L"bare", &type, buf, &size), reg::more_data);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 6), std::vector<uint8_t>(6, 9));
  char whole[8] = {};
  // size was overwritten by the previous call, so it has to be set to the room again before the
  // next one.
  size = sizeof whole;
  EXPECT_EQ(reg::query_value_w(k, L"t\u00e9xt", &type, whole, &size), 0);
  EXPECT_EQ(type, reg::reg_sz);
  // Built with an explicit length so that the zero bytes of the UTF-16 text and its terminator
  // take part in the comparison.
  EXPECT_EQ(std::string(whole, size), abc);
  EXPECT_EQ(reg::query_value_w(k, L"none", &type, buf, &size), reg::not_found);
}

TEST(Registry, DamagedHiveIsReportedNotRead) {
  ASSERT_TRUE(plat::paths::ensure_private_dir(reg::root()));
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before open_key reads it.
  std::ofstream(plat::paths::join(reg::root(), "HKEY_USERS.hive")) << "TQNREG1\n\xff\xff\xff\x7f";
  reg::key_t k;
  EXPECT_EQ(reg::open_key(reg::hive::users, "A", reg::key_read, &k), reg::invalid_data);
  // Creating a key must fail too. If a damaged hive were treated as an empty one, the next write
  // would replace the file and lose what it still holds.
  EXPECT_EQ(reg::create_key(reg::hive::users, "A", reg::key_all_access, &k, nullptr), reg::invalid_data);
}

// Several processes writing the same hive at once lose nothing: every change is made under the
// hive's lock over the latest file.
TEST(Registry, ConcurrentProcessesKeepEveryValue) {
  reg::key_t k;
  // The key is created before the forks, so the children inherit k and write to one and the same
  // key.
  ASSERT_EQ(reg::create_key(reg::hive::current_user, "Software\\Shared", reg::key_all_access, &k, nullptr), 0);
  constexpr int kProcs = 4, kEach = 40;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    // After the fork a child has its own copy of the process memory. The hive file is what the
    // writers have in common, so values survive only if a write starts from the file's current
    // content.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Failures are counted rather than asserted, because an assertion in a child would be
      // recorded in the child's copy of the test state. The count is at most 40 and so fits in an
      // exit status. The child leaves through _exit, which skips the exit handlers and the
      // buffered output inherited from the parent.
      int bad = 0;
      for (int i = 0; i < kEach; ++i) {
        // The process and index in the name keep the names distinct, from "p0_0" to "p3_39", so a
        // value missing at the end means a lost write and not an overwritten one.
        const std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
        if (reg::set_value(k, name, reg::reg_sz, name.data(), name.size()) != 0) ++bad;
      }
      ::_exit(bad);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    // The children are reaped before the values are counted; otherwise the count could be taken
    // while writes are still under way.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> names;
  ASSERT_EQ(reg::enum_values(k, &names), 0);
  // 4 processes with 40 values make 160. The parent reads through the k it opened before the fork
  // and must see what the other processes wrote.
  EXPECT_EQ(names.size(), static_cast<size_t>(kProcs * kEach));
}

// ---- roots, views and rights on a sandbox machine ----

std::vector<uint8_t> wide(const std::string& s, bool terminator = true) {
  std::string le = plat::text::utf8_to_utf16le(s);
  // The terminator is two zero bytes, one UTF-16 unit. Passing false leaves it out, for values
  // that must be stored unterminated.
  if (terminator) le += std::string(2, '\0');
  return {le.begin(), le.end()};
}

// Gives a case a fresh machine tree and control over who the process is. With the SID and
// elevation pins at null the process acts as alice, a standard user; the cases change the pins
// midway to become someone else.
class RegistryMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    // The counter gives successive cases different folders, so the hives of one are not found by
    // the next.
    root_ = tqn::test::tmp_path("regmachine" + std::to_string(++n));
    // The tree has to exist before set_root points the process at it.
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(plat::winsys::set_root(root_));
  }
  // Sets both the identity and the elevation: the administrator's SID alone does not grant the
  // rights, as the current-user case shows.
  void AsAdmin() {
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
  }
  std::string root_;
  // The pins are initialised during construction, before SetUp runs, so values in the caller's
  // environment do not reach the machine being set up.
  tqn::test::env_pin root_pin_{plat::winsys::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{plat::winsys::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{plat::winsys::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{plat::winsys::kElevatedEnv, nullptr};
};

// A 32-bit write under HKLM\Software lands under WOW6432Node; the classes are shared; a standard
// user may read the machine but not write it.
TEST_F(RegistryMachine, ViewsOfTheMachineHive) {
  reg::key_t k;
  const uint32_t one = 1;
  // Tried first as the standard user, so the denial is seen before AsAdmin changes the rights.
  EXPECT_EQ(reg::create_key(reg::hive::local_machine, "Software\\Orva", reg::key_all_access, &k, nullptr),
            reg::access_denied);
  AsAdmin();
  ASSERT_EQ(reg::create_key(reg::hive::local_machine, "Software\\Orva", reg::key_all_access, &k, nullptr), 0);
  ASSERT_EQ(reg::set_value(k, "v", reg::reg_dword, &one, 4), 0);
  ASSERT_EQ(reg::create_key(reg::hive::local_machine, "Software\\Classes\\.orv", reg::key_all_access, &k, nullptr), 0);
  ASSERT_EQ(reg::create_key(reg::hive::local_machine, "SYSTEM\\Setup", reg::key_all_access, &k, nullptr), 0);
  // Expected result by path and view. Software\Orva was created in the 32-bit view and is stored
  // under WOW6432Node, so the 64-bit view misses it by its short path but finds it by the full
  // one. The 32-bit view accepts the full path as well, without adding WOW6432Node a second time.
  // Classes and SYSTEM are the same in both views.
  struct row {
    const char* path;
    uint32_t view;
    long want;
  } rows[] = {
      {"Software\\Orva", 0, 0},
      {"Software\\Orva", reg::key_wow64_32, 0},
      {"Software\\Orva", reg::key_wow64_64, reg::not_found},
      {"Software\\WOW6432Node\\Orva", reg::key_wow64_64, 0},
      {"Software\\WOW6432Node\\Orva", reg::key_wow64_32, 0},
      {"Software\\Classes\\.orv", reg::key_wow64_64, 0},
      {"Software\\Classes\\.orv", reg::key_wow64_32, 0},
      {"SYSTEM\\Setup", reg::key_wow64_64, 0},
      {"SYSTEM\\Setup", reg::key_wow64_32, 0},
  };
  for (const row& r : rows) EXPECT_EQ(reg::open_key(reg::hive::local_machine, r.path, reg::key_read | r.view, &k), r.want) << r.path << " " << r.view;
  // The 64-bit view is needed to see the stored layout: Orva is absent from this list because it
  // sits below WOW6432Node.
  ASSERT_EQ(reg::open_key(reg::hive::local_machine, "Software", reg::key_read | reg::key_wow64_64, &k), 0);
  std::vector<std::string> names;
  ASSERT_EQ(reg::enum_subkeys(k, &names), 0);
  // The machine's own keys (written by the builder) and the 32-bit view's node.
  EXPECT_EQ(names, (std::vector<std::string>{"Classes", "Microsoft", "WOW6432Node"}));
  // A standard user reads it, but neither writes nor opens it for writing.
  sid_.set(nullptr);
  elevated_.set(nullptr);
  ASSERT_EQ(reg::open_key(reg::hive::local_machine, "Software\\Orva", reg::key_read, &k), 0);
  uint32_t type = 0;
  std::vector<uint8_t> got;
  EXPECT_EQ(reg::query_value(k, "v", &type, &got), 0);
  EXPECT_EQ(reg::set_value(k, "v", reg::reg_dword, &one, 4), reg::access_denied);
  EXPECT_EQ(reg::delete_value(k, "v"), reg::access_denied);
  EXPECT_EQ(reg::delete_key(reg::hive::local_machine, "Software\\Orva", 0), reg::access_denied);
  EXPECT_EQ(reg::open_key(reg::hive::local_machine, "Software\\Orva", reg::key_write, &k), reg::access_denied);
  {
    // The write that was just denied succeeds here through k, which was opened with key_read.
    // Rights are therefore judged when the call is made, by who is calling, and the failed open
    // above leaves k usable.
    reg::system_scope system;
    EXPECT_EQ(reg::set_value(k, "w", reg::reg_dword, &one, 4), 0);
  }
}

// HKCU is HKU\<the owner's SID>, kept in the profile's NTUSER.DAT; another user's key needs an
// elevated process.
TEST_F(RegistryMachine, CurrentUserIsTheOwnersKeyInHisProfile) {
  reg::key_t k;
  ASSERT_EQ(reg::create_key(reg::hive::current_user, "Software\\Orva", reg::key_all_access, &k, nullptr), 0);
  const auto data = wide("alice's");
  ASSERT_EQ(reg::set_value(k, "who", reg::reg_sz, data.data(), data.size()), 0);
  EXPECT_TRUE(plat::paths::file_exists(root_ + "/C/Users/alice/NTUSER.DAT"));
  const std::string alice = tqn::sandbox::kAliceSid;
  // Reads the same data by the other route, through the users hive and alice's SID, which she may
  // do for her own key without elevation.
  ASSERT_EQ(reg::open_key(reg::hive::users, alice + "\\Software\\Orva", reg::key_read, &k), 0);
  std::vector<uint8_t> got;
  uint32_t type = 0;
  ASSERT_EQ(reg::query_value(k, "who", &type, &got), 0);
  EXPECT_EQ(got, data);
  // HKCU\Software\Classes is the user's classes hive.
  ASSERT_EQ(reg::create_key(reg::hive::current_user, "Software\\Classes\\orva", reg::key_all_access, &k, nullptr), 0);
  EXPECT_TRUE(plat::paths::file_exists(root_ + "/C/Users/alice/AppData/Local/Microsoft/Windows/UsrClass.dat"));
  EXPECT_EQ(reg::open_key(reg::hive::users, alice + "_Classes\\orva", reg::key_read, &k), 0);
  reg::key_t users;
  // An empty path opens the hive's top, whose subkeys are named by SID. The check looks for
  // alice's name among them and does not fix the whole list.
  ASSERT_EQ(reg::open_key(reg::hive::users, "", reg::key_read, &users), 0);
  std::vector<std::string> names;
  ASSERT_EQ(reg::enum_subkeys(users, &names), 0);
  EXPECT_NE(std::find(names.begin(), names.end(), alice), names.end());
  // The administrator, not elevated, writes his own key but not alice's.
  sid_.set(tqn::sandbox::kAdminSid);
  // current_user is resolved at the time of the call: the same path now leads to the
  // administrator's profile, which is why "who" is missing there.
  ASSERT_EQ(reg::create_key(reg::hive::current_user, "Software\\Orva", reg::key_all_access, &k, nullptr), 0);
  EXPECT_TRUE(plat::paths::file_exists(root_ + "/C/Users/admin/NTUSER.DAT"));
  EXPECT_EQ(reg::query_value(k, "who", &type, &got), reg::not_found);
  EXPECT_EQ(reg::create_key(reg::hive::users, alice + "\\Software\\Other", reg::key_all_access, &k, nullptr),
            reg::access_denied);
  elevated_.set("1");
  EXPECT_EQ(reg::create_key(reg::hive::users, alice + "\\Software\\Other", reg::key_all_access, &k, nullptr), 0);
}

// HKCR: the user's key over the machine's; a write goes to the machine unless the user has the key.
TEST_F(RegistryMachine, ClassesRootMergesUserOverMachine) {
  reg::key_t k;
  const auto machine = wide("machine"), user = wide("user");
  {
    // Lets alice's process fill the machine's classes without elevation. The scope closes before
    // her own keys are written, so the later denials apply to her again.
    reg::system_scope system;
    ASSERT_EQ(reg::create_key(reg::hive::local_machine, "Software\\Classes\\orva\\shell", reg::key_all_access, &k, nullptr), 0);
    ASSERT_EQ(reg::open_key(reg::hive::local_machine, "Software\\Classes\\orva", reg::key_all_access, &k), 0);
    // The empty name is the key's default value. Both sides set it, while "only-machine" exists on
    // one side, which separates overriding from falling through.
    ASSERT_EQ(reg::set_value(k, "", reg::reg_sz, machine.data(), machine.size()), 0);
    ASSERT_EQ(reg::set_value(k, "only-machine", reg::reg_sz, machine.data(), machine.size()), 0);
  }
  ASSERT_EQ(reg::create_key(reg::hive::current_user, "Software\\Classes\\orva\\user-verb", reg::key_all_access, &k, nullptr), 0);
  ASSERT_EQ(reg::open_key(reg::hive::current_user, "Software\\Classes\\orva", reg::key_all_access, &k), 0);
  ASSERT_EQ(reg::set_value(k, "", reg::reg_sz, user.data(), user.size()), 0);

  reg::key_t cr;
  ASSERT_EQ(reg::open_key(reg::hive::classes_root, "orva", reg::key_read, &cr), 0);
  std::vector<uint8_t> got;
  uint32_t type = 0;
  ASSERT_EQ(reg::query_value(cr, "", &type, &got), 0);
  EXPECT_EQ(got, user);
  ASSERT_EQ(reg::query_value(cr, "only-machine", &type, &got), 0);
  EXPECT_EQ(got, machine);
  std::vector<std::string> names;
  ASSERT_EQ(reg::enum_subkeys(cr, &names), 0);
  // The user's subkeys come first and the machine's follow; the merged list is not sorted.
  EXPECT_EQ(names, (std::vector<std::string>{"user-verb", "shell"}));
  // The user has the key: the write is his, no rights needed.
  ASSERT_EQ(reg::set_value(cr, "x", reg::reg_sz, user.data(), user.size()), 0);
  // Read back under HKCU to prove where the write through HKCR went.
  ASSERT_EQ(reg::open_key(reg::hive::current_user, "Software\\Classes\\orva", reg::key_read, &k), 0);
  EXPECT_EQ(reg::query_value(k, "x", &type, &got), 0);
  // A key only the machine has: the write goes there, and needs an elevated process.
  ASSERT_EQ(reg::open_key(reg::hive::classes_root, "orva\\shell", reg::key_read, &cr), 0);
  EXPECT_EQ(reg::set_value(cr, "x", reg::reg_sz, user.data(), user.size()), reg::access_denied);
  // Neither side has .new, so the create is aimed at the machine and is refused until the process
  // is elevated.
  EXPECT_EQ(reg::create_key(reg::hive::classes_root, ".new", reg::key_all_access, &cr, nullptr), reg::access_denied);
  AsAdmin();
  ASSERT_EQ(reg::create_key(reg::hive::classes_root, ".new", reg::key_all_access, &cr, nullptr), 0);
  EXPECT_EQ(reg::open_key(reg::hive::local_machine, "Software\\Classes\\.new", reg::key_read, &k), 0);
}

// RegDeleteKeyExW (through Advapi32's export) refuses a key with subkeys; odd sizes and strings
// without terminators survive as they were written; .reg text round-trips.
TEST_F(RegistryMachine, DeleteKeyExOddSizesAndRegText) {
  AsAdmin();
  reg::key_t k;
  ASSERT_EQ(reg::create_key(reg::hive::local_machine, "Software\\Orva\\Larkel\\Sub", reg::key_all_access, &k, nullptr), 0);
  ASSERT_EQ(reg::open_key(reg::hive::local_machine, "Software\\Orva\\Larkel", reg::key_all_access, &k), 0);
  // The backslashes and quotes make the export escape them, and the import has to undo that
  // exactly.
  const auto text = wide("C:\\Program Files (x86)\\Orva \"Larkel\"");
  const auto bare = wide("no terminator", false);
  std::vector<uint8_t> odd = wide("odd");
  // Drops half of the terminator: 8 bytes become 7, a length that is not a whole number of UTF-16
  // units.
  odd.pop_back();
  // The explicit length keeps the embedded zeros. Two strings with their terminators are 8 bytes,
  // and the added empty string closes the list at 10.
  const auto multi = wide(std::string("a\0b\0", 4));
  const uint8_t bin[3] = {0, 0xff, 7};
  const uint32_t dword = 0x12345678;
  const uint8_t qword[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(reg::set_value(k, "", reg::reg_sz, text.data(), text.size()), 0);
  ASSERT_EQ(reg::set_value(k, "bare", reg::reg_sz, bare.data(), bare.size()), 0);
  ASSERT_EQ(reg::set_value(k, "odd", reg::reg_sz, odd.data(), odd.size()), 0);
  ASSERT_EQ(reg::set_value(k, "exp", reg::reg_expand_sz, text.data(), text.size()), 0);
  ASSERT_EQ(reg::set_value(k, "multi", reg::reg_multi_sz, multi.data(), multi.size()), 0);
  ASSERT_EQ(reg::set_value(k, "bin", reg::reg_binary, bin, 3), 0);
  ASSERT_EQ(reg::set_value(k, "dw", reg::reg_dword, &dword, 4), 0);
  ASSERT_EQ(reg::set_value(k, "qw", reg::reg_qword, qword, 8), 0);
  uint32_t type = 0, size = 0;
  // A null buffer asks for the size alone and succeeds, even though size goes in as 0.
  ASSERT_EQ(reg::query_value(k, "odd", &type, nullptr, &size), 0);
  EXPECT_EQ(size, 7u);
  // The byte-limited string read: terminators added or found, odd bytes dropped, room checked.
  std::string s;
  size_t needed = 0;
  // Of the 7 stored bytes the last is dropped, leaving 6, and an added terminator brings the need
  // to 8, exactly the limit given.
  EXPECT_EQ(reg::query_string(k, "odd", 8, &s, &needed), 0);
  EXPECT_EQ(s, "odd");
  EXPECT_EQ(reg::query_string(k, "bare", 28, &s, &needed), 0);
  EXPECT_EQ(s, "no terminator");
  // 13 characters take 26 bytes and the added terminator 2 more, so 28 is enough and 27 is not;
  // needed then reports 28.
  EXPECT_EQ(reg::query_string(k, "bare", 27, &s, &needed), reg::more_data);
  EXPECT_EQ(needed, 28u);
  EXPECT_EQ(reg::query_string(k, "multi", 100, &s), reg::unsupported_type);
  EXPECT_EQ(reg::query_string(k, "exp", 200, &s), 0);
  EXPECT_EQ(s, "C:\\Program Files (x86)\\Orva \"Larkel\"");
  EXPECT_EQ(reg::query_string(k, "bin", 100, &s), reg::unsupported_type);
  EXPECT_EQ(reg::query_string(k, "none", 100, &s), reg::not_found);

  std::string exported;
  ASSERT_EQ(reg::export_reg(reg::hive::local_machine, "Software\\Orva", reg::key_read, &exported), 0);
  // Values appear in the order they were set. A properly terminated reg_sz is written as quoted
  // text, while "bare" and "odd" fall back to hex(1), since quoted text could not record a missing
  // or halved terminator. The key paths are those of the default view, without WOW6432Node.
  EXPECT_EQ(exported,
            "Windows Registry Editor Version 5.00\n"
            "\n[HKEY_LOCAL_MACHINE\\Software\\Orva]\n"
            "\n[HKEY_LOCAL_MACHINE\\Software\\Orva\\Larkel]\n"
            "@=\"C:\\\\Program Files (x86)\\\\Orva \\\"Larkel\\\"\"\n"
            "\"bare\"=hex(1):6e,00,6f,00,20,00,74,00,65,00,72,00,6d,00,69,00,6e,00,61,00,74,00,6f,00,72,00\n"
            "\"odd\"=hex(1):6f,00,64,00,64,00,00\n"
            "\"exp\"=hex(2):43,00,3a,00,5c,00,50,00,72,00,6f,00,67,00,72,00,61,00,6d,00,20,00,46,00,69,00,6c,00,65,00,73,"
            "00,20,00,28,00,78,00,38,00,36,00,29,00,5c,00,4f,00,72,00,76,00,61,00,20,00,22,00,4c,00,61,00,72,00,6b,00,65,"
            "00,6c,00,22,00,00,00\n"
            "\"multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
            "\"bin\"=hex:00,ff,07\n"
            "\"dw\"=dword:12345678\n"
            "\"qw\"=hex(b):01,02,03,04,05,06,07,08\n"
            "\n[HKEY_LOCAL_MACHINE\\Software\\Orva\\Larkel\\Sub]\n");

  // RegDeleteKeyExW: 5 while a subkey is left, then the key goes.
  plat::winsys::register_system_modules();
  // The system modules are registered first so that the load by name finds Advapi32.dll; the
  // symbol is untyped and has to be cast to the function's signature.
  auto* del = reinterpret_cast<reg::reg_delete_key_ex_w_fn>(
      plat::module::symbol(plat::module::load("Advapi32.dll"), "RegDeleteKeyExW"));
  ASSERT_NE(del, nullptr);
  reg::key_t software;
  ASSERT_EQ(reg::open_key(reg::hive::local_machine, "Software", reg::key_read, &software), 0);
  // Sub is still below Larkel, so the call is refused. Removing Sub first and then Larkel is the
  // order that works. Flags of 0 and key_wow64_32 reach the same key here.
  EXPECT_EQ(del(&software, L"Orva\\Larkel", reg::key_wow64_32, 0), reg::access_denied);
  EXPECT_EQ(del(&software, L"Orva\\Larkel\\Sub", 0, 0), 0);
  EXPECT_EQ(del(&software, L"Orva\\Larkel\\Sub", 0, 0), reg::not_found);
  EXPECT_EQ(del(&software, L"Orva\\Larkel", reg::key_wow64_64, 0), reg::not_found);  // the other view
  EXPECT_EQ(del(&software, L"Orva\\Larkel", 0, 0), 0);
  EXPECT_EQ(del(nullptr, L"x", 0, 0), reg::invalid_handle);
  EXPECT_EQ(del(&software, nullptr, 0, 0), reg::invalid_parameter);

  // The exported text brings everything back, and a second export reads the same.
  ASSERT_EQ(reg::import_reg(exported, 0), 0);
  std::string again;
  ASSERT_EQ(reg::export_reg(reg::hive::local_machine, "Software\\Orva", reg::key_read, &again), 0);
  // Equal text means that value order, types and odd lengths all survived the round trip, since
  // any of them would change the export.
  EXPECT_EQ(again, exported);
  // Deletions, continuation lines, another root; a broken line changes nothing.
  ASSERT_EQ(reg::import_reg("Windows Registry Editor Version 5.00\r\n\r\n"
                            "[-HKEY_LOCAL_MACHINE\\Software\\Orva\\Larkel\\Sub]\r\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\Orva\\Larkel]\r\n\"bin\"=-\r\n\"long\"=hex:01,02,\\\r\n  03\r\n"
                            "[HKEY_CURRENT_USER\\Software\\Orva]\r\n\"n\"=dword:00000002\r\n",
                            0),
            0);
  // Opened afresh because the key k referred to was deleted and then created again by the import.
  ASSERT_EQ(reg::open_key(reg::hive::local_machine, "Software\\Orva\\Larkel", reg::key_read, &k), 0);
  std::vector<uint8_t> got;
  EXPECT_EQ(reg::query_value(k, "bin", &type, &got), reg::not_found);
  ASSERT_EQ(reg::query_value(k, "long", &type, &got), 0);
  // The backslash at the line's end joins the next line, and the leading spaces there are skipped,
  // so 01,02 and 03 form one value.
  EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(reg::open_key(reg::hive::local_machine, "Software\\Orva\\Larkel\\Sub", reg::key_read, &k), reg::not_found);
  // Placed before a broken line, this text names a key and a value that a line-by-line import
  // would already have written by the time it met the error.
  const std::string good = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"ok\"=dword:1\n";
  // The first two texts stand alone: a different header, and a value before any key. The others
  // follow good with an unknown root, bad hex digits, an unclosed string, a stray word, a dword of
  // nine digits and an unclosed bracket.
  for (const std::string& bad : {std::string("REGEDIT4\n[HKEY_CURRENT_USER\\A]\n"),
                                 std::string("Windows Registry Editor Version 5.00\n\"v\"=dword:1\n[HKEY_CURRENT_USER\\A]\n"),
                                 good + "[HKEY_NOWHERE\\B]\n", good + "\"v\"=hex:zz\n", good + "\"v\"=\"open\n",
                                 good + "junk\n", good + "\"v\"=dword:123456789\n", good + "[HKEY_CURRENT_USER\\B\n"}) {
    EXPECT_EQ(reg::import_reg(bad, 0), reg::invalid_data) << bad;
  }
  // None of the rejected texts may leave key A behind, so an import is applied as a whole or not
  // at all.
  EXPECT_EQ(reg::open_key(reg::hive::current_user, "A", reg::key_read, &k), reg::not_found);
}

// A hive file of the former separate 32-bit view is merged in under WOW6432Node.
TEST(Registry, FormerSeparate32BitViewIsMergedIn) {
  ASSERT_TRUE(plat::paths::ensure_private_dir(reg::root()));
  // Written as that version wrote its 32-bit view file: the same format, a file of its own.
  reg::key_t k;
  // The content is made through the current-user hive and the file is then renamed, which works
  // because both hives share one file format.
  ASSERT_EQ(reg::create_key(reg::hive::current_user, "Software\\Old\\Key", reg::key_all_access, &k, nullptr), 0);
  const uint32_t seven = 7;
  ASSERT_EQ(reg::set_value(k, "v", reg::reg_dword, &seven, 4), 0);
  const std::string cu = plat::paths::join(reg::root(), "HKEY_CURRENT_USER.hive");
  const std::string legacy = plat::paths::join(reg::root(), "HKEY_LOCAL_MACHINE.32.hive");
  ASSERT_EQ(::rename(cu.c_str(), legacy.c_str()), 0);
  // This first open of the machine hive performs the merge, even though it asks for read access;
  // the legacy file is gone afterwards, so it is not merged twice.
  ASSERT_EQ(reg::open_key(reg::hive::local_machine, "Software\\Old\\Key", reg::key_read, &k), 0);
  EXPECT_FALSE(plat::paths::file_exists(legacy));
  uint32_t type = 0;
  std::vector<uint8_t> got;
  ASSERT_EQ(reg::query_value(k, "v", &type, &got), 0);
  EXPECT_EQ(got.size(), 4u);
  // Confirms through the 64-bit view where the merged key is really stored.
  EXPECT_EQ(reg::open_key(reg::hive::local_machine, "Software\\WOW6432Node\\Old\\Key", reg::key_read | reg::key_wow64_64, &k), 0);
}

}  // namespace
