#include "nomsiinstaller/shell_launcher.h"

#include <vector>

#include "nomsiinstaller/installer_log.h"
#include "platform/winsys/winsys.h"

namespace installer {

namespace ws = plat::winsys;

namespace {

constexpr const wchar_t* kNamespace = L"root\\standardcimv2\\embedded";
constexpr const wchar_t* kClass = L"WESL_UserSetting";

// The COM error line: only when the thread has error information.
void ComErrorLine(const char* name) {
  std::shared_ptr<const ws::error_info> info;
  if (ws::get_error_info(0, &info) != ws::S_OK || !info) return;
  INSTALLER_LOG(ERROR) << " [" << name << "] WMI COM error, source=" << info->source << ", desc=" << info->description
                       << ", helpFile=" << info->help_file << ", helpContext=" << info->help_context;
}

// One input parameter as the table gives it.
struct Input {
  const wchar_t* name;
  ws::variant value;
  int32_t type;
};

ws::variant Text(const std::wstring& t) {
  ws::variant v;
  v.vt = ws::VT_BSTR;
  v.bstrVal = ws::sys_alloc_string(t.c_str());
  return v;
}

ws::variant Number(int32_t n) {
  ws::variant v;
  v.vt = ws::VT_I4;
  v.lVal = n;
  return v;
}

ws::variant Array(int32_t n) {
  ws::variant v;
  v.vt = ws::VT_ARRAY | ws::VT_I4;
  v.parray = ws::safe_array_create_vector(ws::VT_I4, 0, 1);
  int32_t at = 0;
  if (v.parray) ws::safe_array_put_element(v.parray, &at, &n);
  return v;
}

// The common method call: connect, take the class and the method's input definition, put the
// inputs, set the proxy's security and execute. Fills *out or *status as asked; false (with the
// COM error line) at the first failing step.
class MethodCall {
 public:
  explicit MethodCall(const char* log_name) : log_name_(log_name) {}
  ~MethodCall() {
    for (Input& i : inputs_) ws::variant_clear(&i.value);
    if (out_) out_->Release();
    if (result_) result_->Release();
    if (instance_) instance_->Release();
    if (definition_) definition_->Release();
    if (class_) class_->Release();
    if (services_) services_->Release();
    if (locator_) locator_->Release();
  }
  std::vector<Input> inputs_;

  // want: 0 no output, 1 the output object, 2 a call result.
  bool Run(const wchar_t* method, int want) {
    if (!Ok(ws::co_create_instance(ws::clsid_wbem_locator(), ws::CLSCTX_ALL, ws::iid_wbem_locator(), &locator_))) {
      return false;
    }
    if (!Ok(locator_->ConnectServer(kNamespace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services_))) {
      return false;
    }
    if (!Ok(services_->GetObject(kClass, 0, nullptr, &class_, nullptr))) return false;
    if (!Ok(class_->GetMethod(method, 0, &definition_, nullptr))) return false;
    if (!inputs_.empty()) {
      if (!Ok(definition_->SpawnInstance(0, &instance_))) return false;
      for (Input& i : inputs_) {
        if (!Ok(instance_->Put(i.name, 0, &i.value, i.type))) return false;
      }
    }
    if (!Ok(ws::co_set_proxy_blanket(services_, ws::RPC_C_AUTHN_WINNT, ws::RPC_C_AUTHZ_NONE, nullptr,
                                     ws::RPC_C_AUTHN_LEVEL_CALL, ws::RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                     ws::EOAC_NONE))) {
      return false;
    }
    if (!Ok(services_->ExecMethod(kClass, method, 0, nullptr, instance_, want == 1 ? &out_ : nullptr,
                                  want == 2 ? &result_ : nullptr))) {
      return false;
    }
    if (want == 1 && !out_) {
      ComErrorLine(log_name_);
      return false;
    }
    if (want == 2) {
      ws::hresult status = ws::S_OK;
      if (!result_ || !Ok(result_->GetCallStatus(ws::WBEM_INFINITE, &status))) return false;
      return ws::SUCCEEDED(status);
    }
    return true;
  }
  // Reads an output; false (logged) when it cannot be read.
  bool Read(const wchar_t* name, ws::variant* v) { return Ok(out_->Get(name, 0, v, nullptr, nullptr)); }

 private:
  bool Ok(ws::hresult hr) {
    if (ws::SUCCEEDED(hr)) return true;
    ComErrorLine(log_name_);
    return false;
  }
  const char* log_name_;
  ws::wbem_locator* locator_ = nullptr;
  ws::wbem_services* services_ = nullptr;
  ws::wbem_class_object* class_ = nullptr;
  ws::wbem_class_object* definition_ = nullptr;
  ws::wbem_class_object* instance_ = nullptr;
  ws::wbem_class_object* out_ = nullptr;
  ws::wbem_call_result* result_ = nullptr;
};

}  // namespace

ShellLauncher::ShellLauncher() {
  m_bComInitialized = ws::SUCCEEDED(ws::co_initialize_ex(ws::COINIT_APARTMENTTHREADED));
  ws::hresult hr = ws::co_initialize_security();
  if (ws::FAILED(hr) && hr != ws::RPC_E_TOO_LATE) ComErrorLine("ShellLauncher::ShellLauncher");
}

ShellLauncher::~ShellLauncher() {
  if (m_bComInitialized) ws::co_uninitialize();
}

bool ShellLauncher::IsFeatureEnabled() {
  uint32_t value = 0;
  return ws::SUCCEEDED(ws::sl_get_windows_information_dword(L"EmbeddedFeature-ShellLauncher-Enabled", &value)) &&
         value != 0;
}

bool ShellLauncher::SetCustomShell(const std::wstring& sid, const std::wstring& shell) {
  MethodCall call("ShellLauncher::SetCustomShell");
  call.inputs_.push_back({L"Sid", Text(sid), 0});
  call.inputs_.push_back({L"Shell", Text(shell), 0});
  call.inputs_.push_back({L"CustomReturnCodes", Array(0), ws::CIM_SINT32 | ws::CIM_FLAG_ARRAY});
  call.inputs_.push_back({L"CustomReturnCodesAction", Array(3), ws::CIM_SINT32 | ws::CIM_FLAG_ARRAY});
  call.inputs_.push_back({L"DefaultAction", Number(3), ws::CIM_SINT32});
  return call.Run(L"SetCustomShell", 2);
}

bool ShellLauncher::GetCustomShell(const std::wstring& sid, std::wstring& shell, int32_t& default_action) {
  MethodCall call("ShellLauncher::GetCustomShell");
  call.inputs_.push_back({L"Sid", Text(sid), 0});
  if (!call.Run(L"GetCustomShell", 1)) return false;
  ws::variant v;
  if (!call.Read(L"ReturnValue", &v)) return false;
  const bool ok = v.lVal == 0;
  ws::variant_clear(&v);
  if (!call.Read(L"Shell", &v)) return ok;
  // A value without text leaves the shell empty.
  shell = v.vt == ws::VT_BSTR && v.bstrVal ? std::wstring(v.bstrVal, ws::sys_string_len(v.bstrVal)) : std::wstring();
  ws::variant_clear(&v);
  if (!call.Read(L"DefaultAction", &v)) return ok;
  default_action = v.lVal;
  ws::variant_clear(&v);
  return ok;
}

bool ShellLauncher::RemoveCustomShell(const std::wstring& sid) {
  MethodCall call("ShellLauncher::RemoveCustomShell");
  call.inputs_.push_back({L"Sid", Text(sid), 0});
  return call.Run(L"RemoveCustomShell", 0);
}

bool ShellLauncher::GetDefaultShell(std::wstring& shell, int32_t& default_action) {
  shell.clear();
  default_action = -1;
  MethodCall call("ShellLauncher::GetDefaultShell");
  if (!call.Run(L"GetDefaultShell", 1)) return false;
  ws::variant s, a;
  bool ok = call.Read(L"Shell", &s) && call.Read(L"DefaultAction", &a);
  if (ok) {
    shell = s.vt == ws::VT_BSTR && s.bstrVal ? std::wstring(s.bstrVal, ws::sys_string_len(s.bstrVal)) : std::wstring();
    default_action = a.lVal;
  }
  ws::variant_clear(&s);
  ws::variant_clear(&a);
  return ok;
}

bool ShellLauncher::IsEnabled(bool& enabled) {
  enabled = false;
  MethodCall call("ShellLauncher::IsEnabled");
  if (!call.Run(L"IsEnabled", 1)) return false;
  ws::variant r, e;
  bool ok = call.Read(L"ReturnValue", &r) && call.Read(L"Enabled", &e);
  if (ok) {
    enabled = e.boolVal == ws::VARIANT_TRUE;
    ok = r.lVal == 0;
  }
  ws::variant_clear(&r);
  ws::variant_clear(&e);
  return ok;
}

bool ShellLauncher::SetEnabled(bool enabled) {
  MethodCall call("ShellLauncher::SetEnabled");
  ws::variant v;
  v.vt = ws::VT_BOOL;
  v.boolVal = enabled ? ws::VARIANT_TRUE : ws::VARIANT_FALSE;
  call.inputs_.push_back({L"Enabled", v, ws::CIM_BOOLEAN});
  return call.Run(L"SetEnabled", 2);
}

}  // namespace installer
