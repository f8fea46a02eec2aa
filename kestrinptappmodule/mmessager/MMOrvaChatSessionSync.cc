// The chat session's server history: the one pending query for a page that is not complete
// locally, the remembered history position, and the merge of a returned page into the id
// cache with its messages linked into one chain.
#include <algorithm>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/requests.h"

namespace ns_orva_messager {

using chat_session_links::IndexOfCached;
using chat_session_links::Linked;
using chat_session_links::SetLink;

namespace {

constexpr int32_t kHistoryQueryKind = 3;
constexpr int64_t kNewestQueryLead = 10000;  // ms past now for a newest-page query
constexpr int32_t kRobotMessageType = 11;

// The merges take this time as the lower edge of the page, so the records must come newest first,
// the oldest last.
int64_t EndTime(const std::vector<XMSTrackRecord_s>& all) { return all.empty() ? 0 : all.back().serverTime; }

}  // namespace

// Id and time belong together: startSyncRequest uses the time for a start id equal to the anchor
// id. An empty id with a non-zero time is valid too and serves a request without a start id.
void COrvaChatSession::RememberSyncAnchor(const SyncAnchor_s& anchor) {
  m_syncAnchorMsgID = anchor.messageId;
  m_syncAnchorTime = anchor.serverTime;
}

void COrvaChatSession::ClearSyncAnchor() {
  m_syncAnchorMsgID.Empty();
  m_syncAnchorTime = 0;
}

bool COrvaChatSession::startSyncRequest(const Jvt::CStringW& fromMessageId, Jvt::CStringW& outRequestId,
                                        int32_t first, int32_t count) {
  if (m_pSink == nullptr) {
    JVT_LOG(1) << "[COrvaChatSession::startSyncRequest] m_pSink is NULL, return false.";
    return false;
  }
  // The slot holds a single record, so a second query would overwrite the first one's.
  // finishedSyncRequest or CancelSyncRequest frees it.
  if (m_pSyncRequest != nullptr) {
    JVT_LOG(1) << "[COrvaChatSession::startSyncRequest] already a request in progress, return false.";
    return false;
  }
  COrvaMessenger* messenger = PTApp_GetMessenger();
  if (messenger == nullptr) {
    JVT_LOG(1) << "[COrvaChatSession::startSyncRequest] pOrvaIMMessager is NULL, return false.";
    return false;
  }
  if (!messenger->IsConnectionGood()) {
    JVT_LOG(1) << "[COrvaChatSession::startSyncRequest] IsConnectionGood return false, return false.";
    return false;
  }

  // The newest page starts ahead of the local clock: at second 1700000000 the start is 1700000001
  // * 1000 + 10000 = 1700000011000. The cast comes first so that the product is computed in 64
  // bits.
  int64_t fromTime = (static_cast<int64_t>(Jvt::Time::Now().ToTimeT()) + 1) * 1000 + kNewestQueryLead;
  bool lower = false;
  if (!fromMessageId.IsEmpty()) {
    // The anchor wins over the cached message because the last page may have reached further down
    // than the message shown from it; the message's own time would fetch the hidden records again.
    if (!m_syncAnchorMsgID.IsEmpty() && fromMessageId.CompareNoCase(m_syncAnchorMsgID.GetString()) == 0) {
      JVT_LOG(1) << "[COrvaChatSession::startSyncRequest] need sync using newest msg time:" << m_syncAnchorTime;
      fromTime = m_syncAnchorTime;
    } else {
      IOrvaMessage* message = GetMessageById(fromMessageId);
      if (message == nullptr) {
        JVT_LOG(1) << "[COrvaChatSession::startSyncRequest] cannot find msgid:" << fromMessageId;
        return false;
      }
      fromTime = GetMessageSortTime(message);
    }
    lower = true;
  } else if (m_syncAnchorTime != 0) {
    // Without a start id the remembered time is enough: the query goes on below the earlier page
    // instead of starting from the present again.
    JVT_LOG(1) << "[COrvaChatSession::startSyncRequest] firstsync:" << m_syncAnchorTime;
    fromTime = m_syncAnchorTime;
    lower = true;
  }
  // Starts just below the known position, 5000 becoming 4999. Values of 1 and less stay, so the
  // subtraction never yields 0 or a negative time.
  if (lower && fromTime > 1) fromTime -= 1;

  // The anchor is used up by this query. The copy lets a refused query put it back, so that the
  // next attempt starts from the same place.
  const SyncAnchor_s anchor{m_syncAnchorMsgID, m_syncAnchorTime};
  ClearSyncAnchor();

  auto* request = new HistorySyncParam_s;
  request->fromMessageId = fromMessageId;
  request->sessionId = m_sessionID;
  request->fromTime = fromTime;
  request->owner = this;
  request->first = first;
  request->requestedCount = count;
  // The session owns the record, while the query carries the same pointer. Storing it before the
  // sink is called means the slot is already taken while the sink runs.
  m_pSyncRequest = request;

  XMSFetchParam_s query;
  query.kind = kHistoryQueryKind;
  query.sessionId = m_sessionID;
  query.anchorTime = fromTime;
  query.secondTime = 0;
  query.count = count;
  query.history = request;
  Jvt::CStringW requestId;
  if (m_pSink->SearchHistoryMessage(requestId, query) != 0 && !requestId.IsEmpty()) {
    request->requestId = requestId;
    outRequestId = requestId;
    JVT_LOG(1) << "[COrvaChatSession::startSyncRequest] try to sync.... session:" << m_sessionID
               << ", req:" << requestId << ", from time:" << fromTime;
    return true;
  }
  // A refused query must not stay pending: nothing would ever release a record without a
  // request id, and the session would never query its history again.
  JVT_LOG(1) << "[COrvaChatSession::startSyncRequest] the query was refused, session:" << m_sessionID;
  delete request;
  m_pSyncRequest = nullptr;
  RememberSyncAnchor(anchor);
  return false;
}

void COrvaChatSession::OnQueryMicroserviceMessagesReturn(const std::vector<IOrvaMessage*>& visible,
                                                         const std::vector<XMSTrackRecord_s>& all,
                                                         COrvaChatSession* session, int32_t resultCode) {
  (void)session;
  // An answer that arrives after a cancel finds no record and is dropped.
  if (m_pSyncRequest == nullptr) return;
  m_pSyncRequest->result = resultCode;
  // A failed query leaves the anchor, the sync flag and m_serverMore as they stand;
  // finishedSyncRequest reads the stored result later.
  if (resultCode != 0) return;
  const int32_t requested = m_pSyncRequest->requestedCount;
  m_pSyncRequest->returnedCount = static_cast<int32_t>(all.size());
  m_historySynced = 1;
  // A full page is taken as a sign of older history: with 20 requested, 20 records give 1 and 19
  // give 0. Hidden records count as well, since they fill the page too.
  m_serverMore = !all.empty() && static_cast<int64_t>(all.size()) >= requested ? 1 : 0;
  Jvt::CStringW anchorId = m_pSyncRequest->fromMessageId;
  // Example: 20 requested, 20 returned, 15 visible, the last visible one at 5000 and the last
  // record at 3000. The anchor becomes that visible id with time 3000, and the next request from
  // it starts at 2999. With nothing visible, the request's own start id stays the anchor id.
  if (!visible.empty() && visible.back() != nullptr) anchorId = visible.back()->GetMessageID();
  if (static_cast<int64_t>(visible.size()) >= requested) {
    ClearSyncAnchor();
  } else if (!all.empty()) {
    // Some of the page is hidden from this device: the next query starts below it.
    RememberSyncAnchor({anchorId, EndTime(all)});
  }
}

// The walk and the fill shared by both merges. `at` is the index of the first cached id to walk
// (downwards) and `newer` the message above it (null for the newest page). False when a cached
// id has no message: the merge ends there.
bool COrvaChatSession::MergeWalk(int32_t at, IOrvaMessage* newer, int64_t endTime,
                                 std::vector<Jvt::CStringW>& outIds) {
  // The caller has checked that a request is pending. Example: cached times 100, 200, 300, 400
  // with endTime 300, requested 3 and at = 3. The walk adds 400, then 300, and links 400 to 300.
  // The entry at 200 is added only if 300 is already linked to it. Each insert goes to the front,
  // so outIds ends oldest first.
  const int32_t requested = m_pSyncRequest->requestedCount;
  bool merging = false;
  int32_t lastAdded = -1;
  // The limit counts cached ids visited, not ids added, so entries skipped before the page's range
  // use it up too.
  for (int32_t walked = 0; at >= 0 && walked < requested; --at, ++walked) {
    const Jvt::CStringW& id = m_messages[static_cast<size_t>(at)];
    IOrvaMessage* message = GetMessageById(id);
    if (message == nullptr) return false;
    const int64_t sortTime = GetMessageSortTime(message);
    if (sortTime >= endTime) {
      outIds.insert(outIds.begin(), id);
      lastAdded = at;
      merging = true;
      if (newer != nullptr) {
        // Runs before the link is compared and written, because the link is made from this
        // message's server time.
        FixSysMSGZeroTime(message);
        // The returned page covers this range without a gap, so cached neighbours may be linked
        // here. Below endTime there is no such proof, and only a link that already exists lets the
        // walk go on.
        if (!Linked(newer, message)) {
          SetLink(newer, message->GetServerTime());
          if (m_pMessageContainer != nullptr) m_pMessageContainer->SaveMessage(newer);
        }
      }
    } else if (merging) {
      if (newer != nullptr && !Linked(newer, message)) {
        JVT_LOG(1) << "[COrvaChatSession::MergeWalk] there is a hole after end msg:" << id;
        break;
      }
      outIds.insert(outIds.begin(), id);
      lastAdded = at;
    }
    newer = message;
  }
  // Stays -1 when nothing was added; the callers then choose their own start for the fill.
  m_mergeLastAdded = lastAdded;
  return true;
}

void COrvaChatSession::FillFromCache(int32_t below, std::vector<Jvt::CStringW>& outIds) {
  const int32_t requested = m_pSyncRequest->requestedCount;
  if (m_serverMore != 0) return;
  // The server has nothing older: the cached messages below complete the page, linked as they
  // stand in the cache.
  for (int32_t at = below; at >= 0 && static_cast<int32_t>(outIds.size()) < requested; --at) {
    const Jvt::CStringW id = m_messages[static_cast<size_t>(at)];
    // Read before the insert, which makes the new id the front. With 15 of 20 ids present and
    // below = 7, the loop adds the entries 7 down to 3, linking each to the one above it.
    const Jvt::CStringW newer = outIds.empty() ? Jvt::CStringW() : outIds.front();
    outIds.insert(outIds.begin(), id);
    if (!id.IsEmpty() && !newer.IsEmpty()) LinkMessages(id, newer);
  }
}

void COrvaChatSession::mergeAndLinkNewestMessages(const std::vector<XMSTrackRecord_s>& all,
                                                  const std::vector<IOrvaMessage*>& visible,
                                                  std::vector<Jvt::CStringW>& outIds) {
  (void)visible;
  // The count and start id come from the pending record, so the merge has to run before
  // finishedSyncRequest deletes it.
  if (m_pSyncRequest == nullptr || m_messages.empty() || PTApp_GetMessenger() == nullptr) return;
  const int64_t endTime = EndTime(all);
  m_newestPageEndTime = endTime;
  const int32_t requested = m_pSyncRequest->requestedCount;
  if (all.empty()) {
    // An empty page brings nothing to merge, so the ids are requested from the local side alone.
    GetRequestedMessageIds(Jvt::CStringW(), outIds, requested);
    checkIfMoreMessages(outIds.empty() ? Jvt::CStringW() : outIds.front());
    return;
  }
  if (requested == 0) return;
  if (!MergeWalk(static_cast<int32_t>(m_messages.size()) - 1, nullptr, endTime, outIds)) return;
  if (static_cast<int32_t>(outIds.size()) < requested) {
    // Continues right below the lowest entry added, 4 giving 3, or from the newest cached entry
    // when the walk added none.
    FillFromCache(m_mergeLastAdded >= 0 ? m_mergeLastAdded - 1 : static_cast<int32_t>(m_messages.size()) - 1,
                  outIds);
  }
  // Nothing can be shown from this page. The anchor has no id because the next request for the
  // newest page has none either; it then starts below endTime instead of fetching the same page
  // again.
  if (outIds.empty()) RememberSyncAnchor({Jvt::CStringW(), endTime});
  checkIfMoreMessages(outIds.empty() ? Jvt::CStringW() : outIds.front());
}

void COrvaChatSession::mergeAndLinkOnepageMessages(const std::vector<XMSTrackRecord_s>& all,
                                                   const std::vector<IOrvaMessage*>& visible,
                                                   std::vector<Jvt::CStringW>& outIds) {
  (void)visible;
  if (m_pSyncRequest == nullptr || m_messages.empty() || PTApp_GetMessenger() == nullptr) return;
  const Jvt::CStringW fromId = m_pSyncRequest->fromMessageId;
  // The start message must be in this session's id list, not just known to the container, because
  // the walk needs its index.
  const int32_t fromAt = IndexOfCached(m_messages, fromId);
  IOrvaMessage* from = fromAt >= 0 ? GetMessageById(fromId) : nullptr;
  if (from == nullptr) {
    JVT_LOG(1) << "[COrvaChatSession::mergeAndLinkOnepageMessages] error, cannot find the msg:" << fromId;
    return;
  }
  const int64_t endTime = EndTime(all);
  const int32_t requested = m_pSyncRequest->requestedCount;
  if (all.empty()) {
    GetRequestedMessageIds(fromId, outIds, requested);
    checkIfMoreMessages(outIds.empty() ? fromId : outIds.front());
    return;
  }
  if (requested == 0) return;
  // A robot message may arrive without a link; it belongs right after the message below it.
  if (from->GetMessageType() == kRobotMessageType && from->GetPrevMessageServerTime() == 0 && fromAt > 0) {
    if (IOrvaMessage* older = GetMessageById(m_messages[static_cast<size_t>(fromAt - 1)])) {
      SetLink(from, older->GetServerTime());
      if (m_pMessageContainer != nullptr) m_pMessageContainer->SaveMessage(from);
    }
  }
  // The start message is passed as the newer neighbour, so the page's first entry can be linked to
  // it, yet it is not put into outIds itself.
  if (!MergeWalk(fromAt - 1, from, endTime, outIds)) return;
  if (static_cast<int32_t>(outIds.size()) < requested) {
    // With the start message at index 0 this passes -1, and the fill loop does not run.
    FillFromCache(m_mergeLastAdded >= 0 ? m_mergeLastAdded - 1 : fromAt - 1, outIds);
  }
  if (outIds.empty()) {
    // Asking again from the same message now continues below this page rather than repeating it.
    RememberSyncAnchor({fromId, endTime});
    checkIfMoreMessages(fromId);
  } else {
    checkIfMoreMessages(outIds.front());
  }
}

void COrvaChatSession::finishedSyncRequest() {
  if (m_pSyncRequest == nullptr) return;
  if (m_pSyncRequest->result == 0 && m_pSyncRequest->first != 0) UpdateLastMessageFromCache();
  // The record is still alive and pending during this call, so the sink must not keep the pointer,
  // and a new query started from inside it is refused.
  if (m_pSink != nullptr) m_pSink->OnHistorySyncRequestFinished(m_pSyncRequest);
  delete m_pSyncRequest;
  m_pSyncRequest = nullptr;
}

bool COrvaChatSession::CancelSyncRequest(const Jvt::CStringW& requestId) {
  if (requestId.IsEmpty() || m_pSink == nullptr) return false;
  m_pSink->OnHistorySyncRequestCanceled(requestId);
  COrvaMessenger* messenger = PTApp_GetMessenger();
  KV_webservice::IKVWebServiceRequestRunner* channel =
      messenger != nullptr ? messenger->GetXMSRequestChannel() : nullptr;
  if (channel != nullptr) {
    // Taking the request out of the runner and deleting it cancels it.
    delete channel->TakeRequest(requestId, 0);
  }
  // The pending record goes whatever its id, also when the query cannot be reached any more:
  // a record left behind would keep the session from ever querying again.
  delete m_pSyncRequest;
  m_pSyncRequest = nullptr;
  // Tells whether a request channel was there, not whether the request was still found in it.
  return channel != nullptr;
}

void COrvaChatSession::linkRemainingMessagesById(const Jvt::CStringW& messageId) {
  // Must be called while the message is still in the id list. The oldest and the newest entry have
  // a neighbour on one side only, so there is nothing to join.
  const int32_t at = IndexOfCached(m_messages, messageId);
  if (at <= 0 || static_cast<size_t>(at) + 1 >= m_messages.size()) return;
  IOrvaMessage* newer = GetMessageById(m_messages[static_cast<size_t>(at) + 1]);
  IOrvaMessage* removed = GetMessageById(messageId);
  IOrvaMessage* older = GetMessageById(m_messages[static_cast<size_t>(at) - 1]);
  if (newer == nullptr || removed == nullptr || older == nullptr) return;
  // Both links must hold before the neighbours are joined: with 300 linked to 200 and 200 to 100,
  // taking out 200 links 300 to 100. If either is missing, history may lack messages there, and a
  // new link would hide the hole.
  if (Linked(newer, removed) && Linked(removed, older)) {
    SetLink(newer, older->GetServerTime());
    if (m_pMessageContainer != nullptr) m_pMessageContainer->SaveMessage(newer);
  }
}

}  // namespace ns_orva_messager
