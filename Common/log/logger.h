// The Common library's log framework: a Logger fans each record out to its handlers; each
// handler formats the record, asks its filter whether to drop it, and writes it somewhere. A
// logger learns its handlers, formatter and filter from a delegate when it is opened.
// Objects are freed through release(), or by their owner through the concrete class.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "Common/critical_section.h"

struct log_record {
  int32_t level = 1;
  const char* source_file = nullptr;  // not owned
  const char* function = nullptr;     // not owned
  const char* message = nullptr;      // not owned
  std::string elapsed;                // filled by dwx_logger::log
};

struct file_handler_config {
  std::wstring folder;
  std::wstring name;       // without extension
  std::wstring extension;  // without the dot
  int32_t size_limit = 0;
  int32_t count = 0;
  bool roll = false;    // roll over at the size limit; the rotation index persists
  bool append = false;  // continue an existing file; lines carry the process id
};

// --- filters ---

class IFilter {
 public:
  virtual bool filter(int32_t level) = 0;  // true: drop
  virtual void release() = 0;

 protected:
  ~IFilter() = default;
};

class LevelFilter : public IFilter {
 public:
  explicit LevelFilter(int32_t level = 1) : level_(level) {}
  bool filter(int32_t level) override;
  void release() override;
  virtual ~LevelFilter() = default;

 private:
  int32_t level_;
};

// --- formatters ---

class IFormatter {
 public:
  virtual std::string format(const log_record& record) = 0;
  virtual std::string level_name(int32_t level) = 0;
  virtual void release() = 0;

 protected:
  ~IFormatter() = default;
};

class Formatter : public IFormatter {
 public:
  std::string format(const log_record& record) override;
  std::string level_name(int32_t level) override;
  void release() override {}
  virtual ~Formatter() = default;
};

// "[2024-05-06-07:08:09:010] [ 1234] [  567] [   0.412345] started\r\n"
class TextFormatter : public Formatter {
 public:
  explicit TextFormatter(bool with_process_id) : with_process_id_(with_process_id) {}
  std::string format(const log_record& record) override;
  void release() override;
  ~TextFormatter() override = default;

 private:
  bool with_process_id_;
};

// --- handlers ---

class IHandler {
 public:
  virtual void write_raw(const std::string& text) = 0;
  virtual void handle(const log_record& record) = 0;
  virtual void release() = 0;

 protected:
  ~IHandler() = default;
};

class Handler : public IHandler {
 public:
  Handler(IFormatter* formatter, IFilter* filter) : formatter_(formatter), filter_(filter) {}
  void write_raw(const std::string& text) override;
  void handle(const log_record& record) override;
  void release() override;
  virtual ~Handler() = default;
  virtual void write(const std::string& text, int32_t level);

 protected:
  IFormatter* formatter_;  // not owned
  IFilter* filter_;        // not owned
};

// Console and network handlers write nothing: the application has no console and no log
// collector.
class ConsoleHandler : public Handler {
 public:
  using Handler::Handler;
};

class NetHandler : public Handler {
 public:
  using Handler::Handler;
};

// The outside sink of a plugin handler: receives the bare message and its level.
class ILogSink {
 public:
  virtual void write(const std::string& text, int32_t level) = 0;

 protected:
  ~ILogSink() = default;
};

class PluginHandler : public Handler {
 public:
  explicit PluginHandler(ILogSink* sink) : Handler(nullptr, nullptr), sink_(sink) {}
  void write(const std::string& text, int32_t level) override;

 private:
  ILogSink* sink_;
};

// A size-limited, rolling log file. The rotation index of a rolling file lives in the
// application settings (name + "_logIndex").
class FileHandler : public Handler {
 public:
  FileHandler(const file_handler_config& config, IFormatter* formatter, IFilter* filter);
  ~FileHandler() override;
  void write(const std::string& text, int32_t level) override;

  // Test view.
  const std::string& current_path() const { return path_; }

 private:
  bool open();
  void close();
  bool path_for(int32_t index, std::string* path) const;
  FILE* open_file(const std::string& path, bool keep) const;

  FILE* file_ = nullptr;
  file_handler_config config_;
  int32_t written_ = 0;
  int32_t opened_ = 0;
  std::string path_;
};

// --- loggers ---

class ILoggerDelegate;

class ILogger {
 public:
  virtual bool open(ILoggerDelegate* delegate) = 0;
  virtual void close() = 0;
  virtual void write_raw(const std::string& text) = 0;
  virtual void publish(const log_record& record) = 0;
  virtual void release() = 0;

 protected:
  ~ILogger() = default;
};

class Logger : public ILogger {
 public:
  Logger() = default;
  bool open(ILoggerDelegate* delegate) override;
  void close() override;
  void write_raw(const std::string& text) override;
  void publish(const log_record& record) override;
  void release() override;
  virtual ~Logger();

  bool is_open() const { return open_; }
  size_t handler_count() const { return handlers_.size(); }

 private:
  void add(IHandler* h);

  std::set<IHandler*> handlers_;  // owned
  bool open_ = false;
  critical_section_t lock_;
  IFormatter* formatter_ = nullptr;  // owned
  IFilter* filter_ = nullptr;        // owned
};

class ILoggerDelegate {
 public:
  virtual bool use_formatter() = 0;
  virtual bool use_filter() = 0;
  virtual ILogSink* plugin_sink() = 0;
  virtual bool file_config(file_handler_config* out) = 0;
  virtual bool net_config(void* out) = 0;
  virtual bool console_config(void* out) = 0;
  virtual int32_t filter_level() = 0;

 protected:
  ~ILoggerDelegate() = default;
};

class LoggerWrapper : public ILoggerDelegate {
 public:
  LoggerWrapper();
  virtual ~LoggerWrapper();
  LoggerWrapper(const LoggerWrapper&) = delete;
  LoggerWrapper& operator=(const LoggerWrapper&) = delete;

  bool use_formatter() override { return true; }
  bool use_filter() override { return true; }
  ILogSink* plugin_sink() override { return nullptr; }
  bool file_config(file_handler_config*) override { return false; }
  bool net_config(void*) override { return false; }
  bool console_config(void*) override { return false; }
  int32_t filter_level() override { return 1; }

  bool open();
  void close();
  bool is_open() const { return open_; }
  void log(const log_record& record);
  void write_raw(const std::string& text);

 protected:
  Logger* logger_;
  bool open_ = false;
};
