// A shared screen reaches the room: the project's share sender (tools/share/asproxy_sender.py)
// shares an H.264 clip made here with ffmpeg, with a tone as Opus sound, from the lab's sender
// namespace to the share proxy of a real Skylent that the room started (`room --skylent`, both
// ports enciphered with the key the room set). Every picture the room reads from its picture
// section must be a frame of the clip's `ffmpeg -f framemd5` list, in the clip's order; the
// room hears 775 for the share proxy and 776 at the end, its sound section carries the tone,
// and a render window that the room handed over (operation 2) receives the pictures until it is
// taken back (operation 3), as Skylent's problem log counts them. A second run crosses a seeded
// relay in the sender's namespace that drops 5 % of the data port's datagrams, with FEC on.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/receive/packet_fec.h"
#include "outside/room/tests/room_lab_case.h"
#include "outside/room/tests/room_sound.h"
#include "skylent/server/tests/air_lab.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/relay.h"
#include "tools/testing/wait.h"

namespace {

using tqn::test::read_file;

constexpr char kReceiver[] = "10.77.0.1";
constexpr uint16_t kCmdPort = 8888, kDataPort = 8889, kRelayPort = 18889;
const char kKeyHex[] = "000102030405060708090a0b0c0d0e0f";  // 16 bytes: zero-filled to 32
const char kIvHex[] = "a0a1a2a3a4a5a6a7a8a9aaab";
constexpr int kToneHz = 660;
constexpr int kClipFrames = 90;
constexpr int kDetachAfter = 30;  // pictures in the room before the render window is taken back

// JSON string escaping for the sender's script.
std::string js(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Capability 62: key bytes (128), key length, IV bytes (128), IV length, as hex for --caps.
std::string crypto_caps() {
  const std::vector<uint8_t> key = tqn::test::from_hex(kKeyHex), iv = tqn::test::from_hex(kIvHex);
  std::vector<uint8_t> b(264, 0);
  std::memcpy(b.data(), key.data(), key.size());
  const uint32_t kl = static_cast<uint32_t>(key.size()), il = static_cast<uint32_t>(iv.size());
  for (int i = 0; i < 4; ++i) b[128 + i] = static_cast<uint8_t>(kl >> (8 * i));
  std::memcpy(b.data() + 132, iv.data(), iv.size());
  for (int i = 0; i < 4; ++i) b[260 + i] = static_cast<uint8_t>(il >> (8 * i));
  return "--caps=62:" + tqn::test::to_hex(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

std::string nego_doc() {
  return "<protocol name=\"asp\" ver=\"1\" cmd=\"negotiate\"><ele name=\"share audio\" value=\"1\" /><ele name=\"as "
         "profile\" value=\"0\" /><ele name=\"audio codec\" value=\"opus;\" /><ele name=\"ext ver\" value=\"0\" "
         "/></protocol>";
}

// The "video window render: <render>, <n> pictures received" counts of Skylent's problem log
// for the render the instance last handed to the share proxy, in order; *handed is that render.
// (The log is the test program's: an earlier case's lines come before.)
std::vector<unsigned long long> window_counts(const std::string& log, std::string* handed) {
  std::vector<unsigned long long> counts;
  const std::regex hand("hand render window to the share proxy: [0-9]+, (0x[0-9a-f]+)");
  size_t after = std::string::npos;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), hand); it != std::sregex_iterator(); ++it) {
    *handed = (*it)[1];
    after = static_cast<size_t>(it->position(0) + it->length(0));
  }
  if (after == std::string::npos) return counts;
  const std::string rest = log.substr(after);
  const std::regex count("video window render: " + *handed + ", ([0-9]+) pictures received");
  for (auto it = std::sregex_iterator(rest.begin(), rest.end(), count); it != std::sregex_iterator(); ++it)
    counts.push_back(std::stoull((*it)[1]));
  return counts;
}

class RoomShare : public room_test::lab_case {
 protected:
  RoomShare() : lab_case("share") {}
  // The clip (one slice a picture, no B-frames, a key frame every 30) and its frames as ffmpeg
  // decodes them.
  void make_clip() {
    clip = dir + "/clip.h264";
    frames = dir + "/clip.framemd5";
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=640x360:rate=30 -frames:v " + std::to_string(kClipFrames) +
                       " -c:v libx264 -threads 1 -bf 0 -g 30 -f h264 " + clip));
    ASSERT_TRUE(ffmpeg("-i " + clip + " -f framemd5 -pix_fmt yuv420p " + frames));
  }
  // The room with pictures and sound pushed, the share key set, and (lossless run) a render
  // window handed over once the sender shows pictures and taken back after kDetachAfter.
  void start_room(bool render_window) {
    out = dir + "/room.out";
    std::vector<std::string> args{"--skylent=" SKYLENT_PROGRAM, "--push-pictures", "--push-sound", "--frames=" + frames,
                                  "--out=" + dir + "/run", crypto_caps()};
    if (render_window) {
      args.push_back("--render-window=0,0,320,180");
      args.push_back("--render-window-detach=" + std::to_string(kDetachAfter));
    }
    room = std::make_unique<tqn::test::peer_t>(ROOM_PROGRAM, args, out, out + ".err");
    ASSERT_TRUE(saw(out, "room: 773 ")) << read_file(out) << read_file(out + ".err");
    ASSERT_TRUE(tqn::test::wait_listening(kCmdPort, 120));
  }
  // The sender in the lab's peer namespace with its script; its encoder (ffmpeg's tone as Opus
  // RTP to the sender's audio port) starts once the sender listens for it.
  void start_sender(const std::vector<std::string>& steps, bool through_relay) {
    std::string text = "[";
    for (size_t i = 0; i < steps.size(); ++i) text += (i ? ",\n" : "") + steps[i];
    const std::string script = dir + "/sender.json";
    ASSERT_TRUE(tqn::test::write_file(script, text + "]"));
    sender_out = dir + "/sender.out";
    std::vector<std::string> args{"--script", script, "--out", sender_out, "--key", kKeyHex, "--iv", kIvHex,
                                  "--host", kReceiver};
    if (through_relay) args.insert(args.end(), {"--data-host", "127.0.0.1", "--data-port", std::to_string(kRelayPort)});
    sender = lab.python_peer(ASPROXY_SENDER, args, dir + "/sender.stdout");
    ASSERT_TRUE(sender->started());
    ASSERT_TRUE(sender->wait_output("audio ready", 60)) << read_file(dir + "/sender.stdout") << read_file(sender_out);
    encoder = lab.program_peer({FFMPEG_PATH, "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                "sine=frequency=" + std::to_string(kToneHz) + ":duration=5:sample_rate=48000", "-c:a",
                                "libopus", "-b:a", "64k", "-f", "rtp", "rtp://127.0.0.1:5004"},
                               dir + "/encoder.out");
    ASSERT_TRUE(encoder->started());
  }
  std::vector<std::string> sender_steps(bool lossy, const std::string& go) {
    std::vector<std::string> s{"{\"op\": \"cmd\"}", "{\"op\": \"recv_doc\"}",
                               "{\"op\": \"send_doc\", \"doc\": " + js(nego_doc()) + "}",
                               "{\"op\": \"recv_doc_until\", \"cmd\": \"welcome\"}", "{\"op\": \"data\"}",
                               "{\"op\": \"bind_retry\", \"token\": \"token.0\"}",
                               "{\"op\": \"audio_rtp\", \"port\": 5004, \"count\": 150}"};
    std::string stream = "{\"op\": \"ds_stream\", \"file\": " + js(clip) + ", \"fps\": 30, \"sent\": " +
                         js(dir + "/sent.h264");
    if (lossy) {
      // The parity counts the send channel gives for 5 % loss, by group size.
      const uint32_t level = Pelam::FecBitrateLevel(50);
      stream += ", \"fec\": [";
      for (uint32_t k = 1; k <= 64; ++k)
        stream += (k > 1 ? ", " : "") +
                  std::to_string(Pelam::FecCountPackets(level, k, 1, Pelam::FecDefaultLevelTable()));
      stream += "]";
    }
    s.push_back(stream + "}");
    s.push_back("{\"op\": \"wait_file\", \"path\": " + js(go) + "}");
    s.push_back("{\"op\": \"send_doc\", \"doc\": \"<protocol name=\\\"asp\\\" ver=\\\"1\\\" cmd=\\\"bye\\\" />\"}");
    s.push_back("{\"op\": \"recv_doc_until\", \"cmd\": \"bye\"}");
    s.push_back("{\"op\": \"close_data\"}");
    s.push_back("{\"op\": \"close_cmd\"}");
    return s;
  }
  // Ctrl-C: the room stops and destroys the instance, prints its summary and ends with 0.
  std::string end_room() {
    EXPECT_TRUE(room->signal(SIGINT));
    EXPECT_TRUE(room->wait_exit(120));
    const int st = room->exit_status();
    EXPECT_TRUE(st >= 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0)
        << read_file(out) << tqn::test::file_tail(out + ".err", 30000);
    return read_file(out);
  }
  std::string logs() const {
    return read_file(out) + read_file(sender_out) + read_file(dir + "/sender.stdout") + read_file(dir + "/encoder.out");
  }
  // Skylent's problem log (every file of its log folder, in this test's private APPDATA).
  static std::string skylent_log() {
    const char* appdata = std::getenv("APPDATA");
    std::vector<std::pair<std::string, std::string>> files;
    tqn::test::read_tree(std::string(appdata ? appdata : "") + "/Larkel/logs", &files);
    std::string all;
    for (const auto& [path, text] : files)
      if (path.find("skylent-problem") != std::string::npos) all += text;
    return all;
  }
  // The sound the room wrote: its dominant frequency from the longest loud stretch.
  void expect_the_tone(const std::string& text) {
    EXPECT_EQ(text.find("sound ring refused"), std::string::npos) << text;
    const size_t at = text.find("room: sound: ");
    ASSERT_NE(at, std::string::npos) << text;
    unsigned long chunks = 0, bytes = 0, rate = 0, channels = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "room: sound: %lu chunks, %lu bytes at %lu Hz, %lu channels", &chunks,
                          &bytes, &rate, &channels),
              4)
        << text.substr(at);
    EXPECT_GT(chunks, 0u);
    room_test::wav_t w;
    ASSERT_TRUE(room_test::read_wav(dir + "/run/sound.wav", &w));
    const room_test::tone_t t = room_test::tone_of(w);
    ASSERT_GE(t.best_run, 50u) << "no half second of tone in one piece (" << t.loud << " of " << t.windows
                               << " 10-ms windows loud)";
    EXPECT_NEAR(t.hz, double(kToneHz), 5.0);
    std::printf("sound: %lu chunks at %lu Hz, %lu channels; tone in %zu of %zu 10-ms windows; %.1f Hz\n", chunks, rate,
                channels, t.loud, t.windows, t.hz);
  }
  // The room's summary: pictures arrived, matched, in order, the last one the clip's last.
  struct summary_t {
    unsigned long arrived = 0, matched = 0, clip = 0;
    bool in_order = false, last = false;
  };
  static summary_t summary(const std::string& text) {
    summary_t s;
    const size_t at = text.find("room: pictures: ");
    if (at == std::string::npos) return s;
    char order[8] = {}, last[8] = {};
    if (std::sscanf(text.c_str() + at,
                    "room: pictures: %lu arrived, %lu of them frames of the clip's %lu; every one a frame, in order: "
                    "%3[a-z]; the last is the clip's last: %3[a-z]",
                    &s.arrived, &s.matched, &s.clip, order, last) == 5) {
      s.in_order = std::string(order) == "yes";
      s.last = std::string(last) == "yes";
    }
    return s;
  }

  std::string clip, frames, out, sender_out;
  std::unique_ptr<tqn::test::peer_t> room;
  tqn::test::peer_process* sender = nullptr;
  tqn::test::peer_process* encoder = nullptr;
};

// The whole road without loss, with a render window handed over and taken back.
TEST_F(RoomShare, EveryPictureIsAFrameOfTheClipTheRenderWindowDrawsUntilTakenBackAndTheToneIsHeard) {
  make_clip();
  start_room(true);
  const std::string go = dir + "/last-seen";
  start_sender(sender_steps(false, go), false);
  ASSERT_TRUE(saw(out, "room: the clip's last frame arrived")) << logs();
  ASSERT_TRUE(saw(out, "room: render window detach: 1")) << logs();
  ASSERT_TRUE(tqn::test::write_file(go, ""));
  ASSERT_TRUE(sender->wait_exit(120)) << logs();
  EXPECT_EQ(sender->exit_status(), 0) << logs();
  EXPECT_TRUE(saw(out, "room: 776 sender ended")) << logs();

  const std::string text = end_room();
  EXPECT_NE(text.find("room: 775 sender shows pictures (share proxy)"), std::string::npos) << text;
  EXPECT_EQ(text.find("room: 775 sender shows pictures\n"), std::string::npos) << "a 775 for no share-proxy sender";
  EXPECT_NE(text.find("room: latest picture 640x360 written"), std::string::npos) << text;
  const summary_t s = summary(text);
  EXPECT_TRUE(s.in_order) << text;
  EXPECT_TRUE(s.last) << text;
  EXPECT_EQ(s.matched, s.arrived) << text;
  EXPECT_EQ(text.find("is no frame of the clip"), std::string::npos) << text;
  EXPECT_NE(text.find("room: render window attach: 1"), std::string::npos) << text;

  // Pictures kept coming to the room after the window was taken back; the window received some
  // while it was handed over, and none after (its count at the take-back is its count when it
  // was removed at the end).
  unsigned long long before = 0, after = 0;
  const size_t at = text.find("room: render window taken back after ");
  ASSERT_NE(at, std::string::npos) << text;
  ASSERT_EQ(std::sscanf(text.c_str() + at, "room: render window taken back after %llu pictures; %llu pictures came after",
                        &before, &after),
            2);
  EXPECT_GT(after, 0u) << text;
  std::string handed;
  const std::string log = skylent_log();
  const std::vector<unsigned long long> counts = window_counts(log, &handed);
  ASSERT_FALSE(handed.empty()) << "no render window was handed to the share proxy";
  ASSERT_GE(counts.size(), 2u) << "the window's take-back and removal: " << handed;
  EXPECT_GT(counts.front(), 0u);
  for (unsigned long long c : counts) EXPECT_EQ(c, counts.front()) << "the window received pictures after operation 3";
  expect_the_tone(text);
  std::printf("lossless: %lu pictures arrived of the clip's %lu; the render window received %llu before it was taken "
              "back, none of the %llu after\n",
              s.arrived, s.clip, counts.front(), after);
}

// 5 % of the data port's datagrams dropped (both ways) by a seeded relay, FEC on: the pictures
// that arrive are still exact frames of the clip, in order.
TEST_F(RoomShare, UnderFivePercentLossWithFecThePicturesThatArriveAreExactFramesInOrder) {
  make_clip();
  start_room(false);
  // The relay sits in the sender's namespace: the receiver takes a data connection only from
  // the address whose command connection logged in.
  std::unique_ptr<tqn::test::udp_relay_t> lossy;
  ASSERT_TRUE(tqn::test::run_in_netns(lab.peer_ns(), [&] {
    lossy = std::make_unique<tqn::test::udp_relay_t>(kReceiver, kRelayPort, kDataPort, 216,
                                                     tqn::test::relay_impairment{0.05, 0, 0});
  }));
  tqn::test::udp_relay_t& relay = *lossy;
  const std::string go = dir + "/go";
  start_sender(sender_steps(true, go), true);
  ASSERT_TRUE(tqn::test::wait_until([&] { return read_file(sender_out).find("ds_sent") != std::string::npos; }, 300))
      << logs();
  // The receiver takes what it can of the last frames (the hang guard is no check).
  tqn::test::wait_until([&] { return read_file(out).find("the clip's last frame arrived") != std::string::npos; }, 10);
  ASSERT_TRUE(tqn::test::write_file(go, ""));
  ASSERT_TRUE(sender->wait_exit(120)) << logs();
  EXPECT_EQ(sender->exit_status(), 0) << logs();
  EXPECT_TRUE(saw(out, "room: 776 sender ended")) << logs();

  const std::string text = end_room();
  EXPECT_NE(text.find("room: 775 sender shows pictures (share proxy)"), std::string::npos) << text;
  const summary_t s = summary(text);
  EXPECT_GT(s.arrived, 0u) << text;
  EXPECT_TRUE(s.in_order) << text;
  EXPECT_EQ(s.matched, s.arrived) << text;
  EXPECT_EQ(text.find("is no frame of the clip"), std::string::npos) << text;
  EXPECT_GT(relay.dropped(), 0);
  std::printf("lossy relay: %d datagrams dropped; %lu pictures arrived in the room, every one a frame of the clip's "
              "%lu, in order; the last is the clip's last: %s\n",
              relay.dropped(), s.arrived, s.clip, s.last ? "yes" : "no");
}

}  // namespace
