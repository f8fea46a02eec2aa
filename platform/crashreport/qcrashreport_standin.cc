// The crash reporter's stand-in: the exports the receiver, the media engine and the Common
// library call ("#7" install, "#9" uninstall, "crAddFile2W", "crAddFile2A",
// "crGenerateErrorReport", "crAddPropertyW"). Each call is recorded as one line: in memory
// (qcr_recorded_calls) and, when QCRASHREPORT_LOG names a file, appended there. "#7" answers
// what qcr_set_install_result or QCRASHREPORT_INSTALL_RESULT chose (0 by default).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <string>
#include <type_traits>

#include "platform/crashreport/qcrashreport.h"

#define QCR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
std::string g_calls;
int g_install_result = 0;
bool g_result_set = false;

std::string narrow(const wchar_t* w) {
  if (w == nullptr) return "(null)";
  std::string out;
  for (; *w; ++w) {
    const auto c = static_cast<uint32_t>(*w);
    out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return out;
}

void record(const std::string& line) {
  std::lock_guard<std::mutex> g(g_lock);
  g_calls += line;
  g_calls += '\n';
  if (const char* path = std::getenv("QCRASHREPORT_LOG")) {
    if (FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }
}

}  // namespace

// The ordinal names "#7" and "#9" are aliases of ordinary functions: the compiler may split a
// function into hot and cold parts named after it ("<name>.cold"), and the assembler takes no
// such suffix after a quoted name, so a function must never carry an ordinal name itself.
extern "C" __attribute__((visibility("hidden"), used)) int qcr_install(const cr_install_info* info) {
  int result = 0;
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_result_set) {
      result = g_install_result;
    } else if (const char* r = std::getenv("QCRASHREPORT_INSTALL_RESULT")) {
      result = std::atoi(r);
    }
  }
  if (info == nullptr) {
    record("#7 null");
    return 1;
  }
  char head[160];
  std::snprintf(head, sizeof head, "#7 size=%u priorities=%u,%u,%u flags=0x%x minidump=0x%x", info->size,
                info->priorities[0], info->priorities[1], info->priorities[2], info->flags,
                info->minidump_type);
  record(std::string(head) + " app=" + narrow(info->app_name) + " version=" + narrow(info->app_version) +
         " subject=" + narrow(info->email_subject) + " url=" + (info->url ? "set" : "null") +
         " callback=" + (info->crash_callback ? "set" : "null") + " save_dir=" + narrow(info->save_dir) +
         " result=" + std::to_string(result));
  return result;
}

extern "C" __attribute__((visibility("hidden"), used)) int qcr_uninstall() {
  record("#9");
  return 0;
}

// The aliases are made in the assembler, where a quoted symbol name reads the same under every
// compiler. An asm label on a declaration does not: one compiler takes it as the symbol's name
// itself (the quotes would become part of the exported name), another hands it to the
// assembler as text (where an unquoted '#' starts a comment).
asm(".globl \"#7\"\n\t.type \"#7\", @function\n\t.set \"#7\", qcr_install\n\t"
    ".globl \"#9\"\n\t.type \"#9\", @function\n\t.set \"#9\", qcr_uninstall");

QCR_EXPORT int crAddFile2W(const wchar_t* file, const wchar_t* dest, const wchar_t* description,
                           uint32_t flags) {
  record("crAddFile2W " + narrow(file) + " | " + narrow(dest) + " | " + narrow(description) + " | " +
         std::to_string(flags));
  return 0;
}

QCR_EXPORT int crAddFile2A(const char* file, const char* dest, const char* description, uint32_t flags) {
  record(std::string("crAddFile2A ") + (file ? file : "(null)") + " | " + (dest ? dest : "(null)") + " | " +
         (description ? description : "(null)") + " | " + std::to_string(flags));
  return 0;
}

QCR_EXPORT int crGenerateErrorReport(void*) {
  record("crGenerateErrorReport");
  return 0;
}

QCR_EXPORT int crAddPropertyW(const wchar_t* name, const wchar_t* value, int flag) {
  // Property values may carry anything the process knew; only the name and a length go down.
  record("crAddPropertyW " + narrow(name) + " length " + std::to_string(value ? std::wcslen(value) : 0) +
         " | " + std::to_string(flag));
  return 0;
}

// A caller calls each export through the type the interface gives it: one of another type here
// would be called through a pointer of the wrong function type.
static_assert(std::is_same_v<decltype(&qcr_install), cr_install_fn>);
static_assert(std::is_same_v<decltype(&qcr_uninstall), cr_uninstall_fn>);
static_assert(std::is_same_v<decltype(&crAddFile2W), cr_add_file2w_fn>);
static_assert(std::is_same_v<decltype(&crAddFile2A), cr_add_file2a_fn>);
static_assert(std::is_same_v<decltype(&crGenerateErrorReport), cr_generate_error_report_fn>);
static_assert(std::is_same_v<decltype(&crAddPropertyW), cr_add_property_w_fn>);

// For tests in the same process.
QCR_EXPORT const char* qcr_recorded_calls() {
  static thread_local std::string copy;
  std::lock_guard<std::mutex> g(g_lock);
  copy = g_calls;
  return copy.c_str();
}
QCR_EXPORT void qcr_clear_calls() {
  std::lock_guard<std::mutex> g(g_lock);
  g_calls.clear();
}
QCR_EXPORT void qcr_set_install_result(int result) {
  std::lock_guard<std::mutex> g(g_lock);
  g_install_result = result;
  g_result_set = true;
}
