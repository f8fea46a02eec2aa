// The web-client lite renderer fed with crafted I420 and I444 pictures and pointers: its tiles
// decoded by djpeg and compared with their source blocks, the block states across pictures, the
// quantiser-map rule, the PNG pointers decoded by libpng, and the refusals.
#include "media/receive/as_web_client_lite_render.h"
#include "media/receive/web_client_render_test_support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/base/ports.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace Pelam {
namespace {

using namespace webtest;

// Paints a luma square (a change confined to a block).
void Paint(Picture& p, uint32_t x, uint32_t y, uint32_t side, uint8_t v) {
  for (uint32_t r = 0; r < side; ++r) std::memset(p.bytes.data() + (y + r) * p.width + x, v, side);
}

class Renderer {
 public:
  Renderer() {
    EXPECT_EQ(CreateASWebClientLiteRender(&callback, object.Receive()), PELAM_OK);
    EXPECT_EQ(QueryInterfaceAs(object.get(), input.Receive()), PELAM_OK);
    EXPECT_EQ(QueryInterfaceAs(object.get(), extra.Receive()), PELAM_OK);
  }
  HRESULT Send(const Picture& p, PelamRect rect = {}) {
    if (rect.width == 0) rect = {0, 0, static_cast<int32_t>(p.width), static_cast<int32_t>(p.height)};
    const VideoFormat format{p.format, 0, p.width, p.height};
    const PelamPoint screen{1920, 1080};
    return input->Deliver(1, p.bytes.data(), static_cast<uint32_t>(p.bytes.size()), &format, &rect, nullptr, 0,
                          &screen, 0);
  }
  RecordingCallback callback;
  CTqnPtr<ITqnUnknown> object;
  CTqnPtr<IASInput> input;
  CTqnPtr<IInputExtra> extra;
};

TEST(WebClientLiteRender, FirstPictureGoesWholeThenLowBlocksOnceAtHighQualityThenNothing) {
  for (uint32_t format : {1u, 6u}) {
    Renderer r;
    const Picture p = Smooth(format, 256, 192);  // 4 x 3 blocks
    ASSERT_EQ(r.Send(p), PELAM_OK);
    // New geometry: the whole rectangle at quality 40, with its level's header first.
    ASSERT_EQ(r.callback.tiles.size(), 2u);
    EXPECT_EQ(r.callback.tiles[0].info.type, kASWebTileHeader);
    EXPECT_EQ(r.callback.tiles[0].info.quality, 1);
    EXPECT_EQ(r.callback.tiles[1].info.type, kASWebTileWithoutHeader);
    EXPECT_EQ(r.callback.tiles[1].info.blockNumber, 0u);
    EXPECT_EQ(r.callback.tiles[1].record.width, 256u);
    EXPECT_EQ(r.callback.tiles[1].imageSize.width, 256);
    EXPECT_EQ(CheckTiles(r.callback.tiles, p, 30), 1);
    const Tile firstHeader = r.callback.tiles[0];

    // Unchanged: every block sent at 40 goes once more at 85.
    r.callback.tiles.clear();
    ASSERT_EQ(r.Send(p), PELAM_OK);
    int blocks = 0;
    for (const Tile& t : r.callback.tiles) {
      if (t.info.type == kASWebTileHeader) continue;
      EXPECT_EQ(t.info.quality, 2);
      EXPECT_EQ(t.info.blockNumber, static_cast<uint32_t>(++blocks));
    }
    EXPECT_EQ(blocks, 12);
    EXPECT_EQ(r.callback.tiles[0].info.type, kASWebTileHeader);
    EXPECT_EQ(CheckTiles(r.callback.tiles, p, 30), 12) << format;

    // Unchanged again: nothing.
    r.callback.tiles.clear();
    ASSERT_EQ(r.Send(p), PELAM_OK);
    EXPECT_TRUE(r.callback.tiles.empty());

    // A rectangle of another size goes whole at 40 (its header already sent: type 2 only).
    ASSERT_EQ(r.Send(p, {64, 64, 128, 128}), PELAM_OK);
    ASSERT_EQ(r.callback.tiles.size(), 1u);
    EXPECT_EQ(r.callback.tiles[0].info.blockNumber, 0u);
    EXPECT_EQ(r.callback.tiles[0].info.quality, 1);
    EXPECT_EQ(r.callback.tiles[0].record.x, 64u);
    EXPECT_EQ(r.callback.tiles[0].imageSize.width, 128);
    // Its header is the level's stored one: it decodes after the first picture's header.
    EXPECT_EQ(r.callback.tiles[0].info.type, kASWebTileWithoutHeader);
    EXPECT_EQ(CheckTiles({firstHeader, r.callback.tiles[0]}, p, 30), 1) << format;
  }
}

TEST(WebClientLiteRender, ChangedBlocksGoAtTheQualityTheQuantiserMapChooses) {
  struct Case {
    const char* name;
    int cellValue;  // -1: no map
    uint8_t quality;
  };
  const Case cases[] = {{"no map", -1, 1}, {"fine cells", 10, 2}, {"zero cells count 30", 0, 1}, {"coarse", 28, 1},
                        {"just fine", 27, 2}};
  for (const Case& c : cases) {
    Renderer r;
    Picture p = Smooth(1, 256, 192);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(r.Send(p), PELAM_OK);  // whole at 40, blocks at 85, then settled
    if (c.cellValue >= 0) {
      const std::vector<uint8_t> map(16 * 12, static_cast<uint8_t>(c.cellValue));
      EXPECT_EQ(r.extra->ReceiveExtra("decode_qp_info", map.data(), static_cast<uint32_t>(map.size())), PELAM_OK);
    }
    EXPECT_EQ(r.extra->ReceiveExtra("other", nullptr, 0), PELAM_OK);
    Paint(p, 70, 70, 20, 250);  // block (1, 1): number 6
    r.callback.tiles.clear();
    ASSERT_EQ(r.Send(p), PELAM_OK);
    std::vector<Tile> blocks;
    for (const Tile& t : r.callback.tiles)
      if (t.info.type != kASWebTileHeader) blocks.push_back(t);
    ASSERT_EQ(blocks.size(), 1u) << c.name;
    EXPECT_EQ(blocks[0].info.blockNumber, 6u) << c.name;
    EXPECT_EQ(blocks[0].info.quality, c.quality) << c.name;
    EXPECT_EQ(blocks[0].record.x, 64u);
    EXPECT_EQ(blocks[0].record.y, 64u);
  }
}

TEST(WebClientLiteRender, EdgeBlocksAndOffsetRectangles) {
  Renderer r;
  const Picture p = Smooth(6, 200, 150);
  const PelamRect rect{10, 6, 150, 100};  // 3 x 2 blocks, the last ones narrower
  ASSERT_EQ(r.Send(p, rect), PELAM_OK);
  ASSERT_EQ(r.Send(p, rect), PELAM_OK);
  std::vector<uint32_t> widths;
  for (const Tile& t : r.callback.tiles)
    if (t.info.type == kASWebTileWithoutHeader && t.info.blockNumber != 0) widths.push_back(t.record.width);
  EXPECT_EQ(widths, (std::vector<uint32_t>{64, 64, 22, 64, 64, 22}));
  EXPECT_EQ(CheckTiles(r.callback.tiles, p, 30), 7);
}

TEST(WebClientLiteRender, NoisyLargePictureStaysInsideTheJpegBuffer) {
  Renderer r;
  Picture p{1, 3840, 2160, std::vector<uint8_t>(3840 * 2160 * 3 / 2)};
  std::mt19937 random(7);
  for (auto& b : p.bytes) b = static_cast<uint8_t>(random());
  ASSERT_EQ(r.Send(p), PELAM_OK);
  for (auto& b : p.bytes) b = static_cast<uint8_t>(random());
  ASSERT_EQ(r.Send(p), PELAM_OK);
  EXPECT_FALSE(r.callback.tiles.empty());
}

TEST(WebClientLiteRender, RefusesBadPictures) {
  Renderer r;
  const Picture p = Smooth(1, 128, 64);
  const auto n = static_cast<uint32_t>(p.bytes.size());
  struct Case {
    const char* name;
    VideoFormat format;
    PelamRect rect;
    uint32_t length;
  };
  const Case cases[] = {
      {"kind 2", {2, 0, 128, 64}, {0, 0, 128, 64}, n},
      {"zero width", {1, 0, 0, 64}, {0, 0, 1, 1}, n},
      {"rectangle past the width", {1, 0, 128, 64}, {100, 0, 29, 64}, n},
      {"rectangle past the height", {1, 0, 128, 64}, {0, 1, 128, 64}, n},
      {"negative x", {1, 0, 128, 64}, {-1, 0, 10, 10}, n},
      {"empty rectangle", {1, 0, 128, 64}, {0, 0, 0, 64}, n},
      {"short", {1, 0, 128, 64}, {0, 0, 128, 64}, n - 1},
      {"long", {1, 0, 128, 64}, {0, 0, 128, 64}, n + 1},
      {"I444 length of I420", {6, 0, 128, 64}, {0, 0, 128, 64}, n},
  };
  std::vector<uint8_t> padded(p.bytes);
  padded.push_back(0);
  for (const Case& c : cases) {
    const PelamPoint screen{0, 0};
    EXPECT_EQ(r.input->Deliver(0, padded.data(), c.length, &c.format, &c.rect, nullptr, 0, &screen, 0), PELAM_E_FAIL)
        << c.name;
  }
  EXPECT_EQ(r.input->Deliver(0, nullptr, n, nullptr, nullptr, nullptr, 0, nullptr, 0), PELAM_E_FAIL);
  // More than 10000 blocks: 6464 x 6464 needs 101 x 101.
  const std::vector<uint8_t> huge(static_cast<size_t>(6464) * 6464 * 3 / 2);
  const VideoFormat big{1, 0, 6464, 6464};
  const PelamRect all{0, 0, 6464, 6464};
  EXPECT_EQ(r.input->Deliver(0, huge.data(), static_cast<uint32_t>(huge.size()), &big, &all, nullptr, 0, nullptr, 0),
            PELAM_E_FAIL);
  EXPECT_TRUE(r.callback.tiles.empty());
  // And the renderer goes on.
  EXPECT_EQ(r.Send(p), PELAM_OK);
  EXPECT_FALSE(r.callback.tiles.empty());
}

// ---- pointers ----

std::vector<uint8_t> DecodePng(const std::vector<uint8_t>& bytes, uint32_t* width, uint32_t* height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  *width = image.width;
  *height = image.height;
  return out;
}

TEST(WebClientLiteRender, PointersArePngImagesOfTheirRgba) {
  Renderer r;
  // 1-bit: four pixels in a row with AND/XOR 1/0, 0/0, 0/1, 1/1.
  const uint8_t andPlane[4] = {0x90, 0, 0, 0};  // 1001....
  const uint8_t xorPlane[4] = {0x30, 0, 0, 0};  // 0011....
  CursorImage mono{1, 0, 4, 1, 4, 0, 1, andPlane, 4, xorPlane, 4};
  const PelamSize drawn{8, 2};
  const PelamPoint at{100, 50};
  ASSERT_EQ(r.input->DeliverCursor(7, &mono, &drawn, &at, 0), PELAM_OK);
  ASSERT_EQ(r.callback.pngs.size(), 1u);
  // The rectangle: the hot spot scaled by display / image (8 / 4 = 2).
  EXPECT_EQ(r.callback.rects[0], (PelamRect{98, 50, 8, 2}));
  uint32_t w = 0, h = 0;
  EXPECT_EQ(DecodePng(r.callback.pngs[0], &w, &h),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}));
  EXPECT_EQ(w, 4u);

  // The same shape and size only moves.
  const PelamPoint later{200, 60};
  ASSERT_EQ(r.input->DeliverCursor(7, &mono, &drawn, &later, 0), PELAM_OK);
  EXPECT_EQ(r.callback.pngs.size(), 1u);
  ASSERT_EQ(r.callback.moves.size(), 1u);
  EXPECT_EQ(r.callback.moves[0], (PelamRect{198, 60, 8, 2}));

  // 32-bit: BGRA becomes RGBA.
  const uint8_t bgra[8] = {1, 2, 3, 4, 10, 20, 30, 40};
  const uint8_t mask[4] = {};
  CursorImage colour{0, 0, 2, 1, 8, 0, 32, mask, 4, bgra, 8};
  ASSERT_EQ(r.input->DeliverCursor(8, &colour, &drawn, &at, 0), PELAM_OK);
  ASSERT_EQ(r.callback.pngs.size(), 2u);
  EXPECT_EQ(DecodePng(r.callback.pngs[1], &w, &h), (std::vector<uint8_t>{3, 2, 1, 4, 30, 20, 10, 40}));
}

TEST(WebClientLiteRender, PointerSizesAndLibpngErrors) {
  Renderer r;
  const PelamSize drawn{32, 32};
  const PelamPoint at{0, 0};
  for (uint32_t side : {1000u, 1001u}) {
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
    std::mt19937 random(side);
    for (auto& b : pixels) b = static_cast<uint8_t>(random());  // incompressible: the PNG outgrows the pixels
    const std::vector<uint8_t> mask((side + 31) / 32 * 4 * side);
    CursorImage big{0, 0, static_cast<int32_t>(side), static_cast<int32_t>(side), static_cast<int32_t>(side * 4), 0, 32,
                    mask.data(), static_cast<uint32_t>(mask.size()), pixels.data(),
                    static_cast<uint32_t>(pixels.size())};
    EXPECT_EQ(r.input->DeliverCursor(side, &big, &drawn, &at, 0), side == 1000 ? PELAM_OK : PELAM_E_FAIL) << side;
  }
  ASSERT_EQ(r.callback.pngs.size(), 1u);
  uint32_t w = 0, h = 0;
  EXPECT_EQ(DecodePng(r.callback.pngs[0], &w, &h).size(), 1000u * 1000 * 4);

  // A libpng error comes back as a failure and the renderer goes on.
  const uint8_t bgra[4] = {1, 2, 3, 4};
  const uint8_t mask[4] = {};
  CursorImage one{0, 0, 1, 1, 4, 0, 32, mask, 4, bgra, 4};
  SetWebClientPngBitDepthForTesting(7);
  EXPECT_EQ(r.input->DeliverCursor(50, &one, &drawn, &at, 0), PELAM_E_FAIL);
  SetWebClientPngBitDepthForTesting(0);
  EXPECT_EQ(r.input->DeliverCursor(51, &one, &drawn, &at, 0), PELAM_OK);
  EXPECT_EQ(r.callback.pngs.size(), 2u);

  // Images that fail the frame check.
  CursorImage bad = one;
  bad.bitsPerPixel = 8;
  EXPECT_EQ(r.input->DeliverCursor(52, &bad, &drawn, &at, 0), PELAM_E_FAIL);
  EXPECT_EQ(r.input->DeliverCursor(52, nullptr, &drawn, &at, 0), PELAM_E_FAIL);
}

TEST(WebClientLiteRender, Creation) {
  RecordingCallback callback;
  CTqnPtr<ITqnUnknown> object;
  EXPECT_EQ(CreateASWebClientLiteRender(&callback, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(CreateASWebClientLiteRender(nullptr, object.Receive()), PELAM_E_FAIL);
  ASSERT_EQ(CreateASWebClientLiteRender(&callback, object.Receive()), PELAM_OK);
  CTqnPtr<IASInputGuard> guard;
  ASSERT_EQ(QueryInterfaceAs(object.get(), guard.Receive()), PELAM_OK);
  EXPECT_EQ(guard->OnConnect(), PELAM_OK);
  EXPECT_EQ(guard->OnDisconnect(), PELAM_OK);
}

}  // namespace
}  // namespace Pelam
