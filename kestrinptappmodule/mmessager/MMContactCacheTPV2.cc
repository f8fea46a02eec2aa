// The second generation of temporary presence: subscriptions that expire on the server after a
// time to live. The cache keeps each subscribed JID with the expiry it asked for, filters and
// rate-limits subscribe requests and applies the server's replies.
#include <algorithm>

#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

constexpr int64_t kClientFeatureTPV2 = 0x2000;
constexpr int32_t kTpNotAcceptable = 12;
constexpr int32_t kRefused = 12;
constexpr int32_t kSelfTestExpireType = 8866;
constexpr int64_t kOnGoingSeconds = 5;
constexpr int32_t kSubPresenceActionCheckDuration = 60;
constexpr int32_t kSubPresenceActionMaxTimesInDuration = 60;
constexpr int64_t kMinTTLSeconds = 301;

int64_t MMContactCacheTPV2NowSeconds() { return static_cast<int64_t>(Jvt::Time::MM_Now().ToTimeT()); }

bool Contains(const Jvt::CStringW& text, const wchar_t* part) { return text.Find(part) >= 0; }

// A decimal expiry as the server or a request carries it; text that is no number reads as 0,
// an expiry long past.
int64_t ParseExpiry(const Jvt::CStringW& text) {
  int64_t v = 0;
  if (!Jvt::StringToInt64(text.view(), &v)) return 0;
  return v;
}

}  // namespace

bool CMSGContactCache::TPV2_isValid() {
  if (m_pHelper == nullptr) return false;
  const int64_t features = m_pHelper->GetClientFeatures();
  bool bWeb = false;
  bool bXmpp = false;
  const bool bFeature = (features & kClientFeatureTPV2) != 0;
  if (bFeature) {
    bWeb = m_pHelper->IsWebTPV2Enabled();
    bXmpp = m_PresenceTTLBasedSeconds != 0;
  }
  const bool bRet = bFeature && bWeb && bXmpp;
  JVT_LOG(1) << "CMSGContactCache::TPV2_isValid()" << "    bRet:" << bRet << "    bWeb:" << bWeb
             << "    bXmpp:" << bXmpp << "    clientFeatures:" << features;
  return bRet;
}

int64_t CMSGContactCache::ExpireSeconds(int32_t type) const {
  switch (type) {
    case 0:
    case 1: return m_PresenceTTLBasedSeconds;
    case 2: return 2 * m_PresenceTTLBasedSeconds;
    case 3: return 36 * m_PresenceTTLBasedSeconds;
    case 4: return 172800;
    case kSelfTestExpireType: return m_testConfig.values[4];
    default: return 0;
  }
}

int64_t CMSGContactCache::ExpireTimeMs(int32_t type) const {
  return (MMContactCacheTPV2NowSeconds() + ExpireSeconds(type)) * 1000;
}

Jvt::CStringW CMSGContactCache::TPV2_MakeExpireTime(int32_t type) const {
  return Jvt::Int64ToStringW(ExpireTimeMs(type));
}

int32_t CMSGContactCache::TPV2_SubscribePresence(const std::vector<Jvt::CStringW>& jids,
                                                 int32_t expireType) {
  const Jvt::CStringW expireTime = TPV2_MakeExpireTime(expireType);
  JVT_LOG(1) << "CMSGContactCache::TPV2_SubscribePresence" << " Sum:"
             << static_cast<int>(jids.size()) << " Type:" << expireType
             << " expireTime:" << expireTime;
  if (m_pHelper == nullptr) return 3;
  if (m_XmppConnectResult != 0) return kRefused;
  if (!TPV2_isValid()) {
    JVT_LOG(1) << "[CMSGContactCache::TPV2_SubscribePresence] backend disable TTL for current "
                  "account.";
    const int64_t expiry = ExpireTimeMs(1);
    std::vector<Jvt::CStringW> recorded;
    for (const Jvt::CStringW& jid : jids) {
      if (jid.IsEmpty()) continue;
      m_TPV2_SubedPresenceList[jid] = expiry;
      recorded.push_back(jid);
    }
    m_pHelper->On_TPV2_PresenceSubscribed(recorded);
    return 0;
  }
  const int64_t now = MMContactCacheTPV2NowSeconds();
  if (IsSubSuspended(now)) {
    JVT_LOG(1) << "[CMSGContactCache::TPV2_SubscribePresence] subscription is in SubSuspend "
                  "status.";
    return kRefused;
  }
  std::vector<Jvt::CStringW> list = RemoveNotSameOrgAndInOtherContactsBuddies(jids);
  list = RemoveInvalidJID(list);
  list = RemoveIsNotSameOrgContacts(list);
  list = RemoveSubedPresenceContacts(list, expireType);
  if (list.empty()) return 0;
  list = TPv2_RemoveOnGoingRequestBuddies(list);
  if (list.empty()) return 0;
  if (m_pHelper == nullptr) return 3;

  TmpPresenceReq_s request;
  request.action = Action_Subscribe;
  request._jids = list;
  request._expireTime = TPV2_MakeExpireTime(expireType);
  request.sendTime = MMContactCacheTPV2NowSeconds();
  Jvt::CStringW requestId;
  const int32_t ret = m_pHelper->SendTPV2PresenceRequest(request, requestId);
  JVT_LOG(1) << "[CMSGContactCache::TPV2_SubscribePresence] ret:" << "req._expireTime:"
             << request._expireTime << "  type:" << expireType << "    Return:" << ret
             << " JIDs Size:" << static_cast<int>(list.size()) << "    reqid:" << requestId;
  if (ret == 0) {
    m_pHelper->On_TPV2_UpdatePresenceSyncStatus(list, 1, 0);
    SyncToSubingPresenceTimeArray(request.sendTime);
    KeepRequest(requestId, request);
  }
  return ret;
}

std::vector<Jvt::CStringW> CMSGContactCache::RemoveNotSameOrgAndInOtherContactsBuddies(
    const std::vector<Jvt::CStringW>& in) {
  if (m_pHelper == nullptr) return in;
  std::vector<Jvt::CStringW> out;
  for (const Jvt::CStringW& jid : in) {
    if (m_pHelper->IsNotSameOrg(jid) && m_pHelper->IsInOtherContacts(jid)) {
      JVT_LOG(1) << "CMSGContactCache::RemoveNotSameOrgAndInOtherContactsBuddies jid:" << jid;
      continue;
    }
    out.push_back(jid);
  }
  return out;
}

std::vector<Jvt::CStringW> CMSGContactCache::RemoveInvalidJID(
    const std::vector<Jvt::CStringW>& in) {
  const Jvt::CStringW myJid = m_pHelper != nullptr ? m_pHelper->GetMyJid() : Jvt::CStringW();
  std::vector<Jvt::CStringW> out;
  std::vector<Jvt::CStringW> removed;
  for (const Jvt::CStringW& jid : in) {
    if (jid.IsEmpty()) continue;  // nothing to subscribe and nobody waiting for it
    // Slot 18 of the helper answers whether the JID is a robot buddy.
    const bool invalid = jid == myJid || !Contains(jid, L"@") || Contains(jid, L"@conference") ||
                         (m_pHelper != nullptr && m_pHelper->CheckBuddyState(jid) != 0);
    (invalid ? removed : out).push_back(jid);
  }
  if (!removed.empty()) {
    JVT_LOG(1) << "[CMSGContactCache::RemoveInvalidJID]"
               << "    removedSum:" << static_cast<int>(removed.size())
               << "    in.size:" << static_cast<int>(in.size())
               << "    out.size:" << static_cast<int>(out.size())
               << "    m_TPV2_SubedPresenceList.size:"
               << static_cast<int>(m_TPV2_SubedPresenceList.size());
    // The user interface stops waiting for these.
    if (m_pHelper != nullptr) m_pHelper->On_TPV2_PresenceSubscribed(removed);
  }
  return out;
}

std::vector<Jvt::CStringW> CMSGContactCache::RemoveIsNotSameOrgContacts(
    const std::vector<Jvt::CStringW>& in) {
  if (m_pHelper == nullptr) return in;
  std::vector<Jvt::CStringW> out;
  std::vector<Jvt::CStringW> removed;
  const int64_t expiry = ExpireTimeMs(1);
  for (const Jvt::CStringW& jid : in) {
    if (m_pHelper->IsNotSameOrg(jid)) {
      m_TPV2_SubedPresenceList[jid] = expiry;
      removed.push_back(jid);
    } else {
      out.push_back(jid);
    }
  }
  if (!removed.empty()) m_pHelper->On_TPV2_PresenceSubscribed(removed);
  JVT_LOG(1) << "[CMSGContactCache::RemoveIsNotSameOrgContacts]"
             << "    removedSum:" << static_cast<int>(removed.size())
             << "    in.size:" << static_cast<int>(in.size())
             << "    out.size:" << static_cast<int>(out.size())
             << "    m_TPV2_SubedPresenceList.size:"
             << static_cast<int>(m_TPV2_SubedPresenceList.size());
  return out;
}

std::vector<Jvt::CStringW> CMSGContactCache::RemoveSubedPresenceContacts(
    const std::vector<Jvt::CStringW>& in, int32_t type) {
  if (type == 4) return in;  // a two-day subscription renews whatever is there
  std::vector<Jvt::CStringW> out;
  int removed = 0;
  for (const Jvt::CStringW& jid : in) {
    if (m_TPV2_SubedPresenceList.count(jid) != 0) {
      ++removed;
      JVT_LOG(0) << "[CMSGContactCache::RemoveSubedPresenceContacts] index:" << removed
                 << " juddy:" << jid;
      continue;
    }
    out.push_back(jid);
  }
  JVT_LOG(1) << "[CMSGContactCache::RemoveSubedPresenceContacts]" << "  removedSum:" << removed
             << "    in.size:" << static_cast<int>(in.size())
             << "    out.size:" << static_cast<int>(out.size())
             << " m_TPV2_SubedPresenceList.size:"
             << static_cast<int>(m_TPV2_SubedPresenceList.size());
  return out;
}

std::vector<Jvt::CStringW> CMSGContactCache::TPv2_RemoveOnGoingRequestBuddies(
    const std::vector<Jvt::CStringW>& in) {
  std::vector<Jvt::CStringW> out;
  for (const Jvt::CStringW& jid : in) {
    if (!TPv2_IsBuddyInOnGoingReq(jid)) out.push_back(jid);
  }
  if (out.size() != in.size()) {
    JVT_LOG(1) << "[CMSGContactCache::TPv2_RemoveOnGoingRequestBuddies] old size:"
               << static_cast<int>(in.size()) << " new size:" << static_cast<int>(out.size());
  }
  return out;
}

bool CMSGContactCache::TPv2_IsBuddyInOnGoingReq(const Jvt::CStringW& jid) const {
  const int64_t now = MMContactCacheTPV2NowSeconds();
  for (const auto& [id, request] : m_tmpPresenceRequests) {
    if (request.sendTime <= 0) continue;  // first-generation requests carry no send time
    if (now - request.sendTime > kOnGoingSeconds) continue;
    if (std::find(request._jids.begin(), request._jids.end(), jid) == request._jids.end()) {
      continue;
    }
    JVT_LOG(1) << "[CMSGContactCache::TPv2_IsBuddyInOnGoingReq] " << "  curTime:" << now
               << "  reqTime:" << request.sendTime << " jid:" << jid << " ignore it.";
    return true;
  }
  return false;
}

void CMSGContactCache::SyncToSubingPresenceTimeArray(int64_t now) {
  const int32_t index = m_ReqSubPresenceSeqs % kSubPresenceActionMaxTimesInDuration;
  m_ReqSubPresenceTimes[index] = now;
  ++m_ReqSubPresenceSeqs;
  JVT_LOG(1) << "[CMSGContactCache::SyncToSubingPresenceTimeArray] m_ReqSubPresenceSeqs:"
             << m_ReqSubPresenceSeqs << "    index:" << index;
}

bool CMSGContactCache::IsSubSuspended(int64_t now) {
  if (m_SubPresenceStatus == 2) return true;
  if (m_ReqSubPresenceSeqs < kSubPresenceActionMaxTimesInDuration) return false;
  const int32_t pos = m_ReqSubPresenceSeqs % kSubPresenceActionMaxTimesInDuration;
  const int64_t oldest = m_ReqSubPresenceTimes[pos];
  const int64_t offset = now - oldest;
  if (offset >= kSubPresenceActionCheckDuration) return false;
  m_SubSuspendStartTime = now;
  m_SubPresenceStatus = 2;
  if (m_pHelper != nullptr) m_pHelper->On_TPV2_SubPresenceStatusHandle({}, PresenceStatus_SubSuspended);
  JVT_LOG(1) << "[CMSGContactCache::IsSubSuspended] m_ReqSubPresenceSeqs:" << m_ReqSubPresenceSeqs
             << "   SubPresenceActionCheckDuration:" << kSubPresenceActionCheckDuration
             << "   pos:" << pos << "   offSet:" << offset << "   oldestTime:" << oldest
             << " curMMTime:" << now
             << "   SubPresenceActionMaxTimesInDuration:" << kSubPresenceActionMaxTimesInDuration;
  return true;
}

int32_t CMSGContactCache::TPV2_UnsubscribePresence(const std::vector<Jvt::CStringW>& jids) {
  const int before = static_cast<int>(m_TPV2_SubedPresenceList.size());
  int found = 0;
  for (const Jvt::CStringW& jid : jids) {
    auto it = m_TPV2_SubedPresenceList.find(jid);
    if (it == m_TPV2_SubedPresenceList.end()) continue;
    JVT_LOG(0) << "[CMSGContactCache::TPV2_UnsubscribePresence]" << " contact:" << jid;
    m_TPV2_SubedPresenceList.erase(it);
    ++found;
  }
  JVT_LOG(1) << "[CMSGContactCache::TPV2_UnsubscribePresence]" << "  curSubedSize:" << before
             << "  unSubSize:" << static_cast<int>(jids.size()) << "   foundSum" << found;
  return 0;
}

int32_t CMSGContactCache::TPV2_UnsubscribeAll() {
  JVT_LOG(1) << "CMSGContactCache::TPV2_UnsubscribeAll()" << "  subedSize:"
             << static_cast<int>(m_TPV2_SubedPresenceList.size());
  if (m_pHelper != nullptr) m_pHelper->On_TPV2_UpdatePresenceSyncStatus(SubedJids(), 1, 0);
  m_TPV2_SubedPresenceList.clear();
  return 0;
}

int32_t CMSGContactCache::TPV2_GetSubscribedPresenceList() {
  JVT_LOG(1) << "[CMSGContactCache::TPV2_GetSubscribedPresenceList]";
  if (m_pHelper == nullptr) return 3;
  if (m_XmppConnectResult != 0) return kRefused;
  if (m_pHelper->IsWebTPV2Enabled()) {
    TmpPresenceReq_s request;
    request.action = Action_List;
    Jvt::CStringW requestId;
    const int32_t ret = m_pHelper->SendTPV2PresenceRequest(request, requestId);
    JVT_LOG(1) << "[CMSGContactCache::TPV2_GetSubscribedPresenceList] Return:" << ret;
    if (ret == 0) KeepRequest(requestId, request);
    return ret;
  }
  JVT_LOG(1) << "[CMSGContactCache::TPV2_GetSubscribedPresenceList()] web doesn't enable TPV2 "
                "feature now.";
  int64_t option = 0;
  const bool bRet = m_pHelper->GetDBTPV2Option(option);
  if (bRet && (option & 1) != 0) {
    JVT_LOG(1) << "[CMSGContactCache::TPV2_GetSubscribedPresenceList()] web has enabled TPV2 "
                  "feature before."
               << "    bRet:" << bRet << "    new tpv2Options:" << 2;
    m_pHelper->DoSetDBIsTPV2Enable(2);
    if (m_pHelper != nullptr) m_pHelper->On_TPV2_SubPresenceStatusHandle({}, PresenceStatus_TPV2Off);
  }
  return 0;
}

int32_t CMSGContactCache::TPV2_GetContactsPresence(const std::vector<Jvt::CStringW>& jids,
                                                   std::vector<Jvt::CStringW>& outQueried,
                                                   Jvt::CStringW& outRequestId) {
  if (m_pHelper == nullptr) return 3;
  if (!TPV2_isValid()) return 0;
  if (m_XmppConnectResult != 0) return kRefused;
  for (const Jvt::CStringW& jid : jids) {
    if (!jid.IsEmpty() && m_TPV2_SubedPresenceList.count(jid) == 0) outQueried.push_back(jid);
  }
  if (outQueried.empty()) return 0;
  const int32_t ret = m_pHelper->SendTPV2ContactsPresenceQuery(outQueried, outRequestId);
  JVT_LOG(1) << "[CMSGContactCache::TPV2_GetContactsPresence] Size:"
             << static_cast<int>(outQueried.size()) << " Return:" << ret
             << "   reqID:" << outRequestId;
  return ret;
}

int32_t CMSGContactCache::On_TPV2_TempPresenceV2Handle(const TPV2PresenceRsp_s& reply,
                                                       const Jvt::CStringW& requestId,
                                                       int32_t error) {
  auto it = m_tmpPresenceRequests.find(requestId);
  if (it == m_tmpPresenceRequests.end()) return 0;
  const TmpPresenceReq_s request = it->second;
  m_tmpPresenceRequests.erase(it);
  JVT_LOG(1) << "[CMSGContactCache::On_TPV2_TempPresenceV2Handle], action:" << request.action
             << "  request._jids.size:" << static_cast<int>(request._jids.size())
             << "  rep._list.size():" << static_cast<int>(reply._list.size())
             << "  rep._jidsExpire.size:" << static_cast<int>(reply._jidsExpire.size())
             << " err:" << error;
  if (error == 0) {
    if (request.action == Action_Subscribe) {
      m_notAcceptableTimes = 0;
      m_SubingPresenceFailedTimes = 0;
      m_SubingPresenceLastFailTime = 0;
      On_TPV2_SubscribePresenceHandle(request, reply);
    } else if (request.action == Action_List) {
      On_TPV2_ListPresenceHandle(reply);
    } else {
      JVT_LOG(1) << "[CMSGContactCache::On_TPV2_TempPresenceV2Handle], handle action missed."
                 << "reqid=" << requestId;
    }
    PrintSubedPresenceRecord();
  } else if (error == kTpNotAcceptable) {
    // The second generation counts every refusal.
    ++m_notAcceptableTimes;
    OnTmpPresenceNotAcceptable(request);
  }
  return 1;
}

void CMSGContactCache::On_TPV2_SubscribePresenceHandle(const TmpPresenceReq_s& request,
                                                       const TPV2PresenceRsp_s& reply) {
  const int64_t expiry = ParseExpiry(request._expireTime);
  for (const Jvt::CStringW& jid : request._jids) {
    auto it = m_TPV2_SubedPresenceList.find(jid);
    if (it != m_TPV2_SubedPresenceList.end()) {
      JVT_LOG(0) << "[CMSGContactCache::On_TPV2_SubscribePresenceHandle]" << "  new:" << expiry
                 << "   old:" << it->second << " jid:" << jid;
      it->second = expiry;
    } else {
      JVT_LOG(0) << "[CMSGContactCache::On_TPV2_SubscribePresenceHandle]" << "  new:" << expiry
                 << " jid:" << jid;
      m_TPV2_SubedPresenceList.emplace(jid, expiry);
    }
  }
  if (m_pHelper != nullptr) m_pHelper->On_TPV2_PresenceSubscribed(request._jids);
  const size_t snapshot = m_TPV2_SubedPresenceList.size();
  std::vector<Jvt::CStringW> kickedOut;
  for (const Jvt::CStringW& jid : reply._list) {
    if (jid.IsEmpty()) continue;
    kickedOut.push_back(jid);
    m_TPV2_SubedPresenceList.erase(jid);
    JVT_LOG(1) << "CMSGContactCache::On_TPV2_SubscribePresenceHandle KickOut:" << jid;
  }
  JVT_LOG(1) << "[CMSGContactCache::On_TPV2_SubscribePresenceHandle] SubPresence snapshotSum:"
             << static_cast<int>(snapshot) << "    curSubedPresenceSum:"
             << static_cast<int>(m_TPV2_SubedPresenceList.size())
             << "   removed:" << static_cast<int>(snapshot - m_TPV2_SubedPresenceList.size())
             << "  backendKickoutSum:" << static_cast<int>(reply._list.size())
             << "    SyncUIKickoutSum:" << static_cast<int>(kickedOut.size());
  if (!kickedOut.empty() && m_pHelper != nullptr) {
    m_pHelper->On_TPV2_SubPresenceStatusHandle(kickedOut, PresenceStatus_KickedOut);
  }
}

void CMSGContactCache::On_TPV2_ListPresenceHandle(const TPV2PresenceRsp_s& reply) {
  if (m_pHelper == nullptr) return;
  int64_t option = 0;
  const bool bRet = m_pHelper->GetDBTPV2Option(option);
  JVT_LOG(1) << "[CMSGContactCache::On_TPV2_ListPresenceHandle]" << "    bRet:" << bRet
             << "    DB tpv2Option:" << option
             << "    m_PresenceTTLBasedSeconds:" << m_PresenceTTLBasedSeconds
             << "    rep._ttlBasedSecond:" << reply._ttlBasedSecond;
  m_PresenceTTLBasedSeconds = reply._ttlBasedSecond;
  if (reply._ttlBasedSecond == 0) {
    if (option == 1) {
      m_pHelper->DoSetDBIsTPV2Enable(2);
      if (m_pHelper != nullptr) m_pHelper->On_TPV2_SubPresenceStatusHandle({}, PresenceStatus_TPV2Off);
    }
    return;
  }
  if (option == 2) m_pHelper->DoSetDBIsTPV2Enable(1);
  // A short time to live is raised to the least the client works with; a negative one from a
  // faulty server likewise, so that subscriptions do not expire before they are made.
  if (m_PresenceTTLBasedSeconds < kMinTTLSeconds) m_PresenceTTLBasedSeconds = kMinTTLSeconds;
  const size_t pairs = std::min(reply._list.size(), reply._jidsExpire.size());
  int retSum = 0;
  for (size_t i = 0; i < pairs; ++i) {
    const Jvt::CStringW& jid = reply._list[i];
    if (jid.IsEmpty()) continue;
    const int64_t expiry = ParseExpiry(reply._jidsExpire[i]);
    auto it = m_TPV2_SubedPresenceList.find(jid);
    if (it == m_TPV2_SubedPresenceList.end()) {
      m_TPV2_SubedPresenceList.emplace(jid, expiry);
      JVT_LOG(0) << "[CMSGContactCache::On_TPV2_ListPresenceHandle]" << "  new:" << expiry
                 << " rep._list[index]:" << jid << "    added";
    } else if (it->second < expiry) {
      JVT_LOG(0) << "[CMSGContactCache::On_TPV2_ListPresenceHandle]" << "  new:" << expiry
                 << " rep._list[index]:" << jid << "   updated" << "   old:" << it->second;
      it->second = expiry;
    }
    ++retSum;
  }
  JVT_LOG(1) << "[CMSGContactCache::On_TPV2_ListPresenceHandle]" << "    retSum:" << retSum;
  if (m_pHelper != nullptr) m_pHelper->On_TPV2_GetSubscribedPresenceList(reply);
}

void CMSGContactCache::PrintSubedPresenceRecord() const {
  int index = 0;
  for (const auto& [jid, expiry] : m_TPV2_SubedPresenceList) {
    JVT_LOG(0) << " [CMSGContactCache::PrintSubedPresenceRecord] Sum:"
               << static_cast<int>(m_TPV2_SubedPresenceList.size()) << "    Index:" << index++
               << " expireTime:" << expiry << " JID:" << jid;
  }
}

}  // namespace ns_orva_messager
