// Internal to the sandbox machine's sources: map_path that also hands back what its walk learnt
// of the path's last entry, so a file operation need not ask the file system again.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace plat::winsys::detail {

struct mapped_leaf {
  mapped_leaf() = default;
  ~mapped_leaf() {
    if (folder >= 0) ::close(folder);
  }
  mapped_leaf(const mapped_leaf&) = delete;
  mapped_leaf& operator=(const mapped_leaf&) = delete;

  // The walk looked at the last entry itself (its folder existed, no link on the way); only then
  // do `exists` and `st` say anything.
  bool known = false;
  bool exists = false;
  struct stat st {};  // the entry's lstat when it exists
  // Where the folder was opened to look the entry up: that folder (closed with this record) and
  // the entry's name in it, so the operation reaches the entry without walking the path again.
  // -1 otherwise.
  int folder = -1;
  std::string name;
};

// map_path; with `leaf`, also what the walk saw of the last entry.
std::string map_path_noting(std::wstring_view windows_path, mapped_leaf* leaf);

}  // namespace plat::winsys::detail
