// Reference counting, identity and list enumeration shared by the capture seam's own objects
// (the scripted and V4L2 devices, the filter base classes). Internal to the seam's sources.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture/capture.h"

namespace plat::capture {

// The number of the seam's objects alive (capture_sim.cc; `live_objects` reports it).
std::atomic<int>& seam_live_counter();

// The cameras of the seam in enumeration order: scripted ones, then the machine's V4L2 cameras.
std::vector<std::shared_ptr<const test_device>> seam_cameras();
// A media type record of a scripted type (delete_media_type frees it), and frame `number` of the
// test pattern drawn in that type (the bytes written, 0 when it cannot be drawn).
am_media_type* seam_make_video_type(const test_media_type& type);
int32_t seam_draw_frame(const am_media_type& type, int jpeg_subsampling, uint32_t number, uint8_t* data, int32_t size);
// V4L2 streaming of a camera node (v4l2_linux.cc).
hresult v4l2_set_format(const std::string& node, const am_media_type& type);
struct v4l2_stream;
v4l2_stream* v4l2_stream_open(const std::string& node);
int32_t v4l2_stream_read(v4l2_stream* stream, uint8_t* out, int32_t size, int timeout_ms);
void v4l2_stream_close(v4l2_stream* stream);
// Tells the device-change listener (mf_capture.h) that a camera with this path came or went.
void seam_notify_camera_change(const std::u16string& path, bool removed);

// Reference counting and identity shared by every object of the seam.
template <class... I>
class object : public I... {
 public:
  object() { ++seam_live_counter(); }
  uint32_t add_ref() override { return refs_.fetch_add(1) + 1; }
  uint32_t release() override {
    const uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~object() { --seam_live_counter(); }
  template <class T>
  hresult hand_out(T* face, void** out) {
    *out = face;
    add_ref();
    return s_ok;
  }

 private:
  std::atomic<uint32_t> refs_{1};
};

// Hands a new object out as `iid`: the caller gets the query's reference, the creation's goes.
inline hresult hand_new(unknown* made, const guid& iid, void** out) {
  const hresult hr = made->query_interface(iid, out);
  made->release();
  return hr;
}

// An enumerator over a fixed list; it owns one reference of each item.
template <class Enum, class Item>
class list_enum final : public object<Enum> {
 public:
  list_enum(std::vector<Item*> items, const guid& iid) : items_(std::move(items)), iid_(iid) {}
  hresult query_interface(const guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == iid_unknown || iid == iid_) return this->hand_out(static_cast<Enum*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  hresult next(uint32_t count, Item** out, uint32_t* fetched) override {
    if (!out) return e_pointer;
    uint32_t n = 0;
    while (n < count && position_ < items_.size()) {
      out[n] = items_[position_++];
      out[n]->add_ref();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? s_ok : s_false;
  }
  hresult reset() override {
    position_ = 0;
    return s_ok;
  }

 private:
  ~list_enum() override {
    for (Item* item : items_) item->release();
  }
  std::vector<Item*> items_;
  guid iid_;
  size_t position_ = 0;
};

}  // namespace plat::capture
