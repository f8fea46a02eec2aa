/*
 * Writes and reads the little-endian byte form field by field and converts the texts it carries.
 * The writer appends to its buffer; the reader passes each read through one bounds check that
 * moves a shared position and clears a shared ok flag, so every read after the first failure fails
 * too. Fields must be read in the order and width in which they were written, since nothing in the
 * bytes marks a field's type. The UTF-16 and base64 helpers hold no state.
 */
#include "outside/websvc/byte_form.h"

#include <openssl/evp.h>

#include <cstring>
#include <utility>

namespace outside::websvc {

void byte_writer::u16(uint16_t v) {
  out_.push_back(static_cast<uint8_t>(v));
  out_.push_back(static_cast<uint8_t>(v >> 8));
}
void byte_writer::u32(uint32_t v) {
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void byte_writer::i64(int64_t v) {
  const auto u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
void byte_writer::narrow(const std::string& s) {
  u32(static_cast<uint32_t>(s.size()));
  raw(s.data(), s.size());
}
// The length prefix counts bytes, not characters: "AB" is written as 4 and then four bytes.
void byte_writer::wide(const Jvt::CStringW& s) { narrow(to_utf16le(s)); }
void byte_writer::raw(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out_.insert(out_.end(), b, b + n);
}

bool byte_reader::take(size_t n, const uint8_t** at) {
  // Comparing with what is left, rather than adding n to pos_, keeps a huge length from wrapping
  // round; pos_ never exceeds n_, so the subtraction cannot go below zero.
  if (!ok_ || n > n_ - pos_) {
    ok_ = false;
    return false;
  }
  *at = p_ + pos_;
  pos_ += n;
  return true;
}
bool byte_reader::u16(uint16_t* v) {
  const uint8_t* b;
  if (!take(2, &b)) return false;
  *v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}
bool byte_reader::u32(uint32_t* v) {
  const uint8_t* b;
  if (!take(4, &b)) return false;
  *v = 0;
  for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(b[i]) << (8 * i);
  return true;
}
bool byte_reader::i32(int32_t* v) {
  uint32_t u;
  if (!u32(&u)) return false;
  *v = static_cast<int32_t>(u);
  return true;
}
bool byte_reader::i64(int64_t* v) {
  const uint8_t* b;
  if (!take(8, &b)) return false;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(b[i]) << (8 * i);
  *v = static_cast<int64_t>(u);
  return true;
}
bool byte_reader::narrow(std::string* s) {
  uint32_t n;
  const uint8_t* b;
  if (!u32(&n) || !take(n, &b)) return false;
  s->assign(reinterpret_cast<const char*>(b), n);
  return true;
}
bool byte_reader::wide(Jvt::CStringW* s) {
  uint32_t n;
  const uint8_t* b;
  if (!u32(&n) || !take(n, &b)) return false;
  // take has already moved past the text here, so the flag must be cleared by hand for later reads
  // to fail.
  if (!from_utf16le(b, n, s)) ok_ = false;
  return ok_;
}
bool byte_reader::raw(void* out, size_t n) {
  const uint8_t* b;
  if (!take(n, &b)) return false;
  std::memcpy(out, b, n);
  return true;
}
bool byte_reader::count(uint32_t* v, size_t min_entry) {
  if (!u32(v)) return false;
  // Dividing avoids an overflowing product: with 100 bytes left and entries of at least 8, a count
  // of 12 passes and 13 fails. A min_entry of 0 skips the check.
  if (min_entry != 0 && *v > (n_ - pos_) / min_entry) ok_ = false;
  return ok_;
}

std::string to_utf16le(const Jvt::CStringW& s) {
  std::string out;
  auto put = [&](uint32_t u) {
    out.push_back(static_cast<char>(u & 0xff));
    out.push_back(static_cast<char>(u >> 8));
  };
  for (int i = 0; i < s.GetLength(); ++i) {
    auto c = static_cast<uint32_t>(s.GetAt(i));
    if (c >= 0x10000 && c <= 0x10ffff) {
      // U+1F600 leaves 0xF600, whose upper ten bits give 0xD83D and lower ten bits 0xDE00.
      c -= 0x10000;
      put(0xd800 + (c >> 10));
      put(0xdc00 + (c & 0x3ff));
    } else if (c > 0x10ffff) {
      put(0xfffd);
    } else {
      put(c);
    }
  }
  return out;
}

bool from_utf16le(const uint8_t* p, size_t n, Jvt::CStringW* out) {
  if (n % 2 != 0) return false;
  std::wstring w;
  w.reserve(n / 2);
  for (size_t i = 0; i < n; i += 2) {
    uint32_t c = p[i] | (p[i + 1] << 8);
    if (c >= 0xd800 && c <= 0xdbff) {
      // A high surrogate needs both bytes of its partner; out stays untouched on this and the
      // other failures.
      if (i + 3 >= n) return false;
      const uint32_t d = p[i + 2] | (p[i + 3] << 8);
      if (d < 0xdc00 || d > 0xdfff) return false;
      c = 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00);
      i += 2;
    } else if (c >= 0xdc00 && c <= 0xdfff) {
      return false;
    }
    w.push_back(static_cast<wchar_t>(c));
  }
  *out = Jvt::CStringW(std::move(w));
  return true;
}

std::string base64_encode(const uint8_t* p, size_t n) {
  // Each started group of three bytes takes four characters, so 4 bytes give 8.
  std::string out(4 * ((n + 2) / 3), '\0');
  if (n != 0) {
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), p, static_cast<int>(n));
  }
  return out;
}

bool base64_decode(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (alpha) continue;
    // '=' only in the last two places, and only padding after it.
    if (c != '=' || i + 2 < text.size()) return false;
    if (i + 1 < text.size() && text[i + 1] != '=') return false;
  }
  std::vector<uint8_t> buf(text.size() / 4 * 3);
  if (!text.empty()) {
    const int n = EVP_DecodeBlock(buf.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return false;
    // EVP_DecodeBlock counts padding as decoded bytes: "QQ==" gives 3, and taking off two pads
    // leaves the single byte 0x41.
    size_t pad = 0;
    if (text.size() >= 1 && text[text.size() - 1] == '=') ++pad;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
    buf.resize(static_cast<size_t>(n) - pad);
  }
  *out = std::move(buf);
  return true;
}

}  // namespace outside::websvc
