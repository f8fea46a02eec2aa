// The end-to-end suites' fixture: the test server (prosody in the program's own network
// namespace), fresh accounts on it, rooms (room driver processes) signed in through the
// module's own sign-in, and slixmpp peers where a second account needs no room of its own.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/tests/room_driver/driver_process.h"
#include "outside/xenlink/tests/prosody_rig.h"
#include "outside/xenlink/tests/slix_peers.h"
#include "tools/testing/files.h"

namespace room_driver_test {

class room_suite : public xenlink_test::server_suite {
 protected:
  // A fresh account of this test (the server folds local parts to lower case).
  std::string Account(const std::string& name) {
    std::string a = name + "-" + std::to_string(++serial_);
    for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    server_->set_token(a, "t-" + a);
    return a;
  }
  static std::string Jid(const std::string& account) { return account + "@" + xenlink_test::kDomain; }

  // A room with its own home (started again on the same home it finds what it kept), towards
  // the test server; `args` are further switches.
  std::unique_ptr<driver_process> Room(const std::string& home, std::vector<std::string> args = {},
                                       std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace_back("PLAT_TRUST_ROOTS", server_->ca_file);
    args.push_back("--xmpp-server=127.0.0.1:" + std::to_string(xenlink_test::kTlsPort));
    auto d = std::make_unique<driver_process>(tqn::test::tmp_path(home), args, env);
    EXPECT_TRUE(d->ready()) << d->output();
    return d;
  }
  // Signs the room in as the account through the module's own sign-in; true once its
  // messenger reports the connection made.
  bool SignIn(driver_process& room, const std::string& account) {
    const size_t from = room.line_count();
    const std::string rc = room.cmd("signin " + Jid(account) + " pw " + Jid(account) + " t-" + account);
    EXPECT_EQ(rc, "0") << room.output();
    return room.wait_line("ui connect-result 0", from) >= 0;
  }

  // Each of two signed-in rooms adds the other as a contact (a chat is with a contact).
  static bool AddEachOther(driver_process& a, const std::string& first, driver_process& b, const std::string& second) {
    return a.cmd("addbuddy " + Jid(second)) == "1" && b.cmd("addbuddy " + Jid(first)) == "1";
  }

  // A slixmpp peer in `mode` signed on as the account (`resource`: the peer's own, where the
  // mode takes a full JID); stopped and reaped with the test.
  tqn::test::peer_t& Slix(const std::string& mode, const std::string& account, const std::vector<std::string>& rest,
                          const std::string& resource = "") {
    return peers_.start(*server_, mode, Jid(account) + (resource.empty() ? "" : "/" + resource), "t-" + account, rest);
  }
  // The peers' output and the server's log, for failure messages.
  std::string Describe() const { return peers_.describe() + server_->log_tail(); }
  void TearDown() override { peers_.clear(); }

  xenlink_test::slix_peers peers_;
  static inline int serial_ = 0;
};

}  // namespace room_driver_test
