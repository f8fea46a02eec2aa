// The tests' engine: a root that makes recording engine objects on request (or fails a named
// factory), and the recording objects themselves. An object offers a chosen set of interfaces
// (facets, made by one recording template from each interface's slot list); every slot call
// is logged as (interface, slot, arguments as words) and answers the object's result, or what
// the object's script answers (a script may also write out values). Objects count references
// and the number alive, so a test sees that everything made was released.
#pragma once

#include <algorithm>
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
#include "media/receive/as_channels.h"
#include "media/receive/ds_recv_channel.h"
#include "media/receive/video_channel.h"
#include "media/send/as_send_channel.h"
#include "media/send/share_video_send_channel.h"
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
constexpr uintptr_t FloatWord(float f) { return std::bit_cast<uint32_t>(f); }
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
  FakeObject(CallLog* log, std::string name) : log_(log), name_(std::move(name)) {
    live.fetch_add(1);
    std::lock_guard<std::mutex> g(RegistryLock());
    Alive().insert(this);
  }
  // Drops the connections the object feeds in the graph model (defined after it).
  ~FakeObject();
  FakeObject(const FakeObject&) = delete;
  FakeObject& operator=(const FakeObject&) = delete;

  template <class F>
  F* Add() {
    auto facet = std::make_unique<F>(this);
    F* raw = facet.get();
    facets_.push_back(std::move(facet));
    std::lock_guard<std::mutex> g(RegistryLock());
    Registry()[raw->Face()] = this;
    return raw;
  }
  // Whether `address` is a fake object alive.
  static bool IsAlive(const void* address) {
    std::lock_guard<std::mutex> g(RegistryLock());
    return Alive().count(address) != 0;
  }
  // The fake object one of whose interfaces `face` is; null for anything else.
  static FakeObject* OwnerOf(const void* face) {
    std::lock_guard<std::mutex> g(RegistryLock());
    auto it = Registry().find(face);
    return it == Registry().end() ? nullptr : it->second;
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
  // A tee's output feeds any number of consumers; any other producer's output feeds one.
  bool manyOutputs = false;
  static inline std::atomic<int> live{0};
  // While set, every object without a script answers allAnswer.
  static inline std::atomic<bool> answerAll{false};
  static inline std::atomic<HRESULT> allAnswer{PELAM_OK};

 private:
  static std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
  }
  static std::map<const void*, FakeObject*>& Registry() {
    static std::map<const void*, FakeObject*> registry;
    return registry;
  }
  static std::set<const void*>& Alive() {
    static std::set<const void*> alive;
    return alive;
  }
  void Unregister() {
    std::lock_guard<std::mutex> g(RegistryLock());
    for (auto& f : facets_) Registry().erase(f->Face());
    Alive().erase(this);
  }

  CallLog* log_;
  std::string name_;
  std::mutex mu_;
  std::function<HRESULT(const Call&)> script_;
  std::vector<std::unique_ptr<Facet>> facets_;
};

// The graph the fake root's graph routines build: which producer feeds which consumer, for AS
// and for video ports. As an engine output port does, a connection holds one reference on its
// consumer, so a node the facade keeps no reference on lives exactly as long as the connections
// that feed it; an object that dies drops the connections it feeds. A tee feeds any number of
// consumers, any other producer one (a second connection is refused, as the engine refuses it).
// Objects that are no fake take part by address, without references. A refused routine leaves
// the model as it was.
class GraphModel {
 public:
  enum Kind { kAS, kVideo };
  struct Edge {
    Kind kind;
    const void* producer;  // the fake object, or the address of anything else
    const void* consumer;
    bool operator==(const Edge&) const = default;
  };

  GraphModel() { current_.store(this); }
  ~GraphModel() { current_.store(nullptr); }
  static GraphModel* Current() { return current_.load(); }

  // Consumers the model refuses to connect (by fake object or address).
  void Refuse(const void* consumer) {
    std::lock_guard<std::mutex> g(mu_);
    refused_.insert(Identity(consumer));
  }
  void ClearRefusals() {
    std::lock_guard<std::mutex> g(mu_);
    refused_.clear();
  }

  bool Connect(Kind kind, const void* producer, const void* consumer) {
    if (producer == nullptr || consumer == nullptr) return false;
    std::lock_guard<std::mutex> g(mu_);
    return ConnectLocked(kind, Identity(producer), Identity(consumer));
  }
  bool Disconnect(Kind kind, const void* producer, const void* consumer) {
    if (producer == nullptr || consumer == nullptr) return false;
    const void* released = nullptr;
    {
      std::lock_guard<std::mutex> g(mu_);
      const Edge edge{kind, Identity(producer), Identity(consumer)};
      auto it = std::find(edges_.begin(), edges_.end(), edge);
      if (it == edges_.end()) return false;
      edges_.erase(it);
      released = edge.consumer;
    }
    ReleaseHeld(released);
    return true;
  }
  bool DisconnectAll(Kind kind, const void* producer) {
    if (producer == nullptr) return false;
    std::vector<const void*> released;
    {
      std::lock_guard<std::mutex> g(mu_);
      released = TakeOutputsLocked(kind, Identity(producer));
    }
    for (const void* c : released) ReleaseHeld(c);
    return true;
  }
  // The engine's insertion: the node goes between a single-output producer and its consumer
  // (or becomes its consumer); refused behind a tee.
  bool Insert(Kind kind, const void* producer, const void* node) {
    if (producer == nullptr || node == nullptr) return false;
    std::lock_guard<std::mutex> g(mu_);
    const void* p = Identity(producer);
    const void* n = Identity(node);
    if (IsTee(p) || Refused(n)) return false;
    const std::vector<const void*> after = OutputsLocked(kind, p);
    if (!after.empty()) {
      if (!OutputsLocked(kind, n).empty() && !IsTee(n)) return false;
      // The consumer's reference moves from the producer's connection to the node's.
      Unlink(kind, p, after[0]);
      edges_.push_back({kind, n, after[0]});
    }
    Link(kind, p, n);
    return true;
  }
  // The engine's removal: the node's predecessor on the single-output chain from head feeds
  // what the node fed.
  bool Remove(Kind kind, const void* head, const void* node) {
    if (head == nullptr || node == nullptr) return false;
    std::vector<const void*> released;
    {
      std::lock_guard<std::mutex> g(mu_);
      const void* n = Identity(node);
      const void* predecessor = Identity(head);
      for (;;) {
        if (IsTee(predecessor)) return false;
        const std::vector<const void*> next = OutputsLocked(kind, predecessor);
        if (next.empty()) return false;
        if (next[0] == n) break;
        predecessor = next[0];
      }
      const std::vector<const void*> after = OutputsLocked(kind, n);
      Unlink(kind, predecessor, n);
      released.push_back(n);
      if (!after.empty()) {
        // The consumer's reference moves from the node's connection to the predecessor's.
        Unlink(kind, n, after[0]);
        edges_.push_back({kind, predecessor, after[0]});
      }
    }
    for (const void* c : released) ReleaseHeld(c);
    return true;
  }

  bool IsConnected(Kind kind, const void* producer, const void* consumer) {
    if (producer == nullptr || consumer == nullptr) return false;
    std::lock_guard<std::mutex> g(mu_);
    const Edge edge{kind, Identity(producer), Identity(consumer)};
    return std::find(edges_.begin(), edges_.end(), edge) != edges_.end();
  }
  std::vector<Edge> Edges() {
    std::lock_guard<std::mutex> g(mu_);
    return edges_;
  }
  // What a producer feeds, in connection order.
  std::vector<const void*> Outputs(Kind kind, const void* producer) {
    std::lock_guard<std::mutex> g(mu_);
    return OutputsLocked(kind, Identity(producer));
  }
  // The connections that feed the object (each holds a reference on a fake).
  int Feeding(const void* consumer) {
    std::lock_guard<std::mutex> g(mu_);
    const void* c = Identity(consumer);
    int n = 0;
    for (const Edge& e : edges_) n += e.consumer == c ? 1 : 0;
    return n;
  }
  // Whether the object takes part in any connection.
  bool Linked(const void* object) {
    std::lock_guard<std::mutex> g(mu_);
    const void* o = Identity(object);
    for (const Edge& e : edges_)
      if (e.producer == o || e.consumer == o) return true;
    return false;
  }

  // A dying fake: the connections it feeds go, with their references.
  void Forget(FakeObject* object) {
    std::vector<const void*> released;
    {
      std::lock_guard<std::mutex> g(mu_);
      for (Kind kind : {kAS, kVideo}) {
        std::vector<const void*> taken = TakeOutputsLocked(kind, object);
        released.insert(released.end(), taken.begin(), taken.end());
      }
      std::erase_if(edges_, [&](const Edge& e) { return e.consumer == object; });
      refused_.erase(object);
    }
    for (const void* c : released) ReleaseHeld(c);
  }

 private:
  static const void* Identity(const void* face) {
    FakeObject* owner = FakeObject::OwnerOf(face);
    return owner != nullptr ? static_cast<const void*>(owner) : face;
  }
  static FakeObject* Fake(const void* identity) {
    return FakeObject::IsAlive(identity) ? const_cast<FakeObject*>(static_cast<const FakeObject*>(identity)) : nullptr;
  }
  bool IsTee(const void* identity) {
    FakeObject* fake = Fake(identity);
    return fake != nullptr && fake->manyOutputs;
  }
  bool Refused(const void* identity) { return refused_.count(identity) != 0; }
  bool ConnectLocked(Kind kind, const void* p, const void* c) {
    if (Refused(c)) return false;
    const Edge edge{kind, p, c};
    if (std::find(edges_.begin(), edges_.end(), edge) != edges_.end()) return false;
    if (!IsTee(p) && !OutputsLocked(kind, p).empty()) return false;
    Link(kind, p, c);
    return true;
  }
  std::vector<const void*> OutputsLocked(Kind kind, const void* p) {
    std::vector<const void*> out;
    for (const Edge& e : edges_)
      if (e.kind == kind && e.producer == p) out.push_back(e.consumer);
    return out;
  }
  std::vector<const void*> TakeOutputsLocked(Kind kind, const void* p) {
    std::vector<const void*> out = OutputsLocked(kind, p);
    std::erase_if(edges_, [&](const Edge& e) { return e.kind == kind && e.producer == p; });
    return out;
  }
  void Link(Kind kind, const void* p, const void* c) {
    edges_.push_back({kind, p, c});
    if (FakeObject* fake = Fake(c)) fake->AddRef();
  }
  void Unlink(Kind kind, const void* p, const void* c) {
    const Edge edge{kind, p, c};
    edges_.erase(std::find(edges_.begin(), edges_.end(), edge));
  }
  static void ReleaseHeld(const void* c) {
    if (FakeObject* fake = Fake(c)) fake->Release();
  }

  static inline std::atomic<GraphModel*> current_{nullptr};
  std::mutex mu_;
  std::vector<Edge> edges_;
  std::set<const void*> refused_;
};

inline FakeObject::~FakeObject() {
  if (GraphModel* model = GraphModel::Current()) model->Forget(this);
  Unregister();
  live.fetch_sub(1);
}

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
VENEER_FAKE_FACET(IVideoRecvChannel)
VENEER_FAKE_FACET(IASRecvChannel)
VENEER_FAKE_FACET(IASVideoRecvChannel)
VENEER_FAKE_FACET(IASParseChannel)
VENEER_FAKE_FACET(IASVideoParseChannel)
VENEER_FAKE_FACET(IASSendChannel, IASInput::kIID)
VENEER_FAKE_FACET(IASVideoSendChannel, IASInput::kIID)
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

// The wall's keyed sub-renderers, kept for real (no references, as the engine's wall keeps them):
// a lookup hands the sub-renderer out with a reference. Calls are logged like any facet's.
class Fake_IVideoWallSubRendererMap final : public IVideoWallSubRendererMap, public Facet {
 public:
  static constexpr const char* kName = "IVideoWallSubRendererMap";
  explicit Fake_IVideoWallSubRendererMap(FakeObject* o) : Facet(o) {}
  bool Offers(const IID& iid) const override { return iid == IVideoWallSubRendererMap::kIID; }
  void* Face() override { return static_cast<IVideoWallSubRendererMap*>(this); }
  const char* Name() const override { return kName; }
  HRESULT QueryInterface(const IID& iid, void** ppv) override { return owner->QueryInterface(iid, ppv); }
  uint32_t AddRef() override { return owner->AddRef(); }
  uint32_t Release() override { return owner->Release(); }
  HRESULT RegisterSubRenderer(uint32_t key, IVideoWallSubRenderer* sub) override {
    owner->Record(kName, 3, "RegisterSubRenderer", Words(key, sub));
    if (sub == nullptr) return PELAM_E_INVALIDARG;
    std::lock_guard<std::mutex> g(mu_);
    return keys_.emplace(key, sub).second ? PELAM_OK : PELAM_E_FAIL;
  }
  HRESULT UnregisterSubRenderer(uint32_t key) override {
    owner->Record(kName, 4, "UnregisterSubRenderer", Words(key));
    std::lock_guard<std::mutex> g(mu_);
    return keys_.erase(key) != 0 ? PELAM_OK : PELAM_E_FAIL;
  }
  HRESULT FindSubRenderer(uint32_t key, IVideoWallSubRenderer** out) override {
    owner->Record(kName, 5, "FindSubRenderer", Words(key, out));
    if (out == nullptr) return PELAM_E_INVALIDARG;
    *out = nullptr;
    std::lock_guard<std::mutex> g(mu_);
    auto it = keys_.find(key);
    if (it == keys_.end()) return PELAM_E_FAIL;
    it->second->AddRef();
    *out = it->second;
    return PELAM_OK;
  }

 private:
  std::mutex mu_;
  std::map<uint32_t, IVideoWallSubRenderer*> keys_;
};

// A new fake object with the facets F... (one reference, the caller's).
template <class... F>
FakeObject* MakeFake(CallLog* log, const std::string& name) {
  auto* object = new FakeObject(log, name);
  (object->Add<F>(), ...);
  return object;
}

// The tests' root. Every routine is logged as ("Root", -1, name, arguments); a factory named in
// `fail` answers that code with its out value null; otherwise it makes its recording object.
// Graph routines change `model`; a routine named in `graph` answers as named there.
class FakeRoot : public Veneer::detail::Root {
 public:
  // The video tee and data grabber of the receive chains are made unless a test makes its own
  // (or none: a test may clear `makers`).
  FakeRoot() {
    makers["CreateVideoTee"] = [this] { return MakeFake<Fake_IVideoInput>(&log, "video tee"); };
    makers["CreateVideoDataGrabber"] = [this] { return MakeFake<Fake_IVideoInput>(&log, "video grabber"); };
    Veneer::detail::SetRootForTesting(this);
  }
  ~FakeRoot() { Veneer::detail::SetRootForTesting(nullptr); }

  GraphModel model;  // first: it outlives every other member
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
  std::map<std::string, std::vector<FakeObject*>> products;  // every object of each factory, in order
  void* asDataCallback = nullptr;     // the last AS data grabber's callback
  void* webRenderCallback = nullptr;  // the last web-client-lite renderer's callback
  void* videoDataCallback = nullptr;  // the last video data grabber's callback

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
    products[name].push_back(object);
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
    if (std::string(name) == "CreateVideoTee") object->manyOutputs = true;
    made[name] = object;
    products[name].push_back(object);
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
    return Product<IASSession>("CreateASSession", out, [&] {
      FakeObject* session = MakeFake<Fake_IASSession>(&log, "session");
      session->SetScript([this, session](const Call& c) {
        return c.slot >= 3 && c.slot <= 8 ? MakeASChannel(c) : session->result.load();
      });
      return session;
    });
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
        return c.slot >= 3 && c.slot <= 5 ? MakeVideoChannel(c) : session->result.load();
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
    return Product<IASInput>("CreateASTee", out, [&] { return Tee(MakeFake<Fake_IASInput>(&log, "AS tee")); });
  }
  HRESULT CreateASRepeater(ITqnUnknown** out) override {
    Log("CreateASRepeater");
    return Product<IASInput>("CreateASRepeater", out, [&] { return MakeFake<Fake_IASInput>(&log, "repeater"); });
  }
  HRESULT CreateASSource(ITqnUnknown** out) override {
    Log("CreateASSource");
    return Product<IASInput>("CreateASSource", out, [&] { return MakeFake<Fake_IASInput>(&log, "source"); });
  }
  HRESULT CreateASDataGrabber(void* callback, ITqnUnknown** out) override {
    Log("CreateASDataGrabber", callback);
    asDataCallback = callback;
    return Product<IASInput>("CreateASDataGrabber", out, [&] { return MakeFake<Fake_IASInput>(&log, "AS grabber"); });
  }
  HRESULT CreateASWebClientLiteRender(void* callback, ITqnUnknown** out) override {
    Log("CreateASWebClientLiteRender", callback);
    webRenderCallback = callback;
    return Product<IASInput>("CreateASWebClientLiteRender", out,
                             [&] { return MakeFake<Fake_IASInput>(&log, "web renderer"); });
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
      return MakeFake<Fake_IVideoWallRenderer, Fake_IVideoWallRendererWin, Fake_IVideoWallSubRendererMap>(&log,
                                                                                                     "wall");
    });
  }
  HRESULT RegisterVideoCapDeviceNotification(void* observer, ITqnUnknown** out) override {
    return Made("RegisterVideoCapDeviceNotification", out, observer);
  }
  HRESULT CreateVideoTee(ITqnUnknown** out) override { return Made("CreateVideoTee", out); }
  HRESULT CreateRecvNodeB(void* reserved, ITqnUnknown** out) override {
    Log("CreateRecvNodeB", reserved);
    return Product<IVideoInput>("CreateRecvNodeB", out, [&] { return MakeFake<Fake_IVideoInput>(&log, "node B"); });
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
    videoDataCallback = callback;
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
  HRESULT CreateRecvNodeA(void* reserved, ITqnUnknown** out) override {
    Log("CreateRecvNodeA", reserved);
    return Product<IVideoInput>("CreateRecvNodeA", out, [&] { return MakeFake<Fake_IVideoInput>(&log, "node A"); });
  }
  HRESULT CreateSecondEffectNode(void* reserved, ITqnUnknown** out) override {
    return Made("CreateSecondEffectNode", out, reserved);
  }
  HRESULT CreateFirstEffectNode(void* reserved, ITqnUnknown** out) override {
    return Made("CreateFirstEffectNode", out, reserved);
  }
  HRESULT CreateSuiteBranchB(ITqnUnknown** out) override { return NotHere("CreateSuiteBranchB", out); }
  HRESULT CreateSuiteMixNode(void*, ITqnUnknown** out) override { return NotHere("CreateSuiteMixNode", out); }

  // Graph routines: a routine named in `graph` answers that value (false: refused, the model
  // unchanged; true: done, the model changed where it can be); any other routine is the model's.
#define VENEER_FAKE_GRAPH_ANSWER(Name, Expr)       \
  auto it = graph.find(#Name);                     \
  if (it != graph.end() && !it->second) return false; \
  const bool done = (Expr);                        \
  return it != graph.end() || done;
#define VENEER_FAKE_GRAPH2(Name, Expr)                 \
  bool Name(ITqnUnknown* a, ITqnUnknown* b) override { \
    Log(#Name, a, b);                                  \
    VENEER_FAKE_GRAPH_ANSWER(Name, Expr)               \
  }
#define VENEER_FAKE_GRAPH1(Name, Expr) \
  bool Name(ITqnUnknown* a) override { \
    Log(#Name, a);                     \
    VENEER_FAKE_GRAPH_ANSWER(Name, Expr) \
  }
  VENEER_FAKE_GRAPH2(ConnectAS, model.Connect(GraphModel::kAS, a, b))
  VENEER_FAKE_GRAPH2(DisconnectAS, model.Disconnect(GraphModel::kAS, a, b))
  VENEER_FAKE_GRAPH2(IsASConnected, model.IsConnected(GraphModel::kAS, a, b))
  VENEER_FAKE_GRAPH1(DisconnectAllAS, model.DisconnectAll(GraphModel::kAS, a))
  VENEER_FAKE_GRAPH2(InsertASNode, model.Insert(GraphModel::kAS, a, b))
  VENEER_FAKE_GRAPH2(RemoveASNode, model.Remove(GraphModel::kAS, a, b))
  VENEER_FAKE_GRAPH2(InsertAudioNode, true)
  VENEER_FAKE_GRAPH2(RemoveAudioNode, true)
  VENEER_FAKE_GRAPH2(ConnectVideo, model.Connect(GraphModel::kVideo, a, b))
  VENEER_FAKE_GRAPH2(DisconnectVideo, model.Disconnect(GraphModel::kVideo, a, b))
  VENEER_FAKE_GRAPH2(IsVideoConnected, model.IsConnected(GraphModel::kVideo, a, b))
  VENEER_FAKE_GRAPH2(InsertVideoNode, model.Insert(GraphModel::kVideo, a, b))
  VENEER_FAKE_GRAPH2(RemoveVideoNode, model.Remove(GraphModel::kVideo, a, b))
  VENEER_FAKE_GRAPH1(DisconnectAllVideo, model.DisconnectAll(GraphModel::kVideo, a))
#undef VENEER_FAKE_GRAPH1
#undef VENEER_FAKE_GRAPH2
#undef VENEER_FAKE_GRAPH_ANSWER
  // The engine's own turn, so a test sees the rectangle the facade hands on.
  void RotateRect(PelamRect* rect, int32_t angle, int32_t* width, int32_t* height) override {
    Log("RotateRect", angle);
    *rect = Pelam::RotateRect(*rect, angle, width, height);
  }

  static FakeObject* Tee(FakeObject* object) {
    object->manyOutputs = true;
    return object;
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
  // The video session's receive, send and parse channel factories (slots 3 to 5) the same way
  // (the receive factory's allocator comes between observer and out value); `fail` names
  // "VideoChannel" to refuse them.
  HRESULT MakeVideoChannel(const Call& c) {
    auto it = fail.find("VideoChannel");
    if (it != fail.end()) return it->second;
    const size_t outIndex = c.slot == 3 ? 5 : c.slot == 4 ? 4 : 3;
    const size_t observerIndex = c.slot == 3 ? 3 : outIndex - 1;
    FakeObject* channel = c.slot == 3   ? MakeFake<Fake_IVideoRecvChannel>(&log, "channel")
                          : c.slot == 4 ? MakeFake<Fake_IVideoSendChannel>(&log, "channel")
                                        : MakeFake<Fake_IVideoParseChannel>(&log, "channel");
    if (!channelsWithoutDump) channel->Add<Fake_IDumpInfo>();
    channel->result = channelResult;
    made["VideoChannel"] = channel;
    channelObservers[static_cast<uint32_t>(c.args[0])] = c.args[observerIndex];
    void* face = channel->Unknown();
    std::memcpy(reinterpret_cast<void*>(c.args[outIndex]), &face, sizeof(face));
    return PELAM_OK;
  }
  // The AS session's channel factories (slots 3 to 8: receive, send, parse, AS-video receive,
  // send and parse) the same way; `fail` names "ASChannel" to refuse them.
  HRESULT MakeASChannel(const Call& c) {
    auto it = fail.find("ASChannel");
    if (it != fail.end()) return it->second;
    static constexpr size_t kOutIndex[] = {5, 5, 3, 4, 5, 3};
    const size_t outIndex = kOutIndex[c.slot - 3];
    FakeObject* channel = nullptr;
    switch (c.slot) {
      case 3: channel = MakeFake<Fake_IASRecvChannel>(&log, "channel"); break;
      case 4: channel = MakeFake<Fake_IASSendChannel>(&log, "channel"); break;
      case 5: channel = MakeFake<Fake_IASParseChannel>(&log, "channel"); break;
      case 6: channel = MakeFake<Fake_IASVideoRecvChannel>(&log, "channel"); break;
      case 7: channel = MakeFake<Fake_IASVideoSendChannel>(&log, "channel"); break;
      default: channel = MakeFake<Fake_IASVideoParseChannel>(&log, "channel"); break;
    }
    if (!channelsWithoutDump) channel->Add<Fake_IDumpInfo>();
    channel->result = channelResult;
    made["ASChannel"] = channel;
    channelObservers[static_cast<uint32_t>(c.args[0])] = c.args[outIndex - 1];
    void* face = channel->Unknown();
    std::memcpy(reinterpret_cast<void*>(c.args[outIndex]), &face, sizeof(face));
    return PELAM_OK;
  }
};

}  // namespace veneer_fakes
