#include "tp/qos_override.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tqn {
namespace {

// The leading decimal number of a line (after white space), as atoi reads it but with its range
// checked: false when there is no number or it lies outside [lo, hi].
bool parse_line(const char* line, long lo, long hi, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(line, &end, 10);
  if (end == line || errno == ERANGE || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Reads one line of at most 256 characters (the rest of a longer line is skipped).
bool read_line(FILE* f, char (&buf)[258]) {
  if (!std::fgets(buf, sizeof buf, f)) return false;
  if (!std::strchr(buf, '\n')) {
    int ch;
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
    }
  }
  return true;
}

}  // namespace

bool read_qos_override_file(const std::string& path, uint8_t* index, uint32_t* value) {
  FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return false;
  char first[258], second[258];
  const bool ok = read_line(f, first) && read_line(f, second);
  std::fclose(f);
  long i = 0, v = 0;
  if (!ok || !parse_line(first, 1, 6, &i) || !parse_line(second, 0, 0xFFFFFFFFL, &v)) return false;
  *index = static_cast<uint8_t>(i);
  *value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace tqn
