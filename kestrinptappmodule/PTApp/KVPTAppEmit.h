// Hands one of the application object's request objects to the web-service module's request
// runner. An accepted request belongs to the runner until its completion releases it; a request
// the runner refuses (or that finds no runner) is released here at once, and its completion
// never runs.
#pragma once

#include <memory>

#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/requests.h"

// The accepted request (valid until the UI loop runs its completion), or null when refused.
template <typename Request>
Request* KVPTAppEmitRequest(KV_webservice::IKVWebServiceAPI* ws, std::unique_ptr<Request> request) {
  KV_webservice::IKVWebServiceRequestRunner* runner =
      ws != nullptr ? ws->GetRequestRunner() : nullptr;
  if (runner == nullptr || request == nullptr || runner->RunRequest(request.get(), 1) == 0) {
    return nullptr;
  }
  return request.release();
}
