// Presence answers, temporary presence, friendship records and block lists, on the test user's
// signed-in messenger over the real data model, contact cache and database; the XMPP client is
// the scripted one, the connection good unless a test says otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroupNames.h"
#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/MMContactRanking.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_messager {
namespace presence_contacts_test {
namespace {

using M = MessengerMember;
using Jvt::CStringW;
using JidList = std::vector<CStringW>;
using DB = orva_data::IOrvaMessengerDB;

const CStringW kAnn = L"ann@core.invalid";
const CStringW kBob = L"bob@core.invalid";
const CStringW kCy = L"cy@core.invalid";
const CStringW kStranger = L"stranger@core.invalid";

tqn_xmpp::XmppPresenceItem Online(const CStringW& jid, const CStringW& resource, int32_t presence = 1) {
  tqn_xmpp::XmppPresenceItem item;
  item.jid = jid;
  item.resource = resource;
  item.presence = presence;
  return item;
}

class ServicePresenceTest : public testing::ServiceLayerFixture {
 protected:
  void SetUp() override {
    minLevel_ = logging::GetMinLogLevel();
    logging::SetMinLogLevel(0);
    ServiceLayerFixture::SetUp();
    messenger().connectionGood = true;
    me().client->calls.clear();
  }
  void TearDown() override {
    ServiceLayerFixture::TearDown();
    logging::SetMinLogLevel(minLevel_);
  }
  COrvaBuddy* AddBuddy(const CStringW& jid) {
    BuddyInfo_s info;
    info.jid = jid;
    auto* buddy = dynamic_cast<COrvaBuddy*>(data()->DoAddBuddy(info));
    EXPECT_NE(nullptr, buddy);
    return buddy;
  }
  // A buddy seen online on its computer and phone.
  COrvaBuddy* AddOnlineBuddy(const CStringW& jid) {
    COrvaBuddy* buddy = AddBuddy(jid);
    if (buddy == nullptr) return nullptr;
    PresenceInput_s input;
    input.presence = 1;
    buddy->UpdateOrvaResource(L"r_pc", input, CStringW());
    buddy->SetPhoneOnline(1);
    return buddy;
  }
  CMSGContactCache* Cache() { return messenger().member_as<CMSGContactCache>(M::ContactCache); }
  IMSGContactCacheHelper& Helper() { return messenger(); }
  IOrvaMMXmppSink& Sink() { return messenger(); }
  testing::RecordingMessengerUI& UI() { return me().ui; }
  JidList DbList(int32_t list) {
    JidList out;
    Db()->QueryList(list, &out);
    return out;
  }
  // Level-1 lines written since the test began that contain the text.
  int Lines(const std::string& part) { return static_cast<int>(log_.count("INFO", part)); }
  int minLevel_ = 1;
};

// ---- answers of presence queries ----

// A query for {A, B, C} answered with {B}: B's presence is stored, A and C lose theirs and are
// marked unsynced; a second answer under the same id changes nothing. The second generation's
// answer also reports the asked list's sync status, and the two tell the user interface
// through different events.
TEST_F(ServicePresenceTest, AnAnswerStoresTheAnsweredAndClearsTheAskedItLeftOut) {
  struct Row {
    const char* name;
    bool second;
    const char* event;
  } rows[] = {{"first generation", false, "Indicate_ContactsPresenceAnswered"},
              {"second generation", true, "Indicate_TPV2ContactsPresenceAnswered"}};
  COrvaBuddy* ann = AddBuddy(kAnn);
  COrvaBuddy* bob = AddBuddy(kBob);
  COrvaBuddy* cy = AddBuddy(kCy);
  ASSERT_TRUE(ann && bob && cy);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (COrvaBuddy* b : {ann, cy}) {
      PresenceInput_s input;
      input.presence = 2;
      b->UpdateOrvaResource(L"r_pc", input, CStringW());
      b->SetPhoneOnline(1);
      b->SetPresenceSyncStatus(0);
    }
    bob->ClearAllResource(0);
    const CStringW id = r.second ? L"q-v2" : L"q-v1";
    messenger().PendingPresenceRequests()[id] = {kAnn, kBob, kCy};
    const int syncLines = Lines("[COrvaMessenger::On_TPV2_UpdatePresenceSyncStatus] Here is Linux or QR(Windows||Mac).");
    const std::vector<tqn_xmpp::XmppPresenceItem> answer = {Online(kBob, L"b_pc"), Online(kBob, L"b_mobile", 2)};
    const size_t events = UI().presenceAnswers.size();
    if (r.second) {
      Sink().On_TPV2_GetContactsPresenceV2(id, answer);
    } else {
      Sink().OnGetContactsPresence(id, answer);
    }
    EXPECT_TRUE(messenger().PendingPresenceRequests().empty());
    EXPECT_EQ(2, bob->GetResourceCount());
    EXPECT_NE(0, bob->GetPresence());
    EXPECT_EQ(0, bob->GetPresenceSyncStatus());
    for (COrvaBuddy* b : {ann, cy}) {
      EXPECT_EQ(1, b->GetPresenceSyncStatus());
      EXPECT_EQ(0, b->GetResourceCount());
      EXPECT_EQ(0, b->GetPresence());
      EXPECT_EQ(0, b->IsPhoneOnline());
    }
    ASSERT_EQ(events + 1, UI().presenceAnswers.size());
    EXPECT_EQ(r.event, UI().calls.back());
    EXPECT_EQ(JidList({kBob}), UI().presenceAnswers.back().first);
    EXPECT_EQ(JidList({kAnn, kCy}), UI().presenceAnswers.back().second);
    EXPECT_EQ(syncLines + (r.second ? 1 : 0),
              Lines("[COrvaMessenger::On_TPV2_UpdatePresenceSyncStatus] Here is Linux or QR(Windows||Mac)."));
    if (r.second) {
      EXPECT_EQ(1, Lines("    buddy size:3    resetAll:0     isbackendSynced:1"));
    }

    // The same id again (its entry is gone): nothing changes, nobody is told.
    PresenceInput_s input;
    input.presence = 3;
    ann->UpdateOrvaResource(L"r_pc", input, CStringW());
    if (r.second) {
      Sink().On_TPV2_GetContactsPresenceV2(id, {});
    } else {
      Sink().OnGetContactsPresence(id, {});
    }
    EXPECT_EQ(1, ann->GetResourceCount());
    EXPECT_EQ(events + 1, UI().presenceAnswers.size());
  }
  // Without a user interface the answer is still applied.
  messenger().SetMsgUI(nullptr);
  messenger().PendingPresenceRequests()[L"q-quiet"] = {kAnn};
  Sink().OnGetContactsPresence(L"q-quiet", {});
  EXPECT_EQ(0, ann->GetResourceCount());
  EXPECT_EQ(1, ann->GetPresenceSyncStatus());
}

// ---- the contact cache's requests ----

// The four requests answer 4 while the connection is not good and reach nothing; otherwise
// they are the client's (its result and request id); ending an interest is not something the
// client can send.
TEST_F(ServicePresenceTest, TheFourRequestsGoToTheClientOnlyOverAGoodConnection) {
  TmpPresenceReq_s subscribe;
  subscribe.action = CMSGContactCache::Action_Subscribe;
  subscribe._jids = {kAnn, kBob};
  TmpPresenceReq_s unsubscribe = subscribe;
  unsubscribe.action = CMSGContactCache::Action_Unsubscribe;
  struct Row {
    const char* name;
    std::function<int32_t(CStringW&)> send;
    const char* clientCall;  // empty: the client is not asked
  };
  const std::vector<Row> rows = {
      {"temporary request", [&](CStringW& id) { return Helper().SendTmpPresenceRequest(subscribe, id); },
       "RequestTempPresence ann@core.invalid,bob@core.invalid"},
      {"presence query", [&](CStringW& id) { return Helper().SendBuddiesPresenceQuery({kCy}, id); },
       "RequestTempPresence cy@core.invalid"},
      {"second-generation query", [&](CStringW& id) { return Helper().SendTPV2ContactsPresenceQuery({kCy}, id); },
       "RequestTempPresenceV2 cy@core.invalid"},
      {"second-generation request", [&](CStringW& id) { return Helper().SendTPV2PresenceRequest(subscribe, id); },
       "RequestTempPresenceV2 ann@core.invalid,bob@core.invalid"},
      {"unsubscription", [&](CStringW& id) { return Helper().SendTmpPresenceRequest(unsubscribe, id); }, ""},
      {"second-generation unsubscription",
       [&](CStringW& id) { return Helper().SendTPV2PresenceRequest(unsubscribe, id); }, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    messenger().connectionGood = false;
    me().client->calls.clear();
    CStringW id;
    EXPECT_EQ(4, r.send(id));
    EXPECT_TRUE(id.IsEmpty());
    EXPECT_TRUE(me().client->calls.empty());

    messenger().connectionGood = true;
    me().client->ids = {L"tp-1"};
    const int32_t result = r.send(id);
    if (std::string(r.clientCall).empty()) {
      EXPECT_EQ(tqn_xmpp::kXmppFailed, result);
      EXPECT_TRUE(me().client->calls.empty());
      continue;
    }
    EXPECT_EQ(0, result);
    EXPECT_EQ(CStringW(L"tp-1"), id);
    ASSERT_EQ(1u, me().client->calls.size());
    EXPECT_EQ(r.clientCall, me().client->calls[0]);
    // A refusal of the client is answered unchanged.
    me().client->results["RequestTempPresence"] = 2;
    me().client->results["RequestTempPresenceV2"] = 2;
    EXPECT_EQ(2, r.send(id));
    me().client->results.clear();
  }
}

// The client's temporary-presence result reaches the contact cache: a subscription the server
// took is recorded (and stored), one it refused is not; the second generation's result carries
// the interest's time to live.
TEST_F(ServicePresenceTest, TemporaryPresenceResultsReachTheContactCacheWithTheirOutcome) {
  CMSGContactCache* cache = Cache();
  ASSERT_NE(nullptr, cache);
  ASSERT_EQ(&messenger(), static_cast<COrvaMessenger*>(cache->helper()));
  struct Row {
    const char* name;
    int32_t result;
    bool recorded;
  } rows[] = {{"taken", 0, true}, {"refused", 1, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CStringW jid = r.recorded ? kAnn : kBob;
    me().client->calls.clear();
    ASSERT_EQ(0, cache->SubBuddiesPresence({jid}));
    CStringW subscription;
    for (const auto& [id, request] : cache->PendingRequests()) {
      if (request.action == CMSGContactCache::Action_Subscribe && request._jids == JidList{jid}) subscription = id;
    }
    ASSERT_FALSE(subscription.IsEmpty());
    Sink().HandleTempPresenceResult(subscription, r.result);
    EXPECT_EQ(0u, cache->PendingRequests().count(subscription));
    EXPECT_EQ(r.recorded ? 1u : 0u, cache->TmpSubList().count(jid));
    orva_data::TmpPresenceChange_s stored;
    Db()->LoadTmpPresence(&stored);
    EXPECT_EQ(r.recorded, std::find(stored.added.begin(), stored.added.end(), jid) != stored.added.end());
  }

  // The second generation: a list request kept by the cache takes the time to live.
  ASSERT_TRUE(me().client->ids.empty());
  TmpPresenceReq_s list;
  list.action = CMSGContactCache::Action_List;
  CStringW listId;
  // Sent through the helper as the cache sends it; the cache keeps what it sent.
  cache->SetXmppConnectResult(0);
  SignInOptionRecord_s options;
  options.settingsPresent = 1;
  options.optionWordPresent = 1;
  options.optionWord = 0x8;
  messenger().SetSignInOptions(options);
  ASSERT_TRUE(Helper().IsWebTPV2Enabled());
  me().client->ids = {L"tp2-list"};
  ASSERT_EQ(0, cache->TPV2_GetSubscribedPresenceList());
  ASSERT_EQ(1u, cache->PendingRequests().count(L"tp2-list"));
  Sink().HandleTempPresenceV2Result(L"tp2-list", 0, 86400);
  EXPECT_EQ(86400, cache->PresenceTTLBasedSeconds());
  EXPECT_EQ(0u, cache->PendingRequests().count(L"tp2-list"));
}

// ---- temporary presence ----

// The server's list of temporary subscriptions: known buddies go to the user interface, the
// others are unsubscribed; a list of strangers only tells the user interface nothing.
TEST_F(ServicePresenceTest, ASubscribedListSplitsIntoKnownBuddiesAndUnknownJids) {
  AddBuddy(kAnn);
  AddBuddy(kBob);
  struct Row {
    const char* name;
    JidList list;
    JidList known;  // what the user interface hears; empty: nothing
    int unknown;
  } rows[] = {
      {"mixed", {kStranger, kAnn, L"nobody@core.invalid", kBob}, {kAnn, kBob}, 2},
      {"only known", {kBob}, {kBob}, 0},
      {"only unknown", {kStranger}, {}, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    UI().calls.clear();
    UI().lastTexts.clear();
    const int unsubscribes = Lines("[CMSGContactCache::TPV2_UnsubscribePresence]  curSubedSize:");
    TPV2PresenceRsp_s response;
    response._list = r.list;
    EXPECT_EQ(1, Helper().On_TPV2_GetSubscribedPresenceList(response));
    EXPECT_EQ(r.known.empty() ? 0 : 1, UI().count("Indicate_TPV2SubscribedList"));
    EXPECT_EQ(r.known, UI().lastTexts);
    EXPECT_EQ(r.unknown > 0 ? 1 : 0,
              Lines("[CMSGContactCache::TPV2_UnsubscribePresence]  curSubedSize:") - unsubscribes);
    if (r.unknown > 0) {
      EXPECT_EQ(1, Lines("COrvaMessenger::On_TPV2_GetSubscribedPresenceList, notInVCardbuddy:" +
                         std::to_string(r.unknown)));
    }
  }
  // A subscription made, and a status change of subscriptions, reach the user interface.
  UI().calls.clear();
  Helper().On_TPV2_PresenceSubscribed({kAnn});
  EXPECT_EQ(std::vector<std::string>{"Indicate_TPV2PresenceSubscribed"}, UI().calls);
  EXPECT_EQ(JidList{kAnn}, UI().lastTexts);
  Helper().On_TPV2_SubPresenceStatusHandle({kAnn, kBob}, 4);
  EXPECT_EQ("Indicate_SubPresenceStatus", UI().calls.back());
  EXPECT_EQ(4, UI().lastResult);
  EXPECT_EQ(1, Lines("COrvaMessenger::On_TPV2_SubPresenceStatusHandle buddySize:2  expireType:4"));
}

// "tpv2_options" is stored; 1 also ends every temporary subscription of the first generation
// (and the stored list follows), 2 only stores.
TEST_F(ServicePresenceTest, StoringTheOptionOneAlsoClearsTemporaryPresence) {
  CMSGContactCache* cache = Cache();
  ASSERT_NE(nullptr, cache);
  for (int64_t option : {2, 1}) {
    SCOPED_TRACE(option);
    orva_data::TmpPresenceChange_s held;
    held.added = {kAnn, kBob};
    held.version = 4;
    cache->RestoreTmpSubList(held);
    ASSERT_EQ(1, Db()->SaveTmpPresenceChange(held));
    EXPECT_EQ(1, Helper().DoSetDBIsTPV2Enable(option));
    CStringW text;
    ASSERT_TRUE(Db()->GetStringByKey(L"tpv2_options", &text));
    EXPECT_EQ(Jvt::Int64ToStringW(option), text);
    int64_t read = 0;
    EXPECT_TRUE(Helper().GetDBTPV2Option(read));
    EXPECT_EQ(option, read);
    orva_data::TmpPresenceChange_s stored;
    Db()->LoadTmpPresence(&stored);
    const size_t left = option == 1 ? 0u : 2u;
    EXPECT_EQ(left, cache->TmpSubList().size());
    EXPECT_EQ(left, stored.added.size());
  }
}

// ---- friendship records ----

TEST_F(ServicePresenceTest, FriendshipRecordsAreWrittenAtOnceOrDeferredOnePerJid) {
  orva_data::FriendshipInfo_s info;
  info.IsFriend = 1;
  info.sentOneToOne = 7;
  EXPECT_EQ(1, Helper().OnContactCacheEntryChanged(kAnn, info, 1, 0));
  std::map<CStringW, orva_data::FriendshipInfo_s> stored;
  ASSERT_TRUE(Db()->QueryContactCache(&stored));
  ASSERT_EQ(1u, stored.count(kAnn));
  EXPECT_EQ(7, stored[kAnn].sentOneToOne);

  // Deferred: the later write for a JID replaces the earlier one, both are counted, nothing is
  // written before the buffer is due.
  auto* buffer = messenger().member_as<FriendshipActionBuffer>(M::FriendshipActionBuffer);
  ASSERT_NE(nullptr, buffer);
  info.sentOneToOne = 1;
  EXPECT_EQ(1, Helper().OnContactCacheEntryChanged(kBob, info, 1, 1));
  info.sentOneToOne = 2;
  EXPECT_EQ(1, Helper().OnContactCacheEntryChanged(kBob, info, 0, 1));
  ASSERT_EQ(1u, buffer->Entries().size());
  EXPECT_EQ(2, buffer->Entries().at(kBob).info.sentOneToOne);
  EXPECT_EQ(0, buffer->Entries().at(kBob).isNew);
  EXPECT_EQ(2u, buffer->ActionCount());
  stored.clear();
  ASSERT_TRUE(Db()->QueryContactCache(&stored));
  EXPECT_EQ(0u, stored.count(kBob));

  // Past 99 counted writes the buffer goes to the database whole.
  for (int i = 0; i < 98; ++i) {
    EXPECT_EQ(1, Helper().OnContactCacheEntryChanged(CStringW(L"c") + Jvt::Int64ToStringW(i) + L"@core.invalid", info, 1, 1));
  }
  EXPECT_TRUE(buffer->Entries().empty());
  EXPECT_EQ(0u, buffer->ActionCount());
  stored.clear();
  ASSERT_TRUE(Db()->QueryContactCache(&stored));
  EXPECT_EQ(100u, stored.size());
  EXPECT_EQ(2, stored[kBob].sentOneToOne);
}

TEST(ServicePresenceAloneTest, ADeferredWriteWithoutABufferAnswersZero) {
  struct NoBuffer final : COrvaMessengerMemberFactory {
    MessengerMemberObject Create(MessengerMember which, COrvaMessenger* m) override {
      if (which == MessengerMember::FriendshipActionBuffer) return {};
      return DefaultMessengerMemberFactory()->Create(which, m);
    }
  } noBuffer;
  COrvaMessenger messenger(&noBuffer);
  ASSERT_EQ(nullptr, messenger.member(MessengerMember::FriendshipActionBuffer));
  IMSGContactCacheHelper& helper = messenger;
  EXPECT_EQ(0, helper.OnContactCacheEntryChanged(L"x@core.invalid", orva_data::FriendshipInfo_s(), 1, 1));
  // No data model either: an immediate write has nowhere to go.
  EXPECT_EQ(0, helper.OnContactCacheEntryChanged(L"x@core.invalid", orva_data::FriendshipInfo_s(), 1, 0));
}

// The static record: friend from "Friends" or "Favorites", a company contact, and the group
// chats that hold the JID counted; nothing is ever cleared, so a caller's values only grow.
TEST_F(ServicePresenceTest, TheStaticFriendshipRecordCountsAndNeverClears) {
  for (const CStringW& jid : {kAnn, kBob, kCy, kStranger}) AddBuddy(jid);
  data()->AddBuddyToFriendBuddyGroupInMemCache(kAnn);
  ASSERT_TRUE(data()->AddBuddyToFavorites(kBob));
  CMessengerBuddyGroup* company = data()->CreateBuddyGroup(L"Company", L"co-1", 1);
  ASSERT_NE(nullptr, company);
  company->AddBuddy(kCy, 1);
  auto addGroup = [&](const CStringW& id, uint64_t option, const JidList& members) {
    auto* group = dynamic_cast<COrvaGroup*>(data()->AddOrUpdateGroup(me().jid, id, L"Group", L"1", option, 0));
    ASSERT_NE(nullptr, group);
    group->SetGroupOption(option);
    group->SetMembers(members);
  };
  addGroup(L"g1@conference.core.invalid", GroupOption_GroupChat, {kAnn, kCy});
  addGroup(L"g2@conference.core.invalid", GroupOption_GroupChat, {kCy});
  addGroup(L"ch@conference.core.invalid", GroupOption_GroupChat | GroupOption_Channel, {kCy, kAnn});
  struct Row {
    CStringW jid;
    int32_t startMuc;
    int32_t startFriend;
    int32_t isFriend, sharedBG, sharedMuc;
  } rows[] = {
      {kAnn, 0, 0, 1, 0, 1},
      {kBob, 0, 0, 1, 0, 0},
      {kCy, 0, 0, 0, 1, 2},
      {kStranger, 0, 0, 0, 0, 0},
      {kStranger, 3, 1, 1, 0, 3},  // a caller's values stay
      {kCy, 1, 0, 0, 1, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Jvt::WideToUTF8(r.jid.view()).GetString());
    orva_data::FriendshipInfo_s info;
    info.SharedMUC = r.startMuc;
    info.IsFriend = r.startFriend;
    EXPECT_EQ(1, Helper().GetBuddyStaticFriendshipInfo(r.jid, info));
    EXPECT_EQ(r.isFriend, info.IsFriend);
    EXPECT_EQ(r.sharedBG, info.HasSharedBG);
    EXPECT_EQ(r.sharedMuc, info.SharedMUC);
  }
  orva_data::FriendshipInfo_s untouched;
  EXPECT_EQ(0, Helper().GetBuddyStaticFriendshipInfo(CStringW(), untouched));
  EXPECT_EQ(1, Lines("[COrvaMessenger::GetBuddyStaticFriendshipInfo] Buddy:cy@core.invalid IsFriend:0 HasSharedBG:1 SharedMUC:2"));
}

// The contact cache's tests on the data model: strangers, the default group, the organisation,
// the feature switch; the group refresh sets every buddy of the group.
TEST_F(ServicePresenceTest, TheHelpersTestsAnswerFromTheDataModel) {
  AddBuddy(kAnn);
  AddBuddy(kBob);
  data()->AddBuddyToFriendBuddyGroupInMemCache(kAnn);
  EXPECT_FALSE(Helper().NeedSubPresence(CStringW()));
  EXPECT_FALSE(Helper().NeedSubPresence(me().jid));
  EXPECT_FALSE(Helper().NeedSubPresence(kAnn));
  EXPECT_TRUE(Helper().NeedSubPresence(kBob));
  EXPECT_TRUE(Helper().NeedSubPresence(kStranger));
  EXPECT_TRUE(Helper().IsInOtherContacts(kAnn));
  EXPECT_FALSE(Helper().IsInOtherContacts(kBob));
  EXPECT_FALSE(Helper().IsNotSameOrg(kStranger));
  EXPECT_FALSE(Helper().IsWebTPV2Enabled());

  auto* bob = dynamic_cast<COrvaBuddy*>(data()->GetBuddyByJID(kBob, 0));
  auto* ann = dynamic_cast<COrvaBuddy*>(data()->GetBuddyByJID(kAnn, 0));
  ASSERT_TRUE(ann && bob);
  EXPECT_EQ(1, Helper().DoRefreshPresenceSyncStatusInGroup(0, 1));
  EXPECT_EQ(1, ann->GetPresenceSyncStatus());
  EXPECT_EQ(0, bob->GetPresenceSyncStatus());
  EXPECT_EQ(1, Lines("COrvaMessenger::DoRefreshPresenceSyncStatusInGroup    Sum of friends:1"));
  EXPECT_EQ(0, Helper().DoRefreshPresenceSyncStatusInGroup(77, 1));
}

// ---- block lists ----

// A fetch, a change result and a push each update the block list and its rows and tell the user
// interface; an unblock clears the buddies' presence and asks for it again; an empty push does
// nothing.
TEST_F(ServicePresenceTest, BlockListsFollowTheServerAndTellTheUserInterface) {
  COrvaBuddy* ann = AddOnlineBuddy(kAnn);
  ASSERT_NE(nullptr, ann);
  COrvaBlockUserData& blocked = data()->GetBlockUserData();

  // A failed fetch changes nothing and still reports the list as refreshed.
  Sink().OnBlockedUsersFetched(L"f0", 1, {kAnn});
  EXPECT_TRUE(blocked.GetBlockedList().empty());
  EXPECT_EQ(1, UI().count("Indicate_BlockListRefreshed"));
  Sink().OnBlockedUsersFetched(L"f1", 0, {kAnn, kBob});
  EXPECT_EQ(JidList({kAnn, kBob}), blocked.GetBlockedList());
  EXPECT_EQ(JidList({kAnn, kBob}), DbList(DB::kBlockedUsers));
  EXPECT_EQ(2, UI().count("Indicate_BlockListRefreshed"));

  // My own change, confirmed by the server.
  ASSERT_TRUE(data()->BlockUsers_Add({kCy}));
  Sink().OnUsersBlocked(L"b1", 0);
  EXPECT_EQ("Indicate_UsersBlocked", UI().calls.back());
  EXPECT_EQ(JidList{kCy}, UI().lastTexts);
  EXPECT_EQ(JidList({kAnn, kBob, kCy}), DbList(DB::kBlockedUsers));
  me().client->calls.clear();
  ASSERT_TRUE(data()->BlockUsers_Remove({kAnn}));
  Sink().OnUsersBlocked(L"b2", 0);
  EXPECT_EQ("Indicate_UsersUnblocked", UI().calls.back());
  EXPECT_EQ(JidList{kAnn}, UI().lastTexts);
  EXPECT_EQ(JidList({kBob, kCy}), DbList(DB::kBlockedUsers));
  EXPECT_EQ(0, ann->GetPresenceSyncStatus());
  EXPECT_EQ(0, ann->GetResourceCount());
  EXPECT_EQ(0, ann->IsPhoneOnline());
  EXPECT_EQ(1, Lines("[COrvaMessenger::HandlePresenceOnUnBlockUser] ClearAllResource, jid:ann@core.invalid"));
  EXPECT_EQ(1, me().client->Count("RequestTempPresence"));
  EXPECT_EQ("ann@core.invalid", me().client->LastArgs("RequestTempPresence"));
  ASSERT_EQ(1u, messenger().PendingPresenceRequests().size());
  EXPECT_EQ(JidList{kAnn}, messenger().PendingPresenceRequests().begin()->second);
  messenger().PendingPresenceRequests().clear();

  // Pushes of my other devices' changes, through the wrapper.
  struct Row {
    const char* name;
    JidList jids;
    int32_t unblock;
    const char* event;  // empty: nobody is told
    JidList after;
  } rows[] = {
      {"block push", {kAnn}, 0, "Indicate_UsersBlocked", {kBob, kCy, kAnn}},
      {"block push of a blocked user", {kAnn}, 0, "", {kBob, kCy, kAnn}},
      {"unblock push", {kBob, kStranger}, 1, "Indicate_UsersUnblocked", {kCy, kAnn}},
      {"empty push", {}, 1, "", {kCy, kAnn}},
  };
  ASSERT_NE(nullptr, me().wrapper());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    UI().calls.clear();
    me().client->calls.clear();
    me().wrapper()->OnBlockUserServerPush(r.jids, r.unblock);
    if (std::string(r.event).empty()) {
      EXPECT_TRUE(UI().calls.empty());
    } else {
      EXPECT_EQ(std::vector<std::string>{r.event}, UI().calls);
    }
    EXPECT_EQ(r.after, DbList(DB::kBlockedUsers));
    EXPECT_EQ(r.after, blocked.GetBlockedList());
    const bool unblocked = r.unblock != 0 && !std::string(r.event).empty();
    EXPECT_EQ(unblocked ? 1 : 0, me().client->Count("RequestTempPresence"));
  }
}

}  // namespace
}  // namespace presence_contacts_test
}  // namespace ns_orva_messager
