// The graphics libraries a hardware decode core works with, and the two machine checks the
// hardware-decoder pool runs before it trusts the GPU: the displays must hang on one adapter,
// and the GPU must be one whose H.264 decoding is known to match the software decoder.
//
// On Linux the libraries are the graphics stack's built-in stand-ins (simulation only: no GPU
// is used); without them registered nothing loads, the probe fails and decoding stays in
// software. The names go through plat::module, which loads no file placed beside the program.
#pragma once

#include <string>

#include "codec/api/result.h"

namespace plat::gpu {
struct d3d9_adapter_identifier;
}

namespace ns_avc {

// One record per library, process-wide: {module handle, loaded flag, entry point}. A loaded
// record answers 0 at once; a failed load frees the library and clears the record (0xfff8).
// Loaded and unloaded under the pool's lock only.
struct hvqHwLibraryRecord {
  void* module = nullptr;
  int loaded = 0;
  void* entry = nullptr;
};
hvq::Result LoadD3d9();   // "d3d9" with "Direct3DCreate9Ex"
hvq::Result LoadDxva2();  // "dxva2" with "DXVA2CreateDirect3DDeviceManager9"
hvq::Result LoadD3d11();  // "d3d11" with "D3D11CreateDevice"
hvq::Result LoadDxgi();   // "dxgi" with "CreateDXGIFactory"
void UnloadHwDecodeLibraries();
// The records, for the core's device creation and tests.
const hvqHwLibraryRecord& HwLibraryD3d9();
const hvqHwLibraryRecord& HwLibraryDxva2();
const hvqHwLibraryRecord& HwLibraryD3d11();
const hvqHwLibraryRecord& HwLibraryDxgi();

// Displays: one adapter with outputs (DXGI), or every monitor's Direct3D 9 adapter with the
// same identifier, passes; two adapters fail with 0xffff; no way to tell fails with 0xff00.
hvq::Result CheckDisplays();
// GPU vendor: adapter 0's identifier as text and the processor brand decide (0xffff: a GPU
// known to decode differently or an unknown vendor; 0xff00: no Direct3D 9).
hvq::Result CheckGpuVendor();

// The parts of the vendor check: the GPU text ("description;a.b.c.d;V-vendor;D-device;S-subsys;
// R-revision", ids in lower-case hexadecimal, at most 255 characters, lower case), and the
// decision over it and the lower-case processor brand.
std::string GpuVendorText(const plat::gpu::d3d9_adapter_identifier& id);
hvq::Result GpuVendorDecision(const std::string& gpu, const std::string& cpu);

}  // namespace ns_avc
