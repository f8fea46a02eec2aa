// The send entry of the messenger and the sync actions it exchanges with my own other devices
// (the other resources of my JID): the login-time action that makes an older device of the same
// kind give up the telephone, and the subscription and file-status actions.
#include <json/json.h>

#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMMessengerE2EContextOps.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMActionSender.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/policy.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// This type goes out with each action that SendCommonSyncAction sends, and it is the one type
// OnCommonSyncActionReceived acts on. Both ends must use the same number, or a device reads the
// action and does nothing with it.
constexpr int32_t kSyncTypeLoginInfo = 1;
constexpr int32_t kSubscriptionKindRefresh = 5;

}  // namespace

// Checks the end-to-end conditions first and hands the message to SendMessageInput only when they
// hold. An early return leaves output untouched: 30 when end-to-end is not available, 5 when the
// input contradicts itself or is incomplete, or the error of the key check. A message with neither
// flag set skips these checks.
int32_t COrvaMessenger::SendMessage(const SendFileParam_s& input, SendMessageResult_s& output) {
  // The host's policies changed: read them again; the message itself is sent as any other.
  if (input.body == L"__GPO_UPDATED__") {
    if (qpref::IPolicyProvider* policies = qpref::GetPolicyProvider()) policies->Refresh();
  }
  IMessengerE2EContextOps* e2e = E2EContextOps();
  if (e2e != nullptr) e2e->UpdateLastActivityTime(Jvt::Time::Now());

  if (input.isE2E != 0 || input.isE2EInvitation != 0) {
    // This test comes before the one for both flags, so input with both set returns 30 while
    // end-to-end is not available and 5 otherwise. It also guarantees that e2e is not null for the
    // key check below.
    if (e2e == nullptr || e2e->GetMyState() == 0) return 30;
    if (input.isE2E != 0 && input.isE2EInvitation != 0) return 5;
  }
  if (input.isE2E != 0) {
    std::set<Jvt::CStringW> members;
    E2E_GetSessionMembers(input.sessionId, members);
    // The keys are checked against the members the session has at this moment, so the set must be
    // filled first. Any non-zero result stops the send and goes back to the caller as it is.
    const int err = e2e->E2Ev2_CheckKeyForSession(input.sessionId, members);
    if (err != 0) {
      JVT_LOG(3) << "[COrvaMessenger::SendMessage] E2Ev2_CheckKeyForSession, err:" << err;
      return err;
    }
  }
  if (input.isE2EInvitation != 0) {
    auto* data = member_as<COrvaMessengerData>(M::MessengerData);
    const bool group = data != nullptr && data->GetGroupByID(input.sessionId) != nullptr;
    // An invitation is refused for a session that is found as a group, and it must carry both a
    // body and a plain text. Leaving out either one gives 5.
    if (group || input.body.IsEmpty() || input.e2ePlainText.IsEmpty()) return 5;
  }
  return SendMessageInput(output, input);
}

// Sends the JSON as Base64 text and returns the result of the wrapper. A 0 also stands for the
// cases where nothing was handed to the wrapper: empty JSON, no application instance, failed
// encoding or no wrapper. The type is fixed to the login one, so other content sent through here
// would be read as login information by the receiver.
int32_t COrvaMessenger::SendCommonSyncAction(const Jvt::CStringA& json, const Jvt::CStringW& sessionId) {
  if (json.IsEmpty() || !PTApp_HasInstance()) return 0;
  Jvt::CStringA payload;
  if (PTApp_Base64Encode(json, &payload) == 0 || payload.IsEmpty()) return 0;
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (wrapper == nullptr) return 0;
  Jvt::CStringW messageId;
  const int32_t result = wrapper->SendCommonSyncAction(sessionId, member_as<COrvaMessengerData>(M::MessengerData),
                                                       payload, kSyncTypeLoginInfo, messageId);
  JVT_LOG(1) << "[COrvaMessenger::SendCommonSyncAction]--syncAction--,session:" << sessionId
             << ", msgid:" << messageId << ", isSuccess:" << result << ", type:" << kSyncTypeLoginInfo
             << ", base64String:" << payload << ", json:" << json;
  return result;
}

int32_t COrvaMessenger::SendSyncLoginInfo(Jvt::Time time) {
  Json::Value root(Json::objectValue);
  // The receiver divides its own announced time by the same 1000 before comparing, so the divisor
  // must stay equal on both sides. An internal value of 1700000000123456 is sent as 1700000000123.
  // The Int64 cast keeps the full width of the number.
  root["login_time"] = Json::Int64(time.ToInternalValue() / 1000);
  Json::StreamWriterBuilder builder;
  // An empty indentation makes the writer put everything on one line without extra spaces, as in
  // {"login_time":1700000000123}.
  builder["indentation"] = "";
  const std::string text = Json::writeString(builder, root);
  const Jvt::CStringA json(text.c_str());
  JVT_LOG(1) << "[COrvaMessenger::SendSyncLoginInfo]--syncAction--, res:" << GetMyResource() << ", json:" << json;
  // Addressed to my own JID, so that my other resources get it; the receiving side drops whatever
  // does not come from another resource of mine.
  return SendCommonSyncAction(json, GetMyJid());
}

// Filters, decodes and parses one action, then dispatches it by type. Returns 1 once the payload
// has parsed as JSON, even for a type nothing here handles, and 0 for each action dropped earlier.
int32_t COrvaMessenger::OnCommonSyncActionReceived(const Jvt::CStringW& sessionId,
                                                   const tqn_xmpp::XmppMessageData& record) {
  const Jvt::CStringW from = record.from;
  const ActionSender sender = SenderOf(record, GetMyJid(), GetMyResource());
  const Jvt::CStringW fromResource = sender.resource;
  const Jvt::CStringA payload = record.commonSyncA;
  const int32_t type = record.commonSyncB;
  if (from.IsEmpty() || type == 0 || payload.IsEmpty()) {
    JVT_LOG(3) << "[COrvaMessenger::OnCommonSyncActionReceived]--syncAction--, Error, wrong input, sessionID:"
               << sessionId << ",pIM->from:" << from << ", fromResource:" << fromResource << ", type:" << type;
    return 0;
  }
  // Only my own other devices speak for me: anyone else's action would let a contact stop this
  // room's telephone with a later login time.
  if (!sender.fromAnotherResource()) {
    JVT_LOG(2) << "[COrvaMessenger::OnCommonSyncActionReceived]--syncAction--, not from my other device, ignore,"
               << " sessionID:" << sessionId << ", from:" << from << ", fromResource:" << fromResource;
    return 0;
  }
  if (!PTApp_HasInstance()) return 0;
  Jvt::CStringA decoded;
  if (PTApp_Base64Decode(payload, &decoded) == 0) {
    JVT_LOG(1) << "[COrvaMessenger::OnCommonSyncActionReceived]--syncAction--, Base64Decode fail, base64String:"
               << payload << ", sessionID:" << sessionId << ", from:" << from;
    return 0;
  }
  Json::Value json;
  std::string errors;
  bool parsed = false;
  {
    Json::CharReaderBuilder builder;
    // The payload comes from the network, so its nesting is limited to keep the recursive reader
    // from using up the stack.
    builder["stackLimit"] = 64;
    // newCharReader hands over ownership, and the unique_ptr frees the reader on the throwing path
    // too.
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const char* begin = decoded.GetString();
    // The reader throws for a text nested deeper than its limit: that is a parse failure too.
    try {
      parsed = reader->parse(begin, begin + decoded.GetLength(), &json, &errors);
    } catch (const std::exception& e) {
      errors = e.what();
    }
  }
  if (!parsed) {
    JVT_LOG(1) << "[COrvaMessenger::OnCommonSyncActionReceived]--syncAction--, parse json failed:" << errors;
    return 0;
  }
  JVT_LOG(1) << "[COrvaMessenger::OnCommonSyncActionReceived]--syncAction--, type:" << type
             << ", base64String:" << payload << ", sessionID:" << sessionId << ", from:" << from
             << ", fromResource:" << fromResource << ", msgid:" << record.messageId
             << ",json:" << decoded;
  if (type == kSyncTypeLoginInfo) OnReceiveSyncLoginInfo(fromResource, json);
  return 1;
}

// Decides which of two devices of the same kind gives way. Each device runs the same comparison
// with the roles swapped, so the rule has to give opposite answers on the two sides.
void COrvaMessenger::OnReceiveSyncLoginInfo(const Jvt::CStringW& fromResource, const Json::Value& json) {
  int64_t loginTime = 0;
  // The lookup by key is only valid on an object. A missing member reads as null, which is not
  // integral, so loginTime stays 0 and the check below rejects the action.
  if (json.isObject()) {
    const Json::Value& value = json["login_time"];
    if (value.isIntegral()) loginTime = value.asInt64();
  }
  const Jvt::CStringW localRes = GetMyResource();
  // The sign-on time this device announced (the server's clock, as the other's is), never the
  // local clock's sign-in time: two devices' local clocks need not agree.
  const int64_t localLoginTime = GetLastLoginServerTime().ToInternalValue() / 1000;
  // A zero time means there is nothing to compare, either because the other device sent no usable
  // value or because this one has no server time yet. Going on with a local 0 would make this
  // device give way to any positive time.
  if (fromResource.IsEmpty() || localRes.IsEmpty() || loginTime == 0 || localLoginTime == 0) {
    JVT_LOG(1) << "[COrvaMessenger::OnReceiveSyncLoginInfo]--syncAction--, has error, localRes:" << localRes
               << ", localLoginTime:" << localLoginTime << ", fromResource:" << fromResource
               << ", loginTime:" << loginTime;
    return;
  }
  // Devices of different kinds do not compete, so a later login elsewhere leaves this one as it
  // is.
  if (ClassifyResource(fromResource) != ClassifyResource(localRes)) {
    JVT_LOG(1) << "[COrvaMessenger::OnReceiveSyncLoginInfo]--syncAction--, not same type, ignore, localRes:"
               << localRes << ", localLoginTime:" << localLoginTime << ", fromResource:" << fromResource
               << ", loginTime:" << loginTime;
    return;
  }
  // The later login wins. With 1000 here and 1200 there this device gives way, while the other one
  // compares 1200 with 1000 and stays. Equal times are settled by the resource: of "A" and "B",
  // the device named "A" gives way. Without that second test both devices would stay on a tie.
  const bool doSink = loginTime > localLoginTime ||
                      (loginTime == localLoginTime && localRes.Compare(fromResource) < 0);
  if (doSink && m_pUtil != nullptr) m_pUtil->MM_OnOtherSameTypeDeviceLogin();
  JVT_LOG(1) << "[COrvaMessenger::OnReceiveSyncLoginInfo]--syncAction--, bDoSink:" << (doSink ? 1 : 0)
             << ", localRes:" << localRes << ", localLoginTime:" << localLoginTime
             << ", fromResource:" << fromResource << ", loginTime:" << loginTime;
}

// A subscription sync action (and its file-status part) to one JID; sent only while connected.
int32_t COrvaMessenger::SendSubscriptionSyncActionTo(const SubscriptionSyncParam_s& param,
                                                     const Jvt::CStringW& targetJid) {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (wrapper == nullptr) return 0;
  // Kind 0 means there is no subscription action, and then the file status is not sent either.
  if (param.kind != 0 && wrapper->IsXmppConnected() != 0) {
    tqn_xmpp::SubscriptionSyncPart part;
    part.kind = param.kind;
    part.text1 = param.text1;
    part.text2 = param.text2;
    part.text3 = param.text3;
    wrapper->SendSubSyncAction(part, targetJid, data);
    // The connection is tested again because it may have dropped during the first send.
    if (param.fileStatus.IsValid() && wrapper->IsXmppConnected() != 0) {
      wrapper->SendFileStatusSyncAction(targetJid, param.fileStatus, data);
    }
  }
  // The result is 0 whether or not anything went out, so a caller cannot use it to learn that the
  // action was sent.
  return 0;
}

int32_t COrvaMessenger::SendSubscriptionSyncAction(const SubscriptionSyncParam_s& param) {
  IOrvaBuddy* me = GetMyself();
  // Without my own buddy there is no JID to address; 3 tells this apart from the 0 of the sending
  // method.
  if (me == nullptr) return 3;
  return SendSubscriptionSyncActionTo(param, me->GetJid());
}

int32_t COrvaMessenger::SendSubscriptionRefreshSyncAction() {
  SubscriptionSyncParam_s param;
  param.kind = kSubscriptionKindRefresh;
  return SendSubscriptionSyncAction(param);
}

}  // namespace ns_orva_messager

namespace ns_orva_messager {

// The messages that failed to send, by session, rebuilt only when the send infos changed; the
// rebuild tidies the send infos on the way (gone and sent messages lose theirs, the flags follow
// the messages' states).
bool COrvaMessenger::GetSendFailedMessageMap(std::map<Jvt::CStringW, std::set<Jvt::CStringW>>& outMap) {
  outMap.clear();
  auto* data = member_as<COrvaMessengerData>(MessengerMember::MessengerData);
  // The infos must be parsed before they are counted. No data model or a failed parse is treated
  // like an empty list.
  const int32_t count = data != nullptr && data->EnsureMessageSendInfosParsed() ? data->GetMessageSendInfoCount() : 0;
  if (count <= 0) {
    // Resetting the count makes the next non-empty list differ from it, which forces a rebuild
    // instead of returning the old map.
    m_sendFailedInfoCount = 0;
    return false;
  }
  // The count alone does not show every change: one info added and one removed leave 4 at 4. Code
  // that changes a message's state or swaps infos has to set the refresh flag, or the stored map
  // is returned again.
  if (count != m_sendFailedInfoCount || m_sendFailedRefreshFlag != 0) {
    std::vector<orva_data::MessageSendInfo_s> infos;
    std::vector<int32_t> flags;
    if (!data->GetAllMessageSendInfos(infos, flags)) {
      JVT_LOG(3) << "[COrvaMessenger::GetSendFailedMessageMap] m_data.GetAllSendCachedMessage failed";
      // The stored count, map and flag are left as they were, so a pending refresh is tried again
      // on the next call.
      return false;
    }
    if (infos.size() != flags.size()) {
      JVT_LOG(3) << "[COrvaMessenger::GetSendFailedMessageMap] m_data.GetAllSendCachedMessage return data size error";
      return false;
    }
    for (size_t i = 0; i < infos.size(); ++i) {
      const orva_data::MessageSendInfo_s& info = infos[i];
      IOrvaMessage* message = data->QueryMessageByXMPPGuid(info.sessionId, info.messageId);
      const int32_t state = message != nullptr ? message->GetMessageState() : 0;
      // State 2 is the sent state, so its info goes, as does that of a message that no longer
      // exists. State 1 gets flag 1 and stays out of the map. Any other state gets flag 0 and is
      // listed as failed. The flags are written only when they differ, which avoids needless
      // updates.
      if (message == nullptr || state == 2) {
        data->DeleteMessageSendInfo(info.messageId);
      } else if (state == 1) {
        if (flags[i] == 0) data->UpdateMessageSendInfo(info.messageId, 1, info.sendTime);
      } else {
        if (flags[i] != 0) data->UpdateMessageSendInfo(info.messageId, 0, info.sendTime);
        outMap[info.sessionId].insert(info.messageId);
      }
    }
    // This is the count read before the loop. If it was 5 and two infos were deleted, the next
    // call sees 3, finds a difference and rebuilds once more before the numbers agree.
    m_sendFailedInfoCount = count;
    m_sendFailedMap = outMap;
    m_sendFailedRefreshFlag = 0;
    return true;
  }
  if (m_sendFailedInfoCount <= 0) return false;
  outMap = m_sendFailedMap;
  return true;
}

}  // namespace ns_orva_messager
