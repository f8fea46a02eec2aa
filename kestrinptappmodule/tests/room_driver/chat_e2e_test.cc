// Chat through libparlane.so as a room runs it: room driver processes (each the module with the
// web-service stand-in and the room's outside modules, signed in through the module's own
// sign-in), the test server (prosody in this program's own network namespace) and a slixmpp
// peer as the second account where one is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/tests/room_driver/driver_process.h"
#include "outside/xenlink/tests/prosody_rig.h"
#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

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

  // A slixmpp peer (tools/xenlink/slix_peer.py `mode`) signed on as the account; stopped and
  // reaped with the test.
  // `resource`: the peer's own, where the mode takes a full JID.
  tqn::test::peer_t& Slix(const std::string& mode, const std::string& account, const std::vector<std::string>& rest,
                          const std::string& resource = "") {
    const std::string jid = Jid(account) + (resource.empty() ? "" : "/" + resource);
    std::vector<std::string> args = {XENLINK_SLIX_PEER, mode, jid, "t-" + account, "127.0.0.1",
                                     std::to_string(xenlink_test::kTlsPort), server_->ca_file};
    args.insert(args.end(), rest.begin(), rest.end());
    const std::string file = tqn::test::tmp_path("slix-" + account + "-" + std::to_string(peers_.size()));
    peers_.push_back(std::make_unique<tqn::test::peer_t>(XENLINK_PYTHON, args, file + ".txt", file + ".err"));
    peer_files_.push_back(file);
    return *peers_.back();
  }
  // The peers' output and the server's log, for failure messages.
  std::string Describe() const {
    std::string out;
    for (const std::string& f : peer_files_)
      out += "== " + f + "\n" + tqn::test::read_file(f + ".txt") + tqn::test::read_file(f + ".err");
    return out + server_->log_tail();
  }
  void TearDown() override { peers_.clear(); }

  std::vector<std::unique_ptr<tqn::test::peer_t>> peers_;
  std::vector<std::string> peer_files_;
  static inline int serial_ = 0;
};

// A hang guard for waits that include a slixmpp peer's start (its imports alone take seconds on
// a loaded machine), not a timing rule.
constexpr int kPeerStart = 120;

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

// The roster and presence both ways: the peer asks for the room user's presence and the room
// accepts, the room then sees the peer's presence, and the peer sees the room's change.
TEST_F(RoomChat, RosterAndPresenceBothWaysWithAPeer) {
  auto room = Room("room-roster");
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
  const size_t from = room->line_count();
  tqn::test::peer_t& peer = Slix("mutual", bob, {Jid(alice), "xa"}, "desk_pc");
  ASSERT_TRUE(peer.wait_output("ASKED", kPeerStart)) << Describe();
  ASSERT_FALSE(room->wait_for("ui subscription-request", from).empty()) << room->output() << Describe();
  EXPECT_EQ(room->cmd("acceptbuddy " + Jid(bob)), "1");
  ASSERT_TRUE(peer.wait_output("SUBSCRIBED")) << Describe();
  // The room's presence as it signed on: available.
  ASSERT_TRUE(peer.wait_output("SHOW available")) << Describe();
  // The room asks for the peer's presence in turn (the peer approves every request): the
  // peer's available presence reaches the room's roster.
  const size_t asked = room->line_count();
  EXPECT_EQ(room->cmd("addbuddy " + Jid(bob)), "1");
  ASSERT_TRUE(peer.wait_output("APPROVED")) << Describe();
  std::string seen;
  EXPECT_TRUE(tqn::test::wait_until([&] { return (seen = room->cmd("buddy " + Jid(bob))) == "3 1"; }))
      << seen << "\n" << room->output() << Describe();
  EXPECT_GE(room->wait_line("ui presence " + Jid(bob), asked, 1), 0) << room->output();
  // The room's change reaches the peer.
  EXPECT_EQ(room->cmd("setpresence 4"), "1");
  EXPECT_TRUE(peer.wait_output("SHOW xa")) << Describe();
  EXPECT_EQ(room->quit(), 0) << room->output();
}

// A one-to-one message each way with the peer; the room's unread count of the peer's messages,
// and its read mark, which the server keeps for the account.
TEST_F(RoomChat, AMessageEachWayItsUnreadCountAndReadMark) {
  auto room = Room("room-messages");
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
  tqn::test::peer_t& inbox = Slix("inbox", bob, {Jid(alice)});
  ASSERT_TRUE(inbox.wait_output("READY", kPeerStart)) << Describe();

  // A chat is with a contact: the room adds the peer first.
  EXPECT_EQ(room->cmd("addbuddy " + Jid(bob)), "1");
  const std::string id = room->cmd("send " + Jid(bob) + " hello from the room");
  ASSERT_EQ(id.find("ERROR"), std::string::npos) << id << room->output();
  EXPECT_TRUE(inbox.wait_output(" hello from the room")) << Describe();

  const size_t from = room->line_count();
  tqn::test::peer_t& chat = Slix("chat", bob, {Jid(alice), "b1,b2"}, "phone");
  ASSERT_TRUE(chat.wait_output("SENT 2", kPeerStart)) << Describe();
  const long first = room->wait_line("ui new-message " + Jid(bob) + " " + Jid(bob), from);
  ASSERT_GE(first, 0) << room->output();
  ASSERT_GE(room->wait_line("ui new-message " + Jid(bob) + " " + Jid(bob), static_cast<size_t>(first) + 1), 0)
      << room->output();
  EXPECT_EQ(room->cmd("unread " + Jid(bob)), "2 2") << room->output();
  const std::string messages = room->cmd("messages " + Jid(bob) + " 10");
  EXPECT_NE(messages.find("|" + Jid(bob) + "|unread|hello b1"), std::string::npos) << messages;
  EXPECT_NE(messages.find("|" + Jid(bob) + "|unread|hello b2"), std::string::npos) << messages;
  EXPECT_NE(messages.find("|" + Jid(alice) + "|read|hello from the room"), std::string::npos) << messages;

  // Read: the count drops to none and the read mark reaches the server.
  EXPECT_EQ(room->cmd("read " + Jid(bob) + " 10"), "2");
  EXPECT_EQ(room->cmd("unread " + Jid(bob)), "0 0");
  EXPECT_TRUE(tqn::test::wait_until([&] {
    const auto keys = server_->stored_keys(alice, "orva_read");
    return std::find(keys.begin(), keys.end(), Jid(bob)) != keys.end();
  })) << room->output() << server_->log_tail();
  EXPECT_EQ(room->quit(), 0) << room->output();
}

}  // namespace
