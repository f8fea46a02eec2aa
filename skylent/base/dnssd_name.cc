// Names of DNS-SD: service labels made safe for the library, and names read from record data.
#include <cstdint>
#include <string>

#include "skylent/base/bonjour.h"

std::string dnssd_label(const std::string& name) {
  // Valid UTF-8 first (libdbus refuses anything else, ending the process).
  std::string valid;
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  const size_t n = name.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      len = 1;
      cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    }
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (ok && len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok && len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ok = false;
    if (ok && cp == 0) ok = false;
    if (!ok) {
      valid += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    valid.append(name, i, len);
    i += len;
  }
  // Then at most 63 bytes, cut before a continuation byte never.
  if (valid.size() > 63) {
    size_t cut = 63;
    while (cut > 0 && (static_cast<unsigned char>(valid[cut]) & 0xC0) == 0x80) --cut;
    valid.resize(cut);
  }
  return valid;
}

std::string dnssd_read_dns_name(const uint8_t* data, size_t size, size_t offset) {
  std::string out;
  size_t at = offset;
  int hops = 0;
  while (true) {
    if (at >= size) return {};
    const uint8_t len = data[at];
    if (len == 0) break;
    if (len >= 192) {
      if (at + 1 >= size || ++hops > 16) return {};
      const size_t target = static_cast<size_t>(((len & 0x3F) << 8) | data[at + 1]) + offset;
      if (target >= size) return {};
      at = target;
      continue;
    }
    if (len >= 64 || at + 1 + len > size) return {};
    if (!out.empty()) out += '.';
    out.append(reinterpret_cast<const char*>(data + at + 1), len);
    if (out.size() > 255) return {};
    at += 1 + len;
  }
  return out;
}

