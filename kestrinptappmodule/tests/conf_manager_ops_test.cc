// What the manager asks of a meeting instance (selection, leave, launch parameters, invitations,
// the account update, the SIP call result), alone and against real meetproc processes started
// through plat::process and bound to the instance.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/confinstance/BuddyInvitationRecord.h"
#include "kestrinptappmodule/confinstance/ConfElevator.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "kestrinptappmodule/tests/conf_instance_test_support.h"
#include "kestrinptappmodule/tests/meetproc_driver.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"
#include "outside/websvc/launch_param.h"
#include "outside/websvc/meeting_item.h"
#include "platform/clock/clock.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"

namespace {

using conf_test::MeetProcDriver;
using conf_test::U8;
using outside::websvc::LaunchConfParam;
using outside::websvc::MeetingItem;

// Records are looked up by section as well as key. The tests in this file read and write the SIP
// result and the user profile under this name, so a lookup with another section would miss them.
constexpr wchar_t kPT[] = L"lcp.record.section.pt";
constexpr wchar_t kAgent[] = L"lcp.record.section.confagent";

// Returns a raw pointer that the tests hand to an instance, which gives it back through the sink
// when it is replaced. A caller whose hand-over is refused still owns it, as the dead-locked
// SelectApp case shows with its unique_ptr.
LaunchConfParam* Params(int type, int64_t number = 555, const wchar_t* password = L"pw") {
  auto* p = new LaunchConfParam();
  p->SetLaunchType(type);
  auto* item = new MeetingItem();
  item->SetMeetingID(L"mid-1");
  item->SetMeetingNumber(number);
  item->SetPassword(password);
  // The value needs more than 32 bits: 5 * 4294967296 + 7 = 21474836487. The process must report
  // that whole number in its lcp-item line, while a buddy invitation carries it as two halves, 7
  // and then 5.
  item->SetMeetingOption(0x500000007LL);
  item->SetHostId(L"host-9");
  p->SetMeetingItem(item);
  return p;
}

// The sink also records each buddy invitation's fields.
class Sink : public conf_test::RecordingSink {
 public:
  using RecordingSink::RecordingSink;
  // Written to the code out-parameter on each call, beside the buddyAnswer that is returned. An
  // answer of 0 with code 4 ends up as success="0" reason="4" in the result XML.
  int32_t buddyCode = 0;
  int32_t SendBuddyInvitation(const BuddyInvitationRecord& r, int32_t* code) override {
    // The fields are joined in a fixed order so that a test can compare a whole invitation as one
    // string. Moving a field here means changing the expected text in the invitation tests,
    // including the position at which they look for the peer-to-peer value.
    log().push_back("SendBuddyInvitation(" + U8(r.givenText1) + "," + U8(r.givenText2) + "," +
                    std::to_string(r.givenValue) + "," + std::to_string(r.value1) + "," +
                    std::to_string(r.value2) + "," + U8(r.text1) + "," +
                    std::to_string(r.value3) + "," + std::to_string(r.value4) + "," +
                    U8(r.text2) + "," + std::to_string(r.value5) + "," +
                    std::to_string(r.value6) + "," + U8(r.texts[0]) + "," + U8(r.texts[1]) +
                    "," + U8(r.texts[2]) + "," + std::to_string(r.value7) + ")");
    *code = buddyCode;
    return buddyAnswer;
  }
};

// Invitee i gets numbered fields, so i = 0 gives name0, jid0@x, pic0 and phone0, and a mixed-up
// field or invitee shows in the log. The e-mail addresses stay one text, even when it holds
// several separated by semicolons.
InviteToVideoCallParam* Invitation(int invitees, const wchar_t* emails) {
  auto* inv = new InviteToVideoCallParam();
  inv->caption = L"join us";
  inv->emails = emails;
  inv->sessionId = L"session-2";
  for (int i = 0; i < invitees; ++i) {
    const std::wstring n = std::to_wstring(i);
    inv->invitees.push_back(
        InviteeEntry{L"name" + n, L"jid" + n + L"@x", L"pic" + n, L"phone" + n});
  }
  return inv;
}

class ManagerOpsTest : public ::testing::Test {
 protected:
  // The elevator flag outlives an instance, through its test hook and through the stored property.
  // Left set, it would add a recordkey.admin.elevator.broken record to what a later SelectApp
  // sends, so both are cleared after each test, also after a failed one.
  void TearDown() override {
    ResetElevatorBrokenForTesting();
    if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
      props->RemoveValue(L"dbrecord.key.elevator.broken", L"OrvaChat");
    }
  }
  // rfind with start position 0 can match at the very beginning only, so this is a prefix test. A
  // text that appears later inside an entry does not count.
  size_t Count(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& l : log_) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // Pumps the instance's listener until cond holds (bounded).
  static bool Pump(CTQNConfInstance& inst, const std::function<bool()>& cond) {
    // Messages are handled on the test's own thread, inside this wait. Nothing moves in the
    // instance between two calls of Pump unless the test pumps the listener itself.
    return tqn::test::wait_until(
        [&] {
          // The listener is asked for anew in each round and may be null. The condition is still
          // evaluated then, so waiting for a process to end works without a listener too.
          if (inst.GetListener() != nullptr) inst.GetListener()->PumpMessage();
          return cond();
        },
        MeetProcDriver::kHang);
  }
  // A meetproc bound to the instance, connected to its listener.
  static void Bind(CTQNConfInstance& inst, MeetProcDriver& proc, int32_t runAsAdmin = 0) {
    // A failed ASSERT returns from this helper alone, not from the test that called it. The test
    // goes on after it, with the failure already recorded.
    ASSERT_TRUE(proc.ok()) << proc.Dump();
    // The process information is moved out of the driver into the instance, with the admin value
    // added. That value is what later makes SelectApp send the recordkey.admin.already_is record.
    inst.BindProcessInfo(proc.TakeInfo(runAsAdmin));
    // The bind alone does not mean that the process has reached the channel. Waiting for its own
    // line makes sure that what a test sends next has a connected receiver.
    ASSERT_TRUE(proc.WaitLine("connected")) << proc.Dump();
  }
  // Declared before the sink, which keeps its address, so the log is built first and destroyed
  // last. Instances are locals of the test bodies and are gone before either of them.
  std::vector<std::string> log_;
  Sink sink_{&log_};
};

// Replacing the parameters copies one record, the pending SIP result type, because its report is
// still owed. The unrelated record "other" must not follow, and the replaced object is released
// through the sink exactly once.
TEST_F(ManagerOpsTest, AttachCarriesThePendingSipResultAndReleasesTheOldOnce) {
  CTQNConfInstance inst(Params(2), &sink_);
  inst.GetLaunchConfParam()->SetRecordItem(L"notify.sip.video.call.result.type", L"2", kPT);
  inst.GetLaunchConfParam()->SetRecordItem(L"other", L"x", kPT);
  LaunchConfParam* next = Params(3);
  inst.AttachLaunchConfParam(next);
  EXPECT_EQ(inst.GetLaunchConfParam(), next);
  EXPECT_EQ(sink_.released, 1);
  Jvt::CStringW v;
  ASSERT_EQ(next->GetRecordItem(L"notify.sip.video.call.result.type", &v, kPT), 1);
  EXPECT_EQ(U8(v), "2");
  EXPECT_EQ(next->GetRecordItem(L"other", &v, kPT), 0);
  // The same parameters again: nothing released, nothing lost (ASan sees a use after free).
  inst.AttachLaunchConfParam(next);
  EXPECT_EQ(sink_.released, 1);
  EXPECT_EQ(inst.GetLaunchType(), 3);
  // Without a SIP record nothing is carried.
  LaunchConfParam* third = Params(2);
  CTQNConfInstance plain(Params(2), &sink_);
  plain.AttachLaunchConfParam(third);
  EXPECT_EQ(third->GetRecordItem(L"notify.sip.video.call.result.type", &v, kPT), 0);
}

// Each call adds its count to a running total, and the answer is 1 while a start has at most one
// invitee. Counts 1 and 1 answer 1 and then 0 with total 2; counts 0, -3 and 1 keep the total at
// 0, 0 and 1, so each answer is 1.
TEST_F(ManagerOpsTest, CanBeP2PCountsOnlyForAStart) {
  struct Case {
    int type;
    std::vector<int32_t> counts;
    std::vector<int32_t> answers;
    uint32_t total;
  };
  const Case cases[] = {
      {2, {1}, {0}, 0},           // a join never counts
      {12, {0}, {0}, 0},          // nor a preloaded process
      {1, {1}, {1}, 1},           // one invitee: peer to peer
      {1, {2}, {0}, 2},           // two: not
      {1, {1, 1}, {1, 0}, 2},     // counted across calls
      {1, {0, -3, 1}, {1, 1, 1}, 1},  // a negative count adds nobody
  };
  for (const Case& c : cases) {
    // Type 12 stands for an instance without launch parameters, so no parameter object is made for
    // that row.
    CTQNConfInstance inst(c.type == 12 ? nullptr : Params(c.type), &sink_);
    for (size_t i = 0; i < c.counts.size(); ++i) {
      EXPECT_EQ(inst.CanBeP2P(c.counts[i]), c.answers[i]) << "type " << c.type << " call " << i;
    }
    EXPECT_EQ(inst.GetInviteeCount(), c.total) << "type " << c.type;
  }
}

// The type record chooses the report: "1" sends the start result with meeting number and password,
// "2" the join result. Once reported, the record is rewritten to "0". Types such as "7" and "x1"
// report nothing and stay as they were, and so does "1" when the request id is missing.
TEST_F(ManagerOpsTest, SipVideoCallResultReportedOnceByType) {
  struct Case {
    const wchar_t* requestId;  // null: no record
    const wchar_t* type;       // null: no record
    int32_t success;
    std::string expected;      // empty: nothing
    const char* typeAfter;
  };
  const Case cases[] = {
      {L"r1", L"1", 1, "OnStartSipVideoCallResult(r1,1,555,pw)", "0"},
      {L"r2", L"2", 0, "OnJoinSipVideoCallResult(r2,0)", "0"},
      {L"r3", L"0", 1, "", "0"},
      {L"r4", L"7", 1, "", "7"},
      {L"r5", L"x1", 1, "", "x1"},
      {nullptr, L"1", 1, "", "1"},
      {L"r6", nullptr, 1, "", nullptr},
  };
  for (const Case& c : cases) {
    log_.clear();
    CTQNConfInstance inst(Params(1), &sink_);
    if (c.requestId) inst.GetLaunchConfParam()->SetRecordItem(L"sip.video.call.req.id", c.requestId, kPT);
    if (c.type) inst.GetLaunchConfParam()->SetRecordItem(L"notify.sip.video.call.result.type", c.type, kPT);
    inst.CheckAndNotifyStartSipVideoCallResult(c.success);
    // The second call finds the type "0" written by the first one. If the rewrite were lost, the
    // log would hold two entries and the comparison below would fail.
    inst.CheckAndNotifyStartSipVideoCallResult(c.success);  // never twice
    if (c.expected.empty()) {
      // The streamed log_.front() is evaluated only when the expectation fails, which means the
      // log has an entry. On the passing path an empty vector is never read.
      EXPECT_TRUE(log_.empty()) << log_.front();
    } else {
      EXPECT_EQ(log_, std::vector<std::string>{c.expected});
    }
    Jvt::CStringW after;
    if (c.typeAfter != nullptr) {
      ASSERT_EQ(inst.GetLaunchConfParam()->GetRecordItem(L"notify.sip.video.call.result.type", &after, kPT), 1);
      EXPECT_EQ(U8(after), c.typeAfter);
    }
  }
  // Without a sink or parameters nothing is read or reported.
  log_.clear();
  CTQNConfInstance preload(nullptr, &sink_);
  preload.CheckAndNotifyStartSipVideoCallResult(1);
  // Here the parameters are complete and only the sink is missing. The type must still read "1"
  // afterwards: a result that could be told to nobody is not marked as reported.
  CTQNConfInstance orphan(Params(1), nullptr);
  orphan.GetLaunchConfParam()->SetRecordItem(L"sip.video.call.req.id", L"r", kPT);
  orphan.GetLaunchConfParam()->SetRecordItem(L"notify.sip.video.call.result.type", L"1", kPT);
  orphan.CheckAndNotifyStartSipVideoCallResult(1);
  Jvt::CStringW still;
  orphan.GetLaunchConfParam()->GetRecordItem(L"notify.sip.video.call.result.type", &still, kPT);
  EXPECT_EQ(U8(still), "1");
  EXPECT_TRUE(log_.empty());
}

// The call answers 1 for each of the five types, yet types 2 and 3 leave the stored parameters
// alone. The return value therefore says nothing about whether the parameters changed.
TEST_F(ManagerOpsTest, AccountUpdateTypesZeroOneFourChangeTheParameters) {
  for (uint32_t type : {0u, 1u, 2u, 3u, 4u}) {
    CTQNConfInstance inst(Params(2), &sink_);
    ConfPTLoginInfoRecord account;
    account.updateType = type;
    account.userOption = -5;
    account.userOption2 = 77;
    account.b64UserProfile = Jvt::CStringA("cHJvZmlsZQ==");
    EXPECT_EQ(inst.UpdateAccountInfo(account), 1);
    const bool taken = type == 0 || type == 1 || type == 4;
    // The downcast holds because Params created the object as a LaunchConfParam. The default of 1
    // passed to GetInt below differs from -5 and 77, so an untouched option can be told from a
    // written one.
    LaunchConfParam* p = static_cast<LaunchConfParam*>(inst.GetLaunchConfParam());
    EXPECT_EQ(p->GetInt("user_option", 1), taken ? -5 : 1) << type;
    EXPECT_EQ(p->GetInt("user_option2", 1), taken ? 77 : 1) << type;
    Jvt::CStringW profile;
    EXPECT_EQ(p->GetRecordItem(L"recordkey.pt.user.profile.b64pb", &profile, kPT), taken ? 1 : 0);
    if (taken) {
      EXPECT_EQ(U8(profile), "cHJvZmlsZQ==");
    }
  }
  // An empty profile empties the record.
  CTQNConfInstance inst(Params(2), &sink_);
  inst.GetLaunchConfParam()->SetRecordItem(L"recordkey.pt.user.profile.b64pb", L"old", kPT);
  inst.UpdateAccountInfo(ConfPTLoginInfoRecord{});
  Jvt::CStringW profile;
  inst.GetLaunchConfParam()->GetRecordItem(L"recordkey.pt.user.profile.b64pb", &profile, kPT);
  EXPECT_TRUE(profile.IsEmpty());
}

TEST_F(ManagerOpsTest, SelectionAndLeaveRefusedForNullOrDeadLocked) {
  // Created before the instances, so that the times they take at construction are fake as well.
  // The 30 seconds then pass in one step instead of in real time.
  plat::clock::fake_clock clock;
  CTQNConfInstance inst(nullptr, &sink_);
  EXPECT_EQ(inst.SelectApp(nullptr), 0);
  EXPECT_EQ(inst.GetState(), 1);
  EXPECT_EQ(inst.SendLeave(L"9"), 0);  // unbound: no listener

  // A direct launch that never says a word is dead-locked after 30 s.
  CTQNConfInstance direct(Params(2), &sink_);
  clock.advance_ms(30000);
  ConfCheckResult r;
  // The dead-lock is decided inside CheckState, not by the passing of time alone, so this call has
  // to come before IsDeadLocked is asked.
  direct.CheckState(&r, 25);
  ASSERT_EQ(direct.IsDeadLocked(), 1);
  // The refused SelectApp does not take the object over, so the test keeps ownership and frees it.
  // The launch type staying 2 shows that the refused parameters were not attached.
  std::unique_ptr<LaunchConfParam> kept(Params(1));
  EXPECT_EQ(direct.SelectApp(kept.get()), 0);
  EXPECT_EQ(direct.GetLaunchType(), 2);
  EXPECT_EQ(direct.SendLeave(L"9"), 0);
}

// SelectApp on a preloaded meetproc: the records the process data and the elevator flag give,
// then the selection with the launch type.
TEST_F(ManagerOpsTest, SelectAppSendsParametersThenSelection) {
  struct Case {
    int32_t admin;
    bool broken;
  };
  // The two flags are independent, and each adds one confagent record. The four combinations
  // therefore expect zero, one, one and two extra lines between the type and the meeting item.
  for (const Case c : {Case{0, false}, Case{1, false}, Case{0, true}, Case{1, true}}) {
    SCOPED_TRACE("admin " + std::to_string(c.admin) + " broken " + std::to_string(c.broken));
    // The flag is cleared at the start of each round too, so a round does not depend on what the
    // one before it stored.
    ResetElevatorBrokenForTesting();
    if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
      props->RemoveValue(L"dbrecord.key.elevator.broken", L"OrvaChat");
    }
    if (c.broken) SetElevatorBroken();
    MeetProcDriver proc;
    CTQNConfInstance inst(nullptr, &sink_);
    Bind(inst, proc, c.admin);
    LaunchConfParam* p = Params(3);
    EXPECT_EQ(inst.SelectApp(p), 1);
    EXPECT_EQ(inst.GetState(), 4);
    EXPECT_EQ(inst.GetLaunchConfParam(), p);
    // The selection is sent last, so once this line has arrived the parameters and their lcp lines
    // are there as well, and the output can be read in one go.
    ASSERT_TRUE(proc.WaitLine("recv\t10020")) << proc.Dump();
    const std::vector<std::string> lines = proc.Lines();
    std::vector<std::string> seen;
    for (const std::string& l : lines) {
      if (l.rfind("recv\t", 0) == 0 || l.rfind("lcp", 0) == 0) {
        // The rest of this line is the encoded parameter block. It is cut to the message number,
        // because the block's content is compared through the decoded lcp lines that follow.
        if (l.rfind("recv\t10038", 0) == 0) {
          seen.push_back("recv 10038");
        } else {
          seen.push_back(l);
        }
      }
    }
    std::vector<std::string> expected{"recv 10038", "lcp\ttype\t3"};
    if (c.admin) expected.push_back("lcp-record\tlcp.record.section.confagent\trecordkey.admin.already_is\t1");
    if (c.broken) expected.push_back("lcp-record\tlcp.record.section.confagent\trecordkey.admin.elevator.broken\t1");
    // The parameters' meeting item travels with them (id, number, option word).
    expected.push_back("lcp-item\tmid-1\t555\t21474836487");
    expected.push_back("lcp-end");
    expected.push_back("recv\t10020\tCKVMBMessage_NotifyConfSelected\tReason=3\tConfigFile=");
    EXPECT_EQ(seen, expected) << proc.Dump();
  }
}

// SelectApp replaces the parameters by the same rule as AttachLaunchConfParam. The new object
// never had the SIP record set, so seeing it in the process proves that it was copied before the
// block was sent.
TEST_F(ManagerOpsTest, SelectAppCarriesTheSipResultTypeToTheProcess) {
  MeetProcDriver proc;
  auto* first = Params(1);
  first->SetRecordItem(L"notify.sip.video.call.result.type", L"1", kPT);
  CTQNConfInstance inst(first, &sink_);
  Bind(inst, proc);
  EXPECT_EQ(inst.SelectApp(Params(1)), 1);
  ASSERT_TRUE(proc.WaitLine("recv\t10020")) << proc.Dump();
  EXPECT_EQ(proc.Count("lcp-record\tlcp.record.section.pt\tnotify.sip.video.call.result.type\t1"), 1u)
      << proc.Dump();
  EXPECT_EQ(sink_.released, 1);
}

TEST_F(ManagerOpsTest, LeaveAndAccountUpdateReachTheProcess) {
  MeetProcDriver proc;
  CTQNConfInstance inst(Params(2), &sink_);
  Bind(inst, proc);
  EXPECT_EQ(inst.SendLeave(L"9"), 1);
  ASSERT_TRUE(proc.WaitLine("recv\t10022\tCKVMBMessage_NotifyLeaveConf\tReason=9")) << proc.Dump();
  ConfPTLoginInfoRecord account;
  account.updateType = 2;
  // One above 2^32, so the process must print 4294967297. A value cut to 32 bits on the way would
  // arrive as 1.
  account.userOption = 0x100000001LL;
  account.hasOrvaIM = 1;
  account.hasCredential = 1;
  account.clientCredential = L"cred";
  account.b64UserProfile = Jvt::CStringA("UFJPRg==");
  EXPECT_EQ(inst.UpdateAccountInfo(account), 1);
  ASSERT_TRUE(proc.WaitLine("recv\t10028")) << proc.Dump();
  // The message is forwarded for type 2 as well, although that type does not touch the launch
  // parameters. Sending to the process and storing locally are two separate effects of the update.
  EXPECT_EQ(proc.With("recv\t10028").front(),
            "recv\t10028\tCKVMBMessage_NotifyPTLoginInfo\tUpdateType=2\tUserOption=4294967297"
            "\tHasOrvaIM=1\tClientCred=cred\tB64PBUserProfile=UFJPRg==");
  // Type 2 leaves the parameters alone.
  Jvt::CStringW v;
  EXPECT_EQ(inst.GetLaunchConfParam()->GetRecordItem(L"recordkey.pt.user.profile.b64pb", &v, kPT), 0);
}

// A start with two invitees and an e-mail text: two buddy invitations with the record's fields,
// one e-mail invitation, and the result XML the process receives is well formed.
TEST_F(ManagerOpsTest, InvitationsOfAStartAndTheirResultXml) {
  MeetProcDriver proc;
  // The meeting number 0x200000003 shows up in each invitation as 3 and then 2, its low and high
  // 32 bits. The markup characters in the password must reach the sink unchanged.
  CTQNConfInstance inst(Params(1, 0x200000003LL, L"pw<&>"), &sink_);
  Bind(inst, proc);
  inst.SetPendingInvitation(Invitation(2, L"a@x;b@y"));
  sink_.buddyAnswer = 0;  // each fails with code 4
  sink_.buddyCode = 4;
  sink_.emailAnswer = 1;
  inst.SendInvitation();
  const std::string common = ",join us,0,3,2,mid-1,6,0,pw<&>,7,5,";
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "SendBuddyInvitation(jid0@x" + common + "phone0,session-2,host-9,1)",
                      "SendBuddyInvitation(jid1@x" + common + "phone1,session-2,host-9,1)",
                      "SendEmailInvitation(mid-1,a@x;b@y)"}));
  // Two invitees plus one for the e-mail text make 3. The text counts once, although it holds two
  // addresses.
  EXPECT_EQ(inst.GetInviteeCount(), 3u);
  ASSERT_TRUE(proc.WaitLine("recv\t10025")) << proc.Dump();
  const std::string line = proc.With("recv\t10025").front();
  const std::string prefix = "recv\t10025\tCKVMBMessage_NotifyInvitationSent\tXMLInvitation=";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const std::string xml = line.substr(prefix.size());
  EXPECT_NE(xml.find("<Buddy success=\"0\" reason=\"4\">name0</Buddy>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Email><Buddy>a@x;b@y</Buddy></Email>"), std::string::npos) << xml;
  const std::string file = tqn::test::tmp_path("invitation.xml");
  ASSERT_TRUE(tqn::test::write_file(file, xml));
  // The lint program's exit code 0 means that the XML parsed as well formed. The two searches
  // above would also pass on a document that is broken elsewhere.
  EXPECT_EQ(tqn::test::sh(std::string(PARLANE_XMLLINT) + " --noout " + file), 0) << xml;
  // The invitation was taken: a second call sends nothing.
  log_.clear();
  inst.SendInvitation();
  EXPECT_TRUE(log_.empty());
}

// The e-mail text counts as one more invitee. One name alone gives the value 1, but the same name
// with e@x makes two people and gives 0, just as two names do.
TEST_F(ManagerOpsTest, PeerToPeerDependsOnInviteesAndEmail) {
  struct Case {
    int invitees;
    const wchar_t* emails;
    int32_t p2p;
  };
  for (const Case c : {Case{1, L"", 1}, Case{1, L"e@x", 0}, Case{0, L"e@x", 1}, Case{2, L"", 0}}) {
    log_.clear();
    CTQNConfInstance inst(Params(1), &sink_);
    inst.SetPendingInvitation(Invitation(c.invitees, c.emails));
    inst.SendInvitation();
    ASSERT_EQ(Count("SendBuddyInvitation("), static_cast<size_t>(c.invitees));
    for (const std::string& l : log_) {
      // E-mail entries are skipped because they carry no peer-to-peer value. The value is searched
      // for together with the caption before it, so another 0 or 1 in the entry cannot match.
      if (l.rfind("SendBuddyInvitation(", 0) != 0) continue;
      EXPECT_NE(l.find(",join us," + std::to_string(c.p2p) + ","), std::string::npos) << l;
    }
  }
  // Not a start, no sink, or no meeting item: nothing is sent and the invitation stays.
  CTQNConfInstance join(Params(2), &sink_);
  join.SetPendingInvitation(Invitation(1, L""));
  log_.clear();
  join.SendInvitation();
  // A start by its type but without a meeting item, which leaves nothing to fill the invitation's
  // meeting fields from.
  auto* noItem = new LaunchConfParam();
  noItem->SetLaunchType(1);
  CTQNConfInstance bare(noItem, &sink_);
  bare.SetPendingInvitation(Invitation(1, L""));
  bare.SendInvitation();
  EXPECT_TRUE(log_.empty());
}

// meetproc playing a meeting by itself: the selection is acknowledged, so no selection dead-lock
// follows; a leave ends the process with 0 once its stop was acknowledged.
TEST_F(ManagerOpsTest, PlayingProcessAcknowledgesSelectionAndEndsOnLeave) {
  plat::clock::fake_clock clock;  // every time rule of the instance runs on fake time
  // Without a control socket: the test guards the process itself.
  std::unique_ptr<plat::process::process> child =
      plat::process::process::spawn(MEETPROC_PROGRAM, {MEETPROC_PROGRAM, "--action=preload"});
  ASSERT_NE(child, nullptr);
  // The guard takes the process id while child still owns the handle. The handle is moved into the
  // instance's information a few lines below, after which child is empty.
  tqn::test::child_guard guard(static_cast<pid_t>(child->id()));
  CTQNConfInstance inst(nullptr, &sink_);
  ConfProcessInfo info;
  info.processId = child->id();
  info.handle = std::move(child);
  inst.BindProcessInfo(std::move(info));
  ASSERT_EQ(inst.SelectApp(Params(2)), 1);
  // The acknowledgement is recognised by its log line. It has to be handled before the clock is
  // moved, or the 31 seconds would count against an unanswered selection.
  ASSERT_TRUE(Pump(inst, [&] {
    return tqn::test::count_in_log("[CTQNConfInstance::HandleIPCMessage_AckSelectApp] Ack:selected") > 0;
  }));
  clock.advance_ms(31000);
  ConfCheckResult r;
  inst.CheckState(&r, 25);
  EXPECT_EQ(r.deadLocked, 0);
  EXPECT_EQ(inst.IsDeadLocked(), 0);
  // A media request of the playing process is answered "nothing detected".
  ConfMediaAPIRequestRecord request;
  request.type = 3;
  ASSERT_EQ(inst.GetListener()->ProcessMediaAPIRequest(request, Jvt::CStringA("req-1")), 1);
  ASSERT_TRUE(Pump(inst, [&] { return Count("OnMediaAPIRequestHandled(") > 0; }));
  // The process announces its start (the data-protector password step) when it gets there, so
  // that event may land before or after the answer: find the answer rather than take the last.
  std::vector<std::string> answers;
  for (const std::string& l : log_) {
    if (l.rfind("OnMediaAPIRequestHandled(", 0) == 0) answers.push_back(l);
  }
  EXPECT_EQ(answers, std::vector<std::string>{"OnMediaAPIRequestHandled(req-1,nothing detected,0,0)"});
  EXPECT_EQ(inst.SendLeave(L"1"), 1);
  // Pumping goes on while waiting, because the process ends only after its stop message has been
  // acknowledged. A plain wait for the exit would leave that message unhandled.
  ASSERT_TRUE(Pump(inst, [&] { return !guard.running(); }));
  // State 8 comes from the stop message and has to be read first. The IsAlive call after it finds
  // the process gone and moves the state on to 9.
  EXPECT_EQ(inst.GetState(), 8);  // NotifyConfStop
  EXPECT_EQ(inst.IsAlive(), 0);
  EXPECT_EQ(inst.GetState(), 9);
}

// The crash command: the check after the process ended decides by the remembered state.
TEST_F(ManagerOpsTest, CrashedProcessAsksRecoveryOrPreloadFailure) {
  struct Case {
    bool withParams;
    int32_t state;
    int32_t recovery;
    int32_t preloadFailed;
  };
  for (const Case c : {Case{true, 5, 1, 0}, Case{true, 4, 1, 0}, Case{false, 1, 0, 1},
                       Case{true, 6, 0, 0}}) {
    SCOPED_TRACE("state " + std::to_string(c.state));
    MeetProcDriver proc;
    CTQNConfInstance inst(c.withParams ? Params(2) : nullptr, &sink_);
    Bind(inst, proc);
    inst.SetStateForTesting(c.state);
    ASSERT_TRUE(proc.Cmd("crash"));
    // The exit is awaited first, so that CheckState meets an ended process and not one that is
    // still going down.
    ASSERT_TRUE(proc.guard().wait_exit(MeetProcDriver::kHang));
    ConfCheckResult r;
    EXPECT_EQ(inst.CheckState(&r, 25), 0);
    EXPECT_EQ(r.needRecovery, c.recovery);
    EXPECT_EQ(r.preloadFailed, c.preloadFailed);
    EXPECT_EQ(inst.GetState(), 9);
  }
}

// meetproc's own switches: secrets from the --secrets-fd pipe are merged, never on its command
// line; without a module serving its channel it gives up with 3.
TEST_F(ManagerOpsTest, MeetProcMergesSecretsAndGivesUpWithoutChannel) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const std::string block = Jvt::EncodeSecretsBlock({{"qak", "s3cr3t-key"}});
  // The block is written before a reader exists. That works because it is far smaller than the
  // pipe's buffer, so the write does not wait. Closing the write end afterwards lets the reader
  // see the end of the data.
  ASSERT_EQ(::write(fds[1], block.data(), block.size()), static_cast<ssize_t>(block.size()));
  ::close(fds[1]);
  plat::process::spawn_options options;
  // Both pipe ends are close-on-exec, so the read end has to be named here to stay open in the
  // started process under the same number.
  options.inherit_fds.push_back(fds[0]);
  MeetProcDriver proc({"--action=join", "--connect-seconds=1",
                       "--secrets-fd=" + std::to_string(fds[0])},
                      options);
  ::close(fds[0]);
  ASSERT_TRUE(proc.ok()) << proc.Dump();
  EXPECT_EQ(proc.With("hello\t"), std::vector<std::string>{"hello\t" + std::to_string(proc.pid())});
  EXPECT_EQ(proc.With("switch\t"),
            (std::vector<std::string>{"switch\taction\tjoin", "switch\tconnect-seconds\t1",
                                      "switch\tsecrets-fd\t" + std::to_string(fds[0]),
                                      "switch\tqak\ts3cr3t-key"}));
  // Eight characters are the word cmdline and its tab. The rest is the command line in hex, which
  // is why the secret is searched for in hex too. The check for a non-empty text keeps that search
  // from passing on nothing.
  const std::string cmdline = proc.With("cmdline\t").at(0).substr(8);
  EXPECT_NE(cmdline, "");
  EXPECT_EQ(cmdline.find(tqn::test::to_hex(std::string_view("s3cr3t"))),
            std::string::npos);
  EXPECT_EQ(proc.WaitExitCode(), 3) << proc.Dump();
  EXPECT_EQ(proc.Count("connect-failed"), 1u);
}

// Driven: a media request stays unanswered until the test arms the answer for the next one.
TEST_F(ManagerOpsTest, DrivenProcessAnswersTheArmedMediaRequestOnly) {
  MeetProcDriver proc;
  CTQNConfInstance inst(nullptr, &sink_);
  Bind(inst, proc);
  ConfMediaAPIRequestRecord request;
  ASSERT_EQ(inst.GetListener()->ProcessMediaAPIRequest(request, Jvt::CStringA("r1")), 1);
  // The first request must have arrived before the answer is armed, and the arming must be
  // confirmed before the second one is sent. Otherwise the answer could go to r1.
  ASSERT_TRUE(proc.WaitLine("recv\t40101")) << proc.Dump();
  ASSERT_TRUE(proc.Cmd("media\t7\tfound it\t1"));
  ASSERT_TRUE(proc.WaitLine("ok\tmedia"));
  ASSERT_EQ(inst.GetListener()->ProcessMediaAPIRequest(request, Jvt::CStringA("r2")), 1);
  ASSERT_TRUE(Pump(inst, [&] { return Count("OnMediaAPIRequestHandled(") > 0; }));
  ASSERT_TRUE(proc.WaitLine("sent\t10058")) << proc.Dump();
  EXPECT_EQ(proc.Count("sent\t10058"), 1u) << proc.Dump();
  // One more round picks up a second answer that might still be queued, so that the comparison
  // below would show it.
  inst.GetListener()->PumpMessage();
  std::vector<std::string> answers;
  for (const std::string& l : log_) {
    if (l.rfind("OnMediaAPIRequestHandled(", 0) == 0) answers.push_back(l);
  }
  EXPECT_EQ(answers, std::vector<std::string>{"OnMediaAPIRequestHandled(r2,found it,7,1)"});
}

}  // namespace
