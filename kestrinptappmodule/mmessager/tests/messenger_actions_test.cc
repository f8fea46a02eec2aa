// Actions on existing messages: the wrapper's senders over the scripted client (the record
// each writes, its preconditions, the out id and the pending map), the messenger's sending side
// with its permission rules and trackers, and the received revokes, edits and @-lists applied
// to the messenger's own data.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMAtEventContainer.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/testing/FailingMessengerDB.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "kestrinptappmodule/mmessager/testing/ChannelListenerNotificationMgr.h"
#include "kestrinptappmodule/notification/OrvaNSDataBody.h"
#include "outside/websvc/data_objects.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace actions_test {
namespace {

using M = MessengerMember;
using testing::MessengerUser;

std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }

// The domain of kRoom begins with "conference", which marks it as a group. The senders take the
// group or the one-to-one road by the form of the JID, so these two constants are enough to reach
// both managers.
constexpr const wchar_t* kPeer = L"b@core.invalid";
constexpr const wchar_t* kRoom = L"room@conference.core.invalid";

// The fields of a sent record the tables compare.
struct Sent {
  // Copied field by field inside the client's send callback, so the checks don't depend on how
  // long the message record lives. Texts are held as UTF-8 to compare with plain literals.
  std::string manager;  // "IM" or "Group"
  int32_t type = 0, fileKind = 0, e2eStoreKind = 0, commandType = 0, isMyNote = 0;
  std::string ns, from, to, senderName, resource, commandText, body, messageId;
  std::string revokeMessage, revokeSender, revokeFrom, revokeTo, revokeGroup, editMessage, editBody, editSender,
      editTime, atSender, addonFirst, addonRobot, meta;
  int32_t callAction = 0;
  size_t atMentions = 0;
};

class ActionsTest : public testing::MessengerFixture {
 protected:
  // All waiting in these tests is done by advancing this clock, so the limits of a minute or more
  // take no real time.
  void SetUp() override { UseFakeClock(true); }

  MessengerUser& Started(const std::string& name) {
    MessengerUser& u = AddUser(name);
    u.util.firstName = L"Ann";
    u.util.lastName = L"Lee";
    u.util.phoneNumber = L"+100";
    u.Start();
    // Set after Start, so sent_ begins empty whatever starting up may send. The group flag tells
    // which manager was used, which the record itself does not name.
    u.client->onSend = [this](const tqn_xmpp::XmppMessageData& msg, bool group) {
      Sent s;
      s.manager = group ? "Group" : "IM";
      s.type = msg.type;
      s.fileKind = msg.fileKind;
      s.e2eStoreKind = msg.e2eStoreKind;
      s.commandType = msg.commandType;
      s.isMyNote = msg.isMyNote;
      s.ns = U8(msg.commandNamespace);
      s.from = U8(msg.from);
      s.to = U8(msg.to);
      s.senderName = U8(msg.senderName);
      s.resource = U8(msg.resource);
      s.commandText = U8(msg.commandText);
      s.body = U8(msg.body);
      s.messageId = U8(msg.messageId);
      s.revokeMessage = U8(msg.revoke.messageId);
      s.revokeSender = U8(msg.revoke.sender);
      // The name differs from the source on purpose: in a sent revoke, peerJid carries the JID of
      // the one who revokes and not that of the session.
      s.revokeFrom = U8(msg.revoke.peerJid);
      s.revokeTo = U8(msg.revoke.to);
      s.revokeGroup = U8(msg.revoke.groupId);
      s.editMessage = U8(msg.edit.messageId);
      s.editBody = U8(msg.edit.newBody);
      s.editSender = U8(msg.edit.sender);
      s.editTime = U8(msg.edit.editTime);
      s.atSender = U8(msg.at.senderJid);
      s.atMentions = msg.at.mentions.size();
      s.addonFirst = U8(msg.addonCommand.first);
      s.addonRobot = U8(msg.addonCommand.third);
      s.meta = U8(msg.linkPreviewMeta);
      s.callAction = msg.callInvite.action;
      sent_.push_back(s);
    };
    return u;
  }
  static COrvaMessengerData* Data(MessengerUser& u) { return u.messenger->member_as<COrvaMessengerData>(M::MessengerData); }

  std::vector<Sent> sent_;
};

// ---- senders

TEST_F(ActionsTest, EachSenderWritesItsPartKindsAndCommand) {
  MessengerUser& u = Started("table");
  COrvaMMXmppWrapper* w = u.wrapper();
  COrvaMessengerData* data = Data(u);
  const std::string me = U8(u.jid);
  // In the expected columns, type 1 goes with the one-to-one manager and 4 with the group's. A
  // commandType of -1 with an empty namespace means that the record carries no command.
  const struct Row {
    const char* name;
    std::function<int32_t(Jvt::CStringW& outId)> send;
    std::string manager;
    int32_t type, fileKind, e2eStoreKind, commandType;
    const char* ns;
  } rows[] = {
      {"revoke one to one",
       [&](Jvt::CStringW& id) {
         // The message time is filled in because a revoke without it is refused before anything is
         // sent.
         tqn_xmpp::RevokeMessageInfo r;
         r.peerJid = kPeer;
         r.messageId = L"m-1";
         r.messageTime = L"1000";
         return w->SendRevokeMessageRequest(r, data, id);
       },
       "IM", 1, 17, 3, -1, ""},
      {"revoke in a group",
       [&](Jvt::CStringW& id) {
         tqn_xmpp::RevokeMessageInfo r;
         r.peerJid = kRoom;
         r.messageId = L"m-1";
         r.messageTime = L"1000";
         return w->SendRevokeMessageRequest(r, data, id);
       },
       "Group", 4, 17, 3, -1, ""},
      {"@-list in a group",
       [&](Jvt::CStringW& id) {
         // The session has to be a group here, since an @-list for a one-to-one session is
         // refused.
         tqn_xmpp::AtMessageInfo a;
         a.sessionId = kRoom;
         a.messageId = L"m-1";
         a.time = 1000;
         a.mentions = {kPeer};
         return static_cast<int32_t>(w->SendAtMessageRequest(a, data, id));
       },
       "Group", 4, 17, 3, 4, "orva:imcmd"},
      {"add-on command",
       [&](Jvt::CStringW& id) {
         // The triple holds the command, the session and the robot, in this order. The message
         // goes to the session in the second place, not to the robot.
         return w->SendAddonMessage(tqn_xmpp::StringTriple_s{L"run", kPeer, L"bot@core.invalid"}, data, id);
       },
       "IM", 1, 17, 67, 2, "orva:imcmd"},
      {"link preview meta",
       [&](Jvt::CStringW& id) { return w->SendLinkPreviewMetaInfo(data, id, kRoom, L"{\"title\":\"t\"}"); },
       "Group", 4, 17, 3, -1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sent_.clear();
    // The scripted client gives its sent messages these ids in order. With the list used up, a
    // message is sent with an empty id.
    u.client->messageIds = {L"out-1"};
    Jvt::CStringW id;
    EXPECT_EQ(1, row.send(id));
    ASSERT_EQ(1u, sent_.size());
    const Sent& s = sent_[0];
    EXPECT_EQ(row.manager, s.manager);
    EXPECT_EQ(row.type, s.type);
    EXPECT_EQ(row.fileKind, s.fileKind);
    EXPECT_EQ(row.e2eStoreKind, s.e2eStoreKind);
    EXPECT_EQ(row.commandType, s.commandType);
    EXPECT_EQ(row.ns, s.ns);
    EXPECT_EQ(me, s.from);
    EXPECT_EQ("Ann Lee", s.senderName);
    EXPECT_EQ(L"out-1", id);
    EXPECT_EQ(1u, w->pendingMessages().count(L"out-1"));
    // Every row sends under the id out-1, and an id already waiting keeps its first entry. Taking
    // it out makes the next row's check speak for its own send.
    w->TakePendingMessageInfo(L"out-1");
  }
  // The parts themselves, with the actor and session texts the receivers read.
  ASSERT_EQ(1u, sent_.size());
  // sent_ is cleared at the start of each row, so what is left belongs to the last one, the link
  // preview.
  EXPECT_EQ("{\"title\":\"t\"}", sent_[0].meta);
}

TEST_F(ActionsTest, ARevokeNamesMeAsActorAndTheSessionAsItsPeerAndMarksMyNotes) {
  MessengerUser& u = Started("revoke");
  COrvaMMXmppWrapper* w = u.wrapper();
  const std::string me = U8(u.jid);
  tqn_xmpp::RevokeMessageInfo r;
  r.peerJid = kRoom;
  r.messageId = L"m-1";
  r.messageTime = L"1000";
  Jvt::CStringW id;
  ASSERT_EQ(1, w->SendRevokeMessageRequest(r, Data(u), id));
  ASSERT_EQ(1u, sent_.size());
  EXPECT_EQ("m-1", sent_[0].revokeMessage);
  // Sender and from both name me, while to and the group id name the room. A receiver can
  // therefore tell who revoked from where the message lies.
  EXPECT_EQ(me, sent_[0].revokeSender);
  EXPECT_EQ(me, sent_[0].revokeFrom);
  EXPECT_EQ(U8(kRoom), sent_[0].revokeTo);
  EXPECT_EQ(U8(kRoom), sent_[0].revokeGroup);
  EXPECT_EQ(0, sent_[0].isMyNote);

  // A session with my own JID is my notes. The record is marked as such and, as it is no group,
  // carries no group id.
  r.peerJid = u.jid;
  ASSERT_EQ(1, w->SendRevokeMessageRequest(r, Data(u), id));
  ASSERT_EQ(2u, sent_.size());
  EXPECT_EQ(1, sent_[1].isMyNote);
  EXPECT_EQ("", sent_[1].revokeGroup);

  // Without the message time nothing is sent and nothing is logged.
  tqn::test::log_capture log;
  r.messageTime = L"";
  EXPECT_EQ(0, w->SendRevokeMessageRequest(r, Data(u), id));
  EXPECT_EQ(2u, sent_.size());
  // Counted at both levels because the refusal is silent, unlike the refusals of the @-list and
  // the edit, which log an error.
  EXPECT_EQ(0u, log.count("INFO", "SendRevokeMessageRequest") + log.count("ERROR", "SendRevokeMessageRequest"));
}

TEST_F(ActionsTest, CallActionsSetTheirFileKindAndOtherActionsKeepIt) {
  MessengerUser& u = Started("calls");
  COrvaMMXmppWrapper* w = u.wrapper();
  const struct {
    // Actions 1 to 4 each have a file kind of their own, while 5 keeps 17, the kind that the
    // revoke and the other command records carry.
    int32_t action, fileKind;
  } rows[] = {{1, 6}, {2, 9}, {3, 11}, {4, 15}, {5, 17}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.action);
    sent_.clear();
    tqn_xmpp::CallInviteInfo call;
    call.action = row.action;
    Jvt::CStringW id;
    EXPECT_EQ(1, w->SendCallAction(kPeer, call, Data(u), id));
    ASSERT_EQ(1u, sent_.size());
    EXPECT_EQ(row.fileKind, sent_[0].fileKind);
    EXPECT_EQ(row.action, sent_[0].callAction);
    EXPECT_EQ(3, sent_[0].e2eStoreKind);
  }
  Jvt::CStringW id;
  tqn_xmpp::CallInviteInfo none;
  // A default call record names no action and is refused. With the action set, the empty session
  // is what refuses the next call.
  EXPECT_EQ(0, w->SendCallAction(kPeer, none, Data(u), id));
  none.action = 1;
  EXPECT_EQ(0, w->SendCallAction(L"", none, Data(u), id));
}

TEST_F(ActionsTest, EndToEndActionsPickTheirStoreKindByBodyPartAndSession) {
  MessengerUser& u = Started("e2e");
  COrvaMMXmppWrapper* w = u.wrapper();
  // The body decides first and the session second. Part A of kind 3 is stored as 19 when sent to
  // myself and as 50 to anyone else, a group included. Kinds 7 and 9 give 35, even for 9 sent to
  // myself. A part B adds command type 6 with its namespace.
  const struct Row {
    const char* name;
    int32_t bodyKind, partAKind, partBKind;
    bool toMe;
    // Null in the rows that send to myself, because the user's own JID is known only at run time;
    // toMe selects it when the call is made.
    const wchar_t* session;
    int32_t storeKind, commandType;
    const char* commandText;
  } rows[] = {
      {"part A 3 to myself", 0, 3, 0, true, nullptr, 19, -1, ""},
      {"part A 3 to another", 0, 3, 0, false, kPeer, 50, -1, ""},
      {"part A 3 in a group", 0, 3, 0, false, kRoom, 50, -1, ""},
      {"part A 7", 0, 7, 0, false, kPeer, 35, -1, ""},
      {"part A 9 to myself", 0, 9, 0, true, nullptr, 35, -1, ""},
      {"part B 21", 1, 0, 21, false, kPeer, 4546, 6, "wide"},
      {"another part B", 1, 0, 22, false, kPeer, 4162, 6, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sent_.clear();
    tqn_xmpp::MessageBodyData body;
    body.bodyKind = row.bodyKind;
    body.partA.kind = row.partAKind;
    body.partB.kind = row.partBKind;
    // Set for every row, so the empty command text of the rows other than part B 21 shows that the
    // sender left the key out, not that there was none.
    body.partB.keyWide = L"wide";
    // What makes part B 21 and 22 complete.
    body.partB.key124 = body.partB.key156 = "k";
    body.partB.n252 = body.partB.n284 = "n";
    // E2E_Action refuses a body without a typed part, so a badly filled row is reported here and
    // skipped, rather than showing up as a puzzling send failure.
    if (!body.HasTypedPart()) {
      // The body's own test decides what is an end-to-end body; every row must be one.
      ADD_FAILURE() << "not a typed body";
      continue;
    }
    Jvt::CStringW id;
    EXPECT_EQ(1, w->E2E_Action(row.toMe ? u.jid : Jvt::CStringW(row.session), body, Data(u), id));
    ASSERT_EQ(1u, sent_.size());
    EXPECT_EQ(row.storeKind, sent_[0].e2eStoreKind);
    EXPECT_EQ(row.commandType, sent_[0].commandType);
    EXPECT_EQ(row.commandType == 6 ? "orva:imcmd" : "", sent_[0].ns);
    EXPECT_EQ(row.commandText, sent_[0].commandText);
  }
}

TEST_F(ActionsTest, PreconditionsRefuseWithoutSendingAndLogWhereTheyShould) {
  MessengerUser& u = Started("refuse");
  COrvaMMXmppWrapper* w = u.wrapper();
  COrvaMessengerData* data = Data(u);
  Jvt::CStringW id;
  {
    tqn::test::log_capture log;
    tqn_xmpp::AtMessageInfo a;
    // Everything else in the record is complete, so the one-to-one session is the single cause of
    // this refusal.
    a.sessionId = kPeer;
    a.messageId = L"m-1";
    a.time = 1000;
    a.mentions = {kPeer};
    EXPECT_FALSE(w->SendAtMessageRequest(a, data, id));
    EXPECT_EQ(1u, log.count("ERROR", "can not send 'AtMessage' in non group chat, session:b@core.invalid"));
    a.sessionId = kRoom;
    // The session is valid now and the messenger data is null: the second check is reached and
    // logs its own text.
    EXPECT_FALSE(w->SendAtMessageRequest(a, nullptr, id));
    EXPECT_EQ(1u, log.count("ERROR", "[COrvaMMXmppWrapper::SendAtMessageRequest] param is invalid,sessionID:"));
  }
  {
    tqn::test::log_capture log;
    tqn_xmpp::EditMessageInfo e;
    e.messageId = L"m-1";
    // Besides the almost empty record, the edited message itself is null, and the sender has
    // nothing to take the edit's content from.
    EXPECT_FALSE(w->SendEditMessageRequest(e, data, id, nullptr));
    EXPECT_EQ(1u, log.count("ERROR", "[COrvaMMXmppWrapper::SendEditMessageRequest] param is invalid"));
  }
  // In turn: an empty command, an empty preview text, null messenger data and, after these, a body
  // without a typed part. Each call is otherwise complete.
  EXPECT_EQ(0, w->SendAddonMessage(tqn_xmpp::StringTriple_s{L"", kPeer, L"bot@core.invalid"}, data, id));
  EXPECT_EQ(0, w->SendLinkPreviewMetaInfo(data, id, kPeer, L""));
  EXPECT_EQ(0, w->SendLinkPreviewMetaInfo(nullptr, id, kPeer, L"{}"));
  tqn_xmpp::MessageBodyData plain;
  EXPECT_EQ(0, w->E2E_Action(kPeer, plain, data, id));
  EXPECT_TRUE(sent_.empty());
  // The client's own counters show that the refusals come before a manager is asked, which an
  // empty sent_ alone would not prove.
  EXPECT_EQ(0, u.client->Count("IM.Send") + u.client->Count("Group.Send"));
}

TEST_F(ActionsTest, TheOutIdIsWrittenAlsoOnFailureAndOnlySentIdsWait) {
  MessengerUser& u = Started("outid");
  COrvaMMXmppWrapper* w = u.wrapper();
  const tqn_xmpp::StringTriple_s command{L"run", kPeer, L"bot@core.invalid"};
  Jvt::CStringW id;
  // The client has an id ready and then refuses the send. The caller still receives that id, but
  // it must not wait for an acknowledgement that can't come.
  u.client->messageIds = {L"refused-1"};
  u.client->results["IM.Send"] = tqn_xmpp::kXmppFailed;
  EXPECT_EQ(0, w->SendAddonMessage(command, Data(u), id));
  EXPECT_EQ(L"refused-1", id);
  EXPECT_EQ(0u, w->pendingMessages().count(L"refused-1"));

  // Sent without an id: nothing waits.
  u.client->results.clear();
  const size_t before = w->pendingMessages().size();
  // The id list is used up, so the client accepts the message without an id. The send counts as a
  // success, and the out id is overwritten with an empty one.
  EXPECT_EQ(1, w->SendAddonMessage(command, Data(u), id));
  EXPECT_EQ(L"", id);
  EXPECT_EQ(before, w->pendingMessages().size());

  // A second send under an id already waiting keeps the first entry.
  w->TakePendingMessageInfo(L"same-1");
  u.client->messageIds = {L"same-1"};
  ASSERT_EQ(1, w->SendAddonMessage(command, Data(u), id));
  // Taken as a copy, so that it still holds the first entry's values after the second send.
  PendingMessageInfo first = w->pendingMessages().at(L"same-1");
  // Time moves on and the next command goes to another session, so a replaced entry would differ
  // from the first one.
  clock_->advance_ms(5000);
  u.client->messageIds = {L"same-1"};
  ASSERT_EQ(1, w->SendAddonMessage(tqn_xmpp::StringTriple_s{L"run", kRoom, L"bot@core.invalid"}, Data(u), id));
  EXPECT_EQ(first.sessionId, w->pendingMessages().at(L"same-1").sessionId);

  // No manager: nothing sent, no id.
  u.client->withoutManagers = true;
  sent_.clear();
  // With a manager present, even a failed send writes the id. With none the call returns before
  // that step, and the marker text survives.
  id = L"untouched";
  EXPECT_EQ(0, w->SendAddonMessage(command, Data(u), id));
  EXPECT_EQ(0, w->SendAddonMessage(tqn_xmpp::StringTriple_s{L"run", kRoom, L"bot@core.invalid"}, Data(u), id));
  EXPECT_EQ(L"untouched", id);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(ActionsTest, AnEditSendsRequestAndNewContentInOneEditRecord) {
  MessengerUser& u = Started("edit");
  COrvaMMXmppWrapper* w = u.wrapper();
  // The message to edit lives on the stack and is not in the messenger data. The sender works from
  // the pointer it is given.
  COrvaMessage message(kRoom, nullptr, nullptr);
  message.m_type = MessageType_Text;
  message.m_senderJid = u.jid;
  message.m_groupJid = kRoom;
  message.m_messageId = L"m-1";
  message.m_serverTime = L"1000";
  message.m_body = L"old text";
  tqn_xmpp::EditMessageInfo e;
  e.messageId = L"m-1";
  e.messageTime = L"1000";
  e.newBody = L"new text";
  e.atList = {kPeer};
  e.peerJid = kRoom;
  u.client->messageIds = {L"edit-req-1"};
  Jvt::CStringW id;
  ASSERT_TRUE(w->SendEditMessageRequest(e, Data(u), id, &message));
  // An edit has its own call in the manager; a plain Group.Send would reach the receivers as a new
  // message.
  EXPECT_EQ(1, u.client->Count("Group.SendEdit"));
  ASSERT_EQ(1u, sent_.size());
  const Sent& s = sent_[0];
  EXPECT_EQ(4, s.type);
  EXPECT_EQ(3, s.commandType);
  EXPECT_EQ("orva:imcmd", s.ns);
  EXPECT_EQ(3, s.e2eStoreKind);
  EXPECT_EQ(1, s.fileKind) << "the new content's kind: a text";
  EXPECT_EQ("new text", s.body);
  EXPECT_EQ("new text", s.editBody);
  EXPECT_EQ("m-1", s.editMessage);
  EXPECT_EQ(U8(u.jid), s.editSender);
  EXPECT_EQ(U8(kRoom), s.to);
  // The edit time is not among the fields filled in above, so the sender supplies it.
  EXPECT_FALSE(s.editTime.empty());
  EXPECT_EQ("edit-req-1", s.messageId) << "a fresh id, not the edited message's";
  EXPECT_EQ(L"edit-req-1", id);
  EXPECT_EQ(L"old text", message.m_body) << "my own copy changes when the edit is delivered";

  // One to one through the IM manager's edit send.
  message.m_groupJid.Empty();
  // Both the message's group and the edit's peer are changed, so that the two agree on a
  // one-to-one session and the edit takes the IM manager.
  e.peerJid = kPeer;
  ASSERT_TRUE(w->SendEditMessageRequest(e, Data(u), id, &message));
  EXPECT_EQ(1, u.client->Count("IM.SendEdit"));
  u.client->withoutManagers = true;
  EXPECT_FALSE(w->SendEditMessageRequest(e, Data(u), id, &message));
}

// ---- the sending side

// A connected user with a group (where I am a plain member, or the group's admin) and stored
// messages to act on.
class SendingSideTest : public ActionsTest {
 protected:
  MessengerUser& Connected(const std::string& name) {
    MessengerUser& u = Started(name);
    // The sending side refuses to act while the state is 0, so this is needed before any action
    // can succeed.
    u.client->connectionState = 1;
    BuddyInfo_s buddy;
    buddy.jid = kPeer;
    buddy.firstName = L"Bee";
    // The buddy gives the one-to-one session a known peer, and the group below does the same for
    // the room.
    EXPECT_NE(nullptr, Data(u)->AddOrUpdateBuddy(buddy, 0, 0, 0));
    // The owner is somebody else, which makes me a plain member until a test changes the owner or
    // the administrators. The data keeps the group; group_ only points at it and is set again by
    // every call of Connected.
    group_ = dynamic_cast<COrvaGroup*>(Data(u)->AddOrUpdateGroup(L"owner@core.invalid", kRoom, L"Room", L"1", 0, 0));
    EXPECT_NE(nullptr, group_);
    return u;
  }
  // A stored message of the session from the sender; its id.
  Jvt::CStringW Stored(MessengerUser& u, const Jvt::CStringW& session, const Jvt::CStringW& sender,
                       int32_t type = MessageType_Text, const wchar_t* serverTime = L"1000") {
    // MakeMessage reports through isGroup what kind of session it met, and the group JID is filled
    // in accordingly. The default server time of 1000 is what makes a message revocable and
    // editable; an empty one stands for a message the server has not confirmed.
    int32_t created = 0, isGroup = 0, changed = 0;
    COrvaMessage* m = Data(u)->MakeMessage(created, session, isGroup);
    EXPECT_NE(nullptr, m);
    if (m == nullptr) return Jvt::CStringW();
    m->m_type = type;
    m->m_state = 2;
    m->m_senderJid = sender;
    m->m_body = L"text";
    m->m_serverTime = serverTime;
    if (isGroup) m->m_groupJid = session;
    m->m_messageTime = Jvt::Time::Now();
    // Read before the message is handed to AddMessage, so m is not touched after that call.
    const Jvt::CStringW id = m->GetMessageID();
    EXPECT_TRUE(Data(u)->AddMessage(m, changed, 1));
    return id;
  }
  static EditMessageRequest_s Edit(const Jvt::CStringW& id, const wchar_t* body = L"new") {
    EditMessageRequest_s r;
    r.messageId = id;
    r.newBody = body;
    return r;
  }
  // The tracker's size is how the tests see whether a request is waiting for its delivery result.
  static size_t Revokes(MessengerUser& u) { return u.messenger->member_as<RevokeMsgReqTracker>(M::RevokeMsgReqTracker)->size(); }
  static size_t Edits(MessengerUser& u) { return u.messenger->member_as<EditMsgReqTracker>(M::EditMsgReqTracker)->size(); }
  static size_t Addons(MessengerUser& u) {
    return u.messenger->member_as<AddonCommandMsgTracker>(M::AddonCommandMsgTracker)->size();
  }

  COrvaGroup* group_ = nullptr;
};

TEST_F(SendingSideTest, RefusalsSendNothingAndTrackNothing) {
  MessengerUser& u = Connected("refusals");
  const Jvt::CStringW mine = Stored(u, kPeer, u.jid);
  const Jvt::CStringW theirs = Stored(u, kRoom, kPeer);
  // A picture of my own, confirmed by the server: its type alone stands against an edit.
  const Jvt::CStringW picture = Stored(u, kPeer, u.jid, MessageType_PictureJpeg);
  const Jvt::CStringW unstored = Stored(u, kPeer, u.jid, MessageType_Text, L"");
  Jvt::CStringW requestId;
  // Each row breaks one rule. The data, the client and the trackers are shared, so the checks
  // after the loop cover all the refusals at once.
  const struct Row {
    const char* name;
    std::function<int32_t()> act;
    const char* log;  // a line the refusal writes ("" none to check)
  } rows[] = {
      {"revoke, empty message id", [&] { return u.messenger->DoRevokeMessage(kPeer, L"", 0); }, ""},
      {"revoke, empty session", [&] { return u.messenger->DoRevokeMessage(L"", mine, 0); }, ""},
      {"revoke, unknown message", [&] { return u.messenger->DoRevokeMessage(kPeer, L"nope", 0); },
       "[COrvaMessenger::DoRevokeMessage] cannot find msg with session: "},
      {"revoke, no server time", [&] { return u.messenger->DoRevokeMessage(kPeer, unstored, 0); },
       "[COrvaMessenger::DoRevokeMessage] server side time of msg is 0"},
      {"revoke, another member's message", [&] { return u.messenger->DoRevokeMessage(kRoom, theirs, 0); },
       "NOT sender nor group admin, cannot revoke this message."},
      {"edit, empty body", [&] { return u.messenger->DoEditMessage(kPeer, Edit(mine, L"")); },
       "[COrvaMessenger::DoEditMessage] session: param is invalid"},
      {"edit by the session's id alone", [&] { return u.messenger->DoEditMessage(kPeer, mine); },
       "[COrvaMessenger::DoEditMessage] session: param is invalid"},
      {"edit, unknown message", [&] { return u.messenger->DoEditMessage(kPeer, Edit(L"nope")); },
       "[COrvaMessenger::DoEditMessage] cannot find msg with session: "},
      {"edit, no server time", [&] { return u.messenger->DoEditMessage(kPeer, Edit(unstored)); },
       "[COrvaMessenger::DoEditMessage] server side time of msg is 0"},
      {"edit of a picture", [&] { return u.messenger->DoEditMessage(kPeer, Edit(picture)); },
       "only text and code snippet can be edited"},
      {"edit of another's message", [&] { return u.messenger->DoEditMessage(kRoom, Edit(theirs)); },
       "NOT sender , cannot edit this message."},
      {"add-on, convert flag",
       [&] { return u.messenger->DoSendAddonCommand(kPeer, L"run", L"bot@core.invalid", requestId, 1); }, ""},
      {"add-on, no robot", [&] { return u.messenger->DoSendAddonCommand(kPeer, L"run", L"", requestId, 0); }, ""},
      {"add-on through the session's slot", [&] { return u.messenger->DoSendAddonCommand(kPeer, L"run", 1, 2, 0); },
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tqn::test::log_capture log;
    EXPECT_EQ(0, row.act());
    // Rows with an empty text are refused as well, but the table names no log text for them.
    if (*row.log) {
      EXPECT_EQ(1u, log.count("INFO", row.log));
    }
    EXPECT_EQ(0u, log.count("INFO", "needConvertToBase64Json"));
  }
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(0u, Revokes(u));
  EXPECT_EQ(0u, Edits(u));
  EXPECT_EQ(0u, Addons(u));

  // Disconnected: even an allowed action is refused.
  u.client->connectionState = 0;
  // The same message passed every other rule, so the connection state alone refuses these calls.
  EXPECT_EQ(0, u.messenger->DoRevokeMessage(kPeer, mine, 0));
  EXPECT_EQ(0, u.messenger->DoEditMessage(kPeer, Edit(mine)));
  EXPECT_EQ(0, u.messenger->DoSendAddonCommand(kPeer, L"run", L"bot@core.invalid", requestId, 0));
  EXPECT_TRUE(sent_.empty());
}

TEST_F(SendingSideTest, ARevokeIsTrackedWithItsSilentFlagAndAGroupAdminMayRevokeAnothersMessage) {
  MessengerUser& u = Connected("revoke");
  const Jvt::CStringW mine = Stored(u, kPeer, u.jid);
  u.client->messageIds = {L"rv-1"};
  // The third argument is the silent flag. It comes back as the kind of the tracked reference, so
  // it is at hand when the delivery result arrives.
  EXPECT_EQ(1, u.messenger->DoRevokeMessage(kPeer, mine, 1));
  ASSERT_EQ(1u, sent_.size());
  EXPECT_EQ(U8(mine), sent_[0].revokeMessage);
  MessageRef_s ref;
  // Take also removes the entry, so the tracker is empty again and the counts below start from
  // zero: 1 after rv-2 and 2 after rv-3.
  ASSERT_TRUE(u.messenger->member_as<RevokeMsgReqTracker>(M::RevokeMsgReqTracker)->Take(L"rv-1", ref));
  EXPECT_EQ(kPeer, ref.sessionId);
  EXPECT_EQ(mine, ref.messageId);
  EXPECT_EQ(1, ref.kind);
  EXPECT_NE(nullptr, Data(u)->FindMessage(kPeer, mine)) << "the message stays until the revoke is delivered";

  const Jvt::CStringW theirs = Stored(u, kRoom, kPeer);
  // Being on the list is enough for a revoke; the owner is still someone else at this point.
  group_->SetAdmins({u.jid});
  u.client->messageIds = {L"rv-2"};
  EXPECT_EQ(1, u.messenger->DoRevokeMessage(kRoom, theirs, 0));
  EXPECT_EQ(1u, Revokes(u));
  // Owner as well.
  group_->SetAdmins({});
  // The list of administrators was emptied first, so this revoke is allowed on account of
  // ownership alone.
  group_->SetOwnerJID(u.jid);
  u.client->messageIds = {L"rv-3"};
  EXPECT_EQ(1, u.messenger->DoRevokeMessage(kRoom, theirs, 0));
  EXPECT_EQ(2u, Revokes(u));
  // An admin still may not edit it.
  EXPECT_EQ(0, u.messenger->DoEditMessage(kRoom, Edit(theirs)));

  // A refused send has no request id and is not tracked.
  u.client->results["IM.Send"] = tqn_xmpp::kXmppFailed;
  EXPECT_EQ(0, u.messenger->DoRevokeMessage(kPeer, mine, 0));
  // The two entries are rv-2 and rv-3. The refused revoke added nothing that would wait for a
  // result.
  EXPECT_EQ(2u, Revokes(u));
}

// The server's acknowledgement of a revoke is the revoke's own: the revoked message never
// becomes sent by it (here one whose own send failed); the revoke's send result removes it.
TEST_F(SendingSideTest, ADeliveredRevokeNeverMarksTheRevokedMessageSent) {
  MessengerUser& u = Connected("revokeack");
  const Jvt::CStringW mine = Stored(u, kPeer, u.jid);
  auto* message = dynamic_cast<COrvaMessage*>(Data(u)->FindMessage(kPeer, mine));
  ASSERT_NE(nullptr, message);
  // State 4 marks a message whose own send failed. If the revoke's acknowledgement were taken for
  // the message's, this state would turn into sent.
  message->SetMessageState(4);
  u.client->messageIds = {L"rv-ack"};
  ASSERT_EQ(1, u.messenger->DoRevokeMessage(kPeer, mine, 0));
  ASSERT_EQ(1u, u.wrapper()->pendingMessages().count(L"rv-ack"));
  // Plays the server's acknowledgement under the revoke's request id. The messenger finds the
  // tracked request by that id, not the revoked message's.
  static_cast<IOrvaMMXmppSink&>(*u.messenger).OnMessageSent(L"rv-ack", L"2000", L"1000", L"1");
  EXPECT_EQ(0u, u.wrapper()->pendingMessages().count(L"rv-ack"));
  EXPECT_EQ(nullptr, Data(u)->FindMessage(kPeer, mine));
  // Counted exactly, because the acknowledgement must lead to one notice even though it settles
  // both the pending entry and the tracked request.
  EXPECT_EQ(1, static_cast<int>(std::count(u.ui.calls.begin(), u.ui.calls.end(), "Indicate_RevokeMessageResult")));
  ASSERT_FALSE(u.ui.revokeResults.empty());
  EXPECT_EQ(u.ui.revokeResults.back().first.messageId, mine);
  // The action time is the 2000 given with the acknowledgement, turned from text into a number.
  EXPECT_EQ(u.ui.revokeResults.back().first.actionTime2, 2000);
}

TEST_F(SendingSideTest, AnEditIsTrackedWithItsBodyExtensionAndMentions) {
  MessengerUser& u = Connected("edit");
  // A code snippet is, next to a text, the other type that may be edited, and it is the one that
  // can carry a file.
  const Jvt::CStringW mine = Stored(u, kRoom, u.jid, MessageType_CodeSnippet);
  CMessageExtension extension;
  orva_data::MessageExtension item;
  item.v1 = 1;
  item.v2 = 2;
  item.v3 = 3;
  item.v4 = 4;
  item.text1 = L"t1";
  item.text2 = L"t2";
  extension.AddItem(item);
  EditMessageRequest_s r = Edit(mine, L"int main() {}");
  // The request only points at the extension. The tracker's record holds copies of the items, so
  // it does not depend on the caller's object.
  r.extension = &extension;
  r.atList = {kPeer};
  r.fileId = L"file-9";
  r.fileSize = 42;
  u.client->messageIds = {L"ed-1"};
  EXPECT_EQ(1, u.messenger->DoEditMessage(kRoom, r));
  EXPECT_EQ(1, u.client->Count("Group.SendEdit"));
  EditRequestRecord record;
  ASSERT_TRUE(u.messenger->member_as<EditMsgReqTracker>(M::EditMsgReqTracker)->Take(L"ed-1", record));
  EXPECT_EQ(kRoom, record.sessionId);
  EXPECT_EQ(mine, record.messageId);
  EXPECT_EQ(L"int main() {}", record.newText);
  ASSERT_EQ(1u, record.extensions.size());
  // The four separate values become an array counted from zero, so values[3] is v4.
  EXPECT_EQ(4, record.extensions[0].values[3]);
  EXPECT_EQ(L"t2", record.extensions[0].text2);
  EXPECT_EQ(std::vector<Jvt::CStringW>{kPeer}, record.atList);

  tqn_xmpp::EditMessageInfo info;
  // Filled from the request and the stored message together: the time of 1000 comes from the
  // message, while the file size becomes the text 42.
  ASSERT_TRUE(u.messenger->FillEditMessageInfo(kRoom, r, info));
  EXPECT_EQ(L"1000", info.messageTime);
  EXPECT_EQ(kRoom, info.peerJid);
  EXPECT_EQ(L"file-9", info.fileId);
  EXPECT_EQ(L"42", info.fileSize);
  // A size of zero means that no file goes along, and the file id is then left out even though the
  // request still names one.
  r.fileSize = 0;
  tqn_xmpp::EditMessageInfo noFile;
  ASSERT_TRUE(u.messenger->FillEditMessageInfo(kRoom, r, noFile));
  EXPECT_EQ(L"", noFile.fileId);
}

TEST_F(SendingSideTest, AnAddonCommandIsTrackedOnlyWhenSentWithAnId) {
  MessengerUser& u = Connected("addon");
  Jvt::CStringW requestId;
  u.client->messageIds = {L"ad-1"};
  EXPECT_EQ(1, u.messenger->DoSendAddonCommand(kPeer, L"run", L"bot@core.invalid", requestId, 0));
  EXPECT_EQ(L"ad-1", requestId);
  ASSERT_EQ(1u, Addons(u));
  // The entry is found by the request id and holds the command, the session and the robot, so a
  // later delivery result can be matched to what was asked.
  const StringTriple_s& key =
      u.messenger->member_as<AddonCommandMsgTracker>(M::AddonCommandMsgTracker)->Entries().at(L"ad-1");
  EXPECT_EQ(L"run", key.s[0]);
  EXPECT_EQ(kPeer, key.s[1]);
  EXPECT_EQ(L"bot@core.invalid", key.s[2]);
  ASSERT_EQ(1u, sent_.size());
  EXPECT_EQ("run", sent_[0].addonFirst);
  EXPECT_EQ("bot@core.invalid", sent_[0].addonRobot);
  // Sent without an id, and refused with one: neither is tracked.
  EXPECT_EQ(1, u.messenger->DoSendAddonCommand(kPeer, L"run", L"bot@core.invalid", requestId, 0));
  u.client->messageIds = {L"ad-2"};
  u.client->results["IM.Send"] = tqn_xmpp::kXmppFailed;
  EXPECT_EQ(0, u.messenger->DoSendAddonCommand(kPeer, L"run", L"bot@core.invalid", requestId, 0));
  // Still the one entry of ad-1. Without an id no result could be matched, and a refused send gets
  // no result, so neither is kept.
  EXPECT_EQ(1u, Addons(u));
}

// The add-on command handler, ticked by the heartbeat: a command without a delivery result
// after a minute is reported not sent (once) and leaves the tracker; one whose result came in
// time is reported with its result only; a result arriving after the give-up changes nothing.
TEST_F(SendingSideTest, AnAddonCommandWithoutADeliveryResultIsGivenUpAfterAMinute) {
  MessengerUser& u = Connected("addon-wait");
  Jvt::CStringW late, answered;
  // The ids are given out in order: the first command becomes ad-late and the second ad-answered.
  u.client->messageIds = {L"ad-late", L"ad-answered"};
  ASSERT_EQ(1, u.messenger->DoSendAddonCommand(kPeer, L"run", L"bot@core.invalid", late, 0));
  ASSERT_EQ(1, u.messenger->DoSendAddonCommand(kPeer, L"stop", L"bot@core.invalid", answered, 0));
  ASSERT_EQ(2u, Addons(u));
  clock_->advance_ms(30 * 1000);
  // 30 seconds after sending, well within the minute. The answered command is reported with 1 and
  // leaves the tracker at once.
  EXPECT_TRUE(u.messenger->OnAddonCommandSent(answered, 1));
  // 59 seconds have passed since both commands were sent, so this heartbeat must not give up the
  // waiting one yet.
  clock_->advance_ms(29 * 1000);
  u.messenger->HeartBeat();
  EXPECT_EQ(1u, Addons(u));
  EXPECT_EQ((std::vector<std::pair<Jvt::CStringW, int32_t>>{{answered, 1}}), u.ui.addonResults);
  // The full 60 seconds are reached and the heartbeat reports the waiting command with 0. The time
  // runs from the sending, not from the previous heartbeat.
  clock_->advance_ms(1000);
  u.messenger->HeartBeat();
  EXPECT_EQ(0u, Addons(u));
  EXPECT_EQ((std::vector<std::pair<Jvt::CStringW, int32_t>>{{answered, 1}, {late, 0}}), u.ui.addonResults);
  // The command has left the tracker, so the late result finds no entry and is answered with
  // false.
  EXPECT_FALSE(u.messenger->OnAddonCommandSent(late, 1));
  clock_->advance_ms(120 * 1000);
  u.messenger->HeartBeat();
  EXPECT_EQ(2u, u.ui.addonResults.size());
  // The handler's own list must be empty too; an entry left there could be reported again by a
  // later heartbeat.
  EXPECT_EQ(0u, u.messenger->OwnAddonCommandHandler().size());
}

TEST_F(SendingSideTest, AnAtEventSendsEachMentionOnceInTextOrder) {
  MessengerUser& u = Connected("at");
  const Jvt::CStringW mine = Stored(u, kRoom, u.jid);
  auto* message = dynamic_cast<COrvaMessage*>(Data(u)->FindMessage(kRoom, mine));
  ASSERT_NE(nullptr, message);
  // The duplicate and the order are deliberate: from c, b, c the record must hold b, c, with each
  // JID once and sorted by its text.
  message->SetAtList({L"c@core.invalid", kPeer, L"c@core.invalid"});
  tqn_xmpp::AtMessageInfo info;
  COrvaMessenger::MakeAtMessageInfo(message, info);
  EXPECT_EQ((std::vector<Jvt::CStringW>{kPeer, L"c@core.invalid"}), info.mentions);
  // The server time is kept as text in the message and goes into the record as a number.
  EXPECT_EQ(1000, info.time);
  EXPECT_EQ(kRoom, info.sessionId);
  u.client->messageIds = {L"at-1"};
  EXPECT_EQ(1, u.messenger->DoAtEvent(message));
  ASSERT_EQ(1u, sent_.size());
  EXPECT_EQ(2u, sent_[0].atMentions);
  EXPECT_EQ(U8(u.jid), sent_[0].atSender);

  // Not mine, no server time, no mentions, disconnected: nothing goes.
  tqn::test::log_capture log;
  // The stored message is changed in place and put right again after each step, so that one
  // condition at a time refuses the event.
  message->m_senderJid = kPeer;
  EXPECT_EQ(0, u.messenger->DoAtEvent(message));
  EXPECT_EQ(1u, log.count("INFO", "NOT sender , cannot send 'AtMessage'"));
  message->m_senderJid = u.jid;
  message->m_serverTime.Empty();
  EXPECT_EQ(0, u.messenger->DoAtEvent(message));
  message->m_serverTime = L"1000";
  u.client->connectionState = 0;
  EXPECT_EQ(0, u.messenger->DoAtEvent(message));
  EXPECT_EQ(1u, log.count("INFO", "[COrvaMessenger::DoAtEvent]Xmpp is NOT good"));
  // An empty list and a null message are ordinary cases without a mention to send, and both answer
  // 0.
  message->SetAtList({});
  EXPECT_EQ(0, u.messenger->DoAtEvent(message));
  EXPECT_EQ(0, u.messenger->DoAtEvent(nullptr));
  EXPECT_EQ(1u, sent_.size());
}

// ---- received actions

TEST(ActionSessionTest, TheSessionOfARevokeOrEditFollowsWhoActedAndWhatItNames) {
  // The rows follow this order: a named group is the session. Otherwise, when from is me, the
  // session is to; when from is another, it is to, unless that is empty or me, and then it is
  // from. Whether the action is mine is decided by the actor, not by from.
  const Jvt::CStringW me = L"me@h", peer = L"p@h", room = L"r@conference.h";
  const struct Row {
    const char* name;
    Jvt::CStringW from, actor, to, group;
    Jvt::CStringW session;
    bool mine;
  } rows[] = {
      {"from me in a group", me, me, peer, room, room, true},
      {"from me, one to one", peer, me, me, L"", peer, true},
      {"from me with my JID as from", me, me, peer, L"", peer, true},
      {"from me with my resource", me, L"ME@h/desk", peer, L"", peer, true},
      {"from another in a group", peer, peer, me, room, room, false},
      {"from another to a third", peer, peer, L"x@h", L"", L"x@h", false},
      {"from another to me", peer, peer, me, L"", peer, false},
      {"from another naming nothing", peer, peer, L"", L"", peer, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts as the opposite of the expected value, so a call that forgets to write the flag fails
    // in every row.
    bool mine = !row.mine;
    EXPECT_EQ(row.session, COrvaMessenger::ActionSessionOf(row.from, row.actor, row.to, row.group, me, mine));
    EXPECT_EQ(row.mine, mine);
  }
}

class ReceivedActionsTest : public SendingSideTest {
 protected:
  // A revoke from the actor (its from text too) of the message in the session.
  static tqn_xmpp::RevokeMessageInfo Revoke(const Jvt::CStringW& actor, const Jvt::CStringW& session,
                                            const Jvt::CStringW& messageId, const Jvt::CStringW& to) {
    // The actor is written both as the sender and as the peer. The group id is set for a group
    // only, since a group id takes precedence when the session is worked out. The message time
    // equals the default server time in Stored.
    tqn_xmpp::RevokeMessageInfo r;
    r.peerJid = actor;
    r.sender = actor;
    r.to = to;
    if (COrvaGroup::IsGroupJid(session)) r.groupId = session;
    r.messageId = messageId;
    r.messageTime = L"1000";
    r.actionTime = L"2000";
    r.requestMessageId = L"req-1";
    return r;
  }
  static tqn_xmpp::EditMessageInfo EditPart(const Jvt::CStringW& actor, const Jvt::CStringW& session,
                                            const Jvt::CStringW& messageId, const Jvt::CStringW& to,
                                            const wchar_t* body, const wchar_t* editTime) {
    // Shaped like the revoke, but with the edit time left to the caller, because the order of
    // edits depends on it.
    tqn_xmpp::EditMessageInfo e;
    e.peerJid = actor;
    e.sender = actor;
    e.to = to;
    if (COrvaGroup::IsGroupJid(session)) e.groupId = session;
    e.messageId = messageId;
    e.messageTime = L"1000";
    e.newBody = body;
    e.editTime = editTime;
    return e;
  }
  static COrvaMessage* Find(MessengerUser& u, const Jvt::CStringW& session, const Jvt::CStringW& id) {
    // Looks in memory only. A message that was dropped from the cache but still has its row in the
    // database is not found here.
    return dynamic_cast<COrvaMessage*>(Data(u)->FindMessage(session, id));
  }
  static tqn_xmpp::AtMessageInfo At(const Jvt::CStringW& session, const Jvt::CStringW& id,
                                    std::vector<Jvt::CStringW> mentions) {
    // The sender is the peer by default, as a mention of my own would not be recorded.
    tqn_xmpp::AtMessageInfo a;
    a.sessionId = session;
    a.messageId = id;
    a.senderJid = kPeer;
    a.time = 5000;
    a.mentions = std::move(mentions);
    return a;
  }
  static bool HasAtEvent(MessengerUser& u, const Jvt::CStringW& session, const Jvt::CStringW& id) {
    // A session may be absent, or present without a container. Both count as having no event.
    COrvaChatSession* s = Data(u)->FindChatSessionByID(session);
    return s != nullptr && s->GetAtEventContainer() != nullptr && s->GetAtEventContainer()->HasAtEvent(id);
  }
};

TEST_F(ReceivedActionsTest, ARevokeInMemoryRemovesTheMessageItsMarkAndAtEventAndTellsTheUI) {
  MessengerUser& u = Connected("revoke_mem");
  const Jvt::CStringW id = Stored(u, kRoom, kPeer);
  // The mention is recorded first, so the revoke has an event to withdraw along with the message.
  ASSERT_EQ(1, u.messenger->OnAtMessageRequest(At(kRoom, id, {u.jid})));
  ASSERT_TRUE(HasAtEvent(u, kRoom, id));
  EXPECT_EQ(301, u.messenger->OnRevokeMessageRequest(nullptr, 0, 0));
  tqn_xmpp::RevokeMessageInfo absent;
  // A record without content gets the same code as a null pointer; neither touches any data.
  EXPECT_EQ(301, u.messenger->OnRevokeMessageRequest(&absent, 0, 0));

  // Taken just before the revoke, so that the check below counts the notices of this revoke alone.
  const int revokes = u.ui.count("Indicate_RevokeMessageResult");
  const tqn_xmpp::RevokeMessageInfo r = Revoke(kPeer, kRoom, id, kRoom);
  EXPECT_EQ(0, u.messenger->OnRevokeMessageRequest(&r, 0, 0));
  EXPECT_EQ(nullptr, Data(u)->FindSessionMessage(kRoom, id)) << "gone from the cache and the database";
  EXPECT_FALSE(HasAtEvent(u, kRoom, id));
  EXPECT_EQ(revokes + 1, u.ui.count("Indicate_RevokeMessageResult"));
  EXPECT_GE(u.ui.count("NotifyAtEventsChanged"), 2) << "recorded, then withdrawn";
}

// A live revoke of an unread message takes it off the session's unread count; an offline or
// business-partner one does not (the count those roads bring already leaves it out).
TEST_F(ReceivedActionsTest, OnlyALiveRevokeTakesAnUnreadMessageOffTheUnreadCount) {
  const struct {
    int32_t offline, businessPartner;
    int32_t unreadAfter;
  } rows[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "offline " << row.offline << " business partner " << row.businessPartner);
    // A new user for each row, since the revoke and the unread count would otherwise carry over
    // into the next one.
    MessengerUser& u = Connected("revoke_unread" + std::to_string(n++));
    const Jvt::CStringW id = Stored(u, kPeer, kPeer);
    COrvaMessage* m = Find(u, kPeer, id);
    ASSERT_NE(nullptr, m);
    m->m_isReaded = 0;
    COrvaChatSession* session = Data(u)->FindChatSessionByID(kPeer);
    ASSERT_NE(nullptr, session);
    // The session starts with one unread message, the one that is about to be revoked.
    session->InitUnreadCount(1);
    const tqn_xmpp::RevokeMessageInfo r = Revoke(kPeer, kPeer, id, u.jid);
    EXPECT_EQ(0, u.messenger->OnRevokeMessageRequest(&r, row.offline, row.businessPartner));
    // The message goes in all three cases. The offline and business-partner flags affect the count
    // and not the removal.
    EXPECT_EQ(nullptr, Data(u)->FindSessionMessage(kPeer, id));
    EXPECT_EQ(row.unreadAfter, session->GetUnreadMessageCount());
  }
}

TEST_F(ReceivedActionsTest, ARevokeOfAMessageNotInMemoryGoesToTheSessionWithoutANotice) {
  MessengerUser& u = Connected("revoke_db");
  const Jvt::CStringW id = Stored(u, kPeer, kPeer);
  // Out of the cache, the row stays.
  Data(u)->RemoveMessageFromCache(kPeer, id);
  ASSERT_EQ(nullptr, Data(u)->FindMessage(kPeer, id));
  const tqn_xmpp::RevokeMessageInfo r = Revoke(kPeer, kPeer, id, u.jid);
  const int changed = u.ui.count("NotifySessionMessagesChanged");
  EXPECT_EQ(0, u.messenger->OnRevokeMessageRequest(&r, 1, 0));
  // The session is told to refresh, but no revoke result is shown, because there was no message in
  // memory to report about.
  EXPECT_EQ(changed + 1, u.ui.count("NotifySessionMessagesChanged"));
  EXPECT_EQ(0, u.ui.count("Indicate_RevokeMessageResult"));
  EXPECT_EQ(nullptr, Data(u)->FindSessionMessage(kPeer, id));

  // A target found nowhere goes the same way: there is nothing to delete.
  tqn_xmpp::RevokeMessageInfo unknown = Revoke(L"x@core.invalid", kPeer, L"never-1", u.jid);
  // The peer names the session and the sender names another person. With no message to compare him
  // with, the answer is 0 and not the 1 of a refusal.
  unknown.peerJid = kPeer;
  EXPECT_EQ(0, u.messenger->OnRevokeMessageRequest(&unknown, 0, 0));
  EXPECT_EQ(changed + 2, u.ui.count("NotifySessionMessagesChanged"));
}

// Who may revoke or edit whose message: only its sender, and for a revoke in a group also the
// group's owner and administrators.
TEST_F(ReceivedActionsTest, OnlyTheSenderOrAGroupsOwnerOrAdminChangesAMessage) {
  MessengerUser& u = Connected("authority");
  // Written with a capital letter while the rows use small ones, so the owner is recognised only
  // if JIDs are compared without regard to case.
  group_->SetOwnerJID(L"Owner@core.invalid");
  group_->SetAdmins({L"admin@core.invalid"});
  // An empty sender stands for me, whose JID depends on the user made above. A result of 1 is a
  // refusal, and the message must then be unchanged.
  const struct Row {
    const char* name;
    bool revoke;
    Jvt::CStringW session, sender, actor;
    int32_t result;
    bool changed;
  } rows[] = {
      {"revoke by the sender", true, kPeer, kPeer, kPeer, 0, true},
      {"revoke by the sender, other case", true, kPeer, kPeer, L"B@Core.Invalid", 0, true},
      {"revoke by a third one to one", true, kPeer, kPeer, L"c@core.invalid", 1, false},
      {"revoke of my message by the peer", true, kPeer, L"", kPeer, 1, false},
      {"revoke in a group by a member", true, kRoom, kPeer, L"c@core.invalid", 1, false},
      {"revoke in a group by the owner", true, kRoom, kPeer, L"owner@core.invalid", 0, true},
      {"revoke in a group by an admin", true, kRoom, kPeer, L"admin@core.invalid", 0, true},
      {"edit by the sender", false, kRoom, kPeer, kPeer, 0, true},
      {"edit in a group by the owner", false, kRoom, kPeer, L"owner@core.invalid", 1, false},
      {"edit in a group by an admin", false, kRoom, kPeer, L"admin@core.invalid", 1, false},
      {"edit one to one by a third", false, kPeer, kPeer, L"c@core.invalid", 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Jvt::CStringW sender = row.sender.IsEmpty() ? u.jid : row.sender;
    // Every row stores its own message, so a revoke that succeeded does not take the next row's
    // message away.
    const Jvt::CStringW id = Stored(u, row.session, sender);
    const Jvt::CStringW to = COrvaGroup::IsGroupJid(row.session) ? row.session : u.jid;
    tqn::test::log_capture log;
    if (row.revoke) {
      tqn_xmpp::RevokeMessageInfo r = Revoke(row.actor, row.session, id, to);
      // In a one-to-one session the session is the actor's own: name the message's session.
      r.peerJid = row.session;
      EXPECT_EQ(row.result, u.messenger->OnRevokeMessageRequest(&r, 0, 0));
    } else {
      tqn_xmpp::EditMessageInfo e = EditPart(row.actor, row.session, id, to, L"rewritten", L"3000");
      // As for the revoke, the peer is set to the message's session. Otherwise a third person's
      // edit would be looked for in his own session and miss the message.
      e.peerJid = row.session;
      EXPECT_EQ(row.result, u.messenger->OnEditMessageRequest(&e));
    }
    COrvaMessage* after = Find(u, row.session, id);
    if (row.revoke) {
      EXPECT_EQ(row.changed, after == nullptr);
    } else {
      ASSERT_NE(nullptr, after);
      // A revoke shows its effect by the message's absence, an edit by the new body; a refused
      // edit leaves the text that Stored wrote.
      EXPECT_EQ(row.changed ? L"rewritten" : L"text", after->m_body);
    }
    // A refusal leaves exactly one warning and an allowed change none, so refusals can be traced
    // from the log.
    EXPECT_EQ(row.changed ? 0u : 1u, log.count("WARNING", "may not change msg id: "));
  }
}

TEST_F(ReceivedActionsTest, EditsApplyByTheirTimeAndSameTimeOnlyWithAnotherFile) {
  MessengerUser& u = Connected("edits");
  const Jvt::CStringW id = Stored(u, kPeer, kPeer);
  tqn_xmpp::EditMessageInfo newer = EditPart(kPeer, kPeer, id, u.jid, L"at 200", L"200");
  EXPECT_EQ(0, u.messenger->OnEditMessageRequest(&newer));
  tqn_xmpp::EditMessageInfo older = EditPart(kPeer, kPeer, id, u.jid, L"at 100", L"100");
  // The older edit arrives late and is ignored, yet it is answered with 0: it was handled properly
  // and is no failure.
  EXPECT_EQ(0, u.messenger->OnEditMessageRequest(&older));
  COrvaMessage* m = Find(u, kPeer, id);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(L"at 200", m->m_body);
  EXPECT_EQ(200, m->GetEditTime());
  // One notice for two edits, because the ignored one must not make the UI redraw.
  EXPECT_EQ(1, u.ui.count("Indicate_EditMessageResult"));
  // The same time again without a file changes nothing.
  tqn_xmpp::EditMessageInfo again = EditPart(kPeer, kPeer, id, u.jid, L"again", L"200");
  EXPECT_EQ(0, u.messenger->OnEditMessageRequest(&again));
  // An equal edit time is let through for a changed file only, and this edit names none.
  EXPECT_EQ(L"at 200", m->m_body);
  tqn_xmpp::EditMessageInfo absent;
  EXPECT_EQ(301, u.messenger->OnEditMessageRequest(&absent));
}

TEST_F(ReceivedActionsTest, MentionsAreRecordedForMeOnlyFromOthersAndHeldBackWithoutASession) {
  MessengerUser& u = Connected("mentions");
  const Jvt::CStringW id = Stored(u, kRoom, kPeer);
  // A mention of everybody is written as the room's own JID with the suffix .atall. The same
  // suffix on another room's JID says nothing about this room.
  EXPECT_TRUE(u.messenger->HasAtMeOrAtAll(kRoom, {Jvt::CStringW(kRoom) + L".atall"}));
  EXPECT_FALSE(u.messenger->HasAtMeOrAtAll(kRoom, {L"other@conference.core.invalid.atall"}));
  EXPECT_FALSE(u.messenger->HasAtMeOrAtAll(kRoom, {}));

  tqn_xmpp::AtMessageInfo mine = At(kRoom, id, {u.jid});
  // The list names me, so my being the sender is the one thing that keeps this mention from being
  // recorded.
  mine.senderJid = u.jid;
  EXPECT_EQ(0, u.messenger->OnAtMessageRequest(mine)) << "my own mention from another device";
  EXPECT_EQ(0, u.messenger->OnAtMessageRequest(At(kRoom, id, {L"c@core.invalid"})));
  EXPECT_FALSE(HasAtEvent(u, kRoom, id));
  // The answer is 1 when an event was recorded; the two calls before it answered 0.
  EXPECT_EQ(1, u.messenger->OnAtMessageRequest(At(kRoom, id, {Jvt::CStringW(kRoom) + L".atall"})));
  EXPECT_TRUE(HasAtEvent(u, kRoom, id));

  // An edit that keeps the mention leaves the event; one that drops it removes it.
  EXPECT_EQ(0, u.messenger->OnEditAtMsg(kRoom, id, {u.jid}));
  EXPECT_TRUE(HasAtEvent(u, kRoom, id));
  // Here 1 means that the event was removed, while the edit that kept the mention answered 0.
  EXPECT_EQ(1, u.messenger->OnEditAtMsg(kRoom, id, {L"c@core.invalid"}));
  EXPECT_FALSE(HasAtEvent(u, kRoom, id));

  // No session yet: held back, and a revoke withdraws the held event.
  const Jvt::CStringW later = L"later@conference.core.invalid";
  // The 0 says that nothing was recorded in a session. The event is held under the session's JID
  // instead, until a session can take it.
  EXPECT_EQ(0, u.messenger->OnAtMessageRequest(At(later, L"m-9", {u.jid})));
  ASSERT_EQ(1u, u.messenger->PendingAtEvents().count(later));
  EXPECT_EQ(1, u.messenger->OnRevokeAtMsg(later, L"m-9"));
  // The session's entry goes along with its last held event, so no empty list stays behind.
  EXPECT_EQ(0u, u.messenger->PendingAtEvents().count(later));
}

TEST_F(ReceivedActionsTest, AnEditWithTheSameTimeAppliesOnlyAnotherFileAndTellsTheFileAction) {
  MessengerUser& u = Connected("edit_file");
  const Jvt::CStringW id = Stored(u, kPeer, kPeer, MessageType_CodeSnippet);
  COrvaMessage* m = Find(u, kPeer, id);
  ASSERT_NE(nullptr, m);
  auto* file = new COrvaCodeSnippetFile(kPeer);
  file->SetWebFileId(L"wf-1");
  file->SetFileSize(10);
  file->SetFileName(L"a.cpp");
  file->SetMessageId(id);
  file->SetSessionId(kPeer);
  // The messenger data owns the file.
  ASSERT_TRUE(Data(u)->SaveFile(file));
  // The message gets a pointer to the file that the messenger data owns after SaveFile, so nothing
  // here deletes it.
  m->SetFile(file);
  // The starting point for the rows: an edit time of 299 is older and 300 is equal.
  m->m_editTime = 300;

  // The rows build on each other. The fourth leaves the file wf-2 with size 20, so the fifth
  // differs from it by size alone. In the second row 4294967306 is 4294967296 + 10, whose low 32
  // bits are 10, so the size counts as unchanged.
  const struct Row {
    const char* name;
    const wchar_t *fileId, *fileSize, *editTime;
    bool applied;
  } rows[] = {
      {"same time, same file", L"wf-1", L"10", L"300", false},
      {"same size in its low 32 bits", L"wf-1", L"4294967306", L"300", false},
      {"older, another file", L"wf-2", L"20", L"299", false},
      {"same time, another file", L"wf-2", L"20", L"300", true},
      {"same time, another size", L"wf-2", L"21", L"300", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Read again in each row, because the applied rows raise the count for those after them.
    const int fileActions = u.ui.count("NotifyFileAction");
    tqn_xmpp::EditMessageInfo e = EditPart(kPeer, kPeer, id, u.jid, L"int x;", row.editTime);
    e.fileId = row.fileId;
    e.fileSize = row.fileSize;
    // An ignored edit is answered with 0 as well. Whether it was applied shows in the notice, the
    // body and the file.
    EXPECT_EQ(0, u.messenger->OnEditMessageRequest(&e));
    EXPECT_EQ(row.applied ? fileActions + 1 : fileActions, u.ui.count("NotifyFileAction"));
    if (row.applied) {
      EXPECT_EQ(L"int x;", m->m_body);
      EXPECT_EQ(row.fileId, file->GetWebFileId());
      // The file gets a new id and its state is set to 0, so the state reached with the earlier
      // content is not carried over.
      EXPECT_EQ(0, file->GetState());
    }
  }
  EXPECT_EQ(0, u.ui.count("Indicate_EditMessageResult")) << "a file edit is told as a file action";
}

TEST_F(ReceivedActionsTest, AnEditWhoseStoreFailsAnswersOneAndTellsNobody) {
  MessengerUser& u = Connected("edit_store");
  const Jvt::CStringW id = Stored(u, kPeer, kPeer);
  orva_data::IOrvaMessengerDB* real = Data(u)->GetMsgDB();
  // Wraps the real database, so everything but the call named below keeps working.
  testing::FailingMessengerDB failing(real);
  failing.FailCall("UpdateMessage");
  Data(u)->BindMsgDB(failing.db());
  tqn_xmpp::EditMessageInfo e = EditPart(kPeer, kPeer, id, u.jid, L"lost", L"500");
  EXPECT_EQ(1, u.messenger->OnEditMessageRequest(&e));
  // The real database is bound again before the wrapper goes out of scope, so that the messenger
  // data is not left with a pointer to it.
  Data(u)->BindMsgDB(real);
  // One failed call shows that the store was reached and was not tried a second time.
  EXPECT_EQ(1, failing.Failed());
  EXPECT_EQ(0, u.ui.count("Indicate_EditMessageResult"));
  EXPECT_EQ(0, u.ui.count("NotifyFileAction"));
}

// The application's invitation text goes to the session as a plain text (a group's through the
// group manager); without an item or a session nothing is sent.
TEST_F(SendingSideTest, AnInvitationTextGoesToTheSessionAsAPlainText) {
  MessengerUser& u = Connected("invitetext");
  outside::websvc::InvitationItem item;
  item.SetInvitationText(L"Join my meeting: 77");
  // One id for each of the two sends. The first is also the key under which the stored message is
  // looked up below.
  u.client->messageIds = {L"inv-1", L"inv-2"};
  EXPECT_TRUE(u.messenger->SendInvitationText(&item, kPeer));
  EXPECT_TRUE(u.messenger->SendInvitationText(&item, kRoom));
  ASSERT_EQ(2u, sent_.size());
  EXPECT_EQ("IM", sent_[0].manager);
  EXPECT_EQ("Group", sent_[1].manager);
  for (const Sent& s : sent_) EXPECT_EQ("Join my meeting: 77", s.body);
  EXPECT_EQ(U8(kPeer), sent_[0].to);
  // The text is kept as an ordinary message of the session, under the id that the client gave it.
  IOrvaMessage* stored = Data(u)->FindMessage(kPeer, L"inv-1");
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(MessageType_Text, stored->GetMessageType());
  EXPECT_FALSE(u.messenger->SendInvitationText(nullptr, kPeer));
  EXPECT_FALSE(u.messenger->SendInvitationText(&item, L""));
  EXPECT_EQ(2u, sent_.size());
}

// ---- call actions

class CallUI final : public testing::RecordingMessengerUI {
 public:
  void Indicate_CallActionResponded(const CallActionIndication_s& action) override {
    // The action is kept whole for the checks on its fields, and then passed to the base class so
    // that its list of calls stays complete.
    responded.push_back(action);
    RecordingMessengerUI::Indicate_CallActionResponded(action);
  }
  void Indicate_OutGoingCallAction(const CallActionIndication_s& action) override {
    outgoing.push_back(action);
    RecordingMessengerUI::Indicate_OutGoingCallAction(action);
  }
  std::vector<CallActionIndication_s> responded, outgoing;
};

class CallActionsTest : public ActionsTest {
 protected:
  MessengerUser& Calling(const std::string& name) {
    MessengerUser& u = AddUser(name);
    // Handed over before Start, while the UI is set on the finished messenger afterwards.
    u.notificationMgr = &notifications_;
    u.util.firstName = L"Ann";
    u.Start();
    u.messenger->SetMsgUI(&ui_);
    u.client->connectionState = 1;
    // Keeps only the call part of each record, without saying which manager sent it. sent_ is not
    // filled here, because this callback replaces the one in Started.
    u.client->onSend = [this](const tqn_xmpp::XmppMessageData& msg, bool) {
      sentCalls_.push_back(msg.callInvite);
    };
    return u;
  }
  // A call body of the meeting with the schedule option.
  static Jvt::CStringA Body(int64_t meetingNumber, int64_t option = 0) {
    // The meeting travels as a packed text inside the call record. Building it with the real
    // packing code lets the parser be tested against what is actually sent.
    COrvaNSDataBody body;
    body.meetingNumber = meetingNumber;
    body.scheduleOption = option;
    Jvt::CStringA text;
    EXPECT_NE(0, body.FlatternToBodyString(&text));
    return text;
  }
  static tqn_xmpp::CallInviteInfo Call(int32_t action, int64_t meetingNumber) {
    tqn_xmpp::CallInviteInfo c;
    c.action = action;
    c.rawText = Body(meetingNumber);
    c.caption = "Video meeting with Ann";
    c.myDeviceId = L"dev-1";
    return c;
  }
  // A received call action record from the sender.
  static void Received(tqn_xmpp::XmppMessageData& m, const Jvt::CStringW& from, int32_t action, int64_t meetingNumber,
                       const wchar_t* id = L"call-1") {
    // Fills a record owned by the caller. The server time is in milliseconds, and the raw text
    // inside the call is a complete body, so the receiving side can parse it.
    m.type = 1;
    m.from = from;
    m.messageId = id;
    m.serverTime = L"1700000000000";
    m.senderName = L"Bee";
    m.callInvite = Call(action, meetingNumber);
  }
  static CallActionTracker* Tracker(MessengerUser& u) {
    return u.messenger->member_as<CallActionTracker>(M::CallActionTracker);
  }

  testing::ChannelListenerNotificationMgr notifications_;
  CallUI ui_;
  std::vector<tqn_xmpp::CallInviteInfo> sentCalls_;
};

TEST_F(CallActionsTest, TheCallBodyGivesTheMeetingAndTheVideoFlag) {
  int64_t number = 0;
  int32_t video = 0;
  ASSERT_TRUE(COrvaMessenger::ParseCallBody(Body(123), number, video));
  EXPECT_EQ(123, number);
  // With no schedule option the call counts as video. Either of the bits 0x4000 and 0x8000 is
  // enough to turn the flag to 0.
  EXPECT_EQ(1, video);
  for (int64_t option : {0x4000, 0x8000}) {
    ASSERT_TRUE(COrvaMessenger::ParseCallBody(Body(5, option), number, video));
    EXPECT_EQ(0, video) << option;
  }
  EXPECT_FALSE(COrvaMessenger::ParseCallBody(Jvt::CStringA("not a body"), number, video));
}

TEST_F(CallActionsTest, ASentInvitationIsTrackedAndTheMeetingStartSessionIndicatesOnlyOnce) {
  MessengerUser& u = Calling("send_call");
  Jvt::CStringW id;
  // The body parses, but it names meeting 0, which is no meeting; the second attempt has a body
  // that does not parse at all.
  tqn_xmpp::CallInviteInfo bad = Call(1, 0);
  EXPECT_EQ(0, u.messenger->SendCallAction(bad, kPeer, id));
  bad.rawText = "garbage";
  EXPECT_EQ(0, u.messenger->SendCallAction(bad, kPeer, id));
  EXPECT_TRUE(sentCalls_.empty());

  // Remembers the chat from which a meeting was started. The next invitation into it is the one to
  // be shown as an outgoing call.
  u.messenger->SetMeetingStartSession(kPeer);
  u.client->messageIds = {L"inv-1"};
  EXPECT_EQ(1, u.messenger->SendCallAction(Call(1, 77), kPeer, id));
  EXPECT_EQ(L"inv-1", id);
  std::list<InviteInfoEntry> invites;
  // Invitations are kept by meeting number, so everyone who was invited can be found again when
  // the meeting is left.
  ASSERT_TRUE(Tracker(u)->GetInviteInfoList(77, invites));
  EXPECT_EQ(1u, invites.size());
  ASSERT_EQ(1u, ui_.outgoing.size());
  EXPECT_EQ(55, ui_.outgoing[0].state);
  EXPECT_EQ(77, ui_.outgoing[0].meetingNumber);
  EXPECT_EQ(kPeer, ui_.outgoing[0].receiverJid);
  // Emptied by the first invitation, so the second one below is sent without another indication.
  EXPECT_EQ(L"", u.messenger->MeetingStartSession());
  EXPECT_EQ(1, u.messenger->SendCallAction(Call(1, 77), kPeer, id));
  EXPECT_EQ(1u, ui_.outgoing.size()) << "only the first invitation after a start";

  // Cleared also after a send that failed.
  u.messenger->SetMeetingStartSession(kPeer);
  u.client->results["IM.Send"] = tqn_xmpp::kXmppFailed;
  EXPECT_EQ(0, u.messenger->SendCallAction(Call(1, 78), kPeer, id));
  // If the failed send left the session set, a later and unrelated invitation would be shown as
  // the started call.
  EXPECT_EQ(L"", u.messenger->MeetingStartSession());
}

// A meeting started from a buddy's chat: the first invitation sent into that chat afterwards
// gives the outgoing-call indication, once.
TEST_F(CallActionsTest, AMeetingStartedFromAChatIndicatesTheNextInvitationThereOnce) {
  MessengerUser& u = Calling("meeting_call");
  BuddyInfo_s peer;
  peer.jid = kPeer;
  peer.firstName = L"Bee";
  ASSERT_NE(nullptr, u.messenger->member_as<COrvaMessengerData>(M::MessengerData)->AddOrUpdateBuddy(peer, 0, 0, 0));
  // StartMeeting answers 0 on success here and remembers the chat by itself, where the test before
  // this one set it by hand.
  ASSERT_EQ(0, u.messenger->StartMeeting(L"", kPeer, 77, 1));
  EXPECT_EQ(kPeer, u.messenger->MeetingStartSession());
  Jvt::CStringW id;
  u.client->messageIds = {L"inv-1", L"inv-2"};
  EXPECT_EQ(1, u.messenger->SendCallAction(Call(1, 77), kPeer, id));
  EXPECT_EQ(1, u.messenger->SendCallAction(Call(1, 77), kPeer, id));
  // Both invitations were sent, but the remembered chat was used up by the first.
  ASSERT_EQ(1u, ui_.outgoing.size());
  EXPECT_EQ(kPeer, ui_.outgoing[0].receiverJid);
}

TEST_F(CallActionsTest, AnInvitationRingsWithItsGroupAndMyOwnEchoIsDropped) {
  MessengerUser& u = Calling("ring");
  tqn_xmpp::XmppMessageData one;
  // The sender comes with a resource, and the listener is expected to get the bare JID.
  Received(one, L"b@core.invalid/phone", 1, 90);
  EXPECT_EQ(1, u.messenger->CallActionReceived(kPeer, one));
  tqn_xmpp::XmppMessageData group;
  Received(group, L"b@core.invalid/phone", 1, 91, L"call-2");
  group.callInvite.groupName = L"Room";
  group.callInvite.groupMemberCount = 3;
  EXPECT_EQ(1, u.messenger->CallActionReceived(kRoom, group));
  // The last field is the group and shows "-" for a one-to-one call. The person who rings is the
  // sender in both cases, never the room.
  EXPECT_EQ((std::vector<std::string>{"OnInviteReceived(b@core.invalid,dev-1,-)",
                                      "OnInviteReceived(b@core.invalid,dev-1," + U8(kRoom) + ")"}),
            notifications_.listener.calls);
  EXPECT_NE(nullptr, Tracker(u)->Find(90));

  // My own invitation from another device, and anything from this very device: no ring.
  u.wrapper()->TakePendingMessageInfo(L"mine-1");
  u.client->messageIds = {L"mine-1"};
  Jvt::CStringW id;
  ASSERT_EQ(1, u.messenger->SendCallAction(Call(1, 92), kPeer, id));
  ASSERT_EQ(1u, u.wrapper()->pendingMessages().count(L"mine-1"));
  tqn_xmpp::XmppMessageData echo;
  // The echo has the id of an invitation that is still pending here, which is how it is recognised
  // as mine.
  Received(echo, u.jid + L"/other", 1, 92, L"mine-1");
  EXPECT_EQ(0, u.messenger->CallActionReceived(kPeer, echo));
  // The echo uses up the pending entry as well, so nothing goes on waiting under that id.
  EXPECT_EQ(0u, u.wrapper()->pendingMessages().count(L"mine-1"));
  EXPECT_EQ(2, notifications_.listener.Count("OnInviteReceived"));
}

TEST_F(CallActionsTest, AnAnswerOnMyOtherDeviceAndCancelsStopTheRinging) {
  MessengerUser& u = Calling("answers");
  tqn_xmpp::XmppMessageData invite;
  Received(invite, L"b@core.invalid", 1, 100);
  ASSERT_EQ(1, u.messenger->CallActionReceived(kPeer, invite));
  ASSERT_NE(nullptr, Tracker(u)->Find(100));
  // Accepted on my other device: the meeting is forgotten here, a later invitation is new.
  tqn_xmpp::XmppMessageData accept;
  Received(accept, u.jid + L"/phone", 2, 100, L"acc-1");
  accept.resource = L"phone";
  // The sender is my own JID with another resource. The listener hears of the acceptance, so the
  // ringing here can stop.
  EXPECT_EQ(1, u.messenger->CallActionReceived(kPeer, accept));
  EXPECT_EQ(1, notifications_.listener.Count("OnAcceptReceived"));
  EXPECT_EQ(nullptr, Tracker(u)->Find(100));
  // The same record rings again, because the acceptance removed the meeting from the tracker along
  // with its history.
  ASSERT_EQ(1, u.messenger->CallActionReceived(kPeer, invite));
  EXPECT_NE(nullptr, Tracker(u)->Find(100));

  // A cancel for a meeting nobody tracks: one stop-ringing indication with empty texts.
  tqn_xmpp::XmppMessageData cancel;
  Received(cancel, L"b@core.invalid", 4, 200, L"cancel-1");
  // There is no invitation to take the caller and the session from, so both are empty; the meeting
  // number comes from the cancel itself.
  EXPECT_EQ(1, u.messenger->CallActionReceived(kPeer, cancel));
  ASSERT_EQ(1u, ui_.responded.size());
  EXPECT_EQ(54, ui_.responded[0].state);
  EXPECT_EQ(200, ui_.responded[0].meetingNumber);
  EXPECT_EQ(L"", ui_.responded[0].callerJid);
  EXPECT_EQ(L"", ui_.responded[0].sessionId);

  // Missed, then declined here: 50.
  u.messenger->NotifyMissedCall(100);
  Jvt::CStringW id;
  // Action 3 declines a call that was already marked as missed. The caller in the indication comes
  // from the tracked invitation, as the outgoing record does not name him.
  EXPECT_EQ(1, u.messenger->SendCallAction(Call(3, 100), kPeer, id));
  ASSERT_EQ(2u, ui_.responded.size());
  EXPECT_EQ(50, ui_.responded[1].state);
  EXPECT_EQ(L"b@core.invalid", ui_.responded[1].callerJid);
}

TEST_F(CallActionsTest, HistoryAndOfflineInvitationsShowUnansweredUnlessStored) {
  MessengerUser& u = Calling("history");
  tqn_xmpp::XmppMessageData m;
  Received(m, L"b@core.invalid", 1, 300, L"hist-1");
  EXPECT_EQ(1, u.messenger->HistoryCallActionReceived(kPeer, m));
  ASSERT_EQ(1u, ui_.responded.size());
  // State 53 shows the call as unanswered. The time is the invitation's server time as a number,
  // so the call is listed when it was made and not when the history was loaded.
  EXPECT_EQ(53, ui_.responded[0].state);
  EXPECT_EQ(1700000000000, ui_.responded[0].serverTime);
  m.offline = 1;
  // A fresh id, so that this invitation is not taken for the one just shown.
  m.messageId = L"off-1";
  EXPECT_EQ(1, u.messenger->CallActionReceived(kPeer, m));
  EXPECT_EQ(2u, ui_.responded.size());
  EXPECT_EQ(0, notifications_.listener.Count("OnInviteReceived")) << "an offline invitation does not ring";

  // Already stored: nothing.
  BuddyInfo_s buddy;
  // The buddy gives the stored message a session to belong to.
  buddy.jid = kPeer;
  ASSERT_NE(nullptr, Data(u)->AddOrUpdateBuddy(buddy, 0, 0, 0));
  int32_t created = 0, isGroup = 0, changed = 0;
  COrvaMessage* stored = Data(u)->MakeMessage(created, kPeer, isGroup);
  ASSERT_NE(nullptr, stored);
  stored->m_senderJid = kPeer;
  stored->m_messageTime = Jvt::Time::Now();
  const Jvt::CStringW storedId = stored->GetMessageID();
  ASSERT_TRUE(Data(u)->AddMessage(stored, changed, 1));
  m.messageId = storedId;
  // The 0 tells the caller that nothing was done: the message is already in the session, and
  // showing the call again would double it.
  EXPECT_EQ(0, u.messenger->HistoryCallActionReceived(kPeer, m));
  EXPECT_EQ(2u, ui_.responded.size());
  // Not an invitation, or my own: used, nothing shown.
  Received(m, u.jid, 1, 301, L"hist-2");
  // Answered with 1 although nothing is shown: the record was recognised and needs no further
  // handling.
  EXPECT_EQ(1, u.messenger->HistoryCallActionReceived(kPeer, m));
  EXPECT_EQ(2u, ui_.responded.size());
}

TEST_F(CallActionsTest, LeavingSoonAfterInvitingCancelsTheInvitationsAndLaterDoesNot) {
  MessengerUser& u = Calling("leave");
  Jvt::CStringW id;
  ASSERT_EQ(1, u.messenger->SendCallAction(Call(1, 400), kPeer, id));
  // The second invitee gets an invitation to the same meeting, so leaving has to cancel both and
  // not just the latest.
  ASSERT_EQ(1, u.messenger->SendCallAction(Call(1, 400), L"c@core.invalid", id));
  clock_->advance_ms(30 * 1000);
  // Drops the recorded invitations, so that what follows can only be cancels.
  sentCalls_.clear();
  u.messenger->NotifyLeaveMeeting(400);
  ASSERT_EQ(2u, sentCalls_.size());
  for (const tqn_xmpp::CallInviteInfo& cancel : sentCalls_) {
    EXPECT_EQ(4, cancel.action);
    // A cancel carries no caption. The meeting is named in the body, whose command must agree with
    // the action of 4.
    EXPECT_TRUE(cancel.caption.IsEmpty());
    COrvaNSDataBody body;
    ASSERT_NE(0, body.ParseFromBodyString(cancel.rawText));
    EXPECT_EQ(4, body.command);
    EXPECT_EQ(400, body.meetingNumber);
  }
  EXPECT_EQ(1, notifications_.listener.Count("OnLeaveMeeting"));

  ASSERT_EQ(1, u.messenger->SendCallAction(Call(1, 401), kPeer, id));
  // 90 seconds after inviting, leaving sends no cancel, while 30 seconds still did. The two cases
  // leave open where exactly between them the limit lies.
  clock_->advance_ms(90 * 1000);
  sentCalls_.clear();
  u.messenger->NotifyLeaveMeeting(401);
  EXPECT_TRUE(sentCalls_.empty());
}

}  // namespace
}  // namespace actions_test
}  // namespace ns_orva_messager
