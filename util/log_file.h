// Rolling log files and the monitor log.
//
// A logger_file writes <log dir>/<name>_YYYYMMDD_NN.<ext>, where the log dir is "Larkel/logs"
// under the user's application-data folder. A new file starts when the bytes written pass the
// size limit (the index goes up, back to 00 after the highest index) or when the day of the
// month changes (index 00 with the new date). A new file of an index that exists on that date
// replaces it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/clock/clock.h"
#include "util/lock.h"
#include "util/log.h"
#include "util/str_util.h"

namespace tqn {

class logger_file_base_t : public log_it, public no_copy {
 public:
  // name: the file's base name; null for the executable's base name + "_" + the process id.
  explicit logger_file_base_t(const char* name = nullptr);
  ~logger_file_base_t() override;

  // 0 on success; 999 when no file can be opened.
  int write(int module_id, int level, const char* data, uint32_t length) override;
  virtual void raw_write(FILE* f, const char* data, uint32_t length);

  // 8 unless 0x100000 <= size_limit <= 0x40000000 and 9 <= highest <= 99.
  int set_limits(uint32_t size_limit, uint32_t highest_index);
  // The extension without the dot; an empty or null one, or one holding a path separator,
  // is refused (false).
  bool set_extension(const char* ext);
  std::string file_name() const;
  bool open();
  void close();

  uint32_t size_limit() const { return size_limit_; }
  uint32_t highest_index() const { return highest_; }
  uint32_t index() const { return index_; }
  uint32_t written() const { return written_; }
  const std::string& directory() const { return directory_; }
  const std::string& extension() const { return extension_; }

 private:
  std::string base_path_;
  std::string extension_ = "log";
  std::string directory_;
  uint32_t size_limit_ = 0x2800000;
  uint32_t written_ = 0;
  uint32_t index_ = 0;
  uint32_t highest_ = 99;
  FILE* file_ = nullptr;
  plat::clock::local_time_t file_date_;
};

// A rolling log file; callers serialise writes (the log control holds its lock around them).
class logger_file : public logger_file_base_t,
                    public safe_class<logger_file, thread_mutex_recursive> {
 public:
  using logger_file_base_t::logger_file_base_t;
};

// The log folder: <app-data>/Larkel/logs (created with its parents when missing).
std::string log_directory();

// Writes one comma-separated line of 20 fields to the monitor file
// (monitor_<exe>_<pid>_YYYYMMDD_NN.log): local time, the id when not zero, the text, and empty
// fields. Skipped while no log control exists (after library stop).
void monitor_log(const char* text, const uuid128_t& id = {});

}  // namespace tqn
