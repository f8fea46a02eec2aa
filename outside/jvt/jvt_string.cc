/*
 * Implements the shared text class for narrow and wide characters, together with code-page
 * conversion, integer parsing, URL escaping and MD5 hex. The class methods work on one
 * std::basic_string and take int positions, so they clamp or refuse negative values before casting
 * to size_t. Editing methods change the text in place, while the slicing ones return new objects.
 * The free functions keep no state between calls.
 */
#include "outside/jvt/jvt_string.h"

#include <openssl/evp.h>

#include <limits>
#include <string>

#include "platform/text/text.h"

namespace Jvt {
namespace {

template <typename Ch>
bool is_space(Ch c) {
  return c == Ch(' ') || c == Ch('\t') || c == Ch('\n') || c == Ch('\r') || c == Ch('\v') ||
         c == Ch('\f');
}

// A null set matches nothing, so trimming with a null pointer leaves the text as it is. The loop
// stops at the set's terminator, so a zero character in the text never matches.
template <typename Ch>
bool in_set(Ch c, const Ch* set) {
  for (; set && *set; ++set)
    if (*set == c) return true;
  return false;
}

template <typename Ch>
std::basic_string<Ch> upper(std::basic_string_view<Ch> s) {
  return plat::text::to_upper(s);
}
template <typename Ch>
std::basic_string<Ch> lower(std::basic_string_view<Ch> s) {
  return plat::text::fold_case(s);
}

}  // namespace

template <typename Ch>
int CStringT<Ch>::CompareNoCase(const Ch* s) const {
  const std::basic_string<Ch> a = lower<Ch>(view());
  const std::basic_string<Ch> b = lower<Ch>(s ? view_type(s) : view_type());
  if constexpr (std::is_same_v<Ch, char>) {
    // Compare code points, not bytes of UTF-8.
    const std::wstring wa = plat::text::utf8_to_wide(a), wb = plat::text::utf8_to_wide(b);
    return wa.compare(wb);
  } else {
    return a.compare(b);
  }
}

template <typename Ch>
int CStringT<Ch>::Find(Ch c, int start) const {
  // A start equal to the length leaves no character to test, so it is refused here, unlike in the
  // text search below.
  if (start < 0 || start >= GetLength()) return -1;
  const size_t at = s_.find(c, static_cast<size_t>(start));
  return at == string_type::npos ? -1 : static_cast<int>(at);
}

template <typename Ch>
int CStringT<Ch>::Find(const Ch* s, int start) const {
  // start may equal the length: an empty s is then found at the end, so searching "abc" for ""
  // from 3 gives 3.
  if (s == nullptr || start < 0 || start > GetLength()) return -1;
  const size_t at = s_.find(s, static_cast<size_t>(start));
  return at == string_type::npos ? -1 : static_cast<int>(at);
}

template <typename Ch>
int CStringT<Ch>::ReverseFind(Ch c) const {
  const size_t at = s_.rfind(c);
  return at == string_type::npos ? -1 : static_cast<int>(at);
}

template <typename Ch>
int CStringT<Ch>::FindOneOf(const Ch* set) const {
  if (set == nullptr || *set == 0) return -1;
  const size_t at = s_.find_first_of(set);
  return at == string_type::npos ? -1 : static_cast<int>(at);
}

template <typename Ch>
int CStringT<Ch>::Replace(const Ch* from, const Ch* to) {
  if (from == nullptr || *from == 0) return 0;
  const view_type f(from), t(to ? to : empty());
  int count = 0;
  // The result grows in a separate string and s_ stays intact until the end, so from and to may
  // point into this string's own text.
  string_type out;
  size_t pos = 0;
  for (;;) {
    const size_t at = s_.find(f, pos);
    if (at == string_type::npos) break;
    out.append(s_, pos, at - pos);
    out.append(t);
    // Continues behind the match in the old text, so replacement text is never searched again:
    // "aa" with "a" to "ab" gives "abab" and a count of 2.
    pos = at + f.size();
    ++count;
  }
  if (count == 0) return 0;
  out.append(s_, pos, string_type::npos);
  s_ = std::move(out);
  return count;
}

template <typename Ch>
int CStringT<Ch>::Replace(Ch from, Ch to) {
  int count = 0;
  for (auto& c : s_)
    if (c == from) {
      c = to;
      ++count;
    }
  return count;
}

template <typename Ch>
int CStringT<Ch>::Remove(Ch c) {
  const size_t before = s_.size();
  std::erase(s_, c);
  return static_cast<int>(before - s_.size());
}

template <typename Ch>
int CStringT<Ch>::Insert(int index, const Ch* s) {
  // Out-of-range positions are moved to the nearest end, because std::basic_string::insert throws
  // for an index past the length.
  if (index < 0) index = 0;
  if (index > GetLength()) index = GetLength();
  if (s) s_.insert(static_cast<size_t>(index), s);
  return GetLength();
}

template <typename Ch>
int CStringT<Ch>::Delete(int index, int count) {
  // Only the index is corrected, not the count: Delete(-2, 3) removes the first three characters.
  // A count reaching past the end is cut by erase.
  if (index < 0) index = 0;
  if (count > 0 && index < GetLength()) s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
  return GetLength();
}

template <typename Ch>
CStringT<Ch>& CStringT<Ch>::TrimLeft() {
  size_t i = 0;
  while (i < s_.size() && is_space(s_[i])) ++i;
  s_.erase(0, i);
  return *this;
}

template <typename Ch>
CStringT<Ch>& CStringT<Ch>::TrimLeft(const Ch* chars) {
  size_t i = 0;
  while (i < s_.size() && in_set(s_[i], chars)) ++i;
  s_.erase(0, i);
  return *this;
}

template <typename Ch>
CStringT<Ch>& CStringT<Ch>::TrimRight() {
  while (!s_.empty() && is_space(s_.back())) s_.pop_back();
  return *this;
}

template <typename Ch>
CStringT<Ch>& CStringT<Ch>::TrimRight(const Ch* chars) {
  while (!s_.empty() && in_set(s_.back(), chars)) s_.pop_back();
  return *this;
}

template <typename Ch>
CStringT<Ch>& CStringT<Ch>::Trim() {
  return TrimRight().TrimLeft();
}

template <typename Ch>
CStringT<Ch>& CStringT<Ch>::Trim(const Ch* chars) {
  return TrimRight(chars).TrimLeft(chars);
}

template <typename Ch>
CStringT<Ch>& CStringT<Ch>::MakeUpper() {
  s_ = upper<Ch>(s_);
  return *this;
}

template <typename Ch>
CStringT<Ch>& CStringT<Ch>::MakeLower() {
  s_ = lower<Ch>(s_);
  return *this;
}

template <typename Ch>
CStringT<Ch> CStringT<Ch>::Left(int n) const {
  if (n <= 0) return CStringT();
  return CStringT(s_.substr(0, static_cast<size_t>(n)));
}

template <typename Ch>
CStringT<Ch> CStringT<Ch>::Right(int n) const {
  if (n <= 0) return CStringT();
  // Keeps the subtraction below from wrapping around when n exceeds the length.
  if (n >= GetLength()) return *this;
  return CStringT(s_.substr(s_.size() - static_cast<size_t>(n)));
}

template <typename Ch>
CStringT<Ch> CStringT<Ch>::Mid(int first) const {
  if (first < 0) first = 0;
  if (first >= GetLength()) return CStringT();
  return CStringT(s_.substr(static_cast<size_t>(first)));
}

template <typename Ch>
CStringT<Ch> CStringT<Ch>::Mid(int first, int n) const {
  // A negative first becomes 0 without shortening n, so Mid(-2, 3) of "abcdef" is "abc".
  if (first < 0) first = 0;
  if (n <= 0 || first >= GetLength()) return CStringT();
  return CStringT(s_.substr(static_cast<size_t>(first), static_cast<size_t>(n)));
}

// The member bodies live in this source file and the header declares these two instantiations
// extern, so other files link against the code produced here.
template class CStringT<char>;
template class CStringT<wchar_t>;

namespace {
bool known_page(unsigned cp) { return cp == 0 || cp == 1 || cp == 65001; }
}  // namespace

bool MultiByteToWide(std::string_view in, CStringW* out, unsigned code_page) {
  if (out == nullptr) return false;
  // Cleared before the page check, so a refused page does not leave earlier text behind.
  out->Empty();
  if (!known_page(code_page)) return false;
  *out = plat::text::utf8_to_wide(in);
  return true;
}

bool WideToMultiByte(std::wstring_view in, CStringA* out, unsigned code_page) {
  if (out == nullptr) return false;
  out->Empty();
  if (!known_page(code_page)) return false;
  *out = plat::text::wide_to_utf8(in);
  return true;
}

CStringW UTF8ToWide(std::string_view utf8) { return CStringW(plat::text::utf8_to_wide(utf8)); }
CStringA WideToUTF8(std::wstring_view wide) { return CStringA(plat::text::wide_to_utf8(wide)); }

namespace {

// The result goes to *out only after the last character is accepted: "12x" fails with *out still
// 0, although v had reached 12.
template <typename Ch, typename T>
bool parse_int(std::basic_string_view<Ch> text, T* out) {
  if (out == nullptr) return false;
  *out = 0;
  size_t i = 0;
  bool neg = false;
  if (i < text.size() && (text[i] == Ch('+') || text[i] == Ch('-'))) {
    neg = text[i] == Ch('-');
    ++i;
  }
  if (i == text.size()) return false;
  // Accumulate toward the sign, so the most negative value fits.
  T v = 0;
  for (; i < text.size(); ++i) {
    const Ch c = text[i];
    if (c < Ch('0') || c > Ch('9')) return false;
    const int d = static_cast<int>(c - Ch('0'));
    if (neg) {
      // Tests before multiplying, since signed overflow is undefined. For int and d = 8,
      // (-2147483648 + 8) / 10 is -214748364, so "-2147483648" passes; with d = 9 the bound is
      // -214748363 and the same v fails.
      if (v < (std::numeric_limits<T>::min() + d) / 10) return false;
      v = static_cast<T>(v * 10 - d);
    } else {
      if (v > (std::numeric_limits<T>::max() - d) / 10) return false;
      v = static_cast<T>(v * 10 + d);
    }
  }
  *out = v;
  return true;
}

}  // namespace

bool StringToInt(std::string_view text, int* out) { return parse_int(text, out); }
bool StringToInt(std::wstring_view text, int* out) { return parse_int(text, out); }
bool StringToInt64(std::string_view text, int64_t* out) { return parse_int(text, out); }
bool StringToInt64(std::wstring_view text, int64_t* out) { return parse_int(text, out); }

CStringA IntToString(int value) { return CStringA(std::to_string(value)); }
CStringA Int64ToString(int64_t value) { return CStringA(std::to_string(value)); }
CStringW IntToStringW(int value) { return CStringW(std::to_wstring(value)); }
CStringW Int64ToStringW(int64_t value) { return CStringW(std::to_wstring(value)); }

std::string jvt_urlenc(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // unsigned char matters: a byte of 0x80 or more could be negative as a plain char, and c >> 4
  // would then index before kHex. Byte 0xC3 gives "%C3".
  for (const unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

CStringA A2URL(std::string_view text) { return CStringA(jvt_urlenc(text)); }

CStringA URL2A(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // i + 2 must still be a valid index, so a cut-off escape is copied literally: "%41%4" becomes
    // "A%4".
    if (text[i] == '%' && i + 2 < text.size() &&
        hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      // Skips the two digits, so decoded output is not decoded again: "%2541" gives "%41".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return CStringA(std::move(out));
}

CStringA QMMD5Hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A failed digest gives an empty text, which cannot be mistaken for a result because an MD5 is
  // 16 bytes, or 32 hex digits.
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr) != 1) return CStringA();
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return CStringA(std::move(out));
}

}  // namespace Jvt
