// The receiving end of the QoS sender's end-to-end runs across a veth pair: the receive path's
// test owner with its receiver on an owner thread, listening for media and PDUs on all
// addresses. Run as: tp_qos_receiver_peer <media port> <pdu port> <seconds>. Once its standard
// input ends (the test closes it when its run is over), or at the latest after the given time, it
// prints its counts on standard output, one "key=value" per item, and ends.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/testing/thread_msg.h"
#include "tp/tests/qos/qos_test_owner.h"
#include "tp/tests/sock/harness.h"

int main(int argc, char** argv) {
  using namespace tqn;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <media port> <pdu port> <seconds>\n", argv[0]);
    return 2;
  }
  const std::string media = argv[1], pdu = argv[2];
  auto port_of = [](const char* text) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return (end != text && *end == 0 && v > 0 && v < 65536) ? static_cast<uint16_t>(v) : uint16_t{0};
  };
  const uint16_t media_port = port_of(argv[1]), pdu_port = port_of(argv[2]);
  if (media_port == 0 || pdu_port == 0) {
    std::fprintf(stderr, "bad port: %s %s\n", argv[1], argv[2]);
    return 2;
  }
  const int seconds = std::atoi(argv[3]);
  if (seconds <= 0 || seconds > 3600) {
    std::fprintf(stderr, "bad run length: %s\n", argv[3]);
    return 2;
  }
  int rc = 0;
  {
    test::library lib;
    thread_wrapper_t* th = test::make_owner_thread("qos.peer");
    test::test_owner owner;
    bool listening = false;
    if (!th || !test::run_on(th, [&] {
          listening = owner.open("0.0.0.0", media_port, pdu_port);
        }) || !listening) {
      std::fprintf(stderr, "cannot listen on %s and %s\n", media.c_str(), pdu.c_str());
      return 1;
    }
    std::fprintf(stderr, "ready\n");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (bool open = true; open && std::chrono::steady_clock::now() < until;) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (poll(&p, 1, 1000) > 0) {
        char buf[256];
        open = read(STDIN_FILENO, buf, sizeof buf) > 0;
      }
    }
    uint32_t given_up = 0;
    size_t in_order = 1;
    test::run_on(th, [&] {
      given_up = owner.rx->loss_control(3) ? owner.rx->loss_control(3)->given_up() : 0;
      for (size_t i = 1; i < owner.delivered.size(); ++i) in_order += owner.delivered[i - 1] < owner.delivered[i];
      owner.close_all();
    });
    test::settle_network();
    std::printf("delivered=%zu in_order=%zu given_up=%u\n", owner.delivered.size(),
                owner.delivered.empty() ? 0 : in_order, given_up);
    std::fflush(stdout);
  }
  return rc;
}
