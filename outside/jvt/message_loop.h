// The UI-thread loop. Each thread has at most one Jvt::MessageLoop. A pass waits with one
// plat::sync::wait_any over the loop's task event, the waitables the host added (the room's
// plat::process::stop_request()) and, when the loop runs on the adopted tqn thread, that
// thread's notifier; it wakes at the next plat::clock due time of its timers (a fake clock
// wakes it through its listener). Tasks posted from any thread run in posting order. Window-less
// timers (CTimer) tick as Windows timer messages do: only when no task waits, at most once per
// pass, and never in a burst after a stall.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace plat::sync {
class waitable;
}

namespace Jvt {

class CTimer;

class MessageLoop {
 public:
  MessageLoop();  // binds to the calling thread (one per thread)
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // The calling thread's loop, made on first use.
  static MessageLoop* current();
  // The calling thread's loop when it has one, else null (never makes one).
  static MessageLoop* existing();

  // Any thread.
  void PostTask(std::function<void()> task);
  void Quit();

  // Loop thread.
  // Runs until Quit (or PostQuitMessage); answers the quit code.
  int Run();
  // One pass: waits at most `max_wait_ms` real time (0: only what is ready), runs what woke.
  void RunOnce(uint32_t max_wait_ms);
  // Runs the tasks queued before the call (not those they post, not timers, not idle
  // dispatch); nothing when already inside a task run of this loop. Answers the count run.
  int RunPendingWork();
  // A waitable the loop waits on; fn runs on the loop when it is signalled.
  void AddWaitable(plat::sync::waitable* w, std::function<void()> fn);
  void RemoveWaitable(plat::sync::waitable* w);
  // Include the adopted tqn thread's notifier and run tqn::util_run_once() after each wake
  // (and at its wait time while it has tqn timers). Call on the adopted thread.
  bool AttachTqnThread();
  // Runs after each pass (the application provider's idle dispatch hooks here).
  void SetIdleHook(std::function<void()> fn);

  bool quit_requested() const;

  // Timer bookkeeping (CTimer).
  void AddTimer(CTimer* t);
  void RemoveTimer(CTimer* t);
  // Quit with a code (PostQuitMessage).
  void set_quit_code(int code);

  struct impl;

 private:
  std::unique_ptr<impl> impl_;
};

// A window-less timer of the calling thread's loop.
class CTimer {
 public:
  CTimer() = default;
  virtual ~CTimer();
  CTimer(const CTimer&) = delete;
  CTimer& operator=(const CTimer&) = delete;

  // Kills a running timer first, then starts one with this interval (ms, at least 1).
  bool Set(uint32_t interval_ms);
  void Kill();
  bool IsRunning() const { return loop_ != nullptr; }

  // The one operation a tick calls.
  virtual void OnTimer() = 0;

 private:
  friend class MessageLoop;
  friend struct MessageLoop::impl;
  MessageLoop* loop_ = nullptr;
  uint32_t interval_ms_ = 0;
  uint64_t due_us_ = 0;  // plat::clock::monotonic_us
};

// Ends the calling thread's RunMainMessageLoop with the code.
void PostQuitMessage(int code);
int RunMainMessageLoop();

// The idle handler the application provider dispatches.
class IKVIdleHandler {
 public:
  virtual int OnIdle() = 0;

 protected:
  ~IKVIdleHandler() = default;
};

// The room application's UI provider (place 6 shows or hides the main window).
class IKVUIProvider {
 public:
  virtual void UIPlace0() {}
  virtual void UIPlace1() {}
  virtual void UIPlace2() {}
  virtual void UIPlace3() {}
  virtual void UIPlace4() {}
  virtual void UIPlace5() {}
  virtual void ShowMainWindow(int show, int reason, int flags) = 0;

 protected:
  ~IKVUIProvider() = default;
};

class IKVAppProvider {
 public:
  virtual ~IKVAppProvider() = default;                              // 0
  virtual void UpdateUIProvider(IKVUIProvider* provider) = 0;       // 1
  virtual int UICommandReceived(int command) = 0;                   // 2
  virtual int RunMainMessageLoop() = 0;                             // 3
  virtual int HandleWebActionURL(const wchar_t* url) = 0;           // 4
  virtual bool AddIdleHandle(IKVIdleHandler* handler) = 0;          // 5
  virtual bool RemoveIdleHandle(IKVIdleHandler* handler) = 0;       // 6
  virtual int InitWebDomain(const wchar_t* domain) = 0;             // 7
  virtual int InitNOSServer(const wchar_t* http, const wchar_t* tcp, uint32_t port) = 0;  // 8
  virtual int InitIPCWindowsClass(const wchar_t* class_name) = 0;   // 9
  virtual void DispatchIdleMessage() = 0;                           // 10
};

// The application object's base: the provider's places 1, 3, 5, 6 and 10.
class CKVAppProxy : public IKVAppProvider {
 public:
  CKVAppProxy();
  ~CKVAppProxy() override;

  void UpdateUIProvider(IKVUIProvider* provider) override;
  int RunMainMessageLoop() override;
  bool AddIdleHandle(IKVIdleHandler* handler) override;
  bool RemoveIdleHandle(IKVIdleHandler* handler) override;
  // Runs each registered handler once, in registration order; a handler removed during the
  // dispatch is not called in it.
  void DispatchIdleMessage() override;

  IKVUIProvider* GetUIProvider() const;
  MessageLoop* GetMessageLoop() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// The worker factory: its default loop is the UI loop.
class IOrvaWorker {
 public:
  virtual void PostTask(std::function<void()> task) = 0;     // 0
  virtual bool IsCurrentThread() const = 0;                  // 1
  virtual void Quit() = 0;                                   // 2
  // 3: "run pending work": the tasks queued before the call only.
  virtual int RunPendingWork() = 0;

 protected:
  ~IOrvaWorker() = default;
};

class OrvaWorkerFactory {
 public:
  // Sets the UI loop (the loop of the thread that calls it first, when not set).
  static void SetDefaultMessageLoop(MessageLoop* loop);
  static IOrvaWorker* GetDefaultMessageLoop();
};

}  // namespace Jvt
