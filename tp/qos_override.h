// The diagnostic override files of the QoS layer: line 1 a media index (1..6), line 2 a bandwidth
// in bit/s, each line read up to 256 characters as a leading decimal number.
#pragma once

#include <cstdint>
#include <string>

namespace tqn {

// False when the file is missing, a line is missing or a number is absent or out of range.
bool read_qos_override_file(const std::string& path, uint8_t* index, uint32_t* value);

}  // namespace tqn
