// A buddy's presence changes with the availability alert, the friend-request answers mirrored
// from and to my other devices, and the file-status notices: what each kind removes, and that
// another user's notice removes only what that user may.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedXmppClient.h"
#include "outside/jvt/testing.h"
#include "outside/xenlink/xmpp_records.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace presence_change_test {
namespace {

using M = MessengerMember;
using testing::MessengerUser;

// Recorded calls and events are narrow strings, so wide JIDs and ids pass through here before they
// are joined or compared with UTF-8 literals.
std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }

constexpr const wchar_t* kPeer = L"b@core.invalid";
constexpr const wchar_t* kThird = L"c@core.invalid";

// The service-layer steps these handlers call, recorded ("Name(args)") in the test messenger's
// call list; the file action info is filled from the notice as the service layer fills it.
class PresenceMessenger : public testing::TestMessenger {
 public:
  // The answer IsSyncedFileOwnedByMe gives whatever file or JID it is asked about. It stays set
  // until a test changes it, so later notices in the same test are judged by it too.
  bool ignoreAction = false;
  int32_t syncKinds = 0;
  // Whole copies in the order sent, because the tests check kind, text1 and text2 one by one;
  // unlike the other steps, a mirrored answer leaves no entry in the call list.
  std::vector<SubscriptionSyncParam_s> syncs;
  bool CollectSyncedFileRelatedInfo(const tqn_xmpp::FileNotifyParam& action, FileActionInfo_s& outInfo) override {
    // Index is the notice's kind, value is the action: 0, 1 and 2 map to themselves, 3 to 6 give
    // -1, and 7 gives 3. A kind outside 0 to 7 is caught by the range check before the table is
    // read and also gives -1.
    const int32_t kinds[] = {0, 1, 2, -1, -1, -1, -1, 3};
    outInfo._action = action.kind >= 0 && action.kind < 8 ? kinds[action.kind] : -1;
    outInfo._action_owner = action.text1;
    outInfo._file_id = action.text2;
    outInfo._file_name = action.text3;
    outInfo._msg_id = action.text4;
    // Going from list to set drops duplicate sessions and sorts them, so the order in which a
    // notice names its sessions doesn't show in the recorded events.
    outInfo._related_sessions = std::set<Jvt::CStringW>(action.list2.begin(), action.list2.end());
    return true;
  }
  bool IsSyncedFileOwnedByMe(const FileActionInfo_s&, const Jvt::CStringW&) override { return ignoreAction; }
  // Only the file id is recorded and success is reported; nothing is removed here, so a message
  // that disappears was removed by the messenger's own handling.
  bool ApplyUnshareData(const Jvt::CStringW& fileId, const std::set<Jvt::CStringW>&) override {
    calls.push_back("ApplyUnshareData(" + U8(fileId) + ")");
    return true;
  }
  int32_t DropForeignWebFileInfo(const Jvt::CStringW& fileId) override {
    calls.push_back("DropForeignWebFileInfo(" + U8(fileId) + ")");
    return 1;
  }
  // The third argument is left out of the entry, so tests match on resource and presence without
  // knowing it.
  void NotifyMyDevicePresence(const Jvt::CStringW& resource, int32_t presence, int64_t) override {
    calls.push_back("NotifyMyDevicePresence(" + U8(resource) + "," + std::to_string(presence) + ")");
  }
  void PrintResourceList(const Jvt::CStringW&) override {}
  void RemovePendingBuddy(const Jvt::CStringW& jid) override { calls.push_back("RemovePendingBuddy(" + U8(jid) + ")"); }
  int32_t SetNewRequestFlag(int32_t word) override {
    calls.push_back("SetNewRequestFlag(" + std::to_string(word) + ")");
    return 1;
  }
  // Reports success each time, so a handler's failure result can't come from the mirroring step.
  int32_t SendSubscriptionSyncAction(const SubscriptionSyncParam_s& param) override {
    syncs.push_back(param);
    return 1;
  }
};

// The user interface with the arguments of the slots read here ("slot|args").
class PresenceUI : public testing::RecordingMessengerUI {
 public:
  void NotifyBuddyPresenceChanged(const Jvt::CStringW& jid) override { events.push_back("10|" + U8(jid)); }
  void UI_Slot031(const Jvt::CStringW& jid) override { events.push_back("31|" + U8(jid)); }
  void UI_Slot032(const Jvt::CStringW& jid) override { events.push_back("32|" + U8(jid)); }
  void NotifySubscriptionRequestsChanged(const Jvt::CStringW& jid) override { events.push_back("34|" + U8(jid)); }
  void NotifyWebFileRenamed(const Jvt::CStringW& id) override { events.push_back("107|" + U8(id)); }
  // The action comes first, then each session in the set's order: action 2 with one session gives
  // "111|2|" and that JID, while action 1 with no sessions gives plain "111|1".
  void NotifyFileAction(const FileActionInfo_s& info) override {
    std::string e = "111|" + std::to_string(info._action);
    for (const auto& s : info._related_sessions) e += "|" + U8(s);
    events.push_back(e);
  }
  void NotifyBuddyAvailable(const Jvt::CStringW& jid, const Jvt::CStringW& resource) override {
    events.push_back("152|" + U8(jid) + "|" + U8(resource));
  }
  // Events pile up across steps, and across users when a test makes several. A test clears the
  // list before a step whose events it compares exactly.
  std::vector<std::string> events;
};

// Each test has a single user interface object, and Started hooks it to each messenger it makes,
// so events from different users of one test land in the same list.
class MessengerPresenceChangeTest : public testing::MessengerFixture {
 protected:
  void SetUp() override { UseFakeClock(true); }
  // Order matters: the scripted client factory must be installed before the messenger is built,
  // since u.client is then the handle through which the tests script and inspect the connection.
  // Start comes after the swap, so it runs on the recording messenger and not on the one AddUser
  // made.
  MessengerUser& Started(const std::string& name) {
    MessengerUser& u = AddUser(name);
    // The user's messenger with the recorded service-layer steps, on a scripted client.
    const testing::XmppClientFactory before = testing::ScriptedXmppClient::Install(&u.client);
    // Assigning the new messenger directly would construct it while the old one still lived; the
    // reset destroys the old one first.
    u.messenger.reset();
    u.messenger = std::make_unique<PresenceMessenger>();
    // The earlier factory goes back as soon as the messenger exists, so the scripted one doesn't
    // stay installed for later code.
    testing::SetXmppClientFactory(before);
    u.Start();
    u.messenger->SetMsgUI(&ui_);
    // Marks the scripted connection as up. With 0 here an answer to a friend request isn't sent,
    // as the last step of the answer test shows.
    u.client->connectionState = 1;
    return u;
  }
  // The cast is unchecked, so it holds only for a user made by Started, whose messenger really is
  // a PresenceMessenger.
  static PresenceMessenger& Messenger(MessengerUser& u) { return static_cast<PresenceMessenger&>(*u.messenger); }
  static COrvaMessengerData* Data(MessengerUser& u) { return u.messenger->member_as<COrvaMessengerData>(M::MessengerData); }
  static COrvaBuddy* AddBuddy(MessengerUser& u, const Jvt::CStringW& jid) { return testing::AddKnownBuddy(u, jid); }
  // The default mask of -1 differs from 0. Mask 0 clears the phone and pad flags and leaves the
  // desktop state alone, while -1 without the phone flag lets the presence be merged into the
  // desktop state.
  static tqn_xmpp::XmppPresenceItem Item(int64_t devices = -1, int32_t phoneFlag = 0) {
    tqn_xmpp::XmppPresenceItem item;
    item.deviceMask = devices;
    item.deviceFlag = phoneFlag;
    return item;
  }
  PresenceUI ui_;
};

// ---- presence

TEST_F(MessengerPresenceChangeTest, AnUnknownJidBecomesABuddyAndOnlyAsksForItsCard) {
  MessengerUser& u = Started("unknown");
  u.util.signInTaken = 1;  // the chat server's road: the card is asked whatever the IM data holds
  EXPECT_FALSE(u.messenger->IsKnownBuddy(kPeer));
  EXPECT_EQ(0, u.messenger->OnPresenceChange(kPeer, L"r_pc", 1, Item(), 1));
  // The script's count is cumulative, so the same value of 1 after the second change proves that
  // no further card was asked for.
  EXPECT_EQ(u.client->Count("Presence.RequestProfile"), 1);
  EXPECT_TRUE(ui_.events.empty());
  ASSERT_NE(Data(u)->GetBuddyByJID(kPeer, 0), nullptr);
  EXPECT_TRUE(u.messenger->IsKnownBuddy(kPeer));
  // Known now: a second change is an ordinary presence change and asks for no card.
  EXPECT_EQ(0, u.messenger->OnPresenceChange(kPeer, L"r_pc", 1, Item(), 1));
  EXPECT_EQ(u.client->Count("Presence.RequestProfile"), 1);
}

// Each row sends the same presence as a live change and varies only the device mask and phone
// flag. Mask 3 turns on phone and pad, mask 0 leaves both off and raises no event, and the phone
// flag with mask -1 turns on the phone alone.
TEST_F(MessengerPresenceChangeTest, DeviceBitsAndThePhoneMarkSetFlagsWithoutTheMergeAndOnlyLiveChangesAreTold) {
  struct Row {
    const char* name;
    int64_t devices;
    int32_t phoneFlag;
    int32_t phone, pad;
    bool told;
  };
  const std::vector<Row> rows = {
      {"devices 3", 3, 0, 1, 1, true},
      {"devices 0", 0, 0, 0, 0, false},
      {"the phone mark", -1, 1, 1, 0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The row's index, found from its address in the vector, makes the names bits0, bits1 and
    // bits2. A fresh user per row keeps device flags set by one row out of the next. The loop must
    // bind by reference, or the address would not lie in the vector.
    MessengerUser& u = Started(std::string("bits") + std::to_string(&r - rows.data()));
    COrvaBuddy* b = AddBuddy(u, kPeer);
    ASSERT_NE(b, nullptr);
    // The list is shared by the rows, so events of the previous row must go before this one is
    // compared.
    ui_.events.clear();
    EXPECT_EQ(0, u.messenger->OnPresenceChange(kPeer, L"r_pc", 1, Item(r.devices, r.phoneFlag), 1));
    EXPECT_EQ(b->IsPhoneOnline(), r.phone);
    EXPECT_EQ(b->IsPadOnline(), r.pad);
    EXPECT_EQ(b->IsDesktopOnline(), 0);  // not merged
    EXPECT_EQ(ui_.events, r.told ? std::vector<std::string>{"10|b@core.invalid"} : std::vector<std::string>{});
  }
}

TEST_F(MessengerPresenceChangeTest, AMergedChangeIsToldWhenLiveAndMyOwnGoesToMyDevices) {
  MessengerUser& u = Started("merge");
  COrvaBuddy* b = AddBuddy(u, kPeer);
  ASSERT_NE(b, nullptr);
  // The last argument marks a live change. With 0 the presence is still merged, so the desktop
  // counts as online, but the user interface hears nothing; the next call passes 1 and is told.
  EXPECT_EQ(0, u.messenger->OnPresenceChange(kPeer, L"r_pc", 2, Item(), 0));
  EXPECT_EQ(b->IsDesktopOnline(), 1);
  EXPECT_TRUE(ui_.events.empty());
  EXPECT_EQ(0, u.messenger->OnPresenceChange(kPeer, L"r_pc", 3, Item(), 1));
  EXPECT_EQ(ui_.events, std::vector<std::string>{"10|b@core.invalid"});
  ASSERT_NE(u.messenger->GetMyself(), nullptr);
  ui_.events.clear();
  // My own JID takes another path: the resource and presence go to the device notice, and the
  // buddy slot stays silent even though the change is live.
  EXPECT_EQ(0, u.messenger->OnPresenceChange(u.jid, L"mine_mobile", 1, Item(), 1));
  EXPECT_TRUE(ui_.events.empty());
  EXPECT_EQ(Messenger(u).count("NotifyMyDevicePresence(mine_mobile,1)"), 1);
}

TEST_F(MessengerPresenceChangeTest, AnUnexpiredAlertFiresOnceWhenBothPresencesAreAvailable) {
  MessengerUser& u = Started("alert");
  COrvaBuddy* b = AddBuddy(u, kPeer);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(u.wrapper()->alertsSupported(), 0);
  // The expiry lies ten minutes ahead and the test never advances the fake clock, so the alert
  // can't lapse between the steps.
  b->SetAvailableAlertExpiry(Jvt::Time::MM_Now() + Jvt::TimeDelta::FromMinutes(10));
  // Desktop away (wire 2): no alert.
  EXPECT_EQ(0, u.messenger->OnPresenceChange(kPeer, L"r_pc", 2, Item(), 1));
  // Asking for the alert directly while the desktop is away returns 0 and leaves it armed. A
  // failed attempt must not use it up, or the later available presence would find nothing to fire.
  EXPECT_EQ(u.messenger->OnAvailableAlert(kPeer, L"r_pc", 0), 0);
  EXPECT_EQ(b->IsAvailableAlertOn(), 1);
  ui_.events.clear();
  // The last argument is 0, so no ordinary presence event can mix in: the single slot 152 event
  // shows that the alert fires even for a change that isn't live.
  EXPECT_EQ(0, u.messenger->OnPresenceChange(kPeer, L"r_pc", 1, Item(), 0));
  EXPECT_EQ(ui_.events, std::vector<std::string>{"152|b@core.invalid|r_pc"});
  EXPECT_EQ(b->IsAvailableAlertOn(), 0);
  ui_.events.clear();
  // The same presence again, this time live, raises neither the alert, which is now off, nor the
  // ordinary presence event.
  EXPECT_EQ(0, u.messenger->OnPresenceChange(kPeer, L"r_pc", 1, Item(), 1));
  EXPECT_TRUE(ui_.events.empty());
}

// ---- friend requests

TEST_F(MessengerPresenceChangeTest, SubscriptionSyncKindsUpdateTheStoredRequestsAndTellTheirSlots) {
  MessengerUser& u = Started("subsync");
  ASSERT_NE(AddBuddy(u, kPeer), nullptr);
  const Jvt::Time at = Jvt::Time::MM_Now();
  // Fills just the kind and the JID; the steps that need a name or an e-mail add text2 and text3
  // themselves.
  const auto part = [](int32_t kind, const wchar_t* jid) {
    tqn_xmpp::SubscriptionSyncPart p;
    p.kind = kind;
    p.text1 = jid;
    return p;
  };
  // An empty JID is refused with 1 and raises no event, so the single event and single open
  // request checked below come from the second call.
  EXPECT_EQ(1, u.messenger->OnSubscriptionSync(part(1, L""), at));
  EXPECT_EQ(0, u.messenger->OnSubscriptionSync(part(1, kPeer), at));
  EXPECT_EQ(Data(u)->CountOpenSubscribeRequests(1), 1);
  EXPECT_EQ(ui_.events, std::vector<std::string>{"34|b@core.invalid"});
  ui_.events.clear();
  EXPECT_EQ(0, u.messenger->OnSubscriptionSync(part(2, kPeer), at));
  EXPECT_EQ(0, u.messenger->OnSubscriptionSync(part(3, kPeer), at));
  // After kinds 2 and 3 the request that kind 1 opened no longer counts as open.
  EXPECT_EQ(Data(u)->CountOpenSubscribeRequests(1), 0);
  EXPECT_EQ(0, u.messenger->OnSubscriptionSync(part(4, kPeer), at));
  EXPECT_EQ(0, u.messenger->OnSubscriptionSync(part(5, kPeer), at));
  EXPECT_EQ(0, u.messenger->OnSubscriptionSync(part(7, kPeer), at));
  EXPECT_EQ(0, u.messenger->OnSubscriptionSync(part(8, kPeer), at));
  // Kind 6 without an e-mail has nothing to add and returns 1, where the six calls before it
  // returned 0.
  EXPECT_EQ(1, u.messenger->OnSubscriptionSync(part(6, kPeer), at));
  // Seven calls were made since the list was cleared but five events are expected, so a kind can
  // be handled without being told to the user interface.
  EXPECT_EQ(ui_.events, (std::vector<std::string>{"31|b@core.invalid", "32|b@core.invalid", "34|b@core.invalid",
                                                  "34|b@core.invalid", "34|b@core.invalid"}));
  EXPECT_EQ(Messenger(u).count("RemovePendingBuddy(b@core.invalid)"), 1);
  EXPECT_EQ(Messenger(u).count("SetNewRequestFlag(0)"), 2);
  u.messenger->SetMsgUI(nullptr);
  // Without a user interface kind 4 returns 1, though it returned 0 above.
  EXPECT_EQ(1, u.messenger->OnSubscriptionSync(part(4, kPeer), at));
  // My own device's e-mail completes a buddy that has none.
  tqn_xmpp::SubscriptionSyncPart mail = part(6, kPeer);
  mail.text3 = L"b@mail.invalid";
  // The result is 1 here as well, with or without an e-mail to store, so the buddy's address is
  // what proves the update.
  EXPECT_EQ(1, u.messenger->OnSubscriptionSync(mail, at));
  EXPECT_EQ(Data(u)->GetBuddyByJID(kPeer, 1)->GetEmail(), Jvt::CStringW(L"b@mail.invalid"));
  // A JID my own device names that I do not know yet becomes a buddy with its name and e-mail.
  tqn_xmpp::SubscriptionSyncPart stranger = part(1, L"c@core.invalid");
  stranger.text2 = L"Cee";
  stranger.text3 = L"c@mail.invalid";
  ASSERT_EQ(nullptr, Data(u)->GetBuddyByJID(L"c@core.invalid", 1));
  // The user interface is still detached at this point, and the request is accepted all the same:
  // unlike kind 4, kind 1 doesn't need it to return 0.
  EXPECT_EQ(0, u.messenger->OnSubscriptionSync(stranger, at));
  IOrvaBuddy* made = Data(u)->GetBuddyByJID(L"c@core.invalid", 1);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(made->GetEmail(), Jvt::CStringW(L"c@mail.invalid"));
}

TEST_F(MessengerPresenceChangeTest, AnAnswerGoesOutWithMyNameAndIsMirroredAsKindSevenOrEight) {
  MessengerUser& u = Started("ack");
  ASSERT_NE(AddBuddy(u, kPeer), nullptr);
  // Without a name of mine the status is empty.
  auto* me = dynamic_cast<COrvaBuddy*>(u.messenger->GetMyself());
  ASSERT_NE(me, nullptr);
  ASSERT_TRUE(me->GetDisplayName().IsEmpty());
  // The second argument is the answer: 1 is mirrored to my devices as kind 7, and the 0 sent below
  // as kind 8.
  EXPECT_EQ(1, u.messenger->AckSubscriptionRequest(kPeer, 1));
  EXPECT_EQ(u.client->LastArgs("Buddy.AnswerSubscription"), U8(kPeer) + "|1|");
  u.util.firstName = L"Ann";  // my names come from the application's profile
  EXPECT_EQ(1, u.messenger->AckSubscriptionRequest(kPeer, 0));
  EXPECT_EQ(u.client->LastArgs("Buddy.AnswerSubscription"), U8(kPeer) + "|0|{\"screenname\":\"Ann\"}");
  ASSERT_EQ(Messenger(u).syncs.size(), 2u);
  EXPECT_EQ(Messenger(u).syncs[0].kind, 7);
  EXPECT_EQ(Messenger(u).syncs[1].kind, 8);
  EXPECT_EQ(Messenger(u).syncs[1].text1, Jvt::CStringW(kPeer));
  // The mirrored name is the buddy's, not mine: "Ann" goes out in the status to the peer, while my
  // other devices get "Bee".
  EXPECT_EQ(Messenger(u).syncs[1].text2, Jvt::CStringW(L"Bee"));
  // Not sent: nothing stored, nothing mirrored.
  u.client->connectionState = 0;
  EXPECT_EQ(0, u.messenger->AckSubscriptionRequest(kPeer, 1));
  // The count staying at 2 shows that mirroring depends on the answer having been sent.
  EXPECT_EQ(Messenger(u).syncs.size(), 2u);
}

// ---- file status

class MessengerFileStatusTest : public MessengerPresenceChangeTest {
 protected:
  // A message of the sender in the session carrying the web file: its id.
  static Jvt::CStringW CarryingMessage(MessengerUser& u, const Jvt::CStringW& session, const Jvt::CStringW& sender,
                                       const Jvt::CStringW& webFileId) {
    int32_t created = 0, isGroup = 0, changed = 0;
    COrvaMessage* m = Data(u)->MakeMessage(created, session, isGroup);
    EXPECT_NE(nullptr, m);
    // The check above only records a failure, since an ASSERT can't be used in a function that
    // returns a value. This exit prevents the null message from being used and hands back an empty
    // id.
    if (m == nullptr) return {};
    m->m_type = MessageType_CodeSnippet;
    m->m_state = 2;
    m->m_senderJid = sender;
    m->m_body = L"snippet";
    m->m_serverTime = L"1000";
    m->m_messageTime = Jvt::Time::Now();
    auto* file = new COrvaCodeSnippetFile(session);
    // The file names its message and the message is given the file, so the link must be set in
    // both directions before the data stores them.
    file->SetMessageId(m->GetMessageID());
    file->SetWebFileId(webFileId);
    // The file's owner here is the message's sender, even when the web file record with the same
    // id belongs to someone else. The deletion test relies on this for the message in which C
    // carries B's file.
    file->SetOwnerJid(sender);
    m->SetFile(file);
    const Jvt::CStringW id = m->GetMessageID();
    // The message goes in first and its file is saved second, so the file is stored for a message
    // the data already holds.
    EXPECT_TRUE(Data(u)->AddMessage(m, changed, 1));
    EXPECT_TRUE(Data(u)->SaveMessageFile(m));
    return id;
  }
  static void WebFile(MessengerUser& u, const Jvt::CStringW& id, const Jvt::CStringW& owner) {
    auto* file = new COrvaCodeSnippetFile(L"");
    file->SetWebFileId(id);
    file->SetOwnerJid(owner);
    file->SetFileName(L"old.txt");
    file->SetOrigin(2);  // a web file of its own, not a message's
    // Ownership passes to the data only when it accepts the record; if it refuses, the file is
    // still ours and must be freed here.
    if (!Data(u)->AddWebFile(file)) delete file;
  }
  static tqn_xmpp::FileNotifyParam Notice(int32_t kind, const Jvt::CStringW& actor, const Jvt::CStringW& fileId,
                                          std::vector<Jvt::CStringW> sessions = {}) {
    // The fields follow the layout that CollectSyncedFileRelatedInfo reads: text1 is the acting
    // user, text2 the file and list2 the sessions. The file name and message id stay empty unless
    // a test sets them.
    tqn_xmpp::FileNotifyParam p;
    p.kind = kind;
    p.text1 = actor;
    p.text2 = fileId;
    p.list2 = std::move(sessions);
    return p;
  }
  static bool Present(MessengerUser& u, const Jvt::CStringW& session, const Jvt::CStringW& id) {
    return Data(u)->FindMessage(session, id) != nullptr;
  }
};

TEST_F(MessengerFileStatusTest, AnotherUsersDeletionWipesOnlyThatUsersMessagesAndOwnRecord) {
  MessengerUser& u = Started("deletion");
  ASSERT_NE(AddBuddy(u, kPeer), nullptr);
  ASSERT_NE(AddBuddy(u, kThird), nullptr);
  // B's file, carried by B's message and by a message of C.
  const Jvt::CStringW fromB = CarryingMessage(u, kPeer, kPeer, L"w-b");
  const Jvt::CStringW fromC = CarryingMessage(u, kThird, kThird, L"w-b");
  WebFile(u, L"w-b", kPeer);
  // C's file, carried by C's message.
  const Jvt::CStringW ofC = CarryingMessage(u, kThird, kThird, L"w-c");
  WebFile(u, L"w-c", kThird);

  // B deletes B's own file. Two messages carry it, but only the one B sent goes; C's copy survives
  // although the web file record behind it is removed.
  EXPECT_EQ(0, u.messenger->OnFileStatusSync(kPeer, Notice(1, kPeer, L"w-b")));
  EXPECT_FALSE(Present(u, kPeer, fromB));
  EXPECT_TRUE(Present(u, kThird, fromC));
  EXPECT_EQ(Data(u)->GetWebFileByID(L"w-b"), nullptr);
  EXPECT_EQ(ui_.events, std::vector<std::string>{"111|1"});

  // B names C's file: C's message and C's record stay.
  EXPECT_EQ(1, u.messenger->OnFileStatusSync(kPeer, Notice(1, kPeer, L"w-c")));
  EXPECT_TRUE(Present(u, kThird, ofC));
  EXPECT_NE(Data(u)->GetWebFileByID(L"w-c"), nullptr);

  // My own deletion revokes and wipes every carrier.
  EXPECT_EQ(0, u.messenger->OnFileStatusSync(kThird, Notice(1, u.jid, L"w-c")));
  EXPECT_FALSE(Present(u, kThird, ofC));
  EXPECT_EQ(Data(u)->GetWebFileByID(L"w-c"), nullptr);
}

TEST_F(MessengerFileStatusTest, KindFiveAndUpdatesReachOnlyTheListenerAndAnUnshareRunsItsSteps) {
  MessengerUser& u = Started("kinds");
  ASSERT_NE(AddBuddy(u, kPeer), nullptr);
  const Jvt::CStringW kept = CarryingMessage(u, kPeer, kPeer, L"w-5");
  tqn_xmpp::FileNotifyParam five = Notice(1, kPeer, L"w-5");
  // The kind still says deletion, but "5" in list1 turns the notice into one that removes nothing,
  // so the message must survive.
  five.list1 = {L"5"};
  u.messenger->OnFileStatusSync(kPeer, five);
  EXPECT_TRUE(Present(u, kPeer, kept));
  u.messenger->OnFileStatusSync(kPeer, Notice(3, kPeer, L"w-5"));
  EXPECT_TRUE(Present(u, kPeer, kept));
  EXPECT_TRUE(ui_.events.empty());

  // My unshare of my file in my own chat, ignored by the service layer's rule, still reaches
  // the interface; with the deleted flag a second time as a deletion.
  Messenger(u).ignoreAction = true;
  tqn_xmpp::FileNotifyParam unshare = Notice(2, u.jid, L"w-mine", {u.jid});
  // This flag makes one notice produce two events, first the unshare with action 2 and then the
  // deletion with action 1, both naming the same session.
  unshare.tail[2] = 1;
  u.messenger->OnFileStatusSync(u.jid, unshare);
  EXPECT_EQ(ui_.events, (std::vector<std::string>{"111|2|" + U8(u.jid), "111|1|" + U8(u.jid)}));
  // Both service steps run exactly once: the ignore rule doesn't skip them, and the second event
  // doesn't repeat them.
  EXPECT_EQ(Messenger(u).count("ApplyUnshareData(w-mine)"), 1);
  EXPECT_EQ(Messenger(u).count("DropForeignWebFileInfo(w-mine)"), 1);
  // Another's unshare that the rule ignores is not told.
  ui_.events.clear();
  // The ignore rule is still on from the step above; what differs is that the actor is now B
  // instead of me.
  u.messenger->OnFileStatusSync(kPeer, Notice(2, kPeer, L"w-5", {kPeer}));
  EXPECT_TRUE(ui_.events.empty());
  // Not being told is not the same as not being done: B's message carrying the file is still
  // removed from B's chat.
  EXPECT_FALSE(Present(u, kPeer, kept));
}


TEST_F(MessengerFileStatusTest, ARenameDecodesThePythonQuotedNameOnlyWithTheTextUtility) {
  MessengerUser& u = Started("rename");
  WebFile(u, L"w-r", kPeer);
  const std::string quoted = testing::PythonQuoted("new name \xc3\xa4.txt");
  // Pins the input before it is used: each space becomes %20, and the one accented letter becomes
  // %C3%A4 because its two UTF-8 bytes are quoted separately.
  ASSERT_EQ(quoted, "new%20name%20%C3%A4.txt");
  tqn_xmpp::FileNotifyParam rename = Notice(0, kPeer, L"w-r");
  rename.text3 = Jvt::CStringW(plat::text::utf8_to_wide(quoted));
  // No crypto utility is set yet, so the name can't be decoded. The notice returns 1 and the old
  // name stays, rather than the quoted text being stored as a name.
  EXPECT_EQ(1, u.messenger->OnFileStatusSync(kPeer, rename));
  EXPECT_EQ(Data(u)->GetWebFileByID(L"w-r")->GetFileName(), Jvt::CStringW(L"old.txt"));
  std::shared_ptr<Jvt::IOrvaCryptoUtil> crypto = outside::jvt::testing::new_crypto_util();
  // The application side holds a bare pointer, so the shared pointer must stay alive while notices
  // are handled. It is cleared at the end of the test, before the local owner is destroyed.
  u.util.cryptoUtil = crypto.get();
  EXPECT_EQ(0, u.messenger->OnFileStatusSync(kPeer, rename));
  EXPECT_EQ(U8(Data(u)->GetWebFileByID(L"w-r")->GetFileName()), "new name \xc3\xa4.txt");
  // One event for two notices so far: the one that couldn't be decoded told the user interface
  // nothing.
  EXPECT_EQ(ui_.events, std::vector<std::string>{"107|w-r"});
  // The same name again renames nothing.
  EXPECT_EQ(1, u.messenger->OnFileStatusSync(kPeer, rename));
  u.util.cryptoUtil = nullptr;
}

TEST_F(MessengerFileStatusTest, AGroupChatWithEachOfItsMembersBecomesTheGroupChatAlone) {
  MessengerUser& u = Started("mucinfo");
  const Jvt::CStringW group = L"g-room@conference.core.invalid";
  ASSERT_NE(Data(u)->AddOrUpdateGroup(u.jid, group, L"room", L"1", 0x10, 0), nullptr);
  // Two members are added, so a set of related sessions has to hold 3 entries, the group and two
  // more, before it can collapse.
  ASSERT_TRUE(Data(u)->AddGroupMember(group, L"m1@core.invalid"));
  ASSERT_TRUE(Data(u)->AddGroupMember(group, L"m2@core.invalid"));
  struct Row {
    const char* name;
    std::set<Jvt::CStringW> related;
    bool collapsed;
  };
  // Sets are walked in sorted order, which decides the rows with a non-member. Both have the right
  // size of 3, but "x" sorts after the group and blocks the collapse, while "a" sorts before it
  // and doesn't. Membership is thus checked only for entries that follow the group.
  const std::vector<Row> rows = {
      {"group and its members", {group, L"m1@core.invalid", L"m2@core.invalid"}, true},
      {"a non-member after the group", {group, L"m1@core.invalid", L"x@core.invalid"}, false},
      {"a non-member before the group", {L"a@core.invalid", group, L"m1@core.invalid"}, true},
      {"a size other than members + 1", {group, L"m1@core.invalid"}, false},
      {"no group", {L"m1@core.invalid", L"m2@core.invalid"}, false},
      {"empty", {}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // CheckMUCInfo rewrites the sessions in place, so each row starts from a new info and the
    // row's own set stays intact for the comparison.
    FileActionInfo_s info;
    info._related_sessions = r.related;
    u.messenger->CheckMUCInfo(info);
    // A collapsed set holds the group alone, so the non-member that sorted before it is dropped
    // too; otherwise the set must come back unchanged, the empty one included.
    EXPECT_EQ(info._related_sessions, r.collapsed ? std::set<Jvt::CStringW>{group} : r.related);
  }
}

}  // namespace
}  // namespace presence_change_test
}  // namespace ns_orva_messager
