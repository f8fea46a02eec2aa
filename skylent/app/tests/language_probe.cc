// Prints the language the resource library started with and one text: "language: <id> <text>".
#include <cstdio>
#include <string>

#include "platform/text/text.h"
#include "skylent/app/windows/resource_manager.h"

int main() {
  wchar_t buffer[512];
  const int n = load_string(60065, buffer, 512);
  std::printf("language: %d %s\n", res_manager::instance().language(),
              plat::text::wide_to_utf8(std::wstring(buffer, size_t(n))).c_str());
  return 0;
}
