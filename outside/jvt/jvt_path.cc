/*
 * Converts paths to native form, splits them at '/' and judges them by whole components instead of
 * raw text. One check refuses paths holding "..", the other decides whether a path lies inside a
 * folder. A process-wide flag beside them is switched through the testing namespace.
 */
#include "outside/jvt/jvt_path.h"

#include <atomic>
#include <vector>

#include "outside/jvt/testing.h"
#include "platform/paths/paths.h"

namespace Jvt {
namespace {

std::atomic<bool> g_null_getters{false};

// The views point into p's characters, so the string behind p must outlive the result. Empty
// components vanish: "/a//b/" gives "a" and "b".
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

bool split_windows_path(std::string_view path, std::string* out) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  std::string native = plat::paths::to_native(path);
  for (const auto c : components(native))
    if (c == "..") return false;
  *out = std::move(native);
  return !out->empty();
}

bool path_is_under(std::string_view path, std::string_view folder) {
  if (folder.empty()) return false;
  const std::string p = plat::paths::to_native(path), f = plat::paths::to_native(folder);
  const auto pc = components(p), fc = components(f);
  for (const auto c : pc)
    if (c == ".." || c == ".") return false;
  if (pc.size() <= fc.size()) return false;
  // Whole components must match, so "ab" does not pass for "a".
  for (size_t i = 0; i < fc.size(); ++i)
    if (pc[i] != fc[i]) return false;
  return true;
}

bool testing_null_getters() { return g_null_getters.load(std::memory_order_relaxed); }

}  // namespace Jvt

namespace outside::jvt::testing {
void set_null_getters(bool on) { Jvt::g_null_getters.store(on); }
}  // namespace outside::jvt::testing
