#include "kestrinptappmodule/xmpp/TQNPTXmppMgr.h"

#include <cstdint>
#include <new>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/PTAppChatAccessors.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/xmpp/AvatarCacheIndex.h"
#include "kestrinptappmodule/xmpp/IMNotification.h"
#include "kestrinptappmodule/xmpp/KVPTDataHelper.h"
#include "kestrinptappmodule/xmpp/TQNIMItems.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/kv_webservice.h"

namespace {

const wchar_t kMgrSocialSection[] = L"SocialLogin";

void MgrNotify(int code, intptr_t value) {
  if (IKVPTAppSink* sink = PTApp_GetUISink()) sink->OnAppEvent(code, value);
}

void MgrNotifyObject(int code, const void* object) {
  if (IKVPTAppSink* sink = PTApp_GetUISink()) {
    sink->OnInvitationHandled(code, 0, reinterpret_cast<const InvitationEventInfo*>(object));
  }
}

bool MgrSameJid(const Jvt::CStringW& a, const Jvt::CStringW& b) {
  return a.GetLength() == b.GetLength() && a.CompareNoCase(b.GetString()) == 0;
}

// Message bodies are private: the log keeps their length only.
int MgrLength(const Jvt::CStringW& text) { return text.GetLength(); }

}  // namespace

int32_t NormaliseGooglePresence(int32_t presence) {
  if (presence < 0) return 5;
  if (presence == 0 || presence == 1 || presence == 4) return 0;
  if (presence == 2 || presence == 3) return presence;
  return 5;
}

int32_t SocialPresenceOfClient(int32_t clientPresence) {
  switch (clientPresence) {
    case 1: return 0;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    default: return 5;  // unavailable, or a value the client does not give
  }
}

// ---- construction ----

CTQNPTXmppMgr::CTQNPTXmppMgr() : CTQNPTXmppMgr(tqn_xmpp::CreateXmppClient()) {}

CTQNPTXmppMgr::CTQNPTXmppMgr(tqn_xmpp::ITQNXmppClient* client) : m_client(client) {
  // Where the social chat server is: a setting, as its address differs between deployments.
  if (Jvt::IAppContext* ctx = Jvt::GetAppContext()) {
    Jvt::CStringW server;
    if (ctx->ReadString(L"social.chat.server", &server, kMgrSocialSection) && !server.IsEmpty()) {
      m_server = server;
    }
  }
  if (m_server.IsEmpty()) m_server = L"chat.social.invalid";
  AttachSinks();
}

void CTQNPTXmppMgr::AttachSinks() {
  if (m_client == nullptr) return;
  m_client->SetClientSink(static_cast<tqn_xmpp::ITQNXmppClientSink*>(this));
  m_client->SetBuddyListMgrSink(static_cast<tqn_xmpp::ITQNXmppBuddyListMgrSink*>(this));
  m_client->SetPresenceMgrSink(static_cast<tqn_xmpp::ITQNXmppPresenceMgrSink*>(this));
  m_client->SetIMMgrSink(static_cast<tqn_xmpp::ITQNXmppIMMgrSink*>(this));
}

CTQNPTXmppMgr::~CTQNPTXmppMgr() {
  m_avatarDownloads.clear();
  if (m_client != nullptr) {
    tqn_xmpp::DestroyXmppClient(m_client);
    m_client = nullptr;
  }
}

void CTQNPTXmppMgr::SetServer(const Jvt::CStringW& server, int32_t port, const std::string& caFile) {
  m_server = server;
  m_serverPort = port;
  m_caFile = caFile;
}

// ---- the application's operations ----

void CTQNPTXmppMgr::Stop() {
  JVT_LOG(1) << "[CTQNPTXmppMgr::Stop]";
  m_avatarDownloads.clear();
  if (m_client != nullptr) m_client->Close();
  m_signingOn = 0;
}

int32_t CTQNPTXmppMgr::SendTextMessage(const Jvt::CStringW& jid, const Jvt::CStringW& text) {
  return SendIMAndStore(jid, text) ? 1 : 0;
}

int32_t CTQNPTXmppMgr::Send(const Jvt::CStringW& jid, const Jvt::CStringW& text, int32_t flag) {
  return SendIMMessage(jid, text, flag);
}

bool CTQNPTXmppMgr::SignOnIM(int32_t loginType, const Jvt::CStringW& jid,
                             const Jvt::CStringW& token) {
  JVT_LOG(1) << "[CTQNPTXmppMgr::SignOnIM] login type:" << loginType << " jid:" << jid
             << " token length:" << token.GetLength();
  if (m_client == nullptr || (loginType != 0 && loginType != 2) || jid.IsEmpty() ||
      token.IsEmpty()) {
    return false;
  }
  tqn_xmpp::XmppLoginInfo login(m_server, m_serverPort, jid, token, 0);
  login.presence.presence = 1;
  login.verifySsl = 1;
  login.caFile = m_caFile;
  int32_t fallback = 0;
  m_signingOn = 1;
  m_signOnJid = jid;
  const int32_t result = m_client->Connect(login, &fallback);
  if (result != tqn_xmpp::kXmppOk) {
    m_signingOn = 0;
    JVT_LOG(2) << "[CTQNPTXmppMgr::SignOnIM] the client refused: " << result;
    return false;
  }
  return true;
}

void CTQNPTXmppMgr::ReconnectIM() {
  JVT_LOG(1) << "[CTQNPTXmppMgr::ReconnectIM] Begin";
  if (PTApp_GetUISink() != nullptr) {
    MgrNotify(21, 0);
  } else {
    JVT_LOG(1) << "[CTQNPTXmppMgr::ReconnectIM] Error, no APP or App Sink";
  }
  JVT_LOG(1) << "[CTQNPTXmppMgr::ReconnectIM] End";
}

Jvt::CStringW CTQNPTXmppMgr::TakeAvatarDownload(const Jvt::CStringW& requestId) {
  auto it = m_avatarDownloads.find(requestId);
  if (it == m_avatarDownloads.end()) return Jvt::CStringW();
  Jvt::CStringW jid = it->second;
  m_avatarDownloads.erase(it);
  return jid;
}

// ---- ITQNIMHelper ----

int32_t CTQNPTXmppMgr::SendIMMessage(const Jvt::CStringW& to, const Jvt::CStringW& text,
                                     int32_t storeCopy) {
  if (m_client == nullptr) return 3;
  tqn_xmpp::ITQNXmppIMMgr* im = m_client->GetIMMgr();
  if (im == nullptr) return 3;
  JVT_LOG(1) << "[CTQNPTXmppMgr::SendIMMessage] toJID= " << to << " message length=" << MgrLength(text);
  tqn_xmpp::XmppMessageData msg;
  msg.type = 1;
  msg.to = to;
  msg.conversation = to;
  msg.body = text;
  msg.outgoing = 1;
  const int32_t result = im->Send(&msg);
  CKVPTDataHelper* helper = PTApp_GetDataHelper();
  if (storeCopy != 0 && helper != nullptr && result == tqn_xmpp::kXmppOk) {
    tqn_xmpp::XmppMessageData copy;
    copy.from = GetMyJid();
    copy.to = to;
    copy.conversation = to;
    copy.body = text;
    helper->StoreIMMessage(copy, 0, true);
  }
  return result;
}

bool CTQNPTXmppMgr::SendIMAndStore(const Jvt::CStringW& to, const Jvt::CStringW& text) {
  const int32_t result = SendIMMessage(to, text, 0);
  if (CKVPTDataHelper* helper = PTApp_GetDataHelper()) {
    tqn_xmpp::XmppMessageData copy;
    copy.from = GetMyJid();
    copy.to = to;
    copy.conversation = to;
    copy.body = text;
    helper->StoreIMMessage(copy, 1, true);
  }
  return result == tqn_xmpp::kXmppOk;
}

int32_t CTQNPTXmppMgr::SendIMMessageToBuddy(ITQNBuddyItem* buddy, const Jvt::CStringW& text,
                                            int32_t storeCopy) {
  if (buddy == nullptr || m_client == nullptr) return 3;
  return SendIMMessage(buddy->GetJID(), text, storeCopy);
}

int32_t CTQNPTXmppMgr::SetMyPresence(int32_t presence) {
  if (m_client == nullptr) return 3;
  tqn_xmpp::ITQNXmppPresenceMgr* p = m_client->GetPresenceMgr();
  if (p == nullptr) return 3;
  tqn_xmpp::PresenceRecord record;
  record.presence = presence;
  return p->SetMyPresence(record);
}

int32_t CTQNPTXmppMgr::GetSignOnState() {
  if (m_client == nullptr) return 0;
  int32_t state = 0;
  m_client->GetConnectionState(&state);
  return state;
}

ITQNIMSession* CTQNPTXmppMgr::GetIMSession(const Jvt::CStringW& jid) {
  CKVPTDataHelper* helper = PTApp_GetDataHelper();
  return helper != nullptr ? helper->GetIMSession(jid) : nullptr;
}

Jvt::CStringW CTQNPTXmppMgr::GetMyJid() {
  CKVPTDataHelper* helper = PTApp_GetDataHelper();
  ITQNBuddyItem* me = helper != nullptr ? helper->GetMyself() : nullptr;
  return me != nullptr ? me->GetJID() : Jvt::CStringW();
}

ITQNIMMessage* CTQNPTXmppMgr::CreateIMMessage(const Jvt::CStringW& jid) {
  CKVPTDataHelper* helper = PTApp_GetDataHelper();
  if (helper == nullptr || jid.IsEmpty()) return nullptr;
  return helper->CreateIMMessage(jid);
}

int32_t CTQNPTXmppMgr::SendInputState(const Jvt::CStringW& session, int32_t state) {
  if (m_client == nullptr || GetSignOnState() == 0) return 0;
  tqn_xmpp::ITQNXmppIMMgr* im = m_client->GetIMMgr();
  return im != nullptr && im->SendInputState(session, state) == tqn_xmpp::kXmppOk ? 1 : 0;
}

int32_t CTQNPTXmppMgr::RequestSubscription(const Jvt::CStringW& jid) {
  tqn_xmpp::ITQNXmppBuddyListMgr* b = m_client != nullptr ? m_client->GetBuddyListMgr() : nullptr;
  if (b == nullptr) return 0;
  tqn_xmpp::WText id;
  return b->Subscribe(jid, tqn_xmpp::WText(), &id) == tqn_xmpp::kXmppOk ? 1 : 0;
}

int32_t CTQNPTXmppMgr::CancelSubscription(const Jvt::CStringW& jid) {
  tqn_xmpp::ITQNXmppBuddyListMgr* b = m_client != nullptr ? m_client->GetBuddyListMgr() : nullptr;
  if (b == nullptr) return 0;
  return b->Unsubscribe(jid, tqn_xmpp::WText()) == tqn_xmpp::kXmppOk ? 1 : 0;
}

int32_t CTQNPTXmppMgr::AnswerSubscription(const Jvt::CStringW& jid, int32_t accept) {
  tqn_xmpp::ITQNXmppBuddyListMgr* b = m_client != nullptr ? m_client->GetBuddyListMgr() : nullptr;
  if (b == nullptr) return 0;
  if (b->AnswerSubscription(jid, accept != 0 ? 1 : 0, tqn_xmpp::WText()) != tqn_xmpp::kXmppOk) {
    return 0;
  }
  if (CKVPTDataHelper* helper = PTApp_GetDataHelper()) helper->DropSubscriptionRequest(jid);
  if (accept == 0) b->Unsubscribe(jid, tqn_xmpp::WText());
  return 1;
}

int32_t CTQNPTXmppMgr::RemoveBuddy(const Jvt::CStringW& jid) {
  tqn_xmpp::ITQNXmppBuddyListMgr* b = m_client != nullptr ? m_client->GetBuddyListMgr() : nullptr;
  if (b == nullptr) return 0;
  return b->RemoveBuddy(jid, tqn_xmpp::WText()) == tqn_xmpp::kXmppOk ? 1 : 0;
}

int32_t CTQNPTXmppMgr::GetSubscriptionRequests(std::vector<IKVIMSubscription*>* out) {
  CKVPTDataHelper* helper = PTApp_GetDataHelper();
  return helper != nullptr ? helper->GetSubscriptionRequests(out) : 0;
}

int32_t CTQNPTXmppMgr::UpdateBuddy(const Jvt::CStringW& jid) {
  tqn_xmpp::ITQNXmppBuddyListMgr* b = m_client != nullptr ? m_client->GetBuddyListMgr() : nullptr;
  if (b == nullptr) return 0;
  tqn_xmpp::RosterItemRequest request(jid);
  tqn_xmpp::WText id;
  return b->UpdateItem(request, &id) == tqn_xmpp::kXmppOk ? 1 : 0;
}

// ---- client sink ----

int32_t CTQNPTXmppMgr::OnSignOn(Jvt::Time, uint32_t, const tqn_xmpp::NText&,
                                const std::vector<tqn_xmpp::WText>&) {
  return OnSignOn(0);
}

int32_t CTQNPTXmppMgr::OnSignOn(int32_t result) {
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnSignOn] result= " << result;
  m_reconnectPolicy.m_interval = 0;
  if (PTApp_GetUISink() != nullptr) {
    const int state = PTApp_GetIMState();
    PTApp_SetIMState(state == 5 ? 7 : (state == 6 || state == 7) ? state : 6);
    MgrNotify(8, 0);
  }
  m_signingOn = 0;
  m_networkDisconnected = 0;
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnSignOn] end ";
  return 0;
}

int32_t CTQNPTXmppMgr::OnSignOff(int32_t result) {
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnSignOff] result= " << result;
  if (PTApp_GetUISink() != nullptr) {
    MgrNotify(14, result);
    PTApp_ResetDataHelper(2);
  }
  m_signingOn = 0;
  m_networkDisconnected = 0;
  m_rosterReady = 0;
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnSignOff] end ";
  return 0;
}

int32_t CTQNPTXmppMgr::OnLocalStateChange(int32_t state) {
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnLocalStateChange] result= " << state;
  if (PTApp_GetUISink() != nullptr && state >= 1 && state <= 3) MgrNotifyObject(17 + state, nullptr);
  return 0;
}

int32_t CTQNPTXmppMgr::OnNetworkDisconnected(int32_t code, uint32_t flags) {
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnNetworkDisconnected] errorCode= " << code
             << " IsConflict:" << ((flags & 1u) != 0 ? 1 : 0)
             << " IsServerShutdown:" << ((flags & 2u) != 0 ? 1 : 0);
  const int state = PTApp_GetIMState();
  PTApp_SetIMState(state == 5 ? 5 : state == 7 ? 5 : 9);
  int value = 1;
  if (code == tqn_xmpp::kDiscAuthRefused) {
    PTApp_OnIMSignedOffByServer();
    value = 2;
  } else if (code == tqn_xmpp::kDiscAccountRefused) {
    return static_cast<tqn_xmpp::ITQNXmppClientSink*>(this)->OnClientSlot1();
  } else {
    m_reconnectPolicy.OnFailToConnect();
    value = m_reconnectPolicy.m_interval > 5 ? 5 : 1;
    PTApp_ResetDataHelper(0);
  }
  if (PTApp_GetUISink() != nullptr) MgrNotify(8, value);
  m_signingOn = 0;
  m_rosterReady = 0;
  m_networkDisconnected = 1;
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnNetworkDisconnected] end ";
  return 0;
}

int32_t CTQNPTXmppMgr::OnClientValues5(int32_t a, int32_t b) {
  return ns_orva_messager::RelayValuesToUtilPlace19(PTApp_GetMessagerUtil(), a, b);
}

int32_t CTQNPTXmppMgr::OnClientValues6(int32_t a, int32_t b, int32_t c, int32_t d,
                                       const tqn_xmpp::WText&) {
  return ns_orva_messager::RelayValuesToUtilPlace20(PTApp_GetMessagerUtil(), a, b, c, d, 0);
}

// ---- buddy-list sink ----

int32_t CTQNPTXmppMgr::OnRosterReady() {
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnRosterReady] begin ";
  m_rosterReady = 1;
  tqn_xmpp::ITQNXmppBuddyListMgr* b = m_client != nullptr ? m_client->GetBuddyListMgr() : nullptr;
  std::vector<tqn_xmpp::WText> groups;
  std::vector<tqn_xmpp::XmppBuddy> buddies;
  tqn_xmpp::WText myJid;
  if (b != nullptr) b->GetRoster(&groups, &buddies, &myJid);
  // The client may answer no own JID with the roster: it is the one this manager signed on.
  if (myJid.IsEmpty()) myJid = m_signOnJid;
  if (CKVPTDataHelper* helper = PTApp_GetDataHelper()) {
    helper->ClearBuddyItems(false);
    helper->ClearSessions();
    helper->SetMyJid(myJid);
    helper->SetXmppBuddylist(buddies);
    helper->FlushPendingPresences();
  }
  MgrNotify(10, 0);
  if (buddies.size() <= 50 && PTApp_IsLoginType0()) CheckAvatarCache(true);
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnRosterReady] end ";
  return 0;
}

int32_t CTQNPTXmppMgr::OnBuddySlot1() {
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnGroupAdded]";
  return 0;
}
int32_t CTQNPTXmppMgr::OnBuddySlot2() {
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnGroupRemoved]";
  return 0;
}
int32_t CTQNPTXmppMgr::OnBuddySlot3() {
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnGroupRemoved]";
  return 0;
}
int32_t CTQNPTXmppMgr::OnBuddySlot4() {
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnMapBuddySN]";
  return 0;
}

int32_t CTQNPTXmppMgr::OnBuddyAdded(const tqn_xmpp::XmppBuddy& buddy) {
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnBuddyAdded] jid=" << buddy.jid << " name=" << buddy.name;
  CKVPTDataHelper* helper = PTApp_GetDataHelper();
  if (helper == nullptr) return 0;
  for (CTQNBuddyItem* item : helper->AddXmppBuddy(buddy)) {
    if (item == nullptr) continue;
    FetchBuddyAvatar(item, true, Jvt::CTime::GetTickCount());
    break;
  }
  return 0;
}

int32_t CTQNPTXmppMgr::OnBuddyRemoved(const tqn_xmpp::WText& jid) {
  CKVPTDataHelper* helper = PTApp_GetDataHelper();
  if (helper == nullptr || PTApp_GetUISink() == nullptr) return 0;
  SocialRosterBuddy* entry = helper->FindRosterBuddy(jid);
  if (entry == nullptr) return 3;
  const SocialRosterBuddy copy = *entry;
  helper->RemoveBuddyItems(copy);
  helper->RemoveXmppBuddy(jid);
  helper->SortTQNBuddyItemList();
  return 0;
}

int32_t CTQNPTXmppMgr::OnFriendlyNameChanged(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& name) {
  CKVPTDataHelper* helper = PTApp_GetDataHelper();
  SocialRosterBuddy* entry = helper != nullptr ? helper->FindRosterBuddy(jid) : nullptr;
  if (entry == nullptr) return 3;
  entry->friendlyName = name;
  helper->SetBuddyFriendlyName(*entry, name);
  return 0;
}

int32_t CTQNPTXmppMgr::OnSubscriptionRequest(const tqn_xmpp::WText& jid, const tqn_xmpp::WText&) {
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnSubscriptionRequest] jid=" << jid;
  if (CKVPTDataHelper* helper = PTApp_GetDataHelper()) helper->AddSubscriptionRequest(jid);
  return 0;
}

int32_t CTQNPTXmppMgr::OnUnsubscriptionRequest(const tqn_xmpp::WText& jid, const tqn_xmpp::WText&) {
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnUnsubscriptionRequest] jid=" << jid;
  CKVPTDataHelper* helper = PTApp_GetDataHelper();
  if (helper == nullptr) return 0;
  if (helper->FindSubscriptionRequest(jid) != nullptr) {
    helper->DropSubscriptionRequest(jid);
    MgrNotifyObject(23, nullptr);
  }
  return 0;
}

int32_t CTQNPTXmppMgr::OnSubscriptionAccepted(const tqn_xmpp::WText& jid, const tqn_xmpp::WText&) {
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnSubscriptionAccepted] jid=" << jid;
  CKVPTDataHelper* helper = PTApp_GetDataHelper();
  if (helper == nullptr) return 0;
  // The client reports no subscription value with the acceptance: mine now reaches the buddy,
  // and one the buddy already had of me stays ("to" or "both").
  SocialRosterBuddy* entry = helper->FindRosterBuddy(jid);
  const bool theirs = entry != nullptr && (entry->subscription == 2 || entry->subscription == 9 ||
                                           entry->subscription == 8);
  helper->SetSubscriptionState(jid, theirs ? 8 : 4);
  return 0;
}

int32_t CTQNPTXmppMgr::OnSubscriptionDeniedBy(const tqn_xmpp::WText& jid) {
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnSubscriptionDenied] jid=" << jid;
  if (jid.IsEmpty()) return 0;
  if (CKVPTDataHelper* helper = PTApp_GetDataHelper()) helper->RemoveRequestedItems(jid);
  return 0;
}

int32_t CTQNPTXmppMgr::OnUnsubscribed(const tqn_xmpp::WText& jid, const tqn_xmpp::WText&) {
  return OnSubscriptionDeniedBy(jid);
}

int32_t CTQNPTXmppMgr::OnSubscriptionDenied(const tqn_xmpp::WText& jid, const tqn_xmpp::WText&,
                                            int64_t, const tqn_xmpp::WText&) {
  return OnSubscriptionDeniedBy(jid);
}

int32_t CTQNPTXmppMgr::OnBuddySlot14(const tqn_xmpp::WText& jid, const tqn_xmpp::WText&) {
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnSubscriptionChanged] jid=" << jid;
  return 0;
}

int32_t CTQNPTXmppMgr::OnBuddyUpdated(const tqn_xmpp::XmppBuddy& buddy) {
  if (CKVPTDataHelper* helper = PTApp_GetDataHelper()) helper->RefreshBuddy(buddy);
  return 0;
}

// ---- presence sink ----

int32_t CTQNPTXmppMgr::OnPresenceChange(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& resource,
                                        int32_t presence, const tqn_xmpp::XmppPresenceItem&) {
  int32_t value = SocialPresenceOfClient(presence);
  if (PTApp_IsLoginType2()) value = NormaliseGooglePresence(value);
  SocialPresence record;
  record.presence = value;
  record.capability = 0;  // the client reports no client kind: a desktop resource
  record.reserved = -1;
  CKVPTDataHelper* helper = PTApp_GetDataHelper();
  if (helper == nullptr) return 0;
  if (SocialRosterBuddy* entry = helper->FindRosterBuddy(jid)) {
    helper->ApplyPresence(entry, resource, record);
  } else {
    helper->QueuePresence(jid, resource, record);
  }
  return 0;
}

int32_t CTQNPTXmppMgr::OnBuddyAvatarReady(const tqn_xmpp::WText& jid, int32_t,
                                          const tqn_xmpp::WText& path, const tqn_xmpp::WText&,
                                          const tqn_xmpp::WText& name) {
  CKVPTDataHelper* helper = PTApp_GetDataHelper();
  if (helper == nullptr || path.IsEmpty()) return 0;
  SocialRosterBuddy* entry = helper->FindRosterBuddy(jid);
  if (entry == nullptr) return 3;
  if (PTApp_IsLoginType2()) entry->friendlyName = name;
  helper->SetBuddyAvatar(*entry, path);
  return 0;
}

int32_t CTQNPTXmppMgr::OnMyUserInfoReady(int32_t, const tqn_xmpp::WText& path,
                                         const tqn_xmpp::WText& name) {
  PTApp_SetMyAvatarPath(path);
  if (!name.IsEmpty()) PTApp_SetMyScreenName(name);
  return 0;
}

// ---- IM sink ----

int32_t CTQNPTXmppMgr::OnIMReceived(const tqn_xmpp::XmppMessageData& msg) {
  if (msg.type == 2) {
    JVT_LOG(1) << "[CTQNPTXmppMgr::OnIMReceived] filter error IM msg";
    return 1;
  }
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnIMReceived] from=" << msg.from << " to=" << msg.to
             << " body length=" << MgrLength(msg.body);
  // The client gives the sender's full JID; the user (my own account, a buddy, the session) is
  // its bare JID.
  const Jvt::CStringW sender = SocialBareJid(msg.from);
  if (msg.outgoing == 1 && MgrSameJid(sender, GetMyJid())) return 0;
  CKVPTDataHelper* helper = PTApp_GetDataHelper();
  int32_t notified = 0;
  if (msg.offline == 0) {
    Jvt::CStringW name = sender;
    if (helper != nullptr) {
      if (ITQNBuddyItem* item = helper->GetBuddyByJid(sender, Jvt::CStringW())) {
        name = item->GetDisplayName();
      }
    }
    notified = ShowIMNotification(msg.body, sender, name);
  }
  if (helper != nullptr) helper->StoreIMMessage(msg, notified, false);
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnIMReceived] End";
  return 0;
}

int32_t CTQNPTXmppMgr::OnInputStateChange(const tqn_xmpp::WText&, const tqn_xmpp::IMManagerNotice_s* state) {
  if (state == nullptr) return 3;
  if (PTApp_GetDataHelper() != nullptr && PTApp_GetUISink() != nullptr) MgrNotifyObject(5, state);
  return 0;
}

// ---- idle ----

int CTQNPTXmppMgr::OnIdle() {
  if (m_client != nullptr) m_client->Tick();
  if (GetSignOnState() != 0 && PTApp_IsLoginType0()) CheckAvatarCache(false);
  if (m_reconnectPolicy.CanDoAutoReconnect()) {
    JVT_LOG(1) << "[CTQNPTXmppMgr::OnIdle] Need auto-reconnect, called reconnect IM API.";
    ReconnectIM();
  }
  if (m_reconnectPolicy.m_needCleanup != 0) {
    m_reconnectPolicy.m_needCleanup = 0;
    if (m_client != nullptr) m_client->Close();
  }
  return 0;
}

// ---- avatars ----

bool CTQNPTXmppMgr::FetchBuddyAvatar(CTQNBuddyItem* item, bool force, int64_t now) {
  if (item == nullptr) return false;
  if (force) OnBuddyAvatarReady(item->jid, 0, item->vCardFile, L"jpg", item->GetDisplayName());
  if (PTApp_IsLoginType0()) {
    AvatarCacheIndex* index = GetAvatarCacheIndex();
    if (index != nullptr && !index->IsExpired(item->vCardFile, now, false)) return true;
    KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
    KV_webservice::IKVWebServiceMain* main = ws != nullptr ? ws->GetMain() : nullptr;
    if (main == nullptr || item->smallPicAddress.IsEmpty() || item->vCardFile.IsEmpty()) {
      return false;
    }
    Jvt::CStringW requestId;
    if (main->DownloadFile(item->smallPicAddress, item->vCardFile, &requestId) == 0) return false;
    m_avatarDownloads[requestId] = item->jid;
    return true;
  }
  if (PTApp_IsLoginType2()) {
    tqn_xmpp::ITQNXmppPresenceMgr* p = m_client != nullptr ? m_client->GetPresenceMgr() : nullptr;
    if (p != nullptr) p->RequestProfile(item->jid);
    return true;
  }
  return true;
}

int32_t CTQNPTXmppMgr::CheckAvatarCache(bool force) {
  CKVPTDataHelper* helper = PTApp_GetDataHelper();
  if (helper == nullptr) return 0;
  const int64_t now = Jvt::CTime::GetTickCount();
  if (!force && m_lastAvatarCheck != 0) {
    const int64_t elapsed = now - m_lastAvatarCheck;
    if (elapsed >= 0 && elapsed < 60) return 1;
    helper->m_avatarCounter = 0;
  }
  m_lastAvatarCheck = now;
  const int32_t n = helper->GetBuddyCount();
  auto fetch = [&](int32_t i) {
    auto* item = static_cast<CTQNBuddyItem*>(helper->GetBuddyAt(i));
    if (item != nullptr && !FetchBuddyAvatar(item, force, now)) {
      JVT_LOG(3) << "[CTQNPTXmppMgr::CheckAvatarCache] Error, failed to fetch user avatar:" << item->jid;
    }
  };
  if (n >= 50) {
    for (int32_t k = 0; k < 50; ++k) {
      ++m_avatarCursor;
      if (m_avatarCursor >= n) {
        m_avatarCursor = -1;
        break;
      }
      fetch(m_avatarCursor);
    }
  } else {
    for (int32_t i = 0; i < n; ++i) fetch(i);
  }
  return 1;
}
