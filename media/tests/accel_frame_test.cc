/*
 * Exercises pooled GPU frames through the D3D11 and D3D9Ex allocators, along with the validator
 * for accelerated frames. A test makes a device and a source texture or surface, and Alloc answers
 * with a frame suited to that source. Copy calls fill the frame, which is read back on a second
 * device for D3D11 and through system memory for D3D9Ex. Released frames go back to their
 * allocator for reuse or a later sweep, while an outstanding one keeps the allocator alive. Much
 * of the checking therefore rests on release order and on the created, swept, free and
 * shared-handle counts.
 */
#include "media/base/accel_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/base/ports.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace accel_frame_test_cases {
namespace {

namespace gpu = plat::gpu;

// Owns one reference to the device and one to its context, and gives both up on destruction.
// Textures it makes belong to the caller, so the tests wrap them in GpuRef, declared after this
// object and so released before it.
struct D3d11 {
  D3d11() { EXPECT_EQ(gpu::d3d11_device::create(&device, &context), gpu::s_ok); }
  ~D3d11() {
    context->release();
    device->release();
  }
  // pitch is the length of one source row in bytes and matters just when pixels is given; without
  // pixels the texture is created with no initial data.
  gpu::d3d11_texture2d* Texture(uint32_t format, uint32_t w, uint32_t h, const void* pixels = nullptr,
                                uint32_t pitch = 0) {
    gpu::texture2d_desc d;
    d.width = w;
    d.height = h;
    d.format = format;
    gpu::subresource_data init{pixels, pitch};
    gpu::d3d11_texture2d* t = nullptr;
    EXPECT_EQ(device->create_texture2d(d, pixels != nullptr ? &init : nullptr, &t), gpu::s_ok);
    return t;
  }
  gpu::d3d11_device* device = nullptr;
  gpu::d3d11_device_context* context = nullptr;
};

// Takes over the reference a create call returned, without adding one, and releases it at scope
// end. Keep one holder per reference, since a copy would release it a second time. A null pointer
// is accepted.
struct GpuRef {
  explicit GpuRef(gpu::object* o) : p(o) {}
  ~GpuRef() {
    if (p) p->release();
  }
  gpu::object* p;
};

// The cast is unchecked, so the argument must come from one of the allocator factories, whose
// objects derive from this base. It gives the tests the Created, Swept and FreeCount counters that
// the interface lacks.
CVideoAccelFrameAllocatorBase* Impl(IVideoAccelFrameAllocator* a) {
  return static_cast<CVideoAccelFrameAllocatorBase*>(a);
}

TEST(AccelFrames, D3d11ReusesBySizeAndFormat) {
  D3d11 d;
  CTqnPtr<IVideoAccelFrameAllocator> a;
  // The two null arguments are told apart by their codes: a missing output is an invalid argument,
  // a missing device a plain failure.
  EXPECT_EQ(CreateVideoAccelFrameAllocator_D3d11(d.device, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(CreateVideoAccelFrameAllocator_D3d11(nullptr, a.Receive()), PELAM_E_FAIL);
  ASSERT_EQ(CreateVideoAccelFrameAllocator_D3d11(d.device, a.Receive()), PELAM_OK);
  GpuRef src(d.Texture(gpu::dxgi_format_nv12, 64, 32));
  // Same 64x32 size as src, so a later allocation from it tells matching by format apart from
  // matching by size.
  GpuRef bgra(d.Texture(gpu::dxgi_format_b8g8r8a8_unorm, 64, 32));
  GpuRef refused(d.Texture(gpu::dxgi_format_r8g8b8a8_unorm, 64, 32));

  IVideoAccelFrame* f1 = nullptr;
  IVideoAccelFrame* f2 = nullptr;
  EXPECT_EQ(a->Alloc(refused.p, &f1), PELAM_E_FAIL);
  EXPECT_EQ(a->Alloc(nullptr, &f1), PELAM_E_FAIL);
  ASSERT_EQ(a->Alloc(src.p, &f1), PELAM_OK);
  ASSERT_EQ(a->Alloc(src.p, &f2), PELAM_OK);
  EXPECT_NE(f1, f2);
  // The first frame is still held when the second is asked for, so nothing is free and a second
  // texture has to be made.
  EXPECT_EQ(Impl(a.get())->Created(), 2u);
  uint32_t h1 = 0, h2 = 0;
  f1->GetSurface(&h1);
  f2->GetSurface(&h2);
  EXPECT_NE(h1, 0u);
  EXPECT_NE(h1, h2);
  f1->Release();
  f2->Release();
  IVideoAccelFrame* f3 = nullptr;
  ASSERT_EQ(a->Alloc(src.p, &f3), PELAM_OK);
  // Either of the two free frames may come back; the order of reuse is left open. The count
  // staying at 2 shows that no texture was made.
  EXPECT_TRUE(f3 == f1 || f3 == f2);
  EXPECT_EQ(Impl(a.get())->Created(), 2u);
  IVideoAccelFrame* other = nullptr;
  ASSERT_EQ(a->Alloc(bgra.p, &other), PELAM_OK);  // another format: a new texture
  EXPECT_EQ(Impl(a.get())->Created(), 3u);

  // QueryInterface of a frame.
  void* p = reinterpret_cast<void*>(0x1);
  // p starts as a non-null value, so the null check after this call proves that a failed query
  // clears the output.
  EXPECT_EQ(f3->QueryInterface(IVideoFrame::kIID, &p), PELAM_E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(f3->QueryInterface(IID_ITqnUnknown, nullptr), PELAM_E_POINTER);
  ASSERT_EQ(f3->QueryInterface(IID_ITqnUnknown, &p), PELAM_OK);
  EXPECT_EQ(p, static_cast<void*>(f3));
  // Two releases of the same frame: one for Alloc, one for the reference the successful
  // QueryInterface added.
  f3->Release();
  f3->Release();
  other->Release();
}

TEST(AccelFrames, D3d11CopyIsVisibleThroughTheSharedHandle) {
  D3d11 producer;
  // NV12 takes one luma byte per pixel and half as many chroma bytes: 16 * 8 = 128 plus 64 gives
  // 192.
  std::vector<uint8_t> pixels(16 * 8 * 3 / 2);
  // Multiplying by 7 modulo 256 repeats only after 256 steps, so all 192 bytes differ and a
  // shifted or swapped row cannot compare equal.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  GpuRef src(producer.Texture(gpu::dxgi_format_nv12, 16, 8, pixels.data(), 16));
  CTqnPtr<IVideoAccelFrameAllocator> a;
  ASSERT_EQ(CreateVideoAccelFrameAllocator_D3d11(producer.device, a.Receive()), PELAM_OK);
  CTqnPtr<IVideoAccelFrame> frame;
  ASSERT_EQ(a->Alloc(src.p, frame.Receive()), PELAM_OK);
  CopyToAccelFrame_D3d11(nullptr, static_cast<gpu::d3d11_texture2d*>(src.p), 0, frame.get());
  // The validator looks at the format, rectangle and rotation, so all three are set before it is
  // asked.
  const VideoFormat fmt{VIDEO_FORMAT_NV12, 0, 16, 8};
  const PelamRect rect{0, 0, 16, 8};
  frame->SetFormat(&fmt);
  frame->SetRect(&rect);
  frame->SetRotation(0);
  EXPECT_TRUE(IsValidAccelFrame(frame.get()));

  // A renderer on another device opens the texture by its handle and reads it back.
  D3d11 renderer;
  uint32_t handle = 0;
  frame->GetSurface(&handle);
  gpu::d3d11_texture2d* opened = nullptr;
  ASSERT_EQ(renderer.device->open_shared_resource(handle, &opened), gpu::s_ok);
  GpuRef openedRef(opened);
  gpu::texture2d_desc sd;
  opened->get_desc(&sd);
  // The description comes from the shared texture. A staging texture takes no bind flags and needs
  // CPU read access to be mapped, so usage and flags are replaced while size and format stay.
  sd.usage = gpu::d3d11_usage_staging;
  sd.cpu_access_flags = gpu::d3d11_cpu_access_read;
  sd.bind_flags = 0;
  sd.misc_flags = 0;
  gpu::d3d11_texture2d* staging = nullptr;
  ASSERT_EQ(renderer.device->create_texture2d(sd, nullptr, &staging), gpu::s_ok);
  GpuRef stagingRef(staging);
  renderer.context->copy_resource(staging, opened);
  gpu::mapped_subresource m;
  ASSERT_EQ(renderer.context->map(staging, 0, gpu::d3d11_map_read, 0, &m), gpu::s_ok);
  // One comparison over all 192 bytes relies on a mapped row being 16 bytes long and the chroma
  // following the luma directly.
  EXPECT_EQ(0, std::memcmp(m.data, pixels.data(), pixels.size()));
  renderer.context->unmap(staging, 0);
}

TEST(AccelFrames, D3d9ExConvertsNv12ToArgb) {
  gpu::d3d9ex_device* dev = nullptr;
  ASSERT_EQ(gpu::d3d9ex_device::create(&dev), gpu::s_ok);
  GpuRef devRef(dev);
  gpu::d3d9_surface* nv12 = nullptr;
  ASSERT_EQ(dev->create_offscreen_plain_surface(8, 4, gpu::d3dfmt_nv12, gpu::d3dpool_default, &nv12, nullptr),
            gpu::s_ok);
  GpuRef nv12Ref(nv12);
  gpu::locked_rect lr;
  ASSERT_EQ(nv12->lock_rect(&lr, 0), gpu::s_ok);
  // Limited-range white: (235 - 16) * 255 / 219 = 255, and chroma 128 adds no colour, so the
  // converted pixel must be 255 in R, G and B. Both fills assume rows of 8 bytes, 32 of luma and
  // then 16 of chroma.
  std::memset(lr.bits, 235, 8 * 4);                                 // white luma
  std::memset(static_cast<uint8_t*>(lr.bits) + 8 * 4, 128, 8 * 2);  // neutral chroma
  nv12->unlock_rect();
  gpu::d3d9_surface* refused = nullptr;
  // X8R8G8B8 is refused as a source, although it differs from the accepted A8R8G8B8 just in having
  // no alpha.
  ASSERT_EQ(dev->create_offscreen_plain_surface(8, 4, gpu::d3dfmt_x8r8g8b8, gpu::d3dpool_default, &refused, nullptr),
            gpu::s_ok);
  GpuRef refusedRef(refused);

  CTqnPtr<IVideoAccelFrameAllocator> a;
  ASSERT_EQ(CreateVideoAccelFrameAllocator_D3d9Ex(dev, a.Receive()), PELAM_OK);
  CTqnPtr<IVideoAccelFrame> frame;
  EXPECT_EQ(a->Alloc(refused, frame.Receive()), PELAM_E_FAIL);
  ASSERT_EQ(a->Alloc(nv12, frame.Receive()), PELAM_OK);
  ASSERT_TRUE(CopyToAccelFrame_D3d9Ex(frame.get(), nullptr, nv12));

  // The frame is an 8x4 A8R8G8B8 render target: read it back through system memory.
  auto* impl = dynamic_cast<CVideoAccelFrame_D3d9Ex*>(frame.get());
  ASSERT_NE(impl, nullptr);
  gpu::surface_desc desc;
  impl->Surface()->get_desc(&desc);
  EXPECT_EQ(desc.format, uint32_t{gpu::d3dfmt_a8r8g8b8});
  EXPECT_EQ(desc.width, 8u);
  EXPECT_EQ(desc.height, 4u);
  gpu::d3d9_surface* sys = nullptr;
  // get_render_target_data needs a system-memory target of the same size and format as the render
  // target.
  ASSERT_EQ(dev->create_offscreen_plain_surface(8, 4, gpu::d3dfmt_a8r8g8b8, gpu::d3dpool_systemmem, &sys, nullptr),
            gpu::s_ok);
  GpuRef sysRef(sys);
  ASSERT_EQ(dev->get_render_target_data(impl->Surface(), sys), gpu::s_ok);
  ASSERT_EQ(sys->lock_rect(&lr, 0), gpu::s_ok);
  const auto* px = static_cast<const uint8_t*>(lr.bits);
  // The bytes of the first pixel in memory are B, G, R, A; the last check shows that the
  // conversion writes opaque alpha.
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[2], 255);
  EXPECT_EQ(px[3], 255);
  sys->unlock_rect();

  // The same size again reuses the frame's texture.
  IVideoAccelFrame* raw = frame.get();
  // The frame has to go back before the next Alloc; were it still held, a second texture would be
  // made and Created would be 2.
  frame.Release();
  ASSERT_EQ(a->Alloc(nv12, frame.Receive()), PELAM_OK);
  EXPECT_EQ(frame.get(), raw);
  EXPECT_EQ(Impl(a.get())->Created(), 1u);
}

TEST(AccelFrames, AnOutstandingFrameKeepsTheAllocatorAlive) {
  // The count covers the whole process, so it is compared with its value at the start and not with
  // zero.
  const int32_t liveBefore = GetLiveObjectCount();
  D3d11 d;
  GpuRef src(d.Texture(gpu::dxgi_format_b8g8r8a8_unorm, 32, 32));
  IVideoAccelFrameAllocator* a = nullptr;
  ASSERT_EQ(CreateVideoAccelFrameAllocator_D3d11(d.device, &a), PELAM_OK);
  IVideoAccelFrame* frame = nullptr;
  ASSERT_EQ(a->Alloc(src.p, &frame), PELAM_OK);
  // The one reference left is the outstanding frame's. The caller's pointer must not be used after
  // this, but the frame still works.
  EXPECT_EQ(a->Release(), 1u);
  EXPECT_EQ(GetLiveObjectCount(), liveBefore + 1);
  uint32_t handle = 0;
  frame->GetSurface(&handle);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(frame->Release(), 0u);  // the allocator goes with it
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
}

TEST(AccelFrames, DeviceLossFailsAllocAndKeepsReleasesSafe) {
  // Taken before either device exists and compared after both blocks, so a shared handle left
  // behind by either path shows up.
  const size_t handlesBefore = gpu::shared_handle_count();
  {
    D3d11 d;
    GpuRef src(d.Texture(gpu::dxgi_format_nv12, 32, 16));
    CTqnPtr<IVideoAccelFrameAllocator> a;
    ASSERT_EQ(CreateVideoAccelFrameAllocator_D3d11(d.device, a.Receive()), PELAM_OK);
    IVideoAccelFrame* held = nullptr;
    IVideoAccelFrame* freed = nullptr;
    ASSERT_EQ(a->Alloc(src.p, &held), PELAM_OK);
    ASSERT_EQ(a->Alloc(src.p, &freed), PELAM_OK);
    freed->Release();
    d.device->inject_device_loss();
    IVideoAccelFrame* none = nullptr;
    EXPECT_EQ(a->Alloc(src.p, &none), PELAM_E_FAIL);  // even though a free frame would fit
    EXPECT_EQ(none, nullptr);
    // This copy returns no status; the step shows that it comes back on a lost device. The D3D9Ex
    // counterpart below reports false.
    CopyToAccelFrame_D3d11(nullptr, static_cast<gpu::d3d11_texture2d*>(src.p), 0, held);
    // The allocator's own reference goes while a frame is still out, so the last release happens
    // through the frame, with the device already lost.
    a.Release();
    held->Release();
  }
  {
    gpu::d3d9ex_device* dev = nullptr;
    ASSERT_EQ(gpu::d3d9ex_device::create(&dev), gpu::s_ok);
    gpu::d3d9_surface* s = nullptr;
    ASSERT_EQ(dev->create_offscreen_plain_surface(16, 16, gpu::d3dfmt_a8r8g8b8, gpu::d3dpool_default, &s, nullptr),
              gpu::s_ok);
    IVideoAccelFrameAllocator* a = nullptr;
    ASSERT_EQ(CreateVideoAccelFrameAllocator_D3d9Ex(dev, &a), PELAM_OK);
    IVideoAccelFrame* held = nullptr;
    ASSERT_EQ(a->Alloc(s, &held), PELAM_OK);
    dev->inject_device_loss();
    IVideoAccelFrame* none = nullptr;
    EXPECT_EQ(a->Alloc(s, &none), PELAM_E_FAIL);
    EXPECT_FALSE(CopyToAccelFrame_D3d9Ex(held, nullptr, s));
    dev->release();  // the caller's device reference goes first
    s->release();
    a->Release();
    held->Release();
  }
  EXPECT_EQ(gpu::shared_handle_count(), handlesBefore);
}

TEST(AccelFrames, IdleFramesAreSwept) {
  // The start is 3000 ms short of the largest tick, so 10001 ms later the counter reads 7000. An
  // age computed as an unsigned 32-bit difference is still 10001, while a plain comparison of the
  // two ticks would go wrong.
  plat::clock::fake_clock clock(0xFFFFFFFFu - 3000);  // across the 32-bit tick wrap
  D3d11 d;
  GpuRef small(d.Texture(gpu::dxgi_format_nv12, 16, 16));
  GpuRef large(d.Texture(gpu::dxgi_format_nv12, 32, 32));
  CTqnPtr<IVideoAccelFrameAllocator> a;
  ASSERT_EQ(CreateVideoAccelFrameAllocator_D3d11(d.device, a.Receive()), PELAM_OK);
  IVideoAccelFrame* idle = nullptr;
  IVideoAccelFrame* busy = nullptr;
  ASSERT_EQ(a->Alloc(large.p, &idle), PELAM_OK);
  ASSERT_EQ(a->Alloc(small.p, &busy), PELAM_OK);
  idle->Release();
  clock.advance_ms(10001);
  // Returning a frame is what sets off the sweep. The large frame has been free for 10001 ms and
  // goes; the small one has just become free and stays, hence one swept and one free.
  busy->Release();
  EXPECT_EQ(Impl(a.get())->Swept(), 1u);
  EXPECT_EQ(Impl(a.get())->FreeCount(), 1u);
}

TEST(Validators, AcceleratedFrames) {
  D3d11 d;
  GpuRef src(d.Texture(gpu::dxgi_format_b8g8r8a8_unorm, 64, 32));
  CTqnPtr<IVideoAccelFrameAllocator> a;
  ASSERT_EQ(CreateVideoAccelFrameAllocator_D3d11(d.device, a.Receive()), PELAM_OK);
  CTqnPtr<IVideoAccelFrame> f;
  ASSERT_EQ(a->Alloc(src.p, f.Receive()), PELAM_OK);
  EXPECT_FALSE(IsValidAccelFrame(nullptr));
  // The texture is BGRA throughout, yet the NV12 row is valid, so the verdict follows the
  // metadata. For 64x32, the rectangle (2, 2, 60, 28) ends at 62 and 30 and fits; x = 1 is odd for
  // NV12, a width of 65 overruns, I420 is not accepted, and 45 is not a quarter turn.
  struct Case {
    VideoFormat format;
    PelamRect rect;
    int32_t rotation;
    bool valid;
  } cases[] = {
      {{VIDEO_FORMAT_BGRA32, 0, 64, 32}, {0, 0, 64, 32}, 0, true},
      {{VIDEO_FORMAT_NV12, 1, 64, 32}, {2, 2, 60, 28}, 90, true},
      {{VIDEO_FORMAT_NV12, 0, 64, 32}, {1, 2, 60, 28}, 0, false},
      {{VIDEO_FORMAT_I420, 0, 64, 32}, {0, 0, 0, 0}, 0, false},
      {{VIDEO_FORMAT_BGRA32, 0, 64, 32}, {0, 0, 65, 32}, 0, false},
      {{VIDEO_FORMAT_BGRA32, 0, 64, 32}, {0, 0, 0, 0}, 45, false},
  };
  // One frame serves all rows, so each pass sets all three properties and nothing carries over
  // from the row before.
  for (const auto& c : cases) {
    f->SetFormat(&c.format);
    f->SetRect(&c.rect);
    f->SetRotation(c.rotation);
    EXPECT_EQ(IsValidAccelFrame(f.get()), c.valid) << c.format.format << " " << c.rect.x;
  }
}

}  // namespace
}  // namespace accel_frame_test_cases
}  // namespace Pelam
