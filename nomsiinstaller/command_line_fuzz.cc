// Random command lines through the options record: construction, Finish and the log form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "nomsiinstaller/command_line.h"
#include "platform/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring line = plat::text::utf8_to_wide(std::string(reinterpret_cast<const char*>(data), size));
  installer::InstallerCommandLine c(line.c_str());
  c.Finish();
  (void)installer::RedactCommandLine(line);
  return 0;
}
