// plat::profile - profile (INI) files read and written with the Windows profile rules.
//
// Reading (GetPrivateProfileString/Int/Section and friends):
//   - section and key names are compared without regard to case; the first matching section
//     is the one read, and in it the first matching key wins;
//   - names and values lose the white space around them; a value wrapped in a matching pair
//     of double or single quotes loses them;
//   - a missing file, section or key, or a key line without "=", gives the default (whose
//     trailing blanks are removed); an empty value is an empty string;
//   - results are cut to the caller's buffer size: at most size-1 characters (the count is
//     returned); list results (sections, section names, key names) follow the overflow rule:
//     when they do not fit, the result is size-2;
//   - lines whose first character is ";" are comments, invisible to every read.
// The file may be ANSI (UTF-8 here), UTF-8 with a BOM, or UTF-16LE with a BOM; writes keep the
// file's encoding (a new file is UTF-8 without a BOM) and its line endings, and touch only the
// lines they change. Every write is serialised with an flock on the file's folder and made
// atomic with a temporary file + rename, so several processes may share a file and a crash
// never leaves it cut short. Reads take no lock: they always see a whole file.
//
// Wide functions count characters in wchar_t units, narrow ones in bytes (never cutting a
// UTF-8 sequence). File paths may be given with '\\' (they go through plat::paths).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::profile {

// GetPrivateProfileString: the value (or the default) cut to size-1 characters into *out;
// returns its length.
uint32_t get_string(std::string_view section, std::string_view key, std::string_view def,
                    std::string* out, uint32_t size, std::string_view file);
uint32_t get_string(std::wstring_view section, std::wstring_view key, std::wstring_view def,
                    std::wstring* out, uint32_t size, std::string_view file);

// GetPrivateProfileInt: the default when the key is missing or its value empty; otherwise the
// value's leading decimal number (optional sign, digits up to the first other character;
// none gives 0), computed in 32 bits as Windows does (so it wraps instead of saturating).
int32_t get_int(std::string_view section, std::string_view key, int32_t def, std::string_view file);
int32_t get_int(std::wstring_view section, std::wstring_view key, int32_t def, std::string_view file);

// List reads. The result holds each item followed by a NUL ("a=1\0b=2\0"); the count returned
// includes those NULs (not the final one Windows adds). When the list does not fit in `size`
// characters with its final NUL, the items are cut to size-2 characters and size-2 is returned.
//   get_section        GetPrivateProfileSection: the section's lines "key=value" (white space
//                      trimmed, quotes kept), key lines without "=" as the bare key
//   get_section_names  GetPrivateProfileSectionNames
//   get_key_names      GetPrivateProfileString with a null key
uint32_t get_section(std::string_view section, std::string* out, uint32_t size, std::string_view file);
uint32_t get_section(std::wstring_view section, std::wstring* out, uint32_t size, std::string_view file);
uint32_t get_section_names(std::string* out, uint32_t size, std::string_view file);
uint32_t get_section_names(std::wstring* out, uint32_t size, std::string_view file);
uint32_t get_key_names(std::string_view section, std::string* out, uint32_t size, std::string_view file);
uint32_t get_key_names(std::wstring_view section, std::wstring* out, uint32_t size, std::string_view file);

// WritePrivateProfileString: sets key=value in the first matching section (the key's line is
// replaced in place; a new key goes after the section's last line, a new section at the end of
// the file); a missing value (nullopt) deletes the key's first match; a missing key deletes the
// first matching section with its lines. A missing file is created; a missing folder is not.
// Names and values that would change the file's structure when read back (line breaks or NULs
// anywhere, "=" in a key, a key starting with "[" or ";", "]" in a section name, empty names)
// are refused with EINVAL and nothing is written. Returns false (errno set) on failure.
bool write_string(std::string_view section, std::optional<std::string_view> key,
                  std::optional<std::string_view> value, std::string_view file);
bool write_string(std::wstring_view section, std::optional<std::wstring_view> key,
                  std::optional<std::wstring_view> value, std::string_view file);

}  // namespace plat::profile

PLAT_API_END
