// The message-mark interface of the web-service module: one call marks or
// unmarks messages for the signed-in user on the messaging micro-service. The call answers at
// once with a result code (0: sent) and a request id; its completion comes later, on the UI
// loop, to the mark sink the client registered, repeating the id with the call's result.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {

// One message of a mark call: its session, its server time as decimal text and the mark's flags
// (1 unread, 2 starred).
struct MarkMessageEntry_s {
  Jvt::CStringA sessionId;
  Jvt::CStringA serverTime;
  uint64_t flags = 0;
};

// The parameters of one mark call: the operation (1 mark, 2 unmark) and its messages.
struct MarkMessageParam_s {
  int32_t operation = 0;
  std::vector<MarkMessageEntry_s> entries;
};

// Where the completions of mark calls go.
class IOrvaMarkMessageSink {
 public:
  // 0: the call of `requestId` ended with `result` (0 success).
  virtual void OnMarkMessageReturned(const Jvt::CStringW& requestId, int32_t result) = 0;

 protected:
  ~IOrvaMarkMessageSink() = default;
};

class IOrvaMarkMessageAPI {
 public:
  // 0: the sink of the completions (null detaches it).
  virtual void SetMarkSink(IOrvaMarkMessageSink* sink) = 0;
  // 1: sends one mark call; 0 with the request id in *requestId when it went out, else the
  // module's failure code (no id, no completion).
  virtual int32_t MarkMessages(const MarkMessageParam_s& params, Jvt::CStringW* requestId) = 0;

 protected:
  ~IOrvaMarkMessageAPI() = default;
};

}  // namespace KV_webservice
