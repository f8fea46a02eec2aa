// What the account's web options that a sign-in brings change in a room: the web policy that
// restricts file transfer (with the host's policy that disables it) refuses a received file's
// download, the account that keeps its buddy groups in the contact service has the messenger
// ask that service for them at sign-on, and the account's end-to-end lifetimes are the
// messenger's.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kestrinptappmodule/tests/room_driver/room_suite.h"
#include "outside/websvc/tests/script_peer.h"
#include "tools/testing/files.h"

namespace {

using room_driver_test::driver_process;

std::string NewMessageIdOf(const std::string& line) { return line.substr(line.rfind(' ') + 1); }

class RoomOptions : public room_driver_test::room_suite {};

// The option answers of a signed-in room ("<file-transfer policy> <web policy 0x8> <account
// option 0x4000> <buddy-group sync mode> ..."): the first four.
std::string FirstFour(const std::string& answers) {
  std::istringstream in(answers);
  std::string out, word;
  for (int i = 0; i < 4 && in >> word; ++i) out += (i == 0 ? "" : " ") + word;
  return out;
}

// Whether the room's module logged a line holding the text.
bool Logged(driver_process& room, const std::string& text) {
  const std::string n = room.cmd("log " + text);
  return !n.empty() && n != "0" && n.find("ERROR") == std::string::npos;
}

// A room whose account's web policy restricts file transfer, on a host whose policy disables
// it, is refused the download of a file a contact sent (the messenger logs why, and nothing
// reaches the file storage); the sender's room, without the policy, answers the other way.
TEST_F(RoomOptions, ARestrictingWebPolicyRefusesADownload) {
  websvc_test::script_peer storage(WEBSVC_HTTP_PEER, "room_files", {});
  ASSERT_NE(storage.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(storage.port());
  const std::string policy = tqn::test::tmp_path("no-transfer-policy.json");
  ASSERT_TRUE(tqn::test::write_file(policy, "{\"40\": true}"));
  const std::string alice = Account("alice");
  const std::string bob = Account("bob");
  auto a = Room("room-policy-a");
  auto b = Room("room-policy-b", {"--web-policies=0x28"}, {{"PLAT_JVT_POLICY_FILE", policy}});
  ASSERT_TRUE(SignIn(*a, alice)) << a->output() << server_->log_tail();
  ASSERT_TRUE(SignIn(*b, bob)) << b->output() << server_->log_tail();
  EXPECT_EQ(FirstFour(a->cmd("options")), "1 2 1 1") << a->output();
  EXPECT_EQ(FirstFour(b->cmd("options")), "2 1 1 1") << b->output();
  ASSERT_TRUE(AddEachOther(*a, alice, *b, bob)) << a->output() << b->output();
  EXPECT_EQ(a->cmd("filestore " + base), "");
  EXPECT_EQ(b->cmd("filestore " + base), "");

  const std::string sent = tqn::test::tmp_path("room-policy-a/minutes.bin");
  ASSERT_TRUE(tqn::test::write_file(sent, std::string(4000, 'm')));
  const size_t from = b->line_count();
  const std::string id = a->cmd("sendfile " + Jid(bob) + " " + sent);
  ASSERT_EQ(id.find("ERROR"), std::string::npos) << id << a->output();
  const std::string arrived = b->wait_for("ui new-message " + Jid(alice) + " ", from);
  ASSERT_FALSE(arrived.empty()) << a->output() << b->output();
  const std::string got = NewMessageIdOf(arrived);

  EXPECT_EQ(b->cmd("download " + Jid(alice) + " " + got + " " + tqn::test::tmp_path("room-policy-b/got.bin")), "0");
  EXPECT_TRUE(Logged(*b, "[COrvaMessenger::FS_DownloadFile] File transfer is disable, file id:")) << b->output();
  EXPECT_EQ(storage.output().find("/stored/"), std::string::npos) << storage.output();
  EXPECT_EQ(a->quit(), 0) << a->output();
  EXPECT_EQ(b->quit(), 0) << b->output();
}

// An account whose client options let the contact service hold the buddy groups and whose
// messenger options ask for it signs on in the contact-service mode: the messenger asks the
// service for the versions of the user's groups. Without those options it stays with the chat
// server's groups.
TEST_F(RoomOptions, TheBuddyGroupSyncModeKeepsTheGroupsThroughTheContactService) {
  const std::string alice = Account("alice");
  auto room = Room("room-ucs", {"--account-options=0x100", "--signin-options=0x400", "--user-groups=grp-7"});
  ASSERT_TRUE(SignIn(*room, alice)) << room->output() << server_->log_tail();
  EXPECT_EQ(FirstFour(room->cmd("options")), "1 2 1 2") << room->output();
  EXPECT_TRUE(Logged(*room, "[COrvaMMXmppWrapper::OnSignOn], buddy group sync mode:2")) << room->output();
  EXPECT_TRUE(Logged(*room, "[COrvaUcsWrapper::RequestSyncBuddyGroups], emit request")) << room->output();
  EXPECT_EQ(room->quit(), 0) << room->output();

  const std::string bob = Account("bob");
  auto plain = Room("room-xmpp-groups");
  ASSERT_TRUE(SignIn(*plain, bob)) << plain->output() << server_->log_tail();
  EXPECT_EQ(FirstFour(plain->cmd("options")), "1 2 1 1") << plain->output();
  EXPECT_TRUE(Logged(*plain, "[COrvaMMXmppWrapper::OnSignOn], buddy group sync mode:1")) << plain->output();
  EXPECT_FALSE(Logged(*plain, "[COrvaUcsWrapper::RequestSyncBuddyGroups]")) << plain->output();
  EXPECT_EQ(plain->quit(), 0) << plain->output();
}

// The account's end-to-end lifetimes reach the messenger with the sign-in (the certificate's is
// never shorter than 30 days, the session key's counts only above an hour); an account without
// them has the messenger's own.
TEST_F(RoomOptions, TheAccountsEndToEndLifetimesComeWithTheSignIn) {
  const struct {
    std::string lifetimes;
    std::string answer;
  } rows[] = {{"50000,61", "50000 61"}, {"100,60", "43200 1440"}, {"", "43200 1440"}};
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.lifetimes);
    const std::string account = Account("alice");
    std::vector<std::string> args;
    if (!r.lifetimes.empty()) args.push_back("--e2e-lifetimes=" + r.lifetimes);
    auto room = Room("room-lifetimes-" + std::to_string(++n), args);
    ASSERT_TRUE(SignIn(*room, account)) << room->output() << server_->log_tail();
    const std::string answers = room->cmd("options");
    EXPECT_EQ(answers.substr(answers.size() < r.answer.size() ? 0 : answers.size() - r.answer.size()), r.answer)
        << answers;
    EXPECT_EQ(room->quit(), 0) << room->output();
  }
}

}  // namespace
