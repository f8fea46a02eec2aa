// The capture handle: one camera pipeline of the video engine.
//
//   capturer -> frame counter's grabber -> deliver adaptor -> first effect -> second effect
//            -> background node -> data grabber -> output tee -> consumers
//
// Absent nodes are skipped; the adaptor is there exactly while an effect node is. Frames reach
// the application converted to I420 and turned upright (through the data grabber) and, while
// asked for, raw (through the frame counter, which counts every frame either way).
#include <algorithm>
#include <cstring>
#include <mutex>

#include "media/capture/cap_device.h"
#include "media/nodes/background_extractor.h"
#include "media/nodes/background_replacers.h"
#include "media/nodes/background_smart_replacer.h"
#include "media/render/video_renderer.h"
#include "media/veneer/veneer_capture_units.h"

namespace Veneer {

using namespace detail;
using Pelam::ITqnUnknown;
using Pelam::PelamRect;
using Pelam::VideoFormat;
using Guard = std::lock_guard<plat::sync::critical_section>;

namespace {

// The largest picture side the conversion takes; larger sizes would overflow its buffers.
constexpr uint32_t kMaxSide = 16384;
// The answer of a connect to a suite input whose single output already feeds a consumer.
constexpr HRESULT kOutputTaken = static_cast<HRESULT>(0x80000101);

// Adding 15 and clearing the low four bits gives the next multiple of 16: 1080 becomes 1088, while
// 1280 stays as it is.
uint32_t Round16(uint32_t v) { return (v + 15u) & ~15u; }
uint32_t RoundEven(uint32_t v) { return (v + 1u) & ~1u; }
// Rows of 24-bit pixels are padded to four bytes. A width of 5 is 120 bits, (120 + 31) / 32 gives
// 4 words, so the stride is 16 bytes for 15 bytes of pixels.
uint32_t Packed24Stride(uint32_t width) { return ((24u * width + 31u) / 32u) * 4u; }

// The bytes a frame of the type needs at the strides the conversion reads it with; 0 for a
// type the handle does not know.
uint64_t FrameBytes(uint32_t type, uint32_t w, uint32_t h) {
  const uint64_t luma = uint64_t{w} * h;
  // Both chroma sides round up, so an odd edge still has its sample. A 5x3 frame has 15 luma bytes
  // and two chroma planes of 3x2, which makes 27 bytes for types 1 and 2.
  const uint64_t chroma = uint64_t{(w + 1) / 2} * ((h + 1) / 2);
  switch (type) {
    case 1:
    case 2:
      return luma + 2 * chroma;
    case 3:
    case 4:
      return luma * 2;
    case 5:
    case 6:
    case 7:
    case 8:
      // Every row counts with its padding, the last one included, because the same stride is used
      // to step through the rows and to find the last one.
      return uint64_t{Packed24Stride(w)} * h;
    case 9:
    case 10:
      return luma * 4;
    case 11:
    case 12:
      // U and V share one plane here, so a chroma row holds two bytes for each pair of pixels, and
      // an odd width is rounded up: 5x3 needs 15 + 6 * 2 = 27 bytes.
      return luma + uint64_t{RoundEven(w)} * ((h + 1) / 2);
    default:
      return 0;
  }
}

// The planes of an I420 picture.
struct Planes {
  // The pointers are borrowed, either from the incoming frame or from convertBuffer, so a Planes
  // value must not outlive the callback that filled it.
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  int yStride;
  int chromaStride;
};

// Copies a planar 4:2:0 picture (w x h, chroma rounded up) into a larger one.
void CopyPlanes(const Planes& from, uint32_t w, uint32_t h, uint8_t* y, uint8_t* u, uint8_t* v, uint32_t yStride,
                uint32_t chromaStride) {
  // The copy goes row by row because the two strides differ. Only w bytes of each target row are
  // written, so whatever lies to the right and below keeps the value the caller put there
  // beforehand.
  for (uint32_t r = 0; r < h; ++r) std::memcpy(y + size_t{r} * yStride, from.y + size_t{r} * from.yStride, w);
  const uint32_t cw = (w + 1) / 2;
  const uint32_t ch = (h + 1) / 2;
  for (uint32_t r = 0; r < ch; ++r) {
    std::memcpy(u + size_t{r} * chromaStride, from.u + size_t{r} * from.chromaStride, cw);
    std::memcpy(v + size_t{r} * chromaStride, from.v + size_t{r} * from.chromaStride, cw);
  }
}

// Zero is not counted, and neither is an odd value such as 45. The frame conversion treats both as
// "do not turn" when it picks the angle.
bool IsRightAngle(int32_t rotation) { return rotation == 90 || rotation == 180 || rotation == 270; }

}  // namespace

// ---- Creation and teardown ----

namespace {

// A capturer for the handle: the device's, or the dummy one without a device.
HRESULT MakeCapturer(detail::Root* root, Pelam::IVideoCapDevice* device, const VideoFormat* format, float rate,
                     Pelam::IVideoCapturer** out) {
  // The factory hands back a plain ITqnUnknown, which is then asked for the capturer interface.
  // The caller ends up with one reference in *out and nothing else to release.
  ITqnUnknown* made = nullptr;
  const HRESULT hr = device != nullptr ? root->CreateVideoCapturer(device, format, rate, nullptr, &made)
                                       : root->CreateDummyVideoCapturer(format, rate, nullptr, &made);
  // A call that reports success but leaves no object counts as a failure too, so callers can rely
  // on a capturer being there whenever the result is not negative.
  if (hr < 0 || made == nullptr) {
    ReleaseField(made);
    return hr < 0 ? hr : kFail;
  }
  const HRESULT qi = Pelam::QueryInterfaceAs(made, out);
  // The query took its own reference, so the factory's one is given back here, whether or not the
  // query worked.
  made->Release();
  if (qi < 0 || *out == nullptr) return kFail;
  return kOk;
}

}  // namespace

// Gives back everything the handle holds. The motion device goes first because it may be built on
// the capturer, then the capturer is unlinked while it still exists, and after that the nodes are
// released. The root comes from the shared data and is not owned here.
void CVeneer_VideoCapture_Unit::Teardown() {
  Root* root = shared->content;
  ReleaseField(kubiControl);
  ReleaseField(kubiStatus);
  ReleaseField(kubiSettings);
  kubiAttached = 0;
  kubiSourceMode = 0;
  kubiSourceParam = 0;
  if (capturer != nullptr) {
    // This has to come before the release, since the root needs the capturer to find the links it
    // should cut.
    root->DisconnectAllVideo(capturer);
    ReleaseField(capturer);
  }
  // Balances the AddRef made in CreateCaptureHandle when a device was passed in.
  ReleaseField(device);
  ReleaseField(outputTee);
  ReleaseField(dataGrabber);
  ReleaseField(deliverAdaptor);
  ReleaseField(backgroundExtractor);
  ReleaseField(backgroundReplacer);
  ReleaseField(smartReplacer);
  ReleaseField(secondEffectNode);
  ReleaseField(firstEffectNode);
  ReleaseField(frameCounter.grabber);
  Reset();
}

HRESULT CVeneer_VideoCapture::CreateCaptureHandle(Pelam::IVideoCapDevice* device, const VideoFormat* format,
                                                  float rate, CVeneer_VideoCapture_Unit** handle) {
  return CreateHandle(handle, static_cast<CVeneer_VideoSharedData*>(this), [&](CVeneer_VideoCapture_Unit* unit) {
    Root* root = content;
    CVeneer_VideoCapture_Unit::CFrameCounter& counter = unit->frameCounter;
    // The counter is a callback object of its own, apart from the unit's OnVideoData. That is how
    // raw frames are counted at the head of the chain while converted ones are taken further down.
    if (root->CreateVideoDataGrabber(static_cast<Pelam::IVideoDataCB_RealTime*>(&counter), &counter.grabber) < 0 ||
        counter.grabber == nullptr)
      return kFail;
    HRESULT hr = MakeCapturer(root, device, format, rate, &unit->capturer);
    if (hr < 0) return hr;
    hr = root->CreateVideoTee(&unit->outputTee);
    if (hr < 0) return hr;
    if (unit->outputTee == nullptr) return kFail;
    // The shortest chain is capturer, counter grabber, tee. Effect nodes and the data grabber are
    // later inserted between the last two, so these links must exist before any effect is enabled.
    root->ConnectVideo(unit->capturer, counter.grabber);
    root->ConnectVideo(counter.grabber, unit->outputTee);
    if (device != nullptr) {
      // The reference is taken after the last step that can fail, so unit->device is set only
      // together with its own reference. ReopenCapturer later uses it to make a new capturer on
      // the same device.
      device->AddRef();
      unit->device = device;
    }
    return kOk;
  });
}

HRESULT CVeneer_VideoCapture::DestroyCaptureHandle(CVeneer_VideoCapture_Unit* handle) { return DestroyHandle(handle); }

namespace {

bool KubiFollowsCapturer(const CVeneer_VideoCapture_Unit* h) {
  // Modes 0 and 2 build the motion device on the capturer, so it has to be rebuilt whenever the
  // capturer is replaced. Mode 1 has a source of its own and survives a reopen.
  return h->kubiAttached == 1 && (h->kubiSourceMode == 0 || h->kubiSourceMode == 2);
}

void ReleaseKubi(CVeneer_VideoCapture_Unit* h) {
  ReleaseField(h->kubiControl);
  ReleaseField(h->kubiStatus);
  ReleaseField(h->kubiSettings);
}

// The motion device made on the handle's source and its interfaces kept.
bool AttachKubiSteps(CVeneer_VideoCapture_Unit* h) {
  Root* root = h->shared->content;
  // Every case below must leave exactly one owned reference in source, because the common code at
  // the end releases it once.
  ITqnUnknown* source = nullptr;
  switch (h->kubiSourceMode) {
    case 0:
      if (h->capturer == nullptr) return false;
      source = h->capturer;
      // The capturer is borrowed from the handle in this mode. The extra reference makes it match
      // the sources that are freshly created in the other modes.
      source->AddRef();
      break;
    case 1:
      if (root->CreateKubiSource(h->kubiSourceParam, &source) < 0) {
        ReleaseField(source);
        return false;
      }
      break;
    case 2:
      // The handle itself is registered as the sink, which is how state changes arrive at
      // OnKubiState.
      if (root->CreateKubiCapturerSource(h->capturer, static_cast<Pelam::IKUBIDeviceSink_RealTime*>(h), &source) <
          0) {
        ReleaseField(source);
        return false;
      }
      break;
    default:
      return false;
  }
  if (source == nullptr) return false;
  ITqnUnknown* kubi = nullptr;
  if (root->CreateKubiDevice(source, &kubi) < 0 || kubi == nullptr) {
    ReleaseField(kubi);
    source->Release();
    return false;
  }
  // The results are not checked one by one. An interface the device does not offer leaves its
  // field null, and the operations that need that field then answer kFail.
  Pelam::QueryInterfaceAs(kubi, &h->kubiControl);
  Pelam::QueryInterfaceAs(kubi, &h->kubiStatus);
  Pelam::QueryInterfaceAs(kubi, &h->kubiSettings);
  if (h->kubiControl != nullptr && h->device != nullptr) {
    Pelam::IKubiDeviceOption* option = nullptr;
    if (Pelam::QueryInterfaceAs(h->kubiControl, &option) >= 0 && option != nullptr) {
      // The option is switched on only when the capture device reports the value 1. A failing
      // query or another value leaves the motion device as it was created.
      int asked = 0;
      if (h->device->GetReservedValue(&asked) >= 0 && asked == 1) option->Op3(1);
    }
    ReleaseField(option);
  }
  // From here on the device is kept alive by the handle through the interfaces stored above, so
  // the creation references to it and to the source are dropped.
  kubi->Release();
  source->Release();
  return true;
}

}  // namespace

// Swaps the capturer and leaves the rest of the chain alone: only the link into the counter's
// grabber is cut and made again, so effects, data grabber and consumers stay wired. A motion
// device that depends on the capturer is taken down and attached anew.
HRESULT CVeneer_VideoCapture::ReopenCapturer(CVeneer_VideoCapture_Unit* handle, const VideoFormat* format,
                                             float rate) {
  if (handle == nullptr) return kNull;
  Root* root = content;
  ITqnUnknown* counterGrabber = handle->frameCounter.grabber;
  if (handle->capturer != nullptr) {
    root->DisconnectVideo(handle->capturer, counterGrabber);
    // kubiAttached and the source mode are deliberately left set, since the second
    // KubiFollowsCapturer test below reads them to decide whether to attach again.
    if (KubiFollowsCapturer(handle)) ReleaseKubi(handle);
    ReleaseField(handle->capturer);
  }
  const HRESULT hr = MakeCapturer(root, handle->device, format, rate, &handle->capturer);
  // On failure the handle stays without a capturer. A later call can still succeed, because the
  // unlinking above is skipped when there is none.
  if (hr < 0) return hr;
  root->ConnectVideo(handle->capturer, counterGrabber);
  // The outcome does not affect the result: the reopen counts as done once the new capturer feeds
  // the chain.
  if (KubiFollowsCapturer(handle)) AttachKubiSteps(handle);
  return kOk;
}

// ---- The motion device ----

HRESULT CVeneer_VideoCapture::AttachKubi(CVeneer_VideoCapture_Unit* handle, uintptr_t mode, const uint32_t* param) {
  if (handle == nullptr) return kNull;
  // A second attach is refused until DetachKubi has cleared the flag; otherwise the stored
  // interfaces would be overwritten while still holding references.
  if (handle->kubiAttached == 1) return kFail;
  handle->kubiSourceMode = static_cast<uint32_t>(mode);
  // The parameter matters to mode 1 alone, and a null pointer stands for the value 1.
  if (mode == 1) handle->kubiSourceParam = param != nullptr ? *param : 1;
  if (!AttachKubiSteps(handle)) return kFail;
  // The flag is set after the steps have worked. A failed attach therefore leaves a stored mode
  // behind, but KubiFollowsCapturer ignores it while the flag is 0.
  handle->kubiAttached = 1;
  return kOk;
}

HRESULT CVeneer_VideoCapture::DetachKubi(CVeneer_VideoCapture_Unit* handle) {
  if (handle == nullptr) return kNull;
  ReleaseKubi(handle);
  // The source mode may keep its old value: the cleared flag is enough to stop a reopen from
  // attaching again, and the next AttachKubi overwrites the mode.
  handle->kubiAttached = 0;
  return kOk;
}

// Each generated method drops the result of the device call and answers kOk once the call was
// made. The status and settings operations further down pass the device's own result on instead.
#define VENEER_KUBI_CONTROL_OP(Name, Op, Params, ...)             \
  HRESULT CVeneer_VideoCapture::Name Params {                     \
    if (handle == nullptr) return kNull;                          \
    if (handle->kubiControl == nullptr) return kFail;             \
    handle->kubiControl->Op(__VA_ARGS__);                         \
    return kOk;                                                   \
  }
VENEER_KUBI_CONTROL_OP(KubiControlOp3, Op3,
                       (CVeneer_VideoCapture_Unit * handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                        uintptr_t v5),
                       v1, v2, v3, v4, v5)
VENEER_KUBI_CONTROL_OP(KubiControlOp4, Op4,
                       (CVeneer_VideoCapture_Unit * handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
                       v1, v2, v3, v4)
VENEER_KUBI_CONTROL_OP(KubiControlOp5, Op5,
                       (CVeneer_VideoCapture_Unit * handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
                       v1, v2, v3, v4)
#undef VENEER_KUBI_CONTROL_OP

HRESULT CVeneer_VideoCapture::KubiControlOp6(CVeneer_VideoCapture_Unit* handle, uint8_t* a, uint8_t* b, uint8_t* c,
                                             uint8_t* d) {
  if (handle == nullptr || a == nullptr || b == nullptr || c == nullptr || d == nullptr) return kNull;
  *a = *b = *c = *d = 0;
  // The four outputs were zeroed before this test, so a caller that ignores kFail reads zeros and
  // not leftover memory.
  if (handle->kubiControl == nullptr) return kFail;
  handle->kubiControl->Op6(a, b, c, d);
  return kOk;
}

HRESULT CVeneer_VideoCapture::KubiStatusOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t* out) {
  if (handle == nullptr || out == nullptr) return kNull;
  *out = 0;
  // The output is already 0 at this point, whichever way the call ends.
  if (handle->kubiStatus == nullptr) return kFail;
  return handle->kubiStatus->Op3(out);
}

HRESULT CVeneer_VideoCapture::KubiStatusOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  if (handle->kubiStatus == nullptr) return kFail;
  return handle->kubiStatus->Op4(v1);
}

HRESULT CVeneer_VideoCapture::KubiStatusOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  if (handle->kubiStatus == nullptr) return kFail;
  return handle->kubiStatus->Op5(v1);
}

HRESULT CVeneer_VideoCapture::KubiSettingsOp3(CVeneer_VideoCapture_Unit* handle, uint8_t* out) {
  if (handle == nullptr || out == nullptr) return kNull;
  *out = 0;
  if (handle->kubiSettings == nullptr) return kFail;
  return handle->kubiSettings->Op3(out);
}

HRESULT CVeneer_VideoCapture::KubiSettingsOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  if (handle->kubiSettings == nullptr) return kFail;
  return handle->kubiSettings->Op4(v1);
}

HRESULT CVeneer_VideoCapture::KubiSettingsOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  if (handle->kubiSettings == nullptr) return kFail;
  return handle->kubiSettings->Op5(v1);
}

HRESULT CVeneer_VideoCapture::KubiSettingsOp6(CVeneer_VideoCapture_Unit* handle, uint8_t* out) {
  if (handle == nullptr || out == nullptr) return kNull;
  *out = 0;
  if (handle->kubiSettings == nullptr) return kFail;
  return handle->kubiSettings->Op6(out);
}

HRESULT CVeneer_VideoCapture::HasKubiExtension(CVeneer_VideoCapture_Unit* handle, uint8_t* out) {
  if (handle == nullptr || out == nullptr) return kNull;
  // Without a control interface the answer is kFail and *out stays untouched, so the caller has to
  // look at the result before reading the flag.
  if (handle->kubiControl == nullptr) return kFail;
  Pelam::IKubiExtension* extension = nullptr;
  *out = Pelam::QueryInterfaceAs(handle->kubiControl, &extension) >= 0 && extension != nullptr ? 1 : 0;
  // The interface was fetched just to see whether it exists. KubiExtensionOp3 and KubiExtensionOp4
  // ask for it again on each call, so no reference is kept.
  ReleaseField(extension);
  return kOk;
}

HRESULT CVeneer_VideoCapture::KubiExtensionOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                                               uintptr_t v3, uintptr_t v4) {
  if (handle == nullptr) return kNull;
  if (handle->kubiControl == nullptr) return kFail;
  return CallOptional(handle->kubiControl, kNoInterface, &Pelam::IKubiExtension::Op3, v1, v2, v3, v4);
}

HRESULT CVeneer_VideoCapture::KubiExtensionOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                                               uintptr_t v3, uintptr_t v4) {
  if (handle == nullptr) return kNull;
  if (handle->kubiControl == nullptr) return kFail;
  return CallOptional(handle->kubiControl, kNoInterface, &Pelam::IKubiExtension::Op4, v1, v2, v3, v4);
}

HRESULT CVeneer_VideoCapture_Unit::OnKubiState(uintptr_t value) {
  // The value is inverted on its way to the observer: 0 is reported as 1, and anything else as 0.
  return Notify(shared, &VideoEngineObserver::OnKubiEvent, this, value == 0 ? 1 : 0);
}

// ---- Effect nodes ----

namespace {

// The first present node of a list given from the end of the chain backwards.
ITqnUnknown* LastPresent(std::initializer_list<ITqnUnknown*> fromTheEnd) {
  for (ITqnUnknown* node : fromTheEnd)
    if (node != nullptr) return node;
  return nullptr;
}

bool AnyEffectNode(const CVeneer_VideoCapture_Unit* h) {
  // This reads the slots themselves, so a node counts from the moment it is stored, even before it
  // is inserted into the chain. EnsureAdaptor depends on that.
  return h->backgroundExtractor != nullptr || h->backgroundReplacer != nullptr || h->smartReplacer != nullptr ||
         h->firstEffectNode != nullptr || h->secondEffectNode != nullptr;
}

ITqnUnknown* BackgroundNode(const CVeneer_VideoCapture_Unit* h) {
  // EnableEffect lets at most one of the three exist at a time, so the order in this list does not
  // decide anything.
  return LastPresent({h->backgroundExtractor, h->backgroundReplacer, h->smartReplacer});
}

// The adaptor goes right behind the counter's grabber once an effect node exists.
bool EnsureAdaptor(CVeneer_VideoCapture_Unit* h) {
  // The caller must have stored its new node before calling, or AnyEffectNode is false for the
  // first effect and no adaptor is made. With an adaptor already in place nothing happens.
  if (h->deliverAdaptor != nullptr || !AnyEffectNode(h)) return true;
  Root* root = h->shared->content;
  if (root->CreateVideoDeliverAdaptor(&h->deliverAdaptor) < 0 || h->deliverAdaptor == nullptr) {
    ReleaseField(h->deliverAdaptor);
    return false;
  }
  root->InsertVideoNode(h->frameCounter.grabber, h->deliverAdaptor);
  return true;
}

enum class Effect { kExtractor, kReplacer, kSmartReplacer, kFirst, kSecond };

// Returns a reference to the field, so a factory call can write straight into the handle and
// ReleaseField can clear it there.
ITqnUnknown*& Slot(CVeneer_VideoCapture_Unit* h, Effect effect) {
  switch (effect) {
    case Effect::kExtractor:
      return h->backgroundExtractor;
    case Effect::kReplacer:
      return h->backgroundReplacer;
    case Effect::kSmartReplacer:
      return h->smartReplacer;
    case Effect::kFirst:
      return h->firstEffectNode;
    case Effect::kSecond:
      break;
  }
  return h->secondEffectNode;
}

// Creates the node, makes sure the adaptor is present, then inserts the node at its fixed place.
// The place depends on which nodes exist and not on the order in which they were enabled, so the
// chain comes out the same either way.
HRESULT EnableEffect(CVeneer_VideoCapture_Unit* h, Effect effect) {
  Root* root = h->shared->content;
  const bool background = effect == Effect::kExtractor || effect == Effect::kReplacer || effect == Effect::kSmartReplacer;
  // The three background nodes share one place. If the extractor is on, enabling the replacer
  // answers kOk without creating it, and ReplacerOp3 keeps answering kFail; the extractor has to
  // be disabled first. The first and second effects look at their own slot alone.
  if (background ? BackgroundNode(h) != nullptr : Slot(h, effect) != nullptr) return kOk;
  ITqnUnknown*& slot = Slot(h, effect);
  HRESULT hr = kOk;
  switch (effect) {
    case Effect::kExtractor:
      hr = root->CreateVideoBackgroundExtractor(static_cast<Pelam::IVideoBackgroundExtractorObserver_RealTime*>(h),
                                                nullptr, &slot);
      break;
    case Effect::kReplacer:
      hr = root->CreateVideoBackgroundReplacer(nullptr, &slot);
      break;
    case Effect::kSmartReplacer:
      hr = root->CreateVideoBackgroundSmartReplacer(
          static_cast<Pelam::IVideoBackgroundSmartReplacerObserver_RealTime*>(h), nullptr, &slot);
      break;
    case Effect::kFirst:
      hr = root->CreateFirstEffectNode(nullptr, &slot);
      break;
    case Effect::kSecond:
      hr = root->CreateSecondEffectNode(nullptr, &slot);
      break;
  }
  if (hr < 0 || slot == nullptr) {
    ReleaseField(slot);
    return hr < 0 ? hr : kFail;
  }
  // This comes after the slot is filled, which the adaptor test needs, and before the insertion,
  // because the adaptor may be the very node to insert behind.
  if (!EnsureAdaptor(h)) {
    // Nothing of the node reached the chain: the handle stays as it was.
    ReleaseField(slot);
    return kFail;
  }
  ITqnUnknown* grabber = h->frameCounter.grabber;
  ITqnUnknown* after = nullptr;
  if (background) {
    // Background nodes go behind both effects. With the second effect on, the node lands after it;
    // with the first alone, after that one; with neither, right behind the adaptor.
    after = LastPresent({h->secondEffectNode, h->firstEffectNode, h->deliverAdaptor, grabber});
  } else if (effect == Effect::kFirst) {
    // The second effect is left out on purpose. If it was enabled earlier, the first is inserted
    // between the adaptor and it, which keeps the first ahead of the second.
    after = LastPresent({h->deliverAdaptor, grabber});
  } else {
    after = LastPresent({h->firstEffectNode, h->deliverAdaptor, grabber});
  }
  // The data grabber does not appear in any of these lists, so a node enabled after it is still
  // inserted upstream, and the application's frames include the new effect.
  root->InsertVideoNode(after, slot);
  return kOk;
}

// Disabling an effect that is not on is harmless and also answers kOk. The node leaves the chain
// first and is released afterwards.
HRESULT DisableEffect(CVeneer_VideoCapture_Unit* h, Effect effect) {
  Root* root = h->shared->content;
  ITqnUnknown*& slot = Slot(h, effect);
  if (slot != nullptr) {
    root->RemoveVideoNode(h->capturer, slot);
    ReleaseField(slot);
  }
  // The slot must already read null here, since AnyEffectNode looks at it. When the last effect is
  // gone the adaptor goes too, and the counter's grabber feeds the following node directly again.
  if (!AnyEffectNode(h) && h->deliverAdaptor != nullptr) {
    root->RemoveVideoNode(h->capturer, h->deliverAdaptor);
    ReleaseField(h->deliverAdaptor);
  }
  return kOk;
}

// Operation 3 of a node that takes one value.
template <class I>
HRESULT NodeOp3(ITqnUnknown* node, uintptr_t value) {
  // A node that has not been enabled gives kFail, in line with the replacer and extractor
  // operations, which test their slot themselves.
  if (node == nullptr) return kFail;
  return CallOptional(node, kNoInterface, &I::Op3, value);
}

}  // namespace

#define VENEER_EFFECT_SWITCH(Name, Fn, Which)                          \
  HRESULT CVeneer_VideoCapture::Name(CVeneer_VideoCapture_Unit* handle) { \
    if (handle == nullptr) return kNull;                               \
    return Fn(handle, Which);                                          \
  }
VENEER_EFFECT_SWITCH(EnableBackgroundExtractor, EnableEffect, Effect::kExtractor)
VENEER_EFFECT_SWITCH(DisableBackgroundExtractor, DisableEffect, Effect::kExtractor)
VENEER_EFFECT_SWITCH(EnableBackgroundReplacer, EnableEffect, Effect::kReplacer)
VENEER_EFFECT_SWITCH(DisableBackgroundReplacer, DisableEffect, Effect::kReplacer)
VENEER_EFFECT_SWITCH(EnableSmartReplacer, EnableEffect, Effect::kSmartReplacer)
VENEER_EFFECT_SWITCH(DisableSmartReplacer, DisableEffect, Effect::kSmartReplacer)
VENEER_EFFECT_SWITCH(EnableFirstEffect, EnableEffect, Effect::kFirst)
VENEER_EFFECT_SWITCH(DisableFirstEffect, DisableEffect, Effect::kFirst)
#undef VENEER_EFFECT_SWITCH

HRESULT CVeneer_VideoCapture::SetSecondEffect(CVeneer_VideoCapture_Unit* handle, bool on) {
  if (handle == nullptr) return kNull;
  return on ? EnableEffect(handle, Effect::kSecond) : DisableEffect(handle, Effect::kSecond);
}

HRESULT CVeneer_VideoCapture::ReplacerOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  if (handle->backgroundReplacer == nullptr) return kFail;
  return CallOptional(handle->backgroundReplacer, kNoInterface, &Pelam::IVideoBackgroundReplacer::SetBackground, v1);
}

HRESULT CVeneer_VideoCapture::SmartReplacerOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  if (handle->smartReplacer == nullptr) return kFail;
  return CallOptional(handle->smartReplacer, kNoInterface, &Pelam::IVideoBackgroundSmartReplacer::SetBackground,
                      v1);
}

HRESULT CVeneer_VideoCapture::FirstEffectOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return NodeOp3<Pelam::IVideoEffectNode>(handle->firstEffectNode, v1);
}

// ---- The background extractor ----

#define VENEER_EXTRACTOR_OP(Name, Op)                                                         \
  HRESULT CVeneer_VideoCapture::Name(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) {       \
    if (handle == nullptr) return kNull;                                                      \
    if (handle->backgroundExtractor == nullptr) return kFail;                                 \
    return CallOptional(handle->backgroundExtractor, kNoInterface, &Pelam::IVideoBackgroundExtractor::Op, v1); \
  }
VENEER_EXTRACTOR_OP(ExtractorOp3, DetectColor)
VENEER_EXTRACTOR_OP(ExtractorOp5, SetColor)
VENEER_EXTRACTOR_OP(ExtractorOp6, SetBackground)
VENEER_EXTRACTOR_OP(ExtractorOp7, SetOption)
#undef VENEER_EXTRACTOR_OP

HRESULT CVeneer_VideoCapture::SetExtractorPoint(CVeneer_VideoCapture_Unit* handle, float x, float y,
                                                uintptr_t value) {
  if (handle == nullptr) return kNull;
  // The tests ask for "inside" and negate it, so a NaN is turned away as well: every comparison
  // with NaN is false. Both ends, 0 and 1, are allowed.
  if (!(x >= 0.0f && x <= 1.0f) || !(y >= 0.0f && y <= 1.0f)) return kNull;
  if (handle->backgroundExtractor == nullptr) return kFail;
  return CallOptional(handle->backgroundExtractor, kNoInterface, &Pelam::IVideoBackgroundExtractor::SampleColor, x,
                      y, value);
}

// A point of the renderer's window on the displayed picture, as fractions of it (mirrored as
// the renderer mirrors), picks the extractor's colour.
HRESULT CVeneer_VideoCapture::SetExtractorPointFromRenderer(CVeneer_VideoCapture_Unit* handle,
                                                            Pelam::IVideoRenderer* renderer,
                                                            const Pelam::PelamPoint* point, uintptr_t value) {
  if (handle == nullptr || renderer == nullptr || point == nullptr) return kNull;
  bool first = false;
  bool second = false;
  // The mirror flags belong to the renderer side of the same engine object, reached by a cast
  // across its bases. If the object has no such side, both flags stay false and the point is used
  // unmirrored.
  if (auto* renderers = dynamic_cast<VideoRenderer*>(static_cast<VideoCapture*>(this)); renderers != nullptr)
    renderers->GetMirror(renderer, Word(&first), Word(&second));
  Pelam::IVideoSnapshot* snapshot = nullptr;
  if (Pelam::QueryInterfaceAs(renderer, &snapshot) < 0 || snapshot == nullptr) {
    ReleaseField(snapshot);
    return kFail;
  }
  PelamRect shown{};
  const HRESULT got = snapshot->GetVideoRect(&shown);
  snapshot->Release();
  if (got < 0) return kFail;
  // The sums are made in 64 bits so that a large position plus a large size cannot overflow.
  const int64_t right = int64_t{shown.x} + shown.width;
  const int64_t bottom = int64_t{shown.y} + shown.height;
  // The border itself is excluded. That also rules out an empty rectangle, as no point lies
  // strictly between x and x + 0, so the divisions below have a nonzero divisor.
  if (!(shown.x < point->x && point->x < right && shown.y < point->y && point->y < bottom)) return kFail;
  // With the picture at x = 100 and 200 wide, a point at 150 gives 50 / 200 = 0.25; when mirrored
  // this way it becomes 0.75.
  float fx = static_cast<float>(point->x - shown.x) / static_cast<float>(shown.width);
  float fy = static_cast<float>(point->y - shown.y) / static_cast<float>(shown.height);
  if (first) fx = 1.0f - fx;
  if (second) fy = 1.0f - fy;
  // No range check as in SetExtractorPoint is needed before this call, because a point strictly
  // inside the rectangle gives fractions between 0 and 1.
  if (handle->backgroundExtractor == nullptr) return kFail;
  return CallOptional(handle->backgroundExtractor, kNoInterface, &Pelam::IVideoBackgroundExtractor::SampleColor, fx,
                      fy, value);
}

// ---- Data grabber, frame count, raw forwarding ----

HRESULT CVeneer_VideoCapture::SetDataCallback(CVeneer_VideoCapture_Unit* handle, bool on) {
  if (handle == nullptr) return kNull;
  Root* root = content;
  if (on) {
    // Turning it on twice keeps the one grabber; a second would deliver each frame twice.
    if (handle->dataGrabber != nullptr) return kOk;
    const HRESULT hr =
        root->CreateVideoDataGrabber(static_cast<Pelam::IVideoDataCB_RealTime*>(handle), &handle->dataGrabber);
    if (hr < 0 || handle->dataGrabber == nullptr) {
      ReleaseField(handle->dataGrabber);
      return hr < 0 ? hr : kFail;
    }
    // The grabber is placed behind the last node present, hence just before the tee. With no
    // effects at all that is the counter's own grabber.
    root->InsertVideoNode(LastPresent({BackgroundNode(handle), handle->secondEffectNode, handle->firstEffectNode,
                                       handle->deliverAdaptor, handle->frameCounter.grabber}),
                          handle->dataGrabber);
    return kOk;
  }
  if (handle->dataGrabber != nullptr) {
    root->RemoveVideoNode(handle->capturer, handle->dataGrabber);
    ReleaseField(handle->dataGrabber);
  }
  return kOk;
}

HRESULT CVeneer_VideoCapture::GetFrameCount(CVeneer_VideoCapture_Unit* handle, uint32_t* count) {
  if (handle == nullptr || count == nullptr) return kNull;
  // The same lock covers the count in the frame callback, so the value read here is never half of
  // an update.
  Guard guard(handle->frameCounter.lock);
  *count = handle->frameCounter.frameCount;
  return kOk;
}

HRESULT CVeneer_VideoCapture::SetRawForwarding(CVeneer_VideoCapture_Unit* handle, bool on) {
  if (handle == nullptr) return kNull;
  // The callback holds this lock while it notifies, so switching off from another thread waits for
  // a raw frame in progress, and none is forwarded after this returns.
  Guard guard(handle->frameCounter.lock);
  handle->frameCounter.forwardRaw = on ? 1 : 0;
  return kOk;
}

HRESULT CVeneer_VideoCapture_Unit::CFrameCounter::OnVideoData(const uint8_t* data, uint32_t length,
                                                              const VideoFormat* format, const PelamRect* rect,
                                                              int32_t rotation, uintptr_t, uintptr_t v2) {
  // The lock is held across the notification as well as the count. A slow observer therefore holds
  // up GetFrameCount and SetRawForwarding along with the frame itself.
  Guard guard(lock);
  ++frameCount;
  if (forwardRaw == 1)
    Notify(handle->shared, &VideoEngineObserver::OnCaptureRawFrame, handle, data, length, format, rect, rotation, v2);
  return kOk;
}

// ---- Frame conversion ----

// The frame as I420, turned upright: converted into `convertBuffer` at a size the rotation and
// the chroma planes take (16-multiples when turned, else even), turned into `rotateBuffer`. A
// type-1 frame that needs neither, and a type-2 frame of 16-multiples that is turned, are read
// in place. A frame shorter than its format needs, or of an unknown type, is not delivered.
HRESULT CVeneer_VideoCapture_Unit::OnVideoData(const uint8_t* data, uint32_t length, const VideoFormat* format,
                                               const PelamRect* rect, int32_t rotation, uintptr_t, uintptr_t) {
  // The observer is read once into a local, so the test and the later calls use the same pointer.
  // Without an observer the frame is dropped before any conversion work.
  VideoEngineObserver* observer = shared->observer;
  if (observer == nullptr) return kOk;
  if (data == nullptr || format == nullptr) return kFail;
  const uint32_t type = format->format;
  const uint32_t w = format->width;
  const uint32_t h = format->height;
  // The limit must be tested before any size is computed: the 32-bit products further down rely on
  // it.
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return kFail;
  const uint64_t needed = FrameBytes(type, w, h);
  if (needed == 0 || length < needed) return kFail;

  // 1280x720 qualifies, as 720 is 45 * 16. 1920x1080 does not: 1080 leaves 8 over, so a turned
  // frame of that size is first copied into one of 1920x1088.
  const bool aligned16 = w % 16 == 0 && h % 16 == 0;
  // Type 2 has its chroma planes in the opposite order to type 1. Turned, it can be read in place,
  // because the turn writes the planes out in type-1 order. Unturned, it would reach the observer
  // still in its own order, so it is copied.
  const bool passThrough = (type == 1 && (rotation == 0 || aligned16)) || (type == 2 && rotation != 0 && aligned16);
  VideoFormat outFormat = *format;
  const uint8_t* picture = data;
  uint32_t pictureLength = length;
  uint32_t tw = w;
  uint32_t th = h;
  Planes planes{};
  if (passThrough) {
    const uint8_t* second = data + size_t{w} * h;
    const uint8_t* third = second + size_t{(w + 1) / 2} * ((h + 1) / 2);
    const bool swapped = type == 2;
    // The swap puts U and V in their right fields, so the turning step below need not know the
    // source type.
    planes = {data, swapped ? third : second, swapped ? second : third, static_cast<int>(w),
              static_cast<int>((w + 1) / 2)};
  } else {
    tw = rotation != 0 ? Round16(w) : RoundEven(w);
    th = rotation != 0 ? Round16(h) : RoundEven(h);
    // At the largest size this is 16384 * 16384 * 3 = 805306368 before the halving, which still
    // fits 32 bits.
    const uint32_t bytes = tw * th * 3 / 2;
    if (!convertBuffer.SetSize(bytes)) return kFail;
    uint8_t* y = convertBuffer.Data();
    uint8_t* u = y + size_t{tw} * th;
    // Both target sides are even here, so halving is exact. A width of 5 becomes 6, and 6 / 2 = 3
    // equals the (5 + 1) / 2 samples of the source row.
    uint8_t* v = u + size_t{tw / 2} * (th / 2);
    const int ys = static_cast<int>(tw);
    const int cs = static_cast<int>(tw / 2);
    // The margin a larger target leaves is black rather than the buffer's old content.
    if (tw != w || th != h) {
      std::memset(y, 16, size_t{tw} * th);
      // V follows U directly in the buffer, so one fill of twice the plane size covers both.
      std::memset(u, 128, size_t{tw / 2} * (th / 2) * 2);
    }
    const int sw = static_cast<int>(w);
    const int sh = static_cast<int>(h);
    const int s24 = static_cast<int>(Packed24Stride(w));
    // Types 6 and 8 store the bottom row first. Reading starts at the last stored row and steps
    // back with a negative stride: for three rows of 16 bytes, at offsets 32, 16 and 0.
    const uint8_t* lastRow24 = data + size_t{h - 1} * Packed24Stride(w);
    const uint8_t* second = data + size_t{w} * h;
    const uint8_t* third = second + size_t{(w + 1) / 2} * ((h + 1) / 2);
    bool ok = false;
    switch (type) {
      case 1:
      case 2: {
        // Type 2 stores V ahead of U, so the second and third planes trade places. After this copy
        // the picture has the type-1 layout.
        const Planes from{data, type == 1 ? second : third, type == 1 ? third : second, sw,
                          static_cast<int>((w + 1) / 2)};
        CopyPlanes(from, w, h, y, u, v, tw, tw / 2);
        ok = true;
        break;
      }
      case 3:
        ok = ConvertYuyvToI420(data, 2 * sw, y, u, v, ys, cs, sw, sh);
        break;
      case 4:
        ok = ConvertUyvyToI420(data, 2 * sw, y, u, v, ys, cs, sw, sh);
        break;
      case 5:
        ok = ConvertBgr888ToI420(1, data, s24, y, u, v, ys, cs, sw, sh);
        break;
      case 6:
        ok = ConvertBgr888ToI420(1, lastRow24, -s24, y, u, v, ys, cs, sw, sh);
        break;
      case 7:
        ok = ConvertRgb888ToI420(1, data, s24, y, u, v, ys, cs, sw, sh);
        break;
      case 8:
        ok = ConvertRgb888ToI420(1, lastRow24, -s24, y, u, v, ys, cs, sw, sh);
        break;
      case 9:
        ok = ConvertRgbaToI420(data, 4 * sw, y, u, v, ys, cs, sw, sh);
        break;
      case 10:
        ok = ConvertRgb32ToI420(1, data, 4 * sw, y, u, v, ys, cs, sw, sh);
        break;
      case 11:
        ok = ConvertNv12ToI420(data, second, sw, y, u, v, ys, cs, sw, sh);
        break;
      case 12:
        ok = ConvertNv21ToI420(data, second, sw, y, u, v, ys, cs, sw, sh);
        break;
      default:
        break;
    }
    if (!ok) return kFail;
    outFormat.format = 1;
    // The types converted from RGB have the field reset to 0, while the YUV types keep the value
    // that came with the frame.
    if (type >= 5 && type <= 10) outFormat.colorSpace = 0;
    picture = y;
    pictureLength = bytes;
    planes = {y, u, v, ys, cs};
  }
  // The reported size is that of the buffer with its margin: an unturned 5x3 frame of type 3 is
  // announced as 6x4. For a frame read in place it equals the original.
  outFormat.width = tw;
  outFormat.height = th;
  // Unturned frames end here, with the caller's rect passed on as it came, null included. The
  // picture may lie in the capturer's memory or in convertBuffer, which the next converted frame
  // overwrites, so an observer that needs it longer has to copy it.
  if (rotation == 0)
    return observer->OnCaptureFrame(this, picture, pictureLength, &outFormat, rect);

  // A rotation that is not a right angle, such as 45, still comes this way but is handled as angle
  // 0: the picture goes through rotateBuffer without being turned.
  const int32_t angle = IsRightAngle(rotation) ? rotation : 0;
  int32_t ow = static_cast<int32_t>(Round16(tw));
  int32_t oh = static_cast<int32_t>(Round16(th));
  // From here the observer gets a rectangle in any case; a null rect becomes one of zeros.
  PelamRect turned = rect != nullptr ? *rect : PelamRect{};
  int32_t frameW = ow;
  int32_t frameH = oh;
  // The rectangle is turned against the size before the sides are swapped. RotateRect gets copies
  // of that size through pointers, so ow and oh stay under this method's control.
  shared->content->RotateRect(&turned, angle, &frameW, &frameH);
  // A quarter turn exchanges the sides: 1920x1088 goes out as 1088x1920. For 180 they stay.
  if (angle == 90 || angle == 270) std::swap(ow, oh);
  const uint32_t bytes = static_cast<uint32_t>(ow) * static_cast<uint32_t>(oh) * 3 / 2;
  // A second buffer is needed because the source planes may lie in convertBuffer, and the turn
  // reads them while it writes.
  if (!rotateBuffer.SetSize(bytes)) return kFail;
  uint8_t* y = rotateBuffer.Data();
  uint8_t* u = y + size_t(ow) * oh;
  uint8_t* v = u + size_t(ow / 2) * (oh / 2);
  if (!RotateI420(angle, planes.y, planes.u, planes.v, planes.yStride, planes.chromaStride, static_cast<int>(tw),
                  static_cast<int>(th), y, u, v, ow, ow / 2, ow, oh))
    return kFail;
  outFormat.format = 1;
  outFormat.width = static_cast<uint32_t>(ow);
  outFormat.height = static_cast<uint32_t>(oh);
  // The frame is described by its turned size and no angle is passed, so the observer can show it
  // as it stands.
  return observer->OnCaptureFrame(this, y, bytes, &outFormat, &turned);
}

// ---- Wiring of the handle's output ----

namespace detail {

// A producer that is a single output (not a tee) already feeding a consumer takes no other.
bool SingleOutputTaken(ITqnUnknown* producer) {
  Pelam::IVideoOutput* output = nullptr;
  // A producer without the single-output interface is taken to accept several consumers, so it
  // never counts as taken.
  if (Pelam::QueryInterfaceAs(producer, &output) < 0 || output == nullptr) {
    ReleaseField(output);
    return false;
  }
  Pelam::IVideoInput* consumer = nullptr;
  const bool taken = output->GetConnected(&consumer) >= 0 && consumer != nullptr;
  // The query for the connected consumer hands out a reference, which is given back as soon as the
  // null test is done.
  ReleaseField(consumer);
  output->Release();
  return taken;
}

HRESULT ConnectToSuitInput(ITqnUnknown* producer, ITqnUnknown* suitInput) {
  if (producer == nullptr || suitInput == nullptr) return kNull;
  // Tested before connecting so the caller can tell an occupied output from a connection that
  // failed for another reason.
  if (SingleOutputTaken(producer)) return kOutputTaken;
  return GetRoot()->ConnectVideo(producer, suitInput) ? kOk : kFail;
}

HRESULT DisconnectFromSuitInput(ITqnUnknown* producer, ITqnUnknown* suitInput) {
  if (producer == nullptr || suitInput == nullptr) return kNull;
  Root* root = GetRoot();
  // The link is checked first, so a pair that is not connected answers kFail without a disconnect
  // being tried.
  return root->IsVideoConnected(producer, suitInput) && root->DisconnectVideo(producer, suitInput) ? kOk : kFail;
}

}  // namespace detail

namespace {

HRESULT Connect(Root* root, CVeneer_VideoCapture_Unit* handle, ITqnUnknown* consumer) {
  if (handle == nullptr || consumer == nullptr) return kNull;
  // Consumers hang on the tee and not on the last node, so enabling or disabling effects upstream
  // leaves their links untouched.
  return root->ConnectVideo(handle->outputTee, consumer) ? kOk : kFail;
}

HRESULT Disconnect(Root* root, CVeneer_VideoCapture_Unit* handle, ITqnUnknown* consumer) {
  if (handle == nullptr || consumer == nullptr) return kNull;
  return root->DisconnectVideo(handle->outputTee, consumer) ? kOk : kFail;
}

// A null channel unit gives a null consumer, which Connect and Disconnect answer with kNull, so
// the callers need no check of their own.
ITqnUnknown* SendInput(CVeneer_VideoSendChannel_Unit* send) { return send != nullptr ? send->channel : nullptr; }

}  // namespace

HRESULT CVeneer_VideoCapture::ConnectToConsumer(CVeneer_VideoCapture_Unit* handle, ITqnUnknown* consumer) {
  return Connect(content, handle, consumer);
}
HRESULT CVeneer_VideoCapture::ConnectToConsumer2(CVeneer_VideoCapture_Unit* handle, ITqnUnknown* consumer) {
  // Links through the same tee as ConnectToConsumer, so a consumer attached by one can be detached
  // by either disconnect call.
  return Connect(content, handle, consumer);
}
HRESULT CVeneer_VideoCapture::ConnectToSend(CVeneer_VideoCapture_Unit* handle, CVeneer_VideoSendChannel_Unit* send) {
  return Connect(content, handle, SendInput(send));
}
HRESULT CVeneer_VideoCapture::DisconnectFromConsumer(CVeneer_VideoCapture_Unit* handle, ITqnUnknown* consumer) {
  return Disconnect(content, handle, consumer);
}
HRESULT CVeneer_VideoCapture::DisconnectFromConsumer2(CVeneer_VideoCapture_Unit* handle, ITqnUnknown* consumer) {
  return Disconnect(content, handle, consumer);
}
HRESULT CVeneer_VideoCapture::DisconnectFromSend(CVeneer_VideoCapture_Unit* handle,
                                                 CVeneer_VideoSendChannel_Unit* send) {
  return Disconnect(content, handle, SendInput(send));
}

}  // namespace Veneer
