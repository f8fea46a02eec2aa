// Test fixtures for signature checks: a test root, code-signing certificates under it, a time
// stamping authority, and minimal PE images and installer packages signed with them by
// osslsigncode. Made once per
// test process in a folder of the test's private temp area. Test-only.
#pragma once

#include <string>
#include <vector>

namespace plat::trust::fixtures {

struct files {
  std::string dir;
  std::string root_pem;    // the trusted test root
  std::string unsigned_pe;
  std::string signed_pe;   // by `publisher`, with program name and link
  std::string signed_ts_pe;  // PE32+, by `publisher`, time-stamped by the test TSA
  std::string tampered_pe;   // signed_pe with one byte of its section changed
  std::string other_pe;      // by "Other Devices Ltd." under the same root
  std::string case_pe;       // by `publisher` with its letter case changed
  std::string untrusted_pe;  // by `publisher`, under a root nobody trusts
  // Installer packages (compound files) made by make_min_msi, signed the same ways.
  std::string unsigned_msi;
  std::string signed_msi;     // by `publisher`, with program name and link
  std::string tampered_msi;   // signed_msi with one byte of a stream changed
  std::string other_msi;      // by "Other Devices Ltd."
  std::string untrusted_msi;  // by `publisher`, under the rogue root
  std::vector<std::string> all() const {
    return {unsigned_pe,  signed_pe,  signed_ts_pe, tampered_pe,  other_pe,     case_pe,
            untrusted_pe, unsigned_msi, signed_msi, tampered_msi, other_msi, untrusted_msi};
  }
};

// Makes the fixtures (once per process); an empty dir on failure, with the reason in *why.
const files& make(const std::string& publisher, std::string* why);

}  // namespace plat::trust::fixtures
