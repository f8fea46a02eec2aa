#include "media/base/capture_helpers.h"

#include "platform/os/os.h"

namespace Pelam {

void AlignDrawCrop(const PelamRect* crop, int layout, int origin[2], int size[2], int shift[2]) {
  origin[0] = crop->x;
  origin[1] = crop->y;
  size[0] = crop->width;
  size[1] = crop->height;
  shift[0] = 0;
  shift[1] = 0;
  // Vertical subsampling: I420, YV12, NV12.
  if (layout == 5 || layout == 6 || layout == 9) {
    if (origin[1] & 1) {
      origin[1] -= 1;
      size[1] += 1;
      shift[1] = 1;
    }
    if (size[1] & 1) size[1] += 1;
  }
  // Horizontal subsampling: every YUV layout with halved chroma.
  if (layout >= 5 && layout <= 9) {
    if (origin[0] & 1) {
      origin[0] -= 1;
      size[0] += 1;
      shift[0] = 1;
    }
    if (size[0] & 1) size[0] += 1;
  }
}

bool MakeGdiPlacementTransform(int rotation, bool flipHorizontal, bool flipVertical, plat::win::xform* out) {
  plat::win::xform rot;
  switch (rotation) {
    case 1:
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
  if (flipHorizontal) {
    mirror.eM11 = -1;
    mirror.eDx = 1;
  }
  if (flipVertical) {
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
