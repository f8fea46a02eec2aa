#include "platform/shm/shm.h"
#include "platform/shm/shm_testing.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths/paths.h"
#include "platform/sync/sync.h"

namespace plat::shm {

namespace {

std::atomic<bool> g_fail_reserve{false};

int error_of_errno(int e) {
  switch (e) {
    case ENOENT:
      return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case ELOOP:
      return kErrorAccessDenied;
    case ENOSPC:
    case ENOMEM:
    case EFBIG:
      return kErrorCommitmentLimit;
    case EINVAL:
      return kErrorInvalidParameter;
    default:
      return kErrorAccessDenied;
  }
}

void set_error(int* error, int value) {
  if (error) *error = value;
}

// A regular file of this user that no one else may read or write.
bool is_ours(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool flock_retry(int fd, int op) {
  while (::flock(fd, op) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Removes path when it still names the file open as fd.
void unlink_if_same(const std::string& path, int fd) {
  struct stat a {}, b {};
  if (::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    ::unlink(path.c_str());
  }
}

enum class attach_result { ok, absent, refused };

// Opens the file at path as a holder: a shared lock on a file that is ours, still linked, and
// held by someone (a file nobody holds is left over from crashed holders and is removed).
attach_result attach(const std::string& path, int* out_fd, int* error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) return attach_result::absent;
      set_error(error, error_of_errno(errno));
      return attach_result::refused;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !is_ours(st)) {
      ::close(fd);
      set_error(error, kErrorAccessDenied);
      return attach_result::refused;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Nobody holds it: a leftover. Remove it and report the section as absent.
      unlink_if_same(path, fd);
      ::close(fd);
      return attach_result::absent;
    }
    if (!flock_retry(fd, LOCK_SH)) {
      ::close(fd);
      set_error(error, kErrorAccessDenied);
      return attach_result::refused;
    }
    // A closing last holder may have removed it while we waited for the lock.
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    *out_fd = fd;
    return attach_result::ok;
  }
  set_error(error, kErrorAccessDenied);
  return attach_result::refused;
}

std::string path_of(const std::string& name, int* error) {
  std::string mapped;
  if (!plat::sync::map_object_name(name, &mapped)) {
    set_error(error, kErrorInvalidName);
    return std::string();
  }
  const std::string dir = plat::sync::object_directory();
  if (dir.empty()) {
    set_error(error, kErrorAccessDenied);
    return std::string();
  }
  return plat::paths::join(dir, "m." + mapped);
}

}  // namespace

section::section(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

section::~section() {
  // Release our hold, then remove the file when no other holder is left.
  ::close(fd_);
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && is_ours(st) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    unlink_if_same(path_, fd);
  }
  ::close(fd);
}

std::unique_ptr<section> section::create(const std::string& name, uint64_t size, bool* existed,
                                         int* error) {
  if (existed) *existed = false;
  const std::string path = path_of(name, error);
  if (path.empty()) return nullptr;
  if (size == 0 || size > static_cast<uint64_t>(INT64_MAX)) {
    set_error(error, kErrorInvalidParameter);
    return nullptr;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = -1;
    switch (attach(path, &fd, error)) {
      case attach_result::ok:
        if (existed) *existed = true;
        set_error(error, kErrorAlreadyExists);
        return std::unique_ptr<section>(new section(fd, path));
      case attach_result::refused:
        return nullptr;
      case attach_result::absent:
        break;
    }
    // Build the whole section in a private file, held, then give it its name in one step.
    std::string tmp = path.substr(0, path.rfind('/') + 1) + "t.XXXXXX";
    fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
      set_error(error, error_of_errno(errno));
      return nullptr;
    }
    int failure = 0;
    if (::fchmod(fd, 0600) != 0 || !flock_retry(fd, LOCK_SH) ||
        ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      failure = error_of_errno(errno);
    } else if (g_fail_reserve.load()) {
      failure = kErrorCommitmentLimit;
    } else {
      const int r = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
      // A file system without fallocate cannot reserve; the section still works there.
      if (r != 0 && r != EOPNOTSUPP && r != EINVAL) failure = error_of_errno(r);
    }
    if (failure != 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      set_error(error, failure);
      return nullptr;
    }
    if (::link(tmp.c_str(), path.c_str()) == 0) {
      ::unlink(tmp.c_str());
      set_error(error, 0);
      return std::unique_ptr<section>(new section(fd, path));
    }
    const int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    if (e != EEXIST) {
      set_error(error, error_of_errno(e));
      return nullptr;
    }
    // Someone else named theirs first: open it.
  }
  set_error(error, kErrorAccessDenied);
  return nullptr;
}

std::unique_ptr<section> section::open(const std::string& name, int* error) {
  const std::string path = path_of(name, error);
  if (path.empty()) return nullptr;
  int fd = -1;
  switch (attach(path, &fd, error)) {
    case attach_result::ok:
      set_error(error, 0);
      return std::unique_ptr<section>(new section(fd, path));
    case attach_result::absent:
      set_error(error, kErrorFileNotFound);
      return nullptr;
    case attach_result::refused:
      return nullptr;
  }
  return nullptr;
}

uint64_t section::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

void* section::map(uint64_t offset, size_t length, int* error) {
  const uint64_t total = size();
  if (offset > total || (length == 0 && offset == total)) {
    set_error(error, kErrorAccessDenied);
    return nullptr;
  }
  if (length == 0) length = static_cast<size_t>(total - offset);
  if (length > total - offset) {
    set_error(error, kErrorAccessDenied);
    return nullptr;
  }
  if (offset % static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) != 0) {
    set_error(error, kErrorInvalidParameter);
    return nullptr;
  }
  void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                   static_cast<off_t>(offset));
  if (p == MAP_FAILED) {
    set_error(error, error_of_errno(errno));
    return nullptr;
  }
  set_error(error, 0);
  return p;
}

bool section::unmap(void* view, size_t length) {
  return view != nullptr && ::munmap(view, length) == 0;
}

std::string section_path_for_testing(const std::string& name) {
  return path_of(name, nullptr);
}

void fail_reserve_for_testing(bool fail) { g_fail_reserve.store(fail); }

}  // namespace plat::shm
