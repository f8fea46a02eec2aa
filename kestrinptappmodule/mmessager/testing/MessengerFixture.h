// The fixture of the messenger core's suites: users each with a test messenger over the
// product's members on a scripted XMPP client (or the XMPP client stand-in itself, for the
// variant over the test server: MessengerRigFixture.h), the scripted utility and the recording
// user interface, optionally on the fake clock. The messenger database is one per process: each
// user's file is opened before anything reaches that user's messenger (Use), so several
// messengers in one process each write to their own file. Every test has an app-data folder of
// its own, removed after it, so a repeat or another order of the tests never finds a file an
// earlier test left. Header only: it leans on gtest, which the doubles' library does not link.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/testing/PumpUntil.h"
#include "kestrinptappmodule/mmessager/testing/RecordingMessengerUI.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedMessagerUtil.h"
#include "kestrinptappmodule/mmessager/testing/PumpUntil.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedXmppClient.h"
#include "kestrinptappmodule/mmessager/testing/TestMessenger.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/sync/MarkUnreadSyncService.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager::testing {

// The client the user's wrapper makes: a scripted one, or the XMPP client stand-in.
enum class XmppClientKind { Scripted, StandIn };

class MessengerUser {
 public:
  // `jid` must be unique in the test: it names the user's database file.
  explicit MessengerUser(const Jvt::CStringW& jid, XmppClientKind kind = XmppClientKind::Scripted) : jid(jid) {
    util.myJid = jid;
    util.requestRunner = nullptr;
    // Whatever factory a test left in place, the wrapper gets the kind asked for.
    const XmppClientFactory before =
        kind == XmppClientKind::Scripted
            ? ScriptedXmppClient::Install(&client)
            : SetXmppClientFactory([]() -> tqn_xmpp::ITQNXmppClient* { return tqn_xmpp::CreateXmppClient(); });
    messenger = std::make_unique<TestMessenger>();
    SetXmppClientFactory(before);
  }
  virtual ~MessengerUser() { End(); }
  // The application's shutdown: the messenger cleans up and goes, leaving the database open
  // (and whatever it read still under way). Once only; later calls do nothing.
  void End() {
    if (!messenger) return;
    Use();
    messenger->SetMsgUI(nullptr);
    messenger->CleanupBeforeAppTerm();
    messenger.reset();
  }
  MessengerUser(const MessengerUser&) = delete;
  MessengerUser& operator=(const MessengerUser&) = delete;

  // Opens this user's database file unless it is the open one.
  void Use() {
    if (!path.empty() && Jvt::msgdb::path_for_tests() == path) return;
    orva_data::MsgDBOpenInfo_s open;
    open.myJid = jid;
    open.mode = 1;
    Jvt::msgdb::instance()->InitDBFile(open);
  }
  // The application object's order: the set-up after its start, the web sign-in, the sink.
  void Start(const WebLoginInfo_s* login = nullptr) {
    Use();
    messenger->SetupAfterAppInit(&util, fileContentMgr, notificationMgr, metricsBroker);
    WebLoginInfo_s info;
    info.myJid = jid;
    messenger->PrepareAfterWebLogin();
    messenger->InitWithLoginInfo(login != nullptr ? *login : info);
    path = Jvt::msgdb::path_for_tests();
    messenger->UpdateOptionBitState();
    messenger->SetMsgUI(&ui);
  }
  // One turn of the user's upkeep: its file, then its wrapper's heartbeat (which ticks the
  // client).
  void Tick() {
    Use();
    if (COrvaMMXmppWrapper* w = wrapper()) w->HeartBeat();
  }
  COrvaMMXmppWrapper* wrapper() const {
    return messenger->member_as<COrvaMMXmppWrapper>(MessengerMember::XmppWrapper);
  }

  Jvt::CStringW jid;
  // The application's companions the set-up hands the messenger (none unless a test sets them
  // before Start; not owned).
  MSGFileContentMgr* fileContentMgr = nullptr;
  COrvaNotificationMgr* notificationMgr = nullptr;
  MetricsCacheBroker* metricsBroker = nullptr;
  std::string path;  // the user's database file once signed in
  ScriptedMessagerUtil util;
  RecordingMessengerUI ui;
  ScriptedXmppClient* client = nullptr;  // the wrapper's, when scripted
  std::unique_ptr<TestMessenger> messenger;
};

// The users and the clock over any test base (the test server's suite for the variant over
// it). Users go newest first, then the messenger database closes, then the clock.
template <typename Base>
class MessengerFixtureOn : public Base {
 protected:
  MessengerFixtureOn() {
    if (appDataDir_.path().empty()) ADD_FAILURE() << "the test's app-data folder could not be made";
  }
  // A user on a scripted client, named after the test (so every test has files of its own).
  MessengerUser& AddUser(const std::string& name) {
    const std::string jid = name + "." + TestName() + "@core.invalid";
    return Keep(std::make_unique<MessengerUser>(Jvt::CStringW(plat::text::utf8_to_wide(jid))));
  }
  // Takes a user made by a variant of the fixture.
  template <typename User>
  User& Keep(std::unique_ptr<User> user) {
    User& kept = *user;
    users_.push_back(std::move(user));
    return kept;
  }
  // One turn of every user's upkeep, each on its own file.
  void TickAll() {
    for (auto& u : users_) u->Tick();
  }
  // The fake clock from its default start, or from the present (where certificates made for
  // this run are valid).
  void UseFakeClock(bool fromNow = false) {
    if (fromNow) {
      clock_.emplace(1000, plat::clock::real_time_us());
    } else {
      clock_.emplace();
    }
  }
  static std::string TestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  void TearDown() override {
    while (!users_.empty()) users_.pop_back();
    Jvt::msgdb::instance()->SignOff();
    // The main store reopens in the next test's folder; left open, it would write into a
    // removed file.
    outside::jvt::testing::close_main_store();
    // A sign-on the test drove (OnConnectReturn) set the process's service clock to the server
    // time it named; the next test's service clock is the local one again.
    outside::jvt::testing::reset_server_time();
    clock_.reset();
    Base::TearDown();
  }

  // The test's own app-data root (the users' database files, the main store, the settings),
  // made before the test's members and removed after them.
  tqn::test::fresh_dir appDataDir_{"messenger-test"};
  tqn::test::env_pin appData_{"APPDATA", appDataDir_.path().c_str()};
  std::optional<plat::clock::fake_clock> clock_;
  std::vector<std::unique_ptr<MessengerUser>> users_;
};

using MessengerFixture = MessengerFixtureOn<::testing::Test>;

// A name as Python's urllib.parse.quote escapes it.
inline std::string PythonQuoted(const std::string& name) {
  const std::string script = tqn::test::tmp_path("quote.py");
  EXPECT_TRUE(tqn::test::write_file(script, "import sys, urllib.parse\n"
                                            "sys.stdout.write(urllib.parse.quote(sys.argv[1]))\n"));
  return tqn::test::sh_out("/usr/bin/python3 " + script + " '" + name + "'");
}

// A file of the size in the test's temporary folder (sparse: nothing is written); its path.
inline std::string SizedFile(const std::string& name, int64_t size) {
  const std::string path = tqn::test::tmp_path(name);
  EXPECT_TRUE(tqn::test::write_file(path, std::string_view()));
  EXPECT_EQ(0, truncate(path.c_str(), size));
  return path;
}

// Runs the thread's loop until the user's send-info rows are read (the loader answers on it, as
// the application's loop would run it): sends before that keep no send info.
inline bool SendInfosLoaded(Jvt::MessageLoop& loop, COrvaMessengerData& data) {
  return PumpUntil(loop, [&] {
    std::vector<orva_data::MessageSendInfo_s> infos;
    std::vector<int32_t> flags;
    return data.GetAllMessageSendInfos(infos, flags);
  });
}

// Adds the JID as a known buddy of the user (first name "Bee"); null when refused.
inline COrvaBuddy* AddKnownBuddy(MessengerUser& u, const Jvt::CStringW& jid) {
  auto* data = u.messenger->member_as<COrvaMessengerData>(MessengerMember::MessengerData);
  BuddyInfo_s buddy;
  buddy.jid = jid;
  buddy.firstName = L"Bee";
  return data != nullptr ? dynamic_cast<COrvaBuddy*>(data->AddOrUpdateBuddy(buddy, 0, 0, 0)) : nullptr;
}

// Adds the peer as a known buddy of the user, then waits for the send infos as above.
inline bool AddPeerAndLoadSendInfos(MessengerUser& u, Jvt::MessageLoop& loop, const Jvt::CStringW& peer) {
  if (AddKnownBuddy(u, peer) == nullptr) return false;
  return SendInfosLoaded(loop, *u.messenger->member_as<COrvaMessengerData>(MessengerMember::MessengerData));
}

// The send-info flag of a message in the user's data, -1 without a row.
inline int SendInfoFlag(COrvaMessengerData& data, const Jvt::CStringW& messageId) {
  std::vector<orva_data::MessageSendInfo_s> infos;
  std::vector<int32_t> flags;
  data.GetAllMessageSendInfos(infos, flags);
  for (size_t i = 0; i < infos.size() && i < flags.size(); ++i)
    if (infos[i].messageId == messageId) return flags[i];
  return -1;
}

// The mark manager's sync service of the messenger's current unread-data adaptor (null
// without one).
inline ns_orva_syncer::SyncableService* MarkServiceOf(const COrvaMessenger& m) {
  auto* unread = m.member_as<UnreadDataAdaptorImpl>(MessengerMember::UnreadDataAdaptor);
  MarkMessageMgrCell* cell = unread != nullptr ? unread->GetMarkMessageMgr() : nullptr;
  return cell != nullptr && cell->mgr != nullptr ? cell->mgr->GetSyncService() : nullptr;
}

}  // namespace ns_orva_messager::testing
