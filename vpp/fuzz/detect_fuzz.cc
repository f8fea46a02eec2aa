// Fuzz target of the encoder's detectors and scrolling detection: content detection in both
// modes, scrolling detection and scene-change detection on pictures of random sizes, strides of
// both signs (|stride| at least a row's bytes) and plane sizes (each plane a block of exactly
// planeSize bytes, at least |stride| times its rows), arbitrary regions and rectangle lists.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "vpp/content_detect.h"
#include "vpp/fuzz/fuzz_reader.h"
#include "vpp/scene_change_detect.h"
#include "vpp/scrolling_detect.h"

namespace {

using vpp_fuzz::Reader;

struct Picture {
  hvqVppPicture rec{};
  std::vector<std::unique_ptr<uint8_t[]>> planes;
};

// Sizes 1..320 (or a copy of another picture's geometry), each plane with its own stride sign
// and margin and a plane size at or above |stride| x rows.
std::unique_ptr<Picture> MakePicture(Reader& in, const Picture* like) {
  auto p = std::make_unique<Picture>();
  hvqVppPicture& r = p->rec;
  const uint8_t shape = in.u8();
  if (like != nullptr && (shape & 1)) {
    r.width = like->rec.width;
    r.height = like->rec.height;
  } else {
    r.width = 1 + (in.u8() | (in.u8() & 1) << 8) % 320;
    r.height = 1 + (in.u8() | (in.u8() & 1) << 8) % 320;
  }
  r.format = I420;
  r.bitDepth = 8;
  r.regionWidth = r.width;
  r.regionHeight = r.height;
  if (shape & 2) {
    r.regionX = in.s16() % 40;
    r.regionY = in.s16() % 40;
    r.regionWidth = in.s16();
    r.regionHeight = in.s16();
  } else if (like != nullptr && (shape & 4)) {
    r.regionX = like->rec.regionX;
    r.regionY = like->rec.regionY;
    r.regionWidth = like->rec.regionWidth;
    r.regionHeight = like->rec.regionHeight;
  }
  uint32_t fill = in.u8() * 2654435761u + 1;
  const uint8_t level = in.u8();
  for (int plane = 0; plane < 3; ++plane) {
    const int64_t row_bytes = plane == 0 ? r.width : (r.width + 1) / 2;
    const int64_t rows = plane == 0 ? r.height : (r.height + 1) / 2;
    const uint8_t how = in.u8();
    const int64_t stride = row_bytes + (how & 0x3f);
    const int64_t size = stride * rows + ((how & 0x40) ? in.u8() * int64_t{stride} / 8 + in.u8() : 0);
    p->planes.emplace_back(new uint8_t[static_cast<size_t>(size)]);
    uint8_t* base = p->planes.back().get();
    // Flat, random or blocky content (blocky content has text-like steps).
    for (int64_t i = 0; i < size; ++i) {
      fill = fill * 1103515245u + 12345u;
      base[i] = (shape & 0x30) == 0 ? level : ((shape & 0x30) == 0x10 ? static_cast<uint8_t>(fill >> 16)
                                                                      : (((i / 4) ^ (i / (4 * stride))) & 1 ? 255 : level));
    }
    const bool bottom_up = (how & 0x80) != 0;
    r.stride[plane] = static_cast<int32_t>(bottom_up ? -stride : stride);
    r.plane[plane] = base + (bottom_up ? (rows - 1) * stride : 0);
    r.planeSize[plane] = static_cast<int32_t>(size);
  }
  return p;
}

std::vector<ns_vpp::hvqVppRect> MakeRects(Reader& in) {
  std::vector<ns_vpp::hvqVppRect> rects(in.u8() % 6);
  for (auto& rc : rects) {
    if (in.u8() & 1) {
      rc = {in.s32(), in.s32(), in.s32(), in.s32()};
    } else {
      rc = {in.s16() % 400, in.s16() % 400, in.s16() % 400, in.s16() % 400};
    }
  }
  return rects;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t head = in.u8();
  std::unique_ptr<Picture> cur = MakePicture(in, nullptr);
  std::unique_ptr<Picture> ref = MakePicture(in, cur.get());
  std::vector<ns_vpp::hvqVppRect> rects = MakeRects(in);
  switch (head % 3) {
    case 0: {  // content detection, both modes, the maps kept across two pictures
      std::unique_ptr<ns_avc::hvqCContentDetect> det(ns_avc::hvqCContentDetect::Create());
      if (!det) return 0;
      ns_avc::hvqContentRectParams params{rects.data(), 0, static_cast<int32_t>(rects.size())};
      int32_t mode = 1 + ((head >> 2) & 1);
      if (head & 8) det->Process(&cur->rec, nullptr);  // before a mode
      det->SetParam(0, &params);
      det->SetParam(1, &mode);
      det->Process(&cur->rec, nullptr);
      mode = 3 - mode;
      det->SetParam(0, &params);
      det->SetParam(1, &mode);
      det->Process(&((head & 16) ? cur : ref)->rec, nullptr);
      int32_t result = 0;
      det->GetParam(2, &result);
      ns_avc::hvqContentMaps* maps = nullptr;
      det->Option(3, nullptr, &maps);
      break;
    }
    case 1: {  // scrolling detection
      std::unique_ptr<ns_vpp::hvqCScrollingDetect> det(ns_vpp::hvqCScrollingDetect::Create());
      if (!det) return 0;
      std::vector<ns_vpp::hvqScrollResult> results(rects.size());
      ns_vpp::hvqScrollParams params{rects.data(), results.data(), static_cast<int32_t>(rects.size())};
      det->SetParam(1, &params);
      if (head & 4) det->SetParam(0, &ref->rec);
      det->Process(&cur->rec, nullptr);
      // The picture against itself: every band matches.
      det->SetParam(0, &cur->rec);
      det->Process(&cur->rec, nullptr);
      break;
    }
    default: {  // scene change
      std::unique_ptr<ns_avc::hvqCSceneChangeDetect> det(ns_avc::hvqCSceneChangeDetect::Create());
      if (!det) return 0;
      int32_t brightness = (head >> 2) & 1;
      det->SetParam(1, &brightness);
      if (head & 8) det->SetParam(0, &ref->rec);
      det->Process(&cur->rec, nullptr);
      det->SetParam(0, &cur->rec);
      det->Process(&ref->rec, nullptr);
      break;
    }
  }
  return 0;
}
