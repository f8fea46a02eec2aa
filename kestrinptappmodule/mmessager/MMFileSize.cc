#include "kestrinptappmodule/mmessager/MMFileSize.h"

#include <sys/stat.h>

#include <string>

#include "platform/paths/paths.h"
#include "platform/text/text.h"

int64_t GetFileSize64(const wchar_t* path) {
  if (path == nullptr || *path == 0) return 0;
  const std::string native = plat::paths::to_native(plat::text::wide_to_utf8(path));
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}
