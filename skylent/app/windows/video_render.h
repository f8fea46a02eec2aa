// The video render of the receiver's windows: a media-engine video consumer that hands every
// picture to a renderer bound to a window and reports picture-size changes. The main window's
// render also tells a frame listener (the sharing-data handler) about every picture and about
// its view opening, closing and changing layout.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "media/base/ports.h"
#include "media/base/video_frame.h"
#include "media/render/video_renderer.h"

class video_render_content_sink;

// Told of a new picture size; may change the values it is given.
class video_render_sink {
 public:
  virtual int on_video_size(int32_t* width, int32_t* height) = 0;

 protected:
  ~video_render_sink() = default;
};

// Set while the main window's render view is open.
std::atomic<bool>& render_active_flag();

class video_render : public Pelam::IVideoInput {
 public:
  explicit video_render(video_render_sink* size_sink = nullptr) : size_sink_(size_sink) {}
  virtual ~video_render();
  video_render(const video_render&) = delete;
  video_render& operator=(const video_render&) = delete;

  // Not reference counted: the owner deletes it.
  Pelam::HRESULT QueryInterface(Pelam::REFIID iid, void** ppv) override;
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  Pelam::HRESULT Receive(Pelam::IVideoFrame* frame, uint32_t a, const Pelam::VideoFrameExtraInfo* b) override {
    return ReceiveVideoFrame(frame, a, b);
  }
  Pelam::HRESULT ReceiveVideoFrame(Pelam::IVideoFrame* frame, uint32_t a, const Pelam::VideoFrameExtraInfo* b);

  // Binds a renderer of the media engine to the window: true once its window control came.
  bool create_render(void* window);
  void release_render();
  // Without a renderer both are -1.
  int get_preferred_size(int32_t* width, int32_t* height);
  bool paint();
  void size_changed(int32_t width, int32_t height);
  void display_changed();

  void last_size(int32_t* width, int32_t* height) const {
    *width = last_w_;
    *height = last_h_;
  }
  void clear_last_size() { last_w_ = last_h_ = 0; }
  // Pictures received so far (whoever delivered them).
  uint64_t pictures() const { return pictures_.load(); }
  // For tests: a renderer made elsewhere (one reference taken).
  void set_renderer(Pelam::IVideoRenderer* renderer);

 protected:
  Pelam::IVideoRenderer* renderer_ = nullptr;
  Pelam::IVideoRendererWin* window_control_ = nullptr;
  int32_t last_w_ = 0, last_h_ = 0;
  video_render_sink* size_sink_ = nullptr;
  std::atomic<uint64_t> pictures_{0};
};

// The main window's render: its frame listener is swapped and called under one render lock, so
// clearing it waits for a picture in flight and a deleted listener is never called.
class main_video_render : public video_render {
 public:
  explicit main_video_render(video_render_sink* size_sink = nullptr) : video_render(size_sink) {}
  Pelam::HRESULT Receive(Pelam::IVideoFrame* frame, uint32_t a, const Pelam::VideoFrameExtraInfo* b) override;
  void start();
  void stop();
  void layout_changed();
  void set_listener(video_render_content_sink* listener);

 private:
  std::mutex render_lock_;
  video_render_content_sink* listener_ = nullptr;
};
