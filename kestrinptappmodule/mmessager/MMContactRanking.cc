#include "kestrinptappmodule/mmessager/MMContactRanking.h"

#include <algorithm>

#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

constexpr int64_t kFlushAfterUs = 300LL * 1000 * 1000;

uint32_t Count(int32_t v) { return static_cast<uint32_t>(v); }

}  // namespace

uint32_t CountScore(uint32_t n, uint32_t a, uint32_t b) {
  if (n < 10) return a * n;
  if (n <= 100) return 10u * a + b * (n - 10u);
  return 10u * a + 90u * b + 10u * (n - 100u);
}

uint32_t ContactCacheEntry_s::CalcScore() {
  uint32_t s = 0;
  if (info.IsFriend != 0) s += 15000u;
  if (info.HasSharedBG != 0) s += 8000u;
  s += CountScore(Count(info.sentOneToOne), 300, 30);
  s += CountScore(Count(info.recvOneToOne), 300, 30);
  s += CountScore(Count(info.sentGroup), 100, 10);
  s += CountScore(Count(info.recvGroup), 100, 10);
  s += 500u * (3u * Count(info.SharedMUC) + 2u * Count(info.vcardRequests) +
               Count(info.presenceRequests));
  score = s;
  return s;
}

FriendshipActionBuffer::FriendshipActionBuffer() {
  JVT_LOG(1) << "ns_orva_messager::FriendshipActionBuffer::FriendshipActionBuffer" << " -this-:"
             << static_cast<const void*>(this);
}

FriendshipActionBuffer::~FriendshipActionBuffer() {
  JVT_LOG(1) << "ns_orva_messager::FriendshipActionBuffer::~FriendshipActionBuffer" << " -this-:"
             << static_cast<const void*>(this);
}

void FriendshipActionBuffer::Add(const FriendshipAction_s& action) {
  m_actions[action.jid] = action;
  ++m_actionCount;
}

bool FriendshipActionBuffer::IsFlushDue() {
  const Jvt::Time now = Jvt::Time::Now();
  if (m_flushTimer.is_null()) {
    m_flushTimer = now;
    return false;
  }
  if (m_flushTimer > now) return true;
  return (now - m_flushTimer).InMicroseconds() >= kFlushAfterUs;
}

void FriendshipActionBuffer::Reset() {
  m_flushTimer = Jvt::Time();
  m_actions.clear();
  m_actionCount = 0;
}

// --- the cache's side: entries, counters, events and ranking -------------------------------

void CMSGContactCache::AddContactCacheEntry(const Jvt::CStringW& jid,
                                            const orva_data::FriendshipInfo_s& info) {
  if (jid.IsEmpty() || m_contactEntries.count(jid) != 0) return;
  ContactCacheEntry_s entry;
  entry.info = info;
  entry.CalcScore();
  m_contactEntries.emplace(jid, entry);
}

CMSGContactCache::Lookup_s CMSGContactCache::IncMessageCounter(const Jvt::CStringW& jid,
                                                               int32_t isRecv, int32_t isMUC) {
  Lookup_s r;
  auto it = m_contactEntries.find(jid);
  if (it == m_contactEntries.end()) return r;
  orva_data::FriendshipInfo_s& info = it->second.info;
  if (isMUC == 0) {
    ++(isRecv == 0 ? info.sentOneToOne : info.recvOneToOne);
  } else {
    ++(isRecv == 0 ? info.sentGroup : info.recvGroup);
  }
  it->second.CalcScore();
  r.found = r.changed = true;
  r.info = info;
  return r;
}

CMSGContactCache::Lookup_s CMSGContactCache::IncRequestCounter(const Jvt::CStringW& jid,
                                                               int32_t type) {
  Lookup_s r;
  auto it = m_contactEntries.find(jid);
  if (it == m_contactEntries.end()) return r;
  orva_data::FriendshipInfo_s& info = it->second.info;
  if (type == 1) ++info.presenceRequests;
  if (type == 2) ++info.vcardRequests;
  it->second.CalcScore();
  r.found = r.changed = true;
  r.info = info;
  return r;
}

// A relation that appears is taken at once; one that goes away only marks the entry, which keeps
// its bonus until a ranking reads fresh facts.
CMSGContactCache::Lookup_s CMSGContactCache::SetFriendFlag(const Jvt::CStringW& jid, int32_t op) {
  Lookup_s r;
  auto it = m_contactEntries.find(jid);
  if (it == m_contactEntries.end()) return r;
  orva_data::FriendshipInfo_s& info = it->second.info;
  bool set = false;
  if (op == 1 && info.IsFriend == 0) {
    info.IsFriend = 1;
    it->second.CalcScore();
    set = true;
  } else if (op != 1 && info.IsFriend != 0) {
    info.refresh = 1;
  }
  r.found = true;
  r.changed = set || info.refresh == 1;
  r.info = info;
  return r;
}

CMSGContactCache::Lookup_s CMSGContactCache::SetSharedGroupFlag(const Jvt::CStringW& jid,
                                                                int32_t op) {
  Lookup_s r;
  auto it = m_contactEntries.find(jid);
  if (it == m_contactEntries.end()) return r;
  orva_data::FriendshipInfo_s& info = it->second.info;
  bool set = false;
  if (op == 1 && info.HasSharedBG == 0) {
    info.HasSharedBG = 1;
    it->second.CalcScore();
    set = true;
  } else if (op != 1 && info.HasSharedBG != 0) {
    info.refresh = 1;
  }
  r.found = true;
  r.changed = set || info.refresh == 1;
  r.info = info;
  return r;
}

CMSGContactCache::Lookup_s CMSGContactCache::ChangeSharedMUCCount(const Jvt::CStringW& jid,
                                                                  int32_t op) {
  Lookup_s r;
  auto it = m_contactEntries.find(jid);
  if (it == m_contactEntries.end()) return r;
  orva_data::FriendshipInfo_s& info = it->second.info;
  if (op == 1) {
    ++info.SharedMUC;
  } else if (info.SharedMUC > 0) {
    --info.SharedMUC;
  }
  it->second.CalcScore();
  r.found = r.changed = true;
  r.info = info;
  return r;
}

void CMSGContactCache::ReportRelationChange(const Jvt::CStringW& jid, const Lookup_s& r) {
  if (r.changed && m_pHelper != nullptr) m_pHelper->OnContactCacheEntryChanged(jid, r.info, 0, 0);
}

void CMSGContactCache::IncUserMessageCount(const Jvt::CStringW& jid, int32_t isRecv,
                                           int32_t isMUC) {
  JVT_LOG(1) << "[CMSGContactCache::IncUserMessageCount] JID:" << jid << " IsRecv:" << isRecv
             << " IsMUC:" << isMUC;
  if (m_pHelper == nullptr) return;
  Lookup_s r = IncMessageCounter(jid, isRecv, isMUC);
  if (!r.found) {
    orva_data::FriendshipInfo_s info;
    if (m_pHelper->GetBuddyStaticFriendshipInfo(jid, info) == 0) return;
    AddContactCacheEntry(jid, info);
    r = IncMessageCounter(jid, isRecv, isMUC);
    if (r.found) m_pHelper->OnContactCacheEntryChanged(jid, r.info, 1, 1);
    return;
  }
  m_pHelper->OnContactCacheEntryChanged(jid, r.info, 0, 1);
}

void CMSGContactCache::IncUserRequestCount(const Jvt::CStringW& jid, int32_t type) {
  if (m_pHelper == nullptr) return;
  Lookup_s r = IncRequestCounter(jid, type);
  if (!r.found) {
    orva_data::FriendshipInfo_s info;
    if (m_pHelper->GetBuddyStaticFriendshipInfo(jid, info) == 0) return;
    AddContactCacheEntry(jid, info);
    r = IncRequestCounter(jid, type);
    if (r.found) m_pHelper->OnContactCacheEntryChanged(jid, r.info, 1, 1);
    return;
  }
  m_pHelper->OnContactCacheEntryChanged(jid, r.info, 0, 1);
}

void CMSGContactCache::OnUserBeFriends(const Jvt::CStringW& jid, int32_t op) {
  JVT_LOG(1) << "[CMSGContactCache::OnUserBeFriends] JID:" << jid << " op:" << op;
  ReportRelationChange(jid, SetFriendFlag(jid, op));
}

void CMSGContactCache::OnUserBeSharedGroupContact(const Jvt::CStringW& jid, int32_t op) {
  JVT_LOG(1) << "[CMSGContactCache::OnUserBeSharedGroupContact] JID:" << jid << " op:" << op;
  ReportRelationChange(jid, SetSharedGroupFlag(jid, op));
}

void CMSGContactCache::OnUserSharedMUCChanged(const Jvt::CStringW& jid, int32_t op) {
  JVT_LOG(1) << "[CMSGContactCache::OnUserBeSharedGroupContact] JID:" << jid << " op:" << op;
  ReportRelationChange(jid, ChangeSharedMUCCount(jid, op));
}

void CMSGContactCache::RankContacts(const std::vector<Jvt::CStringW>& jids,
                                    std::vector<Jvt::CStringW>& outRanked,
                                    std::vector<Jvt::CStringW>& outUnranked) {
  if (m_pHelper == nullptr) return;
  outRanked.clear();
  outUnranked.clear();
  for (const Jvt::CStringW& jid : jids) {
    if (jid.IsEmpty()) continue;
    auto it = m_contactEntries.find(jid);
    if (it == m_contactEntries.end()) {
      orva_data::FriendshipInfo_s info;
      if (m_pHelper->GetBuddyStaticFriendshipInfo(jid, info) != 0) {
        AddContactCacheEntry(jid, info);
        m_pHelper->OnContactCacheEntryChanged(jid, info, 1, 0);
        outRanked.push_back(jid);
      } else {
        outUnranked.push_back(jid);
      }
      continue;
    }
    if (it->second.info.refresh == 1) {
      orva_data::FriendshipInfo_s fresh;
      if (m_pHelper->GetBuddyStaticFriendshipInfo(jid, fresh) != 0) {
        // The helper may have changed the map through a callback; look the entry up again.
        auto again = m_contactEntries.find(jid);
        if (again != m_contactEntries.end()) {
          orva_data::FriendshipInfo_s& info = again->second.info;
          info.IsFriend = fresh.IsFriend;
          info.HasSharedBG = fresh.HasSharedBG;
          info.SharedMUC = fresh.SharedMUC;
          info.refresh = 0;
          again->second.CalcScore();
          m_pHelper->OnContactCacheEntryChanged(jid, info, 0, 0);
        }
      }
    }
    outRanked.push_back(jid);
  }
  std::stable_sort(outRanked.begin(), outRanked.end(),
                   [this](const Jvt::CStringW& a, const Jvt::CStringW& b) {
                     return CompareContactRank(a, b);
                   });
}

bool CMSGContactCache::CompareContactRank(const Jvt::CStringW& a, const Jvt::CStringW& b) const {
  auto ia = m_contactEntries.find(a);
  if (ia == m_contactEntries.end()) return false;
  auto ib = m_contactEntries.find(b);
  if (ib == m_contactEntries.end()) return true;
  return ia->second.score > ib->second.score;
}

void CMSGContactCache::RestoreContactEntries(
    const std::map<Jvt::CStringW, orva_data::FriendshipInfo_s>& stored) {
  for (const auto& [jid, info] : stored) AddContactCacheEntry(jid, info);
}

}  // namespace ns_orva_messager
