// ns_util::PadPlane - extends one 8-bit plane in place to whole macroblocks: the columns right of
// the width repeat each row's last sample, the rows below repeat the last row.
#pragma once

#include <cstdint>

namespace ns_util {

// On each of `rows` rows the `pad_columns` samples after `width` take the row's last sample;
// then `pad_rows` rows below take copies of the last row, width + pad_columns long. The caller
// owns a plane that holds rows + pad_rows rows of width + pad_columns samples at `stride`.
// Nothing happens for rows or width below 1.
void PadPlane(int rows, uint8_t* plane, int width, int stride, int pad_columns, int pad_rows);

}  // namespace ns_util
