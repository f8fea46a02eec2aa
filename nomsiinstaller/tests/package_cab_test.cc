// CAB packages: cabinets made by gcab unpack to the tree cabextract gives, with the same times;
// crafted, damaged and foreign files fail with their codes; the extractor's own rules (thread,
// one extractor per thread, names, attributes, the UTC bit) hold against a scripted FDI.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/package_cab.h"
#include "platform/cabinet/cabinet.h"
#include "platform/module/module.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/mountns.h"
#include "tools/testing/shell.h"

namespace package_cab_test_cases {

namespace {

namespace fs = std::filesystem;
namespace ws = plat::winsys;
namespace cab = plat::cabinet;

struct Node {
  std::string content;
  int64_t mtime;
  bool operator==(const Node& o) const { return content == o.content && mtime == o.mtime; }
};

// Every file under a folder: relative path -> content and modification time.
std::map<std::string, Node> Tree(const std::string& dir) {
  std::map<std::string, Node> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory()) continue;
    struct stat st{};
    ::stat(it->path().c_str(), &st);
    out[fs::relative(it->path(), dir).string()] = Node{tqn::test::read_file(it->path().string()), st.st_mtime};
  }
  return out;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

void Put16(std::string* s, uint16_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>(v >> 8));
}
void Put32(std::string* s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v & 0xFFFF));
  Put16(s, static_cast<uint16_t>(v >> 16));
}

// A cabinet of one uncompressed folder in one data block, written field by field (crafted cases).
struct CabFile {
  std::string name;  // bytes as stored
  std::string data;
  uint16_t attribs = 0x20;
};
struct CabShape {
  uint16_t flags = 0;        // 1 previous cabinet, 2 next cabinet
  uint16_t compression = 0;  // 0 none, 2 Quantum
  uint32_t checksum = 0;     // of the data block (0: none)
};
std::string CraftCab(const std::vector<CabFile>& files, const CabShape& shape = {}) {
  std::string texts;
  if (shape.flags & 1) texts += std::string("prev.cab\0disk1\0", 15);
  if (shape.flags & 2) texts += std::string("next.cab\0disk2\0", 15);
  std::string records, data;
  for (const CabFile& f : files) {
    Put32(&records, static_cast<uint32_t>(f.data.size()));
    Put32(&records, static_cast<uint32_t>(data.size()));
    Put16(&records, 0);                        // folder
    Put16(&records, (44 << 9) | (3 << 5) | 9);  // 2024-03-09
    Put16(&records, (13 << 11) | (14 << 5) | 10);  // 13:14:20
    Put16(&records, f.attribs);
    records += f.name;
    records.push_back('\0');
    data += f.data;
  }
  const uint32_t files_at = 36 + static_cast<uint32_t>(texts.size()) + 8;
  const uint32_t data_at = files_at + static_cast<uint32_t>(records.size());
  std::string block;
  Put32(&block, shape.checksum);
  Put16(&block, static_cast<uint16_t>(data.size()));
  Put16(&block, static_cast<uint16_t>(data.size()));
  block += data;
  std::string out = "MSCF";
  Put32(&out, 0);
  Put32(&out, data_at + static_cast<uint32_t>(block.size()));
  Put32(&out, 0);
  Put32(&out, files_at);
  Put32(&out, 0);
  out.push_back(3);
  out.push_back(1);
  Put16(&out, 1);
  Put16(&out, static_cast<uint16_t>(files.size()));
  Put16(&out, shape.flags);
  Put16(&out, 0x1234);
  Put16(&out, 0);
  out += texts;
  Put32(&out, data_at);
  Put16(&out, 1);
  Put16(&out, shape.compression);
  return out + records + block;
}

class PackageCab : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    const std::string tag = std::to_string(++n);
    root_ = tqn::test::tmp_path("cabroot" + tag);
    work_ = tqn::test::tmp_path("cabwork" + tag);
    ASSERT_TRUE(tqn::sandbox::machine_builder().build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    ASSERT_TRUE(installer::OpenInstallerLog(false));
    fs::create_directories(root_ + "/C/pkg");
    fs::create_directories(work_ + "/src");
    ASSERT_TRUE(ws::create_directory(L"C:\\out"));
  }
  void TearDown() override { installer::CloseInstallerLog(); }

  std::string Log() { return tqn::test::read_file(installer::InstallerLogPath()); }
  void Put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(tqn::test::write_file(root_ + "/C/pkg/" + name, bytes));
  }
  int Extract(const std::string& name, const std::wstring& dest) {
    return COrvaCabPackageHelper().ExtractCabFile(L"C:\\pkg\\" + plat::text::utf8_to_wide(name), dest);
  }

  std::string root_, work_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::tz_pin tz_{"America/New_York"};
};

TEST_F(PackageCab, CabinetsUnpackAsCabextractUnpacksThem) {
  const std::string s = work_ + "/src/";
  std::string big;
  for (int i = 0; i < 40000; ++i) big += "line " + std::to_string(i * 7919 % 1000) + "\n";
  ASSERT_TRUE(tqn::test::write_file(s + "top.txt", "top level\n"));
  ASSERT_TRUE(tqn::test::write_file(s + "empty.dat", ""));
  ASSERT_TRUE(tqn::test::write_file(s + "bin/deep/leaf.txt", std::string(5000, 'l')));
  ASSERT_TRUE(tqn::test::write_file(s + "bin/big.txt", big));
  ASSERT_TRUE(tqn::test::write_file(s + "donn\xc3\xa9" "es/caf\xc3\xa9 \xe6\x96\x87.txt", "non-ascii"));
  // Times in winter and in summer: the local time of each is taken with its own daylight rule.
  ASSERT_EQ(tqn::test::sh("cd " + Quote(s) + " && touch -d '2023-01-15 08:30:42' top.txt bin/big.txt && "
                          "touch -d '2023-07-04 21:05:10' empty.dat bin/deep/leaf.txt donn*/*"),
            0);
  const std::string list = "top.txt empty.dat bin/deep/leaf.txt bin/big.txt donn*/*";
  for (const char* variant : {"zip", "plain"}) {
    const std::string name = std::string(variant) + ".cab";
    const std::string archive = root_ + "/C/pkg/" + name;
    ASSERT_EQ(tqn::test::sh("cd " + Quote(s) + " && gcab -c " + (variant[0] == 'z' ? "-z " : "") + Quote(archive) +
                            " " + list + " >/dev/null"),
              0);
    const std::string ref = work_ + "/ref-" + variant;
    ASSERT_EQ(tqn::test::sh("cabextract -q -d " + Quote(ref) + " " + Quote(archive) + " >/dev/null"), 0);
    // A destination without its trailing backslash counts as one with it.
    const std::wstring dest = L"C:\\out\\" + plat::text::utf8_to_wide(variant);
    EXPECT_EQ(Extract(name, dest), 0) << Log();
    const auto got = Tree(ws::map_path(dest));
    EXPECT_EQ(got.size(), 5u);
    EXPECT_TRUE(got == Tree(ref)) << variant;
    // gcab records the UTC time of day, which both readers take as local time.
    EXPECT_EQ(got.at("top.txt").mtime, Tree(s).at("top.txt").mtime + 5 * 3600);
    EXPECT_EQ(got.at("empty.dat").mtime, Tree(s).at("empty.dat").mtime + 4 * 3600);
  }
  // A read-only file at the target is replaced.
  ASSERT_TRUE(ws::set_file_attributes(L"C:\\out\\zip\\top.txt", ws::FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(tqn::test::write_file(root_ + "/C/out/zip/bin/big.txt.keep", "x"));
  EXPECT_EQ(Extract("zip.cab", L"C:\\out\\zip\\"), 0) << Log();
  EXPECT_EQ(tqn::test::read_file(root_ + "/C/out/zip/top.txt"), "top level\n");
  // gcab marks no attribute of its own but the archive bit.
  EXPECT_EQ(ws::get_file_attributes(L"C:\\out\\zip\\top.txt") & ws::FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(PackageCab, ReadOnlyBitOfTheFileRecordArrives) {
  const std::string s = work_ + "/src/";
  ASSERT_TRUE(tqn::test::write_file(s + "ro.txt", "read only"));
  ASSERT_TRUE(tqn::test::write_file(s + "rw.txt", "read write"));
  const std::string archive = work_ + "/ro.cab";
  ASSERT_EQ(tqn::test::sh("cd " + Quote(s) + " && gcab -c " + Quote(archive) + " ro.txt rw.txt >/dev/null"), 0);
  std::string bytes = tqn::test::read_file(archive);
  // The attributes are the two bytes before the record's name.
  const size_t at = bytes.find(std::string("ro.txt\0", 7));
  ASSERT_NE(at, std::string::npos);
  bytes[at - 2] = static_cast<char>(bytes[at - 2] | 0x01);
  Put("ro.cab", bytes);
  ASSERT_EQ(Extract("ro.cab", L"C:\\out"), 0) << Log();
  EXPECT_EQ(ws::get_file_attributes(L"C:\\out\\ro.txt") & ws::FILE_ATTRIBUTE_READONLY, ws::FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ws::get_file_attributes(L"C:\\out\\rw.txt") & ws::FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(tqn::test::read_file(root_ + "/C/out/ro.txt"), "read only");
}

TEST_F(PackageCab, CraftedAndForeignFiles) {
  const std::vector<CabFile> two = {{"a.txt", "alpha", 0x20}, {"sub/b.txt", "beta", 0x20}};
  Put("ok.cab", CraftCab(two));
  Put("spanned.cab", CraftCab(two, CabShape{2, 0, 0}));
  Put("quantum.cab", CraftCab(two, CabShape{0, 2, 0}));
  Put("badsum.cab", CraftCab(two, CabShape{0, 0, 0x12345678}));
  Put("up.cab", CraftCab({{"ok.txt", "ok", 0x20}, {"../x", "out", 0x20}}));
  Put("abs.cab", CraftCab({{"\\x", "out", 0x20}}));
  Put("drive.cab", CraftCab({{"C:x", "out", 0x20}}));
  Put("text.cab", "this is not a cabinet at all");
  Put("crypt.cab", "CRYP" + CraftCab(two).substr(4));
  ASSERT_EQ(Extract("ok.cab", L"C:\\out\\ok"), 0) << Log();
  EXPECT_EQ(tqn::test::read_file(root_ + "/C/out/ok/sub/b.txt"), "beta");

  struct row {
    const char* name;
    int code;
    const char* text;
  } rows[] = {
      {"spanned.cab", 10083, "Corrupt cabinet"},
      {"quantum.cab", 10083, "Unknown compression type"},
      {"badsum.cab", 10083, "Failure decompressing data"},
      {"up.cab", 10083, "Failure writing to target file"},
      {"abs.cab", 10083, "Failure writing to target file"},
      {"drive.cab", 10083, "Failure writing to target file"},
      {"text.cab", 10082, nullptr},
      {"crypt.cab", 10082, nullptr},
      {"missing.cab", 10082, nullptr},
  };
  int n = 0;
  for (const row& r : rows) {
    const size_t before = Log().size();
    const std::wstring dest = L"C:\\out\\" + std::to_wstring(++n);
    EXPECT_EQ(Extract(r.name, dest), r.code) << r.name;
    const std::string added = Log().substr(before);
    if (r.text) {
      EXPECT_NE(added.find(std::string("[COrvaCabPackageHelper::ExtractCabFile] CAB error:") + r.text),
                std::string::npos)
          << r.name << "\n" << added;
    } else {
      EXPECT_EQ(added, "") << r.name;
    }
  }
  // Nothing lands outside the destination.
  EXPECT_FALSE(fs::exists(root_ + "/C/out/x"));
  EXPECT_FALSE(fs::exists(root_ + "/C/x"));
  EXPECT_FALSE(fs::exists(root_ + "/x"));
  EXPECT_EQ(tqn::test::read_file(root_ + "/C/out/4/ok.txt"), "ok");
  // Empty arguments, and a cabinet path without a backslash (here written with '/').
  EXPECT_EQ(COrvaCabPackageHelper().ExtractCabFile(L"", L"C:\\out"), 10082);
  EXPECT_EQ(COrvaCabPackageHelper().ExtractCabFile(L"C:\\pkg\\ok.cab", L""), 10082);
  EXPECT_EQ(COrvaCabPackageHelper().ExtractCabFile(L"C:/pkg/ok.cab", L"C:\\out\\slash"), 10083);
  EXPECT_NE(Log().find("CAB error:Invalid parameters passed to extraction function. Read the documentation!"),
            std::string::npos);
}

TEST_F(PackageCab, OneExtractorPerThreadAndItsOwnThreadOnly) {
  Put("ok.cab", CraftCab({{"a.txt", "alpha", 0x20}}));
  Cabinet::CExtract first;
  ASSERT_TRUE(first.CreateFDIContext());
  {
    Cabinet::CExtract second;
    EXPECT_FALSE(second.CreateFDIContext());
    EXPECT_EQ(second.GetError().Code(), 1012);
    EXPECT_NE(second.GetLastErrorText().find("There must be only one CExtract instance per thread"), std::string::npos);
  }
  bool extracted = true;
  int code = 0;
  std::thread([&] {
    extracted = first.ExtractFile(L"C:\\pkg\\ok.cab", L"C:\\out", nullptr);
    code = first.GetError().Code();
  }).join();
  EXPECT_FALSE(extracted);
  EXPECT_EQ(code, 1011);
  EXPECT_TRUE(first.IsCabinet(L"C:\\pkg\\ok.cab"));
  EXPECT_TRUE(first.ExtractFile(L"C:\\pkg\\ok.cab", L"C:\\out", nullptr));
  first.CleanUp();
  // Once the first has cleaned up, another may work on this thread.
  Cabinet::CExtract third;
  EXPECT_TRUE(third.CreateFDIContext());
  EXPECT_EQ(Cabinet::CExtract().GetLastErrorText(), "");
}

// A scripted FDI: copies one file whose record the test chooses, so the extractor's decoding of
// names, its attribute mask and its time rule show without a cabinet that could carry them.
struct Script {
  std::string name;
  uint16_t attribs = 0;
  uint16_t date = 0, time = 0;
} g_script;

cab::hfdi ScriptCreate(cab::alloc_fn alloc, cab::free_fn, cab::open_fn, cab::read_fn, cab::write_fn, cab::close_fn,
                       cab::seek_fn, int, cab::erf_t*) {
  return alloc(16);
}
int ScriptDestroy(cab::hfdi h) {
  std::free(h);
  return 1;
}
int ScriptCopy(cab::hfdi, char*, char*, int, cab::notify_fn notify, cab::decrypt_fn, void* user) {
  cab::notification n;
  n.psz1 = g_script.name.data();
  n.cb = 3;
  n.attribs = g_script.attribs;
  n.date = g_script.date;
  n.time = g_script.time;
  n.pv = user;
  const intptr_t hf = notify(cab::fdintCOPY_FILE, &n);
  if (hf == -1 || hf == 0) return 0;
  (void)plat::winsys::write_file(static_cast<ws::file_handle>(hf), "abc", 3, nullptr);
  n.hf = hf;
  return notify(cab::fdintCLOSE_FILE_INFO, &n) == 1;
}

TEST_F(PackageCab, ExtractorRulesAgainstAScriptedLibrary) {
  ws::register_system_modules();
  plat::module::register_builtin("Cabinet.dll", {{"FDICreate", reinterpret_cast<void*>(&ScriptCreate)},
                                                 {"FDICopy", reinterpret_cast<void*>(&ScriptCopy)},
                                                 {"FDIDestroy", reinterpret_cast<void*>(&ScriptDestroy)}});
  struct Restore {
    ~Restore() { cab::register_module(); }
  } restore;
  const uint16_t date = (44 << 9) | (1 << 5) | 20, time = (10 << 11) | (0 << 5) | 0;  // 2024-01-20 10:00:00
  struct row {
    std::string name;
    uint16_t attribs;
    const wchar_t* path;
    uint32_t want_attribs;
    int64_t want_mtime;  // seconds since 1970
  } rows[] = {
      // Unmarked names are code page 1252; the mask keeps read-only, hidden, system and archive.
      {"caf\xe9\x80.txt", 0x27 | 0x40, L"C:\\out\\caf\u00e9\u20ac.txt",
       ws::FILE_ATTRIBUTE_READONLY | ws::FILE_ATTRIBUTE_HIDDEN | ws::FILE_ATTRIBUTE_SYSTEM |
           ws::FILE_ATTRIBUTE_ARCHIVE,
       1705762800},  // local New York time, 15:00 UTC
      // Marked names are UTF-8; the UTC bit takes the time as it is.
      {"d/\xe2\x82\xac.txt", 0x80 | 0x100 | 0x02, L"C:\\out\\d\\\u20ac.txt", ws::FILE_ATTRIBUTE_HIDDEN, 1705744800},
  };
  for (const row& r : rows) {
    g_script = Script{r.name, r.attribs, date, time};
    Cabinet::CExtract x;
    ASSERT_TRUE(x.CreateFDIContext());
    ASSERT_TRUE(x.ExtractFile(L"C:\\pkg\\scripted.cab", L"C:\\out", nullptr)) << x.GetLastErrorText();
    EXPECT_EQ(ws::get_file_attributes(r.path), r.want_attribs);
    struct stat st{};
    ASSERT_EQ(::stat(ws::map_path(r.path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, r.want_mtime);
    ws::file_handle h = ws::open_file_for_read(r.path);
    uint64_t creation = 0, write = 0;
    ASSERT_TRUE(ws::get_file_time(h, &creation, nullptr, &write));
    EXPECT_EQ(creation, write);
    ws::close_file(h);
  }
  EXPECT_EQ(std::string(Cabinet::ErrorText(1012)).substr(0, 22), "There must be only one");
  EXPECT_STREQ(Cabinet::ErrorText(999), "Unknown error");
}

// A full disk: the write callback fails and the extraction reports 10016.
TEST_F(PackageCab, FullDiskIs10016) {
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 256 * 1024; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(x >> 24));
  }
  ASSERT_TRUE(tqn::test::write_file(work_ + "/src/noise.bin", noise));
  ASSERT_EQ(tqn::test::sh("cd " + Quote(work_ + "/src") + " && gcab -c -z " + Quote(root_ + "/C/pkg/full.cab") +
                          " noise.bin >/dev/null"),
            0);
  ASSERT_TRUE(ws::create_directory(L"C:\\full"));
  const int code = tqn::test::run_on_small_tmpfs(root_ + "/C/full", 64 * 1024, [&] {
    return std::clamp(Extract("full.cab", L"C:\\full") - 10000, 0, 254);
  });
  EXPECT_EQ(code, 16) << Log();
}

}  // namespace
}  // namespace package_cab_test_cases
