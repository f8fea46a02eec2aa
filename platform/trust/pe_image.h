// A bounded reader of the parts of a Windows PE image that Authenticode covers: where the
// checksum and the certificate-table directory entry sit, and where the certificate table is.
// Every offset is checked against the input; nothing is read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::trust {

struct pe_layout {
  bool pe32_plus = false;
  size_t checksum_offset = 0;   // file offset of the 4-byte checksum field
  size_t security_dir_offset = 0;  // file offset of the 8-byte certificate-table entry
  size_t cert_table_offset = 0;    // 0 when the image is not signed
  size_t cert_table_size = 0;
};

// One WIN_CERTIFICATE entry of the certificate table.
struct win_certificate {
  uint16_t revision = 0;
  uint16_t type = 0;           // 2: PKCS #7 SignedData
  size_t data_offset = 0;      // file offset of the entry's data
  size_t data_size = 0;
};

constexpr uint16_t kWinCertTypePkcsSignedData = 2;

// Parses the headers. False with a short reason when the input is not a PE image this reader
// accepts (a certificate table must lie inside the file, after the headers, and end the file).
bool parse_pe(const uint8_t* data, size_t size, pe_layout* out, std::string* why);

// Splits the certificate table into its entries (8-byte aligned). False for a malformed table.
bool parse_cert_table(const uint8_t* data, size_t size, const pe_layout& pe,
                      std::vector<win_certificate>* out);

// The byte ranges the Authenticode image digest covers, in order: everything except the
// checksum, the certificate-table entry and the table itself; the digest then adds zero
// bytes up to a multiple of 8 (see pad_bytes).
struct digest_range {
  size_t offset;
  size_t length;
};
std::vector<digest_range> digest_ranges(const pe_layout& pe, size_t file_size, size_t* pad_bytes);

}  // namespace plat::trust

PLAT_API_END
