// The stand-in's key/value request builder (meeting interface place 36). A request lives with
// the builder until it is handed back; handing it back logs "SubmitKeyValueRequest" with
// "first|second|third|name=value,name=value" (names in ascending order) and answers by that
// rule (refused 0, else 1). "CreateKeyValueRequest" refused makes no request. Handing back
// null logs "SubmitKeyValueRequest" with "null" and answers 0.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/script.h"

namespace outside::websvc {

class KeyValueRequestBuilder final : public KV_webservice::IKeyValueRequestBuilder {
 public:
  explicit KeyValueRequestBuilder(Script* script);
  ~KeyValueRequestBuilder();
  KeyValueRequestBuilder(const KeyValueRequestBuilder&) = delete;
  KeyValueRequestBuilder& operator=(const KeyValueRequestBuilder&) = delete;

  KV_webservice::IKeyValueRequest* CreateRequest() override;
  int SubmitRequest(KV_webservice::IKeyValueRequest* request) override;
  // Requests made and not yet handed back (tests).
  size_t OpenCount() const { return open_.size(); }

 private:
  class Request;
  Script* script_;
  std::map<KV_webservice::IKeyValueRequest*, std::unique_ptr<Request>> open_;
};

}  // namespace outside::websvc
