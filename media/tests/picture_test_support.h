// Test support of the picture nodes: frames of flat or patterned pictures, a consumer that keeps
// what it receives (frame objects with a reference, information, a copy of the bytes), and an
// allocator double whose alignment answer is chosen and whose frames sit between guard bytes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "media/base/ports.h"
#include "media/base/video_frame.h"
#include "media/engine/engine_services.h"

namespace Pelam::testing {

// A frame of the allocator holding `bytes` with the format, rectangle and rotation given.
inline IVideoFrame* MakeFrame(IVideoFrameAllocator* allocator, const std::vector<uint8_t>& bytes,
                              const VideoFormat& format, PelamRect rect = {0, 0, 0, 0}, int32_t rotation = 0) {
  IVideoFrame* frame = nullptr;
  if (allocator->Alloc(uint32_t(bytes.size()), &frame) < 0 || frame == nullptr) return nullptr;
  uint8_t* data = nullptr;
  frame->GetData(&data);
  std::memcpy(data, bytes.data(), bytes.size());
  frame->SetLength(uint32_t(bytes.size()));
  frame->SetFormat(&format);
  frame->SetRect(&rect);
  frame->SetRotation(rotation);
  return frame;
}

// A flat I420 picture.
inline std::vector<uint8_t> FlatI420(uint32_t w, uint32_t h, uint8_t y, uint8_t u, uint8_t v) {
  std::vector<uint8_t> p(size_t(w) * h * 3 / 2);
  std::memset(p.data(), y, size_t(w) * h);
  std::memset(p.data() + size_t(w) * h, u, size_t(w) * h / 4);
  std::memset(p.data() + size_t(w) * h * 5 / 4, v, size_t(w) * h / 4);
  return p;
}

// A smooth I420 picture (soft gradients and waves, no hard edges).
inline std::vector<uint8_t> SmoothI420(uint32_t w, uint32_t h, int seed = 0) {
  std::vector<uint8_t> p(size_t(w) * h * 3 / 2);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      p[size_t(y) * w + x] = uint8_t(128 + 60 * std::sin((x + seed) / 37.0) * std::cos(y / 29.0) + 30.0 * x / w);
  uint8_t* u = p.data() + size_t(w) * h;
  uint8_t* v = u + size_t(w) * h / 4;
  for (uint32_t y = 0; y < h / 2; ++y)
    for (uint32_t x = 0; x < w / 2; ++x) {
      u[size_t(y) * (w / 2) + x] = uint8_t(128 + 40 * std::sin(x / 23.0 + y / 31.0));
      v[size_t(y) * (w / 2) + x] = uint8_t(128 + 40 * std::cos(x / 19.0 - y / 27.0));
    }
  return p;
}

// Sample (x, y) of plane 0 (Y), 1 (U) or 2 (V) of a tightly packed I420 picture (chroma at
// half coordinates).
inline uint8_t Sample(const std::vector<uint8_t>& p, uint32_t w, uint32_t h, int plane, uint32_t x, uint32_t y) {
  if (plane == 0) return p[size_t(y) * w + x];
  const size_t base = size_t(w) * h + (plane == 2 ? size_t(w) * h / 4 : 0);
  return p[base + size_t(y / 2) * (w / 2) + x / 2];
}

inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - double(b[i]);
    se += d * d;
  }
  if (se == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

// An overlay picture with alpha: alpha, Y, U, V planes (strides w, w, w / 2, w / 2).
inline std::vector<uint8_t> AlphaI420(uint32_t w, uint32_t h, uint8_t a, uint8_t y, uint8_t u, uint8_t v) {
  std::vector<uint8_t> p(size_t(w) * h * 5 / 2);
  std::memset(p.data(), a, size_t(w) * h);
  std::memset(p.data() + size_t(w) * h, y, size_t(w) * h);
  std::memset(p.data() + size_t(w) * h * 2, u, size_t(w) * h / 4);
  std::memset(p.data() + size_t(w) * h * 9 / 4, v, size_t(w) * h / 4);
  return p;
}

// What a consumer received.
struct Seen {
  IVideoFrame* frame = nullptr;  // one reference, released by the sink
  uint32_t time = 0;
  uint32_t clock = 0;
  uint32_t flags = 0;
  float rate = 0;
  bool hadInfo = false;
  VideoFormat format{};
  PelamRect rect{};
  int32_t rotation = 0;
  std::vector<uint8_t> bytes;  // the frame's data up to its length
};

class FrameSink final : public CTqnUnknown, public IVideoInput, public IVideoInputQuery {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  explicit FrameSink(IClock* clock = nullptr, bool answerSize = false, uint32_t w = kNoSizeLimit,
                     uint32_t h = kNoSizeLimit)
      : m_clock(clock), m_answerSize(answerSize), m_limit{w, h} {}
  ~FrameSink() override {
    for (Seen& s : m_seen) s.frame->Release();
  }
  static FrameSink* Make(IClock* clock = nullptr) {
    auto* s = new FrameSink(clock);
    s->AddRef();
    return s;
  }
  static FrameSink* WithLimit(uint32_t w, uint32_t h) {
    auto* s = new FrameSink(nullptr, true, w, h);
    s->AddRef();
    return s;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    if (m_answerSize && iid == IVideoInputQuery::kIID) return GetInterface(static_cast<IVideoInputQuery*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override {
    Seen s;
    frame->AddRef();
    s.frame = frame;
    s.time = timeMs;
    s.clock = m_clock != nullptr ? m_clock->GetTime() : 0;
    s.hadInfo = extra != nullptr;
    s.flags = extra != nullptr ? extra->flags : 0;
    s.rate = extra != nullptr ? extra->frameRate : 0;
    frame->GetFormat(&s.format);
    frame->GetRect(&s.rect);
    frame->GetRotation(&s.rotation);
    uint8_t* data = nullptr;
    uint32_t length = 0;
    frame->GetData(&data);
    frame->GetLength(&length);
    if (data != nullptr) s.bytes.assign(data, data + length);
    {
      std::lock_guard<std::mutex> g(m_mu);
      m_seen.push_back(std::move(s));
    }
    m_cv.notify_all();
    return PELAM_OK;
  }
  HRESULT QueryInputInfo(uint32_t* size) override {
    size[0] = m_limit[0];
    size[1] = m_limit[1];
    return PELAM_OK;
  }
  // Waits (real time bounds only a failure) until n deliveries have arrived.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> g(m_mu);
    return m_cv.wait_for(g, std::chrono::seconds(20), [&] { return m_seen.size() >= n; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_seen.size();
  }
  // Copies (the frame pointer stays the sink's reference).
  Seen At(size_t i) {
    std::lock_guard<std::mutex> g(m_mu);
    return m_seen.at(i);
  }
  Seen Last() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_seen.back();
  }

 private:
  IClock* m_clock;
  bool m_answerSize;
  uint32_t m_limit[2];
  std::mutex m_mu;
  std::condition_variable m_cv;
  std::vector<Seen> m_seen;
};

// A frame over its own buffer with guard bytes on both sides.
class GuardedFrame final : public CTqnUnknown, public IVideoFrame {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  static constexpr size_t kGuard = 4096;
  static constexpr uint8_t kGuardByte = 0xA5;
  explicit GuardedFrame(uint32_t size) : m_store(size + 2 * kGuard, kGuardByte), m_size(size) {
    std::memset(m_store.data() + kGuard, 0, size);
    m_data = m_store.data() + kGuard;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoFrame::kIID) return GetInterface(static_cast<IVideoFrame*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (m_store[i] != kGuardByte || m_store[kGuard + m_size + i] != kGuardByte) return false;
    return true;
  }
  HRESULT GetSize(uint32_t* size) override { return *size = m_size, PELAM_OK; }
  HRESULT GetBuffer(uint8_t** buffer) override { return *buffer = m_store.data() + kGuard, PELAM_OK; }
  HRESULT GetData(uint8_t** data) override { return *data = m_data, PELAM_OK; }
  HRESULT GetLength(uint32_t* length) override { return *length = m_length, PELAM_OK; }
  HRESULT GetFormat(VideoFormat* format) override { return *format = m_format, PELAM_OK; }
  HRESULT GetRect(PelamRect* rect) override { return *rect = m_rect, PELAM_OK; }
  HRESULT GetRotation(int32_t* degrees) override { return *degrees = m_rotation, PELAM_OK; }
  HRESULT SetData(uint8_t* data) override { return m_data = data, PELAM_OK; }
  HRESULT SetLength(uint32_t length) override { return m_length = length, PELAM_OK; }
  HRESULT SetFormat(const VideoFormat* format) override { return m_format = *format, PELAM_OK; }
  HRESULT SetRect(const PelamRect* rect) override { return m_rect = *rect, PELAM_OK; }
  HRESULT SetRotation(int32_t degrees) override { return m_rotation = degrees, PELAM_OK; }
  HRESULT SetTag(uint32_t tag) override { return m_tag = tag, PELAM_OK; }
  uint32_t GetTag() override { return m_tag; }

 private:
  std::vector<uint8_t> m_store;
  uint32_t m_size;
  uint8_t* m_data;
  uint32_t m_length = 0;
  VideoFormat m_format{};
  PelamRect m_rect{};
  int32_t m_rotation = 0;
  uint32_t m_tag = 0;
};

// An allocator whose alignment answer is chosen (a failure for alignment 0) and whose frames are
// guarded; it keeps every frame it made so a test can check their guards.
class TestAllocator final : public CTqnUnknown, public IVideoFrameAllocator {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  explicit TestAllocator(uint32_t alignment) : m_alignment(alignment) {}
  ~TestAllocator() override {
    for (GuardedFrame* f : m_made) f->Release();
  }
  static TestAllocator* Make(uint32_t alignment) {
    auto* a = new TestAllocator(alignment);
    a->AddRef();
    return a;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoFrameAllocator::kIID) return GetInterface(static_cast<IVideoFrameAllocator*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Alloc(uint32_t size, IVideoFrame** frame) override {
    auto* f = new GuardedFrame(size);
    f->AddRef();
    f->AddRef();
    std::lock_guard<std::mutex> g(m_mu);
    m_made.push_back(f);
    *frame = f;
    return PELAM_OK;
  }
  HRESULT GetAlignment(uint32_t* alignment) override {
    if (m_alignment == 0) return PELAM_E_FAIL;
    *alignment = m_alignment;
    return PELAM_OK;
  }
  bool AllGuardsIntact() {
    std::lock_guard<std::mutex> g(m_mu);
    for (GuardedFrame* f : m_made)
      if (!f->GuardsIntact()) return false;
    return true;
  }
  size_t Made() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_made.size();
  }

 private:
  uint32_t m_alignment;
  std::mutex m_mu;
  std::vector<GuardedFrame*> m_made;
};

}  // namespace Pelam::testing
