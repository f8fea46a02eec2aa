// The one JSON reader: good texts, malformed ones, texts past the size or depth bound (never an
// exception, always a reason), and the strict forms callers ask for.
#include "util/json/json_parse.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

namespace {

using tqn::json::parse;
using tqn::json::parse_options;

// Brackets and braces inside strings are data and must not disturb the parse or count as nesting.
TEST(JsonParse, GoodTextsRead) {
  Json::Value v;
  std::string error = "untouched";
  ASSERT_TRUE(parse(R"({"a":[1,2,{"b":"[not a level]"}],"c":"\"{"})", &v, &error));
  EXPECT_EQ(v["a"][2]["b"].asString(), "[not a level]");
  EXPECT_EQ(v["c"].asString(), "\"{");
  // A successful parse leaves the caller's error text alone, so it means something only after a
  // false result.
  EXPECT_EQ(error, "untouched");
  ASSERT_TRUE(parse("[7]", &v));
  EXPECT_EQ(v[0].asInt(), 7);
  ASSERT_TRUE(parse("// a comment\n{\"x\":1}", &v)) << "comments are allowed unless strict";
}

TEST(JsonParse, BadTextsGiveAReason) {
  // Each row changes at most one option, so a refusal can be traced to that option or to the text.
  // The blank-padded row is 2000 + 1 = 2001 bytes against a limit of 1000.
  struct Row {
    std::string text;
    parse_options options;
    const char* reason;
  } rows[] = {
      {"{\"a\":", {}, "not a JSON text"},
      {"", {}, "not a JSON text"},
      {"{\"a\":1} trailing", {.fail_if_extra = true}, "not a JSON text"},
      {"{\"a\":1,\"a\":2}", {.reject_dup_keys = true}, "not a JSON text"},
      {"// c\n{}", {.strict = true}, "not a JSON text"},
      {std::string(1001, '['), {}, "nests deeper than 64 levels"},
      {std::string(100000, '{'), {}, "nests deeper than 64 levels"},
      {std::string(5, '[') + std::string(5, ']'), {.max_depth = 4}, "nests deeper than 4 levels"},
      {std::string(2000, ' ') + "1", {.max_bytes = 1000}, "2001 bytes is past the limit of 1000"},
  };
  for (const Row& r : rows) {
    // Starts as a number so that the null check below proves the parser cleared it.
    Json::Value v = 5;
    std::string error;
    EXPECT_FALSE(parse(r.text, &v, &error, r.options)) << r.text.substr(0, 20);
    EXPECT_NE(error.find(r.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    EXPECT_TRUE(v.isNull()) << "nothing half-read is left";
  }
}

TEST(JsonParse, DepthBoundIsInclusive) {
  Json::Value v;
  // Exactly 64 levels pass. One more pair of brackets makes 65, which fails by default and passes
  // once max_depth is 65.
  const std::string at = std::string(64, '[') + std::string(64, ']');
  EXPECT_TRUE(parse(at, &v));
  EXPECT_FALSE(parse("[" + at + "]", &v));
  EXPECT_TRUE(parse("[" + at + "]", &v, nullptr, {.max_depth = 65}));
}

}  // namespace
