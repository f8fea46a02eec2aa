// Reference-counted objects of the tqn libraries: the query interface, the counting interface,
// the embeddable counter with its two lock policies, the thread checker of single-thread
// objects and the owning pointers.
//
// An object is asked for an interface by a 32-bit identifier and a version; there is no RTTI in
// the contract. Every object answers (kIidMain, 0) with its main pointer and (kIidRefCount, 1)
// with the counter that its add_ref and release use.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/thread/thread.h"

namespace tqn {

constexpr uint32_t kIidMain = 0xD2714AE1u;
constexpr int kIidMainVersion = 0;
constexpr uint32_t kIidRefCount = 0x7034D58Du;
constexpr int kIidRefCountVersion = 1;

class queriable_it {
 public:
  virtual void* query_it(uint32_t iid, int version) = 0;

 protected:
  virtual ~queriable_it() = default;
};

class ref_count_it : public queriable_it {
 public:
  virtual int add_ref() = 0;
  virtual int release() = 0;
  virtual int count() = 0;
  virtual void delete_this() = 0;
  ~ref_count_it() override = default;
};

// Records the operating-system thread that constructed it.
class thread_checker {
 public:
  thread_checker() : thread_id_(plat::thread::current_id()) {}
  virtual ~thread_checker() = default;
  plat::thread::thread_id checked_thread_id() const { return thread_id_; }
  bool is_current() const { return thread_id_ == plat::thread::current_id(); }

 private:
  plat::thread::thread_id thread_id_;
};

class null_lock {};
class null_lock_checker : public thread_checker {};

template <class Lock>
class ref_count_t;

// Atomic counter: any thread may add and release; exactly one releaser sees 0.
template <>
class ref_count_t<null_lock> : public ref_count_it {
 public:
  void* query_it(uint32_t iid, int version) override {
    if (iid == kIidRefCount && version == kIidRefCountVersion) return static_cast<ref_count_it*>(this);
    return nullptr;
  }
  int add_ref() override {
    count_.fetch_add(1, std::memory_order_relaxed);
    return count_.load(std::memory_order_relaxed);
  }
  int release() override {
    int now = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (now == 0) delete_this();
    return now;
  }
  int count() override { return count_.load(std::memory_order_relaxed); }
  void delete_this() override { delete this; }

 protected:
  ~ref_count_t() override = default;

 private:
  std::atomic<int32_t> count_{0};
};

// Plain counter of an object that lives on the thread that created it.
template <>
class ref_count_t<null_lock_checker> : public ref_count_it, public null_lock_checker {
 public:
  void* query_it(uint32_t iid, int version) override {
    if (iid == kIidRefCount && version == kIidRefCountVersion) return static_cast<ref_count_it*>(this);
    return nullptr;
  }
  int add_ref() override { return ++count_; }
  int release() override {
    int now = --count_;
    if (now == 0) delete_this();
    return now;
  }
  int count() override { return count_; }
  void delete_this() override { delete this; }

 protected:
  ~ref_count_t() override = default;

 private:
  int32_t count_ = 0;
};

// Forwards the counting slots of every interface a class implements to its ref_count_t base.
// Use inside the class body of a class that answers query_it itself.
#define TQN_REF_COUNT_FORWARD(counter)                    \
  int add_ref() override { return counter::add_ref(); }   \
  int release() override { return counter::release(); }   \
  int count() override { return counter::count(); }       \
  void delete_this() override { counter::delete_this(); }

// TQN_REF_COUNT_FORWARD, and the query for the main pointer answered with main_type.
#define TQN_REF_COUNT_IMPL(counter, main_type)                               \
  void* query_it(uint32_t iid, int version) override {                       \
    if (iid == ::tqn::kIidMain && version == ::tqn::kIidMainVersion)         \
      return static_cast<main_type*>(this);                                  \
    return counter::query_it(iid, version);                                  \
  }                                                                          \
  TQN_REF_COUNT_FORWARD(counter)

// Owning pointer: holds one reference on T.
template <class T>
class ref_auto_ptr {
 public:
  ref_auto_ptr() = default;
  ref_auto_ptr(T* p) : p_(p) {  // NOLINT: implicit, as a raw pointer converts
    if (p_) p_->add_ref();
  }
  ref_auto_ptr(const ref_auto_ptr& o) : ref_auto_ptr(o.p_) {}
  ref_auto_ptr(ref_auto_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~ref_auto_ptr() {
    if (p_) p_->release();
  }
  ref_auto_ptr& operator=(T* p) {
    if (p == p_) return *this;
    // Add before releasing: the old object may be what keeps p alive.
    if (p) p->add_ref();
    T* old = p_;
    p_ = p;
    if (old) old->release();
    return *this;
  }
  ref_auto_ptr& operator=(const ref_auto_ptr& o) { return *this = o.p_; }
  ref_auto_ptr& operator=(ref_auto_ptr&& o) noexcept {
    if (this != &o) {
      T* old = p_;
      p_ = std::exchange(o.p_, nullptr);
      if (old) old->release();
    }
    return *this;
  }
  void reset() {
    T* old = std::exchange(p_, nullptr);
    if (old) old->release();
  }
  // Gives up the reference without releasing it.
  T* detach() { return std::exchange(p_, nullptr); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const T* p) const { return p_ == p; }

 private:
  T* p_ = nullptr;
};

// Holds a reference on the counter behind an interface pointer.
template <class I>
class interface_ref_ptr {
 public:
  interface_ref_ptr() = default;
  explicit interface_ref_ptr(I* p) { assign(p); }
  interface_ref_ptr(const interface_ref_ptr&) = delete;
  interface_ref_ptr& operator=(const interface_ref_ptr&) = delete;
  ~interface_ref_ptr() { reset(); }

  interface_ref_ptr& operator=(I* p) {
    if (p == p_) return *this;
    // Release comes first here, unlike ref_auto_ptr.
    reset();
    assign(p);
    return *this;
  }
  void reset() {
    ref_count_it* c = std::exchange(counter_, nullptr);
    p_ = nullptr;
    if (c) c->release();
  }
  I* get() const { return p_; }
  I* operator->() const { return p_; }
  ref_count_it* counter() const { return counter_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  void assign(I* p) {
    p_ = p;
    if (p) {
      counter_ = static_cast<ref_count_it*>(p->query_it(kIidRefCount, kIidRefCountVersion));
      if (counter_) counter_->add_ref();
    }
  }
  I* p_ = nullptr;
  ref_count_it* counter_ = nullptr;
};

}  // namespace tqn
