/*
 * Turns each mark action into one change for the sync service, answers mark queries by filtering
 * that service's entities by flag bit, and fetches the content of marked messages through a
 * request channel. The manager owns the service and the watcher that relays its ready event, while
 * channel, mark API, client and history adaptor are borrowed and stay null until Init binds them.
 * SyncMessages, OnQueryMarkMessages and Reset share the set of in-flight request ids: the first
 * adds an id, the other two remove it. Without a service, the mark operations and queries return
 * false or 0.
 */
#include "kestrinptappmodule/mmessager/mark_message/MarkMSGMgrImpl.h"

#include <utility>

#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_syncer {
namespace {
// Null selects the default service. It is read only when a service is created, so a new value
// affects managers constructed afterwards, not existing ones.
MarkUnreadSyncServiceFactory g_markUnreadFactory = nullptr;
}  // namespace

// Returns the factory that was set before, so a caller can put it back when done.
MarkUnreadSyncServiceFactory SetMarkUnreadSyncServiceFactory(MarkUnreadSyncServiceFactory factory) {
  return std::exchange(g_markUnreadFactory, factory);
}

// The caller owns the result; the manager deletes it in its destructor. A factory may return null,
// which is why the manager tests m_service before using it.
MarkUnreadSyncService* CreateMarkUnreadSyncService() {
  return g_markUnreadFactory != nullptr ? g_markUnreadFactory() : new MarkUnreadSyncService;
}
}  // namespace ns_orva_syncer

namespace ns_orva_messager {

using Jvt::CStringW;
using orva_data::MarkUnreadItem_s;
using orva_data::MessageSendInfo_s;
using ns_orva_syncer::SyncChange;
using ns_orva_syncer::SyncChangeList;
using ns_orva_syncer::SyncEntityPtr;

namespace {
constexpr int32_t kChangeAdd = ns_orva_syncer::Add;
constexpr int32_t kChangeDelete = ns_orva_syncer::Delete;

// ORs `set` into, and clears `clear` from, the flags of every item (the second word is left as
// it is: nothing is set in it or cleared from it here).
void AdjustFlags(std::vector<MarkMessageItem_s>& items, int32_t set, int32_t clear) {
  // Clearing comes before setting, so a bit named in both masks ends up set. With flags 3, set 1
  // and clear 2 the result is (3 & ~2) | 1 = 1.
  for (MarkMessageItem_s& item : items) item.flags = (item.flags & ~clear) | set;
}

// Wraps all items in a single change, however many there are. Callers therefore compare the
// service's answer with 1 and not with the item count.
SyncChangeList OneChange(int32_t kind, const std::vector<MarkUnreadItem_s>& items) {
  SyncChangeList changes;
  changes.emplace_back(kind, SyncEntityPtr(ns_orva_syncer::MakeMarkUnreadEntity(items)));
  return changes;
}
}  // namespace

// ---- conversions

MarkMessageItem_s ToMarkMessageItem(const MarkUnreadItem_s& item) {
  MarkMessageItem_s out;
  out.sessionId = item.sessionId;
  out.messageId = item.messageId;
  out.serverTime = item.serverTime;
  out.flags = static_cast<int32_t>(ns_orva_syncer::MarkUnreadItem::Flags(item));
  out.flags2 = static_cast<int32_t>(ns_orva_syncer::MarkUnreadItem::SecondFlags(item));
  return out;
}

MarkUnreadItem_s ToMarkUnreadItem(const MarkMessageItem_s& item) {
  MarkUnreadItem_s out;
  ns_orva_syncer::MarkUnreadItem::Assign(out, item);
  return out;
}

// The flags are dropped here, so a caller must already have filtered by the mark it wants. The
// server time travels as sendTime, and ApplyOneMark maps it back the same way.
MessageSendInfo_s ToMessageSendInfo(const MarkMessageItem_s& item) {
  MessageSendInfo_s out;
  out.sessionId = item.sessionId;
  out.messageId = item.messageId;
  out.sendTime = item.serverTime;
  return out;
}

// ---- the watcher and the query

void SyncEventWatcher::OnMarkUnreadDataReady() {
  // A copy: a listener may register another while it is told.
  const std::set<MarkMessageMgr::EventListener*> listeners = m_listeners;
  // Because the loop runs over the copy, a listener added during this round is first told in the
  // next one.
  for (MarkMessageMgr::EventListener* l : listeners) l->OnMarkUnreadDataReady();
}

// Null is ignored and a repeated registration has no effect, since the listeners form a set. The
// watcher offers no removal, so a listener must stay valid for as long as ready events can arrive.
void SyncEventWatcher::AddListener(MarkMessageMgr::EventListener* listener) {
  if (listener != nullptr) m_listeners.insert(listener);
}

void XMS_QueryMarkMessages::Complete() {
  if (IsCanceled()) return;
  // The manager's completion deletes this request, so nothing may touch the object after this
  // call.
  if (m_owner != nullptr && m_fn != nullptr) (m_owner->*m_fn)(this);
}

// ---- the manager

MarkMSGMgrImpl::MarkMSGMgrImpl()
    : m_watcher(new SyncEventWatcher), m_service(ns_orva_syncer::CreateMarkUnreadSyncService()) {
  // The watcher is the service's one listener from construction on; listeners added later through
  // AddEventListener hang off the watcher and need no contact with the service.
  if (m_service != nullptr) m_service->SetEventListener(m_watcher);
}

MarkMSGMgrImpl::~MarkMSGMgrImpl() {
  // The mark API is not owned and may outlive the manager, so it must first forget this sink. The
  // service goes before the watcher because it holds a pointer to it as its listener.
  if (m_markApi != nullptr) m_markApi->SetMarkSink(nullptr);
  delete m_service;
  delete m_watcher;
}

// Common path of the four single-message actions. The item's flag word names only the mark
// concerned, for adding and removing alike: starring sends Add with 2, removing the star sends
// Delete with 2.
bool MarkMSGMgrImpl::ApplyOneMark(const MessageSendInfo_s& message, int32_t flag, int32_t changeKind,
                                  const char* who) {
  JVT_LOG(1) << "[MarkMSGMgrImpl::" << who << "] session:" << message.sessionId
             << ", msg id:" << message.messageId << ", t:" << message.sendTime;
  if (m_service == nullptr) return false;
  MarkMessageItem_s item;
  item.sessionId = message.sessionId;
  item.messageId = message.messageId;
  item.serverTime = message.sendTime;
  item.flags = flag;
  item.flags2 = 0;
  const int32_t applied = m_service->ApplyLocalChanges(OneChange(changeKind, {ToMarkUnreadItem(item)}));
  // The store is requested whether or not the change was applied; only the return value tells the
  // two apart.
  m_service->StoreNow();
  return applied == 1;
}

bool MarkMSGMgrImpl::MarkAsUnread(const MessageSendInfo_s& message) {
  return ApplyOneMark(message, kMarkFlagUnread, kChangeAdd, "MarkAsUnread");
}

bool MarkMSGMgrImpl::MarkAsReaded(const MessageSendInfo_s& message) {
  // There is no flag for "read": a message becomes read again by deleting its unread mark.
  return ApplyOneMark(message, kMarkFlagUnread, kChangeDelete, "MarkAsReaded");
}

bool MarkMSGMgrImpl::MarkAsStared(const MessageSendInfo_s& message) {
  return ApplyOneMark(message, kMarkFlagStarred, kChangeAdd, "MarkAsStared");
}

bool MarkMSGMgrImpl::DiscardMarkAsStared(const MessageSendInfo_s& message) {
  return ApplyOneMark(message, kMarkFlagStarred, kChangeDelete, "DiscardMarkAsStared");
}

int32_t MarkMSGMgrImpl::OnMarkReqReturn(const CStringW& requestId, int32_t result) {
  if (m_service == nullptr) return 0;
  return m_service->OnMarkRequestReturned(requestId, result);
}

void MarkMSGMgrImpl::OnMarkMessageReturned(const CStringW& requestId, int32_t result) {
  OnMarkReqReturn(requestId, result);
}

bool MarkMSGMgrImpl::OnMarkDataPush(const MarkPushRecord_s& push) {
  if (m_service == nullptr || push.value == 0) return false;
  // The result of each session is dropped, so true means the push was accepted, not that every
  // session's change was applied.
  for (const auto& [sessionId, items] : push.marks) OnSessionMarkDataPush(items, sessionId, push.value);
  return true;
}

bool MarkMSGMgrImpl::OnSessionMarkDataPush(const std::vector<MarkMessageItem_s>& items,
                                           const CStringW& sessionId, int32_t type) {
  JVT_LOG(1) << "[MarkMSGMgrImpl::OnSessionMarkDataPush] session:" << sessionId << ", type:" << type
             << ", count:" << static_cast<int64_t>(items.size());
  if (m_service == nullptr) return false;
  std::vector<MarkUnreadItem_s> converted;
  converted.reserve(items.size());
  for (const MarkMessageItem_s& item : items) converted.push_back(ToMarkUnreadItem(item));
  const int32_t kind = type == 1 ? kChangeAdd : type == 2 ? kChangeDelete : 0;
  // Pushed marks come from the server, so they go in as server changes, and unlike the local paths
  // no StoreNow follows here.
  return m_service->ApplyServerChanges(OneChange(kind, converted)) == 1;
}

// The session filter depends on the pointer, not on the text: null takes all sessions, while a
// pointer to an empty string matches only items whose session id is empty.
bool MarkMSGMgrImpl::CollectMarks(int32_t flag, const CStringW* sessionId,
                                  std::vector<MarkMessageItem_s>& out) {
  if (m_service == nullptr) return false;
  const ns_orva_syncer::SyncEntityList entities = m_service->GetEntities(ns_orva_syncer::MarkUnread);
  // Matches are gathered aside so that `out` stays untouched when a later entity fails the cast
  // and the whole query returns false.
  std::vector<MarkMessageItem_s> kept;
  for (const SyncEntityPtr& entity : entities) {
    std::vector<MarkUnreadItem_s> items;
    if (!ns_orva_syncer::MarkUnreadEntityCast(entity, &items)) {
      JVT_LOG(1) << "[MarkMSGMgrImpl::CollectMarks] an entity is not of the mark-unread kind";
      return false;
    }
    for (const MarkUnreadItem_s& item : items) {
      // A bit test, not an equality: an item with flags 3 is found both as unread (1) and as
      // starred (2).
      if ((ns_orva_syncer::MarkUnreadItem::Flags(item) & static_cast<uint32_t>(flag)) == 0) continue;
      if (sessionId != nullptr && item.sessionId != *sessionId) continue;
      kept.push_back(ToMarkMessageItem(item));
    }
  }
  out.insert(out.end(), kept.begin(), kept.end());
  return true;
}

bool MarkMSGMgrImpl::QueryMarks(int32_t flag, const CStringW* sessionId, std::vector<MessageSendInfo_s>& out,
                                const char* who) {
  std::vector<MarkMessageItem_s> items;
  // False means the marks could not be read. Having no marks is a success that leaves `out` as it
  // was; otherwise results are appended to what `out` already holds.
  if (!CollectMarks(flag, sessionId, items)) return false;
  if (items.empty()) {
    JVT_LOG(1) << "[MarkMSGMgrImpl::" << who << "] return 0";
    return true;
  }
  for (const MarkMessageItem_s& item : items) out.push_back(ToMessageSendInfo(item));
  JVT_LOG(1) << "[MarkMSGMgrImpl::" << who << "] count:" << static_cast<int64_t>(items.size());
  return true;
}

// Uses m_service without a null test, so call it only after CollectMarks has succeeded, which
// proves the service exists. The items are changed in place before they are sent.
bool MarkMSGMgrImpl::DeleteMarks(std::vector<MarkMessageItem_s>& items, int32_t setFlag, int32_t clearFlag) {
  AdjustFlags(items, setFlag, clearFlag);
  std::vector<MarkUnreadItem_s> converted;
  converted.reserve(items.size());
  for (const MarkMessageItem_s& item : items) converted.push_back(ToMarkUnreadItem(item));
  const int32_t applied = m_service->ApplyLocalChanges(OneChange(kChangeDelete, converted));
  m_service->StoreNow();
  return applied == 1;
}

bool MarkMSGMgrImpl::UnMarkAllUnread(const CStringW& sessionId) {
  JVT_LOG(1) << "[MarkMSGMgrImpl::UnMarkAllUnread] session:" << sessionId;
  std::vector<MarkMessageItem_s> items;
  if (!CollectMarks(kMarkFlagUnread, &sessionId, items)) return false;
  // A message both unread and starred (flags 3) is sent for deletion with flags 1, so the change
  // names only the unread mark and not the star.
  return DeleteMarks(items, kMarkFlagUnread, kMarkFlagStarred);
}

bool MarkMSGMgrImpl::DiscardAllStaredMessages() {
  JVT_LOG(1) << "[MarkMSGMgrImpl::DiscardAllStaredMessages]";
  std::vector<MarkMessageItem_s> items;
  if (!CollectMarks(kMarkFlagStarred, nullptr, items)) return false;
  // The mirror case: flags 3 become 2, so the deletion names the star and leaves the unread mark
  // out.
  return DeleteMarks(items, kMarkFlagStarred, kMarkFlagUnread);
}

bool MarkMSGMgrImpl::DiscardSessionStaredMessages(const CStringW& sessionId) {
  JVT_LOG(1) << "[MarkMSGMgrImpl::DiscardSessionStaredMessages] session:" << sessionId;
  std::vector<MarkMessageItem_s> items;
  if (!CollectMarks(kMarkFlagStarred, &sessionId, items)) return false;
  return DeleteMarks(items, kMarkFlagStarred, kMarkFlagUnread);
}

bool MarkMSGMgrImpl::GetSessionMarkedAsUnreaded(const CStringW& sessionId, std::vector<MessageSendInfo_s>& out) {
  return QueryMarks(kMarkFlagUnread, &sessionId, out, "GetSessionMarkedAsUnreaded");
}

int64_t MarkMSGMgrImpl::GetSessionMarkedUnreadCount(const CStringW& sessionId) {
  if (m_service == nullptr) return 0;
  // The service counts by mask itself, so no items are copied as they are in the query methods.
  return m_service->CountEntities(ns_orva_syncer::MarkUnread, sessionId,
                                  ns_orva_syncer::MarkUnreadItem::Mask(kMarkFlagUnread, 0));
}

bool MarkMSGMgrImpl::GetAllMarkedAsUnreaded(std::vector<MessageSendInfo_s>& out) {
  return QueryMarks(kMarkFlagUnread, nullptr, out, "GetAllMarkedAsUnreaded");
}

bool MarkMSGMgrImpl::GetAllStaredMessages(std::vector<MessageSendInfo_s>& out) {
  return QueryMarks(kMarkFlagStarred, nullptr, out, "GetAllStaredMessages");
}

bool MarkMSGMgrImpl::CollectUnsyncedMarks(const std::vector<MessageSendInfo_s>& marks,
                                          std::vector<MessageSendInfo_s>& out) {
  if (marks.empty()) return false;
  out.insert(out.end(), marks.begin(), marks.end());
  return !out.empty();
}

bool MarkMSGMgrImpl::SyncMessages(const std::vector<MessageSendInfo_s>& marks, CStringW& outRequestId) {
  if (m_channel == nullptr) return false;
  auto* request = new XMS_QueryMarkMessages(this, &MarkMSGMgrImpl::OnQueryMarkMessages);
  for (const MessageSendInfo_s& mark : marks) {
    KV_webservice::XMSQueryParam_s param;
    param.kind = kXMSQueryKindMark;
    // One parameter per message, so several marks of one session repeat its id with different
    // times.
    param.sessionId = mark.sessionId;
    param.value1 = mark.sendTime;
    param.value2 = 0;
    request->params.push_back(param);
    request->queryFlags = 1;
  }
  const int sent = m_channel->RunRequest(request, 1);
  // Zero means the channel refused the request; ownership has not passed, so it is deleted here
  // and `outRequestId` stays unchanged.
  if (sent == 0) {
    JVT_LOG(1) << "[MarkMSGMgrImpl::SyncMessages] send failed, count:" << static_cast<int64_t>(marks.size());
    delete request;
    return false;
  }
  // The request belongs to the channel from here; its id was given when it was accepted.
  outRequestId = request->requestId;
  // The id stays here until OnQueryMarkMessages erases it or Reset takes the request back from the
  // channel.
  m_inFlight.insert(outRequestId);
  JVT_LOG(1) << "[MarkMSGMgrImpl::SyncMessages] req id:" << outRequestId << ", result:" << sent;
  return true;
}

// Takes ownership of the response and frees it at the end, whether or not its stanzas could be
// delivered.
void MarkMSGMgrImpl::OnQueryMarkMessages(XMS_QueryMarkMessages* response) {
  if (response == nullptr) return;
  m_inFlight.erase(response->requestId);
  XMSMessageID_s key;
  key.kind = XMSRequest_MarkMessage;
  key.requestId = Jvt::WideToUTF8(response->requestId.view());
  JVT_LOG(1) << "[MarkMSGMgrImpl::OnQueryMarkMessages] req id:" << response->requestId
             << ", error:" << response->errorCode
             << ", sessions:" << static_cast<int64_t>(response->messages.size());
  // An error does not end the handling: a response with an error code and some messages is
  // reported here and still has its stanzas processed below.
  if ((response->errorCode != 0 || response->messages.empty()) && m_historyAdaptor != nullptr) {
    m_historyAdaptor->ReportEmptyResult(key, {}, response->errorCode);
  }
  for (const auto& [sessionId, stanzas] : response->messages) {
    for (size_t i = 0; i < stanzas.size(); ++i) {
      XMSMessageParam_s param;
      param.key = key;
      param.stanza = stanzas[i];
      param.sessionId = sessionId;
      // Last is counted per session, not per response: with three stanzas in a session, index 2
      // gets 1 and the others 0, and the next session starts over.
      param.isLast = i + 1 == stanzas.size() ? 1 : 0;
      param.client = m_client;
      if (m_client == nullptr || m_historyAdaptor == nullptr) continue;
      // Only a stanza the adaptor accepted and the client decorated goes on.
      const Jvt::CStringA stanza = m_historyAdaptor->ConvertMessage(param);
      if (stanza.IsEmpty()) continue;
      m_client->ProcessStanza(stanza);
    }
  }
  delete response;
}

bool MarkMSGMgrImpl::IsReady() {
  if (m_service == nullptr) return false;
  ns_orva_syncer::SyncableServiceDataBase* data = m_service->GetStateData();
  // Missing state data counts as not ready, the same as a fetch still being awaited.
  return data != nullptr && !data->IsWaitingForFetch();
}

void MarkMSGMgrImpl::AddEventListener(MarkMessageMgr::EventListener* listener) {
  if (listener == nullptr || m_watcher == nullptr) return;
  m_watcher->AddListener(listener);
}

ns_orva_syncer::MarkUnreadSyncService* MarkMSGMgrImpl::GetSyncService() { return m_service; }

void MarkMSGMgrImpl::Init(KV_webservice::IKVWebServiceRequestRunner* channel,
                          KV_webservice::IOrvaMarkMessageAPI* markApi, tqn_xmpp::ITQNXmppClient* client,
                          XMSHistoryMessageAdaptor* historyAdaptor) {
  // Init may be called again: a different earlier API must drop this sink first, or it would keep
  // reporting to the manager. When the API is the same, the sink is simply set again.
  if (m_markApi != nullptr && m_markApi != markApi) m_markApi->SetMarkSink(nullptr);
  m_markApi = markApi;
  if (m_markApi != nullptr) m_markApi->SetMarkSink(this);
  m_channel = channel;
  m_client = client;
  m_historyAdaptor = historyAdaptor;
  if (m_service == nullptr) return;
  // Without client data the service keeps whatever database it had before.
  if (Jvt::IOrvaClientData* data = Jvt::GetOrvaClientData()) m_service->SetMessengerDB(data->GetMessengerDB());
  if (ns_orva_syncer::MarkUnreadServerCommunicator* comm = m_service->GetServerCommunicator()) {
    comm->SetRequestChannel(channel, markApi);
  }
}

bool MarkMSGMgrImpl::RefreshMarks() {
  if (m_service == nullptr) return false;
  const Jvt::Time now = Jvt::Time::Now();
  // A clock that stepped back (now at or before the stored time) does not block a refresh.
  if (!m_lastRefresh.is_null() && now > m_lastRefresh && now - m_lastRefresh < Jvt::TimeDelta::FromMinutes(2)) {
    return false;
  }
  // Only an accepted refresh moves the time, so repeated refused calls do not prolong the wait.
  m_lastRefresh = now;
  JVT_LOG(1) << "[MarkMSGMgrImpl::RefreshMarks] fetching all marks again";
  m_service->ResetState();
  return true;
}

void MarkMSGMgrImpl::Reset() {
  JVT_LOG(1) << "[MarkMSGMgrImpl::Reset] in flight:" << static_cast<int64_t>(m_inFlight.size());
  if (m_service != nullptr) {
    // The service is detached from the database and its fetches are cancelled, but the service
    // itself lives on and Init can bind it again.
    m_service->SetMessengerDB(nullptr);
    if (ns_orva_syncer::MarkUnreadServerCommunicator* comm = m_service->GetServerCommunicator()) {
      comm->CancelFetches();
    }
  }
  if (m_channel == nullptr) return;
  // TakeRequest hands the request back, so it is deleted here and will not reach
  // OnQueryMarkMessages. Deleting a null result would do nothing.
  for (const CStringW& id : m_inFlight) delete m_channel->TakeRequest(id, 0);
  m_inFlight.clear();
}

}  // namespace ns_orva_messager
