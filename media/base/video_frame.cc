/*
 * Hands out reference-counted video frames from a pool and computes how many bytes a picture takes
 * in each pixel format. NewBuffer supplies the pool with CVideoFrame objects, which is why Alloc
 * and Recycle can cast a pool item straight down to that type. A frame that is handed out holds
 * one reference on its allocator, taken in Alloc and given back in Recycle, so the two must stay
 * balanced. SetSweep and Recycle share the idle-sweep record and touch it under the pool's lock.
 */
#include "media/base/video_frame.h"

#include <mutex>
#include <new>

#include "platform/clock/clock.h"

namespace Pelam {

namespace {
constexpr uint32_t kDefaultIdleLimitMs = 10000;
constexpr uint32_t kDefaultSweepIntervalMs = 10000;
}  // namespace

bool IsVideoFormat420(uint32_t code) {
  return code == VIDEO_FORMAT_I420 || code == VIDEO_FORMAT_YV12 || code == VIDEO_FORMAT_NV12 ||
         code == VIDEO_FORMAT_NV21;
}

// A result of 0 means that no size can be computed for the code, as for compressed or unknown
// formats, so a caller has to tell it apart from a real size.
uint64_t VideoFormatFrameBytes(uint32_t code, uint32_t width, uint32_t height) {
  // Widening one factor first makes the product 64-bit: 70000 x 70000 is 4,900,000,000, which a
  // 32-bit product would wrap.
  const uint64_t pixels = uint64_t{width} * height;
  switch (code) {
    case VIDEO_FORMAT_I420:
    case VIDEO_FORMAT_YV12:
    case VIDEO_FORMAT_NV12:
    case VIDEO_FORMAT_NV21:
      // A full luma plane plus two quarter-size chroma planes: 640 x 480 gives 307200 * 3 / 2 =
      // 460800. Multiplying before dividing keeps the half; an odd product rounds down, so 3 x 3
      // gives 13.
      return pixels * 3 / 2;
    case VIDEO_FORMAT_YUY2:
    case VIDEO_FORMAT_UYVY:
      return pixels * 2;
    case VIDEO_FORMAT_BGR24:
    case VIDEO_FORMAT_BGR24VFLIP:
    case VIDEO_FORMAT_RGB24:
    case VIDEO_FORMAT_RGB24VFLIP:
      return pixels * 3;
    case VIDEO_FORMAT_RGBA32:
    case VIDEO_FORMAT_BGRA32:
      return pixels * 4;
    default:
      return 0;
  }
}

// ---- CVideoFrame ----

CVideoFrame::CVideoFrame(uint32_t alignment, CVideoFrameAllocator* allocator)
    : CSimpleBuffer(alignment, allocator) {}

HRESULT CVideoFrame::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  // Both ids answer with the IVideoFrame base, so a caller gets the same pointer whichever of the
  // two it asks for.
  if (iid == IVideoFrame::kIID || iid == IID_ITqnUnknown) {
    return GetInterface(static_cast<IVideoFrame*>(this), ppv);
  }
  *ppv = nullptr;
  return PELAM_E_NOINTERFACE;
}

HRESULT CVideoFrame::GetSize(uint32_t* size) {
  if (size == nullptr) return PELAM_E_INVALIDARG;
  *size = Size();
  return PELAM_OK;
}

HRESULT CVideoFrame::GetBuffer(uint8_t** buffer) {
  if (buffer == nullptr) return PELAM_E_INVALIDARG;
  *buffer = Data();
  return PELAM_OK;
}

HRESULT CVideoFrame::GetData(uint8_t** data) {
  if (data == nullptr) return PELAM_E_INVALIDARG;
  *data = m_pFrameData;
  return PELAM_OK;
}

HRESULT CVideoFrame::GetLength(uint32_t* length) {
  if (length == nullptr) return PELAM_E_INVALIDARG;
  *length = Length();
  return PELAM_OK;
}

HRESULT CVideoFrame::GetFormat(VideoFormat* format) {
  if (format == nullptr) return PELAM_E_INVALIDARG;
  *format = m_format;
  return PELAM_OK;
}

HRESULT CVideoFrame::GetRect(PelamRect* rect) {
  if (rect == nullptr) return PELAM_E_INVALIDARG;
  *rect = m_rect;
  return PELAM_OK;
}

HRESULT CVideoFrame::GetRotation(int32_t* degrees) {
  if (degrees == nullptr) return PELAM_E_INVALIDARG;
  *degrees = m_rotation;
  return PELAM_OK;
}

HRESULT CVideoFrame::SetData(uint8_t* data) {
  // Compared as addresses: the pointer may come from anywhere.
  const uintptr_t start = reinterpret_cast<uintptr_t>(Data());
  const uintptr_t p = reinterpret_cast<uintptr_t>(data);
  // The lower bound is tested first because p - start would wrap for a smaller address. An offset
  // equal to Size() passes, so the pointer may sit just past the last byte; null fails for a
  // non-null buffer.
  if (p < start || p - start > Size()) return PELAM_E_INVALIDARG;
  m_pFrameData = data;
  return PELAM_OK;
}

HRESULT CVideoFrame::SetLength(uint32_t length) {
  return CSimpleBuffer::SetLength(length) ? PELAM_OK : PELAM_E_INVALIDARG;
}

HRESULT CVideoFrame::SetFormat(const VideoFormat* format) {
  if (format == nullptr) return PELAM_E_INVALIDARG;
  m_format = *format;
  return PELAM_OK;
}

HRESULT CVideoFrame::SetRect(const PelamRect* rect) {
  if (rect == nullptr) return PELAM_E_INVALIDARG;
  m_rect = *rect;
  return PELAM_OK;
}

HRESULT CVideoFrame::SetRotation(int32_t degrees) {
  m_rotation = degrees;
  return PELAM_OK;
}

HRESULT CVideoFrame::SetTag(uint32_t tag) {
  m_tag = tag;
  return PELAM_OK;
}

uint32_t CVideoFrame::GetTag() { return m_tag; }

// ---- CVideoFrameAllocator ----

CVideoFrameAllocator::CVideoFrameAllocator(uint32_t alignment) : CSimpleBufferPoolMostSharing(alignment) {}

HRESULT CVideoFrameAllocator::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoFrameAllocator::kIID) return GetInterface(static_cast<IVideoFrameAllocator*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

void CVideoFrameAllocator::SetSweep(uint32_t idleLimitMs, uint32_t sweepIntervalMs) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  m_sweep.idleLimitMs = idleLimitMs;
  m_sweep.intervalMs = sweepIntervalMs;
  // Starting from the current tick makes the first interval run from set-up and not from tick
  // zero.
  m_sweep.lastSweepTick = plat::clock::tick32_ms();
}

CSimpleBuffer* CVideoFrameAllocator::NewBuffer() { return new (std::nothrow) CVideoFrame(m_alignment, this); }

HRESULT CVideoFrameAllocator::Alloc(uint32_t size, IVideoFrame** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  CSimpleBuffer* buffer = AllocBuffer(size);
  if (buffer == nullptr) return PELAM_E_OUTOFMEMORY;
  auto* frame = static_cast<CVideoFrame*>(buffer);
  // The frame keeps its allocator alive while it is handed out; Recycle drops the reference
  // once the frame is back in the free list.
  CTqnUnknown::AddRef();
  // A pooled frame still carries the data pointer of its last use. It stays null until SetSize has
  // succeeded and is then taken from Data().
  frame->m_pFrameData = nullptr;
  if (!frame->SetSize(size)) {
    // This release sends the frame through Recycle, which also drops the allocator reference taken
    // above, so no second release belongs here.
    frame->Release();
    *out = nullptr;
    return PELAM_E_OUTOFMEMORY;
  }
  frame->m_pFrameData = frame->Data();
  *out = frame;
  return PELAM_OK;
}

HRESULT CVideoFrameAllocator::GetAlignment(uint32_t* alignment) {
  if (alignment == nullptr) return PELAM_E_INVALIDARG;
  *alignment = m_alignment;
  return PELAM_OK;
}

void CVideoFrameAllocator::Recycle(CRecyclable* item) {
  auto* frame = static_cast<CVideoFrame*>(item);
  m_nHandedOut.fetch_sub(1);
  {
    // The inner scope unlocks before the allocator's own reference is dropped. If that release
    // destroyed the allocator while the guard was alive, the guard would unlock a lock that no
    // longer exists.
    std::lock_guard<plat::sync::critical_section> lock(m_lock);
    m_nSwept.fetch_add(static_cast<int32_t>(SweepAndPush(m_sweep, frame)));
  }
  // May destroy the allocator (and with it the free frames) when this was the last reference.
  CTqnUnknown::Release();
}

HRESULT CreateVideoFrameAllocator(uint32_t alignment, IVideoFrameAllocator** allocator) {
  return CreateInstance<CVideoFrameAllocator>(
      IVideoFrameAllocator::kIID, reinterpret_cast<void**>(allocator),
      [](CVideoFrameAllocator* a) {
        a->SetSweep(kDefaultIdleLimitMs, kDefaultSweepIntervalMs);
        return true;
      },
      alignment);
}

}  // namespace Pelam
