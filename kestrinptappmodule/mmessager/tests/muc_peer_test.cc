// Group chats against the test server: four users, each with a real client, a data model over
// a database file of its own and a group chat manager behind the test wrapper, go through a
// group's life; one user's connection is cut while requests are pending.
//
// The messenger database is one per process: before anything reaches a user's manager or data
// model, that user's file is opened (the previous one closes), so every user writes to its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/DataModelDoubles.h"
#include "kestrinptappmodule/mmessager/testing/MUCDoubles.h"
#include "kestrinptappmodule/mmessager/testing/MessengerDataDoubles.h"
#include "kestrinptappmodule/mmessager/testing/XenlinkMUCWrapper.h"
#include "outside/jvt/messenger_db.h"
#include "outside/xenlink/tests/client_driver.h"
#include "tools/testing/relay.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/peer.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using testing::MucText;
using namespace tqn_xmpp;

std::string Jid(const std::string& user) { return user + "@" + xenlink_test::kDomain; }

// One user: its data model on its own file, its manager, recording sink and wrapper.
struct User {
  explicit User(const std::string& name)
      : user(name), jid(Jvt::UTF8ToWide(Jid(name))), wrapper(name, [this] { Use(); }) {
    sink.context = &context;
    sink.settings = &settings;
    mucSink.calls = &calls;
    mgr.m_pSink = &mucSink;
    mgr.m_pWrapper = &wrapper;
    mgr.m_pData = &data;
    mgr.SetMyJid(jid);
    wrapper.mgr = &mgr;
    Use();
    dbPath = Jvt::msgdb::path_for_tests();
    data.InitDesktopIMData(jid, &sink, {}, {}, &msgEvents, &fileEvents);
  }
  // Opens this user's file unless it is the open one.
  void Use() {
    orva_data::MsgDBOpenInfo_s open;
    open.myJid = jid;
    open.mode = 1;
    Jvt::msgdb::instance()->InitDBFile(open);
  }
  COrvaGroup* Group(const CStringW& room) {
    Use();
    return dynamic_cast<COrvaGroup*>(data.GetGroupByID(room));
  }
  std::vector<std::string> Members(const CStringW& room) {
    std::vector<std::string> out;
    if (COrvaGroup* g = Group(room))
      for (const CStringW& j : g->GetMemberJIDs()) out.push_back(MucText(j));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> Sql(const std::string& query) {
    Use();
    return tqn::test::log_lines(tqn::test::sh_out("sqlite3 '" + dbPath + "' \"" + query + "\""));
  }
  std::vector<std::string> MemberRows(const CStringW& room) {
    return Sql("SELECT k2 FROM rec WHERE fam=3 AND k1='" + MucText(room) + "' ORDER BY k2");
  }
  std::vector<std::string> GroupRows(const CStringW& room) {
    return Sql("SELECT k1 FROM rec WHERE fam=2 AND k1='" + MucText(room) + "'");
  }
  // The recorded calls that start with `head`.
  std::vector<std::string> Calls(const std::string& head) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c.rfind(head, 0) == 0) out.push_back(c);
    return out;
  }
  GroupMemberInfo_s Me() const {
    GroupMemberInfo_s m;
    m.jid = jid;
    m.name = Jvt::UTF8ToWide(user);
    return m;
  }

  std::string user;
  CStringW jid;
  std::string dbPath;
  testing::MsgContextDouble context;
  testing::ChatSessionSinkDouble sink;
  testing::NotificationSettingsDouble settings;
  testing::MsgEventDistributorDouble msgEvents;
  testing::FileEventDistributorDouble fileEvents;
  COrvaMessengerData data;
  std::vector<std::string> calls;
  testing::RecordingMUCSink mucSink;
  CMUCMgr mgr;
  testing::XenlinkMUCWrapper wrapper;
};

class MUCPeerTest : public xenlink_test::server_suite {
 protected:
  void TearDown() override {
    users_.clear();
    Jvt::msgdb::instance()->SignOff();
  }
  User& Add(const std::string& name, uint16_t port = xenlink_test::kTlsPort) {
    users_.push_back(std::make_unique<User>(name));
    User& u = *users_.back();
    server_->set_token(name, "t-" + name);
    XmppLoginInfo l = xenlink_test::login_for(*server_, name, "t-" + name, "OrvaChat_pc");
    l.port = port;
    EXPECT_EQ(u.wrapper.d.client->Connect(l, nullptr), kXmppOk);
    EXPECT_TRUE(u.wrapper.d.wait_signed_on()) << u.wrapper.d.describe() << server_->log_tail();
    return u;
  }
  // Ticks every client until cond holds (bounded).
  bool TickAll(const std::function<bool()>& cond) {
    return users_.front()->wrapper.d.tick_until([&] {
      for (size_t i = 1; i < users_.size(); ++i) users_[i]->wrapper.d.client->Tick();
      return cond();
    });
  }
  std::string Describe() {
    std::string out;
    for (auto& u : users_) {
      out += "== " + u->user + "\n";
      for (const std::string& c : u->calls) out += "  " + c + "\n";
      for (const std::string& m : u->wrapper.memberLists) out += "  list " + m + "\n";
    }
    return out + server_->log_tail();
  }
  // The user's room list asked for and merged: the manager holds the server's view of my rooms.
  void Relist(User& u) {
    const int before = u.wrapper.roomLists;
    ASSERT_EQ(1, u.wrapper.RequestGroupList());
    ASSERT_TRUE(TickAll([&] { return u.wrapper.roomLists > before; })) << u.user << "\n" << Describe();
  }
  // A forced member sync of the user, once nothing else runs for the group; true when merged.
  void ForcedSync(User& u, const CStringW& room) {
    ASSERT_TRUE(TickAll([&] { return u.mgr.Requests().empty(); })) << u.user << "\n" << Describe();
    u.Use();
    ASSERT_EQ(1, u.mgr.DoSyncGroupInfo(room, 1)) << u.user;
    ASSERT_TRUE(TickAll([&] { return u.mgr.Requests().empty(); })) << u.user << "\n" << Describe();
    COrvaGroup* g = u.Group(room);
    ASSERT_NE(nullptr, g) << u.user;
    EXPECT_EQ(3, g->syncState) << u.user << "\n" << Describe();
  }
  // Every user in `in` holds the group with the name, option and members, in memory and rows;
  // every user in `out` holds none of it.
  void Agree(const char* step, const CStringW& room, std::vector<User*> in, std::vector<User*> out,
             const std::string& name, uint64_t option, std::vector<std::string> members) {
    SCOPED_TRACE(step);
    std::sort(members.begin(), members.end());
    for (User* u : in) {
      SCOPED_TRACE(u->user);
      Relist(*u);
      ForcedSync(*u, room);
      COrvaGroup* g = u->Group(room);
      ASSERT_NE(nullptr, g) << Describe();
      EXPECT_EQ(name, MucText(g->GetGroupName()));
      EXPECT_EQ(option, g->GetGroupOption());
      EXPECT_EQ("0", MucText(g->GetVersion()));
      EXPECT_EQ(members, u->Members(room));
      EXPECT_EQ(members, u->MemberRows(room));
      EXPECT_EQ(std::vector<std::string>{MucText(room)}, u->GroupRows(room));
    }
    for (User* u : out) {
      SCOPED_TRACE(u->user);
      Relist(*u);
      EXPECT_EQ(nullptr, u->Group(room)) << Describe();
      EXPECT_TRUE(u->GroupRows(room).empty());
      EXPECT_TRUE(u->MemberRows(room).empty());
    }
  }
  // Ticks until `u` recorded a call starting with `head`; then exactly one such call.
  std::string One(User& u, const std::string& head) {
    EXPECT_TRUE(TickAll([&] { return !u.Calls(head).empty(); })) << u.user << " " << head << "\n" << Describe();
    const std::vector<std::string> got = u.Calls(head);
    EXPECT_EQ(1u, got.size()) << Describe();
    return got.empty() ? std::string() : got.front();
  }

  std::vector<std::unique_ptr<User>> users_;
};

TEST_F(MUCPeerTest, FourUsersFollowOneGroupFromMakingToDestroying) {
  User& a = Add("mucann");
  User& b = Add("mucbob");
  User& c = Add("muccid");
  User& d = Add("mucdan");
  const std::string ja = Jid("mucann"), jb = Jid("mucbob"), jc = Jid("muccid"), jd = Jid("mucdan");

  // A makes a group chat with B and C.
  a.Use();
  MakeGroupSpec_s spec;
  spec.name = L"Team";
  spec.option = GroupOption_GroupChat;
  int32_t conflict = 0;
  ASSERT_EQ(1, a.mgr.MakeGroupWith(spec, L"make-1", {b.Me(), c.Me()}, false, conflict));
  const std::string made = One(a, "makeResult");
  ASSERT_EQ(0, made.rfind("makeResult 0 ", 0)) << made;
  ASSERT_FALSE(a.mucSink.actions.empty());
  const CStringW room = a.mucSink.actions.back().groupId;
  ASSERT_EQ(0, MucText(room).rfind("room1-mucann@conference.", 0)) << MucText(room);
  Agree("made", room, {&a, &b, &c}, {&d}, "Team", GroupOption_GroupChat, {ja, jb, jc});

  // A invites D.
  a.Use();
  CStringW req;
  ASSERT_EQ(1, a.mgr.AddBuddyToGroup({d.Me()}, room, req));
  const std::string invited = One(a, "inviteResult");
  EXPECT_EQ(0, invited.rfind("inviteResult 0 " + MucText(room) + " by=" + ja, 0)) << invited;
  EXPECT_NE(std::string::npos, invited.find("members=" + jd + "/")) << invited;
  Agree("invited", room, {&a, &b, &c, &d}, {}, "Team", GroupOption_GroupChat, {ja, jb, jc, jd});

  // A renames it (the room's configuration is its owner's).
  a.Use();
  ASSERT_EQ(1, a.mgr.ModifyGroupName(room, L"Crew", req));
  const std::string renamed = One(a, "propertyChanged");
  EXPECT_EQ(0, renamed.rfind("propertyChanged 0 " + MucText(room) + " name=Crew", 0)) << renamed;
  Agree("renamed", room, {&a, &b, &c, &d}, {}, "Crew", GroupOption_GroupChat, {ja, jb, jc, jd});

  // A makes it a same-organisation channel.
  a.Use();
  const uint64_t channel = GroupOption_Channel | GroupOption_SameOrgOnly;
  ASSERT_EQ(1, a.mgr.ModifyGroupOption(room, static_cast<uint32_t>(channel), 0, req));
  ASSERT_TRUE(TickAll([&] { return a.Calls("propertyChanged").size() == 2; })) << Describe();
  EXPECT_EQ(0, a.Calls("propertyChanged").back().rfind("propertyChanged 0 " + MucText(room), 0));
  EXPECT_NE(std::string::npos, a.Calls("propertyChanged").back().find(" o=1"));
  Agree("channel", room, {&a, &b, &c, &d}, {}, "Crew", channel, {ja, jb, jc, jd});

  // A makes B and D admins: the server's member list names both (role 1).
  a.Use();
  ASSERT_EQ(1, a.mgr.AssignGroupAdmin(room, {b.Me(), d.Me()}, req, 0));
  const std::string assigned = One(a, "adminsAssigned");
  EXPECT_EQ(0, assigned.rfind("adminsAssigned 0 " + MucText(room), 0)) << assigned;
  EXPECT_NE(std::string::npos, assigned.find("members=" + jb + "/mucbob," + jd + "/mucdan")) << assigned;
  Agree("admin", room, {&a, &b, &c, &d}, {}, "Crew", channel, {ja, jb, jc, jd});
  for (User* u : {&a, &b, &c, &d}) {
    ASSERT_FALSE(u->wrapper.memberLists.empty());
    const std::string& list = u->wrapper.memberLists.back();
    EXPECT_NE(std::string::npos, list.find(jb + ":1")) << u->user << " " << list;
    EXPECT_NE(std::string::npos, list.find(jd + ":1")) << u->user << " " << list;
    EXPECT_NE(std::string::npos, list.find(jc + ":0")) << u->user << " " << list;
  }

  // A removes C: C's manager drops the group with its next room list.
  a.Use();
  ASSERT_EQ(1, a.mgr.RemoveBuddies({c.Me()}, room, req));
  const std::string removed = One(a, "removeResult");
  EXPECT_EQ(0, removed.rfind("removeResult 0 " + MucText(room), 0)) << removed;
  EXPECT_NE(std::string::npos, removed.find("members=" + jc + "/")) << removed;
  Agree("removed", room, {&a, &b, &d}, {&c}, "Crew", channel, {ja, jb, jd});

  // D quits: its manager drops the group's session at once.
  d.Use();
  ASSERT_EQ(1, d.mgr.QuitGroup(room, req));
  const std::string quit = One(d, "quitResult");
  EXPECT_EQ("quitResult 0 " + jd + " " + MucText(room), quit);
  EXPECT_EQ(nullptr, d.Group(room));
  EXPECT_TRUE(d.GroupRows(room).empty());

  // A fifth member, a plain occupant of another client, sets the room's subject: the members
  // still in the room (A and B) take it as the group's name and notify once.
  const std::string sue = "mucsue";
  a.Use();
  GroupMemberInfo_s fifth;
  fifth.jid = Jvt::UTF8ToWide(Jid(sue));
  ASSERT_EQ(1, a.mgr.AddBuddyToGroup({fifth}, room, req));
  ASSERT_TRUE(TickAll([&] { return a.Calls("inviteResult").size() == 2; })) << Describe();
  EXPECT_EQ(0, a.Calls("inviteResult").back().rfind("inviteResult 0 ", 0));
  ASSERT_TRUE(TickAll([&] { return a.mgr.Requests().empty(); })) << Describe();
  server_->set_token(sue, "t-" + sue);
  const std::string slixOut = tqn::test::tmp_path("muc-slix.txt"), slixErr = tqn::test::tmp_path("muc-slix.err");
  {
    tqn::test::peer_t slix(XENLINK_PYTHON,
                           {XENLINK_SLIX_PEER, "subject", Jid(sue), "t-" + sue, "127.0.0.1",
                            std::to_string(xenlink_test::kTlsPort), server_->ca_file, MucText(room), "Standup"},
                           slixOut, slixErr);
    for (User* u : {&a, &b}) {
      ASSERT_TRUE(TickAll([&] { return !u->Calls("propertyChanged 0 " + MucText(room) + " name=Standup").empty(); }))
          << u->user << "\n" << tqn::test::read_file(slixOut) << tqn::test::read_file(slixErr) << Describe();
    }
    ASSERT_TRUE(slix.wait_exit(60));
  }
  EXPECT_EQ(tqn::test::log_lines("SUBJECT Standup\nDONE\n"), tqn::test::log_lines(tqn::test::read_file(slixOut)))
      << tqn::test::read_file(slixErr);
  // The room sends the subject back to every occupant once; nothing else names it.
  ASSERT_TRUE(TickAll([&] { return a.mgr.Requests().empty() && b.mgr.Requests().empty(); }));
  for (User* u : {&a, &b}) {
    const std::vector<std::string> got = u->Calls("propertyChanged 0 " + MucText(room) + " name=Standup");
    ASSERT_EQ(1u, got.size()) << u->user << "\n" << Describe();
    EXPECT_NE(std::string::npos, got[0].find(" by=" + Jid(sue) + "/")) << got[0];
    EXPECT_NE(std::string::npos, got[0].find(" n=1 o=0")) << got[0];
    EXPECT_EQ("Standup", MucText(u->Group(room)->GetGroupName())) << u->user;
  }

  // A destroys it: gone for A at once and for the others with their next room list.
  a.Use();
  ASSERT_EQ(1, a.mgr.DestroyGroup(room));
  const std::string destroyed = One(a, "destroyResult");
  EXPECT_EQ("destroyResult 0 " + ja + " " + MucText(room) + " Standup", destroyed);
  EXPECT_EQ(nullptr, a.Group(room));
  EXPECT_TRUE(a.GroupRows(room).empty());
  EXPECT_TRUE(a.MemberRows(room).empty());
  Agree("destroyed", room, {}, {&b, &c}, "", 0, {});

  // Every acting manager's notifications came once each, all with code 0.
  for (User* u : {&a, &b, &c, &d}) {
    for (const GroupActionInfo_s& n : u->mucSink.actions) EXPECT_EQ(0, n.code) << u->user;
    EXPECT_TRUE(u->mgr.Requests().empty()) << u->user;
  }
}

// A's connection runs through a relay that holds a forced member sync and an invitation
// unanswered, then is cut: the client's loss reaches the manager, which answers both with 10.
TEST_F(MUCPeerTest, CuttingTheConnectionAnswersPendingRequestsWith10) {
  constexpr uint16_t kRelayPort = 5333;
  tqn::test::tcp_relay_t relay(kRelayPort, xenlink_test::kTlsPort);
  User& a = Add("cutann", kRelayPort);
  User& b = Add("cutbob");
  User& c = Add("cutcid");

  a.Use();
  MakeGroupSpec_s spec;
  spec.name = L"Cut";
  spec.option = GroupOption_GroupChat;
  int32_t conflict = 0;
  ASSERT_EQ(1, a.mgr.MakeGroupWith(spec, L"make-cut", {b.Me()}, false, conflict));
  ASSERT_EQ(0, One(a, "makeResult").rfind("makeResult 0 ", 0));
  const CStringW room = a.mucSink.actions.back().groupId;
  ASSERT_TRUE(TickAll([&] { return a.mgr.Requests().empty(); })) << Describe();
  a.calls.clear();

  // The relay holds what A sends: both requests leave and stay unanswered; then the transport
  // goes.
  relay.hold();
  a.Use();
  CStringW inviteId;
  ASSERT_EQ(1, a.mgr.DoSyncGroupInfo(room, 1));
  ASSERT_EQ(1, a.mgr.AddBuddyToGroup({c.Me()}, room, inviteId));
  ASSERT_EQ(2u, a.mgr.Requests().size());
  relay.cut();
  ASSERT_TRUE(a.wrapper.d.wait_disconnected()) << a.wrapper.d.describe();

  EXPECT_TRUE(a.mgr.Requests().empty());
  EXPECT_EQ(0, a.mgr.IsGroupListReady());
  const std::vector<std::string> invites = a.Calls("inviteResult");
  ASSERT_EQ(1u, invites.size()) << Describe();
  EXPECT_EQ(0, invites[0].rfind("inviteResult 10 " + MucText(room) + " by=" + Jid("cutann"), 0)) << invites[0];
  COrvaGroup* g = a.Group(room);
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(4, g->syncState);
  // Nothing is sent while the connection is down.
  EXPECT_EQ(0, a.mgr.DoSyncGroupInfo(room, 0));
  EXPECT_EQ(0, a.mgr.AddBuddyToGroup({c.Me()}, room, inviteId));
}

}  // namespace
}  // namespace ns_orva_messager
