// A meeting handed back for a sign-in: cached from the process's status, started again by a
// reconnect meetproc after the same user signed in, dropped on every other path (released
// exactly once: the sanitizer and the release count see a second one).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/PTApp/OrvaSystemUtil.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/tests/conf_mgr_test_support.h"
#include "outside/jvt/main_store.h"
#include "platform/os/os.h"
#include "platform/registry/registry.h"
#include "platform/win/win.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/peer.h"

namespace {

using conf_test::MeetProcDriver;

// Plays the signed-in user. GetLoginEmail reads current at the time of the call, so a test changes
// who is signed in by assigning to it between the hand-back and the rejoin check.
class EmailSink : public conf_test::MgrSink {
 public:
  using MgrSink::MgrSink;
  int GetLoginEmail(Jvt::CStringW* email) override {
    *email = current;
    return 1;
  }
  Jvt::CStringW current = L"a@example.invalid";
};

// The manager is attached before each test and shut down in TearDown, before the members are
// destroyed. The base fixture supplies the list of started processes, the fake clock and the
// pumping helpers.
class ConfMgrRejoinTest : public conf_test::ConfMgrFixture {
 protected:
  void SetUp() override { Attach(mgr, sink, nullptr); }
  void TearDown() override { UninitOnFakeClock(mgr); }

  // A meeting in progress whose process hands it back with the status (51 re-login, 52
  // login to join); the process's driver.
  MeetProcDriver* HandBack(int status) {
    // Starts a meeting and leaves its driver in control of the process side. Failures return null
    // because the ASSERT macros cannot be used in a function with a result, so callers must check
    // for it.
    MeetProcDriver* p = JoinInMeeting(mgr, "mid-1", 555);
    if (p == nullptr) return nullptr;
    // Set before the status is sent, because the hand-back is the moment when the invitation moves
    // into the cache.
    mgr.InstancesForTesting().front()->SetPendingInvitation(new InviteToVideoCallParam());
    if (!p->Cmd("status\t" + std::to_string(status) + "\tmid-1\t555")) return nullptr;
    // The status crosses a process boundary and takes effect only when the manager is pumped.
    // Waiting for the cache keeps the end of the meeting below from overtaking the hand-back.
    if (!PumpUntil(mgr, [&] { return mgr.RejoinCacheForTesting().kind != 0; })) return nullptr;
    // The meeting is over on that process's side.
    if (!p->Cmd("status\t15\tmid-1\t555") ||
        !PumpUntil(mgr, [&] { return mgr.GetCallStatus() == 0; })) {
      return nullptr;
    }
    // At this point the cache is filled and the call status is 0 again, so a following rejoin
    // check is not refused because of this meeting.
    return p;
  }

  // The log comes first and the manager last, so on destruction the manager goes before the sink
  // it was attached to.
  std::vector<std::string> log;
  EmailSink sink{&log};
  CTQNConfInstanceMgrImpl mgr;
};

TEST_F(ConfMgrRejoinTest, SameUserSignInRejoinsWithTheCachedParameters) {
  ASSERT_NE(HandBack(51), nullptr) << Dump(log);
  // A reference and not a copy: the same name is used after the rejoin to see that the cache was
  // emptied.
  const RejoinCache& cache = mgr.RejoinCacheForTesting();
  EXPECT_EQ(cache.kind, RejoinCache::kReloginAndRejoin);
  EXPECT_EQ(cache.email.str(), L"a@example.invalid");
  ASSERT_NE(cache.launchParam, nullptr);
  EXPECT_NE(cache.invitation, nullptr);
  // Counted after the hand-back, so the first meeting's process is already included and one more
  // can only be the reconnect.
  const size_t started = procs_.size();

  // The signed-in address still equals the cached one, which is the condition for rejoining after
  // status 51.
  mgr.CheckReloginAndRejoin();
  ASSERT_EQ(procs_.size(), started + 1) << Dump(log);
  // The cache is emptied by the rejoin itself, so a second check would find nothing to start.
  EXPECT_EQ(cache.kind, 0);
  EXPECT_EQ(cache.launchParam, nullptr);
  ASSERT_NE(mgr.ReconnectInstanceForTesting(), nullptr);
  // The new process carries the cached meeting and its invitation.
  EXPECT_EQ(mgr.ReconnectInstanceForTesting()->GetMeetingId().str(), L"mid-1");
  EXPECT_EQ(mgr.ReconnectInstanceForTesting()->GetMeetingNumber(), 555u);
  // The process started last is the reconnect one. Its "connected" line shows that it really
  // attached and was not merely launched.
  MeetProcDriver& again = *procs_.back();
  EXPECT_TRUE(again.WaitLine("connected")) << again.Dump();
  // The parameters moved on to the new instance. A release here would leave that instance with a
  // freed object; the drop cases in the next test expect exactly one.
  EXPECT_EQ(sink.paramsReleased, 0);
}

TEST_F(ConfMgrRejoinTest, OtherUserConnectingMeetingOrExpiryDropTheCacheOnce) {
  // Each row holds one event that must make the manager give up the cached meeting. The loop hands
  // back a new meeting for every row.
  struct Case {
    const char* name;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"another e-mail",
       [&] {
         // The cache was filled under the address starting with a, so the check finds a different
         // user and drops the meeting.
         sink.current = L"b@example.invalid";
         mgr.CheckReloginAndRejoin();
       }},
      {"a meeting connecting",
       [&] {
         // State 1 blocks the rejoin and costs the cache. It is set back to 0 afterwards, or the
         // next row could not begin from an idle state.
         mgr.OnExternalConfStateUpdated(1);
         mgr.CheckReloginAndRejoin();
         mgr.OnExternalConfStateUpdated(0);
       }},
      {"900 s without sign-in",
       [&] {
         // Tests both sides of the limit: after 899 s the cache is still there, and one more
         // second, 900 s in total, removes it.
         Tick(mgr, 899 * 1000);
         EXPECT_NE(mgr.RejoinCacheForTesting().kind, 0);
         Tick(mgr, 1000);
       }},
      {"the end of another meeting", [&] { mgr.OnConfEnd(L"mid-2", L"777", L""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first row leaves the other address behind. It must be restored before the hand-back,
    // since the address is cached at that moment.
    sink.current = L"a@example.invalid";
    // The release count grows over the rows, so it is compared with its value at the start of the
    // row.
    const int released = sink.paramsReleased;
    const size_t started = procs_.size();
    ASSERT_NE(HandBack(51), nullptr) << Dump(log);
    ASSERT_NE(mgr.RejoinCacheForTesting().launchParam, nullptr);
    c.act();
    EXPECT_EQ(mgr.RejoinCacheForTesting().kind, 0);
    EXPECT_EQ(mgr.RejoinCacheForTesting().launchParam, nullptr);
    EXPECT_EQ(sink.paramsReleased, released + 1);
    // The count was taken before the hand-back, unlike in the previous test. The one extra process
    // is therefore the meeting's own, and no reconnect was started.
    EXPECT_EQ(procs_.size(), started + 1);  // only the meeting's own process
  }
  // The end of the cached meeting itself keeps it.
  ASSERT_NE(HandBack(51), nullptr);
  // Same id and number as the cached meeting, in contrast to mid-2 and 777 in the table. This end
  // is part of the hand-back and must not discard it.
  mgr.OnConfEnd(L"mid-1", L"555", L"");
  EXPECT_EQ(mgr.RejoinCacheForTesting().kind, RejoinCache::kReloginAndRejoin);
}

TEST_F(ConfMgrRejoinTest, LoginToJoinRejoinsWhoeverSignsInWithoutTheGuestPassword) {
  ASSERT_NE(HandBack(52), nullptr) << Dump(log);
  const RejoinCache& cache = mgr.RejoinCacheForTesting();
  ASSERT_EQ(cache.kind, RejoinCache::kLoginToJoin);
  EXPECT_EQ(cache.guestLogin, 1);
  // Status 51 would drop the cache for a different address. After status 52 any sign-in will do,
  // so the rejoin must go ahead.
  sink.current = L"someone@example.invalid";
  const size_t started = procs_.size();
  mgr.CheckReloginAndRejoin();
  ASSERT_EQ(procs_.size(), started + 1) << Dump(log);
  ASSERT_NE(mgr.ReconnectInstanceForTesting(), nullptr);
  KV_webservice::IMeetingItem* item = mgr.ReconnectInstanceForTesting()->GetMeetingItem();
  ASSERT_NE(item, nullptr);
  // The user is no longer a guest after signing in, so the item handed to the new process must
  // carry no password.
  EXPECT_TRUE(item->GetPassword().IsEmpty());
}


// ---- restart and rejoin ----

namespace restart {

// Windows starts the programs listed under this key of the current user at sign-in.
constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// False means that either the key could not be opened or the value is not there. After a
// successful open the key is closed whatever the query returns.
bool RunValue(std::string* out) {
  plat::registry::key_t key;
  if (plat::registry::open_key(plat::registry::hive::current_user, kRunKey,
                               plat::registry::key_read, &key) != plat::registry::ok) {
    return false;
  }
  const bool ok = plat::registry::query_string(key, "Orva", 4096, out) == plat::registry::ok;
  plat::registry::close_key(&key);
  return ok;
}

int32_t IntSetting(const wchar_t* key) {
  // Differs from the -1, 0 and 1 that the tests expect, so a setting that was never stored cannot
  // pass for one of them.
  int32_t v = -7;
  Jvt::GetOrvaAppPropData()->GetIntValue(key, &v, L"OrvaChat");
  return v;
}

class ConfMgrRestartRejoinTest : public ConfMgrRejoinTest {
 protected:
  void SetUp() override {
    // The base attaches the manager first. The rest resets stores that outlive a single test: no
    // auto-start value, no action id (-1), nothing to unregister (0) and no stored actions.
    ConfMgrRejoinTest::SetUp();
    RestartAndRejoin_RemoveAutoStart();
    Jvt::GetOrvaAppPropData()->SetIntValue(L"conf.restart_join.action.id", -1, L"OrvaChat");
    Jvt::GetOrvaAppPropData()->SetIntValue(L"conf.restart_join.auto_start.need_unreg", 0,
                                           L"OrvaChat");
    Jvt::GetOrvaClientActionData()->DeleteAllActions();
  }
  // A meeting whose process asks for the restart (status 50).
  bool AskRestart() {
    MeetProcDriver* p = JoinInMeeting(mgr, "mid-9", 999);
    if (p == nullptr) return false;
    // Requests add up over time, so the wait compares with the count from before and cannot be
    // satisfied by an earlier one.
    const size_t before = plat::os::restart_requests().size();
    // True means that the restart was requested, not that it was granted. The refused case relies
    // on this.
    return p->Cmd("status\t50\tmid-9\t999") &&
           PumpUntil(mgr, [&] { return plat::os::restart_requests().size() > before; });
  }
  static bool QuitPosted() {
    plat::win::msg m;
    bool quit = false;
    // Empties the whole queue instead of stopping at the quit message, so nothing is left for a
    // later pump. Some tests call it just for that and ignore the result.
    while (plat::win::peek_message(&m, 0, 0, 0, plat::win::PM_REMOVE)) {
      quit = quit || m.message == plat::win::WM_QUIT;
    }
    return quit;
  }
};

TEST_F(ConfMgrRestartRejoinTest, AcceptedRestartStoresTheMeetingAndTheNextStartRejoinsIt) {
  // Restart requests are granted while this object lives; without it they are refused.
  plat::os::scoped_restart_answer accept(true);
  ASSERT_TRUE(AskRestart()) << Dump(log);
  std::string run;
  ASSERT_TRUE(RunValue(&run));
  EXPECT_NE(run.find("Larkel.exe"), std::string::npos);
  // Records that this feature added the auto-start value itself, which allows the next start to
  // remove it.
  EXPECT_EQ(IntSetting(L"conf.restart_join.auto_start.need_unreg"), 1);
  const int32_t id = IntSetting(L"conf.restart_join.action.id");
  ASSERT_NE(id, -1);
  Jvt::ClientActionRecord action;
  ASSERT_EQ(Jvt::GetOrvaClientActionData()->QueryAction(id, &action), 1);
  EXPECT_EQ(action.type, 6);
  EXPECT_FALSE(action.param1.IsEmpty());
  // The clock value is in microseconds and the stored time in seconds, hence the division: 5000000
  // becomes 5. Two seconds of tolerance absorb the rounding and the time between the calls.
  EXPECT_NEAR(static_cast<double>(action.createTime),
              static_cast<double>(Jvt::Time::Now().ToInternalValue() / 1000000), 2.0);
  // A granted restart also asks the program to quit, and reading the message here takes it out of
  // the queue.
  EXPECT_TRUE(QuitPosted());

  // The next start-up: another manager on the same stores.
  std::vector<std::string> log2;
  EmailSink sink2(&log2);
  // Nothing is passed from the first manager to this one. Whatever it knows about the meeting must
  // come from the settings and the stored action.
  CTQNConfInstanceMgrImpl next;
  Attach(next, sink2, nullptr);
  const size_t started = procs_.size();
  next.CheckRestartAndRejoin();
  ASSERT_EQ(procs_.size(), started + 1) << Dump(log2);
  EXPECT_EQ(types_.back(), 5);  // a reconnect
  ASSERT_NE(next.ReconnectInstanceForTesting(), nullptr);
  // The stored parameters came back with their meeting, marked as a restart's rejoin.
  KV_webservice::ILaunchConfParam* back = next.ReconnectInstanceForTesting()->GetLaunchConfParam();
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->GetMeetingItem(), nullptr);
  EXPECT_EQ(back->GetMeetingItem()->GetMeetingID().str(), L"mid-9");
  EXPECT_EQ(back->GetMeetingItem()->GetMeetingNumber(), 999);
  // Tests this single bit, since the option may carry others as well.
  EXPECT_NE(back->GetMeetingItem()->GetMeetingOption() & 0x400000, 0);
  EXPECT_FALSE(RunValue(&run));
  // The stored restart is used up: the id, the unregister mark and the action are all gone, so a
  // further start would not rejoin again.
  EXPECT_EQ(IntSetting(L"conf.restart_join.action.id"), -1);
  EXPECT_EQ(IntSetting(L"conf.restart_join.auto_start.need_unreg"), 0);
  EXPECT_NE(Jvt::GetOrvaClientActionData()->QueryAction(id, &action), 1);
  // TearDown shuts down the fixture's manager only, so this local one has to be shut down before
  // it and its sink go out of scope.
  UninitOnFakeClock(next);
}

TEST_F(ConfMgrRestartRejoinTest, ActionOlderThanThirtyMinutesIsRemovedAndIgnored) {
  plat::os::scoped_restart_answer accept(true);
  ASSERT_TRUE(AskRestart()) << Dump(log);
  QuitPosted();
  const int32_t id = IntSetting(L"conf.restart_join.action.id");
  ASSERT_NE(id, -1);
  // One minute past the limit: 31 * 60 * 1000 = 1860000 ms.
  clock_.advance_ms(31 * 60 * 1000);
  const size_t started = procs_.size();
  // Called directly to see the null result. An expired action still has its id and its record
  // removed, so it is not looked at again on the next start.
  EXPECT_EQ(mgr.RestartAndRejoin_ReadLCPFromAction(), nullptr);
  EXPECT_EQ(procs_.size(), started);
  EXPECT_EQ(IntSetting(L"conf.restart_join.action.id"), -1);
  Jvt::ClientActionRecord action;
  EXPECT_NE(Jvt::GetOrvaClientActionData()->QueryAction(id, &action), 1);
  // The text must match the logged message character for character, including its wording.
  EXPECT_EQ(tqn::test::count_in_log("[CTQNConfInstanceMgr::RestartAndRejoin_ReadLCPFromAction] "
                                    "There is a overtime action just ignored."),
            1);
}

TEST_F(ConfMgrRestartRejoinTest, RefusedRestartUndoesTheAutoStartAndTheActionId) {
  // True although the answer is no, because the request was made. The auto-start value and the
  // action id are written around the request and have to be taken back.
  ASSERT_TRUE(AskRestart()) << Dump(log);  // refused by default
  EXPECT_FALSE(QuitPosted());
  std::string run;
  EXPECT_FALSE(RunValue(&run));
  EXPECT_EQ(IntSetting(L"conf.restart_join.auto_start.need_unreg"), 0);
  EXPECT_EQ(IntSetting(L"conf.restart_join.action.id"), -1);
}

TEST_F(ConfMgrRestartRejoinTest, AutoStartValueThisFeatureDidNotAddStays) {
  // Registered before the restart is asked for, so the feature finds the value already present and
  // must not claim it.
  ASSERT_TRUE(RegisterAutoStart());
  plat::os::scoped_restart_answer accept(true);
  ASSERT_TRUE(AskRestart()) << Dump(log);
  QuitPosted();
  // The mark stays 0, and this is what keeps the next start from deleting a value that the user's
  // own setting put there.
  EXPECT_EQ(IntSetting(L"conf.restart_join.auto_start.need_unreg"), 0);
  std::vector<std::string> log2;
  EmailSink sink2(&log2);
  CTQNConfInstanceMgrImpl next;
  Attach(next, sink2, nullptr);
  next.CheckRestartAndRejoin();
  std::string run;
  EXPECT_TRUE(RunValue(&run));
  UninitOnFakeClock(next);
}

// The next start-up as it really happens: the room program on the same folders (settings,
// client actions, registry) loads the module, whose start-up rejoins the stored meeting with a
// reconnect meetproc started from the module's folder.
TEST_F(ConfMgrRestartRejoinTest, RoomProgramOnTheSameFoldersRejoinsTheStoredMeeting) {
  // The room runs on the real clock: the action is stored at the real time.
  clock_.set_real_time_us(std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
  plat::os::scoped_restart_answer accept(true);
  ASSERT_TRUE(AskRestart()) << Dump(log);
  ASSERT_TRUE(QuitPosted());
  const int32_t id = IntSetting(L"conf.restart_join.action.id");
  ASSERT_NE(id, -1);
  std::string run;
  ASSERT_TRUE(RunValue(&run));

  // Starts no process of its own; it only accepts connections from the meetprocs that the room
  // launches.
  MeetProcDriver meetprocs{MeetProcDriver::ListenOnly{}};
  // Has to be set before the room starts, because a child process receives its environment at
  // creation. It is restored as soon as the room is running.
  tqn::test::env_pin control("MEETPROC_CONTROL", meetprocs.ControlPath().c_str());
  const std::string out = tqn::test::tmp_path("restart_room.txt");
  // libparlane.so beside the room program, meetproc beside it in the module's folder.
  tqn::test::peer_t room(ROOM_PROGRAM, {"--parlane"}, out, out);
  ASSERT_TRUE(room.started());
  control.restore();

  // Every meetproc the room starts connects here (a preloaded one may come first).
  std::vector<std::unique_ptr<MeetProcDriver>> started;
  // Points into an object owned by the list above. The list holds unique_ptrs, so the driver stays
  // in place when the list grows.
  MeetProcDriver* reconnect = nullptr;
  while (reconnect == nullptr) {
    started.push_back(meetprocs.AcceptNext());
    ASSERT_NE(started.back(), nullptr) << room.output();
    // The lines about the launch switches are counted after "ready", when the process has reported
    // them. Counting earlier could overlook the reconnect and wait for another process.
    ASSERT_TRUE(started.back()->WaitLine("ready")) << started.back()->Dump();
    if (started.back()->Count("switch\taction\treconnect") == 1) reconnect = started.back().get();
  }
  // Announced, the meeting process is sent its launch parameters.
  ASSERT_TRUE(reconnect->WaitLine("connected")) << reconnect->Dump();
  ASSERT_TRUE(reconnect->Cmd("send\tNotifyConfStart\t1\tmeetproc\t"));
  // Marks the end of the launch parameters, so the counts below see the complete set.
  ASSERT_TRUE(reconnect->WaitLine("lcp-end")) << reconnect->Dump() << room.output();
  ASSERT_EQ(reconnect->Count("lcp-item\tmid-9\t999\t"), 1u) << reconnect->Dump();
  const std::string item = reconnect->With("lcp-item\t").front();
  // The option is the last tab-separated field. A line ending in a tab and 4194304 gives 4194304,
  // which is exactly the bit 0x400000.
  const int64_t option = std::stoll(item.substr(item.rfind('\t') + 1));
  EXPECT_NE(option & 0x400000, 0) << item;
  EXPECT_EQ(reconnect->Count("lcp\ttype\t5"), 1u) << reconnect->Dump();

  // The start-up took the action once and removed what this feature registered.
  EXPECT_FALSE(RunValue(&run));
  // Read in this process although the room changed it, which works because both use the same
  // stores.
  EXPECT_EQ(IntSetting(L"conf.restart_join.action.id"), -1);
  EXPECT_EQ(IntSetting(L"conf.restart_join.auto_start.need_unreg"), 0);
  Jvt::ClientActionRecord action;
  EXPECT_NE(Jvt::GetOrvaClientActionData()->QueryAction(id, &action), 1);

  started.clear();  // the meetprocs end first, then the room
  EXPECT_EQ(room.stop(), 0) << room.output();
}

}  // namespace restart

}  // namespace
