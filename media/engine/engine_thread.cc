#include "media/engine/engine_thread.h"

#include <chrono>

namespace Pelam {

void CThread::Join() {
  if (handle_) {
    if (handle_->id() == plat::thread::current_id()) {
      handle_->detach();
    } else {
      handle_->join(plat::sync::kInfinite);
    }
    handle_.reset();
  }
  routine_ = nullptr;
  arg_ = nullptr;
}

bool start_thread(CThread* record, ThreadRoutine routine, void* arg, const char* name) {
  if (record == nullptr || routine == nullptr) return false;
  record->Join();
  record->routine_ = routine;
  record->arg_ = arg;
  auto t = std::make_unique<plat::thread::thread>();
  if (!t->start([routine, arg] { routine(arg); }, name ? name : "")) {
    record->routine_ = nullptr;
    record->arg_ = nullptr;
    return false;
  }
  record->handle_ = std::move(t);
  return true;
}

bool IsThreadRunning(const CThread* record) { return record != nullptr && record->IsRunning(); }

void SleepMs(uint32_t ms) { plat::thread::sleep_ms(ms); }

CConditionVariable::CConditionVariable(Mode mode) : system_(mode == Mode::kSystem) {
  if (!system_) {
    wake_one_ = std::make_unique<plat::sync::event>(false, false);
    wake_all_ = std::make_unique<plat::sync::event>(true, false);
  }
}

CConditionVariable::~CConditionVariable() = default;

bool CConditionVariable::WaitTimeout(plat::sync::critical_section& lock, uint32_t ms) {
  if (system_) {
    if (ms == plat::sync::kInfinite) {
      cv_.wait(lock);
      return true;
    }
    return cv_.wait_for(lock, std::chrono::milliseconds(ms)) == std::cv_status::no_timeout;
  }
  internal_.enter();
  ++waiters_;
  internal_.leave();
  lock.leave();
  plat::sync::waitable* objects[2] = {wake_one_.get(), wake_all_.get()};
  uint32_t r = plat::sync::wait_any(objects, 2, ms);
  internal_.enter();
  --waiters_;
  if (r == plat::sync::wait_object_0 + 1 && waiters_ == 0) wake_all_->reset();
  internal_.leave();
  lock.enter();
  return r == plat::sync::wait_object_0 || r == plat::sync::wait_object_0 + 1;
}

void CConditionVariable::Wake() {
  if (system_) {
    cv_.notify_one();
    return;
  }
  internal_.enter();
  if (waiters_ > 0) wake_one_->set();
  internal_.leave();
}

void CConditionVariable::WakeAll() {
  if (system_) {
    cv_.notify_all();
    return;
  }
  internal_.enter();
  if (waiters_ > 0) wake_all_->set();
  internal_.leave();
}

}  // namespace Pelam
