// Meeting invitations between contacts: the actions I send (invite, accept, decline, cancel),
// the ones I receive live, from history or offline, the ringing they start through the
// notification manager and the states the user interface shows; an answer given on another of
// my devices stops the ringing here.
#include <list>
#include <string>

#include "kestrinptappmodule/3rdIntegration/PresenceFor3rdMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/notification/NotificationInterfaces.h"
#include "kestrinptappmodule/notification/NotificationMgr.h"
#include "kestrinptappmodule/notification/OrvaNSDataBody.h"
#include "kestrinptappmodule/notification/OrvaNotificationChannel.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;


constexpr int64_t kCallCancelWindowMs = 60 * 1000;

}  // namespace

// Returns false on an unparsable body and leaves both outputs untouched, so callers set them to 0
// beforehand. A true result does not promise a usable meeting number: callers that need a positive
// one test it themselves.
bool COrvaMessenger::ParseCallBody(const Jvt::CStringA& raw, int64_t& outMeetingNumber, int32_t& outVideo) {
  COrvaNSDataBody body;
  if (body.ParseFromBodyString(raw) == 0) return false;
  outMeetingNumber = body.meetingNumber;
  // Either of the two bits makes the call non-video: an option of 0x4001 or 0xC000 gives 0, while
  // 0x0001 gives 1.
  outVideo = (body.scheduleOption & (0x4000 | 0x8000)) != 0 ? 0 : 1;
  return true;
}

// Checks the action, sends it through the XMPP wrapper and does the local bookkeeping only once
// the wrapper returned a non-zero result, which is also what the caller gets. An empty session,
// action 0, an unparsable body or a non-positive meeting number returns 0 with nothing sent, and
// then LastMeetingSessionId is left as it was.
int32_t COrvaMessenger::SendCallAction(const tqn_xmpp::CallInviteInfo& action, const Jvt::CStringW& sessionId,
                                       Jvt::CStringW& outMessageId) {
  if (sessionId.IsEmpty() || action.action == 0) return 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const bool group = COrvaGroup::IsGroupJid(sessionId);
  JVT_LOG(1) << "[COrvaMessenger::SendCallAction] Action:" << action.action << " myDeviceID:" << action.myDeviceId
             << " Dst Device:" << action.destDeviceId << " sessionID:" << sessionId << " utfCaption:" << action.caption
             << " utfbody:" << action.rawText << " Am I In Group:"
             << (group && data != nullptr && data->GetGroupByID(sessionId) != nullptr ? 1 : 0)
             << ", groupName:" << action.groupName << ", groupMemberCount:" << action.groupMemberCount;
  int64_t meetingNumber = 0;
  int32_t video = 0;
  COrvaNSDataBody body;
  if (body.ParseFromBodyString(action.rawText) == 0) {
    JVT_LOG(3) << "[COrvaMessenger::SendCallAction] Error! failed to parse body:" << action.rawText
               << ", sessionID:" << sessionId;
    return 0;
  }
  // The same text has just parsed, so the result needs no check here; this call only extracts the
  // number and the video flag.
  ParseCallBody(action.rawText, meetingNumber, video);
  // A body can parse and still carry no usable meeting number, and the number is the key under
  // which the tracker finds the call later.
  if (meetingNumber <= 0) {
    JVT_LOG(3) << "[COrvaMessenger::SendCallAction]Error! meetingNumber<=0, body:" << action.rawText
               << ", sessionID:" << sessionId;
    return 0;
  }
  // A received invitation may have switched the third-party presence to 2 in CallActionReceived.
  // Declining puts back the status that follows from my own presence, and does so before the send,
  // so it happens even if the send fails.
  if (action.action == 3) {
    if (auto* mirror = member_as<PresenceFor3rdMgr>(M::PresenceFor3rdMgr))
      mirror->NotifyPresenceChange(MapPresenceToThirdPartyStatus(GetMyPresence(), GetMyPresenceStatus()));
  }
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  const int32_t result = wrapper != nullptr ? wrapper->SendCallAction(sessionId, action, data, outMessageId) : 0;
  // After a failed send neither the user interface nor the tracker hears of the action. The two
  // calls below filter by action, 2 to 4 for the first and 1 for the second, so at most one of
  // them does anything for a given send.
  if (result != 0) {
    IndicateCallActionResponded(action);
    TrackInviteInfo(action, sessionId);
    // The outgoing notice appears only for the session noted in LastMeetingSessionId. The empty
    // test is a guard of its own, although sessionId cannot be empty at this point.
    if (!LastMeetingSessionId.IsEmpty() && sessionId == LastMeetingSessionId)
      IndicateOutGoingCallAction(sessionId, action, outMessageId);
  }
  // The note serves one attempt: it is cleared whether the send worked or not, so a later action
  // to the same session does not show the outgoing notice on the strength of an old note.
  LastMeetingSessionId.Empty();
  return result;
}

// Serves both directions: SendCallAction calls it for my own accept (2), decline (3) or cancel
// (4), and TrackCallAction for a cancel received from a contact. It asks the tracker to close the
// meeting's call and passes the resulting state to the user interface.
void COrvaMessenger::IndicateCallActionResponded(const tqn_xmpp::CallInviteInfo& info) {
  auto* tracker = member_as<CallActionTracker>(M::CallActionTracker);
  if (tracker == nullptr || (info.action != 2 && info.action != 3 && info.action != 4)) return;
  int64_t meetingNumber = 0;
  int32_t video = 0;
  if (!ParseCallBody(info.rawText, meetingNumber, video)) {
    JVT_LOG(3) << "[COrvaMessenger::IndicateCallActionResponded] Error! failed to parse body:" << info.rawText;
    return;
  }
  // An accepted meeting is final here: a decline or cancel that comes later, for example from a
  // second contact who invited me to the same meeting, neither reaches the tracker nor changes
  // what is shown.
  if (tracker->IsAccepted(meetingNumber)) {
    JVT_LOG(1) << "[COrvaMessenger::SendCallAction]Already in meeting,igore. Action:" << info.action
               << ", utfbody:" << info.rawText << ", meetingNumber:" << meetingNumber << ", isVideoCall:" << video;
    return;
  }
  std::list<CallActionRecord> actions;
  // 100 serves as the mark for no state to show: if the tracker leaves it in place, nothing is
  // indicated even for a known meeting.
  int32_t state = 100;
  const bool known = tracker->CallActionDone(meetingNumber, info.action, actions, state);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW myJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
  if (known && state != 100) {
    // One meeting can have several tracked invitations, say one from a contact and one from a
    // group. Each record gets its own notice with its own session and message id, but all of them
    // share the one resulting state.
    for (const CallActionRecord& record : actions) {
      if (m_pUI != nullptr) {
        CallActionIndication_s shown;
        shown.callerJid = record.callerJid;
        shown.callerName = record.callerName;
        shown.receiverJid = myJid;
        if (COrvaGroup::IsGroupJid(record.sessionId)) shown.groupId = record.sessionId;
        shown.sessionId = record.sessionId;
        // Server times are in milliseconds while FromTimeT takes seconds: 1700000000123 becomes
        // 1700000000. The full value is kept in serverTime below.
        shown.time = Jvt::Time::FromTimeT(static_cast<time_t>(record.serverTime / 1000));
        shown.state = state;
        shown.messageId = record.xmppId;
        shown.serverTime = record.serverTime;
        shown.prevMsgTime = record.previousMsgTime;
        shown.meetingNumber = meetingNumber;
        shown.isVideoCall = record.videoCall;
        m_pUI->Indicate_CallActionResponded(shown);
      }
      JVT_LOG(1) << "[COrvaMessenger::IndicateCallActionResponded] Action:" << info.action
                 << " myDeviceID:" << info.myDeviceId << ", Dst Device:" << info.destDeviceId
                 << ", sessionID:" << record.sessionId << " utfCaption:" << info.caption << " utfbody:" << info.rawText
                 << ", msgID:" << record.xmppId << ", _tm_server_side:" << record.serverTime
                 << ", _prev_msg_time:" << record.previousMsgTime << ", meetingNumber:" << meetingNumber
                 << ", _is_video_call:" << record.videoCall;
    }
    return;
  }
  // A cancel for a meeting the tracker does not know is still announced, so that ringing can stop.
  // There is no record to take a caller, session or message id from, so only the state, meeting
  // number and video flag are filled. An accept or decline of an unknown meeting ends silently.
  if (!known && info.action == 4) {
    if (m_pUI != nullptr) {
      CallActionIndication_s shown;
      shown.state = CallActionTracker::kCancelled;
      shown.meetingNumber = meetingNumber;
      shown.isVideoCall = video;
      m_pUI->Indicate_CallActionResponded(shown);
    }
    JVT_LOG(1) << "[COrvaMessenger::IndicateCallActionResponded] stop ring only ,Action:" << info.action
               << ", meetingNumber:" << meetingNumber;
  }
}

int32_t COrvaMessenger::TrackInviteInfo(const tqn_xmpp::CallInviteInfo& info, const Jvt::CStringW& sessionId) {
  auto* tracker = member_as<CallActionTracker>(M::CallActionTracker);
  if (info.action != 1 || tracker == nullptr) return 0;
  int64_t meetingNumber = 0;
  int32_t video = 0;
  if (!ParseCallBody(info.rawText, meetingNumber, video)) {
    JVT_LOG(3) << "[COrvaMessenger::TrackInviteInfo] Error! failed to parse body:" << info.rawText
               << ", sessionID:" << sessionId;
    return 0;
  }
  return tracker->TrackInviteInfo(meetingNumber, sessionId, info) ? 1 : 0;
}

// Builds the notice for a call action of mine, with me as the caller. SendCallAction calls it
// after a successful send, because the message id shown here comes from that send.
void COrvaMessenger::IndicateOutGoingCallAction(const Jvt::CStringW& sessionId, const tqn_xmpp::CallInviteInfo& info,
                                                const Jvt::CStringW& messageId) {
  int64_t meetingNumber = 0;
  int32_t video = 0;
  if (!ParseCallBody(info.rawText, meetingNumber, video)) {
    JVT_LOG(3) << "[COrvaMessenger::IndicateOutGoingCallAction] Error! failed to parse body:" << info.rawText
               << ", sessionID:" << sessionId << ", msgID:" << messageId;
    return;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  CallActionIndication_s shown;
  // Without the IM data the notice still goes out, only with the caller fields unset.
  if (data != nullptr) {
    shown.callerJid = data->GetMyJID();
    if (COrvaVCardMgr* me = data->GetVCardMgr()) shown.callerName = me->GetDisplayName();
  }
  // Just one of groupId and receiverJid is filled, so the receiver can tell a group call from a
  // one-to-one call; sessionId is set in both cases.
  if (COrvaGroup::IsGroupJid(sessionId)) {
    shown.groupId = sessionId;
  } else {
    shown.receiverJid = sessionId;
  }
  shown.sessionId = sessionId;
  shown.state = 55;
  shown.time = Jvt::Time::MM_Now();
  // Received actions bring a time stamp in the message; for my own action the current MM_Now time
  // takes its place, brought to the milliseconds that the other notices use.
  shown.serverTime = Jvt::Time::MM_Now().ToInternalValue() / 1000;
  shown.messageId = messageId;
  shown.meetingNumber = meetingNumber;
  shown.isVideoCall = video;
  if (m_pUI != nullptr) m_pUI->Indicate_OutGoingCallAction(shown);
  JVT_LOG(1) << "[COrvaMessenger::IndicateOutGoingCallAction] Indicate_CallActionResponded,"
             << ", sessionID:" << sessionId << ", groupID:" << shown.groupId << ", receiverJid:" << shown.receiverJid
             << ", msgID:" << messageId << ", _tm_server_side:" << shown.serverTime << ", _prev_msg_time:" << 0
             << ", meetingNumber:" << meetingNumber << ", _is_video_call:" << video;
}

// Handles one call action in this order: offline ones are diverted, echoes of my own are dropped,
// the notification listener and the third-party presence are told, and the tracker comes last.
// Returns 0 when there is no notification manager or the action was an echo, otherwise 1.
int32_t COrvaMessenger::CallActionReceived(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) {
  if (m_pNotificationMgr == nullptr) return 0;
  if (record.offline != 0) {
    OfflineCallActionReceived(sessionId, record);
    return 1;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  const Jvt::CStringW myJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
  const tqn_xmpp::CallInviteInfo& call = record.callInvite;
  const Jvt::CStringW caller = COrvaMMXmppWrapper::BareJid(record.from);
  // Drops what this device sent itself, and invitations sent from any of my devices. An accept
  // from another of my resources passes, since it has to stop the ringing here. While my JID is
  // still unknown nothing counts as mine, hence the empty test.
  if (!myJid.IsEmpty() && caller == myJid && (record.resource == GetMyResource() || call.action == 1)) {
    if (wrapper != nullptr) wrapper->TakePendingMessageInfo(record.messageId);
    return 0;
  }
  ::GroupRecord groupData;
  const bool group = COrvaGroup::IsGroupJid(sessionId);
  // The listener receives this record only for a group session; for a one-to-one call it gets a
  // null pointer instead.
  if (group) {
    groupData.groupId = sessionId;
    groupData.groupName = call.groupName;
    groupData.memberCount = call.groupMemberCount;
  }
  JVT_LOG(1) << "[COrvaMessenger::CallActionReceived] Action:" << call.action << ", SessionID:" << sessionId
             << ", DeviceID:" << call.myDeviceId << ", Caption:" << call.caption << ", Raw:" << call.rawText
             << ", _group_name:" << call.groupName << ", _group_member_count:" << call.groupMemberCount;
  ns_orva_nos::INOSChannelListener* listener = m_pNotificationMgr->GetChannelListener();
  auto* mirror = member_as<PresenceFor3rdMgr>(M::PresenceFor3rdMgr);
  switch (call.action) {
    case 1:
      // My presence 4 is left alone: the third-party status is then not switched by an incoming
      // call. A later decline or cancel recomputes the status from my presence, so nothing has to
      // be remembered here.
      if (mirror != nullptr && GetMyPresence() != 4) mirror->NotifyPresenceChange(2);
      if (listener != nullptr)
        listener->OnInviteReceived(caller, call.myDeviceId, call.caption, call.rawText, group ? &groupData : nullptr);
      break;
    case 2:
      if (listener != nullptr) listener->OnAcceptReceived(caller, call.myDeviceId, call.caption, call.rawText);
      break;
    case 3:
      if (listener != nullptr) listener->OnDeclineReceived(caller, call.myDeviceId, call.caption, call.rawText);
      break;
    case 4:
      // A contact's cancel takes back the presence change the invitation made. The listener has no
      // call for it here; the end of the ringing reaches the user interface through
      // TrackCallAction below.
      if (caller != myJid && mirror != nullptr)
        mirror->NotifyPresenceChange(MapPresenceToThirdPartyStatus(GetMyPresence(), GetMyPresenceStatus()));
      break;
    default:
      break;
  }
  // Runs for every action that got this far, with or without a listener; TrackCallAction does its
  // own filtering by sender and action.
  TrackCallAction(sessionId, record);
  return 1;
}

// Keeps the tracker in step with live actions. An answer from another of my devices removes the
// meeting, a contact's invitation is added or shown as already accepted, and a contact's cancel
// goes to IndicateCallActionResponded. Other combinations change nothing.
void COrvaMessenger::TrackCallAction(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) {
  auto* tracker = member_as<CallActionTracker>(M::CallActionTracker);
  if (tracker == nullptr || sessionId.IsEmpty()) return;
  const tqn_xmpp::CallInviteInfo& call = record.callInvite;
  int64_t meetingNumber = 0;
  int32_t video = 0;
  if (!ParseCallBody(call.rawText, meetingNumber, video)) {
    JVT_LOG(3) << "[COrvaMessenger::TrackCallAction] Error! failed to parse body:" << call.rawText
               << ", sessionID:" << sessionId << ", msg id:" << record.messageId;
    return;
  }
  if (meetingNumber <= 0) {
    JVT_LOG(3) << "[COrvaMessenger::TrackCallAction]Error! meetingNumber<=0, body:" << call.rawText;
    return;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW myJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
  const Jvt::CStringW caller = COrvaMMXmppWrapper::BareJid(record.from);
  if (!myJid.IsEmpty() && caller == myJid) {
    // Another of my devices answered.
    if (call.action != 2 && call.action != 3) return;
    const bool accepted = tracker->IsAccepted(meetingNumber);
    if (!accepted) tracker->DelMeetingNumber(meetingNumber);
    JVT_LOG(1) << "[COrvaMessenger::CallActionReceived] Received from other device:" << record.resource
               << ", from:" << record.from << ", meetingNumber:" << meetingNumber << ", isAccepted:" << accepted;
    return;
  }
  // A contact's accept or decline was already handed to the listener and concerns no invitation to
  // me, so it is not tracked.
  if (call.action != 1 && call.action != 4) return;
  CallActionRecord tracked;
  tracked.sessionId = sessionId;
  tracked.xmppId = record.messageId;
  tracked.callerJid = caller;
  tracked.callerName = record.senderName;
  tracked.action = call.action;
  tracked.serverTime = DecimalOr0(record.serverTime);
  tracked.previousMsgTime = DecimalOr0(record.prevServerTime);
  tracked.videoCall = video;
  // The cancel is matched by meeting number, not by session, so it closes all tracked invitations
  // to that meeting; the record built above is not needed for it.
  if (call.action == 4) {
    IndicateCallActionResponded(call);
    return;
  }
  // An invitation to a meeting not yet accepted waits in the tracker for an answer, a cancel or a
  // missed call, and the user interface gets no notice from here.
  if (!tracker->IsAccepted(meetingNumber)) {
    tracker->TrackCallAction(meetingNumber, tracked);
    return;
  }
  if (m_pUI != nullptr) {
    CallActionIndication_s shown;
    shown.callerJid = tracked.callerJid;
    shown.callerName = tracked.callerName;
    shown.receiverJid = myJid;
    if (COrvaGroup::IsGroupJid(sessionId)) shown.groupId = sessionId;
    shown.sessionId = sessionId;
    shown.time = Jvt::Time::FromTimeT(static_cast<time_t>(tracked.serverTime / 1000));
    shown.state = CallActionTracker::kAccepted;
    shown.messageId = tracked.xmppId;
    shown.serverTime = tracked.serverTime;
    shown.prevMsgTime = tracked.previousMsgTime;
    shown.meetingNumber = meetingNumber;
    shown.isVideoCall = video;
    m_pUI->Indicate_CallActionResponded(shown);
  }
  JVT_LOG(1) << "[COrvaMessenger::CallActionReceived]Indicate_CallActionResponded Action:" << call.action
             << ", _meeting_number:" << meetingNumber << ", _is_video_call:" << video << ", msgID:" << record.messageId
             << ", _tm_server_side:" << tracked.serverTime << ", _prev_msg_time:" << tracked.previousMsgTime;
}

namespace {

// The history and offline forms share their steps; `where` names the form in the log.
int32_t UnansweredInvitation(COrvaMessengerData* data, IOrvaMessengerUI* ui, const Jvt::CStringW& sessionId,
                             const tqn_xmpp::XmppMessageData& record, const char* where) {
  // The data pointer is used unchecked: both callers test it before they call.
  const Jvt::CStringW myJid = data->GetMyJID();
  const Jvt::CStringW caller = COrvaMMXmppWrapper::BareJid(record.from);
  // Only a contact's invitation is of interest. Anything else returns 1, as handled with nothing
  // to show, whereas 0 below means a message already held or an unusable body.
  if (record.callInvite.action != 1 || caller == myJid) return 1;
  // A message the session already holds gets no second notice. The test comes before parsing, so a
  // duplicate with a bad body is logged only as a duplicate.
  if (data->FindSessionMessage(sessionId, record.messageId) != nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::" << where << "] session:" << sessionId << ", msgid: " << record.messageId
               << " already in cache";
    return 0;
  }
  int64_t meetingNumber = 0;
  int32_t video = 0;
  if (!COrvaMessenger::ParseCallBody(record.callInvite.rawText, meetingNumber, video)) {
    JVT_LOG(3) << "[COrvaMessenger::" << where << "] Error! failed to parse body:" << record.callInvite.rawText;
    return 0;
  }
  if (meetingNumber <= 0) {
    JVT_LOG(1) << "[COrvaMessenger::" << where << "]Error! meetingNumber<=0, body:" << record.callInvite.rawText;
    return 0;
  }
  const int64_t serverTime = DecimalOr0(record.serverTime);
  const int64_t previous = DecimalOr0(record.prevServerTime);
  if (ui != nullptr) {
    CallActionIndication_s shown;
    shown.callerJid = caller;
    shown.callerName = record.senderName;
    shown.receiverJid = myJid;
    if (COrvaGroup::IsGroupJid(sessionId)) shown.groupId = sessionId;
    shown.sessionId = sessionId;
    shown.time = Jvt::Time::FromTimeT(static_cast<time_t>(serverTime / 1000));
    // How the call ended is not known from the invitation alone, so it is shown neither as
    // accepted nor as cancelled. It is not put in the tracker either, so a later action finds no
    // record made here.
    shown.state = CallActionTracker::kOther;
    shown.messageId = record.messageId;
    shown.serverTime = serverTime;
    shown.prevMsgTime = previous;
    shown.meetingNumber = meetingNumber;
    shown.isVideoCall = video;
    ui->Indicate_CallActionResponded(shown);
  }
  JVT_LOG(1) << "[COrvaMessenger::" << where << "] Action:" << record.callInvite.action << ", sessionID:" << sessionId
             << ", msg id:" << record.messageId << ", meetingNumber:" << meetingNumber << ", isVideoCall:" << video
             << ", tmServerSide:" << serverTime << ", prevMsgTime:" << previous;
  return 1;
}

}  // namespace

int32_t COrvaMessenger::HistoryCallActionReceived(const Jvt::CStringW& sessionId,
                                                  const tqn_xmpp::XmppMessageData& record) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // The database is a precondition for the history form only; the shared steps do not use it
  // themselves.
  if (data == nullptr || data->GetMsgDB() == nullptr) return 0;
  return UnansweredInvitation(data, m_pUI, sessionId, record, "HistoryCallActionReceived");
}

int32_t COrvaMessenger::OfflineCallActionReceived(const Jvt::CStringW& sessionId,
                                                  const tqn_xmpp::XmppMessageData& record) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // The offline form works without a database, but needs a session to attach the notice to.
  if (data == nullptr || sessionId.IsEmpty()) return 0;
  return UnansweredInvitation(data, m_pUI, sessionId, record, "OfflineCallActionReceived");
}

// Tells the notification listener, cancels my recent invitations to the meeting and then lets the
// tracker close it. Returns 0 on every path, so the result says nothing about whether a cancel was
// sent.
int32_t COrvaMessenger::NotifyLeaveMeeting(int64_t meetingNumber) {
  JVT_LOG(1) << "[COrvaMessenger::NotifyLeaveMeeting] meetingNumber:" << meetingNumber;
  if (m_pNotificationMgr != nullptr) {
    if (ns_orva_nos::INOSChannelListener* listener = m_pNotificationMgr->GetChannelListener())
      listener->OnLeaveMeeting(meetingNumber);
  }
  auto* tracker = member_as<CallActionTracker>(M::CallActionTracker);
  if (tracker == nullptr) return 0;
  std::list<InviteInfoEntry> invites;
  tracker->GetInviteInfoList(meetingNumber, invites);
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::Time now = Jvt::Time::Now();
  for (const InviteInfoEntry& entry : invites) {
    // Age is judged for each invitation separately: with one tracked 45 s ago and one 75 s ago,
    // only the first is cancelled. Skipping with continue lets the remaining entries be looked at.
    if ((now - entry.trackedAt).InMilliseconds() > kCallCancelWindowMs) continue;
    COrvaNSDataBody body;
    if (body.ParseFromBodyString(entry.invite.rawText) == 0) {
      JVT_LOG(1) << "[COrvaMessenger::NotifyLeaveMeeting] Error! failed to ParseFromBodyString body, meetingNumber:"
                 << meetingNumber << ", sessionID:" << entry.sessionId << ", raw:" << entry.invite.rawText;
      continue;
    }
    // The body text carries a command of its own besides the action field of the invite. Both have
    // to say cancel, so the body is parsed, changed and written back to text instead of being
    // reused.
    body.command = 4;
    Jvt::CStringA text;
    if (body.FlatternToBodyString(&text) == 0) {
      JVT_LOG(1) << "[COrvaMessenger::NotifyLeaveMeeting] Error! failed to flattern body, meetingNumber:"
                 << meetingNumber;
      continue;
    }
    // Starting from a copy keeps the group name, member count and device ids of the original
    // invitation; only the text, action and caption differ.
    tqn_xmpp::CallInviteInfo cancel = entry.invite;
    cancel.rawText = text;
    cancel.action = 4;
    cancel.caption.Empty();
    Jvt::CStringW messageId;
    // Goes straight to the wrapper, not through the messenger's SendCallAction: that would also
    // run the responded handling for this meeting and clear LastMeetingSessionId. A failed send is
    // not retried.
    if (wrapper != nullptr) wrapper->SendCallAction(entry.sessionId, cancel, data, messageId);
  }
  tracker->OnLeaveMeeting(meetingNumber);
  return 0;
}

// The tracker alone deals with missed calls; without one the call has no effect.
void COrvaMessenger::NotifyMissedCall(int64_t meetingNumber) {
  if (auto* tracker = member_as<CallActionTracker>(M::CallActionTracker)) tracker->NotifyMissedCall(meetingNumber);
}

bool COrvaMessenger::SendInvitationText(const KV_webservice::IInvitationItem* item, const Jvt::CStringW& sessionId) {
  if (item == nullptr || sessionId.IsEmpty()) return false;
  Jvt::CStringW messageId;
  const bool group = COrvaGroup::IsGroupJid(sessionId);
  // The group id is the first argument and the contact's JID the second; the one that does not
  // apply is passed empty. The new message's id is not handed back to the caller.
  return SendTextMessage(group ? sessionId : Jvt::CStringW(), group ? Jvt::CStringW() : sessionId,
                         item->GetInvitationText(), messageId, {}, nullptr);
}

}  // namespace ns_orva_messager
