// String, number and address helpers of the tqn library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tqn {

// A 128-bit identifier as two 64-bit halves (first, then second when written).
struct uuid128_t {
  uint64_t first = 0;
  uint64_t second = 0;
  bool is_zero() const { return first == 0 && second == 0; }
};

// 32 upper-case hex digits, first half then second, most significant first, with "-" after the
// 8th, 12th, 16th and 20th digit; out receives 36 characters and a terminating zero.
void uuid_to_string(const uuid128_t& id, char out[37]);
std::string uuid_to_string(const uuid128_t& id);

// The value as 16 upper-case hex digits and a zero. *size receives 17; 3 when the size given
// was 16 or less (nothing written), else 0.
int hex64_to_text(uint64_t value, char* buffer, uint32_t* size);

// Lower-case ASCII letters to upper case, up to length bytes or the first zero byte. Returns
// the text (null for null).
char* to_upper_in_place(char* text, size_t length);

}  // namespace tqn
