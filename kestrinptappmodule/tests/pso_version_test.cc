// The plug-in code's helpers: a registry string into its bounded buffer and the product version
// of an executable, over PE files the mingw resource compiler and linker make in the test.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kestrinptappmodule/update/PluginVersionHelpers.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace {

namespace reg = plat::registry;

// The fields start at -1, so if GetFileProductVersion writes nothing, Read returns four times -1,
// which no image here carries. The defaulted comparison covers all four fields and lets a whole
// version be checked in one expectation.
struct Version {
  int32_t major = -1, minor = -1, build = -1, revision = -1;
  bool operator==(const Version&) const = default;
};

Version Read(const std::string& path) {
  Version v;
  GetFileProductVersion(Jvt::UTF8ToWide(path), &v.major, &v.minor, &v.build, &v.revision);
  return v;
}

// A second opinion from a separate Python process, so the test images are checked by a reader that
// shares no code with GetFileProductVersion. It prints "none" for a file without a version, and
// trailing line ends are cut off before comparing.
std::string ReadBack(const std::string& path) {
  const std::string out = tqn::test::tmp_path("read_version.out");
  tqn::test::peer_t reader(PSO_PYTHON, {PSO_READ_VERSION, path}, out);
  // Waits for the process first, since output taken earlier could be incomplete.
  EXPECT_TRUE(reader.wait_exit());
  std::string text = reader.output();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A PE image holding only a version resource of product version 5.4.3.2.
std::string MakeVersionedImage(const char* windres, const char* ld, const std::string& name) {
  // The name picks the temporary files, so two images that must exist together need different
  // names. The steps use EXPECT and not ASSERT because the function returns a value; after a
  // failed step the path is still returned.
  const std::string rc = tqn::test::tmp_path(name + ".rc");
  const std::string obj = tqn::test::tmp_path(name + ".o");
  const std::string exe = tqn::test::tmp_path(name + ".exe");
  // The file version 1,2,3,4 differs from the product version 5,4,3,2, so reading the wrong field
  // of the block cannot pass.
  EXPECT_TRUE(tqn::test::write_file(rc,
      "1 VERSIONINFO\n"
      "FILEVERSION 1,2,3,4\n"
      "PRODUCTVERSION 5,4,3,2\n"
      "BEGIN\n"
      "  BLOCK \"StringFileInfo\"\n"
      "  BEGIN\n"
      "    BLOCK \"040904b0\"\n"
      "    BEGIN\n"
      "      VALUE \"ProductVersion\", \"5.4.3.2\"\n"
      "    END\n"
      "  END\n"
      "  BLOCK \"VarFileInfo\"\n"
      "  BEGIN\n"
      "    VALUE \"Translation\", 0x409, 1200\n"
      "  END\n"
      "END\n"));
  EXPECT_EQ(tqn::test::run_program({windres, std::string("--preprocessor=") + PSO_CPP, "-i", rc,
                                    "-o", obj, "-O", "coff"}), 0);
  EXPECT_EQ(tqn::test::run_program({ld, "-o", exe, obj}), 0);
  return exe;
}

// PE32 and PE32+ have optional headers of different sizes, so the data directory that leads to the
// resources lies at a different offset in each. Both images must give the same 5.4.3.2.
TEST(PluginVersion, ProductVersionOfPe32AndPe32Plus) {
  const std::string pe64 = MakeVersionedImage(PSO_WINDRES64, PSO_LD64, "v64");
  const std::string pe32 = MakeVersionedImage(PSO_WINDRES32, PSO_LD32, "v32");
  for (const std::string& exe : {pe64, pe32}) {
    SCOPED_TRACE(exe);
    EXPECT_EQ(Read(exe), (Version{5, 4, 3, 2}));
    EXPECT_EQ(ReadBack(exe), "5.4.3.2");
  }
}

TEST(PluginVersion, UnreadableFilesLeaveTheOutputsAlone) {
  std::vector<std::string> files;
  for (bool plus : {false, true}) {
    const std::string exe = tqn::test::tmp_path(plus ? "min64.exe" : "min32.exe");
    std::vector<std::string> argv{PSO_PYTHON, PSO_MAKE_MIN_PE, exe};
    if (plus) argv.push_back("--pe32plus");
    ASSERT_EQ(tqn::test::run_program(argv), 0);
    // Confirms that the minimal image really has no version resource, so the later check tries
    // that path and not a broken file.
    EXPECT_EQ(ReadBack(exe), "none");
    files.push_back(exe);
  }
  // A versioned image cut at every 97th byte before the end of its fixed version block (found
  // by its signature): each cut ends inside some structure the reader needs.
  const std::string whole = tqn::test::read_file(MakeVersionedImage(PSO_WINDRES64, PSO_LD64, "cut"));
  // The length 4 is given explicitly so the search uses exactly the signature's four bytes, in the
  // little-endian order they have in the file.
  const size_t signature = whole.find(std::string("\xBD\x04\xEF\xFE", 4));
  ASSERT_NE(signature, std::string::npos);
  // Starts at 0, so an empty file is among the cuts. 52 is the size of the fixed version block,
  // and the bound keeps each cut short of its end.
  for (size_t n = 0; n < signature + 52; n += 97) {
    const std::string cut = tqn::test::tmp_path("cut-" + std::to_string(n) + ".exe");
    ASSERT_TRUE(tqn::test::write_file(cut, std::string_view(whole).substr(0, n)));
    files.push_back(cut);
  }
  files.push_back(tqn::test::tmp_path("cut-last.exe"));
  // One byte short of the complete block, a length that steps of 97 could miss.
  ASSERT_TRUE(tqn::test::write_file(files.back(), std::string_view(whole).substr(0, signature + 51)));
  // The fixed seed gives the same noise on each run. The two letters MZ let the file pass as a DOS
  // header, so the reader goes on to offsets that are random.
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(4096);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  noise[0] = 'M';
  noise[1] = 'Z';
  const std::string random = tqn::test::tmp_path("random.exe");
  ASSERT_TRUE(tqn::test::write_file(random, noise));
  files.push_back(random);
  // This path is not created, which covers a file that cannot be opened.
  files.push_back(tqn::test::tmp_path("missing.exe"));
  for (const std::string& f : files) {
    // Four different markers, so a partial write to a single output would be noticed.
    Version v{11, 12, 13, 14};
    GetFileProductVersion(Jvt::UTF8ToWide(f), &v.major, &v.minor, &v.build, &v.revision);
    EXPECT_EQ(v, (Version{11, 12, 13, 14})) << f;
  }
}

TEST(PluginRegistry, StringIntoItsBoundedBuffer) {
  reg::key_t k;
  ASSERT_EQ(reg::create_key(reg::hive::local_machine, "SOFTWARE\\Plugin", reg::key_all_access, &k,
                            nullptr), 0);
  // Takes raw bytes and a type, so a case can leave out the terminator or store something other
  // than text.
  const auto put = [&](const char* name, const std::string& bytes, uint32_t type = reg::reg_sz) {
    ASSERT_EQ(reg::set_value(k, name, type, bytes.data(), bytes.size()), 0);
  };
  put("path", plat::text::wide_to_utf16le(L"C:\\Plugin\\x.exe") + std::string(2, '\0'));
  Jvt::CStringW out(L"old");
  EXPECT_EQ(ReadRegistryString(L"path", k, &out), 0);
  EXPECT_EQ(std::wstring(out.view()), L"C:\\Plugin\\x.exe");

  out = L"old";
  // 2 is the system's "file not found" code, and the output keeps its old text.
  EXPECT_EQ(ReadRegistryString(L"missing", k, &out), 2);
  EXPECT_EQ(std::wstring(out.view()), L"old");

  // 600 characters and a terminator make 1202 bytes, more than the buffer holds, so the call
  // answers 234, "more data", and no shortened text is handed out.
  put("long", plat::text::wide_to_utf16le(std::wstring(600, L'a')) + std::string(2, '\0'));
  EXPECT_EQ(ReadRegistryString(L"long", k, &out), 234);
  EXPECT_EQ(std::wstring(out.view()), L"old");

  // Exactly the buffer's 1040 bytes and no terminator: 520 characters, nothing read past.
  put("full", plat::text::wide_to_utf16le(std::wstring(520, L'b')), reg::reg_binary);
  EXPECT_EQ(ReadRegistryString(L"full", k, &out), 0);
  EXPECT_EQ(std::wstring(out.view()), std::wstring(520, L'b'));

  // Whatever the type: the text up to the first terminator.
  put("dword", std::string("\x41\x00\x00\x00", 4), reg::reg_dword);
  EXPECT_EQ(ReadRegistryString(L"dword", k, &out), 0);
  EXPECT_EQ(std::wstring(out.view()), L"A");
}

}  // namespace

// The plug-in download suite registers such an image as an installed plug-in.
std::string PsoVersionedImage(const std::string& name) {
  // Lies outside the unnamed namespace so that another test source can link to it; the image is
  // the 64-bit one.
  return MakeVersionedImage(PSO_WINDRES64, PSO_LD64, name);
}

