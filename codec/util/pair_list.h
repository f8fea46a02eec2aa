// ns_util::hvqCPairList - a list of inclusive row (or macroblock) ranges, and Split, which
// divides the macroblock rows of a picture into bands for the workers of the pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ns_util {

template <typename T>
struct hvq_pair_t {
  hvq_pair_t() = default;
  hvq_pair_t(T a, T b) : first(a), second(b) {}
  virtual ~hvq_pair_t() = default;
  bool operator==(const hvq_pair_t& o) const { return first == o.first && second == o.second; }
  T first{};
  T second{};
};

class hvqCPairList {
 public:
  hvqCPairList() = default;
  virtual ~hvqCPairList() = default;

  // Row bands: divides row_count rows into *band_count bands (at least 2 rows each, the
  // remainder spread over the last bands; with the lowest bit of first_band set the first
  // band takes one row more). A one-row remainder joins the band before it. On return
  // *band_count is the number of bands made; entries behind them are (0, 0). With the scale
  // flag set the ranges are in units (row * units_per_row ... (row + 1) * units_per_row - 1).
  static void Split(int first_band, hvqCPairList* list, unsigned units_per_row,
                    unsigned row_count, int* band_count);

  std::vector<hvq_pair_t<unsigned>>& entries() { return entries_; }
  const std::vector<hvq_pair_t<unsigned>>& entries() const { return entries_; }
  int scale() const { return scale_; }
  void set_scale(int scale) { scale_ = scale; }

 private:
  std::vector<hvq_pair_t<unsigned>> entries_;
  int scale_ = 0;
};

}  // namespace ns_util
