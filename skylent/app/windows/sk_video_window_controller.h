// The per-sender video windows: the room application opens, attaches, moves, shows and closes
// extra video windows at rectangles of its choice, one per identifier. The threaded controller
// hands every request to its own thread, which owns the windows and runs their procedures, so
// RPC threads never touch them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "Common/critical_section.h"
#include "skylent/app/windows/message_loop.h"
#include "skylent/app/windows/sk_video_window.h"

// The window table with its lock, shared by the controller and its thread: a thread that has
// to be left running at exit keeps it, so it never works on freed memory.
struct sk_video_window_table {
  using window_factory = std::function<std::unique_ptr<if_video_window>()>;
  struct entry {
    std::unique_ptr<if_video_window> window;  // null while the identifier is only reserved
    sk_window_rect rect;
  };
  std::map<int32_t, entry> windows;
  critical_section_t lock;  // every change, and every look-up from another thread
  std::atomic<bool> topmost{false};
  std::function<int32_t()> id_source;
  window_factory factory;
  // What removing identifier 0 does (the controller's remove_all, which may post it).
  std::function<bool()> remove_all_request;

  // The controller's plain operations, run on the controller thread.
  bool add_window(int32_t* id, const sk_window_rect& r);
  bool remove_window(int32_t id);
  bool show_window(int32_t id, bool show);
  bool attach_render(int32_t id, bool attach);
  bool move_window(int32_t id, const sk_window_rect& r);
  bool remove_all();
  // An identifier (1..32767) that is not in the table, reserved under the lock; 0 when none.
  int32_t reserve(const sk_window_rect& r);
  void release_reservation(int32_t id);
};

class sk_video_window_controller {
 public:
  using window_factory = sk_video_window_table::window_factory;

  sk_video_window_controller();
  virtual ~sk_video_window_controller();
  sk_video_window_controller(const sk_video_window_controller&) = delete;
  sk_video_window_controller& operator=(const sk_video_window_controller&) = delete;

  virtual bool add_window(int32_t* id, const sk_window_rect& r);              // 1
  virtual int32_t add_window(const sk_window_rect& r);                        // 2
  virtual bool remove_window(int32_t id);                                     // 3
  virtual bool show_window(int32_t id, bool show);                            // 4
  virtual bool attach_render(int32_t id, bool attach);                        // 5
  virtual bool move_window(int32_t id, const sk_window_rect& r);              // 6
  virtual video_render* get_render(int32_t id);                               // 7
  virtual void set_top(bool topmost);                                         // 8
  virtual bool remove_all();                                                  // 9

  // Hooks: where identifiers come from (tests force collisions) and how windows are made
  // (tests make ones that fail). Set before the first request.
  void set_id_source(std::function<int32_t()> source);
  void set_window_factory(window_factory factory);
  // Identifiers with a window (reservations not counted).
  size_t window_count();
  bool has_window(int32_t id);
  // Whether the identifier is in the table at all (window or reservation).
  bool is_registered(int32_t id);
  // Identifiers in the table, reservations included.
  size_t registered_count();

 protected:
  std::shared_ptr<sk_video_window_table> table_;
};

class sk_video_window_controller_win final : public sk_video_window_controller, public CMessageFilter {
 public:
  static constexpr uint32_t kMsgQuit = 0x400 + 48;       // 1072
  static constexpr uint32_t kMsgAdd = 0x400 + 49;        // 1073
  static constexpr uint32_t kMsgRemove = 0x400 + 50;     // 1074
  static constexpr uint32_t kMsgShow = 0x400 + 51;       // 1075
  static constexpr uint32_t kMsgRemoveAll = 0x400 + 52;  // 1076
  static constexpr uint32_t kMsgAttach = 0x400 + 53;     // 1077
  static constexpr uint32_t kMsgMove = 0x400 + 54;       // 1078
  static constexpr uint32_t kMsgFlush = 0x400 + 55;      // 1079
  // How long get_render waits for a window whose adding is still queued.
  static constexpr uint32_t kFlushWaitMs = 10000;

  // Starts the controller thread; requests can be posted once the constructor returned.
  sk_video_window_controller_win();
  ~sk_video_window_controller_win() override;

  int32_t add_window(const sk_window_rect& r) override;
  bool remove_window(int32_t id) override;
  bool show_window(int32_t id, bool show) override;
  bool attach_render(int32_t id, bool attach) override;
  bool move_window(int32_t id, const sk_window_rect& r) override;
  bool remove_all() override;
  // A window that is still being made (its identifier only reserved) is waited for: the
  // render of a window just added is there for the caller that asks next.
  video_render* get_render(int32_t id) override;
  using sk_video_window_controller::add_window;

  bool PreTranslateMessage(plat::win::msg* m) override;

  uint32_t thread_id() const;
  // Tests: how long destruction waits for the thread (120 000 ms).
  void set_stop_wait_ms_for_testing(uint32_t ms) { stop_wait_ms_ = ms; }
  // Tests: whether the last destruction gave up on the thread and left it running.
  static bool last_thread_detached_for_testing();

 private:
  struct thread_data;
  bool post(uint32_t message, uintptr_t wparam, intptr_t lparam);
  // Returns once the thread has handled every request posted before (or after wait_ms).
  bool flush(uint32_t wait_ms);

  std::shared_ptr<thread_data> thread_;
  uint32_t stop_wait_ms_ = 120000;
};
