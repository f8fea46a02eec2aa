// Room-system calls: meetings started or joined for a SIP request, the room systems the user may
// call, a meeting started to call one, the call's progress from the call-out client, and the
// devices each user called, kept newest first in the application property store. One call is
// current at a time (call_room_dev_, call_room_seq_, is_started_with_room_system_).
#include <json/json.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppUserKeySuffix.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/confinstance/ConfInstanceRecords.h"
#include "kestrinptappmodule/qpappxml/QPXMLInvitationInfo.h"
#include "kestrinptappmodule/update/ForceUpdateHelper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "util/json/json_parse.h"

namespace {

// Section and key together locate the stored history. Changing either one makes the lists already
// saved unreachable.
constexpr wchar_t kHistorySection[] = L"OrvaChat";
constexpr wchar_t kHistoryKey[] = L"com.orva.client.saved.starting.invited.sip.roomsystem";
// The limit is applied when the history is written, in HistoryJson; the reader takes whatever
// number of devices is stored.
constexpr size_t kHistoryMax = 10;

// The policies that keep the room from sending video, and the one that lets it call room
// systems.
constexpr int kPolicyDisableVideo = 22;
// Either this policy or the one above is enough to make the SIP starts ignore the video force
// option.
constexpr int kPolicyDisableSendVideo = 47;
constexpr int kPolicyCallRoomSystem = 66;
// The account option bit that lets the user call room systems.
constexpr uint64_t kOptionRoomSystemCall = 0x2000;

// The result is a copy because the converted string is a temporary that dies at the end of the
// statement; a view of it would dangle. The length is passed explicitly, so no terminator is
// searched for.
std::string U8(const Jvt::CStringW& w) {
  return std::string(Jvt::WideToUTF8(std::wstring_view(w.GetString(), w.GetLength())).view());
}

// A policy that cannot be queried counts as off, the same as one that is set to false.
bool PolicyOn(int id) {
  bool value = false;
  return Jvt::QueryBooleanPolicyValueFromMemory(id, &value) == 1 && value;
}

// The "signed in" test of the starts: the meeting interface's place 28 (never in this object)
// or a web-service sign-in of the active account.
bool SignedIn(CKVPTApp* app) {
  return static_cast<IPTMeetingAPI*>(app)->MeetingAPIPlace28() != 0 ||
         app->IsOrvaWebServiceLogin() != 0;
}

// The 64-bit option of a SIP meeting: high word 1, low word 6 changed by the force options
// (video only while no policy keeps the room from sending video).
uint64_t SipMeetingOption(int32_t videoForce, int32_t audioForce, bool videoPolicy) {
  // The low word starts with bits 4 and 2 set. A force value of 1 clears the medium's bit and sets
  // a high one, a value of 2 keeps the bit and sets another, and other values change nothing. With
  // both options 1 the low word goes from 6 to 0x20000002 and then to 0xA0000000, giving
  // 0x1A0000000. With both 2 it is 0x50000006. With a video policy on and both 1, only audio
  // changes: 0x80000004.
  uint32_t low = 6;
  if (!videoPolicy) {
    if (videoForce == 1) {
      low = (low & ~4u) | 0x20000000u;
    } else if (videoForce == 2) {
      low |= 0x10000004u;
    }
  }
  if (audioForce == 1) {
    low = (low & ~2u) | 0x80000000u;
  } else if (audioForce == 2) {
    low |= 0x40000002u;
  }
  // The 1 is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
  // undefined.
  return (uint64_t{1} << 32) | low;
}

// Besides logging the two policies this computes the meeting option, so both SIP paths, start and
// join, get the same treatment of policies and force options.
uint64_t LogSipPolicies(const char* op, int32_t videoForce, int32_t audioForce) {
  const bool disableVideo = PolicyOn(kPolicyDisableVideo);
  const bool disableSendVideo = PolicyOn(kPolicyDisableSendVideo);
  JVT_LOG(1) << "[" << op << "] MSI config -- it_disable_video:" << (disableVideo ? 1 : 0)
             << ", it_disable_send_video:" << (disableSendVideo ? 1 : 0);
  return SipMeetingOption(videoForce, audioForce, disableVideo || disableSendVideo);
}

// Puts the history devices, refreshed from the list's same devices, in front of the list and
// drops those from it.
void MergeHistoryFirst(std::vector<RoomSystemCallInfo> history,
                       std::vector<RoomSystemCallInfo>* list) {
  // The loop variable is a reference, so a match rewrites the history entry itself. With history
  // A, B and a list C, B, the result is A, B, C, where B carries the list's data. History devices
  // that the list does not have are kept as stored.
  for (RoomSystemCallInfo& h : history) {
    for (auto it = list->begin(); it != list->end();) {
      if (it->Matches(h)) {
        // The copy must come before the erase, which destroys the element. If several list entries
        // match, the last one's data stays.
        h = *it;
        // Erase returns the element after the removed one, so the iterator is not advanced as
        // well; doing both would skip a device or step past the end.
        it = list->erase(it);
      } else {
        ++it;
      }
    }
  }
  list->insert(list->begin(), history.begin(), history.end());
}

// Writes at most the first ten devices. As the saver puts the newest in front, an eleventh entry
// is the oldest and falls out here.
std::string HistoryJson(const std::vector<RoomSystemCallInfo>& devices) {
  Json::Value array(Json::arrayValue);
  for (size_t i = 0; i < devices.size() && i < kHistoryMax; ++i) {
    const RoomSystemCallInfo& d = devices[i];
    Json::Value v(Json::objectValue);
    // These member names are the storage format and must agree with the names read in
    // ReadStartingInvitedRoomSystemHistoryFromDB; a renamed member would be read back as missing.
    v["name"] = U8(d.name);
    v["ip"] = U8(d.ip);
    v["e164num"] = U8(d.e164num);
    v["type"] = d.type;
    v["encrypted_type"] = d.encrypt;
    array.append(v);
  }
  Json::StreamWriterBuilder builder;
  // An empty indentation keeps the text on one line, and the next setting writes non-ASCII names
  // as UTF-8 instead of escape sequences.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, array);
}

}  // namespace

void CKVPTApp::LogRoomDevice(const char* op, const char* what, const RoomSystemCallInfo& d) {
  JVT_LOG(1) << "[" << op << "] " << what << " _name:" << d.name << ", _ip:" << d.ip
             << ", _e164num:" << d.e164num << ", _type:" << d.type << ", _encrypt:" << d.encrypt;
}

// ---- SIP requests ----

int CKVPTApp::StartSipVideoCall(const Jvt::CStringW& requestId, int32_t videoForceOption,
                                int32_t audioForceOption) {
  logging::ScopedLogger scope(__FILE__, __LINE__, "[CKVPTApp::StartSipVideoCall]");
  JVT_LOG(1) << "[CKVPTApp::StartSipVideoCall] req_id:" << requestId
             << ", video_force_option:" << videoForceOption
             << ", audio_force_option:" << audioForceOption;
  const int status = GetCallStatus();
  JVT_LOG(1) << "[CKVPTApp::StartSipVideoCall] cur_conf_status:" << status;
  // A call in any state blocks a new start. The existing meeting's window is activated instead,
  // and the caller gets 16.
  if (status != 0) {
    const uint64_t number = GetActiveMeetingNumber();
    const Jvt::CStringW reason(L"Start SIP Video Call");
    if (m_confInstanceMgr != nullptr) {
      m_confInstanceMgr->ActivateConferenceWindow(Jvt::CStringW(), &number, reason);
    }
    JVT_LOG(1) << "[CKVPTApp::StartSipVideoCall] activeMeetingNo:" << number
               << ", reason:" << reason;
    return 16;
  }
  if (!SignedIn(this)) {
    JVT_LOG(1) << "[CKVPTApp::StartSipVideoCall] web service error.";
    return 5;
  }
  const uint64_t option =
      LogSipPolicies("CKVPTApp::StartSipVideoCall", videoForceOption, audioForceOption);
  int32_t failReason = 0;
  // StartMeeting takes a pointer to the id, so it is given a local copy and the caller's constant
  // string stays untouched.
  Jvt::CStringW request = requestId;
  // A missing conference manager is treated as a failed start with fail reason 0.
  const int32_t ok = m_confInstanceMgr != nullptr
                         ? m_confInstanceMgr->StartMeeting(&failReason, nullptr, option, 0, 3, 0,
                                                           &request)
                         : 0;
  JVT_LOG(1) << "[CKVPTApp::StartSipVideoCall] conf_type:" << 3 << ", bSuccess:" << ok;
  // The result turns the sense round: a non-zero success flag becomes 0, and a failure is
  // translated from its reason.
  return ok != 0 ? 0 : StartFailedResult(failReason);
}

int CKVPTApp::JoinSipVideoCall(const Jvt::CStringW& requestId, uint64_t meetingNumber,
                               const Jvt::CStringW& password, int32_t videoForceOption,
                               int32_t audioForceOption) {
  logging::ScopedLogger scope(__FILE__, __LINE__, "[CKVPTApp::JoinSipVideoCall]");
  // The meeting's password is a secret: its length only.
  JVT_LOG(1) << "[CKVPTApp::JoinSipVideoCall] req_id:" << requestId
             << ", meeting_num:" << meetingNumber << ", psw:" << password.GetLength()
             << ", video_force_option:" << videoForceOption
             << ", audio_force_option:" << audioForceOption;
  const int status = GetCallStatus();
  JVT_LOG(1) << "[CKVPTApp::StartSipVideoCall] cur_conf_status:" << status;
  if (status != 0) {
    const uint64_t active = GetActiveMeetingNumber();
    // The window is activated before the numbers are compared, so the user sees the running
    // meeting whether it is the wanted one or another. The result then tells the two apart: 17 for
    // the same meeting, 16 for a different one.
    if (m_confInstanceMgr != nullptr) {
      m_confInstanceMgr->ActivateConferenceWindow(Jvt::CStringW(), &active,
                                                  Jvt::CStringW(L"Join SIP Video Call"));
    }
    if (active == meetingNumber) {
      JVT_LOG(1) << "[CKVPTApp::JoinSipVideoCall] already in same meeting.";
      return 17;
    }
    JVT_LOG(1) << "[CKVPTApp::JoinSipVideoCall] already in other meeting.";
    return 16;
  }
  // A join hands over its values in one parameter object through the meeting interface, while
  // StartSipVideoCall goes to the conference manager directly. There is no sign-in test on this
  // path.
  SpecialJoinParam param;
  param.requestId = requestId;
  param.meetingNumber = meetingNumber;
  param.password = password;
  param.meetingOption =
      LogSipPolicies("CKVPTApp::JoinSipVideoCall", videoForceOption, audioForceOption);
  int32_t failReason = 0;
  const int ok = static_cast<IPTMeetingAPI*>(this)->StartMeetingWithParams(&failReason, param);
  JVT_LOG(1) << "[CKVPTApp::JoinSipVideoCall] req_id:" << requestId << ", bSuccess:" << ok;
  if (ok != 0) return 0;
  // The update demand is tested before the fail reason, so it hides the reason: a failed join
  // returns 8 while an update is demanded, otherwise 14 for reason 4 and 7 for the rest.
  if (m_webNotifyClientNeedForceUpdate != 0) return 8;
  return failReason == 4 ? 14 : 7;
}

// ---- room systems the user may call ----

int CKVPTApp::CanCallRoomSystem() {
  // The account's permission is required in every case. After it, either the option bit or the
  // policy is enough, so the policy can grant the call to a user without the bit but cannot
  // overrule a missing permission.
  if (m_accountMgr == nullptr || m_accountMgr->IsRoomSystemCallAllowed() == 0) return 0;
  if ((m_accountMgr->GetUserOption() & kOptionRoomSystemCall) != 0) return 1;
  return PolicyOn(kPolicyCallRoomSystem) ? 1 : 0;
}

void CKVPTApp::NotifyExternalConfState(int32_t inProgress) {
  // A meeting this object started to call a room system reports its own state.
  if (is_started_with_room_system_ != 0) return;
  // Any non-zero state is passed on as 1.
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->OnExternalConfStateUpdated(inProgress != 0 ? 1 : 0);
}

// The flags choose the sources: 1 for the web list, 2 for the history, 3 for both with the history
// in front. The output is cleared first, so flags without these bits give an empty list. The
// return value is 1 even for a null output.
int CKVPTApp::GetRoomSystemList(int32_t type, int32_t flags,
                                std::vector<RoomSystemCallInfo>* out) {
  if (out == nullptr) return 1;
  out->clear();
  if ((flags & 1) != 0 && m_accountMgr != nullptr) {
    for (const RoomSystemCallInfo& d : m_accountMgr->GetRoomSystemCallList()) {
      // Type 3 counts as a member of either kind, so a query for type 2 returns web devices of
      // type 2 and 3.
      if (d.type == type || d.type == 3) out->push_back(d);
    }
    JVT_LOG(1) << "[CKVPTApp::GetRoomSystemList] web items count:" << out->size();
  }
  if ((flags & 2) != 0) {
    std::vector<RoomSystemCallInfo> history;
    ReadStartingInvitedRoomSystemHistoryFromDB(&history, this, type);
    JVT_LOG(1) << "[CKVPTApp::GetRoomSystemList] type:" << type
               << ", local items count:" << history.size();
    // The merge runs on the web devices already collected, so with flag 2 alone it simply copies
    // the history into the empty output.
    MergeHistoryFirst(std::move(history), out);
  }
  JVT_LOG(1) << "[CKVPTApp::GetRoomSystemList] final count(removed duplicated items):"
             << out->size();
  return 1;
}

// This overload takes the web list whole, without the type filter of the other one, and then
// merges the history in the same way.
int CKVPTApp::GetRoomSystemList(int32_t flags, std::vector<RoomSystemCallInfo>* out) {
  if (out == nullptr) return 1;
  out->clear();
  if ((flags & 1) != 0 && m_accountMgr != nullptr) {
    *out = m_accountMgr->GetRoomSystemCallList();
    JVT_LOG(1) << "[CKVPTApp::GetRoomSystemList] web items count:" << out->size();
  }
  if ((flags & 2) != 0) {
    std::vector<RoomSystemCallInfo> history;
    // The reader accepts only the types 1 and 2, so a fixed 2 is passed to get through its check.
    ReadStartingInvitedRoomSystemHistoryFromDB(&history, this, 2);
    JVT_LOG(1) << "[CKVPTApp::GetRoomSystemList] type:" << 2
               << ", local items count:" << history.size();
    MergeHistoryFirst(std::move(history), out);
  }
  JVT_LOG(1) << "[CKVPTApp::GetRoomSystemList] final count(removed duplicated items):"
             << out->size();
  return 1;
}

// Gives the web list without history, filter or merge. Without an account manager the output is
// empty and the return value is still 1.
int CKVPTApp::GetWebRoomSystemList(std::vector<RoomSystemCallInfo>* out) {
  if (out == nullptr) return 1;
  out->clear();
  if (m_accountMgr != nullptr) *out = m_accountMgr->GetRoomSystemCallList();
  return 1;
}

// ---- the call ----

int CKVPTApp::StartVideoCallWithRoomSystem(const RoomSystemCallInfo& device, int32_t callType,
                                           uint64_t meetingNumber) {
  static constexpr char kOp[] = "CKVPTApp::StartVideoCallWithRoomSystem";
  JVT_LOG(1) << "[CKVPTApp::StartVideoCallWithRoomSystem] call_status:" << GetCallStatus()
             << ", conf_type:" << callType << ", meetingNO:" << meetingNumber;
  LogRoomDevice(kOp, "room_dev", device);
  // These checks come before anything is changed, so a device without an address (6) or a missing
  // sign-in (5) leaves the current call as it was.
  if (!device.HasAddress()) return 6;
  if (!SignedIn(this)) return 5;
  // While an update is demanded no meeting is started: the installer is launched instead. A launch
  // counts as 0 for the caller although no call becomes current; without a launch the result is 8.
  if (m_webNotifyClientNeedForceUpdate != 0) {
    const int32_t launched =
        m_forceUpdateHelper != nullptr
            ? m_forceUpdateHelper->LaunchInstaller4PTJoin({}, Jvt::CStringW(), Jvt::CStringW(), 0)
            : 0;
    return launched == 1 ? 0 : 8;
  }
  // A copy: the caller may hand in call_room_dev_ itself.
  const RoomSystemCallInfo wanted = device;
  int32_t failReason = 0;
  Jvt::CStringW requestId;
  // Call type 0 has a fixed option of 3; other types are translated.
  const uint64_t option = callType != 0 ? CallTypeToMeetingOption(callType) : 3;
  const int32_t ok = m_confInstanceMgr != nullptr
                         ? m_confInstanceMgr->StartMeeting(&failReason, nullptr, option,
                                                           meetingNumber, callType, 0, &requestId)
                         : 0;
  JVT_LOG(1) << "[CKVPTApp::StartVideoCallWithRoomSystem] StartMeeting() ret = " << ok;
  // The call becomes current only after StartMeeting has answered. A failed start stores an empty
  // device and clears the flag, so the device of an earlier call is also forgotten.
  call_room_dev_ = ok != 0 ? wanted : RoomSystemCallInfo();
  // A new call starts with sequence 0, and status reports are matched against this field.
  call_room_seq_ = 0;
  is_started_with_room_system_ = ok != 0 ? 1 : 0;
  LogRoomDevice(kOp, "call_room_dev_", call_room_dev_);
  return ok != 0 ? 0 : StartFailedResult(failReason);
}

// Ends the current call on a final status: 0 is success, 100 and above is failure. Other values,
// such as 50, leave the call current and wait for a later report.
void CKVPTApp::OnCallRoomSystemStatusUpdated(int32_t callSeq, int32_t callStatus) {
  static constexpr char kOp[] = "CKVPTApp::OnCallRoomSystemStatusUpdated";
  JVT_LOG(1) << "[CKVPTApp::OnCallRoomSystemStatusUpdated] call_seq:" << callSeq
             << ", call_status:" << callStatus << ", call_room_seq_:" << call_room_seq_;
  LogRoomDevice(kOp, "call_room_dev_", call_room_dev_);
  // A late report of an older call must not end the current one.
  if (callSeq != call_room_seq_) return;
  if (callStatus == 0) {
    // The device is copied and saved before the result is handled, because OnCallRoomSystemResult
    // empties the member. Only a successful call reaches the history.
    const RoomSystemCallInfo device = call_room_dev_;
    if (device.type == 2 || device.type == 3) {
      SaveStartingInvitedRoomSystemHistoryIntoDB(device, this, 2);
    }
    if (device.type == 1 || device.type == 3) {
      SaveStartingInvitedRoomSystemHistoryIntoDB(device, this, 1);
    }
    OnCallRoomSystemResult(1);
  } else if (callStatus >= 100) {
    OnCallRoomSystemResult(0);
  }
}

// Closes the current call. The meeting is told only while the call status is 2, but the stored
// call is cleared in every case.
void CKVPTApp::OnCallRoomSystemResult(int32_t success) {
  JVT_LOG(1) << "[CKVPTApp::OnCallRoomSystemResult] succ:" << success
             << ", will clear the call_room_dev_";
  LogRoomDevice("CKVPTApp::OnCallRoomSystemResult", "call_room_dev_", call_room_dev_);
  if (GetCallStatus() == 2 && m_confInstanceMgr != nullptr) {
    // The record is filled from the member before the reset below; after it the meeting would be
    // sent an empty device.
    ConfRoomDeviceRecord device;
    device.name = call_room_dev_.name;
    device.ip = call_room_dev_.ip;
    device.e164 = call_room_dev_.e164num;
    device.type = static_cast<uint32_t>(call_room_dev_.type);
    device.encryption = static_cast<uint32_t>(call_room_dev_.encrypt);
    m_confInstanceMgr->SendRoomCallResult(success, device);
  }
  // These three fields describe one call and are reset together. Once the flag is 0,
  // NotifyExternalConfState passes states on to the conference manager again.
  call_room_dev_ = RoomSystemCallInfo();
  call_room_seq_ = 0;
  is_started_with_room_system_ = 0;
}

int CKVPTApp::SendRoomSystemSentInviteFeedback() {
  JVT_LOG(1) << "[CKVPTApp::SendRoomSystemSentInviteFeedback] sent_succ:" << 1
             << ", error_code:" << 0;
  LogRoomDevice("CKVPTApp::SendRoomSystemSentInviteFeedback", "call_room_dev_", call_room_dev_);
  // Without a current device there is nothing to confirm, so the method ends with 0 before it
  // looks at the call status.
  if (!call_room_dev_.HasAddress()) return 0;
  const int status = GetCallStatus();
  // Outside status 2 the status itself is the return value, while a 0 at the end does not tell
  // whether the message was sent.
  if (status != 2) return status;
  QPAppXML::RoomSystemFeedbackInfo info;
  info.name = U8(call_room_dev_.name);
  info.ip = U8(call_room_dev_.ip);
  info.e164Num = U8(call_room_dev_.e164num);
  info.type = call_room_dev_.type;
  info.success = 1;
  info.reason = 0;
  QPAppXML::CQPXML_InvittionInfo_Writer writer;
  writer.AddRoomSystem(info);
  std::string document;
  // Nothing is sent when the writer fails or yields an empty document.
  if (writer.GetText(&document) != 0 && !document.empty()) {
    const int32_t result = m_confInstanceMgr != nullptr
                               ? m_confInstanceMgr->SendInvitationFeedbackMessage(document)
                               : 0;
    JVT_LOG(1) << "[CKVPTApp::SendRoomSystemSentInviteFeedback] send to meeting:" << document
               << ", result:" << result;
  }
  return 0;
}

// ---- the history of called devices ----

Jvt::CStringW CKVPTApp::GetRoomSystemHistoryUserSuffix() {
  // Without an account manager the suffix is made from an empty user id.
  const Jvt::CStringW userId = m_accountMgr != nullptr ? m_accountMgr->GetUserID() : Jvt::CStringW();
  return KVPTAppUserKeySuffix(MM_GetWebServiceUtility(), userId);
}

// Each suffix has its own history: a suffix of abc makes the key end in roomsystem.abc. With no
// suffix the plain key is used. Reader and saver both build the key here, so they cannot drift
// apart.
Jvt::CStringW CKVPTApp::GetRoomSystemHistoryKey() {
  Jvt::CStringW key(kHistoryKey);
  const Jvt::CStringW suffix = GetRoomSystemHistoryUserSuffix();
  if (!suffix.IsEmpty()) {
    key += L".";
    key += suffix;
  }
  return key;
}

// Appends the stored devices to the output without clearing it, so a caller wanting only the
// history must pass an empty vector. It returns 0 when an argument, the store or the stored text
// is unusable, and 1 once the array was walked, even if no device was kept.
int CKVPTApp::ReadStartingInvitedRoomSystemHistoryFromDB(std::vector<RoomSystemCallInfo>* out,
                                                         CKVPTApp* app, int32_t type) {
  logging::ScopedLogger scope(__FILE__, __LINE__,
                              "[CKVPTApp::ReadStartingInvitedRoomSystemHistoryFromDB]");
  if (out == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTApp::ReadStartingInvitedRoomSystemHistoryFromDB] type:" << type
             << ", room_dev_arr.size():" << out->size();
  if ((type != 1 && type != 2) || app == nullptr) return 0;
  const Jvt::CStringW key = app->GetRoomSystemHistoryKey();
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (key.IsEmpty() || props == nullptr) return 0;
  // The key is created on first use, so even a read can add an entry to the store.
  if (!props->KeyExists(key.GetString(), kHistorySection)) {
    props->AddKey(key.GetString(), kHistorySection);
  }
  Jvt::CStringW stored;
  const int read = props->GetStringValue(key.GetString(), &stored, kHistorySection);
  JVT_LOG(1) << "[CKVPTApp::ReadStartingInvitedRoomSystemHistoryFromDB] history_key:" << key
             << ", record_arr:" << stored << ", query_ret:" << read;
  if (read == 0) return 0;
  const std::string text = U8(stored);
  Json::Value root;
  // Text that does not parse, or is not an array, ends the read before anything is appended.
  if (!tqn::json::parse(text, &root) || !root.isArray()) {
    return 0;
  }
  for (const Json::Value& v : root) {
    // One bad element is skipped and does not cost the user the remaining devices.
    if (!v.isObject()) continue;
    RoomSystemCallInfo d;
    auto text_of = [&v](const char* name, Jvt::CStringW* field) {
      // Looking up a missing member of a constant JSON value gives a null value and adds nothing.
      // Such a field, or one of another type, keeps its default.
      const Json::Value& m = v[name];
      if (m.isString()) *field = Jvt::UTF8ToWide(m.asString());
    };
    auto int_of = [&v](const char* name, int32_t* field) {
      const Json::Value& m = v[name];
      // Being integral is not enough: 3000000000 is a whole number but does not fit an int, and
      // converting it would raise an error. The second test keeps such a value out.
      if (m.isIntegral() && m.isConvertibleTo(Json::intValue)) *field = m.asInt();
    };
    text_of("name", &d.name);
    text_of("ip", &d.ip);
    text_of("e164num", &d.e164num);
    int_of("type", &d.type);
    int_of("encrypted_type", &d.encrypt);
    // An entry without an address could not be called, so it is not offered.
    if (d.HasAddress()) out->push_back(d);
  }
  JVT_LOG(1) << "[CKVPTApp::ReadStartingInvitedRoomSystemHistoryFromDB] end. room_dev_arr.size():"
             << out->size();
  return 1;
}

// Puts the device at the front of the user's history by reading the whole list, changing it and
// writing it back. It returns 1 when the device is stored at the front, 0 when it could not be
// saved.
int CKVPTApp::SaveStartingInvitedRoomSystemHistoryIntoDB(const RoomSystemCallInfo& device,
                                                         CKVPTApp* app, int32_t type) {
  static constexpr char kOp[] = "CKVPTApp::SaveStartingInvitedRoomSystemHistoryIntoDB";
  logging::ScopedLogger scope(__FILE__, __LINE__,
                              "[CKVPTApp::SaveStartingInvitedRoomSystemHistoryIntoDB]");
  LogRoomDevice(kOp, "room_dev", device);
  if (!device.HasAddress() || app == nullptr) return 0;
  const Jvt::CStringW key = app->GetRoomSystemHistoryKey();
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (key.IsEmpty() || props == nullptr) return 0;
  if (!props->KeyExists(key.GetString(), kHistorySection)) {
    props->AddKey(key.GetString(), kHistorySection);
  }
  std::vector<RoomSystemCallInfo> devices;
  // The read's result is not needed: if it fails the vector stays empty, and the save then writes
  // a list with this one device.
  ReadStartingInvitedRoomSystemHistoryFromDB(&devices, app, type);
  auto same = std::find_if(devices.begin(), devices.end(),
                           [&device](const RoomSystemCallInfo& d) { return d.Matches(device); });
  // For an empty list the search result equals both begin and end, so the second test keeps that
  // case from passing as a match. A device already in front is left as stored and nothing is
  // written.
  if (same == devices.begin() && same != devices.end()) {
    JVT_LOG(1) << "[CKVPTApp::SaveStartingInvitedRoomSystemHistoryIntoDB] the item already "
                  "exists in local db.";
    return 1;
  }
  // Erasing first keeps the device from appearing twice: saving C into A, B, C gives C, A, B. A
  // new device added to ten makes eleven here, and HistoryJson writes only the first ten.
  if (same != devices.end()) devices.erase(same);
  devices.insert(devices.begin(), device);
  const std::string json = HistoryJson(devices);
  JVT_LOG(1) << "[CKVPTApp::SaveStartingInvitedRoomSystemHistoryIntoDB], strJsonData:" << json;
  // A store that did not take the text has not saved the device.
  return props->SetStringValue(key.GetString(), Jvt::UTF8ToWide(json).GetString(),
                               kHistorySection, 0)
             ? 1
             : 0;
}
