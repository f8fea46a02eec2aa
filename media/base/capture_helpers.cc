/*
 * Works out where a captured picture goes: a rectangle widened to whole chroma samples, and a GDI
 * transform that turns and mirrors the unit square. The routines keep no state and do not call one
 * another.
 */
#include "media/base/capture_helpers.h"

#include "platform/os/os.h"

namespace Pelam {

void AlignRectForFormat(int position[2], int size[2], int odd[2], int format, const PelamRect* rect) {
  position[0] = rect->x;
  position[1] = rect->y;
  size[0] = rect->width;
  size[1] = rect->height;
  odd[0] = 0;
  odd[1] = 0;
  // Vertical subsampling: I420, YV12, NV12.
  if (format == 5 || format == 6 || format == 9) {
    // The origin moves before the size is tested, because the move changes the size's parity: y 3,
    // height 5 becomes y 2, height 6 and needs no further row.
    if (position[1] & 1) {
      position[1] -= 1;
      size[1] += 1;
      odd[1] = 1;
    }
    if (size[1] & 1) size[1] += 1;
  }
  // Horizontal subsampling: every YUV format with halved chroma.
  if (format >= 5 && format <= 9) {
    if (position[0] & 1) {
      position[0] -= 1;
      size[0] += 1;
      odd[0] = 1;
    }
    if (size[0] & 1) size[0] += 1;
  }
}

bool BuildOrientationTransform(int rotation, bool mirrorX, bool mirrorY, plat::win::xform* out) {
  plat::win::xform rot;
  switch (rotation) {
    case 1:
      // The offsets bring the turned square back into 0..1: here x' = 1 - y and y' = x.
      rot = plat::win::xform{0, 1, -1, 0, 1, 0};
      break;
    case 2:
      rot = plat::win::xform{-1, 0, 0, -1, 1, 1};
      break;
    case 3:
      rot = plat::win::xform{0, -1, 1, 0, 0, 1};
      break;
    default:
      break;
  }
  plat::win::xform mirror;
  if (mirrorX) {
    mirror.eM11 = -1;
    mirror.eDx = 1;
  }
  if (mirrorY) {
    mirror.eM22 = -1;
    mirror.eDy = 1;
  }
  return plat::win::combine_transform(out, &rot, &mirror);
}

bool util_is_windows_version_or_greater(unsigned minor) { return plat::os::is_version_at_least(6, minor, 0); }

bool IsVistaOrLater() {
  return plat::os::identity().platform_id == 2 && plat::os::is_version_at_least(6, 0, 0);
}

}  // namespace Pelam
