// Session transports of the send channel tests: one that keeps every packet in order, each checked
// to be of the one stream the test sends, and one that only counts them, from any thread.
// Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/nodes/video_session.h"
#include "media/send/rtp_rtcp.h"

namespace Pelam::sendtest {

struct Sent {
  std::vector<uint8_t> bytes;
  bool rtcp;
};

class RecordingTransport final : public IRtpTransport {
 public:
  explicit RecordingTransport(uint32_t stream) : stream_(stream) {}
  HRESULT SendRtp(uint32_t stream, const uint8_t* data, uint32_t length) override {
    std::lock_guard<std::mutex> g(mu);
    EXPECT_EQ(stream, stream_);
    sent.push_back({std::vector<uint8_t>(data, data + length), false});
    return PELAM_OK;
  }
  HRESULT SendRtcp(uint32_t stream, const uint8_t* data, uint32_t length, uint32_t, uint32_t) override {
    std::lock_guard<std::mutex> g(mu);
    EXPECT_EQ(stream, stream_);
    sent.push_back({std::vector<uint8_t>(data, data + length), true});
    return PELAM_OK;
  }
  std::vector<Sent> Take() {
    std::lock_guard<std::mutex> g(mu);
    std::vector<Sent> out;
    out.swap(sent);
    return out;
  }
  std::mutex mu;
  std::vector<Sent> sent;

 private:
  const uint32_t stream_;
};

class CountingTransport final : public IRtpTransport {
 public:
  HRESULT SendRtp(uint32_t, const uint8_t*, uint32_t) override {
    ++rtp;
    return PELAM_OK;
  }
  HRESULT SendRtcp(uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t) override {
    ++rtcp;
    return PELAM_OK;
  }
  std::atomic<uint32_t> rtp{0}, rtcp{0};
};

// The RTP packets of one payload type, in order.
inline std::vector<std::vector<uint8_t>> MediaOfType(const std::vector<Sent>& packets, uint8_t pt) {
  std::vector<std::vector<uint8_t>> out;
  for (const Sent& s : packets) {
    if (!s.rtcp && RtpGetPayloadType(s.bytes.data()) == pt) out.push_back(s.bytes);
  }
  return out;
}

// How many of the packets are reports.
inline size_t Reports(const std::vector<Sent>& packets) {
  size_t n = 0;
  for (const Sent& s : packets) n += s.rtcp ? 1 : 0;
  return n;
}

}  // namespace Pelam::sendtest
