// The telephone: the SIP configuration's table, the call history on real messenger database
// files, the PBX pushes, the voicemail downloads' answers, and the SIP helper manager with the
// helper peer (tools/siphelper) that the code under test starts: heartbeats on the fake clock, a
// crash and a silent helper reported once, calls in progress and their history, dialling kept
// until ready, network changes, stopping and the application's end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "kestrinptappmodule/qpns/QpnsMgr.h"
#include "kestrinptappmodule/sync/testing/SyncServiceFixture.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/webservice.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace ns_phone {
namespace {

using orva_data::CallHistoryInfo;
using KV_webservice::PbxConfig;

constexpr int kCallFamily = 23;  // the call-history rows of the record table

std::string U(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.view()); }

PbxConfig Config(uint64_t option, int32_t sipPresent) {
  PbxConfig c;
  c.present = 1;
  c.option = option;
  c.sipPresent = sipPresent;
  return c;
}

class RecordingCallSink final : public ISipCallSink {
 public:
  void OnSipServiceStateChanged(int32_t state) override { Add("service " + std::to_string(state)); }
  void OnSipCallStateChanged(const Jvt::CStringW& id, const Jvt::CStringW& number,
                             int32_t state) override {
    Add("call " + U(id) + " " + U(number) + " " + std::to_string(state));
  }
  void OnVoiceMailChanged() override { Add("voicemail"); }
  void OnVoiceMailDownloaded(const Jvt::CStringW& id, const Jvt::CStringW& path,
                             int32_t result) override {
    Add("downloaded " + U(id) + " " + U(path) + " " + std::to_string(result));
  }
  void OnCallHistoryChanged() override { Add("history"); }
  size_t Count(const std::string& line) const {
    size_t n = 0;
    for (const std::string& l : lines) n += l == line ? 1 : 0;
    return n;
  }
  std::vector<std::string> lines;

 private:
  void Add(const std::string& l) { lines.push_back(l); }
};

// A push manager that keeps what registers.
class KeepingQpns final : public ns_qpns::QpnsMgr {
 public:
  int32_t DoSignOn() override { return 0; }
  int32_t DoSignOff() override { return 0; }
  int32_t GetStatus() override { return 0; }
  int32_t SubTopic(const std::vector<Jvt::CStringW>&, int32_t, Jvt::CStringW*) override { return 0; }
  void RegisterCallBack(uint64_t category, ns_qpns::QpnsCallBack* cb) override { callbacks[category] = cb; }
  std::map<uint64_t, ns_qpns::QpnsCallBack*> callbacks;
};

// The messenger database file of the test (its rows read back with sqlite3), the fake clock,
// and the host library's log lines, which channel threads write too.
class TelephoneTest : public ns_orva_syncer::testing::SyncServiceFixture {
 protected:
  void SetUp() override {
    SyncServiceFixture::SetUp();
    outside::jvt::testing::set_log_capture([this](int, const char* line) {
      std::lock_guard<std::mutex> l(mu_);
      lines_.emplace_back(line);
    });
    history_.BindDatabase(Db());
  }
  int Seen(const std::string& text) {
    std::lock_guard<std::mutex> l(mu_);
    int n = 0;
    for (const std::string& line : lines_) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  int Rows() { return std::stoi(Sql("SELECT count(*) FROM rec WHERE fam=" + std::to_string(kCallFamily)).at(0)); }

  CallHistoryMgrImp history_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// ---- configuration

TEST(SipConfiguration, AvailabilityAndCloudPbxTable) {
  struct Row {
    uint64_t option;
    int32_t sipPresent;
    bool localOff;
    int32_t available;
    int32_t cloud;
  } rows[] = {
      {0, 0, false, 0, 0},
      {SipCallConfiguration::kPlainSipBit, 1, false, 1, 0},   // plain SIP with its account
      {SipCallConfiguration::kPlainSipBit, 0, false, 0, 0},   // the option without an account
      {SipCallConfiguration::kCloudPbxBit, 0, false, 1, 1},   // cloud PBX
      {SipCallConfiguration::kCloudPbxBit, 0, true, 0, 0},    // switched off here
      {SipCallConfiguration::kCloudPbxBit | SipCallConfiguration::kPlainSipBit, 1, true, 1, 0},
      {1u << 1, 1, false, 0, 0},                              // another bit
  };
  for (const Row& r : rows) {
    SipCallConfiguration c;
    c.UpdateFromPbxConfig(Config(r.option, r.sipPresent));
    c.SetCloudPbxSwitchedOff(r.localOff);
    EXPECT_EQ(c.IsSipCallAvailable(), r.available) << r.option << "/" << r.sipPresent << "/" << r.localOff;
    EXPECT_EQ(c.IsCloudPbxEnabled(), r.cloud) << r.option << "/" << r.sipPresent << "/" << r.localOff;
  }
  // A configuration the account does not have counts as none.
  SipCallConfiguration c;
  PbxConfig absent = Config(SipCallConfiguration::kCloudPbxBit, 1);
  absent.present = 0;
  c.UpdateFromPbxConfig(absent);
  EXPECT_EQ(c.IsSipCallAvailable(), 0);
  // A source is read at every query.
  PbxConfig live = Config(0, 0);
  c.SetPbxConfigSource([&live] { return &live; });
  EXPECT_EQ(c.IsCloudPbxEnabled(), 0);
  live.option = SipCallConfiguration::kCloudPbxBit;
  EXPECT_EQ(c.IsCloudPbxEnabled(), 1);
  c.SetPbxConfigSource([] { return static_cast<const PbxConfig*>(nullptr); });
  EXPECT_EQ(c.IsSipCallAvailable(), 0);
}

// ---- call history

TEST_F(TelephoneTest, CallHistoryAddsDeletesAndCountsMissedCalls) {
  CallHistoryInfo a;
  a.texts[0] = L"c1";
  a.texts[1] = L"+15550100";
  a.value1 = kSipCallIncoming;
  EXPECT_EQ(history_.AddCallHistory(a), 1);
  CallHistoryInfo b = a;
  b.texts[0] = L"c2";
  EXPECT_EQ(history_.AddCallHistory(b), 1);
  EXPECT_EQ(Rows(), 2);
  ASSERT_EQ(history_.GetCallHistory().size(), 2u);
  EXPECT_EQ(history_.DeleteCallHistory(L"c1"), 1);
  EXPECT_EQ(history_.DeleteCallHistory(L"c1"), 0);      // gone
  EXPECT_EQ(history_.DeleteCallHistory(L"nobody"), 0);
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(U(history_.GetCallHistory().at(0).texts[0]), "c2");
  CallHistoryInfo noId;
  EXPECT_EQ(history_.AddCallHistory(noId), 0);

  EXPECT_EQ(history_.GetMissedCallCount(), 0);
  history_.AddMissedCall();
  history_.AddMissedCall();
  EXPECT_EQ(history_.GetMissedCallCount(), 2);
  Jvt::CStringW stored;
  ASSERT_NE(Db()->GetSettingValue(L"call_history_misssed_call_count", &stored), 0);
  EXPECT_EQ(U(stored), "2");
  history_.ClearMissedCallCount();
  EXPECT_EQ(history_.GetMissedCallCount(), 0);

  CallHistoryMgrImp unbound;
  EXPECT_TRUE(unbound.GetCallHistory().empty());
  EXPECT_EQ(unbound.AddMissedCall(), 0);
}

// ---- PBX pushes

TEST_F(TelephoneTest, CategoryOnePushesActAndOtherCategoriesDoNot) {
  KeepingQpns qpns;  // outlives the service, as the application's does
  CSipCallServiceMgr service;
  RecordingCallSink sink;
  service.SetCallSink(&sink);
  service.SetCallHistoryMgr(&history_);
  service.SetPushMgr(&qpns);
  ASSERT_EQ(qpns.callbacks[1], service.GetPushListener());
  PbxConfig account = Config(0, 0);
  service.GetConfiguration()->SetPbxConfigSource([&account] { return &account; });
  ns_qpns::QpnsCallBack* push = qpns.callbacks[1];

  const Jvt::CStringW log =
      LR"({"event":"call_log","added":[{"callId":"p1","number":"+15550101","direction":2,"result":2,"start":1700000000,"talk":0,"duration":12},{"number":"no id"}],"deleted":[]})";
  const Jvt::CStringW profile = LR"({"event":"pbx_profile"})";
  const Jvt::CStringW voice = LR"({"event":"voice_mail"})";
  // Another category: nothing at all.
  for (const Jvt::CStringW& text : {log, profile, voice}) push->OnPushData(2, text);
  EXPECT_TRUE(sink.lines.empty());
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(Seen("configuration read again"), 0);

  push->OnPushData(1, log);
  EXPECT_EQ(Rows(), 1);
  ASSERT_EQ(history_.GetCallHistory().size(), 1u);
  const CallHistoryInfo got = history_.GetCallHistory()[0];
  EXPECT_EQ(U(got.texts[1]), "+15550101");
  EXPECT_EQ(got.value1, 2);
  EXPECT_EQ(got.value5, 12);
  EXPECT_EQ(got.value6, 1700000000);
  push->OnPushData(1, LR"({"event":"call_log","deleted":["p1"]})");
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(sink.Count("history"), 2u);

  account.option = SipCallConfiguration::kCloudPbxBit;
  push->OnPushData(1, profile);
  EXPECT_EQ(Seen("configuration read again, available:1"), 1);
  push->OnPushData(1, voice);
  EXPECT_EQ(sink.Count("voicemail"), 1u);

  // Unreadable, too deep, unknown: nothing.
  const size_t before = sink.lines.size();
  push->OnPushData(1, L"{\"event\":");
  push->OnPushData(1, LR"({"event":"voice_mail","x":[[[[[[[[[[1]]]]]]]]]]})");
  push->OnPushData(1, LR"({"event":"something else"})");
  EXPECT_EQ(sink.lines.size(), before);
}

// ---- voicemail downloads

TEST_F(TelephoneTest, VoiceMailDownloadTakesOnlyItsOwnAnswer) {
  Jvt::MessageLoop loop;
  outside::websvc::WebService ws;
  AudioFileDownloadCenter center;
  RecordingCallSink sink;
  center.SetSink(&sink);
  const std::string folder = tqn::test::tmp_path("vm_user") + "/";
  center.SetDataFolder(Jvt::UTF8ToWide(folder));
  EXPECT_EQ(center.DownloadVoiceMail(L"vm1", L"http://127.0.0.1:1/vm1"), 0);  // no module yet
  center.SetWebService(&ws);
  // Ids that would leave the folder, and addresses other than the web's, are refused.
  for (const wchar_t* id : {L"../x", L"a/b", L"..", L"", L"vm 1"}) {
    EXPECT_EQ(center.DownloadVoiceMail(id, L"http://127.0.0.1:1/vm"), 0) << U(id);
  }
  EXPECT_EQ(center.DownloadVoiceMail(L"vm1", L"file:///etc/passwd"), 0);
  ASSERT_EQ(center.DownloadVoiceMail(L"vm1", L"http://127.0.0.1:1/vm1"), 1);
  ASSERT_EQ(center.PendingCount(), 1u);
  struct stat st {};
  EXPECT_EQ(::stat((folder + "voicemail").c_str(), &st), 0);

  center.OnDownloadFileByUrl(L"another-request", L"/elsewhere", 0);
  EXPECT_TRUE(sink.lines.empty());
  EXPECT_EQ(center.PendingCount(), 1u);
  EXPECT_TRUE(center.GetVoiceMailPath(L"vm1").IsEmpty());
  // The module's own request id comes from its call log.
  std::string args;
  for (const auto& c : ws.script().Calls())
    if (c.op == "DownloadFile") args = c.args;
  EXPECT_NE(args.find(folder + "voicemail/vm1.audio"), std::string::npos) << args;
}

// ---- the helper process

class HelperTest : public TelephoneTest {
 protected:
  void SetUp() override {
    TelephoneTest::SetUp();
    fifo_ = tqn::test::tmp_path("siphelper_control_" + std::string(
        ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    ::unlink(fifo_.c_str());
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    control_ = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(control_, 0);
    ::setenv("SIPHELPER_CONTROL", fifo_.c_str(), 1);
    SetProgram(SIPHELPER_PROGRAM);
  }
  void TearDown() override {
    guard_.reset();
    if (control_ >= 0) ::close(control_);
    ::unsetenv("SIPHELPER_CONTROL");
    ::unlink(fifo_.c_str());
    SetProgram("");
    TelephoneTest::TearDown();
  }
  static void SetProgram(const std::string& path) {
    Jvt::IAppContext* context = Jvt::GetAppContext();
    ASSERT_NE(context, nullptr);
    if (path.empty()) {
      context->RemoveKey(L"sip.helper.program", L"OrvaTelephone");
    } else {
      ASSERT_TRUE(context->WriteString(L"sip.helper.program", Jvt::UTF8ToWide(path), L"OrvaTelephone"));
    }
  }
  // A manager whose SIP calling is available, the helper started and connected.
  void Start() {
    mgr_ = std::make_unique<OrvaAssistantAppMgr>();
    service_ = mgr_->GetSipCallServiceMgr();
    service_->SetCallHistoryMgr(&history_);
    service_->GetConfiguration()->UpdateFromPbxConfig(Config(SipCallConfiguration::kCloudPbxBit, 0));
    service_->SetCallSink(&sink_);
    mgr_->PeriodicStep();
    ASSERT_NE(mgr_->GetHelperProcessId(), 0u);
    guard_ = std::make_unique<tqn::test::child_guard>(static_cast<pid_t>(mgr_->GetHelperProcessId()));
    ASSERT_TRUE(Pump([&] { return Seen("[CSipCallServiceMgr::OnHelperConnected]") == 1; }));
  }
  // The test holds the FIFO open too, so a command written before the helper opened its end
  // waits in the pipe, and a write never blocks.
  bool Cmd(const std::string& line) {
    const std::string l = line + "\n";
    return ::write(control_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
  }
  // Runs the periodic step (real time passing, the fake clock standing) until cond holds.
  bool Pump(const std::function<bool()>& cond) {
    return tqn::test::wait_until([&] {
      mgr_->PeriodicStep();
      return cond();
    }, 60);
  }

  // Moves the fake clock by whole heartbeats, each answered, so the helper stays alive.
  bool Advance(int seconds) {
    for (int s = 0; s < seconds; s += OrvaAssistantAppMgr::kHeartbeatSeconds) {
      const uint64_t answered = mgr_->GetAnsweredHeartbeats();
      clock_.advance_ms(OrvaAssistantAppMgr::kHeartbeatSeconds * 1000);
      if (!Pump([&] { return mgr_->GetAnsweredHeartbeats() > answered; })) return false;
    }
    return true;
  }

  std::string fifo_;
  int control_ = -1;
  RecordingCallSink sink_;
  std::unique_ptr<OrvaAssistantAppMgr> mgr_;
  CSipCallServiceMgr* service_ = nullptr;
  std::unique_ptr<tqn::test::child_guard> guard_;
};

TEST_F(HelperTest, NoSettingOrNoSipCallingStartsNoProcess) {
  SetProgram("");
  {
    OrvaAssistantAppMgr mgr;
    mgr.GetSipCallServiceMgr()->GetConfiguration()->UpdateFromPbxConfig(Config(SipCallConfiguration::kCloudPbxBit, 0));
    for (int i = 0; i < 3; ++i) mgr.PeriodicStep();
    EXPECT_EQ(mgr.GetHelperProcessId(), 0u);
    EXPECT_EQ(mgr.GetSipCallServiceMgr()->IsPhoneCallInProgress(0), 0);
  }
  SetProgram(SIPHELPER_PROGRAM);
  OrvaAssistantAppMgr mgr;
  EXPECT_EQ(U(mgr.GetHelperProgram()), SIPHELPER_PROGRAM);
  for (int i = 0; i < 3; ++i) mgr.PeriodicStep();  // SIP calling unavailable
  EXPECT_EQ(mgr.GetHelperProcessId(), 0u);
  // A program that is not a full path is never run.
  SetProgram("siphelper");
  OrvaAssistantAppMgr relative;
  relative.GetSipCallServiceMgr()->GetConfiguration()->UpdateFromPbxConfig(Config(SipCallConfiguration::kCloudPbxBit, 0));
  relative.PeriodicStep();
  EXPECT_EQ(relative.GetHelperProcessId(), 0u);
}

TEST_F(HelperTest, HeartbeatsOnTheFakeClockAndAKilledHelperIsReportedOnce) {
  Start();
  for (int beat = 1; beat <= 3; ++beat) {
    clock_.advance_ms(OrvaAssistantAppMgr::kHeartbeatSeconds * 1000);
    ASSERT_TRUE(Pump([&] { return mgr_->GetAnsweredHeartbeats() == static_cast<uint64_t>(beat); }))
        << beat;
  }
  ASSERT_EQ(::kill(guard_->pid(), SIGKILL), 0);
  ASSERT_TRUE(Pump([&] { return sink_.Count("service 0") == 1; }));
  for (int i = 0; i < 5; ++i) mgr_->PeriodicStep();
  clock_.advance_ms(60'000);
  mgr_->PeriodicStep();
  EXPECT_EQ(sink_.Count("service 0"), 1u);
  EXPECT_EQ(mgr_->GetHelperProcessId(), 0u);  // reaped, not started again
  EXPECT_FALSE(guard_->running());
}

TEST_F(HelperTest, ASilentHelperIsStoppedAndReportedOnce) {
  Start();
  ASSERT_TRUE(Cmd("silent"));
  // Heartbeat after heartbeat until the helper, once it took the command, lets the silence run
  // out (an answer already on its way only puts that off).
  ASSERT_TRUE(tqn::test::wait_until([&] {
    clock_.advance_ms(OrvaAssistantAppMgr::kHeartbeatSeconds * 1000);
    mgr_->PeriodicStep();
    return sink_.Count("service 0") > 0;
  }, 60));
  mgr_->PeriodicStep();
  EXPECT_EQ(sink_.Count("service 0"), 1u);
  EXPECT_EQ(Seen("helper stopped: the helper stopped answering"), 1);
  EXPECT_TRUE(guard_->wait_exit(30));
}

TEST_F(HelperTest, CallsInProgressEndInTheHistoryAndAnUnansweredOneIsMissed) {
  Start();
  // Dialled before the helper is ready: kept, then dialled once.
  service_->HandleUrlActionForPBX(L"+15550102", 1);
  EXPECT_EQ(Seen("[CSipCallServiceMgr::HandleUrlActionForPBX] phone number : +15550102 , action : 1"), 1);
  ASSERT_TRUE(Cmd("ready"));
  ASSERT_TRUE(Pump([&] { return service_->IsPhoneCallInProgress(0) == 1; }));
  EXPECT_EQ(sink_.Count("service 1"), 1u);
  EXPECT_EQ(sink_.Count("call dial-1 +15550102 1"), 1u);
  ASSERT_TRUE(Cmd("call dial-1 +15550102 1 2"));
  ASSERT_TRUE(Pump([&] { return sink_.Count("call dial-1 +15550102 2") == 1; }));
  ASSERT_TRUE(Advance(30));
  ASSERT_TRUE(Cmd("call dial-1 +15550102 1 3"));
  ASSERT_TRUE(Pump([&] { return service_->IsPhoneCallInProgress(0) == 0; }));
  ASSERT_EQ(Rows(), 1);
  const CallHistoryInfo out = history_.GetCallHistory().at(0);
  EXPECT_EQ(U(out.texts[0]), "dial-1");
  EXPECT_EQ(out.value1, kSipCallOutgoing);
  EXPECT_EQ(out.value2, 1);   // answered
  EXPECT_EQ(out.value3, 30);  // talk seconds
  EXPECT_EQ(history_.GetMissedCallCount(), 0);
  EXPECT_EQ(service_->IsPhoneCallInProgress(0), 0);

  // An incoming call nobody answers.
  ASSERT_TRUE(Cmd("call in-1 +15550103 2 1"));
  ASSERT_TRUE(Pump([&] { return service_->IsPhoneCallInProgress(0) == 1; }));
  ASSERT_TRUE(Advance(10));
  ASSERT_TRUE(Cmd("call in-1 +15550103 2 3"));
  ASSERT_TRUE(Pump([&] { return service_->IsPhoneCallInProgress(0) == 0; }));
  EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE fam=" + std::to_string(kCallFamily)),
            std::vector<std::string>{"2"});
  EXPECT_EQ(history_.GetMissedCallCount(), 1);
  EXPECT_EQ(sink_.Count("history"), 2u);
  const CallHistoryInfo missed = history_.GetCallHistory().at(1);
  EXPECT_EQ(U(missed.texts[1]), "+15550103");
  EXPECT_EQ(missed.value1, kSipCallIncoming);
  EXPECT_EQ(missed.value2, 2);
  EXPECT_EQ(missed.value3, 0);
  EXPECT_EQ(missed.value4, 1);
  EXPECT_EQ(missed.value5, 10);
  // An end of a call never heard of, and a malformed state, change nothing.
  ASSERT_TRUE(Cmd("call ghost 1 2 3"));
  ASSERT_TRUE(Cmd("call bad 1 9 1"));
  ASSERT_TRUE(Pump([&] { return Seen("refused state:1 direction:9") == 1; }));
  EXPECT_EQ(Rows(), 2);
}

TEST_F(HelperTest, NetworkChangesReachTheHelperAndAnotherDeviceStopsIt) {
  Start();
  service_->OnNetWorkStateChanged(L"10.0.0.7", 2);
  ASSERT_TRUE(Pump([&] { return Seen("took the network change, state:2") == 1; }));
  service_->OnOtherSameTypeDeviceLogin();
  EXPECT_TRUE(guard_->wait_exit(30));
  ASSERT_TRUE(Pump([&] { return mgr_->GetHelperProcessId() == 0; }));
  EXPECT_EQ(sink_.Count("service 0"), 1u);
  // Stopped here: a dial is no longer kept.
  service_->HandleUrlActionForPBX(L"+15550104", 2);
  for (int i = 0; i < 3; ++i) mgr_->PeriodicStep();
  EXPECT_EQ(mgr_->GetHelperProcessId(), 0u);
}

TEST_F(HelperTest, TheApplicationsEndEndsTheHelper) {
  Start();
  mgr_->OnAppWillTerm();
  EXPECT_EQ(mgr_->GetHelperProcessId(), 0u);
  EXPECT_FALSE(guard_->running());
  EXPECT_EQ(sink_.Count("service 0"), 1u);
  mgr_->PeriodicStep();  // nothing starts again
  EXPECT_EQ(mgr_->GetHelperProcessId(), 0u);
}

}  // namespace
}  // namespace ns_phone
