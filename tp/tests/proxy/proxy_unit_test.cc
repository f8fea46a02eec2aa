// The proxy connector's log filter and the proxy adaptor's credential hand-over, without peers.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tp/curl_connector.h"
#include "tp/proxy_adaptor.h"
#include "tp/tests/sock/harness.h"

namespace tqn {
namespace {

struct filter_case {
  const char* name;
  int type;
  std::string data;
  std::string secret;
  std::string expected;
};

TEST(CurlDebugText, DropsCredentialsWhateverTheirShape) {
  const std::string secret = "alice:Wq7s3cretPw";
  const filter_case cases[] = {
      {"request headers", CURLINFO_HEADER_OUT,
       "CONNECT 10.0.0.1:443 HTTP/1.1\r\nHost: 10.0.0.1:443\r\nProxy-Authorization: Basic YWxpY2U6V3E3czNjcmV0UHc=\r\n"
       "User-Agent: Mozilla/5.0\r\n\r\n",
       secret,
       "cURL:type[2]-CONNECT 10.0.0.1:443 HTTP/1.1\r\nHost: 10.0.0.1:443\r\nUser-Agent: Mozilla/5.0\r\n\r\n"},
      {"lower-case header, no secret known", CURLINFO_HEADER_OUT, "proxy-authorization: NTLM TlRMTVNTUAAB\r\n", "",
       "cURL:type[2]-"},
      {"server authorization", CURLINFO_HEADER_OUT, "Authorization: Basic eDp5\r\nAccept: */*\r\n", "",
       "cURL:type[2]-Accept: */*\r\n"},
      {"user named by libcurl", CURLINFO_TEXT, "Proxy auth using Basic with user 'alice'\n", "",
       "cURL:type[0]-Proxy auth using Basic with user '****'\n"},
      {"answer headers stay", CURLINFO_HEADER_IN, "HTTP/1.1 407 Proxy Authentication Required\r\n", secret,
       "cURL:type[1]-HTTP/1.1 407 Proxy Authentication Required\r\n"},
      {"bytes are counted only", CURLINFO_DATA_OUT, std::string("\x05\x01\x00\x05alice", 9), secret,
       "cURL:type[4]-<9 bytes>\n"},
      {"secret anywhere in text", CURLINFO_TEXT, "odd text alice:Wq7s3cretPw and YWxpY2U6V3E3czNjcmV0UHc= and Wq7s3cretPw\n",
       secret, "cURL:type[0]-odd text **** and **** and ****\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(curl_connector_t::debug_text(c.type, c.data.data(), c.data.size(), c.secret), c.expected) << c.name;
  }
}

TEST(CurlDebugText, IsCutToTheLogLine) {
  const std::string big(5000, 'x');
  const std::string t = curl_connector_t::debug_text(CURLINFO_TEXT, big.data(), big.size(), "");
  EXPECT_EQ(t.size(), 2047u);
  EXPECT_EQ(t.rfind("cURL:type[0]-x", 0), 0u);
}

struct seen_t {
  int calls = 0;
  std::string host, user, password;
  bool user_null = true, password_null = true;
  uint16_t port = 0;
  int32_t method = 0;
};

int provider(const char* host, uint16_t port, const char* user, const char* password, observer_it*,
             int32_t method, void* arg) {
  auto* s = static_cast<seen_t*>(arg);
  ++s->calls;
  s->host = host;
  s->port = port;
  s->user_null = user == nullptr;
  s->password_null = password == nullptr;
  s->user = user ? user : "";
  s->password = password ? password : "";
  s->method = method;
  return 77;
}

TEST(ProxyAdaptor, SplitsTheCredentialsAtTheFirstColon) {
  test::library lib;
  proxy_adaptor_t* a = proxy_adaptor_t::instance();
  ASSERT_NE(a, nullptr);
  a->set_auth_provider_only(nullptr, nullptr);
  EXPECT_EQ(a->require_proxy_auth("proxy.test", 8080, "u:p", 1, nullptr), 9);
  seen_t seen;
  a->set_auth_provider_only(&provider, &seen);
  struct split_case {
    const char* credentials;
    bool user_null;
    const char* user;
    bool password_null;
    const char* password;
  } cases[] = {
      {"bob:pw:with:colons", false, "bob", false, "pw:with:colons"},
      {"bob:", false, "bob", true, ""},
      {"bob", false, "bob", true, ""},
      {":pw", true, "", false, "pw"},
      {"", true, "", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(a->require_proxy_auth("proxy.test", 8080, c.credentials, 4, nullptr), 77) << c.credentials;
    EXPECT_EQ(seen.user_null, c.user_null) << c.credentials;
    EXPECT_EQ(seen.user, c.user) << c.credentials;
    EXPECT_EQ(seen.password_null, c.password_null) << c.credentials;
    EXPECT_EQ(seen.password, c.password) << c.credentials;
    EXPECT_EQ(seen.host, "proxy.test");
    EXPECT_EQ(seen.port, 8080);
    EXPECT_EQ(seen.method, 4);
  }
  a->set_auth_provider_only(nullptr, nullptr);
}

class plain_observer_t final : public observer_t {
 public:
  plain_observer_t() : observer_t(1) {}
  void on_notify(const char*, uintptr_t) override {}
};

TEST(ProxyAdaptor, RefusesWhatIsNoWaitingConnector) {
  test::library lib;
  proxy_adaptor_t* a = proxy_adaptor_t::instance();
  EXPECT_EQ(a->set_authentication(nullptr, "u", "p"), 2);
  ref_auto_ptr<observer_it> plain(new plain_observer_t());
  EXPECT_EQ(a->set_authentication(plain.get(), "u", "p"), 2);
  // A connector that has not tried a proxy yet has nothing to store credentials into.
  ref_auto_ptr<async_connector_t> c(new curl_connector_t(nullptr));
  EXPECT_EQ(a->set_authentication(dynamic_cast<observer_it*>(c.get()), "u", "p"), 12);
  // Credentials the "user:password" text cannot carry are refused before anything is stored.
  EXPECT_EQ(a->set_authentication(dynamic_cast<observer_it*>(c.get()), "u:x", "p"), 2);
  EXPECT_EQ(a->set_authentication(dynamic_cast<observer_it*>(c.get()), "u", std::string(510, 'p').c_str()), 24);
  // Not a tqn thread: no provider's thread can be made of it.
  int from_plain_thread = -1;
  std::thread t([&] { from_plain_thread = a->set_auth_provider(&provider, nullptr); });
  t.join();
  EXPECT_EQ(from_plain_thread, 12);
}

TEST(ProxyAdaptor, WorkersRegisterWhileTheirConnectorLives) {
  test::library lib;
  proxy_adaptor_t* a = proxy_adaptor_t::instance();
  const size_t before = a->worker_count();
  {
    ref_auto_ptr<async_connector_t> c(new curl_connector_t(nullptr));
    EXPECT_EQ(a->worker_count(), before + 1);
  }
  EXPECT_EQ(a->worker_count(), before);
}

}  // namespace
}  // namespace tqn
