// The video capture facade: capture devices and their questions, device arrival and removal,
// the capturer of a capture handle and its optional interfaces, still-image and login-code
// sources, and mixers with keyed input ports placed in the application's normalised
// coordinates. The capture handle's own pipeline lives in veneer_capture_handle.cc.
#include <cstdio>
#include <cstring>

#include "media/capture/cap_device.h"
#include "media/capture/ds_camera_controls.h"
#include "media/nodes/image_sources.h"
#include "media/veneer/veneer_capture_units.h"

namespace Veneer {

using namespace detail;
using Pelam::IVideoCapDevice;
using Pelam::IVideoCapDeviceMaker;
using Pelam::ITqnUnknown;

namespace {

// A root product handed out as the interface the application holds.
template <class I>
HRESULT AsInterface(HRESULT hr, ITqnUnknown* object, I** out) {
  // A successful call that delivered no object counts as kFail, while a failing call keeps its own
  // code. An object delivered along with a failure is released here, so callers need no clean-up
  // of their own. On every failing path out is left unwritten, which is why callers start it at
  // null or test the result first.
  if (hr < 0 || object == nullptr) {
    if (object != nullptr) object->Release();
    return hr < 0 ? hr : kFail;
  }
  // The query must come before the release: the creation's reference may be the only one keeping
  // the object alive. On success face carries its own reference, so giving up the first one leaves
  // the caller with exactly one to release.
  I* face = nullptr;
  const HRESULT qi = Pelam::QueryInterfaceAs(object, &face);
  object->Release();
  if (qi < 0 || face == nullptr) return kNoInterface;
  *out = face;
  return kOk;
}

// The maker given, or a temporary one made for this call (released by the holder).
class MakerFor {
 public:
  // With a maker given, temporary stays null and the caller's reference is left alone. Without
  // one, the maker made here lives until the holder leaves scope, so it covers the whole of the
  // method that declared it.
  MakerFor(detail::Root* content, IVideoCapDeviceMaker* given) : maker(given) {
    if (maker == nullptr) {
      ITqnUnknown* made = nullptr;
      const HRESULT hr = content->CreateVideoCapDeviceMaker(&made);
      // When this fails temporary is still null, so maker stays null as well; the methods test
      // maker and then return result.
      result = AsInterface(hr, made, &temporary);
      maker = temporary;
    }
  }
  ~MakerFor() { ReleaseField(temporary); }
  // The maker to call, either borrowed from the caller or the same pointer as temporary. Null
  // means that making one failed.
  IVideoCapDeviceMaker* maker;
  // Worth reading only when maker is null; with a given maker it just keeps its starting value.
  HRESULT result = kOk;

 private:
  // Set only for a maker made here, so the destructor can release it without asking where maker
  // came from.
  IVideoCapDeviceMaker* temporary = nullptr;
};

// A normalised coordinate as pixels of the mixer's output; 0 before the output is set.
int32_t ToPixels(float f, uint32_t size) { return static_cast<int32_t>(f * static_cast<float>(size) + 0.5f); }
// The inverse of ToPixels, with a guard against dividing by zero while the output has no size.
// With a width of 1280, 320 pixels become 0.25.
float ToFraction(int32_t pixels, uint32_t size) {
  return size == 0 ? 0.0f : static_cast<float>(pixels) / static_cast<float>(size);
}

// Keys are cut to 32 bits here, and adding and erasing must use the same cut, or a port could be
// stored under one key and looked up under another. On a 64-bit build, keys that differ only in
// their upper half name the same port.
VideoMixerPortRecord* FindPort(VideoMixerHandle* mixer, uintptr_t key) {
  auto it = mixer->ports.find(static_cast<uint32_t>(key));
  return it == mixer->ports.end() ? nullptr : it->second;
}

}  // namespace

// ---- Devices ----

HRESULT CVeneer_VideoCapture::CreateDeviceMaker(IVideoCapDeviceMaker** maker) {
  // On failure *maker is left as the caller had it, not cleared. On success the caller owns one
  // reference, to be given back through ReleaseDeviceMaker.
  if (maker == nullptr) return kNull;
  ITqnUnknown* made = nullptr;
  IVideoCapDeviceMaker* face = nullptr;
  HRESULT hr = content->CreateVideoCapDeviceMaker(&made);
  hr = AsInterface(hr, made, &face);
  if (hr < 0) return hr;
  *maker = face;
  return kOk;
}

// Gives up the caller's reference, so the pointer must not be used afterwards. The other Release
// methods for devices and sources follow the same rule.
HRESULT CVeneer_VideoCapture::ReleaseDeviceMaker(IVideoCapDeviceMaker* maker) {
  if (maker == nullptr) return kNull;
  maker->Release();
  return kOk;
}

// A null maker is allowed and means a temporary one for this call. To walk the devices by index,
// pass one maker to both this method and GetDevice; two calls with null work on two separate
// makers, whose lists need not agree if a device comes or goes between them.
HRESULT CVeneer_VideoCapture::GetDeviceCount(IVideoCapDeviceMaker* maker, int32_t* count) {
  MakerFor use(content, maker);
  if (use.maker == nullptr) return use.result;
  return use.maker->GetDeviceCount(count);
}

// The output is cleared before anything can fail, so a caller that passed a valid pointer finds
// null after an error. The device handed out stays with the caller until ReleaseDevice, even
// though a temporary maker is already released on return.
HRESULT CVeneer_VideoCapture::GetDevice(IVideoCapDeviceMaker* maker, uintptr_t index, IVideoCapDevice** device) {
  if (device == nullptr) return kNull;
  *device = nullptr;
  MakerFor use(content, maker);
  if (use.maker == nullptr) return use.result;
  IVideoCapDevice* found = nullptr;
  const HRESULT hr = use.maker->GetDevice(static_cast<unsigned>(index), &found);
  // A device delivered together with a failing code is dropped here, since the caller sees null
  // and could not release it.
  if (hr < 0) {
    ReleaseField(found);
    return hr;
  }
  *device = found;
  return hr;
}

HRESULT CVeneer_VideoCapture::ReleaseDevice(IVideoCapDevice* device) {
  if (device == nullptr) return kNull;
  device->Release();
  return kOk;
}

HRESULT CVeneer_VideoCapture::GetDeviceName(IVideoCapDevice* device, char* buffer, int32_t* length) {
  if (device == nullptr) return kNull;
  return Call(device, &IVideoCapDevice::GetName, buffer, length);
}

HRESULT CVeneer_VideoCapture::GetDevicePath(IVideoCapDevice* device, char* buffer, int32_t* length) {
  if (device == nullptr) return kNull;
  return Call(device, &IVideoCapDevice::GetPath, buffer, length);
}

// "usb:VVVV:PPPP" bounded by the buffer. Nothing is written before the buffer: a length of 0
// writes nothing, and text that does not fit is cut and terminated with the length unchanged.
HRESULT CVeneer_VideoCapture::GetDeviceUsbId(IVideoCapDevice* device, char* buffer, int32_t* length) {
  if (device == nullptr || buffer == nullptr || length == nullptr) return kNull;
  int vendor = 0;
  int product = 0;
  // A device without USB ids is not an error for the caller: the answer is kOk with a length of 0
  // and the buffer untouched. Callers must therefore look at the length before they read the text.
  if (device->GetUsbIds(&vendor, &product) < 0) {
    *length = 0;
    return kOk;
  }
  char text[32];
  // The mask keeps each id to four hex digits, so the text is always 13 characters and fits the
  // local array. Vendor 0x1234 and product 0x00AB give "usb:1234:00AB".
  const int written = std::snprintf(text, sizeof(text), "usb:%04X:%04X", static_cast<unsigned>(vendor & 0xFFFF),
                                    static_cast<unsigned>(product & 0xFFFF));
  // This has to come before the copies: *length - 1 would be negative for a length of 0 and turn
  // into a huge size once cast to size_t.
  if (*length <= 0) return kOk;
  // On entry *length is the room in the buffer with the terminator included; on return it is the
  // number of characters without it. The 13 characters need a length of 14, which comes back as
  // 13. With a length of 13 only 12 characters and the terminator are written, and the length
  // stays 13, so an unchanged length is the sign of cut text.
  if (written >= *length) {
    std::memcpy(buffer, text, static_cast<size_t>(*length - 1));
    buffer[*length - 1] = '\0';
    return kOk;
  }
  std::memcpy(buffer, text, static_cast<size_t>(written) + 1);
  *length = written;
  return kOk;
}

// There is no output parameter, so the answer is the HRESULT of the device's own call, passed on
// as it is.
HRESULT CVeneer_VideoCapture::DeviceOp7(IVideoCapDevice* device) {
  if (device == nullptr) return kNull;
  return Call(device, &IVideoCapDevice::HasPropertyPages);
}

HRESULT CVeneer_VideoCapture::DeviceOp8(IVideoCapDevice* device, uintptr_t v1, uintptr_t v2, uintptr_t v3) {
  if (device == nullptr) return kNull;
  return Call(device, &IVideoCapDevice::ShowPropertyPages, v1, v2, v3);
}

// The device's slot 9, which answers the number of its capabilities.
HRESULT CVeneer_VideoCapture::GetCapabilityCount(IVideoCapDevice* device, int32_t* count) {
  if (device == nullptr) return kNull;
  return Call(device, &IVideoCapDevice::GetCameraType, count);
}

// The cast is unchecked: record must point to a Pelam::VideoCapFormat, because the device is
// handed it as one.
HRESULT CVeneer_VideoCapture::GetCapability(IVideoCapDevice* device, uintptr_t index, void* record) {
  if (device == nullptr) return kNull;
  return device->GetCapability(static_cast<unsigned>(index), static_cast<Pelam::VideoCapFormat*>(record));
}

HRESULT CVeneer_VideoCapture::DeviceWinOp3(IVideoCapDevice* device, uintptr_t v1) {
  if (device == nullptr) return kNull;
  return CallOptional(device, kNoInterface, &Pelam::IVideoCapDeviceWin::GetCaptureMethod, v1);
}

// The device found is handed out as a word rather than a typed pointer. On failure *out keeps its
// old value, unlike CapturerOp9, which sets it to 0 first.
HRESULT CVeneer_VideoCapture::DeviceWinOp4(IVideoCapDevice* device, uintptr_t v1, uintptr_t* out) {
  if (device == nullptr || out == nullptr) return kNull;
  IVideoCapDevice* value = nullptr;
  const HRESULT hr =
      CallOptional(device, kNoInterface, &Pelam::IVideoCapDeviceWin::GetDeviceForMethod, v1, &value);
  if (hr >= 0) *out = Word(value);
  return hr;
}

HRESULT CVeneer_VideoCapture::IsSameDevice(IVideoCapDevice* device, const char16_t* path) {
  if (device == nullptr) return kNull;
  return Call(device, &IVideoCapDevice::IsSamePath, path);
}

// ---- Device notification ----

HRESULT CVeneer_VideoCapture::StartDeviceNotification() {
  // A second start registers nothing new and returns 1, which is not negative and so passes the
  // usual hr < 0 test as a success. Callers that compare with kOk will see a difference.
  if (deviceNotification != nullptr) return 1;
  ITqnUnknown* registration = nullptr;
  // The registration is given this object as its observer, so it has to be stopped before the
  // object goes away. The cast picks the observer base explicitly.
  const HRESULT hr = content->RegisterVideoCapDeviceNotification(
      static_cast<Pelam::IVideoCapDeviceNotificationObserver*>(this), &registration);
  if (hr < 0) {
    ReleaseField(registration);
    return hr;
  }
  // Stored only after success, so a failed start leaves the field null and can simply be tried
  // again.
  deviceNotification = registration;
  return kOk;
}

// Releasing the registration object is all that is done to end notification; there is no separate
// unregister call. Stopping without a start also answers kOk.
HRESULT CVeneer_VideoCapture::StopDeviceNotification() {
  ReleaseField(deviceNotification);
  return kOk;
}

// Called through the observer interface registered in StartDeviceNotification. Path and removed
// flag go on to the application's observer unchanged, and the answer is kOk whatever that observer
// does.
HRESULT CVeneer_VideoCapture::OnDeviceChanged(const char16_t* devicePath, int removed) {
  Notify(this, &VideoEngineObserver::OnDeviceChanged, devicePath, removed);
  return kOk;
}

// ---- The capturer of a capture handle ----

#define VENEER_CAPTURER_OP(Name, Params, Expr)                             \
  HRESULT CVeneer_VideoCapture::Name Params {                              \
    if (handle == nullptr || handle->capturer == nullptr) return kNull;    \
    return Expr;                                                           \
  }

// Each line below expands to a whole method, and its parameter list must name the first parameter
// handle, because the shared null check uses that name. The parentheses around the parameters and
// around the call's arguments keep their commas from splitting the macro arguments. Methods of
// IVideoCapturer itself are called directly or through Call; those of other interfaces go through
// CallOptional, with kNoInterface given as the answer for a capturer that lacks the interface.
VENEER_CAPTURER_OP(StartCapturer, (CVeneer_VideoCapture_Unit* handle), handle->capturer->Start())
VENEER_CAPTURER_OP(StopCapturer, (CVeneer_VideoCapture_Unit* handle), handle->capturer->Stop())
VENEER_CAPTURER_OP(CapturerOp8, (CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2),
                   Call(handle->capturer, &Pelam::IVideoCapturer::GetFormat, v1, v2))
VENEER_CAPTURER_OP(ExternalSourceOp3, (CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2),
                   CallOptional(handle->capturer, kNoInterface, &Pelam::IVideoCapturer_ExternalSource::PushFrame, v1,
                                v2))
VENEER_CAPTURER_OP(CrossBarOp3, (CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3),
                   CallOptional(handle->capturer, kNoInterface, &Pelam::IVideoCrossBar::GetInputName, v1, v2, v3))
VENEER_CAPTURER_OP(CrossBarOp4, (CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3),
                   CallOptional(handle->capturer, kNoInterface, &Pelam::IVideoCrossBar::GetOutputName, v1, v2, v3))
VENEER_CAPTURER_OP(CrossBarOp5, (CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2),
                   CallOptional(handle->capturer, kNoInterface, &Pelam::IVideoCrossBar::SelectInput, v1, v2))
VENEER_CAPTURER_OP(CrossBarOp6, (CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2),
                   CallOptional(handle->capturer, kNoInterface, &Pelam::IVideoCrossBar::GetSelectedInput, v1, v2))
VENEER_CAPTURER_OP(CaptureExtAOp3, (CVeneer_VideoCapture_Unit* handle, float f1),
                   CallOptional(handle->capturer, kNoInterface, &Pelam::IVideoCaptureExtA::Op3, f1))
VENEER_CAPTURER_OP(CaptureExtBOp3, (CVeneer_VideoCapture_Unit* handle),
                   CallOptional(handle->capturer, kNoInterface, &Pelam::IVideoCaptureExtB::Op3))
VENEER_CAPTURER_OP(CaptureExtBOp4, (CVeneer_VideoCapture_Unit* handle, uintptr_t v1),
                   CallOptional(handle->capturer, kNoInterface, &Pelam::IVideoCaptureExtB::Op4, v1))
VENEER_CAPTURER_OP(CaptureExtBOp5, (CVeneer_VideoCapture_Unit* handle, uintptr_t v1),
                   CallOptional(handle->capturer, kNoInterface, &Pelam::IVideoCaptureExtB::Op5, v1))
VENEER_CAPTURER_OP(CroppingOp3, (CVeneer_VideoCapture_Unit* handle, uintptr_t v1),
                   CallOptional(handle->capturer, kNoInterface, &Pelam::IVideoCapCropping::SetMode, v1))
VENEER_CAPTURER_OP(RotationOp3, (CVeneer_VideoCapture_Unit* handle, uintptr_t v1),
                   CallOptional(handle->capturer, kNoInterface, &Pelam::IVideoCapRotation::SetRotation, v1))
#undef VENEER_CAPTURER_OP

HRESULT CVeneer_VideoCapture::CapturerOp9(CVeneer_VideoCapture_Unit* handle, uintptr_t* out) {
  // Written out instead of using the macro because it has an output to check, clear and fill. The
  // value becomes a word only when the capturer's call succeeds.
  if (handle == nullptr || handle->capturer == nullptr || out == nullptr) return kNull;
  *out = 0;
  IVideoCapDevice* value = nullptr;
  const HRESULT hr = handle->capturer->GetDevice(&value);
  if (hr >= 0) *out = Word(value);
  return hr;
}

HRESULT CVeneer_VideoCapture::CroppingOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) {
  // Here v1 goes to a getter, so 0 is refused like a null pointer. CroppingOp3 lets 0 through,
  // since there it is a plain value for the setter. The two rotation methods differ in the same
  // way.
  if (handle == nullptr || handle->capturer == nullptr || v1 == 0) return kNull;
  return CallOptional(handle->capturer, kNoInterface, &Pelam::IVideoCapCropping::GetMode, v1);
}

HRESULT CVeneer_VideoCapture::RotationOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) {
  if (handle == nullptr || handle->capturer == nullptr || v1 == 0) return kNull;
  return CallOptional(handle->capturer, kNoInterface, &Pelam::IVideoCapRotation::GetRotation, v1);
}

// ---- Still-image and login-code sources ----

HRESULT CVeneer_VideoCapture::CreateStillImageSource(uintptr_t v1, uintptr_t v2, uintptr_t v3, float rate,
                                                     ITqnUnknown** source) {
  if (source == nullptr) return kNull;
  *source = nullptr;
  ITqnUnknown* made = nullptr;
  // The words v2 and v3 are taken as addresses of a Pelam::VideoFormat and of raw data, so the
  // caller must pass real pointers of those kinds or 0. The 0 and nullptr after rate are fixed and
  // cannot be chosen by the application.
  const HRESULT hr = content->CreateStillImageSource(v1, As<const Pelam::VideoFormat*>(v2), As<const void*>(v3),
                                                     rate, 0, nullptr, &made);
  if (hr < 0) {
    ReleaseField(made);
    return hr;
  }
  *source = made;
  // The engine's own code is returned rather than kOk, so a positive success code reaches the
  // caller.
  return hr;
}

HRESULT CVeneer_VideoCapture::ReleaseStillImageSource(ITqnUnknown* source) {
  if (source == nullptr) return kNull;
  source->Release();
  return kOk;
}

HRESULT CVeneer_VideoCapture::StartStillImageSource(ITqnUnknown* source) {
  if (source == nullptr) return kNull;
  // The source is held only as its root interface, so the still-image interface has to be asked
  // for on each call. The same goes for stopping it and for the login source methods.
  return CallOptional(source, kNoInterface, &Pelam::IStillImageSource::Start);
}

HRESULT CVeneer_VideoCapture::StopStillImageSource(ITqnUnknown* source) {
  if (source == nullptr) return kNull;
  return CallOptional(source, kNoInterface, &Pelam::IStillImageSource::Stop);
}

HRESULT CVeneer_VideoCapture::CreateRCLoginSource(ITqnUnknown** source) {
  if (source == nullptr) return kNull;
  *source = nullptr;
  ITqnUnknown* made = nullptr;
  const HRESULT hr = content->CreateRCLoginSource(nullptr, &made);
  // As with the still image, a failing creation leaves *source null and drops whatever was made.
  if (hr < 0) {
    ReleaseField(made);
    return hr;
  }
  *source = made;
  return hr;
}

HRESULT CVeneer_VideoCapture::ReleaseRCLoginSource(ITqnUnknown* source) {
  if (source == nullptr) return kNull;
  source->Release();
  return kOk;
}

// The arguments after Params are pasted straight behind the method's name, so they must bring
// their own leading comma. That is why the lines with values have an empty argument first: ", ,
// v1, v2" yields "Op9 , v1, v2". Without the empty argument the name and v1 would stand side by
// side and not compile. Params must name the parameter source.
#define VENEER_LOGIN_OP(Name, Op, Params, ...)                                       \
  HRESULT CVeneer_VideoCapture::Name Params {                                        \
    if (source == nullptr) return kNull;                                             \
    return CallOptional(source, kNoInterface, &Pelam::IRCLoginSource::Op __VA_ARGS__); \
  }

VENEER_LOGIN_OP(RCLoginSourceOp6, Op6, (ITqnUnknown* source))
VENEER_LOGIN_OP(RCLoginSourceOp7, Op7, (ITqnUnknown* source))
VENEER_LOGIN_OP(RCLoginSourceOp8, Op8, (ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3), , v1, v2, v3)
VENEER_LOGIN_OP(RCLoginSourceOp9, Op9, (ITqnUnknown* source, uintptr_t v1, uintptr_t v2), , v1, v2)
VENEER_LOGIN_OP(RCLoginSourceOp10, Op10,
                (ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5), , v1, v2,
                v3, v4, v5)
VENEER_LOGIN_OP(RCLoginSourceOp11, Op11, (ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
                , v1, v2, v3, v4)
VENEER_LOGIN_OP(RCLoginSourceOp12, Op12, (ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
                , v1, v2, v3, v4)
VENEER_LOGIN_OP(RCLoginSourceOp13, Op13, (ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
                , v1, v2, v3, v4)
VENEER_LOGIN_OP(RCLoginSourceOp14, Op14, (ITqnUnknown* source, uintptr_t v1), , v1)
#undef VENEER_LOGIN_OP

// ---- Mixers ----

HRESULT CVeneer_VideoCapture::CreateMixer(VideoMixerHandle** mixer) {
  if (mixer == nullptr) return kNull;
  *mixer = nullptr;
  // The handle is made before the engine's mixer so that the interface can be written straight
  // into it. On failure AsInterface has already released the engine object, and only the handle is
  // left to delete. A handle that reaches the caller therefore has a non-null mixer, which the
  // methods below rely on without testing it.
  auto* handle = Allocate<VideoMixerHandle>(static_cast<CVeneer_VideoSharedData*>(this));
  if (handle == nullptr) return kOutOfMemory;
  ITqnUnknown* made = nullptr;
  HRESULT hr = content->CreateVideoMixer(nullptr, &made);
  hr = AsInterface(hr, made, &handle->mixer);
  if (hr < 0) {
    delete handle;
    return hr;
  }
  *mixer = handle;
  return kOk;
}

HRESULT CVeneer_VideoCapture::DestroyMixer(VideoMixerHandle* mixer) {
  if (mixer == nullptr) return kNull;
  // The ports belong to their mixer: they go first.
  for (auto& [key, record] : mixer->ports) {
    // Deleting a record leaves the map's own entry in place, so the loop can go on; clear() then
    // drops the stale pointers in one step.
    ReleaseField(record->port);
    delete record;
  }
  mixer->ports.clear();
  ReleaseField(mixer->mixer);
  delete mixer;
  return kOk;
}

HRESULT CVeneer_VideoCapture::StartMixer(VideoMixerHandle* mixer) {
  if (mixer == nullptr) return kNull;
  return mixer->mixer->Start();
}

HRESULT CVeneer_VideoCapture::StopMixer(VideoMixerHandle* mixer) {
  if (mixer == nullptr) return kNull;
  return mixer->mixer->Stop();
}

// The layout record of the engine's mixer: three values, then the rectangle as left, top and
// exclusive right and bottom in pixels of the output.
HRESULT CVeneer_VideoCapture::SetMixerLayout(VideoMixerHandle* mixer, uintptr_t index, uintptr_t v1, uintptr_t v2,
                                             uintptr_t v3, float x, float y, float w, float h) {
  if (mixer == nullptr) return kNull;
  // Adding 0.5 before the cast rounds a positive position to the nearest pixel. With an output of
  // 1280 by 720, x 0.25, y 0.5, w 0.5 and h 0.25 give left 320, top 360, right 960 and bottom 540.
  // Until SetMixerOutput has succeeded both sizes are 0 and the rectangle comes out empty, so the
  // output must be set first.
  const int32_t left = ToPixels(x, mixer->outputWidth);
  const int32_t top = ToPixels(y, mixer->outputHeight);
  // Width and height are rounded on their own and then added to left and top, rather than rounding
  // x + w. An image that is only moved thus keeps its size in pixels.
  const Pelam::VideoMixerOverlay record{As<const uint8_t*>(v1), As<int32_t>(v2), As<int32_t>(v3), left, top,
                                        left + ToPixels(w, mixer->outputWidth),
                                        top + ToPixels(h, mixer->outputHeight)};
  return mixer->mixer->SetOverlay(static_cast<int32_t>(index), &record);
}

HRESULT CVeneer_VideoCapture::MixerOp6(VideoMixerHandle* mixer, uintptr_t v1) {
  if (mixer == nullptr) return kNull;
  return Call(mixer->mixer, &Pelam::IVideoMixer::RemoveOverlay, v1);
}

HRESULT CVeneer_VideoCapture::GetMixerLayout(VideoMixerHandle* mixer, uintptr_t index, uintptr_t* a, uintptr_t* b,
                                             uintptr_t* c, float* x, float* y, float* w, float* h) {
  if (mixer == nullptr) return kNull;
  Pelam::VideoMixerOverlay record{};
  const HRESULT hr = mixer->mixer->GetOverlay(static_cast<int32_t>(index), &record);
  // A failing call returns before any output is written. After a success each output is optional,
  // and a null pointer just skips that value.
  if (hr < 0) return hr;
  if (a != nullptr) *a = Word(record.image);
  if (b != nullptr) *b = Word(record.width);
  if (c != nullptr) *c = Word(record.height);
  // The fractions are worked out from whole pixels, so they may differ slightly from those set. At
  // a width of 1280, x 0.3333 is stored as 427 and read back as about 0.3336.
  if (x != nullptr) *x = ToFraction(record.left, mixer->outputWidth);
  if (y != nullptr) *y = ToFraction(record.top, mixer->outputHeight);
  if (w != nullptr) *w = ToFraction(record.right - record.left, mixer->outputWidth);
  if (h != nullptr) *h = ToFraction(record.bottom - record.top, mixer->outputHeight);
  return hr;
}

HRESULT CVeneer_VideoCapture::SetMixerOutput(VideoMixerHandle* mixer, uintptr_t value, uintptr_t width,
                                             uintptr_t height) {
  if (mixer == nullptr) return kNull;
  const HRESULT hr = Call(mixer->mixer, &Pelam::IVideoMixer::SetBackground, value, width, height);
  // The size is remembered only when the engine's mixer accepted it, so the conversions keep
  // matching the output in force. No overlay or port is placed again here: their pixels were
  // worked out from the old size, and the application has to send its layouts again if they should
  // follow the new one.
  if (hr >= 0) {
    mixer->outputWidth = static_cast<uint32_t>(width);
    mixer->outputHeight = static_cast<uint32_t>(height);
  }
  return hr;
}

HRESULT CVeneer_VideoCapture::MixerOp9(VideoMixerHandle* mixer, uintptr_t v1) {
  if (mixer == nullptr) return kNull;
  return Call(mixer->mixer, &Pelam::IVideoMixer::SetFrameRate, v1);
}

HRESULT CVeneer_VideoCapture::MixerOp10(VideoMixerHandle* mixer, uintptr_t v1) {
  if (mixer == nullptr) return kNull;
  return Call(mixer->mixer, &Pelam::IVideoMixer::SetContentFlag, v1);
}

HRESULT CVeneer_VideoCapture::MixerOp11(VideoMixerHandle* mixer, uintptr_t v1) {
  if (mixer == nullptr) return kNull;
  return Call(mixer->mixer, &Pelam::IVideoMixer::SetTriggerMode, v1);
}

HRESULT CVeneer_VideoCapture::AddMixerInput(VideoMixerHandle* mixer, uintptr_t key) {
  if (mixer == nullptr) return kNull;
  // A key already in use is refused and its port left as it is; it must be removed before the key
  // can be used again.
  if (FindPort(mixer, key) != nullptr) return kFail;
  auto* record = Allocate<VideoMixerPortRecord>();
  if (record == nullptr) return kOutOfMemory;
  // The engine's error code is not passed on: a failed call and a success without a port both end
  // as kFail. The record enters the map only after this check, so a record found there has a port,
  // and the port methods call it without a null test.
  if (mixer->mixer->CreateInputPort(&record->port) < 0 || record->port == nullptr) {
    ReleaseField(record->port);
    delete record;
    return kFail;
  }
  mixer->ports[static_cast<uint32_t>(key)] = record;
  return kOk;
}

HRESULT CVeneer_VideoCapture::RemoveMixerInput(VideoMixerHandle* mixer, uintptr_t key) {
  if (mixer == nullptr) return kNull;
  VideoMixerPortRecord* record = FindPort(mixer, key);
  if (record == nullptr) return kFail;
  // The entry leaves the map before the record is freed, so no lookup can find a deleted record.
  // An unknown key has already been answered with kFail.
  mixer->ports.erase(static_cast<uint32_t>(key));
  ReleaseField(record->port);
  delete record;
  return kOk;
}

// The port's place as the engine's mixer takes it: drawn or not, then left, top and exclusive
// right and bottom in pixels of the output.
HRESULT CVeneer_VideoCapture::SetMixerInputLayout(VideoMixerHandle* mixer, uintptr_t key, uint8_t flag, float x,
                                                  float y, float w, float h) {
  if (mixer == nullptr) return kNull;
  VideoMixerPortRecord* record = FindPort(mixer, key);
  if (record == nullptr) return kFail;
  // The same conversion as in SetMixerLayout, with the same need for an output size set
  // beforehand. On an output 640 wide, x 0.5 and w 0.25 give left 320 and right 480.
  const int32_t left = ToPixels(x, mixer->outputWidth);
  const int32_t top = ToPixels(y, mixer->outputHeight);
  const Pelam::VideoMixerPosition position{flag, left, top, left + ToPixels(w, mixer->outputWidth),
                                           top + ToPixels(h, mixer->outputHeight)};
  return record->port->SetPosition(&position);
}

HRESULT CVeneer_VideoCapture::GetMixerInputLayout(VideoMixerHandle* mixer, uintptr_t key, uint8_t* flag, float* x,
                                                  float* y, float* w, float* h) {
  if (mixer == nullptr) return kNull;
  VideoMixerPortRecord* record = FindPort(mixer, key);
  if (record == nullptr) return kFail;
  Pelam::VideoMixerPosition position{};
  const HRESULT hr = record->port->GetPosition(&position);
  // Nothing is written on failure, and null outputs are skipped, as in GetMixerLayout.
  if (hr < 0) return hr;
  if (flag != nullptr) *flag = static_cast<uint8_t>(position.visible);
  if (x != nullptr) *x = ToFraction(position.left, mixer->outputWidth);
  if (y != nullptr) *y = ToFraction(position.top, mixer->outputHeight);
  // Right is exclusive, so right minus left is the width with no pixel to add: 480 - 320 is 160,
  // and 160 of 640 gives back 0.25.
  if (w != nullptr) *w = ToFraction(position.right - position.left, mixer->outputWidth);
  if (h != nullptr) *h = ToFraction(position.bottom - position.top, mixer->outputHeight);
  return hr;
}

HRESULT CVeneer_VideoCapture::MixerInputOp6(VideoMixerHandle* mixer, uintptr_t key) {
  if (mixer == nullptr) return kNull;
  VideoMixerPortRecord* record = FindPort(mixer, key);
  if (record == nullptr) return kFail;
  // Only the port's Clear is called; the record stays in the map, so the key remains taken until
  // RemoveMixerInput.
  return record->port->Clear();
}

HRESULT CVeneer_VideoCapture::MixerInputOp7(VideoMixerHandle* mixer, uintptr_t key, uintptr_t value) {
  if (mixer == nullptr) return kNull;
  VideoMixerPortRecord* record = FindPort(mixer, key);
  if (record == nullptr) return kFail;
  // The value belongs to this one port, found by its key; an unknown key ends in kFail before the
  // engine is reached.
  return Call(record->port, &Pelam::IVideoMixerInputPort::SetZOrder, value);
}

}  // namespace Veneer
