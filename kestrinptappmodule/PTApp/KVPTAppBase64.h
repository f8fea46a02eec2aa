// The application object's Base64 decoding and encoding through a web-service module: the
// module decodes or encodes, and its buffer goes back to it. Non-zero when done; 0 for an empty
// text or without the module.
#pragma once

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

int Base64DecodeThroughModule(KV_webservice::IKVWebServiceAPI* module, const Jvt::CStringA& input,
                              Jvt::CStringA* out);
int Base64EncodeThroughModule(KV_webservice::IKVWebServiceAPI* module, const Jvt::CStringA& input,
                              Jvt::CStringA* out);
