// Test fixtures for signature checks: a test root, code-signing certificates under it, a time
// stamping authority, and minimal PE images signed with them by osslsigncode. Made once per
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
  std::vector<std::string> all() const {
    return {unsigned_pe, signed_pe, signed_ts_pe, tampered_pe, other_pe, case_pe, untrusted_pe};
  }
};

// Makes the fixtures (once per process); an empty dir on failure, with the reason in *why.
const files& make(const std::string& publisher, std::string* why);

}  // namespace plat::trust::fixtures
