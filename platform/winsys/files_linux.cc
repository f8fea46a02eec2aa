// Windows file semantics on the sandbox machine (see winsys.h): folders, deletes and moves with
// the in-use and delete-at-restart rules, attributes, searches and the shell's tree deletion.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "platform/winsys/mapped_leaf.h"

namespace plat::winsys {
namespace detail {
// Carries out Windows file calls on the Linux paths that map_path yields. A change such as
// delete_file maps the name, refuses private folders, checks type, read-only state and the table
// of held files, makes the system call, then updates the attribute table and the last error. Facts
// Linux does not keep lie in extended attributes or in text tables under root(), which table_lock
// guards between processes. File and search handles are numbers in process-wide maps, each map
// with its own mutex. Moves delayed until restart wait in the registry for restart_machine.
void set_last_error(uint32_t code);  // winsys_linux.cc
bool read_whole_file(const std::string& path, std::string* out);  // winsys_linux.cc
}  // namespace detail
namespace {

constexpr const char* kSessionManager = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingValue = "PendingFileRenameOperations";

// Always returns false, so a caller can set the error and leave in one statement.
bool files_fail(uint32_t code) {
  detail::set_last_error(code);
  return false;
}

// Uses lstat, so a link whose target is missing still exists. is_dir does the same and therefore
// answers false for a link to a folder.
bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

bool is_dir(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Windows code for a failed call on `mapped`: a missing entry is 2, or 3 when its folder
// is missing too.
uint32_t from_errno(int e, const std::string& mapped) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      // Callers that have only a descriptor pass an empty `mapped` and get ERROR_FILE_NOT_FOUND,
      // since there is no parent folder to look at.
      return mapped.empty() || is_dir(paths::dir_name(mapped)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case ENAMETOOLONG:
      return 206;  // ERROR_FILENAME_EXCED_RANGE
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// A mapped path or the failure: EACCES (outside the root) is 5, anything else 3.
bool mapped_or_fail(std::wstring_view path, std::string* out) {
  *out = map_path(path);
  if (!out->empty()) return true;
  // An empty result carries its reason in errno, so nothing that could change errno may come
  // between map_path and this test.
  return files_fail(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
}

// An flock held on a table file under the root while it is read and rewritten.
class table_lock {
 public:
  explicit table_lock(const std::string& name) : path_(paths::join(root(), name)) {
    // The lock is taken on a separate ".lock" file because write() replaces the table by a rename;
    // a lock on the table itself would stay with the replaced file.
    fd_ = ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Each table_lock opens its own descriptor, so a second one for the same table waits even
    // within one thread. Code that holds one must not call a helper that locks the same table.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~table_lock() {
    // Closing the only descriptor also gives up the flock.
    if (fd_ >= 0) ::close(fd_);
  }
  table_lock(const table_lock&) = delete;
  table_lock& operator=(const table_lock&) = delete;

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::string text;
    // A table that cannot be read, such as one not yet written, counts as empty.
    if (!detail::read_whole_file(path_, &text)) return out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
      if (!l.empty()) out.push_back(l);
    }
    return out;
  }
  void write(const std::vector<std::string>& lines) const {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    // The new text is written under another name and renamed over the table, so code that looks
    // without the lock sees the old table or the new one. After a short write the old table stays.
    std::string tmp = path_ + ".new";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (ok) ::rename(tmp.c_str(), path_.c_str());
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Below-the-root form of a mapped path, the key of the sidecar tables.
std::string below_root(const std::string& mapped) {
  // With root "/srv/box" the path "/srv/box/c/a.txt" becomes "/c/a.txt"; a path that does not
  // start with the root is returned unchanged.
  std::string r = root();
  return mapped.compare(0, r.size(), r) == 0 ? mapped.substr(r.size()) : mapped;
}

// ---- the attribute sidecar (hidden, system, archive) ----

uint32_t sidecar_bits(const std::string& mapped) {
  table_lock t("attributes");
  // A line is the path, a tab, the bits in hex and optionally a tab and the creation time in hex.
  // The tab in the key keeps "/c/a" from matching "/c/ab", and strtoul stops at the second tab.
  std::string key = below_root(mapped) + "\t";
  for (const std::string& l : t.lines()) {
    if (l.compare(0, key.size(), key) == 0) return static_cast<uint32_t>(std::strtoul(l.c_str() + key.size(), nullptr, 16));
  }
  return 0;
}

// The creation time kept for a path (third field of its line), 0 when none.
uint64_t sidecar_field_creation(const std::string& line) {
  size_t first = line.find('\t');
  if (first == std::string::npos) return 0;
  size_t second = line.find('\t', first + 1);
  return second == std::string::npos ? 0 : std::strtoull(line.c_str() + second + 1, nullptr, 16);
}

// A creation time of 0 means none and leaves the third field out: bits 0x22 alone are written as
// "22".
std::string sidecar_line(const std::string& key, uint32_t bits, uint64_t creation) {
  char hex[48];
  if (creation) {
    std::snprintf(hex, sizeof hex, "%x\t%llx", bits, static_cast<unsigned long long>(creation));
  } else {
    std::snprintf(hex, sizeof hex, "%x", bits);
  }
  return key + "\t" + hex;
}

// Sets the bits of one path (its creation time stays); with `moved_to` the entries of the path
// and below are moved there instead, with `drop` they are dropped. With `creation` the path's
// creation time is set and its bits stay.
void sidecar_update(const std::string& mapped, uint32_t bits, const std::string* moved_to, bool drop,
                    const uint64_t* creation = nullptr) {
  table_lock t("attributes");
  std::string key = below_root(mapped);
  std::vector<std::string> out;
  bool placed = false;
  const std::vector<std::string> before = t.lines();
  for (const std::string& l : before) {
    size_t tab = l.find('\t');
    std::string p = l.substr(0, tab);
    // The slash test limits the match to real descendants: "/c/dir" covers "/c/dir/x" but not
    // "/c/dirs".
    bool under = p == key || (p.size() > key.size() && p.compare(0, key.size(), key) == 0 && p[key.size()] == '/');
    if (!under) {
      out.push_back(l);
      continue;
    }
    if (drop) continue;
    if (moved_to) {
      // Only the front of the path changes: moving "/c/a" to "/d/b" turns "/c/a/x" into "/d/b/x".
      // The rest from the tab on, bits and creation time, is carried over as it stands.
      out.push_back(below_root(*moved_to) + p.substr(key.size()) + l.substr(tab));
      continue;
    }
    if (p == key) {
      placed = true;
      uint32_t b = creation ? static_cast<uint32_t>(std::strtoul(l.c_str() + tab + 1, nullptr, 16)) : bits;
      uint64_t c = creation ? *creation : sidecar_field_creation(l);
      // A line that would hold neither bits nor a time is left out, which lets the table become
      // empty again and keeps the early return in sidecar_copy useful.
      if (b || c) out.push_back(sidecar_line(key, b, c));
      continue;
    }
    out.push_back(l);
  }
  // A path that had no line gets one only when there is a value other than zero to keep.
  if (!drop && !moved_to && !placed && (creation ? *creation != 0 : bits != 0)) {
    out.push_back(sidecar_line(key, creation ? 0 : bits, creation ? *creation : 0));
  }
  // An unchanged table is not rewritten, so dropping a path that has no line costs a read but no
  // write.
  if (out != before) t.write(out);
}

// A copy's sidecar line: the source's bits on the copy (its creation time stays), under one lock
// and one read of the table.
void sidecar_copy(const std::string& from, const std::string& to) {
  // Most machines keep no bits at all: one stat then, instead of the lock and a read. The table
  // is only ever replaced whole (a rename), so an absent or empty table seen here is the same
  // answer the locked read would give at this moment.
  struct stat table;
  if (::stat(paths::join(root(), "attributes").c_str(), &table) != 0 || table.st_size == 0) return;
  table_lock t("attributes");
  const std::vector<std::string> before = t.lines();
  if (before.empty()) return;  // no bits anywhere: nothing to carry, nothing to clear
  const std::string from_key = below_root(from) + "\t", key = below_root(to);
  // Stays 0 when the source has no line. The copy then loses any bits an earlier file at its path
  // had.
  uint32_t bits = 0;
  for (const std::string& l : before) {
    if (l.compare(0, from_key.size(), from_key) == 0) {
      bits = static_cast<uint32_t>(std::strtoul(l.c_str() + from_key.size(), nullptr, 16));
      break;
    }
  }
  std::vector<std::string> out;
  bool placed = false;
  for (const std::string& l : before) {
    const size_t tab = l.find('\t');
    // Both tests together demand the exact target path; entries below it are not touched.
    if (l.compare(0, tab, key) != 0 || tab != key.size()) {
      out.push_back(l);
      continue;
    }
    placed = true;
    const uint64_t c = sidecar_field_creation(l);
    if (bits || c) out.push_back(sidecar_line(key, bits, c));
  }
  if (!placed && bits) out.push_back(sidecar_line(key, bits, 0));
  if (out != before) t.write(out);
}

uint64_t sidecar_creation(const std::string& mapped) {
  table_lock t("attributes");
  std::string key = below_root(mapped) + "\t";
  for (const std::string& l : t.lines()) {
    if (l.compare(0, key.size(), key) == 0) return sidecar_field_creation(l);
  }
  return 0;
}

// ---- files held open by sandbox processes ----

// A live sandbox process that still runs: an ended one that nobody reaped yet (a zombie) holds
// no files any more.
bool holder_runs(uint32_t pid) {
  process_record r;
  if (!query_process(pid, &r)) return false;
  std::string stat;
  if (!detail::read_whole_file("/proc/" + std::to_string(pid) + "/stat", &stat)) return false;
  // The process name stands in parentheses and may contain ")" itself, as in "42 (a) b) S 1". The
  // last one is therefore searched, and the state letter follows it after a space.
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  char state = stat[close + 2];
  return state != 'Z' && state != 'X' && state != 'x';
}

// Looks for the exact path and clears the table on the way: lines of ended processes and lines
// without a tab are dropped, and the table is rewritten if there were such lines.
bool held_by_live_process(const std::string& mapped) {
  table_lock t("open-files");
  std::string key = below_root(mapped);
  std::vector<std::string> keep;
  bool held = false, dropped = false;
  for (const std::string& l : t.lines()) {
    // pid TAB path
    size_t tab = l.find('\t');
    uint32_t pid = static_cast<uint32_t>(std::strtoul(l.c_str(), nullptr, 10));
    if (tab == std::string::npos || !holder_runs(pid)) {
      dropped = true;
      continue;
    }
    keep.push_back(l);
    if (l.substr(tab + 1) == key) held = true;
  }
  if (dropped) t.write(keep);
  return held;
}

// Also counts files held anywhere below the path, which a folder move needs. Unlike
// held_by_live_process it leaves outdated lines in the table.
bool held_below(const std::string& mapped) {
  table_lock t("open-files");
  std::string key = below_root(mapped);
  for (const std::string& l : t.lines()) {
    size_t tab = l.find('\t');
    if (tab == std::string::npos) continue;
    std::string p = l.substr(tab + 1);
    uint32_t pid = static_cast<uint32_t>(std::strtoul(l.c_str(), nullptr, 10));
    bool under = p == key || (p.size() > key.size() && p.compare(0, key.size(), key) == 0 && p[key.size()] == '/');
    if (under && holder_runs(pid)) return true;
  }
  return false;
}

// A file counts as read-only when nobody has write permission, so mode 0444 does and 0644 does
// not. A folder never does, because its flag is kept in the sidecar.
bool read_only(const struct stat& st) { return !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0; }

// ---- pattern matching for searches ----

bool matches(std::wstring_view pat, std::wstring_view name) {
  // After a mismatch the last star takes one more character and matching resumes behind it. With
  // "*.txt" and "a.b.txt" the first dot matches, "b" fails against "t", and the star grows until
  // it covers "a.b". Only the last star has to be remembered, so there is no recursion.
  size_t p = 0, n = 0, star = std::wstring_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == L'?' || text::equal_nocase(pat.substr(p, 1), name.substr(n, 1)))) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == L'*') {
      star = p++;
      mark = n;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == L'*') ++p;
  return p == pat.size();
}

// A search is a snapshot: find_first_file collects all the matches, and `next` is the index of the
// entry that find_next_file hands out next.
struct search_t {
  uint32_t generation = 0;
  std::vector<find_data> entries;
  size_t next = 0;
};

struct searches_t {
  std::mutex mu;
  std::map<uint32_t, search_t> open;
  uint32_t counter = 0;
};

// Allocated once and never freed, so the map and its mutex remain usable while static objects are
// destroyed at exit.
searches_t& searches() {
  static auto* s = new searches_t;
  return *s;
}

bool entry_data(const std::string& mapped, std::wstring name, find_data* out) {
  struct stat st;
  // On failure errno is left from lstat, and get_file_attributes turns it into the Windows code.
  if (::lstat(mapped.c_str(), &st) != 0) return false;
  out->name = std::move(name);
  out->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  // Takes the lock of the attribute table, so entry_data must not be called while that lock is
  // held.
  const uint32_t kept = sidecar_bits(mapped);
  out->attributes = kept & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  // A folder's read-only flag is only a mark (it keeps nothing from being written or removed),
  // kept in the sidecar; a file's is its mode.
  if (S_ISDIR(st.st_mode)) out->attributes |= FILE_ATTRIBUTE_DIRECTORY | (kept & FILE_ATTRIBUTE_READONLY);
  if (read_only(st)) out->attributes |= FILE_ATTRIBUTE_READONLY;
  if (S_ISLNK(st.st_mode)) out->attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  // FILE_ATTRIBUTE_NORMAL stands alone; it is given only when no other attribute applies.
  if (out->attributes == 0) out->attributes = FILE_ATTRIBUTE_NORMAL;
  return true;
}

// Removes a Linux path with everything below it; links are removed, never followed. Returns
// the Windows error of the first entry that stayed (0 when all went).
uint32_t remove_tree(const std::string& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return from_errno(errno, p);
  if (!S_ISDIR(st.st_mode)) {
    if (held_by_live_process(p)) return ERROR_SHARING_VIOLATION;
    if (::unlink(p.c_str()) != 0) return from_errno(errno, p);
    sidecar_update(p, 0, nullptr, true);
    return 0;
  }
  uint32_t first = 0;
  if (DIR* d = ::opendir(p.c_str())) {
    // The names are gathered and the folder closed before descending, so no descriptor stays open
    // per level and the deletions do not disturb the listing.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    ::closedir(d);
    for (const std::string& n : names) {
      // A failure does not stop the loop: the remaining entries are still removed, and the first
      // error is kept for the result.
      uint32_t r = remove_tree(p + "/" + n);
      if (r && !first) first = r;
    }
  }
  // Something below stayed, so the folder cannot be empty. The error that caused it is returned
  // instead of the one rmdir would give.
  if (first) return first;
  if (::rmdir(p.c_str()) != 0) return from_errno(errno, p);
  sidecar_update(p, 0, nullptr, true);
  return 0;
}

std::wstring nt_path(std::wstring_view p) { return L"\\??\\" + std::wstring(p); }

// The pending list as texts (REG_MULTI_SZ in UTF-16LE).
std::vector<std::wstring> read_pending(const registry::key_t& k) {
  std::vector<std::wstring> out;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (registry::query_value(k, kPendingValue, &type, &data) != registry::ok || type != registry::reg_multi_sz) return out;
  std::wstring cur;
  // Two bytes form one character, the low byte first: 41 00 is "A". A single byte left at the end
  // is ignored.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    wchar_t c = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Entries come in pairs (an empty target is a delete); the list's own final terminator reads
  // as one more empty string.
  if (out.size() % 2 == 1 && out.back().empty()) out.pop_back();
  return out;
}

long write_pending(const registry::key_t& k, const std::vector<std::wstring>& list) {
  std::vector<uint8_t> data;
  auto put = [&](wchar_t c) {
    data.push_back(static_cast<uint8_t>(c & 0xFF));
    data.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
  };
  for (const std::wstring& s : list) {
    for (wchar_t c : s) put(c);
    put(0);
  }
  // The additional null that ends the whole list; read_pending counts on it when it drops the
  // surplus empty text.
  put(0);
  return registry::set_value(k, kPendingValue, registry::reg_multi_sz, data.data(), data.size());
}

struct open_file_t {
  int fd = -1;
  std::string mapped;
};

struct open_files_t {
  std::mutex mu;
  std::map<uint32_t, open_file_t> fds;
  uint32_t counter = 0;
};

open_files_t& open_files() {
  static auto* t = new open_files_t;
  return *t;
}

file_handle add_fd(int fd, const std::string& mapped) {
  std::lock_guard<std::mutex> lk(open_files().mu);
  uint32_t h = ++open_files().counter;
  // 0 is the failure value of the open functions, so the counter skips it when it wraps around.
  if (h == 0) h = ++open_files().counter;
  open_files().fds[h] = open_file_t{fd, mapped};
  return h;
}

// Returns -1 for an unknown or closed handle, which the callers report as ERROR_INVALID_HANDLE.
// `mapped` is the path the file was opened under.
int fd_of(file_handle h, std::string* mapped = nullptr) {
  std::lock_guard<std::mutex> lk(open_files().mu);
  auto it = open_files().fds.find(h);
  if (it == open_files().fds.end()) return -1;
  if (mapped) *mapped = it->second.mapped;
  return it->second.fd;
}

// A FILETIME counts steps of 100 ns from 1601. This is the Unix epoch on that scale, 11644473600
// seconds times 10000000.
constexpr uint64_t kUnixEpochAsFiletime = 116444736000000000ull;
constexpr const char* kCreationAttr = "user.winsys.creation";
constexpr const char* kOwnerAttr = "user.winsys.owner";

// Records the calling process's creation owner on a file or folder it has just made.
void record_owner(const std::string& mapped) {
  // Without a known owner nothing is written, and get_file_owner then reports ERROR_NONE_MAPPED.
  // The result of lsetxattr is ignored, so a file system without extended attributes does not make
  // the creation fail.
  const std::string sid = text::wide_to_utf8(creation_owner());
  if (!sid.empty()) ::lsetxattr(mapped.c_str(), kOwnerAttr, sid.data(), sid.size(), 0);
}

uint64_t timespec_to_filetime(const struct timespec& ts) {
  // A time before 1601 has no FILETIME and becomes 0. Otherwise one second and 500 ns after the
  // Unix epoch gives 116444736000000000 + 10000000 + 5.
  if (ts.tv_sec < -11644473600LL) return 0;
  return kUnixEpochAsFiletime + static_cast<uint64_t>(static_cast<int64_t>(ts.tv_sec) * 10000000LL) +
         static_cast<uint64_t>(ts.tv_nsec / 100);
}

struct timespec filetime_to_timespec(uint64_t ft) {
  struct timespec ts{};
  const int64_t since = static_cast<int64_t>(ft) - static_cast<int64_t>(kUnixEpochAsFiletime);
  ts.tv_sec = since / 10000000;
  ts.tv_nsec = (since % 10000000) * 100;
  // Before 1970 the remainder is negative, while tv_nsec must lie between 0 and 999999999. Five
  // steps before the epoch give 0 s and -500 ns, which become -1 s and 999999500 ns.
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += 1000000000;
    --ts.tv_sec;
  }
  return ts;
}

// ---- private folders (a descriptor that lets only Administrators and SYSTEM write) ----

constexpr const char* kPrivateTable = "private-folders";

// A caller whose identity cannot be read counts as not elevated.
bool caller_elevated() {
  identity_t id;
  return current_identity(&id) && id.elevated;
}

// Whether `mapped` lies at or below a recorded private folder and the caller may not change it
// (its token is not elevated).
bool denied_private(const std::string& mapped) {
  if (mapped.empty()) return false;
  struct stat st;
  // Most machines have no private folder: one stat and nothing else.
  if (::stat(paths::join(root(), kPrivateTable).c_str(), &st) != 0 || st.st_size == 0) return false;
  const std::string key = below_root(mapped);
  bool inside = false;
  {
    // The inner block releases the table before the caller's identity is looked up.
    table_lock t(kPrivateTable);
    for (const std::string& l : t.lines()) {
      // A record "/c/p" covers itself and "/c/p/x", but not "/c/pq".
      if (key == l || (key.size() > l.size() && key.compare(0, l.size(), l) == 0 && key[l.size()] == '/')) {
        inside = true;
        break;
      }
    }
  }
  return inside && !caller_elevated();
}

// Drops the records of private folders at or below `mapped` (the folder is gone).
void forget_private(const std::string& mapped) {
  struct stat st;
  if (::stat(paths::join(root(), kPrivateTable).c_str(), &st) != 0) return;
  const std::string key = below_root(mapped);
  table_lock t(kPrivateTable);
  std::vector<std::string> keep;
  for (const std::string& l : t.lines()) {
    const bool below = l == key || (l.size() > key.size() && l.compare(0, key.size(), key) == 0 && l[key.size()] == '/');
    // A record is kept while its folder still exists, as after a tree deletion that stopped
    // partway, so the folder stays protected.
    if (!below || exists(paths::join(root(), l))) keep.push_back(l);
  }
  t.write(keep);
}

}  // namespace

void set_last_error(uint32_t code) { detail::set_last_error(code); }

file_handle open_file_for_read(std::wstring_view path) {
  std::string m;
  if (!mapped_or_fail(path, &m)) return 0;
  // Linux would open a folder for reading without complaint; Windows answers ERROR_ACCESS_DENIED,
  // so this is tested first.
  if (is_dir(m)) {
    files_fail(ERROR_ACCESS_DENIED);
    return 0;
  }
  int fd = ::open(m.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    files_fail(from_errno(errno, m));
    return 0;
  }
  detail::set_last_error(0);
  return add_fd(fd, m);
}

file_handle create_file_for_write(std::wstring_view path) {
  std::string m;
  if (!mapped_or_fail(path, &m)) return 0;
  if (denied_private(m)) {
    files_fail(ERROR_ACCESS_DENIED);
    return 0;
  }
  struct stat st;
  // Remembered before the open creates the file, because only a new file gets an owner recorded;
  // an overwritten one keeps its own.
  const bool existed = ::lstat(m.c_str(), &st) == 0;
  if (existed) {
    if (S_ISDIR(st.st_mode) || read_only(st)) {
      files_fail(ERROR_ACCESS_DENIED);
      return 0;
    }
    if (held_by_live_process(m)) {
      files_fail(ERROR_SHARING_VIOLATION);
      return 0;
    }
  }
  // O_TRUNC empties an existing file, which is why the checks for read-only and held files come
  // first. With O_NOFOLLOW a link as the last part of the path fails instead of being followed.
  int fd = ::open(m.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    files_fail(from_errno(errno, m));
    return 0;
  }
  // The file starts afresh: attribute bits and a creation time kept in the table for this path are
  // dropped.
  sidecar_update(m, 0, nullptr, true);
  if (!existed) record_owner(m);
  detail::set_last_error(0);
  return add_fd(fd, m);
}

file_handle open_file_for_read_write(std::wstring_view path) {
  std::string m;
  if (!mapped_or_fail(path, &m)) return 0;
  if (denied_private(m)) {
    files_fail(ERROR_ACCESS_DENIED);
    return 0;
  }
  struct stat st;
  if (::lstat(m.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || read_only(st))) {
    files_fail(ERROR_ACCESS_DENIED);
    return 0;
  }
  // Without O_CREAT and O_TRUNC the file must already exist and its contents stay.
  int fd = ::open(m.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    files_fail(from_errno(errno, m));
    return 0;
  }
  detail::set_last_error(0);
  return add_fd(fd, m);
}

bool get_file_time(file_handle h, uint64_t* creation, uint64_t* last_access, uint64_t* last_write) {
  std::string m;
  int fd = fd_of(h, &m);
  if (fd < 0) return files_fail(ERROR_INVALID_HANDLE);
  struct statx sx{};
  // The empty path with AT_EMPTY_PATH asks about the descriptor itself, so the answer is right
  // even if the file has been renamed since it was opened.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return files_fail(from_errno(errno, ""));
  auto ft = [](const struct statx_timestamp& t) {
    struct timespec ts{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
    return timespec_to_filetime(ts);
  };
  if (last_access) *last_access = ft(sx.stx_atime);
  if (last_write) *last_write = ft(sx.stx_mtime);
  if (creation) {
    uint64_t kept = 0;
    uint8_t le[8];
    // The creation time is taken from the first source that has one: the extended attribute, the
    // sidecar table, the file system's birth time, and finally the last write time.
    if (::fgetxattr(fd, kCreationAttr, le, sizeof le) == static_cast<ssize_t>(sizeof le)) {
      // The lowest byte is stored first, so the value is built from index 7 down, the reverse of
      // the loop in set_file_time.
      for (int i = 7; i >= 0; --i) kept = (kept << 8) | le[i];
    } else {
      kept = sidecar_creation(m);
    }
    *creation = kept ? kept : (sx.stx_mask & STATX_BTIME) ? ft(sx.stx_btime) : ft(sx.stx_mtime);
  }
  detail::set_last_error(0);
  return true;
}

bool set_file_time(file_handle h, const uint64_t* creation, const uint64_t* last_access, const uint64_t* last_write) {
  std::string m;
  int fd = fd_of(h, &m);
  if (fd < 0) return files_fail(ERROR_INVALID_HANDLE);
  // A zero time, like a null one, leaves that time as it is.
  struct timespec times[2];
  // Entry 0 is the access time and entry 1 the write time. UTIME_OMIT tells futimens to leave that
  // time alone, and tv_sec is then ignored.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (last_access && *last_access) times[0] = filetime_to_timespec(*last_access);
  if (last_write && *last_write) times[1] = filetime_to_timespec(*last_write);
  if (::futimens(fd, times) != 0) return files_fail(from_errno(errno, ""));
  if (creation && *creation) {
    // Kept with the file itself where the file system takes extended attributes (it then moves
    // and goes with the file), else in the sidecar table.
    uint8_t le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<uint8_t>(*creation >> (8 * i));
    // The 0 passed as bits has no effect here: with a creation time given, sidecar_update keeps
    // the bits already in the line.
    if (::fsetxattr(fd, kCreationAttr, le, sizeof le, 0) != 0) sidecar_update(m, 0, nullptr, false, creation);
  }
  detail::set_last_error(0);
  return true;
}

bool dos_date_time_to_file_time(uint16_t date, uint16_t time, uint64_t* out) {
  clock::local_time_t t{};
  // The date packs years since 1980, month and day into 7, 4 and 5 bits: 0x5821 gives 44, 1 and 1,
  // which is 1 January 2024. The time packs hours, minutes and two-second steps into 5, 6 and 5
  // bits, so 0x6000 is 12:00:00.
  t.year = 1980 + (date >> 9);
  t.month = (date >> 5) & 0xF;
  t.day = date & 0x1F;
  t.hour = time >> 11;
  t.minute = (time >> 5) & 0x3F;
  t.second = (time & 0x1F) * 2;
  // The packed fields can hold values no clock shows, for example month 0 or 15, or a seconds
  // field of 30 that doubles to 60. Those are refused.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59)
    return files_fail(ERROR_INVALID_PARAMETER);
  int64_t us = 0;
  // The fields are converted as if they were UTC, so no time zone is applied;
  // local_file_time_to_file_time does that step.
  if (!clock::from_utc(t, &us)) return files_fail(ERROR_INVALID_PARAMETER);
  if (out) *out = clock::unix_us_to_filetime(us);
  return true;
}

bool local_file_time_to_file_time(uint64_t local, uint64_t* utc) {
  clock::local_time_t t{};
  // to_utc only splits the value into calendar fields without shifting it. Reading those same
  // fields as local time in from_local is what applies the zone.
  if (!clock::to_utc(clock::filetime_to_unix_us(local), &t)) return files_fail(ERROR_INVALID_PARAMETER);
  int64_t us = 0;
  if (!clock::from_local(t, &us)) return files_fail(ERROR_INVALID_PARAMETER);
  if (utc) *utc = clock::unix_us_to_filetime(us);
  return true;
}

bool file_time_to_local_file_time(uint64_t utc, uint64_t* local) {
  clock::local_time_t t{};
  // The mirror image: to_local applies the zone, and from_utc packs the resulting fields without
  // another shift.
  if (!clock::to_local(clock::filetime_to_unix_us(utc), &t)) return files_fail(ERROR_INVALID_PARAMETER);
  t.day_of_week = t.day_of_year = 0;
  int64_t us = 0;
  if (!clock::from_utc(t, &us)) return files_fail(ERROR_INVALID_PARAMETER);
  if (local) *local = clock::unix_us_to_filetime(us);
  return true;
}

bool read_file(file_handle h, void* data, uint32_t size, uint32_t* done) {
  int fd = fd_of(h);
  if (fd < 0) return files_fail(ERROR_INVALID_HANDLE);
  ssize_t n;
  // One successful read is enough, so fewer bytes than asked may arrive. At the end of the file
  // the call succeeds with *done set to 0.
  do n = ::read(fd, data, size);
  while (n < 0 && errno == EINTR);
  if (n < 0) return files_fail(from_errno(errno, ""));
  if (done) *done = static_cast<uint32_t>(n);
  return true;
}

bool write_file(file_handle h, const void* data, uint32_t size, uint32_t* done) {
  int fd = fd_of(h);
  if (fd < 0) return files_fail(ERROR_INVALID_HANDLE);
  size_t total = 0;
  // A write may take only part of the data, so the loop goes on from `total`. After an error *done
  // still tells how much had been written.
  while (total < size) {
    ssize_t n = ::write(fd, static_cast<const char*>(data) + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done) *done = static_cast<uint32_t>(total);
      return files_fail(from_errno(errno, ""));
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  if (done) *done = static_cast<uint32_t>(total);
  if (total < size) return files_fail(ERROR_DISK_FULL);
  detail::set_last_error(0);
  return true;
}

bool set_file_pointer(file_handle h, int64_t offset, int whence, int64_t* position) {
  int fd = fd_of(h);
  if (fd < 0) return files_fail(ERROR_INVALID_HANDLE);
  // The Windows origins 0, 1 and 2 are translated one by one, and any other value is refused
  // before the position can move.
  int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
  if (w < 0) return files_fail(ERROR_INVALID_PARAMETER);
  off_t r = ::lseek(fd, static_cast<off_t>(offset), w);
  if (r < 0) return files_fail(ERROR_INVALID_PARAMETER);
  if (position) *position = r;
  return true;
}

bool close_file(file_handle h) {
  int fd = -1;
  {
    std::lock_guard<std::mutex> lk(open_files().mu);
    auto it = open_files().fds.find(h);
    if (it == open_files().fds.end()) return files_fail(ERROR_INVALID_HANDLE);
    fd = it->second.fd;
    // The handle leaves the map before the descriptor is closed. Otherwise another thread could
    // look up a number that the kernel has already given to a different file.
    open_files().fds.erase(it);
  }
  if (::close(fd) != 0) return files_fail(from_errno(errno, ""));
  return true;
}

bool create_directory(std::wstring_view path) {
  std::string m;
  if (!mapped_or_fail(path, &m)) return false;
  if (denied_private(m)) return files_fail(ERROR_ACCESS_DENIED);
  // The order decides the code: an existing entry is reported before a missing parent. Only the
  // last level is created, so the parent must already be a folder.
  if (exists(m)) return files_fail(ERROR_ALREADY_EXISTS);
  if (!is_dir(paths::dir_name(m))) return files_fail(ERROR_PATH_NOT_FOUND);
  if (::mkdir(m.c_str(), 0755) != 0) return files_fail(from_errno(errno, m));
  record_owner(m);
  detail::set_last_error(0);
  return true;
}

bool remove_directory(std::wstring_view path) {
  std::string m;
  if (!mapped_or_fail(path, &m)) return false;
  if (denied_private(m)) return files_fail(ERROR_ACCESS_DENIED);
  struct stat st;
  if (::lstat(m.c_str(), &st) != 0) return files_fail(from_errno(errno, m));
  if (!S_ISDIR(st.st_mode)) return files_fail(267);  // ERROR_DIRECTORY
  // rmdir removes only an empty folder; one with entries yields ERROR_DIR_NOT_EMPTY, and both
  // tables keep their lines.
  if (::rmdir(m.c_str()) != 0) return files_fail(from_errno(errno, m));
  sidecar_update(m, 0, nullptr, true);
  forget_private(m);
  detail::set_last_error(0);
  return true;
}

bool delete_file(std::wstring_view path) {
  std::string m;
  if (!mapped_or_fail(path, &m)) return false;
  if (denied_private(m)) return files_fail(ERROR_ACCESS_DENIED);
  struct stat st;
  if (::lstat(m.c_str(), &st) != 0) return files_fail(from_errno(errno, m));
  // Linux lets a file be unlinked whatever its own mode and even while it is open. The Windows
  // refusals for read-only and held files therefore have to be made here, before unlink.
  if (S_ISDIR(st.st_mode) || read_only(st)) return files_fail(ERROR_ACCESS_DENIED);
  if (held_by_live_process(m)) return files_fail(ERROR_SHARING_VIOLATION);
  if (::unlink(m.c_str()) != 0) return files_fail(from_errno(errno, m));
  sidecar_update(m, 0, nullptr, true);
  detail::set_last_error(0);
  return true;
}

// Copies everything from `in` to `out` (both at their start): 0, or the Windows code of the
// failure. The kernel copies where it can (no pass through this process's memory), else a
// read/write loop does.
uint32_t copy_contents(int in, int out) {
  bool kernel = true;
  bool any = false;
  for (;;) {
    if (kernel) {
      // Null offsets make the kernel use and advance both file positions, so each round, and the
      // loop below if it takes over, continues where the last one ended. One call asks for at most
      // 1 GiB.
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
      if (n > 0) {
        any = true;
        continue;
      }
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      // Not offered between these two files (another file system, an old kernel): copy by hand
      // from where the kernel stopped (nothing was copied before these answers).
      if (!any && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM)) {
        kernel = false;
        continue;
      }
      if (errno == ENOSPC || errno == EDQUOT) return ERROR_DISK_FULL;
      return errno == EIO || errno == EBADF ? ERROR_ACCESS_DENIED : from_errno(errno, "");
    }
    char buf[131072];
    const ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return ERROR_ACCESS_DENIED;
    if (r == 0) return 0;
    // A short write is continued from `done`, and a write that takes nothing is reported as a full
    // disk instead of being repeated forever.
    for (ssize_t done = 0; done < r;) {
      const ssize_t w = ::write(out, buf + done, size_t(r - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return from_errno(w < 0 ? errno : ENOSPC, "");
      done += w;
    }
  }
}

bool copy_file(std::wstring_view from, std::wstring_view to, bool fail_if_exists) {
  // What mapping the two paths learnt of their last entries stands in for a stat of each: a
  // copy then asks the file system only for what it does.
  std::string a, b;
  detail::mapped_leaf la, lb;
  if ((a = detail::map_path_noting(from, &la)).empty() || (b = detail::map_path_noting(to, &lb)).empty())
    return files_fail(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
  if (denied_private(b)) return files_fail(ERROR_ACCESS_DENIED);
  struct stat sa, sb;
  if (la.known && la.exists && !S_ISLNK(la.st.st_mode)) {
    sa = la.st;  // the lstat of an entry that is no link is its stat
  } else if (::stat(a.c_str(), &sa) != 0) {
    return files_fail(from_errno(errno, a));
  }
  if (S_ISDIR(sa.st_mode)) return files_fail(ERROR_ACCESS_DENIED);
  // `sb` is filled only when the target exists, either by this lstat or from the noted entry just
  // below, so it may be read only inside the following block.
  const bool target_exists = lb.known ? lb.exists : ::lstat(b.c_str(), &sb) == 0;
  if (lb.known && lb.exists) sb = lb.st;
  if (target_exists) {
    if (fail_if_exists) return files_fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(sb.st_mode) || read_only(sb)) return files_fail(ERROR_ACCESS_DENIED);
    if (held_by_live_process(b)) return files_fail(ERROR_SHARING_VIOLATION);
  }
  // Both ends by name in the folder mapping opened, where it did (the same entries, without
  // walking their whole paths again), else by path.
  const int in = la.folder >= 0 ? ::openat(la.folder, la.name.c_str(), O_RDONLY | O_CLOEXEC)
                                : ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return files_fail(ERROR_ACCESS_DENIED);
  // The data goes to a neighbouring name first and is renamed at the end, so a failed copy leaves
  // the old target intact. Being in the same folder, the rename does not have to cross file
  // systems.
  const std::string tmp = b + ".copy-part", tmp_name = lb.name + ".copy-part";
  const auto drop_tmp = [&] {
    if (lb.folder >= 0) {
      ::unlinkat(lb.folder, tmp_name.c_str(), 0);
    } else {
      ::unlink(tmp.c_str());
    }
  };
  constexpr int kTmpFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  // The source's permission bits go along, so the copy of a read-only file is read-only too. The
  // umask can still take bits away.
  int fd = lb.folder >= 0 ? ::openat(lb.folder, tmp_name.c_str(), kTmpFlags, sa.st_mode & 0777)
                          : ::open(tmp.c_str(), kTmpFlags, sa.st_mode & 0777);
  if (fd < 0) {
    // Saved because closing `in` may change errno.
    const int e = errno;
    ::close(in);
    return files_fail(from_errno(e, b));
  }
  const uint32_t copied = copy_contents(in, fd);
  ::close(in);
  // Closing can report a write error that was held back until now, so the copy counts as complete
  // only after it succeeds.
  if (::close(fd) != 0 && copied == 0) {
    const int e = errno;
    drop_tmp();
    return files_fail(from_errno(e, b));
  }
  if (copied != 0) {
    drop_tmp();
    return files_fail(copied);
  }
  if ((lb.folder >= 0 ? ::renameat(lb.folder, tmp_name.c_str(), lb.folder, lb.name.c_str())
                      : ::rename(tmp.c_str(), b.c_str())) != 0) {
    int e = errno;
    drop_tmp();
    return files_fail(from_errno(e, b));
  }
  sidecar_copy(a, b);
  // The rename put a new file in place of any old one, so the owner is recorded even when a target
  // existed.
  record_owner(b);
  detail::set_last_error(0);
  return true;
}

bool move_file_ex(std::wstring_view from, std::wstring_view to, uint32_t flags) {
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    identity_t id;
    // Delayed moves run with the machine's own rights at restart, so only an elevated caller may
    // add one.
    if (!current_identity(&id) || !id.elevated) return files_fail(ERROR_ACCESS_DENIED);
    registry::key_t k;
    bool created = false;
    if (registry::create_key(registry::hive::local_machine, kSessionManager,
                             registry::key_all_access | registry::key_wow64_64, &k, &created) != registry::ok) {
      return files_fail(ERROR_ACCESS_DENIED);
    }
    std::vector<std::wstring> list = read_pending(k);
    list.push_back(nt_path(from));
    list.push_back(to.empty() ? std::wstring() : nt_path(to));
    long r = write_pending(k, list);
    if (r != registry::ok) return files_fail(static_cast<uint32_t>(r));
    detail::set_last_error(0);
    return true;
  }
  std::string a;
  if (!mapped_or_fail(from, &a)) return false;
  if (denied_private(a)) return files_fail(ERROR_ACCESS_DENIED);
  struct stat sa;
  if (::lstat(a.c_str(), &sa) != 0) return files_fail(from_errno(errno, a));
  // Linux would rename held files, so the check is made here; for a folder a held file anywhere
  // below it is enough to refuse.
  if (held_by_live_process(a) || (S_ISDIR(sa.st_mode) && held_below(a))) return files_fail(ERROR_SHARING_VIOLATION);
  if (to.empty()) return files_fail(ERROR_INVALID_PARAMETER);
  std::string b;
  if (!mapped_or_fail(to, &b)) return false;
  if (denied_private(b)) return files_fail(ERROR_ACCESS_DENIED);
  struct stat sb;
  if (::lstat(b.c_str(), &sb) == 0) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return files_fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(sb.st_mode) || read_only(sb)) return files_fail(ERROR_ACCESS_DENIED);
    if (held_by_live_process(b)) return files_fail(ERROR_SHARING_VIOLATION);
  }
  if (::rename(a.c_str(), b.c_str()) != 0) {
    int e = errno;
    // rename cannot cross file systems. Only for that failure, and only for something other than a
    // folder with MOVEFILE_COPY_ALLOWED set, is the move done as a copy followed by a delete.
    if (e != EXDEV || !(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(sa.st_mode)) return files_fail(from_errno(e, a));
    // copy_file has already set the last error, so it is passed on unchanged.
    if (!copy_file(from, to, false)) return false;
    ::unlink(a.c_str());
  }
  // The old target's lines must go before the source's lines move there; in the opposite order
  // this call would drop the lines just moved.
  sidecar_update(b, 0, nullptr, true);
  sidecar_update(a, 0, &b, false);
  detail::set_last_error(0);
  return true;
}

int restart_machine() {
  // The machine itself carries the list out while it starts.
  registry::system_scope system;
  registry::key_t k;
  if (registry::open_key(registry::hive::local_machine, kSessionManager,
                         registry::key_all_access | registry::key_wow64_64, &k) != registry::ok) {
    return 0;
  }
  std::vector<std::wstring> list = read_pending(k);
  int done = 0;
  auto strip = [](const std::wstring& p) { return p.rfind(L"\\??\\", 0) == 0 ? p.substr(4) : p; };
  // Pairs run in the order they were added, so files queued before their folder are gone when the
  // folder's rmdir comes. An entry that fails is skipped and not counted.
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    std::string a = map_path(strip(list[i]));
    if (a.empty()) continue;
    if (list[i + 1].empty()) {
      // At restart nothing holds the file any more.
      if (is_dir(a) ? ::rmdir(a.c_str()) == 0 : ::unlink(a.c_str()) == 0) {
        sidecar_update(a, 0, nullptr, true);
        ++done;
      }
    } else {
      std::string b = map_path(strip(list[i + 1]));
      if (!b.empty() && ::rename(a.c_str(), b.c_str()) == 0) ++done;
    }
  }
  // The whole list goes, including entries that failed, so nothing is tried again at the next
  // restart.
  registry::delete_value(k, kPendingValue);
  // The processes of the old boot are gone, and with them what they held.
  table_lock t("open-files");
  t.write({});
  return done;
}

uint32_t get_file_attributes(std::wstring_view path) {
  std::string m = map_path(path);
  if (m.empty()) {
    detail::set_last_error(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  find_data d;
  if (!entry_data(m, L"", &d)) {
    detail::set_last_error(from_errno(errno, m));
    return INVALID_FILE_ATTRIBUTES;
  }
  return d.attributes;
}

bool set_file_attributes(std::wstring_view path, uint32_t attributes) {
  std::string m;
  if (!mapped_or_fail(path, &m)) return false;
  if (denied_private(m)) return files_fail(ERROR_ACCESS_DENIED);
  struct stat st;
  if (::lstat(m.c_str(), &st) != 0) return files_fail(from_errno(errno, m));
  // Links are left out because chmod would follow them and change the target's mode.
  if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
    mode_t mode = st.st_mode & 07777;
    // Setting the flag removes all three write permissions, clearing it gives back only the
    // owner's: 0666 becomes 0444 and then 0644.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | 0200);
    if (::chmod(m.c_str(), mode) != 0) return files_fail(from_errno(errno, m));
  }
  const uint32_t folder_mark = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_READONLY : 0;
  // The given bits replace the kept ones, so an attribute missing from the argument is cleared. A
  // creation time in the line stays.
  sidecar_update(m, attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | folder_mark),
                 nullptr, false);
  detail::set_last_error(0);
  return true;
}

// Long and short forms are the same here: an existing path comes back exactly as it was given,
// including its letter case.
bool get_long_path_name(std::wstring_view path, std::wstring* out) {
  std::string m;
  if (!mapped_or_fail(path, &m)) return false;
  if (!exists(m)) return files_fail(ERROR_FILE_NOT_FOUND);
  *out = std::wstring(path);
  detail::set_last_error(0);
  return true;
}

bool get_short_path_name(std::wstring_view path, std::wstring* out) { return get_long_path_name(path, out); }

find_handle find_first_file(std::wstring_view pattern, find_data* out) {
  size_t cut = pattern.find_last_of(L"\\/");
  if (cut == std::wstring_view::npos) {
    detail::set_last_error(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  std::wstring folder(pattern.substr(0, cut));
  std::wstring pat(pattern.substr(cut + 1));
  if (folder.size() == 2) folder += L'\\';  // "C:" alone is the drive's root
  std::string m = map_path(folder);
  if (m.empty() || !is_dir(m)) {
    detail::set_last_error(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  search_t s;
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  // Like Windows, a drive's root such as "C:\" has no "." and ".." entries. Elsewhere both
  // describe the searched folder itself.
  if (folder.size() > 3) {  // below the drive's root
    for (const wchar_t* dot : {L".", L".."}) {
      find_data d;
      if (matches(pat, dot) && entry_data(m, dot, &d)) s.entries.push_back(d);
    }
  }
  if (DIR* dir = ::opendir(m.c_str())) {
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    ::closedir(dir);
    for (const std::string& n : names) {
      std::wstring wn = text::utf8_to_wide(n);
      find_data d;
      // An entry that disappeared after the listing makes entry_data fail and is left out.
      if (matches(pat, wn) && entry_data(m + "/" + n, wn, &d)) s.entries.push_back(d);
    }
  }
  // A pattern without matches is a failure, so an open search holds at least one entry.
  if (s.entries.empty()) {
    detail::set_last_error(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  *out = s.entries[0];
  // The first entry has already been returned through `out`, so find_next_file starts with the
  // second.
  s.next = 1;
  std::lock_guard<std::mutex> lk(searches().mu);
  uint32_t h = ++searches().counter;
  if (h == 0) h = ++searches().counter;
  searches().open[h] = std::move(s);
  detail::set_last_error(0);
  return h;
}

bool find_next_file(find_handle h, find_data* out) {
  std::lock_guard<std::mutex> lk(searches().mu);
  auto it = searches().open.find(h);
  if (it == searches().open.end()) return files_fail(ERROR_INVALID_HANDLE);
  // At the end the handle stays valid and further calls give the same answer; only find_close
  // removes the search.
  if (it->second.next >= it->second.entries.size()) return files_fail(ERROR_NO_MORE_FILES);
  *out = it->second.entries[it->second.next++];
  return true;
}

bool find_close(find_handle h) {
  std::lock_guard<std::mutex> lk(searches().mu);
  if (searches().open.erase(h) == 0) return files_fail(ERROR_INVALID_HANDLE);
  return true;
}

bool hold_file(std::wstring_view path) {
  std::string m;
  if (!mapped_or_fail(path, &m)) return false;
  if (!exists(m)) return files_fail(ERROR_FILE_NOT_FOUND);
  // holder_runs recognises only processes that query_process finds. Without this registration the
  // new line would soon be dropped as left over from an ended process.
  if (!register_current_process()) return files_fail(ERROR_ACCESS_DENIED);
  table_lock t("open-files");
  std::vector<std::string> lines = t.lines();
  // Each call adds a line of its own, so a file held twice must be released twice.
  lines.push_back(std::to_string(::getpid()) + "\t" + below_root(m));
  t.write(lines);
  return true;
}

bool release_file(std::wstring_view path) {
  std::string m;
  if (!mapped_or_fail(path, &m)) return false;
  table_lock t("open-files");
  std::string line = std::to_string(::getpid()) + "\t" + below_root(m);
  std::vector<std::string> keep;
  bool found = false;
  for (const std::string& l : t.lines()) {
    // Removes a single matching line, so other holds by this process on the same file remain.
    if (l == line && !found) {
      found = true;
      continue;
    }
    keep.push_back(l);
  }
  t.write(keep);
  return found || files_fail(ERROR_INVALID_HANDLE);
}

int sh_file_operation_delete(std::wstring_view path, uint32_t /*flags*/, bool* aborted) {
  if (aborted) *aborted = false;
  std::string m = map_path(path);
  if (m.empty()) return static_cast<int>(errno == EACCES ? ERROR_ACCESS_DENIED : 1026);
  // A missing entry in an existing folder is ERROR_FILE_NOT_FOUND; without the folder the answer
  // is 1026, as for a path that cannot be mapped.
  if (!exists(m)) return is_dir(paths::dir_name(m)) ? static_cast<int>(ERROR_FILE_NOT_FOUND) : 1026;
  if (denied_private(m)) {
    if (aborted) *aborted = true;
    return static_cast<int>(ERROR_ACCESS_DENIED);
  }
  uint32_t r = remove_tree(m);
  // A failed deletion counts as aborted only if the top entry is still there.
  if (r != 0 && aborted) *aborted = exists(m);
  forget_private(m);
  return static_cast<int>(r);
}

bool create_private_directory(std::wstring_view path) {
  std::string m;
  if (!mapped_or_fail(path, &m)) return false;
  if (!caller_elevated()) return files_fail(ERROR_ACCESS_DENIED);
  if (exists(m)) return files_fail(ERROR_ALREADY_EXISTS);
  if (!is_dir(paths::dir_name(m))) return files_fail(ERROR_PATH_NOT_FOUND);
  {
    // Recorded before it exists, so no moment passes in which another process could fill it.
    table_lock t(kPrivateTable);
    std::vector<std::string> lines = t.lines();
    lines.push_back(below_root(m));
    t.write(lines);
  }
  if (::mkdir(m.c_str(), 0700) != 0) {
    const uint32_t code = from_errno(errno, m);
    // The record was written ahead of the folder, so a failed mkdir has to take it back; otherwise
    // the path would stay closed to callers that are not elevated.
    forget_private(m);
    return files_fail(code);
  }
  // mkdir's mode passes through the umask; the folder must be 0700 whatever it is.
  ::chmod(m.c_str(), 0700);
  record_owner(m);
  detail::set_last_error(0);
  return true;
}

// The folders are returned as they are recorded, without the root in front.
std::vector<std::string> private_folders() {
  table_lock t(kPrivateTable);
  return t.lines();
}

void sh_change_notify(uint32_t event, uint32_t flags, std::wstring_view path) {
  std::string line = std::to_string(event) + "\t" + std::to_string(flags) + "\t" + text::wide_to_utf8(path) + "\n";
  int fd = ::open(paths::join(root(), "shell-notify.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);
  ssize_t unused = ::write(fd, line.data(), line.size());
  (void)unused;
  ::close(fd);
}

}  // namespace plat::winsys

namespace plat::winsys {

std::wstring creation_owner() {
  identity_t id;
  if (!current_identity(&id)) return std::wstring();
  // The system account is tested first, so its files keep its own SID and never get the group's.
  if (id.sid == local_system_sid()) return id.sid;
  user_t u;
  // An elevated administrator's files belong to the Administrators group, not to the user. Without
  // elevation the same user is the owner personally.
  if (id.elevated && current_user(&u) && u.administrator) return kAdministratorsSid;
  return id.sid;
}

bool get_file_owner(std::wstring_view path, std::wstring* sid) {
  std::string m;
  if (!mapped_or_fail(path, &m)) return false;
  char buf[256];
  const ssize_t n = ::lgetxattr(m.c_str(), kOwnerAttr, buf, sizeof buf);
  if (n <= 0) {
    // The attribute is missing both when the file does not exist and when no owner was recorded.
    // The first case gets ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND, depending on the parent
    // folder.
    if (!exists(m)) return files_fail(from_errno(ENOENT, m));
    return files_fail(ERROR_NONE_MAPPED);  // made outside the machine: no owner it could show
  }
  if (sid) *sid = text::utf8_to_wide(std::string_view(buf, static_cast<size_t>(n)));
  detail::set_last_error(0);
  return true;
}

bool set_file_owner_for_testing(std::wstring_view path, std::wstring_view sid) {
  std::string m;
  if (!mapped_or_fail(path, &m)) return false;
  const std::string s = text::wide_to_utf8(sid);
  if (::lsetxattr(m.c_str(), kOwnerAttr, s.data(), s.size(), 0) != 0) return files_fail(from_errno(errno, m));
  return true;
}

uint32_t get_private_profile_string(std::wstring_view section, std::wstring_view key, std::wstring_view def,
                                    std::wstring* out, uint32_t size, std::wstring_view file) {
  std::string m = map_path(file);
  if (m.empty()) {
    // A file that cannot be mapped yields the default, cut to leave room for a terminator: size 10
    // keeps 9 characters, and size 0 keeps none.
    if (out) *out = std::wstring(def.substr(0, size ? size - 1 : 0));
    return out ? static_cast<uint32_t>(out->size()) : 0;
  }
  return profile::get_string(section, key, def, out, size, m);
}

bool write_private_profile_string(std::wstring_view section, std::optional<std::wstring_view> key,
                                  std::optional<std::wstring_view> value, std::wstring_view file) {
  std::string m;
  if (!mapped_or_fail(file, &m)) return false;
  if (denied_private(m)) return files_fail(ERROR_ACCESS_DENIED);
  // Must be determined before the write, which may create the file; afterwards a new file could
  // not be told from an old one.
  const bool existed = exists(m);
  // The profile writer replaces the file with a new one: an existing file keeps its owner.
  char owner[256];
  const ssize_t owner_size = existed ? ::lgetxattr(m.c_str(), kOwnerAttr, owner, sizeof owner) : -1;
  if (!profile::write_string(section, key, value, m)) return files_fail(from_errno(errno, m));
  if (owner_size > 0) {
    ::lsetxattr(m.c_str(), kOwnerAttr, owner, static_cast<size_t>(owner_size), 0);
  } else if (!existed && exists(m)) {
    record_owner(m);
  }
  detail::set_last_error(0);
  return true;
}

}  // namespace plat::winsys
