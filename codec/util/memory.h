// ns_util memory services: 32-byte aligned blocks with caller tags, and small helpers.
//
// Every picture plane, pool buffer and kernel work area of the codec comes from AlignedMalloc
// or AlignedCalloc, so SIMD kernels may use aligned 16- and 32-byte loads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ns_util {

// A 32-byte aligned block of size bytes (contents undefined), or null when the heap fails or
// size is negative. tag1 names the owning module (0 throughout the codec), tag2 is the
// allocation site; they are kept in the block's header for debugging and never read back.
void* AlignedMalloc(int64_t size, uint32_t tag1, uint32_t tag2);
// As AlignedMalloc, then the size bytes are zeroed.
void* AlignedCalloc(int64_t size, uint32_t tag1, uint32_t tag2);
// Frees a block of AlignedMalloc/AlignedCalloc; nothing for null.
void AlignedFree(void* block);

// 1 when value & (value - 1) is 0 (so 0 counts as a power of two).
inline int IsPowerOfTwo(uint32_t value) { return (value & (value - 1)) == 0 ? 1 : 0; }
inline int AlignUp32(int value) { return (value + 31) & ~31; }
inline uint8_t TopByte(uint32_t value) { return static_cast<uint8_t>(value >> 24); }

void* Memcpy(void* dst, const void* src, size_t n);
void* Memmove(void* dst, const void* src, size_t n);
void* Memset(void* dst, int fill, size_t n);
// Writes the fill byte n times: 2, 4 and 8 as one word, other powers of two of 16 and more as
// 16-byte groups, the rest through the C library.
void FillBytes(uint8_t fill, size_t n, void* dst);

// Deleter for std::unique_ptr over aligned blocks.
struct AlignedDeleter {
  void operator()(void* p) const { AlignedFree(p); }
};

}  // namespace ns_util
