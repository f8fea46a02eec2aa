/*
 * Turns a launch URL into a filled PTJoinParam and decodes percent-encoded text. Parsing goes from
 * the outside in: length, scheme, path (which picks the action number), host, then the query,
 * whose pairs are decoded and sorted into fields by that action. Text is checked as UTF-8 before
 * it is widened or stored. The steps work on local values and the caller's record is written last,
 * so a failure leaves it as it was.
 */
#include "outside/websvc/url_action.h"

#include <cstdint>
#include <utility>

namespace outside::websvc {

namespace {

constexpr size_t kMaxUrl = 64 * 1024;

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form-style decoding for query keys and values: "+" becomes a space, unlike in percent_decode.
// "a%2Bb+c" gives "a+b c". On false, *out may hold a partial text and must be dropped.
bool Decode(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%') {
      // The last byte read is in[i + 2], so it must lie inside the text: "%41" passes, "%4" at the
      // end fails.
      if (i + 2 >= in.size()) return false;
      const int hi = Hex(in[i + 1]), lo = Hex(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out->push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (in[i] == '+') {
      out->push_back(' ');
    } else {
      out->push_back(in[i]);
    }
  }
  return true;
}

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or values past
// U+10FFFF.
bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<uint8_t>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      n = 1;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      n = 2;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<uint8_t>(s[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    // Indexed by the number of continuation bytes: the smallest value that needs that many. C0 80
    // decodes to 0, below 0x80, and is refused as overlong; E2 82 AC decodes to 0x20AC, above
    // 0x800, and passes.
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n + 1;
  }
  return true;
}

// Changes ASCII letters only, so multi-byte UTF-8 sequences stay intact and the result does not
// depend on the locale.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

bool percent_decode(const std::string& in, std::string* out) {
  std::string s;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      s.push_back(in[i]);
      continue;
    }
    if (i + 2 >= in.size()) return false;
    const int hi = Hex(in[i + 1]), lo = Hex(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    s.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  if (!ValidUtf8(s)) return false;
  if (out != nullptr) *out = std::move(s);
  return true;
}

int parse_url_action(const std::string& url, KV_webservice::PTJoinParam* out) {
  if (url.size() > kMaxUrl) return kUrlTooLong;
  const size_t sep = url.find("://");
  if (sep == std::string::npos || Lower(url.substr(0, sep)) != "dovena") return kUrlNotAction;
  const size_t slash = url.find('/', sep + 3);
  if (slash == std::string::npos) return kUrlUnknownPath;
  const size_t q = url.find('?', slash);
  // Everything between the slash and the "?" must match an action name: "/join?a=1" gives "join",
  // while "/join/" matches none.
  const std::string path = Lower(url.substr(slash + 1, q == std::string::npos ? std::string::npos
                                                                               : q - slash - 1));
  KV_webservice::PTJoinParam p;
  if (path == "join") {
    p.actionType = 2;
  } else if (path == "start") {
    p.actionType = 1;
  } else if (path == "google") {
    p.actionType = 8;
  } else if (path == "facebook") {
    p.actionType = 10;
  } else if (path == "ui") {
    p.actionType = 11;
  } else {
    return kUrlUnknownPath;
  }
  {
    // The host: between "://" and the path, without a user part or port.
    std::string host = url.substr(sep + 3, slash - sep - 3);
    // The user part goes first, so that a colon inside it is not taken for the port's:
    // "u:p@Host:443" becomes "Host:443", then "Host", and is stored as "host".
    const size_t at_sign = host.rfind('@');
    if (at_sign != std::string::npos) host.erase(0, at_sign + 1);
    const size_t colon = host.find(':');
    if (colon != std::string::npos) host.erase(colon);
    if (!ValidUtf8(host)) return kUrlBadEncoding;
    p.text6 = Jvt::UTF8ToWide(Lower(host));
  }
  const std::string query = q == std::string::npos ? std::string() : url.substr(q + 1);
  size_t at = 0;
  while (at < query.size()) {
    size_t amp = query.find('&', at);
    if (amp == std::string::npos) amp = query.size();
    const std::string pair = query.substr(at, amp - at);
    // For the last pair this steps past the end and so ends the loop. Empty pairs, as in
    // "a=1&&b=2", are skipped.
    at = amp + 1;
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::string key, value;
    // The pair is split at its first "=" before decoding, so escaped separators stay part of the
    // value: "k=a%3Db=c" gives "a=b=c". Without "=" the whole pair is the key and the value is
    // empty.
    if (!Decode(pair.substr(0, eq), &key) ||
        !Decode(eq == std::string::npos ? std::string() : pair.substr(eq + 1), &value) ||
        !ValidUtf8(key) || !ValidUtf8(value)) {
      return kUrlBadEncoding;
    }
    const Jvt::CStringW w = Jvt::UTF8ToWide(value);
    if (p.actionType == 1 || p.actionType == 2) {
      if (key == "confid") p.confId = w;
      else if (key == "confno") p.confNo = w;
      else if (key == "qc") p.meetingOptions = w;
      else if (key == "pwd") p.meetingPassword = w;
      else if (key == "pk") p.panelistKey = w;
      else if (key == "tk") p.webinarToken = w;
      else if (key == "sid") p.snsId = w;
      else if (key == "stype") p.snsType = w;
      else if (key == "token") p.snsToken = w;
      else if (key == "rtoken") p.refreshToken = w;
      else if (key == "uid") p.snsUserId = w;
      else if (key == "uname") p.snsUserName = w;
      else if (key == "mcv") p.text1 = w;
      else if (key == "browser") p.currBrowser = w;
      else if (key == "keep_voip") p.keepVoip = w;
      else if (key == "from") p.text2 = w;
      else if (key == "launchtype") p.text3 = w;
      else if (key == "directshare") p.int1 = value == "1" ? 1 : 0;
      else if (key == "shareaddr") p.directShareAddress = w;
      else if (key == "sharekey") p.directShareKey = w;
      else if (key == "clickonce") {
        // The key's presence alone sets the flag, even with an empty value.
        p.int3 = 1;
        p.text7 = w;
      }
      else p.extParams[key] = value;
    } else if (p.actionType == 8) {
      if (key == "code") p.oauthCode = value;
      else if (key == "state") p.oauthState = value;
      else if (key == "error") p.errorCode = value;
      else if (key == "error_description") p.errorDescription = value;
      else if (key == "token") p.snsToken = w;
      else p.extParams[key] = value;
    } else if (p.actionType == 10) {
      if (key == "token") p.snsToken = w;
      else if (key == "error") p.errorCode = value;
      else if (key == "error_description") p.errorDescription = value;
      else if (key == "uid") p.snsUserId = w;
      else if (key == "uname") p.snsUserName = w;
      else p.extParams[key] = value;
    } else {
      if (key == "value") p.text4 = w;
      else p.extParams[key] = value;
    }
  }
  if (out != nullptr) *out = std::move(p);
  return 0;
}

}  // namespace outside::websvc
