// Room-system calls: the SIP starts and joins with their meeting option, who may call room
// systems, the room-system lists, a meeting started to call a device, the call's progress from
// the call-out client, and each user's history of called devices in the property store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/peer.h"

namespace ptapp_test {
namespace {

// Drives an application object built on recording doubles and checks both its return codes and the
// text the doubles recorded. A test first sets the answers the doubles will give (start and join
// results, join states, failure reason), then calls the application, then compares the recorded
// requests and details. Those answers sit in one shared object, while policies and saved histories
// sit in a store, so tests clear between rounds whatever they compare. Device lists and results
// are compared as flat text built by small helpers.
KVPTAppDoubleAnswers& RoomSystemA() { return KVPTAppDoubleAnswersForTesting(); }

constexpr wchar_t kChat[] = L"OrvaChat";
constexpr wchar_t kHistoryKey[] = L"com.orva.client.saved.starting.invited.sip.roomsystem";

// Lets a test switch between signed in and signed out by writing signedIn, with no real login. It
// starts as 1, so a test that says nothing about it runs signed in.
class RoomApp : public TestApp {
 public:
  using TestApp::TestApp;
  int IsOrvaWebServiceLogin() override { return signedIn; }
  int signedIn = 1;
};

// The defaults, type 1 and encrypt 2, are also what a cleared device shows, so an ended call reads
// as "|||1|2" through Text.
RoomSystemCallInfo Dev(const wchar_t* name, const wchar_t* ip, const wchar_t* e164, int type = 1,
                       int encrypt = 2) {
  RoomSystemCallInfo d;
  d.name = name;
  d.ip = ip;
  d.e164num = e164;
  d.type = type;
  d.encrypt = encrypt;
  return d;
}

std::string Text(const std::vector<RoomSystemCallInfo>& list) {
  std::string out;
  for (const RoomSystemCallInfo& d : list) {
    if (!out.empty()) out += ";";
    out += W(d.name) + "|" + W(d.ip) + "|" + W(d.e164num) + "|" + std::to_string(d.type) + "|" +
           std::to_string(d.encrypt);
  }
  return out;
}

// Returns what follows the prefix in each matching record, in recording order. Callers end the
// prefix with a space so that a longer method name does not match. The records stay in place, so a
// test with several phases clears detail between them.
std::vector<std::string> DetailsOf(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& d : RoomSystemA().detail) {
    // With position 0, rfind can match only at the start, which makes this a starts-with test.
    if (d.rfind(prefix, 0) == 0) out.push_back(d.substr(prefix.size()));
  }
  return out;
}

// Policies and histories are reached through global accessors and not through the fixture, so they
// are wiped on both sides of a test. This keeps a test from depending on the one that ran before
// it.
class RoomSystemTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    ClearPolicies();
    ForgetHistories();
  }
  void TearDown() override {
    // The wiping comes before the base tear-down, as it came after the base set-up, so that it
    // runs while the base fixture's surroundings are still up.
    ClearPolicies();
    ForgetHistories();
    PTAppTest::TearDown();
  }
  static void ClearPolicies() {
    // These are the policy ids the tests here switch on: 22 and 47 for the SIP option, 66 for the
    // permission to call. A test that sets another id must add it, or its value stays for the next
    // test.
    for (int id : {22, 47, 66}) Jvt::UpdateUserSettingAsText(id, L"", 0);
  }
  static void ForgetHistories() {
    Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
    std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> all;
    // The section is copied into a vector first, so removing values below does not disturb the
    // loop.
    props->GetSectionValues(kChat, &all);
    for (const auto& kv : all) {
      // Matching by prefix catches the bare key as well as the per-user keys, which are the bare
      // key plus "." and a suffix.
      if (std::wstring(kv.first.GetString()).rfind(kHistoryKey, 0) == 0) {
        props->RemoveValue(kv.first.GetString(), kChat);
      }
    }
  }
  // Reads the raw text, not the parsed devices, so a test can show that nothing was rewritten. The
  // key is asked for at each call and therefore follows the account that is active at that moment.
  static std::string Stored(CKVPTApp* app) {
    Jvt::CStringW value;
    Jvt::GetOrvaAppPropData()->GetStringValue(app->GetRoomSystemHistoryKey().GetString(), &value,
                                              kChat);
    return W(value);
  }
  // Writes past the save function, which lets a test plant text that saving would not produce.
  static void Store(CKVPTApp* app, const char* text) {
    // The converted string is a temporary that lives until the end of this statement, so the
    // pointer taken from it holds during the call but must not be kept.
    Jvt::GetOrvaAppPropData()->SetStringValue(app->GetRoomSystemHistoryKey().GetString(),
                                              Jvt::UTF8ToWide(text).GetString(), kChat, 0);
  }
  // The read's return value is dropped: a failed read leaves the new list empty and so yields "".
  // Tests that care about the code call the read function themselves.
  static std::string History(CKVPTApp* app, int type = 1) {
    std::vector<RoomSystemCallInfo> list;
    CKVPTApp::ReadStartingInvitedRoomSystemHistoryFromDB(&list, app, type);
    return Text(list);
  }
};

// ---- SIP requests ----

TEST_F(RoomSystemTest, SipMeetingOptionFollowsTheForceOptionsAndTheVideoPolicies) {
  RoomApp app(&factory_);
  app.m_KVWebService = ws_.get();
  RoomSystemA().confStartOk = 1;
  RoomSystemA().confJoinOk = 1;
  RoomSystemA().confJoinDetail = 1;
  // The rows build on a base of 6. Video 1 adds 0x20000000 and clears bit 4, video 2 adds
  // 0x10000000, audio 2 adds 0x40000000, and audio 1 adds 0x80000000 and clears bit 2. Video 1
  // with audio 2 thus gives 0x60000002. Policy 22 or 47 cancels the video part and leaves audio
  // alone, so the same pair becomes 0x40000006. A value of 3 changes nothing.
  const struct {
    int32_t video, audio;
    int policy;  // 0 none, else the policy set
    uint32_t low;
  } cases[] = {
      {1, 0, 0, 0x20000002}, {2, 0, 0, 0x10000006}, {1, 2, 0, 0x60000002},
      {1, 2, 22, 0x40000006}, {1, 2, 47, 0x40000006}, {2, 0, 22, 6},
      {0, 1, 0, 0x80000004}, {2, 1, 47, 0x80000004}, {0, 0, 0, 6}, {3, 3, 0, 6},
  };
  for (const auto& c : cases) {
    // Neighbouring rows set different policies, so the previous row's policy has to go before this
    // one is applied.
    ClearPolicies();
    if (c.policy != 0) {
      ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(c.policy, true, 0));
    }
    // Bit 32 is set in each expected option. The first row gives 0x120000002, printed in decimal
    // as 4831838210. The 1 is widened before the shift because shifting a 32-bit int by 32 is
    // undefined.
    const uint64_t option = (uint64_t{1} << 32) | c.low;
    RoomSystemA().confRequests.clear();
    RoomSystemA().detail.clear();
    EXPECT_EQ(app.StartSipVideoCall(Jvt::CStringW(L"sip-req-1"), c.video, c.audio), 0);
    // An ASSERT, because indexing an empty vector on the next line would be undefined behaviour.
    ASSERT_EQ(RoomSystemA().confRequests.size(), 1u);
    EXPECT_EQ(RoomSystemA().confRequests[0],
              "start option=" + std::to_string(option) + " number=0 type=3 extra=0 param=null")
        << c.video << "," << c.audio << "," << c.policy;
    EXPECT_EQ(DetailsOf("CTQNConfInstanceMgr::StartMeeting "),
              std::vector<std::string>{"request=sip-req-1"});
    // The join carries the same option, the number, the password and the request id.
    RoomSystemA().confRequests.clear();
    EXPECT_EQ(app.JoinSipVideoCall(Jvt::CStringW(L"sip-req-2"), 4321, Jvt::CStringW(L"pw"),
                                   c.video, c.audio),
              0);
    ASSERT_EQ(RoomSystemA().confRequests.size(), 1u);
    const std::string& join = RoomSystemA().confRequests[0];
    // The space after the option ends the number, so an option that merely begins with the same
    // digits does not pass.
    EXPECT_NE(join.find("number=4321 option=" + std::to_string(option) + " "),
              std::string::npos) << join;
    EXPECT_NE(join.find("password=pw"), std::string::npos) << join;
    EXPECT_NE(join.find("|sip-req-2 room="), std::string::npos) << join;
  }
}

TEST_F(RoomSystemTest, SipRequestsDuringAMeetingSignedOutAndFailing) {
  RoomApp app(&factory_);
  app.m_KVWebService = ws_.get();
  RoomSystemA().confStartOk = 1;
  RoomSystemA().confJoinOk = 1;
  // A meeting runs: the window comes to the front and nothing starts.
  RoomSystemA().confJoinStates[1] = 2;
  RoomSystemA().confActiveNumber = 42;
  EXPECT_EQ(app.StartSipVideoCall(Jvt::CStringW(L"r"), 0, 0), 16);
  // Asking for the number that is already active gives 17, while another number gives 16, the same
  // code a start gets during a meeting.
  EXPECT_EQ(app.JoinSipVideoCall(Jvt::CStringW(L"r"), 42, Jvt::CStringW(), 0, 0), 17);
  EXPECT_EQ(app.JoinSipVideoCall(Jvt::CStringW(L"r"), 43, Jvt::CStringW(), 0, 0), 16);
  RoomSystemA().confJoinStates[1] = 1;  // joining counts as a meeting too
  EXPECT_EQ(app.JoinSipVideoCall(Jvt::CStringW(L"r"), 43, Jvt::CStringW(), 0, 0), 16);
  EXPECT_TRUE(RoomSystemA().confRequests.empty());
  // One start and three joins leave four activations. Each carries the active number 42, even
  // where the join asked for 43.
  EXPECT_EQ(DetailsOf("CTQNConfInstanceMgr::ActivateConferenceWindow "),
            (std::vector<std::string>{"|42|Start SIP Video Call", "|42|Join SIP Video Call",
                                      "|42|Join SIP Video Call", "|42|Join SIP Video Call"}));
  // Signed out: only the start refuses.
  RoomSystemA().confJoinStates[1] = 0;
  app.signedIn = 0;
  EXPECT_EQ(app.StartSipVideoCall(Jvt::CStringW(L"r"), 0, 0), 5);
  EXPECT_TRUE(RoomSystemA().confRequests.empty());
  EXPECT_EQ(app.JoinSipVideoCall(Jvt::CStringW(L"r"), 7, Jvt::CStringW(), 0, 0), 0);
  // The signed-out join did reach the double, so this one request is the join's and not the
  // refused start's.
  EXPECT_EQ(RoomSystemA().confRequests.size(), 1u);
  // Failure tails: update first, refused while preloading, else failed.
  app.signedIn = 1;
  RoomSystemA().confStartOk = 0;
  RoomSystemA().confJoinOk = 0;
  // The first two rows differ only in the update flag: reason 4 alone gives 14, but with the flag
  // set the answer is 8, which shows that the flag is looked at before the reason. Start and join
  // must agree in each row.
  const struct {
    int forceUpdate;
    int32_t reason;
    int expected;
  } tails[] = {{1, 4, 8}, {0, 4, 14}, {0, 2, 7}};
  for (const auto& t : tails) {
    app.m_webNotifyClientNeedForceUpdate = t.forceUpdate;
    RoomSystemA().confFailReason = t.reason;
    EXPECT_EQ(app.StartSipVideoCall(Jvt::CStringW(L"r"), 0, 0), t.expected) << t.reason;
    EXPECT_EQ(app.JoinSipVideoCall(Jvt::CStringW(L"r"), 7, Jvt::CStringW(), 0, 0), t.expected)
        << t.reason;
  }
}

TEST_F(RoomSystemTest, TheJoinPasswordIsLoggedByItsLengthOnly) {
  RoomApp app(&factory_);
  app.m_KVWebService = ws_.get();
  RoomSystemA().confJoinOk = 1;
  tqn::test::log_capture cap;
  EXPECT_EQ(app.JoinSipVideoCall(Jvt::CStringW(L"r"), 7, Jvt::CStringW(L"s3cr3t-pass"), 0, 0), 0);
  // The password has eleven characters, hence psw:11. The comma keeps a longer number such as 110
  // from matching.
  EXPECT_EQ(cap.count("INFO", "psw:11,"), 1u);
  // This searches the whole memory log without a level filter, so the text would also be found in
  // a line that is not INFO.
  EXPECT_EQ(tqn::test::memory_log().find("s3cr3t-pass"), std::string::npos);
}

// ---- who may call, external conferences ----

TEST_F(RoomSystemTest, CanCallRoomSystemNeedsThePermissionThenTheOptionOrThePolicy) {
  RoomApp app(&factory_);
  // The first row has both the option bit and the policy yet is refused, so the permission comes
  // first. With the permission, bit 0x2000 is enough without the policy, and the policy is enough
  // without that bit.
  const struct {
    int32_t allowed;
    uint64_t option;
    bool policy;
    int expected;
  } cases[] = {{0, 0x2000, true, 0}, {1, 0x2000, false, 1}, {1, 0x1000, true, 1},
               {1, 0, false, 0}};
  for (const auto& c : cases) {
    // The first row switches policy 66 on and the second must pass by its option bit alone.
    ClearPolicies();
    if (c.policy) {
      ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(66, true, 0));
    }
    app.m_accountMgr->SetRoomSystemCallAllowed(c.allowed);
    SetAccountOptionWords(app.m_accountMgr, c.option, 0);
    EXPECT_EQ(app.CanCallRoomSystem(), c.expected) << c.allowed << "," << c.option;
  }
  // A sign-out forgets the permission and the listed devices.
  app.m_accountMgr->SetRoomSystemCallList({Dev(L"a", L"10.0.0.1", L"")});
  app.m_accountMgr->Reset();
  EXPECT_EQ(app.m_accountMgr->IsRoomSystemCallAllowed(), 0);
  EXPECT_TRUE(app.m_accountMgr->GetRoomSystemCallList().empty());
}

TEST_F(RoomSystemTest, ExternalConferenceStateOnlyWhileNoRoomSystemCallWasStarted) {
  RoomApp app(&factory_);
  // The state is reported as 0 or 1, so 5 arrives as "1". The third call below leaves no record
  // because the started-call flag is set by then.
  app.NotifyExternalConfState(5);
  app.NotifyExternalConfState(0);
  app.is_started_with_room_system_ = 1;
  app.NotifyExternalConfState(1);
  EXPECT_EQ(DetailsOf("CTQNConfInstanceMgr::OnExternalConfStateUpdated "),
            (std::vector<std::string>{"1", "0"}));
}

// ---- the history ----

TEST_F(RoomSystemTest, HistoryKeepsTenNewestFirstAndMovesACalledDeviceToTheFront) {
  RoomApp app(&factory_);
  // Eleven saves, one more than the list holds, so the first one falls off the end.
  for (int i = 0; i <= 10; ++i) {
    // The string needs a name of its own: Dev receives a bare pointer into it.
    const std::wstring ip = L"10.0.0." + std::to_wstring(i);
    ASSERT_EQ(CKVPTApp::SaveStartingInvitedRoomSystemHistoryIntoDB(
                  Dev(L"d", ip.c_str(), L""), &app, 1),
              1);
  }
  std::vector<RoomSystemCallInfo> list;
  // The devices were saved under type 1 and are read under type 2: both types share one stored
  // list.
  ASSERT_EQ(CKVPTApp::ReadStartingInvitedRoomSystemHistoryFromDB(&list, &app, 2), 1);
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(W(list.front().ip), "10.0.0.10");
  EXPECT_EQ(W(list.back().ip), "10.0.0.1");  // the oldest (10.0.0.0) dropped
  // The first device again (under another name): nothing is written.
  const std::string before = Stored(&app);
  // The return value is 1 although nothing is written, so it means that the device is in the
  // history and not that the store changed. The name plays no part in the match; address, number
  // and type do.
  EXPECT_EQ(CKVPTApp::SaveStartingInvitedRoomSystemHistoryIntoDB(
                Dev(L"renamed", L"10.0.0.10", L""), &app, 1),
            1);
  EXPECT_EQ(Stored(&app), before);
  // A device further down moves to the front, with what it was called now.
  EXPECT_EQ(CKVPTApp::SaveStartingInvitedRoomSystemHistoryIntoDB(
                Dev(L"five", L"10.0.0.5", L"", 1, 3), &app, 1),
            1);
  list.clear();
  CKVPTApp::ReadStartingInvitedRoomSystemHistoryFromDB(&list, &app, 1);
  ASSERT_EQ(list.size(), 10u);
  // The second entry is still called "d", which confirms that the save under the name "renamed"
  // was ignored.
  EXPECT_EQ(Text({list[0], list[1]}), "five|10.0.0.5||1|3;d|10.0.0.10||1|2");
  // The device was moved and not copied: its old entry is gone, and the list still holds ten.
  EXPECT_EQ(std::count_if(list.begin(), list.end(),
                          [](const RoomSystemCallInfo& d) { return W(d.ip) == "10.0.0.5"; }),
            1);
  // The same address and number with another type is another device.
  CKVPTApp::SaveStartingInvitedRoomSystemHistoryIntoDB(Dev(L"five h", L"10.0.0.5", L"", 2), &app,
                                                       2);
  list.clear();
  CKVPTApp::ReadStartingInvitedRoomSystemHistoryFromDB(&list, &app, 1);
  EXPECT_EQ(Text({list[0], list[1]}), "five h|10.0.0.5||2|2;five|10.0.0.5||1|3");
  // Neither a device without an address nor another type is taken.
  EXPECT_EQ(CKVPTApp::SaveStartingInvitedRoomSystemHistoryIntoDB(Dev(L"x", L"", L""), &app, 1), 0);
  // The type asked for must be 1 or 2. A device may itself be of type 3, but 3 is refused as the
  // type to read by.
  EXPECT_EQ(CKVPTApp::ReadStartingInvitedRoomSystemHistoryFromDB(&list, &app, 3), 0);
  EXPECT_EQ(CKVPTApp::ReadStartingInvitedRoomSystemHistoryFromDB(&list, nullptr, 1), 0);
}

// The stored text is a JSON array another reader takes as it is: Python's json module reads
// back the objects with their string and integer members.
TEST_F(RoomSystemTest, StoredHistoryIsAJsonArrayOfDevices) {
  RoomApp app(&factory_);
  CKVPTApp::SaveStartingInvitedRoomSystemHistoryIntoDB(Dev(L"Lab \"2\"", L"", L"+4930123", 2, 1),
                                                       &app, 2);
  CKVPTApp::SaveStartingInvitedRoomSystemHistoryIntoDB(
      Dev(L"Salle \u00e9t\u00e9 \u4f1a", L"sip:room@example.test", L"", 1, 3), &app, 1);
  const std::string stored = Stored(&app);
  // None of the test values contains a line break or a colon followed by a space, so a hit here or
  // in the next check could only come from the layout.
  EXPECT_EQ(stored.find('\n'), std::string::npos);
  EXPECT_EQ(stored.find(": "), std::string::npos);  // compact
  const std::string path = tqn::test::tmp_path("room_history.json");
  ASSERT_TRUE(tqn::test::write_file(path, stored));
  // This is a Python literal, not JSON, so the stored text is judged by a parser that shares no
  // code with the writer. The device saved last comes first, and the quotes and non-ASCII letters
  // in the names check the escaping.
  const std::string expected =
      "[{'name': 'Salle \\u00e9t\\u00e9 \\u4f1a', 'ip': 'sip:room@example.test', 'e164num': '', "
      "'type': 1, 'encrypted_type': 3}, {'name': 'Lab \"2\"', 'ip': '', 'e164num': '+4930123', "
      "'type': 2, 'encrypted_type': 1}]";
  // The explicit type check is needed because Python holds 1 == 1.0 and 1 == True, so comparing
  // the values alone would accept a float or a boolean.
  const std::string script =
      "import json,sys\n"
      "v=json.load(open(sys.argv[1],encoding='utf-8'))\n"
      "e=eval(sys.argv[2])\n"
      "ok=isinstance(v,list) and all(type(o) is dict for o in v) and v==e and "
      "all(type(o[k]) is int for o in v for k in ('type','encrypted_type'))\n"
      "sys.exit(0 if ok else 1)\n";
  EXPECT_EQ(tqn::test::run_program({"/usr/bin/python3", "-c", script, path, expected}), 0)
      << stored;
}

TEST_F(RoomSystemTest, DamagedHistoryReadsAsEmptyAndTheNextSaveOverwritesIt) {
  RoomApp app(&factory_);
  // The first text is valid JSON with a usable address, but it is an object and not an array, so
  // nothing is taken from it. After the save the list holds the new device alone.
  for (const char* broken : {"{\"ip\":\"10.0.0.1\"}", "[{\"ip\":", "not json", "7"}) {
    Store(&app, broken);
    std::vector<RoomSystemCallInfo> list;
    EXPECT_EQ(CKVPTApp::ReadStartingInvitedRoomSystemHistoryFromDB(&list, &app, 1), 0) << broken;
    EXPECT_TRUE(list.empty()) << broken;
    EXPECT_EQ(CKVPTApp::SaveStartingInvitedRoomSystemHistoryIntoDB(Dev(L"n", L"10.0.0.2", L""),
                                                                   &app, 1),
              1);
    EXPECT_EQ(History(&app), "n|10.0.0.2||1|2") << broken;
  }
  // A wrong-typed member is ignored; its element stays while it still has an address.
  Store(&app,
        "[{\"name\":5,\"ip\":\"10.0.0.1\",\"type\":\"2\",\"encrypted_type\":3},"
        "{\"name\":\"gone\",\"ip\":7,\"e164num\":\"\"},\"text\",null,"
        "{\"e164num\":\"+1\",\"type\":2.5,\"encrypted_type\":true},"
        "{\"e164num\":\"+2\",\"type\":3.0,\"encrypted_type\":99999999999}]");
  // In the first element the number as name and the text as type are ignored, leaving "" and the
  // default 1. The second loses its address and is dropped, as are the string and the null. The
  // types 2.5 and true fall back to 1 and 2. The whole number 3.0 counts as 3, while 99999999999
  // does not fit 32 bits and falls back to 2.
  EXPECT_EQ(History(&app), "|10.0.0.1||1|3;||+1|1|2;||+2|3|2");
}

TEST_F(RoomSystemTest, EachUserHasAHistoryOfTheirOwn) {
  RoomApp app(&factory_);
  // Without a user (or without the text coding) the key is the bare key.
  EXPECT_EQ(W(app.GetRoomSystemHistoryKey()), W(Jvt::CStringW(kHistoryKey)));
  app.m_KVWebService = ws_.get();
  EXPECT_EQ(W(app.GetRoomSystemHistoryKey()), W(Jvt::CStringW(kHistoryKey)));
  SaveActiveAccount(100, L"Ann", L"ann@example.test", L"user/ann+1");
  const std::string annKey = W(app.GetRoomSystemHistoryKey());
  const std::string prefix = W(Jvt::CStringW(kHistoryKey)) + ".";
  ASSERT_EQ(annKey.rfind(prefix, 0), 0u) << annKey;
  const std::string suffix = annKey.substr(prefix.size());
  // Without this check an empty suffix would pass the character test below, since there would be
  // no bad character to find.
  EXPECT_FALSE(suffix.empty());
  // The account was saved with "/" and "+" in its last field, yet the key may hold just letters,
  // digits and hyphens after the prefix.
  EXPECT_EQ(suffix.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-"),
            std::string::npos)
      << suffix;
  EXPECT_EQ(W(app.GetRoomSystemHistoryKey()), annKey);  // stable
  CKVPTApp::SaveStartingInvitedRoomSystemHistoryIntoDB(Dev(L"a", L"10.0.0.1", L""), &app, 1);
  SaveActiveAccount(100, L"Bob", L"bob@example.test", L"user/bob");
  EXPECT_NE(W(app.GetRoomSystemHistoryKey()), annKey);
  // Ann's device is still stored at this point; Bob's key simply does not lead to it. It shows
  // again once Ann is active.
  EXPECT_EQ(History(&app), "");
  SaveActiveAccount(100, L"Ann", L"ann@example.test", L"user/ann+1");
  EXPECT_EQ(History(&app), "a|10.0.0.1||1|2");
  app.m_KVWebService = nullptr;
}

// ---- the lists ----

TEST_F(RoomSystemTest, ListsPutTheHistoryFirstRefreshedFromTheWebList) {
  RoomApp app(&factory_);
  app.m_accountMgr->SetRoomSystemCallList({Dev(L"Web A", L"10.0.0.1", L"", 1, 3),
                                           Dev(L"Web B", L"10.0.0.2", L"", 2),
                                           Dev(L"Web C", L"10.0.0.3", L"", 3),
                                           Dev(L"Web D", L"10.0.0.4", L"+49", 1, 1)});
  CKVPTApp::SaveStartingInvitedRoomSystemHistoryIntoDB(Dev(L"e", L"10.0.0.5", L""), &app, 1);
  CKVPTApp::SaveStartingInvitedRoomSystemHistoryIntoDB(Dev(L"old d", L"10.0.0.4", L"+49"), &app, 1);
  // The list starts with a leftover device to show that the call replaces the contents and does
  // not append to them.
  std::vector<RoomSystemCallInfo> list{Dev(L"left", L"1.1.1.1", L"")};
  // Type 1 takes web devices of type 1 and of type 3, which counts for both. The history comes
  // first, latest call at the front. "old d" matches Web D by address, number and type, so it
  // appears once, with the web name and encryption 1 in place of the saved 2.
  EXPECT_EQ(app.GetRoomSystemList(1, 3, &list), 1);
  EXPECT_EQ(Text(list),
            "Web D|10.0.0.4|+49|1|1;e|10.0.0.5||1|2;Web A|10.0.0.1||1|3;Web C|10.0.0.3||3|2");
  // With 1 as the second argument the history is left out, and type 2 again brings in the type 3
  // device.
  EXPECT_EQ(app.GetRoomSystemList(2, 1, &list), 1);
  EXPECT_EQ(Text(list), "Web B|10.0.0.2||2|2;Web C|10.0.0.3||3|2");
  // With 2 the history comes alone and as it was saved: "old d" keeps its old name and encryption,
  // because the web list is not consulted.
  EXPECT_EQ(app.GetRoomSystemList(1, 2, &list), 1);
  EXPECT_EQ(Text(list), "old d|10.0.0.4|+49|1|2;e|10.0.0.5||1|2");
  // Place 4: the whole web list, the history read as type 2 (the same list).
  EXPECT_EQ(app.GetRoomSystemList(3, &list), 1);
  EXPECT_EQ(Text(list),
            "Web D|10.0.0.4|+49|1|1;e|10.0.0.5||1|2;Web A|10.0.0.1||1|3;"
            "Web B|10.0.0.2||2|2;Web C|10.0.0.3||3|2");
  // An empty result is still a success: the call returns 1 and clears the list.
  EXPECT_EQ(app.GetRoomSystemList(0, &list), 1);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(app.GetWebRoomSystemList(&list), 1);
  EXPECT_EQ(list.size(), 4u);
  // The messenger reaches the web list (by name) through the hook the application object set.
  std::vector<Jvt::CStringW> names;
  EXPECT_TRUE(ns_orva_messager::GetWebRoomSystemNames(&names));
  EXPECT_EQ(names, (std::vector<Jvt::CStringW>{L"Web A", L"Web B", L"Web C", L"Web D"}));
}

TEST_F(RoomSystemTest, TheMessengerAsksForTheWebRoomSystemsOnlyWhileTheApplicationLives) {
  std::vector<Jvt::CStringW> names;
  {
    RoomApp app(&factory_);
    app.m_accountMgr->SetRoomSystemCallList({Dev(L"Web A", L"10.0.0.1", L"", 1, 3)});
    EXPECT_TRUE(ns_orva_messager::GetWebRoomSystemNames(&names));
    // A null output is refused even while the application object lives.
    EXPECT_FALSE(ns_orva_messager::GetWebRoomSystemNames(nullptr));
  }
  EXPECT_EQ(names, std::vector<Jvt::CStringW>{L"Web A"});
  // The application object was destroyed at the end of the block above, so the hook must no longer
  // answer, and the earlier names must stay untouched.
  EXPECT_FALSE(ns_orva_messager::GetWebRoomSystemNames(&names));
  EXPECT_EQ(names, std::vector<Jvt::CStringW>{L"Web A"}) << "nothing written without an application object";
}

// ---- the call ----

TEST_F(RoomSystemTest, StartingACallToADevice) {
  RoomApp app(&factory_);
  const RoomSystemCallInfo board = Dev(L"Board", L"10.0.0.9", L"+4930", 3, 1);
  // A recognisable device is planted so that the check after the refusals can tell that none of
  // them replaced it.
  app.call_room_dev_ = Dev(L"before", L"1.1.1.1", L"");
  EXPECT_EQ(app.StartVideoCallWithRoomSystem(Dev(L"no address", L"", L""), 1, 0), 6);
  app.signedIn = 0;
  EXPECT_EQ(app.StartVideoCallWithRoomSystem(board, 1, 0), 5);
  app.signedIn = 1;
  app.m_webNotifyClientNeedForceUpdate = 1;
  // Cleared so that the comparison below sees nothing but the installer launch.
  factory_.log.clear();
  EXPECT_EQ(app.StartVideoCallWithRoomSystem(board, 1, 0), 8);  // the installer did not start
  EXPECT_EQ(factory_.log, std::vector<std::string>{"COrvaForceUpdateHelper::LaunchInstaller4PTJoin"});
  app.m_webNotifyClientNeedForceUpdate = 0;
  EXPECT_TRUE(RoomSystemA().confRequests.empty());
  EXPECT_EQ(W(app.call_room_dev_.name), "before");
  // Started: the call is the device's.
  RoomSystemA().confStartOk = 1;
  // The second argument moves both option and type: 0 gives option 3 and type 0, 1 gives option 7
  // and type 1. The third argument is passed on as the meeting number.
  EXPECT_EQ(app.StartVideoCallWithRoomSystem(board, 0, 77), 0);
  // Here the argument refers to the member the call is about to set. If the member were cleared
  // before it was copied, the device would be lost; the text check below shows that it survives.
  EXPECT_EQ(app.StartVideoCallWithRoomSystem(app.call_room_dev_, 1, 0), 0);  // its own member
  EXPECT_EQ(RoomSystemA().confRequests,
            (std::vector<std::string>{"start option=3 number=77 type=0 extra=0 param=null",
                                      "start option=7 number=0 type=1 extra=0 param=null"}));
  EXPECT_EQ(Text({app.call_room_dev_}), "Board|10.0.0.9|+4930|3|1");
  // Starting does not give the call its sequence number; that comes later, once the meeting runs.
  EXPECT_EQ(app.call_room_seq_, 0);
  EXPECT_EQ(app.is_started_with_room_system_, 1);
  // A failed start ends the call.
  RoomSystemA().confStartOk = 0;
  RoomSystemA().confFailReason = 4;
  // A nonzero number is planted so that the reset to 0 after the failed start can be seen.
  app.call_room_seq_ = 4;
  EXPECT_EQ(app.StartVideoCallWithRoomSystem(board, 1, 0), 14);
  EXPECT_EQ(Text({app.call_room_dev_}), "|||1|2");
  EXPECT_EQ(app.call_room_seq_, 0);
  EXPECT_EQ(app.is_started_with_room_system_, 0);
}

TEST_F(RoomSystemTest, CallStatusOfTheCurrentCall) {
  RoomApp app(&factory_);
  // Status 0 means the device answered: the result starts with 1 and the device is saved. 50 and
  // 99 are progress and change nothing. 100 and 503 end the call with a result starting with 0 and
  // save nothing. The result reads success|type|encrypt|number|ip|name.
  const struct {
    int32_t status;
    bool ended;
    std::string result;   // what the meeting process hears
    std::string history;  // the devices saved
  } cases[] = {
      {0, true, "1|3|1|+4930|10.0.0.9|Board", "Board|10.0.0.9|+4930|3|1"},
      {50, false, "", ""},
      {99, false, "", ""},
      {100, true, "0|3|1|+4930|10.0.0.9|Board", ""},
      {503, true, "0|3|1|+4930|10.0.0.9|Board", ""},
  };
  RoomSystemA().confJoinStates[0] = 2;
  for (const auto& c : cases) {
    // The device saved by the first row would otherwise still be in the history when the later
    // rows expect none.
    ForgetHistories();
    RoomSystemA().detail.clear();
    // The call is set up again in each round because a report that ends it clears all three
    // members.
    app.call_room_dev_ = Dev(L"Board", L"10.0.0.9", L"+4930", 3, 1);
    app.call_room_seq_ = 5;
    app.is_started_with_room_system_ = 1;
    // Another call's report changes nothing.
    app.OnCallRoomSystemStatusUpdated(4, 0);
    // The current call is 5, so both a lower and a higher number must be ignored, although
    // statuses 0 and 100 would end the call if they were its own.
    app.OnCallRoomSystemStatusUpdated(6, 100);
    EXPECT_EQ(app.call_room_seq_, 5);
    // The capture begins after the foreign reports, so the counts below belong to the one real
    // report.
    tqn::test::log_capture cap;
    app.OnCallRoomSystemStatusUpdated(5, c.status);
    const std::vector<std::string> results = DetailsOf("CTQNConfInstanceMgr::SendRoomCallResult ");
    EXPECT_EQ(results, c.result.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{c.result})
        << c.status;
    EXPECT_EQ(History(&app, 1), c.history) << c.status;
    EXPECT_EQ(History(&app, 2), c.history) << c.status;
    EXPECT_EQ(app.call_room_dev_.HasAddress(), !c.ended) << c.status;
    EXPECT_EQ(app.call_room_seq_, c.ended ? 0 : 5) << c.status;
    EXPECT_EQ(app.is_started_with_room_system_, c.ended ? 0 : 1) << c.status;
    if (c.status == 0) {
      // A device of both types is saved under both, in the one list: written once.
      EXPECT_EQ(cap.count("INFO", "strJsonData:"), 1u);
      // The second save, under the other type, finds the device already at the front of the shared
      // list and stops there.
      EXPECT_EQ(cap.count("INFO", "the item already exists in local db."), 1u);
    }
  }
  // Outside a meeting the result is not sent, but the call ends.
  RoomSystemA().confJoinStates[0] = 0;
  RoomSystemA().detail.clear();
  app.call_room_dev_ = Dev(L"Board", L"10.0.0.9", L"", 1);
  app.OnCallRoomSystemResult(1);
  EXPECT_TRUE(DetailsOf("CTQNConfInstanceMgr::SendRoomCallResult ").empty());
  EXPECT_FALSE(app.call_room_dev_.HasAddress());
}

// From the start to the device's answer: the meeting runs, the meeting manager calls the
// device, the meeting hears who was invited, the answer saves the device.
TEST_F(RoomSystemTest, ACallFromStartToAnswer) {
  RoomApp app(&factory_);
  RecordingSink sink;
  app.SetPTAppSink(&sink);
  // The cast is not checked at run time: factory_ must have given the application a
  // RecordingMeetingMgr. The next line catches only a missing manager.
  auto* meetings = static_cast<RecordingMeetingMgr*>(app.m_meetingMgr);
  ASSERT_NE(meetings, nullptr);
  RoomSystemA().confStartOk = 1;
  const RoomSystemCallInfo lab = Dev(L"Lab & <Co>", L"10.1.2.3", L"", 2, 2);
  ASSERT_EQ(app.StartVideoCallWithRoomSystem(lab, 1, 0), 0);
  RoomSystemA().confJoinStates[0] = 1;
  app.NotifyCallStatusChange(1);
  // The join state is moved on before each notification, so that a query made while the
  // notification is handled agrees with it.
  RoomSystemA().confJoinStates[0] = 2;
  meetings->callRoomSeq = 9;
  app.NotifyCallStatusChange(2);
  // The number the meeting manager returned for its call is now the current one. The answer
  // further down has to carry the same 9 to be accepted.
  EXPECT_EQ(app.call_room_seq_, 9);
  // In the XML attribute the "&", "<" and ">" of the name are escaped. The call result below
  // carries the same name unescaped between its bars.
  EXPECT_EQ(DetailsOf("CTQNConfInstanceMgr::SendInvitationFeedbackMessage "),
            std::vector<std::string>{
                "<Invitation><RoomSystemArr><RoomSystem name=\"Lab &amp; &lt;Co&gt;\" "
                "ip=\"10.1.2.3\" e164Num=\"\" type=\"2\" /></RoomSystemArr></Invitation>"});
  app.OnCallRoomSystemStatusUpdated(9, 0);
  EXPECT_EQ(DetailsOf("CTQNConfInstanceMgr::SendRoomCallResult "),
            std::vector<std::string>{"1|2|2||10.1.2.3|Lab & <Co>"});
  EXPECT_EQ(History(&app, 2), "Lab & <Co>|10.1.2.3||2|2");
  // A meeting that ends before it ran ends the call without a result for the meeting.
  RoomSystemA().detail.clear();
  RoomSystemA().confJoinStates[0] = 0;
  ASSERT_EQ(app.StartVideoCallWithRoomSystem(lab, 1, 0), 0);
  // Started after the new call, so the count covers the ending alone.
  tqn::test::log_capture cap;
  app.NotifyCallStatusChange(0);
  // The log line is the evidence that the failure path ran, since outside a meeting no result is
  // sent that could show it.
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OnCallRoomSystemResult] succ:0,"), 1u);
  EXPECT_FALSE(app.call_room_dev_.HasAddress());
  EXPECT_EQ(app.is_started_with_room_system_, 0);
  EXPECT_TRUE(DetailsOf("CTQNConfInstanceMgr::SendRoomCallResult ").empty());
  // The sink was declared after the application object and is therefore destroyed before it.
  // Detaching it here keeps the application from holding a dangling pointer while it is destroyed.
  app.SetPTAppSink(nullptr);
}

}  // namespace
}  // namespace ptapp_test
