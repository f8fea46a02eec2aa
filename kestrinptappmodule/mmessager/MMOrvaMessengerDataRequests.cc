// Contact requests in the data model: the request vector kept in order (whole seconds, latest
// first), the per-JID counts, adding, updating and removing with their rows, the counters the
// messenger shows, and the start-up read.
//
// A request taken out of the vector (and one made without a database) is not freed at once:
// the messenger or the user interface may still hold it, so it waits on the retired list
// until sign-off.
#include <algorithm>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSubscribeRequest.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {
namespace {

// The time goes into the row in full microseconds; only the sort rounds to seconds.
void RequestToRow(const COrvaSubsrcibeRequest& request, orva_data::SubscribeReqDBRecord_s& row) {
  row.requestId = request.requestId;
  row.peerJid = request.jid;
  row.message = request.message;
  row.status = request.status;
  row.requestTime = request.requestTime;
  row.kind = request.kind;
  // The flag is read from a row, never written from a request.
}

// Returns null for a row without a JID, because lookups and the per-JID counts are keyed by it.
// Otherwise the caller takes over the new object and has to keep it in one of the model's lists.
COrvaSubsrcibeRequest* ImpDataToSubscribeReq(const orva_data::SubscribeReqDBRecord_s& row) {
  if (row.peerJid.IsEmpty()) return nullptr;
  auto* request = new COrvaSubsrcibeRequest();
  request->requestId = row.requestId;
  request->jid = row.peerJid;
  request->message = row.message;
  request->status = row.status;
  request->requestTime = row.requestTime;
  request->kind = row.kind;
  request->flag = row.flag;
  return request;
}

// Drops the part below a second: 5100000 and 5900000 both give 5.
time_t WholeSeconds(int64_t time) { return Jvt::Time::FromInternalValue(time).ToTimeT(); }

}  // namespace

// ---- The update rule shared by AddOrUpdateSubscribeRequest and UpdateSubscribeRequestOfJID.
namespace {

// Returns false only when there is no request or its JID differs; true also covers a request left
// as it was, and outUnchanged tells the two apart. Only message and status count as a change, so a
// different flag alone does not cause an update.
bool UpdateRequest(COrvaMessengerData& model, int32_t& outUnchanged, const Jvt::CStringW& jid,
                   const Jvt::Time& givenTime, COrvaSubsrcibeRequest* request,
                   const Jvt::CStringW& message, int32_t status, int32_t flag) {
  outUnchanged = 1;
  if (!request || request->jid != jid) return false;
  const bool changed = request->message != message || request->status != status;
  Jvt::Time time = givenTime;
  if (!givenTime.is_null()) {
    // With a given time, a request is left alone only if the time is not newer and the content is
    // equal. Stored 2000000 and given 1000000 with the same text and status changes nothing; with
    // a new status the request is rewritten and its time moves back to 1000000.
    if (request->requestTime >= givenTime.ToInternalValue() && !changed) return true;
  } else {
    // Without a given time there is nothing to compare, so only changed content is written,
    // stamped with the current time.
    if (!changed) return true;
    time = Jvt::Time::MM_Now();
  }
  outUnchanged = 0;
  request->jid = jid;
  request->requestTime = time.ToInternalValue();
  request->message = message;
  request->status = status;
  request->flag = flag;
  if (orva_data::IOrvaMessengerDB* db = model.GetMsgDB()) {
    orva_data::SubscribeReqDBRecord_s row;
    RequestToRow(*request, row);
    // A failed write is only logged: memory keeps the new values and the caller still gets true.
    if (!db->UpdateSubscribeRequest(row)) {
      JVT_LOG(1) << "[COrvaMessengerData::AddOrUpdateSubscribeRequest] failed to update request:"
                 << request->requestId;
    }
  }
  // The time may have moved, so the order is restored here. This reorders the vector, so do not
  // call this function from a loop over it.
  model.SortSubscribeRequests();
  return true;
}

}  // namespace

// Answered requests are passed over, so a JID can have several requests of one kind in the vector.
// With the vector sorted, the first match is the latest open one. The model keeps ownership of the
// result.
IOrvaSubscribeRequest* COrvaMessengerData::FindSubscribeRequest(const Jvt::CStringW& jid, int32_t requestKind) {
  for (COrvaSubsrcibeRequest* request : m_subscribeRequests) {
    if (request && request->jid == jid && request->kind == requestKind && request->IsStatusZero()) {
      return request;
    }
  }
  return nullptr;
}

// Appends to what the caller already has in out and skips JIDs present there. Two open requests of
// kind 1 for one JID add one entry; if out held that JID before, nothing is added and the result
// is false.
bool COrvaMessengerData::GetPendingRequestJIDs(std::vector<Jvt::CStringW>& out) {
  bool appended = false;
  for (const COrvaSubsrcibeRequest* request : m_subscribeRequests) {
    if (!request || request->kind != 1 || !request->IsStatusZero()) continue;
    if (std::find(out.begin(), out.end(), request->jid) != out.end()) continue;
    out.push_back(request->jid);
    appended = true;
  }
  return appended;
}

void COrvaMessengerData::SortSubscribeRequests() {
  // Whole seconds only: requests of one second keep their order.
  std::stable_sort(m_subscribeRequests.begin(), m_subscribeRequests.end(),
                   [](const COrvaSubsrcibeRequest* a, const COrvaSubsrcibeRequest* b) {
                     // Both entries are read without a null check, so the vector must hold no null
                     // pointers when it is sorted.
                     return WholeSeconds(a->requestTime) > WholeSeconds(b->requestTime);
                   });
}

// At most one open request per JID and kind is reused; without one, a new request is made and
// outUnchanged is 0. An empty JID returns null and leaves outUnchanged untouched.
IOrvaSubscribeRequest* COrvaMessengerData::AddOrUpdateSubscribeRequest(int32_t& outUnchanged,
                                                                       const Jvt::CStringW& jid, int32_t kind,
                                                                       const Jvt::CStringW& message,
                                                                       const Jvt::Time& time, int32_t status,
                                                                       int32_t flag) {
  if (jid.IsEmpty()) return nullptr;
  auto* open = static_cast<COrvaSubsrcibeRequest*>(FindSubscribeRequest(jid, kind));
  if (open && UpdateRequest(*this, outUnchanged, jid, time, open, message, status, flag)) return open;

  outUnchanged = 0;
  auto* request = new COrvaSubsrcibeRequest();
  request->kind = kind;
  request->jid = jid;
  request->message = message;
  request->status = status;
  request->flag = flag;
  request->requestTime = (time.is_null() ? Jvt::Time::MM_Now() : time).ToInternalValue();
  if (m_pMsgData) {
    orva_data::SubscribeReqDBRecord_s row;
    RequestToRow(*request, row);
    // The database assigns the id, which RemoveSubscribeRequest later searches by, so it is set
    // before the request joins the vector.
    request->requestId = m_pMsgData->AddSubscribeRequest(row);
    m_subscribeRequests.push_back(request);
    ++m_subscribeRequestCounts[jid];
  } else {
    // Nothing keeps it in memory; it stays valid for the caller until sign-off.
    m_retiredSubscribeRequests.push_back(request);
  }
  SortSubscribeRequests();
  return request;
}

// Updates an open request but never adds one. True means that one was found, even if nothing
// changed. The record's own requestId is ignored; the row is written under the id held in memory.
bool COrvaMessengerData::UpdateSubscribeRequestOfJID(const Jvt::CStringW& jid,
                                                     const orva_data::SubscribeReqDBRecord_s& record) {
  if (jid.IsEmpty()) return false;
  auto* open = static_cast<COrvaSubsrcibeRequest*>(FindSubscribeRequest(jid, record.kind));
  if (!open) return false;
  int32_t unchanged = 1;
  UpdateRequest(*this, unchanged, jid, Jvt::Time::FromInternalValue(record.requestTime), open, record.message,
                record.status, record.flag);
  return true;
}

// The result reports only the row's deletion. The request leaves memory even without a database,
// and a row is deleted even if no request in memory has that id.
bool COrvaMessengerData::RemoveSubscribeRequest(int32_t requestId) {
  if (requestId == -1) return false;
  auto it = std::find_if(m_subscribeRequests.begin(), m_subscribeRequests.end(),
                         [requestId](const COrvaSubsrcibeRequest* r) { return r && r->requestId == requestId; });
  if (it != m_subscribeRequests.end()) {
    COrvaSubsrcibeRequest* request = *it;
    auto count = m_subscribeRequestCounts.find(request->jid);
    // A count of 2 drops to 1 and stays; a count of 1 drops to 0 and its entry is erased, so the
    // map holds only JIDs with requests.
    if (count != m_subscribeRequestCounts.end() && --count->second < 1) m_subscribeRequestCounts.erase(count);
    m_subscribeRequests.erase(it);
    m_retiredSubscribeRequests.push_back(request);
  }
  if (!m_pMsgData) return false;
  return m_pMsgData->DeleteSubscribeRequest(requestId) != 0;
}

int32_t COrvaMessengerData::VisitSubscribeRequests() {
  for (COrvaSubsrcibeRequest* request : m_subscribeRequests) {
    if (request) request->SetFlag();
  }
  if (!m_pMsgData) return 0;
  return m_pMsgData->MarkAllSubscribeRequests(1);
}

// Open requests count for kind 0, answered ones (status 1 or 2) for kind 1. An open request of
// kind 1 is therefore not counted, whatever its flag.
int32_t COrvaMessengerData::CountUnreadSubscribeRequests() {
  int32_t count = 0;
  for (const COrvaSubsrcibeRequest* request : m_subscribeRequests) {
    if (!request || request->flag != 0) continue;
    const bool openIncoming = request->status == 0 && request->kind == 0;
    const bool answeredOutgoing = (request->status == 1 || request->status == 2) && request->kind == 1;
    if (openIncoming || answeredOutgoing) ++count;
  }
  return count;
}

// Ignores the flag, so requests already seen still count here.
int32_t COrvaMessengerData::CountOpenSubscribeRequests(int32_t kind) {
  int32_t count = 0;
  for (const COrvaSubsrcibeRequest* request : m_subscribeRequests) {
    if (request && request->status == 0 && request->kind == kind) ++count;
  }
  return count;
}

// Covers every kind and status, not just open requests.
int32_t COrvaMessengerData::GetSubscribeRequestCountOfJID(const Jvt::CStringW& jid) const {
  auto it = m_subscribeRequestCounts.find(jid);
  return it == m_subscribeRequestCounts.end() ? 0 : it->second;
}

// Appends to the vector and raises the counts without clearing either, so a second run would hold
// each request twice.
void COrvaMessengerData::ReadData_SubscribeReqs() {
  if (!m_pMsgData) return;
  std::vector<orva_data::SubscribeReqDBRecord_s> rows;
  if (!m_pMsgData->QueryAllSubscribeRequests(&rows)) {
    JVT_LOG(3) << "[COrvaMessengerData::ReadData_SubscribeReqs] Failed to call QueryAllSubscribeReq";
    return;
  }
  JVT_LOG(1) << "[COrvaMessengerData::ReadData_SubscribeReqs] Request count:" << rows.size();
  for (const auto& row : rows) {
    COrvaSubsrcibeRequest* request = ImpDataToSubscribeReq(row);
    if (!request) {
      JVT_LOG(1) << "[COrvaMessengerData::ReadData_SubscribeReqs] Failed to call ImpDataToSubscribeReq";
      continue;
    }
    m_subscribeRequests.push_back(request);
    ++m_subscribeRequestCounts[request->jid];
    JVT_LOG(1) << "[COrvaMessengerData::ReadData_SubscribeReqs] Readed request:" << request->jid;
  }
  SortSubscribeRequests();
}

// Works from the requests in memory, so ReadData_SubscribeReqs has to run first; before that there
// are no JIDs to go through.
void COrvaMessengerData::ReadData_SubscribePendingReqSyncToBGMCache() {
  std::vector<Jvt::CStringW> jids;
  GetPendingRequestJIDs(jids);
  for (const Jvt::CStringW& jid : jids) {
    IOrvaBuddy* buddy = GetBuddyByJID(jid, 1);
    if (buddy && buddy->IsSubscriptionType1Or9()) {
      JVT_LOG(1) << "[COrvaMessengerData::ReadData_SubscribePendingReqSyncToBGMCache]IsPending jid:" << jid;
      AddBuddyToFriendBuddyGroupInMemCache(jid);
    } else {
      JVT_LOG(1) << "[COrvaMessengerData::ReadData_SubscribePendingReqSyncToBGMCache]not pending jid:" << jid;
    }
  }
}

}  // namespace ns_orva_messager
