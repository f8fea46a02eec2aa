// Messages: the unit of all work that crosses threads. A message is created by the sender,
// handed to a queue, popped by the reading thread, executed there (or passed to on_expired when
// its time-out has run out) and released by the reading thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sync/sync.h"
#include "util/thread/ref_count.h"

namespace tqn {

// Message types in use.
namespace msg_type {
constexpr int32_t generic = 0;
constexpr int32_t sync = 3;
constexpr int32_t create_channel = 4;
constexpr int32_t release_channel = 5;
constexpr int32_t stop_thread = 7;
constexpr int32_t deferred = 8;
}  // namespace msg_type

constexpr uint32_t kNoTimeout = 0xFFFFFFFFu;

class msg_it {
 public:
  explicit msg_it(int32_t type, uint8_t flag = 0);
  msg_it(const msg_it&) = delete;
  msg_it& operator=(const msg_it&) = delete;

  // Runs on the target thread.
  virtual void execute() = 0;
  // Ends the message's life; warns when it was created more than 5 s ago.
  virtual void release();
  virtual bool is_expired();
  virtual void on_expired() {}
  virtual int reserved() { return 0; }
  virtual ~msg_it() = default;

  int32_t type() const { return type_; }
  int32_t weight() const { return weight_; }
  void set_weight(int32_t w) { weight_ = w; }
  uint32_t timeout() const { return timeout_; }
  void set_timeout(uint32_t ms) { timeout_ = ms; }
  uint32_t created() const { return created_; }
  uint8_t flag() const { return flag_; }

 protected:
  int32_t type_;
  int32_t weight_ = 1;
  uint32_t timeout_ = kNoTimeout;
  uint32_t created_;
  uint8_t flag_;
};

// What travels through a queue when a message is sent rather than posted. Two owners: the
// sender, which waits on the event, and the queue/reader, which runs and releases it. The
// event lives in the wrapper, so a sender that gave up waiting leaves nothing dangling.
class sync_msg_t final : public msg_it {
 public:
  explicit sync_msg_t(msg_it* msg);

  void execute() override;
  // Reader side: releases the wrapped message, signals the sender, drops the reader's share.
  void release() override;

  void add_ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void drop_ref();
  // Forgets the wrapped message without releasing it (the caller keeps it).
  void forget() { msg_ = nullptr; }
  // Waits for the reader: 0 ran, 13 released without running (its thread stopped first),
  // 16 time-out, 26 abandoned, 999 failure.
  int wait(uint32_t timeout_ms);

 private:
  ~sync_msg_t() override = default;
  std::atomic<int32_t> refs_{1};
  // The sending thread's event when no earlier wrapper still holds it, else a new one: the
  // reader keeps its share until it has signalled, so a sender that gave up or ended leaves it
  // nothing dangling.
  std::shared_ptr<plat::sync::event> event_;
  msg_it* msg_;
  std::atomic<bool> executed_{false};
};

// A type-8 message that applies an operation to a target on the target thread. Holder is a
// plain pointer or a ref_auto_ptr that keeps the target alive until the message dies.
template <class Target, class Holder, class Op>
class deferred_msg_op_t final : public msg_it {
 public:
  explicit deferred_msg_op_t(Target* target) : msg_it(msg_type::deferred), target_(target) {}
  void execute() override { Op()(get(target_)); }

 private:
  static Target* get(Target* p) { return p; }
  static Target* get(const ref_auto_ptr<Target>& p) { return p.get(); }
  Holder target_;
};

// Does nothing: the holder drops its reference when the message is released on the target.
struct empty_oper {
  template <class T>
  void operator()(T*) const {}
};

}  // namespace tqn
