// The video sessions fed with real RTCP compounds, with recording doubles of the transport and
// the channels, on the fake clock; what they send is read back with the RTCP walker.
#include "media/nodes/video_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "media/engine/content.h"
#include "media/engine/engine_services.h"
#include "media/engine/rtp_time.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace {

// Compound RTCP as a peer sends it, written with the packet writers.
using Bytes = std::vector<uint8_t>;

// A 28-byte buffer fits the packet exactly: 8 bytes of header and SSRC plus 20 of sender
// information. With null blocks and a count of 0, nothing follows them, so reports can be joined
// end to end.
Bytes SenderReport(uint32_t ssrc, const RtcpSenderInfo& info) {
  Bytes b(28);
  uint32_t size = 0;
  EXPECT_TRUE(RtcpWriteSR(ssrc, &size, b.data(), uint32_t(b.size()), &info, nullptr, 0));
  return b;
}
// The packet is 12 bytes of header and two SSRCs followed by the feedback words: words = 2 gives 8
// bytes of filler and 20 in total, words = 0 gives a bare 12-byte packet. The buffer is sized from
// the same figure, so no unused tail could be taken for another packet.
Bytes Feedback(uint8_t type, uint8_t format, uint32_t sender, uint32_t media, uint32_t words) {
  Bytes fci(4 * words, 0x11);
  Bytes b(12 + fci.size());
  uint32_t size = 0;
  EXPECT_TRUE(RtcpWriteFeedback(b.data(), &size, uint32_t(b.size()), type, format, sender, media, fci.data(),
                                uint32_t(fci.size()), 0));
  return b;
}
// A PLI has no feedback words, so the common 12 bytes are the whole packet. The media argument
// names the stream that should produce the key frame; sender is the one asking.
Bytes Pli(uint32_t sender, uint32_t media) {
  Bytes b(12);
  uint32_t size = 0;
  EXPECT_TRUE(RtcpWritePli(b.data(), &size, 12, sender, media, 0));
  return b;
}
// A full intra request (payload type 192) has no writer: its 8 bytes by hand.
Bytes Fir(uint32_t ssrc) { return {0x80, 192, 0, 1, uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc)}; }
// Joins the packets with nothing between them. A walker finds the next packet through the length
// field in the header, so a packet whose buffer were larger than its stated length would break the
// walk of those after it.
Bytes Compound(std::initializer_list<Bytes> packets) {
  Bytes all;
  for (const Bytes& p : packets) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// What a sent report holds, read back with the walker.
struct Written {
  // True for a sender report, false for a receiver report. In the second case info stays zeroed
  // and carries no meaning.
  bool sr = false;
  uint32_t ssrc = 0;
  RtcpSenderInfo info{};
  std::vector<RtcpReportBlock> blocks;
};
// Collects sender and receiver reports in the order in which the walker meets them and ignores the
// other packet kinds.
class ReportReader final : public IRtcpProcessCallback {
 public:
  void OnSenderReport(uint32_t ssrc, const RtcpSenderInfo* info, const RtcpReportBlock* blocks,
                      uint32_t count) override {
    // The blocks are copied into a vector because seen is read after the walk has ended, when the
    // packet bytes they came from may be gone.
    seen.push_back({true, ssrc, *info, std::vector<RtcpReportBlock>(blocks, blocks + count)});
  }
  void OnReceiverReport(uint32_t ssrc, const RtcpReportBlock* blocks, uint32_t count) override {
    seen.push_back({false, ssrc, {}, std::vector<RtcpReportBlock>(blocks, blocks + count)});
  }
  void OnUnused() override {}
  void OnBye(const uint32_t*, uint32_t, const char*) override {}
  void OnApp(uint32_t, uint8_t, const uint8_t*, const uint8_t*, uint32_t) override {}
  void OnFir(uint32_t) override {}
  void OnNack(uint32_t, uint32_t, const uint32_t*, uint32_t) override {}
  void OnPli(uint32_t, uint32_t) override {}
  void OnPsfbList(uint32_t, uint32_t, const uint32_t*, uint32_t) override {}
  std::vector<Written> seen;
};

// Stands in for the network. RTP is merely counted, while RTCP is kept byte for byte so that tests
// can check both the call's arguments and the packet's content. Sending may happen on several
// threads at once, hence the atomic counter and the mutex.
class RecordingTransport final : public IRtpTransport {
 public:
  struct Sent {
    uint32_t stream, length, w1, w2;
    uint8_t type;
    Bytes bytes;
  };
  HRESULT SendRtp(uint32_t, const uint8_t*, uint32_t) override {
    rtp.fetch_add(1);
    return PELAM_OK;
  }
  HRESULT SendRtcp(uint32_t stream, const uint8_t* data, uint32_t length, uint32_t w1, uint32_t w2) override {
    std::lock_guard<std::mutex> g(mu);
    // Byte 1 of an RTCP packet is its payload type, 200 for a sender report and 201 for a receiver
    // report, so the data must be at least two bytes long. The bytes are copied because the record
    // outlives the call.
    sent.push_back({stream, length, w1, w2, data[1], Bytes(data, data + length)});
    return PELAM_OK;
  }
  // Returns a copy taken under the lock, so a caller can walk the records while other threads go
  // on sending. A later call may therefore return more entries than an earlier one.
  std::vector<Sent> Sent_() {
    std::lock_guard<std::mutex> g(mu);
    return sent;
  }
  // Every report sent so far, read back.
  std::vector<Written> Writes() {
    // The reader is fed one recorded packet after another, so seen holds the reports in sending
    // order. The list being walked is a private copy, and the mutex is not held during parsing.
    ReportReader reader;
    for (const Sent& s : Sent_()) RtcpProcessCompound(s.bytes.data(), uint32_t(s.bytes.size()), &reader);
    return reader.seen;
  }
  std::atomic<int> rtp{0};

 private:
  std::mutex mu;
  std::vector<Sent> sent;
};

// ---- second-generation channel doubles ----

// What the session hands out and what it talks to are two sides of one object.
class Recv2 final : public CTqnUnknown, public IVideoRecvChannel2, public IVideoRecvChannel2Obj {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CTqnUnknown::QueryInterface(iid, ppv); }
  // Registration happens in the constructor and removal in the destructor, so the session's entry
  // for the SSRC follows the object's lifetime. The session pointer is plain and holds no
  // reference: the session must still exist when the last reference to the channel goes.
  Recv2(uint32_t ssrc, IVideoSession2Obj* session) : ssrc_(ssrc), session_(session) {
    session_->AddRecvChannel(ssrc_, this);
  }
  ~Recv2() override { session_->RemoveRecvChannel(ssrc_); }
  HRESULT Connect(IVideoInput*) override { return PELAM_E_NOTIMPL; }
  HRESULT Disconnect() override { return PELAM_E_NOTIMPL; }
  HRESULT GetConnected(IVideoInput**) override { return PELAM_E_NOTIMPL; }
  HRESULT ReceiveRtp(const uint8_t*, uint32_t, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetTimeBase(uint32_t, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT GetStats(uint32_t*, uint32_t*, uint64_t*, uint32_t*) override { return PELAM_E_NOTIMPL; }
  bool GetReceiverReport(RtcpReportBlock* block) override {
    // Answering false models a channel with nothing to report; the session must then leave its
    // block out of the packet.
    if (!accepts) return false;
    block->ssrc = ssrc_;
    block->lost = 1;
    block->highestSeq = 2;
    block->jitter = 3;
    block->lsr = 0xDEAD;  // the session writes these
    block->dlsr = 0xBEEF;
    return true;
  }
  // Records what the session forwards from a peer's sender report. The two values are stored
  // separately, so a reader on another thread could see the new ntp beside the old rtp.
  void OnSenderReport(uint64_t ntp, uint32_t rtp) override {
    lastNtp = ntp;
    lastRtp = rtp;
  }
  // Keeps the NTP time the session passes in, so that a test can compare it with the clock's time
  // at creation.
  void Start(uint64_t ntpNow) override { started = ntpNow; }

  // The switches and records are atomic because the session may be driven from other threads than
  // the one that sets or reads them.
  std::atomic<bool> accepts{true};
  std::atomic<uint64_t> lastNtp{0}, started{0};
  std::atomic<uint32_t> lastRtp{0};

 private:
  uint32_t ssrc_;
  IVideoSession2Obj* session_;
};

// The creator's operations are not the session's business: every one answers "not here".
class Send2 final : public CTqnUnknown, public IVideoSendChannel2, public IVideoSendChannel2Obj {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CTqnUnknown::QueryInterface(iid, ppv); }
  HRESULT Receive(IVideoFrame*, uint32_t, const VideoFrameExtraInfo*) override { return PELAM_E_NOTIMPL; }
  HRESULT SetNtpReference(uint32_t, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT ForceKeyFrame() override { return PELAM_E_NOTIMPL; }
  HRESULT SetCapabilities(const H241Capabilities*) override { return PELAM_E_NOTIMPL; }
  HRESULT SetContentRateOption(uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetVideo1080Allowed(uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetCapabilityFlags(uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetContentSizeOption(uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetContentMotion(uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetMaxBitrate(uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetCpuReport(const CpuReport*) override { return PELAM_E_NOTIMPL; }
  HRESULT GetCurrentEncoding(uint32_t*, uint32_t*, float*, uint32_t*) override { return PELAM_E_NOTIMPL; }
  // The session has one place for a send channel, filled here and emptied in the destructor. As
  // with Recv2, the session must outlive this object.
  Send2(uint32_t ssrc, IVideoSession2Obj* session) : ssrc_(ssrc), session_(session) { session_->SetSendChannel(this); }
  ~Send2() override { session_->ClearSendChannel(); }
  uint32_t GetSsrc() override { return ssrc_; }
  // The fixed values are easy to recognise in a report that was sent. Answering false makes the
  // session fall back to a receiver report.
  bool GetSenderInfo(RtcpSenderInfo* info) override {
    if (!hasInfo) return false;
    *info = RtcpSenderInfo{0x1111222233334444ull, 7, 8, 9};
    return true;
  }
  // Counts requests instead of setting a flag, so a test can tell two requests in one compound
  // from one.
  void RequestKeyFrame() override { keyFrames.fetch_add(1); }
  void Start(uint64_t ntpNow) override { started = ntpNow; }

  std::atomic<bool> hasInfo{true};
  std::atomic<int> keyFrames{0};
  std::atomic<uint64_t> started{0};

 private:
  uint32_t ssrc_;
  IVideoSession2Obj* session_;
};

// The last parameter each maker was given: the channel's observer, which must arrive whole.
std::atomic<uintptr_t> g_lastObserver{0};

// First parameter of the send channel: its SSRC.
HRESULT MakeRecv2(uint32_t ssrc, const uintptr_t* params, ITimeSchedule* schedule, IVideoFrameAllocator* allocator,
                  IVideoSession2Obj* session, IVideoRecvChannel2** out) {
  // The SSRC arrives as an argument of its own, so params starts with the value after it: for
  // CreateRecvChannel(7, 1, 2, 3, 4, observer, ...) the observer is at index 4. It is stored
  // before the checks, so a refused creation records it too.
  g_lastObserver = params[4];
  // Refusing before the channel is built means that nothing gets registered with the session. The
  // distinct code lets a test see that the maker's own failure comes back to the caller.
  if (out == nullptr) return PELAM_E_INVALIDARG;
  // The session has to supply the engine's shared schedule and allocator. Without an initialised
  // engine, creation would be expected to end here.
  if (schedule == nullptr || allocator == nullptr) return PELAM_E_FAIL;
  auto* c = new Recv2(ssrc, session);
  // This reference belongs to whoever receives the pointer, who must release it. When it is the
  // last one, the destructor takes the channel out of the session.
  c->AddRef();
  *out = c;
  // AddRecv expects PELAM_OK from the session, so the session must accept this other success code
  // and answer with its own.
  return PELAM_S_FALSE;  // any non-negative result is success
}
HRESULT MakeSend2(const uintptr_t* params, IVideoSession2Obj* session, IVideoSendChannel2** out) {
  // Here params starts with the SSRC, unlike the receive maker's: for CreateSendChannel(8, 2, 3,
  // observer, ...) index 0 is 8 and index 3 is the observer.
  g_lastObserver = params[3];
  if (out == nullptr) return PELAM_E_INVALIDARG;
  // The slot is pointer-sized, but an SSRC has 32 bits, so the cast loses nothing of it.
  auto* c = new Send2(static_cast<uint32_t>(params[0]), session);
  c->AddRef();
  *out = c;
  return PELAM_OK;
}

// ---- first-generation doubles ----

struct SrSeen {
  std::atomic<uint64_t> ntp{0};
  std::atomic<uint32_t> rtp{0};
};

// The channels' operations other than the sender-report entry, answering PELAM_E_NOTIMPL.
class RecvStub : public IVideoRecvChannel {
 public:
  HRESULT Connect(IVideoInput*) override { return PELAM_E_NOTIMPL; }
  HRESULT Disconnect() override { return PELAM_E_NOTIMPL; }
  HRESULT GetConnected(IVideoInput**) override { return PELAM_E_NOTIMPL; }
  HRESULT ReceiveRtp(const uint8_t*, uint32_t, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetTimingParams(uint32_t, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetEncryptionFilter(IBitstreamEncryptionFilter*) override { return PELAM_E_NOTIMPL; }
  HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime*) override { return PELAM_E_NOTIMPL; }
  HRESULT SetFec(uint32_t, uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT GetFec(uint32_t*, uint8_t*) override { return PELAM_E_NOTIMPL; }
  HRESULT NotImplemented() override { return PELAM_E_NOTIMPL; }
  HRESULT GetLastFrameTime(uint32_t*, uint32_t*) override { return PELAM_E_NOTIMPL; }
  HRESULT GetStats(VideoChannelStats*) override { return PELAM_E_NOTIMPL; }
  HRESULT SetHardwareDecode(uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT EnableKeyFrameWatchdog(uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT GetConfigWord(int32_t*) override { return PELAM_E_NOTIMPL; }
  HRESULT RequestKeyFrame() override { return PELAM_E_NOTIMPL; }
  HRESULT SetQualityLevel(int8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT GetQuality(QualitySummary*) override { return PELAM_E_NOTIMPL; }
  HRESULT GetCodecStats(CodecTiming*) override { return PELAM_E_NOTIMPL; }
  HRESULT SkipUntil(uint32_t, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SummarizeCodecInfo(CodecSummary*) override { return PELAM_E_NOTIMPL; }
  HRESULT SetSwitchA(uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetSwitchB(uint8_t) override { return PELAM_E_NOTIMPL; }
};
// Like RecvStub, this leaves OnSenderReport to Channel1, which gives both kinds the same recording
// body.
class ParseStub : public IVideoParseChannel {
 public:
  HRESULT ReceiveRtp(const uint8_t*, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetTimingParams(uint32_t, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetEncryptionFilter(IBitstreamEncryptionFilter*) override { return PELAM_E_NOTIMPL; }
  HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime*) override { return PELAM_E_NOTIMPL; }
  HRESULT SetFec(uint32_t, uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT GetFec(uint32_t*, uint8_t*) override { return PELAM_E_NOTIMPL; }
  HRESULT NotImplemented() override { return PELAM_E_NOTIMPL; }
  HRESULT GetLastFrameTime(uint32_t*, uint32_t*) override { return PELAM_E_NOTIMPL; }
  HRESULT GetStats(VideoChannelStats*) override { return PELAM_E_NOTIMPL; }
  HRESULT EnableKeyFrameWatchdog(uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT RequestKeyFrame() override { return PELAM_E_NOTIMPL; }
};

// One double for two kinds of channel: the session's add and remove methods are template
// arguments, so the receive and parse versions differ just in the interface, the stub and the map
// they register in. Add and Remove must be a matching pair, otherwise the session would keep a
// pointer to a destroyed channel.
template <class Base, class Stub, void (CVideoSession::*Add)(uint32_t, Base*), void (CVideoSession::*Remove)(uint32_t)>
class Channel1 final : public CTqnUnknown, public Stub {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CTqnUnknown::QueryInterface(iid, ppv); }
  // The call through the member pointer hands this over as Base*, so the session knows the channel
  // by its interface alone. The destructor undoes it under the same SSRC.
  Channel1(uint32_t ssrc, CVideoSession* s) : ssrc_(ssrc), s_(s) { (s_->*Add)(ssrc_, this); }
  ~Channel1() override { (s_->*Remove)(ssrc_); }
  void OnSenderReport(uint64_t ntp, uint32_t rtp) override {
    seen.ntp = ntp;
    seen.rtp = rtp;
  }
  SrSeen seen;

 private:
  uint32_t ssrc_;
  CVideoSession* s_;
};
using Recv1 = Channel1<IVideoRecvChannel, RecvStub, &CVideoSession::AddRecvChannel, &CVideoSession::RemoveRecvChannel>;
using Parse1 = Channel1<IVideoParseChannel, ParseStub, &CVideoSession::AddParseChannel, &CVideoSession::RemoveParseChannel>;

// The send channel's operations are not the session's business: every one answers "not here".
class Send1 final : public CTqnUnknown, public IVideoSendChannel {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CTqnUnknown::QueryInterface(iid, ppv); }
  HRESULT Receive(IVideoFrame*, uint32_t, const VideoFrameExtraInfo*) override { return PELAM_E_NOTIMPL; }
  HRESULT Lock() override { return PELAM_E_NOTIMPL; }
  HRESULT Unlock() override { return PELAM_E_NOTIMPL; }
  HRESULT SetEncryption(uint32_t, IBitstreamEncryptionFilter*) override { return PELAM_E_NOTIMPL; }
  HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime*) override { return PELAM_E_NOTIMPL; }
  HRESULT SetFec(uint32_t, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT GetFec(uint32_t*, uint8_t*) override { return PELAM_E_NOTIMPL; }
  HRESULT SetNtpReference(uint32_t, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT ForceKeyFrame() override { return PELAM_E_NOTIMPL; }
  HRESULT RequestReceiverKeyFrame(int32_t, int32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT OnRecoveryMessage(const uint8_t*, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetCpuReport(const CpuReport*) override { return PELAM_E_NOTIMPL; }
  HRESULT SetBandwidth(uint32_t, uint16_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetRoundTripTime(uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT RequestFecLevel(uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetSecondBandwidth(uint32_t, uint16_t) override { return PELAM_E_NOTIMPL; }
  HRESULT OnTransportReport(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetHdBitrateLimit(uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetRateMode(uint32_t, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT GetStatistics(uint64_t*, uint64_t*) override { return PELAM_E_NOTIMPL; }
  HRESULT GetFrameStatistics(VideoSendFrameStats*) override { return PELAM_E_NOTIMPL; }
  HRESULT SetLevels(const EncodeLevel*, uint32_t, const EncodeSessionSettings*) override { return PELAM_E_NOTIMPL; }
  HRESULT SetMaxLevel(uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetReceivers(const VideoReceiverInfo*, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT GetCurrentEncoding(int32_t*, uint32_t*, uint32_t*, float*, uint32_t*) override { return PELAM_E_NOTIMPL; }
  HRESULT SetComplexitySwitchA(uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetComplexitySwitchB(uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetLayerOverride(const uint8_t*, uint32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetHdFeature(uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetResolutionFloor(int32_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetControllerOption(uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetRecording(uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetCpuMarkStyle(uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT SetCpuResolutionFeature(uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT GetControllerStatus(EncodeStatus*) override { return PELAM_E_NOTIMPL; }
  HRESULT SetFecOption(uint8_t) override { return PELAM_E_NOTIMPL; }
  HRESULT GetCodecInfo(CodecSummary*) override { return PELAM_E_NOTIMPL; }
  // Takes the session's send place for as long as the object lives; a second creation is refused
  // meanwhile. Unlike Send2 it keeps no SSRC and no records.
  explicit Send1(CVideoSession* s) : s_(s) { s_->SetSendChannel(this); }
  ~Send1() override { s_->ClearSendChannel(); }

 private:
  CVideoSession* s_;
};

HRESULT MakeRecv1(uint32_t ssrc, const uintptr_t* params, ITimeSchedule*, IVideoFrameAllocator*, CVideoSession* s,
                  IVideoRecvChannel** out) {
  // Two values stand before the observer once the SSRC is taken out, so it is at index 2. The
  // schedule and allocator are ignored, and out must not be null.
  g_lastObserver = params[2];
  auto* c = new Recv1(ssrc, s);
  c->AddRef();
  *out = c;
  return PELAM_OK;
}
HRESULT MakeParse1(uint32_t ssrc, const uintptr_t* params, CVideoSession* s, IVideoParseChannel** out) {
  // A parse channel has a single value between SSRC and observer, which puts the observer at index
  // 1.
  g_lastObserver = params[1];
  auto* c = new Parse1(ssrc, s);
  c->AddRef();
  *out = c;
  return PELAM_OK;
}
HRESULT MakeSend1(const uintptr_t* params, CVideoSession* s, IVideoSendChannel** out) {
  // There is no separate SSRC argument here, so the three leading values occupy indices 0 to 2 and
  // the observer is at 3.
  g_lastObserver = params[3];
  auto* c = new Send1(s);
  c->AddRef();
  *out = c;
  return PELAM_OK;
}

// The entries are positional: receive, send and parse for the first generation, then receive and
// send for the second. The table is a namespace-scope constant and so outlives any test that
// installs its address.
const VideoChannelMakers kMakers{&MakeRecv1, &MakeSend1, &MakeParse1, &MakeRecv2, &MakeSend2};

// The engine (for the shared schedule and allocator), the doubles and a fake clock.
class SessionTest : public ::testing::Test {
 protected:
  // The engine comes first because receive channels need its schedule and allocator, and the
  // makers must be installed before a test creates a channel. EXPECT is used because googletest's
  // fatal assertions cannot be used in a constructor.
  SessionTest() {
    EXPECT_EQ(GetContent(0)->Init(), PELAM_OK);
    SetVideoChannelMakers(&kMakers);
    EXPECT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    EXPECT_EQ(CreateVideoSession2(clock.get(), &transport, session.Receive()), PELAM_OK);
    // A cross-cast to the interface that channels and the periodic sender use on the same object.
    // It holds no reference, so obj is valid just as long as session is.
    obj = dynamic_cast<IVideoSession2Obj*>(session.get());
  }
  // The order matters: the channels call into the session from their destructors, so they go
  // first, then the session, and the makers and the engine after those.
  ~SessionTest() override {
    recvs.clear();  // channels unregister from a live session
    send.Release();
    session.Release();
    SetVideoChannelMakers(nullptr);
    GetContent(0)->Uninit();
  }
  // Returns a borrowed pointer to the double; recvs keeps the channel alive, so the pointer dies
  // with recvs.clear(). The downcast is valid because kMakers builds receive channels as Recv2.
  Recv2* AddRecv(uint32_t ssrc) {
    IVideoRecvChannel2* c = nullptr;
    EXPECT_EQ(session->CreateRecvChannel(ssrc, 0, 0, 0, 0, 0, nullptr, &c), PELAM_OK);
    recvs.emplace_back(c);
    return static_cast<Recv2*>(c);
  }
  Send2* AddSend(uint32_t ssrc) {
    IVideoSendChannel2* c = nullptr;
    EXPECT_EQ(session->CreateSendChannel(ssrc, 0, 0, 0, &c), PELAM_OK);
    // Attach takes over the reference that the maker added, so no further AddRef is wanted here.
    send.Attach(c);
    return static_cast<Send2*>(c);
  }
  // Expects success for the compound as a whole, also when a packet in it names an SSRC the
  // session does not know.
  void Rtcp(const Bytes& compound) {
    EXPECT_EQ(session->ReceiveRtcp(compound.data(), uint32_t(compound.size())), PELAM_OK);
  }

  // Declared first, so the fake time is in force before the clock and session are created and
  // until after they are destroyed. The transport likewise precedes the session, which is given
  // its address.
  plat::clock::fake_clock fc;
  RecordingTransport transport;
  CTqnPtr<IClock> clock;
  std::vector<CTqnPtr<IVideoRecvChannel2>> recvs;  // released before the session
  CTqnPtr<IVideoSendChannel2> send;
  CTqnPtr<IVideoSession2> session;
  IVideoSession2Obj* obj = nullptr;
};

TEST_F(SessionTest, OneChannelPerSsrcAndOneSendChannel) {
  Recv2* r = AddRecv(5);
  // An exact comparison works because fake time stands still until a test advances it.
  EXPECT_EQ(r->started.load(), NtpTimeNow());  // told the NTP time at creation
  IVideoRecvChannel2* dup = nullptr;
  // The SSRC is already taken, so creation fails and the output pointer must stay null.
  EXPECT_EQ(session->CreateRecvChannel(5, 0, 0, 0, 0, 0, nullptr, &dup), PELAM_E_FAIL);
  EXPECT_EQ(dup, nullptr);
  Send2* s = AddSend(100);
  EXPECT_EQ(s->started.load(), NtpTimeNow());
  IVideoSendChannel2* second = nullptr;
  // A different SSRC makes no difference: the limit is one send channel for the session, not one
  // for an SSRC.
  EXPECT_EQ(session->CreateSendChannel(101, 0, 0, 0, &second), PELAM_E_FAIL);
  EXPECT_EQ(second, nullptr);
  // A channel's creation failure is its own result.
  EXPECT_EQ(session->CreateRecvChannel(6, 0, 0, 0, 0, 0, nullptr, nullptr), PELAM_E_INVALIDARG);
  // A channel that goes away frees its SSRC.
  recvs.clear();
  // This succeeds only if clearing recvs destroyed the first channel and its destructor removed
  // the entry for SSRC 5.
  EXPECT_EQ(AddRecv(5) != nullptr, true);
}

TEST_F(SessionTest, PeriodicReportCarriesLsrAndDlsrOfTheLastSenderReport) {
  AddSend(100);
  AddRecv(5);
  AddRecv(9)->accepts = false;  // declines: no block
  Recv2* without = AddRecv(12);
  // Each byte differs, so a wrong shift shows. LSR is the middle 32 bits of the NTP time: dropping
  // the low 16 bits leaves 0x0123456789AB, whose low 32 bits are 0x456789AB.
  const uint64_t ntp = 0x0123456789ABCDEFull;
  const RtcpSenderInfo info{ntp, 4321, 1, 2};
  Rtcp(Compound({SenderReport(5, info), SenderReport(77, info)}));  // 77 unknown: ignored
  EXPECT_EQ(static_cast<Recv2*>(recvs[0].get())->lastNtp.load(), ntp);
  EXPECT_EQ(static_cast<Recv2*>(recvs[0].get())->lastRtp.load(), 4321u);
  // DLSR counts in units of 1/65536 s, so 1500 ms after the sender report it must be 1.5 * 65536 =
  // 98304.
  fc.advance_ms(1500);
  obj->SendPeriodicRtcp();
  const auto w = transport.Writes();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_TRUE(w[0].sr);
  EXPECT_EQ(w[0].ssrc, 100u);
  // The sender information comes from Send2, not from the report just received.
  EXPECT_EQ(w[0].info.ntp, 0x1111222233334444ull);
  // Three channels exist, but SSRC 9 declined, which leaves 5 and 12.
  ASSERT_EQ(w[0].blocks.size(), 2u);
  EXPECT_EQ(w[0].blocks[0].ssrc, 5u);
  EXPECT_EQ(w[0].blocks[0].lsr, 0x456789ABu);
  EXPECT_EQ(w[0].blocks[0].dlsr, 98304u);
  EXPECT_EQ(w[0].blocks[0].jitter, 3u);
  EXPECT_EQ(w[0].blocks[1].ssrc, 12u);  // no sender report: 0 and 0
  // Recv2 filled in 0xDEAD and 0xBEEF, so zeros here show that the session overwrites both fields
  // even when it has no sender report to work from.
  EXPECT_EQ(w[0].blocks[1].lsr, 0u);
  EXPECT_EQ(w[0].blocks[1].dlsr, 0u);
  const auto sent = transport.Sent_();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].stream, 100u);
  // 28 bytes of header, SSRC and sender information plus two blocks of 24 make 76.
  EXPECT_EQ(sent[0].length, 28u + 2 * 24u);
  EXPECT_EQ(sent[0].type, 200);
  EXPECT_EQ(sent[0].w1, 1u);
  EXPECT_EQ(sent[0].w2, 0u);
  (void)without;
}

TEST_F(SessionTest, AtMostOneReportPer10sAndNoneWithoutASendChannel) {
  obj->SendPeriodicRtcp();  // no send channel: nothing, and the report stays due
  AddRecv(5);
  // A receive channel alone is not enough, although it has a block to offer.
  obj->SendPeriodicRtcp();
  EXPECT_TRUE(transport.Sent_().empty());
  Send2* s = AddSend(100);
  obj->SendPeriodicRtcp();  // due since creation
  fc.advance_ms(10000);
  // The interval must be exceeded, not just reached: nothing goes out at 10000 ms, and the
  // millisecond added below makes the report due.
  obj->SendPeriodicRtcp();  // 10 s exactly: not yet
  EXPECT_EQ(transport.Sent_().size(), 1u);
  fc.advance_ms(1);
  s->hasInfo = false;  // a receiver report then
  obj->SendPeriodicRtcp();
  const auto sent = transport.Sent_();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].type, 201);
  // A receiver report has no sender information: 8 bytes of header and SSRC plus one block of 24
  // make 32.
  EXPECT_EQ(sent[1].length, 8u + 24u);
  // Neither sender information nor blocks: nothing.
  static_cast<Recv2*>(recvs[0].get())->accepts = false;
  // Well past the interval, so time is not what holds the report back; there is simply nothing to
  // put in it.
  fc.advance_ms(20000);
  obj->SendPeriodicRtcp();
  EXPECT_EQ(transport.Sent_().size(), 2u);
}

TEST_F(SessionTest, FortyReceiveChannelsGiveThirtyOneBlocks) {
  AddSend(100);
  // Nine channels more than a packet can describe: the RTCP header counts blocks in five bits, so
  // 31 is the limit. The excess is left out, not sent in a second packet.
  for (uint32_t ssrc = 1000; ssrc < 1040; ++ssrc) AddRecv(ssrc);
  obj->SendPeriodicRtcp();
  const auto w = transport.Writes();
  ASSERT_EQ(w.size(), 1u);
  ASSERT_EQ(w[0].blocks.size(), 31u);
  EXPECT_EQ(w[0].blocks[0].ssrc, 1000u);  // in SSRC order
  // The 31 lowest SSRCs are 1000 to 1030; those from 1031 to 1039 get no block.
  EXPECT_EQ(w[0].blocks[30].ssrc, 1030u);
}

TEST_F(SessionTest, KeyFrameRequests) {
  Send2* s = AddSend(100);
  struct Case {
    const char* what;
    Bytes compound;
    // How many requests the compound must add. Types 206 and 205 are payload-specific and
    // transport feedback; format 2 of the first is SLI, format 1 of the second NACK. An SLI with
    // two words still counts as one request, while a PLI and a FIR together count as two.
    int keyFrames;
  } cases[] = {
      {"PLI for another SSRC", Pli(1, 101), 0},
      {"PLI for ours", Pli(1, 100), 1},
      {"SLI for another SSRC", Feedback(206, 2, 1, 7, 1), 0},
      {"SLI for ours", Feedback(206, 2, 1, 100, 2), 1},
      {"SLI without feedback words", Feedback(206, 2, 1, 100, 0), 0},
      {"FIR for any SSRC", Fir(12345), 1},
      {"NACK", Feedback(205, 1, 1, 100, 1), 0},
      {"PLI and FIR in one compound", Compound({Pli(1, 100), Fir(3)}), 2},
  };
  for (auto& c : cases) {
    // The same send channel serves all cases and its counter is never reset, so the difference is
    // what counts.
    const int before = s->keyFrames.load();
    Rtcp(c.compound);
    EXPECT_EQ(s->keyFrames.load() - before, c.keyFrames) << c.what;
  }
}

// Channels register, send and go away on several threads while reports run; the lock order
// C -> A / B must hold (run under ThreadSanitizer).
TEST_F(SessionTest, ReportsWhileChannelsComeAndGo) {
  AddSend(100);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        IVideoRecvChannel2* c = nullptr;
        // The threads use separate ranges, 2000 to 2006, 3000 to 3006 and 4000 to 4006, so they
        // never compete for an SSRC. A thread releases its channel before creating the next, which
        // lets the seven values come round again.
        if (session->CreateRecvChannel(2000 + t * 1000 + i % 7, 0, 0, 0, 0, 0, nullptr, &c) == PELAM_OK) {
          // The null data is fine here because the recording transport counts RTP without reading
          // it.
          obj->SendRtp(1, nullptr, 0);
          obj->SendPeriodicRtcp();
          c->Release();
        }
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop.load()) {
      // SSRC 2001 belongs to the first worker, so this report sometimes finds a channel and
      // sometimes none, while the FIR reaches the send channel.
      Rtcp(Compound({SenderReport(2001, RtcpSenderInfo{1, 2, 3, 4}), Fir(1)}));
      obj->SendPeriodicRtcp();
    }
  });
  std::thread clockMover([&] {
    while (!stop.load()) {
      // Each step is just over the 10 s interval, so reports keep falling due and the sending path
      // stays busy during the churn.
      fc.advance_ms(10001);
      std::this_thread::yield();
    }
  });
  // The three workers end by themselves. The other two threads loop until stop is set, so joining
  // them before that would hang.
  for (size_t i = 0; i < 3; ++i) threads[i].join();
  stop = true;
  threads[3].join();
  clockMover.join();
  // Guards against a run that passes because nothing was sent.
  EXPECT_GT(transport.rtp.load(), 0);
  EXPECT_FALSE(transport.Sent_().empty());
}

TEST(VideoSession1, SenderReportsReachTheReceiveAndParseChannels) {
  ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
  SetVideoChannelMakers(&kMakers);
  {
    CTqnPtr<IClock> clock;
    ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    CTqnPtr<IVideoSession> bad;
    EXPECT_EQ(CreateVideoSession(nullptr, nullptr, bad.Receive()), PELAM_E_FAIL);
    RecordingTransport transport;
    CTqnPtr<IVideoSession> s;
    ASSERT_EQ(CreateVideoSession(clock.get(), &transport, s.Receive()), PELAM_OK);
    // Declared after the session and therefore destroyed before it, also when an ASSERT returns
    // early; the channels' destructors still need the session.
    CTqnPtr<IVideoRecvChannel> recv;
    CTqnPtr<IVideoParseChannel> parse, parseDup;
    CTqnPtr<IVideoSendChannel> send, send2;
    ASSERT_EQ(s->CreateRecvChannel(5, 0, 0, 0, nullptr, recv.Receive()), PELAM_OK);
    // Receive and parse channels share one SSRC space, so 5 is refused here although no parse
    // channel uses it.
    EXPECT_EQ(s->CreateParseChannel(5, 0, 0, parseDup.Receive()), PELAM_E_FAIL);  // in the other map
    ASSERT_EQ(s->CreateParseChannel(6, 0, 0, parse.Receive()), PELAM_OK);
    ASSERT_EQ(s->CreateSendChannel(0, 0, 0, 0, send.Receive()), PELAM_OK);
    EXPECT_EQ(s->CreateSendChannel(0, 0, 0, 0, send2.Receive()), PELAM_E_FAIL);
    // Different values for the two SSRCs show that each report reaches its own channel: 11 and 12
    // go to the receive channel, 21 to the parse channel.
    const Bytes compound = Compound({SenderReport(5, {11, 12, 0, 0}), SenderReport(6, {21, 22, 0, 0})});
    EXPECT_EQ(s->ReceiveRtcp(compound.data(), uint32_t(compound.size())), PELAM_OK);
    EXPECT_EQ(static_cast<Recv1*>(recv.get())->seen.ntp.load(), 11u);
    EXPECT_EQ(static_cast<Recv1*>(recv.get())->seen.rtp.load(), 12u);
    EXPECT_EQ(static_cast<Parse1*>(parse.get())->seen.ntp.load(), 21u);
    // The sending methods are called through the concrete class, as the channels themselves hold
    // it.
    auto* session = static_cast<CVideoSession*>(s.get());
    const uint8_t bytes[3] = {1, 2, 3};
    session->SendRtp(9, bytes, 3);
    session->SendRtcp(9, bytes, 3);
    // Still 1 after the RTCP call, so the two kinds of traffic take separate paths to the
    // transport.
    EXPECT_EQ(transport.rtp.load(), 1);
    ASSERT_EQ(transport.Sent_().size(), 1u);
    EXPECT_EQ(transport.Sent_()[0].w1, 1u);
    recv.Release();
    parse.Release();
    send.Release();
  }
  SetVideoChannelMakers(nullptr);
  GetContent(0)->Uninit();
}

// The observer (the last parameter of every creation operation) is a pointer: it reaches the
// channel's maker whole, also where its upper half is not zero.
TEST(VideoSessionObserver, EveryCreationPassesTheWholePointer) {
  ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
  SetVideoChannelMakers(&kMakers);
  {
    CTqnPtr<IClock> clock;
    ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    RecordingTransport transport;
    CTqnPtr<IVideoSession> s1;
    CTqnPtr<IVideoSession2> s2;
    ASSERT_EQ(CreateVideoSession(clock.get(), &transport, s1.Receive()), PELAM_OK);
    ASSERT_EQ(CreateVideoSession2(clock.get(), &transport, s2.Receive()), PELAM_OK);
    // Its address serves as a real pointer value; the integer itself is never read. The second
    // observer, cut to 32 bits, would arrive as 0x89ABCDEF and fail the comparison.
    int anchor = 0;
    // A real address, and one whose upper half a 32-bit word would cut.
    const uintptr_t observers[] = {reinterpret_cast<uintptr_t>(&anchor), static_cast<uintptr_t>(0x7123456789ABCDEFull)};
    for (const uintptr_t observer : observers) {
      // Declared inside the loop, so the channels are destroyed after each observer; the second
      // round can then reuse the same SSRCs and the send places.
      CTqnPtr<IVideoRecvChannel> recv;
      CTqnPtr<IVideoParseChannel> parse;
      CTqnPtr<IVideoSendChannel> send;
      CTqnPtr<IVideoRecvChannel2> recv2;
      CTqnPtr<IVideoSendChannel2> send2;
      // The lambdas capture by reference and run within the same round, while the pointers they
      // fill still exist. The small numbers before the observer differ from it, so a maker given
      // the values in the wrong positions would be noticed.
      const std::pair<const char*, std::function<HRESULT()>> calls[] = {
          {"recv", [&] { return s1->CreateRecvChannel(5, 1, 2, observer, nullptr, recv.Receive()); }},
          {"parse", [&] { return s1->CreateParseChannel(6, 1, observer, parse.Receive()); }},
          {"send", [&] { return s1->CreateSendChannel(1, 2, 3, observer, send.Receive()); }},
          {"recv2", [&] { return s2->CreateRecvChannel(7, 1, 2, 3, 4, observer, nullptr, recv2.Receive()); }},
          {"send2", [&] { return s2->CreateSendChannel(8, 2, 3, observer, send2.Receive()); }},
      };
      for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // Cleared before each call so that a creation that never reaches its maker cannot pass on
        // the value left by the previous one.
        g_lastObserver = 0;
        EXPECT_EQ(call(), PELAM_OK);
        EXPECT_EQ(g_lastObserver.load(), observer);
      }
    }
  }
  SetVideoChannelMakers(nullptr);
  GetContent(0)->Uninit();
}

}  // namespace
}  // namespace Pelam
