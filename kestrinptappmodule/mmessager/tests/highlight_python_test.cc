// Search-hit ranges mapped onto the message body, compared with an independent Python
// computation of the same rules; no returned range lies outside the body.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;

struct Hit {
  const wchar_t* body;
  const wchar_t* snippet;
  int kind;
  const wchar_t* prefix;
  const wchar_t* suffix;
  std::vector<TextRange_s> ranges;
};

std::string U8(const wchar_t* w) { return std::string(Jvt::WideToUTF8(w).view()); }

std::string Json(const Hit& h) {
  std::ostringstream o;
  o << "{\"body\":\"" << U8(h.body) << "\",\"snippet\":\"" << U8(h.snippet) << "\",\"kind\":" << h.kind
    << ",\"prefix\":\"" << U8(h.prefix) << "\",\"suffix\":\"" << U8(h.suffix) << "\",\"ranges\":[";
  for (size_t i = 0; i < h.ranges.size(); ++i)
    o << (i ? "," : "") << "[" << h.ranges[i].start << "," << h.ranges[i].end << "]";
  o << "]}";
  return o.str();
}

TEST(MessageHighlightTest, MatchesPythonRules) {
  const std::vector<Hit> hits = {
      // Kind 1: prefix matches, core ends the body; prefix differs; core's last letter not last.
      {L"hello big world", L"...world", 1, L"...", L"", {{3, 7}}},
      {L"hello big world", L"xx world", 1, L"...", L"", {{3, 7}}},
      {L"hello big worlds!", L"...world", 1, L"...", L"", {{3, 7}}},
      // A core longer than the body would shift the range before its start.
      {L"ab", L"...abab", 1, L"...", L"", {{3, 4}}},
      {L"x\U0001F600 end", L">>end", 1, L">>", L"", {{2, 4}}},
      // Kind 2: suffix matches and the core starts the body; does not start; suffix too long.
      {L"start of text", L"start...", 2, L"", L"...", {{0, 4}}},
      {L"zzz start", L"start...", 2, L"", L"...", {{0, 4}}},
      {L"abc", L"ab", 2, L"", L"......", {{0, 1}}},
      {L"abc", L"abc+", 2, L"", L"-", {{0, 9}}},
      // Kind 3: the core found in the body; not found; snippet shorter than the suffix.
      {L"one two three four", L"..two three..", 3, L"..", L"..", {{2, 4}, {6, 10}}},
      {L"one two three four", L"..five..", 3, L"..", L"..", {{2, 5}}},
      {L"abc", L"x", 3, L"..", L"...", {{0, 0}}},
      {L"two", L"..two..", 3, L"..", L"..", {{0, 6}}},
      // Kind 4 and others: no shift, a range past the end refused.
      {L"plain body", L"plain", 4, L"", L"", {{0, 4}}},
      {L"short", L"a longer snippet", 4, L"", L"", {{9, 15}}},
      {L"short", L"short", 9, L"", L"", {{0, 4}}},
      {L"", L"x", 4, L"", L"", {{0, 0}}},
      {L"x", L"", 4, L"", L"", {{0, 0}}},
  };
  std::string input;
  for (const Hit& h : hits) input += Json(h) + "\n";
  const std::string file = tqn::test::tmp_path("highlight_cases.jsonl");
  ASSERT_TRUE(tqn::test::write_file(file, input));
  std::istringstream python(tqn::test::sh_out(std::string(MM_PYTHON) + " " + MM_HIGHLIGHT_PEER + " " + file));

  std::vector<std::string> results;
  for (const Hit& h : hits) {
    COrvaMessage m(L"s", nullptr, nullptr);
    m.SetBody(h.body);
    SearchHighlightInfo_s info;
    info.snippet = h.snippet;
    info.kind = h.kind;
    info.prefix = h.prefix;
    info.suffix = h.suffix;
    info.ranges = h.ranges;
    std::vector<TextRange_s> out{{-7, -7}};  // results are appended after what was there
    const bool ok = m.MapSearchHighlights(info, out);
    std::string mine = ok ? "true" : "false";
    for (size_t i = 1; i < out.size(); ++i) {
      mine += " " + std::to_string(out[i].start) + "-" + std::to_string(out[i].end);
      EXPECT_GE(out[i].start, 0);
      EXPECT_LT(out[i].end, m.GetBody().GetLength());
    }
    if (!ok) {
      EXPECT_EQ(1u, out.size());
    }
    std::string theirs;
    ASSERT_TRUE(static_cast<bool>(std::getline(python, theirs))) << Json(h);
    EXPECT_EQ(theirs, mine) << Json(h);
    results.push_back(mine);
  }
  // A few worked by hand: the core's shift, a core longer than the body, a core found inside.
  EXPECT_EQ("true 10-14", results[0]);
  EXPECT_EQ("true 3-7", results[1]);
  EXPECT_EQ("false", results[3]);
  EXPECT_EQ("true 4-6 8-12", results[9]);
  EXPECT_EQ("false", results[16]);
}

}  // namespace
}  // namespace ns_orva_messager
