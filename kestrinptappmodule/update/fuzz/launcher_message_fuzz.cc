// The launcher message's "from" reader over arbitrary texts: any bytes give an answer, never a
// crash; an empty or blank text gives 1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTAppWebStart.h"
#include "platform/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Jvt::CStringW wide(plat::text::utf8_to_wide(text).c_str());
  const int32_t from = GetLauncherMessageFrom(wide);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos && from != 1) std::abort();
  return 0;
}
