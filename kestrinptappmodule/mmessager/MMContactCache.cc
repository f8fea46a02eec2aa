// The cache's life cycle and the first generation of temporary presence: an explicit list of
// subscribed JIDs, kept below 300 by unsubscribing the lowest-ranked contacts.
#include "kestrinptappmodule/mmessager/MMContactCache.h"

#include <algorithm>

#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

constexpr size_t kFirstFetchMaxSubscribed = 5;
constexpr size_t kGCThreshold = 299;
constexpr size_t kGCBatch = 50;
constexpr int32_t kNotAcceptable = 12;
constexpr int32_t kMaxNotAcceptableRounds = 11;

}  // namespace

CMSGContactCache::CMSGContactCache() {
  JVT_LOG(1) << "ns_orva_messager::CMSGContactCache::CMSGContactCache" << " -this-:"
             << static_cast<const void*>(this);
}

CMSGContactCache::~CMSGContactCache() {
  m_pHelper = nullptr;
  JVT_LOG(1) << "ns_orva_messager::CMSGContactCache::~CMSGContactCache" << " -this-:"
             << static_cast<const void*>(this);
}

void CMSGContactCache::KeepRequest(const Jvt::CStringW& requestId,
                                   const TmpPresenceReq_s& request) {
  m_tmpPresenceRequests.emplace(requestId, request);
}

bool CMSGContactCache::NeedTmpSub(const Jvt::CStringW& jid) const {
  return !jid.IsEmpty() && m_tmpSubList.count(jid) == 0;
}

int32_t CMSGContactCache::GetBuddiesPresence(const std::vector<Jvt::CStringW>& jids,
                                             std::vector<Jvt::CStringW>& outQueried,
                                             Jvt::CStringW& outRequestId) {
  if (m_pHelper == nullptr) return 3;
  if (TPV2_isValid()) return 0;
  for (const Jvt::CStringW& jid : jids) {
    if (jid.IsEmpty()) continue;
    if (m_pHelper->NeedSubPresence(jid) && NeedTmpSub(jid)) outQueried.push_back(jid);
  }
  if (outQueried.empty()) return 0;
  const int32_t ret = m_pHelper->SendBuddiesPresenceQuery(outQueried, outRequestId);
  JVT_LOG(1) << "[CMSGContactCache::GetBuddiesPresence] Size:"
             << static_cast<int>(outQueried.size()) << " Return:" << ret;
  return ret;
}

int32_t CMSGContactCache::ForceGetBuddiesPresence(const std::vector<Jvt::CStringW>& jids,
                                                  Jvt::CStringW& outRequestId) {
  if (m_pHelper == nullptr) return 3;
  const int32_t ret = m_pHelper->SendBuddiesPresenceQuery(jids, outRequestId);
  JVT_LOG(1) << "[CMSGContactCache::ForceGetBuddiesPresence] Size:"
             << static_cast<int>(jids.size()) << " Return:" << ret;
  return ret;
}

int32_t CMSGContactCache::SubBuddiesPresence(const std::vector<Jvt::CStringW>& jids) {
  if (m_pHelper == nullptr) return 3;
  if (TPV2_isValid()) return 0;
  TmpPresenceReq_s request;
  request.action = Action_Subscribe;
  for (const Jvt::CStringW& jid : jids) {
    if (jid.IsEmpty()) continue;
    IncUserRequestCount(jid, 1);
    const bool needSubPresence = m_pHelper->NeedSubPresence(jid);
    const bool needSub = needSubPresence && NeedTmpSub(jid);
    if (needSub) {
      request._jids.push_back(jid);
    } else {
      JVT_LOG(0) << "[CMSGContactCache::SubBuddiesPresence] bNeedSubPresence:" << needSubPresence
                 << "    bNeedSub:" << NeedTmpSub(jid)
                 << "    m_tmpSubList.size:" << static_cast<int>(m_tmpSubList.size())
                 << "    jid:" << jid;
    }
  }
  if (request._jids.empty()) {
    JVT_LOG(1) << "[CMSGContactCache::SubBuddiesPresence] empty requests.buddies.size:"
               << static_cast<int>(jids.size());
    return 0;
  }
  if (m_tmpSubList.size() <= kFirstFetchMaxSubscribed && m_bFirstFetchSent == 0) {
    m_bFirstFetchSent = 1;
    if (FetchTmpPresence() != 0) {
      JVT_LOG(2) << "[CMSGContactCache::SubBuddiesPresence] FetchTmpPresence return failure.";
    }
  }
  if (m_tmpSubList.size() + request._jids.size() > kGCThreshold) {
    if (GCTmpPresence() != 0) {
      JVT_LOG(2) << "[CMSGContactCache::SubBuddiesPresence] GCTmpPresence return failure.";
    }
  }
  Jvt::CStringW requestId;
  const int32_t ret = m_pHelper->SendTmpPresenceRequest(request, requestId);
  if (ret == 0) KeepRequest(requestId, request);
  return ret;
}

int32_t CMSGContactCache::FetchTmpPresence() {
  if (m_pHelper == nullptr) return 3;
  TmpPresenceReq_s request;
  request.action = Action_List;
  Jvt::CStringW requestId;
  const int32_t ret = m_pHelper->SendTmpPresenceRequest(request, requestId);
  JVT_LOG(1) << "[CMSGContactCache::FetchTmpPresence] Return:" << ret;
  if (ret == 0) KeepRequest(requestId, request);
  return ret;
}

int32_t CMSGContactCache::GCTmpPresence() {
  if (m_pHelper == nullptr) return 3;
  const std::vector<Jvt::CStringW> all(m_tmpSubList.begin(), m_tmpSubList.end());
  std::vector<Jvt::CStringW> ranked;
  std::vector<Jvt::CStringW> unranked;
  RankContacts(all, ranked, unranked);
  if (m_pHelper == nullptr) return 3;
  TmpPresenceReq_s request;
  request.action = Action_Unsubscribe;
  for (auto it = ranked.rbegin(); it != ranked.rend() && request._jids.size() < kGCBatch; ++it) {
    request._jids.push_back(*it);
  }
  if (request._jids.empty()) return 0;
  Jvt::CStringW requestId;
  const int32_t ret = m_pHelper->SendTmpPresenceRequest(request, requestId);
  JVT_LOG(1) << "[CMSGContactCache::GCTmpPresence] Size:"
             << static_cast<int>(request._jids.size()) << " Return:" << ret;
  if (ret == 0) KeepRequest(requestId, request);
  return ret;
}

int32_t CMSGContactCache::OnTempPresenceHandled(const std::vector<Jvt::CStringW>& list,
                                                const Jvt::CStringW& requestId, int32_t error) {
  auto it = m_tmpPresenceRequests.find(requestId);
  if (it == m_tmpPresenceRequests.end()) return 0;
  const TmpPresenceReq_s request = it->second;
  m_tmpPresenceRequests.erase(it);
  JVT_LOG(1) << "[CMSGContactCache::OnTempPresenceHandled], action:" << request.action
             << " err:" << error;
  if (error == 0) {
    orva_data::TmpPresenceChange_s change;
    bool changed = false;
    switch (request.action) {
      case Action_Subscribe:
        changed = ApplyTmpSubChange(request._jids, Change_Add, change);
        m_notAcceptableTimes = 0;
        break;
      case Action_Unsubscribe:
        changed = ApplyTmpSubChange(request._jids, Change_Remove, change);
        break;
      case Action_List:
        changed = ApplyTmpSubChange(list, Change_Replace, change);
        HandleFailedSubscription();
        break;
      default:
        return 1;
    }
    if (changed && m_pHelper != nullptr) m_pHelper->OnTmpSubListChanged(change);
  } else if (error == kNotAcceptable) {
    // The first generation counts refused subscriptions only.
    if (request.action == Action_Subscribe) ++m_notAcceptableTimes;
    OnTmpPresenceNotAcceptable(request);
  }
  return 1;
}

void CMSGContactCache::OnTmpPresenceNotAcceptable(const TmpPresenceReq_s& request) {
  if (request.action == Action_Subscribe) {
    JVT_LOG(2) << "[CMSGContactCache::OnTempPresenceHandled] return 'XmppError_NotAcceptable' ";
    m_notAcceptableList.insert(request._jids.begin(), request._jids.end());
  }
  if (FetchTmpPresence() != 0) {
    JVT_LOG(2) << "[CMSGContactCache::OnTempPresenceHandled] return 'XmppError_NotAcceptable' "
                  "but FetchTmpPresence return failure";
  }
}

bool CMSGContactCache::ApplyTmpSubChange(const std::vector<Jvt::CStringW>& jids, int32_t mode,
                                         orva_data::TmpPresenceChange_s& outChange) {
  if (mode == Change_Add) {
    for (const Jvt::CStringW& jid : jids) {
      if (m_tmpSubList.insert(jid).second) outChange.added.push_back(jid);
    }
  } else if (mode == Change_Remove) {
    for (const Jvt::CStringW& jid : jids) {
      if (m_tmpSubList.erase(jid) != 0) outChange.removed.push_back(jid);
    }
  } else if (mode == Change_Replace) {
    std::set<Jvt::CStringW> old;
    old.swap(m_tmpSubList);
    for (const Jvt::CStringW& jid : jids) {
      if (!m_tmpSubList.insert(jid).second) continue;  // a JID listed twice counts once
      if (old.erase(jid) == 0) outChange.added.push_back(jid);
    }
    outChange.removed.insert(outChange.removed.end(), old.begin(), old.end());
  }
  const bool changed = !outChange.added.empty() || !outChange.removed.empty();
  if (changed) ++m_tmpSubListVersion;
  outChange.version = m_tmpSubListVersion;
  return changed;
}

void CMSGContactCache::HandleFailedSubscription() {
  JVT_LOG(2) << "[CMSGContactCache::HandleFailedSubscription] size: "
             << static_cast<int>(m_notAcceptableList.size())
             << ", tried times: " << m_notAcceptableTimes;
  if (m_notAcceptableTimes >= kMaxNotAcceptableRounds) {
    m_notAcceptableList.clear();
    m_notAcceptableTimes = 0;
    return;
  }
  const std::vector<Jvt::CStringW> retry(m_notAcceptableList.begin(), m_notAcceptableList.end());
  m_notAcceptableList.clear();
  if (!retry.empty()) SubBuddiesPresence(retry);
}

int32_t CMSGContactCache::RemoveAllTmpPresenceData() {
  JVT_LOG(1) << "[CMSGContactCache::RemoveAllTmpPresenceData] subedList.size:"
             << static_cast<int>(m_tmpSubList.size());
  int index = 0;
  for (const Jvt::CStringW& jid : m_tmpSubList) {
    JVT_LOG(0) << "[CMSGContactCache::RemoveAllTmpPresenceData] index:" << index++
               << "  jid:" << jid;
  }
  if (!m_tmpSubList.empty()) {
    const std::vector<Jvt::CStringW> all(m_tmpSubList.begin(), m_tmpSubList.end());
    orva_data::TmpPresenceChange_s change;
    if (ApplyTmpSubChange(all, Change_Remove, change) && m_pHelper != nullptr) {
      m_pHelper->OnTmpSubListChanged(change);
    }
  }
  return 1;
}

void CMSGContactCache::Clear() {
  m_contactEntries.clear();
  m_tmpSubList.clear();
  m_tmpPresenceRequests.clear();
  m_notAcceptableList.clear();
}

void CMSGContactCache::RestoreTmpSubList(const orva_data::TmpPresenceChange_s& stored) {
  m_tmpSubListVersion = stored.version;
  m_tmpSubList = std::set<Jvt::CStringW>(stored.added.begin(), stored.added.end());
}

void CMSGContactCache::OnConnectReturn() {
  m_ConnectedTime = Jvt::Time::MM_Now();
  m_SubingPresenceFailedTimes = 0;
  m_SubingPresenceLastFailTime = 0;
  m_tmpPresenceRequests.clear();
  if (m_pHelper == nullptr) return;
  m_pHelper->DoRefreshPresenceSyncStatusInGroup(0, 1);
  if (m_pHelper != nullptr && !m_TPV2_SubedPresenceList.empty()) {
    const std::vector<Jvt::CStringW> all = SubedJids();
    JVT_LOG(1) << "[CMSGContactCache::OnConnectReturn]"
               << "    manual sets presence state to synced. Sum:"
               << static_cast<int>(all.size());
    m_pHelper->On_TPV2_UpdatePresenceSyncStatus(all, 0, 1);
  }
}

void CMSGContactCache::SignOff() {
  JVT_LOG(1) << "[CMSGContactCache::SignOff] m_TPV2_SubedPresenceList.size:"
             << static_cast<int>(m_TPV2_SubedPresenceList.size());
  m_TPV2_SubedPresenceList.clear();
}

std::vector<Jvt::CStringW> CMSGContactCache::SubedJids() const {
  std::vector<Jvt::CStringW> out;
  out.reserve(m_TPV2_SubedPresenceList.size());
  for (const auto& [jid, expiry] : m_TPV2_SubedPresenceList) out.push_back(jid);
  return out;
}

}  // namespace ns_orva_messager
