/*
 * Joins several sub-sockets to one peer into a single socket for the layer above. The client
 * writes a preamble with host, group and count into its context; the accepting side parses it and
 * uses host and group to find or create, in a shared container, the server object that collects
 * the sub-sockets. Sends rotate over the entries in the ready state, which the sub-sockets'
 * callbacks keep up to date. The layer above gets a connect for the first sub-socket and a close
 * when none is left; changes in between arrive as on_send() codes.
 */
#include "tp/multi_socket.h"

#include <cstring>

#include "tp/async_socket_mt.h"
#include "tp/net_adaptors.h"
#include "util/log.h"
#include "util/result.h"
#include "util/start.h"
#include "util/str_util.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace {

std::string uuid_text(const uuid_t& id) { return uuid_to_string(id); }

// A sub-socket that leaves the multi socket inside one of its own callbacks must not be freed
// there: its last reference goes on a later pass of the current thread.
void release_later(async_socket_ptr* socket) {
  async_socket_ptr s = std::move(*socket);
  if (!s) return;
  async_socket_mt::post_deferred_release(thread_wrapper_t::current(), s.get());
}

}  // namespace

// The field order must match parse_multi_preamble(). The caller owns the returned message; null
// means that allocation or writing failed.
msg_db_t* write_multi_preamble(const multi_preamble_t& p) {
  msg_db_t* m = msg_db_t::new_instance(kMultiPreambleSize);
  if (!m) return nullptr;
  msg_db_writer_t w(m);
  w.write_u64(p.host).write_uuid(p.group).write_u8(p.count);
  if (w.status() != 0) {
    m->release();
    return nullptr;
  }
  return m;
}

// Reads from a duplicate, which is released on success and failure alike once the status has been
// taken. *out changes only on success.
int parse_multi_preamble(const msg_db_t* chain, multi_preamble_t* out) {
  if (!chain || !out) return tp_rc::bad_preamble;
  msg_db_t* db = chain->duplicate();
  if (!db) return tp_rc::bad_preamble;
  msg_db_reader_t r(db);
  multi_preamble_t p;
  r.read_u64(p.host).read_uuid(p.group).read_u8(p.count);
  const int st = r.status();
  db->release();
  if (st != 0) return tp_rc::bad_preamble;
  *out = p;
  return 0;
}

// ---- common ------------------------------------------------------------------------------------

multi_socket_t::entry_t* multi_socket_t::find_entry(async_socket_it* socket) {
  for (entry_t& e : m_entries)
    if (e.socket.get() == socket) return &e;
  return nullptr;
}

// Brings a sub-socket that connects after set_opt() to the same buffer sizes. Zero counts as not
// set, and the number itself travels in the pointer argument.
void multi_socket_t::apply_kept_options(async_socket_it* socket) {
  if (!socket) return;
  if (m_opt29) socket->set_opt(sock_opt::recv_buffer, reinterpret_cast<void*>(static_cast<uintptr_t>(m_opt29)));
  if (m_opt28) socket->set_opt(sock_opt::send_buffer, reinterpret_cast<void*>(static_cast<uintptr_t>(m_opt28)));
}

// m_next_index is the entry tried last, so the search starts one behind it: with three entries and
// index 0 the order is 1, 2, 0. Entries that are not ready are passed over, and a failed send
// moves on to the next one.
int multi_socket_t::send_post(msg_db_t* chain, postpone_it* postpone, async_socket_param_t* param) {
  const uint32_t n = static_cast<uint32_t>(m_entries.size());
  if (n == 0) return rc::missing;
  const uint32_t start = m_next_index;
  for (uint32_t k = 1; k <= n; ++k) {
    const uint32_t i = (start + k) % n;
    entry_t& e = m_entries[i];
    if (e.state != ready || !e.socket) continue;
    m_next_index = i;
    const int r = e.socket->send_post(chain, postpone, param);
    // 19: a reliable link below took the chain over; it must not be offered again.
    if (r == 0 || r == tp_rc::handed_down) return r;
  }
  return rc::missing;
}

int multi_socket_t::close(int reason) {
  // Dropping the sink or a sub-socket may drop the last outside reference to this object; hold
  // keeps it alive until the return.
  ref_auto_ptr<multi_socket_t> hold(this);
  // The entries move to a local vector and the sink goes before any sub-socket is closed. A
  // callback made during close() then finds neither, and cannot change the vector being walked. A
  // second close() has nothing left to do.
  std::vector<entry_t> entries = std::move(m_entries);
  m_entries.clear();
  m_entry_count = 0;
  m_sink.reset();
  for (entry_t& e : entries) {
    if (e.state != failed_or_closed && e.socket) e.socket->close(reason);
    release_later(&e.socket);
  }
  return 0;
}

// Buffer sizes are also kept for sub-sockets that connect later. The option goes to each present
// sub-socket whatever its state, and their results are not passed back.
int multi_socket_t::set_opt(int option, void* value) {
  if (option == sock_opt::send_buffer) m_opt28 = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
  if (option == sock_opt::recv_buffer) m_opt29 = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
  if (option == sock_opt::record16 && value) std::memcpy(m_record21, value, sizeof m_record21);
  for (entry_t& e : m_entries)
    if (e.socket) e.socket->set_opt(option, value);
  return 0;
}

// The first ready sub-socket answers for the whole group. An empty group gives rc::invalid, a
// group with none ready rc::missing.
int multi_socket_t::get_opt(int option, void* out) {
  if (m_entries.empty()) return rc::invalid;
  for (entry_t& e : m_entries)
    if (e.state == ready && e.socket) return e.socket->get_opt(option, out);
  return rc::missing;
}

// The sink is given this object as the source, not the sub-socket. Data goes up in the order of
// the callbacks; nothing here sorts it across sub-sockets.
int multi_socket_t::on_data_indicate(msg_db_t* chain, async_socket_it*, socket_ctx_t* peer) {
  // The wrapper below releases the chain when this returns; the application only borrows it.
  if (m_sink) m_sink->on_data_indicate(chain, this, peer);
  else m_event_without_sink = 1;
  return 0;
}

void multi_socket_t::on_send(int code, async_socket_it* socket) {
  ref_auto_ptr<multi_socket_t> hold(this);
  entry_t* e = find_entry(socket);
  if (code == 510) apply_kept_options(socket);
  if (e && (code == 0 || code == 509 || code == 510)) {
    // Code 509 takes the entry out of the rotation in send_post(); 0 or 510 puts it back.
    e->state = code == 509 ? busy : ready;
    m_event_without_sink = 0;
  }
  if (m_sink) m_sink->on_send(code, this);
  else m_event_without_sink = 1;
}

// ---- client ------------------------------------------------------------------------------------

multi_client_t::multi_client_t(socket_ctx_t* ctx) : m_ctx(ctx) {
  m_count = static_cast<uint8_t>(ctx ? ctx->m_multi_count : 4);
  net_adaptors_t* list = net_adaptors_t::enum_netadaptors();
  const int n = net_adaptors_t::count(list);
  if (n > 0) {
    const net_adaptors_t* r = list;
    // Walks a random number of steps, from 0 to n - 1, to pick the adaptor whose MAC value names
    // this host.
    for (int i = q_rand() % n; i > 0 && r; --i) r = r->next();
    if (r) m_host = r->mac_value();
  }
  net_adaptors_t::free_list(&list);
  // Reached without an adaptor, or when the chosen one has the value 0.
  if (m_host == 0) {
    m_host = generate_mac_value();
    TQN_LOG_INFO("multi_client_t::multi_client_t MAC address is empty, generate one , _uid = "
                 << static_cast<unsigned long long>(m_host) << "\n");
  }
  // Tells apart the groups that come from the same host, since the container looks up both values.
  m_group = uuid_create();
  m_app_id = m_group;
  m_entries.reserve(m_count);
  if (ctx) {
    // The context takes over the new message, and an earlier one is released first. If writing
    // fails, the context is left with null.
    msg_db_t* p = write_multi_preamble({m_host, m_group, m_count});
    if (ctx->m_multi_outband_db) ctx->m_multi_outband_db->release();
    ctx->m_multi_outband_db = p;
  }
}

int multi_client_t::add_socket(async_socket_it* socket) {
  if (!socket || m_entries.size() >= m_count) return rc::invalid;
  // Starts as failed_or_closed, so until connect() marks it busy, send_post() passes it over and
  // close() does not close it.
  m_entries.push_back({socket, failed_or_closed});
  m_entry_count = static_cast<uint32_t>(m_entries.size());
  return 0;
}

// Needs exactly m_count sub-sockets added beforehand. Their own connect results are not looked at
// here: the outcome arrives through on_connect_ex().
int multi_client_t::connect(socket_ctx_t* remote, async_socket_sink_it* sink, unsigned time_wait,
                            proxy_ctx_t* proxy) {
  if (!sink || m_entries.size() != m_count) return rc::invalid;
  m_sink = sink;
  ref_auto_ptr<multi_socket_t> hold(this);
  for (size_t i = 0; i < m_entries.size(); ++i) {
    // The local reference and the size check on each turn cover a close() made from inside
    // connect(), which empties m_entries.
    async_socket_ptr s = m_entries[i].socket;
    m_entries[i].state = busy;
    if (s) s->connect(remote, this, time_wait, proxy);
  }
  return 0;
}

// Example with three: the first success gives on_connect(0), a failure then gives one_failed, and
// a last success gives one_more_up followed by all_done. If all three fail, the first two are
// silent and the third reports its own result through on_connect().
void multi_client_t::on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                                   socket_ctx_t* remote) {
  TQN_LOG_INFO("multi_client_t::on_connect_ex, reason = " << result << ", socket = "
               << static_cast<const void*>(socket) << ", remote_ctx = " << static_cast<const void*>(remote)
               << ", from_thr = " << static_cast<const void*>(thread)
               << ", m_first_successful = " << static_cast<int>(m_first_successful) << "\n");
  ref_auto_ptr<multi_socket_t> hold(this);
  // done stays true if no other entry is busy; failed stays true if this result is an error and no
  // other entry is ready.
  bool done = true;
  bool failed = result != 0;
  entry_t* mine = nullptr;
  for (entry_t& e : m_entries) {
    if (e.socket.get() == socket) {
      mine = &e;
      e.state = result != 0 ? failed_or_closed : ready;
    } else if (e.state == busy) {
      done = false;
    } else if (e.state == ready) {
      failed = false;
    }
  }
  // The socket has left the group, for instance through close(), so its result no longer counts.
  if (!mine) return;
  if (result == 0) {
    if (m_sink) {
      if (m_first_successful) {
        m_sink->on_send(multi_rc::one_more_up, this);
      } else {
        m_first_successful = 1;
        m_sink->on_connect(0, this, thread);
      }
    } else {
      TQN_LOG_WARNING("multi_client_t::on_connect_ex has no sink to notify, m_app_id = "
                      << uuid_text(m_app_id).c_str() << "\n");
    }
    apply_kept_options(socket);
  }
  // Tested again because the sink calls above may have led to close(), which resets m_sink.
  if (!m_sink) {
    TQN_LOG_WARNING("multi_client_t::on_connect_ex has no sink to notify, _done = " << done
                    << ", _failed = " << failed << ", m_app_id = " << uuid_text(m_app_id).c_str() << "\n");
    return;
  }
  if (done && failed) {
    TQN_LOG_WARNING("multi_client_t::on_connect_ex all failed, _done = " << done << ", _failed = "
                    << failed << ", m_app_id = " << uuid_text(m_app_id).c_str() << "\n");
    m_sink->on_connect(result, this, thread);
  } else if (done) {
    TQN_LOG_INFO("multi_client_t::on_connect_ex all done , _done = " << done << ", _failed = " << failed
                 << ", m_app_id = " << uuid_text(m_app_id).c_str() << "\n");
    m_sink->on_send(multi_rc::all_done, this);
  } else if (result != 0 && m_first_successful) {
    m_sink->on_send(multi_rc::one_failed, this);
  }
}

// The entry stays in place and is only marked, unlike on the server. With four connected, three
// closings give one_closed and the fourth gives on_close(); an entry that is still busy also holds
// back the final on_close().
void multi_client_t::on_close(int reason, async_socket_it* socket) {
  ref_auto_ptr<multi_socket_t> hold(this);
  entry_t* e = find_entry(socket);
  if (!e) return;
  e->state = failed_or_closed;
  bool all_closed = true;
  for (const entry_t& x : m_entries) all_closed = all_closed && x.state == failed_or_closed;
  if (!m_sink) return;
  if (all_closed) m_sink->on_close(reason, this);
  else m_sink->on_send(multi_rc::one_closed, this);
}

// ---- server ------------------------------------------------------------------------------------

multi_server_t::multi_server_t(multi_socket_container* container, async_socket_sink_it* sink,
                               const multi_preamble_t& p)
    : m_container(container) {
  m_host = p.host;
  m_group = p.group;
  m_count = p.count;
  m_app_id = p.group;
  m_entries.reserve(2u * p.count);
  m_sink = sink;
}

multi_server_t::~multi_server_t() {
  // The container stores a plain pointer to this server, which would dangle if the pair stayed in
  // the map.
  if (m_container) m_container->remove(m_host, m_group);
}

void multi_server_t::on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                                   socket_ctx_t*) {
  if (result != 0 || !socket) return;
  ref_auto_ptr<multi_socket_t> hold(this);
  m_entries.push_back({socket, ready});
  m_entry_count = static_cast<uint32_t>(m_entries.size());
  apply_kept_options(socket);
  if (!m_sink) {
    TQN_LOG_WARNING("multi_server_t::on_connect_ex already has been unbind with upper, do nothing, m_app_id = "
                    << uuid_text(m_app_id).c_str() << "\n");
    return;
  }
  // With a count of 3 the sink gets on_connect, one_more_up and all_done. The test uses the
  // present number of entries, so a sub-socket that replaces a closed one can bring all_done
  // again.
  if (m_entry_count == 1) m_sink->on_connect(0, this, thread);
  else m_sink->on_send(m_entry_count == m_count ? multi_rc::all_done : multi_rc::one_more_up, this);
}

void multi_server_t::on_close(int reason, async_socket_it* socket) {
  ref_auto_ptr<multi_socket_t> hold(this);
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->socket.get() != socket) continue;
    // The entry is erased before its socket is closed, so a nested callback no longer finds it.
    // The loop must end afterwards, as erase() invalidates the iterator.
    async_socket_ptr s = std::move(it->socket);
    m_entries.erase(it);
    s->close(reason);
    release_later(&s);
    break;
  }
  m_entry_count = static_cast<uint32_t>(m_entries.size());
  if (m_next_index >= m_entry_count) m_next_index = 0;
  if (!m_sink) {
    TQN_LOG_WARNING("multi_server_t::on_close already has been unbind with upper, do nothing, m_app_id = "
                    << uuid_text(m_app_id).c_str() << "\n");
    return;
  }
  if (!m_entries.empty()) m_sink->on_send(multi_rc::one_closed, this);
  else m_sink->on_close(reason, this);
}

// ---- container ---------------------------------------------------------------------------------

namespace {

// Guards the instance pointer and the instance's count, so that a lookup never revives an
// instance whose last reference is being dropped.
std::mutex& creation_lock() {
  // Built on first use, so it is ready even for a caller that runs during static initialization.
  static std::mutex m;
  return m;
}
// Holds no reference of its own: the last release() clears it, and the next acquire() makes a new
// container.
multi_socket_container* g_instance = nullptr;

bool same_group(const uuid_t& a, const uuid_t& b) { return a.first == b.first && a.second == b.second; }

}  // namespace

multi_socket_container::multi_socket_container() : m_map(8) { m_map.max_load_factor(4.0f); }

multi_socket_container* multi_socket_container::acquire() {
  std::lock_guard<std::mutex> hold(creation_lock());
  if (!g_instance) g_instance = new multi_socket_container();
  ++g_instance->m_count;
  return g_instance;
}

// Adds no reference, unlike acquire(): the result is usable only while another holder keeps the
// container alive.
multi_socket_container* multi_socket_container::existing() {
  std::lock_guard<std::mutex> hold(creation_lock());
  return g_instance;
}

int multi_socket_container::add_ref() {
  std::lock_guard<std::mutex> hold(creation_lock());
  return ++m_count;
}

int multi_socket_container::release() {
  int now;
  {
    std::lock_guard<std::mutex> hold(creation_lock());
    now = --m_count;
    // Cleared under the same lock as the count, so acquire() cannot hand out a container that is
    // about to be deleted.
    if (now == 0 && g_instance == this) g_instance = nullptr;
  }
  if (now == 0) delete this;
  return now;
}

// The caller must hold m_lock. The host picks the map entry, then its groups are searched one by
// one.
multi_server_t* multi_socket_container::find_locked(uint64_t host, const uuid_t& group) {
  auto it = m_map.find(host);
  if (it == m_map.end()) return nullptr;
  for (group_t& g : it->second)
    if (same_group(g.group, group)) return g.server;
  return nullptr;
}

int multi_socket_container::insert(uint64_t host, const uuid_t& group, multi_server_t* server) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (find_locked(host, group)) return rc::present;
  m_map[host].push_back({group, server});
  return 0;
}

// Returns the plain pointer without a reference, unlike find_or_create().
multi_server_t* multi_socket_container::find(uint64_t host, const uuid_t& group) {
  std::lock_guard<std::mutex> hold(m_lock);
  return find_locked(host, group);
}

int multi_socket_container::remove(uint64_t host, const uuid_t& group) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_map.find(host);
  if (it == m_map.end()) return rc::not_found;
  for (auto g = it->second.begin(); g != it->second.end(); ++g) {
    if (!same_group(g->group, group)) continue;
    it->second.erase(g);
    // A host leaves with its last group, so host_count() counts only hosts that still have one.
    if (it->second.empty()) m_map.erase(it);
    return 0;
  }
  return rc::not_found;
}

// Search and insertion share one hold of m_lock, so sub-sockets of a group arriving on different
// threads get the same server. The sink is used only for a new server; an existing one keeps its
// own. The caller must release the returned reference.
multi_server_t* multi_socket_container::find_or_create(const multi_preamble_t& p,
                                                       async_socket_sink_it* sink) {
  std::lock_guard<std::mutex> hold(m_lock);
  multi_server_t* s = find_locked(p.host, p.group);
  if (!s) {
    // The new server references the container, which takes creation_lock() while m_lock is held.
    // Taking m_lock under creation_lock() elsewhere could deadlock.
    s = new multi_server_t(this, sink, p);
    m_map[p.host].push_back({p.group, s});
  }
  s->add_ref();
  return s;
}

size_t multi_socket_container::host_count() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_map.size();
}

// Null when there is no remote context or its preamble cannot be parsed. Otherwise the caller owns
// one reference to the server.
multi_server_t* multi_server_for(socket_ctx_t* remote, async_socket_sink_it* sink) {
  multi_preamble_t p;
  if (!remote || parse_multi_preamble(remote->m_multi_outband_db, &p) != 0) return nullptr;
  multi_socket_container* c = multi_socket_container::acquire();
  multi_server_t* s = c->find_or_create(p, sink);
  c->release();  // the server holds its own reference
  return s;
}

// The sink passed in becomes the upper sink of a new server, and *sink is then replaced by that
// server, so the sub-socket reports to the group. On false *sink is unchanged.
bool enter_multi_group(socket_ctx_t* remote, interface_ref_ptr<async_socket_sink_it>* sink) {
  multi_server_t* s = multi_server_for(remote, sink->get());
  if (!s) return false;
  *sink = s;
  s->release();  // the reference multi_server_for gave; *sink holds one now
  return true;
}

}  // namespace tqn
