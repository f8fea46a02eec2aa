// Ports through which graph nodes pass video frames, shared-screen (AS) data and audio
// samples: the port interfaces, the reusable port members (CVideoOutput, CAudioOutput and the
// input guards), the graph routines that connect, disconnect, insert and remove nodes by
// interface discovery, the frame validators and the capture-side crop and rotation helpers.
//
// A producer calls its consumer while holding its own output port's lock, so a graph runs on
// the producer's thread, node after node; a consumer's Receive must not call back into the
// same port.
#pragma once

#include <cstdint>
#include <mutex>

#include "media/base/accel_frame.h"
#include "media/base/tqn_unknown.h"
#include "media/base/video_frame.h"
#include "platform/sync/sync.h"

namespace Pelam {

// ---- Records that travel with frames ----

// Frame rate and flags that travel with each frame.
struct VideoFrameExtraInfo {
  float frameRate;
  uint32_t flags;
};

enum : uint32_t {
  VIDEO_EXTRA_CONTENT = 1u << 0,         // share content (scale with ResizeI420)
  VIDEO_EXTRA_REPEATED = 1u << 1,        // unchanged since the previous frame
  VIDEO_EXTRA_CONTENT_JUMPED = 1u << 2,  // the share content region moved or changed size
  VIDEO_EXTRA_DOUBLE_REQUEST = 1u << 3,  // asks the directional cubic converter to double
  VIDEO_EXTRA_BEAUTIFIED = 1u << 4,      // made by the face beautifier
  VIDEO_EXTRA_DENOISED = 1u << 5,        // made by the temporal denoiser
};

inline constexpr float kDefaultFrameRate = 30.0f;

// Copies src, or writes the default {30.0, 0} for a null src.
void CopyVideoFrameExtraInfo(VideoFrameExtraInfo* dst, const VideoFrameExtraInfo* src);
void SetVideoFrameExtraFlags(VideoFrameExtraInfo* info, uint32_t bits);
void ClearVideoFrameExtraFlags(VideoFrameExtraInfo* info, uint32_t bits);
// The flags a frame takes when it replaces a pending frame that is dropped unshown: it is a
// repetition (bit 1) only if the dropped frame was one too, and a content jump (bit 2) of the
// dropped frame is kept, so the viewer misses neither a change nor a jump.
uint32_t FlagsReplacingDroppedFrame(uint32_t replacing, uint32_t dropped);
// The rate, 30.0 for a null record.
float GetVideoFrameRate(const VideoFrameExtraInfo* info);
// Bit 0; false for a null record.
bool IsContentVideoFrame(const VideoFrameExtraInfo* info);

// Cursor image record of the AS interfaces.
struct CursorImage {
  int32_t hotX;
  int32_t hotY;
  int32_t width;
  int32_t height;
  int32_t stride;  // bytes per colour row
  uint8_t reserved;
  uint8_t bitsPerPixel;  // 1 or 32
  const uint8_t* mask;
  uint32_t maskLength;
  const uint8_t* color;
  uint32_t colorLength;
};

struct PelamSize {
  int32_t width;
  int32_t height;
};

struct PelamPoint {
  int32_t x;
  int32_t y;
};

// Three-word description of audio samples; a microphone's capabilities use the same record.
struct AudioSampleInfo {
  uint32_t channels;
  uint32_t sampleRate;
  uint32_t bitsPerSample;
  bool operator==(const AudioSampleInfo&) const = default;
};

// ---- Video port interfaces ----

class IVideoInput : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("54292D69-97E6-4AC5-BF91-B162FB4C9E97");
  virtual HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) = 0;

 protected:
  ~IVideoInput() = default;
};

class IVideoOutput : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("B207B970-C89F-4C0B-8DE8-CACB8E945DC1");
  virtual HRESULT Connect(IVideoInput* consumer) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT GetConnected(IVideoInput** consumer) = 0;

 protected:
  ~IVideoOutput() = default;
};

class IVideoTeeOutput : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("D7F60433-02E8-4D5A-903C-088ECBDBB5CB");
  virtual HRESULT Add(IVideoInput* consumer) = 0;
  virtual HRESULT Remove(IVideoInput* consumer) = 0;
  // 0 with the consumer (and a reference) while index is below the number of consumers.
  virtual HRESULT GetAt(uint32_t index, IVideoInput** consumer) = 0;
  // 0 when consumer is one of the consumers, 1 when not.
  virtual HRESULT IsConnected(IVideoInput* consumer) = 0;

 protected:
  ~IVideoTeeOutput() = default;
};

class IVideoInputGuard : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("BD6AE2D3-74E1-4D90-B086-2ED505CC0291");
  // 0 accepts a producer; anything else refuses it and goes back to the connecting caller.
  virtual HRESULT OnConnect() = 0;
  virtual HRESULT OnDisconnect() = 0;

 protected:
  ~IVideoInputGuard() = default;
};

// Accelerated-target modes.
enum : uint32_t {
  ACCEL_TARGET_NONE = 0,           // accelerated frames cannot be taken
  ACCEL_TARGET_NO_PREFERENCE = 1,  // no constraint
  ACCEL_TARGET_D3D = 3,            // a renderer's Direct3D device, named by the two words
};

class IVideoAccelInput : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("7340EC9B-FAF2-4567-A351-E271D2A8F445");
  // mode: one word; device: two words.
  virtual HRESULT GetAccelTarget(uint32_t* mode, uint32_t* device) = 0;
  virtual HRESULT ReceiveAccel(IVideoAccelFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) = 0;

 protected:
  ~IVideoAccelInput() = default;
};

// The largest picture {width, height} a consumer wants; 0xFFFFFFFF means no limit.
class IVideoInputQuery : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("FB66D7F8-32CA-4160-BB2C-08B97C333E10");
  virtual HRESULT QueryInputInfo(uint32_t* size) = 0;

 protected:
  ~IVideoInputQuery() = default;
};

inline constexpr uint32_t kNoSizeLimit = 0xFFFFFFFFu;

// Keyed extra data passed along a graph.
class IInputExtra : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("60D1A4E2-864C-46A5-B61A-20E370FCB1AE");
  virtual HRESULT ReceiveExtra(const char* name, const void* data, uint32_t length) = 0;

 protected:
  ~IInputExtra() = default;
};

// ---- AS (shared-screen) port interfaces ----

// The shared-screen consumer. Both operations' meaning is fixed by the producers: DeliverCursor
// (cursor counter, cursor image, drawn size, position, time) and Deliver (frame counter, pixel
// data, length, format {code, colour-space word, width, height}, visible rectangle, changed
// rectangles and their count, the cursor space {width, height}, time). A port passes them
// through unchanged and drops the result.
class IASInput : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("631DDB2A-B176-4832-9D03-A3E3631A9FDC");
  virtual HRESULT DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                                const PelamPoint* position, uint32_t timeMs) = 0;
  virtual HRESULT Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                          const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                          const PelamPoint* cursorSpace, uint32_t timeMs) = 0;

 protected:
  ~IASInput() = default;
};

// The largest picture a shared-screen consumer wants; 0 on success.
class IASInputQuery : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("8932ED59-AC2D-4E16-9686-75D6B6AE29BF");
  virtual HRESULT GetMaxSize(uint32_t* width, uint32_t* height) = 0;

 protected:
  ~IASInputQuery() = default;
};

class IASOutput : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("A41BF2F6-A15C-422F-A6AB-138134687F39");
  virtual HRESULT Connect(IASInput* consumer) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT GetConnected(IASInput** consumer) = 0;

 protected:
  ~IASOutput() = default;
};

class IASTeeOutput : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("BC756975-CBA5-42DA-8FA1-5ACFBE21FC69");
  virtual HRESULT Add(IASInput* consumer) = 0;
  virtual HRESULT Remove(IASInput* consumer) = 0;
  virtual HRESULT GetAt(uint32_t index, IASInput** consumer) = 0;
  virtual HRESULT IsConnected(IASInput* consumer) = 0;

 protected:
  ~IASTeeOutput() = default;
};

class IASInputGuard : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("60CF722A-0AC9-4317-8483-17B28CEBD830");
  virtual HRESULT OnConnect() = 0;
  virtual HRESULT OnDisconnect() = 0;

 protected:
  ~IASInputGuard() = default;
};

// ---- Audio port interfaces ----

class IAudioInput : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("8CFAD200-4095-4148-8BEB-DA57672BCC7B");
  virtual HRESULT Receive(const uint8_t* data, uint32_t length, const AudioSampleInfo* info, uint32_t timeMs) = 0;

 protected:
  ~IAudioInput() = default;
};

class IAudioOutput : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("B824E249-683B-4F1B-A8B0-34BCF80B2864");
  virtual HRESULT Connect(IAudioInput* consumer) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT GetConnected(IAudioInput** consumer) = 0;

 protected:
  ~IAudioOutput() = default;
};

class IAudioTeeOutput : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("101D118D-2838-4948-93D8-AA3A8F70A6B0");
  virtual HRESULT Add(IAudioInput* consumer) = 0;
  virtual HRESULT Remove(IAudioInput* consumer) = 0;
  virtual HRESULT GetAt(uint32_t index, IAudioInput** consumer) = 0;
  virtual HRESULT IsConnected(IAudioInput* consumer) = 0;

 protected:
  ~IAudioTeeOutput() = default;
};

class IAudioInputGuard : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("46606E67-0D87-4C24-9FA8-E76324B34ABE");
  virtual HRESULT OnConnect() = 0;
  virtual HRESULT OnDisconnect() = 0;

 protected:
  ~IAudioInputGuard() = default;
};

// ---- Port members ----

// One consumer slot guarded by the port lock. Connect asks the consumer's guard (when it has
// one) before keeping the consumer with a reference.
template <class Input, class Guard>
class COutputPort {
 public:
  COutputPort() = default;
  COutputPort(const COutputPort&) = delete;
  COutputPort& operator=(const COutputPort&) = delete;
  virtual ~COutputPort() { Disconnect(); }

  HRESULT Connect(Input* consumer) {
    if (consumer == nullptr) return PELAM_E_INVALIDARG;
    std::lock_guard<plat::sync::critical_section> lock(m_lock);
    if (m_pConsumer == consumer) return PELAM_S_FALSE;
    if (m_pConsumer != nullptr) return PELAM_E_ALREADY_CONNECTED;
    Guard* guard = nullptr;
    if (QueryInterfaceAs(consumer, &guard) >= 0 && guard != nullptr) {
      const HRESULT hr = guard->OnConnect();
      guard->Release();
      if (hr != 0) return hr;
    }
    consumer->AddRef();
    m_pConsumer = consumer;
    return PELAM_OK;
  }

  HRESULT Disconnect() {
    std::lock_guard<plat::sync::critical_section> lock(m_lock);
    if (m_pConsumer != nullptr) {
      Guard* guard = nullptr;
      if (QueryInterfaceAs(m_pConsumer, &guard) >= 0 && guard != nullptr) {
        guard->OnDisconnect();
        guard->Release();
      }
      Input* old = m_pConsumer;
      m_pConsumer = nullptr;
      old->Release();
    }
    return PELAM_OK;
  }

  HRESULT GetConnected(Input** consumer) {
    if (consumer == nullptr) return PELAM_E_INVALIDARG;
    std::lock_guard<plat::sync::critical_section> lock(m_lock);
    *consumer = m_pConsumer;
    if (m_pConsumer != nullptr) m_pConsumer->AddRef();
    return PELAM_OK;
  }

  // The port lock (the capture helpers' settings are changed under it).
  plat::sync::critical_section& Lock() { return m_lock; }

 protected:
  Input* m_pConsumer = nullptr;
  plat::sync::critical_section m_lock{0};
};

class CVideoOutput : public COutputPort<IVideoInput, IVideoInputGuard> {
 public:
  // Passes the frame to the consumer's Receive under the port lock; dropped without one.
  void Deliver(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra);
  // The consumer's accelerated target: mode 1 without a consumer, 0 when it cannot take
  // accelerated frames or its answer fails.
  void QueryAccel(uint32_t* mode, uint32_t* device);
  void DeliverAccel(IVideoAccelFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra);
  // The consumer's size limit, {0xFFFFFFFF, 0xFFFFFFFF} when there is none.
  void QueryInputInfo(uint32_t* size);
};

// The shared-screen producer port. Deliveries hold the port lock across the consumer's call (it
// is re-entrant for the delivering thread), so a Disconnect from another thread waits for a
// delivery in progress and nothing is delivered once it has returned.
class CASOutput : public COutputPort<IASInput, IASInputGuard> {
 public:
  void DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                     const PelamPoint* position, uint32_t timeMs);
  void Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
               const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
               const PelamPoint* cursorSpace, uint32_t timeMs);
  // The consumer's IASInputQuery answer; 0xFFFFFFFF for both without a consumer, without that
  // interface or when it fails.
  void QueryMaxSize(uint32_t* width, uint32_t* height);
};

class CAudioOutput : public COutputPort<IAudioInput, IAudioInputGuard> {
 public:
  void Deliver(const uint8_t* data, uint32_t length, const AudioSampleInfo* info, uint32_t timeMs);
};

// Lets one producer at a time connect to a consumer. A node that embeds it forwards
// OnConnect and OnDisconnect of its guard interface here.
class CInputGuardBase {
 public:
  CInputGuardBase() = default;
  CInputGuardBase(const CInputGuardBase&) = delete;
  CInputGuardBase& operator=(const CInputGuardBase&) = delete;
  virtual ~CInputGuardBase() = default;
  virtual void OnConnected() {}
  virtual void OnDisconnected() {}

  // PELAM_E_ALREADY_CONNECTED when a producer is connected already.
  HRESULT OnConnect();
  HRESULT OnDisconnect();
  bool IsClaimed() const { return m_claimed.load() != 0; }

 private:
  std::atomic<int32_t> m_claimed{0};
};

class CVideoInputGuard : public CInputGuardBase {};
class CASInputGuard : public CInputGuardBase {};
class CAudioInputGuard : public CInputGuardBase {};

// ---- Graph routines ----
// Each takes any engine objects, discovers their interfaces by QueryInterface, releases every
// reference it took and reports true or false.

bool IsSameObject(ITqnUnknown* a, ITqnUnknown* b);

bool ConnectVideo(ITqnUnknown* producer, ITqnUnknown* consumer);
bool DisconnectAllVideo(ITqnUnknown* producer);
bool DisconnectVideo(ITqnUnknown* producer, ITqnUnknown* consumer);
bool IsVideoConnected(ITqnUnknown* producer, ITqnUnknown* consumer);
bool IsVideoOutputFree(ITqnUnknown* producer);
bool InsertVideoNode(ITqnUnknown* producer, ITqnUnknown* node);
bool RemoveVideoNode(ITqnUnknown* head, ITqnUnknown* node);
bool RemoveVideoConsumer(ITqnUnknown* producer);
bool QueryVideoConsumer(ITqnUnknown* producer, ITqnUnknown** consumer);
bool GetVideoConsumer(ITqnUnknown* producer, IVideoInput** consumer);
bool FindVideoPredecessor(ITqnUnknown* head, ITqnUnknown* node, ITqnUnknown** predecessor);

bool ConnectAS(ITqnUnknown* producer, ITqnUnknown* consumer);
bool DisconnectAllAS(ITqnUnknown* producer);
bool DisconnectAS(ITqnUnknown* producer, ITqnUnknown* consumer);
bool IsASConnected(ITqnUnknown* producer, ITqnUnknown* consumer);
bool IsASOutputFree(ITqnUnknown* producer);
bool InsertASNode(ITqnUnknown* producer, ITqnUnknown* node);
bool RemoveASNode(ITqnUnknown* head, ITqnUnknown* node);
bool RemoveASConsumer(ITqnUnknown* producer);
bool QueryASConsumer(ITqnUnknown* producer, ITqnUnknown** consumer);

bool ConnectAudio(ITqnUnknown* producer, ITqnUnknown* consumer);
bool DisconnectAllAudio(ITqnUnknown* producer);
bool DisconnectAudio(ITqnUnknown* producer, ITqnUnknown* consumer);
bool IsAudioConnected(ITqnUnknown* producer, ITqnUnknown* consumer);
bool IsAudioOutputFree(ITqnUnknown* producer);
bool InsertAudioNode(ITqnUnknown* producer, ITqnUnknown* node);
bool RemoveAudioNode(ITqnUnknown* head, ITqnUnknown* node);
bool RemoveAudioConsumer(ITqnUnknown* producer);
bool QueryAudioConsumer(ITqnUnknown* producer, ITqnUnknown** consumer);

// ---- Validators ----
// Nodes reject input that fails them with PELAM_E_INVALIDARG. Sizes are computed in 64 bits
// and the rectangle must lie inside the picture and the data inside the buffer: share frames
// and cursors come from the network.

// True when the format record, rectangle and rotation describe a picture: format 1-12 (or the
// given allowed set), non-zero size, rectangle inside the picture, 4:2:0 and 4:2:2 evenness,
// colour space 0 or 1, rotation 0/90/180/270.
bool IsValidVideoLayout(const VideoFormat& format, const PelamRect& rect, int32_t rotation);
bool IsValidVideoFrame(IVideoFrame* frame);
bool IsValidAccelFrame(IVideoAccelFrame* frame);
// Cursors are at most kMaxCursorSide pixels a side.
inline constexpr uint64_t kMaxCursorSide = 4096;
bool IsValidCursorImage(const CursorImage* image);

// ---- Capture helpers ----

enum : uint32_t {
  VIDEO_CROP_NONE = 0,
  VIDEO_CROP_4_3 = 1,
  VIDEO_CROP_16_9 = 2,
};

// Crops captured frames to 4:3 or 16:9, centred, in even coordinates.
class CVideoCapCropping {
 public:
  void SetMode(uint32_t mode);
  uint32_t GetMode() const { return m_mode; }
  // Writes the crop into the frame's rectangle (modes 1 and 2 only).
  void Apply(IVideoFrame* frame);
  // The crop of a source rectangle for a mode; false when the source is smaller than the
  // mode's unit block.
  static bool ComputeCrop(uint32_t mode, const PelamRect& source, PelamRect* crop);

 private:
  uint8_t m_dirty = 1;
  uint8_t m_valid = 0;
  PelamRect m_source{};
  PelamRect m_crop{};
  uint32_t m_mode = VIDEO_CROP_NONE;
};

// Rotation mode 0 none, 1, 2, 3 for 90, 180, 270 degrees.
class CVideoCapRotation {
 public:
  void SetRotation(uint32_t mode) { m_mode = mode; }
  uint32_t GetRotation() const { return m_mode; }
  void Apply(IVideoFrame* frame);

 private:
  uint32_t m_mode = 0;
};

}  // namespace Pelam
