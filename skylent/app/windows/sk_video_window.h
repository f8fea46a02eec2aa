// One per-sender video window: a popup "aux air render" with its own render, which the media
// player can be given as an extra video target. Used on the video window controller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "skylent/app/main_window.h"
#include "skylent/app/windows/video_render.h"
#include "skylent/app/windows/video_render_window.h"

class if_video_window {
 public:
  virtual ~if_video_window() = default;                                   // 0
  virtual bool create(const sk_window_rect& r, bool topmost) = 0;         // 1
  virtual video_render* create_render() = 0;                              // 2
  virtual bool destroy_render() = 0;                                      // 3
  virtual video_render* get_render() = 0;                                 // 4
  virtual bool attach_render(bool attach) = 0;                            // 5
  virtual bool is_attached() = 0;                                         // 6
  virtual bool move(const sk_window_rect& r) = 0;                         // 7
  virtual void set_top(bool topmost) = 0;                                 // 8
  virtual bool show(bool show) = 0;                                       // 9
  virtual bool destroy() = 0;                                             // 10
};

// The media player's configuration call (the protocol registry's config_player): option 6
// attaches and 7 detaches the render targets of a liveplay_render_list_t.
using sk_player_config = std::function<bool(int option, void* value)>;
sk_player_config sk_registry_player_config();

class sk_video_window final : public if_video_window, public video_render_window_sink {
 public:
  explicit sk_video_window(sk_player_config config = sk_registry_player_config()) : config_(std::move(config)) {}
  ~sk_video_window() override;

  bool create(const sk_window_rect& r, bool topmost) override;
  video_render* create_render() override;
  bool destroy_render() override;
  video_render* get_render() override { return render_.get(); }
  bool attach_render(bool attach) override;
  bool is_attached() override { return attached_; }
  bool move(const sk_window_rect& r) override;
  void set_top(bool topmost) override;
  bool show(bool show) override;
  bool destroy() override;
  plat::win::hwnd get_hwnd();                                             // 11

  void on_paint(plat::win::hdc dc) override;
  void on_size(int32_t width, int32_t height) override;
  void on_display_change() override {}

 private:
  std::unique_ptr<video_render_window> window_;
  std::unique_ptr<video_render> render_;
  bool attached_ = false;
  sk_player_config config_;
};
