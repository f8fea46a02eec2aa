/*
 * Lays bands end to end in whole rows, each starting after the one before, and converts them to
 * units only at the end.
 */
#include "codec/util/pair_list.h"

namespace ns_util {

void hvqCPairList::Split(int first_band, hvqCPairList* list, unsigned units_per_row,
                         unsigned row_count, int* band_count) {
  if (list == nullptr || band_count == nullptr) return;
  if (*band_count < 1) *band_count = 1;
  const int64_t n = *band_count;
  const int64_t rows = row_count;
  const int64_t f = first_band & 1;
  int64_t q = rows / n;
  if (q < 2) q = 2;
  // 68 rows in 8 bands give q = 8 and r = 4: four bands of 8 rows, then four of 9. When q was
  // raised to 2, r can be negative and no band gets an extra row: 5 rows in 4 bands end as 0-1 and
  // 2-4.
  const int64_t r = rows - n * q;
  auto& e = list->entries_;
  if (static_cast<int64_t>(e.size()) < n) e.resize(static_cast<size_t>(n));

  int64_t end = q + f - 1;
  if (end > rows - 1) end = rows - 1;
  // With no rows at all, one band (0, 0) is still made.
  if (end <= 0) end = 0;
  e[0] = {0, static_cast<unsigned>(end)};
  int used = 1;
  for (int64_t i = 1; i < n; ++i) {
    used = static_cast<int>(i);
    const int64_t start = static_cast<int64_t>(e[i - 1].second) + 1;
    if (start >= rows) break;
    int64_t last = start + q - 1 + (i >= n - r ? 1 : 0);
    if (last > rows - 1) last = rows - 1;
    if (last == start) {
      e[i - 1].second = static_cast<unsigned>(rows - 1);
      break;
    }
    e[i] = {static_cast<unsigned>(start), static_cast<unsigned>(last)};
    used = static_cast<int>(i + 1);
  }
  *band_count = used;
  for (size_t i = static_cast<size_t>(used); i < e.size(); ++i) e[i] = {0, 0};
  if (list->scale_ != 0) {
    for (int i = 0; i < used; ++i) {
      e[i] = {e[i].first * units_per_row, (e[i].second + 1) * units_per_row - 1};
    }
  }
}

}  // namespace ns_util
