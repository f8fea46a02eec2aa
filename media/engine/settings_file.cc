/*
 * Reads the engine's ini file and carries the recognised words over into the settings object. Each
 * read resolves the path and asks the profile layer again, with nothing cached here. An unresolved
 * path or an unknown word leaves a field at the value the caller put there, so defaults must be
 * set before LoadSettings runs.
 */
#include "media/engine/engine_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "media/engine/engine_folders.h"
#include "media/engine/text_util.h"
#include "platform/profile/profile.h"

namespace Pelam {
namespace {

// Matches none of the words the switches accept, so a default read changes no field.
constexpr char kNotSet[] = "not set";
constexpr uint32_t kValueChars = 256;
constexpr uint32_t kSectionChars = 16384;

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Sets *field from a two-valued switch; anything else leaves it as it was.
void read_switch(const char* section, const char* key, const char* one, const char* two,
                 uint32_t* field) {
  std::string v = ReadSetting(section, key);
  if (EqualsNoCase(v, one)) {
    *field = 1;
  } else if (EqualsNoCase(v, two)) {
    *field = 2;
  }
}

void read_format_lists(const char* section, std::vector<CaptureFormatList>* lists) {
  // Entries are appended, so loading twice into one object repeats them.
  for (auto& [key, value] : ReadSettingSection(section)) {
    lists->push_back(CaptureFormatList{key, ParseFormatList(value)});
  }
}

}  // namespace

bool GetSettingsFilePath(std::string* path) { return GetRoomFilePath("data", "pelam.ini", path); }

std::string ReadSetting(const std::string& section, const std::string& key) {
  std::string path;
  if (!GetSettingsFilePath(&path)) return kNotSet;
  std::string out;
  plat::profile::get_string(section, key, kNotSet, &out, kValueChars, path);
  return out;
}

std::vector<std::pair<std::string, std::string>> ReadSettingSection(const std::string& section) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string path;
  if (!GetSettingsFilePath(&path)) return pairs;
  std::string buf;
  uint32_t n = plat::profile::get_section(section, &buf, kSectionChars, path);
  if (n == 0 || n == kSectionChars - 2) return pairs;  // empty, or cut: the section is ignored
  // Drops whatever the buffer holds past the reported length.
  buf.resize(std::min<size_t>(buf.size(), n));
  // Entries are separated by NUL: a=1 NUL b=2 gives two pairs, and the last may lack its NUL.
  size_t start = 0;
  while (start < buf.size()) {
    size_t end = buf.find('\0', start);
    if (end == std::string::npos) end = buf.size();
    std::string line = buf.substr(start, end - start);
    start = end + 1;
    size_t eq = line.find('=');
    // A line without '=' is skipped; the first '=' splits, so a value may contain more of them.
    if (eq == std::string::npos) continue;
    pairs.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
  return pairs;
}

bool LoadSettings(CEngineSettings* s) {
  if (s == nullptr) return true;
  std::string v = ReadSetting("video capture", "method");
  if (EqualsNoCase(v, "ds")) {
    s->capture_method = 1;
  } else if (EqualsNoCase(v, "mf")) {
    s->capture_method = 2;
  }
  for (auto& [key, value] : ReadSettingSection("video capture method")) {
    if (EqualsNoCase(value, "ds")) {
      // Overrides count from 0 (ds 0, mf 1), while capture_method uses 1 and 2, so the two cannot
      // be compared directly.
      s->capture_method_overrides.push_back({key, 0});
    } else if (EqualsNoCase(value, "mf")) {
      s->capture_method_overrides.push_back({key, 1});
    }
  }
  read_format_lists("video capture format white list", &s->format_white_list);
  read_format_lists("video capture format black list", &s->format_black_list);
  read_switch("video capture", "mjpg decode", "tj", "ms", &s->mjpg_decoder);
  read_switch("render", "method", "d3d", "gdi", &s->render_method);
  {
    std::string api = ReadSetting("render", "d3dapi");
    char* end = nullptr;
    long n = std::strtol(api.c_str(), &end, 10);
    // When no digits were read, as with the not-set text, end stays at the start and the field is
    // kept. Text after the number is ignored, so "11x" counts as 11; numbers other than 9 and 11
    // change nothing.
    if (end != api.c_str()) {
      if (n == 9) {
        s->d3d_api = 1;
      } else if (n == 11) {
        s->d3d_api = 2;
      }
    }
  }
  read_switch("render", "dccupsample", "enable", "disable", &s->dcc_upsample);
  read_switch("render", "mipmap", "enable", "disable", &s->mipmap);
  read_switch("render", "customblt", "enable", "disable", &s->custom_blit);
  read_switch("as view", "lightcursormode", "enable", "disable", &s->light_cursor_mode);
  read_switch("camera control", "forcepelamstdpreset", "enable", "disable", &s->force_std_preset);
  read_switch("camera control", "forcepelamstdiz", "enable", "disable", &s->force_std_framing);
  return true;
}

}  // namespace Pelam
