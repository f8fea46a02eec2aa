// The encryption context's data protector as the data model's E2E store uses it: secrets pass
// it on their way into the messenger database and back. Mode 1 may give a different text each
// time; mode 0 is deterministic (the same input always gives the same text), so that a stored
// record can be found by its protected key.
#pragma once

#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

class IE2EDataProtector {
 public:
  // Non-zero on success.
  virtual int Protect(const Jvt::CStringA& plain, Jvt::CStringW& out, int mode) = 0;
  virtual int Unprotect(const Jvt::CStringW& text, Jvt::CStringA& out, int mode) = 0;

 protected:
  ~IE2EDataProtector() = default;
};

}  // namespace ns_orva_messager
