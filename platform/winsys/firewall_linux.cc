// The sandbox machine's Windows Firewall (see winsys.h): NetFwPolicy2, its rules collection and
// NetFwRule over <root>/firewall.ini.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/winsys/root_lock.h"
#include "platform/winsys/winsys.h"

namespace plat::winsys {
namespace detail {
bool com_initialized();  // shell_link_linux.cc
}  // namespace detail
namespace {

std::string store_path() { return paths::join(root(), "firewall.ini"); }

// Values are one line: '\' and line breaks are escaped.
std::string escape(const std::wstring& w) {
  std::string s = text::wide_to_utf8(w), out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::wstring unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += s[i];
    }
  }
  return text::utf8_to_wide(out);
}

std::vector<fw_rule_fields> read_rules() {
  std::vector<fw_rule_fields> rules;
  std::ifstream in(store_path());
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("[rule.", 0) == 0) {
      rules.emplace_back();
      continue;
    }
    size_t eq = line.find('=');
    if (rules.empty() || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    fw_rule_fields& r = rules.back();
    auto num = [&] { return static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10)); };
    if (key == "Name") r.name = unescape(value);
    else if (key == "Description") r.description = unescape(value);
    else if (key == "ApplicationName") r.application = unescape(value);
    else if (key == "Grouping") r.grouping = unescape(value);
    else if (key == "Direction") r.direction = num();
    else if (key == "Action") r.action = num();
    else if (key == "Protocol") r.protocol = num();
    else if (key == "Profiles") r.profiles = num();
    else if (key == "Enabled") r.enabled = num() != 0;
  }
  return rules;
}

bool write_rules(const std::vector<fw_rule_fields>& rules) {
  if (root().empty()) return false;
  std::ostringstream out;
  for (size_t i = 0; i < rules.size(); ++i) {
    const fw_rule_fields& r = rules[i];
    out << "[rule." << (i + 1) << "]\nName=" << escape(r.name) << "\nDescription=" << escape(r.description)
        << "\nApplicationName=" << escape(r.application) << "\nGrouping=" << escape(r.grouping)
        << "\nDirection=" << r.direction << "\nAction=" << r.action << "\nProtocol=" << r.protocol
        << "\nProfiles=" << r.profiles << "\nEnabled=" << (r.enabled ? 1 : 0) << "\n";
  }
  const std::string path = store_path(), part = path + ".part";
  {
    std::ofstream f(part, std::ios::trunc);
    f << out.str();
    if (!f.flush()) return false;
  }
  return std::rename(part.c_str(), path.c_str()) == 0;
}

hresult injected(const char* call) { return static_cast<hresult>(injected_failure(call)); }

bool elevated() {
  identity_t id;
  return current_identity(&id) && id.elevated;
}

hresult put_text(std::wstring* field, bstr v) {
  *field = v ? std::wstring(v, sys_string_len(v)) : std::wstring();
  return S_OK;
}

hresult get_text(const std::wstring& field, bool set, bstr* v) {
  if (!v) return E_POINTER;
  *v = set ? sys_alloc_string_len(field.data(), static_cast<uint32_t>(field.size())) : nullptr;
  return S_OK;
}

}  // namespace

uint32_t net_fw_rule::AddRef() { return ++refs_; }
uint32_t net_fw_rule::Release() {
  uint32_t left = --refs_;
  if (!left) delete this;
  return left;
}
hresult net_fw_rule::put_Name(bstr v) { return put_text(&fields.name, v); }
hresult net_fw_rule::put_Description(bstr v) { return put_text(&fields.description, v); }
hresult net_fw_rule::put_ApplicationName(bstr v) {
  has_application = v != nullptr;
  return put_text(&fields.application, v);
}
hresult net_fw_rule::put_Grouping(bstr v) { return put_text(&fields.grouping, v); }
hresult net_fw_rule::put_Direction(int32_t v) {
  if (v != NET_FW_RULE_DIR_IN && v != NET_FW_RULE_DIR_OUT) return E_INVALIDARG;
  fields.direction = v;
  return S_OK;
}
hresult net_fw_rule::put_Action(int32_t v) {
  if (v != NET_FW_ACTION_ALLOW && v != NET_FW_ACTION_BLOCK) return E_INVALIDARG;
  fields.action = v;
  return S_OK;
}
hresult net_fw_rule::put_Protocol(int32_t v) {
  if (v < 0 || v > NET_FW_IP_PROTOCOL_ANY) return E_INVALIDARG;
  fields.protocol = v;
  return S_OK;
}
hresult net_fw_rule::put_Profiles(int32_t v) {
  fields.profiles = v;
  return S_OK;
}
hresult net_fw_rule::put_Enabled(int16_t v) {
  fields.enabled = v != VARIANT_FALSE;
  return S_OK;
}
hresult net_fw_rule::get_Name(bstr* v) { return get_text(fields.name, !fields.name.empty(), v); }
hresult net_fw_rule::get_ApplicationName(bstr* v) { return get_text(fields.application, has_application, v); }
hresult net_fw_rule::get_Action(int32_t* v) {
  if (!v) return E_POINTER;
  *v = fields.action;
  return S_OK;
}
hresult net_fw_rule::get_Enabled(int16_t* v) {
  if (!v) return E_POINTER;
  *v = fields.enabled ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

hresult enum_variant::Next(uint32_t count, variant* out, uint32_t* fetched) {
  if (fetched) *fetched = 0;
  if (hresult hr = injected("Next")) return hr;
  if (!out || count == 0) return E_INVALIDARG;
  if (next >= rows.size()) return S_FALSE;
  auto* rule = new net_fw_rule;
  rule->fields = rows[next++];
  rule->has_application = !rule->fields.application.empty();
  variant_init(out);
  out->vt = VT_DISPATCH;
  out->punkVal = rule;
  if (fetched) *fetched = 1;
  return S_OK;
}
uint32_t enum_variant::Release() {
  delete this;
  return 0;
}

hresult net_fw_rules::get_Count(int32_t* count) {
  if (hresult hr = injected("get_Count")) return hr;
  if (!count) return E_POINTER;
  detail::root_lock lock("firewall");
  *count = static_cast<int32_t>(read_rules().size());
  return S_OK;
}
hresult net_fw_rules::get__NewEnum(enum_variant** out) {
  if (hresult hr = injected("get__NewEnum")) return hr;
  if (!out) return E_POINTER;
  detail::root_lock lock("firewall");
  *out = new enum_variant;
  (*out)->rows = read_rules();
  return S_OK;
}
hresult net_fw_rules::Add(net_fw_rule* rule) {
  if (hresult hr = injected("Add")) return hr;
  if (!rule) return E_POINTER;
  if (!elevated()) return E_ACCESSDENIED;
  detail::root_lock lock("firewall");
  std::vector<fw_rule_fields> rules = read_rules();
  rules.push_back(rule->fields);
  return write_rules(rules) ? S_OK : E_FAIL;
}
hresult net_fw_rules::Remove(bstr name) {
  if (hresult hr = injected("Remove")) return hr;
  if (!elevated()) return E_ACCESSDENIED;
  std::wstring n = name ? std::wstring(name, sys_string_len(name)) : std::wstring();
  detail::root_lock lock("firewall");
  std::vector<fw_rule_fields> rules = read_rules(), kept;
  for (auto& r : rules) {
    if (!text::equal_nocase(r.name, n)) kept.push_back(std::move(r));
  }
  return write_rules(kept) ? S_OK : E_FAIL;
}
uint32_t net_fw_rules::Release() {
  delete this;
  return 0;
}

hresult net_fw_policy2::get_Rules(net_fw_rules** out) {
  if (hresult hr = injected("get_Rules")) return hr;
  if (!out) return E_POINTER;
  *out = new net_fw_rules;
  return S_OK;
}
uint32_t net_fw_policy2::Release() {
  delete this;
  return 0;
}

hresult co_create_instance(const guid_t& clsid, void* /*outer*/, uint32_t /*context*/, const guid_t& iid,
                           net_fw_policy2** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != clsid_net_fw_policy2() || iid != iid_net_fw_policy2()) return E_NOINTERFACE;
  if (hresult hr = injected("CoCreateInstance")) return hr;
  if (!detail::com_initialized()) return CO_E_NOTINITIALIZED;
  *out = new net_fw_policy2;
  return S_OK;
}

hresult co_create_instance(const guid_t& clsid, void* /*outer*/, uint32_t /*context*/, const guid_t& iid,
                           net_fw_rule** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != clsid_net_fw_rule() || iid != iid_net_fw_rule()) return E_NOINTERFACE;
  if (hresult hr = injected("CoCreateInstance")) return hr;
  if (!detail::com_initialized()) return CO_E_NOTINITIALIZED;
  *out = new net_fw_rule;
  return S_OK;
}

hresult variant_change_type(variant* dest, const variant* src, uint16_t /*flags*/, uint16_t vt) {
  if (!dest || !src) return E_POINTER;
  if (vt != VT_DISPATCH || src->vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
  if (dest != src) *dest = *src;
  return S_OK;
}

std::vector<fw_rule_fields> firewall_rules() {
  detail::root_lock lock("firewall");
  return read_rules();
}

bool write_firewall_rules(const std::vector<fw_rule_fields>& rules) {
  detail::root_lock lock("firewall");
  return write_rules(rules);
}

}  // namespace plat::winsys
