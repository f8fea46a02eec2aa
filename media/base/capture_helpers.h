// Small helpers of the capture and screen-share side that drawing contexts and render objects
// share: device-object release, crop alignment for subsampled layouts, the GDI placement
// transform and the Windows version checks.
#pragma once

#include <cstdint>

#include "media/base/video_frame.h"
#include "platform/gpu/gpu.h"
#include "platform/win/gdi.h"

namespace Pelam {

// Releases a device object and reports whether the release faulted (*faulted 0 or 1); callers
// clear their pointer. A fault scripted for "Release" (plat::gpu's test injection) is raised after
// the count was given back, so a faulting release never leaks in the tests.
template <class T>
uint32_t SehRelease(T* object, int* faulted) {
  if (faulted) *faulted = 0;
  if (object == nullptr) return 0;
  const uint32_t left = object->release();
  try {
    plat::gpu::hresult ignored;
    plat::gpu::take_injection("Release", &ignored);
  } catch (const plat::gpu::device_fault&) {
    if (faulted) *faulted = 1;
  }
  return left;
}

// The crop of a drawing layout rounded out to whole chroma samples: origin, size and the shift of
// the wanted part inside the rounded crop.
void AlignDrawCrop(const PelamRect* crop, int layout, int origin[2], int size[2], int shift[2]);

// The unit placement transform of a GDI picture: the rotation (0-3 quarter turns) followed by
// the mirrors. Note the order: (rotation, horizontal, vertical).
bool MakeGdiPlacementTransform(int rotation, bool flipHorizontal, bool flipVertical, plat::win::xform* out);

// True when the system version is at least 6.minor with service pack 0.
bool util_is_windows_version_or_greater(unsigned minor);
// True on an NT system whose major version is above 5.
bool IsVistaOrLater();

}  // namespace Pelam
