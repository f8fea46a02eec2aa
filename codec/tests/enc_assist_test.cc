// The encoder's debug assistant, driven by the test in its private working folder: the
// configuration file and its reload timer, the dumps of a two-layer encode (bitstreams that
// decode, the source that reads back), the configuration log and the file modes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codec/frontend/enc_assist.h"
#include "codec/tests/enc_session_fixture.h"
#include "tools/testing/shell.h"

namespace codec_test {
namespace {

using ns_avc::hvqCEncAssit;

// Runs the test inside a fresh folder of its own.
struct InFolder {
  std::string dir;
  std::string old;
  explicit InFolder(const std::string& name) : dir(tqn::test::tmp_path(name)) {
    // Files from an earlier run would break the checks that expect no configuration file or count
    // the dumps, so the folder starts empty.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    old = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);
  }
  ~InFolder() { std::filesystem::current_path(old); }
};

const char kAllDumps[] =
    "[section_common]\nprofile_filter = -1\n[section_encode]\nenable_dump_cfg = 1\n"
    "enable_dump_source = 1\nenable_dump_bs = 1\n";

// Permission bits alone: a regular file's 0100600 becomes 0600. A failed stat gives -1, which
// matches no expected mode, so a missing file fails the check.
int Mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

// The iteration order is unspecified, so callers count, search or join the results and don't rely
// on a position. ext includes the dot, and a missing dir throws.
std::vector<std::string> Files(const std::string& dir, const std::string& ext) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ext) out.push_back(e.path().string());
  }
  return out;
}

TEST(EncAssist, ConfigurationFileAndReloadTimer) {
  InFolder folder("assist_cfg");
  plat::clock::fake_clock clock;
  {
    // Each block builds a new assistant because the clock stands still between them: an older one
    // would still be inside its 3 s and keep its first result.
    hvqCEncAssit a(3);
    EXPECT_EQ(a.ReloadConfig(), 0);  // no file
    EXPECT_EQ(a.profileFilter, 0);
    EXPECT_EQ(a.firstReadPending, 0);
  }
  {
    tqn::test::write_file("hvqcodec.cfg", std::string("[section_encode]\nenable_dump_cfg = 1\n"));
    hvqCEncAssit a(3);
    EXPECT_EQ(a.ReloadConfig(), 1);
    // -1 tells a file without the key from no file at all, which gives 0 above.
    EXPECT_EQ(a.profileFilter, -1);  // the key is missing
    EXPECT_EQ(a.dumpConfig, 1);
    EXPECT_EQ(a.dumpSource, 0);
  }
  hvqCEncAssit a(3);
  // The assistant exists before this file is written, yet dumpBitstream becomes 1, so the reading
  // happens in ReloadConfig and not in the constructor.
  tqn::test::write_file("hvqcodec.cfg", std::string(kAllDumps));
  ASSERT_EQ(a.ReloadConfig(), 1);
  EXPECT_EQ(a.dumpBitstream, 1);
  std::filesystem::remove("hvqcodec.cfg");
  // Calls within 3 s of each other keep what the first read found.
  for (int k = 0; k < 4; ++k) {
    // Four steps of 2900 ms add up to 11600 ms since the read, so the 3 s must count from the
    // latest call; counted from the read, the second step (5800 ms) would already find the file
    // gone.
    clock.advance_ms(2900);
    EXPECT_EQ(a.ReloadConfig(), 1) << k;
    EXPECT_EQ(a.dumpBitstream, 1) << k;
  }
  // A pause of more than 3 s reads again: the file is gone.
  clock.advance_ms(3001);
  EXPECT_EQ(a.ReloadConfig(), 0);
  EXPECT_EQ(a.profileFilter, 0);
  EXPECT_EQ(a.dumpBitstream, 0);
}

TEST(EncAssist, DumpsOfATwoLayerEncode) {
  InFolder folder("assist_dump");
  tqn::test::write_file("hvqcodec.cfg", std::string(kAllDumps));
  plat::clock::fake_clock clock;
  hvqCEncAssit assist(0);
  const std::vector<uint8_t> clip = MakeClip(Clip::kPlasma, 640, 480, 3);
  PublicEncoder encoder;
  ASSERT_TRUE(encoder.Open(0, 320, 240));
  EncParams& p = encoder.p;
  p.c.connect_mode = 3;
  p.c.spatial_layer_num = 2;
  p.Layer(0, 320, 240, 30);
  p.Layer(1, 640, 480, 30);
  ASSERT_TRUE(encoder.Apply());
  hvqIEncoder* enc = encoder.enc;
  SourcePicture src;
  const size_t frame = 640 * 480 * 3 / 2;
  for (int f = 0; f < 3; ++f) {
    src.From(clip.data() + frame * f, 640, 480, I420);
    hvqEncOutput out{};
    ASSERT_EQ(enc->Encode(src.get(), &out), 0);
    ASSERT_EQ(out.layers_with_output, 2);
    // No ReloadConfig and no folder creation come before this call, so DumpFrame has to bring
    // about both before it writes.
    EXPECT_EQ(assist.DumpFrame(src.get(), out.layers, &p.c), 1);
    clock.advance_ms(34);
  }
  const std::string dir = assist.dump_dir();
  EXPECT_EQ(Mode(dir), 0700);
  const std::vector<std::string> streams = Files(dir, ".264");
  ASSERT_EQ(streams.size(), 2u);
  for (const std::string& s : streams) {
    EXPECT_EQ(Mode(s), 0600) << s;
    const std::vector<uint8_t> bytes = tqn::test::read_bytes(s);
    // Index 4 is the NAL header behind a four-byte start code, so the size has to be checked
    // first. 0x67 is nal_ref_idc 3 with type 7.
    ASSERT_GT(bytes.size(), 5u);
    EXPECT_EQ(bytes[4], 0x67) << s << " starts at a sequence parameter set";
    EXPECT_EQ(tqn::test::sh(std::string(FFPROBE) + " -v error -show_streams " + s + " > /dev/null"), 0) << s;
    const int w = s.find("bs0_") != std::string::npos ? 320 : 640;
    const int h = w == 320 ? 240 : 480;
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(FfmpegFrames(FFMPEG, s, &decoded)) << s;
    // 3/2 is the 4:2:0 layout and the last 3 the frames: 345600 bytes for 320x240 and 1382400 for
    // 640x480. A frame that doesn't decode makes the size too small.
    EXPECT_EQ(decoded.size(), static_cast<size_t>(w) * h * 3 / 2 * 3) << s;
  }
  std::vector<std::string> sources;
  for (const std::string& f : Files(dir, ".yuv")) {
    if (f.find("/src") != std::string::npos) sources.push_back(f);
  }
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(Mode(sources[0]), 0600);
  EXPECT_NE(sources[0].find("src640x480_f1280.yuv"), std::string::npos);
  const std::string back = tqn::test::tmp_path("assist_back.yuv");
  ASSERT_EQ(tqn::test::sh(std::string(FFMPEG) + " -loglevel error -y -f rawvideo -pix_fmt yuv420p -s 640x480 -i " +
                          sources[0] + " -f rawvideo " + back),
            0);
  // Equality with the whole clip covers all three frames, so row padding, a lost frame or swapped
  // chroma planes would show.
  EXPECT_EQ(tqn::test::read_bytes(back), clip);

  // A packed-RGB source goes to an ".rgb" file.
  SourcePicture rgb;
  // Only the file's extension matters here, so the I420 bytes serve as pixels: at 4 bytes each the
  // picture needs 1228800 of the clip's 1382400 bytes.
  rgb.From(clip.data(), 640, 480, BGRX32);
  EXPECT_EQ(assist.DumpSource(rgb.get()), 1);
  EXPECT_EQ(Files(dir, ".rgb").size(), 1u);
}

TEST(EncAssist, LayerWithoutSequenceParameterSetWaits) {
  InFolder folder("assist_wait");
  tqn::test::write_file("hvqcodec.cfg", std::string(kAllDumps));
  hvqCEncAssit assist(0);
  ASSERT_EQ(assist.ReloadConfig(), 1);
  // DumpBitstream is called on its own here, so the settings and the folder must be in place
  // first. The call returns true only if it creates something, which also shows that ReloadConfig
  // made no folder.
  ASSERT_TRUE(std::filesystem::create_directories(assist.dump_dir()));
  hvqEncSpatialParam layer{};
  layer.target_width = 320;
  layer.target_height = 240;
  hvqEncCommonParam sizes{};
  sizes.spatial_layer_num = 1;
  sizes.layers = &layer;
  uint8_t p_frame[] = {0, 0, 0, 1, 0x41, 0x9a, 0x10};
  // Three units with their start codes: an SEI at offset 0, the sequence parameter set at 7 and an
  // IDR slice at 13.
  uint8_t idr[] = {0, 0, 0, 1, 0x06, 0x05, 0x01, 0, 0, 0, 1, 0x67, 0x64, 0, 0, 0, 1, 0x65, 0x88};
  hvqEncLayerOutput out{};
  out.buffer = p_frame;
  out.size = sizeof(p_frame);
  EXPECT_EQ(assist.DumpBitstream(&out, &sizes), 0);
  EXPECT_TRUE(Files(assist.dump_dir(), ".264").empty());
  out.buffer = idr;
  out.size = sizeof(idr);
  EXPECT_EQ(assist.DumpBitstream(&out, &sizes), 1);
  out.buffer = p_frame;
  out.size = sizeof(p_frame);
  EXPECT_EQ(assist.DumpBitstream(&out, &sizes), 1);
  const std::vector<std::string> files = Files(assist.dump_dir(), ".264");
  ASSERT_EQ(files.size(), 1u);
  // The file begins at the parameter set's start code, so the 7 SEI bytes are dropped: 12 bytes of
  // the IDR buffer plus 7 of the P frame.
  std::vector<uint8_t> want(idr + 7, idr + sizeof(idr));
  want.insert(want.end(), p_frame, p_frame + sizeof(p_frame));
  EXPECT_EQ(tqn::test::read_bytes(files[0]), want);
}

TEST(EncAssist, ConfigurationLogBlocks) {
  InFolder folder("assist_log");
  tqn::test::write_file("hvqcodec.cfg", std::string(kAllDumps));
  hvqCEncAssit assist(0);
  EncParams p;
  ValidParams(&p, 0, 320, 240);
  p.SetRates(0, {15, 30});
  struct Row {
    int type;
    const char* label;
  };
  // Shared by the types other than 1 and 6. The labels show which value each one prints: type 2
  // the third (77), types 3 and 4 the second (2), types 5 and 20 the first (1).
  const int32_t request[3] = {1, 2, 77};
  const float rate = 25;
  const Row rows[] = {{1, "\n nInputFrameRate:30"}, {2, "\n nLastReceivedPicId:77"},
                      {3, "\n nUsedIPicId:2"},      {4, "\n nRequestNumber:2"},
                      {5, " nDependencyId:1"},      {6, " FrameRate:25"},
                      {20, " nDependencyId:1"}};
  int blocks = 0;
  for (const Row& r : rows) {
    // LogConfig gets an untyped pointer, so record has to match r.type: the encoder parameters for
    // 1, a float for 6, the integers otherwise.
    const void* record = r.type == 1 ? static_cast<const void*>(p.get())
                         : r.type == 6 ? static_cast<const void*>(&rate)
                                       : static_cast<const void*>(request);
    assist.LogConfig(record, r.type);
    ++blocks;
    const std::vector<std::string> logs = Files(assist.dump_dir(), ".ucfg");
    ASSERT_FALSE(logs.empty()) << r.type;
    std::string text;
    for (const std::string& l : logs) text += tqn::test::read_file(l);
    size_t heads = 0;
    for (size_t at = text.find("[input] config num: "); at != std::string::npos;
         at = text.find("[input] config num: ", at + 1)) {
      ++heads;
    }
    EXPECT_EQ(heads, static_cast<size_t>(blocks)) << r.type;
    // "type: 2" is also found in "type: 20", so row 20 has to stay behind row 2.
    EXPECT_NE(text.find("type: " + std::to_string(r.type)), std::string::npos) << r.type;
    EXPECT_NE(text.find(r.label), std::string::npos) << r.type;
    for (const std::string& l : logs) EXPECT_EQ(Mode(l), 0600);
  }
  const std::string all = [&] {
    std::string t;
    for (const std::string& l : Files(assist.dump_dir(), ".ucfg")) t += tqn::test::read_file(l);
    return t;
  }();
  EXPECT_NE(all.find("-[spatial 0]:\n stSize:320 x 240"), std::string::npos);
  EXPECT_NE(all.find("--[temporal 1]\n nTemporalFrameRate:30"), std::string::npos);
  EXPECT_NE(all.find("\n stReferenceFrameCtrl:4/1/0"), std::string::npos);
}

}  // namespace
}  // namespace codec_test
