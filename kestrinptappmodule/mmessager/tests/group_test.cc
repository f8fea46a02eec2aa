// The group record: options, members and their updates, sync state, display name, roster
// search and match, and the group-JID test.
#include <gtest/gtest.h>

#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/testing/BuddyContainerDouble.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using testing::BuddyContainerDouble;
using Jids = std::vector<CStringW>;

// Checks how a COrvaGroup keeps its options, members and roles and answers from them. Each test
// builds its own groups, so no state passes between tests. A group holds only JIDs and turns them
// into buddies through the model it was built with, here a BuddyContainerDouble, or nullptr where
// no lookup is needed. AddNamed fills that model, and the pointers it returns are later compared
// with those the roster calls give back, so identity is checked and not just names.
COrvaBuddy* AddNamed(BuddyContainerDouble& model, const wchar_t* jid, const wchar_t* first,
                     const wchar_t* last, const wchar_t* email = L"") {
  COrvaBuddy* b = model.Add(jid);
  orva_data::BuddyDBRecord_s row;
  row.jid = jid;
  row.firstName = first;
  row.lastName = last;
  row.email = email;
  b->ReadFrom(row);
  return b;
}

TEST(GroupTest, OptionTable) {
  // The flags don't map one to one onto the answers: 0x18 differs from the plain chat 0x10 by one
  // bit and is a channel, but 0x00, with no bit set, is a channel too.
  const struct { uint64_t options; bool channel; bool e2e; bool pub; bool sameOrg; bool history; } cases[] = {
      {0x10, false, false, false, false, true},
      {0x18, true, false, false, false, true},
      {0x00, true, false, false, false, true},
      {0x0E, true, false, true, true, true},
      {0x31, false, true, false, false, false},
  };
  for (const auto& c : cases) {
    COrvaGroup g(L"g@conference.x", nullptr);
    // The 0x10 row skips the setter, so it checks the value the constructor leaves.
    if (c.options != 0x10) g.SetGroupOption(c.options);
    EXPECT_EQ(c.channel, g.IsChannel()) << c.options;
    EXPECT_EQ(!c.channel, g.IsGroupChat()) << c.options;
    EXPECT_EQ(c.e2e, g.IsE2EGroup()) << c.options;
    EXPECT_EQ(c.pub, g.IsPublic()) << c.options;
    EXPECT_EQ(c.sameOrg, g.IsSameOrgOnly()) << c.options;
    EXPECT_EQ(c.history, g.CanNewMembersSeeHistory()) << c.options;
    const GroupSummary_s s = g.GetGroupSummary();
    // The summary's isPublic is narrower than IsPublic(): it also needs a channel limited to the
    // same organisation. Of these rows only 0x0E meets all three.
    EXPECT_EQ(c.pub && c.sameOrg && c.channel ? 1 : 0, s.isPublic) << c.options;
    EXPECT_EQ(!c.pub && c.sameOrg && c.channel, g.IsPrivateSameOrgChannel()) << c.options;
    EXPECT_EQ(c.channel ? 0 : 1, s.isPlainGroupChat) << c.options;
  }
  COrvaGroup fresh(L"g@conference.x", nullptr);
  EXPECT_EQ(0x10u, fresh.GetGroupOption());
  EXPECT_EQ(0, fresh.syncState);
  EXPECT_EQ(0, fresh.everSynced);
}

TEST(GroupTest, UpdateMembersReportsTheDifference) {
  COrvaGroup g(L"g@conference.x", nullptr);
  EXPECT_TRUE(g.AddMember(L"A"));
  EXPECT_TRUE(g.AddMember(L"B"));
  EXPECT_FALSE(g.AddMember(L"B"));
  EXPECT_FALSE(g.AddMember(L""));
  Jids added, removed;
  // The old members are A and B. Each new JID is compared with that old list, not with those
  // already taken from the new one, so the repeated C is reported and stored twice, while the
  // empty JID is dropped.
  g.UpdateMembers({L"B", L"C", L"", L"C"}, added, removed);
  EXPECT_EQ((Jids{L"C", L"C"}), added);
  EXPECT_EQ((Jids{L"A"}), removed);
  EXPECT_EQ((Jids{L"B", L"C", L"C"}), g.GetMemberJIDs());
  EXPECT_EQ((std::set<CStringW>{L"B", L"C"}), g.GetMemberIndex());
  // The first occurrence goes; the index forgets the JID.
  EXPECT_TRUE(g.RemoveMember(L"C"));
  // One C stays in the list although the index has lost it. IsMember and the next RemoveMember go
  // by the index, so both answer false.
  EXPECT_EQ((Jids{L"B", L"C"}), g.GetMemberJIDs());
  EXPECT_FALSE(g.IsMember(L"C"));
  EXPECT_FALSE(g.RemoveMember(L"C"));
  g.SetMembers({L"X", L"Y"});
  EXPECT_TRUE(g.IsMember(L"Y"));
  EXPECT_FALSE(g.IsMember(L"B"));
}

TEST(GroupTest, ReadinessAndSyncAcrossVersionsAndStates) {
  for (const wchar_t* version : {L"-1", L"", L"7"}) {
    for (int state = 0; state <= 5; ++state) {
      for (bool members : {false, true}) {
        COrvaGroup g(L"g@conference.x", nullptr);
        g.SetVersion(version);
        g.syncState = state;
        if (members) g.AddMember(L"a@x");
        // Both "-1" and the empty text count as no version yet.
        const bool known = CStringW(version) == L"7";
        EXPECT_EQ(known && members && (state == 0 || state == 3), g.IsMemberListReady())
            << version << " " << state << " " << members;
        // State 2 holds back a sync even when the version is unknown. With version 7, states 1 and
        // 5 ask for one, and state 4 neither asks nor counts as ready. Having members plays no
        // part here.
        const bool need = state != 2 && (!known || state == 1 || state == 5);
        EXPECT_EQ(need, g.NeedMemberSync()) << version << " " << state;
      }
    }
  }
}

TEST(GroupTest, DisplayNameAndBuddyLookups) {
  BuddyContainerDouble model;
  AddNamed(model, L"a@x", L"Ann", L"Lee");
  AddNamed(model, L"b@x", L"Bob", L"Ray");
  COrvaGroup g(L"g@conference.x", &model);
  g.SetMembers({L"a@x", L"b@x", L"ghost@x"});
  tqn::test::log_capture logs;
  CStringW name;
  EXPECT_TRUE(g.GetGroupDisplayName(name));
  // The unresolved ghost@x is skipped, and the separator after the last name is part of the
  // expected text.
  EXPECT_EQ(L"Ann Lee, Bob Ray, ", name);
  EXPECT_EQ(1u, logs.count("WARNING", "[COrvaGroup::GetBuddyAt] Buddy is NULL for JID:ghost@x"));
  EXPECT_EQ(nullptr, g.GetBuddyAt(3));
  EXPECT_EQ(1u, logs.count("WARNING", "[COrvaGroup::GetBuddyAt] Out of range, Idx:3 Size:3"));
  // SetMembers keeps an empty JID where AddMember refuses it, which is how the empty-JID branch of
  // GetBuddyAt is reached.
  g.SetMembers({L""});
  EXPECT_EQ(nullptr, g.GetBuddyAt(0));
  EXPECT_EQ(1u, logs.count("WARNING", "[COrvaGroup::GetBuddyAt] JID is empty at:0"));
  // A set name wins over the one built from members.
  g.SetGroupName(L"Team");
  EXPECT_TRUE(g.GetGroupDisplayName(name));
  EXPECT_EQ(L"Team", name);

  // Without a model the group can't resolve buddies or tell who "me" is, so lookups end in null,
  // false or empty rather than a crash.
  COrvaGroup orphan(L"g@conference.x", nullptr);
  orphan.AddMember(L"a@x");
  EXPECT_EQ(nullptr, orphan.GetBuddyAt(0));
  EXPECT_FALSE(orphan.AmIInGroup());
  EXPECT_FALSE(orphan.AmIAdmin());
  EXPECT_TRUE(orphan.SearchGroupChatRoster(L"a").empty());
}

TEST(GroupTest, MeOwnerAdminAndUpgrade) {
  BuddyContainerDouble model;
  model.myJid = L"me@x";
  COrvaGroup g(L"g@conference.x", &model);
  EXPECT_FALSE(g.AmIOwner());
  EXPECT_FALSE(g.AmIInGroup());
  g.AddMember(L"me@x");
  g.SetOwnerJID(L"me@x");
  EXPECT_TRUE(g.AmIInGroup());
  EXPECT_TRUE(g.AmIOwner());
  g.AddAdmin(L"");
  EXPECT_TRUE(g.GetAdmins().empty());
  g.AddAdmin(L"me@x");
  EXPECT_TRUE(g.AmIAdmin());
  g.RemoveAdmin(L"me@x");
  // The owner is still me@x at this point, so owning a group doesn't make one an admin.
  EXPECT_FALSE(g.AmIAdmin());
  CStringW owner, session;
  EXPECT_FALSE(g.GetUpgradeSession(owner, session));
  g.SetUpgradeSession(L"p2p-1");
  ASSERT_TRUE(g.GetUpgradeSession(owner, session));
  EXPECT_EQ(L"me@x", owner);
  EXPECT_EQ(L"p2p-1", session);
}

TEST(GroupTest, RosterSearchVersusMatch) {
  BuddyContainerDouble model;
  COrvaBuddy* starts = AddNamed(model, L"s1@x", L"JOhn", L"Doe");
  COrvaBuddy* inside = AddNamed(model, L"s2@x", L"Majo", L"Roe");
  COrvaBuddy* byJid = AddNamed(model, L"jo@x", L"Kim", L"Lu");
  COrvaBuddy* byMail = AddNamed(model, L"s4@x", L"Zed", L"Ng", L"Jones@mail.x");
  AddNamed(model, L"s5@x", L"Pat", L"Kay");
  COrvaGroup g(L"g@conference.x", &model);
  g.SetMembers({L"s5@x", L"s4@x", L"jo@x", L"s2@x", L"s1@x", L"unknown@x"});
  // Search finds the text anywhere in a name, as in "Majo", and in the JID, ignoring case. Results
  // follow the member order, not the quality of the hit, and unknown@x, which has no buddy, is
  // left out.
  EXPECT_EQ((std::vector<IOrvaBuddy*>{byMail, byJid, inside, starts}), g.SearchGroupChatRoster(L"Jo"));
  // Match needs the name or mail to begin with the text and ignores the JID, so jo@x drops out
  // along with "Majo".
  EXPECT_EQ((std::vector<IOrvaBuddy*>{byMail, starts}), g.MatchGroupChatRoster(L"jO"));
}

TEST(GroupTest, IsGroupJid) {
  const struct { const wchar_t* jid; bool group; } cases[] = {
      {L"room@conference.orva.x", true}, {L"room@Conference.orva.x", false},
      {L"room@chat.conference.x", false}, {L"conference.x", false}, {L"", false},
      {L"a@x@conference.y", true}, {L"room@conference", false}};
  for (const auto& c : cases) EXPECT_EQ(c.group, COrvaGroup::IsGroupJid(c.jid)) << c.jid;
}

}  // namespace
}  // namespace ns_orva_messager
