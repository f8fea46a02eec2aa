/*
 * Holds an INI file in memory: parse fills the object, callers read or edit it by name or by
 * index, and the file changes only when save rewrites it. Section names and section bodies sit in
 * two lists that share an index, as do the keys and values within a section, so an edit that adds
 * or removes an entry must touch both lists. Calls by name first turn the name into an index, with
 * -1 for a missing one. The free functions at the end derive a configuration path and a number
 * from the environment and program names.
 */
#include "util/ini.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "util/str_util.h"

namespace tqn {
namespace {

const char* const kTrim = "\r\n \t";

// Cuts only the ends: " a b " has b = 1 and its last kept character at 3, so 3 characters remain,
// "a b". Text made up of trim characters alone gives an empty string.
std::string trim_set(const std::string& s) {
  const size_t b = s.find_first_not_of(kTrim);
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(kTrim) - b + 1);
}

// section_name returns a reference, so its out-of-range answer needs a string that outlives the
// call.
const std::string kEmpty;

}  // namespace

ini_t::ini_t(std::string path) : path_(std::move(path)) {}

// Works on a copy, so names stay stored, and are saved, in the spelling they came in; only
// comparisons see the folded form.
std::string ini_t::fold(const std::string& name) const {
  std::string s = name;
  if (upper_names_) {
    to_upper_in_place(s.data(), s.size());
  } else {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return s;
}

// Adds to what the object already holds, and what was read before a failing line stays. A file
// with keys but no "[name]" line also gives false, though its keys are stored.
bool ini_t::parse() {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return false;
  std::string line;
  bool any_section = false;
  while (std::getline(in, line)) {
    // The stream is binary, so the "\r" of a CRLF ending is still on the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // Unsigned, so bytes from 0x80 up compare as above 0x7E instead of as negative numbers. A
    // leading tab (0x09) fails this test too, while a leading space passes.
    const auto first = static_cast<unsigned char>(line[0]);
    if (first < 0x20 || first > 0x7E) {
      std::printf("Failing on int8_t %d\n", static_cast<int>(static_cast<signed char>(line[0])));
      return false;
    }
    // The earliest special character wins: "a=b;c" is a key with an inline comment, "a;b=c" is a
    // comment, and "[a=b]" is a section.
    const size_t at = line.find_first_of(";#[=");
    if (at == std::string::npos) continue;
    const char kind = line[at];
    if (kind == ';' || kind == '#') {
      add_comment(line.substr(at + 1));
    } else if (kind == '=') {
      const std::string key = trim_set(line.substr(0, at));
      std::string value = line.substr(at + 1);
      // "k = 10 ; note" leaves "10"; the inline note is dropped, not stored as a comment.
      const size_t cut = value.find_first_of(";#");
      if (cut != std::string::npos) value.resize(cut);
      value = trim_set(value);
      // Keys ahead of the first section need a home, so a section with an empty name is made for
      // them.
      if (sections_.empty()) add_section(std::string());
      const int s = static_cast<int>(sections_.size()) - 1;
      // A key repeated within one section keeps its first position and takes the last value.
      const int k = find_key(s, key);
      if (k >= 0) {
        set_value(s, k, value);
      } else {
        sections_[s].keys.push_back(key);
        sections_[s].values.push_back(value);
      }
    } else {  // '['
      const size_t close = line.rfind(']');
      if (close == std::string::npos || close < at) continue;
      // The name is not trimmed, and a repeated name opens a second section. Lookups by name then
      // find the first one, while the keys that follow are stored in the new one.
      add_section(line.substr(at + 1, close - at - 1));
      any_section = true;
    }
  }
  return any_section;
}

bool ini_t::save() const {
  // Opening empties the file at once, so a write that fails later does not leave the old content
  // in place.
  FILE* f = std::fopen(path_.c_str(), "wbe");
  if (!f) return false;
  std::string out;
  auto line = [&out](const char* prefix, const std::string& text, const char* suffix) {
    out += prefix;
    out += text;
    out += suffix;
  };
  // Comments are stored without their marker, so one read with "#" is written with ";". Within a
  // section they are all written ahead of the keys, wherever they stood before.
  for (const std::string& c : file_comments_) line(";", c, "\r\n");
  if (!file_comments_.empty()) out += "\r\n";
  for (size_t s = 0; s < sections_.size(); ++s) {
    line("[", names_[s], "]\r\n");
    for (const std::string& c : sections_[s].comments) line(";", c, "\r\n");
    for (size_t k = 0; k < sections_[s].keys.size(); ++k) {
      line("", sections_[s].keys[k], "=");
      line("", sections_[s].values[k], "\r\n");
    }
    out += "\r\n";
  }
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose comes first in the condition so that the file is closed even after a short write; its
  // result also counts, as buffered data may fail only at that point.
  return std::fclose(f) == 0 && written;
}

int ini_t::find_section(const std::string& name) const {
  const std::string want = fold(name);
  for (size_t i = 0; i < names_.size(); ++i) {
    if (fold(names_[i]) == want) return static_cast<int>(i);
  }
  return -1;
}

// Accepts -1 as the section, so callers can pass the result of find_section straight in and test
// only the key index.
int ini_t::find_key(int section, const std::string& name) const {
  if (section < 0 || section >= section_count()) return -1;
  const std::string want = fold(name);
  const auto& keys = sections_[section].keys;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (fold(keys[i]) == want) return static_cast<int>(i);
  }
  return -1;
}

// Does not look for an existing section of that name; set checks before it calls this.
int ini_t::add_section(const std::string& name) {
  names_.push_back(name);
  sections_.emplace_back();
  return static_cast<int>(sections_.size()) - 1;
}

const std::string& ini_t::section_name(int section) const {
  return section >= 0 && section < section_count() ? names_[section] : kEmpty;
}

int ini_t::key_count(const std::string& section) const {
  const int s = find_section(section);
  return s < 0 ? -1 : static_cast<int>(sections_[s].keys.size());
}

int ini_t::key_count(int section) const {
  if (section < 0 || section >= section_count()) return -1;
  return static_cast<int>(sections_[section].keys.size());
}

std::string ini_t::key_name(int section, int key) const {
  if (section < 0 || section >= section_count()) return std::string();
  const auto& keys = sections_[section].keys;
  return key >= 0 && key < static_cast<int>(keys.size()) ? keys[key] : std::string();
}

std::string ini_t::value(int section, int key) const {
  if (section < 0 || section >= section_count()) return std::string();
  const auto& values = sections_[section].values;
  return key >= 0 && key < static_cast<int>(values.size()) ? values[key] : std::string();
}

bool ini_t::set_value(int section, int key, const std::string& value) {
  if (section < 0 || section >= section_count()) return false;
  auto& values = sections_[section].values;
  if (key < 0 || key >= static_cast<int>(values.size())) return false;
  values[key] = value;
  return true;
}

// Without create, a missing section or key leaves the object unchanged. With it, whichever is
// missing is appended at the end.
bool ini_t::set(const std::string& section, const std::string& key, const std::string& value,
                bool create) {
  int s = find_section(section);
  if (s < 0) {
    if (!create) return false;
    s = add_section(section);
  }
  const int k = find_key(s, key);
  if (k < 0) {
    if (!create) return false;
    sections_[s].keys.push_back(key);
    sections_[s].values.push_back(value);
    return true;
  }
  sections_[s].values[k] = value;
  return true;
}

// A missing section makes find_key return -1 as well, so sections_ is never indexed with -1. A key
// stored with an empty value returns that empty value, not def.
std::string ini_t::get(const std::string& section, const std::string& key,
                       const std::string& def) const {
  const int s = find_section(section);
  const int k = find_key(s, key);
  return k < 0 ? def : sections_[s].values[k];
}

std::string ini_t::get(int section, int key, const std::string& def) const {
  if (section < 0 || section >= section_count()) return def;
  const auto& values = sections_[section].values;
  return key >= 0 && key < static_cast<int>(values.size()) ? values[key] : def;
}

bool ini_t::set_int(const std::string& section, const std::string& key, int32_t value,
                    bool create) {
  return set(section, key, std::to_string(value), create);
}

// Stores two decimals, so 1.239 is kept as "1.24".
bool ini_t::set_double(const std::string& section, const std::string& key, double value,
                       bool create) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return set(section, key, buf, create);
}

bool ini_t::set_format(const std::string& section, const std::string& key, bool create,
                       const char* format, ...) {
  if (!format) return false;
  char buf[2048];
  va_list args;
  // The buffer bounds the result: text past 2047 characters is cut.
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return set(section, key, buf, create);
}

// The default travels as text through the same conversion. It applies only when the key is
// missing: a stored "abc" reads as 0, and "12abc" as 12.
int32_t ini_t::get_int(const std::string& section, const std::string& key, int32_t def) const {
  return static_cast<int32_t>(std::atoi(get(section, key, std::to_string(def)).c_str()));
}

// The default passes through "%f" and so keeps six decimals: 0.12345678 comes back as 0.123457.
double ini_t::get_double(const std::string& section, const std::string& key, double def) const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f", def);
  return std::atof(get(section, key, buf).c_str());
}

// Later keys move down by one, so key indexes obtained earlier no longer fit.
bool ini_t::delete_key(const std::string& section, const std::string& key) {
  const int s = find_section(section);
  const int k = find_key(s, key);
  if (k < 0) return false;
  sections_[s].keys.erase(sections_[s].keys.begin() + k);
  sections_[s].values.erase(sections_[s].values.begin() + k);
  return true;
}

// Removes the first section that matches, along with its keys and comments; indexes of later
// sections drop by one.
bool ini_t::delete_section(const std::string& section) {
  const int s = find_section(section);
  if (s < 0) return false;
  sections_.erase(sections_.begin() + s);
  names_.erase(names_.begin() + s);
  return true;
}

void ini_t::add_comment(const std::string& text) {
  if (sections_.empty()) file_comments_.push_back(text);
  else sections_.back().comments.push_back(text);
}

bool ini_t::add_comment(const std::string& section, const std::string& text) {
  const int s = find_section(section);
  if (s < 0) return false;
  sections_[s].comments.push_back(text);
  return true;
}

std::vector<std::string> ini_t::comments(int section) const {
  if (section < 0 || section >= section_count()) return {};
  return sections_[section].comments;
}

std::string tqn_home_dir() {
  const char* env = std::getenv("TQN_HOME");
  if (!env) return std::string();
  std::string home = str_trim(env);
  if (home.empty()) return home;
  if (home.back() != '/' && home.back() != '\\') home += '/';
  return home;
}

// With a home of "/srv/tqn", the program "/opt/my-app/relay-7" gives "/srv/tqn/conf/tqn-7.cfg".
// Directories are stripped before the search for "-", so the one in "my-app" plays no part.
std::string tqn_cfg_path(const std::string& program_path) {
  const std::string home = tqn_home_dir();
  if (home.empty()) return home;
  const size_t slash = program_path.find_last_of("/\\");
  const std::string file = slash == std::string::npos ? program_path : program_path.substr(slash + 1);
  const size_t dash = file.rfind('-');
  const std::string name = dash == std::string::npos ? "tqn.cfg" : "tqn-" + file.substr(dash + 1) + ".cfg";
  // The folder keeps the separator style the root was given in.
  return home + (home.back() == '\\' ? "conf\\" : "conf/") + name;
}

// "relay-12" gives 12. Reading stops at the first character that is not a digit, so "relay-3a"
// gives 3 and "relay-x" gives 0, the same as a name without "-".
long name_suffix_number(const std::string& name) {
  const size_t dash = name.rfind('-');
  if (dash == std::string::npos) return 0;
  return std::strtol(name.c_str() + dash + 1, nullptr, 10);
}

}  // namespace tqn
