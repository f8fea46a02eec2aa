#include "util/sysinfo.h"

#include <sys/resource.h>
#include <sys/times.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/thread/thread.h"
#include "util/log.h"
#include "util/log_file.h"

namespace tqn {
namespace {

int copy_out(const std::string& text, uint32_t* size, char* buffer) {
  if (!size || !buffer) return 2;
  const uint32_t need = static_cast<uint32_t>(text.size() + 1);
  const uint32_t given = *size;
  *size = need;
  if (given < need) return 3;
  std::memcpy(buffer, text.c_str(), need);
  return 0;
}

bool is_sep(char c) { return c == '/' || c == '\\'; }

}  // namespace

uint32_t get_process_id() {
  static std::atomic<uint32_t> pid{0};
  uint32_t p = pid.load(std::memory_order_relaxed);
  if (p == 0) {
    p = plat::thread::current_process_id();
    pid.store(p, std::memory_order_relaxed);
  }
  return p;
}

uint32_t current_thread_id() {
  thread_local uint32_t tid = 0;
  if (tid == 0) tid = static_cast<uint32_t>(plat::thread::current_id());
  return tid;
}

std::string get_process_name() {
  std::string name = plat::paths::file_name(plat::paths::program_path());
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

int get_appdata_dir(uint32_t* size, char* buffer) {
  if (!size || !buffer) return 2;
  const std::string dir = plat::paths::app_data_root();
  if (!plat::paths::dir_exists(dir)) plat::paths::create_directory_chain(dir, 0700);
  return copy_out(dir, size, buffer);
}

int get_process_name(uint32_t* size, char* buffer) {
  return copy_out(get_process_name(), size, buffer);
}

int get_module_dir(uint32_t* size, char* buffer) {
  return copy_out(plat::paths::program_dir() + "/", size, buffer);
}

int log_dir(char* buffer) {
  if (!buffer) return 2;
  std::string dir = log_directory() + "/";
  if (dir.size() >= 1024) dir.resize(1023);
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return 0;
}

bool dir_exists(const char* path) { return path && plat::paths::dir_exists(path); }

bool file_exists(const char* path) { return path && plat::paths::file_exists(path); }

int create_path(const char* path) {
  if (path && *path) plat::paths::create_directory_chain(plat::paths::to_native(path));
  return 0;
}

int split_path(char* dir, char* name, uint32_t* dir_size, const char* path,
               uint32_t* name_size) {
  if (!dir || !name || !dir_size || !path || !name_size) return 2;
  const uint32_t dir_cap = *dir_size;
  const uint32_t name_cap = *name_size;
  if (dir_cap) std::memset(dir, 0, dir_cap);
  if (name_cap) std::memset(name, 0, name_cap);
  const char* ws = "\r\n \t";
  std::string p(path);
  const size_t b = p.find_first_not_of(ws);
  if (b == std::string::npos) return 2;
  p = p.substr(b, p.find_last_not_of(ws) - b + 1);
  size_t cut = 0;
  for (size_t i = p.size(); i > 0; --i) {
    if (is_sep(p[i - 1])) {
      cut = i;
      break;
    }
  }
  const std::string d = p.substr(0, cut);
  const std::string n = p.substr(cut);
  *dir_size = static_cast<uint32_t>(d.size());
  *name_size = static_cast<uint32_t>(n.size());
  if (d.size() >= dir_cap || n.size() >= name_cap) return 24;
  std::memcpy(dir, d.c_str(), d.size() + 1);
  std::memcpy(name, n.c_str(), n.size() + 1);
  return 0;
}

uint32_t processor_count() {
  static const uint32_t count = [] {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<uint32_t>(n) : 1u;
  }();
  return count;
}

namespace {
std::mutex g_cpu_lock;
uint64_t g_cpu_last_total = 0;  // units of 10 microseconds
uint64_t g_cpu_last_tick = 0;
}  // namespace

int process_cpu_usage(uint32_t elapsed_ms) {
  if (elapsed_ms == 0) return -1;
  struct rusage ru;
  if (::getrusage(RUSAGE_SELF, &ru) != 0) return -1;
  const uint32_t cpus = processor_count();
  if (cpus == 0) return -1;
  auto units = [](const timeval& tv) {
    return static_cast<uint64_t>(tv.tv_sec) * 100000u + static_cast<uint64_t>(tv.tv_usec) / 10u;
  };
  const uint64_t total = units(ru.ru_utime) + units(ru.ru_stime);
  std::lock_guard<std::mutex> hold(g_cpu_lock);
  // Units of 10 us over milliseconds give percent.
  const uint64_t used = total - g_cpu_last_total;
  g_cpu_last_total = total;
  return static_cast<int>((used + elapsed_ms / 2) / elapsed_ms / cpus);
}

int process_cpu_usage_since_last() {
  const uint64_t now = plat::clock::tick_ms();
  uint64_t last;
  {
    std::lock_guard<std::mutex> hold(g_cpu_lock);
    last = g_cpu_last_tick;
    g_cpu_last_tick = now;
  }
  return process_cpu_usage(static_cast<uint32_t>(now - last));
}

void log_dump(const char* data, uint32_t length, bool framed, const void* object) {
  if (framed) {
    if (object) {
      TQN_LOG_INFO("================== BEGIN[" << length << "] ==================" << ", obj = "
                                                 << object << "\n");
    } else {
      TQN_LOG_INFO("================== BEGIN[" << length << "] ==================\n");
    }
  }
  char piece[1025];
  uint32_t done = 0;
  for (;;) {
    const uint32_t n = length - done >= 1024 ? 1024 : length - done;
    if (n > 0 && data) std::memcpy(piece, data + done, n);
    piece[data ? n : 0] = 0;
    if (object) {
      TQN_LOG_INFO(static_cast<const char*>(piece) << ", obj = " << object << "\n");
    } else {
      TQN_LOG_INFO(static_cast<const char*>(piece) << "\n");
    }
    done += n;
    if (n < 1024) break;  // the remainder (possibly empty) was the last piece
  }
  if (framed) {
    if (object) {
      TQN_LOG_INFO("================== END ==================" << ", obj = " << object << "\n");
    } else {
      TQN_LOG_INFO("================== END ==================\n");
    }
  }
}

}  // namespace tqn
