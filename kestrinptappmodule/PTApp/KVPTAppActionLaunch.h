// A launch the web side answered (a chat, a cloud-drive file for the messenger, a save to the
// cloud drive) as the application object hands it on.
#pragma once

#include <json/json.h>

#include <cstdint>

struct KVPTActionLaunch {
  int32_t type = 0;  // 1 chat, 2 cloud-drive file for the messenger, 3 save-to-cloud-drive answer
  Json::Value object;
};
