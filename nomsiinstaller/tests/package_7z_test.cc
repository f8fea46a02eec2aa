// 7z packages: archives made by 7-Zip unpack to the tree 7-Zip itself gives; damaged, filtered,
// encrypted and crafted archives fail with their codes, and nothing lands outside the target.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <cstring>
#include <random>
#include <algorithm>

#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/package_7z.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/mountns.h"
#include "tools/testing/peer.h"
#include "tools/testing/shell.h"

namespace package_7z_test_cases {

namespace {

namespace fs = std::filesystem;
namespace ws = plat::winsys;
using OrvaInstaller::C7zPackageHepler;
using OrvaInstaller::C7zWrap;

// Every entry under a folder (relative path -> content, "<dir>" for folders).
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), dir).string();
    out[rel] = it->is_directory() ? std::string("<dir>") : tqn::test::read_file(it->path().string());
  }
  return out;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// An archive of stored entries in exactly the given order, written by the sandbox's 7z writer
// (crafted cases).
struct Entry {
  std::string name;
  bool dir;
  std::string data;
  int mode;
};
std::string Json(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}
bool Craft(const std::string& path, const std::vector<Entry>& entries) {
  std::string json = "[";
  for (const Entry& e : entries) {
    if (json.size() > 1) json += ",";
    const int attributes = e.dir ? 0x10 : (e.mode & 0222) ? 0x20 : 0x21;
    json += "{\"name\":" + Json(e.name) + ",\"dir\":" + (e.dir ? "true" : "false") + ",\"data\":" + Json(e.data) +
            ",\"attributes\":" + std::to_string(attributes) + "}";
  }
  json += "]";
  const std::string list = path + ".json";
  return tqn::test::write_file(list, json) &&
         tqn::test::run_program({TQN_PYTHON_EXE, MAKE_7Z, path, list}) == 0;
}

class Package7z : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    std::string tag = std::to_string(++n);
    root_ = tqn::test::tmp_path("z7root" + tag);
    work_ = tqn::test::tmp_path("z7work" + tag);
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    ASSERT_TRUE(installer::OpenInstallerLog(false));
    fs::create_directories(root_ + "/C/pkg");
    fs::create_directories(work_ + "/src");
  }
  void TearDown() override { installer::CloseInstallerLog(); }

  // The fixture tree: nested folders, an empty file, CJK names, a PE image, a 10 MB file.
  void SourceTree(bool big) {
    std::string s = work_ + "/src/";
    ASSERT_TRUE(tqn::test::write_file(s + "top.txt", "top level\n"));
    ASSERT_TRUE(tqn::test::write_file(s + "empty.dat", ""));
    ASSERT_TRUE(tqn::test::write_file(s + "bin/deep/er/leaf.txt", std::string(5000, 'l')));
    ASSERT_TRUE(tqn::test::write_file(s + "\xe6\x95\xb0\xe6\x8d\xae/\xe6\x96\x87\xe4\xbb\xb6.txt", "cjk"));
    ASSERT_EQ(tqn::test::run_program({TQN_PYTHON_EXE, MAKE_MIN_PE, s + "bin/app.exe", "--payload", "x86 code"}), 0);
    if (big) {
      std::mt19937 rng(7);
      std::string data(10 << 20, '\0');
      for (size_t i = 0; i < data.size(); i += 4) {
        uint32_t v = rng();
        std::memcpy(&data[i], &v, 4);
      }
      for (size_t i = 0; i < data.size() / 2; ++i) data[i] = static_cast<char>(i % 251);  // half compressible
      ASSERT_TRUE(tqn::test::write_file(s + "bin/big.bin", data));
    }
  }
  std::string Make(const std::string& name, const std::string& switches) {
    std::string archive = root_ + "/C/pkg/" + name;
    EXPECT_EQ(tqn::test::sh("cd " + Quote(work_ + "/src") + " && 7zz a -bd -y " + switches + " " + Quote(archive) +
                            " . >/dev/null"),
              0);
    return archive;
  }
  std::map<std::string, std::string> Reference(const std::string& archive, const std::string& name) {
    std::string out = work_ + "/ref-" + name;
    EXPECT_EQ(tqn::test::sh("7zz x -bd -y -o" + Quote(out) + " " + Quote(archive) + " >/dev/null"), 0);
    return Tree(out);
  }
  int Extract(const std::string& archive_name, const std::wstring& dest) {
    return C7zPackageHepler().Extract7zFile(L"C:\\pkg\\" + plat::text::utf8_to_wide(archive_name), dest);
  }
  std::string Log() { return tqn::test::read_file(installer::InstallerLogPath()); }

  std::string root_, work_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
};

TEST_F(Package7z, ArchivesUnpackAs7ZipUnpacksThem) {
  SourceTree(true);
  struct variant {
    const char* name;
    const char* switches;
  } variants[] = {
      {"solid.7z", ""},
      {"nonsolid.7z", "-ms=off"},
      {"lzma.7z", "-m0=LZMA"},
      {"lzma2.7z", "-m0=LZMA2 -ms=on"},
      {"bcj.7z", "-mf=BCJ"},
      {"plainhdr.7z", "-mhc=off"},
  };
  for (const variant& v : variants) {
    std::string archive = Make(v.name, v.switches);
    std::wstring dest = L"C:\\out\\" + plat::text::utf8_to_wide(v.name);
    ASSERT_TRUE(ws::create_directory(L"C:\\out") || ws::last_error() == ws::ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(ws::create_directory(dest));
    EXPECT_EQ(Extract(v.name, dest), 0) << v.name << "\n" << Log();
    EXPECT_EQ(Tree(ws::map_path(dest)), Reference(archive, v.name)) << v.name;
  }
  // A second extraction into the same folder stops at the first folder entry.
  EXPECT_EQ(Extract("solid.7z", L"C:\\out\\solid.7z"), 10104);
  EXPECT_NE(Log().find("C7zWrap::CreateDir(), create directory failed, directory is:C:\\out\\solid.7z\\"),
            std::string::npos);
}

TEST_F(Package7z, DamageFiltersAndEncryption) {
  SourceTree(true);
  std::string archive = Make("a.7z", "-ms=off");
  std::string bytes = tqn::test::read_file(archive);
  std::string bad_sig = bytes;
  bad_sig[2] ^= 0x55;
  ASSERT_TRUE(tqn::test::write_file(root_ + "/C/pkg/badsig.7z", bad_sig));
  std::string bad_data = bytes;
  bad_data[bytes.size() / 3] ^= 0x01;  // inside the big file's data
  ASSERT_TRUE(tqn::test::write_file(root_ + "/C/pkg/baddata.7z", bad_data));
  Make("arm64.7z", "-mf=ARM64");
  Make("secret.7z", "-psecret");
  ASSERT_TRUE(ws::create_directory(L"C:\\o"));
  struct row {
    const char* archive;
    int code;
  } rows[] = {{"badsig.7z", 10101}, {"baddata.7z", 10103}, {"arm64.7z", 10103}, {"secret.7z", 10103},
              {"missing.7z", 10101}};
  int n = 0;
  for (const row& r : rows) {
    std::wstring dest = L"C:\\o\\" + std::to_wstring(++n);
    ASSERT_TRUE(ws::create_directory(dest));
    EXPECT_EQ(Extract(r.archive, dest), r.code) << r.archive;
  }
  EXPECT_EQ(C7zPackageHepler().Extract7zFile(L"", L"C:\\o"), 10100);
  EXPECT_EQ(C7zPackageHepler().Extract7zFile(L"C:\\pkg\\a.7z", L""), 10100);
  EXPECT_NE(Log().find("[C7zPackageHepler::Extract7zFile] source file or dest path is empty"), std::string::npos);
  EXPECT_NE(Log().find("C7zWrap::OpenFile() invalid source file, filename:C:\\pkg\\badsig.7z, 7z return error code = "),
            std::string::npos);
  // A bound below the largest entry fails before reading it.
  uint64_t was = C7zWrap::MaxEntryBytes();
  C7zWrap::SetMaxEntryBytes(1 << 20);
  ASSERT_TRUE(ws::create_directory(L"C:\\o\\bound"));
  EXPECT_EQ(Extract("a.7z", L"C:\\o\\bound"), 10103);
  C7zWrap::SetMaxEntryBytes(was);
}

TEST_F(Package7z, CraftedEntries) {
  ASSERT_TRUE(Craft(root_ + "/C/pkg/ro.7z", {{"ro.txt", false, "read only", 0444}, {"rw.txt", false, "rw", 0644}}));
  ASSERT_TRUE(Craft(root_ + "/C/pkg/late.7z", {{"d/f.txt", false, "f", 0644}, {"d", true, "", 0755}}));
  ASSERT_TRUE(Craft(root_ + "/C/pkg/up.7z", {{"ok.txt", false, "ok", 0644}, {"../x", false, "out", 0644}}));
  ASSERT_TRUE(Craft(root_ + "/C/pkg/abs.7z", {{"/etc/x", false, "out", 0644}}));
  ASSERT_TRUE(ws::create_directory(L"C:\\t"));
  for (const wchar_t* d : {L"C:\\t\\ro", L"C:\\t\\late", L"C:\\t\\up", L"C:\\t\\abs"}) ASSERT_TRUE(ws::create_directory(d));
  ASSERT_EQ(Extract("ro.7z", L"C:\\t\\ro"), 0) << Log();
  EXPECT_EQ(ws::get_file_attributes(L"C:\\t\\ro\\ro.txt") & ws::FILE_ATTRIBUTE_READONLY, ws::FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ws::get_file_attributes(L"C:\\t\\ro\\rw.txt") & ws::FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(Extract("late.7z", L"C:\\t\\late"), 10105);
  EXPECT_EQ(Extract("up.7z", L"C:\\t\\up"), 10102);
  EXPECT_EQ(Extract("abs.7z", L"C:\\t\\abs"), 10102);
  EXPECT_FALSE(fs::exists(root_ + "/C/t/x"));
  EXPECT_FALSE(fs::exists(root_ + "/C/x"));
  EXPECT_EQ(tqn::test::read_file(root_ + "/C/t/up/ok.txt"), "ok");
}

// A full disk: the write of an entry fails and the extraction reports 10016.
TEST_F(Package7z, FullDiskIs10016) {
  std::mt19937 rng(11);
  std::string noise(256 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  ASSERT_TRUE(tqn::test::write_file(work_ + "/src/small.txt", "fits"));
  ASSERT_TRUE(tqn::test::write_file(work_ + "/src/noise.bin", noise));
  Make("full.7z", "-ms=off");
  ASSERT_TRUE(ws::create_directory(L"C:\\full"));
  const int code = tqn::test::run_on_small_tmpfs(root_ + "/C/full", 64 * 1024, [&] {
    return std::clamp(Extract("full.7z", L"C:\\full") - 10000, 0, 254);
  });
  EXPECT_EQ(code, 16) << Log();
}

// A header that asks libarchive for more memory than the package holds: its one coder's property
// size is read while the encoded header's description is, before any entry (a fuzz finding asked
// for about 11 EB this way; here 1 GiB, which the test's allocator grants). libarchive cannot
// read the package, and the installer refuses it as unreadable: nothing is written.
TEST_F(Package7z, AHeaderAskingForMoreThanThePackageHoldsIsUnreadable) {
  std::vector<uint8_t> bytes = tqn::test::from_hex(
      "377abcaf271c0004d860812683000000000000000100604000165cf80cc69bf700341949ee8ddcf53000000032"
      "196ce0fd800900000000813307ae3198f685b8212b3d4280344f819bf3570cc7264eb9f256f37b5fea7bbac279"
      "d41197016bc44a8fecd82c607a6f48b45f9c2fa6809d384f9794b8cc233f9ac6a2ed4f3e26cb0a02c7bcd0a99b"
      "0c08dacdb6ec2f8fbe41267401f1ac30978b18b15c0ec569b400000017061501096e00070b010001230301ffff"
      "ff2d1000000c809a0a01448869660000");
  // The property size: a marker byte, then eight bytes (little-endian) at 0xb4.
  ASSERT_EQ(bytes.size(), 196u);
  ASSERT_EQ(bytes[0xb3], 0xff);
  const uint64_t size = uint64_t{1} << 30;
  for (int i = 0; i < 8; ++i) bytes[0xb4 + i] = static_cast<uint8_t>(size >> (8 * i));
  ASSERT_TRUE(tqn::test::write_file(root_ + "/C/pkg/hugeprops.7z", std::string(bytes.begin(), bytes.end())));
  ASSERT_TRUE(ws::create_directory(L"C:\\huge"));
  EXPECT_EQ(Extract("hugeprops.7z", L"C:\\huge"), 10101);
  EXPECT_NE(Log().find("C7zWrap::OpenFile() invalid source file, filename:C:\\pkg\\hugeprops.7z, 7z return error code = "),
            std::string::npos)
      << Log();
  EXPECT_TRUE(fs::is_empty(root_ + "/C/huge"));
}

// Stored CRCs are checked.
TEST_F(Package7z, WrongChecksumIs10103) {
  const std::string list = work_ + "/crc.json";
  ASSERT_TRUE(tqn::test::write_file(list, R"([{"name": "a.txt", "data": "abc", "bad_crc": true}])"));
  ASSERT_EQ(tqn::test::run_program({TQN_PYTHON_EXE, MAKE_7Z, root_ + "/C/pkg/crc.7z", list}), 0);
  ASSERT_TRUE(ws::create_directory(L"C:\\crc"));
  EXPECT_EQ(Extract("crc.7z", L"C:\\crc"), 10103);
}

}  // namespace
}  // namespace package_7z_test_cases
