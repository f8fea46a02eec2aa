// One connection of the client to the chat server (internal).
//
// Three threads carry it, none of them the caller's:
// - the TLS leg: an "SSL://" socket of the network library owned by a tqn message thread of the
//   connection, with a TLS context of its own (peer always verified; the login record's CA file
//   and accepted fingerprints). What it decrypts passes the bounded reader before anything
//   parses it;
// - the loopback leg: a listener on 127.0.0.1 that accepts only the connection the XMPP
//   library's socket callback bound, read by a thread of its own that hands libstrophe's bytes
//   to the TLS leg;
// - the XMPP thread: libstrophe's context, blocked in its select. Work for it is queued and the
//   thread is woken by one blank written between two stanzas of the loopback leg (white space
//   between stanzas is allowed in a stream and read as nothing).
//
// Every outcome leaves through Events, on one of these threads; the client queues it for Tick.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "outside/xenlink/stanza_reader.h"
#include "outside/xenlink/xmpp_records.h"

struct _xmpp_conn_t;
struct _xmpp_stanza_t;

namespace outside::xenlink {

struct ConnectionSettings {
  uint32_t connect_limit_ms = 30000;  // TCP connect, TLS set-up and sign-on together
  StanzaReader::Limits limits;
};

struct SignOnData {
  int64_t serverTimeMs = 0;
  uint32_t options = 0;
  std::string xmsSecret;
  std::vector<std::string> kicked;
  std::string boundJid;  // the full JID the server bound to the stream
};

class Connection {
 public:
  struct Events {
    std::function<void(const SignOnData&)> signedOn;
    std::function<void(const std::string& summary)> certFailed;  // then disconnected(20, 0)
    std::function<void(int code, uint32_t flags)> disconnected;  // at most once
    // The server sent the session to another server (a <see-other-host/> stream error): said
    // instead of disconnected.
    std::function<void(const std::string& host, int port)> moved;
    // A stanza libstrophe parsed after sign-on (the XMPP thread; valid during the call).
    std::function<void(_xmpp_conn_t*, _xmpp_stanza_t*)> stanza;
  };

  struct Login {
    std::string server;  // host name or address
    uint16_t port = 0;
    std::string bareJid;
    std::string domain;
    std::string resource;
    std::string token;
    std::string caFile;
    std::vector<std::string> acceptedFingerprints;
    std::string presenceXml;  // the initial presence stanza
    std::string deviceXml;    // the session's device element, or empty
  };

  Connection(Events events, ConnectionSettings settings);
  ~Connection();  // aborts whatever runs, joins every thread; no event after it returns
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Starts the attempt; false when it could not start (nothing will be reported).
  bool Start(Login login);
  // Ends the connection without reporting it (sign-off, close); joins every thread.
  void Stop();
  // Runs fn with the signed-on connection on the XMPP thread; false when not signed on.
  bool Run(std::function<void(_xmpp_conn_t*)> fn);
  bool signed_on() const { return signedOn_.load(); }

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  std::atomic<bool> signedOn_{false};
};

// The host and port of a <see-other-host/> stream error ("host", "host:port", "[v6]:port"; no
// port: `port` unchanged); false when the error is another one or names no usable host.
bool SeeOtherHost(_xmpp_stanza_t* error, std::string* host, int* port);
// The disconnect code and flags of a stream error element (the XMPP library's stream error
// stanza), as docs/xenlink-protocol.md lists them.
void StreamErrorCode(_xmpp_stanza_t* error, int* code, uint32_t* flags);

}  // namespace outside::xenlink
