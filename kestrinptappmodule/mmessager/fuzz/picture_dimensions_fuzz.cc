// The picture dimension reader over arbitrary bytes held in memory (a JFIF walk may jump to any
// offset the segment lengths give), and the cloud-drive record's JSON reader over the same bytes
// taken as UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"

namespace {

class MemorySource final : public ns_orva_messager::PictureByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t pos, uint8_t* out, size_t n) override {
    if (pos > size_ || n > size_ - pos) return false;
    std::memcpy(out, data_ + pos, n);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource source(data, size);
  uint32_t width = 0;
  uint32_t height = 0;
  ns_orva_messager::ReadPictureDimensions(source, width, height);
  ns_orva_messager::IntegrationFileInfo info;
  ns_orva_messager::ReadIntegrationJson(
      Jvt::UTF8ToWide(std::string_view(reinterpret_cast<const char*>(data), size)), info);
  return 0;
}
