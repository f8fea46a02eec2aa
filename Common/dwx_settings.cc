#include "Common/dwx_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <cwctype>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"

namespace {

const wchar_t kSection[] = L"AS";
std::atomic<bool> g_destroyed{false};

std::string narrow(const std::wstring& w) { return plat::text::wide_to_utf8(w); }
std::wstring wide(const std::string& s) { return plat::text::utf8_to_wide(s); }

std::wstring default_base() {
  const std::string root = plat::paths::app_data_root();
  if (root.empty()) return {};
  return wide(plat::paths::join(root, "Larkel"));
}

std::wstring settings_path(const std::wstring& base) {
  return wide(plat::paths::join(narrow(base), "data\\Larkel.ini"));
}

// _wtoi: optional blanks and sign, then leading digits; anything else gives 0.
int32_t wtoi(const std::wstring& s) {
  return static_cast<int32_t>(std::wcstol(s.c_str(), nullptr, 10));
}

}  // namespace

// --- ini_file ---

int32_t ini_file::get_int(const std::wstring& section, const std::wstring& key, int32_t def) const {
  return plat::profile::get_int(section, key, def, narrow(path_));
}

std::wstring ini_file::get_string(const std::wstring& section, const std::wstring& key,
                                  const std::wstring& def) const {
  std::wstring out;
  const uint32_t n = plat::profile::get_string(section, key, L"", &out, 256, narrow(path_));
  if (n == 0 || out.empty()) return def;
  const size_t first = out.find_first_not_of(L' ');
  if (first == std::wstring::npos) return out;  // spaces only: kept as it is
  const size_t last = out.find_last_not_of(L' ');
  return out.substr(first, last - first + 1);
}

bool ini_file::set_string(const std::wstring& section, const std::wstring& key,
                          const std::wstring& value) {
  return plat::profile::write_string(section, std::optional<std::wstring_view>(key),
                                     std::optional<std::wstring_view>(value), narrow(path_));
}

bool ini_file::set_int(const std::wstring& section, const std::wstring& key, int32_t value) {
  return set_string(section, key, std::to_wstring(value));
}

// --- dwx_settings ---

dwx_settings& dwx_settings::instance() {
  static dwx_settings s;
  return s;
}

bool dwx_settings::alive() { return !g_destroyed.load(); }

dwx_settings::~dwx_settings() {
  g_destroyed.store(true);
  if (logger_) logger_->close();
  logger_.reset();
}

void dwx_settings::set_paths(const std::wstring& base) {
  base_folder_ = base;
  settings_file_ = settings_path(base);
}

void dwx_settings::init(const std::wstring& module_name, const std::wstring& module_path,
                        const std::wstring& base_folder) {
  if (logger_) logger_->close();
  logger_.reset();
  module_name_ = module_name;
  module_path_ = module_path;
  if (base_folder.empty()) {
    const std::wstring base = default_base();
    if (!base.empty()) base_folder_ = base;
  } else {
    base_folder_ = base_folder;
  }
  settings_file_ = base_folder_.empty() ? std::wstring() : settings_path(base_folder_);
  read_settings();
  const plat::clock::local_time_t t = plat::clock::local_now();
  wchar_t stamp[64];
  std::swprintf(stamp, 64, L"[%04d%02d%02d-%02d%02d%02d]", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  start_stamp_ = stamp;
  make_folders();
  make_logger();
}

void dwx_settings::reload() {
  read_settings();
  make_folders();
}

void dwx_settings::read_settings() {
  if (settings_file_.empty()) return;
  ini_file ini(settings_file_);
  frame_rate_ = ini.get_int(kSection, L"framerate", 0);
  mouse_rate_ = ini.get_int(kSection, L"mouserate", 0);
  capture_mode_ = ini.get_int(kSection, L"capturemode", 0);
  const std::wstring rect = ini.get_string(kSection, L"lastsharerect", L"");
  left_ = top_ = right_ = bottom_ = 0;
  size_t c1 = rect.find(L',');
  size_t c2 = c1 == std::wstring::npos ? c1 : rect.find(L',', c1 + 1);
  size_t c3 = c2 == std::wstring::npos ? c2 : rect.find(L',', c2 + 1);
  if (c3 != std::wstring::npos) {
    const int32_t x = wtoi(rect.substr(0, c1));
    const int32_t y = wtoi(rect.substr(c1 + 1, c2 - c1 - 1));
    const int32_t w = wtoi(rect.substr(c2 + 1, c3 - c2 - 1));
    const int32_t h = wtoi(rect.substr(c3 + 1));
    left_ = x;
    top_ = y;
    right_ = x + w;
    bottom_ = y + h;
  }
  showstat_ = ini.get_int(kSection, L"showstat", 0) > 0;
  log_ = ini.get_int(kSection, L"log", 0) > 0;
  dumpimg_ = ini.get_int(kSection, L"dumpimg", 0) > 0;
  dumpaudio_ = ini.get_int(kSection, L"dumpaudio", 0) > 0;
}

void dwx_settings::make_folders() {
  if (base_folder_.empty()) return;
  const std::string logs = plat::paths::join(narrow(base_folder_), "logs");
  const std::string share = plat::paths::join(logs, "share");
  const std::string image = plat::paths::join(logs, "image");
  const std::string audio = plat::paths::join(logs, "audio");
  // The base folder is made too (a first run has none yet); its data folder is not.
  for (const auto& d : {narrow(base_folder_), logs, share, image, audio}) {
    ::mkdir(d.c_str(), 0755);  // existing folders are fine, failures are ignored
  }
  log_folder_ = wide(share);
  image_folder_ = wide(image);
  audio_folder_ = wide(audio);
}

void dwx_settings::make_logger() {
  if (!logger_) logger_ = std::make_unique<dwx_logger>();
  logger_->close();
  std::wstring lower = module_name_;
  for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  const wchar_t* name = nullptr;
  int32_t limit = 0, count = 0;
  if (lower.find(L"skylent") != std::wstring::npos) {
    name = L"skylent-problem";
    limit = 0x5000000;
    count = 10;
  } else if (lower.find(L"dwxshare") != std::wstring::npos) {
    name = L"dwxshare-problem";
    limit = 0x3200000;
    count = 4;
  }
  if (name) {
    dwx_log_file file(name, L"", L"log", limit, count);
    file.apply(logger_.get(), true, true);
    log_file_name_ = file.full_file_name();
  }
  if (!logger_->is_open()) logger_->open();
}

std::wstring dwx_settings::log_folder() {
  if (log_folder_.empty()) {
    if (base_folder_.empty()) set_paths(default_base());
    make_folders();
  }
  return log_folder_;
}

int32_t dwx_settings::frame_rate() const { return frame_rate_ < 0 ? 1 : frame_rate_; }

int32_t dwx_settings::mouse_rate() const { return mouse_rate_ < 0 ? 50 : mouse_rate_; }

int32_t dwx_settings::capture_mode(bool reread) {
  if (reread && !settings_file_.empty()) {
    capture_mode_ = ini_file(settings_file_).get_int(kSection, L"capturemode", 0);
  }
  if (capture_mode_ < 0) capture_mode_ = 0;
  return capture_mode_;
}

void dwx_settings::share_rect(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const {
  if (x) *x = left_;
  if (y) *y = top_;
  if (width) *width = right_ - left_;
  if (height) *height = bottom_ - top_;
}

void dwx_settings::save_share_rect(int32_t x, int32_t y, int32_t width, int32_t height) {
  left_ = x;
  top_ = y;
  right_ = x + width;
  bottom_ = y + height;
  if (settings_file_.empty()) return;
  wchar_t buf[64];
  std::swprintf(buf, 64, L"%d,%d,%d,%d", x, y, width, height);
  ini_file(settings_file_).set_string(kSection, L"lastsharerect", buf);
}

int32_t dwx_settings::read_log_index(const std::wstring& name) const {
  if (name.empty() || settings_file_.empty()) return 0;
  const int32_t v = ini_file(settings_file_).get_int(kSection, name + L"_logIndex", 0);
  return v < 0 ? 0 : v;
}

void dwx_settings::write_log_index(const std::wstring& name, int32_t index) {
  if (name.empty() || index < 0 || settings_file_.empty()) return;
  ini_file(settings_file_).set_int(kSection, name + L"_logIndex", index);
}

// --- as_value_reader ---

as_value_reader::as_value_reader(const std::wstring& base_folder) {
  const std::wstring base = base_folder.empty() ? default_base() : base_folder;
  if (!base.empty()) path_ = settings_path(base);
}

int32_t as_value_reader::read(const std::wstring& key, bool* present) const {
  const int32_t v = path_.empty() ? -1 : ini_file(path_).get_int(kSection, key, -1);
  if (present) *present = v != -1;
  return v;
}
