// Text streams into a caller's fixed buffer. They never allocate: a string longer than the room
// is cut (C string) or dropped (std::string), a number that does not fit is dropped and clears
// ok(). The buffer always ends in a zero byte.
//
// Radix: 10 decimal; 16 upper-case fixed-width hex; 256 lower-case fixed-width hex; 2 fixed-width
// base 2; 8 octal without leading zeros. Integers need room for their widest text plus a zero.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock/clock.h"
#include "util/no_copy.h"
#include "util/str_util.h"

namespace tqn {

// A local time record written as GMT (" GMT" follows the fields).
struct gmt_time_t {
  plat::clock::local_time_t time;
};

// An IPv6 address as eight 16-bit groups, written as four upper-case hex digits each, ":" joined.
struct ipv6_groups_t {
  uint16_t groups[8] = {};
};

class text_stream_t : public no_copy {
 public:
  text_stream_t(char* buffer, uint32_t size);
  virtual ~text_stream_t() = default;

  // Empties the stream: radix 10, ok set, buffer terminated.
  virtual void reset();

  uint32_t length() const { return usable_ - room_; }
  uint32_t room() const { return room_; }
  bool ok() const { return ok_ != 0; }
  int radix() const { return radix_; }
  void set_radix(int radix) { radix_ = radix; }
  const char* c_str() const { return start_; }

  text_stream_t& operator<<(const char* s);
  text_stream_t& operator<<(const std::string& s);
  text_stream_t& operator<<(char c);
  text_stream_t& operator<<(bool v);
  text_stream_t& operator<<(signed char v) { return put_signed(v, 8); }
  text_stream_t& operator<<(unsigned char v) { return put_unsigned(v, 8); }
  text_stream_t& operator<<(short v) { return put_signed(v, 16); }
  text_stream_t& operator<<(unsigned short v) { return put_unsigned(v, 16); }
  text_stream_t& operator<<(int v) { return put_signed(v, 32); }
  text_stream_t& operator<<(unsigned int v) { return put_unsigned(v, 32); }
  text_stream_t& operator<<(long v) { return put_signed(v, sizeof(long) * 8); }
  text_stream_t& operator<<(unsigned long v) { return put_unsigned(v, sizeof(long) * 8); }
  text_stream_t& operator<<(long long v) { return put_signed(v, 64); }
  text_stream_t& operator<<(unsigned long long v) { return put_unsigned(v, 64); }
  text_stream_t& operator<<(float v);
  text_stream_t& operator<<(double v);
  // "0x" and the address as lower-case hex digits of pointer width.
  text_stream_t& operator<<(const void* p);
  text_stream_t& operator<<(const uuid128_t& id);
  text_stream_t& operator<<(const plat::clock::local_time_t& t);
  text_stream_t& operator<<(const gmt_time_t& t);
  text_stream_t& operator<<(const ipv6_groups_t& a);

  // Appends raw bytes while room lasts (no radix handling).
  text_stream_t& write(const char* data, uint32_t n);

 protected:
  text_stream_t& put_signed(int64_t v, int bits);
  text_stream_t& put_unsigned(uint64_t v, int bits);
  // Writes magnitude (with "-" when negative) as the radix says; raw is the value's bits.
  text_stream_t& put_int(uint64_t raw, uint64_t magnitude, bool negative, bool is_signed,
                         int bits);
  void put_text(const char* s, uint32_t n);  // n bytes, room known to suffice
  void put_time(const plat::clock::local_time_t& t);

  char* start_;
  uint32_t usable_;
  char* cur_;
  uint32_t room_;
  int radix_;
  uint8_t ok_;
};

// A text stream that starts with the log line head:
//   local time TAB [tag TAB] "[" pid ":" tid "]" TAB [level TAB]
class log_stream_t : public text_stream_t {
 public:
  log_stream_t(char* buffer, uint32_t size, const char* level_name, const char* tag);
};

}  // namespace tqn
