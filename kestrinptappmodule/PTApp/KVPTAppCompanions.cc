// The messenger's companions after sign-in (one wiring step each) and the two timed checks that
// switch the messenger's presence into and out of do-not-disturb by the notification settings.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/mmessager/FileManagers.h"
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/UnsupportMessage/UnsupportMessageMgrImpl.h"
#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "kestrinptappmodule/search/SearchMgr.h"
#include "kestrinptappmodule/sync/CallSyncService.h"
#include "kestrinptappmodule/syncgroupmember/SyncGroupMember.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/mark_web.h"
#include "outside/jvt/jvt_time.h"

namespace {

using ns_orva_messager::MessengerMember;

// Both timed checks single these states out: CheckIfTurnToDND leaves a messenger in either of them
// alone, and CheckIfTurnOffDND acts only when the presence is do-not-disturb.
constexpr int32_t kPresenceOffline = 0;
constexpr int32_t kPresenceDND = 4;
// Microseconds of the monotonic ticks.
constexpr int64_t kCheckInterval = 10 * 1000 * 1000;
// Both checks share this limit through m_lastPresenceChangeTime, so a switch in one direction also
// holds back the next switch in the other. After a change at 0 s, a check at 10 s may run its
// tests again, but the presence stays as it is until 20 s have passed.
constexpr int64_t kPresenceChangeInterval = 20 * 1000 * 1000;

int64_t NowTicks() { return Jvt::TimeTicks::Now().ToInternalValue(); }

// A stamp of 0 is "never"; a stamp ahead of now (a restarted tick source) counts as expired.
bool Within(int64_t stamp, int64_t now, int64_t interval) {
  // With the 10 s interval, a stamp of 5,000,000 is still within at 14,999,999 and has expired at
  // 15,000,000, because the upper bound is excluded. Without the test now >= stamp, a stamp ahead
  // of now would give a negative difference, which is also below the interval, and would block the
  // check until the ticks caught up.
  return stamp != 0 && now >= stamp && now - stamp < interval;
}

}  // namespace

// ---- wiring ----

int CKVPTApp::FileContentModeOf(const KV_webservice::LoginFeatureHolder& record) {
  // Mode 2 needs all three conditions together; if one fails, the mode is 1. Only the top bit of
  // the low byte of values2[0] counts: 0x81 passes the mask, 0x7F does not.
  return record.flag != 0 && record.features.values1[0] != 0 &&
                 (record.features.values2[0] & 0x80) != 0
             ? 2
             : 1;
}

void CKVPTApp::ConfigureFileContentMgr(const KV_webservice::LoginFeatureHolder& record) {
  if (m_fileContentMgr == nullptr) return;
  m_fileContentMgr->Init();
  m_fileContentMgr->SetMode(FileContentModeOf(record));
}

// Wires both directions between the sticker manager and the messenger. The manager is initialised
// even without a messenger, but then gets no delegate and joins no sync hub.
void CKVPTApp::ConfigurePrivateStickerMgr() {
  if (m_privateStickerMgr == nullptr) return;
  m_privateStickerMgr->Init(m_fileContentMgr);
  if (m_messenger != nullptr) {
    // The messenger starts the manager's web requests; its sticker responses go back to the
    // manager's StickerOperationCallBack part.
    m_privateStickerMgr->SetOperationDelegate(m_messenger);
    m_messenger->SetPrivateStickerListener(m_privateStickerMgr->GetOperationCallBack());
    // The service comes back as a void pointer, so the cast below adjusts nothing: the address has
    // to be that of the SyncableService part itself, not of the object around it.
    if (void* service = m_privateStickerMgr->GetSyncService()) {
      m_messenger->RegisterSyncableService(static_cast<ns_orva_syncer::SyncableService*>(service));
    }
    // The cloud-drive manager is the messenger's member (its factory makes and connects it); the
    // "uic" launch command hands the drive's answer to it.
    if (void* drive = m_messenger->member(MessengerMember::FileIntegrationMgr)) {
      m_fileIntegrationMgr = static_cast<ns_orva_messager::CFileIntegrationMgr*>(drive);
    }
  }
}

void CKVPTApp::ConfigureMessengerSyncService() {
  if (m_messenger == nullptr) return;
  // The mark manager of this sign-in binds its service to the messenger database, the module's
  // request queue and its mark interface (the module outlives the messenger).
  auto* unread = m_messenger->member_as<ns_orva_messager::UnreadDataAdaptorImpl>(MessengerMember::UnreadDataAdaptor);
  // The cell and the manager inside it are tested separately, since either may be absent. The call
  // history below is registered whether or not there is a mark manager.
  ns_orva_messager::MarkMessageMgrCell* cell = unread != nullptr ? unread->GetMarkMessageMgr() : nullptr;
  if (cell != nullptr && cell->mgr != nullptr) {
    ns_orva_messager::IOrvaMMXmppWrapper* xmpp = m_xmppWrapper;
    // A missing web service or wrapper is passed on as null instead of skipping Init, so the mark
    // manager is still bound to the history adaptor.
    cell->mgr->Init(m_KVWebService != nullptr ? m_KVWebService->GetRequestRunner() : nullptr,
                    m_KVWebService != nullptr ? m_KVWebService->GetMarkMessageAPI() : nullptr,
                    xmpp != nullptr ? xmpp->GetXmppClient() : nullptr,
                    m_messenger->member_as<ns_orva_messager::XMSHistoryMessageAdaptor>(
                        MessengerMember::XMSHistoryMessageAdaptor));
  }
  // The call history's sync service joins the messenger's sync hub (which the messenger emptied
  // at this sign-in); its communicator sends nothing, so the history stays on this device.
  if (m_callHistoryMgr == nullptr) return;
  if (ns_orva_syncer::CallSyncService* service = m_callHistoryMgr->GetSyncService()) {
    m_messenger->RegisterSyncableService(service);
    JVT_LOG(1) << "[CKVPTApp::ConfigureMessengerSyncService] call history registered";
  }
}

// Takes back the registration made in ConfigureMessengerSyncService, using the service pointer of
// the same call-history manager. It has to run while the messenger and that manager both still
// exist; with either pointer null it does nothing.
void CKVPTApp::UnregisterCallHistorySync() {
  if (m_messenger == nullptr || m_callHistoryMgr == nullptr) return;
  if (ns_orva_syncer::CallSyncService* service = m_callHistoryMgr->GetSyncService()) {
    m_messenger->UnregisterSyncableService(service);
  }
}

void CKVPTApp::ConfigureNotificationSettings() {
  if (m_notificationSettingMgr == nullptr) return;
  // Setup needs no messenger and runs first; the registration and the message filter follow only
  // when there is one.
  m_notificationSettingMgr->Setup(static_cast<ns_orva_messager::IOrvaMessagerUtil*>(this));
  if (m_messenger == nullptr) return;
  m_notificationSettingMgr->RegisterWithMessenger(m_messenger);
  // The filter stays the settings manager's: the messenger holds it without owning it.
  if (void* filter = m_notificationSettingMgr->GetMessageFilter()) {
    m_messenger->set_member(MessengerMember::MessageFilter, {filter, nullptr});
  }
}

void CKVPTApp::ConfigureLinkCrawler() {
  if (m_linkCrawler == nullptr) return;
  // The cast selects the IOrvaMessagerUtil part before the address becomes a void pointer. This
  // class has several bases, so a plain "this" could carry a different address, and the receiver
  // could not cast it back correctly.
  void* user = static_cast<ns_orva_messager::IOrvaMessagerUtil*>(this);
  Jvt::CStringW myJid;
  void* data = nullptr;
  void* xmpp = nullptr;
  void* files = nullptr;
  if (m_messenger != nullptr) {
    data = m_messenger->member(MessengerMember::MessengerData);
    xmpp = m_messenger->member(MessengerMember::XmppWrapper);
    files = m_messenger->member(MessengerMember::FileTransferManager);
    if (m_accountMgr != nullptr) myJid = m_accountMgr->GetJID();
  }
  // Without a messenger the crawler is still set up and started, with null managers and an empty
  // JID. GetString points into the local myJid, so that pointer holds only until this method
  // returns.
  m_linkCrawler->Setup(user, data, xmpp, files, myJid.GetString());
  m_linkCrawler->Start();
}

void CKVPTApp::ConfigureUnsupportMessageMgr() {
  if (m_unsupportMessageMgr == nullptr) return;
  ns_orva_messager::XMSHistoryMessageAdaptor* history =
      m_messenger != nullptr ? m_messenger->member_as<ns_orva_messager::XMSHistoryMessageAdaptor>(
                                   MessengerMember::XMSHistoryMessageAdaptor)
                             : nullptr;
  m_unsupportMessageMgr->Init(GetRequestRunner(), m_xmppWrapper, history);
}

void CKVPTApp::ReleaseUnsupportMessageMgr() {
  if (m_unsupportMessageMgr == nullptr) return;
  // Its listener leaves the history adaptor's hub and its queries leave the request channel
  // before it goes: neither may reach it afterwards.
  m_unsupportMessageMgr->Uninit();
  delete m_unsupportMessageMgr;
  m_unsupportMessageMgr = nullptr;
}

void CKVPTApp::ConfigureSyncGroupMember() {
  if (m_syncGroupMember == nullptr) return;
  auto* muc = m_messenger != nullptr ? m_messenger->member_as<ns_orva_messager::CMUCMgr>(MessengerMember::MUCMgr)
                                     : nullptr;
  auto* data = m_messenger != nullptr
                   ? m_messenger->member_as<ns_orva_messager::COrvaMessengerData>(MessengerMember::MessengerData)
                   : nullptr;
  // Start comes before the two reads, so the object already has its group manager and messenger
  // data when it is handed to them.
  m_syncGroupMember->Start(muc, data);
  if (m_messenger != nullptr) {
    m_messenger->AsyncReadAllMUCMembers(m_syncGroupMember);
    m_messenger->AsyncReadAllRoomMembers(m_syncGroupMember);
  }
}

void CKVPTApp::ConfigureSearchMgr() {
  if (m_searchMgr == nullptr) return;
  // With no messenger only webService is filled in, and Init gets the other fields as the
  // context's construction left them. The messenger data object serves twice, as buddy container
  // and as message container.
  ns_orva_messager::SearchMgrContext_s context;
  context.webService = m_KVWebService;
  if (m_messenger != nullptr) {
    auto* data = m_messenger->member_as<ns_orva_messager::COrvaMessengerData>(MessengerMember::MessengerData);
    context.retentionSource =
        m_messenger->member_as<ns_orva_messager::OutdatedHistoryData>(MessengerMember::OutdatedHistoryData);
    context.fileInfoDelegate = static_cast<ns_orva_messager::SearchFileMgrDelegate*>(m_messenger);
    context.buddyContainer = data;
    context.myNotesFilterMode = m_messenger->GetSignInOption0080();
    context.messageContainer = data;
  }
  m_searchMgr->Init(context);
}

void CKVPTApp::ConfigureMessageTemplate() {
  if (m_messageTemplate == nullptr) return;
  // Reset clears the way for a repeated sign-in before Init and Prepare connect the template
  // again. Two different interfaces of this object are passed, so each call casts to the one it
  // needs.
  m_messageTemplate->Reset();
  m_messageTemplate->Init(static_cast<ns_orva_messager::IOrvaMessagerUtil*>(this), m_accountMgr);
  m_messageTemplate->Prepare(static_cast<IKVPTAppAPI*>(this), m_messenger);
  if (m_KVWebService != nullptr) m_messageTemplate->RegisterResultSink(m_KVWebService);
}

// Runs the steps in a fixed order: the file-content manager is initialised before the sticker
// manager, whose Init receives it. Each step tests its own manager, so a missing one skips that
// step and not the rest. A null account leaves the feature record as constructed, and the same
// test then decides the mode from it.
void CKVPTApp::AttachCompanionsAfterLogin(const KV_webservice::ISignedInAccount* account) {
  KV_webservice::LoginFeatureHolder features;
  if (account != nullptr) features = account->GetFeatureRecord();
  ConfigureFileContentMgr(features);
  ConfigurePrivateStickerMgr();
  ConfigureMessengerSyncService();
  ConfigureNotificationSettings();
  ConfigureLinkCrawler();
  ConfigureUnsupportMessageMgr();
  ConfigureSyncGroupMember();
  ConfigureSearchMgr();
}

// ---- do-not-disturb ----

void CKVPTApp::CheckIfTurnToDND() {
  ns_im_notification::NotificationSettingMgrImpl* settings = m_notificationSettingMgr;
  if (settings == nullptr || m_messenger == nullptr) return;
  const int32_t presence = m_messenger->GetMyPresence();
  // These returns come before the stamp is written, so a messenger that is offline or already in
  // do-not-disturb does not use up the 10 s interval.
  if (presence == kPresenceDND || presence == kPresenceOffline) return;
  const int64_t now = NowTicks();
  if (Within(m_lastTurnToDNDTime, now, kCheckInterval)) return;
  // Stamped before the settings are read, so a check that ends without a change also counts
  // towards the interval.
  m_lastTurnToDNDTime = now;

  // Do-not-disturb is entered when snoozed, or when inside the window and not turned off for now.
  // CheckIfTurnOffDND leaves under exactly the opposite condition, so the two checks cannot both
  // want a change for the same settings. Keep them in step.
  const bool inWindow = settings->IsInDNDWindow() != 0;
  const bool snoozed = settings->IsSnoozed() != 0;
  if (!inWindow && !snoozed) {
    JVT_LOG(1) << "[CKVPTApp::CheckIfTurnToDND] both not in range.";
    return;
  }
  const bool offNow = settings->IsDNDTurnedOffNow() != 0;
  if (inWindow && !snoozed) {
    if (offNow) {
      JVT_LOG(1) << "[CKVPTApp::CheckIfTurnToDND] dnd in, snooze not, dnd now off.";
      return;
    }
    settings->Operation18();
  } else if (snoozed && !offNow) {
    settings->Operation18();
  }
  // If the change is held back here, Operation18 may already have run. The presence is then still
  // not do-not-disturb, so a check at least 10 s later goes through the same steps again.
  if (Within(m_lastPresenceChangeTime, now, kPresenceChangeInterval)) return;
  m_messenger->SetMyPresence(kPresenceDND);
  m_messenger->NotifyMyPresence();
  m_lastPresenceChangeTime = now;
}

void CKVPTApp::CheckIfTurnOffDND() {
  ns_im_notification::NotificationSettingMgrImpl* settings = m_notificationSettingMgr;
  if (settings == nullptr || m_messenger == nullptr) return;
  if (m_messenger->GetMyPresence() != kPresenceDND) return;
  const int64_t now = NowTicks();
  if (Within(m_lastLeaveDNDTime, now, kCheckInterval)) return;
  m_lastLeaveDNDTime = now;

  // A snooze keeps do-not-disturb whatever the other settings say; the window keeps it only while
  // it has not been turned off for now.
  if (settings->IsSnoozed() != 0) return;
  if (settings->IsInDNDWindow() != 0 && settings->IsDNDTurnedOffNow() == 0) return;

  // The order decides: a busy room or a phone call gives 2 even when the state flag is 1; the flag
  // gives 1 only without them, and 3 is left for the rest.
  int32_t presence = 3;
  if (MM_IsRoomBusy(0) != 0 || MM_IsInPBXCall() != 0) {
    presence = 2;
  } else if (m_messenger->GetMyStateFlag() == 1) {
    presence = 1;
  }
  if (Within(m_lastPresenceChangeTime, now, kPresenceChangeInterval)) return;
  m_messenger->SetMyPresence(presence);
  m_messenger->NotifyMyPresence();
  // Stamped only after a real change, so a held-back attempt does not lengthen the wait.
  m_lastPresenceChangeTime = now;
}
