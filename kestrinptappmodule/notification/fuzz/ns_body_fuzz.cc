// Random call-action bodies through the parser, and the parsed record written again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kestrinptappmodule/notification/OrvaNSDataBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  COrvaNSDataBody body;
  body.ParseFromBodyString(Jvt::CStringA(text));
  Jvt::CStringA out;
  body.FlatternToBodyString(&out);
  return 0;
}
