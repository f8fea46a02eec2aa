// Housekeeping of temporary presence on the messenger's heart-beat: subscribe requests that never
// got an answer are given up, the client's own suspension ends, subscriptions close to their
// expiry are dropped and reported, the server's list is fetched once after a connect; and the
// presence self-test that drives the subscribe operations over a configured list of JIDs.
#include <algorithm>

#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "outside/jvt/jvt_log.h"
#include "util/start.h"

namespace ns_orva_messager {
namespace {

constexpr int64_t kSubingCheckSeconds = 15;
constexpr int64_t kSuspendSeconds = 30;
constexpr int64_t kSubedCheckSeconds = 30;
constexpr int64_t kReminderSeconds = 60;
constexpr int64_t kListAfterConnectMs = 60000;
constexpr int64_t kDefaultTTLSeconds = 301;

int64_t NowSeconds() { return static_cast<int64_t>(Jvt::Time::MM_Now().ToTimeT()); }

// When each self-test action last ran: list, subscribe, contacts query, unsubscribe. Shared by
// every cache of the process, so two caches do not double the test load.
int64_t g_testListTime = 0;
int64_t g_testSubscribeTime = 0;
int64_t g_testQueryTime = 0;
int64_t g_testUnsubscribeTime = 0;

// The test JIDs at indices 0, step, 2 x step, ... with step = base + (random modulo base).
std::vector<Jvt::CStringW> PickEvery(const std::vector<Jvt::CStringW>& jids, int32_t base) {
  std::vector<Jvt::CStringW> out;
  if (base <= 0) return out;
  const size_t step = static_cast<size_t>(base + tqn::q_rand() % base);
  for (size_t i = 0; i < jids.size(); i += step) out.push_back(jids[i]);
  return out;
}

bool Due(int64_t& last, int64_t now, int32_t interval) {
  if (now - last <= interval) return false;
  last = now;
  return true;
}

}  // namespace

void CMSGContactCache::ResetSelfTestTimesForTesting() {
  g_testListTime = g_testSubscribeTime = g_testQueryTime = g_testUnsubscribeTime = 0;
}

int64_t CMSGContactCache::TPV2_GetCurSubingPresenceTimeOutDuration() const {
  int64_t duration = 30;
  if (m_SubingPresenceFailedTimes >= 3) {
    const int64_t ttl = std::max(m_PresenceTTLBasedSeconds, kDefaultTTLSeconds);
    duration = std::min(m_SubingPresenceFailedTimes * 300 - 870, 6 * ttl);
  }
  JVT_LOG(1) << "[CMSGContactCache::TPV2_GetCurSubingPresenceTimeOutDuration()] fail times:"
             << m_SubingPresenceFailedTimes << "  curTimeOutDuration:" << duration
             << "    m_PresenceTTLBasedSeconds:" << m_PresenceTTLBasedSeconds;
  return duration;
}

void CMSGContactCache::SubingPresenceStatusHeartBeat(int64_t now) {
  if (now - m_SubingPresenceLastCheckTime < kSubingCheckSeconds) return;
  m_SubingPresenceLastCheckTime = now;
  const int64_t timeout = TPV2_GetCurSubingPresenceTimeOutDuration();
  std::vector<Jvt::CStringW> timedOut;
  for (auto it = m_tmpPresenceRequests.begin(); it != m_tmpPresenceRequests.end();) {
    const TmpPresenceReq_s& request = it->second;
    const int64_t offset = now - request.sendTime;
    if (request.action != Action_Subscribe || offset < timeout ||
        now - m_SubingPresenceLastFailTime < timeout) {
      ++it;
      continue;
    }
    JVT_LOG(1) << "[CMSGContactCache::SubingPresenceStatusHeartBeat] m_tmpPresenceRequests.size:"
               << static_cast<int>(m_tmpPresenceRequests.size())
               << " timeoutlist size:" << static_cast<int>(timedOut.size())
               << " TimeBaseLine:" << now << "  _ReqSubStartTime:" << request.sendTime
               << " offset:" << offset << " curSubingTimeOutDuration:" << timeout
               << " JIDs Size:" << static_cast<int>(request._jids.size())
               << "    reqId:" << it->first;
    for (const Jvt::CStringW& jid : request._jids) {
      if (std::find(timedOut.begin(), timedOut.end(), jid) == timedOut.end()) {
        timedOut.push_back(jid);
      }
    }
    it = m_tmpPresenceRequests.erase(it);
  }
  if (timedOut.empty() || m_pHelper == nullptr) return;
  JVT_LOG(1) << "[CMSGContactCache::SubingPresenceStatusHeartBeat] size:"
             << static_cast<int>(timedOut.size())
             << "  m_SubingPresenceFailedTimes:" << m_SubingPresenceFailedTimes;
  ++m_SubingPresenceFailedTimes;
  m_SubingPresenceLastFailTime = NowSeconds();
  m_pHelper->On_TPV2_SubPresenceStatusHandle(timedOut, PresenceStatus_SubTimedOut);
}

void CMSGContactCache::SubSuspendStatusHeartBeat(int64_t now) {
  if (m_SubPresenceStatus != 2) return;
  const int64_t offset = now - m_SubSuspendStartTime;
  if (offset < kSuspendSeconds) return;
  m_SubPresenceStatus = 1;
  if (m_pHelper != nullptr) m_pHelper->On_TPV2_SubPresenceStatusHandle({}, PresenceStatus_SubResumed);
}

void CMSGContactCache::SubedPresenceStatusHeartBeat(int64_t now,
                                                    std::vector<Jvt::CStringW>& outExpired) {
  outExpired.clear();
  if (m_SubPresenceStatus != 1 || m_XmppConnectResult != 0) return;
  const int64_t offset = now - m_SubedPresenceLastCheckTime;
  if (offset < kSubedCheckSeconds) return;
  JVT_LOG(1) << "[CMSGContactCache::SubedPresenceStatusHeartBeat]"
             << "   m_TPV2_SubedPresenceList.size():"
             << static_cast<int>(m_TPV2_SubedPresenceList.size())
             << "   m_PresenceTTLBasedSeconds:" << m_PresenceTTLBasedSeconds
             << "  offset:" << offset << "   curMMTime:" << now
             << "   m_SubedPresenceLastCheckTime:" << m_SubedPresenceLastCheckTime;
  m_SubedPresenceLastCheckTime = now;
  int index = 0;
  for (auto it = m_TPV2_SubedPresenceList.begin(); it != m_TPV2_SubedPresenceList.end();) {
    const int64_t leave = it->second / 1000 - now;
    if (leave >= kReminderSeconds) {
      ++it;
      continue;
    }
    JVT_LOG(0) << "[CMSGContactCache::SubedPresenceStatusHeartBeat] unsubscribed"
               << "  jid:" << it->first << "    Index:" << index++
               << "  ReminderTime:" << kReminderSeconds << " leaveTime:" << leave
               << "   curMMTime:" << now << "  expireTime:" << it->second;
    outExpired.push_back(it->first);
    it = m_TPV2_SubedPresenceList.erase(it);
  }
  JVT_LOG(0) << "[CMSGContactCache::SubedPresenceStatusHeartBeat] reminderExpireSum:" << index
             << "   expiredContacts.size:" << static_cast<int>(outExpired.size());
}

void CMSGContactCache::TPV2_CheckListAfterConnect() {
  if (m_ConnectedTime.is_null()) return;
  const int64_t elapsedMs =
      Jvt::Time::MM_Now().ToInternalValue() / 1000 - m_ConnectedTime.ToInternalValue() / 1000;
  if (elapsedMs <= kListAfterConnectMs && elapsedMs >= 0) return;
  m_ConnectedTime = Jvt::Time();
  TPV2_GetSubscribedPresenceList();
}

void CMSGContactCache::TPV2_SetTestConfig(const std::vector<Jvt::CStringW>& jids,
                                          const PresenceSelfTestConfig_s& config) {
  m_testJids.clear();
  for (const Jvt::CStringW& jid : jids) {
    if (!jid.IsEmpty()) m_testJids.push_back(jid);
  }
  const PresenceSelfTestConfig_s defaults;
  for (size_t i = 0; i < std::size(m_testConfig.values); ++i) {
    m_testConfig.values[i] = std::max(defaults.values[i], config.values[i]);
  }
}

void CMSGContactCache::TPV2_TestHeartBeat() {
  const int32_t* s = m_testConfig.values;
  if (m_testJids.empty() || s[0] == 0 || s[1] == 0 || s[3] == 0 || s[4] == 0) return;
  const int64_t now = NowSeconds();
  if (Due(g_testListTime, now, s[0])) TPV2_GetSubscribedPresenceList();
  if (Due(g_testSubscribeTime, now, s[3])) {
    for (int round = 0; round < 2; ++round) {
      const std::vector<Jvt::CStringW> picked = PickEvery(m_testJids, s[5]);
      if (!picked.empty()) TPV2_SubscribePresence(picked, 8866);
    }
  }
  if (Due(g_testQueryTime, now, s[1])) {
    std::vector<Jvt::CStringW> queried;
    Jvt::CStringW requestId;
    TPV2_GetContactsPresence(PickEvery(m_testJids, s[2]), queried, requestId);
  }
  if (Due(g_testUnsubscribeTime, now, s[6])) TPV2_UnsubscribePresence(PickEvery(m_testJids, s[7]));
}

}  // namespace ns_orva_messager
