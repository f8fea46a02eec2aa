// The install-option file "installoption.ini" in the machine-wide application data: the options
// the installer applied (section "OPTION") and the values Windows had before its first change
// (section "OldValues"), read and written only through the profile-string functions.
#pragma once

#include <cstddef>

inline constexpr const wchar_t* kInstallOptionSection = L"OPTION";
inline constexpr const wchar_t* kInstallOldValuesSection = L"OldValues";

// The file's path into buffer (capacity in characters), the folder "Larkel" made when missing.
bool GetIniPath(wchar_t* buffer, size_t capacity);

void SaveInstallConfigBool(const wchar_t* key, int value, const wchar_t* section = kInstallOptionSection);
void SaveInstallConfigInt(const wchar_t* key, int value, const wchar_t* section = kInstallOptionSection);
void SaveInstallConfigString(const wchar_t* key, const wchar_t* value, const wchar_t* section = kInstallOptionSection);
void ClearInstallConfig(const wchar_t* key, const wchar_t* section = kInstallOptionSection);
// At most size - 2 characters; true when at least one was read (an empty value is absent).
bool ReadInstallConfigString(const wchar_t* key, wchar_t* buffer, size_t size,
                             const wchar_t* section = kInstallOptionSection);
// The value's leading decimal number (0 when there is none); *value unchanged and false when the
// key is absent.
bool ReadInstallConfigInt(const wchar_t* key, int* value, const wchar_t* section = kInstallOptionSection);
// Keeps a file owned by LocalSystem or the Administrators group; any other file is deleted and
// an empty one made.
void ClearInstallConfigIfNeed();
