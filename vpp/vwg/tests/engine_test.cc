// The media engine's module manager on the real loader and CPU runtime: it loads the GPU entry
// (vwgCreatePlatform succeeds) while the platform never gets ready, and leaves it unloaded when
// the switch is off.
#include <gtest/gtest.h>

#include "media/engine/module_manager.h"
#include "vpp/vwg/tests/vwg_fixture.h"

namespace {

class VwgEngineTest : public vwg_test::OpenClTest {};

TEST_F(VwgEngineTest, ModuleManagerLoadsAPlatformThatNeverGetsReady) {
  vwg_test::UseSystemOpenCL();
  vwg_test::RemoveSwitch(true);
  Pelam::CModuleManager& mm = Pelam::CModuleManager::Instance();
  Pelam::CHvqVwgWrapper* g = mm.AcquireGpuProcessing();
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->platform, nullptr);
  auto* imp = dynamic_cast<ns_vwg::vwgPlatformImp*>(g->platform);
  ASSERT_NE(imp, nullptr);
  EXPECT_EQ(imp->WaitForWorker(), 0xffcbffd0u);
  EXPECT_EQ(g->platform->IsReady(), 0);
  EXPECT_EQ(mm.UseCount(Pelam::CModuleManager::EntryId::kGpuProcessing), 1u);
  mm.ReleaseGpuProcessing(g);
  mm.Uninit();

  vwg_test::SetSwitch("0");
  EXPECT_EQ(mm.AcquireGpuProcessing(), nullptr);
  EXPECT_EQ(mm.UseCount(Pelam::CModuleManager::EntryId::kGpuProcessing), 0u);
  mm.Uninit();
  vwg_test::RemoveSwitch(true);
}

}  // namespace
