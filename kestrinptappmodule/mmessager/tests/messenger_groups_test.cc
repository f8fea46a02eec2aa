// Group chats as the user interface manages them (the messenger's checks, member records and
// decisions, over the real group chat manager on the scripted group-chat wrapper and
// administration), meeting starts from a chat, and the phone-number and contact-search answers
// landing in the messenger's contacts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/testing/MUCDoubles.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "kestrinptappmodule/xmpp/AvatarCacheIndex.h"
#include "outside/jvt/jvt_time.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace groups_test {
namespace {

using M = MessengerMember;
using testing::MessengerUser;

// Recorded calls are UTF-8 strings while the messenger takes wide strings, so expectations pass
// through U8 and generated ids through W.
std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s).c_str()); }

constexpr const wchar_t* kB = L"b@core.invalid";
constexpr const wchar_t* kC = L"c@core.invalid";
constexpr const wchar_t* kD = L"d@core.invalid";
constexpr const wchar_t* kG = L"g1@conference.core.invalid";
// Stored group times are compared in microseconds. The cast comes first because 3600 * 1000000 =
// 3,600,000,000 does not fit a 32-bit int.
constexpr int64_t kHourUs = int64_t{3600} * 1000000;

// Puts a real group chat manager on top of two scripted doubles that write into one shared call
// record. Tests act through the messenger and then compare that record, clearing it between steps
// so that each expectation covers just the calls since the last clear. Tests that expect group
// requests get their user from Started, which does this wiring.
class GroupsTest : public testing::MessengerFixture {
 protected:
  // The refresh test measures ages in hours against the current time, so the clock must not drift
  // while it runs.
  void SetUp() override { UseFakeClock(); }

  // A signed-in, connected user whose group chat manager speaks to the scripted wrapper.
  MessengerUser& Started(const std::string& name) {
    MessengerUser& u = AddUser(name);
    u.util.firstName = L"Ann";
    u.Start();
    u.client->connectionState = 1;
    // Both doubles append to the same vector, which lets a test check the order of requests across
    // them, such as remove, invite, rename, option.
    xmpp_.calls = &calls_;
    admin_.calls = &calls_;
    xmpp_.admin = &admin_;
    // The wrapper belongs to the fixture, not to the user. A second started user in the same test
    // would share it and its call record.
    Muc(u)->m_pWrapper = &xmpp_;
    for (const wchar_t* jid : {kB, kC, kD}) Know(u, jid);
    return u;
  }
  static COrvaMessengerData* Data(MessengerUser& u) {
    return u.messenger->member_as<COrvaMessengerData>(M::MessengerData);
  }
  static CMUCMgr* Muc(MessengerUser& u) { return u.messenger->member_as<CMUCMgr>(M::MUCMgr); }
  // Goes through the messenger's own data, so the buddy is found by later lookups by JID. Each
  // buddy is called "Bud", the name the meeting test expects in the start string.
  static IOrvaBuddy* Know(MessengerUser& u, const wchar_t* jid, const wchar_t* phone = L"") {
    BuddyInfo_s b;
    b.jid = jid;
    b.phoneNumber = phone;
    b.firstName = L"Bud";
    return Data(u)->AddOrUpdateBuddy(b, 0, 0, 0);
  }
  // A group chat "Team" I own, with these members (and me among them).
  static COrvaGroup* AddGroup(MessengerUser& u, const wchar_t* id, std::vector<Jvt::CStringW> others) {
    // Gives nullptr when the record is not a COrvaGroup. The members are then left unset, and
    // callers that use the pointer assert on it first.
    auto* g = dynamic_cast<COrvaGroup*>(
        Data(u)->AddOrUpdateGroup(u.jid, id, L"Team", L"1", GroupOption_GroupChat, 0));
    // My JID goes in front, so callers name just the others: {kB} makes a group of two.
    others.insert(others.begin(), u.jid);
    if (g != nullptr) Data(u)->SetGroupMembers(id, others);
    return g;
  }
  std::string Me(MessengerUser& u) const { return U8(u.jid); }

  // Declared before the doubles that point to it, so it is destroyed after them.
  std::vector<std::string> calls_;
  testing::ScriptedMUCWrapper xmpp_;
  testing::ScriptedGroupChatAdmin admin_;
};

// ---- names

TEST_F(GroupsTest, GroupNamesUpToTheLimitGoOutLongerOrEmptyOnesAreRefusedWithTheirLogs) {
  MessengerUser& u = Started("names");
  AddGroup(u, kG, {kB});
  struct Case {
    int length;
    int32_t sent;
    const char* log;  // the refusal's, or nullptr
  };
  // The limit is inclusive: 1024 characters go out and 1025 are refused. An empty name is refused
  // too, but with its own log text.
  const Case cases[] = {{1024, 1, nullptr}, {1025, 0, "group name exceeds limit:"}, {0, 0, "empty group name."}};
  for (const Case& c : cases) {
    const Jvt::CStringW name(std::wstring(static_cast<size_t>(c.length), L'n').c_str());
    const std::string what = "length " + std::to_string(c.length);
    // A new capture for each case keeps the counts below from including an earlier case's log
    // lines.
    tqn::test::log_capture log;
    calls_.clear();
    Jvt::CStringW groupId, requestId;
    int32_t flag = 0;
    // {kC} differs from the existing group of me and kB. With the same members the messenger would
    // answer that group's id and send no make request.
    EXPECT_EQ(c.sent, u.messenger->MakeGroup({kC}, name, groupId, requestId, flag)) << what;
    EXPECT_EQ(c.sent, u.messenger->ModifyGroupName(kG, name)) << what;
    if (c.log != nullptr) {
      EXPECT_TRUE(calls_.empty()) << what;
      EXPECT_EQ(1u, log.count("ERROR", std::string("[COrvaMessenger::MakeGroup] ") + c.log)) << what;
      EXPECT_EQ(1u, log.count("ERROR", std::string("[COrvaMessenger::ModifyGroupName] ") + c.log)) << what;
      EXPECT_TRUE(requestId.IsEmpty()) << what;
    } else {
      ASSERT_EQ(2u, calls_.size()) << what;
      // rfind with position 0 is a prefix test. The space after the name proves that it ended
      // there, so a name cut short or lengthened would fail.
      EXPECT_EQ(0u, calls_[0].rfind("make name=" + U8(name) + " ", 0)) << what;
      EXPECT_EQ("rename " + U8(kG) + " name=" + U8(name), calls_[1]) << what;
      EXPECT_FALSE(requestId.IsEmpty()) << what;
    }
  }
  // The session variant takes any name.
  calls_.clear();
  Jvt::CStringW groupId, requestId;
  int32_t flag = 0;
  // The empty name that MakeGroup refused above is accepted here and sends one request.
  EXPECT_EQ(1, u.messenger->MakeGroupFromSession({kC}, L"", kC, groupId, requestId, flag));
  EXPECT_EQ(1u, calls_.size());
  // The existing group is "Team", so the comparison ignores case and surrounding spaces.
  EXPECT_TRUE(u.messenger->IsGroupNameUsed(L" team "));
  EXPECT_FALSE(u.messenger->IsGroupNameUsed(L""));
}

// ---- making

TEST_F(GroupsTest, AGroupWithExactlyTheseMembersAnswersItsIdUnlessTheFlagsAskForANewOne) {
  MessengerUser& u = Started("same");
  AddGroup(u, kG, {kB, kC});
  // The outputs start with leftover values, so the checks below prove that the call overwrites
  // both the id and the flag.
  Jvt::CStringW groupId = L"stale", requestId;
  int32_t flag = 7;
  // The list has another order than the stored one and the name differs from "Team". Neither
  // matters: the set of members alone decides the match.
  EXPECT_EQ(1, u.messenger->MakeGroup({kC, u.jid, kB}, L"Other", groupId, requestId, flag));
  EXPECT_EQ(kG, groupId);
  EXPECT_EQ(0, flag);
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(requestId.IsEmpty());

  // A channel (0x8) is always made anew.
  GroupMakeParam_s param;
  param.memberJids = {kC, u.jid, kB};
  param.name = L"Chan";
  // 0x18 is 0x10 | 0x8, or 24 in decimal, which is how the recorded request shows it. The members
  // are the same as above, so the 0x8 bit is what prevents reuse.
  param.flags = 0x18;
  EXPECT_EQ(1, u.messenger->MakeGroupWithParam(param, groupId, requestId, flag));
  // groupId still held kG from the first call, so it has been cleared: a group that is only
  // requested has no id to answer yet.
  EXPECT_TRUE(groupId.IsEmpty());
  ASSERT_EQ(1u, calls_.size());
  EXPECT_NE(std::string::npos, calls_[0].find(" option=24 req=" + U8(requestId))) << calls_[0];
}

TEST_F(GroupsTest, MyJidStandsOnceAndFirstUnresolvedJidsAreLeftOutAndTheE2ESettingMarksTheGroup) {
  MessengerUser& u = Started("members");
  // An upper-case copy of my JID must be recognised as me and not be listed as a further member.
  Jvt::CStringW upper = u.jid;
  upper.MakeUpper();
  for (const bool e2e : {false, true}) {
    // Setting 2 adds bit 0 to the group chat option 16, which gives 17. With setting 0 the option
    // stays 16.
    u.messenger->e2eSetting = e2e ? 2 : 0;
    calls_.clear();
    Jvt::CStringW groupId, requestId;
    int32_t flag = 0;
    // My JID is second in the input but must come first in the request. The unknown JID is dropped
    // without failing the call.
    ASSERT_EQ(1, u.messenger->MakeGroup({kB, upper, L"nobody@core.invalid", kC}, L"Team", groupId, requestId, flag));
    ASSERT_EQ(1u, calls_.size());
    EXPECT_EQ("make name=Team me=" + U8(Muc(u)->GetMyJid()) + " members=" + Me(u) + "," + U8(kB) + "," + U8(kC) +
                  " option=" + (e2e ? "17" : "16") + " req=" + U8(requestId),
              calls_[0]);
    // The manager keeps the request under the id handed to the caller, which is how an answer can
    // be matched to it.
    EXPECT_EQ(1u, Muc(u)->Requests().count(requestId));
  }
}

// ---- leaving and destroying

TEST_F(GroupsTest, DeletingLeavesTheGroupAndForgetsItsRecentChatAndSavedEntries) {
  MessengerUser& u = Started("delete");
  AddGroup(u, kG, {kB});
  // The qualified name bypasses virtual dispatch, so COrvaMessenger's own function runs here and
  // not an override in the test messenger.
  u.messenger->COrvaMessenger::SetRecentChat(kG, 1);
  ASSERT_EQ(1, u.messenger->SetSessionSaved(kG, 1));
  ASSERT_TRUE(u.messenger->IsRecentChat(kG));

  u.client->connectionState = 0;
  EXPECT_EQ(0, u.messenger->DeleteGroup(kG));
  EXPECT_TRUE(calls_.empty());
  u.client->connectionState = 1;
  // One scripted refusal is used up by the next request, so the later DeleteGroup succeeds without
  // resetting the list.
  admin_.refusals = {1};
  EXPECT_EQ(0, u.messenger->DeleteGroup(kG));
  EXPECT_EQ(1, u.messenger->IsSessionSavedInData(kG));
  EXPECT_EQ(0, u.messenger->count("SetRecentChat(" + U8(kG) + ",0)"));

  calls_.clear();
  EXPECT_EQ(1, u.messenger->DeleteGroup(kG));
  EXPECT_EQ(std::vector<std::string>{"quit " + U8(kG)}, calls_);
  EXPECT_EQ(1, u.messenger->count("SetRecentChat(" + U8(kG) + ",0)"));
  EXPECT_EQ(0, u.messenger->IsSessionSavedInData(kG));
}

TEST_F(GroupsTest, DestroyingTellsTheUserInterfaceOnlyWhenTheRequestWentOut) {
  MessengerUser& u = Started("destroy");
  AddGroup(u, kG, {kB});
  ASSERT_EQ(1, u.messenger->SetSessionSaved(kG, 1));
  // The refusal covers the first DestroyGroup alone. The second call then shows the notification
  // and the dropped saved entry together.
  admin_.refusals = {1};
  EXPECT_EQ(0, u.messenger->DestroyGroup(kG));
  EXPECT_EQ(0, u.ui.count("UI_Slot054"));
  EXPECT_EQ(1, u.messenger->IsSessionSavedInData(kG));
  calls_.clear();
  EXPECT_EQ(1, u.messenger->DestroyGroup(kG));
  EXPECT_EQ(std::vector<std::string>{"destroy " + U8(kG)}, calls_);
  EXPECT_EQ(1, u.ui.count("UI_Slot054"));
  EXPECT_EQ(0, u.messenger->IsSessionSavedInData(kG));
}

// ---- members and admins

TEST_F(GroupsTest, MemberRequestsCarryOnlyResolvedOrKnownBuddies) {
  MessengerUser& u = Started("memberops");
  AddGroup(u, kG, {kB, kC});
  // In a mixed list the unknown JID is filtered out and the call still returns 1, whereas the
  // single removal of an unknown JID below returns 0.
  EXPECT_EQ(1, u.messenger->AddBuddiesToGroup(kG, {kD, L"nobody@core.invalid"}));
  EXPECT_EQ(1, u.messenger->AssignGroupAdmins(kG, {kB, L"nobody@core.invalid"}));
  EXPECT_EQ(1, u.messenger->AssignGroupAdminsV2(kG, {kC}));
  EXPECT_EQ(1, u.messenger->RemoveBuddiesFromGroup(kG, {kB, L"nobody@core.invalid"}));
  EXPECT_EQ(1, u.messenger->RemoveBuddyFromGroup(kG, kC));
  EXPECT_EQ((std::vector<std::string>{"invite " + U8(kG) + " " + U8(kD), "admins " + U8(kG) + " " + U8(kB) + " v2=0",
                                      "admins " + U8(kG) + " " + U8(kC) + " v2=1", "remove " + U8(kG) + " " + U8(kB),
                                      "remove " + U8(kG) + " " + U8(kC)}),
            calls_);
  calls_.clear();
  // Refusals: an unknown or empty JID, an empty list, the connection down.
  EXPECT_EQ(0, u.messenger->RemoveBuddyFromGroup(kG, L"nobody@core.invalid"));
  EXPECT_EQ(0, u.messenger->RemoveBuddyFromGroup(kG, L""));
  EXPECT_EQ(0, u.messenger->RemoveBuddiesFromGroup(kG, {}));
  u.client->connectionState = 0;
  // kB is a known member, so the lost connection is the sole reason for these two refusals.
  EXPECT_EQ(0, u.messenger->RemoveBuddyFromGroup(kG, kB));
  EXPECT_EQ(0, u.messenger->RemoveBuddiesFromGroup(kG, {kB}));
  EXPECT_TRUE(calls_.empty());
}

// ---- updating

TEST_F(GroupsTest, UpdateSendsExactlyTheRequestsThatDiffer) {
  MessengerUser& u = Started("update");
  AddGroup(u, kG, {kB, kC});
  const std::string g = U8(kG);
  // An empty name and option -1 mean "leave as it is". The flag is 1 when nothing differed and 0
  // when requests went out; the result is 1 only in the latter case.
  struct Case {
    const char* what;
    const wchar_t* name;
    std::vector<Jvt::CStringW> members;
    int64_t option;
    std::vector<std::string> sent;
    int32_t result, flag;
  };
  const std::vector<Jvt::CStringW> same = {u.jid, kB, kC};
  // Sending a request does not change the local record, so each case is compared with the original
  // "Team" of me, kB and kC. The option is split into 32-bit halves: 1 << 33 | 16 gives low=16 and
  // high=2, because bit 33 is bit 1 of the upper half.
  const Case cases[] = {
      {"unchanged", L"Team", same, -1, {}, 0, 1},
      {"unchanged, no name", L"", same, 16, {}, 0, 1},
      {"one removed", L"", {u.jid, kB}, -1, {"remove " + g + " " + U8(kC)}, 1, 0},
      {"one added", L"", {u.jid, kB, kC, kD}, -1, {"invite " + g + " " + U8(kD)}, 1, 0},
      {"renamed", L"New", same, -1, {"rename " + g + " name=New"}, 1, 0},
      {"option", L"Team", same, 0x30, {"option " + g + " low=48 high=0"}, 1, 0},
      {"all", L"Other", {u.jid, kB, kD}, int64_t{1} << 33 | 16,
       {"remove " + g + " " + U8(kC), "invite " + g + " " + U8(kD), "rename " + g + " name=Other",
        "option " + g + " low=16 high=2"},
       1, 0},
  };
  for (const Case& c : cases) {
    calls_.clear();
    // No case expects -5, so a call that left the flag unwritten would fail.
    int32_t flag = -5;
    EXPECT_EQ(c.result, u.messenger->UpdateGroup(kG, c.name, c.members, flag, c.option)) << c.what;
    EXPECT_EQ(c.flag, flag) << c.what;
    EXPECT_EQ(c.sent, calls_) << c.what;
  }
  // A refused request makes the whole update false.
  calls_.clear();
  admin_.refusals = {1};
  int32_t flag = 0;
  // The name and the option both differ, so two requests are due. One refusal does not hold back
  // the other request, but it does make the result 0.
  EXPECT_EQ(0, u.messenger->UpdateGroup(kG, L"Third", same, flag, 0x30));
  EXPECT_EQ(2u, calls_.size());
  // Disconnected: nothing, flag 2.
  calls_.clear();
  u.client->connectionState = 0;
  // Name and members both differ here, so the empty record is due to the connection and not to a
  // lack of changes.
  EXPECT_EQ(0, u.messenger->UpdateGroup(kG, L"Fourth", {u.jid}, flag, -1));
  EXPECT_EQ(2, flag);
  EXPECT_TRUE(calls_.empty());
  // An unknown group is made.
  u.client->connectionState = 1;
  EXPECT_EQ(1, u.messenger->UpdateGroup(L"new@conference.core.invalid", L"Fresh", {kB}, flag, -1));
  ASSERT_EQ(1u, calls_.size());
  EXPECT_EQ(0u, calls_[0].rfind("make name=Fresh ", 0)) << calls_[0];
}

// ---- refreshing

TEST_F(GroupsTest, RefreshForcesASyncWhenDueOrWhenTheAdminDataDoesNotFitTheMembers) {
  MessengerUser& u = Started("refresh");
  const int64_t now = Jvt::Time::Now().ToInternalValue();
  struct Case {
    const char* what;
    int64_t hoursSinceForced;  // -1: no stored time
    std::vector<Jvt::CStringW> admins;
    const wchar_t* owner;  // nullptr: me
    int32_t syncState;
    const char* expected;  // "forced", "normal" or "none"
  };
  // Forced syncs start between 143 and 145 hours, or at once when the roles do not fit: more than
  // one admin, an owner or admin who is not a member, or an admin who is not the owner. Otherwise
  // sync state 0 gives a normal sync and state 3 gives none. A missing stored time does not count
  // as overdue.
  const Case cases[] = {
      {"145 hours", 145, {}, nullptr, 0, "forced"},
      {"143 hours", 143, {}, nullptr, 0, "normal"},
      {"143 hours, synced after login", 143, {}, nullptr, 3, "none"},
      {"no stored time", -1, {}, nullptr, 3, "none"},
      {"two admins", 1, {kB, kC}, nullptr, 3, "forced"},
      {"owner not a member", 1, {}, kD, 3, "forced"},
      {"single admin not a member", 1, {kD}, nullptr, 3, "forced"},
      {"single admin besides a member owner", 1, {kB}, kC, 3, "forced"},
      {"single admin who owns it", 1, {kB}, kB, 3, "none"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new id for each case keeps the stored time of an earlier case from deciding the next one.
    const Jvt::CStringW id = W("r" + std::to_string(++n) + "@conference.core.invalid");
    COrvaGroup* group = AddGroup(u, id, {kB, kC});
    ASSERT_NE(nullptr, group) << c.what;
    group->SetAdmins(std::set<Jvt::CStringW>(c.admins.begin(), c.admins.end()));
    group->SetOwnerJID(c.owner != nullptr ? Jvt::CStringW(c.owner) : u.jid);
    group->syncState = c.syncState;
    if (c.hoursSinceForced >= 0) Data(u)->SetGroupTimeStamp(id, now - c.hoursSinceForced * kHourUs);
    calls_.clear();
    tqn::test::log_capture log;
    const int32_t result = u.messenger->RefreshGroupInfo(id);
    const std::string expected = c.expected;
    EXPECT_EQ(expected == "none" ? 0 : 1, result) << c.what;
    const std::string listed = "list " + U8(id) + " v=" + (expected == "forced" ? "-1 c=1" : "1 c=0");
    EXPECT_EQ(expected == "none" ? std::vector<std::string>{} : std::vector<std::string>{listed}, calls_) << c.what;
    EXPECT_EQ(expected == "forced" ? 1u : 0u, log.count("INFO", "SuggestForceSyncGroupInfo, groupID:" + U8(id)))
        << c.what;
    EXPECT_EQ(expected == "normal" ? 1u : 0u, log.count("INFO", "Sync AfterLogin")) << c.what;
    // A forced sync restarts the 144 hours.
    if (expected == "forced") {
      // Had the 145-hour case kept its old time, the age here would be 145 + 143 = 288 hours and
      // the check would be true.
      EXPECT_FALSE(Data(u)->CheckGroupTimeStamp(id, now + 143 * kHourUs)) << c.what;
    }
  }
  // An unknown group asks for its info, not forced.
  calls_.clear();
  EXPECT_EQ(1, u.messenger->RefreshGroupInfo(L"unknown@conference.core.invalid"));
  EXPECT_EQ(std::vector<std::string>{"list unknown@conference.core.invalid v=-1 c=1"}, calls_);
  // The recorded call looks just like a forced one (v=-1 c=1), so the type of the pending request
  // has to tell them apart.
  int unforced = 0;
  for (const auto& [id, request] : Muc(u)->Requests())
    unforced += request->info.groupInfo.groupID == L"unknown@conference.core.invalid" && request->_type == MUCRequest_Sync;
  EXPECT_EQ(1, unforced);
  EXPECT_EQ(0, u.messenger->RefreshGroupInfo(L""));
}

TEST_F(GroupsTest, MembersReadFromTheDatabaseTellTheUserInterfaceTheGroupIsReady) {
  MessengerUser& u = Started("fromdb");
  COrvaGroup* group = AddGroup(u, kG, {kB});
  ASSERT_NE(nullptr, group);
  // Empties the members in memory while those stored by AddGroup remain, so the refresh has to
  // read them back: me and kB, two in all.
  group->SetMembers({});
  group->syncState = 3;
  EXPECT_EQ(0, u.ui.count("NotifyGroupInfoSynced"));
  u.messenger->RefreshGroupInfo(kG);
  EXPECT_EQ(2, group->GetBuddyCount());
  EXPECT_EQ(1, u.ui.count("NotifyGroupInfoSynced"));
}

// ---- meetings

TEST_F(GroupsTest, MeetingStartsByGroupOrBuddy) {
  MessengerUser& u = Started("meeting");
  AddGroup(u, kG, {kB});
  u.client->boundText = L"core.invalid";
  Jvt::CStringW domain;
  u.messenger->GetXmppBoundText(domain);
  // A buddy of my own domain known by its user text, and one that is not.
  const Jvt::CStringW own = Jvt::CStringW(L"own@") + domain;
  // The domain was read back from the messenger, so this JID matches whatever it takes as its own.
  // kC has the text "555", which must not appear in its start string below.
  Know(u, own.GetString(), L"own");
  Know(u, kC, L"555");
  const std::string group = U8(kG);
  struct Case {
    const char* what;
    const wchar_t* groupId;
    Jvt::CStringW buddyId;
    int appResult;
    int32_t result;
    const char* started;  // the application's start, or ""
    std::string lastSession;
  };
  // The order matters, since the last session carries over from case to case: failed starts leave
  // it alone and the kC start moves it. A given group id wins over the buddy, and an unknown one
  // fails without falling back to the buddy. The application's own result, here 9, is passed on.
  const Case cases[] = {
      {"group and buddy", kG, kB, 0, 0, "1,g1@conference.core.invalid,Team,,,77,2", group},
      {"unknown group", L"x@conference.core.invalid", kB, 0, 1, "", group},
      {"both empty", L"", L"", 0, 6, "", group},
      {"unknown buddy", L"", L"nobody@core.invalid", 0, 1, "", group},
      {"other buddy", L"", kC, 0, 0, "0,c@core.invalid,Bud,,,77,2", U8(kC)},
      {"other buddy failing", L"", kB, 9, 9, "0,b@core.invalid,Bud,,,77,2", U8(kC)},
  };
  for (const Case& c : cases) {
    u.util.meetingStarts.clear();
    u.util.startMeetingResult = c.appResult;
    EXPECT_EQ(c.result, u.messenger->StartMeeting(c.groupId, c.buddyId, 77, 2)) << c.what;
    EXPECT_EQ(std::string(c.started).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.started},
              u.util.meetingStarts)
        << c.what;
    EXPECT_EQ(c.lastSession, U8(u.messenger->MeetingStartSession())) << c.what;
  }
  // The own-domain buddy starts with its user text and leaves the last session alone.
  ASSERT_FALSE(domain.IsEmpty());
  {
    u.util.meetingStarts.clear();
    u.util.startMeetingResult = 0;
    EXPECT_EQ(0, u.messenger->StartMeeting(L"", own, 5, 1));
    EXPECT_EQ(std::vector<std::string>{"0," + U8(own) + ",Bud,,own,5,1"}, u.util.meetingStarts);
    EXPECT_EQ(U8(kC), U8(u.messenger->MeetingStartSession()));
  }
  EXPECT_EQ(10, u.messenger->ReservedOperation182(1, 2, 3, 4));
  EXPECT_EQ(10, u.messenger->ReservedOperation182(0, 0, 0, 0));
}

TEST_F(GroupsTest, WithoutTheApplicationNoMeetingStarts) {
  // This user is added but not started, unlike the one in the meeting test above.
  MessengerUser& u = AddUser("nomeeting");
  EXPECT_EQ(1, u.messenger->StartMeeting(L"", kB, 1, 1));
}

// ---- phone-number matches and contact searches

// The messenger whose avatar downloads are recorded (the download itself belongs to the
// buddy-picture road).
class AvatarRecordingMessenger final : public testing::TestMessenger {
 public:
  std::vector<std::string> downloads;
  // Records the request and does not call the base version, so nothing is downloaded.
  void BuddyNeedDownloadAvatar(const Jvt::CStringW& jid, const Jvt::CStringW& pictureUrl) override {
    downloads.push_back(U8(jid) + " " + U8(pictureUrl));
  }
};

TEST_F(GroupsTest, PhoneMatchesBecomeAddressBookBuddiesAndOnlyStaleOrMissingAvatarsDownload) {
  MessengerUser& u = AddUser("phones");
  {
    // The user's messenger records its avatar downloads.
    u.messenger.reset();
    // The scripted client's factory has to be in place while the new messenger is constructed. The
    // previous factory is put back right afterwards, so other messengers are not affected.
    const auto before = testing::ScriptedXmppClient::Install(&u.client);
    u.messenger = std::make_unique<AvatarRecordingMessenger>();
    testing::SetXmppClientFactory(before);
  }
  u.Start();
  auto& messenger = static_cast<AvatarRecordingMessenger&>(*u.messenger);
  COrvaMessengerData* data = Data(u);
  AvatarCacheIndex* index = GetAvatarCacheIndex();
  ASSERT_NE(nullptr, index);
  const Jvt::CStringW freshUrl = L"https://pictures.invalid/fresh.png";
  const Jvt::CStringW missingUrl = L"https://pictures.invalid/missing.png";
  // Both URLs are in the index, so the index alone cannot explain the different outcomes. Only kB
  // also gets a local picture file, and only kB is spared the download.
  index->Touch(freshUrl);
  index->Touch(missingUrl);
  // The fresh one's picture file is there (its buddy known before with it).
  Know(u, kB);
  const std::string picture = testing::SizedFile("fresh_avatar.png", 10);
  dynamic_cast<COrvaBuddy*>(data->GetBuddyByJID(kB, 1))->SetLocalAvatarPath(W(picture));

  // One match for each outcome: indexed with a file, no JID, indexed without a file, and not
  // indexed at all.
  std::vector<BuddyInfo_s> matches(4);
  matches[0].jid = kB;
  matches[0].phoneNumber = L"+1";
  matches[0].pictureUrl = freshUrl;
  matches[1].jid = L"";  // unreadable: skipped
  matches[1].phoneNumber = L"+2";
  matches[2].jid = kC;
  matches[2].phoneNumber = L"+3";
  matches[2].pictureUrl = missingUrl;
  matches[2].firstName = L"Cee";
  matches[3].jid = kD;
  matches[3].pictureUrl = L"https://pictures.invalid/never-seen.png";
  u.ui.calls.clear();
  u.ui.transfers.clear();
  messenger.WSResponseMatchPhoneNumbers(matches);
  EXPECT_EQ((std::vector<std::string>{U8(kC) + " " + U8(missingUrl),
                                      U8(kD) + " https://pictures.invalid/never-seen.png"}),
            messenger.downloads);
  // One notification covers the whole batch, not one for each buddy.
  EXPECT_EQ(std::vector<std::string>{"6()"}, u.ui.transfers);
  CMessengerBuddyGroup* book = data->GetAddressBookBuddyGroup(0);
  ASSERT_NE(nullptr, book);
  // Four matches less the one without a JID. kB was known before and still joins the address book.
  EXPECT_EQ(3, book->GetBuddyCount());
  IOrvaBuddy* c = data->GetBuddyByJID(kC, 1);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(L"Cee", c->GetFirstName());
  EXPECT_EQ(L"+3", c->GetPhoneNumber());

  // An empty answer changes nothing and tells nobody.
  messenger.downloads.clear();
  u.ui.transfers.clear();
  messenger.WSResponseMatchPhoneNumbers({});
  EXPECT_TRUE(messenger.downloads.empty());
  EXPECT_TRUE(u.ui.transfers.empty());
}

TEST_F(GroupsTest, AContactSearchAnswerCountsOnlyForTheRequestItWaitsFor) {
  MessengerUser& u = Started("search");
  auto* search = u.messenger->member_as<COrvaMessengerSearchData>(M::SearchData);
  ASSERT_NE(nullptr, search);
  BuddySearchResultItem_s found;
  found.jid = kB;
  found.pbxNumber = L"4711";
  found.countryCode = L"44";
  found.phoneNumber = L"2000";
  found.secondPhoneNumber = L"3000";
  // The two search kinds differ in the notification number: 25 for true and 26 for false.
  for (const bool firstField : {true, false}) {
    search->StartSearch(L"bud", firstField, L"s-2");
    u.ui.transfers.clear();
    u.messenger->OnContactSearchResult(L"s-1", 5, {found});  // an older request
    EXPECT_TRUE(u.ui.transfers.empty());
    // A mismatched id must also leave the buddy's data alone, not just keep the user interface
    // quiet.
    EXPECT_NE(L"3000", Data(u)->GetBuddyByJID(kB, 1)->GetAltPhoneNumber());
    u.messenger->OnContactSearchResult(L"s-2", 5, {found});
    EXPECT_EQ(std::vector<std::string>{std::string(firstField ? "25" : "26") + "(bud,5)"}, u.ui.transfers);
    EXPECT_EQ(L"3000", Data(u)->GetBuddyByJID(kB, 1)->GetAltPhoneNumber());
    // The id is spent.
    u.messenger->OnContactSearchResult(L"s-2", 5, {found});
    // The list was not cleared after the accepted answer, so a count still at 1 shows that the
    // repeat was ignored.
    EXPECT_EQ(1u, u.ui.transfers.size());
    // Clears the number again, since the check after the older request in the second round would
    // otherwise find 3000 from this one.
    dynamic_cast<COrvaBuddy*>(Data(u)->GetBuddyByJID(kB, 1))->SetAltPhoneNumber(L"");
  }
}

}  // namespace
}  // namespace groups_test
}  // namespace ns_orva_messager
