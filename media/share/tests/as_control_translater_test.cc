// Remote-control translation against our capture engine: creation and its failures, the
// mapping, the operations the translater does not carry out, and the engine's input reaching
// the caller's sink, read through the private viewer's call log.
#include "media/share/as_control_translater.h"
#include "media/share/dwx_call_log_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "media/base/video_frame.h"
#include "media/engine/module_manager.h"
#include "platform/capture/screen/dwx_engine.h"
#include "platform/module/module.h"

namespace Pelam {
namespace {

class RecordingSink final : public IASControlSink {
 public:
  void OnControlInput(uint32_t a, uint32_t b, uint32_t c) override { inputs.push_back({a, b, c}); }
  std::vector<std::array<uint32_t, 3>> inputs;
};

class TranslaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::module::testing::substitute("dwxshare.dll", DWXSHARE);
    m_hold = CModuleManager::Instance().AcquireCapture();
    ASSERT_NE(m_hold, nullptr);
    m_lastViewer = reinterpret_cast<dwx_last_viewer_control_fn>(
        plat::module::symbol(m_hold->module, "dwx_last_viewer_control"));
    ASSERT_NE(m_lastViewer, nullptr);
  }
  void TearDown() override {
    if (m_hold) CModuleManager::Instance().ReleaseCapture(m_hold);
    plat::module::testing::substitute("dwxshare.dll", "");
  }

  // The translater's viewer's call log (its queries left out).
  std::vector<std::string> Calls() {
    dwx_control* control = nullptr;
    if (m_lastViewer(&control) != 0) return {};
    std::vector<std::string> out = sharetest::DwxCallLines(control, "viewer.2 ");
    control->release();
    return out;
  }
  dwx_control* Control() {
    dwx_control* control = nullptr;
    return m_lastViewer(&control) == 0 ? control : nullptr;
  }

  CCaptureLib* m_hold = nullptr;
  dwx_last_viewer_control_fn m_lastViewer = nullptr;
};

TEST_F(TranslaterTest, CreationConfiguresAViewerAndStartsItsRemoteControl) {
  RecordingSink sink;
  IASControlTranslater* translater = nullptr;
  ASSERT_EQ(CreateASControlTranslater(&sink, 77, &translater), PELAM_OK);
  const std::string init = "viewer.3 20 0 " + std::to_string(kDwxEngineTag);
  const std::string second = "viewer.5 8 " + std::to_string(kDwxViewerTag);
  EXPECT_EQ(Calls(), (std::vector<std::string>{init, second, "viewer.8", "remote.3 0 sink 77", "remote.5"}));
  translater->Release();
  // The remote-control object and then the viewer are stopped and shut down; the viewer has
  // gone with its last reference.
  EXPECT_EQ(Control(), nullptr);
}

TEST_F(TranslaterTest, CreationFailures) {
  RecordingSink sink;
  IASControlTranslater* translater = nullptr;
  EXPECT_EQ(CreateASControlTranslater(&sink, 0, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(CreateASControlTranslater(nullptr, 0, &translater), PELAM_E_FAIL);
  EXPECT_EQ(translater, nullptr);

  // The viewer gives no remote-control object, or the object refuses the sink.
  auto nextFaults = reinterpret_cast<dwx_next_viewer_faults_fn>(
      plat::module::symbol(m_hold->module, "dwx_next_viewer_faults"));
  ASSERT_NE(nextFaults, nullptr);
  struct Fault {
    const char* name;
    int32_t refuse;
    int32_t startAnswer;
  };
  const Fault faults[] = {{"no remote-control object", 1, 0}, {"sink refused", 0, 5}};
  for (const Fault& f : faults) {
    nextFaults(f.refuse, f.startAnswer);
    translater = nullptr;
    EXPECT_EQ(CreateASControlTranslater(&sink, 0, &translater), PELAM_E_FAIL) << f.name;
    EXPECT_EQ(translater, nullptr) << f.name;
    // Whatever the creation acquired went with it: the viewer too.
    EXPECT_EQ(Control(), nullptr) << f.name;
  }
  // The faults were the failed viewers' own: the next creation succeeds.
  ASSERT_EQ(CreateASControlTranslater(&sink, 0, &translater), PELAM_OK);
  translater->Release();
}

TEST_F(TranslaterTest, MappingAndTheOperationsLeftUndone) {
  RecordingSink sink;
  IASControlTranslater* translater = nullptr;
  ASSERT_EQ(CreateASControlTranslater(&sink, 1, &translater), PELAM_OK);
  dwx_control* control = Control();
  ASSERT_NE(control, nullptr);
  control->clear_call_log();

  const PelamRect shared{0, 0, 1920, 1080};
  const PelamRect local{10, -20, 960, 540};
  EXPECT_EQ(translater->SetMapping(&shared, &local), PELAM_OK);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"remote.8 0 0 1920 1080 10 -20 960 540"}));
  EXPECT_EQ(translater->SetMapping(nullptr, &local), PELAM_E_INVALIDARG);

  struct Case {
    const char* name;
    HRESULT got;
    HRESULT expected;
  };
  const Case cases[] = {
      {"second", translater->Reserved2(1, 2, 3, 4, 5, 6), PELAM_E_NOTIMPL},
      {"third", translater->Reserved3(0, 0, 0, 0, 0, 0), PELAM_E_NOTIMPL},
      {"fourth, second word 1", translater->Reserved4(9, 1), PELAM_E_NOTIMPL},
      {"fourth, second word 0", translater->Reserved4(9, 0), PELAM_E_FAIL},
      {"fifth, second word 7", translater->Reserved5(0, 7), PELAM_E_NOTIMPL},
      {"fifth, second word 0", translater->Reserved5(1, 0), PELAM_E_FAIL},
      {"sixth, second word 2", translater->Reserved6(0, 2, 0), PELAM_E_NOTIMPL},
      {"sixth, second word 0", translater->Reserved6(3, 0, 3), PELAM_E_FAIL},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;

  // The engine's remote-control input reaches the sink with all three words.
  EXPECT_EQ(control->raise_remote_input(4, 5, 6), 0);
  EXPECT_EQ(control->raise_remote_input(0xFFFFFFFFu, 0, 1), 0);
  EXPECT_EQ(sink.inputs, (std::vector<std::array<uint32_t, 3>>{{4, 5, 6}, {0xFFFFFFFFu, 0, 1}}));

  control->clear_call_log();
  translater->Release();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"remote.6", "remote.4", "viewer.6", "viewer.4"}));
  control->release();
}

}  // namespace
}  // namespace Pelam
