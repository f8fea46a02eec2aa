// The process's file logger (dwx_logger) and the log-file naming record (dwx_log_file).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Common/log/logger.h"

// The process-wide stopwatch: each reading returns the milliseconds since the previous
// reading (by any thread) and restarts it. Readings are exchanged atomically, so concurrent
// readers each get a distinct, non-negative interval.
double stopwatch_read_ms();

// The stopwatch's thread-time sample: the calling thread's kernel and user CPU times in 100-ns
// units, each returned as the difference of its low 32 bits from the times the previous sample
// kept (by whichever thread took it; zero before the first), kernel first, then user. The new
// times are kept for the next sample. A null out-pointer just drops that value.
void sample_thread_times(uint32_t* kernel, uint32_t* user);

class dwx_logger : public LoggerWrapper {
 public:
  dwx_logger() = default;
  ~dwx_logger() override;

  bool use_formatter() override { return true; }
  bool use_filter() override { return true; }
  ILogSink* plugin_sink() override { return sink_; }
  bool file_config(file_handler_config* out) override;
  bool net_config(void*) override { return false; }
  bool console_config(void*) override { return true; }
  int32_t filter_level() override { return 1; }

  // Takes effect at the next open.
  void configure(const std::wstring& folder, const std::wstring& name, bool roll, bool append,
                 const std::wstring& extension, int32_t size_limit, int32_t count);
  void set_plugin_sink(ILogSink* sink) { sink_ = sink; }
  const file_handler_config* configuration() const { return config_.get(); }

  using LoggerWrapper::log;
  void log(const char* source_file, const char* function, int32_t level, const char* message);

 private:
  ILogSink* sink_ = nullptr;
  std::unique_ptr<file_handler_config> config_;
};

class dwx_log_file {
 public:
  dwx_log_file(const std::wstring& name, const std::wstring& prefix, const std::wstring& extension,
               int32_t size_limit, int32_t count);
  ~dwx_log_file();
  dwx_log_file(const dwx_log_file&) = delete;
  dwx_log_file& operator=(const dwx_log_file&) = delete;

  // The name alone, or "%s-%04d%02d%02d-%02d%02d%02d-%d-%s" (prefix, local date and time,
  // process id, name) when there is a prefix; at most 255 characters.
  std::wstring file_name() const;
  std::wstring full_file_name() const;
  std::wstring log_folder() const;
  bool apply(dwx_logger* target, bool roll, bool append) const;
  bool ensure_open();
  void log(const char* source_file, const char* function, int32_t level, const char* message);
  void write_raw(const std::string& text);
  void write_raw_if_open(const std::string& text);

  dwx_logger& logger() { return logger_; }

 private:
  dwx_logger logger_;
  std::wstring prefix_;
  std::wstring name_;
  std::wstring extension_;
  int32_t size_limit_;
  int32_t count_;
};
