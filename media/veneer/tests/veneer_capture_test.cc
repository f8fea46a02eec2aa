// The video capture facade and its capture handle on the tests' root: devices and their USB id
// text, device notification, mixers in normalised coordinates, the handle's creation and
// teardown, its effect chain, its motion device, the frames it delivers (converted and turned by
// the engine's video helper), its frame counter and the wiring of its output.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "media/base/video_process.h"
#include "media/veneer/tests/veneer_fake_observers.h"
#include "media/veneer/tests/veneer_fakes.h"
#include "media/veneer/veneer.h"
#include "media/veneer/veneer_capture_units.h"

namespace veneer_capture_test {
namespace {

using namespace veneer_fakes;
using Veneer::CVeneer_VideoCapture_Unit;
using Veneer::VideoMixerHandle;

// The three refusals are told apart throughout. kNull answers a null object, a null out pointer or
// a point outside the unit square. kFail answers something that is not there on a live object,
// such as an unknown mixer input or an effect that is off, and also a graph routine that refuses.
// kNoInterface answers a capturer that lacks an optional interface, or a root that cannot make the
// object.
constexpr HRESULT kFail = PELAM_E_FAIL;
constexpr HRESULT kNull = PELAM_E_INVALIDARG;
constexpr HRESULT kNoInterface = PELAM_E_NOTIMPL;
// An answer the facade does not make itself in these tests. When it comes back from a forwarded
// call, the engine's own value was handed on and not replaced by 0 or a refusal.
constexpr HRESULT kAnswer = 0x4321;
// Stands for a value the facade makes itself (an out value of its own) in an expected call.
constexpr uintptr_t kAny = ~uintptr_t{0};

// Catches what the capture handle delivers: copies of the converted frames, the raw frames
// counted, every other callback answered 0.
class FrameCatcher final : public Veneer::VideoEngineObserver {
 public:
  // The pointer is kept only to compare addresses, which shows whether the caller's buffer was
  // handed on or a converted one was used. The content is read from the copy in bytes, because
  // nothing promises that the buffer outlives the callback. A null rectangle is stored as zeros
  // with hasRect false.
  struct Frame {
    const uint8_t* data;
    uint32_t length;
    Pelam::VideoFormat format;
    Pelam::PelamRect rect;
    bool hasRect;
    std::vector<uint8_t> bytes;
  };
  // Has no lock, so a test that reads it must deliver converted frames on its own thread. The
  // threaded test below never turns the data callback on and touches only the atomic counter.
  std::vector<Frame> frames;
  std::atomic<int> rawFrames{0};

  HRESULT OnDeviceChanged(const char16_t*, uintptr_t) override { return 0; }
  HRESULT OnCaptureRawFrame(CVeneer_VideoCapture_Unit*, const uint8_t*, uint32_t, const Pelam::VideoFormat*,
                            const Pelam::PelamRect*, int32_t, uintptr_t) override {
    // Atomic because the threaded test calls this from a second thread while the test's own thread
    // is running.
    rawFrames.fetch_add(1);
    return 0;
  }
  HRESULT OnCaptureFrame(CVeneer_VideoCapture_Unit*, const uint8_t* data, uint32_t length,
                         const Pelam::VideoFormat* format, const Pelam::PelamRect* rect) override {
    // The format is copied without a null check, while the rectangle may be null. The byte copy
    // trusts length, so a length larger than the delivered buffer would show up here as a read
    // past its end under the address sanitizer.
    frames.push_back({data, length, *format, rect != nullptr ? *rect : Pelam::PelamRect{}, rect != nullptr,
                      std::vector<uint8_t>(data, data + length)});
    return 0;
  }
  HRESULT OnKubiEvent(CVeneer_VideoCapture_Unit*, uintptr_t) override { return 0; }
  HRESULT SendRtp(uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT SendRtcp(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT OnRecvEvent0(uint32_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT OnRecvEvent1(uint32_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT OnRecvEvent2(uint32_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT OnParseEvent0(uint32_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT OnSendEvent0(uint32_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT OnSendMeasure(uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT OnSendEncrypt(uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT OnRecvMeasure(uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT OnRecvDecrypt(uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT OnParseMeasure(uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT OnParseDecrypt(uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT OnSendBitstream(uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                          uintptr_t, uintptr_t) override {
    return 0;
  }
  HRESULT OnRecvBitstream(uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                          uintptr_t, uintptr_t) override {
    return 0;
  }
  HRESULT OnParseBitstream(uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                           uintptr_t, uintptr_t) override {
    return 0;
  }
  HRESULT OnRecvFrame(uint32_t, const uint8_t*, uint32_t, const Pelam::VideoFormat*, const Pelam::PelamRect*,
                      int32_t) override {
    return 0;
  }
};

// A video engine on the tests' root whose factories make recording capture objects.
class VeneerCapture : public ::testing::Test {
 protected:
  // The makers are in place before the engine is created, and the objects they make write to the
  // one log in root. A test that wants another kind of object replaces an entry of root.makers
  // before the call that makes it, as the test of the bare capturer does before Create().
  void SetUp() override {
    // Returns a factory and not an object, so each call of the root makes a fresh fake. The name
    // is captured as a pointer, so it must outlive the factory; the callers below pass string
    // literals.
    auto node = [this](const char* name) {
      return [this, name] { return MakeFake<Fake_IVideoInput>(&root.log, name); };
    };
    // This capturer carries the optional interfaces for external source, crossbar, cropping and
    // rotation. It serves both the real and the dummy factory, so a handle made without a device
    // offers the same operations.
    auto capturer = [this] {
      return MakeFake<Fake_IVideoCapturer, Fake_IVideoCapturer_ExternalSource, Fake_IVideoCrossBar,
                      Fake_IVideoCapCropping, Fake_IVideoCapRotation>(&root.log, "capturer");
    };
    root.makers["CreateVideoDataGrabber"] = node("grabber");
    root.makers["CreateVideoCapturer"] = capturer;
    root.makers["CreateDummyVideoCapturer"] = capturer;
    root.makers["CreateVideoTee"] = node("tee");
    root.makers["CreateVideoDeliverAdaptor"] = node("adaptor");
    root.makers["CreateVideoBackgroundExtractor"] = [this] {
      return MakeFake<Fake_IVideoBackgroundExtractor>(&root.log, "extractor");
    };
    root.makers["CreateVideoBackgroundReplacer"] = [this] {
      return MakeFake<Fake_IVideoBackgroundReplacer>(&root.log, "replacer");
    };
    root.makers["CreateVideoBackgroundSmartReplacer"] = [this] {
      return MakeFake<Fake_IVideoBackgroundSmartReplacer>(&root.log, "smart");
    };
    root.makers["CreateFirstEffectNode"] = [this] { return MakeFake<Fake_IVideoEffectNode>(&root.log, "first"); };
    root.makers["CreateSecondEffectNode"] = [this] { return MakeFake<Fake_IVideoEffectNode>(&root.log, "second"); };
    root.makers["CreateVideoCapDeviceMaker"] = [this] {
      return MakeFake<Fake_IVideoCapDeviceMaker>(&root.log, "maker");
    };
    root.makers["RegisterVideoCapDeviceNotification"] = node("registration");
    root.makers["CreateStillImageSource"] = [this] { return MakeFake<Fake_IStillImageSource>(&root.log, "still"); };
    root.makers["CreateRCLoginSource"] = [this] { return MakeFake<Fake_IRCLoginSource>(&root.log, "login"); };
    root.makers["CreateVideoMixer"] = [this] { return MakeMixer(); };
    root.makers["CreateKubiDevice"] = [this] {
      return MakeFake<Fake_IKubiControl, Fake_IKubiStatus, Fake_IKubiSettings, Fake_IKubiExtension,
                      Fake_IKubiDeviceOption>(&root.log, "kubi");
    };
    root.makers["CreateKubiSource"] = node("kubiSource");
    root.makers["CreateKubiCapturerSource"] = node("kubiSource");
    ASSERT_EQ(Veneer_CreateVideoEngine(observer(), &engine), 0);
    capture = engine->GetCapture();
    // The test holds its own reference on the device. The reference counts compared in the
    // creation tests are therefore relative to a value read first, and TearDown gives this one
    // back.
    device = MakeFake<Fake_IVideoCapDevice, Fake_IVideoCapDeviceWin>(&root.log, "device");
  }
  void TearDown() override {
    // The handle goes before the engine that made it. A test that destroys the handle itself must
    // set the field to null, or it would be destroyed a second time here.
    if (handle != nullptr) { EXPECT_EQ(capture->DestroyCaptureHandle(handle), 0); }
    device->Release();
    EXPECT_EQ(Veneer_DestroyVideoEngine(engine), 0);
    // Turns each test of this fixture into a leak check: once the engine is gone no fake may be
    // alive and the root's initialisations must be balanced. A test that makes mixers, sources,
    // consumers or channels has to release them before it ends.
    EXPECT_EQ(FakeObject::live.load(), 0);
    EXPECT_EQ(root.initCount.load(), 0);
  }
  // Called from SetUp and not from a constructor, so an override in a derived fixture takes effect
  // and may return the address of a member of that fixture.
  virtual Veneer::VideoEngineObserver* observer() { return &recorder; }

  FakeObject* MakeMixer() {
    FakeObject* mixer = MakeFake<Fake_IVideoMixer, Fake_IVideoOutput>(&root.log, "mixer");
    // The script answers each call made on the mixer. Slot 12 is the request for an input port: it
    // makes a fake port, remembers it in ports and writes the port's interface pointer through the
    // address in the first argument. A test that installs a script of its own on this object loses
    // the port making.
    mixer->SetScript([this, mixer](const Call& c) -> HRESULT {
      if (c.iface == "IVideoMixer" && c.slot == 12) {
        if (portFails) return kFail;
        FakeObject* port = MakeFake<Fake_IVideoMixerInputPort>(&root.log, "port");
        // A borrowed pointer. The reference made with the port goes to the facade through the out
        // argument, so the test must not release it and must not use it once the input or the
        // mixer has been removed.
        ports.push_back(port);
        auto* face = port->As<Pelam::IVideoMixerInputPort>();
        std::memcpy(reinterpret_cast<void*>(c.args[0]), &face, sizeof(face));
        return PELAM_OK;
      }
      // The remaining calls follow the shared switch first and the object's own result second.
      // Without this line the forwarding table could not see kAnswer from mixer operations, and
      // setting result to kFail would not make the mixer refuse its output.
      return FakeObject::answerAll.load() ? FakeObject::allAnswer.load() : mixer->result.load();
    });
    return mixer;
  }

  // Creates the handle over the test's device (or the dummy capturer).
  void Create(bool withDevice = true) {
    // The fatal assertion ends only this helper and not the test that called it. A test that goes
    // on after a failed creation would still find handle null.
    ASSERT_EQ(capture->CreateCaptureHandle(withDevice ? device->As<Pelam::IVideoCapDevice>() : nullptr, &format,
                                           25.0f, &handle),
              0);
  }
  // The callback handed to the n-th data grabber the root made (0: the frame counter's).
  Pelam::IVideoDataCB_RealTime* GrabberCallback(size_t n) {
    // Counts in the order of the log, so the call must come before the log is cleared. After
    // creation, index 0 is the frame counter's grabber, and the grabber made by SetDataCallback
    // follows as index 1. The result is null when the log holds too few creations.
    size_t seen = 0;
    for (const Call& c : root.log.Of("Root"))
      if (c.op == "CreateVideoDataGrabber" && seen++ == n) return reinterpret_cast<Pelam::IVideoDataCB_RealTime*>(c.args[0]);
    return nullptr;
  }
  std::vector<Call> RootCalls(const std::string& op) {
    // Returns copies, so the result stays valid after the log is cleared. Callers that index the
    // result directly rely on the call having happened since the last clear.
    std::vector<Call> out;
    for (const Call& c : root.log.Of("Root"))
      if (c.op == op) out.push_back(c);
    return out;
  }

  // Must be declared before recorder, whose initialiser takes the address of the log inside it;
  // members are initialised in the order of their declaration.
  FakeRoot root;
  RecordingVideoEngineObserver recorder{&root.log};
  Veneer::VideoEngine* engine = nullptr;
  Veneer::VideoCapture* capture = nullptr;
  FakeObject* device = nullptr;
  CVeneer_VideoCapture_Unit* handle = nullptr;
  // Type 1 at 640 by 480. The creation tests expect the address of this very object to arrive at
  // the root's factory, so it is a member and not a temporary.
  Pelam::VideoFormat format{1, 0, 640, 480};
  std::vector<FakeObject*> ports;
  // Makes the mixer refuse new ports from the moment it is set; ports that were already handed out
  // go on working.
  bool portFails = false;
};

// ---- Forwarding ----

struct Objects {
  VeneerCapture* t;
  CVeneer_VideoCapture_Unit* handle;
  Pelam::IVideoCapDevice* device;
  Pelam::IVideoCapDeviceMaker* maker;
  Pelam::ITqnUnknown* still;
  Pelam::ITqnUnknown* login;
  VideoMixerHandle* mixer;
};

// One expected forwarding: the operation, then the interface, slot and argument words that must
// arrive, and the answer that must come back. The call member is a plain function pointer, so the
// lambdas in the table can capture nothing and reach their objects through the second parameter.
struct ForwardRow {
  const char* name;
  HRESULT (*call)(Veneer::VideoCapture* c, Objects& o);
  const char* iface;  // null: answered by the facade itself
  int slot;
  std::vector<uintptr_t> args;
  HRESULT expected;
};

// The small numbers cast to pointers are never followed, since the fakes just record words. They
// differ within a row, so two swapped arguments would be noticed. The key of a mixer input is used
// up by the facade: MixerInputOp7 with key 5 and value 1 arrives at the port as {1}. Key 6 was
// never added, so those rows end in kFail without a call.
const ForwardRow kForwardRows[] = {
    {"GetDeviceCount", [](auto* c, Objects& o) { return c->GetDeviceCount(o.maker, reinterpret_cast<int32_t*>(0x11)); }, "IVideoCapDeviceMaker", 4, {0x11}, kAnswer},
    {"GetDeviceName", [](auto* c, Objects& o) { return c->GetDeviceName(o.device, reinterpret_cast<char*>(0x21), reinterpret_cast<int32_t*>(0x22)); }, "IVideoCapDevice", 3, {0x21, 0x22}, kAnswer},
    {"GetDevicePath", [](auto* c, Objects& o) { return c->GetDevicePath(o.device, reinterpret_cast<char*>(0x23), reinterpret_cast<int32_t*>(0x24)); }, "IVideoCapDevice", 5, {0x23, 0x24}, kAnswer},
    {"DeviceOp7", [](auto* c, Objects& o) { return c->DeviceOp7(o.device); }, "IVideoCapDevice", 7, {}, kAnswer},
    {"DeviceOp8", [](auto* c, Objects& o) { return c->DeviceOp8(o.device, 0x31, 0x32, 0x33); }, "IVideoCapDevice", 8, {0x31, 0x32, 0x33}, kAnswer},
    {"GetCapabilityCount", [](auto* c, Objects& o) { return c->GetCapabilityCount(o.device, reinterpret_cast<int32_t*>(0x34)); }, "IVideoCapDevice", 9, {0x34}, kAnswer},
    {"GetCapability", [](auto* c, Objects& o) { return c->GetCapability(o.device, 2, reinterpret_cast<void*>(0x35)); }, "IVideoCapDevice", 4, {2, 0x35}, kAnswer},
    {"DeviceWinOp3", [](auto* c, Objects& o) { return c->DeviceWinOp3(o.device, 0x36); }, "IVideoCapDeviceWin", 3, {0x36}, kAnswer},
    {"IsSameDevice", [](auto* c, Objects& o) { return c->IsSameDevice(o.device, reinterpret_cast<const char16_t*>(0x37)); }, "IVideoCapDevice", 6, {0x37}, kAnswer},
    {"StartCapturer", [](auto* c, Objects& o) { return c->StartCapturer(o.handle); }, "IVideoCapturer", 6, {}, kAnswer},
    {"StopCapturer", [](auto* c, Objects& o) { return c->StopCapturer(o.handle); }, "IVideoCapturer", 7, {}, kAnswer},
    {"CapturerOp8", [](auto* c, Objects& o) { return c->CapturerOp8(o.handle, 0x41, 0x42); }, "IVideoCapturer", 8, {0x41, 0x42}, kAnswer},
    {"ExternalSourceOp3", [](auto* c, Objects& o) { return c->ExternalSourceOp3(o.handle, 0x43, 0x44); }, "IVideoCapturer_ExternalSource", 3, {0x43, 0x44}, kAnswer},
    {"CrossBarOp3", [](auto* c, Objects& o) { return c->CrossBarOp3(o.handle, 1, 0x45, 0x46); }, "IVideoCrossBar", 3, {1, 0x45, 0x46}, kAnswer},
    {"CrossBarOp4", [](auto* c, Objects& o) { return c->CrossBarOp4(o.handle, 2, 0x47, 0x48); }, "IVideoCrossBar", 4, {2, 0x47, 0x48}, kAnswer},
    {"CrossBarOp5", [](auto* c, Objects& o) { return c->CrossBarOp5(o.handle, 3, 4); }, "IVideoCrossBar", 5, {3, 4}, kAnswer},
    {"CrossBarOp6", [](auto* c, Objects& o) { return c->CrossBarOp6(o.handle, 0x49, 0x4a); }, "IVideoCrossBar", 6, {0x49, 0x4a}, kAnswer},
    {"CaptureExtAOp3", [](auto* c, Objects& o) { return c->CaptureExtAOp3(o.handle, 1.5f); }, nullptr, 0, {}, kNoInterface},
    {"CaptureExtBOp3", [](auto* c, Objects& o) { return c->CaptureExtBOp3(o.handle); }, nullptr, 0, {}, kNoInterface},
    {"CaptureExtBOp4", [](auto* c, Objects& o) { return c->CaptureExtBOp4(o.handle, 1); }, nullptr, 0, {}, kNoInterface},
    {"CaptureExtBOp5", [](auto* c, Objects& o) { return c->CaptureExtBOp5(o.handle, 1); }, nullptr, 0, {}, kNoInterface},
    {"CroppingOp3", [](auto* c, Objects& o) { return c->CroppingOp3(o.handle, 5); }, "IVideoCapCropping", 3, {5}, kAnswer},
    {"CroppingOp4", [](auto* c, Objects& o) { return c->CroppingOp4(o.handle, 0x4b); }, "IVideoCapCropping", 4, {0x4b}, kAnswer},
    {"CroppingOp4.null", [](auto* c, Objects& o) { return c->CroppingOp4(o.handle, 0); }, nullptr, 0, {}, kNull},
    {"RotationOp3", [](auto* c, Objects& o) { return c->RotationOp3(o.handle, 90); }, "IVideoCapRotation", 3, {90}, kAnswer},
    {"RotationOp4", [](auto* c, Objects& o) { return c->RotationOp4(o.handle, 0x4c); }, "IVideoCapRotation", 4, {0x4c}, kAnswer},
    {"RotationOp4.null", [](auto* c, Objects& o) { return c->RotationOp4(o.handle, 0); }, nullptr, 0, {}, kNull},
    {"StartStillImageSource", [](auto* c, Objects& o) { return c->StartStillImageSource(o.still); }, "IStillImageSource", 6, {}, kAnswer},
    {"StopStillImageSource", [](auto* c, Objects& o) { return c->StopStillImageSource(o.still); }, "IStillImageSource", 7, {}, kAnswer},
    {"RCLoginSourceOp6", [](auto* c, Objects& o) { return c->RCLoginSourceOp6(o.login); }, "IRCLoginSource", 6, {}, kAnswer},
    {"RCLoginSourceOp7", [](auto* c, Objects& o) { return c->RCLoginSourceOp7(o.login); }, "IRCLoginSource", 7, {}, kAnswer},
    {"RCLoginSourceOp8", [](auto* c, Objects& o) { return c->RCLoginSourceOp8(o.login, 1, 2, 3); }, "IRCLoginSource", 8, {1, 2, 3}, kAnswer},
    {"RCLoginSourceOp9", [](auto* c, Objects& o) { return c->RCLoginSourceOp9(o.login, 4, 5); }, "IRCLoginSource", 9, {4, 5}, kAnswer},
    {"RCLoginSourceOp10", [](auto* c, Objects& o) { return c->RCLoginSourceOp10(o.login, 6, 7, 8, 9, 10); }, "IRCLoginSource", 10, {6, 7, 8, 9, 10}, kAnswer},
    {"RCLoginSourceOp11", [](auto* c, Objects& o) { return c->RCLoginSourceOp11(o.login, 11, 12, 13, 14); }, "IRCLoginSource", 11, {11, 12, 13, 14}, kAnswer},
    {"RCLoginSourceOp12", [](auto* c, Objects& o) { return c->RCLoginSourceOp12(o.login, 15, 16, 17, 18); }, "IRCLoginSource", 12, {15, 16, 17, 18}, kAnswer},
    {"RCLoginSourceOp13", [](auto* c, Objects& o) { return c->RCLoginSourceOp13(o.login, 19, 20, 21, 22); }, "IRCLoginSource", 13, {19, 20, 21, 22}, kAnswer},
    {"RCLoginSourceOp14", [](auto* c, Objects& o) { return c->RCLoginSourceOp14(o.login, 23); }, "IRCLoginSource", 14, {23}, kAnswer},
    {"StartMixer", [](auto* c, Objects& o) { return c->StartMixer(o.mixer); }, "IVideoMixer", 3, {}, kAnswer},
    {"StopMixer", [](auto* c, Objects& o) { return c->StopMixer(o.mixer); }, "IVideoMixer", 4, {}, kAnswer},
    {"MixerOp6", [](auto* c, Objects& o) { return c->MixerOp6(o.mixer, 7); }, "IVideoMixer", 6, {7}, kAnswer},
    {"MixerOp9", [](auto* c, Objects& o) { return c->MixerOp9(o.mixer, 30); }, "IVideoMixer", 9, {30}, kAnswer},
    {"MixerOp10", [](auto* c, Objects& o) { return c->MixerOp10(o.mixer, 1); }, "IVideoMixer", 10, {1}, kAnswer},
    {"MixerOp11", [](auto* c, Objects& o) { return c->MixerOp11(o.mixer, 1); }, "IVideoMixer", 11, {1}, kAnswer},
    {"MixerInputOp6", [](auto* c, Objects& o) { return c->MixerInputOp6(o.mixer, 5); }, "IVideoMixerInputPort", 6, {}, kAnswer},
    {"MixerInputOp7", [](auto* c, Objects& o) { return c->MixerInputOp7(o.mixer, 5, 1); }, "IVideoMixerInputPort", 7, {1}, kAnswer},
    {"MixerInputOp6.unknown", [](auto* c, Objects& o) { return c->MixerInputOp6(o.mixer, 6); }, nullptr, 0, {}, kFail},
    {"MixerInputOp7.unknown", [](auto* c, Objects& o) { return c->MixerInputOp7(o.mixer, 6, 1); }, nullptr, 0, {}, kFail},
    {"SetMixerInputLayout.unknown", [](auto* c, Objects& o) { return c->SetMixerInputLayout(o.mixer, 6, 1, 0, 0, 1, 1); }, nullptr, 0, {}, kFail},
    {"GetMixerInputLayout.unknown", [](auto* c, Objects& o) { return c->GetMixerInputLayout(o.mixer, 6, nullptr, nullptr, nullptr, nullptr, nullptr); }, nullptr, 0, {}, kFail},
    {"RemoveMixerInput.unknown", [](auto* c, Objects& o) { return c->RemoveMixerInput(o.mixer, 6); }, nullptr, 0, {}, kFail},
};

TEST_F(VeneerCapture, OperationsReachTheirInterfaceSlotWithTheCallersValuesAndReturnItsAnswer) {
  Create();
  // The objects the rows need are made while the fakes still answer normally. With the shared
  // answer already on, these creations would return kAnswer and their assertions would fail.
  Objects o{this, handle, device->As<Pelam::IVideoCapDevice>(), nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(capture->CreateDeviceMaker(&o.maker), 0);
  ASSERT_EQ(capture->CreateStillImageSource(1, 2, 3, 5.0f, &o.still), 0);
  ASSERT_EQ(capture->CreateRCLoginSource(&o.login), 0);
  ASSERT_EQ(capture->CreateMixer(&o.mixer), 0);
  // Key 5 is the one the mixer input rows use; the rows ending in ".unknown" use 6.
  ASSERT_EQ(capture->AddMixerInput(o.mixer, 5), 0);
  // Both switches are static and so reach fakes of every kind at once. They also outlive the test,
  // which is why answerAll is turned off again below, before the releases that must answer 0.
  FakeObject::allAnswer = kAnswer;
  FakeObject::answerAll = true;
  for (const ForwardRow& row : kForwardRows) {
    SCOPED_TRACE(row.name);
    root.log.Clear();
    EXPECT_EQ(row.call(capture, o), row.expected);
    std::vector<Call> calls;
    // Calls on the root are left out, as the table speaks only of calls on the engine's
    // interfaces.
    for (const Call& c : root.log.All())
      if (c.iface != "Root") calls.push_back(c);
    if (row.iface == nullptr) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    // Exactly one call is allowed, so an operation that first asks the object something else would
    // fail here too. The fatal form also guards the indexing that follows.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].iface, row.iface);
    EXPECT_EQ(calls[0].slot, row.slot);
    EXPECT_EQ(calls[0].args, row.args);
  }
  FakeObject::answerAll = false;
  EXPECT_EQ(capture->DestroyMixer(o.mixer), 0);
  EXPECT_EQ(capture->ReleaseRCLoginSource(o.login), 0);
  EXPECT_EQ(capture->ReleaseStillImageSource(o.still), 0);
  EXPECT_EQ(capture->ReleaseDeviceMaker(o.maker), 0);
}

// Out values: cleared first, written only when the engine succeeded.
TEST_F(VeneerCapture, OutValuesAreWrittenOnlyOnSuccess) {
  Create();
  auto* dev = device->As<Pelam::IVideoCapDevice>();
  struct Case {
    HRESULT answer;
    uintptr_t expected;
  };
  // 0x77 marks a value nobody has written. With answer 0, DeviceWinOp4 replaces it by its own
  // empty result, 0; with kFail it leaves 0x77 standing. CapturerOp9 behaves differently and ends
  // at 0 in both rounds.
  for (const Case& k : {Case{0, 0}, Case{kFail, 0x77}}) {
    device->result = k.answer;
    uintptr_t out = 0x77;
    EXPECT_EQ(capture->DeviceWinOp4(dev, 3, &out), k.answer);
    EXPECT_EQ(out, k.expected);  // the engine wrote no device: null on success
    root.made["CreateVideoCapturer"]->result = k.answer;
    out = 0x77;
    EXPECT_EQ(capture->CapturerOp9(handle, &out), k.answer);
    EXPECT_EQ(out, 0u);  // cleared first either way
  }
  // Only the device is put back. The capturer keeps answering kFail until TearDown, where
  // DestroyCaptureHandle must still answer 0.
  device->result = 0;
}

TEST_F(VeneerCapture, EveryOperationRefusesANullObjectWithoutReachingTheEngine) {
  using C = Veneer::VideoCapture;
  // Most rows pass a null object. Those ending in ".out" leave out the place for the result
  // instead, which matters for GetDevice because a null maker is allowed there. SetExtractorPoint
  // is given 0.5 and 0.5, a valid point, so its refusal can come only from the null handle.
  const std::vector<std::pair<const char*, HRESULT (*)(C*)>> rows = {
      {"ReleaseDeviceMaker", [](C* c) { return c->ReleaseDeviceMaker(nullptr); }},
      {"GetDevice.out", [](C* c) { return c->GetDevice(nullptr, 0, nullptr); }},
      {"ReleaseDevice", [](C* c) { return c->ReleaseDevice(nullptr); }},
      {"GetDeviceName", [](C* c) { return c->GetDeviceName(nullptr, nullptr, nullptr); }},
      {"GetDevicePath", [](C* c) { return c->GetDevicePath(nullptr, nullptr, nullptr); }},
      {"GetDeviceUsbId", [](C* c) { return c->GetDeviceUsbId(nullptr, nullptr, nullptr); }},
      {"DeviceOp7", [](C* c) { return c->DeviceOp7(nullptr); }},
      {"DeviceOp8", [](C* c) { return c->DeviceOp8(nullptr, 0, 0, 0); }},
      {"GetCapabilityCount", [](C* c) { return c->GetCapabilityCount(nullptr, nullptr); }},
      {"GetCapability", [](C* c) { return c->GetCapability(nullptr, 0, nullptr); }},
      {"DeviceWinOp3", [](C* c) { return c->DeviceWinOp3(nullptr, 0); }},
      {"DeviceWinOp4", [](C* c) { return c->DeviceWinOp4(nullptr, 0, nullptr); }},
      {"IsSameDevice", [](C* c) { return c->IsSameDevice(nullptr, nullptr); }},
      {"CreateCaptureHandle.out", [](C* c) { return c->CreateCaptureHandle(nullptr, nullptr, 0, nullptr); }},
      {"DestroyCaptureHandle", [](C* c) { return c->DestroyCaptureHandle(nullptr); }},
      {"ReopenCapturer", [](C* c) { return c->ReopenCapturer(nullptr, nullptr, 0); }},
      {"StartCapturer", [](C* c) { return c->StartCapturer(nullptr); }},
      {"StopCapturer", [](C* c) { return c->StopCapturer(nullptr); }},
      {"CapturerOp8", [](C* c) { return c->CapturerOp8(nullptr, 0, 0); }},
      {"CapturerOp9", [](C* c) { return c->CapturerOp9(nullptr, nullptr); }},
      {"ExternalSourceOp3", [](C* c) { return c->ExternalSourceOp3(nullptr, 0, 0); }},
      {"CrossBarOp3", [](C* c) { return c->CrossBarOp3(nullptr, 0, 0, 0); }},
      {"CrossBarOp6", [](C* c) { return c->CrossBarOp6(nullptr, 0, 0); }},
      {"CaptureExtAOp3", [](C* c) { return c->CaptureExtAOp3(nullptr, 0); }},
      {"CaptureExtBOp5", [](C* c) { return c->CaptureExtBOp5(nullptr, 0); }},
      {"AttachKubi", [](C* c) { return c->AttachKubi(nullptr, 0, nullptr); }},
      {"DetachKubi", [](C* c) { return c->DetachKubi(nullptr); }},
      {"KubiControlOp3", [](C* c) { return c->KubiControlOp3(nullptr, 0, 0, 0, 0, 0); }},
      {"KubiControlOp6", [](C* c) { return c->KubiControlOp6(nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"KubiStatusOp3", [](C* c) { return c->KubiStatusOp3(nullptr, nullptr); }},
      {"KubiSettingsOp6", [](C* c) { return c->KubiSettingsOp6(nullptr, nullptr); }},
      {"HasKubiExtension", [](C* c) { return c->HasKubiExtension(nullptr, nullptr); }},
      {"KubiExtensionOp4", [](C* c) { return c->KubiExtensionOp4(nullptr, 0, 0, 0, 0); }},
      {"EnableBackgroundExtractor", [](C* c) { return c->EnableBackgroundExtractor(nullptr); }},
      {"ExtractorOp3", [](C* c) { return c->ExtractorOp3(nullptr, 0); }},
      {"SetExtractorPointFromRenderer", [](C* c) { return c->SetExtractorPointFromRenderer(nullptr, nullptr, nullptr, 0); }},
      {"SetExtractorPoint", [](C* c) { return c->SetExtractorPoint(nullptr, 0.5f, 0.5f, 0); }},
      {"DisableBackgroundExtractor", [](C* c) { return c->DisableBackgroundExtractor(nullptr); }},
      {"EnableBackgroundReplacer", [](C* c) { return c->EnableBackgroundReplacer(nullptr); }},
      {"ReplacerOp3", [](C* c) { return c->ReplacerOp3(nullptr, 0); }},
      {"EnableSmartReplacer", [](C* c) { return c->EnableSmartReplacer(nullptr); }},
      {"SmartReplacerOp3", [](C* c) { return c->SmartReplacerOp3(nullptr, 0); }},
      {"EnableFirstEffect", [](C* c) { return c->EnableFirstEffect(nullptr); }},
      {"FirstEffectOp3", [](C* c) { return c->FirstEffectOp3(nullptr, 0); }},
      {"SetSecondEffect", [](C* c) { return c->SetSecondEffect(nullptr, true); }},
      {"CroppingOp3", [](C* c) { return c->CroppingOp3(nullptr, 0); }},
      {"RotationOp4", [](C* c) { return c->RotationOp4(nullptr, 0); }},
      {"SetDataCallback", [](C* c) { return c->SetDataCallback(nullptr, true); }},
      {"GetFrameCount", [](C* c) { return c->GetFrameCount(nullptr, nullptr); }},
      {"SetRawForwarding", [](C* c) { return c->SetRawForwarding(nullptr, true); }},
      {"ConnectToConsumer", [](C* c) { return c->ConnectToConsumer(nullptr, nullptr); }},
      {"ConnectToSend", [](C* c) { return c->ConnectToSend(nullptr, nullptr); }},
      {"DisconnectFromConsumer2", [](C* c) { return c->DisconnectFromConsumer2(nullptr, nullptr); }},
      {"DisconnectFromSend", [](C* c) { return c->DisconnectFromSend(nullptr, nullptr); }},
      {"CreateStillImageSource.out", [](C* c) { return c->CreateStillImageSource(0, 0, 0, 0, nullptr); }},
      {"ReleaseStillImageSource", [](C* c) { return c->ReleaseStillImageSource(nullptr); }},
      {"StartStillImageSource", [](C* c) { return c->StartStillImageSource(nullptr); }},
      {"CreateRCLoginSource.out", [](C* c) { return c->CreateRCLoginSource(nullptr); }},
      {"ReleaseRCLoginSource", [](C* c) { return c->ReleaseRCLoginSource(nullptr); }},
      {"RCLoginSourceOp10", [](C* c) { return c->RCLoginSourceOp10(nullptr, 0, 0, 0, 0, 0); }},
      {"CreateMixer.out", [](C* c) { return c->CreateMixer(nullptr); }},
      {"DestroyMixer", [](C* c) { return c->DestroyMixer(nullptr); }},
      {"StartMixer", [](C* c) { return c->StartMixer(nullptr); }},
      {"SetMixerLayout", [](C* c) { return c->SetMixerLayout(nullptr, 0, 0, 0, 0, 0, 0, 0, 0); }},
      {"GetMixerLayout", [](C* c) { return c->GetMixerLayout(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"SetMixerOutput", [](C* c) { return c->SetMixerOutput(nullptr, 0, 0, 0); }},
      {"MixerOp11", [](C* c) { return c->MixerOp11(nullptr, 0); }},
      {"AddMixerInput", [](C* c) { return c->AddMixerInput(nullptr, 0); }},
      {"RemoveMixerInput", [](C* c) { return c->RemoveMixerInput(nullptr, 0); }},
      {"SetMixerInputLayout", [](C* c) { return c->SetMixerInputLayout(nullptr, 0, 0, 0, 0, 0, 0); }},
      {"GetMixerInputLayout", [](C* c) { return c->GetMixerInputLayout(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"MixerInputOp7", [](C* c) { return c->MixerInputOp7(nullptr, 0, 0); }},
  };
  for (const auto& [name, call] : rows) {
    SCOPED_TRACE(name);
    root.log.Clear();
    EXPECT_EQ(call(capture), kNull);
    // The whole log must be empty, calls on the root included, so the check for null has to come
    // before anything is created.
    EXPECT_EQ(root.log.Size(), 0u);
  }
}

// In this system the root makes none of the facade's objects: the stub's answer comes back and
// no out value is set.
TEST_F(VeneerCapture, FactoriesTheRootLacksAnswerItsStubCode) {
  // Emptied after the engine was created, so only the factories used from here on are affected.
  root.makers.clear();
  // The out pointers start at a non-null value, so a null afterwards shows that the facade cleared
  // them.
  Pelam::IVideoCapDeviceMaker* maker = reinterpret_cast<Pelam::IVideoCapDeviceMaker*>(0x1);
  EXPECT_EQ(capture->CreateDeviceMaker(&maker), kNoInterface);
  int32_t count = -1;
  // A null maker is no error here: the facade tries to make one for the call, and the root's
  // answer to that attempt comes back. The count, unlike the object pointers below, keeps its old
  // value of -1.
  EXPECT_EQ(capture->GetDeviceCount(nullptr, &count), kNoInterface);
  EXPECT_EQ(count, -1);
  Pelam::IVideoCapDevice* found = reinterpret_cast<Pelam::IVideoCapDevice*>(0x1);
  EXPECT_EQ(capture->GetDevice(nullptr, 0, &found), kNoInterface);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(capture->StartDeviceNotification(), kNoInterface);
  Pelam::ITqnUnknown* source = reinterpret_cast<Pelam::ITqnUnknown*>(0x1);
  EXPECT_EQ(capture->CreateStillImageSource(1, 2, 3, 4.0f, &source), kNoInterface);
  EXPECT_EQ(source, nullptr);
  source = reinterpret_cast<Pelam::ITqnUnknown*>(0x1);
  EXPECT_EQ(capture->CreateRCLoginSource(&source), kNoInterface);
  EXPECT_EQ(source, nullptr);
  VideoMixerHandle* mixer = reinterpret_cast<VideoMixerHandle*>(0x1);
  EXPECT_EQ(capture->CreateMixer(&mixer), kNoInterface);
  EXPECT_EQ(mixer, nullptr);
  CVeneer_VideoCapture_Unit* made = reinterpret_cast<CVeneer_VideoCapture_Unit*>(0x1);
  // Creating a handle starts with the frame counter's grabber, and a failure there is reported as
  // kFail whatever the root said. The first row of the creation failure table shows the same.
  EXPECT_EQ(capture->CreateCaptureHandle(nullptr, &format, 25.0f, &made), kFail);
  EXPECT_EQ(made, nullptr);
}

TEST_F(VeneerCapture, ACapturerWithoutAnOptionalInterfaceAnswers0x80000004) {
  // Has to replace the maker before Create(), because the capturer is made together with the
  // handle.
  root.makers["CreateVideoCapturer"] = [this] { return MakeFake<Fake_IVideoCapturer>(&root.log, "capturer"); };
  Create();
  using C = Veneer::VideoCapture;
  const std::vector<std::pair<const char*, HRESULT (*)(C*, CVeneer_VideoCapture_Unit*)>> rows = {
      {"ExternalSourceOp3", [](C* c, auto* h) { return c->ExternalSourceOp3(h, 1, 2); }},
      {"CrossBarOp3", [](C* c, auto* h) { return c->CrossBarOp3(h, 1, 2, 3); }},
      {"CrossBarOp4", [](C* c, auto* h) { return c->CrossBarOp4(h, 1, 2, 3); }},
      {"CrossBarOp5", [](C* c, auto* h) { return c->CrossBarOp5(h, 1, 2); }},
      {"CrossBarOp6", [](C* c, auto* h) { return c->CrossBarOp6(h, 1, 2); }},
      {"CroppingOp3", [](C* c, auto* h) { return c->CroppingOp3(h, 1); }},
      {"CroppingOp4", [](C* c, auto* h) { return c->CroppingOp4(h, 1); }},
      {"RotationOp3", [](C* c, auto* h) { return c->RotationOp3(h, 1); }},
      {"RotationOp4", [](C* c, auto* h) { return c->RotationOp4(h, 1); }},
  };
  const int alive = FakeObject::live.load();
  for (const auto& [name, call] : rows) {
    SCOPED_TRACE(name);
    root.log.Clear();
    EXPECT_EQ(call(capture, handle), kNoInterface);
    // The capturer is there but has no such interface, so the answer differs from the kNull given
    // when the handle has no capturer at all, and no slot is called.
    EXPECT_EQ(root.log.Size(), 0u);
  }
  // The refused operations must neither create an object nor drop one.
  EXPECT_EQ(FakeObject::live.load(), alive);
}

// A capturer that cannot be made again leaves the handle without one; its operations refuse.
TEST_F(VeneerCapture, AFailedReopenLeavesTheHandleWithoutCapturer) {
  Create();
  root.fail["CreateVideoCapturer"] = static_cast<HRESULT>(0x80000007);
  EXPECT_EQ(capture->ReopenCapturer(handle, &format, 15.0f), static_cast<HRESULT>(0x80000007));
  // The old capturer is already gone when the new one fails. The handle stays valid in this state,
  // and the operations tried below answer kNull until a later reopen succeeds.
  EXPECT_EQ(handle->capturer, nullptr);
  EXPECT_EQ(capture->StartCapturer(handle), kNull);
  EXPECT_EQ(capture->CrossBarOp5(handle, 1, 2), kNull);
  root.fail.clear();
  root.log.Clear();
  EXPECT_EQ(capture->ReopenCapturer(handle, &format, 15.0f), 0);
  // Reopening joins the new capturer to the frame counter's grabber, which stayed in place.
  // Arguments are compared as raw words, so the cast is needed to obtain the same base pointer the
  // facade passes to the root.
  EXPECT_EQ(RootCalls("ConnectVideo")[0].args,
            Words(static_cast<Pelam::ITqnUnknown*>(handle->capturer), handle->frameCounter.grabber));
  EXPECT_EQ(capture->StartCapturer(handle), 0);
}

// Without an observer every callback of the handle and the facade answers 0 and calls nothing.
class VeneerCaptureQuiet : public VeneerCapture {
 protected:
  // Takes the place of the recorder, so the engine is created without any observer.
  Veneer::VideoEngineObserver* observer() override { return nullptr; }
};

TEST_F(VeneerCaptureQuiet, CallbacksWithoutObserverAnswerZero) {
  Create();
  // The second grabber exists only once the data callback is on, and raw forwarding must be on for
  // the counter to have a reason to call an observer. Without these two steps the calls below
  // would not reach the code that has to cope with a null observer.
  ASSERT_EQ(capture->SetDataCallback(handle, true), 0);
  ASSERT_EQ(capture->SetRawForwarding(handle, true), 0);
  ASSERT_EQ(capture->StartDeviceNotification(), 0);
  auto* sink = reinterpret_cast<Pelam::IVideoCapDeviceNotificationObserver*>(
      RootCalls("RegisterVideoCapDeviceNotification")[0].args[0]);
  const std::vector<uint8_t> data(48);
  // With an observer, a frame of type 13 makes the data callback answer kFail. The 0 expected here
  // shows that no conversion is tried when nobody would receive the result.
  const Pelam::VideoFormat in{13, 0, 8, 4};  // not even convertible
  EXPECT_EQ(GrabberCallback(0)->OnVideoData(data.data(), 48, &in, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(GrabberCallback(1)->OnVideoData(data.data(), 48, &in, nullptr, 0, 0, 0), 0);
  // The handle is the sink for several engine callbacks at once. Each cast picks the base whose
  // function the engine would call.
  EXPECT_EQ(static_cast<Pelam::IKUBIDeviceSink_RealTime*>(handle)->OnKubiState(0), 0);
  EXPECT_EQ(sink->OnDeviceChanged(u"x", 0), 0);
  EXPECT_EQ(static_cast<Pelam::IVideoBackgroundSmartReplacerObserver_RealTime*>(handle)->OnSmartReplacerEvent(1, 2), 0);
  EXPECT_EQ(static_cast<Pelam::IVideoBackgroundExtractorObserver_RealTime*>(handle)->OnExtractorEvent(), 0);
  uint32_t count = 0;
  EXPECT_EQ(capture->GetFrameCount(handle, &count), 0);
  // Two frames were delivered, one to each grabber, but just the counter's own grabber adds to the
  // count, and it does so without an observer.
  EXPECT_EQ(count, 1u);
}

// ---- Devices ----

TEST_F(VeneerCapture, GetDeviceWithoutMakerUsesATemporaryOneAndPassesItsFailure) {
  root.makers["CreateVideoCapDeviceMaker"] = [this] {
    FakeObject* maker = MakeFake<Fake_IVideoCapDeviceMaker>(&root.log, "maker");
    // The maker accepts indexes 0 and 1 and refuses from 2 on, so the request for device 7 below
    // fails inside the maker.
    maker->SetScript([](const Call& c) { return c.slot == 3 && c.args[0] >= 2 ? kFail : PELAM_OK; });
    return maker;
  };
  const int alive = FakeObject::live.load();
  Pelam::IVideoCapDevice* found = reinterpret_cast<Pelam::IVideoCapDevice*>(0x1);
  EXPECT_EQ(capture->GetDevice(nullptr, 7, &found), kFail);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(FakeObject::live.load(), alive);  // the temporary maker is gone
  const std::vector<Call> calls = root.log.Of("IVideoCapDeviceMaker");
  // A single call means the facade does not ask for the number of devices first. The range of the
  // index is left to the maker, and its refusal is handed on.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].slot, 3);
  EXPECT_EQ(calls[0].args[0], 7u);
}

// One buffer size with the text and length expected afterwards. A null text means there is nothing
// to compare, and the text is also left unchecked in the row without ids.
struct UsbRow {
  const char* name;
  bool hasIds;
  int32_t size;  // the buffer's bytes, exactly
  const char* text;
  int32_t length;  // after the call
};

// The full text has 13 characters and needs 14 bytes with its terminator. Size 13 keeps 12
// characters and still reports 13; size 10 keeps the nine characters "usb:1234:" and reports 10.
// The length is thus the smaller of 13 and the buffer size, and need not equal the length of the
// string. A device without ids reports length 0, and the call still answers 0.
const UsbRow kUsbRows[] = {
    {"fits", true, 32, "usb:1234:ABCD", 13},
    {"exactly", true, 14, "usb:1234:ABCD", 13},
    {"one short", true, 13, "usb:1234:ABC", 13},
    {"ten bytes", true, 10, "usb:1234:", 10},
    {"no ids", false, 32, "", 0},
    {"zero length", true, 0, nullptr, 0},
};

TEST_F(VeneerCapture, UsbIdTextIsBoundedByTheBufferAndNeverWrittenBeforeIt) {
  auto* dev = device->As<Pelam::IVideoCapDevice>();
  for (const UsbRow& row : kUsbRows) {
    SCOPED_TRACE(row.name);
    // Slot 10 is where the facade asks the device for its two ids. The script is set anew for each
    // row and writes through the addresses in the recorded arguments, as a real device would fill
    // its out values.
    device->SetScript([&row](const Call& c) -> HRESULT {
      if (c.slot != 10) return PELAM_OK;
      if (!row.hasIds) return kFail;
      const int vendor = 0x1234;
      const int product = 0xABCD;
      std::memcpy(reinterpret_cast<void*>(c.args[0]), &vendor, sizeof(vendor));
      std::memcpy(reinterpret_cast<void*>(c.args[1]), &product, sizeof(product));
      return PELAM_OK;
    });
    // Exactly the bytes the caller owns, so the address sanitizer sees any write outside them.
    std::unique_ptr<char[]> buffer(new char[std::max(row.size, 1)]);
    // At least one byte is allocated even for size 0, so the row with length zero has a byte to
    // look at. It must still hold the fill character after the call, which shows that no
    // terminator was written into a buffer of no size.
    std::memset(buffer.get(), 'x', static_cast<size_t>(std::max(row.size, 1)));
    int32_t length = row.size;
    EXPECT_EQ(capture->GetDeviceUsbId(dev, buffer.get(), &length), 0);
    EXPECT_EQ(length, row.length);
    if (row.text != nullptr && row.hasIds) { EXPECT_STREQ(buffer.get(), row.text); }
    if (row.size == 0) { EXPECT_EQ(buffer[0], 'x'); }
  }
  int32_t length = 8;
  // Both the buffer and the length are required, and either one being null is refused before any
  // text is made.
  EXPECT_EQ(capture->GetDeviceUsbId(dev, nullptr, &length), kNull);
  char text[8];
  EXPECT_EQ(capture->GetDeviceUsbId(dev, text, nullptr), kNull);
}

TEST_F(VeneerCapture, DeviceNotificationRegistersOnceAndReachesObserverZero) {
  EXPECT_EQ(capture->StartDeviceNotification(), 0);
  // The second start answers 1, neither a failure nor the 0 of a fresh registration, and the root
  // sees no second request.
  EXPECT_EQ(capture->StartDeviceNotification(), 1);
  const std::vector<Call> registrations = RootCalls("RegisterVideoCapDeviceNotification");
  ASSERT_EQ(registrations.size(), 1u);
  auto* sink = reinterpret_cast<Pelam::IVideoCapDeviceNotificationObserver*>(registrations[0].args[0]);
  const char16_t* path = u"\\\\?\\usb#vid_1234&pid_abcd";
  root.log.Clear();
  EXPECT_EQ(sink->OnDeviceChanged(path, 1), 0);  // the observer's answer is not passed on
  const std::vector<Call> events = root.log.Of("VideoEngineObserver");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].slot, 0);
  // The path is compared by address, so the observer must get the engine's own pointer and not a
  // copy of the text.
  EXPECT_EQ(events[0].args, Words(path, 1));
  const int alive = FakeObject::live.load();
  EXPECT_EQ(capture->StopDeviceNotification(), 0);
  // Stopping releases exactly one object, the registration. The start that follows goes to the
  // root again, which shows that the stop also cleared the state behind the answer 1.
  EXPECT_EQ(FakeObject::live.load(), alive - 1);
  root.fail["RegisterVideoCapDeviceNotification"] = static_cast<HRESULT>(0x80000007);
  EXPECT_EQ(capture->StartDeviceNotification(), static_cast<HRESULT>(0x80000007));
}

// ---- Mixers ----

TEST_F(VeneerCapture, MixerInputsAreKeyedAndPlacedInNormalisedCoordinates) {
  VideoMixerHandle* mixer = nullptr;
  ASSERT_EQ(capture->CreateMixer(&mixer), 0);
  EXPECT_EQ(capture->AddMixerInput(mixer, 4), 0);
  // A key can be in use once per mixer. The duplicate is turned away before a port is requested,
  // as the size of ports shows on the next line.
  EXPECT_EQ(capture->AddMixerInput(mixer, 4), kFail);
  ASSERT_EQ(ports.size(), 1u);  // the second add made no port
  portFails = true;
  EXPECT_EQ(capture->AddMixerInput(mixer, 9), kFail);
  // The add for key 9 failed in the engine, so no entry may remain under that key; otherwise this
  // call would work on a port that does not exist.
  EXPECT_EQ(capture->MixerInputOp6(mixer, 9), kFail);

  Pelam::VideoMixerPosition sent{};
  // Slot 4 receives the position in pixels and is copied out during the call. Slot 5 hands back a
  // fixed rectangle, which lets the reading direction be checked apart from what was sent.
  ports[0]->SetScript([&sent](const Call& c) -> HRESULT {
    if (c.slot == 4) sent = *reinterpret_cast<const Pelam::VideoMixerPosition*>(c.args[0]);
    if (c.slot == 5) {
      const Pelam::VideoMixerPosition back{1, 640, 180, 960, 540};
      std::memcpy(reinterpret_cast<void*>(c.args[0]), &back, sizeof(back));
    }
    return PELAM_OK;
  });
  // Before the output is set every pixel value is 0.
  EXPECT_EQ(capture->SetMixerInputLayout(mixer, 4, 1, 0.5f, 0.25f, 0.25f, 0.5f), 0);
  EXPECT_EQ(sent.left, 0);
  EXPECT_EQ(sent.bottom, 0);
  const uint8_t background[4] = {};
  EXPECT_EQ(capture->SetMixerOutput(mixer, reinterpret_cast<uintptr_t>(background), 1280, 720), 0);
  // With the output at 1280 by 720, left is 0.5 * 1280 = 640 and top is 0.25 * 720 = 180. The last
  // two fractions are a width and a height, so right is 640 + 0.25 * 1280 = 960 and bottom is 180
  // + 0.5 * 720 = 540.
  EXPECT_EQ(capture->SetMixerInputLayout(mixer, 4, 1, 0.5f, 0.25f, 0.25f, 0.5f), 0);
  EXPECT_EQ(sent.visible, 1);
  EXPECT_EQ(sent.left, 640);
  EXPECT_EQ(sent.top, 180);
  EXPECT_EQ(sent.right, 960);
  EXPECT_EQ(sent.bottom, 540);
  uint8_t flag = 0;
  float x = 0, y = 0, w = 0, h = 0;
  // The way back divides by the same output size: 640 / 1280 gives 0.5 and 180 / 720 gives 0.25.
  // The width is (960 - 640) / 1280 = 0.25 and the height is (540 - 180) / 720 = 0.5.
  EXPECT_EQ(capture->GetMixerInputLayout(mixer, 4, &flag, &x, &y, &w, &h), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_FLOAT_EQ(x, 0.5f);
  EXPECT_FLOAT_EQ(y, 0.25f);
  EXPECT_FLOAT_EQ(w, 0.25f);
  EXPECT_FLOAT_EQ(h, 0.5f);

  // A refused output keeps the size it had.
  root.made["CreateVideoMixer"]->result = kFail;
  EXPECT_EQ(capture->SetMixerOutput(mixer, 0, 640, 360), kFail);
  root.made["CreateVideoMixer"]->result = PELAM_OK;
  // Still measured against 1280, since 0.5 gives 640. Had the refused width of 640 been stored,
  // left would be 320.
  EXPECT_EQ(capture->SetMixerInputLayout(mixer, 4, 1, 0.5f, 0, 0, 0), 0);
  EXPECT_EQ(sent.left, 640);

  EXPECT_EQ(capture->RemoveMixerInput(mixer, 4), 0);
  EXPECT_EQ(capture->RemoveMixerInput(mixer, 4), kFail);
  EXPECT_EQ(capture->AddMixerInput(mixer, 5), kFail);  // ports still fail
  EXPECT_EQ(capture->DestroyMixer(mixer), 0);
}

TEST_F(VeneerCapture, MixerLayoutGoesInPixelsAndComesBackAsFractions) {
  VideoMixerHandle* mixer = nullptr;
  ASSERT_EQ(capture->CreateMixer(&mixer), 0);
  FakeObject* engineMixer = root.made["CreateVideoMixer"];
  Pelam::VideoMixerOverlay sent{};
  // Takes the place of the script from MakeMixer, so this mixer makes no ports; the test adds no
  // inputs. Slot 5 stores the overlay and slot 7 returns the stored one, so what is read back is
  // what the facade sent.
  engineMixer->SetScript([&sent, this](const Call& c) -> HRESULT {
    if (c.iface == "IVideoMixer" && c.slot == 5) sent = *reinterpret_cast<const Pelam::VideoMixerOverlay*>(c.args[1]);
    if (c.iface == "IVideoMixer" && c.slot == 7)
      std::memcpy(reinterpret_cast<void*>(c.args[1]), &sent, sizeof(sent));
    return PELAM_OK;
  });
  EXPECT_EQ(capture->SetMixerOutput(mixer, 0, 1920, 1080), 0);
  // At 1920 by 1080 the fractions become left 480, top 540, right 480 + 960 = 1440 and bottom 540
  // + 270 = 810. The image's own size, 64 by 32, is not scaled, and the image address 0x51 is only
  // passed along.
  EXPECT_EQ(capture->SetMixerLayout(mixer, 2, 0x51, 64, 32, 0.25f, 0.5f, 0.5f, 0.25f), 0);
  EXPECT_EQ(sent.image, reinterpret_cast<const uint8_t*>(0x51));
  EXPECT_EQ(sent.width, 64);
  EXPECT_EQ(sent.height, 32);
  EXPECT_EQ(sent.left, 480);
  EXPECT_EQ(sent.top, 540);
  EXPECT_EQ(sent.right, 1440);
  EXPECT_EQ(sent.bottom, 810);
  uintptr_t a = 0, b = 0;
  float x = 0, y = 0, w = 0, h = 0;
  // The null in place of the image height is accepted, so a caller may leave out a value it does
  // not want and still receive the others.
  EXPECT_EQ(capture->GetMixerLayout(mixer, 2, &a, &b, nullptr, &x, &y, &w, &h), 0);
  EXPECT_EQ(a, 0x51u);
  EXPECT_EQ(b, 64u);
  EXPECT_FLOAT_EQ(x, 0.25f);
  EXPECT_FLOAT_EQ(y, 0.5f);
  EXPECT_FLOAT_EQ(w, 0.5f);
  EXPECT_FLOAT_EQ(h, 0.25f);
  EXPECT_EQ(capture->DestroyMixer(mixer), 0);
}

// ---- Creation and teardown ----

TEST_F(VeneerCapture, CreationMakesAndConnectsTheCounterAndTheTee) {
  const int deviceRefs = device->refs.load();
  Create();
  // The handle keeps its own reference on the device for as long as it lives. Destroying it must
  // bring the count back to where it started, as checked at the end.
  EXPECT_EQ(device->refs.load(), deviceRefs + 1);
  auto* grabber = root.made["CreateVideoDataGrabber"]->Unknown();
  auto* capturer = root.made["CreateVideoCapturer"]->As<Pelam::IVideoCapturer>();
  auto* tee = root.made["CreateVideoTee"]->Unknown();
  std::vector<Call> steps;
  // Init and CreateVideoSession belong to the creation of the engine in SetUp and are still in the
  // log, so they are skipped.
  for (const Call& c : root.log.Of("Root"))
    if (c.op != "Init" && c.op != "CreateVideoSession") steps.push_back(c);
  // The three nodes are made first, in the order grabber, capturer, tee, and joined only when they
  // all exist. The path of a frame is then capturer, counter's grabber, tee.
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].op, "CreateVideoDataGrabber");
  EXPECT_EQ(steps[1], (Call{"Root", -1, "CreateVideoCapturer",
                            Words(device->As<Pelam::IVideoCapDevice>(), &format, 25.0f, static_cast<void*>(nullptr))}));
  EXPECT_EQ(steps[2].op, "CreateVideoTee");
  EXPECT_EQ(steps[3], (Call{"Root", -1, "ConnectVideo", Words(static_cast<Pelam::ITqnUnknown*>(capturer), grabber)}));
  EXPECT_EQ(steps[4], (Call{"Root", -1, "ConnectVideo", Words(grabber, tee)}));
  root.log.Clear();
  EXPECT_EQ(capture->DestroyCaptureHandle(handle), 0);
  // Keeps TearDown from destroying the handle again.
  handle = nullptr;
  EXPECT_EQ(RootCalls("DisconnectAllVideo").size(), 1u);
  EXPECT_EQ(device->refs.load(), deviceRefs);
}

TEST_F(VeneerCapture, WithoutDeviceTheDummyCapturerIsMade) {
  Create(false);
  EXPECT_EQ(RootCalls("CreateVideoCapturer").size(), 0u);
  const std::vector<Call> dummy = RootCalls("CreateDummyVideoCapturer");
  ASSERT_EQ(dummy.size(), 1u);
  // The dummy's factory takes the same values as the real one apart from the device, which is left
  // out and not passed as null.
  EXPECT_EQ(dummy[0].args, Words(&format, 25.0f, static_cast<void*>(nullptr)));
}

// Pairs the factory that fails with the code it returns and the code the facade must answer, since
// the two are not always the same.
struct CreateFailRow {
  const char* step;
  HRESULT code;
  HRESULT expected;
};

// A failing grabber is reported as kFail, whereas the codes of the capturer and the tee pass
// through unchanged. The tee is made last, so its row also covers the release of a grabber and a
// capturer that already exist.
const CreateFailRow kCreateFailRows[] = {
    {"CreateVideoDataGrabber", kNoInterface, kFail},
    {"CreateVideoCapturer", static_cast<HRESULT>(0x80000007), static_cast<HRESULT>(0x80000007)},
    {"CreateVideoTee", static_cast<HRESULT>(0x80000002), static_cast<HRESULT>(0x80000002)},
};

TEST_F(VeneerCapture, AFailingCreationStepLeavesNoReferenceBehind) {
  const int deviceRefs = device->refs.load();
  const int alive = FakeObject::live.load();
  for (const CreateFailRow& row : kCreateFailRows) {
    SCOPED_TRACE(row.step);
    root.fail.clear();
    root.fail[row.step] = row.code;
    // Starts as a non-null value, so the null expected afterwards proves that a failed creation
    // clears the caller's pointer.
    CVeneer_VideoCapture_Unit* made = reinterpret_cast<CVeneer_VideoCapture_Unit*>(0x1);
    EXPECT_EQ(capture->CreateCaptureHandle(device->As<Pelam::IVideoCapDevice>(), &format, 25.0f, &made),
              row.expected);
    EXPECT_EQ(made, nullptr);
    // Whatever was made before the failing step must be gone again, and the reference on the
    // device must have been given back as well.
    EXPECT_EQ(FakeObject::live.load(), alive);
    EXPECT_EQ(device->refs.load(), deviceRefs);
  }
}

// ---- The effect chain ----

// The handle's chain as the root's graph routines left it, replayed from their calls.
std::vector<Pelam::ITqnUnknown*> Chain(FakeRoot& root) {
  // The log is read from its beginning on each call, so a test that uses this must not clear it
  // after the handle was created.
  std::vector<Pelam::ITqnUnknown*> chain;
  for (const Call& c : root.log.Of("Root")) {
    auto* a = reinterpret_cast<Pelam::ITqnUnknown*>(c.args.empty() ? 0 : c.args[0]);
    auto* b = reinterpret_cast<Pelam::ITqnUnknown*>(c.args.size() < 2 ? 0 : c.args[1]);
    // The first connection supplies the first two nodes. A later one lengthens the chain only if
    // it starts at the current last node, so links that begin elsewhere are ignored. An insertion
    // puts its second argument right behind its first, and a removal takes out its second
    // argument.
    if (c.op == "ConnectVideo" && chain.empty()) chain = {a, b};
    else if (c.op == "ConnectVideo" && chain.back() == a) chain.push_back(b);
    else if (c.op == "InsertVideoNode") chain.insert(std::find(chain.begin(), chain.end(), a) + 1, b);
    else if (c.op == "RemoveVideoNode") chain.erase(std::remove(chain.begin(), chain.end(), b), chain.end());
  }
  return chain;
}

struct ChainRow {
  const char* name;
  const char* steps;  // E/e extractor on/off, R/r replacer, S/s smart replacer, F/f first, N/n second, D/d data
};

// One handle runs through the rows, so the state is carried along. "RSrSsEDe" ends with the data
// callback still on, and "DFdNDnEfe" therefore begins by enabling something that is already
// enabled. The last row repeats each step to show that a second enable or disable is accepted and
// changes nothing.
const ChainRow kChainRows[] = {
    {"effects in order", "FNEDfned"},
    {"backwards", "DENFenfd"},
    {"replacers", "RSrSsEDe"},
    {"data first", "DFdNDnEfe"},
    {"twice", "EENNFFDDeeffnndd"},
};

TEST_F(VeneerCapture, EveryEnableAndDisableKeepsThePartsChainOrder) {
  // Created once, outside the loop, because the chain is replayed from the complete log and the
  // state has to persist from one row to the next.
  Create();
  for (const ChainRow& row : kChainRows) {
    SCOPED_TRACE(row.name);
    for (const char* s = row.steps; *s != '\0'; ++s) {
      SCOPED_TRACE(std::string(1, *s));
      HRESULT hr = 0;
      switch (*s) {
        case 'E': hr = capture->EnableBackgroundExtractor(handle); break;
        case 'e': hr = capture->DisableBackgroundExtractor(handle); break;
        case 'R': hr = capture->EnableBackgroundReplacer(handle); break;
        case 'r': hr = capture->DisableBackgroundReplacer(handle); break;
        case 'S': hr = capture->EnableSmartReplacer(handle); break;
        case 's': hr = capture->DisableSmartReplacer(handle); break;
        case 'F': hr = capture->EnableFirstEffect(handle); break;
        case 'f': hr = capture->DisableFirstEffect(handle); break;
        case 'N': hr = capture->SetSecondEffect(handle, true); break;
        case 'n': hr = capture->SetSecondEffect(handle, false); break;
        case 'D': hr = capture->SetDataCallback(handle, true); break;
        case 'd': hr = capture->SetDataCallback(handle, false); break;
      }
      // Steps that change nothing must answer 0 as well, such as enabling what is on or disabling
      // what is off.
      EXPECT_EQ(hr, 0);
      const std::vector<Pelam::ITqnUnknown*> expected = [&] {
        // The fixed order of the chain; a part that is off is null and drops out. After "FNED" and
        // after "DENF" the result is the same: capturer, counter, adaptor, first effect, second
        // effect, extractor, data grabber, tee. The position depends on the kind of node and not
        // on when it was enabled.
        std::vector<Pelam::ITqnUnknown*> order = {handle->capturer, handle->frameCounter.grabber,
                                                  handle->deliverAdaptor, handle->firstEffectNode,
                                                  handle->secondEffectNode, handle->backgroundExtractor,
                                                  handle->backgroundReplacer, handle->smartReplacer,
                                                  handle->dataGrabber, handle->outputTee};
        order.erase(std::remove(order.begin(), order.end(), nullptr), order.end());
        return order;
      }();
      EXPECT_EQ(Chain(root), expected);
      const bool anyEffect = handle->backgroundExtractor || handle->backgroundReplacer || handle->smartReplacer ||
                             handle->firstEffectNode || handle->secondEffectNode;
      // The adaptor exists exactly as long as at least one effect does. The data grabber alone
      // does not call for it, so the step "D" on a bare handle leaves it null.
      EXPECT_EQ(handle->deliverAdaptor != nullptr, anyEffect);
      const int background = (handle->backgroundExtractor != nullptr) + (handle->backgroundReplacer != nullptr) +
                             (handle->smartReplacer != nullptr);
      // The extractor and the two replacers exclude each other, whichever of them was requested
      // first.
      EXPECT_LE(background, 1);
    }
  }
}

TEST_F(VeneerCapture, EnablingAReplacerWhileTheExtractorIsOnAddsNothing) {
  Create();
  ASSERT_EQ(capture->EnableBackgroundExtractor(handle), 0);
  root.log.Clear();
  // Both requests answer 0 although nothing is added. A caller cannot tell from the answer that
  // the replacer is off and will notice it later, when an operation on the replacer answers kFail.
  EXPECT_EQ(capture->EnableBackgroundReplacer(handle), 0);
  EXPECT_EQ(capture->EnableSmartReplacer(handle), 0);
  EXPECT_EQ(root.log.Size(), 0u);
  EXPECT_EQ(handle->backgroundReplacer, nullptr);
}

TEST_F(VeneerCapture, AFailingAdaptorLeavesNoEffectNode) {
  Create();
  // The first effect on a bare handle needs the adaptor as well, so the failure strikes partway
  // through the step.
  root.fail["CreateVideoDeliverAdaptor"] = kNoInterface;
  const int alive = FakeObject::live.load();
  // The adaptor's own code is not handed on; its failure becomes kFail. The count of live objects
  // below shows that nothing made during the attempt is kept.
  EXPECT_EQ(capture->EnableFirstEffect(handle), kFail);
  EXPECT_EQ(handle->firstEffectNode, nullptr);
  EXPECT_EQ(FakeObject::live.load(), alive);
  root.fail["CreateFirstEffectNode"] = kNoInterface;
  // Both factories fail at this point, and the code of the effect node comes back instead of
  // kFail. The node is therefore made before the adaptor.
  EXPECT_EQ(capture->EnableFirstEffect(handle), kNoInterface);
}

TEST_F(VeneerCapture, ExtractorOperationsNeedTheExtractorAndAPointInsideTheUnitSquare) {
  Create();
  // The handle is valid but the effect is off, so the answer is kFail and not the kNull of a null
  // handle.
  EXPECT_EQ(capture->ExtractorOp3(handle, 1), kFail);
  EXPECT_EQ(capture->SetExtractorPoint(handle, 0.5f, 0.5f, 1), kFail);
  EXPECT_EQ(capture->ReplacerOp3(handle, 1), kFail);
  EXPECT_EQ(capture->SmartReplacerOp3(handle, 1), kFail);
  EXPECT_EQ(capture->FirstEffectOp3(handle, 1), kFail);
  ASSERT_EQ(capture->EnableBackgroundExtractor(handle), 0);
  // One value lies above the range and one below, and each is tried in both coordinates while the
  // other coordinate stays valid.
  for (float bad : {1.5f, -0.1f}) {
    EXPECT_EQ(capture->SetExtractorPoint(handle, bad, 0.5f, 1), kNull);
    EXPECT_EQ(capture->SetExtractorPoint(handle, 0.5f, bad, 1), kNull);
  }
  root.log.Clear();
  // The borders belong to the range, as y = 1.0 is accepted. The three values reach slot 4
  // unchanged.
  EXPECT_EQ(capture->SetExtractorPoint(handle, 0.25f, 1.0f, 9), 0);
  const std::vector<Call> calls = root.log.Of("IVideoBackgroundExtractor");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].slot, 4);
  EXPECT_EQ(calls[0].args, Words(0.25f, 1.0f, 9));
}

struct RendererPointRow {
  const char* name;
  bool flipVertical;    // the renderer's second mirror flag
  bool flipHorizontal;  // its first
  Pelam::PelamPoint point;
  HRESULT expected;
  float x;
  float y;
};

// The script below shows the picture at 100, 100 with a size of 200 by 200. For the point 150, 125
// this gives x = (150 - 100) / 200 = 0.25 and y = (125 - 100) / 200 = 0.125. Mirroring takes 1
// minus the fraction, so 0.75 and 0.875. A point exactly on the left edge, x = 100, already counts
// as outside.
const RendererPointRow kRendererPointRows[] = {
    {"plain", false, false, {150, 125}, 0, 0.25f, 0.125f},
    {"mirrored", true, true, {150, 125}, 0, 0.75f, 0.875f},
    {"on the edge", false, false, {100, 125}, kFail, 0, 0},
    {"outside", false, false, {500, 125}, kFail, 0, 0},
};

TEST_F(VeneerCapture, ARendererPointBecomesTheExtractorsFractionsMirroredAsTheRendererMirrors) {
  Create();
  ASSERT_EQ(capture->EnableBackgroundExtractor(handle), 0);
  Pelam::IVideoRenderer* renderer = nullptr;
  ASSERT_EQ(engine->GetRenderer()->CreateRenderer(1, &renderer), 0);
  // The fake behind the renderer just created, so that its answers can be scripted for each row.
  FakeObject* fake = root.made["CreateVideoRenderer"];
  for (const RendererPointRow& row : kRendererPointRows) {
    SCOPED_TRACE(row.name);
    fake->SetScript([&row](const Call& c) -> HRESULT {
      // The facade asks the renderer where the picture is shown, through slot 5 of its snapshot
      // interface. The last two numbers act as width and height: x = 500 lies beyond 100 + 200.
      if (c.iface == "IVideoSnapshot" && c.slot == 5) {
        const Pelam::PelamRect shown{100, 100, 200, 200};
        std::memcpy(reinterpret_cast<void*>(c.args[0]), &shown, sizeof(shown));
      }
      if (c.iface == "IVideoRenderer" && c.op == "GetMirror") {
        *reinterpret_cast<bool*>(c.args[0]) = row.flipVertical;
        *reinterpret_cast<bool*>(c.args[1]) = row.flipHorizontal;
      }
      return PELAM_OK;
    });
    root.log.Clear();
    // A point outside the picture answers kFail and must not reach the extractor, unlike the kNull
    // SetExtractorPoint gives for fractions out of range.
    EXPECT_EQ(capture->SetExtractorPointFromRenderer(handle, renderer, &row.point, 3), row.expected);
    const std::vector<Call> calls = root.log.Of("IVideoBackgroundExtractor");
    if (row.expected != 0) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, Words(row.x, row.y, 3));
  }
  fake->SetScript(nullptr);
  EXPECT_EQ(engine->GetRenderer()->ReleaseRenderer(renderer), 0);
}

// ---- The motion device ----

TEST_F(VeneerCapture, KubiAttachesOnceAndFollowsTheCapturerInModesZeroAndTwo) {
  Create();
  // Before a device is attached its operations answer kFail, and so does the question whether it
  // has the extension.
  EXPECT_EQ(capture->KubiStatusOp4(handle, 1), kFail);
  uint8_t has = 9;
  EXPECT_EQ(capture->HasKubiExtension(handle, &has), kFail);
  for (uintptr_t mode : {0u, 1u, 2u}) {
    SCOPED_TRACE(mode);
    const uint32_t parameter = 7;
    ASSERT_EQ(capture->AttachKubi(handle, mode, &parameter), 0);
    // A second attach is refused while one is active, so the detach at the end of the round is
    // what lets the next mode attach.
    EXPECT_EQ(capture->AttachKubi(handle, mode, &parameter), kFail);
    EXPECT_EQ(capture->HasKubiExtension(handle, &has), 0);
    EXPECT_EQ(has, 1);
    root.log.Clear();
    // Reopening replaces the capturer. In modes 0 and 2 the motion device was built on the old
    // capturer and has to be made again on the new one; in mode 1 it does not depend on the
    // capturer and is kept.
    ASSERT_EQ(capture->ReopenCapturer(handle, &format, 30.0f), 0);
    const std::vector<Call> devices = RootCalls("CreateKubiDevice");
    EXPECT_EQ(devices.size(), mode == 1 ? 0u : 1u);
    if (mode == 0) { EXPECT_EQ(devices[0].args, Words(static_cast<Pelam::ITqnUnknown*>(handle->capturer))); }
    if (mode == 2) {
      // In mode 2 the source is made from the new capturer together with the handle as the sink
      // for state changes. The cast matters because the handle has several callback bases with
      // different addresses.
      EXPECT_EQ(RootCalls("CreateKubiCapturerSource")[0].args,
                Words(static_cast<Pelam::ITqnUnknown*>(handle->capturer),
                      static_cast<Pelam::IKUBIDeviceSink_RealTime*>(handle)));
    }
    EXPECT_NE(handle->kubiControl, nullptr);
    EXPECT_EQ(capture->DetachKubi(handle), 0);
    EXPECT_EQ(handle->kubiControl, nullptr);
  }
}

TEST_F(VeneerCapture, KubiOperationsReachTheDevicesInterfaces) {
  Create();
  // Slot 11 of the capture device reports 1, and that same 1 must arrive at the option interface
  // during the attach. The script therefore has to be in place before AttachKubi.
  device->SetScript([](const Call& c) -> HRESULT {
    if (c.slot == 11) *reinterpret_cast<int*>(c.args[0]) = 1;
    return PELAM_OK;
  });
  ASSERT_EQ(capture->AttachKubi(handle, 1, nullptr), 0);
  EXPECT_EQ(RootCalls("CreateKubiSource")[0].args, Words(1u));
  const std::vector<Call> option = root.log.Of("IKubiDeviceOption");
  ASSERT_EQ(option.size(), 1u);
  EXPECT_EQ(option[0].args, Words(1));
  // Switched on after the attach, which would not answer 0 otherwise.
  FakeObject::allAnswer = kAnswer;
  FakeObject::answerAll = true;
  EXPECT_EQ(capture->KubiControlOp3(handle, 1, 2, 3, 4, 5), 0);  // its answer is ignored
  uint8_t a = 9, b = 9, c = 9, d = 9;
  // The fakes write nothing, so the zeros come from the facade clearing the values. As with
  // KubiControlOp3, the engine's answer is dropped and 0 is returned.
  EXPECT_EQ(capture->KubiControlOp6(handle, &a, &b, &c, &d), 0);
  // The four values are unsigned, so their sum is 0 only if each of them is.
  EXPECT_EQ(a + b + c + d, 0);
  uintptr_t status = 9;
  // Here the engine's answer is passed on, and the out value is cleared from 9 to 0 all the same.
  EXPECT_EQ(capture->KubiStatusOp3(handle, &status), kAnswer);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(capture->KubiSettingsOp5(handle, 4), kAnswer);
  EXPECT_EQ(capture->KubiExtensionOp4(handle, 1, 2, 3, 4), kAnswer);
  FakeObject::answerAll = false;
  const std::vector<Call> ext = root.log.Of("IKubiExtension");
  // The log still holds the attach, so a single entry also says that attaching calls nothing on
  // this interface.
  ASSERT_EQ(ext.size(), 1u);
  EXPECT_EQ(ext[0].slot, 4);
  EXPECT_EQ(ext[0].args, Words(1, 2, 3, 4));
  device->SetScript(nullptr);
}

TEST_F(VeneerCapture, KubiStateReachesObserverThreeWithTheHandle) {
  Create();
  root.log.Clear();
  auto* sink = static_cast<Pelam::IKUBIDeviceSink_RealTime*>(handle);
  // The observer's answer is returned to the engine, in contrast to the device notification and
  // the raw frames, which answer 0 whatever the observer says.
  EXPECT_EQ(sink->OnKubiState(0), 0x1234);
  EXPECT_EQ(sink->OnKubiState(5), 0x1234);
  const std::vector<Call> calls = root.log.Of("VideoEngineObserver");
  ASSERT_EQ(calls.size(), 2u);
  // The state is turned into a flag and not forwarded: state 0 arrives as 1, and state 5 arrives
  // as 0.
  EXPECT_EQ(calls[0].args, Words(handle, 1));
  EXPECT_EQ(calls[1].args, Words(handle, 0));
}

// ---- Wiring ----

TEST_F(VeneerCapture, TheOutputTeeConnectsToConsumersAndSendChannels) {
  Create();
  FakeObject* consumer = MakeFake<Fake_IVideoInput>(&root.log, "consumer");
  Veneer::CVeneer_VideoSendChannel_Unit* send = nullptr;
  ASSERT_EQ(engine->GetSendChannel()->CreateSendChannel(3, 1, 2, &send), 0);
  using C = Veneer::VideoCapture;
  struct Row {
    const char* name;
    HRESULT (*call)(C*, CVeneer_VideoCapture_Unit*, Pelam::ITqnUnknown*);
    const char* op;
  };
  // Both connect variants must lead to the same graph routine with the same arguments, and
  // likewise both disconnect variants.
  const Row rows[] = {
      {"ConnectToConsumer", [](C* c, auto* h, auto* x) { return c->ConnectToConsumer(h, x); }, "ConnectVideo"},
      {"ConnectToConsumer2", [](C* c, auto* h, auto* x) { return c->ConnectToConsumer2(h, x); }, "ConnectVideo"},
      {"DisconnectFromConsumer", [](C* c, auto* h, auto* x) { return c->DisconnectFromConsumer(h, x); }, "DisconnectVideo"},
      {"DisconnectFromConsumer2", [](C* c, auto* h, auto* x) { return c->DisconnectFromConsumer2(h, x); }, "DisconnectVideo"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (bool refused : {false, true}) {
      // Makes the named graph routine report failure in the second round. The operation must turn
      // that into kFail after having made the attempt.
      root.graph[row.op] = !refused;
      root.log.Clear();
      EXPECT_EQ(row.call(capture, handle, consumer->Unknown()), refused ? kFail : 0);
      EXPECT_EQ(RootCalls(row.op)[0].args, Words(handle->outputTee, consumer->Unknown()));
    }
    root.log.Clear();
    // Without a consumer the answer is kNull and the graph is not touched.
    EXPECT_EQ(row.call(capture, handle, nullptr), kNull);
    EXPECT_EQ(root.log.Size(), 0u);
  }
  // Drops the refusals left by the last round, which would make the disconnect below fail.
  root.graph.clear();
  root.log.Clear();
  EXPECT_EQ(capture->ConnectToSend(handle, send), 0);
  EXPECT_EQ(capture->DisconnectFromSend(handle, send), 0);
  auto* channel = static_cast<Pelam::ITqnUnknown*>(send->channel);
  // For a send channel the tee is joined to the engine channel inside the unit and not to the unit
  // itself.
  EXPECT_EQ(RootCalls("ConnectVideo")[0].args, Words(handle->outputTee, channel));
  EXPECT_EQ(RootCalls("DisconnectVideo")[0].args, Words(handle->outputTee, channel));
  EXPECT_EQ(capture->ConnectToSend(handle, nullptr), kNull);
  EXPECT_EQ(capture->DisconnectFromSend(handle, nullptr), kNull);
  EXPECT_EQ(engine->GetSendChannel()->DestroySendChannel(send), 0);
  consumer->Release();
}

TEST_F(VeneerCapture, ASingleOutputThatAlreadyFeedsAConsumerIsRefusedForASuite) {
  FakeObject* producer = MakeFake<Fake_IVideoOutput>(&root.log, "producer");
  FakeObject* input = MakeFake<Fake_IVideoInput>(&root.log, "suit");
  FakeObject* other = MakeFake<Fake_IVideoInput>(&root.log, "other");
  // Allowed at first, because the unscripted producer reports no consumer.
  EXPECT_EQ(Veneer::detail::ConnectToSuitInput(producer->Unknown(), input->Unknown()), 0);
  producer->SetScript([other](const Call& c) -> HRESULT {
    if (c.slot == 5) {
      auto* face = other->As<Pelam::IVideoInput>();
      // The pointer handed out carries a reference of its own, as interface getters usually do.
      // The count of 1 checked below shows that the facade released it after looking.
      other->AddRef();
      std::memcpy(reinterpret_cast<void*>(c.args[0]), &face, sizeof(face));
    }
    return PELAM_OK;
  });
  // The first connection succeeded and is in the log, so without this the check for no further
  // ConnectVideo would fail.
  root.log.Clear();
  EXPECT_EQ(Veneer::detail::ConnectToSuitInput(producer->Unknown(), input->Unknown()), static_cast<HRESULT>(0x80000101));
  EXPECT_TRUE(RootCalls("ConnectVideo").empty());
  EXPECT_EQ(other->refs.load(), 1);
  // A disconnect first asks whether the two are connected. With the answer no it returns kFail and
  // leaves the graph alone; with yes it goes ahead.
  root.graph["IsVideoConnected"] = false;
  EXPECT_EQ(Veneer::detail::DisconnectFromSuitInput(producer->Unknown(), input->Unknown()), kFail);
  EXPECT_TRUE(RootCalls("DisconnectVideo").empty());
  root.graph["IsVideoConnected"] = true;
  EXPECT_EQ(Veneer::detail::DisconnectFromSuitInput(producer->Unknown(), input->Unknown()), 0);
  EXPECT_EQ(Veneer::detail::ConnectToSuitInput(producer->Unknown(), nullptr), kNull);
  producer->SetScript(nullptr);
  producer->Release();
  input->Release();
  other->Release();
}

// ---- Frames ----

class VeneerCaptureFrames : public VeneerCapture {
 protected:
  Veneer::VideoEngineObserver* observer() override { return &catcher; }
  // The handle's data grabber's callback, once the data callback is on.
  Pelam::IVideoDataCB_RealTime* DataCallback() {
    // Creates the handle if the test has not done so. The log must not have been cleared since,
    // because index 1 stands for the grabber made right after the counter's.
    if (handle == nullptr) Create();
    EXPECT_EQ(capture->SetDataCallback(handle, true), 0);
    return GrabberCallback(1);
  }
  // Belongs to the derived fixture, which is fully constructed before SetUp asks for the observer,
  // so its address is valid by then. It also outlives the engine, which TearDown destroys.
  FrameCatcher catcher;
};

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  // The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
  // platform and a failure can be repeated. Just the low byte of each number is used.
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// The chroma sides are rounded up, which matters for odd sizes. For 642 by 481 this is 308802 + 2
// * 321 * 241 = 463524 bytes.
size_t I420Bytes(uint32_t w, uint32_t h) { return size_t{w} * h + 2 * size_t{(w + 1) / 2} * ((h + 1) / 2); }

// One input frame and what must come out. samePointer says whether the application gets the
// engine's buffer itself or a converted one.
struct FrameRow {
  const char* name;
  uint32_t type;
  uint32_t w;
  uint32_t h;
  int32_t rotation;
  bool samePointer;
  uint32_t outW;
  uint32_t outH;
};

// Type 1 without rotation is passed through, odd height included. A copied frame gets an even
// height, so 481 becomes 482. A turned frame first grows to multiples of 16: 642 by 482 becomes
// 656 by 496, which is delivered as 496 by 656 at 90 degrees but keeps its order at 180.
const FrameRow kFrameRows[] = {
    {"type 1 as it is", 1, 640, 480, 0, true, 640, 480},
    {"type 1 odd size as it is", 1, 642, 481, 0, true, 642, 481},
    {"type 2 odd size copied", 2, 642, 481, 0, false, 642, 482},
    {"type 1 turned", 1, 640, 480, 90, false, 480, 640},
    {"type 1 turned and grown", 1, 642, 482, 90, false, 496, 656},
    {"type 2 turned", 2, 640, 480, 270, false, 480, 640},
    {"type 1 upside down", 1, 642, 482, 180, false, 656, 496},
};

TEST_F(VeneerCaptureFrames, FramesAreDeliveredAtTheSizesAndPlacesThePartGives) {
  Pelam::IVideoDataCB_RealTime* callback = DataCallback();
  ASSERT_NE(callback, nullptr);
  for (const FrameRow& row : kFrameRows) {
    SCOPED_TRACE(row.name);
    catcher.frames.clear();
    root.log.Clear();
    const std::vector<uint8_t> data = Noise(I420Bytes(row.w, row.h), row.w + row.h);
    const Pelam::VideoFormat in{row.type, 1, row.w, row.h};
    const Pelam::PelamRect rect{2, 4, 100, 50};
    EXPECT_EQ(callback->OnVideoData(data.data(), static_cast<uint32_t>(data.size()), &in, &rect, row.rotation, 0, 0),
              0);
    ASSERT_EQ(catcher.frames.size(), 1u);
    const FrameCatcher::Frame& got = catcher.frames[0];
    EXPECT_EQ(got.data == data.data(), row.samePointer);
    // A frame passed through keeps its own length. A converted one has the length of the delivered
    // size: for 642 by 482 that is 642 * 482 * 3 / 2 = 464166 bytes.
    if (row.samePointer) EXPECT_EQ(got.length, data.size());
    else EXPECT_EQ(got.length, row.outW * row.outH * 3 / 2);
    // The delivered type is 1 whatever came in, and the second field keeps its value of 1 for the
    // two planar types in this table.
    EXPECT_EQ(got.format, (Pelam::VideoFormat{1, 1, row.outW, row.outH}));
    if (row.rotation == 0) {
      EXPECT_EQ(got.rect, rect);
      EXPECT_TRUE(RootCalls("RotateRect").empty());
    } else {
      // The rectangle is turned within the grown frame and not within the original: (642 + 15)
      // with the low four bits cleared is 656. The sizes are passed by address, so each row needs
      // fresh copies.
      int32_t fw = static_cast<int32_t>((row.w + 15) & ~15u);
      int32_t fh = static_cast<int32_t>((row.h + 15) & ~15u);
      EXPECT_EQ(got.rect, Pelam::RotateRect(rect, row.rotation, &fw, &fh));
      EXPECT_EQ(RootCalls("RotateRect")[0].args, Words(row.rotation));
    }
    if (row.type == 2 && row.rotation == 0) {
      // Rows copied as they are, the chroma planes in I420 order.
      const size_t luma = size_t{row.w} * row.h;
      // Type 2 stores its two chroma planes in the opposite order to type 1. The second plane of
      // the source must therefore come first in the output and the first plane second. For 642 by
      // 481 each plane has 321 * 241 bytes, the same as at the output height of 482, so whole
      // planes can be compared.
      const size_t chroma = size_t{row.w / 2} * ((row.h + 1) / 2);
      EXPECT_TRUE(std::equal(data.begin(), data.begin() + luma, got.bytes.begin()));
      // The output has one row more than the source, so its chroma begins after 642 * 482 bytes.
      // The luma comparison above covers the 481 rows of the source and says nothing about the
      // added one.
      const size_t outLuma = size_t{row.outW} * row.outH;
      EXPECT_TRUE(std::equal(data.begin() + luma + chroma, data.begin() + luma + 2 * chroma,
                             got.bytes.begin() + outLuma));
      EXPECT_TRUE(std::equal(data.begin() + luma, data.begin() + luma + chroma,
                             got.bytes.begin() + outLuma + chroma));
    }
  }
}

TEST_F(VeneerCaptureFrames, AFrameThatCannotBeConvertedIsNotDelivered) {
  Pelam::IVideoDataCB_RealTime* callback = DataCallback();
  const std::vector<uint8_t> data(640 * 480 * 4);
  struct Row {
    const char* name;
    Pelam::VideoFormat format;
    uint32_t length;
  };
  // Two types outside the range 1 to 12, one frame a single byte too short (type 3 needs 64 * 48 *
  // 2 = 6144 bytes and is given 6143), and one width of 0. The buffer is larger than any of these
  // frames, so the refusals must come from the values passed.
  const Row rows[] = {
      {"type 13", {13, 0, 64, 48}, 64 * 48 * 4},
      {"type 0", {0, 0, 64, 48}, 64 * 48 * 4},
      {"shorter than its format", {3, 0, 64, 48}, 64 * 48 * 2 - 1},
      {"no size", {1, 0, 0, 48}, 64 * 48 * 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(callback->OnVideoData(data.data(), row.length, &row.format, nullptr, 0, 0, 0), kFail);
  }
  EXPECT_EQ(callback->OnVideoData(nullptr, 10, &rows[0].format, nullptr, 0, 0, 0), kFail);
  // Each refusal has to happen before the observer is called, not after a partial delivery.
  EXPECT_TRUE(catcher.frames.empty());
}

// For every format type, what the application gets is what the engine's video helper gives for
// the same input at the Part's strides, target size and rotation.
struct TypeRow {
  uint32_t type;
  // Doubled so that the types with one and a half bytes per pixel can be written as a whole
  // number, 3. A frame of 48 by 32 then has 48 * 32 * 3 / 2 = 2304 bytes for type 1 and 48 * 32 *
  // 8 / 2 = 6144 for type 9.
  uint32_t bytesPerPixelTimes2;  // of the source, for its size
};

const TypeRow kTypeRows[] = {{1, 3}, {2, 3}, {3, 4}, {4, 4}, {5, 6}, {6, 6}, {7, 6}, {8, 6}, {9, 8}, {10, 8}, {11, 3}, {12, 3}};

bool Expected(Pelam::CVideoProcess& vp, uint32_t type, const uint8_t* src, uint32_t w, uint32_t h, uint8_t* y,
              uint8_t* u, uint8_t* v, int ys, int cs) {
  const int sw = static_cast<int>(w);
  const int sh = static_cast<int>(h);
  // Rows of 24 bits per pixel are padded to a multiple of 4 bytes. At width 48 this gives (1152 +
  // 31) / 32 * 4 = 144, which is 3 * 48 without padding.
  const int s24 = static_cast<int>(((24 * w + 31) / 32) * 4);
  // Types 6 and 8 store the bottom row first. Starting at the last row and stepping with a
  // negative stride reads them from top to bottom, so one helper function serves both directions.
  const uint8_t* last24 = src + size_t{h - 1} * s24;
  const size_t luma = size_t{w} * h;
  // Holds for even sides only, which the one caller guarantees with 48 by 32.
  const size_t chroma = luma / 4;
  switch (type) {
    case 1:
    case 2: {
      // For type 2 the plane after the luma is V and U follows it; for type 1 it is the other way
      // round.
      const uint8_t* su = src + luma + (type == 2 ? chroma : 0);
      const uint8_t* sv = src + luma + (type == 2 ? 0 : chroma);
      for (uint32_t r = 0; r < h; ++r) std::memcpy(y + size_t{r} * ys, src + size_t{r} * w, w);
      for (uint32_t r = 0; r < h / 2; ++r) {
        std::memcpy(u + size_t{r} * cs, su + size_t{r} * (w / 2), w / 2);
        std::memcpy(v + size_t{r} * cs, sv + size_t{r} * (w / 2), w / 2);
      }
      return true;
    }
    case 3: return vp.ConvertYuyvToI420(src, 2 * sw, y, u, v, ys, cs, sw, sh);
    case 4: return vp.ConvertUyvyToI420(src, 2 * sw, y, u, v, ys, cs, sw, sh);
    case 5: return vp.ConvertBgr888ToI420(1, src, s24, y, u, v, ys, cs, sw, sh);
    case 6: return vp.ConvertBgr888ToI420(1, last24, -s24, y, u, v, ys, cs, sw, sh);
    case 7: return vp.ConvertRgb888ToI420(1, src, s24, y, u, v, ys, cs, sw, sh);
    case 8: return vp.ConvertRgb888ToI420(1, last24, -s24, y, u, v, ys, cs, sw, sh);
    case 9: return vp.ConvertRgbaToI420(src, 4 * sw, y, u, v, ys, cs, sw, sh);
    case 10: return vp.ConvertRgb32ToI420(1, src, 4 * sw, y, u, v, ys, cs, sw, sh);
    case 11: return vp.ConvertNv12ToI420(src, src + luma, sw, y, u, v, ys, cs, sw, sh);
    case 12: return vp.ConvertNv21ToI420(src, src + luma, sw, y, u, v, ys, cs, sw, sh);
  }
  // Reached for a type without a case, which the caller would report as a failed assertion.
  return false;
}

TEST_F(VeneerCaptureFrames, EveryTypeIsConvertedAndTurnedAsTheEnginesHelperDoesIt) {
  Pelam::IVideoDataCB_RealTime* callback = DataCallback();
  Pelam::CVideoProcess vp;
  // Both sides are multiples of 16, so turning does not enlarge the frame and the reference
  // picture needs no padding.
  constexpr uint32_t w = 48;
  constexpr uint32_t h = 32;
  for (const TypeRow& row : kTypeRows) {
    for (int32_t rotation : {0, 90, 270}) {
      SCOPED_TRACE(testing::Message() << "type " << row.type << " rotation " << rotation);
      catcher.frames.clear();
      // Each pair of type and rotation has its own seed, so the result left from one round cannot
      // pass as the result of another.
      const std::vector<uint8_t> data = Noise(size_t{w} * h * row.bytesPerPixelTimes2 / 2, row.type * 7 + rotation);
      const Pelam::VideoFormat in{row.type, 1, w, h};
      ASSERT_EQ(callback->OnVideoData(data.data(), static_cast<uint32_t>(data.size()), &in, nullptr, rotation, 0, 0),
                0);
      ASSERT_EQ(catcher.frames.size(), 1u);
      // The source as I420 at its own size (already a multiple of 16 either way).
      std::vector<uint8_t> i420(size_t{w} * h * 3 / 2);
      uint8_t* y = i420.data();
      uint8_t* u = y + size_t{w} * h;
      uint8_t* v = u + size_t{w} * h / 4;
      ASSERT_TRUE(Expected(vp, row.type, data.data(), w, h, y, u, v, w, w / 2));
      // Stays as it is without rotation; otherwise it is overwritten completely by the turned
      // picture, which has the same number of bytes.
      std::vector<uint8_t> expected = i420;
      uint32_t ow = w;
      uint32_t oh = h;
      if (rotation != 0) {
        // Rotations of 90 and 270 exchange the sides, so the result is 32 by 48 and its planes
        // start at offsets based on the new size.
        std::swap(ow, oh);
        uint8_t* ry = expected.data();
        uint8_t* ru = ry + size_t{ow} * oh;
        uint8_t* rv = ru + size_t{ow} * oh / 4;
        ASSERT_TRUE(vp.RotateI420(rotation, y, u, v, w, w / 2, w, h, ry, ru, rv, ow, ow / 2, ow, oh));
      }
      const FrameCatcher::Frame& got = catcher.frames[0];
      // The input has 1 in the second format field. It is delivered as 1 for types 1 to 4, 11 and
      // 12, but as 0 for the types 5 to 10 that are converted from RGB.
      const bool rgb = row.type >= 5 && row.type <= 10;
      EXPECT_EQ(got.format, (Pelam::VideoFormat{1, rgb ? 0u : 1u, ow, oh}));
      // Compares the whole frame, and with it the delivered length, because the copy was made with
      // that length.
      EXPECT_EQ(got.bytes, expected);
    }
  }
}

// Odd sides in every type, over a buffer of exactly the bytes the type needs: whatever the
// helper makes of them, nothing is read past the frame (the address sanitizer watches).
TEST_F(VeneerCaptureFrames, OddSizedFramesAreNeverReadPastTheirEnd) {
  Pelam::IVideoDataCB_RealTime* callback = DataCallback();
  constexpr uint32_t w = 33;
  constexpr uint32_t h = 17;
  // At width 33 a row has 99 bytes and is padded to 100: (792 + 31) / 32 is 25 in whole numbers,
  // times 4.
  const uint32_t s24 = ((24 * w + 31) / 32) * 4;
  const uint32_t cw = (w + 1) / 2;
  const uint32_t ch = (h + 1) / 2;
  // Indexed by type, with a placeholder at 0. For 33 by 17 types 1 and 2 need 561 + 2 * 17 * 9 =
  // 867 bytes, and types 11 and 12 need the same amount with their chroma interleaved in rows of
  // 34 bytes.
  const uint32_t bytes[] = {0,          w * h + 2 * cw * ch, w * h + 2 * cw * ch, 2 * w * h, 2 * w * h, s24 * h,
                            s24 * h,    s24 * h,             s24 * h,             4 * w * h, 4 * w * h,
                            w * h + (w + 1) * ch,            w * h + (w + 1) * ch};
  for (uint32_t type = 1; type <= 12; ++type) {
    for (int32_t rotation : {0, 90}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " rotation " << rotation);
      catcher.frames.clear();
      // Allocated anew at the exact size for each round, because a larger shared buffer would hide
      // a read past the end of the frame.
      std::unique_ptr<uint8_t[]> data(new uint8_t[bytes[type]]);
      std::memset(data.get(), 0x5a, bytes[type]);
      const Pelam::VideoFormat in{type, 0, w, h};
      const HRESULT hr = callback->OnVideoData(data.get(), bytes[type], &in, nullptr, rotation, 0, 0);
      // Whether an odd size is converted is left open. What must hold is that the answer and the
      // delivery agree: one frame with 0, none with kFail.
      EXPECT_TRUE(hr == 0 || hr == kFail);
      EXPECT_EQ(catcher.frames.size(), hr == 0 ? 1u : 0u);
      if (hr != 0) continue;
      const FrameCatcher::Frame& got = catcher.frames[0];
      // A frame passed through has to describe the original buffer, with the odd size in its
      // format. A converted frame must instead have a length that fits the format delivered with
      // it.
      if (got.data == data.get()) {
        EXPECT_EQ(got.length, bytes[type]);  // passed on as it is, with its own size
        EXPECT_EQ(got.format, in);
      } else {
        EXPECT_EQ(got.length, got.format.width * got.format.height * 3 / 2);
      }
    }
  }
}

TEST_F(VeneerCaptureFrames, TheCounterCountsEveryFrameAndForwardsRawOnlyWhenAsked) {
  Create();
  // The counter's grabber is there from the creation of the handle, so frames are counted without
  // the data callback ever being turned on.
  Pelam::IVideoDataCB_RealTime* counter = GrabberCallback(0);
  ASSERT_NE(counter, nullptr);
  const std::vector<uint8_t> data(64);
  const Pelam::VideoFormat in{1, 0, 8, 4};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(counter->OnVideoData(data.data(), 48, &in, nullptr, 0, 1, 2), 0);
  uint32_t count = 0;
  EXPECT_EQ(capture->GetFrameCount(handle, &count), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(catcher.rawFrames.load(), 0);
  EXPECT_EQ(capture->SetRawForwarding(handle, true), 0);
  EXPECT_EQ(counter->OnVideoData(data.data(), 48, &in, nullptr, 0, 1, 2), 0);
  EXPECT_EQ(catcher.rawFrames.load(), 1);
  EXPECT_EQ(capture->SetRawForwarding(handle, false), 0);
  EXPECT_EQ(counter->OnVideoData(data.data(), 48, &in, nullptr, 0, 1, 2), 0);
  EXPECT_EQ(catcher.rawFrames.load(), 1);
  EXPECT_EQ(capture->GetFrameCount(handle, &count), 0);
  // Three frames before forwarding was on, one while it was on and one after it was off again: the
  // switch affects the forwarding and not the count.
  EXPECT_EQ(count, 5u);
}

TEST_F(VeneerCapture, RawFramesReachObserverOneWithTheHandleFirst) {
  Create();
  Pelam::IVideoDataCB_RealTime* counter = GrabberCallback(0);
  ASSERT_EQ(capture->SetRawForwarding(handle, true), 0);
  const uint8_t data[4] = {};
  // The 4 bytes are fewer than the 6 a type 1 frame of 2 by 2 needs, and the frame is still
  // forwarded: raw frames are not checked against their format.
  const Pelam::VideoFormat in{1, 0, 2, 2};
  const Pelam::PelamRect rect{};
  root.log.Clear();
  EXPECT_EQ(counter->OnVideoData(data, 4, &in, &rect, 90, 0x51, 0x52), 0);  // not the observer's answer
  const std::vector<Call> calls = root.log.Of("VideoEngineObserver");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].slot, 1);
  // Pointers arrive as they came in, with no copies made, and the handle is put in front. Of the
  // last two values only 0x52 is passed on; 0x51 is dropped.
  EXPECT_EQ(calls[0].args, Words(handle, data, 4, &in, &rect, 90, 0x52));
}

// Engine threads deliver frames to the counter while the application reads the count and
// switches raw forwarding.
TEST_F(VeneerCaptureFrames, TheCounterTakesFramesFromAnEngineThreadWhileTheApplicationReadsAndSwitches) {
  Create();
  Pelam::IVideoDataCB_RealTime* counter = GrabberCallback(0);
  const std::vector<uint8_t> data(64);
  const Pelam::VideoFormat in{1, 0, 8, 4};
  constexpr int kFrames = 2000;
  // The thread only delivers frames and leaves the checks to the test's own thread. It refers to
  // locals of the test, which is one more reason for the join before they go out of scope.
  std::thread engineThread([&] {
    for (int i = 0; i < kFrames; ++i) counter->OnVideoData(data.data(), 48, &in, nullptr, 0, 0, 0);
  });
  uint32_t count = 0;
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(capture->SetRawForwarding(handle, i % 2 == 0), 0);
    EXPECT_EQ(capture->GetFrameCount(handle, &count), 0);
    // While the thread is running the count can be anything from 0 up to kFrames, so just the
    // upper bound can be checked.
    EXPECT_LE(count, static_cast<uint32_t>(kFrames));
  }
  engineThread.join();
  EXPECT_EQ(capture->GetFrameCount(handle, &count), 0);
  // Exact only after the join. A count lost between the two threads would show up here.
  EXPECT_EQ(count, static_cast<uint32_t>(kFrames));
  // How many frames met an open switch depends on the timing of the threads, so no exact number
  // can be expected.
  EXPECT_LE(catcher.rawFrames.load(), kFrames);
}

}  // namespace
}  // namespace veneer_capture_test
