// The messenger's heartbeat: everything periodic of the messenger runs from the application's
// 100 ms idle tick, in one fixed order, each step with its own stamp. A step that finds its stamp
// unset runs at once and arms it. Steps that compare times treat a stamp in the future as due,
// except the deferred store, the metrics submission and the transfer progress, which wait.
// File shares have no time-out here: a share's record waits for the service's answer and leaves
// the tracker with it (or at sign-off).
#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"
#include "kestrinptappmodule/mmessager/MMUcsWrapper.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

constexpr int64_t kDeferredStoreWaitSeconds = 2;       // whole seconds after the sign-in
constexpr int32_t kMaxAlertQueries = 3;
constexpr int64_t kAlertQueryGapSeconds = 30;
constexpr int64_t kSessionSortWaitMs = 3000;
constexpr int64_t kProgressGapMs = 1000;
constexpr int64_t kSendFailedRefreshSeconds = 10;

}  // namespace

Jvt::Time COrvaMessenger::MarkSessionsForSort() {
  if (m_sessionSortTime.is_null()) m_sessionSortTime = Jvt::Time::Now();
  return m_sessionSortTime;
}

void COrvaMessenger::HeartBeat() {
  // 1. Nothing runs before the IM data knows who I am.
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  const Jvt::CStringW myJid = data->GetMyJID();
  if (myJid.IsEmpty()) return;

  // 2. The wrappers' upkeep: the contact-service wrapper syncs the groups a push named.
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (wrapper != nullptr) wrapper->HeartBeat();
  if (auto* ucs = member_as<COrvaUcsWrapper>(M::UcsWrapper)) ucs->HeartBeat();

  // 3. The automatic download requests.
  const Jvt::Time now = Jvt::Time::Now();
  if (auto* autoRequests = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper)) autoRequests->OnHeartBeat(now);

  // 4. The saved-session and block lists.
  SyncSavedSessionsTick(now);
  SyncBlockListTick(now);

  // 5. A metrics cache that passed midnight.
  if (m_pMetricsBroker != nullptr) m_pMetricsBroker->CacheMsgMetrics();

  // 6. Retention.
  FetchMsgEraseTimeTick();
  DeleteOutdatedHistoryTick();

  // 7. Presence expiry, then the contact cache's timer.
  CheckWillExpirePresence();
  ContactCacheTimerTick();

  // 8. Recent chats.
  RecentChatsHeartbeat();

  // 9. The deferred store, once more than 2 whole seconds have passed since the sign-in (an
  // unset or future sign-in time waits); then the availability-alert query a fetch result of
  // this sign-on's list asked to repeat: at most 3 times, 30 seconds apart (a result time in the
  // future is due).
  if (!m_loginTime.is_null()) {
    const int64_t sinceSignIn = (now - m_loginTime).InSeconds();
    if (now >= m_loginTime && sinceSignIn > kDeferredStoreWaitSeconds) RunIMDataDeferredStore();
  }
  if (wrapper != nullptr && wrapper->alertsSupported() != 0 && m_alertRetry.listSynced != 0 &&
      m_alertRetry.wanted != 0 && !m_alertRetry.resultTime.is_null() && m_alertRetry.count < kMaxAlertQueries) {
    const Jvt::TimeDelta since = now - m_alertRetry.resultTime;
    if (since.InMicroseconds() < 0 || since.InSeconds() >= kAlertQueryGapSeconds) {
      Jvt::CStringW requestId;
      if (MicroService_QueryAvailableAlert(requestId, myJid) != 0) {
        if (auto* alerts = member_as<AvailableAlertNotifier>(M::AvailableAlertNotifier)) alerts->SetFetchReqId(requestId);
      }
      // Counted whether or not the query went out, so a failing service is not asked forever.
      m_alertRetry.wanted = 0;
      ++m_alertRetry.count;
    }
  }

  // 10. The end-to-end context, then the messages waiting for their decryption that timed out.
  auto* e2e = member_as<CMSGE2EContext>(M::E2EContext);
  if (e2e != nullptr) e2e->HeartBeat();
  E2Ev2_SweepDecodingQueue(now);
  TickAddonCommands(now);

  // 11. The sync services, only while connected.
  const bool connected = wrapper != nullptr && wrapper->IsXmppConnected() != 0;
  if (connected) {
    if (auto* hub = member_as<SyncableServiceHub>(M::SyncableServiceHub)) hub->TickAll();
  }

  // 12. The session sort: more than 3,000 ms after the mark, or at once for a mark in the
  // future.
  if (!m_sessionSortTime.is_null()) {
    const int64_t sinceMark = (now - m_sessionSortTime).InMilliseconds();
    if (now < m_sessionSortTime || sinceMark > kSessionSortWaitMs) {
      m_sessionSortTime = Jvt::Time();
      int32_t changed = 0;
      data->SortSessions(&changed, m_pUtil != nullptr ? m_pUtil->MM_GetNotificationSettingMgr() : nullptr);
      if (changed != 0 && m_pUI != nullptr) m_pUI->Indicate_SessionListSorted();
    }
  }

  // 13. Metrics, on the service's clock as the stamp is: more than the interval after the last
  // submission, while connected; a negative elapsed time (a clock set back) does not submit.
  if (!m_metricsTime.is_null() && connected && m_pMetricsBroker != nullptr) {
    const Jvt::Time serviceNow = Jvt::Time::MM_Now();
    const Jvt::TimeDelta elapsed = serviceNow - m_metricsTime;
    if (elapsed.InMicroseconds() >= 0 && elapsed > Jvt::TimeDelta::FromSeconds(m_metricsInterval)) {
      m_metricsTime = serviceNow;
      data->SetSavedMetricsTime(serviceNow.ToInternalValue());
      m_pMetricsBroker->SubmitMetricsDataIfNeeded();
      m_metricsInterval = DrawMetricsInterval();
    }
  }

  // 14. The auto-accept group.
  if (CMessengerBuddyGroup* autoAccept = data->GetAutoAcceptBuddyGroup(0)) {
    if (autoAccept->GetBuddyCount() == 0) JVT_LOG(1) << "[COrvaMessenger::HeartBeat] no AutoAcceptBuddies.";
  }

  // 15. Transfer progress, at most once per 1,000 ms of monotonic time (a negative difference
  // waits).
  const Jvt::TimeTicks ticks = Jvt::TimeTicks::Now();
  if (m_progressTicks == Jvt::TimeTicks() || (ticks - m_progressTicks).InMilliseconds() >= kProgressGapMs) {
    m_progressTicks = ticks;
    if (auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager)) transfers->PumpProgress(this);
  }

  // 16. The end-to-end automatic sign-off.
  if (e2e != nullptr && GetProfileOption10000000() != 0 && e2e->NeedSignOffNow(now)) {
    if (m_pUI != nullptr) m_pUI->Indicate_E2EAutoSignOff();
  }

  // 17. The IM data's heartbeat stamp.
  data->SetHeartbeatTime(now.ToInternalValue());

  // 18. Availability-alert notices for the user interface.
  if (auto* alerts = member_as<AvailableAlertNotifier>(M::AvailableAlertNotifier)) alerts->Flush(m_pUI);

  // 19. The send-failed map may be read again every 10 seconds (a time in the future is due).
  if (m_sendFailedRefreshTime.is_null() || now < m_sendFailedRefreshTime ||
      (now - m_sendFailedRefreshTime).InSeconds() >= kSendFailedRefreshSeconds) {
    m_sendFailedRefreshFlag = 1;
    m_sendFailedRefreshTime = now;
  }

  // 20. The queue of pending group-info syncs.
  if (IsPendingSyncGroupInfoDue()) HandlePendingSyncGroupInfoList();
}

}  // namespace ns_orva_messager
