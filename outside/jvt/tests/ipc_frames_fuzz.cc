// The channel's frame reader over arbitrary bytes; each message it yields is parsed by every
// message class and the policy classes.
#include <cstddef>
#include <cstdint>

#include "outside/jvt/ipc_messages.h"
#include "outside/jvt/ipc_testing.h"
#include "outside/jvt/policy_ipc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  outside::jvt::testing::scan_frames(data, size, [](Jvt::JvtMQ_Msg* m) {
    using namespace Jvt::Archive;
#define FUZZ_PARSE_(Short, Id) \
  {                            \
    CKVMBMessage_##Short x;    \
    x.ParseMsg(m);             \
  }
    TQN_IPC_MESSAGE_CLASSES(FUZZ_PARSE_)
    CKVMBMessage_PolicyUpdated p;
    p.ParseMsg(m);
    CKVMBMessage_InitUserPolicySettings q;
    q.ParseMsg(m);
    m->Release();
  });
  return 0;
}
