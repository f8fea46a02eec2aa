#include "tp/tests/tls/tls_peer.h"

#include <fcntl.h>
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

issued_cert make_cert(const cert_spec& s, const issued_cert* issuer, const std::string& stem,
                      const char* passphrase) {
  issued_cert r = issue_cert(s, issuer);
  write_pem(&r, stem, passphrase);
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


bool start_tls_client_with_test_ca(issued_cert* ca) {
  *ca = make_cert({"Test CA", {}, -3600, 30 * 86400, true, 1}, nullptr, "ca");
  return plat::trust::set_trusted_roots({ca->cert_file}, false) &&
         tp_init(16, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0) == 0 &&
         ssl_client_ctx_ready();
}

}  // namespace tqn::test
