// Any bytes as a payload of each host message class: the archive reader answers success or
// failure and never reads out of bounds.
#include <cstddef>
#include <cstdint>

#include "outside/jvt/message_queue.h"

namespace {

template <typename T>
void parse(uint32_t type, const uint8_t* data, size_t size) {
  Jvt::JvtMQ_Msg* m = Jvt::JvtMQ_Msg::Create(type, data, size);
  if (m == nullptr) return;
  T out;
  if (out.ParseMsg(m)) {
    // A parsed message writes back to the same bytes.
    Jvt::JvtMQ_Msg* again = Jvt::Archive::FlatternToMsg(out);
    if (again->GetSize() != size) __builtin_trap();
    again->Release();
  }
  m->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Jvt::Archive;
  parse<CKVMBMessage_NotifyAfterInit>(CKVMBMessage_NotifyAfterInit::kClassID, data, size);
  parse<CKVMBMessage_NotifyNetworkStateChanged>(CKVMBMessage_NotifyNetworkStateChanged::kClassID, data, size);
  parse<CKVMBMessage_NotifyAppEvent>(CKVMBMessage_NotifyAppEvent::kClassID, data, size);
  // The typed reader field by field, whatever the types.
  CJvtArchiveObjHelper ar(data, size);
  for (int i = 0; i < 64 && ar.ok() && !ar.done(); ++i) {
    Jvt::CStringW w;
    Jvt::CStringA a;
    uint64_t u = 0;
    std::vector<uint8_t> b;
    if (!(ar.ReadString(&w) || ar.ok())) break;
    ar.ReadString(&a);
    ar.ReadUInt64(&u);
    ar.ReadBytes(&b);
  }
  return 0;
}
