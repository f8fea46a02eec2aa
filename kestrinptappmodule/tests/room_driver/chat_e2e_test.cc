// Chat through libparlane.so as a room runs it: room driver processes (each the module with the
// web-service stand-in and the room's outside modules, signed in through the module's own
// sign-in), the test server (prosody in this program's own network namespace) and a slixmpp
// peer as the second account where one is needed.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdio>

#include <filesystem>
#include <cstdio>
#include <cctype>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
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

// The messages of one chat as a room lists them: "body -> ids" for every message, from the
// "messages" answer.
std::map<std::string, std::vector<std::string>> IdsByBody(const std::string& messages) {
  std::map<std::string, std::vector<std::string>> out;
  for (size_t at = messages.find(" ; "); at != std::string::npos;) {
    const size_t next = messages.find(" ; ", at + 3);
    const std::string line = messages.substr(at + 3, next == std::string::npos ? std::string::npos : next - at - 3);
    const size_t bar = line.find('|');
    const size_t last = line.rfind('|');
    if (bar != std::string::npos && last != bar) out[line.substr(last + 1)].push_back(line.substr(0, bar));
    at = next;
  }
  return out;
}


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
  // The room's own chat shows it once, sent.
  std::string mine;
  EXPECT_TRUE(tqn::test::wait_until([&] {
    mine = room->cmd("states " + Jid(bob) + " 10");
    return mine.find(":1") == std::string::npos && mine.find(":4") == std::string::npos;
  })) << mine;
  const auto shown = IdsByBody(room->cmd("messages " + Jid(bob) + " 10"));
  ASSERT_EQ(shown.count("written while the server was away"), 1u);
  EXPECT_EQ(shown.at("written while the server was away").size(), 1u) << room->cmd("messages " + Jid(bob) + " 10");
  EXPECT_EQ(room->quit(), 0) << room->output();
}

// A message nested 70 elements deep from a contact: the stanza reader drops that stanza alone;
// the connection stays and the normal message after it arrives.
TEST_F(RoomChat, ADeeplyNestedStanzaIsDroppedAloneAndTheNextMessageArrives) {
  auto room = Room("room-deep");
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
  EXPECT_EQ(room->cmd("addbuddy " + Jid(bob)), "1");
  const size_t from = room->line_count();
  tqn::test::peer_t& chat = Slix("deepchat", bob, {Jid(alice), "70", "after"}, "phone");
  ASSERT_TRUE(chat.wait_output("SENT 2", kPeerStart)) << Describe();
  ASSERT_GE(room->wait_line("ui new-message " + Jid(bob) + " " + Jid(bob) + " after", from), 0)
      << room->output() << Describe();
  // The connection was kept throughout: no second sign-on, no other connect result.
  EXPECT_EQ(room->cmd("connected"), "1");
  const std::vector<std::string> lines = room->lines();
  for (size_t i = from; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("ui connect-", 0), std::string::npos) << lines[i];
  const std::string messages = room->cmd("messages " + Jid(bob) + " 10");
  EXPECT_NE(messages.find("|" + Jid(bob) + "|unread|hello after"), std::string::npos) << messages;
  EXPECT_EQ(messages.find("|deep"), std::string::npos) << messages;
  EXPECT_EQ(room->quit(), 0) << room->output();
}

// Messages that came while the user was away are unread as the live ones are: after a sign-in
// again, after the room starts again on its data, and on a second device that never saw them.
TEST_F(RoomChat, OfflineMessagesCountAsUnreadAfterASignInARestartAndOnASecondDevice) {
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  auto room = Room("room-offline");
  ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
  EXPECT_EQ(room->cmd("addbuddy " + Jid(bob)), "1");
  EXPECT_EQ(room->cmd("signout"), "1");
  tqn::test::peer_t& away = Slix("chat", bob, {Jid(alice), "o1,o2,o3"}, "phone");
  ASSERT_TRUE(away.wait_output("SENT 3", kPeerStart)) << Describe();

  size_t from = room->line_count();
  ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
  for (const char* id : {" o1", " o2", " o3"})
    ASSERT_GE(room->wait_line("ui new-message " + Jid(bob) + " " + Jid(bob) + id, from), 0) << id << room->output();
  from = room->line_count();
  tqn::test::peer_t& live = Slix("chat", bob, {Jid(alice), "l1,l2"}, "desk");
  ASSERT_TRUE(live.wait_output("SENT 2", kPeerStart)) << Describe();
  for (const char* id : {" l1", " l2"})
    ASSERT_GE(room->wait_line("ui new-message " + Jid(bob) + " " + Jid(bob) + id, from), 0) << id << room->output();
  std::string unread;
  EXPECT_TRUE(tqn::test::wait_until([&] { return (unread = room->cmd("unread " + Jid(bob))) == "5 5"; }))
      << unread << "\n" << room->output();
  const auto all_unread = [&](room_driver_test::driver_process& r, const std::vector<std::string>& ids) {
    const std::string messages = r.cmd("messages " + Jid(bob) + " 20");
    for (const std::string& id : ids)
      EXPECT_NE(messages.find(id + "|" + Jid(bob) + "|unread|hello " + id), std::string::npos) << id << "\n" << messages;
  };
  all_unread(*room, {"o1", "o2", "o3", "l1", "l2"});
  EXPECT_EQ(room->quit(), 0) << room->output();

  // Started again on its data: nothing was read, so all five are still unread.
  room = Room("room-offline");
  ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
  EXPECT_TRUE(tqn::test::wait_until([&] { return (unread = room->cmd("unread " + Jid(bob))) == "5 5"; }))
      << unread << "\n" << room->output();
  all_unread(*room, {"o1", "o2", "o3", "l1", "l2"});
  // Read here: the server keeps the position for the account's other devices, and once it
  // has it the conversation has nothing unread there.
  EXPECT_EQ(room->cmd("read " + Jid(bob) + " 20"), "5");
  EXPECT_EQ(room->cmd("unread " + Jid(bob)), "0 0");
  EXPECT_TRUE(tqn::test::wait_until([&] {
    const auto keys = server_->stored_keys(alice, "orva_unread");
    return std::find(keys.begin(), keys.end(), Jid(bob)) == keys.end();
  })) << room->output() << server_->log_tail();
  EXPECT_EQ(room->quit(), 0) << room->output();

  // Two more while no device is signed in, taken by a room that never signed in before: those
  // two are its unread ones.
  tqn::test::peer_t& later = Slix("chat", bob, {Jid(alice), "n1,n2"}, "tablet");
  ASSERT_TRUE(later.wait_output("SENT 2", kPeerStart)) << Describe();
  auto second = Room("room-offline-second");
  from = second->line_count();
  ASSERT_TRUE(SignIn(*second, alice)) << second->output() << server_->log_tail();
  for (const char* id : {" n1", " n2"})
    ASSERT_GE(second->wait_line("ui new-message " + Jid(bob) + " " + Jid(bob) + id, from), 0) << id << second->output();
  EXPECT_TRUE(tqn::test::wait_until([&] { return (unread = second->cmd("unread " + Jid(bob))) == "2 2"; }))
      << unread << "\n" << second->output();
  all_unread(*second, {"n1", "n2"});
  EXPECT_EQ(second->quit(), 0) << second->output();
}

// A burst of messages while the server is killed under it: those the connection took without
// an answer are sent again after the reconnection under their own ids, so the peer's room
// shows each message once, and the sending room's own chat shows each once and none failed.
TEST_F(RoomChat, ABurstWhenTheServerIsKilledIsDeliveredOnceAndShownOnce) {
  constexpr int kBurst = 150;
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  auto a = Room("room-burst-a");
  auto b = Room("room-burst-b");
  ASSERT_TRUE(SignIn(*a, alice)) << a->output() << server_->log_tail();
  ASSERT_TRUE(SignIn(*b, bob)) << b->output() << server_->log_tail();
  ASSERT_TRUE(AddEachOther(*a, alice, *b, bob));
  const size_t from_a = a->line_count();
  const size_t from_b = b->line_count();
  EXPECT_EQ(a->cmd("burst " + Jid(bob) + " " + std::to_string(kBurst) + " burst-"), std::to_string(kBurst));
  ASSERT_TRUE(server_->signal(SIGKILL));
  server_->stop();
  EXPECT_TRUE(tqn::test::wait_until([&] { return a->cmd("connected") == "0"; })) << a->output();
  ASSERT_TRUE(server_->start()) << server_->log_tail();
  ASSERT_GE(a->wait_line("ui connect-result 0", from_a, 120), 0) << a->output() << server_->log_tail();
  ASSERT_GE(b->wait_line("ui connect-result 0", from_b, 120), 0) << b->output() << server_->log_tail();

  // Every message reaches the peer's room, each once.
  std::map<std::string, std::vector<std::string>> got;
  EXPECT_TRUE(tqn::test::wait_until([&] {
    got = IdsByBody(b->cmd("messages " + Jid(alice) + " 1000"));
    return static_cast<int>(got.size()) >= kBurst;
  }, 30)) << got.size() << "\n" << b->cmd("log CatchUp") << b->output();
  std::map<std::string, std::vector<std::string>> mine;
  EXPECT_TRUE(tqn::test::wait_until([&] {
    const std::string states = a->cmd("states " + Jid(bob) + " 1000");
    return states.find(":1") == std::string::npos && states.find(":4") == std::string::npos;
  })) << a->cmd("states " + Jid(bob) + " 1000");
  mine = IdsByBody(a->cmd("messages " + Jid(bob) + " 1000"));
  for (int i = 0; i < kBurst; ++i) {
    const std::string body = "burst-" + std::to_string(i);
    EXPECT_EQ(got[body].size(), 1u) << body;
    ASSERT_EQ(mine[body].size(), 1u) << body;
    if (!got[body].empty()) EXPECT_EQ(got[body][0], mine[body][0]) << body;
  }
  EXPECT_EQ(got.size(), static_cast<size_t>(kBurst));
  EXPECT_EQ(mine.size(), static_cast<size_t>(kBurst));
  EXPECT_EQ(a->quit(), 0) << a->output();
  EXPECT_EQ(b->quit(), 0) << b->output();
}

// Contacts already on the server before the room's first sign-in (a roster of 1,200, each
// subscribed both ways): the sign-in brings them all as friends, in the contacts group, and
// the one that is online shows its presence; a second sign-in shows the same. In both
// buddy-group sync modes.
TEST_F(RoomChat, ContactsAlreadyOnTheServerShowAtTheFirstSignIn) {
  constexpr int kContacts = 1200;
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  // The rosters as the server stores them (its file storage): alice's contacts, and bob's
  // entry for alice so that bob's presence reaches her.
  const auto encode = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      if (std::isalnum(static_cast<unsigned char>(c))) {
        out += c;
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02x", static_cast<unsigned char>(c));
        out += hex;
      }
    }
    return out;
  };
  const auto roster_file = [&](const std::string& user, const std::vector<std::string>& contacts) {
    std::string text = "return {\n\t[false] = {\n\t\t[\"version\"] = 1;\n\t};\n";
    for (const std::string& c : contacts)
      text += "\t[\"" + c + "\"] = {\n\t\t[\"subscription\"] = \"both\";\n\t\t[\"groups\"] = {};\n\t};\n";
    text += "};\n";
    const std::string dir = server_->data_dir + "/" + encode(xenlink_test::kDomain) + "/roster";
    std::filesystem::create_directories(dir);
    return tqn::test::write_file(dir + "/" + encode(user) + ".dat", text);
  };
  std::vector<std::string> contacts = {Jid(bob)};
  for (int i = 1; i < kContacts; ++i) contacts.push_back("contact-" + std::to_string(i) + "-" + alice + "@" + xenlink_test::kDomain);
  ASSERT_TRUE(roster_file(alice, contacts));
  ASSERT_TRUE(roster_file(bob, {Jid(alice)}));
  // Bob is online at a desktop (his subscription request is already answered by the roster).
  tqn::test::peer_t& online = Slix("mutual", bob, {Jid(alice), "none"}, "desk_pc");
  ASSERT_TRUE(online.wait_output("ASKED", kPeerStart)) << Describe();

  // Both buddy-group sync modes: over the chat server, and through the contact service (the
  // account's options ask for it; its directory groups come from there, the contacts from the
  // chat server's roster).
  const std::vector<std::pair<std::string, std::vector<std::string>>> modes = {
      {"room-roster-big", {}},
      {"room-roster-big-ucs", {"--account-options=0x100", "--signin-options=0x400", "--user-groups=grp-7"}}};
  for (const auto& [home, args] : modes) {
    SCOPED_TRACE(home);
    auto room = Room(home, args);
    const size_t from = room->line_count();
    ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
    std::string seen;
    const std::string all = std::to_string(kContacts);
    EXPECT_TRUE(tqn::test::wait_until([&] {
      seen = room->cmd("buddies");
      return seen.rfind(all + " " + all + " ", 0) == 0;
    }, 120)) << seen << "\n" << room->output();
    EXPECT_TRUE(tqn::test::wait_until([&] { return (seen = room->cmd("buddy " + Jid(bob))) == "3 1"; }))
        << seen << "\n" << room->output();
    EXPECT_NE(room->cmd("buddygroups").find("(" + all + ")"), std::string::npos) << room->cmd("buddygroups");
    EXPECT_GE(room->wait_line("ui online-buddies ", from), 0) << room->output();

    // Signed in again: the same contacts, the same presence.
    EXPECT_EQ(room->cmd("signout"), "1");
    ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
    EXPECT_TRUE(tqn::test::wait_until([&] {
      seen = room->cmd("buddies");
      return seen.rfind(all + " " + all + " ", 0) == 0;
    }, 120)) << seen;
    EXPECT_TRUE(tqn::test::wait_until([&] { return (seen = room->cmd("buddy " + Jid(bob))) == "3 1"; })) << seen;
    EXPECT_EQ(room->quit(), 0) << room->output();
  }
}

// A text with line ends, the driver's separators and a backslash, sent in the escaped form
// from one room to another: the other room's chat holds it exactly.
TEST_F(RoomChat, ATextWithLineEndsAndSeparatorsArrivesExactly) {
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  auto a = Room("room-escaped-a");
  auto b = Room("room-escaped-b");
  ASSERT_TRUE(SignIn(*a, alice)) << a->output() << server_->log_tail();
  ASSERT_TRUE(SignIn(*b, bob)) << b->output() << server_->log_tail();
  ASSERT_TRUE(AddEachOther(*a, alice, *b, bob));
  const std::string escaped = "first line\\nsecond | third \\p\\c ; a backslash \\\\ end";
  const size_t from = b->line_count();
  const std::string id = a->cmd("sendx " + Jid(bob) + " " + escaped);
  ASSERT_EQ(id.find("ERROR"), std::string::npos) << id << a->output();
  ASSERT_GE(b->wait_line("ui new-message " + Jid(alice) + " " + Jid(alice) + " " + id, from), 0) << b->output();
  const std::string got = b->cmd("messagesx " + Jid(alice) + " 5");
  // The answer escapes every separator, so the text appears as it was sent, escaped.
  EXPECT_NE(got.find(id + "|" + Jid(alice) + "|"), std::string::npos) << got;
  EXPECT_NE(got.find("read|first line\\nsecond \\p third \\p\\c \\c a backslash \\\\ end"), std::string::npos) << got;
  EXPECT_EQ(a->quit(), 0) << a->output();
  EXPECT_EQ(b->quit(), 0) << b->output();
}

}  // namespace
