// The file transfer manager: registration, pause, cancel and finish, the reports of the
// web-service module's threads with the heart-beat's pump, stalls on the fake clock, and a real
// download of the web-service stand-in reported into the manager.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/testing/FileDoubles.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/tests/script_peer.h"
#include "outside/websvc/webservice.h"
#include "platform/clock/clock.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace ns_orva_messager {
namespace {

// Every call of the pump, as text, in order.
class ProgressRecorder : public IProgressEnumDelegate {
 public:
  void OnProgress(const SessionMessageKey_s& key, double ratio, int64_t complete, int64_t bps) override {
    Add("progress " + N(key.sessionId) + "/" + N(key.messageId), ratio, complete, bps);
  }
  void OnDownloadByUrlProgress(const Jvt::CStringW& id, double ratio, int64_t complete, int64_t bps) override {
    Add("url " + N(id), ratio, complete, bps);
  }
  void DownloadByFileID_OnProgress(const Jvt::CStringW& id, const Jvt::CStringW& fileId, double ratio,
                                   int64_t complete, int64_t bps) override {
    Add("byid " + N(id) + " " + N(fileId), ratio, complete, bps);
  }
  void UploadToMyFileList_OnProgress(const Jvt::CStringW& id, double ratio, int64_t complete, int64_t bps) override {
    Add("mylist " + N(id), ratio, complete, bps);
  }
  void OnDownloadTimeOut(const Jvt::CStringW& id, const Jvt::CStringW& fileId) override {
    calls.push_back("timeout byid " + N(id) + " " + N(fileId));
  }
  void OnDownloadTimeOut(const SessionMessageKey_s& key) override {
    calls.push_back("timeout download " + N(key.sessionId) + "/" + N(key.messageId));
  }
  void OnUploadTimeOut(const SessionMessageKey_s& key) override {
    calls.push_back("timeout upload " + N(key.sessionId) + "/" + N(key.messageId));
  }
  void UploadToMyFileList_TimeOut(const Jvt::CStringW& id) override { calls.push_back("timeout mylist " + N(id)); }
  void OnDownloadByUrlTimeOut(const Jvt::CStringW& id) override { calls.push_back("timeout url " + N(id)); }

  // Public and static so that CancelRecorder and the tests can turn ids into the same UTF-8 text.
  // The std::string is built before the temporary from WideToUTF8 dies at the end of the return.
  static std::string N(const Jvt::CStringW& s) { return Jvt::WideToUTF8(s.GetString()).GetString(); }
  // Builds "<head> <percent>% <complete> <bps>", for example "mylist same 40% 40 0". The tests
  // compare these strings whole and two helpers parse them, so a change of spacing or order breaks
  // both.
  void Add(const std::string& head, double ratio, int64_t complete, int64_t bps) {
    calls.push_back(head + " " + std::to_string(static_cast<int>(ratio)) + "% " + std::to_string(complete) + " " +
                    std::to_string(bps));
  }
  std::vector<std::string> calls;
};

class CancelRecorder : public ICancelRequestDelegate {
 public:
  int32_t CancelRequest(const Jvt::CStringW& id, int32_t reason) override {
    // Stored as "<id>:<reason>", so one string comparison checks which request was cancelled and
    // why, for example "a:3".
    asked.push_back(ProgressRecorder::N(id) + ":" + std::to_string(reason));
    return 0;
  }
  std::vector<std::string> asked;
};

// A transfer parameter's owner that counts its deletion.
class CountingOwner : public COrvaRawFile {
 public:
  // Keeps a reference to the test's local counter. The fixture's manager outlives the test body,
  // so a test must have such an owner freed before it returns, or the destructor would write to a
  // dead variable.
  explicit CountingOwner(int& deleted) : COrvaRawFile(L"s1"), deleted_(deleted) {}
  ~CountingOwner() override { ++deleted_; }

 private:
  int& deleted_;
};

// The message id comes first and the session id second, while the recorder prints them the other
// way round, as "s1/m1".
const SessionMessageKey_s kKey{L"m1", L"s1"};

class TransferManagerTest : public ::testing::Test {
 protected:
  // A message whose transfer state the manager answers.
  std::unique_ptr<COrvaMessage> Message(const SessionMessageKey_s& key) {
    // The message is tied to the fixture's manager by pointer, and its id is set after
    // construction because the constructor takes just the session id. Both ids together must equal
    // the key under which the transfer was registered.
    auto m = std::make_unique<COrvaMessage>(key.sessionId, nullptr, &mgr);
    m->m_messageId = key.messageId;
    return m;
  }

  // Declared before the manager: members are built in this order and destroyed in reverse, so the
  // fake clock exists for the manager's whole life.
  plat::clock::fake_clock clock;
  COrvaFileTransferManager mgr;
  ProgressRecorder sink;
};

TEST_F(TransferManagerTest, RegistrationIgnoresWhatItCannotKey) {
  // A message transfer needs a request id, a message id and a session id. These three calls leave
  // out one each, and none may leave a record or raise a flag.
  mgr.AddMessageFileTransfer(L"", kKey, 100, 1, 0);
  mgr.AddMessageFileTransfer(L"r", SessionMessageKey_s{L"", L"s"}, 100, 1, 0);
  mgr.AddMessageFileTransfer(L"r", SessionMessageKey_s{L"m", L""}, 100, 1, 0);
  mgr.AddDownloadByUrlTransfer(L"");
  EXPECT_EQ(mgr.GetRunningTransferCount(), 0u);
  EXPECT_FALSE(mgr.HasDownloads());
  EXPECT_FALSE(mgr.HasUploads());

  int deleted = 0;
  FileTransferParam_s noId;  // neither a file id nor an owner: nothing to register
  mgr.AddTransfer(L"r", noId, 10);
  FileTransferParam_s owned;
  owned.file = new CountingOwner(deleted);
  // AddTransfer takes over the owner even when it refuses the registration, so the counter must
  // already be 1 when the call returns.
  mgr.AddTransfer(L"", owned, 10);  // no request id: its owner would leak
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(mgr.GetRunningTransferCount(), 0u);

  FileTransferParam_s first;
  first.fileId = L"f1";
  first.isDownload = 0;
  FileTransferParam_s second = first;
  second.fileId = L"f2";
  mgr.AddTransfer(L"same", first, 100);
  // A second registration under a running request id adds no second record: the count stays at 1.
  mgr.AddTransfer(L"same", second, 100);
  EXPECT_EQ(mgr.GetRunningTransferCount(), 1u);
  EXPECT_TRUE(mgr.HasUploads());
  EXPECT_FALSE(mgr.HasDownloads());
  // A report is only noted here; the delegate hears of it at the next PumpProgress. 40 of 100
  // bytes gives 40%, and the speed is 0 because the fake clock has not moved since the
  // registration.
  mgr.OnDownloadingProgress(L"same", 100, 40);
  mgr.PumpProgress(&sink);
  EXPECT_EQ(sink.calls, std::vector<std::string>{"mylist same 40% 40 0"});

  mgr.AddDownloadByUrlTransfer(L"u");
  mgr.AddDownloadByUrlTransfer(L"u");
  // One record for "same" and one for "u", since the repeated URL id is not counted twice.
  EXPECT_EQ(mgr.GetRunningTransferCount(), 2u);
  EXPECT_FALSE(mgr.HasDownloads());  // a download by URL leaves the flags alone
}

TEST_F(TransferManagerTest, PauseAndRestartKeepTheCountsAndRestartTheClock) {
  mgr.AddMessageFileTransfer(L"r1", kKey, 1000, 1, 0);
  EXPECT_TRUE(mgr.IsMessageFileTransferring(kKey));
  // One second passes, so 400 bytes reported next come out as 400 bytes per second.
  clock.advance_ms(1000);
  mgr.OnDownloadingProgress(L"r1", 1000, 400);
  mgr.PumpProgress(&sink);
  ASSERT_EQ(sink.calls, std::vector<std::string>{"progress s1/m1 40% 400 400"});

  Jvt::CStringW id;
  uint64_t done = 0;
  // An empty key and an unknown key both fail and must leave the running transfer alone, which the
  // successful pause just below relies on.
  EXPECT_FALSE(mgr.PauseMessageFileTransfer(SessionMessageKey_s{}, id, done));
  EXPECT_FALSE(mgr.PauseMessageFileTransfer(SessionMessageKey_s{L"x", L"y"}, id, done));
  ASSERT_TRUE(mgr.PauseMessageFileTransfer(kKey, id, done));
  EXPECT_EQ(ProgressRecorder::N(id), "r1");
  EXPECT_EQ(done, 400u);
  // A paused transfer no longer counts as transferring and clears the download flag, yet its
  // record stays: GetTransferInfo still finds it with state 12 and the 40% reached before.
  EXPECT_FALSE(mgr.IsMessageFileTransferring(kKey));
  EXPECT_FALSE(mgr.HasDownloads());
  auto message = Message(kKey);
  FileTransferProgressInfo info;
  ASSERT_TRUE(mgr.GetTransferInfo(message.get(), info));
  EXPECT_EQ(info.state, 12);
  EXPECT_EQ(info.percent, 40);

  // A report of the paused request is dropped.
  mgr.OnDownloadingProgress(L"r1", 1000, 500);
  sink.calls.clear();
  mgr.PumpProgress(&sink);
  EXPECT_TRUE(sink.calls.empty());

  // The 9 seconds spent paused must not enter the speed. Counted from the first registration, 600
  // bytes would have taken 10.5 seconds and the result would be about 57 instead of 1200.
  clock.advance_ms(9000);
  // Registering the same message key under a new request id revives the paused record instead of
  // adding another: one running transfer, state 10, and the 400 bytes still shown before r2 has
  // reported anything.
  mgr.AddMessageFileTransfer(L"r2", kKey, 1000, 1, 0);
  EXPECT_TRUE(mgr.IsMessageFileTransferring(kKey));
  EXPECT_EQ(mgr.GetRunningTransferCount(), 1u);
  ASSERT_TRUE(mgr.GetTransferInfo(message.get(), info));
  EXPECT_EQ(info.state, 10);
  EXPECT_EQ(info.doneBytes, 400);
  clock.advance_ms(500);
  mgr.OnDownloadingProgress(L"r2", 1000, 600);
  mgr.PumpProgress(&sink);
  // The speed counts from the restart: 600 bytes in 500 ms.
  EXPECT_EQ(sink.calls, std::vector<std::string>{"progress s1/m1 60% 600 1200"});
}

TEST_F(TransferManagerTest, EndsOfTransfers) {
  // A result of 0 removes the record, so state and errorKind are compared only in the rows with
  // kept set. A failed download ends in state 11 and a failed upload in state 2; 5060 maps to
  // error kind 23, 5061 to 24, and the other failures here, 7 and -1, to 25.
  struct Case {
    int32_t isDownload;
    int32_t result;
    int32_t state;
    int32_t errorKind;
    bool kept;
  } cases[] = {
      {1, 0, 13, 0, false}, {0, 0, 4, 0, false},   {1, 5060, 11, 23, true},
      {0, 5061, 2, 24, true}, {1, 7, 11, 25, true}, {0, -1, 2, 25, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    // A fresh manager for each row, so that a failed record kept by one row cannot answer for the
    // next, which uses the same key.
    COrvaFileTransferManager m;
    m.AddMessageFileTransfer(L"r", kKey, 100, c.isDownload, 0);
    SessionMessageKey_s key;
    FileTransferParam_s param;
    // Finishing with an empty or unknown request id must change nothing, because the real finish
    // after it still has to find the record.
    EXPECT_FALSE(m.FinishTransfer(L"", c.result, key, param));
    EXPECT_FALSE(m.FinishTransfer(L"other", c.result, key, param));
    ASSERT_TRUE(m.FinishTransfer(L"r", c.result, key, param));
    EXPECT_TRUE(key == kKey);
    // The flags and the running count drop for failures too: a kept record can be read but is not
    // running.
    EXPECT_FALSE(m.HasDownloads() || m.HasUploads());
    EXPECT_EQ(m.GetRunningTransferCount(), 0u);
    // Built by hand because the fixture's Message() ties its message to the fixture's manager, not
    // to this row's own one.
    auto message = std::make_unique<COrvaMessage>(kKey.sessionId, nullptr, &m);
    message->m_messageId = kKey.messageId;
    FileTransferProgressInfo info;
    EXPECT_EQ(m.GetTransferInfo(message.get(), info), c.kept);
    if (c.kept) {
      EXPECT_EQ(info.state, c.state);
      EXPECT_EQ(info.errorKind, c.errorKind);
      // The message reads the failed state through the manager.
      FileTransferProgressInfo viaMessage;
      ASSERT_TRUE(message->GetFileTransferProgress(viaMessage));
      EXPECT_EQ(viaMessage.errorKind, c.errorKind);
    }
    EXPECT_FALSE(m.FinishTransferByRequestId(L"r", 0));  // no longer running
  }

  // Starts at a value that no transfer here reaches, so the 30 checked below must have been
  // written by the cancel.
  uint64_t done = 7;
  Jvt::CStringW id;
  mgr.AddMessageFileTransfer(L"r", kKey, 100, 0, 0);
  mgr.OnDownloadingProgress(L"r", 100, 30);
  mgr.PumpProgress(&sink);
  ASSERT_TRUE(mgr.CancelMessageFileTransfer(kKey, id, done));
  EXPECT_EQ(done, 30u);
  // A cancel removes the record, unlike a pause, so the same key cannot be cancelled twice.
  EXPECT_FALSE(mgr.CancelMessageFileTransfer(kKey, id, done));
  FileTransferParam_s param;
  param.fileId = L"f";
  param.isDownload = 1;
  mgr.AddTransfer(L"t", param, 100);
  EXPECT_TRUE(mgr.HasDownloads());
  EXPECT_FALSE(mgr.CancelTransfer(L"", done));
  EXPECT_FALSE(mgr.CancelTransfer(L"unknown", done));
  ASSERT_TRUE(mgr.CancelTransfer(L"t", done));
  // No report ever came for this transfer, so a successful cancel gives 0 bytes done.
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(mgr.HasDownloads());
  // A null message is answered with false. The temporary info object lives until the end of the
  // full expression, long enough for the call.
  EXPECT_FALSE(mgr.GetTransferInfo(nullptr, *std::make_unique<FileTransferProgressInfo>()));
}

// A transfer's file object is the manager's until a finished transfer hands it out: a cancel,
// a finish without taking the record and the final clean-up free it once; a handed-out one is
// never freed by the manager.
TEST_F(TransferManagerTest, AnUnfinishedTransferFreesItsFileObjectOnce) {
  int deleted = 0;
  // Takes the manager as a parameter so that the last block can use one of its own. isDownload
  // keeps its default, which the manager treats as an upload.
  const auto add = [&](COrvaFileTransferManager& m, const wchar_t* id) {
    FileTransferParam_s param;
    param.file = new CountingOwner(deleted);
    param.fileId = L"upload.txt";
    m.AddTransfer(id, param, 10);
  };
  uint64_t done = 0;
  add(mgr, L"cancelled");
  ASSERT_TRUE(mgr.CancelTransfer(L"cancelled", done));
  EXPECT_EQ(deleted, 1);
  add(mgr, L"finished");
  // Finishing by request id alone gives the caller no record, so the manager has to free the file
  // object itself.
  ASSERT_TRUE(mgr.FinishTransferByRequestId(L"finished", 0));
  EXPECT_EQ(deleted, 2);

  SessionMessageKey_s key;
  FileTransferParam_s taken;
  add(mgr, L"handed");
  // Result 5 is a failure, so the manager keeps the record while the file object passes to the
  // caller through taken.
  ASSERT_TRUE(mgr.FinishTransfer(L"handed", 5, key, taken));  // a failed one stays readable
  ASSERT_NE(taken.file, nullptr);
  // ClearAll accepts a null canceller. It drops the kept record, but the count must stay at 2
  // because the object now belongs to the caller.
  mgr.ClearAll(nullptr);
  EXPECT_EQ(deleted, 2);
  // The new owner ends the object's life through Destroy(), which runs the destructor and brings
  // the count to 3.
  taken.file->Destroy();
  EXPECT_EQ(deleted, 3);

  {
    COrvaFileTransferManager dropped;
    // This transfer is neither finished nor cancelled, so the manager's destructor at the end of
    // the block is what frees its file object.
    add(dropped, L"never-answered");
  }
  EXPECT_EQ(deleted, 4);
}

TEST_F(TransferManagerTest, ClearAllCancelsEveryRunningRequestOnce) {
  mgr.AddMessageFileTransfer(L"a", kKey, 100, 1, 0);
  mgr.AddMessageFileTransfer(L"b", SessionMessageKey_s{L"m2", L"s1"}, 100, 0, 0);
  mgr.AddDownloadByUrlTransfer(L"c");
  mgr.AddMessageFileTransfer(L"d", SessionMessageKey_s{L"m3", L"s1"}, 100, 1, 0);
  mgr.FinishTransferByRequestId(L"d", 5060);  // kept, not running
  // Left unpumped on purpose for the end of the test: ClearAll has to discard this waiting report,
  // or the later pump would still announce a transfer that is gone.
  mgr.OnDownloadingProgress(L"a", 100, 10);
  CancelRecorder canceller;
  mgr.ClearAll(&canceller);
  // Reason 3 goes out once for each running request. "d" is missing because it had already failed
  // and had no request left to cancel.
  EXPECT_EQ(canceller.asked, (std::vector<std::string>{"a:3", "b:3", "c:3"}));
  EXPECT_FALSE(mgr.HasDownloads() || mgr.HasUploads());
  EXPECT_EQ(mgr.GetRunningTransferCount(), 0u);
  auto message = Message(SessionMessageKey_s{L"m3", L"s1"});
  FileTransferProgressInfo info;
  // The failed record that had been kept for reading is gone as well, so ClearAll empties more
  // than the running transfers.
  EXPECT_FALSE(mgr.GetTransferInfo(message.get(), info));
  mgr.PumpProgress(&sink);
  EXPECT_TRUE(sink.calls.empty());
}

TEST_F(TransferManagerTest, ReportsTakenAndRefused) {
  std::vector<std::string> lines;
  // The capture holds a reference to lines and collects only level 3, the level at which the
  // manager logs a corrected size.
  outside::jvt::testing::set_log_capture([&](int level, const char* line) {
    if (level == 3) lines.push_back(line);
  });
  // The last argument marks the file as end-to-end encrypted. It selects the log wording checked
  // below.
  mgr.AddMessageFileTransfer(L"r", kKey, 1000, 1, 1);
  clock.advance_ms(1000);
  // Nothing to show: no total, no bytes, no request.
  mgr.OnDownloadingProgress(L"r", 0, 10);
  mgr.OnDownloadingProgress(L"r", 1000, 0);
  mgr.OnDownloadingProgress(L"", 1000, 10);
  mgr.PumpProgress(&sink);
  EXPECT_TRUE(sink.calls.empty());
  mgr.PumpProgress(nullptr);

  // The encrypted file moves more bytes than it announced.
  mgr.OnDownloadingProgress(L"r", 1040, 520);
  mgr.PumpProgress(&sink);
  mgr.OnDownloadingProgress(L"r", 1040, 1040);
  mgr.PumpProgress(&sink);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"progress s1/m1 50% 520 520", "progress s1/m1 100% 1040 1040"}));
  // Two reports carried the total 1040 but only the first differed from the stored size, so the
  // correction is logged once.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[COrvaFileTransferItem::NotifyProgress] E2E file, real total size:1040 , orig file "
                          "size:1000, correct it with real size."),
            std::string::npos)
      << lines[0];

  // Above the total: nothing changes.
  sink.calls.clear();
  // A count above the total is refused, but the report still leads to a call at the next pump,
  // with the old count of 1040.
  mgr.OnDownloadingProgress(L"r", 1040, 2000);
  mgr.PumpProgress(&sink);
  EXPECT_EQ(sink.calls, std::vector<std::string>{"progress s1/m1 100% 1040 1040"});

  // A lower count: the request started again; the stall clock restarts from now.
  sink.calls.clear();
  clock.advance_ms(19000);
  mgr.OnDownloadingProgress(L"r", 1040, 100);
  mgr.PumpProgress(&sink);
  // Measured from the drop to 100 bytes, this is one millisecond short of the 20,000 ms limit.
  // Without the restart the last change would lie 38,999 ms back and a time-out call would follow.
  clock.advance_ms(19999);
  mgr.OnDownloadingProgress(L"r", 1040, 100);
  mgr.PumpProgress(&sink);
  // Two pumps gave exactly two progress calls, which also proves that no time-out call came with
  // them.
  ASSERT_EQ(sink.calls.size(), 2u);
  // 100 of 1040 bytes is 9.6%, cut to 9. rfind with position 0 matches only at the start of the
  // text, so the speed after the prefix is left unchecked.
  EXPECT_EQ(sink.calls[0].rfind("progress s1/m1 9% 100 ", 0), 0u) << sink.calls[0];

  // Another request without the E2E flag logs the plain wording.
  lines.clear();
  mgr.AddMessageFileTransfer(L"p", SessionMessageKey_s{L"m9", L"s9"}, 10, 1, 0);
  mgr.OnDownloadingProgress(L"p", 20, 5);
  mgr.PumpProgress(&sink);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[COrvaFileTransferItem::NotifyProgress] real total size:20 , orig file size:10"),
            std::string::npos);
  EXPECT_EQ(lines[0].find("E2E"), std::string::npos);
  // Removes the capture before lines goes out of scope, since the lambda refers to that vector.
  outside::jvt::testing::set_log_capture(nullptr);
}

TEST_F(TransferManagerTest, KindsAndStallsOnTheFakeClock) {
  FileTransferParam_s download;
  download.fileId = L"fd";
  download.isDownload = 1;
  FileTransferParam_s upload;
  // isDownload stays at its default, so this transfer is reported through the my-file-list calls.
  upload.fileId = L"fu";
  mgr.AddMessageFileTransfer(L"md", SessionMessageKey_s{L"m1", L"s"}, 100, 1, 0);
  mgr.AddMessageFileTransfer(L"mu", SessionMessageKey_s{L"m2", L"s"}, 100, 0, 0);
  mgr.AddTransfer(L"rd", download, 100);
  mgr.AddTransfer(L"ru", upload, 100);
  mgr.AddDownloadByUrlTransfer(L"url");
  const std::vector<std::string> ids{"md", "mu", "rd", "ru", "url"};
  auto reportAll = [&](uint64_t done) {
    // Reports a total of 100 for the download by URL too, which was registered without any size
    // and gets its percentage from this number.
    for (const std::string& id : ids) mgr.OnDownloadingProgress(Jvt::UTF8ToWide(id), 100, done);
  };
  reportAll(10);
  mgr.PumpProgress(&sink);
  EXPECT_EQ(sink.calls.size(), 5u);

  // The same count for 19,999 ms: not yet stalled.
  sink.calls.clear();
  clock.advance_ms(19999);
  reportAll(10);
  mgr.PumpProgress(&sink);
  EXPECT_EQ(sink.calls.size(), 5u);
  for (const std::string& c : sink.calls) EXPECT_EQ(c.find("timeout"), std::string::npos) << c;

  // From 20,000 ms on every pump with a report brings the time-out call after the progress.
  for (int round = 0; round < 2; ++round) {
    sink.calls.clear();
    // The first round lands exactly on 20,000 ms and the second on 20,001, so the limit itself
    // already counts as a stall. The speed stays 0 because 10 bytes in 20 seconds is half a byte
    // per second, truncated.
    clock.advance_ms(1);
    reportAll(10);
    mgr.PumpProgress(&sink);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{
                              "progress s/m1 10% 10 0", "timeout download s/m1",
                              "progress s/m2 10% 10 0", "timeout upload s/m2",
                              "byid rd fd 10% 10 0", "timeout byid rd fd",
                              "mylist ru 10% 10 0", "timeout mylist ru",
                              "url url 10% 10 0", "timeout url url",
                          }));
  }
  // A pump without reports says nothing.
  sink.calls.clear();
  mgr.PumpProgress(&sink);
  EXPECT_TRUE(sink.calls.empty());
  // A report that adds bytes ends the stall.
  reportAll(11);
  mgr.PumpProgress(&sink);
  EXPECT_EQ(sink.calls.size(), 5u);
  for (const std::string& c : sink.calls) EXPECT_EQ(c.find("timeout"), std::string::npos) << c;
}

TEST_F(TransferManagerTest, PercentIsTruncatedAndLimitedForLargeFiles) {
  // The braces make the shift 64 bits wide; 5 << 30 does not fit in an int. The total is
  // 5,368,709,120 bytes.
  const uint64_t total = uint64_t{5} << 30;  // above 4 GiB
  mgr.AddMessageFileTransfer(L"big", kKey, total, 1, 0);
  clock.advance_ms(2000);
  // One byte short of the end must show 99, so that 100 means all bytes have arrived. Rounding
  // would give 100 here.
  mgr.OnDownloadingProgress(L"big", total, total - 1);
  mgr.PumpProgress(&sink);
  EXPECT_EQ(sink.calls,
            std::vector<std::string>{"progress s1/m1 99% " + std::to_string(total - 1) + " " +
                                     std::to_string((total - 1) / 2)});
  auto message = Message(kKey);
  FileTransferProgressInfo info;
  ASSERT_TRUE(mgr.GetTransferInfo(message.get(), info));
  EXPECT_EQ(info.doneBytes, static_cast<int64_t>(total - 1));
  EXPECT_EQ(info.percent, 99);

  COrvaFileTransferItem item;
  int32_t percent = -1;
  uint64_t done = 9, speed = 9;
  // A start tick of 0 means not started. A false return leaves the outputs alone, so percent is
  // still -1 after both refusals.
  EXPECT_FALSE(COrvaFileTransferManager::ComputeProgress(item, percent, done, speed));  // not started
  item.startTicks = 1;
  EXPECT_FALSE(COrvaFileTransferManager::ComputeProgress(item, percent, done, speed));  // no total
  EXPECT_EQ(percent, -1);
  item.totalSize = 10;
  // 30 of 10 bytes would be 300%, so this checks the limit of 100.
  item.doneSize = 30;  // a total that shrank below the count
  // Divides the tick value down to the unit of startTicks. The fake clock stands still, so the
  // elapsed time is 0 and the speed must come out as 0 rather than from a division by zero.
  item.startTicks = Jvt::TimeTicks::Now().ToInternalValue() / 1000;
  ASSERT_TRUE(COrvaFileTransferManager::ComputeProgress(item, percent, done, speed));
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(speed, 0u);  // no millisecond has passed
}

// Eight module threads, each reporting for its own 125 requests, while the UI thread pumps.
TEST(TransferManagerThreads, ReportsFromModuleThreadsMeetThePump) {
  COrvaFileTransferManager mgr;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 125;
  auto idOf = [](int t, int i) { return Jvt::UTF8ToWide("r" + std::to_string(t) + "_" + std::to_string(i)); };
  for (int t = 0; t < kThreads; ++t) {
    // All 1000 requests are registered before a thread starts, so no report can arrive for an id
    // the manager does not know yet.
    for (int i = 0; i < kPerThread; ++i) mgr.AddDownloadByUrlTransfer(idOf(t, i));
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads already run. The references
    // stay valid since the threads are joined before the function ends.
    threads.emplace_back([&, t] {
      for (uint64_t done = 1; done <= 20; ++done) {
        // The last digit names the thread, as t is below 10: thread 3 reports 13, 23 and so on up
        // to 203. A count that landed on another thread's request would show in the final check.
        for (int i = 0; i < kPerThread; ++i) mgr.OnDownloadingProgress(idOf(t, i), 1000, done * 10 + t);
      }
    });
  }
  ProgressRecorder sink;
  // These pumps run while the threads report. Only this thread touches the sink, so the recorder
  // needs no lock of its own.
  for (int pumps = 0; pumps < 50; ++pumps) mgr.PumpProgress(&sink);
  for (std::thread& th : threads) th.join();
  // Needed after the joins: reports made after the last concurrent pump are still waiting and
  // would otherwise be missing.
  mgr.PumpProgress(&sink);
  // The last call for each request carries its thread's last report ("url <id> <p>% <done> <speed>").
  std::map<std::string, std::string> lastDone;
  for (const std::string& c : sink.calls) {
    // The id starts at 4, after "url ". For "url r3_17 20% 203 5000" this keeps r3_17 and 203;
    // later calls overwrite earlier ones in the map.
    const size_t idEnd = c.find(' ', 4);
    const size_t doneAt = c.find("% ") + 2;
    lastDone[c.substr(4, idEnd - 4)] = c.substr(doneAt, c.find(' ', doneAt) - doneAt);
  }
  ASSERT_EQ(lastDone.size(), static_cast<size_t>(kThreads * kPerThread));
  for (const auto& [id, done] : lastDone) {
    // Skips the "r"; stoi stops at the underscore, so "r3_17" gives thread 3 and an expected last
    // count of 203.
    const int t = std::stoi(id.substr(1));
    EXPECT_EQ(done, std::to_string(200 + t)) << id;
  }
  CancelRecorder canceller;
  mgr.ClearAll(&canceller);
  EXPECT_EQ(canceller.asked.size(), static_cast<size_t>(kThreads * kPerThread));
}

// The web-service stand-in downloads from its test peer with the manager as its progress
// receiver: the module's thread reports, the UI loop pumps and finishes.
class TransferManagerDownloads : public ::testing::Test {
 protected:
  class ResultSink : public KV_webservice::IKVDownloadResultSink {
   public:
    void OnDownloadResult(const Jvt::CStringW& id, int result, const Jvt::CStringW&) override {
      // The two vectors grow together, so the same index gives a download's id and its result.
      ids.push_back(id);
      results.push_back(result);
    }
    std::vector<Jvt::CStringW> ids;
    std::vector<int> results;
  };

  void SetUp() override {
    loop_ = Jvt::MessageLoop::current();
    Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(loop_);
    ws_.RegisterDownloadSink(&results_);
  }
  // One heart-beat: the loop's work, then the pump.
  void Beat() {
    // The loop runs first, so when it delivers a download's result, the pump of the same beat
    // still shows the reports that came before it.
    loop_->RunOnce(10);
    mgr_.PumpProgress(&sink_);
  }
  Jvt::CStringW Start(const websvc_test::script_peer& peer, const std::string& path, const std::string& target) {
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + path;
    Jvt::CStringW id;
    EXPECT_EQ(ws_.DownloadFileWithProgress(Jvt::UTF8ToWide(url), Jvt::UTF8ToWide(tqn::test::tmp_path(target)), &mgr_,
                                           &id),
              1);
    FileTransferParam_s param;
    param.fileId = L"web-file";
    param.isDownload = 1;
    // The request id is known only once the download has started, so the registration has to
    // follow it. The size is given as 0 and must come from the reports.
    mgr_.AddTransfer(id, param, 0);
    return id;
  }
  // The percentages the pumps showed, in order.
  std::vector<int> Percents() const {
    std::vector<int> out;
    for (const std::string& c : sink_.calls) {
      // The match at position 0 leaves out lines that begin with "timeout". The 9 skips "web-file
      // ", and stoi stops at the percent sign.
      if (c.rfind("byid ", 0) == 0) out.push_back(std::stoi(c.substr(c.find("web-file ") + 9)));
    }
    return out;
  }

  Jvt::MessageLoop* loop_ = nullptr;
  outside::websvc::WebService ws_;
  ResultSink results_;
  COrvaFileTransferManager mgr_;
  ProgressRecorder sink_;
};

TEST_F(TransferManagerDownloads, PercentRisesToTheEndAndTheFinishEndsIt) {
  websvc_test::script_peer peer(MM_HTTP_PEER, "hold", {});
  ASSERT_NE(peer.port(), 0);
  const Jvt::CStringW id = Start(peer, "/hold/" + std::to_string(20 << 20), "held.bin");
  ASSERT_TRUE(tqn::test::wait_until([&] {
    Beat();
    return !Percents().empty();
  }));
  // The peer has not been told to go on, so the 20 MiB file cannot be complete yet.
  EXPECT_LT(Percents().back(), 100);
  peer.Go();
  ASSERT_TRUE(tqn::test::wait_until([&] {
    Beat();
    return !results_.results.empty();
  }));
  ASSERT_EQ(results_.results[0], 0);
  const std::vector<int> percents = Percents();
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
  // The manager does not end a transfer at 100% by itself; the finish call with the delivered id
  // does, and only then do the flag and the count drop.
  EXPECT_TRUE(mgr_.FinishTransferByRequestId(results_.ids[0], 0));
  EXPECT_EQ(results_.ids[0], id);
  EXPECT_FALSE(mgr_.HasDownloads());
  EXPECT_EQ(mgr_.GetRunningTransferCount(), 0u);
}

TEST_F(TransferManagerDownloads, ReportsWithoutATotalAreIgnored) {
  websvc_test::script_peer peer(MM_HTTP_PEER, "nolength", {});
  ASSERT_NE(peer.port(), 0);
  Start(peer, "/nolength/" + std::to_string(2 << 20), "nolength.bin");
  ASSERT_TRUE(tqn::test::wait_until([&] {
    Beat();
    return !results_.results.empty();
  }));
  EXPECT_EQ(results_.results[0], 0);
  // One more beat, so that a late report would also be seen before the check that nothing was
  // shown.
  Beat();
  EXPECT_TRUE(sink_.calls.empty());
  // The transfer was registered and running all along, although no progress was ever shown for it.
  EXPECT_TRUE(mgr_.FinishTransferByRequestId(results_.ids[0], 0));
}

}  // namespace
}  // namespace ns_orva_messager
