/*
 * Parses URL texts and sets single parts on url_t objects local to each test, then checks the
 * split parts, the default port of each kind and the text built back. An unknown kind or scheme is
 * answered with 999, while an unusable or overlong URL shows as empty text from to_string().
 */
#include "tp/url.h"

#include <gtest/gtest.h>

#include <string>

namespace tqn {
namespace url_test_cases {
namespace {

TEST(Url, ParsesUserPasswordHostAndPath) {
  url_t u;
  // Only the first colon splits user from password, so the password keeps its own; scheme and host
  // come out lower-cased, user and password as written.
  EXPECT_TRUE(u.parse("HTTPS://Alice:Se:cret@Media.Example.ORG/live/feed"));
  EXPECT_EQ(u.kind(), url_t::kHttps);
  EXPECT_EQ(u.scheme(), "https");
  EXPECT_EQ(u.user(), "Alice");
  EXPECT_EQ(u.password(), "Se:cret");
  EXPECT_EQ(u.host(), "media.example.org");
  EXPECT_EQ(u.port(), 443);
  EXPECT_EQ(u.path(), "live/feed");
  EXPECT_EQ(u.to_string(), "https://Alice:Se:cret@media.example.org:443/live/feed");
}

TEST(Url, PortsByKind) {
  const struct {
    const char* text;
    int kind;
    uint16_t port;
  } cases[] = {
      {"ws://h:0/x", url_t::kWs, 80},  // an explicit 0 takes the default
      {"wss://h", url_t::kWss, 443},
      {"ftp://h:", url_t::kFtp, 21},   // empty port text
      {"http://h:8080", url_t::kHttp, 8080},
      {"gopher://h:70", url_t::kNone, 70},
      {"host.example:99/p", url_t::kNone, 99},
      {"host.example/p", url_t::kNone, 0},
  };
  for (const auto& c : cases) {
    url_t u(c.text);
    EXPECT_EQ(u.kind(), c.kind) << c.text;
    EXPECT_EQ(u.port(), c.port) << c.text;
  }
  url_t none("host.example/p");
  EXPECT_EQ(none.host(), "host.example");
  EXPECT_FALSE(none.is_valid());
  EXPECT_EQ(none.to_string(), "");
}

TEST(Url, FileUrlHasPathOnly) {
  url_t u;
  // The false result does not mean an unusable URL here: is_valid() holds afterwards.
  EXPECT_FALSE(u.parse("file:///var/media/clip.mp4"));
  EXPECT_EQ(u.kind(), url_t::kFile);
  EXPECT_EQ(u.host(), "");
  EXPECT_EQ(u.path(), "var/media/clip.mp4");
  EXPECT_TRUE(u.is_valid());
  EXPECT_EQ(u.to_string(), "file://var/media/clip.mp4");
}

TEST(Url, SettersAndLimits) {
  url_t u;
  EXPECT_EQ(u.set_kind(0), 999);
  EXPECT_EQ(u.set_scheme(" \tWSS\r\n"), 0);
  EXPECT_EQ(u.kind(), url_t::kWss);
  EXPECT_EQ(u.port(), 443);
  u.set_host("h");
  EXPECT_EQ(u.to_string(), "wss://h:443/");
  EXPECT_EQ(u.set_scheme("file"), 0);
  EXPECT_EQ(u.port(), 0);
  EXPECT_EQ(u.set_scheme("nope"), 999);
  EXPECT_EQ(u.kind(), url_t::kNone);
  EXPECT_EQ(u.set_kind(5), 0);
  EXPECT_EQ(u.scheme(), "ftp");
  u.set_path(std::string(1016, 'p'));
  EXPECT_EQ(u.to_string(), "");  // beyond 1023 characters
  u.set_path(std::string(1015, 'p'));  // exactly 1023
  EXPECT_FALSE(u.to_string().empty());
  u.clear();
  EXPECT_EQ(u.kind(), 0);
  EXPECT_EQ(u.port(), 0);
  EXPECT_EQ(u.host(), "");
}

}  // namespace
}  // namespace url_test_cases
}  // namespace tqn
