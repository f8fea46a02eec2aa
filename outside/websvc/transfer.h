// Real transfers over libcurl: downloads on a module worker thread and the synchronous URL
// request on the calling thread. http and https only (redirects too), the proxy from the
// module's settings and never from the environment, TLS 1.2 at least with peer and host
// verified against plat::trust's roots.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/websvc/kv_webservice.h"

namespace outside::websvc {

struct transfer_settings {
  std::string proxy;                 // "" : no proxy
  long connect_timeout_ms = 15000;   // the synchronous request's
  long total_timeout_ms = 60000;
  size_t socket_max_message = 16u << 20;  // the web socket's largest message
  // When set, an https_exchange in flight ends as soon as it turns true (the module's end).
  const std::atomic<bool>* cancel = nullptr;
};

// True for an http:// or https:// URL (case-insensitive scheme).
bool is_web_url(const std::string& url);

// Result codes of a download besides 0.
inline constexpr int kDownloadFailed = 1;
inline constexpr int kDownloadStalled = 2;
inline constexpr int kDownloadFileError = 3;
inline constexpr int kDownloadHttpError = 4;

// One download. The worker writes into a temporary file beside the target and renames it on
// success; `done` runs on the worker with the result once the transfer ended (not after Stop).
class Download {
 public:
  using done_fn = std::function<void(int result)>;
  Download(std::string id, std::string url, std::string path,
           KV_webservice::IQPAdvDownloadingProgress* progress, transfer_settings settings);
  ~Download();  // Stop()

  void Start(done_fn done);
  // Ends the transfer: waits for a progress report in flight; afterwards the receiver is never
  // called and `done` never runs. Joins the worker. No file takes the final name.
  void Stop();
  // Joins a worker that ended by itself.
  void Join();
  const std::string& id() const { return id_; }

 private:
  static int OnProgress(void* self, int64_t total, int64_t now, int64_t, int64_t);
  void Run();

  const std::string id_, url_, path_;
  const transfer_settings settings_;
  std::mutex mu_;  // held while the receiver is called
  KV_webservice::IQPAdvDownloadingProgress* progress_;
  bool stopped_ = false;
  bool stalled_ = false;
  uint64_t last_done_ = 0;
  uint64_t last_total_ = 0;
  done_fn done_;
  std::thread worker_;
};

// One upload: the file is streamed from disk to the URL in a POST on a worker thread (memory
// stays a few buffers whatever the file's size; sizes are 64-bit). `done` runs on the worker
// with the result (0 and the answer's body, at most 64 KiB, on a 2xx answer) and the bytes
// sent, once the transfer ended (not after Stop).
class Upload {
 public:
  using done_fn = std::function<void(int result, std::string answer, uint64_t sent)>;
  Upload(std::string url, std::string path, std::vector<std::string> headers, transfer_settings settings);
  ~Upload();  // Stop()

  void Start(done_fn done);
  // Ends the transfer; `done` never runs afterwards. Joins the worker.
  void Stop();
  void Join();

 private:
  static size_t ReadFile(char* p, size_t size, size_t n, void* self);
  static int OnProgress(void* self, int64_t, int64_t, int64_t, int64_t);
  void Run();

  const std::string url_, path_;
  const std::vector<std::string> headers_;
  const transfer_settings settings_;
  std::mutex mu_;
  bool stopped_ = false;
  int fd_ = -1;
  uint64_t sent_ = 0;
  done_fn done_;
  std::thread worker_;
};

// The synchronous URL request: success is a completed transfer with a 2xx status. A POST when
// a body is given, else a GET. Redirects are not followed (a 3xx answer fails) and an answer
// above 64 KiB fails.
bool sync_url_request(const std::string& url, const std::vector<std::string>& headers,
                      const std::string& body, std::string* out_body,
                      const transfer_settings& settings);

// One HTTPS exchange of the calendar interfaces: https only (no redirects to anything else),
// peer and host verified as every transfer is. `status` is the HTTP status (0 when no answer
// came: connection, TLS or verification failure, time-out); `answer_headers` the header lines of
// the last answer, lower-cased names. A method other than GET/POST goes as a custom request.
struct https_answer {
  long status = 0;
  std::vector<std::string> headers;
  std::string body;
};
https_answer https_exchange(const std::string& method, const std::string& url,
                            const std::vector<std::string>& headers, const std::string& body,
                            const transfer_settings& settings);

}  // namespace outside::websvc
