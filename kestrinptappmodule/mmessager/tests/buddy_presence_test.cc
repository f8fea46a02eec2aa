// A contact's presence over several devices, driven by tables of presence updates.
#include <gtest/gtest.h>

#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "platform/clock/clock.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;

struct Step {
  const wchar_t* resource;
  int32_t wire;
  int32_t status;
  const wchar_t* capability;
};

struct Case {
  const char* name;
  int32_t kind;
  std::vector<Step> steps;
  int32_t presence, status;
  PresenceV2_s v2;
  int32_t desktop, mobile, pad, e2e;
  PresencePair lastResult;
};

TEST(OrvaBuddyPresenceTest, UpdateSequences) {
  plat::clock::fake_clock clock;
  const Case cases[] = {
      // wire 0 -> 3, wire 3 -> 2: {3,0} and {2,2}; status 2 wins the class merge.
      {"two desktops", 0, {{L"a_pc1", 0, 0, L""}, {L"a_pc2", 3, 2, L""}}, 2, 2, {1, 2, 2}, 1, 0, 0, 0, {1, 0}},
      // two phones with {2,0}: never picked, the phone flag gives 3.
      {"two phones", 0, {{L"a_mobile1", 3, 0, L""}, {L"a_mobile2", 3, 0, L""}}, 3, 0, {2, 3, 0}, 0, 1, 0, 0, {0, 0}},
      {"phone offline before its flag", 0, {{L"a_mobile", -1, 0, L""}}, 0, 0, {1, 0, 0}, 0, 0, 0, 0, {0, 0}},
      {"phone offline after its flag", 0, {{L"a_mobile", 0, 0, L""}, {L"a_mobile", -1, 0, L""}}, 3, 0, {2, 3, 0}, 0, 1, 0, 0, {0, 0}},
      {"no class", 0, {{L"tablet", 0, 0, L""}}, 0, 0, {1, 0, 0}, 0, 0, 0, 0, {0, 0}},
      {"robot", 1, {{L"a_pc", 4, 4, L""}}, 3, 4, {1, 3, 0}, 1, 0, 0, 0, {0, 0}},
      {"blanks in capability", 0, {{L"a_pc", 0, 0, L" e2e : force ; cid : 42 "}}, 3, 0, {1, 3, 0}, 1, 0, 0, 2, {1, 1}},
      {"no capability after force", 0, {{L"a_pc", 0, 0, L"e2e:force"}, {L"a_pc", 0, 1, L""}}, 3, 1, {1, 3, 1}, 1, 0, 0, 2, {1, 0}},
      {"pad and busy desktop", 0, {{L"a_pad", 0, 0, L""}, {L"a_pc", 4, 9, L""}}, 4, 0, {1, 4, 0}, 1, 1, 1, 0, {1, 0}},
  };
  for (const auto& c : cases) {
    COrvaBuddy b;
    b.SetJidAndPhoneNumber(L"a@h", L"");
    b.SetKind(c.kind);
    PresencePair last{-1, -1};
    for (const auto& s : c.steps)
      last = b.UpdateOrvaResource(s.resource, PresenceInput_s{s.wire, s.status, 1}, s.capability);
    EXPECT_EQ(c.presence, b.GetPresence()) << c.name;
    EXPECT_EQ(c.status, b.GetPresenceStatus()) << c.name;
    PresenceV2_s v2 = b.GetPresenceV2();
    EXPECT_EQ(c.v2.resourceClass, v2.resourceClass) << c.name;
    EXPECT_EQ(c.v2.presence, v2.presence) << c.name;
    EXPECT_EQ(c.v2.status, v2.status) << c.name;
    EXPECT_EQ(c.desktop, b.IsDesktopOnline()) << c.name;
    EXPECT_EQ(c.mobile, b.IsMobileOnline()) << c.name;
    EXPECT_EQ(c.pad, b.IsPadOnline()) << c.name;
    EXPECT_EQ(c.e2e, b.GetE2EMode()) << c.name;
    EXPECT_EQ(c.lastResult, last) << c.name;
  }
}

TEST(OrvaBuddyPresenceTest, ConversionTables) {
  const int32_t fromWire[][2] = {{-3, 0}, {0, 3}, {1, 3}, {2, 1}, {3, 2}, {4, 4}, {5, 0}};
  for (auto& r : fromWire) EXPECT_EQ(r[1], PresenceFromWire(r[0])) << r[0];
  const int32_t toWire[][2] = {{0, 5}, {1, 2}, {2, 3}, {3, 0}, {4, 4}};
  for (auto& r : toWire) {
    EXPECT_EQ(r[1], PresenceFromFreeBusy(r[0])) << r[0];
    EXPECT_EQ(r[0], PresenceFromWire(PresenceFromFreeBusy(r[0]))) << r[0];  // both ways
  }
  EXPECT_EQ(1, ClassifyResource(L"x_pc_mobile"));
  EXPECT_EQ(3, ClassifyResource(L"x_pad"));
  EXPECT_EQ(0, ClassifyResource(L""));
  COrvaCapbility cap;
  cap.Update(L"e2e:optional;cid:7;bad;:x");
  EXPECT_EQ(L"e2e:optional;cid:7", cap.ToString());
  BuddyResource_s r;
  EXPECT_EQ(L"OrvaChat_pc", r.resource);
  EXPECT_EQ(-1, r.priority);
}

TEST(OrvaBuddyPresenceTest, UnregisterAndClear) {
  plat::clock::fake_clock clock;
  COrvaBuddy b;
  b.UpdateOrvaResource(L"a_mobile", {0, 0, 1}, L"");
  b.UpdateOrvaResource(L"b_pc", {0, 0, 1}, L"");
  b.UpdateOrvaResource(L"a_pc", {3, 2, 1}, L"");
  std::vector<CStringW> pcs;
  b.GetPcResourceList(&pcs);
  EXPECT_EQ((std::vector<CStringW>{L"a_pc", L"b_pc"}), pcs);
  EXPECT_EQ(L"a_pc;b_pc;a_mobile;", b.GetResourceListText());
  EXPECT_EQ(3, b.GetResourceCount());
  EXPECT_EQ((PresencePair{2, 2}), b.GetResourcePresence(L"a_pc"));
  EXPECT_EQ(1, b.UnregisterNOS(L"x_mobile"));
  EXPECT_EQ(0, b.IsMobileOnline());
  EXPECT_EQ(0, b.UnregisterNOS(L"x_mobile"));
  EXPECT_EQ(2, b.GetResourceCount());
  b.ClearAllResource(1);
  EXPECT_EQ(0, b.GetResourceCount());
  EXPECT_EQ(0, b.GetPresence());
  EXPECT_EQ(1, b.GetPresenceSyncStatus());
}

}  // namespace
}  // namespace ns_orva_messager
