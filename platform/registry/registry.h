// plat::registry - the registry as the system uses it: keys under a few root hives, each key
// holding named values of a type (REG_SZ, REG_BINARY, REG_DWORD, ...).
//
// Each hive is one file in the registry root: PLAT_REGISTRY_ROOT when set, else "registry" in
// plat::paths' app-data root, so a process with a private APPDATA has a private registry. The root folder is 0700 and every
// hive file 0600 (the per-user hive holds secrets such as identity seeds). Key paths are
// compared without regard to case and may use '\' or '/'. Several processes may share a hive:
// every change is made under an flock on the hive and written to a temporary file that is
// renamed over the hive, so readers always see a whole file.
//
// Roots and views, as a 32-bit program on 64-bit Windows sees them:
//   - HKEY_LOCAL_MACHINE: the default (32-bit) view redirects "Software\X" to
//     "Software\WOW6432Node\X" ("Software\Classes" is shared); key_wow64_64 and key_wow64_32
//     choose the view per call. (A hive file of the former separate 32-bit view is merged in
//     under WOW6432Node the first time the machine hive is used.)
//   - HKEY_USERS and HKEY_CURRENT_USER: on a sandbox machine (plat::winsys), HKEY_CURRENT_USER is
//     HKEY_USERS\<the process owner's SID> for the whole process; that key and the key of every
//     logged-on user are the file "NTUSER.DAT" of the user's profile, and "<SID>_Classes" (also
//     HKEY_CURRENT_USER\Software\Classes) the file "AppData\Local\Microsoft\Windows\UsrClass.dat",
//     in this store's own format. Elsewhere each is a hive file of the registry root.
//   - HKEY_CLASSES_ROOT: HKEY_CURRENT_USER\Software\Classes over HKEY_LOCAL_MACHINE\Software\Classes:
//     reads take the user's key or value first, enumerations list both, a write goes to the
//     machine unless the key exists under the user.
// On a sandbox machine, writes under HKEY_LOCAL_MACHINE and under another user's HKEY_USERS key
// need an elevated process (5 otherwise; so does opening such a key for writing).
//
// Results are Windows error numbers: 0 success, 2 not found, 5 access denied (the hive cannot
// be written), 13 invalid data (a damaged hive), 87 invalid parameter, 234 more data (the
// caller's buffer is too small; the needed size is reported).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::registry {

enum class hive : uint8_t { current_user, local_machine, classes_root, users };

// Access bits the callers pass; only the view bits change anything here.
constexpr uint32_t key_read = 0x20019;
constexpr uint32_t key_write = 0x20006;
constexpr uint32_t key_all_access = 0xF003F;
constexpr uint32_t key_wow64_64 = 0x0100;
constexpr uint32_t key_wow64_32 = 0x0200;

// Value types.
constexpr uint32_t reg_none = 0;
constexpr uint32_t reg_sz = 1;
constexpr uint32_t reg_expand_sz = 2;
constexpr uint32_t reg_binary = 3;
constexpr uint32_t reg_dword = 4;
constexpr uint32_t reg_multi_sz = 7;
constexpr uint32_t reg_qword = 11;

constexpr long ok = 0;
constexpr long not_found = 2;
constexpr long access_denied = 5;
constexpr long invalid_handle = 6;
constexpr long invalid_data = 13;
constexpr long invalid_parameter = 87;
constexpr long more_data = 234;

// An open key: which hive file and which key in it. Plain data; closing frees nothing.
struct key_t {
  hive root = hive::current_user;
  bool view32 = false;
  std::string path;  // normalised: '\' separators, no leading or trailing separator
  bool valid = false;
};

// The registry root folder.
std::string root();

// RegCreateKeyEx: opens the key, creating it and every missing parent; *created tells which.
long create_key(hive root, std::string_view path, uint32_t access, key_t* out, bool* created);
// RegOpenKeyEx: 2 when the key does not exist.
long open_key(hive root, std::string_view path, uint32_t access, key_t* out);
// A subkey of an open key.
long open_subkey(const key_t& parent, std::string_view path, uint32_t access, key_t* out);
void close_key(key_t* key);

// RegQueryValueEx: the value's type and bytes (name "" is the default value).
long query_value(const key_t& key, std::string_view name, uint32_t* type, std::vector<uint8_t>* data);
// The same into a caller's buffer: *size in is its room, out the value's length (234 with the
// needed length when the room is too small; data may be null to ask the length).
long query_value(const key_t& key, std::string_view name, uint32_t* type, void* data, uint32_t* size);
// A REG_SZ or REG_EXPAND_SZ value read as RegGetValueW reads it into a buffer of `max_bytes`:
// the UTF-16LE text up to its first terminator (a terminator is added when the stored value
// lacks one; an odd last byte is dropped), given as UTF-8. 234 with *needed (the bytes text and
// terminator take) when that does not fit; 1630 for a value of another type.
constexpr long unsupported_type = 1630;
long query_string(const key_t& key, std::string_view name, size_t max_bytes, std::string* out,
                  size_t* needed = nullptr);
// RegQueryValueExW: the value named by wide text into a caller's buffer (as the byte form
// above: 2 when missing, 234 with the needed length when *size is too small, and then the
// buffer is left as it was).
long query_value_w(const key_t& key, std::wstring_view name, uint32_t* type, void* data, uint32_t* size);
// A value of any type read as text the way RegQueryValueExW fills a zeroed buffer of `room`
// bytes: its UTF-16LE units up to the first terminator or the end of the buffer (so never more
// than room / 2 units, and a value filling the buffer exactly is cut there, not read past it).
// 2 when missing; 234 when the value is longer than `room`, with *out unchanged.
long query_text_w(const key_t& key, std::wstring_view name, size_t room, std::wstring* out);
// RegSetValueEx.
long set_value(const key_t& key, std::string_view name, uint32_t type, const void* data, size_t size);
long delete_value(const key_t& key, std::string_view name);
// Deletes the key with its subkeys and values (RegDeleteTree on the key itself).
long delete_key(hive root, std::string_view path, uint32_t access);
// RegDeleteKeyExW: deletes the key and its values; 5 while it has subkeys, 2 when missing.
long delete_key_ex(hive root, std::string_view path, uint32_t access);
// RegDeleteKeyExW as "Advapi32.dll" exports it (a null or invalid key 6, a null subkey 87).
using reg_delete_key_ex_w_fn = long (*)(const key_t* key, const wchar_t* subkey, uint32_t access, uint32_t reserved);
long reg_delete_key_ex_w(const key_t* key, const wchar_t* subkey, uint32_t access, uint32_t reserved);
// The names of the key's values and direct subkeys, in the order they were created.
long enum_values(const key_t& key, std::vector<std::string>* names);
long enum_subkeys(const key_t& key, std::vector<std::string>* names);

// ".reg" text (UTF-8, no BOM) of a key and everything below it, as seen through `access`'s
// view: "Windows Registry Editor Version 5.00", then each key as "[<root name>\path]" in sorted
// order with its values in their order ("@" the default value; REG_SZ as a quoted text, REG_DWORD
// as dword:, the rest - and strings that are not whole UTF-16LE texts with their terminator - as
// hex(<type>): bytes, so odd sizes and missing terminators survive). 2 when the key is missing.
long export_reg(hive root, std::string_view path, uint32_t access, std::string* out);
// Applies ".reg" text: "[key]" creates, "[-key]" deletes a tree, "name"=- deletes a value;
// continuation lines end with '\'. The whole text is checked first: 13 and nothing changed when a
// line cannot be read.
long import_reg(std::string_view text, uint32_t access);

// RegLoadKeyW / RegUnLoadKeyW below HKEY_USERS on a sandbox machine: mounts a hive file (a
// Windows path; made at its first write when missing) as the key `subkey` of HKEY_USERS. The
// process's token needs SeRestore and SeBackup enabled (1314 otherwise; a system_scope skips the
// check); 32 while the file is in use (a logged-on user's own hive, or loaded under another
// name); 5 when the name is taken. Unloading a name nothing was loaded under gives 87, a
// logged-on user's key 5. Other roots, or no sandbox machine: 87.
long load_key(hive root, std::string_view subkey, std::wstring_view file);
long unload_key(hive root, std::string_view subkey);

// The machine itself writing (a test machine's set-up, the restart hook): while an object lives,
// the calling thread's writes skip the elevation check.
class system_scope {
 public:
  system_scope();
  ~system_scope();
  system_scope(const system_scope&) = delete;
  system_scope& operator=(const system_scope&) = delete;
};

}  // namespace plat::registry

PLAT_API_END
