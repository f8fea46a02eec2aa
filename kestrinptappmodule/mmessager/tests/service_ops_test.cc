// The messenger's option queries, forwarding slots and sync-service registration, on the test
// user's signed-in messenger.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMMessengerListeners.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "outside/jvt/policy.h"
#include "platform/text/text.h"
#include "tools/testing/hex.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;
using Jvt::CStringW;

class ServiceOpsTest : public testing::ServiceLayerFixture {};

// The sign-in option queries over the record's settings flag, word flag and bits: every query's
// answer per row (0001 ignores the settings flag; 0080 and 0100 answer 2 when set).
TEST_F(ServiceOpsTest, SignInOptionQueriesFollowTheRecord) {
  using Q = int32_t (COrvaMessenger::*)();
  const std::vector<std::pair<const char*, Q>> queries = {
      {"0001", &COrvaMessenger::GetSignInOption0001}, {"0002", &COrvaMessenger::GetSignInOption0002},
      {"0004", &COrvaMessenger::GetSignInOption0004}, {"0008", &COrvaMessenger::GetSignInOption0008},
      {"0010", &COrvaMessenger::GetSignInOption0010}, {"0020", &COrvaMessenger::GetSignInOption0020},
      {"0080", &COrvaMessenger::GetSignInOption0080}, {"0100", &COrvaMessenger::GetSignInOption0100},
      {"0200", &COrvaMessenger::GetSignInOption0200}, {"0400", &COrvaMessenger::GetSignInOption0400}};
  struct Row {
    bool settings, wordPresent;
    uint32_t word;
    std::vector<int32_t> answers;  // in the order of `queries`
  } rows[] = {
      {false, false, 0x7ff, {2, 2, 2, 2, 2, 2, 1, 1, 2, 2}},
      {true, false, 0x7ff, {2, 2, 2, 2, 2, 2, 1, 1, 2, 2}},
      {false, true, 0x7ff, {1, 2, 2, 2, 2, 2, 1, 1, 2, 2}},
      {true, true, 0x7ff, {1, 1, 1, 1, 1, 1, 2, 2, 1, 1}},
      {true, true, 0x0, {2, 2, 2, 2, 2, 2, 1, 1, 2, 2}},
      {true, true, 0x1, {1, 2, 2, 2, 2, 2, 1, 1, 2, 2}},
      {true, true, 0x80, {2, 2, 2, 2, 2, 2, 2, 1, 2, 2}},
      {true, true, 0x410, {2, 2, 2, 2, 1, 2, 1, 1, 2, 1}},
  };
  for (const Row& r : rows) {
    SignInOptionRecord_s o;
    o.settingsPresent = r.settings;
    o.optionWordPresent = r.wordPresent;
    o.optionWord = r.word;
    messenger().SetSignInOptions(o);
    std::vector<int32_t> got;
    for (const auto& q : queries) got.push_back((messenger().*(q.second))());
    EXPECT_EQ(r.answers, got) << "settings " << r.settings << " word " << r.wordPresent << " 0x" << std::hex << r.word;
  }
  EXPECT_EQ(static_cast<const void*>(&messenger().GetSignInOptions().subRecord), static_cast<const void*>(messenger().GetSignInOptionRecord()));
}

// The account and policy queries over the application link, its options-loaded flag, the
// account option word, the flags cached in the database (absent, present, no database), the
// web-policy and profile words. The rows without cached flags come first: once stored, the
// flags stay.
TEST_F(ServiceOpsTest, AccountAndPolicyQueriesFollowTheirSources) {
  enum class Cache { absent, present, noDatabase };
  struct Row {
    const char* name;
    bool link;
    int loaded;
    uint64_t account;
    Cache cache;
    int64_t cached;
    uint64_t policy;
    uint64_t profile;
    // 4000, High100000, 0200, WebPolicy08, FileTransferPolicy, Profile10000000
    std::vector<int32_t> answers;
  } rows[] = {
      {"not loaded, nothing cached", true, 0, 0x4000 | (0x100000ull << 32), Cache::absent, 0, 0, 0, {1, 1, 1, 2, 1, 0}},
      {"not loaded, no database", true, 0, 0x4000 | (0x100000ull << 32), Cache::noDatabase, 0, 0, 0, {1, 1, 1, 2, 1, 0}},
      {"no application link, no database", false, 1, 0x4000, Cache::noDatabase, 0, 0x8 | 0x20, 1ull << 60,
       {1, 1, 1, 2, 1, 0}},
      {"nothing set, loaded", true, 1, 0, Cache::present, 0, 0, 0, {1, 1, 1, 2, 1, 0}},
      {"account bits, loaded", true, 1, 0x4000 | 0x200 | (0x100000ull << 32), Cache::present, 0, 0, 0, {2, 2, 2, 2, 1, 0}},
      {"low half only", true, 1, 0x100000, Cache::present, 0, 0, 0, {1, 1, 1, 2, 1, 0}},
      {"cached bits ignored once loaded", true, 1, 0, Cache::present, 0x4000 | (0x100000ll << 32), 0, 0, {1, 1, 1, 2, 1, 0}},
      {"not loaded: cached bits", true, 0, 0, Cache::present, 0x4000 | (0x100000ll << 32), 0, 0, {2, 2, 1, 2, 1, 0}},
      {"not loaded: cached high bit in the low half", true, 0, 0, Cache::present, 0x100000, 0, 0, {1, 1, 1, 2, 1, 0}},
      {"not loaded: account word ignored", true, 0, 0x4000 | (0x100000ull << 32), Cache::present, 0, 0, 0, {1, 1, 1, 2, 1, 0}},
      {"policy bits, loaded", true, 1, 0, Cache::present, 0, 0x8 | 0x20, 0, {1, 1, 1, 1, 2, 0}},
      {"policy bit 0x8 only", true, 1, 0, Cache::present, 0, 0x8, 0, {1, 1, 1, 1, 1, 0}},
      {"policy bit 0x20 only", true, 1, 0, Cache::present, 0, 0x20, 0, {1, 1, 1, 2, 2, 0}},
      {"policy bits, not loaded", true, 0, 0, Cache::present, 0, 0x8 | 0x20, 0, {1, 1, 1, 2, 1, 0}},
      {"profile bit", true, 0, 0, Cache::present, 0, 0, 1ull << 60, {1, 1, 1, 2, 1, 2}},
      {"no application link, cached bits", false, 1, 0x4000, Cache::present, 0x4000, 0x8 | 0x20, 1ull << 60,
       {2, 1, 1, 2, 1, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    me().util.optionsLoaded = r.loaded;
    me().util.accountOptionWord = r.account;
    me().util.webPolicyWord = r.policy;
    me().util.profileOptionWord = r.profile;
    data()->BindMsgDB(r.cache == Cache::noDatabase ? nullptr : Db());
    if (r.cache == Cache::present) {
      ASSERT_NE(0, data()->SaveMyOptionFlags(r.cached));
    }
    messenger().SetupAfterAppInit(r.link ? &me().util : nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.answers, (std::vector<int32_t>{messenger().GetAccountOption4000(), messenger().GetAccountOptionHigh100000(),
                                               messenger().GetAccountOption0200(), messenger().GetWebPolicy08(),
                                               messenger().GetFileTransferPolicy(),
                                               // TestMessenger fakes this one for the core's suites.
                                               messenger().COrvaMessenger::GetProfileOption10000000()}));
  }
  data()->BindMsgDB(Db());
}

// The retention text: three numbers and the history erase time, -1 first for nothing, missing
// parts and unreadable text as 0, the 64-bit extremes kept.
TEST_F(ServiceOpsTest, MessageRetentionInfoReadsTheNumberText) {
  const int64_t erase = messenger().member_as<OutdatedHistoryData>(M::OutdatedHistoryData)->GetEraseTime();
  struct Row {
    bool present;
    const char* text;
    int32_t answer;
    int64_t v1, v2, v3;
  } rows[] = {
      {true, "12;34;56", 1, 12, 34, 56},
      {true, "-1;2;3", 0, 7, 7, 7},
      {true, "5;6", 1, 5, 6, 0},
      {true, "", 0, 7, 7, 7},
      {false, "1;2;3", 0, 7, 7, 7},
      {true, "a;b;c", 1, 0, 0, 0},
      {true, "9223372036854775807;-9223372036854775808;1;2", 1, INT64_MAX, INT64_MIN, 1},
      {true, "9223372036854775808;0;0", 1, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    SignInOptionRecord_s o;
    o.numberTextPresent = r.present;
    o.numberText = r.text;
    messenger().SetSignInOptions(o);
    MessageRetentionInfo_s info{7, 7, 7, 7};
    EXPECT_EQ(r.answer, messenger().GetMessageRetentionInfo(info));
    EXPECT_EQ(r.v1, info.value1);
    EXPECT_EQ(r.v2, info.value2);
    EXPECT_EQ(r.v3, info.value3);
    EXPECT_EQ(r.answer == 1 ? erase : 7, info.eraseTime);
  }
}

// The forwarding slots with their targets and without them.
TEST_F(ServiceOpsTest, ForwardersAnswerTheirTargetOrNothing) {
  // The two-word record: both set and different, or nothing.
  struct Words {
    int32_t a, b, answer;
  } words[] = {{3, 4, 1}, {0, 4, 0}, {3, 0, 0}, {5, 5, 0}};
  for (const Words& w : words) {
    messenger().SetTwoWords(w.a, w.b);
    int32_t first = -1, second = -1;
    EXPECT_EQ(w.answer, messenger().GetTwoWords(first, second)) << w.a << "," << w.b;
    EXPECT_EQ(w.answer == 1 ? w.a : -1, first);
    EXPECT_EQ(w.answer == 1 ? w.b : -1, second);
  }
  EXPECT_EQ(nullptr, messenger().GetMessageFile(L"", L"m"));
  EXPECT_EQ(nullptr, messenger().GetMessageFile(L"s@svc.invalid", L""));
  EXPECT_EQ(nullptr, messenger().GetMessageFile(L"s@svc.invalid", L"unknown"));
  EXPECT_FALSE(messenger().IsBuddyInMyOrgUnit(L""));
  std::vector<IOrvaBuddy*> robots;
  EXPECT_EQ(1, messenger().GetAllRobotBuddies(robots));
  // The places appended after the interface's fixed ones, reached through the table.
  IOrvaMessenger& table = messenger();
  std::vector<CStringW> sessions;
  EXPECT_EQ(1, table.GetBuddySessions(sessions));
  EXPECT_EQ(data()->GetMyNotesFlag(), table.GetMyNotesFlag());
  EXPECT_EQ(data()->GetStarredBeforeFlag(), table.GetStarredBeforeFlag());
  EXPECT_EQ(messenger().member_as<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor), messenger().GetUnreadDataAdaptor());
  EXPECT_EQ(static_cast<void*>(me().util.MM_GetNotificationSettingMgr()), messenger().ChatSessionSink_Slot30());
  me().util.calls.clear();
  messenger().ChatSessionSink_Slot31();
  EXPECT_EQ(1, me().util.count("MM_GetRequestEmitter"));
  messenger().RefreshGroupChats();  // the marks manager's step, without crash when it has none

  // The starred-message flag: written once, read afterwards.
  EXPECT_EQ(0, messenger().GetStarredBeforeFlag());
  EXPECT_EQ(1, messenger().ChatSessionSink_Slot35());
  EXPECT_EQ(1, Db()->GetStarMessageFlag());
  EXPECT_EQ(1, messenger().GetStarredBeforeFlag());
  EXPECT_EQ(1, messenger().ChatSessionSink_Slot35());

  // Base64 without an application object, and of nothing, gives nothing.
  CStringW out = L"stale";
  messenger().ChatSessionSink_Slot37(out, Jvt::CStringA("aGVsbG8="));
  EXPECT_TRUE(out.IsEmpty());
  out = L"stale";
  messenger().ChatSessionSink_Slot37(out, Jvt::CStringA());
  EXPECT_TRUE(out.IsEmpty());

  // Without the data model and the utility every slot answers nothing.
  messenger().SetupAfterAppInit(nullptr, nullptr, nullptr, nullptr);
  // The mention listener leaves the data model's loader before the data model goes.
  messenger().member_as<AsynAtEventListener>(M::AtEventListener)->ListenTo(nullptr);
  messenger().set_member(M::MessengerData, {});
  messenger().set_member(M::UnreadDataAdaptor, {});
  robots.clear();
  sessions.clear();
  EXPECT_EQ(0, messenger().GetAllRobotBuddies(robots));
  EXPECT_EQ(0, messenger().GetBuddySessions(sessions));
  EXPECT_EQ(nullptr, messenger().GetMessageFile(L"s@svc.invalid", L"m"));
  EXPECT_FALSE(messenger().IsBuddyInMyOrgUnit(L"a@svc.invalid"));
  EXPECT_EQ(0, messenger().GetStarredBeforeFlag());
  EXPECT_EQ(0, messenger().GetMyNotesFlag());
  EXPECT_EQ(0, messenger().ChatSessionSink_Slot35());
  EXPECT_EQ(nullptr, messenger().GetUnreadDataAdaptor());
  EXPECT_EQ(nullptr, messenger().ChatSessionSink_Slot30());
  EXPECT_EQ(nullptr, messenger().ChatSessionSink_Slot31());
  messenger().RefreshGroupChats();
}

// The slots whose targets the fixture can record: each hands its arguments on unchanged and
// answers what its target answered, and answers nothing once the target is gone.
TEST_F(ServiceOpsTest, ForwardersHandOnArgumentsAndAnswersUnchanged) {
  // Targets with something to answer: a known buddy's session, a stored message with its file.
  BuddyInfo_s buddy;
  buddy.jid = L"kim@svc.invalid";
  ASSERT_NE(nullptr, data()->AddOrUpdateBuddy(buddy, 0, 0, 0));
  int32_t created = 0;
  ASSERT_NE(nullptr, data()->GetOrCreateSession(created, L"kim@svc.invalid"));
  orva_data::MessageDBRecordEx_s row;
  row.sessionId = L"kim@svc.invalid";
  row.peerJid = L"kim@svc.invalid";
  row.messageId = L"file-msg";
  row.type = 1;
  row.state = 2;
  row.messageTime = 5000000;
  row.serverTime = L"5000";
  ASSERT_TRUE(Db()->AddMessage(row));
  auto* stored = dynamic_cast<COrvaMessage*>(data()->QueryMessageByXMPPGuid(L"kim@svc.invalid", L"file-msg"));
  ASSERT_NE(nullptr, stored);
  // As the data model's makers do: the data model keeps the file, the message points at it.
  auto* file = new COrvaPictureFile(CStringW(), 1);
  file->SetMessageId(L"file-msg");
  file->SetSessionId(L"kim@svc.invalid");
  ASSERT_TRUE(data()->SaveFile(file));
  stored->SetFile(file);

  outside::websvc::WebService& web = UseWebService();
  auto value = [](int64_t number) {
    outside::websvc::Script::rule r;
    r.how = outside::websvc::Script::answer::value;
    r.number = number;
    return r;
  };
  web.script().On("MessengerPassA", value(7));
  web.script().On("MessengerPassB", value(9));
  IOrvaMessenger& table = messenger();
  IOrvaChatSessionSink& sink = messenger();
  struct Row {
    const char* slot;
    std::function<std::string()> call;  // the answer and what the target saw
    std::string withTarget, without;
  };
  auto calls = [&web](const char* op) {
    std::string out;
    for (const auto& c : web.script().Calls())
      if (c.op == op) out += "[" + c.args + "]";
    return out;
  };
  const std::vector<Row> rows = {
      {"pass-through A",
       [&] {
         const int32_t answer = table.WebServicePassThroughA(L"a1", L"b1");
         return std::to_string(answer) + calls("MessengerPassA");
       },
       "7[a1|b1]", "0"},
      {"pass-through B",
       [&] {
         const int32_t answer = table.WebServicePassThroughB(L"a2", L"b2", 3);
         return std::to_string(answer) + calls("MessengerPassB");
       },
       "9[a2|b2|3]", "0"},
      {"pass-through B, empty second text",
       [&] {
         const int32_t answer = table.WebServicePassThroughB(L"a3", L"", 4);
         return std::to_string(answer) + calls("MessengerPassB");
       },
       "0", "0"},
      {"sessions with buddies",
       [&] {
         std::vector<CStringW> ids;
         std::string out = std::to_string(table.GetBuddySessions(ids));
         for (const CStringW& id : ids) out += " " + plat::text::wide_to_utf8(id.view());
         return out;
       },
       "1 kim@svc.invalid", "0"},
      {"message file", [&] { return std::string(messenger().GetMessageFile(L"kim@svc.invalid", L"file-msg") == file ? "the file" : "other"); },
       "the file", "other"},
      {"buddy in my organisation",
       [&] { return std::to_string(messenger().IsBuddyInMyOrgUnit(L"kim@svc.invalid") == data()->IsSameOrgBuddy(L"kim@svc.invalid")); },
       "1", "1"},
      {"the mark manager's timed step",
       [&] {
         tqn::test::log_capture log;
         messenger().RefreshGroupChats();
         return std::to_string(log.count("INFO", "[MarkMSGMgrImpl::RefreshMarks] fetching all marks again"));
       },
       "1", "0"},
      {"user-interface event",
       [&] {
         const int before = me().ui.count("NotifyChatSessionEvent");
         sink.ChatSessionSink_Slot32();
         return std::to_string(me().ui.count("NotifyChatSessionEvent") - before);
       },
       "1", "0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.slot);
    web.script().ClearCalls();
    EXPECT_EQ(r.withTarget, r.call());
  }
  // Without the module, the data model or the user-interface sink.
  PTApp_SetServicesTestOverride(false, nullptr, nullptr);
  messenger().SetMsgUI(nullptr);
  messenger().member_as<AsynAtEventListener>(M::AtEventListener)->ListenTo(nullptr);
  messenger().set_member(M::MessengerData, {});
  messenger().set_member(M::UnreadDataAdaptor, {});
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.slot) + " without its target");
    web.script().ClearCalls();
    if (std::string(r.slot) == "buddy in my organisation") {
      EXPECT_FALSE(messenger().IsBuddyInMyOrgUnit(L"kim@svc.invalid"));
      continue;
    }
    EXPECT_EQ(r.without, r.call());
  }
}

// Base64 through the application's decoder: UTF-8 text beyond the basic plane comes back as
// Python decodes it; a text that is no Base64 gives nothing.
TEST_F(ServiceOpsTest, Base64DecodesAsPythonDoes) {
  const std::string lines = tqn::test::sh_out(
      "/usr/bin/python3 -c 'import base64; s = \"h\\u00e9llo \\U0001F600 \\U0001D11E \\u4e2d\\U00010348\"; "
      "print(base64.b64encode(s.encode(\"utf-8\")).decode()); print(s.encode(\"utf-8\").hex())'");
  const size_t nl = lines.find('\n');
  ASSERT_NE(std::string::npos, nl);
  const std::string encoded = lines.substr(0, nl);
  std::string hex = lines.substr(nl + 1);
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();

  CStringW out = L"stale";
  messenger().ChatSessionSink_Slot37(out, Jvt::CStringA(encoded.c_str()));
  EXPECT_TRUE(out.IsEmpty()) << "no application object";

  UseWebService();
  messenger().ChatSessionSink_Slot37(out, Jvt::CStringA(encoded.c_str()));
  EXPECT_EQ(hex, tqn::test::to_hex(plat::text::wide_to_utf8(out.view())));
  for (const char* bad : {"not base64!", "aGVsbG8", "aGVs=bG8="}) {
    SCOPED_TRACE(bad);
    out = L"stale";
    messenger().ChatSessionSink_Slot37(out, Jvt::CStringA(bad));
    EXPECT_TRUE(out.IsEmpty());
  }
  out = L"stale";
  messenger().ChatSessionSink_Slot37(out, Jvt::CStringA());
  EXPECT_TRUE(out.IsEmpty());
}

// A chat session's star: the flag of the first starred message is written while it is clear,
// and only then.
TEST_F(ServiceOpsTest, TheStarredMessageFlagIsWrittenOnlyWhileClear) {
  data()->BindMsgDB(Recorder().db());
  EXPECT_EQ(1, messenger().ChatSessionSink_Slot35());
  EXPECT_EQ(1, messenger().ChatSessionSink_Slot35());
  EXPECT_EQ(1, messenger().GetStarredBeforeFlag());
  EXPECT_EQ((std::vector<std::string>{"SetStarMessageFlag(1)"}), Recorder().CallsOf("SetStarMessageFlag"));
  Recorder().Reset();
  // A refused write is the database's answer.
  ASSERT_EQ(1, Db()->SetStarMessageFlag(0));
  Recorder().FailCall("SetStarMessageFlag", 1);
  EXPECT_EQ(0, messenger().ChatSessionSink_Slot35());
  EXPECT_EQ(0, messenger().GetStarredBeforeFlag());
  data()->BindMsgDB(Db());
}

// A member factory that makes counted message filters, the rest as the product does.
struct FilterFactory final : COrvaMessengerMemberFactory {
  struct Filter {
    Filter(FilterFactory& f, int32_t v, COrvaMessenger* m) : factory(f), value(v), messenger(m) { ++factory.alive; }
    ~Filter() { --factory.alive; }
    FilterFactory& factory;
    int32_t value;
    COrvaMessenger* messenger;
  };
  MessengerMemberObject Create(MessengerMember which, COrvaMessenger* messenger) override {
    return ProductionMessengerMemberFactory()->Create(which, messenger);
  }
  MessengerMemberObject CreateMessageFilter(int32_t value, COrvaMessenger* messenger) override {
    return {new Filter(*this, value, messenger), [](void* p) { delete static_cast<Filter*>(p); }};
  }
  int alive = 0;
};

// Replacing the message filter frees the one before; the messenger frees the last.
TEST_F(ServiceOpsTest, ReplacingTheMessageFilterFreesTheEarlierOne) {
  FilterFactory factory;
  {
    testing::TestMessenger other(&factory);
    other.ResetMessageFilter(3);
    auto* first = other.member_as<FilterFactory::Filter>(M::MessageFilter);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(3, first->value);
    EXPECT_EQ(&other, first->messenger);
    other.ResetMessageFilter(4);
    EXPECT_EQ(1, factory.alive);
    EXPECT_EQ(4, other.member_as<FilterFactory::Filter>(M::MessageFilter)->value);
  }
  EXPECT_EQ(0, factory.alive);
  // The product's factory makes the notification filter with the value.
  messenger().ResetMessageFilter(2);
  auto* filter = messenger().member_as<ns_im_notification::MessageFilterImpl>(M::MessageFilter);
  ASSERT_NE(nullptr, filter);
  EXPECT_EQ(2, filter->value());
}

// The application's policy test: 0 without an application object, else the host's policy.
TEST_F(ServiceOpsTest, FileTransferDisabledFollowsTheApplicationsPolicy) {
  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(40, true, 0));
  EXPECT_EQ(0, messenger().IsFileTransferDisabled());
  UseWebService();
  EXPECT_EQ(1, messenger().IsFileTransferDisabled());
  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(40, false, 0));
  EXPECT_EQ(0, messenger().IsFileTransferDisabled());
}

class CountingService final : public ns_orva_syncer::SyncableService {
 public:
  int32_t ApplyServerChanges(const ns_orva_syncer::SyncChangeList&) override { return 1; }
  int32_t ApplyLocalChanges(const ns_orva_syncer::SyncChangeList&) override { return 1; }
  ns_orva_syncer::SyncEntityList GetEntities(int32_t) override { return {}; }
  int32_t SyncIfDue() override { return 0; }
  int32_t StoreNow() override { return 0; }
  void ResetState() override {}
};

// A service twice keeps one entry, a null in a list is skipped, an unknown one leaves nothing
// changed, and without a hub all three do nothing.
TEST_F(ServiceOpsTest, RegistrationKeepsEachServiceOnce) {
  auto* hub = messenger().member_as<SyncableServiceHub>(M::SyncableServiceHub);
  ASSERT_NE(nullptr, hub);
  hub->ClearRegistries();
  CountingService a, b, c, unknown;
  EXPECT_TRUE(messenger().RegisterSyncableService(&a));
  EXPECT_FALSE(messenger().RegisterSyncableService(&a));
  EXPECT_FALSE(messenger().RegisterSyncableService(nullptr));
  EXPECT_EQ(1u, hub->ServiceCount(SyncableServiceHub::kSingleServices));
  EXPECT_EQ(1, messenger().RegisterSyncableServices({&b, nullptr, &c, &b}));
  EXPECT_EQ(2u, hub->ServiceCount(SyncableServiceHub::kPrivateStoreServices));
  EXPECT_TRUE(hub->HasService(SyncableServiceHub::kPrivateStoreServices, &c));
  messenger().UnregisterSyncableService(&unknown);
  messenger().UnregisterSyncableService(nullptr);
  EXPECT_EQ(1u, hub->ServiceCount(SyncableServiceHub::kSingleServices));
  EXPECT_EQ(2u, hub->ServiceCount(SyncableServiceHub::kPrivateStoreServices));
  messenger().UnregisterSyncableService(&b);
  messenger().UnregisterSyncableService(&a);
  EXPECT_EQ(0u, hub->ServiceCount(SyncableServiceHub::kSingleServices));
  EXPECT_EQ(1u, hub->ServiceCount(SyncableServiceHub::kPrivateStoreServices));

  messenger().set_member(M::SyncableServiceHub, {});
  EXPECT_FALSE(messenger().RegisterSyncableService(&a));
  EXPECT_EQ(0, messenger().RegisterSyncableServices({&a}));
  messenger().UnregisterSyncableService(&c);
}

}  // namespace
}  // namespace ns_orva_messager
