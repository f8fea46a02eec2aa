// The sandbox machine's Shell Launcher (see winsys.h): WESL_UserSetting's static methods over
// <root>/shell-launcher.ini, every call recorded in <root>/wmi.log.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/winsys/root_lock.h"
#include "platform/winsys/winsys.h"

namespace plat::winsys {
namespace detail {
hresult wmi_failure(uint32_t code);
}  // namespace detail
namespace {

constexpr const wchar_t* kClass = L"WESL_UserSetting";

std::string state_path() { return paths::join(root(), "shell-launcher.ini"); }

// Guards the pointer in injected_info, which tests set and wmi_failure reads.
std::mutex g_info_mu;
std::shared_ptr<const error_info>& injected_info() {
  static auto* p = new std::shared_ptr<const error_info>;
  return *p;
}

// Appends one line in a single write under an exclusive lock, so lines of several processes do not
// mix. Without a root or a log file the line is dropped and the call being logged goes on.
void wmi_log(const std::wstring& line) {
  if (root().empty()) return;
  int fd = ::open(paths::join(root(), "wmi.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);
  std::string l = text::wide_to_utf8(line) + "\n";
  ssize_t unused = ::write(fd, l.data(), l.size());
  (void)unused;
  ::close(fd);
}

// A code of 0 means no failure is asked for. Other codes go through wmi_failure, so the caller
// also finds the error info a real failure would leave.
hresult wmi_injected(const char* call) {
  uint32_t code = injected_failure(call);
  return code ? detail::wmi_failure(code) : S_OK;
}

// The pointer leads into the object's own list and is valid only until that list changes.
const wbem_property* find(const wbem_class_object& o, std::wstring_view name) {
  for (const wbem_property& p : o.properties) {
    if (text::equal_nocase(p.name, name)) return &p;
  }
  return nullptr;
}

// The text form used in the log: an array of 1, 2 and 3 becomes {1,2,3}, and a boolean shows its
// stored number, -1 for VARIANT_TRUE.
std::wstring value_text(const wbem_property& p) {
  if (p.vt == VT_BSTR) return p.text;
  if (p.vt == (VT_ARRAY | VT_I4)) {
    std::wstring t = L"{";
    for (size_t i = 0; i < p.numbers.size(); ++i) t += (i ? L"," : L"") + std::to_wstring(p.numbers[i]);
    return t + L"}";
  }
  return std::to_wstring(p.number);
}

// GetMethod accepts a name in any case but stores the spelling given here; ExecMethod compares
// with exactly this spelling.
const wchar_t* const kMethods[] = {L"SetCustomShell", L"GetCustomShell", L"RemoveCustomShell",
                                   L"GetDefaultShell", L"IsEnabled",     L"SetEnabled"};

}  // namespace

namespace detail {

bool shell_launcher_present() { return !root().empty() && paths::file_exists(state_path()); }

hresult wmi_failure(uint32_t code) {
  std::shared_ptr<const error_info> info;
  {
    // The shared pointer is copied under the lock and used after it, so set_error_info runs
    // without the mutex held.
    std::lock_guard<std::mutex> lk(g_info_mu);
    info = injected_info();
  }
  if (info) set_error_info(0, info);
  return static_cast<hresult>(code);
}

hresult get_property(const wbem_class_object& o, std::wstring_view name, variant* value, int32_t* type,
                     int32_t* flavor) {
  const wbem_property* p = find(o, name);
  if (!p) return WBEM_E_NOT_FOUND;
  value->vt = p->vt;
  if (p->vt == VT_BSTR) {
    // Allocates a new string, which the caller has to free. A null property sets only the
    // variant's type.
    value->bstrVal = sys_alloc_string(p->text.c_str());
  } else if (p->vt == VT_NULL) {
  } else if (p->vt == VT_BOOL) {
    value->boolVal = static_cast<int16_t>(p->number);
  } else {
    value->lVal = p->number;
  }
  if (type) *type = p->cim_type;
  if (flavor) *flavor = 0;
  return S_OK;
}

}  // namespace detail

// Begins from the defaults, so `out` is usable even when the file is missing and false is
// returned. Takes no lock itself; a caller that means to write the state back must hold root_lock
// from before this read.
bool read_shell_launcher(shell_launcher_state* out) {
  *out = shell_launcher_state();
  std::ifstream in(state_path());
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("feature=", 0) == 0) out->feature = line.substr(8) == "1";
    else if (line.rfind("enabled=", 0) == 0) out->enabled = line.substr(8) == "1";
    else if (line.rfind("shell\t", 0) == 0) {
      // The fields are the SID, the action and the shell, parted by tabs. The shell is read last
      // and up to the end of the line, so it may contain tabs itself. An action that is not a
      // number reads as 0.
      std::istringstream f(line.substr(6));
      std::string sid, action, shell;
      std::getline(f, sid, '\t');
      std::getline(f, action, '\t');
      std::getline(f, shell);
      out->shells.push_back({text::utf8_to_wide(sid), text::utf8_to_wide(shell),
                             static_cast<int32_t>(std::strtol(action.c_str(), nullptr, 10))});
    }
  }
  return true;
}

// Call with root_lock("shell-launcher") held: the ".part" name is the same for every writer. The
// lock is not taken here because flock on a second descriptor would wait for the one ExecMethod
// already holds.
bool write_shell_launcher(const shell_launcher_state& state) {
  if (root().empty()) return false;
  std::ostringstream out;
  out << "feature=" << (state.feature ? 1 : 0) << "\nenabled=" << (state.enabled ? 1 : 0) << "\n";
  for (const auto& s : state.shells) {
    out << "shell\t" << text::wide_to_utf8(s.sid) << "\t" << s.default_action << "\t" << text::wide_to_utf8(s.shell)
        << "\n";
  }
  const std::string path = state_path(), part = path + ".part";
  {
    std::ofstream f(part, std::ios::trunc);
    f << out.str();
    // Flushed and checked before the rename, so a failed write leaves the old state file in place.
    // The rename swaps the file in one step, and a reader sees either the old state or the new
    // one.
    if (!f.flush()) return false;
  }
  return std::rename(part.c_str(), path.c_str()) == 0;
}

// Sets the error info that later WMI failures publish; a null pointer ends that.
void set_wmi_error_info_for_testing(std::shared_ptr<const error_info> info) {
  std::lock_guard<std::mutex> lk(g_info_mu);
  injected_info() = std::move(info);
}

hresult sl_get_windows_information_dword(const wchar_t* name, uint32_t* value) {
  if (!name || !value) return E_INVALIDARG;
  // This is the one value known here, and its name must match exactly. A missing state file is no
  // error: the default state supplies the answer.
  if (std::wstring_view(name) != L"EmbeddedFeature-ShellLauncher-Enabled") return SL_E_VALUE_NOT_FOUND;
  shell_launcher_state s;
  detail::root_lock lock("shell-launcher");
  read_shell_launcher(&s);
  *value = s.feature ? 1 : 0;
  return S_OK;
}

hresult wbem_class_object::GetMethod(std::wstring_view name, int32_t /*flags*/, wbem_class_object** in_signature,
                                     wbem_class_object** out_signature) {
  wmi_log(L"GetMethod\t" + std::wstring(name));
  if (hresult hr = wmi_injected("GetMethod")) return hr;
  // Works on the class object only, not on a signature, which already has a method. Asking for the
  // output signature is refused.
  if (!in_signature || out_signature || class_name != kClass || !method.empty()) return E_INVALIDARG;
  for (const wchar_t* m : kMethods) {
    if (text::equal_nocase(name, m)) {
      // The new object belongs to the caller. It carries the method name that SpawnInstance
      // requires.
      auto* o = new wbem_class_object;
      o->class_name = kClass;
      o->method = m;
      *in_signature = o;
      return S_OK;
    }
  }
  return WBEM_E_NOT_FOUND;
}

hresult wbem_class_object::SpawnInstance(int32_t /*flags*/, wbem_class_object** out) {
  wmi_log(L"SpawnInstance\t" + method);
  if (hresult hr = wmi_injected("SpawnInstance")) return hr;
  // Only a signature from GetMethod can be instantiated. The instance takes over its class and
  // method names but starts with no properties.
  if (!out || method.empty()) return E_INVALIDARG;
  auto* o = new wbem_class_object;
  o->class_name = class_name;
  o->method = method;
  *out = o;
  return S_OK;
}

hresult wbem_class_object::Put(std::wstring_view name, int32_t /*flags*/, const variant* value, int32_t type) {
  if (!value) return E_INVALIDARG;
  wbem_property p;
  p.name = name;
  p.vt = value->vt;
  p.cim_type = type;
  if (value->vt == VT_BSTR) {
    // The length comes from the BSTR itself, so embedded zeros survive; a null BSTR counts as an
    // empty string.
    p.text = value->bstrVal ? std::wstring(value->bstrVal, sys_string_len(value->bstrVal)) : std::wstring();
  } else if (value->vt == VT_I4) {
    p.number = value->lVal;
  } else if (value->vt == VT_BOOL) {
    p.number = value->boolVal;
  } else if (value->vt == (VT_ARRAY | VT_I4) && value->parray) {
    // Both bounds are inclusive, so 0 and 2 mean three elements. The starting values describe an
    // empty array, and the loop then does not run.
    int32_t lo = 0, hi = -1;
    safe_array_get_lbound(value->parray, 1, &lo);
    safe_array_get_ubound(value->parray, 1, &hi);
    for (int32_t i = lo; i <= hi; ++i) {
      int32_t v = 0;
      safe_array_get_element(value->parray, &i, &v);
      p.numbers.push_back(v);
    }
  } else {
    return DISP_E_BADVARTYPE;
  }
  wmi_log(L"Put\t" + method + L"\t" + p.name + L"\tvt=" + std::to_wstring(p.vt) + L"\ttype=" +
          std::to_wstring(type) + L"\t" + value_text(p));
  // Comes after the log line and before the store, so an injected failure is recorded but leaves
  // the object's properties as they were.
  if (hresult hr = wmi_injected("Put")) return hr;
  // Names are unique without regard to case: putting a name again replaces the whole property,
  // including its type.
  for (wbem_property& q : properties) {
    if (text::equal_nocase(q.name, name)) {
      q = p;
      return S_OK;
    }
  }
  properties.push_back(std::move(p));
  return S_OK;
}

// The return value tells only whether the status could be fetched; how the method itself ended is
// in `out`.
hresult wbem_call_result::GetCallStatus(int32_t /*timeout*/, hresult* out) {
  if (hresult hr = wmi_injected("GetCallStatus")) return hr;
  if (!out) return E_POINTER;
  *out = status;
  return S_OK;
}

uint32_t wbem_call_result::Release() {
  // There is no reference count, so the first Release ends the object.
  delete this;
  return 0;
}

hresult wbem_services::GetObject(const wchar_t* path, int32_t /*flags*/, void* /*context*/, wbem_class_object** out,
                                 void* /*call_result*/) {
  wmi_log(L"GetObject\t" + std::wstring(path ? path : L""));
  if (hresult hr = wmi_injected("GetObject")) return hr;
  if (!out || !path) return E_INVALIDARG;
  *out = nullptr;
  // Only the bare class name is known, and nothing is found while the services object has no
  // namespace.
  if (name_space.empty() || !text::equal_nocase(std::wstring_view(path), kClass)) return WBEM_E_NOT_FOUND;
  auto* o = new wbem_class_object;
  o->class_name = kClass;
  *out = o;
  return S_OK;
}

// Logs the call with its inputs, clears the outputs, applies injected failures and then runs the
// method on the state file. SetCustomShell and SetEnabled report their outcome through
// `call_result`, the getters fill `out`, and RemoveCustomShell answers with the return value.
hresult wbem_services::ExecMethod(const wchar_t* path, const wchar_t* method, int32_t /*flags*/, void* /*context*/,
                                  wbem_class_object* in, wbem_class_object** out, wbem_call_result** call_result) {
  const std::wstring m = method ? method : L"";
  std::wstring line = L"ExecMethod\t" + std::wstring(path ? path : L"") + L"\t" + m;
  if (in) {
    for (const wbem_property& p : in->properties) line += L"\t" + p.name + L"=" + value_text(p);
  }
  wmi_log(line);
  if (out) *out = nullptr;
  if (call_result) *call_result = nullptr;
  if (hresult hr = wmi_injected("ExecMethod")) return hr;
  // A failure can also be set for one method, under a name such as "ExecMethod.SetEnabled".
  if (hresult hr = wmi_injected(("ExecMethod." + text::wide_to_utf8(m)).c_str())) return hr;
  if (name_space.empty() || !path || !text::equal_nocase(std::wstring_view(path), kClass)) return WBEM_E_NOT_FOUND;
  auto text_of = [&](const wchar_t* name) {
    const wbem_property* p = in ? find(*in, name) : nullptr;
    return p ? p->text : std::wstring();
  };
  auto number_of = [&](const wchar_t* name, int32_t def) {
    const wbem_property* p = in ? find(*in, name) : nullptr;
    return p ? p->number : def;
  };
  // Held until the return, so the read, the change and the write below are one step to other
  // processes. Without it, two calls could each write back a state lacking the other's change.
  detail::root_lock lock("shell-launcher");
  shell_launcher_state s;
  read_shell_launcher(&s);
  auto shell_of = [&](const std::wstring& sid) -> shell_launcher_state::shell_t* {
    for (auto& e : s.shells) {
      if (text::equal_nocase(e.sid, sid)) return &e;
    }
    return nullptr;
  };
  // The call itself succeeds even when the method failed, so a caller has to ask GetCallStatus for
  // the outcome. Without a `call_result` the status goes nowhere.
  auto result = [&](hresult status) {
    if (call_result) {
      *call_result = new wbem_call_result;
      (*call_result)->status = status;
    }
    return S_OK;
  };
  // The output object is the caller's to release. Leaving out `out` fails the call, since a getter
  // has no other way to answer.
  auto output = [&](std::vector<wbem_property> props) {
    if (!out) return E_INVALIDARG;
    auto* o = new wbem_class_object;
    o->class_name = kClass;
    o->method = m;
    o->properties = std::move(props);
    *out = o;
    return S_OK;
  };
  auto prop_i4 = [](const wchar_t* n, int32_t v, uint16_t vt = VT_I4, int32_t cim = CIM_SINT32) {
    wbem_property p;
    p.name = n;
    p.vt = vt;
    p.cim_type = cim;
    p.number = v;
    return p;
  };
  auto prop_text = [](const wchar_t* n, const std::wstring& t) {
    wbem_property p;
    p.name = n;
    p.vt = VT_BSTR;
    p.cim_type = 8;  // CIM_STRING
    p.text = t;
    return p;
  };
  if (m == L"SetCustomShell") {
    const std::wstring sid = text_of(L"Sid");
    // A SID has at most one shell. To change it, the caller removes the entry first; setting it
    // again fails and leaves the old one.
    if (sid.empty() || shell_of(sid)) return result(E_FAIL);
    s.shells.push_back({sid, text_of(L"Shell"), number_of(L"DefaultAction", 0)});
    return result(write_shell_launcher(s) ? S_OK : E_FAIL);
  }
  if (m == L"RemoveCustomShell") {
    const std::wstring sid = text_of(L"Sid");
    for (size_t i = 0; i < s.shells.size(); ++i) {
      if (text::equal_nocase(s.shells[i].sid, sid)) {
        // Returns straight after the erase, which shifts the later entries; as SIDs are unique,
        // there is no second match to look for.
        s.shells.erase(s.shells.begin() + static_cast<std::ptrdiff_t>(i));
        return write_shell_launcher(s) ? S_OK : E_FAIL;
      }
    }
    return WBEM_E_NOT_FOUND;
  }
  if (m == L"GetCustomShell") {
    auto* e = shell_of(text_of(L"Sid"));
    if (!e) return WBEM_E_NOT_FOUND;
    return output({prop_i4(L"ReturnValue", 0, VT_I4, 19), prop_text(L"Shell", e->shell),
                   prop_i4(L"DefaultAction", e->default_action)});
  }
  if (m == L"GetDefaultShell") {
    // The default shell is fixed and does not come from the state file.
    return output({prop_i4(L"ReturnValue", 0, VT_I4, 19), prop_text(L"Shell", L"explorer.exe"),
                   prop_i4(L"DefaultAction", 0)});
  }
  if (m == L"IsEnabled") {
    return output({prop_i4(L"ReturnValue", 0, VT_I4, 19),
                   prop_i4(L"Enabled", s.enabled ? VARIANT_TRUE : VARIANT_FALSE, VT_BOOL, CIM_BOOLEAN)});
  }
  if (m == L"SetEnabled") {
    // Any number but 0 enables, which covers VARIANT_TRUE being -1. A missing property counts as 0
    // and disables.
    s.enabled = number_of(L"Enabled", 0) != 0;
    return result(write_shell_launcher(s) ? S_OK : E_FAIL);
  }
  return WBEM_E_NOT_FOUND;
}

}  // namespace plat::winsys
