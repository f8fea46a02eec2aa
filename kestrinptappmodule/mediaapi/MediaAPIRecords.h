// A media request as the module builds it for the meeting process, and the meeting process's
// answer.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace pt_media {

struct MediaAPIRequest {
  int32_t type = 0;              // 1 start ultrasound detection, 2 stop it
  int32_t maxSeconds = 0;
  int32_t mode = 0;
  int32_t checkAudioDevice = 0;
  int32_t result = 10;           // 10 before sending, then the worker's answer
  Jvt::CStringW requestId;       // filled by the worker
  int32_t reserved = 0;
  int64_t sendTime = 0;          // set after a successful send
};

struct MediaAPIAnswer {
  int32_t reasonCode = 0;        // 0 success
  Jvt::CStringW data;            // for a detection: the sharing code heard
  int32_t inMeeting = 0;         // the detected room is in a meeting
};

}  // namespace pt_media
