// Request objects of the web-service module. A caller builds a request, hands it to the request
// runner (IKVWebServiceRequestRunner::RunRequest); an accepted request belongs to the runner,
// which gives it a request id, fills the result code and the result fields and calls
// Complete() once, on the loop of the thread that ran it, after RunRequest returned. A refused
// request stays the caller's.
//
// Ownership at completion: the completion of a request whose owner handles it deletes the
// request itself (HandleCallback); a request whose cancelled bit (flags bit 0) is set when its
// completion returns is deleted by the runner, since setting the bit hands it over.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {

// Result codes every request may carry besides its kind's own.
inline constexpr int kResultPending = -1;
inline constexpr int kResultSuccess = 0;
inline constexpr int kResultTimedOut = 5003;

class BaseRequest {
 public:
  BaseRequest() = default;
  virtual ~BaseRequest() = default;
  BaseRequest(const BaseRequest&) = delete;
  BaseRequest& operator=(const BaseRequest&) = delete;

  // Runs on the runner's loop once the result is filled. The default does nothing.
  virtual void Complete() {}

  bool IsCanceled() const { return (flags & 1u) != 0; }
  void SetCanceled() { flags |= 1u; }

  // Fields in record order.
  Jvt::CStringW requestId;     // empty until the runner accepts the request
  int resultCode = kResultPending;  // 0 success
  int requestType = 0;
  int state = 0;
  int option = 0;
  uint32_t flags = 0;          // bit 0: cancelled
  int reserved = 0;
  Jvt::CStringW body;
};

// A request of the messaging micro-service.
class XMSBaseRequest : public BaseRequest {
 public:
  int xmsError = 0;
  int retry = 1;
};

// A request of the picture-search service.
class GiphyBaseRequest : public BaseRequest {
 public:
  int giphyValue = 1;
  Jvt::CStringW giphyText;
};

// Completion that calls an owner's member operation. The owner's handler deletes the request
// (it was handed `this` adjusted to the owner's base). Returns at once when the request was
// cancelled.
template <typename Owner, typename Req>
class HandleCallback {
 public:
  using member_fn = void (Owner::*)(Req*);
  HandleCallback() = default;
  HandleCallback(Owner* owner, member_fn fn, intptr_t adjustment = 0)
      : owner_(owner), fn_(fn), adjustment_(adjustment) {}

  void Call(Req* request) const {
    if (request == nullptr || request->IsCanceled() || owner_ == nullptr || fn_ == nullptr) return;
    auto* target = reinterpret_cast<Owner*>(reinterpret_cast<char*>(owner_) + adjustment_);
    (target->*fn_)(request);
  }
  bool IsSet() const { return owner_ != nullptr && fn_ != nullptr; }

 private:
  Owner* owner_ = nullptr;
  member_fn fn_ = nullptr;
  intptr_t adjustment_ = 0;
};

}  // namespace KV_webservice
