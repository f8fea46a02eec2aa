// The JID orders over a buddy container, and the buddy group record.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/testing/BuddyContainerDouble.h"
#include "kestrinptappmodule/mmessager/testing/MessengerDataDoubles.h"
#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using testing::BuddyContainerDouble;

// Gives a buddy its names by way of a vCard update: the fields are set by index, 3 for the first
// name and 4 for the last. The JID is read back from the buddy, so it must have been set before
// the call.
void Name(COrvaBuddy* b, const wchar_t* first, const wchar_t* last) {
  tqn_xmpp::VCardInfo_s v;
  v.fields[0] = b->GetJid();
  v.fields[3] = first;
  v.fields[4] = last;
  int32_t pic = 0;
  b->UpdateBuddyInfo(v, &pic, 0);
}

// Checks the strict-weak-ordering laws over every pair and triple of the items.
template <class Less>
void ExpectStrictWeakOrder(const std::vector<CStringW>& items, Less less, const std::string& what) {
  // The work grows with the cube of the list: the callers pass at most 12 items, which makes 1728
  // triples. A failed ASSERT leaves only this helper, so the calling test goes on to its next
  // check.
  const size_t n = items.size();
  for (size_t i = 0; i < n; ++i) {
    ASSERT_FALSE(less(items[i], items[i])) << what << ": irreflexive at " << i;
    for (size_t j = 0; j < n; ++j) {
      const bool ij = less(items[i], items[j]), ji = less(items[j], items[i]);
      ASSERT_FALSE(ij && ji) << what << ": asymmetric at " << i << "," << j;
      for (size_t k = 0; k < n; ++k) {
        const bool jk = less(items[j], items[k]), kj = less(items[k], items[j]);
        const bool ik = less(items[i], items[k]), ki = less(items[k], items[i]);
        if (ij && jk) {
          ASSERT_TRUE(ik) << what << ": transitive at " << i << "," << j << "," << k;
        }
        // Two items are equivalent when neither is less than the other. If a ties with b and b
        // ties with c while a is less than c, the ties do not form groups and std::sort has no
        // defined result.
        if (!ij && !ji && !jk && !kj) {
          ASSERT_TRUE(!ik && !ki) << what << ": equivalence transitive at " << i << "," << j << ","
                                  << k;
        }
      }
    }
  }
}

TEST(BuddyOrderPropertyTest, BothComparatorsAreStrictWeakOrdersAndSortsRunClean) {
  plat::clock::fake_clock clock;
  // The fixed seed gives the same rounds on every run, so the round number in a failure message
  // can be reproduced.
  std::mt19937 rng(20261215);
  // The lists are short on purpose: up to 11 buddies drawing from nine names and five ranks often
  // tie or differ only in case, and ties are where an order tends to break its laws.
  const wchar_t* names[] = {L"", L"al", L"Al", L"AL", L"bo", L"Bob", L"\u00c9va", L"\u00e9va", L"zed"};
  const int32_t ranks[] = {0, 1, 4, 9999, -1};
  const wchar_t* keywords[] = {L"", L"A", L"Al", L"\u00c9"};
  for (int round = 0; round < 60; ++round) {
    BuddyContainerDouble container;
    std::vector<CStringW> jids;
    // Gives 4 to 11 JIDs, so with the duplicate added below a list has 5 to 12.
    const int count = 4 + static_cast<int>(rng() % 8);
    for (int i = 0; i < count; ++i) {
      CStringW jid = CStringW(L"u") + CStringW(std::to_wstring(i).c_str()) + L"@h";
      jids.push_back(jid);
      if (rng() % 4 == 0) continue;  // a JID the container does not know
      COrvaBuddy* b = container.Add(jid);
      Name(b, names[rng() % std::size(names)], names[rng() % std::size(names)]);
      b->SetMatchRank(ranks[rng() % std::size(ranks)]);
      switch (rng() % 4) {
        case 0: b->UpdateOrvaResource(L"r_pc", {3, 0, 0}, L""); break;
        case 1: b->UpdateOrvaResource(L"r_pc", {2, 0, 0}, L""); break;
        case 2:
          b->UpdateOrvaResource(L"r_mobile", {0, 0, 0}, L"");
          b->UpdateOrvaResource(L"r_mobile", {-1, 0, 0}, L"");
          break;
        default: break;
      }
    }
    // The comparators must call the two copies equivalent although they stand at different places,
    // and a sort must keep both.
    jids.push_back(jids.front());  // a duplicate JID
    int32_t flag = 0;
    BuddyCompareContext context;
    context.flag = &flag;
    context.keyword = keywords[rng() % std::size(keywords)];
    context.container = &container;
    // With no container no JID can be looked up, yet the comparison still has to be a lawful order
    // and not crash.
    BuddyCompareContext none;  // no container

    auto byRank = [&](const CStringW& a, const CStringW& b) { return LessByRank(context, a, b); };
    auto byName = [&](const CStringW& a, const CStringW& b) { return LessByName(context, a, b); };
    auto noneRank = [&](const CStringW& a, const CStringW& b) { return LessByRank(none, a, b); };
    auto noneName = [&](const CStringW& a, const CStringW& b) { return LessByName(none, a, b); };
    ExpectStrictWeakOrder(jids, byRank, "rank");
    ExpectStrictWeakOrder(jids, byName, "name");
    ExpectStrictWeakOrder(jids, noneRank, "rank without container");
    ExpectStrictWeakOrder(jids, noneName, "name without container");

    // Each order is sorted twice, with std::sort on the comparator and with SortJidList. The two
    // results are not compared with each other, since equivalent JIDs may come out in either
    // order.
    for (bool name : {true, false}) {
      std::vector<CStringW> direct = jids;
      if (name)
        std::sort(direct.begin(), direct.end(), byName);
      else
        std::sort(direct.begin(), direct.end(), byRank);
      std::vector<CStringW> viaList = jids;
      SortJidList(context, name, viaList);
      for (const auto* sorted : {&direct, &viaList}) {
        ASSERT_EQ(jids.size(), sorted->size());
        // Sorted here means that no item is less than the one before it, which lets ties pass.
        for (size_t i = 1; i < sorted->size(); ++i)
          ASSERT_FALSE(name ? byName((*sorted)[i], (*sorted)[i - 1]) : byRank((*sorted)[i], (*sorted)[i - 1]))
              << "round " << round << " at " << i;
        // The multisets show that the sort only moved items: a lost JID or a wrongly merged
        // duplicate would change them.
        std::multiset<CStringW> a(jids.begin(), jids.end()), b(sorted->begin(), sorted->end());
        ASSERT_EQ(a, b);
      }
    }
  }
}

TEST(BuddyOrderTest, UnknownJidsLastAndTheFlag) {
  plat::clock::fake_clock clock;
  BuddyContainerDouble container;
  Name(container.Add(L"a@h"), L"Ann", L"");
  Name(container.Add(L"b@h"), L"bob", L"");
  int32_t flag = 0;
  BuddyCompareContext c{&flag, CStringW(), &container};
  // A JID the container knows goes before an unknown one, asked from either side; two unknown ones
  // are equivalent.
  EXPECT_TRUE(LessByName(c, L"b@h", L"x@h"));
  EXPECT_FALSE(LessByName(c, L"x@h", L"a@h"));
  EXPECT_FALSE(LessByName(c, L"x@h", L"y@h"));
  EXPECT_EQ(0, flag);  // unknown buddies never set it
  EXPECT_TRUE(LessByName(c, L"a@h", L"b@h"));
  EXPECT_EQ(0, flag);
  // Ann sorts before bob. Asking in that order left the flag at 0; asking the other way round sets
  // it to 1.
  EXPECT_FALSE(LessByName(c, L"b@h", L"a@h"));
  EXPECT_EQ(1, flag);
  // Without a keyword a@h goes first, as shown above. With "bo" the match on "bob" outweighs the
  // alphabet and turns the pair round.
  c.keyword = L"bo";  // the display name starting with the keyword goes first
  EXPECT_TRUE(LessByName(c, L"b@h", L"a@h"));

  // A look-up that creates buddies: every JID is looked up once per sort.
  container.createOnLookup = true;
  // Reset so that only the sort's own look-ups count. Looking up inside each comparison would cost
  // two per comparison, well above the four expected for four JIDs.
  container.lookups = 0;
  std::vector<CStringW> jids = {L"z@h", L"b@h", L"a@h", L"n@h"};
  // The null flag shows that a caller who does not want the flag can leave it out. Only the first
  // two places are checked afterwards, because z@h and n@h are given no names here.
  SortJidList(BuddyCompareContext{nullptr, CStringW(), &container}, true, jids);
  EXPECT_EQ(4, container.lookups);
  EXPECT_EQ(CStringW(L"a@h"), jids[0]);
  EXPECT_EQ(CStringW(L"b@h"), jids[1]);
}

using AccountSource = testing::ScopedMessengerAccountText;

TEST(BuddyGroupTest, IdMembersAndRow) {
  BuddyContainerDouble container;
  CMessengerBuddyGroup g(&container);
  // The same group seen through its interface: the changes go through g and most of the reads
  // through i.
  IOrvaBuddyGroup* i = &g;
  EXPECT_EQ(CStringW(), i->GetId());
  EXPECT_TRUE(i->IsTypeZero());

  // An empty JID is refused, with 0 as the answer.
  EXPECT_EQ(0, g.AddBuddy(L"", 0));
  // The second argument decides about duplicates: with 1 a JID already present is refused, with 0
  // it is appended anyway. After these calls the list is a, b, a and the set holds a and b, so the
  // count of 3 comes from the list.
  EXPECT_EQ(1, g.AddBuddy(L"a@h", 1));
  EXPECT_EQ(0, g.AddBuddy(L"a@h", 1));
  EXPECT_EQ(1, g.AddBuddy(L"b@h", 0));
  EXPECT_EQ(1, g.AddBuddy(L"a@h", 0));  // a second copy in the list, not in the set
  EXPECT_EQ(3, i->GetBuddyCount());
  // Takes the first copy out of the list and the JID out of the set. The list is then b, a, while
  // ContainsBuddy, which answers from the set, already denies a@h.
  EXPECT_EQ(1, g.RemoveBuddy(L"a@h"));
  EXPECT_EQ((std::vector<CStringW>{L"b@h", L"a@h"}), g.GetBuddyJids());
  EXPECT_FALSE(i->ContainsBuddy(L"a@h"));
  EXPECT_EQ(0, g.RemoveBuddy(L"a@h"));  // gone from the set, so the stray copy stays

  // The group holds JIDs, not buddies, and asks the container at each call. Position 0 is b@h,
  // which gives null until the container has that buddy.
  EXPECT_EQ(nullptr, i->GetBuddyAt(0));  // not in the container
  COrvaBuddy* b = container.Add(L"b@h");
  EXPECT_EQ(b, i->GetBuddyAt(0));
  // Two JIDs are left, so 2 is the first position past the end; it and a negative one give null.
  EXPECT_EQ(nullptr, i->GetBuddyAt(2));
  EXPECT_EQ(nullptr, i->GetBuddyAt(-1));
  CMessengerBuddyGroup orphan(nullptr);
  orphan.AddBuddy(L"b@h", 0);
  EXPECT_EQ(nullptr, orphan.GetBuddyAt(0));

  orva_data::BuddyGroupRecord_s row;
  row.localId = 7;
  row.name = L"Team";
  row.groupId = L"g1";
  row.version = L"v3";
  row.type = 3;
  row.options = 5;
  g.ReadFrom(row);
  EXPECT_EQ(CStringW(L"7"), i->GetId());
  EXPECT_TRUE(i->HasFlagBit0());
  EXPECT_EQ(CStringW(L"g1"), i->GetGroupId());
  orva_data::BuddyGroupRecord_s out;
  g.WriteTo(out);
  EXPECT_EQ(7, out.localId);
  EXPECT_EQ(CStringW(L"v3"), out.version);
  EXPECT_EQ(5, out.options);
  EXPECT_EQ(3, out.type);
  // -2 read as an unsigned 32-bit number is 4294967296 - 2 = 4294967294.
  row.localId = -2;  // the id is shown unsigned
  g.ReadFrom(row);
  EXPECT_EQ(CStringW(L"4294967294"), i->GetId());
}

TEST(BuddyGroupTest, RemoveBuddiesLogsEach) {
  // Must be made before the group, because the constructor's own log line is counted at the end.
  tqn::test::log_capture logs;
  CMessengerBuddyGroup g(nullptr);
  g.SetName(L"Team");
  g.AddBuddy(L"a@h", 0);
  // The result is 1 for an empty list and also when a JID is not a member, so it does not tell
  // whether anything was removed. The log line for x@h is written all the same.
  EXPECT_EQ(1, g.RemoveBuddies({}));
  EXPECT_EQ(1, g.RemoveBuddies({L"a@h", L"x@h"}));
  EXPECT_EQ(0, g.GetBuddyCount());
  EXPECT_EQ(1u, logs.count("INFO", "[CMessengerBuddyGroup::RemoveBuddies] Remove buddy: x@h from group:Team"));
  EXPECT_EQ(1u, logs.count("INFO", "ns_orva_messager::CMessengerBuddyGroup::CMessengerBuddyGroup -this-:"));
}

TEST(BuddyGroupTest, RobotsGroup) {
  // Type 60 is enough by itself. Otherwise a known account needs exactly "qm." plus that account,
  // so even a long "qm." id fails for acc1. Without an account the prefix and a length of at least
  // 21 decide: "qm." plus 18 letters passes, plus 17 does not.
  struct Case {
    const wchar_t* account;
    int32_t type;
    const wchar_t* groupId;
    int32_t robots;
  } cases[] = {
      {L"", 60, L"anything", 1},
      {L"acc1", 60, L"", 1},
      {L"acc1", 0, L"qm.acc1", 1},
      {L"acc1", 0, L"qm.acc2", 0},
      {L"acc1", 0, L"qm.abcdefghijklmnopqrstu", 0},
      {L"", 0, L"qm.abcdefghijklmnopqr", 1},   // 21 characters
      {L"", 0, L"qm.abcdefghijklmnopq", 0},    // 20 characters
      {L"", 0, L"xx.abcdefghijklmnopqrstu", 0},
  };
  for (const auto& c : cases) {
    // Sets the account text for this one round; it must outlive the IsRobotsGroup call below.
    AccountSource source(c.account);
    CMessengerBuddyGroup g(nullptr);
    g.SetType(c.type);
    g.SetGroupId(c.groupId);
    EXPECT_EQ(c.robots, g.IsRobotsGroup()) << std::wstring(c.groupId).size();
  }
  // No application object: the text is empty (the override's end restores that).
  EXPECT_EQ(CStringW(), GetMessengerAccountText());
  CMessengerBuddyGroup g(nullptr);
  g.SetGroupId(L"qm.abcdefghijklmnopqr");
  EXPECT_EQ(1, g.IsRobotsGroup());
}

TEST(BuddyGroupTest, SetBuddiesMarksRobotsOnlyInTheRobotsGroup) {
  plat::clock::fake_clock clock;
  AccountSource source(L"acc1");
  for (bool robots : {true, false}) {
    BuddyContainerDouble container;
    container.createOnLookup = true;
    // r1@h exists beforehand and r2@h does not, so the robots case covers both a buddy found and
    // one created by the look-up.
    container.Add(L"r1@h");
    CMessengerBuddyGroup g(&container);
    g.SetGroupId(robots ? L"qm.acc1" : L"friends");
    g.AddBuddy(L"old@h", 0);
    // The new list replaces the old one, so old@h goes. The JIDs are given as r2, r1 and held as
    // r1, r2.
    EXPECT_EQ(1, g.SetBuddies({L"r2@h", L"r1@h"}));
    EXPECT_EQ((std::vector<CStringW>{L"r1@h", L"r2@h"}), g.GetBuddyJids());
    EXPECT_FALSE(g.ContainsBuddy(L"old@h"));
    for (const wchar_t* jid : {L"r1@h", L"r2@h"}) {
      COrvaBuddy* b = container.Find(jid);
      // In the robots group both buddies must exist by now. In the other group nothing looked r2@h
      // up, so it may be missing and null is accepted.
      if (robots) {
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(1, b->IsRobotListed()) << jid;
      } else if (b != nullptr) {
        EXPECT_EQ(0, b->IsRobotListed()) << jid;
      }
    }
    // One look-up with flag 1 for each JID in the robots group, and none at all in an ordinary
    // one.
    if (robots) {
      EXPECT_EQ((std::vector<int32_t>{1, 1}), container.lookupFlags);
    } else {
      EXPECT_TRUE(container.lookupFlags.empty());
    }
  }
}

TEST(BuddyGroupTest, SortAndPlainType3) {
  plat::clock::fake_clock clock;
  BuddyContainerDouble container;
  Name(container.Add(L"c@h"), L"carl", L"");
  Name(container.Add(L"a@h"), L"Anna", L"");
  CMessengerBuddyGroup g(&container);
  // x@h is not in the container, so it has to end up behind Anna and carl.
  for (const wchar_t* jid : {L"x@h", L"c@h", L"a@h"}) g.AddBuddy(jid, 0);
  int32_t changed = 0;
  g.SortBuddyList(&container, &changed);
  EXPECT_EQ((std::vector<CStringW>{L"a@h", L"c@h", L"x@h"}), g.GetBuddyJids());
  g.SortBuddyList(nullptr, &changed);  // nothing to look buddies up in: left as it is
  EXPECT_EQ(CStringW(L"a@h"), g.GetBuddyJids()[0]);

  // A group is plain when its type is 3 and its name does not have the robots form, "qm." with 21
  // characters or more. This time the name is tested, not the group id: 20 characters or another
  // prefix still count as plain.
  struct Case {
    int32_t type;
    const wchar_t* name;
    bool plain;
  } cases[] = {{3, L"Team", true},
               {3, L"qm.abcdefghijklmnopqr", false},
               {3, L"qm.abcdefghijklmnopq", true},
               {3, L"xx.abcdefghijklmnopqrstu", true},
               {2, L"Team", false}};
  for (const auto& c : cases) {
    CMessengerBuddyGroup t(nullptr);
    t.SetType(c.type);
    t.SetName(c.name);
    EXPECT_EQ(c.plain, IsPlainType3Group(t)) << c.type;
  }
}

}  // namespace
}  // namespace ns_orva_messager
