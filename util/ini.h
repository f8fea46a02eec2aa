// INI configuration files: sections of keys with values, and comments; and the library's own
// configuration file named from the installation root in "TQN_HOME".
//
// Names are compared after conversion to upper case. Parsing decides each line by its first
// special character of ";#[=": a comment, a key (value cut at an inline ";" or "#"), or a
// section "[name]" (up to the last "]"). Lines with none of them are skipped; a line starting
// with a character that is not printable ends the parse with false (a byte-order mark or UTF-16).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tqn {

class ini_t {
 public:
  explicit ini_t(std::string path);
  virtual ~ini_t() = default;

  // True when at least one section was read.
  bool parse();
  // False when the file cannot be opened for writing.
  bool save() const;
  const std::string& path() const { return path_; }

  int find_section(const std::string& name) const;
  int find_key(int section, const std::string& name) const;
  int add_section(const std::string& name);
  int section_count() const { return static_cast<int>(sections_.size()); }
  const std::string& section_name(int section) const;
  // Keys of the section, -1 when it is missing.
  int key_count(const std::string& section) const;
  int key_count(int section) const;
  std::string key_name(int section, int key) const;
  std::string value(int section, int key) const;
  bool set_value(int section, int key, const std::string& value);

  bool set(const std::string& section, const std::string& key, const std::string& value,
           bool create = true);
  std::string get(const std::string& section, const std::string& key,
                  const std::string& def = std::string()) const;
  std::string get(int section, int key, const std::string& def = std::string()) const;
  bool set_int(const std::string& section, const std::string& key, int32_t value,
               bool create = true);
  bool set_double(const std::string& section, const std::string& key, double value,
                  bool create = true);
  bool set_format(const std::string& section, const std::string& key, bool create,
                  const char* format, ...) __attribute__((format(printf, 5, 6)));
  int32_t get_int(const std::string& section, const std::string& key, int32_t def = 0) const;
  double get_double(const std::string& section, const std::string& key, double def = 0) const;

  bool delete_key(const std::string& section, const std::string& key);
  bool delete_section(const std::string& section);

  // A file comment while no section exists, else a comment of the last section.
  void add_comment(const std::string& text);
  bool add_comment(const std::string& section, const std::string& text);
  const std::vector<std::string>& file_comments() const { return file_comments_; }
  std::vector<std::string> comments(int section) const;

 private:
  struct section_t {
    std::vector<std::string> keys;
    std::vector<std::string> values;
    std::vector<std::string> comments;
  };
  std::string fold(const std::string& name) const;

  uint8_t upper_names_ = 1;
  std::string path_;
  std::vector<section_t> sections_;
  std::vector<std::string> names_;
  std::vector<std::string> file_comments_;
};

// TQN_HOME trimmed, with a "/" appended unless it ends with a separator; empty when unset or
// blank.
std::string tqn_home_dir();
// tqn_home_dir() + "conf/" + "tqn-" + the text after the last "-" of the program's file name +
// ".cfg", or "tqn.cfg" when the file name has no "-"; empty without TQN_HOME.
std::string tqn_cfg_path(const std::string& program_path);
// The decimal number after the last "-" of a name; 0 when there is none.
long name_suffix_number(const std::string& name);

}  // namespace tqn
