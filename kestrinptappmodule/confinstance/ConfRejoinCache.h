// A meeting handed back by its process until the user signs in (again): its launch parameters
// and pending invitation, owned while cached.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

class ITQNConfInstanceMgrSink;
struct InviteToVideoCallParam;
namespace KV_webservice {
class ILaunchConfParam;
}  // namespace KV_webservice

struct RejoinCache {
  static constexpr int32_t kNone = 0;
  static constexpr int32_t kReloginAndRejoin = 1;
  static constexpr int32_t kLoginToJoin = 2;

  Jvt::Time cachedAt;  // null when empty
  int32_t kind = kNone;
  Jvt::CStringW email;
  KV_webservice::ILaunchConfParam* launchParam = nullptr;  // owned
  InviteToVideoCallParam* invitation = nullptr;            // owned
  int32_t guestLogin = 0;
  ITQNConfInstanceMgrSink* sink = nullptr;
};
