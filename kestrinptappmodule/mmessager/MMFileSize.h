// The size of a local file as the file records test it (a copy counts as present only with a
// size above 0).
#pragma once

#include <cstdint>

// The size of a regular file: 0 when it does not exist or is not a regular file.
int64_t GetFileSize64(const wchar_t* path);
// The size of a regular file the process may read: -1 when it does not exist, is not a regular
// file or cannot be read.
int64_t GetFileSizeOrInvalid(const wchar_t* path);
