# Writes OUT: the player's resource table with the notice picture IN as "JPG" 200.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Made by the build from liveplay/notice/notice.jpg.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ns_liveplay {
namespace {
const uint8_t kNotice[] = {${bytes}};
}  // namespace

bool find_resource(const char* type, int id, const uint8_t** data, size_t* size) {
  if (type == nullptr || std::strcmp(type, \"JPG\") != 0 || id != 200 || data == nullptr || size == nullptr) return false;
  *data = kNotice;
  *size = sizeof kNotice;
  return true;
}

}  // namespace ns_liveplay
")
