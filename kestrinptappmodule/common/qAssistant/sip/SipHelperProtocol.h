// The messages between the module and its SIP helper process (docs/telephone.md): the host
// library's IPC channel, the module serving "com.orva.ipc.sipassist_<helper pid>" and the helper
// connecting to it. The heartbeat is the channel's keep-alive message in both directions; every
// other message is the channel's custom message, a 32-bit little-endian code followed by the
// host archive's typed fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "outside/jvt/ipc_messages.h"
#include "outside/jvt/message_queue.h"

namespace ns_phone {

// Call states the helper reports.
enum SipCallState : int32_t {
  kSipCallRinging = 1,    // dialling out or ringing in
  kSipCallConnected = 2,  // talking
  kSipCallEnded = 3,
};

// Directions of a call (the call-history record's first value).
enum SipCallDirection : int32_t {
  kSipCallOutgoing = 1,
  kSipCallIncoming = 2,
};

}  // namespace ns_phone

namespace ns_phone::sip_helper {

inline constexpr const char* kChannelPrefix = "com.orva.ipc.sipassist_";

// Module -> helper.
inline constexpr uint32_t kDial = 1;            // number (wide), kind (i32)
inline constexpr uint32_t kNetworkChanged = 2;  // address (wide), state (i32)
inline constexpr uint32_t kStopService = 3;     // -
inline constexpr uint32_t kExit = 4;            // -
// Helper -> module.
inline constexpr uint32_t kReady = 101;           // -
inline constexpr uint32_t kCallState = 102;       // call id, number, name (wide), direction, state (i32)
inline constexpr uint32_t kNetworkApplied = 103;  // address (wide), state (i32)
inline constexpr uint32_t kServiceStopped = 104;  // -

// A custom message of the code and the fields (may be empty); null when it cannot be made.
inline Jvt::JvtMQ_Msg* MakeMessage(uint32_t code, const std::vector<uint8_t>& fields) {
  std::vector<uint8_t> payload(4 + fields.size());
  for (int i = 0; i < 4; ++i) payload[static_cast<size_t>(i)] = static_cast<uint8_t>(code >> (8 * i));
  for (size_t i = 0; i < fields.size(); ++i) payload[4 + i] = fields[i];
  return Jvt::JvtMQ_Msg::Create(tqn_ipc::kMsgCustom, payload.data(), payload.size());
}

// The code of a custom message; false for another message or one too short for its code.
inline bool ReadCode(const Jvt::JvtMQ_Msg* msg, uint32_t* code) {
  if (msg == nullptr || msg->GetTypeID() != tqn_ipc::kMsgCustom || msg->GetSize() < 4) return false;
  const uint8_t* d = msg->GetData();
  *code = static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
          static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[3]) << 24;
  return true;
}

}  // namespace ns_phone::sip_helper
