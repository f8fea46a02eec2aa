// plat::module - loading modules by their DLL name (LoadLibrary, GetProcAddress, FreeLibrary).
//
// A DLL name maps to a shared object:
//   - the system's own libraries (listed with map_system_library) load by soname only, through
//     the dynamic linker's trusted search; a file found in a folder that others may write to
//     is refused; the OpenCL loader stays mapped after its last unload (its runtimes keep
//     threads and process-wide state);
//   - every other name is one of ours and loads from the program folder (or from the folder
//     the name carries): "Brevlo.dll" -> "libbrevlo.so" (lower case, "lib" prefix, ".so"),
//     unless map_library gave the name another file ("util.dll" -> "libtqnutil.so");
//   - built-in modules (register_builtin) are symbol tables inside this process: stand-ins
//     for system DLLs whose calls this build provides itself.
// Loading is reference counted as on Windows: the same module gives the same handle, and it is
// unloaded when every load has been matched by an unload. Failures return null and set a
// Windows error number for the thread (126 module not found, 127 procedure not found,
// 87 invalid parameter) and a text for the log.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::module {

struct module_t;
using module_handle = module_t*;

inline constexpr int kErrorInvalidParameter = 87;
inline constexpr int kErrorModNotFound = 126;
inline constexpr int kErrorProcNotFound = 127;

// LoadLibrary.
module_handle load(std::string_view dll_name);
// GetModuleHandle: the handle when the module is loaded already (no reference taken), else null.
// A library of ours or of the system that the process loaded by other means (a plain dlopen of
// the host program) counts as loaded too.
module_handle find_loaded(std::string_view dll_name);
// GetProcAddress.
void* symbol(module_handle m, std::string_view name);
// FreeLibrary: false for a handle that is not loaded.
bool unload(module_handle m);

// The thread's last error number and a text that says what happened.
int last_error();
std::string last_error_text();

// The file a DLL name loads from: a soname for system libraries, a full path for ours, the
// DLL name itself for built-in modules. Empty for an empty name.
std::string resolve(std::string_view dll_name);

// Name map entries. Names compare without regard to case and without a ".dll" ending.
void map_library(std::string_view dll_name, std::string_view file_name);
void map_system_library(std::string_view dll_name, std::string_view soname);
void register_builtin(std::string_view dll_name,
                      std::vector<std::pair<std::string, void*>> symbols);

// Test hooks, off by default: they let a suite load a module of its own in place of a system or
// built-in one and make named symbols of it missing. Nothing outside tests calls them.
namespace testing {
// Loads `dll_name` from `file` (a full path) ahead of every other entry; an empty file ends the
// substitution.
void substitute(std::string_view dll_name, std::string_view file);
// symbol() answers "not found" for these names in the module loaded for `dll_name` (an empty
// list shows them all again).
void hide_symbols(std::string_view dll_name, std::vector<std::string> names);
// Ends every substitution and hiding.
void reset();
// Forgets a built-in module a suite registered (the registry keeps them for the process), so
// that the name resolves as it did before; false while it is loaded or when none is registered.
bool forget_builtin(std::string_view dll_name);
}  // namespace testing

}  // namespace plat::module

PLAT_API_END
