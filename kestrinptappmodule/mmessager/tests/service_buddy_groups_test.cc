// The personal-notes session, the favourites migration, the buddy-group sync mode and the
// personal buddy-group slots, on the test user's signed-in messenger over the real data model
// and database (the mode is read back from the database).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroupNames.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMPersonalGroupMgr.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedXmppClient.h"
#include "kestrinptappmodule/mmessager/MMUcsWrapper.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"
#include "outside/jvt/messenger_db.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_messager {
namespace buddy_groups_test {
namespace {

using M = MessengerMember;
using Jvt::CStringW;

CStringW W(const std::string& s) { return Jvt::UTF8ToWide(s); }
const wchar_t kModeKey[] = L"key_sync_group_buddies_mode";

class ServiceBuddyGroupsTest : public testing::ServiceLayerFixture {
 protected:
  // The account's options for config mode 2, or none of them (mode 1).
  void SetConfigMode(int32_t mode) {
    me().util.optionsLoaded = mode == 2 ? 1 : 0;
    me().util.clientOptionWord = mode == 2 ? 0x100 : 0;
    SignInOptionRecord_s o;
    o.settingsPresent = true;
    o.optionWordPresent = true;
    o.optionWord = mode == 2 ? 0x400 : 0;
    messenger().SetSignInOptions(o);
    ASSERT_EQ(mode, messenger().GetConfigBuddyGroupSyncMode());
  }
  std::optional<std::wstring> StoredMode() {
    CStringW v;
    if (Db()->GetSettingValue(kModeKey, &v) == 0) return std::nullopt;
    return std::wstring(v.GetString());
  }
};

// Each sign-on chooses the configured mode; leaving a mode for the other (or finding the stored
// text broken) removes the contact service's buddy groups and resets the group sync; the key is
// written when it was missing or the choice differs from what was stored.
TEST_F(ServiceBuddyGroupsTest, SyncModeFollowsTheConfigAndRemovesTheLeftModesGroups) {
  struct Row {
    const char* what;
    const wchar_t* stored;  // null: no key
    int32_t config;
    bool removed;
    const wchar_t* after;
  } rows[] = {
      {"first sign-on", nullptr, 1, false, L"1"},
      {"stored 1, config 1", L"1", 1, false, L"1"},
      {"stored 2, config 1", L"2", 1, true, L"1"},
      {"stored 1, config 2", L"1", 2, true, L"2"},
      {"stored 2, config 2", L"2", 2, false, L"2"},
      {"not a number, config 1", L"x7", 1, true, L"x7"},
      {"not a number, config 2", L"x7", 2, true, L"2"},
  };
  auto* ucs = messenger().member_as<COrvaUcsWrapper>(M::UcsWrapper);
  ASSERT_NE(nullptr, ucs);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    tqn::test::log_capture log;
    CMessengerBuddyGroup* kept = data()->FindBuddyGroup(L"Kept", {});
    if (kept == nullptr) kept = data()->CreateBuddyGroup(L"Kept", {}, 0);
    ASSERT_NE(nullptr, data()->CreateBuddyGroup(L"Directory", L"ucs-1", 0));
    ucs->UpdateUserGroup({L"ucs-1", L"ucs-unknown"}, 1);
    if (r.stored != nullptr) {
      ASSERT_NE(0, Db()->SetSettingValue(kModeKey, r.stored));
    } else {
      ASSERT_FALSE(StoredMode().has_value()) << "only the first row finds no key";
    }
    SetConfigMode(r.config);
    messenger().COrvaMessenger::InitBuddyGroupSyncMode();
    EXPECT_EQ(r.config, messenger().GetBuddyGroupSyncMode());
    EXPECT_EQ(std::optional<std::wstring>(r.after), StoredMode());
    EXPECT_EQ(r.removed, data()->FindBuddyGroup({}, L"ucs-1") == nullptr);
    EXPECT_NE(nullptr, data()->FindBuddyGroup(L"Kept", {})) << "only the contact service's groups go";
    EXPECT_EQ(r.removed ? 1u : 0u,
              log.count("INFO", "[COrvaMessenger::InitBuddyGroupSyncMode], remove buddy group, id:ucs-1, name:Directory"));
    EXPECT_EQ(r.stored != nullptr && r.stored[0] == L'x' ? 1u : 0u,
              log.count("ERROR", "[COrvaMessenger::InitBuddyGroupSyncMode], exception happened, invalid sync buddy group mode: x7"));
    EXPECT_EQ(r.stored == nullptr ? 1u : 0u,
              log.count("INFO", "[COrvaMessenger::InitBuddyGroupSyncMode], can't get mode, set current mode is 'xmpp all' "));
    if (CMessengerBuddyGroup* left = data()->FindBuddyGroup({}, L"ucs-1")) data()->RemoveBuddyGroups({left->GetLocalId()});
  }
}

// The notes session is starred only when it is made here and its "###" key is not starred.
TEST_F(ServiceBuddyGroupsTest, NotesSessionIsStarredOnlyWhenCreatedAndItsKeyIsMissing) {
  const CStringW myJid = me().jid;
  auto Stars = [&] { return messenger().count("SetSessionStar(" + std::string(Jvt::WideToUTF8(myJid.view()).GetString()) + ",1)"); };
  EXPECT_EQ(1, messenger().COrvaMessenger::GenerateMyNoteSession());
  EXPECT_EQ(1, Stars());
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::GenerateMyNoteSession] my notes session created."));
  EXPECT_NE(nullptr, data()->FindChatSessionByID(myJid));
  EXPECT_EQ(1, messenger().COrvaMessenger::GenerateMyNoteSession()) << "the session exists";
  EXPECT_EQ(1, Stars());

  // Made again, with the key starred: nothing is starred.
  data()->RemoveSession(myJid);
  ASSERT_EQ(nullptr, data()->FindChatSessionByID(myJid));
  messenger().StarSession_SetStar({myJid + L"###"}, 1);
  ASSERT_NE(0, messenger().IsSessionStarred(myJid + L"###"));
  EXPECT_EQ(1, messenger().COrvaMessenger::GenerateMyNoteSession());
  EXPECT_EQ(2u, log_.count("INFO", "[COrvaMessenger::GenerateMyNoteSession] my notes session created."));
  EXPECT_EQ(1, Stars());
}

// 150 unstarred buddies in "Favorites": the first 100 are starred, the user interface is told;
// before the starred sessions arrived, or without the group, nothing runs.
TEST_F(ServiceBuddyGroupsTest, FavoritesMigrationStarsTheFirstHundred) {
  auto* starred = messenger().member_as<ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::StarSession>>(M::StarSessionStore);
  ASSERT_NE(nullptr, starred);
  ASSERT_FALSE(starred->IsReady());
  EXPECT_EQ(0, messenger().COrvaMessenger::StarFavoriteBuddies()) << "the starred sessions not fetched";
  starred->data()->state = ns_orva_syncer::Clean;  // as after the fetch
  EXPECT_EQ(0, messenger().COrvaMessenger::StarFavoriteBuddies()) << "no favourites group";
  std::vector<CStringW> jids;
  for (int i = 0; i < 150; ++i) {
    BuddyInfo_s b;
    b.jid = W("fav" + std::to_string(i) + "@core.invalid");
    ASSERT_NE(nullptr, data()->DoAddBuddy(b));
    ASSERT_TRUE(data()->AddBuddyToFavorites(b.jid));
    jids.push_back(b.jid);
  }
  ASSERT_EQ(1, messenger().COrvaMessenger::StarFavoriteBuddies());
  for (int i = 0; i < 150; ++i) EXPECT_EQ(i < 100 ? 1 : 0, messenger().IsSessionStarred(jids[static_cast<size_t>(i)])) << i;
  EXPECT_EQ(1, me().ui.count("Indicate_FavoritesMigrated"));
  // Again: the starred ones are passed over and the remaining 50 starred.
  ASSERT_EQ(1, messenger().COrvaMessenger::StarFavoriteBuddies());
  EXPECT_EQ(1, messenger().IsSessionStarred(jids[149]));
}

// The six operations reach the personal-group manager with their arguments in place: each goes
// to the client once and the manager keeps its request under the id handed back.
TEST_F(ServiceBuddyGroupsTest, PersonalBuddyGroupOperationsGoToTheManager) {
  auto* mgr = messenger().member_as<CPersonalGroupMgr>(M::PersonalGroupMgr);
  ASSERT_NE(nullptr, mgr);
  // Bound as a real sign-on binds it.
  mgr->SetSink(&messenger());
  mgr->SetXmppWrapper(me().wrapper());
  mgr->SetMessengerData(data());
  ASSERT_TRUE(mgr->IsReady());
  me().client->connectionState = 1;
  const std::vector<CStringW> buddies = {L"ann@core.invalid"};
  using Op = std::function<int32_t(CStringW&)>;
  // The manager's record of each request: its group (or from and to) as the caller named them.
  struct Row {
    const char* clientOp;
    Op call;
    const wchar_t* group;
    const wchar_t* from;
    const wchar_t* to;
  } rows[] = {
      {"PersonalGroup.Create", [&](CStringW& id) { CStringW g; return messenger().CreatePersonalBuddyGroup(L"Team", buddies, g, id); }, L"", L"", L""},
      {"PersonalGroup.Delete", [&](CStringW& id) { return messenger().DeletePersonalBuddyGroup(L"pg-del", id); }, L"pg-del", L"", L""},
      {"PersonalGroup.Rename", [&](CStringW& id) { return messenger().ModifyPersonalBuddyGroupName(L"pg-ren", L"New name", id); }, L"pg-ren", L"", L""},
      {"PersonalGroup.AddBuddies", [&](CStringW& id) { return messenger().AddBuddyToPersonalBuddyGroup(buddies, L"pg-add", id); }, L"pg-add", L"", L""},
      {"PersonalGroup.RemoveBuddies", [&](CStringW& id) { return messenger().RemoveBuddyToPersonalBuddyGroup(buddies, L"pg-rem", id); }, L"pg-rem", L"", L""},
      {"PersonalGroup.MoveBuddies", [&](CStringW& id) { return messenger().MoveBuddyFromPersonalBuddyGroup(buddies, L"pg-from", L"pg-to", id); }, L"", L"pg-from", L"pg-to"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.clientOp);
    CStringW requestId;
    EXPECT_EQ(1, r.call(requestId));
    EXPECT_EQ(1, me().client->Count(r.clientOp));
    ASSERT_EQ(1u, mgr->PendingRequests().count(requestId));
    const PersonalGroupInfo_s& info = mgr->PendingRequests().at(requestId).info;
    if (r.group[0] != 0) EXPECT_EQ(CStringW(r.group), info.group.id);
    EXPECT_EQ(CStringW(r.from), info.from.id);
    EXPECT_EQ(CStringW(r.to), info.to.id);
  }
}

// The manager's answers and pushes reach the user interface; a created group joins every
// pending synced page.
TEST_F(ServiceBuddyGroupsTest, PersonalGroupSinkSlots) {
  PersonalGroupResult_s result;
  result.groupId = L"pg-1";
  messenger().OnPersonalGroupResult(result);
  EXPECT_EQ(1, me().ui.count("NotifyPersonalGroupResult"));
  EXPECT_EQ(L"pg-1", me().ui.lastSessionId);
  PersonalGroupNotify_s notify;
  notify.groupId = L"pg-2";
  messenger().OnPersonalGroupNotify(notify);
  EXPECT_EQ(1, me().ui.count("NotifyPersonalGroupNotify"));
  EXPECT_EQ(L"pg-2", me().ui.lastSessionId);

  messenger().PendingSyncedPersonalGroups()[L"page-a"] = {L"old"};
  messenger().PendingSyncedPersonalGroups()[L"page-b"] = {};
  messenger().OnPersonalGroupCreated(L"pg-3");
  EXPECT_EQ((std::set<CStringW>{L"old", L"pg-3"}), messenger().PendingSyncedPersonalGroups()[L"page-a"]);
  EXPECT_EQ((std::set<CStringW>{L"pg-3"}), messenger().PendingSyncedPersonalGroups()[L"page-b"]);
}

}  // namespace
}  // namespace buddy_groups_test
}  // namespace ns_orva_messager

namespace ns_orva_messager {
namespace buddy_groups_test {
namespace {

std::string Describe(const std::vector<tqn_xmpp::BuddyGroupVersion>& list) {
  std::string out;
  for (const tqn_xmpp::BuddyGroupVersion& v : list) {
    if (!out.empty()) out += ",";
    out += v.myContacts != 0 ? "default" : std::string(Jvt::WideToUTF8(v.groupId.view()).GetString());
    out += "/" + std::string(Jvt::WideToUTF8(v.version.view()).GetString());
    out += "/" + std::string(Jvt::WideToUTF8(v.type.view()).GetString());
  }
  return out;
}

class ServiceBuddyGroupVersionsTest : public ServiceBuddyGroupsTest {
 protected:
  void Group(const wchar_t* name, const wchar_t* id, int32_t type, const wchar_t* version) {
    CMessengerBuddyGroup* g = data()->CreateBuddyGroup(name, id, type);
    ASSERT_NE(nullptr, g);
    g->SetVersion(version);
  }
  void SignInWithGroups(const std::vector<CStringW>& groups) {
    WebLoginInfo_s info;
    info.myJid = me().jid;
    info.myGroups = groups;
    messenger().InitWithLoginInfo(info);
  }
};

// The account's groups first (one without a cached record carries only its id), then the default
// group, the personal groups (source "500") always, groups of source 10 kept silently and the
// rest removed with their line; the user interface hears of the removal.
TEST_F(ServiceBuddyGroupVersionsTest, ReportsTheAccountsGroupsAndDropsTheUnlisted) {
  Group(L"Friends", L"", 0, L"f9");
  Group(L"Listed", L"acct-1", 0, L"3");
  Group(L"Mine", L"p500", 500, L"5");
  Group(L"Mine too", L"p500b", 500, L"6");
  Group(L"Gone", L"gone", 2, L"7");
  Group(L"Ten", L"ten", 10, L"8");
  SignInWithGroups({L"acct-1", L"acct-missing", L"p500", L"acct-1"});
  std::vector<tqn_xmpp::BuddyGroupVersion> out(1);  // appended to
  out[0].groupId = L"before";
  tqn::test::log_capture log;
  ASSERT_EQ(1, messenger().COrvaMessenger::GetCachedBuddyGroupVersions(out, 1));
  EXPECT_EQ("before//,acct-1/3/0,acct-missing//,p500/5/500,default/f9/,p500/5/500,p500b/6/500", Describe(out));
  struct Row {
    const wchar_t* id;
    bool kept;
  } rows[] = {{L"acct-1", true}, {L"p500", true}, {L"p500b", true}, {L"gone", false}, {L"ten", true}};
  for (const Row& r : rows) EXPECT_EQ(r.kept, data()->FindBuddyGroup({}, r.id) != nullptr) << Jvt::WideToUTF8(CStringW(r.id).view()).GetString();
  EXPECT_EQ(1u, log.count("INFO", "COrvaMessenger::GetCachedBuddyGroupVersions, delete group: "));
  EXPECT_EQ(1u, log.count("INFO", ", ID: gone"));
  EXPECT_EQ(0u, log.count("INFO", "add default group"));
  EXPECT_EQ(1, me().ui.count("Indicate_BuddyGroupsRemoved"));

  // The source-500 completion adds the cached personal groups the list does not name as such.
  std::vector<tqn_xmpp::BuddyGroupVersion> list(2);
  list[0].groupId = L"p500";
  list[0].type = L"500";
  list[1].groupId = L"p500b";
  list[1].type = L"3";
  ASSERT_EQ(1, messenger().CompleteSource500BuddyGroups(list));
  EXPECT_EQ("p500//500,p500b//3,p500b/6/500", Describe(list));
}

// Without a cached default group a new one is reported and not stored; mode 2 leaves out the
// contact service's groups only when the caller asks for the filter.
TEST_F(ServiceBuddyGroupVersionsTest, DefaultRecordAndTheContactServiceFilter) {
  Group(L"Directory", L"ucs-1", 500, L"4");
  Group(L"Other", L"p2", 500, L"2");
  SignInWithGroups({});
  auto* ucs = messenger().member_as<COrvaUcsWrapper>(M::UcsWrapper);
  ASSERT_NE(nullptr, ucs);
  ucs->UpdateUserGroup({L"ucs-1"}, 1);
  struct Row {
    int32_t mode, flag;
    const char* expected;
  } rows[] = {
      {1, 1, "ucs-1/4/500,p2/2/500,default//"},
      {2, 0, "p2/2/500,ucs-1/4/500,default//"},  // the directory group made again, now last
      {2, 1, "p2/2/500,default//"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.mode) + "/" + std::to_string(r.flag));
    SetConfigMode(r.mode);
    messenger().COrvaMessenger::InitBuddyGroupSyncMode();
    // Leaving mode 1 drops the directory group: it comes back for the next row.
    if (data()->FindBuddyGroup({}, L"ucs-1") == nullptr) Group(L"Directory", L"ucs-1", 500, L"4");
    ASSERT_EQ(r.mode, messenger().GetBuddyGroupSyncMode());
    tqn::test::log_capture log;
    std::vector<tqn_xmpp::BuddyGroupVersion> out;
    ASSERT_EQ(1, messenger().COrvaMessenger::GetCachedBuddyGroupVersions(out, r.flag));
    EXPECT_EQ(r.expected, Describe(out));
    EXPECT_EQ(1u, log.count("INFO", "COrvaMessenger::GetCachedBuddyGroupVersions, add default group. "));
    EXPECT_EQ(nullptr, data()->FindBuddyGroup(L"Friends", {})) << "the default record is not stored";
  }
}

}  // namespace
}  // namespace buddy_groups_test
}  // namespace ns_orva_messager
