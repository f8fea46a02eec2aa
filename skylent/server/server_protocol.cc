/*
 * Ties connections to shared protocol objects through two lists of contexts, and creates, starts,
 * stops and frees the player those objects receive. A connection enters through create_context or
 * create_airplay_context, is looked up by find_protocol and the deliver methods, and leaves
 * through destroy_context. The player must exist before a context is made, because
 * sk_context::init hands over m_player as it is at that moment. One mutex guards the installed
 * factories; the object's own recursive lock guards the two lists.
 */
#include "skylent/server/server_protocol.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Common/print_message.h"
#include "liveplay/liveplay.h"
#include "platform/text/text.h"

namespace {

// Guards the factory variables below. Readers copy them under the lock and call the copy after
// releasing it, so a factory that calls one of the setters does not deadlock.
std::mutex g_factory_mu;
sk_protocol_factory g_protocol_factory = nullptr;
void* g_protocol_context = nullptr;
sk_player_factory g_player_factory;

// Function and context are copied under one lock, so a call never pairs the function of one
// installation with the context of another.
if_air_protocol* make_protocol() {
  sk_protocol_factory f;
  void* ctx;
  {
    std::lock_guard<std::mutex> hold(g_factory_mu);
    f = g_protocol_factory;
    ctx = g_protocol_context;
  }
  return f ? f(ctx) : create_air_protocol();
}

// Both a slot that was never filled (null) and one whose connection has gone (the marker) count as
// not live.
bool live(tqn::transport_t* t) { return t && t != sk_closed_slot; }

#define SK_LOG(fn, ...) print_message(__FILE__, fn, 1, __VA_ARGS__)

}  // namespace

void sk_set_protocol_factory(sk_protocol_factory factory, void* context) {
  std::lock_guard<std::mutex> hold(g_factory_mu);
  g_protocol_factory = factory;
  g_protocol_context = context;
}

void sk_set_player_factory(const sk_player_factory& factory) {
  std::lock_guard<std::mutex> hold(g_factory_mu);
  g_player_factory = factory;
}

// A second call changes nothing. If the factory returns null the context stays without an object,
// and find_protocol then answers as it does for an unknown connection.
void sk_context::init(const tqn::header_map_t* headers, liveplay_it* player, intptr_t audio_sink) {
  if (protocol) return;
  protocol.reset(make_protocol());
  SK_LOG("sk_context::init", "init sk context start: %p, %p", static_cast<void*>(this),
         static_cast<void*>(protocol.get()));
  if (protocol) protocol->attach(headers, player, audio_sink);
}

// The explicit detach matters because dropping this reference need not destroy the object: a
// caller of find_protocol may still hold it.
void sk_context::uninit() {
  SK_LOG("sk_context::uninit", "uninit sk context start: %p, %p", static_cast<void*>(this),
         static_cast<void*>(protocol.get()));
  if (protocol) {
    protocol->detach();
    protocol.reset();
  }
  main = nullptr;
  second = nullptr;
}

sk_server_protocol::sk_server_protocol() {
  m_rtsp.reserve(8);
  m_airplay.reserve(8);
}

sk_server_protocol::~sk_server_protocol() { destroy_player(); }

sk_server_protocol* sk_server_protocol::new_instance() {
  // Never destroyed: its lock is taken from the servers' threads until the process ends, and
  // the application uninitialises it (freeing the player) before it exits.
  static sk_server_protocol* const instance = new sk_server_protocol;
  SK_LOG("sk_server_protocol::new_instance", "create server protocol: %p", static_cast<void*>(instance));
  return instance;
}

// An existing player is kept and merely started again. When creation fails m_player stays null and
// start_player returns false.
bool sk_server_protocol::init(void* render_target, const wchar_t* cache_path) {
  if (!m_player) {
    sk_player_factory f;
    {
      std::lock_guard<std::mutex> hold(g_factory_mu);
      f = g_player_factory;
    }
    liveplay_it* p = nullptr;
    if (f.create && f.create(&p) == 0) m_player = p;
  }
  SK_LOG("sk_server_protocol::init", "init server protocol: %p", static_cast<void*>(m_player));
  return start_player(render_target, cache_path);
}

// Contexts are detached before the player stops, since their protocol objects were given its
// pointer. Without destroy the player object remains, and a later init reuses it.
void sk_server_protocol::uninit(bool destroy) {
  SK_LOG("sk_server_protocol::uninit", "destroy server protocol start.%p, %d, %d",
         static_cast<void*>(m_player), static_cast<int>(m_airplay.size()), static_cast<int>(m_rtsp.size()));
  {
    tqn::auto_lock<tqn::thread_mutex_recursive> hold(get_lock());
    for (auto& c : m_airplay) c.uninit();
    m_airplay.clear();
    for (auto& c : m_rtsp) c.uninit();
    m_rtsp.clear();
  }
  stop_player();
  if (destroy) destroy_player();
}

bool sk_server_protocol::start_player(void* render_target, const wchar_t* cache_path) {
  liveplay_it* p = m_player;
  if (!p) return false;
  char path[260] = {};
  if (cache_path) {
    const std::string utf8 = plat::text::wide_to_utf8(std::wstring(cache_path));
    // The zeroed buffer supplies the terminator, so 259 bytes of UTF-8 still fit. A path of 260
    // bytes or more is left out whole, not cut, and the player gets an empty string.
    if (utf8.size() < sizeof path) std::memcpy(path, utf8.data(), utf8.size());
  }
  p->set(8, path);
  liveplay_init_t record{};
  record.mode = 2;
  record.targets.count = 1;
  record.targets.target[0] = render_target;
  const int r = p->init(&record);
  SK_LOG("sk_server_protocol::start_player", "create air player: %p, %d", static_cast<void*>(p), r);
  return r == 0;
}

bool sk_server_protocol::config_player(int option, void* value) {
  liveplay_it* p = m_player;
  SK_LOG("sk_server_protocol::config_player", "config player: %p, %d", static_cast<void*>(p), option);
  return p && p->set(option, value) == 0;
}

void sk_server_protocol::stop_player() {
  if (liveplay_it* p = m_player) p->stop();
}

void sk_server_protocol::destroy_player() {
  liveplay_it* p = m_player;
  if (!p) return;
  // Cleared before the player is freed, so a repeated call, such as the destructor's after
  // uninit(true), returns early.
  m_player = nullptr;
  sk_player_factory f;
  {
    std::lock_guard<std::mutex> hold(g_factory_mu);
    f = g_player_factory;
  }
  if (f.destroy) f.destroy(p);
}

// An RTSP connection opens the single session; any other joins it as second and creates nothing,
// so headers and audio_sink go unused. With A as RTSP connection and B joined, a third connection
// C gets false.
bool sk_server_protocol::create_context(tqn::transport_t* transport, const tqn::header_map_t* headers,
                                        intptr_t audio_sink, bool is_rtsp) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(get_lock());
  if (is_rtsp) {
    SK_LOG("sk_server_protocol::create_context", "airtune vector size: %d, %d", static_cast<int>(m_rtsp.size()),
           static_cast<int>(m_rtsp.capacity()));
    // An entry whose main has closed while second goes on still counts, so a new RTSP session must
    // wait for that one to close too.
    if (!m_rtsp.empty()) return false;
    m_rtsp.emplace_back();
    sk_context& c = m_rtsp.back();
    c.init(headers, m_player, audio_sink);
    c.main = transport;
    SK_LOG("sk_server_protocol::create_context", "create context(airtune): %p, %p", static_cast<void*>(&c),
           static_cast<void*>(transport));
    return true;
  }
  if (m_rtsp.empty()) return false;
  sk_context& c = m_rtsp.back();
  SK_LOG("sk_server_protocol::create_context", "create context(mirror): %p, %p, %p, %p", static_cast<void*>(&c),
         static_cast<void*>(transport), static_cast<void*>(c.main), static_cast<void*>(c.second));
  if (c.main && !c.second) {
    c.second = transport;
    return true;
  }
  return false;
}

// The next connection joins the last context while its second slot is null. The closed marker is
// not null: after A and B share a context and B closes, C gets a context of its own.
void sk_server_protocol::create_airplay_context(tqn::transport_t* transport, const tqn::header_map_t* headers,
                                                intptr_t audio_sink) {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(get_lock());
  if (!m_airplay.empty()) {
    sk_context& last = m_airplay.back();
    if (!last.second) {
      last.second = transport;
      return;
    }
    if (!last.main) {
      SK_LOG("sk_server_protocol::create_airplay_context", "error: main transport is null: %p",
             static_cast<void*>(&last));
      return;
    }
  }
  m_airplay.emplace_back();
  SK_LOG("sk_server_protocol::create_airplay_context", "vector size: %d, %d", static_cast<int>(m_airplay.size()),
         static_cast<int>(m_airplay.capacity()));
  // Fetched after emplace_back, which may move the contexts and leave the earlier reference
  // dangling.
  sk_context& c = m_airplay.back();
  c.init(headers, m_player, audio_sink);
  c.main = transport;
}

// An RTSP context goes when its remaining connection closes: with A and B, closing A nulls main,
// closing B then detaches and erases the entry.
void sk_server_protocol::destroy_context(tqn::transport_t* transport) {
  if (!transport) return;
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(get_lock());
  for (auto it = m_rtsp.begin(); it != m_rtsp.end(); ++it) {
    if (it->main != transport && it->second != transport) continue;
    SK_LOG("sk_server_protocol::destroy_context", "destroy context: %p, %p, %p", static_cast<void*>(&*it),
           static_cast<void*>(it->main), static_cast<void*>(it->second));
    if (it->main && it->second) {
      (it->main == transport ? it->main : it->second) = nullptr;
    } else {
      it->uninit();
      m_rtsp.erase(it);
    }
    // The iterator is invalid after the erase, so the loop must not go on.
    return;
  }
  for (auto it = m_airplay.begin(); it != m_airplay.end(); ++it) {
    if (it->main != transport && it->second != transport) continue;
    // With both slots live only the closing one is marked; the next close finds one live slot and
    // removes the context.
    if (live(it->main) && live(it->second)) {
      (it->main == transport ? it->main : it->second) = sk_closed_slot;
    } else {
      it->uninit();
      m_airplay.erase(it);
    }
    return;
  }
}

sk_context* sk_server_protocol::find_context(tqn::transport_t* transport) {
  // Empty and closed slots hold exactly these values, so searching for them would match an
  // unrelated context.
  if (!transport || transport == sk_closed_slot) return nullptr;
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(get_lock());
  for (auto& c : m_airplay)
    if (c.main == transport || c.second == transport) return &c;
  for (auto& c : m_rtsp)
    if (c.main == transport || c.second == transport) return &c;
  return nullptr;
}

std::shared_ptr<if_air_protocol> sk_server_protocol::find_protocol(tqn::transport_t* transport) {
  // Held across both the lookup and the copy of the shared_ptr; find_context takes the same lock
  // again, which works because it is recursive.
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(get_lock());
  sk_context* c = find_context(transport);
  return c ? c->protocol : nullptr;
}

// The list lock is already released when the packet is handled, so slow handling does not block
// other connections. Packets of an unknown connection are dropped.
void sk_server_protocol::deliver_audio_packet(tqn::transport_t* transport, const char* data, int32_t length) {
  if (auto p = find_protocol(transport)) p->on_audio_packet(data, length);
}

// An unknown connection yields true: its data is dropped, but the caller must not take that for a
// refused stream.
bool sk_server_protocol::deliver_mirror_data(tqn::transport_t* transport, const char* data, int32_t length) {
  if (auto p = find_protocol(transport)) return p->on_mirror_data(data, length) != air_mirror_refused;
  return true;
}

size_t sk_server_protocol::rtsp_count() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(get_lock());
  return m_rtsp.size();
}
size_t sk_server_protocol::airplay_count() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(get_lock());
  return m_airplay.size();
}
std::vector<sk_context> sk_server_protocol::rtsp_contexts() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(get_lock());
  // The copied contexts share their protocol objects with the list and keep them alive as long as
  // the copy exists.
  return m_rtsp;
}
std::vector<sk_context> sk_server_protocol::airplay_contexts() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(get_lock());
  return m_airplay;
}

#undef SK_LOG
