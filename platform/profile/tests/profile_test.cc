/*
 * Checks plat::profile end to end against real files under the app-data root. The parameterised
 * read tests write one sample text in three encodings and expect the same answers from it, while
 * the write tests start from a new or hand-written file and compare the resulting bytes. Some of
 * the written files are also handed to a Python checker in a child process, so that a second
 * reader judges the format. The tests share one data folder and keep apart by file name, so a new
 * test needs a file name of its own.
 */
#include "platform/profile/profile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/text/text.h"

namespace profile_test_cases {

namespace pf = plat::profile;
namespace pp = plat::paths;
namespace pt = plat::text;

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with expected bytes then
// fails by itself.
std::string read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Truncates first, so a fixture that runs again does not see the tail of a longer earlier text.
void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// Runs the ConfigParser checker on a file; true when every expectation holds.
bool python_reads(const std::string& file, const std::vector<std::string>& expect) {
  // The full argument list is built before the pointers below are taken: a later insert could move
  // the strings and leave argv dangling.
  std::vector<std::string> args = {TQN_PYTHON_EXE, INI_READBACK, file};
  args.insert(args.end(), expect.begin(), expect.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child either becomes the checker or leaves through _exit, so a failed exec can neither run
  // on into the remaining tests nor flush the parent's buffers a second time.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A checker killed by a signal, or one that could not be started (127), counts as a failed
  // expectation.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Several tests call this more than once, so the call must succeed on a folder that already
// exists. EXPECT rather than ASSERT is used because ASSERT cannot return from a function with a
// result.
std::string data_dir() {
  const std::string d = pp::join(pp::app_data_root(), "Larkel\\data");
  EXPECT_TRUE(pp::create_directory_chain(d));
  return d;
}

// Longer than the 255 characters that a 256-character buffer can hold, so that the "long" case
// really gets cut.
const std::string kLong(300, 'L');

// One text that holds the awkward inputs the read tables refer to by key. Changing a line in [AS]
// or the order of sections also changes the counts and offsets expected in ListsAndOverflow. The
// "nul" line is built with an explicit length of 11, since a plain literal would stop at its
// embedded NUL.
std::string sample_text() {
  std::string s =
      "; leading comment\r\n"
      "top=before any section\r\n"
      "[AS]\r\n"
      "framerate = 30\r\n"
      "  Quoted = \"  spaced value  \"\r\n"
      "single='x'\r\n"
      "unbalanced=\"abc\r\n"
      "onequote=\"\r\n"
      "empty=\r\n"
      "dup=first\r\n"
      "DUP=second\r\n"
      "bare line\r\n"
      "neg=-5\r\n"
      "junk=12abc\r\n"
      "plus=+7\r\n"
      "hex=0x10\r\n"
      "wrap=4294967295\r\n"
      "qint=\"42\"\r\n"
      "word=abc\r\n"
      "long=" + kLong + "\r\n"
      "; comment=1\r\n" +
      std::string("nul=ab\0cd\r\n", 11) +
      "name=J\xC3\xBCrgen \xE2\x82\xAC\r\n"
      "\r\n"
      "[as]\r\n"
      "framerate=99\r\n"
      "later=only in the second AS\r\n"
      "[ Other Section ]\n"   // a bare LF line ending mixed in
      "k=v\r"                 // and a bare CR
      "[Big]\r\n";
  // The zero-padded number gives the 100 lines the same length, which the size arithmetic for
  // [Big] depends on.
  for (int i = 0; i < 100; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "key%03d=value\r\n", i);  // 12 characters + NUL in a list
    s += line;
  }
  return s;
}

// One get_string call and its result. size counts the terminator, so "framerate" with size 2
// leaves room for one character and gives "3" out of "30".
struct string_case {
  const char* section;
  const char* key;
  const char* def;
  uint32_t size;
  std::string want;
};

// def is 9 where the answer could be confused with zero: "hex" and "word" are found but have no
// leading decimal number and give 0, while "empty" and "missing" give the 9 back.
struct int_case {
  const char* key;
  int32_t def;
  int32_t want;
};

// The parameter is the encoding of the file on disk; the expected values are written once and must
// hold for each of them.
class ProfileRead : public ::testing::TestWithParam<pt::encoding> {
 protected:
  void SetUp() override {
    file_ = pp::join(data_dir(), "read.ini");
    write_bytes(file_, pt::encode_file_text(sample_text(), GetParam()));
  }
  std::string file_;
};

}  // namespace

// Walks the table with narrow calls, then repeats a few with wide ones, because the unit in which
// size is counted differs between the two.
TEST_P(ProfileRead, StringTable) {
  const string_case cases[] = {
      {"AS", "framerate", "", 256, "30"},
      {"as", "FRAMERATE", "", 256, "30"},                       // letter case
      {"AS", "quoted", "", 256, "  spaced value  "},            // quotes stripped, inside kept
      {"AS", "single", "", 256, "x"},
      {"AS", "unbalanced", "", 256, "\"abc"},
      {"AS", "onequote", "", 256, "\""},
      {"AS", "empty", "dflt", 256, ""},                         // empty value is not missing
      {"AS", "dup", "", 256, "first"},                          // duplicate key: first wins
      {"AS", "bare line", "dflt", 256, "dflt"},                 // a line without "="
      {"AS", "missing", "dflt  ", 256, "dflt"},                 // default loses trailing blanks
      {"AS", "later", "none", 256, "none"},                     // duplicate section: first wins
      {"Nope", "framerate", "x", 256, "x"},                     // missing section
      {"AS", "; comment", "none", 256, "none"},                 // comments are invisible
      {"AS", "long", "", 256, kLong.substr(0, 255)},            // 255 characters in 256
      {"AS", "framerate", "", 2, "3"},
      {"AS", "framerate", "", 1, ""},
      {"AS", "framerate", "", 0, ""},
      {"AS", "missing", "default", 4, "def"},
      {"AS", "name", "", 256, "J\xC3\xBCrgen \xE2\x82\xAC"},
      {"AS", "nul", "", 256, "ab"},                             // a NUL ends the line's text
      {"AS", "name", "", 3, "J"},                               // never cuts a UTF-8 sequence
      {"other section", "K", "", 256, "v"},
      {"", "top", "", 256, "before any section"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + " size " + std::to_string(c.size));
    // A non-empty start value proves that the call overwrites the output even when the answer is
    // empty, as with size 1 or 0.
    std::string out = "garbage";
    const uint32_t n = pf::get_string(c.section, c.key, c.def, &out, c.size, file_);
    EXPECT_EQ(out, c.want);
    // The returned count leaves out the terminator.
    EXPECT_EQ(n, out.size());
  }
  // Wide calls count wchar_t characters.
  std::wstring w;
  // The name has 8 wide characters but takes 11 bytes in UTF-8, so a count made in bytes would be
  // caught here.
  EXPECT_EQ(pf::get_string(L"AS", L"name", L"", &w, 256, file_), 8u);
  EXPECT_EQ(w, L"J\u00FCrgen \u20AC");
  EXPECT_EQ(pf::get_string(L"AS", L"name", L"", &w, 3, file_), 2u);
  EXPECT_EQ(w, L"J\u00FC");
  EXPECT_EQ(pf::get_string(L"AS", L"nothing", L"not set", &w, 256, file_), 7u);
  EXPECT_EQ(w, L"not set");
}

// Number parsing takes an optional sign and the leading digits: "12abc" gives 12, "0x10" stops
// after the 0, and 4294967295 wraps around in 32 bits to -1. Quotes are removed first, so "42" in
// quotes is still 42.
TEST_P(ProfileRead, IntTable) {
  const int_case cases[] = {
      {"framerate", 0, 30}, {"neg", 0, -5},    {"junk", 0, 12},   {"plus", 0, 7},
      {"hex", 9, 0},        {"wrap", 0, -1},   {"qint", 0, 42},   {"word", 9, 0},
      {"empty", 9, 9},      {"missing", 9, 9}, {"bare line", 9, 9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pf::get_int("AS", c.key, c.def, file_), c.want) << c.key;
  }
  EXPECT_EQ(pf::get_int(L"as", L"NEG", 0, file_), -5);
}

// Lists are items that each end with a NUL. Section items keep the quotes of their values but lose
// the blanks around the key and the "=", unlike get_string, which also strips the quotes.
TEST_P(ProfileRead, ListsAndOverflow) {
  std::string out;
  const uint32_t n = pf::get_section("AS", &out, 16384, file_);
  EXPECT_EQ(n, out.size());
  // The 47 characters compared end at the opening quote of the "single" value: 13 for the first
  // item, 26 for the second and 8 of the third.
  EXPECT_EQ(out.substr(0, 47), std::string("framerate=30\0Quoted=\"  spaced value  \"\0single='x'\0", 47));
  // Searching with the NULs on both sides matches a whole item, not a part of a longer one.
  EXPECT_NE(out.find(std::string("\0bare line\0", 11)), std::string::npos);
  EXPECT_NE(out.find(std::string("\0empty=\0", 8)), std::string::npos);
  EXPECT_EQ(out.find("comment"), std::string::npos);
  EXPECT_EQ(out.find("later"), std::string::npos);

  // [Big]: 100 items of 13 characters; with the final NUL 1301 fit exactly.
  EXPECT_EQ(pf::get_section("big", &out, 1301, file_), 1300u);
  EXPECT_EQ(out.size(), 1300u);
  // One short of the needed 1301: the text is cut to leave two places for the NULs that close an
  // overflowing list, so the last item loses its end.
  EXPECT_EQ(pf::get_section("big", &out, 1300, file_), 1298u);  // overflow: size - 2
  EXPECT_EQ(out.size(), 1298u);
  EXPECT_EQ(out.substr(0, 14), std::string("key000=value\0", 13) + 'k');
  std::wstring w;
  // The same size - 2 rule, counted in wide characters.
  EXPECT_EQ(pf::get_section(L"Big", &w, 100, file_), 98u);
  EXPECT_EQ(pf::get_section("missing", &out, 100, file_), 0u);
  EXPECT_TRUE(out.empty());

  // Both spellings of the duplicate section are listed, although lookups answer from the first.
  // The blanks inside "[ Other Section ]" are gone: 3 + 3 + 14 + 4 characters make 24.
  EXPECT_EQ(pf::get_section_names(&out, 1000, file_), 24u);
  EXPECT_EQ(out, std::string("AS\0as\0Other Section\0Big\0", 24));
  EXPECT_EQ(pf::get_key_names("Other Section", &out, 100, file_), 2u);
  EXPECT_EQ(out, std::string("k\0", 2));
}

// Runs each ProfileRead test once for each encoding.
INSTANTIATE_TEST_SUITE_P(Encodings, ProfileRead,
                         ::testing::Values(pt::encoding::ansi, pt::encoding::utf8_bom,
                                           pt::encoding::utf16le));

// Reading must not depend on the file or even its folder being there: the strings and numbers come
// back as the defaults and a section as an empty list.
TEST(PlatProfile, MissingFileGivesDefaults) {
  const std::string f = pp::join(pp::app_data_root(), "no\\such\\file.ini");
  std::string out;
  EXPECT_EQ(pf::get_string("AS", "k", "not set", &out, 256, f), 7u);
  EXPECT_EQ(out, "not set");
  EXPECT_EQ(pf::get_int("AS", "k", 5, f), 5);
  EXPECT_EQ(pf::get_section("AS", &out, 16384, f), 0u);
  // A folder where the file should be is no file.
  EXPECT_EQ(pf::get_int("AS", "k", 6, pp::app_data_root()), 6);
}

// Builds a file from nothing, one key at a time. The name key is written after [DovenaChat] exists
// and still has to land at the end of [AS], before the blank line that separates the sections.
TEST(PlatProfile, NewFileReadsBackInPython) {
  const std::string f = pp::join(data_dir(), "Larkel.ini");
  ASSERT_TRUE(pf::write_string("AS", "framerate", "30", f));
  ASSERT_TRUE(pf::write_string("AS", "lastsharerect", "1,2,3,4", f));
  ASSERT_TRUE(pf::write_string("AS", "skylent-problem_logIndex", "7", f));
  ASSERT_TRUE(pf::write_string("DovenaChat", "com.client.langid", "1033", f));
  ASSERT_TRUE(pf::write_string(L"AS", L"name", L"J\u00FCrgen", f));
  // The value is replaced in place and the key keeps the spelling of its first write, as the
  // expected bytes show.
  ASSERT_TRUE(pf::write_string("AS", "FRAMERATE", "25", f));  // same key, other case
  EXPECT_EQ(read_bytes(f),
            "[AS]\r\nframerate=25\r\nlastsharerect=1,2,3,4\r\nskylent-problem_logIndex=7\r\n"
            "name=J\xC3\xBCrgen\r\n\r\n[DovenaChat]\r\ncom.client.langid=1033\r\n");
  EXPECT_EQ(pf::get_int("as", "framerate", 0, f), 25);
  EXPECT_TRUE(python_reads(f, {"AS", "framerate", "25", "AS", "lastsharerect", "1,2,3,4",
                               "AS", "name", "J\xC3\xBCrgen", "DovenaChat", "com.client.langid",
                               "1033", "--sections", "AS,DovenaChat"}));
  struct stat st{};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  // The mask drops the file-type bits; what remains says that the owner alone may read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Edits a hand-written file with LF endings. The comment, the untouched lines and the LF style
// survive, while a changed line is written anew as "Method=mf", without its old blanks but with
// its stored spelling.
TEST(PlatProfile, EditsKeepTheRestOfTheFile) {
  const std::string f = pp::join(data_dir(), "edit.ini");
  write_bytes(f,
              "; settings\n"
              "[Video Capture]\n"
              "  Method = ds   \n"
              "width=1280\n"
              "\n"
              "[render]\n"
              "method=d3d\n"
              "[gone]\n"
              "a=1\n"
              "b=2\n");
  ASSERT_TRUE(pf::write_string("video capture", "method", "mf", f));
  ASSERT_TRUE(pf::write_string("Video Capture", "height", "720", f));
  // A missing value deletes the key; a missing key, as in the next call, deletes the whole
  // section.
  ASSERT_TRUE(pf::write_string("render", "method", std::nullopt, f));
  ASSERT_TRUE(pf::write_string("GONE", std::nullopt, std::nullopt, f));
  // Deleting something that is not there counts as success and must leave the bytes alone.
  ASSERT_TRUE(pf::write_string("render", "absent", std::nullopt, f));  // nothing to delete
  ASSERT_TRUE(pf::write_string("nosuch", std::nullopt, std::nullopt, f));
  EXPECT_EQ(read_bytes(f),
            "; settings\n"
            "[Video Capture]\n"
            "Method=mf\n"
            "width=1280\n"
            "height=720\n"
            "\n"
            "[render]\n");
  EXPECT_TRUE(python_reads(f, {"Video Capture", "Method", "mf", "Video Capture", "height", "720",
                               "--absent", "render", "method", "--sections",
                               "Video Capture,render"}));
  // No temporary files are left in the folder.
  int entries = 0;
  // Looks at the whole data folder, so a temporary file left by an earlier test would show up here
  // too.
  if (DIR* d = ::opendir(data_dir().c_str())) {
    while (dirent* e = ::readdir(d)) entries += std::string(e->d_name).find(".tmp") != std::string::npos;
    ::closedir(d);
  }
  EXPECT_EQ(entries, 0);
}

// A write keeps the encoding it finds. The title includes a character outside the 16-bit range,
// which needs a surrogate pair in the file and four bytes in UTF-8.
TEST(PlatProfile, Utf16FileStaysUtf16) {
  const std::string f = pp::join(data_dir(), "wide.ini");
  write_bytes(f, pt::encode_file_text("[AS]\r\nlog=1\r\n", pt::encoding::utf16le));
  ASSERT_TRUE(pf::write_string(L"AS", L"title", L"\u00C4rger \u20AC \U0001F600", f));
  const std::string bytes = read_bytes(f);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(pt::decode_file_text(bytes),
            "[AS]\r\nlog=1\r\ntitle=\xC3\x84rger \xE2\x82\xAC \xF0\x9F\x98\x80\r\n");
  std::wstring w;
  pf::get_string(L"as", L"TITLE", L"", &w, 256, f);
  EXPECT_EQ(w, L"\u00C4rger \u20AC \U0001F600");
  EXPECT_TRUE(python_reads(f, {"AS", "log", "1", "AS", "title",
                               "\xC3\x84rger \xE2\x82\xAC \xF0\x9F\x98\x80"}));
}

// A name or value that would read back as different structure is refused before the file is
// touched. With "a=b" as key, for example, the line would come back as key "a" with value "b=v".
TEST(PlatProfile, StructureChangingWritesAreRefused) {
  const std::string f = pp::join(data_dir(), "refuse.ini");
  ASSERT_TRUE(pf::write_string("AS", "k", "v", f));
  const std::string before = read_bytes(f);
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } bad[] = {
      {"AS", "k", "line\r\n[Injected]"}, {"AS", "a=b", "v"}, {"AS", "[x", "v"},
      {"AS", ";x", "v"},                 {"A]S", "k", "v"},  {"", "k", "v"},
      {"AS", "", "v"},                   {"AS", " ", "v"},   {"A\nS", "k", "v"},
  };
  for (const auto& b : bad) {
    // Cleared for each case, so an EINVAL left by the case before cannot make this one pass.
    errno = 0;
    EXPECT_FALSE(pf::write_string(b.section, b.key, b.value, f)) << b.section << "/" << b.key;
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(read_bytes(f), before);
  // A missing folder is not created.
  EXPECT_FALSE(pf::write_string("AS", "k", "v", pp::join(data_dir(), "none/x.ini")));
  EXPECT_EQ(errno, ENOENT);
}

// Replacing a file by rename would normally turn a link into a plain file; the write has to reach
// the target and leave the link standing.
TEST(PlatProfile, LinkedFileIsWrittenThrough) {
  const std::string real = pp::join(data_dir(), "real.ini");
  const std::string link = pp::join(data_dir(), "link.ini");
  write_bytes(real, "[AS]\r\n");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ASSERT_TRUE(pf::write_string("AS", "k", "v", link));
  struct stat st{};
  // lstat looks at the link itself, where stat would follow it and report the target.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_bytes(real), "[AS]\r\nk=v\r\n");
}

// Four processes make 40 writes each to one file, two of them in each section. An update that read
// the file before another process's write and stored it afterwards would drop a key, and the final
// loop would find it missing.
TEST(PlatProfile, ProcessesWritingTogetherLoseNothing) {
  const std::string f = pp::join(data_dir(), "shared.ini");
  constexpr int kProcs = 4, kKeys = 40;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      bool ok = true;
      for (int k = 0; k < kKeys; ++k) {
        const std::string key = "p" + std::to_string(p) + "_" + std::to_string(k);
        // The call stands before "&& ok", so the remaining writes still run after one has failed.
        ok = pf::write_string(p % 2 ? "AS" : "Other", key, std::to_string(k), f) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }
  // The file is read after the last child has ended, so that no write is still under way.
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcs; ++p) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "p" + std::to_string(p) + "_" + std::to_string(k);
      // -1 is not among the written values 0 to 39, so a lost key cannot look like a stored one.
      EXPECT_EQ(pf::get_int(p % 2 ? "AS" : "Other", key, -1, f), k) << key;
    }
  }
}
}  // namespace profile_test_cases
