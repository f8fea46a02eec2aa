// The frames windows of different processes exchange over a window's socket: a 32-bit
// little-endian body length, then the body (kind, call id, the kind's fields; little-endian,
// explicit sizes). A body longer than kMaxFrameBody, an unknown kind, a field cut short or a
// byte count that disagrees with the bytes that follow makes the frame bad.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::win::frame {

enum kind : uint8_t {
  query = 1,     // -> info: the window's process, thread, class and title
  post = 2,      // message, wparam, lparam; no answer
  send = 3,      // flags, message, wparam, lparam -> reply
  copydata = 4,  // flags, wparam, data word, byte count, bytes -> reply
  reply = 5,     // status, result
  info = 6,      // pid, thread, class (UTF-16LE), title (UTF-16LE), style (flags)
};

enum reply_status : uint8_t { ok = 0, hung = 1, gone = 2 };

// 16 MiB of WM_COPYDATA bytes and the fields around them.
constexpr uint32_t kMaxFrameBody = (16u << 20) + 64;

struct record {
  uint8_t kind = 0;
  uint64_t id = 0;
  uint32_t flags = 0;
  uint32_t message = 0;
  uint64_t wparam = 0;
  uint64_t lparam = 0;
  uint64_t data_word = 0;
  std::string bytes;  // copydata's bytes
  uint8_t status = 0;
  uint64_t result = 0;
  uint32_t pid = 0;
  uint32_t thread = 0;
  std::string class_utf16le;
  std::string title_utf16le;
};

std::string encode(const record& r);

enum class parse_result { complete, need_more, bad };
// Reads one frame from the front of data: complete (*used bytes taken), need_more, or bad
// (*why names the fault).
parse_result parse(const uint8_t* data, size_t size, record* out, size_t* used, const char** why);

}  // namespace plat::win::frame

PLAT_API_END
