// The presenter's source of shared-screen (AS) data: CASCapturer drives the capture engine
// "dwxshare.dll" (platform/capture/screen/dwx_engine.h) and turns its callbacks into pictures
// and pointer updates on its AS output port, audio on its audio port, events for its observer
// and engine log lines for the trace. It also lets the host push its own pictures, hand remote
// control to viewers and run the engine's mirror server.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "media/base/ports.h"
#include "media/base/tqn_unknown.h"
#include "media/base/video_process.h"
#include "media/share/as_annoter.h"
#include "platform/capture/screen/dwx_engine.h"
#include "platform/sync/sync.h"

namespace Pelam {

// A forward declaration is enough here, because the class below holds just a pointer to it.
struct CCaptureLib;

// What SelectSource takes: a kind and four values (kind 0: value 0 is a UTF-8 text pointer;
// kind 2: x, y, width, height).
struct ASCaptureSource {
  // Decides how values is read, so it must be set before any of the four values means anything.
  uint32_t kind;
  // Signed and pointer-sized, so one array can carry either a text address or plain coordinates.
  // For kind 2 the last two are a size and not a corner: 100, 50, 800, 600 covers x from 100 to
  // 900 and y from 50 to 650.
  intptr_t values[4];
};

// The capturer's events, on the engine's threads.
class IASCapturerObserver_RealTime {
 public:
  // The trailing numbers count the methods in declaration order, which is also their order in the
  // virtual table. They don't follow the event numbers: 256 is method 5 and 257 is method 11.
  // Sorting the methods or inserting one would shift the later entries for separately built
  // observers.
  virtual void OnRemoteControlAvailable(bool available) = 0;                  // 1: event 250
  virtual void OnSharingState(int32_t flags) = 0;                             // 2: event 251
  virtual void OnSharingEvent253(int32_t value) = 0;                          // 3
  virtual void OnSharingEvent254(int32_t value) = 0;                          // 4
  virtual void OnSharingEvent256() = 0;                                       // 5
  virtual void OnWindowRects(const PelamRect* first, const PelamRect* second) = 0;  // 6: message 200
  virtual void OnSharingEvent259(int32_t flags, uint32_t word) = 0;           // 7
  virtual void OnSharingEvent261(bool on) = 0;                                // 8
  virtual void OnSharingEvent262(bool on) = 0;                                // 9
  virtual void OnSharingEvent263(int32_t value) = 0;                          // 10
  virtual void OnSharingEvent257() = 0;                                       // 11
  // These four hold places 12 to 15, so that OnEngineNotify stays the sixteenth method. They are
  // pure virtual, so an observer must still define them, even if with empty bodies.
  virtual void Reserved12() = 0;
  virtual void Reserved13() = 0;
  virtual void Reserved14() = 0;
  virtual void Reserved15() = 0;
  virtual void OnEngineNotify(uint32_t a, uint32_t b) = 0;                    // 16

 protected:
  // Protected and not virtual, so code that holds just this interface cannot delete the observer.
  // Its lifetime stays with whoever made it.
  ~IASCapturerObserver_RealTime() = default;
};

class IASCapturer : public IASOutput {
 public:
  static constexpr IID kIID = MakeIID("7167BC30-F357-47E8-8EC0-48690E000664");
  virtual HRESULT SelectSource(const ASCaptureSource* source) = 0;
  virtual HRESULT Start(uint32_t first, uint32_t second, uint8_t flag) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT EngineOperation15() = 0;
  virtual HRESULT EngineOperation16(uint32_t word) = 0;
  virtual HRESULT SetOption101On() = 0;
  virtual HRESULT SetOption101Off() = 0;
  virtual HRESULT SetOption100(uint32_t word) = 0;
  virtual HRESULT SetOption102(uint8_t value) = 0;
  virtual HRESULT SetOption112(uint8_t value) = 0;
  virtual HRESULT SetOption113(uint8_t value) = 0;
  virtual HRESULT SetOption111(bool flag) = 0;
  virtual HRESULT SetIdList(uint32_t a, uint32_t b, const uint32_t* ids, uint32_t count) = 0;
  virtual HRESULT SetOption115(bool flag) = 0;
  virtual HRESULT SetOption114(uint32_t value) = 0;

 protected:
  ~IASCapturer() = default;
};

class IASCapturer_Misc : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("4A995C17-553C-4F25-B1E0-1C4F1FF904D4");
  virtual HRESULT SetMiscRect(const PelamRect* rect) = 0;

 protected:
  ~IASCapturer_Misc() = default;
};

class IASCapturerWin : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("5A03060A-E4B4-4404-8EB6-209F9FFCD23E");
  virtual HRESULT SetOption110(bool flag) = 0;

 protected:
  ~IASCapturerWin() = default;
};

// Pictures the host pushes in place of the captured screen. The converting pushes take a source
// pointer, a non-zero word, the source's row stride in bytes (0: packed rows), the picture size
// and the region.
class IASCapturer_ExternalSource : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("B160F0D7-3170-40B6-B597-F6D183710F13");
  // An I420 picture has a full Y plane and quarter-size U and V planes: 1280 by 720 takes 921600 +
  // 230400 + 230400 = 1382400 bytes. There is no stride parameter, unlike in the converting
  // pushes.
  virtual HRESULT PushI420(const uint8_t* data, uint32_t count, uint32_t width, uint32_t height,
                           const PelamRect* region, uint32_t subFormat) = 0;
  // The stride goes in param. An RGB24 row of 101 pixels has 303 bytes of pixels; if the source
  // pads its rows to a multiple of 4, pass 304, since 0 would mean rows of 303 and shift each
  // following row by one more byte.
  virtual HRESULT PushRgb24(const uint8_t* src, uint32_t nonZero, intptr_t param, uint32_t width,
                            uint32_t height, const PelamRect* region) = 0;
  virtual HRESULT PushFormat7(const uint8_t* src, uint32_t nonZero, intptr_t param, uint32_t width,
                              uint32_t height, const PelamRect* region) = 0;
  virtual HRESULT PushFormat12(const uint8_t* src, uint32_t nonZero, intptr_t param, uint32_t width,
                               uint32_t height, const PelamRect* region) = 0;
  virtual HRESULT PushRgb32(const uint8_t* src, uint32_t nonZero, intptr_t param, uint32_t width,
                            uint32_t height, const PelamRect* region) = 0;

 protected:
  ~IASCapturer_ExternalSource() = default;
};

// Receives a viewer's remote-control input (two words).
class IASControlPlayerSink {
 public:
  virtual void OnControlInput(uint32_t a, uint32_t b) = 0;

 protected:
  ~IASControlPlayerSink() = default;
};

class IASControlPlayer : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("89321F98-1E80-4F08-A8D7-1713FF1545D3");
  // The sink interface has no AddRef, so the capturer cannot hold a counted reference to it. The
  // caller has to keep the sink alive at least until control has been stopped.
  virtual HRESULT StartControl(IASControlPlayerSink* sink) = 0;
  virtual HRESULT StopControl() = 0;
  virtual HRESULT ControlOperation5() = 0;
  virtual HRESULT ControlOperation6() = 0;
  virtual HRESULT ControlOperation7(uint32_t a, uint32_t b) = 0;

 protected:
  ~IASControlPlayer() = default;
};

class IASCapturer_MirrorServerSink {
 public:
  virtual void OnMirrorEvent20() = 0;
  virtual void OnMirrorKeys(const uint8_t* first, uint32_t firstLength, const uint8_t* second,
                            uint32_t secondLength) = 0;
  virtual void OnMirrorEvent22(const void* data, int32_t value) = 0;
  virtual void OnMirrorEvent23(uint32_t value) = 0;
  virtual void OnMirrorEvent24(uint32_t value) = 0;
  virtual void OnMirrorEvent25() = 0;
  virtual void OnMirrorEvent26() = 0;

 protected:
  ~IASCapturer_MirrorServerSink() = default;
};

class IASCapturer_MirrorServer : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("3E0E46DF-35DB-4E22-844B-3220381FEDA7");
  // As with StartControl, the sink cannot be reference-counted through its interface, so it must
  // outlive the running mirror server.
  virtual HRESULT StartMirrorServer(IASCapturer_MirrorServerSink* sink) = 0;
  virtual HRESULT StopMirrorServer() = 0;
  virtual HRESULT MirrorSetFlag12(bool flag) = 0;
  virtual HRESULT MirrorOperation15() = 0;
  virtual HRESULT MirrorSetWord13(uint32_t word) = 0;
  virtual HRESULT MirrorSetMode14(uint32_t value) = 0;
  virtual HRESULT MirrorSetRect6(const PelamRect* rect) = 0;
  // The result comes back through out, because the return value is the HRESULT. The rectangle is
  // const and so purely an input, although the method is a getter.
  virtual HRESULT MirrorGetValue7(uintptr_t* out, const PelamRect* rect) = 0;
  virtual HRESULT MirrorSetWord8(uint32_t word) = 0;
  virtual HRESULT MirrorSetWord9(uint32_t word) = 0;
  virtual HRESULT MirrorSetWord10(uint32_t word) = 0;
  virtual HRESULT MirrorSetRect11(uint32_t word, const PelamRect* rect) = 0;
  virtual HRESULT SetProperty31(bool flag) = 0;
  // No length is passed, so the text has to end with a zero byte. SetProperty33 takes a count
  // instead and can therefore carry bytes that include zeros.
  virtual HRESULT SetProperty32(const char* text) = 0;
  virtual HRESULT SetProperty33(const uint8_t* data, uint32_t count) = 0;
  virtual HRESULT SetProperty34(uint32_t word) = 0;
  virtual HRESULT SetProperty35(bool flag) = 0;
  virtual HRESULT SetProperty36(const char* text) = 0;
  virtual HRESULT SetProperty38(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;

 protected:
  ~IASCapturer_MirrorServer() = default;
};

// Creates a capturer: flag A and B choose the engine's modes 1 and 2; the observer is kept
// without a reference. 0x80000003 null out, 0x80000002 no memory, 0x80000001 when the engine
// cannot be loaded, created or initialised.
HRESULT CreateASCapturer(bool flagA, bool flagB, IASCapturerObserver_RealTime* observer, IASCapturer** out);

// Several bases derive separately from ITqnUnknown, so a direct cast of this to ITqnUnknown is
// ambiguous and has to go through one chosen base. Each base can also sit at its own address, so
// QueryInterface must hand out a pointer cast to exactly the interface that was asked for.
class CASCapturer final : public CTqnUnknown,
                          public IASCapturer,
                          public IASCapturer_Misc,
                          public IASCapturer_ExternalSource,
                          public IASControlPlayer,
                          public CASAnnoter,
                          public IASCapturer_MirrorServer,
                          public IASCapturerWin,
                          public CASOutput,
                          public dwx_sharing_sink,
                          public dwx_logger_delegate,
                          public dwx_captured_data_sink,
                          public dwx_remote_control_sink,
                          public CVideoProcess,
                          public dwx_ms_sink {
 public:
  CASCapturer();
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  void FinalRelease() override;

  // Second step of construction: a constructor cannot return a failure, but this can. Until it has
  // succeeded the engine pointer may still be null, so no engine work should be asked of the
  // object before then.
  bool Init(bool flagA, bool flagB, IASCapturerObserver_RealTime* observer);

  // IASOutput
  HRESULT Connect(IASInput* consumer) override { return CASOutput::Connect(consumer); }
  // IASCapturer brings in IASOutput's methods as pure virtuals, and the sibling base CASOutput
  // cannot override them, so these forwarders are needed. The CASOutput:: prefix matters: an
  // unqualified call would call this same method again without end.
  HRESULT Disconnect() override { return CASOutput::Disconnect(); }
  HRESULT GetConnected(IASInput** consumer) override { return CASOutput::GetConnected(consumer); }

  // IASCapturer
  HRESULT SelectSource(const ASCaptureSource* source) override;
  HRESULT Start(uint32_t first, uint32_t second, uint8_t flag) override;
  HRESULT Stop() override;
  HRESULT EngineOperation15() override;
  HRESULT EngineOperation16(uint32_t word) override;
  HRESULT SetOption101On() override { return Option(101, 1); }
  HRESULT SetOption101Off() override { return Option(101, 0); }
  // The 32-bit word is widened without sign into the pointer-sized value: in a 64-bit build
  // 0xFFFFFFFF arrives as 4294967295, not as -1.
  HRESULT SetOption100(uint32_t word) override { return Option(100, word); }
  HRESULT SetOption102(uint8_t value) override { return Option(102, value); }
  HRESULT SetOption112(uint8_t value) override { return Option(112, value); }
  HRESULT SetOption113(uint8_t value) override { return Option(113, value); }
  HRESULT SetOption111(bool flag) override { return Option(111, flag ? 1 : 0); }
  HRESULT SetIdList(uint32_t a, uint32_t b, const uint32_t* ids, uint32_t count) override;
  HRESULT SetOption115(bool flag) override { return Option(115, flag ? 1 : 0); }
  HRESULT SetOption114(uint32_t value) override;

  // IASCapturer_Misc, IASCapturerWin
  HRESULT SetMiscRect(const PelamRect* rect) override;
  // Reached through IASCapturerWin, yet it takes the same Option path as the settings of
  // IASCapturer.
  HRESULT SetOption110(bool flag) override { return Option(110, flag ? 1 : 0); }

  // IASCapturer_ExternalSource
  HRESULT PushI420(const uint8_t* data, uint32_t count, uint32_t width, uint32_t height, const PelamRect* region,
                   uint32_t subFormat) override;
  HRESULT PushRgb24(const uint8_t* src, uint32_t nonZero, intptr_t param, uint32_t width, uint32_t height,
                    const PelamRect* region) override;
  HRESULT PushFormat7(const uint8_t* src, uint32_t nonZero, intptr_t param, uint32_t width, uint32_t height,
                      const PelamRect* region) override;
  HRESULT PushFormat12(const uint8_t* src, uint32_t nonZero, intptr_t param, uint32_t width, uint32_t height,
                       const PelamRect* region) override;
  HRESULT PushRgb32(const uint8_t* src, uint32_t nonZero, intptr_t param, uint32_t width, uint32_t height,
                    const PelamRect* region) override;

  // IASControlPlayer
  HRESULT StartControl(IASControlPlayerSink* sink) override;
  HRESULT StopControl() override;
  HRESULT ControlOperation5() override;
  HRESULT ControlOperation6() override;
  HRESULT ControlOperation7(uint32_t a, uint32_t b) override;

  // IASCapturer_MirrorServer
  HRESULT StartMirrorServer(IASCapturer_MirrorServerSink* sink) override;
  HRESULT StopMirrorServer() override;
  HRESULT MirrorSetFlag12(bool flag) override;
  HRESULT MirrorOperation15() override;
  HRESULT MirrorSetWord13(uint32_t word) override;
  HRESULT MirrorSetMode14(uint32_t value) override;
  HRESULT MirrorSetRect6(const PelamRect* rect) override;
  HRESULT MirrorGetValue7(uintptr_t* out, const PelamRect* rect) override;
  HRESULT MirrorSetWord8(uint32_t word) override;
  HRESULT MirrorSetWord9(uint32_t word) override;
  HRESULT MirrorSetWord10(uint32_t word) override;
  HRESULT MirrorSetRect11(uint32_t word, const PelamRect* rect) override;
  HRESULT SetProperty31(bool flag) override;
  HRESULT SetProperty32(const char* text) override;
  HRESULT SetProperty33(const uint8_t* data, uint32_t count) override;
  HRESULT SetProperty34(uint32_t word) override;
  HRESULT SetProperty35(bool flag) override;
  HRESULT SetProperty36(const char* text) override;
  HRESULT SetProperty38(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;

  // The engine's sinks: add-reference and release count nothing.
  int32_t add_ref() override { return 1; }
  // Since this never returns 0, the engine cannot end the object's life, but its references don't
  // prolong it either. The engine must have stopped calling these sinks before the capturer is
  // destroyed.
  int32_t release() override { return 1; }
  // One definition overrides the method in each sink base that declares it with this signature, so
  // the answer cannot depend on which sink was asked, just on the number.
  int32_t query(uint32_t number, void** out) override;
  int32_t on_sharing_event(int32_t event, int32_t flags, const void* data) override;
  int32_t on_log(int32_t level, const char* data, int32_t length) override;
  // No length comes with the message, so code here may read only as far as the message's own
  // layout guarantees.
  int32_t on_window_message(const uint8_t* message) override;
  int32_t on_cursor(const uint8_t* message, int32_t kind, uint32_t last) override;
  int32_t on_screen_data(const uint8_t* data, uint32_t length, const dwx_frame_desc* desc, uint32_t last) override;
  int32_t on_audio(const uint8_t* data, uint32_t length, const uint32_t* format, uint32_t last) override;
  int32_t on_notify(uint32_t a, uint32_t b) override;
  int32_t on_input(uint32_t a, uint32_t b, uint32_t c) override;
  int32_t on_state(uint32_t a, uint32_t b) override;
  int32_t on_ms_event(int32_t event, const void* data, int32_t value) override;

  // The engine capturer this object drives (the engine's own control and diagnostics reach it).
  dwx_capturer* EngineCapturer() const { return m_pEngine; }

 private:
  // Private, so outside code can neither delete a capturer nor place one on the stack; its life is
  // ended through Release.
  ~CASCapturer() override;

  // IAudioOutput as a face of its own: its Connect, Disconnect and GetConnected are those of the
  // audio port, not of the AS port.
  class AudioFace final : public IAudioOutput {
   public:
    // The owner is still being constructed when its address arrives here, so the constructor
    // stores the pointer and calls nothing on it.
    explicit AudioFace(CASCapturer* owner) : m_owner(owner) {}
    // Queries and counting go to the owner, so a reference to the audio face keeps the whole
    // capturer alive, and the other interfaces can be reached from it.
    HRESULT QueryInterface(REFIID iid, void** ppv) override { return m_owner->QueryInterface(iid, ppv); }
    uint32_t AddRef() override { return m_owner->AddRef(); }
    uint32_t Release() override { return m_owner->Release(); }
    HRESULT Connect(IAudioInput* c) override { return m_owner->m_audio.Connect(c); }
    // Disconnect takes no argument that could tell the ports apart. Were IAudioOutput a direct
    // base of the capturer, a single override would have to serve both ports, and dropping the
    // audio consumer would drop the AS consumer too.
    HRESULT Disconnect() override { return m_owner->m_audio.Disconnect(); }
    HRESULT GetConnected(IAudioInput** c) override { return m_owner->m_audio.GetConnected(c); }

   private:
    // Not counted on purpose of lifetime: the face is a member of its owner, and a counted
    // reference would have the owner keep itself alive for ever.
    CASCapturer* m_owner;
  };

  struct PushContext;
  // The value is pointer-sized, so the same call can take a flag, a number or an address.
  HRESULT Option(uint32_t id, uintptr_t value);
  void DropExternalSource();
  // Takes the region by reference, while the public pushes take a pointer, so a null region has to
  // be settled before this call. The pixels come through fill, which receives a buffer, its size
  // and the context, and must not write past that size.
  HRESULT Push(const PelamRect& region, uint32_t width, uint32_t height, dwx_fill_fn fill, void* context,
               uint32_t subFormat);
  // The four converting pushes share one parameter list; which is what tells their source formats
  // apart here.
  HRESULT ConvertingPush(int which, const uint8_t* src, uint32_t nonZero, intptr_t param, uint32_t width,
                         uint32_t height, const PelamRect* region);
  // One shape serves both sorts of property: a plain number in value, or a block given by data and
  // size.
  HRESULT MirrorProperty(uint32_t id, uint32_t value, const void* data, uint32_t size);
  // Static, because a plain function pointer carries no object. Whatever the fill needs must be
  // reachable through context, which has to stay valid until the fill has run.
  static bool CopyFill(uint8_t* buffer, uint32_t size, void* context);
  static bool ConvertFill(uint8_t* buffer, uint32_t size, void* context);

  // The code behind the engine objects below lives in this library, so they must be released
  // before it is unloaded. These are raw pointers, so no member destructor does that or keeps the
  // order.
  CCaptureLib* m_pModule = nullptr;
  // EngineCapturer returns this pointer as it is, without adding a reference, so its callers have
  // to allow for null and must not keep it longer than the capturer lives.
  dwx_capturer* m_pEngine = nullptr;
  uint8_t m_bStarted = 0;
  dwx_misc* m_pMisc = nullptr;
  dwx_external_source* m_pExternal = nullptr;
  dwx_remote_control* m_pRemote = nullptr;
  dwx_mirror* m_pMirror = nullptr;
  // Set under the lock, read by the engine's threads.
  std::atomic<IASCapturerObserver_RealTime*> m_pObserver{nullptr};
  // A reader should load the pointer once into a local and test that: with two loads, the second
  // could already be null. Clearing it does not wait for a callback that has loaded the old value,
  // so the sink must survive until such a call returns.
  std::atomic<IASControlPlayerSink*> m_pControlSink{nullptr};
  std::atomic<IASCapturer_MirrorServerSink*> m_pMirrorSink{nullptr};
  PelamRect* m_pRects = nullptr;
  // Describes the array behind m_pRects, so the two have to change together. It says how much
  // fits, not how many rectangles are in use.
  uint32_t m_nRectCapacity = 0;
  plat::sync::critical_section m_lock{0};
  // Unsigned, so it wraps to 0 after 4294967295. A difference stays right across the wrap, 5 -
  // 4294967294 gives 7, but a plain less-than comparison does not.
  uint32_t m_frameCounter = 0;
  // Resizing a vector can move its bytes, so a pointer taken into this one or m_color must be
  // taken again after each change of size.
  std::vector<uint8_t> m_mask;
  std::vector<uint8_t> m_color;
  CursorImage m_cursor{};
  uint8_t m_bShapeValid = 0;
  PelamPoint m_cursorPos{};
  // Needed because 0, 0 is a real position and also the initial value of m_cursorPos; without the
  // flag the two could not be told apart.
  uint8_t m_bPosValid = 0;
  uint32_t m_cursorCounter = 0;
  std::atomic<uint8_t> m_bRemoteAvailable{0};
  struct ExternalConfig {
    // Starts false, so that the zeros below are not mistaken for a real setup of 0 by 0 with an
    // empty region.
    bool configured = false;
    uint32_t subFormat = 0;
    uint32_t width = 0, height = 0;
    PelamRect region{};
  } m_external;

  CAudioOutput m_audio;
  // Declared after m_audio, so it is destroyed before the port it forwards to.
  AudioFace m_audioFace{this};
};

}  // namespace Pelam
