#include "tp/tests/tls/tls_peer.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/trust/trust.h"
#include "tp/ssl_ctx.h"
#include "tp/tests/sock/harness.h"
#include "tp/tp_start.h"

namespace tqn::test {

namespace {

void add_ext(X509* x, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
  if (X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
    X509_add_ext(x, e, -1);
    X509_EXTENSION_free(e);
  }
}

}  // namespace

std::string tmp_path(const std::string& name) {
  const char* t = std::getenv("TMPDIR");
  return std::string(t ? t : "/tmp") + "/" + name;
}

issued_cert make_cert(const cert_spec& s, const issued_cert* issuer, const std::string& stem,
                      const char* passphrase) {
  issued_cert r;
  r.key.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
  r.cert.reset(X509_new(), X509_free);
  X509* x = r.cert.get();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), s.serial);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_UTF8STRING,
                             reinterpret_cast<const unsigned char*>(s.cn.data()),
                             static_cast<int>(s.cn.size()), -1, 0);
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->cert.get()) : name);
  X509_gmtime_adj(X509_getm_notBefore(x), s.not_before);
  X509_gmtime_adj(X509_getm_notAfter(x), s.not_after);
  X509_set_pubkey(x, r.key.get());
  X509* icert = issuer ? issuer->cert.get() : x;
  if (s.ca) {
    add_ext(x, icert, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(x, icert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(x, icert, NID_ext_key_usage, "serverAuth,clientAuth");
  }
  if (!s.dns.empty()) {
    std::string san;
    for (const auto& d : s.dns) san += (san.empty() ? "DNS:" : ",DNS:") + d;
    add_ext(x, icert, NID_subject_alt_name, san.c_str());
  }
  X509_sign(x, issuer ? issuer->key.get() : r.key.get(), EVP_sha256());
  r.cert_file = tmp_path(stem + ".crt");
  r.key_file = tmp_path(stem + ".key");
  if (FILE* f = std::fopen(r.cert_file.c_str(), "w")) {
    PEM_write_X509(f, x);
    std::fclose(f);
  }
  if (FILE* f = std::fopen(r.key_file.c_str(), "w")) {
    if (passphrase)
      PEM_write_PrivateKey(f, r.key.get(), EVP_aes_128_cbc(), nullptr, 0, nullptr, const_cast<char*>(passphrase));
    else
      PEM_write_PrivateKey(f, r.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
  }
  return r;
}

peer_process::peer_process(const std::vector<std::string>& argv, const std::string& out_file)
    : out_file_(out_file) {
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in[0], 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  ::close(in[0]);
  if (pid < 0) {
    ::close(in[1]);
    return;
  }
  pid_ = pid;
  stdin_fd_ = in[1];
}

peer_process::~peer_process() {
  close_stdin();
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

bool peer_process::write_stdin(const std::string& text) {
  if (stdin_fd_ < 0) return false;
  return ::write(stdin_fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void peer_process::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

std::string peer_process::output() const {
  std::ifstream in(out_file_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool peer_process::wait_output(const std::string& text, int seconds) const {
  return wait_until([&] { return output().find(text) != std::string::npos; }, seconds);
}

bool peer_process::wait_exit(int seconds) {
  if (pid_ <= 0) return true;
  const bool done = wait_until([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, seconds);
  if (done) pid_ = -1;
  return done;
}

bool tcp_listening(uint16_t port) {
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X", port);
  for (const char* f : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(f);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string sl, local, remote, st;
      ls >> sl >> local >> remote >> st;
      if (st == "0A" && local.size() > 5 && local.substr(local.size() - 5) == hex) return true;
    }
  }
  return false;
}

bool start_tls_client_with_test_ca(issued_cert* ca) {
  *ca = make_cert({"Test CA", {}, -3600, 30 * 86400, true, 1}, nullptr, "ca");
  return plat::trust::set_trusted_roots({ca->cert_file}, false) &&
         tp_init(16, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0) == 0 &&
         ssl_client_ctx_ready();
}

}  // namespace tqn::test
