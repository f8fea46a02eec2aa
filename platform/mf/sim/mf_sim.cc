// The simulated "mfplat.dll" (see mf_sim.h).
#include "platform/mf/sim/mf_sim.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

extern "C" {
#include <x264.h>
}

#include "platform/module/module.h"

namespace mfsim {
namespace {

namespace mf = plat::mf;

// The innermost lock: transforms and activations take it while holding their own mutex, and no
// code here takes another mutex while holding it. It is not recursive, so a test that holds it
// through lock() must let go before calling into a transform, which would otherwise block on
// itself.
std::mutex g_mu;  // guards g_script and g_record
script g_script;
record g_record;

// Orders keys by their raw bytes, which is not a numeric order on a little-endian machine. The
// maps only need it to be consistent and to agree with guid's own operator==, which also uses
// memcmp over the same 16 bytes without padding.
struct guid_less {
  bool operator()(const mf::guid& a, const mf::guid& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

// Throws when the script asks for a fault in this call.
void maybe_throw(call c) {
  // The decision is taken under the lock and the throw happens after it. Callers ask at the top of
  // a method, before they take their own mutex or change state, so a simulated fault leaves the
  // transform as it was.
  bool fire = false;
  {
    std::lock_guard<std::mutex> l(g_mu);
    if (g_script.throw_in == c) {
      // One fault per request: clearing the request lets the next call of the same kind run
      // normally.
      g_script.throw_in = call::none;
      fire = true;
    }
  }
  if (fire) throw std::runtime_error("simulated driver fault");
}

// Moves the scripted fake clock on by `us`. Zero, or a script without a clock, does nothing. The
// pointer is copied under g_mu but the clock is called without it, so the clock object must
// outlive the call.
void advance_clock(uint64_t us) {
  if (us == 0) return;
  plat::clock::fake_clock* clock = nullptr;
  {
    std::lock_guard<std::mutex> l(g_mu);
    clock = g_script.clock;
  }
  if (clock != nullptr) clock->advance_us(us);
}

// ---- reference counting and attributes --------------------------------------------------------

template <class Base>
class ref_counted : public Base {
 public:
  // fetch_add returns the count before the change, so one is added to report the new count;
  // release does the reverse.
  uint32_t add_ref() override { return refs_.fetch_add(1) + 1; }
  uint32_t release() override {
    const uint32_t n = refs_.fetch_sub(1) - 1;
    // Only the call that brings the count to zero sees n == 0, so exactly one thread deletes the
    // object. The virtual destructor chain runs the derived class's clean-up even though those
    // destructors are private.
    if (n == 0) delete this;
    return n;
  }

 protected:
  ~ref_counted() override = default;

 private:
  // Starts at one: that reference belongs to whoever wrote `new` and must be passed on or
  // released.
  std::atomic<uint32_t> refs_{1};
};

// One stored attribute. `kind` says which of the other fields counts; a getter for a different
// kind answers mf_e_invalidtype instead of converting.
struct attr_value {
  int kind = 0;  // 1 uint32, 2 uint64, 3 guid, 4 string
  uint64_t u = 0;
  mf::guid g{};
  std::string s;
};

// The key-value store under any interface derived from mf::attributes. Each method locks attr_mu_
// for itself, so single calls are consistent, but a get followed by a set is not one atomic step.
template <class Base>
class with_attributes : public ref_counted<Base> {
 public:
  mf::hresult get_uint32(const mf::guid& key, uint32_t* value) override {
    std::lock_guard<std::mutex> l(attr_mu_);
    auto it = attrs_.find(key);
    // The checks run in a fixed order: missing key, wrong kind, null target. On each failure
    // *value stays untouched, which set_output_type relies on to keep its default profile when the
    // type names none.
    if (it == attrs_.end()) return mf::mf_e_attributenotfound;
    if (it->second.kind != 1) return mf::mf_e_invalidtype;
    if (value == nullptr) return mf::e_pointer;
    *value = static_cast<uint32_t>(it->second.u);
    return mf::s_ok;
  }
  mf::hresult set_uint32(const mf::guid& key, uint32_t value) override {
    std::lock_guard<std::mutex> l(attr_mu_);
    attr_value& v = attrs_[key];
    // Resetting the entry first drops the fields of an earlier value. A key may change its kind
    // this way: after set_uint64 and then set_uint32 on one key, get_uint64 answers
    // mf_e_invalidtype.
    v = attr_value{};
    v.kind = 1;
    v.u = value;
    return mf::s_ok;
  }
  mf::hresult get_uint64(const mf::guid& key, uint64_t* value) override {
    std::lock_guard<std::mutex> l(attr_mu_);
    auto it = attrs_.find(key);
    if (it == attrs_.end()) return mf::mf_e_attributenotfound;
    if (it->second.kind != 2) return mf::mf_e_invalidtype;
    if (value == nullptr) return mf::e_pointer;
    *value = it->second.u;
    return mf::s_ok;
  }
  mf::hresult set_uint64(const mf::guid& key, uint64_t value) override {
    std::lock_guard<std::mutex> l(attr_mu_);
    attr_value& v = attrs_[key];
    v = attr_value{};
    v.kind = 2;
    v.u = value;
    return mf::s_ok;
  }
  mf::hresult get_guid(const mf::guid& key, mf::guid* value) override {
    std::lock_guard<std::mutex> l(attr_mu_);
    auto it = attrs_.find(key);
    if (it == attrs_.end()) return mf::mf_e_attributenotfound;
    if (it->second.kind != 3) return mf::mf_e_invalidtype;
    if (value == nullptr) return mf::e_pointer;
    *value = it->second.g;
    return mf::s_ok;
  }
  mf::hresult set_guid(const mf::guid& key, const mf::guid& value) override {
    std::lock_guard<std::mutex> l(attr_mu_);
    attr_value& v = attrs_[key];
    v = attr_value{};
    v.kind = 3;
    v.g = value;
    return mf::s_ok;
  }
  mf::hresult get_allocated_string(const mf::guid& key, char** value, uint32_t* length) override {
    if (value == nullptr) return mf::e_pointer;
    *value = nullptr;
    std::lock_guard<std::mutex> l(attr_mu_);
    auto it = attrs_.find(key);
    if (it == attrs_.end()) return mf::mf_e_attributenotfound;
    if (it->second.kind != 4) return mf::mf_e_invalidtype;
    const std::string& s = it->second.s;
    // Allocated with malloc because the caller frees it with free_memory, which is std::free. The
    // copy includes the terminating zero but the reported length does not: "abc" takes 4 bytes and
    // reports 3.
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p == nullptr) return mf::e_outofmemory;
    std::memcpy(p, s.c_str(), s.size() + 1);
    *value = p;
    if (length != nullptr) *length = static_cast<uint32_t>(s.size());
    return mf::s_ok;
  }
  mf::hresult set_string(const mf::guid& key, const char* value) override {
    if (value == nullptr) return mf::e_pointer;
    std::lock_guard<std::mutex> l(attr_mu_);
    attr_value& v = attrs_[key];
    v = attr_value{};
    v.kind = 4;
    v.s = value;
    return mf::s_ok;
  }
  // Deleting a key that is not there succeeds as well.
  mf::hresult delete_item(const mf::guid& key) override {
    std::lock_guard<std::mutex> l(attr_mu_);
    attrs_.erase(key);
    return mf::s_ok;
  }
  mf::hresult get_count(uint32_t* count) override {
    if (count == nullptr) return mf::e_pointer;
    std::lock_guard<std::mutex> l(attr_mu_);
    *count = static_cast<uint32_t>(attrs_.size());
    return mf::s_ok;
  }

  // Copies the whole store under the lock, so the caller can walk the result while other threads
  // keep setting attributes.
  std::map<mf::guid, attr_value, guid_less> snapshot() {
    std::lock_guard<std::mutex> l(attr_mu_);
    return attrs_;
  }

 protected:
  // The identifiers common to every attribute store; derived classes add their own interface to
  // this test in query_interface.
  bool answers(const mf::guid& iid) const {
    return iid == mf::iid_unknown() || iid == mf::iid_attributes();
  }

 private:
  std::mutex attr_mu_;
  std::map<mf::guid, attr_value, guid_less> attrs_;
};

// Finishes a successful query_interface: takes the caller's reference and stores the pointer. The
// type of `self` matters, because query() casts the void* straight back to the interface asked
// for. With several base classes the addresses differ, so callers cast `this` to the right
// interface before passing it.
template <class T>
mf::hresult hand_out(T* self, void** out) {
  self->add_ref();
  *out = self;
  return mf::s_ok;
}

class plain_attributes final : public with_attributes<mf::attributes> {
 public:
  mf::hresult query_interface(const mf::guid& iid, void** out) override {
    if (out == nullptr) return mf::e_pointer;
    *out = nullptr;
    if (answers(iid)) return hand_out(static_cast<mf::attributes*>(this), out);
    return mf::e_nointerface;
  }
};

class media_type_impl final : public with_attributes<mf::media_type> {
 public:
  mf::hresult query_interface(const mf::guid& iid, void** out) override {
    if (out == nullptr) return mf::e_pointer;
    *out = nullptr;
    // The identifiers for unknown and attributes get the media_type pointer too. That works
    // because the interfaces form a single inheritance chain and share one address.
    if (answers(iid) || iid == mf::iid_media_type()) return hand_out(static_cast<mf::media_type*>(this), out);
    return mf::e_nointerface;
  }
  mf::hresult get_major_type(mf::guid* out) override { return get_guid(mf::mf_mt_major_type(), out); }
  mf::hresult is_compressed_format(int* compressed) override {
    if (compressed == nullptr) return mf::e_pointer;
    uint32_t v = 0;
    *compressed = mf::succeeded(get_uint32(mf::mf_mt_compressed(), &v)) && v != 0;
    return mf::s_ok;
  }
};

// A fixed-size byte buffer, zero-filled at creation. The vector is not resized after construction,
// so a pointer from lock stays valid as long as the buffer lives, and the maximum length can be
// read without the mutex.
class memory_buffer final : public ref_counted<mf::media_buffer> {
 public:
  explicit memory_buffer(uint32_t max_length) : data_(max_length) {}
  mf::hresult query_interface(const mf::guid& iid, void** out) override {
    if (out == nullptr) return mf::e_pointer;
    *out = nullptr;
    if (iid == mf::iid_unknown() || iid == mf::iid_media_buffer())
      return hand_out(static_cast<mf::media_buffer*>(this), out);
    return mf::e_nointerface;
  }
  mf::hresult lock(uint8_t** data, uint32_t* max_length, uint32_t* current_length) override {
    if (data == nullptr) return mf::e_pointer;
    std::lock_guard<std::mutex> l(mu_);
    // Locks are counted, not exclusive: several holders may have the pointer at once, and mu_
    // protects the counters and the length, not the bytes. An unlock without a matching lock
    // answers e_unexpected.
    ++locks_;
    *data = data_.data();
    if (max_length != nullptr) *max_length = static_cast<uint32_t>(data_.size());
    if (current_length != nullptr) *current_length = current_;
    return mf::s_ok;
  }
  mf::hresult unlock() override {
    std::lock_guard<std::mutex> l(mu_);
    if (locks_ == 0) return mf::e_unexpected;
    --locks_;
    return mf::s_ok;
  }
  mf::hresult get_current_length(uint32_t* length) override {
    if (length == nullptr) return mf::e_pointer;
    std::lock_guard<std::mutex> l(mu_);
    *length = current_;
    return mf::s_ok;
  }
  mf::hresult set_current_length(uint32_t length) override {
    std::lock_guard<std::mutex> l(mu_);
    // The current length may not pass the allocation. It starts at 0, so whoever fills the buffer
    // must set it, or readers such as the joining of a sample's buffers see no bytes.
    if (length > data_.size()) return mf::e_invalidarg;
    current_ = length;
    return mf::s_ok;
  }
  mf::hresult get_max_length(uint32_t* length) override {
    if (length == nullptr) return mf::e_pointer;
    *length = static_cast<uint32_t>(data_.size());
    return mf::s_ok;
  }
  // The buffer's bytes for the simulation itself (the whole allocation).
  std::vector<uint8_t>& bytes() { return data_; }
  uint32_t current() {
    std::lock_guard<std::mutex> l(mu_);
    return current_;
  }

 private:
  std::mutex mu_;
  std::vector<uint8_t> data_;
  uint32_t current_ = 0;
  int locks_ = 0;
};

class sample_impl final : public with_attributes<mf::sample> {
 public:
  mf::hresult query_interface(const mf::guid& iid, void** out) override {
    if (out == nullptr) return mf::e_pointer;
    *out = nullptr;
    if (answers(iid) || iid == mf::iid_sample()) return hand_out(static_cast<mf::sample*>(this), out);
    return mf::e_nointerface;
  }
  mf::hresult add_buffer(mf::media_buffer* buffer) override {
    if (buffer == nullptr) return mf::e_pointer;
    std::lock_guard<std::mutex> l(mu_);
    // The sample owns one reference for each entry in buffers_. The caller keeps its own and
    // releases it separately, as process_output does right after adding.
    buffer->add_ref();
    buffers_.push_back(buffer);
    return mf::s_ok;
  }
  mf::hresult remove_all_buffers() override {
    std::vector<mf::media_buffer*> old;
    {
      std::lock_guard<std::mutex> l(mu_);
      // The list is emptied under the lock and the references are dropped after it, so a buffer's
      // destruction does not run while mu_ is held.
      old.swap(buffers_);
    }
    for (mf::media_buffer* b : old) b->release();
    return mf::s_ok;
  }
  mf::hresult get_buffer_count(uint32_t* count) override {
    if (count == nullptr) return mf::e_pointer;
    std::lock_guard<std::mutex> l(mu_);
    *count = static_cast<uint32_t>(buffers_.size());
    return mf::s_ok;
  }
  mf::hresult get_buffer_by_index(uint32_t index, mf::media_buffer** out) override {
    if (out == nullptr) return mf::e_pointer;
    *out = nullptr;
    std::lock_guard<std::mutex> l(mu_);
    if (index >= buffers_.size()) return mf::e_invalidarg;
    buffers_[index]->add_ref();
    *out = buffers_[index];
    return mf::s_ok;
  }
  mf::hresult convert_to_contiguous_buffer(mf::media_buffer** out) override {
    if (out == nullptr) return mf::e_pointer;
    *out = nullptr;
    std::lock_guard<std::mutex> l(mu_);
    if (buffers_.empty()) return mf::e_unexpected;
    // With a single buffer the caller gets that very object, so its maximum length is the original
    // capacity. A joined buffer has exactly the sum of the current lengths as its maximum: buffers
    // filled with 100 and 50 bytes give one of 150. process_input compares this maximum with the
    // picture size.
    if (buffers_.size() == 1) {
      buffers_[0]->add_ref();
      *out = buffers_[0];
      return mf::s_ok;
    }
    // The bytes are gathered before anything in the sample changes, so a buffer that fails to lock
    // leaves the list as it was.
    std::vector<uint8_t> all;
    for (mf::media_buffer* b : buffers_) {
      uint8_t* p = nullptr;
      uint32_t len = 0;
      if (mf::failed(b->lock(&p, nullptr, &len))) return mf::e_fail;
      all.insert(all.end(), p, p + len);
      b->unlock();
    }
    auto* joined = new memory_buffer(static_cast<uint32_t>(all.size()));
    std::memcpy(joined->bytes().data(), all.data(), all.size());
    joined->set_current_length(static_cast<uint32_t>(all.size()));
    for (mf::media_buffer* b : buffers_) b->release();
    // The joined buffer replaces the parts for good, and a second call takes the single-buffer
    // path. Its initial reference goes to the list; the add_ref below is the one the caller
    // receives.
    buffers_.assign(1, joined);
    joined->add_ref();
    *out = joined;
    return mf::s_ok;
  }
  mf::hresult get_total_length(uint32_t* length) override {
    if (length == nullptr) return mf::e_pointer;
    std::lock_guard<std::mutex> l(mu_);
    uint32_t total = 0;
    for (mf::media_buffer* b : buffers_) {
      uint32_t n = 0;
      b->get_current_length(&n);
      total += n;
    }
    *length = total;
    return mf::s_ok;
  }
  // The time stamps are atomics, so they are set and read without mu_.
  mf::hresult set_sample_time(int64_t t) override {
    time_ = t;
    return mf::s_ok;
  }
  mf::hresult get_sample_time(int64_t* t) override {
    if (t == nullptr) return mf::e_pointer;
    *t = time_;
    return mf::s_ok;
  }
  mf::hresult set_sample_duration(int64_t d) override {
    duration_ = d;
    return mf::s_ok;
  }

 private:
  // Private, so a sample can only go away through release(). It returns the references the sample
  // still holds on its buffers.
  ~sample_impl() override { remove_all_buffers(); }
  std::mutex mu_;
  std::vector<mf::media_buffer*> buffers_;
  std::atomic<int64_t> time_{0};
  std::atomic<int64_t> duration_{0};
};

class media_event_impl final : public with_attributes<mf::media_event> {
 public:
  media_event_impl(uint32_t type, mf::hresult status) : type_(type), status_(status) {}
  mf::hresult query_interface(const mf::guid& iid, void** out) override {
    if (out == nullptr) return mf::e_pointer;
    *out = nullptr;
    if (answers(iid) || iid == mf::iid_media_event()) return hand_out(static_cast<mf::media_event*>(this), out);
    return mf::e_nointerface;
  }
  mf::hresult get_type(uint32_t* type) override {
    if (type == nullptr) return mf::e_pointer;
    *type = type_;
    return mf::s_ok;
  }
  mf::hresult get_status(mf::hresult* status) override {
    if (status == nullptr) return mf::e_pointer;
    *status = status_;
    return mf::s_ok;
  }

 private:
  // Type and status are fixed at construction, which is why the getters need no lock.
  const uint32_t type_;
  const mf::hresult status_;
};

// The result handed to a callback: carries the event end_get_event hands out.
class async_result_impl final : public ref_counted<mf::async_result> {
 public:
  // Takes over the caller's reference on `event` but adds its own on `state`. `owner` is only
  // compared, never dereferenced, so it needs no reference.
  async_result_impl(const void* owner, mf::unknown* state, mf::media_event* event)
      : owner_(owner), state_(state), event_(event) {
    if (state_ != nullptr) state_->add_ref();
  }
  mf::hresult query_interface(const mf::guid& iid, void** out) override {
    if (out == nullptr) return mf::e_pointer;
    *out = nullptr;
    if (iid == mf::iid_unknown() || iid == mf::iid_async_result())
      return hand_out(static_cast<mf::async_result*>(this), out);
    return mf::e_nointerface;
  }
  mf::hresult get_state(mf::unknown** state) override {
    if (state == nullptr) return mf::e_pointer;
    *state = state_;
    // A request made without a state object answers e_pointer here, with *state already set to
    // null.
    if (state_ == nullptr) return mf::e_pointer;
    state_->add_ref();
    return mf::s_ok;
  }
  mf::hresult get_status() override { return status_; }
  mf::hresult set_status(mf::hresult status) override {
    status_ = status;
    return mf::s_ok;
  }
  const void* owner() const { return owner_; }
  // Hands the event out once.
  mf::media_event* take_event() { return event_.exchange(nullptr); }

 private:
  ~async_result_impl() override {
    if (state_ != nullptr) state_->release();
    // If the callback never called end_get_event, the event is still held here and is released
    // with the result. take_event has swapped it for null otherwise, so it is not released twice.
    if (mf::media_event* e = event_.exchange(nullptr)) e->release();
  }
  const void* owner_;
  mf::unknown* state_;
  std::atomic<mf::media_event*> event_;
  std::atomic<mf::hresult> status_{mf::s_ok};
};

// ---- the work queue ---------------------------------------------------------------------------

// One thread running posted jobs in order, from the first start-up to the last shut-down.
class work_queue {
 public:
  void start() {
    std::lock_guard<std::mutex> l(mu_);
    // Start-ups are counted: only the first one creates the thread, later ones just add a user
    // that must be balanced by a stop.
    if (users_++ > 0) return;
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    // Set while mu_ is still held. The new thread needs mu_ before it can take a job, so a job
    // that asks on_queue_thread finds the identifier in place.
    id_ = thread_.get_id();
  }
  // Ends one start-up; the last one stops the thread. Surplus calls are ignored. Must not be
  // called from a job, since the thread would then join itself.
  void stop() {
    std::thread t;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (users_ == 0 || --users_ > 0) return;
      stop_ = true;
      cv_.notify_all();
      // The thread object is moved out and joined after the lock is released: run() needs mu_ to
      // finish the remaining jobs, so joining under the lock would never end.
      t.swap(thread_);
    }
    if (t.joinable()) t.join();
  }
  bool post(std::function<void()> job) {
    std::lock_guard<std::mutex> l(mu_);
    // Without a running thread nothing would execute the job, so it is refused. dispatch then
    // undoes its references and counters.
    if (users_ == 0 || stop_) return false;
    jobs_.push_back(std::move(job));
    cv_.notify_all();
    return true;
  }
  bool on_queue_thread() {
    std::lock_guard<std::mutex> l(mu_);
    return std::this_thread::get_id() == id_;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
      // Stopping does not discard work: the loop leaves only when the list is empty, so jobs
      // posted before the stop still run.
      cv_.wait(l, [this] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) break;  // stopped and drained
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      // Jobs run without mu_, because they post further jobs and ask on_queue_thread, and both
      // take it.
      l.unlock();
      job();
      l.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::thread thread_;
  std::thread::id id_;
  int users_ = 0;
  bool stop_ = false;
};

work_queue& queue() {
  static work_queue* q = new work_queue;  // outlives every transform
  return *q;
}

// ---- the encoder transform --------------------------------------------------------------------

struct encoder_settings {
  uint32_t width = 0, height = 0, profile = 100;
  uint32_t rc_mode = mf::rate_control_mode_cbr;
  uint32_t bitrate = 0, qp = 26, min_qp = 0, max_qp = 51;
  uint32_t slice_mode = 0, slice_rows = 0;
  uint32_t gop = 0xFFFFFFFFu;
  uint32_t layers = 1;
  bool cabac = true;
  // Tells whether a running encoder can go on with settings `o`. Bitrate is left out because
  // encode() changes it in place, and layers because they only affect the ids written beside the
  // slices. The QP counts in quality mode only: going from 26 to 30 reopens the encoder there, but
  // not under constant bitrate.
  bool same_stream(const encoder_settings& o) const {
    return width == o.width && height == o.height && profile == o.profile && rc_mode == o.rc_mode &&
           slice_mode == o.slice_mode && slice_rows == o.slice_rows && gop == o.gop && cabac == o.cabac &&
           min_qp == o.min_qp && max_qp == o.max_qp && (rc_mode != mf::rate_control_mode_quality || qp == o.qp);
  }
};

class transform_attributes final : public with_attributes<mf::attributes> {
 public:
  mf::hresult query_interface(const mf::guid& iid, void** out) override {
    if (out == nullptr) return mf::e_pointer;
    *out = nullptr;
    if (answers(iid)) return hand_out(static_cast<mf::attributes*>(this), out);
    return mf::e_nointerface;
  }
  // Notes each 32-bit attribute in the record under its readable name before storing it. g_mu is
  // released before the base class takes attr_mu_, so the two are not nested.
  mf::hresult set_uint32(const mf::guid& key, uint32_t value) override {
    {
      std::lock_guard<std::mutex> l(g_mu);
      g_record.transform_attributes[key_name(key)] = value;
    }
    return with_attributes<mf::attributes>::set_uint32(key, value);
  }
};

class encoder_transform final : public mf::transform,
                                public mf::shutdown_iface,
                                public mf::codec_api,
                                public mf::media_event_generator {
 public:
  explicit encoder_transform(std::string name) : name_(std::move(name)) {
    attributes_ = new transform_attributes;
    // Goes through the recording setter, so creating a transform locks g_mu. Nobody may construct
    // one while holding g_mu.
    attributes_->set_uint32(mf::mf_transform_async(), 1);
  }

  // unknown
  mf::hresult query_interface(const mf::guid& iid, void** out) override {
    if (out == nullptr) return mf::e_pointer;
    *out = nullptr;
    // The four base interfaces are separate subobjects, each with its own unknown. Asking for
    // unknown therefore gets the transform's one through any of them, so two pointers can be
    // compared for identity. All four share the single counter refs_.
    if (iid == mf::iid_unknown() || iid == mf::iid_transform())
      return hand_out(static_cast<mf::transform*>(this), out);
    if (iid == mf::iid_shutdown()) return hand_out(static_cast<mf::shutdown_iface*>(this), out);
    if (iid == mf::iid_codec_api()) return hand_out(static_cast<mf::codec_api*>(this), out);
    if (iid == mf::iid_media_event_generator())
      return hand_out(static_cast<mf::media_event_generator*>(this), out);
    return mf::e_nointerface;
  }
  uint32_t add_ref() override { return refs_.fetch_add(1) + 1; }
  uint32_t release() override {
    const uint32_t n = refs_.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
  }

  // transform
  mf::hresult get_attributes(mf::attributes** out) override {
    if (out == nullptr) return mf::e_pointer;
    attributes_->add_ref();
    *out = attributes_;
    return mf::s_ok;
  }
  // Accepts NV12 video with an even, non-zero size. If an output type is set, the sizes must
  // match; without one, any such size passes and the match is enforced later, when set_output_type
  // drops a differing input type. A null type clears the input.
  mf::hresult set_input_type(uint32_t stream, mf::media_type* type, uint32_t) override {
    maybe_throw(call::set_input_type);
    if (stream != 0) return mf::e_invalidarg;
    std::lock_guard<std::mutex> l(mu_);
    if (shut_) return mf::mf_e_shutdown;
    if (type == nullptr) {
      in_ok_ = false;
      return mf::s_ok;
    }
    mf::guid major{}, sub{};
    uint32_t w = 0, h = 0;
    if (mf::failed(type->get_guid(mf::mf_mt_major_type(), &major)) || major != mf::mf_media_type_video() ||
        mf::failed(type->get_guid(mf::mf_mt_subtype(), &sub)) || sub != mf::mf_video_format_nv12() ||
        mf::failed(mf::get_attribute_size(type, mf::mf_mt_frame_size(), &w, &h)) || w == 0 || h == 0 ||
        (w & 1) != 0 || (h & 1) != 0) {
      return mf::mf_e_invalidmediatype;
    }
    if (out_ok_ && (w != pending_.width || h != pending_.height)) return mf::mf_e_invalidmediatype;
    in_w_ = w;
    in_h_ = h;
    in_ok_ = true;
    return mf::s_ok;
  }
  mf::hresult set_output_type(uint32_t stream, mf::media_type* type, uint32_t) override {
    maybe_throw(call::set_output_type);
    uint64_t stall = 0;
    {
      std::lock_guard<std::mutex> l(g_mu);
      // The scripted stall is used up by one call, and the clock moves before mu_ is taken, so
      // time passes even if the type is then refused.
      stall = g_script.reconfigure_stall_us;
      g_script.reconfigure_stall_us = 0;
    }
    advance_clock(stall);
    if (stream != 0) return mf::e_invalidarg;
    std::lock_guard<std::mutex> l(mu_);
    if (shut_) return mf::mf_e_shutdown;
    if (type == nullptr) {
      out_ok_ = false;
      return mf::s_ok;
    }
    mf::guid major{}, sub{};
    // 100 stands when the type carries no profile, since a failed get leaves the variable alone. A
    // profile that is present must be 66, 77 or 100.
    uint32_t w = 0, h = 0, profile = 100;
    if (mf::failed(type->get_guid(mf::mf_mt_major_type(), &major)) || major != mf::mf_media_type_video() ||
        mf::failed(type->get_guid(mf::mf_mt_subtype(), &sub)) || sub != mf::mf_video_format_h264() ||
        mf::failed(mf::get_attribute_size(type, mf::mf_mt_frame_size(), &w, &h)) || w == 0 || h == 0 ||
        (w & 1) != 0 || (h & 1) != 0 || w > 4096 || h > 2304) {
      return mf::mf_e_invalidmediatype;
    }
    if (mf::succeeded(type->get_uint32(mf::mf_mt_mpeg2_profile(), &profile)) && profile != 66 &&
        profile != 77 && profile != 100) {
      return mf::mf_e_invalidmediatype;
    }
    // Only the wish is stored. The running encoder is untouched until the next encode() finds that
    // the settings differ and reopens it.
    pending_.width = w;
    pending_.height = h;
    pending_.profile = profile;
    // The check after this drops the input type on a size change. Going from 1280x720 to 640x360
    // makes process_input answer mf_e_transform_type_not_set until set_input_type is called with
    // 640x360.
    out_ok_ = true;
    // A new input type must follow a size change.
    if (in_ok_ && (in_w_ != w || in_h_ != h)) in_ok_ = false;
    // Setting the type is what settles a format change: until then process_output repeats
    // mf_e_transform_stream_change and keeps the frame back.
    stream_change_open_ = false;
    return mf::s_ok;
  }
  mf::hresult get_input_current_type(uint32_t stream, mf::media_type** out) override {
    return current_type(stream, out, false);
  }
  mf::hresult get_output_current_type(uint32_t stream, mf::media_type** out) override {
    return current_type(stream, out, true);
  }
  mf::hresult process_message(uint32_t message, uintptr_t) override {
    maybe_throw(call::process_message);
    {
      std::lock_guard<std::mutex> l(g_mu);
      // Recorded before the transform looks at it, so the record also lists messages that are then
      // refused.
      g_record.messages.push_back(message);
    }
    bool need_input = false;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (shut_) return mf::mf_e_shutdown;
      switch (message) {
        case mf::mft_message_command_flush:
          // A flush drops finished output and takes back the input credit. Input is refused from
          // here until the next start of stream grants a new credit.
          outputs_.clear();
          credit_ = 0;
          break;
        case mf::mft_message_notify_start_of_stream: {
          uint32_t unlocked = 0;
          if (mf::failed(attributes_->get_uint32(mf::mf_transform_async_unlock(), &unlocked)) || unlocked == 0)
            return mf::e_unexpected;  // an asynchronous transform must be unlocked first
          streaming_ = true;
          {
            std::lock_guard<std::mutex> g(g_mu);
            // The scripted count moves into this transform and is cleared, so one restart consumes
            // it. encode() then counts it down frame by frame.
            if (g_script.non_idr_after_restart > 0) {
              ignore_forced_ = g_script.non_idr_after_restart;
              g_script.non_idr_after_restart = 0;
            }
          }
          // A credit is granted only when none is open. A second start message without a flush
          // would otherwise leave two credits and announce need-input twice for one frame slot.
          if (credit_ == 0) {
            credit_ = 1;
            need_input = true;
          }
          break;
        }
        case mf::mft_message_notify_end_of_stream:
        case mf::mft_message_notify_end_streaming:
          // Stops new input only: the credit and any waiting output stay, so the last frame can
          // still be collected.
          streaming_ = false;
          break;
        case mf::mft_message_notify_begin_streaming:
        case mf::mft_message_command_drain:
          break;
        default:
          return mf::e_notimpl;
      }
    }
    // Sent after mu_ is released, since queue_event takes ev_mu_ and may start a callback that
    // calls back into this transform. Keeping the two mutexes apart avoids having to order them.
    if (need_input) queue_event(mf::me_transform_need_input, mf::s_ok);
    return mf::s_ok;
  }
  mf::hresult process_input(uint32_t stream, mf::sample* input, uint32_t) override {
    maybe_throw(call::process_input);
    if (stream != 0) return mf::e_invalidarg;
    if (input == nullptr) return mf::e_pointer;
    bool refuse = false;
    uint64_t stall = 0, slow = 0;
    {
      std::lock_guard<std::mutex> l(g_mu);
      if (g_script.not_accepting > 0) {
        --g_script.not_accepting;
        ++g_record.not_accepting_answers;
        refuse = true;
      }
      stall = g_script.event_stall_us;
      g_script.event_stall_us = 0;
      slow = g_script.slow_frame_us;
    }
    // Encoding happens right here in the caller's thread; the events queued further down only
    // announce the result. One frame is in the transform at a time: input needs a credit and an
    // empty outputs_.
    std::vector<uint8_t> au;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (shut_) return mf::mf_e_shutdown;
      if (!in_ok_ || !out_ok_) return mf::mf_e_transform_type_not_set;
      if (!streaming_ || credit_ <= 0 || !outputs_.empty()) {
        std::lock_guard<std::mutex> g(g_mu);
        ++g_record.not_accepting_answers;
        return mf::mf_e_notaccepting;
      }
      mf::media_buffer* buffer = nullptr;
      if (mf::failed(input->convert_to_contiguous_buffer(&buffer))) return mf::e_invalidarg;
      uint8_t* data = nullptr;
      uint32_t max_len = 0;
      mf::hresult hr = buffer->lock(&data, &max_len, nullptr);
      if (mf::succeeded(hr)) {
        // Luma plus half as much chroma: 1280 x 720 x 3 / 2 = 1382400 bytes. Widened to 64 bits
        // first so the product cannot wrap. The test is against the buffer's capacity, not its
        // current length.
        const uint64_t need = uint64_t{in_w_} * in_h_ * 3 / 2;
        hr = max_len < need ? mf::mf_e_buffertosmall : encode(data, &au);
        buffer->unlock();
      }
      buffer->release();
      // A failed frame leaves the credit as it was, so the caller may send another without waiting
      // for a new need-input event.
      if (mf::failed(hr)) return hr;
      --credit_;
      outputs_.push_back(std::move(au));
    }
    // A stalled frame advances the clock and never announces its output; a slow one announces
    // it after its time passed.
    advance_clock(stall != 0 ? stall : slow);
    if (stall == 0) queue_event(mf::me_transform_have_output, mf::s_ok);
    {
      std::lock_guard<std::mutex> l(mu_);
      // Raised before the event goes out: a callback on the queue thread may send the next frame
      // at once and would be refused if the credit were not there yet. A stalled frame gets this
      // event too, but its output still sits in outputs_ and blocks input until it is collected or
      // flushed.
      ++credit_;
    }
    queue_event(mf::me_transform_need_input, mf::s_ok);
    return refuse ? mf::mf_e_notaccepting : mf::s_ok;
  }
  mf::hresult process_output(uint32_t, uint32_t count, mf::output_data_buffer* buffers,
                             uint32_t* status) override {
    maybe_throw(call::process_output);
    if (count != 1 || buffers == nullptr || status == nullptr) return mf::e_invalidarg;
    if (buffers[0].out_sample != nullptr) return mf::e_invalidarg;  // this transform provides samples
    *status = 0;
    buffers[0].status = 0;
    buffers[0].events = nullptr;
    std::vector<uint8_t> au;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (shut_) return mf::mf_e_shutdown;
      // The usual answer when there is nothing to collect; the frame's have-output event is the
      // sign that asking is worthwhile.
      if (outputs_.empty()) return mf::mf_e_transform_need_more_input;
      // A change that is already open is repeated without using up another scripted one. The frame
      // stays in outputs_ and is handed out after the output type has been set again.
      bool change = stream_change_open_;
      {
        std::lock_guard<std::mutex> g(g_mu);
        if (!change && g_script.stream_changes > 0) {
          --g_script.stream_changes;
          change = true;
        }
        if (change) ++g_record.stream_change_answers;
      }
      if (change) {
        stream_change_open_ = true;  // until the output type is set again
        buffers[0].status = mf::mft_output_data_buffer_format_change;
        return mf::mf_e_transform_stream_change;
      }
      au = std::move(outputs_.front());
      outputs_.pop_front();
    }
    auto* buffer = new memory_buffer(static_cast<uint32_t>(au.size()));
    // The copy is skipped for an empty unit, which a script's tamper function can produce. The
    // caller then gets a sample holding a zero-length buffer.
    if (!au.empty()) std::memcpy(buffer->bytes().data(), au.data(), au.size());
    buffer->set_current_length(static_cast<uint32_t>(au.size()));
    auto* s = new sample_impl;
    s->add_buffer(buffer);
    // The sample has its own reference by now, so it becomes the only owner. The sample's initial
    // reference goes to the caller through out_sample.
    buffer->release();
    buffers[0].out_sample = s;
    {
      std::lock_guard<std::mutex> g(g_mu);
      ++g_record.frames_out;
      ++g_record.frames_out_by_name[name_];
      // Moves the bytes away, so this must come after they were copied into the buffer.
      g_record.last_output = std::move(au);
    }
    return mf::s_ok;
  }

  // shutdown_iface
  mf::hresult shutdown() override {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (shut_) return mf::s_ok;
      shut_ = true;
      close_encoder();
    }
    // mu_ must be free here: this waits for running callbacks, and such a callback may be blocked
    // in process_input or process_output waiting for mu_. shut_ is already set, so those calls
    // then return mf_e_shutdown. A second shutdown returns early and is not counted.
    shutdown_events();
    std::lock_guard<std::mutex> g(g_mu);
    ++g_record.transform_shutdowns;
    return mf::s_ok;
  }
  mf::hresult get_shutdown_status(uint32_t* status) override {
    if (status == nullptr) return mf::e_pointer;
    std::lock_guard<std::mutex> l(mu_);
    if (!shut_) return mf::e_unexpected;
    *status = 0;
    return mf::s_ok;
  }

  // codec_api
  mf::hresult is_supported(const mf::guid& api) override {
    // s_false is a success code, so succeeded() does not tell the two answers apart; callers have
    // to compare with s_ok.
    return key_name(api).empty() ? mf::s_false : mf::s_ok;
  }
  mf::hresult get_value(const mf::guid& api, mf::variant* value) override {
    if (value == nullptr) return mf::e_pointer;
    std::lock_guard<std::mutex> l(mu_);
    auto it = values_.find(api);
    // Knows only values that were set before; there are no defaults to read back.
    if (it == values_.end()) return mf::e_invalidarg;
    *value = it->second;
    return mf::s_ok;
  }
  // Checks kind and range, then stores the value. Nothing reaches the encoder here: wanted() picks
  // the values up at the next frame, so several settings made in a row lead to at most one
  // reopening.
  mf::hresult set_value(const mf::guid& api, const mf::variant* value) override {
    maybe_throw(call::codec_set_value);
    if (value == nullptr) return mf::e_pointer;
    const std::string name = key_name(api);
    if (name.empty()) return mf::e_notimpl;
    // The two switches accept VT_BOOL or VT_UI4, the fixed QP only VT_UI8 and all other settings
    // only VT_UI4.
    const bool is_bool = api == mf::codecapi_av_enc_h264_cabac_enable() || api == mf::codecapi_av_low_latency_mode();
    const bool is_ui8 = api == mf::codecapi_av_enc_video_encode_qp();
    if ((is_bool && value->vt != mf::vt_bool && value->vt != mf::vt_ui4) ||
        (is_ui8 && value->vt != mf::vt_ui8) || (!is_bool && !is_ui8 && value->vt != mf::vt_ui4)) {
      return mf::e_invalidarg;
    }
    const uint32_t v32 = static_cast<uint32_t>(value->value);
    {
      std::lock_guard<std::mutex> l(mu_);
      if (shut_) return mf::mf_e_shutdown;
      if (api == mf::codecapi_av_enc_slice_control_mode() && v32 > 2) return mf::e_invalidarg;
      if (api == mf::codecapi_av_enc_common_rate_control_mode() && v32 != 0 && v32 != 3) return mf::e_invalidarg;
      if (api == mf::codecapi_av_enc_video_temporal_layer_count() && (v32 < 1 || v32 > 3)) return mf::e_invalidarg;
      // Compared in full 64 bits. A value of 0x10000001A has 26 in its low half and would pass a
      // 32-bit test, but is refused here.
      if (api == mf::codecapi_av_enc_video_encode_qp() && value->value > 51) return mf::e_invalidarg;
      values_[api] = *value;
      // Arms the next encoded frame only; encode() clears the flag. Setting the value to 0 does
      // not take back a request already made.
      if (api == mf::codecapi_av_enc_video_force_key_frame() && v32 != 0) force_key_ = true;
      if (api == mf::codecapi_av_enc_common_mean_bit_rate()) bitrate_changed_ = true;
    }
    // Reached only by accepted values, so the record does not show refused ones.
    std::lock_guard<std::mutex> g(g_mu);
    g_record.codec_values[name] = *value;
    return mf::s_ok;
  }

  // media_event_generator
  mf::hresult get_event(uint32_t, mf::media_event** out) override {
    if (out == nullptr) return mf::e_pointer;
    *out = nullptr;
    // Polling form: it does not wait, and the queue's reference on the event passes to the caller.
    std::lock_guard<std::mutex> l(ev_mu_);
    if (ev_shut_) return mf::mf_e_shutdown;
    if (events_.empty()) return mf::mf_e_no_events_available;
    *out = events_.front();
    events_.pop_front();
    return mf::s_ok;
  }
  mf::hresult begin_get_event(mf::async_callback* callback, mf::unknown* state) override {
    if (callback == nullptr) return mf::e_pointer;
    mf::media_event* ready = nullptr;
    {
      std::lock_guard<std::mutex> l(ev_mu_);
      if (ev_shut_) return mf::mf_e_shutdown;
      // Only a request still waiting for its event blocks a new one. Once the event is dispatched
      // the slot is free, so a callback can ask for the next event from within invoke.
      if (waiting_ != nullptr) return mf::mf_e_multiple_begin;
      if (events_.empty()) {
        waiting_ = callback;
        waiting_state_ = state;
        if (state != nullptr) state->add_ref();
        return mf::s_ok;
      }
      ready = events_.front();
      events_.pop_front();
      // Counted under the same lock that removed the event. shutdown_events can then not miss a
      // callback that is already due but not yet posted.
      ++inflight_;
    }
    return dispatch(callback, state, ready);
  }
  mf::hresult end_get_event(mf::async_result* result, mf::media_event** out) override {
    if (result == nullptr || out == nullptr) return mf::e_pointer;
    *out = nullptr;
    auto* r = dynamic_cast<async_result_impl*>(result);
    // Refuses a result made by another transform, even though it has the right class.
    if (r == nullptr || r->owner() != this) return mf::e_invalidarg;
    mf::media_event* e = r->take_event();
    // The event was already taken: a result yields it once.
    if (e == nullptr) return mf::e_unexpected;
    *out = e;
    return mf::s_ok;
  }
  mf::hresult queue_event(uint32_t type, mf::hresult status) override {
    mf::async_callback* callback = nullptr;
    mf::unknown* state = nullptr;
    auto* e = new media_event_impl(type, status);
    {
      std::lock_guard<std::mutex> l(ev_mu_);
      if (ev_shut_) {
        e->release();
        return mf::mf_e_shutdown;
      }
      // Nobody is waiting, so the event is kept for the next get_event or begin_get_event, in
      // order of arrival.
      if (waiting_ == nullptr) {
        events_.push_back(e);
        return mf::s_ok;
      }
      callback = waiting_;
      state = waiting_state_;
      // The slot is cleared before the callback is posted, so the callback finds it free and can
      // register again.
      waiting_ = nullptr;
      waiting_state_ = nullptr;
      ++inflight_;
    }
    const mf::hresult hr = dispatch(callback, state, e);
    // Drops the reference taken while the request waited. The async result has its own, so the
    // state lives on until the callback is done.
    if (state != nullptr) state->release();
    return hr;
  }

 private:
  // Runs when the last reference goes. Each dispatched job holds one, so no callback is
  // outstanding by then. The last release may come from a job on the queue thread itself.
  ~encoder_transform() override {
    {
      std::lock_guard<std::mutex> l(mu_);
      close_encoder();
    }
    shutdown_events();
    attributes_->release();
  }

  // Builds a new media type from the stored fields rather than returning the caller's object, so
  // only major type, subtype, size and, for output, the profile come back.
  mf::hresult current_type(uint32_t stream, mf::media_type** out, bool output) {
    if (out == nullptr) return mf::e_pointer;
    *out = nullptr;
    if (stream != 0) return mf::e_invalidarg;
    std::lock_guard<std::mutex> l(mu_);
    if (output ? !out_ok_ : !in_ok_) return mf::mf_e_transform_type_not_set;
    auto* t = new media_type_impl;
    t->set_guid(mf::mf_mt_major_type(), mf::mf_media_type_video());
    t->set_guid(mf::mf_mt_subtype(), output ? mf::mf_video_format_h264() : mf::mf_video_format_nv12());
    mf::set_attribute_size(t, mf::mf_mt_frame_size(), output ? pending_.width : in_w_, output ? pending_.height : in_h_);
    if (output) t->set_uint32(mf::mf_mt_mpeg2_profile(), pending_.profile);
    *out = t;
    return mf::s_ok;
  }

  // Runs the callback on the work queue with the event; inflight_ was counted by the caller.
  mf::hresult dispatch(mf::async_callback* callback, mf::unknown* state, mf::media_event* event) {
    auto* result = new async_result_impl(this, state, event);
    // Keeps the transform alive until the job has run, even if the caller releases its last
    // reference meanwhile. The job gives it back as its final step, after which `this` may be
    // gone.
    add_ref();
    const bool posted = queue().post([this, callback, result] {
      const bool on_queue = queue().on_queue_thread();
      {
        std::lock_guard<std::mutex> g(g_mu);
        ++g_record.callbacks_invoked;
        if (!on_queue) g_record.callbacks_on_queue_thread = false;
      }
      callback->invoke(result);
      // The result, with its state reference, goes before inflight_ falls. Whoever waits in
      // shutdown_events therefore finds those references already returned.
      result->release();
      {
        std::lock_guard<std::mutex> l(ev_mu_);
        --inflight_;
        ev_cv_.notify_all();
      }
      release();
    });
    // The queue is not running. Everything taken above is undone, including the caller's count in
    // inflight_; releasing the result also frees the event.
    if (!posted) {
      result->release();
      {
        std::lock_guard<std::mutex> l(ev_mu_);
        --inflight_;
        ev_cv_.notify_all();
      }
      release();
      return mf::mf_e_shutdown;
    }
    return mf::s_ok;
  }

  // No callback runs after this returns (unless called from one).
  void shutdown_events() {
    std::deque<mf::media_event*> dropped;
    mf::unknown* state = nullptr;
    {
      std::unique_lock<std::mutex> l(ev_mu_);
      ev_shut_ = true;
      dropped.swap(events_);
      waiting_ = nullptr;
      state = waiting_state_;
      waiting_state_ = nullptr;
      // A callback that shuts the transform down is itself counted in inflight_, so waiting on the
      // queue thread would never end. From other threads the wait guarantees that the caller may
      // destroy its callback object afterwards.
      if (!queue().on_queue_thread()) ev_cv_.wait(l, [this] { return inflight_ == 0; });
    }
    for (mf::media_event* e : dropped) e->release();
    if (state != nullptr) state->release();
  }

  // Reads the codec values into the settings the next frame is encoded with.
  encoder_settings wanted() {
    // Starts from the media types and lays the codec values over them; a setting nobody made keeps
    // the default of encoder_settings. Called with mu_ held.
    encoder_settings s = pending_;
    auto get = [&](const mf::guid& k, uint32_t* v) {
      auto it = values_.find(k);
      if (it != values_.end()) *v = static_cast<uint32_t>(it->second.value);
    };
    get(mf::codecapi_av_enc_common_rate_control_mode(), &s.rc_mode);
    get(mf::codecapi_av_enc_common_mean_bit_rate(), &s.bitrate);
    get(mf::codecapi_av_enc_video_encode_qp(), &s.qp);
    get(mf::codecapi_av_enc_video_min_qp(), &s.min_qp);
    get(mf::codecapi_av_enc_video_max_qp(), &s.max_qp);
    get(mf::codecapi_av_enc_slice_control_mode(), &s.slice_mode);
    get(mf::codecapi_av_enc_slice_control_size(), &s.slice_rows);
    get(mf::codecapi_av_enc_mpv_gop_size(), &s.gop);
    get(mf::codecapi_av_enc_video_temporal_layer_count(), &s.layers);
    auto cabac = values_.find(mf::codecapi_av_enc_h264_cabac_enable());
    // On unless switched off. Only the low 16 bits are looked at, where variant_true is -1 and so
    // counts as non-zero.
    s.cabac = cabac == values_.end() || static_cast<int16_t>(cabac->second.value) != 0;
    // The baseline profile has no CABAC, so the setting is overruled there. Crossed QP limits are
    // also straightened: a minimum of 40 with a maximum of 30 becomes 30 to 30.
    if (s.profile == 66) s.cabac = false;
    if (s.min_qp > s.max_qp) s.min_qp = s.max_qp;
    return s;
  }

  void close_encoder() {
    if (x264_ != nullptr) x264_encoder_close(x264_);
    x264_ = nullptr;
  }

  mf::hresult open_encoder(const encoder_settings& s) {
    // The old instance is closed first, so if any step below fails x264_ stays null and the next
    // frame tries to open again.
    close_encoder();
    x264_param_t p;
    // The zero-latency tune makes libx264 return each picture from the call that took it. encode()
    // depends on this, as it treats a call without output as a failure.
    if (x264_param_default_preset(&p, "ultrafast", "zerolatency") < 0) return mf::e_fail;
    p.i_log_level = X264_LOG_NONE;
    p.i_threads = 1;
    p.i_width = static_cast<int>(s.width);
    p.i_height = static_cast<int>(s.height);
    p.i_csp = X264_CSP_NV12;
    p.i_fps_num = 30;
    p.i_fps_den = 1;
    p.b_vfr_input = 0;
    p.b_aud = 1;
    p.b_annexb = 1;
    // Repeats the parameter sets with each key frame, so decoding can begin at any of them.
    p.b_repeat_headers = 1;
    p.i_bframe = 0;
    // Both 0 and 0xFFFFFFFF mean no periodic key frames; other values are the largest distance
    // between them in frames.
    p.i_keyint_max = s.gop == 0xFFFFFFFFu || s.gop == 0 ? X264_KEYINT_MAX_INFINITE : static_cast<int>(s.gop);
    p.b_cabac = s.cabac ? 1 : 0;
    if (s.rc_mode == mf::rate_control_mode_quality) {
      p.rc.i_rc_method = X264_RC_CQP;
      p.rc.i_qp_constant = static_cast<int>(s.qp);
    } else {
      // libx264 counts in kilobits: 2500000 becomes 2500. Anything below 1000, including a bitrate
      // that was never set, becomes 1, because 0 is no usable rate. The same number as buffer size
      // allows one second's worth of data.
      const int kbps = std::max<int>(1, static_cast<int>(s.bitrate / 1000));
      p.rc.i_rc_method = X264_RC_ABR;
      p.rc.i_bitrate = kbps;
      p.rc.i_vbv_max_bitrate = kbps;
      p.rc.i_vbv_buffer_size = kbps;
      p.rc.i_qp_min = static_cast<int>(s.min_qp);
      p.rc.i_qp_max = static_cast<int>(s.max_qp);
    }
    // Rounds up to whole macroblocks: a width of 1366 gives (1366 + 15) / 16 = 86. With two rows
    // per slice the limit is then 172 macroblocks.
    const int mb_width = static_cast<int>((s.width + 15) / 16);
    if (s.slice_mode == mf::slice_control_mode_mb_row && s.slice_rows > 0)
      p.i_slice_max_mbs = static_cast<int>(s.slice_rows) * mb_width;
    const char* profile = s.profile == 66 ? "baseline" : s.profile == 77 ? "main" : "high";
    if (x264_param_apply_profile(&p, profile) < 0) return mf::e_fail;
    x264_ = x264_encoder_open(&p);
    if (x264_ == nullptr) return mf::e_fail;
    // Kept so that a later bitrate change can edit and resubmit the same parameters. open_ is what
    // later frames are compared with, and is written only after the encoder really opened.
    params_ = p;
    open_ = s;
    frames_since_idr_ = 0;
    std::lock_guard<std::mutex> g(g_mu);
    ++g_record.encoders_opened;
    return mf::s_ok;
  }

  static void put_start_code(std::vector<uint8_t>* out) { out->insert(out->end(), {0, 0, 1}); }

  // Encodes one NV12 picture into an access unit with three-byte start codes. Holds mu_.
  mf::hresult encode(const uint8_t* nv12, std::vector<uint8_t>* au) {
    int unencoded = 0;
    {
      std::lock_guard<std::mutex> g(g_mu);
      unencoded = g_script.unencoded_first_frames;
    }
    // Counted per transform, while the script's number is not reduced, so each new transform
    // answers that many frames with the fixed unit. Nothing is encoded or entered in the record
    // here, and a requested key frame stays armed for the first real one.
    if (unencoded_answered_ < unencoded) {
      ++unencoded_answered_;
      *au = {0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x65, 0x88, 0x80};
      return mf::s_ok;
    }
    const encoder_settings want = wanted();
    bool fresh = false;
    // First frame, or a change the running encoder cannot take. The new instance starts a new
    // stream, so its first picture is an IDR picture.
    if (x264_ == nullptr || !want.same_stream(open_)) {
      if (mf::hresult hr = open_encoder(want); mf::failed(hr)) return hr;
      fresh = true;
    } else if (bitrate_changed_ && want.rc_mode != mf::rate_control_mode_quality && want.bitrate != open_.bitrate) {
      // A new bitrate alone is applied to the running encoder, without a key frame. It uses the
      // same conversion as open_encoder, and open_.bitrate changes only once libx264 accepted it.
      const int kbps = std::max<int>(1, static_cast<int>(want.bitrate / 1000));
      params_.rc.i_bitrate = kbps;
      params_.rc.i_vbv_max_bitrate = kbps;
      params_.rc.i_vbv_buffer_size = kbps;
      if (x264_encoder_reconfig(x264_, &params_) < 0) return mf::e_fail;
      open_.bitrate = want.bitrate;
    }
    bitrate_changed_ = false;
    // same_stream ignores the layer count, so it is copied over by hand to take effect without
    // reopening.
    open_.layers = want.layers;

    bool idr = fresh;
    // Simulates an encoder that disregards key frame requests after a restart. With a count of 2
    // on a running encoder, two frames are coded as P pictures whatever was asked, and the third
    // becomes IDR through force_after_ignore_. A newly opened encoder still starts with IDR.
    if (ignore_forced_ > 0) {
      if (!fresh) idr = false;
      if (--ignore_forced_ == 0) force_after_ignore_ = true;
    } else if (force_key_ || force_after_ignore_) {
      idr = true;
      force_after_ignore_ = false;
    }
    // Cleared for each encoded frame, so a request made during the ignored stretch is not kept by
    // itself.
    force_key_ = false;

    x264_picture_t in;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_NV12;
    in.img.i_plane = 2;
    // Expects a tightly packed picture: both planes use the width as stride, and the interleaved
    // chroma follows the luma directly, at byte 921600 for 1280x720. The casts only satisfy
    // libx264's field type.
    in.img.i_stride[0] = static_cast<int>(open_.width);
    in.img.i_stride[1] = static_cast<int>(open_.width);
    in.img.plane[0] = const_cast<uint8_t*>(nv12);
    in.img.plane[1] = const_cast<uint8_t*>(nv12) + size_t{open_.width} * open_.height;
    in.i_type = idr ? X264_TYPE_IDR : (ignore_forced_ > 0 || !fresh ? X264_TYPE_P : X264_TYPE_AUTO);
    if (fresh) in.i_type = X264_TYPE_IDR;
    // Keeps rising when the encoder is reopened, so time stamps do not repeat within one
    // transform.
    in.i_pts = pts_++;
    x264_picture_t out;
    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_encode(x264_, &nals, &count, &in, &out) < 0 || count <= 0) return mf::e_fail;

    // Judged by what came out, not by what was asked for, so the layer pattern and the record
    // follow the real stream.
    const bool is_idr = out.b_keyframe != 0 && out.i_type == X264_TYPE_IDR;
    if (is_idr) frames_since_idr_ = 0;
    static const uint8_t kThree[] = {0, 2, 1, 2};
    const uint32_t layers = open_.layers;
    // The position since the last IDR picture chooses the layer. Three layers run 0, 2, 1, 2, 0
    // and so on, two alternate 0, 1, and an IDR picture is in layer 0. The id is only written into
    // prefix units; it does not change how libx264 predicts.
    const uint8_t tid = layers <= 1 ? 0 : layers == 2 ? frames_since_idr_ % 2 : kThree[frames_since_idr_ % 4];
    ++frames_since_idr_;
    bool prefix = false;
    std::deque<std::vector<uint8_t>> raw;
    std::function<void(std::vector<uint8_t>&)> tamper;
    {
      // Script values are taken out under g_mu and used after it is released, so the tamper
      // function may lock it itself. mu_ is still held then, so tamper must not call into this
      // transform.
      std::lock_guard<std::mutex> g(g_mu);
      prefix = g_script.prefix_units;
      if (!g_script.raw_outputs.empty()) {
        raw.push_back(std::move(g_script.raw_outputs.front()));
        g_script.raw_outputs.pop_front();
      }
      tamper = g_script.tamper;
    }

    au->clear();
    for (int i = 0; i < count; ++i) {
      // libx264 puts a start code before each unit, of three or four bytes. It is stripped so all
      // units can get the same one: 00 00 00 01 67 is reduced to 67. A unit with nothing left is
      // skipped.
      const uint8_t* p = nals[i].p_payload;
      int n = nals[i].i_payload;
      // Every unit gets a three-byte start code.
      while (n > 0 && p[0] == 0) {
        ++p;
        --n;
      }
      if (n > 0 && p[0] == 1) {
        ++p;
        --n;
      }
      if (n <= 0) continue;
      // The low five bits of the header are the unit type; 1 and 5 are the slices of ordinary and
      // IDR pictures, the ones a prefix unit goes in front of.
      const int type = p[0] & 0x1F;
      if (prefix && (type == 1 || type == 5)) {
        // A prefix unit: the byte after its header holds the temporal id in its low two bits;
        // the next two bytes repeat it where the scalable extension keeps it.
        put_start_code(au);
        // Keeps the importance bits of the slice and changes the type to 14: a slice header 0x65
        // gives 0x6E, and 0x41 gives 0x4E.
        au->push_back(static_cast<uint8_t>((p[0] & 0x60) | 14));
        // An IDR slice in layer 0 gives 0xC0, another slice in layer 2 gives 0x82. The last byte
        // below repeats the id in its top three bits: layer 2 gives 0x47.
        au->push_back(static_cast<uint8_t>(0x80 | (type == 5 ? 0x40 : 0) | tid));
        au->push_back(0x80);
        au->push_back(static_cast<uint8_t>((tid << 5) | 0x07));
      }
      put_start_code(au);
      au->insert(au->end(), p, p + n);
    }
    // A scripted unit replaces the encoded one, one per frame, but the encoder has still run. Its
    // state and the record advance as for an ordinary frame.
    if (!raw.empty()) *au = std::move(raw.front());
    if (tamper) tamper(*au);

    std::lock_guard<std::mutex> g(g_mu);
    ++g_record.frames_in;
    if (is_idr) ++g_record.idr_frames;
    // Describes the settings in use for this frame, taken from open_ and not from values still
    // waiting to be applied.
    g_record.width = open_.width;
    g_record.height = open_.height;
    g_record.profile = open_.profile;
    g_record.bitrate = open_.bitrate;
    g_record.qp = open_.qp;
    g_record.rate_control_mode = open_.rc_mode;
    g_record.temporal_layers = open_.layers;
    g_record.slice_rows = open_.slice_mode == mf::slice_control_mode_mb_row ? open_.slice_rows : 0;
    g_record.cabac = open_.cabac;
    return mf::s_ok;
  }

  std::atomic<uint32_t> refs_{1};
  // Friendly name of the activation that made this transform; the record counts delivered frames
  // under it.
  const std::string name_;
  transform_attributes* attributes_ = nullptr;

  std::mutex mu_;  // everything below up to the events
  bool shut_ = false;
  bool in_ok_ = false, out_ok_ = false;
  uint32_t in_w_ = 0, in_h_ = 0;
  encoder_settings pending_;  // from the media types
  std::map<mf::guid, mf::variant, guid_less> values_;
  bool streaming_ = false;
  int credit_ = 0;  // need-input events sent and not yet answered by input
  std::deque<std::vector<uint8_t>> outputs_;
  bool stream_change_open_ = false;
  bool force_key_ = false, force_after_ignore_ = false, bitrate_changed_ = false;
  int ignore_forced_ = 0;
  x264_t* x264_ = nullptr;
  x264_param_t params_{};
  // What x264_ was opened with, including bitrate and layers changed since. Meaningful only while
  // x264_ is set; compare pending_, which is what the media types ask for.
  encoder_settings open_;
  uint32_t frames_since_idr_ = 0;
  int64_t pts_ = 0;
  int unencoded_answered_ = 0;  // frames answered without libx264 (the script's first frames)

  // Guards the event members below. Separate from mu_ so that events can be queued and awaited
  // while another thread is encoding.
  std::mutex ev_mu_;
  std::condition_variable ev_cv_;
  std::deque<mf::media_event*> events_;
  mf::async_callback* waiting_ = nullptr;
  mf::unknown* waiting_state_ = nullptr;
  // Callbacks dispatched and not yet finished. Each path that raises it must lower it again and
  // notify ev_cv_, or shutdown_events waits for ever.
  int inflight_ = 0;
  bool ev_shut_ = false;
};

// ---- enumeration --------------------------------------------------------------------------------

class activation final : public with_attributes<mf::activate> {
 public:
  explicit activation(const transform_desc& d) : desc_(d) {
    // With fail_name the attribute is simply absent, so a caller asking for the name gets
    // mf_e_attributenotfound while the activation still works.
    if (!d.fail_name) set_string(mf::mft_friendly_name_attribute(), d.friendly_name.c_str());
  }
  mf::hresult query_interface(const mf::guid& iid, void** out) override {
    if (out == nullptr) return mf::e_pointer;
    *out = nullptr;
    if (answers(iid) || iid == mf::iid_activate()) return hand_out(static_cast<mf::activate*>(this), out);
    return mf::e_nointerface;
  }
  mf::hresult activate_object(const mf::guid& iid, void** out) override {
    if (out == nullptr) return mf::e_pointer;
    *out = nullptr;
    if (desc_.fail_activate) return mf::e_fail;
    std::lock_guard<std::mutex> l(mu_);
    if (object_ == nullptr) {
      // Built before g_mu is taken, because the constructor records an attribute under that mutex.
      // The activation keeps the first reference; query_interface adds the caller's.
      object_ = new encoder_transform(desc_.friendly_name);
      std::lock_guard<std::mutex> g(g_mu);
      ++g_record.activations;
      g_record.activated.push_back(desc_.friendly_name);
    }
    return object_->query_interface(iid, out);
  }
  mf::hresult shutdown_object() override {
    std::lock_guard<std::mutex> l(mu_);
    // The object is shut down but kept, so a later activate_object returns the same dead
    // transform. Only detach_object clears the way for a new one.
    if (object_ != nullptr) object_->shutdown();
    return mf::s_ok;
  }
  mf::hresult detach_object() override {
    std::lock_guard<std::mutex> l(mu_);
    if (object_ != nullptr) object_->release();
    object_ = nullptr;
    return mf::s_ok;
  }

 private:
  ~activation() override {
    // Drops the activation's reference only; a transform the caller still holds goes on living.
    if (object_ != nullptr) object_->release();
  }
  const transform_desc desc_;
  std::mutex mu_;
  encoder_transform* object_ = nullptr;
};

// ---- entry points -------------------------------------------------------------------------------

mf::hresult Startup(uint32_t version, uint32_t) {
  {
    std::lock_guard<std::mutex> l(g_mu);
    if (g_script.fail_startup) return mf::e_fail;
    // Only the high half of the version must match: 0x20070 and 0x20010 both have 2 there, while
    // 0x10070 is refused. Refused start-ups are neither counted nor do they start the queue.
    if ((version >> 16) != (mf::mf_version >> 16)) return mf::e_invalidarg;
    ++g_record.startups;
  }
  queue().start();
  return mf::s_ok;
}

mf::hresult Shutdown() {
  {
    std::lock_guard<std::mutex> l(g_mu);
    ++g_record.shutdowns;
  }
  // Called without g_mu, since stopping may wait for jobs that need that mutex to record
  // themselves.
  queue().stop();
  return mf::s_ok;
}

mf::hresult EnumEx(const mf::guid& category, uint32_t flags, const mf::register_type_info* input,
                   const mf::register_type_info* output, mf::activate*** out, uint32_t* count) {
  if (out == nullptr || count == nullptr) return mf::e_pointer;
  *out = nullptr;
  *count = 0;
  std::vector<transform_desc> offered;
  {
    std::lock_guard<std::mutex> l(g_mu);
    ++g_record.enumerations;
    if (g_script.fail_enum) return mf::e_fail;
    // Copied so the activations can be created without the lock; each then keeps its own copy of
    // its description.
    offered = g_script.transforms;
  }
  const bool matches = category == mf::mft_category_video_encoder() && (flags & mf::mft_enum_flag_hardware) != 0 &&
                       (input == nullptr || (input->major_type == mf::mf_media_type_video() &&
                                             input->subtype == mf::mf_video_format_nv12())) &&
                       (output == nullptr || (output->major_type == mf::mf_media_type_video() &&
                                              output->subtype == mf::mf_video_format_h264()));
  // No match is a success with a null array and a count of 0. The hardware flag is required; the
  // other enumeration flags are not looked at.
  if (!matches || offered.empty()) return mf::s_ok;
  auto** array = static_cast<mf::activate**>(std::malloc(sizeof(mf::activate*) * offered.size()));
  if (array == nullptr) return mf::e_outofmemory;
  // Each entry carries one reference for the caller, who releases the objects first and then frees
  // the array.
  for (size_t i = 0; i < offered.size(); ++i) array[i] = new activation(offered[i]);
  *out = array;
  *count = static_cast<uint32_t>(offered.size());
  return mf::s_ok;
}

mf::hresult CreateMediaType(mf::media_type** out) {
  if (out == nullptr) return mf::e_pointer;
  *out = new media_type_impl;
  return mf::s_ok;
}

mf::hresult CreateMemoryBuffer(uint32_t max_length, mf::media_buffer** out) {
  if (out == nullptr) return mf::e_pointer;
  *out = new memory_buffer(max_length);
  return mf::s_ok;
}

mf::hresult CreateSample(mf::sample** out) {
  if (out == nullptr) return mf::e_pointer;
  *out = nullptr;
  {
    std::lock_guard<std::mutex> l(g_mu);
    // Affects samples made through this entry point only; the samples process_output provides are
    // created directly.
    if (g_script.fail_create_sample) return mf::e_outofmemory;
  }
  *out = new sample_impl;
  return mf::s_ok;
}

}  // namespace

namespace {

// What "mfplat.dll" exported under the six names before install replaced them (another face of
// the platform may have registered the module); uninstall puts it back.
std::vector<std::pair<std::string, void*>>& replaced_entries() {
  static std::vector<std::pair<std::string, void*>> entries;
  return entries;
}

const char* const kSimEntryNames[] = {"MFStartup", "MFShutdown", "MFTEnumEx", "MFCreateMediaType",
                                      "MFCreateMemoryBuffer", "MFCreateSample"};

}  // namespace

void install() {
  // A second install keeps what the first one replaced.
  if (auto& saved = replaced_entries(); saved.empty()) {
    // The module is loaded only if nobody has it yet, just to read the present addresses, and then
    // unloaded again. A name it does not export is saved as null, so the list is filled either way
    // and a second install skips this step.
    plat::module::module_handle m = plat::module::find_loaded(mf::mfplat_module_name());
    const bool loaded_here = m == nullptr;
    if (loaded_here) m = plat::module::load(mf::mfplat_module_name());
    for (const char* name : kSimEntryNames) saved.emplace_back(name, m ? plat::module::symbol(m, name) : nullptr);
    if (loaded_here && m) plat::module::unload(m);
  }
  // The inner cast to the declared function type lets the compiler check each signature before the
  // address becomes an untyped pointer.
  plat::module::register_builtin(
      mf::mfplat_module_name(),
      {{mf::mf_startup_name(), reinterpret_cast<void*>(static_cast<mf::mf_startup_fn>(&Startup))},
       {mf::mf_shutdown_name(), reinterpret_cast<void*>(static_cast<mf::mf_shutdown_fn>(&Shutdown))},
       {mf::mft_enum_ex_name(), reinterpret_cast<void*>(static_cast<mf::mft_enum_ex_fn>(&EnumEx))},
       {mf::mf_create_media_type_name(),
        reinterpret_cast<void*>(static_cast<mf::mf_create_media_type_fn>(&CreateMediaType))},
       {mf::mf_create_memory_buffer_name(),
        reinterpret_cast<void*>(static_cast<mf::mf_create_memory_buffer_fn>(&CreateMemoryBuffer))},
       {mf::mf_create_sample_name(),
        reinterpret_cast<void*>(static_cast<mf::mf_create_sample_fn>(&CreateSample))}});
  // Installing resets script and record, so a test must write its settings after this call.
  std::lock_guard<std::mutex> l(g_mu);
  g_script = script{};
  g_record = record{};
}

void uninstall() {
  // Taken as a copy, because the saved list is cleared below to let the next install save afresh.
  // Without an earlier install the six names are registered as null.
  std::vector<std::pair<std::string, void*>> back = replaced_entries();
  if (back.empty())
    for (const char* name : kSimEntryNames) back.emplace_back(name, nullptr);
  plat::module::register_builtin(mf::mfplat_module_name(), back);
  replaced_entries().clear();
  std::lock_guard<std::mutex> l(g_mu);
  // Only the script is reset; the record stays readable after uninstalling.
  g_script = script{};
}

// These return the shared objects themselves without locking. While transforms may be running,
// hold lock() for as long as the reference is used.
script& settings() { return g_script; }
record& last() { return g_record; }
std::mutex& lock() { return g_mu; }

// Maps a key to the name used in the record. An unlisted key gives an empty name, which
// is_supported and set_value read as "not supported", so a new codec setting must be added to this
// table to be accepted.
std::string key_name(const plat::mf::guid& key) {
  struct entry {
    mf::guid (*id)();
    const char* name;
  };
  static const entry kNames[] = {
      {mf::codecapi_av_low_latency_mode, "LowLatencyMode"},
      {mf::codecapi_av_enc_video_temporal_layer_count, "TemporalLayerCount"},
      {mf::codecapi_av_enc_common_quality_vs_speed, "QualityVsSpeed"},
      {mf::codecapi_av_enc_video_min_qp, "MinQP"},
      {mf::codecapi_av_enc_video_max_qp, "MaxQP"},
      {mf::codecapi_av_enc_mpv_gop_size, "GOPSize"},
      {mf::codecapi_av_enc_slice_control_mode, "SliceControlMode"},
      {mf::codecapi_av_enc_slice_control_size, "SliceControlSize"},
      {mf::codecapi_av_enc_h264_cabac_enable, "CABACEnable"},
      {mf::codecapi_av_enc_common_rate_control_mode, "RateControlMode"},
      {mf::codecapi_av_enc_common_mean_bit_rate, "MeanBitRate"},
      {mf::codecapi_av_enc_video_encode_qp, "EncodeQP"},
      {mf::codecapi_av_enc_video_force_key_frame, "ForceKeyFrame"},
      {mf::mf_transform_async_unlock, "AsyncUnlock"},
      {mf::mft_support_dynamic_format_change, "DynamicFormatChange"},
      {mf::mf_transform_async, "Async"},
  };
  for (const entry& e : kNames)
    if (e.id() == key) return e.name;
  return {};
}

}  // namespace mfsim
