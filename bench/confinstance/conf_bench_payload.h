// What the conference-instance benchmarks of this folder share: the key/value message (10027)
// the meeting process sends most, as the bytes the channel thread queues.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/ipc_messages.h"

namespace conf_bench {

inline std::vector<uint8_t> KeyValuePayload() {
  Jvt::Archive::CKVMBMessage_UpdateKeyValueInfo m;
  m.Set_Key(Jvt::CStringW(L"com.orva.bench.key"));
  m.Set_Value(Jvt::CStringW(L"a value of a typical length"));
  Jvt::JvtMQ_Msg* msg = m.FlatternToMsg();
  std::vector<uint8_t> bytes(msg->GetData(), msg->GetData() + msg->GetSize());
  msg->Release();
  return bytes;
}

// The idle-tick benchmarks' set-up (ten meeting processes) lives until the end of main.
void ReleaseIdleFixture();

}  // namespace conf_bench
