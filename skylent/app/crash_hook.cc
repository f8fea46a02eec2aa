/*
 * Installs the outside crash reporter for the process and keeps one flag that tells whether that
 * worked. install goes through the test switch, the log folder and the reporter's export in that
 * order and gives up at the first that fails; the flag is set after the reporter's own call
 * returns 0. uninstall clears the flag and looks the module up again, since no handle is kept.
 * add_log_folder does not ask the flag, only whether the module is loaded.
 */
#include "skylent/app/crash_hook.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/module/module.h"
#include "platform/os/os.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"

namespace crash_hook {

namespace {

std::atomic<bool> g_installed{false};

// The reporter's own module (loaded on first use); null when it cannot be had.
plat::module::module_handle reporter() {
  plat::module::module_handle m = plat::module::find_loaded("qCrashReport.dll");
  return m ? m : plat::module::load("qCrashReport.dll");
}

bool test_switch_disables() {
  const std::string ini =
      plat::paths::find_ignoring_case(plat::paths::app_data_root(), "\\Orva\\data\\Orvanet.ini");
  // Without a settings file there is no switch and install goes on. The value counts in either
  // letter case, so "YES" disables the hook just as "yes" does.
  if (!plat::paths::file_exists(ini)) return false;
  std::string value;
  plat::profile::get_string("DovenaChat", "com.orva.test.disable_crash_handler", "", &value, 8,
                            ini);
  return plat::text::fold_case(std::string_view(value)) == "yes";
}

// The log folder, made and shown to be writable; "" when it is not.
std::string writable_log_folder() {
  const std::string folder = plat::paths::join(plat::paths::app_data_root(), "Larkel", "logs");
  if (!plat::paths::create_directory_chain(folder, 0700) || !plat::paths::dir_exists(folder)) {
    return std::string();
  }
  std::string made;
  // An existing folder may still refuse new files, so one is really created here, then closed and
  // removed at once.
  const int fd = plat::paths::create_temp_file(folder, "orvatest", ".tmp", &made);
  if (fd < 0) return std::string();
  ::close(fd);
  ::unlink(made.c_str());
  return folder;
}

}  // namespace

bool install() {
  if (test_switch_disables()) return false;
  const std::string folder = writable_log_folder();
  if (folder.empty()) return false;
  plat::module::module_handle m = reporter();
  auto install_fn = m ? reinterpret_cast<cr_install_fn>(plat::module::symbol(m, "#7")) : nullptr;
  if (install_fn == nullptr) return false;
  // save_dir points into this string, so it has to live until install_fn has returned.
  const std::wstring save_dir = plat::text::utf8_to_wide(folder);
  cr_install_info info;
  info.app_name = L"Orvanet";
  info.app_version = L"4.5.5375.1116";
  info.email_to = L"support@orva.invalid";
  info.email_subject = L"Orvanet Video Meeting 0.9.2 Error Report";
  info.privacy_policy_url = L"https://orva.invalid/privacy";
  info.minidump_type = plat::os::identity().reported.major < 6 ? 5u : 0xE1B75u;
  info.save_dir = save_dir.c_str();
  if (install_fn(&info) != 0) return false;
  g_installed.store(true);
  return true;
}

void uninstall() {
  // The exchange lets one caller through per install: a repeated or concurrent call reads false
  // and returns.
  if (!g_installed.exchange(false)) return;
  plat::module::module_handle m = plat::module::find_loaded("qCrashReport.dll");
  auto fn = m ? reinterpret_cast<cr_uninstall_fn>(plat::module::symbol(m, "#9")) : nullptr;
  if (fn) fn();
}

bool installed() { return g_installed.load(); }

bool add_log_folder(const std::wstring& folder, const std::wstring& file_name) {
  plat::module::module_handle m = plat::module::find_loaded("qCrashReport.dll");
  auto fn = m ? reinterpret_cast<cr_add_file2w_fn>(plat::module::symbol(m, "crAddFile2W")) : nullptr;
  if (fn == nullptr) return false;
  fn(folder.c_str(), file_name.c_str(), L"skylent log file", 3);
  return true;
}

}  // namespace crash_hook
