// The untrusted certificate's summary parse over arbitrary text: whatever the text, the parse
// ends and fills only the record it was given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ns_orva_messager::CertSummaryInfo info;
  ns_orva_messager::COrvaMMXmppWrapper::ParseCertSummary(Jvt::CStringA(text.c_str()), info);
  // Every field is a piece of the text.
  for (const Jvt::CStringA* f : {&info.sn, &info.fingerPrint, &info.caFingerPrint, &info.subject, &info.issuer,
                                 &info.requestHost, &info.dnsNames}) {
    if (text.find(std::string(f->view())) == std::string::npos) __builtin_trap();
  }
  return 0;
}
