#include <json/value.h>

#include "kestrinptappmodule/qpns/QpnsFrames.h"
#include "kestrinptappmodule/qpns/QpnsHelper.h"
#include "kestrinptappmodule/qpns/QpnsMgr.h"
#include "outside/jvt/jvt_log.h"

namespace ns_qpns {

QpnsMgrImpl::QpnsMgrImpl() = default;

QpnsMgrImpl::~QpnsMgrImpl() {
  for (auto& entry : callbacks_) entry.second = nullptr;
  callbacks_.clear();
  pending_.clear();
  subscribed_.clear();
}

void QpnsMgrImpl::Attach(IQpnsHelper* helper) {
  helper_ = helper;
  QpnsWrapper::AttachSink(static_cast<IQpnsWrapperSink*>(this), &connection_);
}

int32_t QpnsMgrImpl::DoSignOn() {
  const int32_t state = connection_.GetState();
  JVT_LOG(1) << "[QpnsMgrImpl::DoSignOn], do sign on, user num:" << signOnCount_
             << ", status:" << QpnsWrapperStatusText(state);
  if (signOnCount_ == 0 && state == kQpnsClosing) {
    // A sign-off is still closing the channel: sign on again once it has closed.
    reSignOn_ = 1;
    ++signOnCount_;
    return 1;
  }
  // A channel whose close failed is gone as well: it counts as closed.
  if (signOnCount_ != 0 || (state != kQpnsClosed && state != kQpnsCloseFailed)) {
    ++signOnCount_;
    return 1;
  }
  if (connection_.DoSignOn(QpnsTopicSet(), 0) != 0) {
    ++signOnCount_;
    return 1;
  }
  return 0;
}

int32_t QpnsMgrImpl::DoSignOff() {
  JVT_LOG(1) << "[QpnsMgrImpl::DoSignOff], do sign off";
  pending_.clear();
  subscribed_.clear();
  signOnCount_ = 0;
  restartPending_ = 0;
  reSignOn_ = 0;
  return connection_.DoSignOff();
}

int32_t QpnsMgrImpl::GetStatus() {
  switch (connection_.GetState()) {
    case kQpnsLogined: return 1;
    case kQpnsClosing: return 2;
    case kQpnsClosed: return 3;
    default: return 0;
  }
}

int32_t QpnsMgrImpl::SubTopic(const std::vector<Jvt::CStringW>& topics, int32_t isSub,
                              Jvt::CStringW* requestId) {
  QpnsSubRequest request;
  request.isSub = isSub != 0 ? 1 : 0;
  for (const auto& t : topics) {
    if (t.IsEmpty()) continue;
    const bool known = subscribed_.count(t) != 0;
    if (request.isSub != 0 ? known : !known) continue;
    request.topics.insert(t);
  }
  Jvt::CStringW id;
  if (connection_.Subscribe(&request, &id) == 0) {
    JVT_LOG(3) << "[QpnsMgrImpl::SubTopic], qpns wrapper subscribe failed";
    if (requestId != nullptr) requestId->Empty();
    return 0;
  }
  for (const auto& t : request.topics) {
    if (request.isSub != 0) {
      subscribed_.insert(t);
    } else {
      subscribed_.erase(t);
    }
  }
  if (!id.IsEmpty()) pending_[id] = request;
  if (requestId != nullptr) *requestId = id;
  JVT_LOG(1) << "[QpnsMgrImpl::SubTopic], reqID:" << id;
  return 1;
}

void QpnsMgrImpl::RegisterCallBack(uint64_t category, QpnsCallBack* callback) {
  callbacks_[category] = callback;
}

void QpnsMgrImpl::OnSubTopic(const Jvt::CStringW& requestId, int32_t result) {
  JVT_LOG(1) << "[QpnsMgrImpl::OnSubTopic], reqID:" << requestId << ", result: " << result;
  for (const auto& [mask, cb] : callbacks_) {
    if (cb != nullptr) cb->OnSubResult(requestId, result);
  }
  auto it = pending_.find(requestId);
  if (it == pending_.end()) return;
  if (result != 0) {
    for (const auto& t : it->second.topics) {
      if (it->second.isSub != 0) {
        subscribed_.erase(t);
      } else {
        subscribed_.insert(t);
      }
    }
  }
  pending_.erase(it);
}

void QpnsMgrImpl::OnPushData(uint64_t category, const Json::Value& frame) {
  JVT_LOG(1) << "[QpnsMgrImpl::OnPushData], type: " << category;
  for (const auto& [mask, cb] : callbacks_) {
    if ((mask & category) == 0 || cb == nullptr) continue;
    const std::string text = QpnsWriteCompact(frame);
    cb->OnPushData(category, Jvt::UTF8ToWide(text));
  }
}

void QpnsMgrImpl::OnStatus(int32_t statusType, int32_t result) {
  JVT_LOG(1) << "[QpnsMgrImpl::OnStatus], status: " << QpnsStatusTypeText(statusType)
             << ", result: " << result;
  for (const auto& [mask, cb] : callbacks_) {
    if (cb != nullptr) cb->OnStatus(statusType, result);
  }
  // A restart or a sign-on during a sign-off waits for the close; a close that ended with an
  // error has still ended the channel.
  if (reSignOn_ != 0 && statusType == kQpnsStatusDisconnect) {
    JVT_LOG(1) << "[QpnsMgrImpl::OnStatus], qpns wrapper will sign on agian";
    reSignOn_ = 0;
    connection_.DoSignOn(QpnsTopicSet(subscribed_), 0);
  }
}

void QpnsMgrImpl::NotifyRefreshTokenResult(const Jvt::CStringW& requestId, int32_t result) {
  JVT_LOG(1) << "[QpnsMgrImpl::NotifyRefreshTokenResult], refresh token response, reqID:"
             << requestId << ", result:" << result;
  if (result != 0) return;
  JVT_LOG(1) << "[QpnsMgrImpl::NotifyRefreshTokenResult], token has been refreshed, it will "
                "restart qpns wrapper";
  restartPending_ = 1;
}

void QpnsMgrImpl::OnIdle() {
  if (signOnCount_ == 0) return;
  if (connection_.NeedReconnect() != 0) {
    connection_.DoSignOn(QpnsTopicSet(subscribed_), 1);
    return;
  }
  if (restartPending_ != 0) {
    restartPending_ = 0;
    if (connection_.GetState() == kQpnsLogined) {
      reSignOn_ = 1;
      connection_.DoSignOff();
    }
  }
}

Jvt::CStringW QpnsMgrImpl::GetJid() { return helper_ != nullptr ? helper_->QpnsText0() : Jvt::CStringW(); }
Jvt::CStringW QpnsMgrImpl::GetToken() { return helper_ != nullptr ? helper_->QpnsText1() : Jvt::CStringW(); }
Jvt::CStringW QpnsMgrImpl::GetResource() {
  return helper_ != nullptr ? helper_->QpnsEmptyText() : Jvt::CStringW();
}
Jvt::CStringW QpnsMgrImpl::GetServerUrl() {
  return helper_ != nullptr ? helper_->QpnsNotifyURL() : Jvt::CStringW();
}
Jvt::CStringW QpnsMgrImpl::GetMail() {
  return helper_ != nullptr ? helper_->QpnsAccountOp41() : Jvt::CStringW();
}
KV_webservice::IKVWebServiceAPI* QpnsMgrImpl::GetWebService() {
  return helper_ != nullptr ? helper_->GetWebServiceAPI() : nullptr;
}

}  // namespace ns_qpns
