#include "platform/os/os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <pwd.h>
#include <sys/utsname.h>
#include <vector>
#include <unistd.h>

#include "platform/text/text.h"

namespace plat::os {
namespace {

std::mutex g_mu;
std::optional<identity_t> g_test;   // guarded by g_mu
std::optional<identity_t> g_env;    // guarded by g_mu; read once

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// "a.b[.c]" with decimal fields; false (and *out untouched) for anything else.
bool parse_version(const char* s, version_t* out, bool build_optional) {
  unsigned long f[3] = {0, 0, 0};
  int n = 0;
  const char* p = s;
  while (n < 3) {
    char* end = nullptr;
    if (*p < '0' || *p > '9') return false;
    f[n++] = std::strtoul(p, &end, 10);
    p = end;
    if (*p == '\0') break;
    if (*p != '.') return false;
    ++p;
  }
  if (*p != '\0' || n < 2 || (n < 3 && !build_optional)) return false;
  for (unsigned long v : f)
    if (v > 0xFFFFFFFFul) return false;
  out->major = static_cast<uint32_t>(f[0]);
  out->minor = static_cast<uint32_t>(f[1]);
  if (n == 3) out->build = static_cast<uint32_t>(f[2]);
  return true;
}

uint32_t real_processor_count() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<uint32_t>(n) : 1u;
}

const char* product_name(uint8_t t) {
  switch (t) {
    case kWorkstation: return "workstation";
    case kDomainController: return "domaincontroller";
    case kServer: return "server";
    default: return "unknown";
  }
}

std::string arch_name(uint16_t a) {
  switch (a) {
    case kArchX86: return "x86";
    case kArchIa64: return "ia64";
    case kArchAmd64: return "amd64";
    case kArchArm64: return "arm64";
    case kArchUnknown: return "unknown";
    default: return "arch" + std::to_string(a);
  }
}

}  // namespace

identity_t from_environment() {
  identity_t id;
  if (const char* v = env("PLAT_OS_VERSION")) {
    version_t ver = id.version;
    if (parse_version(v, &ver, true)) id.version = ver;
  }
  id.reported = id.version;
  if (const char* v = env("PLAT_OS_REPORTED_VERSION")) {
    version_t ver = id.version;
    if (parse_version(v, &ver, true)) id.reported = ver;
  }
  if (const char* v = env("PLAT_OS_PRODUCT")) {
    if (text::equal_nocase(v, "workstation")) id.product_type = kWorkstation;
    if (text::equal_nocase(v, "server")) id.product_type = kServer;
    if (text::equal_nocase(v, "domaincontroller")) id.product_type = kDomainController;
  }
  if (const char* v = env("PLAT_OS_ARCH")) {
    if (text::equal_nocase(v, "amd64") || text::equal_nocase(v, "x64")) id.architecture = kArchAmd64;
    else if (text::equal_nocase(v, "x86")) id.architecture = kArchX86;
    else if (text::equal_nocase(v, "arm64")) id.architecture = kArchArm64;
    else if (text::equal_nocase(v, "ia64")) id.architecture = kArchIa64;
    else if (*v >= '0' && *v <= '9') {
      char* end = nullptr;
      const unsigned long a = std::strtoul(v, &end, 0);
      if (*end == '\0' && a <= 0xFFFF) id.architecture = static_cast<uint16_t>(a);
    }
  }
  if (const char* v = env("PLAT_OS_SERVICE_PACK")) {
    version_t sp{};
    if (parse_version(v, &sp, true) && sp.major <= 0xFFFF && sp.minor <= 0xFFFF) {
      id.service_pack_major = static_cast<uint16_t>(sp.major);
      id.service_pack_minor = static_cast<uint16_t>(sp.minor);
      id.service_pack = sp.major ? "Service Pack " + std::to_string(sp.major) : std::string();
    }
  }
  return id;
}

identity_t identity() {
  identity_t id;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_test) {
      id = *g_test;
    } else {
      if (!g_env) g_env = from_environment();
      id = *g_env;
    }
  }
  if (id.processor_count == 0) id.processor_count = real_processor_count();
  return id;
}

bool is_version_at_least(uint32_t major, uint32_t minor, uint16_t service_pack_major) {
  const identity_t id = identity();
  if (id.version.major != major) return id.version.major > major;
  if (id.version.minor != minor) return id.version.minor > minor;
  return id.service_pack_major >= service_pack_major;
}

bool is_64bit() {
  const uint16_t a = identity().architecture;
  return a == kArchAmd64 || a == kArchIa64;
}

std::string description() {
  const identity_t id = identity();
  std::string s = "Windows " + std::to_string(id.version.major) + "." +
                  std::to_string(id.version.minor) + "." + std::to_string(id.version.build) +
                  " " + product_name(id.product_type) + " " + arch_name(id.architecture);
  if (!id.service_pack.empty()) s += " " + id.service_pack;
  utsname u{};
  if (::uname(&u) == 0) s += std::string(" (") + u.sysname + " " + u.release + " " + u.machine + ")";
  return s;
}

scoped_identity::scoped_identity(const identity_t& id) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_test = id;
}

scoped_identity::~scoped_identity() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_test.reset();
}

uint16_t language_id_of_locale(std::string_view locale) {
  struct entry {
    const char* name;
    uint16_t id;
  };
  // Language and country first; a language alone maps to its usual country's id.
  static const entry kTable[] = {
      {"en_US", 1033}, {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"en", 1033},
      {"de_DE", 1031}, {"de_AT", 3079}, {"de_CH", 2055}, {"de", 1031},
      {"fr_FR", 1036}, {"fr_CA", 3084}, {"fr_BE", 2060}, {"fr_CH", 4108}, {"fr", 1036},
      {"es_ES", 3082}, {"es_MX", 2058}, {"es", 3082},
      {"it_IT", 1040}, {"it", 1040}, {"pt_BR", 1046}, {"pt_PT", 2070}, {"pt", 2070},
      {"nl_NL", 1043}, {"nl", 1043}, {"ru_RU", 1049}, {"ru", 1049}, {"pl_PL", 1045}, {"pl", 1045},
      {"sv_SE", 1053}, {"sv", 1053}, {"da_DK", 1030}, {"da", 1030}, {"nb_NO", 1044}, {"nb", 1044},
      {"fi_FI", 1035}, {"fi", 1035}, {"cs_CZ", 1029}, {"cs", 1029}, {"tr_TR", 1055}, {"tr", 1055},
      {"ja_JP", 1041}, {"ja", 1041}, {"ko_KR", 1042}, {"ko", 1042},
      {"zh_CN", 2052}, {"zh_SG", 4100}, {"zh_TW", 1028}, {"zh_HK", 3076}, {"zh", 2052},
  };
  const size_t cut = locale.find_first_of(".@");
  const std::string_view base = locale.substr(0, cut);
  const std::string_view lang = base.substr(0, base.find('_'));
  for (const auto& e : kTable)
    if (base == e.name) return e.id;
  for (const auto& e : kTable)
    if (lang == e.name) return e.id;
  return 1033;
}

uint16_t user_default_ui_language() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return language_id_of_locale(v);
  }
  return 1033;
}

std::string user_name() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buf(static_cast<size_t>(size));
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_name == nullptr) {
    return std::string();
  }
  return found->pw_name;
}

namespace {

std::mutex g_name_mu;
std::optional<std::string> g_name_override;  // guarded by g_name_mu
uint64_t g_name_calls = 0;                   // guarded by g_name_mu

}  // namespace

std::string computer_name() {
  {
    std::lock_guard<std::mutex> g(g_name_mu);
    ++g_name_calls;
    if (g_name_override) return *g_name_override;
  }
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::string();
  return std::string(buf, ::strnlen(buf, sizeof buf - 1));
}

uint64_t computer_name_calls() {
  std::lock_guard<std::mutex> g(g_name_mu);
  return g_name_calls;
}

scoped_computer_name::scoped_computer_name(std::string name) {
  std::lock_guard<std::mutex> g(g_name_mu);
  g_name_override = std::move(name);
}

scoped_computer_name::~scoped_computer_name() {
  std::lock_guard<std::mutex> g(g_name_mu);
  g_name_override.reset();
}

}  // namespace plat::os
