/*
 * Two video sources that push frames to one connected consumer, each from a thread of its own. The
 * still source copies a caller's picture once and delivers it at a set rate. The login source
 * loads its pictures in Init, composes a new frame on each Show call in the caller's thread, and
 * leaves it as pending_ for its own thread to pick up and deliver. CSourceThread gives both their
 * pacing and their stop, and its lock also guards the login source's two frame pointers. The
 * destructors stop the thread before they release anything it uses.
 */
#include "media/nodes/image_sources.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/engine/engine_services.h"
#include "media/engine/engine_thread.h"
#include "media/engine/pixel_routines.h"
#include "platform/clock/clock.h"
#include "platform/paths/paths.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

// The thread, lock and stop flag both sources share, and the wait of one pass: up to
// period_ms of plat::clock (0: without limit), ending early only on stop.
class CSourceThread {
 public:
  // A second Start while the thread runs changes nothing and answers PELAM_OK. After a Stop the
  // source can be started again.
  HRESULT Start(ThreadRoutine routine, void* arg, const char* name) {
    Lock g(lock_);
    if (thread_.IsRunning()) return PELAM_OK;
    // Cleared before the thread exists: a flag left over from an earlier Stop would end the new
    // thread at its first WaitPass.
    stop_ = false;
    return start_thread(&thread_, routine, arg, name) ? PELAM_OK : PELAM_E_FAIL;
  }
  HRESULT Stop() {
    {
      // Flag and wake are set under the lock WaitPass holds while it tests the flag, so a stop
      // cannot slip in between that test and the wait.
      Lock g(lock_);
      stop_ = true;
      cv_.WakeAll();
    }
    // Joined outside the lock: the thread takes it on every pass.
    thread_.Join();
    return PELAM_OK;
  }
  // False once stop is set.
  bool WaitPass(uint32_t periodMs) {
    Lock g(lock_);
    if (periodMs == 0) {
      while (!stop_) cv_.Wait(lock_);
    } else {
      // The deadline is fixed once, so an early wake only resumes the rest of the wait. It counts
      // from this call and not from the last delivery: with a 40 ms period and a delivery that
      // takes 5 ms, frames go out about 45 ms apart.
      const uint64_t deadline = plat::clock::tick_ms() + periodMs;
      while (!stop_ && plat::clock::tick_ms() < deadline) cv_.WaitUntil(lock_, deadline);
    }
    return !stop_;
  }
  plat::sync::critical_section& Mutex() { return lock_; }

 private:
  CThread thread_;
  plat::sync::critical_section lock_;
  CConditionVariable cv_;
  bool stop_ = false;
};

// Bytes of a picture in format code 1-8, or 0 for a code or size it does not allow.
uint64_t StillPictureBytes(const VideoFormat& f) {
  const uint64_t w = f.width, h = f.height;
  switch (f.format) {
    case 1:
    case 2:
      // One and a half bytes per pixel, with both sides even: 1280 x 720 gives 1382400, while 1279
      // x 720 gives 0 and is refused by Init.
      if (w % 2 != 0 || h % 2 != 0) return 0;
      return w * h * 3 / 2;
    case 3:
    case 4:
      // Two bytes per pixel, so only the width must be even: 1280 x 720 gives 1843200.
      if (w % 2 != 0) return 0;
      return w * h * 2;
    case 5:
    case 6:
    case 7:
    case 8:
      // The stride counts the padding of each row to 4 bytes, so the caller's data must be laid
      // out with it too: a row 1366 pixels wide has 4098 bytes of samples and takes 4100.
      return h * static_cast<uint64_t>(Bitmap24Stride(static_cast<int64_t>(w)));
    default:
      return 0;
  }
}

// ---- the still-image source ----

class CStillImageSource final : public CTqnUnknown, public IStillImageSource {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  CStillImageSource() = default;
  ~CStillImageSource() override {
    // The thread reads picture_ and clock_ without a lock, so it must have ended before they are
    // released. This runs whether or not Start was ever called.
    thread_.Stop();
    if (picture_ != nullptr) picture_->Release();
    if (clock_ != nullptr) clock_->Release();
  }

  // Checks all arguments before it allocates, and sets the members only once nothing can fail any
  // more. The allocator is used here alone and gets no reference; the clock is kept and gets one.
  bool Init(const uint8_t* data, const VideoFormat* format, const PelamRect* crop, float fps, uint8_t content,
            IClock* clock, IVideoFrameAllocator* allocator) {
    if (clock == nullptr || allocator == nullptr || data == nullptr || format == nullptr) return false;
    if (format->width == 0 || format->height == 0) return false;
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // as well.
    if (!(fps >= 0.0f && fps <= 30.0f)) return false;
    const PelamRect rect = crop != nullptr ? *crop : PelamRect{0, 0, 0, 0};
    // Compared unsigned: a negative value is a huge one.
    if (static_cast<uint32_t>(rect.x) > format->width || static_cast<uint32_t>(rect.width) > format->width ||
        static_cast<uint32_t>(rect.y) > format->height || static_cast<uint32_t>(rect.height) > format->height) {
      return false;
    }
    if (format->colorSpace > 1) return false;
    const uint64_t bytes = StillPictureBytes(*format);
    // Frame lengths are 32-bit, so a larger picture is refused before the casts below could cut
    // its size.
    if (bytes == 0 || bytes > UINT32_MAX) return false;
    IVideoFrame* frame = nullptr;
    if (allocator->Alloc(static_cast<uint32_t>(bytes), &frame) < 0 || frame == nullptr) return false;
    uint8_t* dst = nullptr;
    frame->GetData(&dst);
    // Reads the full computed size from data, which must hold that many bytes. The caller may free
    // its buffer once Init returns.
    std::memcpy(dst, data, bytes);
    frame->SetLength(static_cast<uint32_t>(bytes));
    frame->SetFormat(format);
    frame->SetRect(&rect);
    frame->SetRotation(0);
    // Takes over the reference that Alloc gave; the destructor releases it. The picture is not
    // replaced afterwards, which is why it can be delivered without a lock.
    picture_ = frame;
    fps_ = fps;
    content_ = content != 0;
    clock->AddRef();
    clock_ = clock;
    return true;
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    // Both ids get the same IStillImageSource pointer; other ids go to the base class.
    if (iid == IStillImageSource::kIID || iid == IVideoOutput::kIID) {
      return GetInterface(static_cast<IStillImageSource*>(this), ppv);
    }
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  HRESULT Connect(IVideoInput* consumer) override { return output_.Connect(consumer); }
  HRESULT Disconnect() override { return output_.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return output_.GetConnected(consumer); }
  HRESULT Start() override { return thread_.Start(&CStillImageSource::ThreadMain, this, "pelam.still"); }
  HRESULT Stop() override { return thread_.Stop(); }
  // Delivers in the caller's thread and leaves first_ alone, so the frame is not flagged as
  // repeated, and the thread's own first frame is not either, even when it follows this call.
  HRESULT DeliverOnce() override {
    VideoFrameExtraInfo info{fps_, content_ ? static_cast<uint32_t>(VIDEO_EXTRA_CONTENT) : 0u};
    output_.Deliver(picture_, clock_->GetTime(), &info);
    return PELAM_OK;
  }

 private:
  static void ThreadMain(void* self) { static_cast<CStillImageSource*>(self)->Run(); }

  void Run() {
    // A rate of 0 has no period: the thread only waits for its stop, and DeliverOnce delivers.
    const uint32_t period = fps_ > 0.0f ? static_cast<uint32_t>(1000.0f / fps_) : 0u;
    // The period is cut to whole milliseconds: 30 frames a second gives 33. The wait comes first,
    // so the first frame goes out one period after Start.
    while (thread_.WaitPass(period)) {
      if (period == 0) continue;
      VideoFrameExtraInfo info{fps_, content_ ? static_cast<uint32_t>(VIDEO_EXTRA_CONTENT) : 0u};
      // first_ is not set back on a restart, so after Stop and Start even the first frame carries
      // the repeated flag.
      if (!first_) info.flags |= VIDEO_EXTRA_REPEATED;
      first_ = false;
      output_.Deliver(picture_, clock_->GetTime(), &info);
    }
  }

  CVideoOutput output_;
  IClock* clock_ = nullptr;
  IVideoFrame* picture_ = nullptr;
  bool first_ = true;  // the source's thread only
  float fps_ = 0.0f;
  bool content_ = false;
  CSourceThread thread_;
};

// ---- picture files ----

uint32_t GetBE32(const unsigned char* p) {
  // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more would not
  // fit a signed int. Bytes 00 00 05 00 give 1280.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// Lets a unique_ptr close the file on every early return of ReadRawRgbaFile.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::mutex g_folderMu;
std::string g_folderForTesting;

// An empty override means the program's own folder. The string is returned as a copy made under
// the lock, so a later change of the override cannot touch it.
std::string PictureFolder() {
  std::lock_guard<std::mutex> g(g_folderMu);
  return g_folderForTesting.empty() ? plat::paths::program_dir() : g_folderForTesting;
}

// A picture of 32-bit RGBA pixels.
struct Rgba {
  CHeapMem pixels{16};
  uint32_t width = 0;
  uint32_t height = 0;
  const uint8_t* Data() const { return pixels.Data(); }
};

// A screen: the file's R, G, B samples in 24-bit rows padded to 4 bytes.
struct Screen {
  CHeapMem pixels{16};
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t Bytes() const { return pixels.Size(); }
};

bool LoadRgba(const std::string& folder, const char* name, Rgba* out) {
  return ReadRawRgbaFile(plat::paths::join(folder, name), &out->pixels, &out->width, &out->height);
}

// Converts once at load time, so that Draw can start each frame with a plain copy. A 1280 x 720
// picture gets a stride of 3840 and 2764800 bytes.
bool LoadScreen(const std::string& folder, const char* name, Screen* out) {
  Rgba rgba;
  if (!LoadRgba(folder, name, &rgba)) return false;
  const int64_t stride = Bitmap24Stride(rgba.width);
  const uint64_t bytes = static_cast<uint64_t>(stride) * rgba.height;
  if (stride > INT32_MAX || bytes > UINT32_MAX || !out->pixels.SetSize(static_cast<uint32_t>(bytes))) return false;
  Convert32To24(static_cast<int32_t>(rgba.height), rgba.Data(), static_cast<int32_t>(rgba.width * 4),
                out->pixels.Data(), static_cast<int32_t>(stride), static_cast<int32_t>(rgba.width));
  out->width = rgba.width;
  out->height = rgba.height;
  return true;
}

// The index is the screen number Draw receives: 0, 2 and 4 are the entry screens, and the odd
// number after each is its error screen. Reordering the names breaks the Show methods.
constexpr const char* kScreenFiles[6] = {
    "entermeetingid.1280.720.rgba.raw",      "entermeetingiderror.1280.720.rgba.raw",
    "enterpassword.1280.720.rgba.raw",       "enterpassworderror.1280.720.rgba.raw",
    "enterhostkey.1280.720.rgba.raw",        "enterhostkeyerror.1280.720.rgba.raw",
};
constexpr const char* kWhiteDigits = "dtfmnumbers.60x16.60.rgba.raw";
// Used for the first line on screens 2 to 5, where the second line is drawn from the white strip.
// Screens 0 and 1 draw their only line in white.
constexpr const char* kGreyDigits = "dtfmnumbersgray.60x16.60.rgba.raw";
// Must hold 36 glyphs side by side in the order CodeGlyphs numbers them, letters before digits.
constexpr const char* kCodeCharacters = "pairingcodecharacters.60x36.60.rgba.raw";
// Message number n is entry n - 1; numbers 12 and 15 have no picture.
constexpr const char* kMessageFiles[16] = {
    "pleasewaitasmeetinghasnotstartedyet.1280.720.rgba.raw",
    "error_failedtoconnecttothenetwork_weberror.1280.720.rgba.raw",
    "error_meetinghasendedormeetingiddoesnotexist.1280.720.rgba.raw",
    "error_vantrelisnotenabledforthismeeting.1280.720.rgba.raw",
    "error_joinfailedasmeetinghasnotstartedyet.1280.720.rgba.raw",
    "error_failedtoconnecttothenetwork_zoneerror.1280.720.rgba.raw",
    "error_pleaseupgradetothelatestversionofvantrel.1280.720.rgba.raw",
    "error_thismeetinghasreachedmaximumcapacity.1280.720.rgba.raw",
    "error_thismeetingislocked.1280.720.rgba.raw",
    "error_themeetingiddoesnotexist.1280.720.rgba.raw",
    "error_failedtoconnecttothenetwork_servererror.1280.720.rgba.raw",
    nullptr,
    "error_failedtoconnect_serviceerror.1280.720.rgba.raw",
    "error_failedtoconnect_servererror.1280.720.rgba.raw",
    nullptr,
    "encryptionrequired_pleaseenableencryptionoptiononyourroomsystem.1280.720.rgba.raw",
};

// Lies past the ten digits in the 16-glyph strip, so no typed digit can produce it.
constexpr uint32_t kMaskGlyph = 14;

// An empty string passes. BuildDigitLine relies on this check, because it turns each character
// into a glyph number by subtracting '0'.
bool IsDigits(const char* s) {
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

// The code's glyph numbers (letters 0-25 in either case, digits 26-35); false for a bad code.
bool CodeGlyphs(const char* s, std::vector<uint32_t>* glyphs) {
  // An empty code is valid and gives no glyphs. As an example, "a7" gives 0 and 33. On a false
  // return the list may hold the glyphs read so far.
  glyphs->clear();
  for (; *s != '\0'; ++s) {
    const char c = *s;
    if (c >= 'A' && c <= 'Z') {
      glyphs->push_back(static_cast<uint32_t>(c - 'A'));
    } else if (c >= 'a' && c <= 'z') {
      glyphs->push_back(static_cast<uint32_t>(c - 'a'));
    } else if (c >= '0' && c <= '9') {
      glyphs->push_back(static_cast<uint32_t>(26 + c - '0'));
    } else {
      return false;
    }
    // Tested after each push, so five characters pass and the sixth fails.
    if (glyphs->size() > 5) return false;
  }
  return true;
}

// Blends an RGBA picture onto a 24-bit screen frame at (x, y), clipped to the frame.
void BlendClipped(uint8_t* frame, uint32_t frameWidth, uint32_t frameHeight, const uint8_t* src, uint32_t srcWidth,
                  uint32_t srcHeight, int64_t x, int64_t y) {
  // Signed 64-bit, because x and y are negative when the picture is larger than the frame. A
  // picture 1400 wide centred on a 1280 frame has x = -60: left is 0, right is 1280, and copying
  // starts at source column 60.
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(x + srcWidth, frameWidth);
  const int64_t bottom = std::min<int64_t>(y + srcHeight, frameHeight);
  if (left >= right || top >= bottom) return;
  BlendBgraOverBgr24(static_cast<int32_t>(left), static_cast<int32_t>(frameWidth), src, static_cast<int32_t>(srcWidth),
                     static_cast<int32_t>(left - x), static_cast<int32_t>(top - y), static_cast<int32_t>(right - left),
                     static_cast<int32_t>(bottom - top), frame, static_cast<int32_t>(top));
}

// ---- the login source ----

class CVantrelLoginSource final : public CTqnUnknown, public IVantrelLoginSource {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  CVantrelLoginSource() = default;
  ~CVantrelLoginSource() override {
    // Ends the thread first, as it uses the frames and the clock. pending_ can still hold a frame
    // that no pass has picked up.
    thread_.Stop();
    if (pending_ != nullptr) pending_->Release();
    if (current_ != nullptr) current_->Release();
    if (allocator_ != nullptr) allocator_->Release();
    if (clock_ != nullptr) clock_->Release();
  }

  // One missing or unreadable picture makes the whole Init fail, so the drawing code never has to
  // check for one. The folder is looked up once here; changing it later affects only sources
  // created afterwards.
  bool Init(IClock* clock, IVideoFrameAllocator* allocator) {
    if (clock == nullptr || allocator == nullptr) return false;
    const std::string folder = PictureFolder();
    for (int i = 0; i < 6; ++i) {
      if (!LoadScreen(folder, kScreenFiles[i], &screens_[i])) return false;
    }
    if (!LoadRgba(folder, kWhiteDigits, &white_) || !LoadRgba(folder, kGreyDigits, &grey_) ||
        !LoadRgba(folder, kCodeCharacters, &code_)) {
      return false;
    }
    for (int i = 0; i < 16; ++i) {
      // The entries without a file name stay empty in messages_, and Draw tests the same table
      // before it uses one.
      if (kMessageFiles[i] != nullptr && !LoadRgba(folder, kMessageFiles[i], &messages_[i])) return false;
    }
    // The references come before the first Draw, which already allocates through allocator_.
    // Should that Draw fail, the destructor gives them back.
    clock->AddRef();
    clock_ = clock;
    allocator->AddRef();
    allocator_ = allocator;
    // Puts the bare meeting-id screen in pending_, so the thread has a frame to deliver from its
    // first pass even if no Show method was called.
    return Draw(0, "", "", false, "", 0) == PELAM_OK;
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVantrelLoginSource::kIID || iid == IVideoOutput::kIID) {
      return GetInterface(static_cast<IVantrelLoginSource*>(this), ppv);
    }
    return CTqnUnknown::QueryInterface(iid, ppv);
  }

  HRESULT Connect(IVideoInput* consumer) override { return output_.Connect(consumer); }
  HRESULT Disconnect() override { return output_.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return output_.GetConnected(consumer); }
  HRESULT Start() override { return thread_.Start(&CVantrelLoginSource::ThreadMain, this, "pelam.login"); }
  HRESULT Stop() override { return thread_.Stop(); }

  HRESULT ShowMeetingIdScreen(const char* digits, const char* code, uint32_t message) override {
    // Screens 0 and 1 have no second line, hence the null. The error screens pass message 0, which
    // draws none.
    return Draw(0, digits, nullptr, false, code, message);
  }
  HRESULT ShowMeetingIdErrorScreen(const char* digits, const char* code) override {
    return Draw(1, digits, nullptr, false, code, 0);
  }
  HRESULT ShowPasswordScreen(const char* meeting, const char* password, uint8_t clear, const char* code,
                             uint32_t message) override {
    return Draw(2, meeting, password, clear != 0, code, message);
  }
  HRESULT ShowPasswordErrorScreen(const char* meeting, const char* password, uint8_t clear,
                                  const char* code) override {
    return Draw(3, meeting, password, clear != 0, code, 0);
  }
  HRESULT ShowHostKeyScreen(const char* meeting, const char* key, uint8_t clear, const char* code) override {
    return Draw(4, meeting, key, clear != 0, code, 0);
  }
  HRESULT ShowHostKeyErrorScreen(const char* meeting, const char* key, uint8_t clear, const char* code) override {
    return Draw(5, meeting, key, clear != 0, code, 0);
  }

 private:
  static constexpr float kRate = 25.0f;

  // An RGBA line of the glyphs of text from a 16-glyph digit strip (all glyph 14 when masked).
  static bool BuildDigitLine(const Rgba& strip, const char* text, bool masked, Rgba* line) {
    const uint32_t g = strip.width / 16;
    const uint64_t n = std::strlen(text);
    const uint64_t width = n * g;
    const uint64_t bytes = width * strip.height * 4;
    // The copy routine takes the width as a signed 32-bit number and SetSize takes a 32-bit size,
    // so longer text is refused here. Draw reports this and a failed allocation alike as out of
    // memory.
    if (width > INT32_MAX || bytes > UINT32_MAX || !line->pixels.SetSize(static_cast<uint32_t>(bytes))) return false;
    line->width = static_cast<uint32_t>(width);
    line->height = strip.height;
    for (uint64_t k = 0; k < n; ++k) {
      // Masking replaces every character but keeps the count, so the length of the text stays
      // visible on the screen.
      const uint32_t glyph = masked ? kMaskGlyph : static_cast<uint32_t>(text[k] - '0');
      // Copies one glyph column of the strip to place k of the line. With 60-pixel glyphs, digit 7
      // is read from column 420, and the third character is written at column 120.
      CopyRows32(static_cast<int32_t>(strip.height), static_cast<int32_t>(strip.width), strip.Data(),
                 static_cast<int32_t>(glyph * g), static_cast<int32_t>(g), line->pixels.Data(),
                 static_cast<int32_t>(width), static_cast<int32_t>(k * g));
    }
    return true;
  }

  // x and y of a line centred on the screen's middle column at row centreY; false when it
  // would not lie wholly inside the screen.
  static bool PlaceLine(const Screen& s, const Rgba& line, int64_t centreY, int64_t* x, int64_t* y) {
    *x = static_cast<int64_t>(s.width * 0.5 - static_cast<double>(line.width / 2));
    *y = centreY - line.height / 2;
    // On a 1280-wide screen with 60-pixel glyphs, 21 digits are 1260 wide and start at x = 10.
    // With 22 digits x would be -20, and Draw answers PELAM_E_INVALIDARG.
    return *x >= 0 && *y >= 0 && *x + line.width <= s.width && *y + line.height <= s.height;
  }

  // Everything that can be refused is checked before the frame is allocated, so a failing call
  // leaves the picture on show unchanged. Runs without the lock until the end, as the loaded
  // pictures are not altered after Init. Null strings count as empty.
  HRESULT Draw(int screen, const char* first, const char* second, bool clear, const char* code, uint32_t message) {
    if (first == nullptr) first = "";
    if (second == nullptr) second = "";
    if (code == nullptr) code = "";
    std::vector<uint32_t> codeGlyphs;
    if (!IsDigits(first) || !IsDigits(second) || !CodeGlyphs(code, &codeGlyphs)) return PELAM_E_INVALIDARG;
    const Screen& s = screens_[screen];

    Rgba line1, line2;
    int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const bool hasFirst = *first != '\0';
    const bool hasSecond = screen >= 2 && *second != '\0';
    if (hasFirst) {
      if (!BuildDigitLine(screen < 2 ? white_ : grey_, first, false, &line1)) return PELAM_E_OUTOFMEMORY;
      if (!PlaceLine(s, line1, 243, &x1, &y1)) return PELAM_E_INVALIDARG;
    }
    if (hasSecond) {
      if (!BuildDigitLine(white_, second, !clear, &line2)) return PELAM_E_OUTOFMEMORY;
      if (!PlaceLine(s, line2, 418, &x2, &y2)) return PELAM_E_INVALIDARG;
    }
    const uint32_t cg = code_.width / 36;
    if (!codeGlyphs.empty()) {
      // The right edge of the last glyph; five glyphs of 60 pixels end at 460 + 300 + 60 = 820.
      // The list must not be empty here, or size() - 1 would wrap. The check is needed because the
      // code glyphs are blended below without clipping.
      const uint64_t right = 460u + 75u * (codeGlyphs.size() - 1) + cg;
      if (right > s.width || 610u + code_.height > s.height) return PELAM_E_INVALIDARG;
    }

    IVideoFrame* frame = nullptr;
    // Each call draws into a frame of its own, since the thread may be delivering the previous one
    // at this moment.
    if (allocator_->Alloc(s.Bytes(), &frame) < 0 || frame == nullptr) return PELAM_E_OUTOFMEMORY;
    uint8_t* dst = nullptr;
    frame->GetData(&dst);
    // Copies the full screen, so no text of an earlier call remains.
    std::memcpy(dst, s.pixels.Data(), s.Bytes());
    frame->SetLength(s.Bytes());
    // Format code 5 has the padded 24-bit rows the screens are stored in, so the frame's length
    // matches what StillPictureBytes computes for that size.
    const VideoFormat format{5, 0, s.width, s.height};
    frame->SetFormat(&format);
    const PelamRect whole{0, 0, 0, 0};
    frame->SetRect(&whole);
    frame->SetRotation(0);

    if (hasFirst) BlendClipped(dst, s.width, s.height, line1.Data(), line1.width, line1.height, x1, y1);
    if (hasSecond) BlendClipped(dst, s.width, s.height, line2.Data(), line2.width, line2.height, x2, y2);
    for (size_t k = 0; k < codeGlyphs.size(); ++k) {
      // One glyph of the strip: its rows start glyph x cg pixels into the strip's rows.
      const int64_t x = 460 + 75 * static_cast<int64_t>(k);
      BlendBgraOverBgr24(static_cast<int32_t>(x), static_cast<int32_t>(s.width), code_.Data(),
                         static_cast<int32_t>(code_.width), static_cast<int32_t>(codeGlyphs[k] * cg), 0,
                         static_cast<int32_t>(cg), static_cast<int32_t>(code_.height), dst, 610);
    }
    // Numbers without a picture (12, 15, above 16) draw no message.
    if ((screen == 0 || screen == 2) && message >= 1 && message <= 16 && kMessageFiles[message - 1] != nullptr) {
      const Rgba& m = messages_[message - 1];
      const int64_t x = static_cast<int64_t>(s.width * 0.5 - static_cast<double>(m.width / 2));
      const int64_t y = static_cast<int64_t>(s.height * 0.5 - static_cast<double>(m.height / 2));
      BlendClipped(dst, s.width, s.height, m.Data(), m.width, m.height, x, y);
    }

    // Only the hand-over is locked, so the thread is not held up while the picture is composed.
    Lock g(thread_.Mutex());
    // A frame no pass has taken yet is dropped: of two Show calls within one 40 ms pass, only the
    // second is seen.
    if (pending_ != nullptr) pending_->Release();
    pending_ = frame;
    return PELAM_OK;
  }

  static void ThreadMain(void* self) { static_cast<CVantrelLoginSource*>(self)->Run(); }

  // Wakes every 40 ms. A pass with a pending frame makes it the current one; a pass without
  // delivers the current one again, flagged as repeated.
  void Run() {
    while (thread_.WaitPass(static_cast<uint32_t>(1000.0f / kRate))) {
      VideoFrameExtraInfo info{kRate, 0};
      IVideoFrame* frame = nullptr;
      {
        Lock g(thread_.Mutex());
        if (pending_ != nullptr) {
          if (current_ != nullptr) current_->Release();
          // The reference moves along with the pointer, so there is no AddRef here, and clearing
          // pending_ keeps it from being released twice.
          current_ = pending_;
          pending_ = nullptr;
        } else {
          info.flags = VIDEO_EXTRA_REPEATED;
        }
        frame = current_;
        if (frame != nullptr) frame->AddRef();
      }
      if (frame == nullptr) continue;
      // Delivered outside the lock, so a slow consumer does not block Draw. The reference taken
      // above covers the call and is given back right after it.
      output_.Deliver(frame, clock_->GetTime(), &info);
      frame->Release();
    }
  }

  CVideoOutput output_;
  IClock* clock_ = nullptr;
  IVideoFrameAllocator* allocator_ = nullptr;
  Screen screens_[6];
  Rgba white_, grey_, code_;
  Rgba messages_[16];
  IVideoFrame* pending_ = nullptr;  // under the thread's lock
  IVideoFrame* current_ = nullptr;  // under the thread's lock
  CSourceThread thread_;
};

}  // namespace

// The file is an 8-byte header, width then height as big-endian 32-bit numbers, followed by 4
// bytes per pixel. The two sizes are written only after a complete read, but the pixel buffer may
// already have been resized when this returns false.
bool ReadRawRgbaFile(const std::string& path, CHeapMem* pixels, uint32_t* width, uint32_t* height) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  unsigned char header[8];
  if (std::fread(header, 1, 8, f.get()) != 8) return false;
  const uint32_t w = GetBE32(header), h = GetBE32(header + 4);
  if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return false;
  // width x height x 4 may pass 64 bits: checked before it is compared with the file.
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(w), static_cast<uint64_t>(h), &bytes) ||
      __builtin_mul_overflow(bytes, uint64_t{4}, &bytes)) {
    return false;
  }
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
  const long end = std::ftell(f.get());
  // The test for less than 8 comes first: it catches a failed ftell (-1) and keeps the unsigned
  // subtraction from wrapping. A 1280 x 720 picture needs at least 3686408 bytes; extra bytes at
  // the end are ignored.
  if (end < 8 || static_cast<uint64_t>(end) - 8 < bytes || bytes > UINT32_MAX) return false;
  // Measuring moved the position to the end, so it goes back to the first pixel, just past the
  // header.
  if (std::fseek(f.get(), 8, SEEK_SET) != 0) return false;
  if (!pixels->SetSize(static_cast<uint32_t>(bytes))) return false;
  if (std::fread(pixels->Data(), 1, bytes, f.get()) != bytes) return false;
  *width = w;
  *height = h;
  return true;
}

// An empty string brings back the program's folder. Sources that already exist keep the pictures
// they loaded.
void SetLoginSourceFolderForTesting(const std::string& folder) {
  std::lock_guard<std::mutex> g(g_folderMu);
  g_folderForTesting = folder;
}

HRESULT CreateStillImageSource(const uint8_t* data, const VideoFormat* format, const PelamRect* crop, float fps,
                               uint8_t content, IClock* clock, IVideoFrameAllocator* allocator,
                               IStillImageSource** source) {
  return CreateInstance<CStillImageSource>(
      IStillImageSource::kIID, reinterpret_cast<void**>(source),
      [&](CStillImageSource* s) { return s->Init(data, format, crop, fps, content, clock, allocator); });
}

// Reads 23 picture files before it returns: six screens, three glyph strips and fourteen messages.
// Delivery begins only with Start.
HRESULT CreateVantrelLoginSource(IClock* clock, IVideoFrameAllocator* allocator, IVantrelLoginSource** source) {
  return CreateInstance<CVantrelLoginSource>(IVantrelLoginSource::kIID, reinterpret_cast<void**>(source),
                                             [&](CVantrelLoginSource* s) { return s->Init(clock, allocator); });
}

}  // namespace Pelam
