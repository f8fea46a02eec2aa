/*
 * Queries the server by session and server time, and feeds the stanzas that come back through the
 * history adaptor into the XMPP wrapper. A search leaves its request id in the pending list until
 * the completion handler or Uninit removes it. Adaptor events of this kind reach the user
 * interface through the listener, while an empty answer is reported straight from the completion
 * handler. Init has to come before SetUICallback and SearchUnSupportMessage, because it creates
 * the listener and sets the channel.
 */
#include "kestrinptappmodule/mmessager/UnsupportMessage/UnsupportMessageMgrImpl.h"

#include <algorithm>

#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapperInterface.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_unsupport_message {

using Jvt::CStringA;
using Jvt::CStringW;
using ns_orva_messager::XMSAdaptorEvent_s;

void UnsupportMessageEventListener::OnEvent(const XMSAdaptorEvent_s& event) {
  JVT_LOG(1) << "[UnsupportMessageEventListener::OnEvent] type:" << event.key.kind;
  if (event.key.kind != kXMSEventUnsupported || callback == nullptr) return;
  const CStringW requestId = Jvt::UTF8ToWide(event.key.requestId.view());
  // One search is expected to give one message id. With none or several, the user interface still
  // gets an answer for its request, but with an empty message id.
  if (event.returnedIds.size() == 1) {
    callback->OnUnsupportMessageSearched(event.code, requestId, event.sessionId, event.returnedIds.front());
    return;
  }
  JVT_LOG(1) << "[UnsupportMessageEventListener::OnEvent] response is invalid, req id:" << requestId
             << ", session:" << event.sessionId << ", count:" << static_cast<int64_t>(event.returnedIds.size());
  callback->OnUnsupportMessageSearched(event.code, requestId, event.sessionId, CStringW());
}

void XMS_QueryUnSupportMessage::Complete() {
  if (IsCanceled()) return;
  // The manager's handler deletes the request it is given, so this object must not be touched
  // after the call.
  if (m_owner != nullptr && m_fn != nullptr) (m_owner->*m_fn)(this);
}

UnsupportMessageMgrImpl::~UnsupportMessageMgrImpl() {
  m_historyAdaptor = nullptr;
  m_wrapper = nullptr;
  m_channel = nullptr;
  // Leaving the hub and taking back pending requests happen in Uninit, not here, so Uninit has to
  // run first. It leaves a null listener, and this delete then does nothing.
  delete m_listener;
  m_searched.clear();
}

bool UnsupportMessageMgrImpl::Init(KV_webservice::IKVWebServiceRequestRunner* channel,
                                   ns_orva_messager::IOrvaMMXmppWrapper* wrapper,
                                   ns_orva_messager::XMSHistoryMessageAdaptor* historyAdaptor) {
  m_channel = channel;
  m_wrapper = wrapper;
  m_historyAdaptor = historyAdaptor;
  // A repeated Init keeps the listener, and with it the callback already set on it.
  if (m_listener == nullptr) m_listener = new UnsupportMessageEventListener;
  ns_orva_messager::EventListenerMgr* hub = historyAdaptor != nullptr ? historyAdaptor->GetListenerMgr() : nullptr;
  // On false the pointers are already set and the listener exists; only the registration with the
  // hub is absent.
  if (hub == nullptr) return false;
  hub->AddListener(kXMSEventUnsupported, m_listener);
  return true;
}

void UnsupportMessageMgrImpl::Uninit() {
  if (m_channel != nullptr) {
    // A request taken back from the channel is deleted here and its completion never runs.
    for (const CStringW& id : m_pending) delete m_channel->TakeRequest(id, 0);
  }
  if (m_historyAdaptor != nullptr && m_listener != nullptr) {
    if (ns_orva_messager::EventListenerMgr* hub = m_historyAdaptor->GetListenerMgr()) {
      // The listener has to leave the hub before it is deleted below, or the hub would keep a
      // dangling pointer. For the same reason the adaptor pointer is cleared only afterwards.
      hub->RemoveListener(kXMSEventUnsupported, m_listener);
    }
  }
  m_pending.clear();
  m_wrapper = nullptr;
  m_channel = nullptr;
  m_historyAdaptor = nullptr;
  delete m_listener;
  m_listener = nullptr;
  m_searched.clear();
}

void UnsupportMessageMgrImpl::SetUICallback(IUnsupportMessageUICallback* callback) {
  // A null callback is ignored, so the earlier one stays in place. Before Init there is no
  // listener to hold a callback, and the call has no effect.
  if (callback == nullptr || m_listener == nullptr) return;
  m_listener->callback = callback;
}

bool UnsupportMessageMgrImpl::SearchUnSupportMessage(const CStringW& sessionId, const CStringW& serverTime,
                                                     CStringW& outRequestId) {
  if (sessionId.IsEmpty() || serverTime.IsEmpty()) return false;
  // Each pair of session and server time is sent once until Uninit clears the record. The pair is
  // recorded only after a successful send, so a failed send can be tried again, but an empty or
  // failed answer does not reopen it.
  const auto known = m_searched.find(sessionId);
  if (known != m_searched.end() &&
      std::find(known->second.begin(), known->second.end(), serverTime) != known->second.end()) {
    JVT_LOG(1) << "[UnsupportMessageMgrImpl::SearchUnSupportMessage] The message has been searched";
    return false;
  }
  if (m_channel == nullptr) return false;
  auto* request = new XMS_QueryUnSupportMessage(this, &UnsupportMessageMgrImpl::OnSearchUnSupportMessage);
  int64_t time = 0;
  Jvt::StringToInt64(Jvt::WideToUTF8(serverTime.view()).view(), &time);
  KV_webservice::XMSQueryParam_s param;
  param.kind = kXMSQueryKindUnsupported;
  param.sessionId = sessionId;
  param.value1 = time;
  param.value2 = 0;
  request->params.push_back(param);
  request->queryFlags = 1;
  // An answer of 0 means the request was not taken, so it is still owned here and deleted. Once it
  // is taken, the completion handler or Uninit deletes it.
  if (m_channel->RunRequest(request, 1) == 0) {
    JVT_LOG(1) << "[UnsupportMessageMgrImpl::SearchUnSupportMessage] Failed to emit request, Int Params size:"
               << static_cast<int64_t>(request->params.size()) << ", req id:" << request->requestId
               << ", session:" << sessionId;
    delete request;
    return false;
  }
  JVT_LOG(1) << "[UnsupportMessageMgrImpl::SearchUnSupportMessage] Emit request:" << request->requestId
             << ", session:" << sessionId;
  // The id is copied out of the request while it is still alive, since the completion handler
  // deletes it; the bookkeeping below uses the copy.
  outRequestId = request->requestId;
  m_pending.push_back(outRequestId);
  m_searched[sessionId].push_back(serverTime);
  return true;
}

void UnsupportMessageMgrImpl::OnSearchUnSupportMessage(XMS_QueryUnSupportMessage* response) {
  if (response == nullptr) return;
  JVT_LOG(1) << "[UnsupportMessageMgrImpl::OnSearchUnSupportMessage] req id:" << response->requestId
             << ", error:" << response->errorCode;
  const auto it = std::find(m_pending.begin(), m_pending.end(), response->requestId);
  // A finished request leaves the pending list so that Uninit does not ask the channel for it
  // again.
  if (it != m_pending.end()) m_pending.erase(it);

  if (!response->messages.empty()) {
    ns_orva_messager::XMSMessageID_s key;
    // The key has the form OnEvent reads: it lets only this kind through and turns the UTF-8
    // request id back into wide text for the user interface.
    key.kind = kXMSEventUnsupported;
    key.requestId = Jvt::WideToUTF8(response->requestId.view());
    for (const auto& [sessionId, stanzas] : response->messages) {
      for (const CStringA& stanza : stanzas) {
        ns_orva_messager::XMSMessageParam_s param;
        param.key = key;
        param.stanza = stanza;
        param.sessionId = sessionId;
        param.isLast = 1;
        param.client = m_wrapper != nullptr ? m_wrapper->GetXmppClient() : nullptr;
        // Without an adaptor the stanzas are skipped one by one, and the request is still deleted
        // at the end.
        if (m_historyAdaptor == nullptr) continue;
        // Only a stanza the adaptor accepted goes on to the client.
        const CStringA history = m_historyAdaptor->ConvertMessage(param);
        if (history.IsEmpty() || m_wrapper == nullptr) continue;
        m_wrapper->ProcessXmppStanza(history);
      }
    }
  } else {
    // With no stanza nothing goes through the adaptor, so the user interface is told here, with an
    // empty message id.
    if (m_listener != nullptr && m_listener->callback != nullptr) {
      JVT_LOG(1) << "[UnsupportMessageMgrImpl::OnSearchUnSupportMessage] notify UI callback.";
      // SearchUnSupportMessage puts exactly one parameter into a request, and its session is the
      // one reported. With any other count the session is ambiguous and is left empty.
      if (response->params.size() == 1) {
        m_listener->callback->OnUnsupportMessageSearched(response->errorCode, response->requestId,
                                                         response->params.front().sessionId, CStringW());
      } else {
        JVT_LOG(1) << "[UnsupportMessageMgrImpl::OnSearchUnSupportMessage] session size != 1";
        m_listener->callback->OnUnsupportMessageSearched(response->errorCode, response->requestId, CStringW(),
                                                         CStringW());
      }
    }
    JVT_LOG(1) << "[UnsupportMessageMgrImpl::OnSearchUnSupportMessage] msg is empty";
  }
  // Every path with a non-null response ends here, so the loop above must skip with continue
  // rather than return.
  delete response;
}

}  // namespace ns_unsupport_message
