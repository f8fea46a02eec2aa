// The project's test sender as a whole mirroring sender against one protocol object: the test
// answers its RTSP requests on loopback through handle_headers (the servers' part) and hands every
// byte that arrives on the video data port to on_mirror_data, as the audio/video data server does.
// The player must receive exactly the clip's access units in order, with their time stamps.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <string>

#include "media/engine/rtp_time.h"
#include "skylent/server/air_negotiation.h"
#include "skylent/server/tests/mirror_clip.h"
#include "skylent/server/tests/recording_player.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace {

// Opens a listening TCP socket on 127.0.0.1. The port is left at zero, so the kernel picks a free
// one and getsockname reads it back for the sender. Returns -1 on failure with the socket closed
// and port unchanged; otherwise the caller owns the descriptor.
int listen_loopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The order matters: each call needs the one before it, and the chain stops at the first that
  // fails.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// Closes its descriptor at the end of the scope, also when an ASSERT leaves the test early. -1
// means it holds none. A copy would close the same descriptor twice.
struct fd_guard {
  int fd;
  ~fd_guard() {
    if (fd >= 0) close(fd);
  }
};

// Answers every complete request in buf; false when a reply cannot be sent.
bool serve_requests(air_negotiation& p, int fd, std::string& buf) {
  // TCP keeps no message borders, so one read may bring several requests or part of one. The loop
  // takes whole requests off the front of buf and leaves the rest for the next call.
  while (true) {
    const size_t end = buf.find("\r\n\r\n");
    if (end == std::string::npos) return true;
    tqn::header_map_t headers;
    tqn::protocol_transport_t::parse_header_block(buf.data(), end, &headers);
    size_t length = 0;
    if (headers.count("Content-Length")) length = std::stoul(headers["Content-Length"]);
    // The body is not complete yet. buf is left as it is, and the headers are parsed again when
    // more bytes have come. With the blank line at 100 and a length of 20, 124 bytes are needed.
    if (buf.size() < end + 4 + length) return true;
    const std::string body = buf.substr(end + 4, length);
    buf.erase(0, end + 4 + length);
    char out[air_negotiation::kResponseCapacity];
    int32_t n = sizeof out;
    const int r = p.handle_headers(headers, body.data(), static_cast<int32_t>(body.size()), out, &n);
    std::string reply = (r == air_result::failure || n <= 0) ? std::string() : std::string(out, static_cast<size_t>(n));
    // The sender gets an answer even when the protocol object has none, so it does not sit waiting
    // for one.
    if (reply.empty()) reply = "RTSP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";
    // A partial write counts as a failure too; the rest is not sent later.
    if (write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return false;
  }
}

// One thread plays both servers: poll waits on the RTSP and the data side, and the loop ends when
// the sender closes the data connection. Only then are the recorded frames compared.
TEST(MirrorSender, ClipArrivesFrameByFrameWithItsTimeStamps) {
  const std::string clip = tqn::test::tmp_path("clip.h264");
  const std::string clip_bytes = skylent_test::make_mirror_clip(FFMPEG_PATH, clip);
  ASSERT_FALSE(clip_bytes.empty());

  int rtsp_port = 0, data_port = 0;
  fd_guard rtsp_listen{listen_loopback(&rtsp_port)}, data_listen{listen_loopback(&data_port)};
  ASSERT_GE(rtsp_listen.fd, 0);
  ASSERT_GE(data_listen.fd, 0);
  uint8_t identity[32];
  ASSERT_TRUE(set_identity(nullptr, identity, true));
  skylent_test::recording_player player;
  air_negotiation p;
  p.attach(nullptr, &player, 0);
  air_ports_t ports;
  ports.video_event = 7012;
  ports.audio_timing = 7011;
  // The only one of the three ports that the test listens on; the other two are just announced.
  // They must be set before the sender starts asking.
  ports.video_data = data_port;
  p.set_ports(ports);

  const unsigned seed = std::random_device{}();
  // Printed because the seed picks the device profile and is also passed to the sender; a failed
  // run can be repeated with it.
  std::cout << "seed " << seed << std::endl;
  const struct {
    // An odd seed takes the first profile, an even one the second.
    const char* model;
    const char* build;
  } profile = seed % 2 ? decltype(profile){"iPhone10,4", "13A452"} : decltype(profile){"MacBookPro15,1", "15"};
  const std::string log = tqn::test::tmp_path("sender.log");
  tqn::test::peer_t sender(TQN_PYTHON_PATH, {AIR_SENDER, "mirror", std::to_string(rtsp_port), clip, profile.model,
                                             profile.build, std::to_string(seed)},
                           log, log);
  ASSERT_TRUE(sender.started());

  fd_guard rtsp{-1}, data{-1};
  std::string buf;
  bool data_done = false, rtsp_closed = false;
  while (!data_done) {
    // Slot 0 is the RTSP side and slot 1 the data side. Each watches its listener until a
    // connection is accepted, then that connection.
    pollfd fds[2] = {{rtsp_listen.fd, POLLIN, 0}, {data_listen.fd, POLLIN, 0}};
    if (rtsp.fd >= 0) fds[0].fd = rtsp.fd;
    // poll skips a negative descriptor, so the closed RTSP side no longer wakes the loop.
    if (rtsp_closed) fds[0].fd = -1;
    ASSERT_FALSE(rtsp_closed && data.fd < 0) << "the sender left before streaming: " << sender.output();
    if (data.fd >= 0) fds[1].fd = data.fd;
    const int ready = poll(fds, 2, 60000);
    // Zero means a minute passed without any event, a negative value that poll failed. The minute
    // starts anew on each round.
    ASSERT_GT(ready, 0) << "the sender stalled: " << sender.output();
    if (fds[0].revents) {
      if (rtsp.fd < 0) {
        rtsp.fd = accept4(rtsp_listen.fd, nullptr, nullptr, SOCK_CLOEXEC);
      } else {
        char chunk[65536];
        const ssize_t n = read(rtsp.fd, chunk, sizeof chunk);
        if (n <= 0) {
          close(rtsp.fd);
          rtsp.fd = -1;
          rtsp_closed = true;
        } else {
          buf.append(chunk, static_cast<size_t>(n));
          ASSERT_TRUE(serve_requests(p, rtsp.fd, buf));
        }
      }
    }
    if (fds[1].revents) {
      if (data.fd < 0) {
        data.fd = accept4(data_listen.fd, nullptr, nullptr, SOCK_CLOEXEC);
      } else {
        // Reads end wherever the bytes happen to stop, so a frame may be spread over several calls
        // and on_mirror_data has to put it together.
        char chunk[16 * 2047];
        const ssize_t n = read(data.fd, chunk, sizeof chunk);
        if (n <= 0) {
          data_done = true;
        } else {
          const int r = p.on_mirror_data(chunk, static_cast<int32_t>(n));
          ASSERT_EQ(r, 0);
        }
      }
    }
  }
  ASSERT_TRUE(sender.wait_exit(60));
  const std::string out = sender.output();
  ASSERT_NE(out.find("ok mirror"), std::string::npos) << out;

  // The frames the sender stamped, in order.
  const std::vector<uint64_t> stamps = skylent_test::sender_frame_stamps(out);
  // Equal counts are required first, because the loop below uses one index for both lists.
  ASSERT_EQ(player.played.size(), stamps.size()) << out;
  ASSERT_EQ(stamps.size(), 60u);
  std::string joined;
  for (size_t i = 0; i < stamps.size(); ++i) {
    const auto& f = player.played[i];
    EXPECT_EQ(f.kind, 256);
    EXPECT_EQ(f.flags, 8);
    // The milliseconds are cut to 32 bits and then widened, so the expected stamp wraps after 2^32
    // ms, about 49.7 days, and is not negative.
    EXPECT_EQ(f.timestamp, static_cast<int64_t>(static_cast<uint32_t>(ntp_time_to_ms(stamps[i])))) << i;
    // The four-byte start code followed by 0x09, the access-unit delimiter. The length 5 is given
    // because the literal begins with a zero byte and would otherwise make an empty string.
    EXPECT_EQ(f.data.compare(0, 5, std::string("\0\0\0\1\x09", 5)), 0) << "frame " << i << " starts at a delimiter";
    joined += f.data;
  }
  // Joined in order, the frames must give back the clip byte for byte, so a lost, doubled or
  // swapped piece shows here. A mismatch prints the message and not the binary data.
  EXPECT_TRUE(joined == clip_bytes) << "the frames joined differ from the clip";
}

}  // namespace
