// The messenger fixture's variant over the test server: each user's messenger has the XMPP
// client stand-in itself behind the product's wrapper, an account on the server and signs on
// through the wrapper's own sign-on; slixmpp peers talk to it. One server serves the whole
// suite (the rig's); the peers are the fixture's, stopped and reaped however the test ends.
// Header only, like the fixture it extends: it leans on gtest and the rig, which the doubles'
// library does not link.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "outside/jvt/messenger_db.h"
#include "outside/xenlink/tests/client_driver.h"
#include "outside/xenlink/tests/prosody_rig.h"
#include "outside/xenlink/tests/slix_peers.h"
#include "outside/xenlink/xmpp_client.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace ns_orva_messager::testing {

// Sits between the client and the wrapper's received-message slots: every call goes on to the
// wrapper unchanged; each received message is noted with the database file open when it came,
// so a test sees what reached the messenger's receive road and on whose file.
class ReceivedIMTap final : public tqn_xmpp::ITQNXmppIMMgrSink {
 public:
  struct Received {
    std::string from, body, dbPath;
    int32_t answer = 0;  // the wrapper's
  };
  explicit ReceivedIMTap(tqn_xmpp::ITQNXmppIMMgrSink* next) : next_(next) {}

  std::vector<Received> received;
  // The server's read positions after sign-on (the first good notification) as they came, and
  // whether the tap keeps them from the wrapper (a server that never sends them).
  std::vector<std::string> ackTimes;
  bool withholdAckTimes = false;
  // The room-list versions the server pushed, and whether the tap keeps them from the wrapper (a
  // server that is late to tell of a new room: its messages come before the group is known).
  std::vector<std::string> roomListPushes;
  bool withholdRoomListPushes = false;

  int32_t OnIMReceived(const tqn_xmpp::XmppMessageData& msg) override {
    Received r{xenlink_test::narrow(msg.from), xenlink_test::narrow(msg.body), Jvt::msgdb::path_for_tests()};
    r.answer = next_->OnIMReceived(msg);
    received.push_back(std::move(r));
    return received.back().answer;
  }
  int32_t OnBPIMAbandoned(const tqn_xmpp::XmppMessageData& msg) override { return next_->OnBPIMAbandoned(msg); }
  int32_t OnIMAbandoned(const tqn_xmpp::XmppMessageData& msg) override { return next_->OnIMAbandoned(msg); }
  int32_t OnIMSlot3() override { return next_->OnIMSlot3(); }
  int32_t OnInputStateChange(const tqn_xmpp::WText& session, const tqn_xmpp::IMManagerNotice_s* state) override {
    return next_->OnInputStateChange(session, state);
  }
  int32_t OnIMSlot5() override { return next_->OnIMSlot5(); }
  int32_t OnIMSlot6() override { return next_->OnIMSlot6(); }
  int32_t OnMessageSent(const tqn_xmpp::WText& messageId, const tqn_xmpp::WText& serverTime,
                        const tqn_xmpp::WText& prevServerTime, int32_t sentCount) override {
    return next_->OnMessageSent(messageId, serverTime, prevServerTime, sentCount);
  }
  int32_t OnInitSessionAckTimes(const tqn_xmpp::NText& data) override {
    ackTimes.emplace_back(data.view());
    return withholdAckTimes ? 0 : next_->OnInitSessionAckTimes(data);
  }
  int32_t OnIMValue9(const tqn_xmpp::NText& data) override { return next_->OnIMValue9(data); }
  int32_t OnRoomListVersionPush(const tqn_xmpp::WText& version) override {
    roomListPushes.push_back(xenlink_test::narrow(version));
    return withholdRoomListPushes ? 0 : next_->OnRoomListVersionPush(version);
  }
  int32_t OnFetchGroupListVersion(const tqn_xmpp::WText& reqId, const tqn_xmpp::WText& version) override {
    return next_->OnFetchGroupListVersion(reqId, version);
  }
  int32_t OnReadPosition(const tqn_xmpp::WText& session, int64_t time) override {
    return next_->OnReadPosition(session, time);
  }
  int32_t OnSessionResetUnreadCount(const tqn_xmpp::WText& session) override {
    return next_->OnSessionResetUnreadCount(session);
  }

 private:
  tqn_xmpp::ITQNXmppIMMgrSink* next_;
};

// A user with an account on the test server; the messenger answers the wrapper's sign-on with
// the rig's login record (the server's address, the account's JID and token, available).
class MessengerRigUser : public MessengerUser {
 public:
  explicit MessengerRigUser(const tqn_xmpp::XmppLoginInfo& login)
      : MessengerUser(login.myJid, XmppClientKind::StandIn), im(wrapper()) {
    messenger->xmppLogin = login;
    if (tqn_xmpp::ITQNXmppClient* c = wrapper()->GetXmppClient()) c->SetIMMgrSink(&im);
  }
  // The wrapper has its slots back before the tap goes (the messenger's clean-up still runs).
  ~MessengerRigUser() override {
    if (tqn_xmpp::ITQNXmppClient* c = wrapper()->GetXmppClient()) c->SetIMMgrSink(wrapper());
  }

  ReceivedIMTap im;
};

class MessengerRigFixture : public MessengerFixtureOn<xenlink_test::server_suite> {
 protected:
  // The account of this test's user `name` (unique in the program run; the server folds the
  // local part to lower case, so it is written so).
  static std::string Account(const std::string& name) {
    std::string a = name + "." + TestName();
    for (char& c : a) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return a;
  }
  static std::string Jid(const std::string& name) { return Account(name) + "@" + xenlink_test::kDomain; }
  // The token the server takes for the account.
  static std::string Token(const std::string& account) { return "t-" + account; }

  // `resource`: the session's (the server's choice when empty); another messenger of the same
  // user with another resource is that user's second device.
  MessengerRigUser& AddRigUser(const std::string& name, const std::string& resource = "") {
    const std::string account = Account(name);
    server_->set_token(account, Token(account));
    return Keep(
        std::make_unique<MessengerRigUser>(xenlink_test::login_for(*server_, account, Token(account), resource)));
  }

  // `name`'s session with `resource` whose messenger keeps a database file of its own
  // (`dbName`): two resources of one user are two devices with two files.
  MessengerRigUser& AddRigResource(const std::string& name, const std::string& resource, const std::string& dbName) {
    MessengerRigUser& u = AddRigUser(name, resource);
    u.jid = Jvt::UTF8ToWide(dbName + "." + TestName() + "@db.invalid");
    return u;
  }

  // Turns of each given user's messenger heartbeat (which ticks the hub's sync services while
  // the client is signed on) until cond holds (bounded).
  bool BeatUntil(const std::vector<MessengerRigUser*>& users, const std::function<bool()>& cond) {
    return TickUntil([&] {
      for (MessengerRigUser* u : users) {
        u->Use();
        u->messenger->HeartBeat();
      }
      return cond();
    }, 60);
  }

  // The application object's order up to the sign-on, then the wrapper's own sign-on; ticks
  // every user until the user's wrapper reports the session bound. False when it did not.
  // The connection is real work of the server's (TLS, authentication), so the fake clock moves
  // no faster than real time meanwhile: on a loaded machine the wrapper's connect watchdogs
  // (12 and 15 s) would otherwise run out while the server is still answering.
  bool SignIn(MessengerRigUser& u) {
    u.Start();
    if (u.wrapper()->DoSignOn() != tqn_xmpp::kXmppOk) return false;
    return TickUntil([&] { return u.wrapper()->IsXmppConnected() == 1; }, 30, /*paced=*/true);
  }

  // Turns of every user's upkeep (each on its own file) until cond holds (bounded). On the fake
  // clock each turn moves it by 10 ms, so the clients' deadlines and heartbeats see time pass;
  // `paced`: by at most the real time since the last move.
  bool TickUntil(const std::function<bool()>& cond, int seconds = 30, bool paced = false) {
    auto last = std::chrono::steady_clock::now();
    return tqn::test::wait_until(
        [&] {
          if (clock_) {
            int64_t ms = 10;
            if (paced) {
              const auto now = std::chrono::steady_clock::now();
              ms = std::min<int64_t>(10, std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
              last += std::chrono::milliseconds(ms);
            }
            if (ms > 0) clock_->advance_ms(ms);
          }
          TickAll();
          return cond();
        },
        seconds);
  }

  // A slixmpp peer: slix_peer.py `mode` signed on as `name`'s account (made on the server here),
  // towards the server, with the mode's further arguments. Stopped and reaped at the end of the
  // test, whichever way it ends.
  tqn::test::peer_t& SlixPeer(const std::string& mode, const std::string& name, const std::vector<std::string>& rest) {
    const std::string account = Account(name);
    server_->set_token(account, Token(account));
    return peers_.start(*server_, mode, account + "@" + xenlink_test::kDomain, Token(account), rest);
  }

  // The peers' output and errors and the server's log (for failure messages).
  std::string Describe() const { return peers_.describe() + server_->log_tail(); }

  // The rig's certificates were made for the present: the fake clock starts there.
  void UseFakeClock() { MessengerFixtureOn::UseFakeClock(true); }

  // The peers go first (they talk to the users), then the users, the database and the clock.
  void TearDown() override {
    peers_.clear();
    MessengerFixtureOn::TearDown();
  }

  xenlink_test::slix_peers peers_;
};

}  // namespace ns_orva_messager::testing
