// A mirrored clip and a pushed photo reach the room: the project's test sender mirrors a clip
// made here with ffmpeg to a real Skylent started by the room, in the receiver's lab (private
// bus, avahi-daemon, the sender in the peer namespace), and every picture the room receives,
// cropped to its shared rectangle, must be a frame of the clip's `ffmpeg -f framemd5` list, in
// the clip's order, up to its last frame. A photo PUT with curl is shown as ffmpeg decodes it.
#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "outside/room/tests/room_lab_case.h"
#include "outside/room/tests/room_sound.h"
#include "skylent/server/tests/air_lab.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/wait.h"

namespace {

using tqn::test::peer_t;
using tqn::test::read_file;
using room_test::read_wav;
using room_test::wav_t;

class RoomMirror : public room_test::lab_case {
 protected:
  RoomMirror() : lab_case("mirror") {}
  // The room with pictures pushed, checking what it is shown against the framemd5 list.
  std::unique_ptr<peer_t> room(const std::string& frames, const std::string& out) {
    return std::make_unique<peer_t>(
        ROOM_PROGRAM,
        std::vector<std::string>{"--skylent=" SKYLENT_PROGRAM, "--push-pictures", "--frames=" + frames,
                                 "--out=" + dir + "/run"},
        out, out + ".err");
  }
  // Ctrl-C: the room stops and destroys the instance, prints its summary and ends with 0.
  static std::string end_room(peer_t& r, const std::string& out) {
    EXPECT_TRUE(r.signal(SIGINT));
    EXPECT_TRUE(r.wait_exit(120));
    const int s = r.exit_status();
    EXPECT_TRUE(s >= 0 && WIFEXITED(s) && WEXITSTATUS(s) == 0) << read_file(out);
    return read_file(out);
  }
};

class RoomMirrorSizes : public RoomMirror, public ::testing::WithParamInterface<const char*> {};

TEST_P(RoomMirrorSizes, EveryPictureIsAFrameOfTheClipInOrderUpToItsLast) {
  const std::string size = GetParam();
  const std::string clip = dir + "/clip.h264", frames = dir + "/clip.framemd5";
  // Mirroring senders send no B-frames; the sender cuts the stream at access-unit delimiters.
  ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=" + size + ":rate=60 -frames:v 90 -c:v libx264 -tune zerolatency "
                     "-bf 0 -bsf:v h264_metadata=aud=insert -f h264 " + clip));
  ASSERT_TRUE(ffmpeg("-i " + clip + " -f framemd5 -pix_fmt yuv420p " + frames));
  const std::string out = dir + "/room.out";
  auto r = room(frames, out);
  ASSERT_TRUE(saw(out, "room: 773 ")) << read_file(out) << read_file(out + ".err");

  // The sender finds the receiver, mirrors, and keeps its stream until the room saw the last
  // frame (the hold file); then its session stays until its input ends.
  const std::string hold = dir + "/last-seen";
  tqn::test::env_pin hold_pin("AIR_HOLD_UNTIL", hold.c_str());
  const std::string sender_out = dir + "/sender.out";
  tqn::test::peer_t* sender =
      lab.python_peer(AIR_SENDER, {"discover", "mirror", clip, "iPhone10,4", "13A452", "4711"}, sender_out);
  ASSERT_TRUE(sender->started());
  ASSERT_TRUE(saw(out, "room: the clip's last frame arrived"))
      << read_file(out) << read_file(sender_out) << read_file(out + ".err");
  ASSERT_TRUE(tqn::test::write_file(hold, ""));
  ASSERT_TRUE(saw(sender_out, "streamed")) << read_file(sender_out);
  sender->close_stdin();
  EXPECT_TRUE(sender->wait_exit(120));
  EXPECT_TRUE(saw(out, "room: 776 sender ended")) << read_file(out);

  const std::string text = end_room(*r, out);
  const int w = std::stoi(size), h = std::stoi(size.substr(size.find('x') + 1));
  // The picture's rows are as wide as the stride (1376 for 1366); the shared rectangle is the
  // sender's whole screen, and the room crops to it.
  const std::string frame = w == 1366 ? "1376x768" : size;
  EXPECT_NE(text.find("room: device info: frame 0,0 " + frame + " shared 0,0 " + size), std::string::npos) << text;
  EXPECT_NE(text.find("room: latest picture " + std::to_string(w) + "x" + std::to_string(h) + " written"),
            std::string::npos) << text;
  EXPECT_NE(text.find("every one a frame, in order: yes; the last is the clip's last: yes"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("is no frame of the clip"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoomMirrorSizes, ::testing::Values("1280x720", "1366x768"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           std::string n = i.param;
                           n[n.find('x')] = '_';
                           return "s" + n;
                         });

// PUT /photo with an asset key and a 4:2:0 JPEG made by ffmpeg: the room's picture is ffmpeg's
// own decode of that JPEG.
TEST_F(RoomMirror, APhotoPutWithCurlIsTheRoomsPicture) {
  const std::string photo = dir + "/photo.jpg", frames = dir + "/photo.framemd5";
  ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=640x360 -frames:v 1 -pix_fmt yuvj420p " + photo));
  ASSERT_TRUE(ffmpeg("-i " + photo + " -f framemd5 " + frames));
  const std::string out = dir + "/room.out";
  auto r = room(frames, out);
  ASSERT_TRUE(saw(out, "room: 773 ")) << read_file(out) << read_file(out + ".err");

  // The service may be announced before the AirPlay server listens.
  ASSERT_TRUE(tqn::test::wait_listening(7000, 120));
  const std::string curl_out = dir + "/curl.out";
  ASSERT_EQ(tqn::test::run_program({"/bin/sh", "-c",
                                    std::string(CURL_PATH) + " -sS -o /dev/null -w '%{http_code}\\n' -X PUT "
                                    "-H 'X-Apple-AssetKey: room-photo_1.jpg' -H 'Content-Type: image/jpeg' "
                                    "--data-binary @" + photo + " http://10.77.0.1:7000/photo > " + curl_out + " 2>&1"}),
            0) << read_file(curl_out);
  EXPECT_EQ(read_file(curl_out), "200\n");
  ASSERT_TRUE(saw(out, "room: the clip's last frame arrived")) << read_file(out) << read_file(out + ".err");
  EXPECT_TRUE(saw(out, "room: 775 sender shows pictures")) << read_file(out);

  const std::string text = end_room(*r, out);
  EXPECT_NE(text.find("room: latest picture 640x360 written"), std::string::npos) << text;
  EXPECT_NE(text.find("every one a frame, in order: yes; the last is the clip's last: yes"), std::string::npos)
      << text;
}

// The sender streams a 1 kHz sine as RAOP Apple Lossless to the Skylent the room started with
// sound pushed; every chunk the room takes out of the sound ring carries the ring's header (the
// room refuses the ring otherwise), and after the start-up buffering its WAV is that tone.
TEST_F(RoomMirror, RaopSoundReachesTheRoomsWavAsTheTone) {
  const std::string out = dir + "/room.out";
  peer_t r(ROOM_PROGRAM, {"--skylent=" SKYLENT_PROGRAM, "--push-sound", "--out=" + dir + "/run"}, out, out + ".err");
  ASSERT_TRUE(saw(out, "room: 773 ")) << read_file(out) << read_file(out + ".err");
  ASSERT_TRUE(tqn::test::wait_listening(50000, 120));

  tqn::test::env_pin host("AIR_RECEIVER_HOST", "10.77.0.1");
  const std::string sender_out = dir + "/sender.out";
  const int packets = 1000;  // about 8 s of sound, paced in real time by the sender
  tqn::test::peer_t* sender =
      lab.python_peer(AIR_SENDER, {"raop", "50000", "pair", "fp", "announce=alac", "setup-udp", "record",
                                   "stream=" + std::to_string(packets) + ",alac", "teardown=96"},
                      sender_out);
  ASSERT_TRUE(sender->started());
  sender->close_stdin();
  ASSERT_TRUE(sender->wait_exit(240)) << read_file(sender_out);
  ASSERT_NE(read_file(sender_out).find("ok raop"), std::string::npos) << read_file(sender_out);
  EXPECT_TRUE(saw(out, "room: sound ready")) << read_file(out);

  const std::string text = end_room(r, out);
  EXPECT_EQ(text.find("sound ring refused"), std::string::npos) << text;
  const size_t at = text.find("room: sound: ");
  ASSERT_NE(at, std::string::npos) << text;
  unsigned long chunks = 0, bytes = 0, rate = 0, channels = 0;
  ASSERT_EQ(std::sscanf(text.c_str() + at, "room: sound: %lu chunks, %lu bytes at %lu Hz, %lu channels", &chunks,
                        &bytes, &rate, &channels),
            4)
      << text.substr(at);
  EXPECT_GT(chunks, 0u);
  EXPECT_EQ(rate, 48000u);
  EXPECT_EQ(channels, 2u);

  wav_t w;
  ASSERT_TRUE(read_wav(dir + "/run/sound.wav", &w));
  ASSERT_EQ(w.rate, 48000u);
  ASSERT_EQ(w.first.size() * 4, bytes);
  const room_test::tone_t t = room_test::tone_of(w);
  ASSERT_GT(t.windows, 100u) << "at least a second of sound";
  const size_t tone = t.loud, windows = t.windows;
  EXPECT_GE(2 * tone, windows) << tone << " of " << windows << " windows carry the tone";
  ASSERT_GE(t.best_run, 50u) << "no half second of tone in one piece";
  const double hz = t.hz;
  EXPECT_NEAR(hz, 1000.0, 5.0);
  std::printf("sound: %lu chunks; tone in %zu of %zu 10-ms windows; %.1f Hz\n", chunks, tone, windows, hz);
}

}  // namespace
