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

// A rectangle of a picture format rounded out to whole chroma samples: its position, its size
// and the odd flags {x, y} (the wanted part starts one sample inside the rounded rectangle).
// Formats 5, 6 and 9 halve chroma both ways, 7 and 8 horizontally; others are left as they are.
void AlignRectForFormat(int position[2], int size[2], int odd[2], int format, const PelamRect* rect);

// The unit placement transform of a GDI picture: the rotation (0-3 quarter turns) combined with
// the mirrors (x, then y).
bool BuildOrientationTransform(int rotation, bool mirrorX, bool mirrorY, plat::win::xform* out);

// True when the system version is at least 6.minor with service pack 0.
bool util_is_windows_version_or_greater(unsigned minor);
// True on an NT system whose major version is above 5.
bool IsVistaOrLater();

}  // namespace Pelam
