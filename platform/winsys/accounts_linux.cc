// The sandbox machine's accounts and profiles (NetUser*, GetUserNameW, the profile list of WMI),
// its mounted registry hives, its Windows Installer product table and process snapshots.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/winsys/root_lock.h"
#include "platform/winsys/winsys.h"



namespace plat::winsys {

namespace detail {
bool com_initialized();
}  // namespace detail

namespace {

using accounts_lock = detail::root_lock;

std::string read_table(const char* name) {
  std::string out;
  const std::string base = root();
  if (base.empty()) return out;
  int fd = ::open(paths::join(base, name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

bool write_table(const char* name, const std::string& body) {
  const std::string base = root();
  if (base.empty()) return false;
  const std::string path = paths::join(base, name);
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::vector<std::vector<std::string>> split_lines(const std::string& body) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(body);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    std::vector<std::string> fields;
    size_t pos = 0;
    for (;;) {
      size_t tab = line.find('\t', pos);
      fields.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
      if (tab == std::string::npos) break;
      pos = tab + 1;
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

void append_msi_log(const std::string& line) {
  const std::string base = root();
  if (base.empty()) return;
  int fd = ::open(paths::join(base, "msi.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);
  const std::string l = line + "\n";
  ssize_t unused = ::write(fd, l.data(), l.size());
  (void)unused;
  ::close(fd);
}

bool local_server(const wchar_t* server) { return server == nullptr || *server == L'\0'; }

// One malloc'd block: the records, then their texts; freed by net_api_buffer_free.
class net_block {
 public:
  // Room for n records of the type, before the texts.
  template <typename Rec>
  void records(size_t n) {
    rec_size_ = sizeof(Rec) * n;
  }
  size_t add_text(const std::wstring& t) {
    size_t at = texts_.size();
    texts_.append(t);
    texts_.push_back(L'\0');
    return at;
  }
  // Allocates the block and gives the base of the texts.
  uint8_t* finish(wchar_t** texts) {
    uint8_t* p = static_cast<uint8_t*>(std::calloc(1, rec_size_ + texts_.size() * sizeof(wchar_t) + 1));
    if (!p) return nullptr;
    *texts = reinterpret_cast<wchar_t*>(p + rec_size_);
    std::memcpy(*texts, texts_.data(), texts_.size() * sizeof(wchar_t));
    return p;
  }

 private:
  size_t rec_size_ = 0;
  std::wstring texts_;
};

std::atomic<uint32_t> g_enum_limit{0};

std::vector<user_t> accounts() {
  std::vector<user_t> out;
  machine_t m;
  if (!load_machine(&m)) return out;
  for (user_t& u : m.users) {
    if (u.account) out.push_back(std::move(u));
  }
  return out;
}

}  // namespace

// ---- accounts ----

uint32_t net_user_enum(const wchar_t* server, uint32_t level, uint32_t filter, uint8_t** buffer,
                       uint32_t /*preferred_max_length*/, uint32_t* entries_read, uint32_t* total_entries,
                       uint32_t* resume_handle) {
  if (!buffer || !entries_read || !total_entries) return ERROR_INVALID_PARAMETER;
  *buffer = nullptr;
  *entries_read = 0;
  *total_entries = 0;
  if (!local_server(server) || level != 0 || filter != FILTER_NORMAL_ACCOUNT) return ERROR_INVALID_PARAMETER;
  const std::vector<user_t> all = accounts();
  const size_t start = resume_handle ? *resume_handle : 0;
  if (start > all.size()) return ERROR_INVALID_PARAMETER;
  size_t n = all.size() - start;
  if (const uint32_t limit = g_enum_limit.load(); limit != 0 && n > limit) n = limit;
  net_block block;
  block.records<user_info_0>(n);
  std::vector<size_t> at;
  for (size_t i = 0; i < n; ++i) at.push_back(block.add_text(all[start + i].name));
  wchar_t* texts = nullptr;
  uint8_t* p = block.finish(&texts);
  if (!p) return ERROR_NOT_ENOUGH_MEMORY;
  auto* recs = reinterpret_cast<user_info_0*>(p);
  for (size_t i = 0; i < n; ++i) recs[i].usri0_name = texts + at[i];
  *buffer = p;
  *entries_read = static_cast<uint32_t>(n);
  *total_entries = static_cast<uint32_t>(all.size() - start);
  const bool more = start + n < all.size();
  if (resume_handle) *resume_handle = more ? static_cast<uint32_t>(start + n) : 0;
  return more ? ERROR_MORE_DATA : NERR_Success;
}

void set_net_user_enum_limit_for_testing(uint32_t n) { g_enum_limit.store(n); }

uint32_t net_user_get_info(const wchar_t* server, std::wstring_view name, uint32_t level, uint8_t** buffer) {
  if (!buffer) return ERROR_INVALID_PARAMETER;
  *buffer = nullptr;
  if (!local_server(server) || (level != 1 && level != 23)) return ERROR_INVALID_PARAMETER;
  const user_t* u = nullptr;
  const std::vector<user_t> all = accounts();
  for (const user_t& x : all) {
    if (text::equal_nocase(x.name, name)) u = &x;
  }
  if (!u) return NERR_UserNotFound;
  net_block block;
  const size_t name_at = block.add_text(u->name);
  wchar_t* texts = nullptr;
  if (level == 1) {
    block.records<user_info_1>(1);
    uint8_t* p = block.finish(&texts);
    if (!p) return ERROR_NOT_ENOUGH_MEMORY;
    auto* r = reinterpret_cast<user_info_1*>(p);
    r->usri1_name = texts + name_at;
    r->usri1_priv = u->administrator ? USER_PRIV_ADMIN : USER_PRIV_USER;
    *buffer = p;
  } else {
    const size_t sid_at = block.add_text(u->sid);
    block.records<user_info_23>(1);
    uint8_t* p = block.finish(&texts);
    if (!p) return ERROR_NOT_ENOUGH_MEMORY;
    auto* r = reinterpret_cast<user_info_23*>(p);
    r->usri23_name = texts + name_at;
    r->usri23_user_sid = texts + sid_at;
    *buffer = p;
  }
  return NERR_Success;
}

uint32_t net_api_buffer_free(void* buffer) {
  std::free(buffer);
  return NERR_Success;
}

bool get_user_name(std::wstring* out) {
  if (!out) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::wstring sid;
  if (!thread_impersonation(&sid)) {
    identity_t id;
    if (!current_identity(&id)) {
      set_last_error(ERROR_ACCESS_DENIED);
      return false;
    }
    sid = id.sid;
  }
  machine_t m;
  const user_t* u = load_machine(&m) ? m.find_by_sid(sid) : nullptr;
  if (!u) {
    set_last_error(ERROR_NONE_MAPPED);
    return false;
  }
  *out = u->name;
  set_last_error(0);
  return true;
}

std::wstring path_unquote_spaces(std::wstring_view path) {
  if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') return std::wstring(path.substr(1, path.size() - 2));
  return std::wstring(path);
}

bool path_is_network_path(std::wstring_view path) {
  return path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
}

// ---- mounted hives ----

std::vector<mounted_hive> mounted_hives() {
  std::vector<mounted_hive> out;
  for (const auto& f : split_lines(read_table("hives"))) {
    if (f.size() >= 2) out.push_back({text::utf8_to_wide(f[0]), text::utf8_to_wide(f[1])});
  }
  return out;
}

bool mount_hive(std::wstring_view key, std::wstring_view file) {
  if (key.empty() || file.empty()) return false;
  accounts_lock hold("hives");
  std::string body = read_table("hives");
  for (const mounted_hive& m : mounted_hives()) {
    if (text::equal_nocase(m.key, key)) return false;
  }
  body += text::wide_to_utf8(key) + "\t" + text::wide_to_utf8(file) + "\n";
  return write_table("hives", body);
}

bool unmount_hive(std::wstring_view key) {
  accounts_lock hold("hives");
  std::string body;
  bool found = false;
  for (const mounted_hive& m : mounted_hives()) {
    if (text::equal_nocase(m.key, key)) {
      found = true;
      continue;
    }
    body += text::wide_to_utf8(m.key) + "\t" + text::wide_to_utf8(m.file) + "\n";
  }
  return found && write_table("hives", body);
}

// ---- WMI ----

namespace detail {
bool shell_launcher_present();  // shell_launcher_linux.cc
hresult wmi_failure(uint32_t code);
hresult get_property(const wbem_class_object& o, std::wstring_view name, variant* value, int32_t* type,
                     int32_t* flavor);
}  // namespace detail
using detail::shell_launcher_present;

hresult wbem_class_object::Get(std::wstring_view name, int32_t /*flags*/, variant* value, int32_t* type,
                               int32_t* flavor) {
  if (!value) return E_INVALIDARG;
  if (uint32_t code = injected_failure("Get")) return detail::wmi_failure(code);
  variant_init(value);
  if (!class_name.empty()) return detail::get_property(*this, name, value, type, flavor);
  if (text::equal_nocase(name, L"SID") || text::equal_nocase(name, L"LocalPath")) {
    const std::wstring& t = text::equal_nocase(name, L"SID") ? sid : local_path;
    value->vt = VT_BSTR;
    value->bstrVal = sys_alloc_string(t.c_str());
  } else if (text::equal_nocase(name, L"Special")) {
    value->vt = VT_BOOL;
    value->boolVal = special ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    return WBEM_E_NOT_FOUND;
  }
  if (type) *type = value->vt;
  if (flavor) *flavor = 0;
  return S_OK;
}

uint32_t wbem_class_object::Release() {
  delete this;
  return 0;
}

hresult enum_wbem_class_object::Next(int32_t /*timeout*/, uint32_t count, wbem_class_object** objects,
                                     uint32_t* returned) {
  if (!objects || !returned || count == 0) return E_INVALIDARG;
  *returned = 0;
  if (uint32_t code = injected_failure("Next")) return static_cast<hresult>(code);
  if (next >= rows.size()) return WBEM_S_FALSE;
  objects[0] = new wbem_class_object(rows[next++]);
  *returned = 1;
  return count == 1 ? S_OK : WBEM_S_FALSE;
}

uint32_t enum_wbem_class_object::Release() {
  delete this;
  return 0;
}

hresult wbem_services::ExecQuery(const wchar_t* language, const wchar_t* query, int32_t /*flags*/, void* /*context*/,
                                 enum_wbem_class_object** out) {
  if (!out || !language || !query) return E_INVALIDARG;
  *out = nullptr;
  if (uint32_t code = injected_failure("ExecQuery")) return static_cast<hresult>(code);
  if (!name_space.empty()) return WBEM_E_INVALID_QUERY;
  if (!text::equal_nocase(std::wstring_view(language), L"WQL")) return static_cast<hresult>(0x80041018u);
  if (!text::equal_nocase(std::wstring_view(query), L"SELECT * FROM Win32_UserProfile")) return WBEM_E_INVALID_QUERY;
  auto* e = new enum_wbem_class_object;
  machine_t m;
  if (load_machine(&m)) {
    for (const user_t& u : m.users) {
      if (!u.wmi_profile) continue;
      wbem_class_object o;
      o.sid = u.sid;
      o.local_path = u.profile;
      o.special = u.special;
      e->rows.push_back(std::move(o));
    }
  }
  *out = e;
  return S_OK;
}

uint32_t wbem_services::Release() {
  delete this;
  return 0;
}

hresult wbem_locator::ConnectServer(const wchar_t* resource, const wchar_t*, const wchar_t*, const wchar_t*, int32_t,
                                    const wchar_t*, void*, wbem_services** out) {
  if (!out || !resource) return E_INVALIDARG;
  *out = nullptr;
  if (uint32_t code = injected_failure("ConnectServer")) return static_cast<hresult>(code);
  std::wstring_view ns(resource);
  if (text::equal_nocase(ns, L"root\\standardcimv2\\embedded") && shell_launcher_present()) {
    *out = new wbem_services;
    (*out)->name_space = L"root\\standardcimv2\\embedded";
    return S_OK;
  }
  if (!text::equal_nocase(ns, L"ROOT\\CIMV2")) return WBEM_E_INVALID_NAMESPACE;
  *out = new wbem_services;
  return S_OK;
}

uint32_t wbem_locator::Release() {
  delete this;
  return 0;
}

hresult co_create_instance(const guid_t& clsid, uint32_t /*context*/, const guid_t& iid, wbem_locator** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (uint32_t code = injected_failure("CoCreateInstance")) return static_cast<hresult>(code);
  if (!detail::com_initialized()) return CO_E_NOTINITIALIZED;
  if (clsid != clsid_wbem_locator()) return static_cast<hresult>(0x80040154u);  // REGDB_E_CLASSNOTREG
  if (iid != iid_wbem_locator()) return E_NOINTERFACE;
  *out = new wbem_locator;
  return S_OK;
}

hresult co_set_proxy_blanket(void* proxy, uint32_t, uint32_t, const wchar_t*, uint32_t, uint32_t, void*, uint32_t) {
  if (!proxy) return E_INVALIDARG;
  if (uint32_t code = injected_failure("CoSetProxyBlanket")) return static_cast<hresult>(code);
  return S_OK;
}

// ---- Windows Installer ----

namespace {
std::mutex g_ui_mu;
int g_ui_level = 5;  // INSTALLUILEVEL_BASIC

bool well_formed_guid(std::wstring_view t) {
  guid_t g;
  return SUCCEEDED(clsid_from_string(t, &g));
}
}  // namespace

std::vector<msi_product> msi_products() {
  std::vector<msi_product> out;
  for (const auto& f : split_lines(read_table("msi-products"))) {
    if (f.size() < 3) continue;
    msi_product p;
    p.product_code = text::utf8_to_wide(f[0]);
    p.upgrade_code = text::utf8_to_wide(f[1]);
    p.state = std::atoi(f[2].c_str());
    if (f.size() > 3) p.user_sid = text::utf8_to_wide(f[3]);
    out.push_back(std::move(p));
  }
  return out;
}

namespace {
bool store_products(const std::vector<msi_product>& products) {
  std::string body;
  for (const msi_product& p : products) {
    body += text::wide_to_utf8(p.product_code) + "\t" + text::wide_to_utf8(p.upgrade_code) + "\t" +
            std::to_string(p.state) + "\t" + text::wide_to_utf8(p.user_sid) + "\n";
  }
  return write_table("msi-products", body);
}
}  // namespace

bool write_msi_products(const std::vector<msi_product>& products) {
  accounts_lock hold("msi-products");
  return store_products(products);
}

int msi_set_internal_ui(int level, void* /*window*/) {
  std::lock_guard<std::mutex> hold(g_ui_mu);
  const int old = g_ui_level;
  if (level != INSTALLUILEVEL_NOCHANGE) g_ui_level = level;
  append_msi_log("MsiSetInternalUI\t" + std::to_string(level) + "\t" + std::to_string(old));
  return old;
}

namespace {
uint32_t enum_related(std::wstring_view upgrade, uint32_t index, std::wstring* product) {
  if (!well_formed_guid(upgrade)) return ERROR_INVALID_PARAMETER;
  uint32_t seen = 0;
  for (const msi_product& p : msi_products()) {
    if (p.state == INSTALLSTATE_ABSENT || !text::equal_nocase(p.upgrade_code, upgrade)) continue;
    if (seen++ == index) {
      *product = p.product_code;
      return 0;
    }
  }
  return ERROR_NO_MORE_ITEMS;
}
}  // namespace

uint32_t msi_enum_related_products_a(const char* upgrade_code, uint32_t, uint32_t index, char* product) {
  std::wstring found;
  uint32_t r = upgrade_code && product ? enum_related(text::utf8_to_wide(upgrade_code), index, &found)
                                       : ERROR_INVALID_PARAMETER;
  if (r == 0) {
    const std::string t = text::wide_to_utf8(found).substr(0, 38);
    std::memcpy(product, t.c_str(), t.size() + 1);
  }
  append_msi_log("MsiEnumRelatedProductsA\t" + std::string(upgrade_code ? upgrade_code : "") + "\t" +
                 std::to_string(index) + "\t" + std::to_string(r));
  return r;
}

uint32_t msi_enum_related_products_w(const wchar_t* upgrade_code, uint32_t, uint32_t index, wchar_t* product) {
  std::wstring found;
  uint32_t r = upgrade_code && product ? enum_related(upgrade_code, index, &found) : ERROR_INVALID_PARAMETER;
  if (r == 0) {
    const std::wstring t = found.substr(0, 38);
    std::wmemcpy(product, t.c_str(), t.size() + 1);
  }
  append_msi_log("MsiEnumRelatedProductsW\t" + (upgrade_code ? text::wide_to_utf8(upgrade_code) : std::string()) + "\t" +
                 std::to_string(index) + "\t" + std::to_string(r));
  return r;
}

int msi_query_product_state_w(const wchar_t* product) {
  int state = INSTALLSTATE_UNKNOWN;
  if (product) {
    for (const msi_product& p : msi_products()) {
      if (text::equal_nocase(p.product_code, product) && p.state != INSTALLSTATE_ABSENT) state = p.state;
    }
  }
  append_msi_log("MsiQueryProductStateW\t" + (product ? text::wide_to_utf8(product) : std::string()) + "\t" +
                 std::to_string(state));
  return state;
}

uint32_t msi_configure_product_a(const char* product, int install_level, int install_state) {
  uint32_t r = 0;
  const std::wstring code = product ? text::utf8_to_wide(product) : std::wstring();
  {
    accounts_lock hold("msi-products");
    std::vector<msi_product> all = msi_products();
    msi_product* found = nullptr;
    for (msi_product& p : all) {
      if (text::equal_nocase(p.product_code, code) && p.state != INSTALLSTATE_ABSENT) found = &p;
    }
    identity_t id;
    if (!product || !well_formed_guid(code)) {
      r = ERROR_INVALID_PARAMETER;
    } else if (!found) {
      r = ERROR_UNKNOWN_PRODUCT;
    } else if (!current_identity(&id) || !id.elevated) {
      r = ERROR_INSTALL_FAILURE;
    } else if (install_state == INSTALLSTATE_ABSENT) {
      found->state = INSTALLSTATE_ABSENT;
      if (!store_products(all)) r = ERROR_INSTALL_FAILURE;
    } else if (install_state != INSTALLSTATE_DEFAULT) {
      r = ERROR_INVALID_PARAMETER;
    }
  }
  append_msi_log("MsiConfigureProductA\t" + text::wide_to_utf8(code) + "\t" + std::to_string(install_level) + "\t" +
                 std::to_string(install_state) + "\t" + std::to_string(r));
  return r;
}

// ---- process snapshots ----

namespace {
struct snapshot {
  uint16_t generation = 0;
  bool used = false;
  std::vector<std::pair<uint32_t, std::wstring>> entries;
  size_t next = 0;
};
std::mutex g_snap_mu;
std::vector<snapshot>& snapshots() {
  static auto* v = new std::vector<snapshot>;
  return *v;
}
snapshot* find_snapshot(snapshot_handle h) {
  const size_t i = h & 0xFFFF;
  auto& v = snapshots();
  if (i == 0 || i > v.size() || !v[i - 1].used || v[i - 1].generation != (h >> 16)) return nullptr;
  return &v[i - 1];
}
bool fill_entry(snapshot* s, process_entry32w* e) {
  if (!e || e->dw_size != kProcessEntry32WSize) {
    set_last_error(ERROR_BAD_LENGTH);
    return false;
  }
  if (s->next >= s->entries.size()) {
    set_last_error(ERROR_NO_MORE_FILES);
    return false;
  }
  const auto& [pid, name] = s->entries[s->next++];
  *e = process_entry32w{};
  e->dw_size = kProcessEntry32WSize;
  e->th32_process_id = pid;
  e->cnt_threads = 1;
  const size_t n = std::min<size_t>(name.size(), 259);
  std::wmemcpy(e->sz_exe_file, name.data(), n);
  e->sz_exe_file[n] = L'\0';
  set_last_error(0);
  return true;
}
}  // namespace

snapshot_handle create_toolhelp32_snapshot(uint32_t flags, uint32_t /*pid*/) {
  if (!(flags & TH32CS_SNAPPROCESS)) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (uint32_t code = injected_failure("CreateToolhelp32Snapshot")) {
    set_last_error(code);
    return 0;
  }
  snapshot s;
  s.entries.emplace_back(0, L"[System Process]");
  for (uint32_t pid : enum_processes()) {
    process_record r;
    if (pid == 0 || !query_process(pid, &r)) continue;
    const size_t cut = r.image.find_last_of(L"\\/");
    s.entries.emplace_back(pid, cut == std::wstring::npos ? r.image : r.image.substr(cut + 1));
  }
  std::lock_guard<std::mutex> hold(g_snap_mu);
  auto& v = snapshots();
  size_t i = 0;
  while (i < v.size() && v[i].used) ++i;
  if (i == v.size()) v.emplace_back();
  if (i >= 0xFFFF) return 0;
  uint16_t gen = static_cast<uint16_t>(v[i].generation + 1);
  if (gen == 0) gen = 1;
  s.generation = gen;
  s.used = true;
  v[i] = std::move(s);
  set_last_error(0);
  return (static_cast<uint32_t>(gen) << 16) | static_cast<uint32_t>(i + 1);
}

bool process32_first_w(snapshot_handle h, process_entry32w* entry) {
  std::lock_guard<std::mutex> hold(g_snap_mu);
  snapshot* s = find_snapshot(h);
  if (!s) {
    set_last_error(ERROR_INVALID_HANDLE);
    return false;
  }
  s->next = 0;
  return fill_entry(s, entry);
}

bool process32_next_w(snapshot_handle h, process_entry32w* entry) {
  std::lock_guard<std::mutex> hold(g_snap_mu);
  snapshot* s = find_snapshot(h);
  if (!s) {
    set_last_error(ERROR_INVALID_HANDLE);
    return false;
  }
  return fill_entry(s, entry);
}

bool close_snapshot(snapshot_handle h) {
  std::lock_guard<std::mutex> hold(g_snap_mu);
  snapshot* s = find_snapshot(h);
  if (!s) {
    set_last_error(ERROR_INVALID_HANDLE);
    return false;
  }
  s->used = false;
  s->entries.clear();
  return true;
}

}  // namespace plat::winsys


