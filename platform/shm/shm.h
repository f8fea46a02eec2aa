// plat::shm - named shared-memory sections (CreateFileMappingW on the paging file,
// OpenFileMappingW, MapViewOfFile, UnmapViewOfFile).
//
// A section is a 0600 file "m.<name>" in the calling user's object folder
// (plat::sync::object_directory(), the per-user 0700 runtime folder; tmpfs in real use), sized
// with ftruncate and mapped with mmap. Names are mapped as plat::sync::map_object_name does
// ("Global\"/"Local\" dropped, no '/', '\' or control characters).
//
// Lifetime follows the system's sections: every holder keeps a shared flock on the file; the
// last holder to close removes it, and a file that nobody holds (its holders crashed) counts as
// absent and is replaced. An existing file is opened only when fstat shows a regular file of
// this user with no access for others.
//
// Pages are reserved when the section is created (posix_fallocate), so a full file system fails
// the creation with kErrorCommitmentLimit instead of raising SIGBUS at a later write. A view is
// refused when it reaches past the object's size (fstat), whoever sized the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::shm {

// Error numbers as the callers log and branch on them.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorAccessDenied = 5;      // not ours, or a view past the section's end
constexpr int kErrorInvalidParameter = 87;
constexpr int kErrorInvalidName = 123;
constexpr int kErrorAlreadyExists = 183;   // create found the section (it is opened)
constexpr int kErrorCommitmentLimit = 1455;  // no room to reserve the section's pages

class section {
 public:
  // Creates the section with `size` bytes, or opens the one of that name (then *existed is
  // true, *error kErrorAlreadyExists, and `size` is ignored). nullptr with *error set on failure.
  static std::unique_ptr<section> create(const std::string& name, uint64_t size, bool* existed,
                                         int* error);
  // Opens an existing section; nullptr (kErrorFileNotFound, kErrorAccessDenied, ...) otherwise.
  static std::unique_ptr<section> open(const std::string& name, int* error);

  ~section();
  section(const section&) = delete;
  section& operator=(const section&) = delete;

  // The object's size now (fstat).
  uint64_t size() const;
  // Maps `length` bytes from `offset` read-write and shared (length 0: to the end). nullptr
  // with *error set when the range passes the object's end or mmap fails.
  void* map(uint64_t offset, size_t length, int* error);
  static bool unmap(void* view, size_t length);

 private:
  section(int fd, std::string path);
  int fd_;
  std::string path_;
};

}  // namespace plat::shm

PLAT_API_END
