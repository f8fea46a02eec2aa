// The data model over real messenger database files: the start-up read with its asynchronous
// last-message load, the JID upgrade, a file that is no database, sign-off and destruction.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "kestrinptappmodule/mmessager/testing/PumpUntil.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using DB = orva_data::IOrvaMessengerDB;

// Runs the data model against real database files and checks what sign-in reads, what sign-off
// drops and what destruction leaves alone. The usual path is Prepare, which opens the file of my
// JID through the shared database instance, fills it and closes it, then SignIn, which lets a
// model read it back. The fixture's sink and event doubles record the calls that the model makes.
// Last messages come later through a loader that needs a message loop, so those tests create the
// loop and the loader before signing in. As the database instance is shared, a second sign-in
// needs a sign-off first.
DB* ModelDb() { return Jvt::msgdb::instance(); }

CStringW C(const std::wstring& s) { return CStringW(s); }

bool OpenAs(const CStringW& jid) { return testing::DataModelFixture::OpenFile(jid, 1); }

using testing::PumpUntil;

// The same instant is stored in two units: for 2000000 seconds, messageTime is 2000000000000
// microseconds and serverTime the text "2000000000" in milliseconds. The body repeats the id, so a
// test can tell which row it got back.
orva_data::MessageDBRecordEx_s MessageRow(const std::wstring& id, const std::wstring& session, int64_t seconds) {
  orva_data::MessageDBRecordEx_s m;
  m.messageId = C(id);
  m.peerJid = C(session);
  m.isMine = 0;
  m.type = 0;
  m.state = 3;
  m.messageTime = seconds * 1000000;
  m.body = C(L"hello " + id);
  m.serverTime = Jvt::Int64ToStringW(seconds * 1000);
  return m;
}

// Each test signs in models of its own.
class DataModelTest : public testing::DataModelFixture {
 protected:
  // With the default empty phone and old JID no upgrade takes place, so most tests simply open my
  // own file.
  void SignIn(COrvaMessengerData& model, const CStringW& phone = {}, const CStringW& oldJid = {}) {
    model.InitDesktopIMData(myJid_, &sink_, phone, oldJid, &msgEvents_, &fileEvents_);
  }

  // The file of my JID, filled by `fill` and closed again.
  void Prepare(const std::function<void(DB*)>& fill) {
    // Opening under my JID is what makes the model find this same file at sign-in. On failure the
    // ASSERT leaves Prepare alone, not the test that called it.
    ASSERT_TRUE(OpenAs(myJid_));
    fill(ModelDb());
    // Asked while the file is open, since a path that is not empty is taken elsewhere in these
    // tests as the sign of an open database.
    path_ = Jvt::msgdb::path_for_tests();
    // Closed so that the model does the opening and reading itself.
    ModelDb()->SignOff();
  }
};

// Has to stay large enough to pass the start-up cap: four in five sessions have a last message id,
// so 1500 sessions give 1200 candidates for 1024 places.
constexpr int kSessions = 1500;

// Session i: every fifth without a last message id; times fall with i, so the session order
// (no unread, no priority lists) is the row order.
void FillStartupDatabase(DB* db) {
  orva_data::BuddyDBRecord_s b;
  b.jid = L"ann@h";
  b.firstName = L"Ann";
  ASSERT_TRUE(db->SaveBuddy(b));
  b.jid = L"bob@h";
  ASSERT_TRUE(db->SaveBuddy(b));
  orva_data::BuddyDBRecord_s noJid;
  noJid.firstName = L"nobody";
  // The result goes unchecked because the row has no JID. The start-up test proves the effect
  // instead, by counting two buddies after three saves.
  db->SaveBuddy(noJid);

  orva_data::GroupDBRecord_s g;
  g.groupId = L"g1@conference.h";
  g.name = L"Team";
  g.optionLow = 3;
  ASSERT_TRUE(db->SaveGroup(g));

  for (int i = 0; i < kSessions; ++i) {
    orva_data::SessionDBRecord_s s;
    s.sessionId = C(L"s" + std::to_wstring(i) + L"@h");
    // Distinct, falling times leave no ties: s0@h gets 2000000 and s1499@h gets 1998501, so the
    // newest session is also the first row.
    s.lastMessageTime = 2000000 - i;
    if (i % 5 != 4) s.lastMessageId = C(L"m" + std::to_wstring(i));
    ASSERT_TRUE(db->SaveSession(s));
  }
  // The last messages of the first sessions are stored.
  for (int i = 0; i < 40; ++i) {
    if (i % 5 == 4) continue;
    ASSERT_TRUE(db->AddMessage(MessageRow(L"m" + std::to_wstring(i), L"s" + std::to_wstring(i) + L"@h",
                                          2000000 - i)));
  }

  struct Bg {
    int32_t type;
    const wchar_t* name;
    std::set<CStringW> members;
  };
  // Inserted out of order and with mixed case, so that the sorting can be seen. Carol@H has no
  // buddy row, and Favorites has no members, which is why the member call below is guarded.
  for (const Bg& bg : std::vector<Bg>{{500, L"zeta", {L"Bob@h", L"ann@h"}},
                                      {0, L"Friends", {L"ann@h"}},
                                      {4, L"Favorites", {}},
                                      {500, L"alpha", {L"Carol@H"}}}) {
    orva_data::BuddyGroupRecord_s row;
    row.type = bg.type;
    row.name = bg.name;
    const int id = db->AddBuddyGroup(row);
    ASSERT_GE(id, 0);
    if (!bg.members.empty()) {
      ASSERT_TRUE(db->AddBuddyGroupMembers(id, bg.members));
    }
  }

  ASSERT_TRUE(db->SetList(DB::kBlackList, {L"black@h"}));
  ASSERT_TRUE(db->SetList(DB::kSavedSessions, {L"s1@h"}));
  ASSERT_TRUE(db->SetList(DB::kBlockedUsers, {L"blocked@h"}));
  orva_data::BlockAllSettings_s blockAll;
  for (int i = 0; i < 5; ++i) blockAll.v[i] = i + 1;
  ASSERT_TRUE(db->SetBlockAll(blockAll));
  // s7@h also has a session row and a last message id. The mark hides it from the visible sessions
  // but removes neither the session nor its place in the last-message query.
  ASSERT_TRUE(db->AddDeletedSession(L"s7@h"));
}

TEST_F(DataModelTest, StartUpReadsTheDatabaseWholeAndTheLastMessagesArriveOnTheLoop) {
  // Declared first and so destroyed last: the loop and the loader outlive the model that uses
  // them.
  Jvt::MessageLoop loop;
  Prepare(FillStartupDatabase);
  testing::ScopedDatabaseMessageLoader loaders;
  COrvaMessengerData model;
  SignIn(model);

  // Buddies (the database keeps no row without a JID), groups, sessions.
  EXPECT_NE(model.GetBuddyByJID(L"ann@h", 1), nullptr);
  EXPECT_NE(model.GetBuddyByJID(L"bob@h", 1), nullptr);
  EXPECT_EQ(model.GetVCardMgr()->GetBuddyCount(), 2u);
  ASSERT_NE(model.GetGroupByID(L"g1@conference.h"), nullptr);
  EXPECT_EQ(model.GetGroupByID(L"g1@conference.h")->GetGroupName(), CStringW(L"Team"));
  EXPECT_EQ(sink_.Calls("SetCanUnstarChannel"), (std::vector<std::string>{"SetCanUnstarChannel:1"}));
  ASSERT_EQ(model.GetSessions().size(), static_cast<size_t>(kSessions));

  // Buddy groups: type 0 first, then by name without case; members as stored.
  ASSERT_EQ(model.GetBuddyGroupCount(), 4);
  std::vector<std::wstring> names;
  for (int i = 0; i < 4; ++i) names.push_back(model.GetBuddyGroups()[i]->GetName().str());
  // Comparing with case would put Favorites before alpha, as capitals sort first. Its type 4 does
  // not lift it above the groups of type 500 either; type 0 alone comes first.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Friends", L"alpha", L"Favorites", L"zeta"}));
  EXPECT_TRUE(model.GetBuddyGroups()[3]->ContainsBuddy(L"Bob@h"));
  ASSERT_EQ(model.GetPendingBuddyGroupInfos().size(), 4u);

  // The deleted mark was read: the session is left out of the visible ones.
  std::vector<COrvaChatSession*> visible;
  model.CollectSessions(1, visible);
  // GetSessions above still counts 1500; the one missing here is s7@h.
  EXPECT_EQ(visible.size(), static_cast<size_t>(kSessions - 1));

  // Exactly the first 1,024 pairs in session order went to the loader.
  testing::DatabaseMessageLoader* loader = loaders.loader();
  ASSERT_NE(loader, nullptr);
  ASSERT_EQ(loader->queries.size(), 1u);
  const auto& pairs = loader->queries[0];
  ASSERT_EQ(pairs.size(), kMaxStartupLastMessages);
  // Walks the session numbers beside the pairs and steps over those without an id. 1024 pairs are
  // 256 blocks of four, so the last one is session 255 * 5 + 3 = 1278.
  int i = 0;
  for (const SessionLastMessage_s& p : pairs) {
    while (i % 5 == 4) ++i;
    ASSERT_EQ(p.sessionId.str(), L"s" + std::to_wstring(i) + L"@h");
    ASSERT_EQ(p.lastMessageId.str(), L"m" + std::to_wstring(i));
    ++i;
  }

  // Nothing arrives before the loop runs; then once, and the sink hears it once.
  EXPECT_EQ(model.FindMessage(L"s0@h", L"m0"), nullptr);
  ASSERT_TRUE(PumpUntil(loop, [&] { return loader->answers == 1; }));
  // Extra turns give a second answer the chance to arrive, without which the count of 1 below
  // would prove little.
  for (int k = 0; k < 5; ++k) loop.RunOnce(5);
  EXPECT_EQ(sink_.messagesLoaded, 1);
  IOrvaMessage* last = model.FindMessage(L"s0@h", L"m0");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetBody(), CStringW(L"hello m0"));
  EXPECT_NE(model.FindMessage(L"s38@h", L"m38"), nullptr);
  // Compares pointers: the session holds the very object that FindMessage returns.
  EXPECT_EQ(model.GetSessions()[0]->GetLastMessage(), last);
}

TEST_F(DataModelTest, AnAnswerStillOnItsWayAtSignOffIsDropped) {
  Jvt::MessageLoop loop;
  Prepare(FillStartupDatabase);
  testing::ScopedDatabaseMessageLoader loaders;
  COrvaMessengerData model;
  SignIn(model);
  ASSERT_NE(loaders.loader(), nullptr);
  // Makes sure that a query really was on its way; otherwise the zeros below would hold for a
  // model that had asked for nothing.
  ASSERT_EQ(loaders.loader()->queries.size(), 1u);
  model.SignOff();
  for (int k = 0; k < 20; ++k) loop.RunOnce(5);
  EXPECT_EQ(loaders.loader()->answers, 0);
  EXPECT_EQ(sink_.messagesLoaded, 0);
}

// The old file holds one buddy, kept@h, which serves as a marker: the model finds it under my JID
// only if the upgrade ran. The second sign-in gets it even though the first has already opened my
// file without it.
TEST_F(DataModelTest, MyJidUpgradeRunsOnlyWithPhoneAndOldJidAndBeforeTheFileOpens) {
  const CStringW oldJid = C(myJid_.str() + L".old");
  ASSERT_TRUE(OpenAs(oldJid));
  orva_data::BuddyDBRecord_s b;
  b.jid = L"kept@h";
  ASSERT_TRUE(ModelDb()->SaveBuddy(b));
  ModelDb()->SignOff();

  {
    // Either text empty: my file starts empty.
    COrvaMessengerData model;
    SignIn(model, L"", oldJid);
    EXPECT_EQ(model.GetBuddyByJID(L"kept@h", 1), nullptr);
    // Destroying a model does not close the shared database, so it is signed off here before the
    // next model starts.
    model.SignOff();
  }
  {
    COrvaMessengerData model;
    SignIn(model, L"+15550100", oldJid);
    EXPECT_NE(model.GetBuddyByJID(L"kept@h", 1), nullptr);
  }
}

TEST_F(DataModelTest, AFileThatIsNoDatabaseLeavesTheModelEmptyAndUsable) {
  // An empty fill is enough, as this is needed just to create the file and learn its path before
  // it is overwritten.
  Prepare([](DB*) {});
  ASSERT_FALSE(path_.empty());
  ASSERT_TRUE(tqn::test::write_file(path_, std::string(4096, 'x')));
  COrvaMessengerData model;
  SignIn(model);
  EXPECT_TRUE(model.GetSessions().empty());
  // No call at all, unlike the case where the file opens but its queries fail, which forwards a 0.
  EXPECT_TRUE(sink_.Calls("SetCanUnstarChannel").empty());
  // Usable: memory changes still work.
  EXPECT_NE(model.AddOrUpdateGroup(L"o@h", L"g@conference.h", L"G", L"1", 0, 0), nullptr);
  // Adding a group in memory also gives it a chat session, found under the group id.
  EXPECT_NE(model.FindChatSessionByID(L"g@conference.h"), nullptr);
  // The model leaves the unreadable file as it found it, neither repaired nor replaced.
  EXPECT_EQ(tqn::test::read_file(path_), std::string(4096, 'x'));
}

// A sink that closes the database when the buddy reader asks it for the message context: every
// query after that fails.
class ClosingSink : public testing::ChatSessionSinkDouble {
 public:
  // Runs in the middle of the model's start-up read. It still returns a context, so the reader
  // goes on and meets the closed database at its next query.
  IOrvaMsgContext* GetMsgContext() override {
    ModelDb()->SignOff();
    return context;
  }
};

TEST_F(DataModelTest, FailedQueriesLeaveTheirKindEmptyAndTheUnstarForwardingGetsZero) {
  Prepare(FillStartupDatabase);
  ClosingSink sink;
  COrvaMessengerData model;
  // Called directly because SignIn passes the fixture's own sink. The file is fully filled, so the
  // zeros below come from failed queries and not from empty tables.
  model.InitDesktopIMData(myJid_, &sink, {}, {}, &msgEvents_, &fileEvents_);
  EXPECT_EQ(sink.Calls("SetCanUnstarChannel"), (std::vector<std::string>{"SetCanUnstarChannel:0"}));
  EXPECT_EQ(model.GetVCardMgr()->GetBuddyCount(), 0u);
  EXPECT_EQ(model.GetGroupCount(), 0);
  EXPECT_TRUE(model.GetSessions().empty());
  EXPECT_EQ(model.GetBuddyGroupCount(), 0);
  EXPECT_TRUE(model.GetPendingBuddyGroupInfos().empty());
  // Still usable in memory.
  EXPECT_NE(model.AddOrUpdateGroup(L"o@h", L"g@conference.h", L"G", L"1", 0x10, 0), nullptr);
}

// What the tests compare between two sign-ins.
std::vector<std::wstring> StateOf(COrvaMessengerData& model) {
  // Each entry has a prefix naming its kind, and lists keep the model's order, so a changed order
  // shows up as a difference as well as a changed count.
  std::vector<std::wstring> s;
  for (COrvaChatSession* session : model.GetSessions()) s.push_back(L"session " + session->GetSessionID().str());
  for (int i = 0; i < model.GetBuddyGroupCount(); ++i) s.push_back(L"bg " + model.GetBuddyGroups()[i]->GetName().str());
  for (int i = 0; i < model.GetGroupCount(); ++i) s.push_back(L"group " + model.GetGroupAt(i)->GetGroupID().str());
  s.push_back(L"buddies " + std::to_wstring(model.GetVCardMgr()->GetBuddyCount()));
  std::vector<COrvaChatSession*> visible;
  model.CollectSessions(1, visible);
  s.push_back(L"visible " + std::to_wstring(visible.size()));
  return s;
}

TEST_F(DataModelTest, SignOffThenASecondSignInGivesTheSameState) {
  Prepare(FillStartupDatabase);
  COrvaMessengerData model;
  SignIn(model);
  const auto first = StateOf(model);
  // 1500 sessions, 4 buddy groups, 1 chat group and the two count entries make 1507. Without this
  // check two empty states would compare as equal.
  ASSERT_EQ(first.size(), static_cast<size_t>(kSessions) + 4 + 1 + 2);
  model.SignOff();
  EXPECT_TRUE(model.GetSessions().empty());
  EXPECT_EQ(model.GetBuddyGroupCount(), 0);
  EXPECT_EQ(model.GetGroupCount(), 0);
  EXPECT_EQ(model.GetVCardMgr()->GetBuddyCount(), 0u);
  EXPECT_EQ(model.GetMsgDB(), nullptr);
  EXPECT_EQ(model.GetMyPresencePair(), std::make_pair(3, 0));
  // The same object signs in again, so anything that sign-off left behind would show up as an
  // extra or missing entry.
  SignIn(model);
  EXPECT_EQ(StateOf(model), first);
}

TEST_F(DataModelTest, DestroyingTheModelWhileSignedInWritesNothingAndCallsNothing) {
  Prepare(FillStartupDatabase);
  auto model = std::make_unique<COrvaMessengerData>();
  SignIn(*model);
  int32_t created = 0;
  ASSERT_NE(model->GetOrCreateSession(created, L"ann@h"), nullptr);
  // Taken after the new session was made, so a difference later can come from the destructor
  // alone. The -wal file is compared too, because SQLite in write-ahead mode puts changes there
  // first and the main file might not show them.
  const auto before = tqn::test::read_bytes(path_);
  const auto wal = tqn::test::read_bytes(path_ + "-wal");
  const size_t calls = sink_.calls.size();
  const size_t events = msgEvents_.events.size();
  model.reset();
  EXPECT_EQ(sink_.calls.size(), calls);
  EXPECT_EQ(msgEvents_.events.size(), events);
  EXPECT_EQ(tqn::test::read_bytes(path_), before);
  EXPECT_EQ(tqn::test::read_bytes(path_ + "-wal"), wal);
  EXPECT_NE(Jvt::msgdb::path_for_tests(), "") << "the database is still open: nobody signed it off";
}

TEST_F(DataModelTest, LookUpsAndFolders) {
  Prepare(FillStartupDatabase);
  COrvaMessengerData model;
  SignIn(model);
  EXPECT_EQ(model.GetMyJID(), myJid_);
  // My own JID resolves to the vCard manager, which is itself a buddy; a second argument of 1
  // leaves me out and gives null.
  EXPECT_EQ(model.GetBuddyByJID(myJid_, 0), static_cast<IOrvaBuddy*>(model.GetVCardMgr()));
  EXPECT_EQ(model.GetBuddyByJID(myJid_, 1), nullptr);
  EXPECT_EQ(model.GetBuddyByJID(L"", 0), nullptr);
  EXPECT_EQ(model.GetBuddyByJID(L"unknown@h", 0), nullptr);
  EXPECT_EQ(model.GetBuddyByJID(L"room1@roomsystem.h", 0), nullptr);
  EXPECT_EQ(model.GetBuddyByPhoneNumber(L""), nullptr);

  const CStringW folder = model.GetUserDataFolder();
  ASSERT_FALSE(folder.IsEmpty());
  const CStringW sub = model.GetUserDataSubFolder(L"pictures");
  // The name is appended directly, so the user folder has to end with its separator.
  EXPECT_EQ(sub.str(), folder.str() + L"pictures");
  // Asking for the path is enough for the folder to exist on disk; an empty name gives an empty
  // path.
  EXPECT_EQ(tqn::test::sh("test -d '" + plat::text::wide_to_utf8(sub.view()) + "'"), 0) << plat::text::wide_to_utf8(sub.view());
  EXPECT_TRUE(model.GetUserDataSubFolder(L"").IsEmpty());
  model.SignOff();
  EXPECT_TRUE(model.GetUserDataFolder().IsEmpty());
}

}  // namespace
}  // namespace ns_orva_messager
