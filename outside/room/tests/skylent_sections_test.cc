// The room's reading of Skylent's sections, against Skylent's own writer (the sharing-data
// handler) and an independent Python reader written from the layout (tools/room).
#include "outside/room/skylent_sections.h"

#include <openssl/sha.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/dwx_settings.h"
#include "media/base/video_frame.h"
#include "platform/shm/shm.h"
#include "platform/shm/shm_testing.h"
#include "platform/win/win.h"
#include "skylent/app/sk_sharing_data_handler.h"
#include "tools/testing/shell.h"

namespace {

using outside::room::read_picture;
using outside::room::read_sound;
using outside::room::skylent_picture;
using outside::room::sound_format;

std::string sha256_hex(const uint8_t* p, size_t n) {
  uint8_t d[SHA256_DIGEST_LENGTH];
  SHA256(p, n, d);
  std::string s;
  char b[3];
  for (uint8_t c : d) {
    // Each byte becomes two digits, so b holds those two and the terminating NUL; 0x0a gives "0a",
    // with its leading zero kept.
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

// What the Python reader printed (a JSON object on one line).
std::string python_reader(const std::string& mode, const std::string& file, const std::string& extra = "") {
  const std::string out = tqn::test::sh_out(std::string(TQN_PYTHON_PATH) + " " + SKYLENT_READER + " " + mode +
                                            " '" + file + "' " + extra);
  // A failed EXPECT lets the function go on to return, which an ASSERT could not do here, as it
  // needs a void function. An empty answer then makes json_field return "" for every key.
  EXPECT_FALSE(out.empty()) << mode;
  return out;
}
// Cuts one value out of the reader's line as text, without a JSON parser. It counts on ": " after
// the key and on strings that hold no comma or brace. A missing key gives "".
std::string json_field(const std::string& json, const std::string& key) {
  const std::string k = "\"" + key + "\": ";
  const size_t at = json.find(k);
  if (at == std::string::npos) return "";
  size_t end = json.find_first_of(",}", at + k.size());
  // A list holds commas of its own, so its end is the closing bracket, which stays in the result:
  // "crop": [640, 360] gives "[640, 360]".
  if (json[at + k.size()] == '[') end = json.find(']', at) + 1;
  std::string v = json.substr(at + k.size(), end - at - k.size());
  if (!v.empty() && v.front() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

// Stands where the room would: the handler reports to it, and the rectangle it last announced
// stays in shared for the test to crop with.
struct room_sink final : sk_sharing_data_sink {
  std::vector<std::string> seen;
  outside::room::section_rect shared;
  int32_t send_data(const uint8_t* b, uint32_t n) override {
    seen.push_back("B" + std::to_string(n));
    outside::room::read_device_info(b, n, &shared);
    return 0;
  }
  int32_t on_message(int32_t m, int32_t, const uint8_t*, uint32_t) override {
    seen.push_back("M" + std::to_string(m));
    return 0;
  }
};

// Makes an I420 frame of w x h x 3 / 2 bytes, 1382400 for 1280 x 720. It gives null if the
// allocation fails; otherwise the caller must Release the frame.
Pelam::IVideoFrame* synthetic_frame(Pelam::IVideoFrameAllocator* a, uint32_t w, uint32_t h, Pelam::PelamRect r,
                                    uint8_t seed) {
  Pelam::IVideoFrame* f = nullptr;
  const uint32_t size = w * h * 3 / 2;
  if (a->Alloc(size, &f) != 0) return nullptr;
  uint8_t* p = nullptr;
  f->GetBuffer(&p);
  // i * 31 alone repeats every 256 bytes; the i >> 11 term changes every 2048, so rows or planes
  // read from a wrong offset do not easily compare equal. The seed sets one frame apart from the
  // next.
  for (uint32_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>((i * 31 + seed) ^ (i >> 11));
  f->SetLength(size);
  const Pelam::VideoFormat fmt{1, 0, w, h};
  f->SetFormat(&fmt);
  f->SetRect(&r);
  return f;
}

intptr_t plain_proc(plat::win::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return plat::win::def_window_proc(w, m, wp, lp);
}

// Skylent's handler writes each frame to the section, then the room's reader and the Python reader
// take it from there separately. Both must give the same header fields, pixels and crop.
TEST(SkylentSections, RoomAndPythonReadersAgreeOnPictures) {
  dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
  plat::win::wnd_class c;
  c.proc = plain_proc;
  c.class_name = L"RoomSectionsTest";
  plat::win::register_class(c);
  const plat::win::hwnd window =
      plat::win::create_window_ex(0, L"RoomSectionsTest", L"", 0, 0, 0, 924, 668, 0, nullptr, nullptr);
  Pelam::IVideoFrameAllocator* alloc = nullptr;
  ASSERT_EQ(Pelam::CreateVideoFrameAllocator(16, &alloc), 0);
  room_sink sink;
  sk_sharing_data_handler handler(&sink);
  handler.set_main_window(window);
  handler.enable_push_as_data(true);
  // The handler runs in this process, so the section's name ends in this process's own id.
  const std::string name = "skylentasshm" + std::to_string(::getpid());
  // A whole 1280 x 720 frame, then a region of it.
  const std::vector<Pelam::PelamRect> regions = {{0, 0, 0, 0}, {160, 90, 640, 360}};
  for (size_t i = 0; i < regions.size(); ++i) {
    SCOPED_TRACE(i);
    // The seeds 3 and 4 give the rounds different pixels, so a first picture left in the section
    // would fail the second round's comparison.
    Pelam::IVideoFrame* f = synthetic_frame(alloc, 1280, 720, regions[i], static_cast<uint8_t>(i + 3));
    ASSERT_NE(f, nullptr);
    handler.on_video_render_frame(f);
    // The room opens the section it was told of and reads the picture.
    int err = 0;
    auto section = plat::shm::section::open(name, &err);
    ASSERT_NE(section, nullptr) << err;
    const size_t size = section->size();
    auto* view = static_cast<uint8_t*>(section->map(0, size, &err));
    ASSERT_NE(view, nullptr);
    skylent_picture p;
    std::string error;
    ASSERT_TRUE(read_picture(view, size, &p, &error)) << error;
    // 1843337 is 1280 x 720 x 2 + 137. The image size counts two bytes a pixel, although the I420
    // pixels compared below take only one and a half.
    EXPECT_EQ(p.total, 1843337u);
    EXPECT_EQ(p.image_size, 1843200u);
    EXPECT_EQ(p.compression, 100u);
    // The handler numbers its pictures from 0, and one handler serves both rounds.
    EXPECT_EQ(p.sequence, static_cast<uint32_t>(i));
    uint8_t* pixels = nullptr;
    f->GetBuffer(&pixels);
    EXPECT_EQ(std::memcmp(p.i420.data(), pixels, p.i420.size()), 0);
    int32_t cw = 0, ch = 0;
    std::vector<uint8_t> crop;
    // sink.shared was filled by send_data while on_video_render_frame ran, so the crop follows
    // what the handler announced and not the rectangle given to the frame.
    ASSERT_TRUE(outside::room::crop_picture(p, sink.shared, &cw, &ch, &crop));
    const std::string region = std::to_string(sink.shared.left) + "," + std::to_string(sink.shared.top) + "," +
                               std::to_string(sink.shared.width()) + "," + std::to_string(sink.shared.height());
    const std::string json = python_reader("picture", plat::shm::section_path_for_testing(name), region);
    EXPECT_EQ(json_field(json, "total"), "1843337");
    EXPECT_EQ(json_field(json, "image_size"), "1843200");
    EXPECT_EQ(json_field(json, "compression"), "100");
    EXPECT_EQ(json_field(json, "frame_sha256"), sha256_hex(p.i420.data(), p.i420.size()));
    // The text must match Python's way of printing a list, with a space after the comma.
    EXPECT_EQ(json_field(json, "crop"), "[" + std::to_string(cw) + ", " + std::to_string(ch) + "]");
    EXPECT_EQ(json_field(json, "crop_sha256"), sha256_hex(crop.data(), crop.size()));
    // The region's last two numbers are its width and height: taken as right and bottom edges,
    // 160, 90, 640, 360 would give a crop of 480 x 270.
    if (i == 1) {
      EXPECT_EQ(cw, 640);
      EXPECT_EQ(ch, 360);
    }
    plat::shm::section::unmap(view, size);
    // The frame is released only here because pixels points into its buffer.
    f->Release();
  }
  handler.on_video_render_stoped();
  alloc->Release();
  plat::win::destroy_window(window);
}

TEST(SkylentSections, SoundRingReadAsARoomDoes) {
  dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
  room_sink sink;
  sk_sharing_data_handler handler(&sink);
  handler.enable_push_audio_data(true);
  std::vector<uint8_t> chunk(1024);
  // 512 chunks with nobody reading: 511 fit, the 512th is dropped.
  for (int i = 0; i < 512; ++i) {
    for (size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<uint8_t>(i + k);
    handler.on_audio_chunk(44100, 2, 16, static_cast<uint32_t>(chunk.size()), chunk.data());
  }
  const std::string name = "skylentaudioshm" + std::to_string(::getpid());
  const std::string json = python_reader("sound", plat::shm::section_path_for_testing(name));
  EXPECT_EQ(json_field(json, "chunks"), "511");
  const std::string offsets = json_field(json, "offsets");
  // json_field keeps the closing bracket, so this matches only when 1044496 is the last offset in
  // the list.
  EXPECT_NE(offsets.find("1044496]"), std::string::npos) << "the 511th chunk sits at 16 + 510 x 2048";
  // The Python reader freed the ring: the next chunk goes to 16, and the room's reader takes it.
  handler.on_audio_chunk(44100, 2, 16, static_cast<uint32_t>(chunk.size()), chunk.data());
  int err = 0;
  auto section = plat::shm::section::open(name, &err);
  ASSERT_NE(section, nullptr);
  auto* view = static_cast<uint8_t*>(section->map(0, section->size(), &err));
  ASSERT_NE(view, nullptr);
  std::vector<uint8_t> pcm;
  sound_format fmt;
  uint32_t read_at = 0;
  std::memcpy(&read_at, view + 4, 4);
  EXPECT_EQ(read_at, 16u);
  // read_sound returns 1 when it took a chunk, 0 when none waits and -1 when it refuses the ring.
  EXPECT_EQ(read_sound(view, section->size(), &pcm, &fmt), 1);
  // chunk still holds the bytes of i = 511, which begin with 255, while the first chunk written at
  // 16 began with 0. Equality therefore shows that the slot was written anew.
  EXPECT_EQ(pcm, chunk);
  EXPECT_EQ(fmt.sample_rate, 44100u);
  EXPECT_EQ(fmt.channels, 2u);
  EXPECT_EQ(read_sound(view, section->size(), &pcm, &fmt), 0) << "nothing more waits";
  // A read offset out of the ring is refused, not followed.
  const uint32_t bad = 17;
  // Chunks start at 16 and then every 2048 bytes, so 17 falls inside a slot and is no place where
  // one begins.
  std::memcpy(view + 4, &bad, 4);
  EXPECT_EQ(read_sound(view, section->size(), &pcm, &fmt), -1);
  plat::shm::section::unmap(view, section->size());
}

TEST(SkylentSections, BrokenPictureHeadersAreRefused) {
  // The pixels start at byte 136 and a 64 x 64 I420 picture takes 6144 bytes, so the buffer of
  // 6280 ends exactly with the last pixel.
  std::vector<uint8_t> s(136 + 64 * 64 * 3 / 2, 0);
  // Copies the value bytewise, since offsets such as 14, 26 and 42 are not aligned for a 32-bit
  // store.
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(s.data() + at, &v, 4); };
  put32(0, 137 + 64 * 64 * 2);
  s[4] = 201;
  put32(6 + 8, 64);
  put32(6 + 12, 64);
  put32(26, 40);
  put32(42, 100);
  put32(46, 64 * 64 * 2);
  skylent_picture p;
  std::string error;
  // The unbroken header must pass first; otherwise the refusals below could come from some other
  // field.
  ASSERT_TRUE(read_picture(s.data(), s.size(), &p, &error)) << error;
  struct row {
    size_t at;
    uint32_t value;
  };
  // Each row spoils one field of a fresh copy, for example compression 100 to 3 at 42, or image
  // size 8192 to 1 at 46, so every check is tried alone.
  for (const row& r : std::vector<row>{{42, 3}, {46, 1}, {0, 5}, {6 + 8, 100000}, {26, 41}}) {
    std::vector<uint8_t> broken = s;
    std::memcpy(broken.data() + r.at, &r.value, 4);
    EXPECT_FALSE(read_picture(broken.data(), broken.size(), &p, &error)) << r.at;
  }
  // One byte less leaves the header intact but cuts the last pixel byte, so the reader has to hold
  // the picture's extent against the size it was given.
  EXPECT_FALSE(read_picture(s.data(), s.size() - 1, &p, &error)) << "pixels past the end";
}

}  // namespace
