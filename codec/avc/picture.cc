/*
 * Creates and destroys a fixed pool of pictures, and carries out the array steps that reference
 * marking is made of. The pool's pictures start without buffers; MarkCurrent takes one when a
 * picture becomes the current one, and Reset gives it back. The marking steps pass pictures
 * between a short and a long array while the caller holds the counts, so array and count have to
 * change together. The first null of the short array is at capacity - long_count, and several
 * steps compute their target slot from that.
 */
#include "codec/avc/picture.h"

#include <new>

#include "codec/util/buffer_pool.h"

#define HVQ_SITE_BASE 0x5000

namespace ns_avc {

hvq::Result hvqCDpbMgr::Init(const hvqPictureGeometry& geometry, int width, int height,
                             int count) {
  Release();
  if (count <= 0) return HVQ_FAIL(hvq::kSize);
  // The trailing () fills the array with nulls, which lets Release run over a half-built pool when
  // a later picture fails.
  pictures_ = new (std::nothrow) hvqCYuvPicture*[count]();
  if (pictures_ == nullptr) return HVQ_FAIL(hvq::kBufferAlloc);
  // Set before the loop because Release walks count_ entries; otherwise pictures made before a
  // failure would leak.
  count_ = count;
  width_ = width;
  height_ = height;
  for (int i = 0; i < count; ++i) {
    hvq::Result status = 0;
    // The null allocator keeps the constructor from taking a buffer. The real one is attached
    // below, once construction has succeeded.
    auto* p = new (std::nothrow) hvqCYuvPicture(nullptr, width, height, &status);
    if (p == nullptr || hvq::Failed(status)) {
      delete p;
      Release();
      return HVQ_FAIL(hvq::kBufferAlloc);
    }
    p->SetCrop(geometry.crop_x, geometry.crop_y, geometry.crop_width, geometry.crop_height);
    p->SetAllocator(allocator_);
    pictures_[i] = p;
  }
  ready_ = 1;
  return 0;
}

hvq::Result hvqCDpbMgr::SetGeometry(const hvqPictureGeometry& g) {
  for (int i = 0; i < count_; ++i) {
    // Stops at the first null entry; pictures before it already carry the new crop. An empty pool
    // returns 0.
    if (pictures_[i] == nullptr) return HVQ_FAIL(hvq::kNotReady);
    pictures_[i]->SetCrop(g.crop_x, g.crop_y, g.crop_width, g.crop_height);
  }
  return 0;
}

void hvqCDpbMgr::Release() {
  if (pictures_ != nullptr) {
    for (int i = 0; i < count_; ++i) delete pictures_[i];
    delete[] pictures_;
  }
  // Nulling the pointer and the count makes a second Release, such as the destructor's, do
  // nothing.
  pictures_ = nullptr;
  count_ = 0;
  ready_ = 0;
}

void hvqCPiclistoperator::Swap(PicList list, int i, int j) {
  if (i == j) return;
  hvqCYuvPicture* t = list[i];
  list[i] = list[j];
  list[j] = t;
}

void hvqCPiclistoperator::Move(PicList list, int from, int to) {
  if (from == to) return;
  // The moved entry is held aside because the shift overwrites its slot. For A B C D, from 3 to 0
  // gives D A B C, and from 0 to 3 gives B C D A.
  hvqCYuvPicture* p = list[from];
  if (from > to) {
    for (int i = from; i > to; --i) list[i] = list[i - 1];
  } else {
    for (int i = from; i < to; ++i) list[i] = list[i + 1];
  }
  list[to] = p;
}

void hvqCPiclistoperator::Insert(PicList list, hvqCYuvPicture* picture, int count, int index) {
  if (list[index] == picture) return;
  // count is the number of members before the insertion, so list[count] is written and must be a
  // valid slot. It runs from the top down so that no entry is overwritten before it has moved.
  for (int i = count; i > index; --i) list[i] = list[i - 1];
  list[index] = picture;
}

void hvqCPiclistoperator::Remove(PicList list, int count, int index) {
  for (int i = index; i < count - 1; ++i) list[i] = list[i + 1];
  list[count - 1] = nullptr;
}

int hvqCPiclistoperator::BuildShortTermPart(PicList src, PicList dst, int current_frame_num,
                                            int n) {
  for (int i = 0; i < n; ++i) {
    hvqCYuvPicture* p = src[i];
    dst[i] = p;
    // A frame_num above the current one dates from before the counter wrapped, so it is made
    // negative. With max_frame_num 16 and current 2, frame 14 becomes -2 and sorts below frame 1.
    // src comes first here, while BuildLongTermPart takes dst first.
    p->pic_num = p->frame_num > current_frame_num ? p->frame_num - max_frame_num : p->frame_num;
  }
  return n;
}

int hvqCPiclistoperator::BuildLongTermPart(PicList dst, PicList src, int n) {
  for (int i = 0; i < n; ++i) {
    dst[i] = src[i];
    dst[i]->long_term_pic_num = dst[i]->long_term_frame_idx;
  }
  return n;
}

hvq::Result hvqCPiclistoperator::Reset(hvqCYuvPicture* p) {
  if (p == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // Passing false keeps sc_info. The fields are cleared even when the buffer release then fails,
  // so callers must read what they need from them first.
  p->ClearRefFields(false);
  return p->ReleaseBuffer();
}

hvq::Result hvqCPiclistoperator::MarkCurrent(hvqCYuvPicture* p) {
  if (p == nullptr) return HVQ_FAIL(hvq::kNullArg);
  p->ref_state = kRefCurrent;
  // A picture that still has a buffer keeps it; the reference below is added in both cases.
  if (p->buffer() == nullptr) {
    const hvq::Result r = p->AllocBuffer();
    if (hvq::Failed(r)) return r;
  }
  const hvq::Result r = p->AddRefBuffer();
  return hvq::Failed(r) ? r : 0;
}

void hvqCPiclistoperator::SetState(hvqCYuvPicture* p, int32_t state, int32_t ltfi, int32_t ltpn) {
  p->ref_state = state;
  p->long_term_frame_idx = ltfi;
  p->long_term_pic_num = ltpn;
}

hvq::Result hvqCPiclistoperator::ReleaseAllExcept(hvqCYuvPicture* keep, PicList short_list,
                                                  int* short_count, PicList long_list,
                                                  int* long_count) {
  hvq::Result first = 0;
  for (int i = 0; i < capacity; ++i) {
    if (short_list[i] == keep) {
      // The kept picture goes to slot 0 because short_count ends at 0, and the current picture
      // belongs at position short_count.
      Swap(short_list, 0, i);
      break;
    }
  }
  // The long-term pictures go back into the empty tail of the short array, so the array stays
  // a permutation of the whole pool.
  int slot = capacity - *long_count;
  for (int i = 0; i < *long_count; ++i) {
    if (long_list[i] != nullptr && slot < capacity) short_list[slot++] = long_list[i];
  }
  for (int i = 0; i < capacity; ++i) long_list[i] = nullptr;
  // Walks the whole array, not just the members, so the long-term pictures just put in the tail
  // are reset too. A failure does not stop the loop; the first one is returned.
  for (int i = 0; i < capacity; ++i) {
    if (short_list[i] == nullptr || short_list[i] == keep) continue;
    const hvq::Result r = Reset(short_list[i]);
    if (hvq::Failed(r) && first == 0) first = r;
  }
  *short_count = 0;
  *long_count = 0;
  return first;
}

hvq::Result hvqCPiclistoperator::RemoveShortAt(int index, PicList short_list, int* short_count,
                                               int long_count) {
  const hvq::Result r = Reset(short_list[index]);
  if (hvq::Failed(r)) return r;
  // The freed picture goes to the last non-null slot, just before the long_count nulls. Entries
  // after index slide down by one, which puts the current picture at the decremented short_count.
  // A failed reset returns earlier, with array and count unchanged.
  Move(short_list, index, capacity - long_count - 1);
  --*short_count;
  return 0;
}

hvq::Result hvqCPiclistoperator::RemoveByFrameNum(int pic_num, PicList short_list,
                                                  int* short_count, int long_count) {
  for (int i = 0; i < *short_count; ++i) {
    // Compares pic_num, the wrapped number written by BuildShortTermPart, and not frame_num. No
    // match is not an error.
    if (short_list[i]->pic_num == pic_num) {
      return RemoveShortAt(i, short_list, short_count, long_count);
    }
  }
  return 0;
}

hvq::Result hvqCPiclistoperator::RemoveByLongTermPicNum(int ltpn, PicList long_list,
                                                        int* long_count, PicList short_list) {
  for (int i = 0; i < *long_count; ++i) {
    hvqCYuvPicture* p = long_list[i];
    if (p->long_term_pic_num != ltpn) continue;
    const hvq::Result r = Reset(p);
    if (hvq::Failed(r)) return r;
    // Uses the count before its decrement: with capacity 5 and two long-term pictures the nulls
    // are slots 3 and 4, and the picture takes slot 3.
    short_list[capacity - *long_count] = p;
    Remove(long_list, *long_count, i);
    --*long_count;
    return 0;
  }
  return 0;
}

void hvqCPiclistoperator::AddAsShortTermWithState(int index, PicList short_list, int long_count,
                                                  int* short_count, int32_t state) {
  hvqCYuvPicture* p = short_list[index];
  p->ref_state = state;
  p->long_term_frame_idx = 0;
  p->long_term_pic_num = 0;
  p->is_long_term = 0;
  Move(short_list, index, 0);
  // At the limit the count stays as it is, so the entry pushed to position short_count is no
  // longer a member.
  if (long_count + *short_count < max_refs) ++*short_count;
}

void hvqCPiclistoperator::AddAsShortTerm(int index, PicList short_list, int long_count,
                                         int* short_count) {
  AddAsShortTermWithState(index, short_list, long_count, short_count, kRefShortOrLong);
}

void hvqCPiclistoperator::AddAsShortTermState4(int index, PicList short_list, int long_count,
                                               int* short_count) {
  AddAsShortTermWithState(index, short_list, long_count, short_count, kRefGapFrame);
}

void hvqCPiclistoperator::MarkLongTerm(int ltfi, PicList long_list, int* long_count,
                                       PicList short_list, int* short_count, int index) {
  int pos = 0;
  bool exists = false;
  for (; pos < *long_count; ++pos) {
    if (long_list[pos]->long_term_frame_idx == ltfi) {
      exists = true;
      break;
    }
    if (long_list[pos]->long_term_frame_idx > ltfi) break;
  }
  hvqCYuvPicture* p = short_list[index];
  p->ref_state = kRefShortOrLong;
  p->long_term_frame_idx = ltfi;
  p->long_term_pic_num = ltfi;
  p->is_long_term = 1;
  // The current picture sits at position short_count, outside the members, so moving it to the
  // long array must not lower the count.
  const bool counted = index < *short_count;
  const int used = capacity - *long_count;  // non-null entries of the short array
  Remove(short_list, used, index);
  if (counted) --*short_count;
  if (exists) {
    hvqCYuvPicture* displaced = long_list[pos];
    long_list[pos] = p;
    Reset(displaced);
    // Remove left the null at used - 1. The displaced picture fills it, since long_count does not
    // grow in this branch; in the other branch the null stays and matches the larger long_count.
    short_list[used - 1] = displaced;
  } else {
    Insert(long_list, p, *long_count, pos);
    ++*long_count;
  }
}

hvq::Result hvqCPiclistoperator::RemoveAboveMaxLongTerm(int* long_count, PicList long_list,
                                                        int max_idx, PicList short_list) {
  for (int i = 0; i < *long_count;) {
    hvqCYuvPicture* p = long_list[i];
    // i advances only past kept entries, because Remove slides the next one into position i.
    if (p->long_term_frame_idx <= max_idx) {
      ++i;
      continue;
    }
    const hvq::Result r = Reset(p);
    if (hvq::Failed(r)) return r;
    short_list[capacity - *long_count] = p;
    Remove(long_list, *long_count, i);
    --*long_count;
  }
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
