// Doubles of what the receiver application provides, for the receiver's tests.
#pragma once

#include <cstdint>

namespace skylent_test {
// Installs the doubles: the DNS-SD service counts as running when "dnssd.dll" loads; the screen
// is 1920 x 1080 unless set.
void install_app_doubles();
void set_screen_size(int32_t width, int32_t height);
}  // namespace skylent_test
