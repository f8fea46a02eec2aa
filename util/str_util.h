// String, number and address helpers of the tqn library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tqn {

// A 128-bit identifier as two 64-bit halves (first, then second when written).
struct uuid128_t {
  uint64_t first = 0;
  uint64_t second = 0;
  bool is_zero() const { return first == 0 && second == 0; }
};

// 32 upper-case hex digits, first half then second, most significant first, with "-" after the
// 8th, 12th, 16th and 20th digit; out receives 36 characters and a terminating zero.
void uuid_to_string(const uuid128_t& id, char out[37]);
std::string uuid_to_string(const uuid128_t& id);

// The value as 16 upper-case hex digits and a zero. *size receives 17; 3 when the size given
// was 16 or less (nothing written), else 0.
int hex64_to_text(uint64_t value, char* buffer, uint32_t* size);

// Lower-case ASCII letters to upper case, up to length bytes or the first zero byte. Returns
// the text (null for null).
char* to_upper_in_place(char* text, size_t length);
// Upper-case ASCII letters to lower case, likewise.
char* str_tolower(char* text, size_t length);

// ---- strings --------------------------------------------------------------------------------

// Copies without leading, trailing or both kinds of white space (isspace of the "C" locale).
std::string str_trim_left(const std::string& s);
std::string str_trim_right(const std::string& s);
std::string str_trim(const std::string& s);
// Equal when the texts differ at most in the case of ASCII letters (protocol names: header
// field names, DNS names); other bytes compare as they are.
bool str_equal_nocase(std::string_view a, std::string_view b);
// Clears list, then appends every trimmed, non-empty piece between separators.
void str_split(const std::string& text, std::vector<std::string>& list, char separator);

// UTF-8 <-> wide text (never the C locale) into a new zero-filled array of the converted length
// plus one, which the caller frees with delete[]. 2 for a null text, 1 when the array cannot be
// allocated, else 0.
int wide_to_narrow(const wchar_t* wide, char** out, uint32_t* out_length);
int narrow_to_wide(const char* text, wchar_t** out, uint32_t* out_length);

// Greatest common divisor by the binary method; gcd(a, 0) = a and gcd(0, b) = b.
uint32_t gcd(uint32_t a, uint32_t b);

// ---- addresses ------------------------------------------------------------------------------

bool is_ipv4_text(const char* text);
// Also accepts "[...]", a zone ("%4") and a port after "]".
bool is_ipv6_text(const char* text);
uint32_t colon_count(const char* text);
// Writes every group of an IPv6 text: "[fe80::1%4]" gives fe80:0000:0000:0000:0000:0000:0000:1
// and the zone "4".
void expand_ipv6(const std::string& text, std::string* address, std::string* zone);
// Parses up to 65 characters; stores 4 bytes (AF_INET) or 16 bytes (AF_INET6). 1 on success,
// 0 otherwise or for another family.
int text_to_address(int family, const char* text, void* out);
// Formats 4 or 16 address bytes into buffer (at most size bytes with the zero); the buffer, or
// null on failure or for another family.
char* address_to_text(int family, const void* address, char* buffer, uint32_t size = 4096);
// With "/": network and prefix length compared in the leading bits (both IPv4); else the
// trimmed texts must be equal.
bool ipv4_matches(const std::string& address, const std::string& pattern);
bool address_in_list(const std::string& address, const std::string& list, char separator);
// "*" matches any run, "?" any one character (in patterns without "*").
bool wildcard_match(const std::string& text, const std::string& pattern);
bool host_in_list(const std::string& host, const std::string& list, char separator);
// Four 32-bit words, each (q_rand << 16) | q_rand.
void random_id(uint8_t out[16]);

}  // namespace tqn
