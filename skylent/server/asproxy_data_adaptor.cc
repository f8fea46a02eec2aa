// The share proxy's data connection: deciphers and dispatches the sender's typed messages, and
// holds the receive pipeline that its bind builds.
#include <cstring>

#include "Common/print_message.h"
#include "media/engine/content.h"
#include "media/send/rtp_rtcp.h"
#include "media/share/ds_session.h"
#include "skylent/server/asproxy_server.h"
#include "tp/qos_pdu.h"
#include "util/msg_db.h"
#include "util/thread/tick.h"

// Messages from the socket are unpadded here and routed by their first byte. Video, cursor data
// and RTCP go straight into the receive channel or session, while audio packets wait in a queue
// until the playback engine calls on_lack_of_data and drains them. Decoded pictures come back
// through Receive and are passed to a tee that feeds the attached renders. Three narrow mutexes
// guard the socket, the tee and the audio state; the wider share-proxy lock is taken before the
// socket mutex, never after it. The pipeline is built in one go and torn down under the
// share-proxy lock on the server's thread, or by the destructor.
#define ASP_DATA_LOG(fn, ...) print_message("server/asproxy_server", fn, 1, __VA_ARGS__)

namespace {

// The mutex is allocated on the heap and never freed, so it stays usable while other static
// objects are being destroyed at exit. It guards the two factory pointers below.
std::mutex& asp_playout_factory_lock() {
  static std::mutex* m = new std::mutex();
  return *m;
}
webrtc::create_tivorn_fn asp_create_playout = &webrtc::CreateTivornPlayback;
webrtc::destroy_tivorn_fn asp_destroy_playout = &webrtc::DestroyTivornPlayback;

// Gathers a whole chain into one flat buffer; peek copies without consuming, so the message can
// still be read afterwards. An empty result stands for a null message, an empty one or a failed
// copy alike.
std::vector<uint8_t> asp_bytes_of(const tqn::msg_db_t* m) {
  std::vector<uint8_t> out;
  if (!m) return out;
  const uint32_t n = m->total_length();
  out.resize(n);
  if (n && m->peek(out.data(), n, 0) != 0) out.clear();
  return out;
}

// Copies the bytes into a new message that the caller must release. A length of zero still
// allocates one byte, so an empty payload gives a real message with nothing written, and null is
// left to mean that no message could be made.
tqn::msg_db_t* asp_chain_of(const uint8_t* data, size_t length) {
  tqn::msg_db_t* m = tqn::msg_db_t::new_instance(static_cast<uint32_t>(length ? length : 1));
  if (m && length) m->_write(data, static_cast<uint32_t>(length), nullptr);
  return m;
}

// ms x 2^32 / 1000 as a 64-bit NTP-format value.
uint64_t asp_ms_to_ntp(uint64_t ms) {
  // Whole seconds go in the upper 32 bits and the rest, as a fraction of 2^32, in the lower. For
  // 1500 ms that is 1 << 32 with 500 x 4294967.296 = 2147483648 below it, or 0x180000000.
  return (ms / 1000) << 32 | static_cast<uint64_t>(static_cast<double>(ms % 1000) * 4294967.296);
}

// Hands each packet of a compound RTCP message back to the adaptor. It holds a plain pointer and
// lives on the stack of on_process_audiortcp, so it must not be kept beyond that call.
class asp_rtcp_splitter final : public Pelam::IRtcpPacketHandler {
 public:
  explicit asp_rtcp_splitter(asproxy_data_adaptor* owner) : owner_(owner) {}
  void OnRtcpPacket(const uint8_t* packet, uint32_t length) override { owner_->on_process_rtcppacket(packet, length); }

 private:
  asproxy_data_adaptor* owner_;
};

}  // namespace

// A null argument restores the built-in function. An engine is destroyed by whichever function is
// set at teardown, not by the one that was paired with its creation, so change the pair only while
// no engine is alive.
void asproxy::set_playout_factory(webrtc::create_tivorn_fn create, webrtc::destroy_tivorn_fn destroy) {
  std::lock_guard<std::mutex> g(asp_playout_factory_lock());
  asp_create_playout = create ? create : &webrtc::CreateTivornPlayback;
  asp_destroy_playout = destroy ? destroy : &webrtc::DestroyTivornPlayback;
}

asproxy_data_adaptor::asproxy_data_adaptor(asproxy_server* server) : created_ms(tqn::get_tick()), server_(server) {}

// Covers the case where no earlier teardown ran; after one, the pipeline members are already null
// and this call does nothing more. The cipher contexts are owned here, and freeing a null context
// is harmless.
asproxy_data_adaptor::~asproxy_data_adaptor() {
  teardown_pipeline();
  EVP_CIPHER_CTX_free(encrypt_ctx_);
  EVP_CIPHER_CTX_free(_decrypt_ctx);
}

void* asproxy_data_adaptor::query_it(uint32_t iid, int version) {
  // The cast to the sink type comes before the conversion to void*, because with several base
  // classes the sink part may sit at another address than the object itself.
  if (iid == tqn::kIidMain && version == tqn::kIidMainVersion) return static_cast<tqn::async_socket_sink_it*>(this);
  return tqn::ref_count_t<tqn::null_lock>::query_it(iid, version);
}

Pelam::HRESULT asproxy_data_adaptor::QueryInterface(Pelam::REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == Pelam::IVideoInput::kIID || iid == Pelam::ITqnUnknown::kIID) {
    *ppv = static_cast<Pelam::IVideoInput*>(this);
    return PELAM_OK;
  }
  *ppv = nullptr;
  return PELAM_E_NOINTERFACE;
}

// Takes ownership of both contexts. Either may be null, which leaves that direction unencrypted.
// The receive path reads its context without a lock, so set them before data flows.
void asproxy_data_adaptor::set_crypto(EVP_CIPHER_CTX* encrypt, EVP_CIPHER_CTX* decrypt) {
  encrypt_ctx_ = encrypt;
  _decrypt_ctx = decrypt;
}

void asproxy_data_adaptor::on_connect(int result, tqn::async_socket_it* socket, tqn::thread_wrapper_t*) {
  if (result != 0 || !socket) return;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    {
      // The socket mutex nests inside the share-proxy lock, here and in close. Code that holds the
      // socket mutex must therefore not ask for the share-proxy lock, or two threads could block
      // each other.
      std::lock_guard<std::mutex> s(socket_mu_);
      socket_ = socket;
    }
    tqn::socket_ctx_t* remote = nullptr;
    if (socket->get_opt(tqn::sock_opt::remote_ctx, &remote) == 0 && remote) peer_ip = remote->format_numeric_addr();
  }
  // The share flag is set when the connection binds (a mere connection proves nothing).
  server_->on_connect(this);
}

void asproxy_data_adaptor::on_close(int, tqn::async_socket_it*) {
  // The server may drop its reference during on_close, so this one keeps the object alive until
  // the method returns.
  tqn::ref_auto_ptr<asproxy_data_adaptor> keep(this);
  ASP_DATA_LOG("asproxy_data_adaptor::on_close", "asproxy_data_adaptor::on_close");
  server_->on_close(this);
}

// Takes the socket out under the locks, then closes it with none held. From that moment send finds
// no socket and returns 9. A second call finds nothing to close and only requests another
// teardown, which has nothing left to release.
void asproxy_data_adaptor::close() {
  tqn::async_socket_ptr s;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    std::lock_guard<std::mutex> sg(socket_mu_);
    s = socket_;
    socket_.reset();
  }
  ASP_DATA_LOG("asproxy_data_adaptor::close", "asproxy_data_adaptor::close: %p", static_cast<void*>(s.get()));
  if (s) {
    // The sink is detached before the close, so that closing does not call back into this adaptor.
    s->set_sink(nullptr);
    s->close(0);
  }
  teardown_pipeline_on_owner();
}

// ---- receiving ----------------------------------------------------------------------------------

int asproxy_data_adaptor::on_data_indicate(tqn::msg_db_t* data, tqn::async_socket_it* socket, tqn::socket_ctx_t*) {
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    if (dead) return 0;
  }
  if (!data) return 2;
  if (!socket) return 25;
  // Dispatching can reach the server, which may let go of this connection; the extra reference
  // keeps the members valid until the end of the call.
  tqn::ref_auto_ptr<asproxy_data_adaptor> keep(this);
  // A message read from a socket is one block: read in place; a chain is gathered first.
  std::vector<uint8_t> gathered;
  const uint8_t* in = reinterpret_cast<const uint8_t*>(data->rd());
  size_t length = data->length();
  if (length != data->total_length()) {
    gathered = asp_bytes_of(data);
    in = gathered.data();
    length = gathered.size();
  }
  // Without a decrypt context the bytes are taken as plain text, with no padding to strip.
  if (!_decrypt_ctx) {
    dispatch(in, length);
    return 0;
  }
  // The sender pads each message to whole blocks, so any other length cannot be a complete message
  // and is dropped before it reaches the cipher.
  const int block = EVP_CIPHER_CTX_block_size(_decrypt_ctx);
  if (block <= 0 || length % static_cast<size_t>(block) != 0) {
    ASP_DATA_LOG("asproxy_data_adaptor::on_data_indicate",
                 "asproxy_data_adaptor::on_data_indicate 0 != (msg->length() %% EVP_CIPHER_CTX_block_size(_decrypt_ctx))");
    return 0;
  }
  // The cipher may write up to one block more than its input, hence the 16 spare bytes. The buffer
  // only grows and is reused from message to message.
  if (_decrypt_buffer.size() < length + 16) _decrypt_buffer.resize(length + 16);
  int n = 0;
  if (EVP_DecryptUpdate(_decrypt_ctx, _decrypt_buffer.data(), &n, in, static_cast<int>(length)) != 1) {
    ASP_DATA_LOG("asproxy_data_adaptor::on_data_indicate", "asproxy_data_adaptor::on_data_indicate EVP_DecryptUpdate failed!");
    return 0;
  }
  if (n < 1) {
    ASP_DATA_LOG("asproxy_data_adaptor::on_data_indicate", "asproxy_data_adaptor::on_data_indicate ptlen < 1");
    return 0;
  }
  // The last plain byte tells how many padding bytes to cut, as send writes them in the other
  // direction. With n = 32 and a last byte of 9, 23 bytes are dispatched.
  const int p = _decrypt_buffer[static_cast<size_t>(n) - 1];
  if (p > 16) {
    ASP_DATA_LOG("asproxy_data_adaptor::on_data_indicate",
                 "asproxy_data_adaptor::on_data_indicate padding byte larger than 16.  _decrypt_buffer[ptlen-1] = %d", p);
    return 0;
  }
  // At least the type byte must remain: n = 16 with a padding of 15 leaves one byte, while a
  // padding of 16 would leave none and is refused.
  if (p >= n) {
    ASP_DATA_LOG("asproxy_data_adaptor::on_data_indicate",
                 "asproxy_data_adaptor::on_data_indicate ptlen <= pt[ptlen-1].  ptlen = %d, _decrypt_buffer[ptlen-1] = %d",
                 n, p);
    return 0;
  }
  dispatch(_decrypt_buffer.data(), static_cast<size_t>(n - p));
  return 0;
}

// The first byte selects the handler and is not part of what the handler receives. Types 1 and 5
// share one path because both carry a QoS header; deliver_media separates them later.
void asproxy_data_adaptor::dispatch(const uint8_t* data, size_t length) {
  if (length < 1) return;
  const uint8_t type = data[0];
  const uint8_t* rest = data + 1;
  const size_t n = length - 1;
  switch (type) {
    case 0: on_process_bind(rest, n); break;
    case 1:
    case 5: on_process_media(type, rest, n); break;
    case 2: on_process_asrtcp(rest, n); break;
    case 3: on_process_ascursor(rest, n); break;
    case 6: on_process_audiortcp(rest, n); break;
    case 7: on_process_qossender(rest, n); break;
    default: break;  // 4 and 8 travel the other way; 9 and up are unknown
  }
}

void asproxy_data_adaptor::on_process_bind(const uint8_t* data, size_t length) {
  // The token ends at the first zero byte or at the end of the message, so it need not be
  // terminated.
  const std::string token(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length));
  ASP_DATA_LOG("asproxy_data_adaptor::on_process_bind", "asproxy_data_adaptor::on_process_bind %s, %u", token.c_str(),
               static_cast<unsigned>(length));
  bool bound = false;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    bound = binded != 0;
  }
  // A repeated bind is answered directly with type 0 and the value 1, and the server is not asked
  // again, so a pipeline in use is left as it is.
  if (bound) {
    ASP_DATA_LOG("asproxy_data_adaptor::on_process_bind", "asproxy_data_adaptor::on_process_bind true == _binded");
    const uint8_t reply[2] = {0, 1};
    send(reply, sizeof reply);
    return;
  }
  server_->on_bind(this, token);
}

// Strips the QoS header and lets the QoS receiver decide what may go on: the packet itself,
// held-back packets it now releases, or both. Media that arrives before the pipeline exists, or is
// shorter than the header, is dropped.
void asproxy_data_adaptor::on_process_media(uint8_t type, const uint8_t* data, size_t length) {
  if (!_p_qos_receiver || length < tqn::kQosPacketHeaderSize) return;
  const tqn::qos_packet_header_t h = tqn::qos_packet_header_t::load(data);
  const uint8_t* packet = data + tqn::kQosPacketHeaderSize;
  const size_t packet_length = length - tqn::kQosPacketHeaderSize;
  tqn::msg_db_t* m = asp_chain_of(packet, packet_length);
  if (!m) return;
  uint8_t drop = 0;
  uint32_t count = 0;
  tqn::msg_db_t** released = nullptr;
  const int r = _p_qos_receiver->on_media_packet(tqn::get_tick(), h, m, &drop, &count, &released,
                                                 static_cast<uint32_t>(packet_length));
  if (r == 0) {
    // A drop value of 255 keeps the current packet from being delivered now. Otherwise it goes
    // first, from the original buffer, followed by the released packets in the order the receiver
    // lists them.
    if (drop != 255) deliver_media(type, packet, packet_length);
    // The released packets are valid until the next call: copied out first.
    std::vector<std::vector<uint8_t>> later;
    for (uint32_t i = 0; released && i < count; ++i) later.push_back(asp_bytes_of(released[i]));
    for (const auto& b : later) deliver_media(type, b.data(), b.size());
  }
  m->release();
}

void asproxy_data_adaptor::deliver_media(uint8_t type, const uint8_t* data, size_t length) {
  if (type == 1) {
    if (_p_ds_rchl) _p_ds_rchl->ReceiveRtp(data, static_cast<uint32_t>(length), tqn::get_tick());
  } else if (_tivornplayback) {
    queue_audio(data, length);
  }
}

// Adds a copy of the packet for on_lack_of_data to collect. When the queue is over its limit the
// oldest packet goes, so a stalled player costs old sound rather than new.
void asproxy_data_adaptor::queue_audio(const uint8_t* data, size_t length) {
  bool log_drop = false;
  uint32_t dropped = 0;
  {
    std::lock_guard<std::mutex> g(asproxy::audio_lock());
    audio_queue_.push_back(audio_packet_t{std::vector<uint8_t>(data, data + length)});
    if (audio_queue_.size() > asproxy::kAudioQueueLimit) {
      audio_queue_.pop_front();
      ++audio_dropped_;
      const uint32_t now = tqn::get_tick();
      // Logs at most once in 1000 ms, with the running total of drops. Zero means that nothing was
      // logged yet, so a tick that happens to be 0 is stored as 1. The message is printed after
      // the lock is released.
      if (audio_drop_logged_ms_ == 0 || tqn::tick_diff(now, audio_drop_logged_ms_) >= 1000) {
        audio_drop_logged_ms_ = now ? now : 1;
        log_drop = true;
        dropped = audio_dropped_;
      }
    }
  }
  if (log_drop)
    ASP_DATA_LOG("asproxy_data_adaptor::queue_audio", "asproxy_data_adaptor::queue_audio queue full, dropped %u",
                 dropped);
}

void asproxy_data_adaptor::on_process_asrtcp(const uint8_t* data, size_t length) {
  ASP_DATA_LOG("asproxy_data_adaptor::on_process_asrtcp", "asproxy_data_adaptor::on_process_asrtcp %u",
               static_cast<unsigned>(length));
  if (_p_ds_sess) _p_ds_sess->ProcessRtcp(data, static_cast<uint32_t>(length));
  else ASP_DATA_LOG("asproxy_data_adaptor::on_process_asrtcp", "asproxy_data_adaptor::on_process_asrtcp !_p_ds_sess");
}

void asproxy_data_adaptor::on_process_ascursor(const uint8_t* data, size_t length) {
  ASP_DATA_LOG("asproxy_data_adaptor::on_process_ascursor", "asproxy_data_adaptor::on_process_ascursor %u",
               static_cast<unsigned>(length));
  if (_p_ds_rchl) _p_ds_rchl->ReceiveCursor(0, data, static_cast<uint32_t>(length), tqn::get_tick());
  else ASP_DATA_LOG("asproxy_data_adaptor::on_process_ascursor", "asproxy_data_adaptor::on_process_ascursor !_p_ds_rchl");
}

void asproxy_data_adaptor::on_process_audiortcp(const uint8_t* data, size_t length) {
  ASP_DATA_LOG("asproxy_data_adaptor::on_process_audiortcp", "asproxy_data_adaptor::on_process_audiortcp %u",
               static_cast<unsigned>(length));
  if (!_tivornplayback) {
    ASP_DATA_LOG("asproxy_data_adaptor::on_process_audiortcp",
                 "asproxy_data_adaptor::on_process_audiortcp !_tivornplayback");
    return;
  }
  asp_rtcp_splitter splitter(this);
  Pelam::RtcpSplitCompound(data, static_cast<uint32_t>(length), &splitter);
}

// Keeps the newest sender report, which ties an RTP timestamp to a wall-clock time. Packet types
// other than 200, the sender report, are ignored without a log line.
void asproxy_data_adaptor::on_process_rtcppacket(const uint8_t* packet, uint32_t length) {
  if (!Pelam::RtcpHasValidHeader(packet, length)) {
    ASP_DATA_LOG("asproxy_data_adaptor::on_process_rtcppacket",
                 "asproxy_data_adaptor::on_process_rtcppacket received a invalid RTCP packet.");
    return;
  }
  if (Pelam::RtcpGetPacketType(packet) != 200) return;
  // A sender report has 28 fixed bytes and 24 for each report block, so one block makes 52.
  // Reports with anything appended fail this test too.
  if (length != 28u + 24u * Pelam::RtcpGetCount(packet)) {
    ASP_DATA_LOG("asproxy_data_adaptor::on_process_rtcppacket",
                 "asproxy_data_adaptor::on_process_rtcppacket received a invalid RTCP SR packet.");
    return;
  }
  Pelam::RtcpSenderInfo info{};
  Pelam::RtcpReadSenderInfo(packet, &info);
  // The fields are replaced together under the audio lock, so the playback thread cannot pair the
  // RTP time of one report with the NTP time of another. The arrival time is kept for the first
  // report only, as the start of the 5000 ms wait in on_lack_of_data.
  std::lock_guard<std::mutex> g(asproxy::audio_lock());
  if (!sr_received_) first_sr_ms_ = tqn::get_tick();
  sr_rtp_ = info.rtp;
  sr_ntp_fraction_ = static_cast<uint32_t>(info.ntp);
  sr_ntp_seconds_ = static_cast<uint32_t>(info.ntp >> 32);
  sr_received_ = 1;
}

// A sender PDU can also free packets the QoS receiver was holding. They are copied before the PDU
// is released and delivered after it.
void asproxy_data_adaptor::on_process_qossender(const uint8_t* data, size_t length) {
  if (!_p_qos_receiver) {
    ASP_DATA_LOG("asproxy_data_adaptor::on_process_qossender", "asproxy_data_adaptor::on_process_qossender !_p_qos_receiver");
    return;
  }
  tqn::msg_db_t* m = asp_chain_of(data, length);
  if (!m) return;
  uint32_t count = 0;
  tqn::msg_db_t** released = nullptr;
  _p_qos_receiver->on_sender_pdu(tqn::get_tick(), m, &count, &released);
  std::vector<std::vector<uint8_t>> later;
  for (uint32_t i = 0; released && i < count; ++i) later.push_back(asp_bytes_of(released[i]));
  m->release();
  for (const auto& b : later) deliver_media(1, b.data(), b.size());
}

// ---- sending ----------------------------------------------------------------------------------

int asproxy_data_adaptor::send(const uint8_t* data, size_t length) {
  tqn::async_socket_ptr s;
  {
    // Not the share-proxy lock: a teardown holding it waits for the channel's packet task, which
    // sends recovery requests through here.
    std::lock_guard<std::mutex> g(socket_mu_);
    s = socket_;
  }
  if (!s) return 9;
  // Held over both encryption and sending. The cipher context carries its state from one message
  // to the next, so messages must leave in the order they were encrypted, and the shared buffer
  // must not be overwritten meanwhile.
  std::lock_guard<std::mutex> g(send_mu_);
  const uint8_t* out = data;
  size_t n = length;
  if (encrypt_ctx_) {
    // Padding is added by hand, since the cipher is only ever updated and never finalised. It is 1
    // to 16 bytes, each holding the count: 7 bytes become 16 with a padding of 9, and 16 become 32
    // with a padding of 16.
    const size_t padded = (length / 16 + 1) * 16;
    const uint8_t pad = static_cast<uint8_t>(padded - length);
    std::vector<uint8_t> plain(data, data + length);
    plain.resize(padded, pad);
    send_buffer_.resize(padded + 16);
    int len = 0;
    if (EVP_EncryptUpdate(encrypt_ctx_, send_buffer_.data(), &len, plain.data(), static_cast<int>(padded)) != 1) {
      ASP_DATA_LOG("asproxy_data_adaptor::send", "asproxy_data_adaptor::send EVP_EncryptUpdate failed!");
      return 999;
    }
    out = send_buffer_.data();
    n = static_cast<size_t>(len);
  }
  tqn::msg_db_t* m = asp_chain_of(out, n);
  if (!m) return 999;
  tqn::async_socket_param_t param;
  param.m_send_len = static_cast<uint32_t>(n);
  const int r = s->send(m, &param);
  m->release();
  return r;
}

// Prefixes the RTCP data with type 2. The result of send is not passed on, so the caller gets 0
// even when there is no socket.
Pelam::HRESULT asproxy_data_adaptor::SendRtcp(uint32_t, const uint8_t* data, uint32_t length, uint32_t, uint32_t) {
  std::vector<uint8_t> msg(1 + length);
  msg[0] = 2;
  if (length) std::memcpy(msg.data() + 1, data, length);
  send(msg.data(), msg.size());
  return 0;
}

Pelam::HRESULT asproxy_data_adaptor::RequestRecovery(uint8_t layer, uint16_t frame_number, uint16_t last_good,
                                                     bool has_last_good) {
  // Both frame numbers go high byte first: frame 0x1234 is sent as 0x12, 0x34. The last byte tells
  // the peer whether last_good means anything.
  const uint8_t msg[7] = {4,
                          layer,
                          static_cast<uint8_t>(frame_number >> 8),
                          static_cast<uint8_t>(frame_number),
                          static_cast<uint8_t>(last_good >> 8),
                          static_cast<uint8_t>(last_good),
                          static_cast<uint8_t>(has_last_good ? 1 : 0)};
  send(msg, sizeof msg);
  return 0;
}

// Takes over the caller's reference to the PDU: its bytes are copied behind a type byte of 8, then
// it is released whether or not the send works.
int asproxy_data_adaptor::send_qos_data(int, uint8_t, tqn::msg_db_t* pdu) {
  std::vector<uint8_t> msg(1, 8);
  const std::vector<uint8_t> b = asp_bytes_of(pdu);
  msg.insert(msg.end(), b.begin(), b.end());
  if (pdu) pdu->release();
  send(msg.data(), msg.size());
  return 0;
}

// ---- audio -------------------------------------------------------------------------------------

int asproxy_data_adaptor::on_rendering_data(int sample_rate, int channels, int bits, const void* pcm, int length) {
  // Decoded sound goes to the server only when it is not played locally.
  if (play_locally_ == 0) server_->deliver_audio(sample_rate, channels, bits, pcm, length);
  return 0;
}

// Called by the playback engine when it wants data. It first empties the audio queue into the
// engine, then uses the same call to decide on audio/video sync and to report the playout clock.
// Packets go in through InsertPacket, so the return value is -1 in every case.
int asproxy_data_adaptor::on_lack_of_data() {
  webrtc::ISimpleTivornPlayback* engine = _tivornplayback;
  if (!engine) return -1;
  for (;;) {
    audio_packet_t packet;
    uint8_t sr_received = 0;
    uint32_t sr_rtp = 0, sr_fraction = 0, sr_seconds = 0, first_sr = 0;
    {
      std::lock_guard<std::mutex> g(asproxy::audio_lock());
      if (audio_queue_.empty()) break;
      packet = std::move(audio_queue_.front());
      audio_queue_.pop_front();
      sr_received = sr_received_;
      sr_rtp = sr_rtp_;
      sr_fraction = sr_ntp_fraction_;
      sr_seconds = sr_ntp_seconds_;
      first_sr = first_sr_ms_;
    }
    const uint8_t* p = packet.bytes.data();
    const uint32_t n = static_cast<uint32_t>(packet.bytes.size());
    if (!Pelam::RtpIsValid(n, p)) continue;
    const uint32_t offset = Pelam::RtpGetPayloadOffset(p);
    // With the padding bit set, the last byte of an RTP packet gives the padding length. A packet
    // whose header and padding together exceed its size is skipped; the rest of the queue still
    // goes on.
    const uint32_t pad = Pelam::RtpGetPaddingBit(p) ? p[n - 1] : 0u;
    if (offset + pad > n) continue;
    const uint32_t rtp_ts = Pelam::RtpGetTimestamp(p);
    const int pt = Pelam::RtpGetPayloadType(p);
    int64_t capture = 0;
    if (sr_received) {
      // Sync work starts only once more than 5000 ms have passed since the first sender report.
      // Until then packets are still played, but everything after the loop is skipped.
      if (!sync_ready_ && tqn::tick_diff(tqn::get_tick(), first_sr) > 5000) sync_ready_ = 1;
      const uint64_t x = static_cast<uint64_t>(sr_seconds) << 32 | sr_fraction;
      // Turns the 32.32 fixed-point time into milliseconds with shifts, as 1024 - 16 - 8 = 1000.
      // For 1.5 s, x is 0x180000000 and the terms are 1536 - 24 - 12 = 1500.
      const int64_t ntp_ms = static_cast<int64_t>((x >> 22) - (x >> 28) - (x >> 29));
      // The unsigned subtraction survives a wrap of the RTP clock: 0x10 - 0xFFFFFFF0 gives 32. A
      // packet older than the report gives a negative offset. Before any report, capture stays 0.
      engine->ToMilliseconds(ntp_ms, static_cast<int>(rtp_ts - sr_rtp), pt, &capture);
    }
    const int r = engine->InsertPacket(Pelam::RtpGetSequence(p), capture, pt, p + offset, n - offset - pad, 0);
    if (r < 0)
      ASP_DATA_LOG("asproxy_data_adaptor::on_lack_of_data",
                   "asproxy_data_adaptor::on_lack_of_data _tivornplayback->ReceivedRTPPacket failed! rt = %d", r);
  }
  if (!sync_ready_) return -1;
  const uint32_t now = tqn::get_tick();
  uint32_t active = 0;
  engine->IsAudioActive(&active);
  // First pass: zero marks that no activity was timed yet. The channel is told the current sync
  // setting here, so both sides start out agreeing.
  if (last_active_audio_ms_ == 0) {
    last_active_audio_ms_ = now;
    active_audio_segments_ = 3;
    if (_p_ds_rchl) _p_ds_rchl->SetAvSyncDisabled(av_sync_disabled_);
  }
  const uint32_t since = tqn::tick_diff(now, last_active_audio_ms_);
  // Counts stretches of sound. While audio is active, each step of more than 300 ms adds one and
  // restarts the timer; more than 700 ms without a step, found while silent, sets the count back
  // to zero. Shorter pauses keep the count.
  if (!active) {
    if (active_audio_segments_ != 0 && since > 700) {
      active_audio_segments_ = 0;
      ASP_DATA_LOG("asproxy_data_adaptor::on_lack_of_data",
                   "asproxy_data_adaptor::on_lack_of_data reset active audio segement as no active audio for at least "
                   "400ms, interval=%u, now_time=%u, last_active_audio_start_time=%u ",
                   since, now, last_active_audio_ms_);
    }
  } else if (since > 300) {
    ASP_DATA_LOG("asproxy_data_adaptor::on_lack_of_data",
                 "asproxy_data_adaptor::on_lack_of_data  detect a new active audio segment, interval = %u, "
                 "now_time=%u, last_active_audio_start_time=%u ",
                 since, now, last_active_audio_ms_);
    ++active_audio_segments_;
    last_active_audio_ms_ = now;
  }
  // Measured again because the branch above may just have moved the start time; reusing the
  // earlier value could switch sync off at the moment sound returns.
  const uint32_t idle = tqn::tick_diff(now, last_active_audio_ms_);
  if (av_sync_disabled_ == 0 && idle > 3000) {
    av_sync_disabled_ = 1;
    if (_p_ds_rchl) _p_ds_rchl->SetAvSyncDisabled(1);
    ASP_DATA_LOG("asproxy_data_adaptor::on_lack_of_data",
                 "asproxy_data_adaptor::on_lack_of_data disable av sync, as no active audio for 5s, interval=%u, "
                 "now_time=%u, last_active_audio_start_time=%u ",
                 idle, now, last_active_audio_ms_);
  } else if (av_sync_disabled_ == 1 && active_audio_segments_ > 5) {
    ASP_DATA_LOG("asproxy_data_adaptor::on_lack_of_data",
                 "asproxy_data_adaptor::on_lack_of_data enable av sync, as there is %u continue audio active segment!",
                 active_audio_segments_);
    av_sync_disabled_ = 0;
    if (_p_ds_rchl) _p_ds_rchl->SetAvSyncDisabled(0);
  }
  uint64_t position = static_cast<uint64_t>(-1);
  // The video side follows this clock, so it is left untouched when the engine has no playout
  // position to give.
  if (engine->GetPlayoutTimestamp64(&position) >= 0 && _p_ds_rchl) {
    const uint64_t ntp = asp_ms_to_ntp(position);
    _p_ds_rchl->SetAudioClock(static_cast<uint32_t>(ntp), static_cast<uint32_t>(ntp >> 32));
  }
  return -1;
}

size_t asproxy_data_adaptor::audio_queue_length() {
  std::lock_guard<std::mutex> g(asproxy::audio_lock());
  return audio_queue_.size();
}

void asproxy_data_adaptor::set_playout_device(int32_t index) {
  if (_tivornplayback) _tivornplayback->SetPlayoutDevice(index);
}

// ---- the pipeline ----------------------------------------------------------------------------

bool asproxy_data_adaptor::has_pipeline() {
  return _p_qos_receiver || _p_ds_sess || _p_ds_rchl || converter_ || deliver_adaptor_ || tee_input_ ||
         _tivornplayback;
}

// Links the receive channel to the converter, the deliver adaptor and then this object, whose
// Receive feeds the tee. Each step runs only if those before it worked, and each part is stored as
// soon as it exists, so that the teardown at the end can release whatever was made. A second call
// with a pipeline present changes nothing.
bool asproxy_data_adaptor::build_pipeline(uint8_t share_audio, uint8_t play_locally) {
  if (has_pipeline()) return true;
  Pelam::GContent* root = Pelam::GetContent(0);
  // The engine stays started while a pipeline holds its nodes.
  if (!root || root->Init() != PELAM_OK) return false;
  // Remembers that Init succeeded, so that teardown calls Uninit exactly once for it.
  engine_started_ = true;
  bool ok = tqn::create_qos_receiver(this, &_p_qos_receiver) == 0 && _p_qos_receiver;
  Pelam::ITqnUnknown* session = nullptr;
  ok = ok && root->CreateDSSession(static_cast<Pelam::IRtpTransport*>(this), &session) == PELAM_OK && session;
  if (session) {
    if (session->QueryInterface(Pelam::IDSSession::kIID, reinterpret_cast<void**>(&_p_ds_sess)) != PELAM_OK)
      _p_ds_sess = nullptr;
    // The queried interface holds its own reference, so the one from creation is dropped whether
    // or not the query worked.
    session->Release();
    ok = ok && _p_ds_sess;
  }
  ok = ok && _p_ds_sess->CreateRecvChannel(asproxy::kAsDataSsrc, 0, this, &_p_ds_rchl) == PELAM_OK && _p_ds_rchl;
  ok = ok && _p_ds_rchl->SetFec(2, 110) == PELAM_OK;
  ok = ok && root->CreateASData2VideoFrameConverter(nullptr, nullptr, &converter_) == PELAM_OK && converter_;
  ok = ok && root->CreateVideoDeliverAdaptor(&deliver_adaptor_) == PELAM_OK && deliver_adaptor_;
  if (ok) {
    Pelam::ITqnUnknown* tee = nullptr;
    ok = root->CreateVideoTee(&tee) == PELAM_OK && tee;
    if (tee) {
      Pelam::IVideoInput* input = nullptr;
      if (tee->QueryInterface(Pelam::IVideoInput::kIID, reinterpret_cast<void**>(&input)) != PELAM_OK)
        input = nullptr;
      tee->Release();
      // Receive and attach_render read this pointer on other threads, so it is set under the tee
      // mutex.
      std::lock_guard<std::mutex> g(tee_mu_);
      tee_input_ = input;
      ok = ok && input;
    }
  }
  Pelam::GHelper* helper = root->GetHelper();
  ok = ok && helper && helper->ConnectAS(_p_ds_rchl, converter_) == PELAM_OK &&
       helper->ConnectVideo(converter_, deliver_adaptor_) == PELAM_OK &&
       helper->ConnectVideo(deliver_adaptor_, static_cast<Pelam::IVideoInput*>(this)) == PELAM_OK;
  if (ok && share_audio) {
    play_locally_ = play_locally;
    webrtc::create_tivorn_fn create;
    {
      std::lock_guard<std::mutex> g(asp_playout_factory_lock());
      create = asp_create_playout;
    }
    webrtc::ISimpleTivornPlayback* engine = nullptr;
    create(&engine);
    ok = engine != nullptr;
    if (engine) {
      // Stored before Init, so that a failure in any of the calls below still gets the engine
      // destroyed. An output device is selected only when the server has one chosen and the sound
      // is played locally.
      _tivornplayback = engine;
      int32_t device = -2;
      const bool chosen = server_->audio_device(&device);
      ok = engine->Init(this, play_locally == 0) == 0 && engine->SetMode(1) == 0 &&
           engine->SetDelayRange(300, 1000) == 0 && (!chosen || play_locally == 0 || engine->SetPlayoutDevice(device) == 0) &&
           engine->StartPlayout() == 0;
    }
  }
  if (!ok) {
    ASP_DATA_LOG("asproxy_data_adaptor::build_pipeline", "asproxy_data_adaptor::build_pipeline failed");
    teardown_pipeline();
  }
  return ok;
}

// Releases everything in an order that matters, and may be called again or on a half-built
// pipeline, as each member is tested and then cleared.
void asproxy_data_adaptor::teardown_pipeline() {
  if (_tivornplayback) {
    webrtc::destroy_tivorn_fn destroy;
    {
      std::lock_guard<std::mutex> g(asp_playout_factory_lock());
      destroy = asp_destroy_playout;
    }
    // The playback engine goes first, because its callback uses the receive channel and the audio
    // queue that are released next. The audio lock is not held here, since that callback takes it
    // too.
    _tivornplayback->StopPlayout();
    _tivornplayback->Terminate();
    destroy(_tivornplayback);
    _tivornplayback = nullptr;
  }
  {
    std::lock_guard<std::mutex> g(asproxy::audio_lock());
    audio_queue_.clear();
  }
  if (_p_ds_rchl) _p_ds_rchl->Release();
  _p_ds_rchl = nullptr;
  if (_p_ds_sess) _p_ds_sess->Release();
  _p_ds_sess = nullptr;
  if (converter_) converter_->Release();
  converter_ = nullptr;
  if (deliver_adaptor_) deliver_adaptor_->Release();
  deliver_adaptor_ = nullptr;
  Pelam::IVideoInput* tee = nullptr;
  {
    // The pointer is cleared under the mutex, but released outside it. A Receive already under way
    // has its own reference and can finish with the tee.
    std::lock_guard<std::mutex> g(tee_mu_);
    tee = tee_input_;
    tee_input_ = nullptr;
  }
  if (tee) tee->Release();
  if (_p_qos_receiver) tqn::destroy_qos_receiver(_p_qos_receiver);
  _p_qos_receiver = nullptr;
  // Uninit comes last, after the nodes created from the engine have been released.
  if (engine_started_) {
    engine_started_ = false;
    if (Pelam::GContent* root = Pelam::GetContent(0)) root->Uninit();
  }
}

void asproxy_data_adaptor::teardown_pipeline_on_owner() {
  tqn::ref_auto_ptr<asproxy_data_adaptor> keep(this);
  // Under the share-proxy lock, as the render and device calls of other threads are.
  server_->run_on_server_thread([keep] {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    keep->teardown_pipeline();
  });
}

void asproxy_data_adaptor::attach_render(Pelam::IVideoInput* render) {
  // The mutex is held across the connect, so a teardown cannot release the tee halfway. Without a
  // tee the render is not connected, and the failure shows only in the log.
  std::lock_guard<std::mutex> g(tee_mu_);
  Pelam::HRESULT r = PELAM_E_FAIL;
  if (tee_input_) {
    Pelam::GContent* root = Pelam::GetContent(0);
    Pelam::GHelper* helper = root ? root->GetHelper() : nullptr;
    r = helper ? helper->ConnectVideo(tee_input_, render) : PELAM_E_FAIL;
  }
  ASP_DATA_LOG("asproxy_data_adaptor::attach_render", "as proxy attach render: %p, %p, %d", static_cast<void*>(render),
               static_cast<void*>(tee_input_), static_cast<int>(r));
}

void asproxy_data_adaptor::detach_render(Pelam::IVideoInput* render) {
  std::lock_guard<std::mutex> g(tee_mu_);
  if (tee_input_) {
    Pelam::GContent* root = Pelam::GetContent(0);
    if (Pelam::GHelper* helper = root ? root->GetHelper() : nullptr) helper->DisconnectVideo(tee_input_, render);
  }
  ASP_DATA_LOG("asproxy_data_adaptor::detach_render", "as proxy detach render: %p, %p", static_cast<void*>(render),
               static_cast<void*>(tee_input_));
}

// Takes each decoded picture from the deliver adaptor. The tee gets a reference under the mutex
// and is called without it, so a slow render does not block attaching, detaching or teardown.
Pelam::HRESULT asproxy_data_adaptor::Receive(Pelam::IVideoFrame* frame, uint32_t time_ms,
                                             const Pelam::VideoFrameExtraInfo* extra) {
  Pelam::IVideoInput* tee = nullptr;
  {
    std::lock_guard<std::mutex> g(tee_mu_);
    tee = tee_input_;
    if (tee) tee->AddRef();
  }
  if (tee) {
    tee->Receive(frame, time_ms, extra);
    tee->Release();
  }
  // No share-proxy lock here: a teardown under it may wait for this (decoding) thread.
  if (first_picture_posted_.exchange(1) == 0) server_->asproxy_data_ready();
  return PELAM_OK;
}
