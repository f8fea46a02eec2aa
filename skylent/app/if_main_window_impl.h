// The render side of the main window, written once for the window class T that derives from it:
// the main render that the media player draws into, the count of senders that want the render
// view, and the controller of the per-sender video windows. It answers the main window's slots 2
// to 5 and 21 to 26; every other slot is T's. T provides clear_panel() (the song panel is
// dropped) and show_original_size() (the instruction window back at its resting place), which
// the render view's close calls, and the picture sizes of the main render (on_video_size).
#pragma once

#include <atomic>
#include <cstdint>

#include "Common/print_message.h"
#include "skylent/app/main_window.h"
#include "skylent/app/windows/sk_video_window_controller.h"
#include "skylent/app/windows/video_render.h"

#define IMPL_LOG(...) print_message("if_main_window_impl.hpp", __func__, 1, __VA_ARGS__)

template <class T>
class if_main_window_impl : public if_main_window, public video_render_sink {
 public:
  // The media player draws into the main render.
  void* get_render_target() override { return static_cast<Pelam::ITqnUnknown*>(&render_); }
  // Clearing waits for a picture the listener is handling (the render lock).
  void set_sharing_data_handler(video_render_content_sink* l) override { render_.set_listener(l); }
  // Counts the senders that want the render view: true when this call opens it (the first) or
  // closes it (the last, or type 9, which closes it whatever the count).
  bool show_render(bool show, int32_t type) override;
  // Whether show_render(false, type) would close the render view.
  bool will_render_hide(int32_t type) override;

  // The per-sender video windows, through the controller's thread.
  int32_t add_window(const sk_window_rect* r) override { return r ? controller_.add_window(*r) : 0; }
  bool remove_window(int32_t id) override { return controller_.remove_window(id); }
  bool attach_render(int32_t id, bool attach) override { return controller_.attach_render(id, attach); }
  bool move_window(int32_t id, const sk_window_rect* r) override {
    return r != nullptr && controller_.move_window(id, *r);
  }
  bool show_render_window(int32_t id, bool show) override {
    IMPL_LOG("show render window: %d, %d", id, show ? 1 : 0);
    return controller_.show_window(id, show);
  }
  void* get_render_of_render_window(int32_t id) override {
    video_render* r = controller_.get_render(id);
    void* target = r ? static_cast<Pelam::ITqnUnknown*>(r) : nullptr;
    IMPL_LOG("get render window: %d, %p", id, target);
    return target;
  }

  sk_video_window_controller_win& controller() { return controller_; }
  int32_t render_count() const { return count_.load(); }

 protected:
  // The main render reports its picture sizes to T.
  if_main_window_impl() : render_(this) {}
  ~if_main_window_impl() override = default;

  main_video_render render_;
  std::atomic<int32_t> count_{0};
  // The kinds of shown data (bit n: show type n) that the count holds, one count each.
  std::atomic<uint32_t> shown_{0};
  bool mirroring_data_ = false;
  bool airplay_data_ = false;
  sk_video_window_controller_win controller_;  // its thread starts with the main window object

 private:
  // A hide takes back the count of the data it ends (4 sound, 5 AirPlay, 6 mirroring, 7 media
  // or the share proxy), or of another shown kind when that one is not counted.
  void forget_shown(int32_t hide_type);
  T& window() { return *static_cast<T*>(this); }
};

template <class T>
bool if_main_window_impl<T>::show_render(bool show, int32_t type) {
  IMPL_LOG("show render start: %d, %d, %d, %d", render_active_flag().load() ? 1 : 0, show ? 1 : 0, type,
      count_.load());
  bool ok = false;
  int32_t after = -100;
  const uint32_t bit = type >= 0 && type < 4 ? 1u << type : 0u;
  if (show && bit && (shown_.load() & bit)) {
    // This kind of data is shown already (its start came twice): it opens nothing more, so
    // that its one end closes the view.
    after = count_.load();
    IMPL_LOG("render shown already: %d, %d", type, after);
  } else if (show) {
    shown_.fetch_or(bit);
    after = count_.fetch_add(1) + 1;
    if (after > 0) {
      IMPL_LOG("set window resizable: %d", 1);
      if (type > 0) window().clear_panel();
      if (type == 2) mirroring_data_ = true;
      if (type == 1) airplay_data_ = true;
      render_.start();
      ok = after == 1;
    }
  } else if (count_.load() > 0) {
    if (type == 6 && !mirroring_data_) {
      IMPL_LOG("close mirror server without data: %d", -100);
      after = -100;
    } else if (type == 5 && !airplay_data_) {
      IMPL_LOG("close airplay server without data: %d", -100);
      after = -100;
    } else {
      after = count_.fetch_sub(1) - 1;
      if (after < 0) {
        count_.store(0);
        after = 0;
      }
      forget_shown(type);
      if (after == 0 || type == 9) {
        count_.store(0);
        after = 0;
        window().clear_panel();
        render_.stop();
        IMPL_LOG("set window resizable: %d", 0);
        mirroring_data_ = false;
        airplay_data_ = false;
        shown_.store(0);
        window().show_original_size();
        render_.clear_last_size();
        ok = true;
      }
    }
  }
  IMPL_LOG("show render: %s, %d, %s, %d, %d", ok ? "ok" : "fail", after, show ? "show" : "hide", type,
      render_active_flag().load() ? 1 : 0);
  return ok;
}

template <class T>
void if_main_window_impl<T>::forget_shown(int32_t hide_type) {
  const uint32_t shown = shown_.load();
  uint32_t pick = 0;
  switch (hide_type) {
    case 4: pick = shown & 1u; break;
    case 5: pick = shown & 2u; break;
    case 6: pick = shown & 4u; break;
    case 7: pick = (shown & 8u) ? 8u : shown & 2u; break;
    default: break;
  }
  if (!pick) pick = shown & (~shown + 1);  // the lowest shown kind
  shown_.fetch_and(~pick);
}

template <class T>
bool if_main_window_impl<T>::will_render_hide(int32_t type) {
  if ((type == 6 && !mirroring_data_) || (type == 5 && !airplay_data_)) {
    IMPL_LOG("will render hide: (false)%d", type);
    return false;
  }
  return count_.load() == 1;
}

#undef IMPL_LOG
