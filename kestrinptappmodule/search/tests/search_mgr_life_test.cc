// The search manager through the application object: the real manager bound at every web login
// and unbound at logout, with the real messenger's data model on the test user's database; the
// user interface's listener across a logout; the server results as the web-service sink routes
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTWebServiceSink.h"
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "kestrinptappmodule/sync/CallSyncService.h"
#include "kestrinptappmodule/sync/MarkUnreadSyncService.h"
#include "kestrinptappmodule/search/SearchFileMgr.h"
#include "kestrinptappmodule/search/SearchMessageMgr.h"
#include "kestrinptappmodule/search/SearchMgr.h"
#include "kestrinptappmodule/search/testing/SearchPartDoubles.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/wait.h"

namespace ptapp_test {
namespace search_mgr_life {

using ns_orva_messager::ISearchMgr;
using ns_orva_messager::SearchItem_s;

// The suites' factory with the real search manager in place of its recording double.
class RealSearchFactory final : public RecordingFactory {
 public:
  ns_orva_messager::SearchMgrImpl* CreateSearchMgr() override {
    return CKVPTAppManagerFactory::CreateSearchMgr();
  }
};

class SearchMgrLifeTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    app_ = std::make_unique<TestApp>(&factory);
    app_->m_KVWebService = ws_.get();
    account_.userId = L"u-31";
    account_.email = L"room@example.test";
    // My database, a file of this test's own (the messenger opens it at its start-up read).
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    account_.jid = Jvt::CStringW(plat::text::utf8_to_wide("u31." + name + "@xmpp.example.test"));
    account_.xmppToken = L"token";
    account_.accountType = 100;
    orva_data::MsgDBOpenInfo_s open;
    open.myJid = account_.jid;
    open.mode = 1;
    ASSERT_NE(Jvt::msgdb::instance()->InitDBFile(open), 0);
  }
  void TearDown() override {
    app_.reset();
    Jvt::msgdb::instance()->SignOff();
    PTAppTest::TearDown();
  }
  bool Pump(const std::function<bool()>& cond) {
    return tqn::test::wait_until([&] {
      loop_->RunOnce(5);
      return cond();
    });
  }
  void PumpIdle() {
    for (int i = 0; i < 10; ++i) loop_->RunOnce(5);
  }
  ISearchMgr* Mgr() { return app_->GetSearchMgr(); }
  // The first page of a server search of each kind.
  static ns_orva_messager::SearchMessageContentParam_s MessageContent() {
    ns_orva_messager::SearchMessageContentParam_s p;
    p.keyword = L"budget";
    p.pageSize = 20;
    return p;
  }
  static ns_orva_messager::SearchFileContentParam_s FileContent() {
    ns_orva_messager::SearchFileContentParam_s p;
    p.keyword = L"budget";
    p.pageSize = 20;
    p.scope = 1;
    return p;
  }
  // A local message and a local file search; whether each started.
  std::pair<int32_t, int32_t> LocalSearches() {
    ns_orva_messager::LocalSearchMessageParam_s m;
    m.keyword = L"budget";
    ns_orva_messager::LocalSearchFileParam_s f;
    f.keyword = L"budget";
    Jvt::CStringW id;
    const int32_t message = Mgr()->LocalSearchMessage(m, id);
    const int32_t file = Mgr()->LocalSearchFile(f, id);
    return {message, file};
  }

  RealSearchFactory factory;
  std::unique_ptr<TestApp> app_;
  KV_webservice::SignedInAccount account_;
  ns_orva_messager::testing::RecordingSearchUI ui_;
};

TEST_F(SearchMgrLifeTest, EverySearchAnswersZeroUntilTheFirstWebLogin) {
  ASSERT_NE(Mgr(), nullptr);
  Mgr()->SetSearchUI(&ui_);
  EXPECT_EQ(app_->m_searchMgr->GetMyNotesFilterMode(), 1);
  const ns_orva_messager::SearchMessageContentParam_s content = MessageContent();
  const ns_orva_messager::SearchFileContentParam_s files = FileContent();
  SearchItem_s item;
  item.type = 1;
  item.text = L"budget";
  Jvt::CStringW id;
  const std::vector<std::pair<const char*, std::function<int32_t()>>> searches = {
      {"SearchMessageContent", [&] { return Mgr()->SearchMessageContent(content, id); }},
      {"QueryMessagesCtx", [&] { return Mgr()->QueryMessagesCtx(id, L"ann@xmpp.example.test", 1700000000000, 20); }},
      {"SearchMyNotesMessageForTimedChat", [&] { return Mgr()->SearchMyNotesMessageForTimedChat(L"budget", id); }},
      {"CancelSearchMessageContent", [&] { return Mgr()->CancelSearchMessageContent(L"req-1"); }},
      {"SearchFileContent", [&] { return Mgr()->SearchFileContent(files, id); }},
      {"SearchMyNotesFilesForTimedChat", [&] { return Mgr()->SearchMyNotesFilesForTimedChat(L"budget", id); }},
      {"CancelSearchFileContent", [&] { return Mgr()->CancelSearchFileContent(L"req-1"); }},
      {"LocalSearchMessage", [&] { return LocalSearches().first; }},
      {"LocalSearchFile", [&] { return LocalSearches().second; }},
      {"AddSearchItem", [&] { return Mgr()->AddSearchItem(item); }},
  };
  for (const auto& [name, search] : searches) {
    SCOPED_TRACE(name);
    EXPECT_EQ(search(), 0);
  }
  std::list<SearchItem_s> items;
  EXPECT_EQ(Mgr()->GetSearchItems(items), 1);
  EXPECT_TRUE(items.empty());
  PumpIdle();
  EXPECT_TRUE(ui_.order.empty());
  EXPECT_TRUE(ws_->script().Calls().empty());
}

// After a logout and a new login the message search still reports to the listener registered
// before; the file search only once the listener is set again. A null listener drops reports.
TEST_F(SearchMgrLifeTest, TheMessageListenerOutlivesALogoutTheFileListenerDoesNot) {
  // The sign-in's messenger options (bit 0x80: my notes filtered apart).
  account_.messengerSettings.settingsPresent = true;
  account_.messengerSettings.optionWordPresent = true;
  account_.messengerSettings.optionWord = 0x80;
  Mgr()->SetSearchUI(&ui_);
  app_->NotifyWebLoginOK(&account_);
  EXPECT_EQ(app_->m_searchMgr->GetMyNotesFilterMode(), 2);
  EXPECT_EQ(LocalSearches(), std::make_pair(1, 1));
  ASSERT_TRUE(Pump([&] { return ui_.order.size() == 2; }));
  EXPECT_EQ(ui_.localMessages.size(), 1u);
  EXPECT_EQ(ui_.localFiles.size(), 1u);

  ISearchMgr* before = Mgr();
  app_->Logout(0, 0);
  EXPECT_EQ(Mgr(), before);  // the same manager, unbound
  EXPECT_EQ(LocalSearches(), std::make_pair(0, 0));
  app_->NotifyWebLoginOK(&account_);
  ui_.order.clear();
  EXPECT_EQ(LocalSearches(), std::make_pair(1, 1));
  ASSERT_TRUE(Pump([&] { return !ui_.order.empty(); }));
  PumpIdle();
  EXPECT_EQ(ui_.order, std::vector<std::string>{"local message"});

  Mgr()->SetSearchUI(&ui_);
  ui_.order.clear();
  EXPECT_EQ(LocalSearches(), std::make_pair(1, 1));
  ASSERT_TRUE(Pump([&] { return ui_.order.size() == 2; }));
  EXPECT_EQ(ui_.order, (std::vector<std::string>{"local message", "local file"}));

  Mgr()->SetSearchUI(nullptr);
  ui_.order.clear();
  EXPECT_EQ(LocalSearches(), std::make_pair(1, 1));
  PumpIdle();
  EXPECT_TRUE(ui_.order.empty());
}

// Bound at login, the server searches go out through the application's web-service module.
TEST_F(SearchMgrLifeTest, ServerSearchesGoThroughTheApplicationsModule) {
  app_->NotifyWebLoginOK(&account_);
  const ns_orva_messager::SearchMessageContentParam_s content = MessageContent();
  const ns_orva_messager::SearchFileContentParam_s files = FileContent();
  Jvt::CStringW messageId, fileId;
  EXPECT_NE(Mgr()->SearchMessageContent(content, messageId), 0);
  EXPECT_NE(Mgr()->SearchFileContent(files, fileId), 0);
  EXPECT_FALSE(messageId.IsEmpty());
  EXPECT_FALSE(fileId.IsEmpty());
  EXPECT_EQ(Mgr()->CancelSearchMessageContent(messageId), 1);
  EXPECT_EQ(Mgr()->CancelSearchFileContent(fileId), 1);
  const std::vector<std::string> calls = WebServiceCalls();
  for (const char* op : {"CreateMessageContentSearchRequest", "CreateFileContentSearchRequest"}) {
    EXPECT_EQ(std::count(calls.begin(), calls.end(), op), 1) << op;
  }
}

// The recent items are read at login and the same again after a logout and a new login.
TEST_F(SearchMgrLifeTest, RecentItemsComeBackAfterALogoutAndANewLogin) {
  app_->NotifyWebLoginOK(&account_);
  SearchItem_s item;
  item.type = 3;
  item.text = L"roadmap";
  ASSERT_TRUE(Pump([&] { return Mgr()->AddSearchItem(item) == 1; }));
  item.text = L"budget";
  ASSERT_EQ(Mgr()->AddSearchItem(item), 1);
  std::list<SearchItem_s> first;
  ASSERT_EQ(Mgr()->GetSearchItems(first), 1);
  ASSERT_EQ(first.size(), 2u);
  app_->Logout(0, 0);
  std::list<SearchItem_s> none;
  EXPECT_EQ(Mgr()->GetSearchItems(none), 1);
  EXPECT_TRUE(none.empty());
  app_->NotifyWebLoginOK(&account_);
  std::list<SearchItem_s> again;
  ASSERT_TRUE(Pump([&] { return Mgr()->GetSearchItems(again) == 1 && again.size() == 2; }));
  auto a = first.begin();
  for (const SearchItem_s& b : again) {
    EXPECT_EQ(b.text, a->text);
    EXPECT_EQ(b.time, a->time);
    ++a;
  }
}

// The web-service sink hands both content-search results to the manager's parts first, then to
// the messenger's own handlers.
TEST_F(SearchMgrLifeTest, ContentResultsReachThePartsBeforeTheMessenger) {
  app_->NotifyWebLoginOK(&account_);
  Mgr()->SetSearchUI(&ui_);
  tqn::test::log_capture cap;
  CKVPTWebServiceSink sink;
  sink.SinkSearchMessageContent(L"req-m", 0, nullptr);
  sink.SinkSearchFileContent(L"req-f", 0, nullptr);
  EXPECT_EQ(ui_.order, (std::vector<std::string>{"message content", "file content"}));
  ASSERT_EQ(ui_.fileContent.size(), 1u);
  EXPECT_EQ(ui_.fileContent[0].result, -1);  // no response object
  const std::string log = tqn::test::memory_log();
  struct Pair {
    const char* part;
    const char* messenger;
  } pairs[] = {
      {"[SearchMessageMgrImpl::OnSearchMessageWSResponse], reqID:req-m",
       "[COrvaMessenger::WSResponse_SearchMessageContent], reqID:req-m"},
      {"[SearchFileMgrImpl::OnSearchFileWSResponse], reqID:req-f",
       "[COrvaMessenger::WSResponse_SearchFileContent], reqID:req-f"},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.part);
    const size_t part = log.rfind(p.part), messenger = log.rfind(p.messenger);
    ASSERT_NE(part, std::string::npos);
    ASSERT_NE(messenger, std::string::npos);
    EXPECT_LT(part, messenger);
  }
}

// The sync hub at each web sign-in, on the same application object: the call history's
// service and the mark manager's join it (the hub was emptied for the sign-in), the mark
// manager is bound to the module's mark interface (a mark goes out through it), and a second
// sign-in leaves the hub with the new managers' services only.
class SignInSyncHubTest : public SearchMgrLifeTest {
 protected:
  // The product's messenger with all its members (the hub among them).
  class ProductMessengerFactory final : public RecordingFactory {
   public:
    ns_orva_messager::COrvaMessenger* CreateMessenger() override { return CKVPTAppManagerFactory::CreateMessenger(); }
    ns_orva_messager::SearchMgrImpl* CreateSearchMgr() override { return CKVPTAppManagerFactory::CreateSearchMgr(); }
  };
  void SetUp() override {
    SearchMgrLifeTest::SetUp();
    app_.reset();
    app_ = std::make_unique<TestApp>(&products_);
    app_->m_KVWebService = ws_.get();
  }
  ProductMessengerFactory products_;
};
TEST_F(SignInSyncHubTest, TheCallHistoryAndMarkServicesJoinTheHubAtEverySignIn) {
  using Hub = ns_orva_messager::SyncableServiceHub;
  const auto services = [&] {
    auto* unread = app_->m_messenger->member_as<ns_orva_messager::UnreadDataAdaptorImpl>(
        ns_orva_messager::MessengerMember::UnreadDataAdaptor);
    ns_orva_messager::MarkMessageMgrCell* cell = unread != nullptr ? unread->GetMarkMessageMgr() : nullptr;
    return std::make_pair(static_cast<ns_orva_syncer::SyncableService*>(app_->m_callHistoryMgr->GetSyncService()),
                          static_cast<ns_orva_syncer::SyncableService*>(
                              cell != nullptr && cell->mgr != nullptr ? cell->mgr->GetSyncService() : nullptr));
  };
  for (int signIn = 1; signIn <= 2; ++signIn) {
    SCOPED_TRACE(signIn);
    app_->NotifyWebLoginOK(&account_);
    auto* hub = app_->m_messenger->member_as<Hub>(ns_orva_messager::MessengerMember::SyncableServiceHub);
    ASSERT_NE(hub, nullptr);
    const auto [calls, marks] = services();
    ASSERT_NE(calls, nullptr);
    ASSERT_NE(marks, nullptr);
    EXPECT_TRUE(hub->HasService(Hub::kSingleServices, calls));
    EXPECT_TRUE(hub->HasService(Hub::kSingleServices, marks));
    // The recent chats' service and these two: nothing of the sign-in before.
    EXPECT_EQ(hub->ServiceCount(Hub::kSingleServices), 3u);
  }
  auto* unread = app_->m_messenger->member_as<ns_orva_messager::UnreadDataAdaptorImpl>(
      ns_orva_messager::MessengerMember::UnreadDataAdaptor);
  ns_orva_messager::MarkMessageMgr::Delegate* mgr = unread->GetMarkMessageMgr()->mgr;
  EXPECT_EQ(ws_->MarkSink(), dynamic_cast<KV_webservice::IOrvaMarkMessageSink*>(mgr));
  orva_data::MessageSendInfo_s message;
  message.sessionId = L"bob@xmpp.example.test";
  message.messageId = L"m1";
  message.sendTime = 1700000000123;
  EXPECT_TRUE(mgr->MarkAsUnread(message));
  std::vector<std::string> marked;
  for (const auto& c : ws_->script().Calls())
    if (c.op == "MarkMessage") marked.push_back(c.args);
  EXPECT_EQ(marked, std::vector<std::string>{"1|bob@xmpp.example.test:1700000000123:1"});
}

}  // namespace search_mgr_life
}  // namespace ptapp_test
