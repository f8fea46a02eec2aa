// Jvt texts: Jvt::CStringT in its wide and narrow forms, the number and URL helpers and the
// printf-style Format with the host's conversions.
//
// Narrow text is UTF-8, wide text one wchar_t per code point. Conversions go through
// plat::text: code pages 0 (the ANSI page, UTF-8 on this build), 1 (OEM, the same) and 65001
// (UTF-8) are known; any other page is refused. Case changes use the simple Unicode mapping,
// never the process locale.
//
// Format(fmt, args...) is a variadic template over the host's conversions: in a wide format %s
// takes a wide text and %S a narrow one, in a narrow format the reverse; %hs is always narrow
// and %ls/%ws always wide; %I64d/%I64u/%I64x/%I64X take 64-bit values (%lld and %llu too),
// %I32 32-bit ones; flags, width and precision ('*' included) as printf. A CStringT or
// std::basic_string argument is taken directly. An argument that does not fit its conversion
// (a text for %d, a wide text for a narrow %s, a 64-bit value for %d, too few or too many
// arguments, %n) makes Format answer false, leave the text unchanged and log a level-3 line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace Jvt {

template <typename Ch>
class CStringT;

namespace fmt_detail {

// One Format argument, type-erased so the formatter itself is no template.
struct arg {
  enum kind_t : uint8_t { sint, uint, real, ptr, narrow, wide } kind = sint;
  uint8_t size = 4;  // bytes of the integer as passed
  union {
    int64_t i;
    uint64_t u;
    double d;
    const void* p;
  };
  const char* ns = nullptr;  // narrow text (null: the null pointer)
  const wchar_t* ws = nullptr;
  size_t len = 0;
  arg() : i(0) {}
};

template <typename T>
arg make(const T& v) {
  arg a;
  using D = std::decay_t<T>;
  if constexpr (std::is_array_v<T>) {
    using P = const std::remove_extent_t<T>*;
    const P p = v;  // a literal or array: its address, never null
    return make<P>(p);
  } else if constexpr (std::is_same_v<D, bool>) {
    a.kind = arg::sint;
    a.i = v ? 1 : 0;
  } else if constexpr (std::is_enum_v<D>) {
    using U = std::underlying_type_t<D>;
    a = make(static_cast<U>(v));
  } else if constexpr (std::is_integral_v<D>) {
    a.kind = std::is_signed_v<D> ? arg::sint : arg::uint;
    a.size = static_cast<uint8_t>(sizeof(D) < 4 ? 4 : sizeof(D));
    if constexpr (std::is_signed_v<D>)
      a.i = static_cast<int64_t>(v);
    else
      a.u = static_cast<uint64_t>(v);
  } else if constexpr (std::is_floating_point_v<D>) {
    a.kind = arg::real;
    a.d = static_cast<double>(v);
  } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    a.kind = arg::narrow;
    a.ns = v;
    a.len = v ? std::char_traits<char>::length(v) : 0;
  } else if constexpr (std::is_same_v<D, const wchar_t*> || std::is_same_v<D, wchar_t*>) {
    a.kind = arg::wide;
    a.ws = v;
    a.len = v ? std::char_traits<wchar_t>::length(v) : 0;
  } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
    a.kind = arg::narrow;
    a.ns = v.data() ? v.data() : "";
    a.len = v.size();
  } else if constexpr (std::is_same_v<D, std::wstring> || std::is_same_v<D, std::wstring_view>) {
    a.kind = arg::wide;
    a.ws = v.data() ? v.data() : L"";
    a.len = v.size();
  } else if constexpr (std::is_same_v<D, CStringT<char>>) {
    a.kind = arg::narrow;
    a.ns = v.GetString();
    a.len = static_cast<size_t>(v.GetLength());
  } else if constexpr (std::is_same_v<D, CStringT<wchar_t>>) {
    a.kind = arg::wide;
    a.ws = v.GetString();
    a.len = static_cast<size_t>(v.GetLength());
  } else if constexpr (std::is_pointer_v<D> || std::is_null_pointer_v<D>) {
    a.kind = arg::ptr;
    a.p = static_cast<const void*>(v);
  } else {
    static_assert(sizeof(D) == 0, "Jvt::Format: unsupported argument type");
  }
  return a;
}

// The formatter: appends to *out; false on a mismatch (out then holds nothing useful).
bool format(std::string* out, std::string_view fmt, const arg* args, size_t count);
bool format(std::wstring* out, std::wstring_view fmt, const arg* args, size_t count);

}  // namespace fmt_detail

template <typename Ch>
class CStringT {
 public:
  using string_type = std::basic_string<Ch>;
  using view_type = std::basic_string_view<Ch>;

  CStringT() = default;
  CStringT(const Ch* s) : s_(s ? s : empty()) {}  // NOLINT: implicit as the host's
  CStringT(const Ch* s, int len) : s_(s ? s : empty(), s && len > 0 ? static_cast<size_t>(len) : 0) {}
  CStringT(const string_type& s) : s_(s) {}  // NOLINT
  CStringT(string_type&& s) : s_(std::move(s)) {}  // NOLINT
  CStringT(view_type s) : s_(s) {}  // NOLINT
  CStringT(Ch c, int count) : s_(count > 0 ? static_cast<size_t>(count) : 0, c) {}

  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  const Ch* GetString() const { return s_.c_str(); }
  operator const Ch*() const { return s_.c_str(); }  // NOLINT
  const string_type& str() const { return s_; }
  string_type& str() { return s_; }
  view_type view() const { return s_; }

  Ch GetAt(int i) const { return i >= 0 && i < GetLength() ? s_[static_cast<size_t>(i)] : Ch(0); }
  void SetAt(int i, Ch c) {
    if (i >= 0 && i < GetLength()) s_[static_cast<size_t>(i)] = c;
  }

  CStringT& operator=(const Ch* s) { s_ = s ? s : empty(); return *this; }
  CStringT& operator=(const string_type& s) { s_ = s; return *this; }
  CStringT& operator+=(const CStringT& o) { s_ += o.s_; return *this; }
  CStringT& operator+=(const Ch* s) { if (s) s_ += s; return *this; }
  CStringT& operator+=(Ch c) { s_ += c; return *this; }
  void Append(const Ch* s, int len) { if (s && len > 0) s_.append(s, static_cast<size_t>(len)); }
  void AppendChar(Ch c) { s_ += c; }

  friend CStringT operator+(const CStringT& a, const CStringT& b) { return CStringT(a.s_ + b.s_); }
  friend CStringT operator+(const CStringT& a, const Ch* b) { CStringT r(a); r += b; return r; }
  friend CStringT operator+(const Ch* a, const CStringT& b) { CStringT r(a); r += b; return r; }
  friend bool operator==(const CStringT& a, const CStringT& b) { return a.s_ == b.s_; }
  friend bool operator==(const CStringT& a, const Ch* b) { return a.s_ == (b ? b : empty()); }
  friend bool operator<(const CStringT& a, const CStringT& b) { return a.s_ < b.s_; }

  // <0, 0, >0 by code point / without regard to case (simple case folding).
  int Compare(const Ch* s) const { return view().compare(s ? s : empty()); }
  int CompareNoCase(const Ch* s) const;

  // Index of the first match at or after start, -1 when none.
  int Find(Ch c, int start = 0) const;
  int Find(const Ch* s, int start = 0) const;
  int ReverseFind(Ch c) const;
  int FindOneOf(const Ch* set) const;
  // Replaces every occurrence; answers the count. An empty `from` replaces nothing.
  int Replace(const Ch* from, const Ch* to);
  int Replace(Ch from, Ch to);
  int Remove(Ch c);
  int Insert(int index, const Ch* s);
  int Delete(int index, int count = 1);

  // White space (or the given characters) off both ends / the left / the right.
  CStringT& Trim();
  CStringT& Trim(const Ch* chars);
  CStringT& TrimLeft();
  CStringT& TrimLeft(const Ch* chars);
  CStringT& TrimRight();
  CStringT& TrimRight(const Ch* chars);
  CStringT& MakeUpper();
  CStringT& MakeLower();

  CStringT Left(int n) const;
  CStringT Right(int n) const;
  CStringT Mid(int first) const;
  CStringT Mid(int first, int n) const;

  template <typename... A>
  bool Format(const Ch* fmt, const A&... args) {
    string_type out;
    if (!format_into(&out, fmt, args...)) return false;
    s_ = std::move(out);
    return true;
  }
  template <typename... A>
  bool AppendFormat(const Ch* fmt, const A&... args) {
    string_type out;
    if (!format_into(&out, fmt, args...)) return false;
    s_ += out;
    return true;
  }

 private:
  static const Ch* empty() {
    static const Ch e[1] = {Ch(0)};
    return e;
  }
  template <typename... A>
  static bool format_into(string_type* out, const Ch* fmt, const A&... args) {
    if (fmt == nullptr) return false;
    if constexpr (sizeof...(A) == 0) {
      return fmt_detail::format(out, view_type(fmt), nullptr, 0);
    } else {
      const fmt_detail::arg list[] = {fmt_detail::make(args)...};
      return fmt_detail::format(out, view_type(fmt), list, sizeof...(A));
    }
  }

  string_type s_;
};

using CStringA = CStringT<char>;
using CStringW = CStringT<wchar_t>;
extern template class CStringT<char>;
extern template class CStringT<wchar_t>;

// Code-page conversions (0, 1 and 65001; false for any other page, the target then empty).
bool MultiByteToWide(std::string_view in, CStringW* out, unsigned code_page = 65001);
bool WideToMultiByte(std::wstring_view in, CStringA* out, unsigned code_page = 65001);
CStringW UTF8ToWide(std::string_view utf8);
CStringA WideToUTF8(std::wstring_view wide);

// Numbers. The parsers set *out to 0 first, then take an optional '+' or '-' and one or more
// decimal digits, nothing else (no blanks); false for anything else or a value out of range.
bool StringToInt(std::string_view text, int* out);
bool StringToInt(std::wstring_view text, int* out);
bool StringToInt64(std::string_view text, int64_t* out);
bool StringToInt64(std::wstring_view text, int64_t* out);
CStringA IntToString(int value);
CStringA Int64ToString(int64_t value);
CStringW IntToStringW(int value);
CStringW Int64ToStringW(int64_t value);

// URL encoding: every byte except RFC 3986's unreserved characters (A-Z a-z 0-9 - . _ ~)
// becomes %XX (upper-case hex). Decoding turns %XX back into its byte; a '%' not followed by
// two hex digits stays as it is.
std::string jvt_urlenc(std::string_view text);
CStringA A2URL(std::string_view text);
CStringA URL2A(std::string_view text);

// Lower-case hex MD5 of the bytes (a checksum, not a secret).
CStringA QMMD5Hex(std::string_view bytes);

}  // namespace Jvt
