// The engines of every family on the tests' root: creation and destruction balance the root's
// start-up and release the session, the accessors, the active flag that gates RTCP both ways,
// and the transport that carries the session's packets to the observer.
#include <gtest/gtest.h>

#include "media/veneer/tests/veneer_fake_observers.h"
#include "media/veneer/tests/veneer_fakes.h"
#include "media/veneer/veneer.h"
#include "media/veneer/veneer_classes.h"

namespace veneer_engine_test {
namespace {

using namespace veneer_fakes;

// Runs the same engine checks over five engine families, each described by a small traits struct
// that names its types, its create and destroy calls and the log entries expected from it. The
// typed fixture supplies a fake root and an observer that write to one shared log, so a test
// creates an engine, drives it or its transport, and compares the calls found in that log. A count
// of live fake objects backs this up and must be back at zero when a test ends. The last test
// stands outside the fixture and covers one field of the video engine's shared data.
constexpr HRESULT kFail = PELAM_E_FAIL;

// What a family's tests need to know of it.
struct ASFamily {
  using Engine = Veneer::ASEngine;
  using Observer = RecordingASEngineObserver;
  // Has to equal the name the recording observer stamps on its entries, since whole entries are
  // compared.
  static constexpr const char* kObserver = "ASEngineObserver";
  static constexpr const char* kSessionFactory = "CreateASSession";
  static constexpr const char* kSession = "IASSession";
  // Slot under which the fake session logs the RTCP that OnRtcpReceived hands to it.
  static constexpr int kSessionRtcpSlot = 9;
  // Slot of SendRtp in this family's observer. SendRtcp is expected at the next one, here 5, so
  // the two must stay adjacent.
  static constexpr int kRtpSlot = 4;
  static HRESULT Create(Observer* o, Engine** e) { return Veneer_CreateASEngine(o, e); }
  static HRESULT Destroy(Engine* e) { return Veneer_DestroyASEngine(e); }
  // Gathers the accessor results as addresses of complete objects, so that pointers of unrelated
  // types fit in one list. A null engine goes straight to the accessors, which must cope with it.
  static std::vector<void*> Facades(Engine* e) {
    using namespace Veneer;
    return {Whole(GetSendChannel(e)),  Whole(GetRecvChannel(e)),      Whole(GetParseChannel(e)),
            Whole(GetVideoRecvChannel(e)), Whole(GetVideoSendChannel(e)), Whole(GetVideoParseChannel(e)),
            Whole(GetView(e)),         Whole(GetCapture(e)),          Whole(GetAS2VideoConverter(e)),
            Whole(GetControlTranslater(e))};
  }
  // Casting to void* with dynamic_cast gives the start of the most derived object, whichever base
  // p points to, so T must be polymorphic. The other families borrow this helper.
  template <class T>
  static void* Whole(T* p) {
    return p != nullptr ? dynamic_cast<void*>(p) : nullptr;
  }
};

struct WCLASFamily {
  using Engine = Veneer::WCLASEngine;
  using Observer = RecordingWCLASEngineObserver;
  static constexpr const char* kObserver = "WCLASEngineObserver";
  static constexpr const char* kSessionFactory = "CreateWCLASSession";
  static constexpr const char* kSession = "IWCLASSession";
  static constexpr int kSessionRtcpSlot = 6;
  // SendRtp comes first in this observer, so SendRtcp is expected at slot 1.
  static constexpr int kRtpSlot = 0;
  static HRESULT Create(Observer* o, Engine** e) { return Veneer_CreateWCLASEngine(o, e); }
  static HRESULT Destroy(Engine* e) { return Veneer_DestroyWCLASEngine(e); }
  static std::vector<void*> Facades(Engine* e) {
    using namespace Veneer;
    return {ASFamily::Whole(GetSendChannel(e)), ASFamily::Whole(GetRecvChannel(e)),
            ASFamily::Whole(GetVideoRecvChannel(e))};
  }
};

struct VideoFamily {
  using Engine = Veneer::VideoEngine;
  using Observer = RecordingVideoEngineObserver;
  static constexpr const char* kObserver = "VideoEngineObserver";
  static constexpr const char* kSessionFactory = "CreateVideoSession";
  static constexpr const char* kSession = "IVideoSession";
  static constexpr int kSessionRtcpSlot = 6;
  static constexpr int kRtpSlot = 4;
  static HRESULT Create(Observer* o, Engine** e) { return Veneer_CreateVideoEngine(o, e); }
  static HRESULT Destroy(Engine* e) { return Veneer_DestroyVideoEngine(e); }
  static std::vector<void*> Facades(Engine* e) {
    using namespace Veneer;
    return {ASFamily::Whole(GetSendChannel(e)), ASFamily::Whole(GetRecvChannel(e)),
            ASFamily::Whole(GetParseChannel(e)), ASFamily::Whole(GetRenderer(e)),
            ASFamily::Whole(GetWallRenderer(e)), ASFamily::Whole(GetCapture(e))};
  }
};

struct Video2Family {
  using Engine = Veneer::VideoEngine2;
  using Observer = RecordingVideoEngine2Observer;
  static constexpr const char* kObserver = "VideoEngine2Observer";
  static constexpr const char* kSessionFactory = "CreateVideoSession2";
  static constexpr const char* kSession = "IVideoSession2";
  static constexpr int kSessionRtcpSlot = 5;
  static constexpr int kRtpSlot = 0;
  static HRESULT Create(Observer* o, Engine** e) { return Veneer_CreateVideoEngine2(o, e); }
  static HRESULT Destroy(Engine* e) { return Veneer_DestroyVideoEngine2(e); }
  static std::vector<void*> Facades(Engine* e) {
    using namespace Veneer;
    return {ASFamily::Whole(GetSendChannel(e)), ASFamily::Whole(GetRecvChannel(e))};
  }
};

struct WCLVideoFamily {
  using Engine = Veneer::WCLVideoEngine;
  using Observer = RecordingWCLVideoEngineObserver;
  static constexpr const char* kObserver = "WCLVideoEngineObserver";
  static constexpr const char* kSessionFactory = "CreateWCLVideoSession";
  static constexpr const char* kSession = "IWCLVideoSession";
  static constexpr int kSessionRtcpSlot = 5;
  static constexpr int kRtpSlot = 0;
  static HRESULT Create(Observer* o, Engine** e) { return Veneer_CreateWCLVideoEngine(o, e); }
  static HRESULT Destroy(Engine* e) { return Veneer_DestroyWCLVideoEngine(e); }
  static std::vector<void*> Facades(Engine* e) {
    using namespace Veneer;
    return {ASFamily::Whole(GetSendChannel(e)), ASFamily::Whole(GetRecvChannel(e))};
  }
};

template <class F>
class VeneerEngine : public ::testing::Test {
 protected:
  // Runs while root and observer still exist, so they must not count as live objects themselves.
  // The count is static and not tied to one fixture.
  void TearDown() override { EXPECT_EQ(FakeObject::live.load(), 0); }

  std::vector<Call> RootCalls(const char* name) {
    std::vector<Call> out;
    for (const Call& c : root.log.Of("Root"))
      if (c.op == name) out.push_back(c);
    return out;
  }

  // Declared before observer, which takes the address of its log: members are built in this order
  // and destroyed in reverse.
  FakeRoot root;
  typename F::Observer observer{&root.log};
};

using Families = ::testing::Types<ASFamily, WCLASFamily, VideoFamily, Video2Family, WCLVideoFamily>;
// A further family needs a struct with the same member names as the others and an entry in the
// list above. Tests reach the fixture through this-> because their base class depends on the type
// parameter.
TYPED_TEST_SUITE(VeneerEngine, Families);

TYPED_TEST(VeneerEngine, CreationStartsTheRootOnceAndDestructionStopsItAndReleasesTheSession) {
  typename TypeParam::Engine* engine = nullptr;
  ASSERT_EQ(TypeParam::Create(&this->observer, &engine), 0);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(this->RootCalls("Init").size(), 1u);
  ASSERT_EQ(this->RootCalls(TypeParam::kSessionFactory).size(), 1u);
  // The session sends through the engine itself.
  EXPECT_EQ(this->root.transport, dynamic_cast<Pelam::IRtpTransport*>(engine));
  // The session is the one counted object at this point.
  EXPECT_EQ(FakeObject::live.load(), 1);
  EXPECT_EQ(TypeParam::Destroy(engine), 0);
  EXPECT_EQ(this->RootCalls("Uninit").size(), 1u);
  EXPECT_EQ(this->root.initCount.load(), 0);
  EXPECT_EQ(FakeObject::live.load(), 0);
}

TYPED_TEST(VeneerEngine, AccessorsPointIntoTheOneEngineAndAnswerNullForANullEngine) {
  typename TypeParam::Engine* engine = nullptr;
  ASSERT_EQ(TypeParam::Create(&this->observer, &engine), 0);
  void* whole = dynamic_cast<void*>(engine);
  // The facades are parts of the engine and not objects of their own, so each must lead back to
  // the same complete object.
  for (void* facade : TypeParam::Facades(engine)) EXPECT_EQ(facade, whole);
  for (void* facade : TypeParam::Facades(nullptr)) EXPECT_EQ(facade, nullptr);
  EXPECT_EQ(TypeParam::Destroy(engine), 0);
}

TYPED_TEST(VeneerEngine, AFailedStartOrSessionEndsCreationWithTheStartBalanced) {
  struct Row {
    const char* failing;
    HRESULT code;
    // Uninit calls expected: none when Init itself failed, one when Init succeeded and the session
    // factory failed after it.
    size_t uninits;
  };
  const Row rows[] = {{"Init", static_cast<HRESULT>(0x80000007u), 0},
                      {TypeParam::kSessionFactory, PELAM_E_NOTIMPL, 1},
                      {TypeParam::kSessionFactory, static_cast<HRESULT>(0x80000042u), 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.failing);
    this->root.log.Clear();
    // Replaces the whole set of failures, so a row does not inherit the one before it.
    this->root.fail = {{row.failing, row.code}};
    // A non-null junk value, never dereferenced, that proves Create writes null on failure and
    // does not just leave the variable alone.
    typename TypeParam::Engine* engine = reinterpret_cast<typename TypeParam::Engine*>(8);
    // The code of the failing step is not passed on: 0x80000007, PELAM_E_NOTIMPL and 0x80000042
    // all come back as kFail.
    EXPECT_EQ(TypeParam::Create(&this->observer, &engine), kFail);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(this->RootCalls("Uninit").size(), row.uninits);
    EXPECT_EQ(this->root.initCount.load(), 0);
    EXPECT_EQ(FakeObject::live.load(), 0);
  }
}

TYPED_TEST(VeneerEngine, WhileInactiveRtcpStopsBothWaysAndRtpStillFlows) {
  typename TypeParam::Engine* engine = nullptr;
  ASSERT_EQ(TypeParam::Create(&this->observer, &engine), 0);
  FakeObject* session = this->root.made[TypeParam::kSessionFactory];
  // Three distinct answers show who replied: 77 is the session, 0x1234 the observer, and 0 the
  // engine itself.
  session->result = 77;
  Pelam::IRtpTransport* transport = this->root.transport;
  const uint8_t packet[8] = {0x80, 0xC8, 0, 1, 2, 3, 4, 5};
  const uintptr_t p = reinterpret_cast<uintptr_t>(packet);

  EXPECT_EQ(engine->IsInactive(), 0);
  EXPECT_EQ(engine->SetActive(false), 0);
  EXPECT_EQ(engine->IsInactive(), 1);
  // Cleared after SetActive so that the empty log below speaks for the two RTCP calls alone.
  this->root.log.Clear();
  EXPECT_EQ(transport->SendRtcp(5, packet, 8, 6, 7), 0);
  EXPECT_EQ(engine->OnRtcpReceived(packet, 8), 0);
  EXPECT_EQ(this->root.log.Size(), 0u);
  EXPECT_EQ(transport->SendRtp(1, packet, 8), 0x1234);
  EXPECT_EQ(this->root.log.All(), (std::vector<Call>{{TypeParam::kObserver, TypeParam::kRtpSlot, "SendRtp", {1, p, 8}}}));

  EXPECT_EQ(engine->SetActive(true), 0);
  EXPECT_EQ(engine->IsInactive(), 0);
  this->root.log.Clear();
  EXPECT_EQ(transport->SendRtcp(5, packet, 8, 6, 7), 0x1234);
  EXPECT_EQ(engine->OnRtcpReceived(packet, 8), 77);
  // Outgoing RTCP reaches the observer and incoming RTCP the session, in call order. The session's
  // operation name is copied from the log, so only its slot and arguments are checked; at(1)
  // throws if fewer than two calls were logged.
  const std::vector<Call> want = {
      {TypeParam::kObserver, TypeParam::kRtpSlot + 1, "SendRtcp", {5, p, 8, 6, 7}},
      {TypeParam::kSession, TypeParam::kSessionRtcpSlot, this->root.log.All().at(1).op, {p, 8}}};
  EXPECT_EQ(this->root.log.All(), want);
  EXPECT_EQ(TypeParam::Destroy(engine), 0);
}

// A new engine is active, so the 0 from SendRtcp here comes from the missing observer and not from
// the RTCP gate.
TYPED_TEST(VeneerEngine, WithoutAnObserverTheTransportAnswersZero) {
  typename TypeParam::Engine* engine = nullptr;
  ASSERT_EQ(TypeParam::Create(nullptr, &engine), 0);
  const uint8_t packet[4] = {1, 2, 3, 4};
  EXPECT_EQ(this->root.transport->SendRtp(1, packet, 4), 0);
  EXPECT_EQ(this->root.transport->SendRtcp(1, packet, 4, 0, 0), 0);
  EXPECT_EQ(TypeParam::Destroy(engine), 0);
}

TEST(VeneerVideoEngine, DestructionAlsoReleasesTheDeviceNotificationRegistration) {
  FakeRoot root;
  RecordingVideoEngineObserver observer{&root.log};
  Veneer::VideoEngine* engine = nullptr;
  ASSERT_EQ(Veneer_CreateVideoEngine(&observer, &engine), 0);
  auto* shared = dynamic_cast<Veneer::CVeneer_VideoSharedData*>(engine);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->deviceNotification, nullptr);
  // Puts a counted fake in the field that creation left null. The count then stands at 2, session
  // and registration, and destruction has to release both to reach 0.
  shared->deviceNotification = MakeFake<Fake_IDumpInfo>(&root.log, "registration")->Unknown();
  EXPECT_EQ(FakeObject::live.load(), 2);
  EXPECT_EQ(Veneer_DestroyVideoEngine(engine), 0);
  EXPECT_EQ(FakeObject::live.load(), 0);
}

}  // namespace
}  // namespace veneer_engine_test
