// The meeting process's messages that change the instance itself: the start of the process,
// the meeting's status codes, the participant list, leave and login requests, replaced launch
// parameters and the audio settings an assistant asks for.
#include <json/json.h>

#include <memory>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/confinstance/LaunchConfRecordKeys.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceSink.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/text/text.h"
#include "util/json/json_parse.h"

namespace {

// Turns messages of the meeting process into changes of state_, the times and flags, the
// participant list and the launch parameters, and tells the sink about them.
// HandleIPCMessage_ConfStart supplies a new process with its data, then
// HandleIPCMessage_ConfStatus moves the instance through selected, in meeting, and ended or
// reconnect. The start statuses also trigger the pending invitation and the SIP result. Sink calls
// happen in the middle of these handlers and members are used afterwards, so the sink must not
// destroy the instance during such a call.
constexpr wchar_t kKeyDataProtectorPassword[] = L"com.orva.security.dataprotector.password";
constexpr wchar_t kKeyFullUserProfile[] = L"com.orva.fullUserProfile";
constexpr wchar_t kKeyCameraConfigXml[] = L"com.orva.app.camera_config_xml_cmd";
constexpr wchar_t kSettingsSectionChat[] = L"OrvaChat";

// The launch types the started-here rule knows: 1 a start, 2 to 4 joins.
constexpr int32_t kMessageLaunchTypeStart = 1;

// The sink takes the meeting number as text when a meeting starts or ends; a number of 0 becomes
// "0", not an empty text.
Jvt::CStringW DecimalText(uint64_t n) { return Jvt::CStringW(std::to_wstring(n)); }

// A Facebook user's chat JID.
Jvt::CStringW FacebookJid(const Jvt::CStringW& userId) {
  // An id that contains "@" stays as it is, while 123 becomes -123@ followed by the chat domain.
  // Adding and removing both go through this function, so either form of an id finds the same list
  // entry.
  if (userId.view().find(L'@') != std::wstring_view::npos) return userId;
  return L"-" + userId + L"@" + ReadKVPTAppEndpoints().facebookChatDomain;
}

// A JSON member as text: strings as they are (UTF-8), anything else empty.
Jvt::CStringW JsonText(const Json::Value& root, const char* name) {
  // A missing member reads as null through the const reference and so gives an empty text, which
  // makes these members optional.
  const Json::Value& v = root[name];
  return v.isString() ? Jvt::CStringW(plat::text::utf8_to_wide(v.asString())) : Jvt::CStringW();
}

// The isMember test is needed because a missing member reads as null, and JsonCpp regards null as
// convertible to a number. An explicit null, true or 1 passes; -1 and the string "1" do not.
bool HasUnsigned(const Json::Value& root, const char* name) {
  return root.isMember(name) && root[name].isConvertibleTo(Json::uintValue);
}

}  // namespace

void CTQNConfInstance::HandleIPCMessage_ConfStart(uint32_t, const Jvt::CStringW&,
                                                  const Jvt::CStringW&) {
  // The key values go out ahead of the launch parameters, which SendLaunchConfParam sends further
  // down.
  if (sink_ != nullptr && listener_ != nullptr) {
    Jvt::CStringW password;
    sink_->GetDataProtectorPassword(&password);
    if (!password.IsEmpty()) {
      listener_->SendUpdateKeyValueMessage(kKeyDataProtectorPassword, password);
    }
    sink_->OnDataProtectorPasswordSent();
    listener_->InitRemoteUserPolicySettings();
  }
  COrvaAccountManager* account = PTApp_GetAccountManager();
  if (account != nullptr && listener_ != nullptr) {
    Jvt::CStringA profile;
    account->GetUserProfileB64(&profile);
    if (!profile.IsEmpty()) listener_->SendUpdateKeyValueMessage(kKeyFullUserProfile, Jvt::UTF8ToWide(profile.view()));
    const Jvt::CStringW* camera = account->GetCameraConfigList();
    if (camera != nullptr && !camera->IsEmpty()) {
      JVT_LOG(1) << "[CTQNConfInstance::HandleIPCMessage_ConfStart] SendUpdateKeyValueMessage "
                    "Key: KEY_CAMERA_CONFIG_XML; Value:"
                 << *camera;
      listener_->SendUpdateKeyValueMessage(kKeyCameraConfigXml, *camera);
    }
  }
  // Sends nothing for a preloaded process that has no parameters yet; SelectApp sends them later.
  // If SelectApp ran before this message arrived, the parameters are sent a second time here.
  SendLaunchConfParam();
  // The state must not move backwards: an instance that SelectApp has already put in state 4 only
  // logs here and keeps it, while a created one goes from 1 to 2.
  if (state_ > kStateCreated) {
    JVT_LOG(3) << "[CTQNConfInstance::NotifyAppStart] Received app start message in wrong state:"
               << state_;
  } else {
    state_ = kStateAnnounced;
  }
}

void CTQNConfInstance::HandleIPCMessage_ConfStatus(const Jvt::CStringW&, int64_t,
                                                   uint32_t status) {
  switch (status) {
    case 2:
      state_ = kStateSelected;
      // The device-ready message goes out only when the sink knows of no other active instance.
      if (sink_ != nullptr && sink_->HasOtherActiveInstanceExceptMe(this) == 0 &&
          listener_ != nullptr) {
        listener_->SendDeviceReadyMessage(Jvt::CStringW());
      }
      break;
    case 3:
    case 4:
    case 6:
    case 7:
    case 11:
      // These statuses all put the instance in the selected state, which is set first so that the
      // sink sees it during the callback.
      state_ = kStateSelected;
      if (sink_ != nullptr) sink_->OnCallStatusChange(this, 1);
      break;
    case 10:
      if (sink_ != nullptr) sink_->OnStatusNotice(0);
      break;
    case 13:
      if (sink_ != nullptr) {
        // A start (1) is announced with flag 1 and a join (2 to 4) with flag 0. Any other type,
        // such as 12 for an instance without parameters, is not announced, and its report below
        // carries status code 2 instead of 0.
        const int32_t type = GetLaunchType();
        const Jvt::CStringW numberText = DecimalText(GetMeetingNumber());
        if (type == kMessageLaunchTypeStart) {
          sink_->OnConfStarted(GetMeetingId(), numberText, 1);
        } else if (type >= 2 && type <= 4) {
          sink_->OnConfStarted(GetMeetingId(), numberText, 0);
        }
        ConfStatusRecord record;
        record.statusCode = type >= 1 && type <= 4 ? 0 : 2;
        record.meetingNumber = GetMeetingNumber();
        record.meetingId = GetMeetingId();
        if (launchParam_ != nullptr) record.launchText = launchParam_->GetText("launch_text");
        sink_->OnConfStatusReport(record);
        // Records when this report was made; status 15 puts the time back to its default value.
        statusReportTime_ = Jvt::Time::Now();
      }
      [[fallthrough]];
    case 14:
      // Runs for 13 and 14 alike. When both arrive, the second finds no pending invitation and a
      // result type of "0", so neither is sent twice. The state is still the earlier one while
      // these two calls run.
      SendInvitation();
      CheckAndNotifyStartSipVideoCallResult(1);
      state_ = kStateInMeeting;
      if (sink_ != nullptr) sink_->OnCallStatusChange(this, 2);
      break;
    case 15:
      Jvt::OrvaVideoProcess_ExitCorrectly();
      // Sharing is cleared before the sink hears of the end, so IsSharing already answers 0 in
      // OnConfEnd.
      SetShareStatus(0);
      if (sink_ != nullptr) {
        KV_webservice::IMeetingItem* item = GetMeetingItem();
        const Jvt::CStringW feedback =
            item != nullptr && item->HasFeedbackURL() != 0 ? item->GetFeedbackURL() : Jvt::CStringW();
        sink_->OnConfEnd(GetMeetingId(), DecimalText(GetMeetingNumber()), feedback);
        ConfStatusRecord record;
        record.statusCode = 1;
        record.meetingNumber = GetMeetingNumber();
        record.meetingId = GetMeetingId();
        if (launchParam_ != nullptr) record.launchText = launchParam_->GetText("launch_text");
        sink_->OnConfStatusReport(record);
        statusReportTime_ = Jvt::Time();
      }
      // Reports a failure only if no start status has reported a result before; otherwise the type
      // is already "0".
      CheckAndNotifyStartSipVideoCallResult(0);
      // State and end time are set before the last callback, so the sink finds the instance ended
      // there.
      state_ = kStateEnded;
      endTime_ = Jvt::Time::Now();
      if (sink_ != nullptr) sink_->OnCallStatusChange(this, 0);
      break;
    case 16:
      // Statuses 16 to 20 and 60 make the instance eligible for a reconnect without changing
      // state_.
      reconnectEligible_ = 1;
      break;
    case 17:
      statusFlag17_ = 1;
      reconnectEligible_ = 1;
      if (sink_ != nullptr) sink_->OnStatusNotice(1);
      break;
    case 18:
      statusFlag18_ = 1;
      reconnectEligible_ = 1;
      if (sink_ != nullptr) sink_->OnStatusNotice(2);
      break;
    case 19:
      statusFlag19_ = 1;
      reconnectEligible_ = 1;
      if (sink_ != nullptr) sink_->OnStatusSwitch(1);
      break;
    case 20:
      statusFlag20_ = 1;
      reconnectEligible_ = 1;
      if (sink_ != nullptr) sink_->OnStatusSwitch(0);
      break;
    case 21:
      Jvt::OrvaVideoProcess_ExitCorrectly();
      // The process now asks for the reconnect itself, so the eligibility set by an earlier status
      // is withdrawn and reconnectRequested_ takes its place.
      reconnectEligible_ = 0;
      state_ = kStateReconnect;
      reconnectRequested_ = 1;
      endTime_ = Jvt::Time::Now();
      if (sink_ != nullptr) sink_->OnCallStatusChange(this, 1);
      break;
    case 50:
      restartRequested_ = 1;
      if (sink_ != nullptr) sink_->OnRestartMachineAndRejoin(this);
      break;
    case 51:
      if (sink_ != nullptr) sink_->OnReloginAndRejoin(this);
      break;
    case 52:
      if (sink_ != nullptr) sink_->OnLoginToJoin(this);
      break;
    case 60:
      statusFlag60_ = 1;
      reconnectEligible_ = 1;
      break;
    default:
      break;
  }
  // Cleared after the switch, so the sink callbacks for 15 and 21 still run with the list filled.
  if (status == 15 || status == 16 || status == 21) fbUsers_.clear();
}

void CTQNConfInstance::HandleIPCMessage_GetBuddyList(const Jvt::CStringW& meetingId,
                                                     int64_t meetingNumber, uint32_t parentWnd,
                                                     uint32_t tabOrder) {
  uint64_t number = static_cast<uint64_t>(meetingNumber);
  // A message number of 0 is replaced by the number of the instance's own meeting; without a
  // meeting item it stays 0.
  if (number == 0 && GetMeetingItem() != nullptr) number = GetMeetingNumber();
  if (sink_ != nullptr) sink_->OnGetBuddyList(meetingId, number, parentWnd, tabOrder);
}

void CTQNConfInstance::HandleIPCMessage_OpenInviteRoomSystemCalloutTab(
    const Jvt::CStringW& meetingId, int64_t meetingNumber, uint32_t parentWnd,
    const ConfRoomDeviceRecord& device) {
  uint64_t number = static_cast<uint64_t>(meetingNumber);
  if (number == 0 && GetMeetingItem() != nullptr) number = GetMeetingNumber();
  if (sink_ != nullptr) sink_->OnOpenInviteRoomSystemCalloutTab(meetingId, number, parentWnd, device);
}

void CTQNConfInstance::HandleIPCMessage_ConfPListChanged(const Jvt::CStringW& meetingId,
                                                         uint32_t cmd,
                                                         const Jvt::CStringW& userFBID,
                                                         const Jvt::CStringW& userDeviceID,
                                                         const Jvt::CStringW& screenName) {
  // The list is updated in any state and for commands 1 and 2 only. Other commands leave it alone
  // but are still passed on below.
  if (cmd == 1) {
    AddFBUser(userFBID, userDeviceID);
  } else if (cmd == 2) {
    RemoveFBUser(userFBID);
  }
  // States above 5, that is ended, reconnecting, stopping or gone, keep late participant changes
  // from showing the call as active again.
  if (sink_ != nullptr && state_ <= kStateInMeeting) {
    sink_->OnCallStatusChange(this, 2);
    sink_->OnConfPListChanged(meetingId, cmd, userFBID, screenName);
  }
}

void CTQNConfInstance::AddFBUser(const Jvt::CStringW& userId, const Jvt::CStringW& deviceId) {
  const Jvt::CStringW jid = FacebookJid(userId);
  JVT_LOG(1) << "CTQNConfInstance::AddFBUser user id:" << jid;
  for (const Jvt::CStringW& user : fbUsers_) {
    // A user already listed is not announced again, so the sink hears of a join once until the
    // user is removed or the list is cleared.
    if (user == jid) return;
  }
  fbUsers_.push_back(jid);
  // The sink receives the id as the process sent it, not the JID kept in the list.
  if (sink_ != nullptr) sink_->OnFBUserJoined(GetMeetingNumber(), userId, deviceId);
}

void CTQNConfInstance::RemoveFBUser(const Jvt::CStringW& userId) {
  const Jvt::CStringW jid = FacebookJid(userId);
  JVT_LOG(1) << "CTQNConfInstance::RemoveFBUser user id:" << jid;
  for (auto it = fbUsers_.begin(); it != fbUsers_.end(); ++it) {
    if (*it == jid) {
      fbUsers_.erase(it);
      return;
    }
  }
}

void CTQNConfInstance::HandleIPCMessage_ConfirmConfLeave(const Jvt::CStringW& reason,
                                                         int32_t leave, uint32_t errCode) {
  if (sink_ == nullptr) return;
  uint64_t number = 0;
  KV_webservice::IMeetingItem* item = GetMeetingItem();
  // The number is passed on only for a meeting that was not started here, is not excluded by its
  // item and has bit 0 of user_option clear: 2 lets it through, 3 leaves it at 0. A missing option
  // counts as 0. The test relies on launchParam_ being set whenever there is a meeting item.
  if (item != nullptr && GetLaunchType() != kMessageLaunchTypeStart &&
      item->IsLeaveNumberExcluded() == 0 && (launchParam_->GetInt("user_option", 0) & 1) == 0) {
    number = static_cast<uint64_t>(item->GetMeetingNumber());
  }
  JVT_LOG(1) << "[CTQNConfInstance::HandleIPCMessage_ConfirmConfLeave] meetingNumber: " << number;
  sink_->OnConfirmConfLeave(reason, leave, errCode, number);
}

void CTQNConfInstance::HandleIPCMessage_NotifyStartLogin(const Jvt::CStringW& reason,
                                                         const Jvt::CStringW& meetingId,
                                                         const Jvt::CStringW& password) {
  if (sink_ == nullptr) return;
  uint64_t number = 0;
  // The meeting item takes precedence; the stored number text is used only without one. Text that
  // does not parse leaves the number at 0.
  if (GetMeetingItem() != nullptr) {
    number = GetMeetingNumber();
  } else if (!confNumberText_.IsEmpty()) {
    int64_t n = 0;
    const std::string narrow = plat::text::wide_to_utf8(confNumberText_.view());
    if (Jvt::StringToInt64(std::string_view(narrow), &n)) number = static_cast<uint64_t>(n);
  }
  Jvt::IOrvaAppPropData* settings = Jvt::GetOrvaAppPropData();
  if (settings != nullptr && launchParam_ != nullptr) {
    // The mute records are copied into the chat settings before OnNotifyStartLogin, so the
    // settings are already written when the sink handles the login.
    for (const wchar_t* key : {conf_record::kDefaultMuteAudio, conf_record::kDefaultMuteVideo}) {
      Jvt::CStringW value;
      launchParam_->GetRecordItem(key, &value, conf_record::kSectionPT);
      settings->SetStringValue(key, value, kSettingsSectionChat, 0);
    }
  }
  Jvt::CStringW panelistKey;
  Jvt::CStringW webinarToken;
  if (launchParam_ != nullptr) {
    panelistKey = launchParam_->GetText("panelist_key");
    webinarToken = launchParam_->GetText("webinar_token");
  }
  sink_->OnNotifyStartLogin(reason, meetingId, password, panelistKey, webinarToken, number);
}

// The new parameters have one owner on either path: the instance after a successful load, or the
// sink, which takes them back when loading fails.
void CTQNConfInstance::HandleIPCMessage_UpdateLaunchConfParam(const Jvt::CStringA& base64) {
  if (base64.IsEmpty() || sink_ == nullptr) return;
  KV_webservice::ILaunchConfParam* param = sink_->CreateLaunchConfParam();
  if (param == nullptr) return;
  if (param->LoadFromBase64(base64) != 0) {
    // The base64 form carries no meeting item: the running meeting's stays with the meeting.
    if (param->GetMeetingItem() == nullptr && launchParam_ != nullptr) {
      // The item must be taken before AttachLaunchConfParam, which releases the old parameters
      // that hold it.
      param->SetMeetingItem(launchParam_->TakeMeetingItem());
    }
    // Attaching also keeps the SIP result type already stored. If status 13 has set it to "0" and
    // the process sends back a copy with "1", the "0" wins and status 14 reports nothing.
    AttachLaunchConfParam(param);
    sink_->OnLaunchConfParamUpdated();
  } else {
    sink_->ReleaseLaunchConfParam(param);
  }
}

// Works all or nothing: text that is not a JSON object, or one numeric member that is missing or
// unsuitable, ends the call before the sink is told. The device ids and names may be absent and
// are then empty.
void CTQNConfInstance::HandleIPCMessage_AudioConfigure(const Jvt::CStringA& json) {
  Json::Value root;
  if (!tqn::json::parse(std::string_view(json.GetString(), static_cast<size_t>(json.GetLength())), &root) ||
      !root.isObject()) {
    return;
  }
  for (const char* name : {"AGCOn", "AECOn", "NSOn", "HighPassOn", "HRROn", "NsNoiseLevel"}) {
    // Checked before any conversion, because JsonCpp's asUInt raises an error for a value that it
    // cannot convert.
    if (!HasUnsigned(root, name)) return;
  }
  // Tested as a signed number, unlike the members above, so a negative range is accepted.
  if (!root.isMember("MicPickupRange") || !root["MicPickupRange"].isConvertibleTo(Json::intValue)) {
    return;
  }
  if (sink_ == nullptr) return;
  ConfAudioConfigureRecord settings;
  // The switches are reduced to 0 or 1, so a 5 becomes 1, while the noise level and pickup range
  // below keep their numbers.
  settings.agcOn = root["AGCOn"].asUInt() != 0 ? 1 : 0;
  settings.aecOn = root["AECOn"].asUInt() != 0 ? 1 : 0;
  settings.nsOn = root["NSOn"].asUInt() != 0 ? 1 : 0;
  settings.highPassOn = root["HighPassOn"].asUInt() != 0 ? 1 : 0;
  settings.hrrOn = root["HRROn"].asUInt() != 0 ? 1 : 0;
  settings.speakerId = JsonText(root, "SpeakerID");
  settings.speakerName = JsonText(root, "SpeakerName");
  settings.micId = JsonText(root, "MicID");
  settings.micName = JsonText(root, "MicName");
  settings.ringerId = JsonText(root, "RingerID");
  settings.ringerName = JsonText(root, "RingerName");
  settings.nsNoiseLevel = root["NsNoiseLevel"].asUInt();
  settings.micPickupRange = root["MicPickupRange"].asInt();
  sink_->OnAudioConfigure(settings);
}
