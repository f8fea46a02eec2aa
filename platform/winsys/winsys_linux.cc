/*
 * Answers Windows-style questions about users, paths, processes and access tokens on Linux, with a
 * folder named by an environment variable standing in for the machine. Once set_root has exported
 * that folder, load_machine reads its machine.ini, and current_identity picks the acting user from
 * it and from environment overrides. That identity feeds the folder look-ups, the process records
 * kept as text files below "proc", and the tokens. Drive paths are turned into paths below the
 * root by map_path_noting, which refuses any that leave it. Tokens live in a locked in-process
 * table and are reached through numbered handles. Machine, path and process-record calls report
 * through errno, while token calls and open_process set a per-thread last error.
 */
#include "platform/winsys/winsys.h"
#include "platform/winsys/mapped_leaf.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "platform/process/process_query.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"

namespace plat::winsys {
namespace {

// An unset variable and an empty one give the same result, so callers treat an override set to ""
// as absent.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string machine_file() { return paths::join(root(), "machine.ini"); }

std::string read_string(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view def = "") {
  std::string out;
  profile::get_string(section, key, def, &out, 4096, file);
  return out;
}

bool read_bool(const std::string& file, std::string_view section, std::string_view key, bool def) {
  return profile::get_int(section, key, def ? 1 : 0, file) != 0;
}

// The real path of the root, for the link check.
std::string real_root() {
  char buf[PATH_MAX];
  std::string r = root();
  // An empty result means there is no usable root; map_path_noting then refuses the path instead
  // of comparing against nothing.
  if (r.empty() || !::realpath(r.c_str(), buf)) return std::string();
  return buf;
}

// The separator test stops a sibling with a longer name from passing. With base "/r/a", "/r/a/x"
// has '/' at index 4 and is inside, while "/r/ab" shares the prefix but has 'b' there and is not.
bool inside(const std::string& path, const std::string& base) {
  return path == base || (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
                          path[base.size()] == '/');
}

// The entry of `dir` that matches `name` without regard to case, whose exact spelling the caller
// found missing a moment ago: the first entry that matches, or nothing.
std::optional<std::string> match_other_case(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (text::equal_nocase(n, name)) {
      // Copied while the directory is still open, because the view points into readdir's own
      // storage. If two entries differ only in case, the folder's read order decides which one
      // wins.
      found = std::string(n);
      break;
    }
  }
  ::closedir(d);
  return found;
}

// The folder `relative` (below the absolute folder `base`) opened for reading when it exists,
// spelt exactly, with no symbolic link on the way: one openat2 call where the walk would lstat
// each component. -1 otherwise (also where the kernel lacks openat2 or the folder may not be
// read); the caller then walks.
int open_exact_folder(const std::string& base, const std::string& relative) {
#ifdef SYS_openat2
  // Zeroed first because the kernel rejects openat2 calls whose other fields carry stray values.
  struct open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // Applies to every component, those of the base included, so a root that is itself reached
  // through a link fails here and sends the caller to the walk.
  how.resolve = RESOLVE_NO_SYMLINKS;
  const std::string full = base + "/" + relative;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, full.c_str(), &how, sizeof how);
  return fd < 0 ? -1 : static_cast<int>(fd);
#else
  (void)base;
  (void)relative;
  return -1;
#endif
}

// match_other_case on a folder opened already (read from its start).
std::optional<std::string> match_other_case_in(int folder, const std::string& name) {
  // Records are read in place through a cast, so the buffer needs the alignment of the record
  // type.
  alignas(struct dirent64) char buf[32768];
  for (;;) {
    // Reading moves the descriptor's offset, so a second search on the same descriptor would start
    // where this one stopped. An error ends the search just as the end of the folder does.
    const ssize_t n = ::getdents64(folder, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
      // Advanced before the tests below, so that skipping "." or ".." still moves on to the next
      // record.
      at += e->d_reclen;
      const std::string_view entry = e->d_name;
      if (entry == "." || entry == "..") continue;
      if (text::equal_nocase(entry, name)) return std::string(entry);
    }
  }
}

std::wstring profile_path(const user_t& u, std::wstring_view rest) {
  std::wstring p = u.profile;
  while (!p.empty() && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
  if (!rest.empty()) {
    p += L'\\';
    p += rest;
  }
  return p;
}

// When set, this replaces the whole liveness test in record_live; null means the real process is
// looked up. It is atomic because it can be stored while other threads are checking records.
std::atomic<bool (*)(uint32_t, uint64_t)> g_liveness{nullptr};

std::string proc_dir() { return paths::join(root(), "proc"); }

// An ended child nobody has reaped yet (state 'Z') has ended, as an exited process whose
// handles are still open has on Windows.
bool is_zombie(uint32_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  ssize_t n = ::read(fd, buf, sizeof(buf) - 1);
  ::close(fd);
  if (n <= 0) return false;
  std::string_view st(buf, static_cast<size_t>(n));
  // The process name stands in parentheses and may itself contain ')', so the last one is the end
  // of the name. In "42 (a) b) Z 1" it is found at index 8, and the state letter is two further
  // on, at index 10.
  size_t close_paren = st.rfind(')');
  return close_paren != std::string_view::npos && close_paren + 2 < st.size() && st[close_paren + 2] == 'Z';
}

// A pid alone does not identify a process, since the kernel reuses it. A record for pid 500 with
// start time 9000 stops counting as live once pid 500 belongs to a process started at 9500.
// Without a hook, a start time of 0 is never live.
bool record_live(const process_record& r) {
  if (auto hook = g_liveness.load()) return hook(r.pid, r.start_time);
  return r.start_time != 0 && process_start_time(r.pid) == r.start_time && !is_zombie(r.pid);
}

std::string record_text(const process_record& r) {
  std::string t;
  t += "pid=" + std::to_string(r.pid) + "\n";
  t += "start_time=" + std::to_string(r.start_time) + "\n";
  t += "sid=" + text::wide_to_utf8(r.sid) + "\n";
  t += "elevated=" + std::string(r.elevated ? "1" : "0") + "\n";
  t += "session=" + std::to_string(r.session) + "\n";
  t += "image=" + text::wide_to_utf8(r.image) + "\n";
  // The presence of this line is itself the flag: read_record sets exit_recorded when it sees the
  // key, so a recorded code of 0 stays distinct from no code.
  if (r.exit_recorded) t += "exit_code=" + std::to_string(r.exit_code) + "\n";
  if (r.protected_process) t += "protected=1\n";
  return t;
}

// Takes no lock. Writers replace a record by rename, so a reader that has the file open keeps
// seeing one complete version of it. *out changes only on success.
bool read_record(uint32_t pid, process_record* out) {
  std::string path = paths::join(proc_dir(), std::to_string(pid));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::string body;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    body.append(buf, static_cast<size_t>(n));
    // Bounds the memory a record can take; whatever was read up to this point is still parsed.
    if (body.size() > 65536) break;
  }
  ::close(fd);
  process_record r;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find('\n', pos);
    // The last line may lack its newline; it then runs to the end of the body.
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(pos, end - pos);
    pos = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Split at the first '=', so a value such as an image path may contain further ones.
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k == "pid") r.pid = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
    else if (k == "start_time") r.start_time = std::strtoull(v.c_str(), nullptr, 10);
    else if (k == "sid") r.sid = text::utf8_to_wide(v);
    else if (k == "elevated") r.elevated = v == "1";
    else if (k == "session") r.session = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
    else if (k == "image") r.image = text::utf8_to_wide(v);
    else if (k == "protected") r.protected_process = v == "1";
    else if (k == "exit_code") {
      r.exit_recorded = true;
      r.exit_code = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
    }
  }
  // The pid inside must agree with the file name, so a record copied or renamed to another number
  // is not taken for that process.
  if (r.pid != pid) return false;
  *out = std::move(r);
  return true;
}

// An flock on the process folder: writers and the dropping of stale records take it.
class proc_lock {
 public:
  // Each object opens the lock file anew, and flock treats separate opens as rivals even within
  // one process. A thread holding a proc_lock must therefore not create another, which also rules
  // out calling write_process_record while holding one.
  proc_lock() {
    paths::create_directory_chain(proc_dir(), 0700);
    // The name contains a non-digit, so enum_processes does not take the lock file for a record.
    fd_ = ::open(paths::join(proc_dir(), ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~proc_lock() {
    // There is no explicit unlock: closing the descriptor releases the flock. The file stays in
    // place for the next holder.
    if (fd_ >= 0) ::close(fd_);
  }
  proc_lock(const proc_lock&) = delete;
  proc_lock& operator=(const proc_lock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

// Read from the environment on each call and not cached, so a change made by set_root takes effect
// at once and child processes inherit it.
std::string root() { return env(kRootEnv); }

// Changes the process environment, so call it before other threads start reading variables.
bool set_root(std::string_view folder) {
  if (folder.empty()) {
    errno = EINVAL;
    return false;
  }
  std::string dir(folder);
  if (dir[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return false;
    // A relative folder is fixed against the working directory of this moment: "box" set from
    // "/tmp/w" becomes "/tmp/w/box", and a later chdir does not move the root.
    dir = paths::join(cwd, dir);
  }
  if (!paths::create_directory_chain(dir, 0700)) return false;
  char buf[PATH_MAX];
  // realpath needs an existing folder, hence the creation first. Storing the resolved form keeps
  // links out of the root itself, which lets open_exact_folder succeed below it.
  if (!::realpath(dir.c_str(), buf)) return false;
  // The registry location is exported together with the root, so that the two do not end up
  // pointing at different machines.
  std::string registry = paths::join(buf, "registry");
  return ::setenv(kRootEnv, buf, 1) == 0 && ::setenv(kRegistryRootEnv, registry.c_str(), 1) == 0;
}

// The pointer refers into users, so it lasts only as long as this machine_t and an unchanged list.
// Callers keep their own machine_t copy alive while using it. Null means no match.
const user_t* machine_t::find_by_sid(std::wstring_view sid) const {
  for (const user_t& u : users) {
    if (text::equal_nocase(u.sid, sid)) return &u;
  }
  return nullptr;
}

const user_t* machine_t::find_by_key(std::string_view key) const {
  for (const user_t& u : users) {
    if (text::equal_nocase(u.key, key)) return &u;
  }
  return nullptr;
}

// The session number is not enough, because a listed user can carry one without being logged on.
// If several users qualify, the first in the list wins.
const user_t* machine_t::console_user() const {
  for (const user_t& u : users) {
    if (u.logged_on && u.session == console_session) return &u;
  }
  return nullptr;
}

namespace detail {
// A whole file, or false when it cannot be read (the sandbox's own tables and the machine file).
bool read_whole_file(const std::string& path, std::string* out) {
  // A failed open leaves *out untouched, while a later read error leaves in it the part already
  // read, so callers must go by the return value.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal arriving during the read is not a failure; the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}
}  // namespace detail

namespace {

// The last machine parsed, keyed by the file's path and its bytes. Every file operation of the
// sandbox asks for the caller's identity, and parsing the file key by key costs a few dozen opens
// and reads of it; reading it once and comparing the bytes keeps each answer exact.
struct machine_cache {
  std::mutex mu;
  std::string file;
  std::string bytes;
  machine_t machine;
  bool valid = false;
};

machine_cache& cached_machine() {
  // Allocated once and not destroyed, so threads still running while the process exits can go on
  // using it. The token table and the privilege list are kept the same way.
  static machine_cache* c = new machine_cache;
  return *c;
}

bool parse_machine(const std::string& file, machine_t* out);

}  // namespace

// The file is read in full even when the cache hits; what the cache saves is the key-by-key parse.
// The caller gets its own copy, so pointers found in it are unaffected when another thread
// refreshes the cache.
bool load_machine(machine_t* out) {
  if (root().empty()) {
    errno = ENOENT;
    return false;
  }
  std::string file = machine_file();
  std::string bytes;
  if (!detail::read_whole_file(file, &bytes)) {
    // Every read failure is reported as a missing file, whatever the real cause was.
    errno = ENOENT;
    return false;
  }
  machine_cache& c = cached_machine();
  {
    std::lock_guard<std::mutex> hold(c.mu);
    if (c.valid && c.file == file && c.bytes == bytes) {
      *out = c.machine;
      return true;
    }
  }
  machine_t m;
  // Parsing runs without the lock, so other threads are not held up by it. Two threads may parse
  // the same new file at once; each returns its own result and the later one fills the cache.
  if (!parse_machine(file, &m)) return false;
  // Kept only when the file did not change while it was parsed, so the parse matches the bytes.
  std::string after;
  if (detail::read_whole_file(file, &after) && after == bytes) {
    std::lock_guard<std::mutex> hold(c.mu);
    c.file = file;
    c.bytes = std::move(bytes);
    c.machine = m;
    c.valid = true;
  }
  *out = std::move(m);
  return true;
}

namespace {

bool parse_machine(const std::string& file, machine_t* out) {
  machine_t m;
  m.computer_name = text::utf8_to_wide(read_string(file, "machine", "computer_name", "ROOM-PC"));
  m.console_session = static_cast<uint32_t>(profile::get_int("machine", "console_session", 1, file));
  m.remote_session = read_bool(file, "machine", "remote_session", false);
  // Only the word "refuse", in any case, turns this off; a missing key or any other value counts
  // as accepting.
  m.uac_accept = !text::equal_nocase(read_string(file, "machine", "uac", "accept"), "refuse");
  m.admin_account = read_string(file, "machine", "admin_account");
  std::string image = read_string(file, "machine", "installer_image");
  // An empty or missing value leaves the default that machine_t starts with.
  if (!image.empty()) m.installer_image = text::utf8_to_wide(image);

  std::string names;
  // The names come back in one buffer, separated by NUL characters. For "machine", NUL, "user.u1",
  // NUL the loop cuts at index 7, restarts at 8, cuts at 15 and then stops. A name without a
  // closing NUL ends at n.
  uint32_t n = profile::get_section_names(&names, 1u << 20, file);
  size_t pos = 0;
  while (pos < n) {
    size_t end = names.find('\0', pos);
    if (end == std::string::npos || end > n) end = n;
    std::string section = names.substr(pos, end - pos);
    pos = end + 1;
    // The length test also drops a bare "user.", so the key is never empty. "User.u1" passes
    // because the prefix ignores case, and gives the key "u1".
    if (section.size() <= 5 || !text::equal_nocase(std::string_view(section).substr(0, 5), "user.")) {
      continue;
    }
    user_t u;
    u.key = section.substr(5);
    // The order of these reads matters: the name falls back to the key, the domain to the computer
    // name read earlier, and the profile to a folder built from the name.
    u.name = text::utf8_to_wide(read_string(file, section, "name", u.key));
    u.domain = text::utf8_to_wide(read_string(file, section, "domain"));
    if (u.domain.empty()) u.domain = m.computer_name;
    u.sid = text::utf8_to_wide(read_string(file, section, "sid"));
    u.profile = text::utf8_to_wide(read_string(file, section, "profile"));
    if (u.profile.empty()) u.profile = L"C:\\Users\\" + u.name;
    u.administrator = read_bool(file, section, "administrator", false);
    u.logged_on = read_bool(file, section, "logged_on", false);
    u.session = static_cast<uint32_t>(profile::get_int(section, "session", 0, file));
    u.ui_language = static_cast<uint16_t>(profile::get_int(section, "ui_language", 1033, file));
    u.password_hash = read_string(file, section, "password_hash");
    u.pam_account = read_string(file, section, "pam_account");
    u.account = read_bool(file, section, "account", true);
    u.wmi_profile = read_bool(file, section, "wmi_profile", true);
    u.special = read_bool(file, section, "special", false);
    m.users.push_back(std::move(u));
  }
  *out = std::move(m);
  return true;
}

}  // namespace

// An explicit SID in the environment wins; otherwise the user on the console session is taken.
// Either way the user must appear in the machine file. *out is written only on success.
bool current_identity(identity_t* out) {
  // Without a machine file the registration fails as well: the file is looked for once.
  machine_t m;
  if (!load_machine(&m)) return false;
  // The result is ignored on purpose of flow: an identity is still returned when the record cannot
  // be written. This call comes back into current_identity once, and the nested registration
  // returns immediately, which ends the recursion.
  register_current_process();
  identity_t id;
  std::string sid = env(kSidEnv);
  if (!sid.empty()) {
    id.sid = text::utf8_to_wide(sid);
    // Elevation is read only alongside an explicit SID; the console user keeps the default of
    // identity_t.
    id.elevated = env(kElevatedEnv) == "1";
    const user_t* u = m.find_by_sid(id.sid);
    if (!u) {
      errno = ENOENT;
      return false;
    }
    std::string session = env(kSessionEnv);
    // The session may be overridden separately, for instance to run a user in another session than
    // the one listed in the machine file.
    id.session = session.empty() ? u->session : static_cast<uint32_t>(std::strtoul(session.c_str(), nullptr, 10));
  } else {
    const user_t* u = m.console_user();
    if (!u) {
      errno = ENOENT;
      return false;
    }
    id.sid = u->sid;
    id.session = u->session;
  }
  std::string image = env(kImageEnv);
  id.image = image.empty() ? m.installer_image : text::utf8_to_wide(image);
  *out = std::move(id);
  return true;
}

// The machine is loaded again after the identity was found, so a user removed from the file
// between the two reads ends in ENOENT.
bool current_user(user_t* out) {
  machine_t m;
  identity_t id;
  if (!current_identity(&id) || !load_machine(&m)) return false;
  const user_t* u = m.find_by_sid(id.sid);
  if (!u) {
    errno = ENOENT;
    return false;
  }
  *out = *u;
  return true;
}

// Gives an answer even without a machine file: first the identity's image, then the one from the
// environment, then the built-in default.
std::wstring module_file_name() {
  identity_t id;
  if (current_identity(&id)) return id.image;
  std::string image = env(kImageEnv);
  return image.empty() ? std::wstring(default_installer_image()) : text::utf8_to_wide(image);
}

std::wstring command_line() { return text::utf8_to_wide(env(kCommandLineEnv)); }

std::string map_path(std::wstring_view windows_path) { return detail::map_path_noting(windows_path, nullptr); }

namespace detail {

// Turns a drive path into a path below the root, matching existing entries without regard to case
// and keeping the asked spelling for what does not exist yet. An empty string means failure, with
// errno set. On success the caller may also receive, through leaf, the opened parent folder and
// the state of the last entry.
std::string map_path_noting(std::wstring_view windows_path, mapped_leaf* leaf) {
  // On entry leaf->folder must be -1 or a descriptor that leaf owns, because it is closed here.
  // After a successful call leaf may own a new one; after a failure it is back at -1.
  if (leaf) {
    leaf->known = false;
    if (leaf->folder >= 0) ::close(leaf->folder);
    leaf->folder = -1;
    leaf->name.clear();
  }
  std::string base = root();
  if (base.empty()) {
    errno = ENOENT;
    return std::string();
  }
  std::string p = text::wide_to_utf8(windows_path);
  // Accepts a drive letter and colon followed by nothing or a separator. "C:" and "C:\x" pass;
  // "C:x", which is relative to a drive's current folder, and "\\server\x" give EINVAL.
  if (p.size() < 2 || p[1] != ':' || !((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) ||
      (p.size() > 2 && p[2] != '\\' && p[2] != '/')) {
    errno = EINVAL;
    return std::string();
  }
  // Split into components and resolve "." and ".." in the text.
  std::vector<std::string> parts;
  std::string cur;
  // Takes the component collected so far. Empty ones, from doubled separators, and "." disappear;
  // ".." removes the one before it. "C:\a\.\b\..\c" leaves a and c, while "C:\.." has nothing to
  // remove and fails with EACCES.
  auto flush = [&]() -> bool {
    if (cur.empty() || cur == ".") {
    } else if (cur == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else {
      parts.push_back(cur);
    }
    cur.clear();
    return true;
  };
  for (size_t i = 2; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\' || c == '/') {
      if (!flush()) {
        errno = EACCES;
        return std::string();
      }
    } else if (c == '\0') {
      // System calls stop at a NUL, so a path containing one would be checked in one form and used
      // in another.
      errno = EINVAL;
      return std::string();
    } else {
      cur += c;
    }
  }
  // The final component has no separator after it, so it is still waiting in cur.
  if (!flush()) {
    errno = EACCES;
    return std::string();
  }
  // Drive folders are asked for in upper case, so "c:\x" and "C:\x" both lead to "C/x" below the
  // root.
  std::string drive(1, static_cast<char>(p[0] >= 'a' ? p[0] - 'a' + 'A' : p[0]));
  // One lstat per existing component (a folder read, and a second lstat, only where the exact
  // spelling is missing); the walk notes the deepest existing entry and whether any entry below
  // the root is a link.
  std::string mapped = base;
  bool exists = true, linked = false;
  struct stat st;
  bool leaf_checked = false;  // the last step looked at its entry (its folder existed)
  auto step = [&](const std::string& part) {
    // Records whether the parent existed, that is, whether this step really looked. For C:\a\b
    // with "a" missing, the step for "a" looks and finds nothing, and the step for "b" does not
    // look, so nothing is claimed about the leaf.
    leaf_checked = exists;
    // Nothing can exist below a missing entry, so the rest is appended as spelt without further
    // system calls.
    if (!exists) {
      mapped += "/" + part;
      return;
    }
    const std::string exact = mapped + "/" + part;
    if (::lstat(exact.c_str(), &st) == 0) {
      mapped = exact;
    } else if (std::optional<std::string> other = match_other_case(mapped, part)) {
      mapped += "/" + *other;
      // The entry may vanish between the folder read and this look; it then counts as missing.
      exists = ::lstat(mapped.c_str(), &st) == 0;
    } else {
      // No entry of another spelling either: the exact lstat above already said it is missing.
      mapped = exact;
      exists = false;
    }
    // Once set this stays set, so a single link anywhere, the last entry included, forces the
    // check against the real root at the end.
    if (exists && S_ISLNK(st.st_mode)) linked = true;
  };
  // Most paths an install touches exist up to their folder in exactly the spelling asked for and
  // hold no link: the folder is then opened in one call and the last component looked up in it
  // (a folder read only where its exact spelling is missing). The outcome is what the walk gives
  // for such a folder.
  int folder_fd = -1;
  // A bare drive has no last component to look up, so it is left to the walk.
  if (!parts.empty()) {
    std::string folder = drive;
    for (size_t i = 0; i + 1 < parts.size(); ++i) folder += "/" + parts[i];
    // For C:\w\t\f this opens "C/w/t" below the root and leaves "f" for the look-up. If the open
    // fails, mapped is still the base, which is where the walk must begin.
    if ((folder_fd = open_exact_folder(base, folder)) >= 0) mapped = base + "/" + folder;
  }
  // Stays true on the quick route, since an opened folder proves that its drive exists.
  bool drive_exists = true;
  size_t existing_size = mapped.size();
  if (folder_fd >= 0) {
    // The last component as the walk's step takes it, looked up in the folder opened above.
    std::string name = parts.back();
    // Looked up relative to the open descriptor, so the entry is sought in the very folder that
    // was checked. A link is reported as itself and not followed.
    if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (std::optional<std::string> other = match_other_case_in(folder_fd, name)) {
        name = std::move(*other);
        exists = ::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      } else {
        exists = false;
      }
    }
    // Must come before name is moved into leaf below.
    mapped += "/" + name;
    if (exists && S_ISLNK(st.st_mode)) linked = true;
    // The descriptor has one owner from here on: leaf when the path holds no link, otherwise it is
    // closed at once.
    if (leaf && !linked) {
      leaf->folder = folder_fd;
      leaf->name = std::move(name);
    } else {
      ::close(folder_fd);
    }
    if (exists) existing_size = mapped.size();
    leaf_checked = true;
  } else {
    step(drive);
    drive_exists = exists;
    existing_size = exists ? mapped.size() : base.size();
    for (const std::string& part : parts) {
      step(part);
      if (exists) existing_size = mapped.size();
    }
  }
  // Without a link below the root, the path resolves inside it by construction ("." and ".."
  // were resolved in the text).
  if (drive_exists && !linked) {
    if (leaf && leaf_checked) {
      leaf->known = true;
      leaf->exists = exists;
      // Filled in only for an existing entry; otherwise st would hold the data of some earlier
      // component.
      if (exists) leaf->st = st;
    }
    return mapped;
  }
  // Links: the existing part of the path must resolve inside the root.
  std::string existing = mapped.substr(0, existing_size);
  while (::lstat(existing.c_str(), &st) != 0) existing = paths::dir_name(existing);
  char buf[PATH_MAX];
  std::string rr = real_root();
  // With root /r, a link to /r/C/data passes and a link to /etc is refused. A dangling link is
  // refused too, since lstat finds it but realpath cannot resolve it. The string returned on
  // success is the unresolved one.
  if (rr.empty() || !::realpath(existing.c_str(), buf) || !inside(buf, rr)) {
    errno = EACCES;
    return std::string();
  }
  return mapped;
}

}  // namespace detail

bool sh_get_special_folder_path(std::wstring* out, int csidl, bool create) {
  user_t u;
  if (!current_user(&u)) return false;
  std::wstring path;
  // The create flag travels inside the folder number and is masked off before the choice. It has
  // the same effect as the create parameter.
  switch (csidl & ~CSIDL_FLAG_CREATE) {
    case CSIDL_APPDATA: path = profile_path(u, L"AppData\\Roaming"); break;
    case CSIDL_LOCAL_APPDATA: path = profile_path(u, L"AppData\\Local"); break;
    case CSIDL_INTERNET_CACHE:
      path = profile_path(u, L"AppData\\Local\\Microsoft\\Windows\\INetCache");
      break;
    case CSIDL_DESKTOP: path = profile_path(u, L"Desktop"); break;
    case CSIDL_PROGRAMS:
      path = profile_path(u, L"AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs");
      break;
    // A 32-bit program on 64-bit Windows sees the x86 folder under both names.
    case CSIDL_PROGRAM_FILES:
    case CSIDL_PROGRAM_FILESX86: path = L"C:\\Program Files (x86)"; break;
    case CSIDL_COMMON_APPDATA: path = L"C:\\ProgramData"; break;
    case CSIDL_COMMON_DESKTOPDIRECTORY: path = L"C:\\Users\\Public\\Desktop"; break;
    case CSIDL_COMMON_PROGRAMS:
      path = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
      break;
    case CSIDL_SYSTEM: path = L"C:\\Windows\\system32"; break;
    default: errno = EINVAL; return false;
  }
  if (create || (csidl & CSIDL_FLAG_CREATE)) {
    std::string mapped = map_path(path);
    // Creation comes before *out is written, so a path that cannot be mapped or made is not handed
    // out.
    if (mapped.empty() || !paths::create_directory_chain(mapped)) return false;
  }
  *out = std::move(path);
  return true;
}

std::wstring windows_directory() { return L"C:\\Windows"; }

// Ends in a separator, which temp_file_name trims again. Empty when no current user can be
// determined.
std::wstring temp_path() {
  user_t u;
  if (!current_user(&u)) return std::wstring();
  return profile_path(u, L"AppData\\Local\\Temp\\");
}

uint32_t temp_file_name(std::wstring_view path, std::wstring_view prefix, uint32_t unique,
                        std::wstring* out) {
  std::wstring dir(path);
  while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  // Only the first three characters of the prefix are used: "setup" gives "set".
  std::wstring head = dir + L"\\" + std::wstring(prefix.substr(0, 3));
  auto name_of = [&](uint32_t n) {
    // The number is masked to 16 bits, so four hex digits and the terminator fit.
    wchar_t hex[8];
    std::swprintf(hex, 8, L"%X", n & 0xFFFF);
    return head + hex + L".tmp";
  };
  // With a number given, only the name is built; no file is created and nothing is checked.
  // 0x12345 yields "2345" in the name and returns 0x2345.
  if (unique != 0) {
    *out = name_of(unique);
    return unique & 0xFFFF;
  }
  std::string mapped_dir = map_path(dir);
  if (mapped_dir.empty() || !paths::dir_exists(mapped_dir)) {
    // A failed mapping has already set errno, so it is set here only for a folder that maps but
    // does not exist.
    if (!mapped_dir.empty()) errno = ENOENT;
    return 0;
  }
  // Time and pid are mixed so that processes asking at the same moment tend to start at different
  // numbers. The loop then goes through all 16-bit values once, wrapping past 0xFFFF.
  uint32_t start = (static_cast<uint32_t>(clock::tick_ms()) ^ static_cast<uint32_t>(::getpid())) & 0xFFFF;
  for (uint32_t i = 0; i < 0x10000; ++i) {
    uint32_t n = (start + i) & 0xFFFF;
    // 0 is the failure result, so it cannot serve as a number.
    if (n == 0) continue;
    std::wstring name = name_of(n);
    std::string mapped = map_path(name);
    if (mapped.empty()) return 0;
    // Creating with O_EXCL is the test for a free name: of two callers trying the same one, a
    // single caller gets it. The empty file stays behind to reserve the name.
    int fd = ::open(mapped.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      *out = std::move(name);
      return n;
    }
    // Only a taken name is worth another try; any other error would meet the next name as well,
    // and errno is left as open set it.
    if (errno != EEXIST) return 0;
  }
  errno = EEXIST;
  return 0;
}

uint64_t process_start_time(uint32_t pid) { return plat::process::start_time(static_cast<int32_t>(pid)); }

void set_liveness_for_testing(bool (*alive)(uint32_t, uint64_t)) { g_liveness.store(alive); }

// Writes the record to a temporary file and renames it over the old one, so readers see the old or
// the new record but no half-written one. Must not be called while the thread holds a proc_lock.
bool write_process_record(const process_record& r) {
  if (root().empty() || r.pid == 0) {
    errno = EINVAL;
    return false;
  }
  proc_lock hold;
  std::string path = paths::join(proc_dir(), std::to_string(r.pid));
  // Every writer for this pid uses the same temporary name, which works because the lock admits
  // one at a time. The suffix also keeps enum_processes from reading it as a record.
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::string t = record_text(r);
  bool ok = ::write(fd, t.data(), t.size()) == static_cast<ssize_t>(t.size());
  ::close(fd);
  // A short write counts as failure; the temporary file is removed and the earlier record stays as
  // it was.
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool mark_process_protected_for_testing(uint32_t pid) {
  process_record r;
  if (!query_process(pid, &r)) return false;
  r.protected_process = true;
  return write_process_record(r);
}

bool register_current_process() {
  // The record needs the identity, whose first call registers: the inner call returns at once.
  static thread_local bool registering = false;
  // This test must stay ahead of the lock below: the nested call arrives while this thread holds
  // mu, which is not recursive, and would wait on itself.
  if (registering) return true;
  struct guard {
    guard() { registering = true; }
    ~guard() { registering = false; }
  } in_register;
  // Once per root (tests move a process between machines).
  static std::mutex mu;
  static std::string* done_root = new std::string;
  std::lock_guard<std::mutex> hold_done(mu);
  std::string current_root = root();
  if (current_root.empty()) return false;
  if (*done_root == current_root) return true;
  // The identity reads the machine file itself and fails without one.
  identity_t id;
  if (!current_identity(&id)) return false;
  process_record r;
  r.pid = static_cast<uint32_t>(::getpid());
  r.start_time = process_start_time(r.pid);
  r.sid = id.sid;
  r.elevated = id.elevated;
  r.session = id.session;
  r.image = id.image;
  process_record have;
  // A record with the same pid and start time already describes this process and is kept. One left
  // by an earlier process with the same pid has another start time and is overwritten.
  bool ok = (read_record(r.pid, &have) && have.start_time == r.start_time)  // the launcher's
            || write_process_record(r);
  // Remembered only on success, so a failed registration is tried again on the next call.
  if (ok) *done_root = current_root;
  return ok;
}

// Works in two passes: the first sorts records into live and stale without the lock, the second
// removes stale ones under it. The result is ascending and begins with 0, so it is never empty.
std::vector<uint32_t> enum_processes() {
  register_current_process();
  std::vector<uint32_t> ids;
  std::vector<uint32_t> stale;
  DIR* d = ::opendir(proc_dir().c_str());
  if (d) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      // Ten digits are enough for the largest 32-bit pid, 4294967295. This also passes over the
      // lock file and temporary files.
      if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || n.size() > 10) continue;
      uint32_t pid = static_cast<uint32_t>(std::strtoul(n.c_str(), nullptr, 10));
      process_record r;
      if (!read_record(pid, &r)) continue;
      if (record_live(r)) {
        ids.push_back(pid);
      } else {
        stale.push_back(pid);
      }
    }
    ::closedir(d);
  }
  if (!stale.empty()) {
    proc_lock hold;
    for (uint32_t pid : stale) {
      process_record r;
      // Read and tested again under the lock, because a new process may have taken the pid and
      // written its own record since the first pass.
      if (read_record(pid, &r) && !record_live(r)) ::unlink(paths::join(proc_dir(), std::to_string(pid)).c_str());
    }
  }
  std::sort(ids.begin(), ids.end());
  ids.insert(ids.begin(), 0u);
  return ids;
}

// Succeeds only for a process that is still running. An unknown pid, an unset root and an ended
// process all give ESRCH.
bool query_process(uint32_t pid, process_record* out) {
  process_record r;
  if (pid == 0 || root().empty() || !read_record(pid, &r) || !record_live(r)) {
    errno = ESRCH;
    return false;
  }
  *out = std::move(r);
  return true;
}

// Reads the record directly and not through query_process, since an ended process must still
// answer. That works until enum_processes drops the stale record; after that the result is ESRCH.
bool exit_code_process(uint32_t pid, uint32_t* code) {
  process_record r;
  if (pid == 0 || root().empty() || !read_record(pid, &r)) {
    errno = ESRCH;
    return false;
  }
  // Liveness is tested before the stored code, because terminate_process writes the code while the
  // process is still running. An ended process without a recorded code reports 0.
  if (record_live(r)) {
    *code = STILL_ACTIVE;
  } else {
    *code = r.exit_recorded ? r.exit_code : 0;
  }
  return true;
}

bool terminate_process(uint32_t pid, uint32_t exit_code) {
  process_record r;
  if (!query_process(pid, &r)) return false;
  int err = 0;
  std::unique_ptr<plat::process::process> h = plat::process::process::open(pid, &err);
  // The handle pins the process: check that it is still the one the record names.
  if (!h || process_start_time(pid) != r.start_time) {
    errno = ESRCH;
    return false;
  }
  // Recorded before the signal, so the code is already there when the process is seen to have
  // ended. Until then exit_code_process keeps answering STILL_ACTIVE.
  r.exit_recorded = true;
  r.exit_code = exit_code;
  if (!write_process_record(r)) return false;
  return h->send_signal(SIGKILL);
}

// ---- tokens ----

namespace {

// Kept per thread, so token calls on one thread do not disturb the error another is about to read.
thread_local uint32_t t_last_error = 0;

struct token_t {
  // Outlives the token in its slot: close_handle keeps it and add_token raises it, so an old
  // handle does not match the slot's next token.
  uint16_t generation = 0;
  bool used = false;
  std::wstring sid;
  bool elevated = false;
  uint32_t session = 0;
  int type = TokenPrimary;
  std::vector<privilege_t> privileges;
  bool own_process = false;  // the process's own token: adjusting it changes the process
};

// Growing the vector moves the tokens, so a reference to a slot must not be kept after mu is
// released.
struct token_table {
  std::mutex mu;
  std::vector<token_t> slots;
};

token_table& tokens() {
  static auto* t = new token_table;
  return *t;
}

// Serves look-ups in both directions. The names that make_token hands out must appear here, or
// adjust_token_privilege would fail on them before reaching the token.
const struct {
  const wchar_t* name;
  uint64_t luid;
} kPrivileges[] = {
    {L"SeBackupPrivilege", 17}, {L"SeRestorePrivilege", 18}, {L"SeShutdownPrivilege", 19},
    {L"SeDebugPrivilege", 20},  {L"SeChangeNotifyPrivilege", 23},
};

// Always returns false, so that a caller can set the error and leave in one statement.
bool fail(uint32_t code) {
  t_last_error = code;
  return false;
}

// Reuses the first free slot or adds one. A handle holds the generation in its upper 16 bits and
// the slot index plus one in the lower: the first token gets 0x00010001, and after a close the
// same slot gives 0x00020001. 0 means the table is full.
token_handle add_token(token_t t) {
  token_table& tt = tokens();
  std::lock_guard<std::mutex> hold(tt.mu);
  size_t i = 0;
  for (; i < tt.slots.size(); ++i) {
    if (!tt.slots[i].used) break;
  }
  if (i == tt.slots.size()) tt.slots.emplace_back();
  // The index plus one must fit in 16 bits, so 0xFFFE is the last usable index.
  if (i >= 0xFFFF) return 0;
  uint16_t gen = static_cast<uint16_t>(tt.slots[i].generation + 1);
  // The generation wraps from 65535 to 0 and is moved on to 1, so no handle carries generation 0.
  if (gen == 0) gen = 1;
  t.generation = gen;
  t.used = true;
  tt.slots[i] = std::move(t);
  return (static_cast<uint32_t>(gen) << 16) | static_cast<uint32_t>(i + 1);
}

// Runs fn on the live token behind h, under the table's lock; ERROR_INVALID_HANDLE otherwise.
template <typename Fn>
bool with_token(token_handle h, Fn fn) {
  token_table& tt = tokens();
  std::lock_guard<std::mutex> hold(tt.mu);
  size_t i = (h & 0xFFFF);
  uint16_t gen = static_cast<uint16_t>(h >> 16);
  if (i == 0 || i > tt.slots.size() || !tt.slots[i - 1].used || tt.slots[i - 1].generation != gen) {
    return fail(ERROR_INVALID_HANDLE);
  }
  fn(tt.slots[i - 1]);
  t_last_error = 0;
  return true;
}

// Only SeChangeNotifyPrivilege starts enabled. Elevation adds three more that are held but
// disabled, so they have no effect until adjust_token_privilege turns them on.
token_t make_token(std::wstring sid, bool elevated, uint32_t session) {
  token_t t;
  t.sid = std::move(sid);
  t.elevated = elevated;
  t.session = session;
  t.privileges.push_back({L"SeChangeNotifyPrivilege", true});
  t.privileges.push_back({L"SeShutdownPrivilege", false});
  if (elevated) {
    for (const wchar_t* p : {L"SeDebugPrivilege", L"SeRestorePrivilege", L"SeBackupPrivilege"}) {
      t.privileges.push_back({p, false});
    }
  }
  return t;
}

// The privileges enabled on the process's own token.
std::mutex g_process_privileges_mu;
// Callers must hold g_process_privileges_mu for as long as they use the returned list.
std::vector<std::wstring>& process_privileges() {
  static auto* v = new std::vector<std::wstring>;
  return *v;
}

}  // namespace

uint32_t last_error() { return t_last_error; }

bool process_privilege_enabled(std::wstring_view name) {
  std::lock_guard<std::mutex> hold(g_process_privileges_mu);
  for (const std::wstring& p : process_privileges()) {
    if (text::equal_nocase(p, name)) return true;
  }
  return false;
}

namespace {
thread_local std::wstring t_impersonated_sid;
thread_local bool t_impersonating = false;
}  // namespace

namespace {
thread_local token_t t_impersonated_token;
}  // namespace

// Keeps a copy of the token for this thread, so closing the handle afterwards does not end the
// impersonation.
bool impersonate_logged_on_user(token_handle h) {
  std::wstring sid;
  if (!with_token(h, [&](token_t& t) {
        sid = t.sid;
        t_impersonated_token = t;
      })) {
    return false;
  }
  t_impersonated_sid = std::move(sid);
  t_impersonating = true;
  t_last_error = 0;
  return true;
}

// The copied token stays in memory, but t_impersonating guards its use, so clearing the flag is
// enough.
bool revert_to_self() {
  t_impersonated_sid.clear();
  t_impersonating = false;
  t_last_error = 0;
  return true;
}

// When the thread is not impersonating, *sid is left untouched. A null sid merely asks whether it
// is.
bool thread_impersonation(std::wstring* sid) {
  if (!t_impersonating) return false;
  if (sid) *sid = t_impersonated_sid;
  return true;
}

// The impersonated user comes before the process's own. Any failure on the way gives the default
// language and not an error.
uint16_t user_default_ui_language() {
  std::wstring sid;
  if (t_impersonating) {
    sid = t_impersonated_sid;
  } else {
    identity_t id;
    if (!current_identity(&id)) return kDefaultUiLanguage;
    sid = id.sid;
  }
  machine_t m;
  if (!load_machine(&m)) return kDefaultUiLanguage;
  const user_t* u = m.find_by_sid(sid);
  return u ? u->ui_language : kDefaultUiLanguage;
}

// Replaces %name% with the variable's value. With x unset and H set to "h", "%x%H%" first copies
// "%x" and resumes at the second '%', which then opens "%H%", giving "%xh". "%%" comes out
// unchanged, as does a '%' with no partner.
std::wstring expand_environment_strings(std::wstring_view text) {
  // The look-ups leave the thread's last error as it was.
  const uint32_t saved_error = t_last_error;
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find(L'%', i);
    if (open == std::wstring_view::npos) break;
    size_t close = text.find(L'%', open + 1);
    if (close == std::wstring_view::npos) break;
    out.append(text.substr(i, open - i));
    std::wstring value;
    if (close > open + 1 && get_environment_variable(text.substr(open + 1, close - open - 1), &value)) {
      out += value;
      i = close + 1;
    } else {
      // Unknown: keep the first '%' and look again from the second, as Windows does.
      out.append(text.substr(open, close - open));
      i = close;
    }
  }
  out.append(text.substr(i));
  t_last_error = saved_error;
  return out;
}

// Decides whether access would be granted and hands out no handle. Rights limited to the query and
// read set are granted on any live recorded process, protected ones included.
bool open_process(uint32_t pid, uint32_t access) {
  process_record r;
  if (pid == 0 || !query_process(pid, &r)) return fail(ERROR_INVALID_PARAMETER);
  constexpr uint32_t kQueryRead = PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ |
                                  0x00100000 /* SYNCHRONIZE */;
  // A single bit outside the set is enough to bring in the stricter checks below.
  if ((access & ~kQueryRead) == 0) {
    t_last_error = 0;
    return true;
  }
  // Tested before elevation, so an elevated caller is refused as well.
  if (r.protected_process) return fail(ERROR_ACCESS_DENIED);
  identity_t id;
  if (!current_identity(&id)) return fail(ERROR_ACCESS_DENIED);
  if (r.sid != id.sid && !id.elevated) return fail(ERROR_ACCESS_DENIED);
  t_last_error = 0;
  return true;
}

namespace detail {
void set_last_error(uint32_t code) { t_last_error = code; }
}  // namespace detail

bool open_process_token(uint32_t pid, token_handle* out) {
  // Pid 0 stands for the calling process here, unlike in open_process, where it is an error.
  if (pid == 0 || pid == static_cast<uint32_t>(::getpid())) {
    identity_t id;
    if (!current_identity(&id)) return fail(ERROR_ACCESS_DENIED);
    token_t t = make_token(id.sid, id.elevated, id.session);
    t.own_process = true;
    // A new token starts with default states, so privileges enabled earlier through another handle
    // to the process token are carried over.
    for (privilege_t& p : t.privileges) {
      if (process_privilege_enabled(p.name)) p.enabled = true;
    }
    *out = add_token(std::move(t));
    return *out != 0 || fail(ERROR_INVALID_HANDLE);
  }
  process_record r;
  if (!query_process(pid, &r)) return fail(ERROR_INVALID_PARAMETER);
  *out = add_token(make_token(r.sid, r.elevated, r.session));
  return *out != 0 || fail(ERROR_INVALID_HANDLE);
}

// The caller chooses the elevation, and the user need only be listed in the machine file, not
// logged on.
bool token_for_user(std::wstring_view sid, bool elevated, token_handle* out) {
  machine_t m;
  if (!load_machine(&m)) return fail(ERROR_ACCESS_DENIED);
  const user_t* u = m.find_by_sid(sid);
  if (!u) return fail(ERROR_NONE_MAPPED);
  *out = add_token(make_token(u->sid, elevated, u->session));
  return *out != 0 || fail(ERROR_INVALID_HANDLE);
}

bool duplicate_token_ex(token_handle h, int type, token_handle* out) {
  if (type != TokenPrimary && type != TokenImpersonation) return fail(ERROR_INVALID_PARAMETER);
  token_t copy;
  // The copy is taken in one locked step and added in another, because the table's mutex cannot be
  // taken twice. own_process is copied too, so adjusting a duplicate of the process token still
  // changes the process.
  if (!with_token(h, [&](token_t& t) { copy = t; })) return false;
  copy.type = type;
  *out = add_token(std::move(copy));
  return *out != 0 || fail(ERROR_INVALID_HANDLE);
}

bool token_user(token_handle h, std::wstring* sid) {
  return with_token(h, [&](token_t& t) { *sid = t.sid; });
}

bool token_privileges(token_handle h, std::vector<privilege_t>* out) {
  return with_token(h, [&](token_t& t) { *out = t.privileges; });
}

bool token_elevated(token_handle h, bool* elevated) {
  return with_token(h, [&](token_t& t) { *elevated = t.elevated; });
}

bool token_session(token_handle h, uint32_t* session) {
  return with_token(h, [&](token_t& t) { *session = t.session; });
}

bool token_kind(token_handle h, int* type) {
  return with_token(h, [&](token_t& t) { *type = t.type; });
}

// An administrator counts as a member of the administrators group only with an elevated token.
// Beyond that group, the one SID that matches is the user's own. If the machine cannot be loaded,
// the administrators answer is "not a member" and the call still succeeds.
bool check_token_membership(token_handle h, std::wstring_view group_sid, bool* member) {
  std::wstring sid;
  bool elevated = false;
  if (!with_token(h, [&](token_t& t) {
        sid = t.sid;
        elevated = t.elevated;
      })) {
    return false;
  }
  machine_t m;
  const user_t* u = load_machine(&m) ? m.find_by_sid(sid) : nullptr;
  if (text::equal_nocase(group_sid, kAdministratorsSid)) {
    *member = u && u->administrator && elevated;
  } else {
    *member = text::equal_nocase(group_sid, sid);
  }
  t_last_error = 0;
  return true;
}

// True does not mean the privilege was changed. Asking for SeBackupPrivilege on a token without
// elevation finds the name in the table but not in the token, so the result is true with
// ERROR_NOT_ALL_ASSIGNED; callers must read last_error as well.
bool adjust_token_privilege(token_handle h, std::wstring_view name, bool enable) {
  uint64_t luid = 0;
  if (!lookup_privilege_value(name, &luid)) return false;
  bool held = false;
  bool own = false;
  if (!with_token(h, [&](token_t& t) {
        for (privilege_t& p : t.privileges) {
          if (text::equal_nocase(p.name, name)) {
            p.enabled = enable;
            held = true;
          }
        }
        own = t.own_process;
      })) {
    return false;
  }
  // Runs after the table's lock is released, so the two mutexes are not held together and no lock
  // order is needed between them.
  if (own && held) {
    std::lock_guard<std::mutex> hold(g_process_privileges_mu);
    auto& v = process_privileges();
    // Removed before being added again, so enabling twice leaves one entry and a single disable
    // clears it.
    std::erase_if(v, [&](const std::wstring& p) { return text::equal_nocase(p, name); });
    if (enable) v.emplace_back(name);
  }
  t_last_error = held ? 0 : ERROR_NOT_ALL_ASSIGNED;
  return true;
}

bool lookup_privilege_value(std::wstring_view name, uint64_t* luid) {
  for (const auto& p : kPrivileges) {
    if (text::equal_nocase(name, p.name)) {
      *luid = p.luid;
      t_last_error = 0;
      return true;
    }
  }
  return fail(ERROR_NO_SUCH_PRIVILEGE);
}

bool lookup_privilege_name(uint64_t luid, std::wstring* name) {
  for (const auto& p : kPrivileges) {
    if (p.luid == luid) {
      *name = p.name;
      t_last_error = 0;
      return true;
    }
  }
  return fail(ERROR_NO_SUCH_PRIVILEGE);
}

// Checks the shape alone, not whether the SID belongs to anyone or its numbers are in range. The
// output differs from the input at most in its first letter: "s-1-5-18" becomes "S-1-5-18".
bool convert_sid_to_string_sid(std::wstring_view sid, std::wstring* out) {
  // "S-" revision and at least an authority, then decimal sub-authorities.
  if (sid.size() < 5 || sid.size() > 200 || (sid[0] != L'S' && sid[0] != L's') || sid[1] != L'-') {
    return fail(ERROR_INVALID_PARAMETER);
  }
  int parts = 0;
  bool digit = false;
  for (size_t i = 2; i < sid.size(); ++i) {
    if (sid[i] == L'-') {
      // Each dash needs a digit before it, which rejects "S-1--5".
      if (!digit) return fail(ERROR_INVALID_PARAMETER);
      digit = false;
      ++parts;
    } else if (sid[i] >= L'0' && sid[i] <= L'9') {
      digit = true;
    } else {
      return fail(ERROR_INVALID_PARAMETER);
    }
  }
  // The text must end in a digit and contain a dash after the revision: "S-1-5" has one part and
  // passes, "S-1-5-" ends on a dash and fails.
  if (!digit || parts < 1) return fail(ERROR_INVALID_PARAMETER);
  *out = L"S" + std::wstring(sid.substr(1));
  t_last_error = 0;
  return true;
}

bool lookup_account_sid(std::wstring_view sid, std::wstring* name, std::wstring* domain) {
  machine_t m;
  const user_t* u = load_machine(&m) ? m.find_by_sid(sid) : nullptr;
  if (!u) return fail(ERROR_NONE_MAPPED);
  *name = u->name;
  *domain = u->domain;
  t_last_error = 0;
  return true;
}

bool lookup_account_name(std::wstring_view name, std::wstring* sid, std::wstring* domain) {
  machine_t m;
  if (!load_machine(&m)) return fail(ERROR_NONE_MAPPED);
  // "DOMAIN\name" or the bare name.
  std::wstring_view bare = name;
  size_t slash = name.find(L'\\');
  if (slash != std::wstring_view::npos) bare = name.substr(slash + 1);
  for (const user_t& u : m.users) {
    if (text::equal_nocase(u.name, bare) &&
        (slash == std::wstring_view::npos || text::equal_nocase(u.domain, name.substr(0, slash)))) {
      *sid = u.sid;
      *domain = u.domain;
      t_last_error = 0;
      return true;
    }
  }
  return fail(ERROR_NONE_MAPPED);
}

// Uses the same handle test as with_token, so closing a handle twice fails with
// ERROR_INVALID_HANDLE the second time.
bool close_handle(token_handle h) {
  token_table& tt = tokens();
  std::lock_guard<std::mutex> hold(tt.mu);
  size_t i = (h & 0xFFFF);
  uint16_t gen = static_cast<uint16_t>(h >> 16);
  if (i == 0 || i > tt.slots.size() || !tt.slots[i - 1].used || tt.slots[i - 1].generation != gen) {
    return fail(ERROR_INVALID_HANDLE);
  }
  // Resetting the slot would also clear its generation; the next token there would then start at 1
  // again and could match an old handle.
  uint16_t keep = tt.slots[i - 1].generation;
  tt.slots[i - 1] = token_t{};
  tt.slots[i - 1].generation = keep;
  t_last_error = 0;
  return true;
}

void output_debug_string(std::wstring_view text) {
  std::string base = root();
  if (base.empty()) return;
  std::string line = text::wide_to_utf8(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Trailing line ends were removed above, so a message ends in exactly one newline whether or not
  // the caller supplied any.
  line += '\n';
  int fd = ::open(paths::join(base, "debug-output.txt").c_str(),
                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);
  // The line goes out in one append under the file lock, which keeps messages from several
  // processes apart. The result is dropped, as this function reports no errors.
  ssize_t unused = ::write(fd, line.data(), line.size());
  (void)unused;
  ::close(fd);
}

// ---- Thread tokens, console sessions and environment blocks ----

bool open_thread_token(token_handle* out) {
  if (!out) return fail(ERROR_INVALID_PARAMETER);
  *out = 0;
  if (!t_impersonating) return fail(ERROR_NO_TOKEN);
  token_t copy = t_impersonated_token;
  copy.type = TokenImpersonation;
  // The impersonated token may be a copy of the process's own. Clearing the flag keeps adjustments
  // made through the thread token from changing the process's privileges.
  copy.own_process = false;
  *out = add_token(std::move(copy));
  return *out != 0 || fail(ERROR_INVALID_HANDLE);
}

// All bits set is the answer when the machine cannot be loaded, since 0 could be a real session.
uint32_t wts_get_active_console_session_id() {
  machine_t m;
  if (!load_machine(&m)) return 0xFFFFFFFFu;
  return m.console_session;
}

// The caller must be elevated, yet the token returned is not, even for an administrator. *out is 0
// after any failure.
bool wts_query_user_token(uint32_t session, token_handle* out) {
  if (!out) return fail(ERROR_INVALID_PARAMETER);
  *out = 0;
  identity_t id;
  if (!current_identity(&id) || !id.elevated) return fail(ERROR_PRIVILEGE_NOT_HELD);
  machine_t m;
  if (!load_machine(&m)) return fail(ERROR_NO_TOKEN);
  for (const user_t& u : m.users) {
    if (u.logged_on && u.session == session) {
      *out = add_token(make_token(u.sid, false, u.session));
      return *out != 0 || fail(ERROR_INVALID_HANDLE);
    }
  }
  return fail(ERROR_NO_TOKEN);
}

// The block is a heap-allocated vector of strings behind a void pointer, not a run of characters.
// It must be read through environment_block_variables and released through
// destroy_environment_block. The strings are copies, so the block does not depend on the token or
// the machine afterwards.
bool create_environment_block(void** block, token_handle token, bool /*inherit*/) {
  if (!block) return fail(ERROR_INVALID_PARAMETER);
  *block = nullptr;
  std::wstring sid;
  if (!with_token(token, [&](token_t& t) { sid = t.sid; })) return false;
  machine_t m;
  if (!load_machine(&m)) return fail(ERROR_ACCESS_DENIED);
  const user_t* u = m.find_by_sid(sid);
  if (!u) return fail(ERROR_NONE_MAPPED);
  auto* vars = new std::vector<std::wstring>{
      L"USERNAME=" + u->name,
      L"USERDOMAIN=" + u->domain,
      L"USERPROFILE=" + u->profile,
      L"APPDATA=" + u->profile + L"\\AppData\\Roaming",
      L"LOCALAPPDATA=" + u->profile + L"\\AppData\\Local",
      L"SystemRoot=C:\\Windows",
  };
  *block = vars;
  t_last_error = 0;
  return true;
}

// Accepts only a block from create_environment_block, because the cast must name the type that was
// allocated. Null is allowed and does nothing.
bool destroy_environment_block(void* block) {
  delete static_cast<std::vector<std::wstring>*>(block);
  return true;
}

// Returns a copy that stays usable after the block is destroyed; a null block gives an empty list.
std::vector<std::wstring> environment_block_variables(const void* block) {
  return block ? *static_cast<const std::vector<std::wstring>*>(block) : std::vector<std::wstring>();
}

}  // namespace plat::winsys
