// Availability alerts: the user asks to be told when a buddy becomes available. Where the
// wrapper's sign-on reported that the server keeps alerts, they live there (added and removed
// through the wrapper, listed by the micro-service's fetch, which the heartbeat repeats when the
// service asks for it); otherwise they live in the local messenger database and expire 48 hours
// after they were set. The list is loaded once per sign-on, when the buddy groups are known.
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMMessengerRequests.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/xms_requests.h"

namespace ns_orva_messager {

// Named (not anonymous): the unity batches join this file with others.
namespace available_alerts {

using M = MessengerMember;

// A new alert on the server lasts a day; one added again is moved a minute past its expiry; a
// local alert lasts 48 hours.
constexpr int64_t kServerAlertHours = 24;
constexpr int64_t kAddAgainSeconds = 60;
constexpr int64_t kLocalAlertSeconds = 172800;
// A fetch whose result code leaves this remainder by 1000 asks to be fetched again.
constexpr int32_t kRetryRemainder = 490;

// The wrapper's sign-on reported that the server keeps the alerts.
bool KeptOnServer(const COrvaMessenger& messenger) {
  auto* wrapper = messenger.member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  return wrapper != nullptr && wrapper->alertsSupported() != 0;
}

// The buddy an alert may be set for: a known buddy (also one of the buddy search) that is not of
// type word 1.
COrvaBuddy* AlertBuddy(COrvaMessenger& messenger, const Jvt::CStringW& jid) {
  auto* buddy = dynamic_cast<COrvaBuddy*>(messenger.GetBuddyByJid(jid, 1, 1));
  return buddy != nullptr && buddy->IsRobot() == 0 ? buddy : nullptr;
}

// Every buddy of the messenger's buddy list, in its order (the buddy search's are not on it).
template <typename Fn>
void ForEachListedBuddy(COrvaMessengerData* data, Fn&& fn) {
  COrvaVCardMgr* buddies = data != nullptr ? data->GetVCardMgr() : nullptr;
  if (buddies == nullptr) return;
  for (int32_t i = 0;; ++i) {
    COrvaBuddy* buddy = buddies->GetAvailableAlertBuddyAt(i);
    if (buddy == nullptr) break;
    fn(buddy);
  }
}

}  // namespace available_alerts

namespace {
using M = MessengerMember;
}  // namespace

#define ALERT_LOG(level, method) JVT_LOG(level) << "[COrvaMessenger::" method "], "

int32_t COrvaMessenger::AddAvailableAlertBuddy(const Jvt::CStringW& jid) {
  using namespace available_alerts;
  ALERT_LOG(1, "AddAvailableAlertBuddy") << "add available alert, jid: " << jid;
  COrvaBuddy* buddy = AlertBuddy(*this, jid);
  if (buddy == nullptr) {
    ALERT_LOG(3, "AddAvailableAlertBuddy") << "invalid buddy jid: " << jid;
    return 0;
  }
  // The buddy's coming online is only seen while its presence is subscribed.
  TPV2_SubscribePresence({jid}, 4);

  if (KeptOnServer(*this)) {
    Jvt::Time expiry;
    if (buddy->IsAvailableAlertOn() != 0) {
      expiry = buddy->GetAvailableAlertExpiry() + Jvt::TimeDelta::FromSeconds(kAddAgainSeconds);
      ALERT_LOG(1, "AddAvailableAlertBuddy") << "add alert by same expired time again, jid: " << jid
                                             << ", expired time: " << AlertTimeInMs(expiry);
    } else {
      expiry = Jvt::Time::MM_Now() + Jvt::TimeDelta::FromHours(kServerAlertHours);
    }
    return member_as<COrvaMMXmppWrapper>(M::XmppWrapper)->AddAvailableAlertBuddy(expiry, jid);
  }

  const Jvt::CStringW expiryText =
      AlertTimeText(Jvt::Time::MM_Now() + Jvt::TimeDelta::FromSeconds(kLocalAlertSeconds));
  Jvt::Time expiry;
  if (!ParseAlertTimeText(expiryText, expiry)) {
    ALERT_LOG(3, "AddAvailableAlertBuddy") << "StringToInt64 failed";
    return 0;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || data->AddAvailableAlertBuddy(jid, expiryText) == 0) {
    ALERT_LOG(3, "AddAvailableAlertBuddy") << "add available alert to db failed, jid: " << jid
                                           << ", expired time: " << expiryText;
    return 0;
  }
  buddy->SetAvailableAlertExpiry(expiry);
  if (auto* tracker = member_as<AvailableAlertNotifier>(M::AvailableAlertNotifier))
    tracker->Queue(jid, AvailableAlertNotifier::kAlertAdded);
  return 1;
}

int32_t COrvaMessenger::RemoveAvailableAlertBuddy(const Jvt::CStringW& jid) {
  using namespace available_alerts;
  ALERT_LOG(1, "RemoveAvailableAlertBuddy") << "remove available alert, jid: " << jid;
  COrvaBuddy* buddy = AlertBuddy(*this, jid);
  if (buddy == nullptr) {
    ALERT_LOG(3, "RemoveAvailableAlertBuddy") << "invalid buddy jid: " << jid;
    return 0;
  }
  if (KeptOnServer(*this)) return member_as<COrvaMMXmppWrapper>(M::XmppWrapper)->RemoveAvailableAlertBuddy(jid);

  // The data model's removal leaves the JID's entry without an expiry.
  AvailableAlertEntry_s entry;
  entry.jid = jid;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || data->UpdateAvailableAlertBuddy(entry) == 0) {
    ALERT_LOG(3, "RemoveAvailableAlertBuddy") << "remove available alert from db failed, jid: " << jid;
    return 0;
  }
  buddy->SetAvailableAlertExpiry(Jvt::Time());
  if (auto* tracker = member_as<AvailableAlertNotifier>(M::AvailableAlertNotifier))
    tracker->Queue(jid, AvailableAlertNotifier::kAlertRemoved);
  return 1;
}

int32_t COrvaMessenger::QueryAvailableAlertBuddyAll(std::set<Jvt::CStringW>& outJids) {
  ALERT_LOG(1, "QueryAvailableAlertBuddyAll") << "query alerted buddys";
  available_alerts::ForEachListedBuddy(member_as<COrvaMessengerData>(M::MessengerData), [&outJids](COrvaBuddy* buddy) {
    if (buddy->IsAvailableAlertOn() == 0) return;
    outJids.insert(buddy->GetJid());
    ALERT_LOG(1, "QueryAvailableAlertBuddyAll") << "alerted buddy jid:" << buddy->GetJid();
  });
  return 1;
}

void COrvaMessenger::SyncAvailableAlertBuddyList() {
  using namespace available_alerts;
  if (m_alertRetry.listSynced != 0) return;
  const bool onServer = KeptOnServer(*this);
  ALERT_LOG(1, "SyncAvailableAlertBuddyList") << "xmpp enable available alert:" << (onServer ? 1 : 0);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);

  if (onServer) {
    Jvt::CStringW requestId;
    if (MicroService_QueryAvailableAlert(requestId, data != nullptr ? data->GetMyJID() : Jvt::CStringW()) == 0) {
      // The list stays unsynced: the next buddy-group result asks again.
      ALERT_LOG(3, "SyncAvailableAlertBuddyList") << "xms MicroService_FetchAvailableAlert failed";
      return;
    }
    if (auto* tracker = member_as<AvailableAlertNotifier>(M::AvailableAlertNotifier)) tracker->SetFetchReqId(requestId);
    m_alertRetry.listSynced = 1;
    return;
  }

  std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> stored;
  if (data == nullptr || !data->QueryAvailableAlertBuddyAll(stored)) {
    ALERT_LOG(3, "SyncAvailableAlertBuddyList") << "db data QueryAvailableAlertBuddyAll failed";
    return;
  }
  const Jvt::Time now = Jvt::Time::MM_Now();
  for (const auto& [jid, expiryText] : stored) {
    if (jid.IsEmpty() || expiryText.IsEmpty()) continue;
    Jvt::Time expiry;
    if (!ParseAlertTimeText(expiryText, expiry)) {
      ALERT_LOG(3, "SyncAvailableAlertBuddyList") << "Int64ToString failed";
      continue;
    }
    if (!(now > expiry)) {
      auto* buddy = dynamic_cast<COrvaBuddy*>(GetBuddyByJid(jid, 1, 1));
      if (buddy == nullptr) continue;
      ALERT_LOG(1, "SyncAvailableAlertBuddyList") << "add available alert, jid:" << jid
                                                  << ", expired time:" << AlertTimeInMs(expiry);
      buddy->SetAvailableAlertExpiry(expiry);
    } else {
      ALERT_LOG(1, "SyncAvailableAlertBuddyList") << "remove expired alert from db, buddy:" << jid;
      AvailableAlertEntry_s entry;
      entry.jid = jid;
      data->UpdateAvailableAlertBuddy(entry);
    }
  }
  if (m_pUI != nullptr) m_pUI->UI_Slot150();
  m_alertRetry.listSynced = 1;
}

void COrvaMessenger::ClearAvailableAlertList() {
  ALERT_LOG(1, "ClearAvailableAlertList") << "clear available alert setting";
  available_alerts::ForEachListedBuddy(member_as<COrvaMessengerData>(M::MessengerData), [](COrvaBuddy* buddy) {
    if (buddy->IsAvailableAlertOn() != 0) buddy->SetAvailableAlertExpiry(Jvt::Time());
  });
}

int32_t COrvaMessenger::MicroService_QueryAvailableAlert(Jvt::CStringW& outRequestId, const Jvt::CStringW& jid) {
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  KV_webservice::IKVWebServiceRequestRunner* module = ws != nullptr ? ws->GetRequestRunner() : nullptr;
  if (module == nullptr) {
    JVT_LOG(3) << "[COrvaMessenger::MicroService_QueryAvailableAlert] GetKVWebService failed";
    return 0;
  }
  auto* request = new XMS_QueryAvailableAlertRequest(this);
  request->jid = jid;
  if (module->RunRequest(request, 1) != 0) {
    // The module owns the request from here; only its id is read.
    JVT_LOG(1) << "[COrvaMessenger::MicroService_QueryAvailableAlert] Emit request:" << request->requestId
               << ", jid:" << jid;
    outRequestId = request->requestId;
    return 1;
  }
  JVT_LOG(3) << "[COrvaMessenger::MicroService_QueryAvailableAlert] Failed to emit request:" << request->requestId
             << ", jid:" << jid;
  delete request;
  return 0;
}

void COrvaMessenger::MicroService_OnFetchAvailableAlert(KV_webservice::XMS_FetchAvailableAlert* request) {
  std::unique_ptr<KV_webservice::XMS_FetchAvailableAlert> owned(request);
  if (request == nullptr) return;
  ALERT_LOG(1, "MicroService_OnFetchAvailableAlert")
      << "reqID:" << request->requestId << ", return code:" << request->resultCode
      << ", xms error:" << request->xmsError << ", fetch result" << request->value;
  auto* tracker = member_as<AvailableAlertNotifier>(M::AvailableAlertNotifier);
  if (tracker == nullptr || tracker->GetFetchReqId() != request->requestId) {
    ALERT_LOG(3, "MicroService_OnFetchAvailableAlert") << "unmatch xms reqID";
    return;
  }
  m_alertRetry.resultTime = Jvt::Time::Now();
  m_alertRetry.wanted = request->resultCode % 1000 == available_alerts::kRetryRemainder ? 1 : 0;
  std::vector<AvailableAlertEntry_s> alerts;
  int32_t failed = 1;
  if (request->resultCode == 0 && request->value == 0) {
    failed = 0;
    alerts.reserve(request->alerts.size());
    for (const KV_webservice::XMSAvailableAlertItem_s& item : request->alerts) {
      AvailableAlertEntry_s entry;
      entry.jid = item.jid;
      entry.expiryText = item.expiryText;
      alerts.push_back(std::move(entry));
    }
  }
  OnQueryAvailableAlertBuddyAll(alerts, failed);
}

#undef ALERT_LOG

}  // namespace ns_orva_messager
