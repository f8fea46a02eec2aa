// The user interface's list orders and the small operations beside them, on the test user's
// signed-in messenger over the real data model and database: sessions with their last-message
// times, buddies with and without presence, the contact cache's entries; a message added while
// the event listeners hear of it, an accepted invitation's notice, the constant and feature
// answers, the GIF and private-storage hand-offs, and a friend added with its sync action.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/MMEventDistributors.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSubscribeRequest.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/xenlink/xmpp_client.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {
namespace ordering_test {
namespace {

using Jvt::CStringW;
using M = MessengerMember;
using Jids = std::vector<CStringW>;

const CStringW kAda(L"ada@order.invalid");
const CStringW kBob(L"bob@order.invalid");
const CStringW kCyd(L"cyd@order.invalid");
const CStringW kDee(L"dee@order.invalid");
const CStringW kNobody(L"nobody@order.invalid");
const CStringW kRoom(L"deck@conference.order.invalid");

class OrderingTest : public testing::E2EServiceFixture {
 protected:
  void Buddy(const CStringW& jid, const CStringW& firstName, bool online = false) {
    BuddyInfo_s info;
    info.jid = jid;
    info.firstName = firstName;
    ASSERT_NE(nullptr, data()->DoAddBuddy(info));
    if (online) {
      auto* buddy = dynamic_cast<COrvaBuddy*>(data()->GetBuddyByJID(jid, 0));
      ASSERT_NE(nullptr, buddy);
      PresenceInput_s presence;
      presence.presence = 3;
      buddy->UpdateOrvaResource(L"res_pc", presence, CStringW());
      ASSERT_NE(0, buddy->GetPresence());
    }
  }
  // A session whose last message is `seconds` after the epoch of the test's times.
  void Session(const CStringW& jid, int64_t seconds) {
    int32_t created = 0;
    COrvaChatSession* session = data()->GetOrCreateSession(created, jid);
    ASSERT_NE(nullptr, session);
    session->SetLastMessageTime(Jvt::Time::FromInternalValue((1700000000 + seconds) * 1000000));
  }
  IOrvaMessenger& ui() { return messenger(); }
};

// ---- the six orders

TEST_F(OrderingTest, SessionOrdersCopyTheInputAndSetTheChangedFlagOnlyForARealReordering) {
  Buddy(kAda, L"Ada");
  Buddy(kBob, L"Bob");
  Buddy(kCyd, L"Cyd");
  Session(kAda, 10);
  Session(kBob, 30);
  Session(kCyd, 20);
  struct Row {
    const char* name;
    Jids in, out;
    int32_t changed;
  };
  const std::vector<Row> rows = {
      {"empty", {}, {}, 0},
      {"one", {kAda}, {kAda}, 0},
      {"reordered, newer first", {kAda, kBob, kCyd}, {kBob, kCyd, kAda}, 1},
      // Two ids without a session are equal: they keep their order, behind the sessions.
      {"stable", {kNobody, kDee, kAda}, {kAda, kNobody, kDee}, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Jids out = {L"left over"};
    int32_t changed = 7;
    EXPECT_EQ(1, ui().SortSessionsByLastMessageTime(r.in, out, changed));
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.changed, changed);
  }
  // The notification-aware order is the data model's (here: no unread session, so the reverse
  // of the newer-first order), on a copy; the input stays.
  const Jids in = {kBob, kAda, kCyd};
  Jids expected = in;
  int32_t expectedChanged = 0;
  data()->SortSessionIDsReversed(expected, nullptr, expectedChanged);
  Jids out;
  int32_t changed = 7;
  EXPECT_EQ(1, ui().Messenger_Slot70(in, out, changed));
  EXPECT_EQ((Jids{kAda, kCyd, kBob}), out);
  EXPECT_EQ(expected, out);
  EXPECT_EQ(1, changed);
  EXPECT_EQ(1, ui().Messenger_Slot70({}, out, changed));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(0, changed);
}

TEST_F(OrderingTest, TheContactOrderPutsPresenceFirstThenTheNewerSession) {
  Buddy(kAda, L"Ada");
  Buddy(kBob, L"Bob", true);
  Buddy(kCyd, L"Cyd");
  Buddy(kDee, L"Dee", true);
  Session(kAda, 10);
  Session(kCyd, 20);
  Session(kDee, 5);
  Jids out;
  int32_t changed = 7;
  // Bob and Dee have presence (Dee's session is newer than Bob's none); Cyd's session is newer
  // than Ada's; the unknown JID has neither.
  EXPECT_EQ(1, ui().Messenger_Slot73({kNobody, kAda, kBob, kCyd, kDee}, out, changed));
  EXPECT_EQ((Jids{kDee, kBob, kCyd, kAda, kNobody}), out);
  EXPECT_EQ(1, changed);
  EXPECT_EQ(1, ui().Messenger_Slot73({kCyd}, out, changed));
  EXPECT_EQ((Jids{kCyd}), out);
  EXPECT_EQ(0, changed);
}

TEST_F(OrderingTest, TheKeywordOrderAppendsAndSortsKnownContactsByNameAndPrefix) {
  Buddy(kAda, L"zed Ada");
  Buddy(kBob, L"Bob");
  Buddy(kCyd, L"bobby Cyd");
  Buddy(kDee, L"amy");
  struct Row {
    const char* name;
    Jids before, in;
    const wchar_t* keyword;
    Jids out;
  };
  const std::vector<Row> rows = {
      {"names without letter case, unknown last", {}, {kNobody, kAda, kBob, kDee}, L"", {kDee, kBob, kAda, kNobody}},
      {"a keyword's prefix first", {}, {kAda, kDee, kCyd, kBob}, L"BOB", {kBob, kCyd, kDee, kAda}},
      {"appended to what is there", {kAda}, {kDee}, L"", {kDee, kAda}},
      {"nothing in, nothing out", {}, {}, L"bob", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Jids out = r.before;
    EXPECT_EQ(1, ui().Messenger_Slot69(r.in, 5, out, CStringW(r.keyword)));
    EXPECT_EQ(r.out, out);
  }
}

TEST_F(OrderingTest, TheDisplayMergePutsSessionsThenCachedContactsThenTheRestByName) {
  Buddy(kAda, L"Ada");
  Buddy(kBob, L"Bob");
  Buddy(kCyd, L"Cyd");
  Buddy(kDee, L"Dee");
  Session(kAda, 10);
  Session(kBob, 20);
  auto* cache = messenger().member_as<CMSGContactCache>(M::ContactCache);
  ASSERT_NE(nullptr, cache);
  IMSGContactCacheHelper* helper = cache->helper();
  ASSERT_NE(nullptr, helper);
  // Dee is a friend in three shared groups: the cache ranks Dee first.
  orva_data::FriendshipInfo_s dee;
  dee.IsFriend = 1;
  dee.SharedMUC = 3;
  cache->AddContactCacheEntry(kDee, dee);
  Jids out = {L"kept"};
  // The flag set: nothing is touched.
  EXPECT_EQ(0, ui().Messenger_Slot68({kAda}, 1, out, CStringW()));
  EXPECT_EQ((Jids{L"kept"}), out);
  // The sessions newer first, then what the cache ranks (here every JID without a session: the
  // messenger gives the cache the facts of any JID), in its order, equal ranks as given.
  out.clear();
  EXPECT_EQ(1, ui().Messenger_Slot68({kNobody, kCyd, kAda, kDee, kBob}, 0, out, CStringW()));
  EXPECT_EQ((Jids{kBob, kAda, kDee, kNobody, kCyd}), out);
  // What the cache cannot rank (here: no facts without its helper) follows by the keyword
  // order: known contacts by name, the unknown JID last.
  cache->SetHelper(nullptr);
  out.clear();
  EXPECT_EQ(1, ui().Messenger_Slot68({kNobody, kDee, kAda, kCyd, kBob}, 0, out, L"d"));
  cache->SetHelper(helper);
  EXPECT_EQ((Jids{kBob, kAda, kDee, kCyd, kNobody}), out);
}

TEST_F(OrderingTest, TheKeywordRankingOrdersByRankThenTimeThenInsertion) {
  Buddy(kAda, L"Ada");
  Buddy(kBob, L"Bob");
  Buddy(kCyd, L"Cyd");
  AddGroup(kRoom, 0, {me().jid, kAda});
  data()->SetGroupName(L"Ada's deck", kRoom);
  Session(kAda, 10);
  Session(kBob, 30);
  Session(kRoom, 20);
  const std::set<CStringW> all = {kAda, kBob, kCyd, kNobody, kRoom};
  Jids out = {L"left over"};
  // No keyword: every entry ranks alike, the newer first; Cyd and the unknown JID have no time
  // and keep the set's order.
  EXPECT_EQ(1, ui().Messenger_Slot72(CStringW(), all, out));
  EXPECT_EQ((Jids{kBob, kRoom, kAda, kCyd, kNobody}), out);
  // "ada" names Ada and the group: both rank before the rest, which keep the time order.
  EXPECT_EQ(1, ui().Messenger_Slot72(L"ADA", all, out));
  ASSERT_EQ(5u, out.size());
  EXPECT_EQ((std::set<CStringW>{out[0], out[1]}), (std::set<CStringW>{kAda, kRoom}));
  EXPECT_EQ((Jids{kBob, kCyd, kNobody}), Jids(out.begin() + 2, out.end()));
}

// ---- a message added, the listeners told

struct Heard final : IMSGEventListener {
  void OnUserBeFriends(const CStringW&, int32_t) override {}
  void OnUserBeSharedGroupContact(const CStringW&, int32_t) override {}
  void OnUserSharedMUCChanged(const CStringW&, int32_t) override {}
  void IncUserMessageCount(const CStringW& jid, int32_t isRecv, int32_t isMUC) override {
    counts.emplace_back(jid, isRecv, isMUC);
  }
  void IncUserRequestCount(const CStringW&, int32_t) override {}
  std::vector<std::tuple<CStringW, int32_t, int32_t>> counts;
};

class InsertTest : public OrderingTest {
 protected:
  void SetUp() override {
    OrderingTest::SetUp();
    events_ = messenger().member_as<CMSGEventDistributor>(M::MsgEventDistributor);
    ASSERT_NE(nullptr, events_);
    events_->AddListener(&heard_);
  }
  void TearDown() override {
    events_->RemoveListener(&heard_);
    OrderingTest::TearDown();
  }
  COrvaMessage* Make(const CStringW& session, const CStringW& id, const CStringW& sender, const CStringW& receiver,
                     const CStringW& group = {}) {
    int32_t created = 0, isGroup = 0;
    COrvaMessage* m = data()->MakeMessage(created, session, isGroup);
    EXPECT_NE(nullptr, m);
    if (m == nullptr) return nullptr;
    m->m_messageId = id;
    m->m_type = MessageType_Text;
    m->m_senderJid = sender;
    m->m_receiverJid = receiver;
    m->m_groupJid = group;
    m->m_messageTime = Jvt::Time::Now();
    return m;
  }
  CMSGEventDistributor* events_ = nullptr;
  Heard heard_;
};

TEST_F(InsertTest, MyMessageCountsForItsReceiverAReceivedOneForItsSenderThenItIsStored) {
  Buddy(kAda, L"Ada");
  AddGroup(kRoom, 0, {me().jid, kAda});
  int32_t changed = 0;
  EXPECT_TRUE(messenger().COrvaMessenger::InsertMessageAndNotify(Make(kAda, L"m-1", me().jid, kAda), changed, 1));
  EXPECT_EQ(1, changed);
  changed = 0;
  EXPECT_TRUE(messenger().COrvaMessenger::InsertMessageAndNotify(Make(kAda, L"m-2", kAda, me().jid), changed, 0));
  EXPECT_TRUE(messenger().COrvaMessenger::InsertMessageAndNotify(Make(kRoom, L"m-3", kAda, me().jid, kRoom), changed, 1));
  using C = std::tuple<CStringW, int32_t, int32_t>;
  EXPECT_EQ((std::vector<C>{C{kAda, 0, 0}, C{kAda, 1, 0}, C{kAda, 1, 1}}), heard_.counts);
  // A history message (0) joins its session too.
  ASSERT_NE(nullptr, data()->FindChatSessionByID(kAda));
  EXPECT_NE(nullptr, data()->FindChatSessionByID(kAda)->FindCachedMessageByXMPPGuid(L"m-2"));
  EXPECT_NE(nullptr, data()->FindSessionMessage(kRoom, L"m-3"));
  // The same message again: the listeners hear of it, the data model refuses it and the
  // caller keeps (here frees) it; nothing for no message.
  COrvaMessage* again = Make(kAda, L"m-1", me().jid, kAda);
  EXPECT_FALSE(messenger().COrvaMessenger::InsertMessageAndNotify(again, changed, 1));
  delete again;
  EXPECT_EQ(4u, heard_.counts.size());
  EXPECT_FALSE(messenger().COrvaMessenger::InsertMessageAndNotify(nullptr, changed, 1));
  EXPECT_EQ(4u, heard_.counts.size());
}

TEST_F(InsertTest, AnAcceptedInvitationAddsOneStoredNoticeAndTellsTheUserInterfaceOnce) {
  Buddy(kAda, L"Ada");
  me().ui.newMessages.clear();
  EXPECT_EQ(1, messenger().E2E_InvitationAccepted(kAda));
  ASSERT_EQ(1u, me().ui.newMessages.size());
  const CStringW id = me().ui.newMessages[0].messageId;
  orva_data::MessageDBRecordEx_s row;
  ASSERT_EQ(1, Db()->QueryMessageByGuid(id, &row));
  EXPECT_EQ(71, row.type);
  EXPECT_EQ(3, row.state);
  EXPECT_EQ(CStringW(L"End2End Invitation Received"), row.body);
  COrvaChatSession* session = data()->FindChatSessionByID(kAda);
  ASSERT_NE(nullptr, session);
  EXPECT_NE(nullptr, session->FindCachedMessageByXMPPGuid(id));
  using C = std::tuple<CStringW, int32_t, int32_t>;
  EXPECT_EQ((std::vector<C>{C{kAda, 1, 0}}), heard_.counts);
}

// ---- the small answers and hand-offs

TEST_F(OrderingTest, ConstantFeatureAndNameOptionAnswers) {
  EXPECT_EQ(2, ui().Messenger_Slot290(1, 2, 3, 4, 5, 6, 7));
  for (int answer : {1, 2}) {
    me().util.accountOptionBit61 = answer;
    EXPECT_EQ(answer, ui().Messenger_Slot291());
  }
  // The name option follows the profile option's answer (the test messenger's E2E setting).
  IOrvaMsgContext& context = messenger();
  for (const auto& [option, answer] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}, {2, 1}}) {
    messenger().e2eSetting = option;
    EXPECT_EQ(answer, context.MsgContext_Slot00()) << option;
  }
  messenger().e2eSetting = 0;
  // Without the application's utility: the feature answers 2, the name option 0.
  COrvaMessenger bare;
  EXPECT_EQ(2, static_cast<IOrvaMessenger&>(bare).Messenger_Slot291());
  EXPECT_EQ(0, static_cast<IOrvaMsgContext&>(bare).MsgContext_Slot00());
}

TEST_F(OrderingTest, AGifReachesTheCacheAndAPrivateStoragePushTheSyncHub) {
  IMMessageData item;
  item.gifId = L"gif-1";
  item.firstUrl = L"https://gifs.invalid/gif-1/small.gif";
  static_cast<IOrvaMMXmppSink&>(messenger()).AddGiphyInfo(item);
  IMMessageData back;
  ASSERT_TRUE(messenger().GetGiphyInfo(L"gif-1", back));
  EXPECT_EQ(item.firstUrl, back.firstUrl);
  static_cast<IOrvaMMXmppSink&>(messenger()).HandlePrivateStorePush(tqn_xmpp::PrivateStorePush());
  EXPECT_EQ(1u, log_.count("INFO", "[SyncableServiceHub::OnPrivateStorePush]"));
}

TEST_F(OrderingTest, AFriendAddedIsInFriendsWithAnAcceptedRequestAndOneSyncActionOfKind1) {
  me().ui.calls.clear();
  const Jvt::Time before = Jvt::Time::Now();
  EXPECT_EQ(1, messenger().AddFriendAndSyncSubscription(kBob, L"Bob", L"bob@mail.invalid"));
  IOrvaBuddy* bob = data()->GetBuddyByJID(kBob, 0);
  ASSERT_NE(nullptr, bob);
  EXPECT_EQ(CStringW(L"Bob"), bob->GetFirstName());
  ASSERT_NE(nullptr, data()->GetFriendsBuddyGroup());
  EXPECT_TRUE(data()->GetFriendsBuddyGroup()->ContainsBuddy(kBob));
  EXPECT_EQ(1, me().ui.count("NotifyBuddyAddedToBuddyGroup"));
  const COrvaSubsrcibeRequest* request = nullptr;
  for (const COrvaSubsrcibeRequest* r : data()->GetSubscribeRequests()) {
    if (r->jid == kBob) request = r;
  }
  ASSERT_NE(nullptr, request);
  EXPECT_EQ(1, request->kind);
  EXPECT_EQ(1, request->status);
  EXPECT_GE(request->requestTime, before.ToInternalValue());
  EXPECT_EQ(1, messenger().count("SendSubscriptionSyncAction(1," + std::string("bob@order.invalid,Bob,bob@mail.invalid)")));
  // No JID: nothing.
  EXPECT_EQ(0, messenger().AddFriendAndSyncSubscription(CStringW(), L"x", L"y"));
  EXPECT_EQ(1, messenger().count("SendSubscriptionSyncAction(1," + std::string("bob@order.invalid,Bob,bob@mail.invalid)")));
}

}  // namespace
}  // namespace ordering_test
}  // namespace ns_orva_messager
