// The XMPP test server and our prosody modules: the modules compile, the configuration passes
// prosody's own check, and a slixmpp peer signs on with a token (a wrong or expired one is
// refused with the token-invalid mark).
#include <gtest/gtest.h>

#include <dirent.h>

#include <ctime>
#include <string>
#include <vector>

#include "outside/xenlink/tests/prosody_rig.h"
#include "tools/testing/netns.h"

namespace {

using xenlink_test::prosody_rig;
using xenlink_test::run_capture;

std::vector<std::string> lua_modules() {
  std::vector<std::string> out;
  if (DIR* d = opendir(XENLINK_PROSODY_MODULES)) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".lua") == 0)
        out.push_back(std::string(XENLINK_PROSODY_MODULES) + "/" + n);
    }
    closedir(d);
  }
  return out;
}

std::string slix_signon(const prosody_rig& rig, const std::string& user, const std::string& token) {
  std::string out;
  run_capture(XENLINK_PYTHON,
              {XENLINK_SLIX_PEER, "signon", user + "@" + xenlink_test::kDomain, token, "127.0.0.1",
               std::to_string(xenlink_test::kTlsPort), rig.ca_file},
              &out);
  return out;
}

class XenlinkServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tqn::test::in_private_netns()); }
};

TEST_F(XenlinkServer, ModulesCompileAndConfigurationPassesTheCheck) {
  const auto mods = lua_modules();
  ASSERT_FALSE(mods.empty());
  for (const auto& m : mods) {
    std::string out;
    EXPECT_EQ(run_capture(XENLINK_LUAC, {"-p", m}, &out), 0) << m << ": " << out;
  }
  prosody_rig rig;
  std::string out;
  EXPECT_EQ(run_capture(XENLINK_PROSODYCTL, {"--config", rig.config_file, "check", "config"}, &out),
            0)
      << out;
}

TEST_F(XenlinkServer, TokenSignOnAndRefusals) {
  prosody_rig rig;
  rig.set_token("alice", "tok-alice-1");
  rig.set_token("bob", "tok-bob-1", std::time(nullptr) - 10);  // expired
  ASSERT_TRUE(rig.start()) << rig.log_tail();

  EXPECT_NE(slix_signon(rig, "alice", "tok-alice-1").find("SIGNED_ON"), std::string::npos)
      << rig.log_tail();
  const std::string wrong = slix_signon(rig, "alice", "tok-alice-2");
  EXPECT_NE(wrong.find("AUTH_FAILED not-authorized orva:token-invalid"), std::string::npos) << wrong;
  const std::string expired = slix_signon(rig, "bob", "tok-bob-1");
  EXPECT_NE(expired.find("AUTH_FAILED not-authorized orva:token-invalid"), std::string::npos)
      << expired;
  // The token never reaches the server's log.
  EXPECT_EQ(rig.log_tail().find("tok-alice-2"), std::string::npos);
}

}  // namespace
