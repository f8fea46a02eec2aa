// The vision-engine processes and the face detector against the engine's test double
// (libfwbdouble.so), a missing module file and the stub that lacks FWBStop: call sequences,
// parameters, picture records, detection status and detail, loading that is tried once until
// Reset, and how the detector addresses each picture format.
#include "media/nodes/fwb_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/engine/module_manager.h"
#include "media/engine/testlib/fwb_double.h"
#include "media/nodes/face_detector.h"
#include "platform/module/module.h"

namespace Pelam {
namespace {

using Strings = std::vector<std::string>;

// Maps "fwbagent.dll" to one of the files beside the test program and, for the double, holds it
// loaded so the test can script it and read its record.
class FwbTest : public ::testing::Test {
 protected:
  void Use(const char* file) {
    plat::module::map_library("fwbagent.dll", file);
    if (std::string(file) != "libfwbdouble.so") return;
    lib_ = plat::module::load("fwbagent.dll");
    ASSERT_NE(lib_, nullptr) << plat::module::last_error_text();
    auto clear = reinterpret_cast<fwb_double::ClearFn>(plat::module::symbol(lib_, "FwbDouble_Clear"));
    script_ = reinterpret_cast<fwb_double::ScriptFn>(plat::module::symbol(lib_, "FwbDouble_Script"))();
    record_ = reinterpret_cast<fwb_double::RecordFn>(plat::module::symbol(lib_, "FwbDouble_Record"))();
    clear();
  }
  void TearDown() override {
    CModuleManager::Instance().Uninit();
    if (lib_) plat::module::unload(lib_);
  }
  plat::module::module_handle lib_ = nullptr;
  fwb_double::Script* script_ = nullptr;
  fwb_double::Record* record_ = nullptr;
};

struct I420 {
  I420(int w, int h) : w(w), h(h), data(size_t(w) * h * 3 / 2, 9) {}
  uint8_t* y() { return data.data(); }
  uint8_t* u() { return y() + w * h; }
  uint8_t* v() { return u() + w * h / 4; }
  int w, h;
  std::vector<uint8_t> data;
};

TEST_F(FwbTest, ReplacementSequenceAndOutput) {
  Use("libfwbdouble.so");
  {
    CFwbProcess_BGR process;
    I420 src(64, 32), dst(64, 32);
    ASSERT_TRUE(process.ReplaceI420(90, src.y(), src.u(), src.v(), 64, 32, 64, 32, dst.y(), dst.u(),
                                    dst.v(), 64, 32, 64, 32));
    EXPECT_EQ((Strings{"FWBSetParam(0x10001,8)", "FWBStartup(0)", "FWBLoadModule(1)",
                       "SetParam(0x30002,1)", "SetInput(1)", "Execute(0)", "GetParam(0x10003)",
                       "GetParam(0x10002)"}),
              record_->calls);
    const FwbImage& in = record_->lastInput;
    EXPECT_EQ(kFwbI420, in.format);
    EXPECT_EQ(src.y(), in.plane[0]);
    EXPECT_EQ(src.u(), in.plane[1]);
    EXPECT_EQ(src.v(), in.plane[2]);
    EXPECT_EQ((std::vector<int32_t>{64, 32, 32}), std::vector<int32_t>(in.stride, in.stride + 3));
    EXPECT_EQ(64, in.width);
    EXPECT_EQ(32, in.height);
    EXPECT_EQ(0xFFFFFFFFu, in.marker[0]);
    EXPECT_EQ(0xFFFFFFFFu, in.marker[1]);
    EXPECT_EQ(fwb_double::kOutY, dst.y()[64 * 32 - 1]);
    EXPECT_EQ(fwb_double::kOutU, dst.u()[0]);
    EXPECT_EQ(fwb_double::kOutV, dst.v()[32 * 16 - 1]);

    // Packed and two-plane sources: the one pointer and stride three times, the chroma twice.
    std::vector<uint8_t> packed(64 * 32 * 4);
    ASSERT_TRUE(process.ReplaceBgra(0, packed.data(), 256, 64, 32, dst.y(), dst.u(), dst.v(), 64, 32, 64, 32));
    EXPECT_EQ(kFwbBgra, record_->lastInput.format);
    EXPECT_EQ(packed.data(), record_->lastInput.plane[2]);
    EXPECT_EQ(256, record_->lastInput.stride[1]);
    ASSERT_TRUE(process.ReplaceNv21(0, src.y(), src.u(), 64, 64, 32, dst.y(), dst.u(), dst.v(), 64, 32, 64, 32));
    EXPECT_EQ(kFwbNv21, record_->lastInput.format);
    EXPECT_EQ(src.u(), record_->lastInput.plane[2]);
    EXPECT_EQ(1, record_->loadedModules);  // loaded once, kept
  }
  EXPECT_EQ(0, record_->loadedModules);
  EXPECT_EQ("FWBUnloadModule", record_->calls.back());  // module 1 does not stop the engine
}

TEST_F(FwbTest, RotationCodes) {
  Use("libfwbdouble.so");
  CFwbProcess_BGR process;
  ASSERT_TRUE(process.Ensure());
  I420 src(16, 16), dst(16, 16);
  for (auto [degrees, code] : {std::pair{0, 0}, {90, 1}, {180, 2}, {270, 3}, {45, 0}, {-90, 0}}) {
    record_->calls.clear();
    ASSERT_TRUE(process.ReplaceI420(degrees, src.y(), src.u(), src.v(), 16, 8, 16, 16, dst.y(), dst.u(),
                                    dst.v(), 16, 8, 16, 16));
    EXPECT_EQ("SetParam(0x30002," + std::to_string(code) + ")", record_->calls.at(0)) << degrees;
  }
}

TEST_F(FwbTest, ReplacementStepsMustAllSucceed) {
  Use("libfwbdouble.so");
  I420 src(16, 16), dst(16, 16);
  int32_t fwb_double::Script::*steps[] = {
      &fwb_double::Script::rotationResult, &fwb_double::Script::setInputResult,
      &fwb_double::Script::executeResult, &fwb_double::Script::afterExecuteResult,
      &fwb_double::Script::outputResult};
  for (auto step : steps) {
    *script_ = fwb_double::Script();
    script_->*step = 7;
    CFwbProcess_BGR process;
    EXPECT_FALSE(process.ReplaceI420(0, src.y(), src.u(), src.v(), 16, 8, 16, 16, dst.y(), dst.u(),
                                     dst.v(), 16, 8, 16, 16));
  }
}

TEST_F(FwbTest, BackgroundPicture) {
  Use("libfwbdouble.so");
  CFwbProcess_BGR process;
  std::vector<uint8_t> bgra(size_t(1920) * 4 * 1080);  // the double reads the whole picture
  EXPECT_TRUE(process.SetBackgroundBgra(bgra.data(), 7680, 1920, 1080));
  const FwbImage& bg = record_->background;
  EXPECT_EQ(kFwbBgra, bg.format);
  EXPECT_EQ(bgra.data(), bg.plane[0]);
  EXPECT_EQ(7680, bg.stride[0]);
  EXPECT_EQ(1920, bg.width);
  EXPECT_EQ(1080, bg.height);
  EXPECT_TRUE(process.SetBackgroundRgb888(bgra.data(), 5760, 1920, 1));
  EXPECT_EQ(kFwbRgb24, record_->background.format);
  EXPECT_TRUE(process.SetBackgroundRgba(bgra.data(), 7680, 1920, 1));
  EXPECT_EQ(kFwbRgba, record_->background.format);
  script_->backgroundResult = 2;
  EXPECT_FALSE(process.SetBackgroundRgba(bgra.data(), 7680, 1920, 1));
  EXPECT_EQ(4, record_->backgroundSetCount);
}

TEST_F(FwbTest, DetectionSequenceStartsAndStopsTheEngine) {
  Use("libfwbdouble.so");
  {
    CFwbProcess_FD process;
    I420 src(32, 16);
    script_->detectValue = 0x1234;
    int32_t result = 0, status = -1, detail = -1;
    ASSERT_TRUE(process.DetectI420(180, src.y(), src.u(), src.v(), 32, 16, 32, 16, &result, &status, &detail));
    EXPECT_EQ(0x1234, result);
    EXPECT_EQ(0, status);
    EXPECT_EQ(-1, detail);
    EXPECT_EQ((Strings{"FWBSetParam(0x10001,8)", "FWBStartup(0)",  // the module manager's load
                       "FWBStartup(0)", "FWBLoadModule(2)", "SetParam(0x40001,2)", "SetInput(1)",
                       "Execute(0)", "GetParam(0x40002)"}),
              record_->calls);
    EXPECT_EQ(uint64_t(9) * 32 * 16 * 3 / 2, record_->inputSum);  // the whole region was read
  }
  EXPECT_EQ((Strings{"FWBUnloadModule", "FWBStop"}),
            Strings(record_->calls.end() - 2, record_->calls.end()));
}

TEST_F(FwbTest, DetectionFailures) {
  Use("libfwbdouble.so");
  struct Case {
    const char* what;
    void (*script)(fwb_double::Script&);
    int32_t status;
    int32_t detail;  // -1: not written
    bool asksDetail;
  };
  const Case cases[] = {
      {"result of size 8", [](fwb_double::Script& s) { s.detectSize = 8; }, 0, -1, false},
      {"no result pointer", [](fwb_double::Script& s) { s.detectNullPointer = true; }, 0, -1, false},
      {"engine code 8", [](fwb_double::Script& s) { s.detectResult = 8; }, 1, -1, false},
      {"engine code 13",
       [](fwb_double::Script& s) {
         s.executeResult = 13;
         s.detailValue = 77;
       },
       2, 77, true},
      {"engine code 13, detail refused",
       [](fwb_double::Script& s) {
         s.setInputResult = 13;
         s.detailResult = 1;
         s.detailValue = 77;
       },
       2, -1, true},
      {"other engine code", [](fwb_double::Script& s) { s.executeResult = 5; }, 2, -1, false},
      {"rotation refused with 8", [](fwb_double::Script& s) { s.rotationResult = 8; }, 1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    *script_ = fwb_double::Script();
    c.script(*script_);
    record_->calls.clear();
    CFwbProcess_FD process;
    std::vector<uint8_t> rgb(8 * 8 * 3);
    int32_t result = -1, status = -1, detail = -1;
    EXPECT_FALSE(process.DetectRgb24(0, rgb.data(), 24, 8, 8, &result, &status, &detail));
    EXPECT_EQ(-1, result);
    EXPECT_EQ(c.status, status);
    EXPECT_EQ(c.detail, detail);
    bool asked = false;
    for (const auto& call : record_->calls) asked = asked || call == "GetParam(0x10004)";
    EXPECT_EQ(c.asksDetail, asked);
  }
}

TEST_F(FwbTest, FailedLoadIsNotRetriedUntilReset) {
  Use("libfwbdouble.so");
  script_->startupResults[1] = 4;  // the manager's start succeeds, the detector's is refused
  CFwbProcess_FD process;
  std::vector<uint8_t> px(8 * 8 * 4);
  int32_t result = 0, status = -1, detail = 0;
  EXPECT_FALSE(process.DetectBgra(0, px.data(), 32, 8, 8, &result, &status, &detail));
  EXPECT_EQ(3, status);
  const size_t calls = record_->calls.size();
  EXPECT_EQ("FWBStartup(0)", record_->calls.back());  // no module loaded, nothing stopped
  EXPECT_FALSE(process.DetectBgra(0, px.data(), 32, 8, 8, &result, &status, &detail));
  EXPECT_FALSE(process.Ensure());
  EXPECT_EQ(calls, record_->calls.size());
  process.Reset();
  EXPECT_TRUE(process.DetectBgra(0, px.data(), 32, 8, 8, &result, &status, &detail));

  // A refused module load gives the engine back; module 2 stops it first.
  process.Reset();
  script_->loadResult = 3;
  record_->calls.clear();
  EXPECT_FALSE(process.Ensure());
  EXPECT_EQ((Strings{"FWBStartup(0)", "FWBLoadModule(2)", "FWBStop"}), record_->calls);
  CFwbProcess_BGR replacer;
  EXPECT_FALSE(replacer.SetBackgroundBgra(px.data(), 32, 8, 8));
  EXPECT_FALSE(replacer.SetBackgroundBgra(px.data(), 32, 8, 8));
  EXPECT_EQ("FWBLoadModule(1)", record_->calls.back());
  EXPECT_EQ(4u, record_->calls.size());
}

TEST_F(FwbTest, NoEngineMakesEveryOperationFail) {
  for (const char* file : {"libnosuch.so", "libfwbstub.so"}) {
    SCOPED_TRACE(file);
    Use(file);
    CFwbProcess_BGR replacer;
    CFwbProcess_FD detector;
    I420 src(16, 16), dst(16, 16);
    EXPECT_FALSE(replacer.Ensure());
    EXPECT_FALSE(replacer.SetRotation(90));
    EXPECT_FALSE(replacer.ReplaceI420(0, src.y(), src.u(), src.v(), 16, 8, 16, 16, dst.y(), dst.u(),
                                      dst.v(), 16, 8, 16, 16));
    EXPECT_FALSE(replacer.SetBackgroundBgra(src.y(), 64, 16, 1));
    int32_t result = -1, status = -1, detail = -1;
    EXPECT_FALSE(detector.DetectYuy2(0, src.y(), 32, 16, 16, &result, &status, &detail));
    EXPECT_EQ(3, status);
    EXPECT_EQ(-1, result);
    CModuleManager::Instance().Uninit();
  }
}


// ---- the face detector over the detection process ----

TEST_F(FwbTest, FaceDetectorRefusesBadArguments) {
  Use("libfwbdouble.so");
  CTqnPtr<IFrameFaceDetector> detector;
  ASSERT_EQ(PELAM_OK, CreateFrameFaceDetector_FWB(detector.Receive()));
  EXPECT_EQ(PELAM_E_INVALIDARG, CreateFrameFaceDetector_FWB(nullptr));
  std::vector<uint8_t> px(64 * 64 * 4);
  struct Case {
    const char* what;
    const uint8_t* data;
    uint32_t word;
    PelamRect rect;
    int32_t rotation;
  };
  const Case cases[] = {
      {"no data", nullptr, 1, {0, 0, 8, 8}, 0},
      {"zero second word", px.data(), 0, {0, 0, 8, 8}, 0},
      {"1x1", px.data(), 1, {0, 0, 1, 1}, 0},
      {"width 1", px.data(), 1, {0, 0, 1, 8}, 0},
      {"height 0", px.data(), 1, {0, 0, 8, 0}, 0},
      {"45 degrees", px.data(), 1, {0, 0, 8, 8}, 45},
      {"x not 0", px.data(), 1, {2, 0, 8, 8}, 0},
      {"y not 0", px.data(), 1, {0, 2, 8, 8}, 0},
  };
  for (const Case& c : cases) {
    const uint32_t format = VIDEO_FORMAT_BGRA32;
    int32_t result = 0, status = 0, detail = 0;
    EXPECT_EQ(PELAM_E_INVALIDARG,
              detector->Detect(c.data, c.word, &format, &c.rect, &c.rotation, &result, &status, &detail))
        << c.what;
  }
  EXPECT_TRUE(record_->calls.empty());  // none reached the engine
  for (uint32_t format : {uint32_t(VIDEO_FORMAT_MJPG), uint32_t(VIDEO_FORMAT_RGBA32), 0u, 99u}) {
    const PelamRect rect{0, 0, 8, 8};
    const int32_t rotation = 0;
    int32_t result = 0, status = 0, detail = 0;
    EXPECT_EQ(PELAM_E_FAIL, detector->Detect(px.data(), 1, &format, &rect, &rotation, &result, &status, &detail))
        << format;
  }
}

TEST_F(FwbTest, FaceDetectorAddressesEachFormat) {
  Use("libfwbdouble.so");
  CTqnPtr<IFrameFaceDetector> detector;
  ASSERT_EQ(PELAM_OK, CreateFrameFaceDetector_FWB(detector.Receive()));
  // An 11 x 7 rectangle is read as 10 x 6; 24-bit rows are 30 bytes rounded up to 32.
  struct Case {
    uint32_t format;
    size_t bytes;  // the picture, allocated at exactly its size
    int32_t code;
    int64_t plane[3];
    int32_t stride[3];
  };
  const Case cases[] = {
      {VIDEO_FORMAT_I420, 90, kFwbI420, {0, 60, 75}, {10, 5, 5}},
      {VIDEO_FORMAT_YV12, 90, kFwbI420, {0, 75, 60}, {10, 5, 5}},
      {VIDEO_FORMAT_YUY2, 120, kFwbYuy2, {0, 0, 0}, {20, 20, 20}},
      {VIDEO_FORMAT_UYVY, 120, kFwbUyvy, {0, 0, 0}, {20, 20, 20}},
      {VIDEO_FORMAT_BGR24, 192, kFwbBgr24, {0, 0, 0}, {32, 32, 32}},
      {VIDEO_FORMAT_BGR24VFLIP, 192, kFwbBgr24, {160, 160, 160}, {-32, -32, -32}},
      {VIDEO_FORMAT_RGB24, 192, kFwbRgb24, {0, 0, 0}, {32, 32, 32}},
      {VIDEO_FORMAT_RGB24VFLIP, 192, kFwbRgb24, {160, 160, 160}, {-32, -32, -32}},
      {VIDEO_FORMAT_BGRA32, 240, kFwbBgra, {0, 0, 0}, {40, 40, 40}},
      {VIDEO_FORMAT_NV12, 90, kFwbNv12, {0, 60, 60}, {10, 10, 10}},
      {VIDEO_FORMAT_NV21, 90, kFwbNv21, {0, 60, 60}, {10, 10, 10}},
  };
  int32_t value = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    script_->detectValue = ++value;
    std::vector<uint8_t> picture(c.bytes, 1);  // exactly its size: ASan sees any read past it
    const PelamRect rect{0, 0, 11, 7};
    const int32_t rotation = 270;
    int32_t result = 0, status = -1, detail = 0;
    ASSERT_EQ(PELAM_OK,
              detector->Detect(picture.data(), 1, &c.format, &rect, &rotation, &result, &status, &detail));
    EXPECT_EQ(value, result);
    EXPECT_EQ(0, status);
    const FwbImage& in = record_->lastInput;
    EXPECT_EQ(c.code, in.format);
    EXPECT_EQ(10, in.width);
    EXPECT_EQ(6, in.height);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(picture.data() + c.plane[i], in.plane[i]) << i;
      EXPECT_EQ(c.stride[i], in.stride[i]) << i;
    }
    EXPECT_GT(record_->inputSum, 0u);
  }
  EXPECT_EQ("SetParam(0x40001,3)", record_->calls.at(record_->calls.size() - 4));
  // An engine failure is PELAM_E_FAIL with the process's status.
  script_->detectResult = 8;
  std::vector<uint8_t> picture(90);
  const PelamRect rect{0, 0, 10, 6};
  const uint32_t format = VIDEO_FORMAT_NV12;
  const int32_t rotation = 0;
  int32_t result = 0, status = -1, detail = 0;
  EXPECT_EQ(PELAM_E_FAIL, detector->Detect(picture.data(), 1, &format, &rect, &rotation, &result, &status, &detail));
  EXPECT_EQ(1, status);
}

}  // namespace
}  // namespace Pelam
