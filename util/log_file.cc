/*
 * Writes log lines to files that rotate by size and by day, and sends monitor lines to one such
 * file per process. The constructor fixes the directory and base name and opens the first file;
 * write appends, then decides whether the next line needs a new file. Monitor lines pass through
 * the log control, whose lock serialises them.
 */
#include "util/log_file.h"

#include <cstring>
#include <mutex>

#include "platform/paths/paths.h"
#include "util/log_control.h"
#include "util/sysinfo.h"
#include "util/text_stream.h"

namespace tqn {

std::string log_directory() {
  const std::string dir = plat::paths::join(plat::paths::app_data_root(), "Larkel", "logs");
  if (!plat::paths::dir_exists(dir)) plat::paths::create_directory_chain(dir, 0700);
  return dir;
}

logger_file_base_t::logger_file_base_t(const char* name)
    : directory_(log_directory()), file_date_(plat::clock::local_now()) {
  std::string base;
  if (name) {
    base = name;
  } else {
    base = get_process_name() + "_" + std::to_string(get_process_id());
  }
  base_path_ = plat::paths::join(directory_, base);
  open();
}

logger_file_base_t::~logger_file_base_t() { close(); }

void logger_file_base_t::raw_write(FILE* f, const char* data, uint32_t length) {
  if (f && data && length) std::fwrite(data, 1, length, f);
}

int logger_file_base_t::set_limits(uint32_t size_limit, uint32_t highest_index) {
  // The size limit runs from 1 MiB to 1 GiB, and an index of at most 99 fits the two digits in the
  // file name.
  if (size_limit < 0x100000 || size_limit > 0x40000000 || highest_index < 9 ||
      highest_index > 99) {
    return 8;
  }
  size_limit_ = size_limit;
  highest_ = highest_index;
  return 0;
}

bool logger_file_base_t::set_extension(const char* ext) {
  // A path separator would let the name leave the log directory.
  if (!ext || !*ext || std::strpbrk(ext, "/\\") != nullptr) return false;
  if (extension_ == ext) return true;
  extension_ = ext;
  if (file_) {
    close();
    open();
  }
  return true;
}

std::string logger_file_base_t::file_name() const {
  const plat::clock::local_time_t now = plat::clock::local_now();
  char tail[64];
  // Month 3, day 7 and index 2 end the name in 0307_02 before the extension.
  std::snprintf(tail, sizeof tail, "_%4hu%02hu%02hu_%02u.", static_cast<unsigned short>(now.year),
                static_cast<unsigned short>(now.month), static_cast<unsigned short>(now.day),
                index_);
  return base_path_ + tail + extension_;
}

bool logger_file_base_t::open() {
  close();
  // Mode w empties an existing file of the same name, so an index that is used again loses its
  // earlier contents.
  file_ = std::fopen(file_name().c_str(), "w+be");
  written_ = 0;
  return file_ != nullptr;
}

void logger_file_base_t::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  written_ = 0;
}

int logger_file_base_t::write(int, int, const char* data, uint32_t length) {
  // Retries an open that failed earlier, including one at the end of a previous write.
  if (!file_ && !open()) return 999;
  raw_write(file_, data, length);
  std::fflush(file_);
  written_ += length;
  const plat::clock::local_time_t now = plat::clock::local_now();
  // Checked after writing, so a file can pass the limit by its last line. With highest_ 9, index 9
  // is followed by 0, which gives ten files a day in turn.
  if (written_ > size_limit_) {
    if (now.day == file_date_.day) {
      index_ = index_ + 1 > highest_ ? 0 : index_ + 1;
    } else {
      index_ = 0;
      file_date_ = now;
    }
    open();
  } else if (now.day != file_date_.day) {
    index_ = 0;
    file_date_ = now;
    open();
  }
  return 0;
}

namespace {

logger_file* monitor_logger() {
  static logger_file* logger = nullptr;  // made by the first monitor line, never freed
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string name =
        "monitor_" + get_process_name() + "_" + std::to_string(get_process_id());
    logger = new logger_file(name.c_str());
  });
  return logger;
}

}  // namespace

void monitor_log(const char* text, const uuid128_t& id) {
  log_control_t* control = log_control_t::instance();
  // Without a control the line is dropped before a monitor file is made.
  if (!control) return;
  logger_file* logger = monitor_logger();
  if (!control->is_registered(19)) control->register_logger(19, "MON", 3, nullptr);
  char buf[2048];
  text_stream_t s(buf, sizeof buf);
  s << plat::clock::local_now() << ",";
  if (!id.is_zero()) {
    s << id << "," << text << ",,,,,,,,,,,,,,,,,";
  } else {
    // One more trailing comma than above replaces the one after the id, so both forms have equal
    // columns.
    s << text << ",,,,,,,,,,,,,,,,,,";
  }
  s << "\n";
  // Level 0 is within the module's maximum of 3, and the explicit target bypasses the module's
  // sinks.
  control->write(19, 0, buf, s.length(), logger);
}

}  // namespace tqn
