/*
 * Answers questions about the running process, its folders, the processors and the operating
 * system, and writes data dumps to the log. The getters that take a size in and out pass through
 * copy_out and share its protocol, while split_path and log_dir have rules of their own. The
 * process id, thread id and processor count are read once and kept. The two CPU meters share
 * remembered values behind g_cpu_lock, so each successful measurement moves the starting point for
 * the next caller, whoever that is. Version checks start from _get_system_info, whose numbers
 * system_description turns into text.
 */
#include "util/sysinfo.h"

#include <sys/resource.h>
#include <sys/times.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/clock/clock.h"
#include "platform/os/os.h"
#include "platform/paths/paths.h"
#include "platform/thread/thread.h"
#include "util/log.h"
#include "util/log_file.h"

namespace tqn {
namespace {

// The needed size counts the closing zero and is stored even when the copy is refused, so a caller
// can retry with it. For "abc" and a given size of 3, *size becomes 4, the result is 3 and the
// buffer stays untouched. A pure size query still needs a non-null buffer, with *size set to 0.
int copy_out(const std::string& text, uint32_t* size, char* buffer) {
  if (!size || !buffer) return 2;
  const uint32_t need = static_cast<uint32_t>(text.size() + 1);
  // Read before *size is overwritten below; the capacity would be lost otherwise.
  const uint32_t given = *size;
  *size = need;
  if (given < need) return 3;
  std::memcpy(buffer, text.c_str(), need);
  return 0;
}

// Both kinds count on every platform, so split_path also divides paths written with backslashes.
bool is_sep(char c) { return c == '/' || c == '\\'; }

}  // namespace

uint32_t get_process_id() {
  // 0 stands for "not read yet". Threads racing here may each ask the system, but they store the
  // same id, so relaxed ordering is enough.
  static std::atomic<uint32_t> pid{0};
  uint32_t p = pid.load(std::memory_order_relaxed);
  if (p == 0) {
    p = plat::thread::current_process_id();
    pid.store(p, std::memory_order_relaxed);
  }
  return p;
}

uint32_t current_thread_id() {
  // One copy per thread, so no locking is needed and a thread cannot see another's id.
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
  // Checked here as well as in copy_out, so that a call with null arguments creates no folder. A
  // call with a too small buffer does create it.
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
  // 1023 characters plus the zero fill the 1024 bytes the caller must provide; a longer path is
  // cut, and its trailing "/" goes with the cut part.
  if (dir.size() >= 1024) dir.resize(1023);
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return 0;
}

bool dir_exists(const char* path) { return path && plat::paths::dir_exists(path); }

bool file_exists(const char* path) { return path && plat::paths::file_exists(path); }

int create_path(const char* path) {
  // Null and empty paths are skipped. As 0 is returned in every case, a caller who must know
  // whether the folder exists has to ask dir_exists.
  if (path && *path) plat::paths::create_directory_chain(plat::paths::to_native(path));
  return 0;
}

// For " /a/b/c.txt\n" the folder is "/a/b/" and the name "c.txt", each with a size of 5. Unlike
// copy_out, the sizes leave out the closing zero, so each buffer needs at least one byte more than
// its reported size.
int split_path(char* dir, char* name, uint32_t* dir_size, const char* path,
               uint32_t* name_size) {
  if (!dir || !name || !dir_size || !path || !name_size) return 2;
  // The capacities are kept aside because the same variables later carry the lengths back.
  const uint32_t dir_cap = *dir_size;
  const uint32_t name_cap = *name_size;
  if (dir_cap) std::memset(dir, 0, dir_cap);
  if (name_cap) std::memset(name, 0, name_cap);
  const char* ws = "\r\n \t";
  std::string p(path);
  const size_t b = p.find_first_not_of(ws);
  // A path of blanks only ends here with both outputs zeroed but both sizes still holding the
  // capacities.
  if (b == std::string::npos) return 2;
  p = p.substr(b, p.find_last_not_of(ws) - b + 1);
  size_t cut = 0;
  // Counts down with i one past the tested character, so the unsigned index stops at 0 without
  // wrapping. With no separator cut stays 0 and the whole text is the name.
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
  // Nothing is copied unless both parts fit; the sizes already hold the true lengths, so adding 1
  // to each is enough for a retry.
  if (d.size() >= dir_cap || n.size() >= name_cap) return 24;
  std::memcpy(dir, d.c_str(), d.size() + 1);
  std::memcpy(name, n.c_str(), n.size() + 1);
  return 0;
}

uint32_t processor_count() {
  static const uint32_t count = [] {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; falling back to 1 keeps the result usable as a divisor.
    return n > 0 ? static_cast<uint32_t>(n) : 1u;
  }();
  return count;
}

namespace {
// Guards the two values below. It is not recursive, so process_cpu_usage must not be called while
// holding it.
std::mutex g_cpu_lock;
uint64_t g_cpu_last_total = 0;  // units of 10 microseconds
uint64_t g_cpu_last_tick = 0;
}  // namespace

// User and system time are added and compared with the total of the previous call. With 500 ms of
// CPU time in 1000 ms, used is 50000 and 50000 / 1000 gives 50 percent of one processor, or 12 on
// a machine with four. Before the first measurement the stored total is 0, so that call counts all
// CPU time since the process began.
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
  // Adding half the divisor rounds the first division to the nearest whole; the division by the
  // processors then truncates.
  return static_cast<int>((used + elapsed_ms / 2) / elapsed_ms / cpus);
}

int process_cpu_usage_since_last() {
  const uint64_t now = plat::clock::tick_ms();
  uint64_t last;
  {
    // The scope ends before the call below, which takes the same lock and would otherwise block on
    // itself. Two calls within one tick give an elapsed time of 0 and so -1.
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
  // One byte more than the longest piece, for the closing zero.
  char piece[1025];
  uint32_t done = 0;
  // The loop ends on the first piece shorter than 1024, so 2500 bytes give pieces of 1024, 1024
  // and 452, while 2048 bytes give two full pieces and an empty line. A length of 0 also logs one
  // empty line.
  for (;;) {
    const uint32_t n = length - done >= 1024 ? 1024 : length - done;
    if (n > 0 && data) std::memcpy(piece, data + done, n);
    // Null data logs empty pieces, in the number the length calls for.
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

// All values come from one identity snapshot, and each output may be null when the caller has no
// use for it.
void _get_system_info(uint32_t* major, uint32_t* minor, uint32_t* product_type,
                      uint32_t* product_info, uint32_t* suite_mask) {
  const plat::os::identity_t id = plat::os::identity();
  if (major) *major = id.reported.major;
  if (minor) *minor = id.reported.minor;
  if (product_type) *product_type = id.product_type;
  if (suite_mask) *suite_mask = id.suite_mask;
  if (product_info) *product_info = id.reported.major >= 6 ? id.product_info : 0;
}

bool is_os_version(uint32_t major, uint32_t minor, uint32_t product_type, uint32_t product_info) {
  uint32_t ma, mi, type, info, suite;
  _get_system_info(&ma, &mi, &type, &info, &suite);
  if (ma != major || mi != minor) return false;
  // 0 means "do not compare", so a caller cannot use this to ask for a product info of 0.
  if (product_type && product_type != type) return false;
  if (product_info && product_info != info) return false;
  return true;
}

bool is_64bits_system() { return plat::os::is_64bit(); }

namespace {

// Some codes share a name, such as 2 and 5. The 0 reported for majors below 6 falls to the
// default, but system_description asks for an edition only under major 6.
const char* edition_name(uint32_t info) {
  switch (info) {
    case 1: return "Ultimate Edition";
    case 2: case 5: return "Home Basic Edition";
    case 3: return "Home Premium Edition";
    case 4: return "Enterprise Edition";
    case 6: case 16: return "Business Edition";
    case 7: return "Server Standard Edition (full installation)";
    case 8: return "Server Datacenter Edition (full installation)";
    case 9: return "Small Business Server";
    case 10: return "Server Enterprise Edition (full installation)";
    case 11: return "Starter Edition";
    case 12: return "Server Datacenter Edition (core installation)";
    case 13: return "Server Standard Edition (core installation)";
    case 14: return "Server Enterprise Edition (core installation)";
    case 15: return "Server Enterprise Edition for Itanium-based Systems";
    case 17: return "Web Server Edition (full installation)";
    case 18: return "Cluster Server Edition";
    case 19: return "Home Server Edition";
    case 20: return "Storage Server Express Edition";
    case 21: return "Storage Server Standard Edition";
    case 22: return "Storage Server Workgroup Edition";
    case 23: return "Storage Server Enterprise Edition";
    case 24: return "Server for Small Business Edition";
    case 25: return "Small Business Server Premium Edition";
    default: return "An unknown product";
  }
}

}  // namespace

// Major 6 gives name, width and edition: minor 3 on a 64-bit server with product info 7 reads
// "Windows Server 2012 R2, 64bits, Server Standard Edition (full installation)". Major 5 gives a
// name alone.
void system_description(char* buffer) {
  if (!buffer) return;
  uint32_t major, minor, type, info, suite;
  _get_system_info(&major, &minor, &type, &info, &suite);
  const bool workstation = type == plat::os::kWorkstation;
  const bool wide = is_64bits_system();
  std::string text;
  if (major == 5) {
    if (minor == 0) text = "Windows 2000";
    else if (minor == 1) text = "Windows XP";
    else if (minor == 2) {
      if (workstation && wide) text = "Windows XP Professional x64 Edition";
      else if (suite & 0x2000) text = "Windows Storage Server 2003";
      else text = "Windows Server 2003";  // no R2 marker exists on this system
    } else {
      text = "Windows undefined";
    }
  } else if (major == 6) {
    static const char* const kWork[] = {"Windows Vista", "Windows 7", "Windows 8", "Windows 8.1",
                                        "Windows 10 workstation"};
    static const char* const kServer[] = {"Windows Server 2008", "Windows Server 2008 R2",
                                          "Windows Server 2012", "Windows Server 2012 R2",
                                          "Windows 10 Server"};
    // The bound of 4 matches the last index of both tables; a new name must be added to both and
    // the bound raised with them.
    text = minor <= 4 ? (workstation ? kWork[minor] : kServer[minor]) : "Newer system";
    // The name and the edition are separated on 32-bit systems too.
    text += wide ? ", 64bits, " : ", ";
    text += edition_name(info);
  } else {
    text = "Windows undefined";
  }
  // Cuts at 255 characters plus the zero, so the caller's buffer must hold 256 bytes.
  std::snprintf(buffer, 256, "%s", text.c_str());
}

int html_engine_version(uint32_t* major, uint32_t* minor, uint32_t* build, uint32_t* revision) {
  if (!major || !minor || !build || !revision) return 2;
  // The outputs are left unwritten, so callers may read them only after a result of 0.
  return 999;
}

int html_engine_version_text(char* buffer, uint32_t size) {
  // 65 is ample: four 10-digit numbers, three dots and the zero take 44 bytes.
  if (!buffer || size < 65) return 2;
  uint32_t a, b, c, d;
  if (html_engine_version(&a, &b, &c, &d) == 0) {
    std::snprintf(buffer, size, "%u.%u.%u.%u", a, b, c, d);
  } else {
    std::snprintf(buffer, size, "not installed");
  }
  return 0;
}

}  // namespace tqn
