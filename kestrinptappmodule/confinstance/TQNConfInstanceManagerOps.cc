// What the manager asks of one meeting instance: selecting a preloaded process for a meeting,
// replacing and sending the launch parameters, leaving, the invitations of a started meeting,
// the account update and the result of a SIP video call.
#include <memory>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/confinstance/BuddyInvitationRecord.h"
#include "kestrinptappmodule/confinstance/ConfElevator.h"
#include "kestrinptappmodule/confinstance/LaunchConfRecordKeys.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceSink.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "kestrinptappmodule/qpappxml/QPXMLInvitationInfo.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"

namespace {

// Drives the bound process through listener_ and looks after the launch parameters that the
// instance owns in launchParam_. Selecting a process attaches the new parameters and then sends
// them, so both sides work from the same set. Once a meeting has started, the status handler calls
// SendInvitation and then CheckAndNotifyStartSipVideoCallResult; each marks its work as done, so a
// second start status does not repeat it. Nothing is sent while listener_ is null, and a
// dead-locked process is neither selected nor asked to leave.
constexpr int32_t kLaunchTypeStart = 1;

// Split a 64-bit value into the halves that the invitation record takes: 5000000000 gives low
// 705032704 and high 1. A low half of 0x80000000 or more comes out negative, so it must be read as
// unsigned when the halves are joined again.
int32_t Low32(uint64_t v) { return static_cast<int32_t>(v & 0xFFFFFFFFu); }
int32_t High32(uint64_t v) { return static_cast<int32_t>(v >> 32); }

}  // namespace

// Returns 1 once the parameters are taken, even if there is no listener or a send fails, so after
// a 1 the caller must not release them.
int32_t CTQNConfInstance::SelectApp(KV_webservice::ILaunchConfParam* param) {
  if (param == nullptr || deadLocked_ != 0) return 0;
  state_ = kStateSelected;
  selectionTime_ = Jvt::Time::Now();
  // Both administrator records must be set before SendLaunchConfParam turns the parameters into
  // base64, or the process would not receive them.
  if (runAsAdmin_ != 0) {
    param->SetRecordItem(conf_record::kAdminAlreadyIs, L"1", conf_record::kSectionConfAgent);
  }
  if (IsElevatorBroken() != 0) {
    param->SetRecordItem(conf_record::kAdminElevatorBroken, L"1", conf_record::kSectionConfAgent);
  }
  // Attached before sending, because SendLaunchConfParam reads launchParam_ and the selected
  // message must carry the launch type of the new meeting.
  AttachLaunchConfParam(param);
  JVT_LOG(1) << "[CTQNConfInstance::SelectApp] PID:" << processId_
             << " launch type:" << GetLaunchType();
  if (listener_ != nullptr) {
    SendLaunchConfParam();
    listener_->SendConfAppSelectedMessage(Jvt::CStringW(),
                                          static_cast<uint32_t>(GetLaunchType()));
  }
  return 1;
}

int32_t CTQNConfInstance::SendLeave(const Jvt::CStringW& reason) {
  if (deadLocked_ != 0 || listener_ == nullptr) return 0;
  return listener_->SendLeaveConferenceMessage(reason);
}

// Gives up the parameters held before, so a pointer taken earlier from GetLaunchConfParam must not
// be used after this call. Null is allowed and leaves the instance without parameters.
void CTQNConfInstance::AttachLaunchConfParam(KV_webservice::ILaunchConfParam* param) {
  // Attaching the current parameters again must not release them.
  if (param == launchParam_) return;
  if (launchParam_ != nullptr) {
    Jvt::CStringW type;
    if (param != nullptr &&
        launchParam_->GetRecordItem(conf_record::kSipVideoCallResultType, &type,
                                    conf_record::kSectionPT) != 0) {
      // The value held so far replaces the one in the new parameters. A "0" left by an earlier
      // report therefore survives and prevents a second report.
      param->SetRecordItem(conf_record::kSipVideoCallResultType, type, conf_record::kSectionPT);
    }
    if (sink_ != nullptr) {
      sink_->ReleaseLaunchConfParam(launchParam_);
    } else {
      launchParam_->Release();
    }
  }
  launchParam_ = param;
}

int32_t CTQNConfInstance::SendLaunchConfParam() {
  if (launchParam_ == nullptr) return 0;
  Jvt::CStringA base64;
  launchParam_->SaveToBase64(&base64);
  // Empty base64 text counts as not sent, just like a missing listener.
  if (base64.IsEmpty() || listener_ == nullptr) return 0;
  return listener_->SendUpdateLaunchConfParamMessage(base64);
}

// Any launch type other than a start returns 0 and leaves the total as it is.
int32_t CTQNConfInstance::CanBeP2P(int32_t count) {
  if (GetLaunchType() != kLaunchTypeStart) return 0;
  // A negative count would wrap the total; it adds nobody.
  if (count > 0) inviteeCount_ += static_cast<uint32_t>(count);
  // The total runs across calls: a first CanBeP2P(1) makes it 1 and returns 1, a second makes it 2
  // and returns 0. A count of 0 asks without adding anyone.
  const int32_t p2p = inviteeCount_ < 2 ? 1 : 0;
  JVT_LOG(1) << "[CTQNConfInstance::CanBeP2P] Invitee count is " << inviteeCount_
             << " can be P2P:" << p2p;
  return p2p;
}

void CTQNConfInstance::SendInvitation() {
  if (GetLaunchType() != kLaunchTypeStart || pendingInvitation_ == nullptr || sink_ == nullptr) {
    return;
  }
  KV_webservice::IMeetingItem* item = GetMeetingItem();
  // Returns before the invitation is taken, so it stays pending for a later start status.
  if (item == nullptr) return;
  // Taken first: whatever the sink does with the instance, the record is freed once.
  std::unique_ptr<InviteToVideoCallParam> invitation(pendingInvitation_);
  pendingInvitation_ = nullptr;

  // The e-mail text counts as one invitee however many addresses it holds. One buddy plus e-mail
  // gives 2, which already rules out peer to peer.
  const int32_t further = static_cast<int32_t>(invitation->invitees.size()) +
                          (invitation->emails.IsEmpty() ? 0 : 1);
  // Called once, ahead of the loop, so the invitees are counted once and every record carries the
  // same answer.
  const int32_t p2p = CanBeP2P(further);
  const uint64_t number = static_cast<uint64_t>(item->GetMeetingNumber());
  const uint64_t itemValue = static_cast<uint64_t>(item->GetMeetingOption());
  const int32_t kind = item->IsPersonalMeeting() != 0 ? 2 : 6;
  QPAppXML::CQPXML_InvittionInfo_Writer writer;
  for (const InviteeEntry& invitee : invitation->invitees) {
    BuddyInvitationRecord record(invitee.jid, invitation->caption, p2p);
    record.Set(Low32(number), High32(number), item->GetMeetingID(), kind, 0, GetMeetingPassword(),
               Low32(itemValue), High32(itemValue), item->GetHostId());
    record.texts[0] = invitee.phoneNumber;
    record.texts[1] = invitation->sessionId;
    record.value7 = 1;
    int32_t code = 0;
    const int32_t result = sink_->SendBuddyInvitation(record, &code);
    // A failed invitation does not stop the others; its result and code are only written down for
    // the process.
    writer.AddBuddy(Jvt::WideToUTF8(invitee.name.view()), result, code);
  }
  if (!invitation->emails.IsEmpty()) {
    int32_t code = 0;
    const int32_t sent = sink_->SendEmailInvitation(item->GetMeetingID(), invitation->emails, &code);
    if (sent == 0) {
      JVT_LOG(3) << "[CTQNConfInstance::SendInvitation] Error, fail to send email invitation";
    }
    writer.AddEmail(Jvt::WideToUTF8(invitation->emails.view()), sent, code);
  }
  invitation.reset();

  std::string xml;
  if (writer.GetText(&xml) != 0 && !xml.empty() && listener_ != nullptr) {
    listener_->SendInvitationSentMessage(Jvt::CStringA(xml));
  }
}

int32_t CTQNConfInstance::UpdateAccountInfo(const ConfPTLoginInfoRecord& account) {
  // The stored copy is changed as well, because SendLaunchConfParam sends it and
  // HandleIPCMessage_ConfirmConfLeave reads user_option from it. Other update types reach only the
  // listener.
  if (launchParam_ != nullptr &&
      (account.updateType == 0 || account.updateType == 1 || account.updateType == 4)) {
    launchParam_->SetInt("user_option", account.userOption);
    launchParam_->SetInt("user_option2", account.userOption2);
    launchParam_->SetRecordItem(conf_record::kUserProfileB64,
                                Jvt::UTF8ToWide(account.b64UserProfile.view()),
                                conf_record::kSectionPT);
  }
  if (listener_ != nullptr) listener_->UpdateAccountInfo(account);
  return 1;
}

// Success comes from statuses 13 and 14, failure from status 15. A meeting that ends before it
// started thus reports a failure, while one already reported finds "0" and stays silent.
void CTQNConfInstance::CheckAndNotifyStartSipVideoCallResult(int32_t success) {
  if (sink_ == nullptr || launchParam_ == nullptr) return;
  Jvt::CStringW requestId;
  Jvt::CStringW typeText;
  if (launchParam_->GetRecordItem(conf_record::kSipVideoCallRequestId, &requestId,
                                  conf_record::kSectionPT) == 0 ||
      launchParam_->GetRecordItem(conf_record::kSipVideoCallResultType, &typeText,
                                  conf_record::kSectionPT) == 0) {
    return;
  }
  int type = 0;
  Jvt::StringToInt(typeText.view(), &type);
  if (type != 1 && type != 2) {
    JVT_LOG(1) << "[CTQNConfInstance::CheckAndNotifyStartSipVideoCallResult] str_notify_type:"
               << typeText << ", notify_type:" << type;
    return;
  }
  JVT_LOG(1) << "[CTQNConfInstance::CheckAndNotifyStartSipVideoCallResult] is_succ:" << success
             << ", start_req_id:" << requestId << ", notify_type:" << type;
  if (type == 1) {
    sink_->OnStartSipVideoCallResult(requestId, success, GetMeetingNumber(), GetMeetingPassword());
  } else {
    sink_->OnJoinSipVideoCallResult(requestId, success);
  }
  // Reported once: a later status 14 finds "0".
  if (launchParam_ != nullptr) {
    launchParam_->SetRecordItem(conf_record::kSipVideoCallResultType, L"0",
                                conf_record::kSectionPT);
  }
}
