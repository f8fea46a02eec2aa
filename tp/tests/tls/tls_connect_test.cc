// The TLS connector against openssl s_server -tls1_2 on loopback: server name, pending steps,
// the session's trace lines, data both ways, and certificates the own check rejects.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>

#include "platform/trust/trust.h"
#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/curl_tls.h"
#include "tp/ssl_ctx.h"
#include "tp/tests/sock/harness.h"
#include "tp/tests/tls/tls_peer.h"
#include "tp/tp_start.h"
#include "tp/x509_certificate.h"
#include "util/log.h"

namespace tqn {
namespace {

using test::event_t;

constexpr uint16_t kPort = 7443;

class TlsConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::in_private_netns());
    ca_ = test::make_cert({"Test CA", {}, -3600, 30 * 86400, true, 1}, nullptr, "ca");
    ASSERT_TRUE(plat::trust::set_trusted_roots({ca_.cert_file}, false));
    ASSERT_EQ(tp_init(16, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_TRUE(ssl_client_ctx_ready());
    owner_ = test::make_owner_thread();
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    test::run_on(owner_, [&] {
      if (socket_) socket_->close(0);
      socket_.reset();
      local_.reset();
    });
    // The session is gone before the server is: the network thread must not be reading the
    // server's goodbye while the process ends and the TLS library frees its locks.
    test::settle_network();
    server_.reset();
  }

  void start_server(const test::issued_cert& c, bool www = false) {
    const std::string k = std::to_string(kPort);
    std::vector<std::string> argv{TP_OPENSSL, "s_server", "-tls1_2", "-accept", "127.0.0.1:" + k, "-cert",
                                  c.cert_file, "-key", c.key_file, "-servername", "localhost", "-cert2",
                                  c.cert_file, "-key2", c.key_file};
    if (www) argv.push_back("-www");
    server_ = std::make_unique<test::peer_process>(argv, test::tmp_path("s_server.out"));
    ASSERT_TRUE(server_->running());
    ASSERT_TRUE(test::wait_listening(kPort));
  }

  // Connects to the server as "localhost", with the TLS context carried by the address
  // context when one is given (else the process-wide client context).
  int connect(ssl_ctx_t* carried = nullptr) {
    int r = -1;
    EXPECT_TRUE(test::run_on(owner_, [&] {
      local_ = socket_ctx_t::from_text("SSL://0.0.0.0:0", 0, 0);
      if (carried) local_->set_ssl_ctx(carried);
      socket_ = async_socket_it::new_instance(local_.get(), nullptr);
      socket_ctx_ptr remote(socket_ctx_t::from_text("SSL://127.0.0.1:" + std::to_string(kPort), 0, 0));
      // The name the certificates are checked against, as a resolved name would give it.
      remote->m_host = "localhost";
      r = socket_->connect(remote.get(), &sink_, 20000, nullptr);
    }));
    return r;
  }

  int connect_result() {
    EXPECT_TRUE(sink_.wait([](auto& ev) {
      for (auto& e : ev)
        if (e.kind == event_t::connect || e.kind == event_t::connect_ex) return true;
      return false;
    }));
    for (auto& e : sink_.events())
      if (e.kind == event_t::connect || e.kind == event_t::connect_ex) return e.a;
    return -1;
  }

  test::library lib_;
  test::issued_cert ca_;
  thread_wrapper_t* owner_ = nullptr;
  test::recording_sink sink_;
  socket_ctx_ptr local_;
  async_socket_ptr socket_;
  std::unique_ptr<test::peer_process> server_;
};

TEST_F(TlsConnect, VerifiedSessionCarriesDataBothWays) {
  // Other cases log sessions of their own: only this one's lines count.
  test::log_capture log;
  const auto leaf = test::make_cert({"localhost", {"localhost"}, -3600, 86400, false, 2}, &ca_, "leaf");
  start_server(leaf);
  // A stopped server answers nothing (the kernel still takes the TCP connection): the handshake
  // has to wait for its reply, and goes on once the server runs again. A server that answers at
  // once could finish the handshake within the first step, and nothing would have waited.
  ASSERT_TRUE(server_->signal(SIGSTOP));
  ASSERT_EQ(connect(), 0);
  const char* const kWaited = "ssl_connector_t::ssl_connect() in progress, result = 607";
  ASSERT_TRUE(test::wait_until([&] { return log.count(kWaited) >= 1u; }));
  ASSERT_TRUE(server_->signal(SIGCONT));
  ASSERT_EQ(connect_result(), 0);

  // The server saw our server name.
  EXPECT_TRUE(server_->wait_output("Hostname in TLS extension: \"localhost\""));
  EXPECT_EQ(log.count("ssl_connector_t::on_connect_ex successful, cipher=ECDHE-ECDSA-"), 1u);
  EXPECT_EQ(log.count(", version = TLSv1.2,SSL handshake used = "), 1u);
  // The subject of a certificate other than the service's own is recorded.
  EXPECT_NE(local_->m_ssl_subject.find("Subject:CN=localhost;, Subject altname:[0][2][localhost];"), std::string::npos)
      << local_->m_ssl_subject;
  EXPECT_NE(local_->m_ssl_subject.find(",Issuer:CN=Test CA;"), std::string::npos);
  EXPECT_NE(local_->m_ssl_subject.find(" GMT,Expire date:"), std::string::npos);

  // Trace lines of a TLS 1.2 session, as the name tables give them.
  EXPECT_GE(log.count("EXPORT_SSL::<<:"), 1u);
  EXPECT_EQ(log.count("EXPORT_SSL::>>:TLSv1.2,TLS handshake, CERT,11"), 1u);
  EXPECT_EQ(log.count("EXPORT_SSL::>>:TLSv1.2,TLS handshake, Server key exchange,12"), 1u);
  EXPECT_EQ(log.count("EXPORT_SSL::<<:TLSv1.2,TLS handshake, Client key exchange,16"), 1u);
  EXPECT_EQ(log.count("EXPORT_SSL::<<:TLSv1.2,TLS change cipher, "), 1u);
  EXPECT_GE(log.count("EXPORT_SSL::>>:TLSv1.2,TLS handshake, Finished,20"), 1u);
  EXPECT_GE(log.count("]SSL handshake done "), 1u);
  EXPECT_GE(log.count("]SSL_connect, SSL_state_string_long(ssl) = "), 1u);

  ASSERT_TRUE(test::run_on(owner_, [&] { EXPECT_EQ(test::send_text(socket_.get(), "hello over tls\n"), 0); }));
  EXPECT_TRUE(server_->wait_output("hello over tls"));
  ASSERT_TRUE(server_->write_stdin("from the server\n"));
  EXPECT_TRUE(sink_.wait([](auto& ev) {
    std::string all;
    for (auto& e : ev)
      if (e.kind == event_t::data) all += e.bytes;
    return all.find("from the server") != std::string::npos;
  }));
  EXPECT_EQ(sink_.count(event_t::error), 0u);
}

struct rejected_case {
  const char* name;
  test::cert_spec spec;
  bool self_signed;
};

class TlsRejected : public TlsConnect, public ::testing::WithParamInterface<rejected_case> {};

TEST_P(TlsRejected, ReportsErrorThenConnectWith610AndTheSummary) {
  const rejected_case& c = GetParam();
  const auto leaf = test::make_cert(c.spec, c.self_signed ? nullptr : &ca_, "leaf");
  start_server(leaf);
  ASSERT_EQ(connect(), 0);
  EXPECT_EQ(connect_result(), 610);
  // on_error(..., 610) comes first, then the connect result.
  const auto ev = sink_.events();
  int error_at = -1, connect_at = -1;
  for (size_t i = 0; i < ev.size(); ++i) {
    if (ev[i].kind == event_t::error && ev[i].b == 610 && error_at < 0) error_at = static_cast<int>(i);
    if ((ev[i].kind == event_t::connect || ev[i].kind == event_t::connect_ex) && connect_at < 0)
      connect_at = static_cast<int>(i);
  }
  ASSERT_GE(error_at, 0);
  EXPECT_LT(error_at, connect_at);
  ASSERT_TRUE(test::run_on(owner_, [&] {
    EXPECT_EQ(local_->m_ssl_errno, 610);
    EXPECT_NE(local_->m_cert_summary.find("SN:"), std::string::npos) << local_->m_cert_summary;
    EXPECT_NE(local_->m_cert_summary.find(";FingerPrint:"), std::string::npos);
    EXPECT_NE(local_->m_cert_summary.find(";Request Host:localhost"), std::string::npos);
    EXPECT_TRUE(local_->m_ssl_subject.empty());
  }));
  EXPECT_GE(test::count_in_log("::cert_verify_callback failed"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsRejected,
    ::testing::Values(rejected_case{"SelfSigned", {"localhost", {"localhost"}, -3600, 86400, false, 3}, true},
                      rejected_case{"Expired", {"localhost", {"localhost"}, -2 * 86400, -86400, false, 4}, false},
                      rejected_case{"WrongHost", {"other.example", {"other.example"}, -3600, 86400, false, 5}, false}),
    [](const auto& info) { return std::string(info.param.name); });

std::string fingerprint_of(const test::issued_cert& c) {
  unsigned char fp[20];
  unsigned int n = 0;
  X509_digest(c.cert.get(), EVP_sha1(), fp, &n);
  return hex_blank_text(fp, 20);
}

// Accepted fingerprints let a certificate that the own check rejects through: only the one whose
// own fingerprint is a whole entry of the list, never one whose names imitate the summary.
struct fingerprint_case {
  const char* name;
  // The server's common name and the accepted list, given the fingerprint of the server's
  // certificate (unknown to the common name, which is part of it) and of another certificate.
  std::string cn;
  std::string (*accepted)(const std::string& own, const std::string& other);
  bool passes;
};

void PrintTo(const fingerprint_case& c, std::ostream* os) { *os << c.name; }

class TlsFingerprint : public TlsConnect, public ::testing::WithParamInterface<fingerprint_case> {};

TEST_P(TlsFingerprint, OnlyTheCertificatesOwnFingerprintIsAccepted) {
  const fingerprint_case& c = GetParam();
  const auto other = test::issue_cert({"accepted.example", {"accepted.example"}, -3600, 86400, false, 20}, nullptr);
  const std::string other_fp = fingerprint_of(other);
  // A self-signed certificate: rejected by the own check, so only the list can let it through.
  std::string cn = c.cn;
  if (const size_t at = cn.find("<other>"); at != std::string::npos) cn.replace(at, 7, other_fp);
  const auto leaf = test::make_cert({cn, {"localhost"}, -3600, 86400, false, 21}, nullptr, "leaf");
  ref_auto_ptr<ssl_context_t> ctx(ssl_context_t::new_instance(7, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                               nullptr, nullptr, nullptr, 0));
  ASSERT_NE(ctx.get(), nullptr);
  const std::string accepted = c.accepted(fingerprint_of(leaf), other_fp);
  for (size_t from = 0; from < accepted.size();) {
    size_t end = accepted.find(';', from);
    if (end == std::string::npos) end = accepted.size();
    ctx->add_accepted_fingerprint(accepted.substr(from, end - from).c_str());
    from = end + 1;
  }
  start_server(leaf);
  ASSERT_EQ(connect(ctx.get()), 0);
  if (c.passes) {
    EXPECT_EQ(connect_result(), 0);
    EXPECT_EQ(sink_.count(event_t::error), 0u);
    return;
  }
  // The usual rejection: on_error(..., 610), then the connect result 610; the summary stays with
  // the carried context.
  EXPECT_EQ(connect_result(), 610);
  bool error_610 = false;
  for (const auto& e : sink_.events()) error_610 = error_610 || (e.kind == event_t::error && e.b == 610);
  EXPECT_TRUE(error_610);
  const std::string summary = ctx->last_summary();
  EXPECT_EQ(summary.find(";FingerPrint:"), summary.find("FingerPrint:") - 1) << summary;
  EXPECT_NE(summary.find(";FingerPrint:" + fingerprint_of(leaf) + ";"), std::string::npos) << summary;
  EXPECT_GE(test::count_in_log("::cert_verify_callback failed"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, TlsFingerprint,
    ::testing::Values(
        fingerprint_case{"OwnFingerprint", "localhost",
                         [](const std::string& own, const std::string& other) { return other + ";" + own; }, true},
        fingerprint_case{"NameCarriesAnAcceptedFingerprint", "x;FingerPrint:<other>",
                         [](const std::string&, const std::string& other) { return other; }, false},
        fingerprint_case{"NameCarriesAPieceOfOne", "x;FingerPrint:A",
                         [](const std::string&, const std::string&) {
                           return std::string("DE AD BE EF 0A 1B 2C 3D 4E 5F 60 71 82 93 A4 B5 C6 D7 E8 F9");
                         },
                         false},
        fingerprint_case{"StartOfTheOwn", "localhost",
                         [](const std::string& own, const std::string&) { return own.substr(0, own.size() - 3); },
                         false},
        fingerprint_case{"EndOfTheOwn", "localhost",
                         [](const std::string& own, const std::string&) { return own.substr(3); }, false},
        fingerprint_case{"TextHoldingTheOwn", "localhost",
                         [](const std::string& own, const std::string&) { return own + " 00"; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TlsConnect, SubjectSummaryEscapesSeparatorsInNames) {
  const auto leaf = test::make_cert({"localhost;CN=Test CA,x", {"localhost"}, -3600, 86400, false, 22}, &ca_, "leaf");
  start_server(leaf);
  ASSERT_EQ(connect(), 0);
  ASSERT_EQ(connect_result(), 0);
  ASSERT_TRUE(test::run_on(owner_, [&] {
    EXPECT_NE(local_->m_ssl_subject.find("Subject:CN=localhost\\x3BCN\\x3DTest CA\\x2Cx;, Subject altname:"),
              std::string::npos)
        << local_->m_ssl_subject;
  }));
}

TEST_F(TlsConnect, ExplicitNoVerificationAcceptsASelfSignedCertificate) {
  const auto leaf = test::make_cert({"localhost", {"localhost"}, -3600, 86400, false, 6}, nullptr, "leaf");
  start_server(leaf);
  int r = -1;
  ASSERT_TRUE(test::run_on(owner_, [&] {
    local_ = socket_ctx_t::from_text("SSL://0.0.0.0:0", 0, 0);
    local_->m_verify_mode = 0;
    socket_ = async_socket_it::new_instance(local_.get(), nullptr);
    socket_ctx_ptr remote(socket_ctx_t::from_text("SSL://127.0.0.1:" + std::to_string(kPort), 0, 0));
    r = socket_->connect(remote.get(), &sink_, 20000, nullptr);
  }));
  ASSERT_EQ(r, 0);
  EXPECT_EQ(connect_result(), 0);
}

// libcurl's handles of the library get the same check through their TLS context hook.
struct curl_outcome {
  CURLcode code = CURLE_OK;
  std::string body;
};

size_t collect(char* p, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(p, size * n);
  return size * n;
}

curl_outcome fetch(ssl_verify_request_t* req) {
  curl_outcome out;
  CURL* h = curl_easy_init();
  curl_slist* resolve = curl_slist_append(nullptr, ("localhost:" + std::to_string(kPort) + ":127.0.0.1").c_str());
  curl_easy_setopt(h, CURLOPT_URL, ("https://localhost:" + std::to_string(kPort) + "/").c_str());
  curl_easy_setopt(h, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
  EXPECT_EQ(install_curl_tls_verify(h, req), 0);
  out.code = curl_easy_perform(h);
  curl_easy_cleanup(h);
  curl_slist_free_all(resolve);
  return out;
}

TEST_F(TlsConnect, LibcurlHandlesUseTheOwnCheck) {
  const auto wrong = test::make_cert({"other.example", {"other.example"}, -3600, 86400, false, 8}, &ca_, "wrong");
  start_server(wrong, true);
  ssl_verify_request_t req;
  req.m_verify_mode = 1;
  req.m_host = "localhost";
  EXPECT_NE(fetch(&req).code, CURLE_OK);
  EXPECT_EQ(req.m_error, 610);
  EXPECT_NE(req.m_cert_summary.find(";Request Host:localhost"), std::string::npos) << req.m_cert_summary;
  EXPECT_NE(fetch(nullptr).code, CURLE_OK);  // checked for the server name sent
  server_.reset();
  ASSERT_TRUE(test::wait_until([] { return !test::tcp_listening(kPort); }));

  // Issued by the test CA, which only the platform's roots know: accepted by the own check.
  const auto right = test::make_cert({"localhost", {"localhost"}, -3600, 86400, false, 9}, &ca_, "right");
  start_server(right, true);
  ssl_verify_request_t ok_req;
  ok_req.m_verify_mode = 1;
  ok_req.m_host = "localhost";
  const curl_outcome ok = fetch(&ok_req);
  EXPECT_EQ(ok.code, CURLE_OK);
  EXPECT_NE(ok.body.find("s_server"), std::string::npos);
  EXPECT_EQ(ok_req.m_error, 0);
  EXPECT_EQ(fetch(nullptr).code, CURLE_OK);
}

}  // namespace
}  // namespace tqn
