/*
 * Keeps registry hives as files and answers registry calls by loading the hive anew for each one.
 * A call first takes a snapshot of the machine, turns root, view and path into one or two
 * locations (a file and a path in it), and then reads them or changes one through modify. Changes
 * run under a lock and replace the file by rename, so readers need no lock. Open keys hold no
 * data, which means a key may vanish between two calls. The .reg import and export are built on
 * the same public calls.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <set>

#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace plat::registry {
namespace {

// Stands at the start of a hive file; load refuses a non-empty file that begins otherwise.
constexpr char kMagic[8] = {'T', 'Q', 'N', 'R', 'E', 'G', '1', '\n'};
// A hive is small; anything past this is a damaged or hostile file.
constexpr uint32_t kMaxField = 64u << 20;

// The name keeps the spelling it was first stored with, and an empty name is the default value.
// data holds the raw bytes, which need not fit the type.
struct value_rec {
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};
// A hive is a flat list of keys with their full paths, not a tree. The list order is the order of
// creation, which the enumerations pass on.
struct key_rec {
  std::string path;
  std::vector<value_rec> values;
};
using hive_data = std::vector<key_rec>;

// Folds ASCII letters alone; the bytes of a UTF-8 letter such as "Ä" are compared as they are, so
// "Ä" and "ä" name different keys.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// '\' separators, runs collapsed, none at either end. False for an empty component of a
// control character. '/' is an ordinary name character, as in the system's own registry: a
// plug-in key such as "@vendor/Plugin" or a MIME type "video/x-foo" is one key, not two.
bool normalise(std::string_view in, std::string* out) {
  out->clear();
  for (char c : in) {
    // Without the cast, a signed char would make the bytes of UTF-8 letters negative and have them
    // refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    // Drops a separator at the start or after another one, so "\A\\B\" becomes "A\B" once the end
    // is trimmed as well.
    if (c == '\\' && (out->empty() || out->back() == '\\')) continue;
    out->push_back(c);
  }
  while (!out->empty() && out->back() == '\\') out->pop_back();
  // An empty result is accepted here and means the root; callers that need a real key check for it
  // themselves.
  return out->size() <= 4096;
}

// The 32-bit view is the default of HKEY_LOCAL_MACHINE, as for the 32-bit program the system is;
// key_wow64_64 selects the other one.
bool is_view32(hive h, uint32_t access) {
  // The other roots have one view, so the access bits are ignored for them.
  return h == hive::local_machine && (access & key_wow64_64) == 0;
}

// Reads a little-endian number: the bytes 2C 01 00 00 give 300. *pos must not be past the end,
// since the unsigned subtraction would wrap; it moves on only after a successful read, which keeps
// that true.
bool read_u32(const std::string& s, size_t* pos, uint32_t* v) {
  if (s.size() - *pos < 4) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + *pos);
  *v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  *pos += 4;
  return true;
}
// Reads a length and then that many bytes. The length is checked against what is left of the file
// before anything is copied, so a damaged length cannot cause a large allocation.
bool read_bytes(const std::string& s, size_t* pos, std::string* out) {
  uint32_t n = 0;
  if (!read_u32(s, pos, &n) || n > kMaxField || s.size() - *pos < n) return false;
  out->assign(s, *pos, n);
  *pos += n;
  return true;
}
void put_u32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_bytes(std::string* s, const void* data, size_t n) {
  put_u32(s, static_cast<uint32_t>(n));
  s->append(static_cast<const char*>(data), n);
}

// Layout: the magic, the number of keys, then for each key its path, its number of values and for
// each value name, type and data. Texts and data carry their length in front. load reads the same
// sequence, so the two must change together.
std::string serialise(const hive_data& h) {
  std::string s(kMagic, sizeof kMagic);
  put_u32(&s, static_cast<uint32_t>(h.size()));
  for (const auto& k : h) {
    put_bytes(&s, k.path.data(), k.path.size());
    put_u32(&s, static_cast<uint32_t>(k.values.size()));
    for (const auto& v : k.values) {
      put_bytes(&s, v.name.data(), v.name.size());
      put_u32(&s, v.type);
      put_bytes(&s, v.data.data(), v.data.size());
    }
  }
  return s;
}

// 0, 13 for a damaged file (a missing file is an empty hive).
long load(const std::string& file, hive_data* out) {
  out->clear();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // A hive nobody has written yet has no file; other failures to open it must not look like an
  // empty registry.
  if (fd < 0) return errno == ENOENT ? ok : access_denied;
  std::string s;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
    // Bounds the memory spent on a file that cannot be a sensible hive: four times the field
    // limit, 256 MiB.
    if (s.size() > 4 * static_cast<size_t>(kMaxField)) break;
  }
  ::close(fd);
  // A file of zero length counts as an empty hive, like a missing one.
  if (s.empty()) return ok;
  if (s.size() < sizeof kMagic || std::memcmp(s.data(), kMagic, sizeof kMagic) != 0) return invalid_data;
  size_t pos = sizeof kMagic;
  uint32_t keys = 0;
  if (!read_u32(s, &pos, &keys)) return invalid_data;
  for (uint32_t i = 0; i < keys; ++i) {
    key_rec k;
    uint32_t values = 0;
    if (!read_bytes(s, &pos, &k.path) || !read_u32(s, &pos, &values)) return invalid_data;
    for (uint32_t j = 0; j < values; ++j) {
      value_rec v;
      std::string data;
      if (!read_bytes(s, &pos, &v.name) || !read_u32(s, &pos, &v.type) || !read_bytes(s, &pos, &data))
        return invalid_data;
      v.data.assign(data.begin(), data.end());
      k.values.push_back(std::move(v));
    }
    out->push_back(std::move(k));
  }
  return ok;
}

// Writes the hive through a temporary file renamed over it.
long store(const std::string& file, const hive_data& h) {
  const std::string bytes = serialise(h);
  // The temporary file lies next to the hive, because a rename can replace a file only within one
  // file system.
  std::string tmp = file + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return access_denied;
  ::fchmod(fd, 0600);
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take just a part of the bytes, so the loop goes on from where it stopped.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return access_denied;
    }
    done += static_cast<size_t>(n);
  }
  // A write error can surface as late as close; the old hive is then left in place and the
  // temporary file removed.
  if (::close(fd) != 0 || ::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return access_denied;
  }
  return ok;
}

// The hive's change lock: an flock on "<hive>.lock", held for the object's life.
class hive_lock {
 public:
  explicit hive_lock(const std::string& file) {
    const std::string dir = paths::dir_name(file);
    // The registry root must be a private folder, whereas a hive in a user's profile gets just the
    // missing folders of its path.
    if (dir == root() ? !paths::ensure_private_dir(dir) : !paths::create_directory_chain(dir)) return;
    fd_ = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~hive_lock() {
    // Closing the descriptor releases the lock. The lock file stays, as removing it would let two
    // processes lock different files of the same name.
    if (fd_ >= 0) ::close(fd_);
  }
  hive_lock(const hive_lock&) = delete;
  hive_lock& operator=(const hive_lock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};


// The pointer goes into the vector, so adding or removing keys makes it invalid.
key_rec* find_key(hive_data& h, std::string_view path) {
  for (auto& k : h)
    if (same_name(k.path, path)) return &k;
  return nullptr;
}
// Like find_key, the pointer lasts until the key's list of values changes.
value_rec* find_value(key_rec& k, std::string_view name) {
  for (auto& v : k.values)
    if (same_name(v.name, name)) return &v;
  return nullptr;
}
// The separator must follow the parent's name, so "Software\ClassesOld" is not under
// "Software\Classes". With an empty parent the answer for a normalised path is false, which is why
// enum_subkeys treats the root of a file separately.
bool is_under(std::string_view path, std::string_view parent) {
  return path.size() > parent.size() && path[parent.size()] == '\\' &&
         same_name(path.substr(0, parent.size()), parent);
}
bool is_or_under(std::string_view path, std::string_view parent) {
  return same_name(path, parent) || is_under(path, parent);
}
std::string join_path(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return std::string(a) + "\\" + std::string(b);
}

// Counts the system_scope objects living on this thread; above zero, may_write lets its writes
// through.
thread_local int t_system = 0;

// ---- where a key lives ----

// One place a key may live: a hive file and the key's path in it.
struct location {
  std::string file;
  std::string path;
  bool privileged = false;  // writes need an elevated process
};

std::string root_file(const char* name) { return paths::join(root(), name); }

// The 32-bit view of the machine hive: "Software\X" is "Software\WOW6432Node\X"; the classes
// and the redirected node itself are shared.
std::string redirect32(const std::string& path) {
  constexpr std::string_view kSoftware = "Software";
  if (!is_or_under(path, kSoftware)) return path;
  const std::string rest = path.size() > kSoftware.size() ? path.substr(kSoftware.size() + 1) : std::string();
  if (is_or_under(rest, "Classes") || is_or_under(rest, "WOW6432Node")) return path;
  return join_path(path.substr(0, kSoftware.size()) + "\\WOW6432Node", rest);
}

// The sandbox machine's view of the process: its owner and the users whose hives are loaded.
struct machine_view {
  bool active = false;  // a sandbox machine is set up
  bool have_owner = false;
  bool elevated = false;
  std::wstring owner_sid;
  std::vector<winsys::user_t> loaded;  // the owner and every logged-on user
  std::vector<winsys::mounted_hive> mounted;  // hives loaded with RegLoadKeyW
};

// Without a machine the view stays inactive, and the roots are then plain hive files of the
// registry root.
machine_view current_machine() {
  machine_view v;
  winsys::machine_t m;
  if (winsys::root().empty() || !winsys::load_machine(&m)) return v;
  v.active = true;
  winsys::identity_t id;
  if (winsys::current_identity(&id)) {
    v.have_owner = true;
    v.elevated = id.elevated;
    v.owner_sid = id.sid;
  }
  for (const winsys::user_t& u : m.users) {
    // The owner's hive counts as loaded even when he is not logged on, since HKEY_CURRENT_USER has
    // to lead to it.
    if (u.logged_on || (v.have_owner && text::equal_nocase(u.sid, v.owner_sid))) v.loaded.push_back(u);
  }
  v.mounted = winsys::mounted_hives();
  return v;
}

std::string user_hive_file(const winsys::user_t& u, bool classes) {
  return winsys::map_path(u.profile + (classes ? L"\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat" : L"\\NTUSER.DAT"));
}

// The pointer belongs to v.loaded and must not outlive the view.
const winsys::user_t* loaded_user(const machine_view& v, std::wstring_view sid) {
  for (const winsys::user_t& u : v.loaded)
    if (text::equal_nocase(u.sid, sid)) return &u;
  return nullptr;
}

// HKEY_USERS\<path>: a loaded user's key is his profile's file.
location users_location(const machine_view& v, const std::string& path) {
  location l{root_file("HKEY_USERS.hive"), path, v.active};
  if (!v.active) return l;
  const size_t cut = path.find('\\');
  std::string first = path.substr(0, cut);
  const std::string rest = cut == std::string::npos ? std::string() : path.substr(cut + 1);
  bool classes = false;
  constexpr std::string_view kClasses = "_Classes";
  // The size comparison is strict, so a key called just "_Classes" is not taken for a user with an
  // empty SID.
  if (first.size() > kClasses.size() && same_name(std::string_view(first).substr(first.size() - kClasses.size()), kClasses)) {
    first.resize(first.size() - kClasses.size());
    classes = true;
  }
  const std::wstring sid = text::utf8_to_wide(first);
  const winsys::user_t* u = loaded_user(v, sid);
  // The comparison uses the whole first component, as a hive may be loaded under a name that
  // itself ends with "_Classes".
  if (!u) {
    // A hive loaded under this name (RegLoadKeyW) is the key itself.
    const std::wstring whole = text::utf8_to_wide(path.substr(0, cut));
    for (const winsys::mounted_hive& m : v.mounted) {
      if (!text::equal_nocase(m.key, whole)) continue;
      const std::string file = winsys::map_path(m.file);
      if (!file.empty()) return location{file, rest, true};
    }
    return l;
  }
  const std::string file = user_hive_file(*u, classes);
  if (file.empty()) return l;
  // A user's own hive needs no elevation; that of another user does.
  return location{file, rest, !(v.have_owner && text::equal_nocase(sid, v.owner_sid))};
}

// The single place of a key of any root but HKEY_CLASSES_ROOT.
location place(const machine_view& v, hive h, bool view32, const std::string& path) {
  switch (h) {
    case hive::local_machine:
      return location{root_file("HKEY_LOCAL_MACHINE.hive"), view32 ? redirect32(path) : path, v.active};
    case hive::users:
      return users_location(v, path);
    case hive::current_user:
    case hive::classes_root:
      break;
  }
  if (v.active && v.have_owner) {
    const std::string sid = text::wide_to_utf8(v.owner_sid);
    if (is_or_under(path, "Software\\Classes")) {
      // "Software\Classes" has 16 characters, and 17 skips the separator too:
      // "Software\Classes\.txt" leaves ".txt".
      const std::string rest = path.size() > 16 ? path.substr(17) : std::string();
      return users_location(v, join_path(sid + "_Classes", rest));
    }
    return users_location(v, join_path(sid, path));
  }
  return location{root_file("HKEY_CURRENT_USER.hive"), path, false};
}

// Where a key is looked for, in order: HKEY_CLASSES_ROOT has the user's place and the machine's.
std::vector<location> places(const machine_view& v, hive h, bool view32, const std::string& path) {
  if (h != hive::classes_root) return {place(v, h, view32, path)};
  const std::string classes = join_path("Software\\Classes", path);
  return {place(v, hive::current_user, false, classes), place(v, hive::local_machine, false, classes)};
}

// One of these conditions is enough. Places that are not privileged, such as the user's own hive,
// pass at once.
bool may_write(const machine_view& v, const location& l) {
  return !l.privileged || t_system > 0 || !v.have_owner || v.elevated;
}

// A hive file of the former separate 32-bit machine view is merged in under WOW6432Node once.
void migrate_legacy_view() {
  const std::string old = root_file("HKEY_LOCAL_MACHINE.32.hive");
  struct stat st{};
  if (::stat(old.c_str(), &st) != 0) return;
  const std::string file = root_file("HKEY_LOCAL_MACHINE.hive");
  hive_lock lock(file);
  // The second stat is needed because another process may have done the merge while this one
  // waited for the lock.
  if (!lock.held() || ::stat(old.c_str(), &st) != 0) return;
  hive_data main, legacy;
  if (load(file, &main) != ok || load(old, &legacy) != ok) return;  // a damaged file stays for a person to see
  for (const key_rec& k : legacy) {
    const std::string target = redirect32(k.path);
    size_t pos = 0;
    // Adds the target key and its missing parents. "Software\X" is redirected first, so the
    // prefixes are "Software", "Software\WOW6432Node" and "Software\WOW6432Node\X".
    while (pos <= target.size()) {
      size_t next = target.find('\\', pos);
      if (next == std::string::npos) next = target.size();
      const std::string_view prefix(target.data(), next);
      if (!prefix.empty() && !find_key(main, prefix)) main.push_back(key_rec{std::string(prefix), {}});
      pos = next + 1;
    }
    key_rec* into = find_key(main, target);
    // A value the machine hive already has wins over the old one. This also makes a repeated merge
    // harmless if the process ended between the store and the unlink.
    for (const value_rec& val : k.values)
      if (into && !find_value(*into, val.name)) into->values.push_back(val);
  }
  // The old file goes away only after the merged hive is in place, so a failed store loses
  // nothing.
  if (store(file, main) == ok) ::unlink(old.c_str());
}

// Runs change over the loaded hive file under its lock and stores it when change answers ok and
// asks for it.
template <typename Fn>
long modify(const location& l, Fn change) {
  // The load happens under the lock, so change sees the latest contents. change must not call
  // modify on the same file: the second flock comes from another descriptor and would wait for
  // this one for good.
  hive_lock lock(l.file);
  if (!lock.held()) return access_denied;
  hive_data h;
  if (const long r = load(l.file, &h); r != ok) return r;
  bool dirty = false;
  const long r = change(h, &dirty);
  // An error or an unchanged hive leaves the file as it was, whatever change did to the copy in
  // memory.
  if (r != ok || !dirty) return r;
  return store(l.file, h);
}

// Whether the key exists at a place (the root of a file always does); 0, or the load's error.
long key_exists(const location& l, bool* exists) {
  *exists = false;
  hive_data h;
  if (const long r = load(l.file, &h); r != ok) return r;
  *exists = l.path.empty() || find_key(h, l.path);
  return ok;
}

// The first place that holds the key (HKEY_CLASSES_ROOT: the user's before the machine's).
long find_place(const std::vector<location>& ls, location* out) {
  for (const location& l : ls) {
    bool exists = false;
    // A damaged hive of the user ends the search with its error instead of letting the machine's
    // key answer in its place.
    if (const long r = key_exists(l, &exists); r != ok) return r;
    if (exists) {
      *out = l;
      return ok;
    }
  }
  return not_found;
}

// The start shared by the calls that take a root and a path. It leaves k->valid false, and the
// caller sets it once the key is known to exist.
bool prepare(hive h, uint32_t access, std::string_view path, key_t* k) {
  k->root = h;
  k->view32 = is_view32(h, access);
  if (h == hive::local_machine) migrate_legacy_view();
  return normalise(path, &k->path);
}

// key_read (0x20019) has neither of these bits, key_write (0x20006) and key_all_access have both.
constexpr uint32_t kWriteAccess = 0x0006;  // KEY_SET_VALUE | KEY_CREATE_SUB_KEY

long create_in(const location& l, bool* made) {
  // *made stays false when another process created the key between the caller's lookup and this
  // lock; the call still succeeds, as an open.
  return modify(l, [&](hive_data& data, bool* dirty) {
    // Every parent exists as a key of its own, as on Windows.
    size_t pos = 0;
    // For "A\B" the prefixes are "A" and then "A\B"; pos becomes 4, past the length of 3, and the
    // loop ends.
    while (pos <= l.path.size()) {
      size_t next = l.path.find('\\', pos);
      if (next == std::string::npos) next = l.path.size();
      const std::string_view prefix(l.path.data(), next);
      if (!prefix.empty() && !find_key(data, prefix)) {
        data.push_back(key_rec{std::string(prefix), {}});
        *dirty = true;
        // Reported for the key itself, not for a parent that was added on the way.
        if (next == l.path.size()) *made = true;
      }
      pos = next + 1;
    }
    return ok;
  });
}

// The place a write to an open key goes: the one that holds the key.
long write_place(const machine_view& v, const key_t& key, location* out) {
  if (const long r = find_place(places(v, key.root, key.view32, key.path), out); r != ok) return r;
  return may_write(v, *out) ? ok : access_denied;
}

// The elevation check comes after the lookup, so a missing key gives 2 and not 5.
long open_checked(const machine_view& v, const key_t& k, uint32_t access) {
  location l;
  if (const long r = find_place(places(v, k.root, k.view32, k.path), &l); r != ok) return r;
  if ((access & kWriteAccess) && !may_write(v, l)) return access_denied;
  return ok;
}

// ---- .reg text ----

const char* root_name(hive h) {
  switch (h) {
    case hive::current_user: return "HKEY_CURRENT_USER";
    case hive::local_machine: return "HKEY_LOCAL_MACHINE";
    case hive::classes_root: return "HKEY_CLASSES_ROOT";
    case hive::users: return "HKEY_USERS";
  }
  return "";
}

// Takes the long and the short name of a root in either letter case; *h is left alone when nothing
// matches.
bool root_of(std::string_view name, hive* h) {
  struct entry {
    const char* a;
    const char* b;
    hive h;
  } const table[] = {{"HKEY_CURRENT_USER", "HKCU", hive::current_user},
                     {"HKEY_LOCAL_MACHINE", "HKLM", hive::local_machine},
                     {"HKEY_CLASSES_ROOT", "HKCR", hive::classes_root},
                     {"HKEY_USERS", "HKU", hive::users}};
  for (const entry& e : table) {
    if (same_name(name, e.a) || same_name(name, e.b)) {
      *h = e.h;
      return true;
    }
  }
  return false;
}

// Escapes the two characters that parse_quoted treats specially, so C:\x is written as "C:\\x".
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// A REG_SZ that reads back exactly from a quoted text: whole UTF-16LE units, one terminator at the
// end and none before it, every unit a well-formed code point.
bool plain_text(const std::vector<uint8_t>& d, std::string* out) {
  if (d.size() < 2 || d.size() % 2 || d[d.size() - 1] || d[d.size() - 2]) return false;
  std::u16string units;
  // Stops before the last two bytes, the terminator checked above; a zero unit found earlier would
  // be lost in a quoted text.
  for (size_t i = 0; i + 2 < d.size(); i += 2) {
    const char16_t u = static_cast<char16_t>(d[i] | (d[i + 1] << 8));
    if (u == 0) return false;
    units.push_back(u);
  }
  *out = text::utf16_to_utf8(units);
  // A lone surrogate does not survive the way to UTF-8 and back, so such a value is exported as
  // bytes.
  if (text::utf8_to_utf16(*out) != units) return false;
  // A line break inside the quotes would split the value over two lines, which parse_reg would not
  // put together again.
  for (char c : *out)
    if (c == '\n' || c == '\r') return false;
  return true;
}

// Chooses the form that import reads back to the same type and bytes. A REG_DWORD holding 0A 00 00
// 00 becomes dword:0000000a, while one with another size falls through to hex(4): and keeps its
// odd length.
std::string value_line(const std::string& name, uint32_t type, const std::vector<uint8_t>& d) {
  std::string line = name.empty() ? "@=" : quoted(name) + "=";
  std::string s;
  if (type == reg_sz && plain_text(d, &s)) return line + quoted(s);
  if (type == reg_dword && d.size() == 4) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24));
    return line + buf;
  }
  char head[24];
  if (type == reg_binary) {
    std::snprintf(head, sizeof head, "hex:");
  } else {
    std::snprintf(head, sizeof head, "hex(%x):", type);
  }
  line += head;
  for (size_t i = 0; i < d.size(); ++i) {
    char b[4];
    // The comma goes before each byte but the first, so a value without data ends right after the
    // colon and parses back as empty.
    std::snprintf(b, sizeof b, i ? ",%02x" : "%02x", d[i]);
    line += b;
  }
  return line;
}

// One change an imported file asks for.
struct reg_op {
  enum kind_t { create, remove_key, set, remove_value } kind;
  hive root;
  std::string key;
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

// Pairs of hex digits with commas between them, blanks allowed around each. Text with nothing in
// it is a value of no bytes, and a comma at the very end is accepted, as "01,02," shows: the loop
// ends after the last comma.
bool parse_hex(std::string_view s, std::vector<uint8_t>* out) {
  out->clear();
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i == s.size()) break;
    if (i + 2 > s.size() || !std::isxdigit(static_cast<unsigned char>(s[i])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 1])))
      return false;
    out->push_back(static_cast<uint8_t>(std::stoul(std::string(s.substr(i, 2)), nullptr, 16)));
    i += 2;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i < s.size()) {
      if (s[i] != ',') return false;
      ++i;
    }
  }
  return true;
}

// A quoted text from `pos` (at the opening quote); false when it does not end.
bool parse_quoted(std::string_view s, size_t* pos, std::string* out) {
  out->clear();
  size_t i = *pos + 1;
  while (i < s.size() && s[i] != '"') {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out->push_back(s[i++]);
  }
  if (i >= s.size()) return false;
  *pos = i + 1;
  return true;
}

// Tells the forms apart by how they begin and refuses the rest. type and out may already be
// changed when it fails, so the caller must throw the operation away.
bool parse_value(std::string_view data, uint32_t* type, std::vector<uint8_t>* out) {
  if (!data.empty() && data[0] == '"') {
    size_t pos = 0;
    std::string s;
    // Anything behind the closing quote makes the line unreadable.
    if (!parse_quoted(data, &pos, &s) || pos != data.size()) return false;
    const std::string le = text::utf8_to_utf16le(s);
    out->assign(le.begin(), le.end());
    // The quoted form leaves out the terminator, so its two zero bytes are put back here.
    out->push_back(0);
    out->push_back(0);
    *type = reg_sz;
    return true;
  }
  if (data.substr(0, 6) == "dword:") {
    const std::string hex(data.substr(6));
    // With at most 8 digits the number fits in 32 bits, and with digits alone std::stoul cannot
    // throw.
    if (hex.empty() || hex.size() > 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return false;
    const uint32_t v = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    *out = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
    *type = reg_dword;
    return true;
  }
  if (data.substr(0, 4) == "hex:") {
    *type = reg_binary;
    return parse_hex(data.substr(4), out);
  }
  if (data.substr(0, 4) == "hex(") {
    const size_t close = data.find("):");
    // A closing bracket at index 4 means that no type stands between the brackets, as in "hex():".
    if (close == std::string_view::npos || close == 4) return false;
    const std::string t(data.substr(4, close - 4));
    if (t.size() > 8 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    *type = static_cast<uint32_t>(std::stoul(t, nullptr, 16));
    return parse_hex(data.substr(close + 2), out);
  }
  return false;
}

// Turns the whole text into operations without touching a hive; this lets import_reg refuse a bad
// file before its first change. It joins continued lines first and then reads them with two pieces
// of state: whether the header was seen and which key is current.
bool parse_reg(std::string_view in, std::vector<reg_op>* ops) {
  const std::string body = text::decode_file_text(in);
  // Logical lines: a line ending with '\' goes on in the next one.
  std::vector<std::string> lines;
  std::string current;
  size_t pos = 0;
  while (pos <= body.size()) {
    size_t end = body.find('\n', pos);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Decided before the indentation is cut off, since the backslash belongs to the line as it
    // stands in the file.
    const bool more = !line.empty() && line.back() == '\\';
    // A continuing line is usually indented; its leading blanks go, so the joined hex bytes form
    // one run.
    if (!current.empty()) {
      const size_t lead = line.find_first_not_of(" \t");
      line = lead == std::string::npos ? std::string() : line.substr(lead);
    }
    if (more) {
      line.pop_back();
      current += line;
    } else {
      lines.push_back(current + line);
      current.clear();
    }
    pos = end + 1;
  }
  // The text ended on a line with a trailing backslash; what was gathered is still parsed.
  if (!current.empty()) lines.push_back(current);
  bool header = false, have_key = false;
  hive root = hive::current_user;
  std::string key;
  for (const std::string& raw : lines) {
    const size_t lead = raw.find_first_not_of(" \t");
    if (lead == std::string::npos) continue;
    const std::string line = raw.substr(lead);
    if (line[0] == ';') continue;
    // The first line that is neither blank nor a comment has to be the header.
    if (!header) {
      if (line != "Windows Registry Editor Version 5.00") return false;
      header = true;
      continue;
    }
    if (line[0] == '[') {
      if (line.back() != ']') return false;
      const bool remove = line.size() > 2 && line[1] == '-';
      // Cuts off the brackets and the minus sign: "[-HKCU\A]" has 9 characters, and 6 of them from
      // index 2 give "HKCU\A".
      const std::string full = line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2));
      const size_t cut = full.find('\\');
      if (!root_of(full.substr(0, cut), &root)) return false;
      if (!normalise(cut == std::string::npos ? std::string() : full.substr(cut + 1), &key)) return false;
      // A root by itself is refused, so a file cannot ask to delete a whole root.
      if (key.empty()) return false;
      ops->push_back(reg_op{remove ? reg_op::remove_key : reg_op::create, root, key, "", 0, {}});
      // After a deleted key no value lines may follow until the next key line, as there is no key
      // to put them in.
      have_key = !remove;
      continue;
    }
    if (!have_key) return false;
    std::string name;
    size_t at = 0;
    if (line[0] == '@') {
      at = 1;
    } else if (line[0] == '"') {
      if (!parse_quoted(line, &at, &name)) return false;
    } else {
      return false;
    }
    if (at >= line.size() || line[at] != '=') return false;
    const std::string data = line.substr(at + 1);
    // The bare minus sign deletes; a value that consists of a minus sign stands in quotes and does
    // not match here.
    if (data == "-") {
      ops->push_back(reg_op{reg_op::remove_value, root, key, name, 0, {}});
      continue;
    }
    reg_op op{reg_op::set, root, key, name, 0, {}};
    if (!parse_value(data, &op.type, &op.data)) return false;
    ops->push_back(std::move(op));
  }
  // A text without the header, even an empty one, is not readable.
  return header;
}

// Collects the key and then, by recursion, its subkeys as pairs of shown path and value lines;
// export_reg sorts them afterwards. Going through the public calls gives the merged
// HKEY_CLASSES_ROOT and the chosen view without extra work.
long export_key(const key_t& k, const std::string& shown, std::vector<std::pair<std::string, std::string>>* out) {
  std::string block;
  std::vector<std::string> names;
  if (const long r = enum_values(k, &names); r != ok) return r;
  for (const std::string& n : names) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    // A value deleted since the names were listed is left out rather than failing the export; a
    // vanished subkey is treated the same way below.
    if (query_value(k, n, &type, &data) == ok) block += value_line(n, type, data) + "\n";
  }
  out->emplace_back(shown, block);
  std::vector<std::string> subs;
  if (const long r = enum_subkeys(k, &subs); r != ok) return r;
  for (const std::string& s : subs) {
    key_t child;
    if (open_subkey(k, s, key_read | (k.view32 ? key_wow64_32 : key_wow64_64), &child) == ok) {
      if (const long r = export_key(child, shown + "\\" + s, out); r != ok) return r;
    }
  }
  return ok;
}

}  // namespace

namespace {

// The file a hive path names, links resolved (the file itself may be missing).
std::string resolved_file(const std::string& file) {
  if (file.empty()) return file;
  if (char* r = ::realpath(file.c_str(), nullptr)) {
    std::string out = r;
    std::free(r);
    return out;
  }
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return file;
  if (char* r = ::realpath(file.substr(0, slash).c_str(), nullptr)) {
    std::string out = std::string(r) + file.substr(slash);
    std::free(r);
    return out;
  }
  return std::string();
}

// Both privileges are needed, unless a system_scope lives on this thread.
bool restore_privileges_held() {
  return t_system > 0 || (winsys::process_privilege_enabled(L"SeRestorePrivilege") &&
                          winsys::process_privilege_enabled(L"SeBackupPrivilege"));
}

}  // namespace

// The checks run in a fixed order, which decides the error when several apply: arguments, machine,
// privileges, folder, file in use, name taken. A file in use returns from inside the loops, so 32
// wins over the 5 for a taken name.
long load_key(hive root, std::string_view subkey, std::wstring_view file) {
  if (root != hive::users || subkey.empty() || subkey.find_first_of("\\/") != std::string_view::npos || file.empty()) {
    return invalid_parameter;
  }
  const machine_view v = current_machine();
  if (!v.active) return invalid_parameter;
  if (!restore_privileges_held()) return winsys::ERROR_PRIVILEGE_NOT_HELD;
  const std::string mapped = resolved_file(winsys::map_path(file));
  // mapped is not empty from here on, so a user's file that cannot be resolved, which gives an
  // empty text, cannot match it by accident.
  if (mapped.empty()) return winsys::ERROR_PATH_NOT_FOUND;
  const std::wstring name = text::utf8_to_wide(subkey);
  // A hive file is open once: a logged-on user's own files and every loaded hive are in use.
  bool name_taken = false;
  for (const winsys::user_t& u : v.loaded) {
    if (resolved_file(user_hive_file(u, false)) == mapped || resolved_file(user_hive_file(u, true)) == mapped) {
      return winsys::ERROR_SHARING_VIOLATION;
    }
    name_taken = name_taken || text::equal_nocase(name, u.sid) || text::equal_nocase(name, u.sid + L"_Classes");
  }
  for (const winsys::mounted_hive& m : v.mounted) {
    if (resolved_file(winsys::map_path(m.file)) == mapped) return winsys::ERROR_SHARING_VIOLATION;
    name_taken = name_taken || text::equal_nocase(name, m.key);
  }
  if (name_taken) return access_denied;
  return winsys::mount_hive(name, file) ? ok : access_denied;
}

long unload_key(hive root, std::string_view subkey) {
  if (root != hive::users || subkey.empty()) return invalid_parameter;
  const machine_view v = current_machine();
  if (!v.active) return invalid_parameter;
  if (!restore_privileges_held()) return winsys::ERROR_PRIVILEGE_NOT_HELD;
  const std::wstring name = text::utf8_to_wide(subkey);
  // Mounted hives come first; a name that is not among them is then either a loaded user's, which
  // gives 5, or unknown, which gives 87.
  for (const winsys::mounted_hive& m : v.mounted) {
    if (text::equal_nocase(m.key, name)) return winsys::unmount_hive(name) ? ok : access_denied;
  }
  // A logged-on user's hive is in use by his session.
  for (const winsys::user_t& u : v.loaded) {
    if (text::equal_nocase(name, u.sid) || text::equal_nocase(name, u.sid + L"_Classes")) return access_denied;
  }
  return invalid_parameter;
}

// A counter rather than a flag, so scopes can be nested. The object must be destroyed on the
// thread that made it, as the counter belongs to that thread.
system_scope::system_scope() { ++t_system; }
system_scope::~system_scope() { --t_system; }

// Read again on each call, so a changed environment takes effect at once; an empty variable counts
// as unset.
std::string root() {
  const char* env = std::getenv("PLAT_REGISTRY_ROOT");
  if (env && *env) return env;
  return paths::join(paths::app_data_root(), "registry");
}

// Looks for the key first and creates it only when no place holds it. Creating needs write
// permission whatever the access bits say, while an existing key needs it only when they ask for
// writing. *out and *created are set on success alone.
long create_key(hive h, std::string_view path, uint32_t access, key_t* out, bool* created) {
  if (!out) return invalid_parameter;
  key_t k;
  if (!prepare(h, access, path, &k)) return invalid_parameter;
  const machine_view v = current_machine();
  const std::vector<location> ls = places(v, h, k.view32, k.path);
  location l;
  long r = find_place(ls, &l);
  bool made = false;
  if (r == not_found) {
    // A new key of HKEY_CLASSES_ROOT goes to the machine.
    l = ls.back();
    if (!may_write(v, l)) return access_denied;
    r = create_in(l, &made);
  } else if (r == ok && (access & kWriteAccess) && !may_write(v, l)) {
    return access_denied;
  }
  if (r != ok) return r;
  if (created) *created = made;
  k.valid = true;
  *out = k;
  return ok;
}

long open_key(hive h, std::string_view path, uint32_t access, key_t* out) {
  if (!out) return invalid_parameter;
  key_t k;
  if (!prepare(h, access, path, &k)) return invalid_parameter;
  // A root exists without being stored anywhere, so opening it skips the lookup and the access
  // check.
  if (!k.path.empty()) {
    if (const long r = open_checked(current_machine(), k, access); r != ok) return r;
  }
  k.valid = true;
  *out = k;
  return ok;
}

long open_subkey(const key_t& parent, std::string_view path, uint32_t access, key_t* out) {
  if (!parent.valid || !out) return invalid_parameter;
  std::string rest;
  if (!normalise(path, &rest)) return invalid_parameter;
  // The copy takes over root, view and validity from the parent, so view bits in access have no
  // effect here. An empty path opens the parent's key again.
  key_t k = parent;
  k.path = join_path(parent.path, rest);
  if (!k.path.empty()) {
    if (const long r = open_checked(current_machine(), k, access); r != ok) return r;
  }
  *out = k;
  return ok;
}

void close_key(key_t* key) {
  // A cleared key is no longer valid, so later calls with it are refused instead of reaching the
  // old path.
  if (key) *key = key_t{};
}

// HKEY_CLASSES_ROOT is merged value by value: when the user's key exists but lacks this name, the
// search goes on in the machine's key.
long query_value(const key_t& key, std::string_view name, uint32_t* type, std::vector<uint8_t>* data) {
  if (!key.valid) return invalid_parameter;
  bool any_key = false;
  for (const location& l : places(current_machine(), key.root, key.view32, key.path)) {
    hive_data h;
    if (const long r = load(l.file, &h); r != ok) return r;
    // The root of a file has no record and therefore no values.
    key_rec* k = l.path.empty() ? nullptr : find_key(h, l.path);
    if (!k) {
      any_key = any_key || l.path.empty();
      continue;
    }
    any_key = true;
    if (value_rec* v = find_value(*k, name)) {
      if (type) *type = v->type;
      if (data) *data = v->data;
      return ok;
    }
  }
  return not_found;
}

long query_value(const key_t& key, std::string_view name, uint32_t* type, void* data, uint32_t* size) {
  std::vector<uint8_t> bytes;
  uint32_t t = 0;
  if (const long r = query_value(key, name, &t, &bytes); r != ok) return r;
  if (type) *type = t;
  if (!size) return data ? invalid_parameter : ok;
  // The room is saved before *size is overwritten with the real length. For a value of 10 bytes
  // and a room of 4, the caller gets 234, *size is 10 and the buffer is untouched.
  const uint32_t room = *size;
  *size = static_cast<uint32_t>(bytes.size());
  if (!data) return ok;
  if (room < bytes.size()) return more_data;
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return ok;
}

long query_string(const key_t& key, std::string_view name, size_t max_bytes, std::string* out, size_t* needed) {
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
  if (const long r = query_value(key, name, &type, &bytes); r != ok) return r;
  if (type != reg_sz && type != reg_expand_sz) return unsupported_type;
  std::u16string units;
  // The bound i + 1 leaves out an odd last byte, and a value without a terminator simply ends with
  // its data.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (u == 0) break;
    units.push_back(u);
  }
  // Counted from the text found, not from the stored size: "30" needs (2 + 1) * 2 = 6 bytes.
  // *needed is set before the comparison so that a caller who gets 234 knows what to ask for.
  const size_t need = (units.size() + 1) * 2;
  if (needed) *needed = need;
  if (need > max_bytes) return more_data;
  if (out) *out = text::utf16_to_utf8(units);
  return ok;
}

long query_value_w(const key_t& key, std::wstring_view name, uint32_t* type, void* data, uint32_t* size) {
  return query_value(key, text::wide_to_utf8(name), type, data, size);
}

long query_text_w(const key_t& key, std::wstring_view name, size_t room, std::wstring* out) {
  std::vector<uint8_t> bytes;
  if (const long r = query_value(key, text::wide_to_utf8(name), nullptr, &bytes); r != ok) return r;
  // Compares the full stored length, so 8 stored bytes do not fit a room of 6 even when a
  // terminator ends the text after the first unit.
  if (bytes.size() > room) return more_data;
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (u == 0) break;
    units.push_back(u);
  }
  if (out) *out = text::utf16_to_wide(units);
  return ok;
}

long set_value(const key_t& key, std::string_view name, uint32_t type, const void* data, size_t size) {
  // The data limit is the one load applies to a field; a larger value would be stored and then
  // make the hive unreadable. A root itself holds no values, hence the check for an empty path.
  if (!key.valid || (size && !data) || size > kMaxField || key.path.empty()) return invalid_parameter;
  location l;
  if (const long r = write_place(current_machine(), key, &l); r != ok) return r;
  return modify(l, [&](hive_data& h, bool* dirty) {
    key_rec* k = find_key(h, l.path);
    if (!k) return not_found;  // deleted since it was opened
    value_rec* v = find_value(*k, name);
    if (!v) {
      // A new value goes to the end, which keeps the order of creation. An existing one is changed
      // in place and keeps its position and spelling.
      k->values.push_back(value_rec{std::string(name), 0, {}});
      v = &k->values.back();
    }
    v->type = type;
    const auto* p = static_cast<const uint8_t*>(data);
    v->data.assign(p, p + size);
    *dirty = true;
    return ok;
  });
}

long delete_value(const key_t& key, std::string_view name) {
  if (!key.valid || key.path.empty()) return invalid_parameter;
  location l;
  if (const long r = write_place(current_machine(), key, &l); r != ok) return r;
  // The hive is searched again under the lock, since the key or the value may have gone since
  // write_place looked.
  return modify(l, [&](hive_data& h, bool* dirty) {
    key_rec* k = find_key(h, l.path);
    if (!k) return not_found;
    for (auto it = k->values.begin(); it != k->values.end(); ++it) {
      if (same_name(it->name, name)) {
        k->values.erase(it);
        *dirty = true;
        // Returns at once, because the iterator is no longer valid after the erase.
        return ok;
      }
    }
    return not_found;
  });
}

namespace {

// Serves both kinds of deletion; tree says whether subkeys go too or stand in the way. For
// HKEY_CLASSES_ROOT a key held by the user is deleted first, and a machine key of the same path
// then shows through.
long delete_common(hive h, std::string_view path, uint32_t access, bool tree) {
  key_t k;
  if (!prepare(h, access, path, &k) || k.path.empty()) return invalid_parameter;
  location l;
  if (const long r = write_place(current_machine(), k, &l); r != ok) return r;
  if (l.path.empty()) return access_denied;  // a loaded hive's root
  return modify(l, [&](hive_data& data, bool* dirty) {
    if (!find_key(data, l.path)) return not_found;
    if (!tree) {
      // The list is flat, so finding subkeys means comparing each path in the hive.
      for (const key_rec& r : data)
        if (is_under(r.path, l.path)) return access_denied;
    }
    // Removes the key and its descendants in one pass; leaving a descendant behind would break the
    // rule that parents exist as keys.
    std::erase_if(data, [&](const key_rec& r) { return is_or_under(r.path, l.path); });
    *dirty = true;
    return ok;
  });
}

}  // namespace

long delete_key(hive h, std::string_view path, uint32_t access) { return delete_common(h, path, access, true); }

long delete_key_ex(hive h, std::string_view path, uint32_t access) { return delete_common(h, path, access, false); }

long reg_delete_key_ex_w(const key_t* key, const wchar_t* subkey, uint32_t access, uint32_t /*reserved*/) {
  if (!key || !key->valid) return invalid_handle;
  if (!subkey) return invalid_parameter;
  // The key's own view unless the call names one.
  if (!(access & (key_wow64_32 | key_wow64_64))) access |= key->view32 ? key_wow64_32 : key_wow64_64;
  // The subkey is joined to the open key's path, so an empty subkey deletes the open key itself.
  return delete_key_ex(key->root, join_path(key->path, text::wide_to_utf8(subkey)), access);
}

// The names of HKEY_CLASSES_ROOT come from both places, the user's first; a name found in both is
// listed once, in the user's spelling.
long enum_values(const key_t& key, std::vector<std::string>* names) {
  if (!key.valid || !names) return invalid_parameter;
  names->clear();
  bool found = false;
  for (const location& l : places(current_machine(), key.root, key.view32, key.path)) {
    hive_data h;
    if (const long r = load(l.file, &h); r != ok) return r;
    key_rec* k = l.path.empty() ? nullptr : find_key(h, l.path);
    if (l.path.empty()) found = true;
    if (!k) continue;
    found = true;
    for (const auto& v : k->values) {
      if (std::none_of(names->begin(), names->end(), [&](const std::string& n) { return same_name(n, v.name); }))
        names->push_back(v.name);
    }
  }
  return found ? ok : not_found;
}

// Gathers direct children from the places of the key. At HKEY_USERS these are the loaded and
// mounted hives first, then the keys of the common file, without repeating a name.
long enum_subkeys(const key_t& key, std::vector<std::string>* names) {
  if (!key.valid || !names) return invalid_parameter;
  names->clear();
  const machine_view v = current_machine();
  auto add = [&](std::string_view n) {
    if (std::none_of(names->begin(), names->end(), [&](const std::string& x) { return same_name(x, n); }))
      names->emplace_back(n);
  };
  // The loaded users' hives are keys of HKEY_USERS.
  if (key.root == hive::users && key.path.empty() && v.active) {
    for (const winsys::user_t& u : v.loaded) {
      add(text::wide_to_utf8(u.sid));
      add(text::wide_to_utf8(u.sid) + "_Classes");
    }
    for (const winsys::mounted_hive& m : v.mounted) add(text::wide_to_utf8(m.key));
  }
  bool found = false;
  for (const location& l : places(v, key.root, key.view32, key.path)) {
    hive_data h;
    if (const long r = load(l.file, &h); r != ok) return r;
    if (!l.path.empty() && !find_key(h, l.path)) continue;
    found = true;
    for (const auto& r : h) {
      std::string_view p = r.path;
      if (!l.path.empty()) {
        if (!is_under(p, l.path)) continue;
        p.remove_prefix(l.path.size() + 1);
      }
      // What is left of the path is a direct child when it has no separator. Below "Software",
      // "Software\A" leaves "A" and is listed, while "Software\A\B" leaves "A\B" and is skipped.
      if (!p.empty() && p.find('\\') == std::string_view::npos) add(p);
    }
  }
  // A root is there even when it has no keys, so it gives success with an empty list.
  return found || key.path.empty() ? ok : not_found;
}

long export_reg(hive h, std::string_view path, uint32_t access, std::string* out) {
  if (!out) return invalid_parameter;
  key_t k;
  // The write bits are taken out, so exporting a privileged key does not need an elevated process.
  if (const long r = open_key(h, path, access & ~kWriteAccess, &k); r != ok) return r;
  std::vector<std::pair<std::string, std::string>> keys;
  if (const long r = export_key(k, join_path(root_name(h), k.path), &keys); r != ok) return r;
  // Compares without regard to case. A parent's path is the beginning of its children's paths and
  // so sorts before them.
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return text::fold_case(a.first) < text::fold_case(b.first);
  });
  *out = "Windows Registry Editor Version 5.00\n";
  for (const auto& [name, block] : keys) *out += "\n[" + name + "]\n" + block;
  return ok;
}

long import_reg(std::string_view in, uint32_t access) {
  std::vector<reg_op> ops;
  if (!parse_reg(in, &ops)) return invalid_data;
  // Keeps just the choice of view; each step below adds the access it needs.
  access &= key_wow64_32 | key_wow64_64;
  // Operations run in the order of the text, so a file can delete a tree and then build it anew.
  // The first failure ends the import, and the steps before it stay applied.
  for (const reg_op& op : ops) {
    long r = ok;
    key_t k;
    switch (op.kind) {
      case reg_op::create:
        r = create_key(op.root, op.key, key_all_access | access, &k, nullptr);
        break;
      case reg_op::remove_key:
        r = delete_key(op.root, op.key, access);
        // Deleting what is not there already has the wanted result, so it does not stop the
        // import.
        if (r == not_found) r = ok;
        break;
      case reg_op::set:
        // Opens the key again for each value; since the key line before it has normally created
        // it, this finds the existing key.
        r = create_key(op.root, op.key, key_all_access | access, &k, nullptr);
        if (r == ok) r = set_value(k, op.name, op.type, op.data.data(), op.data.size());
        break;
      case reg_op::remove_value:
        r = open_key(op.root, op.key, key_all_access | access, &k);
        if (r == ok) r = delete_value(k, op.name);
        if (r == not_found) r = ok;
        break;
    }
    if (r != ok) return r;
  }
  return ok;
}

}  // namespace plat::registry
