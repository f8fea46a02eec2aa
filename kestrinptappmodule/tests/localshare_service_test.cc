// The local-share service against recording doubles of the application object and the
// scripted sharing-proxy library (libtarvix.so beside this program), on the fake clock:
// present to room, the room-address answer and the direct connection, the proxy's callbacks
// and fail-over, the connection guard, the URL-action direct share and the service's limits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/localshare/ASProxyWrapper.h"
#include "kestrinptappmodule/localshare/LocalShareManagers.h"
#include "kestrinptappmodule/localshare/LocalShareService.h"
#include "kestrinptappmodule/tests/fake_tarvix.h"
#include "kestrinptappmodule/tests/localshare_test_support.h"
#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"

namespace localshare_test {
namespace {

using localshare_service::CLocalShareService;
using localshare_service::DirectShareEncryption;
using localshare_service::PresentToRoomAction;
using fake_tarvix::Step;

fake_tarvix::Control& LocalshareServiceFake() { return fake_tarvix::Get(); }

// Runs one service against doubles that all write into the single list calls_, so a test can check
// what was called across application, runner, media and sink. The proxy library's side is read
// from the fake's own counters instead.
class LocalShareServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LocalshareServiceFake().Reset();
    media_.InitWith(&worker_);
    // Action 1 needs this pointer: with it null, the request is refused.
    helper_.media = &media_;
    service_ = std::make_unique<CLocalShareService>(&helper_, &runner_);
    service_->SetSink(&sink_);
  }
  // Ends the service while the doubles and the sink it was given are still alive.
  void TearDown() override { service_.reset(); }

  // The defaults suit most actions, but action 5 refuses an empty code and action 6 refuses the
  // number 0. Option 1 shows up later as connection mode 1 and as the last field of a join.
  int32_t Present(int32_t action, const std::string& code = "", uint64_t number = 0,
                  int32_t option = 1) {
    PresentToRoomAction a;
    a.action = action;
    a.pairingCode = W(code);
    a.meetingNumber = number;
    a.optionFlag = option;
    return service_->PresentToRoom(a);
  }
  int32_t Status() { return service_->GetPresentToRoomStatus(); }
  // Action 2 then 5 with the code: the room-address query is out.
  void TypeCode(const std::string& code = "1234", int32_t option = 1) {
    ASSERT_EQ(Present(2, "", 0, option), 1);
    ASSERT_EQ(Present(5, code), 1);
    ASSERT_EQ(Status(), 10);
  }
  void Answer(int32_t result, const std::string& address, const std::string& account = "acct-1",
              DirectShareEncryption enc = {}) {
    // Uses the id of the latest query, so the answer is accepted. Tests that need a stale answer
    // call OnQueryRoomAddr themselves.
    service_->OnQueryRoomAddr(runner_.lastId, result, W(address), W(account), W("Board"), enc);
  }
  // A typed code answered with a reachable room of the same account: status 15.
  void Connect(const std::string& address = "https://10.0.0.5:9999/x") {
    TypeCode();
    Answer(0, address);
    ASSERT_EQ(Status(), 15);
  }
  void Script(std::initializer_list<Step> steps) {
    for (const Step& s : steps) LocalshareServiceFake().steps.push_back(s);
    // The tick makes the fake play the queued steps, so callbacks have arrived and the status has
    // moved by the time Script returns. Several steps are played in order within one tick.
    service_->OnIdleTick();
  }
  static Step Stopped(uint32_t reason, int32_t param = 0) {
    Step s;
    s.kind = Step::kStopped;
    s.value = reason;
    s.parameter = param;
    return s;
  }
  static Step Kind(Step::Kind k, int32_t state = 0) {
    Step s;
    s.kind = k;
    s.state = state;
    return s;
  }

  // Declared first, so fake time is in place before the service exists; the guard tests move it by
  // hand.
  plat::clock::fake_clock clock_;
  Calls calls_;
  HelperDouble helper_{&calls_};
  RunnerProviderDouble runner_{&calls_};
  MediaWorkerDouble worker_{&calls_};
  SinkDouble sink_{&calls_};
  pt_media::ZAVMediaAPI media_;
  std::unique_ptr<CLocalShareService> service_;
};

TEST(LocalShareParseAddress, Table) {
  struct Case {
    const wchar_t* address;
    int32_t result;
    const char* host;
    uint16_t port;
  } cases[] = {
      {L"https://10.0.0.5:9999/x", 0, "10.0.0.5", 9999},
      {L"10.0.0.7:1", 0, "10.0.0.7", 1},
      {L"room.local:65535", 0, "room.local", 65535},
      {L"", 2, "", 0},
      {L"https://10.0.0.5/x:80", 2, "", 0},
      {L"https://10.0.0.5", 2, "", 0},
      {L"10.0.0.5:0", 2, "", 0},
      {L"10.0.0.5:70000", 2, "", 0},
      {L"10.0.0.5:abc", 2, "", 0},
      {L"10.0.0.5:80x", 2, "", 0},
      {L"10.0.0.5:-80", 2, "", 0},
      {L"10.0.0.5:", 2, "", 0},
      {L"https://:8080/", 2, "", 0},
      {L"10.0.0.5:99999999999999999999", 2, "", 0},
  };
  for (const Case& c : cases) {
    Jvt::CStringA host;
    uint16_t port = 0;
    EXPECT_EQ(CLocalShareService::ParseAddress(c.address, &host, &port), c.result)
        << U8(c.address);
    // Host and port are compared on success only; the empty values in the refused rows are
    // placeholders and promise nothing about the outputs after a failure.
    if (c.result == 0) {
      EXPECT_EQ(std::string(host.view()), c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

TEST_F(LocalShareServiceTest, GoodAnswerConnectsToPort8888WithModeAndKeysOnlyWithEncryption) {
  struct Case {
    int32_t option;
    int32_t encrypted;
    // The mode follows the option alone: option 1 gives 1 and option 0 gives 2, with or without
    // encryption.
    int32_t mode;
  } cases[] = {{1, 1, 1}, {0, 1, 2}, {1, 0, 1}};
  for (const Case& c : cases) {
    // Clears the fake's connections so that each row expects exactly one. The service is not
    // reset, so the second and third rows also show that a new code may be typed while connected.
    LocalshareServiceFake().Reset();
    tqn::test::log_capture cap;
    TypeCode("1234", c.option);
    DirectShareEncryption enc;
    enc.enabled = c.encrypted;
    // Key and IV are filled in for each row, so the row with encryption off proves that the
    // enabled flag decides, not whether a key is present.
    enc.aesKey = "KEY-0123456789abcdef";
    enc.aesIV = "IV-fedcba98";
    Answer(0, "https://10.0.0.5:9999/x", "acct-1", enc);
    EXPECT_EQ(Status(), 15);
    ASSERT_EQ(LocalshareServiceFake().connects.size(), 1u);
    const fake_tarvix::Connect& k = LocalshareServiceFake().connects[0];
    EXPECT_EQ(k.host, "10.0.0.5");
    // The port in the room's answer, 9999 here, must parse but is not the one connected to.
    EXPECT_EQ(k.port, 8888);
    EXPECT_EQ(k.mode, c.mode);
    EXPECT_EQ(k.hasKey, c.encrypted != 0);
    EXPECT_EQ(k.hasIV, c.encrypted != 0);
    if (c.encrypted != 0) {
      EXPECT_EQ(k.key, "KEY-0123456789abcdef");
      // Lengths count the characters without a terminator: 4 + 16 = 20 for the key and 3 + 8 = 11
      // for the IV.
      EXPECT_EQ(k.keyLength, 20);
      EXPECT_EQ(k.iv, "IV-fedcba98");
      EXPECT_EQ(k.ivLength, 11);
    }
    // Key material must not turn up in the log, even when the connection succeeds.
    EXPECT_EQ(tqn::test::memory_log().find("KEY-0123456789abcdef"), std::string::npos);
    EXPECT_EQ(tqn::test::memory_log().find("IV-fedcba98"), std::string::npos);
  }
  // Each round reports 5 for action 2, 10 for the typed code and 15 for the connection. The list
  // is not cleared between rows, hence three rounds.
  EXPECT_EQ(helper_.statuses, (std::vector<int32_t>{5, 10, 15, 5, 10, 15, 5, 10, 15}));
}

TEST_F(LocalShareServiceTest, HostOf16ConnectsWholeAnd17StaysUnconnectedUntilTheGuard) {
  // The letters a to p make 16 characters, the longest host that is passed on; adding q below
  // makes 17.
  Connect("https://abcdefghijklmnop:1/");
  ASSERT_EQ(LocalshareServiceFake().connects.size(), 1u);
  EXPECT_EQ(LocalshareServiceFake().connects[0].host, "abcdefghijklmnop");

  LocalshareServiceFake().Reset();
  calls_.list.clear();
  TypeCode("5678");
  Answer(0, "https://abcdefghijklmnopq:1/");
  // The status moves to 15 although no connect was made, so only the guard can end this request.
  EXPECT_EQ(Status(), 15);
  EXPECT_TRUE(LocalshareServiceFake().connects.empty());
  // The guard needs more than 15 seconds: nothing happens at 15000 ms, and the next 1000 ms bring
  // it to 16 and over the limit.
  clock_.advance_ms(15000);
  service_->OnIdleTick();
  EXPECT_EQ(Status(), 15);
  clock_.advance_ms(1000);
  service_->OnIdleTick();
  // Same account: the fail-over joins the room's meeting with the code.
  EXPECT_EQ(Status(), 20);
  // The fields are the code, the code before a refresh, the room secret and the option flag. Only
  // the first and last are set on this path.
  EXPECT_EQ(calls_.With("JoinCode"), (std::vector<std::string>{"JoinCode 5678|||1"}));
  EXPECT_EQ(calls_.With("DP DP_OnError"), (std::vector<std::string>{"DP DP_OnError|Fail|10|5"}));
  EXPECT_EQ(calls_.With("OnPresentResult"), (std::vector<std::string>{"OnPresentResult 10,0"}));
}

TEST_F(LocalShareServiceTest, AnswerForAnotherRequestIsRecordedAndChangesNothing) {
  TypeCode();
  // The id does not match the query that is out. Result and address are good on purpose, so a
  // missing id check would show up as a connection.
  service_->OnQueryRoomAddr(L"web-old", 0, L"10.0.0.5:1", L"acct-1", L"Board", {});
  EXPECT_EQ(Status(), 10);
  EXPECT_TRUE(LocalshareServiceFake().connects.empty());
  EXPECT_EQ(calls_.Count("DP DP_OnQueryRoomAddr|Fail|RequestNotMatch|"), 1u);
}

TEST_F(LocalShareServiceTest, GuardFailsOverAt16SecondsNotAt15AndNotAfterSharingStarted) {
  Connect();
  clock_.advance_ms(15000);
  service_->OnIdleTick();
  EXPECT_EQ(Status(), 15);
  EXPECT_EQ(LocalshareServiceFake().stops, 0);
  clock_.advance_ms(1000);
  service_->OnIdleTick();
  EXPECT_EQ(LocalshareServiceFake().stops, 1);
  // Failing over does more than stop the share: the proxy is destroyed as well before the meeting
  // takes over.
  EXPECT_EQ(LocalshareServiceFake().destroys, 1);
  EXPECT_EQ(Status(), 20);

  LocalshareServiceFake().Reset();
  // Starts again from status 20; a newly typed code replaces the request that was joining.
  Connect();
  Script({Kind(Step::kSharingStart)});
  EXPECT_EQ(Status(), 16);
  EXPECT_EQ(calls_.list.back(), "MeetingState 2");
  // Far beyond the limit, yet nothing may happen: the guard watches the connection phase, status
  // 15, and sharing has moved the request to 16.
  clock_.advance_ms(60000);
  service_->OnIdleTick();
  EXPECT_EQ(Status(), 16);
  EXPECT_EQ(LocalshareServiceFake().stops, 0);
}

TEST_F(LocalShareServiceTest, WrongCodeAsksForItAgain) {
  // Both results mean the same to the service: ask for the code again, tell the sink with result
  // 2, and do not join.
  for (int32_t result : {300, 3001}) {
    calls_.list.clear();
    TypeCode();
    Answer(result, "");
    EXPECT_EQ(Status(), 25) << result;
    EXPECT_EQ(calls_.With("OnPresentResult"), (std::vector<std::string>{"OnPresentResult 2,0"}));
    EXPECT_EQ(calls_.Count("JoinCode"), 0u);
  }
  TypeCode();
  // Other failures end in 23, and so does a success without an address. An address that is present
  // but cannot be parsed asks for the code instead, status 25.
  Answer(500, "");
  EXPECT_EQ(Status(), 23);
  TypeCode();
  Answer(0, "");
  EXPECT_EQ(Status(), 23);
  TypeCode();
  Answer(0, "nocolon");
  EXPECT_EQ(Status(), 25);
  EXPECT_EQ(calls_.Count("DP DP_ParseRoomAddress|Fail|nocolon|2"), 1u);
}

TEST_F(LocalShareServiceTest, FailedConnectionJoinsForSameAccountAndAsksForCodeForAnother) {
  // The proxy is created but refuses to start, so it must still be destroyed, which the destroys
  // check below covers.
  LocalshareServiceFake().startAnswer = false;
  TypeCode();
  Answer(0, "10.0.0.5:1");
  EXPECT_EQ(Status(), 20);
  EXPECT_EQ(calls_.With("OnPresentResult"), (std::vector<std::string>{"OnPresentResult 3,0"}));
  // Two records are expected for the one failure: the first gives the cause, the second the
  // address tried and error type 3, the same type the sink gets.
  EXPECT_EQ(calls_.Count("DP DP_ConnectLocalProjector|Fail|StartShareFailed|"), 1u);
  EXPECT_EQ(calls_.Count("DP DP_ConnectLocalProjector|Fail|10.0.0.5:1|3"), 1u);
  EXPECT_EQ(LocalshareServiceFake().destroys, 1);

  calls_.list.clear();
  TypeCode();
  // A room of another account is not joined with the typed code after a failed start, so the user
  // is asked for a code.
  Answer(0, "10.0.0.5:1", "acct-other");
  EXPECT_EQ(Status(), 25);
  EXPECT_EQ(calls_.Count("JoinCode"), 0u);

  // A join that cannot be launched cancels.
  helper_.joinAnswer = 0;
  TypeCode();
  Answer(0, "10.0.0.5:1");
  // After a cancel Status() reads 0, while the last status reported to the helper is 50. Tests
  // that expect a cancel therefore look at helper_.statuses.
  EXPECT_EQ(Status(), 0);
  EXPECT_EQ(helper_.statuses.back(), 50);
}

TEST_F(LocalShareServiceTest, CodeWithoutRequestWarnsAndStillQueries) {
  tqn::test::log_capture cap;
  // Sends action 5 without the action 2 that normally opens the request. The service warns but
  // still takes the code to the query.
  EXPECT_EQ(Present(5, "4321"), 1);
  EXPECT_EQ(cap.count("WARNING", "Fail to get current request, maybe the account disabled"), 1u);
  EXPECT_EQ(calls_.With("QueryRoom"), (std::vector<std::string>{"QueryRoom 4321"}));
  EXPECT_EQ(Status(), 10);

  EXPECT_EQ(Present(5, ""), 0);
  // The runner now refuses to send the query, so the call returns 0 and the request is cancelled
  // with 50 instead of waiting for an answer that cannot come.
  runner_.answer = 0;
  EXPECT_EQ(Present(5, "999"), 0);
  EXPECT_EQ(helper_.statuses.back(), 50);
  EXPECT_EQ(calls_.Count("DP DP_QueryRoomAddr|Fail|FailToEmitRequest|"), 1u);
}

TEST_F(LocalShareServiceTest, MeetingNumberIsVerifiedThenJoined) {
  struct Case {
    int32_t result;
    int32_t status;
    // Result 3004 joins just like 0. Results 300 and 3001 mean another number is needed, status
    // 26, and other failures give 23.
    bool joins;
  } cases[] = {{0, 20, true}, {3004, 20, true}, {300, 26, false}, {3001, 26, false},
               {500, 23, false}};
  for (const Case& c : cases) {
    calls_.list.clear();
    EXPECT_EQ(Present(6, "", 987654321), 1);
    // The status is already 20 while the number is being verified, so in the joining rows only the
    // JoinNumber record proves that the join took place.
    EXPECT_EQ(Status(), 20);
    // Kept as a copy, so the id stays usable while the service works on the answers.
    const Jvt::CStringW id = service_->CurrentRequest()->webRequestId;
    // A foreign id returns 0 and must leave the request open, otherwise the real answer on the
    // next line would no longer be accepted.
    EXPECT_EQ(service_->OnVerifyMeetingInfo(L"other", c.result), 0);
    EXPECT_EQ(service_->OnVerifyMeetingInfo(id, c.result), 1);
    EXPECT_EQ(Status(), c.status) << c.result;
    EXPECT_EQ(calls_.Count("JoinNumber 987654321|1"), c.joins ? 1u : 0u);
    // Ends the request of this row, joined or not, so the next one starts without it.
    Present(10);
  }
  EXPECT_EQ(Present(6, "", 0), 0);
  helper_.verifyAnswer = 0;
  EXPECT_EQ(Present(6, "", 5), 0);
  EXPECT_EQ(calls_.Count("DP DP_VerifyMeetingNumber|Fail|FailToEmitWebRequest|"), 1u);
}

TEST_F(LocalShareServiceTest, StopEndsTheDirectShareOrLeavesTheMeeting) {
  // With nothing to stop, action 10 returns 0.
  EXPECT_EQ(Present(10), 0);
  Connect();
  EXPECT_EQ(Present(10), 1);
  EXPECT_EQ(LocalshareServiceFake().stops, 1);
  // A direct share has no meeting behind it, so stopping it goes to the proxy only.
  EXPECT_EQ(calls_.Count("LeaveMeeting"), 0u);
  EXPECT_EQ(Status(), 0);
  EXPECT_EQ(helper_.statuses.back(), 50);

  Present(6, "", 42);
  EXPECT_EQ(Present(10), 1);
  EXPECT_EQ(calls_.Count("LeaveMeeting"), 1u);
  // Still 1 from the first half, as the fake was not reset: leaving a meeting does not touch the
  // proxy.
  EXPECT_EQ(LocalshareServiceFake().stops, 1);
}

TEST_F(LocalShareServiceTest, CallStatusMovesTheJoinOn) {
  Present(6, "", 42);
  service_->OnVerifyMeetingInfo(service_->CurrentRequest()->webRequestId, 0);
  ASSERT_EQ(Status(), 20);
  // Call status 1 changes nothing, 2 moves the request from 20 to 21, and 0 ends it with 50.
  service_->OnCallStatusChange(1);
  EXPECT_EQ(Status(), 20);
  service_->OnCallStatusChange(2);
  EXPECT_EQ(Status(), 21);
  service_->OnCallStatusChange(0);
  EXPECT_EQ(Status(), 50);
  // The record holds the new call status and then the request's status before the move, so 2
  // arriving at 20 is written as "2|20".
  EXPECT_EQ(calls_.Count("DP DP_CallStatusChange|Info|2|20"), 1u);
}

TEST_F(LocalShareServiceTest, AuthenticationIsAnsweredWithTheCode) {
  Connect();
  Script({Kind(Step::kState, 3), Kind(Step::kAuthenticate)});
  // The service answers the proxy's request by itself with the code typed in Connect.
  EXPECT_EQ(LocalshareServiceFake().authenticates, (std::vector<std::string>{"1234"}));
  EXPECT_EQ(calls_.Count("OnProxyStateChanged 3"), 1u);
  // The second number is 1 on success; the failure results in the other tests carry 0 there.
  EXPECT_EQ(calls_.Count("OnPresentResult 0,1"), 1u);
  EXPECT_EQ(calls_.Count("DP DP_OnAuthenticate|Success||"), 1u);
  // A state outside the known range reaches the sink as 100 and not as the raw 42.
  Script({Kind(Step::kState, 42)});
  EXPECT_EQ(calls_.Count("OnProxyStateChanged 100"), 1u);
}

TEST_F(LocalShareServiceTest, StopReasonsEndFailOverOrCancel) {
  // Reason 9 is a normal end: cancelled without telling the sink. Error type 5 fails over to the
  // meeting, here with the room's own account, while types 6 and 3 cancel. Reason 10 needs a room
  // secret and has its own test.
  struct Case {
    uint32_t reason;
    int32_t status;
    const char* present;  // the sink's last result, or "" for none
  } cases[] = {
      {9, 50, ""},
      {1, 20, "OnPresentResult 5,0"},  {2, 20, "OnPresentResult 5,0"},
      {4, 20, "OnPresentResult 5,0"},  {7, 20, "OnPresentResult 5,0"},
      {8, 20, "OnPresentResult 5,0"},  {3, 50, "OnPresentResult 6,0"},
      {5, 50, "OnPresentResult 6,0"},  {6, 50, "OnPresentResult 6,0"},
      {0, 50, "OnPresentResult 3,0"},  {11, 50, "OnPresentResult 3,0"},
  };
  for (const Case& c : cases) {
    LocalshareServiceFake().Reset();
    calls_.list.clear();
    helper_.statuses.clear();
    Connect();
    Script({Stopped(c.reason, -1)});
    // Reads the last status reported to the helper, because Status() no longer shows 50 once a
    // request has been cancelled.
    EXPECT_EQ(helper_.statuses.back(), c.status) << c.reason;
    const auto results = calls_.With("OnPresentResult");
    if (std::string(c.present).empty()) {
      EXPECT_TRUE(results.empty());
    } else {
      EXPECT_EQ(results, (std::vector<std::string>{c.present})) << c.reason;
      EXPECT_EQ(calls_.Count("DP DP_OnError|Fail|"), 1u);
    }
    // Drops the request of the rows that failed over to a meeting. Where the stop already
    // cancelled it, this returns 0, which is ignored.
    Present(10);
  }
}

TEST_F(LocalShareServiceTest, UrlRequestFailsOverThroughItsUrlAction) {
  KV_webservice::PTJoinParam action;
  action.directShareAddress = L"http://10.1.1.1:1/";
  action.directShareKey = L"K1";
  ASSERT_EQ(service_->DirectShareByUrlAction(action), 0);
  ASSERT_EQ(LocalshareServiceFake().connects.size(), 1u);
  EXPECT_EQ(LocalshareServiceFake().connects[0].mode, 1);
  // A share started from a URL leaves the present-to-room status at 0 until it fails over.
  EXPECT_EQ(Status(), 0);
  Script({Stopped(2)});
  // The way back is the URL action itself, found by its key, where a typed code would have
  // produced a JoinCode.
  EXPECT_EQ(calls_.With("UrlAction"), (std::vector<std::string>{"UrlAction K1"}));
  EXPECT_EQ(Status(), 20);

  // A URL fail-over that cannot join: the room is nobody's we know, so 27.
  helper_.joinAnswer = 0;
  LocalshareServiceFake().Reset();
  action.directShareKey = L"K2";
  ASSERT_EQ(service_->DirectShareByUrlAction(action), 0);
  Script({Stopped(1)});
  EXPECT_EQ(Status(), 27);
  EXPECT_EQ(calls_.Count("DP DP_OnError|Fail|FailoverFailed|"), 1u);
}

TEST_F(LocalShareServiceTest, FailOverThatCannotJoinAsksForTheCode) {
  helper_.joinAnswer = 0;
  Connect();
  Script({Stopped(4)});
  // The request came from a typed code, so asking for it again makes sense; the same failure of a
  // URL request ends in 27.
  EXPECT_EQ(Status(), 25);
  EXPECT_EQ(calls_.With("OnPresentResult").back(), "OnPresentResult 5,0");
}

TEST_F(LocalShareServiceTest, RoomOfAnotherAccountIsAskedToRefreshItsCode) {
  struct Case {
    // The refresh result decides what follows: 0 waits for the new code with 35, 201 and 206 give
    // 28, 4012 gives 40, and the remaining failure tried here cancels with 50.
    int32_t result;
    int32_t status;
  } cases[] = {{0, 35}, {201, 28}, {206, 28}, {4012, 40}, {1, 50}};
  for (const Case& c : cases) {
    LocalshareServiceFake().Reset();
    calls_.list.clear();
    TypeCode("1111");
    Answer(0, "10.0.0.5:1", "acct-other");
    ASSERT_EQ(Status(), 15);
    // For a room of the same account, reason 1 would join at once. Here the room is first asked to
    // refresh its code, and the request waits at 17.
    Script({Stopped(1)});
    EXPECT_EQ(Status(), 17);
    EXPECT_EQ(calls_.With("Refresh"), (std::vector<std::string>{"Refresh 1111"}));
    const Jvt::CStringW id = service_->CurrentRequest()->webRequestId;
    // Result 0 with a foreign id: without the id check, the status would move from 17 to 35.
    service_->OnNotifyQR2RefreshSharingCode(L"not-mine", 0);
    EXPECT_EQ(Status(), 17);
    EXPECT_EQ(calls_.Count("DP OnNotifyQR2RefreshSharingCode|Fail|RequestNotMatch|"), 1u);
    service_->OnNotifyQR2RefreshSharingCode(id, c.result);
    EXPECT_EQ(helper_.statuses.back(), c.status) << c.result;
    Present(10);
  }
  // After the refresh the new code joins at once with both codes.
  TypeCode("1111");
  Answer(0, "10.0.0.5:1", "acct-other");
  Script({Stopped(1)});
  service_->OnNotifyQR2RefreshSharingCode(service_->CurrentRequest()->webRequestId, 0);
  ASSERT_EQ(Status(), 35);
  calls_.list.clear();
  // At status 35 a code is not sent to the room query again; it goes straight to the join, with
  // the refreshed code 2222 first and the old 1111 second.
  EXPECT_EQ(Present(5, "2222"), 1);
  EXPECT_EQ(calls_.With("JoinCode"), (std::vector<std::string>{"JoinCode 2222|1111||1"}));
  EXPECT_EQ(Status(), 20);
}

TEST_F(LocalShareServiceTest, RoomSecretFailOverJoinsWithTheSecretFreedOnce) {
  LocalshareServiceFake().hasRoomSecret = true;
  LocalshareServiceFake().roomSecret = "room-s3cret-xyz";
  Connect();
  // Reason 10 maps to error type 8, which takes the room secret from the proxy library and joins
  // with it.
  Script({Stopped(10)});
  EXPECT_EQ(calls_.With("JoinCode"), (std::vector<std::string>{"JoinCode 1234||room-s3cret-xyz|1"}));
  EXPECT_EQ(Status(), 20);
  // The secret is the library's memory and must go back to it exactly once: 1 allocated, 1 freed
  // and no free of an unknown pointer.
  EXPECT_EQ(LocalshareServiceFake().secretsAllocated, 1);
  EXPECT_EQ(LocalshareServiceFake().secretsFreed, 1);
  EXPECT_EQ(LocalshareServiceFake().badFrees, 0);
  EXPECT_EQ(calls_.With("OnPresentResult"), (std::vector<std::string>{"OnPresentResult 8,0"}));
  // The secret is passed to the join but must not be written to the log.
  EXPECT_EQ(tqn::test::memory_log().find("room-s3cret-xyz"), std::string::npos);

  helper_.joinAnswer = 0;
  // Also sets the counters back, so the 1 in secretsFreed below belongs to this round: the secret
  // is freed even when the join fails.
  LocalshareServiceFake().Reset();
  LocalshareServiceFake().hasRoomSecret = true;
  LocalshareServiceFake().roomSecret = "s2";
  Connect();
  Script({Stopped(10)});
  EXPECT_EQ(helper_.statuses.back(), 50);
  EXPECT_EQ(LocalshareServiceFake().secretsFreed, 1);
  EXPECT_EQ(calls_.Count("DP DP_OnError|Fail|Multiple Sharing Failover Failed|"), 1u);
}

TEST_F(LocalShareServiceTest, RefusedCodeRestartsDetectionOrAsksForTheCode) {
  // Typed code: 25.
  Connect();
  // The proxy refused the code. What follows depends on where it came from: a typed code must be
  // typed again, a detected one can be listened for again.
  Script({Kind(Step::kReauthenticate)});
  EXPECT_EQ(Status(), 25);
  EXPECT_EQ(calls_.With("OnPresentResult").back(), "OnPresentResult 7,0");
  Present(10);

  // Detected code: a new detection (status 1).
  LocalshareServiceFake().Reset();
  ASSERT_EQ(Present(1), 1);
  EXPECT_EQ(Status(), 1);
  pt_media::MediaAPIAnswer heard;
  heard.data = L"5555";
  // The detected code takes the same path as a typed one: the room query goes out, status 10.
  ASSERT_EQ(media_.OnMediaAPIRequestHandled(worker_.lastId, heard), 1);
  EXPECT_EQ(Status(), 10);
  Answer(0, "10.0.0.5:1");
  ASSERT_EQ(Status(), 15);
  Script({Kind(Step::kReauthenticate)});
  EXPECT_EQ(Status(), 1);
  // One request from action 1 and one from the restart.
  EXPECT_EQ(calls_.With("Media type=1").size(), 2u);

  // A detection that cannot start asks for the code.
  heard.data = L"5556";
  // lastId now belongs to the restarted detection, so this answers the second request and not the
  // first.
  ASSERT_EQ(media_.OnMediaAPIRequestHandled(worker_.lastId, heard), 1);
  Answer(0, "10.0.0.5:1");
  // The media worker no longer accepts requests. The new detection cannot start, and the service
  // falls back to asking for the code.
  worker_.answer = 3;
  Script({Kind(Step::kReauthenticate)});
  EXPECT_EQ(Status(), 25);
  EXPECT_EQ(calls_.Count("DP DP_UltraSoundDetect|Fail|FailToEmitRequestAg|"), 1u);
}

TEST_F(LocalShareServiceTest, UltrasoundWithoutCodeEndsInStatus2) {
  ASSERT_EQ(Present(1), 1);
  EXPECT_EQ(calls_.With("Media type=1"),
            (std::vector<std::string>{"Media type=1 mode=1 max=3 check=0 id=media-1"}));
  // An answer without data means that no code was heard; no room query follows, and the request
  // ends at status 2.
  pt_media::MediaAPIAnswer nothing;
  media_.OnMediaAPIRequestHandled(worker_.lastId, nothing);
  EXPECT_EQ(Status(), 2);
  helper_.media = nullptr;
  EXPECT_EQ(Present(1), 0);
}

TEST_F(LocalShareServiceTest, DirectShareByUrlAction) {
  KV_webservice::PTJoinParam action;
  action.directShareAddress = L"http://10.1.1.1:1/";
  EXPECT_EQ(service_->DirectShareByUrlAction(action), 2);  // no key
  action.directShareKey = L"K1";
  // Built without helper and runner, so it refuses with 1 even though address and key are now
  // complete.
  CLocalShareService unusable;
  EXPECT_EQ(unusable.DirectShareByUrlAction(action), 1);

  // No address, no port, and a host of 17 characters. Unlike the room's answer, where such a host
  // waits for the guard, a URL is refused at once.
  for (const wchar_t* bad : {L"", L"http://nocolon/", L"http://abcdefghijklmnopq:1/"}) {
    KV_webservice::PTJoinParam b = action;
    b.directShareAddress = bad;
    EXPECT_EQ(service_->DirectShareByUrlAction(b), 2) << U8(bad);
  }
  EXPECT_TRUE(LocalshareServiceFake().connects.empty());
  // The address is checked before a proxy is created, so a bad URL leaves nothing to clean up.
  EXPECT_EQ(LocalshareServiceFake().creates, 0);

  // No current request: connects (16 characters fit).
  action.directShareAddress = L"http://abcdefghijklmnop:1/";
  EXPECT_EQ(service_->DirectShareByUrlAction(action), 0);
  ASSERT_EQ(LocalshareServiceFake().connects.size(), 1u);
  EXPECT_EQ(LocalshareServiceFake().connects[0].host, "abcdefghijklmnop");

  // The same key restarts the connection to the new address.
  action.directShareAddress = L"http://10.2.2.2:1/";
  EXPECT_EQ(service_->DirectShareByUrlAction(action), 0);
  ASSERT_EQ(LocalshareServiceFake().connects.size(), 2u);
  EXPECT_EQ(LocalshareServiceFake().connects[1].host, "10.2.2.2");
  // The running connection is stopped before the new one is made, even though the key is the same.
  EXPECT_EQ(LocalshareServiceFake().stops, 1);

  // Another key while the proxy is busy: a conflict, nothing changes.
  LocalshareServiceFake().state = 3;
  KV_webservice::PTJoinParam other = action;
  other.directShareKey = L"K9";
  // A conflict also returns 0, so the caller cannot tell it from a start; only the sink learns of
  // it, with the current key first and the new one second.
  EXPECT_EQ(service_->DirectShareByUrlAction(other), 0);
  EXPECT_EQ(calls_.With("OnShareConflict"), (std::vector<std::string>{"OnShareConflict K1,K9"}));
  EXPECT_EQ(LocalshareServiceFake().connects.size(), 2u);

  // Another key while the proxy idles (0 or 7) and no web request is out: it takes over.
  LocalshareServiceFake().state = 7;
  EXPECT_EQ(service_->DirectShareByUrlAction(other), 0);
  EXPECT_EQ(LocalshareServiceFake().connects.size(), 3u);
  // Taking over stops the share of K1 first, the second stop after the restart above.
  EXPECT_EQ(LocalshareServiceFake().stops, 2);
}

TEST_F(LocalShareServiceTest, UrlActionAgainstATypedCodeWithAWebRequestOutConflicts) {
  TypeCode("1234");
  KV_webservice::PTJoinParam action;
  action.directShareAddress = L"10.1.1.1:1";
  action.directShareKey = L"K1";
  EXPECT_EQ(service_->DirectShareByUrlAction(action), 0);
  // No proxy exists yet, which alone would let the URL take over. The room query still out for
  // 1234 is what makes this a conflict, and the typed code stands in for the current key.
  EXPECT_EQ(calls_.With("OnShareConflict"), (std::vector<std::string>{"OnShareConflict 1234,K1"}));
  EXPECT_TRUE(LocalshareServiceFake().connects.empty());
}

TEST_F(LocalShareServiceTest, ProxyStateAudioAndAuthenticateWithoutAProxy) {
  // Each call has its own answer when there is no proxy: state 7, 2 for audio, and 3 for
  // authenticate and stop.
  EXPECT_EQ(service_->GetProxyState(), 7);
  EXPECT_EQ(service_->TurnOnOffShareAudio(1), 2);
  EXPECT_EQ(service_->Authenticate(L"1", 0), 3);
  EXPECT_EQ(service_->StopShare(), 3);
  Connect();
  // States from 0 to 8 are passed through as they are; 9 and -1 lie just outside and both become
  // 100.
  for (int32_t s : {0, 5, 8}) {
    LocalshareServiceFake().state = s;
    EXPECT_EQ(service_->GetProxyState(), s);
  }
  LocalshareServiceFake().state = 9;
  EXPECT_EQ(service_->GetProxyState(), 100);
  LocalshareServiceFake().state = -1;
  EXPECT_EQ(service_->GetProxyState(), 100);
  EXPECT_EQ(service_->TurnOnOffShareAudio(1), 0);
  EXPECT_EQ(service_->TurnOnOffShareAudio(0), 0);
  EXPECT_EQ(LocalshareServiceFake().shareAudio, (std::vector<int>{1, 0}));
  EXPECT_EQ(service_->Authenticate(L"", 0), 0);
  // An empty code reaches the proxy as a null pointer, not as an empty string.
  EXPECT_EQ(LocalshareServiceFake().authenticates, (std::vector<std::string>{"(null)"}));
  // With 1 as the second argument the call ends the share: the proxy is destroyed and the state is
  // back to 7.
  EXPECT_EQ(service_->Authenticate(L"", 1), 0);
  EXPECT_EQ(service_->GetProxyState(), 7);
  EXPECT_EQ(LocalshareServiceFake().destroys, 1);

  CLocalShareService unusable;
  EXPECT_EQ(unusable.GetProxyState(), 7);
  EXPECT_EQ(unusable.StopShare(), 3);
  EXPECT_EQ(unusable.TurnOnOffShareAudio(1), 2);
}

TEST_F(LocalShareServiceTest, StartWithPairingCodeQueriesTheRoom) {
  localshare_service::StartPairingRecord r;
  // A fresh record has no code, which is refused with 2 before any query is sent.
  EXPECT_EQ(service_->StartWithPairingCode(r), 2);
  r.pairingCode = L"8080";
  EXPECT_EQ(service_->StartWithPairingCode(r), 0);
  EXPECT_EQ(calls_.With("QueryRoom"), (std::vector<std::string>{"QueryRoom 8080"}));
  Answer(0, "10.0.0.5:1");
  EXPECT_EQ(LocalshareServiceFake().connects.size(), 1u);
  runner_.answer = 0;
  // Returns 3 because the query could not be sent. The share from the first start has been stopped
  // by then, so a failed restart does not leave the old one running.
  EXPECT_EQ(service_->StartWithPairingCode(r), 3);
  EXPECT_EQ(LocalshareServiceFake().stops, 1);
}

TEST(LocalShareInit, SecondInitReturnsTheFirstService) {
  Calls calls;
  HelperDouble helper(&calls);
  RunnerProviderDouble runner(&calls);
  tqn::test::log_capture cap;
  CLocalShareService* first = CLocalShareService::InitService(&helper, &runner);
  ASSERT_NE(first, nullptr);
  // The second call creates nothing; it warns and hands back the existing service.
  EXPECT_EQ(CLocalShareService::InitService(&helper, &runner), first);
  EXPECT_EQ(cap.count("WARNING", "[CLocalShareService::InitService] Cannot init again."), 1u);
  EXPECT_EQ(CLocalShareService::Instance(), first);
  // Deleting the service must also clear Instance(), or it would go on returning a pointer to
  // freed memory.
  delete first;
  EXPECT_EQ(CLocalShareService::Instance(), nullptr);
}

}  // namespace
}  // namespace localshare_test
