// A scripted codec for the receive-side tests, installed with hvq::InstallDecoderFactory: it
// records what the decoders ask of it and answers from a script (results, picture size, QP,
// software pictures in the codec's bordered layout, hardware surfaces).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/avc/decoder_wrapper.h"
#include "codec/avc/hw_dec_manager.h"
#include "codec/hw/win_hw_decode_core.h"
#include "platform/gpu/gpu.h"
#include "codec/util/yuv_picture.h"

namespace ns_avc {
// Declared for ~ScriptedCodec, which needs its address to install this factory again.
hvqIDecoder* CreateDecoderWrapper(int usage_mode);
}

namespace Pelam::rxtest {

using Bytes = std::vector<uint8_t>;

// What Run leaves behind when the scripted result is 0 and the decoder is not in parse mode. kNone
// succeeds without touching the output record, kOutside and kOverrun give bad plane pointers, and
// kSurface hands over a described hardware surface.
enum class Out { kPicture, kNone, kOutside, kOverrun, kSurface };

// Holds both directions: the answers a test sets and the requests it reads back. All scripted
// decoders share it through g_script, so two alive at once write into the same record.
struct Script {
  int usage = -1;
  int initMode = -1;
  hvqInitRecord init{};
  std::vector<Bytes> configs;  // every parameter 7, in order
  std::vector<int32_t> param8;
  std::vector<uint32_t> param15;
  std::vector<std::pair<int32_t, int32_t>> param19;
  int decodes = 0, validating = 0, configure12 = 0;
  Bytes lastSide;
  int32_t lastKind = -1, lastLength = -1, lastBufferSize = -1;
  uint32_t lastFormat = 0;
  // One result per decoding call, taken from the front, and 0 once the list is empty. With {0, -5}
  // the first call succeeds, the second returns -5 and the third succeeds again.
  std::deque<int32_t> results;
  int32_t configureResult = 0;
  Out out = Out::kPicture;
  int width = 32, height = 16;
  int32_t path = 1;  // parameter 18
  int32_t param10[8] = {};
  uint8_t qp[4] = {31, 0, 0, 0};
  ns_avc::hvqHwSurfaceDesc surface{};
  uint8_t fill = 0x40;
  // Unit lists of input kind 2, one per call, and the sample aspect ratio written into a side
  // block of at least 24 bytes (none while 0:0).
  std::vector<std::vector<Bytes>> nalLists;
  int32_t sar[2] = {0, 0};
  // Called at the start of every codec call that decodes (a test may hold the decoding thread).
  std::function<void()> onDecode;
};
// Set only while a ScriptedCodec exists. The decoder uses it without a check, so every decoder
// must be finished with before that object goes.
inline Script* g_script = nullptr;
// Memory that belongs to no pool, used as the luma plane for kOutside.
inline uint8_t g_outside[64 * 64 * 3];

class ScriptedDecoder final : public hvqIDecoder {
 public:
  explicit ScriptedDecoder(int usage) { g_script->usage = usage; }
  hvq::Result Init(void* params, int mode) override {
    g_script->initMode = mode;
    // The record is copied, but the pool it points to is not; the pool must live as long as
    // decoding goes on.
    g_script->init = *static_cast<hvqInitRecord*>(params);
    return 0;
  }
  hvq::Result Uninit() override { return 0; }
  // Shares Run with Decode and differs only in the counter, which shows a test which entry point
  // was called.
  hvq::Result DecodeFrame(void* input, void* output) override {
    ++g_script->validating;
    return Run(input, output);
  }
  hvq::Result Decode(void* input, void* output) override {
    ++g_script->decodes;
    return Run(input, output);
  }
  hvq::Result SetParam(int type, void* value) override {
    Script& s = *g_script;
    // The value is taken to be at least 24 bytes long and is copied, so the caller may reuse its
    // memory.
    if (type == 7) s.configs.emplace_back(static_cast<uint8_t*>(value), static_cast<uint8_t*>(value) + 24);
    if (type == 8) s.param8.push_back(*static_cast<int32_t*>(value));
    if (type == 15) s.param15.push_back(*static_cast<uint32_t*>(value));
    if (type == 19) s.param19.emplace_back(static_cast<int32_t*>(value)[0], static_cast<int32_t*>(value)[1]);
    return 0;
  }
  hvq::Result GetParam(int type, void* value) override {
    // Parameter 16 hands out a pointer into the script, not a copy, so later changes to qp show
    // through it. Types not handled here leave the value untouched and still report success.
    if (type == 16) *static_cast<const uint8_t**>(value) = g_script->qp;
    if (type == 10) std::memcpy(value, g_script->param10, sizeof g_script->param10);
    if (type == 18) *static_cast<int32_t*>(value) = g_script->path;
    return 0;
  }
  hvq::Result Configure(int type, void*, void*) override {
    if (type != 12) return 0;
    ++g_script->configure12;
    return static_cast<hvq::Result>(g_script->configureResult);
  }

 private:
  // Pictures as the codec lays them out: the planes inside a bordered buffer.
  hvq::Result Run(void* input_ptr, void* output_ptr) {
    Script& s = *g_script;
    // Runs after the call counter is raised but before the last... fields are written, so a test
    // holding the thread here still sees the previous call's input.
    if (s.onDecode) s.onDecode();
    const auto* input = static_cast<ns_avc::hvqDecInput*>(input_ptr);
    auto* out = static_cast<hvqPictureRecord*>(output_ptr);
    const ns_avc::hvqDecInputItem& item = input->items[0];
    s.lastKind = item.kind;
    s.lastLength = item.length;
    s.lastBufferSize = item.bufferSize;
    s.lastFormat = out->format;
    s.lastSide.assign(static_cast<const uint8_t*>(item.sideInfo),
                      static_cast<const uint8_t*>(item.sideInfo) + item.sideInfoSize);
    if (item.kind == ns_avc::kInputNalList) {
      // Deep copies, because the units belong to the caller.
      std::vector<Bytes> list;
      for (int32_t i = 0; i < item.count; ++i) {
        list.emplace_back(item.nals[i].data, item.nals[i].data + item.nals[i].length);
      }
      s.nalLists.push_back(std::move(list));
    }
    int32_t r = 0;
    if (!s.results.empty()) {
      r = s.results.front();
      s.results.pop_front();
    }
    // A scripted failure comes after the input is recorded but before a buffer is requested; the
    // output record stays as it was.
    if (r != 0) return static_cast<hvq::Result>(r);
    const int w = s.width, h = s.height;
    if (s.initMode == 2) {  // parse only: the size, no pixels
      out->width = w;
      out->height = h;
      return 0;
    }
    if (s.out == Out::kNone) return 0;
    if ((s.sar[0] != 0 || s.sar[1] != 0) && out->paramBlock != nullptr && out->paramBlockSize >= 24) {
      std::memcpy(out->paramBlock, s.sar, sizeof s.sar);
    }
    ns_util::PictureGeometry g;
    ns_util::ComputeGeometry(w, h, &g);
    uintptr_t handle = 0;
    // A software picture needs room for its borders too; a surface only gets a w * h block, 512
    // bytes at the default 32 x 16.
    const int size = s.out == Out::kSurface ? w * h : static_cast<int>(g.buffer_size);
    if (s.init.pool->GetBuffer(&handle, size, 32) != 0 || handle == 0) return static_cast<hvq::Result>(-16);
    auto* base = reinterpret_cast<uint8_t*>(handle);
    out->width = w;
    out->height = h;
    out->regionX = out->regionY = 0;
    out->regionWidth = w;
    out->regionHeight = h;
    if (s.out == Out::kSurface) {
      out->format = ns_avc::kHwSurfaceFormat;
      out->plane[0] = base;
      out->plane[1] = out->plane[2] = nullptr;
      if (out->paramBlock == nullptr || out->paramBlockSize < ns_avc::kHwDescribedBlockSize) return -1;
      // The block receives the address of the descriptor, not its contents, so the script's
      // surface must stay in place while the receiver reads it. The offset counts 32-bit words,
      // and memcpy avoids any need for pointer alignment there.
      const ns_avc::hvqHwSurfaceDesc* address = &s.surface;
      std::memcpy(static_cast<int32_t*>(out->paramBlock) + ns_avc::kDescribedAddressWord, &address, sizeof address);
      return 0;
    }
    // Borders stay 0 while the picture rows get other values by default, so a reader that strays
    // into the border picks up different bytes.
    std::memset(base, 0, static_cast<size_t>(g.buffer_size));
    out->stride[0] = g.luma_stride;
    out->stride[1] = out->stride[2] = g.chroma_stride;
    out->plane[0] = base + g.y_offset;
    out->plane[1] = base + g.u_offset;
    out->plane[2] = base + g.v_offset;
    for (int y = 0; y < h; ++y) std::memset(out->plane[0] + y * g.luma_stride, s.fill, size_t(w));
    // Chroma has half the width and height: 32 x 16 gives 8 rows of 16 bytes. The two planes get
    // different values, so swapping them is noticeable.
    for (int y = 0; y < h / 2; ++y) {
      std::memset(out->plane[1] + y * g.chroma_stride, 0x80, size_t(w / 2));
      std::memset(out->plane[2] + y * g.chroma_stride, 0x90, size_t(w / 2));
    }
    // Swapped only after the fill, so the writes above stay inside the pool's buffer.
    if (s.out == Out::kOutside) out->plane[0] = g_outside;
    // The plane starts 8 bytes before the end of the buffer; at width 32 its first 16-byte row
    // already runs 8 bytes past it.
    if (s.out == Out::kOverrun) out->plane[2] = base + g.buffer_size - 8;
    return 0;
  }
};

inline hvqIDecoder* MakeScripted(int usage) { return new ScriptedDecoder(usage); }

class ScriptedCodec {
 public:
  ScriptedCodec() {
    // Set before the factory is installed, because the ScriptedDecoder constructor writes to it at
    // once. Use one ScriptedCodec at a time: destroying any of them clears the shared pointer.
    g_script = &script;
    hvq::InstallDecoderFactory(&MakeScripted);
  }
  ~ScriptedCodec() {
    hvq::InstallDecoderFactory(&ns_avc::CreateDecoderWrapper);
    g_script = nullptr;
  }
  Script script;
};

// Hardware surfaces: the scripted codec hands out NV12 surfaces of the CPU device.
struct Surfaces {
  Surfaces() {
    EXPECT_EQ(plat::gpu::d3d11_device::create(&device11, &context11), plat::gpu::s_ok);
    plat::gpu::texture2d_desc d;
    d.width = 64;
    d.height = 32;
    d.array_size = 4;
    d.format = plat::gpu::dxgi_format_nv12;
    EXPECT_EQ(device11->create_texture2d(d, nullptr, &array), plat::gpu::s_ok);
    EXPECT_EQ(plat::gpu::d3d9ex_device::create(&device9), plat::gpu::s_ok);
    EXPECT_EQ(device9->create_offscreen_plain_surface(64, 32, plat::gpu::d3dfmt_nv12, plat::gpu::d3dpool_default, &surface9, nullptr),
              plat::gpu::s_ok);
  }
  ~Surfaces() {
    surface9->release();
    device9->release();
    array->release();
    context11->release();
    device11->release();
  }
  // The pointers are copied without taking references, so the Surfaces object must outlive each
  // descriptor it returns. Kind 32 fills the D3D11 fields and any other kind the D3D9 ones; the
  // other set stays null.
  ns_avc::hvqHwSurfaceDesc Desc(int kind) const {
    ns_avc::hvqHwSurfaceDesc d{};
    d.device_type = kind;
    d.format = 2048;
    d.width = 64;
    d.height = 32;
    d.crop_x = 0;
    d.crop_y = 0;
    // Smaller than the 64 x 32 surface, so using the full size in place of the crop gives a
    // different result.
    d.crop_width = 60;
    d.crop_height = 30;
    if (kind == 32) {
      d.d3d11_device = device11;
      d.d3d11_context = context11;
      d.d3d11_texture_array = array;
      // A slice other than 0 of the four, so a reader that ignores the index picks the wrong one.
      d.d3d11_array_slice = 2;
    } else {
      d.d3d9_device = device9;
      d.d3d9_surface = surface9;
    }
    return d;
  }
  plat::gpu::d3d11_device* device11 = nullptr;
  plat::gpu::d3d11_device_context* context11 = nullptr;
  plat::gpu::d3d11_texture2d* array = nullptr;
  plat::gpu::d3d9ex_device* device9 = nullptr;
  plat::gpu::d3d9_surface* surface9 = nullptr;
};

}  // namespace Pelam::rxtest
