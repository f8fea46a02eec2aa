/*
 * Passes video frames to an engine renderer bound to a window, and forwards repaints, size changes
 * and device resets to it. The renderer comes from create_render or set_renderer and is held by
 * reference until release_render. A process-wide active flag, switched by start and stop of
 * main_video_render, gates repainting and size reports but not the frames themselves.
 * main_video_render also uses one mutex for frame delivery and listener calls.
 */
#include "skylent/app/windows/video_render.h"

#include "Common/print_message.h"
#include "media/engine/content.h"
#include "skylent/app/sk_sharing_data_handler.h"

#define RENDER_LOG(fn, ...) print_message(__FILE__, fn, 1, __VA_ARGS__)

std::atomic<bool>& render_active_flag() {
  // Built on first use, so it does not depend on the order in which static objects are
  // initialised. All renders share this one flag.
  static std::atomic<bool> flag{false};
  return flag;
}

video_render::~video_render() { release_render(); }

Pelam::HRESULT video_render::QueryInterface(Pelam::REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_INVALIDARG;
  if (iid == Pelam::IVideoInput::kIID || iid == Pelam::ITqnUnknown::kIID) {
    *ppv = static_cast<Pelam::IVideoInput*>(this);
    return 0;
  }
  *ppv = nullptr;
  return PELAM_E_NOINTERFACE;
}

void video_render::set_renderer(Pelam::IVideoRenderer* renderer) {
  release_render();
  renderer_ = renderer;
  // Takes a reference of its own, which release_render gives back. window_control_ stays null on
  // this path, so size_changed and display_changed do nothing.
  if (renderer_) renderer_->AddRef();
}

bool video_render::create_render(void* window) {
  if (window == nullptr) return false;
  Pelam::GContent* engine = Pelam::GetContent(0);
  Pelam::ITqnUnknown* made = nullptr;
  if (engine == nullptr || engine->CreateVideoRenderer(window, &made) != 0 || made == nullptr) return false;
  // The old renderer goes only after the new one was made, so a failure above leaves the current
  // one working.
  release_render();
  made->QueryInterface(Pelam::IVideoRenderer::kIID, reinterpret_cast<void**>(&renderer_));
  // renderer_ holds its own reference by now; if the interface was not available, this call drops
  // the only one.
  made->Release();
  if (renderer_ == nullptr) return false;
  const Pelam::PelamColor black{0, 0, 0, 255};
  renderer_->SetBgClr(&black);
  renderer_->SetAspectRatio(Pelam::kAspectFit);
  renderer_->QueryInterface(Pelam::IVideoRendererWin::kIID, reinterpret_cast<void**>(&window_control_));
  RENDER_LOG("video_render::create_render", "create render: %p, %p", static_cast<void*>(renderer_),
             static_cast<void*>(window_control_));
  return window_control_ != nullptr;
}

void video_render::release_render() {
  if (window_control_) window_control_->Release();
  if (renderer_) renderer_->Release();
  // Clearing both pointers makes a repeated call, such as the destructor's, do nothing.
  window_control_ = nullptr;
  renderer_ = nullptr;
}

Pelam::HRESULT video_render::ReceiveVideoFrame(Pelam::IVideoFrame* frame, uint32_t a,
                                               const Pelam::VideoFrameExtraInfo* b) {
  if (frame) {
    pictures_.fetch_add(1);
    Pelam::VideoFormat format{};
    Pelam::PelamRect region{};
    if (frame->GetFormat(&format) == 0 && frame->GetRect(&region) == 0) {
      // The region counts only if both sides are set: a 640x0 region in a 1280x720 format gives
      // 1280x720.
      const int32_t w = region.width && region.height ? region.width : static_cast<int32_t>(format.width);
      const int32_t h = region.width && region.height ? region.height : static_cast<int32_t>(format.height);
      // The stored size changes only while active. If it goes from 640x360 to 1280x720 while
      // stopped, the first frame after start still differs and is reported.
      if ((w != last_w_ || h != last_h_) && render_active_flag().load()) {
        last_w_ = w;
        last_h_ = h;
        if (size_sink_) size_sink_->on_video_size(&last_w_, &last_h_);
        RENDER_LOG("video_render::ReceiveVideoFrame", "receive video frame: %d, %d, %d, %d, %p", w, h, last_w_,
                   last_h_, static_cast<void*>(renderer_));
      }
    }
  }
  // Without a renderer the frame is still counted and measured, and the call returns 0.
  return renderer_ ? renderer_->Receive(frame, a, b) : 0;
}

int video_render::get_preferred_size(int32_t* width, int32_t* height) {
  if (width) *width = -1;
  if (height) *height = -1;
  return 0;
}

bool video_render::paint() {
  // False tells the caller that nothing was drawn.
  if (renderer_ == nullptr || !render_active_flag().load()) return false;
  renderer_->Redraw();
  return true;
}

void video_render::size_changed(int32_t, int32_t) {
  if (window_control_) window_control_->OnSize();
}

void video_render::display_changed() {
  if (window_control_) window_control_->ResetDevice();
}

Pelam::HRESULT main_video_render::Receive(Pelam::IVideoFrame* frame, uint32_t a, const Pelam::VideoFrameExtraInfo* b) {
  // Held through the listener call, so once set_listener returns, the previous listener is no
  // longer being called. A listener must not call back into a method that takes this mutex, which
  // is not recursive.
  std::lock_guard<std::mutex> hold(render_lock_);
  const Pelam::HRESULT r = ReceiveVideoFrame(frame, a, b);
  // Runs after the renderer has had the frame, whatever result it gave.
  if (listener_) listener_->on_video_render_frame(frame);
  return r;
}

void main_video_render::start() {
  render_active_flag().store(true);
  std::lock_guard<std::mutex> hold(render_lock_);
  if (listener_) listener_->on_video_render_started();
}

void main_video_render::stop() {
  // Cleared before waiting for the lock, so repaints stop even while a frame is still being
  // delivered.
  render_active_flag().store(false);
  std::lock_guard<std::mutex> hold(render_lock_);
  if (listener_) listener_->on_video_render_stoped();
}

void main_video_render::layout_changed() {
  std::lock_guard<std::mutex> hold(render_lock_);
  if (listener_) listener_->on_video_render_resized();
}

void main_video_render::set_listener(video_render_content_sink* listener) {
  std::lock_guard<std::mutex> hold(render_lock_);
  listener_ = listener;
}
