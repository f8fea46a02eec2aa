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

class ITQNPTIPCMessageHandler;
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

  // Sends (UI thread); 1 when queued for the process.
  int SendIGotIt();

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
