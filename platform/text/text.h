// plat::text - conversions between the system's three text forms.
//
// Narrow text is UTF-8 (std::string; the "ANSI code page" of this build is UTF-8 too), wide text
// is std::wstring (wchar_t holds one code point here), and wide text that crosses a file, wire,
// RPC or shared-memory boundary is UTF-16LE, as the Windows original writes it. Every
// conversion accepts any input: an ill-formed sequence becomes U+FFFD (one per maximal
// ill-formed subpart, as Unicode recommends), nothing ever throws or reads out of bounds, and
// embedded NULs are kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::text {

inline constexpr char32_t kReplacement = 0xFFFD;

// UTF-8 <-> wide (one wchar_t per code point).
std::wstring utf8_to_wide(std::string_view utf8);
std::string wide_to_utf8(std::wstring_view wide);

// UTF-8 / wide <-> UTF-16 code units.
std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);
std::u16string wide_to_utf16(std::wstring_view wide);
std::wstring utf16_to_wide(std::u16string_view utf16);

// UTF-16 code units <-> UTF-16LE bytes (no BOM added or removed). An odd trailing byte of
// the input becomes U+FFFD.
std::string utf16_to_le_bytes(std::u16string_view utf16);
std::u16string le_bytes_to_utf16(std::string_view bytes);

// Shortcuts: UTF-16LE bytes (no BOM) <-> UTF-8 / wide.
std::string utf8_to_utf16le(std::string_view utf8);
std::string utf16le_to_utf8(std::string_view bytes);
std::string wide_to_utf16le(std::wstring_view wide);
std::wstring utf16le_to_wide(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes themselves when they are well-formed UTF-8, else with every ill-formed part
// replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// The encodings of a text file, as Windows programs write them.
enum class encoding {
  ansi,      // no BOM: UTF-8 (or plain ASCII) on this build
  utf8_bom,  // EF BB BF, then UTF-8
  utf16le,   // FF FE, then UTF-16LE
};

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
inline constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// The encoding a file's first bytes announce (ansi when there is no BOM).
encoding detect_encoding(std::string_view bytes);

// A whole file's bytes -> UTF-8 text, the BOM removed; `found` (optional) gets the encoding.
std::string decode_file_text(std::string_view bytes, encoding* found = nullptr);

// UTF-8 text -> a whole file's bytes in `enc`, with the BOM that encoding carries
// (utf16le: FF FE + UTF-16LE; utf8_bom: EF BB BF + UTF-8; ansi: the text itself).
std::string encode_file_text(std::string_view utf8, encoding enc);

// Case folding for names compared "without regard to case" (section and key names, file
// names): the simple Unicode lower-case mapping of each code point, so "Ä" and "ä" match as
// they do on Windows.
std::wstring fold_case(std::wstring_view wide);
std::string fold_case(std::string_view utf8);
bool equal_nocase(std::string_view a, std::string_view b);
bool equal_nocase(std::wstring_view a, std::wstring_view b);

// Upper case by the simple Unicode mapping of each code point (never the process locale's
// rules): "straße" stays "STRAßE", "ä" becomes "Ä".
std::wstring to_upper(std::wstring_view wide);
std::string to_upper(std::string_view utf8);

// Code page 1252 (the Western European ANSI code page) -> wide / UTF-8: bytes below 0x80 and
// from 0xA0 are the code points themselves; 0x80-0x9F are the table's letters and signs (the
// five bytes the code page leaves undefined become U+0081, U+008D, U+008F, U+0090, U+009D, as
// Windows converts them).
char32_t cp1252_to_code_point(unsigned char byte);
std::wstring cp1252_to_wide(std::string_view bytes);
std::string cp1252_to_utf8(std::string_view bytes);

}  // namespace plat::text

PLAT_API_END
