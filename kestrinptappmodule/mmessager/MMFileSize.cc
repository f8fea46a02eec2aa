/*
 * Reads a local file's size through stat, with one function that reports failure as -1 and a
 * wrapper that turns it into 0.
 */
#include "kestrinptappmodule/mmessager/MMFileSize.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/paths/paths.h"
#include "platform/text/text.h"

int64_t GetFileSizeOrInvalid(const wchar_t* path) {
  if (path == nullptr || *path == 0) return -1;
  const std::string native = plat::paths::to_native(plat::text::wide_to_utf8(path));
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(native.c_str(), R_OK) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t GetFileSize64(const wchar_t* path) {
  // An empty file and a failure both give 0 here, so callers cannot tell them apart.
  const int64_t size = GetFileSizeOrInvalid(path);
  return size < 0 ? 0 : size;
}
