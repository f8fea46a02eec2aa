// The fixture of the messenger core's suites: users each with a test messenger over the
// product's members on a scripted XMPP client, the scripted utility and the recording user
// interface, optionally on the fake clock. The messenger database is one per process: each
// user's file is opened before anything reaches that user's messenger (Use), so several
// messengers in one process each write to their own file. Header only: it leans on gtest,
// which the doubles' library does not link.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/testing/RecordingMessengerUI.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedMessagerUtil.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedXmppClient.h"
#include "kestrinptappmodule/mmessager/testing/TestMessenger.h"
#include "outside/jvt/messenger_db.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"

namespace ns_orva_messager::testing {

class MessengerUser {
 public:
  // `jid` must be unique in the program run: it names the user's database file.
  explicit MessengerUser(const Jvt::CStringW& jid) : jid(jid) {
    util.myJid = jid;
    util.requestRunner = nullptr;
    const XmppClientFactory before = ScriptedXmppClient::Install(&client);
    messenger = std::make_unique<TestMessenger>();
    SetXmppClientFactory(before);
  }
  ~MessengerUser() {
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
    messenger->SetupAfterAppInit(&util, nullptr, nullptr, nullptr);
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
    if (auto* wrapper = messenger->member_as<COrvaMMXmppWrapper>(MessengerMember::XmppWrapper)) wrapper->HeartBeat();
  }

  Jvt::CStringW jid;
  std::string path;  // the user's database file once signed in
  ScriptedMessagerUtil util;
  RecordingMessengerUI ui;
  ScriptedXmppClient* client = nullptr;  // the wrapper's
  std::unique_ptr<TestMessenger> messenger;
};

class MessengerFixture : public ::testing::Test {
 protected:
  // A user named after the test (so every test has files of its own).
  MessengerUser& AddUser(const std::string& name) {
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string jid = name + "." + t->name() + "@core.invalid";
    users_.push_back(std::make_unique<MessengerUser>(Jvt::CStringW(plat::text::utf8_to_wide(jid))));
    return *users_.back();
  }
  void UseFakeClock() { clock_.emplace(); }

  void TearDown() override {
    while (!users_.empty()) users_.pop_back();  // newest first
    Jvt::msgdb::instance()->SignOff();
    clock_.reset();
  }

  std::optional<plat::clock::fake_clock> clock_;
  std::vector<std::unique_ptr<MessengerUser>> users_;
};

}  // namespace ns_orva_messager::testing
