// Path helpers shared inside the library (not exported).
#pragma once

#include <string>
#include <string_view>

namespace Jvt {

// A Windows or native path split at '\\' and '/': false for an empty path or one with a ".."
// component (callers append names they did not clean), else *out is the native form.
bool split_windows_path(std::string_view path, std::string* out);
// True when `path` lies inside `folder` (compared by components after splitting; the folder
// itself is not inside).
bool path_is_under(std::string_view path, std::string_view folder);

// Test hooks read by the getters.
bool testing_null_getters();

}  // namespace Jvt
