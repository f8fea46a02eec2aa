/*
 * Checks a video tee, which passes what arrives at its one input on to every consumer in its list,
 * and merges the consumers' answers when asked about sizes or accelerated targets. The tests build
 * the tee with its interfaces, add recording consumers, push data through the input side and then
 * read what each consumer saw. Reference counts, disconnect counts and the live object count show
 * who holds whom. A consumer accepts one producer at a time, and so does the tee's own input.
 */
#include "media/nodes/video_tee.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/tests/test_nodes.h"

namespace Pelam {
namespace video_tee_test_cases {
namespace {

using testing::CTestConsumer;
using testing::CTestSource;

// One tee seen through five interfaces besides its identity pointer. The constructor uses EXPECT
// because gtest's ASSERT macros return from the function, which a constructor does not allow.
struct Tee {
  Tee() {
    ITqnUnknown* u = nullptr;
    EXPECT_EQ(CreateVideoTee(&u), PELAM_OK);
    unknown.Attach(u);
    EXPECT_EQ(QueryInterfaceAs(u, out.Receive()), PELAM_OK);
    EXPECT_EQ(QueryInterfaceAs(u, in.Receive()), PELAM_OK);
    EXPECT_EQ(QueryInterfaceAs(u, accel.Receive()), PELAM_OK);
    EXPECT_EQ(QueryInterfaceAs(u, query.Receive()), PELAM_OK);
    EXPECT_EQ(QueryInterfaceAs(u, extra.Receive()), PELAM_OK);
  }
  CTqnPtr<ITqnUnknown> unknown;
  CTqnPtr<IVideoTeeOutput> out;
  CTqnPtr<IVideoInput> in;
  CTqnPtr<IVideoAccelInput> accel;
  CTqnPtr<IVideoInputQuery> query;
  CTqnPtr<IInputExtra> extra;
};

TEST(VideoTee, CreationAndIdentity) {
  EXPECT_EQ(CreateVideoTee(nullptr), PELAM_E_INVALIDARG);
  Tee t;
  CTqnPtr<IVideoInputGuard> guard;
  ASSERT_EQ(QueryInterfaceAs(t.out.get(), guard.Receive()), PELAM_OK);
  // The interface pointers may have different addresses, so identity is compared only after asking
  // each for IID_ITqnUnknown, which must give the same pointer.
  for (ITqnUnknown* p : std::vector<ITqnUnknown*>{t.out.get(), t.in.get(), t.accel.get(), t.query.get(),
                                                  t.extra.get(), guard.get()}) {
    CTqnPtr<ITqnUnknown> u;
    ASSERT_EQ(p->QueryInterface(IID_ITqnUnknown, u.ReceiveVoid()), PELAM_OK);
    EXPECT_EQ(u.get(), t.unknown.get());
  }
  void* none = nullptr;
  EXPECT_EQ(t.unknown->QueryInterface(IVideoOutput::kIID, &none), PELAM_E_NOINTERFACE);
}

TEST(VideoTee, AddRemoveGetAtIsConnected) {
  Tee t;
  CTqnPtr<CTestConsumer> a(CTestConsumer::Make());
  CTqnPtr<CTestConsumer> b(CTestConsumer::Make());
  // A null consumer is accepted but takes no place: below, b is found at index 1 and index 2 is
  // past the end.
  EXPECT_EQ(t.out->Add(nullptr), PELAM_OK);
  EXPECT_EQ(t.out->Add(a.get()), PELAM_OK);
  EXPECT_EQ(t.out->Add(a.get()), PELAM_S_FALSE);
  EXPECT_EQ(t.out->Add(b.get()), PELAM_OK);
  // One reference is the test's and one the tee's; the repeated Add took none.
  EXPECT_EQ(a->RefCount(), 2);

  t.in->Receive(nullptr, 10, nullptr);
  EXPECT_EQ(a->FrameCount(), 1u);  // added twice, receives once
  EXPECT_EQ(b->FrameCount(), 1u);

  IVideoInput* got = nullptr;
  EXPECT_EQ(t.out->GetAt(0, nullptr), PELAM_E_INVALIDARG);
  ASSERT_EQ(t.out->GetAt(1, &got), PELAM_OK);
  EXPECT_EQ(got, static_cast<IVideoInput*>(b.get()));
  // The third reference came with GetAt, so the caller must release it.
  EXPECT_EQ(b->RefCount(), 3);
  got->Release();
  // A dummy pointer shows that an index past the end leaves the output untouched.
  got = reinterpret_cast<IVideoInput*>(0x1);
  EXPECT_EQ(t.out->GetAt(2, &got), PELAM_S_FALSE);
  EXPECT_EQ(got, reinterpret_cast<IVideoInput*>(0x1));

  EXPECT_EQ(t.out->IsConnected(nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(t.out->IsConnected(a.get()), PELAM_OK);
  EXPECT_EQ(t.out->Remove(a.get()), PELAM_OK);
  EXPECT_EQ(t.out->IsConnected(a.get()), PELAM_S_FALSE);
  EXPECT_EQ(a->Disconnects(), 1);
  EXPECT_EQ(a->RefCount(), 1);
  // Removing an absent consumer succeeds but must not send it a second disconnect.
  EXPECT_EQ(t.out->Remove(a.get()), PELAM_OK);  // never mind: not in the list
  EXPECT_EQ(a->Disconnects(), 1);
}

TEST(VideoTee, GuardRefusalAddsNothing) {
  Tee t;
  CTqnPtr<CTestConsumer> c(CTestConsumer::Make());
  CVideoOutput other;
  ASSERT_EQ(other.Connect(c.get()), PELAM_OK);  // c already has a producer
  EXPECT_EQ(t.out->Add(c.get()), PELAM_E_ALREADY_CONNECTED);
  t.in->Receive(nullptr, 1, nullptr);
  EXPECT_EQ(c->FrameCount(), 0u);
  // The two references belong to the test and to the other output, so the refused Add kept none.
  EXPECT_EQ(c->RefCount(), 2);
  other.Disconnect();
  EXPECT_EQ(t.out->Add(c.get()), PELAM_OK);
}

TEST(VideoTee, OneProducerAtATime) {
  Tee t;
  CTqnPtr<CTestSource> p1(CTestSource::Make());
  CTqnPtr<CTestSource> p2(CTestSource::Make());
  EXPECT_EQ(p1->Connect(t.in.get()), PELAM_OK);
  EXPECT_EQ(p2->Connect(t.in.get()), PELAM_E_ALREADY_CONNECTED);
  p1->Disconnect();
  EXPECT_EQ(p2->Connect(t.in.get()), PELAM_OK);
  p2->Disconnect();
}

TEST(VideoTee, ForwardsAcceleratedFramesAndExtraData) {
  Tee t;
  CTestConsumer::Options withAll;
  withAll.accel = true;
  withAll.extra = true;
  CTqnPtr<CTestConsumer> rich(CTestConsumer::Make(withAll));
  CTqnPtr<CTestConsumer> plain(CTestConsumer::Make());
  t.out->Add(plain.get());
  t.out->Add(rich.get());
  // Not a real frame, just a recognisable address: it must be passed on without being
  // dereferenced.
  auto* marker = reinterpret_cast<IVideoAccelFrame*>(0x10);
  EXPECT_EQ(t.accel->ReceiveAccel(marker, 1, nullptr), PELAM_OK);
  EXPECT_EQ(t.extra->ReceiveExtra("roi", "abc", 3), PELAM_OK);
  EXPECT_EQ(rich->AccelFrames(), std::vector<IVideoAccelFrame*>{marker});
  EXPECT_EQ(rich->Extras(), std::vector<std::string>{"roi:3"});
  EXPECT_TRUE(plain->AccelFrames().empty());
}

TEST(VideoTee, SizeQueryTakesTheSmallestLimitPerWord) {
  Tee t;
  uint32_t size[2] = {0, 0};
  // With no consumers, both words report no limit.
  EXPECT_EQ(t.query->QueryInputInfo(size), PELAM_OK);
  EXPECT_EQ(size[0], kNoSizeLimit);
  EXPECT_EQ(size[1], kNoSizeLimit);
  CTestConsumer::Options a, b, failing;
  a.query = b.query = failing.query = true;
  a.limit[0] = 1920;
  a.limit[1] = 0;  // no limit
  b.limit[0] = 1280;
  b.limit[1] = 1080;
  failing.limit[0] = 16;
  failing.limit[1] = 16;
  failing.queryResult = PELAM_E_FAIL;
  CTqnPtr<CTestConsumer> ca(CTestConsumer::Make(a)), cb(CTestConsumer::Make(b)), cf(CTestConsumer::Make(failing)),
      none(CTestConsumer::Make());
  // Word 0 is the smaller of 1920 and 1280. In word 1 the 0 means no limit, so 1080 stands. The
  // 16s are ignored because that query fails.
  for (auto* c : {ca.get(), cb.get(), cf.get(), none.get()}) t.out->Add(c);
  EXPECT_EQ(t.query->QueryInputInfo(size), PELAM_OK);
  EXPECT_EQ(size[0], 1280u);
  EXPECT_EQ(size[1], 1080u);
}

// The accelerated-target negotiation table.
struct AccelConsumer {
  bool accel;
  uint32_t mode;
  // First device word; the loop below sets the second to this plus one, so both can be checked.
  uint32_t dev;
  HRESULT result;
};
struct AccelCase {
  const char* name;
  std::vector<AccelConsumer> consumers;
  uint32_t mode;
  uint32_t dev;
};

TEST(VideoTee, AcceleratedTargetNegotiation) {
  constexpr uint32_t A = 0xA, B = 0xB;
  // Mode 1 yields to a concrete device in either order, while differing devices or modes, or a
  // failed answer, give 0. Order matters for a consumer without the interface: before the first
  // offer it is skipped, after one it turns the result to 0.
  const AccelCase cases[] = {
      {"no consumers", {}, 1, 0},
      {"device A and no preference", {{true, 3, A, 0}, {true, 1, 0, 0}}, 3, A},
      {"no preference then device A", {{true, 1, 0, 0}, {true, 3, A, 0}}, 3, A},
      {"two devices", {{true, 3, A, 0}, {true, 3, B, 0}}, 0, 0},
      {"two kinds", {{true, 3, A, 0}, {true, 2, A, 0}}, 0, 0},
      {"lacking consumer first", {{false, 0, 0, 0}, {true, 3, A, 0}}, 3, A},
      {"lacking consumer after", {{true, 3, A, 0}, {false, 0, 0, 0}}, 0, 0},
      {"same device twice", {{true, 3, A, 0}, {true, 3, A, 0}}, 3, A},
      {"failing answer", {{true, 3, A, 0}, {true, 3, A, PELAM_E_FAIL}}, 0, 0},
      {"failing first answer", {{true, 3, A, PELAM_E_FAIL}, {true, 3, A, 0}}, 0, 0},
      {"consumer that cannot", {{true, 0, 0, 0}, {true, 3, A, 0}}, 0, 0},
      {"nobody offers it", {{false, 0, 0, 0}}, 0x77, 0},  // left as the caller set it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tee t;
    std::vector<CTqnPtr<CTestConsumer>> held;
    for (const auto& a : c.consumers) {
      CTestConsumer::Options o;
      o.accel = a.accel;
      o.accelMode = a.mode;
      o.device[0] = a.dev;
      o.device[1] = a.dev + 1;
      o.accelResult = a.result;
      held.emplace_back(CTestConsumer::Make(o));
      ASSERT_EQ(t.out->Add(held.back().get()), PELAM_OK);
    }
    // The 0x77 start value reveals whether the call wrote a mode at all.
    uint32_t mode = 0x77, dev[2] = {0, 0};
    EXPECT_EQ(t.accel->GetAccelTarget(&mode, dev), PELAM_OK);
    EXPECT_EQ(mode, c.mode);
    if (c.mode == 3) {
      EXPECT_EQ(dev[0], c.dev);
      EXPECT_EQ(dev[1], c.dev + 1);
    }
  }
}

TEST(VideoTee, DestructionDisconnectsEveryConsumer) {
  const int32_t liveBefore = GetLiveObjectCount();
  CTqnPtr<CTestConsumer> a(CTestConsumer::Make()), b(CTestConsumer::Make());
  {
    // The inner scope destroys the tee while the test still holds both consumers, so their state
    // can be read afterwards.
    Tee t;
    t.out->Add(a.get());
    t.out->Add(b.get());
    EXPECT_TRUE(a->Claimed());
  }
  EXPECT_EQ(a->Disconnects(), 1);
  EXPECT_EQ(b->Disconnects(), 1);
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(b->RefCount(), 1);
  EXPECT_FALSE(a->Claimed());
  // Released by hand, since the pointers' destructors would run only after the count is compared.
  a.Release();
  b.Release();
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
}

}  // namespace
}  // namespace video_tee_test_cases
}  // namespace Pelam
