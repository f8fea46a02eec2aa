#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/jvt/message_loop.h"
#include "outside/websvc/tests/download_result_sink.h"
#include "outside/websvc/tests/file_service_recorder.h"
#include "outside/websvc/tests/script_peer.h"
#include "outside/websvc/webservice.h"
#include "tools/testing/certs.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace {

using outside::websvc::WebService;

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(((i % 251) * 7 + 3) & 0xff);
  return v;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Files in a folder (the download's temporary files live beside the target).
std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  return out;
}

// The http.server peer.
class http_peer : public websvc_test::script_peer {
 public:
  http_peer(const std::string& name, const tqn::test::issued_cert* cert)
      : script_peer(WEBSVC_HTTP_PEER, name,
                    cert != nullptr
                        ? std::vector<std::string>{"--cert", cert->cert_file, "--key", cert->key_file}
                        : std::vector<std::string>{}),
        scheme_(cert != nullptr ? "https" : "http") {}
  std::string url(const std::string& path) const {
    return scheme_ + "://" + (scheme_ == "https" ? "localhost" : "127.0.0.1") + ":" +
           std::to_string(port()) + path;
  }

 private:
  std::string scheme_;
};

// A progress receiver that checks the rules of its reports.
class progress_t : public KV_webservice::IQPAdvDownloadingProgress {
 public:
  explicit progress_t(std::thread::id ui) : ui_(ui) {}
  void OnDownloadingProgress(const Jvt::CStringW&, uint64_t total, uint64_t done) override {
    std::lock_guard<std::mutex> lock(mu_);
    ++calls;
    if (std::this_thread::get_id() == ui_) ++on_ui;
    if (total != 0 && done > total) ++above_total;
    if (done < last_done) ++decreasing;
    if (total != 0) last_total = total;
    if (total == 0) ++without_total;
    last_done = done;
    some_data.store(done > 0);
  }
  int IsProgressStalled(const Jvt::CStringW&) override {
    ++stall_questions;
    return stall_answer.load();
  }
  std::mutex mu_;
  int calls = 0, on_ui = 0, above_total = 0, decreasing = 0, without_total = 0;
  uint64_t last_done = 0, last_total = 0;
  std::atomic<bool> some_data{false};
  std::atomic<int> stall_answer{0};
  std::atomic<int> stall_questions{0};

 private:
  std::thread::id ui_;
};

class result_sink : public KV_webservice::IKVDownloadResultSink {
 public:
  void OnDownloadResult(const Jvt::CStringW& id, int r, const Jvt::CStringW&) override {
    on_ui = std::this_thread::get_id() == ui;
    ids.push_back(Jvt::WideToUTF8(id.GetString()).GetString());
    results.push_back(r);
  }
  std::thread::id ui = std::this_thread::get_id();
  bool on_ui = false;
  std::vector<std::string> ids;
  std::vector<int> results;
};

class Transfers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const websvc_test::test_certs& c = websvc_test::certs();
    server_ = &c.server;
    untrusted_ = &c.untrusted;
  }
  void SetUp() override {
    loop_ = Jvt::MessageLoop::current();
    Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(loop_);
    ws_.RegisterDownloadSink(&sink_);
    dir_ = tqn::test::tmp_path("dl_" + std::to_string(++counter_));
    ::mkdir(dir_.c_str(), 0700);
  }
  bool PumpUntil(const std::function<bool()>& cond) {
    return tqn::test::wait_until([&] {
      loop_->RunOnce(10);
      return cond();
    });
  }
  int Download(const std::string& url, const std::string& path, progress_t* p,
               std::string* id) {
    Jvt::CStringW wid;
    const int rc = ws_.DownloadFileWithProgress(Jvt::UTF8ToWide(url), Jvt::UTF8ToWide(path), p, &wid);
    *id = Jvt::WideToUTF8(wid.GetString()).GetString();
    return rc;
  }

  static const tqn::test::issued_cert* server_;
  static const tqn::test::issued_cert* untrusted_;
  static int counter_;
  Jvt::MessageLoop* loop_ = nullptr;
  WebService ws_;
  result_sink sink_;
  std::string dir_;
};
const tqn::test::issued_cert* Transfers::server_ = nullptr;
const tqn::test::issued_cert* Transfers::untrusted_ = nullptr;
int Transfers::counter_ = 0;

TEST_F(Transfers, DownloadsArriveWholeWithOrderedProgress) {
  http_peer plain("plain", nullptr), tls("tls", server_);
  ASSERT_NE(plain.port(), 0);
  ASSERT_NE(tls.port(), 0);
  const struct {
    const char* name;
    std::string url;
    size_t size;
    bool length;
  } cases[] = {
      {"http", plain.url("/file/300000"), 300000, true},
      {"https", tls.url("/file/300000"), 300000, true},
      {"http without a length", plain.url("/nolength/200000"), 200000, false},
      {"empty", plain.url("/file/0"), 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.results.clear();
    sink_.ids.clear();
    progress_t progress(std::this_thread::get_id());
    const std::string target = dir_ + "/" + std::string(c.name).substr(0, 4) + std::to_string(c.size);
    std::string id;
    ASSERT_EQ(Download(c.url, target, &progress, &id), 1);
    EXPECT_EQ(id.size(), 38u);
    ASSERT_TRUE(PumpUntil([&] { return !sink_.results.empty(); }));
    EXPECT_EQ(sink_.results, std::vector<int>{0});
    EXPECT_EQ(sink_.ids, std::vector<std::string>{id});
    EXPECT_TRUE(sink_.on_ui);
    EXPECT_EQ(tqn::test::read_bytes(target), Pattern(c.size));
    std::lock_guard<std::mutex> lock(progress.mu_);
    EXPECT_EQ(progress.on_ui, 0);
    EXPECT_EQ(progress.above_total, 0);
    EXPECT_EQ(progress.decreasing, 0);
    if (c.size != 0) {
      EXPECT_GT(progress.calls, 0);
      EXPECT_EQ(progress.last_done, c.size);
      EXPECT_EQ(progress.last_total, c.length ? c.size : 0u);
      if (!c.length) {
        EXPECT_EQ(progress.without_total, progress.calls);
      }
    }
  }
  EXPECT_EQ(ws_.DownloadCount(), 0u);
}

// Every result sink hears of every finished download, after the download sinks and in the same
// pass of the UI loop, with its id, target and result; a sink that left hears nothing.
TEST_F(Transfers, FinishedDownloadsReachTheResultSinksToo) {
  http_peer plain("plain", nullptr);
  ASSERT_NE(plain.port(), 0);
  websvc_test::download_result_sink main, gone;
  ASSERT_EQ(ws_.RegisterSink(&main), 1);
  ASSERT_EQ(ws_.RegisterSink(&gone), 1);
  ASSERT_EQ(ws_.UnregisterSink(&gone), 1);
  const std::string good = dir_ + "/good", bad = dir_ + "/bad";
  std::string good_id, bad_id;
  ASSERT_EQ(Download(plain.url("/file/1000"), good, nullptr, &good_id), 1);
  ASSERT_TRUE(PumpUntil([&] { return !sink_.results.empty(); }));
  EXPECT_EQ(main.ids, sink_.ids);
  EXPECT_EQ(main.results, std::vector<int>{0});
  EXPECT_EQ(main.paths, std::vector<std::string>{good});
  // A refused connection fails: the failure reaches both kinds of sink alike.
  ASSERT_EQ(Download("http://127.0.0.1:1/none", bad, nullptr, &bad_id), 1);
  ASSERT_TRUE(PumpUntil([&] { return sink_.results.size() == 2; }));
  EXPECT_EQ(main.ids, (std::vector<std::string>{good_id, bad_id}));
  EXPECT_EQ(main.results, sink_.results);
  EXPECT_NE(main.results[1], 0);
  EXPECT_TRUE(gone.ids.empty());
  ws_.UnregisterSink(&main);
}

// Pause, cancel and detach mid-transfer: no file under the target name, no temporary file
// left, no result, and a receiver freed right afterwards is never called again.
TEST_F(Transfers, EndingMidTransferLeavesNoFileAndNoCalls) {
  enum class how { pause, cancel, detach };
  for (how h : {how::pause, how::cancel, how::detach}) {
    SCOPED_TRACE(static_cast<int>(h));
    if (h == how::detach) ws_.RegisterDownloadSink(&sink_);
    http_peer peer("hold" + std::to_string(static_cast<int>(h)), nullptr);
    ASSERT_NE(peer.port(), 0);
    auto progress = std::make_unique<progress_t>(std::this_thread::get_id());
    const std::string sub = dir_ + "/h" + std::to_string(static_cast<int>(h));
    ::mkdir(sub.c_str(), 0700);
    const std::string target = sub + "/held.bin";
    std::string id;
    sink_.results.clear();
    ASSERT_EQ(Download(peer.url("/hold/400000"), target, progress.get(), &id), 1);
    ASSERT_TRUE(tqn::test::wait_until([&] { return progress->some_data.load(); }));
    if (h == how::pause) {
      EXPECT_EQ(ws_.PauseDownload(Jvt::UTF8ToWide(id)), 1);
    } else if (h == how::cancel) {
      EXPECT_EQ(ws_.TakeRequest(Jvt::UTF8ToWide(id), 1), nullptr);
    } else {
      EXPECT_EQ(ws_.Detach(0), 1);
    }
    progress.reset();  // freed at once: a later call would be a use after free
    peer.Go();
    for (int i = 0; i < 20; ++i) loop_->RunOnce(10);
    EXPECT_FALSE(Exists(target));
    EXPECT_TRUE(Files(sub).empty());
    EXPECT_TRUE(sink_.results.empty());
    EXPECT_EQ(ws_.DownloadCount(), 0u);
  }
}

TEST_F(Transfers, AStalledDownloadEndsWithFailureWhenTheReceiverSaysSo) {
  http_peer peer("stall", nullptr);
  ASSERT_NE(peer.port(), 0);
  progress_t progress(std::this_thread::get_id());
  progress.stall_answer = 1;
  const std::string target = dir_ + "/stalled.bin";
  std::string id;
  ASSERT_EQ(Download(peer.url("/stall/400000"), target, &progress, &id), 1);
  ASSERT_TRUE(PumpUntil([&] { return !sink_.results.empty(); }));
  EXPECT_NE(sink_.results[0], 0);
  EXPECT_GT(progress.stall_questions.load(), 0);
  EXPECT_FALSE(Exists(target));
  EXPECT_TRUE(Files(dir_).empty());
}

TEST_F(Transfers, UnsafeTargetsAreRefused) {
  http_peer plain("refuse", nullptr), bad_tls("untrusted", untrusted_);
  ASSERT_NE(plain.port(), 0);
  ASSERT_NE(bad_tls.port(), 0);
  std::string id;
  // Not started at all.
  EXPECT_EQ(Download("file:///etc/hostname", dir_ + "/f1", nullptr, &id), 0);
  EXPECT_EQ(Download("ftp://127.0.0.1/x", dir_ + "/f2", nullptr, &id), 0);
  EXPECT_EQ(Download(plain.url("/file/10"), "relative/path", nullptr, &id), 0);
  // Started, and failing.
  for (const std::string& url : {bad_tls.url("/file/1000"),
                                 plain.url("/redirect?to=file:///etc/hostname"),
                                 plain.url("/status/404")}) {
    SCOPED_TRACE(url);
    sink_.results.clear();
    const std::string target = dir_ + "/refused";
    ASSERT_EQ(Download(url, target, nullptr, &id), 1);
    ASSERT_TRUE(PumpUntil([&] { return !sink_.results.empty(); }));
    EXPECT_NE(sink_.results[0], 0);
    EXPECT_FALSE(Exists(target));
  }
  EXPECT_TRUE(Files(dir_).empty());
}

TEST_F(Transfers, TheEnvironmentsProxyIsNotUsed) {
  http_peer plain("noproxy", nullptr);
  ASSERT_NE(plain.port(), 0);
  tqn::test::env_pin p1("http_proxy", "http://127.0.0.1:9");
  tqn::test::env_pin p2("HTTP_PROXY", "http://127.0.0.1:9");
  tqn::test::env_pin p3("ALL_PROXY", "http://127.0.0.1:9");
  std::string id;
  const std::string target = dir_ + "/direct.bin";
  ASSERT_EQ(Download(plain.url("/file/5000"), target, nullptr, &id), 1);
  ASSERT_TRUE(PumpUntil([&] { return !sink_.results.empty(); }));
  EXPECT_EQ(sink_.results, std::vector<int>{0});
  EXPECT_EQ(tqn::test::read_bytes(target), Pattern(5000));
}

TEST_F(Transfers, TheSynchronousRequestRunsOnAWorkerThread) {
  http_peer plain("sync", nullptr);
  ASSERT_NE(plain.port(), 0);
  outside::websvc::transfer_settings s;
  s.connect_timeout_ms = 2000;
  s.total_timeout_ms = 300;  // the never-answering peer: only the failure is asserted
  ws_.SetTransferSettings(s);
  struct outcome {
    int rc = -1;
    std::string body;
  };
  auto run = [&](const std::string& url, std::vector<const char*> headers, const std::string& body) {
    outcome o;
    std::thread worker([&] {
      Jvt::CStringA out;
      o.rc = ws_.SyncUrlRequest(url.c_str(), headers.data(), static_cast<int>(headers.size()),
                                Jvt::CStringA(body), &out);
      o.body.assign(out.GetString(), out.GetLength());
    });
    worker.join();
    return o;
  };
  const outcome echo =
      run(plain.url("/echo"), {"X-Room-Test: one", "Content-Type: text/plain"}, "the body\x01");
  EXPECT_EQ(echo.rc, 1);
  EXPECT_NE(echo.body.find("[\"X-Room-Test\", \"one\"]"), std::string::npos) << echo.body;
  EXPECT_NE(echo.body.find("\"body\": \"the body\\u0001\""), std::string::npos) << echo.body;
  EXPECT_EQ(run(plain.url("/status/500"), {}, "x").rc, 0);
  EXPECT_EQ(run(plain.url("/status/404"), {}, "").rc, 0);
  EXPECT_EQ(run(plain.url("/never"), {}, "x").rc, 0);
  EXPECT_EQ(run("file:///etc/hostname", {}, "").rc, 0);
}

}  // namespace

// With a source set, the file storage's download runs for real: the file id appended to the
// source, the target written whole, the record's receiver told the progress, the result with
// the record's option 2 as the preview flag at the file-service sink on the UI loop. A cancel
// stops a running one (no file, no result); a refused one starts nothing.
TEST_F(Transfers, FileStorageDownloadsFromItsSourceToTheFileServiceSink) {
  http_peer plain("plain", nullptr);
  ASSERT_NE(plain.port(), 0);
  websvc_test::file_service_recorder files;
  ws_.file_storage().SetSink(&files);
  ws_.file_storage().SetDownloadSource(plain.url("/"));
  progress_t progress(std::this_thread::get_id());
  KV_webservice::FileDownloadRecord record;
  record.fileId = L"file/70000";
  record.targetPath = Jvt::UTF8ToWide(dir_ + "/preview");
  record.progress = &progress;
  record.option2 = 1;
  Jvt::CStringW id, error;
  ASSERT_EQ(ws_.GetFileStorage()->DownloadFile(record, id, error), 1);
  ASSERT_TRUE(PumpUntil([&] { return !files.lines.empty(); }));
  EXPECT_EQ(files.lines, std::vector<std::string>{"download fs-1 0 preview=1 " + dir_ + "/preview"});
  EXPECT_EQ(files.off_ui, 0);
  EXPECT_EQ(tqn::test::read_bytes(dir_ + "/preview"), Pattern(70000));
  {
    std::lock_guard<std::mutex> lock(progress.mu_);
    EXPECT_EQ(progress.last_done, 70000u);
  }
  EXPECT_TRUE(sink_.results.empty());  // not a download of the main interface

  // Cancelled while the peer holds the second half.
  record.fileId = L"hold/100000";
  record.targetPath = Jvt::UTF8ToWide(dir_ + "/held");
  record.option2 = 0;
  progress_t held(std::this_thread::get_id());
  record.progress = &held;
  ASSERT_EQ(ws_.GetFileStorage()->DownloadFile(record, id, error), 1);
  ASSERT_TRUE(tqn::test::wait_until([&] { return held.some_data.load(); }));
  EXPECT_EQ(ws_.GetFileStorage()->CancelFileRequest(id, 1), 1);
  EXPECT_EQ(ws_.DownloadCount(), 0u);
  plain.Go();
  for (int i = 0; i < 20; ++i) loop_->RunOnce(5);
  EXPECT_EQ(files.lines.size(), 1u);
  EXPECT_FALSE(Exists(dir_ + "/held"));

  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  ws_.script().On("FileStorage.DownloadFile", refused);
  EXPECT_EQ(ws_.GetFileStorage()->DownloadFile(record, id, error), 0);
  EXPECT_EQ(ws_.DownloadCount(), 0u);
}

// With a target set, an upload sends the file's bytes for real: the target's answer is the id
// the result carries (object key and web file id) at the file-service sink on the UI loop, and a
// download of that id from a source serving the stored files gives the same bytes back. A file
// that cannot be read or a target that fails completes with 1 and no id.
TEST_F(Transfers, FileStorageUploadsToItsTargetAndTheStoredBytesComeBack) {
  http_peer plain("store", nullptr);
  ASSERT_NE(plain.port(), 0);
  websvc_test::file_service_recorder files;
  ws_.file_storage().SetSink(&files);
  ws_.file_storage().SetUploadTarget(plain.url("/store"));
  ws_.file_storage().SetDownloadSource(plain.url("/stored/"));
  const std::vector<uint8_t> bytes = Pattern(70001);
  ASSERT_TRUE(tqn::test::write_file(dir_ + "/sent.bin", std::string(bytes.begin(), bytes.end())));
  KV_webservice::FileUploadRecord upload;
  upload.filePath = Jvt::UTF8ToWide(dir_ + "/sent.bin");
  Jvt::CStringW id, error;
  ASSERT_EQ(ws_.GetFileStorage()->UploadFile(upload, id, error), 1);
  EXPECT_TRUE(files.lines.empty());  // the result comes on the loop
  ASSERT_TRUE(PumpUntil([&] { return !files.lines.empty(); }));
  EXPECT_EQ(files.lines, std::vector<std::string>{"upload fs-1 0 f1"});
  EXPECT_EQ(files.off_ui, 0);

  KV_webservice::FileDownloadRecord record;
  record.fileId = L"f1";
  record.targetPath = Jvt::UTF8ToWide(dir_ + "/received.bin");
  ASSERT_EQ(ws_.GetFileStorage()->DownloadFile(record, id, error), 1);
  ASSERT_TRUE(PumpUntil([&] { return files.lines.size() == 2; }));
  EXPECT_EQ(files.lines[1], "download fs-2 0 preview=0 " + dir_ + "/received.bin");
  EXPECT_EQ(tqn::test::read_bytes(dir_ + "/received.bin"), bytes);

  const struct {
    const char* name;
    std::string path, target;
  } failing[] = {
      {"no such file", dir_ + "/missing.bin", plain.url("/store")},
      {"the target fails", dir_ + "/sent.bin", plain.url("/status/500")},
  };
  for (const auto& f : failing) {
    SCOPED_TRACE(f.name);
    files.lines.clear();
    ws_.file_storage().SetUploadTarget(f.target);
    upload.filePath = Jvt::UTF8ToWide(f.path);
    ASSERT_EQ(ws_.GetFileStorage()->UploadFile(upload, id, error), 1);
    ASSERT_TRUE(PumpUntil([&] { return !files.lines.empty(); }));
    EXPECT_EQ(files.lines, std::vector<std::string>{"upload " + std::string(Jvt::WideToUTF8(id.view()).view()) + " 1 "});
  }

  // Cancelled while the far end holds it (the body all sent): the upload ends and no result
  // ever reaches the sink, also once the far end answers.
  files.lines.clear();
  ws_.file_storage().SetUploadTarget(plain.url("/holdstore"));
  upload.filePath = Jvt::UTF8ToWide(dir_ + "/sent.bin");
  ASSERT_EQ(ws_.GetFileStorage()->UploadFile(upload, id, error), 1);
  ASSERT_TRUE(tqn::test::wait_until([&] { return plain.output().find("HELD 70001") != std::string::npos; }))
      << plain.output();
  EXPECT_EQ(ws_.UploadCount(), 1u);
  EXPECT_EQ(ws_.GetFileStorage()->CancelFileRequest(id, 1), 1);
  EXPECT_EQ(ws_.UploadCount(), 0u);
  plain.Go();
  for (int i = 0; i < 20; ++i) loop_->RunOnce(5);
  EXPECT_TRUE(files.lines.empty());
}
