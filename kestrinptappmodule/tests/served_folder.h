// A folder served over HTTP on loopback by python's http.server, or over HTTPS with a given
// certificate, for tests whose downloads go through the web-service module's real transfers.
// The server stops with the object.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace ptapp_test {

class ServedFolder {
 public:
  // Serves a fresh folder named after `name` under the test's temporary folder; over TLS when a
  // certificate is given (its name is "localhost").
  explicit ServedFolder(const std::string& name, const tqn::test::issued_cert* tls = nullptr)
      : dir_(tqn::test::tmp_path(name)), tls_(tls != nullptr) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    std::filesystem::create_directories(dir_, ec);
    const std::string out = dir_ + ".out";
    std::filesystem::remove(out, ec);
    std::vector<std::string> args{"-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", dir_, "0"};
    if (tls != nullptr) args = {"-u", "-c", kHttpsServer, dir_, tls->cert_file, tls->key_file};
    peer_ = std::make_unique<tqn::test::peer_t>("/usr/bin/python3", args, out, dir_ + ".err");
    if (!peer_->wait_output(" port ")) return;
    const std::string text = tqn::test::read_file(out);
    port_ = std::atoi(text.c_str() + text.find(" port ") + 6);
  }

  // The server answered with its port.
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  // What the server wrote to its standard error (why it did not start).
  std::string Errors() const { return tqn::test::read_file(dir_ + ".err"); }
  // The address of `file` in the folder.
  std::string Url(const std::string& file) const {
    return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_) + "/" + file;
  }
  // Puts `text` in the folder as `file`; its address.
  std::string Put(const std::string& file, const std::string& text) const {
    tqn::test::write_file(dir_ + "/" + file, text);
    return Url(file);
  }

 private:
  // python's http.server over TLS: serves a folder with the given certificate and key.
  static constexpr char kHttpsServer[] =
      "import functools, http.server, ssl, sys\n"
      "d, c, k = sys.argv[1:4]\n"
      "h = functools.partial(http.server.SimpleHTTPRequestHandler, directory=d)\n"
      "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), h)\n"
      "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
      "ctx.load_cert_chain(c, k)\n"
      "s.socket = ctx.wrap_socket(s.socket, server_side=True)\n"
      "print('Serving HTTPS on 127.0.0.1 port %d' % s.server_address[1], flush=True)\n"
      "s.serve_forever()\n";

  std::string dir_;
  bool tls_ = false;
  std::unique_ptr<tqn::test::peer_t> peer_;
  int port_ = 0;
};

}  // namespace ptapp_test
