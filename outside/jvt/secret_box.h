// Secrets at rest (library-internal): AES-256-GCM under a per-user key kept in a mode-0600 file
// of the library's data folder, standing in for the system's data protection.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Jvt::secret {

// A key file of the library's data folder: made once with `length` bytes of OpenSSL's RAND
// (exclusive create, mode 0600, no symbolic link), read afterwards. False when the file is not
// a regular file of this user, is open to group or others, or is not exactly `length` bytes
// long; such a file is left as it is. The messenger's data protector keeps its key in one.
bool load_key_file(const char* name, size_t length, std::string* out);

// nonce(12) || ciphertext || tag(16); empty on failure.
std::string seal(std::string_view plain, std::string_view aad);
// False when the box does not open (wrong key, changed bytes).
bool open(std::string_view box, std::string_view aad, std::string* plain);

}  // namespace Jvt::secret
