// A player for the fuzz targets: it touches every byte it is given, so a payload or frame that
// reaches past its buffer shows under the sanitizers, and answers every call with success.
#pragma once

#include <cstdint>

#include "liveplay/liveplay.h"

namespace fuzz_support {

class touching_player : public liveplay_it {
 public:
  int init(liveplay_init_t*) override { return 0; }
  int play(data_t* item) override {
    const auto* p = static_cast<const uint8_t*>(item->data);
    volatile uint8_t x = 0;
    for (int32_t i = 0; i < item->size; ++i) x = x ^ p[i];
    return 0;
  }
  int control(int, double*) override { return 0; }
  int get(int, double*) override { return 0; }
  int set(int, void*) override { return 0; }
  int stop() override { return 0; }
};

}  // namespace fuzz_support
