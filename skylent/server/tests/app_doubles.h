// Doubles of what the receiver application provides, for the receiver's tests.
#pragma once

#include <cstdint>

namespace skylent_test {
// The size get_screen_size answers (1920 x 1080 unless set).
void set_screen_size(int32_t width, int32_t height);
}  // namespace skylent_test
