// Fixed-size rings of values, shared by the message queues and the allocator caches.
//
// A ring of n slots holds at most n - 1 values: it is empty when the read and write positions
// meet and full when the slot after the write position is the read position. Nothing grows.
//
//   ring_queue_t        no lock: one writing thread and one reading thread at a time (each
//                       position is written by one side only, published with release)
//   ring_queue_or_mw_t  one reader, many writers: push runs under a lock, pop does not
//   ring_queue_mr_mw_t  many readers and writers: push and pop under one lock
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>

#include "util/lock.h"

namespace tqn {

template <class T>
class ring_queue_t {
 public:
  // A ring whose slots cannot be allocated holds nothing (valid() is false).
  explicit ring_queue_t(size_t n) : n_(n < 1 ? 1 : n), slots_(new (std::nothrow) T[n_]()) {
    if (!slots_) n_ = 1;
  }
  ring_queue_t(const ring_queue_t&) = delete;
  ring_queue_t& operator=(const ring_queue_t&) = delete;

  // False when full. *was_empty: the reader had taken everything before this value, judged
  // after the push, so a reader that is just finishing its last value cannot miss it.
  bool push(T v, bool* was_empty = nullptr) {
    const size_t w = write_.load(std::memory_order_relaxed);
    const size_t next = w + 1 == n_ ? 0 : w + 1;
    if (next == read_.load(std::memory_order_acquire)) return false;
    slots_[w] = v;
    write_.store(next, std::memory_order_seq_cst);
    if (was_empty) *was_empty = read_.load(std::memory_order_seq_cst) == w;
    return true;
  }
  // False when empty.
  bool pop(T* out) {
    const size_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_seq_cst)) return false;
    *out = slots_[r];
    read_.store(r + 1 == n_ ? 0 : r + 1, std::memory_order_seq_cst);
    return true;
  }
  bool empty() const {
    return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire);
  }
  // Sequentially consistent loads: a writer that marked a refusal with a seq_cst store and then
  // asks again sees the room a reader's pop made before that reader could see the mark.
  bool full() const {
    const size_t w = write_.load(std::memory_order_seq_cst);
    return (w + 1 == n_ ? 0 : w + 1) == read_.load(std::memory_order_seq_cst);
  }
  // Values held at the moment of the call.
  size_t size() const {
    const size_t r = read_.load(std::memory_order_acquire);
    const size_t w = write_.load(std::memory_order_acquire);
    return w >= r ? w - r : n_ - r + w;
  }
  size_t slots() const { return n_; }
  bool valid() const { return slots_ != nullptr; }

 private:
  size_t n_;
  std::unique_ptr<T[]> slots_;
  std::atomic<size_t> read_{0};
  std::atomic<size_t> write_{0};
};

template <class T>
class ring_queue_or_mw_t {
 public:
  explicit ring_queue_or_mw_t(size_t n) : ring_(n) {}
  bool push(T v, bool* was_empty = nullptr) {
    std::lock_guard<thread_mutex_recursive> guard(lock_);
    return ring_.push(v, was_empty);
  }
  bool pop(T* out) { return ring_.pop(out); }
  bool empty() const { return ring_.empty(); }
  bool full() const { return ring_.full(); }
  size_t size() const { return ring_.size(); }
  size_t slots() const { return ring_.slots(); }
  bool valid() const { return ring_.valid(); }

 private:
  thread_mutex_recursive lock_;
  ring_queue_t<T> ring_;
};

template <class T>
class ring_queue_mr_mw_t : public safe_obj<ring_queue_mr_mw_t<T>, thread_mutex_recursive> {
 public:
  explicit ring_queue_mr_mw_t(size_t n) : ring_(n) {}
  bool push(T v, bool* was_empty = nullptr) {
    auto_lock<const ring_queue_mr_mw_t> hold(*this);
    return ring_.push(v, was_empty);
  }
  bool pop(T* out) {
    auto_lock<const ring_queue_mr_mw_t> hold(*this);
    return ring_.pop(out);
  }
  bool empty() const { return ring_.empty(); }
  bool full() const { return ring_.full(); }
  size_t size() const { return ring_.size(); }
  size_t slots() const { return ring_.slots(); }
  bool valid() const { return ring_.valid(); }

 private:
  ring_queue_t<T> ring_;
};

}  // namespace tqn
