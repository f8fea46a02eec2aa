#include "nomsiinstaller/Configuration/policy_registry.h"

#include <cstring>

#include "platform/text/text.h"

namespace {

namespace reg = plat::registry;

std::string PolicyRegistryNarrow(const wchar_t* s) { return plat::text::wide_to_utf8(s ? s : L""); }

}  // namespace

bool ReadRegDWORD(reg::hive root, const wchar_t* path, const wchar_t* name, uint32_t* value) {
  reg::key_t k;
  if (reg::open_key(root, PolicyRegistryNarrow(path), reg::key_read | reg::key_wow64_64, &k) != reg::ok) return false;
  uint8_t bytes[4] = {};
  uint32_t size = sizeof bytes, type = 0;
  const bool ok = reg::query_value(k, PolicyRegistryNarrow(name), &type, bytes, &size) == reg::ok;
  reg::close_key(&k);
  if (!ok || !value) return false;
  // The bytes read land in the caller's DWORD as they would in its memory.
  uint8_t current[4];
  for (int i = 0; i < 4; ++i) current[i] = static_cast<uint8_t>(*value >> (8 * i));
  std::memcpy(current, bytes, size);
  *value = current[0] | (current[1] << 8) | (current[2] << 16) | (static_cast<uint32_t>(current[3]) << 24);
  return true;
}

bool WriteRegDWORD(reg::hive root, const wchar_t* path, const wchar_t* name, uint32_t value) {
  reg::key_t k;
  if (reg::create_key(root, PolicyRegistryNarrow(path), reg::key_read | reg::key_write | reg::key_wow64_64, &k, nullptr) != reg::ok)
    return false;
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  reg::set_value(k, PolicyRegistryNarrow(name), reg::reg_dword, bytes, 4);
  reg::close_key(&k);
  return true;
}

bool DeleteRegValue(reg::hive root, const wchar_t* path, const wchar_t* name) {
  reg::key_t k;
  if (reg::open_key(root, PolicyRegistryNarrow(path), reg::key_write | reg::key_wow64_64, &k) != reg::ok) return false;
  reg::delete_value(k, PolicyRegistryNarrow(name));
  reg::close_key(&k);
  return true;
}

bool DeleteRegKey(reg::hive root, const wchar_t* path) {
  return reg::delete_key_ex(root, PolicyRegistryNarrow(path), reg::key_wow64_64) == reg::ok;
}

bool RegKeyExists(reg::hive root, const wchar_t* path) {
  reg::key_t k;
  const bool ok = reg::open_key(root, PolicyRegistryNarrow(path), reg::key_read | reg::key_wow64_64, &k) == reg::ok;
  reg::close_key(&k);
  return ok;
}
