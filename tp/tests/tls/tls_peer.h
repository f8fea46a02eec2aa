// Test support of the TLS suites: certificates made with OpenSSL's C API and written as PEM
// files, and openssl s_server / s_client started as peers on loopback with a pipe to their
// standard input and a file for their output.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tp/tests/common/test_certs.h"

namespace tqn::test {

// Issues a certificate (self-signed without issuer) and writes cert and key as PEM files named
// <file_stem>.crt and <file_stem>.key; the key is encrypted with passphrase when one is given.
issued_cert make_cert(const cert_spec& spec, const issued_cert* issuer, const std::string& file_stem,
                      const char* passphrase = nullptr);

// A program with a pipe to its standard input and its output (both streams) in a file.
class peer_process {
 public:
  peer_process(const std::vector<std::string>& argv, const std::string& out_file);
  ~peer_process();
  peer_process(const peer_process&) = delete;
  peer_process& operator=(const peer_process&) = delete;

  bool running() const { return pid_ > 0; }
  bool write_stdin(const std::string& text);
  void close_stdin();
  std::string output() const;
  // Waits (bounded) until the output contains text.
  bool wait_output(const std::string& text, int seconds = 30) const;
  // Waits (bounded) until the program exited.
  bool wait_exit(int seconds = 30);

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::string out_file_;
};

// Makes a test CA ("ca" files), trusts it as the only root and starts the library with its TLS
// client context set up (verifying by default): false when a step failed.
bool start_tls_client_with_test_ca(issued_cert* ca);


}  // namespace tqn::test
