// The size of a local file as the file records test it (a copy counts as present only with a
// size above 0).
#pragma once

#include <cstdint>

// The size of a regular file: 0 when it does not exist or is not a regular file.
int64_t GetFileSize64(const wchar_t* path);
