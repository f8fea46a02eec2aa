#include "Common/print_message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "Common/dwx_settings.h"
#include "platform/crashreport/qcrashreport.h"
#include "platform/module/module.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

dwx_logger* print_message(const char* source_file, const char* function, int level,
                          const char* format, ...) {
  if (!dwx_settings::alive()) return nullptr;
  dwx_logger* logger = dwx_settings::instance().logger();
  if (!logger) return nullptr;
  char buf[1025] = {};
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof(buf), format ? format : "", ap);
  va_end(ap);
  logger->log(source_file, function, level, buf);
  return logger;
}

std::string windows_error_text(uint32_t code) {
  struct entry {
    uint32_t code;
    const char* text;
  };
  static const entry kTexts[] = {
      {0, "The operation completed successfully."},
      {2, "The system cannot find the file specified."},
      {5, "Access is denied."},
      {6, "The handle is invalid."},
      {8, "Not enough memory resources are available to process this command."},
      {14, "Not enough memory resources are available to complete this operation."},
      {87, "The parameter is incorrect."},
      {1130, "Not enough server storage is available to process this command."},
      {1702, "The binding handle is invalid."},
      {1706, "The endpoint format is invalid."},
      {1711, "The object universal unique identifier (UUID) has already been registered."},
      {1717, "The interface is unknown."},
      {1720, "The endpoint cannot be created."},
      {1722, "The RPC server is unavailable."},
      {1723, "The RPC server is too busy to complete this operation."},
      {1726, "The remote procedure call failed."},
      {1728, "A remote procedure call (RPC) protocol error occurred."},
      {1740, "The endpoint is a duplicate."},
      {1745, "The procedure number is out of range."},
      {1775, "A null context handle was passed from the client to the host during a remote "
             "procedure call."},
      {1783, "The stub received bad data."},
  };
  for (const auto& e : kTexts) {
    if (e.code == code) return e.text;
  }
  char buf[256];
  const char* s = strerror_r(static_cast<int>(code), buf, sizeof(buf));
  return s ? s : "";
}

uint32_t error_hander(const char* prefix, uint32_t code) {
  if (!prefix) return code;
  char buf[512];
  std::snprintf(buf, sizeof(buf), "%s%s", prefix, windows_error_text(code).c_str());
  print_message(__FILE__, "error_hander", 1, "%s", buf);
  return code;
}

void debug_output_rect(const char* label, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  print_message(__FILE__, __FUNCTION__, 1, "%s:rect(%d, %d, %d, %d)(%d, %d)", label ? label : "",
                left, top, right, bottom, right - left, bottom - top);
}

void debug_output_dwxrect(const char* label, const int32_t rect[4]) {
  if (!rect) return;
  print_message(__FILE__, __FUNCTION__, 1, "%s:dwx_rect(%d, %d, %d, %d)", label ? label : "",
                rect[0], rect[1], rect[2], rect[3]);
}

int add_crash_property(const std::wstring& name, const std::wstring& value, int flag) {
  plat::module::module_handle m = plat::module::find_loaded("qCrashReport.dll");
  if (!m) return -1;
  auto fn = reinterpret_cast<cr_add_property_w_fn>(plat::module::symbol(m, "crAddPropertyW"));
  return fn ? fn(name.c_str(), value.c_str(), flag) : -1;
}

int add_crash_property_format(const std::wstring& name, const wchar_t* format, ...) {
  wchar_t buf[256] = {};
  va_list ap;
  va_start(ap, format);
  std::vswprintf(buf, 256, format ? format : L"", ap);
  va_end(ap);
  return add_crash_property(name, buf, 0);
}

void dwx_util::set_module_path(const wchar_t* base_folder) {
  const std::string path = plat::paths::program_path();
  std::wstring full, name;
  if (!path.empty()) {
    full = plat::text::utf8_to_wide(path);
    name = plat::text::utf8_to_wide(plat::paths::file_name(path));
  }
  dwx_settings::instance().init(name, full, base_folder ? base_folder : L"");
}
