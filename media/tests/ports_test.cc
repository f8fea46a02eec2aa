/*
 * Drives CVideoOutput directly, then builds producer and consumer graphs through the free
 * routines, and finally checks the frame and cursor validators and the crop and rotation helpers.
 * A connection has two effects that the tests read back: a reference on the consumer and a claim
 * that keeps a second producer out. The graph tests pass plain ITqnUnknown pointers, borrowed from
 * smart pointers that must outlive them. Two of them compare the live-object count before and
 * after, so whatever they create has to be released before that last comparison. The validator and
 * capture tests are mostly tables with one changed property per row.
 */
#include "media/base/ports.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "media/nodes/video_tee.h"
#include "media/tests/test_nodes.h"

namespace Pelam {
namespace ports_test_cases {
namespace {

using testing::CTestConsumer;
using testing::CTestFilter;
using testing::CTestSource;

TEST(VideoOutput, ConnectRules) {
  CTqnPtr<CTestConsumer> c1(CTestConsumer::Make());
  CTqnPtr<CTestConsumer> c2(CTestConsumer::Make());
  CVideoOutput out;
  EXPECT_EQ(out.Connect(nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(out.Connect(c1.get()), PELAM_OK);
  // One reference belongs to c1 and one to the connected port. Connecting the same consumer again
  // answers PELAM_S_FALSE and must not add a third, or the single Disconnect below could not bring
  // the count back to 1.
  EXPECT_EQ(c1->RefCount(), 2);
  EXPECT_EQ(out.Connect(c1.get()), PELAM_S_FALSE);
  EXPECT_EQ(c1->RefCount(), 2);
  EXPECT_EQ(out.Connect(c2.get()), PELAM_E_ALREADY_CONNECTED);
  // A port holds one consumer. The refused c2 must also stay unclaimed, otherwise no other
  // producer could take it later.
  EXPECT_FALSE(c2->Claimed());
  IVideoInput* connected = nullptr;
  EXPECT_EQ(out.GetConnected(nullptr), PELAM_E_INVALIDARG);
  ASSERT_EQ(out.GetConnected(&connected), PELAM_OK);
  EXPECT_EQ(connected, static_cast<IVideoInput*>(c1.get()));
  // GetConnected hands out a reference of its own. Without this Release the count after Disconnect
  // would be 2 instead of 1.
  connected->Release();
  EXPECT_EQ(out.Disconnect(), PELAM_OK);
  EXPECT_EQ(c1->RefCount(), 1);
  EXPECT_FALSE(c1->Claimed());
  EXPECT_EQ(c1->Disconnects(), 1);
  // Disconnecting an empty port succeeds but does not call the consumer's hook a second time, so
  // the counter stays at 1.
  EXPECT_EQ(out.Disconnect(), PELAM_OK);
  EXPECT_EQ(c1->Disconnects(), 1);
}

// Both ports start empty, so the refusal of p2 comes from the claim that p1 holds on the consumer
// and not from p2 being occupied.
TEST(VideoOutput, GuardAllowsOneProducerAtATime) {
  CTqnPtr<CTestConsumer> c(CTestConsumer::Make());
  CVideoOutput p1, p2;
  EXPECT_EQ(p1.Connect(c.get()), PELAM_OK);
  EXPECT_EQ(p2.Connect(c.get()), PELAM_E_ALREADY_CONNECTED);
  // A non-null start value shows that GetConnected writes null when nothing is connected. The
  // pointer is compared and not dereferenced.
  IVideoInput* none = reinterpret_cast<IVideoInput*>(0x1);
  p2.GetConnected(&none);
  EXPECT_EQ(none, nullptr);
  p1.Disconnect();
  EXPECT_EQ(p2.Connect(c.get()), PELAM_OK);
}

// One port serves three consumers in turn: one that answers the queries, one whose queries fail
// and one without the optional interfaces. mode, dev and size are reused, so a query that forgot
// to write its result would show the value of the step before.
TEST(VideoOutput, DeliveryAndQueries) {
  CVideoOutput out;
  out.Deliver(nullptr, 5, nullptr);  // no consumer: dropped
  uint32_t mode = 9, dev[2] = {0, 0}, size[2] = {0, 0};
  out.QueryAccel(&mode, dev);
  // An unconnected port reports no preference. A connected consumer that cannot give an answer
  // reports ACCEL_TARGET_NONE instead, as the later steps check.
  EXPECT_EQ(mode, ACCEL_TARGET_NO_PREFERENCE);
  out.QueryInputInfo(size);
  EXPECT_EQ(size[0], kNoSizeLimit);

  CTestConsumer::Options o;
  o.accel = true;
  o.accelMode = ACCEL_TARGET_D3D;
  o.device[0] = 7;
  o.device[1] = 8;
  o.query = true;
  o.limit[0] = 1280;
  o.limit[1] = 720;
  CTqnPtr<CTestConsumer> c(CTestConsumer::Make(o));
  ASSERT_EQ(out.Connect(c.get()), PELAM_OK);
  out.Deliver(nullptr, 33, nullptr);
  EXPECT_EQ(c->FrameCount(), 1u);
  EXPECT_EQ(c->Times()[0], 33u);
  out.QueryAccel(&mode, dev);
  EXPECT_EQ(mode, ACCEL_TARGET_D3D);
  EXPECT_EQ(dev[0], 7u);
  out.DeliverAccel(nullptr, 1, nullptr);
  EXPECT_EQ(c->AccelFrames().size(), 1u);
  out.QueryInputInfo(size);
  EXPECT_EQ(size[0], 1280u);
  EXPECT_EQ(size[1], 720u);
  out.Disconnect();

  CTestConsumer::Options failing;
  // The options name a mode and a limit of 5 together with failing results. The port has to drop
  // values that come with a failure code, so neither D3D nor 5 may appear below.
  failing.accel = true;
  failing.accelMode = ACCEL_TARGET_D3D;
  failing.accelResult = PELAM_E_FAIL;
  failing.query = true;
  failing.queryResult = PELAM_E_FAIL;
  failing.limit[0] = 5;
  CTqnPtr<CTestConsumer> bad(CTestConsumer::Make(failing));
  ASSERT_EQ(out.Connect(bad.get()), PELAM_OK);
  out.QueryAccel(&mode, dev);
  EXPECT_EQ(mode, ACCEL_TARGET_NONE);
  out.QueryInputInfo(size);
  EXPECT_EQ(size[0], kNoSizeLimit);
  EXPECT_EQ(size[1], kNoSizeLimit);
  out.Disconnect();

  CTqnPtr<CTestConsumer> plain(CTestConsumer::Make());
  ASSERT_EQ(out.Connect(plain.get()), PELAM_OK);
  out.QueryAccel(&mode, dev);
  EXPECT_EQ(mode, ACCEL_TARGET_NONE);
  out.DeliverAccel(nullptr, 1, nullptr);  // passed over
}

TEST(VideoFrameExtraInfo, Helpers) {
  VideoFrameExtraInfo info{1, 2};
  // A null source writes the defaults, 30 frames per second and no flags, over the 1 and 2 set
  // before.
  CopyVideoFrameExtraInfo(&info, nullptr);
  EXPECT_EQ(info.frameRate, 30.0f);
  EXPECT_EQ(info.flags, 0u);
  SetVideoFrameExtraFlags(&info, VIDEO_EXTRA_CONTENT | VIDEO_EXTRA_DENOISED);
  EXPECT_TRUE(IsContentVideoFrame(&info));
  ClearVideoFrameExtraFlags(&info, VIDEO_EXTRA_CONTENT);
  // Clearing takes out the named bit and leaves the rest: content is gone, and the 32 that stays
  // is VIDEO_EXTRA_DENOISED.
  EXPECT_EQ(info.flags, 32u);
  EXPECT_FALSE(IsContentVideoFrame(nullptr));
  EXPECT_EQ(GetVideoFrameRate(nullptr), 30.0f);
}

TEST(VideoFrameExtraInfo, FlagsOfAFrameReplacingADroppedOne) {
  struct Case {
    // In these rows bit 1 survives where both frames carry it, and the other bits are joined: 3
    // over 6 gives 1 | 2 | 4 = 7, while 2 over 0 gives 0.
    uint32_t replacing, dropped, expected;
  } cases[] = {
      {2, 0, 0},    // the dropped frame was new: the replacement is no repetition
      {2, 2, 2},    // both repetitions
      {0, 4, 4},    // a content jump of the dropped frame is kept
      {3, 6, 7},    // bit 1 stays with a repeated dropped frame; other bits pass
      {0x21, 1, 0x21},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlagsReplacingDroppedFrame(c.replacing, c.dropped), c.expected)
        << c.replacing << " over " << c.dropped;
  }
}

// Producer -> a -> b chains through the graph routines.
TEST(GraphRoutines, ConnectInsertRemove) {
  // Taken before the inner block, whose end destroys the smart pointers. The comparison after the
  // block then sees any reference that a connection left behind.
  const int32_t liveBefore = GetLiveObjectCount();
  {
    CTqnPtr<CTestSource> src(CTestSource::Make());
    CTqnPtr<CTestFilter> a(CTestFilter::Make());
    CTqnPtr<CTestFilter> b(CTestFilter::Make());
    CTqnPtr<CTestConsumer> sink(CTestConsumer::Make());
    // These are borrowed pointers. The smart pointers above own the nodes, so nothing here is
    // released by hand.
    ITqnUnknown* S = src->GetUnknown();
    ITqnUnknown* A = a->GetUnknown();
    ITqnUnknown* B = b->GetUnknown();
    ITqnUnknown* K = sink->GetUnknown();

    EXPECT_TRUE(IsVideoOutputFree(S));
    EXPECT_FALSE(IsVideoOutputFree(K));
    EXPECT_FALSE(ConnectVideo(K, S));  // a consumer is no producer
    EXPECT_TRUE(InsertVideoNode(S, A));  // no consumer yet: just connects
    EXPECT_TRUE(IsVideoConnected(S, A));
    EXPECT_TRUE(ConnectVideo(A, K));
    // S already feeds A, so the routine has to move A behind B. The frame delivered below then
    // proves that the new edges carry data from S to the sink.
    EXPECT_TRUE(InsertVideoNode(S, B));  // S -> B -> A -> K
    EXPECT_TRUE(IsVideoConnected(S, B));
    EXPECT_TRUE(IsVideoConnected(B, A));
    EXPECT_FALSE(IsVideoConnected(S, A));

    src->Output().Deliver(nullptr, 1, nullptr);
    EXPECT_EQ(sink->FrameCount(), 1u);

    CTqnPtr<ITqnUnknown> pred;
    // The search walks from S along the consumers. In S -> B -> A the node before A is B, and the
    // reference it returns is owned by pred.
    ASSERT_TRUE(FindVideoPredecessor(S, A, pred.Receive()));
    EXPECT_TRUE(IsSameObject(pred.get(), B));
    CTqnPtr<ITqnUnknown> consumer;
    ASSERT_TRUE(QueryVideoConsumer(S, consumer.Receive()));
    EXPECT_EQ(consumer.get(), B);

    // Removing a middle node joins its neighbours and leaves its own output empty, so B could be
    // used elsewhere.
    EXPECT_TRUE(RemoveVideoNode(S, B));  // S -> A -> K
    EXPECT_TRUE(IsVideoConnected(S, A));
    EXPECT_TRUE(IsVideoOutputFree(B));
    EXPECT_FALSE(RemoveVideoNode(S, B));  // no longer in the chain
    // A node without an output of its own (a renderer) is taken out, but the routine reports
    // false because it cannot read that node's consumer.
    EXPECT_FALSE(RemoveVideoNode(S, K));
    EXPECT_TRUE(IsVideoOutputFree(A));
    EXPECT_FALSE(sink->Claimed());
    EXPECT_TRUE(RemoveVideoConsumer(S));  // removes A, the last node of the chain
    EXPECT_TRUE(IsVideoOutputFree(S));
    // OnConnect takes A's claim by hand, which works because no producer holds it. OnDisconnect
    // has to give it back, as no port will do so.
    EXPECT_FALSE(a->OnConnect() != PELAM_OK);  // A's guard was released
    a->OnDisconnect();
    EXPECT_TRUE(RemoveVideoConsumer(S));  // nothing to remove
    EXPECT_FALSE(QueryVideoConsumer(S, consumer.Receive()));

    EXPECT_TRUE(ConnectVideo(S, K));
    // A is not the consumer of S, so the call answers false and leaves the edge to K in place for
    // the next line.
    EXPECT_FALSE(DisconnectVideo(S, A));
    EXPECT_TRUE(DisconnectVideo(S, K));
    // With nothing connected this still answers true. False is for a node without a video output,
    // such as the sink.
    EXPECT_TRUE(DisconnectAllVideo(S));
    EXPECT_FALSE(DisconnectAllVideo(K));
  }
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
}

TEST(GraphRoutines, TeeProducers) {
  ITqnUnknown* tee = nullptr;
  ASSERT_EQ(CreateVideoTee(&tee), PELAM_OK);
  // Takes over the reference that CreateVideoTee returned, so the tee ends with this scope.
  CTqnPtr<ITqnUnknown> hold(tee);
  CTqnPtr<CTestConsumer> c[3] = {CTqnPtr<CTestConsumer>(CTestConsumer::Make()),
                                 CTqnPtr<CTestConsumer>(CTestConsumer::Make()),
                                 CTqnPtr<CTestConsumer>(CTestConsumer::Make())};
  CTqnPtr<CTestFilter> node(CTestFilter::Make());
  for (auto& x : c) EXPECT_TRUE(ConnectVideo(tee, x->GetUnknown()));
  // A tee stays free after three connections because it can take more, unlike a plain output.
  EXPECT_TRUE(IsVideoOutputFree(tee));
  EXPECT_TRUE(IsVideoConnected(tee, c[1]->GetUnknown()));
  // Insertion would have to pick the one consumer that moves behind the new node, and a tee with
  // three has no such consumer.
  EXPECT_FALSE(InsertVideoNode(tee, node->GetUnknown()));
  CTqnPtr<ITqnUnknown> none;
  EXPECT_FALSE(QueryVideoConsumer(tee, none.Receive()));  // a tee has no single consumer
  EXPECT_TRUE(DisconnectVideo(tee, c[1]->GetUnknown()));
  EXPECT_FALSE(IsVideoConnected(tee, c[1]->GetUnknown()));
  EXPECT_TRUE(DisconnectAllVideo(tee));
  // After the tear-down the test holds the one remaining reference to each consumer, and the
  // claims are gone. This includes c[1], which was taken out earlier by itself.
  for (auto& x : c) {
    EXPECT_EQ(x->RefCount(), 1);
    EXPECT_FALSE(x->Claimed());
  }
}

// Randomised build, insert, remove and tear-down of graphs: every object is released in the
// end (the live counter) and nothing leaks (LeakSanitizer).
TEST(GraphRoutines, RandomisedGraphsReleaseEverything) {
  // The fixed seed repeats the same graphs on each run with the same library. It is printed so
  // that a failure can be tied to it.
  const uint32_t seed = 20261214;
  std::printf("graph seed %u\n", seed);
  std::mt19937 rng(seed);
  const int32_t liveBefore = GetLiveObjectCount();
  IVideoFrameAllocator* allocator = nullptr;
  ASSERT_EQ(CreateVideoFrameAllocator(64, &allocator), PELAM_OK);
  for (int round = 0; round < 200; ++round) {
    // nodes owns the references while chain and lastTee borrow. A removed node stays listed in
    // chain, and its pointer remains valid because nodes still holds it.
    std::vector<CTqnPtr<ITqnUnknown>> nodes;
    CTqnPtr<CTestSource> src(CTestSource::Make());
    std::vector<ITqnUnknown*> chain{src->GetUnknown()};
    ITqnUnknown* lastTee = nullptr;
    const int steps = 1 + static_cast<int>(rng() % 12);
    for (int s = 0; s < steps; ++s) {
      ITqnUnknown* node = nullptr;
      // One step in four makes a filter, one in four a tee, and the default makes a consumer for
      // the other two.
      switch (rng() % 4) {
        case 0:
          node = CTestFilter::Make()->GetUnknown();
          break;
        case 1:
          ASSERT_EQ(CreateVideoTee(&node), PELAM_OK);
          break;
        default:
          node = CTestConsumer::Make()->GetUnknown();
          break;
      }
      nodes.emplace_back(node);
      switch (rng() % 3) {
        case 0:
          // The results are not checked. Many random pairs have to fail, for example when a plain
          // consumer is picked as producer, and such failures must not leak a reference either.
          InsertVideoNode(chain[rng() % chain.size()], node);
          break;
        case 1:
          if (lastTee != nullptr) ConnectVideo(lastTee, node);
          break;
        default:
          ConnectVideo(chain.back(), node);
          break;
      }
      if (IsVideoConnected(chain.back(), node)) chain.push_back(node);
      CTqnPtr<IVideoTeeOutput> teeOut;
      if (QueryInterfaceAs(node, teeOut.Receive()) >= 0) lastTee = node;
      // The index starts at 1 because entry 0 is the source, where the search begins. With two
      // entries it is 1 + rng() % 1 = 1.
      if (rng() % 5 == 0 && chain.size() > 1) RemoveVideoNode(chain.front(), chain[1 + rng() % (chain.size() - 1)]);
    }
    IVideoFrame* frame = nullptr;
    ASSERT_EQ(allocator->Alloc(64, &frame), PELAM_OK);
    src->Output().Deliver(frame, static_cast<uint32_t>(round), nullptr);
    frame->Release();
    // Tear down in a random order: disconnecting every output releases every edge.
    std::shuffle(nodes.begin(), nodes.end(), rng);
    // The source is not in nodes, so it needs its own call.
    DisconnectAllVideo(src->GetUnknown());
    for (auto& n : nodes) DisconnectAllVideo(n.get());
  }
  // The allocator was created after the count was taken, so it has to go before the comparison.
  allocator->Release();
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
}

// ---- validators ----

struct FrameCase {
  const char* name;
  VideoFormat format;
  PelamRect rect;
  int32_t rotation;
  // The delta also serves the rows with an unknown format or no height: +16 gives them data, so an
  // empty buffer cannot be the reason for the refusal.
  int64_t lengthDelta;  // added to the format's size
  bool valid;
};

// A rectangle of zeros stands for the whole picture. The edge rows miss by simple sums: 40 + 40 =
// 80 is past the width 64, and 30 + 4 = 34 is past the height 32.
TEST(Validators, VideoFrames) {
  const FrameCase cases[] = {
      {"i420", {1, 0, 64, 32}, {0, 0, 64, 32}, 0, 0, true},
      {"whole picture rect", {1, 1, 64, 32}, {0, 0, 0, 0}, 270, 0, true},
      {"odd i420 width", {1, 0, 63, 32}, {0, 0, 0, 0}, 0, 0, false},
      {"odd rect x", {11, 0, 64, 32}, {1, 0, 2, 2}, 0, 0, false},
      {"rotated 45", {1, 0, 64, 32}, {0, 0, 0, 0}, 45, 0, false},
      {"one byte short", {1, 0, 64, 32}, {0, 0, 0, 0}, 0, -1, false},
      {"rect leaves the picture", {10, 0, 64, 32}, {40, 0, 40, 32}, 0, 0, false},
      {"rect below the picture", {10, 0, 64, 32}, {0, 30, 64, 4}, 0, 0, false},
      {"negative rect", {10, 0, 64, 32}, {-2, 0, 4, 4}, 0, 0, false},
      {"colour space 2", {10, 2, 64, 32}, {0, 0, 0, 0}, 0, 0, false},
      {"format 13", {13, 0, 64, 32}, {0, 0, 0, 0}, 0, 16, false},
      {"format 0", {0, 0, 64, 32}, {0, 0, 0, 0}, 0, 16, false},
      {"zero height", {10, 0, 64, 0}, {0, 0, 0, 0}, 0, 16, false},
      {"yuy2 odd x", {3, 0, 64, 32}, {1, 0, 2, 2}, 0, 0, false},
      {"yuy2 odd y is fine", {3, 0, 64, 32}, {0, 1, 2, 3}, 0, 0, true},
      {"bgr24", {5, 0, 7, 3}, {0, 0, 0, 0}, 180, 0, true},
      {"huge picture in a small buffer", {10, 0, 65536, 65536}, {0, 0, 0, 0}, 0, 0, false},
  };
  IVideoFrameAllocator* allocator = nullptr;
  ASSERT_EQ(CreateVideoFrameAllocator(64, &allocator), PELAM_OK);
  EXPECT_FALSE(IsValidVideoFrame(nullptr));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t need = VideoFormatFrameBytes(c.format.format, c.format.width, c.format.height);
    // The shift binds before the comparison, so the limit is 1048576 bytes. It catches the 65536 x
    // 65536 picture, whose 2^32 pixels cannot be described by a 32-bit length, and gives it a
    // 4096-byte buffer.
    const uint64_t want = need > 1 << 20 ? 4096 : static_cast<uint64_t>(int64_t(need) + c.lengthDelta);
    IVideoFrame* f = nullptr;
    ASSERT_EQ(allocator->Alloc(static_cast<uint32_t>(want), &f), PELAM_OK);
    f->SetFormat(&c.format);
    f->SetRect(&c.rect);
    f->SetRotation(c.rotation);
    f->SetLength(static_cast<uint32_t>(want));
    EXPECT_EQ(IsValidVideoFrame(f), c.valid);
    f->Release();
  }
  // Empty data or data that leaves the buffer.
  IVideoFrame* f = nullptr;
  // 8192 bytes of picture and 8 spare, which leaves room to move the data start by 8 but not by
  // 16.
  ASSERT_EQ(allocator->Alloc(64 * 32 * 4 + 8, &f), PELAM_OK);
  const VideoFormat fmt{VIDEO_FORMAT_BGRA32, 0, 64, 32};
  f->SetFormat(&fmt);
  EXPECT_FALSE(IsValidVideoFrame(f));  // length 0
  f->SetLength(64 * 32 * 4);
  EXPECT_TRUE(IsValidVideoFrame(f));
  uint8_t* buffer = nullptr;
  f->GetBuffer(&buffer);
  f->SetData(buffer + 16);  // 16 + 8192 > 8200
  EXPECT_FALSE(IsValidVideoFrame(f));
  // 8 + 8192 = 8200 ends exactly at the end of the buffer, so this offset is still accepted.
  f->SetData(buffer + 8);
  EXPECT_TRUE(IsValidVideoFrame(f));
  f->Release();
  allocator->Release();
}

TEST(Validators, LayoutOfAcceleratedFrames) {
  // Formats 10 and 11 only, evenness for 11.
  EXPECT_TRUE(IsValidVideoLayout({VIDEO_FORMAT_NV12, 0, 64, 32}, {0, 0, 0, 0}, 0));
  // Only y is odd here, so the refusal comes from the vertical position.
  EXPECT_FALSE(IsValidVideoLayout({VIDEO_FORMAT_NV12, 0, 64, 32}, {0, 1, 2, 2}, 0));
}

TEST(Validators, CursorImages) {
  static uint8_t mask[4096], color[4096];
  // The sizes are exact: 32 pixels of 4 bytes make a stride of 128 and 4096 colour bytes, and 32
  // mask bits make 4 bytes a row and 128 in all. Any buffer shorter by one byte must fail.
  const CursorImage good32{0, 0, 32, 32, 128, 0, 32, mask, 4 * 32, color, 128 * 32};
  EXPECT_TRUE(IsValidCursorImage(&good32));
  // Each call changes a fresh copy of the good image, so a refusal has the one cause named in the
  // lambda.
  auto with = [&](auto change) {
    CursorImage c = good32;
    change(c);
    return IsValidCursorImage(&c);
  };
  EXPECT_FALSE(IsValidCursorImage(nullptr));
  EXPECT_FALSE(with([](CursorImage& c) { c.width = 0; }));
  EXPECT_FALSE(with([](CursorImage& c) { c.stride = -4; }));
  EXPECT_FALSE(with([](CursorImage& c) { c.bitsPerPixel = 8; }));
  EXPECT_FALSE(with([](CursorImage& c) { c.stride = 127; }));
  EXPECT_FALSE(with([](CursorImage& c) { c.colorLength = 128 * 32 - 1; }));
  EXPECT_FALSE(with([](CursorImage& c) { c.maskLength = 4 * 32 - 1; }));
  EXPECT_FALSE(with([](CursorImage& c) { c.color = nullptr; }));
  // Sizes that overflow 32 bits must not pass with a tiny buffer.
  EXPECT_FALSE(with([](CursorImage& c) {
    // 0x20000000 pixels of 32 bits are 2^34 bits, which is 0 in 32-bit arithmetic.
    c.width = 0x20000000;
    c.height = 0x7FFFFFFF;
    c.stride = 0x7FFFFFFF;
  }));
  // 1 bit per pixel: both buffers need the mask row size per row.
  const CursorImage good1{0, 0, 33, 10, 8, 0, 1, mask, 80, color, 80};
  EXPECT_TRUE(IsValidCursorImage(&good1));
  CursorImage short1 = good1;
  // 33 pixels fill two 32-bit words, so a row counts 8 bytes and ten rows 80. 79 is refused
  // although the last byte read with stride 8 would be within 9 x 8 + 5 = 77.
  short1.colorLength = 79;
  EXPECT_FALSE(IsValidCursorImage(&short1));
  // Rows are read stepping by the stride: a wide stride needs the buffers to reach the last row.
  CursorImage wide1 = good1;
  wide1.stride = 20;
  EXPECT_FALSE(IsValidCursorImage(&wide1));
  // The tenth row starts at 9 x 20 = 180 and 33 bits take 5 bytes, so 185 bytes reach its end. The
  // former 80 did not.
  wide1.maskLength = wide1.colorLength = 9 * 20 + 5;
  EXPECT_TRUE(IsValidCursorImage(&wide1));
  // At most 4096 pixels a side.
  static uint8_t big[4097 * 4];
  const CursorImage tall{0, 0, 1, 4097, 4, 0, 32, big, 4 * 4097, big, 4 * 4097};
  EXPECT_FALSE(IsValidCursorImage(&tall));
  CursorImage side = tall;
  // The buffers are those of the taller image, so this also shows that longer buffers than needed
  // are accepted.
  side.height = 4096;
  EXPECT_TRUE(IsValidCursorImage(&side));
}

// ---- capture helpers ----

TEST(CaptureHelpers, CropTable) {
  // For 4:3 in 1280 x 720 the width is 720 x 4 / 3 = 960 and x is (1280 - 960) / 2 = 160. In 100 x
  // 50 the 64 x 36 crop is centred at 18 and 7, and the 7 is lowered to an even 6. The source's
  // own offset is added, as the row at {10, 20} shows.
  struct Case {
    uint32_t mode;
    PelamRect source;
    bool valid;
    PelamRect crop;
  } cases[] = {
      {VIDEO_CROP_4_3, {0, 0, 1280, 720}, true, {160, 0, 960, 720}},
      {VIDEO_CROP_16_9, {0, 0, 100, 50}, true, {18, 6, 64, 36}},
      {VIDEO_CROP_16_9, {0, 0, 30, 50}, false, {}},
      {VIDEO_CROP_4_3, {0, 0, 640, 480}, true, {0, 0, 640, 480}},
      {VIDEO_CROP_16_9, {10, 20, 1920, 1080}, true, {10, 20, 1920, 1080}},
      {VIDEO_CROP_NONE, {0, 0, 640, 480}, false, {}},
  };
  for (const auto& c : cases) {
    PelamRect crop{};
    EXPECT_EQ(CVideoCapCropping::ComputeCrop(c.mode, c.source, &crop), c.valid);
    if (c.valid) {
      EXPECT_EQ(crop, c.crop) << c.source.width << "x" << c.source.height;
    }
  }
}

TEST(CaptureHelpers, ApplyToFrames) {
  IVideoFrameAllocator* allocator = nullptr;
  ASSERT_EQ(CreateVideoFrameAllocator(64, &allocator), PELAM_OK);
  IVideoFrame* f = nullptr;
  // 16 bytes cannot hold a 1280 x 720 picture. The helpers are checked through the rectangle and
  // the rotation alone, so no pixels are needed.
  ASSERT_EQ(allocator->Alloc(16, &f), PELAM_OK);
  const VideoFormat fmt{VIDEO_FORMAT_I420, 0, 1280, 720};
  f->SetFormat(&fmt);
  CVideoCapCropping crop;
  crop.Apply(f);  // mode 0: untouched
  PelamRect r{};
  f->GetRect(&r);
  EXPECT_EQ(r, (PelamRect{0, 0, 0, 0}));
  crop.SetMode(VIDEO_CROP_4_3);
  crop.Apply(f);
  f->GetRect(&r);
  EXPECT_EQ(r, (PelamRect{160, 0, 960, 720}));
  const PelamRect small{0, 0, 30, 50};
  f->SetRect(&small);
  crop.SetMode(VIDEO_CROP_16_9);
  crop.Apply(f);
  f->GetRect(&r);
  EXPECT_EQ(r, small);  // cannot be cropped: keeps its rectangle

  CVideoCapRotation rot;
  int32_t deg = -1;
  // Modes 1 to 3 give 90, 180 and 270 degrees and others give 0. The 0 comes after the 3, so it
  // has to overwrite the 270 left on the frame.
  for (uint32_t mode : {1u, 2u, 3u, 0u, 7u}) {
    rot.SetRotation(mode);
    rot.Apply(f);
    f->GetRotation(&deg);
    EXPECT_EQ(deg, mode >= 1 && mode <= 3 ? int32_t(mode * 90) : 0);
  }
  f->Release();
  allocator->Release();
}

}  // namespace
}  // namespace ports_test_cases
}  // namespace Pelam
