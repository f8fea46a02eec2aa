#include "platform/paths/paths.h"

#include <cerrno>
#include <dirent.h>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/text/text.h"

namespace plat::paths {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string strip_trailing(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string home_dir() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir) {
    return found->pw_dir;
  }
  return std::string();
}

class fd_guard {
 public:
  explicit fd_guard(int fd) : fd_(fd) {}
  ~fd_guard() {
    if (fd_ >= 0) ::close(fd_);
  }
  fd_guard(const fd_guard&) = delete;
  fd_guard& operator=(const fd_guard&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The per-user folder `name`-<uid> in the temp folder, made private.
std::string private_temp_subdir(const char* name) {
  std::string dir = join(temp_dir(), std::string(name) + "-" + std::to_string(::geteuid()));
  return ensure_private_dir(dir) ? dir : std::string();
}

}  // namespace

std::string to_native(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

std::string join(std::string_view base, std::string_view rest) {
  std::string b = to_native(base);
  std::string r = to_native(rest);
  size_t skip = 0;
  while (skip < r.size() && r[skip] == '/') ++skip;
  r.erase(0, skip);
  if (r.empty()) return b;
  if (b.empty()) return r;
  if (b.back() != '/') b.push_back('/');
  return b + r;
}

std::string dir_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string file_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string app_data_root() {
  std::string v = env("APPDATA");
  if (!v.empty()) return strip_trailing(to_native(v));
  v = env("XDG_CONFIG_HOME");
  if (!v.empty() && v[0] == '/') return strip_trailing(v);  // relative values are ignored
  const std::string home = home_dir();
  if (home.empty()) {
    errno = ENOENT;
    return std::string();
  }
  return join(home, ".config");
}

namespace {

std::string user_folder(const char* var, const char* fallback) {
  std::string v = env(var);
  if (!v.empty() && v[0] == '/') return strip_trailing(v);  // relative values are ignored
  const std::string home = home_dir();
  if (home.empty()) {
    errno = ENOENT;
    return std::string();
  }
  return join(home, fallback);
}

}  // namespace

std::string documents_dir() { return user_folder("XDG_DOCUMENTS_DIR", "Documents"); }
std::string desktop_dir() { return user_folder("XDG_DESKTOP_DIR", "Desktop"); }

std::string program_path() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string program_dir() { return dir_name(program_path()); }

std::string temp_dir() {
  std::string v = env("TMPDIR");
  if (!v.empty() && v[0] == '/') return strip_trailing(v);
  return "/tmp";
}

std::string user_temp_dir() { return private_temp_subdir("tqn"); }

std::string runtime_dir() {
  const std::string xdg = strip_trailing(env("XDG_RUNTIME_DIR"));
  if (!xdg.empty() && xdg[0] == '/') {
    struct stat st{};
    // Only a folder that is really ours and closed to others; we never create or fix it.
    if (::lstat(xdg.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0) {
      return xdg;
    }
  }
  return private_temp_subdir("tqn-run");
}

bool ensure_private_dir(std::string_view path) {
  const std::string p = to_native(path);
  if (p.empty()) {
    errno = EINVAL;
    return false;
  }
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
  fd_guard dir(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return false;  // ELOOP/ENOTDIR: a link or a file sits there
  struct stat st{};
  if (::fstat(dir.get(), &st) != 0) return false;
  if (st.st_uid != ::geteuid()) {
    errno = EPERM;
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(dir.get(), 0700) != 0) return false;
  return true;
}

bool socket_dir_fits(std::string_view dir) {
  if (dir.empty() || dir.size() + 1 + kSocketNameRoom + 1 > sizeof(sockaddr_un{}.sun_path)) {
    errno = dir.empty() ? EINVAL : ENAMETOOLONG;
    return false;
  }
  return true;
}

bool create_directory_chain(std::string_view path, mode_t mode) {
  const std::string p = to_native(path);
  if (p.empty()) {
    errno = EINVAL;
    return false;
  }
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] != '/') continue;
    ::mkdir(p.substr(0, i).c_str(), mode);  // failures of single steps are ignored
  }
  ::mkdir(p.c_str(), mode);
  return dir_exists(p);
}

int create_temp_file(std::string_view dir, std::string_view prefix, std::string_view suffix,
                     std::string* path_out) {
  std::string tmpl = join(dir, std::string(prefix) + "XXXXXX" + std::string(suffix));
  if (to_native(prefix).find('/') != std::string::npos ||
      to_native(suffix).find('/') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  const int fd = ::mkostemps(tmpl.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return -1;
  if (path_out) *path_out = tmpl;
  return fd;
}

int open_user_temp_file(std::string_view name, int flags) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    errno = EINVAL;
    return -1;
  }
  const std::string dir = user_temp_dir();
  if (dir.empty()) return -1;
  fd_guard dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dfd.get() < 0) return -1;
  return ::openat(dfd.get(), std::string(name).c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool file_exists(std::string_view path) {
  struct stat st{};
  return ::stat(to_native(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool dir_exists(std::string_view path) {
  struct stat st{};
  return ::stat(to_native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string find_ignoring_case(std::string_view base, std::string_view rest) {
  const std::string native = to_native(rest);
  std::string path(base);
  bool matching = true;
  size_t i = 0;
  while (i < native.size()) {
    size_t j = native.find('/', i);
    if (j == std::string::npos) j = native.size();
    std::string part = native.substr(i, j - i);
    i = j + 1;
    if (part.empty()) continue;
    std::string chosen = part;
    if (matching) {
      struct stat st {};
      if (::lstat(join(path, part).c_str(), &st) != 0) {
        // No entry of exactly this name: the first one that folds to the same text, in the
        // folder's own order.
        bool found = false;
        const std::string wanted = plat::text::fold_case(std::string_view(part));
        if (DIR* d = ::opendir(path.empty() ? "." : path.c_str())) {
          while (struct dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            if (plat::text::fold_case(std::string_view(name)) == wanted) {
              chosen = name;
              found = true;
              break;
            }
          }
          ::closedir(d);
        }
        if (!found) matching = false;
      }
    }
    path = join(path, chosen);
  }
  return path;
}

}  // namespace plat::paths
