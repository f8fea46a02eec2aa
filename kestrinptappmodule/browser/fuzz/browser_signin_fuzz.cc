// Random addresses through the finished-page rules and the Facebook token path of the embedded
// sign-in helper, and random texts through the service's configuration parser.
//
// Input: a first byte 0 makes the rest a configuration text (UTF-8); 1 an address for the
// token path; anything else an address for the finished-page rules. The settings store lives in
// memory, so the configuration's pieces are stored as they would be.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTWebServiceSink.h"
#include "kestrinptappmodule/browser/FBAuthHelperImpl.h"
#include "outside/jvt/testing.h"
#include "platform/text/text.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  outside::jvt::testing::set_in_memory_store(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  static CFBAuthHelperImpl* helper = new CFBAuthHelperImpl();
  if (data[0] == 0) {
    CKVPTWebServiceSink::ParseGlobalConfiguration(
        Jvt::CStringW(plat::text::utf8_to_wide(text).c_str()));
  } else if (data[0] == 1) {
    helper->ParseAccessToken(text.c_str());
  } else {
    helper->NotifyDocumentComplete(text.c_str());
  }
  return 0;
}
