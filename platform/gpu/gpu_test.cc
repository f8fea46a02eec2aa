/*
 * Checks the Direct3D 11 and 9Ex emulation through its public calls: which textures can be made,
 * how handles share memory, which maps are allowed, and how copies, draws and scaling move pixels.
 * Most tests fill a texture with known bytes, pass it through one or two operations and read it
 * back through a mapped or locked surface. The last steps of the 9Ex test and the whole final test
 * inject a device loss and check that work is refused while objects can still be released.
 */
#include "platform/gpu/gpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace plat::gpu {
namespace {

// Holds one reference and releases it at the end of the scope. Use out() only while p is null,
// since a second result would overwrite the first without releasing it. Don't copy a ref: both
// copies would release the same reference.
template <class T>
struct ref {
  T* p = nullptr;
  ~ref() {
    if (p) p->release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// The other fields keep their defaults, which describe a single-level, single-slice, default-usage
// texture that isn't shared.
texture2d_desc desc_of(uint32_t format, uint32_t w, uint32_t h) {
  texture2d_desc d;
  d.width = w;
  d.height = h;
  d.format = format;
  return d;
}

TEST(GpuD3d11, TextureFormatsAndDescriptions) {
  ref<d3d11_device> dev;
  ASSERT_EQ(d3d11_device::create(dev.out(), nullptr), s_ok);
  struct Case {
    uint32_t format, w, h;
    hresult result;
  } cases[] = {
      {dxgi_format_b8g8r8a8_unorm, 8, 8, s_ok}, {dxgi_format_nv12, 8, 8, s_ok},
      {dxgi_format_r8g8b8a8_unorm, 8, 8, s_ok}, {dxgi_format_nv12, 7, 8, e_invalidarg},
      {2, 8, 8, e_invalidarg},                  {dxgi_format_b8g8r8a8_unorm, 0, 8, e_invalidarg},
  };
  // The refused rows each break one rule: an odd NV12 width, an unsupported format and a zero
  // width.
  for (const auto& c : cases) {
    ref<d3d11_texture2d> t;
    EXPECT_EQ(dev->create_texture2d(desc_of(c.format, c.w, c.h), nullptr, t.out()), c.result) << c.format;
    if (c.result == s_ok) {
      texture2d_desc back;
      t->get_desc(&back);
      EXPECT_EQ(back.format, c.format);
      uint32_t handle = 7;
      EXPECT_EQ(t->get_shared_handle(&handle), e_invalidarg);  // not shareable
    }
  }
  texture2d_desc bad = desc_of(dxgi_format_b8g8r8a8_unorm, 8, 8);
  // Two levels without the generate-mips flag are refused.
  bad.mip_levels = 2;
  ref<d3d11_texture2d> t;
  EXPECT_EQ(dev->create_texture2d(bad, nullptr, t.out()), e_invalidarg);
}

TEST(GpuD3d11, SharedHandlesAreTableEntries) {
  // The table is process-wide, so the test compares with the count at its start and not with zero.
  const size_t before = shared_handle_count();
  ref<d3d11_device> a, b;
  ASSERT_EQ(d3d11_device::create(a.out(), nullptr), s_ok);
  ASSERT_EQ(d3d11_device::create(b.out(), nullptr), s_ok);
  EXPECT_NE(a->luid(), b->luid());
  texture2d_desc d = desc_of(dxgi_format_b8g8r8a8_unorm, 4, 4);
  d.misc_flags = d3d11_resource_misc_shared;
  // 4 x 4 pixels of 4 bytes make 64 bytes, with 16 in each row.
  std::vector<uint8_t> pixels(64, 0x5A);
  subresource_data init{pixels.data(), 16};
  // A raw pointer, because the test releases this texture by hand halfway through.
  d3d11_texture2d* shared = nullptr;
  ASSERT_EQ(a->create_texture2d(d, &init, &shared), s_ok);
  uint32_t handle = 0;
  ASSERT_EQ(shared->get_shared_handle(&handle), s_ok);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(shared_handle_count(), before + 1);
  ref<d3d11_texture2d> opened;
  ASSERT_EQ(b->open_shared_resource(handle, opened.out()), s_ok);
  texture2d_desc od;
  opened->get_desc(&od);
  EXPECT_EQ(od.width, 4u);
  EXPECT_EQ(od.format, uint32_t{dxgi_format_b8g8r8a8_unorm});
  shared->release();  // the opener keeps the memory (and the handle) alive
  EXPECT_EQ(shared_handle_count(), before + 1);
  ref<d3d11_texture2d> again, missing, odd;
  EXPECT_EQ(b->open_shared_resource(handle, again.out()), s_ok);
  // Adding 4000 keeps the handle a multiple of 4, so it passes the form check and fails because
  // its slot lies 1000 places further on. The value 3 below fails the form check itself.
  EXPECT_EQ(b->open_shared_resource(handle + 4000, missing.out()), e_invalidarg);
  EXPECT_EQ(b->open_shared_resource(3, odd.out()), e_invalidarg);
}

TEST(GpuD3d11, MapRulesAndCopies) {
  ref<d3d11_device> dev;
  ref<d3d11_device_context> ctx;
  ASSERT_EQ(d3d11_device::create(dev.out(), ctx.out()), s_ok);
  ref<d3d11_texture2d> gpu_only;
  ASSERT_EQ(dev->create_texture2d(desc_of(dxgi_format_b8g8r8a8_unorm, 4, 2), nullptr, gpu_only.out()), s_ok);
  mapped_subresource m;
  EXPECT_EQ(ctx->map(gpu_only.p, 0, d3d11_map_read, 0, &m), e_invalidarg);
  std::vector<uint8_t> rows(4 * 4 * 2);
  // Every byte equals its own offset, so a compared byte tells which source position it came from.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i);
  ctx->update_subresource(gpu_only.p, 0, rows.data(), 16);

  texture2d_desc sd = desc_of(dxgi_format_b8g8r8a8_unorm, 4, 2);
  sd.usage = d3d11_usage_staging;
  sd.cpu_access_flags = d3d11_cpu_access_read;
  ref<d3d11_texture2d> staging;
  ASSERT_EQ(dev->create_texture2d(sd, nullptr, staging.out()), s_ok);
  // This staging texture has only the read flag, so a write map is refused.
  EXPECT_EQ(ctx->map(staging.p, 0, d3d11_map_write, 0, &m), e_invalidarg);
  // Left 1 and right 3 take two pixels from each of the two rows, and they land at the origin of
  // the staging texture.
  box b{1, 0, 0, 3, 2, 1};
  ctx->copy_subresource_region(staging.p, 0, 0, 0, 0, gpu_only.p, 0, &b);
  ASSERT_EQ(ctx->map(staging.p, 0, d3d11_map_read, 0, &m), s_ok);
  EXPECT_EQ(0, std::memcmp(m.data, rows.data() + 4, 8));  // pixels 1 and 2 of row 0
  ctx->unmap(staging.p, 0);

  // A shader writes through a render target.
  texture2d_desc rt = desc_of(dxgi_format_r8g8b8a8_unorm, 2, 2);
  rt.bind_flags = d3d11_bind_render_target;
  ref<d3d11_texture2d> target;
  ASSERT_EQ(dev->create_texture2d(rt, nullptr, target.out()), s_ok);
  texel_reader src{&gpu_only->memory()};
  // Fetch returns R, G, B, A whatever the source layout is, so drawing from BGRA into an RGBA
  // target reorders the bytes in memory.
  ctx->draw(target.p, rect{0, 0, 2, 2}, [&](uint32_t x, uint32_t y, float rgba[4]) { src.fetch(x, y, rgba); });
  texture2d_desc rd = rt;
  // The render target can't be mapped, so its pixels go through a staging copy of the same size
  // and format. Bind flags must be cleared, as staging textures refuse them.
  rd.usage = d3d11_usage_staging;
  rd.bind_flags = 0;
  rd.cpu_access_flags = d3d11_cpu_access_read;
  ref<d3d11_texture2d> readback;
  ASSERT_EQ(dev->create_texture2d(rd, nullptr, readback.out()), s_ok);
  ctx->copy_resource(readback.p, target.p);
  ASSERT_EQ(ctx->map(readback.p, 0, d3d11_map_read, 0, &m), s_ok);
  // Source pixel (1, 0) is the BGRA bytes 4..7; the RGBA target holds them as R=6 G=5 B=4 A=7.
  const auto* px = static_cast<const uint8_t*>(m.data);
  EXPECT_EQ(px[4], 6);
  EXPECT_EQ(px[5], 5);
  EXPECT_EQ(px[6], 4);
  EXPECT_EQ(px[7], 7);
}

TEST(GpuD3d9Ex, StretchScalesAndLossIsSafe) {
  ref<d3d9ex_device> dev;
  ASSERT_EQ(d3d9ex_device::create(dev.out()), s_ok);
  ref<d3d9_surface> src, dst;
  ASSERT_EQ(dev->create_offscreen_plain_surface(2, 2, d3dfmt_a8r8g8b8, d3dpool_default, src.out(), nullptr), s_ok);
  ASSERT_EQ(dev->create_offscreen_plain_surface(4, 4, d3dfmt_a8r8g8b8, d3dpool_default, dst.out(), nullptr), s_ok);
  locked_rect lr;
  ASSERT_EQ(src->lock_rect(&lr, 0), s_ok);
  auto* p = static_cast<uint32_t*>(lr.bits);
  p[0] = 1;
  p[1] = 2;
  p[2] = 3;
  p[3] = 4;
  src->unlock_rect();
  ASSERT_EQ(dev->stretch_rect(src.p, nullptr, dst.p, nullptr, d3dtexf_point), s_ok);
  ASSERT_EQ(dst->lock_rect(&lr, 0), s_ok);
  const auto* q = static_cast<const uint32_t*>(lr.bits);
  // Doubling both sides with point sampling turns each source pixel into a 2 x 2 block.
  const uint32_t want[16] = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
  EXPECT_EQ(0, std::memcmp(q, want, sizeof(want)));
  // Reaches past the 2 x 2 source, so the call fails and isn't clipped.
  rect outside{0, 0, 5, 5};
  EXPECT_EQ(dev->stretch_rect(src.p, &outside, dst.p, nullptr, d3dtexf_point), d3derr_invalidcall);

  // A texture shared by handle opens with the same size and format only.
  ref<d3d9_texture> shared, opened, wrong;
  uint32_t handle = 0;
  ASSERT_EQ(dev->create_texture(8, 8, 1, d3dusage_rendertarget, d3dfmt_a8r8g8b8, d3dpool_default, shared.out(),
                                &handle),
            s_ok);
  EXPECT_NE(handle, 0u);
  // A non-zero handle on input asks create_texture to open that surface instead of sharing a new
  // one.
  uint32_t h2 = handle;
  EXPECT_EQ(dev->create_texture(8, 8, 1, 0, d3dfmt_a8r8g8b8, d3dpool_default, opened.out(), &h2), s_ok);
  EXPECT_EQ(dev->create_texture(4, 8, 1, 0, d3dfmt_a8r8g8b8, d3dpool_default, wrong.out(), &h2), d3derr_invalidcall);

  // After this the earlier valid stretch is refused, and a failed creation leaves its out pointer
  // null.
  dev->inject_device_loss();
  EXPECT_EQ(dev->check_device_state(), d3derr_devicelost);
  EXPECT_EQ(dev->stretch_rect(src.p, nullptr, dst.p, nullptr, d3dtexf_point), d3derr_devicelost);
  ref<d3d9_surface> none;
  EXPECT_EQ(dev->create_offscreen_plain_surface(2, 2, d3dfmt_a8r8g8b8, d3dpool_default, none.out(), nullptr),
            d3derr_devicelost);
  EXPECT_EQ(none.p, nullptr);
}

TEST(GpuD3d11, LostDeviceRefusesWorkButReleasesSafely) {
  ref<d3d11_device> dev;
  ref<d3d11_device_context> ctx;
  ASSERT_EQ(d3d11_device::create(dev.out(), ctx.out()), s_ok);
  d3d11_texture2d* t = nullptr;
  ASSERT_EQ(dev->create_texture2d(desc_of(dxgi_format_nv12, 4, 4), nullptr, &t), s_ok);
  dev->inject_device_loss();
  EXPECT_EQ(dev->get_device_removed_reason(), dxgi_error_device_removed);
  ref<d3d11_texture2d> none;
  EXPECT_EQ(dev->create_texture2d(desc_of(dxgi_format_nv12, 4, 4), nullptr, none.out()), dxgi_error_device_removed);
  // Does nothing on the lost device. The release that follows must still work, and it drops the
  // texture's reference to its device.
  ctx->copy_resource(t, t);
  t->release();
}

}  // namespace
}  // namespace plat::gpu
