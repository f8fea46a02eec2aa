// The AS-to-video converter facade and its crop control. The handle is the engine converter's
// region selector: for every frame it picks the window of the shared screen that becomes the
// picture - none (the whole frame), a window that follows the pointer, or a window the
// application pans in quarter steps - under the handle's lock, as the application changes the
// settings on its own threads while frames arrive on the engine's.
#include <algorithm>
#include <mutex>

#include "media/veneer/veneer_units.h"
#include "platform/clock/clock.h"

namespace Veneer {

using namespace detail;

namespace {

using Guard = std::lock_guard<plat::sync::critical_section>;

// In one axis: a window smaller than the frame is moved inside it, one as large or larger is
// centred (its origin may be negative).
int32_t FitAxis(int64_t origin, int32_t window, int32_t frame) {
  if (window < frame) {
    if (origin + window > frame) origin = frame - window;
    if (origin < 0) origin = 0;
    return static_cast<int32_t>(origin);
  }
  return static_cast<int32_t>((static_cast<int64_t>(frame) - window) / 2);
}

bool Overlaps(const Pelam::PelamRect& r, int32_t width, int32_t height) {
  const int64_t left = std::max<int64_t>(r.x, 0);
  const int64_t top = std::max<int64_t>(r.y, 0);
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(r.x) + r.width, width);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(r.y) + r.height, height);
  return left < right && top < bottom;
}

}  // namespace

void CVeneer_AS2VideoConverter_Unit::Teardown() { ReleaseField(converter); }

HRESULT CVeneer_AS2VideoConverter_Unit::SelectRegion(const Pelam::PelamSize* frame, const Pelam::PelamPoint* pointer,
                                                     const Pelam::PelamRect* pointerRect, Pelam::PelamRect* output) {
  Guard guard(lock);
  if (cropMode == 0 || cropWidth == 0 || cropHeight == 0) return 1;
  if (frame == nullptr || output == nullptr) return 1;
  const int32_t w = frame->width;
  const int32_t h = frame->height;

  if (cropMode == 1) {
    int64_t x = originX;
    int64_t y = originY;
    // The window moves only when the pointer leaves its inner part (the window less a sixth of
    // its width and height on each side), by the least distance that takes the pointer in.
    if (pointerRect != nullptr && pointer != nullptr && Overlaps(*pointerRect, w, h)) {
      const int32_t dx = cropWidth / 6;
      const int32_t dy = cropHeight / 6;
      int64_t innerX = x + dx;
      int64_t innerY = y + dy;
      const int64_t innerW = static_cast<int64_t>(cropWidth) - 2 * dx;
      const int64_t innerH = static_cast<int64_t>(cropHeight) - 2 * dy;
      if (pointer->x > innerX + innerW) {
        innerX = pointer->x - innerW;
      } else if (pointer->x < innerX) {
        innerX = pointer->x;
      }
      if (pointer->y > innerY + innerH) {
        innerY = pointer->y - innerH;
      } else if (pointer->y < innerY) {
        innerY = pointer->y;
      }
      x = innerX - dx;
      y = innerY - dy;
    }
    const int32_t fittedX = FitAxis(x, cropWidth, w);
    const int32_t fittedY = FitAxis(y, cropHeight, h);
    // After each move the window stays put for at least 1000 ms (the tick wraps at 2^32).
    const uint32_t now = plat::clock::tick32_ms();
    if (fittedX == originX && fittedY == originY) {
      originTick = now;
      originValid = 1;
    } else if (originValid != 0 && now - originTick <= 1000u) {
      // Held: this frame keeps the window where it is.
    } else {
      originX = fittedX;
      originY = fittedY;
      originTick = now;
      originValid = 1;
    }
  } else if (cropMode == 2) {
    const int32_t stepX = cropWidth / 4;
    const int32_t stepY = cropHeight / 4;
    int64_t x = originX;
    int64_t y = originY;
    for (int32_t command : panCommands) {
      switch (command) {
        case 0: x -= stepX; break;
        case 1: x += stepX; break;
        case 2: y -= stepY; break;
        case 3: y += stepY; break;
        case 4:
          x = (static_cast<int64_t>(w) - cropWidth) / 2;
          y = (static_cast<int64_t>(h) - cropHeight) / 2;
          break;
        default: break;
      }
    }
    panCommands.clear();
    originX = FitAxis(x, cropWidth, w);
    originY = FitAxis(y, cropHeight, h);
  }

  // The output is the part of the window inside the frame; an empty one leaves it as it was.
  const int64_t left = std::max<int64_t>(originX, 0);
  const int64_t top = std::max<int64_t>(originY, 0);
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(originX) + cropWidth, w);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(originY) + cropHeight, h);
  if (left < right && top < bottom) {
    *output = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
               static_cast<int32_t>(bottom - top)};
  }
  return 0;
}

HRESULT CVeneer_AS2VideoConverter::CreateConverter(CVeneer_AS2VideoConverter_Unit** handle) {
  Root* root = content;
  return CreateHandle(handle, static_cast<CVeneer_ASSharedData*>(this), [&](CVeneer_AS2VideoConverter_Unit* unit) {
    // No frame allocator: the engine's shared one.
    const HRESULT hr = root->CreateASData2VideoFrameConverter(unit, nullptr, &unit->converter);
    return hr < 0 || unit->converter == nullptr ? kFail : kOk;
  });
}

HRESULT CVeneer_AS2VideoConverter::DestroyConverter(CVeneer_AS2VideoConverter_Unit* handle) {
  return DestroyHandle(handle);
}

HRESULT CVeneer_AS2VideoConverter::SetCropSize(CVeneer_AS2VideoConverter_Unit* handle, const Pelam::PelamSize* size) {
  if (handle == nullptr || size == nullptr) return kNull;
  Guard guard(handle->lock);
  handle->cropWidth = size->width;
  handle->cropHeight = size->height;
  return kOk;
}

HRESULT CVeneer_AS2VideoConverter::SetCropMode(CVeneer_AS2VideoConverter_Unit* handle, uintptr_t mode) {
  if (handle == nullptr) return kNull;
  Guard guard(handle->lock);
  handle->cropMode = static_cast<int32_t>(mode);
  return kOk;
}

// Commands are only taken in pan mode and only used by the next frame.
HRESULT CVeneer_AS2VideoConverter::AddPanCommand(CVeneer_AS2VideoConverter_Unit* handle, uintptr_t command) {
  if (handle == nullptr) return kNull;
  Guard guard(handle->lock);
  if (handle->cropMode == 2) handle->panCommands.push_back(static_cast<int32_t>(command));
  return kOk;
}

}  // namespace Veneer
