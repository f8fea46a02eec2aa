// Fuzz target: any bytes as a profile file. Reads never fail or cut a character, and a write
// changes only the section it names: every other section reads back as before.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"

namespace pf = plat::profile;
namespace pt = plat::text;

static std::string g_dir, g_file;

static void remove_files() {
  ::unlink(g_file.c_str());
  ::rmdir(g_dir.c_str());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = plat::paths::join(plat::paths::temp_dir(), "profile-fuzz-XXXXXX");
  // mkdtemp writes the final name over the X's in g_dir itself, so g_file can be built only after
  // it.
  if (::mkdtemp(g_dir.data()) == nullptr) std::abort();
  g_file = plat::paths::join(g_dir, "fuzz.ini");
  std::atexit(remove_files);
  return 0;
}

// Takes a list result apart at its NULs: "a", NUL, "b", NUL gives two items, and a list that was
// cut keeps its unterminated last piece.
static std::vector<std::string> split_list(const std::string& block) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < block.size()) {
    const size_t nul = block.find('\0', pos);
    out.push_back(block.substr(pos, nul == std::string::npos ? std::string::npos : nul - pos));
    if (nul == std::string::npos) break;
    pos = nul + 1;
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Covers a driver that calls this function without running the initialiser first.
  if (g_file.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
  if (FILE* f = std::fopen(g_file.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  // The names are read once, before the write, so both loops walk the same order and before[i]
  // belongs to the i-th name.
  std::string names;
  pf::get_section_names(&names, 1 << 20, g_file);
  std::vector<std::string> before;
  for (const auto& s : split_list(names)) {
    std::string block;
    pf::get_section(s, &block, 1 << 20, g_file);
    before.push_back(block);
    for (const auto& line : split_list(block)) {
      const std::string key = line.substr(0, line.find('='));
      std::string v;
      // The sizes stand for a buffer with no room for text (n must be 0), one that keeps at most 6
      // bytes, and a roomy one.
      for (uint32_t cap : {1u, 7u, 256u}) {
        const uint32_t n = pf::get_string(s, key, "d", &v, cap, g_file);
        if (n != v.size() || n >= cap || !pt::is_valid_utf8(v)) __builtin_trap();
      }
      pf::get_int(s, key, 0, g_file);
    }
    std::string small;
    // A list that fits in 16 returns at most 15, and one that is cut returns 14.
    if (pf::get_section(s, &small, 16, g_file) > 15 || !pt::is_valid_utf8(small)) __builtin_trap();
  }
  if (!pf::write_string("Fz", "key", "value", g_file)) return 0;
  std::string v;
  // Written as Fz/key and read as fz/KEY, so matching without regard to case is checked too.
  pf::get_string("fz", "KEY", "", &v, 256, g_file);
  if (v != "value") __builtin_trap();
  size_t i = 0;
  for (const auto& s : split_list(names)) {
    std::string block;
    pf::get_section(s, &block, 1 << 20, g_file);
    if (!pt::equal_nocase(s, "Fz") && block != before[i]) __builtin_trap();
    ++i;
  }
  return 0;
}
