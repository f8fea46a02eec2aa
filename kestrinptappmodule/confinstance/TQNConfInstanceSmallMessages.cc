// The meeting process's messages with a small effect of their own on the instance.
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceSink.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"

void CTQNConfInstance::HandleIPCMessage_ConfStop(uint32_t, const Jvt::CStringW&) {
  state_ = kStateStopping;
}

void CTQNConfInstance::HandleIPCMessage_AckSelectApp(const Jvt::CStringW& ack) {
  JVT_LOG(1) << "[CTQNConfInstance::HandleIPCMessage_AckSelectApp] Ack:" << ack;
  selectionAckTime_ = Jvt::Time::Now();
}

void CTQNConfInstance::HandleIPCMessage_StartRecording(int64_t meetingNumber,
                                                       const Jvt::CStringW& topic,
                                                       const Jvt::CStringW& path) {
  if (!path.IsEmpty() && launchParam_ != nullptr) launchParam_->SetText("recording_path", path);
  if (sink_ != nullptr) sink_->OnStartRecording(meetingNumber, topic, path);
}

void CTQNConfInstance::HandleIPCMessage_JoinFailForForceUpdate(int64_t meetingNumber,
                                                               const Jvt::CStringW& password) {
  const int32_t notAStart = launchParam_ == nullptr || GetLaunchType() != 1 ? 1 : 0;
  if (sink_ != nullptr) sink_->OnJoinFailForForceUpdate(meetingNumber, password, notAStart);
}

void CTQNConfInstance::HandleIPCMessage_ClaimHost(int32_t hostSnsType) {
  if (IKVPTAppSink* ui = PTApp_GetUISink()) ui->OnAppEventData(18, hostSnsType, nullptr);
}

void CTQNConfInstance::HandleIPCMessage_OpenLoginPanelForGuest(const Jvt::CStringW& url) {
  JVT_LOG(1) << "[CTQNConfInstance::HandleIPCMessage_OpenLoginPanelForGuest] sso_vanity_url:"
             << url;
  if (sink_ != nullptr) sink_->OnOpenLoginPanelForGuest(url);
}
