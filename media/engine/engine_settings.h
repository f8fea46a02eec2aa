// The engine settings file "pelam.ini": switches that let a support engineer override the
// engine's automatic choices on one room PC. Read once when the engine starts; every
// single-valued switch is tri-state (0 unset: the engine decides).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Pelam {

struct CaptureFormatEntry {
  uint32_t any_method = 0;
  uint32_t method = 0;  // 0 DirectShow, 1 Media Foundation
  uint32_t any_format = 0;
  uint32_t format = 0;  // frame format code
  uint32_t any_width = 0;
  uint32_t width = 0;
  uint32_t any_height = 0;
  uint32_t height = 0;
  bool operator==(const CaptureFormatEntry&) const = default;
};

struct CaptureMethodOverride {
  std::string device_key;
  uint32_t method = 0;  // 0 DirectShow, 1 Media Foundation
};

struct CaptureFormatList {
  std::string device_key;
  std::vector<CaptureFormatEntry> entries;
};

struct CEngineSettings {
  uint32_t capture_method = 0;  // 1 DirectShow, 2 Media Foundation
  std::vector<CaptureMethodOverride> capture_method_overrides;
  std::vector<CaptureFormatList> format_white_list;
  std::vector<CaptureFormatList> format_black_list;
  uint32_t mjpg_decoder = 0;     // 1 TurboJPEG, 2 Microsoft
  uint32_t render_method = 0;    // 1 Direct3D, 2 GDI
  uint32_t d3d_api = 0;          // 1 Direct3D 9, 2 Direct3D 11
  uint32_t dcc_upsample = 0;     // the rest: 1 enabled, 2 disabled
  uint32_t mipmap = 0;
  uint32_t custom_blit = 0;
  uint32_t light_cursor_mode = 0;
  uint32_t force_std_preset = 0;
  uint32_t force_std_framing = 0;
};

// Frame format names, any letter case: "i420"/"iyuv" 1 ... "mjpg" 13; 0 for anything else.
uint32_t PixelFormatFromName(const std::string& name);

// "ds,yuy2,1280,720;mf,*,*,*" -> entries; malformed items are skipped.
std::vector<CaptureFormatEntry> ParseFormatList(const std::string& text);

// The settings file's path: "<room data folder>/data/pelam.ini"; false when it cannot be built.
bool GetSettingsFilePath(std::string* path);

// One value; "not set" when the key is missing or the path cannot be built.
std::string ReadSetting(const std::string& section, const std::string& key);
// A whole section as trimmed key/value pairs in file order; empty when the section is missing
// or too large for the section buffer.
std::vector<std::pair<std::string, std::string>> ReadSettingSection(const std::string& section);

// Reads every switch into `settings` (lists appended, fields overwritten only by accepted
// values). Always true: a missing file leaves the defaults.
bool LoadSettings(CEngineSettings* settings);

}  // namespace Pelam
