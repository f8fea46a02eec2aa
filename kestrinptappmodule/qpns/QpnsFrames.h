// The frames of the push channel: one JSON object per web-socket message, written compact with
// members in ascending byte order and one line feed.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

#include "kestrinptappmodule/qpns/QpnsTypes.h"

namespace ns_qpns {

struct QpnsLoginRequest {
  Jvt::CStringW user, token, resource, account, mail, appType, device, dtoken, dtype, platform,
      version;
  QpnsTopicSet subs;
};

enum QpnsFrameType : int32_t {
  kQpnsFrameUnknown = 0,
  kQpnsFrameLoginAck = 1,
  kQpnsFrameSubAck = 2,
  kQpnsFrameUnsubAck = 3,
  kQpnsFramePubAck = 4,
  kQpnsFramePush = 5,
};

// An answer without an integer "result" counts as this (a failure).
inline constexpr int32_t kQpnsNoResult = -1;

struct QpnsFrame {
  int32_t type = kQpnsFrameUnknown;
  std::string id;
  int32_t result = kQpnsNoResult;
  bool hasResult = false;
  std::string msg;
  uint64_t category = 0;
  Json::Value object;
};

// The writer every frame goes through: compact, keys ascending, texts as UTF-8, "\n" after.
std::string QpnsWriteCompact(const Json::Value& value);

}  // namespace ns_qpns
