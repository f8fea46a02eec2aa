/*
 * Exercises buffer pools, picture geometry, border extension, picture records and reference lists
 * through their public calls, comparing exact addresses, sizes and result codes. The pool tests
 * come first because later tests build on them: an allocator draws buffers from its own native
 * pool or a borrowed one, pictures draw theirs from an allocator, and the list fixture shares one
 * allocator among four pictures. Result codes use 0 for success, and failures are compared with
 * fixed values. A pool needs its batch size set before it hands out a buffer, so tests that need
 * real buffers set the limits first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "codec/avc/picture.h"
#include "codec/util/buffer_pool.h"
#include "codec/util/memory.h"
#include "codec/util/yuv_picture.h"

namespace picture_test_cases {

namespace {

using ns_util::hvqCAllocator;
using ns_util::hvqCNativeCallBack;

// With batch 3, the first request creates three buffers and hands out one, leaving two free. The
// maximum of 1 does not cut that batch down, but it stops a second one, so the fourth request
// fails until a buffer is released.
TEST(NativePool, BatchOfThreeThenLimit) {
  hvqCNativeCallBack pool;
  pool.SetPoolMaximum(1);
  pool.SetPoolBatch(3);
  uintptr_t a = 0, b = 0, c = 0, d = 0;
  ASSERT_EQ(pool.GetBuffer(&a, 1000, 32), 0u);
  EXPECT_EQ(pool.total_count(), 3);
  EXPECT_EQ(pool.free_count(), 2);
  ASSERT_EQ(pool.GetBuffer(&b, 1000, 32), 0u);
  ASSERT_EQ(pool.GetBuffer(&c, 1000, 32), 0u);
  // Buffers of one batch lie back to back in a single block. The alignment holds for the block's
  // start only: 1000 is 31 * 32 + 8, so b sits 8 bytes past a 32-byte boundary.
  EXPECT_EQ(b, a + 1000);
  EXPECT_EQ(c, a + 2000);
  EXPECT_EQ(a % 32, 0u);
  EXPECT_EQ(pool.GetBuffer(&d, 1000, 32), 0xffb1ffedu);
  EXPECT_EQ(pool.Release(b), 0u);
  // The first release took the count to zero and put b on the free side, so a second one must fail
  // instead of driving the count negative. The next request then gets the same address back.
  EXPECT_EQ(pool.Release(b), 0xff57ffbfu);
  ASSERT_EQ(pool.GetBuffer(&d, 1000, 32), 0u);
  EXPECT_EQ(d, b);
}

// Size 0, alignment 16, handle 0 and an unknown handle each have their own code, so a caller can
// tell from the value which check refused the call.
TEST(NativePool, ArgumentChecks) {
  hvqCNativeCallBack pool;
  uintptr_t h = 0;
  EXPECT_EQ(pool.GetBuffer(&h, 0, 32), 0xffd2ffbdu);
  EXPECT_EQ(pool.GetBuffer(&h, 64, 16), 0xffcfffbeu);
  EXPECT_EQ(pool.AddRef(0), 0xff80ffbfu);
  EXPECT_EQ(pool.AddRef(1234), 0xff71ffbfu);
  EXPECT_EQ(pool.Release(0), 0xff6bffbfu);
  // Batch 0: nothing allocated, success without a buffer.
  EXPECT_EQ(pool.GetBuffer(&h, 64, 32), 0u);
  // A result of 0 does not prove that a buffer exists, so callers must test the handle as well.
  EXPECT_EQ(h, 0u);
}

// A batch is split so that a block stays within 12 MiB (12582912 bytes). At 1920x1080 three
// buffers take 10285056 bytes and a fourth would pass the limit, so five split into 3 + 2. At
// 3840x2160 one buffer of 13117440 bytes is already larger than the limit and still gets a block
// of its own.
TEST(NativePool, BlocksOfAtMostTwelveMiB) {
  struct Case {
    int width, height, batch;
    std::vector<int> blocks;  // buffers per block
  } cases[] = {{1920, 1080, 5, {3, 2}}, {2560, 1440, 5, {2, 2, 1}}, {3840, 2160, 2, {1, 1}}};
  for (const Case& c : cases) {
    ns_util::PictureGeometry g;
    ASSERT_TRUE(ns_util::ComputeGeometry(c.width, c.height, &g));
    hvqCNativeCallBack pool;
    pool.SetPoolMaximum(10);
    pool.SetPoolBatch(c.batch);
    uintptr_t h = 0;
    ASSERT_EQ(pool.GetBuffer(&h, static_cast<int>(g.buffer_size), 32), 0u);
    EXPECT_EQ(pool.block_count(), static_cast<int>(c.blocks.size())) << c.width;
    EXPECT_EQ(pool.total_count(), c.batch);
  }
  ns_util::PictureGeometry g;
  // Each dimension grows by a border of 32 on both sides and is rounded up to a multiple of 32,
  // and chroma adds half the luma size. For 1920x1080 that is 1984 * 1152 = 2285568, times 1.5 =
  // 3428352.
  ns_util::ComputeGeometry(1920, 1080, &g);
  EXPECT_EQ(g.buffer_size, 3428352);
  ns_util::ComputeGeometry(2560, 1440, &g);
  EXPECT_EQ(g.buffer_size, 5919744);
  ns_util::ComputeGeometry(3840, 2160, &g);
  EXPECT_EQ(g.buffer_size, 13117440);
}

TEST(NativePool, SizeChangeRetiresReferencedBlocks) {
  hvqCNativeCallBack pool;
  pool.SetPoolMaximum(4);
  pool.SetPoolBatch(2);
  uintptr_t old_a = 0, old_b = 0;
  ASSERT_EQ(pool.GetBuffer(&old_a, 4096, 32), 0u);
  ASSERT_EQ(pool.GetBuffer(&old_b, 4096, 32), 0u);
  ASSERT_EQ(pool.Release(old_b), 0u);
  std::memset(reinterpret_cast<void*>(old_a), 0x11, 4096);
  // A new size: the old block stays while old_a is referenced and is never handed out.
  uintptr_t n1 = 0, n2 = 0, n3 = 0;
  ASSERT_EQ(pool.GetBuffer(&n1, 8192, 32), 0u);
  ASSERT_EQ(pool.GetBuffer(&n2, 8192, 32), 0u);
  ASSERT_EQ(pool.GetBuffer(&n3, 8192, 32), 0u);
  for (uintptr_t n : {n1, n2, n3}) {
    EXPECT_NE(n, old_a);
    EXPECT_NE(n, old_b);
  }
  // The three new buffers need two batches of two, which reaches the maximum of 4. The two buffers
  // of the retired block no longer count towards the total, but the block itself still shows in
  // block_count: two current plus one retired.
  EXPECT_EQ(pool.total_count(), 4);
  EXPECT_EQ(pool.block_count(), 3);
  // The old buffer is still valid memory (ASan would catch a use after free here).
  EXPECT_EQ(reinterpret_cast<uint8_t*>(old_a)[4095], 0x11);
  // A retired buffer can still gain references, so the block has to survive the first of the two
  // releases that follow.
  EXPECT_EQ(pool.AddRef(old_a), 0u);
  EXPECT_EQ(pool.Release(old_a), 0u);
  EXPECT_EQ(pool.block_count(), 3);
  EXPECT_EQ(pool.Release(old_a), 0u);  // last release frees the retired block
  EXPECT_EQ(pool.block_count(), 2);
  // The block is gone, so its handle is now unknown. The code is the same as for releasing a free
  // buffer twice.
  EXPECT_EQ(pool.Release(old_a), 0xff57ffbfu);
  // An unreferenced pool frees at once on a size change.
  for (uintptr_t n : {n1, n2, n3}) ASSERT_EQ(pool.Release(n), 0u);
  pool.FreeAll();
  EXPECT_EQ(pool.block_count(), 0);
}

// Stands in for a pool supplied by the host. It keeps one reference count per handle in a map, and
// an entry exists only while its buffer does, so a test can read the allocator's effect straight
// from refs.
class CountingPool : public hvqIBufferCallBack {
 public:
  hvq::Result GetBuffer(uintptr_t* handle, int size, int alignment) override {
    // These two checks concern the caller: the allocator has to ask for 32-byte alignment and pass
    // in a handle that is already zero.
    EXPECT_EQ(alignment, 32);
    EXPECT_EQ(*handle, 0u);
    void* p = ns_util::AlignedCalloc(size, 0, 0);
    *handle = reinterpret_cast<uintptr_t>(p);
    refs[*handle] = 1;
    return 0;
  }
  hvq::Result AddRef(uintptr_t h) override {
    ++refs[h];
    ++addrefs;
    return 0;
  }
  hvq::Result Release(uintptr_t h) override {
    // count() is tested before refs[h] because operator[] on a map would insert an entry for an
    // unknown handle, and the test below expects no entry to remain after the last release.
    if (refs.count(h) == 0 || refs[h] == 0) return 0xff57ffbfu;
    if (--refs[h] == 0) {
      ns_util::AlignedFree(reinterpret_cast<void*>(h));
      refs.erase(h);
    }
    ++releases;
    return 0;
  }
  std::map<uintptr_t, int> refs;
  int addrefs = 0;
  int releases = 0;
};

// The allocator treats the two kinds of pool differently. On its own pool, AddRef changes nothing
// and Release with a second argument of 1 is skipped, so only Release(h, 0) drops the count. On a
// borrowed pool both calls reach the host.
TEST(Allocator, OwnedAndBorrowedPools) {
  std::unique_ptr<hvqCAllocator> own(hvqCAllocator::Create(nullptr));
  ASSERT_TRUE(own->owns_pool());
  own->SetMaxBuffers(1);
  own->SetBatch(1);
  const uintptr_t h = own->Alloc(256);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(own->AddRef(h), 0u);  // no effect on its own native pool
  EXPECT_EQ(own->native_pool()->refcount(h), 1);
  EXPECT_EQ(own->Release(h, 1), 0u);  // skipped
  EXPECT_EQ(own->native_pool()->refcount(h), 1);
  EXPECT_EQ(own->Release(h, 0), 0u);
  EXPECT_EQ(own->native_pool()->refcount(h), 0);

  // host is declared before borrowed and so is destroyed after it, which keeps the raw pointer
  // valid for the allocator's whole life.
  CountingPool host;
  std::unique_ptr<hvqCAllocator> borrowed(hvqCAllocator::Create(&host));
  EXPECT_FALSE(borrowed->owns_pool());
  const uintptr_t b = borrowed->Alloc(64);
  EXPECT_EQ(borrowed->AddRef(b), 0u);
  EXPECT_EQ(host.refs[b], 2);
  // Alloc leaves one reference and AddRef makes two, so it takes both releases to free the buffer
  // and erase its entry.
  EXPECT_EQ(borrowed->Release(b, 1), 0u);
  EXPECT_EQ(borrowed->Release(b, 1), 0u);
  EXPECT_EQ(host.refs.count(b), 0u);
  // CountingPool answers an unknown handle with an error, so the 0 here shows that the allocator
  // itself accepts a zero handle as nothing to release.
  EXPECT_EQ(borrowed->Release(0, 0), 0u);
}

// Traces the layout for 1280x720: the stride is 1280 + 64 = 1344, and 720 + 64 = 784 rounds up to
// 800 rows. The visible luma starts 32 rows and 32 samples in, at 43040. Chroma uses half the
// stride and a border of 16. A side of 8192 is the largest accepted, and 0 is refused.
TEST(Picture, GeometryExamples) {
  ns_util::PictureGeometry g;
  ASSERT_TRUE(ns_util::ComputeGeometry(1280, 720, &g));
  EXPECT_EQ(g.luma_stride, 1344);
  EXPECT_EQ(g.padded_height, 800);
  EXPECT_EQ(g.luma_size, 1075200);
  EXPECT_EQ(g.chroma_stride, 672);
  EXPECT_EQ(g.buffer_size, 1612800);
  EXPECT_EQ(g.y_offset, 32 * 1344 + 32);
  EXPECT_EQ(g.u_offset, 1075200 + 16 * 672 + 16);
  EXPECT_EQ(g.v_offset, g.u_offset + 1075200 / 4);
  ASSERT_TRUE(ns_util::ComputeGeometry(640, 360, &g));
  EXPECT_EQ(g.luma_stride, 704);
  EXPECT_EQ(g.padded_height, 448);
  EXPECT_EQ(g.luma_size, 315392);
  EXPECT_EQ(g.chroma_stride, 352);
  EXPECT_EQ(g.buffer_size, 473088);
  EXPECT_EQ(g.y_offset, 22560);
  EXPECT_FALSE(ns_util::ComputeGeometry(8193, 16, &g));
  EXPECT_FALSE(ns_util::ComputeGeometry(16, 0, &g));
  EXPECT_TRUE(ns_util::ComputeGeometry(8192, 8192, &g));
}

// Every border routine against the definition of the border: each sample of the bordered
// plane is the picture's sample at the clamped position, and nothing beyond the border is
// written. Widths below, at and above the 16-byte columns, strides with and without slack, and
// plane starts on and off 16-byte boundaries.
// A routine in two steps (side borders, then the rows above and below) takes the rows' sides
// in runs of 1, 2, 3... rows, as a picture's rows become final.
TEST(Picture, BorderRoutinesRepeatTheEdgeSamples) {
  // A routine has either fn, which does the whole border in one call, or both sides and
  // top_bottom. The loop below tells the two forms apart by whether fn is null, so an entry in
  // steps must pass nullptr there.
  struct Routine {
    const char* name;
    ns_util::BorderRoutine fn;
    int border;
    ns_util::SideBorderRoutine sides = nullptr;
    ns_util::TopBottomBorderRoutine top_bottom = nullptr;
  };
  std::vector<Routine> routines = {
      {"portable 32", ns_util::ExtendBordersC, 32},
      {"portable 16", ns_util::ExtendBordersC, 16},
      {"portable 32 in steps", nullptr, 32, ns_util::ExtendSideBordersC, ns_util::ExtendTopBottomBordersC},
      {"portable 16 in steps", nullptr, 16, ns_util::ExtendSideBordersC, ns_util::ExtendTopBottomBordersC}};
#if defined(__x86_64__)
  routines.push_back({"luma sse2", ns_util::ExtendBordersLumaSse2, 32});
  routines.push_back({"chroma sse2", ns_util::ExtendBordersChromaSse2, 16});
  routines.push_back({"luma sse2 in steps", nullptr, 32, ns_util::ExtendSideBordersLumaSse2,
                      ns_util::ExtendTopBottomBordersLumaSse2});
  routines.push_back({"chroma sse2 in steps", nullptr, 16, ns_util::ExtendSideBordersChromaSse2,
                      ns_util::ExtendTopBottomBordersChromaSse2});
  // Other borders go to the portable forms.
  routines.push_back({"luma sse2 in steps, border 16", nullptr, 16, ns_util::ExtendSideBordersLumaSse2,
                      ns_util::ExtendTopBottomBordersLumaSse2});
#endif
  constexpr uint8_t kUntouched = 0xE7;
  for (const Routine& r : routines) {
    for (const int width : {1, 7, 16, 33, 50, 64, 129}) {
      for (const int height : {1, 3, 17}) {
        for (const int slack : {0, 5, 32}) {
          for (const int shift : {0, 3, 16}) {
            SCOPED_TRACE(testing::Message() << r.name << " " << width << "x" << height << " slack " << slack
                                            << " shift " << shift);
            // The two extra rows are guards, one above and one below the border, and slack adds
            // unused bytes at the end of each row.
            const int b = r.border, stride = width + 2 * b + slack, rows = height + 2 * b + 2;
            std::vector<uint8_t> buffer(static_cast<size_t>(rows) * stride + shift + 64, kUntouched);
            // The plane starts one guard row and the border below the buffer's start.
            uint8_t* plane = buffer.data() + shift + static_cast<size_t>(b + 1) * stride + b;
            // The seed depends only on the size and shift, so a failure repeats exactly. The
            // unsigned arithmetic wraps by definition, and the top byte is used because the low
            // bits of such a generator repeat after short periods.
            uint32_t seed = 0x9E3779B9u * static_cast<uint32_t>(width * 131 + height * 7 + shift);
            for (int y = 0; y < height; ++y) {
              for (int x = 0; x < width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                plane[y * stride + x] = static_cast<uint8_t>(seed >> 24);
              }
            }
            // This copy is taken before any border is written. It supplies both the picture
            // samples that the border must repeat and the guard bytes that must stay as they were.
            const std::vector<uint8_t> picture = buffer;
            if (r.fn != nullptr) {
              r.fn(plane, width, height, stride, b, b);
            } else {
              // For height 17 the runs are rows 0-1, 1-3, 3-6, 6-10, 10-15 and 15-17, end
              // excluded. The min() cuts the last run, which would otherwise reach row 21.
              for (int first = 0, run = 1; first < height; first += run++) {
                r.sides(plane, width, first, std::min(height, first + run), stride, b);
              }
              // Comes after the loop, when the side borders of every row, including the first and
              // last, have been filled.
              r.top_bottom(plane, width, height, stride, b, b);
            }
            // Mismatches are counted and checked once per combination, so a broken routine gives
            // one failure instead of thousands.
            int wrong = 0;
            for (int y = -b - 1; y < height + b + 1; ++y) {
              for (int x = -b; x < width + b + slack; ++x) {
                // y and x may be negative, and the mixed signed and unsigned sum wraps on the way.
                // The result is still right because the smallest index, at y = -b - 1 and x = -b,
                // is shift, which is not below zero.
                const size_t at = static_cast<size_t>(plane - buffer.data()) + static_cast<ptrdiff_t>(y) * stride + x;
                uint8_t want;
                if (y < -b || y >= height + b || x >= width + b) {
                  want = picture[at];  // beyond the border: as it was
                } else {
                  // For a 7x3 picture with border 16, x = -16 maps to 0 and x = 22 to 6, while y =
                  // 18 maps to row 2. Corners clamp in both directions and so repeat the corner
                  // sample.
                  const int cy = std::clamp(y, 0, height - 1), cx = std::clamp(x, 0, width - 1);
                  want = picture[static_cast<size_t>(plane - buffer.data()) + static_cast<size_t>(cy) * stride + cx];
                }
                wrong += buffer[at] != want;
              }
            }
            EXPECT_EQ(wrong, 0);
          }
        }
      }
    }
  }
}

TEST(Picture, AllocatedPictureAndBorders) {
  std::unique_ptr<hvqCAllocator> alloc(hvqCAllocator::Create(nullptr));
  alloc->SetMaxBuffers(2);
  alloc->SetBatch(1);
  // Starts as a failure value, so the check below passes only if the constructor writes to status.
  hvq::Result status = 1;
  ns_util::hvqCYuvPicBase pic(alloc.get(), 1280, 720, 8, I420, 32, &status);
  ASSERT_EQ(status, 0u);
  EXPECT_EQ(pic.y() - pic.buffer(), 43040);
  EXPECT_EQ(pic.u() - pic.buffer(), 1075200 + 16 * 672 + 16);
  EXPECT_EQ(pic.v() - pic.u(), 268800);
  // The alignment is that of the bordered row's start, not of the first visible sample's role. As
  // the stride of 1344 is a multiple of 32, it holds for every luma row.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pic.y() - 32) % 32, 0u);
  // Fill the visible area with a pattern and extend the borders.
  for (int y = 0; y < 720; ++y) {
    // x + y differs between neighbouring samples, so a border copied from the wrong column or row
    // shows up. The chroma planes get two different constants, which tells them apart.
    for (int x = 0; x < 1280; ++x) pic.y()[y * 1344 + x] = static_cast<uint8_t>(x + y);
  }
  for (int y = 0; y < 360; ++y) {
    std::memset(pic.u() + y * 672, 100, 640);
    std::memset(pic.v() + y * 672, 200, 640);
  }
  ASSERT_EQ(ns_avc::hvqCYuvPicture::PadBorders(&pic), 0u);
  EXPECT_TRUE(pic.flags() & 1);
  const uint8_t* y = pic.y();
  // This is the very first byte of the buffer: 32 rows of 1344 plus 32 samples is the 43040 that
  // separates y() from buffer().
  EXPECT_EQ(y[-32 * 1344 - 32], y[0]);                  // top-left corner
  EXPECT_EQ(y[-1 * 1344 + 1279 + 32], y[1279]);         // top-right corner
  EXPECT_EQ(y[(719 + 32) * 1344 + 1279 + 32], y[719 * 1344 + 1279]);  // bottom-right
  EXPECT_EQ(y[5 * 1344 - 7], y[5 * 1344]);              // left border
  EXPECT_EQ(pic.u()[-16 * 672 - 16], 100);
  EXPECT_EQ(pic.v()[(359 + 16) * 672 + 639 + 16], 200);

  EXPECT_EQ(pic.AddRefBuffer(), 0u);  // the allocator owns its native pool: nothing to do
  EXPECT_EQ(pic.ReleaseBuffer(), 0u);
  EXPECT_EQ(pic.buffer(), nullptr);
  // Releasing again after the buffer has gone succeeds and changes nothing. The
  // default-constructed picture below differs: its release returns an error.
  EXPECT_EQ(pic.ReleaseBuffer(), 0u);

  ns_util::hvqCYuvPicBase empty;
  EXPECT_EQ(ns_util::PadBorders(&empty), 0xfeb8ffbfu);
  EXPECT_EQ(empty.flags(), 0u);
  EXPECT_EQ(empty.AllocBuffer(), 0xfdceffbfu);
  EXPECT_EQ(empty.ReleaseBuffer(), 0xfdbbffbfu);
  EXPECT_EQ(empty.AddRefBuffer(), 0xfd92ffbfu);

  hvq::Result bad = 0;
  ns_util::hvqCYuvPicBase wrong(nullptr, 64, 64, 10, I420, 32, &bad);
  EXPECT_EQ(bad, 0xff95ffc0u);
  // A width of 9000 is beyond the 8192 that the geometry accepts. Only the low half of the code is
  // compared, and it is the same low half as in the refusal above.
  ns_util::hvqCYuvPicBase huge(nullptr, 9000, 64, 8, I420, 32, &bad);
  EXPECT_EQ(bad & 0xFFFF, 0xffc0u);
  EXPECT_EQ(ns_util::NewAllocatedYuvPicBase(nullptr, 0, 64, 8, I420, 32), nullptr);
}

// A wrapped picture points into memory that belongs to the caller, here the vector, which must
// outlive it. The picture is therefore locked: both releases and AddRef are refused with distinct
// codes, and y() still points at the frame after the refused release.
TEST(Picture, WrappedPictureIsLocked) {
  std::vector<uint8_t> frame(64 * 48 * 3 / 2, 7);
  hvqPictureRecord rec{};
  rec.format = I420;
  rec.width = 64;
  rec.height = 48;
  ASSERT_EQ(ns_util::SetRecordLayout(&rec, frame.data()), 1);
  std::unique_ptr<ns_util::hvqCYuvPicBase> pic(ns_util::NewWrappedYuvPicBase(rec));
  ASSERT_NE(pic, nullptr);
  EXPECT_TRUE(pic->IsLocked());
  EXPECT_EQ(pic->ReleaseBuffer(), 0xfdbefff4u);
  EXPECT_EQ(pic->y(), frame.data());
  EXPECT_EQ(pic->ReleaseBufferTwice(), 0xfdaafff4u);
  EXPECT_EQ(pic->AddRefBuffer(), 0xfd95fff4u);
  hvqPictureRecord no_planes{};
  hvq::Result status = 0;
  ns_util::hvqCYuvPicBase refused(no_planes, &status);
  EXPECT_EQ(status, 0xffa5ffc0u);
}

TEST(Picture, RecordLayoutsAndRealloc) {
  uint8_t frame[16];
  hvqPictureRecord rec{};
  rec.width = 64;
  rec.height = 32;
  rec.format = I422;
  // SetRecordLayout returns 1 when it has set a layout and 0 when it does not support the format,
  // the reverse of the result codes used elsewhere.
  EXPECT_EQ(ns_util::SetRecordLayout(&rec, frame), 0);
  rec.format = YV12;
  EXPECT_EQ(ns_util::SetRecordLayout(&rec, frame), 1);
  // In YV12 the plane at index 2 comes first in memory, directly after 64 * 32 luma bytes,
  // although the indices keep their meaning.
  EXPECT_GT(rec.plane[1], rec.plane[2]);
  EXPECT_EQ(rec.plane[2] - frame, 64 * 32);
  rec.format = NV12;
  EXPECT_EQ(ns_util::SetRecordLayout(&rec, frame), 1);
  // NV12 interleaves its chroma, so planes 1 and 2 start one byte apart and the chroma stride
  // equals the full width.
  EXPECT_EQ(rec.plane[2], rec.plane[1] + 1);
  EXPECT_EQ(rec.stride[1], 64);

  hvqPictureRecord c{};
  ASSERT_EQ(ns_util::ReallocPictureRecord(&c, 1366, 768, NV12), 0u);
  // 1366 is rounded up to 1376, a multiple of 32. Interleaved chroma uses the same stride, and
  // here plane[2] stays null, unlike in a record laid out by SetRecordLayout.
  EXPECT_EQ(c.stride[0], 1376);
  EXPECT_EQ(c.stride[1], 1376);
  EXPECT_EQ(c.plane[2], nullptr);
  uint8_t* first = c.plane[0];
  ASSERT_EQ(ns_util::ReallocPictureRecord(&c, 1366, 768, NV12), 0u);
  EXPECT_EQ(c.plane[0], first);  // same size and format: allocated once
  ASSERT_EQ(ns_util::ReallocPictureRecord(&c, 1366, 768, I420), 0u);
  // NV12 and I420 both take 1.5 bytes per pixel, so the memory is kept and only the layout
  // changes: the chroma stride halves to 688 and the third plane gets a pointer.
  EXPECT_EQ(c.plane[0], first);
  EXPECT_EQ(c.stride[1], 688);
  EXPECT_NE(c.plane[2], nullptr);
  EXPECT_EQ(c.regionWidth, 1366);
  EXPECT_EQ(ns_util::ReallocPictureRecord(&c, 0, 768, I420) & 0xFFFF, 0xffbdu);
  ns_util::FreePictureRecord(&c);

  EXPECT_FLOAT_EQ(ns_util::BytesPerPixel(I420), 1.5f);
  EXPECT_FLOAT_EQ(ns_util::BytesPerPixel(BGRX32), 4.0f);
  EXPECT_FLOAT_EQ(ns_util::BytesPerPixel(0x3001), 3.0f);
  EXPECT_FLOAT_EQ(ns_util::BytesPerPixel(0x3000), 1.0f);
}

// Codes and their configuration texts differ in name for the RGB family only.
TEST(Picture, FormatConfigNames) {
  EXPECT_STREQ(ns_util::PixelFormatConfigName(RGB565), "VIDEOFMT_BGR565");
  EXPECT_STREQ(ns_util::PixelFormatConfigName(BGRX32), "VIDEOFMT_BGRA");
  EXPECT_STREQ(ns_util::PixelFormatConfigName(BGR444), "VIDEOFMT_RGBA4444");
  EXPECT_STREQ(ns_util::PixelFormatConfigName(RGBP), "VIDEOFMT_RGB_PLANAR");
  EXPECT_STREQ(ns_util::PixelFormatConfigName(NV21), "VIDEOFMT_NV21");
  // A format without a configuration text gives null, so callers must check before using the
  // string.
  EXPECT_EQ(ns_util::PixelFormatConfigName(XYUV), nullptr);
  static_assert(sizeof(hvqVppPicture) == sizeof(hvqPictureRecord));
}

TEST(Picture, CopiesBetweenRecords) {
  std::vector<uint8_t> a(32 * 16 * 3 / 2), b(32 * 15 * 3 / 2);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i);
  hvqPictureRecord src{}, dst{};
  src.format = dst.format = I420;
  src.width = dst.width = 32;
  src.height = 16;
  dst.height = 15;
  ns_util::SetRecordLayout(&src, a.data());
  ns_util::SetRecordLayout(&dst, b.data());
  EXPECT_EQ(ns_util::CopyYuvPicture(src, &dst), 0xfe55ffbdu);  // one row short
  src.regionHeight = 14;
  EXPECT_EQ(ns_util::CopyYuvPicture(src, &dst), 0u);
  // This is the last luma sample of the 14 copied rows. The source byte is 447 modulo 256 = 191,
  // while b started out as zeros, so equality means that the copy got this far.
  EXPECT_EQ(b[13 * 32 + 31], a[13 * 32 + 31]);
  hvqPictureRecord cropped{};
  src.regionX = 4;
  src.regionY = 2;
  src.regionWidth = 8;
  src.regionHeight = 8;
  ASSERT_EQ(ns_util::CropRecord(src, &cropped), 0u);
  // Cropping moves the plane pointers within the same memory and copies no samples. Luma moves by
  // 2 * 32 + 4 = 68 bytes; chroma halves both offsets and moves by 1 * 16 + 2 = 18. The region
  // then becomes the whole picture, so its offset returns to 0.
  EXPECT_EQ(cropped.plane[0], a.data() + 2 * 32 + 4);
  EXPECT_EQ(cropped.plane[1], src.plane[1] + 1 * 16 + 2);
  EXPECT_EQ(cropped.width, 8);
  EXPECT_EQ(cropped.regionX, 0);
}

// --- picture pool and list operations ---

class ListFixture : public ::testing::Test {
 protected:
  // The limits are set before any picture asks for a buffer. The capacity of 4 matches both the
  // number of pictures and the length of the arrays that the tests pass to the list operations.
  void SetUp() override {
    alloc_.reset(hvqCAllocator::Create(nullptr));
    alloc_->SetMaxBuffers(8);
    alloc_->SetBatch(1);
    dpb_ = std::make_unique<ns_avc::hvqCDpbMgr>(alloc_.get());
    ASSERT_EQ(dpb_->Init({0, 0, 32, 32}, 32, 32, 4), 0u);
    pics_ = dpb_->GetPictures(nullptr);
    ops_.capacity = 4;
    ops_.max_frame_num = 16;
  }
  // Declared before dpb_ so that it is destroyed after it, because dpb_ was built with a raw
  // pointer to this allocator.
  std::unique_ptr<hvqCAllocator> alloc_;
  std::unique_ptr<ns_avc::hvqCDpbMgr> dpb_;
  ns_avc::hvqCYuvPicture** pics_ = nullptr;
  ns_avc::hvqCPiclistoperator ops_;
};

TEST_F(ListFixture, MoveInsertRemove) {
  using P = ns_avc::hvqCYuvPicture*;
  P A = pics_[0], B = pics_[1], C = pics_[2], D = pics_[3];
  P l[4] = {A, B, C, D};
  ops_.Move(l, 2, 0);
  EXPECT_EQ(std::vector<P>(l, l + 4), (std::vector<P>{C, A, B, D}));
  P m[4] = {A, B, C, D};
  ops_.Move(m, 0, 2);
  EXPECT_EQ(std::vector<P>(m, m + 4), (std::vector<P>{B, C, A, D}));
  P n[4] = {A, B, C, nullptr};
  // B already stands at index 1, so the list must come out unchanged, without a second B.
  // Inserting D at the same index then shifts B and C into the empty last slot.
  ops_.Insert(n, B, 3, 1);
  EXPECT_EQ(std::vector<P>(n, n + 4), (std::vector<P>{A, B, C, nullptr}));
  ops_.Insert(n, D, 3, 1);
  EXPECT_EQ(std::vector<P>(n, n + 4), (std::vector<P>{A, D, B, C}));
  ops_.Remove(n, 4, 1);
  EXPECT_EQ(std::vector<P>(n, n + 4), (std::vector<P>{A, B, C, nullptr}));
}

TEST_F(ListFixture, ShortTermPartAndAddAsShortTerm) {
  using P = ns_avc::hvqCYuvPicture*;
  P s[4] = {pics_[0], pics_[1], pics_[2], pics_[3]};
  pics_[0]->frame_num = 0;
  pics_[1]->frame_num = 15;
  P dst[4] = {};
  // Frame numbers wrap at max_frame_num, here 16. Seen from frame 1, number 15 is higher and must
  // belong to the previous cycle, so its pic_num is 15 - 16 = -1, while 0 stays 0.
  EXPECT_EQ(ops_.BuildShortTermPart(s, dst, 1, 2), 2);
  EXPECT_EQ(pics_[0]->pic_num, 0);
  EXPECT_EQ(pics_[1]->pic_num, -1);

  // max_refs 2, one short-term and one long-term member: the new picture goes to the front and
  // the old short-term one is no longer counted.
  ops_.max_refs = 2;
  P sl[4] = {pics_[0], pics_[1], pics_[2], nullptr};
  int short_count = 1;
  // Of two references, one is long-term, which leaves 2 - 1 = 1 place for short-term ones. The
  // count therefore stays 1 even though pics_[0] remains in the array, now behind the counted
  // part.
  ops_.AddAsShortTerm(1, sl, 1, &short_count);
  EXPECT_EQ(short_count, 1);
  EXPECT_EQ(sl[0], pics_[1]);
  EXPECT_EQ(sl[1], pics_[0]);
  EXPECT_EQ(pics_[1]->ref_state, ns_avc::kRefShortOrLong);
}

TEST_F(ListFixture, RemoveByFrameNumAbsentIsNoOp) {
  using P = ns_avc::hvqCYuvPicture*;
  P sl[4] = {pics_[0], pics_[1], pics_[2], pics_[3]};
  pics_[0]->pic_num = 5;
  int short_count = 1;
  // The match is made on pic_num. Finding nothing also returns 0, so a caller learns about a
  // removal from the count, not from the result.
  EXPECT_EQ(ops_.RemoveByFrameNum(7, sl, &short_count, 0), 0u);
  EXPECT_EQ(short_count, 1);
  EXPECT_EQ(sl[0], pics_[0]);
  EXPECT_EQ(ops_.RemoveByFrameNum(5, sl, &short_count, 0), 0u);
  EXPECT_EQ(short_count, 0);
  // The removed picture goes to the end of the array instead of being dropped, so the list still
  // holds all four pictures.
  EXPECT_EQ(sl[3], pics_[0]);
}

// MarkCurrent gives the picture a buffer, and Reset returns it to the pool and restores the
// neutral state, with layer_tag at 255. The pool's free count equal to its total shows that no
// reference is left behind.
TEST_F(ListFixture, MarkCurrentAndResetUseTheBuffer) {
  ns_avc::hvqCYuvPicture* p = pics_[0];
  ASSERT_EQ(ops_.MarkCurrent(p), 0u);
  EXPECT_NE(p->buffer(), nullptr);
  EXPECT_EQ(p->ref_state, ns_avc::kRefCurrent);
  p->sc_info = p;
  ASSERT_EQ(ops_.Reset(p), 0u);
  EXPECT_EQ(p->buffer(), nullptr);
  EXPECT_EQ(p->ref_state, 0);
  EXPECT_EQ(p->layer_tag, 255);
  EXPECT_EQ(p->sc_info, p);  // stays attached
  EXPECT_EQ(alloc_->native_pool()->free_count(), alloc_->native_pool()->total_count());
}

TEST_F(ListFixture, DpbGeometry) {
  EXPECT_EQ(dpb_->count(), 4);
  EXPECT_EQ(dpb_->ready(), 1);
  EXPECT_EQ(pics_[2]->crop_width(), 32);
  // A new crop reaches the pictures that already exist, so pointers obtained earlier show it
  // without another GetPictures call.
  EXPECT_EQ(dpb_->SetGeometry({2, 2, 28, 28}), 0u);
  EXPECT_EQ(pics_[3]->crop_x(), 2);
  // The fixture still destroys dpb_ after this, so Release must leave an object that can be
  // destroyed. The pics_ pointers are not used again once the count is 0.
  dpb_->Release();
  EXPECT_EQ(dpb_->count(), 0);
  EXPECT_EQ(dpb_->ready(), 0);
}

}  // namespace
}  // namespace picture_test_cases
