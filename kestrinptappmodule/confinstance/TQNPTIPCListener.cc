#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"

#include <new>

#include "kestrinptappmodule/confinstance/TQNPTIPCMessageHandler.h"
#include "kestrinptappmodule/mediaapi/MediaAPIResponseHandler.h"
#include "outside/jvt/ipc_messages.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/message_queue.h"

namespace {

// Shared by every listener; only the UI thread pumps.
uint32_t g_pumpCounter = 0;

Jvt::CStringW Wide(const Jvt::CStringA& text) { return Jvt::UTF8ToWide(text.view()); }

}  // namespace

std::unique_ptr<CTQNPTIPCListener> CTQNPTIPCListener::Create(uint32_t processId) {
  return std::unique_ptr<CTQNPTIPCListener>(new (std::nothrow) CTQNPTIPCListener(processId));
}

CTQNPTIPCListener::CTQNPTIPCListener(uint32_t processId)
    : queue_(std::make_unique<ReceivedQueue>()), processId_(processId) {
  const Jvt::CStringA name = tqn_ipc::CIPCChannelThread::GenChannelName(
      Jvt::CStringA("com.orva.ipc.confapp_"), processId);
  auto channel = std::make_unique<tqn_ipc::CIPCChannelThread>(name.str().c_str(), 1, this, 1);
  if (channel->IsServerGood() && channel->Start()) {
    channel_ = std::move(channel);
  } else {
    JVT_LOG(3) << "[CTQNPTIPCListener::CTQNPTIPCListener] channel not served, m_pid:"
               << processId;
  }
}

CTQNPTIPCListener::~CTQNPTIPCListener() {
  if (channel_ != nullptr) {
    channel_->Stop();
    channel_.reset();
  }
  // The channel thread is gone: nothing appends any more.
  for (auto& [msg, type] : queue_->items) {
    JVT_LOG(1) << "[CTQNPTIPCListener::~CTQNPTIPCListener] Delete message:" << type;
    msg->Release();
  }
  queue_->items.clear();
  queue_.reset();
}

void CTQNPTIPCListener::OnMessageReceived(Jvt::JvtMQ_Msg* msg, uint32_t typeId) {
  if (msg == nullptr) return;
  if (typeId != tqn_ipc::kMsgKeepAlive) {
    JVT_LOG(1) << "[CTQNPTIPCListener::OnMessageReceived] type:" << typeId
               << " len:" << msg->GetSize();
  }
  queue_->lock.Lock();
  queue_->items.emplace_back(msg, typeId);
  queue_->lock.Unlock();
}

void CTQNPTIPCListener::OnChannelConnected(int32_t) {
  JVT_LOG(1) << "[CTQNPTIPCListener::OnChannelConnected] pid:" << processId_;
}

void CTQNPTIPCListener::OnChannelError() {
  JVT_LOG(2) << "[CTQNPTIPCListener::OnChannelError] pid:" << processId_;
}

int CTQNPTIPCListener::SendPolicyIPCMessage(Jvt::JvtMQ_Msg* msg) { return Send(msg); }

int CTQNPTIPCListener::Send(Jvt::JvtMQ_Msg* msg) {
  if (msg == nullptr) return 0;
  if (channel_ == nullptr) {
    msg->Release();
    return 0;
  }
  return channel_->SendMessageW(msg);
}

size_t CTQNPTIPCListener::QueuedCountForTesting() {
  queue_->lock.Lock();
  const size_t n = queue_->items.size();
  queue_->lock.Unlock();
  return n;
}

void CTQNPTIPCListener::PumpMessage() {
  ++g_pumpCounter;
  if (g_pumpCounter % 1000 == 9) {
    JVT_LOG(1) << "[CTQNPTIPCListener::PumpMessage] i = " << g_pumpCounter
               << ", message size = " << QueuedCountForTesting();
  }
  for (;;) {
    queue_->lock.Lock();
    if (queue_->items.empty()) {
      queue_->lock.Unlock();
      break;
    }
    auto [msg, type] = queue_->items.front();
    queue_->items.pop_front();
    queue_->lock.Unlock();
    Dispatch(msg, type);
    msg->Release();
  }
}

namespace {

// When the listener answers a received message with IGotIt.
enum class Ack { kAlways, kOnParseFailure, kNever };

}  // namespace

void CTQNPTIPCListener::Dispatch(Jvt::JvtMQ_Msg* msg, uint32_t typeId) {
  using namespace Jvt::Archive;
  ITQNPTIPCMessageHandler* h = handler_;
  // Parses the class; on failure logs with the operation named and acknowledges unless the
  // rule is never; on success calls the handler and acknowledges when the rule says always.
  auto run = [&](auto message, const char* operation, Ack ack, auto&& handle) {
    if (message.ParseMsg(msg) == 0) {
      JVT_LOG(3) << "[CTQNPTIPCListener::" << operation << "] failed to parse the message";
      if (ack != Ack::kNever) SendIGotIt();
      return;
    }
    // The handler step runs without a handler too (it then only tells the ack rule).
    const bool acknowledge = handle(message, h) && ack == Ack::kAlways;
    if (acknowledge) SendIGotIt();
  };
  switch (typeId) {
    case CKVMBMessage_NotifyConfStart::kClassID:
      run(CKVMBMessage_NotifyConfStart(), "HandleConfStartMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_ConfStart(m.Get_ProcessID(), Wide(m.Get_ProcessName()),
                                          Wide(m.Get_RecoveryCommand()));
            return true;
          });
      break;
    case CKVMBMessage_NotifyConfStop::kClassID:
      run(CKVMBMessage_NotifyConfStop(), "HandleConfStopMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_ConfStop(m.Get_ProcessID(), Wide(m.Get_ProcessName()));
            return true;
          });
      break;
    case CKVMBMessage_NotifyInviteFBBuddy::kClassID:
      run(CKVMBMessage_NotifyInviteFBBuddy(), "HandleGetBuddyListMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_GetBuddyList(m.Get_MeetingID(), m.Get_MeetingNumber(),
                                             m.Get_parentWnd(), m.Get_TabOrder());
            return true;
          });
      break;
    case CKVMBMessage_NotifyConferenceStatus::kClassID:
      run(CKVMBMessage_NotifyConferenceStatus(), "HandleConfStatusMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_ConfStatus(m.Get_MeetingID(), m.Get_MeetingNumber(),
                                           m.Get_status());
            // The process waits for no answer to the end of a meeting or a reconnect.
            const uint32_t s = m.Get_status();
            return s != 15 && s != 16 && s != 21;
          });
      break;
    case CKVMBMessage_NotifyCallCommand::kClassID:
      run(CKVMBMessage_NotifyCallCommand(), "HandleCallCommandMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_CallCommand(m.Get_MeetingID(), m.Get_cmd());
            return true;
          });
      break;
    case CKVMBMessage_NotifyConfPListChanged::kClassID:
      run(CKVMBMessage_NotifyConfPListChanged(), "HandleConfPListChangedMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_ConfPListChanged(m.Get_MeetingID(), m.Get_cmd(), m.Get_userFBID(),
                                                 m.Get_userDeviceID(), m.Get_userScreenName());
            return true;
          });
      break;
    case CKVMBMessage_NotifyStartSetting::kClassID:
      run(CKVMBMessage_NotifyStartSetting(), "HandleConfStartSettingMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_StartSetting(m.Get_Param());
            return true;
          });
      break;
    case CKVMBMessage_NotifyEndSetting::kClassID:
      run(CKVMBMessage_NotifyEndSetting(), "HandleConfEndSettingMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_EndSetting(m.Get_Param());
            return true;
          });
      break;
    case tqn_ipc::kMsgKeepAlive:
      break;  // only counts as a sign of life
    case CKVMBMessage_AddClientLog::kClassID:
      run(CKVMBMessage_AddClientLog(), "HandleAddClientLogMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            ConfClientLogRecord r;
            r.action = m.Get_Action();
            r.p1 = m.Get_P1();
            r.p2 = m.Get_P2();
            r.p3 = m.Get_P3();
            r.p4 = m.Get_P4();
            r.option = m.Get_Option();
            if (x != nullptr) x->HandleIPCMessage_AddClientLog(r);
            return true;
          });
      break;
    case CKVMBMessage_ConfirmConfLeave::kClassID:
      run(CKVMBMessage_ConfirmConfLeave(), "HandleConfirmConfLeaveMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_ConfirmConfLeave(m.Get_Reason(), m.Get_Leave(), m.Get_ErrCode());
            return true;
          });
      break;
    case CKVMBMessage_UpdateKeyValueInfo::kClassID:
      run(CKVMBMessage_UpdateKeyValueInfo(), "HandleUpdateKeyValueInfoMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_UpdateKeyValueInfo(m.Get_Key(), m.Get_Value());
            return true;
          });
      break;
    case CKVMBMessage_NotifyStartLogin::kClassID:
      run(CKVMBMessage_NotifyStartLogin(), "HandleNotifyStartLoginMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_NotifyStartLogin(m.Get_Reason(), m.Get_MeetingID(),
                                                 m.Get_Password());
            return true;
          });
      break;
    case CKVMBMessage_PromptProxyAuth::kClassID:
      run(CKVMBMessage_PromptProxyAuth(), "HandlePromptProxyAuthMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_PromptProxyAuth(m.Get_TheProxyType(), m.Get_Server(),
                                                m.Get_Port(), m.Get_Description());
            return true;
          });
      break;
    case CKVMBMessage_NotifyReceivedSelectMe::kClassID:
      run(CKVMBMessage_NotifyReceivedSelectMe(), "HandleAckSelectAppMessage",
          Ack::kOnParseFailure, [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_AckSelectApp(m.Get_Ack());
            return true;
          });
      break;
    case CKVMBMessage_NotifyStartRecording::kClassID:
      run(CKVMBMessage_NotifyStartRecording(), "HandleStartRecordingMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_StartRecording(m.Get_MeetingNo(), m.Get_MeetingTopic(),
                                               m.Get_Path());
            return true;
          });
      break;
    case CKVMBMessage_NotifyUpgradeAccount::kClassID:
      run(CKVMBMessage_NotifyUpgradeAccount(), "HandleUpgradeAccountMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_UpgradeAccount(m.Get_Parameter());
            return true;
          });
      break;
    case CKVMBMessage_NotifyJoinFailForForceUpdate::kClassID:
      run(CKVMBMessage_NotifyJoinFailForForceUpdate(), "HandleJoinFail4ForceUpdateMessage",
          Ack::kAlways, [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_JoinFailForForceUpdate(m.Get_MeetingNo(), m.Get_Password());
            return true;
          });
      break;
    case CKVMBMessage_NotifyClaimHost::kClassID:
      // Its failure line names the operation before it, as the process's logs expect.
      run(CKVMBMessage_NotifyClaimHost(), "HandleJoinFail4ForceUpdateMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_ClaimHost(m.Get_HostSnsType());
            return true;
          });
      break;
    case CKVMBMessage_UpdateLaunchConfParam::kClassID:
      run(CKVMBMessage_UpdateLaunchConfParam(), "HandleUpdateLaunchConfParamMessage",
          Ack::kAlways, [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_UpdateLaunchConfParam(m.Get_B64String());
            return true;
          });
      break;
    case CKVMBMessage_OpenInviteRoomSystemCalloutTab::kClassID:
      run(CKVMBMessage_OpenInviteRoomSystemCalloutTab(), "HandleOpenInviteRoomSystemCalloutTab",
          Ack::kAlways, [](auto& m, ITQNPTIPCMessageHandler* x) {
            ConfRoomDeviceRecord d;
            d.name = m.Get_devName();
            d.ip = m.Get_devIP();
            d.e164 = m.Get_devE164Num();
            d.type = m.Get_devType();
            d.encryption = m.Get_devEncryption();
            if (x != nullptr) x->HandleIPCMessage_OpenInviteRoomSystemCalloutTab(
                m.Get_MeetingID(), m.Get_MeetingNumber(),
                static_cast<uint32_t>(static_cast<uint64_t>(m.Get_parentWnd())), d);
            return true;
          });
      break;
    case CKVMBMessage_OpenLoginPanelForGuest::kClassID:
      run(CKVMBMessage_OpenLoginPanelForGuest(), "HandleOpenLoginPanelForGuestMessage",
          Ack::kNever, [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_OpenLoginPanelForGuest(m.Get_SSOVanityUrl());
            return true;
          });
      break;
    case CKVMBMessage_UserUploadPicture::kClassID:
      run(CKVMBMessage_UserUploadPicture(), "HandleUploadPictureMessage", Ack::kOnParseFailure,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_UploadPicture(m.Get_PicPath());
            return true;
          });
      break;
    case CKVMBMessage_UserUpdateName::kClassID:
      run(CKVMBMessage_UserUpdateName(), "HandleUpdateUserNameMessage", Ack::kOnParseFailure,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_UpdateUserName(m.Get_FirstName(), m.Get_LastName());
            return true;
          });
      break;
    case CKVMBMessage_NotifySaveChat::kClassID:
      run(CKVMBMessage_NotifySaveChat(), "HandleSaveChatMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_SaveChat(m.Get_MeetingNo(), m.Get_MeetingTopic(), m.Get_Path());
            return true;
          });
      break;
    case tqn_ipc::kMsgCustom: {
      // The payload's length is the frame's; a payload without its code is dropped.
      const size_t size = msg->GetSize();
      if (size >= 4 && h != nullptr) {
        const uint8_t* d = msg->GetData();
        const uint32_t code = static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
                              static_cast<uint32_t>(d[2]) << 16 |
                              static_cast<uint32_t>(d[3]) << 24;
        const uint32_t rest = static_cast<uint32_t>(size - 4);
        h->HandleIPCMessage_Custom(code, rest > 0 ? d + 4 : nullptr, rest);
      }
      break;
    }
    case CKVMBMessage_MediaAPIResponse::kClassID:
      run(CKVMBMessage_MediaAPIResponse(), "HandleMediaAPIResponseMessage", Ack::kNever,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            ConfMediaAPIResponseRecord r;
            r.requestId = Wide(m.Get_requestID());
            r.data = Wide(m.Get_response_data());
            r.responseCode = m.Get_response_code();
            r.inMeeting = m.Get_in_meeting();
            pt_media::IMediaAPIResponseHandler* w = x != nullptr ? x->GetMediaAPIWorker() : nullptr;
            if (w != nullptr) {
              w->OnMediaAPIRequestHandled(r);
            }
            return true;
          });
      break;
    case CKVMBMessage_RealNameAuthInfo::kClassID:
      run(CKVMBMessage_RealNameAuthInfo(), "HandleIPCMessage_RealNameAuthInfo", Ack::kNever,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            ConfRealNameAuthRecord r;
            r.isLogin = m.Get_IsLogin();
            r.signUpUrl = m.Get_SignUpURL();
            r.bindPhoneUrl = m.Get_BindPhoneURL();
            if (x != nullptr) x->HandleIPCMessage_RealNameAuthInfo(r);
            return true;
          });
      break;
    case CKVMBMessage_NotifyOpenUrlWithAuth::kClassID:
      run(CKVMBMessage_NotifyOpenUrlWithAuth(), "HandleOpenUrlWithAuthMessage", Ack::kAlways,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_OpenUrlWithAuth(m.Get_Url());
            return true;
          });
      break;
    case CKVMBMessage_VTLSPrompt::kClassID:
      run(CKVMBMessage_VTLSPrompt(), "HandleVTLSPromptMessage", Ack::kNever,
          [](auto& m, ITQNPTIPCMessageHandler* x) {
            ConfVTLSCertRecord c;
            c.serialNumber = Wide(m.Get_cert_SN());
            c.fingerprint = Wide(m.Get_cert_FP());
            c.caFingerprint = Wide(m.Get_cert_CAFP());
            c.dnsName = Wide(m.Get_cert_DNS());
            c.issuer = Wide(m.Get_cert_ISSUER());
            c.subject = Wide(m.Get_cert_SUBJECT());
            c.requestId = Wide(m.Get_requestID());
            if (x != nullptr) x->HandleIPCMessage_VTLSPrompt(c);
            return true;
          });
      break;
    case tqn_ipc::kMsgPolicyUpdated:
      HandlePolicyUpdatedMessage(msg);
      break;
    case tqn_ipc::kMsgInitUserPolicySettings:
      HandleInitUserPolicySettingsMessage(msg);
      break;
    case CKVMBMessage_Assistant_Audio_Configure_Request::kClassID:
      run(CKVMBMessage_Assistant_Audio_Configure_Request(), "HandleNotifySIPCallRelatedMediaInfo",
          Ack::kNever, [](auto& m, ITQNPTIPCMessageHandler* x) {
            if (x != nullptr) x->HandleIPCMessage_AudioConfigure(m.Get_jsonValue());
            return true;
          });
      break;
    default:
      JVT_LOG(2) << "[CTQNPTIPCListener::OnMessageReceived] Unknown message type:" << typeId
                 << " len:" << msg->GetSize();
      break;
  }
  if (h != nullptr) h->OnIPCMessageProcessed(Jvt::CStringW(), Jvt::CStringW());
}

int CTQNPTIPCListener::SendIGotIt() {
  return Send(Jvt::Archive::CKVMBMessage_IGotIt().FlatternToMsg());
}
