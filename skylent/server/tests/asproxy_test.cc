// The share proxy on loopback: the server on a server thread in the test's own network
// namespace, recording doubles of the desktop-share session and channel, the real QoS receiver,
// and the project's Python sender (tools/share/asproxy_sender.py) speaking the packet layer,
// the command cipher and the data cipher. xmllint and openssl read back what was sent. The
// share road suites run the product's session, channel and decoder instead of the doubles, with
// x264 streams that ffmpeg decodes for reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "Common/tests/problem_log.h"
#include "liveplay/liveplay_data.h"
#include "media/base/video_frame.h"
#include "media/engine/content.h"
#include "media/engine/engine_services.h"
#include "media/nodes/video_session.h"
#include "media/receive/ds_channel.h"
#include "media/receive/packet_fec.h"
#include "media/send/ds_send_channel.h"
#include "media/send/rtp_rtcp.h"
#include "media/share/as_session.h"
#include "media/tests/picture_test_support.h"
#include "media/tests/share_reference_decode.h"
#include "skylent/server/asproxy_server.h"
#include "skylent/server/tests/asproxy_doubles.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/netns.h"
#include "tools/testing/pcap.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/proc.h"
#include "tools/testing/relay.h"
#include "tools/testing/shell.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/tests/sock/harness.h"

namespace {

using asproxy_test::log_copy;
using asproxy_test::log_count;

const char kKeyHex[] = "000102030405060708090a0b0c0d0e0f";  // 16 bytes: zero-filled to 32
const char kIvHex[] = "a0a1a2a3a4a5a6a7a8a9aaab";

std::string nego_doc(int share_audio, int profile, const std::string& codecs, int ext_ver) {
  return "<protocol name=\"asp\" ver=\"1\" cmd=\"negotiate\"><ele name=\"share audio\" value=\"" +
         std::to_string(share_audio) + "\" /><ele name=\"as profile\" value=\"" + std::to_string(profile) +
         "\" /><ele name=\"audio codec\" value=\"" + codecs + "\" /><ele name=\"ext ver\" value=\"" +
         std::to_string(ext_ver) + "\" /></protocol>";
}
std::string auth_doc(const std::string& pwd) {
  return "<protocol name=\"asp\" ver=\"1\" cmd=\"authenticate\" pwd=\"" + pwd + "\" />";
}
const char kByeDoc[] = "<protocol name=\"asp\" ver=\"1\" cmd=\"bye\" />";

std::string welcome_doc(const std::string& token, int profile) {
  return "<protocol name=\"asp\" ver=\"1\" cmd=\"welcome\"><ele name=\"data ip\" value=\"\" /><ele name=\"data "
         "port\" value=\"8889\" /><ele name=\"bind token\" value=\"" +
         token +
         "\" /><ele name=\"asdata ssrc\" value=\"4660\" /><ele name=\"adata ssrc\" value=\"17185\" /><ele "
         "name=\"as profile\" value=\"" +
         std::to_string(profile) + "\" /><ele name=\"srn rsln\" value=\"1920,1080,\" /></protocol>";
}

// JSON string escaping for the script.
std::string js(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

struct script {
  std::vector<std::string> steps;
  script& op(const std::string& name) {
    steps.push_back("{\"op\": " + js(name) + "}");
    return *this;
  }
  script& doc(const std::string& text) {
    steps.push_back("{\"op\": \"send_doc\", \"doc\": " + js(text) + "}");
    return *this;
  }
  script& until(const std::string& cmd) {
    steps.push_back("{\"op\": \"recv_doc_until\", \"cmd\": " + js(cmd) + "}");
    return *this;
  }
  script& data(const std::string& src = "") {
    steps.push_back(src.empty() ? std::string("{\"op\": \"data\"}") : "{\"op\": \"data\", \"src\": " + js(src) + "}");
    return *this;
  }
  script& bind(const std::string& token) {
    steps.push_back("{\"op\": \"bind\", \"token\": " + js(token) + "}");
    return *this;
  }
  script& send_data(const std::string& hex) {
    steps.push_back("{\"op\": \"send_data\", \"hex\": " + js(hex) + "}");
    return *this;
  }
  script& send_raw(const std::string& hex) {
    steps.push_back("{\"op\": \"send_data_raw\", \"hex\": " + js(hex) + "}");
    return *this;
  }
  script& recv_type(int type) {
    steps.push_back("{\"op\": \"recv_data_type\", \"type\": " + std::to_string(type) + "}");
    return *this;
  }
  std::string text() const {
    std::string out = "[";
    for (size_t i = 0; i < steps.size(); ++i) out += (i ? ",\n" : "") + steps[i];
    return out + "]";
  }
};

// The lines of a sender's output with the given kind ("doc", "data", ...), in order.
std::vector<std::string> lines_of(const std::string& output, const std::string& kind) {
  std::vector<std::string> out;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(kind + " ", 0) == 0 || line == kind) out.push_back(line.size() > kind.size() ? line.substr(kind.size() + 1) : "");
  return out;
}

// The index of the first log line equal to text (or the log's size).
size_t index_of(const std::vector<std::string>& log, const std::string& text) {
  return static_cast<size_t>(std::find(log.begin(), log.end(), text) - log.begin());
}

class AsproxyLab : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_netns());
    asproxy_test::reset_log();
    asproxy_test::g_fail.clear();
    Pelam::SetDSSessionCreator(&asproxy_test::create_session);
    thread_ = tqn::test::make_owner_thread("skylent.server");
    server_ = new asproxy_server(thread_);
    init_.server_sink = &sink_;
  }
  void TearDown() override {
    if (server_) server_->stop();
    wait_for_server_thread();
    server_.reset();
    tqn::test::settle_network();
    Pelam::SetDSSessionCreator(nullptr);
  }
  // The stop's message goes through the server's own posting road, which need not keep order
  // with a message queued directly on the thread: wait on that road too, so whatever the server
  // posted before (the stop and its shutdown events to this fixture's sink) has run.
  void wait_for_server_thread() {
    if (server_) {
      auto ran = std::make_shared<std::atomic<bool>>(false);
      if (server_->run_on_server_thread([ran] { ran->store(true); }))
        EXPECT_TRUE(tqn::test::wait_until([&] { return ran->load(); }, 30));
    }
    tqn::test::run_on(thread_, [] {});
  }
  void start(bool key = true) {
    if (key) {
      const std::vector<uint8_t> k = tqn::test::from_hex(kKeyHex), iv = tqn::test::from_hex(kIvHex);
      server_->set_crypto(k.data(), static_cast<uint32_t>(k.size()), iv.data(), static_cast<uint32_t>(iv.size()));
    }
    ASSERT_TRUE(server_->start("Room 5", init_));
    ASSERT_TRUE(tqn::test::wait_listening(asproxy::kCmdPort));
  }
  std::vector<std::string> sender_args(const script& s, const std::string& name, bool key = true) {
    const std::string path = tqn::test::tmp_path(name + ".json");
    tqn::test::write_file(path, s.text());
    std::vector<std::string> argv = {TQN_PYTHON_PATH, ASPROXY_SENDER, "--script", path, "--out",
                                     tqn::test::tmp_path(name + ".out")};
    if (key) argv.insert(argv.end(), {"--key", kKeyHex, "--iv", kIvHex});
    return argv;
  }
  // Runs a sender to its end: its output lines.
  std::string run_sender(const script& s, const std::string& name, int* status = nullptr, bool key = true) {
    const int rc = tqn::test::run_program(sender_args(s, name, key));
    if (status) *status = rc;
    return tqn::test::read_file(tqn::test::tmp_path(name + ".out"));
  }

  tqn::test::library lib_;
  tqn::thread_wrapper_t* thread_ = nullptr;
  tqn::ref_auto_ptr<asproxy_server> server_;
  asproxy_test::event_sink sink_;
  sk_server_init init_;
};

// The whole road: negotiate, welcome, bind, reply 1, event 113, a monitor document, the
// sender's bye and event 107 0; the command stream deciphers with openssl as AES-CTR.
TEST_F(AsproxyLab, WelcomeBindMonitorAndBye) {
  start();
  script s;
  s.op("cmd").op("recv_doc").doc(nego_doc(0, 5, "opus;", 1)).op("recv_doc").data().bind("token.0").recv_type(0)
      .until("monitor").doc(kByeDoc).until("bye").op("close_data").op("close_cmd");
  int rc = -1;
  const std::string out = run_sender(s, "road", &rc);
  ASSERT_EQ(rc, 0) << out;
  const std::vector<std::string> docs = lines_of(out, "doc");
  ASSERT_GE(docs.size(), 4u) << out;
  const std::string nego_head =
      "<protocol name=\"asp\" ver=\"1\" cmd=\"negotiate\"><node name=\"device info\"><ele name=\"cpu num\" value=\"";
  EXPECT_EQ(docs[0].substr(0, nego_head.size()), nego_head);
  EXPECT_NE(docs[0].find("\" /><ele name=\"hw info type\" value=\"0\" /></node>"), std::string::npos) << docs[0];
  EXPECT_NE(docs[0].find("<ele name=\"as profile\" value=\"3\" /><ele name=\"audio codec\" value=\"opus;silk;\" /><ele "
                         "name=\"client ver\" value=\"4.5.5375.1116\" /><ele name=\"ext ver\" value=\"1\" /></protocol>"),
            std::string::npos)
      << docs[0];
  EXPECT_EQ(docs[1], welcome_doc("token.0", 3));
  EXPECT_EQ(lines_of(out, "data"), std::vector<std::string>{"0001"});
  // The monitor document, sent with its zero byte.
  const std::string& monitor = docs[2];
  EXPECT_EQ(monitor.rfind("<protocol name=\"asp\" ver=\"1\" cmd=\"monitor\"><ele name=\"cpu\" value=\"", 0), 0u) << monitor;
  const std::vector<std::string> lengths = lines_of(out, "length");
  EXPECT_EQ(lengths[2], std::to_string(monitor.size() + 1));
  EXPECT_EQ(docs.back(), "<protocol name=\"asp\" ver=\"1\" cmd=\"bye\" reason=\"echo\" />");
  const std::vector<std::string> log = log_copy();
  EXPECT_LT(index_of(log, "event 113 3"), index_of(log, "event 107 0")) << ::testing::PrintToString(log);
  EXPECT_LT(index_of(log, "event 107 0"), log.size());
  // Every document parses with xmllint.
  for (size_t i = 0; i < docs.size(); ++i) {
    const std::string f = tqn::test::tmp_path("doc" + std::to_string(i) + ".xml");
    tqn::test::write_file(f, docs[i]);
    EXPECT_EQ(tqn::test::run_program({XMLLINT_PATH, "--noout", f}), 0) << docs[i];
  }
  // The server's command stream is AES-256-CTR from the IV and counter 2, across messages.
  std::vector<uint8_t> cipher;
  for (const std::string& c : lines_of(out, "cipher")) {
    const std::vector<uint8_t> b = tqn::test::from_hex(c);
    cipher.insert(cipher.end(), b.begin(), b.end());
  }
  const std::string in = tqn::test::tmp_path("stream.bin");
  const std::string plain = tqn::test::tmp_path("stream.txt");
  tqn::test::write_file(in, std::string(cipher.begin(), cipher.end()));
  ASSERT_EQ(tqn::test::run_program({OPENSSL_PROGRAM, "enc", "-d", "-aes-256-ctr", "-K",
                                    std::string(kKeyHex) + std::string(32, '0'), "-iv", std::string(kIvHex) + "00000002",
                                    "-nopad", "-in", in, "-out", plain}),
            0);
  std::string expected;
  for (const std::string& d : docs) expected += d + std::string(1, '\0');
  EXPECT_EQ(tqn::test::read_file(plain), expected);
}

struct auth_case {
  const char* name;
  const char* password;
  std::vector<std::string> replies;
  const char* last_cmd;  // the server's answer to the last reply
};

class AsproxyAuth : public AsproxyLab, public ::testing::WithParamInterface<auth_case> {};

TEST_P(AsproxyAuth, PasswordRule) {
  const auth_case& c = GetParam();
  server_->set_password(c.password);
  start();
  script s;
  s.op("cmd").op("recv_doc").doc(nego_doc(0, 2, "", 0)).until("authenticate");
  for (const std::string& r : c.replies) s.doc(auth_doc(r)).op("recv_doc");
  s.op("close_cmd");
  int rc = -1;
  const std::string out = run_sender(s, c.name, &rc);
  ASSERT_EQ(rc, 0) << out;
  const std::vector<std::string> docs = lines_of(out, "doc");
  ASSERT_FALSE(docs.empty());
  EXPECT_NE(docs.back().find(std::string("cmd=\"") + c.last_cmd + "\""), std::string::npos) << docs.back();
  if (std::string(c.last_cmd) == "welcome") {
    EXPECT_EQ(docs.back(), welcome_doc("token.0", 2));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AsproxyAuth,
    ::testing::Values(auth_case{"part", "secret77", {"secret7"}, "reauthenticate"},
                      auth_case{"whole", "secret77", {"secret7", "secret77"}, "welcome"},
                      auth_case{"short", "abcde", {"abcde", "abcdef"}, "reauthenticate"}),
    [](const ::testing::TestParamInfo<auth_case>& i) { return std::string(i.param.name); });

// A whole session with a password, the key and the IV: the problem log follows it, but holds
// neither the password nor the key nor the IV, as hex or as raw bytes.
TEST_F(AsproxyLab, ProblemLogHoldsNoSecrets) {
  common_test::fresh_larkel();
  dwx_settings::instance().init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
  const std::string password = "Qz7secretPw";
  server_->set_password(password.c_str());
  start();
  script s;
  s.op("cmd").op("recv_doc").doc(nego_doc(0, 0, "", 1)).until("authenticate").doc(auth_doc("Qz7secret"))
      .until("reauthenticate").doc(auth_doc(password)).until("welcome").data().bind("token.0").recv_type(0)
      .doc(kByeDoc).until("bye").op("close_data").op("close_cmd");
  int rc = -1;
  const std::string out = run_sender(s, "secrets", &rc);
  ASSERT_EQ(rc, 0) << out;
  ASSERT_TRUE(tqn::test::wait_until([] { return common_test::problem_log().find("on process bye") != std::string::npos; }))
      << common_test::problem_log();
  const std::string log = common_test::problem_log();
  EXPECT_NE(log.find("cmd=\"authenticate\" pwd=\"<redacted>\""), std::string::npos) << log;
  EXPECT_NE(log.find("asproxy_cmd_adaptor::send_welcome"), std::string::npos) << log;
  std::string upper_key = kKeyHex, upper_iv = kIvHex;
  for (char& c : upper_key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : upper_iv) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<uint8_t> key = tqn::test::from_hex(kKeyHex), iv = tqn::test::from_hex(kIvHex);
  for (const std::string& secret : {password, std::string("Qz7secret"), std::string(kKeyHex), upper_key,
                                    std::string(kIvHex), upper_iv, std::string(key.begin(), key.end()),
                                    std::string(iv.begin(), iv.end())})
    EXPECT_EQ(log.find(secret), std::string::npos) << tqn::test::to_hex(secret);
}

TEST_F(AsproxyLab, AudioCodecCheck) {
  start();
  script s;
  s.op("cmd").op("recv_doc").doc(nego_doc(1, 0, "silk", 0)).until("bye").op("close_cmd");
  const std::string out = run_sender(s, "codec");
  EXPECT_EQ(lines_of(out, "doc").back(),
            "<protocol name=\"asp\" ver=\"1\" cmd=\"bye\" reason=\"unsupport audio codec\" />");
  script t;
  t.op("cmd").op("recv_doc").doc(nego_doc(1, 0, "aac;silk;", 0)).until("welcome").op("close_cmd");
  EXPECT_EQ(lines_of(run_sender(t, "codec2"), "doc").back(), welcome_doc("token.0", 0));
}

// One sender bound and waiting; a second one logs in.
TEST_F(AsproxyLab, OneSenderFlagRefusesWithThePermitText) {
  server_->set_single_sender(1);
  server_->set_permit("ask \"Ann\" & <Bob>");
  start();
  script first;
  first.op("cmd").op("recv_doc").doc(nego_doc(0, 0, "", 1)).op("recv_doc").data().bind("token.0").recv_type(0)
      .op("expect_cmd_closed");
  tqn::test::peer_process a(sender_args(first, "first"), tqn::test::tmp_path("first.stdout"));
  ASSERT_TRUE(tqn::test::wait_until([&] { return server_->active_count() == 1; }, 30));
  script second;
  second.op("cmd").op("recv_doc").doc(nego_doc(0, 0, "", 1)).until("bye").op("close_cmd");
  const std::string out = run_sender(second, "second");
  const std::string bye = lines_of(out, "doc").back();
  EXPECT_EQ(bye,
            "<protocol name=\"asp\" ver=\"1\" cmd=\"bye\" reason=\"server full up\" permit='ask &quot;Ann&quot; &amp; "
            "&lt;Bob&gt;' />");
  const std::string f = tqn::test::tmp_path("bye.xml");
  tqn::test::write_file(f, bye);
  EXPECT_EQ(tqn::test::run_program({XMLLINT_PATH, "--noout", f}), 0);
  EXPECT_EQ(server_->active_count(), 1u);
  // The stop: bye "server shut down", 107 before 111, and no listener left.
  server_->stop();
  ASSERT_TRUE(a.wait_exit(30));
  const std::string first_out = tqn::test::read_file(tqn::test::tmp_path("first.out"));
  EXPECT_NE(first_out.find("reason=\"server shut down\""), std::string::npos) << first_out;
  wait_for_server_thread();
  const std::vector<std::string> log = log_copy();
  EXPECT_LT(index_of(log, "event 107 0"), index_of(log, "event 111 0"));
  EXPECT_LT(index_of(log, "event 111 0"), log.size());
  EXPECT_EQ(tqn::test::sh_out("ss -ltnuH | grep -E ':888[89]' || true"), "");
  EXPECT_EQ(log_count("session.release"), 1u);
  EXPECT_EQ(log_count("channel.release"), 1u);
}

TEST_F(AsproxyLab, WithoutTheFlagTheNewSenderReplacesTheOld) {
  start();
  script first;
  first.op("cmd").op("recv_doc").doc(nego_doc(0, 0, "", 1)).op("recv_doc").data().bind("token.0").recv_type(0)
      .until("bye").op("close_data").op("close_cmd");
  tqn::test::peer_process a(sender_args(first, "first"), tqn::test::tmp_path("first.stdout"));
  ASSERT_TRUE(tqn::test::wait_until([&] { return server_->active_count() == 1; }, 30));
  script second;
  second.op("cmd").op("recv_doc").doc(nego_doc(0, 0, "", 1)).until("welcome").data().bind("token.1").recv_type(0)
      .bind("token.1").recv_type(0).op("close_data").op("close_cmd");
  const std::string out = run_sender(second, "second");
  EXPECT_EQ(lines_of(out, "doc").back(), welcome_doc("token.1", 0));
  // A second bind answers 1 without binding again.
  EXPECT_EQ(lines_of(out, "data"), (std::vector<std::string>{"0001", "0001"}));
  ASSERT_TRUE(a.wait_exit(30));
  EXPECT_NE(tqn::test::read_file(tqn::test::tmp_path("first.out")).find("cmd=\"bye\" reason=\"\""), std::string::npos);
  EXPECT_GE(log_count("event 107 2"), 1u);
  EXPECT_EQ(log_count("session.create"), 2u);
}

struct bind_case {
  const char* name;
  bool authenticate;  // the command connection logs in first
  const char* token;
  const char* source;
};

class AsproxyBind : public AsproxyLab, public ::testing::WithParamInterface<bind_case> {};

TEST_P(AsproxyBind, RefusedBinds) {
  const bind_case& c = GetParam();
  server_->set_password(c.authenticate ? "" : "secret77");
  start();
  script s;
  s.op("cmd").op("recv_doc").doc(nego_doc(0, 0, "", 0)).op("recv_doc").data(c.source).bind(c.token).recv_type(0)
      .op("close_data").op("close_cmd");
  int rc = -1;
  const std::string out = run_sender(s, c.name, &rc);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(lines_of(out, "data"), std::vector<std::string>{"0000"});
  EXPECT_EQ(log_count("session.create"), 0u);
  EXPECT_EQ(log_count("event 113"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, AsproxyBind,
                         ::testing::Values(bind_case{"empty_token", false, "", ""},
                                           bind_case{"unknown_token", true, "token.7", ""},
                                           bind_case{"other_address", true, "token.0", "127.0.0.2"}),
                         [](const ::testing::TestParamInfo<bind_case>& i) { return std::string(i.param.name); });

// Data messages after the bind: dispatch by type through the QoS receiver to the doubles, and
// the pad-count rule on ciphertexts made by openssl.
TEST_F(AsproxyLab, DataDispatchAndPadding) {
  start();
  auto ecb = [](const std::string& plain_hex, bool pad) {
    const std::string in = tqn::test::tmp_path("ecb.in"), out = tqn::test::tmp_path("ecb.out");
    const std::vector<uint8_t> b = tqn::test::from_hex(plain_hex);
    tqn::test::write_file(in, std::string(b.begin(), b.end()));
    std::vector<std::string> argv = {OPENSSL_PROGRAM, "enc", "-aes-256-ecb", "-K",
                                     std::string(kKeyHex) + std::string(32, '0'), "-in", in, "-out", out};
    if (!pad) argv.push_back("-nopad");
    EXPECT_EQ(tqn::test::run_program(argv), 0);
    const std::string c = tqn::test::read_file(out);
    return tqn::test::to_hex(c);
  };
  // An RTP packet of the share stream (payload type 99, SSRC 4660) behind a QoS header of media
  // index 2, sequence n.
  auto rtp = [](int seq) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "080000%02x0000000000" "8063%04x0000000000001234aabbccdd", seq, seq);
    return std::string("01") + buf;
  };
  script s;
  s.op("cmd").op("recv_doc").doc(nego_doc(0, 0, "", 0)).op("recv_doc").data().bind("token.0").recv_type(0);
  s.send_raw(ecb(rtp(1), true));                                       // openssl's own padding
  s.send_data(rtp(2));
  s.send_data("0281c80001deadbeef");                                   // RTCP to the session
  s.send_data("03000102030405060708");                                 // a cursor packet
  s.send_data("0499").send_data("0899").send_data("09aa");             // ignored types
  s.send_raw(ecb("01" + std::string(28, 'a') + "11", false));          // last byte 17
  s.send_raw(ecb("01" + std::string(28, 'a') + "10", false));          // last byte = length
  s.send_raw(ecb(rtp(3).substr(0, 30), true).substr(2));               // not a block multiple
  s.send_raw(ecb("03" + std::string(28, 'b') + "00", false));          // last byte 0: whole
  s.bind("token.0").recv_type(0).op("close_data").op("close_cmd");
  int rc = -1;
  const std::string out = run_sender(s, "dispatch", &rc);
  ASSERT_EQ(rc, 0) << out;
  ASSERT_TRUE(tqn::test::wait_until([] { return asproxy_test::log_count("cursor") >= 2; }, 30));
  const std::vector<std::string> log = log_copy();
  std::vector<std::string> media;
  for (const std::string& l : log)
    if (l.rfind("rtp ", 0) == 0 || l.rfind("rtcp ", 0) == 0 || l.rfind("cursor ", 0) == 0) media.push_back(l);
  EXPECT_EQ(media, (std::vector<std::string>{"rtp 16 1", "rtp 16 2", "rtcp 8", "cursor 0 9", "cursor 0 15"}))
      << ::testing::PrintToString(log);
  EXPECT_EQ(lines_of(out, "data"), (std::vector<std::string>{"0001", "0001"}));
}

TEST_F(AsproxyLab, RecoveryRequestAndQosFeedbackGoToTheSender) {
  start();
  script s;
  s.op("cmd").op("recv_doc").doc(nego_doc(0, 0, "", 0)).op("recv_doc").data().bind("token.0").recv_type(0);
  s.recv_type(4).op("close_data").op("close_cmd");
  tqn::test::peer_process p(sender_args(s, "recovery"), tqn::test::tmp_path("recovery.stdout"));
  ASSERT_TRUE(tqn::test::wait_until([] { return asproxy_test::g_channel != nullptr; }, 30));
  ASSERT_TRUE(tqn::test::wait_until([&] { return server_->active_count() == 1; }, 30));
  tqn::test::run_on(thread_, [] { asproxy_test::g_channel->observer->RequestRecovery(2, 0x1234, 0x1230, true); });
  ASSERT_TRUE(p.wait_exit(30));
  EXPECT_EQ(lines_of(tqn::test::read_file(tqn::test::tmp_path("recovery.out")), "data"),
            (std::vector<std::string>{"0001", "04021234123001"}));
}

TEST(AsproxyDocuments, MonitorTextAndSizeGuard) {
  const std::string monitor = asproxy_cmd_adaptor::monitor_text(12);
  EXPECT_EQ(monitor, "<protocol name=\"asp\" ver=\"1\" cmd=\"monitor\"><ele name=\"cpu\" value=\"12\" /></protocol>");
  EXPECT_EQ(monitor.size(), 83u);
  std::string deep;
  for (int i = 0; i < 17; ++i) deep += "<a>";
  EXPECT_FALSE(asproxy::command_text_acceptable(deep.data(), deep.size()));
  EXPECT_TRUE(asproxy::command_text_acceptable(deep.data(), 16 * 3));
  const std::string flat = "<protocol name=\"a>\"><ele /><ele /><ele /></protocol>";
  EXPECT_TRUE(asproxy::command_text_acceptable(flat.data(), flat.size()));
  const std::string big(asproxy::kMaxCommandBytes + 1, ' ');
  EXPECT_FALSE(asproxy::command_text_acceptable(big.data(), big.size()));
}

// Decoded sender audio, pushed to the start record's data sink.
class pcm_sink final : public liveplay_data_it {
 public:
  void on_sound_chunk(const liveplay_sound_chunk_t& c) override {
    std::lock_guard<std::mutex> g(mu);
    rate = c.sample_rate;
    channels = c.channels ? c.channels : 1;
    const int16_t* p = reinterpret_cast<const int16_t*>(c.data);
    for (uint32_t i = 0; i + channels <= c.length / 2; i += channels) samples.push_back(p[i]);
  }
  size_t count() {
    std::lock_guard<std::mutex> g(mu);
    return samples.size();
  }
  std::mutex mu;
  std::vector<int16_t> samples;
  uint32_t rate = 0;
  uint32_t channels = 1;
};

// The strongest frequency (1-Hz steps, 200 to 4000 Hz) of the samples, by Goertzel.
double dominant_hz(const std::vector<int16_t>& x, uint32_t rate) {
  double best = 0, best_power = -1;
  for (int f = 200; f <= 4000; ++f) {
    const double w = 2 * 3.14159265358979 * f / rate, k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int16_t v : x) {
      const double s0 = v + k * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    if (power > best_power) {
      best_power = power;
      best = f;
    }
  }
  return best;
}

// A sender streams while other threads end its pair, attach and detach renders, choose the audio
// device and stop the server.
TEST_F(AsproxyLab, ControlFromOtherThreadsWhileStreaming) {
  class null_render final : public Pelam::IVideoInput {
   public:
    Pelam::HRESULT QueryInterface(Pelam::REFIID iid, void** ppv) override {
      if (!ppv) return PELAM_E_POINTER;
      *ppv = (iid == Pelam::IVideoInput::kIID || iid == Pelam::ITqnUnknown::kIID) ? this : nullptr;
      return *ppv ? PELAM_OK : PELAM_E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    Pelam::HRESULT Receive(Pelam::IVideoFrame*, uint32_t, const Pelam::VideoFrameExtraInfo*) override { return PELAM_OK; }
  } render;
  init_.flags = 2;
  start();
  script s;
  s.op("cmd").op("recv_doc").doc(nego_doc(1, 0, "opus;", 0)).op("recv_doc").data().bind("token.0").recv_type(0);
  s.steps.push_back("{\"op\": \"send_data_repeat\", \"hex\": \"01080000010000000000806300010000000000001234aabbccdd\", "
                    "\"count\": 2000}");
  s.op("expect_cmd_closed");
  tqn::test::peer_process sender(sender_args(s, "stream"), tqn::test::tmp_path("stream.stdout"));
  ASSERT_TRUE(tqn::test::wait_until([&] { return server_->active_count() == 1; }, 30));
  std::thread renders([&] {
    for (int i = 0; i < 200; ++i) {
      server_->attach_render(&render);
      server_->detach_render(&render);
    }
  });
  std::thread device([&] {
    for (int i = 0; i < 200; ++i) server_->set_audio_device_idx(i % 3);
  });
  server_->close_all_auth_adaptor(4);
  renders.join();
  device.join();
  server_->stop();
  ASSERT_TRUE(sender.wait_exit(60));
  wait_for_server_thread();
  const std::vector<std::string> log = log_copy();
  EXPECT_LT(index_of(log, "event 107 4"), index_of(log, "event 111 0")) << ::testing::PrintToString(log);
  EXPECT_EQ(log_count("session.release"), 1u);
}

// The same server started, streamed to and stopped again and again, as the application restarts
// it: every cycle builds and tears down a whole pipeline, and none leaves a thread or a socket
// behind (LeakSanitizer checks the memory at exit).
TEST_F(AsproxyLab, RepeatedStartStreamStopLeavesNothingBehind) {
  init_.flags = 2;
  const auto cycle = [&](int n) {
    SCOPED_TRACE(n);
    start();
    script s;
    // The bind tokens count on across starts of one server: one connection a cycle.
    s.op("cmd").op("recv_doc").doc(nego_doc(1, 0, "opus;", 0)).op("recv_doc").data().bind("token." + std::to_string(n));
    s.recv_type(0);
    s.steps.push_back("{\"op\": \"send_data_repeat\", \"hex\": \"01080000010000000000806300010000000000001234aabbccdd\", "
                      "\"count\": 200}");
    s.op("close_data").op("close_cmd");
    int rc = -1;
    const std::string out = run_sender(s, "cycle" + std::to_string(n), &rc);
    EXPECT_EQ(rc, 0) << out;
    ASSERT_TRUE(tqn::test::wait_until([&] { return server_->active_count() == 0; }, 30));
    server_->stop();
    wait_for_server_thread();
    tqn::test::settle_network();
    EXPECT_FALSE(tqn::test::tcp_listening(asproxy::kCmdPort));
  };
  // A first cycle starts what lives as long as the process (the media engine's pools, the
  // network library's threads); the counts are taken after it.
  cycle(0);
  const int threads = tqn::test::thread_count();
  const int sockets = tqn::test::open_socket_count();
  const size_t sessions_before = log_count("session.release");
  for (int n = 1; n <= 4; ++n) {
    cycle(n);
    EXPECT_TRUE(tqn::test::wait_until([&] { return tqn::test::thread_count() == threads; }, 30))
        << tqn::test::thread_count() << " threads, " << threads << " before";
    EXPECT_TRUE(tqn::test::wait_until([&] { return tqn::test::open_socket_count() == sockets; }, 30))
        << tqn::test::open_socket_count() << " sockets, " << sockets << " before";
  }
  EXPECT_EQ(log_count("session.release"), sessions_before + 4) << ::testing::PrintToString(log_copy());
}

// Push mode end to end: ffmpeg's 1 kHz tone as Opus RTP, wrapped by the sender as type-5
// messages with a sender report, decoded by the real playout engine and pushed to the data sink.
TEST_F(AsproxyLab, PushedSenderAudioReachesTheDataSink) {
  pcm_sink pcm;
  init_.flags = 2;
  init_.data_sink = &pcm;
  start();
  script s;
  s.op("cmd").op("recv_doc").doc(nego_doc(1, 0, "opus;", 0)).op("recv_doc").data().bind("token.0").recv_type(0);
  s.steps.push_back("{\"op\": \"audio_rtp\", \"port\": 5004, \"count\": 150}");
  s.recv_type(8).op("close_data").op("close_cmd");
  tqn::test::peer_process sender(sender_args(s, "audio"), tqn::test::tmp_path("audio.stdout"));
  ASSERT_TRUE(sender.wait_output("audio ready", 30)) << tqn::test::read_file(tqn::test::tmp_path("audio.out"));
  tqn::test::peer_t encoder(FFMPEG_PATH, {"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                          "sine=frequency=1000:duration=5:sample_rate=48000", "-c:a", "libopus",
                                          "-b:a", "64k", "-f", "rtp", "rtp://127.0.0.1:5004"});
  ASSERT_TRUE(sender.wait_exit(60)) << tqn::test::read_file(tqn::test::tmp_path("audio.out"));
  ASSERT_TRUE(tqn::test::wait_until([&] { return pcm.count() >= 48000; }, 30)) << pcm.count();
  std::vector<int16_t> window;
  uint32_t rate = 0;
  {
    std::lock_guard<std::mutex> g(pcm.mu);
    rate = pcm.rate;
    // Half a second from the middle of what was played (past the engine's start).
    const size_t mid = pcm.samples.size() / 2;
    window.assign(pcm.samples.begin() + static_cast<long>(mid - rate / 4), pcm.samples.begin() + static_cast<long>(mid + rate / 4));
  }
  ASSERT_GT(rate, 0u);
  EXPECT_NEAR(dominant_hz(window, rate), 1000.0, 5.0);
  // The QoS receiver's feedback came back as a type-8 message that the QoS codec reads.
  const std::vector<std::string> data = lines_of(tqn::test::read_file(tqn::test::tmp_path("audio.out")), "data");
  ASSERT_FALSE(data.empty());
  ASSERT_EQ(data.back().substr(0, 2), "08");
  const std::string in = tqn::test::tmp_path("qos.in"), out = tqn::test::tmp_path("qos.out");
  tqn::test::write_file(in, data.back().substr(2) + "\n");
  ASSERT_EQ(tqn::test::run_program({TQN_PYTHON_PATH, QOS_CODEC, "recode", in, out}), 0);
  EXPECT_EQ(tqn::test::read_file(out), data.back().substr(2) + "\n");
}

// ---- the live share road: the real DS session, channel and decoder, the converter, the deliver
// adaptor and the tee, a recording render ----

std::string md5_hex(const uint8_t* data, size_t n) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data, n, digest, &len, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) out += hex[digest[i] >> 4], out += hex[digest[i] & 15];
  return out;
}

// An x264 CIF stream (one slice a picture, no B frames, key frame every 30) and ffmpeg's
// checksum of each picture it decodes.
struct share_clip {
  std::string path;
  std::vector<std::string> md5;
};
share_clip make_share_clip(const std::string& name, uint32_t frames) {
  const uint32_t w = 352, h = 288;
  std::string yuv;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) yuv.push_back(char(uint8_t(((x + f * 5) ^ (y + f * 3)) + (x * y >> 7))));
    for (uint32_t c = 0; c < w * h / 2; ++c) yuv.push_back(char(uint8_t(128 + ((c / 9 + f) % 50))));
  }
  const std::string in = tqn::test::tmp_path(name + ".yuv"), sums = tqn::test::tmp_path(name + ".md5");
  share_clip clip{tqn::test::tmp_path(name + ".264"), {}};
  tqn::test::write_file(in, yuv);
  EXPECT_EQ(tqn::test::run_program({X264_PATH, "--quiet", "--bframes", "0", "--keyint", "30", "--input-res", "352x288",
                                    "--fps", "30", "-o", clip.path, in}),
            0);
  EXPECT_EQ(tqn::test::run_program({FFMPEG_PATH, "-v", "error", "-y", "-i", clip.path, "-f", "framemd5", sums}), 0);
  std::istringstream text(tqn::test::read_file(sums));
  std::string line;
  while (std::getline(text, line))
    if (!line.empty() && line[0] != '#') clip.md5.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(clip.md5.size(), frames);
  return clip;
}

// The NAL units of an Annex B file (its three-byte start codes).
size_t unit_count(const std::string& path) {
  const std::string b = tqn::test::read_file(path);
  size_t n = 0;
  for (size_t i = 0; i + 3 <= b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) ++n, i += 2;
  return n;
}

// A render on the tee: the checksum and format of every frame.
class checksum_render final : public Pelam::IVideoInput {
 public:
  Pelam::HRESULT QueryInterface(Pelam::REFIID iid, void** ppv) override {
    if (!ppv) return PELAM_E_POINTER;
    *ppv = (iid == Pelam::IVideoInput::kIID || iid == Pelam::ITqnUnknown::kIID) ? this : nullptr;
    return *ppv ? PELAM_OK : PELAM_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  Pelam::HRESULT Receive(Pelam::IVideoFrame* frame, uint32_t, const Pelam::VideoFrameExtraInfo*) override {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    Pelam::VideoFormat format{};
    frame->GetData(&data);
    frame->GetLength(&length);
    frame->GetFormat(&format);
    std::lock_guard<std::mutex> g(mu);
    sums.push_back(data ? md5_hex(data, length) : std::string());
    if (keep_frames) frames.emplace_back(data ? reinterpret_cast<const char*>(data) : "", data ? length : 0);
    if (format.format != Pelam::VIDEO_FORMAT_I420 || format.width != 352 || format.height != 288) ++other_format;
    return PELAM_OK;
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> g(mu);
    std::vector<std::string> out;
    out.swap(sums);
    return out;
  }
  size_t count() {
    std::lock_guard<std::mutex> g(mu);
    return sums.size();
  }
  bool has(const std::string& sum) {
    std::lock_guard<std::mutex> g(mu);
    return std::find(sums.begin(), sums.end(), sum) != sums.end();
  }
  std::mutex mu;
  std::vector<std::string> sums;
  bool keep_frames = false;  // the frames' bytes too
  std::vector<std::string> frames;
  int other_format = 0;
};

// The picture numbers of what the render received (-1: no picture of the clip).
std::string where(checksum_render& render, const share_clip& clip) {
  std::lock_guard<std::mutex> g(render.mu);
  std::string out = " pictures:";
  for (const std::string& sum : render.sums) {
    const auto at = std::find(clip.md5.begin(), clip.md5.end(), sum);
    out += " " + std::to_string(at == clip.md5.end() ? -1 : int(at - clip.md5.begin()));
  }
  return out + "\n";
}

// True when every checksum of got is one of want, in want's order, none twice.
bool in_order_subset(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  size_t at = 0;
  for (const std::string& g : got) {
    while (at < want.size() && want[at] != g) ++at;
    if (at == want.size()) return false;
    ++at;
  }
  return true;
}

// The sender's ds_stream step: parity counts by group size (none: no FEC), the file the units
// go to as sent, and with redo the raw pictures the sender encodes again on a recovery request.
std::string ds_stream_step(const std::string& file, const std::vector<uint32_t>& fec, const std::string& sent,
                           const std::string& redo_yuv = "", const std::string& cursor = "") {
  std::string step = "{\"op\": \"ds_stream\", \"file\": " + js(file) + ", \"fps\": 30, \"sent\": " + js(sent);
  if (!cursor.empty()) step += ", \"cursor\": " + cursor;
  if (!fec.empty()) {
    step += ", \"fec\": [";
    for (size_t i = 0; i < fec.size(); ++i) step += (i ? ", " : "") + std::to_string(fec[i]);
    step += "]";
  }
  if (!redo_yuv.empty())
    step += ", \"redo\": {\"x264\": " + js(X264_PATH) + ", \"yuv\": " + js(redo_yuv) +
            ", \"size\": \"352x288\", \"keyint\": 30}";
  return step + "}";
}

// What the sender's output says it sent: its units and FEC groups.
struct sent_unit {
  uint32_t number = 0;
  bool key = false;
  int picture = -1;
  uint16_t first_seq = 0;
  uint32_t packets = 0;
};
struct sent_group {
  uint16_t base = 0;
  uint32_t k = 0, m = 0;
  uint16_t parity_seq = 0;
};
struct sent_stream {
  std::vector<sent_unit> units;
  std::vector<sent_group> groups;
  uint64_t pictures = 0;
  size_t answered = 0;  // recovery requests answered with a key frame
};
sent_stream parse_sent(const std::string& out) {
  sent_stream s;
  for (const std::string& line : lines_of(out, "ds_unit")) {
    std::istringstream in(line);
    sent_unit u;
    int key = 0;
    uint32_t first = 0;
    in >> u.number >> key >> u.picture >> first >> u.packets;
    u.key = key != 0;
    u.first_seq = static_cast<uint16_t>(first);
    s.units.push_back(u);
    if (u.picture >= 0) ++s.pictures;
  }
  for (const std::string& line : lines_of(out, "ds_group")) {
    std::istringstream in(line);
    sent_group g;
    uint32_t base = 0, parity = 0;
    in >> base >> g.k >> g.m >> parity;
    g.base = static_cast<uint16_t>(base);
    g.parity_seq = static_cast<uint16_t>(parity);
    s.groups.push_back(g);
  }
  s.answered = lines_of(out, "ds_key").size();
  return s;
}

// ffmpeg's checksum of every picture of an H.264 file, in order.
std::vector<std::string> framemd5_of(const std::string& path) {
  const std::string sums = path + ".md5";
  EXPECT_EQ(tqn::test::run_program({FFMPEG_PATH, "-v", "error", "-y", "-i", path, "-f", "framemd5", sums}), 0);
  std::vector<std::string> out;
  std::istringstream text(tqn::test::read_file(sums));
  std::string line;
  while (std::getline(text, line))
    if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(' ') + 1));
  return out;
}

// The picture numbers of got within want, matched in order (empty when got is not an in-order
// subset of want).
std::vector<int> picture_numbers(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  std::vector<int> out;
  size_t at = 0;
  for (const std::string& g : got) {
    while (at < want.size() && want[at] != g) ++at;
    if (at == want.size()) return {};
    out.push_back(static_cast<int>(at++));
  }
  return out;
}

class ShareRoad : public AsproxyLab {
 protected:
  void SetUp() override {
    AsproxyLab::SetUp();
    // The product's session, channel and decoder instead of the recording doubles.
    Pelam::SetDSSessionCreator(&Pelam::CreateDefaultDSSession);
    fresh_counters();
  }
  void TearDown() override {
    AsproxyLab::TearDown();
    Pelam::SetDSRecvChannelCountersForTesting(nullptr);
  }
  // Counters for the next road (the previous road's channel is gone); its stream starts at
  // frame number 0.
  void fresh_counters() {
    Pelam::SetDSRecvChannelCountersForTesting(nullptr);
    counters_ = std::make_unique<Pelam::DSRecvChannelCounters>();
    counters_->firstFrameNumber = 0;
    Pelam::SetDSRecvChannelCountersForTesting(counters_.get());
  }
  // Frames that reached an end: delivered, skipped, given up or decoded without a picture.
  uint64_t accounted() {
    return counters_->framesDelivered.load() + counters_->framesSkipped.load() + counters_->framesGivenUp.load() +
           counters_->framesWithoutPicture.load();
  }
  // The channel's frame counts, for failure messages.
  std::string counts() {
    const Pelam::DSRecvChannelCounters& c = *counters_;
    return "checked " + std::to_string(c.framesChecked.load()) + ", refused " + std::to_string(c.framesRefused.load()) +
           ", dropped " + std::to_string(c.framesDropped.load()) + ", decoded " + std::to_string(c.framesDecoded.load()) +
           ", without picture " + std::to_string(c.framesWithoutPicture.load()) + ", delivered " +
           std::to_string(c.framesDelivered.load()) + ", skipped " + std::to_string(c.framesSkipped.load()) +
           ", given up " + std::to_string(c.framesGivenUp.load()) + " (missing " + std::to_string(c.framesMissing.load()) +
           ", discarded at stop " + std::to_string(c.framesDiscarded.load()) + "), rebuilt " +
           std::to_string(c.packetsRebuilt.load());
  }
  // Waits for the sender's end of stream: its record. The counters then know the last frame
  // number, so that frames lost at the end count as given up when the channel stops.
  sent_stream await_stream_end(const std::string& name) {
    const std::string path = tqn::test::tmp_path(name + ".out");
    EXPECT_TRUE(tqn::test::wait_until([&] { return !lines_of(tqn::test::read_file(path), "ds_sent").empty(); }, 300))
        << tqn::test::read_file(path);
    sent_stream s = parse_sent(tqn::test::read_file(path));
    if (!s.units.empty()) counters_->lastFrameNumber = static_cast<int32_t>(s.units.back().number & 0xFFFF);
    return s;
  }
  // The road is torn down (event 107 came, and the posted teardown ran on the server thread):
  // the channel has stopped and counted what it held.
  void await_teardown(size_t roads) {
    ASSERT_TRUE(tqn::test::wait_until([&] { return log_count("event 107 0") >= roads; }, 30));
    wait_for_server_thread();
  }
  std::unique_ptr<Pelam::DSRecvChannelCounters> counters_;
};

// One sender's road without loss: every frame is delivered, or (on a busy machine) dropped or
// skipped by the timing state, each counted once; every picture shown is ffmpeg's, in order,
// and with nothing dropped or skipped every picture is delivered. Between the channel and the
// render the deliver adaptor hands on the newest frame: on a busy machine a frame that a newer
// one replaced before the adaptor's thread ran is never shown, so the render may see fewer.
void expect_whole_road(const Pelam::DSRecvChannelCounters& c, const sent_stream& sent,
                       const std::vector<std::string>& shown, const share_clip& clip, const std::string& counts) {
  EXPECT_EQ(sent.pictures, clip.md5.size());
  EXPECT_EQ(c.framesDelivered.load() + c.framesSkipped.load() + c.framesGivenUp.load() + c.framesWithoutPicture.load(),
            sent.units.size())
      << counts;
  // Nothing is missing, refused or fails to decode on a lossless road.
  EXPECT_EQ(c.framesGivenUp.load(), c.framesDropped.load()) << counts;
  EXPECT_LE(shown.size(), c.framesDelivered.load()) << counts;
  EXPECT_TRUE(in_order_subset(shown, clip.md5)) << ::testing::PrintToString(shown);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), clip.md5.front());
  if (c.framesDropped.load() + c.framesSkipped.load() == 0) {
    EXPECT_EQ(c.framesDelivered.load(), clip.md5.size()) << counts;
    EXPECT_EQ(c.framesWithoutPicture.load(), sent.units.size() - clip.md5.size()) << counts;
    if (shown.size() == c.framesDelivered.load()) {
      EXPECT_EQ(shown, clip.md5) << counts;
    } else {
      std::printf("the deliver adaptor replaced %zu frames before they were shown\n",
                  static_cast<size_t>(c.framesDelivered.load() - shown.size()));
    }
  } else {
    std::printf("the timing state dropped %llu and skipped %llu frames\n",
                static_cast<unsigned long long>(c.framesDropped.load()),
                static_cast<unsigned long long>(c.framesSkipped.load()));
  }
}

// A sender shares its screen with sound: every picture reaches the render and is ffmpeg's
// decode of that access unit, event 104 comes once, the sound reaches the data sink; after its
// bye a second sender binds and streams through a new road. Each sender ends only once the
// channel has accounted for every frame it sent.
TEST_F(ShareRoad, PicturesSoundByeAndASecondSender) {
  const share_clip clip = make_share_clip("road", 60);
  checksum_render render;
  pcm_sink pcm;
  init_.flags = 2;
  init_.data_sink = &pcm;
  server_->attach_render(&render);
  start();
  const std::string go1 = tqn::test::tmp_path("share1.go");
  script s;
  s.op("cmd").op("recv_doc").doc(nego_doc(1, 0, "opus;", 0)).op("recv_doc").data().bind("token.0").recv_type(0);
  s.steps.push_back("{\"op\": \"audio_rtp\", \"port\": 5004, \"count\": 50}");
  s.steps.push_back(ds_stream_step(clip.path, {}, tqn::test::tmp_path("share1.sent.264")));
  s.steps.push_back("{\"op\": \"wait_file\", \"path\": " + js(go1) + "}");
  s.doc(kByeDoc).until("bye").op("close_data").op("close_cmd");
  tqn::test::peer_process sender(sender_args(s, "share1"), tqn::test::tmp_path("share1.stdout"));
  ASSERT_TRUE(sender.wait_output("audio ready", 30)) << tqn::test::read_file(tqn::test::tmp_path("share1.out"));
  tqn::test::peer_t encoder(FFMPEG_PATH, {"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                          "sine=frequency=1000:duration=3:sample_rate=48000", "-c:a", "libopus",
                                          "-b:a", "64k", "-f", "rtp", "rtp://127.0.0.1:5004"});
  const sent_stream sent = await_stream_end("share1");
  ASSERT_EQ(sent.units.size(), unit_count(clip.path));
  // The waits are hang guards: on a loaded machine decoding may trail the sender a lot.
  ASSERT_TRUE(tqn::test::wait_until([&] { return accounted() == sent.units.size(); }, 120)) << counts();
  tqn::test::write_file(go1, "");
  ASSERT_TRUE(sender.wait_exit(90));
  const std::string out = tqn::test::read_file(tqn::test::tmp_path("share1.out"));
  ASSERT_EQ(lines_of(out, "failure"), std::vector<std::string>{}) << out;
  await_teardown(1);
  std::printf("first sender: %s;%s", counts().c_str(), where(render, clip).c_str());
  expect_whole_road(*counters_, sent, render.take(), clip, counts());
  EXPECT_EQ(render.other_format, 0);
  EXPECT_GT(pcm.count(), 0u);
  EXPECT_EQ(log_count("event 104 0"), 1u) << ::testing::PrintToString(log_copy());

  fresh_counters();
  const std::string go2 = tqn::test::tmp_path("share2.go");
  script t;
  t.op("cmd").op("recv_doc").doc(nego_doc(0, 0, "", 0)).until("welcome").data().bind("token.1").recv_type(0);
  t.steps.push_back(ds_stream_step(clip.path, {}, tqn::test::tmp_path("share2.sent.264")));
  t.steps.push_back("{\"op\": \"wait_file\", \"path\": " + js(go2) + "}");
  t.doc(kByeDoc).until("bye").op("close_data").op("close_cmd");
  tqn::test::peer_process second_sender(sender_args(t, "share2"), tqn::test::tmp_path("share2.stdout"));
  const sent_stream sent2 = await_stream_end("share2");
  ASSERT_TRUE(tqn::test::wait_until([&] { return accounted() == sent2.units.size(); }, 120)) << counts();
  tqn::test::write_file(go2, "");
  ASSERT_TRUE(second_sender.wait_exit(90));
  ASSERT_EQ(lines_of(tqn::test::read_file(tqn::test::tmp_path("share2.out")), "failure"), std::vector<std::string>{});
  await_teardown(2);
  std::printf("second sender: %s;%s", counts().c_str(), where(render, clip).c_str());
  expect_whole_road(*counters_, sent2, render.take(), clip, counts());
  EXPECT_EQ(log_count("event 104 0"), 2u);
  server_->detach_render(&render);
}

// The pointer on an I420 picture of 352x288: a square of side pixels at (x, y) holds one colour
// (an opaque cursor), everything else is the picture. True when frame is picture with the
// pointer so drawn (side 0: the picture itself); *colour receives the square's Y, U and V.
bool is_drawn(const std::string& frame, const std::string& picture, int x, int y, int side, uint32_t* colour) {
  const int w = 352, h = 288;
  if (frame.size() != picture.size() || frame.size() != size_t(w * h * 3 / 2)) return false;
  if (side == 0) return frame == picture;
  struct plane_t {
    size_t at;
    int w, h, x, y, side;
  };
  const plane_t planes[3] = {{0, w, h, x, y, side},
                             {size_t(w * h), w / 2, h / 2, x / 2, y / 2, side / 2},
                             {size_t(w * h * 5 / 4), w / 2, h / 2, x / 2, y / 2, side / 2}};
  uint32_t found = 0;
  for (int i = 0; i < 3; ++i) {
    const plane_t& p = planes[i];
    const uint8_t inside = uint8_t(frame[p.at + size_t(p.y * p.w + p.x)]);
    for (int r = 0; r < p.h; ++r)
      for (int c = 0; c < p.w; ++c) {
        const size_t o = p.at + size_t(r * p.w + c);
        const bool in = r >= p.y && r < p.y + p.side && c >= p.x && c < p.x + p.side;
        if (in ? uint8_t(frame[o]) != inside : frame[o] != picture[o]) return false;
      }
    found |= uint32_t(inside) << (8 * i);
  }
  *colour = found;
  return true;
}

// Cursor updates: the sender shares its pointer's shape, then moves it twice, each message in
// numbered fragments. Every frame the render receives is ffmpeg's decode of a picture, in order,
// with the pointer where the converter draws it (an opaque 16-pixel square at the position sent,
// one colour), the positions in the order sent and each of them shown, the last frame with the
// last; every picture reaches the render.
TEST_F(ShareRoad, CursorUpdatesAreDrawnWhereTheSenderPutsThem) {
  const share_clip clip = make_share_clip("cursor", 60);
  const std::string raw = tqn::test::tmp_path("cursor.decoded.yuv");
  ASSERT_EQ(tqn::test::run_program({FFMPEG_PATH, "-v", "error", "-y", "-i", clip.path, "-f", "rawvideo", "-pix_fmt",
                                    "yuv420p", raw}),
            0);
  const std::string decoded = tqn::test::read_file(raw);
  const size_t picture_size = 352 * 288 * 3 / 2;
  ASSERT_EQ(decoded.size(), picture_size * clip.md5.size());
  checksum_render render;
  render.keep_frames = true;
  server_->attach_render(&render);
  start();
  struct point {
    int x, y;
  };
  const std::vector<point> positions = {{40, 40}, {100, 60}, {200, 120}};
  const std::string cursor = "[{\"at\": 5, \"x\": 40, \"y\": 40}, {\"at\": 25, \"x\": 100, \"y\": 60}, "
                             "{\"at\": 45, \"x\": 200, \"y\": 120}]";
  const std::string go = tqn::test::tmp_path("cursor.go");
  script s;
  s.op("cmd").op("recv_doc").doc(nego_doc(0, 0, "", 0)).until("welcome").data().bind("token.0").recv_type(0);
  s.steps.push_back(ds_stream_step(clip.path, {}, tqn::test::tmp_path("cursor.sent.264"), "", cursor));
  s.steps.push_back("{\"op\": \"wait_file\", \"path\": " + js(go) + "}");
  s.doc(kByeDoc).until("bye").op("close_data").op("close_cmd");
  tqn::test::peer_process sender(sender_args(s, "cursor"), tqn::test::tmp_path("cursor.stdout"));
  const sent_stream sent = await_stream_end("cursor");
  ASSERT_TRUE(tqn::test::wait_until([&] { return accounted() == sent.units.size(); }, 120)) << counts();
  tqn::test::write_file(go, "");
  ASSERT_TRUE(sender.wait_exit(90));
  const std::string out = tqn::test::read_file(tqn::test::tmp_path("cursor.out"));
  ASSERT_EQ(lines_of(out, "failure"), std::vector<std::string>{}) << out;
  ASSERT_EQ(lines_of(out, "ds_cursor").size(), positions.size()) << out;
  await_teardown(1);
  std::vector<std::string> frames;
  {
    std::lock_guard<std::mutex> g(render.mu);
    frames = render.frames;
  }
  EXPECT_EQ(render.other_format, 0);
  // Each frame: the first picture at or after the last one matched, with no pointer or the
  // pointer at a position at or after the last one matched (a pointer update composes the last
  // picture again).
  size_t picture = 0;
  int shown_position = -1;
  std::set<size_t> pictures;
  std::set<int> shown_positions;
  std::set<uint32_t> colours;
  for (size_t f = 0; f < frames.size(); ++f) {
    bool matched = false;
    for (size_t p = picture; p < clip.md5.size() && !matched; ++p) {
      const std::string want = decoded.substr(p * picture_size, picture_size);
      for (int c = shown_position; c < int(positions.size()) && !matched; ++c) {
        uint32_t colour = 0;
        if (!is_drawn(frames[f], want, c < 0 ? 0 : positions[size_t(c)].x, c < 0 ? 0 : positions[size_t(c)].y,
                      c < 0 ? 0 : 16, &colour))
          continue;
        matched = true;
        picture = p;
        shown_position = c;
        pictures.insert(p);
        if (c >= 0) shown_positions.insert(c), colours.insert(colour);
      }
    }
    ASSERT_TRUE(matched) << "frame " << f << " is no picture of the clip with the pointer where it was sent (after "
                         << "picture " << picture << ", position " << shown_position << ")";
  }
  EXPECT_EQ(shown_positions.size(), positions.size());
  EXPECT_EQ(shown_position, int(positions.size()) - 1);
  EXPECT_EQ(colours.size(), 1u);  // the one colour of the pointer
  const Pelam::DSRecvChannelCounters& c = *counters_;
  EXPECT_EQ(c.framesDelivered.load() + c.framesSkipped.load() + c.framesGivenUp.load() + c.framesWithoutPicture.load(),
            sent.units.size())
      << counts();
  // Every delivered picture and every pointer update makes one frame at the render, unless the
  // deliver adaptor replaced it with a newer one first (a busy machine): every picture must be
  // shown only when nothing was dropped, skipped or replaced.
  const size_t composed = size_t(c.framesDelivered.load()) + positions.size();
  EXPECT_LE(frames.size(), composed) << counts();
  if (c.framesDropped.load() + c.framesSkipped.load() == 0) {
    if (frames.size() == composed) {
      EXPECT_EQ(pictures.size(), clip.md5.size()) << counts();
    } else {
      std::printf("the deliver adaptor replaced %zu frames before they were shown\n", composed - frames.size());
    }
  }
  EXPECT_EQ(pictures.count(0), 1u) << "the first picture is shown";
  std::printf("cursor road: %zu frames rendered, %zu pictures, pointer colour %06x; %s\n", frames.size(),
              pictures.size(), colours.empty() ? 0u : *colours.begin(), counts().c_str());
  server_->detach_render(&render);
}

// Loss: the sender's datagrams cross a seeded relay that drops 5 % of them (both ways). Each
// unit's packets form FEC groups as the send channel cuts them, with the level table's parity
// for that loss; the sender answers recovery requests with a key frame (the rest of the clip
// encoded again). Every group that lost at most its parity count is rebuilt, and every picture
// whose packets and references all came through is shown; no picture other than ffmpeg's decode
// of the stream as sent is ever shown; delivered, skipped, given-up frames and those without a
// picture add up to the frames sent. The run is bounded by frame count.
// What the DS send channel writes, stamped for the capture file: media and FEC packets to port
// 5004 at the time of the picture being sent.
class ds_send_capture final : public Pelam::IRtpTransport {
 public:
  Pelam::HRESULT SendRtp(uint32_t, const uint8_t* data, uint32_t length) override {
    pcap.add_at(time_us, 5004, data, length);
    if (Pelam::RtpGetPayloadType(data) != Pelam::kShareFecPayloadType) media.emplace_back(data, data + length);
    return PELAM_OK;
  }
  Pelam::HRESULT SendRtcp(uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t) override { return PELAM_OK; }
  tqn::test::pcap_writer pcap;
  uint64_t time_us = 1000000;
  std::vector<std::vector<uint8_t>> media;
};

// The engine's own DS send channel through the real share proxy: its packets (media and FEC, the
// real screen encoder over 60 changing pictures) go to a capture file, the Python sender replays
// them as type-1 data messages at the pictures' pace, and the render on the proxy's tee receives
// the pictures the DS decoder makes of the channel's whole stream, in order (all of them unless
// the timing state dropped or skipped frames).
TEST_F(ShareRoad, DsSendChannelPacketsReplayedThroughTheProxy) {
  constexpr uint32_t kPictures = 60, kW = 352, kH = 288;
  ds_send_capture capture;
  {
    Pelam::CTqnPtr<Pelam::IClock> clock;
    ASSERT_EQ(Pelam::CreateClock(clock.Receive()), PELAM_OK);
    Pelam::CTqnPtr<Pelam::IASSession> session;
    ASSERT_EQ(Pelam::CreateASSession(&capture, clock.get(), session.Receive()), PELAM_OK);
    Pelam::CTqnPtr<Pelam::IDSSendChannel> channel;
    ASSERT_EQ(Pelam::CreateDSSendChannel(4660, 0, 1, 0, dynamic_cast<Pelam::IASSessionObj*>(session.get()),
                                         channel.Receive()),
              PELAM_OK);
    ASSERT_EQ(channel->SetFec(1, 110), PELAM_OK);
    ASSERT_EQ(channel->SetNetworkStatus(3000000, 150), PELAM_OK);
    const Pelam::VideoFormat format{1, 0, kW, kH};
    const Pelam::PelamRect whole{0, 0, int32_t(kW), int32_t(kH)};
    const Pelam::PelamPoint space{int32_t(kW), int32_t(kH)};
    for (uint32_t n = 0; n < kPictures; ++n) {
      capture.time_us = 1000000 + uint64_t{n} * 1000000 / 30;
      const std::vector<uint8_t> pixels = Pelam::testing::SmoothI420(kW, kH, int(n) * 3);
      ASSERT_EQ(channel->Deliver(n + 1, pixels.data(), uint32_t(pixels.size()), &format, &whole, &whole, 1, &space,
                                 1000 + n * 33),
                PELAM_OK)
          << n;
    }
  }
  // The encoder's rate control may skip a picture: the units are the distinct time stamps.
  std::set<uint32_t> stamps;
  for (const auto& p : capture.media) stamps.insert(Pelam::RtpGetTimestamp(p.data()));
  const size_t units = stamps.size();
  const std::vector<std::string> reference =
      Pelam::testing::ShareReferenceDecode<Pelam::CDSDecoder>(capture.media, 0, 0);
  ASSERT_GE(reference.size(), kPictures / 2);
  ASSERT_EQ(reference.size(), units);
  const std::string file = tqn::test::tmp_path("ds_send.pcap");
  ASSERT_TRUE(tqn::test::write_file(file, capture.pcap.bytes()));

  checksum_render render;
  server_->attach_render(&render);
  start();
  const std::string go = tqn::test::tmp_path("ds_send.go");
  script s;
  s.op("cmd").op("recv_doc").doc(nego_doc(0, 0, "", 0)).until("welcome").data().bind("token.0").recv_type(0);
  s.steps.push_back("{\"op\": \"replay\", \"file\": " + js(file) + "}");
  s.steps.push_back("{\"op\": \"wait_file\", \"path\": " + js(go) + "}");
  s.doc(kByeDoc).until("bye").op("close_data").op("close_cmd");
  tqn::test::peer_process sender(sender_args(s, "ds_send"), tqn::test::tmp_path("ds_send.stdout"));
  const std::string out_path = tqn::test::tmp_path("ds_send.out");
  ASSERT_TRUE(tqn::test::wait_until(
      [&] { return !lines_of(tqn::test::read_file(out_path), "replay_sent").empty(); }, 300))
      << tqn::test::read_file(out_path);
  // A hang guard: on a loaded machine decoding may trail the sender.
  tqn::test::wait_until([&] { return accounted() == units; }, 120);
  tqn::test::write_file(go, "");
  ASSERT_TRUE(sender.wait_exit(90));
  const std::string out = tqn::test::read_file(out_path);
  ASSERT_EQ(lines_of(out, "failure"), std::vector<std::string>{}) << out;
  await_teardown(1);
  const std::vector<std::string> shown = render.take();
  EXPECT_EQ(render.other_format, 0);
  ASSERT_FALSE(shown.empty()) << counts();
  EXPECT_TRUE(in_order_subset(shown, reference)) << counts();
  // The deliver adaptor may replace a frame before it is shown (see expect_whole_road).
  EXPECT_LE(shown.size(), counters_->framesDelivered.load()) << counts();
  if (counters_->framesDropped.load() + counters_->framesSkipped.load() == 0) {
    EXPECT_EQ(counters_->framesDelivered.load(), reference.size()) << counts();
    if (shown.size() == counters_->framesDelivered.load()) EXPECT_EQ(shown, reference) << counts();
  }
  server_->detach_render(&render);
}

TEST_F(ShareRoad, LossyRelayRebuildsAndShowsOnlyTruePictures) {
  const share_clip clip = make_share_clip("lossy", 90);
  // Tiers 0 and 1 of the row for 5 % loss.
  const uint32_t level = Pelam::FecBitrateLevel(50);
  std::vector<uint32_t> fec;
  for (uint32_t k = 1; k <= 64; ++k) fec.push_back(Pelam::FecCountPackets(level, k, 1, Pelam::FecDefaultLevelTable()));
  ASSERT_GE(fec[9], 1u);
  checksum_render render;
  server_->attach_render(&render);
  start();
  const uint16_t relay_port = 18889;
  tqn::test::udp_relay_t relay(relay_port, asproxy::kDataPort, 146, tqn::test::relay_impairment{0.05, 0, 0});
  const std::string go = tqn::test::tmp_path("lossy.go"), sent_path = tqn::test::tmp_path("lossy.sent.264");
  script s;
  s.op("cmd").op("recv_doc").doc(nego_doc(0, 0, "", 0)).op("recv_doc").data();
  s.steps.push_back("{\"op\": \"bind_retry\", \"token\": \"token.0\"}");
  s.steps.push_back(ds_stream_step(clip.path, fec, sent_path, tqn::test::tmp_path("lossy.yuv")));
  s.steps.push_back("{\"op\": \"wait_file\", \"path\": " + js(go) + "}");
  s.doc(kByeDoc).until("bye").op("close_data").op("close_cmd");
  std::vector<std::string> argv = sender_args(s, "lossy");
  argv.insert(argv.end(), {"--data-port", std::to_string(relay_port)});
  tqn::test::peer_process sender(argv, tqn::test::tmp_path("lossy.stdout"));
  const sent_stream sent = await_stream_end("lossy");
  ASSERT_FALSE(sent.units.empty());
  // Lets the channel finish what it received; a frame whose end was lost stays in assembly
  // until the stop, so this wait may run out (a hang guard, not a check).
  tqn::test::wait_until([&] { return accounted() == sent.units.size(); }, 20);
  tqn::test::write_file(go, "");
  ASSERT_TRUE(sender.wait_exit(90));
  const std::string out = tqn::test::read_file(tqn::test::tmp_path("lossy.out"));
  ASSERT_EQ(lines_of(out, "failure"), std::vector<std::string>{}) << out;
  await_teardown(1);
  const Pelam::DSRecvChannelCounters& c = *counters_;
  EXPECT_EQ(c.framesDelivered.load() + c.framesSkipped.load() + c.framesGivenUp.load() + c.framesWithoutPicture.load(),
            sent.units.size())
      << counts();

  // The reference: ffmpeg's decode of the units as sent (key frames encoded again included).
  const std::vector<std::string> reference = framemd5_of(sent_path);
  ASSERT_EQ(reference.size(), sent.pictures);
  EXPECT_EQ(sent.pictures, clip.md5.size());
  const std::vector<std::string> shown = render.take();
  const std::vector<int> numbers = picture_numbers(shown, reference);
  ASSERT_EQ(numbers.size(), shown.size()) << "a picture that is not ffmpeg's: " << ::testing::PrintToString(shown);
  EXPECT_EQ(render.other_format, 0);
  // The deliver adaptor may replace a frame before it is shown (see expect_whole_road).
  EXPECT_LE(shown.size(), c.framesDelivered.load()) << counts();
  const bool every_delivered_shown = shown.size() == c.framesDelivered.load();
  EXPECT_GT(relay.dropped(), 0);

  std::set<uint16_t> arrived, rebuilt, parity;
  {
    std::lock_guard<std::mutex> g(counters_->packetsMutex);
    arrived.insert(counters_->mediaArrived.begin(), counters_->mediaArrived.end());
    rebuilt.insert(counters_->mediaRebuilt.begin(), counters_->mediaRebuilt.end());
    parity.insert(counters_->parityArrived.begin(), counters_->parityArrived.end());
  }
  const auto whole = [&](uint16_t first, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint16_t q = static_cast<uint16_t>(first + i);
      if (!arrived.count(q) && !rebuilt.count(q)) return false;
    }
    return true;
  };
  // Every group that lost at most m of its k + m packets is whole again.
  size_t repairable = 0, repaired = 0, beyond = 0;
  for (const sent_group& g : sent.groups) {
    uint32_t lost_media = 0, lost_parity = 0;
    for (uint32_t i = 0; i < g.k; ++i) lost_media += arrived.count(static_cast<uint16_t>(g.base + i)) ? 0 : 1;
    for (uint32_t i = 0; i < g.m; ++i) lost_parity += parity.count(static_cast<uint16_t>(g.parity_seq + i)) ? 0 : 1;
    if (lost_media + lost_parity > g.m) {
      ++beyond;
      continue;
    }
    if (lost_media == 0) continue;
    ++repairable;
    const bool ok = whole(g.base, g.k);
    repaired += ok ? 1 : 0;
    EXPECT_TRUE(ok) << "group from " << g.base << " (k " << g.k << ", m " << g.m << ") lost " << lost_media
                    << " media and " << lost_parity << " parity packets";
  }
  // Every picture whose packets all came through (as sent or rebuilt), and whose references
  // back to a key frame did too, is shown, unless the timing state dropped or skipped frames.
  std::set<int> shown_pictures(numbers.begin(), numbers.end());
  std::vector<int> expected_missing;
  bool chain = false;
  size_t deliverable = 0;
  for (const sent_unit& u : sent.units) {
    const bool arrived_whole = whole(u.first_seq, u.packets);
    chain = arrived_whole && (u.key || chain);
    if (u.picture < 0 || !chain) continue;
    ++deliverable;
    if (!shown_pictures.count(u.picture)) expected_missing.push_back(u.picture);
  }
  if (c.framesDropped.load() + c.framesSkipped.load() == 0 && every_delivered_shown) {
    EXPECT_EQ(expected_missing, std::vector<int>{}) << counts();
  }
  EXPECT_GT(repairable, 0u);
  std::printf("lossy relay: %d datagrams dropped; %zu groups lost packets within their parity, %zu rebuilt whole, "
              "%zu lost more; %zu key frames sent on request; %s; %zu of %llu pictures shown (%.2f), %zu of them "
              "deliverable\n",
              relay.dropped(), repairable, repaired, beyond, sent.answered, counts().c_str(), shown.size(),
              static_cast<unsigned long long>(sent.pictures), double(shown.size()) / double(sent.pictures), deliverable);
  server_->detach_render(&render);
}

}  // namespace
