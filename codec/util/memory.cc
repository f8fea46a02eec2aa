#include "codec/util/memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace ns_util {
namespace {

// The block is taken with posix_memalign; a header of 32 bytes in front of the returned
// address keeps the two tags and a check word, so a foreign pointer handed to AlignedFree is
// caught in debug builds rather than freeing something else.
constexpr size_t kHeader = 32;
constexpr uint32_t kMagic = 0x41564843;  // "CHVA"

struct Header {
  uint32_t tag1;
  uint32_t tag2;
  uint32_t magic;
  uint32_t reserved;
  uint64_t size;
};
static_assert(sizeof(Header) <= kHeader);

// Blocks of 2 MiB and more (the picture pool's among them) are taken in whole 2 MiB huge pages:
// motion compensation reads sixteen rows a picture stride apart for every macroblock, and with
// 4 KiB pages those rows of a large picture lie on eight pages, so the translation misses cost
// as much as the reads. Only a hint: where huge pages are not to be had the block is an
// ordinary one.
constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void* AlignedMalloc(int64_t size, uint32_t tag1, uint32_t tag2) {
  if (size < 0 || static_cast<uint64_t>(size) > SIZE_MAX - kHeader) return nullptr;
  void* raw = nullptr;
  size_t bytes = kHeader + static_cast<size_t>(size);
  const bool large = bytes >= kHugePage && bytes <= SIZE_MAX - kHugePage;
  // A large block is taken in whole huge pages (its last one would otherwise stay small).
  if (large) bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  if (posix_memalign(&raw, large ? kHugePage : 32, bytes) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  // Before the first write, so the pages are made huge when they are first touched.
  if (large) madvise(raw, bytes, MADV_HUGEPAGE);
#endif
  Header* h = static_cast<Header*>(raw);
  h->tag1 = tag1;
  h->tag2 = tag2;
  h->magic = kMagic;
  h->reserved = 0;
  h->size = static_cast<uint64_t>(size);
  return static_cast<uint8_t*>(raw) + kHeader;
}

void* AlignedCalloc(int64_t size, uint32_t tag1, uint32_t tag2) {
  void* p = AlignedMalloc(size, tag1, tag2);
  if (p != nullptr && size > 0) std::memset(p, 0, static_cast<size_t>(size));
  return p;
}

void AlignedFree(void* block) {
  if (block == nullptr) return;
  uint8_t* raw = static_cast<uint8_t*>(block) - kHeader;
  Header* h = reinterpret_cast<Header*>(raw);
  if (h->magic != kMagic) std::abort();  // not ours: never free a stranger's memory
  h->magic = 0;
  std::free(raw);
}

void* Memcpy(void* dst, const void* src, size_t n) { return std::memcpy(dst, src, n); }
void* Memmove(void* dst, const void* src, size_t n) { return std::memmove(dst, src, n); }
void* Memset(void* dst, int fill, size_t n) { return std::memset(dst, fill & 0xFF, n); }

void FillBytes(uint8_t fill, size_t n, void* dst) {
  const uint64_t word = 0x0101010101010101ull * fill;
  uint8_t* d = static_cast<uint8_t*>(dst);
  switch (n) {
    case 2: { uint16_t w = static_cast<uint16_t>(word); std::memcpy(d, &w, 2); return; }
    case 4: { uint32_t w = static_cast<uint32_t>(word); std::memcpy(d, &w, 4); return; }
    case 8: std::memcpy(d, &word, 8); return;
    default: break;
  }
  if (n >= 16 && (n & (n - 1)) == 0) {
    for (size_t i = 0; i < n; i += 16) {
      std::memcpy(d + i, &word, 8);
      std::memcpy(d + i + 8, &word, 8);
    }
    return;
  }
  std::memset(d, fill, n);
}

}  // namespace ns_util
