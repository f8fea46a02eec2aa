// Test doubles of graph nodes: a consumer (the renderer stand-in), a single-output filter and
// a source.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "media/base/ports.h"

namespace Pelam::testing {

// With the defaults a consumer answers IVideoInput and the guard and refuses the other optional
// interfaces. The flags guard, accel, query and extra decide what QueryInterface offers; the
// remaining fields are the answers its methods give.
struct ConsumerOptions {
  bool guard = true;
  bool accel = false;
  uint32_t accelMode = ACCEL_TARGET_NO_PREFERENCE;
  uint32_t device[2] = {0, 0};
  // Returned after the outputs have been written, so a test can pair a failure code with filled-in
  // values and check that the caller goes by the code. queryResult works the same way.
  HRESULT accelResult = PELAM_OK;
  bool query = false;
  uint32_t limit[2] = {kNoSizeLimit, kNoSizeLimit};
  HRESULT queryResult = PELAM_OK;
  bool extra = false;
};

// A consumer with every optional interface; which ones it answers is chosen at construction.
class CTestConsumer final : public CTqnUnknown,
                            public IVideoInput,
                            public IVideoInputGuard,
                            public IVideoAccelInput,
                            public IVideoInputQuery,
                            public IInputExtra {
 public:
  using Options = ConsumerOptions;

  explicit CTestConsumer(const Options& o) : m_o(o) {}

  // Returns the object with one reference that belongs to the caller. The constructor leaves the
  // count at zero, so the AddRef here is what makes a later Release destroy it.
  static CTestConsumer* Make(const Options& o = Options{}) {
    auto* c = new CTestConsumer(o);
    c->AddRef();
    return c;
  }

  // A switched-off interface falls through to the base lookup, exactly like an identifier the
  // class does not know. The casts matter because each interface is a separate base of the object
  // and ppv must receive the address of that one.
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    if (m_o.guard && iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
    if (m_o.accel && iid == IVideoAccelInput::kIID) return GetInterface(static_cast<IVideoAccelInput*>(this), ppv);
    if (m_o.query && iid == IVideoInputQuery::kIID) return GetInterface(static_cast<IVideoInputQuery*>(this), ppv);
    if (m_o.extra && iid == IInputExtra::kIID) return GetInterface(static_cast<IInputExtra*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo*) override {
    // Frames may arrive on a producer thread while the test thread reads the records.
    std::lock_guard<std::mutex> lock(m_mu);
    // Stores the bare pointer without AddRef, so an entry serves for counting and comparing
    // identity. It does not keep the frame alive, and a recycled frame can show up again under the
    // same address.
    m_frames.push_back(frame);
    m_times.push_back(timeMs);
    return PELAM_E_FAIL;  // producers ignore their consumers' results
  }
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override {
    // Counted before the guard is asked, so the number covers calls the guard turns down as well.
    m_disconnects.fetch_add(1);
    return m_guard.OnDisconnect();
  }
  // Both pointers must be valid, and device must have room for two values. The outputs are filled
  // whatever accelResult says.
  HRESULT GetAccelTarget(uint32_t* mode, uint32_t* device) override {
    *mode = m_o.accelMode;
    device[0] = m_o.device[0];
    device[1] = m_o.device[1];
    m_accelAsked.fetch_add(1);
    return m_o.accelResult;
  }
  HRESULT ReceiveAccel(IVideoAccelFrame* frame, uint32_t, const VideoFrameExtraInfo*) override {
    std::lock_guard<std::mutex> lock(m_mu);
    m_accelFrames.push_back(frame);
    return PELAM_OK;
  }
  // Writes two values through size, taken from limit[0] and limit[1], and then returns the
  // configured result.
  HRESULT QueryInputInfo(uint32_t* size) override {
    size[0] = m_o.limit[0];
    size[1] = m_o.limit[1];
    return m_o.queryResult;
  }
  HRESULT ReceiveExtra(const char* name, const void*, uint32_t length) override {
    std::lock_guard<std::mutex> lock(m_mu);
    // Keeps the name and the length but not the payload: a call with name "abc" and length 12 is
    // recorded as "abc:12".
    m_extras.push_back(std::string(name) + ":" + std::to_string(length));
    return PELAM_OK;
  }

  size_t FrameCount() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_frames.size();
  }
  // Hands back a copy made under the lock, so the caller can walk it while deliveries go on adding
  // entries.
  std::vector<IVideoFrame*> Frames() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_frames;
  }
  std::vector<uint32_t> Times() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_times;
  }
  std::vector<IVideoAccelFrame*> AccelFrames() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_accelFrames;
  }
  std::vector<std::string> Extras() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_extras;
  }
  int Disconnects() const { return m_disconnects.load(); }
  int AccelAsked() const { return m_accelAsked.load(); }
  // Shows the guard's state, which OnConnect and OnDisconnect drive; a test can use it to see
  // whether a port still holds this input.
  bool Claimed() const { return m_guard.IsClaimed(); }

 private:
  Options m_o;
  CVideoInputGuard m_guard;
  // Guards the four vectors below. The two counters are atomic and are read without it.
  std::mutex m_mu;
  std::vector<IVideoFrame*> m_frames;
  std::vector<uint32_t> m_times;
  std::vector<IVideoAccelFrame*> m_accelFrames;
  std::vector<std::string> m_extras;
  std::atomic<int> m_disconnects{0};
  std::atomic<int> m_accelAsked{0};
};

// A node with one guarded input and one single output that passes frames on.
class CTestFilter final : public CTqnUnknown, public IVideoInput, public IVideoOutput, public IVideoInputGuard {
 public:
  // The caller owns the one reference taken here.
  static CTestFilter* Make() {
    auto* f = new CTestFilter();
    f->AddRef();
    return f;
  }
  // One object answers for both ends, so a test can hand the same filter to an upstream node as a
  // consumer and to a downstream one as a producer.
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    if (iid == IVideoOutput::kIID) return GetInterface(static_cast<IVideoOutput*>(this), ppv);
    if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override {
    // Passes the frame on within the call, with the same time and extra info. The filter reports
    // PELAM_OK whatever the next consumer returns.
    m_out.Deliver(frame, timeMs, extra);
    return PELAM_OK;
  }
  // Connect, Disconnect and GetConnected concern the downstream side and go to m_out; OnConnect
  // and OnDisconnect concern the upstream side and go to m_guard. The two states are independent.
  HRESULT Connect(IVideoInput* consumer) override { return m_out.Connect(consumer); }
  HRESULT Disconnect() override { return m_out.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return m_out.GetConnected(consumer); }
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }

  // Lets a test drive the port directly. The reference is valid for as long as the filter lives.
  CVideoOutput& Output() { return m_out; }

 private:
  CVideoOutput m_out;
  CVideoInputGuard m_guard;
};

// A producer with a single output and nothing else.
class CTestSource final : public CTqnUnknown, public IVideoOutput {
 public:
  static CTestSource* Make() {
    auto* s = new CTestSource();
    s->AddRef();
    return s;
  }
  // Offers no input and no guard, so this node can stand only at the head of a chain.
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoOutput::kIID) return GetInterface(static_cast<IVideoOutput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT Connect(IVideoInput* consumer) override { return m_out.Connect(consumer); }
  HRESULT Disconnect() override { return m_out.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return m_out.GetConnected(consumer); }
  CVideoOutput& Output() { return m_out; }

 private:
  CVideoOutput m_out;
};

// A shared-screen consumer: counts what it receives and which guard calls it gets; optional
// guard and size query; a hook runs inside each Deliver.
struct ASConsumerOptions {
  bool guard = true;
  bool query = false;
  uint32_t limit[2] = {kNoSizeLimit, kNoSizeLimit};
  HRESULT queryResult = PELAM_OK;
  bool extra = false;
};

// Deliver works in three steps: it records the arguments, runs the hook and then counts the frame
// and wakes waiters. A frame is therefore visible in Seen before WaitFrames reports it.
class CTestASConsumer final : public CTqnUnknown,
                              public IASInput,
                              public IASInputGuard,
                              public IASInputQuery,
                              public IInputExtra {
 public:
  using Options = ASConsumerOptions;
  static CTestASConsumer* Make(const Options& o = Options{}) {
    auto* c = new CTestASConsumer(o);
    c->AddRef();
    return c;
  }
  explicit CTestASConsumer(const Options& o) : m_o(o) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    if (m_o.guard && iid == IASInputGuard::kIID) return GetInterface(static_cast<IASInputGuard*>(this), ppv);
    if (m_o.query && iid == IASInputQuery::kIID) return GetInterface(static_cast<IASInputQuery*>(this), ppv);
    if (m_o.extra && iid == IInputExtra::kIID) return GetInterface(static_cast<IInputExtra*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT DeliverCursor(uint32_t cursorId, const CursorImage*, const PelamSize*, const PelamPoint*,
                        uint32_t timeMs) override {
    // The count goes up last, so a reader that sees the new count also sees the time and
    // identifier of that call.
    m_lastCursorTime.store(timeMs);
    m_lastCursor.store(cursorId);
    m_cursors.fetch_add(1);
    return PELAM_E_FAIL;  // ports drop their consumers' results
  }
  HRESULT Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                  const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                  const PelamPoint* cursorSpace, uint32_t timeMs) override {
    {
      // The lock covers the recording alone and is dropped before the hook runs. A hook may
      // therefore block, or call Seen, without deadlocking on m_mu.
      std::lock_guard<std::mutex> lock(m_mu);
      // The values follow the field order of ASFrameSeen. The sixth one keeps a null changed
      // pointer apart from an empty list, since both leave the vector empty.
      ASFrameSeen seen{frameId, std::string(), {}, {}, {}, changed == nullptr, {}, {}, timeMs};
      // The bytes are copied because the record outlives the call. Null data gives an empty string
      // whatever length says.
      if (data != nullptr) seen.data.assign(reinterpret_cast<const char*>(data), length);
      if (format != nullptr) seen.format = *format;
      if (visible != nullptr) seen.visible = *visible;
      // Copies changedCount rectangles: with a count of 2, changed[0] and changed[1]. The count is
      // stored separately as passed, even when the pointer is null.
      if (changed != nullptr) seen.changed.assign(changed, changed + changedCount);
      seen.changedCount = changedCount;
      if (cursorSpace != nullptr) seen.cursorSpace = *cursorSpace;
      m_seen.push_back(std::move(seen));
    }
    // Set before the hook so that the hook can tell which frame it is running for.
    m_lastFrame.store(frameId);
    // Runs on the delivering thread, so a hook that blocks holds up the producer's call.
    if (onDeliver) onDeliver();
    {
      // m_frames is atomic, yet it is raised under m_mu: otherwise the increment and the notify
      // could both fall between a waiter's check and its sleep, and the wake-up would be lost.
      std::lock_guard<std::mutex> lock(m_mu);
      m_frames.fetch_add(1);
    }
    m_arrived.notify_all();
    return PELAM_E_FAIL;
  }
  HRESULT OnConnect() override {
    // Counts the call itself, whether or not the guard then accepts the connection.
    m_connects.fetch_add(1);
    return m_guard.OnConnect();
  }
  HRESULT OnDisconnect() override {
    m_disconnects.fetch_add(1);
    return m_guard.OnDisconnect();
  }
  HRESULT GetMaxSize(uint32_t* width, uint32_t* height) override {
    *width = m_o.limit[0];
    *height = m_o.limit[1];
    return m_o.queryResult;
  }

  // What each Deliver carried (copied).
  struct ASFrameSeen {
    uint32_t frameId;
    // Used as a byte buffer, so it may contain zero bytes; compare it by its size, not as a C
    // string.
    std::string data;
    VideoFormat format;
    PelamRect visible;
    std::vector<PelamRect> changed;
    bool changedNull;
    uint32_t changedCount;
    PelamPoint cursorSpace;
    uint32_t timeMs;
  };
  HRESULT ReceiveExtra(const char* name, const void*, uint32_t length) override {
    std::lock_guard<std::mutex> lock(m_mu);
    m_extras.push_back(std::string(name) + ":" + std::to_string(length));
    return PELAM_OK;
  }
  std::vector<std::string> Extras() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_extras;
  }
  // Waits (real time only bounds a failure) until at least n frames have arrived.
  bool WaitFrames(int n, uint32_t limitMs = 10000) {
    std::unique_lock<std::mutex> lock(m_mu);
    // The predicate is tested before the first sleep, so the call returns at once if n frames are
    // already counted. It returns false if fewer than n have been counted when the limit runs out.
    return m_arrived.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return m_frames.load() >= n; });
  }
  // Returns a copy. While a hook is blocked on the first frame, this already has one entry
  // although m_frames is still 0.
  std::vector<ASFrameSeen> Seen() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_seen;
  }

  std::function<void()> onDeliver;  // set before the consumer is connected
  std::atomic<int> m_frames{0}, m_cursors{0}, m_connects{0}, m_disconnects{0};
  std::atomic<uint32_t> m_lastFrame{0}, m_lastCursor{0}, m_lastCursorTime{0};

 private:
  // Guards m_seen and m_extras, and is also the mutex that m_arrived waits on.
  std::mutex m_mu;
  std::condition_variable m_arrived;
  std::vector<ASFrameSeen> m_seen;
  std::vector<std::string> m_extras;
  Options m_o;
  CASInputGuard m_guard;
};

// A shared-screen producer with a single output.
class CTestASSource final : public CTqnUnknown, public IASOutput {
 public:
  static CTestASSource* Make() {
    auto* s = new CTestASSource();
    s->AddRef();
    return s;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IASOutput::kIID) return GetInterface(static_cast<IASOutput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT Connect(IASInput* consumer) override { return out.Connect(consumer); }
  HRESULT Disconnect() override { return out.Disconnect(); }
  HRESULT GetConnected(IASInput** consumer) override { return out.GetConnected(consumer); }
  // Sends one frame with only its identifier meaningful.
  void SendFrame(uint32_t id) { out.Deliver(id, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, 0); }
  // Public so that a test can also deliver frames with real data, rectangles and times.
  CASOutput out;
};

}  // namespace Pelam::testing
