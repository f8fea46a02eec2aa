// CFileMapping - a named shared-memory section and one mapped view of it (plat::shm).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat::shm {
class section;
}

class CFileMapping {
 public:
  CFileMapping();
  ~CFileMapping();
  CFileMapping(const CFileMapping&) = delete;
  CFileMapping& operator=(const CFileMapping&) = delete;

  // The process-wide section (Skylent's picture section).
  static CFileMapping& instance();

  // Creates the section (or takes the existing one of that name), then maps half of it once
  // and unmaps it again. False, logged, when the section cannot be made.
  bool Initialize(uint32_t size, const std::wstring& name);
  // Opens an existing section.
  bool Initialize(const std::wstring& name);
  // Maps `size` bytes from the start; refused while a view exists or past the section's end.
  bool CreateBuffer(uint32_t size);
  bool DestroyBuffer();
  void Close();

  void* GetBuffer() const { return view_; }
  uint32_t GetBufferSize() const { return view_size_; }
  uint32_t GetSize() const { return size_; }
  bool IsOpen() const { return section_ != nullptr; }
  // The last error number of a failed call (plat::shm's numbers).
  int LastError() const { return last_error_; }

 private:
  std::unique_ptr<plat::shm::section> section_;
  void* view_ = nullptr;
  uint32_t size_ = 0;
  uint32_t view_size_ = 0;
  int last_error_ = 0;
};
