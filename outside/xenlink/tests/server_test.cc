// The XMPP test server and our prosody modules: the modules compile, the configuration passes
// prosody's own check, and a slixmpp peer signs on with a token (a wrong or expired one is
// refused with the token-invalid mark).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>

#include <chrono>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "outside/xenlink/tests/prosody_rig.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/peer.h"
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

using XenlinkServer = xenlink_test::server_suite;

TEST_F(XenlinkServer, ModulesCompileAndConfigurationPassesTheCheck) {
  const auto mods = lua_modules();
  ASSERT_FALSE(mods.empty());
  for (const auto& m : mods) {
    std::string out;
    EXPECT_EQ(run_capture(XENLINK_LUAC, {"-p", m}, &out), 0) << m << ": " << out;
  }
  prosody_rig& rig = *server_;
  std::string out;
  EXPECT_EQ(run_capture(XENLINK_PROSODYCTL, {"--config", rig.config_file, "check", "config"}, &out),
            0)
      << out;
}

TEST_F(XenlinkServer, TokenSignOnAndRefusals) {
  prosody_rig& rig = *server_;
  rig.set_token("alice", "tok-alice-1");
  rig.set_token("bob", "tok-bob-1", std::time(nullptr) - 10);  // expired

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

int64_t now_ms_floor() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TEST_F(XenlinkServer, MessagesAreStampedAndAcknowledged) {
  prosody_rig& rig = *server_;
  rig.set_token("alice", "ta");
  rig.set_token("bob", "tb");
  const int64_t before = now_ms_floor();
  std::string out;
  const int rc = run_capture(
      XENLINK_PYTHON,
      {XENLINK_SLIX_PEER, "exchange", std::string("alice@") + xenlink_test::kDomain, "ta",
       std::string("bob@") + xenlink_test::kDomain, "tb", "127.0.0.1",
       std::to_string(xenlink_test::kTlsPort), rig.ca_file, "3"},
      &out);
  const int64_t after = now_ms_floor() + 1;  // ceil of the reading after
  ASSERT_EQ(rc, 0) << out << rig.log_tail();

  struct Stamp {
    int64_t time = -1, prev = -1, count = -1, stamps = -1;
  };
  std::map<std::string, Stamp> recv, ack;
  std::istringstream lines(out);
  std::string kind;
  while (lines >> kind) {
    if (kind == "RECV") {
      std::string id;
      Stamp s;
      lines >> id >> s.time >> s.prev >> s.stamps;
      recv[id] = s;
    } else if (kind == "ACK") {
      std::string id;
      Stamp s;
      lines >> id >> s.time >> s.prev >> s.count;
      ack[id] = s;
    } else {
      lines.ignore(1 << 20, '\n');
    }
  }
  ASSERT_EQ(recv.size(), 3u) << out;
  ASSERT_EQ(ack.size(), 3u) << out;
  int64_t prev = 0;
  for (int i = 1; i <= 3; ++i) {
    const std::string id = "m" + std::to_string(i);
    ASSERT_TRUE(recv.count(id) && ack.count(id)) << out;
    EXPECT_EQ(recv[id].stamps, 1) << id << ": one stamp, the server's (m1 came with a forged one)";
    EXPECT_GE(recv[id].time, before) << id;
    EXPECT_LE(recv[id].time, after) << id;
    EXPECT_EQ(recv[id].time, ack[id].time) << id;
    EXPECT_EQ(recv[id].prev, prev) << id << ": the previous message's time";
    EXPECT_EQ(ack[id].prev, prev) << id;
    EXPECT_EQ(ack[id].count, i) << id;
    EXPECT_GT(recv[id].time, prev) << id;
    prev = recv[id].time;
  }
}

// A slixmpp peer ends every stream it opened in order before it exits, whether its scenario is
// over or the test stops it: its end of stream first, then the server's, which closes the
// connection. A peer that went away in the middle of its stream left the server writing into a
// connection nobody read, and the server's TLS send could then spin for good: the server served
// nobody after it (the group-chat cases after my other session's peer, under load).
TEST_F(XenlinkServer, PeersEndTheirStreamsInOrderBeforeTheyExit) {
  prosody_rig& rig = *server_;
  rig.set_token("erin", "te");
  rig.set_token("fay", "tf");
  const std::string erin = std::string("erin@") + xenlink_test::kDomain;
  const std::string fay = std::string("fay@") + xenlink_test::kDomain;
  const std::string port = std::to_string(xenlink_test::kTlsPort);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* ready;  // the line after which the test stops the peer; null: it ends by itself
    const char* report;
    std::vector<std::string> received;  // ids the peer must have received (its own messages)
  };
  const Case cases[] = {
      {"chat", {"chat", erin, "te", "127.0.0.1", port, rig.ca_file, fay, "e-1"}, nullptr, "STREAMS ENDED IN ORDER 1 OF 1"},
      // Fay has the chat case's message stored: the exchange still ends on its own two only.
      {"exchange", {"exchange", erin, "te", fay, "tf", "127.0.0.1", port, rig.ca_file, "2"}, nullptr,
       "STREAMS ENDED IN ORDER 2 OF 2", {"m1", "m2"}},
      {"inbox", {"inbox", erin, "te", "127.0.0.1", port, rig.ca_file, fay}, "READY", "STREAMS ENDED IN ORDER 1 OF 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = tqn::test::tmp_path(std::string("ends-") + c.name);
    std::vector<std::string> argv = {XENLINK_SLIX_PEER};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    tqn::test::peer_t peer(XENLINK_PYTHON, argv, file + ".txt", file + ".err");
    ASSERT_TRUE(peer.started());
    if (c.ready != nullptr) {
      ASSERT_TRUE(peer.wait_output(c.ready)) << peer.output() << tqn::test::read_file(file + ".err");
      peer.stop();
    } else {
      ASSERT_TRUE(peer.wait_exit(60)) << peer.output() << tqn::test::read_file(file + ".err");
    }
    for (const std::string& id : c.received)
      EXPECT_NE(peer.output().find("RECV " + id + " "), std::string::npos) << id << "\n" << peer.output();
    // Ended by itself, not killed.
    EXPECT_TRUE(WIFEXITED(peer.exit_status())) << peer.exit_status();
    const std::vector<std::string> err = tqn::test::log_lines(tqn::test::read_file(file + ".err"));
    EXPECT_NE(std::find(err.begin(), err.end(), c.report), err.end()) << tqn::test::read_file(file + ".err");
  }
}

TEST_F(XenlinkServer, SignOnDataCarriesOptionsSecretAndKickedResources) {
  prosody_rig& rig = *server_;
  rig.set_token("carol", "tc");
  const int64_t before = now_ms_floor();
  std::string out;
  const int rc = run_capture(XENLINK_PYTHON,
                             {XENLINK_SLIX_PEER, "signondata",
                              std::string("carol@") + xenlink_test::kDomain, "tc", "127.0.0.1",
                              std::to_string(xenlink_test::kTlsPort), rig.ca_file},
                             &out);
  const int64_t after = now_ms_floor() + 1;
  ASSERT_EQ(rc, 0) << out << rig.log_tail();
  std::istringstream in(out.substr(out.find("SIGNON ")));
  std::string tag, secret, kicked;
  int64_t time = 0;
  uint32_t options = 0;
  in >> tag >> time >> options >> secret >> kicked;
  EXPECT_GE(time, before);
  EXPECT_LE(time, after);
  EXPECT_EQ(options, xenlink_test::kServerOptions);
  EXPECT_EQ(secret, xenlink_test::kXmsSecret);
  EXPECT_EQ(kicked, "desk") << "the second sign-on replaced the first";
  // The secret never reaches the server's log.
  EXPECT_EQ(rig.log_tail().find(xenlink_test::kXmsSecret), std::string::npos);
}

TEST_F(XenlinkServer, MyDevicesAndSigningOneOut) {
  prosody_rig& rig = *server_;
  rig.set_token("dave", "td");
  std::string out;
  const int rc = run_capture(XENLINK_PYTHON,
                             {XENLINK_SLIX_PEER, "devices",
                              std::string("dave@") + xenlink_test::kDomain, "td", "127.0.0.1",
                              std::to_string(xenlink_test::kTlsPort), rig.ca_file},
                             &out);
  ASSERT_EQ(rc, 0) << out << rig.log_tail();
  EXPECT_NE(out.find("DEVICE desk dev-desk\nDEVICE phone dev-phone\n"), std::string::npos) << out;
  EXPECT_NE(out.find("STREAM_ERROR policy-violation orva:forced-signout forced"), std::string::npos)
      << out;
}

TEST_F(XenlinkServer, PrivateStorageItemsChangeInPlaceAndReachMyOtherResource) {
  prosody_rig& rig = *server_;
  rig.set_token("erin", "te");
  std::string out;
  const int rc = run_capture(XENLINK_PYTHON,
                             {XENLINK_SLIX_PEER, "psitems",
                              std::string("erin@") + xenlink_test::kDomain, "te", "127.0.0.1",
                              std::to_string(xenlink_test::kTlsPort), rig.ca_file},
                             &out);
  ASSERT_EQ(rc, 0) << out << rig.log_tail();
  // Each resource hears the other's changes with their real action; nothing of its own.
  EXPECT_NE(out.find("PUSH one 2 b\n"), std::string::npos) << out;
  EXPECT_NE(out.find("PUSH two 2 a\n"), std::string::npos) << out;
  EXPECT_NE(out.find("PUSH two 4 a\n"), std::string::npos) << out;
  EXPECT_NE(out.find("PUSH two 3 b\n"), std::string::npos) << out;
  // Both concurrent adds survived, the update and the removal took effect, and XEP-0049 reads
  // the stored element.
  EXPECT_NE(out.find("STORED_AFTER_ADDS a=1 b=1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("STORED a=2\n"), std::string::npos) << out;
}

TEST_F(XenlinkServer, NotifyStorageReachesMyOtherResourceOnly) {
  prosody_rig& rig = *server_;
  rig.set_token("fay", "tf");
  rig.set_token("gus", "tg");
  std::string out;
  const int rc = run_capture(
      XENLINK_PYTHON,
      {XENLINK_SLIX_PEER, "notify", std::string("fay@") + xenlink_test::kDomain, "tf",
       std::string("gus@") + xenlink_test::kDomain, "tg", "127.0.0.1",
       std::to_string(xenlink_test::kTlsPort), rig.ca_file},
      &out);
  ASSERT_EQ(rc, 0) << out << rig.log_tail();
  EXPECT_NE(out.find("PUSH 1\nGOT 1\nOTHER -\nDONE"), std::string::npos) << out;
}

TEST_F(XenlinkServer, ReadPositionsMoveForwardAndReachMyOtherResource) {
  prosody_rig& rig = *server_;
  rig.set_token("hal", "th");
  rig.set_token("ida", "ti");
  std::string out;
  const int rc = run_capture(
      XENLINK_PYTHON,
      {XENLINK_SLIX_PEER, "read", std::string("hal@") + xenlink_test::kDomain, "th",
       std::string("ida@") + xenlink_test::kDomain, "ti", "127.0.0.1",
       std::to_string(xenlink_test::kTlsPort), rig.ca_file},
      &out);
  ASSERT_EQ(rc, 0) << out << rig.log_tail();
  // The earlier time for s1 neither moved the position nor was pushed.
  EXPECT_NE(out.find("PUSH read s1 100\nPUSH read s2 200\nPUSH reset s1\n"
                     "POS s1=100 s2=200\nOTHER -\nDONE"),
            std::string::npos)
      << out;
}

}  // namespace
