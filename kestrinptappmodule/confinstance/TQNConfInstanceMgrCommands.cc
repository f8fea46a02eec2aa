// The application object's commands to the running meetings: the manager picks the target
// instance (the active one, the preloaded one, a matching one or every one) and hands the
// request to the instance's IPC listener. A target without a listener is skipped.
#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgrSink.h"
#include "kestrinptappmodule/confinstance/ConfLaunchFields.h"
#include "kestrinptappmodule/confinstance/LaunchConfRecordKeys.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/text/text.h"

namespace {

CTQNPTIPCListener* ListenerOf(const CTQNConfInstance* i) {
  return i != nullptr ? i->GetListener() : nullptr;
}

bool TQNConfInstanceMgrCommandsIsLive(const CTQNConfInstance* i) { return i->IsIdlePreload() == 0 && i->IsFinished() == 0; }

constexpr int32_t kStateJoining = 4;
constexpr int32_t kStateInMeeting = 5;

}  // namespace

void CTQNConfInstanceMgrImpl::StartAppShare(const Jvt::CStringW& application,
                                            const Jvt::CStringW& vendor,
                                            const Jvt::CStringW& vendorUrl,
                                            const Jvt::CStringW& previewUrl, int32_t fromDeepLink) {
  CTQNConfInstance* active = FindActiveInstance();
  if (active == nullptr) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::StartAppShare] Error! failed to find active instance";
    return;
  }
  if (CTQNPTIPCListener* l = ListenerOf(active)) {
    l->SendStartAppShareMessage(application, previewUrl, fromDeepLink, vendor, vendorUrl);
  }
}

void CTQNConfInstanceMgrImpl::Share3rdPartyFileInMeetingChat(const ThirdPartyFileInfo& file) {
  CTQNConfInstance* active = FindActiveInstance();
  if (active == nullptr) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::Share3rdPartyFileInMeetingChat] Error! failed to find "
                  "active instance";
    return;
  }
  if (CTQNPTIPCListener* l = ListenerOf(active)) l->SendShareFileInMeetingChatMessage(file);
}

void CTQNConfInstanceMgrImpl::Save3rdPartyFileInMeetingChat(const Jvt::CStringW& result) {
  CTQNConfInstance* active = FindActiveInstance();
  if (active == nullptr) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::Save3rdPartyFileInMeetingChat] Error! failed to find "
                  "active instance";
    return;
  }
  if (CTQNPTIPCListener* l = ListenerOf(active)) l->SendSaveFileInMeetingChatMessage(result);
}

int32_t CTQNConfInstanceMgrImpl::SendInvitationFeedbackMessage(const std::string& document) {
  CTQNConfInstance* active = FindActiveInstance();
  if (active == nullptr) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::SendInvitationFeedbackMessage] Error! fail to send "
                  "feedback due to conference state is incorrect!, invite info:"
               << document;
    return 0;
  }
  CTQNPTIPCListener* l = ListenerOf(active);
  return l != nullptr ? l->SendInvitationSentMessage(Jvt::CStringA(document)) : 0;
}

int32_t CTQNConfInstanceMgrImpl::SendRoomCallResult(int32_t result,
                                                    const ConfRoomDeviceRecord& device) {
  CTQNPTIPCListener* l = ListenerOf(FindActiveInstance());
  if (l == nullptr) return 0;
  return l->SendInviteRoomSystemResultMessage(result, device.name, device.ip, device.e164,
                                              device.type, device.encryption);
}

void CTQNConfInstanceMgrImpl::SendOpenDialPadMsgToMeeting(const Jvt::CStringW& userId) {
  const uint32_t id = static_cast<uint32_t>(std::wcstoul(userId.GetString(), nullptr, 10));
  JVT_LOG(1) << "[CTQNConfInstanceMgr::SendOpenDialPadMsgToMeeting] user_id:" << id;
  if (CTQNPTIPCListener* l = ListenerOf(FindActiveInstance())) l->SendOpenDialPadMsgToMeeting(id);
}

int32_t CTQNConfInstanceMgrImpl::InviteCallOutUser(const Jvt::CStringW& number,
                                                   const Jvt::CStringW& name, int32_t useDTMF,
                                                   int32_t noDialTone) {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::InviteCallOutUser]  Number" << number << " name " << name;
  CTQNConfInstance* active = FindActiveInstance();
  if (active == nullptr) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::InviteCallOutUser] Error! failed to find active instance";
    return 0;
  }
  CTQNPTIPCListener* l = ListenerOf(active);
  if (l == nullptr || number.IsEmpty() || name.IsEmpty()) return 0;
  return l->SendInviteCallOutUserMessage(number, name, useDTMF, noDialTone);
}

int32_t CTQNConfInstanceMgrImpl::CancelCallOut() {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::CancelCallOut] ";
  CTQNConfInstance* active = FindActiveInstance();
  if (active == nullptr) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::CancelCallOut] Error! failed to find active instance";
    return 0;
  }
  CTQNPTIPCListener* l = ListenerOf(active);
  return l != nullptr ? l->SendUpdateKeyValueMessage(L"conf.callout.inprogress", L"'end") : 0;
}

void CTQNConfInstanceMgrImpl::UpdateBandwidthLimitInfo() {
  if (sink_ == nullptr) return;
  COrvaAccountManager* account = sink_->GetAccountManager();
  if (account == nullptr || (account->GetOption2() & (1ull << 61)) == 0) return;
  Jvt::CStringW limits;
  account->GetBandwidthLimitListString(&limits);
  if (limits.IsEmpty()) return;
  JVT_LOG(1) << "[CTQNConfInstanceMgr::UpdateBandwidthLimitInfo] bandwidth limit string:" << limits;
  if (CTQNPTIPCListener* l = ListenerOf(FindActiveInstance())) {
    l->SendBandWidthUpdateMsgToMeeting(Jvt::CStringA(plat::text::wide_to_utf8(limits.view())));
  }
}

void CTQNConfInstanceMgrImpl::SendUpdateUserNameResponse(int32_t code, int32_t length,
                                                         const Jvt::CStringW& data) {
  CTQNConfInstance* target = FindActiveInstance();
  if (target == nullptr) target = FindPreloadingInstance();
  if (target == nullptr) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::SendUpdateUserNameResponse] Error! failed to find "
                  "active instance";
    return;
  }
  JVT_LOG(1) << "[CTQNConfInstanceMgr::SendCustomMessage]";
  CTQNPTIPCListener* l = ListenerOf(target);
  if (l == nullptr) return;
  // The data travels as its UTF-8 bytes, never more than the caller's length says.
  const std::string bytes = plat::text::wide_to_utf8(data.view());
  const size_t n = length < 0 ? 0 : std::min(bytes.size(), static_cast<size_t>(length));
  l->SendCustomMessage(static_cast<uint32_t>(code), reinterpret_cast<const uint8_t*>(bytes.data()),
                       static_cast<uint32_t>(n));
}

int32_t CTQNConfInstanceMgrImpl::StopGroupVideoCall(const Jvt::CStringW& meetingId,
                                                    const Jvt::CStringW& reason) {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::StopGroupVideoCall] meetingid:" << meetingId
             << " Reason:" << reason;
  CTQNConfInstance* active = FindActiveInstance();
  if (active == nullptr) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::StopGroupVideoCall] Error! failed to find active instance";
    return 0;
  }
  if (!meetingId.IsEmpty() && !(meetingId == active->GetMeetingId())) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::StopGroupVideoCall] Error! Wrong active instance, its "
                  "meeting id is:"
               << active->GetMeetingId();
    return 0;
  }
  return active->SendLeave(reason);
}

int32_t CTQNConfInstanceMgrImpl::RestartPreloadingVideoProcess() {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::RestartPreloadingVideoProcess]";
  CTQNConfInstance* preload = FindPreloadingInstance();
  if (preload == nullptr) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::RestartPreloadingVideoProcess] Error! failed to find "
                  "preloading instance";
    return 0;
  }
  return preload->SendLeave(L"Restart");
}

void CTQNConfInstanceMgrImpl::ActivateConferenceWindow(const Jvt::CStringW& meetingId,
                                                       const uint64_t* meetingNumber,
                                                       const Jvt::CStringW& reason) {
  ActivateConferenceWindowResult(meetingId, meetingNumber, reason);
}

int32_t CTQNConfInstanceMgrImpl::ActivateConferenceWindowResult(const Jvt::CStringW& meetingId,
                                                                const uint64_t* meetingNumber,
                                                                const Jvt::CStringW& reason) {
  if (meetingNumber != nullptr && *meetingNumber == 0) return 0;
  CTQNConfInstance* target = nullptr;
  for (CTQNConfInstance* i : instances_) {
    const bool matches = meetingNumber != nullptr ? i->GetMeetingNumber() == *meetingNumber
                                                  : i->GetMeetingId() == meetingId;
    if (matches || TQNConfInstanceMgrCommandsIsLive(i)) {
      target = i;
      break;
    }
  }
  if (target == nullptr) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::ActivateConferenceWindow] Error! failed to find a "
                  "connecting or on-call conference app";
    return 0;
  }
  if (CTQNPTIPCListener* l = ListenerOf(target)) l->SendActivateConference(reason);
  return 1;
}

int32_t CTQNConfInstanceMgrImpl::CanBeP2P(const Jvt::CStringW& meetingId, int32_t count) {
  for (CTQNConfInstance* i : instances_) {
    if (i->GetMeetingId() == meetingId) return i->CanBeP2P(count);
  }
  JVT_LOG(3) << "[CTQNConfInstanceMgr::CanBeP2P] Error! failed to find conf app with meeting id:"
             << meetingId;
  return 0;
}

void CTQNConfInstanceMgrImpl::LeaveDeadlockConfInstance(uint32_t processId) {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::LeaveDeadlockConfInstance] pid:" << processId;
  for (auto it = instances_.begin(); it != instances_.end(); ++it) {
    CTQNConfInstance* i = *it;
    if (i->GetProcessId() != processId) continue;
    // The hung process is left running; only our side lets go of it.
    i->Detach();
    instances_.erase(it);
    if (recoveryInstance == i) recoveryInstance = nullptr;
    if (reconnectInstance == i) reconnectInstance = nullptr;
    delete i;
    return;
  }
}

void CTQNConfInstanceMgrImpl::SendPrepareSettingMessage(const Jvt::CStringW& parameter,
                                                        int32_t toActive, int32_t tab) {
  const int32_t value = static_cast<int32_t>(std::wcstol(parameter.GetString(), nullptr, 10));
  PrepareSetting(tab, toActive, value, 0);
}

int32_t CTQNConfInstanceMgrImpl::PrepareSetting(int32_t tab, int32_t toActive, int32_t value,
                                                int32_t fromIdle) {
  if (fromIdle == 0) preloadFailures_ = 0;
  CTQNPTIPCListener* target = nullptr;
  if (toActive != 0) target = ListenerOf(FindActiveInstance());
  if (target == nullptr) target = ListenerOf(FindPreloadingInstance());
  if (target == nullptr && toActive != 0) {
    for (CTQNConfInstance* i : instances_) {
      if (i->IsFinished() == 0 && i->GetListener() != nullptr) {
        target = i->GetListener();
        break;
      }
    }
  }
  if (target == nullptr) {
    pendingSetting_ = 1;
    pendingSettingTab_ = tab;
    pendingSettingParam_ = value;
    return 0;
  }
  const int32_t sent = target->SendPrepareSettingMessage(static_cast<uint32_t>(value),
                                                         static_cast<uint32_t>(tab));
  if (sent != 0 && fromIdle != 0) pendingSetting_ = 0;
  return sent;
}

void CTQNConfInstanceMgrImpl::SendInviteWinStatus(uintptr_t window, int32_t msgType,
                                                  uintptr_t wParam, intptr_t lParam) {
  if (CTQNPTIPCListener* l = ListenerOf(FindActiveInstance())) {
    l->SendInviteWinStatusMessage(static_cast<uint32_t>(window), static_cast<uint32_t>(msgType),
                                  static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
  }
}

// ---- to every instance with a listener ----

int32_t CTQNConfInstanceMgrImpl::BroadcastNetworkSwitch(int32_t state,
                                                       const Jvt::CStringW& adapter) {
  const Jvt::CStringA name(plat::text::wide_to_utf8(adapter.view()));
  for (CTQNConfInstance* i : instances_) {
    if (CTQNPTIPCListener* l = ListenerOf(i)) l->SendNetworkSwitchMessage(static_cast<uint32_t>(state), name);
  }
  return 1;
}

int32_t CTQNConfInstanceMgrImpl::SendProxySettings(const Jvt::CStringW& server,
                                                   int32_t proxyType,
                                                   const Jvt::CStringW& password,
                                                   const Jvt::CStringW& user, int32_t port) {
  // The message's own proxy type is always 1; the caller's type travels as its further value.
  for (CTQNConfInstance* i : instances_) {
    if (CTQNPTIPCListener* l = ListenerOf(i)) {
      l->SendUserInputProxyAuthMessage(server, static_cast<uint32_t>(port), user, password,
                                       static_cast<uint32_t>(proxyType));
    }
  }
  return 1;
}

int32_t CTQNConfInstanceMgrImpl::SendMeetingImageDownloaded(const Jvt::CStringW& url,
                                                           const Jvt::CStringW& path) {
  for (CTQNConfInstance* i : instances_) {
    if (CTQNPTIPCListener* l = ListenerOf(i)) l->SendMeetingImageDownloadedMessage(url, path);
  }
  return 1;
}

void CTQNConfInstanceMgrImpl::SendDeviceCommand(const Jvt::CStringW& answer) {
  const wchar_t* value = answer == L"accept" || answer == L"1" ? L"accept" : L"decline";
  for (CTQNConfInstance* i : instances_) {
    if (CTQNPTIPCListener* l = ListenerOf(i)) {
      l->SendUpdateKeyValueMessage(L"com.orva.app.logitech_device_cmd", value);
    }
  }
}

void CTQNConfInstanceMgrImpl::OnCameraConfigListCommand(const Jvt::CStringW& xml) {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::OnCameraConfigListCommand] SendUpdateKeyValueMessage Key: "
                "KEY_CAMERA_CONFIG_XML; value = "
             << xml;
  for (CTQNConfInstance* i : instances_) {
    if (CTQNPTIPCListener* l = ListenerOf(i)) {
      l->SendUpdateKeyValueMessage(L"com.orva.app.camera_config_xml_cmd", xml);
    }
  }
}

void CTQNConfInstanceMgrImpl::SendCertConfirm(const ConfVTLSConfirmRecord& cert, int32_t accept,
                                              int32_t remember) {
  for (CTQNConfInstance* i : instances_) {
    if (CTQNPTIPCListener* l = ListenerOf(i)) l->VTLS_ConfirmAcceptCertItem(cert, accept, remember);
  }
}

void CTQNConfInstanceMgrImpl::SendDeviceLocale(int32_t locale, const Jvt::CStringW& webDomain) {
  const Jvt::CStringW number(std::to_wstring(locale));
  for (CTQNConfInstance* i : instances_) {
    CTQNPTIPCListener* l = ListenerOf(i);
    if (l == nullptr) continue;
    l->SendUpdateKeyValueMessage(L"com.orva.conf.device.locale", number);
    if (!webDomain.IsEmpty()) l->SendUpdateKeyValueMessage(L"com.orva.app.switchWebDomain", webDomain);
  }
}

void CTQNConfInstanceMgrImpl::SendWebDomain(const Jvt::CStringW& domain) {
  if (domain.IsEmpty()) return;
  for (CTQNConfInstance* i : instances_) {
    // Meetings being joined or under way keep their domain.
    if (i->GetState() == kStateJoining || i->GetState() == kStateInMeeting) continue;
    if (CTQNPTIPCListener* l = ListenerOf(i)) {
      l->SendUpdateKeyValueMessage(L"com.orva.app.switchWebDomain", domain);
    }
  }
}

void CTQNConfInstanceMgrImpl::SendDeviceReady() {
  for (CTQNConfInstance* i : instances_) {
    if (!TQNConfInstanceMgrCommandsIsLive(i)) continue;
    if (CTQNPTIPCListener* l = ListenerOf(i)) l->SendDeviceReadyMessage(Jvt::CStringW());
  }
}

int32_t CTQNConfInstanceMgrImpl::GetActiveJoinInfo(VideoCallJoinParam* out) {
  CTQNConfInstance* active = FindActiveInstance();
  KV_webservice::ILaunchConfParam* lcp = active != nullptr ? active->GetLaunchConfParam() : nullptr;
  if (out == nullptr || lcp == nullptr) return 0;
  out->pairingCode = lcp->GetText(conf_lcp::kJoinIdText);
  out->previousPairingCode = lcp->GetText(conf_lcp::kJoinText2);
  out->roomSecret = lcp->GetText(conf_lcp::kJoinText3);
  out->text4 = lcp->GetText(conf_lcp::kJoinUrl);
  out->value = static_cast<int32_t>(lcp->GetInt(conf_lcp::kJoinValue, 0));
  // The join token and access key come from the record store, not the join texts.
  Jvt::CStringW token;
  lcp->GetRecordItem(conf_record::kJoinOrvaToken, &token, conf_record::kSectionPT);
  out->text5 = token;
  Jvt::CStringW qak;
  lcp->GetRecordItem(conf_record::kJoinQak, &qak, conf_record::kSectionPT);
  out->roomText = Jvt::CStringA(plat::text::wide_to_utf8(qak.view()));
  return 1;
}

int32_t CTQNConfInstanceMgrImpl::SendKeyValueToConf(const Jvt::CStringW& key,
                                                    const Jvt::CStringW& value) {
  CTQNConfInstance* active = FindActiveInstance();
  if (active == nullptr) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::SendKeyValueToConf] Error! failed to find active instance";
    return 0;
  }
  CTQNPTIPCListener* l = ListenerOf(active);
  if (l == nullptr) return 0;
  JVT_LOG(1) << "[CTQNConfInstanceMgr::SendKeyValueToConf]  key:" << key << " value:" << value;
  return l->SendUpdateKeyValueMessage(key, value);
}
