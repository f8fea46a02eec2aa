// The outside crash reporter "qCrashReport.dll" as the system calls it: its install record and
// the type of each export it looks up. The callers and the stand-in beside the receiver both
// take these declarations, so an export found by name is called through its own type.
#pragma once

#include <cstdint>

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
using cr_add_file2a_fn = int (*)(const char* file, const char* dest_name, const char* description,
                                 uint32_t flags);
// The exception record: 56 bytes (its size first, the exception type at byte 8).
using cr_generate_error_report_fn = int (*)(void* exception_record);
using cr_add_property_w_fn = int (*)(const wchar_t* name, const wchar_t* value, int flag);
