// The servers' shared parts in-process: the connection contexts, the one-sender record, the
// start information's cuts, the MAC address choice over adapter lists, the identity seed in the
// registry, the password memory and the server messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "skylent/server/server_base.h"
#include "skylent/server/server_protocol.h"
#include "skylent/server/tests/recording_player.h"
#include "skylent/server/tests/scripted_protocol.h"
#include "tools/testing/thread_msg.h"
#include "tp/net_adaptors.h"
#include "tp/tests/sock/harness.h"
#include "util/thread/thread_wrapper.h"

namespace {

using skylent_test::script_factory;

tqn::transport_t* T(uintptr_t n) { return reinterpret_cast<tqn::transport_t*>(n * 16); }

class Contexts : public ::testing::Test {
 protected:
  void TearDown() override { sp_->uninit(false); }
  script_factory factory_;
  sk_server_protocol* sp_ = sk_server_protocol::new_instance();
};

TEST_F(Contexts, OneRtspSessionWithOneMirroringConnection) {
  // A mirroring connection before any RTSP session gets no context.
  EXPECT_FALSE(sp_->create_context(T(9), nullptr, 0, false));
  ASSERT_TRUE(sp_->create_context(T(1), nullptr, 0, true));
  EXPECT_FALSE(sp_->create_context(T(2), nullptr, 0, true));  // a second RTSP session
  EXPECT_EQ(factory_.made(), 1u);
  ASSERT_TRUE(sp_->create_context(T(3), nullptr, 0, false));  // shares the session's object
  EXPECT_FALSE(sp_->create_context(T(4), nullptr, 0, false));  // the slot is taken
  EXPECT_EQ(factory_.made(), 1u);
  EXPECT_EQ(sp_->find_protocol(T(3)), sp_->find_protocol(T(1)));

  // The mirroring connection closes first: the context stays, a later one can join.
  sp_->destroy_context(T(3));
  ASSERT_EQ(sp_->rtsp_count(), 1u);
  EXPECT_TRUE(sp_->create_context(T(5), nullptr, 0, false));
  // The RTSP connection closes first: main is cleared, new RTSP sessions are refused until the
  // mirroring connection closes too.
  sp_->destroy_context(T(1));
  ASSERT_EQ(sp_->rtsp_count(), 1u);
  EXPECT_EQ(sp_->rtsp_contexts()[0].main, nullptr);
  EXPECT_FALSE(sp_->create_context(T(6), nullptr, 0, true));
  EXPECT_NE(sp_->find_protocol(T(5)), nullptr);
  sp_->destroy_context(T(5));
  EXPECT_EQ(sp_->rtsp_count(), 0u);
  EXPECT_TRUE(factory_.records()[0]->detached);
  EXPECT_TRUE(sp_->create_context(T(6), nullptr, 0, true));
}

TEST_F(Contexts, AirplaySessionsPairUpAndMarkClosedSlots) {
  sp_->create_airplay_context(T(1), nullptr, 0);
  sp_->create_airplay_context(T(2), nullptr, 0);  // joins
  sp_->create_airplay_context(T(3), nullptr, 0);  // a new session
  EXPECT_EQ(factory_.made(), 2u);
  EXPECT_EQ(sp_->find_protocol(T(2)), sp_->find_protocol(T(1)));
  EXPECT_NE(sp_->find_protocol(T(3)), sp_->find_protocol(T(1)));
  sp_->create_airplay_context(T(4), nullptr, 0);  // second of the new session
  // One of a pair closes: the marker holds its slot and the next connection starts anew.
  sp_->destroy_context(T(4));
  auto list = sp_->airplay_contexts();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].second, sk_closed_slot);
  EXPECT_EQ(sp_->find_protocol(sk_closed_slot), nullptr);
  sp_->create_airplay_context(T(5), nullptr, 0);
  EXPECT_EQ(sp_->airplay_count(), 3u);
  // The last live one of a session takes the context with it.
  sp_->destroy_context(T(3));
  EXPECT_EQ(sp_->airplay_count(), 2u);
  // A transport found nowhere changes nothing.
  sp_->destroy_context(T(77));
  EXPECT_EQ(sp_->airplay_count(), 2u);
}

TEST_F(Contexts, AirplayContextsAreFoundFirst) {
  ASSERT_TRUE(sp_->create_context(T(1), nullptr, 0, true));
  sp_->create_airplay_context(T(2), nullptr, 0);
  ASSERT_TRUE(sp_->create_context(T(2), nullptr, 0, false));  // same key in both lists
  auto records = factory_.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(sp_->find_protocol(T(2)), sp_->find_protocol(T(2)));
  // The AirPlay object is the second one made.
  sp_->find_protocol(T(2))->set_ports(air_ports_t{1, 2, 3, 4, 5});
  EXPECT_EQ(records[1]->ports_set, 1);
  EXPECT_EQ(records[0]->ports_set, 0);
}

// A protocol object in use on another thread outlives its context's destruction.
TEST_F(Contexts, ProtocolInUseOutlivesDestroy) {
  ASSERT_TRUE(sp_->create_context(T(1), nullptr, 0, true));
  std::shared_ptr<if_air_protocol> held = sp_->find_protocol(T(1));
  sp_->uninit(false);
  EXPECT_EQ(sp_->find_protocol(T(1)), nullptr);
  EXPECT_EQ(held->on_mirror_data("abc", 3), 0);
  EXPECT_EQ(factory_.last()->mirror_bytes, "abc");
  // Deliveries for unknown transports drop the data.
  sp_->deliver_mirror_data(T(1), "zz", 2);
  EXPECT_EQ(factory_.last()->mirror_bytes, "abc");
}

skylent_test::recording_player* g_player = nullptr;
int g_destroyed = 0;
int make_player(liveplay_it** out) {
  g_player = new skylent_test::recording_player;
  *out = g_player;
  return 0;
}
int drop_player(liveplay_it* p) {
  ++g_destroyed;
  delete p;
  return 0;
}

TEST_F(Contexts, PlayerStartsWithTheRenderTargetAndCacheFolder) {
  sk_set_player_factory({&make_player, &drop_player});
  int window = 0;
  ASSERT_TRUE(sp_->init(&window, L"/cache/f\u00fcr"));
  ASSERT_NE(g_player, nullptr);
  ASSERT_EQ(g_player->inits.size(), 1u);
  const liveplay_init_t& r = g_player->inits[0];
  EXPECT_EQ(r.mode, 2);
  EXPECT_EQ(r.targets.count, 1);
  EXPECT_EQ(r.targets.target[0], &window);
  EXPECT_EQ(g_player->options, std::vector<int>{8});
  EXPECT_TRUE(sp_->config_player(11, nullptr));
  // uninit(false) stops the player and keeps it; uninit(true) frees it.
  sp_->uninit(false);
  EXPECT_EQ(g_player->stops, 1);
  EXPECT_TRUE(sp_->start_player(&window, nullptr));
  sp_->uninit(true);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_FALSE(sp_->start_player(&window, nullptr));
  EXPECT_FALSE(sp_->config_player(11, nullptr));
  sk_set_player_factory({});
}

TEST(ServerState, OneSenderRecord) {
  sk_server_state& s = sk_server_state::instance();
  s.reset(false);
  EXPECT_FALSE(s.is_busy());
  s.set_airtune(true, T(1), "10.0.0.1");
  EXPECT_TRUE(s.is_busy());
  EXPECT_TRUE(s.is_airtune_peer("10.0.0.1"));
  s.set_airplay(true, T(2), "10.0.0.2");
  // reset keeps the AirPlay connection and peer, clears the rest.
  s.reset(true);
  EXPECT_TRUE(s.is_busy());  // the share proxy
  EXPECT_EQ(s.airplay_connection(), T(2));
  EXPECT_TRUE(s.is_airplay_peer("10.0.0.2"));
  EXPECT_FALSE(s.airplay_busy());
  EXPECT_EQ(s.airtune_connection(), nullptr);
  EXPECT_FALSE(s.is_airtune_peer("10.0.0.1"));
  s.reset(false);
  EXPECT_FALSE(s.is_busy());
  s.set_airplay(false, nullptr, "");
}

TEST(StartInfo, TextsAreCutAtCharacterBoundaries) {
  tqn::ref_auto_ptr<sk_start_server_info> info(new sk_start_server_info);
  info->set_password("0123456789abcdefXYZ");
  EXPECT_STREQ(info->password, "0123456789abcde");
  // 62 ASCII bytes then a two-byte character: the character does not fit in 63.
  info->set_service_name((std::string(62, 'n') + "\xc3\xa9tail").c_str());
  EXPECT_EQ(std::string(info->service_name), std::string(62, 'n'));
  info->set_service_name(nullptr);
  EXPECT_STREQ(info->service_name, "");
}

// An adapter record as the enumeration gives it.
struct adapter {
  std::string name;
  int if_type;
  int status;
  std::string ip;
  std::vector<uint8_t> mac;
};

std::vector<std::unique_ptr<tqn::net_adaptors_t>> build(const std::vector<adapter>& list) {
  std::vector<std::unique_ptr<tqn::net_adaptors_t>> out;
  for (const auto& a : list) {
    auto r = std::make_unique<tqn::net_adaptors_t>();
    r->m_name = a.name;
    r->m_if_type = a.if_type;
    r->m_status = a.status;
    r->m_ipv4 = a.ip;
    for (size_t i = 0; i < a.mac.size() && i < 8; ++i) r->m_phys_addr[i] = a.mac[i];
    out.push_back(std::move(r));
  }
  for (size_t i = 0; i + 1 < out.size(); ++i) out[i]->m_next = out[i + 1].get();
  return out;
}

TEST(MacAddress, SelectionRules) {
  const std::vector<uint8_t> real = {0x02, 0xab, 0xcd, 0x01, 0x02, 0x03};
  const std::vector<uint8_t> other = {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
  struct row {
    const char* what;
    std::vector<adapter> list;
    bool found;
    std::string colon, plain;
  } rows[] = {
      {"first qualifying", {{"eth0", 6, 1, "10.0.0.5", real}, {"eth1", 6, 1, "10.0.0.6", other}}, true,
       "02:AB:CD:01:02:03", "02ABCD010203"},
      {"down is skipped", {{"eth0", 6, 2, "10.0.0.5", real}, {"eth1", 6, 1, "10.0.0.6", other}}, true,
       "0A:0B:0C:0D:0E:0F", "0A0B0C0D0E0F"},
      {"Loopback in the name", {{"Loopback1", 6, 1, "10.0.0.5", real}, {"eth1", 6, 1, "", other}}, true,
       "0A:0B:0C:0D:0E:0F", "0A0B0C0D0E0F"},
      {"type 24", {{"lo", 24, 1, "", real}, {"eth1", 6, 1, "", other}}, true, "0A:0B:0C:0D:0E:0F",
       "0A0B0C0D0E0F"},
      {"127.0.0.1", {{"x", 6, 1, "127.0.0.1", real}, {"eth1", 6, 1, "", other}}, true, "0A:0B:0C:0D:0E:0F",
       "0A0B0C0D0E0F"},
      {"zero address skipped, text kept", {{"tun0", 1, 1, "10.8.0.1", {}}}, false, "00:00:00:00:00:00",
       "000000000000"},
      {"none examined", {{"lo", 24, 1, "127.0.0.1", {}}}, false, "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    auto list = build(r.list);
    std::string colon, plain;
    EXPECT_EQ(sk_server::select_mac_address(list[0].get(), &colon, true), r.found);
    EXPECT_EQ(sk_server::select_mac_address(list[0].get(), &plain, false), r.found);
    EXPECT_EQ(colon, r.colon);
    EXPECT_EQ(plain, r.plain);
  }
}

std::vector<uint8_t> stored_seed() {
  namespace reg = plat::registry;
  reg::key_t k;
  std::vector<uint8_t> seed;
  uint32_t type = 0;
  if (reg::open_key(reg::hive::current_user, "Software\\Orva\\Sharing", reg::key_read, &k) != 0) return {};
  if (reg::query_value(k, "sk", &type, &seed) != 0) return {};
  return seed;
}

TEST(Identity, SeedIsMadeOnceReusedAndReplacedWhenDamaged) {
  namespace reg = plat::registry;
  uint8_t first[32], again[32];
  sk_server::load_identity(first);
  const std::vector<uint8_t> seed = stored_seed();
  ASSERT_EQ(seed.size(), 32u);
  sk_server::load_identity(again);
  EXPECT_EQ(std::memcmp(first, again, 32), 0);
  EXPECT_EQ(stored_seed(), seed);
  // A value of another length is replaced by a new identity.
  reg::key_t k;
  ASSERT_EQ(reg::open_key(reg::hive::current_user, "Software\\Orva\\Sharing", reg::key_all_access, &k), 0);
  ASSERT_EQ(reg::set_value(k, "sk", reg::reg_binary, seed.data(), 31), 0);
  sk_server::load_identity(again);
  EXPECT_NE(std::memcmp(first, again, 32), 0);
  EXPECT_EQ(stored_seed().size(), 32u);
  EXPECT_NE(stored_seed(), seed);
}

bool unknown_peer(tqn::transport_t*, std::string*) { return false; }
bool fixed_peer(tqn::transport_t*, std::string* out) {
  *out = "10.1.1.1";
  return true;
}

TEST(PasswordMemory, PasswordIsAlwaysAskedAndChangesEmptyTheMemory) {
  sk_server::set_peer_address_hook(&fixed_peer);
  sk_server::set_password_text("");
  EXPECT_FALSE(sk_server::need_to_auth(T(1)));
  sk_server::set_password_text("secret");
  EXPECT_TRUE(sk_server::need_to_auth(T(1)));
  sk_server::set_peer_address_hook(&unknown_peer);
  EXPECT_TRUE(sk_server::need_to_auth(T(1)));  // an unknown address proves nothing
  uint8_t key[32];
  EXPECT_FALSE(sk_server::remembered_key(T(1), key));
  sk_server::set_peer_address_hook(nullptr);
  sk_server::set_password_text("");
}

// A server whose table and events the tests drive directly.
class bare_server : public sk_server {
 public:
  using sk_server::sk_server;
  void on_connect(int32_t, tqn::transport_t*) override {}
  void on_send(int32_t, tqn::transport_t*) override {}
  void on_close(int32_t, tqn::transport_t*) override {}
  int32_t on_data_indicate(const char*, int32_t, tqn::transport_t*) override { return 0; }
  void on_msg(const sk_msg_param& param) override {
    kinds.push_back(param.kind());
    sk_server::on_msg(param);
  }
  std::vector<int32_t> kinds;

 private:
  ~bare_server() override = default;
};

TEST(ServerMessages, PostedAndWaitedMessagesRunOnTheServersThread) {
  tqn::test::library lib;
  tqn::thread_wrapper_t* thread = tqn::test::make_owner_thread("skylent.server");
  tqn::ref_auto_ptr<bare_server> server(new bare_server(thread));
  EXPECT_TRUE(server->post_msg(sk_msg_param(1003, nullptr), false));
  EXPECT_TRUE(server->post_msg(sk_msg_param(1234, new sk_msg_info_buf(1, 2)), true));
  std::vector<int32_t> kinds;
  tqn::test::run_on(thread, [&] { kinds = server->kinds; });
  EXPECT_EQ(kinds, (std::vector<int32_t>{1003, 1234}));
  // A waited stop on the server's own thread is refused.
  bool refused_result = true;
  tqn::test::run_on(thread, [&] { refused_result = server->stop(true); });
  EXPECT_FALSE(refused_result);
  EXPECT_TRUE(server->stop(true));
  // A server without a thread posts nothing.
  tqn::ref_auto_ptr<bare_server> none(new bare_server(nullptr));
  EXPECT_FALSE(none->post_msg(sk_msg_param(1001, nullptr), false));
}

}  // namespace
