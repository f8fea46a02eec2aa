/*
 * Adds and looks up per-program allow rules through the firewall's COM policy object.
 * InitFirewallUtil creates the shared instance, whose constructor enters COM and fetches the
 * policy; the two App functions forward to it and answer false until that has happened, and
 * UninitFirewallUtil releases it all. The launch function stands apart from the instance: it only
 * builds a command line and starts another installer through the "runas" verb, so its success says
 * nothing about whether a rule was added.
 */
#include "nomsiinstaller/firewall_util.h"

#include <cstdio>
#include <new>

#include "nomsiinstaller/installer_log.h"

namespace installer {

namespace ws = plat::winsys;

COrvaFirewallUtil* g_pFirewallUtil = nullptr;

namespace {

// Compared with a length that leaves out the terminator, so at most 499 characters pass.
constexpr size_t kComposeChars = 500;
constexpr size_t kParameterChars = 1023;  // terminator included

std::string Hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// The folder for the parameters: made when missing, then its short form where there is one.
std::wstring ShortFolder(const wchar_t* folder) {
  ws::find_data fd;
  // The search serves only as an existence test. The folder has to exist before the short form is
  // asked for, since Windows gives short names only for paths that are there. The result of the
  // creation is not checked: if it fails, the short form normally fails too and the folder comes
  // back as it was given.
  ws::find_handle h = ws::find_first_file(folder, &fd);
  if (h) {
    ws::find_close(h);
  } else {
    ws::create_directory(folder);
  }
  std::wstring shortened;
  if (ws::get_short_path_name(folder, &shortened) && !shortened.empty()) return shortened;
  return folder;
}

}  // namespace

COrvaFirewallUtil::COrvaFirewallUtil() {
  m_hrComInit = ws::co_initialize_ex(ws::COINIT_APARTMENTTHREADED);
  // RPC_E_CHANGED_MODE means that this thread already runs COM under another threading model. COM
  // can be used all the same, so the object stays usable; other failures switch it off for good.
  if (ws::FAILED(m_hrComInit) && m_hrComInit != ws::RPC_E_CHANGED_MODE) {
    INSTALLER_LOG(ERROR) << "[COrvaFirewallUtil::COrvaFirewallUtil] CoInitializeEx failed: " << m_hrComInit;
    m_bUsable = 0;
  }
  if (m_bUsable) {
    ws::hresult hr = ws::co_create_instance(ws::clsid_net_fw_policy2(), nullptr, ws::CLSCTX_INPROC_SERVER,
                                            ws::iid_net_fw_policy2(), &m_pNetFwPolicy2);
    if (ws::FAILED(hr)) {
      INSTALLER_LOG(ERROR) << "[COrvaFirewallUtil::COrvaFirewallUtil] CoCreateInstance failed: " << hr;
      m_pNetFwPolicy2 = nullptr;
      m_bUsable = 0;
    }
  }
}

COrvaFirewallUtil::~COrvaFirewallUtil() {
  // The policy has to go before COM is left, because a COM object must not be called after the
  // matching uninitialize.
  if (m_pNetFwPolicy2) m_pNetFwPolicy2->Release();
  m_pNetFwPolicy2 = nullptr;
  // Leaves COM only when the constructor's call counted. S_FALSE (1, already initialized) counts
  // and needs its own uninitialize; RPC_E_CHANGED_MODE is negative and took no reference, so
  // leaving here would undo somebody else's initialization.
  if (m_hrComInit >= 0) ws::co_uninitialize();
}

bool COrvaFirewallUtil::AddFirewallException(const wchar_t* program, const wchar_t* rule_name) {
  if (!m_bUsable) return false;
  ws::hresult hr = AddFirewallRule(rule_name, m_pNetFwPolicy2, program);
  if (hr >= 0) return true;
  INSTALLER_LOG(ERROR) << "[COrvaFirewallUtil::AddFirewallException] AddFirewallRule failed: " << hr;
  return false;
}

bool COrvaFirewallUtil::HasFirewallException(const wchar_t* program) {
  if (!m_bUsable || !m_pNetFwPolicy2) return false;
  // A null program becomes the empty string, which matches nothing, since rules with an empty
  // application name are passed over below.
  const std::wstring wanted = program ? program : L"";
  ws::net_fw_rules* rules = nullptr;
  if (ws::FAILED(m_pNetFwPolicy2->get_Rules(&rules)) || !rules) return false;
  bool found = false;
  int32_t count = 0;
  ws::enum_variant* items = nullptr;
  if (ws::SUCCEEDED(rules->get_Count(&count)) && ws::SUCCEEDED(rules->get__NewEnum(&items)) && items) {
    ws::variant v;
    ws::hresult status = ws::S_OK;
    while (ws::SUCCEEDED(status) && status != ws::S_FALSE) {
      ws::variant_clear(&v);
      uint32_t fetched = 0;
      status = items->Next(1, &v, &fetched);
      if (status == ws::S_FALSE) break;
      if (ws::FAILED(status)) break;
      auto* rule = static_cast<ws::net_fw_rule*>(v.punkVal);
      if (ws::FAILED(ws::variant_change_type(&v, &v, 0, ws::VT_DISPATCH)) || !rule) {
        if (rule) rule->Release();
        break;
      }
      bool counts = false;
      ws::bstr app = nullptr;
      // Rules that are not tied to a program have no application name and are skipped. The length
      // comes from the string itself and the comparison is exact, so a short and a long form of
      // one path do not match.
      if (ws::SUCCEEDED(rule->get_ApplicationName(&app)) && app && ws::sys_string_len(app) &&
          std::wstring(app, ws::sys_string_len(app)) == wanted) {
        int32_t action = 0;
        int16_t enabled = 0;
        if (ws::SUCCEEDED(rule->get_Action(&action)) && ws::SUCCEEDED(rule->get_Enabled(&enabled))) {
          // A blocking or disabled rule for the program does not end the search; a later rule for
          // the same path may still count.
          counts = action == ws::NET_FW_ACTION_ALLOW && enabled != 0;
        }
      }
      ws::sys_free_string(app);
      rule->Release();
      // The release above gave up the reference the variant held. Marking it empty keeps the next
      // variant_clear, at the top of the loop or after it, from releasing the rule a second time.
      v.vt = ws::VT_EMPTY;
      if (counts) {
        found = true;
        break;
      }
    }
    ws::variant_clear(&v);
  }
  if (items) items->Release();
  rules->Release();
  return found;
}

ws::hresult AddFirewallRule(const wchar_t* rule_name, ws::net_fw_policy2* policy, const wchar_t* program) {
  ws::hresult hr = ws::S_OK;
  ws::bstr name = nullptr, grouping = nullptr, description = nullptr, application = nullptr;
  ws::net_fw_rules* rules = nullptr;
  ws::net_fw_rule* rule = nullptr;
  // Composed as into a fixed buffer of 500 characters: both texts are fixed and fit.
  std::wstring compose;
  // The one way out for every path. It captures by reference, so it frees whatever has been
  // obtained by then and returns the current hr; a failing step must therefore set hr before
  // calling it. Pointers not yet filled are still null.
  auto done = [&]() {
    ws::sys_free_string(name);
    ws::sys_free_string(grouping);
    ws::sys_free_string(description);
    ws::sys_free_string(application);
    if (rule) rule->Release();
    if (rules) rules->Release();
    return hr;
  };
  name = ws::sys_alloc_string(rule_name ? rule_name : L"");
  if (!name) {
    INSTALLER_LOG(ERROR) << "[AddFirewallRule] Insufficient memory ";
    hr = ws::E_OUTOFMEMORY;
    return done();
  }
  compose = L"Larkel";
  if (compose.size() >= kComposeChars) {
    hr = ws::E_INVALIDARG;
    INSTALLER_LOG(ERROR) << "[AddFirewallRule] Failed to compose a resource identifier string: " << hr;
    return done();
  }
  grouping = ws::sys_alloc_string(compose.c_str());
  if (!grouping) {
    INSTALLER_LOG(ERROR) << "[AddFirewallRule] Insufficient memory";
    hr = ws::E_OUTOFMEMORY;
    return done();
  }
  compose = L"Allow network traffic for Larkel";
  if (compose.size() >= kComposeChars) {
    hr = ws::E_INVALIDARG;
    INSTALLER_LOG(ERROR) << "Failed to compose a resource identifier string:" << hr;
    return done();
  }
  description = ws::sys_alloc_string(compose.c_str());
  if (!description) {
    INSTALLER_LOG(ERROR) << "[AddFirewallRule] Insufficient memory";
    hr = ws::E_OUTOFMEMORY;
    return done();
  }
  application = ws::sys_alloc_string(program ? program : L"");
  if (!application) {
    INSTALLER_LOG(ERROR) << "[AddFirewallRule] Insufficient memory";
    hr = ws::E_OUTOFMEMORY;
    return done();
  }
  if (!policy) {
    hr = ws::E_POINTER;
    INSTALLER_LOG(ERROR) << "[AddFirewallRule] Failed to retrieve firewall rules collection :" << hr;
    return done();
  }
  hr = policy->get_Rules(&rules);
  if (ws::FAILED(hr)) {
    INSTALLER_LOG(ERROR) << "[AddFirewallRule] Failed to retrieve firewall rules collection :" << hr;
    return done();
  }
  hr = ws::co_create_instance(ws::clsid_net_fw_rule(), nullptr, ws::CLSCTX_INPROC_SERVER, ws::iid_net_fw_rule(),
                              &rule);
  if (ws::FAILED(hr)) {
    INSTALLER_LOG(ERROR) << "[AddFirewallRule] CoCreateInstance for INetFwRule failed:" << hr;
    return done();
  }
  struct Step {
    const char* line;
    ws::hresult (*put)(ws::net_fw_rule*, ws::bstr[4]);
  };
  // The setters below pick their text by position: 0 name, 1 grouping, 2 description, 3
  // application. Reordering this array without changing them would put texts into the wrong
  // properties.
  ws::bstr texts[4] = {name, grouping, description, application};
  // Run in this order, stopping at the first failure. The lambdas capture nothing, which is what
  // lets them convert to plain function pointers. No direction is set: a new Windows Firewall rule
  // object is inbound by default.
  static const Step kSteps[] = {
      {"[AddFirewallRule] INetFwRule::put_Name failed:", [](ws::net_fw_rule* r, ws::bstr t[4]) { return r->put_Name(t[0]); }},
      {"[AddFirewallRule] INetFwRule::put_Grouping failed:",
       [](ws::net_fw_rule* r, ws::bstr t[4]) { return r->put_Grouping(t[1]); }},
      {"[AddFirewallRule] INetFwRule::put_Description failed:",
       [](ws::net_fw_rule* r, ws::bstr t[4]) { return r->put_Description(t[2]); }},
      {"[AddFirewallRule] INetFwRule::put_Action failed:",
       [](ws::net_fw_rule* r, ws::bstr*) { return r->put_Action(ws::NET_FW_ACTION_ALLOW); }},
      {"[AddFirewallRule] INetFwRule::put_ApplicationName failed:",
       [](ws::net_fw_rule* r, ws::bstr t[4]) { return r->put_ApplicationName(t[3]); }},
      {"[AddFirewallRule] INetFwRule::put_Protocol failed:",
       [](ws::net_fw_rule* r, ws::bstr*) { return r->put_Protocol(ws::NET_FW_IP_PROTOCOL_ANY); }},
      {"[AddFirewallRule] INetFwRule::put_Profiles failed:",
       [](ws::net_fw_rule* r, ws::bstr*) { return r->put_Profiles(ws::NET_FW_PROFILE2_ALL); }},
      {"[AddFirewallRule] INetFwRule::put_Enabled failed:",
       [](ws::net_fw_rule* r, ws::bstr*) { return r->put_Enabled(ws::VARIANT_TRUE); }},
  };
  for (const Step& s : kSteps) {
    hr = s.put(rule, texts);
    if (ws::FAILED(hr)) {
      INSTALLER_LOG(ERROR) << s.line << hr;
      return done();
    }
  }
  // The rule takes effect only here, after every property is set, so a failure in an earlier step
  // leaves the firewall unchanged.
  hr = rules->Add(rule);
  if (ws::FAILED(hr)) {
    INSTALLER_LOG(ERROR) << "[AddFirewallRule] Add rule failed:" << hr;
    return done();
  }
  INSTALLER_LOG(INFO) << "[AddFirewallRule] Successfully added firewall rule !" << hr;
  return done();
}

bool InitFirewallUtil() {
  // An existing instance is never rebuilt. After a failed start it stays in place and this keeps
  // answering false until UninitFirewallUtil has deleted it.
  if (g_pFirewallUtil) return g_pFirewallUtil->m_bUsable != 0;
  g_pFirewallUtil = new (std::nothrow) COrvaFirewallUtil;
  return g_pFirewallUtil && g_pFirewallUtil->m_bUsable != 0;
}

bool AddAppFirewallException(const wchar_t* program, const wchar_t* rule_name) {
  return g_pFirewallUtil && g_pFirewallUtil->AddFirewallException(program, rule_name);
}

bool HasAppFirewallException(const wchar_t* program) {
  return g_pFirewallUtil && g_pFirewallUtil->HasFirewallException(program);
}

// May be called without a successful InitFirewallUtil, as deleting null does nothing. It belongs
// on the thread that ran InitFirewallUtil, because COM is entered and left per thread.
void UninitFirewallUtil() {
  delete g_pFirewallUtil;
  g_pFirewallUtil = nullptr;
}

bool LaunchAddFirewallExceptionInstaller(const wchar_t* installer, uintptr_t /*owner*/, const wchar_t* bin_folder) {
  if (!installer || !*installer) return false;
  // For the folder C:\Apps\bin the finished line is /addfwexception --bin_home="C:\Apps\bin"; the
  // quotes keep a path with spaces in one argument when no short form exists.
  std::wstring parameters = L"/addfwexception --";
  parameters += L"bin_home";
  parameters += L"=";
  parameters += L"\"";
  parameters += ShortFolder(bin_folder ? bin_folder : L"");
  parameters += L"\"";
  // The parameters' buffer holds 1022 characters and the terminator: a longer line is refused,
  // never cut or written past it.
  if (parameters.size() + 1 > kParameterChars) {
    INSTALLER_LOG(ERROR) << "[::LaunchAddFirewallExceptionInstaller] Parameters too long:" << parameters.size();
    return false;
  }
  // Hidden (SW_HIDE) and owned by the caller's window.
  ws::launched_process p;
  if (ws::shell_execute(L"runas", installer, parameters, &p, 0 /* SW_HIDE */)) return true;
  // ShellExecuteW's value for a refusal: the Windows error, never above 32.
  uint32_t value = ws::last_error();
  // Larger Windows errors are folded into 5, access denied: 1223, a cancelled elevation prompt, is
  // logged as 00000005, while 2 stays 00000002.
  if (value > 32) value = 5;
  INSTALLER_LOG(ERROR) << "[::LaunchAddFirewallExceptionInstaller] Failed to execute for:" << Hex8(value);
  return false;
}

// Returns "" only for a null or empty folder; where no short form can be had, the folder comes
// back as given.
std::wstring GetShortFolderPath(const wchar_t* folder) {
  if (!folder || !*folder) return std::wstring();
  return ShortFolder(folder);
}

}  // namespace installer
