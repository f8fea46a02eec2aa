// The media API client and nearby-room detection against recording doubles of the media
// worker, the web-request runner provider, the helper and the observers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/mediaapi/DetectRoomHelper.h"
#include "kestrinptappmodule/mediaapi/MediaAPI.h"
#include "kestrinptappmodule/tests/localshare_test_support.h"
#include "tools/testing/log_capture.h"

namespace localshare_test {
namespace {

// Stands in for the receiver of heard codes. It does not record the answer's inMeeting value, so a
// test that depends on it must look at the observers instead.
class SinkRecorder final : public pt_media::IPTMediaAPISink {
 public:
  explicit SinkRecorder(Calls* calls) : calls_(calls) {}
  void OnUltraSoundDetect(const Jvt::CStringW& id, int32_t mode,
                          const pt_media::MediaAPIAnswer& a) override {
    calls_->Add("Sink " + U8(id) + " mode=" + std::to_string(mode) + " reason=" +
                std::to_string(a.reasonCode) + " data=" + U8(a.data));
  }

 private:
  Calls* calls_;
};

// The defaults describe a successful detection of a room that is not in a meeting: reason 0 and
// inMeeting 0.
pt_media::MediaAPIAnswer Heard(const wchar_t* code, int32_t inMeeting = 0, int32_t reason = 0) {
  pt_media::MediaAPIAnswer a;
  a.data = code;
  a.inMeeting = inMeeting;
  a.reasonCode = reason;
  return a;
}

TEST(ZAVMediaAPITest, OneDetectionAtATimeAndLateAnswersAreDropped) {
  Calls calls;
  MediaWorkerDouble worker(&calls);
  SinkRecorder sink(&calls);
  pt_media::ZAVMediaAPI api;
  Jvt::CStringW id;
  // The refusal comes before any worker exists, so no id is used up and the first accepted start
  // below is "media-1".
  EXPECT_FALSE(api.StartUltraSoundDetectionFor(&id, 1, 3, 0));  // no worker yet
  api.InitWith(&worker);
  api.BindCallback(&sink);
  // Binding null does not clear the slot: the bind after it still warns that a callback is bound.
  api.BindCallback(nullptr);
  tqn::test::log_capture cap;
  api.BindCallback(&sink);
  EXPECT_EQ(cap.count("WARNING", "[ZAVMediaAPI::BindCallback] try to bind a binded callback"), 1u);

  ASSERT_TRUE(api.StartUltraSoundDetectionFor(&id, 1, 3, 1));
  EXPECT_EQ(U8(id), "media-1");
  // Refused because media-1 is still pending. The caller's id is emptied rather than left at the
  // old value, and the worker is not asked, so the count of media entries stays at one.
  EXPECT_FALSE(api.StartUltraSoundDetectionFor(&id, 1, 3, 1));
  EXPECT_TRUE(id.IsEmpty());
  EXPECT_EQ(calls.Count("Media "), 1u);

  // A stop is a request of its own with its own id, media-2. The pending start is dropped as soon
  // as the stop is sent, without waiting for its answer.
  ASSERT_TRUE(api.StopUltraSoundDetection(L"media-1", 1));
  EXPECT_EQ(calls.list.back(), "Media type=2 mode=1 max=0 check=0 id=media-2");
  EXPECT_EQ(api.PendingStartCount(), 0u);
  // The start is no longer pending, so its answer returns 0, logs a warning and never reaches the
  // sink.
  EXPECT_EQ(api.OnMediaAPIRequestHandled(L"media-1", Heard(L"123456")), 0);
  EXPECT_EQ(cap.count("WARNING", " already processed."), 1u);
  EXPECT_EQ(calls.Count("Sink"), 0u);
  EXPECT_EQ(api.OnMediaAPIRequestHandled(L"media-2", Heard(L"")), 1);  // the stop's answer
  EXPECT_EQ(api.PendingStopCount(), 0u);
  // Nothing is pending under this id any more, so no request goes out. That is why the next start
  // gets media-3 and not media-4.
  EXPECT_FALSE(api.StopUltraSoundDetection(L"media-1", 1));

  ASSERT_TRUE(api.StartUltraSoundDetectionFor(&id, 1, 3, 0));
  EXPECT_EQ(api.OnMediaAPIRequestHandled(id, Heard(L"654321")), 1);
  EXPECT_EQ(calls.With("Sink"), (std::vector<std::string>{"Sink media-3 mode=1 reason=0 data=654321"}));

  // A start the worker refuses must not stay pending, or it would block later starts.
  worker.answer = 3;
  EXPECT_FALSE(api.StartUltraSoundDetectionFor(&id, 1, 3, 0));
  EXPECT_EQ(api.PendingStartCount(), 0u);
  api.UnbindCallback(&sink);
  api.UnbindCallback(&sink);
  EXPECT_EQ(cap.count("WARNING", "try to unbind a unbinded callback"), 1u);
}

class DetectRoomTest : public ::testing::Test {
 protected:
  // The observers are asked in the order they are added: first_ answers 0 and passes the event on,
  // second_ answers 1 and takes it.
  void SetUp() override {
    media_.InitWith(&worker_);
    helper_.media = &media_;
    detect_.SetHelpers(&helper_, &runner_);
    detect_.AddObserver(&first_);
    detect_.AddObserver(&second_);
  }
  // The observers are declared after detect_ and so are destroyed before it. Clearing here drops
  // its pointers while they are still valid.
  void TearDown() override { detect_.Clear(); }
  // Method 0 listens for a code. The id returned is that of the media request, and it names the
  // job until it ends.
  Jvt::CStringW StartUltrasound() {
    detect_qr::DetectRoomRequest r;
    r.method = 0;
    Jvt::CStringW id;
    EXPECT_EQ(detect_.DetectOrvaRoom(r, &id), 1);
    return id;
  }

  // Declared first, so it is built before the doubles that point to it and destroyed after them.
  Calls calls_;
  HelperDouble helper_{&calls_};
  RunnerProviderDouble runner_{&calls_};
  MediaWorkerDouble worker_{&calls_};
  pt_media::ZAVMediaAPI media_;
  detect_qr::CDetectRoomHelper detect_;
  ObserverDouble first_{&calls_, "first", 0};
  ObserverDouble second_{&calls_, "second", 1};
  ObserverDouble third_{&calls_, "third", 1};
};

TEST_F(DetectRoomTest, HeardCodeIsResolvedAndReportedUntilAnObserverTakesIt) {
  // Added behind second_, which takes the event, so third_ must not appear among the entries
  // below.
  detect_.AddObserver(&third_);
  const Jvt::CStringW id = StartUltrasound();
  EXPECT_EQ(calls_.With("Media"), (std::vector<std::string>{"Media type=1 mode=1 max=3 check=0 id=media-1"}));
  ASSERT_EQ(media_.OnMediaAPIRequestHandled(id, Heard(L"123456")), 1);
  EXPECT_EQ(calls_.With("QueryRoom"), (std::vector<std::string>{"QueryRoom 123456"}));
  // State 5 is the wait for the room's address. The job is still found under media-1, although the
  // query runs under its own id, web-1.
  EXPECT_EQ(detect_.FindJob(id)->state, 5);
  localshare_service::DirectShareEncryption enc;
  enc.enabled = 1;
  enc.aesKey = "k";
  enc.aesIV = "v";
  // An id that belongs to no job returns 0 and leaves the waiting job untouched, as the next
  // answer shows.
  EXPECT_EQ(detect_.OnQueryRoomAddr(L"web-unknown", 0, L"a", L"acct-1", L"n", enc), 0);
  // The account equals the helper's "acct-1", so the room is accepted. The observers see the job's
  // id media-1, not the query's web-1.
  EXPECT_EQ(detect_.OnQueryRoomAddr(runner_.lastId, 0, L"10.0.0.5:1", L"acct-1", L"Board", enc), 1);
  EXPECT_EQ(calls_.With("Observer"),
            (std::vector<std::string>{
                "Observer first id=media-1 state=7 result=0 web=0 code=123456 name=Board "
                "addr=10.0.0.5:1 acct=acct-1 inmeeting=0 enc=1 key=k iv=v",
                "Observer second id=media-1 state=7 result=0 web=0 code=123456 name=Board "
                "addr=10.0.0.5:1 acct=acct-1 inmeeting=0 enc=1 key=k iv=v"}));
  EXPECT_EQ(detect_.JobCount(), 0u);
}

TEST_F(DetectRoomTest, UltrasoundOutcomes) {
  // A room in a meeting: reported without a query.
  Jvt::CStringW id = StartUltrasound();
  media_.OnMediaAPIRequestHandled(id, Heard(L"777", 1));
  EXPECT_EQ(calls_.Count("QueryRoom"), 0u);
  EXPECT_EQ(calls_.With("Observer second").back(),
            "Observer second id=media-1 state=7 result=0 web=0 code=777 name= addr= acct= "
            "inmeeting=1 enc=0 key= iv=");
  // Reason 0 with no code, and a non-zero reason: detection failed.
  id = StartUltrasound();
  media_.OnMediaAPIRequestHandled(id, Heard(L""));
  EXPECT_NE(calls_.With("Observer second").back().find("state=2 result=1"), std::string::npos);
  id = StartUltrasound();
  // A code is present, but reason 4 outweighs it, so no query is made for it.
  media_.OnMediaAPIRequestHandled(id, Heard(L"1", 0, 4));
  EXPECT_NE(calls_.With("Observer second").back().find("state=2 result=1"), std::string::npos);
  // The query cannot be sent: 100.
  runner_.answer = 0;
  // The double records the attempt for 888 and returns 0, so the job ends at once instead of
  // waiting for an answer that cannot come.
  id = StartUltrasound();
  media_.OnMediaAPIRequestHandled(id, Heard(L"888"));
  EXPECT_NE(calls_.With("Observer second").back().find("state=6 result=100"), std::string::npos);
  EXPECT_EQ(detect_.JobCount(), 0u);
}

TEST_F(DetectRoomTest, RoomAddressResults) {
  // Each row is a query answer and the outcome expected for it. An address under another account
  // gives 3; 300 and 3001 both give 2 with web=0; another code such as 500 gives 99 and is passed
  // on as web=500. Success without an address gives 99, not 3, although the account differs there
  // too.
  struct Case {
    int32_t result;
    const wchar_t* address;
    const wchar_t* account;
    const char* expect;
  } cases[] = {
      {0, L"10.0.0.5:1", L"acct-other", "state=6 result=3 web=0"},
      {300, L"", L"", "state=6 result=2 web=0"},
      {3001, L"", L"", "state=6 result=2 web=0"},
      {500, L"", L"", "state=6 result=99 web=500"},
      {0, L"", L"", "state=6 result=99 web=0"},
  };
  for (const Case& c : cases) {
    detect_qr::DetectRoomRequest r;
    r.method = 1;
    r.sharingCode = L"4242";
    Jvt::CStringW id;
    ASSERT_EQ(detect_.DetectOrvaRoom(r, &id), 1);
    // Method 1 skips listening and queries the given code directly, so the job carries the web
    // request's id.
    EXPECT_EQ(id, runner_.lastId);
    // The return value says that the id matched a job, not that the room was usable: it is 1 for
    // the failures too.
    EXPECT_EQ(detect_.OnQueryRoomAddr(id, c.result, c.address, c.account, L"", {}), 1);
    EXPECT_NE(calls_.With("Observer second").back().find(c.expect), std::string::npos)
        << c.result << " " << calls_.With("Observer second").back();
  }
  runner_.answer = 0;
  detect_qr::DetectRoomRequest r;
  r.method = 1;
  Jvt::CStringW id;
  EXPECT_EQ(detect_.DetectOrvaRoom(r, &id), 0);
  r.method = 2;
  EXPECT_EQ(detect_.DetectOrvaRoom(r, &id), 0);
}

TEST_F(DetectRoomTest, StoppingJobsTakesTheWebRequestOrStopsTheDetection) {
  detect_qr::DetectRoomRequest byCode;
  byCode.method = 1;
  byCode.sharingCode = L"4242";
  Jvt::CStringW webJob;
  ASSERT_EQ(detect_.DetectOrvaRoom(byCode, &webJob), 1);
  // The web request is taken back from the runner. The double returns null for it, and the stop
  // still counts as done.
  EXPECT_EQ(detect_.StopDetectingOrvaRoom(webJob), 1);
  EXPECT_EQ(calls_.With("Take"), (std::vector<std::string>{"Take " + U8(webJob) + "|0"}));
  // Stopping an id that no job has is not an error.
  EXPECT_EQ(detect_.StopDetectingOrvaRoom(L"nobody"), 1);

  const Jvt::CStringW mediaJob = StartUltrasound();
  ASSERT_EQ(detect_.DetectOrvaRoom(byCode, &webJob), 1);
  runner_.hasRunner = false;
  // An empty id stops all jobs. One failure makes the result 0 but does not end the round: the
  // media job is still stopped and both jobs are removed.
  EXPECT_EQ(detect_.StopDetectingOrvaRoom(L""), 0);  // the web job has no runner to take it
  EXPECT_EQ(calls_.With("Media type=2").size(), 1u);
  EXPECT_EQ(detect_.JobCount(), 0u);
  // The stopped detection's late answer reaches nobody.
  EXPECT_EQ(media_.OnMediaAPIRequestHandled(mediaJob, Heard(L"1")), 0);
  // Stopping is silent: observers hear of outcomes, not of jobs that were called off.
  EXPECT_EQ(calls_.Count("Observer"), 0u);
}

TEST_F(DetectRoomTest, ObserversAndProviders) {
  tqn::test::log_capture cap;
  detect_.AddObserver(&first_);
  EXPECT_EQ(cap.count("WARNING", "[CDetectRoomHelper::AddObserver] Double add:"), 1u);
  detect_.RemoveObserver(&third_);
  EXPECT_EQ(cap.count("WARNING", "[CDetectRoomHelper::RemoveObserver] no found:"), 1u);
  detect_.Clear();
  detect_qr::DetectRoomRequest r;
  Jvt::CStringW id;
  EXPECT_EQ(detect_.DetectOrvaRoom(r, &id), 0);  // providers gone
  // The helper alone is not enough, even with its media client still set: without the runner
  // provider the request is refused.
  detect_.SetHelpers(&helper_, nullptr);
  EXPECT_EQ(detect_.DetectOrvaRoom(r, &id), 0);
}

}  // namespace
}  // namespace localshare_test
