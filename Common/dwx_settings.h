// The Common library's process-wide settings: module name and path, the folder Larkel under
// the user's application-data folder, the settings file data/Larkel.ini (section "AS"), the
// log, image and audio folders, and the process's file logger.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Common/critical_section.h"
#include "Common/log/dwx_logger.h"

// Single values of an ini file, through the profile functions.
class ini_file {
 public:
  explicit ini_file(std::wstring path) : path_(std::move(path)) {}
  int32_t get_int(const std::wstring& section, const std::wstring& key, int32_t def) const;
  // At most 255 characters; empty or failed reads give the default; trimmed of spaces at both
  // ends unless the text is spaces only.
  std::wstring get_string(const std::wstring& section, const std::wstring& key,
                          const std::wstring& def) const;
  bool set_string(const std::wstring& section, const std::wstring& key, const std::wstring& value);
  bool set_int(const std::wstring& section, const std::wstring& key, int32_t value);

 private:
  std::wstring path_;
};

class dwx_settings {
 public:
  static dwx_settings& instance();
  // False once the process-wide object has been destroyed at exit.
  static bool alive();

  void init(const std::wstring& module_name, const std::wstring& module_path,
            const std::wstring& base_folder);
  void reload();

  std::wstring log_folder();
  dwx_logger* logger() { return logger_.get(); }

  int32_t frame_rate() const;
  int32_t mouse_rate() const;
  int32_t capture_mode(bool reread = false);
  void share_rect(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const;
  void save_share_rect(int32_t x, int32_t y, int32_t width, int32_t height);
  bool show_stat() const { return showstat_; }
  bool log_enabled() const { return log_; }
  bool dump_image() const { return dumpimg_; }
  bool dump_audio() const { return dumpaudio_; }

  const std::wstring& settings_file() const { return settings_file_; }
  const std::wstring& log_file_name() const { return log_file_name_; }
  const std::wstring& image_folder() const { return image_folder_; }
  const std::wstring& audio_folder() const { return audio_folder_; }
  const std::wstring& module_name() const { return module_name_; }
  const std::wstring& module_path() const { return module_path_; }
  const std::wstring& start_stamp() const { return start_stamp_; }
  const std::wstring& base_folder() const { return base_folder_; }

  int32_t read_log_index(const std::wstring& name) const;
  void write_log_index(const std::wstring& name, int32_t index);

  ~dwx_settings();

 private:
  dwx_settings() = default;
  void set_paths(const std::wstring& base);
  void read_settings();
  void make_folders();
  void make_logger();

  std::wstring settings_file_;
  int32_t frame_rate_ = 0;
  int32_t mouse_rate_ = 0;
  int32_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
  std::wstring log_folder_;
  std::wstring log_file_name_;
  std::wstring image_folder_;
  std::wstring audio_folder_;
  std::wstring module_name_;
  std::wstring module_path_;
  std::wstring start_stamp_;
  int32_t capture_mode_ = 0;
  std::wstring base_folder_;
  bool showstat_ = false, log_ = false, dumpimg_ = false, dumpaudio_ = false;
  std::unique_ptr<dwx_logger> logger_;
};

// A minimal reader of one "AS" integer (default -1; "present" means not -1).
class as_value_reader {
 public:
  explicit as_value_reader(const std::wstring& base_folder = std::wstring());
  int32_t read(const std::wstring& key, bool* present) const;

 private:
  std::wstring path_;
};
