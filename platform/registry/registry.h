// plat::registry - the registry as the system uses it: keys under a few root hives, each key
// holding named values of a type (REG_SZ, REG_BINARY, REG_DWORD, ...).
//
// Each hive (and, for HKEY_LOCAL_MACHINE, each of its 32- and 64-bit views) is one file in the
// registry root: PLAT_REGISTRY_ROOT when set, else "registry" in plat::paths' app-data root, so
// a process with a private APPDATA has a private registry. The root folder is 0700 and every
// hive file 0600 (the per-user hive holds secrets such as identity seeds). Key paths are
// compared without regard to case and may use '\' or '/'. Several processes may share a hive:
// every change is made under an flock on the hive and written to a temporary file that is
// renamed over the hive, so readers always see a whole file.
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
// RegSetValueEx.
long set_value(const key_t& key, std::string_view name, uint32_t type, const void* data, size_t size);
long delete_value(const key_t& key, std::string_view name);
// Deletes the key with its subkeys and values (RegDeleteTree on the key itself).
long delete_key(hive root, std::string_view path, uint32_t access);
// The names of the key's values and direct subkeys, in the order they were created.
long enum_values(const key_t& key, std::vector<std::string>* names);
long enum_subkeys(const key_t& key, std::vector<std::string>* names);

}  // namespace plat::registry

PLAT_API_END
