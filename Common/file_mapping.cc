#include "Common/file_mapping.h"

#include "Common/print_message.h"
#include "platform/shm/shm.h"
#include "platform/text/text.h"

#define FM_LOG(...) print_message(__FILE__, __func__, 0, __VA_ARGS__)

CFileMapping::CFileMapping() = default;
CFileMapping::~CFileMapping() { Close(); }

CFileMapping& CFileMapping::instance() {
  static CFileMapping* the = new CFileMapping();  // lives to the end of the process
  return *the;
}

bool CFileMapping::Initialize(uint32_t size, const std::wstring& name) {
  Close();
  const std::string n = plat::text::wide_to_utf8(name);
  bool existed = false;
  int err = 0;
  section_ = plat::shm::section::create(n, size, &existed, &err);
  FM_LOG("create filemap %s handle:%p size:%d", n.c_str(), static_cast<void*>(section_.get()),
         static_cast<int>(size));
  if (!section_) {
    last_error_ = err;
    FM_LOG("Unable to create file mapping(%s). Error is %d", n.c_str(), err);
    return false;
  }
  size_ = size;
  // The pages were reserved when the section was made; mapping half of it once shows the
  // section can be mapped at all.
  if (CreateBuffer(size / 2 == 0 ? size : size / 2)) DestroyBuffer();
  return true;
}

bool CFileMapping::Initialize(const std::wstring& name) {
  Close();
  const std::string n = plat::text::wide_to_utf8(name);
  FM_LOG("CFileMapping : open file mapping(%s)", n.c_str());
  int err = 0;
  section_ = plat::shm::section::open(n, &err);
  if (!section_) {
    last_error_ = err;
    FM_LOG("Unable to open file mapping(%s). Error is %d", n.c_str(), err);
    return false;
  }
  const uint64_t actual = section_->size();
  size_ = actual > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(actual);
  return true;
}

bool CFileMapping::CreateBuffer(uint32_t size) {
  if (view_ != nullptr) {
    FM_LOG("filemap error : re-map view, handle:%p view:%p", static_cast<void*>(section_.get()),
           view_);
    return false;
  }
  int err = plat::shm::kErrorInvalidParameter;
  void* v = section_ && size != 0 ? section_->map(0, size, &err) : nullptr;
  if (v == nullptr) {
    last_error_ = err;
    FM_LOG("Unable to map to the current address space. handle:%p view:%p fsize:%d bsize:%d err:%d",
           static_cast<void*>(section_.get()), view_, static_cast<int>(size_),
           static_cast<int>(size), err);
    view_size_ = 0;
    return false;
  }
  // The view lies within the object (checked against its size when mapped) and its pages
  // were reserved at creation, so touching it cannot fault.
  auto* bytes = static_cast<volatile uint8_t*>(v);
  bytes[size / 2] = bytes[size / 2];
  bytes[size - 1] = bytes[size - 1];
  view_ = v;
  view_size_ = size;
  FM_LOG("CFileMapping::CreateBuffer, bufsize=%d", static_cast<int>(size));
  return true;
}

bool CFileMapping::DestroyBuffer() {
  bool ok = true;
  if (view_ != nullptr && !plat::shm::section::unmap(view_, view_size_)) {
    FM_LOG("Unable to unmap view of file. Error is %d", plat::shm::kErrorInvalidParameter);
    ok = false;
  }
  view_ = nullptr;
  view_size_ = 0;
  return ok;
}

void CFileMapping::Close() {
  DestroyBuffer();
  section_.reset();
  size_ = 0;
}
