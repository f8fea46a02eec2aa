#include "util/str_util.h"

namespace tqn {
namespace {
constexpr char kUpperHex[] = "0123456789ABCDEF";

void put_hex(uint64_t v, char* out, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = kUpperHex[v & 0xF];
    v >>= 4;
  }
}
}  // namespace

void uuid_to_string(const uuid128_t& id, char out[37]) {
  char digits[32];
  put_hex(id.first, digits, 16);
  put_hex(id.second, digits + 16, 16);
  int o = 0;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out[o++] = '-';
    out[o++] = digits[i];
  }
  out[o] = 0;
}

std::string uuid_to_string(const uuid128_t& id) {
  char buf[37];
  uuid_to_string(id, buf);
  return buf;
}

int hex64_to_text(uint64_t value, char* buffer, uint32_t* size) {
  if (!size) return 2;
  const uint32_t given = *size;
  *size = 17;
  if (given <= 16 || !buffer) return 3;
  put_hex(value, buffer, 16);
  buffer[16] = 0;
  return 0;
}

char* to_upper_in_place(char* text, size_t length) {
  if (!text) return nullptr;
  for (size_t i = 0; i < length && text[i] != 0; ++i) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
  return text;
}

}  // namespace tqn
