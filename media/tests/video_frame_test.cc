/*
 * Checks the frame size arithmetic and the pool that hands out video frames. A released frame goes
 * back to its allocator, and a later Alloc hands it out again with some fields reset and others
 * kept. The tests follow that cycle through limits on arguments, reuse, lifetime after the owner
 * lets go, the timed removal of idle frames and a steady stream that must not touch the heap. They
 * read the pool's counters by casting the interface to its implementation.
 */
#include "media/base/video_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock/clock.h"
#include "tools/testing/alloc_count.h"

namespace Pelam {
namespace video_frame_test_cases {
namespace {

// One byte of luma per pixel plus half as much chroma: 2073600 + 1036800 = 3110400 bytes.
constexpr uint32_t k1080p = 1920 * 1080 * 3 / 2;

// Uses EXPECT because the ASSERT macros can only be used in functions that return void.
CTqnPtr<IVideoFrameAllocator> MakeAllocator(uint32_t alignment = 64) {
  CTqnPtr<IVideoFrameAllocator> a;
  EXPECT_EQ(CreateVideoFrameAllocator(alignment, a.Receive()), PELAM_OK);
  return a;
}

// Borrows the pointer without adding a reference, so the result is valid as long as the caller's
// allocator is.
CVideoFrameAllocator* Impl(IVideoFrameAllocator* a) { return static_cast<CVideoFrameAllocator*>(a); }

TEST(VideoFormats, Sizes) {
  EXPECT_EQ(VideoFormatFrameBytes(VIDEO_FORMAT_NV12, 1920, 1080), uint64_t{k1080p});
  EXPECT_EQ(VideoFormatFrameBytes(VIDEO_FORMAT_UYVY, 4, 2), 16u);
  EXPECT_EQ(VideoFormatFrameBytes(VIDEO_FORMAT_BGR24VFLIP, 4, 2), 24u);
  // 65536 * 65536 * 4 is 2 to the power of 34, which does not fit in 32 bits, so the product must
  // be computed in 64 bits.
  EXPECT_EQ(VideoFormatFrameBytes(VIDEO_FORMAT_BGRA32, 65536, 65536), uint64_t{1} << 34);
  // Compressed data has no size that follows from width and height, and this is reported as 0.
  EXPECT_EQ(VideoFormatFrameBytes(VIDEO_FORMAT_MJPG, 4, 4), 0u);
}

TEST(VideoFrameAllocator, AllocHandsOutAPreparedFrame) {
  auto a = MakeAllocator();
  EXPECT_EQ(a->Alloc(10, nullptr), PELAM_E_INVALIDARG);
  uint32_t align = 0;
  EXPECT_EQ(a->GetAlignment(&align), PELAM_OK);
  EXPECT_EQ(align, 64u);
  EXPECT_EQ(a->GetAlignment(nullptr), PELAM_E_INVALIDARG);

  CTqnPtr<IVideoFrame> f;
  ASSERT_EQ(a->Alloc(1000, f.Receive()), PELAM_OK);
  // length starts at 7 so that the 0 expected below must have been written by the call.
  uint32_t size = 0, length = 7;
  uint8_t *buffer = nullptr, *data = nullptr;
  EXPECT_EQ(f->GetSize(&size), PELAM_OK);
  EXPECT_EQ(f->GetLength(&length), PELAM_OK);
  EXPECT_EQ(f->GetBuffer(&buffer), PELAM_OK);
  EXPECT_EQ(f->GetData(&data), PELAM_OK);
  EXPECT_EQ(size, 1000u);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(data, buffer);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 64, 0u);
  for (auto hr : {f->GetSize(nullptr), f->GetBuffer(nullptr), f->GetData(nullptr), f->GetLength(nullptr),
                  f->GetFormat(nullptr), f->GetRect(nullptr), f->GetRotation(nullptr), f->SetFormat(nullptr),
                  f->SetRect(nullptr)}) {
    EXPECT_EQ(hr, PELAM_E_INVALIDARG);
  }

  // SetData within [buffer, buffer + size]; SetLength within the size.
  EXPECT_EQ(f->SetData(buffer + size), PELAM_OK);
  // The position just past the last byte is accepted, as for an empty payload, but one byte
  // further is not.
  EXPECT_EQ(f->SetData(buffer + size + 1), PELAM_E_INVALIDARG);
  EXPECT_EQ(f->SetData(buffer - 1), PELAM_E_INVALIDARG);
  // The data pointer is still at the end of the buffer here, so the length is checked against the
  // whole size and not against the room behind the data.
  EXPECT_EQ(f->SetLength(1001), PELAM_E_INVALIDARG);
  EXPECT_EQ(f->SetLength(1000), PELAM_OK);

  CTqnPtr<IVideoFrame> zero;
  // A request for zero bytes is valid and gives a usable frame object of size 0.
  ASSERT_EQ(a->Alloc(0, zero.Receive()), PELAM_OK);
  EXPECT_EQ(zero->GetSize(&size), PELAM_OK);
  EXPECT_EQ(size, 0u);
}

TEST(VideoFrameAllocator, QueryInterfaceOfFramesAndAllocator) {
  auto a = MakeAllocator();
  CTqnPtr<IVideoFrame> f;
  ASSERT_EQ(a->Alloc(16, f.Receive()), PELAM_OK);
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(f->QueryInterface(IVideoFrameAllocator::kIID, &p), PELAM_E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(f->QueryInterface(IVideoFrame::kIID, nullptr), PELAM_E_POINTER);
  ITqnUnknown* u = nullptr;
  ASSERT_EQ(f->QueryInterface(IID_ITqnUnknown, reinterpret_cast<void**>(&u)), PELAM_OK);
  // The identity of a frame is the address of its IVideoFrame interface.
  EXPECT_EQ(static_cast<void*>(u), static_cast<void*>(f.get()));
  u->Release();

  ITqnUnknown* au = nullptr;
  IVideoFrameAllocator* again = nullptr;
  ASSERT_EQ(a->QueryInterface(IID_ITqnUnknown, reinterpret_cast<void**>(&au)), PELAM_OK);
  ASSERT_EQ(QueryInterfaceAs(au, &again), PELAM_OK);
  EXPECT_EQ(again, a.get());
  au->Release();
  again->Release();
}

TEST(VideoFrameAllocator, RecycledFrameKeepsItsFieldsButNotItsTag) {
  auto a = MakeAllocator();
  IVideoFrame* f = nullptr;
  ASSERT_EQ(a->Alloc(4096, &f), PELAM_OK);
  const VideoFormat fmt{VIDEO_FORMAT_I420, 1, 64, 32};
  const PelamRect rect{2, 2, 60, 28};
  f->SetFormat(&fmt);
  f->SetRect(&rect);
  f->SetRotation(90);
  f->SetTag(42);
  f->SetLength(100);
  // Zero means that the caller's last reference is gone; the frame itself goes back to the pool
  // and is not freed.
  EXPECT_EQ(f->Release(), 0u);

  IVideoFrame* g = nullptr;
  ASSERT_EQ(a->Alloc(4096, &g), PELAM_OK);
  // The pool has one free frame of a fitting size, so the same object must come back. The old
  // pointer is used here for its address.
  EXPECT_EQ(g, f);
  EXPECT_EQ(g->GetTag(), 0u);
  VideoFormat gf{};
  PelamRect gr{};
  int32_t rot = 0;
  uint32_t length = 1;
  g->GetFormat(&gf);
  g->GetRect(&gr);
  g->GetRotation(&rot);
  g->GetLength(&length);
  EXPECT_EQ(gf, fmt);
  EXPECT_EQ(gr, rect);
  EXPECT_EQ(rot, 90);
  // The length is cleared along with the tag, while format, rectangle and rotation survive. A
  // producer must set those itself if it needs other values.
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(Impl(a.get())->Created(), 1u);
  g->Release();
}

// A frame keeps its allocator alive; releasing it after the allocator's owner is gone is safe
// (LeakSanitizer checks that both are freed in the end).
TEST(VideoFrameAllocator, FrameReleasedAfterItsAllocatorIsSafe) {
  const int32_t liveBefore = GetLiveObjectCount();
  IVideoFrameAllocator* a = nullptr;
  ASSERT_EQ(CreateVideoFrameAllocator(16, &a), PELAM_OK);
  IVideoFrame* f1 = nullptr;
  IVideoFrame* f2 = nullptr;
  ASSERT_EQ(a->Alloc(128, &f1), PELAM_OK);
  ASSERT_EQ(a->Alloc(256, &f2), PELAM_OK);
  f2->Release();  // a free frame holds no reference
  // One reference is the test's and one belongs to f1, which is still out.
  EXPECT_EQ(Impl(a)->RefCount(), 2);
  EXPECT_EQ(a->Release(), 1u);
  // The allocator is the one object counted here; frames do not appear in the live count.
  EXPECT_EQ(GetLiveObjectCount(), liveBefore + 1);
  uint8_t* data = nullptr;
  f1->GetData(&data);
  // Touches the last byte, to show that the buffer is still there after the test has given up the
  // allocator.
  data[127] = 1;
  // Returning the last outstanding frame drops the last reference to the allocator, which goes
  // away with its free frames.
  EXPECT_EQ(f1->Release(), 0u);
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
}

TEST(VideoFrameAllocator, IdleFramesAreSweptAtTheNextLateReturn) {
  // The second start lies 5000 ms below the largest 32-bit value, so the first advance of 10000 ms
  // crosses the wrap.
  for (uint64_t start : {uint64_t{1000}, uint64_t{0xFFFFFFFFu} - 5000}) {  // also across the 32-bit wrap
    SCOPED_TRACE(start);
    // Declared before the allocator, so the fake time is in place when the pool is created and
    // outlives it.
    plat::clock::fake_clock clock(start);
    auto a = MakeAllocator();
    CVideoFrameAllocator* impl = Impl(a.get());
    IVideoFrame* idle = nullptr;
    IVideoFrame* busy = nullptr;
    ASSERT_EQ(a->Alloc(1000, &idle), PELAM_OK);
    ASSERT_EQ(a->Alloc(2000, &busy), PELAM_OK);
    idle->Release();  // returned at start
    clock.advance_ms(10000);
    busy->Release();  // a sweep is due, but the idle frame is exactly 10000 ms old: kept
    EXPECT_EQ(impl->Swept(), 0u);
    EXPECT_EQ(impl->FreeCount(), 2u);

    // Must take the free 2000-byte frame and leave the idle one alone; otherwise the idle frame's
    // age would start again.
    ASSERT_EQ(a->Alloc(2000, &busy), PELAM_OK);
    clock.advance_ms(9999);
    busy->Release();  // idle is 19999 ms old, but the last sweep was only 9999 ms ago
    EXPECT_EQ(impl->Swept(), 0u);

    ASSERT_EQ(a->Alloc(2000, &busy), PELAM_OK);
    clock.advance_ms(1);
    busy->Release();  // 10000 ms after the previous sweep: the idle frame goes
    // By now the idle frame is 20000 ms old and is removed. The busy one has just come back, so it
    // is the one free frame left.
    EXPECT_EQ(impl->Swept(), 1u);
    EXPECT_EQ(impl->FreeCount(), 1u);
    // Counts frames ever made, so the sweep does not lower it.
    EXPECT_EQ(impl->Created(), 2u);
  }
}

TEST(VideoFrameAllocator, SteadyStreamOf1080pFramesAllocatesNothing) {
  tqn::test::allocation_count allocations;
  auto a = MakeAllocator();
  CVideoFrameAllocator* impl = Impl(a.get());
  // Warm-up: a producer holding up to three frames at a time.
  IVideoFrame* held[3] = {};
  for (auto& f : held) ASSERT_EQ(a->Alloc(k1080p, &f), PELAM_OK);
  for (auto& f : held) f->Release();
  // Baseline after the warm-up; the stream below must get by with these frames.
  const uint32_t created = impl->Created();

  // The counter sees allocations (so a zero below means something).
  ASSERT_TRUE(allocations.sees_allocations());

  allocations.start();
  // Failure is carried in a flag and asserted after the counting stops, which keeps the test
  // framework's own code out of the counted stretch.
  bool ok = true;
  for (int i = 0; i < 10000 && ok; ++i) {
    IVideoFrame*& slot = held[i % 3];
    ok = a->Alloc(k1080p, &slot) == PELAM_OK;
    if (ok) {
      VideoFormat fmt{VIDEO_FORMAT_I420, 0, 1920, 1080};
      slot->SetFormat(&fmt);
      slot->SetLength(k1080p);
      // Every third round all three frames are out and go back together, so the pool swings
      // between zero and three frames in use.
      if (i % 3 == 2) {
        for (auto& f : held) f->Release();
      }
    }
  }
  const long made = allocations.stop();
  ASSERT_TRUE(ok);
  // 10000 leaves a remainder of 1: the last round, i = 9999, put a frame in held[0] that the loop
  // did not release.
  if (10000 % 3 != 0) {
    for (int i = 0; i < 10000 % 3; ++i) held[i]->Release();
  }
  EXPECT_EQ(made, 0);
  EXPECT_EQ(impl->Created(), created);
  EXPECT_EQ(impl->HandedOut(), 0u);
}

}  // namespace
}  // namespace video_frame_test_cases
}  // namespace Pelam
