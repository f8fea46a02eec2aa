#include "platform/module/module.h"

#include <dlfcn.h>
#include <link.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#include "platform/paths/paths.h"
#include "platform/text/text.h"

namespace plat::module {

struct module_t {
  std::string key;    // resolved file (or built-in name)
  void* dl = nullptr;  // dlopen handle; null for a built-in module
  const std::map<std::string, void*>* builtin = nullptr;
  int refs = 0;
  std::string dll_key;  // the name it was loaded by (for the test hooks' hidden symbols)
};

namespace {

thread_local int t_error = 0;
// Plain bytes, not a std::string: a module unloaded by a static destructor at exit sets the error
// after the thread's thread_local objects are gone.
thread_local char t_error_text[256];

void set_error(int code, const std::string& text) {
  t_error = code;
  const size_t n = std::min(text.size(), sizeof t_error_text - 1);
  std::memcpy(t_error_text, text.data(), n);
  t_error_text[n] = '\0';
}

struct registry_t {
  std::mutex mu;
  std::map<std::string, std::string> ours;     // key -> file name beside the program
  std::map<std::string, std::string> system;   // key -> soname
  std::set<std::string> resident;              // sonames never unmapped
  std::map<std::string, std::map<std::string, void*>> builtins;
  std::map<std::string, std::unique_ptr<module_t>> loaded;  // resolved key -> module
  std::map<std::string, std::string> substitutes;  // testing: key -> full path
  std::map<std::string, std::vector<std::string>> hidden;  // testing: key -> symbol names

  registry_t() {
    ours["util"] = "libtqnutil.so";
    ours["tp"] = "libtqntp.so";
    system["opencl"] = "libOpenCL.so.1";
    // The OpenCL loader and the runtimes it opens keep process-wide state (worker threads,
    // exit handlers, their platform lists): their FreeLibrary drops the reference but leaves
    // the code mapped, as unmapping it under those threads is not safe.
    resident.insert("libOpenCL.so.1");
  }
};

registry_t& reg() {
  static registry_t* r = new registry_t;  // never destroyed: modules may be used during exit
  return *r;
}

// The map key of a DLL name: its file part, lower case, without ".dll".
std::string key_of(std::string_view dll_name) {
  std::string k = text::fold_case(paths::file_name(paths::to_native(dll_name)));
  if (k.size() > 4 && k.compare(k.size() - 4, 4, ".dll") == 0) k.resize(k.size() - 4);
  return k;
}

enum class kind_t { none, ours, system, builtin };

struct resolved_t {
  kind_t kind = kind_t::none;
  std::string file;  // path, soname or built-in key
};

resolved_t resolve_locked(registry_t& r, std::string_view dll_name) {
  const std::string native = paths::to_native(dll_name);
  const std::string k = key_of(native);
  if (k.empty()) return {};
  if (auto it = r.substitutes.find(k); it != r.substitutes.end()) return {kind_t::ours, it->second};
  const std::string folder = paths::dir_name(native);
  if (folder.empty()) {
    if (r.builtins.count(k)) return {kind_t::builtin, k};
    if (auto it = r.system.find(k); it != r.system.end()) return {kind_t::system, it->second};
  }
  std::string file = "lib" + k + ".so";
  if (auto it = r.ours.find(k); it != r.ours.end()) file = it->second;
  std::string dir = folder;
  if (dir.empty() || dir[0] != '/') dir = paths::join(paths::program_dir(), dir);
  return {kind_t::ours, paths::join(dir, file)};
}

// True when nobody but root or this user can change the file or its folder.
bool trusted_location(const std::string& path) {
  for (const std::string& p : {path, paths::dir_name(path)}) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) return false;
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  }
  return true;
}

std::string dl_error() {
  const char* e = ::dlerror();
  return e ? e : "unknown dynamic-linker error";
}

}  // namespace

std::string resolve(std::string_view dll_name) {
  auto& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  return resolve_locked(r, dll_name).file;
}

module_handle load(std::string_view dll_name) {
  auto& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  const resolved_t res = resolve_locked(r, dll_name);
  if (res.kind == kind_t::none) {
    set_error(kErrorInvalidParameter, "empty module name");
    return nullptr;
  }
  if (auto it = r.loaded.find(res.file); it != r.loaded.end()) {
    ++it->second->refs;
    set_error(0, {});
    return it->second.get();
  }
  auto m = std::make_unique<module_t>();
  m->key = res.file;
  m->refs = 1;
  m->dll_key = key_of(dll_name);
  if (res.kind == kind_t::builtin) {
    m->builtin = &r.builtins[res.file];
  } else {
    const int keep = res.kind == kind_t::system && r.resident.count(res.file) ? RTLD_NODELETE : 0;
    m->dl = ::dlopen(res.file.c_str(), RTLD_NOW | RTLD_LOCAL | keep);
    if (!m->dl) {
      set_error(kErrorModNotFound, std::string(dll_name) + ": " + dl_error());
      return nullptr;
    }
    if (res.kind == kind_t::system) {
      link_map* lm = nullptr;
      if (::dlinfo(m->dl, RTLD_DI_LINKMAP, &lm) != 0 || !lm || !lm->l_name ||
          !trusted_location(lm->l_name)) {
        const std::string where = lm && lm->l_name ? lm->l_name : "?";
        ::dlclose(m->dl);
        set_error(kErrorModNotFound, std::string(dll_name) + ": refused " + where +
                                         " (a folder others can write to)");
        return nullptr;
      }
    }
  }
  module_t* h = m.get();
  r.loaded[res.file] = std::move(m);
  set_error(0, {});
  return h;
}

module_handle find_loaded(std::string_view dll_name) {
  auto& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  const resolved_t res = resolve_locked(r, dll_name);
  auto it = r.loaded.find(res.file);
  if (it == r.loaded.end() && (res.kind == kind_t::ours || res.kind == kind_t::system)) {
    // A library someone else loaded (the host program, through its own dlopen): adopt it so
    // its symbols can be looked up. The adopted entry keeps the one reference RTLD_NOLOAD took.
    if (void* dl = ::dlopen(res.file.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL)) {
      auto m = std::make_unique<module_t>();
      m->key = res.file;
      m->refs = 1;
      m->dl = dl;
      it = r.loaded.emplace(res.file, std::move(m)).first;
    }
  }
  if (res.kind == kind_t::none || it == r.loaded.end()) {
    set_error(kErrorModNotFound, std::string(dll_name) + ": not loaded");
    return nullptr;
  }
  set_error(0, {});
  return it->second.get();
}

void* symbol(module_handle m, std::string_view name) {
  auto& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = m ? r.loaded.find(m->key) : r.loaded.end();
  if (it == r.loaded.end() || it->second.get() != m || name.empty()) {
    set_error(kErrorInvalidParameter, "not a loaded module");
    return nullptr;
  }
  if (auto h = r.hidden.find(m->dll_key); h != r.hidden.end()) {
    for (const std::string& n : h->second) {
      if (n == name) {
        set_error(kErrorProcNotFound, std::string(name) + " not found in " + m->key);
        return nullptr;
      }
    }
  }
  void* p = nullptr;
  if (m->builtin) {
    if (auto s = m->builtin->find(std::string(name)); s != m->builtin->end()) p = s->second;
  } else {
    ::dlerror();
    p = ::dlsym(m->dl, std::string(name).c_str());
  }
  if (!p) {
    set_error(kErrorProcNotFound, std::string(name) + " not found in " + m->key);
    return nullptr;
  }
  set_error(0, {});
  return p;
}

bool unload(module_handle m) {
  auto& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = m ? r.loaded.find(m->key) : r.loaded.end();
  if (it == r.loaded.end() || it->second.get() != m) {
    set_error(kErrorInvalidParameter, "not a loaded module");
    return false;
  }
  if (--m->refs == 0) {
    if (m->dl) ::dlclose(m->dl);
    r.loaded.erase(it);
  }
  set_error(0, {});
  return true;
}

int last_error() { return t_error; }
std::string last_error_text() { return std::string(t_error_text); }

void map_library(std::string_view dll_name, std::string_view file_name) {
  auto& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  r.ours[key_of(dll_name)] = paths::file_name(paths::to_native(file_name));
}

void map_system_library(std::string_view dll_name, std::string_view soname) {
  auto& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  // A soname only: a path would bypass the dynamic linker's trusted search.
  r.system[key_of(dll_name)] = paths::file_name(paths::to_native(soname));
}

void register_builtin(std::string_view dll_name,
                      std::vector<std::pair<std::string, void*>> symbols) {
  auto& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  auto& table = r.builtins[key_of(dll_name)];
  for (auto& [name, ptr] : symbols) table[name] = ptr;
}

namespace testing {

void substitute(std::string_view dll_name, std::string_view file) {
  auto& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  if (file.empty()) r.substitutes.erase(key_of(dll_name));
  else r.substitutes[key_of(dll_name)] = std::string(file);
}

void hide_symbols(std::string_view dll_name, std::vector<std::string> names) {
  auto& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  if (names.empty()) r.hidden.erase(key_of(dll_name));
  else r.hidden[key_of(dll_name)] = std::move(names);
}

void reset() {
  auto& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  r.substitutes.clear();
  r.hidden.clear();
}

bool forget_builtin(std::string_view dll_name) {
  auto& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  const std::string k = key_of(dll_name);
  if (r.loaded.count(k) != 0) return false;  // a loaded module points at its table
  return r.builtins.erase(k) != 0;
}

}  // namespace testing

}  // namespace plat::module
