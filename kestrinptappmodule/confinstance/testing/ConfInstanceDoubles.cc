#include "kestrinptappmodule/confinstance/testing/ConfInstanceDoubles.h"

#include <memory>
#include <new>
#include <string>

#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/confinstance/ConfItemHandOver.h"
#include "kestrinptappmodule/confinstance/ConfInstanceRecords.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgrSink.h"
#include "kestrinptappmodule/mediaapi/MediaAPIWorker.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/policy.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/text/text.h"

namespace {

// The manager is its own media-API worker and policy-setting observer.
class ConfInstanceMgrDouble final : public CTQNConfInstanceMgr,
                                    public pt_media::IMediaAPIWorker,
                                    public Jvt::IPolicySettingObserver,
                                    kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(ConfInstanceMgrDouble, "CTQNConfInstanceMgr")
  // The items of the joins it took, as a running meeting keeps them.
  ~ConfInstanceMgrDouble() override {
    for (KV_webservice::IMeetingItem* item : items_) item->Release();
  }
  KV_DOUBLE_OP(int, ForwardMediaAPIRequest, (pt_media::MediaAPIRequest*))
  void OnPolicySettingChanged(int policy_id) override {
    Rec("OnPolicySettingChanged");
    Detail("OnPolicySettingChanged", std::to_string(policy_id));
  }
  int OnIdle() override { return 0; }
  void Init(ITQNConfInstanceMgrSink* sink, COrvaPingListManager*,
            ns_orva_messager::MetricsCacheBroker*) override {
    Rec("Init");
    sink_ = sink;
  }
  KV_DOUBLE_OP(void, Stop, ())
  KV_DOUBLE_OP(void, CheckRestartAndRejoin, ())
  int32_t GetJoinState(int32_t which) override {
    return which == 0 || which == 1 ? Answers().confJoinStates[which] : 0;
  }
  void SendCertConfirm(const ConfVTLSConfirmRecord& cert, int32_t accept,
                       int32_t remember) override {
    Rec("SendCertConfirm");
    Detail("SendCertConfirm", std::string(cert.serialNumber.GetString()) + "|" +
                                  std::to_string(accept) + "|" + std::to_string(remember));
  }
  // A start takes the record as the manager does: it keeps the one it succeeds with (the last
  // one, as a conference instance does) and frees it on a failure.
  int32_t StartMeeting(int32_t* failReason, InviteToVideoCallParam* invite, uint64_t option,
                       uint64_t number, int32_t callType, const Jvt::UserAccountRecord* account,
                       Jvt::CStringW* requestId) override {
    Rec("StartMeeting");
    Detail("StartMeeting", "request=" + (requestId != nullptr ? N(*requestId) : "null"));
    std::string text = "start option=" + std::to_string(option) + " number=" +
                       std::to_string(number) + " type=" + std::to_string(callType) +
                       " extra=" + (account != nullptr ? "account:" + U8(account->userId) : "0");
    if (invite == nullptr) {
      text += " param=null";
    } else {
      text += " caption=" + U8(invite->caption);
      Answers().confStartParams.push_back("kind=" + std::to_string(invite->kind) + " emails=" +
                                          U8(invite->emails) + " session=" +
                                          U8(invite->sessionId));
      for (const InviteeEntry& e : invite->invitees) {
        text += " invitee=" + U8(e.name) + "|" + U8(e.jid) + "|" + U8(e.picture) + "|" +
                U8(e.phoneNumber);
      }
    }
    Answers().confRequests.push_back(text);
    if (Answers().confStartOk == 0) {
      if (failReason != nullptr) *failReason = Answers().confFailReason;
      InviteToVideoCallParam::DeleteObject(invite);
      return 0;
    }
    kept_.reset(invite);
    return 1;
  }
  int32_t LaunchConfAppToJoinMeeting(KV_webservice::IMeetingItem* item,
                                     const VideoCallJoinParam& join,
                                     int32_t* failReason) override {
    Rec("LaunchConfAppToJoinMeeting");
    Answers().confJoinAccounts.push_back(
        join.account == nullptr
            ? std::string("null")
            : std::to_string(join.account->loginType) + "|" + U8(join.account->userId) + "|" +
                  std::string(join.account->localToken.view()) + "|" +
                  std::string(join.account->accessKey.view()));
    Answers().confRequests.push_back(
        "join reason=" + std::to_string(join.reason) + " phone=" +
        std::to_string(join.isAcceptPhoneCall) + " auto=" + std::to_string(join.isAutoAccept) +
        (item != nullptr ? " id=" + U8(item->GetMeetingID()) + " number=" +
                               std::to_string(item->GetMeetingNumber())
                         : std::string(" item=null")));
    if (Answers().confJoinDetail != 0) {
      std::string& t = Answers().confRequests.back();
      if (item != nullptr) {
        t += " option=" + std::to_string(item->GetMeetingOption()) + " option2=" +
             std::to_string(item->GetMeetingOption2()) + " password=" +
             U8(item->GetPassword());
      }
      t += " texts=" + U8(join.pairingCode) + "|" + std::to_string(join.value) + "|" +
           U8(join.text5) + "|" + U8(join.text6) + " room=" + std::string(join.roomText) + "|" +
           std::to_string(join.roomValue1) + "|" + std::to_string(join.roomValue2);
    }
    if (item != nullptr) {
      Detail("LaunchConfAppToJoinMeeting",
             U8(item->GetMeetingID()) + "|" + std::to_string(item->GetAudioOnly()) + "|" +
                 std::to_string(item->GetShareOnly()) + "|" + U8(item->GetInviterInfo()));
    }
    // The item is taken as the manager takes it: kept on success, released on a failure
    // unless the reason leaves it with the caller.
    if (Answers().confJoinOk == 0) {
      if (failReason != nullptr) *failReason = Answers().confFailReason;
      if (item != nullptr && Answers().confFailReason != kConfJoinItemKept) {
        if (sink_ != nullptr) {
          sink_->ReleaseMeetingItem(item);
        } else {
          item->Release();
        }
      }
      return 0;
    }
    if (item != nullptr) items_.push_back(item);
    return 1;
  }
  void GetActiveMeetingID(Jvt::CStringW* out) override {
    if (out != nullptr) *out = Answers().confActiveId;
  }
  uint64_t GetActiveMeetingNumber() override { return Answers().confActiveNumber; }
  KV_webservice::IMeetingItem* GetActiveInstance() override { return Answers().confActiveItem; }
  // The running meeting's item for its id or an empty id.
  KV_webservice::IMeetingItem* FindMeetingItem(const Jvt::CStringW& id) override {
    KV_webservice::IMeetingItem* item = Answers().confActiveItem;
    if (item == nullptr) return nullptr;
    return id.IsEmpty() || id == item->GetMeetingID() ? item : nullptr;
  }
  KV_DOUBLE_QUERY(int32_t, GetActiveStatus, ())
  int32_t ReadRecord(const Jvt::CStringW& key, const Jvt::CStringW& section,
                     Jvt::CStringW* out) override {
    return records_.ReadRecord(key, section, out);
  }
  int32_t HasInstanceEnded() override { return Answers().confInstanceEnded; }
  KV_DOUBLE_QUERY(int32_t, IsPreloadedProcess, ())
  int32_t IsCallOutInProgress() override { return Answers().confCallOutInProgress; }
  int32_t GetCallOutStatus() override { return Answers().confCallOutStatus; }
  KV_DOUBLE_QUERY(int32_t, IsMeetingMember, (const Jvt::CStringW&))
  Jvt::CStringW GetMeetingText(const Jvt::CStringW&, uint64_t) override {
    return Answers().confMeetingText;
  }
  int32_t IsSharing() override { return Answers().confSharing; }
  int32_t GetCallState() override { return Answers().confCallState; }
  int32_t StopGroupVideoCall(const Jvt::CStringW&, const Jvt::CStringW&) override {
    Rec("StopGroupVideoCall");
    return Answers().confStopOk;
  }
  KV_DOUBLE_OP(int32_t, RestartPreloadingVideoProcess, ())
  KV_DOUBLE_OP(void, RecoverPreloadProcess, ())
  KV_DOUBLE_OP(void, CleanUp, ())
  void ActivateConferenceWindow(const Jvt::CStringW& id, const uint64_t* number,
                                const Jvt::CStringW& reason) override {
    Rec("ActivateConferenceWindow");
    Detail("ActivateConferenceWindow",
           N(id) + "|" + (number != nullptr ? std::to_string(*number) : "-") + "|" + N(reason));
  }
  void OnExternalConfStateUpdated(int32_t flag) override {
    Rec("OnExternalConfStateUpdated");
    Detail("OnExternalConfStateUpdated", std::to_string(flag));
  }
  int32_t CanBeP2P(const Jvt::CStringW& meetingId, int32_t count) override {
    Answers().confCanBeP2PAsked.push_back(U8(meetingId) + "|" + std::to_string(count));
    return Answers().confCanBeP2P;
  }
  int32_t SendInvitationFeedbackMessage(const std::string& document) override {
    Rec("SendInvitationFeedbackMessage");
    Detail("SendInvitationFeedbackMessage", document);
    Answers().confFeedback.push_back(document);
    return Answers().confFeedbackOk;
  }
  int32_t SendRoomCallResult(int32_t result, const ConfRoomDeviceRecord& device) override {
    Rec("SendRoomCallResult");
    Detail("SendRoomCallResult", std::to_string(result) + "|" + std::to_string(device.type) +
                                     "|" + std::to_string(device.encryption) + "|" +
                                     N(device.e164) + "|" + N(device.ip) + "|" + N(device.name));
    return 0;
  }
  void GetActivePhoneCallInNo(Jvt::CStringW* first, Jvt::CStringW* second) override {
    if (first != nullptr) *first = Answers().confCallIn1;
    if (second != nullptr) *second = Answers().confCallIn2;
  }
  KV_DOUBLE_OP(int32_t, InviteCallOutUser,
               (const Jvt::CStringW&, const Jvt::CStringW&, int32_t, int32_t))
  KV_DOUBLE_OP(int32_t, CancelCallOut, ())
  void OnAccountInfoUpdated(const Jvt::CStringW& accessKey, int64_t, int64_t, int32_t kind,
                            uint64_t, uint64_t, int32_t, const Jvt::CStringW&) override {
    Rec("OnAccountInfoUpdated");
    Answers().confAccountInfo.push_back(std::to_string(kind) + "|" + U8(accessKey));
  }
  KV_DOUBLE_OP(int32_t, SendProxySettings, (const Jvt::CStringW&, int32_t,
                                            const Jvt::CStringW&, const Jvt::CStringW&, int32_t))
  void SendPrepareSettingMessage(const Jvt::CStringW& param, int32_t activeFirst,
                                 int32_t tab) override {
    Rec("SendPrepareSettingMessage");
    Answers().confRequests.push_back("prepare " + U8(param) + " active=" +
                                     std::to_string(activeFirst) + " tab=" + std::to_string(tab));
  }
  void SendInviteWinStatus(uintptr_t window, int32_t type, uintptr_t wParam,
                           intptr_t lParam) override {
    Rec("SendInviteWinStatus");
    Answers().confRequests.push_back("invitewin " + std::to_string(window) + " " +
                                     std::to_string(type) + " " + std::to_string(wParam) + " " +
                                     std::to_string(lParam));
  }
  KV_DOUBLE_OP(void, SwitchWebDomain, (const Jvt::CStringW&))
  KV_DOUBLE_OP(void, OnCameraConfigListCommand, (const Jvt::CStringW&))
  KV_DOUBLE_OP(void, SendDeviceLocale, (int32_t))
  void SendDeviceCommand(const Jvt::CStringW& answer) override {
    Rec("SendDeviceCommand");
    Detail("SendDeviceCommand", N(answer));
  }
  KV_DOUBLE_OP(void, SendNetworkSwitch, (int32_t, const Jvt::CStringW&))
  KV_DOUBLE_OP(void, UpdateBandwidthLimitInfo, ())
  void StartAppShare(const Jvt::CStringW& app, const Jvt::CStringW& typeOrVendor,
                     const Jvt::CStringW& vendorUrl, const Jvt::CStringW& previewUrl,
                     int32_t flag) override {
    Rec("StartAppShare");
    Detail("StartAppShare", N(app) + "|" + N(typeOrVendor) + "|" + N(vendorUrl) + "|" +
                                N(previewUrl) + "|" + std::to_string(flag));
  }
  void Share3rdPartyFileInMeetingChat(const ThirdPartyFileInfo& f) override {
    Rec("Share3rdPartyFileInMeetingChat");
    Detail("Share3rdPartyFileInMeetingChat", N(f.previewUrl) + "|" + N(f.downloadUrl) + "|" +
                                                 N(f.fileName) + "|" + N(f.thumbnailUrl) + "|" +
                                                 N(f.fileSize) + "|" + N(f.fileId) + "|" +
                                                 N(f.type));
  }
  void Save3rdPartyFileInMeetingChat(const Jvt::CStringW& result) override {
    Rec("Save3rdPartyFileInMeetingChat");
    Detail("Save3rdPartyFileInMeetingChat", N(result));
  }
  KV_DOUBLE_OP(void, SendUpdateUserNameResponse, (int32_t, int32_t, const Jvt::CStringW&))
  KV_DOUBLE_OP(void, SendOpenDialPadMsgToMeeting, (const Jvt::CStringW&))
  void LeaveDeadlockConfInstance(uint32_t processId) override {
    Rec("LeaveDeadlockConfInstance");
    Answers().confRequests.push_back("leavedeadlock " + std::to_string(processId));
  }
  KV_DOUBLE_OP(void, CheckReloginAndRejoin, ())
  KV_DOUBLE_OP(void, ReleaseCachedReloginAndRejoinParams, ())
  Jvt::CStringW GetRoomDeviceId() override {
    Rec("GetRoomDeviceId");
    return L"room-device";
  }
  KV_DOUBLE_OP(void, ClearRoomDeviceId, ())
  KV_DOUBLE_OP(void, ClearPreScheduledPool, ())
  Jvt::CStringW GetClientGUID() override { return L"{client-guid}"; }
  // The double's one running instance: live while it has not ended.
  ITQNConfRecordStore* GetActiveInstanceRecords() override {
    return HasInstanceEnded() == 0 && IsPreloadedProcess() == 0 ? &records_ : nullptr;
  }
  ITQNSystemInfo* GetSystemInfo() override { return &system_; }

 private:
  // Records as "key|section" in the answers' list.
  class RecordsDouble final : public ITQNConfRecordStore {
   public:
    int32_t ReadRecord(const Jvt::CStringW& key, const Jvt::CStringW& section,
                       Jvt::CStringW* out) override {
      const std::wstring name = key.str() + L"|" + section.str();
      for (const auto& [k, v] : KVPTAppDoubleAnswersForTesting().confRecords) {
        if (k == name) {
          if (out != nullptr) *out = v;
          return 1;
        }
      }
      return 0;
    }
    int32_t WriteRecord(const Jvt::CStringW& key, const Jvt::CStringW& value,
                        const Jvt::CStringW& section) override {
      const std::wstring name = key.str() + L"|" + section.str();
      for (auto& [k, v] : KVPTAppDoubleAnswersForTesting().confRecords) {
        if (k == name) {
          v = value.str();
          return 1;
        }
      }
      KVPTAppDoubleAnswersForTesting().confRecords.emplace_back(name, value.str());
      return 1;
    }
  };
  // The texts the answers hold.
  class SystemInfoDouble final : public ITQNSystemInfo {
   public:
    bool GetOSVersionText(Jvt::CStringW* out) override {
      if (out != nullptr) *out = KVPTAppDoubleAnswersForTesting().osVersionText;
      return !KVPTAppDoubleAnswersForTesting().osVersionText.IsEmpty();
    }
    bool GetMediaSystemInfo(Jvt::CStringW* out) override {
      if (out != nullptr) *out = KVPTAppDoubleAnswersForTesting().mediaSystemInfo;
      return !KVPTAppDoubleAnswersForTesting().mediaSystemInfo.IsEmpty();
    }
  };
  RecordsDouble records_;
  SystemInfoDouble system_;

  static std::string U8(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.view()); }
  std::unique_ptr<InviteToVideoCallParam> kept_;
  ITQNConfInstanceMgrSink* sink_ = nullptr;
  std::vector<KV_webservice::IMeetingItem*> items_;
};

}  // namespace

CTQNConfInstanceMgr* NewConfInstanceMgrDouble(std::vector<std::string>* log) {
  return new (std::nothrow) ConfInstanceMgrDouble(log);
}
