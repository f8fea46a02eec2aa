// The hand-off of pictures and sound, read back at the offsets the room application reads.
#include "skylent/app/sk_sharing_data_handler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "Common/dwx_settings.h"
#include "Common/file_mapping.h"
#include "Common/tests/problem_log.h"
#include "media/base/video_frame.h"
#include "platform/shm/shm_testing.h"
#include "platform/text/text.h"
#include "platform/win/win.h"

namespace {

using common_test::problem_log;

// Fields are put together byte by byte, lowest first, so offsets such as 6 or 14 need no alignment
// and the host's byte order does not matter. The top byte is widened before its shift because 0x80
// or more shifted by 24 would not fit an int.
uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
int32_t rdi(const uint8_t* p) { return static_cast<int32_t>(rd32(p)); }
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A frame whose pixels the test owns; `claimed` may report more bytes than it holds (the
// handler must refuse it before reading them).
using Pelam::HRESULT;
using Pelam::REFIID;

class test_frame final : public Pelam::IVideoFrame {
 public:
  // The buffer has I420's one and a half bytes per pixel whatever `format` says: 1280 x 720 gives
  // 1382400 bytes.
  test_frame(uint32_t format, uint32_t w, uint32_t h, Pelam::PelamRect rect = {})
      : format_{format, 0, w, h}, rect_(rect), pixels_(uint64_t{w} * h * 3 / 2) {
    // Neighbouring bytes differ by 7, so a copy that starts a byte off fails the memcmp against
    // the section.
    for (size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = static_cast<uint8_t>(i * 7 + w);
    claimed_ = static_cast<uint32_t>(pixels_.size());
  }
  HRESULT QueryInterface(REFIID, void**) override { return -1; }
  uint32_t AddRef() override { return ++refs_; }
  // Only the count goes down and nothing is deleted, since the tests keep their frames on the
  // stack. A frame must therefore be declared before the handler that may still hold it.
  uint32_t Release() override { return --refs_; }
  HRESULT GetSize(uint32_t* s) override { *s = claimed_; return 0; }
  HRESULT GetBuffer(uint8_t** b) override { *b = pixels_.data(); return 0; }
  HRESULT GetData(uint8_t** d) override { *d = pixels_.data(); return 0; }
  HRESULT GetLength(uint32_t* l) override { *l = claimed_; return 0; }
  HRESULT GetFormat(Pelam::VideoFormat* f) override { *f = format_; return 0; }
  HRESULT GetRect(Pelam::PelamRect* r) override { *r = rect_; return 0; }
  HRESULT GetRotation(int32_t* d) override { *d = 0; return 0; }
  HRESULT SetData(uint8_t*) override { return -1; }
  HRESULT SetLength(uint32_t) override { return -1; }
  HRESULT SetFormat(const Pelam::VideoFormat*) override { return -1; }
  HRESULT SetRect(const Pelam::PelamRect* r) override { rect_ = *r; return 0; }
  HRESULT SetRotation(int32_t) override { return -1; }
  HRESULT SetTag(uint32_t) override { return 0; }
  uint32_t GetTag() override { return 0; }

  Pelam::VideoFormat format_;
  // Stays empty in the tests below, which still expect the frame's full width and height in the
  // blocks sent.
  Pelam::PelamRect rect_;
  std::vector<uint8_t> pixels_;
  uint32_t claimed_ = 0;
  std::atomic<uint32_t> refs_{1};
};

// Stands in for the connection to the room: messages and data blocks land in one list, so the
// tests can check their order relative to each other as well as their contents.
struct recording_sink final : sk_sharing_data_sink {
  struct item {
    bool message;
    int32_t code;  // message, or the block's size field
    std::vector<uint8_t> bytes;
  };
  std::vector<item> items;
  int32_t fail_message = 0;  // answered with -9999
  int32_t send_data(const uint8_t* b, uint32_t n) override {
    // A block under 4 bytes has no size field and gets code -1, as the three-byte block of the
    // sound start does.
    items.push_back({false, n >= 4 ? rdi(b) : -1, std::vector<uint8_t>(b, b + n)});
    return 0;
  }
  int32_t on_message(int32_t m, int32_t, const uint8_t* b, uint32_t n) override {
    // The message is recorded before it is answered, so one that is made to fail still appears in
    // the list.
    items.push_back({true, m, b ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>()});
    return m == fail_message ? -9999 : 0;
  }
  // "M<message>" or "B<type>" (the u16 after a block's size; "B-" for 4- and 3-byte blocks).
  std::vector<std::string> kinds() {
    std::vector<std::string> k;
    for (auto& i : items) {
      if (i.message) k.push_back("M" + std::to_string(i.code));
      else if (i.bytes.size() >= 6) k.push_back("B" + std::to_string(rd16(i.bytes.data() + 4)));
      else k.push_back("B-" + std::to_string(i.bytes.size()));
    }
    // Reading the kinds empties the list, so each call reports what came since the last one. Look
    // at `items` before calling this; some tests call it just to discard what was sent.
    items.clear();
    return k;
  }
};

intptr_t plain_proc(plat::win::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return plat::win::def_window_proc(w, m, wp, lp);
}

class SharingData : public ::testing::Test {
 protected:
  void SetUp() override {
    dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
    plat::win::wnd_class c;
    c.proc = plain_proc;
    c.class_name = L"SharingDataTest";
    plat::win::register_class(c);
    // The size and position matter: the fitted rectangle expected in message 778 is worked out
    // from 924 x 668 at (100, 50).
    window_ = plat::win::create_window_ex(0, L"SharingDataTest", L"", 0, 100, 50, 924, 668, 0,
                                          nullptr, nullptr);
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override { plat::win::destroy_window(window_); }
  plat::win::hwnd window_ = 0;
};

// The payload that announces a section: its name in UTF-16LE followed by a two-byte terminator,
// which the conversion does not add itself.
std::vector<uint8_t> name_message(const std::wstring& name) {
  std::string b = plat::text::wide_to_utf16le(name);
  b.append(2, '\0');
  return std::vector<uint8_t>(b.begin(), b.end());
}

TEST(SharingHeader, FieldsAtTheirOffsets) {
  // Left uninitialised on purpose of the check below: the zeros at 50 to 69 have to be written by
  // the function, not inherited from the buffer.
  uint8_t h[136];
  const uint32_t total = sk_share::write_picture_header(h, {0, 0, 1280, 720}, {0, 0, 1280, 720}, 5);
  // The pixel size is counted as two bytes per pixel, 1280 x 720 x 2 = 1843200, and the total adds
  // 137, one more than the 136 bytes of the header.
  EXPECT_EQ(total, 1843337u);
  EXPECT_EQ(rd32(h), 1843337u);
  EXPECT_EQ(rd16(h + 4), 201);
  EXPECT_EQ(rdi(h + 14), 1280);
  EXPECT_EQ(rdi(h + 18), 720);
  EXPECT_EQ(rd32(h + 26), 40u);
  EXPECT_EQ(rdi(h + 30), 1280);
  EXPECT_EQ(rdi(h + 34), 720);
  EXPECT_EQ(rd16(h + 38), 1);
  EXPECT_EQ(rd16(h + 40), 16);
  EXPECT_EQ(rd32(h + 42), 100u);
  EXPECT_EQ(rd32(h + 46), 1843200u);
  for (int i = 50; i < 70; ++i) EXPECT_EQ(h[i], 0) << i;
  EXPECT_EQ(rd16(h + 70), 48);
  // The last argument, the picture's number, comes back at offset 80.
  EXPECT_EQ(rd32(h + 80), 5u);
  EXPECT_EQ(rd32(h + 88), 32u);
  EXPECT_EQ(rd32(h + 92), 1u);
  EXPECT_EQ(rd32(h + 96), 1u);
  EXPECT_EQ(rdi(h + 112), 1280);
  EXPECT_EQ(rdi(h + 132), 720);
}

TEST_F(SharingData, PicturesGoThroughTheSectionWithDeviceInfoFirst) {
  recording_sink sink;
  // Frames outlive the handler, which may hold a reference to the last one.
  test_frame f(1, 1280, 720);
  test_frame turned(1, 720, 1280);
  test_frame nv12(11, 64, 64);
  test_frame huge(1, 720, 1280);
  {
    sk_sharing_data_handler h(&sink);
    h.set_main_window(window_);
    h.enable_push_as_data(true);
    // Switching on sends nothing by itself; the section is made and announced when the first
    // picture arrives.
    EXPECT_TRUE(sink.kinds().empty());
    h.on_video_render_frame(&f);
    ASSERT_TRUE(h.pictures_active());
    // Guards the indexing below. The order is the section name, block 203, block 200, message 778
    // and then the 4-byte block for the picture.
    ASSERT_GE(sink.items.size(), 5u);
    EXPECT_EQ(sink.items[0].bytes, name_message(h.picture_section_name()));
    // 778: 1280 x 720 fitted into 924 x 668 at (100, 50).
    const auto& fit = sink.items[3].bytes;
    ASSERT_EQ(fit.size(), 16u);
    EXPECT_EQ(rdi(fit.data()), 100);
    // Full width gives a height of 924 x 720 / 1280 = 519.75, cut to 519. The 149 rows left over
    // are halved to 74 above the picture.
    EXPECT_EQ(rdi(fit.data() + 4), 50 + 74);
    EXPECT_EQ(rdi(fit.data() + 8), 924);
    EXPECT_EQ(rdi(fit.data() + 12), 519);
    const auto& info = sink.items[2].bytes;
    ASSERT_EQ(info.size(), 58u);
    float one = 0;
    // Copied out rather than read through a pointer, as offset 6 is not aligned for a float.
    std::memcpy(&one, info.data() + 6, 4);
    EXPECT_EQ(one, 1.0f);
    EXPECT_EQ(rdi(info.data() + 18), 1280);
    EXPECT_EQ(rdi(info.data() + 54), 720);
    const auto& mouse = sink.items[1].bytes;
    ASSERT_EQ(mouse.size(), 18u);
    EXPECT_EQ(rdi(mouse.data() + 6), -32000);
    EXPECT_EQ(rd32(mouse.data() + 14), 12345678u);
    EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"M1000", "B203", "B200", "M778", "B-4"}));

    // The room's view of the section: the header and the pixels.
    CFileMapping room;
    ASSERT_TRUE(room.Initialize(h.picture_section_name()));
    ASSERT_TRUE(room.CreateBuffer(sk_share::kPictureSectionSize));
    auto* v = static_cast<const uint8_t*>(room.GetBuffer());
    EXPECT_EQ(rd32(v), 1843337u);
    EXPECT_EQ(rd32(v + 46), 1843200u);
    EXPECT_EQ(rd32(v + 80), 0u);
    // Only the 1382400 bytes the frame really holds are compared; the size field just above says
    // 1843200 because it counts two bytes per pixel.
    EXPECT_EQ(std::memcmp(v + 136, f.pixels_.data(), f.pixels_.size()), 0);

    // Same region: the picture alone; a new region repeats 203, 200, 778 first.
    h.on_video_render_frame(&f);
    EXPECT_EQ(sink.kinds(), std::vector<std::string>{"B-4"});
    // The mapping made above stays valid between pictures, so `v` shows each new header in place;
    // the number went from 0 to 1.
    EXPECT_EQ(rd32(v + 80), 1u);
    h.on_video_render_frame(&turned);
    EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"B203", "B200", "M778", "B-4"}));
    // The product equals the first frame's, as the sides are only swapped, so it is the repeated
    // 203, 200 and 778 that show the new region was noticed.
    EXPECT_EQ(rd32(v + 46), 720u * 1280 * 2);

    // Not I420: logged, not written. Too large for the section: refused before any copy.
    h.on_video_render_frame(&nv12);
    EXPECT_TRUE(sink.kinds().empty());
    EXPECT_NE(problem_log().find("not i420 video frame, video format:11"), std::string::npos);
    // The claim alone fills the whole section and leaves no room for the 136-byte header.
    huge.claimed_ = sk_share::kPictureSectionSize;
    h.on_video_render_frame(&huge);
    EXPECT_TRUE(sink.kinds().empty());
    EXPECT_NE(problem_log().find("generate_image_block, picture too large"), std::string::npos);

    // Switching off sends 778; switching on repeats the device info with the next picture.
    h.enable_push_as_data(false);
    EXPECT_EQ(sink.kinds(), std::vector<std::string>{"M778"});
    h.enable_push_as_data(true);
    sink.kinds();
    h.on_video_render_frame(&f);
    EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"B203", "B200", "M778", "B-4"}));
  }
  // Checked outside the block because 1001 is sent when the handler is destroyed.
  EXPECT_EQ(sink.kinds(), std::vector<std::string>{"M1001"});
}

TEST_F(SharingData, RoomNamedSectionAndFailedAnnouncement) {
  recording_sink sink;
  test_frame f(1, 320, 240);
  test_frame tiny(1, 32, 32);
  const std::wstring name = L"roomshm";
  CFileMapping room;
  // The room makes this section itself, before the handler learns its name, so the handler has to
  // join an existing one.
  ASSERT_TRUE(room.Initialize(sk_share::kPictureSectionSize, name));
  {
    sk_sharing_data_handler h(&sink);
    const std::string bytes = plat::text::wide_to_utf16le(name);
    ASSERT_EQ(bytes.size(), 14u);
    // The length is in bytes, not characters, and covers no terminator: seven letters make 14.
    h.set_as_shmname(reinterpret_cast<const uint8_t*>(bytes.data()), 14);
    h.enable_push_as_data(true);
    h.on_video_render_frame(&f);
    EXPECT_TRUE(h.pictures_active());
    EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"B203", "B200", "B-4"}));  // no window: no 778
    ASSERT_TRUE(room.CreateBuffer(sk_share::kPictureSectionSize));
    EXPECT_EQ(rd32(static_cast<uint8_t*>(room.GetBuffer()) + 46), 320u * 240 * 2);
  }
  EXPECT_TRUE(sink.kinds().empty()) << "neither 1000 nor 1001 for the room's section";

  // A room-named section smaller than the view is refused.
  CFileMapping small;
  // 4096 bytes would even be too few for the 32 x 32 frame at two bytes per pixel plus its header.
  ASSERT_TRUE(small.Initialize(4096, L"roomsmall"));
  {
    sk_sharing_data_handler h(&sink);
    const std::string bytes = plat::text::wide_to_utf16le(L"roomsmall");
    h.set_as_shmname(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    h.enable_push_as_data(true);
    h.on_video_render_frame(&tiny);
    EXPECT_FALSE(h.pictures_active());
    EXPECT_NE(problem_log().find("start_push_as_data, init shm(roomsmall) failed"), std::string::npos);
  }

  // 1000 not delivered: the section is closed, the next frame makes it again.
  sink.kinds();
  // From here the sink answers 1000 with -9999. No room name is set on this handler, so it makes
  // and announces a section of its own.
  sink.fail_message = 1000;
  sk_sharing_data_handler h(&sink);
  h.enable_push_as_data(true);
  h.on_video_render_frame(&tiny);
  EXPECT_FALSE(h.pictures_active());
  struct stat st {};
  // The section's backing file must be gone, so a failed announcement leaves nothing behind under
  // that name.
  EXPECT_NE(::stat(plat::shm::section_path_for_testing(plat::text::wide_to_utf8(h.picture_section_name())).c_str(), &st), 0);
  EXPECT_NE(problem_log().find("start_push_as_data, send rpc message failed"), std::string::npos);
  sink.fail_message = 0;
  sink.kinds();
  h.on_video_render_frame(&tiny);
  EXPECT_TRUE(h.pictures_active());
  // A complete start again, with 1000 first, although the same handler already tried once; 778 is
  // missing because no window was set.
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"M1000", "B203", "B200", "B-4"}));
}

// The room application's side of the ring: the slot at the read offset in state 1 is copied,
// set to 0, and the read offset advances with the wrap.
bool room_reads_chunk(uint8_t* ring, std::vector<uint8_t>* out) {
  // The ring starts with four 32-bit fields: write offset, read offset, chunk length in
  // milliseconds and the offset of the first slot. Slots of 2048 bytes follow, with the state at
  // 18, the sequence number at 20 and the sound from 54.
  const uint32_t read = rd32(ring + 4);
  uint8_t* slot = ring + read;
  if (rd16(slot + 18) != 1) return false;
  // The field holds the sound's length plus 31, so 1795 stands for 1764 bytes.
  const uint32_t len = rd32(slot + 24) - 31;
  out->assign(slot + 54, slot + 54 + len);
  // Cleared only after the copy, since a state of 0 lets the writer fill the slot again.
  slot[18] = slot[19] = 0;
  uint32_t next = read + 2048;
  // A slot must fit whole before the end of the section; past the last one, at 1044496, reading
  // goes back to 16.
  if (next > sk_share::kSoundSectionSize - 2048) next = rd32(ring + 12);
  std::memcpy(ring + 4, &next, 4);
  return true;
}

TEST_F(SharingData, SoundRingWrapsAndDropsWhileTheReaderStalls) {
  recording_sink sink;
  std::vector<uint8_t> pcm(1764);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i);
  {
    sk_sharing_data_handler h(&sink);
    h.on_audio_chunk(44100, 2, 16, static_cast<uint32_t>(pcm.size()), pcm.data());
    ASSERT_TRUE(h.sound_active());
    ASSERT_EQ(sink.items.size(), 2u);
    EXPECT_EQ(sink.items[0].bytes, name_message(h.sound_section_name()));
    EXPECT_EQ(sink.items[1].bytes, (std::vector<uint8_t>{0, 0, 0x10}));
    sink.kinds();
    CFileMapping room;
    ASSERT_TRUE(room.Initialize(h.sound_section_name()));
    ASSERT_TRUE(room.CreateBuffer(sk_share::kSoundSectionSize));
    auto* ring = static_cast<uint8_t*>(room.GetBuffer());
    // 44100 x 2 channels x 2 bytes is 176400 bytes a second, so 1764 bytes last 10 ms.
    EXPECT_EQ(rd32(ring + 8), 10u);  // 1764 bytes of 44.1 kHz stereo 16-bit
    EXPECT_EQ(rd32(ring + 12), 16u);
    const uint8_t* first = ring + 16;
    EXPECT_EQ(rd16(first + 16), 1764 + 40);
    EXPECT_EQ(rd16(first + 18), 1);
    EXPECT_EQ(rd32(first + 24), 31u + 1764);
    EXPECT_EQ(rd16(first + 28), 204);
    EXPECT_EQ(rd32(first + 34), 44100u);
    EXPECT_EQ(std::memcmp(first + 54, pcm.data(), pcm.size()), 0);
    // Later numbers are checked relative to this one, so the test does not depend on where the
    // handler starts counting.
    const uint32_t seq0 = rd32(first + 20);

    // With the chunk sent above this makes 510 in all, filling the slots from 16 up to the one
    // before 1044496.
    for (int i = 2; i <= 510; ++i) h.on_audio_chunk(44100, 2, 16, 1764, pcm.data());
    EXPECT_EQ(rd32(ring), 1044496u) << "the 511th chunk goes to 16 + 510 x 2048";
    h.on_audio_chunk(44100, 2, 16, 1764, pcm.data());
    EXPECT_EQ(rd32(ring + 1044496 + 20), seq0 + 510);
    EXPECT_EQ(rd32(ring), 16u);
    // The reader stalled: the 512th is dropped.
    h.on_audio_chunk(44100, 2, 16, 1764, pcm.data());
    EXPECT_NE(problem_log().find("fail to write audio buffer: 16, 16, 1"), std::string::npos);
    // The slot at 16 keeps the oldest unread chunk: when the ring is full the new sound is lost,
    // not the old.
    EXPECT_EQ(rd32(ring + 16 + 20), seq0);
    std::vector<uint8_t> got;
    ASSERT_TRUE(room_reads_chunk(ring, &got));
    EXPECT_EQ(got, pcm);
    h.on_audio_chunk(44100, 2, 16, 1764, pcm.data());
    // Numbers seq0 to seq0 + 510 went to the 511 chunks written, so the dropped one used up no
    // number.
    EXPECT_EQ(rd32(ring + 16 + 20), seq0 + 511) << "resumes at 16 once the slot was read";

    // Chunks above 1994 bytes do not fit a slot.
    std::vector<uint8_t> big(1995);
    h.on_audio_chunk(44100, 2, 16, 1995, big.data());
    EXPECT_NE(problem_log().find("generate_audio_block, chunk too large: 1995"), std::string::npos);
    // The refused chunk left the write offset where the chunk before it had put it.
    EXPECT_EQ(rd32(ring), 16u + 2048);

    // A write offset the room application corrupted starts the ring over inside the section.
    const uint32_t bad = 0x7ffffff0;
    std::memcpy(ring, &bad, 4);
    h.on_audio_chunk(44100, 2, 16, 1764, pcm.data());
    // One slot past the start: the chunk went to 16, even though the chunk written there earlier
    // had not been read.
    EXPECT_EQ(rd32(ring), 16u + 2048);
    // Once the ring has started, sound passes through the section alone; drops, refusals and the
    // restart send the room nothing.
    EXPECT_TRUE(sink.kinds().empty());
  }
  EXPECT_EQ(sink.kinds(), std::vector<std::string>{"M1003"});
}

}  // namespace
