// What the wrapper tells the server about reading and syncing: read positions and unread
// resets (tracked until the server acknowledges them), the file-status, common and
// subscription sync actions, the user's input state, and the runner of the sync services'
// private-storage requests with the result slot that completes them.
#include <cstdint>
#include <cwchar>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

namespace {

// Parsing is base ten and stops at the first character that is not part of the number, so
// "1700abc" gives 1700 and text without a leading number gives 0.
int64_t TimeOfText(const Jvt::CStringW& text) { return std::wcstoll(text.GetString(), nullptr, 10); }

}  // namespace

// The client answers 0 for success, while this method answers 1 when the client took the request
// and 0 for empty input, no client or a refusal.
int32_t COrvaMMXmppWrapper::NotifyMessageSetAsReaded(const Jvt::CStringW& sessionId, const Jvt::CStringW& timeStamp) {
  if (sessionId.IsEmpty() || timeStamp.IsEmpty()) return 0;
  // The client gets the time as a number, but the tracked record keeps the caller's original text.
  const std::vector<Jvt::CStringW> times{timeStamp};
  Jvt::CStringW requestId;
  // Starting from the failure code lets a missing client run through the same logging and return
  // as a refused request.
  int32_t ret = tqn_xmpp::kXmppFailed;
  if (m_client != nullptr) ret = m_client->SetReadPosition(sessionId, {TimeOfText(timeStamp)}, &requestId);
  // Only an accepted request is tracked, because the record needs the request id that the client
  // call fills in.
  if (ret == 0 && m_readCountTracker != nullptr) {
    ReadCountIQRequest request;
    request.kind = 0;
    request.requestId = requestId;
    request.sessionId = sessionId;
    request.times = times;
    m_readCountTracker->TrackRequest(request);
  }
  JVT_LOG(1) << "[COrvaMMXmppWrapper::NotifyMessageSetAsReaded] sessionID:" << sessionId << " timestamp:" << timeStamp
             << " ret:" << ret;
  return ret == 0 ? 1 : 0;
}

// Works like the read-position call, but its record has kind 1 instead of 0 and also carries the
// previous unread count. Both the session and at least one item are required.
int32_t COrvaMMXmppWrapper::NotifyResetUnreadCount(const Jvt::CStringW& sessionId,
                                                   const std::vector<Jvt::CStringW>& items, int32_t prevUnread) {
  if (sessionId.IsEmpty() || items.empty()) {
    JVT_LOG(1) << "[COrvaMMXmppWrapper::NotifyResetUnreadCount] input param invalid.  sessionID:" << sessionId
               << " items count:" << items.size();
    return 0;
  }
  Jvt::CStringW requestId;
  int32_t ret = tqn_xmpp::kXmppFailed;
  if (m_client != nullptr) ret = m_client->ResetUnread(sessionId, items, prevUnread, &requestId);
  if (ret == 0 && m_readCountTracker != nullptr) {
    ReadCountIQRequest request;
    request.kind = 1;
    request.requestId = requestId;
    request.sessionId = sessionId;
    request.times = items;
    request.count = prevUnread;
    m_readCountTracker->TrackRequest(request);
  }
  JVT_LOG(1) << "[COrvaMMXmppWrapper::NotifyResetUnreadCount] sessionID:" << sessionId << " items size:" << items.size()
             << " prevUnread:" << prevUnread << " ret:" << ret;
  return ret == 0 ? 1 : 0;
}

// Fills the parts that the sync actions share. On false the message is untouched and the caller
// must not send it. On true the type is 4 for a group session and 1 otherwise, and callers may
// overwrite it afterwards.
bool COrvaMMXmppWrapper::FillActionSender(COrvaMessengerData* data, const Jvt::CStringW& sessionId,
                                          tqn_xmpp::XmppMessageData& msg) {
  COrvaVCardMgr::CMyself* me = data != nullptr ? data->GetVCardMgr() : nullptr;
  if (me == nullptr) return false;
  msg.type = COrvaGroup::IsGroupJid(sessionId) ? 4 : 1;
  msg.from = me->GetJid();
  msg.to = sessionId;
  FillSenderTexts(*me, msg);
  // A missing sink is no failure here: the resource simply keeps its default and the action still
  // goes out.
  if (m_sink != nullptr) msg.resource = m_sink->GetMyResource();
  return true;
}

// The flag alone chooses the manager; the message type is not consulted, so callers must keep the
// two in step. The record is passed by address, which lets the manager write into it.
int32_t COrvaMMXmppWrapper::SendActionRecord(bool group, tqn_xmpp::XmppMessageData& msg) {
  if (m_client == nullptr) return 0;
  if (group) {
    tqn_xmpp::ITQNGroupChatMgr* mgr = m_client->GetGroupChatMgr();
    return mgr != nullptr && mgr->Send(&msg) == 0 ? 1 : 0;
  }
  tqn_xmpp::ITQNXmppIMMgr* mgr = m_client->GetIMMgr();
  return mgr != nullptr && mgr->Send(&msg) == 0 ? 1 : 0;
}

int32_t COrvaMMXmppWrapper::SendFileStatusSyncAction(const Jvt::CStringW& sessionId,
                                                     const tqn_xmpp::FileNotifyParam& notice,
                                                     COrvaMessengerData* data) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::SendFileStatusSyncAction] sessionID:" << sessionId << " action:" << notice.kind;
  // An invalid notice is refused before a message is built, so nothing is sent for it.
  if (sessionId.IsEmpty() || !notice.IsValid()) return 0;
  tqn_xmpp::XmppMessageData msg;
  if (!FillActionSender(data, sessionId, msg)) return 0;
  // A file notice goes to my other devices as a one-to-one message, also for a group session.
  msg.type = 1;
  msg.e2eStoreKind = 3;
  // The notice is copied member by member into the message. A member added to FileNotifyParam
  // needs its own line here, otherwise it travels with its default value.
  tqn_xmpp::FileNotifyParam& copy = msg.fileNotify;
  copy.kind = notice.kind;
  for (int i = 0; i < 6; ++i) copy.values[i] = notice.values[i];
  copy.text1 = notice.text1;
  copy.text2 = notice.text2;
  copy.text3 = notice.text3;
  copy.text4 = notice.text4;
  copy.list1 = notice.list1;
  copy.list2 = notice.list2;
  copy.value232 = notice.value232;
  copy.value240 = notice.value240;
  copy.value244 = notice.value244;
  copy.text5 = notice.text5;
  for (int i = 0; i < 3; ++i) copy.tail[i] = notice.tail[i];
  // False matches the type 1 set above: even for a group session the record goes through the
  // one-to-one manager.
  return SendActionRecord(false, msg);
}

// Unlike the file and subscription actions, this one keeps the type chosen from the session, so a
// group session's action goes to the group itself.
int32_t COrvaMMXmppWrapper::SendCommonSyncAction(const Jvt::CStringW& sessionId, COrvaMessengerData* data,
                                                 const Jvt::CStringA& payload, int32_t type,
                                                 Jvt::CStringW& outMessageId) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::SendCommonSyncAction] sessionID:" << sessionId << ", type:" << type
             << ", base64String:" << payload;
  // Type 0 counts as no action, and it is refused just like an empty session or payload.
  if (sessionId.IsEmpty() || type == 0 || payload.IsEmpty()) return 0;
  tqn_xmpp::XmppMessageData msg;
  if (!FillActionSender(data, sessionId, msg)) return 0;
  msg.e2eStoreKind = 4098;
  msg.commandNamespace = L"orva:imcmd";
  msg.commandType = 5;
  msg.commonSyncA = payload;
  msg.commonSyncB = type;
  // Type 4 was set by FillActionSender for a group JID, so the test picks the group manager
  // exactly for group sessions.
  const int32_t sent = SendActionRecord(msg.type == 4, msg);
  // The id is read after sending and copied whatever the result, so callers should go by the
  // return value. The early returns above leave outMessageId as it was.
  outMessageId = msg.messageId;
  return sent;
}

int32_t COrvaMMXmppWrapper::SendSubSyncAction(const tqn_xmpp::SubscriptionSyncPart& part,
                                              const Jvt::CStringW& sessionId, COrvaMessengerData* data) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::SendSubSyncAction] sessionID:" << sessionId << " action:" << part.kind;
  // Kind 0 means there is no subscription action to send.
  if (sessionId.IsEmpty() || part.kind == 0) return 0;
  tqn_xmpp::XmppMessageData msg;
  if (!FillActionSender(data, sessionId, msg)) return 0;
  // Overrides the type 4 that a group session would have received, in line with the one-to-one
  // route used below.
  msg.type = 1;
  msg.e2eStoreKind = 3;
  msg.subscriptionSync.kind = part.kind;
  msg.subscriptionSync.text1 = part.text1;
  msg.subscriptionSync.text2 = part.text2;
  msg.subscriptionSync.text3 = part.text3;
  msg.subscriptionSync.value1 = part.value1;
  msg.subscriptionSync.value2 = part.value2;
  msg.subscriptionSync.text4 = part.text4;
  return SendActionRecord(false, msg);
}

int32_t COrvaMMXmppWrapper::NotifySessionActivity(const Jvt::CStringW& sessionId, int32_t value) {
  // The input state is sent only over a live connection; otherwise it is dropped with 0 and not
  // queued for later.
  if (sessionId.IsEmpty() || m_client == nullptr || IsXmppConnected() == 0) return 0;
  tqn_xmpp::ITQNXmppIMMgr* mgr = m_client->GetIMMgr();
  if (mgr == nullptr) return 0;
  return mgr->SendInputState(sessionId, value) == 0 ? 1 : 0;
}

// ---- the private-storage runner ----
// The runner owns every request it is handed. A request is written its id and handed to the
// tracker whatever the client answered; one that was never sent (no client) or that the
// tracker refuses (an empty id, an id already tracked) is kept by nobody and is deleted here,
// without its completion.

namespace {

// The request type and the client method are deduced together, so a method that takes another
// request type does not compile.
template <typename Request>
void RunOnClient(tqn_xmpp::ITQNXmppClient* client, PSRequestTracker* tracker, Request* req,
                 int32_t (tqn_xmpp::ITQNXmppClient::*send)(Request*, tqn_xmpp::WText*)) {
  if (req == nullptr) return;
  if (client == nullptr) {
    delete req;
    return;
  }
  // The id must be on the request before TrackRequest, which refuses an empty one.
  tqn_xmpp::WText id;
  (client->*send)(req, &id);
  req->requestId = id;
  // A result of 0 from the tracker leaves ownership here, hence the delete. After any other result
  // the request belongs to the tracker and must not be touched.
  if (tracker == nullptr || tracker->TrackRequest(req) == 0) delete req;
}

}  // namespace

void COrvaMMXmppWrapper::RunBatchStore(tqn_xmpp::BatchPSStoreRequest* req) {
  RunOnClient(m_client, m_psRequestTracker.get(), req, &tqn_xmpp::ITQNXmppClient::PSBatchStore);
}

void COrvaMMXmppWrapper::RunBatchFetch(tqn_xmpp::BatchPSFetchRequest* req) {
  RunOnClient(m_client, m_psRequestTracker.get(), req, &tqn_xmpp::ITQNXmppClient::PSBatchFetch);
}

void COrvaMMXmppWrapper::RunStore(tqn_xmpp::PSStoreRequest* req) {
  RunOnClient(m_client, m_psRequestTracker.get(), req, &tqn_xmpp::ITQNXmppClient::PSStore);
}

void COrvaMMXmppWrapper::RunFetch(tqn_xmpp::PSFetchRequest* req) {
  RunOnClient(m_client, m_psRequestTracker.get(), req, &tqn_xmpp::ITQNXmppClient::PSFetch);
}

// Answers 2 when no tracked request matches the id, and 0 once a completion has run.
int32_t COrvaMMXmppWrapper::OnPrivateStoreResult(const tqn_xmpp::WText& reqId, int32_t result) {
  if (m_psRequestTracker == nullptr) return 2;
  tqn_xmpp::PSRequest* req = m_psRequestTracker->TakeRequest(reqId);
  if (req == nullptr) return 2;
  // The completion's handler owns the request from here on.
  req->result = result;
  // The result is stored first because the completion may read it. Nothing may use req after this
  // call, since its new owner may already have deleted it.
  req->Done();
  return 0;
}

}  // namespace ns_orva_messager
