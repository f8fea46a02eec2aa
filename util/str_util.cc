/*
 * Converts, compares and parses text: hex forms, ASCII case, trimming, splitting, UTF-8 and wide
 * text, IP addresses and wildcard patterns. The list tests build on the smaller helpers: str_split
 * yields trimmed items, which go to ipv4_matches or wildcard_match until one fits. IP parsing ends
 * in inet_pton, for IPv6 after ipv6_core has cut off brackets, port and zone. No state is kept
 * here, but random_id advances the one shared by all q_rand callers.
 */
#include "util/str_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "platform/text/text.h"
#include "util/start.h"
#include "util/text_stream.h"

namespace tqn {
namespace {
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Fills from the last digit backwards, so short values get leading zeros: 0x1A in 4 digits gives
// 001A. No terminating zero is written; callers add their own.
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
    // The test is on the digit index i, not on the output index o, which runs ahead by one for
    // each dash. 32 digits and 4 dashes leave o at 36, the place of the terminating zero.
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
  // Saved first because *size is overwritten with the needed 17 on every path from here. A caller
  // can thus pass a null buffer, get 3, and read the size to allocate.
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

char* str_tolower(char* text, size_t length) {
  if (!text) return nullptr;
  for (size_t i = 0; i < length && text[i] != 0; ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
  }
  return text;
}

// ---- strings --------------------------------------------------------------------------------

namespace {
bool c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

std::string str_trim_left(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && c_space(s[i])) ++i;
  // For a text of white space only, i equals the size, which substr accepts and turns into an
  // empty string.
  return s.substr(i);
}

std::string str_trim_right(const std::string& s) {
  size_t n = s.size();
  while (n > 0 && c_space(s[n - 1])) --n;
  return s.substr(0, n);
}

std::string str_trim(const std::string& s) { return str_trim_right(str_trim_left(s)); }

bool str_equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void str_split(const std::string& text, std::vector<std::string>& list, char separator) {
  list.clear();
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    std::string piece = str_trim(text.substr(start, end == std::string::npos ? std::string::npos
                                                                             : end - start));
    // Pieces of white space only are dropped: "a, ,b" split at a comma gives "a" and "b", so an
    // index in the list need not match the position in the text.
    if (!piece.empty()) list.push_back(std::move(piece));
    if (end == std::string::npos) break;
    // With a separator at the very end, start becomes the text's size; find then reports no match
    // and the empty rest ends the loop.
    start = end + 1;
  }
}

int wide_to_narrow(const wchar_t* wide, char** out, uint32_t* out_length) {
  if (!wide || !out) return 2;
  const std::string s = plat::text::wide_to_utf8(wide);
  // The trailing () zero-fills the array, and the extra element stays 0 as the terminator because
  // the copy below leaves it alone. *out is set only after the allocation succeeded, so a failed
  // call leaves it unchanged.
  char* a = new (std::nothrow) char[s.size() + 1]();
  if (!a) return 1;
  std::memcpy(a, s.data(), s.size());
  *out = a;
  // Counts bytes of UTF-8 without the terminator, so it can exceed the number of wide characters.
  if (out_length) *out_length = static_cast<uint32_t>(s.size());
  return 0;
}

int narrow_to_wide(const char* text, wchar_t** out, uint32_t* out_length) {
  if (!text || !out) return 2;
  const std::wstring w = plat::text::utf8_to_wide(text);
  wchar_t* a = new (std::nothrow) wchar_t[w.size() + 1]();
  if (!a) return 1;
  std::wmemcpy(a, w.data(), w.size());
  *out = a;
  if (out_length) *out_length = static_cast<uint32_t>(w.size());
  return 0;
}

// Shared factors of 2 are taken out first and put back at the end. For 12 and 18, one shift leaves
// 6 and 9; halving gives 3 and 9, subtracting and halving reach 3 and 3, then 0 and 3, and 3 << 1
// is 6.
uint32_t gcd(uint32_t a, uint32_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  unsigned shift = 0;
  while (((a | b) & 1) == 0) {
    a >>= 1;
    b >>= 1;
    ++shift;
  }
  while (a != 0 && b != 0) {
    // Once the loop above has ended, at least one number is odd, so a factor of 2 in the other is
    // not common and can be dropped.
    if ((a & 1) == 0) a >>= 1;
    else if ((b & 1) == 0) b >>= 1;
    else if (a >= b) a -= b;
    else b -= a;
  }
  return (a ? a : b) << shift;
}

// ---- addresses ------------------------------------------------------------------------------

namespace {

// The address part of an IPv6 text: without "[...]" and port, without the zone.
bool ipv6_core(const std::string& text, std::string* core) {
  std::string t = text;
  if (!t.empty() && t[0] == '[') {
    const size_t close = t.find(']');
    if (close == std::string::npos) return false;
    const std::string after = t.substr(close + 1);
    if (!after.empty()) {
      // After "]" only a colon with at least one digit may follow; the port's value is not
      // checked. The bracket text is cut out next, so "[fe80::1%4]:80" becomes "fe80::1%4" and,
      // after the zone is cut, "fe80::1".
      if (after[0] != ':' || after.size() < 2 ||
          after.find_first_not_of("0123456789", 1) != std::string::npos) {
        return false;
      }
    }
    t = t.substr(1, close - 1);
  }
  const size_t pct = t.find('%');
  if (pct != std::string::npos) {
    // A "%" with nothing after it makes the whole text invalid instead of counting as an empty
    // zone.
    if (pct + 1 >= t.size()) return false;
    t.resize(pct);
  }
  *core = t;
  return true;
}

bool parse_ipv4(const std::string& text, in_addr* out) {
  if (text.empty() || text.size() > 65) return false;
  return ::inet_pton(AF_INET, text.c_str(), out) == 1;
}

}  // namespace

bool is_ipv4_text(const char* text) {
  in_addr a;
  return text && parse_ipv4(text, &a);
}

bool is_ipv6_text(const char* text) {
  if (!text) return false;
  std::string core;
  in6_addr a;
  return ipv6_core(text, &core) && !core.empty() && core.size() <= 65 &&
         ::inet_pton(AF_INET6, core.c_str(), &a) == 1;
}

uint32_t colon_count(const char* text) {
  uint32_t n = 0;
  for (const char* p = text; p && *p; ++p) n += *p == ':';
  return n;
}

void expand_ipv6(const std::string& text, std::string* address, std::string* zone) {
  std::string t = text;
  const size_t open = t.find('[');
  if (open != std::string::npos) {
    t = t.substr(open + 1);
    const size_t close = t.find(']');
    if (close != std::string::npos) t.erase(close, 1);
  }
  std::string z;
  const size_t pct = t.find('%');
  if (pct != std::string::npos) {
    // The zone is taken off before colons and groups are counted, so its characters cannot affect
    // the number of zero groups.
    z = t.substr(pct + 1);
    t.resize(pct);
  }
  const uint32_t colons = colon_count(t.c_str());
  const size_t dc = t.find("::");
  if (dc != std::string::npos && colons < 8) {
    const std::string head = t.substr(0, dc);
    const std::string tail = t.substr(dc + 2);
    auto groups = [](const std::string& part) {
      if (part.empty()) return 0;
      return static_cast<int>(colon_count(part.c_str())) + 1 +
             (part.find('.') != std::string::npos ? 1 : 0);  // an IPv4 tail is two groups
    };
    int zeros = 8 - groups(head) - groups(tail);
    if (zeros < 1) zeros = 1;
    char buf[128];
    text_stream_t s(buf, sizeof buf);
    if (!head.empty()) s << head << ":";
    s << "0000";
    for (int i = 1; i < zeros; ++i) s << ":0000";
    if (!tail.empty()) s << ":" << tail;
    t.assign(buf, s.length());
  } else if (dc != std::string::npos) {
    t.erase(dc, 1);
  }
  if (address) *address = t;
  if (zone) *zone = z;
}

int text_to_address(int family, const char* text, void* out) {
  if (!text || !out) return 0;
  if (family == AF_INET) {
    in_addr a;
    if (!parse_ipv4(text, &a)) return 0;
    // Parsed into a local first, so out is untouched on failure. The bytes are in network order,
    // and memcpy puts no alignment demand on out.
    std::memcpy(out, &a, 4);
    return 1;
  }
  if (family == AF_INET6) {
    std::string core;
    in6_addr a;
    if (std::strlen(text) > 65 || !ipv6_core(text, &core) ||
        ::inet_pton(AF_INET6, core.c_str(), &a) != 1) {
      return 0;
    }
    std::memcpy(out, &a, 16);
    return 1;
  }
  return 0;
}

char* address_to_text(int family, const void* address, char* buffer, uint32_t size) {
  if (!address || !buffer || size == 0) return nullptr;
  if (family != AF_INET && family != AF_INET6) return nullptr;
  // inet_ntop fails when the text and its zero do not fit in size, which gives the null result.
  return ::inet_ntop(family, address, buffer, size) ? buffer : nullptr;
}

bool ipv4_matches(const std::string& address, const std::string& pattern) {
  const size_t slash = pattern.find('/');
  if (slash == std::string::npos) return str_trim(address) == str_trim(pattern);
  in_addr a, net;
  if (!parse_ipv4(str_trim(address), &a) || !parse_ipv4(str_trim(pattern.substr(0, slash)), &net)) {
    return false;
  }
  const std::string bits_text = str_trim(pattern.substr(slash + 1));
  // At most two digits are accepted, so atoi cannot overflow and a sign is refused; 33 to 99 are
  // refused below.
  if (bits_text.empty() || bits_text.size() > 2 ||
      bits_text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const int bits = std::atoi(bits_text.c_str());
  if (bits > 32) return false;
  // Zero bits needs its own case because shifting a 32-bit value by 32 is undefined; the mask 0
  // then matches every IPv4 address. For 24 bits the shift is 8 and the mask 0xFFFFFF00. ntohl
  // puts the leading address bits at the top, where the mask expects them.
  const uint32_t mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
  return (ntohl(a.s_addr) & mask) == (ntohl(net.s_addr) & mask);
}

bool address_in_list(const std::string& address, const std::string& list, char separator) {
  // An address that is not IPv4 fails here, even if the list holds the very same text.
  if (!is_ipv4_text(str_trim(address).c_str())) return false;
  std::vector<std::string> items;
  str_split(list, items, separator);
  for (const std::string& item : items) {
    if (ipv4_matches(address, item)) return true;
  }
  return false;
}

namespace {

// Finds the pieces from left to right, each at its earliest place after the one before, which
// leaves the most text for the rest. anchored means the pattern does not start with "*", so the
// first piece must sit at 0. pieces must not be empty, since back() is read.
bool match_pieces(const std::string& text, const std::vector<std::string>& pieces,
                  bool anchored) {
  size_t pos = 0;
  bool first = true;
  for (const std::string& piece : pieces) {
    if (piece == "*") continue;
    const size_t at = text.find(piece, pos);
    if (at == std::string::npos) return false;
    if (first && anchored && at != 0) return false;
    first = false;
    pos = at + piece.size();
  }
  if (pieces.back() == "*" || pos == text.size()) return true;
  // The last piece must end the text: try it again on the rest.
  const std::string& last = pieces.back();
  // The search resumes one character after the last match began, so overlapping matches count. For
  // "*aa" on "aaa" the first match ends at 2; the retry finds 1, and the rest "aa" ends the text.
  // Each retry works on a shorter text, so the recursion ends.
  const size_t again = text.find(last, pos - last.size() + 1);
  if (again == std::string::npos) return false;
  return match_pieces(text.substr(again), {"*", last}, false);
}

}  // namespace

bool wildcard_match(const std::string& text, const std::string& pattern) {
  if (pattern.find('*') == std::string::npos) {
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (pattern[i] != '?' && pattern[i] != text[i]) return false;
    }
    return true;
  }
  if (pattern == "*") return true;
  std::vector<std::string> pieces;
  if (pattern.front() == '*') pieces.push_back("*");
  size_t start = 0;
  for (;;) {
    const size_t star = pattern.find('*', start);
    const std::string piece = pattern.substr(start, star == std::string::npos ? std::string::npos
                                                                              : star - start);
    // Empty pieces between neighbouring stars are skipped, so "a**b" acts like "a*b". A star at
    // either end is kept as a "*" piece, and the one at the back tells match_pieces that the text
    // may go on.
    if (!piece.empty()) pieces.push_back(piece);
    if (star == std::string::npos) break;
    start = star + 1;
  }
  if (pattern.back() == '*') pieces.push_back("*");
  return match_pieces(text, pieces, pattern.front() != '*');
}

bool host_in_list(const std::string& host, const std::string& list, char separator) {
  std::vector<std::string> items;
  str_split(list, items, separator);
  for (const std::string& item : items) {
    if (wildcard_match(host, item)) return true;
  }
  return false;
}

void random_id(uint8_t out[16]) {
  for (int i = 0; i < 4; ++i) {
    // Drawn in its own statement because C++ does not fix the order of two calls within one "|"
    // expression; this way the first number is the high half.
    const uint32_t hi = static_cast<uint32_t>(q_rand());
    const uint32_t w = (hi << 16) | static_cast<uint32_t>(q_rand());
    std::memcpy(out + 4 * i, &w, 4);
  }
}

}  // namespace tqn
