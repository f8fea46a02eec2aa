// The player and its direct player: options, target merges, kinds, the notice picture and the
// photo cache, with the media engine's video source behind the video sink.
#include "liveplay/liveplay_player.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "liveplay/tests/av_test_support.h"
#include "media/engine/content.h"
#include "platform/audio/audio.h"
#include "tools/testing/hex.h"
#include "tools/testing/wait.h"

namespace {

using namespace ns_liveplay;
using namespace liveplay_test;
namespace fs = std::filesystem;

// Gives each test a running engine, a counting render target and one player held twice: player is
// the interface the tests drive, p the same object as its concrete type, for looking at state
// behind that interface.
class Player : public ::testing::Test {
 protected:
  // The device factory is in place before a player exists that could open an audio output, and the
  // engine is up before create_liveplay. The consumer reference taken here belongs to the fixture.
  void SetUp() override {
    // The audio output is the test device: no sound card is needed.
    plat::audio::set_test_device_factory([](plat::audio::device_kind) {
      return std::make_unique<plat::audio::test_device_t>(plat::audio::test_device_t::script_t{});
    });
    engine = Pelam::GetContent(0);
    ASSERT_EQ(engine->Init(), 0);
    consumer = new counting_consumer;
    consumer->AddRef();
    ASSERT_EQ(create_liveplay(&player), 0);
    p = static_cast<liveplay_t*>(player);
    folder = tqn::test::peer_dir("cache") + "/photos";
  }
  // The player goes first, while the engine and the consumer it may still be attached to exist;
  // then the fixture's consumer reference, then the engine.
  void TearDown() override {
    destroy_liveplay(player);
    consumer->Release();
    engine->Uninit();
    plat::audio::set_test_device_factory(nullptr);
  }
  liveplay_init_t init_record(int mode) {
    liveplay_init_t r{};
    r.mode = mode;
    r.channels = 2;
    r.sample_rate = 44100;
    r.targets.count = 1;
    r.targets.target[0] = consumer->GetUnknown();
    const int32_t alac[11] = {352, 0, 16, 40, 10, 14, 2, 255, 0, 0, 44100};
    std::copy(alac, alac + 11, r.audio_params);
    return r;
  }
  int play_audio(int kind, int32_t sequence) {
    std::vector<uint8_t> bytes(64, 0);
    liveplay_packet_info_t info;
    info.sequence = sequence;
    data_t d;
    d.kind = kind;
    d.info = &info;
    d.info_size = 24;
    d.data = bytes.data();
    d.size = 64;
    return player->play(&d);
  }
  // Flags as the tests use them: 1 stores the picture under its key, 2 shows it, 3 does both. With
  // bytes null the record has no data and size 0, which makes flag 2 read the stored file.
  int play_picture(const char* key, int flags, const std::vector<uint8_t>* bytes) {
    liveplay_picture_info_t info;
    info.asset_key = key;
    info.flags = flags;
    data_t d;
    d.kind = liveplay_kind::picture;
    d.info = &info;
    d.info_size = 24;
    d.data = bytes ? bytes->data() : nullptr;
    d.size = bytes ? static_cast<int32_t>(bytes->size()) : 0;
    return player->play(&d);
  }
  // Counts direct entries only. A folder that does not exist counts as 0, so a removed folder and
  // an empty one look alike.
  size_t files_in(const std::string& d) {
    size_t n = 0;
    if (fs::exists(d)) for ([[maybe_unused]] const auto& e : fs::directory_iterator(d)) ++n;
    return n;
  }
  Pelam::GContent* engine = nullptr;
  counting_consumer* consumer = nullptr;
  liveplay_it* player = nullptr;
  liveplay_t* p = nullptr;
  std::string folder;
};

TEST_F(Player, OptionsSurviveAndReachTheDirectPlayer) {
  player->set(8, const_cast<char*>(folder.c_str()));
  liveplay_init_t r = init_record(0);
  ASSERT_EQ(player->init(&r), 0);
  EXPECT_EQ(p->direct()->cache_folder(), folder) << "option 8 before init reaches the direct player";
  // Volumes are clamped to 0..255: 300 becomes 255, -5 becomes 0, and 128 passes unchanged.
  struct {
    int in, applied;
  } volumes[] = {{300, 255}, {-5, 0}, {128, 128}};
  for (const auto& v : volumes) {
    int value = v.in;
    player->set(5, &value);
    EXPECT_EQ(p->direct()->audio_sink()->volume(), v.applied) << v.in;
  }
  int device = 3;
  player->set(11, &device);
  EXPECT_EQ(p->direct()->audio_sink()->device(), 3);
  EXPECT_EQ(player->stop(), 0);
  EXPECT_EQ(p->direct(), nullptr);
  // stop has dropped the direct player, so what is read after this init comes from a new one.
  // Device and folder can be there only because the player kept the options and applied them
  // again.
  liveplay_init_t audio = init_record(1);
  ASSERT_EQ(player->init(&audio), 0);
  EXPECT_EQ(p->direct()->audio_sink()->device(), 3) << "the device is applied again after stop";
  EXPECT_EQ(p->direct()->cache_folder(), folder);
  EXPECT_EQ(player->set(77, &device), 0);
  EXPECT_EQ(player->set(5, nullptr), 0);
}

// Drives backup_window without init, so only the remembered list is involved. The targets are
// made-up addresses: the merge may compare and store them but must not dereference them.
TEST_F(Player, TargetMerges) {
  liveplay_render_list_t list;
  void* a = reinterpret_cast<void*>(0x1000);
  void* b = reinterpret_cast<void*>(0x2000);
  list.count = 2;
  list.action = 1;
  list.target[0] = a;
  list.target[1] = a;
  EXPECT_EQ(p->backup_window(&list), 0);
  EXPECT_EQ(p->remembered().count, 1) << "the same target twice is kept once";
  for (int bad : {0, 17}) {
    list.count = bad;
    EXPECT_EQ(p->backup_window(&list), liveplay_rc::invalid_count);
    EXPECT_EQ(p->remembered().count, 1);
  }
  list.count = 1;
  list.target[0] = b;
  EXPECT_EQ(p->backup_window(&list), 0);
  // Action 0 removes: a leaves slot 0 and b moves from slot 1 into it, so the used slots stay
  // together at the front.
  list.action = 0;
  list.target[0] = a;
  EXPECT_EQ(p->backup_window(&list), 0);
  ASSERT_EQ(p->remembered().count, 1);
  EXPECT_EQ(p->remembered().target[0], b) << "packed to the front";
  // Sixteen kept, a seventeenth dropped.
  list.action = 1;
  // b is still remembered, so sixteen new addresses, 0x3000 to 0x30f0, make 17 candidates for 16
  // slots. The overflow is not reported: the call still returns 0.
  list.count = 16;
  for (int i = 0; i < 16; ++i) list.target[i] = reinterpret_cast<void*>(0x3000 + 16 * i);
  EXPECT_EQ(p->backup_window(&list), 0);
  EXPECT_EQ(p->remembered().count, 16);
}

// Takes one player through three states, before init, mode 2 and mode 1, since the same kind can
// fail differently in each: kind 5 gets missing_argument without an audio sink and no_memory with
// one.
TEST_F(Player, KindsGetTheirResults) {
  data_t d;
  d.kind = liveplay_kind::h264;
  EXPECT_EQ(player->play(&d), liveplay_rc::not_supported) << "play before init";
  double value = 0.25;
  EXPECT_EQ(player->get(3, &value), 0);
  EXPECT_EQ(value, 0.25) << "get leaves the value";
  EXPECT_EQ(player->get(3, nullptr), liveplay_rc::missing_argument);
  EXPECT_EQ(player->control(2, &value), liveplay_rc::not_supported);

  liveplay_init_t video = init_record(2);
  ASSERT_EQ(player->init(&video), 0);
  d.kind = 0;
  EXPECT_EQ(player->play(&d), liveplay_rc::not_supported);
  EXPECT_EQ(play_audio(5, 1), liveplay_rc::missing_argument) << "mode 2 has no audio sink";
  d.kind = liveplay_kind::url;
  EXPECT_EQ(player->play(&d), liveplay_rc::not_supported);
  EXPECT_EQ(player->play(&d), liveplay_rc::not_supported);
  EXPECT_EQ(p->notice_loads(), 1) << "loaded once per start";
  // The notice reached the render target as a picture.
  EXPECT_TRUE(tqn::test::wait_until([&] { return consumer->frames.load() >= 1; }, 60));
  player->stop();
  liveplay_init_t audio = init_record(1);
  ASSERT_EQ(player->init(&audio), 0);
  EXPECT_EQ(play_audio(5, 1), liveplay_rc::no_memory) << "no decoder for kind 5";
  EXPECT_EQ(player->play(&d), liveplay_rc::not_supported);
  EXPECT_EQ(p->notice_loads(), 2);
}

TEST_F(Player, AudioKindSwitchesMakeNewDecodersAndKeyTheirFirstPacket) {
  liveplay_init_t audio = init_record(1);
  ASSERT_EQ(player->init(&audio), 0);
  directplay_t* dp = p->direct();
  // Each kind differs from the one before it, so every round forces a switch; 1 comes back after 2
  // to show that returning to an earlier kind also starts with a key packet.
  for (int kind : {1, 2, 1, 4}) {
    EXPECT_EQ(play_audio(kind, 10), 0) << kind;
    ASSERT_NE(dp->audio_decoder(), nullptr);
    EXPECT_EQ(dp->audio_decoder()->kind(), kind);
    EXPECT_EQ(dp->audio_sink()->decoder(), dp->audio_decoder());
    EXPECT_TRUE(dp->last_audio_flags() & AV_PKT_FLAG_KEY) << "first packet after the switch to " << kind;
    EXPECT_EQ(play_audio(kind, 11), 0);
    EXPECT_FALSE(dp->last_audio_flags() & AV_PKT_FLAG_KEY);
  }
  liveplay_packet_info_t flush;
  flush.sequence = 77;
  player->set(9, &flush);
  EXPECT_EQ(dp->audio_sink()->start_sequence(), 77);
}

// A mirroring stream whose parameter set asks for 8192 x 8192 is refused before a decoder is
// made, and so are its later packets; a stream within the limits then plays.
TEST_F(Player, MirroringStreamBeyondTheLimitsMakesNoDecoder) {
  liveplay_init_t video = init_record(2);
  ASSERT_EQ(player->init(&video), 0);
  directplay_t* dp = p->direct();
  auto play_au = [&](const std::string& hex) {
    const std::vector<uint8_t> bytes = tqn::test::from_hex(hex);
    liveplay_packet_info_t info;
    data_t d;
    d.kind = liveplay_kind::mirror_h264;
    d.flags = 8;
    d.info = &info;
    d.info_size = 24;
    d.data = bytes.data();
    d.size = static_cast<int32_t>(bytes.size());
    return player->play(&d);
  };
  const std::string pps_slice = "0000000168ce38800000000165888400";
  EXPECT_EQ(play_au("0000000167420033e5400400008032" + pps_slice), liveplay_rc::unsupported_format);
  EXPECT_EQ(dp->video_decoder(), nullptr);
  EXPECT_EQ(play_au("0000000165888400"), liveplay_rc::unsupported_format) << "a slice of the refused stream";
  EXPECT_EQ(dp->video_decoder(), nullptr);
  // The refusal must not stick: a new parameter set within the limits ends it. The result is left
  // unchecked, as the test asks only whether a decoder of the right kind appears.
  play_au("000000016742001fe5402802dc80" + pps_slice);
  ASSERT_NE(dp->video_decoder(), nullptr);
  EXPECT_EQ(dp->video_decoder()->kind(), liveplay_kind::mirror_h264);
}

TEST_F(Player, PhotoCache) {
  player->set(8, const_cast<char*>(folder.c_str()));
  liveplay_init_t video = init_record(2);
  ASSERT_EQ(player->init(&video), 0);
  const std::string jpg = dir() + "/photo.jpg";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", "-pix_fmt", "yuvj420p", jpg}));
  const std::vector<uint8_t> bytes = tqn::test::read_bytes(jpg);
  directplay_t* dp = p->direct();

  EXPECT_EQ(play_picture("first", 3, &bytes), 0);
  EXPECT_TRUE(fs::exists(folder + "/first.tmp"));
  EXPECT_TRUE(tqn::test::wait_until([&] { return consumer->frames.load() >= 1; }, 60)) << "stored and shown";
  EXPECT_EQ(play_picture("first", 2, nullptr), 0) << "read back from its file";
  EXPECT_EQ(play_picture("nothing-here", 2, nullptr), liveplay_rc::not_cached);
  // A size without a buffer is refused.
  liveplay_picture_info_t info;
  info.asset_key = "first";
  info.flags = 2;
  data_t sized;
  sized.kind = liveplay_kind::picture;
  sized.info = &info;
  sized.size = 100;
  EXPECT_EQ(player->play(&sized), liveplay_rc::missing_argument);

  // Keys from the network never leave the folder.
  const std::string parent = fs::path(folder).parent_path().string();
  // The parent is counted because a key such as ../x would put its file there, next to the photo
  // folder.
  const size_t outside = files_in(parent);
  for (const std::string& key : std::vector<std::string>{"../x", "a/b", "a\\b", "", std::string(129, 'k'), ".", ".."}) {
    EXPECT_EQ(play_picture(key.c_str(), 3, &bytes), liveplay_rc::missing_argument) << key;
  }
  EXPECT_EQ(play_picture(nullptr, 3, &bytes), liveplay_rc::missing_argument);
  EXPECT_EQ(files_in(parent), outside);
  EXPECT_EQ(files_in(folder), 1u);
  EXPECT_EQ(play_picture(std::string(128, 'k').c_str(), 1, &bytes), 0) << "128 characters are fine";

  // Sixteen at most: the smallest sequence goes, a re-stored key counts as new.
  for (int i = 0; i < 14; ++i) ASSERT_EQ(play_picture(("p" + std::to_string(i)).c_str(), 1, &bytes), 0);
  // first, the 128-character key and p0 to p13 make 1 + 1 + 14 = 16: exactly full, with nothing
  // dropped yet.
  EXPECT_EQ(dp->photo_count(), 16u);
  // Storing first again gives it the newest sequence, which leaves the 128-character key as the
  // oldest. p14 then pushes out that key, file included, and not first, although first was stored
  // earliest.
  EXPECT_EQ(play_picture("first", 1, &bytes), 0) << "refreshed, not rewritten";
  EXPECT_EQ(play_picture("p14", 1, &bytes), 0);
  EXPECT_EQ(dp->photo_count(), 16u);
  EXPECT_FALSE(dp->has_photo(std::string(128, 'k'))) << "the oldest went";
  EXPECT_FALSE(fs::exists(folder + "/" + std::string(128, 'k') + ".tmp"));
  EXPECT_TRUE(dp->has_photo("first"));
  EXPECT_EQ(files_in(folder), 16u);

  player->stop();
  EXPECT_EQ(files_in(folder), 0u) << "stop empties the folder";
}

}  // namespace
