// The invitation result document: its exact compact text, and documents holding outside text
// (names and addresses a user typed, room-system names from the web) read back by xmllint and
// by Python's XML parser to exactly what was added.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kestrinptappmodule/qpappxml/QPXMLInvitationInfo.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/shell.h"

namespace {

using QPAppXML::CQPXML_InvittionInfo_Writer;
using QPAppXML::RoomSystemFeedbackInfo;

std::string Text(const CQPXML_InvittionInfo_Writer& w) {
  std::string out;
  EXPECT_EQ(w.GetText(&out), 1);
  return out;
}

TEST(InvitationXml, TwoImInviteesTheSecondFailed) {
  CQPXML_InvittionInfo_Writer w;
  EXPECT_EQ(w.AddBuddy("a", 1, 0), 1);
  EXPECT_EQ(w.AddBuddy("b", 0, 3), 1);
  EXPECT_EQ(Text(w),
            "<Invitation><FBIM><Buddy>a</Buddy><Buddy success=\"0\" reason=\"3\">b</Buddy></FBIM>"
            "</Invitation>");
}

TEST(InvitationXml, ListsAppearOnceInTheOrderOfFirstUse) {
  CQPXML_InvittionInfo_Writer w;
  EXPECT_EQ(w.AddEmail("x@example.org", 1, 0), 1);
  EXPECT_EQ(w.AddRoomSystem({"Room 1", "10.0.0.5", "", 2, 0, 7}), 1);
  EXPECT_EQ(w.AddBuddy("a", 1, 0), 1);
  EXPECT_EQ(w.AddEmail("y@example.org", 0, -2), 1);
  EXPECT_EQ(w.AddRoomSystem({"", "", "4155550100", 1, 1, 9}), 1);
  EXPECT_EQ(Text(w),
            "<Invitation><Email><Buddy>x@example.org</Buddy>"
            "<Buddy success=\"0\" reason=\"-2\">y@example.org</Buddy></Email>"
            "<RoomSystemArr>"
            "<RoomSystem name=\"Room 1\" ip=\"10.0.0.5\" e164Num=\"\" type=\"2\" success=\"0\" "
            "reason=\"7\" />"
            "<RoomSystem name=\"\" ip=\"\" e164Num=\"4155550100\" type=\"1\" />"
            "</RoomSystemArr><FBIM><Buddy>a</Buddy></FBIM></Invitation>");
}

TEST(InvitationXml, EmptyEntriesAreRefusedAndAnEmptyWriterPrintsNothing) {
  CQPXML_InvittionInfo_Writer w;
  EXPECT_EQ(w.AddBuddy("", 1, 0), 0);
  EXPECT_EQ(w.AddEmail(Jvt::CStringT<char>(), 0, 3), 0);
  EXPECT_EQ(w.AddRoomSystem({"", "", "", 3, 0, 1}), 0);
  EXPECT_EQ(Text(w), "");
  // Nothing refused left an empty list behind.
  EXPECT_EQ(w.AddBuddy("a", 1, 0), 1);
  EXPECT_EQ(Text(w), "<Invitation><FBIM><Buddy>a</Buddy></FBIM></Invitation>");
}

TEST(InvitationXml, TheTextIsAppendedToTheCallersString) {
  CQPXML_InvittionInfo_Writer w;
  w.AddBuddy("a", 1, 0);
  std::string out = "x";
  EXPECT_EQ(w.GetText(&out), 1);
  EXPECT_EQ(w.GetText(&out), 1);
  EXPECT_EQ(out, "x<Invitation><FBIM><Buddy>a</Buddy></FBIM></Invitation>"
                 "<Invitation><FBIM><Buddy>a</Buddy></FBIM></Invitation>");
  EXPECT_EQ(w.GetText(nullptr), 0);
}

// One entry of a case: an IM or e-mail invitee, or a room system; `expect*` is what a parser
// must hand back when it differs from what was added.
struct Entry {
  enum Kind { kIm, kEmail, kRoom } kind;
  std::string text;  // the invitee, or the room system's name
  std::string ip = {};
  std::string e164 = {};
  int success = 1;
  int code = 0;
  std::optional<std::string> expectText = std::nullopt;
  std::optional<std::string> expectIp = std::nullopt;
};

std::string Hx(const std::string& s) { return tqn::test::to_hex(s); }

// The element list the reader prints for the document the entries make.
std::string Expected(const std::vector<Entry>& entries) {
  const char* listNames[] = {"FBIM", "Email", "RoomSystemArr"};
  std::vector<Entry::Kind> order;
  for (const Entry& e : entries) {
    if (std::find(order.begin(), order.end(), e.kind) == order.end()) order.push_back(e.kind);
  }
  std::string out = Hx("Invitation") + "::";
  for (Entry::Kind k : order) {
    out += ";" + Hx(listNames[k]) + "::";
    for (const Entry& e : entries) {
      if (e.kind != k) continue;
      const std::string text = e.expectText.value_or(e.text);
      std::string attrs;
      if (k == Entry::kRoom) {
        attrs = Hx("name") + "=" + Hx(text) + "," + Hx("ip") + "=" + Hx(e.expectIp.value_or(e.ip)) + "," +
                Hx("e164Num") + "=" + Hx(e.e164) + "," + Hx("type") + "=" + Hx("5");
      }
      if (e.success == 0) {
        if (!attrs.empty()) attrs += ",";
        attrs += Hx("success") + "=" + Hx("0") + "," + Hx("reason") + "=" +
                 Hx(std::to_string(e.code));
      }
      out += ";" + Hx(k == Entry::kRoom ? "RoomSystem" : "Buddy") + ":" + attrs + ":" +
             (k == Entry::kRoom ? "" : Hx(text));
    }
  }
  return out;
}

std::string Write(const std::vector<Entry>& entries) {
  CQPXML_InvittionInfo_Writer w;
  for (const Entry& e : entries) {
    int added = 0;
    switch (e.kind) {
      case Entry::kIm: added = w.AddBuddy(e.text, e.success, e.code); break;
      case Entry::kEmail: added = w.AddEmail(e.text, e.success, e.code); break;
      case Entry::kRoom:
        added = w.AddRoomSystem({e.text, e.ip, e.e164, 5, e.success, e.code});
        break;
    }
    EXPECT_EQ(added, 1) << e.text;
  }
  std::string out;
  w.GetText(&out);
  return out;
}

const std::string kFffd = "\xEF\xBF\xBD";

TEST(InvitationXml, OutsideTextReadsBackThroughRealParsers) {
  const std::vector<std::vector<Entry>> cases = {
      {{Entry::kIm, "Tom & Jerry <tj@example.org>"}, {Entry::kEmail, "a&b@x.org", "", "", 0, 4}},
      {{Entry::kIm, "\"quoted\" and 'single'"},
       {Entry::kRoom, "Board \"A\" & 'B' <east>", "10.1.2.3", "+1 (415) 555-0100", 0, 12}},
      {{Entry::kEmail, "J\xC3\xBCrgen.M\xC3\xBCller@example.de"},
       {Entry::kIm, "\xE7\x8E\x8B\xE4\xBC\x9F \xF0\x9F\x98\x80"},
       {Entry::kRoom, "Salle \xC3\xA9t\xC3\xA9 \xE4\xBC\x9A\xE8\xAE\xAE\xE5\xAE\xA4", "", "123"}},
      // What the host's own printer passes through unescaped, or writes as references XML
      // forbids.
      {{Entry::kIm, "&#x41;bc"}, {Entry::kIm, "x&#xZZ;y"}, {Entry::kIm, "&#x41"},
       {Entry::kRoom, "&#x41;", "&#xZZ;", "&amp;"}},
      {{Entry::kEmail, "a\x01" "b", "", "", 0, 1, "a" + kFffd + "b"},
       // DEL is a character XML carries.
       {Entry::kRoom, "n\x01", "\x1F", "e\x7F", 1, 0, "n" + kFffd, kFffd},
       {Entry::kIm, std::string("a\0b", 3), "", "", 1, 0, "a" + kFffd + "b"}},
      // Bytes that are not UTF-8, and characters XML cannot carry at all.
      {{Entry::kIm, "bad\xFF\xC3(", "", "", 1, 0, "bad" + kFffd + kFffd + "("},
       {Entry::kIm, "nc\xEF\xBF\xBE", "", "", 1, 0, "nc" + kFffd},
       {Entry::kIm, "sur\xED\xA0\x80", "", "", 1, 0, "sur" + kFffd + kFffd + kFffd}},
      // Line ends and tabs come back unchanged, in texts and in attributes alike.
      {{Entry::kIm, "line1\nline2\r\n\tend"}, {Entry::kRoom, "a\tb\nc\rd", "", ""}},
  };
  std::vector<std::string> docs;
  std::string input;
  for (const auto& c : cases) {
    docs.push_back(Write(c));
    input += tqn::test::to_hex(docs.back()) + "\n";
    const std::string file = tqn::test::tmp_path("doc" + std::to_string(docs.size()) + ".xml");
    ASSERT_TRUE(tqn::test::write_file(file, docs.back()));
    EXPECT_EQ(tqn::test::sh(std::string(INVITATION_XMLLINT) + " --noout " + file), 0)
        << docs.back();
  }
  const std::string list = tqn::test::tmp_path("docs.hex");
  ASSERT_TRUE(tqn::test::write_file(list, input));
  const std::string out = tqn::test::sh_out(std::string(INVITATION_PYTHON) + " " +
                                            INVITATION_XML_READBACK + " " + list);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(out.substr(start, nl - start));
  }
  ASSERT_EQ(lines.size(), cases.size()) << out;
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(lines[i], Expected(cases[i])) << "case " << i << ": " << docs[i];
  }
}

}  // namespace
