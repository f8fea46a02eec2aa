// AirPlay media, photos, slide shows and the reverse channel through the real AirPlay server in
// the receiver's lab: curl and the project's test sender in the peer namespace, the recording
// player as the media player. A "no reply" is proven by a known request sent right behind on the
// same connection: the first reply back is that request's.
#include <sstream>
#include <string>
#include <vector>

#include "skylent/server/air_negotiation.h"
#include "skylent/server/tests/servers_lab.h"
#include "tools/testing/env.h"
#include "tools/testing/shell.h"

namespace {

using skylent_test::g_player;
using skylent_test::has_line;
using skylent_test::lines_of;
using skylent_test::recording_player;

class MediaLab : public skylent_test::ServersLab {
 protected:
  void start(const char* password = nullptr) {
    start_all(password);
    ASSERT_NE(g_player, nullptr);
  }
  // One run of the sender's media mode with its steps, to its end.
  std::string media(const std::vector<std::string>& steps) {
    auto* s = run_media(steps);
    EXPECT_TRUE(s->wait_exit(120)) << s->output();
    const std::string out = s->output();
    EXPECT_TRUE(has_line(out, "ok media")) << out;
    return out;
  }
  tqn::test::peer_process* run_media(const std::vector<std::string>& steps) {
    std::vector<std::string> args = {"media", "7000"};
    args.insert(args.end(), steps.begin(), steps.end());
    return sender(args, "media" + std::to_string(++runs_));
  }
  // curl in the peer namespace: the reply's status line, headers and body.
  std::string curl(const std::string& args) {
    return tqn::test::sh_out(std::string(IP_PATH) + " netns exec " + lab_.peer_ns() + " " + CURL_PATH +
                             " -s -i --max-time 60 " + args);
  }
  void set_duration(double duration, double fraction) {
    g_player->locked([&](recording_player& p) {
      p.duration = duration;
      p.fraction = fraction;
    });
  }

  tqn::test::env_pin host_{"AIR_RECEIVER_HOST", "10.77.0.1"};
  size_t runs_ = 0;
};

// curl drives playback control; each request answers 200 (204 for another PUT) and reaches the
// player as the table says.
TEST_F(MediaLab, ControlWithCurl) {
  start();
  set_duration(120, 0.25);
  const std::string base = "http://10.77.0.1:7000";
  EXPECT_EQ(curl("-X POST '" + base + "/rate?value=0.000000'").rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(curl("-X POST '" + base + "/rate?value=1.000000'").rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(curl("-X POST '" + base + "/volume?value=0.5'").rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(curl("-X POST '" + base + "/scrub?position=30'").rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  const std::string scrub = curl("'" + base + "/scrub'");
  EXPECT_EQ(scrub.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << scrub;
  EXPECT_NE(scrub.find("Content-Type: text/parameters\r\n"), std::string::npos) << scrub;
  const std::string scrub_body = "duration: 120.000000\r\nposition: 30.000000";
  EXPECT_NE(scrub.find("Content-Length: " + std::to_string(scrub_body.size()) + "\r\n"), std::string::npos) << scrub;
  EXPECT_EQ(scrub.substr(scrub.find("\r\n\r\n") + 4), scrub_body) << scrub;
  const std::string other = curl("-X PUT --data-binary x '" + base + "/setProperty?forwardEndTime'");
  EXPECT_EQ(other.rfind("HTTP/1.1 204 No Content\r\n", 0), 0u) << other;
  const std::string stop = curl("-X POST '" + base + "/stop'");
  EXPECT_EQ(stop.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << stop;
  g_player->locked([](recording_player& p) {
    EXPECT_EQ(p.controls, (std::vector<int>{2, 3, 1, 4}));
    ASSERT_EQ(p.control_values.size(), 4u);
    EXPECT_DOUBLE_EQ(p.control_values[2], 0.25);
    EXPECT_EQ(p.volumes, (std::vector<int>{50}));
  });
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::stopped) == 1; }));
}

// /play in both body forms on one connection (a start date alone is refused: no reply, the
// connection closed, the next request on a new one), the playback
// state as a property list, PUT /photo's actions, a bad asset key and another PUT.
TEST_F(MediaLab, PlayPhotosAndStateWithTheSender) {
  start();
  set_duration(200, 0.5);
  const std::string out = media({"play-bplist=http://10.77.0.2/movie.mp4,12.5",
                                 "play-text=http://10.77.0.2/clip.m4v,7.25",
                                 "play-date=http://10.77.0.2/later.mp4!",
                                 "playback-info",
                                 "photo=p1,cacheOnly",
                                 "photo=p1,displayCached",
                                 "photo=p2",
                                 "photo=p3,sideways?",
                                 "photo=../p4",
                                 "put-other"});
  EXPECT_TRUE(has_line(out, "reply play-bplist=http://10.77.0.2/movie.mp4,12.5 HTTP/1.1 200 OK")) << out;
  EXPECT_TRUE(has_line(out, "reply play-text=http://10.77.0.2/clip.m4v,7.25 HTTP/1.1 200 OK")) << out;
  EXPECT_TRUE(has_line(out, "refused play-date=http://10.77.0.2/later.mp4!")) << out;
  const std::string log = common_test::problem_log();
  EXPECT_NE(log.find("AirPlay server refused POST /play HTTP/1.1 from 10.77.0.2"), std::string::npos) << log;
  EXPECT_NE(log.find(": a /play with a start date and no start position; connection closed"), std::string::npos) << log;
  EXPECT_TRUE(has_line(out, "noreply photo=p3,sideways?")) << out;
  EXPECT_TRUE(has_line(out, "reply photo=../p4 HTTP/1.1 400 Bad Request")) << out;
  EXPECT_TRUE(has_line(out, "reply put-other HTTP/1.1 204 No Content")) << out;
  const std::vector<std::string> info = lines_of(out, "plist playback-info ");
  ASSERT_EQ(info.size(), 1u) << out;
  EXPECT_EQ(info[0],
            "{\"duration\": 200.0, \"playbackBufferEmpty\": true, \"playbackBufferFull\": false, "
            "\"playbackLikelyToKeepUp\": false, \"position\": 100.0, \"rate\": 0.0, \"readyToPlay\": true}");
  EXPECT_TRUE(has_line(out, "header playback-info content-type: text/x-apple-plist+xml")) << out;
  const std::vector<recording_player::played_t> played = g_player->played_copy();
  ASSERT_EQ(played.size(), 5u);
  EXPECT_EQ(played[0].kind, liveplay_kind::url);
  EXPECT_EQ(played[0].data, "http://10.77.0.2/movie.mp4");
  EXPECT_EQ(played[0].start, 12.5);
  EXPECT_EQ(played[1].kind, liveplay_kind::url);
  // The text form's URL ends before the line end that precedes the next key.
  EXPECT_EQ(played[1].data, "http://10.77.0.2/clip.m4v");
  EXPECT_EQ(played[1].start, 7.25);
  const int32_t flags[] = {1, 2, 3};
  const char* keys[] = {"p1", "p1", "p2"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(played[2 + i].kind, liveplay_kind::picture);
    EXPECT_EQ(played[2 + i].picture_flags, flags[i]);
    EXPECT_EQ(played[2 + i].asset_key, keys[i]);
    EXPECT_EQ(played[2 + i].data.empty(), flags[i] == 2);
  }
  // The first URL and the first shown photo make one 102.
  EXPECT_EQ(sink_.count(sk_event::playing), 1u);
}

// With a password in force a photo is refused with 403; nothing is played and no 102 follows.
TEST_F(MediaLab, PhotoWhileAPasswordIsRequired) {
  start("secret1");
  const std::string out = media({"photo=p1"});
  EXPECT_TRUE(has_line(out, "reply photo=p1 HTTP/1.1 403 Forbidden")) << out;
  EXPECT_TRUE(g_player->played_copy().empty());
  EXPECT_EQ(sink_.count(sk_event::playing), 0u);
}

// The reverse channel: GET /server-info with the session id, POST /reverse with the same id on a
// second connection; a /play sends "POST /event" with state "loading"; a slide show asks for
// assets, whose answers are kept on the session, one request after each answer until the sender
// stops answering.
TEST_F(MediaLab, ReverseChannelEventsAndSlides) {
  start();
  auto* s = run_media({"session=5B7E-11AA", "server-info", "reverse=2", "play-text=http://10.77.0.2/a.mp4,0",
                       "wait-reverse=1", "slideshow=playing", "wait-reverse=4", "hold"});
  ASSERT_TRUE(s->wait_output("holding", 120)) << s->output();
  std::string out = s->output();
  EXPECT_TRUE(has_line(out, "reply server-info HTTP/1.1 200 OK")) << out;
  EXPECT_TRUE(has_line(out, "reverse-reply HTTP/1.1 101 Switching Protocols")) << out;
  EXPECT_TRUE(has_line(out, "reverse POST /event HTTP/1.1")) << out;
  EXPECT_TRUE(has_line(out, "event loading 5B7E-11AA 1")) << out;
  EXPECT_EQ(lines_of(out, "reverse GET /slideshows/1/assets/1 HTTP/1.1").size(), 3u) << out;
  // Every reverse request names the sender's end of the channel as its "Host".
  EXPECT_EQ(lines_of(out, "reverse-host POST ok").size(), 1u) << out;
  EXPECT_EQ(lines_of(out, "reverse-host GET ok").size(), 3u) << out;
  EXPECT_EQ(lines_of(out, "reverse-host ").size(), 4u) << out;
  EXPECT_TRUE(has_line(out, "asset 2")) << out;
  // The last answer is kept on the session (main and reverse connection share it).
  std::shared_ptr<if_air_protocol> p =
      sk_server_protocol::new_instance()->find_protocol(sk_server_state::instance().airplay_connection());
  auto* n = dynamic_cast<air_negotiation*>(p.get());
  ASSERT_NE(n, nullptr);
  std::string slide;
  int32_t id = 0;
  ASSERT_TRUE(tqn::test::wait_until([&] { return n->slide_for_test(&slide, &id) && id == 2; }));
  EXPECT_EQ(slide.rfind("slide-2-\xff\xd8", 0), 0u);
  s->close_stdin();
  ASSERT_TRUE(s->wait_exit(60));
}

// Unequal session ids make no reverse channel; a session id too long for a 1023-byte reverse
// request sends none. Either way the reverse connection has received nothing by the time the
// reply of a request after the /play is back (the server writes a reverse request before it
// takes the next request).
TEST_F(MediaLab, NoReverseRequestsWithoutAFittingChannel) {
  start();
  std::string out = media({"session=AAAA-1", "server-info", "reverse=0,BBBB-2", "play-text=http://10.77.0.2/a.mp4,0",
                           "get-scrub", "reverse-count"});
  EXPECT_TRUE(has_line(out, "reverse-reply HTTP/1.1 101 Switching Protocols")) << out;
  EXPECT_TRUE(has_line(out, "reverse-count 0")) << out;
  ASSERT_TRUE(tqn::test::wait_until([&] { return !sk_server_state::instance().is_busy(); }));
  const std::string long_id(1000, 'L');
  out = media({"session=" + long_id, "server-info", "reverse", "play-text=http://10.77.0.2/b.mp4,0", "get-scrub",
               "reverse-count"});
  EXPECT_TRUE(has_line(out, "reverse-reply HTTP/1.1 101 Switching Protocols")) << out;
  EXPECT_TRUE(has_line(out, "reverse-count 0")) << out;
  EXPECT_EQ(g_player->played_copy().size(), 2u);
}

}  // namespace

namespace {

// The independent AirPlay client (the airplay-protocol package that make deps installs from its
// lock file) through a whole session: server-info, play, playback-info, pause, scrub, resume,
// stop, every request answered 200 with a well-formed body, and the receiver's events reach it
// on its reverse channel, whose HTTP server refuses requests without a "Host".
TEST_F(MediaLab, IndependentClientSession) {
  start();
  set_duration(200, 0.5);
  auto* c = lab_.program_peer({NODE_PROGRAM, AIR_NODE_CLIENT, "10.77.0.1", "7000", "http://10.77.0.2/movie.mp4"},
                              tqn::test::peer_dir("client") + "/client.out");
  ASSERT_TRUE(c->wait_exit(120)) << c->output();
  const std::string out = c->output();
  ASSERT_TRUE(has_line(out, "ok client")) << out << common_test::problem_log();
  for (const char* name : {"server-info", "play", "playback-info", "pause", "scrub-get", "scrub-post", "resume", "stop"})
    EXPECT_TRUE(has_line(out, std::string("reply ") + name + " 200")) << name << "\n" << out;
  EXPECT_TRUE(has_line(out, "info playback-info duration,playbackBufferEmpty,playbackBufferFull,"
                            "playbackLikelyToKeepUp,position,rate,readyToPlay")) << out;
  EXPECT_TRUE(has_line(out, "info scrub-get duration,position")) << out;
  EXPECT_TRUE(has_line(out, "position given")) << out;
  // The events reached the client: the state the receiver sends with the playback state.
  EXPECT_EQ(lines_of(out, "events "), std::vector<std::string>{"loading"}) << out;
  // The URL reached the player (which shows the notice picture for it), and the room heard of it.
  g_player->locked([](recording_player& p) {
    ASSERT_FALSE(p.played.empty());
    EXPECT_EQ(p.played.front().kind, liveplay_kind::url);
    EXPECT_EQ(p.played.front().data, "http://10.77.0.2/movie.mp4");
  });
  EXPECT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::playing) == 1; }));
  EXPECT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::stopped) == 1; }));
}

}  // namespace
