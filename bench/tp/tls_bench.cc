// TLS bulk throughput on loopback through tqn TLS sockets beside a plain OpenSSL loop written
// here (blocking SSL_write into blocking SSL_read, one thread each), measured in the same run
// with the same certificate and the same negotiated protocol:
// - send: a tqn TLS client socket writes into the plain OpenSSL server;
// - receive: the plain OpenSSL client writes into a tqn TLS listener's socket.
// The ratios printed are tqn time / plain OpenSSL time for the same bytes (1.0 = as fast).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_ratio.h"
#include "tools/testing/thread_msg.h"
#include "tp/async_socket.h"
#include "tp/ssl_ctx.h"
#include "util/log.h"
#include "util/start.h"
#include "util/thread/msg.h"
#include "util/thread/thread_wrapper.h"

namespace {

// Moves the same byte count over three loopback TLS paths and times each at its receiving end, so
// connection set-up stays out of the figures. The one-time set-up writes a key and certificate to
// files, which both the plain contexts and the tqn server context load, so it must run before
// either side is created. Plain peers run on blocking threads, while the tqn sinks are driven by
// socket callbacks and their sockets are created and closed through run_on on one network thread.
// A sender keeps its connection open until the receiver has finished, and only then are the times
// read.
constexpr uint64_t kTotal = 256ull << 20;
// A TLS record carries at most 16384 bytes of plaintext, so one full chunk becomes at least four
// records.
constexpr uint32_t kChunk = 65536;
constexpr uint16_t kAnchorPort = 7901;
constexpr uint16_t kTqnSendPort = 7902;
constexpr uint16_t kTqnRecvPort = 7903;

std::string g_cert_file, g_key_file;

// Issuer and subject are the same name and the certificate is signed with its own key, so no CA is
// needed. The process id in the file names keeps two concurrent runs apart.
void make_material() {
  const char* t = std::getenv("TMPDIR");
  const std::string dir = t ? t : "/tmp";
  g_cert_file = dir + "/tqn_tls_bench_" + std::to_string(getpid()) + ".crt";
  g_key_file = dir + "/tqn_tls_bench_" + std::to_string(getpid()) + ".key";
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("bench"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  // Validity starts an hour in the past and ends a day ahead, both in seconds relative to now.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, key);
  // Signing covers every field set above, so it has to come after them; a later change would
  // invalidate the signature.
  X509_sign(x, key, EVP_sha256());
  FILE* f = std::fopen(g_cert_file.c_str(), "w");
  PEM_write_X509(f, x);
  std::fclose(f);
  f = std::fopen(g_key_file.c_str(), "w");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(x);
  EVP_PKEY_free(key);
}

// The caller frees the context. A client context loads nothing: OpenSSL does not verify the peer
// by default, so the handshake accepts the self-signed certificate.
SSL_CTX* plain_ctx(bool server) {
  SSL_CTX* c = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
  // This list governs TLS 1.2 only; TLS 1.3 suites are configured separately and keep their
  // defaults here.
  SSL_CTX_set_cipher_list(c, "DEFAULT");
  if (server) {
    SSL_CTX_use_certificate_file(c, g_cert_file.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(c, g_key_file.c_str(), SSL_FILETYPE_PEM);
  }
  return c;
}

int listen_on(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  // The same port is bound again on each iteration, and connections left in TIME_WAIT could
  // otherwise make bind fail.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 16);
  return fd;
}

int connect_to(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 2000; ++i) {
    // Each attempt takes a new socket, because the state of one whose connect failed is not
    // portable to reuse. With 1 ms pauses the 2000 attempts last at least 2 seconds before -1 is
    // returned.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

// The plain OpenSSL server: accepts one connection and reads total bytes; the time from the
// end of its handshake to the last byte.
struct plain_server {
  // The socket is already listening when the constructor returns, so a client can connect before
  // the thread reaches accept. The thread starts in the body, after the other members have their
  // initial values.
  plain_server(uint16_t port, uint64_t total) : lfd(listen_on(port)) {
    thread = std::thread([this, total] {
      SSL_CTX* ctx = plain_ctx(true);
      const int fd = accept(lfd, nullptr, nullptr);
      SSL* s = SSL_new(ctx);
      SSL_set_fd(s, fd);
      if (SSL_accept(s) == 1) {
        std::vector<char> buf(kChunk);
        uint64_t got = 0;
        const auto t0 = std::chrono::steady_clock::now();
        while (got < total) {
          // SSL_read hands over at most one record by default, so a 64 KiB buffer usually gets 16
          // KiB or less and 256 MiB takes at least 16384 calls.
          const int n = SSL_read(s, buf.data(), static_cast<int>(buf.size()));
          if (n <= 0) break;
          got += static_cast<uint64_t>(n);
        }
        // Both results are plain fields written by the thread, so read them only after joining it.
        // A failed handshake leaves them at 0.
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        received = got;
      }
      SSL_free(s);
      close(fd);
      SSL_CTX_free(ctx);
    });
  }
  ~plain_server() {
    // The benchmarks normally join first to read the results; joining a second time would throw,
    // hence the check.
    if (thread.joinable()) thread.join();
    close(lfd);
  }
  int lfd;
  std::thread thread;
  double seconds = 0;
  uint64_t received = 0;
};

// The plain OpenSSL client: connects and writes total bytes; closes after the receiver has them
// all (closing earlier, with the server's session tickets unread, would reset the connection).
void plain_client_send(uint16_t port, uint64_t total, const std::function<void()>& until_received) {
  SSL_CTX* ctx = plain_ctx(false);
  const int fd = connect_to(port);
  SSL* s = SSL_new(ctx);
  SSL_set_fd(s, fd);
  if (SSL_connect(s) == 1) {
    std::vector<char> buf(kChunk, 'x');
    uint64_t sent = 0;
    while (sent < total) {
      // The last write is cut to what remains. On a blocking socket without partial-write mode, a
      // successful call has taken the whole length.
      const int n = SSL_write(s, buf.data(), static_cast<int>(std::min<uint64_t>(buf.size(), total - sent)));
      if (n <= 0) {
        std::fprintf(stderr, "plain client: write failed after %llu bytes: %d %s errno %d\n",
                     static_cast<unsigned long long>(sent), SSL_get_error(s, n),
                     ERR_error_string(ERR_get_error(), nullptr), errno);
        break;
      }
      sent += static_cast<uint64_t>(n);
    }
    until_received();
    SSL_shutdown(s);
  } else {
    std::fprintf(stderr, "plain client: handshake failed: %s\n", ERR_error_string(ERR_get_error(), nullptr));
  }
  SSL_free(s);
  // SSL_set_fd does not give the descriptor to the SSL object, so SSL_free leaves it open and it
  // is closed here.
  close(fd);
  SSL_CTX_free(ctx);
}

using tqn::test::run_on;

// The tqn sender: writes total bytes in 64 KiB chains, keeping what the socket did not take.
// Like the plain client's one buffer, every chain is a header over the same 64 KiB block.
class tqn_sender : public tqn::async_socket_sink_it {
 public:
  explicit tqn_sender(uint64_t total) : total_(total), block_(tqn::msg_db_t::new_instance(kChunk)) {
    std::memset(block_->wr(), 'x', kChunk);
    block_->commit_write(kChunk);
  }
  ~tqn_sender() override { block_->release(); }
  void* query_it(uint32_t, int) override { return nullptr; }
  void on_connect(int result, tqn::async_socket_it* s, tqn::thread_wrapper_t*) override {
    // Sending starts here and resumes in on_send. pump's state has no lock, so both callbacks must
    // arrive on the same thread.
    if (result == 0) pump(s);
  }
  int on_data_indicate(tqn::msg_db_t*, tqn::async_socket_it*, tqn::socket_ctx_t*) override { return 0; }
  void on_send(int code, tqn::async_socket_it* s) override {
    if (code == 0) pump(s);
  }
  void on_close(int, tqn::async_socket_it*) override {}

 private:
  // Posts chains until the socket takes only part of one or the total is used up. At most one
  // chain is pending, and it must be finished before a new one is made, or bytes would be sent
  // twice or lost.
  void pump(tqn::async_socket_it* s) {
    for (;;) {
      if (!pending_) {
        if (sent_ >= total_) return;
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, total_ - sent_));
        pending_ = block_->duplicate();
        // Shortens the last chain from the front, which is harmless as all bytes are equal. With a
        // total of 100000, the second chain has n = 34464 and skips 31072.
        pending_->skip(kChunk - n);
        // Counts bytes put into chains, not bytes the socket has taken; the difference sits in
        // pending_.
        sent_ += n;
      }
      tqn::async_socket_param_t p;
      p.m_send_len = pending_->total_length();
      const int r = s->send_post(pending_, nullptr, &p);
      // On 11, m_send_len has been changed to the amount taken. If 16384 of 65536 went out, the
      // remaining 49152 stay in pending_ for the next on_send(0).
      if (r == 11) {
        pending_->skip(p.m_send_len);
        return;
      }
      pending_->release();
      pending_ = nullptr;
      if (r != 0) return;
    }
  }
  uint64_t total_;
  uint64_t sent_ = 0;
  tqn::msg_db_t* block_;
  tqn::msg_db_t* pending_ = nullptr;
};

// The tqn receiver: counts the bytes of the accepted connection.
class tqn_receiver : public tqn::async_socket_sink_it {
 public:
  void* query_it(uint32_t, int) override { return nullptr; }
  void on_connect(int result, tqn::async_socket_it* s, tqn::thread_wrapper_t*) override {
    if (result == 0 && s) accepted_.push_back(s);
  }
  int on_data_indicate(tqn::msg_db_t* data, tqn::async_socket_it*, tqn::socket_ctx_t*) override {
    // A zero count marks the first data of an iteration, so resetting got also rearms the start
    // time.
    if (got.load(std::memory_order_relaxed) == 0) start = std::chrono::steady_clock::now();
    // fetch_add returns the old value, so the length is added again to get the new total.
    const uint64_t now = got.fetch_add(data->total_length()) + data->total_length();
    if (now >= target) {
      // Taking mu after the count has changed prevents a lost wake-up between the waiter's check
      // and its sleep.
      std::lock_guard<std::mutex> h(mu);
      end = std::chrono::steady_clock::now();
      cv.notify_all();
    }
    return 0;
  }
  void on_send(int, tqn::async_socket_it*) override {}
  void on_close(int, tqn::async_socket_it*) override {}
  // Returns false if the target is not reached within 120 seconds, so a stalled transfer cannot
  // hang the run.
  bool wait() {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(120), [&] { return got.load() >= target; });
  }
  uint64_t target = 0;
  std::atomic<uint64_t> got{0};
  std::chrono::steady_clock::time_point start, end;
  std::vector<tqn::async_socket_ptr> accepted_;
  std::mutex mu;
  std::condition_variable cv;
};

tqn::thread_wrapper_t* g_net = nullptr;

// Every benchmark calls this, and only the first call does the work, so any subset can run in any
// order.
void set_up_tqn() {
  static bool done = false;
  if (done) return;
  done = true;
  // A write to a connection the peer has closed would otherwise kill the process; ignored, it
  // comes back as an error from SSL_write.
  signal(SIGPIPE, SIG_IGN);
  tqn::util_init();
  make_material();
  tqn::ssl_cli_ctx_t::instance()->init(16, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 0);
  tqn::ssl_svr_ctx_t::instance()->init(17, 0, nullptr, g_key_file.c_str(), g_cert_file.c_str(), nullptr,
                                       nullptr, nullptr, nullptr, nullptr, 0);
  g_net = tqn::network_thread(nullptr);
}

// 268435456 bytes in 0.5 s give 512 MiB/s. A time of 0, as after a failed handshake, gives 0
// instead of a division by zero.
double mib_s(uint64_t bytes, double seconds) { return seconds > 0 ? bytes / 1048576.0 / seconds : 0; }

void BM_TlsBulkPlainOpenSSL(benchmark::State& state) {
  set_up_tqn();
  for (auto _ : state) {
    plain_server server(kAnchorPort, kTotal);
    plain_client_send(kAnchorPort, kTotal, [&] { server.thread.join(); });
    state.SetIterationTime(server.seconds);
    state.counters["MiB_s"] = mib_s(server.received, server.seconds);
  }
}
// The iteration count and manual timing become part of the reported name, which main spells out;
// change them together.
BENCHMARK(BM_TlsBulkPlainOpenSSL)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TlsSendTqn(benchmark::State& state) {
  set_up_tqn();
  for (auto _ : state) {
    plain_server server(kTqnSendPort, kTotal);
    // The sink and socket live to the end of the process: the network thread may still call it.
    auto* sender = new tqn_sender(kTotal);
    tqn::async_socket_it* sock = nullptr;
    // The lambda captures locals by reference and sets sock for use below, so this relies on
    // run_on returning only after it has run.
    run_on(g_net, [&] {
      tqn::socket_ctx_ptr local(tqn::socket_ctx_t::from_text("SSL://0.0.0.0:0", 0, 0));
      local->m_verify_mode = 0;  // the bench server's certificate is its own
      sock = tqn::async_socket_it::new_instance(local.get(), g_net);
      // This reference is for the raw pointer, which is used again after the transfer to close the
      // socket.
      sock->add_ref();
      tqn::socket_ctx_ptr remote(tqn::socket_ctx_t::from_text("SSL://127.0.0.1:" + std::to_string(kTqnSendPort), 0, 0));
      sock->connect(remote.get(), sender, 30000, nullptr);
    });
    // Joining both waits for the last byte and makes the server's plain result fields readable.
    server.thread.join();
    state.SetIterationTime(server.seconds);
    state.counters["MiB_s"] = mib_s(server.received, server.seconds);
    run_on(g_net, [&] { sock->close(0); });
  }
}
BENCHMARK(BM_TlsSendTqn)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// One listener and one receiver serve all iterations; only the count, the target and the accepted
// sockets are renewed.
void BM_TlsReceiveTqn(benchmark::State& state) {
  set_up_tqn();
  auto* receiver = new tqn_receiver();
  tqn::async_socket_it* listener = nullptr;
  run_on(g_net, [&] {
    tqn::socket_ctx_ptr local(tqn::socket_ctx_t::from_text("SSL://127.0.0.1:" + std::to_string(kTqnRecvPort), 0, 0));
    listener = tqn::async_socket_it::new_instance(local.get(), g_net);
    listener->add_ref();
    listener->listen(receiver, 16);
  });
  for (auto _ : state) {
    receiver->got = 0;
    receiver->target = kTotal;
    bool all = false;
    // The client blocks in this callback with its connection still open until the receiver has
    // everything or times out.
    plain_client_send(kTqnRecvPort, kTotal, [&] { all = receiver->wait(); });
    if (!all) {
      // After a timeout, prints the log lines that contain "ssl_". The search resumes at the
      // line's end, so a line with two matches appears once; a last line without a newline ends
      // the loop.
      tqn::read_memory_log([](void*, const char* d, uint32_t n) {
        std::string all(d, n);
        size_t at = 0;
        while ((at = all.find("ssl_", at)) != std::string::npos) {
          const size_t b = all.rfind('\n', at);
          const size_t e = all.find('\n', at);
          std::fprintf(stderr, "%s\n", all.substr(b == std::string::npos ? 0 : b + 1, e - b).c_str());
          at = e;
        }
        return 0;
      }, nullptr);
    }
    const double s = std::chrono::duration<double>(receiver->end - receiver->start).count();
    state.SetIterationTime(s);
    state.counters["MiB_s"] = mib_s(receiver->got.load(), s);
    // Sockets are closed on the network thread, and the list is emptied so the next iteration
    // starts with its own connection only.
    run_on(g_net, [&] {
      for (auto& a : receiver->accepted_) a->close(0);
      receiver->accepted_.clear();
    });
  }
}
BENCHMARK(BM_TlsReceiveTqn)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each entry names the tqn benchmark first and its baseline second; both ratios share the same
  // plain OpenSSL run.
  const int result = bench::run_and_print_ratios(
      argc, argv,
      {{"TLS bulk send through tqn", "BM_TlsSendTqn/iterations:3/manual_time",
        "BM_TlsBulkPlainOpenSSL/iterations:3/manual_time"},
       {"TLS bulk receive through tqn", "BM_TlsReceiveTqn/iterations:3/manual_time",
        "BM_TlsBulkPlainOpenSSL/iterations:3/manual_time"}},
      "tqn");
  // The network thread stops (and is joined) before the process tears down its statics and
  // the TLS library's state.
  while (tqn::util_is_initialised()) tqn::util_uninit();
  return result;
}
