// Codec pictures and the lists built from them.
//
// ns_avc::hvqCYuvPicture is the codec picture: the planar picture of the utility layer plus the
// reference bookkeeping of H.264. ns_avc::hvqCDpbMgr is the fixed pool of decoded pictures,
// and ns_avc::hvqCPiclistoperator the base of every picture list: a list is an array of
// `capacity` picture pointers (a permutation of the pool, or nulls) of which the first n are
// members, plus the array operations and marking steps from which reference-list management
// is built. A picture's buffer is lent by the allocator's pool and reference-counted there.
//
// Layout kept by the lists: the short array holds the short-term references (most recent
// first), then at position short_count the current picture, then the free pictures, then
// long_count nulls (the long-term pictures live in the long array, in ascending
// long_term_frame_idx). Every step below keeps each pool picture in exactly one of the two
// arrays.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/util/yuv_picture.h"

namespace ns_util {
class hvqCAllocator;
}

namespace ns_avc {

enum RefState : int32_t {
  kRefFree = 0,
  kRefCurrent = 1,
  kRefShortOrLong = 2,  // a reference picture
  kRefGapFrame = 4,     // non-existing frame made for a frame_num gap
  kRefEncoder = 8,      // used by the encoder's lists
};

class hvqCYuvPicture : public ns_util::hvqCYuvPicBase {
 public:
  hvqCYuvPicture() { ClearRefFields(true); }
  // Wraps a record (locked picture).
  hvqCYuvPicture(const hvqPictureRecord& record, hvq::Result* status)
      : hvqCYuvPicBase(record, status) {
    ClearRefFields(true);
  }
  // A picture of width x height (8 bits, 4:2:0, border 32); a buffer is taken from the
  // allocator only when one is given.
  hvqCYuvPicture(ns_util::hvqCAllocator* allocator, int width, int height, hvq::Result* status)
      : hvqCYuvPicBase(allocator, width, height, 8, I420, ns_util::kPictureBorder,
                       status) {
    ClearRefFields(true);
  }

  void Init() override {
    hvqCYuvPicBase::Init();
    ClearRefFields(true);
    hw_tag = 0;
    hw_order = 0;
  }
  // Clears the reference fields as Init does; sc_info only when clear_sc is set.
  void ClearRefFields(bool clear_sc) {
    decode_number = 0;
    layer_tag = 255;
    sps_id = frame_num = pic_num = long_term_frame_idx = long_term_pic_num = 0;
    pic_kind = 0;
    is_long_term = 0;
    if (clear_sc) sc_info = nullptr;
    ref_state = kRefFree;
    frame_id = 0;
    temporal_id = 0;
    frame_type = 0;
    marking_kind = 0;
    poc = 0;
  }

  static hvq::Result PadBorders(ns_util::hvqCYuvPicBase* picture) {
    return ns_util::PadBorders(picture);
  }

  uint16_t decode_number = 0;
  uint8_t layer_tag = 255;
  int32_t sps_id = 0;
  int32_t frame_num = 0;
  int32_t pic_num = 0;  // FrameNumWrap, used as PicNum
  int32_t long_term_frame_idx = 0;
  int32_t long_term_pic_num = 0;
  uint8_t pic_kind = 0;  // 2 IDR, 3 non-IDR of I slices, 0 otherwise
  uint8_t is_long_term = 0;
  void* sc_info = nullptr;  // screen-content record (reference lists), not owned here
  int32_t ref_state = kRefFree;
  // A hardware decode core's marks: the device surface holding this picture ('W' 'H' 0
  // index, 0 when none) and the picture's number in decoding order since the last IDR picture.
  uint32_t hw_tag = 0;
  uint64_t hw_order = 0;
  // The encoder's stamps: frame id (16 bits, wrapping), temporal id, frame type (0 P, 2 IDR,
  // 3 non-IDR I, 4 skip), marking kind (0 short-term, 1 long-term, 2 long-term with reset),
  // the picture-order counter, and the encoder's per-picture macroblock record (kept across
  // the clearing of the reference fields: it belongs to the pool picture, not the frame).
  uint16_t frame_id = 0;
  uint8_t temporal_id = 0;
  uint8_t frame_type = 0;
  uint8_t marking_kind = 0;
  int32_t poc = 0;
  void* side_info = nullptr;
};

struct hvqPictureGeometry {
  int crop_x, crop_y, crop_width, crop_height;
};

class hvqCDpbMgr {
 public:
  explicit hvqCDpbMgr(ns_util::hvqCAllocator* allocator) : allocator_(allocator) {}
  virtual ~hvqCDpbMgr() { Release(); }
  hvqCDpbMgr(const hvqCDpbMgr&) = delete;
  hvqCDpbMgr& operator=(const hvqCDpbMgr&) = delete;

  // Releases any earlier pool and makes count pictures of width x height (no buffers yet),
  // each with the geometry as crop window and the pool's allocator.
  hvq::Result Init(const hvqPictureGeometry& geometry, int width, int height, int count);
  hvq::Result SetGeometry(const hvqPictureGeometry& geometry);
  void Release();
  hvqCYuvPicture** GetPictures(int* count) const {
    if (count) *count = count_;
    return pictures_;
  }
  int count() const { return count_; }
  int ready() const { return ready_; }
  int width() const { return width_; }
  int height() const { return height_; }
  ns_util::hvqCAllocator* allocator() const { return allocator_; }

 private:
  ns_util::hvqCAllocator* allocator_;
  hvqCYuvPicture** pictures_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int bit_depth_ = 8;
  uint32_t format_ = I420;
  int border_ = ns_util::kPictureBorder;
  int count_ = 0;
  int ready_ = 0;
};

using PicList = hvqCYuvPicture**;

class hvqCPiclistoperator {
 public:
  hvqCPiclistoperator() = default;
  virtual ~hvqCPiclistoperator() = default;

  virtual void Swap(PicList list, int i, int j);
  // Takes the entry at from out and puts it at to, shifting the entries between by one.
  virtual void Move(PicList list, int from, int to);
  // When list[index] is not already picture: shifts index..count-1 up by one and stores it.
  virtual void Insert(PicList list, hvqCYuvPicture* picture, int count, int index);
  // Clears list[index] and moves the empty entry to count - 1.
  virtual void Remove(PicList list, int count, int index);

  int BuildShortTermPart(PicList src, PicList dst, int current_frame_num, int n);
  int BuildLongTermPart(PicList dst, PicList src, int n);
  hvq::Result ReleaseAllExcept(hvqCYuvPicture* keep, PicList short_list, int* short_count,
                               PicList long_list, int* long_count);
  hvq::Result RemoveByFrameNum(int pic_num, PicList short_list, int* short_count,
                               int long_count);
  hvq::Result RemoveShortAt(int index, PicList short_list, int* short_count, int long_count);
  hvq::Result RemoveByLongTermPicNum(int long_term_pic_num, PicList long_list, int* long_count,
                                     PicList short_list);
  void AddAsShortTerm(int index, PicList short_list, int long_count, int* short_count);
  void AddAsShortTermState4(int index, PicList short_list, int long_count, int* short_count);
  void MarkLongTerm(int long_term_frame_idx, PicList long_list, int* long_count,
                    PicList short_list, int* short_count, int index);
  hvq::Result RemoveAboveMaxLongTerm(int* long_count, PicList long_list, int max_idx,
                                     PicList short_list);
  hvq::Result MarkCurrent(hvqCYuvPicture* picture);
  hvq::Result Reset(hvqCYuvPicture* picture);
  static void SetState(hvqCYuvPicture* picture, int32_t state, int32_t long_term_frame_idx = 0,
                       int32_t long_term_pic_num = 0);

  void* owner = nullptr;
  int32_t max_frame_num = 0;
  int32_t max_refs = -1;
  int32_t capacity = -1;

 private:
  void AddAsShortTermWithState(int index, PicList short_list, int long_count, int* short_count,
                               int32_t state);
};

}  // namespace ns_avc
