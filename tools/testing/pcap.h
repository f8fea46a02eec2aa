// A capture file (pcap) of UDP datagrams over Ethernet and IPv4 from 10.0.0.1:5000 to 10.0.0.2,
// for tests that hand what a sender wrote to tshark, GStreamer or a replaying peer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tqn::test {

class pcap_writer {
 public:
  pcap_writer();
  // One datagram to `port`, stamped one millisecond after the previous one.
  void add(uint16_t port, const uint8_t* data, uint32_t length);
  // One datagram to `port` at `time_us` microseconds from the capture's start.
  void add_at(uint64_t time_us, uint16_t port, const uint8_t* data, uint32_t length);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void append(const void* p, size_t n);
  std::vector<uint8_t> bytes_;
  uint32_t count_ = 0;
};

}  // namespace tqn::test
