// The registry helpers of the room's Windows settings: always in the 64-bit view, where Windows
// keeps the settings a 32-bit installer changes.
#pragma once

#include <cstdint>

#include "platform/registry/registry.h"

// Reads the value into 4 bytes whatever its type; *value is set only when the read succeeds.
bool ReadRegDWORD(plat::registry::hive root, const wchar_t* path, const wchar_t* name, uint32_t* value);
// Creates or opens the key and writes a REG_DWORD; true when the key could be had (the write's
// own result is not looked at).
bool WriteRegDWORD(plat::registry::hive root, const wchar_t* path, const wchar_t* name, uint32_t value);
// Deletes the value; true when the key could be opened for writing.
bool DeleteRegValue(plat::registry::hive root, const wchar_t* path, const wchar_t* name);
// RegDeleteKeyExW in the 64-bit view, and whether the key opens.
bool DeleteRegKey(plat::registry::hive root, const wchar_t* path);
bool RegKeyExists(plat::registry::hive root, const wchar_t* path);
