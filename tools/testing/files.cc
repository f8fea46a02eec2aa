#include "tools/testing/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tqn::test {

void read_tree(const std::string& dir, std::vector<std::pair<std::string, std::string>>* out) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    const std::string path = dir + "/" + n;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      read_tree(path, out);
    } else if (S_ISREG(st.st_mode)) {
      out->emplace_back(path, read_file(path));
    }
  }
  ::closedir(d);
}

std::string tmp_path(const std::string& name) {
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/" + name;
}

// Whole files are read in blocks and copied with memcpy: test code runs unoptimised under the
// sanitizers, where reading through a character iterator, or building the byte vector element
// by element from the text, costs calls and checks for every byte, and suites read reference
// pictures of tens of megabytes.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string out;
  if (!in) return out;
  // A regular file is read at once into its own size; a /proc file or a pipe says 0 (or grows)
  // and is read on to its end through a buffer on the stack. No other heap block: suites poll
  // logs through here many times a second, and under the address sanitizer every freed block
  // waits in quarantine, so a scratch block a call showed as resident memory.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > 0) {
    out.resize(static_cast<size_t>(size));
    const std::streamsize n = in.rdbuf()->sgetn(out.data(), static_cast<std::streamsize>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  char block[4096];
  std::streamsize n;
  while ((n = in.rdbuf()->sgetn(block, static_cast<std::streamsize>(sizeof block))) > 0) {
    out.append(block, static_cast<size_t>(n));
  }
  return out;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  const std::string s = read_file(path);
  std::vector<uint8_t> out(s.size());
  if (!s.empty()) std::memcpy(out.data(), s.data(), s.size());
  return out;
}

bool write_file(const std::string& path, std::string_view text) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  ::chmod(path.c_str(), 0644);
  return static_cast<bool>(out);
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  return write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string file_tail(const std::string& path, size_t max_bytes) {
  const std::string s = read_file(path);
  return s.size() > max_bytes ? s.substr(s.size() - max_bytes) : s;
}

std::string peer_dir(const std::string& name) {
  if (const char* home = std::getenv("TQN_TEST_HOME")) ::chmod(home, 0711);
  const std::string tmp = tmp_path("");
  ::chmod(tmp.c_str(), 0711);
  const std::string dir = tmp + name;
  ::mkdir(dir.c_str(), 0777);
  ::chmod(dir.c_str(), 0777);
  return dir;
}

fresh_dir::fresh_dir(const std::string& prefix) {
  std::string name = tmp_path(prefix + "-XXXXXX");
  if (::mkdtemp(name.data()) == nullptr) {
    std::perror(name.c_str());
    return;
  }
  path_ = name;
}

fresh_dir::~fresh_dir() {
  if (path_.empty() || std::getenv("TQN_KEEP_TEST_DIRS") != nullptr) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace tqn::test
