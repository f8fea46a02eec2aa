// The Media Foundation face of plat::capture: attribute stores, media types, samples and
// buffers, the cameras as device sources and media sources, the source reader and the Motion
// JPEG decoder transform, and the entry points of the three modules.

#include "platform/capture/mf_capture.h"

#include <poll.h>
#include <sys/inotify.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include "platform/capture/seam_object.h"
#include "platform/mf/mf.h"
#include "platform/module/module.h"

namespace plat::capture {

namespace {

namespace mf = plat::mf;

// Orders keys by their raw bytes so that std::map can hold them. The order means nothing beyond
// being consistent, and two keys are the same only when all their bytes are.
struct guid_less {
  bool operator()(const mf::guid& a, const mf::guid& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};


// ---- attribute stores ----

using attr_value = std::variant<uint32_t, uint64_t, mf::guid, std::string, mf::unknown*>;

// The key and value store under attributes, media types, samples, descriptors and activation
// objects alike. Setters go through put and typed getters through get_as, so a key holds one value
// of one type: after set_uint32, get_uint64 on that key answers mf_e_invalidtype and does not
// widen the number. An object pointer in the map owns one reference, which drop gives back.
template <class Base>
class attr_object : public object<Base> {
 public:
  hresult get_uint32(const mf::guid& key, uint32_t* value) override { return get_as(key, value); }
  hresult set_uint32(const mf::guid& key, uint32_t value) override { return put(key, value); }
  hresult get_uint64(const mf::guid& key, uint64_t* value) override { return get_as(key, value); }
  hresult set_uint64(const mf::guid& key, uint64_t value) override { return put(key, value); }
  hresult get_guid(const mf::guid& key, mf::guid* value) override { return get_as(key, value); }
  hresult set_guid(const mf::guid& key, const mf::guid& value) override { return put(key, value); }
  // Hands out a malloc block that the caller owns and frees. The length leaves out the terminator:
  // "abc" takes 4 bytes and reports 3. When the key is missing or holds another type, neither
  // output is written.
  hresult get_allocated_string(const mf::guid& key, char** value, uint32_t* length) override {
    if (!value) return e_pointer;
    std::string text;
    const hresult hr = get_as(key, &text);
    if (failed(hr)) return hr;
    *value = static_cast<char*>(std::malloc(text.size() + 1));
    if (!*value) return e_outofmemory;
    std::memcpy(*value, text.c_str(), text.size() + 1);
    if (length) *length = uint32_t(text.size());
    return s_ok;
  }
  hresult set_string(const mf::guid& key, const char* value) override {
    if (!value) return e_pointer;
    return put(key, std::string(value));
  }
  // A key that is not there counts as deleted, so the answer is s_ok either way.
  hresult delete_item(const mf::guid& key) override {
    std::lock_guard<std::mutex> l(mu_);
    auto it = items_.find(key);
    if (it != items_.end()) {
      drop(it->second);
      items_.erase(it);
    }
    return s_ok;
  }
  hresult get_count(uint32_t* count) override {
    if (!count) return e_pointer;
    std::lock_guard<std::mutex> l(mu_);
    *count = uint32_t(items_.size());
    return s_ok;
  }
  hresult set_unknown(const mf::guid& key, mf::unknown* value) override {
    if (!value) return e_pointer;
    // The reference is taken before put runs. If the same object already sits under this key, put
    // releases the old reference first, and without this one the object could be destroyed just
    // before it is stored again.
    value->add_ref();
    return put(key, value);
  }
  hresult get_unknown(const mf::guid& key, const mf::guid& iid, void** out) override {
    if (!out) return e_pointer;
    *out = nullptr;
    mf::unknown* u = nullptr;
    {
      std::lock_guard<std::mutex> l(mu_);
      auto it = items_.find(key);
      if (it == items_.end()) return mf::mf_e_attributenotfound;
      if (!std::holds_alternative<mf::unknown*>(it->second)) return mf::mf_e_invalidtype;
      u = std::get<mf::unknown*>(it->second);
      // Taken while the lock is still held: once it is free, another thread may replace the key
      // and release the store's reference, and query_interface below would run on a dead object.
      u->add_ref();
    }
    const hresult hr = u->query_interface(iid, out);
    u->release();
    return hr;
  }
  hresult copy_all_items(mf::attributes* target) override {
    if (!target) return e_pointer;
    std::map<mf::guid, attr_value, guid_less> copy;
    {
      std::lock_guard<std::mutex> l(mu_);
      // The target's setters run on a snapshot, with this store's lock free. If the target is this
      // same store, calling them under the lock would lock a non-recursive mutex twice. Keys that
      // only the target has stay as they were.
      copy = items_;
    }
    for (auto& [key, v] : copy) {
      if (auto* a = std::get_if<uint32_t>(&v)) target->set_uint32(key, *a);
      else if (auto* b = std::get_if<uint64_t>(&v)) target->set_uint64(key, *b);
      else if (auto* c = std::get_if<mf::guid>(&v)) target->set_guid(key, *c);
      else if (auto* d = std::get_if<std::string>(&v)) target->set_string(key, d->c_str());
      else target->set_unknown(key, std::get<mf::unknown*>(v));
    }
    return s_ok;
  }

 protected:
  ~attr_object() override {
    for (auto& [key, v] : items_) drop(v);
  }
  // The interface check shared by the derived objects: besides the base ids, each passes the id of
  // its own interface as `own`. An unknown id clears the output pointer, so the caller is not left
  // with an old one.
  hresult answer(const mf::guid& iid, const mf::guid& own, void** out) {
    if (!out) return e_pointer;
    if (iid == mf::iid_unknown() || iid == mf::iid_attributes() || iid == own)
      return this->hand_out(static_cast<Base*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }

 private:
  // The variant does not release a raw object pointer when it is destroyed or overwritten, so this
  // has to run before a value is replaced, erased or goes away with the store. The other kinds of
  // value need nothing.
  static void drop(attr_value& v) {
    if (auto* u = std::get_if<mf::unknown*>(&v)) (*u)->release();
  }
  // Takes over the reference a pointer value carries, so callers add it beforehand. Replacing a
  // value may also change its type.
  hresult put(const mf::guid& key, attr_value v) {
    std::lock_guard<std::mutex> l(mu_);
    auto it = items_.find(key);
    if (it != items_.end()) {
      drop(it->second);
      it->second = std::move(v);
    } else {
      items_.emplace(key, std::move(v));
    }
    return s_ok;
  }
  // The stored type has to be exactly T. On failure `value` is left untouched, so a caller that
  // initialised it keeps its default.
  template <class T>
  hresult get_as(const mf::guid& key, T* value) {
    if (!value) return e_pointer;
    std::lock_guard<std::mutex> l(mu_);
    auto it = items_.find(key);
    if (it == items_.end()) return mf::mf_e_attributenotfound;
    if (!std::holds_alternative<T>(it->second)) return mf::mf_e_invalidtype;
    *value = std::get<T>(it->second);
    return s_ok;
  }
  std::mutex mu_;
  std::map<mf::guid, attr_value, guid_less> items_;
};

class attribute_store final : public attr_object<mf::attributes> {
 public:
  hresult query_interface(const mf::guid& iid, void** out) override { return answer(iid, mf::iid_attributes(), out); }
};

class media_type_object final : public attr_object<mf::media_type> {
 public:
  hresult query_interface(const mf::guid& iid, void** out) override { return answer(iid, mf::iid_media_type(), out); }
  hresult get_major_type(mf::guid* out) override { return get_guid(mf::mf_mt_major_type(), out); }
  // Compressed means subtype MJPG here; any other subtype, or none at all, answers 0.
  hresult is_compressed_format(int* compressed) override {
    if (!compressed) return e_pointer;
    mf::guid sub{};
    get_guid(mf::mf_mt_subtype(), &sub);
    *compressed = sub == mf::mf_video_format_fourcc(mf::mf_fourcc('M', 'J', 'P', 'G'));
    return s_ok;
  }
};

// A memory buffer; a picture's buffer also answers the 2D interface (rows without padding).
class memory_buffer final : public object<mf::media_buffer, mf::buffer_2d> {
 public:
  // A length of 0 still gets one byte, so that lock has a real address to hand out. Such a buffer
  // then reports a maximum length of 1.
  memory_buffer(uint32_t max_length, bool two_d) : data_(max_length ? max_length : 1), two_d_(two_d) {}
  hresult query_interface(const mf::guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == mf::iid_unknown() || iid == mf::iid_media_buffer())
      return hand_out(static_cast<mf::media_buffer*>(this), out);
    if (two_d_ && iid == mf::iid_2d_buffer()) return hand_out(static_cast<mf::buffer_2d*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  // Locking excludes nobody: it only hands out the address. That address holds for the buffer's
  // whole life because data_ is sized once in the constructor, which is also why unlock has
  // nothing to undo.
  hresult lock(uint8_t** data, uint32_t* max_length, uint32_t* current_length) override {
    if (!data) return e_pointer;
    *data = data_.data();
    if (max_length) *max_length = uint32_t(data_.size());
    if (current_length) *current_length = length_;
    return s_ok;
  }
  hresult unlock() override { return s_ok; }
  hresult get_current_length(uint32_t* length) override {
    if (!length) return e_pointer;
    *length = length_;
    return s_ok;
  }
  // Keeps length_ within the memory held. contiguous_copy_to and readers of the current length
  // rely on this and do not check it again.
  hresult set_current_length(uint32_t length) override {
    if (length > data_.size()) return e_invalidarg;
    length_ = length;
    return s_ok;
  }
  hresult get_max_length(uint32_t* length) override {
    if (!length) return e_pointer;
    *length = uint32_t(data_.size());
    return s_ok;
  }
  hresult lock_2d(uint8_t** scanline0, int32_t* pitch) override {
    if (!scanline0 || !pitch) return e_pointer;
    *scanline0 = data_.data();
    *pitch = 0;
    return s_ok;
  }
  hresult unlock_2d() override { return s_ok; }
  // The rows carry no padding, so the contiguous length is just the current length.
  hresult get_contiguous_length(uint32_t* length) override { return get_current_length(length); }
  hresult contiguous_copy_to(uint8_t* target, uint32_t length) override {
    if (!target) return e_pointer;
    // The target needs room for the current length only, not for the maximum; a larger target is
    // left as it was past the copied bytes.
    if (length < length_) return mf::mf_e_buffertosmall;
    std::memcpy(target, data_.data(), length_);
    return s_ok;
  }
  // Lets the code here fill the memory directly. Writing does not move the current length, so
  // set_current_length has to follow.
  uint8_t* bytes() { return data_.data(); }

 private:
  std::vector<uint8_t> data_;
  uint32_t length_ = 0;
  bool two_d_;
};

// A list of buffers with a time and duration on top of the attribute store. Its mu_ is separate
// from the one in the base and guards only the buffer list; the two times are atomics and need no
// lock.
class sample_object final : public attr_object<mf::sample> {
 public:
  hresult query_interface(const mf::guid& iid, void** out) override { return answer(iid, mf::iid_sample(), out); }
  hresult add_buffer(mf::media_buffer* buffer) override {
    if (!buffer) return e_pointer;
    // The sample keeps a reference of its own, so a caller may release its buffer right after
    // adding it.
    buffer->add_ref();
    std::lock_guard<std::mutex> l(mu_);
    buffers_.push_back(buffer);
    return s_ok;
  }
  hresult remove_all_buffers() override {
    std::vector<mf::media_buffer*> gone;
    {
      std::lock_guard<std::mutex> l(mu_);
      // The list is emptied under the lock but released after it, since the last release of a
      // buffer runs its destructor.
      gone.swap(buffers_);
    }
    for (auto* b : gone) b->release();
    return s_ok;
  }
  hresult get_buffer_count(uint32_t* count) override {
    if (!count) return e_pointer;
    std::lock_guard<std::mutex> l(mu_);
    *count = uint32_t(buffers_.size());
    return s_ok;
  }
  hresult get_buffer_by_index(uint32_t index, mf::media_buffer** out) override {
    if (!out) return e_pointer;
    std::lock_guard<std::mutex> l(mu_);
    if (index >= buffers_.size()) return e_invalidarg;
    *out = buffers_[index];
    (*out)->add_ref();
    return s_ok;
  }
  // With one buffer the answer is that buffer itself, so bytes written through it land in the
  // sample; the decoder's process_output fills its output this way. With several, the bytes are
  // joined in a new buffer: lengths 100 and 50 make a total of 150, with the second copied to
  // offset 100. A sample without buffers answers e_unexpected.
  hresult convert_to_contiguous_buffer(mf::media_buffer** out) override {
    if (!out) return e_pointer;
    std::lock_guard<std::mutex> l(mu_);
    if (buffers_.empty()) return e_unexpected;
    if (buffers_.size() == 1) {
      *out = buffers_[0];
      (*out)->add_ref();
      return s_ok;
    }
    uint32_t total = 0;
    for (auto* b : buffers_) {
      uint32_t n = 0;
      b->get_current_length(&n);
      total += n;
    }
    auto* joined = new memory_buffer(total, false);
    uint32_t at = 0;
    for (auto* b : buffers_) {
      uint8_t* p = nullptr;
      uint32_t n = 0;
      if (succeeded(b->lock(&p, nullptr, &n))) {
        std::memcpy(joined->bytes() + at, p, n);
        at += n;
        b->unlock();
      }
    }
    // Uses the bytes really copied, not the total: a buffer that could not be locked was skipped,
    // and its share must not count as data.
    joined->set_current_length(at);
    *out = joined;
    return s_ok;
  }
  hresult get_total_length(uint32_t* length) override {
    if (!length) return e_pointer;
    std::lock_guard<std::mutex> l(mu_);
    uint32_t total = 0;
    for (auto* b : buffers_) {
      uint32_t n = 0;
      b->get_current_length(&n);
      total += n;
    }
    *length = total;
    return s_ok;
  }
  hresult set_sample_time(int64_t t) override {
    time_ = t;
    return s_ok;
  }
  hresult get_sample_time(int64_t* t) override {
    if (!t) return e_pointer;
    *t = time_;
    return s_ok;
  }
  hresult set_sample_duration(int64_t d) override {
    duration_ = d;
    return s_ok;
  }

 private:
  ~sample_object() override { remove_all_buffers(); }
  std::mutex mu_;
  std::vector<mf::media_buffer*> buffers_;
  std::atomic<int64_t> time_{0};
  std::atomic<int64_t> duration_{0};
};

// ---- the cameras' media types ----

mf::guid mf_subtype_of(const guid& subtype) {
  // RGB24 has no FOURCC to carry over, so its id is mapped by hand.
  if (subtype == mediasubtype_rgb24) return mf::mf_video_format_rgb24();
  if (subtype == mediasubtype_nv12) return mf::mf_video_format_nv12();
  // Subtypes named by a FOURCC, such as MJPG, keep it in data1, so that field alone is enough to
  // build the other id.
  return mf::mf_video_format_fourcc(subtype.data1);
}

// The frame rate of an interval (100 ns units) as num:den.
void rate_of(int64_t interval, uint32_t* num, uint32_t* den) {
  // Keeps the denominator above zero for types without an interval; the stand-by value is about 30
  // pictures a second. An interval of 400000 gives 10000000:400000, which is 25 a second.
  if (interval <= 0) interval = 333333;
  *num = 10000000;
  *den = uint32_t(interval);
}

// The media type of a scripted type: subtype, size, rate and its range, stride and sample size.
media_type_object* make_mf_type(const test_media_type& t) {
  // The caller owns the new object's reference; media_source_object keeps it for as long as it
  // lives.
  auto* m = new media_type_object;
  m->set_guid(mf::mf_mt_major_type(), mf::mf_media_type_video());
  m->set_guid(mf::mf_mt_subtype(), mf_subtype_of(t.subtype));
  // The sign of the height tells only the row order. The frame size attribute is unsigned, so the
  // order is dropped here and returns as the sign of the stride.
  const int32_t h = t.height < 0 ? -t.height : t.height;
  mf::set_attribute_size(m, mf::mf_mt_frame_size(), uint32_t(t.width), uint32_t(h));
  uint32_t num, den;
  rate_of(t.avg_time_per_frame, &num, &den);
  mf::set_attribute_ratio(m, mf::mf_mt_frame_rate(), num, den);
  // Both ends of the range start at the type's own interval and stay there unless the caps hold a
  // usable range, that is a positive minimum not above the maximum.
  int64_t fastest = t.avg_time_per_frame, slowest = t.avg_time_per_frame;
  if (t.caps && t.caps->min_frame_interval > 0 && t.caps->max_frame_interval >= t.caps->min_frame_interval) {
    fastest = t.caps->min_frame_interval;
    slowest = t.caps->max_frame_interval;
  }
  // The shortest interval is the highest rate, so the two swap names here: caps from 333333 to
  // 2000000 give a maximum of about 30 and a minimum of 5 pictures a second.
  rate_of(fastest, &num, &den);
  mf::set_attribute_ratio(m, mf::mf_mt_frame_rate_range_max(), num, den);
  rate_of(slowest, &num, &den);
  mf::set_attribute_ratio(m, mf::mf_mt_frame_rate_range_min(), num, den);
  // Rows of this format are padded to 4 bytes. A width of 5 has 120 bits; 151 / 32 is 4 whole
  // words, so the stride is 16 bytes for 15 bytes of pixels. The attribute is unsigned and carries
  // a negative stride as its two's complement bits.
  if (t.subtype == mediasubtype_rgb24) {
    // Bottom-up rows (a positive bitmap height) have a negative stride.
    const int32_t stride = (24 * t.width + 31) / 32 * 4;
    m->set_uint32(mf::mf_mt_default_stride(), uint32_t(t.height > 0 ? -stride : stride));
  }
  // Built only to learn the sample size, then deleted. If it cannot be made, the type goes without
  // that attribute.
  am_media_type* ds = seam_make_video_type(t);
  if (ds) {
    m->set_uint32(mf::mf_mt_sample_size(), ds->sample_size);
    delete_media_type(ds);
  }
  return m;
}

// The scripted type a media type stands for (same subtype and size), or null.
const test_media_type* scripted_type_of(const test_device& d, mf::media_type* type) {
  mf::guid sub{};
  uint32_t w = 0, h = 0;
  if (!type || failed(type->get_guid(mf::mf_mt_subtype(), &sub)) ||
      failed(mf::get_attribute_size(type, mf::mf_mt_frame_size(), &w, &h)))
    return nullptr;
  // The rate plays no part in the match, and heights compare without their sign. If a device lists
  // the same subtype and size twice, the first entry wins, so callers take the rate from the media
  // type and not from the entry found.
  for (const auto& t : d.media_types) {
    if (mf_subtype_of(t.subtype) == sub && uint32_t(t.width) == w && uint32_t(t.height < 0 ? -t.height : t.height) == h)
      return &t;
  }
  return nullptr;
}

// ---- media source, descriptors, handler ----

class media_source_object;

// Holds no type itself: it reads and sets the current type in the source. Handlers made by
// separate calls, and a reader on the same source, therefore agree on it.
class type_handler final : public object<mf::media_type_handler> {
 public:
  explicit type_handler(media_source_object* source);
  hresult query_interface(const mf::guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == mf::iid_unknown() || iid == mf::iid_media_type_handler())
      return hand_out(static_cast<mf::media_type_handler*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  hresult is_media_type_supported(mf::media_type* type, mf::media_type** closest) override;
  hresult get_media_type_count(uint32_t* count) override;
  hresult get_media_type_by_index(uint32_t index, mf::media_type** out) override;
  hresult set_current_media_type(mf::media_type* type) override;
  hresult get_current_media_type(mf::media_type** out) override;
  hresult get_major_type(mf::guid* out) override {
    if (!out) return e_pointer;
    *out = mf::mf_media_type_video();
    return s_ok;
  }

 private:
  ~type_handler() override;
  media_source_object* source_;
};

class stream_descriptor_object final : public attr_object<mf::stream_descriptor> {
 public:
  explicit stream_descriptor_object(media_source_object* source);
  hresult query_interface(const mf::guid& iid, void** out) override {
    return answer(iid, mf::iid_stream_descriptor(), out);
  }
  hresult get_stream_identifier(uint32_t* id) override {
    if (!id) return e_pointer;
    *id = 0;
    return s_ok;
  }
  // Each call makes a new handler. That is harmless because the selection is kept in the source.
  hresult get_media_type_handler(mf::media_type_handler** out) override {
    if (!out) return e_pointer;
    *out = new type_handler(source_);
    return s_ok;
  }

 private:
  ~stream_descriptor_object() override;
  media_source_object* source_;
};

class presentation_descriptor_object final : public attr_object<mf::presentation_descriptor> {
 public:
  // The one stream descriptor is made along with this object and released in the destructor;
  // callers who ask for it get a reference of their own.
  explicit presentation_descriptor_object(media_source_object* source) : stream_(new stream_descriptor_object(source)) {}
  hresult query_interface(const mf::guid& iid, void** out) override {
    return answer(iid, mf::iid_presentation_descriptor(), out);
  }
  hresult get_stream_descriptor_count(uint32_t* count) override {
    if (!count) return e_pointer;
    *count = 1;
    return s_ok;
  }
  hresult get_stream_descriptor_by_index(uint32_t index, int* selected, mf::stream_descriptor** out) override {
    if (!out || !selected) return e_pointer;
    if (index != 0) return e_invalidarg;
    *selected = 1;
    *out = stream_;
    stream_->add_ref();
    return s_ok;
  }

 private:
  ~presentation_descriptor_object() override { stream_->release(); }
  stream_descriptor_object* stream_;
};

// The shared centre of descriptors, handlers and readers, which each hold a reference to it while
// it holds none to them, so no cycle forms. The list of types is filled in the constructor and not
// changed later, so it is read without the lock; mu_ guards only the current type.
class media_source_object final : public object<mf::media_source> {
 public:
  explicit media_source_object(std::shared_ptr<const test_device> device) : device_(std::move(device)) {
    for (const auto& t : device_->media_types) types_.push_back(make_mf_type(t));
  }
  hresult query_interface(const mf::guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == mf::iid_unknown() || iid == mf::iid_media_source())
      return hand_out(static_cast<mf::media_source*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  hresult create_presentation_descriptor(mf::presentation_descriptor** out) override {
    if (!out) return e_pointer;
    if (shut_) return mf::mf_e_shutdown;
    *out = new presentation_descriptor_object(this);
    return s_ok;
  }
  hresult shutdown() override {
    // Only raises a flag. The source stays valid for those who hold it, and readers answer
    // mf_e_shutdown the next time they check.
    shut_ = true;
    return s_ok;
  }

  const test_device& device() const { return *device_; }
  bool is_shut_down() const { return shut_; }
  const std::vector<media_type_object*>& types() const { return types_; }
  // The current type: a reference, or null before any type was set and with no type at all.
  mf::media_type* current() {
    // The reference is added under the lock, because set_current on another thread could otherwise
    // release the type between reading the pointer and counting it. Until a type is set, the first
    // offered one stands in.
    std::lock_guard<std::mutex> l(mu_);
    mf::media_type* c = current_ ? current_ : (types_.empty() ? nullptr : types_[0]);
    if (c) c->add_ref();
    return c;
  }
  void set_current(mf::media_type* type) {
    // Added before the old type is released, so setting the type that is already current does not
    // destroy it. The caller's own object is kept, including its frame rate, and `type` must not
    // be null.
    type->add_ref();
    std::lock_guard<std::mutex> l(mu_);
    if (current_) current_->release();
    current_ = type;
  }

 private:
  ~media_source_object() override {
    if (current_) current_->release();
    for (auto* t : types_) t->release();
  }
  std::shared_ptr<const test_device> device_;
  std::vector<media_type_object*> types_;
  std::mutex mu_;
  mf::media_type* current_ = nullptr;
  std::atomic<bool> shut_{false};
};

type_handler::type_handler(media_source_object* source) : source_(source) { source_->add_ref(); }
type_handler::~type_handler() { source_->release(); }
stream_descriptor_object::stream_descriptor_object(media_source_object* source) : source_(source) {
  source_->add_ref();
}
stream_descriptor_object::~stream_descriptor_object() { source_->release(); }

// Needs an offered type of the same subtype and size, and a rate within that type's range. On a
// refusal over the rate the nearest offered type goes into `closest` along with the error; on an
// unknown subtype or size `closest` stays null.
hresult type_handler::is_media_type_supported(mf::media_type* type, mf::media_type** closest) {
  if (closest) *closest = nullptr;
  if (!type) return e_pointer;
  if (!scripted_type_of(source_->device(), type)) return mf::mf_e_invalidmediatype;
  mf::guid sub{};
  uint32_t w = 0, h = 0, num = 0, den = 0;
  type->get_guid(mf::mf_mt_subtype(), &sub);
  mf::get_attribute_size(type, mf::mf_mt_frame_size(), &w, &h);
  // A ratio is stored like a size, as two 32-bit halves of one 64-bit value, so the size getter
  // reads the numerator and denominator too.
  const bool has_rate = succeeded(mf::get_attribute_size(type, mf::mf_mt_frame_rate(), &num, &den)) && den != 0;
  const double rate = has_rate ? double(num) / den : 0;
  // Among the offered types of that subtype and size: one whose range holds the rate takes the
  // type as it is; otherwise the one whose range comes nearest is the closest.
  mf::media_type* nearest = nullptr;
  double nearest_gap = 0;
  for (mf::media_type* offered : source_->types()) {
    mf::guid osub{};
    uint32_t ow = 0, oh = 0, lo_n = 0, lo_d = 0, hi_n = 0, hi_d = 0;
    if (failed(offered->get_guid(mf::mf_mt_subtype(), &osub)) || osub != sub ||
        failed(mf::get_attribute_size(offered, mf::mf_mt_frame_size(), &ow, &oh)) || ow != w || oh != h ||
        failed(mf::get_attribute_size(offered, mf::mf_mt_frame_rate_range_min(), &lo_n, &lo_d)) ||
        failed(mf::get_attribute_size(offered, mf::mf_mt_frame_rate_range_max(), &hi_n, &hi_d)) || !lo_d || !hi_d)
      continue;
    const double lo = double(lo_n) / lo_d, hi = double(hi_n) / hi_d;
    // The distance of the wanted rate from the range, 0 inside it. For a range of 5 to 30, asking
    // for 60 gives 30 and asking for 2 gives 3. The margin of 0.01 absorbs rounding, as an
    // interval of 333333 is 30.00003 a second and not 30. Without a rate the gap is a large
    // constant, so nothing is accepted but there is still a closest type.
    const double gap = !has_rate ? 1e9 : rate < lo - 0.01 ? lo - rate : rate > hi + 0.01 ? rate - hi : 0;
    if (has_rate && gap == 0) return s_ok;
    // The strict comparison keeps the earlier type when two are equally near, so the device's
    // order of preference decides.
    if (!nearest || gap < nearest_gap) {
      nearest = offered;
      nearest_gap = gap;
    }
  }
  if (closest && nearest) {
    *closest = nearest;
    // The list keeps its own reference; this one goes to the caller.
    nearest->add_ref();
  }
  return mf::mf_e_invalidmediatype;
}
hresult type_handler::get_media_type_count(uint32_t* count) {
  if (!count) return e_pointer;
  *count = uint32_t(source_->types().size());
  return s_ok;
}
hresult type_handler::get_media_type_by_index(uint32_t index, mf::media_type** out) {
  if (!out) return e_pointer;
  // Running past the end is how callers enumerate, so it has its own code and not e_invalidarg.
  if (index >= source_->types().size()) return static_cast<hresult>(0xC00D36B9u);  // MF_E_NO_MORE_TYPES
  *out = source_->types()[index];
  (*out)->add_ref();
  return s_ok;
}
hresult type_handler::set_current_media_type(mf::media_type* type) {
  if (!type) return e_pointer;
  // Only subtype and size have to match an offered type. The rate is taken as given, and the
  // reader paces its pictures by it.
  if (!scripted_type_of(source_->device(), type)) return mf::mf_e_invalidmediatype;
  source_->set_current(type);
  return s_ok;
}
hresult type_handler::get_current_media_type(mf::media_type** out) {
  if (!out) return e_pointer;
  *out = source_->current();
  // Null comes back only when no type was set and the device lists none.
  return *out ? s_ok : mf::mf_e_transform_type_not_set;
}

// ---- device activation ----

class camera_activate final : public attr_object<mf::activate> {
 public:
  // The device must have a path: the symbolic link is built from it without a check, and both
  // places that create this object test for it first. The friendly name may be absent, and its
  // attribute is then left out.
  explicit camera_activate(std::shared_ptr<const test_device> device) : device_(std::move(device)) {
    set_guid(mf::mf_devsource_attribute_source_type(), mf::mf_devsource_attribute_source_type_vidcap_guid());
    if (device_->friendly_name) set_string(mf::mf_devsource_attribute_friendly_name(), utf8(*device_->friendly_name).c_str());
    set_string(mf::mf_devsource_attribute_source_type_vidcap_symbolic_link(),
               utf8(media_foundation_link(*device_->device_path)).c_str());
  }
  hresult query_interface(const mf::guid& iid, void** out) override { return answer(iid, mf::iid_activate(), out); }
  hresult activate_object(const mf::guid& iid, void** out) override {
    if (!out) return e_pointer;
    *out = nullptr;
    std::lock_guard<std::mutex> l(mu_);
    // Repeated activation hands out the same source until shutdown_object or detach_object lets go
    // of it; after that the next call makes a new one. If the interface asked for is unknown, the
    // source is kept for a later call.
    if (!source_) source_ = new media_source_object(device_);
    return source_->query_interface(iid, out);
  }
  hresult shutdown_object() override {
    std::lock_guard<std::mutex> l(mu_);
    if (source_) {
      // The flag is set before the reference goes, so a reader that still holds the source sees it
      // as shut down.
      source_->shutdown();
      source_->release();
      source_ = nullptr;
    }
    return s_ok;
  }
  hresult detach_object() override {
    std::lock_guard<std::mutex> l(mu_);
    // Unlike shutdown_object this only lets go: whoever holds the source can go on using it.
    if (source_) source_->release();
    source_ = nullptr;
    return s_ok;
  }

  // Encodes one unit at a time into one, two or three bytes; U+00E9 becomes C3 A9. The link
  // published here and the links compared in create_device_source_activate both come from this
  // function, so equal paths give equal strings.
  static std::string utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
      if (c < 0x80) {
        out += char(c);
      } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
      } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
      }
    }
    return out;
  }

 private:
  ~camera_activate() override {
    if (source_) source_->release();
  }
  std::shared_ptr<const test_device> device_;
  std::mutex mu_;
  media_source_object* source_ = nullptr;
};

// ---- source reader ----

// Reads pictures of the source's current type: the test pattern at the type's frame interval,
// or a V4L2 camera's frames.
class source_reader_object final : public object<mf::source_reader> {
 public:
  // The callback decides the mode for the reader's whole life: without one, read_sample waits and
  // returns the picture itself; with one, a worker thread reads and answers through it.
  source_reader_object(media_source_object* source, mf::source_reader_callback* callback)
      : source_(source), callback_(callback) {
    source_->add_ref();
    if (callback_) callback_->add_ref();
  }
  hresult query_interface(const mf::guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == mf::iid_unknown() || iid == mf::iid_source_reader())
      return hand_out(static_cast<mf::source_reader*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  hresult read_sample(uint32_t stream, uint32_t, uint32_t* actual_stream, uint32_t* stream_flags, int64_t* timestamp,
                      mf::sample** out) override {
    if (stream != mf::mf_source_reader_first_video_stream && stream != 0) return e_invalidarg;
    if (!callback_) {
      // In this mode the picture and the flags come back through the arguments, so both are
      // required; the stream number and the time are optional.
      if (!out || !stream_flags) return e_pointer;
      *out = nullptr;
      if (actual_stream) *actual_stream = 0;
      int64_t t = 0;
      const hresult hr = next_picture(out, &t, stream_flags);
      if (timestamp) *timestamp = t;
      return hr;
    }
    std::unique_lock<std::mutex> l(mu_);
    if (source_->is_shut_down()) return mf::mf_e_shutdown;
    // Here a read is only counted. The worker answers each one through on_read_sample, and being a
    // single thread it answers them one after another.
    ++pending_;
    if (!worker_.joinable()) worker_ = std::thread([this] { run_async(); });
    cv_.notify_all();
    return s_ok;
  }
  hresult flush(uint32_t) override {
    std::unique_lock<std::mutex> l(mu_);
    // Every flush moves this count on, which ends a wait in next_picture: that wait compares it
    // with the value it saw at its start.
    ++flushes_;
    if (callback_) {
      // Reads not yet started are forgotten, and the callback gets one on_flush in their place.
      // The worker is started even if nothing was ever read, because on_flush is sent from there.
      pending_ = 0;
      ++flush_requests_;
      if (!worker_.joinable()) worker_ = std::thread([this] { run_async(); });
    }
    cv_.notify_all();
    return s_ok;
  }
  hresult set_current_media_type(uint32_t stream, uint32_t*, mf::media_type* type) override {
    if (stream != mf::mf_source_reader_first_video_stream && stream != 0) return e_invalidarg;
    if (!type) return e_pointer;
    if (!scripted_type_of(source_->device(), type)) return mf::mf_e_invalidmediatype;
    // Goes to the source, so its type handlers see the change as well. next_picture asks for the
    // current type on each call and so takes the new size and rate from its next picture on.
    source_->set_current(type);
    return s_ok;
  }
  hresult get_current_media_type(uint32_t, mf::media_type** out) override {
    if (!out) return e_pointer;
    *out = source_->current();
    return *out ? s_ok : mf::mf_e_transform_type_not_set;
  }

 private:
  ~source_reader_object() override {
    {
      std::lock_guard<std::mutex> l(mu_);
      // Set under the lock so that the worker cannot check its condition, miss the change and then
      // sleep through the notification.
      quit_ = true;
      cv_.notify_all();
    }
    // The worker uses the camera stream, the callback and the source, so the join comes before
    // those are let go.
    if (worker_.joinable()) {
      if (worker_.get_id() == std::this_thread::get_id()) worker_.detach();
      else worker_.join();
    }
    if (v4l2_) v4l2_stream_close(v4l2_);
    if (callback_) callback_->release();
    source_->release();
  }

  // Waits for the next picture; a flush during the wait returns no sample (a stream tick).
  hresult next_picture(mf::sample** out, int64_t* time, uint32_t* flags) {
    *flags = 0;
    mf::media_type* current = source_->current();
    if (!current) return mf::mf_e_transform_type_not_set;
    // Found by subtype and size only. The entry supplies what the media type does not carry, such
    // as the JPEG subsampling and the sign of the height.
    const test_media_type* t = scripted_type_of(source_->device(), current);
    uint32_t num = 0, den = 0;
    mf::get_attribute_size(current, mf::mf_mt_frame_rate(), &num, &den);
    current->release();
    if (!t) return mf::mf_e_invalidmediatype;
    // The rate of the current type wins over the scripted one: 15:1 gives 666666, and 30:1 gives
    // 333333 after the fraction is cut. A missing or zero rate falls back to the scripted
    // interval, and a useless interval to 333333.
    int64_t interval = (num && den) ? int64_t(10000000.0 * den / num) : t->avg_time_per_frame;
    if (interval <= 0) interval = 333333;
    test_media_type drawn = *t;
    drawn.avg_time_per_frame = interval;
    am_media_type* ds = seam_make_video_type(drawn);
    if (!ds) return e_outofmemory;
    // A compressed picture has no fixed size, so MJPG gets three extra bytes for each pixel on top
    // of the nominal size; at 640 by 480 that is 921600 more.
    const int32_t capacity = int32_t(std::max<uint32_t>(ds->sample_size, 1)) +
                             (drawn.subtype == mediasubtype_mjpg ? int32_t(t->width) * std::abs(t->height) * 3 : 0);
    auto* buffer = new memory_buffer(uint32_t(capacity), true);
    int32_t written = 0;
    // Noted before any waiting starts. A flush from here on changes the count and ends the wait;
    // one that came earlier does not disturb this read.
    const uint64_t flush_seen = [&] {
      std::lock_guard<std::mutex> l(mu_);
      return flushes_;
    }();
    // Everything made so far is freed on this way out, as the normal path would do further down.
    if (source_->is_shut_down()) {
      buffer->release();
      delete_media_type(ds);
      return mf::mf_e_shutdown;
    }
    if (!source_->device().v4l2_node.empty()) {
      // The format is set before the stream is opened, on the first read; later reads reuse the
      // stream, which the destructor closes.
      if (!v4l2_) {
        v4l2_set_format(source_->device().v4l2_node, *ds);
        v4l2_ = v4l2_stream_open(source_->device().v4l2_node);
      }
      while (v4l2_ && written == 0) {
        // Called without the lock so that flush can get in. Reading goes on while nothing arrives,
        // and the flush count is checked after each try; a negative result means failure and ends
        // the loop.
        written = v4l2_stream_read(v4l2_, buffer->bytes(), capacity, 100);
        std::lock_guard<std::mutex> l(mu_);
        if (flushes_ != flush_seen || written < 0) break;
      }
      // A failed read or a camera that did not open becomes "no picture", which is answered below
      // as a stream tick and not as an error.
      if (written < 0 || !v4l2_) written = 0;
    } else {
      std::unique_lock<std::mutex> l(mu_);
      // The schedule starts with the first read and not with the reader's creation, so the first
      // picture is due at once.
      if (!started_) {
        started_ = true;
        next_ = std::chrono::steady_clock::now();
      }
      cv_.wait_until(l, next_, [&] { return flushes_ != flush_seen || quit_; });
      if (flushes_ == flush_seen && !quit_) {
        // Steps from the due time and not from now, so small delays do not add up; a caller who
        // fell behind gets pictures without waiting until it has caught up. The interval is in 100
        // ns units, so 333333 becomes 33333 microseconds.
        next_ += std::chrono::microseconds(interval / 10);
        // Drawing can take a while and needs nothing the lock guards, so flush does not have to
        // wait for it.
        l.unlock();
        written = seam_draw_frame(*ds, t->jpeg_subsampling, number_, buffer->bytes(), capacity);
      }
    }
    delete_media_type(ds);
    // Lets a scripted device deliver pictures that are too short. If the cut is larger than the
    // picture, the length stops at 0 and the read ends as a stream tick.
    if (written > 0 && source_->device().frame_short_by > 0)
      written = std::max<int32_t>(0, written - int32_t(source_->device().frame_short_by));
    // A flush, a failed camera read or an empty picture succeeds with the tick flag and no sample,
    // so callers have to check the sample and not just the result.
    if (written <= 0) {
      buffer->release();
      *flags = mf::mf_source_readerf_streamtick;
      return s_ok;
    }
    buffer->set_current_length(uint32_t(written));
    auto* s = new sample_object;
    s->add_buffer(buffer);
    // add_buffer took a reference for the sample, so the local one can go and the buffer lives as
    // long as the sample.
    buffer->release();
    *time = int64_t(number_) * interval;
    // Time is the picture number times the current interval: picture 3 at 333333 is stamped
    // 999999.
    s->set_sample_time(*time);
    s->set_sample_duration(interval);
    // Counted only for a picture really handed out, so stream ticks leave no gap in the times.
    ++number_;
    *out = s;
    return s_ok;
  }

  // The worker of the callback mode. Each round answers one flush or one read; flushes go first,
  // so on_flush reaches the callback before the answers to reads queued after the flush.
  void run_async() {
    for (;;) {
      {
        std::unique_lock<std::mutex> l(mu_);
        cv_.wait(l, [&] { return quit_ || pending_ > 0 || flush_requests_ > 0; });
        if (quit_) return;
        if (flush_requests_ > 0) {
          --flush_requests_;
          // The callback runs unlocked because it may call read_sample or flush in turn, and both
          // take this lock.
          l.unlock();
          callback_->on_flush(0);
          continue;
        }
        --pending_;
      }
      mf::sample* s = nullptr;
      int64_t t = 0;
      uint32_t flags = 0;
      // Called without the lock, which next_picture takes itself to see flushes and to wait.
      const hresult hr = next_picture(&s, &t, &flags);
      {
        // This read was already taken off pending_, so a flush could not cancel it by clearing
        // that count. It is recognised here, by an empty answer while a flush is waiting to be
        // reported.
        std::lock_guard<std::mutex> l(mu_);
        // A flush drops the read it interrupted: its answer is the flush.
        if (quit_ || (flags & mf::mf_source_readerf_streamtick && flush_requests_ > 0)) {
          if (s) s->release();
          if (quit_) return;
          continue;
        }
      }
      // Failures go this way too, with a null sample; read_sample had already returned s_ok for
      // them.
      callback_->on_read_sample(hr, 0, flags, t, s);
      // The reader's reference ends here, so a callback that wants the sample for longer has to
      // add one.
      if (s) s->release();
    }
  }

  media_source_object* source_;
  mf::source_reader_callback* callback_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread worker_;
  // Reads asked for and not yet started; used in the callback mode only.
  int pending_ = 0;
  int flush_requests_ = 0;
  // Only ever counts up. Comparing it with an earlier value shows that a flush happened, even
  // after the worker has already reported that flush.
  uint64_t flushes_ = 0;
  bool quit_ = false;
  bool started_ = false;
  // When the next test picture is due; meaningful once started_ is set.
  std::chrono::steady_clock::time_point next_;
  // Pictures delivered so far. It picks the test pattern to draw and gives the time stamp.
  uint32_t number_ = 0;
  v4l2_stream* v4l2_ = nullptr;
};

// ---- the Motion JPEG decoder transform ----

std::atomic<bool> g_decoder_hidden{false};

// Holds one picture at a time. The calls go in a fixed order: the MJPG input type, then a YUY2
// output type of the same size, then process_input and process_output in turn.
class mjpeg_transform final : public object<mf::transform> {
 public:
  hresult query_interface(const mf::guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == mf::iid_unknown() || iid == mf::iid_transform()) return hand_out(static_cast<mf::transform*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  hresult get_attributes(mf::attributes** out) override {
    if (!out) return e_pointer;
    *out = new attribute_store;
    return s_ok;
  }
  hresult set_input_type(uint32_t stream, mf::media_type* type, uint32_t) override {
    if (stream != 0 || !type) return e_invalidarg;
    mf::guid sub{};
    // The size read here is the one everything after it depends on: the output type has to repeat
    // it, the output size is computed from it, and a JPEG of another size is refused.
    if (failed(type->get_guid(mf::mf_mt_subtype(), &sub)) || sub != mf::mf_video_format_fourcc(mf::mf_fourcc('M', 'J', 'P', 'G')) ||
        failed(mf::get_attribute_size(type, mf::mf_mt_frame_size(), &width_, &height_)) || width_ == 0 || height_ == 0)
      return mf::mf_e_invalidmediatype;
    keep(&in_, type);
    return s_ok;
  }
  hresult set_output_type(uint32_t stream, mf::media_type* type, uint32_t) override {
    if (stream != 0 || !type) return e_invalidarg;
    mf::guid sub{};
    uint32_t w = 0, h = 0;
    // The input type has to be set first, since the output must have its exact size: the transform
    // converts but does not scale.
    if (!in_ || failed(type->get_guid(mf::mf_mt_subtype(), &sub)) ||
        sub != mf::mf_video_format_fourcc(mf::mf_fourcc('Y', 'U', 'Y', '2')) ||
        failed(mf::get_attribute_size(type, mf::mf_mt_frame_size(), &w, &h)) || w != width_ || h != height_)
      return mf::mf_e_invalidmediatype;
    keep(&out_, type);
    return s_ok;
  }
  hresult get_input_current_type(uint32_t, mf::media_type** out) override { return give(in_, out); }
  hresult get_output_current_type(uint32_t, mf::media_type** out) override { return give(out_, out); }
  hresult process_message(uint32_t, uintptr_t) override { return s_ok; }
  hresult process_input(uint32_t stream, mf::sample* input, uint32_t) override {
    if (stream != 0 || !input) return e_invalidarg;
    if (!in_ || !out_) return mf::mf_e_transform_type_not_set;
    // A picture is still waiting to be collected; process_output has to be called before the next
    // one is taken.
    if (!pending_.empty()) return mf::mf_e_notaccepting;
    mf::media_buffer* b = nullptr;
    if (failed(input->convert_to_contiguous_buffer(&b))) return e_fail;
    uint8_t* p = nullptr;
    uint32_t n = 0;
    if (succeeded(b->lock(&p, nullptr, &n))) {
      // The bytes are copied, so the caller may reuse or release its sample right away.
      pending_.assign(p, p + n);
      b->unlock();
    }
    b->release();
    return s_ok;
  }
  hresult process_output(uint32_t, uint32_t count, mf::output_data_buffer* buffers, uint32_t* status) override {
    if (!buffers || count < 1 || !status) return e_pointer;
    *status = 0;
    if (pending_.empty()) return mf::mf_e_transform_need_more_input;
    // The transform does not allocate output: the caller brings a sample with a buffer of at least
    // the size get_output_stream_info reports.
    if (!buffers[0].out_sample) return e_invalidarg;
    std::vector<uint8_t> jpeg;
    // Taking the picture out first means a broken JPEG is used up by its failed attempt, and the
    // next process_input is accepted instead of meeting the same picture again.
    jpeg.swap(pending_);
    mf::media_buffer* b = nullptr;
    if (failed(buffers[0].out_sample->convert_to_contiguous_buffer(&b))) return e_fail;
    uint8_t* p = nullptr;
    uint32_t max = 0;
    hresult hr = b->lock(&p, &max, nullptr);
    // Two bytes for each pixel: 640 by 480 needs 614400. This is checked before decoding because
    // decode writes without knowing how large the buffer is.
    const uint32_t need = width_ * height_ * 2;
    if (succeeded(hr) && max < need) hr = mf::mf_e_buffertosmall;
    if (succeeded(hr)) {
      hr = decode(jpeg, p) ? s_ok : e_fail;
      b->unlock();
      // The length is set only once the whole picture is there.
      if (succeeded(hr)) b->set_current_length(need);
    }
    b->release();
    return hr;
  }
  hresult get_input_stream_info(uint32_t stream, mf::input_stream_info* info) override {
    if (stream != 0 || !info) return e_invalidarg;
    *info = {};
    info->size = 1;
    return s_ok;
  }
  hresult get_output_stream_info(uint32_t stream, mf::output_stream_info* info) override {
    if (stream != 0 || !info) return e_invalidarg;
    *info = {};
    // Depends on the input type; until one is set this is 0.
    info->size = width_ * height_ * 2;
    info->alignment = 16;
    return s_ok;
  }

 private:
  ~mjpeg_transform() override {
    if (in_) in_->release();
    if (out_) out_->release();
  }
  static void keep(mf::media_type** slot, mf::media_type* type) {
    // Counted before the old one is released, so setting the same type again does not destroy it.
    type->add_ref();
    if (*slot) (*slot)->release();
    *slot = type;
  }
  static hresult give(mf::media_type* t, mf::media_type** out) {
    if (!out) return e_pointer;
    if (!t) return mf::mf_e_transform_type_not_set;
    *out = t;
    t->add_ref();
    return s_ok;
  }
  // The picture as packed YUY2 (BT.601 studio range) through an RGB decode.
  bool decode(const std::vector<uint8_t>& jpeg, uint8_t* out) {
    tjhandle tj = tjInitDecompress();
    if (!tj) return false;
    int w = 0, h = 0, sub = 0, space = 0;
    std::vector<uint8_t> rgb;
    // The header is checked before anything is written: the output buffer was measured for the
    // agreed size, and a larger JPEG would run past its end.
    bool ok = tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &space) == 0 && uint32_t(w) == width_ &&
              uint32_t(h) == height_;
    if (ok) {
      rgb.resize(size_t(w) * h * 3);
      ok = tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), w, w * 3, h, TJPF_RGB, 0) == 0;
    }
    // Reached whether decoding worked or not, so the handle is freed on both ways out.
    tjDestroy(tj);
    if (!ok) return false;
    for (int y = 0; y < h; ++y) {
      // Two neighbouring pixels share one U and one V, taken from their average colour, and are
      // stored as Y, U, Y, V. With an odd width the last pixel is paired with itself and writes
      // only two bytes: at width 5 it fills bytes 8 and 9 of a 10-byte row.
      for (int x = 0; x < w; x += 2) {
        const uint8_t* a = &rgb[(size_t(y) * w + x) * 3];
        const uint8_t* b = x + 1 < w ? a + 3 : a;
        // Integer arithmetic with 128 added for rounding. Black gives 16, and white gives 56228 /
        // 256 + 16 = 235, the ends of the studio range.
        auto luma = [](const uint8_t* c) { return uint8_t((66 * c[0] + 129 * c[1] + 25 * c[2] + 128) / 256 + 16); };
        const int r = (a[0] + b[0]) / 2, g = (a[1] + b[1]) / 2, bl = (a[2] + b[2]) / 2;
        uint8_t* o = out + (size_t(y) * w + x) * 2;
        o[0] = luma(a);
        // The weights sum to zero, so any grey gives exactly 128. The V weights below do the same.
        o[1] = uint8_t((-38 * r - 74 * g + 112 * bl + 128) / 256 + 128);
        if (x + 1 < w) {
          o[2] = luma(b);
          o[3] = uint8_t((112 * r - 94 * g - 18 * bl + 128) / 256 + 128);
        }
      }
    }
    return true;
  }
  uint32_t width_ = 0, height_ = 0;
  mf::media_type* in_ = nullptr;
  mf::media_type* out_ = nullptr;
  // The JPEG waiting to be decoded. Being empty is also the state that lets process_input take a
  // new one.
  std::vector<uint8_t> pending_;
};

class transform_activate final : public attr_object<mf::activate> {
 public:
  transform_activate() { set_string(mf::mft_friendly_name_attribute(), "Motion JPEG Decoder"); }
  hresult query_interface(const mf::guid& iid, void** out) override { return answer(iid, mf::iid_activate(), out); }
  hresult activate_object(const mf::guid& iid, void** out) override {
    if (!out) return e_pointer;
    // Every activation makes a fresh decoder with types and input of its own, unlike
    // camera_activate, which keeps its source. That is why shutdown and detach have nothing to do.
    auto* t = new mjpeg_transform;
    return hand_new_mf(t, iid, out);
  }
  hresult shutdown_object() override { return s_ok; }
  hresult detach_object() override { return s_ok; }

 private:
  static hresult hand_new_mf(mf::unknown* made, const mf::guid& iid, void** out) {
    const hresult hr = made->query_interface(iid, out);
    // Gives back the reference from creation. After a successful query the caller's is the one
    // left; when the interface is unknown, the new object goes away here.
    made->release();
    return hr;
  }
};

// ---- entry points ----

std::atomic<int> g_startups{0};

hresult startup(uint32_t version, uint32_t) {
  // Only an older version than the one built against is refused; an equal or newer one passes.
  if (version < mf::mf_version) return static_cast<hresult>(0xC00D36E3u);  // MF_E_BAD_STARTUP_VERSION
  ++g_startups;
  return s_ok;
}
hresult shutdown_mf() {
  // A shutdown without a matching startup is ignored and still succeeds.
  if (g_startups.load() > 0) --g_startups;
  return s_ok;
}
hresult create_attributes(mf::attributes** out, uint32_t) {
  if (!out) return e_pointer;
  *out = new attribute_store;
  return s_ok;
}
hresult create_media_type(mf::media_type** out) {
  if (!out) return e_pointer;
  *out = new media_type_object;
  return s_ok;
}
hresult create_sample(mf::sample** out) {
  if (!out) return e_pointer;
  *out = new sample_object;
  return s_ok;
}
hresult create_aligned_memory_buffer(uint32_t max_length, uint32_t, mf::media_buffer** out) {
  if (!out) return e_pointer;
  *out = new memory_buffer(max_length, false);
  return s_ok;
}
hresult enum_transforms(const mf::guid& category, uint32_t, const mf::register_type_info* input,
                        const mf::register_type_info* output, mf::activate*** activates, uint32_t* count) {
  if (!activates || !count) return e_pointer;
  *activates = nullptr;
  *count = 0;
  // A null input or output description means the caller does not care, so it matches. The decoder
  // is listed only if the category and every description given fit.
  const bool decoder = category == mf::mft_category_video_decoder() &&
                       (!input || input->subtype == mf::mf_video_format_fourcc(mf::mf_fourcc('M', 'J', 'P', 'G'))) &&
                       (!output || output->subtype == mf::mf_video_format_fourcc(mf::mf_fourcc('Y', 'U', 'Y', '2')));
  // Finding nothing is a success with a null array and a count of 0, so callers have to look at
  // the count.
  if (!decoder || g_decoder_hidden.load()) return s_ok;
  *activates = static_cast<mf::activate**>(std::malloc(sizeof(mf::activate*)));
  if (!*activates) return e_outofmemory;
  (*activates)[0] = new transform_activate;
  *count = 1;
  return s_ok;
}
// Only video capture sources are listed.
bool asks_for_cameras(mf::attributes* attributes) {
  mf::guid type{};
  return attributes && succeeded(attributes->get_guid(mf::mf_devsource_attribute_source_type(), &type)) &&
         type == mf::mf_devsource_attribute_source_type_vidcap_guid();
}
hresult enum_device_sources(mf::attributes* attributes, mf::activate*** sources, uint32_t* count) {
  if (!sources || !count) return e_pointer;
  *sources = nullptr;
  *count = 0;
  // Checked after the outputs are cleared, so even this failure leaves a null array and a count of
  // 0.
  if (!attributes) return e_pointer;
  if (!asks_for_cameras(attributes)) return e_invalidarg;
  std::vector<mf::activate*> list;
  for (auto& d : seam_cameras()) {
    // A camera without a device path is left out, as its activation object needs the path for the
    // symbolic link.
    if (d->device_path) list.push_back(new camera_activate(d));
  }
  if (list.empty()) return s_ok;
  *sources = static_cast<mf::activate**>(std::malloc(sizeof(mf::activate*) * list.size()));
  if (!*sources) {
    // The array was to take these references over; without it they have to be given back here. On
    // success they belong to the caller, along with the malloc block.
    for (auto* a : list) a->release();
    return e_outofmemory;
  }
  std::copy(list.begin(), list.end(), *sources);
  *count = uint32_t(list.size());
  return s_ok;
}
hresult create_device_source_activate(mf::attributes* attributes, mf::activate** out) {
  if (!out) return e_pointer;
  *out = nullptr;
  if (!asks_for_cameras(attributes)) return e_invalidarg;
  char* link = nullptr;
  if (failed(attributes->get_allocated_string(mf::mf_devsource_attribute_source_type_vidcap_symbolic_link(), &link,
                                              nullptr)))
    return e_invalidarg;
  // Copied so that the allocated block can be freed at once, before the several ways out below.
  const std::string wanted(link);
  mf::free_memory(link);
  for (auto& d : seam_cameras()) {
    // The link is rebuilt for each camera just as its activation object publishes it, so a link
    // taken from the enumeration finds its camera again. The comparison is exact and minds upper
    // and lower case.
    if (d->device_path && camera_activate::utf8(media_foundation_link(*d->device_path)) == wanted) {
      *out = new camera_activate(d);
      return s_ok;
    }
  }
  return static_cast<hresult>(0x80070002u);  // the file (device) is not found
}
hresult create_source_reader(mf::media_source* source, mf::attributes* attributes, mf::source_reader** out) {
  if (!out) return e_pointer;
  *out = nullptr;
  if (!source) return e_pointer;
  // Only this face's sources can be read.
  auto* own = dynamic_cast<media_source_object*>(source);
  if (!own) return e_invalidarg;
  if (own->is_shut_down()) return mf::mf_e_shutdown;
  mf::source_reader_callback* callback = nullptr;
  // The callback is optional: with no attributes, no such key or an object of another interface,
  // the reader is made in its waiting mode.
  if (attributes) {
    void* p = nullptr;
    if (succeeded(attributes->get_unknown(mf::mf_source_reader_async_callback(), mf::iid_source_reader_callback(), &p)))
      callback = static_cast<mf::source_reader_callback*>(p);
  }
  *out = new source_reader_object(own, callback);
  // get_unknown gave a reference and the reader took its own, so this one is no longer needed.
  if (callback) callback->release();
  return s_ok;
}

// Erases the function type for the module table. The callers cast each function to its declared
// entry type first, so a signature that does not match fails to compile.
template <class F>
void* entry(F f) {
  return reinterpret_cast<void*>(f);
}

}  // namespace

std::u16string media_foundation_link(const std::u16string& path) {
  static constexpr std::u16string_view kCapture = u"{65e8773d-8f56-11d0-a3b9-00a0c9223196}";
  static constexpr std::u16string_view kCamera = u"{e5323777-f976-4f5b-9b55-b94699c46e44}";
  std::u16string lower = path;
  for (auto& c : lower)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  std::u16string link = path;
  // The search runs on a lower-case copy, so the id is found however it is written. Lowering
  // changes no lengths, so the position also holds in the original, where everything else keeps
  // its case. A path without the id comes back unchanged.
  const size_t at = lower.find(kCapture);
  if (at != std::u16string::npos) link.replace(at, kCapture.size(), kCamera);
  return link;
}

void hide_system_mjpeg_decoder_for_testing(bool hidden) { g_decoder_hidden = hidden; }

void register_media_foundation() {
  plat::module::register_builtin(
      mf::mfplat_module_name(),
      {{"MFStartup", entry(static_cast<mf::mf_startup_fn>(&startup))},
       {"MFShutdown", entry(static_cast<mf::mf_shutdown_fn>(&shutdown_mf))},
       {"MFCreateAttributes", entry(static_cast<mf::mf_create_attributes_fn>(&create_attributes))},
       {"MFCreateMediaType", entry(static_cast<mf::mf_create_media_type_fn>(&create_media_type))},
       {"MFTEnumEx", entry(static_cast<mf::mft_enum_ex_fn>(&enum_transforms))},
       {"MFCreateSample", entry(static_cast<mf::mf_create_sample_fn>(&create_sample))},
       {"MFCreateAlignedMemoryBuffer",
        entry(static_cast<mf::mf_create_aligned_memory_buffer_fn>(&create_aligned_memory_buffer))}});
  plat::module::register_builtin(
      mf::mf_module_name(),
      {{"MFCreateDeviceSourceActivate",
        entry(static_cast<mf::mf_create_device_source_activate_fn>(&create_device_source_activate))},
       {"MFEnumDeviceSources", entry(static_cast<mf::mf_enum_device_sources_fn>(&enum_device_sources))}});
  plat::module::register_builtin(
      mf::mfreadwrite_module_name(),
      {{"MFCreateSourceReaderFromMediaSource",
        entry(static_cast<mf::mf_create_source_reader_from_media_source_fn>(&create_source_reader))}});
}


// ---- camera arrivals and removals ----

namespace {

// Made on first use, so it is ready even if a listener is set while other static objects are still
// being built.
std::mutex& listener_mutex() {
  static std::mutex m;
  return m;
}
camera_change_listener g_listener = nullptr;

// The watch of the device folder: a thread that lives once started (the listener may come and
// go; without one the events are dropped). A new folder is picked up on its next round.
struct folder_watch {
  // Guards every other field here; watch_thread and the functions that set the folder or start the
  // thread share them.
  std::mutex mu;
  std::string folder = "/dev";
  // Raised with each change of folder. The thread compares it with the last value it saw, and
  // wait_applied compares it with `applied`.
  uint64_t generation = 0;
  uint64_t applied = ~uint64_t(0);  // the generation the thread watches
  bool started = false;
  std::map<std::string, std::u16string> paths;  // node name -> device path, for removals
};
folder_watch& watch() {
  static folder_watch* w = new folder_watch;  // used by its thread until the process ends
  return *w;
}

// The device path of a video node: the V4L2 camera that the kernel table lists under that
// node's number, when there is one.
bool camera_of_node(const std::string& name, std::u16string* path) {
  // Takes names of the form video0: the prefix followed by digits only. A bare "video" or
  // "video0x" is refused before the kernel table is read.
  if (name.rfind("video", 0) != 0 || name.size() <= 5) return false;
  const std::string suffix = name.substr(5);
  if (suffix.find_first_not_of("0123456789") != std::string::npos) return false;
  for (const auto& d : scan_v4l2_cameras()) {
    // Always compares against /dev, even when another folder is watched: a file named video0 in
    // that folder stands for the camera that the kernel lists as /dev/video0.
    if (d.device_path && d.v4l2_node == "/dev/" + name) {
      *path = *d.device_path;
      return true;
    }
  }
  return false;
}

void watch_thread() {
  folder_watch& w = watch();
  int fd = -1;
  // No generation starts at this value, so the first round always sets up the watch.
  uint64_t seen = ~uint64_t(0);
  std::string folder;
  for (;;) {
    {
      std::lock_guard<std::mutex> l(w.mu);
      if (w.generation != seen) {
        seen = w.generation;
        folder = w.folder;
        if (fd >= 0) close(fd);
        // A new folder gets a new descriptor; closing the old one also discards events still
        // queued for the old folder.
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0 && inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
          close(fd);
          fd = -1;
        }
        // The paths are noted while the cameras are present, since a removed node can no longer be
        // looked up. The watch was added just before, so a camera that arrives during the scan
        // still raises an event.
        w.paths.clear();
        for (const auto& d : scan_v4l2_cameras())
          if (d.device_path && d.v4l2_node.rfind("/dev/", 0) == 0) w.paths[d.v4l2_node.substr(5)] = *d.device_path;
        w.applied = seen;
      }
    }
    if (fd < 0) {
      // With no descriptor to poll there is nothing to block on; the pause keeps the loop from
      // spinning while it waits for a new folder.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    // The time limit brings the loop round to the generation check, so a new folder is noticed
    // within about 100 ms even when nothing happens in the old one.
    if (poll(&p, 1, 100) <= 0) continue;
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    for (ssize_t at = 0; n > 0 && at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      // Records vary in length: a 16-byte header, then a name field of `len` bytes with its
      // padding. With a length of 16 the next record starts 32 bytes on. Stepping forward here,
      // before the checks, lets each `continue` below move to the next record.
      at += ssize_t(sizeof(inotify_event) + e->len);
      // Events without a name concern the folder itself and not a node in it.
      if (e->len == 0) continue;
      const std::string name(e->name);
      std::u16string path;
      bool removed = (e->mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
      {
        std::lock_guard<std::mutex> l(w.mu);
        if (removed) {
          auto it = w.paths.find(name);
          // Only nodes known as cameras are reported when they go; any other file in the folder
          // vanishes silently.
          if (it == w.paths.end()) continue;
          path = it->second;
          w.paths.erase(it);
        }
      }
      if (!removed) {
        // A new file is passed over unless the kernel lists a camera under that name at this
        // moment.
        if (!camera_of_node(name, &path)) continue;
        std::lock_guard<std::mutex> l(w.mu);
        w.paths[name] = path;
      }
      // Called with w.mu free, because the listener is outside code and may come back to functions
      // here that take that lock.
      seam_notify_camera_change(path, removed);
    }
  }
}

// Waits (briefly) until the thread watches the folder as last set, so that a change made right
// after is seen.
void wait_applied(folder_watch& w) {
  // Gives up after 200 rounds of 10 ms, about 2 seconds, so a stuck thread does not hang the
  // caller. If the thread was never started there is nothing to wait for, and the first check
  // returns.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard<std::mutex> l(w.mu);
      if (!w.started || w.applied == w.generation) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

void seam_notify_camera_change(const std::u16string& path, bool removed) {
  camera_change_listener listener;
  {
    std::lock_guard<std::mutex> l(listener_mutex());
    // Copied under the lock and called after it, so that a listener may replace or clear itself
    // without a deadlock. A listener cleared at just this moment can therefore still get one last
    // call.
    listener = g_listener;
  }
  if (listener) listener(path, removed);
}

void set_camera_change_listener(camera_change_listener listener) {
  {
    std::lock_guard<std::mutex> l(listener_mutex());
    g_listener = listener;
  }
  // Clearing the listener leaves the thread running; its events then find no listener and are
  // dropped.
  if (!listener) return;
  folder_watch& w = watch();
  {
    std::lock_guard<std::mutex> l(w.mu);
    // At most one watch thread is started for the process, however often listeners change. The
    // listener is already in place, so the thread's first event has somewhere to go.
    if (!w.started) {
      w.started = true;
      std::thread(watch_thread).detach();
    }
  }
  wait_applied(w);
}

void set_camera_watch_folder_for_testing(const std::string& folder) {
  folder_watch& w = watch();
  {
    std::lock_guard<std::mutex> l(w.mu);
    // An empty name goes back to the normal device folder.
    w.folder = folder.empty() ? "/dev" : folder;
    // This is what tells the thread to set up its watch again; without it the new name would go
    // unnoticed. Setting the same folder twice also rebuilds the watch and the list of paths.
    ++w.generation;
  }
  wait_applied(w);
}

}  // namespace plat::capture
