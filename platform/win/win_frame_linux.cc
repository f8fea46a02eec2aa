/*
 * Turns a record into the bytes of one frame and back again. encode builds the body first, because
 * the length in front of it is known only then, and parse checks that length before it reads the
 * fields through a bounded reader. Both switch on the kind and take its fields in the same order,
 * so a change to one switch needs the matching change in the other.
 */
#include "platform/win/win_frame.h"

#include <cstring>

namespace plat::win::frame {
namespace {

// Takes the value apart by shifts, so the host's byte order plays no part: put(s, 0x1234, 4)
// appends 34 12 00 00.
void put(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Borrows the caller's bytes. off_ never passes n_, so n_ - off_ cannot wrap; a read that fails
// moves nothing.
class reader {
 public:
  reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool get(uint64_t* v, int bytes) {
    if (n_ - off_ < size_t(bytes)) return false;
    uint64_t x = 0;
    for (int i = 0; i < bytes; ++i) x |= uint64_t(p_[off_ + i]) << (8 * i);
    off_ += bytes;
    *v = x;
    return true;
  }
  bool get32(uint32_t* v) {
    uint64_t x;
    if (!get(&x, 4)) return false;
    *v = static_cast<uint32_t>(x);
    return true;
  }
  bool bytes(std::string* out, size_t n) {
    // n can come straight from the frame, so it is checked before assign reads or allocates that
    // much.
    if (n_ - off_ < n) return false;
    out->assign(reinterpret_cast<const char*>(p_ + off_), n);
    off_ += n;
    return true;
  }
  size_t left() const { return n_ - off_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t off_ = 0;
};

}  // namespace

std::string encode(const record& r) {
  std::string b;
  b.push_back(static_cast<char>(r.kind));
  put(b, r.id, 8);
  switch (r.kind) {
    case query:
      break;
    case post:
      put(b, r.message, 4), put(b, r.wparam, 8), put(b, r.lparam, 8);
      break;
    case send:
      put(b, r.flags, 4), put(b, r.message, 4), put(b, r.wparam, 8), put(b, r.lparam, 8);
      break;
    case copydata:
      put(b, r.flags, 4), put(b, r.wparam, 8), put(b, r.data_word, 8), put(b, r.bytes.size(), 4);
      b += r.bytes;
      break;
    case reply:
      put(b, r.status, 1), put(b, r.result, 8);
      break;
    case info:
      put(b, r.pid, 4), put(b, r.thread, 4);
      put(b, r.class_utf16le.size(), 4);
      b += r.class_utf16le;
      put(b, r.title_utf16le.size(), 4);
      b += r.title_utf16le;
      put(b, r.flags, 4);  // the window's style
      break;
    default:
      break;
  }
  std::string out;
  out.reserve(4 + b.size());
  // The length leaves out its own four bytes: a query has a body of 1 + 8 = 9 and takes 13 bytes.
  put(out, b.size(), 4);
  return out + b;
}

parse_result parse(const uint8_t* data, size_t size, record* out, size_t* used, const char** why) {
  const char* dummy = nullptr;
  if (!why) why = &dummy;
  if (size < 4) return parse_result::need_more;
  const uint32_t len = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  // Tested before the wait for more data; otherwise a huge length would keep the caller buffering.
  if (len > kMaxFrameBody) {
    *why = "frame above the bound";
    return parse_result::bad;
  }
  if (size - 4 < len) return parse_result::need_more;
  // The reader ends with this body, even when data already holds the start of the next frame.
  reader rd(data + 4, len);
  record r;
  uint64_t v = 0;
  if (!rd.get(&v, 1) || !rd.get(&r.id, 8)) {
    *why = "frame cut short";
    return parse_result::bad;
  }
  r.kind = static_cast<uint8_t>(v);
  bool good = true;
  switch (r.kind) {
    case query:
      break;
    case post:
      good = rd.get32(&r.message) && rd.get(&r.wparam, 8) && rd.get(&r.lparam, 8);
      break;
    case send:
      good = rd.get32(&r.flags) && rd.get32(&r.message) && rd.get(&r.wparam, 8) && rd.get(&r.lparam, 8);
      break;
    case copydata: {
      uint32_t count = 0;
      good = rd.get32(&r.flags) && rd.get(&r.wparam, 8) && rd.get(&r.data_word, 8) && rd.get32(&count);
      // The bytes are the last field, so the count must equal all that is left.
      if (good && count != rd.left()) {
        *why = "byte count disagrees with the bytes sent";
        return parse_result::bad;
      }
      good = good && rd.bytes(&r.bytes, count);
      break;
    }
    case reply:
      good = rd.get(&v, 1) && rd.get(&r.result, 8);
      r.status = static_cast<uint8_t>(v);
      break;
    case info: {
      uint32_t n = 0;
      good = rd.get32(&r.pid) && rd.get32(&r.thread) && rd.get32(&n) && rd.bytes(&r.class_utf16le, n) &&
             rd.get32(&n) && rd.bytes(&r.title_utf16le, n) && rd.get32(&r.flags);
      break;
    }
    default:
      *why = "unknown frame kind";
      return parse_result::bad;
  }
  if (!good) {
    *why = "frame cut short";
    return parse_result::bad;
  }
  if (rd.left() != 0) {
    *why = "bytes after the frame's fields";
    return parse_result::bad;
  }
  // out and used are written only for a complete frame.
  if (out) *out = std::move(r);
  if (used) *used = 4 + size_t(len);
  return parse_result::complete;
}

}  // namespace plat::win::frame
