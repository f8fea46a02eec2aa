// Authenticode of Windows Installer packages: an OLE compound file whose root storage holds the
// PKCS #7 SignedData in the stream "\x05DigitalSignature". The signed digest covers the
// contents of every other stream, storage by storage in the order of their UTF-16 names (byte
// by byte, a shorter name before a longer one it starts), each storage's class identifier after
// its children, the root's last. Packages with the extended signature stream
// ("\x05MsiDigitalSignatureEx", a digest over the files' metadata as well) are not supported.
// The compound file is read through libgsf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::trust {

// The compound file's signature bytes.
bool is_compound_file(const uint8_t* data, size_t size);

enum class msi_status { ok, not_msi, no_signature, unsupported };

// The signature stream's bytes (the DER of the SignedData).
msi_status msi_signature(const uint8_t* data, size_t size, std::vector<uint8_t>* blob);

// Feeds the bytes the Authenticode digest covers to update, in order. not_msi for a file libgsf
// cannot read, unsupported with the extended signature stream.
msi_status msi_digest_input(const uint8_t* data, size_t size,
                            const std::function<void(const uint8_t*, size_t)>& update);

}  // namespace plat::trust

PLAT_API_END
