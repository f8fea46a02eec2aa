/*
 * Converts text among UTF-8, UTF-16 and wide strings, and builds UTF-16LE bytes, file decoding and
 * caseless comparison on top. Conversions between string types go through convert, which tries a
 * plain ASCII copy first and otherwise decodes with each_cp and encodes every code point with
 * append_cp. Bad input is replaced along the way, not reported: decoders yield U+FFFD for
 * malformed sequences, and encoders swap out values that are not scalar. Narrow case mapping goes
 * to wide text, maps each character and comes back. The only shared state is a locale handle
 * created on first use.
 */
#include "platform/text/text.h"

#include <locale.h>
#include <wctype.h>

#include <type_traits>

namespace plat::text {
namespace {

// Surrogates D800-DFFF are excluded: they are halves of UTF-16 pairs, not characters that may be
// encoded.
bool is_scalar(uint32_t cp) { return cp < 0xD800 || (cp > 0xDFFF && cp <= 0x10FFFF); }

// Decodes one code point from p[0..n) (n >= 1). *used gets the bytes consumed: the whole
// sequence, or the maximal ill-formed subpart (at least 1) when the result is U+FFFD.
char32_t next_utf8(const unsigned char* p, size_t n, size_t* used) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    *used = 1;
    return b0;
  }
  // Continuation bytes expected after b0.
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  uint32_t cp;
  // C0 and C1 could only begin overlong forms of ASCII, and 80-BF cannot begin a sequence, so they
  // fall through to the last branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;   // no overlong forms
    if (b0 == 0xED) hi = 0x9F;   // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;   // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
  } else {
    *used = 1;
    return kReplacement;
  }
  size_t i = 1;
  for (; i <= need; ++i) {
    // Must come before p[i] is read. For E2 82 at the end of the text the loop stops with i = 2,
    // so one U+FFFD covers both bytes.
    if (i >= n) break;
    const unsigned char b = p[i];
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    // The byte that does not fit is left unconsumed, as it may start the next character. E0 80 AF
    // stops at i = 1 because 80 is below A0; 80 and AF then fail on their own, giving three
    // U+FFFD.
    if (b < l || b > h) break;
    // Each continuation byte adds six bits: E2 82 AC goes 2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // i passes need only if every continuation byte was accepted; otherwise it equals the number of
  // good bytes so far.
  if (i <= need) {
    *used = i;
    return kReplacement;
  }
  *used = need + 1;
  return cp;
}

void append_utf8(std::string& out, uint32_t cp) {
  // Wide input reaches this point unchecked, so surrogates and values above 10FFFF are caught
  // here.
  if (!is_scalar(cp)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E4 becomes C3 A4: 0xE4 >> 6 is 3, and its low six bits are 0x24.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void append_utf16(std::u16string& out, uint32_t cp) {
  if (!is_scalar(cp)) cp = kReplacement;
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // Leaves 20 bits, ten for each half: 1F600 becomes F600, which splits into 3D and 200 and
    // gives D83D DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
  }
}

// Calls fn(code point) for each code point of UTF-8 text.
template <typename Fn>
void each_utf8(std::string_view s, Fn&& fn) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  // next_utf8 consumes at least one byte and at most n, so the loop ends and n cannot wrap.
  while (n > 0) {
    size_t used = 1;
    fn(next_utf8(p, n, &used));
    p += used;
    n -= used;
  }
}

// Calls fn(code point) for each code point of UTF-16 text; a lone surrogate gives U+FFFD.
template <typename Fn>
void each_utf16(std::u16string_view s, Fn&& fn) {
  for (size_t i = 0; i < s.size(); ++i) {
    const uint32_t u = s[i];
    // A high surrogate without a low one after it falls to the next branch and is replaced alone;
    // the following unit is then judged by itself.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      fn(0x10000 + ((u - 0xD800) << 10) + (static_cast<uint32_t>(s[i + 1]) - 0xDC00));
      // Skips the low half, which would otherwise come out again as a lone surrogate.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      fn(kReplacement);
    } else {
      fn(u);
    }
  }
}

// Each text form decodes with each_cp and encodes with append_cp; convert joins any two.
void append_cp(std::string& out, uint32_t cp) { append_utf8(out, cp); }
void append_cp(std::u16string& out, uint32_t cp) { append_utf16(out, cp); }
void append_cp(std::wstring& out, uint32_t cp) {
  out.push_back(static_cast<wchar_t>(is_scalar(cp) ? cp : kReplacement));
}

template <typename Fn>
void each_cp(std::string_view s, Fn&& fn) { each_utf8(s, fn); }
template <typename Fn>
void each_cp(std::u16string_view s, Fn&& fn) { each_utf16(s, fn); }
template <typename Fn>
void each_cp(std::wstring_view s, Fn&& fn) {
  for (wchar_t c : s) fn(static_cast<uint32_t>(c));  // append_cp replaces non-scalar values
}

// Copies ASCII text unit by unit into out (as long as in); false at the first unit that is not
// ASCII. Works in blocks of a fixed size, which the compiler turns into vector instructions.
template <typename From, typename To>
bool copy_ascii(const From* __restrict in, size_t n, To* __restrict out) {
  using Unsigned = std::make_unsigned_t<From>;
  constexpr size_t kBlock = 16;
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    // ORing the units lets one test cover the block: the result reaches 0x80 exactly when some
    // unit does.
    Unsigned high = 0;
    for (size_t k = 0; k < kBlock; ++k) high |= static_cast<Unsigned>(in[i + k]);
    // Earlier blocks are already written by now, so after false the caller must discard out.
    if (high >= 0x80) return false;
    for (size_t k = 0; k < kBlock; ++k) out[i + k] = static_cast<To>(static_cast<Unsigned>(in[i + k]));
  }
  // Handles the tail shorter than a block: 20 units are one block of 16 and then 4 single steps.
  for (; i < n; ++i) {
    // Without the unsigned type, byte C3 in a signed char would be negative and pass as ASCII.
    const auto c = static_cast<Unsigned>(in[i]);
    if (c >= 0x80) return false;
    out[i] = static_cast<To>(c);
  }
  return true;
}

// Most texts converted (identifiers, addresses, hex, certificates, most message texts) are
// ASCII: they are copied as they are, without decoding each character.
template <typename Out, typename In>
Out convert(In in) {
  // Sized up front because copy_ascii writes by index; for ASCII, input and output have the same
  // number of units.
  Out out(in.size(), typename Out::value_type{});
  if (copy_ascii(in.data(), in.size(), out.data())) return out;
  // Drops whatever prefix was copied; decoding starts again from the beginning.
  out.clear();
  // Only a first estimate: 20AC is one UTF-16 unit but three UTF-8 bytes, so out may still grow.
  out.reserve(in.size());
  each_cp(in, [&](uint32_t cp) { append_cp(out, cp); });
  return out;
}

}  // namespace

std::wstring utf8_to_wide(std::string_view utf8) { return convert<std::wstring>(utf8); }
std::string wide_to_utf8(std::wstring_view wide) { return convert<std::string>(wide); }
std::u16string utf8_to_utf16(std::string_view utf8) { return convert<std::u16string>(utf8); }
std::string utf16_to_utf8(std::u16string_view utf16) { return convert<std::string>(utf16); }
std::u16string wide_to_utf16(std::wstring_view wide) { return convert<std::u16string>(wide); }
std::wstring utf16_to_wide(std::u16string_view utf16) { return convert<std::wstring>(utf16); }

std::string utf16_to_le_bytes(std::u16string_view utf16) {
  std::string out;
  out.resize(utf16.size() * 2);
  for (size_t i = 0; i < utf16.size(); ++i) {
    // Shifts and masks put the low byte first whatever the host's byte order: 20AC is stored as AC
    // 20.
    out[2 * i] = static_cast<char>(utf16[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(utf16[i] >> 8);
  }
  return out;
}

// Only pairs up bytes; lone surrogates pass through and are replaced when the units are decoded
// later.
std::u16string le_bytes_to_utf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size() / 2 + 1);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // Written as i + 1 < size because size - 1 would wrap around on empty input.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
  }
  if (bytes.size() % 2 != 0) out.push_back(static_cast<char16_t>(kReplacement));
  return out;
}

std::string utf8_to_utf16le(std::string_view utf8) { return utf16_to_le_bytes(utf8_to_utf16(utf8)); }
std::string utf16le_to_utf8(std::string_view bytes) { return utf16_to_utf8(le_bytes_to_utf16(bytes)); }
std::string wide_to_utf16le(std::wstring_view wide) { return utf16_to_le_bytes(wide_to_utf16(wide)); }
std::wstring utf16le_to_wide(std::string_view bytes) { return utf16_to_wide(le_bytes_to_utf16(bytes)); }

bool is_valid_utf8(std::string_view bytes) {
  bool ok = true;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  // The length alone cannot tell a real U+FFFD from a replacement, since a cut-off F0 9F 98 also
  // uses three bytes; hence the comparison of the bytes themselves.
  while (n > 0 && ok) {
    size_t used = 1;
    // A U+FFFD that the input really holds is fine; one that stands for bad input is not.
    if (next_utf8(p, n, &used) == kReplacement &&
        !(used == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] == 0xBD)) {
      ok = false;
    }
    p += used;
    n -= used;
  }
  return ok;
}

std::string sanitize_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  // The result can be longer than the input: 'a' followed by a stray 80 is two bytes and becomes
  // four.
  return wide_to_utf8(utf8_to_wide(bytes));
}

encoding detect_encoding(std::string_view bytes) {
  // substr clamps its length, so a file shorter than the BOM simply compares unequal.
  if (bytes.substr(0, 2) == kUtf16LeBom) return encoding::utf16le;
  if (bytes.substr(0, 3) == kUtf8Bom) return encoding::utf8_bom;
  return encoding::ansi;
}

std::string decode_file_text(std::string_view bytes, encoding* found) {
  const encoding enc = detect_encoding(bytes);
  if (found) *found = enc;
  switch (enc) {
    // The matched BOM guarantees two bytes, so substr cannot throw; a file with nothing else gives
    // empty text.
    case encoding::utf16le: return utf16le_to_utf8(bytes.substr(2));
    case encoding::utf8_bom: return sanitize_utf8(bytes.substr(3));
    case encoding::ansi: break;
  }
  return sanitize_utf8(bytes);
}

std::string encode_file_text(std::string_view utf8, encoding enc) {
  switch (enc) {
    case encoding::utf16le: return std::string(kUtf16LeBom) + utf8_to_utf16le(utf8);
    case encoding::utf8_bom: return std::string(kUtf8Bom) + std::string(utf8);
    case encoding::ansi: break;
  }
  return std::string(utf8);
}

namespace {

// A UTF-8 C locale gives towlower the full simple case mapping; without one, ASCII only.
locale_t folding_locale() {
  // The static is initialized once, even with several threads calling, and never freed, so the
  // handle stays valid. If neither locale name exists, the null result is kept as well.
  static const locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr))
      l = ::newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

wchar_t fold_one(wchar_t c) {
  // ASCII is mapped without the locale, so it works even when none could be created.
  if (c < 0x80) return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
  const locale_t loc = folding_locale();
  if (loc == static_cast<locale_t>(nullptr)) return c;
  return static_cast<wchar_t>(::towlower_l(static_cast<wint_t>(c), loc));
}

wchar_t upper_one(wchar_t c) {
  if (c < 0x80) return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
  const locale_t loc = folding_locale();
  if (loc == static_cast<locale_t>(nullptr)) return c;
  return static_cast<wchar_t>(::towupper_l(static_cast<wint_t>(c), loc));
}

}  // namespace

std::wstring to_upper(std::wstring_view wide) {
  std::wstring out(wide);
  for (auto& c : out) c = upper_one(c);
  return out;
}

std::string to_upper(std::string_view utf8) { return wide_to_utf8(to_upper(utf8_to_wide(utf8))); }

std::wstring fold_case(std::wstring_view wide) {
  std::wstring out(wide);
  for (auto& c : out) c = fold_one(c);
  return out;
}

std::string fold_case(std::string_view utf8) { return wide_to_utf8(fold_case(utf8_to_wide(utf8))); }

bool equal_nocase(std::wstring_view a, std::wstring_view b) {
  // Folding maps one element to one element, so texts of different length can never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && fold_one(a[i]) != fold_one(b[i])) return false;
  }
  return true;
}

bool equal_nocase(std::string_view a, std::string_view b) {
  // Identical bytes need no decoding.
  if (a == b) return true;
  // The temporary wide strings live until the return expression is complete, so the views stay
  // valid during the call.
  return equal_nocase(std::wstring_view(utf8_to_wide(a)), std::wstring_view(utf8_to_wide(b)));
}

}  // namespace plat::text
