#include "tools/testing/pcap.h"

namespace tqn::test {

pcap_writer::pcap_writer() {
  const uint32_t head[6] = {0xA1B2C3D4u, 0x00040002u, 0, 0, 65535, 1};
  append(head, sizeof(head));
}

void pcap_writer::add(uint16_t port, const uint8_t* data, uint32_t length) {
  add_at(1000000ull + uint64_t{count_} * 1000, port, data, length);
}

void pcap_writer::add_at(uint64_t time_us, uint16_t port, const uint8_t* data, uint32_t length) {
  const uint32_t ip_length = 20 + 8 + length;
  const uint32_t record[4] = {uint32_t(time_us / 1000000), uint32_t(time_us % 1000000), 14 + ip_length,
                              14 + ip_length};
  ++count_;
  append(record, sizeof(record));
  const uint8_t ether[14] = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 1, 0x08, 0x00};
  append(ether, sizeof(ether));
  uint8_t ip[20] = {0x45, 0, uint8_t(ip_length >> 8), uint8_t(ip_length), 0, 0, 0x40, 0, 64, 17, 0, 0,
                    10, 0, 0, 1, 10, 0, 0, 2};
  uint32_t sum = 0;
  for (int i = 0; i < 20; i += 2) sum += uint32_t(ip[i] << 8 | ip[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  ip[10] = uint8_t(~sum >> 8);
  ip[11] = uint8_t(~sum);
  append(ip, sizeof(ip));
  const uint8_t udp[8] = {0x13, 0x88, uint8_t(port >> 8), uint8_t(port), uint8_t((8 + length) >> 8),
                          uint8_t(8 + length), 0, 0};
  append(udp, sizeof(udp));
  append(data, length);
}

void pcap_writer::append(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  bytes_.insert(bytes_.end(), b, b + n);
}

}  // namespace tqn::test
