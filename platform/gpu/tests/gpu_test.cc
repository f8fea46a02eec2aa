/*
 * Tests the emulated graphics layer from creation to readback: Direct3D 11 textures, handles, maps
 * and copies, then Direct3D 9 and 9Ex devices on real windows, and finally texture arrays and
 * event queries. The Direct3D 9 tests share a path: device9 opens a window and a device, draw_row
 * paints a texture over the back buffer, and pixels() brings the result back through system
 * memory. Loops over ex run the same steps on both device forms where their rules agree and branch
 * where they differ. Adapters, monitors, injected results and the NV12 alignment are process-wide
 * settings, so the tests that change them put them back for those that follow.
 */
#include "platform/gpu/gpu.h"
#include "platform/gpu/video.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win/win.h"
#include "platform/win/win_testing.h"

namespace plat::gpu {
namespace gpu_test_cases {
namespace {

// Owner of one reference, released when the scope ends. Locals go in reverse order, so a ref
// declared after its device is released before it. Pass .p to calls instead of copying the ref,
// because a copy would release a second time.
template <class T>
struct ref {
  T* p = nullptr;
  ~ref() {
    if (p) p->release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// Fills in size and format only; tests set usage, flags or array size on the result when they need
// more than a plain default texture.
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
  // On success the description must read back with the same format, and asking for a shared handle
  // must fail because no shared flag was given.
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
  // Refused because a chain needs the generate-mips flag and both bind flags.
  bad.mip_levels = 2;
  ref<d3d11_texture2d> t;
  EXPECT_EQ(dev->create_texture2d(bad, nullptr, t.out()), e_invalidarg);
}

TEST(GpuD3d11, SharedHandlesAreTableEntries) {
  const size_t before = shared_handle_count();
  ref<d3d11_device> a, b;
  ASSERT_EQ(d3d11_device::create(a.out(), nullptr), s_ok);
  ASSERT_EQ(d3d11_device::create(b.out(), nullptr), s_ok);
  EXPECT_NE(a->luid(), b->luid());
  texture2d_desc d = desc_of(dxgi_format_b8g8r8a8_unorm, 4, 4);
  d.misc_flags = d3d11_resource_misc_shared;
  // Initial data for 4 rows of 16 bytes; creation refuses a row pitch smaller than the surface's
  // own.
  std::vector<uint8_t> pixels(64, 0x5A);
  subresource_data init{pixels.data(), 16};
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
  // The count stays the same because opening adds an owner to the memory and not a second table
  // entry.
  EXPECT_EQ(shared_handle_count(), before + 1);
  ref<d3d11_texture2d> again, missing, odd;
  EXPECT_EQ(b->open_shared_resource(handle, again.out()), s_ok);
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
  // Default-usage textures can't be mapped, so checking their content takes a staging copy, as
  // below.
  EXPECT_EQ(ctx->map(gpu_only.p, 0, d3d11_map_read, 0, &m), e_invalidarg);
  std::vector<uint8_t> rows(4 * 4 * 2);
  // Numbering the bytes 0 to 31 makes pixel n of row 0 start with the value 4 * n.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i);
  ctx->update_subresource(gpu_only.p, 0, rows.data(), 16);

  texture2d_desc sd = desc_of(dxgi_format_b8g8r8a8_unorm, 4, 2);
  sd.usage = d3d11_usage_staging;
  sd.cpu_access_flags = d3d11_cpu_access_read;
  ref<d3d11_texture2d> staging;
  ASSERT_EQ(dev->create_texture2d(sd, nullptr, staging.out()), s_ok);
  EXPECT_EQ(ctx->map(staging.p, 0, d3d11_map_write, 0, &m), e_invalidarg);
  box b{1, 0, 0, 3, 2, 1};
  ctx->copy_subresource_region(staging.p, 0, 0, 0, 0, gpu_only.p, 0, &b);
  ASSERT_EQ(ctx->map(staging.p, 0, d3d11_map_read, 0, &m), s_ok);
  // The box began at pixel 1, so the first staging row starts with source byte 4. Only 8 bytes are
  // compared because the box is two pixels wide.
  EXPECT_EQ(0, std::memcmp(m.data, rows.data() + 4, 8));  // pixels 1 and 2 of row 0
  ctx->unmap(staging.p, 0);

  // A shader writes through a render target.
  texture2d_desc rt = desc_of(dxgi_format_r8g8b8a8_unorm, 2, 2);
  rt.bind_flags = d3d11_bind_render_target;
  ref<d3d11_texture2d> target;
  ASSERT_EQ(dev->create_texture2d(rt, nullptr, target.out()), s_ok);
  texel_reader src{&gpu_only->memory()};
  // Runs the lambda for the four target pixels. The source is 4 x 2, so all the coordinates lie
  // inside it and no clamping occurs.
  ctx->draw(target.p, rect{0, 0, 2, 2}, [&](uint32_t x, uint32_t y, float rgba[4]) { src.fetch(x, y, rgba); });
  texture2d_desc rd = rt;
  // Turns the render target's description into one for readback: staging usage, no bind flags and
  // CPU read access. Size and format stay equal, which copy_resource requires.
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
  // Four different values in memory order: p[0] and p[1] form the top row, p[2] and p[3] the
  // bottom one.
  p[0] = 1;
  p[1] = 2;
  p[2] = 3;
  p[3] = 4;
  src->unlock_rect();
  ASSERT_EQ(dev->stretch_rect(src.p, nullptr, dst.p, nullptr, d3dtexf_point), s_ok);
  ASSERT_EQ(dst->lock_rect(&lr, 0), s_ok);
  const auto* q = static_cast<const uint32_t*>(lr.bits);
  const uint32_t want[16] = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
  EXPECT_EQ(0, std::memcmp(q, want, sizeof(want)));
  rect outside{0, 0, 5, 5};
  EXPECT_EQ(dev->stretch_rect(src.p, &outside, dst.p, nullptr, d3dtexf_point), d3derr_invalidcall);

  // A texture shared by handle opens with the same size and format only.
  ref<d3d9_texture> shared, opened, wrong;
  uint32_t handle = 0;
  ASSERT_EQ(dev->create_texture(8, 8, 1, d3dusage_rendertarget, d3dfmt_a8r8g8b8, d3dpool_default, shared.out(),
                                &handle),
            s_ok);
  EXPECT_NE(handle, 0u);
  // A copy of the handle, since the parameter is both input and output: the value going in selects
  // the surface to open.
  uint32_t h2 = handle;
  // Opens although the usage flags differ from those at creation; the next call differs only in
  // its width and is refused.
  EXPECT_EQ(dev->create_texture(8, 8, 1, 0, d3dfmt_a8r8g8b8, d3dpool_default, opened.out(), &h2), s_ok);
  EXPECT_EQ(dev->create_texture(4, 8, 1, 0, d3dfmt_a8r8g8b8, d3dpool_default, wrong.out(), &h2), d3derr_invalidcall);

  dev->inject_device_loss();
  EXPECT_EQ(dev->check_device_state(), d3derr_devicelost);
  EXPECT_EQ(dev->stretch_rect(src.p, nullptr, dst.p, nullptr, d3dtexf_point), d3derr_devicelost);
  ref<d3d9_surface> none;
  EXPECT_EQ(dev->create_offscreen_plain_surface(2, 2, d3dfmt_a8r8g8b8, d3dpool_default, none.out(), nullptr),
            d3derr_devicelost);
  // Shows that a refused creation writes no object, so the ref has nothing to release.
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
  // The call is refused before any pixel is touched; a lost device reports nothing here because
  // the copy has no result.
  ctx->copy_resource(t, t);
  t->release();
}

// A window with a Direct3D 9 device of the given form whose back buffer is w x h.
struct device9 {
  // Every early return leaves result at e_fail, so a test that asserts on result stops before it
  // uses a missing device.
  device9(bool ex, uint32_t w, uint32_t h) {
    // A static local runs the lambda once per process. Many device9 objects are made, and
    // registering the same class name again would fail.
    static const bool registered = [] {
      plat::win::wnd_class c;
      c.proc = plat::win::def_window_proc;
      c.class_name = L"PlatGpuD3d9Window";
      return plat::win::register_class(c) != 0;
    }();
    if (!registered) return;
    window = plat::win::create_window_ex(0, L"PlatGpuD3d9Window", L"", plat::win::WS_POPUP | plat::win::WS_VISIBLE, 0,
                                         0, int32_t(w), int32_t(h), 0, nullptr, nullptr);
    present_parameters pp;
    pp.device_window = window;
    pp.back_buffer_width = w;
    pp.back_buffer_height = h;
    if (ex) {
      direct3d9ex* d = nullptr;
      // A failure here leaves both d3d and dev null, which the destructor accepts.
      if (direct3d_create9ex(d3d_sdk_version, &d) != s_ok) return;
      // Stored through the base pointer, so the destructor releases both forms in the same way.
      d3d = d;
      d3d9ex_device* e = nullptr;
      result = d->create_device_ex(0, d3ddevtype_hal, 0, 0, &pp, nullptr, &e);
      // e starts as null, so dev stays null when creation fails.
      dev = e;
    } else {
      d3d = direct3d_create9(d3d_sdk_version);
      if (d3d == nullptr) return;
      result = d3d->create_device(0, d3ddevtype_hal, 0, 0, &pp, &dev);
    }
  }
  // Takes things down in the reverse order of their making: the device first, then the object that
  // made it, and last the window that the device presents into.
  ~device9() {
    if (dev) dev->release();
    if (d3d) d3d->release();
    if (window) plat::win::destroy_window(window);
  }
  // The back buffer's pixels through a system-memory copy.
  std::vector<uint32_t> pixels() {
    // Both surfaces are released on every return path, including the early ones.
    ref<d3d9_surface> bb, sys;
    surface_desc d;
    if (dev->get_back_buffer(0, 0, 0, bb.out()) != s_ok) return {};
    bb->get_desc(&d);
    // The copy target takes size and format from the back buffer, because get_render_target_data
    // copies without scaling or converting.
    if (dev->create_offscreen_plain_surface(d.width, d.height, d.format, d3dpool_systemmem, sys.out(), nullptr) != s_ok ||
        dev->get_render_target_data(bb.p, sys.p) != s_ok) {
      return {};
    }
    locked_rect lr;
    sys->lock_rect(&lr, 0);
    std::vector<uint32_t> out(size_t(d.width) * d.height);
    // Goes row by row because the locked pitch may be larger than width * 4; the result is packed
    // without gaps. Four bytes per pixel holds for the 32-bit back buffers used here.
    for (uint32_t y = 0; y < d.height; ++y)
      std::memcpy(&out[size_t(y) * d.width], static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, d.width * 4);
    return out;
  }
  uintptr_t window = 0;
  direct3d9* d3d = nullptr;
  d3d9_device* dev = nullptr;
  // Stands for failure until a create call has stored its own result.
  hresult result = e_fail;
};

// Must match the vertex format set in draw_row: four floats of transformed position with rhw, then
// one pair of texture coordinates, 24 bytes in all.
struct quad_vertex {
  float pos[4];
  float uv[2];
};

// Draws texture t over the w x 1 target with stage 0's filter and no pixel shader.
void draw_row(d3d9_device* dev, d3d9_texture* t, uint32_t w, uint32_t filter) {
  // Direct3D 9 puts pixel centres on whole numbers, so a quad that covers pixels 0 to w - 1
  // exactly runs from -0.5 to w - 0.5. For w = 4, pixel x then samples at u = (x + 0.5) / 4.
  const float r = float(w) - 0.5f;
  // Top left, top right, bottom left, bottom right: the order in which a strip makes two triangles
  // out of four vertices.
  const quad_vertex q[4] = {{{-0.5f, -0.5f, 0.5f, 1}, {0, 0}}, {{r, -0.5f, 0.5f, 1}, {1, 0}},
                            {{-0.5f, 0.5f, 0.5f, 1}, {0, 1}}, {{r, 0.5f, 0.5f, 1}, {1, 1}}};
  dev->set_texture(0, t);
  dev->set_sampler_state(0, d3dsamp_magfilter, filter);
  dev->set_sampler_state(0, d3dsamp_minfilter, filter);
  // Clamping keeps linear filtering at the edges from mixing in the texel at the opposite side.
  dev->set_sampler_state(0, d3dsamp_addressu, d3dtaddress_clamp);
  dev->set_sampler_state(0, d3dsamp_addressv, d3dtaddress_clamp);
  dev->set_fvf(d3dfvf_xyzrhw | (1u << d3dfvf_texcount_shift));
  // A failed ASSERT leaves only this helper; the calling test goes on and then fails on its pixel
  // checks.
  ASSERT_EQ(dev->draw_primitive_up(d3dpt_trianglestrip, 2, q, sizeof(quad_vertex)), s_ok);
}

TEST(GpuD3d9, PixelCentresSamplingAndChannels) {
  for (bool ex : {false, true}) {
    SCOPED_TRACE(ex ? "9Ex" : "9");
    // Declared before the textures of each round, so they are released while the device still
    // exists.
    device9 d(ex, 4, 1);
    ASSERT_EQ(d.result, s_ok);
    // Two L8 texels 0 and 255 across four pixels: integer pixel centres, linear at u W - 0.5.
    ref<d3d9_texture> l8;
    // The plain device draws straight from a managed texture. 9Ex refuses that pool, so there this
    // texture is only the source of an upload.
    ASSERT_EQ(d.dev->create_texture(2, 1, 1, 0, d3dfmt_l8, ex ? d3dpool_systemmem : d3dpool_managed, l8.out(),
                                    nullptr),
              s_ok);
    locked_rect lr;
    ASSERT_EQ(l8->lock_rect(0, &lr, nullptr, 0), s_ok);
    static_cast<uint8_t*>(lr.bits)[0] = 0;
    static_cast<uint8_t*>(lr.bits)[1] = 255;
    l8->unlock_rect(0);
    ref<d3d9_texture> shown;
    if (ex) {
      // 9Ex has no managed pool: the system-memory copy goes into a default texture.
      ASSERT_EQ(d.dev->create_texture(2, 1, 1, 0, d3dfmt_l8, d3dpool_default, shown.out(), nullptr), s_ok);
      ASSERT_EQ(d.dev->update_texture(l8.p, shown.p), s_ok);
      ref<d3d9_texture> managed;
      // The refusal itself is part of the test, which is why the result is checked and the ref
      // stays empty.
      EXPECT_EQ(d.dev->create_texture(2, 1, 1, 0, d3dfmt_l8, d3dpool_managed, managed.out(), nullptr),
                d3derr_invalidcall);
    }
    d3d9_texture* t = ex ? shown.p : l8.p;
    draw_row(d.dev, t, 4, d3dtexf_linear);
    std::vector<uint32_t> px = d.pixels();
    ASSERT_EQ(px.size(), 4u);
    // Pixel x samples at texel position (x + 0.5) / 4 * 2 - 0.5, that is -0.25, 0.25, 0.75 and
    // 1.25. The ends clamp to 0 and 255; the middle gives 63.75 and 191.25, rounded to 64 and 191.
    const uint32_t linear[4] = {0, 64, 191, 255};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px[x], 0xFF000000u | linear[x] * 0x010101u) << x;  // L8: l, l, l
    draw_row(d.dev, t, 4, d3dtexf_point);
    px = d.pixels();
    // Point sampling takes the whole part of u * 2, which is 0.25, 0.75, 1.25 and 1.75, so each
    // texel covers two pixels.
    const uint32_t point[4] = {0, 0, 255, 255};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px[x] & 0xFFFFFF, point[x] * 0x010101u) << x;

    // A8L8: luminance in red, green and blue, the second byte in alpha (blended over black).
    ref<d3d9_texture> a8l8;
    ASSERT_EQ(d.dev->create_texture(1, 1, 1, d3dusage_dynamic, d3dfmt_a8l8, d3dpool_default, a8l8.out(), nullptr),
              s_ok);
    // The default pool can be locked here because the texture is dynamic; discard says that the
    // old content isn't needed.
    ASSERT_EQ(a8l8->lock_rect(0, &lr, nullptr, d3dlock_discard), s_ok);
    static_cast<uint8_t*>(lr.bits)[0] = 200;
    static_cast<uint8_t*>(lr.bits)[1] = 51;
    d.dev->set_render_state(d3drs_alphablendenable, 1);
    // The result is source * alpha + target * (1 - alpha), which makes the texture's alpha visible
    // in the colour.
    d.dev->set_render_state(d3drs_srcblend, d3dblend_srcalpha);
    d.dev->set_render_state(d3drs_destblend, d3dblend_invsrcalpha);
    // Clearing to black makes the target's share of the blend zero, so only the 200 * 51 / 255 of
    // the source remains.
    ASSERT_EQ(d.dev->clear(0, nullptr, d3dclear_target, 0xFF000000u, 1, 0), s_ok);
    draw_row(d.dev, a8l8.p, 4, d3dtexf_point);
    px = d.pixels();
    EXPECT_EQ(px[0] & 0xFFFFFF, 40u * 0x010101u);  // 200 x 51 / 255
    d.dev->set_render_state(d3drs_alphablendenable, 0);
    d.dev->set_texture(0, nullptr);
  }
}

// Draws a w x 1 row of X8R8G8B8 texels with point sampling and reads the back buffer.
std::vector<uint32_t> shown_row(device9& d, d3d9_texture* t, uint32_t w) {
  draw_row(d.dev, t, w, d3dtexf_point);
  // Unbinds the texture, so that the device is not left with it as stage 0 when the caller updates
  // it next.
  d.dev->set_texture(0, nullptr);
  std::vector<uint32_t> px = d.pixels();
  // The X8 byte means nothing, so the top byte is cleared and tests compare colour only.
  for (auto& p : px) p &= 0xFFFFFF;
  return px;
}

TEST(GpuD3d9, UpdateTextureCopiesOnlyDirtyRectangles) {
  for (bool ex : {false, true}) {
    SCOPED_TRACE(ex ? "9Ex" : "9");
    device9 d(ex, 4, 1);
    ASSERT_EQ(d.result, s_ok);
    ref<d3d9_texture> sys, shown;
    ASSERT_EQ(d.dev->create_texture(4, 1, 1, 0, d3dfmt_x8r8g8b8, d3dpool_systemmem, sys.out(), nullptr), s_ok);
    ASSERT_EQ(d.dev->create_texture(4, 1, 1, 0, d3dfmt_x8r8g8b8, d3dpool_default, shown.out(), nullptr), s_ok);
    EXPECT_EQ(sys->dirty_rects().size(), 1u) << "a new texture is dirty all over";
    locked_rect lr;
    ASSERT_EQ(sys->lock_rect(0, &lr, nullptr, 0), s_ok);
    // Gives the texels 0x111111, 0x222222, 0x333333 and 0x444444, so each one can be told apart
    // after the upload.
    for (int x = 0; x < 4; ++x) static_cast<uint32_t*>(lr.bits)[x] = 0x111111u * uint32_t(x + 1);
    sys->unlock_rect(0);
    ASSERT_EQ(d.dev->update_texture(sys.p, shown.p), s_ok);
    // The upload uses up the dirty list; without a new mark, the next update has nothing to copy.
    EXPECT_TRUE(sys->dirty_rects().empty());
    EXPECT_EQ(shown_row(d, shown.p, 4), (std::vector<uint32_t>{0x111111, 0x222222, 0x333333, 0x444444}));

    // Writes under D3DLOCK_NO_DIRTY_UPDATE reach the default texture only where marked.
    ASSERT_EQ(sys->lock_rect(0, &lr, nullptr, d3dlock_no_dirty_update), s_ok);
    for (int x = 0; x < 4; ++x) static_cast<uint32_t*>(lr.bits)[x] = 0xABCDEFu;
    sys->unlock_rect(0);
    EXPECT_TRUE(sys->dirty_rects().empty());
    // The right edge is exclusive, so this marks texel 2 alone. All four texels changed in system
    // memory, yet only that one may show after the update.
    const rect marked{2, 0, 3, 1};
    ASSERT_EQ(sys->add_dirty_rect(&marked), s_ok);
    ASSERT_EQ(d.dev->update_texture(sys.p, shown.p), s_ok);
    EXPECT_EQ(shown_row(d, shown.p, 4), (std::vector<uint32_t>{0x111111, 0x222222, 0xABCDEF, 0x444444}));
    // A lock of an area marks that area.
    const rect second{1, 0, 2, 1};
    // Nothing is written under this lock. Marking the area is enough to carry over the value that
    // the earlier unmarked write left in texel 1.
    ASSERT_EQ(sys->lock_rect(0, &lr, &second, 0), s_ok);
    sys->unlock_rect(0);
    ASSERT_EQ(d.dev->update_texture(sys.p, shown.p), s_ok);
    EXPECT_EQ(shown_row(d, shown.p, 4), (std::vector<uint32_t>{0x111111, 0xABCDEF, 0xABCDEF, 0x444444}));
    // Its right edge of 5 passes the width of 4, so the call is refused and the rectangle isn't
    // cut to fit.
    const rect outside{3, 0, 5, 1};
    EXPECT_EQ(sys->add_dirty_rect(&outside), d3derr_invalidcall);
    EXPECT_EQ(shown->add_dirty_rect(nullptr), d3derr_invalidcall) << "only system-memory textures";
  }
}

TEST(GpuD3d9Ex, TexturesOverUserMemory) {
  // The texture made below uses this vector as its storage. It is declared first so that it
  // outlives the texture, and it must not be resized meanwhile.
  std::vector<uint32_t> pixels = {0x010203, 0x040506, 0x070809, 0x0A0B0C};
  {
    device9 plain(false, 4, 1);
    ASSERT_EQ(plain.result, s_ok);
    ref<d3d9_texture> t;
    // Only the 9Ex form takes user memory; the plain device refuses the same valid arguments.
    EXPECT_EQ(plain.dev->create_texture_on_user_memory(4, 1, d3dfmt_x8r8g8b8, pixels.data(), t.out()),
              d3derr_invalidcall);
  }
  device9 d(true, 4, 1);
  ASSERT_EQ(d.result, s_ok);
  ref<d3d9_texture> user, shown, none;
  EXPECT_EQ(d.dev->create_texture_on_user_memory(4, 1, d3dfmt_x8r8g8b8, nullptr, none.out()), d3derr_invalidcall);
  ASSERT_EQ(d.dev->create_texture_on_user_memory(4, 1, d3dfmt_x8r8g8b8, pixels.data(), user.out()), s_ok);
  surface_desc desc;
  ASSERT_EQ(user->get_level_desc(0, &desc), s_ok);
  EXPECT_EQ(desc.pool, d3dpool_systemmem);
  locked_rect lr;
  // The lock serves only to look at the pointer, and the flag keeps it from marking the texture
  // dirty.
  ASSERT_EQ(user->lock_rect(0, &lr, nullptr, d3dlock_no_dirty_update), s_ok);
  EXPECT_EQ(lr.bits, pixels.data()) << "the texels are the caller's";
  user->unlock_rect(0);
  EXPECT_EQ(d.dev->set_texture(0, user.p), d3derr_invalidcall) << "system memory is never sampled";
  ASSERT_EQ(d.dev->create_texture(4, 1, 1, 0, d3dfmt_x8r8g8b8, d3dpool_default, shown.out(), nullptr), s_ok);
  // The new texture counts as dirty all over, so the first update needs no explicit mark.
  ASSERT_EQ(d.dev->update_texture(user.p, shown.p), s_ok);
  EXPECT_EQ(shown_row(d, shown.p, 4), (std::vector<uint32_t>{0x010203, 0x040506, 0x070809, 0x0A0B0C}));
  pixels[0] = 0xFFEEDD;
  // Writing through the vector bypasses lock_rect, so nothing has recorded the change. A null
  // rectangle marks the whole texture; without it the update would not carry the new texel.
  ASSERT_EQ(user->add_dirty_rect(nullptr), s_ok);
  ASSERT_EQ(d.dev->update_texture(user.p, shown.p), s_ok);
  EXPECT_EQ(shown_row(d, shown.p, 4)[0], 0xFFEEDDu);
}

TEST(GpuD3d9, DisplayModesAndFilterCaps) {
  adapter_config a;
  a.desc.description = "Card";
  a.monitors = {1};
  a.display_format = d3dfmt_a8r8g8b8;
  a.caps9.texture_filter_caps = 0;
  // Installed before direct3d_create9, so that the object made below reports this adapter.
  set_adapters_for_testing({a});
  // The two rectangles are the monitor and its work area. The expected height of 720 shows that
  // the display mode comes from the full monitor and not from the 700 lines of work area.
  plat::win::set_monitors_for_testing({plat::win::monitor_info{{0, 0, 1280, 720}, {0, 0, 1280, 700}, true}});
  direct3d9* d3d = direct3d_create9(d3d_sdk_version);
  ASSERT_NE(d3d, nullptr);
  d3d9_display_mode mode;
  ASSERT_EQ(d3d->get_adapter_display_mode(0, &mode), s_ok);
  EXPECT_EQ(mode.width, 1280u);
  EXPECT_EQ(mode.height, 720u);
  EXPECT_EQ(mode.format, uint32_t(d3dfmt_a8r8g8b8));
  // One adapter with one monitor leaves only index 0 valid.
  EXPECT_EQ(d3d->get_adapter_display_mode(1, &mode), d3derr_invalidcall);
  // Makes the call fail although its arguments are the ones that worked above.
  inject_call_result("GetAdapterDisplayMode", d3derr_notavailable);
  EXPECT_EQ(d3d->get_adapter_display_mode(0, &mode), d3derr_notavailable);
  d3d9_caps caps;
  ASSERT_EQ(d3d->get_device_caps(0, d3ddevtype_hal, &caps), s_ok);
  EXPECT_EQ(caps.texture_filter_caps, 0u);
  d3d->release();

  direct3d9ex* ex = nullptr;
  ASSERT_EQ(direct3d_create9ex(d3d_sdk_version, &ex), s_ok);
  d3d9_display_mode_ex mx;
  // Starts at 0, so the 1 checked below must have been written by the call.
  uint32_t rotation = 0;
  ASSERT_EQ(ex->get_adapter_display_mode_ex(0, &mx, &rotation), s_ok);
  EXPECT_EQ(mx.width, 1280u);
  EXPECT_EQ(mx.format, uint32_t(d3dfmt_a8r8g8b8));
  EXPECT_EQ(rotation, 1u);
  mx.size = 0;
  EXPECT_EQ(ex->get_adapter_display_mode_ex(0, &mx, nullptr), d3derr_invalidcall) << "the size member is checked";
  ex->release();
  // An empty list brings back the default adapter, whose linear filter caps are checked at the
  // end. The monitor is also set to 1920 x 1080 again for later tests.
  set_adapters_for_testing({});
  plat::win::set_monitors_for_testing({plat::win::monitor_info{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}});
  direct3d9* fresh = direct3d_create9(d3d_sdk_version);
  ASSERT_EQ(fresh->get_device_caps(0, d3ddevtype_hal, &caps), s_ok);
  EXPECT_EQ(caps.texture_filter_caps, d3dptfiltercaps_minflinear | d3dptfiltercaps_magflinear);
  fresh->release();
}

// With U 90 and V 240, the green sum for luma 145 is 298 * 129 + 3800 - 23296 + 128 = 19074, and
// 19074 / 256 gives 74. For luma 81 the same sum is 2, which gives 0. Red reaches or passes 255 in
// both cases.
TEST(GpuD3d9, FourccSurfacesConvertThroughStretchRect) {
  // Limited-range BT.601 with U 90 and V 240 for both pixels of a pair: luma 81 is pure red,
  // luma 145 red with green 74. Each surface is 2 x 2.
  struct Case {
    uint32_t format;
    std::vector<uint8_t> bytes;  // as the surface's rows (pitch = the locked pitch)
  };
  // The packed cases hold 4 bytes for each row of two pixels. The planar ones hold 4 luma bytes
  // and then a single byte for each chroma plane, since one 2 x 2 block covers the whole surface.
  const Case cases[] = {
      {d3dfmt_yuy2, {81, 90, 145, 240, 81, 90, 145, 240}},    // Y0 U Y1 V, twice
      {d3dfmt_uyvy, {90, 81, 240, 145, 90, 81, 240, 145}},    // U Y0 V Y1
      {d3dfmt_i420, {81, 145, 81, 145, 90, 240}},             // Y Y / Y Y, U, V
      {d3dfmt_yv12, {81, 145, 81, 145, 240, 90}},             // Y Y / Y Y, V, U
  };
  for (bool ex : {false, true}) {
    device9 d(ex, 2, 2);
    ASSERT_EQ(d.result, s_ok);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (ex ? "9Ex " : "9 ") << std::hex << c.format);
      ref<d3d9_surface> s, bb;
      ASSERT_EQ(d.dev->create_offscreen_plain_surface(2, 2, c.format, d3dpool_default, s.out(), nullptr), s_ok);
      locked_rect lr;
      ASSERT_EQ(s->lock_rect(&lr, 0), s_ok);
      // One copy for the whole surface works because these rows have no padding: the locked pitch
      // is 4 bytes for the packed formats and 2 for the planar ones.
      std::memcpy(lr.bits, c.bytes.data(), c.bytes.size());
      s->unlock_rect();
      ASSERT_EQ(d.dev->get_back_buffer(0, 0, 0, bb.out()), s_ok);
      // Source and back buffer are both 2 x 2, so the stretch converts colours without scaling.
      ASSERT_EQ(d.dev->stretch_rect(s.p, nullptr, bb.p, nullptr, d3dtexf_point), s_ok);
      const std::vector<uint32_t> px = d.pixels();
      ASSERT_EQ(px.size(), 4u);
      // Pixels 0 and 2 form the left column with luma 81; 1 and 3 form the right column with luma
      // 145. The limits leave room for small rounding differences in the conversion.
      for (int i : {0, 2}) {
        EXPECT_GE((px[i] >> 16) & 0xFF, 250u) << "red at " << i;
        EXPECT_LE((px[i] >> 8) & 0xFF, 5u);
      }
      for (int i : {1, 3}) {
        EXPECT_GE((px[i] >> 16) & 0xFF, 250u) << "red at " << i;
        EXPECT_NEAR(int((px[i] >> 8) & 0xFF), 74, 2) << "green at " << i;
      }
      // Video surfaces can be read and converted but not filled.
      EXPECT_EQ(d.dev->color_fill(s.p, nullptr, 0), d3derr_invalidcall);
    }
    ref<d3d9_surface> odd, tex;
    // A width of 3 would cut a YUY2 pixel pair in half.
    EXPECT_EQ(d.dev->create_offscreen_plain_surface(3, 2, d3dfmt_yuy2, d3dpool_default, odd.out(), nullptr),
              d3derr_invalidcall);
    ref<d3d9_texture> t;
    // The packed format works as an offscreen surface but is refused as a texture.
    EXPECT_EQ(d.dev->create_texture(2, 2, 1, 0, d3dfmt_yuy2, d3dpool_default, t.out(), nullptr), d3derr_invalidcall);
  }
  // An adapter that refuses a FOURCC format cannot make such a surface.
  adapter_config a;
  a.desc.description = "No packed";
  a.monitors = {1};
  // Only YUY2 is refused, so the UYVY surface below must still be created. The expected error is
  // d3derr_notavailable, unlike the d3derr_invalidcall for a bad size.
  a.refused_formats = {d3dfmt_yuy2};
  set_adapters_for_testing({a});
  {
    device9 d(false, 2, 2);
    ASSERT_EQ(d.result, s_ok);
    ref<d3d9_surface> s, u;
    EXPECT_EQ(d.dev->create_offscreen_plain_surface(2, 2, d3dfmt_yuy2, d3dpool_default, s.out(), nullptr),
              d3derr_notavailable);
    EXPECT_EQ(d.dev->create_offscreen_plain_surface(2, 2, d3dfmt_uyvy, d3dpool_default, u.out(), nullptr), s_ok);
  }
  // Runs after the inner block has closed, so the device made on the special adapter is already
  // gone.
  set_adapters_for_testing({});
}

TEST(GpuD3d9, ResetRulesAndAdapters) {
  // One Direct3D 9 adapter per monitor an adapter drives.
  adapter_config a;
  a.desc.description = "Card";
  a.desc.vendor_id = 0x10DE;
  // Wider than 32 bits, so the check on the device's luid also catches a value cut to its low
  // half.
  a.desc.luid = 0x300000001ull;
  a.monitors = {1};
  a.caps9.pixel_shader_version = 0xFFFF0200u;
  a.refused_formats = {d3dfmt_a8l8};
  set_adapters_for_testing({a});
  {
    device9 d(false, 8, 8);
    ASSERT_EQ(d.result, s_ok);
    EXPECT_EQ(d.d3d->get_adapter_count(), 1u);
    EXPECT_EQ(d.d3d->get_adapter_monitor(0), 1u);
    // An index past the last adapter gives monitor 0, which stands for none.
    EXPECT_EQ(d.d3d->get_adapter_monitor(1), 0u);
    d3d9_adapter_identifier id;
    ASSERT_EQ(d.d3d->get_adapter_identifier(0, 0, &id), s_ok);
    EXPECT_EQ(id.description, "Card");
    EXPECT_EQ(d.dev->luid(), 0x300000001ull);
    // Both queries differ only in the texture format, so the second result comes from
    // refused_formats alone.
    EXPECT_EQ(d.d3d->check_device_format(0, d3ddevtype_hal, d3dfmt_x8r8g8b8, 0, d3drtype_texture, d3dfmt_l8), s_ok);
    EXPECT_EQ(d.d3d->check_device_format(0, d3ddevtype_hal, d3dfmt_x8r8g8b8, 0, d3drtype_texture, d3dfmt_a8l8),
              d3derr_notavailable);
    // Pixel shader 2.0: model 3.0 descriptors are refused.
    static void (*const pixel)(const pixel_input&, float*) = [](const pixel_input&, float* o) { o[0] = 1; };
    // The two descriptors share one pixel function, so the model version decides which of them is
    // accepted.
    const shader_code ps2{shader_code_tag, 0x20, 1, pixel, nullptr, nullptr};
    const shader_code ps3{shader_code_tag, 0x30, 2, pixel, nullptr, nullptr};
    ref<d3d9_pixel_shader> s2, s3;
    EXPECT_EQ(d.dev->create_pixel_shader(&ps2, s2.out()), s_ok);
    EXPECT_EQ(d.dev->create_pixel_shader(&ps3, s3.out()), d3derr_invalidcall);
  }
  set_adapters_for_testing({});
  for (bool ex : {false, true}) {
    SCOPED_TRACE(ex ? "9Ex" : "9");
    device9 d(ex, 8, 8);
    ASSERT_EQ(d.result, s_ok);
    ref<d3d9_texture> t;
    // A default-pool resource kept alive on purpose, to see whether it blocks the reset below.
    ASSERT_EQ(d.dev->create_texture(4, 4, 1, d3dusage_rendertarget, d3dfmt_a8r8g8b8, d3dpool_default, t.out(), nullptr),
              s_ok);
    present_parameters pp;
    pp.back_buffer_width = 16;
    pp.back_buffer_height = 4;
    // A plain device resets only without default-pool resources; 9Ex resets with them.
    const hresult with = ex ? static_cast<d3d9ex_device*>(d.dev)->reset_ex(&pp, nullptr) : d.dev->reset(&pp);
    EXPECT_EQ(with, ex ? s_ok : d3derr_invalidcall);
    // Released by hand before the next reset; clearing p keeps the ref's destructor from releasing
    // it a second time.
    t.p->release();
    t.p = nullptr;
    if (!ex) {
      // Walks the plain device through a loss: present reports it, test_cooperative_level says
      // that a reset is now possible, and a successful reset makes the level normal again. The
      // reset passes because the texture is already gone.
      d.dev->inject_device_loss();
      EXPECT_EQ(d.dev->present(nullptr, nullptr, 0, nullptr), d3derr_devicelost);
      EXPECT_EQ(d.dev->test_cooperative_level(), d3derr_devicenotreset);
      EXPECT_EQ(d.dev->reset(&pp), s_ok);
      EXPECT_EQ(d.dev->test_cooperative_level(), s_ok);
    }
    EXPECT_EQ(pp.back_buffer_format, d3dfmt_x8r8g8b8);  // filled in
    EXPECT_EQ(d.pixels().size(), 64u);
    EXPECT_EQ(d.dev->present(nullptr, nullptr, 0, nullptr), s_ok);
  }
}


// Texture arrays (the video decoders' targets): each slice is its own subresource for updates
// and copies; the staging copy of one slice maps with the slice's rows.
TEST(GpuVideo, TextureArraySlicesAndPitchAlignment) {
  ref<d3d11_device> dev;
  ref<d3d11_device_context> ctx;
  ASSERT_EQ(d3d11_device::create(dev.out(), ctx.out()), s_ok);
  texture2d_desc d = desc_of(dxgi_format_nv12, 16, 8);
  // Three slices with one mip level and no shared flag, as create_texture2d demands of arrays.
  d.array_size = 3;
  d.bind_flags = 0x200;
  ref<d3d11_texture2d> array;
  ASSERT_EQ(dev->create_texture2d(d, nullptr, array.out()), s_ok);
  texture2d_desc got;
  array->get_desc(&got);
  EXPECT_EQ(got.array_size, 3u);
  // The same description with the shared flag added; arrays can't be shared, so it is refused.
  texture2d_desc shared = d;
  shared.misc_flags = d3d11_resource_misc_shared;
  ref<d3d11_texture2d> refused;
  EXPECT_EQ(dev->create_texture2d(shared, nullptr, refused.out()), e_invalidarg);
  for (uint32_t slice = 0; slice < 3; ++slice) {
    // 8 luma rows and 4 chroma rows of 16 bytes. Each slice gets its own value, 10, 11 or 12, so a
    // copy shows which slice it came from.
    std::vector<uint8_t> rows(16 * 12, static_cast<uint8_t>(10 + slice));
    ctx->update_subresource(array.p, slice, rows.data(), 16);
  }
  texture2d_desc sd = desc_of(dxgi_format_nv12, 16, 8);
  sd.usage = d3d11_usage_staging;
  sd.cpu_access_flags = d3d11_cpu_access_read;
  ref<d3d11_texture2d> staging;
  ASSERT_EQ(dev->create_texture2d(sd, nullptr, staging.out()), s_ok);
  // Slice 2 goes into the only subresource of the staging texture; the null box means the whole
  // slice.
  ctx->copy_subresource_region(staging.p, 0, 0, 0, 0, array.p, 2, nullptr);
  mapped_subresource m;
  ASSERT_EQ(ctx->map(staging.p, 0, d3d11_map_read, 0, &m), s_ok);
  EXPECT_EQ(static_cast<const uint8_t*>(m.data)[0], 12);
  // The last of the 192 bytes lies in the chroma rows, so this shows that both planes were copied.
  EXPECT_EQ(static_cast<const uint8_t*>(m.data)[16 * 12 - 1], 12);
  ctx->unmap(staging.p, 0);
  // A slice past the array is no subresource: nothing is copied.
  ctx->copy_subresource_region(staging.p, 0, 0, 0, 0, array.p, 3, nullptr);
  ASSERT_EQ(ctx->map(staging.p, 0, d3d11_map_read, 0, &m), s_ok);
  EXPECT_EQ(static_cast<const uint8_t*>(m.data)[0], 12);
  ctx->unmap(staging.p, 0);

  // Aligned NV12 rows: the pitch grows, the rows written keep their width.
  set_nv12_pitch_alignment_for_testing(64);
  ref<d3d11_texture2d> aligned;
  ASSERT_EQ(dev->create_texture2d(sd, nullptr, aligned.out()), s_ok);
  set_nv12_pitch_alignment_for_testing(0);
  ASSERT_EQ(ctx->map(aligned.p, 0, d3d11_map_read, 0, &m), s_ok);
  EXPECT_EQ(m.row_pitch, 64u);
  ctx->unmap(aligned.p, 0);
}

TEST(GpuVideo, EventQueriesAndNoVideoDeviceWithoutAProvider) {
  ref<d3d11_device> dev;
  ref<d3d11_device_context> ctx;
  ASSERT_EQ(d3d11_device::create(dev.out(), ctx.out()), s_ok);
  ref<gpu_query> q;
  ASSERT_EQ(d3d11_create_event_query(dev.p, q.out()), s_ok);
  EXPECT_EQ(q->issue(d3dissue_end), s_ok);
  // The next two polls report that the query is still busy and the third succeeds, which imitates
  // a GPU that finishes later.
  set_query_busy_for_testing(2);
  // Starts at 0 so that the 1 checked after the third poll must come from get_data.
  int32_t done = 0;
  EXPECT_EQ(q->get_data(&done, sizeof done, 0), s_false);
  EXPECT_EQ(q->get_data(&done, sizeof done, 0), s_false);
  EXPECT_EQ(q->get_data(&done, sizeof done, 0), s_ok);
  EXPECT_EQ(done, 1);
  inject_call_result("GetData", d3derr_devicelost);
  EXPECT_EQ(q->get_data(&done, sizeof done, 0), d3derr_devicelost);
  // The CPU device alone has no video decoding.
  ref<d3d11_video_device> video;
  EXPECT_EQ(d3d11_query_video_device(dev.p, video.out()), e_nointerface);
  EXPECT_EQ(video.p, nullptr);
  ref<d3d11_video_context> vctx;
  EXPECT_EQ(d3d11_query_video_context(ctx.p, vctx.out()), e_nointerface);
  // Clears injected results, so none is left to hit a call in a later test.
  clear_injections();
}

// A Direct3D 9 device made with a focus window and no device window presents into the focus
// window (the runtime's rule); without either the call is refused.
TEST(GpuVideo, FocusWindowServesAsDeviceWindow) {
  // Registered once for the process, under a name different from the one device9 uses.
  static const bool registered = [] {
    plat::win::wnd_class c;
    c.proc = plat::win::def_window_proc;
    c.class_name = L"PlatGpuFocusWindow";
    return plat::win::register_class(c) != 0;
  }();
  ASSERT_TRUE(registered);
  const plat::win::hwnd focus =
      plat::win::create_window_ex(0, L"PlatGpuFocusWindow", L"", plat::win::WS_POPUP, 0, 0, 1, 1, 0, nullptr, nullptr);
  ASSERT_NE(focus, 0u);
  direct3d9ex* d = nullptr;
  ASSERT_EQ(direct3d_create9ex(d3d_sdk_version, &d), s_ok);
  present_parameters pp;
  d3d9ex_device* e = nullptr;
  // Both the focus argument and pp.device_window are empty, so the device would have no window to
  // present into.
  EXPECT_EQ(d->create_device_ex(0, d3ddevtype_hal, 0, 0x46, &pp, nullptr, &e), d3derr_invalidcall);
  // Starts again from default parameters, so nothing that the refused call may have written
  // carries over.
  pp = present_parameters{};
  ASSERT_EQ(d->create_device_ex(0, d3ddevtype_hal, focus, 0x46, &pp, nullptr, &e), s_ok);
  // The chosen window is written back into the caller's parameters.
  EXPECT_EQ(pp.device_window, focus);
  ref<gpu_query> q;
  EXPECT_EQ(d3d9_create_query(e, 7, q.out()), d3derr_notavailable);
  ASSERT_EQ(d3d9_create_query(e, d3dquerytype_event, q.out()), s_ok);
  EXPECT_EQ(q->issue(d3dissue_end), s_ok);
  // With no buffer and size 0 the call only asks whether the query is done; the flag asks for
  // pending work to be flushed.
  EXPECT_EQ(q->get_data(nullptr, 0, d3dgetdata_flush), s_ok);
  e->release();
  d->release();
  // The window goes last, after the device that presents into it has been released.
  plat::win::destroy_window(focus);
}

}  // namespace
}  // namespace gpu_test_cases
}  // namespace plat::gpu
