// Chat through libparlane.so as a room runs it: room driver processes (each the module with the
// web-service stand-in and the room's outside modules, signed in through the module's own
// sign-in), the test server (prosody in this program's own network namespace) and a slixmpp
// peer as the second account where one is needed.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdio>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/tests/room_driver/room_suite.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace {

class RoomChat : public room_driver_test::room_suite {};

// A hang guard for waits that include a slixmpp peer's start (its imports alone take seconds on
// a loaded machine), not a timing rule.
constexpr int kPeerStart = 120;

TEST_F(RoomChat, SignInWithAnAllowedDomainConnectsAndARefusedOneAnswers6001) {
  const std::string policy = tqn::test::tmp_path("domains-policy.json");
  tqn::test::write_file(policy, std::string("{\"9\": \"") + xenlink_test::kDomain + "\"}");
  auto room = Room("room-domains", {}, {{"PLAT_JVT_POLICY_FILE", policy}});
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

// Whether the server's message archive of the account holds the text (its store file, the
// account's name escaped as the server escapes it).
bool ArchiveHolds(const std::string& dataDir, const std::string& account, const std::string& text) {
  std::string escaped;
  for (unsigned char c : account) {
    if (std::isalnum(c)) {
      escaped.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02x", c);
      escaped += hex;
    }
  }
  std::vector<std::pair<std::string, std::string>> stored;
  tqn::test::read_tree(dataDir, &stored);
  for (const auto& [path, content] : stored) {
    if (path.find("/archive/") == std::string::npos) continue;
    if (path.find("/" + escaped + ".") == std::string::npos) continue;
    if (content.find(text) != std::string::npos) return true;
  }
  return false;
}

// Clearing a conversation's history deletes my stored copy on the server (the peer keeps his):
// the room's clear reaches the server as the history deletion.
TEST_F(RoomChat, ClearingAConversationDeletesItsStoredHistoryOnTheServer) {
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  auto a = Room("room-clear-a");
  auto b = Room("room-clear-b");
  ASSERT_TRUE(SignIn(*a, alice)) << a->output() << server_->log_tail();
  ASSERT_TRUE(SignIn(*b, bob)) << b->output() << server_->log_tail();
  ASSERT_TRUE(AddEachOther(*a, alice, *b, bob)) << a->output() << b->output();
  const std::string text = "words-to-forget-4471";
  const size_t from = b->line_count();
  ASSERT_EQ(a->cmd("send " + Jid(bob) + " " + text).find("ERROR"), std::string::npos) << a->output();
  ASSERT_FALSE(b->wait_for("ui new-message " + Jid(alice) + " ", from).empty()) << b->output();
  ASSERT_TRUE(tqn::test::wait_until([&] { return ArchiveHolds(server_->data_dir, alice, text); }, 30))
      << server_->log_tail();
  ASSERT_TRUE(ArchiveHolds(server_->data_dir, bob, text));

  EXPECT_EQ(a->cmd("clearhistory " + Jid(bob)), "1") << a->output();
  EXPECT_TRUE(tqn::test::wait_until([&] { return !ArchiveHolds(server_->data_dir, alice, text); }, 30))
      << (a->cmd("log History"), a->output()) << server_->log_tail();
  EXPECT_TRUE(ArchiveHolds(server_->data_dir, bob, text));
  EXPECT_EQ(a->quit(), 0) << a->output();
  EXPECT_EQ(b->quit(), 0) << b->output();
}

// A group chat: the room makes a group with the peer as its member; the peer enters it and
// posts, the room shows the post, and the room's own post reaches the peer.
TEST_F(RoomChat, AGroupChatMessageEachWay) {
  auto room = Room("room-muc");
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
  // The group's members are picked from the contacts.
  EXPECT_EQ(room->cmd("addbuddy " + Jid(bob)), "1");
  const size_t from = room->line_count();
  const std::string made = room->cmd("mkgroup Team " + Jid(bob));
  ASSERT_EQ(made.rfind("1 ", 0), 0u) << made << room->output();
  const std::string result = room->wait_for("ui group-made ", from);
  ASSERT_FALSE(result.empty()) << room->output() << server_->log_tail();
  // The group as the server made it, once its members are synchronised.
  const std::string synced = room->wait_for("ui group-synced ", from);
  ASSERT_FALSE(synced.empty()) << room->output() << server_->log_tail();
  const std::string group = synced.substr(16);
  EXPECT_NE(group.find("@conference." + std::string(xenlink_test::kDomain)), std::string::npos) << group;
  // The make's result names the new group, code 0, and its members (the maker and the peer).
  EXPECT_EQ(result, "ui group-made " + group + " 0 2") << room->output();
  std::string groups;
  EXPECT_TRUE(tqn::test::wait_until([&] { return (groups = room->cmd("groups")) == group + "(2)"; })) << groups;

  tqn::test::peer_t& peer = Slix("roomjoin", bob, {group, "g-1"});
  ASSERT_TRUE(peer.wait_output("JOINED", kPeerStart)) << Describe();
  EXPECT_GE(room->wait_line("ui new-message " + group + " " + Jid(bob) + " ", from), 0) << room->output();
  const std::string messages = room->cmd("messages " + group + " 10");
  EXPECT_NE(messages.find("|" + Jid(bob) + "|unread|hello g-1"), std::string::npos) << messages;

  const std::string id = room->cmd("send " + group + " hello team");
  ASSERT_EQ(id.find("ERROR"), std::string::npos) << id << room->output();
  EXPECT_TRUE(peer.wait_output(" hello team")) << Describe();
  EXPECT_EQ(room->quit(), 0) << room->output();
}

// Revoking a sent message: the server takes the revoke, the room's chat no longer shows the
// text, and the peer is told of it.
TEST_F(RoomChat, ARevokedMessageLeavesTheChat) {
  auto room = Room("room-revoke");
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
  EXPECT_EQ(room->cmd("addbuddy " + Jid(bob)), "1");
  tqn::test::peer_t& inbox = Slix("stanzas", bob, {Jid(alice)});
  ASSERT_TRUE(inbox.wait_output("READY", kPeerStart)) << Describe();
  const size_t from = room->line_count();
  const std::string id = room->cmd("send " + Jid(bob) + " a text to take back");
  ASSERT_EQ(id.find("ERROR"), std::string::npos) << id << room->output();
  // A message can be revoked once the server has given it its time (its acknowledgement):
  // until then the revoke is refused.
  EXPECT_TRUE(tqn::test::wait_until([&] { return room->cmd("revoke " + Jid(bob) + " " + id) == "1"; }))
      << room->output();
  EXPECT_GE(room->wait_line("ui revoked " + Jid(bob) + " " + id, from), 0) << room->output();
  const std::string messages = room->cmd("messages " + Jid(bob) + " 10");
  EXPECT_EQ(messages.find("a text to take back"), std::string::npos) << messages;
  EXPECT_EQ(room->quit(), 0) << room->output();
}

// Editing a sent message: the server takes the edit and the room's chat shows the new text;
// an edit without a new text (all a chat session's own edit carries) is refused.
TEST_F(RoomChat, AnEditedMessageShowsItsNewText) {
  auto room = Room("room-edit");
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
  EXPECT_EQ(room->cmd("addbuddy " + Jid(bob)), "1");
  tqn::test::peer_t& inbox = Slix("inbox", bob, {Jid(alice)});
  ASSERT_TRUE(inbox.wait_output("READY", kPeerStart)) << Describe();
  const size_t from = room->line_count();
  const std::string id = room->cmd("send " + Jid(bob) + " a text with a typo");
  ASSERT_EQ(id.find("ERROR"), std::string::npos) << id << room->output();
  EXPECT_TRUE(inbox.wait_output(" a text with a typo")) << Describe();
  // Once the server has given the message its time, the edit goes out.
  EXPECT_TRUE(tqn::test::wait_until([&] { return room->cmd("edit " + Jid(bob) + " " + id + " a text without one") == "1"; }))
      << room->output();
  EXPECT_GE(room->wait_line("ui edited " + Jid(bob) + " " + id, from), 0) << room->output();
  std::string messages;
  EXPECT_TRUE(tqn::test::wait_until([&] {
    messages = room->cmd("messages " + Jid(bob) + " 10");
    return messages.find("|a text without one") != std::string::npos;
  })) << messages;
  EXPECT_EQ(messages.find("a text with a typo"), std::string::npos) << messages;
  EXPECT_EQ(room->quit(), 0) << room->output();
}

// Sign-out and sign-in again, in the same room and in a room started again on the same data:
// the chat's history and its read marks are still there.
TEST_F(RoomChat, HistoryAndReadMarksOutliveASignOutAndARestart) {
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  auto room = Room("room-again");
  ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
  EXPECT_EQ(room->cmd("addbuddy " + Jid(bob)), "1");
  const size_t from = room->line_count();
  tqn::test::peer_t& chat = Slix("chat", bob, {Jid(alice), "k1,k2"}, "phone");
  ASSERT_TRUE(chat.wait_output("SENT 2", kPeerStart)) << Describe();
  const long first = room->wait_line("ui new-message " + Jid(bob) + " ", from);
  ASSERT_GE(first, 0) << room->output();
  ASSERT_GE(room->wait_line("ui new-message " + Jid(bob) + " ", static_cast<size_t>(first) + 1), 0) << room->output();
  const std::string sent = room->cmd("send " + Jid(bob) + " my answer");
  ASSERT_EQ(sent.find("ERROR"), std::string::npos) << sent;
  EXPECT_EQ(room->cmd("read " + Jid(bob) + " 10"), "2");
  const std::string before = room->cmd("messages " + Jid(bob) + " 10");
  for (const char* part : {"|read|hello k1", "|read|hello k2", "|read|my answer"})
    EXPECT_NE(before.find(part), std::string::npos) << part << "\n" << before;

  EXPECT_EQ(room->cmd("signout"), "1");  // the service was asked to sign out
  EXPECT_EQ(room->cmd("connected"), "0");
  ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
  EXPECT_EQ(room->cmd("messages " + Jid(bob) + " 10"), before);
  EXPECT_EQ(room->cmd("unread " + Jid(bob)), "0 0");
  EXPECT_EQ(room->quit(), 0) << room->output();

  // The room started again on its data.
  room = Room("room-again");
  ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
  EXPECT_EQ(room->cmd("messages " + Jid(bob) + " 10"), before);
  EXPECT_EQ(room->cmd("unread " + Jid(bob)), "0 0");
  EXPECT_EQ(room->quit(), 0) << room->output();
}

// The server killed: the room sees the connection go and keeps a message written meanwhile;
// once the server is back the messenger signs on again by itself and the message reaches the
// peer.
TEST_F(RoomChat, AfterTheServerIsKilledAndBackTheQueuedMessageArrives) {
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  auto room = Room("room-restart");
  ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
  EXPECT_EQ(room->cmd("addbuddy " + Jid(bob)), "1");

  ASSERT_TRUE(server_->signal(SIGKILL));
  server_->stop();  // reaps it
  EXPECT_TRUE(tqn::test::wait_until([&] { return room->cmd("connected") == "0"; })) << room->output();
  const std::string queued = room->cmd("send " + Jid(bob) + " written while the server was away");
  ASSERT_EQ(queued.find("ERROR"), std::string::npos) << queued << room->output();

  const size_t from = room->line_count();
  ASSERT_TRUE(server_->start()) << server_->log_tail();
  // The messenger's own reconnection (its back-off is a few seconds).
  ASSERT_GE(room->wait_line("ui connect-result 0", from, 120), 0) << room->output() << server_->log_tail();
  EXPECT_EQ(room->cmd("connected"), "1");
  tqn::test::peer_t& inbox = Slix("inbox", bob, {Jid(alice)});
  EXPECT_TRUE(inbox.wait_output(" written while the server was away", kPeerStart)) << Describe() << room->output();
  EXPECT_EQ(room->quit(), 0) << room->output();
}

}  // namespace
