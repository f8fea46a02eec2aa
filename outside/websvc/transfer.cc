#include "outside/websvc/transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <strings.h>
#include <utility>

#include "platform/paths/paths.h"
#include "platform/trust/chain.h"

namespace outside::websvc {

namespace {

// Largest answer body the synchronous request keeps.
constexpr size_t kMaxSyncBody = 32u << 20;

CURLcode UseTrustRoots(CURL*, void* ssl_ctx, void*) {
  X509_STORE* store = plat::trust::new_root_store();
  if (store == nullptr) return CURLE_SSL_CERTPROBLEM;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

void CommonOptions(CURL* h, const std::string& url, const transfer_settings& s) {
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  // An empty proxy switches proxies off, the environment's too.
  curl_easy_setopt(h, CURLOPT_PROXY, s.proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, UseTrustRoots);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, s.connect_timeout_ms);
}

size_t WriteFd(char* p, size_t size, size_t n, void* fdp) {
  const int fd = *static_cast<int*>(fdp);
  size_t left = size * n;
  const char* at = p;
  while (left != 0) {
    const ssize_t w = ::write(fd, at, left);
    if (w <= 0) return 0;  // ends the transfer with a write error
    at += w;
    left -= static_cast<size_t>(w);
  }
  return size * n;
}

size_t WriteString(char* p, size_t size, size_t n, void* sp) {
  auto* s = static_cast<std::string*>(sp);
  if (s->size() + size * n > kMaxSyncBody) return 0;
  s->append(p, size * n);
  return size * n;
}

// The synchronous request serves the UPnP calls on a LAN gateway's word: its answers are small,
// so anything above 64 KiB ends the transfer as a failure.
constexpr size_t kMaxSyncUrlAnswer = 64u << 10;
size_t WriteSyncAnswer(char* p, size_t size, size_t n, void* sp) {
  auto* s = static_cast<std::string*>(sp);
  if (s->size() + size * n > kMaxSyncUrlAnswer) return 0;
  s->append(p, size * n);
  return size * n;
}

size_t WriteHeader(char* p, size_t size, size_t n, void* vp) {
  auto* v = static_cast<std::vector<std::string>*>(vp);
  std::string line(p, size * n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  // A new status line starts the headers of the next answer (after a 100 Continue).
  if (line.rfind("HTTP/", 0) == 0) v->clear();
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    for (size_t i = 0; i < colon; ++i)
      if (line[i] >= 'A' && line[i] <= 'Z') line[i] = static_cast<char>(line[i] - 'A' + 'a');
    if (v->size() < 200) v->push_back(line);
  }
  return size * n;
}

int CancelCheck(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

bool is_web_url(const std::string& url) {
  auto starts = [&](const char* scheme) {
    const std::string s = scheme;
    if (url.size() < s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != s[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

Download::Download(std::string id, std::string url, std::string path,
                   KV_webservice::IQPAdvDownloadingProgress* progress, transfer_settings settings)
    : id_(std::move(id)), url_(std::move(url)), path_(std::move(path)), settings_(std::move(settings)),
      progress_(progress) {}

Download::~Download() { Stop(); }

void Download::Start(done_fn done) {
  done_ = std::move(done);
  worker_ = std::thread([this] { Run(); });
}

void Download::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
    progress_ = nullptr;
  }
  Join();
}

void Download::Join() {
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

int Download::OnProgress(void* p, int64_t total, int64_t now, int64_t, int64_t) {
  auto* self = static_cast<Download*>(p);
  std::lock_guard<std::mutex> lock(self->mu_);
  if (self->stopped_) return 1;
  auto t = static_cast<uint64_t>(total < 0 ? 0 : total);
  auto d = static_cast<uint64_t>(now < 0 ? 0 : now);
  if (t != 0 && d > t) d = t;
  if (d < self->last_done_) d = self->last_done_;
  const Jvt::CStringW wid = Jvt::UTF8ToWide(self->id_);
  if (d == self->last_done_ && t == self->last_total_) {
    // No data since the last call: the receiver may end the download.
    if (self->progress_ != nullptr && d != 0 && self->progress_->IsProgressStalled(wid) == 1) {
      self->stalled_ = true;
      return 1;
    }
    return 0;
  }
  self->last_done_ = d;
  self->last_total_ = t;
  if (self->progress_ != nullptr) self->progress_->OnDownloadingProgress(wid, t, d);
  return 0;
}

void Download::Run() {
  const std::string dir = plat::paths::dir_name(path_);
  std::string temp;
  int fd = plat::paths::create_temp_file(dir.empty() ? "." : dir,
                                          "." + plat::paths::file_name(path_) + ".", ".part",
                                          &temp);
  int result = kDownloadFailed;
  if (fd < 0) {
    result = kDownloadFileError;
  } else {
    CURL* h = curl_easy_init();
    if (h != nullptr) {
      CommonOptions(h, url_, settings_);
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteFd);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &fd);
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
      const CURLcode rc = curl_easy_perform(h);
      long status = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_cleanup(h);
      if (rc == CURLE_OK && status >= 200 && status < 300) {
        result = 0;
      } else if (rc == CURLE_OK) {
        result = kDownloadHttpError;
      }
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    bool stopped;
    bool stalled;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopped = stopped_;
      stalled = stalled_;
    }
    if (stalled) result = kDownloadStalled;
    if (result == 0 && (stopped || !synced || std::rename(temp.c_str(), path_.c_str()) != 0)) {
      result = stopped ? kDownloadFailed : kDownloadFileError;
    }
    if (result != 0) std::remove(temp.c_str());
  }
  done_fn done;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_) return;
    done = done_;
  }
  if (done) done(result);
}

Upload::Upload(std::string url, std::string path, std::vector<std::string> headers, transfer_settings settings)
    : url_(std::move(url)), path_(std::move(path)), headers_(std::move(headers)), settings_(std::move(settings)) {}

Upload::~Upload() { Stop(); }

void Upload::Start(done_fn done) {
  done_ = std::move(done);
  worker_ = std::thread([this] { Run(); });
}

void Upload::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
  }
  Join();
}

void Upload::Join() {
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

size_t Upload::ReadFile(char* p, size_t size, size_t n, void* vp) {
  auto* self = static_cast<Upload*>(vp);
  for (;;) {
    const ssize_t got = ::read(self->fd_, p, size * n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return CURL_READFUNC_ABORT;
    self->sent_ += static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
  }
}

int Upload::OnProgress(void* vp, int64_t, int64_t, int64_t, int64_t) {
  auto* self = static_cast<Upload*>(vp);
  std::lock_guard<std::mutex> lock(self->mu_);
  return self->stopped_ ? 1 : 0;
}

void Upload::Run() {
  int result = kDownloadFileError;
  std::string answer;
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && is_web_url(url_)) {
    result = kDownloadFailed;
    if (CURL* h = curl_easy_init()) {
      CommonOptions(h, url_, settings_);
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadFile);
      curl_easy_setopt(h, CURLOPT_READDATA, this);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(st.st_size));
      curl_slist* list = curl_slist_append(nullptr, "Expect:");
      for (const auto& line : headers_) list = curl_slist_append(list, line.c_str());
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteSyncAnswer);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
      const CURLcode rc = curl_easy_perform(h);
      long status = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_cleanup(h);
      curl_slist_free_all(list);
      if (rc == CURLE_OK && status >= 200 && status < 300) {
        result = 0;
      } else if (rc == CURLE_OK) {
        result = kDownloadHttpError;
      }
    }
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  done_fn done;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_) return;
    done = done_;
  }
  if (done) done(result, result == 0 ? std::move(answer) : std::string(), sent_);
}

bool sync_url_request(const std::string& url, const std::vector<std::string>& headers,
                      const std::string& body, std::string* out_body,
                      const transfer_settings& settings) {
  if (!is_web_url(url)) return false;
  CURL* h = curl_easy_init();
  if (h == nullptr) return false;
  CommonOptions(h, url, settings);
  // The URL is the whole request: a redirect (a LAN host's answer) never takes it elsewhere.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, settings.total_timeout_ms);
  curl_slist* list = nullptr;
  for (const auto& line : headers) list = curl_slist_append(list, line.c_str());
  if (list != nullptr) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  if (!body.empty()) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  std::string answer;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteSyncAnswer);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(h);
  curl_slist_free_all(list);
  if (rc != CURLE_OK || status < 200 || status >= 300) return false;
  if (out_body != nullptr) *out_body = std::move(answer);
  return true;
}

https_answer https_exchange(const std::string& method, const std::string& url,
                            const std::vector<std::string>& headers, const std::string& body,
                            const transfer_settings& settings) {
  https_answer a;
  if (url.size() < 8 || strncasecmp(url.c_str(), "https://", 8) != 0) return a;
  CURL* h = curl_easy_init();
  if (h == nullptr) return a;
  CommonOptions(h, url, settings);
  // Credentials ride on these requests: https only, redirects neither followed nor downgraded.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, settings.total_timeout_ms);
  curl_slist* list = nullptr;
  for (const auto& line : headers) list = curl_slist_append(list, line.c_str());
  if (list != nullptr) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  if (method == "POST" || !body.empty()) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  if (method != "GET" && method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteString);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &a.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, WriteHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &a.headers);
  if (settings.cancel != nullptr) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, CancelCheck);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(settings.cancel));
  }
  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(h);
  curl_slist_free_all(list);
  if (rc != CURLE_OK) {
    a.status = 0;
    a.body.clear();
    a.headers.clear();
  } else {
    a.status = status;
  }
  return a;
}

}  // namespace outside::websvc
