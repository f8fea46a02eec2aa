// Actions the XMPP stream carries (IOrvaMMXmppSink slots 22 and 25 to 34), on the test user's
// signed-in messenger over the real data model: each hook's input check, the echo rule for my
// own device, the sender rules, the handler it hands to and its answer; the file-integration
// notify's timestamp check, the PBX info, the mention's real session; and the ownership test of
// a synced file over a stored web file and one known only through a stored message.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/jvt/messenger_db.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {
namespace actions_test {
namespace {

using Jvt::CStringW;
using Record = tqn_xmpp::XmppMessageData;
using Hook = int32_t (IOrvaMMXmppSink::*)(const CStringW&, const Record&);

// SetUp registers this resource for the sign-in and SetSender reuses it for MeThis. The echo rule
// is exercised only while both use the same text, and other_pad must stay different from it.
constexpr const wchar_t* kMyResource = L"desk_pc";
// This is also the address of OtherUser, and it is spelled out again in expected log texts and E2E
// records, so changing it means changing those strings too.
constexpr const wchar_t* kSession = L"ann@core.invalid";

// The senders vary in two things, the address and the resource. The last two share my JID and
// differ only in the resource, which is what tells an echo from an action of my other device.
enum class From { OtherUser, OtherDomain, Service, MeOther, MeThis };

const char* Name(From f) {
  switch (f) {
    case From::OtherUser: return "another user of my domain";
    case From::OtherDomain: return "a user of another domain";
    case From::Service: return "the service";
    case From::MeOther: return "me on another device";
    case From::MeThis: return "me on this device";
  }
  return "";
}

class ServiceActionsTest : public testing::E2EServiceFixture {
 protected:
  // The base set-up has to run first because the lines after it work on the messenger it prepares.
  // The login record must likewise be emplaced before its resource is written.
  void SetUp() override {
    E2EServiceFixture::SetUp();
    messenger().xmppLogin.emplace();
    messenger().xmppLogin->resource = kMyResource;
    messenger().realReceivedActions = true;
    messenger().recordActionHandlers = true;
    // Seven is neither 0 nor 1, so a hook that passes the handler's answer through cannot be
    // confused with one that negates it or answers a fixed 1.
    ctx_.actionResult = 7;
  }
  // Calls go through the interface type, which is also the type the member pointers in HookCase
  // are declared on.
  IOrvaMMXmppSink& Sink() { return messenger(); }

  void SetSender(Record& r, From f) {
    switch (f) {
      case From::OtherUser: r.from = L"ann@core.invalid"; r.resource = L"phone"; break;
      case From::OtherDomain: r.from = L"eve@elsewhere.invalid"; r.resource = L"phone"; break;
      // The service is a bare domain with no user part, and its resource is cleared explicitly so
      // that a reused record keeps nothing from an earlier sender.
      case From::Service: r.from = L"core.invalid"; r.resource.Empty(); break;
      case From::MeOther: r.from = me().jid; r.resource = L"other_pad"; break;
      case From::MeThis: r.from = me().jid; r.resource = kMyResource; break;
    }
    r.senderName = L"Sender";
  }
  // What the handlers were given so far, as one count.
  size_t Handled() {
    // Handlers leave their traces in different places: the E2E context, the user's util events and
    // PBX actions, and the messenger's call list. Adding them up lets one table check each hook
    // the same way, as a difference of 0 or 1 around the call.
    size_t n = static_cast<size_t>(ctx_.Count("E2E_ActionHandler")) + me().util.events.size() +
               me().util.pbxActions.size();
    // The rfind with position 0 is a starts-with test, so only recorded calls whose name begins
    // with "On" are counted.
    for (const std::string& c : messenger().calls)
      if (c.rfind("On", 0) == 0) ++n;
    return n;
  }
  // Counts what the log has gathered since the test began, so callers compare the number before
  // and after a call.
  size_t FlagLines(int flag) { return log_.count("INFO", " actionFromAnotherResource:" + std::to_string(flag)); }
};

// How a hook answers once its handler ran (handlers answer 0, the E2E context 7).
enum class Answer { Passed, Negated, One };

// One row of the rule table: how to build the input and which of the rules below apply to the
// hook. The test derives its expected log lines, answer and handler count from these fields alone,
// apart from two checks keyed on the name.
struct HookCase {
  // Must equal the method name exactly, because the text of the refusal warning is built from it
  // and two checks compare against it.
  const char* name;
  Hook hook;
  // Runs after SetSender. With valid false it spoils only what the input check looks at, so the
  // failure cannot come from some other field.
  std::function<void(Record&, bool valid)> fill;
  const char* wrongInput;  // the start of its level-3 line
  Answer answer;
  bool dropsMyEcho;        // from me on this device: dropped
  bool serviceOrMine;      // only the service or my other devices (general notifies, PBX)
  bool myDomainUsers;      // only users of my domain (E2E actions)
  // Set for a hook that never logs the flag as 1, even when the action comes from my other device.
  bool flagAlwaysZero;
};

// A new hook needs a row here, and its handler must leave exactly one trace that Handled() counts,
// or the shared expectations fail.
std::vector<HookCase> Hooks() {
  return {
      {"E2EActionReceived", &IOrvaMMXmppSink::E2EActionReceived,
       [](Record& r, bool valid) { r.bodyPart.partA.kind = valid ? 1 : 5; },
       "[COrvaMessenger::E2EActionReceived] Error, wrong input.", Answer::Passed, true, false, true, false},
      {"SubscriptionSyncActionRcvd", &IOrvaMMXmppSink::SubscriptionSyncActionRcvd,
       [](Record& r, bool valid) {
         // The time is filled in for both variants, so the kind alone decides: 2 is accepted and 0
         // is rejected.
         r.subscriptionSync.kind = valid ? 2 : 0;
         r.timeText = L"1700000000123";
       },
       "[COrvaMessenger::SubscriptionSyncActionRcvd] Error, wrong input.", Answer::Negated, true, false, false, false},
      {"GeneralNotifyRcvd", &IOrvaMMXmppSink::GeneralNotifyRcvd,
       [](Record& r, bool valid) {
         r.generalNotifyText1 = L"SomeEvent";
         if (valid) r.generalNotify = L"{\"k\":1}";
       },
       "[COrvaMessenger::GeneralNotifyRcvd] Wrong input.", Answer::One, true, true, false, false},
      {"FileStatusSyncActionRcvd", &IOrvaMMXmppSink::FileStatusSyncActionRcvd,
       [](Record& r, bool valid) {
         r.fileNotify.kind = 1;
         if (valid) r.fileNotify.text2 = L"file-1";
       },
       "[COrvaMessenger::FileStatusSyncActionRcvd] Error, wrong input.", Answer::Negated, true, false, false, false},
      {"LinkPreviewNotifyRcvd", &IOrvaMMXmppSink::LinkPreviewNotifyRcvd,
       [](Record& r, bool valid) {
         // Zero is an accepted kind here, unlike in the subscription sync row; the rejected value
         // is -1.
         r.linkPreviewKind = valid ? 0 : -1;
         r.linkPreview = "{\"url\":\"x\"}";
       },
       "[COrvaMessenger::LinkPreviewNotifyRcvd] Error, wrong input.", Answer::Negated, false, false, false, false},
      {"LinkPreviewMetaInfoRcvd", &IOrvaMMXmppSink::LinkPreviewMetaInfoRcvd,
       [](Record& r, bool valid) {
         if (valid) r.linkPreviewMeta = L"{\"meta\":1}";
       },
       "[COrvaMessenger::LinkPreviewMetaInfoRcvd] Error, wrong input.", Answer::Negated, false, false, false, true},
      {"PbxActionInfoRcvd", &IOrvaMMXmppSink::PbxActionInfoRcvd,
       [](Record& r, bool valid) { r.pbxActionKind = valid ? 5 : -1; },
       "[COrvaMessenger::PbxActionInfoRcvd] Error, wrong input.sessionID:ann@core.invalid", Answer::One, true, true,
       false, false},
      {"RevokeMessageRequetRcvd", &IOrvaMMXmppSink::RevokeMessageRequetRcvd,
       [](Record& r, bool valid) {
         // The message id is present in both variants, so the invalid one shows that an id without
         // a message time is not enough.
         r.revoke.messageId = L"m-1";
         if (valid) r.revoke.messageTime = L"1700000000000";
       },
       "[COrvaMessenger::RevokeMessageRequetRcvd] Error, wrong input.", Answer::Negated, false, false, false, false},
      {"EditMessageRequetRcvd", &IOrvaMMXmppSink::EditMessageRequetRcvd,
       [](Record& r, bool valid) {
         r.edit.messageId = L"m-1";
         if (valid) r.edit.messageTime = L"1700000000000";
       },
       "[COrvaMessenger::EditMessageRequetRcvd] Error, wrong input.", Answer::Negated, false, false, false, false},
  };
}

// Nine hooks (mentions have their own rules below) × five senders × valid and invalid input.
TEST_F(ServiceActionsTest, EchoAndSenderRulesOneTable) {
  const From senders[] = {From::OtherUser, From::OtherDomain, From::Service, From::MeOther, From::MeThis};
  // The same messenger and log serve all 9 × 5 × 2 = 90 calls, so nothing is reset between them
  // and every check compares with a count taken just before the call.
  for (const HookCase& h : Hooks()) {
    for (From from : senders) {
      for (bool valid : {true, false}) {
        SCOPED_TRACE(std::string(h.name) + " from " + Name(from) + (valid ? " valid" : " invalid"));
        Record r;
        SetSender(r, from);
        h.fill(r, valid);
        const size_t handledBefore = Handled();
        const size_t wrongBefore = log_.count("ERROR", h.wrongInput);
        const size_t refusedBefore = log_.count("WARNING", std::string("[COrvaMessenger::") + h.name + "] sender may not");
        const size_t flag1Before = FlagLines(1);
        const int32_t result = (Sink().*h.hook)(kSession, r);

        // From here the expected outcome is worked out in the order of the rules: input check,
        // echo rule, sender rule. Invalid input logs its error even from my own device, so the
        // input check comes before the echo rule.
        bool handled = valid;
        bool refused = false;
        if (valid && from == From::MeThis && h.dropsMyEcho) handled = false;
        // An echo that was already dropped is not refused as well. A valid PBX action from MeThis
        // has handled false here, so it gives answer 0 and no warning, while the same action from
        // OtherUser gives answer 0 and one warning.
        if (valid && handled && h.serviceOrMine && from != From::Service && from != From::MeOther) refused = true;
        // My own other device passes this rule, since it shares my domain; only the foreign user
        // and the bare service address are turned away.
        if (valid && handled && h.myDomainUsers && (from == From::OtherDomain || from == From::Service)) refused = true;
        // Own-device syncs of subscriptions come only from my other devices.
        if (valid && handled && std::string(h.name) == "SubscriptionSyncActionRcvd" && from != From::MeOther)
          refused = true;
        if (refused) handled = false;

        EXPECT_EQ(log_.count("ERROR", h.wrongInput), wrongBefore + (valid ? 0 : 1));
        EXPECT_EQ(log_.count("WARNING", std::string("[COrvaMessenger::") + h.name + "] sender may not"),
                  refusedBefore + (refused ? 1 : 0));
        EXPECT_EQ(Handled(), handledBefore + (handled ? 1 : 0));
        int32_t expected = 0;
        // The recorded handlers answer 0, which a negating hook turns into 1, the same value a
        // fixed answer gives. The two kinds are told apart only by the refusal check after the
        // loops.
        if (handled) expected = h.answer == Answer::Passed ? 7 : 1;
        EXPECT_EQ(result, expected);
        // The flag is expected only when the handler ran. A link preview from MeThis is handled
        // too, but it comes from this device and so is not flagged.
        const bool flagged = handled && from == From::MeOther && !h.flagAlwaysZero;
        EXPECT_EQ(FlagLines(1), flag1Before + (flagged ? 1 : 0));
        if (handled && std::string(h.name) == "E2EActionReceived") {
          EXPECT_EQ(ctx_.calls.back(), std::string("E2E_ActionHandler ann@core.invalid ") + (flagged ? "1" : "0"));
        }
      }
    }
  }
  // A handler's refusal is answered 0 by the negated hooks.
  messenger().actionHandlerResult = 3;
  Record r;
  SetSender(r, From::OtherUser);
  r.revoke.messageId = L"m-1";
  r.revoke.messageTime = L"1";
  // The handler's 3 becomes 0 where its usual 0 became 1. The call is still recorded, so the 0
  // comes from the handler and not from an earlier drop.
  EXPECT_EQ(Sink().RevokeMessageRequetRcvd(kSession, r), 0);
  EXPECT_EQ(messenger().calls.back(), "OnRevokeMessageRequest(m-1,0,0)");
}

TEST_F(ServiceActionsTest, EndToEndActionFromAStrangerOfMyDomainAddsTheBuddyFirst) {
  Record r;
  SetSender(r, From::OtherUser);
  // Replaces the address after SetSender, which would otherwise overwrite it. The domain stays
  // mine, so the sender rule for E2E actions lets the stranger through.
  r.from = L"stranger@core.invalid";
  r.senderPhone = L"+15550100";
  r.bodyPart.partA.kind = 1;
  // Without this precondition the later lookup would prove nothing, because the buddy might have
  // been there before the action.
  ASSERT_EQ(nullptr, data()->GetBuddyByJID(L"stranger@core.invalid", 1));
  EXPECT_EQ(Sink().E2EActionReceived(kSession, r), 7);
  IOrvaBuddy* buddy = data()->GetBuddyByJID(L"stranger@core.invalid", 1);
  ASSERT_NE(nullptr, buddy);
  // From my other device no buddy is made (it is me).
  Record mine;
  SetSender(mine, From::MeOther);
  mine.bodyPart.partA.kind = 1;
  EXPECT_EQ(Sink().E2EActionReceived(kSession, mine), 7);
  // The trailing 1 is the other-device flag: other_pad differs from the resource desk_pc of this
  // sign-in.
  EXPECT_EQ(ctx_.calls.back(), "E2E_ActionHandler ann@core.invalid 1");
}

TEST_F(ServiceActionsTest, SubscriptionSyncCarriesTheStanzaTime) {
  Record r;
  SetSender(r, From::MeOther);
  r.subscriptionSync.kind = 3;
  r.timeText = L"1700000000123";
  EXPECT_EQ(Sink().SubscriptionSyncActionRcvd(kSession, r), 1);
  // The stanza carries milliseconds as text and the internal time value is in microseconds, so
  // 1700000000123 must arrive as 1700000000123000.
  EXPECT_EQ(messenger().lastSubscriptionSyncTime.ToInternalValue(), 1700000000123LL * 1000);
}

// The file-integration settings notify, delivered offline, must not be older than this sign-in's
// first connection; online it goes on unchecked.
TEST_F(ServiceActionsTest, FileIntegrationNotifyTimestampRule) {
  constexpr int64_t kFirstMs = 1700000000500;
  // Reports a successful connection and so fixes the moment the offline notifies are measured
  // against, kFirstMs in milliseconds. It must come before the first notify of the table.
  messenger().OnConnectReturn(0, Jvt::Time::FromInternalValue(kFirstMs * 1000), Jvt::CStringA());
  struct Case {
    const wchar_t* type;
    int32_t offline;
    std::wstring time;
    bool passed;
    const char* line;
  };
  // The event name is matched without regard to case. A notify stamped exactly 1700000000500
  // passes and one stamped 1700000000499 is expired, so the limit itself is included. An empty
  // time matters only for this event and only when it is offline.
  const Case cases[] = {
      {L"fileIntegrationSETTINGS", 1, L"", false, "file integration, empty offline msg timestamp"},
      {L"FileIntegrationSettings", 1, std::to_wstring(kFirstMs), true, nullptr},
      {L"FileIntegrationSettings", 1, std::to_wstring(kFirstMs - 1), false, "file integration, expired offline msg"},
      {L"fileintegrationsettings", 0, L"", true, nullptr},
      {L"OtherEvent", 1, L"", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::ScriptedArg(CStringW(c.type)) + " offline " + std::to_string(c.offline) + " at " +
                 testing::ScriptedArg(CStringW(c.time.c_str())));
    Record r;
    SetSender(r, From::Service);
    r.generalNotifyText1 = c.type;
    r.generalNotify = L"{\"enabled\":true}";
    r.offline = c.offline;
    r.timeText = c.time.c_str();
    const size_t events = me().util.events.size();
    // Rows that pass have a null line, and building a std::string from a null pointer is
    // undefined, hence the guard here and at the check below.
    const size_t lines = c.line ? log_.count("ERROR", std::string("[COrvaMessenger::GeneralNotifyRcvd] ") + c.line) : 0;
    EXPECT_EQ(Sink().GeneralNotifyRcvd(kSession, r), c.passed ? 1 : 0);
    ASSERT_EQ(me().util.events.size(), events + (c.passed ? 1 : 0));
    if (c.passed) {
      // The event keeps the spelling it arrived with; ignoring case applies to the comparison and
      // not to what is handed on.
      EXPECT_EQ(me().util.events.back().first, CStringW(c.type));
      EXPECT_EQ(me().util.events.back().second, CStringW(L"{\"enabled\":true}"));
    }
    if (c.line) {
      EXPECT_EQ(log_.count("ERROR", std::string("[COrvaMessenger::GeneralNotifyRcvd] ") + c.line), lines + 1);
    }
  }
  // A subdomain of mine is the service too.
  Record sub;
  SetSender(sub, From::Service);
  // The address ends in ".core.invalid", with the dot. The name evilcore.invalid used below has
  // the same ending letters but no dot before them, so it is refused although its input is valid.
  sub.from = L"push.core.invalid";
  sub.generalNotifyText1 = L"X";
  sub.generalNotify = L"y";
  EXPECT_EQ(Sink().GeneralNotifyRcvd(kSession, sub), 1);
  // A domain that only ends in my domain's letters is not.
  sub.from = L"evilcore.invalid";
  EXPECT_EQ(Sink().GeneralNotifyRcvd(kSession, sub), 0);
}

TEST_F(ServiceActionsTest, PbxActionInfo) {
  struct Case {
    int32_t action;
    int32_t voiceMail;
  };
  // The voice-mail mark is derived from the action kind: 6 gives 1 and 5 gives 0. The count and
  // the texts are copied unchanged for both.
  for (const Case c : {Case{6, 1}, Case{5, 0}}) {
    SCOPED_TRACE(c.action);
    Record r;
    SetSender(r, From::Service);
    r.pbxActionKind = c.action;
    r.pbxUnreadCount = 4;
    r.pbxOperator = L"op";
    r.pbxVoiceMailId = L"vm-9";
    EXPECT_EQ(Sink().PbxActionInfoRcvd(kSession, r), 1);
    // Fatal on purpose, since calling back() on an empty list is undefined. The same holds for the
    // pbxActions check below.
    ASSERT_FALSE(me().ui.pbxInfos.empty());
    const PbxInfo_s& info = me().ui.pbxInfos.back();
    EXPECT_EQ(info.voiceMail, c.voiceMail);
    EXPECT_EQ(info.unreadCount, 4u);
    EXPECT_EQ(info.operatorText, CStringW(L"op"));
    EXPECT_EQ(info.voiceMailId, CStringW(L"vm-9"));
    ASSERT_FALSE(me().util.pbxActions.empty());
    EXPECT_EQ(me().util.pbxActions.back(), std::make_pair(c.voiceMail, 4));
  }
  // Without a user-interface sink nothing is passed on, and the hook still answers 1.
  messenger().SetMsgUI(nullptr);
  const size_t told = me().util.pbxActions.size();
  Record r;
  SetSender(r, From::Service);
  r.pbxActionKind = 6;
  EXPECT_EQ(Sink().PbxActionInfoRcvd(kSession, r), 1);
  EXPECT_EQ(me().util.pbxActions.size(), told);
  // Two entries are the two passes of the loop above, so the call made without a sink added none.
  EXPECT_EQ(me().ui.pbxInfos.size(), 2u);
}

// The session a mention is passed on under.
TEST_F(ServiceActionsTest, MentionRealSession) {
  const CStringW myJid = me().jid;
  struct Case {
    const char* what;
    bool fromMe;
    const wchar_t* resource;
    // These become text6 and text7 of the mention, the first and the second id in the row names.
    CStringW alt1, alt2;
    CStringW expected;  // empty: dropped
  };
  // The second id wins over the first, and an id that is empty or my own is passed over. With ann
  // first and the room second the result is the room; with bob alone it is bob; with only my own
  // JID, or nothing, the session from the stanza remains.
  const Case cases[] = {
      {"another user, group in the second id", false, L"phone", L"ann@core.invalid", L"room@conference.core.invalid",
       L"room@conference.core.invalid"},
      {"another user, second id is me", false, L"phone", L"", myJid, kSession},
      {"another user, first id only", false, L"phone", L"bob@core.invalid", L"", L"bob@core.invalid"},
      {"another user, first id is me", false, L"phone", myJid, L"", kSession},
      {"another user, no ids", false, L"phone", L"", L"", kSession},
      {"me on another device, group", true, L"other_pad", L"x", L"room@conference.core.invalid", L""},
      {"me on this device", true, kMyResource, L"", L"room@conference.core.invalid", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record r;
    r.from = c.fromMe ? myJid : CStringW(L"ann@core.invalid");
    r.resource = c.resource;
    r.at.time = 1700000000000;
    r.at.sessionId = kSession;
    r.at.messageId = L"m-at";
    r.at.senderJid = r.from;
    r.at.text4 = c.resource;
    r.at.text6 = c.alt1;
    r.at.text7 = c.alt2;
    r.at.mentions = {myJid};
    const int before = messenger().count("OnAtMessageRequest(" + testing::ScriptedArg(c.expected) + ")");
    const size_t calls = messenger().calls.size();
    // The hook answers 0 whether the mention is passed on or dropped, so only the recorded calls
    // can show the difference.
    EXPECT_EQ(Sink().OnAtMessageRequestReceived(kSession, r), 0);
    if (c.fromMe) {
      // My own mentions reach no handler at all from either device, so the whole call list must
      // stay the same length.
      EXPECT_EQ(messenger().calls.size(), calls);
    } else {
      EXPECT_EQ(messenger().count("OnAtMessageRequest(" + testing::ScriptedArg(c.expected) + ")"), before + 1);
    }
  }
  // The logged real session of my other device's mention is its second id.
  EXPECT_EQ(log_.count("INFO", "realSessionID:room@conference.core.invalid, actionFromMyself: 1, "
                               "actionFromAnotherResource:1"),
            1u);
  // Invalid: no mentions.
  Record bad;
  bad.from = L"ann@core.invalid";
  bad.at.messageId = L"m-at";
  bad.at.sessionId = kSession;
  bad.at.time = 5;
  // Sender, message id, session and time are all filled in, so the empty mention list is the only
  // reason for the rejection. The error line repeats these values, which is why they appear in the
  // expected text.
  EXPECT_EQ(Sink().OnAtMessageRequestReceived(kSession, bad), 0);
  EXPECT_EQ(log_.count("ERROR", "[COrvaMessenger::OnAtMessageRequestReceived] Error, wrong input, sessionID:"
                                "ann@core.invalid,pIM->from:ann@core.invalid, _xmpp_guid:m-at, _msg_time:5, "
                                "MessageAtList size:0"),
            1u);
}

// The ownership test of a synced file's action needs the file-content manager the application
// hands the messenger at set-up.
class SyncedFileOwnerTest : public testing::ServiceLayerFixture {
 protected:
  // Only the address is handed over; the fixture owns the manager as its content_ member.
  void BeforeStart(testing::MessengerUser& user) override { user.fileContentMgr = &content_; }
  void StoreWebFile(const CStringW& id, const CStringW& owner) {
    orva_data::WebFileInfo_s row;
    row.webFileId = id;
    row.fileName = L"doc.pdf";
    row.owner = owner;
    // A fatal failure in a helper returns from the helper only, so the calling test would go on
    // without the stored row. SaveWebFile answers nonzero when it succeeds.
    ASSERT_NE(0, Db()->SaveWebFile(row));
  }
  // A file message whose file is known only through the message, in the database alone.
  void StoreMessageFile(const CStringW& messageId, const CStringW& webFileId, const CStringW& owner) {
    StoreDBFileMessage(kSession, messageId, webFileId, owner);
  }
  MSGFileContentMgr content_;
};

TEST_F(SyncedFileOwnerTest, OwnedByMeTable) {
  const CStringW mine = me().jid;
  StoreWebFile(L"w-mine", mine);
  StoreWebFile(L"w-theirs", L"ann@core.invalid");
  StoreMessageFile(L"m-f1", L"w-msg-mine", mine);
  StoreMessageFile(L"m-f2", L"w-msg-theirs", L"ann@core.invalid");
  struct Case {
    const char* what;
    int32_t action;
    CStringW fileId, owner, jid;
    bool expected;
  };
  // A true answer for a known file needs both the file and the JID asked for to be mine; ann's own
  // file asked for ann is still false. When the question cannot be decided the answer is true.
  // Three of those rows use w-theirs, which is stored under ann, so their true cannot come from
  // the stored owner.
  const Case cases[] = {
      {"my stored web file, asked for me", 1, L"w-mine", mine, mine, true},
      {"my stored web file, asked for another", 1, L"w-mine", mine, L"ann@core.invalid", false},
      {"someone else's web file", 1, L"w-theirs", L"ann@core.invalid", L"ann@core.invalid", false},
      {"my file known through a message", 2, L"w-msg-mine", mine, mine, true},
      {"my file known through a message, asked for another", 2, L"w-msg-mine", mine, L"ann@core.invalid", false},
      {"someone else's file known through a message", 2, L"w-msg-theirs", L"ann@core.invalid", mine, false},
      {"an unknown file", 1, L"w-unknown", mine, mine, true},
      {"no JID", 1, L"w-theirs", mine, L"", true},
      {"no action", -1, L"w-theirs", mine, mine, true},
      {"no file id", 1, L"", mine, mine, true},
      {"no JID in the information", 1, L"w-theirs", L"", mine, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileActionInfo_s info;
    info._action = c.action;
    info._file_id = c.fileId;
    info._action_owner = c.owner;
    EXPECT_EQ(messenger().IsSyncedFileOwnedByMe(info, c.jid), c.expected);
  }
}

// This fixture sets no content manager of its own, unlike SyncedFileOwnerTest. As with the
// undecidable rows of that table the answer is true, even though owner and JID both name another
// user, so callers must not read true as proof of ownership.
TEST_F(ServiceActionsTest, SyncedFileOwnershipCannotBeToldWithoutTheFileContentManager) {
  FileActionInfo_s info;
  info._action = 1;
  info._file_id = L"w-theirs";
  info._action_owner = L"ann@core.invalid";
  EXPECT_TRUE(messenger().IsSyncedFileOwnedByMe(info, L"ann@core.invalid"));
}

}  // namespace
}  // namespace actions_test
}  // namespace ns_orva_messager
