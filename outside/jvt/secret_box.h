// Secrets at rest (library-internal): AES-256-GCM under a per-user key kept in a mode-0600 file
// of the library's data folder, standing in for the system's data protection.
#pragma once

#include <string>
#include <string_view>

namespace Jvt::secret {

// nonce(12) || ciphertext || tag(16); empty on failure.
std::string seal(std::string_view plain, std::string_view aad);
// False when the box does not open (wrong key, changed bytes).
bool open(std::string_view box, std::string_view aad, std::string* plain);

}  // namespace Jvt::secret
