// Bytes as lower-case hexadecimal text and back: test vectors, keys and signatures in
// assertions, and byte strings handed to peer programs on their command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tqn::test {

std::string to_hex(const void* data, size_t length);
inline std::string to_hex(std::string_view bytes) { return to_hex(bytes.data(), bytes.size()); }
// Pairs of hexadecimal digits (either case); a trailing odd digit or a non-digit pair is skipped.
std::vector<uint8_t> from_hex(std::string_view text);
// The MD5 of the bytes in lower-case hex, as ffmpeg's framemd5 and md5sum write it: checksums of
// pictures and streams compared with a peer's or a reference's.
std::string md5_hex(const void* data, size_t length);

}  // namespace tqn::test
