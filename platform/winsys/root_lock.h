// Internal to the sandbox machine's sources: an exclusive flock on <root>/.<name>.lock, held while
// one of the machine's files is read and rewritten as one change (other processes of the sandbox
// take the same lock).
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "platform/paths/paths.h"
#include "platform/winsys/winsys.h"

namespace plat::winsys::detail {

class root_lock {
 public:
  explicit root_lock(const char* name) {
    const std::string base = root();
    if (base.empty()) return;
    fd_ = ::open(paths::join(base, std::string(".") + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~root_lock() {
    if (fd_ >= 0) ::close(fd_);
  }
  root_lock(const root_lock&) = delete;
  root_lock& operator=(const root_lock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace plat::winsys::detail
