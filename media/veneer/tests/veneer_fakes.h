// The tests' engine: a root that makes recording engine objects on request (or fails a named
// factory), and the recording objects themselves. An object offers a chosen set of interfaces
// (facets, made by one recording template from each interface's slot list); every slot call
// is logged as (interface, slot, arguments as words) and answers the object's result, or what
// the object's script answers (a script may also write out values). Objects count references
// and the number alive, so a test sees that everything made was released.
#pragma once

#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "media/base/ports.h"
#include "media/base/video_frame.h"
#include "media/capture/cap_device.h"
#include "media/capture/ds_camera_controls.h"
#include "media/engine/runtime_helpers.h"
#include "media/nodes/background_extractor.h"
#include "media/nodes/background_replacers.h"
#include "media/nodes/background_smart_replacer.h"
#include "media/nodes/edge_nodes.h"
#include "media/nodes/image_sources.h"
#include "media/nodes/video_mixers.h"
#include "media/nodes/as_converter.h"
#include "media/nodes/video_session.h"
#include "media/receive/ds_recv_channel.h"
#include "media/receive/video_channel.h"
#include "media/send/video_send_channel.h"
#include "media/render/video_renderer.h"
#include "media/render/video_wall.h"
#include "media/share/as_annoter.h"
#include "media/share/as_capturer.h"
#include "media/share/as_control_translater.h"
#include "media/share/as_session.h"
#include "media/share/as_view.h"
#include "media/veneer/engine_ifaces.h"
#include "media/veneer/tests/veneer_fake_slots.h"
#include "media/veneer/veneer_root.h"
#include "media/veneer/veneer_testing.h"

namespace veneer_fakes {

using namespace Pelam;

struct Call {
  std::string iface;  // "Root" for the root's routines
  int slot;           // -1 for the root's routines
  std::string op;
  std::vector<uintptr_t> args;
  bool operator==(const Call&) const = default;
};

// Every value as a word: pointers by address, floats by their bits, the rest by value.
template <class T>
uintptr_t ToWord(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<uint32_t>(value);
  } else {
    return static_cast<uintptr_t>(value);
  }
}
inline uintptr_t FloatWord(float f) { return std::bit_cast<uint32_t>(f); }
template <class... A>
std::vector<uintptr_t> Words(A... values) {
  return {ToWord(values)...};
}

class CallLog {
 public:
  void Add(Call call) {
    std::lock_guard<std::mutex> g(mu_);
    calls_.push_back(std::move(call));
  }
  std::vector<Call> All() {
    std::lock_guard<std::mutex> g(mu_);
    return calls_;
  }
  // The calls of one interface (or "Root").
  std::vector<Call> Of(const std::string& iface) {
    std::vector<Call> out;
    for (Call& c : All())
      if (c.iface == iface) out.push_back(c);
    return out;
  }
  size_t Size() {
    std::lock_guard<std::mutex> g(mu_);
    return calls_.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> g(mu_);
    calls_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<Call> calls_;
};

class FakeObject;

// One interface of a fake object.
class Facet {
 public:
  explicit Facet(FakeObject* owner) : owner(owner) {}
  virtual ~Facet() = default;
  virtual bool Offers(const IID& iid) const = 0;
  virtual void* Face() = 0;
  virtual const char* Name() const = 0;
  FakeObject* owner;
};

// The identifier of an interface; one made up for the interfaces that have none (reached only
// as factory products, never asked for).
template <class I>
IID IidOf() {
  if constexpr (requires { I::kIID; }) {
    return I::kIID;
  } else {
    static const IID made = [] {
      static std::atomic<uint32_t> next{1};
      IID iid{};
      iid.Data1 = 0xFA4E0000u | next.fetch_add(1);
      return iid;
    }();
    return made;
  }
}

class FakeObject {
 public:
  FakeObject(CallLog* log, std::string name) : log_(log), name_(std::move(name)) { live.fetch_add(1); }
  ~FakeObject() { live.fetch_sub(1); }
  FakeObject(const FakeObject&) = delete;
  FakeObject& operator=(const FakeObject&) = delete;

  template <class F>
  F* Add() {
    auto facet = std::make_unique<F>(this);
    F* raw = facet.get();
    facets_.push_back(std::move(facet));
    return raw;
  }
  // The object as its interface I (no reference added).
  template <class I>
  I* As() {
    for (auto& f : facets_)
      if (f->Offers(IidOf<I>())) return static_cast<I*>(f->Face());
    return nullptr;
  }
  ITqnUnknown* Unknown() { return static_cast<ITqnUnknown*>(facets_.front()->Face()); }

  HRESULT QueryInterface(const IID& iid, void** ppv) {
    if (ppv == nullptr) return PELAM_E_POINTER;
    *ppv = nullptr;
    for (auto& f : facets_) {
      if (f->Offers(iid) || iid == ITqnUnknown::kIID) {
        *ppv = f->Face();
        AddRef();
        return PELAM_OK;
      }
    }
    return PELAM_E_NOINTERFACE;
  }
  uint32_t AddRef() { return static_cast<uint32_t>(refs.fetch_add(1) + 1); }
  uint32_t Release() {
    const int left = refs.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
  }

  HRESULT Record(const char* iface, int slot, const char* op, std::vector<uintptr_t> values) {
    const Call call{iface, slot, op, std::move(values)};
    log_->Add(call);
    std::function<HRESULT(const Call&)> script;
    {
      std::lock_guard<std::mutex> g(mu_);
      script = script_;
    }
    if (script) return script(call);
    return answerAll.load() ? allAnswer.load() : result.load();
  }

  void SetScript(std::function<HRESULT(const Call&)> script) {
    std::lock_guard<std::mutex> g(mu_);
    script_ = std::move(script);
  }
  const std::string& name() const { return name_; }

  std::atomic<int> refs{1};
  std::atomic<HRESULT> result{PELAM_OK};
  static inline std::atomic<int> live{0};
  // While set, every object without a script answers allAnswer.
  static inline std::atomic<bool> answerAll{false};
  static inline std::atomic<HRESULT> allAnswer{PELAM_OK};

 private:
  CallLog* log_;
  std::string name_;
  std::mutex mu_;
  std::function<HRESULT(const Call&)> script_;
  std::vector<std::unique_ptr<Facet>> facets_;
};

// The recording template: one facet class per interface from its slot list. Further identifiers
// the facet answers to (the port interface a node interface extends) follow the slot list.
#define VENEER_FAKE_SLOT(slot, ret, op, params, args) \
  ret op params override { return static_cast<ret>(owner->Record(kName, slot, #op, Words args)); }
#define VENEER_FAKE_FACET(Iface, ...)                                                                  \
  class Fake_##Iface final : public Iface, public Facet {                                              \
   public:                                                                                             \
    static constexpr const char* kName = #Iface;                                                       \
    explicit Fake_##Iface(FakeObject* o) : Facet(o) {}                                                 \
    bool Offers(const IID& iid) const override {                                                       \
      if (iid == IidOf<Iface>()) return true;                                                          \
      for (const IID& other : std::initializer_list<IID>{__VA_ARGS__})                                \
        if (iid == other) return true;                                                                 \
      return false;                                                                                    \
    }                                                                                                  \
    void* Face() override { return static_cast<Iface*>(this); }                                        \
    const char* Name() const override { return kName; }                                                \
    HRESULT QueryInterface(const IID& iid, void** ppv) override { return owner->QueryInterface(iid, ppv); } \
    uint32_t AddRef() override { return owner->AddRef(); }                                             \
    uint32_t Release() override { return owner->Release(); }                                           \
    VENEER_SLOTS_##Iface(VENEER_FAKE_SLOT)                                                             \
  };

VENEER_FAKE_FACET(IASSession)
VENEER_FAKE_FACET(IWCLASSession)
VENEER_FAKE_FACET(IWCLASSendChannel)
VENEER_FAKE_FACET(IWCLASRecvChannel)
VENEER_FAKE_FACET(IWCLASVideoRecvChannel)
VENEER_FAKE_FACET(IVideoSession)
VENEER_FAKE_FACET(IVideoParseChannel)
VENEER_FAKE_FACET(IVideoSendChannel, IVideoInput::kIID)
VENEER_FAKE_FACET(IVideoSession2)
VENEER_FAKE_FACET(IWCLVideoSession)
VENEER_FAKE_FACET(IDumpInfo)
VENEER_FAKE_FACET(IASView, IASInput::kIID)
VENEER_FAKE_FACET(IASViewExtension)
VENEER_FAKE_FACET(IASControl)
VENEER_FAKE_FACET(IASViewWin)
VENEER_FAKE_FACET(IASSnapshot)
VENEER_FAKE_FACET(IASAnnoter)
VENEER_FAKE_FACET(IASViewObjects)
VENEER_FAKE_FACET(IASViewExtA)
VENEER_FAKE_FACET(IASViewExtB)
VENEER_FAKE_FACET(IASViewExtC)
VENEER_FAKE_FACET(IASViewExtD)
VENEER_FAKE_FACET(IASViewExtE)
VENEER_FAKE_FACET(IASViewExtF)
VENEER_FAKE_FACET(IASControlTranslater)
VENEER_FAKE_FACET(IASInput)
VENEER_FAKE_FACET(IVideoRenderer, IVideoInput::kIID)
VENEER_FAKE_FACET(IVideoRendererWin)
VENEER_FAKE_FACET(IVideoSnapshot)
VENEER_FAKE_FACET(IVideoRendererExtA)
VENEER_FAKE_FACET(IVideoRendererExtB)
VENEER_FAKE_FACET(IVideoRendererOverlay)
VENEER_FAKE_FACET(IVideoRendererExtC)
VENEER_FAKE_FACET(IVideoWallRenderer)
VENEER_FAKE_FACET(IVideoWallRendererWin)
VENEER_FAKE_FACET(IVideoWallSubRenderer, IVideoInput::kIID)
VENEER_FAKE_FACET(ISnapshotHelper)
VENEER_FAKE_FACET(IVideoFrame)
VENEER_FAKE_FACET(IVideoInput)
VENEER_FAKE_FACET(IVideoOutput)
VENEER_FAKE_FACET(IVideoCapDeviceMaker)
VENEER_FAKE_FACET(IVideoCapDevice)
VENEER_FAKE_FACET(IVideoCapDeviceWin)
VENEER_FAKE_FACET(IVideoCapturer, IVideoOutput::kIID)
VENEER_FAKE_FACET(IVideoCapturer_ExternalSource)
VENEER_FAKE_FACET(IVideoCrossBar)
VENEER_FAKE_FACET(IVideoCapCropping)
VENEER_FAKE_FACET(IVideoCapRotation)
VENEER_FAKE_FACET(IStillImageSource, IVideoOutput::kIID)
VENEER_FAKE_FACET(IRCLoginSource)
VENEER_FAKE_FACET(IVideoMixer)
VENEER_FAKE_FACET(IVideoMixerInputPort, IVideoInput::kIID)
VENEER_FAKE_FACET(IVideoBackgroundExtractor)
VENEER_FAKE_FACET(IVideoBackgroundReplacer)
VENEER_FAKE_FACET(IVideoBackgroundSmartReplacer)
VENEER_FAKE_FACET(IVideoEffectNode)
VENEER_FAKE_FACET(IKubiControl)
VENEER_FAKE_FACET(IKubiStatus)
VENEER_FAKE_FACET(IKubiSettings)
VENEER_FAKE_FACET(IKubiExtension)
VENEER_FAKE_FACET(IKubiDeviceOption)
// The WCL video and second video families, and the nodes of the H.323 suite.
VENEER_FAKE_FACET(IWCLVideoSendChannel, IVideoInput::kIID)
VENEER_FAKE_FACET(IWCLVideoRecvChannel, IVideoOutput::kIID)
VENEER_FAKE_FACET(IVideoRecvChannel2, IVideoOutput::kIID)
VENEER_FAKE_FACET(IVideoSendChannel2, IVideoInput::kIID)
VENEER_FAKE_FACET(ISuiteBranchNode, IVideoOutput::kIID)
VENEER_FAKE_FACET(ISuitePlacementNode, IVideoInput::kIID, IVideoOutput::kIID)
VENEER_FAKE_FACET(ISuiteOutputNode, IVideoInput::kIID, IVideoOutput::kIID)
VENEER_FAKE_FACET(ISuiteMixPort)
VENEER_FAKE_FACET(ISuiteMixNode)
// The shared-screen capturer and its optional interfaces.
VENEER_FAKE_FACET(IASCapturer, IASOutput::kIID)
VENEER_FAKE_FACET(IASCapturer_ExternalSource)
VENEER_FAKE_FACET(IASControlPlayer)
VENEER_FAKE_FACET(IASCapturer_MirrorServer)
VENEER_FAKE_FACET(IASCapturerWin)
VENEER_FAKE_FACET(IASCapturer_Misc)
VENEER_FAKE_FACET(IASCapturerExt)
#undef VENEER_FAKE_FACET
#undef VENEER_FAKE_SLOT

// A new fake object with the facets F... (one reference, the caller's).
template <class... F>
FakeObject* MakeFake(CallLog* log, const std::string& name) {
  auto* object = new FakeObject(log, name);
  (object->Add<F>(), ...);
  return object;
}

// The tests' root. Every routine is logged as ("Root", -1, name, arguments); a factory named in
// `fail` answers that code with its out value null; otherwise it makes its recording object.
// Graph routines answer `graph[name]` (true unless set).
class FakeRoot : public Veneer::detail::Root {
 public:
  FakeRoot() { Veneer::detail::SetRootForTesting(this); }
  ~FakeRoot() { Veneer::detail::SetRootForTesting(nullptr); }

  CallLog log;
  std::map<std::string, HRESULT> fail;
  std::map<std::string, bool> graph;
  std::set<std::string> viewWithout;      // facet names the next views lack
  std::set<std::string> rendererWithout;  // facet names the next renderers lack
  std::atomic<int> initCount{0};
  bool channelsWithoutDump = false;  // the WCL channels made next lack IDumpInfo
  HRESULT channelResult = PELAM_OK;  // what the WCL channels made next answer

  // What the facade handed the root and the sessions (no references).
  IRtpTransport* transport = nullptr;
  IASViewObserver* viewObserver = nullptr;
  IASControlSink* controlSink = nullptr;
  IASRegionSelector* selector = nullptr;
  std::map<uint32_t, uintptr_t> channelObservers;  // by channel id
  std::map<std::string, FakeObject*> made;          // the last object of each factory

  template <class... A>
  void Log(const char* name, A... values) {
    Call call{"Root", -1, name, {}};
    (call.args.push_back(ToWord(values)), ...);
    log.Add(call);
  }
  // The factory's answer: its failure, or `make`'s object as T.
  template <class I, class T, class Make>
  HRESULT Product(const char* name, T** out, Make make) {
    if (out == nullptr) return PELAM_E_INVALIDARG;
    *out = nullptr;
    auto it = fail.find(name);
    if (it != fail.end()) return it->second;
    FakeObject* object = make();
    made[name] = object;
    *out = static_cast<T*>(object->As<I>());
    return PELAM_OK;
  }
  HRESULT NotHere(const char* name, ITqnUnknown** out) {
    if (out != nullptr) *out = nullptr;
    auto it = fail.find(name);
    return it != fail.end() ? it->second : PELAM_E_NOTIMPL;
  }

  // Factories of the capture facade: logged with the values the facade passed; the object
  // `makers[name]` makes (its first interface handed out), else the failure named in `fail`,
  // else the root's stub answer.
  std::map<std::string, std::function<FakeObject*()>> makers;
  template <class... A>
  HRESULT Made(const char* name, ITqnUnknown** out, A... values) {
    Log(name, values...);
    if (out == nullptr) return PELAM_E_INVALIDARG;
    *out = nullptr;
    auto it = fail.find(name);
    if (it != fail.end()) return it->second;
    auto maker = makers.find(name);
    if (maker == makers.end()) return PELAM_E_NOTIMPL;
    FakeObject* object = maker->second();
    made[name] = object;
    *out = object->Unknown();
    return PELAM_OK;
  }

  HRESULT Init() override {
    Log("Init");
    auto it = fail.find("Init");
    if (it != fail.end()) return it->second;
    initCount.fetch_add(1);
    return PELAM_OK;
  }
  HRESULT Uninit() override {
    Log("Uninit");
    initCount.fetch_sub(1);
    return PELAM_OK;
  }
  HRESULT HelperOp0(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6) override {
    Log("HelperOp0", v1, v2, v3, v4, v5, v6);
    return PELAM_E_NOTIMPL;
  }
  HRESULT HelperOp1(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6) override {
    Log("HelperOp1", v1, v2, v3, v4, v5, v6);
    return PELAM_E_NOTIMPL;
  }
  HRESULT HelperOp2(const void*, const void*, uint32_t, uint8_t, uint32_t, uint8_t, uint8_t, uint8_t, int32_t*,
                    int32_t*, int32_t*, int32_t*) override {
    Log("HelperOp2");
    return PELAM_E_NOTIMPL;
  }
  HRESULT HelperOp3(const void*, const void*, uint32_t, uint8_t, uint32_t, uint8_t, uint8_t, uint8_t, uint32_t,
                    uint32_t, int32_t*, int32_t*, int32_t*, int32_t*) override {
    Log("HelperOp3");
    return PELAM_E_NOTIMPL;
  }

  HRESULT CreateASSession(IRtpTransport* t, IASSession** out) override {
    Log("CreateASSession", t);
    transport = t;
    return Product<IASSession>("CreateASSession", out, [&] { return MakeFake<Fake_IASSession>(&log, "session"); });
  }
  HRESULT CreateWCLASSession(IRtpTransport* t, IWCLASSession** out) override {
    Log("CreateWCLASSession", t);
    transport = t;
    return Product<IWCLASSession>("CreateWCLASSession", out, [&] {
      FakeObject* session = MakeFake<Fake_IWCLASSession>(&log, "session");
      session->SetScript([this, session](const Call& c) {
        return c.slot >= 3 && c.slot <= 5 ? MakeWclChannel(c) : session->result.load();
      });
      return session;
    });
  }
  HRESULT CreateVideoSession(IRtpTransport* t, IVideoSession** out) override {
    Log("CreateVideoSession", t);
    transport = t;
    return Product<IVideoSession>("CreateVideoSession", out, [&] {
      FakeObject* session = MakeFake<Fake_IVideoSession>(&log, "session");
      session->SetScript([this, session](const Call& c) {
        return c.slot == 4 || c.slot == 5 ? MakeVideoChannel(c) : session->result.load();
      });
      return session;
    });
  }
  HRESULT CreateVideoSession2(IRtpTransport* t, IVideoSession2** out) override {
    Log("CreateVideoSession2", t);
    transport = t;
    return Product<IVideoSession2>("CreateVideoSession2", out,
                                   [&] { return MakeFake<Fake_IVideoSession2>(&log, "session"); });
  }
  HRESULT CreateWCLVideoSession(IRtpTransport* t, IWCLVideoSession** out) override {
    Log("CreateWCLVideoSession", t);
    transport = t;
    return Product<IWCLVideoSession>("CreateWCLVideoSession", out,
                                     [&] { return MakeFake<Fake_IWCLVideoSession>(&log, "session"); });
  }

  HRESULT CreateASCapturer(uint32_t, uint32_t, void*, ITqnUnknown** out) override {
    Log("CreateASCapturer");
    return NotHere("CreateASCapturer", out);
  }
  HRESULT CreateASView(uint32_t value, IASViewObserver* observer, IASView** out) override {
    Log("CreateASView", value, observer);
    viewObserver = observer;
    return Product<IASView>("CreateASView", out, [&] { return MakeView(); });
  }
  HRESULT CreateASTee(ITqnUnknown** out) override {
    Log("CreateASTee");
    return NotHere("CreateASTee", out);
  }
  HRESULT CreateASRepeater(ITqnUnknown** out) override {
    Log("CreateASRepeater");
    return NotHere("CreateASRepeater", out);
  }
  HRESULT CreateASSource(ITqnUnknown** out) override {
    Log("CreateASSource");
    return Product<IASInput>("CreateASSource", out, [&] { return MakeFake<Fake_IASInput>(&log, "source"); });
  }
  HRESULT CreateASDataGrabber(void*, ITqnUnknown** out) override {
    Log("CreateASDataGrabber");
    return NotHere("CreateASDataGrabber", out);
  }
  HRESULT CreateASWebClientLiteRender(void*, ITqnUnknown** out) override {
    Log("CreateASWebClientLiteRender");
    return NotHere("CreateASWebClientLiteRender", out);
  }
  HRESULT CreateASData2VideoFrameConverter(IASRegionSelector* s, IVideoFrameAllocator* allocator,
                                           ITqnUnknown** out) override {
    Log("CreateASData2VideoFrameConverter", s, allocator);
    selector = s;
    return Product<IASInput>("CreateASData2VideoFrameConverter", out,
                             [&] { return MakeFake<Fake_IASInput>(&log, "converter"); });
  }
  HRESULT CreateASControlTranslater(IASControlSink* sink, uint32_t value, IASControlTranslater** out) override {
    Log("CreateASControlTranslater", sink, value);
    controlSink = sink;
    return Product<IASControlTranslater>("CreateASControlTranslater", out,
                                         [&] { return MakeFake<Fake_IASControlTranslater>(&log, "translater"); });
  }
  HRESULT CreateAudioDataGrabber(IAudioDataGrabberSink*, ITqnUnknown** out) override {
    Log("CreateAudioDataGrabber");
    return NotHere("CreateAudioDataGrabber", out);
  }
  HRESULT CreateVideoCapturer(ITqnUnknown* device, const VideoFormat* format, float rate, void* reserved,
                              ITqnUnknown** out) override {
    return Made("CreateVideoCapturer", out, device, format, rate, reserved);
  }
  HRESULT CreateVideoCapDeviceMaker(ITqnUnknown** out) override { return Made("CreateVideoCapDeviceMaker", out); }
  HRESULT CreateVideoRenderer(uintptr_t value, IVideoRenderer** out) override {
    Log("CreateVideoRenderer", value);
    return Product<IVideoRenderer>("CreateVideoRenderer", out, [&] { return MakeRenderer(); });
  }
  HRESULT CreateVideoWallRenderer(uintptr_t v1, uintptr_t v2, IVideoWallRenderer** out) override {
    Log("CreateVideoWallRenderer", v1, v2);
    return Product<IVideoWallRenderer>("CreateVideoWallRenderer", out, [&] {
      return MakeFake<Fake_IVideoWallRenderer, Fake_IVideoWallRendererWin>(&log, "wall");
    });
  }
  HRESULT RegisterVideoCapDeviceNotification(void* observer, ITqnUnknown** out) override {
    return Made("RegisterVideoCapDeviceNotification", out, observer);
  }
  HRESULT CreateVideoTee(ITqnUnknown** out) override { return Made("CreateVideoTee", out); }
  HRESULT CreateRecvNodeB(void*, ITqnUnknown** out) override {
    Log("CreateRecvNodeB");
    return NotHere("CreateRecvNodeB", out);
  }
  HRESULT CreateStillImageSource(uintptr_t image, const VideoFormat* format, const void* format2, float rate,
                                 uintptr_t value, void* reserved, ITqnUnknown** out) override {
    return Made("CreateStillImageSource", out, image, format, format2, rate, value, reserved);
  }
  HRESULT CreateRCLoginSource(void* reserved, ITqnUnknown** out) override {
    return Made("CreateRCLoginSource", out, reserved);
  }
  HRESULT CreateDummyVideoCapturer(const VideoFormat* format, float rate, IVideoFrameAllocator* allocator,
                                   ITqnUnknown** out) override {
    return Made("CreateDummyVideoCapturer", out, format, rate, allocator);
  }
  HRESULT CreateKubiDevice(ITqnUnknown* source, ITqnUnknown** out) override {
    return Made("CreateKubiDevice", out, source);
  }
  HRESULT CreateKubiSource(uint32_t parameter, ITqnUnknown** out) override {
    return Made("CreateKubiSource", out, parameter);
  }
  HRESULT CreateKubiCapturerSource(ITqnUnknown* capturer, void* sink, ITqnUnknown** out) override {
    return Made("CreateKubiCapturerSource", out, capturer, sink);
  }
  HRESULT CreateSuiteBranchA(ITqnUnknown** out) override { return NotHere("CreateSuiteBranchA", out); }
  HRESULT CreatePlacementNode(void*, ITqnUnknown** out) override { return NotHere("CreatePlacementNode", out); }
  HRESULT CreateSuiteOutputNode(void*, ITqnUnknown** out) override { return NotHere("CreateSuiteOutputNode", out); }
  HRESULT CreateVideoMixer(void* reserved, ITqnUnknown** out) override {
    return Made("CreateVideoMixer", out, reserved);
  }
  HRESULT CreateVideoDataGrabber(void* callback, ITqnUnknown** out) override {
    return Made("CreateVideoDataGrabber", out, callback);
  }
  HRESULT CreateSnapshotHelper(ISnapshotHelper** out) override {
    Log("CreateSnapshotHelper");
    return Product<ISnapshotHelper>("CreateSnapshotHelper", out,
                                    [&] { return MakeFake<Fake_ISnapshotHelper>(&log, "helper"); });
  }
  HRESULT CreateVideoBackgroundExtractor(void* observer, void* reserved, ITqnUnknown** out) override {
    return Made("CreateVideoBackgroundExtractor", out, observer, reserved);
  }
  HRESULT CreateVideoBackgroundReplacer(void* reserved, ITqnUnknown** out) override {
    return Made("CreateVideoBackgroundReplacer", out, reserved);
  }
  HRESULT CreateVideoBackgroundSmartReplacer(void* observer, void* reserved, ITqnUnknown** out) override {
    return Made("CreateVideoBackgroundSmartReplacer", out, observer, reserved);
  }
  HRESULT CreateVideoDeliverAdaptor(ITqnUnknown** out) override { return Made("CreateVideoDeliverAdaptor", out); }
  HRESULT CreateRecvNodeA(void*, ITqnUnknown** out) override { return NotHere("CreateRecvNodeA", out); }
  HRESULT CreateSecondEffectNode(void* reserved, ITqnUnknown** out) override {
    return Made("CreateSecondEffectNode", out, reserved);
  }
  HRESULT CreateFirstEffectNode(void* reserved, ITqnUnknown** out) override {
    return Made("CreateFirstEffectNode", out, reserved);
  }
  HRESULT CreateSuiteBranchB(ITqnUnknown** out) override { return NotHere("CreateSuiteBranchB", out); }
  HRESULT CreateSuiteMixNode(void*, ITqnUnknown** out) override { return NotHere("CreateSuiteMixNode", out); }

#define VENEER_FAKE_GRAPH2(Name)                                 \
  bool Name(ITqnUnknown* a, ITqnUnknown* b) override {           \
    Log(#Name, a, b);                                            \
    auto it = graph.find(#Name);                                 \
    return it == graph.end() || it->second;                      \
  }
#define VENEER_FAKE_GRAPH1(Name)                                 \
  bool Name(ITqnUnknown* a) override {                           \
    Log(#Name, a);                                               \
    auto it = graph.find(#Name);                                 \
    return it == graph.end() || it->second;                      \
  }
  VENEER_FAKE_GRAPH2(ConnectAS)
  VENEER_FAKE_GRAPH2(DisconnectAS)
  VENEER_FAKE_GRAPH2(IsASConnected)
  VENEER_FAKE_GRAPH1(DisconnectAllAS)
  VENEER_FAKE_GRAPH2(InsertASNode)
  VENEER_FAKE_GRAPH2(RemoveASNode)
  VENEER_FAKE_GRAPH2(InsertAudioNode)
  VENEER_FAKE_GRAPH2(RemoveAudioNode)
  VENEER_FAKE_GRAPH2(ConnectVideo)
  VENEER_FAKE_GRAPH2(DisconnectVideo)
  VENEER_FAKE_GRAPH2(IsVideoConnected)
  VENEER_FAKE_GRAPH2(InsertVideoNode)
  VENEER_FAKE_GRAPH2(RemoveVideoNode)
  VENEER_FAKE_GRAPH1(DisconnectAllVideo)
#undef VENEER_FAKE_GRAPH1
#undef VENEER_FAKE_GRAPH2
  // The engine's own turn, so a test sees the rectangle the facade hands on.
  void RotateRect(PelamRect* rect, int32_t angle, int32_t* width, int32_t* height) override {
    Log("RotateRect", angle);
    *rect = Pelam::RotateRect(*rect, angle, width, height);
  }

  FakeObject* MakeView() {
    auto* view = new FakeObject(&log, "view");
    auto add = [&]<class F>(F*) {
      if (!viewWithout.count(F::kName)) view->Add<F>();
    };
    add(static_cast<Fake_IASView*>(nullptr));
    add(static_cast<Fake_IASViewExtension*>(nullptr));
    add(static_cast<Fake_IASControl*>(nullptr));
    add(static_cast<Fake_IASAnnoter*>(nullptr));
    add(static_cast<Fake_IASViewWin*>(nullptr));
    add(static_cast<Fake_IASSnapshot*>(nullptr));
    add(static_cast<Fake_IASViewObjects*>(nullptr));
    add(static_cast<Fake_IASViewExtA*>(nullptr));
    add(static_cast<Fake_IASViewExtB*>(nullptr));
    add(static_cast<Fake_IASViewExtC*>(nullptr));
    add(static_cast<Fake_IASViewExtD*>(nullptr));
    add(static_cast<Fake_IASViewExtE*>(nullptr));
    add(static_cast<Fake_IASViewExtF*>(nullptr));
    return view;
  }
  FakeObject* MakeRenderer() {
    auto* renderer = new FakeObject(&log, "renderer");
    auto add = [&]<class F>(F*) {
      if (!rendererWithout.count(F::kName)) renderer->Add<F>();
    };
    add(static_cast<Fake_IVideoRenderer*>(nullptr));
    add(static_cast<Fake_IVideoRendererWin*>(nullptr));
    add(static_cast<Fake_IVideoSnapshot*>(nullptr));
    add(static_cast<Fake_IVideoRendererExtA*>(nullptr));
    add(static_cast<Fake_IVideoRendererExtB*>(nullptr));
    add(static_cast<Fake_IVideoRendererOverlay*>(nullptr));
    add(static_cast<Fake_IVideoRendererExtC*>(nullptr));
    return renderer;
  }

 private:
  // The WCL session's channel factories (slots 3 to 5): a recording channel into the out value,
  // the observer kept by channel id. `fail` names "WCLChannel" to refuse them.
  HRESULT MakeWclChannel(const Call& c) {
    auto it = fail.find("WCLChannel");
    const size_t outIndex = c.slot == 5 ? 4 : 5;
    if (it != fail.end()) return it->second;
    FakeObject* channel = nullptr;
    if (c.slot == 3) channel = MakeFake<Fake_IWCLASRecvChannel>(&log, "channel");
    if (c.slot == 4) channel = MakeFake<Fake_IWCLASSendChannel>(&log, "channel");
    if (c.slot == 5) channel = MakeFake<Fake_IWCLASVideoRecvChannel>(&log, "channel");
    if (!channelsWithoutDump) channel->Add<Fake_IDumpInfo>();
    channel->result = channelResult;
    made["WCLChannel"] = channel;
    channelObservers[static_cast<uint32_t>(c.args[0])] = c.args[outIndex - 1];
    void* face = channel->Unknown();
    std::memcpy(reinterpret_cast<void*>(c.args[outIndex]), &face, sizeof(face));
    return PELAM_OK;
  }
  // The video session's send and parse channel factories (slots 4 and 5) the same way; `fail`
  // names "VideoChannel" to refuse them.
  HRESULT MakeVideoChannel(const Call& c) {
    auto it = fail.find("VideoChannel");
    if (it != fail.end()) return it->second;
    const size_t outIndex = c.slot == 4 ? 4 : 3;
    FakeObject* channel = c.slot == 4 ? MakeFake<Fake_IVideoSendChannel>(&log, "channel")
                                      : MakeFake<Fake_IVideoParseChannel>(&log, "channel");
    if (!channelsWithoutDump) channel->Add<Fake_IDumpInfo>();
    channel->result = channelResult;
    made["VideoChannel"] = channel;
    channelObservers[static_cast<uint32_t>(c.args[0])] = c.args[outIndex - 1];
    void* face = channel->Unknown();
    std::memcpy(reinterpret_cast<void*>(c.args[outIndex]), &face, sizeof(face));
    return PELAM_OK;
  }
};

}  // namespace veneer_fakes
