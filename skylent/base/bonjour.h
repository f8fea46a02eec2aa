// DNS-SD advertising of the receiver: "_airplay._tcp" and "_raop._tcp" with their TXT records,
// through the DNS-SD client library of plat::dnssd, each registration with an event thread that
// serves its connection to the daemon; and the discovery operations (browse, resolve, record
// query) over the same binding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/module/module.h"
#include "platform/sync/sync.h"
#include "platform/thread/thread.h"
#include "util/lock.h"
#include "util/no_copy.h"

// The registration record the RAOP and AirPlay servers fill at start.
struct sk_bonjour_record {
  char mac[64];            // AirPlay: "AA:BB:CC:DD:EE:FF"; RAOP: "AABBCCDDEEFF"
  char service_name[128];  // UTF-8
  char password[16];
  uint8_t reserved[32];
  uint8_t public_key[32];  // Ed25519 public key
  uint16_t port;           // network byte order
  uint32_t flags;          // bit 0: the RAOP record carries "md=0,1,2"
};

using dnssd_service_ref = void*;  // the client library's opaque DNSServiceRef

// Holder of the daemon socket while an event thread runs; never closes a socket the client
// library owns (the thread forgets it first).
class dns_socket_t {
 public:
  dns_socket_t() = default;
  virtual ~dns_socket_t();
  dns_socket_t(const dns_socket_t&) = delete;
  dns_socket_t& operator=(const dns_socket_t&) = delete;

  void close();
  // A new socket of the type and family (blocking as the flag says); false when none is made.
  bool make(int socket_type, int family);
  // Connects a stream socket or binds a datagram socket to the address.
  bool connect(const struct sockaddr* address, unsigned address_length);
  // The same by host name and port: IPv4 and then IPv6 unless a family is given, each answer
  // of that family in turn; the first success wins.
  bool connect(const char* host, uint16_t port, int family = 0);
  bool set_blocking(bool on);
  // 1 readable, 0 time-out (-1 waits without limit), -1 failure.
  int wait_readable(int timeout_ms);
  long receive(void* buffer, size_t length);
  // Sends every byte, pausing 100 ms whenever the send would block; false on failure.
  bool send_all(const void* data, size_t length);
  bool send_all_to(const void* data, size_t length, const struct sockaddr* to, unsigned to_length);

  int fd = -1;
  bool blocking = true;
  int type = -1;
};

// The event-thread base.
class dnssd_thread_t {
 public:
  dnssd_thread_t();
  virtual ~dnssd_thread_t();
  dnssd_thread_t(const dnssd_thread_t&) = delete;
  dnssd_thread_t& operator=(const dnssd_thread_t&) = delete;

  virtual bool on_open() = 0;
  virtual void on_stop() {}
  virtual void on_timeout() {}
  virtual void on_event() {}

  bool start();
  // Sets the stop event and waits for the thread to end.
  void stop();
  bool is_running() const;

 protected:
  void run();

  plat::thread::thread* thread_ = nullptr;
  plat::sync::event stop_event_{true, false};
  // The wake event until the thread opens, then the readiness of the daemon socket.
  std::unique_ptr<plat::sync::waitable> wake_;
  bool auto_delete_ = false;
  uint32_t timeout_ms_ = plat::sync::kInfinite;
};

class bonjour_t;

class dnssd_thread : public dnssd_thread_t {
 public:
  ~dnssd_thread() override;
  bool on_open() override;
  void on_stop() override;
  void on_event() override;
  // Stops the thread, then deallocates a held reference.
  void stop_service();

  bonjour_t* owner = nullptr;
  dnssd_service_ref ref = nullptr;
  dns_socket_t socket;
};

class dnssd_at_register : public dnssd_thread {
 public:
  bool start(const char* mac, const char* name, const uint8_t public_key[32], uint16_t port,
             uint32_t flags);
};

class dnssd_ap_register : public dnssd_thread {
 public:
  bool start(const char* mac, const char* name, const uint8_t public_key[32], uint16_t port);
  std::vector<std::pair<std::string, std::string>> txt_pairs;
};

class dnssd_service_event;

// A record query of the discovery operations: its replies fill its event.
class dnssd_service_query_record : public dnssd_thread {
 public:
  dnssd_service_event* event = nullptr;
};

// A browse of one service type: its event thread delivers the replies.
class dnssd_browse : public dnssd_thread {
 public:
  void* context = nullptr;
};

// Where each browse reply goes (the event then belongs to the receiver of the hook). Until the
// message windows exist it is the caller's function; null drops the events.
using dnssd_post_hook = void (*)(void* context, dnssd_service_event* event);
void dnssd_set_post_hook(dnssd_post_hook hook);

// One service a browse found, with what resolving and querying it learn.
class dnssd_service_event : public tqn::safe_obj<dnssd_service_event, tqn::thread_mutex_recursive> {
 public:
  using sink_t = std::function<bool(const std::string& host, uint16_t port)>;
  dnssd_service_event();
  ~dnssd_service_event() override;

  // Resolves the service: the sink gets the host name and port (host byte order) and answers
  // what resolve returns; false when the resolve call failed or no reply came.
  bool resolve(const sink_t& sink);
  // Starts the record query (type 33) of the service's full name unless it runs.
  bool query_address();

  std::string service_name, type, domain, txt, host_name, full_name;
  uint32_t interface_index = 0;
  bool added = false;
  sink_t sink;
  bool sink_answer = false;
  dnssd_service_query_record query;
  uint8_t address[16] = {};
  bool resolved = false;

  // The lock as a guard's pair of calls.
  void lock_guarded() { lock(); }
  void unlock_guarded() { unlock(); }
};

class bonjour_t : public tqn::safe_class<bonjour_t, tqn::thread_mutex_recursive>,
                  public tqn::no_copy {
 public:
  static bonjour_t& instance();

  bool start_ap_service(const sk_bonjour_record& record);
  bool start_at_service(const sk_bonjour_record& record);
  int stop_ap_service();
  int stop_at_service();
  // The AirPlay TXT pairs in order (empty when there are none).
  std::vector<std::pair<std::string, std::string>> ap_txt_pairs();

  int32_t dns_service_register(dnssd_service_ref* ref, const char* name, const char* type,
                               const char* domain, uint16_t port, uint16_t txt_length,
                               const void* txt);
  int32_t register_service(const char* name, const std::vector<std::string>& txt,
                           dnssd_service_ref* ref, uint16_t port);

  // The entry points, looked up at every call.
  void ref_deallocate(dnssd_service_ref ref);
  int ref_sock_fd(dnssd_service_ref ref);
  int32_t process_result(dnssd_service_ref ref);
  void* entry(const char* name);

  plat::module::module_handle library() const { return library_; }
  // True while the event thread of a registration runs (for tests and the servers).
  bool at_running();
  bool ap_running();
  bool at_holds_reference();
  bool ap_holds_reference();

  // Browses a service type on an event thread; replies go to the post hook with the context.
  bool browse(const char* type, void* context);
  // Ends every browse.
  void stop_browse();

  // The one process-wide binding lock.
  static tqn::thread_mutex_recursive& lock();

 private:
  bonjour_t();
  ~bonjour_t();
  friend class dnssd_ap_register;

  plat::module::module_handle library_ = nullptr;
  dnssd_at_register at_;
  dnssd_ap_register ap_;
  std::vector<std::unique_ptr<dnssd_browse>> browses_;
  // TXT record calls, bound at load.
  struct txt_calls;
  txt_calls* txt_ = nullptr;
};

// A DNS-SD service label: invalid UTF-8 replaced by U+FFFD, then cut at a character boundary
// to at most 63 bytes.
std::string dnssd_label(const std::string& name);

// The target host of a record: labels joined by ".", read from data[offset..size) with
// compression pointers counted from the start of data. Empty on malformed data.
std::string dnssd_read_dns_name(const uint8_t* data, size_t size, size_t offset);
