// The bounded reader: limits, forbidden constructs, and the same verdict however the stream is
// split.
#include <gtest/gtest.h>

#include <string>

#include "outside/xenlink/stanza_reader.h"

namespace {

using outside::xenlink::StanzaReader;
using V = StanzaReader::Verdict;

// Feeds XMPP streams to the bounded reader and checks its verdict, its counts of passed and
// dropped stanzas, and the bytes it hands on. A reader keeps its state from one Feed() call to the
// next, so each run over a stream starts with a fresh one and gives it the pieces in order. The
// same stream goes in whole and in small pieces, because a network read can end in the middle of a
// tag or an entity. This opening is put before the stanzas and is not itself counted as one.
const std::string kOpen =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

// nested(2) gives "<a><a></a></a>": one stanza, depth levels deep and 7 bytes per level.
std::string nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<a>";
  for (int i = 0; i < depth; ++i) s += "</a>";
  return s;
}

struct Case {
  const char* name;
  std::string stream;
  V verdict;
  // Stanzas that were completed and passed on. One dropped for its depth is not in this number,
  // and the stream's own opening tag is not either.
  uint64_t stanzas;
};

TEST(XenlinkStanzaReader, VerdictsWholeAndByteByByte) {
  StanzaReader::Limits lim;  // 1 MiB, depth 64
  // The body alone is as long as the limit, so the tags around it push the stanza over.
  const std::string big_body(lim.max_stanza, 'x');
  // The stanza's own element is level 1 and the stream element is not counted, so nested(64) just
  // fits and nested(65) is dropped with the verdict still ok. Dropping does not lift the size
  // limit: nested(1 << 18) is 262144 * 7 = 1835008 bytes, more than 1 MiB, and ends as too_large
  // rather than as a skipped stanza.
  const std::vector<Case> cases = {
      {"plain stanzas", kOpen + "<message to='b@x'><body>a &amp; b &#65; &#x42;</body></message>"
                                "<iq type='result' id='1'/></stream:stream>", V::ok, 2},
      {"cdata inside a stanza", kOpen + "<message><body><![CDATA[<not a tag> ]] ]]></body></message>",
       V::ok, 1},
      {"depth at the limit", kOpen + nested(64), V::ok, 1},
      // Too deep: that stanza is dropped, the stream goes on (it is not counted).
      {"depth past the limit", kOpen + nested(65), V::ok, 0},
      {"deep, then a stanza", kOpen + nested(70) + "<presence/>", V::ok, 1},
      // Nesting still counts towards the stanza's size.
      {"a megabyte of nesting", kOpen + nested(1 << 18), V::too_large, 0},
      {"stanza over the size", kOpen + "<message><body>" + big_body + "</body></message>",
       V::too_large, 0},
      {"doctype", "<!DOCTYPE stream [<!ENTITY x 'y'>]>" + kOpen, V::forbidden, 0},
      {"comment", kOpen + "<message><!-- hi --></message>", V::forbidden, 0},
      {"comment between stanzas", kOpen + "<!-- hi -->", V::forbidden, 0},
      {"processing instruction", kOpen + "<message><?php x ?></message>", V::forbidden, 0},
      {"second declaration", kOpen + "<?xml version='1.0'?>", V::forbidden, 0},
      {"external entity", kOpen + "<message><body>&xxe;</body></message>", V::forbidden, 0},
      {"entity in attribute", kOpen + "<message to='&lt;&evil;'/>", V::forbidden, 0},
      {"stray close", kOpen + "</message></stream:stream></x>", V::malformed, 0},
      {"text before the stream", "hello" + kOpen, V::malformed, 0},
      {"lt in attribute", kOpen + "<message to='<'/>", V::malformed, 0},
      {"unterminated entity", kOpen + "<m>&ampampampamp</m>", V::malformed, 0},
  };
  for (const auto& c : cases) {
    StanzaReader whole;
    EXPECT_EQ(whole.Feed(c.stream), c.verdict) << c.name;
    EXPECT_EQ(whole.stanzas(), c.stanzas) << c.name;
    StanzaReader bytes;
    V v = V::ok;
    // Only the last verdict is kept. That is enough because a verdict other than ok stays for all
    // later bytes.
    for (char ch : c.stream) v = bytes.Feed(std::string_view(&ch, 1));
    EXPECT_EQ(v, c.verdict) << c.name << " (byte by byte)";
    EXPECT_EQ(bytes.stanzas(), c.stanzas) << c.name << " (byte by byte)";
    // A verdict sticks.
    if (c.verdict != V::ok) {
      EXPECT_EQ(whole.Feed("<ok/>"), c.verdict) << c.name;
    }
  }
}

TEST(XenlinkStanzaReader, SizeIsPerStanza) {
  StanzaReader::Limits lim;
  lim.max_stanza = 64;
  StanzaReader r(lim);
  // The opening tag alone is longer than 64 bytes, so this also shows that the stanza limit does
  // not apply to it.
  ASSERT_EQ(r.Feed(kOpen), V::ok);
  // 15 bytes of opening tags, 30 of text and 17 of closing tags make 62, just under the limit. A
  // hundred of them come to 6200 bytes, which passes only if the count starts again with each
  // stanza. The last one, with 60 bytes of text, is 92 and fails.
  const std::string s = "<message><body>" + std::string(30, 'x') + "</body></message>";
  ASSERT_LE(s.size(), 64u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(r.Feed(s), V::ok) << i;
  EXPECT_EQ(r.stanzas(), 100u);
  EXPECT_EQ(r.Feed("<message><body>" + std::string(60, 'x') + "</body></message>"),
            V::too_large);
}

// What goes on to the parser: everything but the stanza nested too deep, however the bytes
// are split; the stanza is dropped once, whatever its depth beyond the limit.
TEST(XenlinkStanzaReader, ADeepStanzaIsDroppedAloneAndTheRestPasses) {
  const std::string before = "<message id='1'><body>before</body></message>";
  // message and body add two levels to the 70, so this goes 8 past the limit of 64 and must still
  // count as one skipped stanza.
  const std::string deep = "<message id='2'><body>" + nested(70) + "</body></message>";
  const std::string after = "\n<message id='3'><body>after &amp; more</body></message>";
  const std::string end = "</stream:stream>";
  // The deep stanza comes twice, once between good stanzas and once right before the stream's end,
  // so the reader has to find its way back to the top level both times. The newline in front of
  // the third message lies between stanzas and is passed on.
  const std::string stream = kOpen + before + deep + after + deep + end;
  const std::string expected = kOpen + before + after + end;
  for (size_t step : {stream.size(), size_t{1}, size_t{7}, size_t{64}}) {
    StanzaReader r;
    std::string out;
    V v = V::ok;
    // Feed() appends to out, so the pieces add up to the whole output; substr() shortens the last
    // piece when the step does not divide the length.
    for (size_t at = 0; at < stream.size(); at += step) v = r.Feed(std::string_view(stream).substr(at, step), &out);
    EXPECT_EQ(v, V::ok) << step;
    EXPECT_EQ(out, expected) << step;
    EXPECT_EQ(r.stanzas(), 2u) << step;
    EXPECT_EQ(r.skipped(), 2u) << step;
    EXPECT_TRUE(r.stream_closed()) << step;
  }
  // A stanza in progress is held back until it is whole.
  StanzaReader r;
  std::string out;
  ASSERT_EQ(r.Feed(kOpen + "<message><body>hal", &out), V::ok);
  // The unfinished stanza may yet nest too deep, and bytes already handed to the parser could not
  // be taken back.
  EXPECT_EQ(out, kOpen);
  ASSERT_EQ(r.Feed("f</body></message>", &out), V::ok);
  EXPECT_EQ(out, kOpen + "<message><body>half</body></message>");
}

TEST(XenlinkStanzaReader, StreamCloseIsSeen) {
  StanzaReader r;
  ASSERT_EQ(r.Feed(kOpen + "<presence/>"), V::ok);
  EXPECT_FALSE(r.stream_closed());
  ASSERT_EQ(r.Feed("</stream:stream>"), V::ok);
  EXPECT_TRUE(r.stream_closed());
  // After the stream's closing tag even a well-formed stanza is refused.
  EXPECT_EQ(r.Feed("<presence/>"), V::malformed);
}

}  // namespace
