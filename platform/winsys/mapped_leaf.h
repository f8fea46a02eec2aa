// Internal to the sandbox machine's sources: map_path that also hands back what its walk learnt
// of the path's last entry, so a file operation need not ask the file system again.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace plat::winsys::detail {

struct mapped_leaf {
  // The walk looked at the last entry itself (its folder existed, no link on the way); only then
  // do `exists` and `st` say anything.
  bool known = false;
  bool exists = false;
  struct stat st {};  // the entry's lstat when it exists
};

// map_path; with `leaf`, also what the walk saw of the last entry.
std::string map_path_noting(std::wstring_view windows_path, mapped_leaf* leaf);

}  // namespace plat::winsys::detail
