// plat::os - the Windows identity the system's code asks about (RtlGetVersion, GetVersionEx,
// GetProductInfo, GetNativeSystemInfo, VerifyVersionInfo).
//
// A simulation: this build runs on Linux, so the identity is a setting. The default is
// Windows 10.0 (build 19045) workstation on AMD64. It can be changed from the environment,
// read once at first use,
//   PLAT_OS_VERSION           "major.minor[.build]"        e.g. "6.1.7601"
//   PLAT_OS_PRODUCT           "workstation", "server" or "domaincontroller"
//   PLAT_OS_ARCH              "amd64", "x86", "arm64", "ia64" or a number
//   PLAT_OS_SERVICE_PACK      "major.minor" (the text becomes "Service Pack <major>")
//   PLAT_OS_REPORTED_VERSION  what GetVersionEx answers, when it differs from the real version
//                             (a program without a compatibility manifest sees "6.2.9200")
// and tests set it directly with scoped_identity, so every version branch can be run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::os {

// Product types (wProductType).
inline constexpr uint8_t kWorkstation = 1;
inline constexpr uint8_t kDomainController = 2;
inline constexpr uint8_t kServer = 3;

// Processor architectures (wProcessorArchitecture).
inline constexpr uint16_t kArchX86 = 0;
inline constexpr uint16_t kArchIa64 = 6;
inline constexpr uint16_t kArchAmd64 = 9;
inline constexpr uint16_t kArchArm64 = 12;
inline constexpr uint16_t kArchUnknown = 0xFFFF;

struct version_t {
  uint32_t major = 10;
  uint32_t minor = 0;
  uint32_t build = 19045;
};

struct identity_t {
  version_t version;                     // as RtlGetVersion reports it
  version_t reported;                    // as GetVersionEx reports it
  uint32_t platform_id = 2;              // VER_PLATFORM_WIN32_NT
  uint8_t product_type = kWorkstation;
  uint16_t service_pack_major = 0;
  uint16_t service_pack_minor = 0;
  std::string service_pack;              // e.g. "Service Pack 1"; empty for none
  uint16_t suite_mask = 0x0100;          // VER_SUITE_SINGLEUSERTS
  uint32_t product_info = 0x30;          // GetProductInfo: PRODUCT_PROFESSIONAL
  uint16_t architecture = kArchAmd64;    // GetNativeSystemInfo
  uint32_t processor_count = 0;          // 0: the machine's real count
  bool server_r2 = false;                // GetSystemMetrics(SM_SERVERR2)
};

// The identity in effect (a test's, else the environment's, else the default).
identity_t identity();

// VerifyVersionInfo on major, minor and service-pack major, each "greater or equal", compared
// in that order: true when the real version is at least the given one.
bool is_version_at_least(uint32_t major, uint32_t minor, uint16_t service_pack_major = 0);

// True on a 64-bit system (AMD64 or IA-64), as the system's is_64bits_system answers.
bool is_64bit();

// A one-line description for logs: the simulated Windows identity and the real kernel, e.g.
// "Windows 10.0.19045 workstation amd64 (Linux 6.1.0-18-amd64 x86_64)".
std::string description();

// The name of the user the process runs as (GetUserNameW): the account name of the effective
// user id from the password database; "" when it has none.
std::string user_name();

// GetUserDefaultUILanguage: the user's locale (LC_ALL, else LC_MESSAGES, else LANG, as
// "ll_CC.codeset@modifier") as a Windows language id; 1033 (English, United States) for "C",
// "POSIX", an unset or an unknown locale. A known language with an unknown country takes that
// language's primary id.
uint16_t user_default_ui_language();
// The mapping itself, for a locale name as above.
uint16_t language_id_of_locale(std::string_view locale);

// GetComputerNameW: the machine's host name (gethostname), "" when the system gives none.
// A test override (scoped_computer_name) answers instead while it lives; every call counts.
std::string computer_name();
// How often computer_name() was called in this process.
uint64_t computer_name_calls();

// Makes `name` the answer of computer_name() until destroyed (tests only; not nested). An empty
// name stands for a system that gave no name.
class scoped_computer_name {
 public:
  explicit scoped_computer_name(std::string name);
  ~scoped_computer_name();
  scoped_computer_name(const scoped_computer_name&) = delete;
  scoped_computer_name& operator=(const scoped_computer_name&) = delete;
};

// The identity parsed from the PLAT_OS_* variables of the current environment.
identity_t from_environment();

// Makes `id` the identity of the whole process until destroyed (tests only; not nested).
class scoped_identity {
 public:
  explicit scoped_identity(const identity_t& id);
  ~scoped_identity();
  scoped_identity(const scoped_identity&) = delete;
  scoped_identity& operator=(const scoped_identity&) = delete;
};

// ---- Restart and last input (Parlane, Installer) ----

// ExitWindowsEx(EWX_REBOOT [| EWX_FORCE]) after enabling the shutdown privilege. A simulation:
// this machine is never restarted. The answer comes from a test's scoped_restart_answer, else
// PLAT_OS_RESTART ("accept" accepts), else the request is refused. Every request is recorded
// (restart_requests) and written to standard error.
bool restart_computer(bool force);
struct restart_request {
  bool force = false;
  bool accepted = false;
};
std::vector<restart_request> restart_requests();

// Makes restart_computer answer `accept` until destroyed (tests only; not nested).
class scoped_restart_answer {
 public:
  explicit scoped_restart_answer(bool accept);
  ~scoped_restart_answer();
  scoped_restart_answer(const scoped_restart_answer&) = delete;
  scoped_restart_answer& operator=(const scoped_restart_answer&) = delete;
};

// GetLastInputInfo: the 32-bit tick (plat::clock::tick32_ms) of the user's last input, from the
// X screen-saver extension of the display in $DISPLAY; false when no display can be asked.
bool last_input_tick(uint32_t* tick);

// Makes last_input_tick answer `tick` (or "cannot report") until destroyed (tests only).
class scoped_last_input {
 public:
  explicit scoped_last_input(uint32_t tick, bool can_report = true);
  ~scoped_last_input();
  scoped_last_input(const scoped_last_input&) = delete;
  scoped_last_input& operator=(const scoped_last_input&) = delete;
};

}  // namespace plat::os

PLAT_API_END
