// Messages of the meeting process that the instance only passes on to its manager.
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceSink.h"

// Relays requests of the meeting process to the sink, with their arguments unchanged and without
// touching the instance's state, launch parameters or participant list. Apart from the empty
// handler, the methods follow one rule: when sink_ is null the message is dropped silently. The
// calls are direct, so a handler returns only after the sink has finished with the message.
void CTQNConfInstance::HandleIPCMessage_CallCommand(const Jvt::CStringW& meetingId, uint32_t cmd) {
  if (sink_ != nullptr) sink_->OnCallCommand(meetingId, cmd);
}

void CTQNConfInstance::HandleIPCMessage_StartSetting(uint32_t param) {
  if (sink_ != nullptr) sink_->OnStartSetting(param);
}

void CTQNConfInstance::HandleIPCMessage_EndSetting(uint32_t param) {
  if (sink_ != nullptr) sink_->OnEndSetting(param);
}

void CTQNConfInstance::HandleIPCMessage_AddClientLog(const ConfClientLogRecord& log) {
  if (sink_ != nullptr) sink_->OnAddClientLog(log);
}

// Does nothing on purpose of the interface: the override is needed to keep the class concrete, and
// it neither reaches the sink nor changes state.
void CTQNConfInstance::HandleIPCMessage_None() {}

void CTQNConfInstance::HandleIPCMessage_PromptProxyAuth(uint32_t proxyType,
                                                        const Jvt::CStringW& server,
                                                        uint32_t port,
                                                        const Jvt::CStringW& description) {
  if (sink_ != nullptr) sink_->OnPromptProxyAuth(proxyType, server, port, description);
}

void CTQNConfInstance::HandleIPCMessage_SaveChat(int64_t meetingNumber, const Jvt::CStringW& topic,
                                                 const Jvt::CStringW& path) {
  if (sink_ != nullptr) sink_->OnSaveChat(meetingNumber, topic, path);
}

void CTQNConfInstance::HandleIPCMessage_UpgradeAccount(const Jvt::CStringW& parameter) {
  if (sink_ != nullptr) sink_->OnUpgradeAccount(parameter);
}

void CTQNConfInstance::HandleIPCMessage_OpenUrlWithAuth(const Jvt::CStringW& url) {
  if (sink_ != nullptr) sink_->OnOpenUrlWithAuth(url);
}

void CTQNConfInstance::HandleIPCMessage_UploadPicture(const Jvt::CStringW& path) {
  if (sink_ != nullptr) sink_->OnUploadPicture(path);
}

void CTQNConfInstance::HandleIPCMessage_UpdateUserName(const Jvt::CStringW& firstName,
                                                       const Jvt::CStringW& lastName) {
  if (sink_ != nullptr) sink_->OnUpdateUserName(firstName, lastName);
}

// The instance neither reads nor copies the payload. The sink gets the same pointer and length,
// also when the length is 0, and has to interpret both by the code.
void CTQNConfInstance::HandleIPCMessage_Custom(uint32_t code, const uint8_t* payload,
                                               uint32_t length) {
  if (sink_ != nullptr) sink_->OnCustomMessage(code, payload, length);
}

void CTQNConfInstance::HandleIPCMessage_VTLSPrompt(const ConfVTLSCertRecord& cert) {
  if (sink_ != nullptr) sink_->OnVTLSPrompt(cert);
}

void CTQNConfInstance::HandleIPCMessage_RealNameAuthInfo(const ConfRealNameAuthRecord& info) {
  if (sink_ != nullptr) sink_->OnRealNameAuthInfo(info);
}

// Returns the sink's own handler, which the instance does not store. Without a sink the result is
// null, so a caller has to test it before use.
pt_media::IMediaAPIResponseHandler* CTQNConfInstance::GetMediaAPIWorker() {
  return sink_ != nullptr ? sink_->GetMediaAPIWorker() : nullptr;
}
