// tqn::url_t: a URL split into scheme, user, password, host, port and path, with the scheme's
// default port filled in, and written back as text.
#pragma once

#include <cstdint>
#include <string>

namespace tqn {

class url_t {
 public:
  enum kind_t { kNone = 0, kHttp = 1, kHttps = 2, kWs = 3, kWss = 4, kFtp = 5, kFile = 6 };

  url_t() = default;
  explicit url_t(const std::string& text) { parse(text); }

  void clear();
  // True when a host was found (a file URL has none: false, with its path set).
  bool parse(const std::string& text);
  // The text form; empty when the value is not valid or longer than 1023 characters.
  std::string to_string() const;
  // A kind and a host, or a file URL with a path.
  bool is_valid() const;

  // 999 for kind 0 or an unknown kind; else sets the kind and its scheme text, 0.
  int set_kind(int kind);
  // Trims CR, LF, blank and TAB at both ends and lower-cases; sets the kind and, while the
  // port is 0, its default port. An unknown scheme gives kind 0 and 999.
  int set_scheme(const std::string& text);
  void set_user(const std::string& v) { user_ = v; }
  void set_password(const std::string& v) { password_ = v; }
  void set_host(const std::string& v) { host_ = v; }
  void set_path(const std::string& v) { path_ = v; }
  void set_port(uint16_t port) { port_ = port; }

  int kind() const { return kind_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::string& host() const { return host_; }
  const std::string& path() const { return path_; }
  uint16_t port() const { return port_; }

 private:
  int kind_ = kNone;
  std::string scheme_;
  std::string user_;
  std::string password_;
  std::string host_;
  std::string path_;
  uint16_t port_ = 0;
};

// True when host can be written into a URL, a request line or a Host field as it is: no blanks
// or control bytes (which end a line or add fields of their own) and none of '/', '?', '#', '@',
// '"' and the backslash, which end the host or turn it into user information where the text is
// read back.
bool host_text_ok(const std::string& host);

}  // namespace tqn
