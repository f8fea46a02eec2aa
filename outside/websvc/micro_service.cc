// The micro-service interface of the stand-in: history searches held by the runner until their
// rule delivers the scripted response to the micro-service sink, and the two notices.
#include <string>
#include <utility>

#include "outside/websvc/app_sinks.h"
#include "outside/websvc/webservice.h"
#include "outside/websvc/xms_requests.h"

namespace outside::websvc {

Script::rule AnswerQueryMessages(std::map<Jvt::CStringW, std::vector<Jvt::CStringA>> result, int code) {
  Script::rule rule;
  rule.delivery = Script::when::next_pump;
  rule.code = code;
  rule.fill = [result = std::move(result)](KV_webservice::BaseRequest& r) {
    if (auto* q = dynamic_cast<KV_webservice::XMS_QueryMessages*>(&r)) {
      q->messages = result;
      q->sessionCount = static_cast<int32_t>(result.size());
    }
  };
  return rule;
}

void HistorySearchCall::Complete() {
  // A cancelled call belongs to the runner, which frees it after this returns.
  if (IsCanceled()) return;
  if (KV_webservice::IXmppMicroServiceSink* sink = owner_->MicroServiceSink()) {
    const Jvt::CStringA text(response_.c_str());
    sink->ForwardSearchHistoryMessage(requestId, resultCode, &text);
  }
  delete this;
}

int WebService::SearchHistory(const char* op, Jvt::CStringW* requestId, const Jvt::CStringW& sessionId,
                              int64_t time, int32_t count, int64_t eraseTime) {
  const Script::rule rule = script_.RuleFor(op);
  script_.Log(op, std::string(Jvt::WideToUTF8(sessionId.view()).GetString()) + "|" + std::to_string(time) + "|" +
                      std::to_string(count) + "|" + std::to_string(eraseTime));
  if (rule.how == Script::answer::refused) return 0;
  if (rule.number != 0) {
    // A fixed id ("hs-<number>"), for tests that need one id twice; nothing is delivered.
    if (requestId != nullptr) *requestId = Jvt::UTF8ToWide("hs-" + std::to_string(rule.number));
    return 1;
  }
  auto* call = new HistorySearchCall(this, rule.text);
  Hold(call, rule);
  if (requestId != nullptr) *requestId = call->requestId;
  return 1;
}

int WebService::SearchHistoryA(Jvt::CStringW* requestId, const Jvt::CStringW& sessionId, int64_t time,
                               int32_t count, int64_t eraseTime) {
  return SearchHistory("SearchHistoryA", requestId, sessionId, time, count, eraseTime);
}
int WebService::SearchHistoryB(Jvt::CStringW* requestId, const Jvt::CStringW& sessionId, int64_t time,
                               int32_t count, int64_t eraseTime) {
  return SearchHistory("SearchHistoryB", requestId, sessionId, time, count, eraseTime);
}
int WebService::SearchHistoryC(Jvt::CStringW* requestId, const Jvt::CStringW& sessionId, int64_t time,
                               int32_t count, int64_t eraseTime) {
  return SearchHistory("SearchHistoryC", requestId, sessionId, time, count, eraseTime);
}

void WebService::NotifyXMSSecretPresent(bool present) { script_.Log("NotifyXMSSecretPresent", present ? "1" : "0"); }

void WebService::NotifyTokenRefreshSucceeded(bool succeeded) {
  script_.Log("NotifyTokenRefreshSucceeded", succeeded ? "1" : "0");
}

}  // namespace outside::websvc
