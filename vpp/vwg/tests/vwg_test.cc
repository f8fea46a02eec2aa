// The OpenCL layer on the system's loader and CPU runtime, and through the simulated GPU
// driver: the switch, loading, device choice, programs and kernels, buffers, the wrapper, both
// methods against plain references, the watchdogs and the release order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "codec/api/hvq_codec.h"
#include "platform/clock/clock.h"
#include "platform/module/module.h"
#include "vpp/vwg/tests/vwg_fixture.h"
#include "vpp/vwg/tests/vwg_reference.h"

using namespace ns_vwg;
using vwg_test::EventSink;
using vwg_test::MakePlatform;
using vwg_test::Made;

namespace {

class VwgPlatformTest : public vwg_test::OpenClTest {};

// ---- the switch ----

TEST_F(VwgPlatformTest, SwitchOffLoadsNothing) {
  vwgPersona* persona = vwg_test::UsePersona();
  ASSERT_NE(persona, nullptr);
  for (const char* off : {"0", "00", "abc"}) {
    SCOPED_TRACE(off);
    vwg_test::SetSwitch(off);
    persona->ClearCallLog();
    EventSink sink;
    Made m = MakePlatform(&sink);
    EXPECT_EQ(m.platform, nullptr);
    EXPECT_EQ(m.created, 0xffa0ffffu);
    EXPECT_TRUE(persona->CallLog().empty());
  }
  vwg_test::RemoveSwitch(false);
}

TEST_F(VwgPlatformTest, SwitchOnOrMissingTriesThePath) {
  ASSERT_NE(vwg_test::UsePersona(), nullptr);
  struct Case {
    const char* name;
    void (*set)();
  };
  const Case cases[] = {
      {"1", [] { vwg_test::SetSwitch("1"); }},
      {"10", [] { vwg_test::SetSwitch("10"); }},
      {"no value", [] { vwg_test::RemoveSwitch(false); }},
      {"no key", [] { vwg_test::RemoveSwitch(true); }},
      {"dword 0", [] { vwg_test::SetSwitchDword(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    EventSink sink;
    Made m = MakePlatform(&sink);
    ASSERT_NE(m.platform, nullptr);
    EXPECT_EQ(m.created, 0u);
    EXPECT_EQ(m.worker, 0u);
    EXPECT_EQ(m.platform->IsReady(), 1);
    EXPECT_TRUE(sink.Has("[G];S;170;"));
    delete m.platform;
  }
  vwg_test::RemoveSwitch(true);
}

// ---- the real loader and CPU runtime ----

TEST_F(VwgPlatformTest, SystemRuntimeHasNoIntelPlatform) {
  vwg_test::UseSystemOpenCL();
  EventSink sink;
  Made m = MakePlatform(&sink);
  ASSERT_NE(m.platform, nullptr);
  EXPECT_EQ(m.created, 0u);
  // All 39 entries resolved (a missing one ends the load with its own code), then no platform
  // of the right vendor.
  EXPECT_EQ(m.worker, 0xffcbffd0u);
  EXPECT_EQ(m.platform->IsReady(), 0);
  ASSERT_NE(m.platform->entries, nullptr);
  auto** slots = reinterpret_cast<void**>(m.platform->entries);
  for (int i = 0; i < kEntryCount; ++i) EXPECT_NE(slots[i], nullptr) << kEntryNames[i];
  EXPECT_EQ(vwgReleasePlatform(m.platform), 0);
}

// ---- loading ----

TEST_F(VwgPlatformTest, LoadingFailures) {
  struct Case {
    const char* hidden;
    hvq::Result want;
  };
  const Case cases[] = {{"clBuildProgram", 0xffb3fff8u},
                        {"clCreateBuffer", 0xffb2fff8u},
                        {"clGetProgramBuildInfo", 0xff9ffff8u},
                        {"clCompileProgram", 0xff8efff8u},
                        {"clLinkProgram", 0xff8dfff8u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hidden);
    ASSERT_NE(vwg_test::UsePersona(), nullptr);
    plat::module::testing::hide_symbols("OpenCL", {c.hidden});
    EventSink sink;
    Made m = MakePlatform(&sink);
    ASSERT_NE(m.platform, nullptr);
    EXPECT_EQ(m.worker, c.want);
    EXPECT_EQ(m.platform->IsReady(), 0);
    delete m.platform;
  }
  plat::module::testing::reset();
  plat::module::testing::substitute("OpenCL", "/nonexistent/libOpenCL.so.1");
  EventSink sink;
  Made m = MakePlatform(&sink);
  ASSERT_NE(m.platform, nullptr);
  EXPECT_EQ(m.worker, 0xffb5fff8u);
  delete m.platform;
}

}  // namespace
