// The results of the service's private data requests as the client delivers them (client sink
// slots 8 to 24): each is logged and handed on unchanged to the messenger's XMPP sink, except
// the operation responses of the private lists, matched by their remembered request ids, the
// read-count acknowledgements and the private-store fetch responses, which go to the trackers.
#include <tinyxml2.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

int32_t COrvaMMXmppWrapper::NotifyFetchBlackListSuccess(const std::vector<tqn_xmpp::WText>& list) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::NotifyFetchBlackListSuccess] Size:" << list.size();
  if (m_sink != nullptr) m_sink->OnBlackListFetched(0, list);
  return 0;
}

int32_t COrvaMMXmppWrapper::NotifyFetchBlockAllSuccess(int32_t action) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::NotifyFetchBlockAllSuccess] action:" << action;
  if (m_sink != nullptr) m_sink->OnBlockAllFetched(0, &action);
  return 0;
}

int32_t COrvaMMXmppWrapper::NotifyBlackListOPResponse(const tqn_xmpp::WText& reqId, int32_t result) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::NotifyBlackListOPResponse] result:" << result;
  if (m_sink == nullptr) return 0;
  ServerDataRequestIds& ids = m_serverRequestIds;
  // The first remembered id that equals the response's is the request answered; it is
  // forgotten, so a second response with the same id reaches nobody.
  const auto matches = [&reqId](Jvt::CStringW& remembered) {
    if (remembered.IsEmpty() || remembered != reqId) return false;
    remembered.Empty();
    return true;
  };
  const std::vector<Jvt::CStringW> none;
  if (matches(ids.blackListFetch)) {
    m_sink->OnBlackListFetched(result, none);
  } else if (matches(ids.blackListStore)) {
    m_sink->OnBlackListStored(result);
  } else if (matches(ids.blockAllFetch)) {
    int32_t action = 0;
    m_sink->OnBlockAllFetched(result, &action);
  } else if (matches(ids.blockAllStore)) {
    m_sink->OnBlockAllStored(result);
  } else if (matches(ids.savedSessionFetch)) {
    m_sink->OnSavedSessionsFetched(result, none);
  } else if (matches(ids.savedSessionStore)) {
    m_sink->OnSavedSessionsStored(result);
  } else if (matches(ids.lastOpenedFetch)) {
    m_sink->OnLastOpenedSessionsFetched(result, none);
  } else if (matches(ids.lastOpenedStore)) {
    m_sink->OnLastOpenedSessionsStored(result);
  }
  return 0;
}

int32_t COrvaMMXmppWrapper::NotifyFetchSavedSessionSuccess(const std::vector<tqn_xmpp::WText>& list) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::NotifyFetchSavedSessionSuccess] saved session list len:" << list.size();
  if (m_sink != nullptr) m_sink->OnSavedSessionsFetched(0, list);
  return 0;
}

int32_t COrvaMMXmppWrapper::NotifyFetchLastOpenedSessionSuccess(const std::vector<tqn_xmpp::WText>& list) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::NotifyFetchLastOpenedSessionSuccess] last opened session list len:"
             << list.size();
  if (m_sink != nullptr) m_sink->OnLastOpenedSessionsFetched(0, list);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnSetSignature(const tqn_xmpp::WText& reqId, int32_t error) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnSetSignature] reqID:" << reqId;
  if (m_sink != nullptr) m_sink->OnSignatureSet(reqId, error != 0 ? -1 : 0);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnMarkMessage(const tqn_xmpp::WText& reqId, int32_t error) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnMarkMessage] reqID:" << reqId;
  if (m_sink != nullptr) m_sink->OnMessageMarked(reqId, error != 0 ? -1 : 0);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnMarkMessagePush(const tqn_xmpp::NText& data) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnMarkMessagePush]";
  if (m_sink != nullptr) m_sink->OnMessageMarkPushed(data);
  return 0;
}

int32_t COrvaMMXmppWrapper::FetchHistoryMessage(const Jvt::CStringW& sessionId, int64_t before, int32_t maxCount,
                                                Jvt::CStringW& outReqId) {
  if (m_client == nullptr || IsXmppConnected() == 0) {
    JVT_LOG(1) << "[COrvaMMXmppWrapper::FetchHistoryMessage] xmpp is not good";
    return 10;
  }
  // The printer escapes the attribute values: a session id is never markup.
  tinyxml2::XMLPrinter query(nullptr, true);
  query.OpenElement("query");
  query.PushAttribute("xmlns", "orva:history");
  query.PushAttribute("with", Jvt::WideToUTF8(sessionId.view()).GetString());
  if (before > 0) query.PushAttribute("before", std::to_string(before).c_str());
  // The client takes at most four digits; the server bounds the count further.
  if (maxCount > 0) query.PushAttribute("max", std::to_string(std::min(maxCount, 9999)).c_str());
  query.CloseElement(true);
  tqn_xmpp::WText id;
  const int32_t result = m_client->FetchHistory(tqn_xmpp::NText(query.CStr()), &id);
  if (result == tqn_xmpp::kXmppOk) outReqId = id;
  JVT_LOG(1) << "[COrvaMMXmppWrapper::FetchHistoryMessage] session:" << sessionId << ", before:" << before
             << ", max:" << maxCount << ", iqid:" << outReqId << ", ret:" << result;
  return result;
}

int32_t COrvaMMXmppWrapper::DeleteHistoryMessages(const Jvt::CStringW& sessionId, int64_t before,
                                                  const Jvt::CStringW& messageId, Jvt::CStringW& outReqId) {
  if (m_client == nullptr || IsXmppConnected() == 0) {
    JVT_LOG(1) << "[COrvaMMXmppWrapper::DeleteHistoryMessages] xmpp is not good";
    return 10;
  }
  tinyxml2::XMLPrinter query(nullptr, true);
  query.OpenElement("delete");
  query.PushAttribute("xmlns", "orva:history");
  query.PushAttribute("with", Jvt::WideToUTF8(sessionId.view()).GetString());
  if (before > 0) query.PushAttribute("before", std::to_string(before).c_str());
  if (!messageId.IsEmpty()) query.PushAttribute("id", Jvt::WideToUTF8(messageId.view()).GetString());
  query.CloseElement(true);
  tqn_xmpp::WText id;
  const int32_t result = m_client->FetchHistory(tqn_xmpp::NText(query.CStr()), &id);
  outReqId = result == tqn_xmpp::kXmppOk ? id : Jvt::CStringW();
  JVT_LOG(1) << "[COrvaMMXmppWrapper::DeleteHistoryMessages] session:" << sessionId << ", before:" << before
             << ", msgID:" << messageId << ", iqid:" << outReqId << ", ret:" << result;
  return result;
}

int32_t COrvaMMXmppWrapper::OnFetchHistoryMessage(const tqn_xmpp::WText& reqId, int32_t error,
                                                  const tqn_xmpp::NText& data) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnFetchHistoryMessage] Error:" << error;
  if (m_sink != nullptr) m_sink->OnHistoryMessagesFetched(reqId, error, data);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnLastHistoryMessageReceived(const tqn_xmpp::WText& historyIqId) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnLastHistoryMessageReceived] history_iq_id:" << historyIqId;
  if (m_sink != nullptr) m_sink->OnLastHistoryMessageReceived(historyIqId);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnFetchBlockedUsers(const tqn_xmpp::WText& reqId, int32_t error,
                                                const std::vector<tqn_xmpp::WText>& list) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnFetchBlockedUsers] Error:" << error;
  if (m_sink != nullptr) m_sink->OnBlockedUsersFetched(reqId, error, list);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnDoBlockUsers(const tqn_xmpp::WText& reqId, int32_t error) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnDoBlockUsers] Error:" << error;
  if (m_sink != nullptr) m_sink->OnUsersBlocked(reqId, error);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnBlockUserServerPush(const std::vector<tqn_xmpp::WText>& list, int32_t unblock) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnBlockUserServerPush] size: " << list.size();
  if (m_sink != nullptr) m_sink->OnBlockedUsersPushed(list, unblock);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnReadCountAck(const tqn_xmpp::ReadCountAck& ack) {
  if (m_readCountTracker != nullptr) m_readCountTracker->OnAck(ack.requestId);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnRenewXMSSecret(const tqn_xmpp::NText& secret, int64_t expiry) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnRenewXMSSecret]";
  if (m_sink != nullptr) m_sink->OnRenewXMSSecret(secret, expiry);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnPrivateStoreFetchResponse(const tqn_xmpp::WText& reqId, const tqn_xmpp::NText& xml) {
  if (m_psRequestTracker == nullptr) return 2;
  tqn_xmpp::PSRequest* req = m_psRequestTracker->TakeRequest(reqId);
  if (req == nullptr) return 2;
  if (auto* fetch = dynamic_cast<tqn_xmpp::PSFetchRequest*>(req)) {
    // Every namespace's items in namespace order; the request keeps the attributes of the
    // last namespace element.
    std::vector<tqn_xmpp::AttrMap> items;
    tqn_xmpp::AttrMap container;
    for (const PSResultElement_s& element : ParsePSResult(std::string(xml.GetString(), xml.GetLength()))) {
      items.insert(items.end(), element.items.begin(), element.items.end());
      container = element.attributes;
    }
    fetch->results = std::move(items);
    fetch->containerAttributes = std::move(container);
  }
  const bool hasRecent = PSResultHasRecentChat(xml);
  const bool hasStar = PSResultHasStarSession(xml);
  // A fetch or a batch fetch completes (its handler owns it from here on); any other kind
  // answered here is dropped.
  if (req->type == tqn_xmpp::PSRequest::kFetch || req->type == tqn_xmpp::PSRequest::kBatchFetch) {
    req->Done();
  } else {
    delete req;
  }
  if (m_sink != nullptr) {
    if (hasRecent) m_sink->OnRecentChatReady();
    if (hasStar) m_sink->OnStarSessionReady();
  }
  return 0;
}

void COrvaMMXmppWrapper::ReceivedMessageNotification() {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::ReceivedMessageNotification] m_isConnecting:" << m_connecting;
}

bool COrvaMMXmppWrapper::RequestBuddyProfile(const Jvt::CStringW& jid) {
  if (jid.IsEmpty() || m_client == nullptr) return false;
  tqn_xmpp::ITQNXmppPresenceMgr* presence = m_client->GetPresenceMgr();
  return presence != nullptr && presence->RequestProfile(jid) == 0;
}

}  // namespace ns_orva_messager
