// The XMPP test server: prosody on fixed loopback ports in the test program's own network
// namespace, with our modules, a test CA and a token file the test writes.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/testing/certs.h"
#include "tools/testing/peer.h"

namespace xenlink_test {

inline constexpr const char* kDomain = "example.test";
// The account that may send users to another server (the host's admin).
inline constexpr const char* kOperator = "ops";
inline constexpr uint16_t kTlsPort = 5223;
// The server's option bits (availability alerts and buddy-group paging) and XMS secret.
inline constexpr uint32_t kServerOptions = 0x40000 | 0x80;
inline constexpr const char* kXmsSecret = "xms-secret-for-tests";
// Directory groups per buddy-group page, and the most stored messages one history answer holds.
inline constexpr int kBuddyGroupPageSize = 2;
inline constexpr int kHistoryMax = 5;
// The message erase time the server is configured with (ms since 1970).
inline constexpr int64_t kEraseTime = 1765000000123;

class prosody_rig {
 public:
  // Makes the CA, the server certificate, an empty token file and the configuration.
  prosody_rig();
  ~prosody_rig();

  // Adds or replaces the user's token; expiry in seconds since 1970.
  void set_token(const std::string& user, const std::string& token,
                 std::time_t expiry = std::time(nullptr) + 3600);

  // Starts the server (bounded wait for its TLS port): false when it did not come up.
  bool start();
  // SIGTERM, then reaped.
  void stop();
  // Sends sig to the running server: SIGSTOP holds it (a server that reads nothing for a while,
  // or that died without a word once it is stopped in that state), SIGCONT lets it run again.
  // True when the signal was delivered.
  bool signal(int sig) const;
  // The server's log (for failure messages).
  std::string log_tail() const;
  // The keys the server keeps in the user's store `store` (a keyval or map store of its file
  // storage: "private", "orva_notify", ...), sorted; empty when the user has none there.
  std::vector<std::string> stored_keys(const std::string& user, const std::string& store) const;

  std::string config_file, ca_file, token_file, modules_dir, log_file, data_dir;
  tqn::test::issued_cert ca, server_cert;

 private:
  std::string tokens_;
  std::unique_ptr<tqn::test::peer_t> server_;
};

// One server for the test program (fresh users per test), in the program's own network
// namespace, stopped when the suite ends.
class server_suite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static prosody_rig* server_;
  static bool started_;
};

// Runs program with args to its end; its exit code (-1 when it did not start or end) and its
// output in out.
int run_capture(const std::string& program, const std::vector<std::string>& args, std::string* out);

}  // namespace xenlink_test
