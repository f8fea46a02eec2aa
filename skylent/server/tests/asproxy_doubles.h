// Recording doubles of the desktop-share session and receive channel (installed as the root's
// session creator), of the playout engine and of the server's event sink, for the share-proxy
// tests. Every call is appended to one log, in order.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "liveplay/liveplay_data.h"
#include "media/share/ds_session.h"
#include "skylent/server/server_base.h"
#include "tivornplayback/tivornplayback.h"
#include "tp/async_socket.h"
#include "util/msg_db.h"

namespace asproxy_test {

inline std::mutex g_mu;
inline std::vector<std::string> g_log;
inline std::atomic<int> g_live{0};
// The step that fails next ("session", "channel", "fec", "engine"), empty for none.
inline std::string g_fail;
// When set, the channel double copies each RTP packet into g_rtp_copy instead of logging it:
// the benchmark's stand-in for a channel that takes the packet.
inline bool g_copy_rtp = false;
inline std::vector<uint8_t> g_rtp_copy;

inline void note(const std::string& line) {
  std::lock_guard<std::mutex> g(g_mu);
  g_log.push_back(line);
}
inline std::vector<std::string> log_copy() {
  std::lock_guard<std::mutex> g(g_mu);
  return g_log;
}
inline size_t log_count(const std::string& prefix) {
  size_t n = 0;
  for (const std::string& l : log_copy())
    if (l.rfind(prefix, 0) == 0) ++n;
  return n;
}
inline void reset_log() {
  std::lock_guard<std::mutex> g(g_mu);
  g_log.clear();
}

template <class Base>
class counted : public Base {
 public:
  counted() { ++g_live; }
  virtual ~counted() { --g_live; }
  uint32_t AddRef() override { return ++ref_; }
  uint32_t Release() override {
    const uint32_t r = --ref_;
    if (r == 0) delete this;
    return r;
  }

 private:
  std::atomic<uint32_t> ref_{1};
};

class channel_double final : public counted<Pelam::IDSRecvChannel> {
 public:
  ~channel_double() override {
    if (consumer_) consumer_->Release();
    note("channel.release");
  }
  Pelam::HRESULT QueryInterface(Pelam::REFIID iid, void** ppv) override {
    if (!ppv) return PELAM_E_POINTER;
    if (iid == Pelam::IDSRecvChannel::kIID || iid == Pelam::IASOutput::kIID || iid == Pelam::ITqnUnknown::kIID) {
      *ppv = static_cast<Pelam::IDSRecvChannel*>(this);
      AddRef();
      return PELAM_OK;
    }
    *ppv = nullptr;
    return PELAM_E_NOINTERFACE;
  }
  Pelam::HRESULT Connect(Pelam::IASInput* c) override {
    if (consumer_) return PELAM_E_ALREADY_CONNECTED;
    consumer_ = c;
    if (c) c->AddRef();
    note("channel.connect");
    return PELAM_OK;
  }
  Pelam::HRESULT Disconnect() override {
    if (consumer_) consumer_->Release();
    consumer_ = nullptr;
    return PELAM_OK;
  }
  Pelam::HRESULT GetConnected(Pelam::IASInput** c) override {
    if (!c) return PELAM_E_POINTER;
    *c = consumer_;
    if (consumer_) consumer_->AddRef();
    return PELAM_OK;
  }
  Pelam::HRESULT ReceiveRtp(const uint8_t* d, uint32_t n, uint32_t) override {
    if (g_copy_rtp) {
      g_rtp_copy.assign(d, d + n);
      return PELAM_OK;
    }
    const unsigned seq = n >= 4 ? (d[2] << 8 | d[3]) : 0;
    note("rtp " + std::to_string(n) + " " + std::to_string(seq));
    return PELAM_OK;
  }
  Pelam::HRESULT ReceiveCursor(uint32_t flag, const uint8_t*, uint32_t n, uint32_t) override {
    note("cursor " + std::to_string(flag) + " " + std::to_string(n));
    return PELAM_OK;
  }
  Pelam::HRESULT SetAudioClock(uint32_t lo, uint32_t hi) override {
    note("clock " + std::to_string(static_cast<uint64_t>(hi) << 32 | lo));
    return PELAM_OK;
  }
  Pelam::HRESULT SetAvSyncDisabled(uint8_t d) override {
    note("avsync " + std::to_string(d));
    return PELAM_OK;
  }
  Pelam::HRESULT SetEncryptionFilter(Pelam::IBitstreamEncryptionFilter*) override { return PELAM_OK; }
  Pelam::HRESULT SetFec(uint32_t mode, uint8_t pt) override {
    note("channel.fec " + std::to_string(mode) + " " + std::to_string(pt));
    return g_fail == "fec" ? PELAM_E_FAIL : PELAM_OK;
  }
  Pelam::HRESULT GetFec(uint32_t*, uint8_t*) override { return PELAM_OK; }
  Pelam::HRESULT RequestRefresh() override { return PELAM_OK; }

  Pelam::IDSRecvChannelObserver_RealTime* observer = nullptr;

 private:
  Pelam::IASInput* consumer_ = nullptr;
};

inline channel_double* g_channel = nullptr;

class session_double final : public counted<Pelam::IDSSession> {
 public:
  ~session_double() override { note("session.release"); }
  Pelam::HRESULT QueryInterface(Pelam::REFIID iid, void** ppv) override {
    if (!ppv) return PELAM_E_POINTER;
    if (iid == Pelam::IDSSession::kIID || iid == Pelam::ITqnUnknown::kIID) {
      *ppv = static_cast<Pelam::IDSSession*>(this);
      AddRef();
      return PELAM_OK;
    }
    *ppv = nullptr;
    return PELAM_E_NOINTERFACE;
  }
  Pelam::HRESULT CreateRecvChannel(uint32_t ssrc, uint32_t mode, Pelam::IDSRecvChannelObserver_RealTime* observer,
                                   Pelam::IDSRecvChannel** out) override {
    note("channel.create " + std::to_string(ssrc) + " " + std::to_string(mode));
    if (g_fail == "channel") return PELAM_E_FAIL;
    auto* c = new channel_double();
    c->observer = observer;
    g_channel = c;
    *out = c;
    return PELAM_OK;
  }
  Pelam::HRESULT CreateSendChannel(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, Pelam::ITqnUnknown**) override {
    return PELAM_E_NOTIMPL;
  }
  Pelam::HRESULT ProcessRtcp(const uint8_t*, uint32_t n) override {
    note("rtcp " + std::to_string(n));
    return PELAM_OK;
  }
  Pelam::IRtpTransport* transport = nullptr;
};

inline Pelam::HRESULT create_session(Pelam::IRtpTransport* transport, Pelam::ITqnUnknown** out) {
  note("session.create");
  if (g_fail == "session") return PELAM_E_FAIL;
  auto* s = new session_double();
  s->transport = transport;
  *out = s;
  return PELAM_OK;
}

// A socket that takes nothing: the data and command front ends only need one to be given.
class null_socket final : public tqn::async_socket_it {
 public:
  void* query_it(uint32_t, int) override { return nullptr; }
  int add_ref() override { return 1; }
  int release() override { return 1; }
  int count() override { return 1; }
  void delete_this() override {}
  int connect(tqn::socket_ctx_t*, tqn::async_socket_sink_it*, unsigned, tqn::proxy_ctx_t*) override { return 999; }
  int listen(tqn::async_socket_sink_it*, int) override { return 999; }
  int send_post(tqn::msg_db_t*, tqn::postpone_it* p, tqn::async_socket_param_t*) override {
    if (p) p->dispose();
    return 0;
  }
  int close(int) override { return 0; }
  int set_opt(int, void*) override { return 999; }
  int get_opt(int, void*) override { return 999; }
  void set_sink(tqn::async_socket_sink_it*) override {}
  tqn::async_socket_sink_it* get_sink() override { return nullptr; }
};

// The server's event sink.
class event_sink final : public sk_server_sink {
 public:
  int32_t on_server_msg(int32_t id, int32_t type, void*, int32_t) override {
    note("event " + std::to_string(id) + " " + std::to_string(type));
    return 0;
  }
};

// A playout engine that records its calls; its activity, position and answers are set by the
// test.
class engine_double final : public webrtc::ISimpleTivornPlayback {
 public:
  int Init(webrtc::IDataSink* s, bool silent) override {
    sink = s;
    note(std::string("engine.init ") + (silent ? "1" : "0"));
    return g_fail == "engine" ? -1 : 0;
  }
  int Terminate() override {
    note("engine.terminate");
    return 0;
  }
  int ReceivedRTPPacket(int, int, int, const void*, int, int) override { return 0; }
  int InsertPacket(int seq, int64_t ts, int pt, const void*, unsigned len, int) override {
    note("insert " + std::to_string(seq) + " " + std::to_string(ts) + " " + std::to_string(pt) + " " +
         std::to_string(len));
    return 0;
  }
  int GetPlayoutTimestamp(int*) override { return -1; }
  int GetPlayoutTimestamp64(uint64_t* t) override {
    if (position < 0) return -1;
    *t = static_cast<uint64_t>(position);
    return 0;
  }
  int GetOutputLevel(int*) override { return 0; }
  int RegisterCodec(const webrtc::tivorn_codec_t*) override { return 0; }
  int DeRegisterCodec(const webrtc::tivorn_codec_t*) override { return 0; }
  int SetPlayoutDevice(int index) override {
    note("engine.device " + std::to_string(index));
    return 0;
  }
  int StartPlayout() override {
    note("engine.start");
    return 0;
  }
  int StopPlayout() override {
    note("engine.stop");
    return 0;
  }
  int SetReceiveCodec(int, int, int) override { return 0; }
  int Reset() override { return 0; }
  int SetVolume(int) override { return 0; }
  int GetVolume(int*) override { return 0; }
  int ConvertToPcm16(const void*, int, int16_t*, int, unsigned, int) override { return 0; }
  int SetStartSequence(int) override { return 0; }
  int ToMilliseconds(int64_t base, int diff, int pt, int64_t* out) override {
    note("tomillis " + std::to_string(base) + " " + std::to_string(diff) + " " + std::to_string(pt));
    *out = base + diff / 48;
    return 0;
  }
  int SetDelayRange(int a, int b) override {
    note("engine.delay " + std::to_string(a) + " " + std::to_string(b));
    return 0;
  }
  int SetMode(int m) override {
    note("engine.mode " + std::to_string(m));
    return 0;
  }
  void Destroy(int) override {}
  int GetReceiveCodec(int, int*, unsigned*) override { return -1; }
  int IsAudioActive(uint32_t* a) override {
    *a = active;
    return 0;
  }

  webrtc::IDataSink* sink = nullptr;
  uint32_t active = 0;
  int64_t position = -1;
};

inline engine_double* g_engine = nullptr;
inline int create_engine(webrtc::ISimpleTivornPlayback** out) {
  note("engine.create");
  g_engine = new engine_double();
  *out = g_engine;
  return 0;
}
inline int destroy_engine(webrtc::ISimpleTivornPlayback* e) {
  note("engine.destroy");
  if (e == g_engine) g_engine = nullptr;
  delete static_cast<engine_double*>(e);
  return 0;
}

}  // namespace asproxy_test
