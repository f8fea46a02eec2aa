#include "outside/xenlink/tests/prosody_rig.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/trust/trust.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/netns.h"
#include "tools/testing/ports.h"
#include "tools/testing/wait.h"

namespace xenlink_test {

namespace {
std::string lua_quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
}  // namespace

prosody_rig::prosody_rig() {
  tqn::test::cert_spec ca_spec;
  ca_spec.cn = "Xenlink Test CA";
  ca_spec.ca = true;
  ca = tqn::test::make_cert(ca_spec, nullptr, "xmpp-ca");
  tqn::test::cert_spec srv;
  srv.cn = kDomain;
  srv.dns = {kDomain};
  srv.serial = 2;
  server_cert = tqn::test::make_cert(srv, &ca, "xmpp-server");
  ca_file = ca.cert_file;
  token_file = tqn::test::tmp_path("xmpp-tokens.txt");
  tqn::test::write_file(token_file, "");
  modules_dir = XENLINK_PROSODY_MODULES;
  log_file = tqn::test::tmp_path("prosody/prosody.log");
  data_dir = tqn::test::tmp_path("prosody/data");
  tqn::test::write_file(data_dir + "/.keep", "");

  std::string cfg;
  cfg += "-- Written by the test: listeners global, loopback only, no s2s, no HTTP.\n";
  cfg += "plugin_paths = { " + lua_quote(modules_dir) + " }\n";
  cfg += "data_path = " + lua_quote(data_dir) + "\n";
  cfg += "pidfile = " + lua_quote(tqn::test::tmp_path("prosody/prosody.pid")) + "\n";
  cfg += "log = { { levels = { min = \"debug\" }, to = \"file\", filename = " + lua_quote(log_file) +
         " } }\n";
  if (geteuid() == 0) cfg += "run_as_root = true\n";
  cfg += "interfaces = { \"127.0.0.1\" }\n";
  cfg += "c2s_ports = { }\n";
  cfg += "c2s_direct_tls_ports = { " + std::to_string(kTlsPort) + " }\n";
  cfg += "modules_enabled = { \"roster\", \"saslauth\", \"disco\", \"ping\", \"private\", "
         "\"vcard\", \"offline\", \"carbons\", \"blocklist\", \"csi_simple\", \"orva_time\", \"orva_signon\", \"orva_devices\", \"orva_psitem\", \"orva_notify\", \"orva_read\", \"orva_msgack\", \"orva_pgroup\", \"orva_sessions\", \"orva_erase\", \"orva_signature\", \"orva_online\", \"orva_alert\", \"orva_tmppresence\", \"orva_cluster\", \"orva_pbx\", \"orva_offline\", \"orva_shutdown\", \"mam\", \"orva_history\", \"orva_bgroup\", \"orva_vcard\" }\n";
  cfg += "modules_disabled = { \"s2s\" }\n";
  cfg += "conflict_resolve = \"kick_old\"\n";
  // Writes go out as they are made: at shutdown the server closes every connection again
  // right after its sessions, which drops a stream error still waiting in a write buffer.
  // Without Nagle the kernel sends them at once too: a session closed with a stream error while
  // its client's last bytes are still unread ends in a reset, and a reset throws away what the
  // kernel still held back (the stream error of a forced sign-out, behind an unacknowledged
  // segment), so the client saw a lost connection instead.
  cfg += "network_settings = { opportunistic_writes = true, nagle = false }\n";
  cfg += "orva_server_options = " + std::to_string(kServerOptions) + "\n";
  cfg += "orva_xms_secret = " + lua_quote(kXmsSecret) + "\n";
  cfg += "orva_bgroup_page_size = " + std::to_string(kBuddyGroupPageSize) + "\n";
  cfg += "orva_history_max = " + std::to_string(kHistoryMax) + "\n";
  cfg += "orva_message_erase_time = " + std::to_string(kEraseTime) + "\n";
  cfg += "c2s_require_encryption = true\n";
  cfg += "authentication = \"orva_token\"\n";
  cfg += "orva_token_file = " + lua_quote(token_file) + "\n";
  cfg += "ssl = { certificate = " + lua_quote(server_cert.cert_file) +
         ", key = " + lua_quote(server_cert.key_file) + " }\n";
  cfg += "VirtualHost \"" + std::string(kDomain) + "\"\n";
  cfg += "  admins = { \"" + std::string(kOperator) + "@" + kDomain + "\" }\n";
  // Group chats: rooms anyone of the host may create, unlocked at once, showing real JIDs.
  cfg += "Component \"conference." + std::string(kDomain) + "\" \"muc\"\n";
  cfg += "  restrict_room_creation = false\n";
  cfg += "  muc_room_locking = false\n";
  cfg += "  muc_room_default_public_jids = true\n";
  // Occupants may set a room's subject (its display name).
  cfg += "  muc_room_default_change_subject = true\n";
  cfg += "  modules_enabled = { \"orva_muclist\" }\n";
  config_file = tqn::test::tmp_path("prosody/prosody.cfg.lua");
  tqn::test::write_file(config_file, cfg);
}

prosody_rig::~prosody_rig() { stop(); }

void prosody_rig::set_token(const std::string& user, const std::string& token, std::time_t expiry) {
  tokens_ += user + " " + token + " " + std::to_string(static_cast<long long>(expiry)) + "\n";
  // Replaced in one step: the server reads the file at any time (a user's existence too), and a
  // file rewritten in place can be read half-written.
  // A write that fails (a full disk) must not replace the file with its part: every account
  // would lose its token and every sign-on would be refused.
  const std::string next = token_file + ".next";
  if (!tqn::test::write_file(next, tokens_) || std::rename(next.c_str(), token_file.c_str()) != 0) {
    std::remove(next.c_str());
    ADD_FAILURE() << "the server's token file could not be written (is the disk full?): " << token_file;
  }
}

bool prosody_rig::start() {
  // The server dies with the test process whatever ends it.
  server_ = std::make_unique<tqn::test::peer_t>(
      XENLINK_SETPRIV,
      std::vector<std::string>{"--pdeathsig", "KILL", XENLINK_PROSODY, "-F",
                               "--config", config_file},
      tqn::test::tmp_path("prosody/stdout.txt"), tqn::test::tmp_path("prosody/stderr.txt"));
  if (!server_->started()) return false;
  if (!tqn::test::wait_listening(kTlsPort, 60) || !server_->running()) return false;
  // The server takes SIGTERM as a shutdown (closing its sessions with a stream error) only once
  // its main loop has set the handler; before that the signal ends it on the spot.
  const std::string status = "/proc/" + std::to_string(server_->pid()) + "/status";
  return tqn::test::wait_until([&] {
    const std::string text = tqn::test::read_file(status);
    const size_t at = text.find("SigCgt:");
    if (at == std::string::npos) return false;
    const unsigned long long caught = std::strtoull(text.c_str() + at + 7, nullptr, 16);
    return (caught & (1ull << (SIGTERM - 1))) != 0;
  }, 60);
}

void prosody_rig::stop() {
  if (server_) server_->stop();
  server_.reset();
}

bool prosody_rig::signal(int sig) const { return server_ && server_->signal(sig); }

std::string prosody_rig::log_tail() const {
  return tqn::test::file_tail(log_file) + "\n--- stderr:\n" +
         tqn::test::file_tail(tqn::test::tmp_path("prosody/stderr.txt"));
}

std::vector<std::string> prosody_rig::stored_keys(const std::string& user, const std::string& store) const {
  // The file storage keeps <host>/<store>/<user>.dat, host and user with every character but
  // letters and digits as "%xx"; a store file is a Lua table whose top-level keys sit one tab
  // in.
  const auto encode = [](const std::string& text) {
    std::string out;
    for (char c : text)
      out += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : "%" + tqn::test::to_hex(&c, 1);
    return out;
  };
  const std::string file = data_dir + "/" + encode(kDomain) + "/" + store + "/" + encode(user) + ".dat";
  std::vector<std::string> keys;
  for (const std::string& line : tqn::test::log_lines(tqn::test::read_file(file))) {
    if (line.rfind("\t[\"", 0) != 0) continue;
    const size_t end = line.find("\"] = ");
    if (end != std::string::npos) keys.push_back(line.substr(3, end - 3));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

prosody_rig* server_suite::server_ = nullptr;
bool server_suite::started_ = false;

void server_suite::SetUpTestSuite() {
  if (!tqn::test::in_private_netns()) return;
  server_ = new prosody_rig();
  started_ = server_->start();
}

void server_suite::TearDownTestSuite() {
  delete server_;
  server_ = nullptr;
}

void server_suite::SetUp() {
  ASSERT_TRUE(tqn::test::in_private_netns());
  ASSERT_TRUE(server_ && started_) << (server_ ? server_->log_tail() : std::string());
  // Our client's TLS leg verifies the server against the platform's roots.
  ASSERT_TRUE(plat::trust::set_trusted_roots({server_->ca_file}, false));
}

int run_capture(const std::string& program, const std::vector<std::string>& args, std::string* out) {
  static std::atomic<int> n{0};
  const std::string file = tqn::test::tmp_path("run-" + std::to_string(n++) + ".txt");
  tqn::test::peer_t p(program, args, file, file);
  if (!p.started() || !p.wait_exit(120)) return -1;
  if (out) *out = tqn::test::read_file(file);
  const int st = p.exit_status();
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace xenlink_test
