/*
 * Receives one admitted sender's audio and video on five consecutive ports and hands the bytes to
 * that sender's protocol object. Calls such as start and stop_play post messages, which on_msg
 * runs on the server's thread. set_owner has to come before the sender connects, because
 * on_connect compares each new connection with the owner's address and closes the rest. on_connect
 * also records the local port, by which on_data_indicate later routes the data. The owner and its
 * address are shared between threads under av_lock.
 */
#include "skylent/server/av_server.h"

#include <atomic>
#include <random>

#include "Common/critical_section.h"
#include "Common/print_message.h"
#include "platform/clock/clock.h"
#include "skylent/base/air_acceptor.h"
#include "skylent/base/server_adaptors.h"
#include "skylent/server/server_protocol.h"
#include "tp/socket_ctx.h"
#include "util/thread/thread_wrapper.h"

#define SK_LOG(fn, ...) print_message(__FILE__, fn, 1, __VA_ARGS__)

namespace {

std::atomic<int32_t> g_port_base{7200};

// Orders the start against the data handling, and guards the owner.
critical_section_t& av_lock() {
  // Created on first use and never deleted, so the lock stays valid even while static objects are
  // destroyed at process exit.
  static critical_section_t* const cs = new critical_section_t;
  return *cs;
}

constexpr int32_t kKindAudioData = 100;
constexpr int32_t kKindAudioControl = 101;
constexpr int32_t kKindTiming = 102;
constexpr int32_t kKindVideoData = 103;
constexpr int32_t kKindVideoEvent = 104;

}  // namespace

int32_t sk_av_server::port_base() { return g_port_base.load(); }

sk_av_server::sk_av_server(tqn::thread_wrapper_t* thread) : sk_server(thread) {
  SK_LOG("sk_av_server::sk_av_server", "create av server: %p", static_cast<void*>(this));
}

sk_av_server::~sk_av_server() = default;

// The lock is held from storing the event until the message is posted, and on_start_server_av
// takes the same lock before reading the event. The event is not owned here, so it must stay alive
// until the start has run.
bool sk_av_server::start(plat::sync::event* ports_ready, const sk_server_init& init) {
  critical_section_guard hold(av_lock());
  SK_LOG("sk_av_server::start", "The audio server is starting: %p", static_cast<void*>(this));
  m_ports_ready = ports_ready;
  {
    std::lock_guard<std::mutex> g(m_init_mu);
    m_init = init;
  }
  return post_msg(sk_msg_param(sk_msg_kind::start, nullptr), false);
}

bool sk_av_server::stop() {
  SK_LOG("sk_av_server::stop", "The audio server stoped.");
  return sk_server::stop(true);
}

bool sk_av_server::stop_play() { return post_msg(sk_msg_param(sk_msg_kind::stop_play, nullptr), false); }

// On the server's thread the flag changes at once. From elsewhere a message carries 96 and the
// value to on_set_data_ready, so true then means posted, not yet applied.
bool sk_av_server::set_audio_data_ready(bool ready) {
  SK_LOG("sk_av_server::set_audio_data_ready", "set audio data ready: %d", ready ? 1 : 0);
  if (m_thread && tqn::thread_wrapper_t::current() == m_thread.get()) {
    m_audio_ready = ready;
    return true;
  }
  return post_msg(sk_msg_param(sk_msg_kind::data_ready, new sk_msg_info_buf(96, ready ? 1 : 0)), false);
}

bool sk_av_server::set_video_data_ready(bool ready) {
  SK_LOG("sk_av_server::set_video_data_ready", "set video data ready: %d", ready ? 1 : 0);
  if (m_thread && tqn::thread_wrapper_t::current() == m_thread.get()) {
    m_video_ready = ready;
    return true;
  }
  return post_msg(sk_msg_param(sk_msg_kind::data_ready, new sk_msg_info_buf(110, ready ? 1 : 0)), false);
}

// Counts set-ups instead of clearing a ready flag, so no message has to overtake the data. With
// one audio set-up seen, a second makes the count 2; the next audio packet finds 1 != 2, raises
// the event and stores 2. Any stream other than 96 counts as video.
void sk_av_server::note_set_up(int32_t stream) {
  SK_LOG("sk_av_server::note_set_up", "stream set up: %d", stream);
  (stream == 96 ? m_audio_setups : m_video_setups).fetch_add(1);
}

// The address is copied, so on_connect can compare it without touching the owner's transport. If
// it is empty, on_connect refuses every connection.
void sk_av_server::set_owner(tqn::transport_t* transport) {
  std::string peer;
  peer_address(transport, &peer);
  critical_section_guard hold(av_lock());
  m_owner = transport;
  m_owner_peer = peer;
}

tqn::transport_t* sk_av_server::owner() {
  critical_section_guard hold(av_lock());
  return m_owner;
}

void sk_av_server::on_msg(const sk_msg_param& param) {
  switch (param.kind()) {
    case sk_msg_kind::start: on_start_server_av(); break;
    case sk_msg_kind::stop: on_stop_server(); break;
    case sk_msg_kind::stop_play: on_stop_play(); break;
    case sk_msg_kind::data_ready: on_set_data_ready(param); break;
    default: sk_server::on_msg(param); break;
  }
}

void sk_av_server::on_start_server_av() {
  // The offset is drawn from a generator seeded with the time in whole seconds (the fake clock
  // in tests), so two starts within one second draw the same one.
  const int64_t seconds = plat::clock::real_time_us() / 1000000;
  std::minstd_rand gen(static_cast<uint32_t>(seconds));
  // While the base is 7200, P lies between 7200 and 17199. An offset of 500 gives P = 7700 and the
  // ports 7700 to 7704.
  const int32_t p = g_port_base.load() + static_cast<int32_t>(gen() % 10000);
  m_refused_peers.clear();
  m_video_connection = nullptr;
  // A row's position is its offset from P, so reordering the rows would move the ports.
  struct endpoint {
    sk_listener* listener;
    int32_t kind;
    bool tcp;
    const char* text;
  } endpoints[] = {
      {&m_listener, kKindAudioData, false, "start audio server data: %d, %p, %d"},
      {&m_control, kKindAudioControl, false, "start audio server control: %d, %p, %d"},
      {&m_timing, kKindTiming, false, "start audio server timing: %d, %p, %d"},
      {&m_video_data, kKindVideoData, true, "start video server data: %d, %p, %d"},
      {&m_video_event, kKindVideoEvent, true, "start video server event: %d, %p, %d"},
  };
  // A start while listening moves every port by at least one: the old sockets are closed first,
  // so a new endpoint never collides with an old one (the closes reach the network thread
  // before the new listens).
  for (const auto& e : endpoints) e.listener->close_acceptor();
  // A failed listen is only logged, and the loop goes on to the remaining ports.
  for (int i = 0; i < 5; ++i) {
    tqn::ref_auto_ptr<tqn::sk_av_server_adaptor> adaptor(new tqn::sk_av_server_adaptor(this, endpoints[i].kind));
    const bool ok = endpoints[i].listener->listen(p + i, adaptor.get(), endpoints[i].tcp);
    print_message(__FILE__, "sk_av_server::on_start_server", 1, endpoints[i].text, p + i,
                  static_cast<void*>(adaptor.get()), ok ? 1 : 0);
  }
  // With offset 500 drawn twice in one second, the second start uses 7701 to 7705, which shares
  // four ports with 7700 to 7704.
  g_port_base.fetch_add(1);
  plat::sync::event* ready;
  {
    critical_section_guard hold(av_lock());
    ready = m_ports_ready;
  }
  // Set once all five listens were tried, whatever their results: a waiter learns that the start
  // ran, not that every port is open.
  if (ready) ready->set();
}

bool sk_av_server::on_stop_server() {
  SK_LOG("sk_av_server::on_stop_server", "on stop av server: %d", m_video_data.port.load());
  // m_listener is inherited from the base class and so is not in this list.
  for (sk_listener* l : {&m_control, &m_timing, &m_video_data, &m_video_event}) l->reset();
  sk_server::on_stop_server();
  critical_section_guard hold(av_lock());
  m_ports_ready = nullptr;
  m_owner = nullptr;
  // Without an owner address, on_connect refuses everyone until set_owner is called again.
  m_owner_peer.clear();
  m_audio_ready = false;
  m_video_ready = false;
  m_video_connection = nullptr;
  return true;
}

// Unlike a stop, this keeps the listeners and the owner, so the same sender can connect again.
// Clearing the flags lets its next data raise the events anew.
void sk_av_server::on_stop_play() {
  SK_LOG("sk_av_server::on_stop_play", "audio server stop play: %d", m_video_data.port.load());
  close_all_transports_and_protocols();
  m_video_connection = nullptr;
  m_audio_ready = false;
  m_video_ready = false;
}

void sk_av_server::on_set_data_ready(const sk_msg_param& param) {
  auto* info = static_cast<sk_msg_info_buf*>(param.info());
  if (!info) return;
  SK_LOG("sk_av_server::on_set_data_ready", "set data ready: %d, %d, %d", param.kind(), info->word(0), info->word(1));
  // False re-arms the event for the next data; true suppresses it unless a new set-up has been
  // counted.
  if (info->word(0) == 96) m_audio_ready = info->word(1) != 0;
  else if (info->word(0) == 110) m_video_ready = info->word(1) != 0;
}

// Returns 0 when the transport is null or its local address cannot be read.
int32_t sk_av_server::local_port(tqn::transport_t* transport) {
  tqn::socket_ctx_t* local = nullptr;
  if (!transport || transport->get_opt(tqn::sock_opt::local_ctx, &local) != 0 || !local) return 0;
  return local->m_port;
}

void sk_av_server::on_connect(int32_t result, tqn::transport_t* transport) {
  const int32_t port = local_port(transport);
  SK_LOG("sk_av_server::on_connect", "audio server connect(%d): %d, %p", port, result, static_cast<void*>(transport));
  if (!transport || result != 0) return;
  std::string peer;
  std::string owner_peer;
  {
    // The address is copied out so that the lock is not held while transports are closed below.
    critical_section_guard hold(av_lock());
    owner_peer = m_owner_peer;
  }
  // Only the admitted sender may use the ports.
  if (!peer_address(transport, &peer) || owner_peer.empty() || peer != owner_peer) {
    if (m_refused_peers.insert(peer).second)
      SK_LOG("sk_av_server::on_connect", "refuse data from another host: %s", peer.c_str());
    transport->close(0);
    return;
  }
  if (port == m_video_data.port) {
    if (m_video_connection && m_video_connection != transport) {
      // The reference keeps the old transport alive through close_protocol, until its own close
      // has been called.
      tqn::ref_auto_ptr<tqn::transport_t> old(m_video_connection);
      close_protocol(old.get());
      old->close(0);
    }
    m_video_connection = transport;
  }
  add_connection(transport);
  // The entry must be added first, as the lookup result is used without a null check.
  find_connection(transport)->local_port = port;
}

void sk_av_server::on_close(int32_t reason, tqn::transport_t* transport) {
  SK_LOG("sk_av_server::on_close", "audio server close: %d, %p", reason, static_cast<void*>(transport));
  // The comparison matters after a replacement: a late close of the old connection must not clear
  // the pointer to the new one.
  if (transport == m_video_connection) m_video_connection = nullptr;
  close_protocol(transport);
}

int32_t sk_av_server::on_data_indicate(const char* data, int32_t length, tqn::transport_t* transport) {
  connection_t* c = find_connection(transport);
  // A refused transport was never added to the connections, so its data is dropped here.
  if (!c) return 0;
  const int32_t port = c->local_port;
  int32_t event = 0;
  bool refused = false;
  {
    // Held during delivery, so set_owner cannot change the owner halfway through a packet. The
    // event and any close wait until the lock is released.
    critical_section_guard hold(av_lock());
    // Data and control packets take the same path, and either can raise the audio event. Bytes on
    // the timing and video event ports match no branch and are ignored.
    if (port == m_listener.port || port == m_control.port) {
      sk_server_protocol::new_instance()->deliver_audio_packet(m_owner, data, length);
      // Loaded once for both the comparison and the store: a set-up counted after this load still
      // differs from m_audio_seen and raises the event on the next packet.
      const uint32_t setups = m_audio_setups.load();
      if (!m_audio_ready || m_audio_seen != setups) {
        m_audio_ready = true;
        m_audio_seen = setups;
        event = sk_event::audio_data;
      }
    } else if (port == m_video_data.port) {
      refused = !sk_server_protocol::new_instance()->deliver_mirror_data(m_owner, data, length);
      const uint32_t setups = m_video_setups.load();
      // Refused data raises no event and leaves the seen count alone.
      if (!refused && (!m_video_ready || m_video_seen != setups)) {
        m_video_ready = true;
        m_video_seen = setups;
        event = sk_event::video_data;
      }
    }
  }
  if (event) send_event(event, 0, nullptr, 0);
  if (refused) {
    // The stream asks for more than the receiver shows: its connection ends here.
    tqn::ref_auto_ptr<tqn::transport_t> keep(transport);
    if (transport == m_video_connection) m_video_connection = nullptr;
    close_protocol(transport);
    transport->close(0);
  }
  return 0;
}

#undef SK_LOG
