// Files of the tests, all in the test process's private temporary folder (the shared test main
// points TMPDIR at it): names there, whole-file reads and writes, the tail of a peer's log, and
// folders for peers that drop their privileges.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tqn::test {

// name inside the test's temporary folder.
std::string tmp_path(const std::string& name);
// The whole file (binary); empty when it cannot be read.
std::string read_file(const std::string& path);
std::vector<uint8_t> read_bytes(const std::string& path);
// Replaces the file's content (binary), making missing parent folders; the file is readable by
// everyone (a peer daemon may read it under another user). False when it could not be written.
bool write_file(const std::string& path, std::string_view text);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
// Every regular file below a folder (links not followed), with its content, appended to *out
// in the order the folders list them. Nothing for a folder that cannot be read.
void read_tree(const std::string& dir, std::vector<std::pair<std::string, std::string>>* out);
// The last max_bytes of a file (a peer's log, for failure messages).
std::string file_tail(const std::string& path, size_t max_bytes = 2000);
// A new folder for a peer's files in the temporary folder, usable by daemons that drop their
// privileges (the folders above it become traversable).
std::string peer_dir(const std::string& name);

// A new owner-only folder in the temporary folder, its name the prefix and a unique tail, removed
// with everything in it when the object goes (kept when TQN_KEEP_TEST_DIRS is set): the files
// of one test, which no repeat of it and no other test meets. The path is empty when the folder
// could not be made.
class fresh_dir {
 public:
  explicit fresh_dir(const std::string& prefix);
  ~fresh_dir();
  fresh_dir(const fresh_dir&) = delete;
  fresh_dir& operator=(const fresh_dir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tqn::test
