// ns_vpp::hvqCScrollingDetect - method 6: for each rectangle of a screen picture, how many rows
// its content moved vertically since a reference picture (a scrolled window). It picks a row
// with detail near the rectangle's middle, looks for the nearest reference row equal over the
// middle half of the rectangle and accepts the shift only when a band of 33 rows around the
// pair matches in all three planes (both chroma planes addressed with the second stride). It
// writes no picture. Pictures without a reference of the same region, with a region outside
// their picture or with chroma strides that differ get zero shifts.
#pragma once

#include <cstdint>

#include "vpp/algo_base.h"

namespace ns_vpp {

// A rectangle in region coordinates.
using hvqScrollRect = hvqVppRect;

// One result per rectangle: the horizontal shift (always 0) and the vertical shift, positive
// when the content moved up.
struct hvqScrollResult {
  int16_t dx;
  int16_t dy;
};

// SetParam type 1: the rectangles, the caller's result array (one per rectangle) and the count.
struct hvqScrollParams {
  const hvqScrollRect* rects;
  hvqScrollResult* results;
  int32_t count;
};

class hvqCScrollingDetect : public hvqIVppAlgoBase {
 public:
  static constexpr hvq::Result kNullValue = 0xffc7ffbfu;
  static constexpr hvq::Result kBadType = 0xffb6ffbbu;

  static hvqCScrollingDetect* Create();

  // The target is not used; always 0.
  hvq::Result Process(hvqVppPicture* cur, hvqVppPicture* target) override;
  // Type 0: the reference picture (kept by pointer; it must stay valid while Process runs);
  // type 1: an hvqScrollParams (copied).
  hvq::Result SetParam(int type, void* value) override;

  // The band test of a row pair (rows counted from the rectangle's top, h rows in the
  // rectangle): true when the pair and its 33-row band match in all three planes.
  bool BandMatches(const hvqVppPicture& cur, int left, int top, int w, int h, int a, int b) const;

 private:
  hvqCScrollingDetect() : hvqIVppAlgoBase(6) {}
  void ClearResults();
  int16_t DetectOne(const hvqVppPicture& cur, const hvqScrollRect& r) const;

  const hvqScrollRect* rects_ = nullptr;
  hvqScrollResult* results_ = nullptr;
  int32_t count_ = 0;
  const hvqVppPicture* ref_ = nullptr;
};

}  // namespace ns_vpp
