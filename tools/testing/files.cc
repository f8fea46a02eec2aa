#include "tools/testing/files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tqn::test {

std::string tmp_path(const std::string& name) {
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/" + name;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  const std::string s = read_file(path);
  return {s.begin(), s.end()};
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

}  // namespace tqn::test
