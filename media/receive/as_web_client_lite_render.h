// A shared-screen consumer for a light web client: decoded screen pictures become JPEG tiles of
// 64 x 64-pixel blocks (changed blocks only, at a low or high quality, with the JPEG table
// header shared per quality level) and pointer shapes become PNG images.
#pragma once

#include <cstdint>

#include "media/base/tqn_unknown.h"

namespace Pelam {

struct PelamRect;
struct PelamSize;
struct PelamPoint;

// One entry of a picture's output list.
struct ASWebTileRecord {
  uint32_t x, y, width, height;  // the block within the image; zero in header records
  const uint8_t* data;           // JPEG bytes
  uint32_t length;
  uint32_t blockNumber;  // 1 + row x blocks per row + column; 0 for the whole picture and headers
  uint8_t type;          // kASWebTileHeader, kASWebTileWithoutHeader or kASWebTileWhole
  uint8_t quality;       // quality level + 1 for types 1 and 2; 0 for type 3
};

enum : uint8_t {
  kASWebTileHeader = 1,         // the shared table header of a quality level
  kASWebTileWithoutHeader = 2,  // a tile to be put after its level's shared header
  kASWebTileWhole = 3,          // a complete JPEG
};

struct ASWebTileInfo {
  uint32_t blockNumber;
  uint8_t type;
  uint8_t quality;
};

// Implemented by the renderer's owner; called on the delivering thread.
class IASWebClientLiteRenderCallback {
 public:
  // imageSize is the delivered rectangle's size; senderScreen the delivery's record as given.
  virtual void OnTile(const uint8_t* data, uint32_t length, const ASWebTileRecord* record, const PelamSize* imageSize,
                      const PelamPoint* senderScreen, const ASWebTileInfo* info) = 0;
  virtual void OnCursorImage(const uint8_t* png, uint32_t length, const PelamSize* size, const PelamRect* rect) = 0;
  virtual void OnCursorMove(const PelamRect* rect) = 0;

 protected:
  ~IASWebClientLiteRenderCallback() = default;
};

// The renderer's ITqnUnknown (ask for IASInput, IASInputGuard, IInputExtra); 0x80000001 for a
// null callback or when TurboJPEG or libpng cannot be had. The callback must outlive it.
HRESULT CreateASWebClientLiteRender(IASWebClientLiteRenderCallback* callback, ITqnUnknown** render);

// Test hook: the bit depth handed to libpng (0 restores 8), to make libpng fail on purpose.
void SetWebClientPngBitDepthForTesting(int depth);

}  // namespace Pelam
