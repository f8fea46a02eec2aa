// The contact record's JSON texts against Python's json module: robot commands, extension and
// PBX texts written by Python parse as the record reads them, and the commands text the record
// writes reads back in Python as the object it came from.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;

std::string N(const CStringW& w) { return std::string(Jvt::WideToUTF8(w.view()).view()); }
CStringW W(const std::string& s) { return Jvt::UTF8ToWide(s); }

// Hex keeps tabs, line breaks and non-ASCII bytes inside a text from disturbing the tab-separated
// lines exchanged with Python.
std::string Hex(const std::string& s) { return tqn::test::to_hex(s); }

std::string Unhex(const std::string& h) {
  const std::vector<uint8_t> b = tqn::test::from_hex(h);
  return std::string(b.begin(), b.end());
}

// Runs the Python script with the given arguments and returns what it prints: the sample texts for
// "texts", the verdict for "readback".
std::string Peer(const std::string& args) {
  return tqn::test::sh_out(std::string(MM_PYTHON) + " " + MM_JSON_PEER + " " + args);
}

// Each line is a name, a tab and the text as hex of its UTF-8 bytes. Lines without a tab are
// skipped, so a missing sample shows up only in the count or when at() throws.
std::map<std::string, CStringW> PythonTexts() {
  std::map<std::string, CStringW> out;
  const std::string all = Peer("texts");
  for (const std::string& line : tqn::test::log_lines(all)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    out[line.substr(0, tab)] = W(Unhex(line.substr(tab + 1)));
  }
  return out;
}

// Makes the record a robot's by reading a row with kind 1, before any commands are parsed. It
// returns the same buddy, so that a parse call can follow directly.
COrvaBuddy* Robot(COrvaBuddy& b) {
  orva_data::BuddyDBRecord_s row;
  row.jid = L"robot_x@h";
  row.kind = 1;
  b.ReadFrom(row);
  return &b;
}

// Leaves out the first member of each entry, the robot's JID, which is checked separately.
std::vector<std::pair<CStringW, CStringW>> Commands(COrvaBuddy& b) {
  std::vector<std::pair<CStringW, CStringW>> out;
  for (const auto& t : b.GetRobotCommands()) out.emplace_back(t.second, t.third);
  return out;
}

TEST(BuddyJsonPythonTest, RobotCommandTextsWrittenByPython) {
  const auto texts = PythonTexts();
  // The 13 cases below, r_malformed and r_bad_extension, and the four p_ texts of the PBX test
  // make 19. The peer's output is shown on a mismatch, because a script that failed to run also
  // ends up here.
  ASSERT_EQ(19u, texts.size()) << Peer("texts");
  using Cmds = std::vector<std::pair<CStringW, CStringW>>;
  // 5000000000 does not fit in 32 bits, so a narrower read would show. INT64_MAX and -5 must come
  // through unchanged, while a number the record cannot take as a 64-bit integer leaves the time
  // at 0.
  struct Case {
    const char* name;
    int64_t modifyTime;
    Cmds commands;  // the default entry (no command) when the text gave none
    int64_t extensionTime;
  } cases[] = {
      {"r_basic", 5000000000LL, {{L"/help", L"Hilfe ü"}}, 0},
      {"r_order_extra", 7, {{L"/a", L"d"}, {L"/b", L""}}, 0},
      {"r_wrong_types", 0, {{L"", L""}}, 0},
      {"r_commands_object", 3, {{L"", L""}}, 0},
      {"r_int64_max", INT64_MAX, {{L"", L""}}, 0},
      {"r_past_64", 0, {{L"", L""}}, 0},
      {"r_uint64_max", 0, {{L"", L""}}, 0},
      {"r_negative", -5, {{L"", L""}}, 0},
      {"r_fraction", 0, {{L"", L""}}, 0},
      {"r_whole_float", 2, {{L"", L""}}, 0},
      {"r_extension", 0, {{L"", L""}}, 42},
      {"r_escaped_unicode", 0, {{L"/ñ\U0001F600", L"中"}}, 0},
      {"r_raw_unicode", 0, {{L"/ñ\U0001F600", L"中"}}, 0},
  };
  for (const Case& c : cases) {
    // A new buddy for each case, so a time or command left from the one before cannot hide a
    // failed read.
    COrvaBuddy b;
    Robot(b)->ParseRobotCommandsJson(texts.at(c.name));
    EXPECT_EQ(c.modifyTime, b.GetCommandsModifyTime()) << c.name;
    EXPECT_EQ(c.commands, Commands(b)) << c.name;
    EXPECT_EQ(c.extensionTime, b.GetExtensionModifyTime()) << c.name;
    // Even a text without commands leaves one entry, with the robot's JID and two empty strings,
    // so there is a first entry to look at.
    EXPECT_EQ(L"robot_x@h", b.GetRobotCommands()[0].first) << c.name;
  }

  // A malformed text keeps the commands the buddy had and logs.
  tqn::test::log_capture logs;
  // One buddy is used from here to the end of the test, since what matters is what each bad text
  // leaves of the state before it.
  COrvaBuddy b;
  Robot(b)->ParseRobotCommandsJson(texts.at("r_basic"));
  b.ParseRobotCommandsJson(texts.at("r_malformed"));
  EXPECT_EQ((Cmds{{L"/help", L"Hilfe ü"}}), Commands(b));
  EXPECT_EQ(5000000000LL, b.GetCommandsModifyTime());
  EXPECT_EQ(1u, logs.count("INFO", "[COrvaBuddy::ParseRobotCommandsJson]parse json failed:"));

  // A malformed extension inside good commands: the commands apply, the extension text is
  // replaced, its modify time stays.
  b.ParseRobotCommandsJson(texts.at("r_extension"));
  // Must hold before the next step: if the time were still 0, the check that it stays would prove
  // nothing.
  ASSERT_EQ(42, b.GetExtensionModifyTime());
  b.ParseRobotCommandsJson(texts.at("r_bad_extension"));
  EXPECT_EQ((Cmds{{L"/y", L""}}), Commands(b));
  EXPECT_EQ(42, b.GetExtensionModifyTime());
  // The text stops after the 4 with no closing brace. It is stored as it came, but its 4 does not
  // replace the 42.
  EXPECT_EQ(L"{\"cmdModifyTime\": 4", b.GetExtensionJson());
  EXPECT_EQ(1u, logs.count("INFO", "[COrvaBuddy::ParseExtensionToJson]parse json failed:"));
}

TEST(BuddyJsonPythonTest, PbxTextsWrittenByPython) {
  const auto texts = PythonTexts();
  COrvaBuddy b;
  b.SetPbxNumber(texts.at("p_basic"));
  // Fetched once and read again after each later SetPbxNumber, so the object has to stay the same
  // one and show the current numbers.
  ICloudSIPCallNumber* pbx = b.GetCloudSIPCallNumber();
  EXPECT_EQ(L"co", pbx->GetCompanyNumber());
  EXPECT_EQ(L"12", pbx->GetExtension());
  EXPECT_EQ((std::vector<CStringW>{L"+1 555", L"0049"}), pbx->GetDirectNumbers());
  EXPECT_EQ(texts.at("p_basic"), b.GetExtraString());

  // Members of the wrong type leave those numbers as they were; strings in the list count.
  b.SetPbxNumber(texts.at("p_wrong"));
  EXPECT_EQ(L"co", pbx->GetCompanyNumber());
  EXPECT_EQ(L"12", pbx->GetExtension());
  // The list is replaced by its strings, while the company number and extension of p_basic remain.
  EXPECT_EQ((std::vector<CStringW>{L"a", L"b"}), pbx->GetDirectNumbers());

  tqn::test::log_capture logs;
  for (const char* bad : {"p_malformed", "p_array_root"}) {
    // Puts the known numbers back first, because p_wrong, and then the previous bad text, came
    // before.
    b.SetPbxNumber(texts.at("p_basic"));
    b.SetPbxNumber(texts.at(bad));
    EXPECT_EQ(L"co", pbx->GetCompanyNumber()) << bad;
    EXPECT_EQ((std::vector<CStringW>{L"+1 555", L"0049"}), pbx->GetDirectNumbers()) << bad;
  }
  // One error for each bad text; the good text set in between adds none.
  EXPECT_EQ(2u, logs.count("ERROR", "[COrvaBuddy::SetPbxNumber] failed due to invalid data."));
}

TEST(BuddyJsonPythonTest, CommandsTextReadsBackInPython) {
  struct Case {
    int64_t modifyTime;
    std::string extension;
    std::vector<std::pair<std::string, std::string>> commands;
  } cases[] = {
      {5000000000LL, "", {{"/help", "Hilfe \xc3\xbc"}}},
      {7, "{\"cmdModifyTime\":3}", {{"/a", ""}, {"/b", "quote \" and \\ back"}}},
      {0, "", {{"/\xc3\xb1\xf0\x9f\x98\x80", "\xe4\xb8\xad"}}},
      {INT64_MAX, "x", {}},
  };
  std::string lines;
  for (const Case& c : cases) {
    COrvaBuddy b;
    Robot(b);
    // The input is put together by hand, so that the record's own writer is used only for the text
    // under test.
    std::string text = "{";
    bool first = true;
    auto add = [&](const std::string& member) {
      text += (first ? "" : ",") + member;
      first = false;
    };
    // A zero time is left out of the text, as are empty commands and an empty extension, so these
    // cases also cover missing members.
    if (c.modifyTime) add("\"cmdModifyTime\":" + std::to_string(c.modifyTime));
    if (!c.commands.empty()) {
      std::string arr = "\"commands\":[";
      for (size_t i = 0; i < c.commands.size(); ++i) {
        std::string esc;
        for (char ch : c.commands[i].second) {
          // Only the quote and the backslash are escaped; UTF-8 bytes pass through as they are. A
          // sample with control characters would need more than this.
          if (ch == '"' || ch == '\\') esc += '\\';
          esc += ch;
        }
        // The command goes in without escaping, so the samples must not have a quote or backslash
        // in it.
        arr += (i ? ",{" : "{") + std::string("\"command\":\"") + c.commands[i].first +
               "\",\"shortDescription\":\"" + esc + "\"}";
      }
      add(arr + "]");
    }
    if (!c.extension.empty()) {
      std::string esc;
      for (char ch : c.extension) {
        if (ch == '"' || ch == '\\') esc += '\\';
        esc += ch;
      }
      // The extension travels as a JSON string, not as an object: {"cmdModifyTime":3} goes in with
      // its quotes escaped. That also allows "x", which is not JSON at all.
      add("\"extension\":\"" + esc + "\"");
    }
    b.ParseRobotCommandsJson(W(text + "}"));
    ASSERT_EQ(c.modifyTime, b.GetCommandsModifyTime()) << text;
    // A line has the time, the extension, a command and description for each command, and last the
    // text the record built. Two commands make 7 fields, none make 3, so the built text is found
    // as the last field.
    lines += std::to_string(c.modifyTime) + "\t" + Hex(c.extension);
    for (const auto& [cmd, desc] : c.commands) lines += "\t" + Hex(cmd) + "\t" + Hex(desc);
    lines += "\t" + Hex(N(b.BuildRobotCommandsJson())) + "\n";
  }
  const std::string path = tqn::test::tmp_path("commands_readback.txt");
  // Without the file the peer would have nothing valid to judge, so the test stops here.
  ASSERT_TRUE(tqn::test::write_file(path, lines));
  // The whole output is compared, so anything the peer prints besides ok fails the test and
  // appears in the message.
  EXPECT_EQ("ok\n", Peer("readback " + path));
}

}  // namespace
}  // namespace ns_orva_messager
