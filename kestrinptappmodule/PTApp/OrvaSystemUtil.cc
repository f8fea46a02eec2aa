#include "kestrinptappmodule/PTApp/OrvaSystemUtil.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/message_queue.h"
#include "outside/jvt/services.h"
#include "outside/media/media_client.h"
#include "platform/clock/clock.h"
#include "platform/os/os.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace reg = plat::registry;

namespace {

constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kRunValue[] = "Orva";
constexpr char kRoomProgram[] = "Larkel.exe";
constexpr wchar_t kShortcutName[] = L"Wenlor\u89c6\u9891\u4f1a\u8bae\u5ba4.lnk";

const wchar_t* ArchitectureText(uint16_t arch) {
  switch (arch) {
    case 0: return L"x86";
    case 5: return L"arm";
    case 6: return L"ia64";
    case 9: return L"amd64";
    case 12: return L"arm64";
    case 0xFFFF: return L"unknown";
    default: return L"";
  }
}

// "CurrentBuildNumber", else "CurrentBuild", in the 64-bit view; text values only.
bool RegistryBuild(std::wstring* out) {
  reg::key_t key;
  if (reg::open_key(reg::hive::local_machine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                    reg::key_read | reg::key_wow64_64, &key) != reg::ok) {
    return false;
  }
  bool found = false;
  for (const char* name : {"CurrentBuildNumber", "CurrentBuild"}) {
    std::string text;
    if (reg::query_string(key, name, 1024 * 2, &text) == reg::ok) {
      *out = plat::text::utf8_to_wide(text);
      found = true;
      break;
    }
  }
  reg::close_key(&key);
  return found;
}

std::wstring Windows10Text(const plat::os::version_t& reported) {
  std::wstring build;
  if (RegistryBuild(&build)) return L"Windows 10+ " + build;
  return L"Windows 10+ " + std::to_wstring(reported.build);
}

std::wstring ProgramFolder() {
  return plat::text::utf8_to_wide(plat::paths::program_dir());
}

// One argument of a desktop entry's Exec key, quoted.
std::string QuoteExecArgument(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  // The desktop entry's own string escaping doubles every backslash once more.
  std::string escaped;
  for (char c : out) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// A value of a desktop entry: no line breaks.
std::string OneLine(std::string s) {
  for (char& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

}  // namespace

bool GetOSVersionText(Jvt::CStringW* out) {
  if (out == nullptr) return false;
  const plat::os::identity_t id = plat::os::identity();
  const plat::os::version_t& v = id.reported;
  const std::wstring arch = ArchitectureText(id.architecture);
  const bool workstation = id.product_type == plat::os::kWorkstation;
  std::wstring text;
  if (IsWindows10OrLater()) {
    text = Windows10Text(v) + L";" + arch;
    *out = text;
    return !text.empty();
  }
  if (id.platform_id == 0) {
    text = L"Microsoft Win32s ";
  } else if (id.platform_id == 1 && v.major == 4) {
    if (v.minor == 0) text = L"Microsoft Windows 95 ";
    if (v.minor == 10) text = L"Microsoft Windows 98 ";
    if (v.minor == 90) text = L"Microsoft Windows Millennium Edition ";
  } else if (id.platform_id == 2) {
    if (v.major <= 4) {
      text = L"Microsoft Windows NT ";
    } else if (v.major == 5) {
      if (v.minor == 0) text = L"Microsoft Windows 2000 ";
      if (v.minor == 1) text = L"Microsoft Windows XP ";
      if (v.minor == 2) {
        if (id.server_r2) {
          text = L"Windows Server 2003 R2";
        } else if (workstation && id.architecture == plat::os::kArchAmd64) {
          text = L"Windows XP Professional x64 Edition ";
        } else {
          text = L"Windows Server 2003";
        }
      }
    } else if (v.major == 6) {
      if (v.minor == 0) text = workstation ? L"Windows Vista" : L"Windows Server 2008";
      if (v.minor == 1) text = workstation ? L"Windows 7" : L"Windows Server 2008 R2";
      if (v.minor == 2) {
        text = id.architecture == plat::os::kArchAmd64 ? L"Windows 8 x64 Edition" : L"Windows 8";
      }
      if (v.minor >= 3) text = L"Windows 9+";
    } else {
      text = Windows10Text(v);
    }
  }
  if (!text.empty()) text += L";" + arch;
  *out = text;
  return !text.empty();
}

bool GetComputerNameText(Jvt::CStringW* out) {
  if (out == nullptr) return false;
  std::wstring name = plat::text::utf8_to_wide(plat::os::computer_name());
  if (name.size() > 1023) name.resize(1023);
  *out = name;
  return !name.empty();
}

bool GetMediaSystemInfo(Jvt::CStringW* out) {
  Jvt::IJvtMQService* mq = JvtMQ_GetService();
  Jvt::IJvtMessageQueueClient* module =
      mq != nullptr ? mq->QueryModule(outside::media::kMediaModuleId) : nullptr;
  auto* media = module != nullptr ? static_cast<tqn_media_client_it*>(module->QueryInterfaceByClassID(
                                        outside::media::kMediaClientClassId))
                                  : nullptr;
  if (media == nullptr || out == nullptr) return false;
  uint32_t cores = 0, memory = 0;
  float ghz = 0;
  if (!media->GetSystemInfo(&cores, &ghz, &memory)) return false;
  char cpu[outside::media::kMaxBrandBytes] = {};
  char gpu[outside::media::kMaxBrandBytes] = {};
  if (!media->GetCpuBrand(cpu, sizeof cpu)) cpu[0] = '\0';
  if (!media->GetGpuBrand(gpu, sizeof gpu)) gpu[0] = '\0';
  cpu[sizeof cpu - 1] = gpu[sizeof gpu - 1] = '\0';
  std::wostringstream text;
  text << L"CPU Core:" << cores << L" Frenquency:" << ghz << L" G Memory size:" << memory
       << L"MB" << L" CPU Brand:" << plat::text::utf8_to_wide(cpu)
       << L" GPU Brand:" << plat::text::utf8_to_wide(gpu) << L" clientType=OrvaRooms";
  *out = Jvt::CStringW(text.str());
  return !out->IsEmpty();
}

uint64_t GetSystemIdleSeconds() {
  uint32_t last = 0;
  if (!plat::os::last_input_tick(&last)) return 0;
  const uint32_t now = plat::clock::tick32_ms();
  if (now < last) {
    JVT_LOG(1) << "[GetSystemIdleSeconds]  the time is out range of MAX_TIME(49.7 days)";
    return static_cast<uint32_t>(now - last) - 1u;
  }
  return static_cast<uint64_t>(now) - last;
}

bool IsWindows10OrLater() { return plat::os::identity().version.major >= 10; }

bool IsWindowsVersionAtLeast(uint32_t minor) {
  return plat::os::is_version_at_least(6, minor, 0);
}

bool IsAutoStartRegistered() {
  for (reg::hive root : {reg::hive::current_user, reg::hive::local_machine}) {
    reg::key_t key;
    if (reg::open_key(root, kRunKey, reg::key_read, &key) != reg::ok) continue;
    std::string value;
    // A text of at most 254 characters and its terminator.
    const long r = reg::query_string(key, kRunValue, 255 * 2, &value);
    reg::close_key(&key);
    if (r != reg::ok) continue;
    Jvt::CStringW text(plat::text::utf8_to_wide(value));
    text.MakeLower();
    return text.Find(L"larkel.exe") >= 0;
  }
  return false;
}

bool RegisterAutoStart() {
  reg::key_t key;
  if (reg::create_key(reg::hive::current_user, kRunKey, reg::key_read | reg::key_write, &key,
                      nullptr) != reg::ok) {
    return false;
  }
  const std::wstring value = ProgramFolder() + L"\\" + plat::text::utf8_to_wide(kRoomProgram);
  const std::string bytes = plat::text::wide_to_utf16le(value) + std::string(2, '\0');
  const long r = reg::set_value(key, kRunValue, reg::reg_sz, bytes.data(), bytes.size());
  reg::close_key(&key);
  return r == reg::ok;
}

bool RestartComputer() { return plat::os::restart_computer(true); }

bool GetDesktopShortcutPath(Jvt::CStringW* out) {
  if (out == nullptr) return false;
  const Jvt::CStringW desktop = Jvt::CFileName::GetSpecialFolder(Jvt::CFileName::kDesktop);
  if (desktop.IsEmpty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(plat::text::wide_to_utf8(desktop.str()), ec);
  *out = Jvt::CFileName::Join(desktop.GetString(), kShortcutName);
  return !out->IsEmpty();
}

bool InstallDesktopShortcut() {
  Jvt::CStringW path;
  if (!GetDesktopShortcutPath(&path)) return false;
  const std::string program = plat::paths::program_path();
  if (program.empty() || plat::paths::program_dir().empty()) return false;
  // The shortcut is a desktop entry: it starts the room program, shows the description, and
  // carries the application id that groups the program's windows.
  std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  entry += "Name=Larkel\nComment=Larkel\n";
  entry += "Exec=" + QuoteExecArgument(OneLine(program)) + "\n";
  entry += "Icon=" + OneLine(program) + "\n";
  entry += "Terminal=false\n";
  if (IsWindowsVersionAtLeast(1)) entry += "X-AppUserModelID=Dovena.Larkel\n";

  const std::string target = plat::text::wide_to_utf8(path.str());
  const std::string temp = target + ".tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f << entry;
    f.close();
    if (!f) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  std::filesystem::permissions(target,
                               std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add, ec);

  reg::key_t key;
  if (reg::create_key(reg::hive::current_user, "Software\\Larkel\\PerInstall",
                      reg::key_read | reg::key_write, &key, nullptr) == reg::ok) {
    const uint8_t one[4] = {1, 0, 0, 0};  // REG_DWORD, little-endian
    reg::set_value(key, "InstalledShortcut", reg::reg_dword, one, sizeof one);
    reg::close_key(&key);
  }
  return true;
}
