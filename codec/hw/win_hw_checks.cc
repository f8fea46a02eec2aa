/*
 * Loads four Windows graphics libraries on request and uses them to answer two questions: whether
 * the displays hang on a single adapter, and whether the GPU's vendor and model are accepted. The
 * Load functions fill global records that the checks read, so a check made without its library
 * ends in kKindNoCheck. A refusal is kKindRefused, which lets a caller tell a no from an
 * unanswered question.
 */
#include "codec/hw/win_hw_checks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "codec/util/cpu.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/video.h"
#include "platform/module/module.h"

#define HVQ_SITE_BASE 0xB800

namespace ns_avc {
namespace {

constexpr uint32_t kKindRefused = hvq::kGeneric;  // 0xffff
constexpr uint32_t kKindNoCheck = 256;            // 0xff00
constexpr uint32_t kD3dSdkVersion = 32;

using Create9Ex = int32_t (*)(uint32_t sdk, void** out);
using CreateFactory = int32_t (*)(const void* riid, void** out);

hvqHwLibraryRecord g_d3d9, g_dxva2, g_d3d11, g_dxgi;

// The library by its name (a Windows twin loads from the system directory only).
hvq::Result Load(hvqHwLibraryRecord* rec, const char* name, const char* entry) {
  if (rec->loaded) return 0;
  if (rec->module != nullptr) plat::module::unload(static_cast<plat::module::module_handle>(rec->module));
  *rec = {};
  plat::module::module_handle m = plat::module::load(name);
  void* e = m != nullptr ? plat::module::symbol(m, entry) : nullptr;
  // A missing library and a missing entry point end alike, with the record left empty; it is
  // filled only when both are there.
  if (e == nullptr) {
    if (m != nullptr) plat::module::unload(m);
    return HVQ_FAIL(hvq::kNotInitialised);
  }
  rec->module = m;
  rec->loaded = 1;
  rec->entry = e;
  return 0;
}

void Unload(hvqHwLibraryRecord* rec) {
  if (rec->module != nullptr) plat::module::unload(static_cast<plat::module::module_handle>(rec->module));
  *rec = {};
}

template <class T>
void Release(T*& p) {
  // Clearing the pointer matters to the enumeration loops, which test it again after the next call
  // and must not see the object just released.
  if (p != nullptr) p->release();
  p = nullptr;
}

bool Contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

// Leading decimal digits of s from pos (0 when none).
long LeadingNumber(const std::string& s, size_t pos) {
  // The bound on n stops very long digit runs before they overflow: the result has at most seven
  // digits. "3000;9.18" gives 3000, as the semicolon ends the number.
  long n = 0;
  for (size_t i = pos; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && n < 1000000; ++i) {
    n = n * 10 + (s[i] - '0');
  }
  return n;
}

std::string Lower(std::string s) {
  // The unsigned char cast is needed because tolower is undefined for negative values, which a
  // plain char can hold.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

hvq::Result LoadD3d9() { return Load(&g_d3d9, "d3d9", "Direct3DCreate9Ex"); }
hvq::Result LoadDxva2() { return Load(&g_dxva2, "dxva2", "DXVA2CreateDirect3DDeviceManager9"); }
hvq::Result LoadD3d11() { return Load(&g_d3d11, "d3d11", "D3D11CreateDevice"); }
hvq::Result LoadDxgi() { return Load(&g_dxgi, "dxgi", "CreateDXGIFactory"); }
void UnloadHwDecodeLibraries() {
  Unload(&g_d3d9);
  Unload(&g_dxva2);
  Unload(&g_d3d11);
  Unload(&g_dxgi);
}
const hvqHwLibraryRecord& HwLibraryD3d9() { return g_d3d9; }
const hvqHwLibraryRecord& HwLibraryDxva2() { return g_dxva2; }
const hvqHwLibraryRecord& HwLibraryD3d11() { return g_d3d11; }
const hvqHwLibraryRecord& HwLibraryDxgi() { return g_dxgi; }

hvq::Result CheckDisplays() {
  if (g_dxgi.loaded && g_d3d11.loaded) {
    void* f = nullptr;
    if (plat::gpu::succeeded(reinterpret_cast<CreateFactory>(g_dxgi.entry)(nullptr, &f)) && f != nullptr) {
      auto* factory = static_cast<plat::gpu::dxgi_factory*>(f);
      // Counts adapters that have at least one output, not the outputs: two monitors on one card
      // count as 1 and pass, while one monitor on each of two cards gives 2 and is refused. With 0
      // the answer is left to Direct3D 9 below.
      int with_outputs = 0;
      plat::gpu::dxgi_adapter* a = nullptr;
      for (uint32_t i = 0; plat::gpu::succeeded(factory->enum_adapters(i, &a)) && a != nullptr; ++i) {
        plat::gpu::dxgi_output* o = nullptr;
        int outputs = 0;
        while (plat::gpu::succeeded(a->enum_outputs(static_cast<uint32_t>(outputs), &o)) && o != nullptr) {
          Release(o);
          ++outputs;
        }
        if (outputs > 0) ++with_outputs;
        Release(a);
      }
      Release(factory);
      if (with_outputs == 1) return 0;
      if (with_outputs >= 2) return HVQ_FAIL(kKindRefused);
    }
  }
  if (g_d3d9.loaded) {
    void* d = nullptr;
    if (plat::gpu::succeeded(reinterpret_cast<Create9Ex>(g_d3d9.entry)(kD3dSdkVersion, &d)) && d != nullptr) {
      auto* d3d = static_cast<plat::gpu::direct3d9ex*>(d);
      hvq::Result r = 0;
      // Direct3D 9 lists an adapter entry per monitor, so entries of one card are recognised by
      // their equal LUID. A second, different LUID is a refusal. Errors end the loop through r, so
      // d3d is released on every way out.
      bool have_first = false;
      uint64_t first = 0;
      for (uint32_t i = 0; i < d3d->get_adapter_count() && hvq::Succeeded(r); ++i) {
        if (d3d->get_adapter_monitor(i) == 0) continue;
        uint64_t luid = 0;
        if (plat::gpu::failed(plat::gpu::d3d9ex_get_adapter_luid(d3d, i, &luid))) {
          r = HVQ_FAIL(kKindNoCheck);
        } else if (!have_first) {
          have_first = true;
          first = luid;
        } else if (luid != first) {
          r = HVQ_FAIL(kKindRefused);
        }
      }
      Release(d3d);
      return r;
    }
  }
  return HVQ_FAIL(kKindNoCheck);
}

std::string GpuVendorText(const plat::gpu::d3d9_adapter_identifier& id) {
  // The version holds four 16-bit parts, highest first: hi 0x00090012 and lo 0x000D0A1B print as
  // 9.18.13.2587.
  const uint32_t hi = static_cast<uint32_t>(id.driver_version >> 32);
  const uint32_t lo = static_cast<uint32_t>(id.driver_version & 0xFFFFFFFFu);
  char tail[160];
  std::snprintf(tail, sizeof tail, ";%u.%u.%u.%u;V-%x;D-%x;S-%x;R-%x", hi >> 16, hi & 0xFFFF, lo >> 16, lo & 0xFFFF,
                id.vendor_id, id.device_id, id.sub_sys_id, id.revision);
  std::string text = id.description + tail;
  // The cut at 255 falls on the end, so the description at the front survives longest. Lower case
  // is what GpuVendorDecision searches for.
  if (text.size() > 255) text.resize(255);
  return Lower(text);
}

hvq::Result GpuVendorDecision(const std::string& gpu, const std::string& cpu) {
  // This processor rule comes first and accepts whatever the GPU text says. Both texts must
  // already be in lower case.
  if (Contains(cpu, "amd") && (Contains(cpu, "gx-4") || Contains(cpu, "gx-2"))) return 0;
  const bool intel = Contains(gpu, "intel");
  const bool nvidia = Contains(gpu, "nvidia");
  if (intel) {
    if (Contains(gpu, "hd graphics")) {
      // The tail added by GpuVendorText has no blanks, so the last blank lies in the description,
      // usually before the model number. "hd graphics 4000;" gives 4000 and passes, 3000 is
      // refused, and "hd graphics;" gives 0 and is refused too.
      const size_t blank = gpu.rfind(' ');
      const long n = blank == std::string::npos ? 0 : LeadingNumber(gpu, blank + 1);
      if (n == 0 || (n >= 1001 && n <= 3999)) return HVQ_FAIL(kKindRefused);
    }
    // A text that names both vendors must also pass the NVIDIA rules below.
    if (!nvidia) return 0;
  }
  if (!nvidia) return HVQ_FAIL(kKindRefused);
  if (Contains(gpu, "geforce")) {
    long n = 0;
    // Tries the word after each blank until one starts with a number: "nvidia geforce gtx 660"
    // skips two words and passes with 660, "geforce gt 540m" gives 540 and is refused. Without a
    // number n stays 0, also a refusal. NVIDIA names without "geforce" skip this test.
    for (size_t b = gpu.find(' '); b != std::string::npos && n == 0; b = gpu.find(' ', b + 1)) {
      n = LeadingNumber(gpu, b + 1);
    }
    if (n < 600) return HVQ_FAIL(kKindRefused);
  }
  return 0;
}

hvq::Result CheckGpuVendor() {
  if (!g_d3d9.loaded) return HVQ_FAIL(kKindNoCheck);
  void* d = nullptr;
  if (plat::gpu::failed(reinterpret_cast<Create9Ex>(g_d3d9.entry)(kD3dSdkVersion, &d)) || d == nullptr) {
    return HVQ_FAIL(kKindNoCheck);
  }
  auto* d3d = static_cast<plat::gpu::direct3d9ex*>(d);
  plat::gpu::d3d9_adapter_identifier id;
  // Only adapter 0 is judged. The object is released before the result is tested, so both outcomes
  // free it.
  const bool ok = plat::gpu::succeeded(d3d->get_adapter_identifier(0, 0, &id));
  Release(d3d);
  if (!ok) return HVQ_FAIL(kKindNoCheck);
  // One byte more than the 48 passed on, and zeroed, so the text stays terminated even when all 48
  // are filled.
  char brand[49] = {};
  ns_util::GetCpuBrandString(brand, 48);
  return GpuVendorDecision(GpuVendorText(id), Lower(brand));
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
