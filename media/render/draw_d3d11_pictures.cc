// The Direct3D 11 pictures: one class per layout family and variant, each holding its textures on
// the context's device and drawing one quad through the context's pipeline.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "media/base/capture_helpers.h"
#include "media/engine/pixel_routines.h"
#include "media/render/draw_d3d11.h"
#include "media/render/draw_picture_common.h"
#include "media/render/guard.h"
#include "media/render/render_support.h"

namespace Pelam {

namespace gpu = plat::gpu;

namespace {

// The callable is handed to GuardCall, and its bool tells the pictures whether the call completed.
// The callable's own result is not returned, so callers that need one store it in a captured
// variable preset to a failure value. Plane::Write does this with hr = e_fail, so a call that
// faults halfway cannot leave a success code behind.
template <class F>
bool Guard(F&& call) {
  return GuardCall(std::forward<F>(call));
}

// A full-window quad for passes into intermediates: texture coordinates 0..1, colour 1.
void FullWindowQuad(gpu::vertex v[4]) {
  // Corners run top left, top right, bottom left, bottom right, the order of a four-vertex
  // triangle strip. Clip space has y pointing up while texture space has v pointing down, so y = 1
  // pairs with v = 0. Reordering one table without the other would flip or tear the picture.
  static const float kPos[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  static const float kTex[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    v[i] = gpu::vertex{{kPos[i][0], kPos[i][1], 0.5f, 1.0f}, {1, 1, 1, 1}, {kTex[i][0], kTex[i][1]}};
  }
}

// Without init the buffer starts with undefined contents and must be filled through
// GuardedUpdateSubresource before a draw reads it. Direct3D 11 requires constant buffer sizes in
// multiples of 16 bytes, which is why callers pass 16 or 32 even where fewer bytes carry data.
bool MakeBuffer(gpu::d3d11_device* device, uint32_t bytes, uint32_t bind, const void* init, gpu::d3d11_buffer** out) {
  gpu::buffer_desc d;
  d.byte_width = bytes;
  d.bind_flags = bind;
  gpu::subresource_data data{init, bytes};
  return gpu::succeeded(device->create_buffer(d, init ? &data : nullptr, out));
}

// One texture of a picture with its view; upload mode 0 adds a staging texture.
struct Plane {
  gpu::d3d11_texture2d* texture = nullptr;
  gpu::d3d11_texture2d* staging = nullptr;
  gpu::d3d11_view* view = nullptr;

  // Mode 1 makes one dynamic texture that the CPU maps directly. Mode 0 makes a default texture
  // plus a staging copy that Write maps and then copies across. On failure the objects already
  // made stay in the fields, and the owner's destructor frees them through Release.
  bool Create(gpu::d3d11_device* device, int width, int height, uint32_t format, int mode) {
    gpu::texture2d_desc d;
    // Direct3D refuses textures with a zero side, and the chroma callers pass halved sizes: a
    // picture 1 pixel wide asks for 1 / 2 = 0 and gets 1.
    d.width = static_cast<uint32_t>(std::max(width, 1));
    d.height = static_cast<uint32_t>(std::max(height, 1));
    d.format = format;
    d.bind_flags = gpu::d3d11_bind_shader_resource;
    if (mode == 1) {
      d.usage = gpu::d3d11_usage_dynamic;
      d.cpu_access_flags = gpu::d3d11_cpu_access_write;
    }
    if (gpu::failed(device->create_texture2d(d, nullptr, &texture))) return false;
    if (mode == 0) {
      gpu::texture2d_desc s = d;
      s.usage = gpu::d3d11_usage_staging;
      // A staging texture may not be bound to the pipeline, so the bind flag copied from the first
      // description has to be cleared or creation fails.
      s.bind_flags = 0;
      s.cpu_access_flags = gpu::d3d11_cpu_access_write;
      if (gpu::failed(device->create_texture2d(s, nullptr, &staging))) return false;
    }
    return gpu::succeeded(device->create_shader_resource_view(texture, 0, &view));
  }
  // Maps for writing, lets `fill` copy the rows (false: a fault), then unmaps and refreshes.
  template <class F>
  bool Write(gpu::d3d11_device_context* c, F&& fill) {
    // A staging texture, when there is one, decides the whole path: it is mapped with plain write,
    // and the copy below moves its contents into the texture the view reads. The dynamic texture
    // is mapped with discard, which drops its old contents, so the fill must write every row that
    // will be shown.
    gpu::d3d11_texture2d* target = staging != nullptr ? staging : texture;
    gpu::mapped_subresource m;
    const uint32_t type = staging != nullptr ? gpu::d3d11_map_write : gpu::d3d11_map_write_discard;
    gpu::hresult hr = gpu::e_fail;
    if (!Guard([&] { hr = c->map(target, 0, type, 0, &m); }) || gpu::failed(hr)) return false;
    const bool ok = fill(static_cast<uint8_t*>(m.data), static_cast<int>(m.row_pitch));
    // Unmapping comes before the result check, so a fault while filling does not leave the texture
    // mapped. It must also precede copy_resource, because a mapped resource cannot be the source
    // of a copy. After a failed fill the staging contents are not copied on.
    c->unmap(target, 0);
    if (!ok) return false;
    if (staging != nullptr && !Guard([&] { c->copy_resource(texture, staging); })) return false;
    return true;
  }
  // Runs on partly created planes too, since Create leaves its earlier objects in place when a
  // later step fails.
  void Release() {
    SafeRelease(&view);
    SafeRelease(&staging);
    SafeRelease(&texture);
  }
};

// Byte rows under the copy guard.
bool CopyBytes(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int rowBytes, int rows) {
  // RunGuarded reports a fault through the flag alone, so it is preset to 0 and read afterwards.
  // Mind the argument order: CopyRows takes the destination pointer first but the source stride
  // before the destination stride.
  int fault = 0;
  RunGuarded(rows, &fault, [&](int n) { CopyRows(dst, src, srcStride, dstStride, rowBytes, n); });
  return fault == 0;
}

// Direct3D 11's table: conversion shaders 1-8, the RGB shader 9.
int ShaderIndexFor(int layout, int colorRange) {
  // ConversionShaderIndex counts from 0 and the shader table from 1, so index 0 becomes shader 1
  // and index 7 becomes shader 8. A negative index means that no conversion applies and selects
  // the RGB shader.
  const int k = ConversionShaderIndex(layout, colorRange);
  return k < 0 ? 9 : k + 1;
}

}  // namespace

// ---- common fields and the base ----

class CDrawPic_D3d11_Common : public DrawPictureFields {
 public:
  virtual ~CDrawPic_D3d11_Common() = default;

  // Held without a reference: Setup stores the pointer and no picture class releases it, so the
  // context must outlive its pictures. The destructors release only the picture's own objects and
  // do not use it.
  CDrawCtx_D3d11* m_context = nullptr;
};

// Turns the public calls into virtual steps that answer true or false. The public methods do
// nothing once the context is lost, and a false from a step marks it lost, so one failure stops
// every picture of that context. The steps may therefore assume that Setup created the device
// objects. The caller should place and fill a picture before drawing it.
class CDrawPic_D3d11_Base : public CTqnUnknown, public CDrawPic_D3d11_Common, public IDrawPicture {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IDrawPicture::kIID) return GetInterface(static_cast<IDrawPicture*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()

  void SetData(const void* data) override {
    // Null data is ignored and does not count as a failure. For the accelerated pictures the
    // pointer value is a texture handle, so a handle of 0 is skipped here as well.
    if (m_context->IsLost() || data == nullptr) return;
    if (!Upload(data)) m_context->SetLost();
  }
  void SetFlags(uint32_t flags) override {
    if (m_context->IsLost()) return;
    if (!ApplyFlags(flags)) m_context->SetLost();
  }
  void SetPlacement(const PelamRect* src, int rotation, bool flipVertical, bool flipHorizontal, uint8_t alpha,
                    const PelamRect* dst) override {
    if (m_context->IsLost() || src == nullptr || dst == nullptr) return;
    if (!UpdatePlacement(src, rotation, flipVertical, flipHorizontal, alpha, dst)) m_context->SetLost();
  }
  void Draw() override {
    if (m_context->IsLost()) return;
    if (!DrawPicture()) m_context->SetLost();
  }

  // Creation: common fields, crop alignment, textures and buffers. False when a device object
  // could not be made (the caller marks the context lost).
  bool Setup(CDrawCtx_D3d11* context, int layout, int colorRange, const uint32_t size[2], const PelamRect* crop,
             int mode) {
    // The context pointer and the common fields come first because the virtual creation steps read
    // both. Textures are made before quad buffers, and CDrawPic_D3d11_YUV420Planar_WithDcc hooks
    // into both steps.
    m_context = context;
    SetupDrawPictureCommon(*this, layout, colorRange, size, crop, mode);
    // A picture made on a lost context counts as set up but owns no device objects. That works
    // because the public calls check IsLost before they would touch a null texture or buffer.
    if (context->IsLost()) return true;
    const int texSize[2] = {std::max(m_texWidth, 1), std::max(m_texHeight, 1)};
    return CreateTextures(texSize) && CreateQuadBuffers();
  }

 protected:
  ~CDrawPic_D3d11_Base() override {
    SafeRelease(&m_pictureBuffer);
    SafeRelease(&m_vertexBuffer);
  }

  // The vertex buffer holds the four corners, and the 16-byte constant buffer holds the target
  // rectangle as four floats. Both are created without contents, and UpdatePlacement fills them.
  virtual bool CreateQuadBuffers() {
    gpu::d3d11_device* d = m_context->Device();
    return MakeBuffer(d, 4 * sizeof(gpu::vertex), gpu::d3d11_bind_vertex_buffer, nullptr, &m_vertexBuffer) &&
           MakeBuffer(d, 16, gpu::d3d11_bind_constant_buffer, nullptr, &m_pictureBuffer);
  }

  virtual bool UpdatePlacement(const PelamRect* src, int rotation, bool flipVertical, bool flipHorizontal,
                               uint8_t alpha, const PelamRect* dst) {
    // The source rectangle is relative to the picture the caller knows. The shifts move it to
    // where that area lies inside the texture, whose origin can differ after crop alignment. A
    // copy is changed because src belongs to the caller.
    PelamRect s = *src;
    s.x += m_shiftX;
    s.y += m_shiftY;
    RECT r;
    RectToWinRect(&s, &r);
    float tc[4][2];
    ComputeQuadTexCoords(r, rotation, flipVertical, flipHorizontal, static_cast<float>(m_texWidth),
                         static_cast<float>(m_texHeight), tc);
    // Alpha scales all four colour components, as premultiplied blending needs: 255 gives 1.0 and
    // 51 gives 0.2 in red, green, blue and alpha alike.
    const float a = alpha / 255.0f;
    static const float kPos[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    gpu::vertex v[4];
    // The corners are the fixed clip-space square. Rotation, flips and cropping live in the
    // texture coordinates alone, and the target rectangle travels separately in the picture
    // constant buffer, so moving a picture leaves the positions unchanged.
    for (int i = 0; i < 4; ++i) v[i] = gpu::vertex{{kPos[i][0], kPos[i][1], 0.5f, 1.0f}, {a, a, a, a}, {tc[i][0], tc[i][1]}};
    int fault = 0;
    GuardedUpdateSubresource(m_context->Context(), m_vertexBuffer, v, &fault);
    if (fault) return false;
    const float place[4] = {static_cast<float>(dst->x), static_cast<float>(dst->y), static_cast<float>(dst->width),
                            static_cast<float>(dst->height)};
    GuardedUpdateSubresource(m_context->Context(), m_pictureBuffer, place, &fault);
    return fault == 0;
  }

  virtual bool CreateTextures(const int size[2]) = 0;
  virtual bool Upload(const void* data) = 0;
  virtual bool ApplyFlags(uint32_t) { return true; }
  virtual bool DrawPicture() = 0;

  // The plain draw record of a family.
  D3d11DrawRecord Record(int shaderIndex, std::initializer_list<gpu::d3d11_view*> views) const {
    // Families describe their draw here and the context carries it out. Derived classes change a
    // copy of the record, for example its target or luma view, without touching the pipeline. The
    // order of the views is the order of the shader's texture slots, and the record has room for
    // at most three.
    D3d11DrawRecord r;
    r.vertexBuffer = m_vertexBuffer;
    r.pictureBuffer = m_pictureBuffer;
    r.canvasBuffer = m_context->CanvasBuffer();
    r.samplerSlot = 0;
    r.sampler = m_context->LinearSampler();
    // Only the layout with an alpha channel of its own is blended; for the others the blend state
    // is null.
    r.blend = m_layout == kDrawArgb32 ? m_context->BlendState() : nullptr;
    r.pixelShader = m_context->PixelShader(shaderIndex);
    for (gpu::d3d11_view* v : views) r.views[r.viewCount++] = v;
    r.target = m_context->BackBufferView();
    return r;
  }

  gpu::d3d11_buffer* m_vertexBuffer = nullptr;
  gpu::d3d11_buffer* m_pictureBuffer = nullptr;
};

// ---- the Processing part: an intermediate of the texture size, mipmapped or cubic-blitted ----

class CDrawPic_D3d11_Processing {
 public:
  virtual ~CDrawPic_D3d11_Processing() {
    SafeRelease(&m_cubicBuffer);
    SafeRelease(&m_canvasBuffer);
    SafeRelease(&m_pictureBuffer);
    SafeRelease(&m_vertexBuffer);
    SafeRelease(&m_targetView);
    SafeRelease(&m_view);
    SafeRelease(&m_texture);
  }

  // Builds the off-screen target and everything constant about drawing into it. It needs a context
  // that is not lost and the final texture size, so it runs after Setup. On failure the objects
  // made so far remain for the destructor.
  bool CreateIntermediate(CDrawCtx_D3d11* context, int width, int height, bool mipmap, bool cubic) {
    m_mipmap = mipmap;
    m_cubic = cubic;
    m_size[0] = std::max(width, 1);
    m_size[1] = std::max(height, 1);
    gpu::d3d11_device* d = context->Device();
    gpu::texture2d_desc t;
    t.width = static_cast<uint32_t>(m_size[0]);
    t.height = static_cast<uint32_t>(m_size[1]);
    t.format = gpu::dxgi_format_b8g8r8x8_unorm;
    t.bind_flags = gpu::d3d11_bind_shader_resource | gpu::d3d11_bind_render_target;
    if (mipmap) {
      // Zero mip levels asks Direct3D for the full chain down to 1 by 1. Generating it on the GPU
      // needs the misc flag together with both the shader resource and render target bindings set
      // above.
      t.mip_levels = 0;
      t.misc_flags = gpu::d3d11_resource_misc_generate_mips;
    }
    if (gpu::failed(d->create_texture2d(t, nullptr, &m_texture)) ||
        gpu::failed(d->create_shader_resource_view(m_texture, 0, &m_view)) ||
        gpu::failed(d->create_render_target_view(m_texture, &m_targetView))) {
      return false;
    }
    gpu::vertex quad[4];
    FullWindowQuad(quad);
    // The rectangle covers the whole canvas: a 1280x720 intermediate gets picture {0, 0, 1280,
    // 720} and canvas {1280, 720, 0, 0}. The first pass therefore maps texels one to one, and
    // scaling is left to the second pass.
    const float pic[4] = {0, 0, static_cast<float>(m_size[0]), static_cast<float>(m_size[1])};
    const float canvas[4] = {static_cast<float>(m_size[0]), static_cast<float>(m_size[1]), 0, 0};
    return MakeBuffer(d, sizeof quad, gpu::d3d11_bind_vertex_buffer, quad, &m_vertexBuffer) &&
           MakeBuffer(d, 16, gpu::d3d11_bind_constant_buffer, pic, &m_pictureBuffer) &&
           MakeBuffer(d, 16, gpu::d3d11_bind_constant_buffer, canvas, &m_canvasBuffer) &&
           MakeBuffer(d, 16, gpu::d3d11_bind_constant_buffer, nullptr, &m_cubicBuffer);
  }

  // After the picture's own placement: the cubic blit runs for ratios strictly between 1 and 4.
  bool UpdateProcessing(CDrawCtx_D3d11* context, int rotation, const PelamRect* dst) {
    // The ratio says how many texels fall on one target pixel, taken along the axis that shrinks
    // least. 1920x1080 into 960x540 gives min(2, 2) = 2 and uses the cubic blit. 480x270 gives
    // exactly 4 and full size gives exactly 1, and neither does. Target sides may be negative,
    // hence the absolute values.
    const float tw = static_cast<float>(m_size[0]), th = static_cast<float>(m_size[1]);
    const float dw = std::fabs(static_cast<float>(dst->width)), dh = std::fabs(static_cast<float>(dst->height));
    // A quarter turn lays the texture's height along the target's width. For 1920x1080 turned into
    // 540x960 the ratios are 1080 / 540 = 2 and 1920 / 960 = 2; without the swap they would be
    // about 3.6 and 1.1.
    const bool turned = rotation == 1 || rotation == 3;
    const float r = turned ? std::min(th / dw, tw / dh) : std::min(tw / dw, th / dh);
    // A zero-size target gives an infinite or undefined ratio: no cubic blit then.
    if (std::isfinite(r) && r > 1.0f && r < 4.0f && dw > 0 && dh > 0) {
      // The cubic shader gets the intermediate's size and the absolute target size. They are
      // uploaded only when the blit will run, so the buffer may hold older values while m_useCubic
      // is 0.
      const float params[4] = {tw, th, dw, dh};
      int fault = 0;
      GuardedUpdateSubresource(context->Context(), m_cubicBuffer, params, &fault);
      if (fault) return false;
      m_useCubic = 1;
    } else {
      m_useCubic = 0;
    }
    return true;
  }

  // Draws in two passes. The first runs the family's own shader into the intermediate at texture
  // size, which also converts YUV to RGB. The second draws the intermediate with the picture's
  // real vertices, placement and target. Both run on every Draw, even if no new data arrived.
  bool DrawProcessed(CDrawCtx_D3d11* context, const D3d11DrawRecord& record) {
    gpu::d3d11_device_context* c = context->Context();
    // The first pass needs a viewport and scissor of the intermediate's size, so the caller's are
    // saved. The count goes in as room for one and comes back as the number bound; when that is 0
    // there is nothing to restore.
    gpu::viewport savedVp;
    uint32_t vpCount = 1;
    c->rs_get_viewports(&vpCount, &savedVp);
    gpu::rect savedScissor{0, 0, 0, 0};
    uint32_t scCount = 1;
    c->rs_get_scissor_rects(&scCount, &savedScissor);
    gpu::viewport vp;
    vp.width = static_cast<float>(m_size[0]);
    vp.height = static_cast<float>(m_size[1]);
    const gpu::rect all{0, 0, m_size[0], m_size[1]};
    c->rs_set_viewports(1, &vp);
    c->rs_set_scissor_rects(1, &all);
    D3d11DrawRecord into = record;
    into.vertexBuffer = m_vertexBuffer;
    into.pictureBuffer = m_pictureBuffer;
    into.canvasBuffer = m_canvasBuffer;
    into.samplerSlot = 0;
    // Texels and pixels match one to one in this pass, so point sampling copies them without blur
    // at full size. Blending is off because the pass replaces the intermediate's old contents.
    into.sampler = context->PointSampler();
    into.blend = nullptr;
    into.target = m_targetView;
    const bool ok = context->RunDrawRecord(into);
    // The smaller levels are derived from the level just drawn, so this has to follow the first
    // pass and precede the second. After a failed pass it is skipped.
    if (ok && m_mipmap) c->generate_mips(m_view);
    // Restored before the result is checked, so a failed pass does not leave the intermediate's
    // viewport and scissor behind. The second pass needs them as well, since it draws into the
    // caller's target.
    if (vpCount) c->rs_set_viewports(1, &savedVp);
    if (scCount) c->rs_set_scissor_rects(1, &savedScissor);
    if (!ok) return false;
    D3d11DrawRecord out = record;
    out.viewCount = 1;
    out.views[0] = m_view;
    // The YUV families fill two or three slots in the record. These are cleared so the second pass
    // sees the intermediate alone.
    out.views[1] = out.views[2] = nullptr;
    // m_cubic is what was asked for at creation, and m_useCubic is what the latest placement
    // permits. When either is off the intermediate is already RGB, so it goes through the RGB
    // shader with the record's linear sampler, which can also read the smaller mip levels if they
    // exist.
    if (m_cubic && m_useCubic) {
      c->ps_set_constant_buffers(0, 1, &m_cubicBuffer);
      out.samplerSlot = 8;
      out.sampler = context->PointSampler();
      out.blend = nullptr;
      out.pixelShader = context->PixelShader(13);
    } else {
      out.pixelShader = context->PixelShader(9);
    }
    ++m_passes;
    return context->RunDrawRecord(out);
  }

  bool UsesCubic() const { return m_cubic && m_useCubic; }
  int m_passes = 0;

 protected:
  gpu::d3d11_texture2d* m_texture = nullptr;
  gpu::d3d11_view* m_view = nullptr;
  gpu::d3d11_view* m_targetView = nullptr;
  gpu::d3d11_buffer* m_vertexBuffer = nullptr;
  gpu::d3d11_buffer* m_pictureBuffer = nullptr;
  gpu::d3d11_buffer* m_canvasBuffer = nullptr;
  gpu::d3d11_buffer* m_cubicBuffer = nullptr;
  // Stays 0 until a placement with a suitable ratio arrives, and is decided anew by each
  // placement.
  uint8_t m_useCubic = 0;
  int m_size[2] = {1, 1};
  uint8_t m_mipmap = 0;
  uint8_t m_cubic = 0;
};

// ---- families ----

class CDrawPic_D3d11_RGB : public CDrawPic_D3d11_Base {
 protected:
  ~CDrawPic_D3d11_RGB() override { m_plane.Release(); }
  bool CreateTextures(const int size[2]) override {
    // One 32-bit format serves all the RGB layouts, so UploadRgbRows must write four bytes per
    // pixel whatever the source layout holds.
    return m_plane.Create(m_context->Device(), size[0], size[1], gpu::dxgi_format_b8g8r8a8_unorm, m_uploadMode);
  }
  bool Upload(const void* data) override {
    return m_plane.Write(m_context->Context(),
                         [&](uint8_t* dst, int pitch) { return UploadRgbRows(*this, data, dst, pitch); });
  }
  bool DrawPicture() override { return DrawRecord(Record(9, {m_plane.view})); }
  // The hook that lets the Processing variant send the same record through its intermediate while
  // upload and record building stay shared.
  virtual bool DrawRecord(const D3d11DrawRecord& r) { return m_context->RunDrawRecord(r); }
  Plane m_plane;
};

class CDrawPic_D3d11_RGB_Processing final : public CDrawPic_D3d11_RGB, public CDrawPic_D3d11_Processing {
 public:
  bool MakeIntermediate(bool mipmap, bool cubic) {
    return CreateIntermediate(m_context, m_texWidth, m_texHeight, mipmap, cubic);
  }

 protected:
  bool UpdatePlacement(const PelamRect* src, int rotation, bool fv, bool fh, uint8_t alpha,
                       const PelamRect* dst) override {
    // The base call must come first: it fills the quad that the second pass draws with, and a
    // failure there skips the cubic parameters.
    return CDrawPic_D3d11_RGB::UpdatePlacement(src, rotation, fv, fh, alpha, dst) &&
           UpdateProcessing(m_context, rotation, dst);
  }
  bool DrawRecord(const D3d11DrawRecord& r) override { return DrawProcessed(m_context, r); }
};

class CDrawPic_D3d11_NV12 : public CDrawPic_D3d11_Base {
 protected:
  ~CDrawPic_D3d11_NV12() override {
    m_y.Release();
    m_uv.Release();
  }
  bool CreateTextures(const int size[2]) override {
    // NV12 keeps U and V interleaved at half resolution, so the second plane has half the width in
    // two-byte texels. Its rows are as many bytes long as the luma rows.
    return m_y.Create(m_context->Device(), size[0], size[1], gpu::dxgi_format_r8_unorm, m_uploadMode) &&
           m_uv.Create(m_context->Device(), size[0] / 2, size[1] / 2, gpu::dxgi_format_r8g8_unorm, m_uploadMode);
  }
  bool Upload(const void* data) override {
    const auto* p = static_cast<const uint8_t*>(data);
    const int W = static_cast<int>(m_srcWidth), H = static_cast<int>(m_srcHeight);
    const int w = CopyWidth(), h = CopyHeight();
    gpu::d3d11_device_context* c = m_context->Context();
    return m_y.Write(c, [&](uint8_t* dst, int pitch) {
             return CopyBytes(p + size_t(m_texY) * W + m_texX, W, dst, pitch, w, h);
           }) &&
           m_uv.Write(c, [&](uint8_t* dst, int pitch) {
             int fault = 0;
             // The chroma plane follows H luma rows of W bytes. With W = 640, H = 480 and an
             // origin of (16, 8), luma starts at 8 * 640 + 16 = 5136 and chroma at 640 * (480 + 4)
             // + 16 = 309776. m_texX is not halved because a U and V pair takes two bytes for two
             // pixels; it must be even to start on U.
             const uint8_t* src = p + size_t(W) * (H + m_texY / 2) + m_texX;
             RunGuarded(h, &fault, [&](int n) { CopyRowsHalfHeight(n, dst, src, W, pitch, w); });
             return fault == 0;
           });
  }
  bool DrawPicture() override {
    return m_context->RunDrawRecord(Record(ShaderIndexFor(kDrawNv12, m_colorRange), {m_y.view, m_uv.view}));
  }
  Plane m_y, m_uv;
};

class CDrawPic_D3d11_YUV422Packed final : public CDrawPic_D3d11_Base {
 protected:
  ~CDrawPic_D3d11_YUV422Packed() override {
    m_luma.Release();
    m_chroma.Release();
  }
  bool CreateTextures(const int size[2]) override {
    // The same packed bytes go into two textures. The first has one two-byte texel per pixel,
    // which gives luma at full width. The second has one four-byte texel per pixel pair, which
    // gives both chroma samples at once. A 640-pixel row is 1280 bytes in either.
    return m_luma.Create(m_context->Device(), size[0], size[1], gpu::dxgi_format_r8g8_unorm, m_uploadMode) &&
           m_chroma.Create(m_context->Device(), std::max(size[0] / 2, 1), size[1], gpu::dxgi_format_b8g8r8a8_unorm,
                           m_uploadMode);
  }
  bool Upload(const void* data) override {
    const auto* p = static_cast<const uint8_t*>(data);
    const int W = static_cast<int>(m_srcWidth);
    const int w = CopyWidth(), h = CopyHeight();
    // Two bytes per pixel: with W = 640 and an origin of (2, 1) the copy starts at (640 + 2) * 2 =
    // 1284. The origin has to be even in x so that the four-byte groups of the chroma texture line
    // up.
    const uint8_t* src = p + (size_t(m_texY) * W + m_texX) * 2;
    auto fill = [&](uint8_t* dst, int pitch) {
      int fault = 0;
      GuardedCopyRows16(w, h, src, W * 2, dst, pitch, &fault);
      return fault == 0;
    };
    gpu::d3d11_device_context* c = m_context->Context();
    return m_luma.Write(c, fill) && m_chroma.Write(c, fill);
  }
  bool DrawPicture() override {
    // The upload is identical for both packed layouts, so the byte order reaches the GPU only
    // through the shader chosen from m_layout.
    return m_context->RunDrawRecord(Record(ShaderIndexFor(m_layout, m_colorRange), {m_luma.view, m_chroma.view}));
  }
  Plane m_luma, m_chroma;
};

class CDrawPic_D3d11_YUV420Planar : public CDrawPic_D3d11_Base {
 protected:
  ~CDrawPic_D3d11_YUV420Planar() override {
    m_y.Release();
    m_u.Release();
    m_v.Release();
  }
  bool CreateTextures(const int size[2]) override {
    gpu::d3d11_device* d = m_context->Device();
    return m_y.Create(d, size[0], size[1], gpu::dxgi_format_r8_unorm, m_uploadMode) &&
           m_u.Create(d, size[0] / 2, size[1] / 2, gpu::dxgi_format_r8_unorm, m_uploadMode) &&
           m_v.Create(d, size[0] / 2, size[1] / 2, gpu::dxgi_format_r8_unorm, m_uploadMode);
  }
  bool Upload(const void* data) override {
    const auto* p = static_cast<const uint8_t*>(data);
    const size_t W = m_srcWidth, H = m_srcHeight;
    const int w = CopyWidth(), h = CopyHeight();
    // Chroma strides and origins are half the luma ones. With W = 640 and an origin of (16, 8) the
    // offset is 4 * 320 + 8 = 1288.
    const size_t chromaOffset = size_t(m_texY / 2) * (W / 2) + size_t(m_texX / 2);
    const uint8_t* first = p + W * H;
    // For 640x480 the first chroma plane starts at 307200 and the second at 307200 + 76800 =
    // 384000. I420 stores U first and YV12 stores V first. Sorting that out here means that m_u
    // and m_v hold the same thing for both layouts.
    const uint8_t* second = first + W * H / 4;
    const uint8_t* u = (m_layout == kDrawYv12 ? second : first) + chromaOffset;
    const uint8_t* v = (m_layout == kDrawYv12 ? first : second) + chromaOffset;
    gpu::d3d11_device_context* c = m_context->Context();
    auto half = [&](const uint8_t* src) {
      // src is captured by value because it is a parameter of the outer lambda and is gone once
      // that returns. The remaining captures are locals of Upload, which outlive the Write calls.
      return [&, src](uint8_t* dst, int pitch) {
        int fault = 0;
        RunGuarded(h, &fault, [&](int n) { CopyHalfRows(n, w, src, static_cast<int>(W / 2), dst, pitch); });
        return fault == 0;
      };
    };
    const bool ok = m_y.Write(c, [&](uint8_t* dst, int pitch) {
      return CopyBytes(p + m_texY * W + m_texX, static_cast<int>(W), dst, pitch, w, h);
    }) && m_u.Write(c, half(u)) && m_v.Write(c, half(v));
    // Reported only after all three planes arrived, so a derived class does not rebuild its
    // results from a half-updated picture.
    if (ok) Uploaded();
    return ok;
  }
  virtual void Uploaded() {}
  D3d11DrawRecord PlanarRecord(gpu::d3d11_view* luma) const {
    // The luma view is a parameter so that the upscaler can substitute its doubled luma while
    // chroma stays at half size. This works because texture coordinates run from 0 to 1 regardless
    // of texture size. The I420 shader also serves YV12, as Upload has already sorted the planes.
    return Record(ShaderIndexFor(kDrawI420, m_colorRange), {luma, m_u.view, m_v.view});
  }
  bool DrawPicture() override { return DrawRecord(PlanarRecord(m_y.view)); }
  virtual bool DrawRecord(const D3d11DrawRecord& r) { return m_context->RunDrawRecord(r); }
  Plane m_y, m_u, m_v;
};

class CDrawPic_D3d11_YUV420Planar_Processing final : public CDrawPic_D3d11_YUV420Planar,
                                                       public CDrawPic_D3d11_Processing {
 public:
  bool MakeIntermediate(bool mipmap, bool cubic) {
    return CreateIntermediate(m_context, m_texWidth, m_texHeight, mipmap, cubic);
  }

 protected:
  bool UpdatePlacement(const PelamRect* src, int rotation, bool fv, bool fh, uint8_t alpha,
                       const PelamRect* dst) override {
    return CDrawPic_D3d11_YUV420Planar::UpdatePlacement(src, rotation, fv, fh, alpha, dst) &&
           UpdateProcessing(m_context, rotation, dst);
  }
  bool DrawRecord(const D3d11DrawRecord& r) override { return DrawProcessed(m_context, r); }
};

// Doubles the luma plane before the normal YUV draw. An upload marks the result stale, and the
// next Draw that wants upscaling rebuilds it by one compute dispatch or three pixel passes;
// further draws reuse it. Either way the result ends in m_srv[2]. When WantsUpscale says no, the
// picture draws like its base class.
class CDrawPic_D3d11_YUV420Planar_WithDcc final : public CDrawPic_D3d11_YUV420Planar {
 public:
  int m_upscaleRuns = 0;  // for tests: how often the passes (or the dispatch) ran

 protected:
  ~CDrawPic_D3d11_YUV420Planar_WithDcc() override {
    for (int i = 0; i < 3; ++i) {
      SafeRelease(&m_rtv[i]);
      SafeRelease(&m_srv[i]);
      SafeRelease(&m_tex[i]);
      SafeRelease(&m_passBuffers[i]);
    }
    SafeRelease(&m_uav);
    SafeRelease(&m_passVertexBuffer);
  }

  // Called by Setup after the textures, so the pass buffers come into being together with the
  // normal quad buffers.
  bool CreateQuadBuffers() override { return CDrawPic_D3d11_YUV420Planar::CreateQuadBuffers() && CreateDccResources(); }

  bool CreateDccResources() {
    gpu::d3d11_device* d = m_context->Device();
    gpu::vertex quad[4];
    FullWindowQuad(quad);
    const bool ok = MakeBuffer(d, sizeof quad, gpu::d3d11_bind_vertex_buffer, quad, &m_passVertexBuffer) &&
                    MakeBuffer(d, 16, gpu::d3d11_bind_constant_buffer, nullptr, &m_passBuffers[0]) &&
                    MakeBuffer(d, 16, gpu::d3d11_bind_constant_buffer, nullptr, &m_passBuffers[1]) &&
                    MakeBuffer(d, 32, gpu::d3d11_bind_constant_buffer, nullptr, &m_passBuffers[2]);
    if (!ok) {  // all four or none
      SafeRelease(&m_passVertexBuffer);
      for (auto& b : m_passBuffers) SafeRelease(&b);
    }
    return ok;
  }

  bool CreateTextures(const int size[2]) override {
    if (!CDrawPic_D3d11_YUV420Planar::CreateTextures(size)) return false;
    gpu::d3d11_device* d = m_context->Device();
    const int W = size[0], H = size[1];
    if (m_context->ComputeShader() != nullptr) {
      // The compute path writes the doubled luma in a single step, so only slot 2 is filled, in a
      // one-channel format with an unordered access view. Slots 0 and 1 and the render target
      // views stay null, which the destructor has to tolerate.
      gpu::texture2d_desc t;
      t.width = static_cast<uint32_t>(2 * W);
      t.height = static_cast<uint32_t>(2 * H);
      t.format = gpu::dxgi_format_r8_unorm;
      t.bind_flags = gpu::d3d11_bind_shader_resource | gpu::d3d11_bind_unordered_access;
      return gpu::succeeded(d->create_texture2d(t, nullptr, &m_tex[2])) &&
             gpu::succeeded(d->create_shader_resource_view(m_tex[2], 0, &m_srv[2])) &&
             gpu::succeeded(d->create_unordered_access_view(m_tex[2], &m_uav));
    }
    // Two passes work at source size and the third writes the doubled picture. Four-channel
    // targets let the first two hand several values per texel to the next pass.
    const int sizes[3][2] = {{W, H}, {W, H}, {2 * W, 2 * H}};
    for (int i = 0; i < 3; ++i) {
      gpu::texture2d_desc t;
      t.width = static_cast<uint32_t>(sizes[i][0]);
      t.height = static_cast<uint32_t>(sizes[i][1]);
      t.format = gpu::dxgi_format_b8g8r8a8_unorm;
      t.bind_flags = gpu::d3d11_bind_shader_resource | gpu::d3d11_bind_render_target;
      if (gpu::failed(d->create_texture2d(t, nullptr, &m_tex[i])) ||
          gpu::failed(d->create_shader_resource_view(m_tex[i], 0, &m_srv[i])) ||
          gpu::failed(d->create_render_target_view(m_tex[i], &m_rtv[i]))) {
        return false;
      }
    }
    return true;
  }

  bool UpdatePlacement(const PelamRect* src, int rotation, bool fv, bool fh, uint8_t alpha,
                       const PelamRect* dst) override {
    if (!CDrawPic_D3d11_YUV420Planar::UpdatePlacement(src, rotation, fv, fh, alpha, dst)) return false;
    // A mirrored or negative source rectangle still has a positive extent, and the shader
    // constants and the area tests work with that extent.
    const int size[2] = {std::abs(src->width), std::abs(src->height)};
    if (!UpdateDccConstants(size)) return false;
    m_sourceSize[0] = size[0], m_sourceSize[1] = size[1];
    m_targetSize[0] = dst->width, m_targetSize[1] = dst->height;
    return true;
  }

  bool UpdateDccConstants(const int size[2]) {
    // A zero-size source would give infinite texel offsets: no upscaling for it (DrawPicture).
    if (size[0] <= 0 || size[1] <= 0) return true;
    // Texel steps for the three passes. For a 640x360 source, b0 holds the size and 1/640, 1/360,
    // and b1 holds one and two source texels. b2 holds the centres of the first four texels in the
    // doubled picture, in x from 0.5/1280 to 3.5/1280. It has eight floats, hence its 32-byte
    // buffer.
    const float W = static_cast<float>(size[0]), H = static_cast<float>(size[1]);
    const float b0[4] = {W, H, 1 / W, 1 / H};
    const float b1[4] = {1 / W, 1 / H, 2 / W, 2 / H};
    const float b2[8] = {0.5f / (2 * W), 0.5f / (2 * H), 1.5f / (2 * W), 1.5f / (2 * H),
                         2.5f / (2 * W), 2.5f / (2 * H), 3.5f / (2 * W), 3.5f / (2 * H)};
    int fault = 0;
    gpu::d3d11_device_context* c = m_context->Context();
    GuardedUpdateSubresource(c, m_passBuffers[0], b0, &fault);
    if (!fault) GuardedUpdateSubresource(c, m_passBuffers[1], b1, &fault);
    if (!fault) GuardedUpdateSubresource(c, m_passBuffers[2], b2, &fault);
    return fault == 0;
  }

  bool ApplyFlags(uint32_t flags) override {
    // Upscaling is off until SetFlags passes the bit with value 8, and a later call without that
    // bit turns it off again.
    m_allow = (flags & 8) ? 1 : 0;
    return true;
  }

  void Uploaded() override { m_dirty = 1; }

  bool WantsUpscale() {
    // Upscaling runs only if the source is not empty, has less area than the target and is at most
    // 518400 pixels. 640x360 is 230400 and qualifies for a larger target, while 1280x720 is 921600
    // and does not. Areas are computed in 64 bits so large rectangles cannot overflow, and the
    // target's sign is dropped because its sides may be negative.
    const int verdict = m_context->Monitor().GetVerdict();
    const int64_t source = int64_t(m_sourceSize[0]) * m_sourceSize[1];
    const int64_t target = std::llabs(int64_t(m_targetSize[0]) * m_targetSize[1]);
    return (verdict == -1 || verdict == 1) && m_sourceSize[0] > 0 && m_sourceSize[1] > 0 && source < target &&
           source <= 518400 && m_allow;
  }

  // Runs one full-target pass into an intermediate and binds the state itself, bypassing
  // RunDrawRecord. The caller must already have set the vertex buffer and vertex shader, and must
  // restore the targets, viewport and scissor afterwards.
  bool RunPass(gpu::d3d11_view* target, int W, int H, int cb, int shader, std::initializer_list<gpu::d3d11_view*> in) {
    gpu::d3d11_device_context* c = m_context->Context();
    // Binding the new target first takes the previous pass's target off the output. Direct3D does
    // not let a texture be read while it is bound for writing, so that result could not be bound
    // as an input below otherwise.
    c->om_set_render_targets(1, &target);
    c->ps_set_constant_buffers(0, 1, &m_passBuffers[cb]);
    gpu::viewport vp;
    vp.width = static_cast<float>(W);
    vp.height = static_cast<float>(H);
    const gpu::rect all{0, 0, W, H};
    c->rs_set_viewports(1, &vp);
    c->rs_set_scissor_rects(1, &all);
    gpu::d3d11_sampler_state* point = m_context->PointSampler();
    c->ps_set_samplers(8, 1, &point);
    c->ps_set_shader(m_context->PixelShader(shader));
    c->om_set_blend_state(nullptr, 0xFFFFFFFFu);
    gpu::d3d11_view* views[3] = {nullptr, nullptr, nullptr};
    uint32_t n = 0;
    for (gpu::d3d11_view* v : in) views[n++] = v;
    if (!Guard([&] { c->ps_set_shader_resources(0, n, views); })) return false;
    // The draw's outcome is kept and the inputs are unbound even if it failed. An input left bound
    // could clash with a later pass that writes to the same texture.
    const bool drawn = Guard([&] { c->draw(4, 0); });
    gpu::d3d11_view* none[3] = {nullptr, nullptr, nullptr};
    return Guard([&] { c->ps_set_shader_resources(0, 3, none); }) && drawn;
  }

  bool DrawPicture() override {
    if (!WantsUpscale()) return CDrawPic_D3d11_YUV420Planar::DrawPicture();
    gpu::d3d11_device_context* c = m_context->Context();
    // Tells the shader monitor that the upscaler is active before any of its GPU work begins,
    // including draws that merely reuse an earlier result.
    m_context->Monitor().SetActiveIndex(1);
    const int W = m_texWidth, H = m_texHeight;
    if (m_context->ComputeShader() != nullptr) {
      if (m_dirty) {
        // The shader receives the last valid column and row, 639 and 359 for a 640x360 source. The
        // integers overwrite the float constants UpdatePlacement left in this buffer, so it has to
        // be refilled before each dispatch.
        const int32_t size[4] = {m_sourceSize[0] - 1, m_sourceSize[1] - 1, 0, 0};
        int fault = 0;
        GuardedUpdateSubresource(c, m_passBuffers[0], size, &fault);
        if (fault) return false;
        c->cs_set_shader(m_context->ComputeShader());
        c->cs_set_shader_resources(0, 1, &m_y.view);
        c->cs_set_unordered_access_views(0, 1, &m_uav);
        c->cs_set_constant_buffers(0, 1, &m_passBuffers[0]);
        // Rounds up to whole groups of 16x16 source pixels so the right and bottom edges are
        // covered: 640x360 needs 40 by 23 groups, because 360 / 16 is 22.5.
        if (!Guard([&] { c->dispatch((m_sourceSize[0] + 15) / 16, (m_sourceSize[1] + 15) / 16, 1); })) return false;
        gpu::d3d11_view* none[3] = {nullptr, nullptr, nullptr};
        // The doubled texture must leave the unordered access slot before the draw below reads it
        // through m_srv[2]; Direct3D would otherwise bind null in its place.
        c->cs_set_shader_resources(0, 3, none);
        c->cs_set_unordered_access_views(0, 3, none);
        ++m_upscaleRuns;
      }
      m_dirty = 0;
      return m_context->RunDrawRecord(PlanarRecord(m_srv[2]));
    }
    // Pixel-shader passes: save what they change.
    gpu::rect scissor{0, 0, 0, 0};
    uint32_t scCount = 1;
    c->rs_get_scissor_rects(&scCount, &scissor);
    // The get calls add a reference to what they return, so each saved object is released at the
    // end. From here on the function has to run through to those releases; an early return would
    // leak them and leave the pass state bound.
    gpu::d3d11_shader* savedVS = nullptr;
    c->vs_get_shader(&savedVS);
    gpu::d3d11_buffer* savedCb = nullptr;
    c->vs_get_constant_buffers(0, 1, &savedCb);
    gpu::d3d11_view* savedTarget = nullptr;
    c->om_get_render_targets(1, &savedTarget);
    gpu::viewport vp;
    uint32_t vpCount = 1;
    c->rs_get_viewports(&vpCount, &vp);
    bool ok = true;
    if (m_dirty) {
      // The passes draw the full-window quad with the pass vertex shader instead of the picture's
      // own placement.
      c->ia_set_vertex_buffers(0, m_passVertexBuffer, sizeof(gpu::vertex), 0);
      c->vs_set_shader(m_context->PassVertexShader());
      // The first pass reads the luma, the second reads the luma and the first result, and the
      // third turns the second result into the doubled picture. The chain stops at the first
      // failure, and the cleanup below still runs.
      ok = RunPass(m_rtv[0], W, H, 0, 10, {m_y.view}) && RunPass(m_rtv[1], W, H, 1, 11, {m_y.view, m_srv[0]}) &&
           RunPass(m_rtv[2], 2 * W, 2 * H, 2, 12, {m_srv[1]});
      ++m_upscaleRuns;
    }
    // Putting the caller's target back also unbinds m_rtv[2], which lets the final draw sample the
    // same texture through m_srv[2]. The viewport must be back too, or the picture would be drawn
    // with the size of the last pass.
    c->om_set_render_targets(1, &savedTarget);
    if (vpCount) c->rs_set_viewports(1, &vp);
    if (scCount) c->rs_set_scissor_rects(1, &scissor);
    // The final draw uses the placed quad, which needs the main vertex shader. The shader and
    // constant buffer that were bound on entry are restored after it.
    c->vs_set_shader(m_context->MainVertexShader());
    if (ok) ok = m_context->RunDrawRecord(PlanarRecord(m_srv[2]));
    c->vs_set_shader(savedVS);
    c->vs_set_constant_buffers(0, 1, &savedCb);
    if (scCount) c->rs_set_scissor_rects(1, &scissor);
    SafeRelease(&savedVS);
    SafeRelease(&savedCb);
    SafeRelease(&savedTarget);
    m_dirty = 0;
    return ok;
  }

  gpu::d3d11_texture2d* m_tex[3] = {};
  gpu::d3d11_view* m_srv[3] = {};
  gpu::d3d11_view* m_rtv[3] = {};
  gpu::d3d11_view* m_uav = nullptr;
  int m_sourceSize[2] = {0, 0};
  int m_targetSize[2] = {0, 0};
  gpu::d3d11_buffer* m_passVertexBuffer = nullptr;
  gpu::d3d11_buffer* m_passBuffers[3] = {};
  // Starts at 1 so that the first upscaled draw always builds its result.
  uint8_t m_dirty = 1;
  uint8_t m_allow = 0;
};

class CDrawPic_D3d11_YUV444Planar : public CDrawPic_D3d11_Base {
 protected:
  ~CDrawPic_D3d11_YUV444Planar() override {
    for (auto& p : m_planes) p.Release();
  }
  bool CreateTextures(const int size[2]) override {
    for (auto& p : m_planes)
      if (!p.Create(m_context->Device(), size[0], size[1], gpu::dxgi_format_r8_unorm, m_uploadMode)) return false;
    return true;
  }
  bool Upload(const void* data) override {
    const auto* p = static_cast<const uint8_t*>(data);
    const size_t W = m_srcWidth, H = m_srcHeight;
    const int w = CopyWidth(), h = CopyHeight();
    for (size_t k = 0; k < 3; ++k) {
      // Three full-size planes follow one another without padding. For 640x480 they start at 0,
      // 307200 and 614400, and the crop origin adds the same offset to each.
      const uint8_t* src = p + k * W * H + m_texY * W + m_texX;
      if (!m_planes[k].Write(m_context->Context(), [&](uint8_t* dst, int pitch) {
            return CopyBytes(src, static_cast<int>(W), dst, pitch, w, h);
          })) {
        return false;
      }
    }
    return true;
  }
  bool DrawPicture() override {
    return DrawRecord(Record(ShaderIndexFor(kDrawI444, m_colorRange),
                             {m_planes[0].view, m_planes[1].view, m_planes[2].view}));
  }
  virtual bool DrawRecord(const D3d11DrawRecord& r) { return m_context->RunDrawRecord(r); }
  Plane m_planes[3];
};

class CDrawPic_D3d11_YUV444Planar_Processing final : public CDrawPic_D3d11_YUV444Planar,
                                                       public CDrawPic_D3d11_Processing {
 public:
  bool MakeIntermediate(bool mipmap, bool cubic) {
    return CreateIntermediate(m_context, m_texWidth, m_texHeight, mipmap, cubic);
  }

 protected:
  bool UpdatePlacement(const PelamRect* src, int rotation, bool fv, bool fh, uint8_t alpha,
                       const PelamRect* dst) override {
    return CDrawPic_D3d11_YUV444Planar::UpdatePlacement(src, rotation, fv, fh, alpha, dst) &&
           UpdateProcessing(m_context, rotation, dst);
  }
  bool DrawRecord(const D3d11DrawRecord& r) override { return DrawProcessed(m_context, r); }
};

// ---- accelerated pictures: the data is a shared texture handle ----

class CDrawPic_D3d11_RGB_Accel final : public CDrawPic_D3d11_Base {
 protected:
  ~CDrawPic_D3d11_RGB_Accel() override {
    SafeRelease(&m_view);
    SafeRelease(&m_texture);
  }
  bool CreateTextures(const int size[2]) override {
    gpu::texture2d_desc t;
    t.width = static_cast<uint32_t>(size[0]);
    t.height = static_cast<uint32_t>(size[1]);
    t.format = gpu::dxgi_format_b8g8r8a8_unorm;
    t.bind_flags = gpu::d3d11_bind_shader_resource;
    return gpu::succeeded(m_context->Device()->create_texture2d(t, nullptr, &m_texture)) &&
           gpu::succeeded(m_context->Device()->create_shader_resource_view(m_texture, 0, &m_view));
  }
  bool Upload(const void* data) override {
    // The pointer is not memory to read: its value is the handle, narrowed to the 32 bits that
    // open_shared_resource takes.
    const auto handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    gpu::d3d11_texture2d* shared = nullptr;
    // A texture that cannot be opened leaves the previous picture.
    if (gpu::failed(m_context->Device()->open_shared_resource(handle, &shared))) return true;
    // Right and bottom are exclusive, so an origin of 16 and a width of 640 give a right edge of
    // 656. The area is copied to (0, 0), which puts the crop at the texture's own origin.
    const gpu::box b{static_cast<uint32_t>(m_texX), static_cast<uint32_t>(m_texY), 0,
                     static_cast<uint32_t>(m_texX + m_texWidth), static_cast<uint32_t>(m_texY + m_texHeight), 1};
    const bool ok = Guard([&] { m_context->Context()->copy_subresource_region(m_texture, 0, 0, 0, 0, shared, 0, &b); });
    // The opened texture carries a reference of its own and is released whether or not the copy
    // faulted. The picture keeps its private copy, so drawing does not depend on the shared
    // texture afterwards.
    shared->release();
    return ok;
  }
  bool DrawPicture() override { return m_context->RunDrawRecord(Record(9, {m_view})); }
  gpu::d3d11_texture2d* m_texture = nullptr;
  gpu::d3d11_view* m_view = nullptr;
};

class CDrawPic_D3d11_NV12_Accel final : public CDrawPic_D3d11_Base {
 protected:
  ~CDrawPic_D3d11_NV12_Accel() override {
    SafeRelease(&m_luma);
    SafeRelease(&m_chroma);
    SafeRelease(&m_texture);
  }
  bool CreateTextures(const int size[2]) override {
    gpu::texture2d_desc t;
    t.width = static_cast<uint32_t>(size[0]);
    t.height = static_cast<uint32_t>(size[1]);
    t.format = gpu::dxgi_format_nv12;
    t.bind_flags = gpu::d3d11_bind_shader_resource;
    gpu::d3d11_device* d = m_context->Device();
    // A single NV12 texture holds both planes, and the format of the view picks one: the
    // one-channel view reads luma and the two-channel view reads the interleaved chroma. The
    // shader therefore gets the same two inputs as with uploaded NV12.
    return gpu::succeeded(d->create_texture2d(t, nullptr, &m_texture)) &&
           gpu::succeeded(d->create_shader_resource_view(m_texture, gpu::dxgi_format_r8_unorm, &m_luma)) &&
           gpu::succeeded(d->create_shader_resource_view(m_texture, gpu::dxgi_format_r8g8_unorm, &m_chroma));
  }
  bool Upload(const void* data) override {
    const auto handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    gpu::d3d11_texture2d* shared = nullptr;
    // As in the RGB variant, a handle that cannot be opened keeps the previous picture and does
    // not mark the context lost.
    if (gpu::failed(m_context->Device()->open_shared_resource(handle, &shared))) return true;
    // The box is given in luma pixels, and the copy takes the matching chroma along. Because
    // chroma is stored at half resolution, its edges have to be even.
    const gpu::box b{static_cast<uint32_t>(m_texX), static_cast<uint32_t>(m_texY), 0,
                     static_cast<uint32_t>(m_texX + m_texWidth), static_cast<uint32_t>(m_texY + m_texHeight), 1};
    const bool ok = Guard([&] { m_context->Context()->copy_subresource_region(m_texture, 0, 0, 0, 0, shared, 0, &b); });
    shared->release();
    return ok;
  }
  bool DrawPicture() override {
    return m_context->RunDrawRecord(Record(ShaderIndexFor(kDrawNv12, m_colorRange), {m_luma, m_chroma}));
  }
  gpu::d3d11_texture2d* m_texture = nullptr;
  gpu::d3d11_view* m_luma = nullptr;
  gpu::d3d11_view* m_chroma = nullptr;
};

// ---- creation ----

namespace {

template <class T>
HRESULT Finish(T* pic, CDrawCtx_D3d11* context, int layout, int colorRange, const uint32_t size[2],
               const PelamRect* crop, int mode, IDrawPicture** out) {
  // Running out of memory is the only failure returned to the caller here. A failed or faulting
  // Setup marks the context lost and still hands out the picture with success, and its calls then
  // do nothing.
  if (pic == nullptr) return PELAM_E_OUTOFMEMORY;
  // Taken before Setup runs, this is the reference the caller receives through out and has to
  // release.
  pic->AddRef();
  bool ok = false;
  if (!Guard([&] { ok = pic->Setup(context, layout, colorRange, size, crop, mode); }) || !ok) context->SetLost();
  *out = static_cast<IDrawPicture*>(pic);
  return PELAM_OK;
}

template <class T>
HRESULT FinishProcessing(T* pic, CDrawCtx_D3d11* context, int layout, int colorRange, const uint32_t size[2],
                         const PelamRect* crop, int mode, int processing, IDrawPicture** out) {
  HRESULT hr = Finish(pic, context, layout, colorRange, size, crop, mode, out);
  // The intermediate is sized from fields that Setup fills, so it is made afterwards. It is
  // skipped when there is no picture, and when the context is lost, because the picture may then
  // have no device objects.
  if (hr < 0 || context->IsLost()) return hr;
  const bool mipmap = processing == kProcessMipmap || processing == kProcessMipmapCubic;
  const bool cubic = processing == kProcessCubic || processing == kProcessMipmapCubic;
  bool ok = false;
  if (!Guard([&] { ok = pic->MakeIntermediate(mipmap, cubic); }) || !ok) context->SetLost();
  return hr;
}

}  // namespace

HRESULT CreateD3d11Picture(CDrawCtx_D3d11* context, int layout, int colorRange, const uint32_t size[2],
                           const PelamRect* crop, int streaming, int processing, IDrawPicture** out) {
  const int mode = streaming;
  // Relies on the order of the constants: the mipmap and cubic requests lie at or above
  // kProcessMipmap. kProcessDcc has to lie below it, or the planar case would take the processed
  // branch before testing for it.
  const bool processed = processing >= kProcessMipmap;
  switch (layout) {
    case kDrawRgb32:
    case kDrawRgb24:
    case kDrawRgb24BottomUp:
    case kDrawArgb32:
      if (processed) {
        return FinishProcessing(new (std::nothrow) CDrawPic_D3d11_RGB_Processing, context, layout, 0, size, crop, mode,
                                processing, out);
      }
      // RGB layouts pass 0 in place of the requested colour range, as they go through no YUV
      // conversion.
      return Finish(new (std::nothrow) CDrawPic_D3d11_RGB, context, layout, 0, size, crop, mode, out);
    case kDrawI420:
    case kDrawYv12:
      if (processed) {
        return FinishProcessing(new (std::nothrow) CDrawPic_D3d11_YUV420Planar_Processing, context, layout,
                                colorRange, size, crop, mode, processing, out);
      }
      if (processing == kProcessDcc) {
        return Finish(new (std::nothrow) CDrawPic_D3d11_YUV420Planar_WithDcc, context, layout, colorRange, size, crop,
                      mode, out);
      }
      return Finish(new (std::nothrow) CDrawPic_D3d11_YUV420Planar, context, layout, colorRange, size, crop, mode, out);
    case kDrawYuy2:
    case kDrawUyvy:
      // Packed 4:2:2 and NV12 have no processing variants, so a processing request for them is
      // ignored and the plain picture is made.
      return Finish(new (std::nothrow) CDrawPic_D3d11_YUV422Packed, context, layout, colorRange, size, crop, mode, out);
    case kDrawNv12:
      return Finish(new (std::nothrow) CDrawPic_D3d11_NV12, context, layout, colorRange, size, crop, mode, out);
    case kDrawI444:
      if (processed) {
        return FinishProcessing(new (std::nothrow) CDrawPic_D3d11_YUV444Planar_Processing, context, layout,
                                colorRange, size, crop, mode, processing, out);
      }
      return Finish(new (std::nothrow) CDrawPic_D3d11_YUV444Planar, context, layout, colorRange, size, crop, mode, out);
    default:
      // An unknown layout fails before anything is allocated, and out is left untouched.
      return PELAM_E_INVALIDARG;
  }
}

HRESULT CreateD3d11AccelPicture(CDrawCtx_D3d11* context, int layout, int colorRange, const uint32_t size[2],
                                const PelamRect* crop, IDrawPicture** out) {
  // Any layout other than kDrawRgb32 is treated as NV12, so the caller has to reject unsupported
  // layouts first. The upload mode of 1 has no effect on the textures, since the accelerated
  // classes do not read it when creating them.
  if (layout == kDrawRgb32) return Finish(new (std::nothrow) CDrawPic_D3d11_RGB_Accel, context, layout, 0, size, crop, 1, out);
  return Finish(new (std::nothrow) CDrawPic_D3d11_NV12_Accel, context, layout, colorRange, size, crop, 1, out);
}

// For tests: how often a WithDcc picture ran its upscaler, and whether a Processing picture
// draws through the cubic blit (-1 for other pictures).
int D3d11UpscaleRunsForTesting(IDrawPicture* picture) {
  auto* p = dynamic_cast<CDrawPic_D3d11_YUV420Planar_WithDcc*>(picture);
  return p != nullptr ? p->m_upscaleRuns : -1;
}

int D3d11UsesCubicForTesting(IDrawPicture* picture) {
  // CDrawPic_D3d11_Processing is not derived from IDrawPicture, so this casts sideways through the
  // complete object. A static_cast would not compile here, and the dynamic one needs the virtual
  // destructor in the Processing class.
  auto* p = dynamic_cast<CDrawPic_D3d11_Processing*>(picture);
  return p != nullptr ? (p->UsesCubic() ? 1 : 0) : -1;
}

}  // namespace Pelam
