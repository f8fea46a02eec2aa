/*
 * Sits between the application's sink and the single IM channel, passing calls out and reported
 * actions in. Init creates the channel with this object as its listener, and NotifyWebLoginSuccess
 * then gives it the identity it sends with. Sent invitations wait in pending_ under their message
 * ID until OnInviteSent reports the outcome. Arriving bodies are parsed, turned into a temporary
 * item from the web service's meeting object and handed to the sink, so SetWebService must have
 * reached the channel before anything can be received.
 */
#include "kestrinptappmodule/notification/OrvaNotificationMgr.h"

#include <cstdlib>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/notification/OrvaNSDataBody.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"
#include "util/start.h"

namespace ns_orva_nos {

namespace {

int64_t NowSeconds() { return static_cast<int64_t>(Jvt::Time::Now().ToTimeT()); }

// Null when there is no channel or no web service has been set on it, so callers have to check the
// result.
KV_webservice::IKVWebServiceMeeting* ItemFactory(IOrvaNotificationChannel* channel) {
  KV_webservice::IKVWebServiceAPI* ws = channel != nullptr ? channel->GetWebService() : nullptr;
  return ws != nullptr ? ws->GetMeeting() : nullptr;
}

// 64-bit values travel in the invitation record as their low and high halves.
int64_t Join64(int32_t low, int32_t high) {
  // The casts to uint32_t stop a negative low half from sign-extending over the high half: low -1
  // and high 0 give 4294967295, not -1. Low 2 and high 1 give 4294967298.
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(low)) |
                              static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32);
}

}  // namespace

// sentTime stays 0 here; it is filled in once the channel has accepted the message.
InvitationInfo InvitationFromBuddyInfo(const InviteBuddyInfo& info) {
  InvitationInfo out;
  out.meetingNumber = Join64(info.value1, info.value2);
  out.invitationText = info.givenText2;
  out.typeCode = info.value3;
  out.scheduleOption = Join64(info.value5, info.value6);
  out.peerJid = info.givenText1;
  out.phoneNumber = info.texts[0];
  out.groupId = info.texts[1];
  return out;
}

COrvaNotificationMgr::~COrvaNotificationMgr() {
  JVT_LOG(1) << "COrvaNotificationMgr::~COrvaNotificationMgr";
  // Cleared before the channel goes, so a callback arriving during the channel's teardown finds no
  // sink and returns early.
  sink_ = nullptr;
  channel_.reset();
}

void COrvaNotificationMgr::Init(IOrvaNotificationHelper* helper, IOrvaNotificationSink* sink) {
  helper_ = helper;
  sink_ = sink;
  channel_ = std::make_unique<COrvaIMChannel>(this, helper);
  channel_->Start();
  // Starts the sequence at a random point below 1000; GetNextSequence increments before it
  // returns, so the first number handed out is the one after this.
  sequence_ = tqn::q_rand() % 1000;
}

void COrvaNotificationMgr::SetWebService(KV_webservice::IKVWebServiceAPI* ws) {
  if (channel_ != nullptr) channel_->SetWebService(ws);
}

// The address is remembered even without a channel, and NotifyWebLoginSuccess passes it on later.
// Setting the same address again does nothing.
void COrvaNotificationMgr::SetServerAddress(const Jvt::CStringW& address) {
  if (address == serverAddress_) return;
  serverAddress_ = address;
  if (channel_ != nullptr) channel_->SetServerAddress(address);
}

// Gathers user ID and credential first and touches the channel only when both lookups have
// succeeded, so a failed run leaves the channel's earlier settings in place. It can be run
// repeatedly; NotifyNetworkState does so.
void COrvaNotificationMgr::NotifyWebLoginSuccess() {
  JVT_LOG(1) << "[COrvaNotificationMgr::NotifyWebLoginSuccess]";
  if (helper_ == nullptr || channel_ == nullptr) {
    JVT_LOG(3) << "[COrvaNotificationMgr::NotifyWebLoginSuccess] no callback or no NOS channel object";
    return;
  }
  Jvt::CStringW userId;
  // With IsLoginType97 nonzero the account key is not asked for and the user ID goes on empty; the
  // channel's sender ID can then still fall back to the phone JID set below.
  if (helper_->IsLoginType97() == 0 && helper_->GetActiveAccountKey(&userId) == 0) {
    JVT_LOG(3) << "[COrvaNotificationMgr::NotifyWebLoginSuccess] Failed to get user ID";
    return;
  }
  Jvt::CStringW credential;
  if (helper_->GetCredentialForNOS(&credential) == 0) {
    JVT_LOG(3) << "[COrvaNotificationMgr::NotifyWebLoginSuccess] Failed to get user credential";
    return;
  }
  channel_->SetServerAddress(serverAddress_);
  Jvt::CStringW phoneJid;
  helper_->ForwardABContactsQuery(&phoneJid);
  channel_->SetPhoneJid(phoneJid);
  channel_->SetExtraText(helper_->GetAccountText());
  channel_->SetUserInfo(userId, helper_->GetNOSDeviceID(0), credential);
}

// With a device token set, a network change does nothing; otherwise the whole login handover runs
// again.
void COrvaNotificationMgr::NotifyNetworkState() {
  if (deviceTokenSet_ != 0) return;
  JVT_LOG(1) << "[COrvaNotificationMgr::NotifyNetworkState] Network is OK and cannot go with HTTP "
                "channel, reconnect the TCP channel now";
  NotifyWebLoginSuccess();
}

// Can be called twice. Afterwards sends return 0 and received actions stop for want of an item
// factory, until Init creates a new channel.
void COrvaNotificationMgr::Shutdown() {
  if (channel_ != nullptr) channel_->Stop();
  channel_.reset();
}

void COrvaNotificationMgr::ReadMsgCallSwitch() {
  if (msgCallRead_) return;
  // Set before the command line is looked at, so a missing command line is not tried again either.
  msgCallRead_ = true;
  // Read once; the behaviour is the same whatever it says.
  if (const Jvt::CommandLine* cl = Jvt::CommandLine::ForCurrentProcess()) {
    JVT_LOG(1) << "[COrvaNotificationMgr] msgcall:" << cl->GetSwitchValueASCII("msgcall");
  }
}

// Sends through the channel and, on success only, records the invitation as pending. The early
// returns leave tooLong as it was, so the caller has to initialise it.
int32_t COrvaNotificationMgr::SendInvitation(InvitationInfo* invitation, int32_t* tooLong,
                                             const Jvt::CStringW& senderName) {
  ReadMsgCallSwitch();
  if (invitation == nullptr) return 0;
  const Jvt::CStringW& to = invitation->groupId.IsEmpty() ? invitation->peerJid : invitation->groupId;
  if (to.IsEmpty() || channel_ == nullptr || channel_->IsConnected() == 0) return 0;
  Jvt::CStringW messageId;
  if (channel_->SendInvitation(invitation, tooLong, senderName, &messageId) == 0) return 0;
  // Stamped before the copy below, so the pending entry carries the sent time too.
  invitation->sentTime = NowSeconds();
  PendingInvitation p;
  p.state = 0;
  p.invitation = *invitation;
  p.time = NowSeconds();
  // The key is the message ID filled in by the channel, the same ID OnInviteSent looks up. An
  // entry already stored under that ID is replaced.
  pending_[messageId] = p;
  return 1;
}

int32_t COrvaNotificationMgr::SendInvitation(const InviteBuddyInfo& invitation,
                                             int32_t* errorCode,
                                             const Jvt::CStringW& senderDisplayText) {
  InvitationInfo info = InvitationFromBuddyInfo(invitation);
  int32_t tooLong = 0;
  const int32_t sent = SendInvitation(&info, &tooLong, senderDisplayText);
  // An error code of 0 does not mean success: a missing connection returns 0 with error code 0,
  // while text that never fits returns 0 with error code 1. Callers need the return value to tell
  // them apart.
  if (errorCode != nullptr) *errorCode = sent != 0 ? 0 : tooLong;
  return sent;
}

int32_t COrvaNotificationMgr::DeclineTheCall(const Jvt::CStringW& fromDevice,
                                             const Jvt::CStringW& fromUser, int64_t meetingNumber) {
  ReadMsgCallSwitch();
  JVT_LOG(1) << "[COrvaNotificationMgr::DeclineTheCall] meetingNO: " << meetingNumber
             << " fromUser:" << fromUser << " fromDevice:" << fromDevice;
  if (meetingNumber == 0 || fromDevice.IsEmpty() || fromUser.IsEmpty()) return 0;
  if (channel_ == nullptr || channel_->IsConnected() == 0) return 0;
  // The channel takes user before device, the reverse of this method's parameters. Both are
  // strings, so a swap would compile unnoticed.
  return channel_->DeclineCall(meetingNumber, fromUser, fromDevice);
}

int32_t COrvaNotificationMgr::NOS_Mobile_SetDeviceToken(const Jvt::CStringW& token,
                                                        const Jvt::CStringW& deviceId) {
  // The token stays out of the log: its length only.
  JVT_LOG(1) << "[COrvaNotificationMgr::NOS_Mobile_SetDeviceToken] token=len:" << token.GetLength()
             << ", devieID=" << deviceId << ", m_httpChannel=0";
  // Passing an empty token resets the flag, which lets NotifyNetworkState reconnect again.
  deviceTokenSet_ = token.IsEmpty() ? 0 : 1;
  return 1;
}

int32_t COrvaNotificationMgr::NOS_Mobile_ClearDeviceToken() {
  JVT_LOG(1) << "[COrvaNotificationMgr::NOS_Mobile_ClearDeviceToken]";
  return 1;
}

int32_t COrvaNotificationMgr::NOS_Mobile_UpdateDeviceToken(const Jvt::CStringW& token,
                                                           const Jvt::CStringW& deviceId,
                                                           const Jvt::CStringW& userId) {
  JVT_LOG(1) << "[COrvaNotificationMgr::NOS_Mobile_UpdateDeviceToken] token:len:"
             << token.GetLength() << " deviceID:" << deviceId << " userID:" << userId;
  return 0;
}

// Only the reply to the remembered request clears its ID. The credential in the reply is not read
// here; the channel gets its own through NotifyWebLoginSuccess.
void COrvaNotificationMgr::WSRet_FetchNOSCredential(const Jvt::CStringW&,
                                                    const Jvt::CStringW& requestId, int32_t) {
  if (requestId == credentialRequestId_) credentialRequestId_.Empty();
}

Jvt::CStringW COrvaNotificationMgr::GetStatusText() {
  statusText_ = L"**NA**";
  return statusText_;
}

// Counts from 0 to 999 and wraps: 998 is followed by 999, then 0.
int32_t COrvaNotificationMgr::GetNextSequence() {
  ++sequence_;
  if (sequence_ > 999) sequence_ = 0;
  return sequence_;
}

// Shared path of the three received actions. The kind is 1 for an invitation, 2 for an acceptance
// and 3 for a decline. Parsing and factory checks come before the item is created, so no early
// return leaves an item behind.
void COrvaNotificationMgr::ReceiveAction(
    const char* who, const Jvt::CStringW& senderJid, const Jvt::CStringA& body, int32_t kind,
    const std::function<void(KV_webservice::IInvitationItem*, const COrvaNSDataBody&)>& deliver) {
  // This check is also what allows the callers' lambdas to use sink_ without testing it.
  if (sink_ == nullptr || body.IsEmpty()) return;
  COrvaNSDataBody parsed;
  if (parsed.ParseFromBodyString(body) == 0) {
    JVT_LOG(3) << who << " Error! failed to parse body";
    return;
  }
  JVT_LOG(1) << who << " invite to meeting no:" << parsed.meetingNumber;
  KV_webservice::IKVWebServiceMeeting* factory = ItemFactory(channel_.get());
  if (factory == nullptr) {
    JVT_LOG(3) << who << " Error! Failed to get WS API from NOS channel.";
    return;
  }
  KV_webservice::IInvitationItem* item = factory->CreateInvitationItem();
  if (item == nullptr) {
    JVT_LOG(3) << who << " Error! Failed to create URL command toolkit object.";
    return;
  }
  item->SetTypeCode(static_cast<int32_t>(parsed.typeCode));
  item->SetMeetingNumber(parsed.meetingNumber);
  // The sender is the JID reported by the messenger, not the sender ID inside the body.
  item->SetSender(senderJid);
  item->SetKind(kind);
  // Only invitations carry text, schedule option, phone-call flag and raw body; for the other
  // kinds these item fields are not set.
  if (kind == 1) {
    item->SetInvitationText(parsed.invitationText);
    item->SetScheduleOption(parsed.scheduleOption);
    item->SetIsPhoneCall(parsed.isPhoneCall);
    item->SetRawBody(Jvt::UTF8ToWide(body.view()));
    JVT_LOG(1) << who << " Sender ID:" << senderJid << " Schedule Option:" << parsed.scheduleOption
               << " Is Phone Call:" << parsed.isPhoneCall;
  }
  deliver(item, parsed);
  // The item lives only for the duration of the deliver call, so a sink must not keep the pointer.
  factory->DestroyInvitationItem(item);
}

void COrvaNotificationMgr::OnInviteReceived(const Jvt::CStringW& senderJid,
                                            const Jvt::CStringW& senderDevice,
                                            const Jvt::CStringA&, const Jvt::CStringA& body,
                                            const GroupRecord* group) {
  ReceiveAction("[COrvaNotificationMgr::OnInviteReceived]", senderJid, body, 1,
                [&](KV_webservice::IInvitationItem* item, const COrvaNSDataBody& b) {
                  // The display name comes from the parsed body, while JID, device and group are
                  // passed through from the messenger.
                  sink_->OnInvitationReceived(item, senderJid, senderDevice, b.senderName, group);
                });
}

void COrvaNotificationMgr::OnAcceptReceived(const Jvt::CStringW& senderJid,
                                            const Jvt::CStringW& senderDevice,
                                            const Jvt::CStringA&, const Jvt::CStringA& body) {
  ReceiveAction("[COrvaNotificationMgr::OnAcceptReceived]", senderJid, body, 2,
                [&](KV_webservice::IInvitationItem* item, const COrvaNSDataBody&) {
                  sink_->OnInvitationEvent(item, senderJid, senderDevice);
                });
}

void COrvaNotificationMgr::OnDeclineReceived(const Jvt::CStringW& senderJid,
                                             const Jvt::CStringW& senderDevice,
                                             const Jvt::CStringA&, const Jvt::CStringA& body) {
  ReceiveAction("[COrvaNotificationMgr::OnDeclineReceived]", senderJid, body, 3,
                [&](KV_webservice::IInvitationItem* item, const COrvaNSDataBody&) {
                  sink_->OnInvitationEvent_2(item, senderJid, senderDevice);
                });
}

void COrvaNotificationMgr::OnMessageReceived(const Jvt::CStringW& sourceId,
                                             const Jvt::CStringW& body, int32_t type,
                                             const Jvt::CStringW& senderName) {
  if (sink_ != nullptr) sink_->OnMessageReceived(sourceId, body, type, senderName);
}

// Settles a pending invitation. Result 0 removes the entry, 401 and 417 mark it with state 3, and
// other failures leave it unchanged. Reports for unknown message IDs are ignored.
void COrvaNotificationMgr::OnInviteSent(int32_t result, intptr_t, const Jvt::CStringW& messageId) {
  if (messageId.IsEmpty() || sink_ == nullptr || helper_ == nullptr) return;
  auto it = pending_.find(messageId);
  if (it == pending_.end()) return;
  // A failed invitation is sent again through the channel directly, not through this class's
  // SendInvitation. The new message ID is therefore not stored in pending_, its own report finds
  // no entry, and a failing resend can't repeat itself endlessly.
  if (result != 0 && channel_ != nullptr) {
    Jvt::CStringW myName;
    helper_->ForwardAccountQuery(&myName);
    Jvt::CStringW resentId;
    InvitationInfo copy = it->second.invitation;
    if (channel_->SendInvitation(&copy, nullptr, myName, &resentId) == 0) {
      JVT_LOG(3) << "[COrvaNotificationMgr::OnInviteSent] Error, failed to send invitation from IM channel.";
    }
  }
  // The sink's fifth slot: text, peer JID, meeting number and success.
  const Jvt::CStringW empty;
  const Jvt::CStringW peer = it->second.invitation.peerJid;
  // Both strings are passed as addresses of locals, so the sink may read them only during the
  // call. It is told the result of the original message, even if the resend was accepted.
  sink_->ForwardNotificationToUI(reinterpret_cast<intptr_t>(&empty), reinterpret_cast<intptr_t>(&peer),
                                 static_cast<intptr_t>(it->second.invitation.meetingNumber),
                                 result == 0 ? 1 : 0);
  if (result == 401 || result == 417) {
    JVT_LOG(1) << "[COrvaNotificationMgr::OnInviteSent] Mark invitation as InviteRequestState_FailForTokenExpire";
    tokenExpired_ = 1;
    // `it` is still valid if the sink sent another invitation during the call above, because
    // inserting into a std::map does not invalidate iterators.
    it->second.state = 3;
    it->second.time = NowSeconds();
  } else if (result == 0) {
    pending_.erase(it);
  }
}

void COrvaNotificationMgr::OnRegistryFailed(intptr_t, int32_t flag) {
  if (flag != 0) JVT_LOG(1) << "[COrvaNotificationMgr::OnRegistryFailed] return FALSE for no WS API";
}

// Handles a body that arrives as plain text, with no messenger data beside it, so sender, device
// and group all come from the body. Returns the sink's answer, or 0 when the body could not be
// handled.
int32_t COrvaNotificationMgr::NOS_Mobile_NotificationReceived(const Jvt::CStringW& bodyText) {
  if (sink_ == nullptr || bodyText.IsEmpty()) return 0;
  const Jvt::CStringA body = Jvt::WideToUTF8(bodyText.view());
  COrvaNSDataBody parsed;
  if (parsed.ParseFromBodyString(body) == 0) {
    JVT_LOG(3) << "[COrvaNotificationMgr::NOS_Mobile_NotificationReceived] Error! failed to parse body";
    return 0;
  }
  JVT_LOG(1) << "[COrvaNotificationMgr::NOS_Mobile_NotificationReceived] invite to meeting no:"
             << parsed.meetingNumber << " command:" << parsed.command;
  KV_webservice::IKVWebServiceMeeting* factory = ItemFactory(channel_.get());
  if (factory == nullptr) {
    JVT_LOG(3) << "[COrvaNotificationMgr::NOS_Mobile_NotificationReceived] Error! Failed to get WS API from NOS channel.";
    return 0;
  }
  KV_webservice::IInvitationItem* item = factory->CreateInvitationItem();
  if (item == nullptr) return 0;
  item->SetTypeCode(static_cast<int32_t>(parsed.typeCode));
  item->SetMeetingNumber(parsed.meetingNumber);
  item->SetSender(parsed.senderId);
  item->SetInvitationText(parsed.invitationText);
  item->SetScheduleOption(parsed.scheduleOption);
  item->SetIsPhoneCall(parsed.isPhoneCall);
  JVT_LOG(1) << "[COrvaNotificationMgr::NOS_Mobile_NotificationReceived] Sender ID:"
             << parsed.senderId << " Schedule Option:" << parsed.scheduleOption
             << " Is Phone Call:" << parsed.isPhoneCall;
  int32_t result = 0;
  GroupRecord group;
  // The group name decides: a body with a group ID but no name is treated as having no group.
  const bool hasGroup = !parsed.groupName.IsEmpty();
  if (hasGroup) {
    group.groupId = parsed.groupId;
    group.groupName = parsed.groupName;
    group.memberCount = parsed.groupMemberCount;
  }
  // Body commands and item kinds are numbered differently for invitations: command 0 becomes kind
  // 1, while 2 and 3 keep their numbers.
  switch (parsed.command) {
    case 0: item->SetKind(1); break;
    case 2: item->SetKind(2); break;
    case 3: item->SetKind(3); break;
    default: break;
  }
  // All three commands go to OnInvitationReceived, unlike ReceiveAction, where acceptance and
  // decline have sink calls of their own; here the item's kind tells them apart. Any other command
  // skips the sink and returns 0. The group is passed only with an invitation and points to a
  // local, valid during the call.
  if (parsed.command == 0 || parsed.command == 2 || parsed.command == 3) {
    result = sink_->OnInvitationReceived(item, parsed.senderId, parsed.senderDeviceId,
                                         parsed.senderName,
                                         parsed.command == 0 && hasGroup ? &group : nullptr);
  }
  factory->DestroyInvitationItem(item);
  return result;
}

}  // namespace ns_orva_nos
