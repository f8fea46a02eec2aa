// The auto-request queue over the real data model on its database file, a scripted messenger
// (every call recorded with its record's fields) and the fake clock: uploads with their give-up
// rule and the send after them, resends, preview and audio downloads with sub-requests, the
// time-out and failure codes, the heart-beat's pace, passes in which processing attaches one
// request to another, a seeded model run, and a real preview download from the web-service
// stand-in's test peer. No log line may carry a message body.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/asyn_data/testing/AsynLoaderDoubles.h"
#include "kestrinptappmodule/mmessager/testing/AutoRequestSinkDouble.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/tests/script_peer.h"
#include "outside/websvc/webservice.h"
#include "platform/clock/clock.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using testing::AutoRequestSinkDouble;

// Every message body of these tests: no log line may hold it.
constexpr char kBodyMarker[] = "body-marker-5f1c-never-logged";
// The two buddies that SetUp stores before each test. Message puts a message in Ann's session
// unless told otherwise, and names Ann as the sender even in Bob's session, so kBob serves to give
// two messages different sessions.
const CStringW kAnn = L"ann@h", kBob = L"bob@h";

CStringW W(const std::string& s) { return CStringW(plat::text::utf8_to_wide(s)); }

// Members are destroyed in reverse order of declaration: helper_ goes before the e2e_ and sink_
// objects it points to, and clock_ goes after the others. Keep that order when adding a member the
// helper refers to.
class AutoRequestTest : public testing::DataModelFixture {
 protected:
  // The fake clock goes in before the base class sets up, so times taken during the set-up are
  // already on it. The log capture starts after the base set-up but before Start, so what Start
  // logs is searched for the body marker as well.
  void SetUp() override {
    if (UseFakeClock()) clock_.emplace();
    DataModelFixture::SetUp();
    outside::jvt::testing::set_log_capture([this](int, const char* line) {
      log_ += line;
      log_ += '\n';
    });
    Start([](DB* db) { SaveBuddies(db, {L"ann@h", L"bob@h"}); });
    // A fatal assertion inside a called function only returns from that function, so the set-up
    // has to look for one itself before it uses what Start was to provide.
    if (HasFatalFailure()) return;
    ASSERT_NE(loaders_.sendInfos(), nullptr);
    loaders_.sendInfos()->loaded = true;  // no send infos stored before
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');  // a parameterised test's name
    // The folder carries the test's name, so tests do not share files. The slash had to go first,
    // since it would name a parent folder and mkdir creates the last level only.
    folder_ = tqn::test::tmp_path("auto_" + name);
    ::mkdir(folder_.c_str(), 0700);
    sink_.folder = folder_;
    helper_.sink = &sink_;
    helper_.webService = &webServiceMarker_;
    helper_.messengerData = model_.get();
    helper_.e2eContext = &e2e_;
  }
  // The helper is emptied while the sink and the data model still exist. The capture is then
  // switched off before log_ is searched, because its callback holds a pointer to this fixture and
  // must not outlive it. Lines logged by the base tear-down are therefore outside the check.
  void TearDown() override {
    helper_.ClearAll();
    outside::jvt::testing::set_log_capture(nullptr);
    EXPECT_EQ(log_.find(kBodyMarker), std::string::npos) << "a message body reached the log";
    DataModelFixture::TearDown();
  }
  // SetUp asks this through virtual dispatch. Where it answers false clock_ stays empty, so
  // Advance, which dereferences clock_, must not be called in such a fixture.
  virtual bool UseFakeClock() const { return true; }

  // A message of `type` in `session` with `file` (may be null), in the cache and its row.
  COrvaMessage* Message(int32_t type, IOrvaFile* file, const CStringW& session = kAnn) {
    int32_t created = 0, isGroup = 0;
    COrvaMessage* m = model_->MakeMessage(created, session, isGroup);
    EXPECT_NE(m, nullptr);
    if (m == nullptr) return nullptr;
    m->m_type = type;
    // State 2 is the starting value the tests compare with: a refused upload must leave it, a
    // message given up ends in 4 and one that was sent in 1.
    m->m_state = 2;
    m->m_senderJid = kAnn;
    m->m_body = W(kBodyMarker);
    m->m_messageTime = Jvt::Time::Now();
    int32_t changed = 0;
    EXPECT_TRUE(model_->AddMessage(m, changed, 1));
    if (file != nullptr) {
      // The ids have to be on the file before SaveFile writes its row; the real-download test
      // finds that row again by the message id.
      file->SetMessageId(m->GetMessageID());
      file->SetSessionId(session);
      // As the data model's makers do: the file shows its web file's transfer state.
      if (!file->GetWebFileId().IsEmpty()) file->SetDownloadInfo(model_->GetFileDownloadInfo(file->GetWebFileId()));
      EXPECT_TRUE(model_->SaveFile(file));
      // A file attached here is left to the message, and no test destroys it afterwards. A file
      // made but not attached has to be destroyed by the code that made it, as the model run does
      // for its resends.
      m->SetFile(file);
    }
    return m;
  }
  // Two pictures can share a web file and still be different message files: Picture("wf-1", "a")
  // gets the message file id "a-wf-1" and Picture("wf-1", "b") gets "b-wf-1", both with the web
  // file id "wf-1". That is how tests make two messages meet on one download.
  static COrvaPictureFile* Picture(const std::string& webFileId, const std::string& messageFileId = "mf") {
    auto* f = new COrvaPictureFile(CStringW(), 1);
    f->SetWebFileId(W(webFileId));
    f->SetMessageFileId(W(messageFileId + "-" + webFileId));
    f->SetFileName(L"a.jpg");
    return f;
  }
  // An audio file gets a message file id and no web file id, so its download record is expected to
  // carry an empty web file id.
  static COrvaAudioFile* Audio(const std::string& messageFileId) {
    auto* f = new COrvaAudioFile(CStringW());
    f->SetMessageFileId(W(messageFileId));
    f->SetFileName(L"v.amr");
    return f;
  }
  // An outgoing file, not uploaded yet: a file that waits for its upload.
  static IOrvaFile* Outgoing(int32_t messageType) {
    // The file gets a local path but no message file id. That absence is what makes an upload
    // necessary: with an id already set, the request ends without a call to the sink. Message
    // types 4, 10 and 13 take the default branch and become raw files.
    IOrvaFile* f = nullptr;
    switch (messageType) {
      case 1:
      case 5:
      case 6:
        f = new COrvaPictureFile(CStringW(), 1);
        break;
      case 2:
        f = new COrvaAudioFile(CStringW());
        break;
      case 3:
        f = new COrvaVideoFile(CStringW());
        break;
      case 15: {
        auto* cloud = new COrvaIntegrationFile(CStringW());
        cloud->info.type = 2;
        cloud->info.fileId = L"drive-9";
        cloud->info.fileName = L"plan.docx";
        f = cloud;
        break;
      }
      default:
        f = new COrvaRawFile(CStringW());
        break;
    }
    f->SetLocalPath(L"/local/out.bin");
    return f;
  }
  // A web file of the data model (a picture unless told).
  IOrvaFile* WebFile(const std::string& id, bool tagged = false) {
    // The file belongs to no message. It is registered with the data model because
    // QueueWebFileRequest is given only the id. A caller that may repeat an id has to ask
    // GetWebFileByID first, as the model run does.
    auto* f = new COrvaPictureFile(CStringW(), 1);
    f->origin = 2;
    f->SetWebFileId(W(id));
    f->SetFileName(L"w.jpg");
    f->pictureTag = tagged ? 1 : 0;
    f->SetDownloadInfo(model_->GetFileDownloadInfo(W(id)));
    EXPECT_TRUE(model_->AddWebFile(f));
    return f;
  }
  // A file the module saved at `path`, with `bytes` bytes.
  static void Saved(const CStringW& path, size_t bytes) {
    // This assertion ends only this function when the write fails, and the calling test goes on. A
    // size of 0 is meaningful: the helper counts an empty preview as a failed try.
    ASSERT_TRUE(tqn::test::write_file(U(path), std::string(bytes, 'p')));
  }
  static std::string Key(const COrvaMessage* m) {
    // The result, "session|message id", is also how the sink writes a message in its reports, so
    // an expected report is built as the function name, this key and "|code". The cast is there
    // because GetSessionID is not a const method.
    return U(const_cast<COrvaMessage*>(m)->GetSessionID()) + "|" + U(m->GetMessageID());
  }
  Jvt::Time Now() { return Jvt::Time::Now(); }
  // Moves forward only, since the amount is cast to an unsigned number of milliseconds. Tests that
  // set the clock back use set_real_time_us, which takes microseconds.
  void Advance(int64_t ms) { clock_->advance_ms(static_cast<uint64_t>(ms)); }
  // The request of a message in the queue, or null.
  AutoRequest_s* Queued(const COrvaMessage* m) {
    // Looks through the top level of the queue only. A message whose request was attached to
    // another one's download gives null here, although it is still waiting.
    for (AutoRequest_s* r : helper_.requests)
      if (r != nullptr && r->key.messageId == m->GetMessageID()) return r;
    return nullptr;
  }
  int32_t RowState(const COrvaMessage* m) {
    // Reads the row from the database and not the cached message, so a test can tell that a state
    // change was also written. A message without a row gives -1.
    orva_data::MessageDBRecordEx_s row;
    if (Db()->QueryMessageByGuid(m->GetMessageID(), &row) == 0) return -1;
    return row.state;
  }
  // The send flag the data model keeps for the message; -1 without one.
  int32_t SendFlag(const COrvaMessage* m) {
    // The data model fills two parallel lists, and the flag at an index belongs to the info at the
    // same index; the loop stops at the shorter one.
    std::vector<orva_data::MessageSendInfo_s> infos;
    std::vector<int32_t> flags;
    model_->GetAllMessageSendInfos(infos, flags);
    for (size_t i = 0; i < infos.size() && i < flags.size(); ++i)
      if (infos[i].messageId == m->GetMessageID()) return flags[i];
    return -1;
  }
  // Counts from the last time the test cleared sink_.calls, so a test that loops over cases clears
  // the list at the start of each round.
  size_t Count(const std::string& op) const { return sink_.CallsOf(op).size(); }

  std::optional<plat::clock::fake_clock> clock_;
  testing::ScopedRecordingAsynLoaders loaders_;
  std::string log_;
  std::string folder_;
  AutoRequestSinkDouble sink_;
  // Only the address matters: SetUp hands it to the helper as a non-null web service, and no test
  // reads or writes the number.
  int webServiceMarker_ = 0;
  CMSGE2EContext e2e_;
  COrvaAutoRequestHelper helper_;
};

// ---- uploads (kind 0) and resends (kind 1)

TEST_F(AutoRequestTest, TheUploadRecordCarriesPathIdsFlagAndTheFileTypeOfEachMessageType) {
  struct Case {
    int32_t messageType;
    int32_t uploadType;
    int32_t pictureOrAudio;
    size_t attachments;
  };
  // Columns as in Case: message type, upload file type, picture-or-audio flag, number of
  // attachments. Audio (2) and video (3) both upload as file type 3 and differ only in the flag, 1
  // against 0, so neither column can be dropped.
  const Case cases[] = {{1, 2, 1, 0}, {2, 3, 1, 0},  {3, 3, 0, 0},  {4, 0, 0, 0}, {5, 2, 1, 0},
                        {6, 2, 1, 0}, {10, 1, 0, 0}, {13, 7, 0, 0}, {15, 11, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messageType);
    COrvaMessage* m = Message(c.messageType, Outgoing(c.messageType));
    helper_.QueueMessageRequest(m, AutoRequestKind_Upload);
    EXPECT_EQ(m->m_autoRequestPending, 1);
    EXPECT_TRUE(sink_.uploads.empty());  // the next pass uploads
    helper_.ProcessRequests(Now());
    ASSERT_EQ(sink_.uploads.size(), 1u);
    const SendMessageParam_s& up = sink_.uploads[0];
    EXPECT_EQ(up.filePath, CStringW(L"/local/out.bin"));
    EXPECT_EQ(up.sessionId, kAnn);
    EXPECT_EQ(up.messageId, m->GetMessageID());
    EXPECT_EQ(up.pictureOrAudio, c.pictureOrAudio);
    EXPECT_EQ(up.uploadFileType, c.uploadType);
    // The same pair is asked of the web service helper's own mapping, so the record and that
    // mapping cannot drift apart unnoticed.
    EXPECT_EQ(COrvaWebServiceHelper::MessageTypeToFileType(c.messageType), c.uploadType);
    ASSERT_EQ(up.attachments.size(), c.attachments);
    if (c.attachments != 0) {
      EXPECT_EQ(up.attachments[0].s[1], CStringW(L"drive-9"));
    }
    EXPECT_TRUE(up.fileKey.IsEmpty());
    EXPECT_TRUE(up.fileKeyInfo.IsEmpty());
    AutoRequest_s* r = Queued(m);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->state, AutoRequestState_Uploading);
    EXPECT_EQ(m->m_transferRequestId, r->requestId);
    EXPECT_EQ(m->GetFile()->GetState(), 1);
    // The next case must start with an empty queue and an empty upload list, because it reads its
    // record as uploads[0]. The local r is gone from the queue after this.
    helper_.ClearAll();
    sink_.uploads.clear();
  }
  // Types without a mapping give 0, the same value that type 4 has in the table above.
  EXPECT_EQ(COrvaWebServiceHelper::MessageTypeToFileType(0), 0);
  EXPECT_EQ(COrvaWebServiceHelper::MessageTypeToFileType(100), 0);
}

// By tries, five rounds of start and failure end the request inside the fifth response, with no
// further pass. By time, one failure is followed by 120,000 ms, and the next pass gives up before
// it starts a second upload, hence the count of 1 against 5.
TEST_F(AutoRequestTest, FiveFailedUploadsOrTwoMinutesGiveTheMessageUpWith5003) {
  for (const bool byTime : {false, true}) {
    SCOPED_TRACE(byTime ? "by time" : "by tries");
    sink_.calls.clear();
    COrvaMessage* m = Message(10, Outgoing(10));
    // The send info starts with flag 1, so the 0 expected at the end shows that giving up changed
    // it.
    model_->AddMessageSendInfo(m->GetMessageID(), kAnn, 1, m->GetMessageTime().ToInternalValue());
    helper_.QueueMessageRequest(m, AutoRequestKind_Upload);
    for (int attempt = 1; attempt <= 5; ++attempt) {
      helper_.ProcessRequests(Now());
      AutoRequest_s* r = Queued(m);
      ASSERT_NE(r, nullptr) << attempt;
      ASSERT_EQ(r->state, AutoRequestState_Uploading);
      EXPECT_TRUE(helper_.ProcessUploadResponse(r->requestId, 1, CStringW(), CStringW()));
      EXPECT_EQ(m->GetFile()->GetState(), 2);
      if (byTime) {
        Advance(120 * 1000);
        helper_.ProcessRequests(Now());
        break;
      }
      Advance(1000);
    }
    EXPECT_EQ(Queued(m), nullptr);
    EXPECT_EQ(Count("FS_UploadFile"), byTime ? 1u : 5u);
    EXPECT_EQ(sink_.Reports(), (std::vector<std::string>{"NotifyAutoRequestUI69(" + Key(m) + "|5003)"}));
    EXPECT_EQ(m->GetMessageState(), 4);
    EXPECT_EQ(RowState(m), 4);
    EXPECT_EQ(SendFlag(m), 0);
    EXPECT_EQ(m->m_autoRequestPending, 0);
  }
}

// Heart-beats run once a second from 0 to 500 s, well past the 120 s at which a failed upload is
// dropped. The Uploading state exempts the request from the limit: it stays queued, is not
// uploaded again and is not reported.
TEST_F(AutoRequestTest, AnUploadUnderWayIsNeverGivenUp) {
  COrvaMessage* m = Message(10, Outgoing(10));
  helper_.QueueMessageRequest(m, AutoRequestKind_Upload);
  for (int s = 0; s <= 500; s += 1) {
    helper_.OnHeartBeat(Now());
    Advance(1000);
  }
  ASSERT_NE(Queued(m), nullptr);
  EXPECT_EQ(Queued(m)->state, AutoRequestState_Uploading);
  EXPECT_EQ(Count("FS_UploadFile"), 1u);
  EXPECT_TRUE(sink_.Reports().empty());
}

TEST_F(AutoRequestTest, AnUploadWhileTheChatIsDownOnlySendsOnTheLaterPasses) {
  COrvaMessage* m = Message(1, Outgoing(1));
  model_->AddMessageSendInfo(m->GetMessageID(), kAnn, 0, m->GetMessageTime().ToInternalValue());
  helper_.QueueMessageRequest(m, AutoRequestKind_Upload);
  helper_.ProcessRequests(Now());
  // Three scripted refusals, after which the sink falls back to its default answer. The first is
  // used by the send inside ProcessUploadResponse and the other two by the first two heart-beats,
  // so the third heart-beat makes the fourth send, which succeeds.
  sink_.Script("SendMessageForAutoRequest", {0, 0, 0});
  ASSERT_TRUE(helper_.ProcessUploadResponse(Queued(m)->requestId, 0, L"mf-7", L"wf-7"));
  ASSERT_NE(Queued(m), nullptr);
  EXPECT_EQ(Queued(m)->state, AutoRequestState_SendFailed);
  EXPECT_EQ(m->GetFile()->GetState(), 4);
  EXPECT_EQ(m->GetFile()->GetMessageFileId(), CStringW(L"mf-7"));
  EXPECT_EQ(m->GetFile()->GetWebFileId(), CStringW(L"wf-7"));
  for (int pass = 0; pass < 3; ++pass) {
    // Two seconds is the pace of the heart-beat, so each of these three runs a pass. A shorter
    // step would skip some of them and leave the request in the queue.
    Advance(2000);
    helper_.OnHeartBeat(Now());
  }
  EXPECT_EQ(Queued(m), nullptr);  // the fourth send went through
  EXPECT_EQ(Count("FS_UploadFile"), 1u);
  EXPECT_EQ(Count("SendMessageForAutoRequest"), 4u);
  EXPECT_EQ(m->GetMessageState(), 1);
  EXPECT_EQ(RowState(m), 1);
  EXPECT_EQ(SendFlag(m), 1);
  EXPECT_TRUE(sink_.Reports().empty());
  EXPECT_EQ(m->m_autoRequestPending, 0);
}

TEST_F(AutoRequestTest, UploadsThatCannotStartEndInTheSamePass) {
  // Already uploaded: no upload, no send, no report.
  IOrvaFile* done = Outgoing(10);
  // A message file id means that the file was uploaded before, which alone is enough to end the
  // request.
  done->SetMessageFileId(L"mf-old");
  COrvaMessage* uploaded = Message(10, done);
  helper_.QueueMessageRequest(uploaded, AutoRequestKind_Upload);
  helper_.ProcessRequests(Now());
  EXPECT_EQ(Queued(uploaded), nullptr);
  EXPECT_EQ(uploaded->m_autoRequestPending, 0);
  EXPECT_TRUE(sink_.calls.empty());
  // The module refuses the upload: -1.
  COrvaMessage* refused = Message(10, Outgoing(10));
  sink_.Script("FS_UploadFile", {0});
  helper_.QueueMessageRequest(refused, AutoRequestKind_Upload);
  helper_.ProcessRequests(Now());
  EXPECT_EQ(Queued(refused), nullptr);
  EXPECT_EQ(sink_.Reports(), (std::vector<std::string>{"NotifyAutoRequestUI69(" + Key(refused) + "|-1)"}));
  EXPECT_EQ(refused->GetMessageState(), 2);  // left as it was
  // No file at all: failed for good, silently.
  COrvaMessage* noFile = Message(10, nullptr);
  helper_.QueueMessageRequest(noFile, AutoRequestKind_Upload);
  helper_.ProcessRequests(Now());
  EXPECT_TRUE(helper_.requests.empty());
  // This is still the one report of the refused upload, counted from the start of the test; the
  // message without a file has added none.
  EXPECT_EQ(sink_.Reports().size(), 1u);
}

// Thirty passes at age 0 and one at 9,999 ms make 31 sends. At 10,000 ms the limit is checked
// before sending, so the last pass reports 5003 and the number of sends stays at 31.
TEST_F(AutoRequestTest, AResendIsTriedOnEveryPassAndGivenUpAtTenSeconds) {
  COrvaMessage* m = Message(0, nullptr);
  model_->AddMessageSendInfo(m->GetMessageID(), kAnn, 1, m->GetMessageTime().ToInternalValue());
  sink_.defaults["SendMessageForAutoRequest"] = 0;
  helper_.QueueMessageRequest(m, AutoRequestKind_Resend);
  for (int i = 0; i < 30; ++i) helper_.ProcessRequests(Now());  // tries never count for a resend
  Advance(9999);
  helper_.ProcessRequests(Now());
  ASSERT_NE(Queued(m), nullptr);
  EXPECT_EQ(Queued(m)->triedTimes, 31u);
  EXPECT_TRUE(sink_.Reports().empty());
  Advance(1);
  helper_.ProcessRequests(Now());
  EXPECT_EQ(Queued(m), nullptr);
  EXPECT_EQ(Count("SendMessageForAutoRequest"), 31u);
  EXPECT_EQ(sink_.Reports(), (std::vector<std::string>{"NotifyAutoRequestUI69(" + Key(m) + "|5003)"}));
  EXPECT_EQ(RowState(m), 4);
  EXPECT_EQ(SendFlag(m), 0);
}

TEST_F(AutoRequestTest, GiveUpRuleByStateKindAndTime) {
  struct Case {
    int32_t kind, state;
    uint32_t tries;
    int64_t ageMs;
    bool giveUp;
  };
  // Columns: kind, state, tries, age in ms, verdict. Kind 0 ends at 5 tries, kind 1 at 10,000 ms
  // whatever its tries, kind 3 at 2 tries or 240,000 ms. Exemption depends on kind and state
  // together: state 4 spares kind 1 at 999,000 ms, yet kind 2 in state 4 ends at 120,000 ms. A
  // kind without a rule, 7, is kept.
  const Case cases[] = {
      {0, 3, 9, 999000, false}, {1, 4, 0, 999000, false}, {3, 6, 9, 999000, false}, {2, 4, 0, 120000, true},
      {4, 6, 0, 119000, false}, {4, 4, 2, 1000, true},     {0, 1, 4, 119999, false}, {0, 1, 5, 0, true},
      {1, 0, 99, 9999, false},  {1, 0, 0, 10000, true},    {3, 5, 1, 239999, false}, {3, 5, 1, 240000, true},
      {3, 5, 2, 0, true},       {7, 0, 99, 999000, false},
  };
  for (const Case& c : cases) {
    AutoRequest_s r(c.kind);
    r.state = c.state;
    r.triedTimes = c.tries;
    // The age is counted from the request's own enqueue time, so the rule is tested by passing a
    // later time and the clock itself need not move.
    EXPECT_EQ(helper_.ShouldGiveUp(&r, r.enqueueTime + Jvt::TimeDelta::FromMilliseconds(c.ageMs)), c.giveUp)
        << c.kind << " " << c.state << " " << c.tries << " " << c.ageMs;
  }
  // A fresh kind 1 request with no tries would be kept at a normal time, so the three verdicts
  // below come from the times alone: an empty current time, a current time before the enqueue
  // time, and an empty enqueue time.
  AutoRequest_s r(1);
  EXPECT_TRUE(helper_.ShouldGiveUp(&r, Jvt::Time()));  // no time
  EXPECT_TRUE(helper_.ShouldGiveUp(&r, r.enqueueTime - Jvt::TimeDelta::FromSeconds(1)));  // the clock went back
  r.enqueueTime = Jvt::Time();
  EXPECT_TRUE(helper_.ShouldGiveUp(&r, Now()));
}

// ---- the heart-beat

TEST_F(AutoRequestTest, HeartBeatsPaceThePassesAndAClockSetBackGivesUpWhatIsNotUnderWay) {
  sink_.defaults["SendMessageForAutoRequest"] = 0;
  COrvaMessage* resend = Message(0, nullptr);
  COrvaMessage* upload = Message(10, Outgoing(10));
  helper_.QueueMessageRequest(resend, AutoRequestKind_Resend);
  helper_.QueueMessageRequest(upload, AutoRequestKind_Upload);
  helper_.OnHeartBeat(Now());  // the first one runs a pass
  EXPECT_EQ(Count("SendMessageForAutoRequest"), 1u);
  // With the first pass at 0 ms, the beat at 1,500 ms does nothing and the one at 2,000 ms runs
  // the second pass. The refused resend is sent once per pass, so its call count is the number of
  // passes.
  Advance(1500);
  helper_.OnHeartBeat(Now());
  EXPECT_EQ(Count("SendMessageForAutoRequest"), 1u);
  Advance(500);
  helper_.OnHeartBeat(Now());
  EXPECT_EQ(Count("SendMessageForAutoRequest"), 2u);
  // Copied because ClearAll below removes the request, and the id is needed afterwards to show
  // that late results for it are turned away.
  const Jvt::CStringW uploadId = Queued(upload)->requestId;
  // One minute back, in microseconds. The time since the last pass is now negative, and the
  // heart-beat must still run a pass instead of waiting for the clock to catch up.
  clock_->set_real_time_us(Now().ToInternalValue() - 60 * 1000000LL);
  helper_.OnHeartBeat(Now());
  EXPECT_EQ(Queued(resend), nullptr);
  ASSERT_NE(Queued(upload), nullptr);  // under way: exempt
  EXPECT_EQ(sink_.Reports(), (std::vector<std::string>{"NotifyAutoRequestUI69(" + Key(resend) + "|5003)"}));
  helper_.ClearAll();
  // Once the queue is emptied the id is unknown, so both handlers answer false to leave the result
  // to the caller, and the file must not pick up the ids that came with it.
  EXPECT_FALSE(helper_.ProcessUploadResponse(uploadId, 0, L"mf", L"wf"));
  EXPECT_FALSE(helper_.ProcessDownloadPreview(uploadId, 0, L"x"));
  EXPECT_EQ(upload->GetFile()->GetMessageFileId(), CStringW());
}

// Requests that finished at queueing (a preview stored already, one downloading elsewhere, a
// tagged web picture) leave on the next pass without a report, even when the clock went back:
// a time-out report would tell the user interface a stored preview failed and forget its path.
TEST_F(AutoRequestTest, AFinishedRequestLeavesSilentlyWhenTheClockWentBack) {
  IOrvaFile* stored = WebFile("wf-stored");
  const CStringW previewPath = W(folder_ + "/stored");
  Saved(previewPath, 20);
  stored->AsPictureFile()->SetPicturePreviewPath(previewPath);
  stored->AsPictureFile()->SetPicturePreviewDownloaded(true);
  WebFile("wf-tagged", true);
  COrvaPictureFile* busy = Picture("wf-busy");
  COrvaMessage* m = Message(1, busy);
  // Set after Message, which applies the web file's transfer state to the file and could replace a
  // state set earlier. State 14 is the one a picture has while its preview downloads.
  busy->SetState(14);
  CStringW id;
  helper_.QueueWebFileRequest(L"wf-stored", id);
  helper_.QueueWebFileRequest(L"wf-tagged", id);
  helper_.QueueMessageRequest(m, AutoRequestKind_PicturePreview);
  ASSERT_EQ(helper_.requests.size(), 3u);
  // All three ended while being queued, yet they stay in the list until a pass removes them. That
  // gap is where the clock can change, as it does next.
  EXPECT_EQ(helper_.requests[0]->state, AutoRequestState_Done);
  EXPECT_EQ(helper_.requests[1]->state, AutoRequestState_Failed);
  EXPECT_EQ(helper_.requests[2]->state, AutoRequestState_Done);
  // With the time before their enqueue time, the give-up rule would answer yes for a waiting
  // request. Ended ones have to be dropped before that answer can produce a report.
  clock_->set_real_time_us(Now().ToInternalValue() - 5 * 1000000LL);
  helper_.ProcessRequests(Now());
  EXPECT_TRUE(helper_.requests.empty());
  EXPECT_TRUE(sink_.Reports().empty());
  EXPECT_TRUE(stored->AsPictureFile()->IsPicturePreviewDownloaded());
  EXPECT_EQ(stored->AsPictureFile()->GetPicturePreviewPath(), previewPath);
  EXPECT_TRUE(busy->IsPicturePreviewDownloading());
  EXPECT_EQ(m->m_autoRequestPending, 0);
}

// A download that fails for good on its retry takes the requests that waited on it along: their
// messages lose their marks too, so a later check queues them again.
TEST_F(AutoRequestTest, ARequestThatFailsOnItsRetryFreesTheMessagesThatWaitedOnIt) {
  COrvaMessage* first = Message(1, Picture("wf-retry", "a"));
  COrvaMessage* second = Message(1, Picture("wf-retry", "b"), kBob);
  helper_.QueueMessageRequest(first, AutoRequestKind_PicturePreview);
  helper_.QueueMessageRequest(second, AutoRequestKind_PicturePreview);
  ASSERT_EQ(helper_.requests.size(), 1u);
  ASSERT_EQ(helper_.requests[0]->subRequests.size(), 1u);
  // Result 1 counts as one failed try out of two, so the request stays for a retry and keeps its
  // sub-request.
  EXPECT_TRUE(helper_.ProcessDownloadPreview(helper_.requests[0]->requestId, 1, CStringW()));
  ASSERT_EQ(helper_.requests.size(), 1u);
  EXPECT_EQ(helper_.requests[0]->state, AutoRequestState_DownloadFailed);
  // The sink now refuses to start the download, which fails the request for good on the next pass
  // instead of counting as another try.
  sink_.defaults["FS_DownloadPicPreview"] = 0;
  helper_.ProcessRequests(Now());
  EXPECT_TRUE(helper_.requests.empty());
  EXPECT_EQ(first->m_autoRequestPending, 0);
  EXPECT_EQ(second->m_autoRequestPending, 0);
  sink_.defaults["FS_DownloadPicPreview"] = 1;
  // QueueAutoDownloadForMessage skips a message that is still marked, so this works only because
  // the mark was taken off the waiting message too.
  helper_.QueueAutoDownloadForMessage(second);
  ASSERT_NE(Queued(second), nullptr);
  EXPECT_EQ(Queued(second)->state, AutoRequestState_Downloading);
}

TEST_F(AutoRequestTest, AResultWhoseMessageIsGoneIsTheHelpersAndDropsTheRequest) {
  COrvaMessage* m = Message(10, Outgoing(10));
  helper_.QueueMessageRequest(m, AutoRequestKind_Upload);
  helper_.ProcessRequests(Now());
  // Copied while the request exists; the request is dropped further down, and the id is what a
  // late result would carry.
  const CStringW id = Queued(m)->requestId;
  EXPECT_FALSE(helper_.ProcessUploadResponse(L"not-ours", 0, L"mf", L"wf"));
  ASSERT_EQ(helper_.requests.size(), 1u);
  model_->DeleteMessage(kAnn, m->GetMessageID());
  AutoRequest_s* out = nullptr;
  // True with a null request has its own meaning: the id was the helper's, so the caller must not
  // handle the result elsewhere, but the message is gone and there is nothing to finish. An id the
  // helper does not know gives false and leaves the queue alone.
  EXPECT_TRUE(helper_.RequestObjFromRequestID(id, out));
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(helper_.requests.empty());
  EXPECT_TRUE(helper_.inflight.empty());
}

// ---- downloads (kinds 2, 3 and 4)

TEST_F(AutoRequestTest, TwoMessagesOfOneWebFileShareOneDownload) {
  COrvaMessage* first = Message(1, Picture("wf-1", "a"));
  COrvaMessage* second = Message(1, Picture("wf-1", "b"), kBob);
  helper_.QueueMessageRequest(first, AutoRequestKind_PicturePreview);
  helper_.QueueMessageRequest(second, AutoRequestKind_PicturePreview);
  ASSERT_EQ(helper_.requests.size(), 1u);  // the second waits on the first
  AutoRequest_s* parent = helper_.requests[0];
  ASSERT_EQ(parent->subRequests.size(), 1u);
  EXPECT_EQ(parent->subRequests.begin()->second->parent, parent);
  // The attached request shows the same state as its parent although no call was made for it; the
  // single FS_DownloadPicPreview belongs to the parent.
  EXPECT_EQ(parent->subRequests.begin()->second->state, AutoRequestState_Downloading);
  EXPECT_EQ(Count("FS_DownloadPicPreview"), 1u);
  EXPECT_EQ(first->m_previewRequestId, parent->requestId);
  const CStringW path = sink_.downloads[0].targetPath;
  // The file must exist with some bytes before the result is delivered, since an empty one would
  // count as a failed try.
  Saved(path, 100);
  // This takes parent out of the queue together with its sub-request, so the pointer is not used
  // below. The reports come parent first, then the request that waited on it.
  EXPECT_TRUE(helper_.ProcessDownloadPreview(parent->requestId, 0, path));
  EXPECT_TRUE(helper_.requests.empty());
  EXPECT_EQ(sink_.Reports(), (std::vector<std::string>{"Confirm_PreviewPicFileDownloaded(" + Key(first) + "|0)",
                                                       "Confirm_PreviewPicFileDownloaded(" + Key(second) + "|0)"}));
  EXPECT_TRUE(second->GetFile()->AsPictureFile()->IsPicturePreviewDownloaded());
  EXPECT_EQ(first->m_autoRequestPending, 0);
  EXPECT_EQ(second->m_autoRequestPending, 0);  // its sub-request went with the first
}

TEST_F(AutoRequestTest, AWebFileRequestAndAMessageRequestForOneFileShareOneDownload) {
  for (const bool webFileFirst : {true, false}) {
    SCOPED_TRACE(webFileFirst ? "web file first" : "message first");
    sink_.calls.clear();
    // Each round uses its own web file: the first round leaves its preview stored, and a stored
    // preview ends a new request without a download.
    const std::string id = webFileFirst ? "wf-a" : "wf-b";
    WebFile(id);
    COrvaMessage* m = Message(1, Picture(id));
    CStringW webRequestId;
    if (webFileFirst) helper_.QueueWebFileRequest(W(id), webRequestId);
    helper_.QueueMessageRequest(m, AutoRequestKind_PicturePreview);
    if (!webFileFirst) helper_.QueueWebFileRequest(W(id), webRequestId);
    ASSERT_EQ(helper_.requests.size(), 1u);
    AutoRequest_s* parent = helper_.requests[0];
    EXPECT_EQ(parent->kind, webFileFirst ? AutoRequestKind_WebFilePreview : AutoRequestKind_PicturePreview);
    ASSERT_EQ(parent->subRequests.size(), 1u);
    EXPECT_EQ(Count("FS_DownloadPreviewByID") + Count("FS_DownloadPicPreview"), 1u);
    // The caller gets an id even when its request was attached to a message's download, because
    // the report that ends it will name that id.
    EXPECT_FALSE(webRequestId.IsEmpty());
    const CStringW path = W(folder_ + "/" + id);
    Saved(path, 10);
    EXPECT_TRUE(helper_.ProcessDownloadPreview(parent->requestId, 0, path));
    EXPECT_TRUE(helper_.requests.empty());
    const std::vector<std::string> reports = sink_.Reports();
    ASSERT_EQ(reports.size(), 2u);
    const std::string webReport = "Confirm_PreviewPicDownloadedByWebFileID(" + U(webRequestId) + "|" + id + "|0)";
    const std::string messageReport = "Confirm_PreviewPicFileDownloaded(" + Key(m) + "|0)";
    EXPECT_EQ(reports[0], webFileFirst ? webReport : messageReport);
    EXPECT_EQ(reports[1], webFileFirst ? messageReport : webReport);
  }
}

// Both codes end the request on the first result, with no second download, whereas result 1 leaves
// one retry. 5061 is reported unchanged and 5062 as 5003.
TEST_F(AutoRequestTest, CodesThatEndAPreviewAtOnce) {
  struct Case {
    int32_t result;
    int32_t reported;
  };
  for (const Case c : {Case{5061, 5061}, Case{5062, 5003}}) {
    SCOPED_TRACE(c.result);
    sink_.calls.clear();
    COrvaMessage* m = Message(1, Picture("wf-" + std::to_string(c.result)));
    helper_.QueueMessageRequest(m, AutoRequestKind_PicturePreview);
    ASSERT_NE(Queued(m), nullptr);
    EXPECT_TRUE(helper_.ProcessDownloadPreview(Queued(m)->requestId, c.result, CStringW()));
    EXPECT_EQ(Queued(m), nullptr);
    EXPECT_EQ(sink_.Reports(), (std::vector<std::string>{"Confirm_PreviewPicFileDownloaded(" + Key(m) + "|" +
                                                         std::to_string(c.reported) + ")"}));
    EXPECT_EQ(Count("FS_DownloadPicPreview"), 1u);
    EXPECT_EQ(m->m_autoRequestPending, 0);
  }
}

TEST_F(AutoRequestTest, AnEmptyPreviewIsAFailedTry) {
  COrvaMessage* m = Message(1, Picture("wf-0"));
  IOrvaFile* web = WebFile("wf-web0");
  CStringW webRequestId;
  helper_.QueueMessageRequest(m, AutoRequestKind_PicturePreview);
  helper_.QueueWebFileRequest(L"wf-web0", webRequestId);
  ASSERT_EQ(helper_.requests.size(), 2u);
  const int32_t webState = web->GetState();
  CStringW lastWebId;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    AutoRequest_s* mr = Queued(m);
    ASSERT_NE(mr, nullptr);
    const CStringW path = W(folder_ + "/empty" + std::to_string(attempt));
    Saved(path, 0);
    EXPECT_TRUE(helper_.ProcessDownloadPreview(mr->requestId, 0, path));
    AutoRequest_s* wr = nullptr;
    // A web-file request has no message, so Queued cannot find it and it is looked up by kind.
    for (AutoRequest_s* r : helper_.requests)
      if (r->kind == AutoRequestKind_WebFilePreview) wr = r;
    ASSERT_NE(wr, nullptr);
    // Read again on each try because the final report is expected to carry the id of the last
    // download, not the one handed out at queueing.
    lastWebId = wr->requestId;
    EXPECT_TRUE(helper_.ProcessDownloadPreview(wr->requestId, 0, path));
    // Only the first empty file leaves the requests waiting. The second one reaches the limit of
    // two tries and ends both inside the response, after which mr and wr must not be read.
    if (attempt == 1) {
      ASSERT_EQ(helper_.requests.size(), 2u);
      EXPECT_EQ(mr->state, AutoRequestState_DownloadFailed);
      EXPECT_EQ(m->GetFile()->GetState(), 16);  // the picture keeps its preview state meanwhile
      EXPECT_EQ(web->GetState(), webState);     // the web file's stays as it was
      EXPECT_TRUE(sink_.Reports().empty());
      helper_.ProcessRequests(Now());  // downloads again
      EXPECT_EQ(Count("FS_DownloadPicPreview"), 2u);
      EXPECT_EQ(Count("FS_DownloadPreviewByID"), 2u);
    }
  }
  EXPECT_TRUE(helper_.requests.empty());
  EXPECT_EQ(sink_.Reports(),
            (std::vector<std::string>{"Confirm_PreviewPicFileDownloaded(" + Key(m) + "|5003)",
                                      "Confirm_PreviewPicDownloadedByWebFileID(" + U(lastWebId) + "|wf-web0|5003)"}));
}

TEST_F(AutoRequestTest, TheDownloadRecordsFlags) {
  // The policy flag stays for a plain received picture, and is cleared for a tagged one and
  // for one I sent.
  struct Case {
    const char* name;
    bool tagged, mine;
    int32_t policy;
  };
  for (const Case c : {Case{"plain", false, false, 1}, Case{"tagged", true, false, 0}, Case{"mine", false, true, 0}}) {
    SCOPED_TRACE(c.name);
    COrvaPictureFile* f = Picture(std::string("wf-") + c.name);
    f->pictureTag = c.tagged ? 1 : 0;
    f->isSentByMe = c.mine ? 1 : 0;
    COrvaMessage* m = Message(1, f);
    // Cleared in each round so that downloads[0] is the record of this case.
    sink_.downloads.clear();
    helper_.QueueMessageRequest(m, AutoRequestKind_PicturePreview);
    ASSERT_EQ(sink_.downloads.size(), 1u);
    const DownloadFileParam_s& d = sink_.downloads[0];
    EXPECT_EQ(d.checkTransferPolicy, c.policy);
    EXPECT_EQ(d.messageFileId, f->GetMessageFileId());
    EXPECT_EQ(d.webFileId, f->GetWebFileId());
    EXPECT_EQ(d.sessionId, kAnn);
    EXPECT_FALSE(d.targetPath.IsEmpty());
    EXPECT_EQ(f->GetState(), 14);
  }
  COrvaMessage* voice = Message(2, Audio("mf-voice"));
  sink_.calls.clear();
  helper_.QueueAutoDownloadForMessage(voice);
  ASSERT_EQ(sink_.CallsOf("FS_DownloadFile").size(), 1u);
  const std::string call = sink_.CallsOf("FS_DownloadFile")[0];
  // Resume offset, raw file, picture or audio, the audio flag, the policy check.
  EXPECT_NE(call.find("|0,0,0,1,0|"), std::string::npos) << call;
  EXPECT_EQ(sink_.downloads.back().webFileId, CStringW());
  // The local path is set when the download starts, before any byte arrives, so it already equals
  // the target path here.
  EXPECT_EQ(voice->GetFile()->GetLocalPath(), sink_.downloads.back().targetPath);
  EXPECT_EQ(voice->GetFile()->GetState(), 10);
  EXPECT_EQ(voice->m_transferRequestId, Queued(voice)->requestId);
  // The audio arrives.
  Saved(sink_.downloads.back().targetPath, 5);
  // Audio results go through ProcessDownloadFile and are reported with NotifyAutoRequestUI70,
  // while previews use ProcessDownloadPreview and the Confirm_ reports.
  EXPECT_TRUE(helper_.ProcessDownloadFile(Queued(voice)->requestId, 0, sink_.downloads.back().targetPath));
  EXPECT_EQ(Queued(voice), nullptr);
  EXPECT_EQ(sink_.Reports().back(), "NotifyAutoRequestUI70(" + Key(voice) + "|0)");
  EXPECT_TRUE(voice->GetFile()->IsDownloaded());
}

TEST_F(AutoRequestTest, RequestsThatNeedNoDownload) {
  // A tagged web picture: failed for good without a download.
  WebFile("wf-tag", true);
  CStringW id;
  helper_.QueueWebFileRequest(L"wf-tag", id);
  EXPECT_TRUE(id.IsEmpty());
  ASSERT_EQ(helper_.requests.size(), 1u);
  EXPECT_EQ(helper_.requests[0]->state, AutoRequestState_Failed);
  // A preview downloading elsewhere with nothing in flight: done, silently.
  COrvaPictureFile* busy = Picture("wf-busy");
  COrvaMessage* m = Message(1, busy);
  busy->SetState(14);
  helper_.QueueMessageRequest(m, AutoRequestKind_PicturePreview);
  ASSERT_NE(Queued(m), nullptr);
  EXPECT_EQ(Queued(m)->state, AutoRequestState_Done);
  // A message request that ended at queueing still has a request id, unlike the web-file request
  // below, whose caller gets an empty one because no report will follow.
  EXPECT_FALSE(Queued(m)->requestId.IsEmpty());
  // The same for a web file whose preview downloads elsewhere: no id to wait for.
  IOrvaFile* busyWeb = WebFile("wf-busy-web");
  busyWeb->SetState(14);
  // Filled beforehand, so that finding it empty shows the helper cleared it and did not merely
  // leave it untouched.
  CStringW webId = L"stale";
  helper_.QueueWebFileRequest(L"wf-busy-web", webId);
  EXPECT_TRUE(webId.IsEmpty());
  EXPECT_EQ(helper_.requests.back()->state, AutoRequestState_Done);
  helper_.ProcessRequests(Now());
  EXPECT_TRUE(helper_.requests.empty());
  EXPECT_EQ(Count("FS_DownloadPicPreview") + Count("FS_DownloadPreviewByID"), 0u);
  EXPECT_TRUE(sink_.Reports().empty());
  EXPECT_EQ(m->m_autoRequestPending, 0);
}

// Four calls that must queue nothing: a message already marked, an audio file in state 10
// (downloading), a message without a file, and null. The mark is also what stops the second call
// for fresh at the end.
TEST_F(AutoRequestTest, QueueAutoDownloadSkipsMarkedMessagesAndAudioUnderDownload) {
  COrvaMessage* marked = Message(1, Picture("wf-m"));
  marked->m_autoRequestPending = 1;
  COrvaAudioFile* busy = Audio("mf-busy");
  COrvaMessage* downloading = Message(2, busy);
  busy->SetState(10);
  COrvaMessage* text = Message(0, nullptr);
  helper_.QueueAutoDownloadForMessage(marked);
  helper_.QueueAutoDownloadForMessage(downloading);
  helper_.QueueAutoDownloadForMessage(text);
  helper_.QueueAutoDownloadForMessage(nullptr);
  EXPECT_TRUE(helper_.requests.empty());
  EXPECT_TRUE(sink_.calls.empty());
  COrvaMessage* fresh = Message(1, Picture("wf-f"));
  helper_.QueueAutoDownloadForMessage(fresh);
  ASSERT_NE(Queued(fresh), nullptr);
  EXPECT_EQ(Queued(fresh)->kind, AutoRequestKind_PicturePreview);
  helper_.QueueAutoDownloadForMessage(fresh);  // marked now
  EXPECT_EQ(helper_.requests.size(), 1u);
}

TEST_F(AutoRequestTest, AHelperThatIsNotReadyDoesNothing) {
  // None of the pointers that SetUp gives helper_ are set on this one. Queueing by kind still
  // stores the request, in state New, but processing it does nothing and the automatic variant
  // does not even store one.
  COrvaAutoRequestHelper idle;
  COrvaMessage* m = Message(1, Picture("wf-idle"));
  idle.QueueMessageRequest(m, AutoRequestKind_PicturePreview);
  ASSERT_EQ(idle.requests.size(), 1u);  // queued, not started
  EXPECT_EQ(idle.requests[0]->state, AutoRequestState_New);
  idle.ProcessRequest(idle.requests[0]);
  idle.QueueAutoDownloadForMessage(Message(1, Picture("wf-idle2")));
  EXPECT_EQ(idle.requests.size(), 1u);
  AutoRequest_s* out = nullptr;
  EXPECT_FALSE(idle.RequestObjFromRequestID(L"x", out));
  EXPECT_TRUE(sink_.calls.empty());
}

// ---- passes that change the queue under them

TEST_F(AutoRequestTest, APassThatAttachesARequestProcessesEveryOtherOnce) {
  COrvaMessage* first = Message(1, Picture("wf-it", "a"));
  helper_.QueueMessageRequest(first, AutoRequestKind_PicturePreview);
  ASSERT_EQ(helper_.requests.size(), 1u);
  // A second picture of the same file queued in state 0 (as after a restart by a key response),
  // then three resends behind it.
  COrvaMessage* second = Message(1, Picture("wf-it", "b"), kBob);
  auto* waiting = new AutoRequest_s(AutoRequestKind_PicturePreview);
  waiting->key.messageId = second->GetMessageID();
  waiting->key.sessionId = kBob;
  // Pushed straight into the queue, because QueueMessageRequest would attach it to the first
  // request at once and the pass would have nothing to attach.
  helper_.requests.push_back(waiting);
  std::vector<COrvaMessage*> resends;
  for (int i = 0; i < 3; ++i) {
    resends.push_back(Message(0, nullptr));
    helper_.QueueMessageRequest(resends.back(), AutoRequestKind_Resend);
  }
  sink_.defaults["SendMessageForAutoRequest"] = 0;
  helper_.ProcessRequests(Now());
  // Five requests go in: the download, the waiting picture and three resends. The pass moves the
  // picture under the first one while walking the list, which leaves four. A walk that lost its
  // place would send a resend twice or not at all, so each must show exactly one send.
  ASSERT_EQ(helper_.requests.size(), 4u);
  EXPECT_EQ(helper_.requests[0]->subRequests.size(), 1u);
  EXPECT_EQ(waiting->parent, helper_.requests[0]);
  for (COrvaMessage* r : resends)
    EXPECT_EQ(std::count(sink_.calls.begin(), sink_.calls.end(), "SendMessageForAutoRequest(" + U(r->GetMessageID()) + ")"),
              1);
  // A key response that restarts it walks the same way.
  helper_.ClearAll();
}

TEST_F(AutoRequestTest, ASinkThatCallsBackDuringAPassLeavesTheQueueSound) {
  // The messenger empties the helper (a sign-out) from inside a report.
  sink_.defaults["SendMessageForAutoRequest"] = 0;
  std::vector<COrvaMessage*> resends;
  for (int i = 0; i < 3; ++i) {
    resends.push_back(Message(0, nullptr));
    helper_.QueueMessageRequest(resends.back(), AutoRequestKind_Resend);
  }
  // The callback empties the queue while the pass is still walking it, so the pass cannot rely on
  // its list or on the current request once a report returns.
  sink_.onCall = [this](const std::string& call) {
    if (call.rfind("NotifyAutoRequestUI69", 0) == 0) helper_.ClearAll();
  };
  // 10,000 ms is the limit for resends, so all three are due. The first report empties the queue,
  // and the other two are gone before their turn, which leaves one report.
  Advance(10000);
  helper_.ProcessRequests(Now());
  sink_.onCall = nullptr;
  EXPECT_TRUE(helper_.requests.empty());
  EXPECT_EQ(sink_.Reports().size(), 1u);
}

// A seeded run of queueing, heart-beats, results, key responses, removals and emptying on the
// fake clock: the sanitizers watch the memory, and every report names a request of the run and
// comes once: a message's by its message, a web file's by the request id its caller was handed
// (never an empty one: a request that handed out none ends without a report). CI runs a fixed
// table of seeds; AUTO_REQUEST_SEED replays one ("N") or scans a range ("FIRST-LAST").
// The table, from a scan of the first 7500 seeds: finished web-file requests met by a pass after
// the clock went back (1694554294, 183, 579), a message request attached to a download under way
// and then waiting for its key (2275), and the runs with the most sub-requests (3523), successes
// (175), failures for good (5648), key refusals (4559) and reports (5595).
constexpr uint32_t kModelSeeds[] = {1694554294, 183, 579, 2275, 3523, 175, 5648, 4559, 5595};

// "7" gives the single seed 7 and "5-8" gives 5, 6, 7 and 8; a reversed range gives none. The test
// s >= first ends the loop when last is the largest 32-bit value, where ++s would wrap to 0 and s
// <= last would stay true.
std::vector<uint32_t> ModelSeeds() {
  const char* given = std::getenv("AUTO_REQUEST_SEED");
  if (given == nullptr) return {std::begin(kModelSeeds), std::end(kModelSeeds)};
  char* end = nullptr;
  const uint32_t first = static_cast<uint32_t>(std::strtoul(given, &end, 10));
  const uint32_t last = *end == '-' ? static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 10)) : first;
  std::vector<uint32_t> seeds;
  for (uint32_t s = first; s <= last && s >= first; ++s) seeds.push_back(s);
  return seeds;
}

class AutoRequestModelTest : public AutoRequestTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(AutoRequestModelTest, SeededModelRun) {
  const uint32_t seed = GetParam();
  // Printed and flushed before the run starts, because the trace below appears only with a failed
  // assertion and a crash would hide the seed.
  std::cout << "[ SEED     ] " << seed << std::endl;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // Gives 0 to n-1. All choices come from this one generator in order, so an added, removed or
  // moved pick changes every later step, and the seeds in the table would no longer reach the
  // situations described for them.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  std::map<std::string, int> reports;  // by the report's request: message key, or request id and web file id
  std::map<int32_t, int> codes;
  std::set<std::string> messages, webFiles;  // what the run queued
  sink_.onCall = [&](const std::string& call) {
    if (call.rfind("Notify", 0) != 0 && call.rfind("Confirm_", 0) != 0) return;
    // For "Confirm_PreviewPicFileDownloaded(ann@h|id|0)" the key is "ann@h|id", the text between
    // the bracket and the last bar. The code starts after that bar, and stoi stops at the closing
    // bracket. The first bar splits the key into a and b, which for a web-file report are the
    // request id and the web file id.
    const size_t open = call.find('('), last = call.rfind('|'), first = call.find('|', open);
    const std::string key = call.substr(open + 1, last - open - 1);
    ++reports[key];
    ++codes[std::stoi(call.substr(last + 1))];
    const std::string a = call.substr(open + 1, first - open - 1), b = call.substr(first + 1, last - first - 1);
    if (call.rfind("Confirm_PreviewPicDownloadedByWebFileID", 0) == 0) {
      EXPECT_FALSE(a.empty()) << call << ": a report its caller has no id for";
      EXPECT_TRUE(webFiles.count(b)) << call;
    } else {
      EXPECT_TRUE(messages.count(key)) << call;
    }
  };
  int made = 0;
  int attached = 0;  // sub-requests seen after the steps, summed
  for (int step = 0; step < 1000; ++step) {
    // The sink's answers change at every step: a send succeeds one time in three, and a transfer
    // starts four times in five.
    sink_.defaults["SendMessageForAutoRequest"] = pick(3) == 0 ? 1 : 0;
    sink_.defaults["FS_UploadFile"] = pick(5) != 0;
    sink_.defaults["FS_DownloadPicPreview"] = pick(5) != 0;
    sink_.defaults["FS_DownloadPreviewByID"] = pick(5) != 0;
    switch (pick(10)) {
      case 0:
      case 1: {  // a message request of a message of its own
        const std::string n = std::to_string(++made);
        // The draw is used directly as the request kind: 0 upload, 1 resend, 2 picture preview, 3
        // audio. Pictures choose among four web files, wf-s0 to wf-s3, so that many of them meet
        // on one download and get attached.
        const int kind = pick(4);
        IOrvaFile* file = kind == 0 ? Outgoing(1) : kind == 3 ? static_cast<IOrvaFile*>(Audio("mf-a" + n))
                                                           : Picture("wf-s" + std::to_string(pick(4)), n);
        COrvaMessage* m = Message(kind == 3 ? 2 : 1, kind == 1 ? nullptr : file, pick(2) ? kAnn : kBob);
        // A file was made for the resend as well but not attached to its message, so it is still
        // this code's to destroy.
        if (kind == 1) file->Destroy();
        if (kind >= 2 && pick(3) == 0) m->m_flags |= MessageFlag_E2E;
        // Recorded before queueing, so that the message is already known should queueing itself
        // lead to a report.
        messages.insert(Key(m));
        helper_.QueueMessageRequest(m, kind);
        // As while its key is fetched. Only the message's own request: the last one queued may
        // be another's, when this one was attached to a download under way.
        if ((kind == 2 || kind == 3) && pick(3) == 0) {
          AutoRequest_s* own = Queued(m);
          if (own != nullptr && own->state == AutoRequestState_Failed && m->IsE2EMessage())
            own->state = AutoRequestState_WaitingForKey;
        }
        break;
      }
      case 2: {  // a web-file request of a web file of its own, or of a message's file
        // Half of the requests use a new web file and the other half one of the four ids the
        // pictures use, so message and web-file requests also meet on one download.
        const std::string id = pick(2) ? "wf-w" + std::to_string(++made) : "wf-s" + std::to_string(pick(4));
        if (model_->GetWebFileByID(W(id)) == nullptr) WebFile(id, pick(6) == 0);
        CStringW out;
        webFiles.insert(id);
        helper_.QueueWebFileRequest(W(id), out);
        break;
      }
      case 3:
        // Up to four seconds, on both sides of the two-second pace, so some heart-beats run a pass
        // and others do not.
        Advance(pick(4000));
        helper_.OnHeartBeat(Now());
        break;
      case 4: {  // a result for an id in flight or an unknown one
        std::vector<CStringW> ids;
        // The ids are copied first because the handlers below remove entries from the in-flight
        // map.
        for (const auto& [id, r] : helper_.inflight) ids.push_back(id);
        const CStringW id = ids.empty() || pick(5) == 0 ? CStringW(L"unknown") : ids[pick(static_cast<int>(ids.size()))];
        const int32_t results[] = {0, 0, 1, 5061, 5062};
        const int32_t result = results[pick(5)];
        const CStringW path = W(folder_ + "/r" + std::to_string(step));
        // Between 0 and 2 bytes, so about a third of the successful previews are empty and count
        // as failed tries.
        Saved(path, static_cast<size_t>(pick(3)));
        // The handler is drawn without regard to the request's kind, so an upload result may
        // arrive for a download and the reverse; the helper has to keep its queue consistent then
        // too.
        switch (pick(3)) {
          case 0:
            helper_.ProcessUploadResponse(id, result, L"mf-up", L"wf-up");
            break;
          case 1:
            helper_.ProcessDownloadFile(id, result, path);
            break;
          default:
            helper_.ProcessDownloadPreview(id, result, path);
            break;
        }
        break;
      }
      case 5:
        helper_.E2EKeyResponded(pick(2), pick(2) ? kAnn : kBob);
        break;
      case 6:
        if (!helper_.requests.empty()) helper_.RemoveRequest(helper_.requests[pick(static_cast<int>(helper_.requests.size()))]);
        break;
      case 7:
        if (pick(8) == 0) helper_.ClearAll();
        break;
      case 8:
        if (pick(10) == 0) clock_->set_real_time_us(Now().ToInternalValue() - 5 * 1000000LL);
        helper_.ProcessRequests(Now());
        break;
      default:
        // Steps of up to 30 s take requests past the 10 s limit quickly and past the 120 s limit
        // over several steps.
        Advance(pick(30000));
        helper_.ProcessRequests(Now());
        break;
    }
    for (AutoRequest_s* r : helper_.requests) attached += static_cast<int>(r->subRequests.size());
    // The rule that holds after each step: an id in flight leads to a live record, and following
    // its parents ends at a request in the queue. Sub-requests are not in the queue themselves,
    // hence the climb. A record outside it would be reached by a later result after it was
    // removed.
    for (const auto& [id, r] : helper_.inflight) {
      ASSERT_NE(r, nullptr);
      const AutoRequest_s* top = r;
      while (top->parent != nullptr) top = top->parent;
      ASSERT_NE(std::find(helper_.requests.begin(), helper_.requests.end(), top), helper_.requests.end())
          << "an in-flight record outside the queue at step " << step;
    }
  }
  // The callback refers to local variables of this body, so it is taken off before they end;
  // TearDown still calls ClearAll on the helper.
  sink_.onCall = nullptr;
  // Each key was counted by the callback, and a second report for the same request would show up
  // here as 2. Requests that ended silently are simply absent.
  for (const auto& [key, n] : reports) EXPECT_EQ(n, 1) << key;
  std::cout << "[ RUN STAT ] " << reports.size() << " requests reported, " << attached << " attached, "
            << sink_.calls.size() << " calls; by code:";
  for (const auto& [code, n] : codes) std::cout << " " << code << "=" << n;
  std::cout << std::endl;
}

// The seed becomes the test's name. Names within a suite must be unique, so the table must not
// list a seed twice.
INSTANTIATE_TEST_SUITE_P(Seeds, AutoRequestModelTest, ::testing::ValuesIn(ModelSeeds()),
                         [](const ::testing::TestParamInfo<uint32_t>& info) { return std::to_string(info.param); });

// ---- a real download

class AutoRequestDownloadTest : public AutoRequestTest, public KV_webservice::IKVDownloadResultSink {
 protected:
  // The transfer runs over a real connection in real time, so clock_ stays empty and Advance is
  // not available in these tests.
  bool UseFakeClock() const override { return false; }
  void SetUp() override {
    AutoRequestTest::SetUp();
    loop_ = Jvt::MessageLoop::current();
    Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(loop_);
    ws_.RegisterDownloadSink(this);
  }
  // The sink registration is undone first, so that no result reaches this object while the rest is
  // being taken down.
  void TearDown() override {
    ws_.RegisterDownloadSink(nullptr);
    Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(nullptr);
    AutoRequestTest::TearDown();
  }
  // The messenger's preview-result handler: the result goes to the helper first.
  void OnDownloadResult(const CStringW& id, int result, const CStringW& path) override {
    // Counted whether or not the helper takes the result, because WaitForResults waits for
    // arrivals; taken_ keeps the helper's answer to the latest one.
    ++results_;
    taken_ = helper_.ProcessDownloadPreview(id, result, path);
  }
  // The messenger's preview start: a download by URL from the peer into the target path.
  void ServeFrom(const websvc_test::script_peer& peer, int bytes) {
    // The peer is captured by reference, so it must live as long as downloads can start; the byte
    // count is copied. DownloadFile writes its id into out, and the same id comes back in
    // OnDownloadResult, which is how the helper matches the result to its request.
    sink_.startPicPreview = [this, &peer, bytes](const DownloadFileParam_s& p, CStringW& out) {
      const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/file/" + std::to_string(bytes);
      return static_cast<int32_t>(ws_.DownloadFile(W(url), p.targetPath, &out));
    };
  }
  // Runs the message loop on the test's own thread between checks. The number is a total since the
  // test began, so a second wait asks for 2, not 1.
  bool WaitForResults(int n) {
    return tqn::test::wait_until([&] {
      loop_->RunOnce(10);
      return results_ >= n;
    });
  }

  Jvt::MessageLoop* loop_ = nullptr;
  outside::websvc::WebService ws_;
  int results_ = 0;
  bool taken_ = false;
};

TEST_F(AutoRequestDownloadTest, APreviewFromThePeerLandsInTheFileRow) {
  websvc_test::script_peer peer(MM_HTTP_PEER, "file", {});
  ASSERT_NE(peer.port(), 0);
  ServeFrom(peer, 3000);
  COrvaPictureFile* f = Picture("wf-real");
  COrvaMessage* m = Message(1, f);
  helper_.QueueMessageRequest(m, AutoRequestKind_PicturePreview);
  ASSERT_EQ(sink_.downloads.size(), 1u);
  // Copied now, because the checks on the file's bytes and on its row need the path after the
  // request has gone.
  const CStringW target = sink_.downloads[0].targetPath;
  EXPECT_EQ(sink_.CallsOf("GenLocalFilePathForAutoRequest"), (std::vector<std::string>{"GenLocalFilePathForAutoRequest(ann@h|1)"}));
  ASSERT_TRUE(WaitForResults(1));
  EXPECT_TRUE(taken_);
  EXPECT_TRUE(helper_.requests.empty());
  EXPECT_EQ(sink_.Reports(), (std::vector<std::string>{"Confirm_PreviewPicFileDownloaded(" + Key(m) + "|0)"}));
  std::string expected;
  // Builds the bytes the peer is expected to send. Byte 0 is 3, byte 36 is 255, byte 37 is 262 cut
  // to 6, and the pattern starts again at byte 251. A period that is not a power of two makes a
  // lost or repeated block visible.
  for (int i = 0; i < 3000; ++i) expected += static_cast<char>(((i % 251) * 7 + 3) & 0xFF);
  EXPECT_EQ(tqn::test::read_file(U(target)), expected);
  std::vector<orva_data::FileDBRecord_s> rows;
  ASSERT_NE(Db()->QueryAllMessageFiles(&rows), 0);
  bool found = false;
  for (const auto& row : rows) {
    // The rows come from the database, so this checks what was stored and not the cached file. The
    // found flag keeps the test from passing when no row matches.
    if (row.messageId != m->GetMessageID()) continue;
    found = true;
    EXPECT_EQ(row.state, 16);
    EXPECT_EQ(row.previewPath, target);
    EXPECT_EQ(row.previewDownloaded, 1);
  }
  EXPECT_TRUE(found);
}

TEST_F(AutoRequestDownloadTest, AnEmptyPreviewFromThePeerIsRetriedThenGivenUp) {
  websvc_test::script_peer peer(MM_HTTP_PEER, "empty", {});
  ASSERT_NE(peer.port(), 0);
  ServeFrom(peer, 0);
  COrvaMessage* m = Message(1, Picture("wf-empty"));
  helper_.QueueMessageRequest(m, AutoRequestKind_PicturePreview);
  ASSERT_TRUE(WaitForResults(1));
  ASSERT_NE(Queued(m), nullptr);
  EXPECT_EQ(Queued(m)->state, AutoRequestState_DownloadFailed);
  EXPECT_TRUE(sink_.Reports().empty());
  // Called directly and not through the heart-beat, so the two-second pace does not apply and the
  // second try starts at once.
  helper_.ProcessRequests(Jvt::Time::Now());  // the second try
  EXPECT_EQ(sink_.downloads.size(), 2u);
  // The second empty file uses up the two tries, so the request ends inside this result and the
  // single report carries 5003.
  ASSERT_TRUE(WaitForResults(2));
  EXPECT_EQ(Queued(m), nullptr);
  EXPECT_EQ(sink_.Reports(), (std::vector<std::string>{"Confirm_PreviewPicFileDownloaded(" + Key(m) + "|5003)"}));
}

}  // namespace
}  // namespace ns_orva_messager
