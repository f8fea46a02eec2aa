/*
 * Checks where the settings file lives and how its text becomes a CEngineSettings. The fixture
 * asks the engine for the real path, deletes whatever file is there before and after each test,
 * and lets a test write its own text before loading it. Single values turn into small numbers
 * where 0 means unset or not recognised, while the device sections turn into lists that keep the
 * order of the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "media/engine/engine_folders.h"
#include "media/engine/engine_settings.h"
#include "tools/testing/files.h"

namespace Pelam {
namespace settings_file_test_cases {
namespace {

namespace fs = std::filesystem;

// The tests share one path on disk, so they must not run in parallel processes that resolve to the
// same folder, and a settings file already at that path is lost.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test writes to an unresolved
    // path.
    ASSERT_TRUE(GetSettingsFilePath(&path_));
    fs::remove(path_);
  }
  void TearDown() override { fs::remove(path_); }
  void Write(const std::string& text) { tqn::test::write_file(path_, text); }
  CEngineSettings Load() {
    CEngineSettings s;
    // EXPECT is needed because the ASSERT macros return without a value, which does not compile in
    // a function that returns the settings.
    EXPECT_TRUE(LoadSettings(&s));
    return s;
  }
  std::string path_;
};

TEST_F(SettingsFile, LivesInTheRoomDataFolder) {
  std::string room;
  ASSERT_TRUE(GetRoomDataFolder(&room));
  EXPECT_EQ(path_, room + "/data/pelam.ini");
  EXPECT_EQ(fs::path(room).filename(), "Larkel");
  std::string log;
  ASSERT_TRUE(GetRoomLogPath("x.log", &log));
  EXPECT_EQ(log, room + "/logs/x.log");
  std::string share;
  // The backslash in the folder argument comes out as a forward slash in the resulting path.
  ASSERT_TRUE(GetRoomFilePath("logs\\share", "a.log", &share));
  EXPECT_EQ(share, room + "/logs/share/a.log");
}

TEST_F(SettingsFile, WithoutAFileEverythingIsUnset) {
  // Load also expects success, so a missing file counts as an empty one and not as an error.
  CEngineSettings s = Load();
  EXPECT_EQ(s.capture_method, 0u);
  EXPECT_EQ(s.d3d_api, 0u);
  EXPECT_EQ(s.force_std_framing, 0u);
  EXPECT_TRUE(s.capture_method_overrides.empty());
  EXPECT_TRUE(s.format_white_list.empty());
  EXPECT_TRUE(s.format_black_list.empty());
  EXPECT_EQ(ReadSetting("render", "method"), "not set");
}

TEST_F(SettingsFile, SwitchTable) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    // A pointer to member lets one loop check a different field for each row.
    uint32_t CEngineSettings::*field;
    uint32_t want;
  };
  const Case cases[] = {
      {"video capture", "method", "ds", &CEngineSettings::capture_method, 1},
      {"video capture", "method", "MF", &CEngineSettings::capture_method, 2},
      {"video capture", "method", "dshow", &CEngineSettings::capture_method, 0},
      {"video capture", "mjpg decode", "tj", &CEngineSettings::mjpg_decoder, 1},
      {"video capture", "mjpg decode", "Ms", &CEngineSettings::mjpg_decoder, 2},
      {"render", "method", "d3d", &CEngineSettings::render_method, 1},
      {"render", "method", "GDI", &CEngineSettings::render_method, 2},
      {"render", "d3dapi", "9", &CEngineSettings::d3d_api, 1},
      {"render", "d3dapi", "11", &CEngineSettings::d3d_api, 2},
      {"render", "d3dapi", "10", &CEngineSettings::d3d_api, 0},
      {"render", "d3dapi", "\" 9\"", &CEngineSettings::d3d_api, 1},  // leading blank kept by quotes
      {"render", "d3dapi", "eleven", &CEngineSettings::d3d_api, 0},
      {"render", "dccupsample", "Enable", &CEngineSettings::dcc_upsample, 1},
      {"render", "mipmap", "DISABLE", &CEngineSettings::mipmap, 2},
      {"render", "customblt", "on", &CEngineSettings::custom_blit, 0},
      {"as view", "lightcursormode", "enable", &CEngineSettings::light_cursor_mode, 1},
      {"camera control", "forcepelamstdpreset", "disable", &CEngineSettings::force_std_preset, 2},
      {"camera control", "forcepelamstdiz", "enable", &CEngineSettings::force_std_framing, 1},
  };
  for (const auto& c : cases) {
    // The CRLF line ends and the blanks around the equals sign must not become part of the key or
    // value.
    Write(std::string("[") + c.section + "]\r\n" + c.key + " = " + c.value + "\r\n");
    CEngineSettings s = Load();
    EXPECT_EQ(s.*(c.field), c.want) << c.section << "/" << c.key << "=" << c.value;
  }
}

TEST_F(SettingsFile, ListsInFileOrder) {
  Write(
      "[video capture method]\n"
      "USB Camera = ds\n"
      "Room Cam=MF\n"
      "Other=none\n"
      "no equals sign\n"
      "[video capture format white list]\n"
      "USB Camera=ds,yuy2,1280,720;mf,*,*,*;ds,h264,*,*\n"
      "[Video Capture Format Black List]\n"
      "Room Cam=mf,NV12,640,480x\n"
      "Room Cam=MF,nv12,,480\n");
  CEngineSettings s = Load();
  ASSERT_EQ(s.capture_method_overrides.size(), 2u);
  EXPECT_EQ(s.capture_method_overrides[0].device_key, "USB Camera");
  // The lists number the methods from 0 (ds 0, MF 1), unlike capture_method, where 0 is taken by
  // unset and ds is 1.
  EXPECT_EQ(s.capture_method_overrides[0].method, 0u);
  EXPECT_EQ(s.capture_method_overrides[1].device_key, "Room Cam");
  EXPECT_EQ(s.capture_method_overrides[1].method, 1u);
  ASSERT_EQ(s.format_white_list.size(), 1u);
  // The line holds three entries split at ';', and one of them is not accepted; the other two
  // stay.
  EXPECT_EQ(s.format_white_list[0].entries.size(), 2u);
  ASSERT_EQ(s.format_black_list.size(), 2u);  // repeated keys are kept
  EXPECT_TRUE(s.format_black_list[0].entries.empty());  // appended although nothing survived
  ASSERT_EQ(s.format_black_list[1].entries.size(), 1u);
  EXPECT_EQ(s.format_black_list[1].entries[0].format, 11u);
  // The empty width field is read as 0, while an entry whose height is "480x" is dropped as a
  // whole.
  EXPECT_EQ(s.format_black_list[1].entries[0].width, 0u);
  EXPECT_EQ(s.format_black_list[1].entries[0].height, 480u);
}

TEST_F(SettingsFile, OversizeSectionIsIgnored) {
  std::string text = "[video capture format black list]\n";
  // The loop stops once the text reaches 17000 bytes, nearly all of it in this one section.
  for (int i = 0; text.size() < 17000; ++i) text += "cam" + std::to_string(i) + "=ds,yuy2,*,*\n";
  text += "[render]\nmethod=gdi\n";
  Write(text);
  CEngineSettings s = Load();
  EXPECT_TRUE(s.format_black_list.empty());
  // The section after the oversize one is still read, so the limit applies to a section and not to
  // the whole file.
  EXPECT_EQ(s.render_method, 2u);
}

TEST_F(SettingsFile, LoadAppendsAndKeepsUnacceptedFields) {
  Write("[render]\nmethod=gdi\n[video capture method]\ncam=ds\n");
  CEngineSettings s;
  // The file has no d3dapi key, so this value must survive both loads.
  s.d3d_api = 2;
  LoadSettings(&s);
  LoadSettings(&s);
  EXPECT_EQ(s.d3d_api, 2u);
  EXPECT_EQ(s.render_method, 2u);
  // The file names one camera, but each load appends it again; a caller that wants a clean reload
  // must start from a fresh CEngineSettings.
  EXPECT_EQ(s.capture_method_overrides.size(), 2u);
}

}  // namespace
}  // namespace settings_file_test_cases
}  // namespace Pelam
