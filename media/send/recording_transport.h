// The session transport of the send channel tests: every packet in order, each checked to be of
// the one stream the test sends. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/nodes/video_session.h"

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

// How many of the packets are reports.
inline size_t Reports(const std::vector<Sent>& packets) {
  size_t n = 0;
  for (const Sent& s : packets) n += s.rtcp ? 1 : 0;
  return n;
}

}  // namespace Pelam::sendtest
