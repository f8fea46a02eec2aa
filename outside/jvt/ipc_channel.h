// The named IPC channel between the module and a meeting process: one Unix stream socket named
// after the channel in a 0700 per-user folder ("tqn-ipc" under the runtime folder), served by
// one end and connected to by the other. Both ends are this library.
//
// Names: 1-63 of [A-Za-z0-9._-] ("com.orva.ipc.confapp_4711"); a socket path of 108 bytes or
// more is refused. The server holds the name under flock (<socket>.lock) for its life: a socket
// whose lock is free belongs to a dead server and is replaced; a live server's is never touched.
//
// Peers: the server accepts one peer at a time, only of its own user (SO_PEERCRED) and, when
// the name ends in "_<decimal pid>", only that process; any other connection is closed and
// logged before the listener hears of it. A second connection while one is open is closed.
//
// Frames: a 32-bit little-endian length, then the message: a 32-bit little-endian type id and
// the payload. The length counts type id and payload (at least 4, at most 16 MiB + 4); a short,
// oversized or malformed frame gives OnChannelError and ends the connection (the server then
// waits for the next peer; a connecting channel is done).
//
// Ownership: the listener owns every message it is handed (never null) and releases it with
// JvtMQ_Msg::Release. SendMessageW always takes its message: it is released once written, when
// refused, or when the channel stops. The send queue holds at most 1,024 messages or 16 MiB;
// beyond that SendMessageW answers 0 at once.
//
// Threads: the listener's operations all run on the channel thread; SendMessageW and Stop may
// be called from any other thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/message_queue.h"
#include "outside/jvt/services.h"

namespace tqn_ipc {

class Channel {
 public:
  // Limits of one channel.
  static constexpr size_t kMaxMessageBytes = 16u << 20;  // a payload
  static constexpr size_t kMaxQueuedMessages = 1024;     // outgoing
  static constexpr size_t kMaxQueuedBytes = 16u << 20;   // outgoing payloads together
  static constexpr size_t kMaxNameLength = 63;

  class Listener {
   public:
    virtual ~Listener() = default;
    // A message from the peer; the listener owns it from here.
    virtual void OnMessageReceived(Jvt::JvtMQ_Msg* msg, uint32_t type_id) = 0;
    // A peer is connected (server) or the connection is made (connecting side).
    virtual void OnChannelConnected(int32_t peer_pid) = 0;
    // The connection ended: the peer went, or a frame was broken.
    virtual void OnChannelError() = 0;
  };
};

class CIPCChannelThread : public Jvt::CThread, private Jvt::IThread {
 public:
  // The prefix followed by the decimal id.
  static Jvt::CStringW GenChannelName(const Jvt::CStringW& prefix, uint32_t id);
  static Jvt::CStringA GenChannelName(const Jvt::CStringA& prefix, uint32_t id);

  // server 1: binds and listens at once (IsServerGood tells whether it could); server 0:
  // the connecting side, which connects when started. single_peer: reserved, 1 (one peer at a
  // time is always the rule).
  CIPCChannelThread(const char* name, int server, Channel::Listener* listener, int single_peer);
  // The connecting side.
  CIPCChannelThread(const char* name, Channel::Listener* listener);
  // Stops.
  virtual ~CIPCChannelThread();
  CIPCChannelThread(const CIPCChannelThread&) = delete;
  CIPCChannelThread& operator=(const CIPCChannelThread&) = delete;

  // Server: bound and listening. Connecting side: the name is valid and the folder usable.
  bool IsServerGood() const;
  // Starts the channel thread; false when it runs already, was stopped or is not good.
  bool Start();
  // Queues a message for the peer (taking it); 1 when queued, 0 when refused (null, queue
  // full, stopped). Never blocks.
  int SendMessageW(Jvt::JvtMQ_Msg* msg);
  // Closes the socket and joins the thread; queued messages are released. Idempotent.
  void Stop();

  const Jvt::CStringA& GetName() const;

 protected:
  // Runs the channel until Stop.
  virtual void ThreadProc();

 private:
  friend struct channel_access;
  void Run() override { ThreadProc(); }
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace tqn_ipc
