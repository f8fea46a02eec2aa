// Both text conversions of the facade's entry points over arbitrary bytes and buffer sizes: the
// answer is the size needed, 0, or for a buffer that holds the text exactly what was written
// with its terminator; nothing is written past the buffer (ASan watches its exact size).
//
// Input: a direction byte (even: UTF-16 to UTF-8), a signed 16-bit buffer size, then the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "media/veneer/veneer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool fromUtf16 = (data[0] & 1) == 0;
  const int32_t bufferSize = static_cast<int16_t>(data[1] | (data[2] << 8));
  data += 3;
  size -= 3;

  int32_t needed = 0;
  int32_t written = 0;
  std::unique_ptr<uint8_t[]> buffer;
  if (bufferSize > 0) buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(bufferSize));
  if (fromUtf16) {
    std::u16string text(size / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
    text = text.c_str();  // the conversion reads up to the first terminator
    needed = Veneer_Utf16ToUtf8(nullptr, 0, text.c_str());
    written = Veneer_Utf16ToUtf8(reinterpret_cast<char*>(buffer.get()), bufferSize, text.c_str());
  } else {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    needed = Veneer_Utf8ToUtf16(nullptr, 0, text.c_str());
    written = Veneer_Utf8ToUtf16(reinterpret_cast<char16_t*>(buffer.get()), bufferSize, text.c_str());
  }
  if (needed <= 0) std::abort();
  const int32_t capacity = fromUtf16 ? bufferSize : (bufferSize > 0 ? bufferSize & ~1 : bufferSize);
  if (capacity <= 0) {
    if (written != needed) std::abort();
  } else if (capacity >= needed) {
    if (written != needed) std::abort();
    if (buffer[needed - 1] != 0) std::abort();
  } else if (written != 0) {
    std::abort();
  }
  return 0;
}
