// The room call-out client: keeps the call-out servers the running meeting announced, picks
// one (the VRC servers in a random order, then the CRC servers in theirs, or the server a call
// names with ";rc="), connects over TLS, the reliable link and the packet protocol, registers
// with the server's token, sends the queued calls and reports every call status and every
// piece of called-party information to its owner.
//
// Everything runs on one thread: the owner's, which created the socket, so the socket's events
// arrive there too and nothing locks. The reference count is atomic; the owner adds the first
// reference and the last release deletes the client.
//
// Result codes: 0 done (or connect under way); 100 no owner, no server left, no socket, not
// connected or not registered; 105 MakeCall with 100 calls pending; 106 CancelCall of an unknown
// call; 110 MakeCall naming an ";rc=" host of no list; 999 data of another socket or none.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "kestrinptappmodule/calendar/callout/CallManagerClientSink.h"
#include "kestrinptappmodule/calendar/callout/CallOutMessages.h"
#include "tp/async_socket.h"

struct CalloutServer {
  std::string token;    // sent when registering
  std::string address;  // host or address, optionally ":" and a port
  bool operator==(const CalloutServer&) const = default;
};

struct CalloutServerLists {
  std::vector<CalloutServer> vrc_list;
  std::vector<CalloutServer> crc_list;
  std::vector<CalloutServer> h323_gateway_list;
};

struct PendingCall {
  uint32_t sequence = 0;
  uint32_t status = 100;  // 100 queued; then the server's last status; 0 succeeded
  CallInfo call;
};

namespace callout {
constexpr int kNoServer = 100;
constexpr int kTooManyCalls = 105;
constexpr int kUnknownCall = 106;
constexpr int kUnknownRcHost = 110;
constexpr size_t kMaxPendingCalls = 100;
constexpr unsigned kConnectWaitMs = 10000;
constexpr int kLogModule = 25;
}  // namespace callout

class ICallOutClient {
 public:
  virtual ~ICallOutClient() = default;
  // 100 without an owner or with neither VRC nor CRC servers; else keeps the lists (the VRC
  // list shuffled), resets and answers 0. Does not connect.
  virtual int Init(const CalloutServerLists& lists, CallManagerClientSink* owner) = 0;
  // Queues the call, writes its sequence number and starts a fresh connection.
  virtual int MakeCall(const CallInfo& call, uint32_t* sequence) = 0;
  // Sends the cancel when registered and forgets the call; 106 for an unknown number.
  virtual int CancelCall(uint32_t sequence) = 0;
  // Drops the calls, the queue, the socket and the current server.
  virtual void Reset() = 0;
};

class CallManagerClient final : public ICallOutClient,
                                public tqn::async_socket_sink_it,
                                public tqn::ref_count_t<tqn::null_lock> {
 public:
  CallManagerClient();
  ~CallManagerClient() override;
  CallManagerClient(const CallManagerClient&) = delete;
  CallManagerClient& operator=(const CallManagerClient&) = delete;

  // ICallOutClient.
  int Init(const CalloutServerLists& lists, CallManagerClientSink* owner) override;
  int MakeCall(const CallInfo& call, uint32_t* sequence) override;
  int CancelCall(uint32_t sequence) override;
  void Reset() override;

  // tqn::async_socket_sink_it (and the count's query).
  void* query_it(uint32_t iid, int version) override;
  void on_connect(int result, tqn::async_socket_it* socket, tqn::thread_wrapper_t* thread) override;
  int on_data_indicate(tqn::msg_db_t* data, tqn::async_socket_it* socket, tqn::socket_ctx_t* peer) override;
  void on_send(int code, tqn::async_socket_it* socket) override;
  void on_close(int reason, tqn::async_socket_it* socket) override;

  // Read-only views for the owner's tests.
  const std::vector<CalloutServer>& vrc_servers() const { return m_vrc; }
  const CalloutServer& current_server() const { return m_current; }
  bool connected() const { return m_connected; }
  bool registered() const { return m_registered; }
  const std::list<PendingCall>& pending_calls() const { return m_pending; }
  uint32_t failed_attempts() const { return m_failedAttempts; }

 private:
  int Connect(bool useTarget);
  int SelectNextServer();
  bool BudgetUsedUp() const;
  void TakeServer(const CalloutServer& server, bool fromVrc);
  void EmptyCurrent();
  void CloseSocket();
  void EmptyQueue();
  // Reports 100 for every call still open, then resets.
  void GiveUp();
  // Encodes the message and queues it: 100 without a connected socket.
  int Send(const CallPDUBase& message);
  void Flush();
  void SendRegistration();
  void SendCall(const PendingCall& call);
  void SendOpenCalls();
  void HandleRegisterRes(tqn::msg_db_t* data);
  void HandleCallResult(tqn::msg_db_t* data);
  void HandleClientInfo(tqn::msg_db_t* data);
  PendingCall* FindCall(uint32_t sequence);

  std::vector<CalloutServer> m_vrc;
  std::vector<CalloutServer> m_crc;
  std::vector<CalloutServer> m_h323;
  CallManagerClientSink* m_owner = nullptr;
  CalloutServer m_current;
  bool m_fromVrc = false;
  bool m_connected = false;
  bool m_registered = false;
  uint32_t m_failedAttempts = 0;
  std::list<PendingCall> m_pending;
  uint32_t m_lastSequence = 0;
  tqn::async_socket_it* m_socket = nullptr;
  std::deque<tqn::msg_db_t*> m_sendQueue;
  std::string m_targetHost;
};

// Tests only: called with the remote address text of every connect the clients start (null
// removes it).
void SetCalloutConnectHookForTesting(std::function<void(const std::string& remote)> hook);
