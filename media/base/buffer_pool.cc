#include "media/base/buffer_pool.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace Pelam {

bool BlockSizeFor(uint32_t n, uint32_t alignment, uint32_t* block) {
  const uint64_t b = alignment < 2 ? uint64_t{n} : uint64_t{alignment} + RoundUp(n, alignment);
  if (b > UINT32_MAX) return false;
  *block = static_cast<uint32_t>(b);
  return true;
}

int CReallocatableMem::Compare(uint32_t n, uint32_t* diff) {
  if (n == m_cbSize) {
    if (diff) *diff = 0;
    return 0;
  }
  if (n < m_cbSize) {
    if (diff) *diff = m_cbSize - n;
    return 1;
  }
  if (diff) *diff = n - m_cbSize;
  return -1;
}

CAlignedMem::~CAlignedMem() { Free(); }

uint8_t* CAlignedMem::AlignedStart() const {
  const uintptr_t raw = reinterpret_cast<uintptr_t>(m_pBlock);
  return reinterpret_cast<uint8_t*>(RoundUp(raw, m_alignment));
}

void CAlignedMem::Free() {
  if (m_pBlock != nullptr) FreeBlock(m_pBlock);
  m_pBlock = nullptr;
  m_capacity = 0;
  m_pData = nullptr;
  m_cbSize = 0;
}

int CAlignedMem::Compare(uint32_t n, uint32_t* diff) {
  uint32_t b = 0;
  if (!BlockSizeFor(n, m_alignment, &b)) {
    if (diff) *diff = UINT32_MAX;
    return -1;
  }
  if (b == m_capacity) {
    if (diff) *diff = 0;
    return 0;
  }
  if (b < m_capacity) {
    if (diff) *diff = m_capacity - b;
    return 1;
  }
  if (diff) *diff = b - m_capacity;
  return -1;
}

bool CAlignedMem::Reserve(uint32_t n) {
  Free();
  uint32_t b = 0;
  if (!BlockSizeFor(n, m_alignment, &b)) return false;
  uint32_t obtained = 0;
  void* block = AllocBlock(b, &obtained);
  if (block == nullptr) return false;
  m_pBlock = block;
  m_capacity = obtained;
  m_cbSize = n;
  m_pData = AlignedStart();
  return true;
}

bool CAlignedMem::SetSize(uint32_t n) {
  if (Compare(n, nullptr) < 0) return Reserve(n);
  m_cbSize = n;
  m_pData = AlignedStart();
  return true;
}

void* CHeapMem::AllocBlock(uint32_t n, uint32_t* obtained) {
  // malloc(0) may return null; a zero-byte request still gets a block.
  void* p = std::malloc(n == 0 ? 1 : n);
  *obtained = p != nullptr ? n : 0;
  return p;
}

void CHeapMem::FreeBlock(void* block) { std::free(block); }

uint32_t CRecyclable::Release() {
  const int32_t left = m_cRef.fetch_sub(1) - 1;
  if (left != 0) return static_cast<uint32_t>(left);
  m_cRef.store(1);
  OnRecycle();
  // Nothing of this object may be touched after Recycle: the recycler may destroy it.
  m_pRecycler->Recycle(this);
  return 0;
}

CRecycler::~CRecycler() { DestroyAll(); }

void CRecycler::Recycle(CRecyclable* item) { PushFront(item); }

void CRecycler::PushFront(CRecyclable* item) {
  item->m_pNext = m_pHead;
  m_pHead = item;
  ++m_nFree;
}

void CRecycler::Unlink(CRecyclable* prev, CRecyclable* item) {
  if (prev == nullptr) {
    m_pHead = item->m_pNext;
  } else {
    prev->m_pNext = item->m_pNext;
  }
  item->m_pNext = nullptr;
  --m_nFree;
}

void CRecycler::DestroyAll() {
  while (m_pHead != nullptr) {
    CRecyclable* item = m_pHead;
    Unlink(nullptr, item);
    delete item;
  }
}

bool CSimpleBuffer::SetLength(uint32_t length) {
  if (length > Size()) return false;
  m_cbLength = length;
  return true;
}

CSimpleBufferPoolBase::~CSimpleBufferPoolBase() {
  // Free buffers must go while the pool's own parts still exist.
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  DestroyAll();
}

void CSimpleBufferPoolBase::Recycle(CRecyclable* item) {
  m_nHandedOut.fetch_sub(1);
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  PushFront(item);
}

CSimpleBuffer* CSimpleBufferPoolBase::NewBuffer() {
  return new (std::nothrow) CSimpleBuffer(m_alignment, this);
}

CSimpleBuffer* CSimpleBufferPoolBase::AllocBuffer(uint32_t n) {
  CSimpleBuffer* buffer = Take(n);
  if (buffer == nullptr) {
    buffer = NewBuffer();
    if (buffer == nullptr) return nullptr;
    m_nCreated.fetch_add(1);
  }
  m_nHandedOut.fetch_add(1);
  SetRefCount(buffer, 1);
  buffer->m_cbLength = 0;
  return buffer;
}

CSimpleBuffer* CSimpleBufferPoolBase::Alloc(uint32_t n) {
  CSimpleBuffer* buffer = AllocBuffer(n);
  if (buffer == nullptr) return nullptr;
  if (!buffer->SetSize(n)) {
    buffer->Release();  // back to the free list, without a block
    return nullptr;
  }
  return buffer;
}

CSimpleBuffer* CSimpleBufferPoolMostSharing::Take(uint32_t n) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  CRecyclable* prev = nullptr;
  CRecyclable* bestFit = nullptr;
  CRecyclable* bestFitPrev = nullptr;
  uint32_t bestSpare = 0;
  CRecyclable* smallest = nullptr;
  CRecyclable* smallestPrev = nullptr;
  uint32_t largestShortfall = 0;
  for (CRecyclable* item = m_pHead; item != nullptr; prev = item, item = Next(item)) {
    auto* buffer = static_cast<CSimpleBuffer*>(item);
    uint32_t diff = 0;
    const int c = buffer->Compare(n, &diff);
    if (c == 0) {
      bestFit = item;
      bestFitPrev = prev;
      break;
    }
    if (c > 0) {
      if (bestFit == nullptr || diff < bestSpare) {
        bestFit = item;
        bestFitPrev = prev;
        bestSpare = diff;
      }
    } else if (smallest == nullptr || diff > largestShortfall) {
      smallest = item;
      smallestPrev = prev;
      largestShortfall = diff;
    }
  }
  if (bestFit != nullptr) {
    Unlink(bestFitPrev, bestFit);
    return static_cast<CSimpleBuffer*>(bestFit);
  }
  if (smallest != nullptr) {
    Unlink(smallestPrev, smallest);
    return static_cast<CSimpleBuffer*>(smallest);
  }
  return nullptr;
}

CSimpleBuffer* CSimpleBufferPoolStrictSize::Take(uint32_t n) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  CRecyclable* prev = nullptr;
  for (CRecyclable* item = m_pHead; item != nullptr; prev = item, item = Next(item)) {
    if (static_cast<CSimpleBuffer*>(item)->Compare(n, nullptr) == 0) {
      Unlink(prev, item);
      return static_cast<CSimpleBuffer*>(item);
    }
  }
  return nullptr;
}

CSimpleBuffer* CSimpleBufferFactory::Alloc(uint32_t n) {
  auto* buffer = new (std::nothrow) CSimpleBuffer(m_alignment, this);
  if (buffer == nullptr) return nullptr;
  m_nCreated.fetch_add(1);
  SetRefCount(buffer, 1);
  buffer->m_cbLength = 0;
  if (!buffer->SetSize(n)) {
    buffer->Release();
    return nullptr;
  }
  return buffer;
}

void CSimpleBufferFactory::Recycle(CRecyclable* item) { delete item; }

}  // namespace Pelam
