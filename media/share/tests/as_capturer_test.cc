// The screen capturer against our capture engine (libdwxshare.so in place of "dwxshare.dll"):
// crafted engine callbacks through the engine's control object, the faces with the engine's call
// log, the simulated desktop, and a real X display on an Xvfb of the test's own.
#include "media/share/as_capturer.h"
#include "media/share/dwx_call_log_test_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/engine/module_manager.h"
#include "media/engine/trace.h"
#include "platform/module/module.h"
#include "platform/sync/sync.h"
#include "tools/testing/env.h"
#include "tools/testing/xvfb.h"

namespace Pelam {
namespace {

constexpr HRESULT kFail = PELAM_E_FAIL;
constexpr HRESULT kInvalid = PELAM_E_INVALIDARG;

// ---- doubles ----

struct Frame {
  uint32_t counter;
  std::vector<uint8_t> data;
  VideoFormat format;
  PelamRect visible;
  std::vector<PelamRect> rects;
  // Tells a null rectangle pointer from an empty list, which look the same in rects once copied.
  bool nullRects;
  // Copied from the delivered point; ScreenDataFormatsAndChecks finds the descriptor's extra[0],
  // 64, in its x.
  PelamPoint space;
};

// One delivered cursor. The pointers inside image belong to the call that brought them, so the
// bytes are copied into mask and color, and tests must read those vectors once the call is over.
struct Cursor {
  uint32_t counter;
  CursorImage image;
  std::vector<uint8_t> mask, color;
  PelamPoint position;
};

// Copies whatever the capturer delivers, under a mutex, because deliveries may come from an engine
// thread while the test thread reads. Frames and Cursors return copies of the whole lists, so a
// test can go through them without holding the lock. Call Clear before a step whose deliveries are
// to be counted alone.
class RecordingInput final : public CTqnUnknown, public IASInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT DeliverCursor(uint32_t id, const CursorImage* image, const PelamSize*, const PelamPoint* position,
                        uint32_t) override {
    std::lock_guard<std::mutex> l(m);
    Cursor c{id, *image, {image->mask, image->mask + image->maskLength},
             {image->color, image->color + image->colorLength}, *position};
    cursors.push_back(std::move(c));
    return PELAM_OK;
  }
  HRESULT Deliver(uint32_t id, const uint8_t* data, uint32_t length, const VideoFormat* format,
                  const PelamRect* visible, const PelamRect* changed, uint32_t count, const PelamPoint* space,
                  uint32_t) override {
    std::lock_guard<std::mutex> l(m);
    Frame f{id, {data, data + length}, *format, *visible, {}, changed == nullptr, *space};
    // A null pointer leaves rects empty and the count unread; nullRects records that case.
    if (changed) f.rects.assign(changed, changed + count);
    frames.push_back(std::move(f));
    return PELAM_OK;
  }
  std::vector<Frame> Frames() {
    std::lock_guard<std::mutex> l(m);
    return frames;
  }
  std::vector<Cursor> Cursors() {
    std::lock_guard<std::mutex> l(m);
    return cursors;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(m);
    frames.clear();
    cursors.clear();
  }

 private:
  std::mutex m;
  std::vector<Frame> frames;
  std::vector<Cursor> cursors;
};

// Keeps just the latest audio block, since a new Receive overwrites the former one. There is no
// lock: the test reads the members straight after the call that delivers, on the same thread.
class RecordingAudio final : public CTqnUnknown, public IAudioInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IAudioInput::kIID) return GetInterface(static_cast<IAudioInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Receive(const uint8_t* data, uint32_t length, const AudioSampleInfo* info, uint32_t time) override {
    got.assign(data, data + length);
    last = *info;
    timeMs = time;
    return PELAM_OK;
  }
  std::vector<uint8_t> got;
  AudioSampleInfo last{};
  uint32_t timeMs = 0;
};

// Turns a callback into one string, made of the callback's number followed by its arguments, so a
// test can compare a whole sequence at once. OnSharingState(7) becomes "2 7", and a bool is
// written as 0 or 1. Adding is locked because callbacks may arrive on an engine thread.
class RecordingObserver final : public IASCapturerObserver_RealTime {
 public:
  void OnRemoteControlAvailable(bool a) override { Add("1 " + std::to_string(a)); }
  void OnSharingState(int32_t f) override { Add("2 " + std::to_string(f)); }
  void OnSharingEvent253(int32_t v) override { Add("3 " + std::to_string(v)); }
  void OnSharingEvent254(int32_t v) override { Add("4 " + std::to_string(v)); }
  void OnSharingEvent256() override { Add("5"); }
  void OnWindowRects(const PelamRect* a, const PelamRect* b) override {
    Add("6 " + R(*a) + " " + R(*b));
  }
  void OnSharingEvent259(int32_t f, uint32_t w) override { Add("7 " + std::to_string(f) + " " + std::to_string(w)); }
  void OnSharingEvent261(bool on) override { Add("8 " + std::to_string(on)); }
  void OnSharingEvent262(bool on) override { Add("9 " + std::to_string(on)); }
  void OnSharingEvent263(int32_t v) override { Add("10 " + std::to_string(v)); }
  void OnSharingEvent257() override { Add("11"); }
  void Reserved12() override {}
  void Reserved13() override {}
  void Reserved14() override {}
  void Reserved15() override {}
  void OnEngineNotify(uint32_t a, uint32_t b) override { Add("16 " + std::to_string(a) + " " + std::to_string(b)); }

  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> l(m);
    // Returns the events and empties the list under one lock, so the next Take shows just what
    // came later and no event falls between reading and clearing.
    return std::exchange(events, {});
  }

 private:
  static std::string R(const PelamRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
  }
  void Add(std::string s) {
    std::lock_guard<std::mutex> l(m);
    events.push_back(std::move(s));
  }
  std::mutex m;
  std::vector<std::string> events;
};

class RecordingControlSink final : public IASControlPlayerSink {
 public:
  void OnControlInput(uint32_t a, uint32_t b) override { inputs.push_back({a, b}); }
  std::vector<std::pair<uint32_t, uint32_t>> inputs;
};

class RecordingMirrorSink final : public IASCapturer_MirrorServerSink {
 public:
  void OnMirrorEvent20() override { events.push_back("20"); }
  void OnMirrorKeys(const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb) override {
    // Records the two lengths and the distance between the pointers, not the key bytes. The
    // distance shows where the second block starts relative to the first, and is meaningful
    // because both point into the one buffer that the test raised.
    events.push_back("21 " + std::to_string(na) + " " + std::to_string(nb) + " " + std::to_string(b - a));
  }
  void OnMirrorEvent22(const void*, int32_t v) override { events.push_back("22 " + std::to_string(v)); }
  void OnMirrorEvent23(uint32_t v) override { events.push_back("23 " + std::to_string(v)); }
  void OnMirrorEvent24(uint32_t v) override { events.push_back("24 " + std::to_string(v)); }
  void OnMirrorEvent25() override { events.push_back("25"); }
  void OnMirrorEvent26() override { events.push_back("26"); }
  std::vector<std::string> events;
};

class TraceRecorder final : public ITraceObserver {
 public:
  void OnTrace(uint32_t category, uint32_t level, const void* data, uint32_t length) override {
    std::lock_guard<std::mutex> l(m);
    // Other categories are dropped so that unrelated traces do not disturb the count of one record
    // per engine log line. The text is built from pointer and length, so no terminator is needed.
    if (category == 32) records.push_back({level, std::string(static_cast<const char*>(data), length)});
  }
  std::vector<std::pair<uint32_t, std::string>> Take() {
    std::lock_guard<std::mutex> l(m);
    return std::exchange(records, {});
  }

 private:
  std::mutex m;
  std::vector<std::pair<uint32_t, std::string>> records;
};

// ---- helpers ----

std::vector<std::string> Lines(dwx_control* c) { return sharetest::DwxCallLines(c); }

// The log lines of the engine capturer's own operations and its children, without queries.
std::vector<std::string> Calls(dwx_control* c) { return sharetest::DwxCallLines(c, "capturer.2 "); }

// Builds a cursor shape message: a 36-byte header, the mask, then the colours. Mask rows are
// padded to 32 bits, so a width of 8 takes (8 + 31) / 32 * 4 = 4 bytes a row and 32 bytes for 8
// rows. At 32 bits with a stride of 32 the colours add 256 bytes, 324 in total; at other depths
// they are as long as the mask.
std::vector<uint8_t> ShapeMessage(uint32_t width, uint32_t height, uint8_t depth, uint32_t stride, uint32_t hotX,
                                 uint32_t hotY, int32_t trimBytes = 0) {
  const uint32_t maskLen = (width + 31) / 32 * 4 * height;
  const uint32_t colorLen = depth == 32 ? stride * height : maskLen;
  std::vector<uint8_t> m(36 + maskLen + colorLen, 0);
  // The offsets used below, such as 10, 14 and 18, are not multiples of four, so words are copied
  // in as bytes instead of being stored through a uint32_t pointer.
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&m[at], &v, 4); };
  // trimBytes lowers the declared size alone. The buffer keeps its full length, so a case can
  // claim too few bytes while the memory behind the message still exists.
  put(0, uint32_t(m.size() - trimBytes));
  const uint16_t type = 202;
  std::memcpy(&m[4], &type, 2);
  put(10, hotX);
  put(14, hotY);
  put(18, width);
  put(22, height);
  put(26, stride);
  m[31] = depth;
  return m;
}

// Builds a cursor position message. The size takes bytes 0 to 3, the type 4 and 5, x 6 to 9 and y
// 10 to 13, which gives the 14 bytes it declares.
std::vector<uint8_t> PositionMessage(uint32_t x, uint32_t y) {
  std::vector<uint8_t> m(14, 0);
  const uint32_t size = 14;
  const uint16_t type = 203;
  std::memcpy(&m[0], &size, 4);
  std::memcpy(&m[4], &type, 2);
  std::memcpy(&m[6], &x, 4);
  std::memcpy(&m[10], &y, 4);
  return m;
}

// Fixture around one capturer and the engine behind it. It owns four things: the hold on the
// engine library, one reference to the recording input, the capturer made by Make, and the control
// reference obtained with it. A test calls Make once, drives the engine through m_ctl and reads
// what reached m_input or m_observer. ReleaseCapturer and Drop can be repeated, because they null
// what they release.
class CapturerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name has to be redirected before AcquireCapture asks for the engine, otherwise the load
    // would look for the DLL name itself.
    plat::module::testing::substitute("dwxshare.dll", DWXSHARE);
    // Our own hold keeps the engine mapped while a test reads its control object after the
    // capturer has gone.
    m_hold = CModuleManager::Instance().AcquireCapture();
    ASSERT_NE(m_hold, nullptr);
    m_input = new RecordingInput();
    // The fixture's own reference, given back in TearDown, so the recorded frames stay readable
    // after the capturer has disconnected from the input.
    m_input->AddRef();
  }
  void TearDown() override {
    // Comes before the hold is given back: releasing the control object runs engine code, which
    // must still be mapped at that point.
    Drop();
    m_input->Release();
    // The hold may already be gone, as CreationChecksItsOutPointerAndAMissingEngine returns it
    // itself and nulls the pointer.
    if (m_hold) CModuleManager::Instance().ReleaseCapture(m_hold);
    plat::module::testing::substitute("dwxshare.dll", "");
  }

  // Creates the capturer with m_observer and fetches the engine's control object through the
  // engine capturer's query. That query leaves a reference in m_ctl, which Drop releases. With
  // connect false no input is attached, which suits tests that look at calls and events and not at
  // pictures.
  void Make(bool connect = true, bool a = false, bool b = false) {
    IASCapturer* face = nullptr;
    ASSERT_EQ(CreateASCapturer(a, b, &m_observer, &face), PELAM_OK);
    m_cap = static_cast<CASCapturer*>(face);
    void* control = nullptr;
    ASSERT_EQ(m_cap->EngineCapturer()->query(kDwxQueryControl, &control), 0);
    m_ctl = static_cast<dwx_control*>(control);
    if (connect) {
      ASSERT_EQ(m_cap->Connect(m_input), PELAM_OK);
    }
  }
  // Releases the capturer; the control object (the engine capturer) lives on until Drop.
  void ReleaseCapturer() {
    if (m_cap) {
      // Disconnecting first ends the link to m_input while the capturer still exists; the
      // reference obtained at creation is given up after that.
      m_cap->Disconnect();
      static_cast<IASCapturer*>(m_cap)->Release();
      m_cap = nullptr;
    }
  }
  void Drop() {
    ReleaseCapturer();
    if (m_ctl) {
      m_ctl->release();
      m_ctl = nullptr;
    }
  }
  // A descriptor the capturer accepts, for tests to spoil one field at a time. The 64 x 48 picture
  // at 4 bytes a pixel is the 12288 bytes of m_pixels, and the region 8,4 with size 32 x 32 ends
  // at 40,36, inside the picture. rects points to the member m_rect so that it outlives this
  // function.
  dwx_frame_desc Desc(int32_t format = kDwxFormatBgra, int32_t bits = 32) {
    dwx_frame_desc d{};
    d.bits = bits;
    d.format = format;
    d.width = 64, d.height = 48;
    d.region_x = 8, d.region_y = 4, d.region_width = 32, d.region_height = 32;
    d.extra[0] = 64, d.extra[1] = 48;
    d.rects = m_rect;
    d.count = 1;
    return d;
  }
  // Selects the window of that name; a grab then gives one picture of its area in its colour,
  // and a name no window has is refused.
  void ExpectWindowByName(const char* name, const PelamRect& area, uint32_t bgra);
  // Wraps a kind and up to four values into a source. What the values hold depends on the kind: a
  // pointer to a name for 0, a window id for 1, and x, y, width and height for 2. The record lives
  // on this stack frame, so it exists just for the duration of SelectSource.
  HRESULT Select(uint32_t kind, intptr_t v0 = 0, intptr_t v1 = 0, intptr_t v2 = 0, intptr_t v3 = 0) {
    const ASCaptureSource s{kind, {v0, v1, v2, v3}};
    return m_cap->SelectSource(&s);
  }

  CCaptureLib* m_hold = nullptr;
  RecordingObserver m_observer;
  RecordingInput* m_input = nullptr;
  CASCapturer* m_cap = nullptr;
  dwx_control* m_ctl = nullptr;
  int32_t m_rect[4] = {0, 0, 16, 16};
  std::vector<uint8_t> m_pixels = std::vector<uint8_t>(64 * 48 * 4, 0x5A);
};

// ---- creation and initialisation ----

TEST_F(CapturerTest, InitialisesTheEngineWithItsRecords) {
  Make(false, true, true);
  // The log is read without clearing it after Make, because the calls wanted here are those made
  // during creation.
  const auto calls = Calls(m_ctl);
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "capturer.3 20 3 " + std::to_string(kDwxEngineTag));
  EXPECT_EQ(calls[1], "data.3 sink");
  // The misc object exists, so its face is answered.
  IASCapturer_Misc* misc = nullptr;
  ASSERT_EQ(QueryInterfaceAs(static_cast<IASCapturer*>(m_cap), &misc), PELAM_OK);
  const PelamRect r{1, 2, 3, 4};
  EXPECT_EQ(misc->SetMiscRect(&r), PELAM_OK);
  misc->Release();
  EXPECT_EQ(Calls(m_ctl).back(), "misc.3 1 2 3 4");
}

TEST_F(CapturerTest, QueryInterfaceAnswersTheFaces) {
  Make(false);
  IASCapturer_Misc* misc = nullptr;
  EXPECT_EQ(QueryInterfaceAs(static_cast<IASCapturer*>(m_cap), &misc), PELAM_OK);
  misc->Release();
  IAudioOutput* audio = nullptr;
  ASSERT_EQ(QueryInterfaceAs(static_cast<IASCapturer*>(m_cap), &audio), PELAM_OK);
  audio->Release();
  IASOutput* output = nullptr;
  ASSERT_EQ(QueryInterfaceAs(static_cast<IASCapturer*>(m_cap), &output), PELAM_OK);
  // Both sides are turned into void pointers so that plain addresses are compared. Between the
  // class types the compiler could adjust one pointer for its base and hide a difference.
  EXPECT_EQ(static_cast<void*>(output), static_cast<void*>(static_cast<IASCapturer*>(m_cap)));
  output->Release();
}

TEST_F(CapturerTest, CreationChecksItsOutPointerAndAMissingEngine) {
  EXPECT_EQ(CreateASCapturer(false, false, nullptr, nullptr), kInvalid);
  plat::module::testing::substitute("dwxshare.dll", "/nonexistent/libdwxshare.so");
  // The fixture's hold has to go first: with the engine still loaded, the new path might not be
  // tried at all. Nulling the pointer keeps TearDown from giving the hold back a second time.
  CModuleManager::Instance().ReleaseCapture(m_hold);
  m_hold = nullptr;
  IASCapturer* face = nullptr;
  EXPECT_EQ(CreateASCapturer(false, false, nullptr, &face), kFail);
  EXPECT_EQ(face, nullptr);
}

// ---- screen data ----

TEST_F(CapturerTest, ScreenDataFormatsAndChecks) {
  Make();
  struct Case {
    const char* name;
    void (*edit)(dwx_frame_desc&);
    bool delivered;
    uint32_t type, sub;
  };
  // A case edits one field of a fresh Desc, so a refusal can be put down to that field. The region
  // starts at x 8, so a width of 57 ends at 65, past 64; moved to y 20, its height of 32 ends at
  // 52, past 48. Formats 514 to 517 map to a type and a sub-format, for example 517 to type 7,
  // sub-format 1.
  const Case cases[] = {
      {"bgra", [](dwx_frame_desc&) {}, true, 2, 0},
      {"bgra at 24 bits", [](dwx_frame_desc& d) { d.bits = 24; }, false, 0, 0},
      {"514", [](dwx_frame_desc& d) { d.format = 514; }, true, 1, 0},
      {"515", [](dwx_frame_desc& d) { d.format = 515; }, true, 1, 1},
      {"516", [](dwx_frame_desc& d) { d.format = 516; }, true, 7, 0},
      {"517", [](dwx_frame_desc& d) { d.format = 517; }, true, 7, 1},
      {"other format", [](dwx_frame_desc& d) { d.format = 518; }, false, 0, 0},
      {"negative region x", [](dwx_frame_desc& d) { d.region_x = -1; }, false, 0, 0},
      {"negative region height", [](dwx_frame_desc& d) { d.region_height = -1; }, false, 0, 0},
      {"negative extra word", [](dwx_frame_desc& d) { d.extra[1] = -2; }, false, 0, 0},
      {"region past the width", [](dwx_frame_desc& d) { d.region_width = 57; }, false, 0, 0},
      {"region past the height", [](dwx_frame_desc& d) { d.region_y = 20; }, false, 0, 0},
      {"null rectangles with a count", [](dwx_frame_desc& d) { d.rects = nullptr; }, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_input->Clear();
    dwx_frame_desc d = Desc();
    c.edit(d);
    // The engine's call answers 0 for refused pictures as well, so the recorder's frame count is
    // what decides the case.
    EXPECT_EQ(m_ctl->call_screen_data(m_pixels.data(), uint32_t(m_pixels.size()), &d, 77), 0);
    const auto frames = m_input->Frames();
    ASSERT_EQ(frames.size(), c.delivered ? 1u : 0u);
    if (!c.delivered) continue;
    EXPECT_EQ(frames[0].format.format, c.type);
    EXPECT_EQ(frames[0].format.colorSpace, c.sub);
    EXPECT_EQ(frames[0].format.width, 64u);
    EXPECT_EQ(frames[0].visible, (PelamRect{8, 4, 32, 32}));
    EXPECT_EQ(frames[0].space.x, 64);
  }
  // Empty data is ignored too.
  m_input->Clear();
  dwx_frame_desc d = Desc();
  // A null pointer with a length and a real pointer with length 0 are tried apart, since either
  // alone must stop the delivery.
  m_ctl->call_screen_data(nullptr, 10, &d, 0);
  m_ctl->call_screen_data(m_pixels.data(), 0, &d, 0);
  EXPECT_TRUE(m_input->Frames().empty());
}

TEST_F(CapturerTest, RectanglesAreClippedToTheRegionAndCountFrames) {
  Make();
  dwx_frame_desc d = Desc();
  // The rectangles are in the region's coordinates, and the region is 32 x 32. The first ends at
  // -4 + 10 = 6 on both axes, and the second has 32 - 30 = 2 left on both.
  const int32_t rects[] = {-4, -4, 10, 10,  // clipped to 0,0,6,6
                           30, 30, 10, 10,  // clipped to 30,30,2,2
                           40, 0, 5, 5};    // outside the region: dropped
  d.rects = rects;
  d.count = 3;
  m_ctl->call_screen_data(m_pixels.data(), uint32_t(m_pixels.size()), &d, 5);
  // Only a rectangle outside the region: no rectangles, the counter stays.
  const int32_t outside[] = {32, 0, 4, 4};
  d.rects = outside;
  d.count = 1;
  m_ctl->call_screen_data(m_pixels.data(), uint32_t(m_pixels.size()), &d, 6);
  d.rects = rects;
  // Reuses the first rectangle of the earlier three, which is enough to make the counter move
  // again.
  d.count = 1;
  m_ctl->call_screen_data(m_pixels.data(), uint32_t(m_pixels.size()), &d, 7);
  const auto frames = m_input->Frames();
  ASSERT_EQ(frames.size(), 3u);
  ASSERT_EQ(frames[0].rects.size(), 2u);
  EXPECT_EQ(frames[0].rects[0], (PelamRect{0, 0, 6, 6}));
  EXPECT_EQ(frames[0].rects[1], (PelamRect{30, 30, 2, 2}));
  EXPECT_EQ(frames[0].counter, 1u);
  // The picture without rectangles is still delivered, with a null pointer and the counter
  // unchanged. The three deliveries therefore carry 1, 1 and 2.
  EXPECT_TRUE(frames[1].nullRects);
  EXPECT_EQ(frames[1].counter, 1u);
  EXPECT_EQ(frames[2].counter, 2u);
}

// ---- cursor ----

TEST_F(CapturerTest, CursorShapeChecks) {
  Make();
  // A position has to come first, because a shape is held back until one is known and even the
  // valid cases would then deliver nothing. The temporary message lives until the end of this
  // statement.
  m_ctl->call_cursor(PositionMessage(5, 6).data(), 0, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
    bool delivered;
  };
  // A message that declares 35 bytes, one less than the 36-byte header. The type's low byte is
  // stored at offset 4 and its high byte stays 0.
  std::vector<uint8_t> short35(35, 0);
  const uint32_t s35 = 35;
  std::memcpy(short35.data(), &s35, 4);
  short35[4] = 202;
  std::vector<uint8_t> depth8 = ShapeMessage(8, 8, 8, 8, 0, 0);
  // An 8 x 8 shape at 1 bit takes 36 + 32 + 32 = 100 bytes. Declaring 33 fewer leaves 67, one byte
  // short of the mask's end at 68; declaring 1 fewer leaves the colours one byte short. For 32
  // bits a row needs 8 x 4 = 32 bytes, so a stride of 28 is refused, while the 1-bit case is
  // accepted with a stride of 0.
  const Case cases[] = {
      {"32-bit", ShapeMessage(8, 8, 32, 32, 1, 2), true},
      {"1-bit", ShapeMessage(8, 8, 1, 0, 1, 2), true},
      {"below 36 bytes", short35, false},
      {"short mask", ShapeMessage(8, 8, 1, 0, 0, 0, 4 * 8 + 1), false},
      {"short 1-bit colour", ShapeMessage(8, 8, 1, 0, 0, 0, 1), false},
      {"short 32-bit colour", ShapeMessage(8, 8, 32, 32, 0, 0, 1), false},
      {"stride below width x 4", ShapeMessage(8, 8, 32, 28, 0, 0), false},
      {"depth 8", depth8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_input->Clear();
    m_ctl->call_cursor(c.message.data(), 0, 9);
    const auto cursors = m_input->Cursors();
    ASSERT_EQ(cursors.size(), c.delivered ? 1u : 0u);
    if (c.delivered) {
      EXPECT_EQ(cursors[0].image.hotX, 1);
      EXPECT_EQ(cursors[0].image.hotY, 2);
      EXPECT_EQ(cursors[0].position.x, 5);
      // Eight rows of 4 bytes, since an 8-pixel mask row is padded to 32 bits.
      EXPECT_EQ(cursors[0].image.maskLength, 32u);
    }
  }
  // Kind 6 and other types are ignored.
  m_input->Clear();
  // The same message as the accepted 32-bit case; the second argument, 6 instead of 0, is what
  // makes the capturer ignore it.
  m_ctl->call_cursor(ShapeMessage(8, 8, 32, 32, 1, 2).data(), 6, 0);
  EXPECT_TRUE(m_input->Cursors().empty());
}

TEST_F(CapturerTest, AShapeWaitsForTheFirstPosition) {
  Make();
  m_ctl->call_cursor(ShapeMessage(4, 4, 32, 16, 1, 1).data(), 0, 0);
  // With no position known yet the shape is kept, not lost: the position message that follows
  // brings out the delivery, with counter 1.
  EXPECT_TRUE(m_input->Cursors().empty());
  m_ctl->call_cursor(PositionMessage(100, 200).data(), 0, 0);
  auto cursors = m_input->Cursors();
  ASSERT_EQ(cursors.size(), 1u);
  EXPECT_EQ(cursors[0].counter, 1u);
  EXPECT_EQ(cursors[0].position.x, 100);
  EXPECT_EQ(cursors[0].position.y, 200);
  EXPECT_EQ(cursors[0].image.bitsPerPixel, 32);
}

TEST_F(CapturerTest, A32BitShapeWithoutAlphaIsRewrittenByItsMask) {
  Make();
  m_ctl->call_cursor(PositionMessage(1, 1).data(), 0, 0);
  std::vector<uint8_t> m = ShapeMessage(4, 1, 32, 16, 0, 0);
  // Mask bits 1, 1, 0, 0 (most significant first); colours 0x123456, 0, 0x654321, 0.
  m[36] = 0xC0;
  const uint32_t colours[4] = {0x00123456, 0, 0x00654321, 0};
  std::memcpy(&m[40], colours, 16);
  m_ctl->call_cursor(m.data(), 0, 0);
  const auto cursors = m_input->Cursors();
  ASSERT_EQ(cursors.size(), 1u);
  uint32_t out[4];
  std::memcpy(out, cursors[0].color.data(), 16);
  // With the mask bit set, a colour is inverted and made opaque: 0x123456 gives 0xEDCBA9 under
  // alpha 0xFF. A set bit with colour 0 becomes fully transparent. With the bit clear the colour
  // is kept and made opaque, so 0 turns into opaque black.
  EXPECT_EQ(out[0], 0xFFEDCBA9u);
  EXPECT_EQ(out[1], 0u);
  EXPECT_EQ(out[2], 0xFF654321u);
  EXPECT_EQ(out[3], 0xFF000000u);
  // A shape with alpha stays as it is.
  const uint32_t alpha[4] = {0x80123456, 0, 0, 0};
  std::memcpy(&m[40], alpha, 16);
  m_ctl->call_cursor(m.data(), 0, 0);
  std::memcpy(out, m_input->Cursors().back().color.data(), 16);
  EXPECT_EQ(out[0], 0x80123456u);
  EXPECT_EQ(out[1], 0u);
}

// ---- window message, audio, notify, sharing events, log ----

TEST_F(CapturerTest, WindowMessageAudioAndNotify) {
  Make();
  // The message has its size at 0, its type at 4 and two rectangles of 16 bytes at 10 and 26, so
  // it ends at 42. Bytes 6 to 9 stay zero.
  std::vector<uint8_t> m(42, 0);
  const uint32_t words[] = {42};
  std::memcpy(&m[0], words, 4);
  const uint16_t type = 200;
  std::memcpy(&m[4], &type, 2);
  // The message gives edges, while the observer gets sizes. 10,20,110,220 becomes width 110 - 10 =
  // 100 and height 220 - 20 = 200, and 1,2,3,5 becomes 2 by 3.
  const uint32_t first[] = {10, 20, 110, 220}, second[] = {1, 2, 3, 5};
  std::memcpy(&m[10], first, 16);
  std::memcpy(&m[26], second, 16);
  m_ctl->call_window_message(m.data());
  EXPECT_EQ(m_observer.Take(), std::vector<std::string>({"6 10,20,100,200 1,2,2,3"}));

  auto* audio = new RecordingAudio();
  audio->AddRef();
  IAudioOutput* port = nullptr;
  ASSERT_EQ(QueryInterfaceAs(static_cast<IASCapturer*>(m_cap), &port), PELAM_OK);
  ASSERT_EQ(port->Connect(audio), PELAM_OK);
  const uint8_t samples[] = {1, 2, 3, 4};
  const uint32_t format[] = {48000, 2, 16};
  m_ctl->call_audio(samples, 4, format, 99);
  EXPECT_EQ(audio->got, std::vector<uint8_t>({1, 2, 3, 4}));
  // The engine's format words are 48000, 2, 16; in AudioSampleInfo the first two change places.
  EXPECT_EQ(audio->last, (AudioSampleInfo{2, 48000, 16}));
  EXPECT_EQ(audio->timeMs, 99u);
  // The mirror sink's audio goes the same way.
  audio->got.clear();
  // Calls the capturer through its mirror sink base, without going through the engine. The length
  // of 2 differs from the 4 bytes before, so the check cannot pass on the earlier block.
  static_cast<dwx_ms_sink*>(m_cap)->on_audio(samples, 2, format, 1);
  EXPECT_EQ(audio->got.size(), 2u);
  // The AS port is another port.
  IASInput* as = nullptr;
  // Connecting an audio input must not have replaced the picture input. GetConnected hands out a
  // reference, which is released below.
  m_cap->GetConnected(&as);
  EXPECT_EQ(as, static_cast<IASInput*>(m_input));
  if (as) as->Release();
  port->Disconnect();
  port->Release();
  audio->Release();

  m_ctl->call_notify(3, 4);
  EXPECT_EQ(m_observer.Take(), std::vector<std::string>({"16 3 4"}));
}

TEST_F(CapturerTest, SharingEvents) {
  Make(false);
  const uint32_t word = 1234;
  struct Case {
    int32_t event, flags;
    const void* data;
    std::vector<std::string> expected;
  };
  // Flags of 0 in event 250 mean that remote control is available, and 3 means it is not. Event
  // 254 keeps the low six bits, so 0x7F arrives as 63. Event 259 reads a word from the data and
  // reports 0 when the pointer is null. Event 263 passes 2 but drops 3, and 252 and 999 lead to no
  // callback.
  const Case cases[] = {
      {250, 0, nullptr, {"1 1"}},     {250, 3, nullptr, {"1 0"}},       {251, 7, nullptr, {"2 7"}},
      {253, 0x141, nullptr, {"3 1"}}, {254, 0x7F, nullptr, {"4 63"}},   {256, 0, nullptr, {"5"}},
      {257, 0, nullptr, {"11"}},      {259, 2, &word, {"7 2 1234"}},    {259, 2, nullptr, {"7 2 0"}},
      {261, 5, nullptr, {"8 1"}},     {262, 0, nullptr, {"9 0"}},       {263, 2, nullptr, {"10 2"}},
      {263, 3, nullptr, {}},          {252, 0, nullptr, {}},            {999, 0, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    EXPECT_EQ(m_ctl->raise_sharing_event(c.event, c.flags, c.data), 0);
    EXPECT_EQ(m_observer.Take(), c.expected);
  }
}

TEST_F(CapturerTest, EngineLogLevelsBecomeTraceMasks) {
  TraceRecorder trace;
  SetTraceObserver(&trace);
  Make(false);
  // Throws away what creation itself traced, so that the loop finds exactly one record for its own
  // line.
  trace.Take();
  // Engine levels 1, 2 and 3 become the masks 2, 4 and 8. Level 4 shares 8 with level 3, and the
  // levels outside that range tried here, 0 and 9, become 1.
  const std::pair<int32_t, uint32_t> levels[] = {{1, 2}, {2, 4}, {3, 8}, {4, 8}, {0, 1}, {9, 1}};
  for (const auto& [level, mask] : levels) {
    m_ctl->log(level, "line", 4);
    const auto got = trace.Take();
    ASSERT_EQ(got.size(), 1u) << level;
    EXPECT_EQ(got[0].first, mask) << level;
    EXPECT_EQ(got[0].second, "line");
  }
  // The recorder is a local object, so it is taken out before it goes out of scope and later
  // traces cannot reach it.
  SetTraceObserver(nullptr);
}

TEST_F(CapturerTest, SinkQueryNumbers) {
  Make(false);
  auto* sink = static_cast<dwx_sharing_sink*>(m_cap);
  void* out = nullptr;
  // Hexadecimal 0x10000005 and decimal 10000005 look alike but are different numbers. The first is
  // refused with -1 and a null result, and the second is answered with the mirror sink, so the
  // constant in the capturer must stay decimal.
  EXPECT_EQ(sink->query(0x10000005, &out), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(sink->query(10000005, &out), 0);
  EXPECT_EQ(out, static_cast<dwx_ms_sink*>(m_cap));
  EXPECT_EQ(sink->query(0x30000001, &out), 0);
  EXPECT_EQ(out, static_cast<dwx_captured_data_sink*>(m_cap));
  EXPECT_EQ(sink->query(0x10000003, &out), 0);
  EXPECT_EQ(out, static_cast<dwx_sharing_sink*>(m_cap));
  EXPECT_EQ(sink->query(0x10002002, &out), 0);
  EXPECT_EQ(sink->query(0x10001001, &out), 0);
  // Both calls answer 1, although one adds and the other releases, so the answers are not a
  // running count.
  EXPECT_EQ(sink->add_ref(), 1);
  EXPECT_EQ(sink->release(), 1);
}

// ---- faces ----

TEST_F(CapturerTest, StartOnceAndStartAnswers) {
  Make(false);
  m_ctl->use_simulated_desktop(64, 64);
  m_ctl->clear_call_log();
  EXPECT_EQ(m_cap->Start(7, 8, 5), PELAM_OK);
  // Starting again succeeds but leaves no second line in the engine's log. The single line also
  // shows the third argument, 5, arriving as 1.
  EXPECT_EQ(m_cap->Start(7, 8, 5), PELAM_OK);
  EXPECT_EQ(Calls(m_ctl), std::vector<std::string>({"capturer.5 16 7 8 1"}));
  EXPECT_EQ(m_cap->Stop(), PELAM_OK);
  EXPECT_EQ(m_cap->Stop(), PELAM_OK);
  // Three engine answers have results of their own; others, such as 7 and -2, fall back to the
  // general failure. A refused start does not count as started, since the next Start in the loop
  // reaches the engine again and gets the new answer.
  const std::pair<int32_t, HRESULT> answers[] = {
      {-1, HRESULT(0x80010001u)}, {-3, HRESULT(0x80010002u)}, {-4, HRESULT(0x80010003u)}, {7, kFail}, {-2, kFail}};
  for (const auto& [answer, result] : answers) {
    m_ctl->set_start_answer(answer);
    EXPECT_EQ(m_cap->Start(0, 0, 0), result) << answer;
  }
  m_ctl->set_start_answer(0);
  EXPECT_EQ(m_cap->Start(0, 0, 0), PELAM_OK);
}

TEST_F(CapturerTest, SelectSourceKinds) {
  Make(false);
  m_ctl->use_simulated_desktop(64, 64);
  m_ctl->clear_call_log();
  // Without a region the engine receives 4294967297, which is 2^32 + 1, in all four places. The
  // next call's region 1,2 with size 30 x 40 is passed as edges, 1 2 31 42.
  EXPECT_EQ(Select(2), PELAM_OK);
  EXPECT_EQ(Select(2, 1, 2, 30, 40), PELAM_OK);
  EXPECT_EQ(Select(3, 5, 6), PELAM_OK);
  EXPECT_EQ(Select(7), PELAM_OK);
  EXPECT_EQ(Select(0, 0), kInvalid);
  EXPECT_EQ(Select(8), kInvalid);
  EXPECT_EQ(Select(4), PELAM_OK);
  // A second selection of kind 4 succeeds without another engine call: the expected log has a
  // single "capturer.12".
  EXPECT_EQ(Select(4), PELAM_OK);
  EXPECT_EQ(Select(5), PELAM_OK);  // no mirror object: operation 13 with null
  EXPECT_EQ(Select(6), kFail);     // needs the mirror object
  EXPECT_EQ(Calls(m_ctl), std::vector<std::string>({
                              "capturer.10 4293967297 4293967297 4293967297 4293967297",
                              "capturer.10 1 2 31 42",
                              "capturer.11 5 6",
                              "capturer.14",
                              "capturer.12",
                              "capturer.13 null",
                          }));
  RecordingMirrorSink ms;
  ASSERT_EQ(m_cap->StartMirrorServer(&ms), PELAM_OK);
  // Once a mirror object exists the two kinds swap: 5 fails where it passed before, and 6 passes
  // where it failed.
  EXPECT_EQ(Select(5), kFail);
  m_ctl->clear_call_log();
  EXPECT_EQ(Select(6), PELAM_OK);
  EXPECT_EQ(Calls(m_ctl).back(), "capturer.13 mirror");
  // A refused selection is a failure, and so is a name no window of the desktop has.
  m_ctl->refuse_options(true);
  EXPECT_EQ(Select(2), kFail);
  EXPECT_EQ(Select(1, 5), kFail);
  m_ctl->refuse_options(false);
  EXPECT_EQ(Select(0, reinterpret_cast<intptr_t>("Fenêtre")), kFail);
  EXPECT_EQ(Calls(m_ctl).back(), "capturer.8 Fenêtre");
  // Malformed UTF-8 never reaches the engine.
  m_ctl->clear_call_log();
  // The byte 0xC3 opens a two-byte UTF-8 sequence, but "(" cannot continue one. The name is
  // rejected during conversion, so the log must stay empty.
  EXPECT_EQ(Select(0, reinterpret_cast<intptr_t>("\xC3(")), kFail);
  EXPECT_TRUE(Calls(m_ctl).empty());
}

TEST_F(CapturerTest, OptionsAndIdLists) {
  Make(false);
  m_ctl->clear_call_log();
  EXPECT_EQ(m_cap->SetOption101On(), PELAM_OK);
  EXPECT_EQ(m_cap->SetOption101Off(), PELAM_OK);
  EXPECT_EQ(m_cap->SetOption100(42), PELAM_OK);
  EXPECT_EQ(m_cap->SetOption102(3), PELAM_OK);
  EXPECT_EQ(m_cap->SetOption112(4), PELAM_OK);
  EXPECT_EQ(m_cap->SetOption113(5), PELAM_OK);
  EXPECT_EQ(m_cap->SetOption111(true), PELAM_OK);
  EXPECT_EQ(m_cap->SetOption115(false), PELAM_OK);
  EXPECT_EQ(m_cap->SetOption114(1), PELAM_OK);
  EXPECT_EQ(m_cap->SetOption114(2), kInvalid);
  EXPECT_EQ(m_cap->SetOption110(true), PELAM_OK);
  EXPECT_EQ(m_cap->EngineOperation15(), PELAM_OK);
  EXPECT_EQ(m_cap->EngineOperation16(9), PELAM_OK);
  const uint32_t ids[] = {11, 12, 13, 14, 15, 16};
  // The first two arguments are logged one higher, so 0, 1 appears as 1 2. The logged size is 28
  // for both two and four ids, and 52, which is 28 + 6 x 4, for six. An index of 2 in either place
  // is refused before the engine is called.
  EXPECT_EQ(m_cap->SetIdList(0, 1, ids, 2), PELAM_OK);
  EXPECT_EQ(m_cap->SetIdList(1, 0, ids, 4), PELAM_OK);
  EXPECT_EQ(m_cap->SetIdList(1, 1, ids, 6), PELAM_OK);
  EXPECT_EQ(m_cap->SetIdList(2, 0, ids, 1), kInvalid);
  EXPECT_EQ(m_cap->SetIdList(0, 2, ids, 1), kInvalid);
  EXPECT_EQ(Calls(m_ctl), std::vector<std::string>({
                              "capturer.7 101 1",
                              "capturer.7 101 0",
                              "capturer.7 100 42",
                              "capturer.7 102 3",
                              "capturer.7 112 4",
                              "capturer.7 113 5",
                              "capturer.7 111 1",
                              "capturer.7 115 0",
                              "capturer.7 114 1",
                              "capturer.7 110 1",
                              "capturer.15",
                              "capturer.16 9",
                              "capturer.7 107 28 1 2 2 11 12",
                              "capturer.7 107 28 2 1 4 11 12 13 14",
                              "capturer.7 107 52 2 2 6 11 12 13 14 15 16",
                          }));
  // From here on the engine refuses, and that must come back as a failure and not be swallowed.
  m_ctl->refuse_options(true);
  EXPECT_EQ(m_cap->SetOption100(1), kFail);
  EXPECT_EQ(m_cap->SetIdList(0, 0, ids, 1), kFail);
  EXPECT_EQ(m_cap->EngineOperation15(), kFail);
}

TEST_F(CapturerTest, DestructionCallsTheEngineInOrder) {
  Make(false);
  m_ctl->use_simulated_desktop(64, 64);
  ASSERT_EQ(m_cap->Start(0, 0, 0), PELAM_OK);
  RecordingControlSink rc;
  // RemoteControl has to raise event 250 by hand before this call can succeed; after Start on the
  // simulated desktop it succeeds without that.
  ASSERT_EQ(m_cap->StartControl(&rc), PELAM_OK);
  ASSERT_EQ(Select(4), PELAM_OK);
  RecordingMirrorSink ms;
  ASSERT_EQ(m_cap->StartMirrorServer(&ms), PELAM_OK);
  ASSERT_EQ(m_cap->StartAnnotation(0, 0, nullptr, 0, 0, nullptr), PELAM_OK);
  // Cleared after the whole setup, so the log holds the calls of the teardown and nothing else.
  m_ctl->clear_call_log();
  // Not Drop, because m_ctl must stay alive for its log to be read after the capturer has gone.
  ReleaseCapturer();
  // Lines is used here and not Calls, since the query "capturer.2 805306368" (0x30000000) is part
  // of the expected order. The annotation, remote and mirror objects are shut down and the data
  // sinks set to null before the capturer's last call, "capturer.4"; a sink still set at that
  // point could be called while its owner is being destroyed.
  EXPECT_EQ(Lines(m_ctl), std::vector<std::string>({
                              "annotation.4",
                              "remote.4",
                              "remote.8 0",
                              "capturer.6",
                              "mirror.15",
                              "mirror.16",
                              "capturer.2 805306368",
                              "data.3 null",
                              "data.4 null",
                              "capturer.4",
                          }));
}

// ---- extensions ----

TEST_F(CapturerTest, PushedI420ComesBackByteForByte) {
  Make();
  ASSERT_EQ(Select(4), PELAM_OK);
  // An I420 picture takes one and a half bytes a pixel: 32 x 16 x 3 / 2 = 768. The values step by
  // 7, so bytes that were shifted or swapped between planes would show in the comparison.
  std::vector<uint8_t> picture(32 * 16 * 3 / 2);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7);
  const PelamRect region{2, 2, 20, 10};
  EXPECT_EQ(m_cap->PushI420(picture.data(), uint32_t(picture.size()), 32, 16, &region, 0), PELAM_OK);
  EXPECT_EQ(m_cap->PushI420(picture.data(), uint32_t(picture.size()), 32, 16, &region, 0), PELAM_OK);
  // The second push has the same layout and is not configured again. The third changes the
  // sub-format from 0 to 1, which raises the count to 2.
  EXPECT_EQ(m_ctl->configure_count(), 1u);
  EXPECT_EQ(m_cap->PushI420(picture.data(), uint32_t(picture.size()), 32, 16, &region, 1), PELAM_OK);
  EXPECT_EQ(m_ctl->configure_count(), 2u);
  const auto frames = m_input->Frames();
  ASSERT_EQ(frames.size(), 3u);
  // The whole picture arrives, not just the region; the region is reported through visible.
  EXPECT_EQ(frames[0].data, picture);
  EXPECT_EQ(frames[0].format.format, 1u);
  EXPECT_EQ(frames[0].format.colorSpace, 0u);
  EXPECT_EQ(frames[2].format.colorSpace, 1u);
  EXPECT_EQ(frames[0].visible, region);
  // The last log line belongs to the push itself, so the configuration is the one before it.
  // Sub-format 1 is sent as engine format 515, the same pairing that ScreenDataFormatsAndChecks
  // sees on the way back.
  EXPECT_EQ(Calls(m_ctl)[Calls(m_ctl).size() - 2], "external.3 32 16 32 2 2 20 10 515");
}

TEST_F(CapturerTest, PushI420Checks) {
  Make();
  std::vector<uint8_t> picture(32 * 16 * 3 / 2, 1);
  const PelamRect ok{0, 0, 32, 16};
  // Without an external source object the engine is not reached.
  EXPECT_EQ(m_cap->PushI420(picture.data(), uint32_t(picture.size()), 32, 16, &ok, 0), kFail);
  ASSERT_EQ(Select(4), PELAM_OK);
  const uint32_t n = uint32_t(picture.size());
  struct Case {
    const char* name;
    const uint8_t* data;
    uint32_t count, w, h;
    PelamRect region;
    uint32_t sub;
  };
  // A region at x 1 with width 32 ends at 33, past 32, and one at y 8 with height 9 ends at 17,
  // past 16. The huge picture has 0x10000 x 0x10000 = 2^32 pixels, which is 0 in 32-bit
  // arithmetic, so the size check has to be done in a wider type or the small count would pass.
  const Case cases[] = {
      {"null data", nullptr, n, 32, 16, ok, 0},
      {"zero count", picture.data(), 0, 32, 16, ok, 0},
      {"sub-format 2", picture.data(), n, 32, 16, ok, 2},
      {"zero width", picture.data(), n, 0, 16, ok, 0},
      {"region past the right edge", picture.data(), n, 32, 16, {1, 0, 32, 16}, 0},
      {"region past the bottom", picture.data(), n, 32, 16, {0, 8, 32, 9}, 0},
      {"empty region", picture.data(), n, 32, 16, {0, 0, 0, 16}, 0},
      {"count below the picture", picture.data(), n - 1, 32, 16, ok, 0},
      {"huge picture, small count", picture.data(), n, 0x10000, 0x10000, ok, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m_cap->PushI420(c.data, c.count, c.w, c.h, &c.region, c.sub), kInvalid);
  }
  // Refused pushes must leave no trace: the source is not configured and no picture comes back.
  EXPECT_EQ(m_ctl->configure_count(), 0u);
  EXPECT_TRUE(m_input->Frames().empty());
  // Another selection drops the source: pushes fail again.
  ASSERT_EQ(Select(2), PELAM_OK);
  EXPECT_EQ(m_cap->PushI420(picture.data(), n, 32, 16, &ok, 0), kFail);
}

TEST_F(CapturerTest, ConvertingPushesCutToEvenSizes) {
  Make();
  ASSERT_EQ(Select(4), PELAM_OK);
  std::vector<uint8_t> rgb(641 * 481 * 3);
  // The second term adds a slow drift to the step of 13, so rows differ and a wrong stride would
  // change the converted picture.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 13 + i / 641);
  const PelamRect whole{0, 0, 641, 481};
  ASSERT_EQ(m_cap->PushRgb24(rgb.data(), 1, 641 * 3, 641, 481, &whole), PELAM_OK);
  auto calls = Calls(m_ctl);
  // The odd width and height are cut from 641 x 481 to 640 x 480, and the region along with them.
  EXPECT_EQ(calls[calls.size() - 2], "external.3 640 480 640 0 0 640 480 514");
  const PelamRect shifted{1, 0, 640, 480};
  ASSERT_EQ(m_cap->PushRgb24(rgb.data(), 1, 641 * 3, 641, 481, &shifted), PELAM_OK);
  calls = Calls(m_ctl);
  // The region starts at 1 and would end at 641. The cut picture ends at 640, so the width becomes
  // 639 while x stays 1.
  EXPECT_EQ(calls[calls.size() - 2], "external.3 640 480 640 1 0 639 480 514");
  // The pushed picture equals the engine's own conversion of the same pixels.
  CVideoProcess process;
  std::vector<uint8_t> expected(640 * 480 * 3 / 2);
  // The source stride stays 641 x 3 although just 640 pixels of a row are converted. In the
  // target, U starts after 640 x 480 bytes and V a quarter of that further on, with 320 bytes in a
  // chroma row.
  ASSERT_TRUE(process.ConvertBgr888ToI420(1, rgb.data(), 641 * 3, expected.data(), expected.data() + 640 * 480,
                                          expected.data() + 640 * 480 * 5 / 4, 640, 320, 640, 480));
  EXPECT_EQ(m_input->Frames().back().data, expected);

  std::vector<uint8_t> bgra(100 * 50 * 4);
  for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = uint8_t(i * 31);
  const PelamRect r{0, 0, 100, 50};
  // A stride of 0 means tightly packed rows: the picture must equal the conversion made below with
  // 100 x 4 = 400 bytes a row.
  ASSERT_EQ(m_cap->PushRgb32(bgra.data(), 1, 0, 100, 50, &r), PELAM_OK);
  std::vector<uint8_t> expected32(100 * 50 * 3 / 2);
  ASSERT_TRUE(process.ConvertRgb32ToI420(1, bgra.data(), 400, expected32.data(), expected32.data() + 5000,
                                         expected32.data() + 6250, 100, 50, 100, 50));
  EXPECT_EQ(m_input->Frames().back().data, expected32);
  // The other two converters push as well.
  EXPECT_EQ(m_cap->PushFormat7(bgra.data(), 1, 0, 100, 50, &r), PELAM_OK);
  EXPECT_EQ(m_cap->PushFormat12(bgra.data(), 1, 0, 100, 50, &r), PELAM_OK);

  // Checks of the converting pushes.
  EXPECT_EQ(m_cap->PushRgb32(nullptr, 1, 0, 100, 50, &r), kInvalid);
  EXPECT_EQ(m_cap->PushRgb32(bgra.data(), 0, 0, 100, 50, &r), kInvalid);
  const PelamRect one{0, 0, 1, 1};
  // Cut to even sizes, a 1 x 1 picture is 0 x 0, so it is refused even though the region fits the
  // picture as given.
  EXPECT_EQ(m_cap->PushRgb32(bgra.data(), 1, 0, 1, 1, &one), kInvalid);
  // The region is the last column of a picture 101 wide. The cut to 100 removes that column and
  // leaves the region empty.
  const PelamRect edge{100, 0, 1, 50};
  EXPECT_EQ(m_cap->PushRgb32(bgra.data(), 1, 0, 101, 50, &edge), kInvalid);  // empty once cut
}

TEST_F(CapturerTest, RemoteControl) {
  Make(false);
  RecordingControlSink sink;
  EXPECT_EQ(m_cap->StartControl(&sink), kFail);  // before event 250
  EXPECT_EQ(m_cap->ControlOperation5(), kFail);
  // Nonzero flags mean that control is not available, so the start must still fail; the event with
  // flags 0 then opens it.
  m_ctl->raise_sharing_event(250, 1, nullptr);
  EXPECT_EQ(m_cap->StartControl(&sink), kFail);
  m_ctl->raise_sharing_event(250, 0, nullptr);
  ASSERT_EQ(m_cap->StartControl(&sink), PELAM_OK);
  EXPECT_EQ(m_cap->StartControl(&sink), kFail);  // one exists
  // The engine raises three words, and the sink is handed the first two.
  m_ctl->raise_remote_input(1, 2, 3);
  EXPECT_EQ(sink.inputs, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}}));
  EXPECT_EQ(m_cap->ControlOperation7(5, 6), PELAM_OK);
  EXPECT_EQ(Calls(m_ctl).back(), "remote.7 5 6");
  EXPECT_EQ(m_cap->StopControl(), PELAM_OK);
  EXPECT_EQ(m_cap->ControlOperation6(), kFail);
}

// A viewer's remote-control input in the same process reaches the presenter's control sink.
TEST_F(CapturerTest, ViewerInputReachesThePresenter) {
  Make(false);
  RecordingControlSink sink;
  m_ctl->raise_sharing_event(250, 0, nullptr);
  ASSERT_EQ(m_cap->StartControl(&sink), PELAM_OK);
  dwx_viewer* viewer = nullptr;
  // The viewer is created through the same library hold as the capturer, so both live in one
  // engine, which passes input from one to the other.
  ASSERT_EQ(reinterpret_cast<dwx_create_viewer_fn>(m_hold->dwx_create_viewer)(&viewer), 0);
  const dwx_init_record init{20, nullptr, 0, 0, kDwxEngineTag};
  EXPECT_EQ(viewer->initialize(&init), 0);
  const dwx_viewer_record second{8, kDwxViewerTag};
  EXPECT_EQ(viewer->configure(&second), 0);
  // Differs from the accepted record in its first word alone, 12 instead of 8, and that is enough
  // for the engine to refuse it.
  const dwx_viewer_record wrong{12, kDwxViewerTag};
  EXPECT_NE(viewer->configure(&wrong), 0);
  dwx_viewer_remote_control* remote = viewer->remote_control();
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->op7(40, 41), 0);
  EXPECT_EQ(sink.inputs, (std::vector<std::pair<uint32_t, uint32_t>>{{40, 41}}));
  // Once the presenter stops control, nothing reaches it.
  EXPECT_EQ(m_cap->StopControl(), PELAM_OK);
  // The viewer's call still answers 0 after control has stopped, so the unchanged size of the
  // sink's list is the real check.
  EXPECT_EQ(remote->op7(1, 2), 0);
  EXPECT_EQ(sink.inputs.size(), 1u);
  remote->release();
  viewer->release();
}

TEST_F(CapturerTest, MirrorServer) {
  Make(false);
  // A property needs the mirror object, which does not exist until StartMirrorServer.
  EXPECT_EQ(m_cap->SetProperty31(true), kFail);
  RecordingMirrorSink first, second;
  m_ctl->clear_call_log();
  ASSERT_EQ(m_cap->StartMirrorServer(&first), PELAM_OK);
  EXPECT_EQ(Calls(m_ctl), std::vector<std::string>({"capturer.22", "mirror.3 sink", "mirror.4 30 2 0", "mirror.5 10 33",
                                                    "mirror.5 11 48"}));
  // A second start is answered with success but does not replace the sink: the event raised next
  // reaches first, and second stays empty.
  EXPECT_EQ(m_cap->StartMirrorServer(&second), PELAM_OK);
  m_ctl->raise_mirror_event(20, nullptr, 0);
  EXPECT_EQ(first.events, std::vector<std::string>({"20"}));
  EXPECT_TRUE(second.events.empty());

  uint8_t keys[256] = {};
  // The key data is accepted at a length of 256 and ignored at 255. It reaches the sink as two
  // blocks of 128, the second starting 128 bytes after the first.
  m_ctl->raise_mirror_event(21, keys, 255);
  m_ctl->raise_mirror_event(21, keys, 256);
  const uint32_t one = 1, three = 3, zero = 0;
  m_ctl->raise_mirror_event(23, &one, 0);
  // Event 23 passes for the value 1 and event 24 for 0, while 3 is dropped for both. Event 27 is
  // not forwarded either, so none of these appear in the list below.
  m_ctl->raise_mirror_event(23, &three, 0);
  m_ctl->raise_mirror_event(24, &zero, 0);
  m_ctl->raise_mirror_event(24, &three, 0);
  m_ctl->raise_mirror_event(22, nullptr, 9);
  m_ctl->raise_mirror_event(25, nullptr, 0);
  m_ctl->raise_mirror_event(26, nullptr, 0);
  m_ctl->raise_mirror_event(27, nullptr, 0);
  EXPECT_EQ(first.events, std::vector<std::string>({"20", "21 128 128 128", "23 1", "24 0", "22 9", "25", "26"}));

  m_ctl->clear_call_log();
  EXPECT_EQ(m_cap->SetProperty31(true), PELAM_OK);
  // Strings are sent with their terminator: "ab" is logged as 3 bytes, 61 62 00. Property 38 packs
  // its four values into 16 bytes with the low byte first.
  EXPECT_EQ(m_cap->SetProperty32("ab"), PELAM_OK);
  const uint8_t bytes[] = {0xDE, 0xAD};
  EXPECT_EQ(m_cap->SetProperty33(bytes, 2), PELAM_OK);
  EXPECT_EQ(m_cap->SetProperty34(7), PELAM_OK);
  EXPECT_EQ(m_cap->SetProperty35(false), PELAM_OK);
  EXPECT_EQ(m_cap->SetProperty36("c"), PELAM_OK);
  EXPECT_EQ(m_cap->SetProperty38(1, 2, 3, 4), PELAM_OK);
  // The mode is passed one higher, so 2 is logged as "mirror.14 3". Mode 3 is refused and leaves
  // no line.
  EXPECT_EQ(m_cap->MirrorSetMode14(2), PELAM_OK);
  EXPECT_EQ(m_cap->MirrorSetMode14(3), kInvalid);
  uintptr_t value = 0;
  const PelamRect r{1, 2, 3, 4};
  EXPECT_EQ(m_cap->MirrorGetValue7(&value, &r), PELAM_OK);
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(Calls(m_ctl), std::vector<std::string>({
                              "mirror.4 31 1 0",
                              "mirror.4 32 0 3 616200",
                              "mirror.4 33 0 2 dead",
                              "mirror.4 34 7 0",
                              "mirror.4 35 0 0",
                              "mirror.4 36 0 2 6300",
                              "mirror.4 38 0 16 01000000020000000300000004000000",
                              "mirror.14 3",
                              "mirror.7 1 2 3 4",
                          }));
  EXPECT_EQ(m_cap->StopMirrorServer(), PELAM_OK);
  // The first stop let the mirror object go, so a second one has nothing to act on and fails.
  EXPECT_EQ(m_cap->StopMirrorServer(), kFail);
}

// ---- annotation ----

class RecordingAnnoSink final : public IASAnnoSink {
 public:
  void OnAnnotationEvent(uint32_t kind, uint32_t a, uint32_t b, uint32_t c) override {
    events.push_back("event " + std::to_string(kind) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                     std::to_string(c));
  }
  void OnAnnotationNotify(uint32_t type, uint32_t a, uint32_t b) override {
    events.push_back("notify " + std::to_string(type) + " " + std::to_string(a) + " " + std::to_string(b));
  }
  std::vector<std::string> events;
};

// A style chosen to show the conversions: a factor below 0.5, bits wider than one byte, alphas of
// 200, 0 and 255, and the first and last byte of the 512-byte block set, so that a copy that is
// too short is noticed.
ASAnnoToolStyle Style() {
  ASAnnoToolStyle s{};
  s.kind1 = 1;
  s.style = 5;
  s.mode1 = 2;
  s.mode2 = 0;
  s.value = 77;
  const uint8_t c1[4] = {1, 2, 3, 200}, c2[4] = {9, 8, 7, 0}, c3[4] = {250, 251, 252, 255};
  std::memcpy(s.color1, c1, 4);
  std::memcpy(s.color2, c2, 4);
  std::memcpy(s.color3, c3, 4);
  s.kind2 = 0;
  s.kind3 = 1;
  s.data[0] = 0x42;
  s.data[511] = 0x24;
  s.size = 9;
  s.factor = 0.4f;
  s.bits = 0x1FF;
  return s;
}

TEST_F(CapturerTest, Annotation) {
  Make(false);
  IASAnnoter* anno = nullptr;
  ASSERT_EQ(QueryInterfaceAs(static_cast<IASCapturer*>(m_cap), &anno), PELAM_OK);
  // The face is answered before any annotation object exists, but its operations fail until
  // StartAnnotation has made one.
  EXPECT_EQ(anno->StopAnnotation(), kFail);  // no annotation object yet
  EXPECT_EQ(anno->SetTool(1), kFail);
  RecordingAnnoSink sink;
  m_ctl->clear_call_log();
  ASSERT_EQ(anno->StartAnnotation(5, 6, "Zeichnung ü", 0, 3, &sink), PELAM_OK);
  EXPECT_EQ(Calls(m_ctl), std::vector<std::string>({"capturer.20", "annotation.3",
                                                    "annotation.5 28 1 10 5 6 3 Zeichnung ü"}));
  m_ctl->clear_call_log();
  // 36 is beyond the last tool that passes and is sent as 0, while 35 goes through unchanged. The
  // call succeeds in both cases, so GetTool is needed to see the difference.
  EXPECT_EQ(anno->SetTool(36), PELAM_OK);
  uint32_t tool = 99;
  EXPECT_EQ(anno->GetTool(&tool), PELAM_OK);
  EXPECT_EQ(tool, 0u);
  EXPECT_EQ(anno->SetTool(35), PELAM_OK);
  EXPECT_EQ(anno->GetTool(&tool), PELAM_OK);
  EXPECT_EQ(tool, 35u);
  EXPECT_EQ(anno->GetTool(nullptr), kInvalid);
  uint32_t mode = 9;
  EXPECT_EQ(anno->GetToolMode(0, &mode), PELAM_OK);  // the engine answers 7: out of range
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(anno->GetToolMode(3, &mode), PELAM_OK);
  EXPECT_EQ(mode, 3u);
  // Colour index 3 is refused without an engine call. Index 2 is accepted and reaches the engine
  // as 4.
  EXPECT_EQ(anno->SetToolColor(3, 1, 2, 3, 4), kInvalid);
  EXPECT_EQ(anno->SetToolColor(2, 1, 2, 3, 4), PELAM_OK);
  uint8_t b[4] = {};
  EXPECT_EQ(anno->GetToolColor(2, &b[0], &b[1], &b[2], &b[3]), PELAM_OK);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), std::vector<uint8_t>({1, 2, 3, 4}));
  // One null out-pointer among the four is enough for a refusal, and the engine is not asked: the
  // log below has a single "annotation.19".
  EXPECT_EQ(anno->GetToolColor(1, &b[0], nullptr, &b[2], &b[3]), kInvalid);
  EXPECT_EQ(Calls(m_ctl), std::vector<std::string>({"annotation.13 0", "annotation.14", "annotation.13 35",
                                                    "annotation.14", "annotation.15 0", "annotation.15 3",
                                                    "annotation.18 4 1 2 3 4", "annotation.19 4"}));

  // Styles: flags, the factor rule, the bits and the colours both ways.
  const ASAnnoToolStyle style = Style();
  const PelamRect rect{1, 2, 3, 4};
  m_ctl->clear_call_log();
  ASSERT_EQ(anno->SetToolStyle(4, &rect, &style), PELAM_OK);
  EXPECT_EQ(Calls(m_ctl).back(), "annotation.16 4 1 310 77 0 1 255 9 0.4");  // 310 = 0x136
  ASAnnoToolStyle back{};
  PelamRect backRect{};
  ASSERT_EQ(anno->GetToolStyle(4, &backRect, &back), PELAM_OK);
  EXPECT_EQ(back.style, 5u);
  EXPECT_EQ(back.mode1, 2u);
  EXPECT_EQ(back.mode2, 0u);
  EXPECT_EQ(back.value, 77u);
  EXPECT_EQ(std::memcmp(back.color1, style.color1, 4), 0);
  EXPECT_EQ(std::memcmp(back.color2, style.color2, 4), 0);
  EXPECT_EQ(std::memcmp(back.color3, style.color3, 4), 0);
  EXPECT_EQ(std::memcmp(back.data, style.data, 512), 0);
  // The ninth bit of 0x1FF is lost, because the value goes to the engine as 255.
  EXPECT_EQ(back.bits, 0xFFu);
  EXPECT_EQ(back.factor, 0.4f);
  EXPECT_EQ(backRect, rect);
  ASAnnoToolStyle half = style;
  half.factor = 0.5f;
  half.style = 6;
  half.mode1 = 3;
  ASSERT_EQ(anno->SetToolStyle(5, &rect, &half), PELAM_OK);
  // A factor of 0.5 is sent as 0, whereas 0.4 above was sent as it is. Style 6 and mode1 3 leave
  // 256 of the flags, where 5 and 2 gave 310.
  EXPECT_EQ(Calls(m_ctl).back(), "annotation.16 5 1 256 77 0 1 255 9 0");
  // Every opacity survives the engine's float.
  for (int alpha = 0; alpha < 256; ++alpha) {
    // All 256 alphas go to the engine's colour and back. Opacity is a float there, so a conversion
    // that truncated instead of rounding could come back one too low for some of them.
    const uint8_t c[4] = {10, 20, 30, uint8_t(alpha)};
    uint8_t out[4];
    FromEngineColor(ToEngineColor(c), out);
    ASSERT_EQ(out[3], alpha);
  }
  // Three colours are set, but the values read back, 11, 12, 13 and 51, are those of the first.
  const uint8_t colours[3][4] = {{11, 12, 13, 51}, {0, 0, 0, 0}, {1, 1, 1, 255}};
  ASSERT_EQ(anno->SetColors(colours), PELAM_OK);
  uint8_t first = 0, alpha = 0;
  uint32_t w1 = 0, w2 = 0;
  ASSERT_EQ(anno->GetColors(&first, &w1, &w2, &alpha), PELAM_OK);
  EXPECT_EQ(first, 11);
  EXPECT_EQ(w1, 12u);
  EXPECT_EQ(w2, 13u);
  EXPECT_EQ(alpha, 51);

  // Events: the presenter's first value says whether a was set; type 17 passes.
  m_ctl->raise_annotation_event(0, 5, 6);
  m_ctl->raise_annotation_event(3, 5, 6);
  m_ctl->raise_annotation_notify(15, 1, 2);
  m_ctl->raise_annotation_notify(16, 1, 2);
  m_ctl->raise_annotation_notify(17, 3, 4);
  EXPECT_EQ(sink.events, std::vector<std::string>({"event 1 0 5 6", "event 2 3 5 6", "notify 15 1 2",
                                                   "notify 17 3 4"}));

  // The presenter's own operations and the second start.
  m_ctl->clear_call_log();
  const PelamRect r21{4, 3, 2, 1};
  EXPECT_EQ(anno->Annotation21(&r21), PELAM_OK);
  EXPECT_EQ(anno->Annotation45(), PELAM_OK);  // the presenter answers without the engine
  uint8_t o1 = 0;
  uint32_t o2 = 0, o3 = 0;
  EXPECT_EQ(anno->Annotation44(7, 8, 9, &o1, &o2, &o3), PELAM_OK);
  EXPECT_EQ(o3, 9u);
  EXPECT_EQ(anno->StopAnnotation(), PELAM_OK);
  sink.events.clear();
  // The engine may still raise events after the stop; the sink must not hear them.
  m_ctl->raise_annotation_event(1, 1, 1);
  EXPECT_TRUE(sink.events.empty());
  // The second form is logged as call 7 where the first uses 5, and a null name is printed as "-".
  EXPECT_EQ(anno->StartAnnotation2(8, nullptr, 0, 1, &sink), PELAM_OK);
  EXPECT_EQ(anno->StopAnnotation2(), PELAM_OK);
  EXPECT_EQ(Calls(m_ctl), std::vector<std::string>({"annotation.21 4 3 2 1", "annotation.44 7 8 9", "annotation.6",
                                                    "annotation.7 28 1 10 8 0 1 -",
                                                    "annotation.8"}));
  anno->Release();
}

// ---- annotation on the viewer's side ----

// The AS view's part in annotation: its lock, its engine viewer as the accessor, and the geometry
// it hands to SetViewportFromRects whenever its view changes (here: after a start).
class TestViewAnnoter final : public CASAnnoter {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return PELAM_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t add_ref() override { return 1; }
  int32_t release() override { return 1; }
  int32_t query(uint32_t, void** out) override {
    if (out) *out = nullptr;
    return -1;
  }
  void RefreshViewport() override {
    ++refreshes;
    SetViewportFromRects(frame, window, 3, 1.5f);
  }
  PelamRect frame{0, 0, 1280, 720};
  PelamRect window{100, 50, 640, 360};
  int refreshes = 0;
};

// The engine's log line of a viewport call (words as the engine prints them: 32-bit unsigned).
std::string ViewportLine(uint32_t word, int32_t x, int32_t y, int32_t w, int32_t h, const char* scale, int32_t px,
                         int32_t py) {
  std::string s = "annotation.10 " + std::to_string(word);
  // Negative values appear as their unsigned 32-bit form in the log, so -4 is expected as
  // 4294967292.
  for (int32_t v : {x, y, w, h}) s += " " + std::to_string(uint32_t(v));
  s += std::string(" ") + scale;
  for (int32_t v : {px, py}) s += " " + std::to_string(uint32_t(v));
  return s;
}

// Adds an initialised engine viewer, its control object and an annoter to the capturer fixture. No
// capturer exists unless a test calls Make. The annoter is not given the lock and the viewer here:
// a test calls Init itself, so that the state before it can be checked too.
class ViewerAnnoterTest : public CapturerTest {
 protected:
  void SetUp() override {
    CapturerTest::SetUp();
    ASSERT_EQ(reinterpret_cast<dwx_create_viewer_fn>(m_hold->dwx_create_viewer)(&m_viewer), 0);
    void* control = nullptr;
    ASSERT_EQ(m_viewer->query(kDwxQueryControl, &control), 0);
    m_vctl = static_cast<dwx_control*>(control);
    const dwx_init_record init{20, nullptr, 0, 1, kDwxEngineTag};
    ASSERT_EQ(m_viewer->initialize(&init), 0);
    m_vctl->clear_call_log();
  }
  void TearDown() override {
    // The annoter lets its annotation object go while the viewer still exists. The control and the
    // viewer follow, and the base class comes last because it gives back the hold on the engine
    // library.
    m_anno.Drop();
    if (m_vctl) m_vctl->release();
    if (m_viewer) m_viewer->release();
    CapturerTest::TearDown();
  }
  // The references the engine viewer holds now (its own, the control's and its children's).
  int32_t ViewerRefs() {
    // Adding a reference and releasing it again leaves the count as it was, and release answers
    // with that count.
    m_viewer->add_ref();
    return m_viewer->release();
  }

  dwx_viewer* m_viewer = nullptr;
  dwx_control* m_vctl = nullptr;
  // Declared before m_anno, so it is destroyed after it; the annoter keeps working with this lock
  // once Init has passed its address.
  plat::sync::critical_section m_lock;
  TestViewAnnoter m_anno;
};

TEST_F(ViewerAnnoterTest, StartsOnTheViewersOwnAnnotationObject) {
  RecordingAnnoSink sink;
  // Before Init there is neither a lock nor a viewer.
  EXPECT_EQ(m_anno.StartAnnotation(1, 2, nullptr, 0, 0, &sink), kFail);
  m_anno.Init(&m_lock, m_viewer);
  EXPECT_EQ(m_anno.StopAnnotation(), kFail);  // no annotation object yet
  EXPECT_EQ(m_anno.SetTool(1), kFail);
  EXPECT_TRUE(Calls(m_vctl).empty());

  // The viewer refuses its object: the start fails and the view is not asked for its geometry.
  m_vctl->refuse_options(true);
  EXPECT_EQ(m_anno.StartAnnotation(1, 2, nullptr, 0, 0, &sink), kFail);
  EXPECT_EQ(m_anno.refreshes, 0);
  // The viewer was asked for its object once, and nothing was sent after the refusal.
  EXPECT_EQ(Calls(m_vctl), std::vector<std::string>({"viewer.7"}));
  m_vctl->refuse_options(false);

  // Role 0, the name in UTF-16, then the view's geometry through SetViewportFromRects: the
  // window's part of the frame and the window's origin relative to it.
  m_vctl->clear_call_log();
  ASSERT_EQ(m_anno.StartAnnotation(5, 6, "Skizze ß", 0, 3, &sink), PELAM_OK);
  EXPECT_EQ(m_anno.refreshes, 1);
  EXPECT_EQ(Calls(m_vctl), std::vector<std::string>({"viewer.7", "annotation.3", "annotation.5 28 0 10 5 6 3 Skizze ß",
                                                     ViewportLine(3, 100, 50, 640, 360, "1.500000", 0, 0)}));
  // The capturer's annotation object is another one: nothing of this reached the capturer.
  Make(false);
  // The capturer has no annotation object of its own, so raising an event through its control
  // object is answered with -1.
  EXPECT_EQ(m_ctl->raise_annotation_event(1, 2, 3), -1);

  // The viewer's events: always 2 first; types above 15 (17 included) are dropped.
  m_vctl->raise_annotation_event(0, 5, 6);
  m_vctl->raise_annotation_event(3, 5, 6);
  m_vctl->raise_annotation_notify(15, 1, 2);
  m_vctl->raise_annotation_notify(16, 1, 2);
  m_vctl->raise_annotation_notify(17, 3, 4);
  EXPECT_EQ(sink.events, std::vector<std::string>({"event 2 0 5 6", "event 2 3 5 6", "notify 15 1 2"}));

  // A second start lets the first object go before asking for the next one: the viewer holds
  // no more references than after the first start.
  const int32_t refs = ViewerRefs();
  RecordingAnnoSink second;
  m_vctl->clear_call_log();
  ASSERT_EQ(m_anno.StartAnnotation(7, 8, nullptr, 0, 0, &second), PELAM_OK);
  EXPECT_EQ(ViewerRefs(), refs);
  EXPECT_EQ(m_anno.refreshes, 2);
  EXPECT_EQ(Calls(m_vctl), std::vector<std::string>({"viewer.7", "annotation.3", "annotation.5 28 0 10 7 8 0 -",
                                                     ViewportLine(3, 100, 50, 640, 360, "1.500000", 0, 0)}));
  m_vctl->raise_annotation_event(9, 9, 9);
  EXPECT_EQ(second.events, std::vector<std::string>({"event 2 9 9 9"}));

  // Stop keeps the object for later calls; the sink hears nothing more.
  m_vctl->clear_call_log();
  EXPECT_EQ(m_anno.StopAnnotation(), PELAM_OK);
  m_vctl->raise_annotation_event(1, 1, 1);
  EXPECT_EQ(second.events.size(), 1u);
  EXPECT_EQ(m_anno.SetTool(4), PELAM_OK);
  EXPECT_EQ(Calls(m_vctl), std::vector<std::string>({"annotation.6", "annotation.13 4"}));

  // Drop shuts the object down and lets it go: nothing reaches the engine afterwards.
  m_vctl->clear_call_log();
  m_anno.Drop();
  // Exactly one reference fewer than while the annotation object was held, so the object is really
  // gone and not just shut down.
  EXPECT_EQ(ViewerRefs(), refs - 1);
  EXPECT_EQ(m_anno.SetTool(4), kFail);
  EXPECT_EQ(m_anno.StopAnnotation(), kFail);
  m_anno.RefreshViewport();
  EXPECT_EQ(Calls(m_vctl), std::vector<std::string>({"annotation.4"}));
}

// The viewer's form answers the presenter's own operations with 0 without calling the engine,
// and forwards the operations both forms share.
TEST_F(ViewerAnnoterTest, ViewerFormOperations) {
  m_anno.Init(&m_lock, m_viewer);
  RecordingAnnoSink sink;
  ASSERT_EQ(m_anno.StartAnnotation(0, 0, nullptr, 0, 0, &sink), PELAM_OK);
  m_vctl->clear_call_log();
  // The three start with values that the engine call would overwrite; in CapturerTest the same
  // call leaves 9 in the last one.
  uint8_t o1 = 1;
  uint32_t o2 = 2, o3 = 3;
  EXPECT_EQ(m_anno.StartAnnotation2(8, "x", 0, 1, &sink), PELAM_OK);
  EXPECT_EQ(m_anno.StopAnnotation2(), PELAM_OK);
  EXPECT_EQ(m_anno.Annotation21(nullptr), PELAM_OK);
  EXPECT_EQ(m_anno.Annotation37(1), PELAM_OK);
  EXPECT_EQ(m_anno.Annotation38(1, 2), PELAM_OK);
  EXPECT_EQ(m_anno.Annotation39(), PELAM_OK);
  EXPECT_EQ(m_anno.Annotation40(1), PELAM_OK);
  EXPECT_EQ(m_anno.Annotation41(), PELAM_OK);
  EXPECT_EQ(m_anno.Annotation42(), PELAM_OK);
  EXPECT_EQ(m_anno.Annotation43(1), PELAM_OK);
  EXPECT_EQ(m_anno.Annotation44(7, 8, 9, &o1, &o2, &o3), PELAM_OK);
  EXPECT_EQ(m_anno.Annotation47(1), PELAM_OK);
  EXPECT_EQ(m_anno.Annotation48(1), PELAM_OK);
  EXPECT_EQ(o1, 1);  // nothing was called, so nothing was written
  EXPECT_TRUE(Calls(m_vctl).empty());

  EXPECT_EQ(m_anno.Annotation45(), PELAM_OK);
  EXPECT_EQ(m_anno.Annotation46(5), PELAM_OK);
  EXPECT_EQ(m_anno.Annotation9(1, 2), PELAM_OK);
  EXPECT_EQ(m_anno.Annotation20(6), PELAM_OK);
  const PelamRect rect{-4, 3, 20, 10};
  const PelamPoint point{-1, 2};
  EXPECT_EQ(m_anno.SetViewport(7, &rect, 0.25f, &point), PELAM_OK);
  // A null rectangle or point is refused before the engine is called, which is why the log below
  // has one viewport line.
  EXPECT_EQ(m_anno.SetViewport(7, nullptr, 0.25f, &point), kInvalid);
  EXPECT_EQ(m_anno.SetViewport(7, &rect, 0.25f, nullptr), kInvalid);
  EXPECT_EQ(Calls(m_vctl), std::vector<std::string>({"annotation.45", "annotation.46 5", "annotation.9 1 2",
                                                     "annotation.20 6",
                                                     ViewportLine(7, -4, 3, 20, 10, "0.250000", -1, 2)}));
}

// SetViewportFromRects: the intersection of the two rectangles and the second one's origin
// relative to it, whatever their order and sizes.
TEST_F(ViewerAnnoterTest, ViewportFromRects) {
  struct Case {
    const char* name;
    PelamRect first, second;
    int32_t x, y, w, h, px, py;
  };
  // The overlap runs from the larger start to the smaller end. For the overlapping corners x goes
  // from 60 to 100 and y from 0 to 30, giving 40 x 30, and the second origin lies at 0,-20 from
  // there. Rectangles that are apart give size 0 and not a negative one. In the last case x +
  // width passes INT32_MAX, so the ends have to be computed in more than 32 bits.
  const Case cases[] = {
      {"second inside first", {0, 0, 1280, 720}, {100, 50, 640, 360}, 100, 50, 640, 360, 0, 0},
      {"first inside second", {100, 50, 640, 360}, {0, 0, 1280, 720}, 100, 50, 640, 360, -100, -50},
      {"overlapping corners", {0, 0, 100, 100}, {60, -20, 100, 50}, 60, 0, 40, 30, 0, -20},
      {"second left of and above first", {200, 100, 300, 300}, {-50, -40, 400, 200}, 200, 100, 150, 60, -250, -140},
      {"equal", {5, 6, 7, 8}, {5, 6, 7, 8}, 5, 6, 7, 8, 0, 0},
      {"touching edges", {0, 0, 10, 10}, {10, 0, 10, 10}, 10, 0, 0, 10, 0, 0},
      {"apart: empty", {0, 0, 10, 10}, {50, 60, 10, 10}, 50, 60, 0, 0, 0, 0},
      {"edges past the 32-bit range", {INT32_MAX - 10, 0, 100, 20}, {INT32_MAX - 20, 5, 1000, 1000}, INT32_MAX - 10, 5,
       100, 15, -10, 0},
  };
  m_anno.Init(&m_lock, m_viewer);
  // Without an annotation object nothing is sent.
  m_anno.RefreshViewport();
  EXPECT_TRUE(Calls(m_vctl).empty());
  RecordingAnnoSink sink;
  ASSERT_EQ(m_anno.StartAnnotation(0, 0, nullptr, 0, 0, &sink), PELAM_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_vctl->clear_call_log();
    m_anno.frame = c.first;
    m_anno.window = c.second;
    m_anno.RefreshViewport();
    EXPECT_EQ(Calls(m_vctl), std::vector<std::string>({ViewportLine(3, c.x, c.y, c.w, c.h, "1.500000", c.px, c.py)}));
  }
}

// Events arrive on the engine's threads while the view starts, stops and changes its geometry.
TEST_F(ViewerAnnoterTest, EventsWhileTheViewStartsAndStops) {
  m_anno.Init(&m_lock, m_viewer);
  std::atomic<bool> done{false};
  std::atomic<uint32_t> events{0};
  class CountingSink final : public IASAnnoSink {
   public:
    // Counts with an atomic because it is called on the engine thread started below and not on the
    // test's own.
    explicit CountingSink(std::atomic<uint32_t>* n) : n_(n) {}
    void OnAnnotationEvent(uint32_t, uint32_t, uint32_t, uint32_t) override { ++*n_; }
    void OnAnnotationNotify(uint32_t, uint32_t, uint32_t) override { ++*n_; }

   private:
    std::atomic<uint32_t>* n_;
  } sink(&events);
  std::thread engine([&] {
    while (!done.load()) {
      m_vctl->raise_annotation_event(1, 2, 3);
      m_vctl->raise_annotation_notify(4, 5, 6);
    }
  });
  for (int i = 0; i < 200; ++i) {
    // ASSERT_EQ is used on the start, because the stop and the refresh that follow mean little
    // without an annotation object.
    ASSERT_EQ(m_anno.StartAnnotation(uint32_t(i), 0, nullptr, 0, 0, &sink), PELAM_OK);
    m_anno.RefreshViewport();
    EXPECT_EQ(m_anno.StopAnnotation(), PELAM_OK);
    // At i = 49, 99, 149 and 199 the object is dropped altogether, so events also meet a viewer
    // that has no annotation object at that moment.
    if (i % 50 == 49) m_anno.Drop();
  }
  done = true;
  // Joined before the test ends, as the thread uses the control object that TearDown releases.
  engine.join();
  // 200 starts each ask for the geometry once, and the loop makes 200 refreshes of its own.
  EXPECT_EQ(m_anno.refreshes, 400);
}

// ---- live capture ----

// Checks a grab's pictures: painted pixels, rectangles within the region and covering `changed`.
void ExpectPainted(const Frame& f, const PelamRect& painted, uint32_t bgra) {
  ASSERT_EQ(f.format.format, 2u);
  const uint32_t w = f.format.width;
  // Every third pixel in both directions is compared, which keeps a large area quick to check. The
  // coverage check further down does visit each pixel.
  for (int32_t y = painted.y; y < painted.y + painted.height; y += 3) {
    for (int32_t x = painted.x; x < painted.x + painted.width; x += 3) {
      uint32_t px;
      // Rows follow one another without padding, so pixel x,y starts at byte (y * width + x) * 4.
      std::memcpy(&px, &f.data[(size_t(y) * w + x) * 4], 4);
      // The alpha byte is masked out, so colours may be given with or without it, as the X display
      // test does with 0xCC3366.
      ASSERT_EQ(px & 0xFFFFFF, bgra & 0xFFFFFF) << x << "," << y;
    }
  }
  for (const PelamRect& r : f.rects) {
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + r.width, f.visible.width);
    EXPECT_LE(r.y + r.height, f.visible.height);
  }
  // Every pixel of the painted area (in the region's coordinates) lies in some rectangle.
  for (int32_t y = painted.y - f.visible.y; y < painted.y + painted.height - f.visible.y; ++y) {
    for (int32_t x = painted.x - f.visible.x; x < painted.x + painted.width - f.visible.x; ++x) {
      bool covered = false;
      for (const PelamRect& r : f.rects)
        covered = covered || (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height);
      ASSERT_TRUE(covered) << x << "," << y;
    }
  }
}

void CapturerTest::ExpectWindowByName(const char* name, const PelamRect& area, uint32_t bgra) {
  ASSERT_EQ(Select(0, reinterpret_cast<intptr_t>(name)), PELAM_OK);
  // Pictures from before the selection are dropped, so the one counted below comes from this grab.
  m_input->Clear();
  ASSERT_TRUE(m_ctl->grab_now());
  const auto frames = m_input->Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].visible, area);
  ExpectPainted(frames[0], area, bgra);
  EXPECT_EQ(Select(0, reinterpret_cast<intptr_t>("no such window")), kFail);
}

TEST_F(CapturerTest, SimulatedDesktop) {
  tqn::test::env_pin display("DISPLAY", nullptr);
  Make();
  m_ctl->use_simulated_desktop(320, 200);
  ASSERT_EQ(Select(2), PELAM_OK);
  ASSERT_EQ(m_cap->Start(0, 0, 0), PELAM_OK);
  ASSERT_TRUE(m_ctl->grab_now());
  auto frames = m_input->Frames();
  ASSERT_FALSE(frames.empty());
  // Read from the picture and not assumed to be 1, since more than one picture may have been
  // delivered by now. The next check relies on the difference of one.
  const uint32_t first = frames.back().counter;
  EXPECT_EQ(frames.back().visible, (PelamRect{0, 0, 320, 200}));
  m_input->Clear();
  // Nothing changed: no picture.
  ASSERT_TRUE(m_ctl->grab_now());
  EXPECT_TRUE(m_input->Frames().empty());
  const PelamRect painted{70, 30, 100, 50};
  m_ctl->paint(painted.x, painted.y, painted.width, painted.height, 0xFF3366CC);
  std::vector<uint32_t> shape(16 * 16, 0xFF00FF00);
  // The top left pixel is transparent; it is the one tested later through the highest bit of the
  // first mask byte.
  shape[0] = 0;
  m_ctl->set_pointer_shape(shape.data(), 16, 16, 3, 4);
  m_ctl->move_pointer(150, 90);
  ASSERT_TRUE(m_ctl->grab_now());
  frames = m_input->Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].counter, first + 1);
  ExpectPainted(frames[0], painted, 0xFF3366CC);
  // Only the tiles of the change: 64 x 64 tiles from 64,0 to 192,128.
  for (const PelamRect& r : frames[0].rects) {
    // The painted area runs from 70 to 170 and from 30 to 80. Widened to tiles of 64 it becomes 64
    // to 192 and 0 to 128.
    EXPECT_GE(r.x, 64);
    EXPECT_LE(r.x + r.width, 192);
    EXPECT_LE(r.y + r.height, 128);
  }
  const auto cursors = m_input->Cursors();
  ASSERT_FALSE(cursors.empty());
  EXPECT_EQ(cursors.back().position.x, 150);
  EXPECT_EQ(cursors.back().position.y, 90);
  EXPECT_EQ(cursors.back().image.bitsPerPixel, 32);
  EXPECT_EQ(cursors.back().image.hotX, 3);
  EXPECT_EQ(cursors.back().image.hotY, 4);
  EXPECT_EQ(cursors.back().mask[0] & 0x80, 0x80);  // the transparent pixel's AND bit
  // A region: pictures show only it, with rectangles in its coordinates.
  ASSERT_EQ(Select(2, 100, 40, 64, 32), PELAM_OK);
  m_input->Clear();
  ASSERT_TRUE(m_ctl->grab_now());
  frames = m_input->Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].visible, (PelamRect{100, 40, 64, 32}));
  ExpectPainted(frames[0], PelamRect{100, 40, 64, 32}, 0xFF3366CC);
  // A window chosen by its name: pictures show its area.
  m_ctl->add_window("share me", 200, 120, 90, 60);
  // Gives the window's area a known colour, which ExpectWindowByName then looks for.
  m_ctl->paint(200, 120, 90, 60, 0xFF1188EE);
  ExpectWindowByName("share me", PelamRect{200, 120, 90, 60}, 0xFF1188EE);
  // A window chosen by its id, partly off the screen: its area is clipped to the screen.
  const uintptr_t edge = m_ctl->add_window("edge", 280, 170, 100, 100);
  ASSERT_EQ(Select(1, static_cast<intptr_t>(edge)), PELAM_OK);
  m_input->Clear();
  ASSERT_TRUE(m_ctl->grab_now());
  frames = m_input->Frames();
  ASSERT_EQ(frames.size(), 1u);
  // The screen is 320 x 200, so a window at 280,170 has 320 - 280 = 40 columns and 200 - 170 = 30
  // rows left of its 100 x 100.
  EXPECT_EQ(frames[0].visible, (PelamRect{280, 170, 40, 30}));
  EXPECT_EQ(Select(1, static_cast<intptr_t>(edge + 100)), kFail);
  EXPECT_EQ(m_cap->Stop(), PELAM_OK);
  // Once stopped, a grab is refused, unlike a grab without changes, which succeeds but delivers
  // nothing.
  EXPECT_FALSE(m_ctl->grab_now());
}

// Adds nothing to the fixture, but gives the test that needs an X server a suite name of its own,
// so it can be picked or left out by a filter.
class XCapturerTest : public CapturerTest {};

TEST_F(XCapturerTest, CapturesTheXDisplay) {
  tqn::test::xvfb_options o;
  o.screen = "1280x1024x24";
  o.name = "capturer_xvfb";
  tqn::test::xvfb_server xvfb(XVFB, o);
  ASSERT_FALSE(xvfb.display().empty()) << xvfb.error();
  // Set before Make, so the engine finds this server and not a display of the machine that runs
  // the test.
  tqn::test::env_pin display("DISPLAY", xvfb.display().c_str());
  Display* d = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  const int screen = DefaultScreen(d);

  Make();
  ASSERT_EQ(Select(2), PELAM_OK);
  ASSERT_EQ(m_cap->Start(0, 0, 0), PELAM_OK);
  ASSERT_TRUE(m_ctl->grab_now());
  // The first grab brings the whole screen. Dropping it leaves the next one to show just what is
  // painted below.
  m_input->Clear();

  // Paint two rectangles on the root window and move the pointer.
  GC gc = XCreateGC(d, root, 0, nullptr);
  XSetForeground(d, gc, 0xCC3366);
  XFillRectangle(d, root, gc, 100, 150, 200, 120);
  XSetForeground(d, gc, 0x22AA44);
  XFillRectangle(d, root, gc, 700, 500, 64, 300);
  XWarpPointer(d, None, root, 0, 0, 0, 0, 432, 321);
  // Xlib queues requests, so without this wait the grab could run before the server has drawn the
  // rectangles and moved the pointer.
  XSync(d, False);
  ASSERT_TRUE(m_ctl->grab_now());
  auto frames = m_input->Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].format.width, 1280u);
  EXPECT_EQ(frames[0].visible, (PelamRect{0, 0, 1280, 1024}));
  ExpectPainted(frames[0], PelamRect{100, 150, 200, 120}, 0xCC3366);
  ExpectPainted(frames[0], PelamRect{700, 500, 64, 300}, 0x22AA44);
  const auto cursors = m_input->Cursors();
  ASSERT_FALSE(cursors.empty());
  EXPECT_EQ(cursors.back().position.x, 432);
  EXPECT_EQ(cursors.back().position.y, 321);
  // The server's own answer serves as the reference for size and hot spot, so the test does not
  // depend on which cursor the display shows.
  XFixesCursorImage* image = XFixesGetCursorImage(d);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(cursors.back().image.bitsPerPixel, 32);
  EXPECT_EQ(cursors.back().image.width, image->width);
  EXPECT_EQ(cursors.back().image.hotX, image->xhot);
  EXPECT_EQ(cursors.back().image.hotY, image->yhot);
  XFree(image);
  // The counter grows only with rectangles: a grab with no change delivers nothing.
  m_input->Clear();
  ASSERT_TRUE(m_ctl->grab_now());
  EXPECT_TRUE(m_input->Frames().empty());

  // A window of the client, chosen by its name.
  const Window w = XCreateSimpleWindow(d, root, 400, 300, 160, 90, 0, 0, 0x1188EE);
  XStoreName(d, w, "share me");
  XMapRaised(d, w);
  XSync(d, False);
  // Fills the window with its background colour. The XSync before it waits until the window is
  // mapped, and the one after it until the colour is on the screen.
  XClearWindow(d, w);
  XSync(d, False);
  ExpectWindowByName("share me", PelamRect{400, 300, 160, 90}, 0x1188EE);

  EXPECT_EQ(m_cap->Stop(), PELAM_OK);
  XFreeGC(d, gc);
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  (void)screen;
}

// Faces called from other threads while the engine's thread grabs and calls back, then the
// capturer released while it runs (the suite runs under ThreadSanitizer too).
TEST_F(CapturerTest, FacesWhileTheEngineCalls) {
  tqn::test::env_pin display("DISPLAY", nullptr);
  Make();
  m_ctl->use_simulated_desktop(256, 256);
  ASSERT_EQ(m_cap->Start(0, 0, 0), PELAM_OK);
  std::atomic<bool> stop{false};
  // The painter works through this local copy, and the object behind it stays alive after
  // ReleaseCapturer because the fixture holds its reference until Drop.
  dwx_control* ctl = m_ctl;
  std::thread painter([&] {
    for (uint32_t i = 0; !stop; ++i) {
      // The position stays within the 256 x 256 desktop, as 199 + 30 = 229 and 179 + 30 = 209. The
      // colour contains i, so a pass changes pixels and its grab has something to deliver.
      ctl->paint(int32_t(i % 200), int32_t(i % 180), 30, 30, 0xFF000000u | i);
      ctl->move_pointer(int32_t(i % 256), 3);
      ctl->grab_now();
    }
  });
  std::thread faces([&] {
    for (int i = 0; i < 200; ++i) {
      m_cap->SetOption100(uint32_t(i));
      // The capturer is already running, so this exercises the path of a repeated start against
      // the callbacks.
      m_cap->Start(0, 0, 0);
      IASInput* in = nullptr;
      m_cap->GetConnected(&in);
      if (in) in->Release();
    }
  });
  // Must end before ReleaseCapturer, because the thread uses m_cap, which is released and nulled
  // there.
  faces.join();
  ASSERT_TRUE(ctl->grab_now());
  EXPECT_FALSE(m_input->Frames().empty());
  for (int i = 0; i < 20; ++i) ctl->raise_sharing_event(250, 0, nullptr);
  // The painter is still grabbing at this point, so the capturer has to detach its sinks while
  // callbacks may be under way.
  ReleaseCapturer();
  stop = true;
  painter.join();
}

}  // namespace
}  // namespace Pelam
