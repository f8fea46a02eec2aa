// The sandbox machine's system facets: LSA secrets, LogonUserW (PAM or crypt hashes), sessions,
// power schemes and the powercfg stand-in, the local group policy object and the service table.
#include <crypt.h>
#include <fcntl.h>
#include <security/pam_appl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/winsys/root_lock.h"
#include "platform/winsys/winsys.h"

namespace plat::winsys {

namespace detail {
// Declared by hand, so these signatures must stay in step with the definitions in the files named
// beside them.
void set_last_error(uint32_t code);  // winsys_linux.cc
bool read_whole_file(const std::string& path, std::string* out);  // winsys_linux.cc
bool com_initialized();              // shell_link_linux.cc
}  // namespace detail

namespace {

namespace reg = plat::registry;

// Records the error and returns false, so a bool function can fail with one return statement.
// Functions that return a handle write `return system_fail(code), 0;`, where the comma operator
// drops the false and yields the null handle.
bool system_fail(uint32_t code) {
  detail::set_last_error(code);
  return false;
}

// Clears the last error too, so a code left by an earlier failed call is not mistaken for the
// result of this one.
bool succeed() {
  detail::set_last_error(0);
  return true;
}

// Guards the map of injected failures. injected_failure() copies the code out and releases the
// mutex before it returns, so the caller holds nothing while it acts on the code.
std::mutex g_inject_mu;
// Allocated once and never deleted, so the map is still usable while other static objects are
// being destroyed. The transparent std::less<> lets find() take a string_view without building a
// std::string.
std::map<std::string, uint32_t, std::less<>>& injections() {
  static auto* m = new std::map<std::string, uint32_t, std::less<>>;
  return *m;
}

using facet_lock = detail::root_lock;

// An identity that cannot be read counts as not elevated, so the callers refuse the privileged
// operation in that case.
bool elevated_process() {
  identity_t id;
  return current_identity(&id) && id.elevated;
}

// Adds one line to a log under the sandbox root. The record is best effort: with no root, or when
// the file cannot be opened, it is dropped and the caller is not told.
void append_line(const char* file, const std::string& line) {
  const std::string base = root();
  if (base.empty()) return;
  // O_APPEND places each write at the current end of the file, and the exclusive flock keeps
  // writers that use this function from interleaving. Closing the descriptor releases the lock.
  int fd = ::open(paths::join(base, file).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);
  // The newline is joined first so that text and terminator go out in a single write.
  const std::string l = line + "\n";
  ssize_t unused = ::write(fd, l.data(), l.size());
  (void)unused;
  ::close(fd);
}

// A whole file; empty when it is missing or cannot be read.
std::string read_whole(const std::string& path) {
  std::string out;
  // Clearing the text means a failed read cannot hand the caller partial content.
  if (!detail::read_whole_file(path, &out)) out.clear();
  return out;
}

// Value of one hexadecimal digit in either letter case, or -1 for any other character, which
// clsid_from_string() uses to reject the text.
int hex_digit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// ---- handles of this process (LSA policies, service handles) ----

struct sc_entry {
  // True for an entry made by open_sc_manager(), false for one made by open_service(). The two
  // kinds share one table, so every user of a handle has to test this flag before relying on the
  // name.
  bool manager = false;
  std::wstring name;
  // The rights granted at opening; service_of() compares later requests with these and does not
  // look at the caller's identity again.
  uint32_t access = 0;
};

// Guards both handle tables and the counter. It is held only for the table access itself and is
// released before a facet lock is taken, so the two kinds of lock are never nested; keep it that
// way to avoid a lock-order deadlock.
std::mutex g_handle_mu;
// Shared by the policy and service tables, so a number given out by one is not also live in the
// other. It is incremented before use, which makes the first handle 0x101 and leaves 0 free to
// mean failure.
uint32_t g_next_handle = 0x100;
// Maps each open policy handle to whether it was opened with POLICY_CREATE_SECRET, which
// lsa_store_private_data() requires.
std::map<uint32_t, bool>& lsa_handles() {
  static auto* m = new std::map<uint32_t, bool>;
  return *m;
}
std::map<uint32_t, sc_entry>& sc_handles() {
  static auto* m = new std::map<uint32_t, sc_entry>;
  return *m;
}

// ---- power store ----

struct power_default {
  // One setting with its starting values. The positions in ac and dc must follow the order of the
  // schemes array in ensure_power_store(), because a single index walks all of them.
  guid_t subgroup, setting;
  uint32_t ac[3], dc[3];  // balanced, high performance, power saver
};

// Turns a GUID literal of this file into a value. The parse result is not passed on, so the
// literal has to be in the full 38-character braced form.
guid_t g(const wchar_t* text) {
  guid_t out;
  clsid_from_string(text, &out);
  return out;
}

// Built from root() on each call. Callers check that root() is not empty before they touch the
// store.
std::string power_file() { return paths::join(root(), "power.ini"); }

// The section name comes from string_from_guid(), which prints one fixed upper-case form, so a
// scheme finds the same section however its GUID was first typed.
std::string scheme_section(const guid_t& s) { return "scheme." + text::wide_to_utf8(string_from_guid(s)); }
// Key of one setting inside a scheme's section, in the form kind.{subgroup}.{setting}. The kind is
// "ac" or "dc", so mains and battery values sit side by side in one section.
std::string value_key(const char* kind, const guid_t& sub, const guid_t& set) {
  return std::string(kind) + "." + text::wide_to_utf8(string_from_guid(sub)) + "." +
         text::wide_to_utf8(string_from_guid(set));
}

// Writes the machine's first power store when there is none (under the facet lock).
void ensure_power_store() {
  // An existing file is left as it is, so values written through the power functions survive later
  // calls.
  struct stat st;
  if (::stat(power_file().c_str(), &st) == 0) return;
  const std::string f = power_file();
  const guid_t schemes[3] = {balanced_scheme(), high_performance_scheme(), power_saver_scheme()};
  const char* names[3] = {"Balanced", "High performance", "Power saver"};
  // Times are in seconds. Reading the display row by column, the power saver scheme (index 2)
  // starts with 300 on mains and 120 on battery; in the sleep row, high performance (index 1) has
  // 0 on mains, which stands for never.
  const power_default defaults[] = {
      // password on wake-up
      {g(L"{FEA3413E-7E05-4911-9A71-700331F1C294}"), g(L"{0E796BDB-100D-47D6-A2D5-F7D2DAA51F51}"), {1, 1, 1}, {1, 1, 1}},
      // display time-out
      {g(L"{7516B95F-F776-4464-8C53-06167F40CC99}"), g(L"{3C0BC021-C8A8-4E07-A973-6B14CBCB2B7E}"),
       {600, 900, 300}, {300, 600, 120}},
      // sleep time-out
      {g(L"{238C9FA8-0AAD-41ED-83F4-97BE242C8F20}"), g(L"{29F6C1DB-86DA-48C5-9FDB-F2B67B1F44DA}"),
       {1800, 0, 900}, {900, 3600, 600}},
  };
  // The first scheme, Balanced, starts out as the active one. The value is stored as GUID text,
  // which power_get_active_scheme() parses back.
  profile::write_string("power", std::string_view("active"),
                        std::string_view(text::wide_to_utf8(string_from_guid(schemes[0]))), f);
  for (int i = 0; i < 3; ++i) {
    const std::string sec = scheme_section(schemes[i]);
    profile::write_string(sec, std::string_view("name"), std::string_view(names[i]), f);
    // Writes each default twice per scheme, once under the "ac" key and once under the "dc" key,
    // so three settings give six keys in every scheme section.
    for (const power_default& d : defaults) {
      profile::write_string(sec, std::string_view(value_key("ac", d.subgroup, d.setting)),
                            std::string_view(std::to_string(d.ac[i])), f);
      profile::write_string(sec, std::string_view(value_key("dc", d.subgroup, d.setting)),
                            std::string_view(std::to_string(d.dc[i])), f);
    }
  }
}

// A scheme is present when its section has a non-empty name. The setting keys are not looked at,
// so a section without a name is treated as no scheme at all.
bool scheme_exists(const guid_t& s) {
  std::string name;
  return profile::get_string(scheme_section(s), "name", "", &name, 256, power_file()) > 0;
}

// Shared body of the AC and DC reads: kind selects the key prefix and call is the name under which
// a failure can be injected. The error code is the return value and the last error stays
// untouched, as with the other power functions.
uint32_t power_read(const char* kind, const char* call, const guid_t* scheme, const guid_t* subgroup,
                    const guid_t* setting, uint32_t* value) {
  if (uint32_t code = injected_failure(call)) return code;
  if (!scheme || !subgroup || !setting || !value) return ERROR_INVALID_PARAMETER;
  if (root().empty()) return ERROR_FILE_NOT_FOUND;
  // Taken before the store is created and held through the read, so creation, the scheme check and
  // the value lookup see one state of the file.
  facet_lock hold("power");
  ensure_power_store();
  if (!scheme_exists(*scheme)) return ERROR_FILE_NOT_FOUND;
  std::string v;
  // An empty default makes a missing key come back with length 0, which separates "not stored"
  // from a stored value of 0.
  if (profile::get_string(scheme_section(*scheme), value_key(kind, *subgroup, *setting), "", &v, 64, power_file()) == 0)
    return ERROR_FILE_NOT_FOUND;
  *value = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
  return 0;
}

// ---- service table ----

std::string service_file() { return paths::join(root(), "services.ini"); }

// Creates the table with its single service when the file does not exist yet. Callers hold the
// "services" facet lock, so two of them do not both find it missing and write it.
void ensure_service_table() {
  struct stat st;
  if (::stat(service_file().c_str(), &st) == 0) return;
  const std::string f = service_file();
  // Must match what service_section() builds for this service, since lookups by name go through
  // that function.
  const char* sec = "service.wuauserv";
  profile::write_string(sec, std::string_view("display_name"), std::string_view("Windows Update"), f);
  profile::write_string(sec, std::string_view("binary"),
                        std::string_view("C:\\Windows\\system32\\svchost.exe -k netsvcs -p"), f);
  profile::write_string(sec, std::string_view("type"), std::string_view("32"), f);
  profile::write_string(sec, std::string_view("error_control"), std::string_view("1"), f);
  profile::write_string(sec, std::string_view("start_type"), std::string_view("2"), f);
  profile::write_string(sec, std::string_view("state"), std::string_view("4"), f);
}

// Folding the case makes service names case-insensitive: two spellings that differ only in case
// lead to the same section.
std::string service_section(const std::wstring& name) { return "service." + text::fold_case(text::wide_to_utf8(name)); }

// The start_type key serves as the marker for a service, so a section without it is reported as
// not existing.
bool service_exists(const std::wstring& name) {
  std::string v;
  return profile::get_string(service_section(name), "start_type", "", &v, 32, service_file()) > 0;
}

// A missing key reads as 0, so the caller cannot tell it from a stored 0. Existence is settled
// earlier, in open_service().
uint32_t service_field(const std::wstring& name, const char* key) {
  return static_cast<uint32_t>(profile::get_int(service_section(name), key, 0, service_file()));
}

void set_service_field(const std::wstring& name, const char* key, uint32_t v) {
  profile::write_string(service_section(name), std::string_view(key), std::string_view(std::to_string(v)),
                        service_file());
}

// The live service handle with the rights asked, else the failure set.
bool service_of(sc_handle h, uint32_t needed, std::wstring* name) {
  // The mutex covers only the lookup. The name is copied out, so the caller can work on the table
  // file afterwards even if another thread closes the handle meanwhile.
  std::lock_guard<std::mutex> hold(g_handle_mu);
  auto it = sc_handles().find(h);
  // A manager handle is refused here as invalid, because it names no service.
  if (it == sc_handles().end() || it->second.manager) return system_fail(ERROR_INVALID_HANDLE);
  // Every requested bit must have been granted: a handle opened with 0x10 passes a request for
  // 0x10 but fails one for 0x30.
  if ((it->second.access & needed) != needed) return system_fail(ERROR_ACCESS_DENIED);
  *name = it->second.name;
  return true;
}

// Builds the status from the stored fields; the caller must hold the "services" lock. A null
// target is accepted, which lets control_service() be called without a status buffer.
void fill_status(const std::wstring& name, service_status* out) {
  if (!out) return;
  *out = service_status{};
  out->service_type = service_field(name, "type");
  out->current_state = service_field(name, "state");
  // A stopped service accepts no controls, so the mask is 0 in that state.
  out->controls_accepted = out->current_state == SERVICE_STOPPED ? 0 : 0x3;  // stop, pause and continue
}

// ---- PAM ----

struct pam_password {
  // Points at the caller's string and does not own it; pam_check() keeps the string alive until
  // the PAM session has ended.
  const std::string* text;
};

// PAM calls this back while authenticating and expects one response for each message. Each prompt,
// echoed or not, is answered with the password.
int conversation(int n, const struct pam_message** msg, struct pam_response** resp, void* data) {
  const auto* pw = static_cast<const pam_password*>(data);
  // PAM frees the array and the strings in it with free(), so they must come from the malloc
  // family. The zeroing by calloc leaves resp null for informational and error messages, which
  // need no answer.
  auto* out = static_cast<struct pam_response*>(std::calloc(static_cast<size_t>(n), sizeof(struct pam_response)));
  if (!out) return PAM_BUF_ERR;
  for (int i = 0; i < n; ++i) {
    if (msg[i]->msg_style == PAM_PROMPT_ECHO_OFF || msg[i]->msg_style == PAM_PROMPT_ECHO_ON) {
      // Each prompt gets its own copy, because PAM releases every response separately.
      out[i].resp = ::strdup(pw->text->c_str());
    }
  }
  *resp = out;
  return PAM_SUCCESS;
}

bool pam_check(const std::string& service, const std::string& account, const std::string& password) {
  // Both pw and conv live on this stack frame, which is enough because pam_end() runs before the
  // function returns.
  pam_password pw{&password};
  struct pam_conv conv = {conversation, &pw};
  pam_handle_t* h = nullptr;
  if (::pam_start(service.c_str(), account.c_str(), &conv, &h) != PAM_SUCCESS) return false;
  // The result is kept because pam_end() takes the final status of the session, and only
  // PAM_SUCCESS counts as a match.
  const int rc = ::pam_authenticate(h, PAM_SILENT);
  ::pam_end(h, rc);
  return rc == PAM_SUCCESS;
}

// Checks a password against a crypt hash by hashing it again with the stored hash as the setting,
// from which crypt takes method and salt; the right password reproduces the whole stored string.
bool hash_check(const std::string& hash, const std::string& password) {
  // Only hashes in the "$id$..." form are accepted. An empty field or a marker such as "!"
  // therefore matches no password, not even an empty one.
  if (hash.empty() || hash[0] != '$') return false;
  // The work area is large, so it goes on the heap; calloc also gives crypt_r the zeroed state it
  // needs before its first use.
  struct crypt_data* data = static_cast<struct crypt_data*>(std::calloc(1, sizeof(struct crypt_data)));
  if (!data) return false;
  const char* out = ::crypt_r(password.c_str(), hash.c_str(), data);
  // A result that starts with '*' is crypt's failure token. The comparison has to come before the
  // wipe below, because out points into data.
  const bool ok = out && out[0] != '*' && hash == out;
  ::explicit_bzero(data, sizeof(struct crypt_data));
  std::free(data);
  return ok;
}

}  // namespace

// ---- failure injection ----

void inject_failure_for_testing(std::string_view call, uint32_t code) {
  std::lock_guard<std::mutex> hold(g_inject_mu);
  // Code 0 removes the injection, since injected_failure() uses 0 for "nothing injected". Any
  // other code stays in force for every later call of that name until it is removed.
  if (code == 0) {
    auto it = injections().find(call);
    if (it != injections().end()) injections().erase(it);
  } else {
    injections()[std::string(call)] = code;
  }
}

// Called near the start of the emulated functions with the platform name of the call. The code is
// returned raw, and each caller turns it into its own kind of error: a last error, an ntstatus, an
// hresult or a plain return value.
uint32_t injected_failure(std::string_view call) {
  std::lock_guard<std::mutex> hold(g_inject_mu);
  auto it = injections().find(call);
  return it == injections().end() ? 0 : it->second;
}

// ---- GUIDs ----

bool guid_t::operator==(const guid_t& o) const {
  // The fields are compared one by one, so padding in the structure, if there is any, cannot
  // affect the result.
  return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && std::memcmp(data4, o.data4, 8) == 0;
}

// Strict parser for the braced form only. The target is written at the very end, so on failure it
// keeps its previous value.
hresult clsid_from_string(std::wstring_view t, guid_t* out) {
  if (!out) return E_INVALIDARG;
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (t.size() != 38 || t[0] != L'{' || t[37] != L'}' || t[9] != L'-' || t[14] != L'-' || t[19] != L'-' ||
      t[24] != L'-') {
    return CO_E_CLASSSTRING;
  }
  // Reads count digits starting at from into one number and stops at the first character that is
  // not a digit. The longest group has 12 digits, or 48 bits, which fits a uint64_t.
  auto hex = [&](size_t from, size_t count, uint64_t* v) {
    *v = 0;
    for (size_t i = from; i < from + count; ++i) {
      const int d = hex_digit(t[i]);
      if (d < 0) return false;
      *v = (*v << 4) | static_cast<uint64_t>(d);
    }
    return true;
  };
  uint64_t a, b, c, d, e;
  if (!hex(1, 8, &a) || !hex(10, 4, &b) || !hex(15, 4, &c) || !hex(20, 4, &d) || !hex(25, 12, &e))
    return CO_E_CLASSSTRING;
  guid_t r;
  r.data1 = static_cast<uint32_t>(a);
  r.data2 = static_cast<uint16_t>(b);
  r.data3 = static_cast<uint16_t>(c);
  // The last two groups are split into bytes in the order they are written. For a text ending in
  // "-A2D5-F7D2DAA51F51}", d is 0xA2D5 and gives 0xA2 and 0xD5; e then gives 0xF7 first (shift 40)
  // and 0x51 last (shift 0).
  r.data4[0] = static_cast<uint8_t>(d >> 8);
  r.data4[1] = static_cast<uint8_t>(d);
  for (int i = 0; i < 6; ++i) r.data4[2 + i] = static_cast<uint8_t>(e >> (8 * (5 - i)));
  *out = r;
  return S_OK;
}

std::wstring string_from_guid(const guid_t& x) {
  // The text always has 38 characters, so 40 leaves room for the terminator.
  wchar_t buf[40];
  std::swprintf(buf, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", x.data1, x.data2, x.data3, x.data4[0],
                x.data4[1], x.data4[2], x.data4[3], x.data4[4], x.data4[5], x.data4[6], x.data4[7]);
  return buf;
}

// Releases the scheme from power_get_active_scheme(), which is allocated with malloc. Returning
// null lets the caller clear its pointer in the same statement.
void* local_free(void* p) {
  std::free(p);
  return nullptr;
}

// ---- LSA ----

ntstatus lsa_open_policy(const wchar_t* system_name, uint32_t access, lsa_handle* out) {
  // The handle is zeroed before any other check, so a failed open leaves 0 behind, which is not a
  // valid handle.
  if (!out) return STATUS_INVALID_PARAMETER;
  *out = 0;
  if (uint32_t code = injected_failure("LsaOpenPolicy")) return static_cast<ntstatus>(code);
  if (system_name && *system_name) return STATUS_ACCESS_DENIED;  // only the local policy
  if (root().empty()) return STATUS_ACCESS_DENIED;
  // Elevation is needed only when the right to create secrets is asked for; without that right the
  // policy still opens, but storing through it is denied.
  if ((access & POLICY_CREATE_SECRET) && !elevated_process()) return STATUS_ACCESS_DENIED;
  std::lock_guard<std::mutex> hold(g_handle_mu);
  *out = ++g_next_handle;
  lsa_handles()[*out] = (access & POLICY_CREATE_SECRET) != 0;
  return STATUS_SUCCESS;
}

// Stores, replaces or, with null data, deletes one secret, kept as a file in the "lsa" folder. The
// lengths in both strings are byte counts of 16-bit units, so a length of 8 means four characters.
ntstatus lsa_store_private_data(lsa_handle h, const lsa_unicode_string* name, const lsa_unicode_string* data) {
  bool may_create = false;
  {
    // The right is copied out in this short scope so that the handle mutex is free again before
    // the facet lock and the file work.
    std::lock_guard<std::mutex> hold(g_handle_mu);
    auto it = lsa_handles().find(h);
    if (it == lsa_handles().end()) return STATUS_INVALID_HANDLE;
    may_create = it->second;
  }
  if (uint32_t code = injected_failure("LsaStorePrivateData")) return static_cast<ntstatus>(code);
  // An odd length cannot be a whole number of 16-bit units, and a length above the maximum marks a
  // malformed string.
  if (!name || !name->buffer || name->length == 0 || (name->length & 1) || name->length > name->maximum_length)
    return STATUS_INVALID_PARAMETER;
  std::string file_name;
  for (size_t i = 0; i < name->length / 2u; ++i) {
    const wchar_t c = name->buffer[i];
    // The name becomes a file name, so it is limited to characters that form a single path
    // component: no slash, and no dot in first place, which rules out "." and "..". All of them
    // are ASCII, so the cast to char below loses nothing.
    const bool fine = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'$' ||
                      c == L'_' || c == L'-' || (c == L'.' && i > 0);
    if (!fine) return STATUS_INVALID_PARAMETER;
    file_name += static_cast<char>(c);
  }
  if (!may_create) return STATUS_ACCESS_DENIED;
  facet_lock hold("lsa");
  const std::string dir = paths::join(root(), "lsa");
  paths::create_directory_chain(dir, 0700);
  const std::string path = paths::join(dir, file_name);
  if (!data) {
    // Deleting a secret that does not exist counts as success.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return STATUS_ACCESS_DENIED;
    return STATUS_SUCCESS;
  }
  // Zero-length data with a null buffer is allowed and stores an empty secret, which differs from
  // null data, the request to delete.
  if ((data->length & 1) || (data->length && !data->buffer)) return STATUS_INVALID_PARAMETER;
  std::string bytes = text::wide_to_utf16le(std::wstring_view(data->buffer ? data->buffer : L"", data->length / 2u));
  // The new value is written to a temporary file and then renamed over the old one, so a reader
  // sees either the whole old secret or the whole new one. The sync before the rename keeps the
  // new name from pointing at unwritten content after a crash.
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return STATUS_ACCESS_DENIED;
  // A short write counts as failure; the temporary file is then removed and the previous secret
  // stays in place.
  const bool ok = bytes.empty() || ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::fsync(fd);
  ::close(fd);
  ::explicit_bzero(bytes.data(), bytes.size());
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return STATUS_ACCESS_DENIED;
  }
  return STATUS_SUCCESS;
}

ntstatus lsa_close(lsa_handle h) {
  std::lock_guard<std::mutex> hold(g_handle_mu);
  // erase() returns the number of entries removed, so closing the same handle twice gives
  // STATUS_INVALID_HANDLE the second time.
  return lsa_handles().erase(h) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}

uint32_t lsa_nt_status_to_win_error(ntstatus status) {
  switch (status) {
    case STATUS_SUCCESS: return 0;
    case STATUS_ACCESS_DENIED: return ERROR_ACCESS_DENIED;
    case STATUS_INVALID_HANDLE: return ERROR_INVALID_HANDLE;
    case STATUS_INVALID_PARAMETER: return ERROR_INVALID_PARAMETER;
    case STATUS_OBJECT_NAME_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
    // Also reached by injected status codes that have no case above.
    default: return 317;  // ERROR_MR_MID_NOT_FOUND
  }
}

// Returns the stored bytes as they are, in UTF-16LE: a four-character secret yields eight bytes.
// An empty secret gives true with no bytes, a missing one gives false.
bool read_secret_for_testing(std::wstring_view name, std::vector<uint8_t>* bytes) {
  const std::string path = paths::join(paths::join(root(), "lsa"), text::wide_to_utf8(name));
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string body = read_whole(path);
  bytes->assign(body.begin(), body.end());
  return true;
}

// ---- log-on ----

bool logon_user(std::wstring_view user, std::wstring_view domain, std::wstring_view password, uint32_t type,
                uint32_t provider, token_handle* out) {
  // Cleared before the checks, so that a failed log-on leaves no stale token in the caller's
  // variable.
  if (out) *out = 0;
  if (!out || type != LOGON32_LOGON_INTERACTIVE || provider != LOGON32_PROVIDER_DEFAULT)
    return system_fail(ERROR_INVALID_PARAMETER);
  if (uint32_t code = injected_failure("LogonUserW")) return system_fail(code);
  machine_t m;
  if (!load_machine(&m)) return system_fail(ERROR_LOGON_FAILURE);
  const user_t* found = nullptr;
  for (const user_t& u : m.users) {
    // The first user whose name and domain both fit is taken. The domain may be empty, ".", the
    // computer name or the user's own domain, so a local account can be addressed in four ways.
    if (!text::equal_nocase(u.name, user)) continue;
    if (domain.empty() || domain == L"." || text::equal_nocase(domain, m.computer_name) ||
        text::equal_nocase(domain, u.domain)) {
      found = &u;
      break;
    }
  }
  // An unknown user gets the same error as a wrong password below, so the result does not tell the
  // two apart.
  if (!found) return system_fail(ERROR_LOGON_FAILURE);
  std::string secret = text::wide_to_utf8(password);
  bool right = false;
  // An account linked to PAM is checked there and nowhere else; its password_hash is not used as a
  // second chance.
  if (!found->pam_account.empty()) {
    std::string service;
    profile::get_string("machine", "pam_service", "login", &service, 256, paths::join(root(), "machine.ini"));
    right = pam_check(service, found->pam_account, secret);
  } else {
    right = hash_check(found->password_hash, secret);
  }
  ::explicit_bzero(secret.data(), secret.size());
  if (!right) return system_fail(ERROR_LOGON_FAILURE);
  // This comes after the password check, so the restriction is reported only when the empty
  // password was the right one. It applies when the registry value exists as a DWORD equal to 1.
  if (password.empty()) {
    reg::key_t k;
    if (reg::open_key(reg::hive::local_machine, "SYSTEM\\CurrentControlSet\\Control\\Lsa",
                      reg::key_read | reg::key_wow64_64, &k) == reg::ok) {
      uint32_t type_read = 0, limit = 0, size = 4;
      const bool read = reg::query_value(k, "LimitBlankPasswordUse", &type_read, &limit, &size) == reg::ok;
      reg::close_key(&k);
      if (read && type_read == reg::reg_dword && limit == 1) return system_fail(ERROR_ACCOUNT_RESTRICTION);
    }
  }
  // On failure no error is set here; whatever token_for_user() left as the last error stays.
  if (!token_for_user(found->sid, false, out)) return false;
  return succeed();
}

// ---- sessions ----

int get_system_metrics(int index) {
  // Only the remote-session metric is modelled; other indices return 0, as does a machine
  // description that cannot be loaded.
  if (index != SM_REMOTESESSION) return 0;
  machine_t m;
  return load_machine(&m) && m.remote_session ? 1 : 0;
}

bool process_id_to_session_id(uint32_t pid, uint32_t* session) {
  if (!session) return system_fail(ERROR_INVALID_PARAMETER);
  // Process id 0 stands for the calling process, whose session comes from its identity and not
  // from a process record.
  if (pid == 0 || pid == static_cast<uint32_t>(::getpid())) {
    identity_t id;
    if (!current_identity(&id)) return system_fail(ERROR_ACCESS_DENIED);
    *session = id.session;
    return succeed();
  }
  process_record r;
  if (!query_process(pid, &r)) return system_fail(ERROR_INVALID_PARAMETER);
  *session = r.session;
  return succeed();
}

bool wts_query_session_information(void* server, uint32_t session, int info_class, wchar_t** buffer,
                                   uint32_t* bytes) {
  if (!buffer || !bytes || server) return system_fail(ERROR_INVALID_PARAMETER);
  *buffer = nullptr;
  *bytes = 0;
  if (uint32_t code = injected_failure("WTSQuerySessionInformationW")) return system_fail(code);
  if (info_class != WTSUserName && info_class != WTSDomainName) return system_fail(ERROR_INVALID_PARAMETER);
  machine_t m;
  identity_t id;
  if (!load_machine(&m) || !current_identity(&id)) return system_fail(ERROR_ACCESS_DENIED);
  // The placeholder is replaced by the caller's real session number before the users are compared
  // with it.
  if (session == WTS_CURRENT_SESSION) session = id.session;
  // Stays empty when nobody is logged on to the session. The call then still succeeds and returns
  // an empty string, so callers must test the text and not just the result.
  std::wstring value;
  for (const user_t& u : m.users) {
    if (u.logged_on && u.session == session) {
      value = info_class == WTSUserName ? u.name : u.domain;
      break;
    }
  }
  // The extra zeroed element is the terminator, so only the characters are copied. The byte count
  // includes it: with a 4-byte wchar_t, a three-letter name reports (3 + 1) * 4 = 16. The caller
  // releases the buffer with wts_free_memory().
  auto* p = static_cast<wchar_t*>(std::calloc(value.size() + 1, sizeof(wchar_t)));
  if (!p) return system_fail(ERROR_NOT_ENOUGH_MEMORY);
  std::wmemcpy(p, value.data(), value.size());
  *buffer = p;
  *bytes = static_cast<uint32_t>((value.size() + 1) * sizeof(wchar_t));
  return succeed();
}

void wts_free_memory(void* p) { std::free(p); }

// ---- power ----

uint32_t power_get_active_scheme(void* root_power_key, guid_t** active) {
  // The root key is a reserved argument and has to be null.
  if (!active || root_power_key) return ERROR_INVALID_PARAMETER;
  *active = nullptr;
  if (uint32_t code = injected_failure("PowerGetActiveScheme")) return code;
  if (root().empty()) return ERROR_FILE_NOT_FOUND;
  facet_lock hold("power");
  ensure_power_store();
  std::string text;
  profile::get_string("power", "active", "", &text, 64, power_file());
  guid_t s;
  // A missing or damaged entry fails to parse and is reported as not found.
  if (clsid_from_string(text::utf8_to_wide(text), &s) != S_OK) return ERROR_FILE_NOT_FOUND;
  // The caller owns this copy and releases it with local_free(), so it has to come from malloc and
  // not from new.
  auto* p = static_cast<guid_t*>(std::malloc(sizeof(guid_t)));
  if (!p) return ERROR_NOT_ENOUGH_MEMORY;
  *p = s;
  *active = p;
  return 0;
}

uint32_t power_set_active_scheme(void* root_power_key, const guid_t* scheme) {
  if (!scheme || root_power_key) return ERROR_INVALID_PARAMETER;
  if (uint32_t code = injected_failure("PowerSetActiveScheme")) return code;
  if (root().empty()) return ERROR_FILE_NOT_FOUND;
  facet_lock hold("power");
  ensure_power_store();
  // Checked under the same lock as the write, so the active entry is not set to a scheme without a
  // section.
  if (!scheme_exists(*scheme)) return ERROR_FILE_NOT_FOUND;
  return profile::write_string("power", std::string_view("active"),
                               std::string_view(text::wide_to_utf8(string_from_guid(*scheme))), power_file())
             ? 0
             : ERROR_ACCESS_DENIED;
}

uint32_t power_read_ac_value_index(void*, const guid_t* scheme, const guid_t* subgroup, const guid_t* setting,
                                   uint32_t* value) {
  return power_read("ac", "PowerReadACValueIndex", scheme, subgroup, setting, value);
}

uint32_t power_read_dc_value_index(void*, const guid_t* scheme, const guid_t* subgroup, const guid_t* setting,
                                   uint32_t* value) {
  return power_read("dc", "PowerReadDCValueIndex", scheme, subgroup, setting, value);
}

uint32_t power_write_ac_value_index(void* root_power_key, const guid_t* scheme, const guid_t* subgroup,
                                    const guid_t* setting, uint32_t value) {
  if (!scheme || !subgroup || !setting || root_power_key) return ERROR_INVALID_PARAMETER;
  if (uint32_t code = injected_failure("PowerWriteACValueIndex")) return code;
  if (root().empty()) return ERROR_FILE_NOT_FOUND;
  facet_lock hold("power");
  ensure_power_store();
  // Only the scheme has to exist. Subgroup and setting are not looked up, so a pair without a
  // stored value simply gets a new key.
  if (!scheme_exists(*scheme)) return ERROR_FILE_NOT_FOUND;
  return profile::write_string(scheme_section(*scheme), std::string_view(value_key("ac", *subgroup, *setting)),
                               std::string_view(std::to_string(value)), power_file())
             ? 0
             : ERROR_ACCESS_DENIED;
}

std::string power_store_text() {
  if (root().empty()) return std::string();
  facet_lock hold("power");
  ensure_power_store();
  return read_whole(power_file());
}

// The arguments come without the program name. Only "/hibernate on" and "/hibernate off" from an
// elevated caller do anything; everything else changes nothing, returns 1 and is still logged.
int powercfg_main(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
  identity_t id;
  const bool elevated = current_identity(&id) && id.elevated;
  // Stays 1 until the registry value has been written, so a key that cannot be opened or a failed
  // write is reported as failure.
  int code = 1;
  if (args.size() == 2 && text::equal_nocase(args[0], "/hibernate") &&
      (text::equal_nocase(args[1], "on") || text::equal_nocase(args[1], "off")) && elevated) {
    const uint32_t v = text::equal_nocase(args[1], "on") ? 1 : 0;
    reg::key_t k;
    if (reg::create_key(reg::hive::local_machine, "SYSTEM\\CurrentControlSet\\Control\\Power",
                        reg::key_read | reg::key_write | reg::key_wow64_64, &k, nullptr) == reg::ok) {
      // The DWORD is laid out by hand in little-endian order; v is 0 or 1, so the first byte holds
      // all of it.
      const uint8_t bytes[4] = {static_cast<uint8_t>(v), 0, 0, 0};
      if (reg::set_value(k, "HibernateEnabled", reg::reg_dword, bytes, 4) == reg::ok) code = 0;
      reg::close_key(&k);
    }
  }
  // The record comes last, so whoever waits for it sees the change made.
  append_line("powercfg.log", line + "\t" + std::to_string(code));
  return code;
}

// ---- group policy ----

hresult group_policy_object::OpenLocalMachineGPO(uint32_t flags) {
  // The injected code becomes the return value, while the last error is set to access denied
  // whatever that code is.
  if (uint32_t code = injected_failure("OpenLocalMachineGPO")) {
    detail::set_last_error(ERROR_ACCESS_DENIED);
    return static_cast<hresult>(code);
  }
  if (!elevated_process()) {
    detail::set_last_error(ERROR_ACCESS_DENIED);
    return E_ACCESSDENIED;
  }
  (void)flags;
  // GetRegistryKey() and Save() return E_UNEXPECTED until this flag is set.
  open_ = true;
  return S_OK;
}

hresult group_policy_object::GetRegistryKey(uint32_t section, void* key) {
  if (uint32_t code = injected_failure("GetRegistryKey")) return static_cast<hresult>(code);
  if (!key || (section != GPO_SECTION_USER && section != GPO_SECTION_MACHINE)) return E_INVALIDARG;
  if (!open_) return E_UNEXPECTED;
  // The untyped argument must point to a reg::key_t. On success it receives an open key, which the
  // caller has to close.
  reg::key_t* out = static_cast<reg::key_t*>(key);
  // The section is an ordinary key in the local machine hive and is created on first use, so edits
  // made through it take effect at once and do not wait for Save().
  const long rc = reg::create_key(reg::hive::local_machine, gpo_section_path(section),
                                  reg::key_read | reg::key_write | reg::key_wow64_64, out, nullptr);
  return rc == reg::ok ? S_OK : hresult_from_win32(static_cast<uint32_t>(rc));
}

hresult group_policy_object::Save(bool machine, bool add, const guid_t* extension, const guid_t* tool) {
  if (uint32_t code = injected_failure("Save")) return static_cast<hresult>(code);
  if (!open_) return E_UNEXPECTED;
  if (!extension || !tool) return E_INVALIDARG;
  // Saving only leaves a record, since the policy values are already in the registry. A line
  // starts like "machine=1 add=1 extension={...}".
  append_line("gpo.log", std::string("machine=") + (machine ? "1" : "0") + " add=" + (add ? "1" : "0") +
                             " extension=" + text::wide_to_utf8(string_from_guid(*extension)) +
                             " tool=" + text::wide_to_utf8(string_from_guid(*tool)));
  return S_OK;
}

uint32_t group_policy_object::Release() {
  // There is no reference count: the first Release() destroys the object, so it must have been
  // created with new and must not be used afterwards.
  delete this;
  return 0;
}

hresult co_create_instance(const guid_t& clsid, const guid_t& iid, group_policy_object** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (uint32_t code = injected_failure("CoCreateInstance")) return static_cast<hresult>(code);
  // The initialization count is kept per thread, so the thread that creates the object must itself
  // have called co_initialize_ex().
  if (!detail::com_initialized()) return CO_E_NOTINITIALIZED;
  if (clsid != clsid_group_policy_object()) return static_cast<hresult>(0x80040154u);  // REGDB_E_CLASSNOTREG
  if (iid != iid_group_policy_object()) return E_NOINTERFACE;
  *out = new group_policy_object;
  return S_OK;
}

// ---- services ----

sc_handle open_sc_manager(const wchar_t* machine, const wchar_t* database, uint32_t access) {
  if (uint32_t code = injected_failure("OpenSCManagerW")) return system_fail(code), 0;
  // A null or empty machine or database name means the local default; otherwise only the database
  // "ServicesActive" is accepted.
  if ((machine && *machine) || (database && *database && std::wcscmp(database, L"ServicesActive") != 0))
    return system_fail(ERROR_ACCESS_DENIED), 0;
  if (root().empty()) return system_fail(ERROR_ACCESS_DENIED), 0;
  std::lock_guard<std::mutex> hold(g_handle_mu);
  const sc_handle h = ++g_next_handle;
  sc_handles()[h] = sc_entry{true, L"", access};
  succeed();
  return h;
}

// The handle is checked first, then the service, then the rights, so an unknown name is reported
// as such even to a caller who would lack the rights.
sc_handle open_service(sc_handle manager, std::wstring_view name, uint32_t access) {
  {
    std::lock_guard<std::mutex> hold(g_handle_mu);
    auto it = sc_handles().find(manager);
    if (it == sc_handles().end() || !it->second.manager) return system_fail(ERROR_INVALID_HANDLE), 0;
  }
  if (uint32_t code = injected_failure("OpenServiceW")) return system_fail(code), 0;
  const std::wstring n(name);
  {
    facet_lock hold("services");
    ensure_service_table();
    if (!service_exists(n)) return system_fail(ERROR_SERVICE_DOES_NOT_EXIST), 0;
  }
  // Rights beyond querying belong to the administrators.
  if ((access & ~(SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | 0x80u /* interrogate */ | 0x20000u)) &&
      !elevated_process()) {
    return system_fail(ERROR_ACCESS_DENIED), 0;
  }
  std::lock_guard<std::mutex> hold(g_handle_mu);
  const sc_handle h = ++g_next_handle;
  // SERVICE_ALL_ACCESS is widened to all bits, so every later rights test in service_of() passes
  // for that handle.
  sc_handles()[h] = sc_entry{false, n, access == SERVICE_ALL_ACCESS ? 0xFFFFFFFFu : access};
  succeed();
  return h;
}

bool query_service_status(sc_handle service, service_status* out) {
  std::wstring name;
  // The handle and its rights are checked before the arguments and any injected failure, so a bad
  // handle is reported first; the other service calls keep this order too.
  if (!service_of(service, SERVICE_QUERY_STATUS, &name)) return false;
  if (!out) return system_fail(ERROR_INVALID_PARAMETER);
  if (uint32_t code = injected_failure("QueryServiceStatus")) return system_fail(code);
  facet_lock hold("services");
  fill_status(name, out);
  return succeed();
}

bool start_service(sc_handle service, uint32_t, const wchar_t**) {
  std::wstring name;
  if (!service_of(service, 0x10 /* SERVICE_START */, &name)) return false;
  if (uint32_t code = injected_failure("StartServiceW")) return system_fail(code);
  facet_lock hold("services");
  // The disabled test comes before the state test, so a disabled service reports that error even
  // while it is running. A paused service counts as already running, because only a stopped one
  // can be started.
  if (service_field(name, "start_type") == SERVICE_DISABLED) return system_fail(ERROR_SERVICE_DISABLED);
  if (service_field(name, "state") != SERVICE_STOPPED) return system_fail(ERROR_SERVICE_ALREADY_RUNNING);
  set_service_field(name, "state", SERVICE_RUNNING);
  return succeed();
}

bool control_service(sc_handle service, uint32_t control, service_status* out) {
  // Every control other than stop needs the 0x40 right, unknown ones included. Such a code
  // therefore gives access denied on a handle without that right, and an invalid control error
  // only on a handle that has it.
  const uint32_t right = control == SERVICE_CONTROL_STOP ? 0x20u : 0x40u;  // SERVICE_STOP, SERVICE_PAUSE_CONTINUE
  std::wstring name;
  if (!service_of(service, right, &name)) return false;
  if (uint32_t code = injected_failure("ControlService")) return system_fail(code);
  facet_lock hold("services");
  const uint32_t state = service_field(name, "state");
  uint32_t next = state;
  switch (control) {
    case SERVICE_CONTROL_STOP:
      if (state == SERVICE_STOPPED) return system_fail(ERROR_SERVICE_NOT_ACTIVE);
      next = SERVICE_STOPPED;
      break;
    case SERVICE_CONTROL_PAUSE:
      if (state == SERVICE_STOPPED) return system_fail(ERROR_SERVICE_NOT_ACTIVE);
      next = SERVICE_PAUSED;
      break;
    case SERVICE_CONTROL_CONTINUE:
      // Continuing a service that is already running is accepted and leaves the state unchanged;
      // only a stopped one is refused.
      if (state == SERVICE_STOPPED) return system_fail(ERROR_SERVICE_NOT_ACTIVE);
      next = SERVICE_RUNNING;
      break;
    default:
      return system_fail(ERROR_INVALID_SERVICE_CONTROL);
  }
  set_service_field(name, "state", next);
  // Filled after the write, so the caller gets the new state and not the one before the control.
  fill_status(name, out);
  return succeed();
}

bool query_service_config(sc_handle service, query_service_config_w* buffer, uint32_t size, uint32_t* needed) {
  std::wstring name;
  if (!service_of(service, SERVICE_QUERY_CONFIG, &name)) return false;
  if (!needed) return system_fail(ERROR_INVALID_PARAMETER);
  if (uint32_t code = injected_failure("QueryServiceConfigW")) return system_fail(code);
  facet_lock hold("services");
  std::string binary, display;
  profile::get_string(service_section(name), "binary", "", &binary, 1024, service_file());
  profile::get_string(service_section(name), "display_name", "", &display, 1024, service_file());
  // The order must match slots below: path, load order group, dependencies, account, display name.
  // Group and dependencies are empty and the account is the same for every service.
  const std::wstring texts[5] = {text::utf8_to_wide(binary), L"", L"", L"LocalSystem", text::utf8_to_wide(display)};
  size_t total = sizeof(query_service_config_w);
  // One block holds the structure followed by all five strings. Each string adds its terminator,
  // so even an empty one takes one wchar_t.
  for (const std::wstring& t : texts) total += (t.size() + 1) * sizeof(wchar_t);
  // The dependencies are a double-terminated list.
  total += sizeof(wchar_t);
  *needed = static_cast<uint32_t>(total);
  // The needed size is already set here, so a caller can ask with a null buffer, allocate that
  // many bytes and call again.
  if (!buffer || size < total) return system_fail(ERROR_INSUFFICIENT_BUFFER);
  // The strings start right behind the structure and its pointers lead into this same buffer, so
  // they are valid only as long as the caller keeps it.
  auto* p = reinterpret_cast<wchar_t*>(buffer + 1);
  wchar_t** slots[5] = {&buffer->binary_path_name, &buffer->load_order_group, &buffer->dependencies,
                        &buffer->service_start_name, &buffer->display_name};
  *buffer = query_service_config_w{};
  buffer->service_type = service_field(name, "type");
  buffer->start_type = service_field(name, "start_type");
  buffer->error_control = service_field(name, "error_control");
  for (int i = 0; i < 5; ++i) {
    *slots[i] = p;
    std::wmemcpy(p, texts[i].data(), texts[i].size());
    p += texts[i].size();
    *p++ = 0;
    // Writes the second terminator of the dependency list at index 2, which the extra wchar_t in
    // the total pays for; moving that slot means changing this index.
    if (i == 2) *p++ = 0;
  }
  return succeed();
}

bool change_service_config(sc_handle service, uint32_t service_type, uint32_t start_type, uint32_t error_control) {
  std::wstring name;
  if (!service_of(service, 0x2 /* SERVICE_CHANGE_CONFIG */, &name)) return false;
  if (uint32_t code = injected_failure("ChangeServiceConfigW")) return system_fail(code);
  // SERVICE_NO_CHANGE is itself larger than SERVICE_DISABLED, so it has to be excluded before the
  // range test. The check precedes all writes, so a bad start type changes nothing.
  if (start_type != SERVICE_NO_CHANGE && start_type > SERVICE_DISABLED) return system_fail(ERROR_INVALID_PARAMETER);
  facet_lock hold("services");
  if (service_type != SERVICE_NO_CHANGE) set_service_field(name, "type", service_type);
  if (start_type != SERVICE_NO_CHANGE) set_service_field(name, "start_type", start_type);
  if (error_control != SERVICE_NO_CHANGE) set_service_field(name, "error_control", error_control);
  return succeed();
}

bool close_service_handle(sc_handle h) {
  std::lock_guard<std::mutex> hold(g_handle_mu);
  // Works for manager and service handles alike. The entries are independent, so closing a manager
  // leaves the services opened through it usable.
  if (!sc_handles().erase(h)) return system_fail(ERROR_INVALID_HANDLE);
  return succeed();
}

std::string service_table_text() {
  if (root().empty()) return std::string();
  facet_lock hold("services");
  // Creates the table if needed, so the text is the same as what a first open_service() would work
  // with.
  ensure_service_table();
  return read_whole(service_file());
}

}  // namespace plat::winsys
