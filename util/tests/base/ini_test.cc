/*
 * Checks ini_t from parsing through editing to the saved bytes, and the helpers that find the
 * configuration file from TQN_HOME. Each test writes its input to a temporary file, because ini_t
 * works on a path, and looks at the result through the lookups or by reading the file again. One
 * test hands a saved file to Python, so it needs /usr/bin/python3. The last test changes the
 * environment of the whole process and clears the variable again at its end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/testing/files.h"
#include "tools/testing/shell.h"
#include "util/ini.h"

namespace {

using tqn::test::read_file;
using tqn::test::tmp_path;
using tqn::test::write_file;

TEST(Ini, ParseCases) {
  struct Case {
    const char* text;
    // Independent of the lookup: a file can be refused and still yield the keys read up to then,
    // as the rows with a key before any section show.
    bool parsed;
    const char* section;
    const char* key;
    const char* want;  // value looked up, "<none>" when missing
  };
  const Case cases[] = {
      {"[s]\nkey = value ; note\n", true, "s", "key", "value"},
      {"[s]\r\nkey=value # note\r\n", true, "s", "key", "value"},
      {"[a]b]\nk=v\n", true, "a]b", "k", "v"},
      {"[S]\nKey=v\n", true, "s", "KEY", "v"},           // names compare in upper case
      {"[s]\nk=1\nk=2\n", true, "s", "k", "2"},          // the last value wins
      {"[s]\nno special chars\nk=v\n", true, "s", "k", "v"},
      {"[broken\nk=v\n", false, "", "k", "v"},           // no "]": ignored, key before sections
      {"k=v\n", false, "", "k", "v"},                    // a key before any section
      {"\xef\xbb\xbf[s]\nk=v\n", false, "s", "k", "<none>"},  // byte-order mark: refused
      {"[s]\n\tk=v\n", false, "s", "k", "<none>"},       // a line starting with a tab stops it
      {"[s]\nk[x]=v\n", true, "x", "k", "<none>"},       // "[" before "=": a section line
      {"[s]\n=v\n", true, "s", "", "v"},
      {"[s]\nk=\n", true, "s", "k", ""},
      {"", false, "s", "k", "<none>"},
  };
  for (const auto& c : cases) {
    const std::string path = tmp_path("parse.ini");
    write_file(path, c.text);
    // A new object per row, so nothing carries over although the rows reuse one file.
    tqn::ini_t ini(path);
    EXPECT_EQ(ini.parse(), c.parsed) << c.text;
    // Checked for refused files too, which pins what a failed parse leaves behind.
    EXPECT_EQ(ini.get(c.section, c.key, "<none>"), c.want) << c.text;
  }
  tqn::ini_t missing(tmp_path("does-not-exist.ini"));
  EXPECT_FALSE(missing.parse());
}

TEST(Ini, CommentsAndEditing) {
  const std::string path = tmp_path("edit.ini");
  write_file(path, ";top\n#second\n[one]\n;inside\na=1\nb=2\n[two]\nc=3\n");
  tqn::ini_t ini(path);
  ASSERT_TRUE(ini.parse());
  // Lines before the first section belong to the file, those inside a section to that section. The
  // marker is stripped, so ";" and "#" cannot be told apart later.
  EXPECT_EQ(ini.file_comments(), (std::vector<std::string>{"top", "second"}));
  EXPECT_EQ(ini.comments(0), (std::vector<std::string>{"inside"}));
  EXPECT_EQ(ini.find_section("TWO"), 1);
  EXPECT_EQ(ini.find_section("three"), -1);
  EXPECT_EQ(ini.find_key(0, "B"), 1);
  // A section index out of range gives -1, the same as an unknown key.
  EXPECT_EQ(ini.find_key(5, "b"), -1);
  EXPECT_EQ(ini.key_count("one"), 2);
  // -1 tells a missing section from an empty one.
  EXPECT_EQ(ini.key_count("nope"), -1);
  EXPECT_EQ(ini.key_name(0, 1), "b");
  EXPECT_EQ(ini.key_name(0, 9), "");
  EXPECT_EQ(ini.value(1, 0), "3");
  EXPECT_EQ(ini.get(1, 0), "3");
  // The last argument decides whether missing names are created. With false, both an unknown
  // section and an unknown key in a known section are refused.
  EXPECT_FALSE(ini.set("three", "x", "1", false));
  EXPECT_FALSE(ini.set("one", "x", "1", false));
  // Matches the existing "a" regardless of case; the file keeps the old spelling, as "a=10" in the
  // saved text shows.
  EXPECT_TRUE(ini.set("one", "A", "10", false));
  EXPECT_EQ(ini.get_int("one", "a"), 10);
  EXPECT_EQ(ini.get_int("one", "zz", -4), -4);
  EXPECT_TRUE(ini.set_double("one", "d", 2.345));
  // Doubles are stored with two decimals, so 2.345 reads back as 2.35.
  EXPECT_EQ(ini.get("one", "d"), "2.35");
  EXPECT_DOUBLE_EQ(ini.get_double("one", "d"), 2.35);
  EXPECT_DOUBLE_EQ(ini.get_double("one", "none", 1.5), 1.5);
  EXPECT_TRUE(ini.set_format("three", "f", true, "%s-%d", "x", 7));
  EXPECT_EQ(ini.get("three", "f"), "x-7");
  EXPECT_TRUE(ini.set_int("three", "n", -12));
  EXPECT_TRUE(ini.delete_key("one", "b"));
  // A second deletion finds nothing and reports false.
  EXPECT_FALSE(ini.delete_key("one", "b"));
  EXPECT_TRUE(ini.delete_section("two"));
  EXPECT_FALSE(ini.delete_section("two"));
  EXPECT_TRUE(ini.add_comment("three", "note"));
  ASSERT_TRUE(ini.save());
  // Saving normalises the file: comments of both kinds get ";", lines end in "\r\n", and a blank
  // line follows the file comments and each section.
  EXPECT_EQ(read_file(path),
            ";top\r\n;second\r\n\r\n[one]\r\n;inside\r\na=10\r\nd=2.35\r\n\r\n"
            "[three]\r\n;note\r\nf=x-7\r\nn=-12\r\n\r\n");
  tqn::ini_t again(path);
  ASSERT_TRUE(again.parse());
  EXPECT_EQ(again.get("three", "n"), "-12");
  // Saving does not create the missing folder; it fails instead.
  tqn::ini_t nowhere("/nonexistent-dir/x.ini");
  EXPECT_FALSE(nowhere.save());
}

// Files ini_t saves read back with Python's ConfigParser as the same sections and values.
TEST(Ini, SavedFilesReadBackWithConfigParser) {
  const std::string path = tmp_path("readback.ini");
  // Never parsed: the file does not exist yet, and set creates sections and keys by default.
  tqn::ini_t ini(path);
  ini.add_comment("made by the test");
  ini.set("Network", "Server", "room.example.com:443");
  ini.set("Network", "Retry", "5");
  ini.set("Network", "Empty", "");
  ini.set("Paths", "Log Dir", "C:\\Larkel\\logs");
  ini.set("Paths", "Percent", "100% [ok]");
  // The literal is split because a hex escape takes every hex digit that follows, and the "e"
  // would become part of it.
  ini.set("Unicode", "Name", "Gr\xc3\xbc\xc3\x9f" "e");
  ini.add_comment("Paths", "folders");
  ASSERT_TRUE(ini.save());
  // Python's ascii() output, so the umlaut and the sharp s appear as \xfc and \xdf and each
  // backslash is doubled.
  const std::string expected =
      "{'Network': {'Server': 'room.example.com:443', 'Retry': '5', 'Empty': ''}, "
      "'Paths': {'Log Dir': 'C:\\\\Larkel\\\\logs', 'Percent': '100% [ok]'}, "
      "'Unicode': {'Name': 'Gr\\xfc\\xdfe'}}";
  // Interpolation is off so that "100%" stays plain text, and optionxform is replaced because
  // ConfigParser otherwise turns keys into lower case.
  const std::string script = R"PY(
import configparser, sys
p = configparser.ConfigParser(interpolation=None, strict=False)
p.optionxform = str
with open(sys.argv[1], encoding='utf-8') as f:
    p.read_file(f)
print(ascii({s: dict(p[s]) for s in p.sections()}))
)PY";
  const std::string py = tmp_path("readback.py");
  write_file(py, script);
  EXPECT_EQ(tqn::test::sh_out("/usr/bin/python3 " + py + " " + path), expected + "\n");
}

TEST(Ini, ConfigurationPathFromTqnHome) {
  ::unsetenv("TQN_HOME");
  // Without the variable both helpers give an empty string, and a value of blanks counts as unset.
  EXPECT_EQ(tqn::tqn_home_dir(), "");
  EXPECT_EQ(tqn::tqn_cfg_path("/opt/bin/server"), "");
  ::setenv("TQN_HOME", "   ", 1);
  EXPECT_EQ(tqn::tqn_home_dir(), "");
  ::setenv("TQN_HOME", " /opt/root ", 1);
  // Blanks around the value are trimmed and a missing trailing separator is added.
  EXPECT_EQ(tqn::tqn_home_dir(), "/opt/root/");
  EXPECT_EQ(tqn::tqn_cfg_path("/opt/bin/server"), "/opt/root/conf/tqn.cfg");
  // What follows the dash in the program's name is carried into the file name: "server-video"
  // gives "tqn-video.cfg".
  EXPECT_EQ(tqn::tqn_cfg_path("/opt/bin/server-video"), "/opt/root/conf/tqn-video.cfg");
  ::setenv("TQN_HOME", "C:\\root\\", 1);
  // Only the file name is searched for a dash, so the one in the folder "a-b" adds nothing. The
  // trailing backslash is accepted as a separator.
  EXPECT_EQ(tqn::tqn_cfg_path("C:\\bin\\a-b\\server"), "C:\\root\\conf\\tqn.cfg");
  ::unsetenv("TQN_HOME");
  EXPECT_EQ(tqn::name_suffix_number("worker-12"), 12);
  EXPECT_EQ(tqn::name_suffix_number("worker"), 0);
  // The number must stand at the very end; a 7 in the middle gives 0, as does a name with no
  // number.
  EXPECT_EQ(tqn::name_suffix_number("a-7-x"), 0);
}

}  // namespace
