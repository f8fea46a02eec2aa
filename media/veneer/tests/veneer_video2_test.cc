// The second video family (its channels and the H.323 suite of every send channel) and the WCL
// video family on a recording root: operations reach their slot with the caller's values, null
// handles reach nothing, callbacks reach their observer operation with the channel id first,
// creation steps fail cleanly, and the suite builds its graph, keeps its layout, places the
// picture and switches to shared-screen content as the application asks; the other facades'
// wiring into the suite is checked on the root's model of the graph.
#include <atomic>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media/veneer/tests/veneer_fake_observers.h"
#include "media/veneer/tests/veneer_fakes.h"
#include "media/veneer/veneer.h"
#include "media/veneer/veneer_capture_units.h"
#include "media/veneer/veneer_channel_units.h"
#include "media/veneer/veneer_video2_units.h"

namespace veneer_video2_test {
namespace {

using namespace veneer_fakes;

constexpr HRESULT kFail = PELAM_E_FAIL;
constexpr HRESULT kNull = PELAM_E_INVALIDARG;
constexpr HRESULT kNoInterface = PELAM_E_NOTIMPL;
// Expected back from callbacks that have an observer operation. It differs from 0, so a handle
// that answered for itself instead of passing on the observer's result would be noticed.
constexpr HRESULT kObserverAnswer = 0x1234;
// Has the high bit set, so it is negative as an HRESULT and counts as a failure in the checks for
// zero or more. It also differs from the facade's own codes, which lets a test tell a result that
// was passed through from one the facade chose itself.
constexpr HRESULT kRefused = static_cast<HRESULT>(0x80000101u);
// A callback without an answer (the engine's sink returns nothing).
constexpr HRESULT kNoAnswer = 0x7777;

// The tests' root with the two families' sessions making recording channels, the suite's nodes
// made as recording objects (each one interface, so every pointer the facade holds of a node is
// the node's own), a graph helper that answers what the test sets, and video connections that a
// test may refuse one by one.
class SuiteRoot : public FakeRoot {
 public:
  // Atomic because the thread test's engine thread reads it inside the helper while the test
  // thread runs. The starting value is a failure, so the helper places nothing until a test sets 0
  // here.
  std::atomic<HRESULT> helperAnswer{PELAM_E_NOTIMPL};
  // The helper's four results, in the order of its out parameters. They are copied out only when
  // the answer is zero or more, and they stay 0 until a test sets them.
  std::atomic<int32_t> helperOut[4] = {};
  // Called with every HelperOp3 (engine threads), the layout's regions as the suite holds them.
  std::function<void(const Veneer::SuiteRegion*, uint32_t)> onHelper3;
  // Given producer and consumer, says whether that one connection is refused. Left empty, the
  // decision stays with the base root.
  std::function<bool(ITqnUnknown*, ITqnUnknown*)> refuseVideo;
  std::atomic<HRESULT> stillAnswer{PELAM_OK};  // what the next still-image sources answer
  // The test keeps a reference on the next still-image sources, to look at them once the facade
  // let them go.
  std::atomic<bool> keepStill{false};
  // The last node of each factory as the facade got it (kept after the node is gone).
  std::map<std::string, uintptr_t> madeWords;

  HRESULT CreateVideoSession2(IRtpTransport* t, IVideoSession2** out) override {
    Log("CreateVideoSession2", t);
    transport = t;
    return Product<IVideoSession2>("CreateVideoSession2", out, [&] {
      FakeObject* session = MakeFake<Fake_IVideoSession2>(&log, "session");
      // The script turns two of the session's slots into channel factories and lets the others
      // answer the session's own result. The two numbers are the positions of the observer and of
      // the out pointer in the call. Receiving passes an id, four values, the observer, a null
      // word and the out pointer, hence 5 and 7; sending passes an id, two values, the observer
      // and the out pointer, hence 3 and 4.
      session->SetScript([this, session](const Call& c) {
        if (c.slot == 3) return MakeChannel<Fake_IVideoRecvChannel2>(c, 5, 7);
        if (c.slot == 4) return MakeChannel<Fake_IVideoSendChannel2>(c, 3, 4);
        return session->result.load();
      });
      return session;
    });
  }
  HRESULT CreateWCLVideoSession(IRtpTransport* t, IWCLVideoSession** out) override {
    Log("CreateWCLVideoSession", t);
    transport = t;
    return Product<IWCLVideoSession>("CreateWCLVideoSession", out, [&] {
      FakeObject* session = MakeFake<Fake_IWCLVideoSession>(&log, "session");
      // Here the receive call passes an id, two values, the observer and a null word before its
      // out pointer, so the pointer sits at 5. The send call has no null word, so its pointer sits
      // at 4.
      session->SetScript([this, session](const Call& c) {
        if (c.slot == 3) return MakeChannel<Fake_IWCLVideoRecvChannel>(c, 3, 5);
        if (c.slot == 4) return MakeChannel<Fake_IWCLVideoSendChannel>(c, 3, 4);
        return session->result.load();
      });
      return session;
    });
  }

  HRESULT CreateASData2VideoFrameConverter(IASRegionSelector* s, IVideoFrameAllocator* allocator,
                                           ITqnUnknown** out) override {
    Log("CreateASData2VideoFrameConverter", s, allocator);
    // Kept so that a test can call SelectRegion on it, in the place of the converter that would
    // ask for a region during a conversion.
    selector = s;
    return Node<IVideoInput, Fake_IVideoInput>("CreateASData2VideoFrameConverter", out);
  }
  HRESULT CreateASDataGrabber(void* callback, ITqnUnknown** out) override {
    Log("CreateASDataGrabber", callback);
    return Node<IASInput, Fake_IASInput>("CreateASDataGrabber", out);
  }
  HRESULT CreateVideoTee(ITqnUnknown** out) override {
    Log("CreateVideoTee");
    return Node<IVideoInput, Fake_IVideoInput>("CreateVideoTee", out, [](FakeObject* tee) { Tee(tee); });
  }
  HRESULT CreateSuiteBranchA(ITqnUnknown** out) override {
    Log("CreateSuiteBranchA");
    return Node<ISuiteBranchNode, Fake_ISuiteBranchNode>("CreateSuiteBranchA", out);
  }
  HRESULT CreateSuiteBranchB(ITqnUnknown** out) override {
    Log("CreateSuiteBranchB");
    return Node<ISuiteBranchNode, Fake_ISuiteBranchNode>("CreateSuiteBranchB", out);
  }
  HRESULT CreatePlacementNode(void* reserved, ITqnUnknown** out) override {
    Log("CreatePlacementNode", reserved);
    return Node<ISuitePlacementNode, Fake_ISuitePlacementNode>("CreatePlacementNode", out);
  }
  HRESULT CreateVideoDataGrabber(void* callback, ITqnUnknown** out) override {
    Log("CreateVideoDataGrabber", callback);
    return Node<IVideoInput, Fake_IVideoInput>("CreateVideoDataGrabber", out);
  }
  HRESULT CreateSuiteMixNode(void* reserved, ITqnUnknown** out) override {
    Log("CreateSuiteMixNode", reserved);
    return Node<ISuiteMixNode, Fake_ISuiteMixNode>("CreateSuiteMixNode", out, [this](FakeObject* mix) {
      // Slot 3 of the mix node makes ports. With a negative result set on the node nothing is
      // made, the caller's out value is left alone and that result is the answer. Otherwise the
      // new port's face is written to the address in the first argument, and its first reference
      // passes to the caller.
      mix->SetScript([this, mix](const Call& c) {
        if (c.slot != 3 || mix->result.load() < 0) return mix->result.load();
        FakeObject* port = MakeFake<Fake_ISuiteMixPort>(&log, "port");
        // Overwritten by the next port, so made["port"] is the latest one and not the one of a
        // particular key.
        made["port"] = port;
        void* face = port->Unknown();
        std::memcpy(reinterpret_cast<void*>(c.args[0]), &face, sizeof(face));
        return PELAM_OK;
      });
    });
  }
  HRESULT CreateSuiteOutputNode(void* reserved, ITqnUnknown** out) override {
    Log("CreateSuiteOutputNode", reserved);
    return Node<ISuiteOutputNode, Fake_ISuiteOutputNode>("CreateSuiteOutputNode", out);
  }
  HRESULT CreateStillImageSource(uintptr_t image, const VideoFormat* format, const void* rect, float rate,
                                 uintptr_t value, void* reserved, ITqnUnknown** out) override {
    const auto* r = static_cast<const PelamRect*>(rect);
    // Format and rectangle are recorded field by field. Their addresses would say nothing to a
    // later comparison, as the caller's records may be gone once the call has returned.
    Log("CreateStillImageSource", image, format->format, format->colorSpace, format->width, format->height, r->x,
        r->y, r->width, r->height, rate, value, reserved);
    return Node<IStillImageSource, Fake_IStillImageSource>("CreateStillImageSource", out,
                                                           [this](FakeObject* source) {
                                                             // Both settings are read while the source is being
                                                             // made, so a test has to set them before the facade
                                                             // asks for it. The extra reference belongs to the
                                                             // test, which releases it itself.
                                                             source->result = stillAnswer.load();
                                                             if (keepStill.load()) source->AddRef();
                                                           });
  }

  HRESULT HelperOp2(const void* layout, const void* regions, uint32_t count, uint8_t byte1, uint32_t value,
                    uint8_t byte2, uint8_t flagA, uint8_t flagB, int32_t* x, int32_t* y, int32_t* w,
                    int32_t* h) override {
    // The four out pointers are left out of the record, so an expected HelperOp2 call ends with
    // the two flags.
    Log("HelperOp2", layout, regions, count, byte1, value, byte2, flagA, flagB);
    return Answer({x, y, w, h});
  }
  HRESULT HelperOp3(const void* layout, const void* regions, uint32_t count, uint8_t byte1, uint32_t value,
                    uint8_t byte2, uint8_t flagA, uint8_t flagB, uint32_t width, uint32_t height, int32_t* o1,
                    int32_t* o2, int32_t* o3, int32_t* o4) override {
    Log("HelperOp3", layout, regions, count, byte1, value, byte2, flagA, flagB, width, height);
    // Runs on the calling thread and before the answer, while the regions are still the ones the
    // suite passed in.
    if (onHelper3) onHelper3(static_cast<const Veneer::SuiteRegion*>(regions), count);
    return Answer({o1, o2, o3, o4});
  }

  bool ConnectVideo(ITqnUnknown* producer, ITqnUnknown* consumer) override {
    // A refused attempt is recorded like any other, so expected call lists contain it. It returns
    // before the base root is reached, so the connection does not enter the graph model.
    if (refuseVideo && refuseVideo(producer, consumer)) {
      Log("ConnectVideo", producer, consumer);
      return false;
    }
    return FakeRoot::ConnectVideo(producer, consumer);
  }

  // The node a factory made last, as the facade holds it.
  ITqnUnknown* Made(const std::string& name) { return made.at(name)->Unknown(); }
  // Made looks the node up with at(), which throws for a name that was not made, and asks the node
  // itself for its face. Both functions therefore need the node to be alive; for one that may be
  // gone, read madeWords.
  uintptr_t MadeWord(const std::string& name) { return ToWord(Made(name)); }

 private:
  // Makes a fake of type F under the factory's name, lets the script prepare it, and stores its
  // face as a number while the object certainly exists. A second node from the same factory
  // replaces the stored number, so tests that build another suite see the newest nodes.
  template <class I, class F>
  HRESULT Node(const char* name, ITqnUnknown** out, std::function<void(FakeObject*)> script = {}) {
    return Product<I>(name, out, [&] {
      FakeObject* node = MakeFake<F>(&log, name);
      if (script) script(node);
      madeWords[name] = ToWord(node->Unknown());
      return node;
    });
  }
  HRESULT Answer(std::initializer_list<int32_t*> outs) {
    const HRESULT hr = helperAnswer.load();
    // On a failing answer the caller's four values are left as they were. That is how the tests
    // see whether the facade acts on results it did not get.
    if (hr >= 0) {
      int i = 0;
      for (int32_t* o : outs) *o = helperOut[i++].load();
    }
    return hr;
  }
  // A session's channel factory: a recording channel into the out value, the observer kept by
  // channel id. `fail` names "Channel" to refuse them.
  template <class F>
  HRESULT MakeChannel(const Call& c, size_t observerIndex, size_t outIndex) {
    // The refusal comes before anything is made, so a refused channel leaves no live object, no
    // stored observer and an untouched out value.
    auto it = fail.find("Channel");
    if (it != fail.end()) return it->second;
    FakeObject* channel = MakeFake<F>(&log, "channel");
    if (!channelsWithoutDump) channel->Add<Fake_IDumpInfo>();
    // Set before the session hands the channel out, so it already applies to a call made during
    // creation, such as the WCL receive channel's SetDecryption.
    channel->result = channelResult;
    made["Channel"] = channel;
    channelObservers[static_cast<uint32_t>(c.args[0])] = c.args[observerIndex];
    void* face = channel->Unknown();
    // The argument is the address of the caller's interface pointer, held as an integer. Copying
    // the bytes of the face there fills it without the fake having to know the pointer's exact
    // type.
    std::memcpy(reinterpret_cast<void*>(c.args[outIndex]), &face, sizeof(face));
    return PELAM_OK;
  }
};

// Whether a graph routine's object is one the sessions or a named factory made.
bool IsMadeBy(ITqnUnknown* object, const std::string& name) {
  // An object that is not a fake's facet gives null here and so counts as not made by the name.
  // The sessions call their channels "channel" whatever the family, so this does not tell send
  // from receive.
  auto* facet = dynamic_cast<Facet*>(object);
  return facet != nullptr && facet->owner->name() == name;
}
bool IsChannel(ITqnUnknown* object) { return IsMadeBy(object, "channel"); }

// The four ids differ, so a callback that reached the observer through the wrong handle would show
// up in the leading argument.
constexpr uint32_t kWclSendId = 21;
constexpr uint32_t kWclRecvId = 22;
constexpr uint32_t kRecvId = 23;
constexpr uint32_t kSendId = 24;
constexpr uintptr_t kPortKey = 5;

// One engine of each family with a handle of every channel facade; the send handle has one
// suite port under kPortKey.
struct Objects {
  // The engines come first because the channel facades are taken from them, and the suite port
  // comes last because it needs the send handle. The checks are EXPECT because gtest's fatal
  // ASSERT macros return from the function, which a constructor does not allow.
  explicit Objects(SuiteRoot* root) : video2Observer(&root->log), wclObserver(&root->log) {
    EXPECT_EQ(Veneer_CreateVideoEngine2(&video2Observer, &video2Engine), 0);
    EXPECT_EQ(Veneer_CreateWCLVideoEngine(&wclObserver, &wclEngine), 0);
    wclSend = wclEngine->GetSendChannel();
    wclRecv = wclEngine->GetRecvChannel();
    recv = video2Engine->GetRecvChannel();
    send = video2Engine->GetSendChannel();
    EXPECT_EQ(wclSend->CreateWCLSendChannel(kWclSendId, 1, 2, &wclSendHandle), 0);
    EXPECT_EQ(wclRecv->CreateWCLRecvChannel(kWclRecvId, 1, 2, &wclRecvHandle), 0);
    EXPECT_EQ(recv->CreateRecvChannel2(kRecvId, 1, 2, 3, 4, &recvHandle), 0);
    EXPECT_EQ(send->CreateSendChannel2(kSendId, 1, 2, &sendHandle), 0);
    EXPECT_EQ(send->AddSuitePort(sendHandle, kPortKey), 0);
  }
  // Handles go before the engines they were made on. Each destruction has to answer 0, so every
  // test using this fixture also checks the clean-up of all four channel kinds.
  ~Objects() {
    EXPECT_EQ(wclSend->DestroyWCLSendChannel(wclSendHandle), 0);
    EXPECT_EQ(wclRecv->DestroyWCLRecvChannel(wclRecvHandle), 0);
    EXPECT_EQ(recv->DestroyRecvChannel2(recvHandle), 0);
    EXPECT_EQ(send->DestroySendChannel2(sendHandle), 0);
    EXPECT_EQ(Veneer_DestroyWCLVideoEngine(wclEngine), 0);
    EXPECT_EQ(Veneer_DestroyVideoEngine2(video2Engine), 0);
  }

  // The observers are plain members, so they are still there while the destructor's body takes the
  // engines down.
  RecordingVideoEngine2Observer video2Observer;
  RecordingWCLVideoEngineObserver wclObserver;
  Veneer::VideoEngine2* video2Engine = nullptr;
  Veneer::WCLVideoEngine* wclEngine = nullptr;
  Veneer::WCLVideoSendChannel* wclSend = nullptr;
  Veneer::WCLVideoRecvChannel* wclRecv = nullptr;
  Veneer::VideoRecvChannel2* recv = nullptr;
  Veneer::VideoSendChannel2* send = nullptr;
  Veneer::CVeneer_WCLVideoSendChannel_Unit* wclSendHandle = nullptr;
  Veneer::CVeneer_WCLVideoRecvChannel_Unit* wclRecvHandle = nullptr;
  Veneer::CVeneer_VideoRecvChannel2_Unit* recvHandle = nullptr;
  Veneer::CVeneer_VideoSendChannel2_Unit* sendHandle = nullptr;
};

class VeneerVideo2 : public ::testing::Test {
 protected:
  void TearDown() override {
    // The handles and engines have to be gone before anything is counted. After that no fake may
    // be alive, and the root's count of initialisations must be back at zero.
    objects.reset();
    EXPECT_EQ(FakeObject::live.load(), 0);
    EXPECT_EQ(root.initCount.load(), 0);
  }
  // The suite is a member of the send handle, so this reference is good only as long as the
  // current objects are. A test that resets them has to fetch it again.
  Veneer::CVeneer_H323Suit_Unit& Suite() { return objects->sendHandle->suite; }
  // The root's calls since the last Clear, by name and arguments.
  std::vector<Call> RootCalls() { return root.log.Of("Root"); }

  SuiteRoot root;
  // Declared after root, which its initialiser passes on: members are built in declaration order,
  // so the root exists by then.
  std::unique_ptr<Objects> objects = std::make_unique<Objects>(&root);
};

// ---- Null handles ----

struct NullRow {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing. They get
  // what they need through the argument.
  HRESULT (*call)(Objects& o);
};

// Each row makes one thing null and keeps the other handles real, so the null alone can explain
// the refusal. Calls that take two handles or a layout have a second row for the other argument.
const NullRow kNullRows[] = {
    {"wclSend.Destroy", [](Objects& o) { return o.wclSend->DestroyWCLSendChannel(nullptr); }},
    {"wclSend.SetDumpOption", [](Objects& o) { return o.wclSend->SetDumpOption(nullptr, 1); }},
    {"wclSend.SetEncryption", [](Objects& o) { return o.wclSend->SetEncryption(nullptr, 1); }},
    {"wclSend.ChannelOp5", [](Objects& o) { return o.wclSend->ChannelOp5(nullptr, 1, 2); }},
    {"wclSend.ChannelOp10", [](Objects& o) { return o.wclSend->ChannelOp10(nullptr); }},
    {"wclSend.ChannelOp24", [](Objects& o) { return o.wclSend->ChannelOp24(nullptr, 1, 2, 3, 4, 5, 6, 7, 8); }},
    {"wclSend.ChannelOp30", [](Objects& o) { return o.wclSend->ChannelOp30(nullptr, 1); }},
    {"wclRecv.Destroy", [](Objects& o) { return o.wclRecv->DestroyWCLRecvChannel(nullptr); }},
    {"wclRecv.SetDumpOption", [](Objects& o) { return o.wclRecv->SetDumpOption(nullptr, 1); }},
    {"wclRecv.ChannelOp3", [](Objects& o) { return o.wclRecv->ChannelOp3(nullptr, 1, 2, 3); }},
    {"wclRecv.ChannelOp11", [](Objects& o) { return o.wclRecv->ChannelOp11(nullptr); }},
    {"wclRecv.ChannelOp12", [](Objects& o) { return o.wclRecv->ChannelOp12(nullptr, 1); }},
    {"recv.Destroy", [](Objects& o) { return o.recv->DestroyRecvChannel2(nullptr); }},
    {"recv.SetDumpOption", [](Objects& o) { return o.recv->SetDumpOption(nullptr, 1); }},
    {"recv.ChannelOp6", [](Objects& o) { return o.recv->ChannelOp6(nullptr, 1, 2, 3); }},
    {"recv.ChannelOp7", [](Objects& o) { return o.recv->ChannelOp7(nullptr, 1, 2); }},
    {"recv.ChannelOp8", [](Objects& o) { return o.recv->ChannelOp8(nullptr, 1, 2, 3, 4); }},
    {"recv.SetDataCallback", [](Objects& o) { return o.recv->SetDataCallback(nullptr, true); }},
    {"recv.ConnectToSend", [](Objects& o) { return o.recv->ConnectToSend(nullptr, o.sendHandle); }},
    {"recv.ConnectToSend second", [](Objects& o) { return o.recv->ConnectToSend(o.recvHandle, nullptr); }},
    {"recv.DisconnectFromSend", [](Objects& o) { return o.recv->DisconnectFromSend(nullptr, o.sendHandle); }},
    {"recv.DisconnectFromSend second", [](Objects& o) { return o.recv->DisconnectFromSend(o.recvHandle, nullptr); }},
    {"send.Destroy", [](Objects& o) { return o.send->DestroySendChannel2(nullptr); }},
    {"send.SetDumpOption", [](Objects& o) { return o.send->SetDumpOption(nullptr, 1); }},
    {"send.ChannelOp4", [](Objects& o) { return o.send->ChannelOp4(nullptr, 1, 2); }},
    {"send.ChannelOp5", [](Objects& o) { return o.send->ChannelOp5(nullptr); }},
    {"send.SetSuiteLayout", [](Objects& o) {
       // A real layout is passed here so that the refusal has to come from the null handle. The
       // row after it does the reverse.
       const Veneer::SuiteLayout layout{};
       return o.send->SetSuiteLayout(nullptr, &layout, 1, 2, 3);
     }},
    {"send.SetSuiteLayout null layout", [](Objects& o) { return o.send->SetSuiteLayout(o.sendHandle, nullptr, 1, 2, 3); }},
    {"send.ChannelOp12", [](Objects& o) { return o.send->ChannelOp12(nullptr, 1); }},
    {"send.ChannelOp13", [](Objects& o) { return o.send->ChannelOp13(nullptr, 1); }},
    {"send.ChannelOp14", [](Objects& o) { return o.send->ChannelOp14(nullptr, 1, 2, 3, 4); }},
    {"send.SetLayoutFlagA", [](Objects& o) { return o.send->SetLayoutFlagA(nullptr, 1); }},
    {"send.SetLayoutFlagB", [](Objects& o) { return o.send->SetLayoutFlagB(nullptr, 1); }},
    {"send.PushStillImage", [](Objects& o) { return o.send->PushStillImage(nullptr, 1, 2, 3, 4); }},
    {"send.SetConverterMode", [](Objects& o) { return o.send->SetConverterMode(nullptr, 2); }},
    {"send.PushConverterCommand", [](Objects& o) { return o.send->PushConverterCommand(nullptr, 1); }},
    {"send.OutputNodeOp3", [](Objects& o) { return o.send->OutputNodeOp3(nullptr, 0, 1, 2, 3, 0.f, 0.f, 1.f, 1.f); }},
    {"send.OutputNodeOp4", [](Objects& o) { return o.send->OutputNodeOp4(nullptr, 1); }},
    {"send.AddSuitePort", [](Objects& o) { return o.send->AddSuitePort(nullptr, 9); }},
    {"send.RemoveSuitePort", [](Objects& o) { return o.send->RemoveSuitePort(nullptr, kPortKey); }},
    {"send.SetSuitePortLayout", [](Objects& o) { return o.send->SetSuitePortLayout(nullptr, kPortKey, 1, 0.f, 0.f, 1.f, 1.f); }},
    {"send.GetSuitePortLayout", [](Objects& o) {
       // The key is one the suite has, so an answer of kNull has to come from the handle. An
       // unknown key would answer kFail.
       return o.send->GetSuitePortLayout(nullptr, kPortKey, nullptr, nullptr, nullptr, nullptr, nullptr);
     }},
    {"send.SuitePortOp6", [](Objects& o) { return o.send->SuitePortOp6(nullptr, kPortKey); }},
    {"send.SuitePortOp7", [](Objects& o) { return o.send->SuitePortOp7(nullptr, kPortKey, 1); }},
    {"suite.ClearSuiteFlags", [](Objects&) { return Veneer::ClearSuiteFlags(nullptr); }},
    {"suite.SetSuiteASContent", [](Objects&) { return Veneer::SetSuiteASContent(nullptr, true); }},
};

TEST_F(VeneerVideo2, EveryOperationRefusesANullHandleWithoutReachingTheEngine) {
  for (const NullRow& row : kNullRows) {
    SCOPED_TRACE(row.name);
    // Cleared for each row, so the check for an empty log covers that row's call alone.
    root.log.Clear();
    EXPECT_EQ(row.call(*objects), kNull);
    EXPECT_EQ(root.log.Size(), 0u);
  }
  // These accessors have no result code, so null is all they can answer for a null handle.
  EXPECT_EQ(Veneer::SuiteInput(nullptr), nullptr);
  EXPECT_EQ(Veneer::SuiteASInput(nullptr), nullptr);
  EXPECT_EQ(Veneer::SuitePort(nullptr, kPortKey), nullptr);
}

// ---- Forwarding ----

struct ForwardRow {
  const char* name;
  HRESULT (*call)(Objects& o);
  const char* iface;
  // The position of the operation in the recording interface. The test compares it with the
  // interface name, so a call that lands on a neighbouring operation fails even if the arguments
  // agree.
  int slot;
  std::vector<uintptr_t> args;
};

// The values spell out where they belong: the high part is the operation's number, plus a base for
// each facade, and the last digit is the argument's position. In 0x1303 the part 0x13 is operation
// 19 and 3 its third argument; in 0x2602 the base is 0x20, which gives operation 6, second
// argument. Swapped or dropped arguments therefore show at once. The suite port rows list no key,
// because the facade uses it to find the port and does not pass it on.
const ForwardRow kForwardRows[] = {
    {"wclSend.SetDumpOption", [](Objects& o) { return o.wclSend->SetDumpOption(o.wclSendHandle, 0x101); }, "IDumpInfo", 3, {0x101}},
    {"wclSend.ChannelOp5", [](Objects& o) { return o.wclSend->ChannelOp5(o.wclSendHandle, 0x501, 0x502); }, "IWCLVideoSendChannel", 5, {0x501, 0x502}},
    {"wclSend.ChannelOp6", [](Objects& o) { return o.wclSend->ChannelOp6(o.wclSendHandle, 0x601, 0x602); }, "IWCLVideoSendChannel", 6, {0x601, 0x602}},
    {"wclSend.ChannelOp7", [](Objects& o) { return o.wclSend->ChannelOp7(o.wclSendHandle, 0x701); }, "IWCLVideoSendChannel", 7, {0x701}},
    {"wclSend.ChannelOp9", [](Objects& o) { return o.wclSend->ChannelOp9(o.wclSendHandle, 0x901, 0x902); }, "IWCLVideoSendChannel", 9, {0x901, 0x902}},
    {"wclSend.ChannelOp10", [](Objects& o) { return o.wclSend->ChannelOp10(o.wclSendHandle); }, "IWCLVideoSendChannel", 10, {}},
    {"wclSend.ChannelOp11", [](Objects& o) { return o.wclSend->ChannelOp11(o.wclSendHandle, 0xb01, 0xb02); }, "IWCLVideoSendChannel", 11, {0xb01, 0xb02}},
    {"wclSend.ChannelOp12", [](Objects& o) { return o.wclSend->ChannelOp12(o.wclSendHandle, 0xc01, 0xc02); }, "IWCLVideoSendChannel", 12, {0xc01, 0xc02}},
    {"wclSend.ChannelOp13", [](Objects& o) { return o.wclSend->ChannelOp13(o.wclSendHandle, 0xd01); }, "IWCLVideoSendChannel", 13, {0xd01}},
    {"wclSend.ChannelOp14", [](Objects& o) { return o.wclSend->ChannelOp14(o.wclSendHandle, 0xe01, 0xe02); }, "IWCLVideoSendChannel", 14, {0xe01, 0xe02}},
    {"wclSend.ChannelOp15", [](Objects& o) { return o.wclSend->ChannelOp15(o.wclSendHandle, 0xf01); }, "IWCLVideoSendChannel", 15, {0xf01}},
    {"wclSend.ChannelOp16", [](Objects& o) { return o.wclSend->ChannelOp16(o.wclSendHandle, 0x1001, 0x1002); }, "IWCLVideoSendChannel", 16, {0x1001, 0x1002}},
    {"wclSend.ChannelOp17", [](Objects& o) { return o.wclSend->ChannelOp17(o.wclSendHandle, 0x1101, 0x1102, 0x1103, 0x1104, 0x1105); }, "IWCLVideoSendChannel", 17, {0x1101, 0x1102, 0x1103, 0x1104, 0x1105}},
    {"wclSend.ChannelOp18", [](Objects& o) { return o.wclSend->ChannelOp18(o.wclSendHandle, 0x1201, 0x1202); }, "IWCLVideoSendChannel", 18, {0x1201, 0x1202}},
    {"wclSend.ChannelOp19", [](Objects& o) { return o.wclSend->ChannelOp19(o.wclSendHandle, 0x1301, 0x1302, 0x1303); }, "IWCLVideoSendChannel", 19, {0x1301, 0x1302, 0x1303}},
    {"wclSend.ChannelOp20", [](Objects& o) { return o.wclSend->ChannelOp20(o.wclSendHandle, 0x1401); }, "IWCLVideoSendChannel", 20, {0x1401}},
    {"wclSend.ChannelOp21", [](Objects& o) { return o.wclSend->ChannelOp21(o.wclSendHandle, 0x1501, 0x1502); }, "IWCLVideoSendChannel", 21, {0x1501, 0x1502}},
    {"wclSend.ChannelOp22", [](Objects& o) { return o.wclSend->ChannelOp22(o.wclSendHandle, 0x1601, 0x1602, 0x1603, 0x1604, 0x1605); }, "IWCLVideoSendChannel", 22, {0x1601, 0x1602, 0x1603, 0x1604, 0x1605}},
    {"wclSend.ChannelOp23", [](Objects& o) { return o.wclSend->ChannelOp23(o.wclSendHandle, 0x1701, 0x1702); }, "IWCLVideoSendChannel", 23, {0x1701, 0x1702}},
    {"wclSend.ChannelOp24", [](Objects& o) { return o.wclSend->ChannelOp24(o.wclSendHandle, 0x1801, 0x1802, 0x1803, 0x1804, 0x1805, 0x1806, 0x1807, 0x1808); }, "IWCLVideoSendChannel", 24, {0x1801, 0x1802, 0x1803, 0x1804, 0x1805, 0x1806, 0x1807, 0x1808}},
    {"wclSend.ChannelOp25", [](Objects& o) { return o.wclSend->ChannelOp25(o.wclSendHandle, 0x1901); }, "IWCLVideoSendChannel", 25, {0x1901}},
    {"wclSend.ChannelOp26", [](Objects& o) { return o.wclSend->ChannelOp26(o.wclSendHandle, 0x1a01); }, "IWCLVideoSendChannel", 26, {0x1a01}},
    {"wclSend.ChannelOp27", [](Objects& o) { return o.wclSend->ChannelOp27(o.wclSendHandle, 0x1b01); }, "IWCLVideoSendChannel", 27, {0x1b01}},
    {"wclSend.ChannelOp28", [](Objects& o) { return o.wclSend->ChannelOp28(o.wclSendHandle, 0x1c01); }, "IWCLVideoSendChannel", 28, {0x1c01}},
    {"wclSend.ChannelOp29", [](Objects& o) { return o.wclSend->ChannelOp29(o.wclSendHandle, 0x1d01); }, "IWCLVideoSendChannel", 29, {0x1d01}},
    {"wclSend.ChannelOp30", [](Objects& o) { return o.wclSend->ChannelOp30(o.wclSendHandle, 0x1e01); }, "IWCLVideoSendChannel", 30, {0x1e01}},
    {"wclRecv.SetDumpOption", [](Objects& o) { return o.wclRecv->SetDumpOption(o.wclRecvHandle, 0x2001); }, "IDumpInfo", 3, {0x2001}},
    {"wclRecv.ChannelOp3", [](Objects& o) { return o.wclRecv->ChannelOp3(o.wclRecvHandle, 0x2301, 0x2302, 0x2303); }, "IWCLVideoRecvChannel", 3, {0x2301, 0x2302, 0x2303}},
    {"wclRecv.ChannelOp4", [](Objects& o) { return o.wclRecv->ChannelOp4(o.wclRecvHandle, 0x2401, 0x2402); }, "IWCLVideoRecvChannel", 4, {0x2401, 0x2402}},
    {"wclRecv.ChannelOp6", [](Objects& o) { return o.wclRecv->ChannelOp6(o.wclRecvHandle, 0x2601, 0x2602); }, "IWCLVideoRecvChannel", 6, {0x2601, 0x2602}},
    {"wclRecv.ChannelOp7", [](Objects& o) { return o.wclRecv->ChannelOp7(o.wclRecvHandle, 0x2701, 0x2702); }, "IWCLVideoRecvChannel", 7, {0x2701, 0x2702}},
    {"wclRecv.ChannelOp8", [](Objects& o) { return o.wclRecv->ChannelOp8(o.wclRecvHandle, 0x2801, 0x2802); }, "IWCLVideoRecvChannel", 8, {0x2801, 0x2802}},
    {"wclRecv.ChannelOp9", [](Objects& o) { return o.wclRecv->ChannelOp9(o.wclRecvHandle, 0x2901); }, "IWCLVideoRecvChannel", 9, {0x2901}},
    {"wclRecv.ChannelOp10", [](Objects& o) { return o.wclRecv->ChannelOp10(o.wclRecvHandle, 0x2a01); }, "IWCLVideoRecvChannel", 10, {0x2a01}},
    {"wclRecv.ChannelOp11", [](Objects& o) { return o.wclRecv->ChannelOp11(o.wclRecvHandle); }, "IWCLVideoRecvChannel", 11, {}},
    {"wclRecv.ChannelOp12", [](Objects& o) { return o.wclRecv->ChannelOp12(o.wclRecvHandle, 0x2c01); }, "IWCLVideoRecvChannel", 12, {0x2c01}},
    {"recv.SetDumpOption", [](Objects& o) { return o.recv->SetDumpOption(o.recvHandle, 0x3001); }, "IDumpInfo", 3, {0x3001}},
    {"recv.ChannelOp6", [](Objects& o) { return o.recv->ChannelOp6(o.recvHandle, 0x3601, 0x3602, 0x3603); }, "IVideoRecvChannel2", 6, {0x3601, 0x3602, 0x3603}},
    {"recv.ChannelOp7", [](Objects& o) { return o.recv->ChannelOp7(o.recvHandle, 0x3701, 0x3702); }, "IVideoRecvChannel2", 7, {0x3701, 0x3702}},
    {"recv.ChannelOp8", [](Objects& o) { return o.recv->ChannelOp8(o.recvHandle, 0x3801, 0x3802, 0x3803, 0x3804); }, "IVideoRecvChannel2", 8, {0x3801, 0x3802, 0x3803, 0x3804}},
    {"send.SetDumpOption", [](Objects& o) { return o.send->SetDumpOption(o.sendHandle, 0x4001); }, "IDumpInfo", 3, {0x4001}},
    {"send.ChannelOp4", [](Objects& o) { return o.send->ChannelOp4(o.sendHandle, 0x4401, 0x4402); }, "IVideoSendChannel2", 4, {0x4401, 0x4402}},
    {"send.ChannelOp5", [](Objects& o) { return o.send->ChannelOp5(o.sendHandle); }, "IVideoSendChannel2", 5, {}},
    {"send.ChannelOp12", [](Objects& o) { return o.send->ChannelOp12(o.sendHandle, 0x4c01); }, "IVideoSendChannel2", 12, {0x4c01}},
    {"send.ChannelOp13", [](Objects& o) { return o.send->ChannelOp13(o.sendHandle, 0x4d01); }, "IVideoSendChannel2", 13, {0x4d01}},
    {"send.ChannelOp14", [](Objects& o) { return o.send->ChannelOp14(o.sendHandle, 0x4e01, 0x4e02, 0x4e03, 0x4e04); }, "IVideoSendChannel2", 14, {0x4e01, 0x4e02, 0x4e03, 0x4e04}},
    {"send.OutputNodeOp4", [](Objects& o) { return o.send->OutputNodeOp4(o.sendHandle, 0x5401); }, "ISuiteOutputNode", 4, {0x5401}},
    {"send.SuitePortOp6", [](Objects& o) { return o.send->SuitePortOp6(o.sendHandle, kPortKey); }, "ISuiteMixPort", 6, {}},
    {"send.SuitePortOp7", [](Objects& o) { return o.send->SuitePortOp7(o.sendHandle, kPortKey, 0x5701); }, "ISuiteMixPort", 7, {0x5701}},
};

TEST_F(VeneerVideo2, OperationsReachTheirSlotWithTheCallersValuesAndAnswerItsResult) {
  for (const ForwardRow& row : kForwardRows) {
    SCOPED_TRACE(row.name);
    root.log.Clear();
    // Every recording object answers 0x4321 for the row's call.
    FakeObject::allAnswer = 0x4321;
    // This switch is static and covers all fakes at once, so it is on for just the one call. Left
    // on, it would also answer for the objects in later rows and in the destruction of the
    // handles.
    FakeObject::answerAll = true;
    const HRESULT answer = row.call(*objects);
    FakeObject::answerAll = false;
    EXPECT_EQ(answer, 0x4321);
    const std::vector<Call> calls = root.log.All();
    // One entry exactly: the operation adds no second engine call. It is an ASSERT because the
    // next lines index the first entry.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].iface, row.iface);
    EXPECT_EQ(calls[0].slot, row.slot);
    EXPECT_EQ(calls[0].args, row.args);
  }
}

// The records the suite hands its output node and ports carry the caller's values unchanged, and
// a port's layout reaches the caller's outputs only when the port gave one.
TEST_F(VeneerVideo2, SuiteRecordsCarryTheCallersValuesUnchanged) {
  FakeObject* output = root.made.at("CreateSuiteOutputNode");
  Pelam::SuiteOutputRecord record{};
  uintptr_t index = 0;
  // The record is copied inside the call, because the address in the second argument may belong to
  // a local of the facade that is gone once the call returns.
  output->SetScript([&](const Call& c) {
    index = c.args[0];
    record = *reinterpret_cast<const Pelam::SuiteOutputRecord*>(c.args[1]);
    return HRESULT{0x21};
  });
  EXPECT_EQ(objects->send->OutputNodeOp3(objects->sendHandle, 7, 0x71, 0x72, 0x73, 0.25f, 0.5f, 0.75f, 1.5f), 0x21);
  EXPECT_EQ(index, 7u);
  EXPECT_EQ(record.v1, 0x71u);
  EXPECT_EQ(record.v2, 0x72u);
  EXPECT_EQ(record.v3, 0x73u);
  // These fractions have exact binary forms, so a value that passes through unchanged compares
  // equal and no tolerance is needed.
  EXPECT_EQ(record.x, 0.25f);
  EXPECT_EQ(record.y, 0.5f);
  EXPECT_EQ(record.w, 0.75f);
  EXPECT_EQ(record.h, 1.5f);

  FakeObject* port = root.made.at("port");
  Pelam::SuitePortLayout given{};
  HRESULT getAnswer = 0;
  // Slot 4 receives a layout and slot 5 gives one. The script fills the caller's record only while
  // getAnswer is zero or more, which lets the same port first succeed and then refuse.
  port->SetScript([&](const Call& c) -> HRESULT {
    if (c.slot == 4) given = *reinterpret_cast<const Pelam::SuitePortLayout*>(c.args[0]);
    if (c.slot == 5 && getAnswer >= 0)
      *reinterpret_cast<Pelam::SuitePortLayout*>(c.args[0]) = {1, 10.5f, 20.5f, 300.f, 400.f};
    return c.slot == 5 ? getAnswer : HRESULT{0x22};
  });
  EXPECT_EQ(objects->send->SetSuitePortLayout(objects->sendHandle, kPortKey, 1, 0.5f, 0.25f, 1280.f, 720.f), 0x22);
  EXPECT_EQ(given.flag, 1);
  EXPECT_EQ(given.x, 0.5f);
  EXPECT_EQ(given.y, 0.25f);
  EXPECT_EQ(given.w, 1280.f);
  EXPECT_EQ(given.h, 720.f);

  uint8_t flag = 9;
  float x = -1, y = -1, w = -1, h = -1;
  // One output is null to show that a caller may leave out a value it does not want. The others
  // are still filled in.
  EXPECT_EQ(objects->send->GetSuitePortLayout(objects->sendHandle, kPortKey, &flag, &x, nullptr, &w, &h), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(x, 10.5f);
  EXPECT_EQ(w, 300.f);
  EXPECT_EQ(h, 400.f);
  getAnswer = kRefused;
  // Put back to values the port does not give, so that the checks after the refusal can tell an
  // untouched output from one written again.
  flag = 9;
  x = -1;
  EXPECT_EQ(objects->send->GetSuitePortLayout(objects->sendHandle, kPortKey, &flag, &x, &y, &w, &h), kRefused);
  EXPECT_EQ(flag, 9);
  EXPECT_EQ(x, -1.f);
}

TEST_F(VeneerVideo2, AChannelWithoutTheDumpInterfaceAnswersNoInterface) {
  // The dump interface is added when a channel is made, so the existing handles have to go and be
  // built again after the setting changes.
  objects.reset();
  root.channelsWithoutDump = true;
  objects = std::make_unique<Objects>(&root);
  EXPECT_EQ(objects->wclSend->SetDumpOption(objects->wclSendHandle, 1), kNoInterface);
  EXPECT_EQ(objects->wclRecv->SetDumpOption(objects->wclRecvHandle, 1), kNoInterface);
  EXPECT_EQ(objects->recv->SetDumpOption(objects->recvHandle, 1), kNoInterface);
  EXPECT_EQ(objects->send->SetDumpOption(objects->sendHandle, 1), kNoInterface);
}

TEST_F(VeneerVideo2, WclSendEncryptionPassesTheHandlesFilterForAnyModeButZero) {
  // The cast yields the address of this one base inside the handle. With several bases that can
  // differ from the handle's own address, so the comparison needs the cast.
  auto* filter = static_cast<Pelam::IBitstreamEncryptionFilter*>(objects->wclSendHandle);
  root.log.Clear();
  EXPECT_EQ(objects->wclSend->SetEncryption(objects->wclSendHandle, 0), 0);
  EXPECT_EQ(objects->wclSend->SetEncryption(objects->wclSendHandle, 2), 0);
  // Mode 0 turns the filter off and goes to the channel with a null pointer. Mode 2 stands for the
  // non-zero modes and brings the handle's filter along.
  const std::vector<Call> want = {{"IWCLVideoSendChannel", 4, "SetEncryption", {0, 0}},
                                  {"IWCLVideoSendChannel", 4, "SetEncryption", {2, ToWord(filter)}}};
  EXPECT_EQ(root.log.All(), want);
}

// ---- Creation ----

TEST_F(VeneerVideo2, ChannelsAreMadeOnTheirSessionWithTheirIdAndObserver) {
  EXPECT_EQ(objects->wclSendHandle->channelId, kWclSendId);
  EXPECT_EQ(objects->wclRecvHandle->channelId, kWclRecvId);
  EXPECT_EQ(objects->recvHandle->channelId, kRecvId);
  EXPECT_EQ(objects->sendHandle->channelId, kSendId);
  // The observer is looked up by channel id, as the recording session stored it. The cast picks
  // the base that was handed over, as its address can differ from the handle's.
  EXPECT_EQ(root.channelObservers[kWclSendId],
            ToWord(static_cast<Pelam::IWCLVideoSendChannelObserver_RealTime*>(objects->wclSendHandle)));
  EXPECT_EQ(root.channelObservers[kWclRecvId],
            ToWord(static_cast<Pelam::IWCLVideoRecvChannelObserver_RealTime*>(objects->wclRecvHandle)));
  EXPECT_EQ(root.channelObservers[kRecvId],
            ToWord(static_cast<Pelam::IVideoRecvChannel2Observer_RealTime*>(objects->recvHandle)));
  EXPECT_EQ(root.channelObservers[kSendId], ToWord(static_cast<Pelam::IVideoSendEventSink*>(objects->sendHandle)));

  // The WCL receive channel takes the handle's filter; the receive channel gets its output tee.
  root.log.Clear();
  Veneer::CVeneer_WCLVideoRecvChannel_Unit* wcl = nullptr;
  ASSERT_EQ(objects->wclRecv->CreateWCLRecvChannel(31, 0x61, 0x62, &wcl), 0);
  std::vector<Call> calls = root.log.All();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].iface, "IWCLVideoSession");
  EXPECT_EQ(calls[0].slot, 3);
  // The sixth word is the address the session writes the new channel to. The test cannot know it
  // in advance, so just the first five are compared.
  EXPECT_EQ(std::vector<uintptr_t>(calls[0].args.begin(), calls[0].args.begin() + 5),
            Words(31, 0x61, 0x62, static_cast<Pelam::IWCLVideoRecvChannelObserver_RealTime*>(wcl), static_cast<void*>(nullptr)));
  // The filter is handed over during creation, right after the session made the channel, and
  // without a mode, unlike the send side's SetEncryption.
  EXPECT_EQ(calls[1], (Call{"IWCLVideoRecvChannel", 5, "SetDecryption",
                            Words(static_cast<Pelam::IBitstreamEncryptionFilter*>(wcl))}));
  EXPECT_EQ(objects->wclRecv->DestroyWCLRecvChannel(wcl), 0);

  root.log.Clear();
  Veneer::CVeneer_VideoRecvChannel2_Unit* recv = nullptr;
  ASSERT_EQ(objects->recv->CreateRecvChannel2(32, 0x71, 0x72, 0x73, 0x74, &recv), 0);
  calls = root.log.All();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].slot, 3);
  // The eighth word is again the out address and is left out of the comparison.
  EXPECT_EQ(std::vector<uintptr_t>(calls[0].args.begin(), calls[0].args.begin() + 7),
            Words(32, 0x71, 0x72, 0x73, 0x74, static_cast<Pelam::IVideoRecvChannel2Observer_RealTime*>(recv), static_cast<void*>(nullptr)));
  EXPECT_EQ(calls[1], (Call{"Root", -1, "CreateVideoTee", {}}));
  // The channel feeds the handle's own tee from the start. Consumers are attached to the tee, so
  // they need not change when a data grabber is put in behind the channel later.
  EXPECT_EQ(calls[2], (Call{"Root", -1, "ConnectVideo", Words(recv->channel, recv->outputTee)}));
  // No grabber is made on creation; SetDataCallback brings it in when the application asks.
  EXPECT_EQ(recv->dataGrabber, nullptr);
  EXPECT_EQ(objects->recv->DestroyRecvChannel2(recv), 0);
}

// Every failing creation step answers its result (0x80000001 for a refused connection or a
// failed suite) with the out handle null and nothing left alive.
TEST_F(VeneerVideo2, AFailedCreationStepFreesTheHandleAndAnswersItsResult) {
  struct Row {
    const char* name;
    const char* failing;        // a factory of the root or the sessions ("Channel"), or none
    HRESULT channelResult;      // what a new channel answers (the WCL receive channel's filter step)
    bool refuseConnection;      // the root refuses the channel's video connection
    // The expected answer of each creation under the row's failure; 0 means that this creation
    // does not depend on the failing step.
    HRESULT wclSend, wclRecv, recv, send;
  };
  // The receive channel passes on the factory's own result when the tee fails, while the send
  // channel answers kFail because its suite reduces a failed step to that code. The filter result
  // matters to the WCL receive channel alone, and the WCL creations make no video connection that
  // could be refused.
  const Row rows[] = {
      {"session refuses", "Channel", PELAM_OK, false, kRefused, kRefused, kRefused, kRefused},
      {"filter refused", nullptr, static_cast<HRESULT>(0x80000009u), false, 0, static_cast<HRESULT>(0x80000009u), 0, 0},
      {"no tee", "CreateVideoTee", PELAM_OK, false, 0, 0, kRefused, kFail},
      {"connection refused", nullptr, PELAM_OK, true, 0, 0, kFail, kFail},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    root.fail.clear();
    if (row.failing != nullptr) root.fail[row.failing] = kRefused;
    root.channelResult = row.channelResult;
    if (row.refuseConnection) {
      // Both sides are checked because the receive channel is the producer of its connection and
      // the send channel the consumer of the suite's last one. The suite's inner connections still
      // succeed, so the send creation fails at its very last step.
      root.refuseVideo = [](ITqnUnknown* producer, ITqnUnknown* consumer) {
        return IsChannel(producer) || IsChannel(consumer);
      };
    }
    const int before = FakeObject::live.load();
    // The out handles start at a value that is not null, so a later null shows that the facade
    // wrote it and did not just leave the variable alone.
    auto* wclSend = reinterpret_cast<Veneer::CVeneer_WCLVideoSendChannel_Unit*>(8);
    auto* wclRecv = reinterpret_cast<Veneer::CVeneer_WCLVideoRecvChannel_Unit*>(8);
    auto* recv = reinterpret_cast<Veneer::CVeneer_VideoRecvChannel2_Unit*>(8);
    auto* send = reinterpret_cast<Veneer::CVeneer_VideoSendChannel2_Unit*>(8);
    EXPECT_EQ(objects->wclSend->CreateWCLSendChannel(41, 0, 0, &wclSend), row.wclSend);
    EXPECT_EQ(objects->wclRecv->CreateWCLRecvChannel(42, 0, 0, &wclRecv), row.wclRecv);
    EXPECT_EQ(objects->recv->CreateRecvChannel2(43, 0, 0, 0, 0, &recv), row.recv);
    EXPECT_EQ(objects->send->CreateSendChannel2(44, 0, 0, &send), row.send);
    // All failures are lifted before the handles that were made are destroyed, so the destruction
    // runs under normal conditions.
    root.refuseVideo = nullptr;
    root.fail.clear();
    root.channelResult = PELAM_OK;
    if (row.wclSend == 0) EXPECT_EQ(objects->wclSend->DestroyWCLSendChannel(wclSend), 0);
    else EXPECT_EQ(wclSend, nullptr);
    if (row.wclRecv == 0) EXPECT_EQ(objects->wclRecv->DestroyWCLRecvChannel(wclRecv), 0);
    else EXPECT_EQ(wclRecv, nullptr);
    if (row.recv == 0) EXPECT_EQ(objects->recv->DestroyRecvChannel2(recv), 0);
    else EXPECT_EQ(recv, nullptr);
    if (row.send == 0) EXPECT_EQ(objects->send->DestroySendChannel2(send), 0);
    else EXPECT_EQ(send, nullptr);
    // Covers both outcomes: a failed creation has let go of all it made, and a successful one was
    // given back just above.
    EXPECT_EQ(FakeObject::live.load(), before);
  }
  // With no memory for the handle the answer comes before any engine call, as the empty log shows.
  // The switch is global, so it has to be turned off again before the test ends.
  Veneer::detail::FailAllocationsForTesting(true);
  root.log.Clear();
  Veneer::CVeneer_VideoSendChannel2_Unit* send = nullptr;
  Veneer::CVeneer_WCLVideoRecvChannel_Unit* wclRecv = nullptr;
  EXPECT_EQ(objects->send->CreateSendChannel2(45, 0, 0, &send), PELAM_E_OUTOFMEMORY);
  EXPECT_EQ(objects->wclRecv->CreateWCLRecvChannel(46, 0, 0, &wclRecv), PELAM_E_OUTOFMEMORY);
  Veneer::detail::FailAllocationsForTesting(false);
  EXPECT_EQ(root.log.Size(), 0u);
}

// ---- Callbacks ----

struct CallbackRow {
  const char* name;
  uint32_t leader;  // the channel id the observer call starts with
  HRESULT (*fire)(Objects& o);
  const char* observer;  // null: answered by the handle itself
  int slot;
  std::vector<uintptr_t> args;  // after the channel id
  // For a row with an observer this is the observer's answer, which the handle has to pass on. For
  // a row without one it is what the handle answers by itself.
  HRESULT local;                // the handle's own answer
};

const auto* kIn = reinterpret_cast<const uint8_t*>(0x71);
auto* const kOut = reinterpret_cast<uint8_t*>(0x81);
auto* const kOutLength = reinterpret_cast<uint32_t*>(0x91);
const auto* kFormat = reinterpret_cast<const Pelam::VideoFormat*>(0xA1);
const auto* kRect = reinterpret_cast<const Pelam::PelamRect*>(0xB1);

// Both handle types implement the same filter interface. The overloads do the conversion to that
// base, so the rows call the filter as a channel would see it.
Pelam::IBitstreamEncryptionFilter* FilterOf(Veneer::CVeneer_WCLVideoSendChannel_Unit* h) { return h; }
Pelam::IBitstreamEncryptionFilter* FilterOf(Veneer::CVeneer_WCLVideoRecvChannel_Unit* h) { return h; }

// The two WCL handles mirror each other. The send handle asks the observer for Measure and Encrypt
// and answers GetOutputSize and Transform itself with 0; the receive handle does the opposite.
// OnVideoData drops its last three values, so 90, 5 and 6 are not expected at the observer.
// OnEncoderEvent returns nothing, so its row yields kNoAnswer and the tests skip the result check.
const CallbackRow kCallbackRows[] = {
    {"wclSend.OnSendEvent0", kWclSendId, [](Objects& o) { return static_cast<Pelam::IWCLVideoSendChannelObserver_RealTime*>(o.wclSendHandle)->OnSendEvent0(1, 2); }, "WCLVideoEngineObserver", 6, {1, 2}, kObserverAnswer},
    {"wclSend.Measure", kWclSendId, [](Objects& o) { return FilterOf(o.wclSendHandle)->Measure(7, kIn, 8, kOutLength); }, "WCLVideoEngineObserver", 7, {7, 0x71, 8, 0x91}, kObserverAnswer},
    {"wclSend.Encrypt", kWclSendId, [](Objects& o) { return FilterOf(o.wclSendHandle)->Encrypt(7, kIn, 8, kOut, kOutLength); }, "WCLVideoEngineObserver", 8, {7, 0x71, 8, 0x81, 0x91}, kObserverAnswer},
    {"wclSend.GetOutputSize", kWclSendId, [](Objects& o) { return FilterOf(o.wclSendHandle)->GetOutputSize(7, kIn, 8, kOutLength); }, nullptr, 0, {}, 0},
    {"wclSend.Transform", kWclSendId, [](Objects& o) { return FilterOf(o.wclSendHandle)->Transform(7, kIn, 8, kOut, kOutLength); }, nullptr, 0, {}, 0},
    {"wclRecv.OnRecvEvent0", kWclRecvId, [](Objects& o) { return static_cast<Pelam::IWCLVideoRecvChannelObserver_RealTime*>(o.wclRecvHandle)->OnRecvEvent0(20, 21); }, "WCLVideoEngineObserver", 2, {20, 21}, kObserverAnswer},
    {"wclRecv.OnRecvEvent1", kWclRecvId, [](Objects& o) { return static_cast<Pelam::IWCLVideoRecvChannelObserver_RealTime*>(o.wclRecvHandle)->OnRecvEvent1(22, 23); }, "WCLVideoEngineObserver", 3, {22, 23}, kObserverAnswer},
    {"wclRecv.OnRecvEvent2", kWclRecvId, [](Objects& o) { return static_cast<Pelam::IWCLVideoRecvChannelObserver_RealTime*>(o.wclRecvHandle)->OnRecvEvent2(24); }, "WCLVideoEngineObserver", 4, {24}, kObserverAnswer},
    {"wclRecv.OnRecvEvent3", kWclRecvId, [](Objects& o) { return static_cast<Pelam::IWCLVideoRecvChannelObserver_RealTime*>(o.wclRecvHandle)->OnRecvEvent3(30, 31, 32, 33, 34, 35, 36, 37, 38); }, "WCLVideoEngineObserver", 5, {30, 31, 32, 33, 34, 35, 36, 37, 38}, kObserverAnswer},
    {"wclRecv.Measure", kWclRecvId, [](Objects& o) { return FilterOf(o.wclRecvHandle)->Measure(7, kIn, 8, kOutLength); }, nullptr, 0, {}, 0},
    {"wclRecv.Encrypt", kWclRecvId, [](Objects& o) { return FilterOf(o.wclRecvHandle)->Encrypt(7, kIn, 8, kOut, kOutLength); }, nullptr, 0, {}, 0},
    {"wclRecv.GetOutputSize", kWclRecvId, [](Objects& o) { return FilterOf(o.wclRecvHandle)->GetOutputSize(7, kIn, 8, kOutLength); }, "WCLVideoEngineObserver", 9, {7, 0x71, 8, 0x91}, kObserverAnswer},
    {"wclRecv.Transform", kWclRecvId, [](Objects& o) { return FilterOf(o.wclRecvHandle)->Transform(7, kIn, 8, kOut, kOutLength); }, "WCLVideoEngineObserver", 10, {7, 0x71, 8, 0x81, 0x91}, kObserverAnswer},
    {"recv.RequestKeyFrame", kRecvId, [](Objects& o) { return static_cast<Pelam::IVideoRecvChannel2Observer_RealTime*>(o.recvHandle)->RequestKeyFrame(); }, "VideoEngine2Observer", 2, {}, kObserverAnswer},
    {"recv.OnFrameTime", kRecvId, [](Objects& o) { return static_cast<Pelam::IVideoRecvChannel2Observer_RealTime*>(o.recvHandle)->OnFrameTime(40, 41); }, "VideoEngine2Observer", 3, {40, 41}, kObserverAnswer},
    {"recv.OnDecoderText", kRecvId, [](Objects& o) { return static_cast<Pelam::IVideoRecvChannel2Observer_RealTime*>(o.recvHandle)->OnDecoderText(reinterpret_cast<const char*>(0x61), 12); }, "VideoEngine2Observer", 4, {0x61, 12}, kObserverAnswer},
    {"recv.OnVideoData", kRecvId, [](Objects& o) { return static_cast<Pelam::IVideoDataCB_RealTime*>(o.recvHandle)->OnVideoData(kIn, 8, kFormat, kRect, 90, 5, 6); }, "VideoEngine2Observer", 5, {0x71, 8, 0xA1, 0xB1}, kObserverAnswer},
    {"send.OnEncoderEvent", kSendId, [](Objects& o) { static_cast<Pelam::IVideoSendEventSink*>(o.sendHandle)->OnEncoderEvent(reinterpret_cast<const char*>(0x31), 12); return kNoAnswer; }, "VideoEngine2Observer", 6, {0x31, 12}, kObserverAnswer},
    {"suite.OnCursorData", kSendId, [](Objects& o) { return static_cast<Pelam::IASDataCB_RealTime*>(&o.sendHandle->suite)->OnCursorData(1, kIn, 8, nullptr, nullptr, 0); }, nullptr, 0, {}, 0},
};

TEST_F(VeneerVideo2, CallbacksReachTheirObserverOperationWithTheChannelIdFirst) {
  for (const CallbackRow& row : kCallbackRows) {
    SCOPED_TRACE(row.name);
    root.log.Clear();
    const HRESULT answer = row.fire(*objects);
    const std::vector<Call> calls = root.log.All();
    // A row without an observer has to be answered by the handle, and nothing may be recorded on
    // the way.
    if (row.observer == nullptr) {
      EXPECT_EQ(answer, row.local);
      EXPECT_TRUE(calls.empty());
      continue;
    }
    if (answer != kNoAnswer) {
      EXPECT_EQ(answer, row.local);
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].iface, row.observer);
    EXPECT_EQ(calls[0].slot, row.slot);
    // The id is put in front here, so the rows list just the callback's own arguments. For
    // recv.RequestKeyFrame, which has none, the expected list is the id 23 alone.
    std::vector<uintptr_t> want = {row.leader};
    want.insert(want.end(), row.args.begin(), row.args.end());
    EXPECT_EQ(calls[0].args, want);
  }
}

TEST_F(VeneerVideo2, WithoutAnObserverEveryCallbackAnswersZero) {
  // The public engine is also the shared data that the handles read their observer from. The cast
  // to that type lets the test take the observer away while the channels exist.
  auto* video2 = dynamic_cast<Veneer::CVeneer_VideoSharedData2*>(objects->video2Engine);
  auto* wcl = dynamic_cast<Veneer::CVeneer_WCLVideoSharedData*>(objects->wclEngine);
  auto* video2Observer = video2->observer;
  auto* wclObserver = wcl->observer;
  video2->observer = nullptr;
  wcl->observer = nullptr;
  for (const CallbackRow& row : kCallbackRows) {
    SCOPED_TRACE(row.name);
    root.log.Clear();
    const HRESULT answer = row.fire(*objects);
    if (answer != kNoAnswer) {
      // Rows that normally carry the observer's answer have to give 0 now. Rows the handle answers
      // itself stay as they were.
      EXPECT_EQ(answer, row.observer != nullptr ? 0 : row.local);
    }
    EXPECT_EQ(root.log.Size(), 0u);
  }
  // The observers are put back before the fixture destroys the engines, so the teardown meets the
  // state it was built with.
  video2->observer = video2Observer;
  wcl->observer = wclObserver;
}

// ---- The receive channel's data callback and wiring ----

TEST_F(VeneerVideo2, TheDataCallbackMakesOneGrabberBehindTheChannelAndTakesItAway) {
  Veneer::CVeneer_VideoRecvChannel2_Unit* h = objects->recvHandle;
  auto* sink = static_cast<Pelam::IVideoDataCB_RealTime*>(h);
  FakeObject* channel = FakeObject::OwnerOf(h->channel);
  FakeObject* tee = FakeObject::OwnerOf(h->outputTee);
  // The graph without a grabber: the channel's one consumer is the output tee. The test returns to
  // this list after each removal and after the refused insertion.
  const std::vector<const void*> direct = {tee};
  EXPECT_EQ(root.model.Outputs(GraphModel::kVideo, channel), direct);
  // The suite of the send handle has a data grabber of its own from the same factory. The count is
  // therefore compared with this starting value and not with zero.
  const size_t grabbers = root.products["CreateVideoDataGrabber"].size();
  root.log.Clear();
  EXPECT_EQ(objects->recv->SetDataCallback(h, false), 0);  // none yet: nothing to do
  EXPECT_TRUE(RootCalls().empty());
  EXPECT_EQ(objects->recv->SetDataCallback(h, true), 0);
  // Asking twice must not make a second grabber. The expected calls below hold a single creation
  // and a single insertion for the two requests.
  EXPECT_EQ(objects->recv->SetDataCallback(h, true), 0);
  ITqnUnknown* grabber = root.Made("CreateVideoDataGrabber");
  FakeObject* grabberObject = FakeObject::OwnerOf(grabber);
  EXPECT_EQ(h->dataGrabber, grabber);
  // Exactly one grabber, between the channel and the output tee; the handle's reference and its
  // connection hold it.
  EXPECT_EQ(root.products["CreateVideoDataGrabber"].size(), grabbers + 1);
  EXPECT_EQ(root.model.Outputs(GraphModel::kVideo, channel), std::vector<const void*>{grabberObject});
  EXPECT_EQ(root.model.Outputs(GraphModel::kVideo, grabberObject), direct);
  EXPECT_EQ(root.model.Feeding(grabberObject), 1);
  EXPECT_EQ(grabberObject->refs.load(), 2);
  EXPECT_EQ(objects->recv->SetDataCallback(h, false), 0);
  // The second request to stop finds no grabber and does nothing, which is why the calls below
  // list one removal.
  EXPECT_EQ(objects->recv->SetDataCallback(h, false), 0);
  EXPECT_EQ(root.model.Outputs(GraphModel::kVideo, channel), direct);
  EXPECT_FALSE(FakeObject::IsAlive(grabberObject));
  // The grabber is created with the handle's data sink, then put in behind the channel, and later
  // taken out from behind that same channel. Insertion and removal name the channel and the
  // grabber, not the tee.
  const std::vector<Call> want = {{"Root", -1, "CreateVideoDataGrabber", Words(sink)},
                                  {"Root", -1, "InsertVideoNode", Words(h->channel, grabber)},
                                  {"Root", -1, "RemoveVideoNode", Words(h->channel, grabber)}};
  EXPECT_EQ(RootCalls(), want);
  EXPECT_EQ(h->dataGrabber, nullptr);

  // A refused insertion leaves no grabber; a failed factory answers its result.
  root.graph["InsertVideoNode"] = false;
  // Counted after the earlier grabber was freed, so an equal number below means that the grabber
  // made for the refused insertion was released.
  const int before = FakeObject::live.load();
  EXPECT_EQ(objects->recv->SetDataCallback(h, true), kFail);
  EXPECT_EQ(h->dataGrabber, nullptr);
  EXPECT_EQ(FakeObject::live.load(), before);
  EXPECT_EQ(root.model.Outputs(GraphModel::kVideo, channel), direct);
  root.graph.clear();
  root.fail["CreateVideoDataGrabber"] = kRefused;
  EXPECT_EQ(objects->recv->SetDataCallback(h, true), kRefused);
  root.fail.clear();
}

TEST_F(VeneerVideo2, TheReceiveOutputConnectsToTheSendChannel) {
  Veneer::CVeneer_VideoRecvChannel2_Unit* h = objects->recvHandle;
  Veneer::CVeneer_VideoSendChannel2_Unit* s = objects->sendHandle;
  struct Row {
    const char* name;
    const char* routine;
    bool refused;
    HRESULT (*call)(Objects& o);
  };
  const Row rows[] = {
      {"connect", "ConnectVideo", false, [](Objects& o) { return o.recv->ConnectToSend(o.recvHandle, o.sendHandle); }},
      {"connect refused", "ConnectVideo", true, [](Objects& o) { return o.recv->ConnectToSend(o.recvHandle, o.sendHandle); }},
      {"disconnect", "DisconnectVideo", false, [](Objects& o) { return o.recv->DisconnectFromSend(o.recvHandle, o.sendHandle); }},
      {"disconnect refused", "DisconnectVideo", true, [](Objects& o) { return o.recv->DisconnectFromSend(o.recvHandle, o.sendHandle); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    root.log.Clear();
    // The routine's answer is set for both cases. A refusal by the root becomes kFail, but the
    // call is still made and recorded.
    root.graph[row.routine] = !row.refused;
    EXPECT_EQ(row.call(*objects), row.refused ? kFail : 0);
    // The receive tee goes straight to the send channel's own interface and not to the input of
    // its suite.
    EXPECT_EQ(RootCalls(), (std::vector<Call>{{"Root", -1, row.routine, Words(h->outputTee, s->channel)}}));
    root.graph.clear();
  }
}

// ---- The suite ----

// A layout with `count` regions whose values tell their index and the count.
struct LayoutWithRegions {
  explicit LayoutWithRegions(uint32_t count, bool withArray = true) {
    // The record bytes run from 0x40 upwards, so each position has its own value and a shifted or
    // shortened copy would not compare equal.
    for (uint32_t i = 0; i < sizeof(layout.record); ++i) layout.record[i] = static_cast<uint8_t>(0x40 + i);
    // Each region carries the count and its own index. A layout of five holds {5,0} to {5,4}, so
    // one region is enough to tell which layout it came from and whether it is in its place.
    for (uint32_t i = 0; i < count; ++i) regions.push_back({static_cast<int32_t>(count), static_cast<int32_t>(i)});
    // The layout points into this object's vector, so the object has to stay in place until the
    // call that uses it has returned. Without the array the pointer is null although the count is
    // not.
    layout.regions = withArray ? regions.data() : nullptr;
    layout.regionCount = count;
  }
  Veneer::SuiteLayout layout{};
  std::vector<Veneer::SuiteRegion> regions;
};

// Calls on the root are recorded under the name "Root" with slot -1, as it has no numbered
// interface. This builds such an entry for comparison.
Call Root(const char* name, std::vector<uintptr_t> args = {}) { return {"Root", -1, name, std::move(args)}; }

TEST_F(VeneerVideo2, TheSuiteMakesAndConnectsItsNodesInOrderBeforeTheChannelTakesItsOutput) {
  root.log.Clear();
  Veneer::CVeneer_VideoSendChannel2_Unit* send = nullptr;
  ASSERT_EQ(objects->send->CreateSendChannel2(51, 0x61, 0x62, &send), 0);
  Veneer::CVeneer_H323Suit_Unit& suite = send->suite;
  // Looks up the number noted when the factory last made a node. This second suite was built after
  // the fixture's, so the numbers are those of its nodes.
  auto w = [&](const char* name) { return root.madeWords.at(name); };
  // All nodes are made first and then connected, and the output reaches the channel last. The
  // camera's way runs from the input tee through branch B, placement, data grabber, mix node and
  // output node to the channel. Branch A hangs on the tee as well but does not feed the placement
  // yet; shared-screen content switches it in. The session's call is not listed because this log
  // is filtered to the root.
  const std::vector<Call> want = {
      Root("CreateASData2VideoFrameConverter", Words(static_cast<Pelam::IASRegionSelector*>(&suite.converterHandle),
                                                     static_cast<void*>(nullptr))),
      Root("CreateASDataGrabber", Words(static_cast<Pelam::IASDataCB_RealTime*>(&suite))),
      Root("CreateVideoTee"),
      Root("CreateSuiteBranchA"),
      Root("CreateSuiteBranchB"),
      Root("CreatePlacementNode", Words(static_cast<void*>(nullptr))),
      Root("CreateVideoDataGrabber", Words(static_cast<Pelam::IVideoDataCB_RealTime*>(&suite))),
      Root("CreateSuiteMixNode", Words(static_cast<void*>(nullptr))),
      Root("CreateSuiteOutputNode", Words(static_cast<void*>(nullptr))),
      Root("ConnectAS", {w("CreateASDataGrabber"), w("CreateASData2VideoFrameConverter")}),
      Root("ConnectVideo", {w("CreateVideoTee"), w("CreateSuiteBranchA")}),
      Root("ConnectVideo", {w("CreateVideoTee"), w("CreateSuiteBranchB")}),
      Root("ConnectVideo", {w("CreateSuiteBranchB"), w("CreatePlacementNode")}),
      Root("ConnectVideo", {w("CreatePlacementNode"), w("CreateVideoDataGrabber")}),
      Root("ConnectVideo", {w("CreateVideoDataGrabber"), w("CreateSuiteMixNode")}),
      Root("ConnectVideo", {w("CreateSuiteMixNode"), w("CreateSuiteOutputNode")}),
      Root("ConnectVideo", {w("CreateSuiteOutputNode"), ToWord(send->channel)}),
  };
  EXPECT_EQ(RootCalls(), want);
  EXPECT_EQ(root.log.Of("ISuiteBranchNode"), (std::vector<Call>{{"ISuiteBranchNode", 3, "Op3", {30}}}));
  EXPECT_EQ(root.log.Of("ISuiteBranchNode").size(), 1u);  // branch A only
  // The fields hold the nodes (or their ports) the graph was made of.
  EXPECT_EQ(ToWord(suite.asInput), w("CreateASDataGrabber"));
  EXPECT_EQ(ToWord(suite.inputPort), w("CreateVideoTee"));
  EXPECT_EQ(ToWord(suite.asBranchOutput), w("CreateSuiteBranchA"));
  EXPECT_EQ(ToWord(suite.cameraBranchOutput), w("CreateSuiteBranchB"));
  EXPECT_EQ(ToWord(suite.placementNode), w("CreatePlacementNode"));
  EXPECT_EQ(ToWord(suite.mixNode), w("CreateSuiteMixNode"));
  EXPECT_EQ(ToWord(suite.outputNode), w("CreateSuiteOutputNode"));
  // The same number as the field before it, because the fake node has a single interface. The
  // suite holds the two as separate fields with a reference for each.
  EXPECT_EQ(ToWord(suite.outputPort), w("CreateSuiteOutputNode"));
  EXPECT_EQ(ToWord(suite.converterHandle.converter), w("CreateASData2VideoFrameConverter"));
  // The suite reports through this pointer to the handle that contains it. That is how a callback
  // on the suite reaches the observer with the handle's channel id.
  EXPECT_EQ(suite.sink, static_cast<Veneer::CVeneer_H323Suit_Unit_Sink*>(send));
  EXPECT_EQ(Veneer::SuiteInput(send), suite.inputPort);
  EXPECT_EQ(Veneer::SuiteASInput(send), suite.asInput);
  EXPECT_EQ(objects->send->DestroySendChannel2(send), 0);
}

// Whatever step fails, the creation answers 0x80000001 and every node made so far is released.
TEST_F(VeneerVideo2, AFailingSuiteStepReleasesEverythingItMade) {
  struct Row {
    const char* name;
    const char* factory;  // the failing factory, or null
    const char* graph;    // the refused graph routine, or null
  };
  // The rows follow the order in which the suite is built, so each later row has more nodes to
  // give back. The refused ConnectAS comes after all nine nodes were made.
  const Row rows[] = {
      {"converter", "CreateASData2VideoFrameConverter", nullptr},
      {"AS grabber", "CreateASDataGrabber", nullptr},
      {"input tee", "CreateVideoTee", nullptr},
      {"AS branch", "CreateSuiteBranchA", nullptr},
      {"camera branch", "CreateSuiteBranchB", nullptr},
      {"placement", "CreatePlacementNode", nullptr},
      {"data grabber", "CreateVideoDataGrabber", nullptr},
      {"mix node", "CreateSuiteMixNode", nullptr},
      {"output node", "CreateSuiteOutputNode", nullptr},
      {"AS connection", nullptr, "ConnectAS"},
      {"video connection", nullptr, "ConnectVideo"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.factory != nullptr) root.fail[row.factory] = kRefused;
    if (row.graph != nullptr) root.graph[row.graph] = false;
    root.log.Clear();
    const int before = FakeObject::live.load();
    // Not null at the start, so the null checked below has to be written by the failing creation.
    auto* send = reinterpret_cast<Veneer::CVeneer_VideoSendChannel2_Unit*>(8);
    // The factories refuse with kRefused, yet the answer is kFail: the suite reports that it could
    // not be built and not which step failed.
    EXPECT_EQ(objects->send->CreateSendChannel2(52, 0, 0, &send), kFail);
    EXPECT_EQ(send, nullptr);
    EXPECT_EQ(FakeObject::live.load(), before);
    EXPECT_TRUE(root.log.Of("IVideoSession2").empty());  // no channel is asked for
    root.fail.clear();
    root.graph.clear();
  }
  // Without a session nothing is made.
  auto* shared = dynamic_cast<Veneer::CVeneer_VideoSharedData2*>(objects->video2Engine);
  // Taken out for one call and put back, as the fixture's handles and engine still depend on it
  // when they are destroyed.
  Pelam::IVideoSession2* session = shared->session;
  shared->session = nullptr;
  root.log.Clear();
  Veneer::CVeneer_VideoSendChannel2_Unit* send = nullptr;
  EXPECT_EQ(objects->send->CreateSendChannel2(53, 0, 0, &send), kFail);
  // The session is checked before the suite is started, so not one node is made in vain.
  EXPECT_EQ(root.log.Size(), 0u);
  shared->session = session;
}

// The suite keeps the record as given and its regions in an array that only grows; the picture
// is placed by the helper's rectangle; the channel gets the layout and its values.
TEST_F(VeneerVideo2, TheLayoutKeepsItsRegionsInAGrowingArrayAndPlacesThePicture) {
  Veneer::CVeneer_H323Suit_Unit& suite = Suite();
  Veneer::CVeneer_VideoSendChannel2_Unit* h = objects->sendHandle;
  root.helperAnswer = 0;
  root.helperOut[0] = 11;
  root.helperOut[1] = 12;
  root.helperOut[2] = 640;
  root.helperOut[3] = 360;

  // Stored by the script below, because the record handed to the channel belongs to the facade and
  // its address is not known to the test.
  uintptr_t capabilities = 0;  // where the channel's capability record was
  root.made.at("Channel")->SetScript([&](const Call& c) {
    if (c.slot == 6) capabilities = c.args[0];
    return HRESULT{0};
  });
  LayoutWithRegions five(5);
  root.log.Clear();
  ASSERT_EQ(objects->send->SetSuiteLayout(h, &five.layout, 1, 0x77, 2), 0);
  EXPECT_EQ(suite.layoutSet, 1);
  EXPECT_EQ(std::memcmp(suite.layout, five.layout.record, sizeof(suite.layout)), 0);
  // The capacity follows the first layout exactly: five regions, room for five. It is an ASSERT
  // because the next lines read the last of them.
  ASSERT_EQ(suite.regionCapacity, 5u);
  EXPECT_EQ(suite.regionCount, 5u);
  EXPECT_EQ(suite.regions[4].first, 5);
  EXPECT_EQ(suite.regions[4].second, 4);
  // The picture is placed before the channel hears of the layout. The three values 1, 0x77 and 2
  // go to the helper in the caller's order. The channel gets them after the record as separate
  // settings, with slot 9 called before slot 8. Both layout flags are still 0 here.
  const std::vector<Call> want = {
      Root("HelperOp2", Words(suite.layout, suite.regions, 5, 1, 0x77, 2, 0, 0)),
      {"ISuitePlacementNode", 3, "Op3", {11, 12, 640, 360}},
      {"IVideoSendChannel2", 6, "SetCapabilities", {capabilities}},
      {"IVideoSendChannel2", 7, "SetContentRateOption", {1}},
      {"IVideoSendChannel2", 9, "SetCapabilityFlags", {0x77}},
      {"IVideoSendChannel2", 8, "SetVideo1080Allowed", {2}},
  };
  EXPECT_EQ(root.log.All(), want);
  // The channel is given a record of the facade's own, not the caller's layout.
  EXPECT_NE(capabilities, ToWord(&five.layout));

  const Veneer::SuiteRegion* array = suite.regions;
  LayoutWithRegions three(3);
  // Three regions fit into the room for five, so the array is used again: same address, same
  // capacity, and a smaller count to tell how many entries hold.
  ASSERT_EQ(objects->send->SetSuiteLayout(h, &three.layout, 1, 0x77, 2), 0);
  EXPECT_EQ(suite.regions, array);
  EXPECT_EQ(suite.regionCapacity, 5u);
  EXPECT_EQ(suite.regionCount, 3u);
  EXPECT_EQ(suite.regions[2].first, 3);

  LayoutWithRegions seven(7);
  // Seven do not fit into five, so a larger array takes over and the capacity becomes 7.
  ASSERT_EQ(objects->send->SetSuiteLayout(h, &seven.layout, 1, 0x77, 2), 0);
  EXPECT_EQ(suite.regionCapacity, 7u);
  EXPECT_EQ(suite.regionCount, 7u);
  EXPECT_EQ(suite.regions[6].second, 6);

  LayoutWithRegions none(4, false);  // a count without an array
  root.log.Clear();
  ASSERT_EQ(objects->send->SetSuiteLayout(h, &none.layout, 3, 0x78, 4), 0);
  // A count of 4 without an array counts as no regions. The array is given up, the capacity
  // returns to 0, and the helper gets null with a count of 0.
  EXPECT_EQ(suite.regions, nullptr);
  EXPECT_EQ(suite.regionCapacity, 0u);
  EXPECT_EQ(suite.regionCount, 0u);
  EXPECT_EQ(root.log.All()[0], Root("HelperOp2", Words(suite.layout, static_cast<void*>(nullptr), 0, 3, 0x78, 4, 0, 0)));

  // The channel's refusal of the layout is the answer; the suite keeps what it was given.
  root.made.at("Channel")->SetScript([](const Call& c) { return c.slot == 6 ? kRefused : HRESULT{0}; });
  root.log.Clear();
  // The regions are stored anew although the array was just given up, and the picture's values are
  // kept as well. After the refusal in slot 6 the three calls that normally follow are left out,
  // so the channel sees a single call.
  EXPECT_EQ(objects->send->SetSuiteLayout(h, &five.layout, 5, 0x79, 6), kRefused);
  EXPECT_EQ(suite.layoutByte1, 5);
  EXPECT_EQ(suite.regionCount, 5u);
  EXPECT_TRUE(root.log.Of("IVideoSendChannel2").size() == 1u);
}

// A flag is stored and the picture placed again before the channel is told; a helper that
// cannot place leaves the placement as it was; nothing is placed before a layout was given.
TEST_F(VeneerVideo2, LayoutFlagsPlaceAgainAndAFailingHelperKeepsThePlacement) {
  Veneer::CVeneer_H323Suit_Unit& suite = Suite();
  Veneer::CVeneer_VideoSendChannel2_Unit* h = objects->sendHandle;
  root.log.Clear();
  // Without a layout the flag is stored and told to the channel, but the helper is not asked. The
  // stored value shows up in the next expected list.
  EXPECT_EQ(objects->send->SetLayoutFlagA(h, 1), 0);
  EXPECT_EQ(root.log.All(), (std::vector<Call>{{"IVideoSendChannel2", 10, "SetContentSizeOption", {1}}}));

  LayoutWithRegions two(2);
  root.helperAnswer = 0;
  ASSERT_EQ(objects->send->SetSuiteLayout(h, &two.layout, 1, 2, 3), 0);
  root.log.Clear();
  EXPECT_EQ(objects->send->SetLayoutFlagB(h, 1), 0);
  // The last two values are the flags: the first is 1 from the call before the layout was given,
  // the second from this one. The rectangle is all zeros because the test did not set the helper's
  // outputs.
  const std::vector<Call> want = {Root("HelperOp2", Words(suite.layout, suite.regions, 2, 1, 2, 3, 1, 1)),
                                  {"ISuitePlacementNode", 3, "Op3", {0, 0, 0, 0}},
                                  {"IVideoSendChannel2", 11, "SetContentMotion", {1}}};
  EXPECT_EQ(root.log.All(), want);

  // Clearing both flags (as a source connected to the suite's input does).
  root.log.Clear();
  EXPECT_EQ(Veneer::ClearSuiteFlags(h), 0);
  EXPECT_EQ(suite.layoutFlagA, 0);
  EXPECT_EQ(suite.layoutFlagB, 0);
  EXPECT_EQ(root.log.Of("IVideoSendChannel2"),
            (std::vector<Call>{{"IVideoSendChannel2", 10, "SetContentSizeOption", {0}},
                               {"IVideoSendChannel2", 11, "SetContentMotion", {0}}}));

  // From here on the helper fails. The layout is already set, so the flag, the new layout and the
  // shared-screen frame each ask it once, and none of them may move the placement.
  root.helperAnswer = kNoInterface;
  root.log.Clear();
  EXPECT_EQ(objects->send->SetLayoutFlagA(h, 1), 0);
  EXPECT_EQ(objects->send->SetSuiteLayout(h, &two.layout, 1, 2, 3), 0);
  const Pelam::PelamRect visible{0, 0, 1920, 1080};
  EXPECT_EQ(suite.OnFrameData(1, nullptr, 0, nullptr, &visible, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(root.log.Of("Root").size(), 3u);  // the helper was asked each time
  EXPECT_TRUE(root.log.Of("ISuitePlacementNode").empty());
  // The crop window would come from the helper as well, so it keeps its initial 0.
  EXPECT_EQ(suite.converterHandle.cropWidth, 0);
}

// Shared-screen frames size the embedded converter's crop window and the placement through the
// helper's operation 3, once a layout was given.
TEST_F(VeneerVideo2, SharedScreenFramesSizeTheConverterAndThePlacement) {
  Veneer::CVeneer_H323Suit_Unit& suite = Suite();
  const Pelam::PelamRect visible{0, 0, 1920, 1080};
  // Delivers one shared-screen frame on which just the visible rectangle is set. The suite reads
  // no more than that for its sizing, so the other pointers may be null.
  auto frame = [&] { return suite.OnFrameData(1, nullptr, 0, nullptr, &visible, nullptr, 0, nullptr, 0); };
  root.helperAnswer = 0;
  root.log.Clear();
  EXPECT_EQ(frame(), 0);
  EXPECT_EQ(suite.OnFrameData(1, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
  // Covers both calls above: one had a size but no layout to go with it, the other no size at all.
  EXPECT_EQ(root.log.Size(), 0u);  // no layout yet; no visible size

  LayoutWithRegions one(1);
  ASSERT_EQ(objects->send->SetSuiteLayout(objects->sendHandle, &one.layout, 7, 8, 9), 0);
  root.helperOut[0] = 960;
  root.helperOut[1] = 540;
  root.helperOut[2] = 5;
  root.helperOut[3] = 6;
  root.log.Clear();
  EXPECT_EQ(frame(), 0);
  // The helper gets the visible size, 1920 by 1080, after the layout's own values. All four of its
  // results go to the placement, and the first two also become the converter's crop window, here
  // 960 by 540.
  const std::vector<Call> want = {Root("HelperOp3", Words(suite.layout, suite.regions, 1, 7, 8, 9, 0, 0, 1920, 1080)),
                                  {"ISuitePlacementNode", 3, "Op3", {960, 540, 5, 6}}};
  EXPECT_EQ(root.log.All(), want);
  EXPECT_EQ(suite.converterHandle.cropWidth, 960);
  EXPECT_EQ(suite.converterHandle.cropHeight, 540);
}

// The converter's mode and pan commands reach the suite's own converter handle, which is the
// engine converter's region selector.
TEST_F(VeneerVideo2, ConverterModeAndPanCommandsReachTheEmbeddedConverter) {
  Veneer::CVeneer_H323Suit_Unit& suite = Suite();
  Veneer::CVeneer_VideoSendChannel2_Unit* h = objects->sendHandle;
  // The engine's converter asks this object for its region. What the send channel sets on the
  // embedded handle therefore decides the next SelectRegion.
  EXPECT_EQ(root.selector, static_cast<Pelam::IASRegionSelector*>(&suite.converterHandle));
  root.log.Clear();
  // Outside pan mode a command is accepted with 0 and dropped, so a caller cannot tell from the
  // answer whether it took effect.
  EXPECT_EQ(objects->send->PushConverterCommand(h, 1), 0);  // not in pan mode: not queued
  EXPECT_TRUE(suite.converterHandle.panCommands.empty());
  EXPECT_EQ(objects->send->SetConverterMode(h, 2), 0);
  EXPECT_EQ(suite.converterHandle.cropMode, 2);
  // The repeated 1 is kept and the order stays as given, since two equal commands mean two steps.
  for (uintptr_t command : {1, 1, 3}) EXPECT_EQ(objects->send->PushConverterCommand(h, command), 0);
  EXPECT_EQ(suite.converterHandle.panCommands, (std::list<int32_t>{1, 1, 3}));
  // Mode and commands are state of the handle alone. They take effect when the converter asks for
  // a region.
  EXPECT_EQ(root.log.Size(), 0u);

  // The crop size comes from a shared-screen frame; the next converted frame pans by it.
  LayoutWithRegions one(1);
  root.helperAnswer = 0;
  root.helperOut[0] = 960;
  root.helperOut[1] = 540;
  ASSERT_EQ(objects->send->SetSuiteLayout(h, &one.layout, 0, 0, 0), 0);
  const Pelam::PelamRect visible{0, 0, 1920, 1080};
  EXPECT_EQ(suite.OnFrameData(1, nullptr, 0, nullptr, &visible, nullptr, 0, nullptr, 0), 0);
  const Pelam::PelamSize size{1920, 1080};
  const Pelam::PelamPoint pointer{0, 0};
  Pelam::PelamRect out{};
  // A 960x540 window in the middle of a 1920x1080 frame would start at 480, 270. After the three
  // queued commands it starts at 480, 135, which is a quarter of the crop's height above that. The
  // size stays the crop size.
  EXPECT_EQ(root.selector->SelectRegion(&size, &pointer, nullptr, &out), 0);
  EXPECT_EQ(out.x, 480);
  EXPECT_EQ(out.y, 135);
  EXPECT_EQ(out.width, 960);
  EXPECT_EQ(out.height, 540);
  // In mode 1 a new command is dropped again and the queue holds nothing, so no old step can move
  // the window later.
  EXPECT_EQ(objects->send->SetConverterMode(h, 1), 0);
  EXPECT_EQ(objects->send->PushConverterCommand(h, 4), 0);
  EXPECT_TRUE(suite.converterHandle.panCommands.empty());
}

TEST_F(VeneerVideo2, ASContentSwitchesThePlacementsSourceOnceAndPlacesAgainWhenItEnds) {
  Veneer::CVeneer_H323Suit_Unit& suite = Suite();
  Veneer::CVeneer_VideoSendChannel2_Unit* h = objects->sendHandle;
  const uintptr_t camera = ToWord(suite.cameraBranchOutput);
  const uintptr_t asBranch = ToWord(suite.asBranchOutput);
  const uintptr_t placement = ToWord(suite.placementNode);
  const uintptr_t converter = ToWord(suite.converterHandle.converter);
  const uintptr_t input = ToWord(suite.inputPort);
  LayoutWithRegions one(1);
  root.helperAnswer = 0;
  // Given before the switch, so that the end of the share has a layout with which to place the
  // camera picture again.
  ASSERT_EQ(objects->send->SetSuiteLayout(h, &one.layout, 0, 0, 0), 0);

  root.log.Clear();
  EXPECT_EQ(Veneer::SetSuiteASContent(h, true), 0);
  EXPECT_EQ(suite.asContent, 1);
  EXPECT_EQ(Veneer::SetSuiteASContent(h, true), 0);  // already showing it: nothing more
  EXPECT_EQ(objects->send->SetLayoutFlagA(h, 1), 0);  // no placement while a share is shown
  // The camera branch leaves the placement before the AS branch takes its place, and the converter
  // is joined to the input last. The repeated request and the flag add nothing to this list.
  const std::vector<Call> on = {Root("DisconnectVideo", {camera, placement}), Root("ConnectVideo", {asBranch, placement}),
                                Root("ConnectVideo", {converter, input})};
  EXPECT_EQ(RootCalls(), on);
  EXPECT_TRUE(root.log.Of("ISuitePlacementNode").empty());

  root.log.Clear();
  EXPECT_EQ(Veneer::SetSuiteASContent(h, false), 0);
  EXPECT_EQ(Veneer::SetSuiteASContent(h, false), 0);
  EXPECT_EQ(suite.asContent, 0);
  // The way back undoes the steps in reverse and then places the picture. The flag set during the
  // share was stored, so the helper now gets 1 for it.
  const std::vector<Call> off = {Root("DisconnectVideo", {converter, input}), Root("DisconnectVideo", {asBranch, placement}),
                                 Root("ConnectVideo", {camera, placement}),
                                 Root("HelperOp2", Words(suite.layout, suite.regions, 1, 0, 0, 0, 1, 0))};
  EXPECT_EQ(RootCalls(), off);
  EXPECT_EQ(root.log.Of("ISuitePlacementNode").size(), 1u);

  // A converter that cannot feed the input: the camera branch is put back.
  root.refuseVideo = [&](ITqnUnknown* producer, ITqnUnknown*) { return ToWord(producer) == converter; };
  root.log.Clear();
  EXPECT_EQ(Veneer::SetSuiteASContent(h, true), kFail);
  EXPECT_EQ(suite.asContent, 0);
  // After the refusal the two earlier steps are undone, so the camera feeds the placement as
  // before. The picture is not placed again, because the content state did not change.
  const std::vector<Call> undone = {Root("DisconnectVideo", {camera, placement}), Root("ConnectVideo", {asBranch, placement}),
                                    Root("ConnectVideo", {converter, input}), Root("DisconnectVideo", {asBranch, placement}),
                                    Root("ConnectVideo", {camera, placement})};
  EXPECT_EQ(RootCalls(), undone);
  root.refuseVideo = nullptr;
}

// Observer 7 hears of each change of the sent picture's size, with the channel id first.
class SizeObserver final : public Veneer::VideoEngine2Observer {
 public:
  HRESULT SendRtp(uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT SendRtcp(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT OnRecvEvent0(uint32_t) override { return 0; }
  HRESULT OnRecvEvent1(uint32_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT OnRecvEvent2(uint32_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT OnRecvFrame(uint32_t, const uint8_t*, uint32_t, const Pelam::VideoFormat*, const Pelam::PelamRect*) override {
    return 0;
  }
  HRESULT OnSendEvent0(uint32_t, uintptr_t, uintptr_t) override { return 0; }
  HRESULT OnPictureSizeChanged(uint32_t channelId, const Pelam::PelamSize* size) override {
    // The thread test calls this on its engine thread, so the list is guarded. Sizes returns a
    // copy for the same reason.
    std::lock_guard<std::mutex> g(mu);
    sizes.push_back({channelId, size->width, size->height});
    return kObserverAnswer;
  }
  std::vector<std::vector<int64_t>> Sizes() {
    std::lock_guard<std::mutex> g(mu);
    return sizes;
  }

 private:
  std::mutex mu;
  std::vector<std::vector<int64_t>> sizes;
};

TEST_F(VeneerVideo2, ThePictureSizeIsToldOncePerChangeNotPerFrame) {
  auto* shared = dynamic_cast<Veneer::CVeneer_VideoSharedData2*>(objects->video2Engine);
  SizeObserver sizes;
  shared->observer = &sizes;
  auto* grabber = static_cast<Pelam::IVideoDataCB_RealTime*>(&Suite());
  // Seven frames with four reports. Repeats of a size are not told and the move to 4, 4 at
  // 1280x720 is not a change. A new height alone is one, and so is going back to 640x480, since
  // the comparison is with the last size and not with all sizes seen.
  const Pelam::PelamRect frames[] = {{0, 0, 640, 480},  {0, 0, 640, 480},  {0, 0, 640, 480}, {0, 0, 1280, 720},
                                     {4, 4, 1280, 720}, {0, 0, 1280, 480}, {0, 0, 640, 480}};
  for (const Pelam::PelamRect& rect : frames) EXPECT_EQ(grabber->OnVideoData(nullptr, 0, nullptr, &rect, 0, 0, 0), 0);
  // A frame without a rectangle is accepted and adds no report.
  EXPECT_EQ(grabber->OnVideoData(nullptr, 0, nullptr, nullptr, 0, 0, 0), 0);
  const std::vector<std::vector<int64_t>> want = {
      {kSendId, 640, 480}, {kSendId, 1280, 720}, {kSendId, 1280, 480}, {kSendId, 640, 480}};
  EXPECT_EQ(sizes.Sizes(), want);
  // The observer above is a local of this test, so the engine must not keep it beyond the end of
  // the body.
  shared->observer = &objects->video2Observer;
}

TEST_F(VeneerVideo2, SuitePortsAreKeyedAndAnUnknownOrTakenKeyIsRefused) {
  Veneer::CVeneer_VideoSendChannel2_Unit* h = objects->sendHandle;
  Pelam::ISuiteMixPort* first = Veneer::SuitePort(h, kPortKey);
  ASSERT_NE(first, nullptr);
  const int before = FakeObject::live.load();
  root.log.Clear();
  // A taken key is refused before the mix node is asked for a port. The log stays empty, the first
  // port stays under the key and no object is added.
  EXPECT_EQ(objects->send->AddSuitePort(h, kPortKey), kFail);
  EXPECT_EQ(Veneer::SuitePort(h, kPortKey), first);
  EXPECT_EQ(FakeObject::live.load(), before);
  EXPECT_EQ(root.log.Size(), 0u);

  // A mix node that makes no port: nothing is kept under the key.
  root.made.at("CreateSuiteMixNode")->result = kRefused;
  // The mix node's own failure is reported as kFail, and the key remains free.
  EXPECT_EQ(objects->send->AddSuitePort(h, 6), kFail);
  EXPECT_EQ(Veneer::SuitePort(h, 6), nullptr);
  root.made.at("CreateSuiteMixNode")->result = PELAM_OK;

  const uintptr_t unknown = 99;
  root.log.Clear();
  float x = 0;
  uint8_t flag = 0;
  // An unknown key answers kFail in all five calls and reaches no port, as the empty log shows.
  // This differs from a null handle, which answers kNull.
  EXPECT_EQ(objects->send->RemoveSuitePort(h, unknown), kFail);
  EXPECT_EQ(objects->send->SetSuitePortLayout(h, unknown, 1, 0.f, 0.f, 1.f, 1.f), kFail);
  EXPECT_EQ(objects->send->GetSuitePortLayout(h, unknown, &flag, &x, &x, &x, &x), kFail);
  EXPECT_EQ(objects->send->SuitePortOp6(h, unknown), kFail);
  EXPECT_EQ(objects->send->SuitePortOp7(h, unknown, 1), kFail);
  EXPECT_EQ(root.log.Size(), 0u);

  EXPECT_EQ(objects->send->AddSuitePort(h, 7), 0);
  // Adding makes one object, the port. Removal gives up the last reference to it, so the count
  // returns to its start.
  EXPECT_EQ(FakeObject::live.load(), before + 1);
  EXPECT_EQ(objects->send->RemoveSuitePort(h, 7), 0);
  EXPECT_EQ(FakeObject::live.load(), before);
  EXPECT_EQ(Veneer::SuitePort(h, 7), nullptr);
  EXPECT_EQ(objects->send->RemoveSuitePort(h, 7), kFail);
}

// A still picture: a source made for it is connected to the suite's input, delivers once and is
// taken away again whatever it answered.
TEST_F(VeneerVideo2, AStillPictureIsDeliveredOnceThroughTheSuitesInput) {
  Veneer::CVeneer_VideoSendChannel2_Unit* h = objects->sendHandle;
  const uintptr_t input = ToWord(Suite().inputPort);
  struct Row {
    const char* name;
    HRESULT factory;  // the factory's failure, or 0
    bool refuse;      // the source's connection is refused
    HRESULT still;    // what the source's delivery answers
    HRESULT want;
  };
  // Follows the facade's steps. A failed factory answers its own result, a refused connection
  // kFail, and a failed delivery the source's result.
  const Row rows[] = {{"delivered", 0, false, 0, 0},
                      {"delivery fails", 0, false, kRefused, kRefused},
                      {"connection refused", 0, true, 0, kFail},
                      {"no source", kRefused, false, 0, kRefused}};
  // The connections before any picture was sent. Each row has to end with exactly these.
  const std::vector<GraphModel::Edge> graph = root.model.Edges();
  root.keepStill = true;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.factory != 0) root.fail["CreateStillImageSource"] = row.factory;
    if (row.refuse) root.refuseVideo = [](ITqnUnknown* producer, ITqnUnknown*) { return IsMadeBy(producer, "CreateStillImageSource"); };
    root.stillAnswer = row.still;
    // Without this the row whose factory fails would still find the source of an earlier row and
    // examine an object that is gone.
    root.made.erase("CreateStillImageSource");
    const int before = FakeObject::live.load();
    root.log.Clear();
    EXPECT_EQ(objects->send->PushStillImage(h, 0x5000, 320, 240, 0x66), row.want);
    // The facade let the source go and no connection is left from it: only the test's
    // reference keeps it.
    EXPECT_EQ(root.model.Edges(), graph);
    // The count is asked first because indexing a map inserts the name if it is not there.
    if (FakeObject* source = root.made.count("CreateStillImageSource") ? root.made["CreateStillImageSource"] : nullptr) {
      EXPECT_FALSE(root.model.Linked(source));
      // One reference is left, the test's own from keepStill. The release below frees the source,
      // which the live count then confirms.
      EXPECT_EQ(source->refs.load(), 1);
      source->Release();
    }
    EXPECT_EQ(FakeObject::live.load(), before);
    // The picture's size is used for the format and for a rectangle starting at 0, 0, so the whole
    // 320x240 image is taken. The image and the last argument pass through unchanged.
    std::vector<Call> want = {Root("CreateStillImageSource", Words(0x5000, 1, 1, 320, 240, 0, 0, 320, 240, 30.0f, 0x66,
                                                                   static_cast<void*>(nullptr)))};
    if (row.factory == 0) {
      const uintptr_t source = root.madeWords.at("CreateStillImageSource");
      want.push_back(Root("ConnectVideo", {source, input}));
      // A refused connection ends the sequence: nothing is delivered and there is nothing to
      // disconnect. After a delivery the disconnection follows even if the delivery failed.
      if (!row.refuse) {
        want.push_back({"IStillImageSource", 8, "DeliverOnce", {}});
        want.push_back(Root("DisconnectVideo", {source, input}));
      }
    }
    EXPECT_EQ(root.log.All(), want);
    root.fail.clear();
    root.refuseVideo = nullptr;
    root.stillAnswer = PELAM_OK;
  }
  root.keepStill = false;
}

// ---- Threads ----

// The engine's threads deliver shared-screen frames and sent pictures to the suite while the
// application changes its layout and flags: every helper call sees one whole layout (all its
// regions from the same call), and each size change is told once.
TEST_F(VeneerVideo2, SuiteDataCallbacksRunWhileTheApplicationSetsTheLayout) {
  Veneer::CVeneer_H323Suit_Unit& suite = Suite();
  Veneer::CVeneer_VideoSendChannel2_Unit* h = objects->sendHandle;
  auto* shared = dynamic_cast<Veneer::CVeneer_VideoSharedData2*>(objects->video2Engine);
  SizeObserver sizes;
  shared->observer = &sizes;
  std::atomic<int> torn{0};
  std::atomic<int> seen{0};
  // Runs on the engine thread within the helper call. If the count came from one layout and the
  // regions from another, a region's first value would differ from the count. With a count of 3
  // over regions of a layout of five, for example, it finds 5 where it expects 3.
  root.onHelper3 = [&](const Veneer::SuiteRegion* regions, uint32_t count) {
    seen.fetch_add(1);
    for (uint32_t i = 0; i < count; ++i)
      if (regions[i].first != static_cast<int32_t>(count) || regions[i].second != static_cast<int32_t>(i))
        torn.fetch_add(1);
  };
  root.helperAnswer = 0;
  LayoutWithRegions first(1);
  // A layout exists before the thread starts, so the very first frame already asks the helper.
  ASSERT_EQ(objects->send->SetSuiteLayout(h, &first.layout, 0, 0, 0), 0);

  constexpr int kRounds = 300;
  std::atomic<bool> done{false};
  std::thread engine([&] {
    const Pelam::PelamRect visible{0, 0, 1920, 1080};
    int i = 0;
    while (!done.load()) {
      suite.OnFrameData(1, nullptr, 0, nullptr, &visible, nullptr, 0, nullptr, 0);
      // The width changes between 640 and 642 after every 50 frames, so most frames repeat the
      // last size and have to stay silent.
      const Pelam::PelamRect picture{0, 0, 640 + 2 * (i / 50 % 2), 480};
      static_cast<Pelam::IVideoDataCB_RealTime*>(&suite)->OnVideoData(nullptr, 0, nullptr, &picture, 0, 0, 0);
      ++i;
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    // One to nine regions in turn. The array grows during the first nine rounds and is then
    // rewritten in place with changing counts, which is when a frame could meet a half-changed
    // layout.
    LayoutWithRegions layout(1 + i % 9);
    EXPECT_EQ(objects->send->SetSuiteLayout(h, &layout.layout, 0, i, 0), 0);
    EXPECT_EQ(objects->send->SetLayoutFlagA(h, i % 2), 0);
  }
  while (seen.load() < 10) std::this_thread::yield();
  // Set only after at least ten helper calls were seen, so the check for torn layouts does not
  // pass just because no frame came through.
  done = true;
  engine.join();
  EXPECT_EQ(torn.load(), 0);
  const auto told = sizes.Sizes();
  ASSERT_FALSE(told.empty());
  for (size_t i = 1; i < told.size(); ++i) EXPECT_NE(told[i][1], told[i - 1][1]);  // a change each time
  // The callback refers to locals of this test, so it is removed now that the thread has been
  // joined.
  root.onHelper3 = nullptr;
  shared->observer = &objects->video2Observer;
}

// ---- The capture facade's wiring into the suite and the WCL send channel ----

// A mixer, an engine producer or a capture handle's output feeds the suite's input (the suite's
// flags cleared after it connected) or the WCL send channel, and leaves it again (each connection
// is followed by its disconnection, as the graph holds one connection per pair); a refused
// connection changes nothing else and a null second handle reaches nothing.
TEST_F(VeneerVideo2, CaptureOutputsFeedTheSuiteAndTheWclSendChannel) {
  RecordingVideoEngineObserver videoObserver(&root.log);
  Veneer::VideoEngine* videoEngine = nullptr;
  ASSERT_EQ(Veneer_CreateVideoEngine(&videoObserver, &videoEngine), 0);
  Veneer::VideoCapture* capture = videoEngine->GetCapture();
  auto* shared = dynamic_cast<Veneer::CVeneer_VideoSharedData*>(videoEngine);
  // These three fakes belong to the test, which releases them at the end. They stand for a mixer,
  // an engine producer and a capture output without the engine objects behind them.
  FakeObject* mixerObject = MakeFake<Fake_IVideoMixer>(&root.log, "mixer");
  FakeObject* producer = MakeFake<Fake_IVideoOutput>(&root.log, "producer");
  FakeObject* tee = MakeFake<Fake_IVideoInput>(&root.log, "tee");
  // The two handles are built directly on the engine's shared data instead of through the facade,
  // so their fields can be pointed at the fakes.
  Veneer::VideoMixerHandle mixer(shared);
  mixer.mixer = mixerObject->As<Pelam::IVideoMixer>();
  Veneer::CVeneer_VideoCapture_Unit handle(shared);
  handle.outputTee = tee->Unknown();
  Veneer::CVeneer_VideoSendChannel2_Unit* send = objects->sendHandle;
  Veneer::CVeneer_WCLVideoSendChannel_Unit* wcl = objects->wclSendHandle;
  const uintptr_t input = ToWord(Suite().inputPort);
  const uintptr_t wclChannel = ToWord(static_cast<ITqnUnknown*>(wcl->channel));
  // Both flags start at 1 so that a connection that clears them leaves a visible trace.
  Suite().layoutFlagA = 1;
  Suite().layoutFlagB = 1;

  struct Row {
    const char* name;
    std::function<HRESULT(bool second)> call;  // second: with the second handle, else null
    const char* routine;
    std::vector<uintptr_t> args;
    bool suite;  // a connection to the suite clears its flags
  };
  const uintptr_t mixerWord = ToWord(mixerObject->Unknown());
  const uintptr_t producerWord = ToWord(producer->Unknown());
  const uintptr_t teeWord = ToWord(tee->Unknown());
  // The rows come in pairs, a connection and then its disconnection, and share one graph. Their
  // order matters: a disconnection succeeds because the row before it made the connection.
  const Row rows[] = {
      {"ConnectMixerToSuit", [&](bool s) { return capture->ConnectMixerToSuit(&mixer, s ? send : nullptr); }, "ConnectVideo", {mixerWord, input}, true},
      {"DisconnectMixerFromSuit", [&](bool s) { return capture->DisconnectMixerFromSuit(&mixer, s ? send : nullptr); }, "DisconnectVideo", {mixerWord, input}, false},
      {"ConnectSourceToSuit", [&](bool s) { return capture->ConnectSourceToSuit(producer->Unknown(), s ? send : nullptr); }, "ConnectVideo", {producerWord, input}, true},
      {"DisconnectSourceFromSuit", [&](bool s) { return capture->DisconnectSourceFromSuit(producer->Unknown(), s ? send : nullptr); }, "DisconnectVideo", {producerWord, input}, false},
      {"ConnectSourceToSuit2", [&](bool s) { return capture->ConnectSourceToSuit2(producer->Unknown(), s ? send : nullptr); }, "ConnectVideo", {producerWord, input}, true},
      {"DisconnectSourceFromSuit2", [&](bool s) { return capture->DisconnectSourceFromSuit2(producer->Unknown(), s ? send : nullptr); }, "DisconnectVideo", {producerWord, input}, false},
      {"ConnectToWCLSend", [&](bool s) { return capture->ConnectToWCLSend(&handle, s ? wcl : nullptr); }, "ConnectVideo", {teeWord, wclChannel}, false},
      {"DisconnectFromWCLSend", [&](bool s) { return capture->DisconnectFromWCLSend(&handle, s ? wcl : nullptr); }, "DisconnectVideo", {teeWord, wclChannel}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    root.log.Clear();
    EXPECT_EQ(row.call(false), kNull);
    EXPECT_EQ(root.log.Size(), 0u);

    // Makes the root refuse this routine. The attempt has to be recorded with the right pair, but
    // the flags must not be cleared and the channel must hear nothing.
    root.graph[row.routine] = false;
    EXPECT_EQ(row.call(true), kFail);
    EXPECT_EQ(root.log.Of("Root").back(), Root(row.routine, row.args));
    EXPECT_TRUE(root.log.Of("IVideoSendChannel2").empty());
    root.graph.clear();

    root.log.Clear();
    EXPECT_EQ(row.call(true), 0);
    // Just the last root call is compared, which leaves the facade free to ask the root something
    // before it.
    EXPECT_EQ(root.log.Of("Root").back(), Root(row.routine, row.args));
    // Connected after a connecting row, not connected after a disconnecting one.
    EXPECT_EQ(root.model.IsConnected(GraphModel::kVideo, reinterpret_cast<const void*>(row.args[0]),
                                     reinterpret_cast<const void*>(row.args[1])),
              std::string(row.routine) == "ConnectVideo");
    if (row.suite) {
      EXPECT_EQ(Suite().layoutFlagA, 0);
      EXPECT_EQ(Suite().layoutFlagB, 0);
      EXPECT_EQ(root.log.Of("IVideoSendChannel2"),
                (std::vector<Call>{{"IVideoSendChannel2", 10, "SetContentSizeOption", {0}},
                                   {"IVideoSendChannel2", 11, "SetContentMotion", {0}}}));
      // Raised again by hand, because the next connecting row has to show the clearing anew.
      Suite().layoutFlagA = 1;
      Suite().layoutFlagB = 1;
    } else {
      EXPECT_TRUE(root.log.Of("IVideoSendChannel2").empty());
    }
  }
  // The fields are emptied before the fakes are released, so neither handle is left with a pointer
  // to an object that is gone.
  handle.outputTee = nullptr;
  tee->Release();
  producer->Release();
  mixer.mixer = nullptr;
  mixerObject->Release();
  EXPECT_EQ(Veneer_DestroyVideoEngine(videoEngine), 0);
}

// ---- The suite's graph, and the receive facades' wiring into it ----

// The model's name of an object: the fake it is a face of, else the address itself.
const void* Identity(const void* face) {
  // The model keeps fakes by owner, while the facade holds faces of them. Both sides go through
  // this before they are compared.
  FakeObject* owner = FakeObject::OwnerOf(face);
  return owner != nullptr ? static_cast<const void*>(owner) : face;
}
// What feeds the object in the model, in connection order.
std::vector<const void*> Feeders(GraphModel& model, GraphModel::Kind kind, const void* face) {
  // Edges are walked in the order in which they were made, so the result can be compared as a
  // list. A consumer with no feeders gives an empty one.
  std::vector<const void*> feeders;
  for (const GraphModel::Edge& e : model.Edges())
    if (e.kind == kind && e.consumer == Identity(face)) feeders.push_back(e.producer);
  return feeders;
}

// The graph the suite builds: every node is held by its connections and the suite's ports taken
// of it, nothing else (the data grabber by its connection alone).
TEST_F(VeneerVideo2, TheSuitesNodesAreHeldOnlyByTheirConnectionsAndTheSuitesPorts) {
  FakeObject* channel = FakeObject::OwnerOf(objects->sendHandle->channel);
  auto node = [&](const char* name) { return root.made.at(name); };
  const GraphModel::Kind kAS = GraphModel::kAS;
  const GraphModel::Kind kVideo = GraphModel::kVideo;
  // The same graph as in the creation test, read from the model's state instead of the recorded
  // calls: what is connected now, not what was asked for.
  const std::vector<GraphModel::Edge> want = {
      {kAS, node("CreateASDataGrabber"), node("CreateASData2VideoFrameConverter")},
      {kVideo, node("CreateVideoTee"), node("CreateSuiteBranchA")},
      {kVideo, node("CreateVideoTee"), node("CreateSuiteBranchB")},
      {kVideo, node("CreateSuiteBranchB"), node("CreatePlacementNode")},
      {kVideo, node("CreatePlacementNode"), node("CreateVideoDataGrabber")},
      {kVideo, node("CreateVideoDataGrabber"), node("CreateSuiteMixNode")},
      {kVideo, node("CreateSuiteMixNode"), node("CreateSuiteOutputNode")},
      {kVideo, node("CreateSuiteOutputNode"), channel},
  };
  std::vector<GraphModel::Edge> suiteEdges;
  // The receive channel's connection to its own tee is in the same model and does not belong to
  // the suite, so it is left out.
  for (const GraphModel::Edge& e : root.model.Edges())
    if (e.consumer != Identity(objects->recvHandle->outputTee)) suiteEdges.push_back(e);
  EXPECT_EQ(suiteEdges, want);

  struct Row {
    const char* factory;
    int ports;  // the suite's fields that hold a reference on the node
  };
  const Row rows[] = {{"CreateASData2VideoFrameConverter", 1},  // the converter handle's
                      {"CreateASDataGrabber", 1},               // asInput
                      {"CreateVideoTee", 1},                    // inputPort
                      {"CreateSuiteBranchA", 1},                // asBranchOutput
                      {"CreateSuiteBranchB", 1},                // cameraBranchOutput
                      {"CreatePlacementNode", 1},               // placementNode
                      {"CreateVideoDataGrabber", 0},
                      {"CreateSuiteMixNode", 1},     // mixNode
                      {"CreateSuiteOutputNode", 2}};  // outputNode, outputPort
  for (const Row& row : rows) {
    SCOPED_TRACE(row.factory);
    // A connection holds a reference on its consumer, so a node's count is the number of its
    // feeders plus the suite's fields. The output node has one feeder and two fields, hence 3; the
    // input tee has no feeder and one field, hence 1.
    EXPECT_EQ(node(row.factory)->refs.load(), root.model.Feeding(node(row.factory)) + row.ports);
  }
  // Spelled out for the one node without a field: its single reference comes from the placement's
  // connection to it, so it goes away when that connection does.
  EXPECT_EQ(node("CreateVideoDataGrabber")->refs.load(), 1);
}

// A share connected to a suite shows there: the AS branch feeds the placement instead of the
// camera branch and the converter feeds the suite's input, only once the share reaches the
// suite's AS input and only until it no longer does. A refused connection or disconnection
// leaves the suite as it was.
TEST_F(VeneerVideo2, ASharesConnectionSwitchesTheSuiteToASContentOnlyAfterItChanged) {
  RecordingASEngineObserver asObserver(&root.log);
  Veneer::ASEngine* asEngine = nullptr;
  ASSERT_EQ(Veneer_CreateASEngine(&asObserver, &asEngine), 0);
  Veneer::ASRecvChannel* ar = asEngine->GetRecvChannel();
  Veneer::ASVideoRecvChannel* avr = asEngine->GetVideoRecvChannel();
  Veneer::CVeneer_ASRecvChannel_Unit* as = nullptr;
  Veneer::CVeneer_ASVideoRecvChannel_Unit* asVideo = nullptr;
  // Both kinds of share come from the same engine and go through the same steps below, first one
  // and then the other on one suite.
  ASSERT_EQ(ar->CreateRecvChannel(31, 0, 0, 0, &as), 0);
  ASSERT_EQ(avr->CreateVideoRecvChannel(32, 0, 0, &asVideo), 0);
  Veneer::CVeneer_H323Suit_Unit& suite = Suite();
  Veneer::CVeneer_VideoSendChannel2_Unit* send = objects->sendHandle;
  const void* camera = Identity(suite.cameraBranchOutput);
  const void* asBranch = Identity(suite.asBranchOutput);
  const void* converter = suite.converterHandle.converter;

  struct Row {
    const char* name;
    std::function<HRESULT(Veneer::CVeneer_VideoSendChannel2_Unit*)> connect;
    std::function<HRESULT(Veneer::CVeneer_VideoSendChannel2_Unit*)> disconnect;
    ITqnUnknown* outputTee;
  };
  const Row rows[] = {
      {"AS receive", [&](auto* s) { return ar->ConnectToSuit(as, s); }, [&](auto* s) { return ar->DisconnectFromSuit(as, s); }, as->outputTee},
      {"AS-video receive", [&](auto* s) { return avr->ConnectToSuit(asVideo, s); }, [&](auto* s) { return avr->DisconnectFromSuit(asVideo, s); }, asVideo->outputTee},
  };
  // The suite shows the camera: its branch alone feeds the placement, the converter nothing.
  auto showsCamera = [&] {
    EXPECT_EQ(suite.asContent, 0);
    EXPECT_EQ(Feeders(root.model, GraphModel::kVideo, suite.placementNode), std::vector<const void*>{camera});
    EXPECT_FALSE(root.model.IsConnected(GraphModel::kVideo, converter, suite.inputPort));
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    showsCamera();
    EXPECT_EQ(row.connect(nullptr), kNull);
    EXPECT_EQ(row.disconnect(nullptr), kNull);

    // The refusal is set on the consumer in the model, so the connection itself fails and the
    // switch must not begin. Edges and content state are then compared with those from before.
    root.model.Refuse(suite.asInput);
    std::vector<GraphModel::Edge> before = root.model.Edges();
    EXPECT_EQ(row.connect(send), kFail);
    EXPECT_EQ(root.model.Edges(), before);
    showsCamera();
    root.model.ClearRefusals();

    root.log.Clear();
    EXPECT_EQ(row.connect(send), 0);
    EXPECT_TRUE(root.model.IsConnected(GraphModel::kAS, row.outputTee, suite.asInput));
    EXPECT_EQ(suite.asContent, 1);
    // Exactly one feeder: the AS branch has taken the camera's place and does not feed the
    // placement beside it.
    EXPECT_EQ(Feeders(root.model, GraphModel::kVideo, suite.placementNode), std::vector<const void*>{asBranch});
    EXPECT_TRUE(root.model.IsConnected(GraphModel::kVideo, converter, suite.inputPort));
    std::vector<Call> calls = RootCalls();
    // Only the first two calls are compared below, and this guards the indexing.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], Root("ConnectAS", Words(row.outputTee, suite.asInput)));  // the share first
    EXPECT_EQ(calls[1], Root("DisconnectVideo", Words(suite.cameraBranchOutput, suite.placementNode)));

    // The share stays connected when the root refuses, so the suite has to go on showing it. A
    // switch back to the camera here would leave a connected share that is not visible.
    root.graph["DisconnectAS"] = false;
    before = root.model.Edges();
    EXPECT_EQ(row.disconnect(send), kFail);
    EXPECT_EQ(root.model.Edges(), before);
    EXPECT_EQ(suite.asContent, 1);
    root.graph.clear();

    root.log.Clear();
    EXPECT_EQ(row.disconnect(send), 0);
    EXPECT_FALSE(root.model.IsConnected(GraphModel::kAS, row.outputTee, suite.asInput));
    showsCamera();
    calls = RootCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1], Root("DisconnectAS", Words(row.outputTee, suite.asInput)));  // after IsASConnected
    // Once the share is gone the converter leaves the suite's input first. This is the same order
    // as when the content is switched off directly.
    EXPECT_EQ(calls[2], Root("DisconnectVideo", Words(converter, suite.inputPort)));

    before = root.model.Edges();
    // The second disconnection fails without moving an edge, so it cannot switch the suite a
    // second time.
    EXPECT_EQ(row.disconnect(send), kFail);  // no longer connected
    EXPECT_EQ(root.model.Edges(), before);
    showsCamera();
  }
  // By now both shares are disconnected. The channel handles go before the engine that made them.
  EXPECT_EQ(avr->DestroyRecvChannel(asVideo), 0);
  EXPECT_EQ(ar->DestroyRecvChannel(as), 0);
  EXPECT_EQ(Veneer_DestroyASEngine(asEngine), 0);
}

// The video receive channel's output feeds a suite port by key or the suite's input; a source
// on the input stands for the picture, so the suite's two layout flags are cleared (stored and
// told to the channel) once it is connected, and not when a port is. An unknown key, a refused
// connection and a second disconnection answer 0x80000001 with the graph and the flags as they
// were; a null send handle 0x80000003.
TEST_F(VeneerVideo2, TheVideoReceiveOutputFeedsASuitePortOrTheSuitesInput) {
  RecordingVideoEngineObserver videoObserver(&root.log);
  Veneer::VideoEngine* videoEngine = nullptr;
  ASSERT_EQ(Veneer_CreateVideoEngine(&videoObserver, &videoEngine), 0);
  Veneer::VideoRecvChannel* vr = videoEngine->GetRecvChannel();
  Veneer::CVeneer_VideoRecvChannel_Unit* video = nullptr;
  ASSERT_EQ(vr->CreateRecvChannel(33, 0, 0, &video), 0);
  Veneer::CVeneer_H323Suit_Unit& suite = Suite();
  Veneer::CVeneer_VideoSendChannel2_Unit* send = objects->sendHandle;
  const uintptr_t unknownKey = 77;

  // Both targets share one signature, so the row for the suite's input takes a key and ignores it.
  struct Row {
    const char* name;
    std::function<HRESULT(Veneer::CVeneer_VideoSendChannel2_Unit*, uintptr_t key)> connect;
    std::function<HRESULT(Veneer::CVeneer_VideoSendChannel2_Unit*, uintptr_t key)> disconnect;
    // The port is looked up while the table is built, so it has to exist by then. The fixture adds
    // it under kPortKey.
    const void* consumer;
    bool clearsFlags;
  };
  const Row rows[] = {
      {"suite port", [&](auto* s, uintptr_t k) { return vr->ConnectToSuitPort(video, s, k); },
       [&](auto* s, uintptr_t k) { return vr->DisconnectFromSuitPort(video, s, k); }, Veneer::SuitePort(send, kPortKey), false},
      {"suite input", [&](auto* s, uintptr_t) { return vr->ConnectToSuit(video, s); },
       [&](auto* s, uintptr_t) { return vr->DisconnectFromSuit(video, s); }, suite.inputPort, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Raised at the start of each row, so the port row can show that they stay and the input row
    // that they are cleared.
    suite.layoutFlagA = 1;
    suite.layoutFlagB = 1;
    root.log.Clear();
    EXPECT_EQ(row.connect(nullptr, kPortKey), kNull);
    EXPECT_EQ(row.disconnect(nullptr, kPortKey), kNull);
    EXPECT_EQ(root.log.Size(), 0u);

    std::vector<GraphModel::Edge> before = root.model.Edges();
    // The model refuses connections to this consumer. The call has to fail before the flags are
    // touched and before the channel is told anything.
    root.model.Refuse(row.consumer);
    EXPECT_EQ(row.connect(send, kPortKey), kFail);
    root.model.ClearRefusals();
    EXPECT_EQ(root.model.Edges(), before);
    EXPECT_EQ(suite.layoutFlagA, 1);
    EXPECT_EQ(suite.layoutFlagB, 1);
    EXPECT_TRUE(root.log.Of("IVideoSendChannel2").empty());

    root.log.Clear();
    EXPECT_EQ(row.connect(send, kPortKey), 0);
    EXPECT_TRUE(root.model.IsConnected(GraphModel::kVideo, video->outputTee, row.consumer));
    EXPECT_EQ(suite.layoutFlagA, row.clearsFlags ? 0 : 1);
    EXPECT_EQ(suite.layoutFlagB, row.clearsFlags ? 0 : 1);
    const std::vector<Call> told = {{"IVideoSendChannel2", 10, "SetContentSizeOption", {0}},
                                    {"IVideoSendChannel2", 11, "SetContentMotion", {0}}};
    // The port row expects no call to the channel at all. For the input row both settings are
    // told, with the new value 0.
    EXPECT_EQ(root.log.Of("IVideoSendChannel2"), row.clearsFlags ? told : std::vector<Call>{});

    before = root.model.Edges();
    // A pair can be connected once. The second attempt answers kFail and leaves the existing
    // connection in place, so the disconnection after it still succeeds.
    EXPECT_EQ(row.connect(send, kPortKey), kFail);  // already fed
    EXPECT_EQ(root.model.Edges(), before);
    EXPECT_EQ(row.disconnect(send, kPortKey), 0);
    EXPECT_FALSE(root.model.IsConnected(GraphModel::kVideo, video->outputTee, row.consumer));
    before = root.model.Edges();
    EXPECT_EQ(row.disconnect(send, kPortKey), kFail);
    EXPECT_EQ(root.model.Edges(), before);
  }
  // A port key the suite does not have.
  const std::vector<GraphModel::Edge> before = root.model.Edges();
  root.log.Clear();
  // The key is looked up before the root is asked, so neither call appears in its log.
  EXPECT_EQ(vr->ConnectToSuitPort(video, send, unknownKey), kFail);
  EXPECT_EQ(vr->DisconnectFromSuitPort(video, send, unknownKey), kFail);
  EXPECT_EQ(root.model.Edges(), before);
  EXPECT_TRUE(RootCalls().empty());
  EXPECT_EQ(vr->DestroyRecvChannel(video), 0);
  EXPECT_EQ(Veneer_DestroyVideoEngine(videoEngine), 0);
}

// The channel reads a whole capability record; the layout's 36-byte record is its nine leading
// fields. The channel gets exactly those with the rest zero, read from a record of the facade's
// own: a layout allocated to its exact size is never read past (ASan).
TEST_F(VeneerVideo2, TheChannelGetsTheLayoutsRecordAsTheLeadingFieldsOfACapabilityRecord) {
  Veneer::CVeneer_VideoSendChannel2_Unit* h = objects->sendHandle;
  Pelam::H241Capabilities seen{};
  uintptr_t seenAt = 0;
  // Copies a whole capability record from the address the channel got. If that address were the
  // caller's shorter layout record, this read would run past its end, which ASan reports.
  root.made.at("Channel")->SetScript([&](const Call& c) {
    if (c.slot == 6) {
      seenAt = c.args[0];
      std::memcpy(&seen, reinterpret_cast<const void*>(c.args[0]), sizeof(seen));
    }
    return HRESULT{0};
  });
  struct Row {
    const char* name;
    uint32_t fields[9];  // mode, profile, level, max bitrate, the five custom values
    uint32_t regions;
  };
  // The row with every bit set shows that no field is cut or converted, and that nothing spills
  // into the fields after the ninth, which have to stay 0. The row with regions shows that these
  // do not appear in the record.
  const Row rows[] = {
      {"baseline", {0, 66, 40, 1920000, 0, 0, 0, 0, 0}, 0},
      {"custom values with regions", {1, 100, 51, 6000000, 245, 33, 12, 200, 490}, 3},
      {"every bit set", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                         0xFFFFFFFFu, 0xFFFFFFFFu},
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Allocated on the heap at its exact size, so that a read beyond it falls outside the block
    // and is detected.
    auto layout = std::make_unique<Veneer::SuiteLayout>();
    // Nine values of four bytes make the 36 bytes of the record. If either side changed, the copy
    // below would no longer fit, and this stops the build.
    static_assert(sizeof(row.fields) == sizeof(layout->record));
    std::memcpy(layout->record, row.fields, sizeof(layout->record));
    std::vector<Veneer::SuiteRegion> regions(row.regions, Veneer::SuiteRegion{1, 2});
    layout->regions = regions.empty() ? nullptr : regions.data();
    layout->regionCount = row.regions;
    // Reset for each row, so that an address left from the row before cannot pass for a call in
    // this one.
    seenAt = 0;
    EXPECT_EQ(objects->send->SetSuiteLayout(h, layout.get(), 0, 0, 0), 0);
    EXPECT_NE(seenAt, 0u);
    EXPECT_NE(seenAt, ToWord(layout.get()));
    // Listed by field name in the order of the row, so the comparison checks that each leading
    // value landed in the field meant for it.
    const uint32_t got[9] = {seen.mode,        seen.profile,    seen.level,          seen.max_bitrate,
                             seen.custom_mbps, seen.custom_fs,  seen.custom_dpb,     seen.custom_bitrate,
                             seen.custom_static_mbps};
    EXPECT_EQ(std::vector<uint32_t>(got, got + 9), std::vector<uint32_t>(row.fields, row.fields + 9));
    EXPECT_EQ(seen.max_packet, 0u);
    // Stays 0 even in the row with three regions: the regions are for the suite's placement and
    // are not offered to the channel as candidates.
    EXPECT_EQ(seen.candidate_count, 0u);
    for (const auto& candidate : seen.candidates) {
      EXPECT_EQ(candidate.width, 0u);
      EXPECT_EQ(candidate.height, 0u);
    }
  }
  // The script refers to locals of this test, while the channel lives on until the fixture's
  // teardown, so the script is removed first.
  root.made.at("Channel")->SetScript({});
}

}  // namespace
}  // namespace veneer_video2_test
