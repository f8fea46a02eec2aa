// The product's folders on a sandbox machine: the slots, the working-folder probes, the search
// for installed copies and the removals.
#include <gtest/gtest.h>

#include <cstring>

#include "nomsiinstaller/product_path.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace product_path_test_cases {

namespace {

using namespace installer;
namespace ws = plat::winsys;

class ProductPath : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("pproot" + std::to_string(++n));
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
  }
  bool Exists(const std::string& p) {
    return ws::get_file_attributes(plat::text::utf8_to_wide(p)) != ws::INVALID_FILE_ATTRIBUTES;
  }
  void Put(const std::string& windows_path) {
    std::string m = ws::map_path(plat::text::utf8_to_wide(windows_path));
    ASSERT_FALSE(m.empty()) << windows_path;
    ASSERT_TRUE(tqn::test::write_file(m, "x")) << windows_path;
  }
  // A copy of the room product in a folder; `complete` puts all four binaries there.
  void Copy(const std::string& folder, bool complete) {
    const char* binaries[] = {"Larkel.exe", "Parlane.dll", "qVideoApp.dll", "Jvtlib.dll"};
    for (int i = 0; i < (complete ? 4 : 3); ++i) Put(folder + "\\" + binaries[i]);
  }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_pin_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_pin_{ws::kElevatedEnv, nullptr};
};

const char kRoaming[] = "C:\\Users\\alice\\AppData\\Roaming\\Larkel\\";
const char kLocal[] = "C:\\Users\\alice\\AppData\\Local\\Larkel\\";
const char kX86[] = "C:\\Program Files (x86)\\Larkel\\";
const char kTemp[] = "C:\\Users\\alice\\AppData\\Local\\Temp\\Larkel\\";

TEST_F(ProductPath, SlotsAreFoundOnceAndCached) {
  ProductPathHelper h(kProductRoom);
  std::string p;
  EXPECT_EQ(h.GetProductSpecialFolder(7, true, &p), kFolderBadSlot);
  EXPECT_EQ(h.GetProductSpecialFolder(-1, true, &p), kFolderBadSlot);
  const char* expected[] = {kRoaming, kLocal, kX86, kTemp, nullptr, "C:\\Users\\Public\\Downloads\\Larkel\\", kX86};
  for (int slot = 0; slot < kProductSlotCount; ++slot) {
    ASSERT_EQ(h.GetProductSpecialFolder(slot, false, &p), kFolderOk) << slot;
    if (expected[slot]) {
      EXPECT_EQ(p, expected[slot]) << slot;
    }
    EXPECT_EQ(p.back(), '\\');
  }
  // Cached: a later call with create makes nothing.
  ASSERT_EQ(h.GetProductSpecialFolder(0, true, &p), kFolderOk);
  EXPECT_FALSE(Exists(kRoaming));
  ProductPathHelper fresh(kProductConnector);
  ASSERT_EQ(fresh.GetProductSpecialFolder(0, true, &p), kFolderOk);
  EXPECT_EQ(p, "C:\\Users\\alice\\AppData\\Roaming\\Vantrel\\");
  EXPECT_TRUE(Exists(p));
}

TEST_F(ProductPath, ProbesTakeTheFirstWritableSlotAndLeaveNothing) {
  const char* work[] = {"install_src", "uninstall"};
  const char* bins[] = {"bin", "bin_00", "bin_01"};
  char out[260];
  {
    ProductPathHelper h(kProductRoom);
    ASSERT_TRUE(h.GetWritablePath(out, sizeof out, work, 2));
    EXPECT_STREQ(out, kRoaming);
    EXPECT_FALSE(Exists(std::string(kRoaming) + "install_src"));
    EXPECT_FALSE(Exists(std::string(kRoaming) + "uninstall"));
    ASSERT_TRUE(h.GetWritablePathOr(out, sizeof out, bins, 3));
    EXPECT_STREQ(out, (std::string(kRoaming) + "bin").c_str());
    EXPECT_FALSE(Exists(out));
    ASSERT_TRUE(h.GetWritableProgramFilePath(out, sizeof out, work, 2));
    EXPECT_STREQ(out, kX86);
    ASSERT_TRUE(h.GetWritableProgramFilePathOr(out, sizeof out, bins, 3));
    EXPECT_STREQ(out, (std::string(kX86) + "bin").c_str());
    char small[259];
    std::strcpy(small, "untouched");
    EXPECT_FALSE(h.GetWritablePath(small, sizeof small, work, 2));
    EXPECT_STREQ(small, "untouched");
  }
  // A slot that cannot be written is passed over: the roaming product folder is a file here.
  ASSERT_TRUE(ws::sh_file_operation_delete(plat::text::utf8_to_wide(kRoaming), 0, nullptr) == 0);
  Put(std::string(kRoaming).substr(0, std::strlen(kRoaming) - 1));
  ProductPathHelper h(kProductRoom);
  ASSERT_TRUE(h.GetWritablePath(out, sizeof out, work, 2));
  EXPECT_STREQ(out, kLocal);
  // The probes' traces go to the debugger output, not the log.
  std::string debug = tqn::test::read_file(root_ + "/debug-output.txt");
  EXPECT_NE(debug.find("[ProductPathHelper::RecursiveRemoveDirA] Path is: " + std::string(kLocal) + "install_src\n"),
            std::string::npos)
      << debug;
}

TEST_F(ProductPath, TheSearchListsCompleteCopiesInItsOrder) {
  Copy(std::string(kRoaming) + "bin_02", true);
  Copy(std::string(kRoaming) + "bin", false);  // incomplete: skipped
  Copy(std::string(kX86) + "bin", true);
  Copy(std::string(kX86) + "bin_05", true);
  Copy(std::string(kTemp) + "bin", true);
  Put(std::string(kLocal) + "bin");  // a file, not a folder
  auto paths = [](const InstallationList& l) {
    std::vector<std::string> out;
    for (const InstallationRecord& r : l) out.push_back(r.path);
    return out;
  };
  ProductPathHelper h(kProductRoom);
  InstallationList in_order;
  EXPECT_TRUE(h.FindInstallFoldersInOrder(&in_order));
  EXPECT_EQ(paths(in_order), (std::vector<std::string>{std::string(kX86) + "bin", std::string(kX86) + "bin_05",
                                                       std::string(kRoaming) + "bin_02", std::string(kTemp) + "bin"}));
  InstallationList by_slot;
  EXPECT_TRUE(h.FindInstallFolders(&by_slot));
  EXPECT_EQ(paths(by_slot), (std::vector<std::string>{std::string(kRoaming) + "bin_02", std::string(kX86) + "bin",
                                                      std::string(kX86) + "bin_05", std::string(kTemp) + "bin"}));
  // The connector product's binaries are others.
  ProductPathHelper connector(kProductConnector);
  InstallationList none;
  EXPECT_TRUE(connector.FindInstallFoldersInOrder(&none));
  EXPECT_TRUE(none.empty());
  // Only an over-long complete copy makes a check fail.
  std::string deep = "C:\\" + std::string(200, 'd') + "\\" + std::string(60, 'e') + "\\";
  Copy(deep + "bin", true);
  InstallationList l;
  EXPECT_FALSE(h.CheckInstallFolder(deep, "bin", &l));
  EXPECT_TRUE(l.empty());
  EXPECT_TRUE(ProductPathHelper::FileExistsInFolder(std::string(kX86) + "bin", "larkel.EXE"));
  EXPECT_FALSE(ProductPathHelper::FileExistsInFolder(std::string(kX86) + "bin", "none.dll"));
}

TEST_F(ProductPath, UnderProgramFilesX86) {
  struct row {
    const char* path;
    bool under;
  } rows[] = {
      {"C:\\Program Files (x86)", true},
      {"c:\\program files (X86)\\Larkel\\bin", true},
      {"C:\\Program Files (x86)Other", true},  // a plain prefix match, as intended
      {"C:\\Program Files\\Larkel", false},
      {"D:\\Program Files (x86)", false},
      {"", false},
  };
  for (const row& r : rows) EXPECT_EQ(ProductPathHelper::IsUnderProgramFilesX86(r.path), r.under) << r.path;
}

TEST_F(ProductPath, Removals) {
  EXPECT_TRUE(ProductPathHelper::RecursiveRemoveDirA("C:\\none\\at all"));
  EXPECT_FALSE(ProductPathHelper::RecursiveRemoveDirA(nullptr));
  EXPECT_FALSE(ProductPathHelper::RecursiveRemoveDirA(""));
  EXPECT_FALSE(COrvaProductPathHelper::RecursiveRemoveDirA(L""));

  Put("C:\\gone\\a\\b.txt");
  EXPECT_TRUE(COrvaProductPathHelper::RecursiveRemoveDirA(L"C:\\gone\\"));
  EXPECT_FALSE(Exists("C:\\gone"));
  EXPECT_NE(tqn::test::read_file(root_ + "/debug-output.txt")
                .find("[COrvaProductPathHelper::RecursiveRemoveDirA] Path is: C:\\gone\\\n"),
            std::string::npos);

  // A file in use keeps its folder.
  Put("C:\\busy\\held.dll");
  Put("C:\\busy\\other.dll");
  ASSERT_TRUE(ws::hold_file(L"C:\\busy\\held.dll"));
  EXPECT_FALSE(COrvaProductPathHelper::RecursiveRemoveDirA(L"C:\\busy"));
  EXPECT_TRUE(Exists("C:\\busy\\held.dll"));
  ASSERT_TRUE(ws::release_file(L"C:\\busy\\held.dll"));

  // A path of 260 characters or more is refused whole, and cleared entry by entry.
  std::string deep = "C:\\" + std::string(200, 'd') + "\\" + std::string(60, 'e') + "\\";
  ASSERT_GE(deep.size(), 260u);
  Put(deep + "f.txt");
  Put(deep + "sub\\g.txt");
  std::wstring wdeep = plat::text::utf8_to_wide(deep);
  EXPECT_FALSE(COrvaProductPathHelper::RecursiveRemoveDirA(wdeep.c_str()));
  EXPECT_FALSE(ProductPathHelper::RecursiveRemoveDirA(deep.c_str()));
  EXPECT_TRUE(Exists(deep + "f.txt"));
  EXPECT_TRUE(RemoveFilesUnderPath(wdeep));
  EXPECT_FALSE(Exists(deep));
  EXPECT_TRUE(Exists("C:\\" + std::string(200, 'd')));
  EXPECT_FALSE(RemoveFilesUnderPath(L""));
}

TEST_F(ProductPath, ForceDeleteOfAHeldFileWaitsForTheRestart) {
  tqn::test::env_pin sid{ws::kSidEnv, tqn::sandbox::kAdminSid};
  tqn::test::env_pin elevated{ws::kElevatedEnv, "1"};
  EXPECT_TRUE(ForceDeleteFile(L""));
  EXPECT_TRUE(ForceDeleteFile(L"C:\\none.dll"));
  Put("C:\\app\\plain.dll");
  EXPECT_TRUE(ForceDeleteFile(L"C:\\app\\plain.dll"));
  EXPECT_FALSE(Exists("C:\\app\\plain.dll"));

  Put("C:\\app\\held.dll");
  ASSERT_TRUE(ws::hold_file(L"C:\\app\\held.dll"));
  EXPECT_TRUE(ForceDeleteFile(L"C:\\app\\held.dll"));
  EXPECT_TRUE(Exists("C:\\app\\held.dll"));
  plat::registry::key_t k;
  ASSERT_EQ(plat::registry::open_key(plat::registry::hive::local_machine,
                                     "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                                     plat::registry::key_read | plat::registry::key_wow64_64, &k),
            0);
  std::vector<uint8_t> data;
  uint32_t type = 0;
  ASSERT_EQ(plat::registry::query_value(k, "PendingFileRenameOperations", &type, &data), 0);
  std::u16string expect = u"\\??\\C:\\app\\held.dll";
  expect.push_back(0);
  expect.push_back(0);
  expect.push_back(0);
  ASSERT_EQ(data.size(), expect.size() * 2);
  for (size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(data[2 * i] | (data[2 * i + 1] << 8), expect[i]);
  // The temporary name it tried is gone again.
  ws::find_data d;
  ws::find_handle h = ws::find_first_file(L"C:\\Users\\admin\\AppData\\Local\\Temp\\*.tmp", &d);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(ws::restart_machine(), 1);
  EXPECT_FALSE(Exists("C:\\app\\held.dll"));
}

}  // namespace
}  // namespace product_path_test_cases
