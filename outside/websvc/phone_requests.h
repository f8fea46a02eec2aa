// The phone-number requests of the web-service module: register and unregister the account's
// phone number, verify it with the code the service sent by SMS, and match address-book
// numbers against the service's users. Each is emitted through the request runner; the stand-in
// answers them as its script says (by default: sent with a fresh id, no answer delivered).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "outside/jvt/extra_stores.h"
#include "outside/jvt/jvt_string.h"
#include "outside/websvc/app_requests.h"
#include "outside/websvc/kv_webservice.h"

namespace KV_webservice {

// A request of this family hands its answer to `done` (when set) and then frees itself; a
// cancelled one is freed by the runner.
template <int Type, typename Self>
class PhoneRequest : public RequestKind<Type> {
 public:
  std::function<void(const Self&)> done;
  void Complete() override {
    if (this->IsCanceled()) return;
    if (done) done(static_cast<const Self&>(*this));
    delete this;
  }
};

class RegisterPhoneNumberRequest final
    : public PhoneRequest<120, RegisterPhoneNumberRequest> {
 public:
  Jvt::CStringW phoneNumber, countryCode, deviceId;
  // The answer: whether an SMS code must be verified first, and the bound JID and its token
  // (a secret: never logged).
  int needVerifySMS = 0;
  Jvt::CStringW jid, token;
};

class UnRegisterPhoneNumberRequest final
    : public PhoneRequest<121, UnRegisterPhoneNumberRequest> {
 public:
  Jvt::CStringW phoneNumber, deviceId;
};

class VerifyPhoneNumberRequest final : public PhoneRequest<122, VerifyPhoneNumberRequest> {
 public:
  Jvt::CStringW phoneNumber, deviceId;
  Jvt::CStringW code;  // the SMS code: a secret, never logged
  Jvt::CStringW jid, token;
};

class MatchPhoneNumbersRequest final : public PhoneRequest<123, MatchPhoneNumbersRequest> {
 public:
  std::vector<Jvt::CStringW> numbers;
  Jvt::CStringW boundNumber, countryCode;
  std::vector<Jvt::ABMatchEntry> matched;  // the answer
};

// Hands the request to the module's runner: 1 with its id in *requestId when the module took
// it, 0 when there is no module or runner or it refused (the request is then freed here).
template <typename Req>
int EmitPhoneRequest(IKVWebServiceAPI* webService, std::unique_ptr<Req> request,
                     Jvt::CStringW* requestId) {
  IKVWebServiceRequestRunner* runner =
      webService != nullptr ? webService->GetRequestRunner() : nullptr;
  if (runner == nullptr || request == nullptr) return 0;
  Req* taken = request.get();
  if (runner->RunRequest(taken, 0) == 0) return 0;
  request.release();  // the runner owns it now; its completion runs later on the loop
  if (requestId != nullptr) *requestId = taken->requestId;
  return 1;
}

}  // namespace KV_webservice
