// The partner interface of the web-service module (API position 14): the white-label edition's
// requests (client sync, phone registration, sign-in with a locally stored token, the partner's
// error of a sign-in result) and the sink that gets their results. The client registers its
// sink before each use.
#pragma once

#include <cstdint>
#include <map>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {

// Results of the partner interface's requests, in the order of the interface.
class IOrvaPSOWebAPISink {
 public:
  virtual void PSO_OnSendVCode(intptr_t a, intptr_t b, intptr_t c) = 0;        // 0
  virtual void PSO_OnRegUser(intptr_t a, intptr_t b, intptr_t c) = 0;          // 1
  virtual void PSO_OnForgotPassword(intptr_t a, intptr_t b, intptr_t c) = 0;   // 2
  // 3: the e-mail address of a phone-registered user: a result value, a flag (the result
  // carries a partner error), a value the client ignores and the address.
  virtual void HUVANE_OnGetEmail(intptr_t result, int32_t flag, intptr_t ignored,
                                 const Jvt::CStringW& email) = 0;
  virtual void PSO_OnValidationCode(intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                                    intptr_t e) = 0;                           // 4

 protected:
  ~IOrvaPSOWebAPISink() = default;
};

// Phone-number registration of the partner edition: each request's values pass through
// unchanged; the answer is the request's result (0 refused). The results arrive through the
// sink.
class IOrvaPSOPhoneRegistration {
 public:
  virtual int SendVCode(intptr_t a, intptr_t b, intptr_t c, intptr_t d) = 0;          // 0
  virtual int RegUser(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f,
                      intptr_t g) = 0;                                                 // 1
  virtual int ForgotPassword(intptr_t a, intptr_t b) = 0;                              // 2
  virtual int Reserved3() { return 0; }                                                // 3
  virtual int GetValidationCode(intptr_t a) = 0;                                       // 4

 protected:
  ~IOrvaPSOPhoneRegistration() = default;
};

// A sign-in with a locally stored token: the login type, the token and extra key/value pairs
// (one value per key).
struct PSOLocalTokenRequest {
  int32_t loginType = 0;
  Jvt::CStringW token;
  std::map<Jvt::CStringW, Jvt::CStringW> extra;
};

class IOrvaPSOWebAPI {
 public:
  // 0: the sink of the results (null detaches it).
  virtual void SetSink(IOrvaPSOWebAPISink* sink) = 0;
  // 1: the phone-registration interface, or null when the module offers none.
  virtual IOrvaPSOPhoneRegistration* GetPhoneRegistration() { return nullptr; }
  // 2: starts a client-sync request of `kind` (for example "ssodomain") with its parameter;
  // non-zero with the request id in *requestId when it went out. The answer reaches the
  // web-service sink's OnClientSync with that id.
  virtual int StartClientSync(const Jvt::CStringW& kind, const Jvt::CStringW& parameter,
                              Jvt::CStringW* requestId) = 0;
  // 3: signs in with a locally stored token; 1 when the request went out.
  virtual int LoginWithLocalToken(const PSOLocalTokenRequest& request) = 0;
  // 4: the partner's error text of a sign-in result (the result as handed to the client);
  // non-zero when it found one.
  virtual int ExtractLoginError(intptr_t result, Jvt::CStringW* errorText, int32_t flag) = 0;

 protected:
  ~IOrvaPSOWebAPI() = default;
};

}  // namespace KV_webservice
