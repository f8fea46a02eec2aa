// After the first pictures of a sequence the decode core allocates nothing per picture: every
// heap allocation (operator new and the C heap under the sanitizers' malloc hook) made inside
// Decode is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "codec/tests/decode_driver.h"
#include "tools/testing/files.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CODEC_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CODEC_TEST_ASAN 1
#endif

#ifdef CODEC_TEST_ASAN
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                        void (*free_hook)(const volatile void*));
#endif

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

#ifdef CODEC_TEST_ASAN
void OnMalloc(const volatile void*, size_t) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
void OnFree(const volatile void*) {}
#endif

using tqn::test::read_bytes;
using tqn::test::tmp_path;

}  // namespace

#ifndef CODEC_TEST_ASAN
void* operator new(size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#endif

namespace {

class DecodeAllocation : public ::testing::TestWithParam<const char*> {};

TEST_P(DecodeAllocation, NothingIsAllocatedPerPictureAfterTheFirstGop) {
#ifdef CODEC_TEST_ASAN
  __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
#endif
  const std::string yuv = tmp_path("alloc.yuv"), stream = tmp_path("alloc.264");
  const std::string entropy = GetParam();
  ASSERT_EQ(std::system((std::string(FFMPEG) + " -loglevel error -y -f lavfi -i testsrc2=size=352x288:rate=25 "
                         "-frames:v 24 -pix_fmt yuv420p -f rawvideo " + yuv).c_str()), 0);
  ASSERT_EQ(std::system((std::string(X264) + " --quiet --bframes 0 --profile high " + entropy + " --8x8dct "
                         "--keyint 8 --ref 3 --slices 2 --weightp 1 --input-res 352x288 --fps 25 -o " +
                         stream + " " + yuv + " 2>/dev/null").c_str()), 0);
  const auto units = codec_test::SplitAccessUnits(read_bytes(stream));
  ASSERT_EQ(units.size(), 24u);
  ns_avc::hvqCDecodeCore core;
  std::vector<std::vector<ns_avc::hvqNalSlot>> slots;
  for (const auto& au : units) {
    slots.emplace_back();
    for (const auto& n : au.nals) slots.back().push_back({n.data(), static_cast<int>(n.size())});
  }
  for (size_t i = 0; i < units.size(); ++i) {
    g_allocations = 0;
    g_counting = i >= 8;
    const hvq::Result r = core.Decode(slots[i].data(), static_cast<int>(slots[i].size()));
    g_counting = false;
    ASSERT_EQ(r, 0u) << "picture " << i;
    EXPECT_EQ(g_allocations.load(), 0) << "picture " << i;
  }
#ifdef CODEC_TEST_ASAN
  __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
#endif
}

INSTANTIATE_TEST_SUITE_P(Entropy, DecodeAllocation, ::testing::Values("--no-cabac", "--cabac"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param[2] == 'n' ? "Cavlc" : "Cabac");
                         });

}  // namespace
