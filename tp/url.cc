#include "tp/url.h"

#include <cstdlib>
#include <cstring>

#include "util/result.h"

namespace tqn {

namespace {

constexpr const char* kSchemes[] = {"", "http", "https", "ws", "wss", "ftp", "file"};
constexpr uint16_t kDefaultPorts[] = {0, 80, 443, 80, 443, 21, 0};
constexpr size_t kTextLimit = 1023;  // a 1024-byte buffer with its terminator

int kind_of(const std::string& scheme) {
  for (int k = 1; k <= 6; ++k) {
    if (scheme == kSchemes[k]) return k;
  }
  return url_t::kNone;
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The port as atoi reads it: leading blanks, a sign, digits; kept to 16 bits.
uint16_t port_of(const std::string& text) {
  return static_cast<uint16_t>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

bool host_text_ok(const std::string& host) {
  for (const char ch : host) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || std::strchr("/?#@\"\\", ch)) return false;
  }
  return true;
}

void url_t::clear() {
  kind_ = kNone;
  scheme_.clear();
  user_.clear();
  password_.clear();
  host_.clear();
  path_.clear();
  port_ = 0;
}

bool url_t::parse(const std::string& text) {
  clear();
  std::string rest = text;
  const size_t sep = text.find("://");
  if (sep != std::string::npos) {
    scheme_ = lower(text.substr(0, sep));
    rest = text.substr(sep + 3);
  }
  if (!scheme_.empty()) kind_ = kind_of(scheme_);
  if (kind_ == kFile) {
    path_ = !rest.empty() && rest[0] == '/' ? rest.substr(1) : rest;
    return false;
  }
  std::string authority = rest;
  const size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    authority = rest.substr(0, slash);
    path_ = rest.substr(slash + 1);
  }
  const size_t at = authority.find('@');
  if (at != std::string::npos) {
    const std::string info = authority.substr(0, at);
    const size_t colon = info.find(':');
    if (colon != std::string::npos) {
      user_ = info.substr(0, colon);
      password_ = info.substr(colon + 1);
    } else {
      user_ = info;
    }
    authority = authority.substr(at + 1);
  }
  const size_t colon = authority.find(':');
  if (colon != std::string::npos) {
    const std::string port_text = authority.substr(colon + 1);
    if (!port_text.empty()) port_ = port_of(port_text);
    host_ = authority.substr(0, colon);
  } else {
    host_ = authority;
  }
  host_ = lower(host_);
  if (port_ == 0) port_ = kDefaultPorts[kind_];
  return !host_.empty();
}

bool url_t::is_valid() const {
  return (kind_ != kNone && !host_.empty()) || (kind_ == kFile && !path_.empty());
}

std::string url_t::to_string() const {
  if (!is_valid()) return {};
  std::string out = scheme_ + "://";
  if (kind_ != kFile && !user_.empty()) {
    out += user_;
    if (!password_.empty()) out += ":" + password_;
    out += "@";
  }
  out += host_;
  if (kind_ != kFile && port_ != 0) out += ":" + std::to_string(port_);
  if (kind_ != kFile) out += "/";
  out += path_;
  if (out.size() > kTextLimit) return {};
  return out;
}

int url_t::set_kind(int kind) {
  if (kind < 1 || kind > 6) return rc::failed;
  kind_ = kind;
  scheme_ = kSchemes[kind];
  return 0;
}

int url_t::set_scheme(const std::string& text) {
  const char* blanks = "\r\n \t";
  const size_t first = text.find_first_not_of(blanks);
  const std::string trimmed =
      first == std::string::npos ? std::string()
                                 : text.substr(first, text.find_last_not_of(blanks) - first + 1);
  scheme_ = lower(trimmed);
  kind_ = kind_of(scheme_);
  if (kind_ == kNone) return rc::failed;
  if (kind_ == kFile) port_ = 0;
  else if (port_ == 0) port_ = kDefaultPorts[kind_];
  return 0;
}

}  // namespace tqn
