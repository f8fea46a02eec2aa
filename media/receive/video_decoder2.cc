/*
 * Turns the coded units of one frame into an I420 engine frame with square pixels, through either
 * of two decoders that share the same final scaling step. The H.264 decoder lends its codec
 * buffers from the engine allocator, so a picture that is already square leaves in the buffer it
 * was decoded into; the H.263 decoder gets its planes from an outside module and copies or scales
 * them into a new frame. In both, Init must succeed before Decode yields anything, and Uninit
 * drops the codec before the allocator. Every entry point and codec callback of a decoder takes
 * its one lock, so a callback made on the thread inside Decode needs that lock to admit the same
 * thread again.
 */
#include "media/receive/video_decoder2.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "media/base/buffer_pool.h"
#include "media/base/video_frame.h"
#include "media/engine/module_manager.h"
#include "media/nodes/picture_steps.h"
#include "media/receive/unit_input.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

// The codec's picture limit a side.
constexpr int32_t kMaxSquaredSide = 8192;

// The event text of a codec record and its length, unchanged (bounded by the record's text).
void ForwardText(IVideoDecoder2::IVideoDecoder2Sink* sink, int type, void* data) {
  if (type != kEventTypeText || sink == nullptr || data == nullptr) return;
  const auto* record = static_cast<const hvqEventRecord*>(data);
  const int32_t bound = static_cast<int32_t>(sizeof record->text);
  const int32_t length = record->length < 0 ? 0 : record->length > bound ? bound : record->length;
  sink->OnDecoderText(record->text, static_cast<uint32_t>(length));
}

// A new tightly packed I420 frame of width x height from the allocator, with its format and a
// full-picture rectangle; its planes in *planes. Null when none can be had.
IVideoFrame* NewI420Frame(IVideoFrameAllocator* allocator, int32_t width, int32_t height, I420Planes* planes) {
  const uint32_t w = uint32_t(width), h = uint32_t(height);
  // Chroma sides round up, so odd sizes keep their last column and row: 5 x 3 takes 15 + 2 * 3 * 2
  // = 27 bytes. The callers cap both sides at 8192, which keeps the sum (100663296 at most) well
  // inside 32 bits.
  const uint32_t bytes = w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
  IVideoFrame* frame = nullptr;
  uint8_t* data = nullptr;
  if (allocator == nullptr || allocator->Alloc(bytes, &frame) != PELAM_OK || frame == nullptr) return nullptr;
  const VideoFormat format{VIDEO_FORMAT_I420, 0, w, h};
  const PelamRect full{0, 0, width, height};
  if (frame->GetData(&data) != PELAM_OK || data == nullptr || frame->SetLength(bytes) != PELAM_OK ||
      frame->SetFormat(&format) != PELAM_OK || frame->SetRect(&full) != PELAM_OK) {
    // Alloc handed over a reference, so a frame that cannot be set up has to be given back here.
    frame->Release();
    return nullptr;
  }
  *planes = I420Planes{data, data + w * h, data + w * h + ((w + 1) / 2) * ((h + 1) / 2), width, (width + 1) / 2};
  return frame;
}

// The picture at src (w x h) scaled to width x height in a new frame, or null.
IVideoFrame* SquaredFrame(CVideoProcess& process, IVideoFrameAllocator* allocator, const I420Planes& src, int32_t w,
                          int32_t h, int32_t width, int32_t height) {
  I420Planes dst;
  IVideoFrame* frame = NewI420Frame(allocator, width, height, &dst);
  if (frame == nullptr) return nullptr;
  // The source keeps its own strides, so it may be a window inside a larger picture; the target is
  // tightly packed.
  if (!process.ScaleI420(src.y, src.u, src.v, src.yStride, src.cStride, w, h, dst.y, dst.u, dst.v, dst.yStride,
                         dst.cStride, width, height)) {
    frame->Release();
    return nullptr;
  }
  return frame;
}

}  // namespace

// Compares the shape of the stored picture with the shape it should be shown in, then stretches
// one side and keeps the other, apart from rounding to even. For example 720 x 576 at 16:15 has
// shapes 1.25 and 1.333, so the height stays and the width becomes 768; 720 x 480 at 8:9 keeps its
// width and becomes 540 high. Whenever the result is false, *width and *height hold the size
// passed in.
bool SquarePixelSize(int32_t w, int32_t h, int32_t a, int32_t b, int32_t* width, int32_t* height, bool* refuse) {
  *refuse = false;
  *width = w;
  *height = h;
  if (a <= 0 || b <= 0 || w <= 0 || h <= 0) return false;
  const float picture = static_cast<float>(w) / static_cast<float>(h);
  // The products are formed in double because a * w can exceed 32 bits. The quotient is then
  // narrowed to float like the picture's own ratio, so equal terms such as 2:2 compare equal and
  // cause no scaling.
  const float display = static_cast<float>((static_cast<double>(a) * w) / (static_cast<double>(b) * h));
  if (display == picture) return false;
  double nw = 0, nh = 0;
  if (display < picture) {
    // Both sides are made even so that the halved chroma planes fit exactly. A side of 1 becomes 0
    // and is refused below.
    nw = w & ~1;
    nh = std::floor(std::nearbyint(nw / display) / 2) * 2;
  } else {
    nh = h & ~1;
    nw = std::floor(std::nearbyint(display * nh) / 2) * 2;
  }
  // The test runs on the doubles, before the casts, since a value beyond int32_t must not be
  // converted. 640 x 480 at 1:65535 would need a height of 31456800 and stops here. The negated
  // form would turn away a NaN as well.
  if (!(nw >= 2 && nh >= 2 && nw <= kMaxSquaredSide && nh <= kMaxSquaredSide)) {
    *refuse = true;
    return false;
  }
  *width = static_cast<int32_t>(nw);
  *height = static_cast<int32_t>(nh);
  return true;
}

CVideoDecoder2::~CVideoDecoder2() { Uninit(); }

bool CVideoDecoder2::Init(uint32_t mode, IVideoDecoder2Sink* sink, IVideoFrameAllocator* allocator) {
  Lock g(lock_);
  if (allocator == nullptr) return false;
  uint32_t alignment = 0;
  // The codec writes its rows straight into the allocator's frames: 16-byte alignment.
  if (allocator->GetAlignment(&alignment) != PELAM_OK || alignment < 16 || alignment % 16 != 0) return false;
  // The decoder holds one reference to its allocator; a repeated Init with the same one takes no
  // second.
  if (allocator_ != allocator) {
    if (allocator_ != nullptr) allocator_->Release();
    allocator_ = allocator;
    allocator_->AddRef();
  }
  // A failure from here on leaves the allocator held until Uninit or the destructor.
  if (!OpenReceiveCodec(mode == 1 ? 1 : 0, 0, this, this, &codec_, &codecLib_)) return false;
  sink_ = sink;
  uint8_t config[24] = {};
  const uint16_t first = 768;
  // The loop below starts at 1, so entry 0 is never copied; word 0 carries only the two bytes of
  // first. The words that vary are 1, the per-unit switch, and 3, which depends on the mode.
  const uint32_t words[6] = {0, perUnit_, 0, mode == 1 ? 0u : 2u, 0, 0};
  std::memcpy(config, &first, 2);
  for (int i = 1; i < 6; ++i) std::memcpy(config + 4 * i, &words[i], 4);
  return codec_->SetParam(7, config) == 0;
}

void CVideoDecoder2::Uninit() {
  Lock g(lock_);
  Reset();
  // The codec goes first, while buffers_ can still account for whatever it gives back. ReleaseAll
  // then returns the rest, and the allocator is released only after its frames.
  ReleaseReceiveCodec(&codec_, &codecLib_);
  buffers_.ReleaseAll();
  delete[] units_;
  units_ = nullptr;
  unitCapacity_ = 0;
  if (allocator_ != nullptr) allocator_->Release();
  allocator_ = nullptr;
  sink_ = nullptr;
}

// Wraps the descriptors in a single input item. The item's data and length describe the first unit
// alone; nals and count carry the whole list. The record and side block are cleared on each call,
// so after a per-unit loop they describe only what the last call produced. rec keeps a pointer to
// side, which must therefore live as long as the record is used.
int32_t CVideoDecoder2::DecodeUnits(const ns_avc::hvqNalEntry* first, int32_t count, hvqPictureRecord* rec,
                                    uint8_t side[24]) {
  ns_avc::hvqDecInputItem item{};
  item.kind = ns_avc::kInputNalList;
  item.data = first->data;
  item.length = first->length;
  item.bufferSize = first->length;
  item.sideInfo = first->sideInfo;
  item.sideInfoSize = 20;
  item.nals = const_cast<ns_avc::hvqNalEntry*>(first);
  item.capacity = count;
  item.count = count;
  ns_avc::hvqDecInput input{&item, 1, 1};
  *rec = hvqPictureRecord{};
  std::memset(side, 0, 24);
  rec->format = I420;
  rec->paramBlock = side;
  rec->paramBlockSize = 24;
  return static_cast<int32_t>(codec_->Decode(&input, rec));
}

bool CVideoDecoder2::Decode(const std::vector<CSimpleBuffer*>& units, IVideoFrame** frame, uint8_t* needKeyFrame) {
  Lock g(lock_);
  if (needKeyFrame != nullptr) *needKeyFrame = 0;
  if (frame == nullptr) return false;
  *frame = nullptr;
  // The upper bound is there because the count is passed on as an int32_t.
  if (codec_ == nullptr || units.empty() || units.size() > 0x7FFFFFFF) return false;
  // The side block of every descriptor: its fourth word 1.
  alignas(4) uint8_t sideInfo[20] = {};
  const int32_t one = 1;
  std::memcpy(sideInfo + 12, &one, 4);
  if (unitCapacity_ < units.size()) {
    delete[] units_;
    // Zeroed before the allocation, so that after a failure the next call does not take the null
    // array for a usable one.
    unitCapacity_ = 0;
    units_ = new (std::nothrow) ns_avc::hvqNalEntry[units.size()];
    if (units_ == nullptr) return false;
    unitCapacity_ = units.size();
  }
  for (size_t i = 0; i < units.size(); ++i) {
    // One missing or empty unit rejects the frame before the codec has seen any of it.
    if (units[i] == nullptr || units[i]->Length() == 0) return false;
    const int32_t length = static_cast<int32_t>(units[i]->Length());
    // The descriptors point into the caller's buffers and at the local sideInfo, so they are valid
    // only during this call and are refilled on the next.
    units_[i] = ns_avc::hvqNalEntry{units[i]->Data(), length, length, sideInfo, 20};
  }
  hvqPictureRecord rec{};
  alignas(4) uint8_t side[24];
  auto failed = [&](int32_t r) {
    // Only results at or below kKeyFrameError ask for a key frame; other failures lose just this
    // frame.
    if (r <= kKeyFrameError && needKeyFrame != nullptr) *needKeyFrame = 1;
    return false;
  };
  if (perUnit_ != 0) {
    for (size_t i = 0; i < units.size(); ++i) {
      const int32_t r = DecodeUnits(&units_[i], 1, &rec, side);
      // The first failing unit ends the frame; the units after it are not decoded.
      if (r != 0) return failed(r);
      // A picture completed before the last unit is not the frame's: its buffer goes back.
      if (i + 1 < units.size() && rec.plane[0] != nullptr) {
        uint8_t* start = nullptr;
        uint32_t size = 0;
        // Take hands over a reference, which has to be released even though the picture is
        // dropped.
        if (IVideoFrame* early = buffers_.Take(rec.plane[0], &start, &size)) early->Release();
      }
    }
  } else {
    const int32_t r = DecodeUnits(units_, static_cast<int32_t>(units.size()), &rec, side);
    if (r != 0) return failed(r);
  }
  // The codec accepted the units but completed no picture: the call returns false with
  // needKeyFrame still 0.
  if (rec.plane[0] == nullptr) return false;
  *frame = PictureFrame(rec, side);
  return *frame != nullptr;
}

// Take gives this method one reference to the frame that holds the planes; each path below either
// returns that reference or releases it.
IVideoFrame* CVideoDecoder2::PictureFrame(const hvqPictureRecord& rec, const uint8_t side[24]) {
  if (rec.width != lastWidth_ || rec.height != lastHeight_) {
    lastWidth_ = rec.width;
    lastHeight_ = rec.height;
  }
  uint8_t* start = nullptr;
  uint32_t size = 0;
  IVideoFrame* frame = buffers_.Take(rec.plane[0], &start, &size);
  if (frame == nullptr) return nullptr;
  VideoFormat format{};
  PelamRect rect{};
  uint32_t length = 0;
  // The codec gives progressive I420 pictures (structure 1 -> 0).
  if (rec.format != I420 || !DescribeCodecPicture(rec, start, size, &format, &rect, &length) ||
      frame->SetData(start) != PELAM_OK || frame->SetLength(length) != PELAM_OK ||
      frame->SetFormat(&format) != PELAM_OK || frame->SetRect(&rect) != PELAM_OK) {
    frame->Release();
    return nullptr;
  }
  ns_avc::hvqDecSideBlock sar{};
  std::memcpy(&sar, side, sizeof sar);
  int32_t width = 0, height = 0;
  bool refuse = false;
  // The visible picture is what is shown: it is squared.
  if (!SquarePixelSize(rect.width, rect.height, sar.sarWidth, sar.sarHeight, &width, &height, &refuse)) {
    // Already square: the frame the codec decoded into goes out itself, with no pixel copied.
    if (!refuse) return frame;
    frame->Release();
    return nullptr;
  }
  // The planes are laid out for the full stored size, then moved to the visible corner, so cropped
  // borders never enter the scaler.
  const I420Planes src =
      OffsetPlanes(PackedPlanes(start, VIDEO_FORMAT_I420, format.width, format.height), rect.x, rect.y);
  IVideoFrame* squared = SquaredFrame(*this, allocator_, src, rect.width, rect.height, width, height);
  // The scaled pixels live in their own frame, so the source can go whether or not scaling worked.
  frame->Release();
  return squared;
}

void CVideoDecoder2::SetHardwareDecode(bool on) {
  Lock g(lock_);
  int32_t value = on ? 1 : 0;
  // Without a codec the setting is dropped, not remembered for a later Init.
  if (codec_ != nullptr) codec_->SetParam(8, &value);
}

bool CVideoDecoder2::GetConfigWord(int32_t* word) {
  Lock g(lock_);
  if (codec_ == nullptr || word == nullptr) return false;
  int32_t words[16] = {};
  if (codec_->GetParam(10, words) != 0) return false;
  *word = words[0];
  return true;
}

void CVideoDecoder2::SetParameter9() {
  Lock g(lock_);
  int32_t value = 1;
  if (codec_ != nullptr) codec_->SetParam(9, &value);
}

int32_t CVideoDecoder2::SetTraceName(const char* text) {
  Lock g(lock_);
  if (codec_ == nullptr) return -1;
  return static_cast<int32_t>(codec_->SetParam(15, const_cast<char*>(text)));
}

size_t CVideoDecoder2::LentBuffersForTesting() {
  Lock g(lock_);
  return buffers_.Count();
}

// The alignment argument is ignored, because Init accepts only allocators that align to a multiple
// of 16.
hvq::Result CVideoDecoder2::GetBuffer(uintptr_t* handle, int size, int) {
  Lock g(lock_);
  return buffers_.Lend(allocator_, handle, size);
}

hvq::Result CVideoDecoder2::AddRef(uintptr_t handle) {
  Lock g(lock_);
  buffers_.AddRef(handle);
  return 0;
}

hvq::Result CVideoDecoder2::Release(uintptr_t handle) {
  Lock g(lock_);
  buffers_.Release(handle);
  return 0;
}

int32_t CVideoDecoder2::OnEvent(int type, void* data) {
  Lock g(lock_);
  // The sink is called with the lock held, so it must not wait for another thread that needs this
  // decoder. Uninit clears sink_ under the same lock, so no text arrives after it returns.
  ForwardText(sink_, type, data);
  return 0;
}

// ---- H.263 through the outside module ----

CVideoDecoder2_H263::~CVideoDecoder2_H263() { Uninit(); }

bool CVideoDecoder2_H263::Init(uint32_t, IVideoDecoder2Sink* sink, IVideoFrameAllocator* allocator) {
  Lock g(lock_);
  if (allocator == nullptr) return false;
  if (allocator_ != allocator) {
    if (allocator_ != nullptr) allocator_->Release();
    allocator_ = allocator;
    allocator_->AddRef();
  }
  if (module_ == nullptr) module_ = CModuleManager::Instance().AcquireKjw();
  if (module_ == nullptr || module_->kjwCreateDecoderInterface == nullptr) return false;
  if (decoder_ == nullptr) {
    using CreateFn = void* (*)(int32_t);
    decoder_ = static_cast<hvqIDecoder*>(reinterpret_cast<CreateFn>(module_->kjwCreateDecoderInterface)(1));
    if (decoder_ == nullptr) return false;
    // Only the event callback is passed. This class lends no buffers, so the pictures lie in the
    // module's memory and Decode has to copy them out.
    hvqInitRecord params{0, nullptr, this, 0, 0};
    if (decoder_->Init(&params, 0) != 0) return false;
  }
  sink_ = sink;
  return true;
}

void CVideoDecoder2_H263::Uninit() {
  Lock g(lock_);
  Reset();
  if (decoder_ != nullptr) {
    // The module's decoder is disabled before it is destroyed.
    decoder_->Uninit();
    using DestroyFn = void (*)(void*);
    if (module_ != nullptr && module_->kjwDestroyDecoderInterface != nullptr) {
      reinterpret_cast<DestroyFn>(module_->kjwDestroyDecoderInterface)(decoder_);
    }
    decoder_ = nullptr;
  }
  // The destroy function used above comes from the module, so the module is released only after
  // the decoder is gone.
  if (module_ != nullptr) CModuleManager::Instance().ReleaseKjw(module_);
  module_ = nullptr;
  if (allocator_ != nullptr) allocator_->Release();
  allocator_ = nullptr;
  sink_ = nullptr;
}

bool CVideoDecoder2_H263::Decode(const std::vector<CSimpleBuffer*>& units, IVideoFrame** frame, uint8_t* needKeyFrame) {
  Lock g(lock_);
  if (needKeyFrame != nullptr) *needKeyFrame = 0;
  if (frame == nullptr) return false;
  *frame = nullptr;
  // The module takes a whole picture: exactly one buffer.
  if (decoder_ == nullptr || units.size() != 1 || units[0] == nullptr || units[0]->Length() == 0) return false;
  alignas(4) uint8_t sideInfo[20] = {};
  ns_avc::hvqDecInputItem item{};
  item.kind = ns_avc::kInputSizedByteStream;
  item.data = units[0]->Data();
  item.length = static_cast<int32_t>(units[0]->Length());
  item.bufferSize = item.length;
  item.sideInfo = sideInfo;
  item.sideInfoSize = sizeof sideInfo;
  ns_avc::hvqDecInput input{&item, 1, 1};
  alignas(4) uint8_t side[24] = {};
  hvqPictureRecord rec{};
  rec.format = I420;
  rec.paramBlock = side;
  rec.paramBlockSize = sizeof side;
  // Counted before the call, so failed decodes are included.
  ++moduleDecodes_;
  const int32_t r = static_cast<int32_t>(decoder_->Decode(&input, &rec));
  if (r != 0) {
    if (r <= kKeyFrameError && needKeyFrame != nullptr) *needKeyFrame = 1;
    return false;
  }
  const int32_t w = rec.width, h = rec.height;
  // The picture structure byte (1 progressive, 2 the other structure); anything else is refused,
  // as are planes that cannot hold the picture.
  const uint8_t structure = side[17];  // after the four aspect words and the range byte
  // Both chroma strides must match because I420Planes has one stride for the two planes. The limit
  // of 8192 a side keeps the frame size computed later within 32 bits.
  if ((structure != 1 && structure != 2) || rec.plane[0] == nullptr || rec.plane[1] == nullptr ||
      rec.plane[2] == nullptr || w <= 0 || h <= 0 || w > 8192 || h > 8192 || rec.stride[0] < w ||
      rec.stride[1] < (w + 1) / 2 || rec.stride[2] != rec.stride[1]) {
    return false;
  }
  // The display rectangle, when the module gives a sound one.
  int32_t rx = rec.regionX, ry = rec.regionY, rw = rec.regionWidth, rh = rec.regionHeight;
  // A rectangle that is empty or reaches outside the picture is replaced by the whole picture: a
  // width of 180 in a 176-wide picture gives 176.
  if (rw <= 0 || rh <= 0 || rx < 0 || ry < 0 || rx + rw > w || ry + rh > h) {
    rx = 0;
    ry = 0;
    rw = w;
    rh = h;
  }
  int32_t sar[2] = {};
  std::memcpy(sar, side, sizeof sar);
  int32_t width = 0, height = 0;
  bool refuse = false;
  // Chroma has half the resolution, so the offsets are halved: a corner at x 8, y 4 starts at luma
  // row 4, column 8 and chroma row 2, column 4.
  const I420Planes src{rec.plane[0] + ry * rec.stride[0] + rx, rec.plane[1] + (ry / 2) * rec.stride[1] + rx / 2,
                       rec.plane[2] + (ry / 2) * rec.stride[2] + rx / 2, rec.stride[0], rec.stride[1]};
  // The scaler reads the module's planes directly, with no copy in between. For example 352 x 288
  // at 12:11 comes out as 384 x 288.
  if (SquarePixelSize(rw, rh, sar[0], sar[1], &width, &height, &refuse)) {
    *frame = SquaredFrame(*this, allocator_, src, rw, rh, width, height);
    return *frame != nullptr;
  }
  if (refuse) return false;
  // Square pixels: the module's planes copied row by row into a tight layout.
  I420Planes dst;
  IVideoFrame* out = NewI420Frame(allocator_, rw, rh, &dst);
  if (out == nullptr) return false;
  // Rows are copied one at a time because the module's stride may be wider than the visible row.
  for (int32_t y = 0; y < rh; ++y) std::memcpy(dst.y + y * dst.yStride, src.y + y * src.yStride, size_t(rw));
  // Rounded up to match the layout from NewI420Frame: 5 luma rows have 3 chroma rows.
  for (int32_t y = 0; y < (rh + 1) / 2; ++y) {
    std::memcpy(dst.u + y * dst.cStride, src.u + y * rec.stride[1], size_t((rw + 1) / 2));
    std::memcpy(dst.v + y * dst.cStride, src.v + y * rec.stride[2], size_t((rw + 1) / 2));
  }
  *frame = out;
  return true;
}

int32_t CVideoDecoder2_H263::SetTraceName(const char* text) {
  Lock g(lock_);
  if (decoder_ == nullptr) return -1;
  return static_cast<int32_t>(decoder_->SetParam(15, const_cast<char*>(text)));
}

int32_t CVideoDecoder2_H263::OnEvent(int type, void* data) {
  Lock g(lock_);
  ForwardText(sink_, type, data);
  return 0;
}

}  // namespace Pelam
