/*
 * Turns values into text inside a caller's fixed buffer. cur_ and room_ move together as text is
 * added, mostly through put_text, which relies on its caller to have checked the room. Integers
 * funnel through put_signed or put_unsigned into put_int, where radix_ picks the form. Strings
 * obey the two hex radices too, so methods that compose text from pieces switch radix_ and put it
 * back. log_stream_t opens a line from date and tag text cached per thread.
 */
#include "util/text_stream.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "util/sysinfo.h"

namespace tqn {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF0123456789abcdef";

// Room needed (text plus a zero) by decimal values of 8, 16, 32 and 64 bits.
uint32_t decimal_room(bool is_signed, int bits) {
  // The widest text sets the room, not the actual value: "-128" takes 4 characters and a zero,
  // hence 5, and the 20 digits of the largest uint64_t give 21.
  switch (bits) {
    case 8: return is_signed ? 5 : 4;
    case 16: return 7;
    case 32: return 12;
    default: return 21;
  }
}

// Decimal digits of a value, least significant first into a 32-byte local buffer; returns the
// number of digits written at the end of buf.
int to_decimal(uint64_t v, char (&buf)[32]) {
  int i = 32;
  do {
    buf[--i] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return 32 - i;
}

}  // namespace

// One byte is held back for the final zero: a 16-byte buffer has 15 usable. With a null buffer
// start_ stays null, which callers of put_text check before touching cur_.
text_stream_t::text_stream_t(char* buffer, uint32_t size)
    : start_(buffer), usable_(buffer && size > 0 ? size - 1 : 0) {
  reset();
}

void text_stream_t::reset() {
  cur_ = start_;
  room_ = usable_;
  radix_ = 10;
  ok_ = 1;
  if (start_) {
    start_[0] = 0;
    start_[usable_] = 0;
  }
}

// The caller guarantees n <= room_. The zero written after the text then lands at worst on the
// byte the constructor held back.
void text_stream_t::put_text(const char* s, uint32_t n) {
  std::memcpy(cur_, s, n);
  cur_ += n;
  room_ -= n;
  *cur_ = 0;
}

text_stream_t& text_stream_t::write(const char* data, uint32_t n) {
  if (!data || !start_) return *this;
  put_text(data, n < room_ ? n : room_);
  return *this;
}

text_stream_t& text_stream_t::operator<<(const char* s) {
  if (!s || !start_) return *this;
  if (radix_ == 16 || radix_ == 256) {
    const char* digits = radix_ == 16 ? kDigits : kDigits + 16;
    for (const char* p = s;; ++p) {  // the terminating zero is written too
      // Pairs are written whole or not at all, so a cut never splits a byte. In radix 16, "AB"
      // becomes 414200.
      if (room_ < 2) break;
      const auto b = static_cast<unsigned char>(*p);
      const char pair[2] = {digits[b >> 4], digits[b & 0xF]};
      put_text(pair, 2);
      if (*p == 0) break;
    }
    return *this;
  }
  const size_t len = std::strlen(s);
  put_text(s, len < room_ ? static_cast<uint32_t>(len) : room_);
  return *this;
}

text_stream_t& text_stream_t::operator<<(const std::string& s) {
  if (!start_) return *this;
  if (radix_ == 16 || radix_ == 256) {
    const char* digits = radix_ == 16 ? kDigits : kDigits + 16;
    for (unsigned char b : s) {
      if (room_ < 2) break;
      const char pair[2] = {digits[b >> 4], digits[b & 0xF]};
      put_text(pair, 2);
    }
    return *this;
  }
  if (s.size() <= room_) put_text(s.data(), static_cast<uint32_t>(s.size()));
  return *this;
}

text_stream_t& text_stream_t::operator<<(char c) {
  if (start_ && room_ >= 1) put_text(&c, 1);
  return *this;
}

// Goes through the C string operator, so under radix 16 or 256 the word itself comes out as hex
// digits.
text_stream_t& text_stream_t::operator<<(bool v) { return *this << (v ? "true" : "false"); }

text_stream_t& text_stream_t::put_signed(int64_t v, int bits) {
  // A shift by 64 would be undefined, so 64-bit values get the full mask. For v = -1 and 8 bits,
  // raw is 0xFF, used for hex and base 2, while magnitude is 1, used with a sign for octal and
  // decimal.
  const uint64_t mask = bits >= 64 ? ~0ULL : ((1ULL << bits) - 1);
  const bool negative = v < 0;
  // Negating in uint64_t keeps INT64_MIN defined, giving 9223372036854775808.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return put_int(static_cast<uint64_t>(v) & mask, magnitude, negative, true, bits);
}

text_stream_t& text_stream_t::put_unsigned(uint64_t v, int bits) {
  return put_int(v, v, false, false, bits);
}

text_stream_t& text_stream_t::put_int(uint64_t raw, uint64_t magnitude, bool negative,
                                      bool is_signed, int bits) {
  if (!start_) return *this;
  char buf[72];
  uint32_t n = 0;
  uint32_t need = 0;
  switch (radix_) {
    case 16:
    case 256: {
      const char* digits = radix_ == 16 ? kDigits : kDigits + 16;
      n = static_cast<uint32_t>(bits / 4);
      need = n + 1;
      for (uint32_t i = 0; i < n; ++i) buf[i] = digits[(raw >> (4 * (n - 1 - i))) & 0xF];
      break;
    }
    case 2:
      n = static_cast<uint32_t>(bits);
      need = n + 1;
      for (uint32_t i = 0; i < n; ++i) buf[i] = static_cast<char>('0' + ((raw >> (n - 1 - i)) & 1));
      break;
    case 8: {
      if (negative) buf[n++] = '-';
      char oct[32];
      int i = 32;
      uint64_t v = magnitude;
      do {
        oct[--i] = static_cast<char>('0' + (v & 7));
        v >>= 3;
      } while (v != 0);
      std::memcpy(buf + n, oct + i, static_cast<size_t>(32 - i));
      n += static_cast<uint32_t>(32 - i);
      need = n + 1;
      break;
    }
    default: {
      need = decimal_room(is_signed, bits);
      if (negative) buf[n++] = '-';
      char dec[32];
      const int d = to_decimal(magnitude, dec);
      std::memcpy(buf + n, dec + 32 - d, static_cast<size_t>(d));
      n += static_cast<uint32_t>(d);
      break;
    }
  }
  // In decimal, need goes by type and not by value: an int 5 asks for 12 and is dropped when room_
  // is 11. ok_ then stays cleared until a later integer fits or reset runs.
  if (room_ < need) {
    ok_ = 0;
    return *this;
  }
  ok_ = 1;
  put_text(buf, n);
  return *this;
}

text_stream_t& text_stream_t::operator<<(float v) {
  if (!start_) return *this;
  if (std::fabs(v) > 2147483648.0f) {
    // Beyond 2^31 the text goes straight into the buffer and is cut to room_ characters. snprintf
    // returns the uncut length, hence strlen to advance by what was really stored.
    std::snprintf(cur_, room_ + 1, "%.2f", static_cast<double>(v));
    const size_t len = std::strlen(cur_);
    cur_ += len;
    room_ -= static_cast<uint32_t>(len);
    return *this;
  }
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
  if (n > 0 && static_cast<uint32_t>(n) + 1 <= room_) put_text(buf, static_cast<uint32_t>(n));
  return *this;
}

text_stream_t& text_stream_t::operator<<(double v) {
  if (!start_) return *this;
  // A double can need over 300 digits, more than buf holds, so beyond 2^63 it is written in place
  // and cut to the room. These get two decimals; smaller values get four, as in 1.5000.
  if (std::fabs(v) > 9223372036854775808.0) {
    std::snprintf(cur_, room_ + 1, "%.2lf", v);
    const size_t len = std::strlen(cur_);
    cur_ += len;
    room_ -= static_cast<uint32_t>(len);
    return *this;
  }
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.4f", v);
  if (n > 0 && static_cast<uint32_t>(n) + 1 <= room_) put_text(buf, static_cast<uint32_t>(n));
  return *this;
}

text_stream_t& text_stream_t::operator<<(const void* p) {
  *this << "0x";
  const int saved = radix_;
  radix_ = 256;
  put_unsigned(reinterpret_cast<uintptr_t>(p), sizeof(void*) * 8);
  radix_ = saved;
  return *this;
}

text_stream_t& text_stream_t::operator<<(const uuid128_t& id) {
  char buf[37];
  uuid_to_string(id, buf);
  const int saved = radix_;
  // Under a hex radix the C string operator would turn the uuid text into digit pairs, so decimal
  // is forced for this step.
  radix_ = 10;
  *this << static_cast<const char*>(buf);
  radix_ = saved;
  return *this;
}

// Fields are not zero padded: 7 March 2024, 09:05:02 and 41 ms reads 3/7/2024 9:5:2:41.
void text_stream_t::put_time(const plat::clock::local_time_t& t) {
  const int saved = radix_;
  radix_ = 10;
  *this << t.month << "/" << t.day << "/" << t.year << " " << t.hour << ":" << t.minute << ":"
        << t.second << ":" << t.millisecond;
  radix_ = saved;
}

text_stream_t& text_stream_t::operator<<(const plat::clock::local_time_t& t) {
  put_time(t);
  return *this;
}

text_stream_t& text_stream_t::operator<<(const gmt_time_t& t) {
  put_time(t.time);
  const int saved = radix_;
  radix_ = 10;
  *this << " GMT";
  radix_ = saved;
  return *this;
}

text_stream_t& text_stream_t::operator<<(const ipv6_groups_t& a) {
  const int saved = radix_;
  for (int i = 0; i < 8; ++i) {
    if (i > 0) {
      radix_ = 10;
      *this << ":";
    }
    radix_ = 16;
    put_unsigned(a.groups[i], 16);
  }
  radix_ = saved;
  return *this;
}

namespace {

// A thread's last line head, so that a statement formats only what changed: the date and time
// up to the second (kept while the second and the zone stay), then the milliseconds, and the
// tag and ids (kept while the tag and the process stay).
struct log_head_cache_t {
  int64_t second = INT64_MIN;
  long zone = 0;
  const char* zone_name = nullptr;
  char date[48] = {};
  uint32_t date_length = 0;
  char tag[24] = {};
  bool local_ok = false;  // false: the second has no local time (its fields and ms print as 0)
  uint32_t pid = 0;
  char ids[96] = {};
  uint32_t ids_length = 0;  // 0: not made yet
};

thread_local log_head_cache_t t_log_head;

// floor(real_us / 1e6), as the local time of the second is reckoned.
int64_t second_of(int64_t real_us) {
  // Division truncates towards zero, so -1 us would fall in second 0; the step down puts it in
  // second -1.
  int64_t s = real_us / 1000000;
  if (real_us < 0 && real_us % 1000000 != 0) --s;
  return s;
}

}  // namespace

log_stream_t::log_stream_t(char* buffer, uint32_t size, const char* level_name, const char* tag)
    : text_stream_t(buffer, size) {
  log_head_cache_t& c = t_log_head;
  const int64_t now_us = plat::clock::real_time_us();
  const int64_t second = second_of(now_us);
  // tzset() changes the zone globals: a new zone formats the date again.
  if (second != c.second || ::timezone != c.zone || ::tzname[0] != c.zone_name) {
    plat::clock::local_time_t lt;
    c.local_ok = plat::clock::to_local(now_us, &lt);
    text_stream_t d(c.date, sizeof c.date);
    d << lt.month << "/" << lt.day << "/" << lt.year << " " << lt.hour << ":" << lt.minute << ":"
      << lt.second << ":";
    c.date_length = d.length();
    c.second = second;
    c.zone = ::timezone;
    c.zone_name = ::tzname[0];
  }
  int64_t ms = (now_us / 1000) % 1000;
  if (ms < 0) ms += 1000;
  if (!c.local_ok) ms = 0;
  write(c.date, c.date_length);
  *this << static_cast<int>(ms) << "\t";
  const uint32_t pid = get_process_id();
  // Tags of up to 23 characters fit c.tag, which keeps the strcpy below in bounds. A null tag also
  // comes here and gets no tag column.
  if (!tag || std::strlen(tag) >= sizeof c.tag) {
    // An unusual tag is formatted each time.
    if (tag) *this << tag << "\t";
    *this << "[" << pid << ":" << current_thread_id() << "]\t";
    if (level_name) *this << level_name << "\t";
    return;
  }
  // One tag is remembered, so a thread that alternates between two tags remakes this text on each
  // change. The thread id needs no check because the cache belongs to one thread.
  if (c.ids_length == 0 || c.pid != pid || std::strcmp(c.tag, tag) != 0) {
    text_stream_t i(c.ids, sizeof c.ids);
    i << tag << "\t" << "[" << pid << ":" << current_thread_id() << "]\t";
    std::strcpy(c.tag, tag);
    c.pid = pid;
    c.ids_length = i.length();
  }
  write(c.ids, c.ids_length);
  if (level_name) *this << level_name << "\t";
}

}  // namespace tqn
