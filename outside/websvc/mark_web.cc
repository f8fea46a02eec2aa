// The mark interface of the stand-in: a scripted call held by the runner until its rule
// delivers it to the mark sink.
#include <string>
#include <utility>

#include "outside/websvc/webservice.h"

namespace outside::websvc {

namespace {

std::string MarkArgs(const KV_webservice::MarkMessageParam_s& params) {
  std::string out = std::to_string(params.operation) + "|";
  for (size_t i = 0; i < params.entries.size(); ++i) {
    const KV_webservice::MarkMessageEntry_s& e = params.entries[i];
    if (i != 0) out += ",";
    out += std::string(e.sessionId.view()) + ":" + std::string(e.serverTime.view()) + ":" +
           std::to_string(e.flags);
  }
  return out;
}

}  // namespace

MarkCall::MarkCall(WebService* owner, KV_webservice::MarkMessageParam_s p)
    : params(std::move(p)), owner_(owner) {}

void MarkCall::Complete() {
  // A cancelled call belongs to the runner, which frees it after this returns.
  if (IsCanceled()) return;
  if (KV_webservice::IOrvaMarkMessageSink* sink = owner_->MarkSink()) {
    sink->OnMarkMessageReturned(requestId, resultCode);
  }
  delete this;
}

int32_t WebService::MarkMessages(const KV_webservice::MarkMessageParam_s& params,
                                 Jvt::CStringW* requestId) {
  const Script::rule rule = script_.RuleFor("MarkMessage");
  script_.Log("MarkMessage", MarkArgs(params));
  if (rule.how == Script::answer::refused) return rule.code != 0 ? rule.code : 1;
  auto* call = new MarkCall(this, params);
  Hold(call, rule);
  if (requestId != nullptr) *requestId = call->requestId;
  return 0;
}

}  // namespace outside::websvc
