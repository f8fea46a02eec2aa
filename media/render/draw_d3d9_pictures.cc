// The Direct3D 9 pictures: one class per layout family and variant, each holding its textures
// and vertex buffers on the context's device and drawing one pre-transformed quad through the
// context's RunDrawRecord.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "media/engine/pixel_routines.h"
#include "media/render/draw_d3d9.h"
#include "media/render/draw_picture_common.h"
#include "media/render/guard.h"

namespace Pelam {

namespace gpu = plat::gpu;

namespace {

// An FVF value fixes the order and size of the vertex fields, so it must agree with its vertex
// struct: 0x144 is 0x004 (XYZRHW) + 0x040 (DIFFUSE) + 0x100 (one coordinate set). Bits 8 and up
// count the coordinate sets, hence 0x204 for two and 0x304 for three.
constexpr uint32_t kFvfRgb = 0x144;     // XYZRHW, DIFFUSE, TEX1
constexpr uint32_t kFvfTex2 = 0x204;    // XYZRHW, TEX2
constexpr uint32_t kFvfTex3 = 0x304;    // XYZRHW, TEX3
constexpr uint32_t kFvfSecond = 0x104;  // XYZRHW, TEX1

// Shader indices of the context's table.
constexpr int kPsCopy = 8;
constexpr int kPsModulate = 9;
constexpr int kPsDccGradient = 10;
constexpr int kPsDccInterpolate = 11;
constexpr int kPsDccExpand = 12;
constexpr int kPsCubicResample = 13;

// Clamp addressing keeps linear filtering at the picture's border from blending in texels of the
// opposite edge. The linear mip filter matters where the bound texture has a mip chain, as the
// mipmapped target does; a texture of one level gives it nothing to blend.
constexpr uint32_t kLinearClamp[][2] = {
    {gpu::d3dsamp_magfilter, gpu::d3dtexf_linear}, {gpu::d3dsamp_minfilter, gpu::d3dtexf_linear},
    {gpu::d3dsamp_mipfilter, gpu::d3dtexf_linear}, {gpu::d3dsamp_addressu, gpu::d3dtaddress_clamp},
    {gpu::d3dsamp_addressv, gpu::d3dtaddress_clamp}, {gpu::d3dsamp_addressw, gpu::d3dtaddress_clamp}};
constexpr uint32_t kPointClamp[][2] = {
    {gpu::d3dsamp_magfilter, gpu::d3dtexf_point}, {gpu::d3dsamp_minfilter, gpu::d3dtexf_point},
    {gpu::d3dsamp_mipfilter, gpu::d3dtexf_point}, {gpu::d3dsamp_addressu, gpu::d3dtaddress_clamp},
    {gpu::d3dsamp_addressv, gpu::d3dtaddress_clamp}, {gpu::d3dsamp_addressw, gpu::d3dtaddress_clamp}};
// The upscaler's passes: point magnification and minification, no mip levels.
constexpr uint32_t kDccSampling[][2] = {
    {gpu::d3dsamp_magfilter, gpu::d3dtexf_point}, {gpu::d3dsamp_minfilter, gpu::d3dtexf_point},
    {gpu::d3dsamp_mipfilter, gpu::d3dtexf_none}, {gpu::d3dsamp_addressu, gpu::d3dtaddress_clamp},
    {gpu::d3dsamp_addressv, gpu::d3dtaddress_clamp}, {gpu::d3dsamp_addressw, gpu::d3dtaddress_clamp}};
constexpr uint32_t kBlendOff[][2] = {{gpu::d3drs_alphablendenable, 0}};
// Computes source + destination * (1 - source alpha). The source factor is one, so the colour must
// already be multiplied by its alpha when it leaves the pixel shader.
constexpr uint32_t kBlendPremultiplied[][2] = {{gpu::d3drs_alphablendenable, 1},
                                               {gpu::d3drs_srcblend, gpu::d3dblend_one},
                                               {gpu::d3drs_destblend, gpu::d3dblend_invsrcalpha}};

// N is deduced from the array, so the pair count can't drift from the table. The binding keeps a
// pointer to the table, which works because the tables passed here are constants of static
// lifetime.
template <size_t N>
D3d9TextureBinding Bind(uint32_t stage, gpu::d3d9_texture* t, const uint32_t (&states)[N][2]) {
  return D3d9TextureBinding{stage, t, static_cast<uint32_t>(N), states};
}

// The four corners of r as pre-transformed positions (Direct3D 9's pixel centres sit on integer
// coordinates, so every corner moves by half a pixel).
void QuadPositions(const RECT& r, float pos[4][4]) {
  // Corner order is top left, top right, bottom left, bottom right, which a triangle strip of two
  // primitives turns into a full quad. Texture coordinates handed to WriteTexQuad must use the
  // same order.
  const float xs[4] = {float(r.left), float(r.right), float(r.left), float(r.right)};
  const float ys[4] = {float(r.top), float(r.top), float(r.bottom), float(r.bottom)};
  for (int i = 0; i < 4; ++i) {
    // A 640x480 rectangle at the origin becomes x -0.5 to 639.5 and y -0.5 to 479.5, so texels and
    // pixels line up at 1:1. Depth and the reciprocal w are the same at the four corners, so the
    // coordinates interpolate linearly, with no perspective.
    pos[i][0] = xs[i] - 0.5f, pos[i][1] = ys[i] - 0.5f, pos[i][2] = 0.5f, pos[i][3] = 2.0f;
  }
}

// Works on a copy, so the caller's rectangle stays as it was. The shift must come before the
// conversion and before any halving for chroma, because the offset is in luma pixels.
RECT Moved(const PelamRect* src, const int offset[2]) {
  PelamRect s = *src;
  s.x += offset[0];
  s.y += offset[1];
  RECT r;
  RectToWinRect(&s, &r);
  return r;
}

// Turns a luma rectangle into chroma texels with integer division, so an odd edge rounds toward
// zero: left 3 becomes 1, right 641 becomes 320. 4:2:2 layouts pass false, since their chroma
// keeps the full row count.
RECT Halved(const RECT& r, bool vertically) {
  return RECT{r.left / 2, vertically ? r.top / 2 : r.top, r.right / 2, vertically ? r.bottom / 2 : r.bottom};
}

// Vertices of `sets` texture-coordinate sets after the position (FVF 0x104, 0x204, 0x304).
template <int kSets>
struct TexVertex {
  float pos[4];
  float tex[kSets][2];
};
// These sizes are also the strides given to the draws: 16 bytes of position plus 8 for each
// coordinate set. Padding or an added field would make Direct3D read the vertices at wrong
// offsets, so the build stops instead.
static_assert(sizeof(TexVertex<1>) == 24 && sizeof(TexVertex<2>) == 32 && sizeof(TexVertex<3>) == 40);

struct RgbVertex {
  float pos[4];
  // The FVF layout wants the diffuse colour between the position and the texture coordinates, so
  // this field can't move.
  uint32_t color;
  float tex[2];
};
static_assert(sizeof(RgbVertex) == 28);

bool MakeVertexBuffer(CDrawCtx_D3d9* ctx, uint32_t bytes, uint32_t fvf, gpu::d3d9_vertex_buffer** out) {
  // Direct3D 9Ex devices don't support the managed pool, so the 9Ex context must use the default
  // pool. On a plain device the managed pool lets the runtime restore the buffer after a device
  // reset.
  const uint32_t pool = ctx->IsExContext() ? gpu::d3dpool_default : gpu::d3dpool_managed;
  int fault = 0;
  const gpu::hresult hr = GuardedCreateVertexBuffer9(ctx->Device(), bytes, fvf, pool, out, &fault);
  return !fault && gpu::succeeded(hr) && *out != nullptr;
}

bool WriteVertices(gpu::d3d9_vertex_buffer* vb, const void* data, uint32_t bytes) {
  // A buffer that was never made counts as a failure, and through Run such a failure marks the
  // context lost. Whoever adds a quad to a placement update must therefore make sure its buffer
  // exists on each path.
  if (vb == nullptr) return false;
  void* p = nullptr;
  int fault = 0;
  const gpu::hresult hr = GuardedLockVertexBuffer9(vb, bytes, &p, &fault);
  if (fault || gpu::failed(hr) || p == nullptr) return false;
  std::memcpy(p, data, bytes);
  GuardedUnlockVertexBuffer9(vb, &fault);
  // The result of the unlock itself is not looked at, but a fault inside it fails the write.
  return fault == 0;
}

// Interleaves one position and kSets coordinate pairs per corner and overwrites the whole buffer.
// tc[s] points to the four corners of set s, and set s is meant for texture stage s.
template <int kSets>
bool WriteTexQuad(gpu::d3d9_vertex_buffer* vb, const RECT& dst, const float (*const tc[kSets])[2]) {
  float pos[4][4];
  QuadPositions(dst, pos);
  TexVertex<kSets> v[4];
  for (int i = 0; i < 4; ++i) {
    std::memcpy(v[i].pos, pos[i], sizeof pos[i]);
    for (int s = 0; s < kSets; ++s) v[i].tex[s][0] = tc[s][i][0], v[i].tex[s][1] = tc[s][i][1];
  }
  return WriteVertices(vb, v, sizeof v);
}

// One texture of a picture, created by the texture strategy of its context.
struct Plane9 {
  gpu::d3d9_texture* texture = nullptr;
  gpu::d3d9_texture* staging = nullptr;  // system-memory copy of a staged plane
  // Holds the size Direct3D reports for the texture, not the size asked for. Width and Height read
  // it, and texture coordinates are divided by it, so a texture larger than the picture still maps
  // correctly.
  gpu::surface_desc desc{};
  gpu::surface_desc stagingDesc{};

  bool Make(gpu::d3d9_device* d, int w, int h, uint32_t usage, uint32_t format, uint32_t pool,
            gpu::d3d9_texture** out, gpu::surface_desc* outDesc) {
    int fault = 0;
    gpu::hresult hr = GuardedCreateTexture9(d, uint32_t(w), uint32_t(h), 1, usage, format, pool, out, &fault);
    if (fault || gpu::failed(hr) || *out == nullptr) return false;
    hr = GuardedGetLevelDesc9(*out, outDesc, &fault);
    return !fault && gpu::succeeded(hr);
  }
  // Picks one of three storage forms. A streaming picture gets a dynamic texture if the device
  // offers them and the creation works; failing that, or on 9Ex, it gets a default-pool texture
  // plus a system-memory copy; otherwise it gets one managed texture. Write later tells the forms
  // apart by `staging` and the usage in `desc`.
  bool Create(CDrawCtx_D3d9* ctx, const int size[2], uint32_t format, int streaming) {
    gpu::d3d9_device* d = ctx->Device();
    // Zero-sized textures are refused by Direct3D, so each side is at least one texel.
    const int w = std::max(size[0], 1), h = std::max(size[1], 1);
    if (streaming == 1 && (ctx->Caps().caps2 & gpu::d3dcaps2_dynamictextures)) {
      if (Make(d, w, h, gpu::d3dusage_dynamic, format, gpu::d3dpool_default, &texture, &desc)) return true;
      // The failed attempt may have left a texture behind, for instance when reading its
      // description failed. It has to go before the staged form stores new pointers in the same
      // fields.
      Release();
    }
    if (streaming == 1 || ctx->IsExContext()) {
      // UpdateTexture copies from system memory to the default pool, so the pools of this pair are
      // fixed, and both textures need the same size and format.
      return Make(d, w, h, 0, format, gpu::d3dpool_default, &texture, &desc) &&
             Make(d, w, h, 0, format, gpu::d3dpool_systemmem, &staging, &stagingDesc);
    }
    return Make(d, w, h, 0, format, gpu::d3dpool_managed, &texture, &desc);
  }
  // Locks, lets `fill` write the rows (false: a fault), unlocks and updates a staged plane.
  template <class F>
  bool Write(CDrawCtx_D3d9* ctx, F&& fill) {
    // With a staging copy the rows go there, because the default-pool texture beside it isn't
    // dynamic and can't be locked.
    gpu::d3d9_texture* target = staging != nullptr ? staging : texture;
    if (target == nullptr) return false;
    // Discard is valid for dynamic textures alone. It lets the driver hand out fresh memory rather
    // than wait for the GPU, but the old contents are gone, so `fill` has to write everything that
    // will be drawn.
    const uint32_t flags = (desc.usage & gpu::d3dusage_dynamic) ? gpu::d3dlock_discard : 0;
    gpu::locked_rect locked;
    int fault = 0;
    const gpu::hresult hr = GuardedLockTexture9(target, &locked, flags, &fault);
    if (fault || gpu::failed(hr) || locked.bits == nullptr) return false;
    const bool ok = fill(static_cast<uint8_t*>(locked.bits), locked.pitch);
    // The unlock comes before `ok` is tested, so a failed fill doesn't leave the texture locked.
    GuardedUnlockTexture9(target, &fault);
    if (!ok || fault) return false;
    if (staging == nullptr) return true;
    // Brings the new rows from system memory to the texture that is drawn; without it a staged
    // plane would go on showing its old contents.
    const gpu::hresult up = GuardedUpdateTexture9(ctx->Device(), staging, texture, &fault);
    return !fault && gpu::succeeded(up);
  }
  int Width() const { return static_cast<int>(desc.width); }
  int Height() const { return static_cast<int>(desc.height); }
  void Release() {
    SafeRelease(&staging);
    SafeRelease(&texture);
    desc = stagingDesc = gpu::surface_desc{};
  }
};

}  // namespace

// ---- common fields and the base ----

class CDrawPic_D3d9_Common : public DrawPictureFields {
 public:
  virtual ~CDrawPic_D3d9_Common() = default;

  // A plain pointer: the pictures take no reference in Setup and release none, yet nearly each
  // method reads it, so the context must outlive its pictures.
  CDrawCtx_D3d9* m_context = nullptr;
};

// The shared shell of the pictures. The public calls return at once on a lost context and run the
// family's virtual worker through Run otherwise; Setup makes the textures and quad buffers in the
// same way for each family.
class CDrawPic_D3d9_Base : public CTqnUnknown, public CDrawPic_D3d9_Common, public IDrawPicture {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    // The object has several bases, so the cast to IDrawPicture is needed to hand out the right
    // subobject address.
    if (iid == IDrawPicture::kIID) return GetInterface(static_cast<IDrawPicture*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()

  void SetData(const void* data) override {
    if (m_context->IsLost() || data == nullptr) return;
    Run([&] { return Upload(data); });
  }
  void SetFlags(uint32_t flags) override {
    if (m_context->IsLost()) return;
    Run([&] { return ApplyFlags(flags); });
  }
  void SetPlacement(const PelamRect* src, int rotation, bool flipVertical, bool flipHorizontal, uint8_t alpha,
                    const PelamRect* dst) override {
    if (m_context->IsLost() || src == nullptr || dst == nullptr) return;
    // The shift comes from the common fields filled in Setup and moves the caller's source
    // rectangle to where those pixels sit in the texture. Workers get it as a parameter so that
    // the Processing variant can pass zero for its first pass.
    const int offset[2] = {m_shiftX, m_shiftY};
    Run([&] { return UpdatePlacement(offset, src, rotation, flipVertical, flipHorizontal, alpha, dst); });
  }
  void Draw() override {
    if (m_context->IsLost()) return;
    Run([&] { return DrawPicture(); });
  }

  // Common fields, textures and quad buffers; false when a device object could not be made.
  bool Setup(CDrawCtx_D3d9* context, int layout, int colorRange, const uint32_t size[2], const PelamRect* crop,
             int mode) {
    m_context = context;
    SetupDrawPictureCommon(*this, layout, colorRange, size, crop, mode);
    // On a lost context the picture is still set up with its fields but without device objects,
    // and this isn't a failure. The null textures do no harm because the public calls test IsLost
    // first.
    if (context->IsLost()) return true;
    const int texSize[2] = {std::max(m_texWidth, 1), std::max(m_texHeight, 1)};
    // Textures come first, and a failure there skips the buffers. The destructors release whatever
    // was made by then.
    return CreateTextures(texSize) && CreateQuadBuffers();
  }

  // The allocated size of the first texture (tests).
  virtual bool FirstTextureSize(int size[2]) const = 0;

 protected:
  ~CDrawPic_D3d9_Base() override { SafeRelease(&m_vertexBuffer); }

  // A worker's failure or fault marks the context lost.
  template <class F>
  void Run(F&& work) {
    // `ok` starts as false and is set by the worker's return value, so a fault halfway through
    // counts as a failure too. The context's lost mark is the sole trace of either, as the drawing
    // calls return nothing.
    bool ok = false;
    if (!GuardCall([&] { ok = work(); }) || !ok) m_context->SetLost();
  }

  virtual bool CreateQuadBuffers() = 0;
  virtual bool UpdatePlacement(const int offset[2], const PelamRect* src, int rotation, bool flipVertical,
                               bool flipHorizontal, uint8_t alpha, const PelamRect* dst) = 0;
  virtual bool CreateTextures(const int size[2]) = 0;
  virtual bool Upload(const void* data) = 0;
  virtual bool ApplyFlags(uint32_t) { return true; }
  virtual bool DrawPicture() = 0;
  // The size rule is virtual because a mipmapped Processing picture must pass a different flag to
  // FitTextureSize. Families should size planes through FitSize or FitHalf, or that variant would
  // be bypassed.
  virtual void FitSize(const int wanted[2], int out[2]) {
    FitTextureSize(wanted, out, m_context->Caps().texture_caps, false);
  }
  // Halves the wanted size first and then applies the size rule, rather than halving the fitted
  // luma size. A one-pixel side would halve to 0 and is raised to 1.
  void FitHalf(const int size[2], bool halfHeight, int out[2]) {
    const int wanted[2] = {size[0] / 2, halfHeight ? size[1] / 2 : size[1]};
    const int w[2] = {std::max(wanted[0], 1), std::max(wanted[1], 1)};
    FitSize(w, out);
  }

  gpu::d3d9_vertex_buffer* m_vertexBuffer = nullptr;
};

// ---- the Processing part: the picture converted into a target texture, then drawn scaled ----

class CDrawPic_D3d9_Processing {
 public:
  virtual ~CDrawPic_D3d9_Processing() {
    SafeRelease(&m_secondPass);
    SafeRelease(&m_targetSurface);
    SafeRelease(&m_target);
  }

  bool CreateTarget(CDrawCtx_D3d9* ctx, int width, int height) {
    // Automatic mipmap generation lets the driver rebuild the smaller levels after the first pass
    // has drawn level 0, so no code here fills them.
    const uint32_t usage = gpu::d3dusage_rendertarget | (m_mipmapped ? gpu::d3dusage_autogenmipmap : 0);
    int fault = 0;
    // A level count of 0 asks for the whole chain down to 1x1, while 1 gives a single level.
    // Render targets must live in the default pool, and the back buffer's format is used for the
    // target as well.
    gpu::hresult hr = GuardedCreateTexture9(ctx->Device(), uint32_t(std::max(width, 1)), uint32_t(std::max(height, 1)),
                                            m_mipmapped ? 0 : 1, usage, ctx->BackBufferFormat(), gpu::d3dpool_default,
                                            &m_target, &fault);
    if (fault || gpu::failed(hr) || m_target == nullptr) return false;
    hr = GuardedGetLevelDesc9(m_target, &m_targetDesc, &fault);
    if (fault || gpu::failed(hr)) return false;
    // Keeps level 0 as a surface for set_render_target, so DrawTwoPass needn't fetch it each time.
    // It holds its own reference and is released in the destructor.
    if (gpu::failed(m_target->get_surface_level(0, &m_targetSurface))) return false;
    return MakeVertexBuffer(ctx, 4 * sizeof(TexVertex<1>), kFvfSecond, &m_secondPass);
  }

  // The own quad covers the whole target; this one places the target with the caller's
  // rotation and mirrors, and decides the cubic blit.
  bool UpdateSecondPass(const int offset[2], const PelamRect* src, int rotation, bool fv, bool fh,
                        const PelamRect* dst) {
    RECT d;
    RectToWinRect(dst, &d);
    float tc[4][2];
    ComputeQuadTexCoords(Moved(src, offset), rotation, fv, fh, float(m_targetDesc.width), float(m_targetDesc.height),
                         tc);
    const float(*sets[1])[2] = {tc};
    if (!WriteTexQuad<1>(m_secondPass, d, sets)) return false;
    // Rotations 1 and 3 swap the axes, so the destination's height is what the source's width is
    // scaled to. Source 1920x1080 on a 360x640 destination with rotation 1 gives 1920/640 = 3 and
    // 1080/360 = 3.
    const bool turned = rotation == 1 || rotation == 3;
    const float dw = float(turned ? dst->height : dst->width), dh = float(turned ? dst->width : dst->height);
    // The smaller of the two shrink factors decides, so both axes must shrink by more than 1 and
    // at least one by less than 4. 1920x1080 onto 640x360 gives 3 and takes the cubic blit; onto
    // 480x270 it gives 4 and doesn't.
    const float m = std::min(float(src->width) / dw, float(src->height) / dh);
    // A zero-size destination gives an infinite or undefined ratio: no cubic blit then.
    if (std::isfinite(m) && m > 1.0f && m < 4.0f) {
      // The shader constants are the source and destination sizes as the caller gave them,
      // unswapped even for a rotated picture. They stay stored until the next placement, and
      // DrawTwoPass uploads them for each draw.
      m_cubicConstants[0] = std::fabs(float(src->width));
      m_cubicConstants[1] = std::fabs(float(src->height));
      m_cubicConstants[2] = std::fabs(float(dst->width));
      m_cubicConstants[3] = std::fabs(float(dst->height));
      m_cubicActive = 1;
    } else {
      m_cubicActive = 0;
    }
    return true;
  }

  bool DrawTwoPass(CDrawCtx_D3d9* ctx, const D3d9DrawRecord* first) {
    gpu::d3d9_device* d = ctx->Device();
    Held<gpu::d3d9_surface> saved;
    gpu::d3d9_viewport savedVp;
    // Both are saved before anything changes, so an early return leaves the device as it was.
    // get_render_target adds a reference to the surface, which the holder has to give back.
    if (gpu::failed(d->get_render_target(0, &saved.p)) || gpu::failed(d->get_viewport(&savedVp))) return false;
    const gpu::d3d9_viewport all{0, 0, m_targetDesc.width, m_targetDesc.height, 0.0f, 1.0f};
    if (gpu::failed(d->set_render_target(0, m_targetSurface)) || gpu::failed(d->set_viewport(&all))) return false;
    // The result is kept rather than tested here, because the caller's render target and viewport
    // must come back even when the conversion failed.
    const bool converted = ctx->RunDrawRecord(first);
    d->set_render_target(0, saved.p);
    // Setting a render target resets the viewport to that target's full size, so the viewport has
    // to be restored second; the other way round it would be lost.
    d->set_viewport(&savedVp);
    if (!converted) return false;
    D3d9TextureBinding binding;
    D3d9DrawRecord second;
    second.vertexBuffer = m_secondPass;
    second.stride = sizeof(TexVertex<1>);
    second.fvf = kFvfSecond;
    second.textureCount = 1;
    // The record keeps just the address. `binding` is filled in below, before the record is run.
    second.textures = &binding;
    second.renderStateCount = 1;
    second.renderStates = kBlendOff;
    if (m_cubicRequested && m_cubicActive) {
      d->set_pixel_shader_constant_f(0, m_cubicConstants, 1);
      second.pixelShader = ctx->Shader(kPsCubicResample);  // null below pixel shader 3.0
      // Point sampling hands the resampling shader unfiltered texels, so the filter weights are
      // the shader's own. The plain copy below relies on the sampler's linear and mip filtering
      // instead.
      binding = Bind(0, m_target, kPointClamp);
    } else {
      second.pixelShader = ctx->Shader(kPsCopy);
      binding = Bind(0, m_target, kLinearClamp);
    }
    ++m_passes;
    return ctx->RunDrawRecord(&second);
  }

  // Tells what the next draw will do: cubic must have been requested at creation and the last
  // placement's ratio must be in range. Before the first placement it is false.
  bool UsesCubic() const { return m_cubicRequested && m_cubicActive; }

  gpu::d3d9_texture* m_target = nullptr;
  gpu::surface_desc m_targetDesc{};
  gpu::d3d9_surface* m_targetSurface = nullptr;
  gpu::d3d9_vertex_buffer* m_secondPass = nullptr;
  float m_cubicConstants[4] = {0, 0, 0, 0};
  uint8_t m_cubicActive = 0;
  uint8_t m_mipmapped = 0;
  uint8_t m_cubicRequested = 0;
  int m_passes = 0;
};

// The Processing variant of a family: its own quad draws the whole texture onto the whole target.
template <class Family>
class CDrawPic_D3d9_ProcessingOf final : public Family, public CDrawPic_D3d9_Processing {
 public:
  bool MakeTarget(bool mipmapped, bool cubic) {
    m_mipmapped = mipmapped;
    m_cubicRequested = cubic;
    int size[2];
    // The target takes the size of the family's first texture, so the textures must already exist;
    // FinishProcessing calls this after Setup for that reason.
    this->FirstTextureSize(size);
    return CreateTarget(this->m_context, size[0], size[1]);
  }

 protected:
  void FitSize(const int wanted[2], int out[2]) override {
    FitTextureSize(wanted, out, this->m_context->Caps().texture_caps, m_mipmapped != 0);
  }
  bool UpdatePlacement(const int offset[2], const PelamRect* src, int rotation, bool fv, bool fh, uint8_t,
                       const PelamRect* dst) override {
    const int none[2] = {0, 0};
    const PelamRect all{0, 0, int(m_targetDesc.width), int(m_targetDesc.height)};
    // The first pass is a straight copy: no shift, no rotation, no mirroring and full alpha, from
    // (0,0) to the target's size on both sides. The caller's rotation and mirrors go to the second
    // quad alone, otherwise they would apply twice, and the caller's alpha is not used.
    return Family::UpdatePlacement(none, &all, 0, false, false, 255, &all) &&
           UpdateSecondPass(offset, src, rotation, fv, fh, dst);
  }
  bool DrawRecord(const D3d9DrawRecord* r) override { return DrawTwoPass(this->m_context, r); }
};

// ---- families ----

class CDrawPic_D3d9_RGB : public CDrawPic_D3d9_Base {
 public:
  bool FirstTextureSize(int size[2]) const override {
    size[0] = m_plane.Width(), size[1] = m_plane.Height();
    return m_plane.texture != nullptr;
  }

 protected:
  ~CDrawPic_D3d9_RGB() override { m_plane.Release(); }
  bool CreateQuadBuffers() override {
    return MakeVertexBuffer(m_context, 4 * sizeof(RgbVertex), kFvfRgb, &m_vertexBuffer);
  }
  bool CreateTextures(const int size[2]) override {
    int fitted[2];
    FitSize(size, fitted);
    // Just the ARGB layout keeps an alpha channel. The 24-bit layouts get four-byte texels as
    // well, so their rows can't be copied unchanged and go through UploadRgbRows.
    const uint32_t format = m_layout == kDrawArgb32 ? gpu::d3dfmt_a8r8g8b8 : gpu::d3dfmt_x8r8g8b8;
    return m_plane.Create(m_context, fitted, format, m_uploadMode);
  }
  bool Upload(const void* data) override {
    return m_plane.Write(m_context, [&](uint8_t* dst, int pitch) { return UploadRgbRows(*this, data, dst, pitch); });
  }
  bool UpdatePlacement(const int offset[2], const PelamRect* src, int rotation, bool fv, bool fh, uint8_t alpha,
                       const PelamRect* dst) override {
    RECT d;
    RectToWinRect(dst, &d);
    float pos[4][4], tc[4][2];
    QuadPositions(d, pos);
    // Coordinates are divided by the allocated size. A 1000-pixel-wide source in a 1024-wide
    // texture ends at 1000/1024, about 0.977, and leaves the unused columns out.
    ComputeQuadTexCoords(Moved(src, offset), rotation, fv, fh, float(m_plane.Width()), float(m_plane.Height()), tc);
    RgbVertex v[4];
    for (int i = 0; i < 4; ++i) {
      std::memcpy(v[i].pos, pos[i], sizeof pos[i]);
      // Copies alpha into the four channels: 128 gives 0x80808080. Scaling colour and alpha alike
      // keeps a premultiplied picture premultiplied, as the blend states of the ARGB draw expect.
      v[i].color = 0x01010101u * alpha;
      v[i].tex[0] = tc[i][0], v[i].tex[1] = tc[i][1];
    }
    return WriteVertices(m_vertexBuffer, v, sizeof v);
  }
  bool DrawPicture() override {
    const D3d9TextureBinding binding = Bind(0, m_plane.texture, kLinearClamp);
    D3d9DrawRecord r;
    r.vertexBuffer = m_vertexBuffer;
    r.stride = sizeof(RgbVertex);
    r.fvf = kFvfRgb;
    r.pixelShader = m_context->Shader(kPsModulate);
    r.textureCount = 1;
    r.textures = &binding;
    if (m_layout == kDrawArgb32) {
      r.renderStateCount = 3;
      r.renderStates = kBlendPremultiplied;
    } else {
      r.renderStateCount = 1;
      r.renderStates = kBlendOff;
    }
    return DrawRecord(&r);
  }
  // The seam between building a draw and running it. The Processing variant overrides it to
  // redirect the same record into its target.
  virtual bool DrawRecord(const D3d9DrawRecord* r) { return m_context->RunDrawRecord(r); }
  Plane9 m_plane;
};

// Luma and one interleaved chroma texture, drawn with set 0 for luma and set 1 for chroma;
// `chromaHalvedVertically` says whether chroma has half the rows as well as half the columns.
class CDrawPic_D3d9_TwoPlanes : public CDrawPic_D3d9_Base {
 public:
  bool FirstTextureSize(int size[2]) const override {
    size[0] = m_y.Width(), size[1] = m_y.Height();
    return m_y.texture != nullptr;
  }

 protected:
  explicit CDrawPic_D3d9_TwoPlanes(bool chromaHalvedVertically) : m_chromaHalvedVertically(chromaHalvedVertically) {}
  ~CDrawPic_D3d9_TwoPlanes() override {
    m_y.Release();
    m_uv.Release();
  }
  bool CreateQuadBuffers() override {
    return MakeVertexBuffer(m_context, 4 * sizeof(TexVertex<2>), kFvfTex2, &m_vertexBuffer);
  }
  bool UpdatePlacement(const int offset[2], const PelamRect* src, int rotation, bool fv, bool fh, uint8_t,
                       const PelamRect* dst) override {
    RECT d;
    RectToWinRect(dst, &d);
    const RECT luma = Moved(src, offset);
    float t0[4][2], t1[4][2];
    ComputeQuadTexCoords(luma, rotation, fv, fh, float(m_y.Width()), float(m_y.Height()), t0);
    // Both the rectangle and the texture size are in chroma texels here. With NV12, a 640x480
    // source on a 640x480 luma texture uses 320x240 on a 320x240 chroma texture, so both sets run
    // from 0 to 1.
    ComputeQuadTexCoords(Halved(luma, m_chromaHalvedVertically), rotation, fv, fh, float(m_uv.Width()),
                         float(m_uv.Height()), t1);
    const float(*sets[2])[2] = {t0, t1};
    return WriteTexQuad<2>(m_vertexBuffer, d, sets);
  }
  bool DrawPicture() override {
    const D3d9TextureBinding b[2] = {Bind(0, m_y.texture, kLinearClamp), Bind(1, m_uv.texture, kLinearClamp)};
    D3d9DrawRecord r;
    r.vertexBuffer = m_vertexBuffer;
    r.stride = sizeof(TexVertex<2>);
    r.fvf = kFvfTex2;
    // Layout and colour range choose the conversion shader at each draw. ShaderLayout lets a
    // family name its layout without repeating the draw code.
    r.pixelShader = m_context->Shader(ConversionShaderIndex(ShaderLayout(), m_colorRange));
    r.textureCount = 2;
    r.textures = b;
    r.renderStateCount = 1;
    r.renderStates = kBlendOff;
    return m_context->RunDrawRecord(&r);
  }
  // The layout whose conversion shader draws the picture.
  virtual int ShaderLayout() const = 0;

  Plane9 m_y, m_uv;

 private:
  // Set by the subclass and fixed for life, as it must agree with the height the subclass gives
  // its chroma texture in CreateTextures.
  const bool m_chromaHalvedVertically;
};

class CDrawPic_D3d9_NV12 final : public CDrawPic_D3d9_TwoPlanes {
 public:
  CDrawPic_D3d9_NV12() : CDrawPic_D3d9_TwoPlanes(true) {}

 protected:
  bool CreateTextures(const int size[2]) override {
    int y[2], uv[2];
    FitSize(size, y);
    FitHalf(size, true, uv);
    // Each A8L8 texel takes one interleaved pair of chroma bytes: the first lands in the luminance
    // channel, the second in alpha. That is why the chroma texture is half as wide although its
    // rows have as many bytes as the luma rows.
    return m_y.Create(m_context, y, gpu::d3dfmt_l8, m_uploadMode) &&
           m_uv.Create(m_context, uv, gpu::d3dfmt_a8l8, m_uploadMode);
  }
  bool Upload(const void* data) override {
    const auto* p = static_cast<const uint8_t*>(data);
    const int W = static_cast<int>(m_srcWidth), H = static_cast<int>(m_srcHeight);
    const int w = CopyWidth(), h = CopyHeight();
    // Asks for up to two padding columns and rows where the texture is larger than the copied
    // area, since linear filtering at the last texel also reads its neighbour. Texture width 1024
    // with 1000 copied gives 2; an exact fit gives 0.
    const int pc = std::clamp(m_y.Width() - w, 0, 2), pr = std::clamp(m_y.Height() - h, 0, 2);
    return m_y.Write(m_context,
                     [&](uint8_t* dst, int pitch) {
                       int fault = 0;
                       RunGuarded(h, &fault, [&](int n) {
                         // Bottom padding is asked for just when this call covers all h rows, so a
                         // shorter call doesn't pad in the middle of the picture.
                         CopyRowsPadRight(n, dst, w, p + size_t(m_texY) * W + m_texX, W, pitch, pc, n == h ? pr : 0);
                       });
                       return fault == 0;
                     }) &&
           m_uv.Write(m_context, [&](uint8_t* dst, int pitch) {
             int fault = 0;
             // Chroma follows the W*H luma bytes and has rows of W bytes too, one per two luma
             // rows. For 640x480 it starts at byte 307200. m_texX counts bytes here without
             // halving, as each pair is two bytes for two pixels, so it must be even to start on a
             // pair.
             const uint8_t* src = p + size_t(W) * H + size_t(m_texY / 2) * W + m_texX;
             RunGuarded(h, &fault, [&](int n) { CopyUvRowsPadRight(n, w, src, W, dst, pitch, pc, n == h ? pr : 0); });
             return fault == 0;
           });
  }
  int ShaderLayout() const override { return kDrawNv12; }
};

class CDrawPic_D3d9_YUV422Packed final : public CDrawPic_D3d9_TwoPlanes {
 public:
  CDrawPic_D3d9_YUV422Packed() : CDrawPic_D3d9_TwoPlanes(false) {}

 protected:
  bool CreateTextures(const int size[2]) override {
    int y[2], uv[2];
    FitSize(size, y);
    FitHalf(size, false, uv);
    // Four source bytes carry two pixels. The A8L8 texture sees them as two texels, giving one
    // luma sample per pixel; the A8R8G8B8 texture sees them as one texel with both chroma samples,
    // at half the width.
    return m_y.Create(m_context, y, gpu::d3dfmt_a8l8, m_uploadMode) &&
           m_uv.Create(m_context, uv, gpu::d3dfmt_a8r8g8b8, m_uploadMode);
  }
  bool Upload(const void* data) override {
    const auto* p = static_cast<const uint8_t*>(data);
    const int W = static_cast<int>(m_srcWidth);
    const int w = CopyWidth(), h = CopyHeight();
    // Rounds the column padding down to an even count, because a chroma texel spans two pixels:
    // room for one spare column gives 0, room for two or more gives 2.
    const int pc = std::clamp(m_y.Width() - w, 0, 2) & ~1, pr = std::clamp(m_y.Height() - h, 0, 2);
    // Two bytes per pixel, so the row stride is W * 2 as well. m_texX has to be even, or the
    // chroma texture would start in the middle of a four-byte group.
    const uint8_t* src = p + (size_t(m_texY) * W + m_texX) * 2;
    // The same bytes go into both textures: two-byte luma texels and four-byte chroma groups.
    auto fill = [&](uint8_t* dst, int pitch) {
      int fault = 0;
      if (m_layout == kDrawYuy2) {
        GuardedCopyRows16PadRight(h, w, src, W * 2, dst, pitch, pc, pr, &fault);
      } else {
        // Unlike the call above, this one takes the padded totals, not the padding counts.
        GuardedCopyPacked422PadRight(w, h, src, W * 2, dst, pitch, w + pc, h + pr, &fault);
      }
      return fault == 0;
    };
    return m_y.Write(m_context, fill) && m_uv.Write(m_context, fill);
  }
  // The bytes are uploaded in their original order, and YUY2 and UYVY put luma in different
  // channels, so the shader has to be chosen by the actual layout.
  int ShaderLayout() const override { return m_layout; }
};

// Three planes drawn with set 0 for luma and sets 1 and 2 for the chroma planes.
class CDrawPic_D3d9_Planar3 : public CDrawPic_D3d9_Base {
 public:
  bool FirstTextureSize(int size[2]) const override {
    size[0] = m_y.Width(), size[1] = m_y.Height();
    return m_y.texture != nullptr;
  }

 protected:
  ~CDrawPic_D3d9_Planar3() override {
    m_y.Release();
    m_u.Release();
    m_v.Release();
  }
  bool CreateQuadBuffers() override {
    return MakeVertexBuffer(m_context, 4 * sizeof(TexVertex<3>), kFvfTex3, &m_vertexBuffer);
  }
  virtual bool Subsampled() const = 0;
  bool CreateTextures(const int size[2]) override {
    int y[2], c[2];
    FitSize(size, y);
    if (Subsampled()) {
      FitHalf(size, true, c);
    } else {
      // Without subsampling the chroma planes share the fitted luma size, which goes with the
      // unhalved rectangle in UpdatePlacement.
      c[0] = y[0], c[1] = y[1];
    }
    return m_y.Create(m_context, y, gpu::d3dfmt_l8, m_uploadMode) &&
           m_u.Create(m_context, c, gpu::d3dfmt_l8, m_uploadMode) &&
           m_v.Create(m_context, c, gpu::d3dfmt_l8, m_uploadMode);
  }
  bool UpdatePlacement(const int offset[2], const PelamRect* src, int rotation, bool fv, bool fh, uint8_t,
                       const PelamRect* dst) override {
    RECT d;
    RectToWinRect(dst, &d);
    const RECT luma = Moved(src, offset);
    const RECT chroma = Subsampled() ? Halved(luma, true) : luma;
    float t0[4][2], t1[4][2], t2[4][2];
    ComputeQuadTexCoords(luma, rotation, fv, fh, float(m_y.Width()), float(m_y.Height()), t0);
    ComputeQuadTexCoords(chroma, rotation, fv, fh, float(m_u.Width()), float(m_u.Height()), t1);
    ComputeQuadTexCoords(chroma, rotation, fv, fh, float(m_v.Width()), float(m_v.Height()), t2);
    const float(*sets[3])[2] = {t0, t1, t2};
    return WriteTexQuad<3>(m_vertexBuffer, d, sets);
  }
  // Builds the draw with a luma texture of the caller's choice, so the upscaler can put its
  // enlarged luma in place of m_y. The caller owns `b`, because the returned record points to it
  // and is run after this method returns.
  D3d9DrawRecord PlanarRecord(gpu::d3d9_texture* luma, D3d9TextureBinding b[3]) const {
    b[0] = Bind(0, luma, kLinearClamp);
    b[1] = Bind(1, m_u.texture, kLinearClamp);
    b[2] = Bind(2, m_v.texture, kLinearClamp);
    D3d9DrawRecord r;
    r.vertexBuffer = m_vertexBuffer;
    r.stride = sizeof(TexVertex<3>);
    r.fvf = kFvfTex3;
    // I420 and YV12 share one shader: Upload has already put the planes in the right textures, so
    // stage 1 holds U and stage 2 holds V for both.
    r.pixelShader = m_context->Shader(ConversionShaderIndex(kDrawI420, m_colorRange));
    r.textureCount = 3;
    r.textures = b;
    r.renderStateCount = 1;
    r.renderStates = kBlendOff;
    return r;
  }
  bool DrawPicture() override {
    D3d9TextureBinding b[3];
    const D3d9DrawRecord r = PlanarRecord(m_y.texture, b);
    return DrawRecord(&r);
  }
  virtual bool DrawRecord(const D3d9DrawRecord* r) { return m_context->RunDrawRecord(r); }
  Plane9 m_y, m_u, m_v;
};

class CDrawPic_D3d9_YUV420Planar : public CDrawPic_D3d9_Planar3 {
 protected:
  bool Subsampled() const override { return true; }
  bool Upload(const void* data) override {
    const auto* p = static_cast<const uint8_t*>(data);
    const size_t W = m_srcWidth, H = m_srcHeight;
    const int w = CopyWidth(), h = CopyHeight();
    const int pc = std::clamp(m_y.Width() - w, 0, 2), pr = std::clamp(m_y.Height() - h, 0, 2);
    // Chroma rows are W / 2 bytes long, and the crop's start is halved on both axes. A crop
    // starting at (16, 8) in a 640-wide picture skips 4 * 320 + 8 = 1288 bytes of each chroma
    // plane.
    const size_t chromaOffset = size_t(m_texY / 2) * (W / 2) + size_t(m_texX / 2);
    const uint8_t* first = p + W * H;
    // Each chroma plane takes a quarter of the luma bytes. For 640x480 the first starts at 307200
    // and the second at 384000.
    const uint8_t* second = first + W * H / 4;
    // YV12 stores V before U, I420 the reverse. Swapping the pointers here keeps the textures and
    // the shader the same for both.
    const uint8_t* u = (m_layout == kDrawYv12 ? second : first) + chromaOffset;
    const uint8_t* v = (m_layout == kDrawYv12 ? first : second) + chromaOffset;
    auto half = [&](const uint8_t* src) {
      // `src` is captured by value because it is a parameter of the outer lambda and is gone by
      // the time the returned one runs. The other captures refer to locals of Upload, which are
      // still alive then.
      return [&, src](uint8_t* dst, int pitch) {
        int fault = 0;
        // Sizes and padding in luma units: the copy halves them.
        RunGuarded(h, &fault, [&](int n) {
          CopyHalfRowsPadRight(src, n, static_cast<int>(W / 2), dst, pitch, w, pc, n == h ? pr : 0);
        });
        return fault == 0;
      };
    };
    const bool ok = m_y.Write(m_context,
                              [&](uint8_t* dst, int pitch) {
                                int fault = 0;
                                RunGuarded(h, &fault, [&](int n) {
                                  CopyRowsPadRight(n, dst, w, p + m_texY * W + m_texX, static_cast<int>(W), pitch, pc,
                                                   n == h ? pr : 0);
                                });
                                return fault == 0;
                              }) &&
                    m_u.Write(m_context, half(u)) && m_v.Write(m_context, half(v));
    // Told after the three planes are in place; a partial upload must not look like a new picture
    // to the upscaler.
    if (ok) Uploaded();
    return ok;
  }
  virtual void Uploaded() {}
};

class CDrawPic_D3d9_YUV444Planar : public CDrawPic_D3d9_Planar3 {
 protected:
  bool Subsampled() const override { return false; }
  bool Upload(const void* data) override {
    const auto* p = static_cast<const uint8_t*>(data);
    const size_t W = m_srcWidth, H = m_srcHeight;
    const int w = CopyWidth(), h = CopyHeight();
    Plane9* planes[3] = {&m_y, &m_u, &m_v};
    for (size_t k = 0; k < 3; ++k) {
      // The three planes are of full size and follow each other, so plane k starts at k * W * H
      // and the same crop offset fits each of them.
      const uint8_t* src = p + k * W * H + m_texY * W + m_texX;
      if (!planes[k]->Write(m_context, [&](uint8_t* dst, int pitch) {
            int fault = 0;
            RunGuarded(h, &fault, [&](int n) { CopyRows(dst, src, static_cast<int>(W), pitch, w, n); });
            return fault == 0;
          })) {
        return false;
      }
    }
    return true;
  }
};

using CDrawPic_D3d9_RGB_Processing = CDrawPic_D3d9_ProcessingOf<CDrawPic_D3d9_RGB>;
using CDrawPic_D3d9_YUV420Planar_Processing = CDrawPic_D3d9_ProcessingOf<CDrawPic_D3d9_YUV420Planar>;
using CDrawPic_D3d9_YUV444Planar_Processing = CDrawPic_D3d9_ProcessingOf<CDrawPic_D3d9_YUV444Planar>;

// Edge-directed 2x upscaling of the luma plane in three pixel-shader passes.
class CDrawPic_D3d9_YUV420Planar_WithDcc final : public CDrawPic_D3d9_YUV420Planar {
 public:
  bool MakeDccResources() {
    gpu::d3d9_device* d = m_context->Device();
    // Without the gradient shader the pass textures are left out and WantsUpscale stays false. The
    // luma texture must exist by now, as it sets the sizes: 640x360 gives A and B of 640x360 and C
    // of 1280x720.
    if (m_context->Shader(kPsDccGradient) != nullptr) {
      const int W = m_y.Width(), H = m_y.Height();
      const int sizes[3][2] = {{W, H}, {W, H}, {2 * W, 2 * H}};
      for (int i = 0; i < 3; ++i) {
        int fault = 0;
        const gpu::hresult hr =
            GuardedCreateTexture9(d, uint32_t(sizes[i][0]), uint32_t(sizes[i][1]), 1, gpu::d3dusage_rendertarget,
                                  gpu::d3dfmt_a8r8g8b8, gpu::d3dpool_default, &m_dcc[i], &fault);
        if (fault || gpu::failed(hr) || m_dcc[i] == nullptr) return false;
      }
      int fault = 0;
      if (gpu::failed(GuardedGetLevelDesc9(m_dcc[0], &m_descA, &fault)) || fault) return false;
    }
    // Made even when the shaders are missing: UpdatePlacement writes both quads regardless, and a
    // null buffer there would mark the context lost.
    return MakeVertexBuffer(m_context, 4 * sizeof(TexVertex<3>), kFvfTex3, &m_dccQuads[0]) &&
           MakeVertexBuffer(m_context, 4 * sizeof(TexVertex<3>), kFvfTex3, &m_dccQuads[1]);
  }

  int m_upscaleRuns = 0;  // for tests: how often the passes ran

 protected:
  ~CDrawPic_D3d9_YUV420Planar_WithDcc() override {
    SafeRelease(&m_dccQuads[0]);
    SafeRelease(&m_dccQuads[1]);
    for (auto& t : m_dcc) SafeRelease(&t);
  }
  bool ApplyFlags(uint32_t flags) override {
    // Bit 3 of the flags switches the upscaler on. It starts as 0, so the picture is drawn plainly
    // until SetFlags has been called with it.
    m_hint = (flags & 8) ? 1 : 0;
    return true;
  }
  void Uploaded() override { m_dirty = 1; }
  bool UpdatePlacement(const int offset[2], const PelamRect* src, int rotation, bool fv, bool fh, uint8_t alpha,
                       const PelamRect* dst) override {
    // The base class writes the quad that goes to the window. It serves both kinds of draw,
    // because its coordinates are fractions of the texture and so fit m_y and the doubled C alike.
    if (!CDrawPic_D3d9_YUV420Planar::UpdatePlacement(offset, src, rotation, fv, fh, alpha, dst)) return false;
    const int sw = std::abs(src->width), sh = std::abs(src->height);
    // The corner order matches QuadPositions, so each pass samples its input textures from edge to
    // edge without turning them.
    static const float kUnit[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const float(*sets[3])[2] = {kUnit, kUnit, kUnit};
    if (!WriteTexQuad<3>(m_dccQuads[0], RECT{0, 0, sw, sh}, sets) ||
        !WriteTexQuad<3>(m_dccQuads[1], RECT{0, 0, 2 * sw, 2 * sh}, sets)) {
      return false;
    }
    // Kept for WantsUpscale, which compares the destination's area with the area of the luma
    // texture.
    m_dstWidth = dst->width;
    m_dstHeight = dst->height;
    return true;
  }
  bool WantsUpscale() {
    const int verdict = m_context->Monitor().GetVerdict();
    const int64_t area = std::llabs(int64_t(m_descA.width) * m_descA.height);
    const int64_t target = std::llabs(int64_t(m_dstWidth) * m_dstHeight);
    // Upscaling needs a destination larger in area than the luma texture, and a luma area of at
    // most 518400: 640x360 (230400) qualifies, 1280x720 (921600) doesn't. Without pass textures
    // m_descA is zero and the area tests can succeed, so the shader and texture checks at the end
    // are needed. The products are 64-bit to avoid overflow.
    return (verdict == -1 || verdict == 1) && area < target && area <= 518400 && m_hint &&
           m_context->Shader(kPsDccGradient) != nullptr && m_dcc[0] != nullptr;
  }
  // One pass into `target` with the first or second DCC quad.
  bool Pass(gpu::d3d9_texture* target, int quad, int shader, const float* constants, uint32_t constantCount,
            gpu::d3d9_texture* stage0, gpu::d3d9_texture* stage1) {
    gpu::d3d9_device* d = m_context->Device();
    Held<gpu::d3d9_surface> surface;
    // Setting the render target also sets the viewport to its full size, so no viewport call is
    // needed here. The caller restores the earlier target and viewport after the last pass.
    if (gpu::failed(target->get_surface_level(0, &surface.p)) || gpu::failed(d->set_render_target(0, surface.p))) {
      return false;
    }
    // The count is in registers of four floats, so the eight values of the third pass count as 2.
    if (gpu::failed(d->set_pixel_shader_constant_f(0, constants, constantCount))) return false;
    const D3d9TextureBinding b[2] = {Bind(0, stage0, kDccSampling), Bind(1, stage1, kDccSampling)};
    D3d9DrawRecord r;
    r.vertexBuffer = m_dccQuads[quad];
    r.stride = sizeof(TexVertex<3>);
    r.fvf = kFvfTex3;
    r.pixelShader = m_context->Shader(shader);
    // A null second texture drops the second binding from the draw; it stays in the array but
    // isn't counted.
    r.textureCount = stage1 != nullptr ? 2 : 1;
    r.textures = b;
    r.renderStateCount = 1;
    r.renderStates = kBlendOff;
    return m_context->RunDrawRecord(&r);
  }
  bool DrawPicture() override {
    if (!WantsUpscale()) return CDrawPic_D3d9_YUV420Planar::DrawPicture();
    m_context->Monitor().SetActiveIndex(1);
    gpu::d3d9_device* d = m_context->Device();
    Held<gpu::d3d9_surface> saved;
    if (gpu::failed(d->get_render_target(0, &saved.p))) return false;
    gpu::d3d9_viewport savedVp;
    d->get_viewport(&savedVp);
    bool ok = true;
    // The passes run again just after a new upload. Redrawing the same picture reuses C and costs
    // one draw.
    if (m_dirty) {
      const float W = float(m_descA.width), H = float(m_descA.height);
      const float c1[4] = {W, H, 1 / W, 1 / H};
      const float c2[4] = {1 / W, 1 / H, 2 / W, 2 / H};
      // With W and H the small size, 0.25 / W equals 0.5 / (2 * W), the centre of the first texel
      // in the doubled texture. 0.75, 1.25 and 1.75 are the centres of the next three.
      const float c3[8] = {0.25f / W, 0.25f / H, 0.75f / W, 0.75f / H, 1.25f / W, 1.25f / H, 1.75f / W, 1.75f / H};
      // The order matters, as each pass reads what the one before it drew. && stops at the first
      // failure, and the target and viewport are still restored below.
      ok = Pass(m_dcc[0], 0, kPsDccGradient, c1, 1, m_y.texture, nullptr) &&
           Pass(m_dcc[1], 0, kPsDccInterpolate, c2, 1, m_y.texture, m_dcc[0]) &&
           Pass(m_dcc[2], 1, kPsDccExpand, c3, 2, m_dcc[1], nullptr);
      ++m_upscaleRuns;
    }
    d->set_render_target(0, saved.p);
    d->set_viewport(&savedVp);
    if (!ok) return false;
    D3d9TextureBinding b[3];
    const D3d9DrawRecord r = PlanarRecord(m_dcc[2], b);
    if (!m_context->RunDrawRecord(&r)) return false;
    // Cleared after the final draw has succeeded, so a failure on the way leaves the passes due.
    m_dirty = 0;
    return true;
  }

  int m_dstWidth = 0;
  int m_dstHeight = 0;
  gpu::d3d9_vertex_buffer* m_dccQuads[2] = {};
  gpu::d3d9_texture* m_dcc[3] = {};  // A, B, C
  gpu::surface_desc m_descA{};
  // Starts as 1 because C has no contents until the passes have run once.
  uint8_t m_dirty = 1;
  uint8_t m_hint = 0;
};

// ---- creation ----

namespace {

// Device failures don't show in the result: the caller gets PELAM_OK and a picture, and the
// context is marked lost. Just a failed allocation returns an error, and then `out` is left
// untouched.
template <class T>
HRESULT Finish(T* pic, CDrawCtx_D3d9* context, int layout, int colorRange, const uint32_t size[2],
               const PelamRect* crop, int mode, IDrawPicture** out) {
  if (pic == nullptr) return PELAM_E_OUTOFMEMORY;
  // Taken before Setup, so the caller's reference exists whatever Setup does.
  pic->AddRef();
  bool ok = false;
  if (!GuardCall([&] { ok = pic->Setup(context, layout, colorRange, size, crop, mode); }) || !ok) context->SetLost();
  *out = static_cast<IDrawPicture*>(pic);
  return PELAM_OK;
}

template <class T>
HRESULT FinishProcessing(T* pic, CDrawCtx_D3d9* context, int layout, int colorRange, const uint32_t size[2],
                         const PelamRect* crop, int mode, int processing, IDrawPicture** out) {
  if (pic == nullptr) return PELAM_E_OUTOFMEMORY;
  // The target's size rule needs the mipmap flag before the textures are made.
  pic->m_mipmapped = processing == kProcessMipmap || processing == kProcessMipmapCubic;
  HRESULT hr = Finish(pic, context, layout, colorRange, size, crop, mode, out);
  // Finish can return success with a lost context, and then there are no textures to size the
  // target from, so both are tested.
  if (hr < 0 || context->IsLost()) return hr;
  const bool cubic = processing == kProcessCubic || processing == kProcessMipmapCubic;
  bool ok = false;
  // A failed target is treated like a failed setup: the caller keeps the picture, and the lost
  // context turns its calls into no-ops.
  if (!GuardCall([&] { ok = pic->MakeTarget(pic->m_mipmapped != 0, cubic); }) || !ok) context->SetLost();
  return hr;
}

}  // namespace

HRESULT CreateD3d9Picture(CDrawCtx_D3d9* context, int layout, int colorRange, const uint32_t size[2],
                          const PelamRect* crop, int streaming, int processing, IDrawPicture** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  const int mode = streaming;
  // Relies on the order of the processing constants: kProcessMipmap and whatever lies above it
  // select the two-pass variants.
  const bool processed = processing >= kProcessMipmap;
  switch (layout) {
    case kDrawRgb32:
    case kDrawRgb24:
    case kDrawRgb24BottomUp:
    case kDrawArgb32:
      if (processed) {
        // The RGB layouts need no colour conversion, so their colour range is passed as 0 whatever
        // the caller gave.
        return FinishProcessing(new (std::nothrow) CDrawPic_D3d9_RGB_Processing, context, layout, 0, size, crop, mode,
                                processing, out);
      }
      return Finish(new (std::nothrow) CDrawPic_D3d9_RGB, context, layout, 0, size, crop, mode, out);
    case kDrawI420:
    case kDrawYv12:
      if (processed) {
        return FinishProcessing(new (std::nothrow) CDrawPic_D3d9_YUV420Planar_Processing, context, layout, colorRange,
                                size, crop, mode, processing, out);
      }
      // The upscaler works on a separate luma plane and exists for the 4:2:0 planar layouts. With
      // other layouts this request falls through to the plain picture.
      if (processing == kProcessDcc) {
        auto* pic = new (std::nothrow) CDrawPic_D3d9_YUV420Planar_WithDcc;
        const HRESULT hr = Finish(pic, context, layout, colorRange, size, crop, mode, out);
        if (hr < 0 || context->IsLost()) return hr;
        bool ok = false;
        // Runs after Setup because the pass textures take their size from the luma texture. A
        // failure marks the context lost but still returns the picture.
        if (!GuardCall([&] { ok = pic->MakeDccResources(); }) || !ok) context->SetLost();
        return hr;
      }
      return Finish(new (std::nothrow) CDrawPic_D3d9_YUV420Planar, context, layout, colorRange, size, crop, mode, out);
    case kDrawYuy2:
    case kDrawUyvy:
      // The packed 4:2:2 and NV12 layouts have no processing variants; a request for one is
      // ignored, not refused.
      return Finish(new (std::nothrow) CDrawPic_D3d9_YUV422Packed, context, layout, colorRange, size, crop, mode, out);
    case kDrawNv12:
      return Finish(new (std::nothrow) CDrawPic_D3d9_NV12, context, layout, colorRange, size, crop, mode, out);
    case kDrawI444:
      if (processed) {
        return FinishProcessing(new (std::nothrow) CDrawPic_D3d9_YUV444Planar_Processing, context, layout, colorRange,
                                size, crop, mode, processing, out);
      }
      return Finish(new (std::nothrow) CDrawPic_D3d9_YUV444Planar, context, layout, colorRange, size, crop, mode, out);
    default:
      return PELAM_E_INVALIDARG;
  }
}

int D3d9UpscaleRunsForTesting(IDrawPicture* picture) {
  // A null picture or one of another class makes the cast null and gives -1.
  auto* p = dynamic_cast<CDrawPic_D3d9_YUV420Planar_WithDcc*>(picture);
  return p != nullptr ? p->m_upscaleRuns : -1;
}

int D3d9UsesCubicForTesting(IDrawPicture* picture) {
  // A cast across the object: the Processing part isn't derived from IDrawPicture, so static_cast
  // couldn't find it.
  auto* p = dynamic_cast<CDrawPic_D3d9_Processing*>(picture);
  return p != nullptr ? (p->UsesCubic() ? 1 : 0) : -1;
}

bool D3d9TextureSizeForTesting(IDrawPicture* picture, int size[2]) {
  auto* p = dynamic_cast<CDrawPic_D3d9_Base*>(picture);
  return p != nullptr && p->FirstTextureSize(size);
}

}  // namespace Pelam
