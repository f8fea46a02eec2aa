// AirPlay media at the protocol object: /play in both body forms, playback control, the
// playback state, photos, slide shows and the reverse channel's requests and answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skylent/server/air_negotiation.h"
#include "skylent/server/plist/plist.h"
#include "skylent/server/tests/recording_player.h"

namespace {

// What one request brought back: the code handle_headers returned, and the reply bytes. The text
// is empty when nothing would be sent, so a test can tell "no reply" from a reply without looking
// at the output buffer.
struct media_reply_t {
  int result;
  std::string text;
};

// Sends one request straight into handle_headers, with no socket. It adds no Content-Length, so a
// test whose request needs that header passes it in extra.
media_reply_t media_call(air_negotiation& p, const std::string& line, const std::string& body = {},
             const tqn::header_map_t& extra = {}) {
  tqn::header_map_t h = extra;
  // The first line of the message travels in the header map under this key, next to the real
  // headers. Request lines and the status line of an answer on the reverse channel both go in this
  // way.
  h["MOTHEDS"] = line;
  char out[air_negotiation::kResponseCapacity];
  // In and out: the buffer's capacity going in, the reply's length coming back.
  int32_t n = sizeof out;
  const int r = p.handle_headers(h, body.data(), static_cast<int32_t>(body.size()), out, &n);
  // Two result codes count as no reply whatever n says, and so does a length of zero or less. Only
  // the remaining case reads out.
  return {r, (r == air_result::failure || r == air_result::unknown_photo_action || n <= 0)
                 ? std::string()
                 : std::string(out, static_cast<size_t>(n))};
}

// A dictionary as binary property list bytes, for request bodies and asset answers. The string is
// built from a range, so zero bytes inside the list are kept.
std::string binary(const Plist::Dictionary& d) {
  std::vector<char> out;
  Plist::serialize_binary(boost::any(d), out);
  return std::string(out.begin(), out.end());
}

// The request that p has ready for the reverse channel, copied out of the pointer it hands over.
// Empty when there is none, which is how the tests below check that nothing would be sent.
std::string reverse_request(air_negotiation& p) {
  const char* data = nullptr;
  int32_t n = 0;
  p.get_reverse_request(&data, &n);
  return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

// A protocol object with the recording player attached and a reverse channel already open. The
// session id abc-123 given here is the one that later reverse requests must carry.
struct media : ::testing::Test {
  air_negotiation p;
  skylent_test::recording_player player;
  void SetUp() override {
    p.attach(nullptr, &player, 0);
    EXPECT_EQ(media_call(p, "POST /reverse HTTP/1.1", {}, {{"X-Apple-Session-ID", "abc-123"}}).result,
              air_result::reverse_channel);
  }
};

// One /play body and what must come of it. url and start are compared only when result is
// url_playing; the other rows must leave the player untouched.
struct play_case {
  const char* what;
  std::string body;
  int result;
  std::string url;
  double start;
};

// Runs each body through /play, then checks the reply, what the player was given and the event
// built for the reverse channel. A start position that is missing or of the wrong type gives 0:
// the integer 5 in a binary list starts at 0, while the text "12" starts at 12.
TEST_F(media, PlayInBothBodyForms) {
  const play_case cases[] = {
      {"binary, Content-Location as string",
       binary({{"Content-Location", std::string("http://10.0.0.2:7001/v.m3u8")}, {"Start-Position", 0.5}}), 13,
       "http://10.0.0.2:7001/v.m3u8", 0.5},
      {"binary, Content-Location as data",
       binary({{"Content-Location", Plist::Data{'h', 't', 't', 'p', ':', '/', '/', 'a'}}}), 13, "http://a", 0},
      {"binary, host and path", binary({{"host", std::string("h:80")}, {"path", std::string("/p.mp4")}}), 13,
       "http://h:80/p.mp4", 0},
      {"binary, Start-Position an integer counts as absent",
       binary({{"Content-Location", std::string("http://b")}, {"Start-Position", int64_t{5}}}), 13, "http://b", 0},
      {"binary, Start-Estimated-Date alone: no reply",
       binary({{"Content-Location", std::string("http://c")}, {"Start-Estimated-Date", Plist::Date(100)}}), 10, "", 0},
      {"text", "Content-Location: http://10.0.0.2/movie.mp4\nStart-Position: 0.3752\n", 13,
       "http://10.0.0.2/movie.mp4", 0.3752},
      {"text with CR LF", "Content-Location: http://d/e\r\nStart-Position: 12\r\n", 13, "http://d/e", 12},
      {"text, Start-Estimated-Date: no reply", "Content-Location: http://x\nStart-Estimated-Date: 1\n", 10, "", 0},
      {"text without keys", "hello", 10, "", 0},
      {"text, Content-Location at the very end", "Content-Location", 10, "", 0},
      {"text, Start-Position at the very end", "Content-Location: http://e\nStart-Position", 13, "http://e", 0},
  };
  for (const play_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case on a fresh session: the start values stay in the session between requests.
    air_negotiation p;
    // The player is the fixture's, shared by all cases, so its list of played items grows from row
    // to row. That is why the checks compare with the count taken before the request.
    p.attach(nullptr, &player, 0);
    media_call(p, "POST /reverse HTTP/1.1", {}, {{"X-Apple-Session-ID", "abc-123"}});
    const size_t before = player.played_copy().size();
    const media_reply_t r = media_call(p, "POST /play HTTP/1.1", c.body);
    EXPECT_EQ(r.result, c.result);
    const auto played = player.played_copy();
    // A refused body must leave no trace: no item at the player and no reply bytes.
    if (c.result != air_result::url_playing) {
      EXPECT_EQ(played.size(), before);
      EXPECT_EQ(r.text, "");
      continue;
    }
    // rfind with position 0 can match only at the start, so this is a prefix test. The prefix
    // stops at "Date: " because what follows changes from run to run.
    EXPECT_EQ(r.text.rfind("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: ", 0), 0u);
    ASSERT_EQ(played.size(), before + 1);
    EXPECT_EQ(played.back().kind, liveplay_kind::url);
    EXPECT_EQ(played.back().data, c.url);
    EXPECT_DOUBLE_EQ(played.back().start, c.start);
    // The reverse request is the "loading" event with the sender's session id.
    const std::string ev = reverse_request(p);
    EXPECT_EQ(ev.rfind("POST /event HTTP/1.1\r\nContent-Type: text/x-apple-plist+xml\r\nX-Apple-Session-ID: abc-123\r\n", 0),
              0u);
    // The blank line ends the headers; the four bytes of "\r\n\r\n" are skipped to reach the
    // property list.
    const size_t at = ev.find("\r\n\r\n");
    const boost::any body = Plist::parse(ev.data() + at + 4, static_cast<int64_t>(ev.size() - at - 4));
    // d refers into body, so body has to outlive it. A value of another type than the one named
    // makes any_cast throw, which fails the test.
    const auto& d = boost::any_cast<const Plist::Dictionary&>(body);
    EXPECT_EQ(boost::any_cast<std::string>(d.at("state")), "loading");
    EXPECT_EQ(boost::any_cast<std::string>(d.at("category")), "video");
    EXPECT_EQ(boost::any_cast<int64_t>(d.at("sessionID")), 1);
    // Content-Length must equal the bytes that really follow the blank line. "Content-Length: " is
    // 16 characters long, and stoul stops at the CR behind the digits.
    EXPECT_EQ(std::stoul(ev.substr(ev.find("Content-Length: ") + 16)), ev.size() - at - 4);
  }
}

// Control requests must reach the player as one control each, or as none when the parameter is
// missing; the reply is 200 in both cases. The seek value is a fraction of the duration: position
// 30 of 120 gives 0.25.
TEST_F(media, PlaybackControl) {
  struct control_case {
    const char* line;
    int result;
    int control;  // -1 none
    double value;
  } cases[] = {
      {"POST /rate?value=0.000000 HTTP/1.1", 0, 2, 0},
      {"POST /rate?value=1.000000 HTTP/1.1", 0, 3, 0},
      {"POST /rate HTTP/1.1", 0, -1, 0},
      {"POST /scrub?position=30 HTTP/1.1", 0, 1, 0.25},
      {"POST /scrub HTTP/1.1", 0, -1, 0},
      {"POST /stop HTTP/1.1", 14, 4, 0},
  };
  // Has to be set before the loop, since the seek row depends on it.
  player.duration = 120;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const size_t before = player.controls.size();
    const media_reply_t r = media_call(p, c.line);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.text.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // Exact growth by one or by zero, so a request that reached the player twice would fail as
    // well.
    ASSERT_EQ(player.controls.size(), before + (c.control >= 0 ? 1 : 0));
    if (c.control >= 0) {
      EXPECT_EQ(player.controls.back(), c.control);
      // Only the seek row has a value to compare; the value column of the other rows is not read.
      if (c.control == 1) {
        EXPECT_DOUBLE_EQ(player.control_values.back(), c.value);
      }
    }
  }
  // Duration 0: no seek.
  player.duration = 0;
  // A position cannot be turned into a fraction of a zero duration, so the request must not reach
  // the player as a seek.
  const size_t before = player.controls.size();
  media_call(p, "POST /scrub?position=30 HTTP/1.1");
  EXPECT_EQ(player.controls.size(), before);
  EXPECT_EQ(media_call(p, "POST /volume?value=0.5 HTTP/1.1").result, 0);
  ASSERT_FALSE(player.volumes.empty());
  // The volume arrives as a percentage: 0.5 becomes 50.
  EXPECT_EQ(player.volumes.back(), 50);
  // Without a player every one of them answers nothing.
  air_negotiation q;
  // Attached like p, but with a null player.
  q.attach(nullptr, nullptr, 0);
  for (const char* line : {"POST /rate?value=1 HTTP/1.1", "POST /volume?value=1 HTTP/1.1", "POST /stop HTTP/1.1",
                           "POST /scrub?position=1 HTTP/1.1", "GET /scrub HTTP/1.1", "GET /playback-info HTTP/1.1",
                           "POST /play HTTP/1.1"}) {
    // The body is one that /play accepts when a player is there, so that row fails for want of a
    // player and not because of its body.
    EXPECT_EQ(media_call(q, line, "Content-Location: http://x\nStart-Position: 1\n").result, air_result::failure) << line;
  }
}

// Reads the state back in both forms, text from /scrub and a property list from /playback-info.
// The player holds a duration and a fraction, and the replies must give seconds: 120 times 0.25 is
// 30.
TEST_F(media, PlaybackState) {
  media_reply_t r = media_call(p, "GET /scrub HTTP/1.1");
  EXPECT_EQ(r.result, 0);
  // Both numbers carry six decimals and no line end follows the second line, which makes 38 bytes.
  // The two checks below tie the body and its Content-Length to that.
  const std::string zero = "duration: 0.000000\r\nposition: 0.000000";
  EXPECT_EQ(r.text.substr(r.text.size() - zero.size()), zero);
  EXPECT_NE(r.text.find("Content-Length: " + std::to_string(zero.size()) + "\r\n\r\n"), std::string::npos);
  EXPECT_EQ(r.text.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/parameters\r\nDate: ", 0), 0u);
  player.duration = 120;
  player.fraction = 0.25;
  r = media_call(p, "GET /scrub HTTP/1.1");
  EXPECT_NE(r.text.find("duration: 120.000000\r\nposition: 30.000000"), std::string::npos);
  // Sent first so that the rate below reads 1.
  media_call(p, "POST /rate?value=1.000000 HTTP/1.1");
  r = media_call(p, "GET /playback-info HTTP/1.1");
  // This result says there is a reply to send and a reverse request to go with it; the last check
  // of the test reads that request.
  EXPECT_EQ(r.result, air_result::send_and_reverse);
  const size_t at = r.text.find("\r\n\r\n");
  EXPECT_EQ(std::stoul(r.text.substr(r.text.find("Content-Length: ") + 16)), r.text.size() - at - 4);
  const boost::any body = Plist::parse(r.text.data() + at + 4, static_cast<int64_t>(r.text.size() - at - 4));
  const auto& d = boost::any_cast<const Plist::Dictionary&>(body);
  EXPECT_DOUBLE_EQ(boost::any_cast<double>(d.at("duration")), 120);
  EXPECT_DOUBLE_EQ(boost::any_cast<double>(d.at("position")), 30);
  EXPECT_DOUBLE_EQ(boost::any_cast<double>(d.at("rate")), 1);
  EXPECT_TRUE(boost::any_cast<bool>(d.at("readyToPlay")));
  EXPECT_TRUE(boost::any_cast<bool>(d.at("playbackBufferEmpty")));
  EXPECT_FALSE(boost::any_cast<bool>(d.at("playbackBufferFull")));
  EXPECT_NE(reverse_request(p).find("<string>loading</string>"), std::string::npos);
}

// Covers the asset action, the key check and the password. cacheOnly hands the picture over with
// flags 1 and result 0, displayCached gives flags 2 without data, and no action gives flags 3 with
// data. A refused key gets a 400, while an unknown action gets no reply at all.
TEST_F(media, Photos) {
  struct photo_case {
    const char* key;
    const char* action;  // null: no header
    int result;
    const char* status;  // "" no reply
    int flags;           // 0: nothing played
    bool data;
  } cases[] = {
      {"p1", "cacheOnly", 0, "HTTP/1.1 200 OK", 1, true},
      {"p1", "displayCached", 12, "HTTP/1.1 200 OK", 2, false},
      {"p2.jpg", nullptr, 12, "HTTP/1.1 200 OK", 3, true},
      {"A-b_9.x", "", 12, "HTTP/1.1 200 OK", 3, true},
      {"p3", "rotate", 9, "", 0, false},
      {"../etc", nullptr, 0, "HTTP/1.1 400 Bad Request", 0, false},
      {"..", nullptr, 0, "HTTP/1.1 400 Bad Request", 0, false},
      {".", "cacheOnly", 0, "HTTP/1.1 400 Bad Request", 0, false},
      {"", nullptr, 0, "HTTP/1.1 400 Bad Request", 0, false},
      {"a b", nullptr, 0, "HTTP/1.1 400 Bad Request", 0, false},
  };
  // Eleven bytes with no zero among them, so building the string from the literal keeps them all.
  const std::string jpeg = "\xff\xd8\xff\xe0photo\xff\xd9";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    tqn::header_map_t h{{"X-Apple-AssetKey", c.key}};
    // A null action leaves the header out and "" sends it empty. Both rows expect the same flags,
    // 3.
    if (c.action) h["X-Apple-AssetAction"] = c.action;
    const size_t before = player.played_copy().size();
    // The picture is sent with displayCached too, yet the player must get no data for that row: it
    // shows what it has under the key.
    const media_reply_t r = media_call(p, "PUT /photo HTTP/1.1", jpeg, h);
    EXPECT_EQ(r.result, c.result);
    if (*c.status) {
      EXPECT_EQ(r.text.rfind(std::string(c.status) + "\r\n", 0), 0u) << r.text;
    } else {
      EXPECT_EQ(r.text, "");
    }
    const auto played = player.played_copy();
    ASSERT_EQ(played.size(), before + (c.flags ? 1 : 0));
    if (!c.flags) continue;
    EXPECT_EQ(played.back().kind, liveplay_kind::picture);
    EXPECT_EQ(played.back().asset_key, c.key);
    EXPECT_EQ(played.back().picture_flags, c.flags);
    EXPECT_EQ(played.back().data, c.data ? jpeg : std::string());
  }
  // A key may be 128 characters long and no longer. The temporary string lives until the call has
  // returned, so the pointer stays valid.
  EXPECT_TRUE(liveplay_asset_key_ok(std::string(128, 'a').data(), 128));
  EXPECT_FALSE(liveplay_asset_key_ok(std::string(129, 'a').data(), 129));
  // A password still required: 403, nothing played, not "photo shown".
  p.set_password("secret");
  const size_t before = player.played_copy().size();
  // p9 is a key that would pass, so the 403 can come only from the password. Result 0 instead of
  // 12 keeps the caller from reporting a shown photo.
  const media_reply_t r = media_call(p, "PUT /photo HTTP/1.1", jpeg, {{"X-Apple-AssetKey", "p9"}});
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.text.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
  EXPECT_EQ(player.played_copy().size(), before);
  // Other PUTs answer 204.
  EXPECT_EQ(media_call(p, "PUT /setProperty?forwardEndTime HTTP/1.1").text.rfind("HTTP/1.1 204 No Content\r\n", 0), 0u);
}

// A format string: its single %s takes the state, the one part the tests vary.
const char* const kSlideShow =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
    "<key>settings</key>\n<dict>\n<key>slideDuration</key>\n<integer>3</integer>\n"
    "<key>theme</key>\n<string>Classic</string>\n</dict>\n<key>state</key>\n<string>%s</string>\n</dict>\n</plist>\n";

// The filled text is roughly 350 characters with the short states used here. snprintf would cut a
// state too long for the buffer, and the XML would then be broken.
std::string slideshow(const char* state) {
  char text[1024];
  std::snprintf(text, sizeof text, kSlideShow, state);
  return text;
}

// Follows one show: the start asks for an asset, the answer is stored and leads to the next
// request, and a pause ends that chain. The calls build on each other, because the slide and its
// id stay in p from one answer to the next.
TEST_F(media, SlideShowsAndTheAssetAnswer) {
  // Upper case here and "playing" in the last test both start a show, so the state is matched
  // without regard to case.
  media_reply_t r = media_call(p, "PUT /slideshows/1 HTTP/1.1", slideshow("PLAYING"));
  EXPECT_EQ(r.result, air_result::send_and_reverse);
  EXPECT_EQ(r.text.rfind("HTTP/1.1 200 OK\r\nContent-Length: 169\r\nDate: ", 0), 0u);
  EXPECT_EQ(r.text.size() - r.text.find("\r\n\r\n") - 4, 169u);
  // Compared whole, so the order of the headers, the session id from SetUp and the closing blank
  // line are all fixed by this check.
  EXPECT_EQ(reverse_request(p), "GET /slideshows/1/assets/1 HTTP/1.1\r\nAccept: application/x-apple-binary-plist\r\n"
                                "Content-Length: 0\r\nX-Apple-Session-ID: abc-123\r\n\r\n");
  // The sender's answer on the reverse channel: the slide is kept, the next request built.
  const std::string slide(3000, 's');
  // The shape of an asset answer: the picture bytes under "data" and the number under "id" inside
  // the "info" dictionary.
  const std::string answer =
      binary({{"data", Plist::Data(slide.begin(), slide.end())}, {"info", Plist::Dictionary{{"id", int64_t{7}}}}});
  // An answer enters through the same call as a request; its status line stands where a request
  // line would.
  r = media_call(p, "HTTP/1.1 200 OK", answer, {{"Content-Length", std::to_string(answer.size())}});
  EXPECT_EQ(r.result, air_result::asset_taken);
  std::string data;
  int32_t id = 0;
  ASSERT_TRUE(p.slide_for_test(&data, &id));
  EXPECT_EQ(data, slide);
  EXPECT_EQ(id, 7);
  // A smaller slide reuses the buffer; values of another kind leave fields as they were.
  const std::string small = binary({{"data", Plist::Data{'a', 'b'}}, {"info", std::string("x")}});
  EXPECT_EQ(media_call(p, "HTTP/1.1 200 OK", small, {{"Content-Length", std::to_string(small.size())}}).result, 1);
  p.slide_for_test(&data, &id);
  EXPECT_EQ(data, "ab");
  EXPECT_EQ(id, 7);
  // "data" as a string is passed over and the slide stays "ab", though the answer still counts as
  // taken.
  const std::string odd = binary({{"data", std::string("not data")}});
  EXPECT_EQ(media_call(p, "HTTP/1.1 200 OK", odd, {{"Content-Length", std::to_string(odd.size())}}).result, 1);
  p.slide_for_test(&data, &id);
  EXPECT_EQ(data, "ab");
  // Without a body: 6.
  EXPECT_EQ(media_call(p, "HTTP/1.1 200 OK", "", {{"Content-Length", "0"}}).result, air_result::not_handled);
  EXPECT_EQ(media_call(p, "HTTP/1.1 200 OK").result, air_result::not_handled);
  // A paused show asks for nothing, and an answer that comes after builds no next request.
  EXPECT_EQ(media_call(p, "PUT /slideshows/1 HTTP/1.1", slideshow("paused")).result, 0);
  // A body that cannot be parsed is still answered with result 0 and starts nothing.
  EXPECT_EQ(media_call(p, "PUT /slideshows/1 HTTP/1.1", "<not xml").result, 0);
  EXPECT_EQ(media_call(p, "HTTP/1.1 200 OK", answer, {{"Content-Length", std::to_string(answer.size())}}).result,
            air_result::asset_taken);
  // The answer after the pause was stored, but the show is no longer playing, so no request may be
  // waiting.
  EXPECT_EQ(reverse_request(p), "");
}

// A second /reverse replaces the session id from SetUp. The id goes into each reverse request, so
// its length decides whether the request fits.
TEST_F(media, ReverseChannelRequestsFitOrAreNotSent) {
  media_reply_t r = media_call(p, "POST /reverse HTTP/1.1", {}, {{"X-Apple-Session-ID", "id-1"}});
  EXPECT_EQ(r.result, air_result::reverse_channel);
  EXPECT_EQ(r.text.rfind("HTTP/1.1 101 Switching Protocols\r\nDate: ", 0), 0u);
  EXPECT_NE(r.text.find("\r\nUpgrade: PTTH/1.0\r\nConnection: Upgrade\r\n\r\n"), std::string::npos);
  std::string id;
  p.get_reverse_session_id(&id);
  EXPECT_EQ(id, "id-1");
  // A session id too long for the 1023 bytes: no request at all.
  media_call(p, "POST /reverse HTTP/1.1", {}, {{"X-Apple-Session-ID", std::string(1000, 'x')}});
  // The fixed headers and 1000 characters of id pass 1023 bytes. Only the event is dropped: the
  // play itself still succeeds with 13.
  EXPECT_EQ(media_call(p, "POST /play HTTP/1.1", "Content-Location: http://x\nStart-Position: 0\n").result, 13);
  EXPECT_EQ(reverse_request(p), "");
  EXPECT_EQ(media_call(p, "PUT /slideshows/1 HTTP/1.1", slideshow("playing")).result, air_result::send_and_reverse);
  EXPECT_EQ(reverse_request(p), "");
  // Feedback answers in RTSP form.
  r = media_call(p, "POST /feedback HTTP/1.1", {}, {{"CSeq", "4"}});
  // The reply takes over the CSeq of the request, 4 here.
  EXPECT_EQ(r.text, "RTSP/1.0 200 OK\r\nCSeq: 4\r\nContent-Length: 0\r\nServer: AirTunes/200.54\r\n\r\n");
}

}  // namespace
