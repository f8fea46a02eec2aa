// The partner interface of the web-service module (API position 14): the white-label edition's
// requests (client sync; phone registration and token sign-in follow) and the sink that gets
// their results. The client registers its sink before each use.
#pragma once

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {

// Results of the partner interface's requests, in the order of the interface.
class IOrvaPSOWebAPISink {
 public:
  virtual void PSO_OnSendVCode(intptr_t a, intptr_t b, intptr_t c) = 0;        // 0
  virtual void PSO_OnRegUser(intptr_t a, intptr_t b, intptr_t c) = 0;          // 1
  virtual void PSO_OnForgotPassword(intptr_t a, intptr_t b, intptr_t c) = 0;   // 2
  virtual void HUVANE_OnGetEmail(intptr_t a, intptr_t b, intptr_t c) = 0;      // 3
  virtual void PSO_OnValidationCode(intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                                    intptr_t e) = 0;                           // 4

 protected:
  ~IOrvaPSOWebAPISink() = default;
};

class IOrvaPSOWebAPI {
 public:
  // 0: the sink of the results (null detaches it).
  virtual void SetSink(IOrvaPSOWebAPISink* sink) = 0;
  // 1: the phone-registration interface (not offered by this module yet).
  virtual void* GetPhoneRegistration() { return nullptr; }
  // 2: starts a client-sync request of `kind` (for example "ssodomain") with its parameter;
  // non-zero with the request id in *requestId when it went out. The answer reaches the
  // web-service sink's OnClientSync with that id.
  virtual int StartClientSync(const Jvt::CStringW& kind, const Jvt::CStringW& parameter,
                              Jvt::CStringW* requestId) = 0;

 protected:
  ~IOrvaPSOWebAPI() = default;
};

}  // namespace KV_webservice
