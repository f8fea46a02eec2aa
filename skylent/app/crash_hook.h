// The crash-report hook: hands the process's crashes to the outside crash reporter
// "qCrashReport.dll" (its exports "#7" install with the record below, "#9" uninstall, and
// "crAddFile2W"). A test switch in the user's settings and an unwritable log folder both leave
// it uninstalled.
#pragma once

#include <cstdint>
#include <string>

// The install record, by its fields (the reporter reads them; it never crosses a process).
struct cr_install_info {
  uint16_t size = 100;
  const wchar_t* app_name = nullptr;
  const wchar_t* app_version = nullptr;
  const wchar_t* email_to = nullptr;
  const wchar_t* email_subject = nullptr;
  const wchar_t* url = nullptr;
  const wchar_t* sender_path = nullptr;
  const void* crash_callback = nullptr;
  uint32_t priorities[3] = {3, 2, 1};
  uint8_t reserved1[8] = {};
  uint32_t flags = 0x1807fff;
  const wchar_t* privacy_policy_url = nullptr;
  const wchar_t* debug_help_dll = nullptr;
  uint32_t minidump_type = 0;
  const wchar_t* save_dir = nullptr;
  uint8_t reserved2[28] = {};
};

using cr_install_fn = int (*)(const cr_install_info* info);  // export "#7": 0 on success
using cr_uninstall_fn = int (*)();                             // export "#9"
using cr_add_file2w_fn = int (*)(const wchar_t* file, const wchar_t* dest_name,
                                 const wchar_t* description, uint32_t flags);

namespace crash_hook {
// Installs the hook; the installed flag.
bool install();
void uninstall();
bool installed();
// "crAddFile2W" of the loaded reporter with (folder, name, "skylent log file", 3); false when
// the reporter or the export is missing.
bool add_log_folder(const std::wstring& folder, const std::wstring& file_name);
}  // namespace crash_hook
