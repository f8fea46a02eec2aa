// The secrets a non-elevated installer hands its elevated copy. They travel through a pipe the
// child inherits, never on its command line (which every local process can read): the Windows
// password of an automatic log-on, and the SHA-256 of the package the child is to take, so that
// the child installs exactly what its parent was started with.
//
// On the wire the block is a sequence of fields, each a kind (one byte), a length (four bytes,
// little-endian) and that many bytes, ended by the kind 0 with length 0. Unknown kinds are
// skipped; a truncated or oversized block is refused as a whole.
#pragma once

#include <cstdint>
#include <string>

namespace installer {

struct ElevationSecrets {
  enum Kind : uint8_t { kEnd = 0, kWindowPassword = 1, kPackageDigest = 2 };
  // UTF-8 on the wire; empty when the relaunch carries no password.
  std::wstring window_password;
  // The package's SHA-256 as 64 lower-case hex digits; empty when the parent sent none (an
  // instance started elevated by hand). When a block was announced but could not be read, the
  // manager leaves kUnreadableDigest here, which no package matches.
  std::string package_sha256;
  // Whether a block was read at all.
  bool received = false;
};

// The whole block in its wire form.
std::string SerializeElevationSecrets(const ElevationSecrets& secrets);
// Parses a wire block; false (and `out` left empty) when it is malformed.
bool ParseElevationSecrets(const std::string& wire, ElevationSecrets* out);
// Writes the block to `fd` and closes it; false when not every byte was written.
bool WriteElevationSecrets(int fd, const ElevationSecrets& secrets);
// Reads one block from `fd` (up to its end marker, bounded in size) and closes `fd`.
bool ReadElevationSecrets(int fd, ElevationSecrets* out);

// The digest an announced block that could not be read leaves: no package's digest.
inline constexpr const char* kUnreadableDigest = "unreadable";
// The SHA-256 of a file of the machine (a Windows path) as 64 lower-case hex digits; false when
// the file cannot be read.
bool FileSha256(const std::wstring& windows_path, std::string* hex);

}  // namespace installer
