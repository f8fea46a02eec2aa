// The module's end of a meeting process's IPC channel "com.orva.ipc.confapp_<pid>": messages
// arrive on the channel thread, wait in the received queue, and are handed to the meeting
// instance on the UI thread by PumpMessage; the send operations write the module's messages.
// The same channel carries the policy-setting messages of both sides.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/policy_ipc.h"
#include "outside/jvt/ipc_channel.h"
#include "outside/jvt/services.h"

#include "kestrinptappmodule/confinstance/ConfInstanceRecords.h"

class ITQNPTIPCMessageHandler;
struct ThirdPartyFileInfo;
namespace Jvt {
class JvtMQ_Msg;
}  // namespace Jvt
namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

class CTQNPTIPCListener : public tqn_ipc::Channel::Listener, public Jvt::IPolicySettingIPCAdaptor {
 public:
  // Null only when out of memory. The channel exists only when the server could bind.
  static std::unique_ptr<CTQNPTIPCListener> Create(uint32_t processId);
  explicit CTQNPTIPCListener(uint32_t processId);
  ~CTQNPTIPCListener() override;
  CTQNPTIPCListener(const CTQNPTIPCListener&) = delete;
  CTQNPTIPCListener& operator=(const CTQNPTIPCListener&) = delete;

  void SetMessageHandler(ITQNPTIPCMessageHandler* handler) { handler_ = handler; }
  bool HasChannel() const { return channel_ != nullptr; }
  uint32_t GetProcessId() const { return processId_; }

  // tqn_ipc::Channel::Listener (channel thread)
  void OnMessageReceived(Jvt::JvtMQ_Msg* msg, uint32_t typeId) override;
  void OnChannelConnected(int32_t peerPid) override;
  void OnChannelError() override;
  // Jvt::IPolicySettingIPCAdaptor
  int SendPolicyIPCMessage(Jvt::JvtMQ_Msg* msg) override;

  // Sends (UI thread); 1 when queued for the process, 0 when not sent.
  int SendIGotIt();
  int SendPrepareSettingMessage(uint32_t param, uint32_t tab);
  int SendConfAppSelectedMessage(const Jvt::CStringW& configFile, uint32_t reason);
  int SendActivateConference(const Jvt::CStringW& reason);
  int SendLeaveConferenceMessage(const Jvt::CStringW& reason);
  int SendInvitationSentMessage(const Jvt::CStringA& xml);
  int SendUpdateKeyValueMessage(const Jvt::CStringW& key, const Jvt::CStringW& value);
  int UpdateAccountInfo(const ConfPTLoginInfoRecord& account);
  int SendDeviceReadyMessage(const Jvt::CStringW& param);
  int SendUserInputProxyAuthMessage(const Jvt::CStringW& server, uint32_t port,
                                    const Jvt::CStringW& userName, const Jvt::CStringW& password,
                                    uint32_t value);
  int SendUpdateLaunchConfParamMessage(const Jvt::CStringA& base64);
  int SendInviteCallOutUserMessage(const Jvt::CStringW& number, const Jvt::CStringW& name,
                                   int32_t useDTMF, int32_t noDialTone);
  int SendInviteWinStatusMessage(uint32_t window, uint32_t msgType, uint32_t wParam,
                                 uint32_t lParam);
  int SendInviteRoomSystemResultMessage(int32_t result, const Jvt::CStringW& name,
                                        const Jvt::CStringW& ip, const Jvt::CStringW& e164,
                                        uint32_t type, uint32_t encryption);
  // Needs the web-service module: 0 and nothing sent without it.
  int SendCustomMessage(uint32_t code, const uint8_t* bytes, uint32_t length);
  int SendMeetingImageDownloadedMessage(const Jvt::CStringW& url, const Jvt::CStringW& path);
  int SendOpenDialPadMsgToMeeting(uint32_t userId);
  int SendStartAppShareMessage(const Jvt::CStringW& app, const Jvt::CStringW& previewUrl,
                               int32_t fromDeepLink, const Jvt::CStringW& vendor,
                               const Jvt::CStringW& vendorUrl);
  int SendShareFileInMeetingChatMessage(const ThirdPartyFileInfo& file);
  int SendSaveFileInMeetingChatMessage(const Jvt::CStringW& result);
  int SendBandWidthUpdateMsgToMeeting(const Jvt::CStringA& info);
  int VTLS_ConfirmAcceptCertItem(const ConfVTLSConfirmRecord& cert, int32_t accept,
                                 int32_t remember);
  int ProcessMediaAPIRequest(const ConfMediaAPIRequestRecord& request,
                             const Jvt::CStringA& requestId);
  int SendNetworkSwitchMessage(uint32_t state, const Jvt::CStringA& adapterName);

  // UI thread: hands every queued message to the handler.
  void PumpMessage();
  size_t QueuedCountForTesting();

 private:
  struct ReceivedQueue {
    Jvt::CCritical lock;
    std::deque<std::pair<Jvt::JvtMQ_Msg*, uint32_t>> items;
  };
  void Dispatch(Jvt::JvtMQ_Msg* msg, uint32_t typeId);
  int Send(Jvt::JvtMQ_Msg* msg);

  std::unique_ptr<tqn_ipc::CIPCChannelThread> channel_;
  ITQNPTIPCMessageHandler* handler_ = nullptr;
  std::unique_ptr<ReceivedQueue> queue_;
  uint32_t processId_ = 0;
  Jvt::CCritical lock_;
  KV_webservice::IKVWebServiceAPI* webService_ = nullptr;
};
