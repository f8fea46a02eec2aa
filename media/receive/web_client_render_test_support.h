// Test support of the web-client lite renderer: a callback that keeps what it is given, and
// the check that its tiles decode (djpeg) close to their source blocks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/base/ports.h"
#include "media/receive/as_web_client_lite_render.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace Pelam::webtest {

struct Tile {
  ASWebTileRecord record;
  std::vector<uint8_t> bytes;
  PelamSize imageSize;
  ASWebTileInfo info;
};

class RecordingCallback final : public IASWebClientLiteRenderCallback {
 public:
  void OnTile(const uint8_t* data, uint32_t length, const ASWebTileRecord* record, const PelamSize* imageSize,
              const PelamPoint*, const ASWebTileInfo* info) override {
    tiles.push_back({*record, std::vector<uint8_t>(data, data + length), *imageSize, *info});
  }
  void OnCursorImage(const uint8_t* png, uint32_t length, const PelamSize* size, const PelamRect* rect) override {
    pngs.emplace_back(png, png + length);
    pngSizes.push_back(*size);
    rects.push_back(*rect);
  }
  void OnCursorMove(const PelamRect* rect) override { moves.push_back(*rect); }
  std::vector<Tile> tiles;
  std::vector<std::vector<uint8_t>> pngs;
  std::vector<PelamSize> pngSizes;
  std::vector<PelamRect> rects, moves;
};

// A picture as delivered: format kind (1 I420, 6 I444), size and bytes.
struct Picture {
  uint32_t format;  // 1 I420, 6 I444
  uint32_t width, height;
  std::vector<uint8_t> bytes;
  const uint8_t* Y() const { return bytes.data(); }
};

// Smooth content (JPEG codes it well), shifted by `phase` so two pictures differ everywhere.
inline Picture Smooth(uint32_t format, uint32_t width, uint32_t height, int phase = 0) {
  Picture p{format, width, height, {}};
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t chroma = format == 1 ? luma / 4 : luma;
  p.bytes.resize(luma + 2 * chroma);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) p.bytes[y * width + x] = static_cast<uint8_t>(40 + (x + 2 * y + phase) % 160);
  std::memset(p.bytes.data() + luma, 110, chroma);
  std::memset(p.bytes.data() + luma + chroma, 150, chroma);
  return p;
}

// The luma of a JPEG through djpeg (-grayscale gives the Y component of a YCbCr JPEG).
inline std::vector<uint8_t> DecodeLuma(const std::vector<uint8_t>& jpeg, uint32_t* width, uint32_t* height) {
  const std::string in = tqn::test::tmp_path("tile.jpg");
  const std::string out = tqn::test::tmp_path("tile.pgm");
  tqn::test::write_file(in, jpeg);
  if (tqn::test::sh("djpeg -grayscale -pnm -outfile '" + out + "' '" + in + "'") != 0) return {};
  const std::vector<uint8_t> pgm = tqn::test::read_bytes(out);
  // "P5\n<w> <h>\n255\n" then the samples.
  unsigned w = 0, h = 0, max = 0;
  int consumed = 0;
  if (std::sscanf(reinterpret_cast<const char*>(pgm.data()), "P5 %u %u %u%n", &w, &h, &max, &consumed) != 3) return {};
  *width = w;
  *height = h;
  return std::vector<uint8_t>(pgm.begin() + consumed + 1, pgm.end());
}

// PSNR of a decoded tile's luma against the picture's block.
inline double TilePsnr(const std::vector<uint8_t>& jpeg, const Picture& p, const ASWebTileRecord& r) {
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> luma = DecodeLuma(jpeg, &w, &h);
  if (w != r.width || h != r.height || luma.size() < static_cast<size_t>(w) * h) return 0;
  double err = 0;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const double d = double(luma[y * w + x]) - double(p.Y()[(r.y + y) * p.width + r.x + x]);
      err += d * d;
    }
  }
  err /= double(w) * h;
  return err == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / err);
}

// Every type-3 tile alone and every type-2 tile after its level's last header decode close to
// their source blocks (minLowPsnr, when given, for tiles that may be at quality 40: level 0 and
// type 3); returns how many tiles were checked.
inline int CheckTiles(const std::vector<Tile>& tiles, const Picture& p, double minPsnr, double minLowPsnr = -1) {
  std::vector<uint8_t> header[3];
  int checked = 0;
  for (const Tile& t : tiles) {
    if (t.info.type == kASWebTileHeader) {
      header[t.info.quality] = t.bytes;
      continue;
    }
    std::vector<uint8_t> jpeg = t.info.type == kASWebTileWhole ? t.bytes : header[t.info.quality];
    if (t.info.type == kASWebTileWithoutHeader) jpeg.insert(jpeg.end(), t.bytes.begin(), t.bytes.end());
    const bool low = t.info.type == kASWebTileWhole || t.info.quality == 1;
    EXPECT_GE(TilePsnr(jpeg, p, t.record), low && minLowPsnr >= 0 ? minLowPsnr : minPsnr)
        << "block " << t.info.blockNumber << " type " << int(t.info.type) << " quality " << int(t.info.quality);
    ++checked;
  }
  return checked;
}

}  // namespace Pelam::webtest
