// The fixture of the messenger's service-layer suites: one messenger signed in as the test's
// own user (MessengerFixture's user, named after the test, so its database file is the test's)
// over the real data model, with the UI loop the database answers on, a log capture from the
// start of the test, a recording decorator of the database that a test binds where counts
// matter, and the web-service stand-in (its script and call log) that a test puts in the
// application object's place. The service layer's operations run for real; later service-layer suites add their
// doubles here. Header only: it leans on gtest.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/FailingMessengerDB.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "kestrinptappmodule/mmessager/testing/PumpUntil.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedE2EContext.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/messenger_db.h"
#include "outside/websvc/webservice.h"
#include "outside/websvc/xms_requests.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager::testing {

// A script rule that refuses the request (nothing goes out).
inline outside::websvc::Script::rule RefusedRule() {
  outside::websvc::Script::rule rule;
  rule.how = outside::websvc::Script::answer::refused;
  return rule;
}

class ServiceLayerFixture : public MessengerFixture {
 protected:
  void SetUp() override {
    MessengerFixture::SetUp();
    // The stand-in's deliveries run on this test's loop (the default loop would otherwise stay
    // the first test's, freed with it).
    Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(&loop_);
    me_ = &AddUser("me");
    BeforeStart(*me_);
    me_->Start();
  }
  // What a suite hands my user before the messenger starts (the application's file-content
  // manager, say).
  virtual void BeforeStart(MessengerUser& user) { (void)user; }
  void TearDown() override {
    PTApp_SetServicesTestOverride(false, nullptr, nullptr);
    Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(nullptr);
    recorder_.reset();
    MessengerFixture::TearDown();
  }

  MessengerUser& me() { return *me_; }
  TestMessenger& messenger() { return *me_->messenger; }
  COrvaMessengerData* data() { return messenger().member_as<COrvaMessengerData>(MessengerMember::MessengerData); }
  // The database of my file (opened again when another user's was opened since).
  orva_data::IOrvaMessengerDB* Db() {
    me_->Use();
    return Jvt::msgdb::instance();
  }
  // The recording decorator over my database, made on first use.
  FailingMessengerDB& Recorder() {
    if (!recorder_) recorder_.emplace(Db());
    return *recorder_;
  }
  // The stand-in answers as the application object's web-service module from here on (the
  // messenger's accessors then see an application object).
  outside::websvc::WebService& UseWebService() {
    PTApp_SetServicesTestOverride(true, &web_, nullptr);
    // Its file-storage answers come on this test's loop, not on a loop of an earlier test.
    Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(&loop_);
    return web_;
  }
  // The stand-in's file storage in the application's place as well: the messenger's uploads,
  // downloads and cancels go their own way to it (still recorded by the test messenger) and
  // its results come back to the messenger.
  outside::websvc::WebService& UseRealFileStorage() {
    outside::websvc::WebService& web = UseWebService();
    me().util.fileStorage = web.GetFileStorage();
    web.file_storage().SetSink(&messenger());
    messenger().realFileStorage = true;
    return web;
  }
  // The sharees of a web file's share rows in the database, in row order.
  std::vector<Jvt::CStringW> StoredSharees(const Jvt::CStringW& webFileId) {
    std::vector<orva_data::FileShareInfoDBRecord_s> rows;
    Db()->QueryShareInfos(webFileId, &rows);
    std::vector<Jvt::CStringW> out;
    for (const auto& r : rows) out.push_back(r.firstText);
    return out;
  }
  // A file message of the session whose file is the web file, in the database alone (the data
  // model loads it when asked); mine when the owner is my JID.
  void StoreDBFileMessage(const Jvt::CStringW& session, const Jvt::CStringW& messageId, const Jvt::CStringW& webFileId,
                          const Jvt::CStringW& owner) {
    BuddyInfo_s buddy;
    buddy.jid = session;
    data()->AddOrUpdateBuddy(buddy, 0, 0, 0);
    int32_t created = 0;
    ASSERT_NE(nullptr, data()->GetOrCreateSession(created, session));
    orva_data::MessageDBRecordEx_s row;
    row.messageTime = 1700000000000LL * 1000;
    row.peerJid = session;
    row.sessionId = session;
    row.isMine = owner == me().jid ? 1 : 0;
    row.type = MessageType_OtherFile;
    row.body = L"notes.txt";
    row.state = 2;
    row.messageId = messageId;
    row.serverTime = L"1700000000000";
    ASSERT_NE(0, Db()->AddMessage(row));
    orva_data::FileDBRecord_s file;
    file.fileName = L"notes.txt";
    file.type = 100;  // a file of no media kind
    file.messageFileId = Jvt::CStringW(L"mf-") + messageId;
    file.sessionId = session;
    file.messageId = messageId;
    file.webFileId = webFileId;
    file.owner = owner;
    file.sentByMe = row.isMine;
    ASSERT_NE(0, Db()->SaveMessageFile(file));
    ASSERT_EQ(nullptr, data()->FindMessage(session, messageId));
  }
  bool Pump(const std::function<bool()>& cond) { return PumpUntil(loop_, cond); }
  // Waits until every read started on my database before has answered: the database answers
  // its reads one after another, so a probe's answer comes after theirs.
  void DrainDatabase() {
    struct Probe final : AsynFileIndexSearcher::Listener {
      void OnSearchFileIndex(const Jvt::CStringW&, std::vector<orva_data::FileIndexHit_s>*) override { done = true; }
      bool done = false;
    } probe;
    AsynFileIndexSearcher searcher;
    searcher.InitDB(Db());
    searcher.SetListener(&probe);
    orva_data::SearchFileIndexParam_s query;
    query.keyword = L"probe";
    Jvt::CStringW id;
    ASSERT_EQ(1, searcher.SearchFileIndex(query, id));
    ASSERT_TRUE(Pump([&] { return probe.done; }));
  }
  void PumpIdle() { testing::PumpIdle(loop_); }

  Jvt::MessageLoop loop_;
  outside::websvc::WebService web_;
  tqn::test::log_capture log_;
  MessengerUser* me_ = nullptr;
  std::optional<FailingMessengerDB> recorder_;
};

// The suites of the micro-service queries: the stand-in in the application object's place and
// as my request runner, the messenger as the application's, the connection good; the message
// queries (1003) answered by AnswerQueries, each request's fields noted in `seen`.
class XMSQueryFixture : public ServiceLayerFixture {
 protected:
  void SetUp() override {
    ServiceLayerFixture::SetUp();
    web = &UseWebService();
    me().util.requestRunner = web;
    PTApp_SetMessengerTestOverride(true, &messenger(), &me().util);
    messenger().connectionGood = true;
    me().client->calls.clear();
  }
  void TearDown() override {
    PTApp_SetMessengerTestOverride(false, nullptr, nullptr);
    ServiceLayerFixture::TearDown();
  }

  // What the rule of the message queries saw of each request.
  struct Seen {
    std::vector<KV_webservice::XMSQueryParam_s> params;
    int32_t maxCount = 0, secondOption = 0;
    int64_t lowerTime = 0;
  };
  std::vector<Seen> seen;
  // The message queries complete at the next pump with the code and the map; each is noted.
  void AnswerQueries(std::map<Jvt::CStringW, std::vector<Jvt::CStringA>> result, int code = 0,
                     outside::websvc::Script::answer how = outside::websvc::Script::answer::sent) {
    outside::websvc::Script::rule rule = outside::websvc::AnswerQueryMessages(std::move(result), code);
    rule.how = how;
    auto fill = rule.fill;
    rule.fill = [this, fill](KV_webservice::BaseRequest& r) {
      auto& q = dynamic_cast<KV_webservice::XMS_QueryMessages&>(r);
      seen.push_back({q.params, q.maxCount, q.secondOption, q.lowerTime});
      if (fill) fill(r);
    };
    web->script().OnRequestType(KV_webservice::XMS_QueryMessages::kType, rule);
  }

  outside::websvc::WebService* web = nullptr;
};

// The suites of the end-to-end steps: a scripted E2E context in the messenger's context's place,
// and the buddies and groups their sessions need (a session exists only for one of them).
class E2EServiceFixture : public ServiceLayerFixture {
 protected:
  void SetUp() override {
    ServiceLayerFixture::SetUp();
    messenger().SetE2EContextOps(&ctx_);
  }
  void TearDown() override {
    messenger().SetE2EContextOps(nullptr);
    ServiceLayerFixture::TearDown();
  }
  void AddBuddy(const Jvt::CStringW& jid) {
    BuddyInfo_s info;
    info.jid = jid;
    ASSERT_NE(nullptr, data()->DoAddBuddy(info));
  }
  COrvaGroup* AddGroup(const Jvt::CStringW& id, uint32_t option, const std::vector<Jvt::CStringW>& members = {}) {
    auto* group = dynamic_cast<COrvaGroup*>(data()->AddOrUpdateGroup(me().jid, id, L"Group", L"1", option, 0));
    EXPECT_NE(nullptr, group);
    if (group == nullptr) return nullptr;
    group->SetGroupOption(option);
    group->SetMembers(members);
    return group;
  }

  ScriptedE2EContext ctx_;
};

}  // namespace ns_orva_messager::testing
