// Memory blocks, reference-counted buffers and the recycling pools the engine moves pictures,
// packets and samples in. A buffer whose last reference is released goes back to the pool
// that made it, and the next request of a similar size takes it again, so steady traffic
// allocates nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock/clock.h"
#include "platform/sync/sync.h"

namespace Pelam {

// Rounds v up to a multiple of a (a of 0 or 1: v unchanged). 64-bit, so it cannot wrap.
inline uint64_t RoundUp(uint64_t v, uint32_t a) { return a > 1 && v % a != 0 ? v + a - v % a : v; }

// Bytes of raw block needed to serve n bytes at the given alignment; false when that does not
// fit in 32 bits (the request cannot be served).
bool BlockSizeFor(uint32_t n, uint32_t alignment, uint32_t* block);

// Memory block hierarchy. Virtual operations in slot order: destructor, Free, Reserve,
// SetSize, Compare, AllocBlock, FreeBlock.
class CMem {
 public:
  CMem() = default;
  CMem(const CMem&) = delete;
  CMem& operator=(const CMem&) = delete;
  virtual ~CMem() = default;
  // Gives the block back.
  virtual void Free() = 0;
  // Frees the old block and allocates one for n bytes.
  virtual bool Reserve(uint32_t n) = 0;
  // Makes the block hold n bytes, reallocating (content lost) only when it does not fit.
  virtual bool SetSize(uint32_t n) = 0;
  // 0: n fits exactly; 1: fits with room to spare; -1: does not fit. The difference (spare or
  // shortfall) goes to *diff when asked.
  virtual int Compare(uint32_t n, uint32_t* diff) = 0;
  virtual void* AllocBlock(uint32_t n, uint32_t* obtained) = 0;
  virtual void FreeBlock(void* block) = 0;

  uint8_t* Data() const { return static_cast<uint8_t*>(m_pData); }
  uint32_t Size() const { return m_cbSize; }

 protected:
  void* m_pData = nullptr;
  uint32_t m_cbSize = 0;
};

class CReallocatableMem : public CMem {
 public:
  int Compare(uint32_t n, uint32_t* diff) override;
};

// A block whose data pointer is the raw block rounded up to the alignment.
class CAlignedMem : public CReallocatableMem {
 public:
  explicit CAlignedMem(uint32_t alignment) : m_alignment(alignment) {}
  ~CAlignedMem() override;
  void Free() override;
  bool Reserve(uint32_t n) override;
  bool SetSize(uint32_t n) override;
  int Compare(uint32_t n, uint32_t* diff) override;

  uint32_t Capacity() const { return m_capacity; }
  uint32_t Alignment() const { return m_alignment; }

 protected:
  uint8_t* AlignedStart() const;

  uint32_t m_capacity = 0;
  uint32_t m_alignment;
  void* m_pBlock = nullptr;
};

// An aligned block from the C run-time heap.
class CHeapMem : public CAlignedMem {
 public:
  explicit CHeapMem(uint32_t alignment) : CAlignedMem(alignment) {}
  // The destructor of CAlignedMem cannot reach FreeBlock of this class any more.
  ~CHeapMem() override { Free(); }
  void* AllocBlock(uint32_t n, uint32_t* obtained) override;
  void FreeBlock(void* block) override;
};

// The idle sweep of the frame allocators: when at least the interval has passed since the last
// sweep, free items returned more than the idle limit ago are destroyed. Ticks are 32-bit
// milliseconds compared by unsigned difference, so the sweep survives the tick's wrap.
struct IdleSweep {
  uint32_t idleLimitMs = 0;
  uint32_t intervalMs = 0;
  uint32_t lastSweepTick = 0;

  bool Enabled() const { return idleLimitMs != 0 && intervalMs != 0; }
  // True (and the sweep recorded) when a sweep is due at now.
  bool Due(uint32_t now) {
    if (static_cast<uint32_t>(now - lastSweepTick) < intervalMs) return false;
    lastSweepTick = now;
    return true;
  }
  bool Expired(uint32_t now, uint32_t returnTick) const {
    return static_cast<uint32_t>(now - returnTick) > idleLimitMs;
  }
};

class CRecycler;

// A reference-counted object that goes back to its recycler at its last release.
class CRecyclable {
 public:
  explicit CRecyclable(CRecycler* recycler) : m_pRecycler(recycler) {}
  CRecyclable(const CRecyclable&) = delete;
  CRecyclable& operator=(const CRecyclable&) = delete;
  virtual ~CRecyclable() = default;
  virtual void OnRecycle() {}

  uint32_t AddRef() { return static_cast<uint32_t>(m_cRef.fetch_add(1) + 1); }
  // At zero the count is set back to 1, OnRecycle runs and the recycler takes the object.
  uint32_t Release();
  int32_t RefCount() const { return m_cRef.load(); }

 protected:
  friend class CRecycler;
  std::atomic<int32_t> m_cRef{0};
  CRecyclable* m_pNext = nullptr;
  CRecycler* m_pRecycler;
};

// A free list of recyclables. The base takes no lock.
class CRecycler {
 public:
  CRecycler() = default;
  CRecycler(const CRecycler&) = delete;
  CRecycler& operator=(const CRecycler&) = delete;
  // Destroys every recyclable in the list.
  virtual ~CRecycler();
  // Puts the object at the front of the free list.
  virtual void Recycle(CRecyclable* item);

  uint32_t FreeCount() const { return m_nFree; }

 protected:
  void PushFront(CRecyclable* item);
  // Unlinks item, whose predecessor in the list is prev (null for the head).
  void Unlink(CRecyclable* prev, CRecyclable* item);
  void DestroyAll();
  // Unlinks and destroys every free item for which pred is true; returns how many.
  template <class Pred>
  uint32_t DestroyWhere(Pred pred) {
    uint32_t n = 0;
    CRecyclable* prev = nullptr;
    for (CRecyclable* item = m_pHead; item != nullptr;) {
      CRecyclable* next = item->m_pNext;
      if (pred(item)) {
        Unlink(prev, item);
        delete item;
        ++n;
      } else {
        prev = item;
      }
      item = next;
    }
    return n;
  }
  // The frame allocators' return step, run under their lock: the idle sweep when it is due
  // (Item has ReturnTick), then the returning item stamped with the tick and put at the front
  // of the free list. Returns how many free items the sweep destroyed.
  template <class Item>
  uint32_t SweepAndPush(IdleSweep& sweep, Item* item) {
    uint32_t swept = 0;
    if (sweep.Enabled()) {
      const uint32_t now = plat::clock::tick32_ms();
      if (sweep.Due(now)) {
        swept = DestroyWhere([&](CRecyclable* r) { return sweep.Expired(now, static_cast<Item*>(r)->ReturnTick()); });
      }
      item->SetReturnTick(now);
    }
    PushFront(item);
    return swept;
  }
  static CRecyclable* Next(const CRecyclable* item) { return item->m_pNext; }
  static void SetRefCount(CRecyclable* item, int32_t n) { item->m_cRef.store(n); }

  CRecyclable* m_pHead = nullptr;
  uint32_t m_nFree = 0;
};

// A reference-counted aligned heap buffer that belongs to a pool.
class CSimpleBuffer : public CHeapMem, public CRecyclable {
 public:
  CSimpleBuffer(uint32_t alignment, CRecycler* pool) : CHeapMem(alignment), CRecyclable(pool) {}
  // False (length unchanged) when it exceeds the size.
  bool SetLength(uint32_t length);
  uint32_t Length() const { return m_cbLength; }

 protected:
  friend class CSimpleBufferPoolBase;
  friend class CSimpleBufferFactory;
  uint32_t m_cbLength = 0;
};

// A pool of buffers. Take (the policy) picks a free buffer for a size; Alloc makes one when
// there is none.
class CSimpleBufferPoolBase : public CRecycler {
 public:
  explicit CSimpleBufferPoolBase(uint32_t alignment) : m_alignment(alignment) {}
  ~CSimpleBufferPoolBase() override;

  void Recycle(CRecyclable* item) override;
  // A free buffer for n bytes, unlinked from the list, or null.
  virtual CSimpleBuffer* Take(uint32_t n) = 0;

  // A buffer of n bytes with one reference and length 0, or null (no memory, or the block
  // size for n overflows).
  CSimpleBuffer* Alloc(uint32_t n);

  uint32_t Alignment() const { return m_alignment; }
  uint32_t HandedOut() const { return static_cast<uint32_t>(m_nHandedOut.load()); }
  uint32_t Created() const { return static_cast<uint32_t>(m_nCreated.load()); }

 protected:
  // Makes a new buffer for this pool (a subclass may make a subclass of buffer).
  virtual CSimpleBuffer* NewBuffer();
  // Alloc's steps: take or make, count, set up. The buffer is handed out with one reference.
  CSimpleBuffer* AllocBuffer(uint32_t n);

  uint32_t m_alignment;
  std::atomic<int32_t> m_nHandedOut{0};
  std::atomic<int32_t> m_nCreated{0};
  plat::sync::critical_section m_lock{4000};
};

// The policy every node uses: an exact fit, else the smallest spare, else the smallest buffer
// (grown by Alloc).
class CSimpleBufferPoolMostSharing : public CSimpleBufferPoolBase {
 public:
  explicit CSimpleBufferPoolMostSharing(uint32_t alignment) : CSimpleBufferPoolBase(alignment) {}
  CSimpleBuffer* Take(uint32_t n) override;
};

// Only an exact fit is taken.
class CSimpleBufferPoolStrictSize : public CSimpleBufferPoolBase {
 public:
  explicit CSimpleBufferPoolStrictSize(uint32_t alignment) : CSimpleBufferPoolBase(alignment) {}
  CSimpleBuffer* Take(uint32_t n) override;
};

// Unpooled: a new buffer every time, destroyed at its last release.
class CSimpleBufferFactory : public CRecycler {
 public:
  explicit CSimpleBufferFactory(uint32_t alignment) : m_alignment(alignment) {}
  CSimpleBuffer* Alloc(uint32_t n);
  void Recycle(CRecyclable* item) override;
  uint32_t Created() const { return static_cast<uint32_t>(m_nCreated.load()); }

 private:
  uint32_t m_alignment;
  std::atomic<int32_t> m_nCreated{0};
};

// Releases every buffer of a list and empties the list.
template <class List>
void ReleaseBufferList(List& list) {
  for (auto* buffer : list) {
    if (buffer != nullptr) buffer->Release();
  }
  list.clear();
}

}  // namespace Pelam
