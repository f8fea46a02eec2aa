// The built-in system modules of the sandbox machine (see winsys.h).
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/cabinet/cabinet.h"
#include "platform/module/module.h"
#include "platform/os/os.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/win/win_testing.h"
#include "platform/winsys/winsys.h"

namespace plat::winsys {
namespace {

// Offers native functions under Windows DLL and export names, so that code asking the module layer
// for such an export gets a working address. register_system_modules passes lists of names and
// addresses to module::register_builtin, and the functions in the anonymous namespace translate
// between the Windows argument shapes and the platform's os, win and process calls. Nothing here
// is reachable by name until register_system_modules has run.
int32_t rtl_get_version(rtl_os_version_info* info) {
  if (!info) return static_cast<int32_t>(0xC000000D);  // STATUS_INVALID_PARAMETER
  os::identity_t id = os::identity();
  info->major = id.version.major;
  info->minor = id.version.minor;
  info->build = id.version.build;
  info->platform_id = id.platform_id;
  std::wstring sp = text::utf8_to_wide(id.service_pack);
  // One place is held back for the terminator and longer text is cut, so an array of 128
  // characters takes at most 127.
  size_t n = std::min(sp.size(), sizeof(info->csd_version) / sizeof(wchar_t) - 1);
  std::memcpy(info->csd_version, sp.data(), n * sizeof(wchar_t));
  info->csd_version[n] = 0;
  info->service_pack_major = id.service_pack_major;
  info->service_pack_minor = id.service_pack_minor;
  info->suite_mask = id.suite_mask;
  info->product_type = id.product_type;
  return 0;
}

int create_process_with_token_w(token_handle token, uint32_t, const wchar_t* application, wchar_t* command_line,
                                uint32_t, void*, const wchar_t*, const void*, process_information* info) {
  launched_process p;
  // Both texts may be null and are passed on as empty ones. The result is a Windows BOOL: 0 for
  // failure, 1 for success.
  if (!create_process_with_token(token, application ? application : L"", command_line ? command_line : L"", &p)) {
    return 0;
  }
  if (info) {
    info->process_id = p.pid;
    info->thread_id = 0;
  }
  return 1;
}

// Shcore.dll's GetDpiForMonitor (Windows 8.1 and later): every monitor has the screen's
// resolution here; an HRESULT, 0 for success, E_INVALIDARG (0x80070057) without outputs.
int32_t get_dpi_for_monitor(uintptr_t /*monitor*/, int /*type*/, uint32_t* x, uint32_t* y) {
  if (!x || !y) return static_cast<int32_t>(0x80070057u);
  // 96 is the Windows default resolution, and it is the answer wherever screen_dpi leaves a value
  // unchanged.
  int32_t dx = 96, dy = 96;
  win::screen_dpi(&dx, &dy);
  *x = static_cast<uint32_t>(dx);
  *y = static_cast<uint32_t>(dy);
  return 0;
}

}  // namespace

void register_system_modules() {
  static std::once_flag once;
  // Repeated or simultaneous calls register once, and a caller arriving during the first run waits
  // until it has finished.
  std::call_once(once, [] {
    module::register_builtin("ntdll.dll", {{"RtlGetVersion", reinterpret_cast<void*>(&rtl_get_version)}});
    module::register_builtin("Advapi32.dll",
                             {{"CreateProcessWithTokenW", reinterpret_cast<void*>(&create_process_with_token_w)},
                              {"RegDeleteKeyExW", reinterpret_cast<void*>(&registry::reg_delete_key_ex_w)}});
    module::register_builtin("Shcore.dll", {{"GetDpiForMonitor", reinterpret_cast<void*>(&get_dpi_for_monitor)}});
    cabinet::register_module();
  });
}

}  // namespace plat::winsys
