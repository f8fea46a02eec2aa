// The second video family's send channel facade and the H.323 suite every send channel carries:
// the graph that composes the picture sent (camera or source video, a shared screen converted to
// video, still pictures and keyed input ports), places it by the application's layout through
// the engine root's graph helper, and tells the application the size of the picture it sends.
#include <cstring>
#include <mutex>
#include <new>

#include "media/nodes/image_sources.h"
#include "media/veneer/veneer_video2_units.h"

namespace Veneer {

using namespace detail;

namespace {

using SuiteGuard = std::lock_guard<plat::sync::critical_section>;

// The interface I of an engine object into `field` (one reference); false without it.
template <class I>
bool TakeSuiteFace(Pelam::ITqnUnknown* object, I*& field) {
  I* face = nullptr;
  if (object->QueryInterface(I::kIID, reinterpret_cast<void**>(&face)) < 0 || face == nullptr) {
    if (face != nullptr) face->Release();
    return false;
  }
  field = face;
  return true;
}

void DropSuiteNode(Pelam::ITqnUnknown*& object) { ReleaseField(object); }

}  // namespace

// ---- The suite ----

CVeneer_H323Suit_Unit::~CVeneer_H323Suit_Unit() { delete[] regions; }

// Each step makes one node; the connections follow once every node and port is there. The
// nodes the suite keeps no field for are held by the ports taken from them (the input tee, the
// AS grabber, the branches) or only by their connections (the data grabber).
bool CVeneer_H323Suit_Unit::Build(CVeneer_H323Suit_Unit_Sink* owner) {
  Root* root = shared->content;
  Pelam::ITqnUnknown* asGrabber = nullptr;
  Pelam::ITqnUnknown* tee = nullptr;
  Pelam::ITqnUnknown* branchA = nullptr;
  Pelam::ITqnUnknown* branchB = nullptr;
  Pelam::ITqnUnknown* placement = nullptr;
  Pelam::ITqnUnknown* grabber = nullptr;
  Pelam::ITqnUnknown* mix = nullptr;
  Pelam::ITqnUnknown* output = nullptr;
  Pelam::ISuiteBranchNode* branchNode = nullptr;
  // The object by reference: it is read after the factory wrote it.
  auto made = [](HRESULT hr, Pelam::ITqnUnknown* const& object) { return hr >= 0 && object != nullptr; };
  const bool built = [&] {
    if (!made(root->CreateASData2VideoFrameConverter(&converterHandle, nullptr, &converterHandle.converter),
              converterHandle.converter))
      return false;
    if (!made(root->CreateASDataGrabber(static_cast<Pelam::IASDataCB_RealTime*>(this), &asGrabber), asGrabber))
      return false;
    if (!made(root->CreateVideoTee(&tee), tee)) return false;
    if (!made(root->CreateSuiteBranchA(&branchA), branchA)) return false;
    if (!made(root->CreateSuiteBranchB(&branchB), branchB)) return false;
    if (!made(root->CreatePlacementNode(nullptr, &placement), placement)) return false;
    if (!made(root->CreateVideoDataGrabber(static_cast<Pelam::IVideoDataCB_RealTime*>(this), &grabber), grabber))
      return false;
    if (!made(root->CreateSuiteMixNode(nullptr, &mix), mix)) return false;
    if (!made(root->CreateSuiteOutputNode(nullptr, &output), output)) return false;
    if (!TakeSuiteFace(asGrabber, asInput) || !TakeSuiteFace(tee, inputPort) ||
        !TakeSuiteFace(output, outputPort) || !TakeSuiteFace(branchA, asBranchOutput) ||
        !TakeSuiteFace(branchB, cameraBranchOutput) || !TakeSuiteFace(placement, placementNode) ||
        !TakeSuiteFace(mix, mixNode) || !TakeSuiteFace(output, outputNode) || !TakeSuiteFace(branchA, branchNode))
      return false;
    if (!root->ConnectAS(asGrabber, converterHandle.converter) || !root->ConnectVideo(tee, branchA) ||
        !root->ConnectVideo(tee, branchB) || !root->ConnectVideo(branchB, placement) ||
        !root->ConnectVideo(placement, grabber) || !root->ConnectVideo(grabber, mix) ||
        !root->ConnectVideo(mix, output))
      return false;
    branchNode->Op3(30);
    sink = owner;
    return true;
  }();
  if (branchNode != nullptr) branchNode->Release();
  for (Pelam::ITqnUnknown** object : {&asGrabber, &tee, &branchA, &branchB, &placement, &grabber, &mix, &output})
    DropSuiteNode(*object);
  if (!built) Teardown();
  return built;
}

void CVeneer_H323Suit_Unit::Teardown() {
  for (auto& [key, port] : ports) port->Release();
  ports.clear();
  ReleaseField(placementNode);
  ReleaseField(mixNode);
  ReleaseField(outputNode);
  ReleaseField(inputPort);
  ReleaseField(outputPort);
  ReleaseField(cameraBranchOutput);
  ReleaseField(asBranchOutput);
  ReleaseField(asInput);
  converterHandle.Teardown();
  {
    SuiteGuard guard(lock);
    delete[] regions;
    regions = nullptr;
    regionCapacity = 0;
    regionCount = 0;
    layoutSet = 0;
    layoutFlagA = 0;
    layoutFlagB = 0;
  }
  sink = nullptr;
}

// On: the AS branch and the converter's video take the camera branch's place; when the converter
// cannot feed the input the camera branch is put back and nothing changed. Off: the camera
// branch again, placed by the layout.
HRESULT CVeneer_H323Suit_Unit::SetASContent(bool on) {
  Root* root = shared->content;
  if (on) {
    if (asContent == 1) return kOk;
    root->DisconnectVideo(cameraBranchOutput, placementNode);
    root->ConnectVideo(asBranchOutput, placementNode);
    if (!root->ConnectVideo(converterHandle.converter, inputPort)) {
      root->DisconnectVideo(asBranchOutput, placementNode);
      root->ConnectVideo(cameraBranchOutput, placementNode);
      return kFail;
    }
    asContent = 1;
    return kOk;
  }
  if (asContent == 0) return kOk;
  root->DisconnectVideo(converterHandle.converter, inputPort);
  root->DisconnectVideo(asBranchOutput, placementNode);
  root->ConnectVideo(cameraBranchOutput, placementNode);
  asContent = 0;
  RePlace();
  return kOk;
}

HRESULT CVeneer_H323Suit_Unit::SetLayout(const SuiteLayout* given, uint8_t byte1, uint32_t value, uint8_t byte2) {
  const bool withRegions = given->regions != nullptr && given->regionCount != 0;
  SuiteGuard guard(lock);
  if (withRegions && regionCapacity < given->regionCount) {
    auto* grown = new (std::nothrow) SuiteRegion[given->regionCount];
    if (grown == nullptr) return kOutOfMemory;
    delete[] regions;
    regions = grown;
    regionCapacity = given->regionCount;
  }
  layoutSet = 1;
  std::memcpy(layout, given->record, sizeof(layout));
  if (withRegions) {
    std::memcpy(regions, given->regions, sizeof(SuiteRegion) * given->regionCount);
    regionCount = given->regionCount;
  } else {
    delete[] regions;
    regions = nullptr;
    regionCapacity = 0;
    regionCount = 0;
  }
  layoutByte1 = byte1;
  layoutValue = value;
  layoutByte2 = byte2;
  RePlaceLocked();
  return kOk;
}

void CVeneer_H323Suit_Unit::SetLayoutFlag(bool second, uint8_t on) {
  {
    SuiteGuard guard(lock);
    (second ? layoutFlagB : layoutFlagA) = on;
  }
  RePlace();
}

// A shared screen is placed by its frames (OnFrameData), not here.
void CVeneer_H323Suit_Unit::RePlace() {
  if (asContent != 0) return;
  SuiteGuard guard(lock);
  RePlaceLocked();
}

// A helper that cannot place the picture leaves the placement as it was.
void CVeneer_H323Suit_Unit::RePlaceLocked() {
  if (layoutSet == 0) return;
  int32_t x = 0, y = 0, w = 0, h = 0;
  if (shared->content->HelperOp2(layout, regions, regionCount, layoutByte1, layoutValue, layoutByte2, layoutFlagA,
                                 layoutFlagB, &x, &y, &w, &h) < 0)
    return;
  placementNode->Op3(x, y, w, h);
}

// The helper sizes the converter's crop window and the placement for the frame's visible size.
HRESULT CVeneer_H323Suit_Unit::OnFrameData(uint32_t, const uint8_t*, uint32_t, const Pelam::VideoFormat*,
                                           const Pelam::PelamRect* visible, const Pelam::PelamRect*, uint32_t,
                                           const Pelam::PelamPoint*, uint32_t) {
  if (visible == nullptr) return kOk;
  SuiteGuard guard(lock);
  if (layoutSet == 0) return kOk;
  int32_t o1 = 0, o2 = 0, o3 = 0, o4 = 0;
  if (shared->content->HelperOp3(layout, regions, regionCount, layoutByte1, layoutValue, layoutByte2, layoutFlagA,
                                 layoutFlagB, static_cast<uint32_t>(visible->width),
                                 static_cast<uint32_t>(visible->height), &o1, &o2, &o3, &o4) < 0)
    return kOk;
  {
    SuiteGuard crop(converterHandle.lock);
    converterHandle.cropWidth = o1;
    converterHandle.cropHeight = o2;
  }
  placementNode->Op3(o1, o2, o3, o4);
  return kOk;
}

// Only a change of the picture's size is told, not every picture.
HRESULT CVeneer_H323Suit_Unit::OnVideoData(const uint8_t*, uint32_t, const Pelam::VideoFormat*,
                                           const Pelam::PelamRect* rect, int32_t, uintptr_t, uintptr_t) {
  if (rect == nullptr) return kOk;
  if (rect->width == lastWidth && rect->height == lastHeight) return kOk;
  lastWidth = rect->width;
  lastHeight = rect->height;
  if (sink != nullptr) {
    const Pelam::PelamSize size{lastWidth, lastHeight};
    sink->OnSuiteSizeChanged(&size);
  }
  return kOk;
}

// The source delivers once while connected to the input and leaves again whatever it answered.
HRESULT CVeneer_H323Suit_Unit::PushStillImage(uintptr_t image, uint32_t width, uint32_t height, uintptr_t value) {
  Root* root = shared->content;
  const Pelam::VideoFormat format{1, 1, width, height};
  const Pelam::PelamRect rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  Pelam::ITqnUnknown* source = nullptr;
  HRESULT hr = root->CreateStillImageSource(image, &format, &rect, 30.0f, value, nullptr, &source);
  if (hr < 0) return hr;
  if (source == nullptr) return kFail;
  if (root->ConnectVideo(source, inputPort)) {
    Pelam::IStillImageSource* still = nullptr;
    hr = TakeSuiteFace(source, still) ? still->DeliverOnce() : kNoInterface;
    if (still != nullptr) still->Release();
    if (!root->DisconnectVideo(source, inputPort) && hr >= 0) hr = kFail;
  } else {
    hr = kFail;
  }
  source->Release();
  return hr;
}

// ---- The send handle ----

void CVeneer_VideoSendChannel2_Unit::Teardown() {
  ReleaseField(channel);
  channelId = 0;
  suite.Teardown();
}

void CVeneer_VideoSendChannel2_Unit::OnEncoderEvent(const char* text, int32_t length) {
  Notify(shared, &VideoEngine2Observer::OnSendEvent0, channelId, text, length);
}
HRESULT CVeneer_VideoSendChannel2_Unit::OnSuiteSizeChanged(const Pelam::PelamSize* size) {
  return Notify(shared, &VideoEngine2Observer::OnPictureSizeChanged, channelId, size);
}

// ---- What the other facades' wiring uses ----

Pelam::IVideoInput* SuiteInput(CVeneer_VideoSendChannel2_Unit* send) {
  return send != nullptr ? send->suite.inputPort : nullptr;
}
Pelam::IASInput* SuiteASInput(CVeneer_VideoSendChannel2_Unit* send) {
  return send != nullptr ? send->suite.asInput : nullptr;
}
Pelam::ISuiteMixPort* SuitePort(CVeneer_VideoSendChannel2_Unit* send, uintptr_t key) {
  if (send == nullptr) return nullptr;
  auto it = send->suite.ports.find(key);
  return it != send->suite.ports.end() ? it->second : nullptr;
}

namespace {

// Operations 9 and 10: the flag stored and the picture placed again, then the channel told.
HRESULT SetSuiteFlag(CVeneer_VideoSendChannel2_Unit* send, bool second, uint8_t on) {
  send->suite.SetLayoutFlag(second, on);
  return second ? send->channel->SetContentMotion(on) : send->channel->SetContentSizeOption(on);
}

}  // namespace

HRESULT ClearSuiteFlags(CVeneer_VideoSendChannel2_Unit* send) {
  if (send == nullptr) return kNull;
  SetSuiteFlag(send, false, 0);
  SetSuiteFlag(send, true, 0);
  return kOk;
}
HRESULT SetSuiteASContent(CVeneer_VideoSendChannel2_Unit* send, bool on) {
  if (send == nullptr) return kNull;
  return send->suite.SetASContent(on);
}

// ---- The facade ----

// The suite is built first; the channel is made with the handle as its event sink and takes the
// suite's output.
HRESULT CVeneer_VideoSendChannel2::CreateSendChannel2(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                                      CVeneer_VideoSendChannel2_Unit** handle) {
  Root* root = content;
  return CreateHandle(handle, static_cast<CVeneer_VideoSharedData2*>(this), [&](CVeneer_VideoSendChannel2_Unit* unit) {
    if (session == nullptr || !unit->suite.Build(unit)) return kFail;
    auto* events = static_cast<Pelam::IVideoSendEventSink*>(unit);
    const HRESULT hr =
        session->CreateSendChannel(channelId, As<uint32_t>(v1), As<uint32_t>(v2), Word(events), &unit->channel);
    if (hr < 0) return hr;
    if (unit->channel == nullptr) return kFail;
    unit->channelId = channelId;
    return root->ConnectVideo(unit->suite.outputPort, unit->channel) ? kOk : kFail;
  });
}
HRESULT CVeneer_VideoSendChannel2::DestroySendChannel2(CVeneer_VideoSendChannel2_Unit* handle) {
  return DestroyHandle(handle);
}
HRESULT CVeneer_VideoSendChannel2::SetDumpOption(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return CallOptional(handle->channel, kNoInterface, &Pelam::IDumpInfo::SetDumpOption, v1);
}
HRESULT CVeneer_VideoSendChannel2::ChannelOp4(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel2::SetNtpReference, v1, v2);
}
HRESULT CVeneer_VideoSendChannel2::ChannelOp5(CVeneer_VideoSendChannel2_Unit* handle) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel2::ForceKeyFrame);
}

// The suite keeps the layout and places the picture; the channel gets the layout and its values
// (operation 6 first: its refusal is the answer; 7, 9 and 8 after it). The channel reads a whole
// capability record, of which the layout's 36-byte record is the leading nine fields: it gets
// those in a record of its own with the rest zero (no packet limit, no size candidates), never
// the application's layout, which ends long before a capability record would.
HRESULT CVeneer_VideoSendChannel2::SetSuiteLayout(CVeneer_VideoSendChannel2_Unit* handle, const void* layout,
                                                  uint8_t byte1, uintptr_t value, uint8_t byte2) {
  if (handle == nullptr || layout == nullptr) return kNull;
  const auto* given = static_cast<const SuiteLayout*>(layout);
  const HRESULT kept = handle->suite.SetLayout(given, byte1, As<uint32_t>(value), byte2);
  if (kept < 0) return kept;
  uint32_t leading[9];
  static_assert(sizeof(leading) == sizeof(given->record), "the layout record is nine 32-bit fields");
  std::memcpy(leading, given->record, sizeof(leading));
  Pelam::H241Capabilities capabilities;
  capabilities.mode = leading[0];
  capabilities.profile = leading[1];
  capabilities.level = leading[2];
  capabilities.max_bitrate = leading[3];
  capabilities.custom_mbps = leading[4];
  capabilities.custom_fs = leading[5];
  capabilities.custom_dpb = leading[6];
  capabilities.custom_bitrate = leading[7];
  capabilities.custom_static_mbps = leading[8];
  const HRESULT hr = handle->channel->SetCapabilities(&capabilities);
  if (hr < 0) return hr;
  handle->channel->SetContentRateOption(byte1);
  handle->channel->SetCapabilityFlags(As<uint32_t>(value));
  handle->channel->SetVideo1080Allowed(byte2);
  return kOk;
}
HRESULT CVeneer_VideoSendChannel2::ChannelOp12(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel2::SetMaxBitrate, v1);
}
HRESULT CVeneer_VideoSendChannel2::ChannelOp13(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel2::SetCpuReport, v1);
}
HRESULT CVeneer_VideoSendChannel2::ChannelOp14(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1, uintptr_t v2,
                                               uintptr_t v3, uintptr_t v4) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel2::GetCurrentEncoding, v1, v2, v3, v4);
}
HRESULT CVeneer_VideoSendChannel2::SetLayoutFlagA(CVeneer_VideoSendChannel2_Unit* handle, uint8_t on) {
  if (handle == nullptr) return kNull;
  return SetSuiteFlag(handle, false, on);
}
HRESULT CVeneer_VideoSendChannel2::SetLayoutFlagB(CVeneer_VideoSendChannel2_Unit* handle, uint8_t on) {
  if (handle == nullptr) return kNull;
  return SetSuiteFlag(handle, true, on);
}
HRESULT CVeneer_VideoSendChannel2::PushStillImage(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t image,
                                                  uintptr_t width, uintptr_t height, uintptr_t value) {
  if (handle == nullptr) return kNull;
  return handle->suite.PushStillImage(image, As<uint32_t>(width), As<uint32_t>(height), value);
}

// The embedded converter's crop control, under its own lock.
HRESULT CVeneer_VideoSendChannel2::SetConverterMode(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t mode) {
  if (handle == nullptr) return kNull;
  CVeneer_AS2VideoConverter_Unit& converter = handle->suite.converterHandle;
  SuiteGuard guard(converter.lock);
  converter.cropMode = static_cast<int32_t>(mode);
  return kOk;
}
// Commands are only taken in pan mode.
HRESULT CVeneer_VideoSendChannel2::PushConverterCommand(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t command) {
  if (handle == nullptr) return kNull;
  CVeneer_AS2VideoConverter_Unit& converter = handle->suite.converterHandle;
  SuiteGuard guard(converter.lock);
  if (converter.cropMode == 2) converter.panCommands.push_back(static_cast<int32_t>(command));
  return kOk;
}

HRESULT CVeneer_VideoSendChannel2::OutputNodeOp3(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t index, uintptr_t v1,
                                                 uintptr_t v2, uintptr_t v3, float x, float y, float w, float h) {
  if (handle == nullptr) return kNull;
  const Pelam::SuiteOutputRecord record{v1, v2, v3, x, y, w, h};
  return handle->suite.outputNode->Op3(index, &record);
}
HRESULT CVeneer_VideoSendChannel2::OutputNodeOp4(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return handle->suite.outputNode->Op4(v1);
}

// A new keyed input port of the mix node; an existing key keeps its port.
HRESULT CVeneer_VideoSendChannel2::AddSuitePort(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key) {
  if (handle == nullptr) return kNull;
  auto& ports = handle->suite.ports;
  if (ports.count(key) != 0) return kFail;
  Pelam::ISuiteMixPort* port = nullptr;
  if (handle->suite.mixNode->CreatePort(&port) < 0 || port == nullptr) {
    if (port != nullptr) port->Release();
    return kFail;
  }
  ports.emplace(key, port);
  return kOk;
}
HRESULT CVeneer_VideoSendChannel2::RemoveSuitePort(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key) {
  if (handle == nullptr) return kNull;
  auto& ports = handle->suite.ports;
  auto it = ports.find(key);
  if (it == ports.end()) return kFail;
  Pelam::ISuiteMixPort* port = it->second;
  ports.erase(it);
  port->Release();
  return kOk;
}
// The values go to the port as given (no conversion to pixels).
HRESULT CVeneer_VideoSendChannel2::SetSuitePortLayout(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key,
                                                      uint8_t flag, float x, float y, float w, float h) {
  if (handle == nullptr) return kNull;
  Pelam::ISuiteMixPort* port = SuitePort(handle, key);
  if (port == nullptr) return kFail;
  const Pelam::SuitePortLayout layout{flag, x, y, w, h};
  return port->SetLayout(&layout);
}
HRESULT CVeneer_VideoSendChannel2::GetSuitePortLayout(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key,
                                                      uint8_t* flag, float* x, float* y, float* w, float* h) {
  if (handle == nullptr) return kNull;
  Pelam::ISuiteMixPort* port = SuitePort(handle, key);
  if (port == nullptr) return kFail;
  Pelam::SuitePortLayout layout{};
  const HRESULT hr = port->GetLayout(&layout);
  if (hr < 0) return hr;
  if (flag != nullptr) *flag = layout.flag;
  if (x != nullptr) *x = layout.x;
  if (y != nullptr) *y = layout.y;
  if (w != nullptr) *w = layout.w;
  if (h != nullptr) *h = layout.h;
  return hr;
}
HRESULT CVeneer_VideoSendChannel2::SuitePortOp6(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key) {
  if (handle == nullptr) return kNull;
  Pelam::ISuiteMixPort* port = SuitePort(handle, key);
  return port != nullptr ? port->Op6() : kFail;
}
HRESULT CVeneer_VideoSendChannel2::SuitePortOp7(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key,
                                                uintptr_t value) {
  if (handle == nullptr) return kNull;
  Pelam::ISuiteMixPort* port = SuitePort(handle, key);
  return port != nullptr ? port->Op7(value) : kFail;
}

}  // namespace Veneer
