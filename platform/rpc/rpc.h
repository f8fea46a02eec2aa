// plat::rpc - local remote procedure calls between processes of one user.
//
// An endpoint is a name ("skylent14712"); it becomes one Unix stream socket in a per-user
// folder of mode 0700 (the runtime folder). A process serves any number of endpoints; every
// registered interface is reachable on all of them, as with a process-wide RPC run time.
// Calls are framed: interface identity (UUID and version), procedure number, an optional
// context handle and a list of length-prefixed argument blocks; the answer is a status, the
// context handle as the call left it and a list of result blocks. Byte layouts of the blocks
// are the interface's business (little-endian, field by field; see writer/reader below).
//
// Safety: the server accepts only peers of its own user (SO_PEERCRED); others get
// status_access_denied and are disconnected. A request larger than the endpoint's limit is
// refused with status_request_too_large. Context handles belong to one connection: a handle is
// valid only on the connection that created it, and when that connection closes (the client
// freed its binding, exited or crashed) the interface's rundown routine runs for each handle
// still open.
//
// Statuses are the numbers the system's code branches on (0 = success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::rpc {

using status_t = int32_t;
constexpr status_t status_ok = 0;
constexpr status_t status_access_denied = 5;            // caller of another user
constexpr status_t status_invalid_handle = 6;           // context handle unknown on this connection
constexpr status_t status_invalid_parameter = 87;
constexpr status_t status_request_too_large = 1130;     // request over the server's size limit
constexpr status_t status_invalid_binding = 1702;
constexpr status_t status_invalid_endpoint_format = 1706;
constexpr status_t status_already_registered = 1711;
constexpr status_t status_unknown_if = 1717;
constexpr status_t status_cant_create_endpoint = 1720;  // held by another live process
constexpr status_t status_server_unavailable = 1722;    // nobody listens on the endpoint
constexpr status_t status_server_too_busy = 1723;
constexpr status_t status_call_failed = 1726;           // connection lost during the call
constexpr status_t status_protocol_error = 1728;        // malformed frame
constexpr status_t status_duplicate_endpoint = 1740;    // this process already serves it
constexpr status_t status_procnum_out_of_range = 1745;
constexpr status_t status_null_context = 1775;          // null handle where one is required
constexpr status_t status_bad_stub_data = 1783;         // arguments do not decode

// Longest endpoint name (characters), as the callers copy at most 63.
constexpr size_t kMaxEndpointName = 63;
// Default limit of one request frame accepted by a server.
constexpr size_t kDefaultMaxRequest = 16u << 20;

// Interface identity: UUID (16 bytes in the textual order) and version.
struct interface_id {
  uint8_t uuid[16] = {};
  uint16_t major = 0;
  uint16_t minor = 0;
  // "738f55c6-0607-41ad-a00e-1ffd721e8588"; false for malformed text.
  static bool parse(const std::string& text, uint16_t major, uint16_t minor, interface_id* out);
  bool operator==(const interface_id& o) const;
};

// A context handle as it travels: 16 opaque bytes, all zero for "no handle".
struct context_handle {
  uint8_t bytes[16] = {};
  bool is_null() const;
  bool operator==(const context_handle& o) const;
};

using block = std::vector<uint8_t>;

// One call as the server routine sees it.
class call {
 public:
  virtual ~call() = default;
  virtual uint32_t procedure() const = 0;
  virtual const std::vector<block>& args() const = 0;
  virtual std::vector<block>& results() = 0;
  // The value of the context handle the call carried (procedures that take one), else null.
  virtual void* context() const = 0;
  // Creates (from a call without a handle), replaces, or with null closes the call's context
  // handle; the client receives the new handle with the answer. A handle closed here is not
  // run down.
  virtual void set_context(void* value) = 0;
  // The calling process and user (from the socket's peer credentials).
  virtual int32_t client_pid() const = 0;
  virtual uint32_t client_uid() const = 0;
};

// A server interface: its identity, its procedures and its context rundown.
struct interface_spec {
  interface_id id;
  // procedure_takes_context[n]: procedure n requires a valid, non-null context handle of this
  // interface on this connection; the run time refuses the call otherwise (status_null_context,
  // status_invalid_handle) and the routine never sees it. Its size is the procedure count.
  std::vector<bool> procedure_takes_context;
  // Runs procedure c.procedure(); returns status_ok or a status the client receives instead of
  // results. Called on the run time's threads, possibly several at once.
  std::function<status_t(call& c)> dispatch;
  // Called for each handle still open when its connection ends or the interface is
  // unregistered with rundown; may be empty.
  std::function<void(void* context)> rundown;
};

// --- server side (process-wide) ---

// Starts serving the endpoint. status_duplicate_endpoint when this process already serves it,
// status_cant_create_endpoint when another live process does (a socket left by a dead process
// is removed and bound again), status_invalid_endpoint_format for a bad name.
// max_request: frames above it are refused with status_request_too_large.
status_t use_endpoint(const std::string& endpoint, size_t max_request = kDefaultMaxRequest);

// Makes an interface reachable on every endpoint of the process (listening is automatic).
// status_already_registered when the same identity is registered.
status_t register_interface(const interface_spec& spec);

// Removes an interface: new calls to it fail with status_unknown_if; waits for calls of it in
// progress on other threads; with rundown, runs down every open context handle of it.
// status_unknown_if when it was not registered.
status_t unregister_interface(const interface_id& id, bool rundown_contexts);

// Stops every endpoint of the process: closes the sockets and connections (running down
// their handles) and joins the run time's threads. The endpoints can be used again afterwards.
void stop_all_endpoints();

// --- client side ---

// A binding to an endpoint. Composing it does not contact the server: the first call
// connects, so binding to an endpoint with nobody listening succeeds and the call fails with
// status_server_unavailable. Calls on one binding are serialised; a binding may be used from
// several threads. Closing the binding ends the connection (the server runs down its handles).
class binding {
 public:
  // status_invalid_endpoint_format for a bad name; the binding otherwise.
  static status_t compose(const std::string& endpoint, std::unique_ptr<binding>* out);
  ~binding();
  binding(const binding&) = delete;
  binding& operator=(const binding&) = delete;

  const std::string& endpoint() const { return endpoint_; }

  // Makes one call. ctx: the handle to pass (in) and, when the server changed it, the new one
  // (out); may be null for procedures without a handle. results receives the result blocks.
  status_t call(const interface_id& iface, uint32_t procedure, context_handle* ctx,
                const std::vector<block>& args, std::vector<block>* results);

  // Drops the connection (if any); the next call connects again. Handles of the old
  // connection are run down by the server and are no longer valid.
  void disconnect();

 private:
  explicit binding(std::string endpoint);
  status_t connect_locked();

  std::string endpoint_;
  struct state;
  std::unique_ptr<state> state_;
};

// --- argument blocks ---

// Little-endian writer of one argument block.
class writer {
 public:
  writer& u8(uint8_t v);
  writer& u16(uint16_t v);
  writer& u32(uint32_t v);
  writer& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  writer& u64(uint64_t v);
  writer& bytes(const void* data, size_t len);  // raw, no length
  block take() { return std::move(buf_); }

 private:
  block buf_;
};

// Bounded little-endian reader with a sticky error: a read past the end sets ok() false and
// yields zeros from then on.
class reader {
 public:
  reader(const uint8_t* data, size_t len) : p_(data), left_(len) {}
  explicit reader(const block& b) : reader(b.data(), b.size()) {}
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  int32_t i32() { return static_cast<int32_t>(u32()); }
  uint64_t u64();
  bool bytes(void* out, size_t len);
  size_t remaining() const { return left_; }
  bool ok() const { return ok_; }
  // ok() and nothing left over.
  bool done() const { return ok_ && left_ == 0; }

 private:
  bool take(size_t n, const uint8_t** at);
  const uint8_t* p_;
  size_t left_;
  bool ok_ = true;
};

// The per-user runtime folder that holds the endpoint sockets (created 0700 on first use and
// checked to belong to this user with no access for others); empty when it cannot be made safe
// or leaves no room for 64-byte endpoint names in a socket address.
std::string runtime_folder();

}  // namespace plat::rpc

PLAT_API_END
