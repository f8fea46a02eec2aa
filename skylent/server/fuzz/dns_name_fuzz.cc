// Record data as the network delivers it to a record query: the target name read from every
// offset a reply could name, and a label made of the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "skylent/base/bonjour.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t offset = 0; offset <= size && offset < 8; ++offset) {
    const std::string name = dnssd_read_dns_name(data, size, offset);
    if (name.size() > 255) __builtin_trap();
  }
  const std::string label = dnssd_label(std::string(reinterpret_cast<const char*>(data), size));
  if (label.size() > 63) __builtin_trap();
  return 0;
}
