// Hostile and broken senders against the servers in the receiver's lab (tools/airplay/lab.sh):
// raw sockets from this (the receiver's) namespace and the project's test sender in the peer
// namespace. After each case a normal sender mirrors the whole clip and the room gets every
// event of its session. Each test case is its own process with its own lab.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Common/tests/problem_log.h"
#include "skylent/server/tests/mirror_clip.h"
#include "skylent/server/tests/sender_socket.h"
#include "skylent/server/tests/servers_lab.h"
#include "tools/testing/hex.h"

namespace {

using skylent_test::g_player;
using skylent_test::ServersLab;

using raw_client = skylent_test::sender_socket;

// What arrived on the connection until the text is there or the connection ended (bounded).
std::string read_for(raw_client& c, const std::string& text) {
  return c.read_until([&](const std::string& got) { return got.find(text) != std::string::npos; });
}

// Resident memory of this process in bytes.
int64_t resident_bytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long size = 0, resident = 0;
  const int n = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return n == 2 ? static_cast<int64_t>(resident) * ::sysconf(_SC_PAGESIZE) : -1;
}

class HostileLab : public ServersLab {
 protected:
  void SetUp() override {
    ServersLab::SetUp();
    if (HasFatalFailure()) return;
    // The sender record outlives a case run in the same process (a server's stop leaves it).
    sk_server_state& state = sk_server_state::instance();
    state.set_airplay(false, nullptr, "");
    state.set_airtune(false, nullptr, "");
    state.reset(false);
    clip_bytes_ = skylent_test::make_mirror_clip(FFMPEG_PATH, tqn::test::tmp_path("clip.h264"));
    ASSERT_FALSE(clip_bytes_.empty());
    start_all();
  }
  // Writes a clip where the sender in the peer namespace reads it; its path there.
  std::string share_clip(const std::string& bytes, const std::string& name) {
    const std::string path = tqn::test::peer_dir("clip") + "/" + name;
    tqn::test::write_file(path, bytes);
    return path;
  }
  tqn::test::peer_process* start_mirroring(const std::string& clip, const std::string& name) {
    const unsigned seed = std::random_device{}();
    std::cout << name << " seed " << seed << std::endl;
    return sender({"discover", "mirror", clip, "iPhone10,4", "13A452", std::to_string(seed)}, name);
  }
  // A normal sender mirrors the whole clip: the player gets every frame, the room 113, 103 and,
  // when the sender leaves, 109, each once more than before.
  void mirror_normally() {
    const size_t first_event = sink_.events().size();
    const size_t played = g_player ? g_player->played_copy().size() : 0;
    auto* s = start_mirroring(share_clip(clip_bytes_, "clip.h264"), "normal");
    ASSERT_TRUE(s->wait_output("streamed", 180)) << s->output();
    ASSERT_NE(g_player, nullptr);
    ASSERT_TRUE(tqn::test::wait_until([&] { return g_player->played_copy().size() >= played + 60; }, 60))
        << g_player->played_copy().size();
    std::string joined;
    const auto frames = g_player->played_copy();
    for (size_t i = played; i < frames.size(); ++i) joined += frames[i].data;
    EXPECT_TRUE(joined == clip_bytes_) << "the frames joined differ from the clip";
    s->close_stdin();
    ASSERT_TRUE(s->wait_exit(60));
    EXPECT_NE(s->output().find("ok discover"), std::string::npos) << s->output();
    // The session's events since it began: admitted (113), its first video data (103) once,
    // and its end (109) after that.
    auto session = [&] {
      std::vector<int> ids;
      const auto all = sink_.events();
      for (size_t i = first_event; i < all.size(); ++i)
        if (all[i].id == 113 || all[i].id == 103 || all[i].id == 109) ids.push_back(all[i].id);
      return ids;
    };
    auto ended = [&] {
      const std::vector<int> ids = session();
      const auto video = std::find(ids.begin(), ids.end(), 103);
      return video != ids.end() && std::find(video, ids.end(), 109) != ids.end();
    };
    ASSERT_TRUE(tqn::test::wait_until(ended));
    const std::vector<int> ids = session();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 103), 1);
    const auto video = std::find(ids.begin(), ids.end(), 103);
    EXPECT_NE(std::find(ids.begin(), video, 113), video) << "no 113 before the 103";
  }

  std::string clip_bytes_;
};

// Connection A becomes the reverse channel, B opens, A closes, B asks for the playback info
// (whose answer also goes out on the reverse channel): B is answered and nothing reaches the
// closed A. Then a sender mirrors.
TEST_F(HostileLab, ReverseChannelClosedUnderANewerConnection) {
  raw_client a(7000);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(a.send("GET /server-info HTTP/1.1\r\nX-Apple-Session-ID: s-1\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_NE(read_for(a, "\r\n\r\n").find(" 200 OK"), std::string::npos) << a.got();
  ASSERT_TRUE(a.send("POST /reverse HTTP/1.1\r\nUpgrade: PTTH/1.0\r\nConnection: Upgrade\r\n"
                     "X-Apple-Session-ID: s-1\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_NE(read_for(a, "Switching Protocols").find("101 Switching Protocols"), std::string::npos);
  auto reverse = [&] {
    tqn::transport_t* r = nullptr;
    tqn::test::run_on(thread_, [&] { r = airplay_->reverse(); });
    return r;
  };
  ASSERT_TRUE(tqn::test::wait_until([&] { return reverse() != nullptr; }));
  raw_client b(7000);
  ASSERT_TRUE(b.ok());
  ASSERT_TRUE(tqn::test::wait_until([] {
    auto list = sk_server_protocol::new_instance()->airplay_contexts();
    return !list.empty() && list.back().second != nullptr;
  }));
  a.close();
  ASSERT_TRUE(tqn::test::wait_until([&] { return reverse() == nullptr; }));
  ASSERT_TRUE(b.send("GET /playback-info HTTP/1.1\r\nX-Apple-Session-ID: s-1\r\nContent-Length: 0\r\n\r\n"));
  EXPECT_NE(read_for(b, "</plist>").find(" 200 OK"), std::string::npos);
  b.close();
  ASSERT_TRUE(tqn::test::wait_until([] { return !sk_server_state::instance().is_busy(); }));
  mirror_normally();
}

// Slow connections from another host trickle the first bytes of their requests on the RTSP,
// AirPlay and mirroring ports: they hold nobody out, and a sender mirrors at once.
TEST_F(HostileLab, TricklingConnectionsLockNobodyOut) {
  std::vector<std::unique_ptr<raw_client>> slow;
  for (int i = 0; i < 20; ++i) {
    for (int port : {50000, 7000, 7100}) {
      auto c = std::make_unique<raw_client>(port);
      if (c->ok()) c->send(port == 50000 ? "O" : "G");
      slow.push_back(std::move(c));
    }
  }
  ASSERT_TRUE(tqn::test::wait_until([] { return sk_server_state::instance().is_busy(); }));
  EXPECT_FALSE(sk_server_state::instance().holds_sender());
  for (auto& c : slow) c->send("P");
  mirror_normally();
}

// A mirroring stream whose sequence parameter set claims 8192 x 8192 is refused at its first
// frame: a log line, nothing reaches the player, the stream's connection ends and the memory
// stays near its baseline. Then a sender mirrors.
TEST_F(HostileLab, OversizedStreamIsRefused) {
  // The clip with its parameter set replaced by one for 8192 x 8192 at level 5.1.
  std::string huge = clip_bytes_;
  const size_t at = huge.find(std::string("\x00\x00\x00\x01\x67", 5));
  ASSERT_NE(at, std::string::npos);
  const size_t end = huge.find(std::string("\x00\x00\x00\x01", 4), at + 4);
  ASSERT_NE(end, std::string::npos);
  const std::vector<uint8_t> sps = tqn::test::from_hex("0000000167420033e5400400008032");
  huge.replace(at, end - at, std::string(sps.begin(), sps.end()));
  const int64_t baseline = resident_bytes();
  const size_t played = g_player ? g_player->played_copy().size() : 0;
  auto* s = start_mirroring(share_clip(huge, "huge.h264"), "huge");
  ASSERT_TRUE(tqn::test::wait_until([] {
    return common_test::problem_log().find("mirroring stream refused: 8192x8192 at level 51") != std::string::npos;
  }, 180)) << s->output();
  s->close_stdin();
  ASSERT_TRUE(s->wait_exit(120));
  ASSERT_TRUE(tqn::test::wait_until([] { return !sk_server_state::instance().is_busy(); }));
  EXPECT_EQ(g_player ? g_player->played_copy().size() : 0, played);
  EXPECT_LT(resident_bytes() - baseline, 20 << 20);
  mirror_normally();
}

}  // namespace
