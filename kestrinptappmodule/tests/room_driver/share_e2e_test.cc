// What rooms share through libparlane.so as a room runs it, beyond a text: a file through the
// service's file storage (bytes checked at the receiver), end-to-end encrypted messages between
// two rooms (each a module of its own, since the peer must speak the module's scheme) that the
// server keeps unreadable, and a notification setting kept in step between two devices of one
// user through the server's private storage.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/tests/room_driver/room_suite.h"
#include "outside/websvc/tests/script_peer.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace {

using room_driver_test::driver_process;

// Whether a file of the server's data holds the text.
bool ServerKeeps(const std::string& dataDir, const std::string& text) {
  std::vector<std::pair<std::string, std::string>> stored;
  tqn::test::read_tree(dataDir, &stored);
  for (const auto& [path, content] : stored) {
    if (content.find(text) != std::string::npos) return true;
  }
  return false;
}

// The third field of a "ui new-message <session> <sender> <id>" line.
std::string MessageIdOf(const std::string& line) { return line.substr(line.rfind(' ') + 1); }

class RoomShare : public room_driver_test::room_suite {};

// A file sent by one room reaches the other: the sender's module uploads it to the service's
// file storage and sends the message; the receiver downloads the message's file and holds the
// same bytes.
TEST_F(RoomShare, AFileSentIsReceivedWithItsBytes) {
  websvc_test::script_peer storage(WEBSVC_HTTP_PEER, "room_files", {});
  ASSERT_NE(storage.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(storage.port());
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  auto a = Room("room-file-a");
  auto b = Room("room-file-b");
  ASSERT_TRUE(SignIn(*a, alice)) << a->output() << server_->log_tail();
  ASSERT_TRUE(SignIn(*b, bob)) << b->output() << server_->log_tail();
  ASSERT_TRUE(AddEachOther(*a, alice, *b, bob)) << a->output() << b->output();
  EXPECT_EQ(a->cmd("filestore " + base), "");
  EXPECT_EQ(b->cmd("filestore " + base), "");

  std::string bytes;
  for (int i = 0; i < 90000; ++i) bytes.push_back(static_cast<char>((i * 31 + i / 251) & 0xFF));
  const std::string sent = tqn::test::tmp_path("room-file-a/report.bin");
  ASSERT_TRUE(tqn::test::write_file(sent, bytes));
  const size_t from = b->line_count();
  const std::string id = a->cmd("sendfile " + Jid(bob) + " " + sent);
  ASSERT_EQ(id.find("ERROR"), std::string::npos) << id << a->output();
  const std::string arrived = b->wait_for("ui new-message " + Jid(alice) + " ", from);
  ASSERT_FALSE(arrived.empty()) << (a->cmd("log File"), a->output()) << b->output() << storage.output();
  const std::string got = MessageIdOf(arrived);

  const std::string target = tqn::test::tmp_path("room-file-b/received.bin");
  const size_t watch = b->line_count();
  EXPECT_EQ(b->cmd("watchfile " + Jid(alice) + " " + got), "");
  EXPECT_EQ(b->cmd("download " + Jid(alice) + " " + got + " " + target), "1") << b->output();
  ASSERT_FALSE(b->wait_for("file " + Jid(alice) + " " + got + " 1 ", watch).empty()) << b->output();
  EXPECT_EQ(tqn::test::read_file(target), bytes);
  EXPECT_EQ(a->quit(), 0) << a->output();
  EXPECT_EQ(b->quit(), 0) << b->output();
}

// An end-to-end encrypted text each way between two rooms: each reads the other's words, and
// the server's stores hold neither (a plain text of the same rooms is there, so the search
// looks where the server keeps messages).
TEST_F(RoomShare, EndToEndMessagesEachWayAreReadByThePeerAndNotOnTheServer) {
  const std::string xms = tqn::test::tmp_path("room-e2e-xms.json");
  std::remove(xms.c_str());
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  auto a = Room("room-e2e-a", {"--messenger-record=rid-alice"});
  auto b = Room("room-e2e-b", {"--messenger-record=rid-bob"});
  int device = 0;
  for (driver_process* r : {a.get(), b.get()}) {
    ++device;
    r->cmd("device dev-" + std::to_string(device) + " token-" + std::to_string(device));
    EXPECT_EQ(r->cmd("e2e " + server_->ca.cert_file + " " + server_->ca.key_file + " " + xms), "");
  }
  ASSERT_TRUE(SignIn(*a, alice)) << a->output() << server_->log_tail();
  ASSERT_TRUE(SignIn(*b, bob)) << b->output() << server_->log_tail();
  ASSERT_TRUE(AddEachOther(*a, alice, *b, bob)) << a->output() << b->output();
  for (driver_process* r : {a.get(), b.get()}) {
    ASSERT_TRUE(tqn::test::wait_until([&] { return r->cmd("e2estate") != "0"; }, 60))
        << (r->cmd("log E2E"), r->output());
  }

  const struct {
    driver_process* from;
    driver_process* to;
    std::string sender, receiver, text;
  } ways[] = {
      {a.get(), b.get(), alice, bob, "sealed-words-from-alice-7341"},
      {b.get(), a.get(), bob, alice, "sealed-words-from-bob-9127"},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.text);
    const size_t from = w.to->line_count();
    // The first send finds the peer's devices not yet known (1: the module asks the service for
    // them); once they are, the key is bound for them and the message goes.
    std::string rc;
    ASSERT_TRUE(tqn::test::wait_until([&] {
      rc = w.from->cmd("sende2e " + Jid(w.receiver) + " " + w.text);
      return rc.substr(0, 2) != "1 ";
    }, 30)) << (w.from->cmd("log E2E"), w.from->cmd("log SendMessage"), w.from->output());
    ASSERT_EQ(rc.substr(0, 2), "0 ") << rc << (w.from->cmd("log E2E"), w.from->output());
    const std::string arrived = w.to->wait_for("ui new-message " + Jid(w.sender) + " ", from);
    ASSERT_FALSE(arrived.empty()) << w.to->output() << w.from->output();
    const std::string id = MessageIdOf(arrived);
    // The peer's message as the receiver reads it (its read state is another row's matter).
    ASSERT_TRUE(tqn::test::wait_until([&] {
      const std::string list = w.to->cmd("messages " + Jid(w.sender) + " 5");
      const size_t at = list.find(id + "|" + Jid(w.sender) + "|");
      return at != std::string::npos && list.find("|" + w.text, at) != std::string::npos;
    }, 30)) << w.to->cmd("messages " + Jid(w.sender) + " 5") << (w.to->cmd("log E2E"), w.to->output());
  }
  const std::string plain = "open-words-for-the-archive-5820";
  const size_t from = b->line_count();
  const std::string sentPlain = a->cmd("send " + Jid(bob) + " " + plain);
  ASSERT_EQ(sentPlain.find("ERROR"), std::string::npos) << sentPlain << (a->cmd("log SendMessage"), a->output());
  ASSERT_FALSE(b->wait_for("ui new-message " + Jid(alice) + " ", from).empty()) << b->output();

  std::vector<std::pair<std::string, std::string>> stored;
  tqn::test::read_tree(server_->data_dir, &stored);
  bool plainThere = false;
  for (const auto& [path, text] : stored) {
    for (const auto& w : ways) EXPECT_EQ(text.find(w.text), std::string::npos) << path;
    if (text.find(plain) != std::string::npos) plainThere = true;
  }
  EXPECT_TRUE(plainThere) << "the server keeps its messages elsewhere";
  EXPECT_EQ(a->quit(), 0) << a->output();
  EXPECT_EQ(b->quit(), 0) << b->output();
}

// A setting of the user (the persons whose messages always alert) changed on one device is seen
// on the other: each device a room of its own with its own data, signed in as the same user
// one after the other (the module signs every device of this platform on with one resource).
TEST_F(RoomShare, ASettingChangedOnOneDeviceIsSeenOnTheOther) {
  const std::string alice = Account("alice");
  const std::string carol = Jid(Account("carol"));
  const std::string dave = Jid(Account("dave"));
  {
    auto desk = Room("room-sync-desk");
    ASSERT_TRUE(SignIn(*desk, alice)) << desk->output() << server_->log_tail();
    const size_t from = desk->line_count();
    EXPECT_EQ(desk->cmd("watchpersons"), "");
    EXPECT_EQ(desk->cmd("notifyperson " + carol), "1");
    ASSERT_FALSE(desk->wait_for("persons " + carol, from).empty()) << desk->output();
    // The device ends once the server holds the change.
    ASSERT_TRUE(tqn::test::wait_until([&] { return ServerKeeps(server_->data_dir, carol); }, 30))
        << desk->output() << server_->log_tail();
    EXPECT_EQ(desk->quit(), 0) << desk->output();
  }
  {
    auto wall = Room("room-sync-wall");
    ASSERT_TRUE(SignIn(*wall, alice)) << wall->output() << server_->log_tail();
    EXPECT_EQ(wall->cmd("watchpersons"), "");
    ASSERT_FALSE(wall->wait_for("persons " + carol).empty()) << wall->output() << server_->log_tail();
    const size_t from = wall->line_count();
    EXPECT_EQ(wall->cmd("notifyperson " + dave), "1");
    ASSERT_FALSE(wall->wait_for("persons " + carol + "," + dave, from).empty()) << wall->output();
    ASSERT_TRUE(tqn::test::wait_until([&] { return ServerKeeps(server_->data_dir, dave); }, 30))
        << wall->output() << server_->log_tail();
    EXPECT_EQ(wall->quit(), 0) << wall->output();
  }
  // The first device again: its own data, brought up to date by the server.
  auto desk = Room("room-sync-desk");
  ASSERT_TRUE(SignIn(*desk, alice)) << desk->output();
  EXPECT_EQ(desk->cmd("watchpersons"), "");
  EXPECT_FALSE(desk->wait_for("persons " + carol + "," + dave).empty()) << desk->output() << server_->log_tail();
  EXPECT_EQ(desk->quit(), 0) << desk->output();
}

// A 200 MiB file sent: the upload streams from the file on a worker, so the room's loop
// answers while the storage holds the upload, and the room's memory grows by far less than
// the file (the bound: 32 MiB over what it held before).
TEST_F(RoomShare, A200MiBUploadKeepsTheLoopAnsweringAndTheMemoryBounded) {
  constexpr uint64_t kSize = 200ull << 20;
  constexpr long kBoundKb = 32 << 10;
  websvc_test::script_peer storage(WEBSVC_HTTP_PEER, "room_big_upload", {});
  ASSERT_NE(storage.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(storage.port());
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  auto a = Room("room-big-upload");
  ASSERT_TRUE(SignIn(*a, alice)) << a->output() << server_->log_tail();
  EXPECT_EQ(a->cmd("addbuddy " + Jid(bob)), "1");
  EXPECT_EQ(a->cmd("filestorehold " + base), "");
  const std::string path = tqn::test::tmp_path("room-big-upload/big.bin");
  {
    std::ofstream out(path, std::ios::binary);
    const std::string block(1 << 20, '\x5a');
    for (uint64_t i = 0; i < kSize / block.size(); ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    ASSERT_TRUE(out.good());
  }
  const auto kb = [](const std::string& memory, int which) {
    const size_t space = memory.find(' ');
    return std::atol(which == 0 ? memory.c_str() : memory.c_str() + space + 1);
  };
  const std::string before = a->cmd("memory");
  const std::string id = a->cmd("sendfile " + Jid(bob) + " " + path);
  ASSERT_EQ(id.find("ERROR"), std::string::npos) << id << a->output();
  // While the storage holds the whole upload unanswered, the room answers.
  ASSERT_TRUE(tqn::test::wait_until([&] {
    return storage.output().find("HELD " + std::to_string(kSize)) != std::string::npos;
  }, 300)) << storage.output() << a->output();
  EXPECT_EQ(a->cmd("mark upload-held", 10), "upload-held");
  EXPECT_EQ(a->cmd("connected", 10), "1");
  const std::string during = a->cmd("memory");
  storage.Go();
  std::string states;
  EXPECT_TRUE(tqn::test::wait_until([&] {
    states = a->cmd("states " + Jid(bob) + " 5");
    return states.find(id + ":") != std::string::npos && states.find(id + ":1") == std::string::npos &&
           states.find(id + ":4") == std::string::npos;
  }, 120)) << states << "\n" << a->output();
  const std::string after = a->cmd("memory");
  EXPECT_LT(kb(after, 1) - kb(before, 0), kBoundKb) << before << " / " << during << " / " << after;
  EXPECT_EQ(a->quit(), 0) << a->output();
}

}  // namespace
