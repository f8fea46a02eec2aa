// The messenger object as the product makes it: every member of the module in its place of the
// member table, and whole lives of the messenger without a leak or a stale pointer (the
// program runs under AddressSanitizer and LeakSanitizer).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "kestrinptappmodule/3rdIntegration/PresenceFor3rdMgr.h"
#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/FileIntegrationMgr.h"
#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/MMContactRanking.h"
#include "kestrinptappmodule/mmessager/MMEventDistributors.h"
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/MMMessengerListeners.h"
#include "kestrinptappmodule/mmessager/MMMessengerRequests.h"
#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MMNewFriendData.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMPersonalGroupMgr.h"
#include "kestrinptappmodule/mmessager/MMReadStateMgr.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMSNSContext.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"
#include "kestrinptappmodule/mmessager/MMUcsWrapper.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/asyn_data/testing/AsynLoaderDoubles.h"
#include "kestrinptappmodule/mmessager/testing/MarkDoubles.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "kestrinptappmodule/mmessager/testing/RecordingEventListenerMgr.h"
#include "kestrinptappmodule/mmessager/testing/RecordingMessengerUI.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedMessagerUtil.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/data_objects.h"
#include "outside/websvc/messenger_requests.h"
#include "outside/websvc/webservice.h"
#include "outside/websvc/xms_requests.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// Whether a member place holds an object of class T: the dynamic type for classes with a
// table of their own (where a wrong class in the place shows), the object's presence otherwise.
template <typename T>
bool Holds(void* p) {
  if (p == nullptr) return false;
  if constexpr (std::is_polymorphic_v<T>) return typeid(*static_cast<T*>(p)) == typeid(T);
  return true;
}

TEST(MessengerProductionMembersTest, EachClassInItsPlaceAndTheMembersToComeEmpty) {
  using Recent = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::RecentChat>;
  using Starred = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::StarSession>;
  struct Place {
    M which;
    std::function<bool(void*)> holds;  // null: the place stays empty
  };
  const std::vector<Place> table = {
      {M::MsgEventDistributor, Holds<CMSGEventDistributor>},
      {M::FileEventDistributor, Holds<CFileEventDistributor>},
      {M::XmppWrapper, Holds<COrvaMMXmppWrapper>},
      {M::UcsWrapper, Holds<COrvaUcsWrapper>},
      {M::E2EContext, Holds<CMSGE2EContext>},
      {M::ContactCache, Holds<CMSGContactCache>},
      {M::DataSyncUtil, Holds<COrvaMSGDataSyncUtil>},
      {M::MUCMgr, Holds<CMUCMgr>},
      {M::MessengerData, Holds<COrvaMessengerData>},
      {M::SearchData, Holds<COrvaMessengerSearchData>},
      {M::PublicRoomSearchData, Holds<COrvaPublicRoomSearchData>},
      {M::NewFriendData, Holds<COrvaNewFriendData>},
      {M::GiphyInfoData, Holds<GiphyInfoData>},
      {M::AutoRequestHelper, Holds<COrvaAutoRequestHelper>},
      {M::FileTransferManager, Holds<COrvaFileTransferManager>},
      {M::ReadStateMgr, Holds<CReadStateMgr>},
      {M::FileShareMessageTracker, Holds<FileShareMessageTracker>},
      {M::RevokeMsgReqTracker, Holds<RevokeMsgReqTracker>},
      {M::EditMsgReqTracker, Holds<EditMsgReqTracker>},
      {M::SNSContext, Holds<SNSContext>},
      {M::OptionBitState, Holds<OptionBitState>},
      {M::SyncableServiceHub, Holds<SyncableServiceHub>},
      {M::StickerReqTracker, Holds<StickerReqTracker>},
      {M::AddonCommandMsgTracker, Holds<AddonCommandMsgTracker>},
      {M::GiphyDownloadReqTracker, Holds<GiphyDownloadReqTracker>},
      {M::CallActionTracker, Holds<CallActionTracker>},
      {M::AvailableAlertNotifier, Holds<AvailableAlertNotifier>},
      {M::XMSHistoryMessageAdaptor, Holds<XMSHistoryMessageAdaptor>},
      {M::UnreadDataAdaptor, Holds<UnreadDataAdaptorImpl>},
      {M::FriendshipActionBuffer, Holds<FriendshipActionBuffer>},
      {M::RecentChatStore, Holds<Recent>},
      {M::StarSessionStore, Holds<Starred>},
      {M::OutdatedHistoryData, Holds<OutdatedHistoryData>},
      {M::PresenceFor3rdMgr, Holds<PresenceFor3rdMgr>},
      {M::MyDeviceListMgr, Holds<CMyDeviceListMgr>},
      {M::PersonalGroupMgr, Holds<CPersonalGroupMgr>},
      {M::FileIntegrationMgr, Holds<CFileIntegrationMgr>},
      {M::SyncFileAttachRequestTracker, Holds<SyncFileAttachRequestTracker>},
      {M::StarSessionListener, Holds<StarSessionEventListener>},
      // Made later: by the set-up after the application's start and by the service layer.
      {M::XMSEventListener, nullptr},
      {M::AtEventListener, nullptr},
      {M::MessageFilter, nullptr},
  };
  ASSERT_EQ(static_cast<size_t>(kMessengerMemberCount), table.size());
  COrvaMessenger messenger(ProductionMessengerMemberFactory());
  for (size_t i = 0; i < table.size(); ++i) {
    const Place& place = table[i];
    SCOPED_TRACE(MessengerMemberName(place.which));
    ASSERT_EQ(static_cast<int>(i), static_cast<int>(place.which)) << "the table follows the member order";
    void* p = messenger.member(place.which);
    if (place.holds) {
      EXPECT_TRUE(place.holds(p));
    } else {
      EXPECT_EQ(nullptr, p);
    }
  }
}

// Whole lives of the product's messenger: what each made is gone with it, and nothing of one
// life reaches into the next.
TEST(MessengerProductionMembersTest, ConstructAndDestroyRepeatedly) {
  for (int i = 0; i < 200; ++i) {
    COrvaMessenger messenger(ProductionMessengerMemberFactory());
    ASSERT_NE(nullptr, messenger.member(M::XmppWrapper));
  }
}

// Results and hand-overs that no messenger request waits for are only noted: one line each with
// the request id and result (a value's count, a text's length), never the values or the text.
TEST(MessengerPassedOnResultsTest, EachIsNotedOnceWithoutItsContents) {
  std::vector<std::string> lines;
  outside::jvt::testing::set_log_capture([&lines](int, const char* line) { lines.emplace_back(line); });
  struct CaptureOff {
    ~CaptureOff() { outside::jvt::testing::set_log_capture(nullptr); }
  } captureOff;
  COrvaMessenger messenger;
  int answer = 0;
  struct Row {
    std::function<void()> call;
    std::string noted;
    std::string kept;  // must not reach the log
  } rows[] = {
      {[&] { messenger.WSResponse_SharedResult(L"req-2", 0, &answer); },
       "[COrvaMessenger::WSResponse_SharedResult] req_id:req-2 result:0 answer:1", "answer:0"},
      {[&] { messenger.WSResponse_SharedResult(L"req-3", 5, nullptr); },
       "[COrvaMessenger::WSResponse_SharedResult] req_id:req-3 result:5 answer:0", "answer:1"},
      {[&] { messenger.ForwardFromNotificationHelper(L"private text", 3); },
       "[COrvaMessenger::ForwardFromNotificationHelper] value:3 text length:12", "private text"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.noted);
    lines.clear();
    r.call();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(r.noted));
    EXPECT_EQ(std::string::npos, lines[0].find(r.kept));
  }
}

// ---- set-ups, sign-in, clean-up and the user-interface sink

class MessengerCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    myJid_ = Jvt::CStringW(plat::text::utf8_to_wide(std::string(t->name()) + "@core.invalid"));
    util_.myJid = myJid_;
    util_.firstName = L"Ada";
    util_.email = L"ada@core.invalid";
    util_.requestRunner = &runner_;
    messenger_ = std::make_unique<COrvaMessenger>(ProductionMessengerMemberFactory());
  }
  void TearDown() override {
    messenger_.reset();
    Jvt::msgdb::instance()->SignOff();
    outside::jvt::testing::close_main_store();
  }

  // The test's own app-data root, so a repeat never meets the files of an earlier run.
  tqn::test::fresh_dir appDataDir_{"messenger-core-test"};
  tqn::test::env_pin appData_{"APPDATA", appDataDir_.path().c_str()};

  WebLoginInfo_s Login(const wchar_t* fourth = L"") const {
    WebLoginInfo_s info;
    info.myJid = myJid_;
    info.text4 = fourth;
    info.myGroups = {L"g1"};
    return info;
  }
  // The application object's order: the set-up after its start, then each web sign-in.
  void SignIn(const WebLoginInfo_s& info) {
    messenger_->PrepareAfterWebLogin();
    messenger_->InitWithLoginInfo(info);
    messenger_->UpdateOptionBitState();
  }
  template <typename T>
  T* Member(M which) const {
    return messenger_->member_as<T>(which);
  }
  COrvaMessengerData* Data() const { return Member<COrvaMessengerData>(M::MessengerData); }

  Jvt::CStringW myJid_;
  testing::ScriptedMessagerUtil util_;
  testing::HoldingRunner runner_;
  testing::RecordingMessengerUI ui_;
  std::unique_ptr<COrvaMessenger> messenger_;
};

// Which face or member each link holds after the set-up.
TEST_F(MessengerCoreTest, SetupWiresEachMemberToItsFaceOrMember) {
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  COrvaMessenger* m = messenger_.get();
  auto* wrapper = Member<COrvaMMXmppWrapper>(M::XmppWrapper);
  auto* muc = Member<CMUCMgr>(M::MUCMgr);
  auto* data = Data();
  struct Link {
    const char* what;
    const void* holds;
    const void* expected;
  };
  const std::vector<Link> links = {
      {"wrapper's messenger sink", wrapper->messengerSink(), static_cast<IOrvaMMXmppSink*>(m)},
      {"wrapper's group-chat sink", wrapper->mucSink(), static_cast<IMSGXmppMUCSink*>(muc)},
      {"wrapper's personal-group sink", wrapper->personalGroupSink(),
       static_cast<IPersonalGroupXmppSink*>(Member<CPersonalGroupMgr>(M::PersonalGroupMgr))},
      {"group chat's sink", muc->m_pSink, static_cast<IMUCSink*>(m)},
      {"group chat's wrapper", muc->m_pWrapper, wrapper},
      {"group chat's data", muc->m_pData, data},
      {"contact cache's helper", Member<CMSGContactCache>(M::ContactCache)->helper(),
       static_cast<IMSGContactCacheHelper*>(m)},
      {"auto-request sink", Member<COrvaAutoRequestHelper>(M::AutoRequestHelper)->sink,
       static_cast<IMMAutoRequestSink*>(m)},
      {"auto-request data", Member<COrvaAutoRequestHelper>(M::AutoRequestHelper)->messengerData, data},
      {"auto-request end-to-end context", Member<COrvaAutoRequestHelper>(M::AutoRequestHelper)->e2eContext,
       Member<CMSGE2EContext>(M::E2EContext)},
      {"unread adaptor's sessions", Member<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor)->chatSessionContainer(),
       static_cast<IOrvaChatSessionContainer*>(data)},
      {"history helper's place", Member<COrvaMSGDataSyncUtil>(M::DataSyncUtil)->GetHistorySyncHelper() != nullptr ? m : nullptr, m},
      {"data-sync util's sink", Member<COrvaMSGDataSyncUtil>(M::DataSyncUtil)->GetSink(),
       static_cast<IOrvaMSGDataSyncSink*>(m)},
      {"recent-chat runner",
       Member<ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::RecentChat>>(M::RecentChatStore)->communicator()->runner,
       static_cast<tqn_xmpp::PrivateStoreReqRunner*>(wrapper)},
      {"starred-session runner",
       Member<ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::StarSession>>(M::StarSessionStore)->communicator()->runner,
       static_cast<tqn_xmpp::PrivateStoreReqRunner*>(wrapper)},
      {"my record's source", data->GetVCardMgr()->GetProfileSource() != nullptr ? m : nullptr, m},
  };
  for (const Link& l : links) EXPECT_EQ(l.expected, l.holds) << l.what;
  // All four of its links set: the automatic request queue runs.
  EXPECT_TRUE(Member<COrvaAutoRequestHelper>(M::AutoRequestHelper)->IsReady());
  EXPECT_EQ(1, data->GetVCardMgr()->GetAccountIndex());
  EXPECT_EQ(myJid_, data->GetMyJID());
  EXPECT_EQ(Jvt::CStringW(L"Ada"), data->GetVCardMgr()->GetFirstName());
  EXPECT_NE(nullptr, messenger_->member(M::XMSEventListener));
  EXPECT_NE(nullptr, messenger_->member(M::AtEventListener));
}

// The end-to-end context trusts the certificates of the PEM files the setting names (each
// block once, however often the set-up runs) and none after the clean-up.
TEST_F(MessengerCoreTest, TrustedCertificatesComeFromTheNamedFiles) {
  const std::string block = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----";
  const std::string one = ::tqn::test::tmp_path("core_roots_one.pem");
  const std::string two = ::tqn::test::tmp_path("core_roots_two.pem");
  ASSERT_TRUE(::tqn::test::write_file(one, "junk\n" + block + "\n" + block + "\ntrailing"));
  ASSERT_TRUE(::tqn::test::write_file(two, block + "\n-----BEGIN CERTIFICATE-----\nunfinished"));
  Jvt::IAppContext* ctx = Jvt::GetAppContext();
  ASSERT_NE(nullptr, ctx);
  const std::wstring files = plat::text::utf8_to_wide(one + ";" + two + ";");
  ASSERT_TRUE(ctx->WriteString(L"conf.e2e.trustedcerts", files.c_str(), L"DovenaChat"));
  for (int i = 0; i < 2; ++i) messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  ctx->WriteString(L"conf.e2e.trustedcerts", L"", L"DovenaChat");
  const std::list<Jvt::CStringA>& roots = Member<CMSGE2EContext>(M::E2EContext)->certStore.rootCerts;
  ASSERT_EQ(3u, roots.size());
  for (const Jvt::CStringA& r : roots) EXPECT_EQ(block, std::string(r.view()));
  messenger_->CleanupBeforeAppTerm();
  EXPECT_TRUE(roots.empty());
}

// The set-up gives the end-to-end context's device-list manager what it asks peers' devices
// with (the messenger's data and the request runner): its queries are valid from then on.
TEST_F(MessengerCoreTest, TheSetUpBindsTheEndToEndDeviceLists) {
  CMSGE2EContext* e2e = Member<CMSGE2EContext>(M::E2EContext);
  ASSERT_NE(nullptr, e2e);
  EXPECT_FALSE(e2e->deviceListMgr.IsContextValid());
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  EXPECT_TRUE(e2e->deviceListMgr.IsContextValid());
}

// A second set-up holds each registration once: the contact cache on the message events, the
// file content manager's listener on the file events.
TEST_F(MessengerCoreTest, RegistrationsAreHeldOnce) {
  MSGFileContentMgr files;
  IFileEventListener* listener = files.provider->local;
  ASSERT_NE(nullptr, listener);
  for (int i = 0; i < 2; ++i) messenger_->SetupAfterAppInit(&util_, &files, nullptr, nullptr);
  auto* msgEvents = Member<CMSGEventDistributor>(M::MsgEventDistributor);
  auto* fileEvents = Member<CFileEventDistributor>(M::FileEventDistributor);
  EXPECT_EQ(1u, msgEvents->size());
  EXPECT_TRUE(msgEvents->HasListener(Member<CMSGContactCache>(M::ContactCache)));
  EXPECT_EQ(1u, fileEvents->size());
  EXPECT_TRUE(fileEvents->HasListener(listener));
  EXPECT_EQ(static_cast<FileContentOperator*>(messenger_.get()), files.fileOperator);
  // The history adaptor's events reach the listener of the last set-up only (the first one is
  // gone: a call into it would stop the program under AddressSanitizer).
  messenger_->SetMsgUI(&ui_);
  XMSAdaptorEvent_s event;
  event.key.kind = 3;
  Member<XMSHistoryMessageAdaptor>(M::XMSHistoryMessageAdaptor)->GetListenerMgr()->NotifyEvent(event);
  EXPECT_EQ(1, ui_.count("UI_Slot056"));
  messenger_->SetMsgUI(nullptr);
  messenger_->CleanupBeforeAppTerm();
  EXPECT_EQ(0u, msgEvents->size());
  messenger_.reset();  // before the file content manager, whose listener the distributor holds
}

// Without the application's utility only the wiring runs, and my own record keeps nothing of
// what the utility gave before.
TEST_F(MessengerCoreTest, WithoutUtilOnlyTheWiringRunsAndMyTextsAreEmptied) {
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  COrvaVCardMgr* me = Data()->GetVCardMgr();
  ASSERT_EQ(Jvt::CStringW(L"Ada"), me->GetFirstName());  // read through the source, kept
  auto fresh = std::make_unique<COrvaMessenger>(ProductionMessengerMemberFactory());
  fresh->SetupAfterAppInit(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(0, fresh->GetMetricsInterval());
  EXPECT_EQ(nullptr, fresh->member(M::XMSEventListener));
  EXPECT_EQ(nullptr, fresh->member(M::AtEventListener));
  EXPECT_EQ(0u, fresh->member_as<CMSGEventDistributor>(M::MsgEventDistributor)->size());
  // The wiring of step 2 is there all the same.
  EXPECT_EQ(static_cast<IOrvaMMXmppSink*>(fresh.get()),
            fresh->member_as<COrvaMMXmppWrapper>(M::XmppWrapper)->messengerSink());
  // The same messenger set up again without a utility empties the six texts.
  messenger_->SetupAfterAppInit(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(nullptr, me->GetProfileSource());
  for (const Jvt::CStringW& text : {me->GetJid(), me->GetPhoneNumber(), me->GetFirstName(), me->GetLastName(),
                                    me->GetEmail(), me->GetLocalAvatarPath()}) {
    EXPECT_TRUE(text.IsEmpty()) << plat::text::wide_to_utf8(text.view());
  }
}

TEST(MessengerMetricsIntervalTest, MultiplesOfFiveFrom300To600WithBothEnds) {
  std::set<int32_t> seen;
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = COrvaMessenger::DrawMetricsInterval();
    ASSERT_EQ(0, v % 5) << v;
    ASSERT_GE(v, 300);
    ASSERT_LE(v, 600);
    seen.insert(v);
  }
  EXPECT_EQ(1u, seen.count(300));
  EXPECT_EQ(1u, seen.count(600));
}

// IM data ready before any sink: one Indicate_DataReady at the first non-null sink; the same
// JID again initialises nothing and sends nothing.
TEST_F(MessengerCoreTest, DataReadyReachesTheFirstSinkOnceAndTheSameJidIsNotReinitialised) {
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  messenger_->InitWithLoginInfo(Login());
  EXPECT_EQ(myJid_, Data()->GetMyJID());
  messenger_->SetMsgUI(nullptr);
  messenger_->SetMsgUI(&ui_);
  messenger_->SetMsgUI(&ui_);
  EXPECT_EQ(1, ui_.count("Indicate_DataReady"));
  messenger_->InitWithLoginInfo(Login());
  EXPECT_EQ(1, ui_.count("Indicate_DataReady"));
  messenger_->SetMsgUI(nullptr);
}

// The end-to-end context is reset and started only when the sign-in carries its text.
TEST_F(MessengerCoreTest, EndToEndStartsOnlyWithTheFourthText) {
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  messenger_->InitWithLoginInfo(Login());
  EXPECT_EQ(0, util_.count("MM_FillContactsPresence"));
  messenger_->InitWithLoginInfo(Login(L"e2e"));
  EXPECT_EQ(1, util_.count("MM_FillContactsPresence"));
}

TEST_F(MessengerCoreTest, PrepareAfterWebLoginReplacesTheUnreadAdaptorAndTakesTheTime) {
  plat::clock::fake_clock clock;
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  messenger_->SetMsgUI(&ui_);
  auto* before = Member<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor);
  before->SetUISink(nullptr);  // marks the old one: the new one gets the sink again
  clock.advance_ms(5000);
  messenger_->PrepareAfterWebLogin();
  auto* after = Member<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor);
  ASSERT_NE(nullptr, after);
  EXPECT_EQ(static_cast<IOrvaMessengerUI*>(&ui_), after->uiSink());
  EXPECT_EQ(static_cast<IOrvaChatSessionContainer*>(Data()), after->chatSessionContainer());
  EXPECT_EQ(Jvt::Time::Now(), messenger_->GetRecentChatLastApply());
  messenger_->SetMsgUI(nullptr);
}

// The option state over the four combinations of bit 0x4000 in the stored and the current
// word; the current word is stored; nothing stored reads as (0, 0).
TEST_F(MessengerCoreTest, OptionBitStateComparesTheStoredAndTheCurrentWord) {
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  messenger_->InitWithLoginInfo(Login());
  auto* state = Member<OptionBitState>(M::OptionBitState);
  messenger_->UpdateOptionBitState();
  EXPECT_EQ(0, state->stored);
  EXPECT_EQ(0, state->current);
  struct Case {
    int64_t stored;
    int current;
    int32_t wantStored, wantCurrent;
  };
  const Case cases[] = {{0x4000, 0, 2, 1}, {0, 0x4000, 1, 2}, {0x4001, 0x4002, 2, 2}, {0x1, 0x8000, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored * 100000 + c.current);
    ASSERT_NE(0, Data()->SaveMyOptionFlags(c.stored));
    util_.option2 = c.current;
    messenger_->UpdateOptionBitState();
    EXPECT_EQ(c.wantStored, state->stored);
    EXPECT_EQ(c.wantCurrent, state->current);
    int64_t now = -1;
    ASSERT_NE(0, Data()->QueryMyOptionFlags(now));
    EXPECT_EQ(c.current, now);
  }
}

// After the sink is withdrawn and gone, no listener reaches it (AddressSanitizer would stop the
// program at a call into the freed sink).
TEST_F(MessengerCoreTest, AWithdrawnSinkIsNeverCalled) {
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  messenger_->InitWithLoginInfo(Login());
  auto ui = std::make_unique<testing::RecordingMessengerUI>();
  messenger_->SetMsgUI(ui.get());
  messenger_->SetMsgUI(nullptr);
  ui.reset();
  Member<StarSessionEventListener>(M::StarSessionListener)->OnPrivateStoreDataUpdated(14);
  Member<AsynAtEventListener>(M::AtEventListener)->OnAtEventSessionUpdated(L"s@core.invalid");
  auto* xms = Member<XMSMessageAdaptorEventListener>(M::XMSEventListener);
  for (int32_t type : {1, 2, 3, 4, 5, 6, 7, 99}) {
    XMSAdaptorEvent_s event;
    event.key.kind = type;
    event.flags = 5;
    xms->OnEvent(event);
  }
  for (auto* sinkHolder : {Member<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor)->uiSink(),
                           Member<OutdatedHistoryData>(M::OutdatedHistoryData)->uiSink(),
                           Member<StarSessionEventListener>(M::StarSessionListener)->ui(),
                           Member<AsynAtEventListener>(M::AtEventListener)->ui(), xms->ui()}) {
    EXPECT_EQ(nullptr, sinkHolder);
  }
}

// The starred-session listener: event 14 only, and the user interface told when it has one.
TEST_F(MessengerCoreTest, StarredSessionEventsReachTheSinkForKind14Only) {
  auto* star = Member<StarSessionEventListener>(M::StarSessionListener);
  messenger_->SetMsgUI(&ui_);
  for (int32_t kind : {13, 5, 14}) EXPECT_EQ(1, star->OnPrivateStoreDataUpdated(kind));
  EXPECT_EQ(std::vector<std::string>{"Indicate_StarSessionsChanged"}, ui_.calls);
  messenger_->SetMsgUI(nullptr);
}

// The clean-up cancels each outstanding web request once through the utility's runner and
// leaves the listeners and adaptor it owns gone; pending recent chats are applied only when a
// list holds one.
TEST_F(MessengerCoreTest, CleanupCancelsOutstandingRequestsAndDropsWhatItOwns) {
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  SignIn(Login());
  messenger_->SetMsgUI(&ui_);
  for (const wchar_t* id : {L"1", L"2"}) {
    runner_.pending[id] = new KV_webservice::BaseRequest();
    messenger_->OutstandingWebRequests().push_back(id);
  }
  messenger_->CleanupBeforeAppTerm();
  EXPECT_EQ((std::vector<std::pair<Jvt::CStringW, int>>{{L"1", 0}, {L"2", 0}}), runner_.taken);
  EXPECT_TRUE(runner_.pending.empty());  // taken and deleted by the messenger
  EXPECT_TRUE(messenger_->OutstandingWebRequests().empty());
  EXPECT_EQ(nullptr, messenger_->member(M::UnreadDataAdaptor));
  EXPECT_EQ(nullptr, messenger_->member(M::XMSEventListener));
  EXPECT_EQ(0u, Member<CMSGEventDistributor>(M::MsgEventDistributor)->size());
  EXPECT_EQ(Jvt::Time(), messenger_->GetRecentChatLastApply());
  // The sink is gone too: nothing more reaches it.
  ui_.calls.clear();
  Member<StarSessionEventListener>(M::StarSessionListener)->OnPrivateStoreDataUpdated(14);
  EXPECT_TRUE(ui_.calls.empty());
  // A second clean-up finds nothing to cancel.
  messenger_->CleanupBeforeAppTerm();
  EXPECT_EQ(2u, runner_.taken.size());
}

TEST_F(MessengerCoreTest, TheAddressBookGroupIsRemovedAndReported) {
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  SignIn(Login());
  messenger_->SetMsgUI(&ui_);
  messenger_->RemoveBuddyGroupsAndNotify({});
  EXPECT_EQ(0, ui_.count("Indicate_BuddyGroupsRemoved"));
  messenger_->RemoveAddressBookBuddyGroup();
  EXPECT_EQ(1, ui_.count("Indicate_BuddyGroupsRemoved"));
  EXPECT_EQ(1u, ui_.lastTexts.size());
  EXPECT_EQ(nullptr, Data()->GetAddressBookBuddyGroup(0));
  // A phone-number match removes it the same way, also when it had to be made again.
  messenger_->MatchPhoneNumbersResultToBuddies();
  EXPECT_EQ(2, ui_.count("Indicate_BuddyGroupsRemoved"));
  EXPECT_EQ(nullptr, Data()->GetAddressBookBuddyGroup(0));
  messenger_->SetMsgUI(nullptr);
}

TEST_F(MessengerCoreTest, SignOnAndTheMessageNotice) {
  EXPECT_EQ(1, messenger_->ReceivedMessageNotification());
  EXPECT_EQ(0, messenger_->SignOn());  // no identity yet
}

// ---- helpers of the send path

// A failed send frees the attachment and the message once each, whatever of them it holds
// (LeakSanitizer and AddressSanitizer see a leak or a second deletion).
TEST(PreparedSendMessageTest, ReleaseFreesWhatTheRecordHolds) {
  struct Shape {
    bool attachment, message, bound;
  };
  for (const Shape& shape : {Shape{true, true, true}, Shape{true, true, false}, Shape{false, true, false},
                             Shape{true, false, false}, Shape{false, false, false}}) {
    PreparedSendMessage_s prepared;
    if (shape.attachment) prepared.attachment = new COrvaRawFile(L"s@core.invalid");
    if (shape.message) prepared.message = new COrvaMessage(L"s@core.invalid", nullptr, nullptr);
    if (shape.bound) prepared.message->SetFile(prepared.attachment);
    prepared.Release();
    EXPECT_EQ(nullptr, prepared.attachment);
    EXPECT_EQ(nullptr, prepared.message);
    prepared.Release();  // a second release finds nothing
  }
}

TEST(MessageSNSInfoTest, StoredIntoTheMessengersMessagesOnly) {
  COrvaMessage message(L"s@core.invalid", nullptr, nullptr);
  SetMessageSNSInfo(&message, L"%1$@ sent you a file", {L"Ada", L"Group"}, 2);
  EXPECT_EQ(Jvt::CStringW(L"%1$@ sent you a file"), message.m_snsText);
  EXPECT_EQ((std::vector<Jvt::CStringW>{L"Ada", L"Group"}), message.m_snsValues);
  EXPECT_EQ(2, message.m_snsCount);
  SetMessageSNSInfo(nullptr, L"x", {}, 1);  // nothing to store into
}

// ---- the message service's events at the user interface

TEST_F(MessengerCoreTest, XmsEventsGiveExactlyTheirSlots) {
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  auto* xms = Member<XMSMessageAdaptorEventListener>(M::XMSEventListener);
  struct Case {
    int32_t type;
    int32_t flags;
    std::vector<std::string> withSink;
  };
  const std::vector<Case> cases = {
      {1, 0, {"UI_Slot117"}},
      {2, 4, {"Indicate_SessionListUpdated"}},
      {2, 5, {"Indicate_SessionListUpdated"}},
      {2, 1, {"Indicate_HistoryMessagesReady", "Indicate_SessionListUpdated"}},
      {2, 0, {"Indicate_HistoryMessagesReady"}},
      {3, 0, {"UI_Slot056"}},
      {5, 0, {}},
      {6, 0, {}},
      {7, 0, {"UI_Slot057"}},
      {42, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type * 10 + c.flags);
    XMSAdaptorEvent_s event;
    event.key.kind = c.type;
    event.key.requestId = "req";
    event.code = 3;
    event.flags = c.flags;
    event.sessionId = L"s@core.invalid";
    event.returnedIds = {L"b", L"a", L"b"};
    event.storedIds = {L"m1"};
    event.replyData = "reply";
    messenger_->SetMsgUI(nullptr);
    ui_.calls.clear();
    xms->OnEvent(event);
    EXPECT_TRUE(ui_.calls.empty());
    messenger_->SetMsgUI(&ui_);
    ui_.calls.clear();
    xms->OnEvent(event);
    EXPECT_EQ(c.withSink, ui_.calls);
  }
  // The arguments as they came.
  ASSERT_FALSE(ui_.history.empty());
  const HistoryMessagesResult_s& r = ui_.history.back();
  EXPECT_EQ(3, r.result);
  EXPECT_EQ(std::string("req"), std::string(r.requestId.view()));
  EXPECT_EQ(std::vector<Jvt::CStringW>{L"m1"}, r.messageIds);
  EXPECT_EQ(3, r.messageCount);
  EXPECT_EQ(0, r.sessionListChanged);
  EXPECT_EQ(std::string("reply"), std::string(ui_.lastReplyData.view()));
  messenger_->SetMsgUI(nullptr);
}

// Type 6 sets the session's last-message time (result 0 only) and tells the user interface
// nothing.
TEST_F(MessengerCoreTest, LastMessageContextSetsTheSessionsTime) {
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  const Jvt::CStringW peer(L"peer@core.invalid");
  SignIn(Login());
  orva_data::BuddyDBRecord_s b;
  b.jid = peer;
  ASSERT_NE(nullptr, Data()->GetMsgDB());
  ASSERT_TRUE(Data()->GetMsgDB()->SaveBuddy(b));
  Data()->ReadData_Buddies();
  int32_t created = 0;
  COrvaChatSession* session = Data()->GetOrCreateSession(created, peer);
  ASSERT_NE(nullptr, session);
  messenger_->SetMsgUI(&ui_);
  ui_.calls.clear();  // the data-ready notice the sign-in left for the first sink
  auto* xms = Member<XMSMessageAdaptorEventListener>(M::XMSEventListener);
  XMSAdaptorEvent_s event;
  event.key.kind = 6;
  event.sessionId = peer;
  event.time = 1700000000123;
  event.code = 1;
  xms->OnEvent(event);
  EXPECT_NE(Jvt::Time::FromInternalValue(1700000000123000), session->GetLastMessageTime());
  event.code = 0;
  xms->OnEvent(event);
  EXPECT_EQ(Jvt::Time::FromInternalValue(1700000000123000), session->GetLastMessageTime());
  EXPECT_TRUE(ui_.calls.empty());
  messenger_->SetMsgUI(nullptr);
}

// Whole lives with the set-ups, a sign-in and the clean-up.
TEST_F(MessengerCoreTest, SetUpSignInCleanUpAndDestroyRepeatedly) {
  messenger_.reset();
  for (int i = 0; i < 200; ++i) {
    COrvaMessenger messenger(ProductionMessengerMemberFactory());
    messenger.SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
    messenger.PrepareAfterWebLogin();
    messenger.InitWithLoginInfo(Login(i % 2 == 0 ? L"e2e" : L""));
    messenger.UpdateOptionBitState();
    messenger.SetMsgUI(&ui_);
    messenger.CleanupBeforeAppTerm();
    Jvt::msgdb::instance()->SignOff();
  }
}

// ---- the harness: several messengers in one process, each on its own database file

class MessengerHarnessTest : public testing::MessengerFixture {};

TEST_F(MessengerHarnessTest, EachMessengerWritesToItsOwnFile) {
  UseFakeClock();
  testing::MessengerUser& a = AddUser("a");
  testing::MessengerUser& b = AddUser("b");
  a.Start();
  b.Start();
  ASSERT_FALSE(a.path.empty());
  EXPECT_NE(a.path, b.path);
  for (testing::MessengerUser* u : {&a, &b, &a}) {
    u->Tick();
    EXPECT_EQ(u->path, Jvt::msgdb::path_for_tests());
  }
  EXPECT_EQ(1, a.ui.count("Indicate_DataReady"));
  EXPECT_EQ(1, b.ui.count("Indicate_DataReady"));
  ASSERT_NE(nullptr, a.client);
  EXPECT_NE(a.client, b.client);

  // A message the faked service layer stores goes through the real IM data of its user.
  a.Use();
  auto message = std::make_unique<COrvaMessage>(L"peer@core.invalid", nullptr, nullptr);
  message->m_messageId = L"m1";
  message->m_type = 0;
  int32_t changed = 0;
  ASSERT_TRUE(a.messenger->InsertMessageAndNotify(message.get(), changed, 1));
  message.release();  // the IM data's now
  auto* dataA = a.messenger->member_as<COrvaMessengerData>(M::MessengerData);
  auto* dataB = b.messenger->member_as<COrvaMessengerData>(M::MessengerData);
  EXPECT_NE(nullptr, dataA->FindMessage(L"peer@core.invalid", L"m1"));
  b.Use();
  EXPECT_EQ(nullptr, dataB->FindMessage(L"peer@core.invalid", L"m1"));
  EXPECT_EQ(1, a.messenger->count("InsertMessageAndNotify"));
  // The user interface's sign-on goes to the faked one.
  b.messenger->signOnResult = 1;
  EXPECT_EQ(1, b.messenger->SignOn());
  EXPECT_EQ(1, b.messenger->count("StartSignOn(1)"));
}

// The clean-up applies pending recent-chat changes only when a list holds one, and leaves both
// lists empty.
TEST_F(MessengerHarnessTest, CleanupAppliesPendingRecentChatsOnlyWhenThereAreAny) {
  struct Case {
    std::vector<Jvt::CStringW> adds, removes;
    int applied;
  };
  const std::vector<Case> cases = {{{}, {}, 0}, {{L"s1"}, {}, 1}, {{}, {L"s2"}, 1}, {{L"s1"}, {L"s2"}, 1}};
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    testing::MessengerUser& u = AddUser("u" + std::to_string(i));
    u.Start();
    u.messenger->PendingRecentChatAdds() = cases[i].adds;
    u.messenger->PendingRecentChatRemoves() = cases[i].removes;
    u.messenger->CleanupBeforeAppTerm();
    EXPECT_EQ(cases[i].applied, u.messenger->count("ApplyPendingRecentChatSettings"));
    EXPECT_TRUE(u.messenger->PendingRecentChatAdds().empty());
    EXPECT_TRUE(u.messenger->PendingRecentChatRemoves().empty());
  }
}

// ---- the members' links the set-ups give and the clean-up takes back

// The product's members and the two still to come (the contact-service wrapper and the sync
// hub), as their changes will add them.
class WithMembersToCome final : public COrvaMessengerMemberFactory {
 public:
  MessengerMemberObject Create(MessengerMember which, COrvaMessenger* messenger) override {
    if (which == M::UcsWrapper) return {new COrvaUcsWrapper(), [](void* p) { delete static_cast<COrvaUcsWrapper*>(p); }};
    if (which == M::SyncableServiceHub) {
      return {new SyncableServiceHub(), [](void* p) { delete static_cast<SyncableServiceHub*>(p); }};
    }
    return ProductionMessengerMemberFactory()->Create(which, messenger);
  }
};

// The metrics broker gets the IM data and a sender over the utility; the file content manager
// the broker, the messenger's operator and searcher faces and the IM data as both containers.
TEST_F(MessengerCoreTest, SetupGivesTheBrokerAndTheFileContentManagerTheirLinks) {
  MetricsCacheBroker broker;
  MSGFileContentMgr files;
  messenger_->SetupAfterAppInit(&util_, &files, nullptr, &broker);
  COrvaMessenger* m = messenger_.get();
  COrvaMessengerData* data = Data();
  struct Link {
    const char* what;
    const void* holds;
    const void* expected;
  };
  const std::vector<Link> links = {
      {"file operator", files.fileOperator, static_cast<FileContentOperator*>(m)},
      {"web searcher", files.provider->web->webSearcher, static_cast<FileContentWebSearcher*>(m)},
      {"file infos", files.provider->local->fileInfoContainer, static_cast<IOrvaFileInfoContainer*>(data)},
      {"messages", files.provider->local->messageContainer, static_cast<IOrvaMessageContainer*>(data)},
      {"content manager's broker", files.metricsBroker, &broker},
  };
  for (const Link& l : links) EXPECT_EQ(l.expected, l.holds) << l.what;
  ASSERT_NE(nullptr, broker.messengerData());
  ASSERT_NE(nullptr, broker.messengerWebService());
  // The broker's sends go out through the utility: an accepted one with its request id, a
  // refused one (no id) as refused, a call without data object or id holder not at all.
  outside::websvc::MetricsData metrics;
  Jvt::CStringW id;
  EXPECT_FALSE(broker.messengerWebService()->SendIMMetrics(&metrics, &id));
  util_.metricsRequestId = L"m-1";
  EXPECT_TRUE(broker.messengerWebService()->SendIMMetrics(&metrics, &id));
  EXPECT_EQ(Jvt::CStringW(L"m-1"), id);
  EXPECT_FALSE(broker.messengerWebService()->SendIMMetrics(nullptr, &id));
  EXPECT_FALSE(broker.messengerWebService()->SendIMMetrics(&metrics, nullptr));
  EXPECT_EQ(2, util_.count("MM_SendIMMetrics"));
  // Set up again without a utility, the broker keeps no sender.
  messenger_->SetupAfterAppInit(nullptr, &files, nullptr, &broker);
  EXPECT_EQ(nullptr, broker.messengerWebService());
  messenger_.reset();  // before the file content manager and the broker it links
}

// The @-event listener is the IM data's loader's listener: loaded sessions reach the sink it
// holds, a repeated set-up's listener replaces the first on the loader, and a withdrawn sink
// hears nothing.
TEST_F(MessengerCoreTest, TheAtEventListenerHearsTheIMDatasLoader) {
  messenger_.reset();
  testing::ScopedRecordingAsynLoaders loaders;
  messenger_ = std::make_unique<COrvaMessenger>(ProductionMessengerMemberFactory());
  testing::RecordingAtEventLoader* loader = loaders.atEvents();
  ASSERT_NE(nullptr, loader);
  EXPECT_EQ(nullptr, loader->eventListener());
  messenger_->SetupAfterAppInit(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(nullptr, loader->eventListener()) << "without a utility no listener is made";
  for (int i = 0; i < 2; ++i) {
    messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
    EXPECT_EQ(Member<AsynAtEventListener>(M::AtEventListener), loader->eventListener());
  }
  messenger_->SetMsgUI(&ui_);
  loader->DeliverLoaded(L"s@core.invalid");
  EXPECT_EQ(1, ui_.count("NotifyAtEventsChanged"));
  messenger_->SetMsgUI(nullptr);
  loader->DeliverLoaded(L"s@core.invalid");
  EXPECT_EQ(1, ui_.count("NotifyAtEventsChanged"));
  messenger_.reset();  // the listener leaves the loader before the IM data (and its loader) go
}

// The XMS event listener is registered for the request types 1, 3, 2, 5, 6, 7 in that order; a
// repeated set-up takes the first listener off first, and the clean-up takes it off in the same
// order.
TEST_F(MessengerCoreTest, XmsListenerRegistrationsComeInTheirOrder) {
  auto recording = std::make_unique<testing::RecordingEventListenerMgr>();
  testing::RecordingEventListenerMgr* mgr = recording.get();
  Member<XMSHistoryMessageAdaptor>(M::XMSHistoryMessageAdaptor)->SetListenerMgr(std::move(recording));
  const std::vector<std::string> adds = {"add 1", "add 3", "add 2", "add 5", "add 6", "add 7"};
  const std::vector<std::string> removes = {"remove 1", "remove 3", "remove 2", "remove 5", "remove 6", "remove 7"};
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  EXPECT_EQ(adds, mgr->calls);
  auto* listener = static_cast<EventListener*>(Member<XMSMessageAdaptorEventListener>(M::XMSEventListener));
  for (EventListener* l : mgr->listeners) EXPECT_EQ(listener, l);
  mgr->calls.clear();
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  std::vector<std::string> again = removes;
  again.insert(again.end(), adds.begin(), adds.end());
  EXPECT_EQ(again, mgr->calls);
  mgr->calls.clear();
  messenger_->CleanupBeforeAppTerm();
  EXPECT_EQ(removes, mgr->calls);
}

// The first step after a web sign-in empties both registries of the sync hub when there is
// one, then registers the messenger's own two services again: the recent chats one by one, the
// starred sessions as a private-storage service; without a hub the step is skipped.
TEST_F(MessengerCoreTest, PrepareAfterWebLoginEmptiesBothHubRegistries) {
  messenger_->PrepareAfterWebLogin();
  WithMembersToCome members;
  COrvaMessenger messenger(&members);
  auto* hub = messenger.member_as<SyncableServiceHub>(M::SyncableServiceHub);
  ASSERT_NE(nullptr, hub);
  auto* recent = messenger.member_as<ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::RecentChat>>(M::RecentChatStore);
  auto* starred = messenger.member_as<ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::StarSession>>(M::StarSessionStore);
  EXPECT_TRUE(hub->AddService(SyncableServiceHub::kSingleServices, recent));
  EXPECT_FALSE(hub->AddService(SyncableServiceHub::kSingleServices, recent)) << "held once";
  EXPECT_FALSE(hub->AddService(SyncableServiceHub::kSingleServices, nullptr));
  EXPECT_TRUE(hub->AddService(SyncableServiceHub::kPrivateStoreServices, starred));
  EXPECT_TRUE(hub->AddService(SyncableServiceHub::kPrivateStoreServices, recent));
  messenger.PrepareAfterWebLogin();
  // The recent chats' service and the new mark manager's.
  EXPECT_EQ(2u, hub->ServiceCount(SyncableServiceHub::kSingleServices));
  EXPECT_TRUE(hub->HasService(SyncableServiceHub::kSingleServices, recent));
  ASSERT_NE(nullptr, testing::MarkServiceOf(messenger));
  EXPECT_TRUE(hub->HasService(SyncableServiceHub::kSingleServices, testing::MarkServiceOf(messenger)));
  EXPECT_EQ(1u, hub->ServiceCount(SyncableServiceHub::kPrivateStoreServices));
  EXPECT_TRUE(hub->HasService(SyncableServiceHub::kPrivateStoreServices, starred));
  EXPECT_NE(nullptr, messenger.member(M::RecentChatStore)) << "the hub never frees a service";
}

// The presence mirror for an outside chat client hears "signed in" (1) after the web sign-in
// through the utility, and "signed out" (0) at the clean-up, after it lost the utility.
TEST_F(MessengerCoreTest, PresenceMirrorHearsSignInAndSignOut) {
  auto* mirror = Member<PresenceFor3rdMgr>(M::PresenceFor3rdMgr);
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  messenger_->PrepareAfterWebLogin();
  EXPECT_EQ(1, mirror->GetCurrentStatus());
  EXPECT_EQ(1, util_.count("NotifyPresenceToOutsideClient"));
  messenger_->CleanupBeforeAppTerm();
  EXPECT_EQ(0, mirror->GetCurrentStatus());
  EXPECT_EQ(1, util_.count("NotifyPresenceToOutsideClient")) << "the utility was gone already";
}

// After a web sign-in the IM data holds its database and the web's room systems of this
// sign-in only; without an application object the room systems stay as they were.
TEST_F(MessengerCoreTest, PrepareAfterWebLoginHandsTheWebsRoomSystemsToTheIMData) {
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  Data()->CreateRoomSystemBuddies({L"Earlier"});
  struct Case {
    WebRoomSystemNamesHook hook;
    std::vector<std::wstring> want;
  };
  const std::vector<Case> cases = {
      {nullptr, {L"Earlier"}},
      {[](std::vector<Jvt::CStringW>* out) {
         out->push_back(L"Board room");
         out->push_back(L"Lab");
         return true;
       },
       {L"Board room", L"Lab"}},
      {[](std::vector<Jvt::CStringW>*) { return true; }, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    SetWebRoomSystemNamesHook(cases[i].hook);
    for (int twice = 0; twice < 2; ++twice) messenger_->PrepareAfterWebLogin();
    EXPECT_NE(nullptr, Data()->GetMsgDB());
    std::vector<IOrvaBuddy*> buddies;
    Data()->GetRoomSystemBuddies(buddies);
    std::vector<std::wstring> names;
    for (IOrvaBuddy* b : buddies) {
      names.emplace_back(static_cast<COrvaBuddy*>(b)->GetFirstName().view());
      EXPECT_TRUE(COrvaMessengerData::IsRoomSystemJID(b->GetJid()));
    }
    EXPECT_EQ(cases[i].want, names);
  }
  SetWebRoomSystemNamesHook(nullptr);
}

// Each sign-in starts the contact cache anew from the temporary-presence list and the contact
// entries the IM data keeps.
TEST_F(MessengerCoreTest, SignInHandsTheStoredTemporaryPresenceToTheContactCache) {
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  SignIn(Login());
  auto* cache = Member<CMSGContactCache>(M::ContactCache);
  EXPECT_TRUE(cache->TmpSubList().empty());
  orva_data::TmpPresenceChange_s stored;
  stored.added = {L"b@core.invalid", L"a@core.invalid"};
  stored.version = 7;
  ASSERT_NE(0, Data()->GetMsgDB()->SaveTmpPresenceChange(stored));
  orva_data::FriendshipInfo_s friendship;
  friendship.IsFriend = 1;
  ASSERT_NE(0, Data()->GetMsgDB()->SaveContactCacheEntry(L"c@core.invalid", friendship, 1));
  cache->AddContactCacheEntry(L"stale@core.invalid", friendship);
  SignIn(Login());  // the same JID: the IM data stays, the cache starts anew
  EXPECT_EQ((std::set<Jvt::CStringW>{L"a@core.invalid", L"b@core.invalid"}), cache->TmpSubList());
  EXPECT_EQ(7, cache->TmpSubListVersion());
  EXPECT_EQ(1u, cache->ContactEntries().size());
  EXPECT_EQ(1u, cache->ContactEntries().count(L"c@core.invalid"));
}

// The contact-service wrapper, when there is one, gets the messenger's sink and the IM data at
// the set-up, and my groups with my account at each sign-in.
TEST_F(MessengerCoreTest, TheContactServiceWrapperGetsItsLinksAndMyGroups) {
  messenger_.reset();
  WithMembersToCome members;
  messenger_ = std::make_unique<COrvaMessenger>(&members);
  auto* ucs = Member<COrvaUcsWrapper>(M::UcsWrapper);
  ASSERT_NE(nullptr, ucs);
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  EXPECT_EQ(static_cast<IOrvaUcsWrapperSink*>(messenger_.get()), ucs->sink());
  EXPECT_EQ(Data(), ucs->buddyData());
  util_.accountId = L"acc";
  WebLoginInfo_s info = Login();
  info.myGroups = {L"g1", L"addon.acc.7", L"", L"qm.acc", L"qm.other", L"g1"};
  SignIn(info);
  EXPECT_EQ((std::set<Jvt::CStringW>{L"g1", L"qm.other"}), ucs->userGroups());
  EXPECT_TRUE(ucs->IsUserGroup(L"g1"));
  EXPECT_FALSE(ucs->IsUserGroup(L"qm.acc"));
}

// Which of my groups the contact-service wrapper keeps: the account's own groups and empty ids
// stay out, and each sign-in starts anew.
TEST(UcsWrapperTest, SetUserGroupKeepsOtherGroupsOnly) {
  struct Case {
    std::vector<Jvt::CStringW> ids;
    const wchar_t* account;
    std::set<Jvt::CStringW> want;
  };
  const std::vector<Case> cases = {
      {{}, L"a", {}},
      {{L"x", L"", L"y"}, L"a", {L"x", L"y"}},
      {{L"addon.a", L"addon.ab", L"qm.a1", L"addon.b", L"xaddon.a"}, L"a", {L"addon.b", L"xaddon.a"}},
      {{L"addon.", L"qm.x"}, L"", {}},  // without an account every "addon." and "qm." group is its own
  };
  COrvaUcsWrapper ucs;
  ucs.SetUserGroup({L"left-over"}, L"a");
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    ucs.SetUserGroup(cases[i].ids, cases[i].account);
    EXPECT_EQ(cases[i].want, ucs.userGroups());
    for (const Jvt::CStringW& id : cases[i].want) EXPECT_TRUE(ucs.IsUserGroup(id));
    EXPECT_FALSE(ucs.IsUserGroup(L"left-over"));
  }
}

// What the clean-up takes back of the IM data and the history adaptor: the start-up text, the
// saved metrics time, the heartbeat stamp, every tracked history request.
TEST_F(MessengerCoreTest, CleanupResetsTheIMDataAndTheHistoryAdaptor) {
  messenger_->SetupAfterAppInit(&util_, nullptr, nullptr, nullptr);
  SignIn(Login());
  ASSERT_NE(0, Data()->GetMsgDB()->SetStringByKey(L"startup_text", L"hello"));
  Data()->ReadData_Misc();
  ASSERT_EQ(Jvt::CStringW(L"hello"), Data()->GetStartupText());
  Data()->SetSavedMetricsTime(5);
  Data()->SetHeartbeatTime(9);
  auto* history = Member<XMSHistoryMessageAdaptor>(M::XMSHistoryMessageAdaptor);
  XMSMessageParam_s param;
  param.key.kind = 2;
  param.key.requestId = "h-1";
  param.sessionId = L"s@core.invalid";
  param.stanza = "<message id=\"m1\" type=\"chat\"><body>hi</body><qmext t=\"1700000000000\"/></message>";
  history->TrackMessage(param);
  ASSERT_TRUE(history->IsTracking(Jvt::CStringA("h-1")));
  messenger_->CleanupBeforeAppTerm();
  EXPECT_TRUE(Data()->GetStartupText().IsEmpty());
  EXPECT_EQ(0, Data()->GetSavedMetricsTime());
  EXPECT_EQ(0, Data()->GetHeartbeatTime());
  EXPECT_FALSE(history->IsTracking(Jvt::CStringA("h-1")));
  EXPECT_FALSE(history->HasRequestParam(Jvt::CStringA("h-1")));
  EXPECT_NE(nullptr, history->GetListenerMgr()) << "the adaptor keeps its listener manager";
}

// ---- the clean-up's order

// One list the clean-up's steps write into as the doubles hear them; the steps the doubles do
// not hear are read off the members' state at each entry (steps 6 and 7, and 9's unread-data
// adaptor, show in the order the probe looks at them: nothing is heard between them).
class CleanupJournal {
 public:
  std::vector<std::string> entries;
  std::function<std::vector<std::pair<const char*, bool>>()> probe;  // named facts, in order

  void Add(const std::string& entry) {
    if (probe) {
      const auto now = probe();
      for (size_t i = 0; i < now.size(); ++i) {
        if (i < last_.size() && last_[i].second != now[i].second) entries.push_back(now[i].first);
      }
      last_ = now;
    }
    entries.push_back(entry);
  }

 private:
  std::vector<std::pair<const char*, bool>> last_;
};

class JournalBroker final : public MetricsCacheBroker {
 public:
  explicit JournalBroker(CleanupJournal* j) : journal_(j) {}
  int SubmitMetricsDataIfNeeded() override {
    journal_->Add("broker submits");
    return 1;
  }

 private:
  CleanupJournal* journal_;
};

class JournalWrapper final : public COrvaMMXmppWrapper {
 public:
  explicit JournalWrapper(CleanupJournal* j) : journal_(j) {}
  int32_t ResetConnectionState() override {
    journal_->Add("wrapper reset");
    return COrvaMMXmppWrapper::ResetConnectionState();
  }

 private:
  CleanupJournal* journal_;
};

class JournalUtil final : public testing::ScriptedMessagerUtil {
 public:
  explicit JournalUtil(CleanupJournal* j) : journal_(j) {}
  KV_webservice::IKVWebServiceRequestRunner* MM_GetRequestEmitter() override {
    journal_->Add("request runner asked");
    return ScriptedMessagerUtil::MM_GetRequestEmitter();
  }

 private:
  CleanupJournal* journal_;
};

class JournalMessenger final : public testing::TestMessenger {
 public:
  JournalMessenger(COrvaMessengerMemberFactory* members, CleanupJournal* j) : TestMessenger(members), journal_(j) {}
  int32_t IsXmppConnected() override { return 1; }
  void ApplyPendingRecentChatSettings() override {
    journal_->Add("recent chats applied");
    TestMessenger::ApplyPendingRecentChatSettings();
  }

 private:
  CleanupJournal* journal_;
};

class JournalMembers final : public COrvaMessengerMemberFactory {
 public:
  explicit JournalMembers(CleanupJournal* j) : journal_(j) {}
  MessengerMemberObject Create(MessengerMember which, COrvaMessenger* messenger) override {
    if (which == M::XmppWrapper) {
      return {new JournalWrapper(journal_), [](void* p) { delete static_cast<JournalWrapper*>(p); }};
    }
    return ProductionMessengerMemberFactory()->Create(which, messenger);
  }

 private:
  CleanupJournal* journal_;
};

TEST_F(MessengerCoreTest, CleanupRunsItsTenStepsInOrder) {
  messenger_.reset();
  CleanupJournal journal;
  JournalBroker broker(&journal);
  JournalUtil util(&journal);
  util.myJid = myJid_;
  util.requestRunner = &runner_;
  JournalMembers members(&journal);
  JournalMessenger messenger(&members, &journal);
  auto recording = std::make_unique<testing::RecordingEventListenerMgr>();
  recording->alsoTo = [&journal](const std::string& entry) { journal.Add(entry); };
  messenger.member_as<XMSHistoryMessageAdaptor>(M::XMSHistoryMessageAdaptor)->SetListenerMgr(std::move(recording));
  messenger.SetupAfterAppInit(&util, nullptr, nullptr, &broker);
  messenger.PrepareAfterWebLogin();
  messenger.InitWithLoginInfo(Login());
  messenger.SetMsgUI(&ui_);
  messenger.PendingRecentChatAdds().push_back(L"s1@core.invalid");
  runner_.pending[L"7"] = new KV_webservice::BaseRequest();
  messenger.OutstandingWebRequests().push_back(L"7");
  journal.entries.clear();

  auto* cache = messenger.member_as<CMSGContactCache>(M::ContactCache);
  auto* msgEvents = messenger.member_as<CMSGEventDistributor>(M::MsgEventDistributor);
  auto* syncUtil = messenger.member_as<COrvaMSGDataSyncUtil>(M::DataSyncUtil);
  auto* mirror = messenger.member_as<PresenceFor3rdMgr>(M::PresenceFor3rdMgr);
  journal.probe = [&] {
    return std::vector<std::pair<const char*, bool>>{
        {"contact cache leaves", msgEvents->HasListener(cache)},
        {"history helper goes", syncUtil->GetHistorySyncHelper() != nullptr},
        {"data-sync sink cleared", syncUtil->GetSink() != nullptr},
        {"unread adaptor goes", messenger.member(M::UnreadDataAdaptor) != nullptr},
        {"mirror signed out", mirror->GetCurrentStatus() == 1},
    };
  };
  journal.Add("start");
  outside::jvt::testing::set_log_capture([&journal](int, const char* line) {
    const std::string text(line);
    if (text.find("[COrvaMessenger::SetMsgUI] UI is NULL?YES") != std::string::npos) journal.Add("sink withdrawn");
    if (text.find("[CMSGE2EContext::InitWith] crypto:") != std::string::npos) journal.Add("e2e lets go");
    if (text.find("[XMSHistoryMessageAdaptor::Reset]") != std::string::npos) journal.Add("history adaptor reset");
  });
  messenger.CleanupBeforeAppTerm();
  outside::jvt::testing::set_log_capture(nullptr);
  journal.Add("end");

  const std::vector<std::string> want = {
      "start",
      "sink withdrawn",  // 1
      "broker submits",  // 2
      "recent chats applied",  // 3
      "wrapper reset",  // 4
      "e2e lets go",  // 5
      "contact cache leaves",  // 6
      "history helper goes",  // 7
      "data-sync sink cleared",
      "history adaptor reset",  // 8
      "unread adaptor goes",  // 9
      "remove 1", "remove 3", "remove 2", "remove 5", "remove 6", "remove 7",
      "request runner asked",  // 10
      "mirror signed out",
      "end",
  };
  EXPECT_EQ(want, journal.entries);
  EXPECT_EQ((std::vector<std::pair<Jvt::CStringW, int>>{{L"7", 0}}), runner_.taken);
  messenger.SetMsgUI(nullptr);
}

// ---- the text the server bound, through the wrapper

TEST_F(MessengerHarnessTest, BoundTextIsTheClientsThroughTheWrapper) {
  testing::MessengerUser& u = AddUser("bound");
  u.Start();
  ASSERT_NE(nullptr, u.client);
  struct Case {
    const wchar_t* bound;
    int32_t clientResult;
    int32_t want;
    const wchar_t* wantText;
  };
  const std::vector<Case> cases = {
      {L"bound@core.invalid/desk", 0, 1, L"bound@core.invalid/desk"},
      {L"", 1, 0, L""},
      {L"bound@core.invalid/desk", 1, 0, L""},  // a refusing client's text is not taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clientResult * 10 + (c.bound[0] != 0 ? 1 : 0));
    u.client->boundText = c.bound;
    u.client->results["GetBoundText"] = c.clientResult;
    Jvt::CStringW text = L"stale";
    EXPECT_EQ(c.want, u.messenger->GetXmppBoundText(text));
    EXPECT_EQ(Jvt::CStringW(c.wantText), text);
  }
  COrvaMessenger withoutWrapper;  // the messenger's own members only
  Jvt::CStringW text = L"stale";
  EXPECT_EQ(0, withoutWrapper.GetXmppBoundText(text));
  EXPECT_TRUE(text.IsEmpty());
}

// Every request record the messenger builds, and the message-service kinds beside them, reaches
// the web-service stand-in's rule for its own type code with its second value.
TEST(MessengerRequestDispatchTest, EachRecordReachesTheRuleOfItsTypeCodeWithItsSecondValue) {
  outside::jvt::testing::drop_thread_loop();
  auto loop = std::make_unique<Jvt::MessageLoop>();
  auto ws = std::make_unique<outside::websvc::WebService>();
  struct Row {
    const char* record;
    std::function<KV_webservice::BaseRequest*()> make;
    int type;
    int second;
  };
  const std::vector<Row> rows = {
      {"XMS_RegMyCert", [] { return new KV_webservice::XMS_RegMyCert; }, 1001, 0},
      {"XMS_QueryPeerDevices", [] { return new KV_webservice::XMS_QueryPeerDevices; }, 1002, 0},
      {"XMS_QueryMessages", [] { return new KV_webservice::XMS_QueryMessages; }, 1003, 0},
      {"XMS_SearchSessionLastMessageCtx", [] { return new XMS_SearchSessionLastMessageCtx(nullptr, nullptr); }, 1003, 0},
      {"XMS_SearchUnreadSessions", [] { return new XMS_SearchUnreadSessions(nullptr, nullptr); }, 1003, 0},
      {"XMS_QueryHistoryMessages", [] { return new XMS_QueryHistoryMessages(nullptr, nullptr); }, 1003, 0},
      {"XMS_QueryMarkUnreadMessages", [] { return new XMS_QueryMarkUnreadMessages(nullptr, nullptr); }, 1003, 0},
      {"XMS_BindCertsWithKey", [] { return new KV_webservice::XMS_BindCertsWithKey; }, 1005, 0},
      {"XMS_QueryKeyCipher", [] { return new KV_webservice::XMS_QueryKeyCipher; }, 1007, 0},
      {"XMS_QueryMarkMessage", [] { return new KV_webservice::XMS_QueryMarkMessage; }, 1040, 0},
      {"XMS_FetchVCards", [] { return new KV_webservice::XMS_FetchVCards; }, 1100, 0},
      {"XMS_QueryFetchVCards", [] { return new XMS_QueryFetchVCards(nullptr, nullptr); }, 1100, 0},
      {"XMS_FetchAvailableAlert", [] { return new KV_webservice::XMS_FetchAvailableAlert; }, 1101, 0},
      {"XMS_QueryAvailableAlertRequest", [] { return new XMS_QueryAvailableAlertRequest(nullptr, nullptr); }, 1101, 0},
      {"FetchUserProfileRequest", [] { return new KV_webservice::FetchUserProfileRequest; }, 2, 1},
      {"GetGIFFromGiphyByStrRequest", [] { return new KV_webservice::GetGIFFromGiphyByStrRequest; }, 2000, 0},
      {"GetGiphyInfoByGiphyIDRequest", [] { return new KV_webservice::GetGiphyInfoByGiphyIDRequest; }, 2002, 0},
  };
  // Each rule notes its own type code and the second value of the record it was given.
  std::vector<std::string> reached;
  for (const Row& row : rows) {
    outside::websvc::Script::rule rule;
    rule.delivery = outside::websvc::Script::when::next_pump;
    rule.fill = [&reached, type = row.type](KV_webservice::BaseRequest& r) {
      reached.push_back(std::to_string(type) + " " + std::to_string(r.option));
    };
    ws->script().OnRequestType(row.type, rule);
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.record);
    reached.clear();
    KV_webservice::BaseRequest* request = row.make();
    request->SetCanceled();  // handed over: the runner frees it after its completion
    ASSERT_EQ(1, ws->RunRequest(request, 1));
    loop->RunPendingWork();
    EXPECT_EQ(std::vector<std::string>{std::to_string(row.type) + " " + std::to_string(row.second)}, reached);
  }
  ws.reset();
  loop.reset();
  outside::jvt::testing::drop_thread_loop();
}

}  // namespace
}  // namespace ns_orva_messager
