// Capture from a Media Foundation camera: a source reader on a thread of the capturer's own (or,
// as the alternative, the reader's asynchronous callback) whose pictures go out as engine video
// frames with the engine clock's time, cropped and rotated as set. Motion JPEG is decoded by the
// system's transform (to YUY2) or by the engine's own decoder (to I420) as the settings say.
#pragma once

#include <cstdint>

#include "media/base/ports.h"
#include "media/capture/cap_device.h"
#include "media/capture/mjpg_decoder.h"
#include "media/engine/engine_thread.h"
#include "media/nodes/edge_nodes.h"
#include "platform/mf/mf.h"
#include "platform/sync/sync.h"

namespace Pelam {

class IClock;
struct CMediaFoundationLib;

class CMFVideoCapturer final : public CTqnUnknown,
                               public IVideoCapturer,
                               public IVideoCapCropping,
                               public IVideoCapRotation {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  CMFVideoCapturer();
  ~CMFVideoCapturer() override;
  HRESULT QueryInterface(REFIID iid, void** ppv) override;

  bool Init(IVideoCapDevice* device, const VideoCapFormat* format, float fps, IClock* clock,
            IVideoFrameAllocator* allocator);

  // IVideoOutput / IVideoCapturer
  HRESULT Connect(IVideoInput* consumer) override { return m_output.Connect(consumer); }
  HRESULT Disconnect() override { return m_output.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return m_output.GetConnected(consumer); }
  HRESULT Start() override;
  HRESULT Stop() override;
  HRESULT GetFormat(VideoCapFormat* format, float* fps) override;
  HRESULT GetDevice(IVideoCapDevice** device) override;
  // IVideoCapCropping / IVideoCapRotation
  HRESULT SetMode(uint32_t mode) override;
  HRESULT GetMode(uint32_t* mode) override;
  HRESULT SetRotation(uint32_t mode) override;
  HRESULT GetRotation(uint32_t* mode) override;

  // The asynchronous reading mode: the reader calls back on its own thread.
  class CMFSourceReaderAsync final : public plat::mf::source_reader_callback {
   public:
    explicit CMFSourceReaderAsync(CMFVideoCapturer* owner) : m_capturer(owner) {}
    ~CMFSourceReaderAsync() override;
    plat::mf::hresult query_interface(const plat::mf::guid& iid, void** out) override;
    uint32_t add_ref() override { return 1; }
    uint32_t release() override { return 1; }
    plat::mf::hresult on_read_sample(plat::mf::hresult status, uint32_t stream, uint32_t flags, int64_t timestamp,
                                     plat::mf::sample* sample) override;
    plat::mf::hresult on_flush(uint32_t stream) override;
    plat::mf::hresult on_event(uint32_t, plat::mf::media_event*) override { return 0; }
    bool Start();
    void Stop();

   private:
    CMFVideoCapturer* m_capturer;
    plat::mf::source_reader* m_reader = nullptr;
    plat::sync::event* m_startEvent = nullptr;
    HRESULT m_firstResult = 0;
    int m_waiting = 0;
    plat::sync::event* m_flushEvent = nullptr;
    plat::sync::critical_section m_lock;  // the reader's next read against Stop
    bool m_stopping = false;
  };
  // Reads through the asynchronous callback instead of the capture thread (same pictures).
  HRESULT StartAsync();
  HRESULT StopAsync();

 private:
  struct ReaderState {
    CMFVideoCapturer* capturer = nullptr;
    plat::mf::source_reader* reader = nullptr;
    plat::sync::event* startEvent = nullptr;
    HRESULT firstResult = 0;
    int waiting = 0;
    CThread thread;
    plat::sync::critical_section lock;
    uint8_t stop = 0;
    // Set by the capture thread as it ends (manual reset; reset by Start).
    plat::sync::event ended{true, false};
  };

  static void CaptureThread(void* arg);
  bool ChooseMediaType(const VideoCapFormat* format, float fps, plat::mf::media_type** out);
  bool SetUpSystemDecoder(plat::mf::media_type* inputType);
  // Creates a source reader on the media source (with the callback when given).
  plat::mf::source_reader* CreateReader(plat::mf::source_reader_callback* callback);
  void DeliverSample(plat::mf::sample* sample);
  plat::mf::media_buffer* DecodeBySystem(plat::mf::sample* sample);

  ReaderState m_state;
  CMediaFoundationLib* m_module = nullptr;
  IClock* m_clock = nullptr;
  IVideoFrameAllocator* m_allocator = nullptr;
  IVideoCapDevice* m_device = nullptr;
  plat::mf::media_type* m_mediaType = nullptr;
  plat::mf::media_source* m_mediaSource = nullptr;
  VideoCapFormat m_captureFormat{};
  float m_frameRate = 0;
  CMjpgToI420Decoder m_mjpgDecoder;
  plat::mf::transform* m_transform = nullptr;
  plat::mf::sample* m_outputSample = nullptr;
  plat::mf::media_buffer* m_outputBuffer = nullptr;
  uint32_t m_inputStreamId = 0;
  uint32_t m_outputStreamId = 0;
  int m_softwareMjpg = 1;
  uint8_t m_transformProvidesSamples = 0;
  ITqnUnknown* m_cameraControl = nullptr;
  CVideoOutput m_output;
  CVideoCapCropping m_cropping;  // under the output lock
  CVideoCapRotation m_rotation;  // under the output lock
  CMFSourceReaderAsync m_async{this};
};

// 0 and the capturer; 0x80000003 for a null out, 0x80000002 without memory, 0x80000001 when the
// camera cannot be opened or no media type fits.
HRESULT CreateMFVideoCapturer(IVideoCapDevice* device, const VideoCapFormat* format, float fps, IClock* clock,
                              IVideoFrameAllocator* allocator, IVideoCapturer** out);

}  // namespace Pelam
