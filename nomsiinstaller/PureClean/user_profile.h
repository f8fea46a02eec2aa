// User profiles: the registry routines the profile list reads with (64-bit view).
#pragma once

#include <string>

#include "platform/registry/registry.h"

namespace installer {

// Whether the key opens for querying values (it is closed again).
bool RegistryKeyExists(plat::registry::hive root, const std::wstring& path);
// Reads a REG_SZ or REG_EXPAND_SZ value into buffer (capacity characters, terminator
// included): the length without the terminator, or -1 when the key or value cannot be read,
// its byte count is odd, its type is another, or it fills the buffer without a terminator.
int ReadRegistryString(plat::registry::hive root, const std::wstring& path, const std::wstring& value,
                       wchar_t* buffer, size_t capacity);

}  // namespace installer

namespace installer {

// The profile folder ProfileList records for the SID, unquoted and expanded.
bool GetUserProfilePathBySid(const std::wstring& sid, std::wstring* folder);

}  // namespace installer
