// The wrapper's road of business-partner messages over the recording messenger: which slot
// each kind of record reaches, the actor rule before revokes and edits, and the ordinary
// message made, converted with the context conversion and handed to the messenger.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/tests/xmpp_wrapper_fixture.h"

namespace ns_orva_messager::wrapper_test {
namespace bp_test {

// The address in the to field of the record Chat builds. A record whose from field is this JID
// counts as my own message, sent from another device.
constexpr const wchar_t* kMe = L"me@corp.test";  // the recording sink's JID
constexpr const wchar_t* kAnn = L"ann@corp.test";
constexpr const wchar_t* kRoom = L"room1@conference.corp.test";

std::string U8(const Jvt::CStringW& t) { return Jvt::WideToUTF8(t.view()).GetString(); }

// Each test passes one record to InternalHanldeMessageContext or OnBPIMReceived and then reads
// back the slots recorded in sink.calls, and the context flag and body captured while the
// messenger holds the message.
class BusinessPartnerTest : public XmppWrapperTest {
 protected:
  void SetUp() override {
    XmppWrapperTest::SetUp();
    // A one-to-one session exists once its peer was added; a room never does.
    sink.makeMessage = [this](const Jvt::CStringW& session, int32_t) -> IOrvaMessage* {
      // A room gets nullptr in every case, a one-to-one session only while sessionKnown is false
      // and no AddBuddy is on record. The count comes from sink.calls, so clearing that list makes
      // the session unknown again.
      if (COrvaGroup::IsGroupJid(session) || (!sessionKnown && sink.Count("AddBuddy") == 0)) return nullptr;
      return new COrvaMessage(session, nullptr, nullptr);
    };
    // The message belongs to this handler, which reads the context flag and body before deleting
    // it. Its answer 7 differs from the 0 and 1 of the other roads, so a result of 7 shows that
    // the messenger's own answer came back.
    sink.takeReceived = [this](IOrvaMessage* m) {
      auto* message = dynamic_cast<COrvaMessage*>(m);
      context = message->IsContextMessage();
      body = U8(message->GetBody());
      delete message;
      return 7;
    };
  }
  // A business-partner chat from Ann, with a GUID as its id.
  static void Chat(tqn_xmpp::XmppMessageData& m) {
    // OnBPIMReceived and OnBPIMAbandoned answer 5 for a record without this mark.
    m.bpMark = 2;
    m.type = 1;
    m.from = kAnn;
    m.to = kMe;
    m.body = L"hello";
    m.messageId = L"4f1c-77aa";
    m.fileKind = 1;
  }
  // The messenger slots the road reached, in order, with the arguments the tests compare.
  std::vector<std::string> Reached() const {
    // Calls to slots outside this list are left out of the result. MakeMessage is recorded by the
    // sink too, for example, but an expectation of {} still holds when it was called.
    static const char* const slots[] = {"SyncMessageDropped", "HistoryCallActionReceived", "RevokeMessageRequetRcvd",
                                        "EditMessageRequetRcvd", "LinkPreviewMetaInfoRcvd",   "SyncMessageReceived",
                                        "AddBuddy",              "AddGiphyInfo"};
    std::vector<std::string> out;
    for (const std::string& call : sink.calls) {
      for (const char* slot : slots) {
        // A recorded call is the bare slot name, or the name, a space and its arguments. The added
        // space keeps a slot from matching another one whose longer name begins with the same
        // letters.
        if (call == slot || call.rfind(std::string(slot) + " ", 0) == 0) out.push_back(slot);
      }
    }
    return out;
  }

  bool sessionKnown = true;
  // Stays at -1 until a message is taken, so a test expecting 1 cannot pass on a message that was
  // not handed over.
  int32_t context = -1;
  std::string body;
};

TEST_F(BusinessPartnerTest, EachKindReachesItsSlotAndAnswersItsResult) {
  using Fill = std::function<void(tqn_xmpp::XmppMessageData&)>;
  // A row with an empty reached list and result 1 is a record that ends inside this road without
  // touching one of the listed slots.
  const struct Row {
    const char* name;
    Fill fill;
    int32_t result;
    std::vector<std::string> reached;
  } rows[] = {
      {"an id that is no GUID", [](auto& m) { m.messageId = L"plain1"; }, 1, {"SyncMessageDropped"}},
      {"no conversation", [](auto& m) { m.to = L""; m.from = kMe; }, 1, {"SyncMessageDropped"}},
      {"a call action", [](auto& m) { m.callInvite.action = 1; }, 1, {"HistoryCallActionReceived"}},
      {"a file notice", [](auto& m) { m.fileNotify.kind = 2; m.fileNotify.text2 = L"f"; }, 1, {}},
      {"a PBX action", [](auto& m) { m.pbxActionKind = 0; }, 1, {}},
      {"a subscription sync", [](auto& m) { m.subscriptionSync.kind = 1; }, 1, {}},
      {"a general notice", [](auto& m) { m.generalNotify = L"n"; }, 1, {}},
      {"a revoke by its sender",
       [](auto& m) {
         m.revoke.messageId = L"x-1";
         m.revoke.messageTime = L"100";
         m.revoke.sender = kAnn;
       },
       1,
       {"RevokeMessageRequetRcvd"}},
      {"an edit by its sender",
       [](auto& m) {
         m.edit.messageId = L"x-1";
         m.edit.messageTime = L"100";
         m.edit.sender = kAnn;
       },
       1,
       {"EditMessageRequetRcvd"}},
      {"a revoke naming another actor",
       [](auto& m) {
         m.revoke.messageId = L"x-1";
         m.revoke.messageTime = L"100";
         // The record comes from Ann, so an actor with another bare JID fails the rule. The answer
         // stays 1, as for an accepted revoke, and only the empty slot list tells the two apart.
         m.revoke.sender = L"boss@corp.test";
       },
       1,
       {}},
      {"an edit naming another actor",
       [](auto& m) {
         m.edit.messageId = L"x-1";
         m.edit.messageTime = L"100";
         // Here the named actor is the addressee. Being a party to the chat is not enough, since
         // the actor must be the sender.
         m.edit.sender = kMe;
       },
       1,
       {}},
      {"an @-list", [](auto& m) { m.at.sessionId = kRoom; m.at.messageId = L"x-1"; m.at.time = 5; m.at.mentions = {kMe}; }, 1, {}},
      {"link preview meta", [](auto& m) { m.linkPreviewMeta = L"{}"; }, 1, {"LinkPreviewMetaInfoRcvd"}},
      {"a subscription reply",
       [](auto& m) {
         m.subscriptionJid = kAnn;
         m.subscriptionAnswer = L"accept";
       },
       1,
       {"SyncMessageDropped"}},
      {"an ordinary message", [](auto&) {}, 7, {"SyncMessageReceived"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The sink is shared by all rows, so its calls are cleared and the record is built anew.
    // Otherwise a slot reached by one row would count for the next.
    sink.calls.clear();
    tqn_xmpp::XmppMessageData m;
    Chat(m);
    row.fill(m);
    // The conversation is empty just for the row that blanks m.to, which is the "no conversation"
    // case. The other rows pass Ann.
    EXPECT_EQ(w->InternalHanldeMessageContext(m, m.to.IsEmpty() ? Jvt::CStringW() : Jvt::CStringW(kAnn)), row.result);
    EXPECT_EQ(Reached(), row.reached);
  }
}

TEST_F(BusinessPartnerTest, AnOrdinaryMessageAddsItsSenderConvertsForTheContextAndAnswersTheSync) {
  // The first request for a message now fails, which forces the road through AddBuddy before it
  // can ask again.
  sessionKnown = false;
  tqn_xmpp::XmppMessageData m;
  Chat(m);
  m.senderPhone = L"+1";
  m.senderName = L"Ann";
  m.senderEmail = L"ann@mail.test";
  m.addon.addonKind = 3;
  m.addon.addonJid = L"bot@corp.test";
  m.addon.addonSenderJid = kAnn;
  // Through the business-partner entry, which works out the conversation.
  EXPECT_EQ(w->OnBPIMReceived(m), 0);
  EXPECT_EQ(Reached(), (std::vector<std::string>{"AddBuddy", "SyncMessageReceived"}));
  EXPECT_EQ(sink.LastArgs("AddBuddy"), "+1|ann@corp.test|Ann|ann@mail.test|1|1") << "an add-on's sender is a robot";
  EXPECT_EQ(context, 1);
  EXPECT_EQ(body, "hello");
  const std::string args = sink.LastArgs("SyncMessageReceived");
  // The order is name, phone, e-mail and message id, so the missing fields of the robot case below
  // show up as empty places between the bars.
  EXPECT_NE(args.find("|Ann|+1|ann@mail.test|4f1c-77aa"), std::string::npos) << args;

  // A robot's own message goes by the message's sender name, without phone and e-mail.
  sink.calls.clear();
  m.addon.addonKind = 8;
  // Called directly, the road hands back the messenger's 7, where OnBPIMReceived answered 0. The
  // AddBuddy entry was cleared just before, so the session exists again only after a second
  // AddBuddy.
  EXPECT_EQ(w->InternalHanldeMessageContext(m, kAnn), 7);
  EXPECT_NE(sink.LastArgs("SyncMessageReceived").find("|||4f1c-77aa"), std::string::npos)
      << sink.LastArgs("SyncMessageReceived");
}

TEST_F(BusinessPartnerTest, AMessageWithoutSessionIsAbandonedWithZero) {
  tqn_xmpp::XmppMessageData m;
  Chat(m);
  m.type = 4;
  m.to = kRoom;
  // A room is not added as a buddy, so the failed MakeMessage leads straight to
  // SyncMessageDropped.
  EXPECT_EQ(w->InternalHanldeMessageContext(m, kRoom), 0);
  EXPECT_EQ(Reached(), std::vector<std::string>{"SyncMessageDropped"});

  // One to one: the sender added, still no session.
  sessionKnown = false;
  // Replaces the hook of SetUp, which would find the session once AddBuddy was recorded. With this
  // one the second attempt fails as well.
  sink.makeMessage = [](const Jvt::CStringW&, int32_t) -> IOrvaMessage* { return nullptr; };
  sink.calls.clear();
  Chat(m);
  m.type = 1;
  m.to = kMe;
  EXPECT_EQ(w->InternalHanldeMessageContext(m, kAnn), 0);
  EXPECT_EQ(Reached(), (std::vector<std::string>{"AddBuddy", "SyncMessageDropped"}));
  // A copy of my own message to Ann adds Ann by the conversation alone.
  sink.calls.clear();
  m.from = kMe;
  m.to = kAnn;
  EXPECT_EQ(w->InternalHanldeMessageContext(m, kAnn), 0);
  EXPECT_EQ(sink.LastArgs("AddBuddy"), "|ann@corp.test|||1|0");
}

TEST_F(BusinessPartnerTest, WithoutMessengerSinkNothingIsReachedAndTheAnswerIsOne) {
  tqn_xmpp::XmppMessageData m;
  Chat(m);
  w->SetMessengerSink(nullptr);
  // The same record answers 7 while a sink is set, so the 1 and the empty call list come from the
  // missing sink alone.
  EXPECT_EQ(w->InternalHanldeMessageContext(m, kAnn), 1);
  EXPECT_TRUE(sink.calls.empty());
}

}  // namespace bp_test
}  // namespace ns_orva_messager::wrapper_test
