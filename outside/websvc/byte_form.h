// The module's own byte forms (launch parameters, meeting items): a four-byte magic, a 16-bit
// version, then fields one by one, little-endian, every text and list with an explicit length;
// narrow texts UTF-8, wide texts UTF-16LE. The reader is bounded and sticky: a short input, a
// length past the end, a list longer than the input could hold or a broken UTF-16 text fails it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace outside::websvc {

class byte_writer {
 public:
  void u16(uint16_t v);
  void u32(uint32_t v);
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void i64(int64_t v);
  void narrow(const std::string& s);
  void wide(const Jvt::CStringW& s);
  void raw(const void* p, size_t n);
  std::vector<uint8_t>& bytes() { return out_; }

 private:
  std::vector<uint8_t> out_;
};

class byte_reader {
 public:
  byte_reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool u16(uint16_t* v);
  bool u32(uint32_t* v);
  bool i32(int32_t* v);
  bool i64(int64_t* v);
  bool narrow(std::string* s);
  bool wide(Jvt::CStringW* s);
  bool raw(void* out, size_t n);
  // A list count: fails when the rest cannot hold `count` entries of at least `min_entry` bytes.
  bool count(uint32_t* v, size_t min_entry);
  bool ok() const { return ok_; }
  bool done() const { return ok_ && pos_ == n_; }

 private:
  bool take(size_t n, const uint8_t** at);
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// UTF-16LE of a wide text (code points above U+FFFF as surrogate pairs), and back; false for
// an odd length, an unpaired surrogate or a value that is no code point.
std::string to_utf16le(const Jvt::CStringW& s);
bool from_utf16le(const uint8_t* p, size_t n, Jvt::CStringW* out);

// Base64 (standard alphabet, padded); decode is strict (no blanks, padding only at the end).
std::string base64_encode(const uint8_t* p, size_t n);
bool base64_decode(const std::string& text, std::vector<uint8_t>* out);

}  // namespace outside::websvc
