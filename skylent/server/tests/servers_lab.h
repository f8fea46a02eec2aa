// The fixture of the servers' lab tests (tools/airplay/lab.sh): this test process is the
// receiver's namespace with its own bus and avahi-daemon, the three servers on the shared server
// thread, the recording player as the media player; the project's test sender runs in the peer
// namespace. Each test case has its own lab; a program run whole shares the process-wide password
// and problem log, so each test starts them empty.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Common/dwx_settings.h"
#include "Common/tests/problem_log.h"
#include "skylent/server/server_protocol.h"
#include "skylent/server/servers.h"
#include "skylent/server/tests/air_lab.h"
#include "skylent/server/tests/app_doubles.h"
#include "skylent/server/tests/recording_player.h"
#include "skylent/server/tests/scripted_protocol.h"
#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/tests/sock/harness.h"

namespace skylent_test {

// The player the servers' protocol made (the one the test reads).
inline skylent_test::recording_player* g_player = nullptr;
inline int make_player(liveplay_it** out) {
  g_player = new skylent_test::recording_player;
  *out = g_player;
  return 0;
}
inline int drop_player(liveplay_it* p) {
  delete p;
  return 0;
}

class ServersLab : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_netns());
    ASSERT_TRUE(lab_.ok());
    skylent_test::install_app_doubles();
    common_test::fresh_larkel();
    sk_server::set_password_text("");
    dwx_settings::instance().init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
    ASSERT_TRUE(lab_.start_bus()) << tqn::test::read_file(lab_.dir() + "/bus.err");
    ASSERT_TRUE(lab_.start_avahi()) << tqn::test::read_file(lab_.dir() + "/avahi.err");
    thread_ = tqn::test::make_owner_thread("skylent.server");
    init_.server_sink = &sink_;
    sk_set_player_factory({&make_player, &drop_player});
  }
  void TearDown() override {
    for (sk_server* s : std::initializer_list<sk_server*>{airtune_.get(), airplay_.get(), mirror_.get()})
      if (s) s->stop();
    tqn::test::run_on(thread_, [] {});
    sk_server_protocol::new_instance()->uninit(true);
    sk_set_player_factory({});
    tqn::test::settle_network();
  }
  void start_all(const char* password = nullptr) {
    airtune_ = new sk_airtune_server(thread_);
    airplay_ = new sk_airplay_server(thread_);
    mirror_ = new sk_airplay_mirror_server(thread_);
    ASSERT_TRUE(airtune_->start(password, "Room 5", init_));
    ASSERT_TRUE(airplay_->start(password, "Room 5", init_));
    ASSERT_TRUE(mirror_->start(init_));
    ASSERT_TRUE(tqn::test::wait_listening(50000));
    ASSERT_TRUE(tqn::test::wait_listening(7000));
    ASSERT_TRUE(tqn::test::wait_listening(7100));
    ASSERT_TRUE(sk_server_protocol::new_instance()->init(nullptr, L""));
  }
  tqn::test::peer_process* sender(const std::vector<std::string>& args, const std::string& name) {
    return lab_.python_peer(AIR_SENDER, args, tqn::test::peer_dir("sender") + "/" + name + ".out");
  }

  skylent_test::air_lab lab_;
  tqn::test::library lib_;
  tqn::thread_wrapper_t* thread_ = nullptr;
  skylent_test::recording_server_sink sink_;
  sk_server_init init_;
  tqn::ref_auto_ptr<sk_airtune_server> airtune_;
  tqn::ref_auto_ptr<sk_airplay_server> airplay_;
  tqn::ref_auto_ptr<sk_airplay_mirror_server> mirror_;
};

// Lines of a sender's output that start with prefix (the prefix cut off).
inline std::vector<std::string> lines_of(const std::string& out, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
  return lines;
}

// Whether the output holds exactly this line.
inline bool has_line(const std::string& out, const std::string& line) {
  return out.find("\n" + line + "\n") != std::string::npos || out.rfind(line + "\n", 0) == 0;
}

}  // namespace skylent_test
