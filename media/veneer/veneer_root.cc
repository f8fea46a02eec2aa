/*
 * Adapts the engine's content object to the facade's abstract root and decides which root the
 * facade gets. A call enters through GetRoot, which returns the installed test root or the one
 * static EngineRoot. EngineRoot then forwards it to the content object, to that object's helper or
 * to a free graph routine. Factories without an engine implementation still ask the engine for a
 * code, then null the caller's out pointer through Cleared. The only state kept here is two
 * atomics, the test root pointer and the allocation failure flag.
 */
#include "media/veneer/veneer_root.h"

#include <atomic>

#include "media/base/ports.h"
#include "media/engine/content.h"
#include "media/engine/runtime_helpers.h"
#include "media/render/video_renderer.h"
#include "media/veneer/veneer_testing.h"
#include "media/veneer/veneer_util.h"

namespace Veneer::detail {
namespace {

using namespace Pelam;

// The engine's root. The factories it lacks answer through the reserved slot at their place in
// its table; those that have no place there answer as the last reserved slot, which no factory
// takes.
class EngineRoot final : public Root {
 public:
  // Looked up again on each call and not stored, so building the static root does not touch the
  // engine. Callers dereference the result at once, so it must not be null.
  GContent* C() { return GetContent(0); }
  // Asking the engine, not returning a constant, keeps the answer in step with the engine's state:
  // the code before Init can differ from the one after it.
  HRESULT NoSlot() { return C()->Reserved56(); }

  HRESULT Init() override { return C()->Init(); }
  HRESULT Uninit() override { return C()->Uninit(); }

  // The helper's reserved slots take no values: the four operations are stubs of the engine.
  HRESULT HelperOp0(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {
    // The helper's slots count from 1 and the operations from 0, so operation n goes to reserved
    // slot n + 1: operation 2 lands on Reserved3.
    return C()->GetHelper()->Reserved1();
  }
  HRESULT HelperOp1(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {
    return C()->GetHelper()->Reserved2();
  }
  HRESULT HelperOp2(const void*, const void*, uint32_t, uint8_t, uint32_t, uint8_t, uint8_t, uint8_t, int32_t*,
                    int32_t*, int32_t*, int32_t*) override {
    // The four result pointers are left unwritten, unlike the out pointer of a factory, so a
    // caller has only the returned code to go by.
    return C()->GetHelper()->Reserved3();
  }
  HRESULT HelperOp3(const void*, const void*, uint32_t, uint8_t, uint32_t, uint8_t, uint8_t, uint8_t, uint32_t,
                    uint32_t, int32_t*, int32_t*, int32_t*, int32_t*) override {
    return C()->GetHelper()->Reserved4();
  }

  HRESULT CreateASSession(IRtpTransport*, IASSession** out) override { return Cleared(out, NoSlot()); }
  HRESULT CreateWCLASSession(IRtpTransport*, IWCLASSession** out) override { return Cleared(out, NoSlot()); }
  // The slot number picks the table position that answers, and it does not follow the order of the
  // methods here: the video sessions use 6, 22 and 51.
  HRESULT CreateVideoSession(IRtpTransport*, IVideoSession** out) override { return Cleared(out, C()->Reserved6()); }
  HRESULT CreateVideoSession2(IRtpTransport*, IVideoSession2** out) override {
    return Cleared(out, C()->Reserved22());
  }
  HRESULT CreateWCLVideoSession(IRtpTransport*, IWCLVideoSession** out) override {
    return Cleared(out, C()->Reserved51());
  }

  HRESULT CreateASCapturer(uint32_t, uint32_t, void*, ITqnUnknown** out) override { return Cleared(out, NoSlot()); }
  HRESULT CreateASView(uint32_t, IASViewObserver*, IASView** out) override { return Cleared(out, NoSlot()); }
  HRESULT CreateASTee(ITqnUnknown** out) override { return Cleared(out, NoSlot()); }
  HRESULT CreateASRepeater(ITqnUnknown** out) override { return Cleared(out, NoSlot()); }
  HRESULT CreateASSource(ITqnUnknown** out) override { return Cleared(out, NoSlot()); }
  HRESULT CreateASDataGrabber(void*, ITqnUnknown** out) override { return Cleared(out, C()->Reserved48()); }
  HRESULT CreateASWebClientLiteRender(void*, ITqnUnknown** out) override { return Cleared(out, NoSlot()); }
  HRESULT CreateASData2VideoFrameConverter(IASRegionSelector* selector, IVideoFrameAllocator* allocator,
                                           ITqnUnknown** out) override {
    // With a named slot the out pointer goes straight to the engine, which alone decides what is
    // written to it; Cleared would wipe the object just made.
    return C()->CreateASData2VideoFrameConverter(selector, allocator, out);
  }
  HRESULT CreateASControlTranslater(IASControlSink*, uint32_t, IASControlTranslater** out) override {
    return Cleared(out, NoSlot());
  }
  HRESULT CreateAudioDataGrabber(IAudioDataGrabberSink* sink, ITqnUnknown** out) override {
    return C()->CreateAudioDataGrabber(sink, out);
  }

  HRESULT CreateVideoCapturer(ITqnUnknown*, const VideoFormat*, float, void*, ITqnUnknown** out) override {
    return Cleared(out, C()->Reserved7());
  }
  HRESULT CreateVideoCapDeviceMaker(ITqnUnknown** out) override { return Cleared(out, C()->Reserved8()); }
  // The root's slot makes the renderer for a window (the value) and hands it out as an object.
  HRESULT CreateVideoRenderer(uintptr_t value, IVideoRenderer** out) override {
    // Checked before the engine is called, so no renderer is made that could not be handed back.
    if (out == nullptr) return PELAM_E_INVALIDARG;
    *out = nullptr;
    // Starts as null so that a success code that came without an object can be told apart below.
    ITqnUnknown* object = nullptr;
    HRESULT hr = C()->CreateVideoRenderer(reinterpret_cast<void*>(value), &object);
    if (hr < 0) return hr;
    // A success code with no object becomes a failure here, because the query on the next line
    // needs a real object.
    if (object == nullptr) return PELAM_E_FAIL;
    // The caller gets the reference taken by this query, and its code replaces the factory's own
    // success code.
    hr = QueryInterfaceAs(object, out);
    // Drops the factory's reference whether or not the query worked. After a success the query's
    // reference keeps the renderer alive; after a failure nothing here still holds it. Releasing
    // before the query could destroy the object too early.
    object->Release();
    return hr;
  }
  HRESULT CreateVideoWallRenderer(uintptr_t, uintptr_t, IVideoWallRenderer** out) override {
    return Cleared(out, C()->Reserved10());
  }
  HRESULT RegisterVideoCapDeviceNotification(void*, ITqnUnknown** out) override {
    return Cleared(out, C()->Reserved11());
  }
  HRESULT CreateVideoTee(ITqnUnknown** out) override { return C()->CreateVideoTee(out); }
  HRESULT CreateRecvNodeB(void*, ITqnUnknown** out) override { return Cleared(out, C()->Reserved14()); }
  HRESULT CreateStillImageSource(uintptr_t, const VideoFormat*, const void*, float, uintptr_t, void*,
                                 ITqnUnknown** out) override {
    return Cleared(out, C()->Reserved15());
  }
  HRESULT CreateRCLoginSource(void*, ITqnUnknown** out) override { return Cleared(out, C()->Reserved16()); }
  HRESULT CreateDummyVideoCapturer(const VideoFormat* format, float rate, IVideoFrameAllocator* allocator,
                                   ITqnUnknown** out) override {
    return C()->CreateDummyVideoCapturer(format, rate, allocator, out);
  }
  HRESULT CreateKubiDevice(ITqnUnknown*, ITqnUnknown** out) override { return Cleared(out, C()->Reserved19()); }
  HRESULT CreateKubiSource(uint32_t, ITqnUnknown** out) override { return Cleared(out, C()->Reserved20()); }
  HRESULT CreateKubiCapturerSource(ITqnUnknown*, void*, ITqnUnknown** out) override {
    return Cleared(out, C()->Reserved21());
  }
  HRESULT CreateSuiteBranchA(ITqnUnknown** out) override { return Cleared(out, C()->Reserved23()); }
  HRESULT CreatePlacementNode(void*, ITqnUnknown** out) override { return Cleared(out, C()->Reserved24()); }
  HRESULT CreateSuiteOutputNode(void*, ITqnUnknown** out) override { return Cleared(out, C()->Reserved25()); }
  HRESULT CreateVideoMixer(void*, ITqnUnknown** out) override { return Cleared(out, C()->Reserved26()); }
  HRESULT CreateVideoDataGrabber(void*, ITqnUnknown** out) override { return Cleared(out, C()->Reserved27()); }
  HRESULT CreateSnapshotHelper(ISnapshotHelper** out) override { return Cleared(out, C()->Reserved28()); }
  HRESULT CreateVideoBackgroundExtractor(void*, void*, ITqnUnknown** out) override {
    return Cleared(out, C()->Reserved29());
  }
  // Numbers are skipped between neighbours (29, 31, 33), so a slot cannot be worked out by
  // counting methods.
  HRESULT CreateVideoBackgroundReplacer(void*, ITqnUnknown** out) override { return Cleared(out, C()->Reserved31()); }
  HRESULT CreateVideoBackgroundSmartReplacer(void*, void*, ITqnUnknown** out) override {
    return Cleared(out, C()->Reserved33());
  }
  HRESULT CreateVideoDeliverAdaptor(ITqnUnknown** out) override { return C()->CreateVideoDeliverAdaptor(out); }
  HRESULT CreateRecvNodeA(void*, ITqnUnknown** out) override { return Cleared(out, C()->Reserved35()); }
  HRESULT CreateSecondEffectNode(void*, ITqnUnknown** out) override { return Cleared(out, C()->Reserved36()); }
  HRESULT CreateFirstEffectNode(void*, ITqnUnknown** out) override { return Cleared(out, C()->Reserved37()); }
  HRESULT CreateSuiteBranchB(ITqnUnknown** out) override { return Cleared(out, C()->Reserved38()); }
  HRESULT CreateSuiteMixNode(void*, ITqnUnknown** out) override { return Cleared(out, C()->Reserved40()); }

  // The Pelam:: prefix is required in these forwards: inside the class the bare name finds the
  // member itself, which would call itself without end.
  bool ConnectAS(ITqnUnknown* p, ITqnUnknown* c) override { return Pelam::ConnectAS(p, c); }
  bool DisconnectAS(ITqnUnknown* p, ITqnUnknown* c) override { return Pelam::DisconnectAS(p, c); }
  bool IsASConnected(ITqnUnknown* p, ITqnUnknown* c) override { return Pelam::IsASConnected(p, c); }
  bool DisconnectAllAS(ITqnUnknown* p) override { return Pelam::DisconnectAllAS(p); }
  bool InsertASNode(ITqnUnknown* p, ITqnUnknown* n) override { return Pelam::InsertASNode(p, n); }
  bool RemoveASNode(ITqnUnknown* h, ITqnUnknown* n) override { return Pelam::RemoveASNode(h, n); }
  bool InsertAudioNode(ITqnUnknown* p, ITqnUnknown* n) override { return Pelam::InsertAudioNode(p, n); }
  bool RemoveAudioNode(ITqnUnknown* h, ITqnUnknown* n) override { return Pelam::RemoveAudioNode(h, n); }
  bool ConnectVideo(ITqnUnknown* p, ITqnUnknown* c) override { return Pelam::ConnectVideo(p, c); }
  bool DisconnectVideo(ITqnUnknown* p, ITqnUnknown* c) override { return Pelam::DisconnectVideo(p, c); }
  bool IsVideoConnected(ITqnUnknown* p, ITqnUnknown* c) override { return Pelam::IsVideoConnected(p, c); }
  bool InsertVideoNode(ITqnUnknown* p, ITqnUnknown* n) override { return Pelam::InsertVideoNode(p, n); }
  bool RemoveVideoNode(ITqnUnknown* h, ITqnUnknown* n) override { return Pelam::RemoveVideoNode(h, n); }
  bool DisconnectAllVideo(ITqnUnknown* p) override { return Pelam::DisconnectAllVideo(p); }
  // Works in place: the rotated rectangle overwrites the input, so a caller that needs the old one
  // must copy it first. rect must not be null, as it is read and written here.
  void RotateRect(PelamRect* rect, int32_t angle, int32_t* width, int32_t* height) override {
    *rect = Pelam::RotateRect(*rect, angle, width, height);
  }

 private:
  // Clears the out value of a factory that answers a code without an object.
  template <class T>
  static HRESULT Cleared(T** out, HRESULT hr) {
    // A null out pointer is tolerated, and the code is returned unchanged either way. The engine
    // has already been asked by now, since the code is an argument: CreateVideoTee's neighbour
    // CreateRecvNodeB calls Reserved14 first, then nulls its out pointer.
    if (out != nullptr) *out = nullptr;
    return hr;
  }
};

// Has no data members, so one instance can serve all callers. Root's destructor is protected and
// not virtual, so nobody can delete this object through the pointer GetRoot returns.
EngineRoot g_engineRoot;
// Null means that no test root is installed.
std::atomic<Root*> g_testRoot{nullptr};
std::atomic<bool> g_failAllocations{false};

}  // namespace

// Never returns null. The pointer is loaded once into a local, because a second load could see
// null if a test removed its root in between. The acquire pairs with the release in
// SetRootForTesting, so a thread that sees a test root also sees it fully built.
Root* GetRoot() {
  Root* root = g_testRoot.load(std::memory_order_acquire);
  return root != nullptr ? root : &g_engineRoot;
}

// Affects later GetRoot calls only: a caller that already holds a root pointer goes on using the
// old root.
void SetRootForTesting(Root* root) { g_testRoot.store(root, std::memory_order_release); }
// Relaxed order is enough because the flag publishes no other data; a reader needs only its value.
void FailAllocationsForTesting(bool on) { g_failAllocations.store(on, std::memory_order_relaxed); }
bool AllocationsFailForTesting() { return g_failAllocations.load(std::memory_order_relaxed); }

}  // namespace Veneer::detail
