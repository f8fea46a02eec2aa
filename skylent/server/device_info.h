// The device information replies: GET /info's binary property list and the bodies of
// GET /server-info and GET /stream.xml.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <map>

namespace device_info {

// The fixed 256-byte EDID the display dictionary carries (a desktop monitor: a base block and
// one CTA extension block).
extern const uint8_t kEdid[256];

// A TXT value read as hexadecimal ("0x" allowed) into a signed 32-bit value; above 0x7FFFFFFF
// gives 2147483647.
int32_t hex_value(const std::string& text);

struct info_input {
  const std::map<std::string, std::string>* txt = nullptr;  // may be null
  const uint8_t* public_key = nullptr;     // 32 bytes
  int32_t width = 0;
  int32_t height = 0;
};

// GET /info's dictionary as a binary property list.
std::vector<char> info_plist(const info_input& in);
// GET /server-info's body (one line).
std::string server_info_body(const std::string& deviceid);
// GET /stream.xml's body.
std::string stream_xml_body(int32_t width, int32_t height);

}  // namespace device_info
