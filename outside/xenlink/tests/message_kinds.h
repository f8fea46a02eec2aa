// Record kinds a test sends: one filling per kind of message the messenger makes.
#pragma once

#include <functional>
#include <vector>

#include "outside/xenlink/xmpp_records.h"

namespace xenlink_test {

struct message_kind {
  const char* name;
  std::function<void(tqn_xmpp::XmppMessageData&)> fill;
};

const std::vector<message_kind>& message_kinds();

}  // namespace xenlink_test
