/*
 * Builds the display-adapter list and the processor core count from one-line sysfs text files.
 * Both queries copy the root path under `g_mu` and then read without the lock, so a changed root
 * affects only later calls. The adapter query lists and sorts the PCI directory first, then
 * formats each display device's attributes and asks `driver_version` for the bound module's
 * version or, failing that, the kernel's. An unreadable attribute file reads as an empty string
 * and leads to a zero, a fallback or a skipped entry, not to an error.
 */
#include "platform/hwinfo/hwinfo.h"

#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>

namespace plat::hwinfo {
namespace {

std::mutex g_mu;
// Empty stands for /sys.
std::string g_root;  // guarded by g_mu
std::atomic<int> g_fail_after{-1};

std::string read_line(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// "0x8086" -> 0x8086; false for anything else.
bool read_hex(const std::filesystem::path& p, unsigned long* v) {
  std::string s = read_line(p);
  // A missing or empty file leaves *v untouched, so the zero a caller starts with stands.
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtoul(s.c_str(), &end, 16);
  return end != s.c_str() && *end == '\0';
}

const char* vendor_name(unsigned long vendor) {
  switch (vendor) {
    case 0x8086: return "Intel";
    case 0x1002: return "AMD";
    case 0x10DE: return "NVIDIA";
    case 0x15AD: return "VMware";
    case 0x1234: return "QEMU";
    case 0x1AF4: return "Virtio";
    case 0x1B36: return "Red Hat";
    case 0x102B: return "Matrox";
    case 0x1A03: return "ASPEED";
    default: return nullptr;
  }
}

// Up to four numbers from a version text ("6.1.0-18-amd64" -> "6.1.0.18").
std::string four_numbers(const std::string& text) {
  std::string out;
  int count = 0;
  size_t i = 0;
  // A non-digit ends a number and the scan stops after the fourth, so the 64 of "amd64" in the
  // example is not reached.
  while (i < text.size() && count < 4) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (count++ > 0) out += '.';
    std::string digits = text.substr(i, j - i);
    // Leading zeros go and at most nine significant digits stay: "01" gives "1", "000" gives "0".
    size_t nz = digits.find_first_not_of('0');
    out += nz == std::string::npos ? "0" : digits.substr(nz, 9);
    i = j;
  }
  while (count > 0 && count < 4) {
    out += ".0";
    ++count;
  }
  return out;
}

std::string driver_version(const std::filesystem::path& root, const std::filesystem::path& dev) {
  std::error_code ec;
  // Only the link's last component is used, as the directory name under module/, so its target
  // need not resolve.
  std::filesystem::path drv = std::filesystem::read_symlink(dev / "driver", ec);
  if (!ec) {
    std::string v = read_line(root / "module" / drv.filename() / "version");
    if (!v.empty()) return four_numbers(v);
  }
  // In-tree drivers carry the kernel's version (a test tree may give it as kernel/osrelease).
  std::string release = read_line(root / "kernel" / "osrelease");
  if (release.empty()) {
    utsname u{};
    if (::uname(&u) == 0) release = u.release;
  }
  return four_numbers(release);
}

}  // namespace

void set_sysfs_root_for_testing(const std::string& root) {
  std::lock_guard<std::mutex> g(g_mu);
  g_root = root;
}

void fail_query_after_for_testing(int n) { g_fail_after.store(n); }

bool query_video_controllers(std::vector<video_controller>* out) {
  if (out == nullptr) return false;
  std::filesystem::path root;
  {
    std::lock_guard<std::mutex> g(g_mu);
    root = g_root.empty() ? "/sys" : g_root;
  }
  std::error_code ec;
  std::filesystem::path bus = root / "bus" / "pci" / "devices";
  std::vector<std::filesystem::path> devices;
  for (std::filesystem::directory_iterator it(bus, ec), end; !ec && it != end; it.increment(ec)) {
    devices.push_back(it->path());
  }
  if (ec) return false;
  // Directory iteration has no defined order; sorting the paths puts 0000:00:02.0 before
  // 0000:01:00.0.
  std::sort(devices.begin(), devices.end());
  const int fail_after = g_fail_after.load();
  // Records gather here and reach *out only on success, so a failed query leaves the caller's
  // vector as it was.
  std::vector<video_controller> found;
  for (const auto& dev : devices) {
    unsigned long cls = 0, vendor = 0, device = 0, sub_vendor = 0, sub_device = 0, rev = 0;
    // The top byte of the 24-bit class decides: 0x030200 >> 16 is 3 and passes, 0x040300 gives 4
    // and is skipped.
    if (!read_hex(dev / "class", &cls) || (cls >> 16) != 0x03) continue;
    // Checked before a record is added: with n = 1 the second display device fails the query,
    // while a single one still succeeds.
    if (fail_after >= 0 && static_cast<int>(found.size()) >= fail_after) return false;
    read_hex(dev / "vendor", &vendor);
    read_hex(dev / "device", &device);
    read_hex(dev / "subsystem_vendor", &sub_vendor);
    read_hex(dev / "subsystem_device", &sub_device);
    read_hex(dev / "revision", &rev);
    char id[128];
    // The subsystem device comes before its vendor: 0x0a2b and 0x1028 print as SUBSYS_0A2B1028.
    // The masks keep the fields at fixed width.
    std::snprintf(id, sizeof id, "PCI\\VEN_%04lX&DEV_%04lX&SUBSYS_%04lX%04lX&REV_%02lX\\%s",
                  vendor & 0xFFFF, device & 0xFFFF, sub_device & 0xFFFF, sub_vendor & 0xFFFF,
                  rev & 0xFF, dev.filename().c_str());
    video_controller vc;
    vc.pnp_device_id = id;
    std::string label = read_line(dev / "label");
    if (!label.empty()) {
      vc.description = label;
    } else {
      char desc[96];
      const char* name = vendor_name(vendor);
      if (name != nullptr) {
        std::snprintf(desc, sizeof desc, "%s display adapter %04lX", name, device & 0xFFFF);
      } else {
        std::snprintf(desc, sizeof desc, "Display adapter %04lX:%04lX", vendor & 0xFFFF,
                      device & 0xFFFF);
      }
      vc.description = desc;
    }
    vc.driver_version = driver_version(root, dev);
    found.push_back(std::move(vc));
  }
  *out = std::move(found);
  return true;
}

unsigned processor_core_count() {
  std::filesystem::path root;
  {
    std::lock_guard<std::mutex> g(g_mu);
    root = g_root.empty() ? "/sys" : g_root;
  }
  // Core ids repeat across packages, so the pair is the key; hyper-threaded siblings collapse into
  // one entry.
  std::set<std::pair<std::string, std::string>> cores;
  std::error_code ec;
  const std::filesystem::path cpus = root / "devices" / "system" / "cpu";
  for (std::filesystem::directory_iterator it(cpus, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Requires digits after "cpu", which rules out entries such as cpufreq.
    if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
        name.find_first_not_of("0123456789", 3) != std::string::npos) {
      continue;
    }
    const std::string package = read_line(it->path() / "topology" / "physical_package_id");
    const std::string core = read_line(it->path() / "topology" / "core_id");
    if (package.empty() || core.empty()) continue;
    cores.emplace(package, core);
  }
  return static_cast<unsigned>(cores.size());
}

}  // namespace plat::hwinfo
