// The application log call and its small diagnostics.
#pragma once

#include <cstdint>
#include <string>

class dwx_logger;

// Formats one line (at most 1024 characters) and hands it with the caller's source file and
// function to the process's file logger. Returns that logger, or null when there is none (no
// settings yet, or after they were destroyed at exit); then nothing is formatted.
dwx_logger* print_message(const char* source_file, const char* function, int level,
                          const char* format, ...) __attribute__((format(printf, 4, 5)));

// Logs prefix + the system's text for a Windows error code (as data, never as a format) and
// returns the code. A null prefix logs nothing.
uint32_t error_hander(const char* prefix, uint32_t code);

// The system's message text of a Windows error code: the codes this system produces come from
// a table; any other number falls back to the C library's text for it.
std::string windows_error_text(uint32_t code);

// "%s:rect(%d, %d, %d, %d)(%d, %d)": label, left, top, right, bottom, width, height.
void debug_output_rect(const char* label, int32_t left, int32_t top, int32_t right, int32_t bottom);
// "%s:dwx_rect(%d, %d, %d, %d)": the four integers in their stored order.
void debug_output_dwxrect(const char* label, const int32_t rect[4]);

// Adds a property to the crash reporter's report ("crAddPropertyW" of a loaded
// "qCrashReport.dll"); its result, or -1 when the reporter is not loaded.
int add_crash_property(const std::wstring& name, const std::wstring& value, int flag);
// The same with the value formatted into at most 255 wide characters, flag 0.
int add_crash_property_format(const std::wstring& name, const wchar_t* format, ...);

namespace dwx_util {
// Records the program module's name and path in the settings and sets them up.
void set_module_path(const wchar_t* base_folder);
}  // namespace dwx_util
