// The wrapper's receive road over the scripted client and the recording messenger: the IM and
// group-chat sinks' dispatch by kind with its acknowledgements, offline positions and the time
// repair, the actor rule, the conversion of records into messages and files, local file paths
// with hostile names, and the group-chat events, requests and carried history.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/tests/xmpp_wrapper_fixture.h"
#include "outside/jvt/services.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager::wrapper_test {
namespace {

constexpr const wchar_t* kMe = L"me@corp.test";  // the recording sink's JID
constexpr const wchar_t* kAnn = L"ann@corp.test";
constexpr const wchar_t* kRoom = L"room1@conference.corp.test";

// What the messenger took of a received message.
struct Taken {
  // The values are copied out because takeReceived frees the message before a test looks at them.
  // The -1 marks a type that was not filled in.
  int32_t type = -1;
  std::string session, sender, receiver, group, body, name, giphy;
  // Stays 0 for a message without a file.
  int32_t fileType = 0;
  int32_t embedded = 0;
  int64_t timeSeconds = 0;
  // Milliseconds, while timeSeconds above counts whole seconds.
  int64_t fileTimeMs = 0;
  std::vector<Jvt::CStringW> atList;
};

std::string U8(const Jvt::CStringW& t) { return Jvt::WideToUTF8(t.view()).GetString(); }

// Two hooks stand in for the messenger: makeMessage creates the message object and takeReceived
// receives it. Tests steer them through knownSession and takeAnswer, or replace a hook when they
// need something the Taken record does not hold.
class ReceiveTest : public XmppWrapperTest {
 protected:
  void SetUp() override {
    XmppWrapperTest::SetUp();
    sink.makeMessage = [this](const Jvt::CStringW& session, int32_t detached) -> IOrvaMessage* {
      // A detached request succeeds even for an unknown session. The group road depends on this:
      // it asks with 0 first and, when that fails, asks once more with 1.
      if (!knownSession(session) && detached == 0) return nullptr;
      return new COrvaMessage(session, nullptr, nullptr);
    };
    sink.takeReceived = [this](IOrvaMessage* m) {
      auto* message = dynamic_cast<COrvaMessage*>(m);
      Taken t;
      t.type = message->GetMessageType();
      t.session = U8(message->GetSessionID());
      t.sender = U8(message->GetSenderJID());
      t.receiver = U8(message->GetReceiverJID());
      t.group = U8(message->GetGroupJID());
      t.body = U8(message->GetBody());
      t.name = U8(message->GetSenderName());
      t.giphy = U8(message->GetGiphyInfo());
      t.embedded = message->HasEmbeddedMessages();
      t.timeSeconds = static_cast<int64_t>(message->GetMessageTime().ToTimeT());
      t.atList = message->GetAtList();
      // A message without a file leaves fileType and fileTimeMs at their zeros.
      if (IOrvaFile* f = message->PeekFile()) {
        t.fileType = f->GetFileType();
        t.fileTimeMs = f->GetTimestamp();
      }
      taken.push_back(t);
      // The copy into taken has to come first, since the message must not be read after this call.
      COrvaMMXmppWrapper::FreeUnplacedMessage(message);
      // With 1 the message counts as taken and its acknowledgement goes out. With 0 it was offered
      // but not taken, and the acknowledgement is held back.
      return takeAnswer;
    };
  }
  // Counts since client->calls was last cleared, so a loop that checks this per row has to clear
  // the list in each pass.
  int Acks() const { return client->Count("AckMessage"); }

  // A live chat message of Ann's that owes its acknowledgement.
  static void Chat(tqn_xmpp::XmppMessageData& m, const wchar_t* body = L"hello") {
    m.type = 1;
    m.from = kAnn;
    m.to = kMe;
    m.body = body;
    m.messageId = L"m1";
    // Milliseconds as decimal text. The acknowledgement carries the same text back, which is why
    // the expected AckMessage arguments contain it.
    m.serverTime = L"1615107900000";
    m.needAck = 1;
    // Content kind 1 is plain text: the conversion makes no file and leaves the message type at 0.
    m.fileKind = 1;
  }

  // The makeMessage hook looks this up at the time of the call, so a test may replace it after
  // SetUp and the new rule applies to the next message.
  std::function<bool(const Jvt::CStringW&)> knownSession = [](const Jvt::CStringW&) { return true; };
  int32_t takeAnswer = 1;
  std::vector<Taken> taken;
};

TEST_F(ReceiveTest, AnUnknownSenderBecomesABuddyFirstARobotWithItsFlag) {
  // The buddy text reads phone, JID, name, e-mail, a 1 and the robot flag. Only the robot row ends
  // in 1.
  const struct {
    const char* name;
    std::function<void(tqn_xmpp::XmppMessageData&)> fill;
    const char* buddy;
  } rows[] = {
      {"person", [](auto& m) { m.senderPhone = L"123"; m.senderName = L"Ann"; m.senderEmail = L"a@mail"; },
       "123|ann@corp.test|Ann|a@mail|1|0"},
      {"robot",
       [](auto& m) {
         // The buddy that is added is addonSenderJid. The addonJid "bot" differs from it and does
         // not appear in the expected arguments.
         m.addon.addonKind = 8;
         m.addon.addonJid = L"bot";
         m.addon.addonSenderJid = kAnn;
       },
       "|ann@corp.test|||1|1"},
      {"my own from another device", [](auto& m) { m.from = kMe; m.realTo = L"bob@corp.test"; },
       "|bob@corp.test|||1|0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sink.calls.clear();
    taken.clear();
    bool added = false;
    knownSession = [&](const Jvt::CStringW&) { return added; };
    // The first request fails and flips the flag, so the second one finds the session. That plays
    // the sequence of a failed MakeMessage, AddBuddy and a MakeMessage that succeeds, without
    // looking at the recorded calls.
    sink.makeMessage = [&](const Jvt::CStringW& session, int32_t) -> IOrvaMessage* {
      if (!added) {
        added = true;  // the next ask, after AddBuddy, finds the session
        return nullptr;
      }
      return new COrvaMessage(session, nullptr, nullptr);
    };
    tqn_xmpp::XmppMessageData m;
    Chat(m);
    row.fill(m);
    EXPECT_EQ(w->OnIMReceived(m), 0);
    // Comparing the whole list also proves that AddBuddy was called exactly once.
    EXPECT_EQ(sink.ArgsOf("AddBuddy"), std::vector<std::string>{row.buddy});
    EXPECT_EQ(taken.size(), 1u);
  }
}

// The client names a one-to-one sender with its resource: the session, the buddy and the
// from-me test go by the bare JID, the resource stays with the message.
TEST_F(ReceiveTest, AFullSenderJidGivesTheBareSessionAndKeepsItsResource) {
  // In the second row the part before the slash is my own JID. The record therefore counts as mine
  // and the session comes from realTo, while the resource "phone" still comes from the from field.
  const struct {
    const char* name;
    const wchar_t* from;
    const wchar_t* realTo;
    const char* session;
    const char* resource;
  } rows[] = {{"peer", L"ann@corp.test/desk", L"", "ann@corp.test", "desk"},
              {"my other device", L"me@corp.test/phone", L"bob@corp.test", "bob@corp.test", "phone"},
              {"bare", L"ann@corp.test", L"", "ann@corp.test", ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sink.calls.clear();
    client->calls.clear();
    // The start value is not an empty string, so the "bare" row, which expects one, fails if no
    // message arrives.
    std::string resource = "?";
    // The default hook does not keep m_senderDetail, so this test installs its own and has to free
    // the message itself.
    sink.takeReceived = [&](IOrvaMessage* m) {
      auto* message = dynamic_cast<COrvaMessage*>(m);
      resource = U8(message->m_senderDetail);
      COrvaMMXmppWrapper::FreeUnplacedMessage(message);
      return 1;
    };
    tqn_xmpp::XmppMessageData m;
    Chat(m);
    m.from = row.from;
    m.realTo = row.realTo;
    EXPECT_EQ(w->OnIMReceived(m), 0);
    // The 0 at the end is the detached argument, so the session was found at the first request
    // under its bare JID.
    EXPECT_EQ(sink.LastArgs("MakeMessage"), std::string(row.session) + "|0");
    EXPECT_EQ(client->LastArgs("AckMessage"), std::string(row.session) + "|1615107900000|0");
    EXPECT_EQ(resource, row.resource);
  }
}

TEST_F(ReceiveTest, AGifItemGoesToTheCacheAndAMessageReadOnTheServerArrivesRead) {
  sink.readOnServer = 1;
  tqn_xmpp::XmppMessageData m;
  Chat(m);
  m.giphyId = L"gif7";
  // Begins as true so that the check at the end fails when the message is not taken at all.
  bool unread = true;
  sink.takeReceived = [&](IOrvaMessage* message) {
    unread = message->IsUnread();
    COrvaMMXmppWrapper::FreeUnplacedMessage(dynamic_cast<COrvaMessage*>(message));
    return 1;
  };
  EXPECT_EQ(w->OnIMReceived(m), 0);
  EXPECT_EQ(sink.Count("AddGiphyInfo"), 1);
  EXPECT_FALSE(unread);
}

// The six file classes as the conversion makes them: type codes and type tests.
TEST(XmppWrapperFileClasses, TypeCodesAndTypeTests) {
  // Each row builds its file anew through make, because the loop destroys it at the end. The three
  // picture rows share one class and differ only in their type code.
  const struct {
    const char* name;
    std::function<IOrvaFile*()> make;
    int32_t type;
    int which;  // 0 picture, 1 audio, 2 video, 3 raw, 4 snippet, 5 integration
    bool pictureOrAudio;
  } rows[] = {
      {"jpeg", [] { return new COrvaPictureFile(L"s", 1); }, 1, 0, true},
      {"png", [] { return new COrvaPictureFile(L"s", 4); }, 4, 0, true},
      {"gif", [] { return new COrvaPictureFile(L"s", 5); }, 5, 0, true},
      {"audio", [] { return new COrvaAudioFile(L"s"); }, 2, 1, true},
      {"video", [] { return new COrvaVideoFile(L"s"); }, 3, 2, false},
      {"other", [] { return new COrvaRawFile(L"s"); }, 100, 3, false},
      {"snippet", [] { return new COrvaCodeSnippetFile(L"s"); }, 6, 4, false},
      {"integration", [] { return new COrvaIntegrationFile(L"s"); }, 7, 5, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    IOrvaFile* f = row.make();
    EXPECT_EQ(f->GetFileType(), row.type);
    EXPECT_EQ(f->IsPictureOrAudio(), row.pictureOrAudio);
    // The order must match the numbering of the which field, because the loop below compares by
    // position.
    const bool is[] = {f->AsPictureFile() != nullptr, f->AsAudioFile() != nullptr, f->AsVideoFile() != nullptr,
                       f->AsRawFile() != nullptr,     f->AsCodeSnippetFile() != nullptr,
                       f->AsIntegrationFile() != nullptr};
    // Exactly one of the As... calls may answer, so a file that passes for two classes fails here.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(is[i], i == row.which) << i;
    EXPECT_EQ(f->GetSessionId(), L"s");
    EXPECT_EQ(f->GetFileSize(), 0u);
    // A file is released through Destroy, and every check on it has to come before.
    f->Destroy();
  }
}

// ---- dispatch by kind ----

struct KindRow {
  // One record kind with the slot it reaches on each sink. An empty slot text would mean that no
  // listed slot is called.
  const char* kind;
  std::function<void(tqn_xmpp::XmppMessageData&)> fill;
  const char* imSlot;     // the messenger slot the IM sink calls ("" none)
  const char* groupSlot;  // the same kind on the group-chat sink
  bool keptInHistory;     // still handed on when replayed from history
};

// The actor is copied from m.from at the moment of the call, so the sender has to be set first.
// That is what lets the record pass the actor rule. Edit works the same way.
void Revoke(tqn_xmpp::XmppMessageData& m) {
  m.revoke.messageId = L"old";
  m.revoke.messageTime = L"1615107800000";
  m.revoke.sender = m.from;
}
void Edit(tqn_xmpp::XmppMessageData& m) {
  m.edit.messageId = L"old";
  m.edit.messageTime = L"1615107800000";
  m.edit.sender = m.from;
}

const std::vector<KindRow>& KindRows() {
  // The two sync rows set from to my own JID, because a sync from another user is dropped by the
  // actor rule. Their realTo names Ann as the peer, and the one-to-one acknowledgement is
  // addressed to her.
  static const std::vector<KindRow> rows = {
      {"call action", [](auto& m) { m.callInvite.action = 1; }, "CallActionReceived", "CallActionReceived", false},
      {"file notice", [](auto& m) { m.fileNotify.kind = 1; m.fileNotify.text2 = L"f1"; },
       "FileStatusSyncActionRcvd", "FileStatusSyncActionRcvd", false},
      {"link preview", [](auto& m) { m.linkPreviewKind = 1; m.linkPreview = "p"; }, "LinkPreviewNotifyRcvd",
       "LinkPreviewNotifyRcvd", false},
      {"link preview meta", [](auto& m) { m.linkPreviewMeta = L"meta"; }, "LinkPreviewMetaInfoRcvd",
       "LinkPreviewMetaInfoRcvd", false},
      {"pbx action", [](auto& m) { m.pbxActionKind = 2; }, "PbxActionInfoRcvd", "E2E_HandleMessageReceived", false},
      {"subscription sync", [](auto& m) { m.from = kMe; m.realTo = kAnn; m.subscriptionSync.kind = 1; },
       "SubscriptionSyncActionRcvd", "E2E_HandleMessageReceived", false},
      {"general notice", [](auto& m) { m.generalNotify = L"n"; }, "GeneralNotifyRcvd", "GeneralNotifyRcvd", false},
      {"edit", Edit, "EditMessageRequetRcvd", "EditMessageRequetRcvd", true},
      {"revoke", Revoke, "RevokeMessageRequetRcvd", "RevokeMessageRequetRcvd", true},
      {"at part",
       [](auto& m) {
         m.at.messageId = L"old";
         m.at.sessionId = kRoom;
         m.at.time = 5;
         m.at.senderJid = m.from;
         m.at.mentions = {kMe};
       },
       "OnAtMessageRequestReceived", "OnAtMessageRequestReceived", false},
      {"common sync", [](auto& m) { m.from = kMe; m.realTo = kAnn; m.commonSyncA = "QQ=="; m.commonSyncB = 3; },
       "OnCommonSyncActionReceived", "OnCommonSyncActionReceived", false},
      {"end-to-end action", [](auto& m) { m.bodyPart.partA.kind = 3; }, "E2EActionReceived", "E2EActionReceived",
       false},
      {"chat message", [](auto&) {}, "E2E_HandleMessageReceived", "E2E_HandleMessageReceived", true},
  };
  return rows;
}

// Only these names are looked for, so other recorded calls such as MakeMessage do not disturb a
// comparison. The joined text follows the order of this array and not the order of the calls.
const char* kSlots[] = {"CallActionReceived", "FileStatusSyncActionRcvd", "LinkPreviewNotifyRcvd",
                        "LinkPreviewMetaInfoRcvd", "PbxActionInfoRcvd", "SubscriptionSyncActionRcvd",
                        "GeneralNotifyRcvd", "EditMessageRequetRcvd", "RevokeMessageRequetRcvd",
                        "OnAtMessageRequestReceived", "OnCommonSyncActionReceived", "E2EActionReceived",
                        "E2E_HandleMessageReceived", "OnMessageError"};

std::string SlotsCalled(const RecordingMMXmppSink& sink) {
  std::string out;
  for (const char* s : kSlots) {
    // A slot called twice is listed twice, so a repeated delivery makes the comparison fail.
    for (int i = 0; i < sink.Count(s); ++i) out += (out.empty() ? "" : ",") + std::string(s);
  }
  return out;
}

TEST_F(ReceiveTest, EachKindReachesItsSlotOnBothSinksWithAndWithoutHistory) {
  // Thirteen kinds on two sinks, live and replayed, make 52 passes. The calls are cleared in each,
  // as both the slots and the acknowledgements are counted per pass.
  for (const KindRow& row : KindRows()) {
    for (const bool group : {false, true}) {
      for (const bool history : {false, true}) {
        SCOPED_TRACE(std::string(row.kind) + (group ? " group" : " im") + (history ? " history" : ""));
        sink.calls.clear();
        client->calls.clear();
        tqn_xmpp::XmppMessageData m;
        Chat(m);
        if (group) {
          m.type = 4;
          m.conversation = kRoom;
        }
        // This has to follow Chat, since Revoke, Edit and the @-part copy m.from, and two rows
        // overwrite it.
        row.fill(m);
        // Any text here marks the record as replayed from history.
        if (history) m.historyMark = L"h1";
        const int32_t result = group ? w->OnChatMsgReceived(kRoom, m) : w->OnIMReceived(m);
        EXPECT_EQ(result, 0);
        const char* slot = group ? row.groupSlot : row.imSlot;
        // Kinds the group road does not know are plain messages there, kept in history.
        const bool kept = row.keptInHistory || std::string(slot) == "E2E_HandleMessageReceived";
        // A PBX action shows the difference: replayed one to one it is expected to reach nothing,
        // while on the group road it is a plain message and still arrives from history.
        const std::string expected = !history || kept ? slot : "";
        EXPECT_EQ(SlotsCalled(sink), expected);
        // Whatever was handled is acknowledged, but for a replayed edit or revoke one to one.
        const bool replayedAction = history && !group && expected != "E2E_HandleMessageReceived";
        // A replayed edit one to one reaches its slot but gives 0 acknowledgements. The same edit
        // replayed in a room gives 1, and a kind dropped from history gives 0 on both roads.
        EXPECT_EQ(Acks(), !expected.empty() && !replayedAction ? 1 : 0);
        if (Acks() == 1) {
          EXPECT_EQ(client->LastArgs("AckMessage"), U8(group ? kRoom : kAnn) + "|1615107900000|0");
        }
      }
    }
  }
  // Only plain messages arrive here, each with the body from Chat. An action handed over as a
  // message with changed text would show up.
  for (const Taken& t : taken) EXPECT_EQ(t.body, "hello");
}

TEST_F(ReceiveTest, AnEditAndARevokeTogetherGoToTheEditFromImAndToTheRevokeFromGroups) {
  tqn_xmpp::XmppMessageData m;
  Chat(m);
  // One record now carries both parts, and each road acts on just one of them. The order in which
  // a road tests the parts is therefore visible behaviour.
  Edit(m);
  Revoke(m);
  EXPECT_EQ(w->OnIMReceived(m), 0);
  EXPECT_EQ(SlotsCalled(sink), "EditMessageRequetRcvd");
  sink.calls.clear();
  m.type = 4;
  m.conversation = kRoom;
  EXPECT_EQ(w->OnChatMsgReceived(kRoom, m), 0);
  EXPECT_EQ(SlotsCalled(sink), "RevokeMessageRequetRcvd");
  // A record of type 4 on the IM sink takes the group road.
  sink.calls.clear();
  // With both parts reset the record is an ordinary room message, so the road it takes can be read
  // from the group of the message that arrives.
  m.revoke = tqn_xmpp::RevokeMessageInfo();
  m.edit = tqn_xmpp::EditMessageInfo();
  EXPECT_EQ(w->OnIMReceived(m), 0);
  // The edit and the revoke before made no message, so this is the first one taken.
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].group, U8(kRoom));
}

// The expected slots are written in the order of kSlots, and acks counts the acknowledgements of
// the whole call.
struct SpecialRow {
  const char* name;
  std::function<void(tqn_xmpp::XmppMessageData&)> fill;
  int32_t result;
  const char* slots;
  int acks;
  const char* logLine;  // "" none
};

TEST_F(ReceiveTest, SpecialRecordsTakeTheirOwnWay) {
  // In the type 9 row the action and the message it carries each reach a slot and each are
  // acknowledged, which gives 2. In the last row fileKind 2 needs a web id that is not set, so the
  // conversion fails before the messenger is reached.
  const SpecialRow rows[] = {
      {"error report", [](auto& m) { m.errorCode = 1; }, 0, "OnMessageError", 0, ""},
      {"error-type call action", [](auto& m) { m.type = 2; m.callInvite.action = 1; }, 0, "", 0,
       "[COrvaMMXmppWrapper::OnIMReceived] msg type error for this call action."},
      {"end-to-end type 9", [](auto& m) { m.bodyPart.partA.kind = 9; m.e2eText = L"plain"; }, 0,
       "E2EActionReceived,E2E_HandleMessageReceived", 2, ""},
      {"my own without real-to", [](auto& m) { m.from = kMe; }, 1, "", 0,
       "[COrvaMMXmppWrapper::OnIMReceived] BIG ERROR! We received a message from ourself but no real-to!"},
      {"my note", [](auto& m) { m.from = kMe; m.to = kMe; m.isMyNote = 1; }, 0, "E2E_HandleMessageReceived", 1, ""},
      {"my own with real-to", [](auto& m) { m.from = kMe; m.realTo = kAnn; }, 0, "E2E_HandleMessageReceived", 1,
       ""},
      {"not taken", [](auto& m) { m.messageId = L"not-taken"; }, 0, "E2E_HandleMessageReceived", 0, ""},
      {"no such session", [](auto& m) { m.from = L"nobody@corp.test"; }, 1, "", 0,
       "[COrvaMMXmppWrapper::OnIMReceived] From:nobody@corp.test Cannot make message due to no such session."},
      {"failed conversion", [](auto& m) { m.fileKind = 2; }, 1, "", 0, ""},
  };
  // Only this one JID has no session. AddBuddy does not change that here, so its row still fails
  // after the sender was added.
  knownSession = [](const Jvt::CStringW& s) { return s != L"nobody@corp.test"; };
  for (const SpecialRow& row : rows) {
    SCOPED_TRACE(row.name);
    sink.calls.clear();
    client->calls.clear();
    taken.clear();
    tqn::test::log_capture log;
    tqn_xmpp::XmppMessageData m;
    Chat(m);
    row.fill(m);
    // The message id doubles as the switch for the messenger's answer, since a row has no field
    // for it.
    takeAnswer = m.messageId == L"not-taken" ? 0 : 1;
    EXPECT_EQ(w->OnIMReceived(m), row.result);
    EXPECT_EQ(SlotsCalled(sink), row.slots);
    EXPECT_EQ(Acks(), row.acks);
    if (*row.logLine) {
      // The row name has to take part in the choice: "my own without real-to" also ends with
      // result 1 and no acknowledgement, yet its line is logged as INFO.
      EXPECT_EQ(log.count(row.result == 1 && row.acks == 0 && std::string(row.name) == "no such session" ? "ERROR" : "INFO", row.logLine), 1u);
    }
  }
  takeAnswer = 1;
}

TEST_F(ReceiveTest, TheTypeNineBodyGoesOnAsTypeSeventyWithItsPlainText) {
  tqn_xmpp::XmppMessageData m;
  Chat(m);
  m.bodyPart.partA.kind = 9;
  // This text and not m.body, which Chat set to "hello", becomes the body of the message handed
  // over.
  m.e2eText = L"plain";
  w->OnIMReceived(m);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].type, 70);
  EXPECT_EQ(taken[0].body, "plain");
}

// A reply to my contact request: accepted or declined reaches its slot, any other answer none;
// its acknowledgement asks for a message id instead of a server time; replayed, nothing.
TEST_F(ReceiveTest, ASubscriptionReplyReachesItsSlotAndIsAcknowledgedByItsMessageId) {
  // In call and ack an empty text means that no call is expected. The two are independent: an
  // unknown answer reaches no slot but is still acknowledged, and a reply without a message id
  // reaches its slot without being acknowledged.
  const struct Row {
    const char* name;
    const wchar_t* answer;
    const wchar_t* serverTime;
    const wchar_t* messageId;
    bool history;
    const char* call;  // "" none
    const char* ack;   // "" none
  } rows[] = {
      {"accepted", L"accept", L"1615107900000", L"m1", false, "OnSubscriptionAccepted bob@corp.test|hi",
       "ann@corp.test|1615107900000|0"},
      {"declined", L"decline", L"1615107900000", L"m1", false, "OnSubscriptionDenied bob@corp.test|hi|0|",
       "ann@corp.test|1615107900000|0"},
      {"another answer", L"maybe", L"1615107900000", L"m1", false, "", "ann@corp.test|1615107900000|0"},
      {"no server time", L"accept", L"", L"m1", false, "OnSubscriptionAccepted bob@corp.test|hi", "ann@corp.test||0"},
      {"no message id", L"accept", L"1615107900000", L"", false, "OnSubscriptionAccepted bob@corp.test|hi", ""},
      {"replayed", L"accept", L"1615107900000", L"m1", true, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sink.calls.clear();
    client->calls.clear();
    tqn_xmpp::XmppMessageData m;
    // The body travels along as the text of the reply and appears after the JID in the expected
    // slot arguments.
    Chat(m, L"hi");
    // The contact differs from the sender Ann on purpose. The slot must name Bob, while the
    // acknowledgement goes to Ann's session.
    m.subscriptionJid = L"bob@corp.test";
    m.subscriptionAnswer = row.answer;
    m.serverTime = row.serverTime;
    m.messageId = row.messageId;
    if (row.history) m.historyMark = L"h1";
    EXPECT_EQ(w->OnIMReceived(m), 0);
    std::vector<std::string> calls;
    // The ordinary message slot is watched too, so a reply that is also treated as a chat message
    // would add a second entry.
    for (const char* slot : {"OnSubscriptionAccepted", "OnSubscriptionDenied", "E2E_HandleMessageReceived"}) {
      for (const std::string& args : sink.ArgsOf(slot)) calls.push_back(std::string(slot) + " " + args);
    }
    EXPECT_EQ(calls, *row.call ? std::vector<std::string>{row.call} : std::vector<std::string>{});
    EXPECT_EQ(Acks(), *row.ack ? 1 : 0);
    if (*row.ack) {
      EXPECT_EQ(client->LastArgs("AckMessage"), row.ack);
    }
  }
}

// The two answers are produced separately: 5 while the sink is set but the record lacks its mark,
// and 3 once the mark is there but the sink is gone.
TEST_F(ReceiveTest, MissingRecordSinkOrWrongEntryAnswerThreeAndFive) {
  tqn_xmpp::XmppMessageData m;
  Chat(m);
  EXPECT_EQ(w->OnBPIMAbandoned(m), 5);
  EXPECT_EQ(w->OnBPIMReceived(m), 5);
  m.bpMark = 2;
  EXPECT_EQ(w->OnBPIMAbandoned(m), 0);
  EXPECT_EQ(sink.Count("SyncMessageDropped"), 1);
  EXPECT_EQ(w->OnIMReceived(m), 0);  // to the message-context road
  w->SetMessengerSink(nullptr);
  EXPECT_EQ(w->OnIMReceived(m), 3);
  EXPECT_EQ(w->OnChatMsgReceived(kRoom, m), 3);
  EXPECT_EQ(w->OnBPIMAbandoned(m), 3);
  EXPECT_EQ(w->OnBPIMReceived(m), 3);
  // The notice is complete, so the 3 below can only come from the missing sink. A null notice
  // gives 3 as well, with the sink present.
  const tqn_xmpp::IMManagerNotice_s typing{L"a@h", {L"a@h/pc"}, tqn_xmpp::kInputComposing};
  EXPECT_EQ(w->OnInputStateChange(L"a@h", &typing), 3);
}

TEST_F(ReceiveTest, AnActionWhoseActorIsNotItsSenderIsAcknowledgedAndDropped) {
  struct Row {
    const char* name;
    std::function<void(tqn_xmpp::XmppMessageData&)> fill;
    const char* slot;  // "" dropped
  } rows[] = {
      {"revoke by another", [](auto& m) { Revoke(m); m.revoke.sender = L"eve@corp.test"; }, ""},
      {"edit by another", [](auto& m) { Edit(m); m.edit.sender = L"eve@corp.test"; }, ""},
      {"revoke by the sender's other resource", [](auto& m) { Revoke(m); m.revoke.sender = L"ann@corp.test/pc"; },
       "RevokeMessageRequetRcvd"},
      {"subscription sync from another user", [](auto& m) { m.subscriptionSync.kind = 1; }, ""},
      {"common sync from another user", [](auto& m) { m.commonSyncA = "QQ=="; m.commonSyncB = 3; }, ""},
      {"file notice by another", [](auto& m) { m.fileNotify.kind = 1; m.fileNotify.text2 = L"f"; m.fileNotify.text1 = L"eve@corp.test"; }, ""},
      {"file notice from a peer", [](auto& m) { m.fileNotify.kind = 1; m.fileNotify.text2 = L"f"; m.fileNotify.text1 = kAnn; },
       "FileStatusSyncActionRcvd"},
  };
  for (const auto& row : rows) {
    for (const bool group : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (group ? " group" : " im"));
      sink.calls.clear();
      client->calls.clear();
      tqn::test::log_capture log;
      tqn_xmpp::XmppMessageData m;
      Chat(m);
      // The type and conversation are set afterwards, so these rows must leave both fields alone.
      row.fill(m);
      if (group) {
        m.type = 4;
        m.conversation = kRoom;
      }
      EXPECT_EQ(group ? w->OnChatMsgReceived(kRoom, m) : w->OnIMReceived(m), 0);
      if (group && std::string(row.name).find("subscription") != std::string::npos) {
        continue;  // the group road has no subscription sync: a plain message there
      }
      EXPECT_EQ(SlotsCalled(sink), row.slot);
      // A refused action is acknowledged just like an accepted one. Only the slot and the warning
      // differ.
      EXPECT_EQ(Acks(), 1);
      EXPECT_EQ(log.count("WARNING", "actor is not its sender"), *row.slot ? 0u : 1u);
    }
  }
  // Replayed from history, a refused action is dropped without an acknowledgement.
  sink.calls.clear();
  client->calls.clear();
  tqn_xmpp::XmppMessageData m;
  Chat(m);
  Revoke(m);
  // Overwrites the matching actor that Revoke has just copied, so the record breaks the actor
  // rule.
  m.revoke.sender = L"eve@corp.test";
  m.historyMark = L"h";
  EXPECT_EQ(w->OnIMReceived(m), 0);
  EXPECT_EQ(SlotsCalled(sink), "");
  EXPECT_EQ(Acks(), 0);
}

// ---- offline positions and the time repair ----

TEST_F(ReceiveTest, StoredMessagesAreAcknowledgedAtEveryTwentiethPosition) {
  // The position reads index/total. 40/57 is acknowledged, as 40 is a multiple of 20 within the
  // total. 20/15 lies beyond its total, 0 does not count as a position, and a text without a
  // readable index or without a total changes nothing.
  const struct {
    const wchar_t* pos;
    int32_t needAck;
  } rows[] = {{L"40/57", 1}, {L"20/20", 1}, {L"39/57", 0}, {L"19/57", 0}, {L"20/15", 0}, {L"0/5", 0}, {L"x/57", 0},
              {L"40", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(U8(row.pos));
    client->calls.clear();
    tqn_xmpp::XmppMessageData m;
    Chat(m);
    m.offline = 1;
    // Starts at 0 so that a 1 afterwards was put there by the wrapper, which writes into the
    // caller's record.
    m.needAck = 0;
    m.offlinePos = row.pos;
    w->OnIMReceived(m);
    EXPECT_EQ(m.needAck, row.needAck);
    EXPECT_EQ(Acks(), row.needAck);
  }
}

TEST_F(ReceiveTest, ALiveMessageWithoutTimeTakesAServerTimeTenMinutesOld) {
  // The fake clock stands still during the test, so one reading serves all rows and the ages are
  // exact.
  const int64_t now = NowMs();
  // The limit is 600 seconds: 601 is repaired and 599 is not. A time in the future has no age to
  // speak of, and a stored message is left alone even when it is an hour old.
  const struct {
    const char* name;
    int64_t serverMs;
    int offline;
    bool repaired;
  } rows[] = {{"601 s old", now - 601000, 0, true},
              {"599 s old", now - 599000, 0, false},
              {"in the future", now + 3600000, 0, false},
              {"stored", now - 3600000, 1, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    taken.clear();
    tqn::test::log_capture log;
    tqn_xmpp::XmppMessageData m;
    Chat(m);
    m.serverTime = Jvt::Int64ToStringW(row.serverMs);
    m.offline = row.offline;
    w->OnIMReceived(m);
    // Chat does not set m.time, so a value other than 0 was written by the repair.
    EXPECT_EQ(m.time != 0, row.repaired);
    ASSERT_EQ(taken.size(), 1u);
    // Without a time the message takes the current time (the fake clock's), its file the same.
    EXPECT_EQ(taken[0].timeSeconds, row.repaired ? row.serverMs / 1000 : now / 1000);
    EXPECT_EQ(log.count("INFO", "[COrvaMMXmppWrapper::OnIMReceived] adjust msg local time."), row.repaired ? 1u : 0u);
  }
}

// ---- the messenger slots the IM sink only forwards ----

TEST_F(ReceiveTest, ForwardersReachTheMessengerAndTheGroupChatManager) {
  // The input state: the notice whole, with the value it carries; the first argument is not read.
  const tqn_xmpp::IMManagerNotice_s typing{L"a@h", {L"a@h/pc"}, tqn_xmpp::kInputPaused};
  EXPECT_EQ(w->OnInputStateChange(L"ignored@h", &typing), 0);
  EXPECT_EQ(sink.Count("ForwardIMManagerNotice"), 1);
  // The value stands once inside the printed notice and once as the separate second argument.
  EXPECT_EQ(sink.LastArgs("ForwardIMManagerNotice"), "a@h[a@h/pc]2|2");
  // The sink is set here, so the 3 is the answer to the missing notice.
  EXPECT_EQ(w->OnInputStateChange(L"a@h", nullptr), 3);
  EXPECT_EQ(w->OnMessageSent(L"m1", L"10", L"9", 4), 0);
  EXPECT_EQ(sink.LastArgs("OnMessageSent"), "m1|10|9|4");
  EXPECT_EQ(w->OnIMValue9("123"), 0);
  EXPECT_EQ(sink.LastArgs("OnMsgEraseTimeFetched"), "123");
  EXPECT_EQ(w->OnReadPosition(L"a@h", 55), 0);
  EXPECT_EQ(sink.LastArgs("UpdateSessionAckTime"), "a@h|55");
  EXPECT_EQ(w->OnSessionResetUnreadCount(L"a@h"), 0);
  // The caller gives only the session. The empty text and the 0 after it are filled in by the
  // wrapper.
  EXPECT_EQ(sink.LastArgs("OnSessionResetUnreadCount"), "a@h||0");
  EXPECT_EQ(w->OnRoomListVersionPush(L"v3"), 0);
  EXPECT_EQ(w->OnFetchGroupListVersion(L"q1", L""), 0);
  // The empty version text reaches the manager as result 1, next to the unchanged request id.
  EXPECT_EQ(muc.calls, (std::vector<std::string>{"OnRoomListVersionPush v3", "OnFetchGroupListVersion q1|1|"}));
  // The pushed version is also kept, because a later room list is reported to the manager under
  // it.
  EXPECT_EQ(w->groupEvents().roomListVersion, L"v3");
  EXPECT_EQ(w->OnIMSlot3(), 2);
  EXPECT_EQ(w->OnIMSlot5(), 2);
  EXPECT_EQ(w->OnIMSlot6(), 2);
}

TEST_F(ReceiveTest, TheReadPositionsAfterSignOnAreTheGoodNotification) {
  // A time may be a number or decimal text, as the 5 and the "7" show. In the second row three of
  // four items fall away: a time that is no number, an item without a session and a bare 7. The
  // sink prints one "?" for each position that is left.
  const struct {
    const char* name;
    const char* data;
    const char* acks;
  } rows[] = {{"two", R"([{"session":"a@h","time":5},{"session":"b@h","time":"7"}])", "?,?"},
              {"bad items skipped", R"([{"session":"a@h","time":"x"},{"time":3},7,{"session":"c@h","time":9}])", "?"},
              {"none", "", ""},
              {"not json", "<positions/>", ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Without moving the clock the time noted for the previous row would also satisfy the check
    // for this one.
    clock.advance_ms(1000);
    sink.calls.clear();
    EXPECT_EQ(w->OnInitSessionAckTimes(row.data), 0);
    // The time is noted even when the data is empty or no JSON, so the arrival itself counts and
    // not its content.
    EXPECT_EQ(w->goodNotificationTime(), Jvt::Time::Now());
    EXPECT_EQ(sink.LastArgs("OnInitSessionAckTimes"), row.acks);
  }
}

// ---- group-chat sink slot 0 ----

TEST_F(ReceiveTest, ARoomMessageIsMadeForTheRoomEvenWithoutItsSession) {
  knownSession = [](const Jvt::CStringW&) { return false; };  // only detached messages
  tqn_xmpp::XmppMessageData m;
  Chat(m);
  m.type = 4;
  m.conversation = kRoom;
  EXPECT_EQ(w->OnChatMsgReceived(kRoom, m), 0);
  // The first request asks for the existing session, and the second, with detached set to 1, gets
  // a message without one. A one-to-one message has no such second form and needs its buddy added
  // instead.
  EXPECT_EQ(sink.ArgsOf("MakeMessage"), (std::vector<std::string>{U8(kRoom) + "|0", U8(kRoom) + "|1"}));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].group, U8(kRoom));
  EXPECT_EQ(Acks(), 1);
  // With no hook not even the detached request yields a message, which leaves the error road:
  // answer 1 and one logged line.
  sink.makeMessage = nullptr;
  tqn::test::log_capture log;
  EXPECT_EQ(w->OnChatMsgReceived(kRoom, m), 1);
  EXPECT_EQ(log.count("ERROR", "[COrvaMMXmppWrapper::OnChatMsgReceived] Room:" + U8(kRoom) +
                                   " Cannot make message due to no such session."),
            1u);
}

TEST_F(ReceiveTest, ARobotMessageInARoomMentioningAllGoesOnAsAnAtRequest) {
  tqn_xmpp::XmppMessageData m;
  Chat(m);
  m.type = 4;
  m.conversation = kRoom;
  m.addon.addonKind = 8;
  m.addon.addonJid = L"bot@corp.test";
  m.addon.addonSenderJid = L"bot@corp.test";
  m.addon.addonSenderName = L"Bot";
  // This flag puts the room JID with ".atall" into the message's at-list, the entry
  // BuildAtMessageInfo looks for. That is how the at-request at the end of the test comes about.
  m.addon.addonMentionAll = 1;
  EXPECT_EQ(w->OnChatMsgReceived(kRoom, m), 0);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].type, 14);
  // The sender is taken from the add-on part, although m.from still names Ann.
  EXPECT_EQ(taken[0].sender, "bot@corp.test");
  // Name, phone and e-mail follow the object. The name is addonSenderName, and the other two are
  // empty for a robot.
  EXPECT_EQ(sink.LastArgs("E2E_HandleMessageReceived"), "obj|Bot|||0");
  EXPECT_EQ(sink.Count("OnAtMessageRequest"), 1);
}

// ---- conversion ----

struct ConvertRow {
  // For a row with ok set to false the message type is 100 and no file is attached.
  int32_t kind;
  const wchar_t* web;
  const wchar_t* storage;
  bool ok;
  int32_t fileType;  // 0 none
  int32_t messageType;
};

TEST_F(ReceiveTest, ContentKindsMakeTheirFileClassAndMessageType) {
  sink.dataFolder = L"/data/me/";
  // Kind 3 is content with either id, kind 2 refuses a storage id alone and kind 16 a web id
  // alone. Kinds 1 and 6 succeed without a file, kind 6 even with both ids present.
  const ConvertRow rows[] = {
      {2, L"w", L"", true, 3, 3},      {2, L"", L"s", false, 0, 100},  {3, L"w", L"", true, 1, 1},
      {3, L"", L"s", true, 1, 1},      {3, L"", L"", false, 0, 100},   {12, L"", L"s", true, 4, 5},
      {12, L"", L"", false, 0, 100},   {13, L"w", L"", true, 5, 6},    {13, L"", L"", false, 0, 100},
      {4, L"", L"s", true, 2, 2},      {4, L"", L"", false, 0, 100},   {5, L"w", L"", true, 100, 10},
      {5, L"", L"", false, 0, 100},    {14, L"", L"s", true, 6, 13},   {14, L"", L"", false, 0, 100},
      {16, L"", L"s", true, 7, 15},    {16, L"w", L"", false, 0, 100}, {1, L"", L"", true, 0, 0},
      {6, L"w", L"s", true, 0, 0},
  };
  for (const ConvertRow& row : rows) {
    SCOPED_TRACE(row.kind);
    tqn_xmpp::XmppMessageData m;
    Chat(m);
    m.fileKind = row.kind;
    m.fileWebId = row.web;
    m.fileStorageId = row.storage;
    m.fileName = L"clip.mp4";
    m.fileSize = L"1234";
    m.duration = L"42";
    // Built by hand and not through the sink, so the test owns it and frees it at the end of the
    // pass.
    auto* message = new COrvaMessage(kAnn, nullptr, nullptr);
    EXPECT_EQ(w->ConvertXmppMessage(&m, Jvt::CStringW(), message), row.ok);
    EXPECT_EQ(message->GetMessageType(), row.messageType);
    IOrvaFile* file = message->PeekFile();
    ASSERT_EQ(file != nullptr, row.fileType != 0);
    if (file != nullptr) {
      EXPECT_EQ(file->GetFileType(), row.fileType);
      EXPECT_TRUE(file->IsBoundToMessage());
      EXPECT_EQ(file->GetOwnerJid(), kAnn);
      EXPECT_EQ(file->GetMessageId(), L"m1");
      EXPECT_EQ(file->GetMessageFileId(), row.kind == 16 ? L"" : row.web);
      EXPECT_EQ(file->GetWebFileId(), row.storage);
      // The local path lies in a folder named after the session under dataFolder, so it would be
      // missing if the folder were not set above.
      EXPECT_EQ(U8(file->GetLocalPath()).rfind("/data/me/ann@corp.test/", 0), 0u);
      // Audio and video are checked by their duration of 42, the other files by their size of
      // 1234. The record carries both values in every row.
      if (row.fileType == 2 || row.fileType == 3) {
        int32_t length = 0;
        EXPECT_TRUE(row.fileType == 2 ? message->GetAudioDuration(length) : message->GetVideoDuration(length));
        EXPECT_EQ(length, 42);
      } else {
        EXPECT_EQ(file->GetFileSize(), 1234u);
      }
      if (COrvaPictureFile* picture = file->AsPictureFile()) {
        // The two paths must differ, or a preview would be written over the picture itself.
        EXPECT_NE(picture->GetPicturePreviewPath(), file->GetLocalPath());
        EXPECT_FALSE(picture->GetPicturePreviewPath().IsEmpty());
      }
    }
    COrvaMMXmppWrapper::FreeUnplacedMessage(message);
  }
}

TEST_F(ReceiveTest, ConversionEdgesGifIdsSizesTimesAndTheContextForm) {
  sink.dataFolder = L"/data/me/";
  // Builds a fresh record and message, applies fill, converts in the chosen form and gives the
  // message and the result to check. The message is freed right after, so check must not keep the
  // pointer.
  auto convert = [&](const std::function<void(tqn_xmpp::XmppMessageData&)>& fill, bool context,
                     const std::function<void(COrvaMessage*, bool)>& check) {
    tqn_xmpp::XmppMessageData m;
    Chat(m);
    fill(m);
    auto* message = new COrvaMessage(kAnn, nullptr, nullptr);
    const bool ok = context ? w->ConvertXmppMessageForContext(&m, Jvt::CStringW(), message)
                            : w->ConvertXmppMessage(&m, Jvt::CStringW(), message);
    check(message, ok);
    COrvaMMXmppWrapper::FreeUnplacedMessage(message);
  };
  // A file message with a GIF id is a GIF message and keeps its file.
  convert([](auto& m) { m.fileKind = 5; m.fileWebId = L"w"; m.giphyId = L"gif1"; }, false, [](COrvaMessage* c, bool ok) {
    EXPECT_TRUE(ok);
    // The same kind 5 without a GIF id gives message type 10, so the id overrides the type derived
    // from the file.
    EXPECT_EQ(c->GetMessageType(), 12);
    EXPECT_NE(c->PeekFile(), nullptr);
    EXPECT_EQ(c->GetGiphyInfo(), L"gif1");
  });
  // A size or a duration that is no decimal number gives 5.
  convert([](auto& m) { m.fileKind = 5; m.fileWebId = L"w"; m.fileSize = L"12kB"; }, false,
          [](COrvaMessage* c, bool) { EXPECT_EQ(c->PeekFile()->GetFileSize(), 5u); });
  // A zero time: the current instant for the message, the same in milliseconds for its file.
  convert([](auto& m) { m.fileKind = 3; m.fileWebId = L"w"; m.time = 0; }, false, [](COrvaMessage* c, bool) {
    // The file's time is exactly the message's whole seconds times 1000, so the two agree without
    // a rounding difference.
    EXPECT_EQ(c->PeekFile()->GetTimestamp(), static_cast<int64_t>(c->GetMessageTime().ToTimeT()) * 1000);
    EXPECT_EQ(c->GetMessageTime().ToTimeT(), Jvt::Time::MM_Now().ToTimeT());
  });
  // My own message from another device is addressed to its real addressee; in the context form
  // only when it was sent to myself.
  for (const bool context : {false, true}) {
    convert([](auto& m) { m.from = kMe; m.to = L"other@corp.test"; m.realTo = kAnn; }, context,
            [context](COrvaMessage* c, bool) { EXPECT_EQ(c->GetReceiverJID(), context ? L"other@corp.test" : kAnn); });
    convert([](auto& m) { m.from = kMe; m.to = kMe; m.realTo = kAnn; }, context,
            [](COrvaMessage* c, bool) { EXPECT_EQ(c->GetReceiverJID(), kAnn); });
    // Positions are the plain form's only.
    convert([](auto& m) { m.offlinePos = L"3/9"; m.secondPos = L"2/4"; }, context, [context](COrvaMessage* c, bool) {
      // From "3/9" the index is 3 and the sum 9, and the 4 comes from the second text "2/4". The
      // context form leaves all of them at 0.
      EXPECT_EQ(c->m_offlineSum, context ? 0 : 9);
      EXPECT_EQ(c->m_offlineIndex, context ? 0 : 3);
      EXPECT_EQ(c->m_sessionSum, context ? 0 : 4);
    });
    // Audio and video without their name in the context form.
    convert([](auto& m) { m.fileKind = 4; m.fileWebId = L"w"; m.fileName = L"v.m4a"; }, context,
            [context](COrvaMessage* c, bool) { EXPECT_EQ(c->PeekFile()->GetFileName(), context ? L"" : L"v.m4a"); });
    // A code snippet needs its storage id in the context form, and has no web id there.
    convert([](auto& m) { m.fileKind = 14; m.fileWebId = L"w"; }, context,
            [context](COrvaMessage*, bool ok) { EXPECT_EQ(ok, !context); });
    convert([](auto& m) { m.fileKind = 14; m.fileWebId = L"w"; m.fileStorageId = L"s"; }, context,
            [context](COrvaMessage* c, bool) { EXPECT_EQ(c->PeekFile()->GetMessageFileId(), context ? L"" : L"w"); });
  }
  // The message is null as well, so the check of the record has to come before the message is
  // touched.
  EXPECT_FALSE(w->ConvertXmppMessage(nullptr, Jvt::CStringW(), nullptr));
}

TEST_F(ReceiveTest, RobotMentionSetsBecomeTheAtList) {
  // The base64 texts of JSON made by a JSON writer: an array of two JIDs and a number, an object.
  sink.base64Decode = [](const Jvt::CStringA& in, Jvt::CStringA& out) {
    const std::string s(in.view());
    if (s == "WyJhbm5AY29ycC50ZXN0IiwgImJvYkBjb3JwLnRlc3QiLCA1XQ==") {
      out = R"(["ann@corp.test", "bob@corp.test", 5])";
    } else if (s == "eyJhIjogImFubkBjb3JwLnRlc3QifQ==") {
      out = R"({"a": "ann@corp.test"})";
    } else if (s == "bm90IGpzb24=") {
      out = "not json";
    } else {
      return false;
    }
    return true;
  };
  // The array yields its two JIDs and skips the number 5. An object yields none but is not an
  // error. The flag for all appends the room JID with ".atall" after the JIDs, even when the set
  // gave nothing.
  const struct {
    const char* name;
    const char* set;
    int32_t all;
    std::vector<Jvt::CStringW> list;
    const char* errorLine;
  } rows[] = {
      {"array of JIDs", "WyJhbm5AY29ycC50ZXN0IiwgImJvYkBjb3JwLnRlc3QiLCA1XQ==", 0, {kAnn, L"bob@corp.test"}, ""},
      {"array and all", "WyJhbm5AY29ycC50ZXN0IiwgImJvYkBjb3JwLnRlc3QiLCA1XQ==", 1,
       {kAnn, L"bob@corp.test", std::wstring(kRoom) + L".atall"}, ""},
      {"object", "eyJhIjogImFubkBjb3JwLnRlc3QifQ==", 0, {}, ""},
      {"object and all", "eyJhIjogImFubkBjb3JwLnRlc3QifQ==", 1, {std::wstring(kRoom) + L".atall"}, ""},
      {"bad base64", "!!", 0, {}, "[COrvaMMXmppWrapper::UpdateMessageAtListByRobotInfo] Base64Decode fail!!"},
      {"not json", "bm90IGpzb24=", 0, {}, "[COrvaMMXmppWrapper::UpdateMessageAtListByRobotInfo]parse json failed:"},
      {"none", "", 0, {}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    tqn::test::log_capture log;
    tqn_xmpp::AddonPart addon;
    addon.addonKind = 8;
    addon.addonJid = L"bot@corp.test";
    addon.addonMentionSet = row.set;
    addon.addonMentionAll = row.all;
    COrvaMessage message(kRoom, nullptr, nullptr);
    // The old entry has to disappear in each row, also when decoding or parsing fails. The list is
    // replaced and not extended.
    message.m_atList = {L"stale"};
    w->UpdateMessageAtListByRobotInfo(kRoom, addon, &message);
    EXPECT_EQ(message.GetAtList(), row.list);
    if (*row.errorLine) {
      EXPECT_EQ(log.count("ERROR", row.errorLine), 1u);
    }
    // One-to-one messages keep their list.
    w->UpdateMessageAtListByRobotInfo(Jvt::CStringW(), addon, &message);
    // With an empty room the second call must leave the list as it was and not even clear it.
    EXPECT_EQ(message.GetAtList(), row.list);
  }
}

TEST_F(ReceiveTest, AnAtInfoIsBuiltOnlyForAMentionOfAll) {
  COrvaMessage message(kRoom, nullptr, nullptr);
  message.m_groupJid = kRoom;
  message.m_senderJid = kAnn;
  message.m_messageId = L"m9";
  message.m_serverTime = L"77";
  tqn_xmpp::AtMessageInfo info;
  EXPECT_FALSE(COrvaMMXmppWrapper::BuildAtMessageInfo(&message, info));
  // The room JID with ".atall" is the mark for a mention of all. Before it was set the same
  // message gave no info.
  message.m_atList = {std::wstring(kRoom) + L".atall"};
  ASSERT_TRUE(COrvaMMXmppWrapper::BuildAtMessageInfo(&message, info));
  EXPECT_TRUE(info.IsValid());
  EXPECT_EQ(info.senderJid, kAnn);
  // The time is the number read from the server time text "77".
  EXPECT_EQ(info.time, 77);
  // The mention is still in the list, so the refusal comes from the message now being a context
  // message.
  message.m_context = 1;
  EXPECT_FALSE(COrvaMMXmppWrapper::BuildAtMessageInfo(&message, info));
}

TEST(XmppWrapperGifItem, TravelsBetweenRecordAndItemWithItsListAndNumbers) {
  tqn_xmpp::XmppMessageData m;
  m.giphyId = L"g1";
  m.giphy2 = L"second";
  // Empty pieces between commas are skipped, so this reads as two keywords. Written back the text
  // is "cat,dog", which means a round trip tidies the list but does not restore the original text.
  m.giphy3 = L",cat,,dog,";
  m.giphyWide[0] = L"u1";
  m.giphyNarrow[0] = "200";
  m.giphyWide[1] = L"u2";
  // Not a number, so it becomes 0 without failing the conversion. A negative number such as the -3
  // below is kept.
  m.giphyNarrow[1] = "wide";
  m.giphyWide[2] = L"u3";
  m.giphyNarrow[2] = "-3";
  IMMessageData item;
  EXPECT_FALSE(COrvaMMXmppWrapper::IMMessageDataFromRecord(nullptr, item));
  ASSERT_TRUE(COrvaMMXmppWrapper::IMMessageDataFromRecord(&m, item));
  EXPECT_EQ(item.gifId, L"g1");
  EXPECT_EQ(item.secondText, L"second");
  EXPECT_EQ(item.keywords, (std::vector<Jvt::CStringW>{L"cat", L"dog"}));
  EXPECT_EQ(item.firstUrl, L"u1");
  EXPECT_EQ(item.firstValue, 200);
  EXPECT_EQ(item.secondValue, 0);
  EXPECT_EQ(item.thirdValue, -3);
  tqn_xmpp::XmppMessageData back;
  COrvaMMXmppWrapper::IMMessageDataToRecord(item, back);
  EXPECT_EQ(back.giphy3, L"cat,dog");
  EXPECT_EQ(std::string(back.giphyNarrow[0].view()), "200");
  EXPECT_EQ(back.giphyWide[2], L"u3");
  // An empty item leaves the record's fields empty. The number texts stay empty too and do not
  // turn into "0".
  tqn_xmpp::XmppMessageData none;
  COrvaMMXmppWrapper::IMMessageDataToRecord(IMMessageData(), none);
  EXPECT_TRUE(none.giphyId.IsEmpty());
  EXPECT_TRUE(none.giphyNarrow[0].IsEmpty());
}

TEST(XmppWrapperTables, ContentKindsFileTypesAndMessageTypesMapBothWays) {
  // Each row runs in a circle: kind 12 gives file type 4, that gives message type 5, and that
  // leads back to kind 12. A change to one table has to be carried through the other two.
  const struct {
    int32_t kind, fileType, messageType;
  } rows[] = {{3, 1, 1}, {12, 4, 5}, {13, 5, 6}, {5, 100, 10}, {14, 6, 13}, {16, 7, 15}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    EXPECT_EQ(COrvaMMXmppWrapper::FileTypeOfContentKind(row.kind), row.fileType);
    EXPECT_EQ(COrvaMMXmppWrapper::MessageTypeOfFileType(row.fileType), row.messageType);
    EXPECT_EQ(COrvaMMXmppWrapper::ContentKindOfMessageType(row.messageType), row.kind);
  }
  EXPECT_EQ(COrvaMMXmppWrapper::FileTypeOfContentKind(6), 0);
  // The table does not cover the video file type, although the conversion gives a video message
  // type 3. That type is therefore not obtained through this function.
  EXPECT_EQ(COrvaMMXmppWrapper::MessageTypeOfFileType(3), 100);
  EXPECT_EQ(COrvaMMXmppWrapper::ContentKindOfMessageType(2), 4);
  EXPECT_EQ(COrvaMMXmppWrapper::ContentKindOfMessageType(3), 2);
  // Message type 0 is plain text and leads back to content kind 1, the kind that makes no file.
  EXPECT_EQ(COrvaMMXmppWrapper::ContentKindOfMessageType(0), 1);
}

// ---- local file paths ----

TEST_F(ReceiveTest, PathsAreFreshGuidsInTheFolderAskedFor) {
  sink.dataFolder = L"/data/me/";
  // The rows hold plain pointers into this string, so it must stay alive and unchanged for as long
  // as they are used.
  const std::string session = "/data/me/ann@corp.test/";
  // Pictures take their ending from the type code and ignore the given name, so a.txt with type 5
  // ends in ".gif". A preview prefers the ending it is given: type 1 with "jpeg" ends in ".jpeg",
  // without one in ".jpg".
  const struct {
    const char* name;
    std::function<Jvt::CStringW()> make;
    const char* prefix;
    const char* suffix;  // after the GUID
  } rows[] = {
      {"png ignores the name", [&] { return w->GenLocalFilePath(kAnn, 4, L"photo.bmp"); }, session.c_str(), ".png"},
      {"other file keeps it", [&] { return w->GenLocalFilePath(kAnn, 100, L"report.pdf"); }, session.c_str(),
       "_report.pdf"},
      {"other file without name", [&] { return w->GenLocalFilePath(kAnn, 100, L""); }, session.c_str(), ""},
      {"web file", [&] { return w->GenLocalPathForWebFile(L"a.txt", 100); }, "/data/me/", "_a.txt"},
      {"web picture", [&] { return w->GenLocalPathForWebFile(L"a.txt", 5); }, "/data/me/", ".gif"},
      {"preview jpeg", [&] { return w->GenLocalPathForPreview(kAnn, 1, L"jpeg"); }, session.c_str(), ".jpeg"},
      {"preview by code", [&] { return w->GenLocalPathForPreview(kAnn, 1, L""); }, session.c_str(), ".jpg"},
      {"preview other", [&] { return w->GenLocalPathForPreview(kAnn, 100, L""); }, session.c_str(), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    tqn::test::log_capture log;
    // Called twice with equal arguments, since only the GUID keeps two files of the same name
    // apart.
    const std::string a = U8(row.make()), b = U8(row.make());
    EXPECT_NE(a, b);
    ASSERT_EQ(a.rfind(row.prefix, 0), 0u) << a;
    const std::string leaf = a.substr(std::string(row.prefix).size());
    // The GUID made here only supplies the length of its text. With ".png" the leaf must be
    // exactly 4 characters longer, so nothing else can have slipped in between.
    EXPECT_EQ(leaf.size(), static_cast<size_t>(Jvt::JvtGUID().GetStr().GetLength()) + std::string(row.suffix).size()) << leaf;
    EXPECT_EQ(leaf.substr(leaf.size() - std::string(row.suffix).size()), row.suffix);
    EXPECT_EQ(log.count("INFO", "Return path:" + a), 1u);
  }
  // Without a session there is no folder to name, and the answer is an empty path. The same holds
  // below for an empty data folder and for a missing sink, so callers have to expect it.
  EXPECT_EQ(w->GenLocalFilePath(L"", 1, L""), L"");
  EXPECT_EQ(w->GenLocalPathForPreview(L"", 1, L"jpeg"), L"");
  sink.dataFolder.Empty();
  EXPECT_EQ(w->GenLocalFilePath(kAnn, 1, L""), L"");
  EXPECT_EQ(w->GenLocalPathForWebFile(L"x", 100), L"");
  w->SetMessengerSink(nullptr);
  EXPECT_EQ(w->GenLocalFilePath(kAnn, 1, L""), L"");
}

TEST_F(ReceiveTest, HostileNamesStayADirectChildOfTheFolder) {
  sink.dataFolder = L"/data/me/";
  // The length is given because the literal would otherwise end at the NUL. The 7 counts a, NUL,
  // b, the dot and txt.
  const std::wstring nul(L"a\0b.txt", 7);
  const std::wstring longName = std::wstring(300, L'x') + L".pdf";
  // Only the part after the last separator of either sort remains, and a name of nothing but dots
  // becomes empty. The long name shrinks from 304 to 128 characters, 124 of them x, so that its
  // ending ".pdf" survives. Reserved and control characters turn into "_".
  const struct {
    const char* name;
    std::wstring text;
    std::wstring cleaned;
  } rows[] = {
      {"climbs out", L"../../x", L"x"},
      {"both separators", L"a/b\\c", L"c"},
      {"dot dot", L"..", L""},
      {"dots only", L"....", L""},
      {"long", longName, std::wstring(124, L'x') + L".pdf"},
      {"NUL", nul, L"a_b.txt"},
      {"device name", L"con", L"con"},
      {"reserved characters", L"a<b>c:d\"e|f?g*h", L"a_b_c_d_e_f_g_h"},
      {"control", L"a\tb\nc", L"a_b_c"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The size is passed along here too, or the row with the NUL would test only its first letter.
    EXPECT_EQ(std::wstring(COrvaMMXmppWrapper::CleanFileName(Jvt::CStringW(row.text.c_str(), static_cast<int>(row.text.size()))).view()),
              row.cleaned);
    const std::string path =
        U8(w->GenLocalFilePath(kAnn, 100, Jvt::CStringW(row.text.c_str(), static_cast<int>(row.text.size()))));
    const std::string folder = "/data/me/ann@corp.test/";
    ASSERT_EQ(path.rfind(folder, 0), 0u) << path;
    const std::string leaf = path.substr(folder.size());
    // With no separator of either sort in the leaf, the file lies directly in the session folder.
    EXPECT_EQ(leaf.find('/'), std::string::npos);
    EXPECT_EQ(leaf.find('\\'), std::string::npos);
    EXPECT_EQ(leaf.find('\0'), std::string::npos);
    // A GUID, the "_" and at most 128 characters of the name. The test names are plain ASCII, so
    // bytes and characters agree.
    EXPECT_LE(leaf.size(), static_cast<size_t>(Jvt::JvtGUID().GetStr().GetLength()) + 1 + 128);
  }
}

// ---- group chats ----

TEST_F(ReceiveTest, GroupEventsReachTheManagerAsItsRecords) {
  tqn_xmpp::XmppGroupInfo room;
  room.jid = kRoom;
  room.name = L"Room";
  room.options = 0x21;
  // The client's role numbers are translated for the manager: 2 becomes 10, 1 becomes 20 and 0
  // becomes 50.
  tqn_xmpp::XmppGroupMember owner, admin, member;
  owner.jid = L"o@h", owner.role = 2;
  admin.jid = L"a@h", admin.role = 1;
  member.jid = L"m@h", member.role = 0;
  room.members = {owner, admin, member};

  // My own display-name change is not forwarded; another's is, and an empty room answers 3.
  EXPECT_EQ(w->OnGroupDisplayNameChanged(kRoom, kMe, L"n"), 0);
  // The from-me test goes by the bare JID, so my change made on another device is held back as
  // well.
  EXPECT_EQ(w->OnGroupDisplayNameChanged(kRoom, L"me@corp.test/pc", L"n"), 0);
  EXPECT_EQ(muc.Count("OnGroupDNChanged"), 0);
  EXPECT_EQ(w->OnGroupDisplayNameChanged(kRoom, kAnn, L"n"), 0);
  EXPECT_EQ(muc.Count("OnGroupDNChanged"), 1);
  EXPECT_EQ(w->OnGroupDisplayNameChanged(L"", kAnn, L"n"), 3);

  // A done list is ignored; a list is a start, the rooms and the end, under the pushed version.
  EXPECT_EQ(w->OnGroupList(1, {room}, 0), 0);
  EXPECT_EQ(muc.Count("OnListGroup"), 0);
  // This version is kept and appears as "v7" in the OnListGroup call that follows.
  w->OnRoomListVersionPush(L"v7");
  EXPECT_EQ(w->OnGroupList(0, {room}, 0), 0);
  EXPECT_EQ(std::vector<std::string>(muc.calls.end() - 3, muc.calls.end()),
            (std::vector<std::string>{"UpdateMUCVersionFetchTime", "OnListGroup v7|1", "OnGroupListReady"}));

  // A member list answers the manager's request with roles and the room list's option bits,
  // and result 0 also reports the group synced.
  Jvt::CStringW reqId;
  // The scripted client hands out this id for the next request. The member list that comes later
  // carries no id of its own, so the wrapper has to supply it from the open request.
  client->ids = {L"list-1"};
  EXPECT_EQ(w->ListGroupUsers(kRoom, L"3", L"", reqId), 1);
  EXPECT_EQ(reqId, L"list-1");
  EXPECT_EQ(w->OnMemberList(0, room), 0);
  ASSERT_EQ(muc.records.size(), 1u);
  const GroupData& list = muc.records.back();
  EXPECT_EQ(list.requestID, L"list-1");
  // The version in the record is "0", not the "3" that was passed with the request.
  EXPECT_EQ(list.groupInfo.version, L"0");
  EXPECT_EQ(list.groupInfo._room_option, 0x21u);
  ASSERT_EQ(list.members.size(), 3u);
  EXPECT_EQ(list.members[0].role, 10);
  EXPECT_EQ(list.members[1].role, 20);
  EXPECT_EQ(list.members[2].role, 50);
  EXPECT_EQ(sink.LastArgs("OnMUCGroupInfoSynced"), U8(kRoom));
  // A failed list still reaches the manager. The client's 1 becomes 12, the request id is empty,
  // and the group is not reported as synced, so that count stays at 1.
  EXPECT_EQ(w->OnMemberList(1, room), 0);
  EXPECT_EQ(muc.calls.back(), "OnListGroupUsers 12||" + U8(kRoom));
  EXPECT_EQ(sink.Count("OnMUCGroupInfoSynced"), 1);

  // A make answers the manager's own request id.
  GroupData make;
  make.members.resize(1);
  make.members[0].jid = kAnn;
  make.groupInfo._name = L"New";
  Jvt::CStringW groupId;
  // The client's id differs from the manager's "mgr-7". The wrapper has to remember the pair,
  // because the client answers with "make-1" and the manager knows only its own id.
  client->ids = {L"make-1"};
  EXPECT_EQ(w->MakeGroup(make, kMe, groupId, L"mgr-7"), 1);
  tqn_xmpp::XmppGroupInfo made;
  made.jid = L"new@conference.corp.test";
  EXPECT_EQ(w->OnMakeGroup(L"make-1", made), 0);
  EXPECT_EQ(muc.calls.back(), "OnMakeGroup 0|mgr-7|new@conference.corp.test");
  // An empty group record is refused with 0, where a request that was made gave 1.
  EXPECT_EQ(w->MakeGroup(GroupData(), kMe, groupId, L"mgr-8"), 0);

  // The rest pass through; slots not used answer 2.
  EXPECT_EQ(w->OnGroupInvitation(kRoom, kAnn, L"x"), 0);
  EXPECT_EQ(w->OnGroupInvitation(kRoom, L"", L"x"), 3);
  EXPECT_EQ(w->OnInviteBuddies(L"i1", 0), 0);
  EXPECT_EQ(w->OnRemoveBuddies(L"r1", 1), 0);
  EXPECT_EQ(w->OnMUCIQHandled(L"q1", 4), 0);
  EXPECT_EQ(w->OnQuitFromGroup(L"x1", 0), 0);
  EXPECT_EQ(w->NotifyMUCError(kRoom, 5, L"m1"), 0);
  // Only the last six calls are compared, as the list still holds those from the earlier parts of
  // the test. The result stands before the id, and the empty place at the end is the group, which
  // these answers do not carry.
  EXPECT_EQ(std::vector<std::string>(muc.calls.end() - 6, muc.calls.end()),
            (std::vector<std::string>{"OnGroupInvitationReceived " + U8(kRoom) + "|ann@corp.test|x",
                                      "OnInviteBuddies 0|i1|", "OnRemoveBuddies 1|r1|", "OnMUCIQHandled 4|q1|",
                                      "OnQuitFromGroup 0|x1|", "NotifyMUCError " + U8(kRoom) + "|5|m1"}));
  for (int32_t (COrvaMMXmppWrapper::*slot)() :
       {&COrvaMMXmppWrapper::OnGroupSlot1, &COrvaMMXmppWrapper::OnGroupSlot2, &COrvaMMXmppWrapper::OnGroupSlot3,
        &COrvaMMXmppWrapper::OnGroupSlot4, &COrvaMMXmppWrapper::OnGroupSlot5, &COrvaMMXmppWrapper::OnGroupSlot7,
        &COrvaMMXmppWrapper::OnGroupSlot8}) {
    // The loop goes over pointers to member functions, so each has to be called on the wrapper
    // object.
    EXPECT_EQ(((*w).*slot)(), 2);
  }
  // Without the manager's sink the events answer 3, like the messenger's events without theirs.
  w->SetMUCSink(nullptr);
  EXPECT_EQ(w->OnMakeGroup(L"m", made), 3);
  EXPECT_EQ(w->OnInviteBuddies(L"i1", 0), 3);
  EXPECT_EQ(w->NotifyMUCError(kRoom, 5, L"m1"), 3);
}

TEST_F(ReceiveTest, AnUpdateAnsweringMyOwnRequestIsAcknowledgedNotForwarded) {
  Jvt::CStringW reqId;
  client->ids = {L"own-1"};
  // Puts "own-1" on the list of pending requests, which makes the update below recognisable as an
  // answer to it.
  ASSERT_EQ(w->ListGroupUsers(kRoom, L"", L"", reqId), 1);
  GroupData update;
  update.groupInfo.groupID = kRoom;
  update.requestID = L"own-1";
  // The order matters: the first pass needs the request still open, and the second lets it run
  // out.
  for (const bool expired : {false, true}) {
    SCOPED_TRACE(expired);
    if (expired) {
      // After 31 seconds the request is no longer pending, as the check below makes sure. The
      // update must still be recognised as mine, so the id has to be remembered beyond the pending
      // list.
      clock.advance_ms(31000);
      w->pendingRequests().ExpirePendingRequests(Jvt::Time::Now());
      ASSERT_EQ(w->pendingRequests().Find(L"own-1"), nullptr);
    }
    client->calls.clear();
    tqn::test::log_capture log;
    EXPECT_EQ(w->NotifyGroupInfoUpdated(2, update, L"1615107900000", 0), 0);
    EXPECT_EQ(client->LastArgs("AckMessage"), U8(kRoom) + "|1615107900000|0");
    EXPECT_EQ(muc.Count("NotifyGroupInfoUpdated"), 0);
    EXPECT_EQ(log.count("INFO", "[COrvaMMXmppWrapper::NotifyGroupInfoUpdated] GroupID:" + U8(kRoom) +
                                    " We have same IQ with ID:own-1"),
              1u);
  }
  client->calls.clear();
  // An id that was not issued here marks a change made by somebody else, and that is what the
  // manager has to hear about.
  update.requestID = L"theirs";
  EXPECT_EQ(w->NotifyGroupInfoUpdated(2, update, L"1615107900000", 1), 0);
  EXPECT_EQ(client->Count("AckMessage"), 0);
  EXPECT_EQ(muc.calls.back(), "NotifyGroupInfoUpdated 2|theirs|" + U8(kRoom));
  // The client's own update event carries neither id nor time: forwarded, not acknowledged.
  tqn_xmpp::XmppGroupInfo g;
  g.jid = kRoom;
  EXPECT_EQ(w->NotifyGroupInfoUpdated(kRoom, g), 0);
  EXPECT_EQ(muc.Count("NotifyGroupInfoUpdated"), 2);
  EXPECT_EQ(client->Count("AckMessage"), 0);
}

TEST_F(ReceiveTest, AnAnsweredRequestIsTheMessengersOrLeavesThePendingList) {
  Jvt::CStringW reqId;
  client->ids = {L"q-1"};
  ASSERT_EQ(w->ListGroupUsers(kRoom, L"", L"", reqId), 1);
  // The messenger is asked first. When it claims the answer, the request stays on the pending
  // list, and only an unclaimed answer removes it.
  sink.iqHandled = true;
  EXPECT_EQ(w->OnRequestAnswered(L"q-1", 3), 0);
  EXPECT_NE(w->pendingRequests().Find(L"q-1"), nullptr);
  sink.iqHandled = false;
  EXPECT_EQ(w->OnRequestAnswered(L"q-1", 3), 0);
  EXPECT_EQ(w->pendingRequests().Find(L"q-1"), nullptr);
  // Both answers were offered to the messenger, whether it claimed them or not.
  EXPECT_EQ(sink.ArgsOf("HandleIQResponse"), (std::vector<std::string>{"q-1|3", "q-1|3"}));
}

TEST_F(ReceiveTest, CarriedHistoryMakesGroupMessagesInOrderAndOneAcknowledgement) {
  tqn_xmpp::XmppMessageData m;
  Chat(m);
  m.type = 4;
  m.conversation = kRoom;
  // Although the record asks for no acknowledgement, carried history is acknowledged once. The 1
  // checked below therefore comes from the history road.
  m.needAck = 0;
  const char* senders[] = {"a@h", "b@h", "c@h"};
  for (int i = 0; i < 3; ++i) {
    tqn_xmpp::XmppHistoryItem item;
    item.body = Jvt::UTF8ToWide(std::string("old ") + std::to_string(i));
    item.senderJid = Jvt::UTF8ToWide(senders[i]);
    item.senderName = L"N";
    // Each item has its own second, so the test can tell that a message keeps the time of its item
    // and does not take that of the record carrying it.
    item.time = 1615000000 + i;
    m.history.push_back(item);
  }
  tqn::test::log_capture log;
  EXPECT_EQ(w->OnChatMsgReceived(kRoom, m), 0);
  // Three items give three messages. The body "hello" of the carrying record is not handed over as
  // a fourth.
  ASSERT_EQ(taken.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(taken[i].sender, senders[i]);
    EXPECT_EQ(taken[i].group, U8(kRoom));
    EXPECT_EQ(taken[i].embedded, 1);
    EXPECT_EQ(taken[i].timeSeconds, 1615000000 + i);
  }
  EXPECT_EQ(client->Count("AckMessage"), 1);
  // The time is the server time of the carrying record and not that of an item.
  EXPECT_EQ(client->LastArgs("AckMessage"), U8(kRoom) + "|1615107900000|0");
  EXPECT_EQ(log.count("INFO", "[COrvaMMXmppWrapper::ProcessGroupChatHistory] , im2chat, Room:" + U8(kRoom)), 1u);
}

TEST_F(ReceiveTest, TheManagersRequestsReachTheClientsGroupChatManager) {
  Jvt::CStringW id;
  tqn::test::log_capture log;
  // Without a group id nothing is sent to the client, yet the answer is 1.
  EXPECT_EQ(w->ListGroupUsers(L"", L"", L"chunk", id), 1);
  EXPECT_EQ(client->Count("Group.RequestMemberList"), 0);
  EXPECT_EQ(log.count("INFO", "[COrvaMMXmppWrapper::ListGroupUsers] GroupID: chunkIfHave:chunk"), 1u);
  // Not connected: no version fetch.
  EXPECT_EQ(w->FetchGroupListVersion(id, L"hash"), 0);
  EXPECT_EQ(log.count("INFO", "[COrvaMMXmppWrapper::FetchGroupListVersion] xmpp is not good"), 1u);
  EXPECT_EQ(client->Count("Group.FetchListVersion"), 0);
  // Marks the scripted client as connected, which the version fetch requires.
  client->connectionState = 1;
  client->ids = {L"v-1"};
  // The answers run in opposite directions: here 1 means that the request went out, with the
  // client's own result 0 in the log line. RequestGroupList below passes the client's result
  // through unchanged.
  EXPECT_EQ(w->FetchGroupListVersion(id, L"hash"), 1);
  EXPECT_EQ(client->LastArgs("Group.FetchListVersion"), "hash");
  EXPECT_EQ(log.count("INFO", "[COrvaMMXmppWrapper::FetchGroupListVersion] hash:hash, iqid:v-1, ret:0"), 1u);
  client->results["Group.RequestGroupList"] = 1;
  EXPECT_EQ(w->RequestGroupList(), 1);
  client->results["Group.RequestGroupList"] = 0;
  EXPECT_EQ(w->RequestGroupList(), 0);
  std::vector<GroupMemberInfo_s> members(2);
  members[0].jid = kAnn;
  members[1].jid = L"bob@corp.test";
  EXPECT_EQ(w->InviteBuddies(kRoom, members, id), 1);
  // The members go out as one list of JIDs joined by commas, in the order given.
  EXPECT_EQ(client->LastArgs("Group.Invite"), U8(kRoom) + "|ann@corp.test,bob@corp.test");
}

// ---- bodies stay out of the log ----

TEST_F(ReceiveTest, NoReceivedBodyReachesTheLog) {
  // Sixteen characters long, which is the number looked for in the log at the end. The text
  // appears nowhere else, so finding part of it proves that a body was written.
  const std::wstring body = L"SECRET-BODY-3f9a";
  tqn::test::log_capture log;
  for (const bool group : {false, true}) {
    tqn_xmpp::XmppMessageData m;
    Chat(m, body.c_str());
    if (group) {
      m.type = 4;
      m.conversation = kRoom;
    }
    m.addon.addonKind = 8;
    m.addon.addonJid = L"bot@corp.test";
    m.addon.addonMentionSet = "!!";  // its failure is logged
    group ? w->OnChatMsgReceived(kRoom, m) : w->OnIMReceived(m);
    // The add-on is reset so that the second message of the pass fails in its conversion alone.
    // Together the two calls cover both failure roads on each sink.
    m.addon = tqn_xmpp::AddonPart();
    m.fileKind = 2;  // a failed conversion
    group ? w->OnChatMsgReceived(kRoom, m) : w->OnIMReceived(m);
  }
  EXPECT_EQ(tqn::test::memory_log().find("SECRET-BODY"), std::string::npos);
  // The length is logged in place of the body. Finding it at least twice also shows that the log
  // was recording, so the search above did not look through an empty one.
  EXPECT_GE(log.count("INFO", "bodylen:16"), 2u);
}

}  // namespace
}  // namespace ns_orva_messager::wrapper_test
