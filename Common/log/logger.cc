#include "Common/log/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "Common/dwx_settings.h"
#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/thread/thread.h"

// --- filters and formatters ---

bool LevelFilter::filter(int32_t) { return false; }

void LevelFilter::release() { delete this; }

std::string Formatter::format(const log_record& record) {
  return record.message ? record.message : "";
}

std::string Formatter::level_name(int32_t level) {
  switch (level) {
    case 0: return "DEBUG";
    case 1: return "INFO";
    case 2: return "VERBOSE";
    case 3: return "WARING";
    case 4: return "ERROR";
    case 5: return "FATAL";
    case -1: return "";
    default: return "UNKNOWN";
  }
}

std::string TextFormatter::format(const log_record& record) {
  const plat::clock::local_time_t t = plat::clock::local_now();
  char buf[160];
  std::string line;
  std::snprintf(buf, sizeof(buf), "[%d-%02d-%02d-%02d:%02d:%02d:%03d]", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  line += buf;
  if (with_process_id_) {
    std::snprintf(buf, sizeof(buf), " [%5u]", plat::thread::current_process_id());
    line += buf;
  }
  std::snprintf(buf, sizeof(buf), " [%5" PRIu64 "]", plat::thread::current_id());
  line += buf;
  if (!record.elapsed.empty()) line += " [" + record.elapsed + "]";
  line += " ";
  if (record.message) line += record.message;
  line += "\r\n";
  return line;
}

void TextFormatter::release() { delete this; }

// --- handlers ---

void Handler::write_raw(const std::string& text) { write(text, -1); }

void Handler::handle(const log_record& record) {
  if (filter_ && filter_->filter(record.level)) return;
  write(formatter_ ? formatter_->format(record) : (record.message ? record.message : ""),
        record.level);
}

void Handler::release() { delete this; }

void Handler::write(const std::string&, int32_t) {}

void PluginHandler::write(const std::string& text, int32_t level) {
  if (sink_) sink_->write(text, level);
}

FileHandler::FileHandler(const file_handler_config& config, IFormatter* formatter, IFilter* filter)
    : Handler(formatter, filter), config_(config) {
  open();
}

FileHandler::~FileHandler() { close(); }

void FileHandler::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

bool FileHandler::path_for(int32_t index, std::string* path) const {
  if (config_.name.empty()) return false;
  const std::string base = plat::paths::join(plat::text::wide_to_utf8(config_.folder),
                                             plat::text::wide_to_utf8(config_.name));
  const std::string ext = plat::text::wide_to_utf8(config_.extension);
  if (config_.count != 1 && index != 0) {
    *path = base + "-" + std::to_string(index) + "." + ext;
  } else {
    *path = base + "." + ext;
  }
  return true;
}

// keep: open an existing file for update ("r+b"); otherwise create or truncate ("wb"). A link
// in place of the log file is never followed.
FILE* FileHandler::open_file(const std::string& path, bool keep) const {
  const int flags = O_CLOEXEC | O_NOFOLLOW | (keep ? O_RDWR : (O_WRONLY | O_CREAT | O_TRUNC));
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  FILE* f = ::fdopen(fd, keep ? "r+b" : "wb");
  if (!f) ::close(fd);
  return f;
}

bool FileHandler::open() {
  if (file_) return false;
  auto next = [&](int32_t i) { return i < config_.count - 1 ? i + 1 : 0; };
  int32_t index = opened_;
  if (config_.roll) {
    index = dwx_settings::instance().read_log_index(config_.name);
    if (!config_.append) index = next(index);
  }
  std::string path;
  if (path_for(index, &path)) {
    file_ = open_file(path, config_.append);
    if (config_.append) {
      if (!file_) file_ = open_file(path, false);
      if (file_) {
        std::fseek(file_, 0, SEEK_END);
        if (config_.roll && std::ftell(file_) >= config_.size_limit) {
          close();
          index = next(index);
          if (path_for(index, &path)) {
            file_ = open_file(path, false);
            if (file_) std::fseek(file_, 0, SEEK_END);
          }
        }
      }
    }
    if (file_) {
      const long pos = std::ftell(file_);
      if (pos < 0 || pos > config_.size_limit) {
        close();
        file_ = open_file(path, false);
      }
    }
    if (file_) {
      written_ = static_cast<int32_t>(std::ftell(file_));
      ++opened_;
      path_ = path;
    }
  }
  if (config_.roll && file_) dwx_settings::instance().write_log_index(config_.name, index);
  return file_ != nullptr;
}

void FileHandler::write(const std::string& text, int32_t) {
  if (!file_) return;
  const int64_t len = static_cast<int64_t>(text.size());
  if (config_.roll && written_ + len > config_.size_limit) {
    if (config_.count == 1) {
      // A circular file: blank out the rest and continue at the start.
      for (int64_t i = written_; i < config_.size_limit; ++i) std::fputc(' ', file_);
      std::fflush(file_);
      std::fseek(file_, 0, SEEK_SET);
      written_ = 0;
    } else if (config_.count > 1) {
      close();
      open();
    }
  }
  if (!file_) return;
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
  written_ = static_cast<int32_t>(std::min<int64_t>(written_ + len, INT32_MAX));
}

// --- logger ---

Logger::~Logger() { close(); }

void Logger::add(IHandler* h) {
  if (!handlers_.insert(h).second) return;
}

bool Logger::open(ILoggerDelegate* delegate) {
  if (open_) return true;
  if (!delegate) return false;
  file_handler_config cfg;
  const bool has_file = delegate->file_config(&cfg);
  if (delegate->use_formatter()) formatter_ = new TextFormatter(has_file && cfg.append);
  if (delegate->use_filter()) filter_ = new LevelFilter(delegate->filter_level());
  if (ILogSink* sink = delegate->plugin_sink()) add(new PluginHandler(sink));
  if (has_file) add(new FileHandler(cfg, formatter_, filter_));
  if (delegate->net_config(nullptr)) add(new NetHandler(formatter_, filter_));
  if (delegate->console_config(nullptr)) add(new ConsoleHandler(formatter_, filter_));
  open_ = !handlers_.empty();
  return open_;
}

void Logger::close() {
  if (!open_) return;
  open_ = false;
  {
    critical_section_guard g(lock_);
    for (IHandler* h : handlers_) h->release();
    handlers_.clear();
  }
  if (formatter_) formatter_->release();
  formatter_ = nullptr;
  if (filter_) filter_->release();
  filter_ = nullptr;
}

void Logger::write_raw(const std::string& text) {
  if (!open_) return;
  critical_section_guard g(lock_);
  for (IHandler* h : handlers_) h->write_raw(text);
}

void Logger::publish(const log_record& record) {
  if (!open_) return;
  critical_section_guard g(lock_);
  for (IHandler* h : handlers_) h->handle(record);
}

void Logger::release() { delete this; }

// --- wrapper ---

LoggerWrapper::LoggerWrapper() : logger_(new Logger) {}

LoggerWrapper::~LoggerWrapper() {
  close();
  logger_->release();
}

bool LoggerWrapper::open() {
  open_ = logger_->open(this);
  return open_;
}

void LoggerWrapper::close() {
  logger_->close();
  open_ = false;
}

void LoggerWrapper::log(const log_record& record) { logger_->publish(record); }

void LoggerWrapper::write_raw(const std::string& text) { logger_->write_raw(text); }
