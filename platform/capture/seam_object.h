// Reference counting, identity and list enumeration shared by the capture seam's own objects
// (the scripted and V4L2 devices, the filter base classes). Internal to the seam's sources.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/capture/capture.h"

namespace plat::capture {

// The number of the seam's objects alive (capture_sim.cc; `live_objects` reports it).
std::atomic<int>& seam_live_counter();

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
