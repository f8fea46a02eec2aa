// Fuzz target: the PE reader, the certificate table and the signature decoding behind
// verify_image and read_signature_image.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/trust/pe_image.h"
#include "platform/trust/pe_version.h"
#include "platform/trust/trust.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plat::trust::set_trusted_roots({}, false);  // no bundle to load on every input
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::trust::pe_layout pe;
  std::string why;
  if (plat::trust::parse_pe(data, size, &pe, &why)) {
    std::vector<plat::trust::win_certificate> certs;
    if (plat::trust::parse_cert_table(data, size, pe, &certs)) {
      for (const auto& c : certs) {
        if (c.data_offset > size || c.data_size > size - c.data_offset) __builtin_trap();
      }
    }
    size_t pad = 0;
    for (const auto& r : plat::trust::digest_ranges(pe, size, &pad)) {
      if (r.offset > size || r.length > size - r.offset) __builtin_trap();
    }
  }
  // The version reader leaves its output alone unless it read a whole fixed block.
  plat::trust::fixed_file_version v;
  v.product_ms = 0xA5A5A5A5;
  if (!plat::trust::read_fixed_version(data, size, &v) && v.product_ms != 0xA5A5A5A5) {
    __builtin_trap();
  }
  plat::trust::verify_image(data, size);
  plat::trust::signature_details d;
  plat::trust::read_signature_image(data, size, &d);
  return 0;
}
