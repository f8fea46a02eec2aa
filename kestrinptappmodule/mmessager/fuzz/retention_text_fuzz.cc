// The retention numbers of the sign-in option text over arbitrary bytes: every input gives 0 or
// 1 and leaves nothing half-read.
#include <cstddef>
#include <cstdint>

#include "kestrinptappmodule/mmessager/MMRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Jvt::CStringA text(reinterpret_cast<const char*>(data), static_cast<int>(size));
  ns_orva_messager::MessageRetentionInfo_s info;
  const int32_t answer = ns_orva_messager::ParseMessageRetentionText(text, info);
  if (answer != 0 && answer != 1) __builtin_trap();
  return 0;
}
