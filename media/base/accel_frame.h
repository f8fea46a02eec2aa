// Accelerated frames: pictures that stay on the graphics device as shareable textures and
// travel from producer to renderer by shared handle instead of being copied through memory.
// Per-device allocators (Direct3D 11 and Direct3D 9Ex) pool them like the frame allocator
// does, free them after ten seconds of disuse, and are kept alive by every handed-out frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "media/base/buffer_pool.h"
#include "media/base/tqn_unknown.h"
#include "media/base/video_frame.h"
#include "platform/gpu/gpu.h"
#include "platform/sync/sync.h"

namespace Pelam {

class IVideoAccelFrame : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("2547991C-D4AF-4D00-B297-585F6E1BA730");
  virtual HRESULT GetFormat(VideoFormat* format) = 0;
  virtual HRESULT GetRect(PelamRect* rect) = 0;
  virtual HRESULT GetRotation(int32_t* degrees) = 0;
  virtual HRESULT SetFormat(const VideoFormat* format) = 0;
  virtual HRESULT SetRect(const PelamRect* rect) = 0;
  virtual HRESULT SetRotation(int32_t degrees) = 0;
  // The texture's 32-bit shared handle.
  virtual HRESULT GetSurface(uint32_t* handle) = 0;

 protected:
  ~IVideoAccelFrame() = default;
};

class IVideoAccelFrameAllocator : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("1BB66429-9556-476A-8E6D-E0CE819FED30");
  // A frame the size (and, for Direct3D 11, the format) of the source surface: an
  // ID3D11Texture2D for the Direct3D 11 allocator, an IDirect3DSurface9 for the 9Ex one.
  virtual HRESULT Alloc(plat::gpu::object* source, IVideoAccelFrame** frame) = 0;

 protected:
  ~IVideoAccelFrameAllocator() = default;
};

class CVideoAccelFrameAllocatorBase;

class CVideoAccelFrameBase : public IVideoAccelFrame, public CRecyclable {
 public:
  explicit CVideoAccelFrameBase(CVideoAccelFrameAllocatorBase* allocator);

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  uint32_t AddRef() override { return CRecyclable::AddRef(); }
  uint32_t Release() override { return CRecyclable::Release(); }

  HRESULT GetFormat(VideoFormat* format) override;
  HRESULT GetRect(PelamRect* rect) override;
  HRESULT GetRotation(int32_t* degrees) override;
  HRESULT SetFormat(const VideoFormat* format) override;
  HRESULT SetRect(const PelamRect* rect) override;
  HRESULT SetRotation(int32_t degrees) override;
  HRESULT GetSurface(uint32_t* handle) override;

  uint32_t ReturnTick() const { return m_returnTick; }
  void SetReturnTick(uint32_t tick) { m_returnTick = tick; }

 protected:
  friend class CVideoAccelFrameAllocatorBase;
  uint32_t m_sharedHandle = 0;
  VideoFormat m_format{};
  PelamRect m_rect{};
  int32_t m_rotation = 0;
  uint32_t m_returnTick = 0;
};

class CVideoAccelFrame_D3d11 final : public CVideoAccelFrameBase {
 public:
  CVideoAccelFrame_D3d11(CVideoAccelFrameAllocatorBase* allocator, plat::gpu::d3d11_texture2d* texture,
                         uint32_t handle, uint32_t dxgiFormat, uint32_t width, uint32_t height);
  ~CVideoAccelFrame_D3d11() override;
  plat::gpu::d3d11_texture2d* Texture() const { return m_pTexture; }
  bool Matches(uint32_t dxgiFormat, uint32_t width, uint32_t height) const {
    return m_dxgiFormat == dxgiFormat && m_width == width && m_height == height;
  }

 private:
  plat::gpu::d3d11_texture2d* m_pTexture;
  uint32_t m_dxgiFormat;
  uint32_t m_width;
  uint32_t m_height;
};

class CVideoAccelFrame_D3d9Ex final : public CVideoAccelFrameBase {
 public:
  CVideoAccelFrame_D3d9Ex(CVideoAccelFrameAllocatorBase* allocator, plat::gpu::d3d9_texture* texture,
                          plat::gpu::d3d9_surface* surface, uint32_t handle, uint32_t width, uint32_t height);
  ~CVideoAccelFrame_D3d9Ex() override;
  plat::gpu::d3d9_surface* Surface() const { return m_pSurface; }
  bool Matches(uint32_t width, uint32_t height) const { return m_width == width && m_height == height; }

 private:
  plat::gpu::d3d9_texture* m_pTexture;
  plat::gpu::d3d9_surface* m_pSurface;
  uint32_t m_format = plat::gpu::d3dfmt_a8r8g8b8;
  uint32_t m_width;
  uint32_t m_height;
};

class CVideoAccelFrameAllocatorBase : public CTqnUnknown,
                                      public CRecycler,
                                      public IVideoAccelFrameAllocator {
 public:
  CVideoAccelFrameAllocatorBase();
  ~CVideoAccelFrameAllocatorBase() override;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  // Sweeps, puts the frame at the front of the free list, then drops the reference the frame
  // held on this allocator (which may destroy it).
  void Recycle(CRecyclable* item) override;

  uint32_t Created() const { return static_cast<uint32_t>(m_nCreated.load()); }
  uint32_t Swept() const { return static_cast<uint32_t>(m_nSwept.load()); }
  void SetSweep(uint32_t idleLimitMs, uint32_t sweepIntervalMs);

 protected:
  // Unlinks the first free frame for which match is true, or null.
  template <class Frame, class Match>
  Frame* TakeFree(Match match) {
    std::lock_guard<plat::sync::critical_section> lock(m_lock);
    CRecyclable* prev = nullptr;
    for (CRecyclable* item = m_pHead; item != nullptr; prev = item, item = Next(item)) {
      auto* frame = static_cast<Frame*>(static_cast<CVideoAccelFrameBase*>(item));
      if (match(*frame)) {
        Unlink(prev, item);
        return frame;
      }
    }
    return nullptr;
  }
  // Hands a frame out with one reference, holding a reference on this allocator for it.
  HRESULT HandOut(CVideoAccelFrameBase* frame, IVideoAccelFrame** out);
  // Destroys the free frames (the device-specific destructors call it before they release
  // their device).
  void DestroyFreeFrames();

  std::atomic<int32_t> m_nCreated{0};
  std::atomic<int32_t> m_nSwept{0};
  plat::sync::critical_section m_lock{0};
  IdleSweep m_sweep;
};

class CVideoAccelFrameAllocator_D3d11 final : public CVideoAccelFrameAllocatorBase {
 public:
  explicit CVideoAccelFrameAllocator_D3d11(plat::gpu::d3d11_device* device);
  ~CVideoAccelFrameAllocator_D3d11() override;
  HRESULT Alloc(plat::gpu::object* source, IVideoAccelFrame** frame) override;

 private:
  plat::gpu::d3d11_device* m_pDevice;
  plat::gpu::d3d11_device_context* m_pContext = nullptr;
};

class CVideoAccelFrameAllocator_D3d9Ex final : public CVideoAccelFrameAllocatorBase {
 public:
  explicit CVideoAccelFrameAllocator_D3d9Ex(plat::gpu::d3d9ex_device* device);
  ~CVideoAccelFrameAllocator_D3d9Ex() override;
  HRESULT Alloc(plat::gpu::object* source, IVideoAccelFrame** frame) override;

 private:
  plat::gpu::d3d9ex_device* m_pDevice;
};

HRESULT CreateVideoAccelFrameAllocator_D3d11(plat::gpu::d3d11_device* device, IVideoAccelFrameAllocator** out);
HRESULT CreateVideoAccelFrameAllocator_D3d9Ex(plat::gpu::d3d9ex_device* device, IVideoAccelFrameAllocator** out);

// Copies a source subresource into the frame's texture at (0, 0, 0); without a context the
// source's device's immediate context is used.
void CopyToAccelFrame_D3d11(plat::gpu::d3d11_device_context* context, plat::gpu::d3d11_texture2d* source,
                            uint32_t subresource, IVideoAccelFrame* frame);
// Stretches the whole source onto the frame's surface with point filtering (NV12 becomes
// A8R8G8B8); without a device the source's device is used. True when it succeeds.
bool CopyToAccelFrame_D3d9Ex(IVideoAccelFrame* frame, plat::gpu::d3d9ex_device* device,
                             plat::gpu::d3d9_surface* source);

}  // namespace Pelam
