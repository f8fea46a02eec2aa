#include "skylent/base/bonjour.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <atomic>
#include <cstring>

#include "Common/print_message.h"
#include "platform/clock/clock.h"
#include "platform/dnssd/dnssd.h"
#include "platform/net/net.h"
#include "platform/net/resolver.h"
#include "platform/net/socket_ops.h"
#include "skylent/base/receiver_services.h"
#include "util/member_call_guard.h"

namespace {

const char kSource[] = "base/bonjour";

// The client library's calls, as its C interface declares them.
using register_reply_fn = void (*)(dnssd_service_ref, uint32_t flags, int32_t error,
                                   const char* name, const char* type, const char* domain,
                                   void* context);
using register_fn = int32_t (*)(dnssd_service_ref* ref, uint32_t flags, uint32_t interface_index,
                                const char* name, const char* type, const char* domain,
                                const char* host, uint16_t port, uint16_t txt_length,
                                const void* txt, register_reply_fn reply, void* context);
using deallocate_fn = void (*)(dnssd_service_ref);
using sock_fd_fn = int (*)(dnssd_service_ref);
using process_result_fn = int32_t (*)(dnssd_service_ref);

// TXTRecordRef: 16 opaque bytes, pointer-aligned.
union txt_record_ref {
  char data[16];
  void* align;
};
using txt_create_fn = void (*)(txt_record_ref*, uint16_t buffer_length, void* buffer);
using txt_set_value_fn = int32_t (*)(txt_record_ref*, const char* key, uint8_t value_size,
                                     const void* value);
using txt_get_length_fn = uint16_t (*)(const txt_record_ref*);
using txt_get_bytes_fn = const void* (*)(const txt_record_ref*);
using txt_deallocate_fn = void (*)(txt_record_ref*);

using browse_reply_fn = void (*)(dnssd_service_ref, uint32_t flags, uint32_t interface_index,
                                 int32_t error, const char* name, const char* type,
                                 const char* domain, void* context);
using browse_fn = int32_t (*)(dnssd_service_ref* ref, uint32_t flags, uint32_t interface_index,
                              const char* type, const char* domain, browse_reply_fn reply,
                              void* context);
using resolve_reply_fn = void (*)(dnssd_service_ref, uint32_t flags, uint32_t interface_index,
                                  int32_t error, const char* full_name, const char* host,
                                  uint16_t port, uint16_t txt_length, const unsigned char* txt,
                                  void* context);
using resolve_fn = int32_t (*)(dnssd_service_ref* ref, uint32_t flags, uint32_t interface_index,
                               const char* name, const char* type, const char* domain,
                               resolve_reply_fn reply, void* context);
using query_reply_fn = void (*)(dnssd_service_ref, uint32_t flags, uint32_t interface_index,
                                int32_t error, const char* full_name, uint16_t rrtype,
                                uint16_t rrclass, uint16_t rdlength, const void* rdata,
                                uint32_t ttl, void* context);
using query_fn = int32_t (*)(dnssd_service_ref* ref, uint32_t flags, uint32_t interface_index,
                             const char* full_name, uint16_t rrtype, uint16_t rrclass,
                             query_reply_fn reply, void* context);

std::atomic<dnssd_post_hook> g_post_hook{nullptr};

void browse_reply(dnssd_service_ref, uint32_t flags, uint32_t interface_index, int32_t error,
                  const char* name, const char* type, const char* domain, void* context) {
  if (error != 0 || !name) return;
  auto* browse = static_cast<dnssd_browse*>(context);
  dnssd_post_hook hook = g_post_hook.load();
  if (!hook) return;
  auto* ev = new dnssd_service_event;
  ev->service_name = name;
  ev->type = type ? type : "";
  ev->domain = domain ? domain : "";
  ev->interface_index = interface_index;
  ev->added = (flags & 0x2) != 0;
  hook(browse->context, ev);
}

void resolve_reply(dnssd_service_ref, uint32_t, uint32_t, int32_t error, const char* full_name,
                   const char* host, uint16_t port, uint16_t txt_length, const unsigned char* txt,
                   void* context) {
  auto* ev = static_cast<dnssd_service_event*>(context);
  tqn::member_call_guard<dnssd_service_event> hold(*ev, &dnssd_service_event::lock_guarded,
                                                   &dnssd_service_event::unlock_guarded);
  ev->resolved = true;
  if (error != 0) return;
  ev->txt = txt ? std::string(reinterpret_cast<const char*>(txt), txt_length) : std::string();
  ev->full_name = full_name ? full_name : "";
  ev->sink_answer = ev->sink ? ev->sink(host ? host : "", ntohs(port)) : false;
}

void query_record_reply(dnssd_service_ref, uint32_t, uint32_t, int32_t error, const char*,
                        uint16_t rrtype, uint16_t, uint16_t rdlength, const void* rdata, uint32_t,
                        void* context) {
  auto* ev = static_cast<dnssd_service_event*>(context);
  tqn::member_call_guard<dnssd_service_event> hold(*ev, &dnssd_service_event::lock_guarded,
                                                   &dnssd_service_event::unlock_guarded);
  if (error != 0 || !rdata) return;
  if (rrtype == 1) {
    if (rdlength <= sizeof ev->address) std::memcpy(ev->address, rdata, rdlength);
  } else if (rrtype == 33) {
    ev->host_name = dnssd_read_dns_name(static_cast<const uint8_t*>(rdata), rdlength, 6);
  }
}

void registerCallback(dnssd_service_ref, uint32_t flags, int32_t error, const char* name,
                      const char* type, const char* domain, void*) {
  print_message(kSource, "registerCallback", 1, "bonjour register callback: %d, %d, %s, %s, %s",
                error, static_cast<int>(flags), name ? name : "", type ? type : "",
                domain ? domain : "");
}

std::string public_key_text(const uint8_t key[32]) {
  std::string out;
  char two[3];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(two, sizeof two, "%02x", key[i]);
    out += two;
  }
  return out;
}

// A NUL-terminated text of at most n bytes from a fixed field.
std::string field_text(const char* field, size_t n) { return std::string(field, strnlen(field, n)); }

}  // namespace

struct bonjour_t::txt_calls {
  plat::module::module_handle module = nullptr;
  txt_create_fn create = nullptr;
  txt_set_value_fn set_value = nullptr;
  txt_get_length_fn get_length = nullptr;
  txt_get_bytes_fn get_bytes = nullptr;
  txt_deallocate_fn deallocate = nullptr;
  bool complete() const { return create && set_value && get_length && get_bytes && deallocate; }
};

// ---- dns_socket_t ----

dns_socket_t::~dns_socket_t() { close(); }

void dns_socket_t::close() {
  if (fd >= 0) {
    linger off{};
    socklen_t n = sizeof off;
    if (plat::net::get_option(fd, SOL_SOCKET, SO_LINGER, &off, &n) && off.l_onoff) {
      off.l_onoff = 0;
      plat::net::set_option(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    }
    plat::net::close_socket(fd);
  }
  fd = -1;
}

bool dns_socket_t::make(int socket_type, int family) {
  close();
  fd = plat::net::open_socket(family, socket_type, 0, !blocking);
  if (fd < 0) {
    fd = -1;
    return false;
  }
  type = socket_type;
  return true;
}

bool dns_socket_t::connect(const sockaddr* address, unsigned address_length) {
  if (fd < 0 || !address) return false;
  if (type == SOCK_DGRAM) return plat::net::bind_socket(fd, address, address_length);
  return plat::net::connect_socket(fd, address, address_length) == 0;
}

bool dns_socket_t::connect(const char* host, uint16_t port, int family) {
  if (!host) return false;
  std::vector<plat::net::resolved_address> answers;
  if (plat::net::resolve(host, &answers) != 0) return false;
  const int socket_type = type == -1 ? SOCK_STREAM : type;
  const int families[2] = {family ? family : AF_INET, family ? 0 : AF_INET6};
  for (int f : families) {
    if (!f) continue;
    for (auto& a : answers) {
      if (a.family != f) continue;
      if (f == AF_INET) reinterpret_cast<sockaddr_in*>(&a.addr)->sin_port = htons(port);
      else reinterpret_cast<sockaddr_in6*>(&a.addr)->sin6_port = htons(port);
      if (make(socket_type, f) && connect(reinterpret_cast<const sockaddr*>(&a.addr), a.len)) return true;
      close();
    }
  }
  return false;
}

bool dns_socket_t::set_blocking(bool on) {
  if (fd >= 0 && !plat::net::set_nonblocking(fd, !on)) return false;
  blocking = on;
  return true;
}

int dns_socket_t::wait_readable(int timeout_ms) {
  if (fd < 0) return -1;
  plat::net::poll_entry e;
  e.fd = fd;
  e.want = plat::net::kPollRead;
  const int n = plat::net::poll({&e, 1}, timeout_ms < 0 ? -1 : timeout_ms);
  if (n < 0) return -1;
  return n == 0 ? 0 : 1;
}

long dns_socket_t::receive(void* buffer, size_t length) {
  return fd < 0 ? -1 : static_cast<long>(plat::net::recv(fd, buffer, length));
}

bool dns_socket_t::send_all(const void* data, size_t length) { return send_all_to(data, length, nullptr, 0); }

bool dns_socket_t::send_all_to(const void* data, size_t length, const sockaddr* to, unsigned to_length) {
  if (fd < 0) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    const ssize_t n = to ? plat::net::send_to(fd, p, length, 0, to, to_length) : plat::net::send(fd, p, length);
    if (n < 0) {
      if (plat::net::last_error() != plat::net::kWsaEwouldblock) return false;
      plat::clock::sleep_ms(100);
      continue;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// ---- dnssd_thread_t ----

dnssd_thread_t::dnssd_thread_t() : wake_(std::make_unique<plat::sync::event>(false, false)) {}

dnssd_thread_t::~dnssd_thread_t() { stop(); }

bool dnssd_thread_t::start() {
  if (thread_) {
    thread_->join();
    delete thread_;
    thread_ = nullptr;
  }
  stop_event_.reset();
  auto* t = new plat::thread::thread;
  if (!t->start([this] { run(); }, "dnssd")) {
    delete t;
    return false;
  }
  thread_ = t;
  return true;
}

void dnssd_thread_t::stop() {
  if (!thread_) return;
  stop_event_.set();
  thread_->join();
  delete thread_;
  thread_ = nullptr;
}

bool dnssd_thread_t::is_running() const { return thread_ && !thread_->finished(); }

void dnssd_thread_t::run() {
  if (on_open()) {
    for (;;) {
      plat::sync::waitable* objects[2] = {&stop_event_, wake_.get()};
      const uint32_t r = plat::sync::wait_any(objects, 2, timeout_ms_);
      if (r == plat::sync::wait_object_0) {
        on_stop();
        break;
      }
      if (r == plat::sync::wait_timeout) {
        on_timeout();
        continue;
      }
      if (r != plat::sync::wait_object_0 + 1) break;  // the wait itself failed: never spin
      on_event();
    }
  }
  wake_ = std::make_unique<plat::sync::event>(false, false);
}

// ---- dnssd_thread ----

dnssd_thread::~dnssd_thread() { stop_service(); }

bool dnssd_thread::on_open() {
  if (!owner) return false;
  const int fd = owner->ref_sock_fd(ref);
  if (fd < 0) return false;
  if (!plat::net::set_nonblocking(fd, true)) return false;
  // Readiness only: the socket belongs to the client library, whose ProcessResult reads it.
  wake_ = std::make_unique<plat::sync::fd_waitable>(fd, plat::sync::waitable::readable);
  socket.fd = fd;
  socket.blocking = false;
  return true;
}

void dnssd_thread::on_stop() { socket.fd = -1; }

void dnssd_thread::on_event() {
  plat::net::poll_entry e;
  e.fd = socket.fd;
  e.want = plat::net::kPollRead;
  if (plat::net::poll({&e, 1}, 0) <= 0) return;
  if (e.got & (plat::net::kPollHangup | plat::net::kPollError | plat::net::kPollInvalid)) {
    print_message(kSource, "dnssd_thread::on_event", 1, "DNS-SD closed the connection!\n");
    socket.fd = -1;
    stop_event_.set();
    return;
  }
  if (e.got & plat::net::kPollRead) {
    const int32_t r = owner->process_result(ref);
    print_message(kSource, "dnssd_thread::on_event", 1, "get dns service result: %d", r);
    if (r != 0) print_message(kSource, "dnssd_thread::on_event", 1, "::OnEvent() failed with code: %d", r);
  }
}

void dnssd_thread::stop_service() {
  stop();
  socket.fd = -1;
  if (ref) {
    if (owner) owner->ref_deallocate(ref);
    ref = nullptr;
  }
}

// ---- registrations ----

bool dnssd_at_register::start(const char* mac, const char* name, const uint8_t public_key[32],
                              uint16_t port, uint32_t flags) {
  char full[512];
  std::snprintf(full, sizeof full, "%s@%s", mac, name);
  print_message(kSource, "dnssd_at_register::start", 1, "register at name: %s", full);
  std::vector<std::string> txt = {"tp=UDP", "ft=0x4A7FFFF7", "pk=" + public_key_text(public_key),
                                  "vs=200.54", "vv=2", "am=AppleTV2,1", "sf=0x44", "da=true",
                                  "et=0,3,5"};
  if (flags & 1) txt.push_back("md=0,1,2");
  txt.push_back("cn=0,1,2,3");
  txt.push_back("vn=65537");
  // A new reference replaces one a closed connection left: release that one first.
  stop_service();
  if (owner->register_service(full, txt, &ref, port) != 0) return false;
  return dnssd_thread_t::start();
}

bool dnssd_ap_register::start(const char* mac, const char* name, const uint8_t public_key[32],
                              uint16_t port) {
  const std::pair<std::string, std::string> pairs[] = {
      {"deviceid", mac},  {"features", "0x4A7FFFF7"}, {"model", "AppleTV2,1"},
      {"srcvers", "200.54"}, {"pk", public_key_text(public_key)}, {"vv", "2"},
      {"flags", "0x44"}};
  for (const auto& p : pairs) txt_pairs.push_back(p);
  auto* t = owner->txt_;
  int32_t r = plat::dnssd::kUnsupported;
  stop_service();
  if (t && t->complete() && owner->library()) {
    txt_record_ref record;
    t->create(&record, 0, nullptr);
    for (const auto& p : txt_pairs) {
      t->set_value(&record, p.first.c_str(), static_cast<uint8_t>(p.second.size()), p.second.data());
    }
    const std::string label = dnssd_label(name);
    r = owner->dns_service_register(&ref, label.empty() ? nullptr : label.c_str(), "_airplay._tcp",
                                    nullptr, port, t->get_length(&record), t->get_bytes(&record));
    if (r != 0 && ref) {
      owner->ref_deallocate(ref);
      ref = nullptr;
    }
    print_message(kSource, "dnssd_ap_register::start", 1, "register ap service: %d Mac address: %s", r, mac);
    t->deallocate(&record);
  } else {
    print_message(kSource, "dnssd_ap_register::start", 1, "register ap service: %d Mac address: %s", r, mac);
  }
  if (r != 0) return false;
  return dnssd_thread_t::start();
}

// ---- bonjour_t ----

tqn::thread_mutex_recursive& bonjour_t::lock() {
  static auto* mu = new tqn::thread_mutex_recursive;  // never destroyed, like the log lock
  return *mu;
}

bonjour_t& bonjour_t::instance() {
  static bonjour_t instance;  // made once, also by concurrent first calls
  return instance;
}

bonjour_t::bonjour_t() {
  print_message(kSource, "bonjour_t::bonjour_t", 1, "bonjour_t::bonjour_t()");
  at_.owner = this;
  ap_.owner = this;
  // Without a usable bus nothing is loaded at all: the host's bus is never reached by accident.
  if (!plat::dnssd::bus_allowed()) return;
  library_ = plat::dnssd::load(is_bonjour_service_running() ? "dnssd.dll" : "Brevlo.dll");
  txt_ = new txt_calls;
  txt_->module = plat::dnssd::load("Brevlo.dll");
  if (txt_->module) {
    auto sym = [&](const char* n) { return plat::module::symbol(txt_->module, n); };
    txt_->create = reinterpret_cast<txt_create_fn>(sym("TXTRecordCreate"));
    txt_->set_value = reinterpret_cast<txt_set_value_fn>(sym("TXTRecordSetValue"));
    txt_->get_length = reinterpret_cast<txt_get_length_fn>(sym("TXTRecordGetLength"));
    txt_->get_bytes = reinterpret_cast<txt_get_bytes_fn>(sym("TXTRecordGetBytesPtr"));
    txt_->deallocate = reinterpret_cast<txt_deallocate_fn>(sym("TXTRecordDeallocate"));
  }
}

bonjour_t::~bonjour_t() {
  print_message(kSource, "bonjour_t::~bonjour_t", 1, "bonjour_t::~bonjour_t()");
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(lock());
  // The registrations go before the library that serves them.
  at_.stop_service();
  ap_.stop_service();
  // The binding lets go of the library but leaves it mapped: the client library's bus library
  // keeps process-wide state (its shared connections, its threads' data) that unmapping at exit
  // would orphan or pull from under a thread still finishing.
  if (txt_) {
    delete txt_;
    txt_ = nullptr;
  }
  library_ = nullptr;
}

void* bonjour_t::entry(const char* name) {
  return library_ ? plat::module::symbol(library_, name) : nullptr;
}

void bonjour_t::ref_deallocate(dnssd_service_ref ref) {
  if (auto fn = reinterpret_cast<deallocate_fn>(entry("DNSServiceRefDeallocate"))) fn(ref);
}

int bonjour_t::ref_sock_fd(dnssd_service_ref ref) {
  auto fn = reinterpret_cast<sock_fd_fn>(entry("DNSServiceRefSockFD"));
  return fn ? fn(ref) : -1;
}

int32_t bonjour_t::process_result(dnssd_service_ref ref) {
  auto fn = reinterpret_cast<process_result_fn>(entry("DNSServiceProcessResult"));
  return fn ? fn(ref) : plat::dnssd::kUnsupported;
}

int32_t bonjour_t::dns_service_register(dnssd_service_ref* ref, const char* name, const char* type,
                                        const char* domain, uint16_t port, uint16_t txt_length,
                                        const void* txt) {
  auto fn = reinterpret_cast<register_fn>(entry("DNSServiceRegister"));
  if (!fn) return plat::dnssd::kUnsupported;
  int32_t r = plat::dnssd::kUnsupported;
  for (int attempt = 0; attempt < 50; ++attempt) {
    r = fn(ref, 0, 0, name, type, domain, nullptr, port, txt_length, txt, registerCallback, nullptr);
    print_message(kSource, "bonjour_t::dns_service_register", 1, "dns register service: %d", r);
    if (r == 0) break;
    if (*ref) {  // never left behind by a failed attempt
      ref_deallocate(*ref);
      *ref = nullptr;
    }
    plat::clock::sleep_ms(100);
  }
  return r;
}

int32_t bonjour_t::register_service(const char* name, const std::vector<std::string>& txt,
                                    dnssd_service_ref* ref, uint16_t port) {
  uint8_t bytes[2048] = {};
  size_t used = 0;
  for (const std::string& s : txt) {
    if (s.empty()) continue;
    const size_t len = s.size() > 255 ? 255 : s.size();
    if (used + 1 + len > sizeof bytes) break;
    bytes[used++] = static_cast<uint8_t>(len);
    std::memcpy(bytes + used, s.data(), len);
    used += len;
  }
  std::string label = std::strcmp(name, ".") == 0 ? std::string() : dnssd_label(name);
  const int32_t r = dns_service_register(ref, label.empty() ? nullptr : label.c_str(), "_raop._tcp",
                                         "", port, static_cast<uint16_t>(used), bytes);
  print_message(kSource, "bonjour_t::register_service", 1, "register at service: %d", r);
  return r;
}

bool bonjour_t::start_ap_service(const sk_bonjour_record& record) {
  print_message(kSource, "bonjour_t::start_ap_service", 1, "bonjour_t::start_ap_service()");
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(lock());
  // A running registration stays as it is (one event thread per registration).
  if (ap_.is_running()) return true;
  return ap_.start(field_text(record.mac, sizeof record.mac).c_str(),
                   field_text(record.service_name, sizeof record.service_name).c_str(),
                   record.public_key, record.port);
}

bool bonjour_t::start_at_service(const sk_bonjour_record& record) {
  print_message(kSource, "bonjour_t::start_at_service", 1, "bonjour_t::start_at_service()");
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(lock());
  if (at_.is_running()) return true;
  return at_.start(field_text(record.mac, sizeof record.mac).c_str(),
                   field_text(record.service_name, sizeof record.service_name).c_str(),
                   record.public_key, record.port, record.flags);
}

int bonjour_t::stop_ap_service() {
  print_message(kSource, "bonjour_t::stop_ap_service", 1, "bonjour_t::stop_ap_service()");
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(lock());
  ap_.stop_service();
  return 0;
}

int bonjour_t::stop_at_service() {
  print_message(kSource, "bonjour_t::stop_at_service", 1, "bonjour_t::stop_at_service()");
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(lock());
  at_.stop_service();
  return 0;
}

std::vector<std::pair<std::string, std::string>> bonjour_t::ap_txt_pairs() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(lock());
  return ap_.txt_pairs;
}

bool bonjour_t::at_running() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(lock());
  return at_.is_running();
}
bool bonjour_t::ap_running() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(lock());
  return ap_.is_running();
}
bool bonjour_t::at_holds_reference() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(lock());
  return at_.ref != nullptr;
}
bool bonjour_t::ap_holds_reference() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(lock());
  return ap_.ref != nullptr;
}

// ---- discovery ----

void dnssd_set_post_hook(dnssd_post_hook hook) { g_post_hook = hook; }

bool bonjour_t::browse(const char* type, void* context) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(lock());
  auto fn = reinterpret_cast<browse_fn>(entry("DNSServiceBrowse"));
  if (!fn || !type) return false;
  auto b = std::make_unique<dnssd_browse>();
  b->owner = this;
  b->context = context;
  if (fn(&b->ref, 0, 0, type, nullptr, browse_reply, b.get()) != 0) {
    b->ref = nullptr;
    return false;
  }
  if (!b->start()) return false;  // the browse object releases its reference
  browses_.push_back(std::move(b));
  return true;
}

void bonjour_t::stop_browse() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(lock());
  browses_.clear();
}

dnssd_service_event::dnssd_service_event() {
  query.owner = &bonjour_t::instance();
  query.event = this;
}

dnssd_service_event::~dnssd_service_event() { query.stop_service(); }

bool dnssd_service_event::resolve(const sink_t& s) {
  bonjour_t& b = bonjour_t::instance();
  auto fn = reinterpret_cast<resolve_fn>(b.entry("DNSServiceResolve"));
  if (!fn) return false;
  std::string n, t, d;
  uint32_t index;
  {
    tqn::auto_lock<tqn::thread_mutex_recursive> hold(get_lock());
    sink = s;
    sink_answer = false;
    resolved = false;
    n = service_name;
    t = type;
    d = domain;
    index = interface_index;
  }
  dnssd_service_ref ref = nullptr;
  if (fn(&ref, 0, index, n.c_str(), t.c_str(), d.c_str(), resolve_reply, this) != 0 || !ref) {
    return false;
  }
  // The first result may only be the library's wake-up: process until the reply has run, within
  // a generous bound (the responder asks the network).
  const int fd = b.ref_sock_fd(ref);
  bool done = false;
  for (int round = 0; fd >= 0 && !done && round < 300; ++round) {
    plat::net::poll_entry e;
    e.fd = fd;
    e.want = plat::net::kPollRead;
    if (plat::net::poll({&e, 1}, 100) <= 0) continue;
    if (e.got & (plat::net::kPollHangup | plat::net::kPollError | plat::net::kPollInvalid)) break;
    if (b.process_result(ref) != 0) break;
    tqn::auto_lock<tqn::thread_mutex_recursive> hold(get_lock());
    done = resolved;
  }
  b.ref_deallocate(ref);
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(get_lock());
  return done && sink_answer;
}

bool dnssd_service_event::query_address() {
  bonjour_t& b = bonjour_t::instance();
  auto fn = reinterpret_cast<query_fn>(b.entry("DNSServiceQueryRecord"));
  if (!fn) return false;
  std::string name;
  uint32_t index;
  {
    tqn::auto_lock<tqn::thread_mutex_recursive> hold(get_lock());
    if (query.is_running()) return true;
    query.stop_service();
    name = full_name;
    index = interface_index;
  }
  // The library is called without the event's lock: its replies take the library's lock and
  // then the event's.
  dnssd_service_ref ref = nullptr;
  if (fn(&ref, 0, index, name.c_str(), 33, 1, query_record_reply, this) != 0 || !ref) return false;
  bool started = false;
  {
    tqn::auto_lock<tqn::thread_mutex_recursive> hold(get_lock());
    if (!query.ref) {
      query.ref = ref;
      ref = nullptr;
      started = query.start();
    } else {
      started = true;  // another caller started one meanwhile
    }
  }
  if (ref) b.ref_deallocate(ref);
  return started;
}
