// Chat through libparlane.so as a room runs it: room driver processes (each the module with the
// web-service stand-in and the room's outside modules, signed in through the module's own
// sign-in), the test server (prosody in this program's own network namespace) and a slixmpp
// peer as the second account where one is needed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/tests/room_driver/driver_process.h"
#include "outside/xenlink/tests/prosody_rig.h"
#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"

namespace {

using room_driver_test::driver_process;

class RoomChat : public xenlink_test::server_suite {
 protected:
  // A fresh account of this test (the server folds local parts to lower case).
  std::string Account(const std::string& name) {
    std::string a = name + "-" + std::to_string(++serial_);
    for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    server_->set_token(a, "t-" + a);
    return a;
  }
  static std::string Jid(const std::string& account) { return account + "@" + xenlink_test::kDomain; }

  // A room (a driver process) with its own home, towards the test server.
  std::unique_ptr<driver_process> Room(const std::string& home, std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace_back("PLAT_TRUST_ROOTS", server_->ca_file);
    auto d = std::make_unique<driver_process>(
        tqn::test::tmp_path(home), std::vector<std::string>{"--xmpp-server=127.0.0.1:" + std::to_string(xenlink_test::kTlsPort)},
        env);
    EXPECT_TRUE(d->ready()) << d->output();
    return d;
  }
  // Signs the room in as the account, through the module's own sign-in; true once its
  // messenger reports the connection made.
  bool SignIn(driver_process& room, const std::string& account) {
    const size_t from = room.line_count();
    const std::string rc = room.cmd("signin " + Jid(account) + " pw " + Jid(account) + " t-" + account);
    EXPECT_EQ(rc, "0") << room.output();
    return room.wait_line("ui connect-result 0", from) >= 0;
  }

  static inline int serial_ = 0;
};

TEST_F(RoomChat, SignInWithAnAllowedDomainConnectsAndARefusedOneAnswers6001) {
  const std::string policy = tqn::test::tmp_path("domains-policy.json");
  tqn::test::write_file(policy, std::string("{\"9\": \"") + xenlink_test::kDomain + "\"}");
  auto room = Room("room-domains", {{"PLAT_JVT_POLICY_FILE", policy}});
  const std::string alice = Account("alice");
  EXPECT_EQ(room->cmd("signin someone@other.test pw someone@other.test t-x"), "6001");
  EXPECT_EQ(room->cmd("connected"), "0");
  ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
  EXPECT_EQ(room->cmd("connected"), "1");
  EXPECT_EQ(room->quit(), 0) << room->output();
}

}  // namespace
