// The string library's stand-in: PondraStartupEx binds the resource module's text table for a
// language, LoadStringFromRes copies a text from it, PondraShutdown lets go. C calling convention.
#include <atomic>
#include <cstdint>
#include <cwchar>

#include "platform/module/module.h"

namespace {
using text_fn = const wchar_t* (*)(int32_t, uint32_t);
using has_fn = int (*)(int32_t);
std::atomic<text_fn> g_text{nullptr};
std::atomic<int32_t> g_language{0};
}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool PondraStartupEx(void* resource_module, int32_t language) {
  auto* m = static_cast<plat::module::module_handle>(resource_module);
  if (!m) return false;
  auto text = reinterpret_cast<text_fn>(plat::module::symbol(m, "ZizevevText"));
  auto has = reinterpret_cast<has_fn>(plat::module::symbol(m, "ZizevevHasLanguage"));
  if (!text || !has || !has(language)) return false;
  g_language.store(language);
  g_text.store(text);
  return true;
}

__attribute__((visibility("default"))) void PondraShutdown() { g_text.store(nullptr); }

// The characters copied (at most size - 1, then a zero); 0 when there is no such text.
__attribute__((visibility("default"))) int LoadStringFromRes(uint32_t id, wchar_t* buffer, int size) {
  text_fn text = g_text.load();
  if (!text || !buffer || size <= 0) return 0;
  const wchar_t* t = text(g_language.load(), id);
  if (!t) return 0;
  size_t n = std::wcslen(t);
  if (n > size_t(size - 1)) n = size_t(size - 1);
  std::wmemcpy(buffer, t, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

}  // extern "C"
