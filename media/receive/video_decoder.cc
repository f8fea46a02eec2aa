/*
 * Decodes assembled video frames through a codec opened at run time and turns each finished
 * picture into an engine frame. The codec writes software pictures straight into frames borrowed
 * from the engine's allocator, so such a picture is handed on without a copy; a hardware picture
 * is copied from its surface into an accelerated frame. The decoder's public methods and the
 * codec's callbacks share one lock, which guards the codec, the table of lent buffers, the frame
 * tracker and the settings. Init must succeed before Decode can work, and Uninit ends the session
 * but keeps the output kind and both switches for the next Init. A second, lock-free class runs a
 * codec without output buffers, just to learn whether a frame parses and how large it is.
 */
#include "media/receive/video_decoder.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "codec/hw/win_hw_decode_core.h"
#include "media/base/accel_frame.h"
#include "media/base/video_frame.h"
#include "media/receive/unit_input.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

constexpr uint32_t kSurfaceFlag = 0x100000;
constexpr int32_t kBufferFailed = -16;

// Describes a codec picture lying in [start, start + size) as a tightly packed engine frame: the
// codec's planes sit inside a larger picture (its borders), which is packed when the planes
// follow one another at the strides' spacing. The frame's format is that larger picture and its
// rectangle the visible part. False when the planes do not form such a picture inside the
// buffer.
}  // namespace

// Works back from plane addresses to the whole allocation. Example for I420, 640x360 visible,
// stride 704, border 32: plane 0 lies 32 * 704 + 32 = 22560 bytes in, giving x0 = 32 and y0 = 32.
// Plane 1 lies at 304144; minus 16 chroma rows of 352 and 16 columns that leaves 298496 luma
// bytes, or 424 rows. The frame becomes 704x424 with 447744 bytes and a rectangle at (32, 32).
bool DescribeCodecPicture(const hvqPictureRecord& rec, const uint8_t* start, uint64_t size, VideoFormat* format,
                          PelamRect* rect, uint32_t* length) {
  const int64_t w = rec.width, h = rec.height;
  if (w <= 0 || h <= 0 || rec.plane[0] == nullptr || rec.plane[0] < start) return false;
  const int64_t s = rec.stride[0];
  if (s <= 0) return false;
  const uint64_t off0 = static_cast<uint64_t>(rec.plane[0] - start);
  int64_t x0 = static_cast<int64_t>(off0 % static_cast<uint64_t>(s));
  const int64_t y0 = static_cast<int64_t>(off0 / static_cast<uint64_t>(s));
  int64_t fullWidth = s, fullHeight = 0;
  uint64_t bytes = 0;
  uint32_t code = 0;
  switch (rec.format) {
    case I420:
    case NV12: {
      // Chroma is halved in both directions, so an odd size, offset or stride would leave the
      // chroma position between two samples.
      if ((w & 1) != 0 || (h & 1) != 0 || (x0 & 1) != 0 || (y0 & 1) != 0 || (s & 1) != 0) return false;
      if (rec.plane[1] == nullptr || rec.plane[1] < start) return false;
      const bool i420 = rec.format == I420;
      const int64_t cs = i420 ? s / 2 : s;  // chroma stride
      const int64_t cx = i420 ? x0 / 2 : x0;
      if (rec.stride[1] != cs || (i420 && rec.stride[2] != cs)) return false;
      const int64_t off1 = rec.plane[1] - start;
      // Removes the chroma plane's own border offset, which leaves the place where the chroma area
      // begins. That must be a whole number of luma rows, otherwise there is a gap between the
      // planes that a tightly packed format can't express.
      const int64_t lumaBytes = off1 - (y0 / 2) * cs - cx;
      if (lumaBytes <= 0 || lumaBytes % s != 0) return false;
      fullHeight = lumaBytes / s;
      if ((fullHeight & 1) != 0) return false;
      // The two I420 chroma planes are each a quarter of the luma size, and the same border offset
      // applies to both, so their visible starts must be exactly lumaBytes / 4 apart.
      if (i420 && rec.plane[2] != rec.plane[1] + lumaBytes / 4) return false;
      bytes = static_cast<uint64_t>(lumaBytes) * 3 / 2;
      code = i420 ? VIDEO_FORMAT_I420 : VIDEO_FORMAT_NV12;
      break;
    }
    case UYVY:
      // UYVY stores two pixels in four bytes, so offsets must fall on a whole pair, and bytes are
      // halved to get pixels: a byte offset of 64 is column 32. With no second plane to measure
      // against, the height is taken from the number of whole rows that fit in the buffer.
      if ((s & 3) != 0 || (x0 & 3) != 0) return false;
      x0 /= 2;
      fullWidth = s / 2;
      fullHeight = static_cast<int64_t>(size / static_cast<uint64_t>(s));
      bytes = static_cast<uint64_t>(s) * static_cast<uint64_t>(fullHeight);
      code = VIDEO_FORMAT_UYVY;
      break;
    default:
      return false;
  }
  // The first test refuses a picture whose rows would run past the stride into the next row; the
  // last ones keep the described length inside the buffer and inside the 32-bit output.
  if (x0 + w > fullWidth || y0 + h > fullHeight || bytes > size || bytes > UINT32_MAX) return false;
  *format = VideoFormat{code, 0, static_cast<uint32_t>(fullWidth), static_cast<uint32_t>(fullHeight)};
  // The codec's visible window inside the decoded picture, when it gives a sound one.
  int64_t rx = rec.regionX, ry = rec.regionY, rw = rec.regionWidth, rh = rec.regionHeight;
  // The region is relative to the visible picture, so x0 and y0 are added to it below. An empty
  // region or one that sticks out falls back to the full w by h picture.
  if (rw <= 0 || rh <= 0 || rx < 0 || ry < 0 || rx + rw > w || ry + rh > h) {
    rx = 0;
    ry = 0;
    rw = w;
    rh = h;
  }
  *rect = PelamRect{static_cast<int32_t>(x0 + rx), static_cast<int32_t>(y0 + ry), static_cast<int32_t>(rw),
                    static_cast<int32_t>(rh)};
  *length = static_cast<uint32_t>(bytes);
  return true;
}

namespace {

// Formats the codec's event text with the frame number: "%s_%d" into at most 1024 bytes; the
// length counts the terminating zero (1024 when the text was cut).
uint32_t EventText(const void* data, uint16_t frameNumber, char (&buffer)[1024]) {
  // The text is copied into an array one byte larger and terminated there, so a record that fills
  // its whole text field still prints correctly. Text "abc" with frame 7 becomes "abc_7" and
  // returns 6.
  const auto* record = static_cast<const hvqEventRecord*>(data);
  char text[sizeof record->text + 1];
  std::memcpy(text, record->text, sizeof record->text);
  text[sizeof record->text] = 0;
  const int n = std::snprintf(buffer, sizeof buffer, "%s_%d", text, static_cast<int>(frameNumber));
  return n < 0 || n >= static_cast<int>(sizeof buffer) ? sizeof buffer : static_cast<uint32_t>(n) + 1;
}

}  // namespace

// ---- CVideoDecoder ----

CVideoDecoder::~CVideoDecoder() { Uninit(); }

// Fills the block the codec takes as parameter 7. The first two bytes hold the value 2, and the
// loop starts at word 1 so that it doesn't overwrite them. Word 2 is 1 only when both switches are
// on, word 3 depends on the mode, and word 5 carries the output kind.
void CVideoDecoder::BuildConfig(uint8_t block[24]) const {
  std::memset(block, 0, 24);
  const uint16_t connect = 2;
  const uint32_t words[6] = {0, 0, static_cast<uint32_t>(switchA_ != 0 && switchB_ != 0 ? 1 : 0),
                             static_cast<uint32_t>(mode_ == 1 ? 0 : 2), 0, outputKind_};
  std::memcpy(block, &connect, 2);
  for (int i = 1; i < 6; ++i) std::memcpy(block + 4 * i, &words[i], 4);
}

// The allocator is referenced, while the sink is stored as a plain pointer and must stay valid
// until Uninit clears it. Settings made before this call are not lost, since BuildConfig reads the
// stored values. A failure after the allocator is stored leaves it held until Uninit.
bool CVideoDecoder::Init(IVideoFrameAllocator* allocator, uint32_t mode, IVideoDecoderSink* sink) {
  Lock g(lock_);
  if (allocator == nullptr) return false;
  uint32_t alignment = 0;
  // Pictures are handed out in the allocator's frames: the codec's rows need 16-byte alignment.
  if (allocator->GetAlignment(&alignment) != PELAM_OK || alignment < 16 || alignment % 16 != 0) return false;
  if (allocator_ != allocator) {
    if (allocator_ != nullptr) allocator_->Release();
    allocator_ = allocator;
    allocator_->AddRef();
  }
  mode_ = mode;
  if (!OpenReceiveCodec(mode == 1 ? 1 : 0, 0, this, this, &codec_, &codecLib_)) return false;
  sink_ = sink;
  uint8_t config[24];
  BuildConfig(config);
  if (codec_->SetParam(7, config) != 0) return false;
  configChanged_ = 0;
  waitingForKey_ = 0;
  lastStarted_ = 0;
  return true;
}

// The codec goes first, while the lent buffers and the allocator still exist for any release
// callbacks it makes; ReleaseAll then drops whatever it did not give back. Clearing pathReported_
// makes the next session report its decode path again even if it is the same one.
void CVideoDecoder::Uninit() {
  Lock g(lock_);
  ReleaseReceiveCodec(&codec_, &codecLib_);
  buffers_.ReleaseAll();
  if (allocator_ != nullptr) allocator_->Release();
  allocator_ = nullptr;
  ReleaseAccelAllocator();
  sink_ = nullptr;
  tracker_.Clear();
  waitingForKey_ = 0;
  lastStarted_ = 0;
  pathReported_ = 0;
}

void CVideoDecoder::ReleaseAccelAllocator() {
  if (accelAllocator_ != nullptr) accelAllocator_->Release();
  accelAllocator_ = nullptr;
  accelKind_ = 0;
  accelDevice_ = nullptr;
}

// ---- the frame lender ----

hvq::Result CodecFrameLender::Lend(IVideoFrameAllocator* allocator, uintptr_t* handle, int size) {
  if (handle == nullptr) return static_cast<hvq::Result>(kBufferFailed);
  *handle = 0;
  if (allocator == nullptr || size <= 0) return static_cast<hvq::Result>(kBufferFailed);
  IVideoFrame* frame = nullptr;
  if (allocator->Alloc(static_cast<uint32_t>(size), &frame) != PELAM_OK || frame == nullptr) {
    return static_cast<hvq::Result>(kBufferFailed);
  }
  uint8_t* data = nullptr;
  if (frame->GetData(&data) != PELAM_OK || data == nullptr || buffers_.count(data) != 0) {
    frame->Release();
    return static_cast<hvq::Result>(kBufferFailed);
  }
  frame->SetLength(static_cast<uint32_t>(size));
  buffers_.emplace(data, Lent{frame, static_cast<uint32_t>(size), 1});
  *handle = reinterpret_cast<uintptr_t>(data);
  return 0;
}

void CodecFrameLender::AddRef(uintptr_t handle) {
  auto it = buffers_.find(reinterpret_cast<uint8_t*>(handle));
  if (it != buffers_.end()) ++it->second.count;
}

// The count is the codec's and is separate from the frame's own references: the frame is released
// once, when the count reaches zero. Unknown handles are ignored here and in AddRef.
void CodecFrameLender::Release(uintptr_t handle) {
  auto it = buffers_.find(reinterpret_cast<uint8_t*>(handle));
  if (it != buffers_.end() && --it->second.count <= 0) {
    it->second.frame->Release();
    buffers_.erase(it);
  }
}

// Uses up one codec count and returns the frame with a reference of its own, which the caller must
// release. If the codec holds another count, the entry stays in the table and the buffer stays
// lent.
IVideoFrame* CodecFrameLender::Take(const uint8_t* p, uint8_t** start, uint32_t* size) {
  // The codec's planes start past a border: the entry whose buffer holds p.
  auto it = buffers_.upper_bound(const_cast<uint8_t*>(p));
  // upper_bound gives the first buffer starting after p, so the one before it is the only
  // candidate. With buffers at 1000 (size 500) and 2000, p = 1040 steps back to 1000 and matches,
  // while p = 1600 is 600 bytes in and is refused.
  if (it == buffers_.begin()) return nullptr;
  --it;
  if (static_cast<uint64_t>(p - it->first) >= it->second.size) return nullptr;
  IVideoFrame* frame = it->second.frame;
  // Must come before the count drops, because erasing the entry releases the table's reference,
  // which may be the last one.
  frame->AddRef();
  *start = it->first;
  *size = it->second.size;
  if (--it->second.count <= 0) {
    it->second.frame->Release();
    buffers_.erase(it);
  }
  return frame;
}

// Releases one reference per entry whatever its count, since an entry owns just one. Frames
// already handed out through Take survive on their own reference.
void CodecFrameLender::ReleaseAll() {
  for (auto& [data, lent] : buffers_) lent.frame->Release();
  buffers_.clear();
}

// The frame returned is the very buffer the codec decoded into, with its length, format and
// rectangle set to match the picture. On success the reference from Take passes to the result; on
// failure it is released here.
bool CVideoDecoder::SoftwareFrame(const hvqPictureRecord& rec, Result* out) {
  uint8_t* start = nullptr;
  uint32_t size = 0;
  IVideoFrame* frame = buffers_.Take(rec.plane[0], &start, &size);
  if (frame == nullptr) return false;
  VideoFormat format{};
  PelamRect rect{};
  uint32_t length = 0;
  // The codec gives progressive frames (structure 1 -> 0); every plane must lie in the frame.
  if (!DescribeCodecPicture(rec, start, size, &format, &rect, &length) || frame->SetData(start) != PELAM_OK ||
      frame->SetLength(length) != PELAM_OK || frame->SetFormat(&format) != PELAM_OK ||
      frame->SetRect(&rect) != PELAM_OK) {
    frame->Release();
    return false;
  }
  out->frame = frame;
  return true;
}

// Copies the codec's surface into a frame of an accelerated allocator that is kept from picture to
// picture, and passes that frame's reference to the result.
bool CVideoDecoder::HardwareFrame(const hvqPictureRecord& rec, Result* out) {
  // The buffer the codec took for the picture only keeps the pool's accounting: give it back.
  if (rec.plane[0] != nullptr) {
    uint8_t* start = nullptr;
    uint32_t size = 0;
    if (IVideoFrame* lent = buffers_.Take(rec.plane[0], &start, &size)) lent->Release();
  }
  const ns_avc::hvqHwSurfaceDesc* desc = ns_avc::hvqCWinHwDecodeCore::DescOf(rec);
  if (desc == nullptr || desc->format != static_cast<int32_t>(ns_avc::kHwNv12Format)) return false;
  // Kind 16 is the Direct3D 9 path and 32 the Direct3D 11 path, the same words SetOutputKind
  // stores. Another kind leaves device null and is refused below, so the later code can treat
  // everything but 16 as Direct3D 11.
  const int32_t kind = desc->device_type;
  void* device = kind == 16 ? static_cast<void*>(desc->d3d9_device)
                 : kind == 32 ? static_cast<void*>(desc->d3d11_device)
                              : nullptr;
  plat::gpu::object* source = kind == 16 ? static_cast<plat::gpu::object*>(desc->d3d9_surface)
                                         : static_cast<plat::gpu::object*>(desc->d3d11_texture_array);
  if (device == nullptr || source == nullptr) return false;
  // The cached allocator is bound to one device, so a change of device or kind drops it and a new
  // one is created.
  if (accelAllocator_ != nullptr && (accelKind_ != kind || accelDevice_ != device)) ReleaseAccelAllocator();
  if (accelAllocator_ == nullptr) {
    const HRESULT hr = kind == 16 ? CreateVideoAccelFrameAllocator_D3d9Ex(desc->d3d9_device, &accelAllocator_)
                                  : CreateVideoAccelFrameAllocator_D3d11(desc->d3d11_device, &accelAllocator_);
    if (hr != PELAM_OK || accelAllocator_ == nullptr) {
      accelAllocator_ = nullptr;
      return false;
    }
    accelKind_ = kind;
    accelDevice_ = device;
  }
  IVideoAccelFrame* frame = nullptr;
  if (accelAllocator_->Alloc(source, &frame) != PELAM_OK || frame == nullptr) return false;
  bool copied = true;
  if (kind == 16) {
    copied = CopyToAccelFrame_D3d9Ex(frame, desc->d3d9_device, desc->d3d9_surface);
  } else {
    // A negative slice would turn into a huge index in the unsigned cast, so it counts as a failed
    // copy.
    if (desc->d3d11_array_slice < 0) copied = false;
    else CopyToAccelFrame_D3d11(desc->d3d11_context, desc->d3d11_texture_array,
                                static_cast<uint32_t>(desc->d3d11_array_slice), frame);
  }
  // The surface is copied out: the codec may have its core back.
  if (!copied || codec_->Configure(12, nullptr, nullptr) != 0) {
    frame->Release();
    return false;
  }
  const VideoFormat format{kind == 16 ? static_cast<uint32_t>(VIDEO_FORMAT_BGRA32) : static_cast<uint32_t>(VIDEO_FORMAT_NV12),
                           0, static_cast<uint32_t>(desc->width), static_cast<uint32_t>(desc->height)};
  PelamRect rect{desc->crop_x, desc->crop_y, desc->crop_width, desc->crop_height};
  // As with software pictures, a crop that is empty or leaves the surface is replaced by the full
  // surface.
  if (rect.width <= 0 || rect.height <= 0 || rect.x < 0 || rect.y < 0 || rect.x + rect.width > desc->width ||
      rect.y + rect.height > desc->height) {
    rect = PelamRect{0, 0, desc->width, desc->height};
  }
  frame->SetFormat(&format);
  frame->SetRect(&rect);
  frame->SetRotation(0);
  out->accelFrame = frame;
  return true;
}

// Returns true only with a picture in the result. A false return with needKeyFrame set means that
// decoding can't go on until a key frame arrives; without it, the frame failed in a milder way or
// simply completed no picture. The tracker is not consulted here, so callers use CanAccept or
// CheckAndRecord for that.
bool CVideoDecoder::Decode(const FrameDecodeInfo& f, Result* out) {
  Lock g(lock_);
  if (out == nullptr) return false;
  *out = Result{};
  if (codec_ == nullptr || f.data == nullptr || f.length == 0) return false;
  // After a severe error, frames are refused before they reach the codec, and each refusal asks
  // for a key frame again. A key frame lifts the block before it is decoded, and a severe error on
  // it sets the block once more.
  if (waitingForKey_ != 0) {
    if (f.keyFrame == 0) {
      out->needKeyFrame = true;
      return false;
    }
    waitingForKey_ = 0;
  }
  // Changed settings take effect here, between two frames. If the codec refuses them the flag
  // stays set, so the next frame tries again.
  if (configChanged_ != 0) {
    uint8_t config[24];
    BuildConfig(config);
    if (codec_->SetParam(7, config) == 0) configChanged_ = 0;
  }
  // Noted before the codec runs, because OnEvent may fire during the call and puts this frame
  // number into its text. Failed decodes are therefore noted too.
  lastStarted_ = 1;
  lastLayer_ = f.layer;
  lastFrameNumber_ = f.frameNumber;

  UnitInput call(f, true);
  const int32_t r = static_cast<int32_t>(codec_->Decode(&call.input, &call.rec));
  if (r != 0) {
    // Only codes at or below kKeyFrameError block further frames; other errors lose just this one.
    if (r <= kKeyFrameError) {
      waitingForKey_ = 1;
      out->needKeyFrame = true;
    }
    return false;
  }
  int32_t path = 0;
  if (codec_->GetParam(18, &path) == 0) {
    // Paths 1 to 3 reach the sink as 0 to 2, the first time and then when the value changes: path
    // 2 following path 1 is reported as 1.
    if (path >= 1 && path <= 3) {
      if (pathReported_ == 0 || path - 1 != lastPath_) {
        lastPath_ = path - 1;
        pathReported_ = 1;
        if (sink_ != nullptr) sink_->OnDecoderPath(lastPath_);
      }
    } else {
      lastPath_ = path;
    }
  }
  const uint8_t* info = nullptr;
  if (codec_->GetParam(16, &info) == 0) out->frameInfo = info;
  // A unit that completes no picture (parameter sets, SEI) answers success without one.
  const bool surface = (call.rec.format & kSurfaceFlag) != 0;
  // The surface flag is tested first because a hardware picture may come without a plane address.
  if (!surface && call.rec.plane[0] == nullptr) return false;
  return surface ? HardwareFrame(call.rec, out) : SoftwareFrame(call.rec, out);
}

// Goes straight to the codec and is not remembered: without an open codec the call has no effect,
// and a later Init doesn't repeat it.
void CVideoDecoder::SetHardwareDecode(bool on) {
  Lock g(lock_);
  int32_t value = on ? 1 : 0;
  if (codec_ != nullptr) codec_->SetParam(8, &value);
}

bool CVideoDecoder::GetConfigWord(int32_t* word) {
  Lock g(lock_);
  if (codec_ == nullptr || word == nullptr) return false;
  int32_t words[16] = {};
  if (codec_->GetParam(10, words) != 0) return false;
  *word = words[0];
  return true;
}

// Only asks the tracker; unlike CheckAndRecord it records nothing about the frame.
bool CVideoDecoder::CanAccept(const FrameDecodeInfo& f) {
  Lock g(lock_);
  return tracker_.CanAccept(f);
}

bool CVideoDecoder::CheckAndRecord(const FrameDecodeInfo& f) {
  Lock g(lock_);
  const bool ok = tracker_.Check(f);
  tracker_.Record(f, ok);
  return ok;
}

// The number is written even when there is no good frame yet, so it means something only if the
// result is true.
bool CVideoDecoder::GetLastGood(uint16_t* frameNumber) {
  Lock g(lock_);
  if (frameNumber != nullptr) *frameNumber = tracker_.LastGood();
  return tracker_.HasLastGood();
}

// Maps 0, 1 and 2 to the words 0, 16 and 32 and refuses larger values. The codec gets the new word
// with the next Decode, and setting the same kind again causes no reconfiguration.
bool CVideoDecoder::SetOutputKind(uint32_t kind) {
  Lock g(lock_);
  if (kind > 2) return false;
  const uint32_t word = kind == 0 ? 0 : kind == 1 ? 16 : 32;
  if (word != outputKind_) {
    outputKind_ = word;
    configChanged_ = 1;
  }
  return true;
}

void CVideoDecoder::SetDumpOption(uint32_t value) {
  Lock g(lock_);
  if (codec_ != nullptr) codec_->SetParam(15, &value);
}

// The codec sees only whether both switches are on. Turning this one on while the other is off
// changes nothing in the block, so no reconfiguration is marked.
void CVideoDecoder::SetSwitchA(bool on) {
  Lock g(lock_);
  const bool before = switchA_ != 0 && switchB_ != 0;
  switchA_ = on ? 1 : 0;
  if (before != (switchA_ != 0 && switchB_ != 0)) configChanged_ = 1;
}

void CVideoDecoder::SetSwitchB(bool on) {
  Lock g(lock_);
  const bool before = switchA_ != 0 && switchB_ != 0;
  switchB_ = on ? 1 : 0;
  if (before != (switchA_ != 0 && switchB_ != 0)) configChanged_ = 1;
}

void CVideoDecoder::SetOutputSize(int32_t width, int32_t height) {
  Lock g(lock_);
  int32_t size[2] = {width, height};
  if (codec_ != nullptr) codec_->SetParam(19, size);
}

// True once a frame has been passed to the codec since Init, whether or not it decoded.
bool CVideoDecoder::GetLastDecode(uint8_t* layer, uint16_t* frameNumber) {
  Lock g(lock_);
  if (layer != nullptr) *layer = lastLayer_;
  if (frameNumber != nullptr) *frameNumber = lastFrameNumber_;
  return lastStarted_ != 0;
}

size_t CVideoDecoder::LentBuffers() {
  Lock g(lock_);
  return buffers_.Count();
}

// After Uninit the stored allocator is null, and Lend then answers with a failure.
hvq::Result CVideoDecoder::GetBuffer(uintptr_t* handle, int size, int) {
  Lock g(lock_);
  return buffers_.Lend(allocator_, handle, size);
}

hvq::Result CVideoDecoder::AddRef(uintptr_t handle) {
  Lock g(lock_);
  buffers_.AddRef(handle);
  return 0;
}

hvq::Result CVideoDecoder::Release(uintptr_t handle) {
  Lock g(lock_);
  buffers_.Release(handle);
  return 0;
}

// The text lives on this stack frame, so the sink must copy what it wants to keep. The sink is
// called with the lock held and should not wait for another thread that needs this decoder.
int32_t CVideoDecoder::OnEvent(int type, void* data) {
  Lock g(lock_);
  if (type != kEventTypeText || sink_ == nullptr || data == nullptr) return 0;
  char buffer[1024];
  const uint32_t length = EventText(data, lastFrameNumber_, buffer);
  sink_->OnDecoderText(buffer, length);
  return 0;
}

// ---- VideoBitstreamParser ----

bool VideoBitstreamParser::CreateWith(int usage, bool configure) {
  Destroy();
  if (!OpenReceiveCodec(usage, 2, nullptr, nullptr, &codec_, &codecLib_)) return false;
  if (configure) {
    uint8_t config[24] = {};
    const uint16_t connect = 2;
    const uint32_t level = 2;
    std::memcpy(config, &connect, 2);
    std::memcpy(config + 12, &level, 4);
    if (codec_->SetParam(7, config) != 0) return false;
  }
  waitingForKey_ = 0;
  lastStarted_ = 0;
  return true;
}

bool VideoBitstreamParser::Create() { return CreateWith(0, true); }
bool VideoBitstreamParser::CreateForShare() { return CreateWith(2, false); }

void VideoBitstreamParser::SetDumpOption(uint32_t value) {
  if (codec_ != nullptr) codec_->SetParam(15, &value);
}

void VideoBitstreamParser::Destroy() {
  ReleaseReceiveCodec(&codec_, &codecLib_);
  tracker_.Clear();
}

// Does the tracker's check and record itself, and each outcome is recorded, refusals included. The
// error flag is narrower than a false return: it is set only when a key frame is needed, not when
// the tracker refuses the frame or the codec fails mildly. Width and height stay 0 unless the
// frame parsed.
bool VideoBitstreamParser::Parse(const FrameDecodeInfo& f, int32_t* width, int32_t* height, bool* error) {
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  if (error != nullptr) *error = false;
  if (codec_ == nullptr || !tracker_.Check(f)) {
    tracker_.Record(f, false);
    return false;
  }
  // Comes after the tracker check, so a key frame the tracker refuses doesn't lift the block.
  if (waitingForKey_ != 0) {
    if (f.keyFrame == 0) {
      if (error != nullptr) *error = true;
      tracker_.Record(f, false);
      return false;
    }
    waitingForKey_ = 0;
  }
  lastStarted_ = 1;
  lastLayer_ = f.layer;
  lastFrameNumber_ = f.frameNumber;
  UnitInput call(f, false);
  const int32_t r = static_cast<int32_t>(codec_->DecodeFrame(&call.input, &call.rec));
  if (r != 0) {
    if (r <= kKeyFrameError) {
      waitingForKey_ = 1;
      if (error != nullptr) *error = true;
    }
    tracker_.Record(f, false);
    return false;
  }
  tracker_.Record(f, true);
  if (width != nullptr) *width = call.rec.width;
  if (height != nullptr) *height = call.rec.height;
  return true;
}

bool VideoBitstreamParser::GetLastParse(uint8_t* layer, uint16_t* frameNumber) const {
  if (layer != nullptr) *layer = lastLayer_;
  if (frameNumber != nullptr) *frameNumber = lastFrameNumber_;
  return lastStarted_ != 0;
}

}  // namespace Pelam
