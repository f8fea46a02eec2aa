#include "Common/log/dwx_logger.h"

#include <atomic>
#include <cstdio>
#include <cwchar>

#include "Common/dwx_settings.h"
#include "platform/clock/clock.h"
#include "platform/thread/thread.h"

namespace {

// Set up before main runs, as the program's start is the first reading.
std::atomic<uint64_t> g_stopwatch_us{plat::clock::monotonic_us()};
// The low 32 bits of the last thread-time sample, kernel in the high half and user in the low
// half: one word, so concurrent samples each take a consistent pair from the one before.
std::atomic<uint64_t> g_thread_sample{0};

}  // namespace

double stopwatch_read_ms() {
  const uint64_t now = plat::clock::monotonic_us();
  uint64_t prev = g_stopwatch_us.load();
  // Keep the latest reading; a reader that raced with a later one measures up to it.
  while (!g_stopwatch_us.compare_exchange_weak(prev, prev > now ? prev : now)) {
  }
  return prev >= now ? 0.0 : static_cast<double>(now - prev) / 1000.0;
}

void sample_thread_times(uint32_t* kernel, uint32_t* user) {
  plat::thread::cpu_times t;
  plat::thread::current_cpu_times(&t);
  const uint32_t k = static_cast<uint32_t>(t.kernel_us * 10u);
  const uint32_t u = static_cast<uint32_t>(t.user_us * 10u);
  const uint64_t prev = g_thread_sample.exchange((static_cast<uint64_t>(k) << 32) | u);
  if (kernel != nullptr) *kernel = k - static_cast<uint32_t>(prev >> 32);
  if (user != nullptr) *user = u - static_cast<uint32_t>(prev);
}

// --- dwx_logger ---

dwx_logger::~dwx_logger() {
  config_.reset();
  close();
}

bool dwx_logger::file_config(file_handler_config* out) {
  if (!config_) return false;
  *out = *config_;
  return true;
}

void dwx_logger::configure(const std::wstring& folder, const std::wstring& name, bool roll,
                           bool append, const std::wstring& extension, int32_t size_limit,
                           int32_t count) {
  auto cfg = std::make_unique<file_handler_config>();
  cfg->folder = folder;
  cfg->name = name;
  cfg->extension = extension;
  cfg->size_limit = size_limit;
  cfg->count = count;
  cfg->roll = roll;
  cfg->append = append;
  config_ = std::move(cfg);
}

void dwx_logger::log(const char* source_file, const char* function, int32_t level,
                     const char* message) {
  if (!is_open()) return;
  log_record r;
  r.level = level;
  r.source_file = source_file;
  r.function = function;
  r.message = message;
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%11f", stopwatch_read_ms());
  r.elapsed = buf;
  LoggerWrapper::log(r);
}

// --- dwx_log_file ---

dwx_log_file::dwx_log_file(const std::wstring& name, const std::wstring& prefix,
                           const std::wstring& extension, int32_t size_limit, int32_t count)
    : prefix_(prefix), name_(name), extension_(extension), size_limit_(size_limit), count_(count) {
  stopwatch_read_ms();
}

dwx_log_file::~dwx_log_file() { logger_.close(); }

std::wstring dwx_log_file::file_name() const {
  if (prefix_.empty()) return name_;
  const plat::clock::local_time_t t = plat::clock::local_now();
  wchar_t stamp[64];
  std::swprintf(stamp, 64, L"-%04d%02d%02d-%02d%02d%02d-%d-", t.year, t.month, t.day, t.hour,
                t.minute, t.second, static_cast<int>(plat::thread::current_process_id()));
  std::wstring name = prefix_ + stamp + name_;
  if (name.size() > 255) name.resize(255);
  return name;
}

std::wstring dwx_log_file::full_file_name() const { return file_name() + L"." + extension_; }

std::wstring dwx_log_file::log_folder() const { return dwx_settings::instance().log_folder(); }

bool dwx_log_file::apply(dwx_logger* target, bool roll, bool append) const {
  if (!target) return false;
  const std::wstring folder = log_folder();
  const std::wstring name = file_name();
  if (folder.empty() || name.empty()) return false;
  target->configure(folder, name, roll, append, extension_, size_limit_, count_);
  return true;
}

bool dwx_log_file::ensure_open() {
  if (logger_.is_open()) return true;
  if (!apply(&logger_, count_ > 1, false)) return false;
  return logger_.open();
}

void dwx_log_file::log(const char* source_file, const char* function, int32_t level,
                       const char* message) {
  if (ensure_open()) logger_.log(source_file, function, level, message);
}

void dwx_log_file::write_raw(const std::string& text) {
  if (ensure_open()) logger_.write_raw(text);
}

void dwx_log_file::write_raw_if_open(const std::string& text) {
  if (logger_.is_open()) logger_.write_raw(text);
}
