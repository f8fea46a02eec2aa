// The UDP socket routines of the NAT probe and the UPnP search, on plat::net. Addresses are
// IPv4 in host byte order; errors the Part's callers expect go to the standard error stream.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/net.h"

namespace p2p {

constexpr uint16_t kDefaultProbePort = 3478;
constexpr uint16_t kRefusedPort = 65535;

// A UDP socket bound to port on address (any address for 0 and for 127.0.0.1); an invalid
// socket on failure. Errors 10048 and 10049 close it silently, others are reported.
plat::net::socket_t BindUdpSocket(uint16_t port, uint32_t address);

// Sends the datagram three times, 10 ms apart, to address:port, or on the connected socket when
// port is 0. True when the last send wrote every byte.
bool SendUdp(plat::net::socket_t s, const void* data, size_t len, uint32_t address,
             uint16_t port);

// One datagram into buf (at most len bytes) with its sender. The byte count, or -1 (reported).
int RecvUdp(plat::net::socket_t s, void* buf, size_t len, uint32_t* fromAddress,
            uint16_t* fromPort);

// Host text "host[:port]": the host's IPv4 address into *address and the port, 3478 without
// one or when it is not a clean decimal number; kRefusedPort when the port lies outside 1024 to
// 65534 or the host cannot be read or resolved.
uint16_t ParseHostAndPort(const std::string& text, uint32_t* address);

// The first IPv4 address of this PC's host name as dotted text; empty when the lookup fails.
std::string GetLocalAddressText();

// Dotted text of an address and back (0 for a text that is no dotted quad).
std::string AddressText(uint32_t address);
uint32_t AddressFromText(const std::string& text);

// The probe's random numbers: rand() * 65536 + rand(), seeded from the time-stamp counter on
// first use; a random port is (random AND 0x3FFF) OR 0x4000, 16384 to 32767.
uint32_t Random32();
uint16_t RandomPort();

// The socket layer's start, version 2.2: a failure or another version ends the process
// with exit code 1 after a line on the standard error stream.
void StartWinsock();

}  // namespace p2p
