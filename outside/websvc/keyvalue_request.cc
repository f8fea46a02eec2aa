/*
 * Keeps requests in open_, keyed by the interface pointer the caller gets, from CreateRequest
 * until SubmitRequest. The caller fills a request through that pointer in between; submitting
 * turns it into one log text, and the script's rule decides the answer.
 */
#include "outside/websvc/keyvalue_request.h"

#include <new>
#include <utility>

namespace outside::websvc {

class KeyValueRequestBuilder::Request final : public KV_webservice::IKeyValueRequest {
 public:
  void SetTexts(const Jvt::CStringA& first, const Jvt::CStringA& second,
                const Jvt::CStringA& third) override {
    texts_ = std::string(first.view()) + "|" + std::string(second.view()) + "|" +
             std::string(third.view());
  }
  void AddValue(const Jvt::CStringA& name, const Jvt::CStringA& value) override {
    values_[std::string(name.view())] = std::string(value.view());
  }
  std::string Text() const {
    // Without SetTexts the two bars stand for three empty texts, so a lone value a=1 gives
    // "|||a=1".
    std::string out = texts_.empty() ? "||" : texts_;
    out += "|";
    bool first = true;
    for (const auto& [name, value] : values_) {
      out += (first ? "" : ",") + name + "=" + value;
      first = false;
    }
    return out;
  }

 private:
  std::string texts_;
  std::map<std::string, std::string> values_;
};

KeyValueRequestBuilder::KeyValueRequestBuilder(Script* script) : script_(script) {}
// Defined here because destroying open_ needs the complete Request type, which the header only
// declares.
KeyValueRequestBuilder::~KeyValueRequestBuilder() = default;

KV_webservice::IKeyValueRequest* KeyValueRequestBuilder::CreateRequest() {
  script_->Log("CreateKeyValueRequest", "");
  if (script_->RuleFor("CreateKeyValueRequest").how == Script::answer::refused) return nullptr;
  auto request = std::unique_ptr<Request>(new (std::nothrow) Request());
  if (request == nullptr) return nullptr;
  // Taken before the move, which leaves request null.
  KV_webservice::IKeyValueRequest* key = request.get();
  open_.emplace(key, std::move(request));
  return key;
}

int KeyValueRequestBuilder::SubmitRequest(KV_webservice::IKeyValueRequest* request) {
  // The pointer is only compared, not dereferenced, so one already submitted normally counts as
  // foreign.
  auto it = request != nullptr ? open_.find(request) : open_.end();
  if (it == open_.end()) {
    script_->Log("SubmitKeyValueRequest", request == nullptr ? "null" : "foreign");
    return 0;
  }
  // Ownership moves out before the erase so Text() can still run; the request is destroyed on
  // return, even when refused.
  std::unique_ptr<Request> taken = std::move(it->second);
  open_.erase(it);
  script_->Log("SubmitKeyValueRequest", taken->Text());
  return script_->RuleFor("SubmitKeyValueRequest").how == Script::answer::refused ? 0 : 1;
}

}  // namespace outside::websvc
