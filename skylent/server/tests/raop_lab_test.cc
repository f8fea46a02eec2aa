// RAOP audio through the real RTSP server and audio/video data server in the receiver's lab: the
// project's test sender in the peer namespace runs the RTSP methods and sends its RTP datagrams
// to the data ports the replies name; the recording player shows what reached the media player.
#include <openssl/sha.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "skylent/server/air_negotiation.h"
#include "skylent/server/tests/servers_lab.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/peer.h"

namespace {

using skylent_test::g_player;
using skylent_test::has_line;
using skylent_test::lines_of;
using skylent_test::recording_player;

class RaopLab : public skylent_test::ServersLab {
 protected:
  void SetUp() override {
    ServersLab::SetUp();
    if (HasFatalFailure()) return;
    start_all();
  }
  // One sender run of the raop mode with its steps, to its end: its output. Each run is one
  // RTSP connection; the next run waits until the receiver has let this one go.
  std::string raop(const std::vector<std::string>& steps, bool ok = true) {
    std::vector<std::string> args = {"raop", "50000"};
    args.insert(args.end(), steps.begin(), steps.end());
    auto* s = sender(args, "raop" + std::to_string(++runs_));
    EXPECT_TRUE(s->wait_exit(240)) << s->output();
    const std::string out = s->output();
    if (ok) {
      EXPECT_TRUE(has_line(out, "ok raop")) << out;
    }
    EXPECT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::airtune_closed) == runs_; }));
    return out;
  }
  // The problem log's lines of refused requests.
  static std::vector<std::string> refusal_lines() {
    std::vector<std::string> lines;
    std::istringstream in(common_test::problem_log());
    for (std::string line; std::getline(in, line);)
      if (line.find(" refused ") != std::string::npos && line.find("connection closed") != std::string::npos)
        lines.push_back(line);
    return lines;
  }
  std::vector<liveplay_init_t> inits() {
    return g_player->locked([](recording_player& p) { return p.inits; });
  }

  tqn::test::env_pin host_{"AIR_RECEIVER_HOST", "10.77.0.1"};
  size_t runs_ = 0;
};

struct announce_case {
  std::vector<std::string> steps;
  bool answered;   // 200 OK, else refused: no reply, the connection closed
  bool init_runs;  // the player's init ran for it
  int32_t alac;
  int32_t channels;
  int32_t sample_rate;
};

// ANNOUNCE's SDP gives the player's init record; an unknown codec, a missing second fp-setup
// step or a missing key are refused (the latter two after the player's init has run): no reply,
// the connection closes at once, one log line names the request and the reason, and the
// session's close is reported (the application stops the player's output on it).
TEST_F(RaopLab, AnnounceGivesTheInitRecords) {
  const announce_case cases[] = {
      {{"fp", "announce=alac"}, true, true, 1, 2, 44100},
      {{"fp", "announce=l16"}, true, true, 0, 2, 44100},
      {{"fp", "announce=aac"}, true, true, 0, 2, 44100},
      {{"fp", "announce=unknown!"}, false, false, 0, 0, 0},
      {{"announce=l16!"}, false, true, 0, 2, 44100},
      {{"fp1", "announce=alac!"}, false, true, 1, 2, 44100},
      {{"fp1", "announce=l16,nokey!"}, false, true, 0, 2, 44100},
  };
  const char* const reasons[] = {"unknown codec", "no fp-setup key exchange preceded it",
                                 "no fp-setup key exchange preceded it", "no fp-setup key exchange preceded it"};
  size_t refused = 0;
  ASSERT_NE(g_player, nullptr);
  for (const announce_case& c : cases) {
    const std::string step = c.steps.back();
    SCOPED_TRACE(step);
    const size_t before = inits().size();
    const std::string out = raop(c.steps);
    if (c.answered) {
      EXPECT_TRUE(has_line(out, "reply " + step + " RTSP/1.0 200 OK")) << out;
      EXPECT_TRUE(has_line(out, "header " + step + " audio-jack-status: connected; type=analog")) << out;
      EXPECT_TRUE(has_line(out, "header " + step + " server: AirTunes/200.54")) << out;
    } else {
      EXPECT_TRUE(has_line(out, "refused " + step)) << out;
      // One line per refusal, naming the request, the sender and the reason.
      const std::vector<std::string> lines = refusal_lines();
      ASSERT_EQ(lines.size(), ++refused) << common_test::problem_log();
      EXPECT_NE(lines.back().find("RTSP server refused ANNOUNCE rtsp://10.77.0.1/3413821438 RTSP/1.0 from 10.77.0.2"),
                std::string::npos) << lines.back();
      EXPECT_NE(lines.back().find(std::string(": ") + reasons[refused - 1] + "; connection closed"), std::string::npos)
          << lines.back();
    }
    const std::vector<liveplay_init_t> now = inits();
    ASSERT_EQ(now.size(), before + (c.init_runs ? 1 : 0));
    if (!c.init_runs) continue;
    const liveplay_init_t& init = now.back();
    EXPECT_EQ(init.mode, 1);
    EXPECT_EQ(init.alac, c.alac);
    EXPECT_EQ(init.channels, c.channels);
    EXPECT_EQ(init.sample_rate, c.sample_rate);
    const std::vector<int32_t> params(init.audio_params, init.audio_params + 11);
    EXPECT_EQ(params, (c.alac ? std::vector<int32_t>{352, 0, 16, 40, 10, 14, 2, 255, 0, 0, 44100}
                              : std::vector<int32_t>(11, 0)));
  }
}

// SETUP in its Transport forms after ANNOUNCE, RECORD's latency, GET_PARAMETER's body; then the
// property-list form on a paired connection.
TEST_F(RaopLab, SetupForms) {
  std::string out = raop({"fp", "announce=l16", "setup-udp", "setup-tcp", "record", "get-param", "options"});
  EXPECT_TRUE(has_line(out, "header setup-udp session: FCBBDAAA")) << out;
  const std::vector<std::string> transport = lines_of(out, "header setup-udp transport: ");
  ASSERT_EQ(transport.size(), 1u) << out;
  int data = 0, control = 0, timing = 0;
  ASSERT_EQ(std::sscanf(transport[0].c_str(), "RTP/AVP/UDP;unicast;mode=record;server_port=%d;control_port=%d;timing_port=%d",
                        &data, &control, &timing),
            3)
      << transport[0];
  // The data server's three UDP ports, in a row.
  EXPECT_GE(data, 7200);
  EXPECT_EQ(control, data + 1);
  EXPECT_EQ(timing, data + 2);
  EXPECT_TRUE(has_line(out, "header setup-tcp session: FCBBDAAA")) << out;
  EXPECT_TRUE(has_line(out, "header setup-tcp transport: RTP/AVP/TCP;unicast;mode=record;server_port=7100;")) << out;
  EXPECT_TRUE(has_line(out, "header record audio-latency: 12")) << out;
  EXPECT_TRUE(has_line(out, "header get-param content-type: text/parameters")) << out;
  EXPECT_TRUE(has_line(out, "header get-param content-length: 19")) << out;
  EXPECT_TRUE(has_line(out, "body get-param " + tqn::test::to_hex("volume: -9.375000\r\n"))) << out;
  // GET_PARAMETER carries no jack status line; the others do.
  EXPECT_TRUE(lines_of(out, "header get-param audio-jack-status").empty()) << out;
  EXPECT_TRUE(has_line(out, "header record audio-jack-status: connected; type=analog")) << out;
  EXPECT_TRUE(has_line(out, "reply options RTSP/1.0 200 OK")) << out;

  // The property-list form: Apple Lossless by its "ct", the init record of fixed values.
  const size_t before = inits().size();
  out = raop({"pair", "fp", "setup-keys=iPhone10,4/13A452", "setup-audio=2", "record"});
  const std::vector<std::string> reply = lines_of(out, "plist setup-audio=2 ");
  ASSERT_EQ(reply.size(), 1u) << out;
  EXPECT_NE(reply[0].find("\"type\": 96"), std::string::npos) << reply[0];
  EXPECT_EQ(reply[0].find("eventPort"), std::string::npos) << "only the first SETUP names it: " << reply[0];
  int control_port = 0, data_port = 0;
  ASSERT_EQ(std::sscanf(reply[0].c_str(), "{\"streams\": [{\"controlPort\": %d, \"dataPort\": %d", &control_port, &data_port), 2)
      << reply[0];
  EXPECT_EQ(control_port, data_port + 1);
  const std::vector<liveplay_init_t> now = inits();
  ASSERT_EQ(now.size(), before + 1);
  EXPECT_EQ(now.back().alac, 1);
  EXPECT_EQ(now.back().channels, 2);
  EXPECT_EQ(now.back().sample_rate, 44100);
  EXPECT_EQ(std::vector<int32_t>(now.back().audio_params, now.back().audio_params + 11),
            (std::vector<int32_t>{352, 0, 16, 40, 10, 14, 2, 255, 0, 0, 44100}));
}

// SET_PARAMETER: the volume table, a progress line, cover art as the picture "audiophoto", DMAP
// metadata as event 115; FLUSH with both fields reaches option 9, with one field it does not;
// TEARDOWN with a property list names the stream torn down.
TEST_F(RaopLab, ParametersFlushAndTeardown) {
  const std::string out = raop({"fp", "announce=l16", "volume=-144", "volume=0", "volume=-30", "progress", "jpeg",
                                "dmap=Blue Train,John Doe,Second Album", "flush=seq=4660;rtptime=305419896",
                                "flush=seq=77", "teardown=96"});
  for (const char* step : {"volume=-144", "volume=0", "volume=-30", "progress", "jpeg", "dmap=Blue Train,John Doe,Second Album",
                           "flush=seq=4660;rtptime=305419896", "flush=seq=77", "teardown=96"})
    EXPECT_TRUE(has_line(out, std::string("reply ") + step + " RTSP/1.0 200 OK")) << step << "\n" << out;
  g_player->locked([](recording_player& p) {
    EXPECT_EQ(p.volumes, (std::vector<int>{255, 8}));
    ASSERT_EQ(p.flushes.size(), 1u);
    EXPECT_EQ(p.flushes[0].sequence, 4660);
    EXPECT_EQ(p.flushes[0].timestamp, 305419896);
    ASSERT_EQ(p.played.size(), 1u);
    EXPECT_EQ(p.played[0].kind, liveplay_kind::picture);
    EXPECT_EQ(p.played[0].flags, 8);
    EXPECT_EQ(p.played[0].asset_key, "audiophoto");
    EXPECT_EQ(p.played[0].picture_flags, 2);
    EXPECT_EQ(p.played[0].data.substr(0, 3), "\xff\xd8\xff");
  });
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::metadata) == 1; }));
  for (const auto& e : sink_.events())
    if (e.id == sk_event::metadata) {
      EXPECT_EQ(e.data, "Blue Train|John Doe|Second Album");
    }
  EXPECT_EQ(sink_.count(sk_event::audio_torn_down), 1u);
  EXPECT_EQ(sink_.count(sk_event::video_torn_down), 0u);

  // Type 110 names the video stream; a TEARDOWN without a property list names none.
  raop({"fp", "announce=l16", "teardown=110", "teardown=none"});
  EXPECT_EQ(sink_.count(sk_event::video_torn_down), 1u);
  EXPECT_EQ(sink_.count(sk_event::audio_torn_down), 1u);
}

// The time the receiver's clock gives each audio packet of the sender's log, fed in the order
// sent (the sender's sync packets lie on one line of RTP time against wall-clock time, so the
// order in which the two ports' datagrams were taken does not change any packet's time).
struct sent_packet {
  uint16_t seq;
  uint32_t rtp;
  uint32_t time_ms;
  std::string payload_sha1;
};

std::vector<sent_packet> expected_packets(const std::string& out) {
  air_rtp_clock clock;
  clock.clock_rate = 44100;
  std::vector<sent_packet> sent;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("sync ", 0) == 0) {
      const std::vector<uint8_t> bytes = tqn::test::from_hex(line.substr(5));
      clock.take(bytes.data(), bytes.size());
    } else if (line.rfind("packet ", 0) == 0) {
      unsigned seq = 0, rtp = 0, length = 0;
      char sha[41] = {};
      if (std::sscanf(line.c_str(), "packet %u %u %u %40s", &seq, &rtp, &length, sha) != 4) continue;
      uint8_t header[12] = {0x80, 0x60, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                            static_cast<uint8_t>(rtp >> 24), static_cast<uint8_t>(rtp >> 16),
                            static_cast<uint8_t>(rtp >> 8), static_cast<uint8_t>(rtp)};
      clock.take(header, sizeof header);
      sent.push_back({static_cast<uint16_t>(seq), rtp, clock.time_ms, sha});
    }
  }
  return sent;
}

std::string sha1_hex(const std::string& data) {
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const uint8_t*>(data.data()), data.size(), digest);
  return tqn::test::to_hex(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

void expect_played_as_sent(const std::string& out, int32_t kind, int32_t flags) {
  const std::vector<sent_packet> sent = expected_packets(out);
  ASSERT_GE(sent.size(), 200u) << out;
  ASSERT_TRUE(tqn::test::wait_until([&] { return g_player->played_copy().size() >= sent.size(); }, 60))
      << g_player->played_copy().size();
  const std::vector<recording_player::played_t> played = g_player->played_copy();
  ASSERT_EQ(played.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(played[i].kind, kind);
    EXPECT_EQ(played[i].flags, flags);
    EXPECT_EQ(played[i].sequence, sent[i].seq);
    EXPECT_EQ(played[i].timestamp, static_cast<int64_t>(sent[i].time_ms));
    // Decrypted exactly: the payload the sender encoded.
    EXPECT_EQ(sha1_hex(played[i].data), sent[i].payload_sha1);
    if (::testing::Test::HasFailure()) break;
  }
  // Every packet's time comes from the sender's sync packets (none is left at 0).
  EXPECT_NE(sent.front().time_ms, 0u);
}

// The sender's sine: sample i of both channels.
int16_t sine_sample(size_t i) {
  return static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 1000 * static_cast<double>(i) / 44100)));
}

// FFmpeg's Apple Lossless decoder, set up with the stream's eleven parameters, reads a played
// frame back to the sender's 352 samples (frame number n of the sine).
void expect_alac_decodes_to_the_sine(const std::string& frame, size_t n) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ALAC);
  ASSERT_NE(codec, nullptr);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  // The decoder's configuration atom: size, "alac", version, then the parameters big-endian.
  static const uint8_t cookie[36] = {0, 0, 0, 36, 'a', 'l', 'a', 'c', 0, 0, 0, 0, 0, 0, 0x01, 0x60, 0, 16, 40, 10,
                                     14, 2, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAC, 0x44};
  ctx->extradata = static_cast<uint8_t*>(av_mallocz(sizeof cookie + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(ctx->extradata, cookie, sizeof cookie);
  ctx->extradata_size = sizeof cookie;
  AVPacket* packet = av_packet_alloc();
  AVFrame* out = av_frame_alloc();
  const bool opened = avcodec_open2(ctx, codec, nullptr) == 0;
  EXPECT_TRUE(opened);
  if (opened && av_new_packet(packet, static_cast<int>(frame.size())) == 0) {
    std::memcpy(packet->data, frame.data(), frame.size());
    EXPECT_EQ(avcodec_send_packet(ctx, packet), 0);
    EXPECT_EQ(avcodec_receive_frame(ctx, out), 0);
    EXPECT_EQ(out->nb_samples, 352);
    EXPECT_EQ(out->format, AV_SAMPLE_FMT_S16P);
    if (out->nb_samples == 352 && out->format == AV_SAMPLE_FMT_S16P) {
      for (size_t i = 0; i < 352; ++i) {
        const int16_t want = sine_sample(n * 352 + i);
        ASSERT_EQ(reinterpret_cast<const int16_t*>(out->data[0])[i], want) << i;
        ASSERT_EQ(reinterpret_cast<const int16_t*>(out->data[1])[i], want) << i;
      }
    }
  }
  av_frame_free(&out);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
}

// A whole RAOP session of Apple Lossless frames: every datagram reaches the player decrypted, in
// order, with its sequence number and the clock's time; the first datagram raises 101 once.
TEST_F(RaopLab, AppleLosslessSessionReachesThePlayer) {
  const std::string out = raop({"pair", "fp", "announce=alac", "setup-udp", "record", "volume=-30", "stream=250,alac",
                                "flush=seq=1;rtptime=2", "teardown=96"});
  expect_played_as_sent(out, liveplay_kind::alac, 8);
  EXPECT_EQ(sink_.count(sk_event::audio_data), 1u);
  EXPECT_EQ(sink_.count(sk_event::audio_torn_down), 1u);
  const std::vector<recording_player::played_t> played = g_player->played_copy();
  for (size_t n : {size_t{0}, size_t{1}, size_t{125}})
    if (n < played.size()) expect_alac_decodes_to_the_sine(played[n].data, n);
}

// The property-list form with a sender profile that hashes the key with the pair-verify secret,
// carrying L16 PCM.
TEST_F(RaopLab, PcmSessionOfThePropertyListForm) {
  const std::string out =
      raop({"pair", "fp", "setup-keys=iPhone10,4/13A452", "setup-audio=1", "record", "stream=250,pcm", "teardown=96"});
  expect_played_as_sent(out, liveplay_kind::pcm, 16);
  EXPECT_EQ(sink_.count(sk_event::audio_data), 1u);
  // L16: big-endian samples of the sine, both channels alike.
  const std::vector<recording_player::played_t> played = g_player->played_copy();
  ASSERT_FALSE(played.empty());
  const std::string& pcm = played[1].data;
  ASSERT_EQ(pcm.size(), 352u * 4);
  for (size_t i = 0; i < 352; ++i) {
    const auto at = [&](size_t k) {
      return static_cast<int16_t>((static_cast<uint8_t>(pcm[k]) << 8) | static_cast<uint8_t>(pcm[k + 1]));
    };
    ASSERT_EQ(at(4 * i), sine_sample(352 + i)) << i;
    ASSERT_EQ(at(4 * i + 2), sine_sample(352 + i)) << i;
  }
}

}  // namespace

namespace {

// An RAOP sender no one here wrote: the sound server's RAOP sink in the sender namespace (its own
// runtime folder, its server= the receiver), a sine playing into it. It has no fp-setup key
// exchange, so its ANNOUNCE is refused: the connection closes at once, the log says so, and the
// session's end is reported, which leaves no sound open. The project's own sender then plays
// normally. Both of the sink's encryptions.
TEST_F(RaopLab, IndependentSenderIsRefusedAtOnce) {
  for (const char* encryption : {"RSA", "none"}) {
    SCOPED_TRACE(encryption);
    const size_t refused_before = refusal_lines().size();
    const std::string dir = tqn::test::peer_dir(std::string("pulse-") + encryption);
    tqn::test::write_file(dir + "/default.pa",
                          "load-module module-native-protocol-unix auth-anonymous=1 socket=" + dir + "/native\n"
                          "load-module module-null-sink sink_name=idle\n"
                          "load-module module-raop-sink server=10.77.0.1:50000 sink_name=room protocol=TCP encryption=" +
                              std::string(encryption) + " codec=PCM\n");
    const size_t closed_before = sink_.count(sk_event::airtune_closed);
    auto* pulse = lab_.program_peer(
        {"/usr/bin/env", "HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "PULSE_RUNTIME_PATH=" + dir + "/run",
         "PULSE_STATE_PATH=" + dir + "/state", PULSEAUDIO_PROGRAM, "-n", "-F", dir + "/default.pa", "--daemonize=no",
         "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes", "--system=false",
         "--log-level=4", "--log-target=file:" + dir + "/pulse.log"},
        dir + "/pulse.out");
    // The sink authenticates with OPTIONS first; sound played into it after that opens the stream.
    ASSERT_TRUE(tqn::test::wait_until([&] {
      return tqn::test::read_file(dir + "/pulse.log").find("State change received") != std::string::npos;
    })) << tqn::test::read_file(dir + "/pulse.log");
    ASSERT_EQ(tqn::test::run_program({"/usr/bin/env", "PULSE_SERVER=unix:" + dir + "/native", PACTL_PROGRAM,
                                      "load-module", "module-sine", "sink=room", "frequency=440"}),
              0);
    ASSERT_TRUE(tqn::test::wait_until([&] { return refusal_lines().size() > refused_before; }))
        << tqn::test::read_file(dir + "/pulse.log") << common_test::problem_log();
    const std::string line = refusal_lines()[refused_before];
    EXPECT_NE(line.find("RTSP server refused ANNOUNCE "), std::string::npos) << line;
    EXPECT_NE(line.find("from 10.77.0.2: no fp-setup key exchange preceded it; connection closed"), std::string::npos)
        << line;
    // The sender saw its connection end at once.
    EXPECT_TRUE(tqn::test::wait_until([&] {
      return tqn::test::read_file(dir + "/pulse.log").find("RTSP control channel closed") != std::string::npos;
    }));
    ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::airtune_closed) > closed_before; }));
    pulse->stop();
    ASSERT_TRUE(tqn::test::wait_until([&] { return !sk_server_state::instance().is_busy(); }));
  }
  // The project's sender after it: a whole Apple Lossless session reaches the player.
  runs_ = sink_.count(sk_event::airtune_closed);
  const size_t played_before = g_player->played_copy().size();
  const std::string out = raop({"pair", "fp", "announce=alac", "setup-udp", "record", "stream=50,alac", "teardown=96"});
  EXPECT_GT(g_player->played_copy().size(), played_before) << out;
  EXPECT_EQ(sink_.count(sk_event::audio_data), 1u);
}

}  // namespace
