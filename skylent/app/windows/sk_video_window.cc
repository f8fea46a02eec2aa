/*
 * Ties a popup window to a video renderer and hooks that renderer into the player. The usual order
 * is create(), create_render(), attach_render(true), and the destructor undoes it backwards. The
 * window reports paint and size events to this object, which hands them to the renderer if there
 * is one. The player is reached only through the config_ callback, so without it nothing can be
 * attached.
 */
#include "skylent/app/windows/sk_video_window.h"

#include "Common/print_message.h"
#include "liveplay/liveplay.h"
#include "skylent/server/server_protocol.h"

namespace pw = plat::win;

#define WIN_LOG(fn, ...) print_message("..\\..\\app\\windows\\sk_video_window", fn, 1, __VA_ARGS__)

namespace {
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
}  // namespace

// The server object is looked up on each call, not captured when the callback is made.
sk_player_config sk_registry_player_config() {
  return [](int option, void* value) { return sk_server_protocol::new_instance()->config_player(option, value); };
}

sk_video_window::~sk_video_window() {
  // Never left attached to the player nor with a window: the player would draw into freed memory.
  if (attached_) attach_render(false);
  destroy_render();
  destroy();
}

bool sk_video_window::create(const sk_window_rect& r, bool topmost) {
  window_ = std::make_unique<video_render_window>(this);
  pw::hwnd owner = pw::find_window(L"DuredAZERivIzera", L"ORVA Cloud Meetings");
  pw::hwnd w = window_->Create(owner, r.x, r.y, r.width, r.height, L"aux air render", pw::WS_POPUP,
                               topmost ? WS_EX_TOPMOST : 0);
  if (!w && owner) {
    // An owner of another process cannot own a window here: the window goes without one.
    WIN_LOG("sk_video_window::create", "create without owner: %x", static_cast<unsigned>(owner));
    window_->Create(0, r.x, r.y, r.width, r.height, L"aux air render", pw::WS_POPUP, topmost ? WS_EX_TOPMOST : 0);
  }
  return true;
}

// The window handle is read only when the renderer is first made, so create() has to come before;
// otherwise the renderer starts with a null window. Later calls return the same renderer, which
// this object owns.
video_render* sk_video_window::create_render() {
  if (!render_) {
    render_ = std::make_unique<video_render>();
    const pw::hwnd w = window_ ? window_->hwnd() : 0;
    render_->create_render(w ? reinterpret_cast<void*>(w) : nullptr);
  }
  return render_.get();
}

bool sk_video_window::destroy_render() {
  if (render_) {
    WIN_LOG("sk_video_window::destroy_render", "video window render: %p, %llu pictures received",
            static_cast<void*>(render_.get()), static_cast<unsigned long long>(render_->pictures()));
    render_->release_render();
    render_.reset();
  }
  return true;
}

// Needs create_render() first. Option 6 attaches and 7 detaches, with this renderer as the single
// target. attached_ records what was last asked for, not the player's answer, so the destructor
// also detaches after an attach that returned false.
bool sk_video_window::attach_render(bool attach) {
  if (!render_) return false;
  liveplay_render_list_t list;
  list.count = 1;
  list.action = 0;
  list.target[0] = static_cast<Pelam::ITqnUnknown*>(render_.get());
  bool ok = false;
  if (config_) {
    ok = config_(attach ? 6 : 7, &list);
    attached_ = attach;
  }
  WIN_LOG("sk_video_window::attach_render", "attach render: %p, %d, %d", static_cast<void*>(render_.get()),
          attach ? 1 : 0, ok ? 1 : 0);
  if (!attach)
    WIN_LOG("sk_video_window::attach_render", "video window render: %p, %llu pictures received",
            static_cast<void*>(render_.get()), static_cast<unsigned long long>(render_->pictures()));
  return ok;
}

bool sk_video_window::move(const sk_window_rect& r) {
  const pw::hwnd w = get_hwnd();
  if (!w) return false;
  return pw::move_window(w, r.x, r.y, r.width, r.height, true);
}

void sk_video_window::set_top(bool topmost) {
  const pw::hwnd w = get_hwnd();
  if (!w) return;
  WIN_LOG("sk_video_window::set_top", "set video window:%p, %d", reinterpret_cast<void*>(w), topmost ? 1 : 0);
  const uint32_t ex = pw::ex_style(w);
  pw::set_window_long_ptr(w, pw::GWL_EXSTYLE, topmost ? (ex | WS_EX_TOPMOST) : (ex & ~WS_EX_TOPMOST));
}

// ShowWindow returns whether the window was visible before, not whether it succeeded. Showing a
// hidden window therefore returns false and leaves the foreground alone; a second call brings it
// to the front and returns true. Hiding returns true only if it was visible.
bool sk_video_window::show(bool show) {
  const pw::hwnd w = get_hwnd();
  if (!w || !pw::is_window(w)) return false;
  if (show) {
    if (!pw::show_window(w, pw::SW_SHOW)) return false;  // it had been hidden
    pw::set_foreground_window(w);
    return true;
  }
  return pw::show_window(w, pw::SW_HIDE);
}

// Having no window counts as success, so the destructor can call this at any stage.
bool sk_video_window::destroy() {
  const pw::hwnd w = get_hwnd();
  if (!w) return true;
  WIN_LOG("sk_video_window::destroy", "destroy video window: %x", static_cast<unsigned>(w));
  return window_->DestroyWindow();
}

pw::hwnd sk_video_window::get_hwnd() { return window_ ? window_->hwnd() : 0; }

void sk_video_window::on_paint(pw::hdc) {
  if (render_) render_->paint();
}

void sk_video_window::on_size(int32_t width, int32_t height) {
  if (render_) render_->size_changed(width, height);
}

#undef WIN_LOG
