// Buddies' vCards by their road and age thresholds, avatar and big-picture downloads, the web
// user-profile fetch and the preview-download confirmations of the automatic request helper.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/MMEventDistributors.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "kestrinptappmodule/mmessager/PrivateStickerMgrImp.h"
#include "kestrinptappmodule/mmessager/testing/MarkDoubles.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace vcards_test {
namespace {

using M = MessengerMember;
using testing::MessengerUser;

Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s)); }
std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }

constexpr const wchar_t* kPeer = L"b@core.invalid";
constexpr uint64_t kMinuteMs = 60 * 1000;

// The file content manager's syncs ("id|reason").
class SyncRecorder : public MSGFileContentMgr {
 public:
  using MSGFileContentMgr::SyncFileInfoByFileID;
  bool SyncFileInfoByFileID(const Jvt::CStringW& id, Jvt::CStringW* reqId, int32_t reason) override {
    if (reqId != nullptr) *reqId = L"sync-1";
    syncs.push_back(U8(id) + "|" + std::to_string(reason));
    return true;
  }
  std::vector<std::string> syncs;
};

// The private-sticker listener's download events ("kind|source|result|request").
class StickerDownloads : public StickerOperationCallBack {
 public:
  void OnFetchStickersResp(const FileTransferEventInfo&) override {}
  void OnUploadStickerResp(const FileTransferEventInfo&) override {}
  void OnSetStickerResp(const FileTransferEventInfo&) override {}
  void OnDiscardStickerResp(const FileTransferEventInfo&) override {}
  void OnSendStickerResp(const FileTransferEventInfo&) override {}
  void OnDownloadStickerResp(const FileTransferEventInfo& e) override {
    events.push_back(std::to_string(e.kind) + "|" + std::to_string(e.source) + "|" + std::to_string(e.sticker.code) +
                     "|" + U8(e.requestId));
  }
  void OnStickerNoticeTexts(const Jvt::CStringW&, const Jvt::CStringW&) override {}
  std::vector<std::string> events;
};

class MessengerVCardsTest : public testing::MessengerFixture {
 protected:
  void SetUp() override { UseFakeClock(true); }
  MessengerUser& Started(const std::string& name) {
    MessengerUser& u = AddUser(name);
    u.fileContentMgr = &contents_;
    u.Start();
    u.client->connectionState = 1;
    u.messenger->SetPrivateStickerListener(&stickers_);
    u.ui.calls.clear();
    return u;
  }
  static COrvaMessengerData* Data(MessengerUser& u) { return u.messenger->member_as<COrvaMessengerData>(M::MessengerData); }
  static COrvaBuddy* AddBuddy(MessengerUser& u, const Jvt::CStringW& jid) { return testing::AddKnownBuddy(u, jid); }
  // The buddy's vCard arrived now (state 1).
  static void CardArrived(COrvaBuddy* buddy) {
    tqn_xmpp::VCardInfo_s card;
    buddy->UpdateBuddyInfo(card, nullptr, 0);
  }
  static void UseXmppRoad(MessengerUser& u) { u.util.signInTaken = 1; }
  void Advance(uint64_t minutes) { clock_->advance_ms(minutes * kMinuteMs); }
  // The web requests' sizes, in order.
  static std::vector<size_t> WebBatches(MessengerUser& u) {
    std::vector<size_t> out;
    for (const auto& r : u.messenger->vcardRequests) out.push_back(r.size());
    return out;
  }

  SyncRecorder contents_;
  StickerDownloads stickers_;
};

// ---- the road and the thresholds

TEST_F(MessengerVCardsTest, TheWebRoadServesWithoutTheSignInSwitchOrWithOptionBit2) {
  struct Row {
    const char* name;
    int signInTaken;
    int optionWord;
    bool web;
  };
  const std::vector<Row> rows = {
      {"sign-in switch off", 0, 0, true},
      {"switch on", 1, 0, false},
      {"switch on with bit 0x2", 1, 0x2, true},
      {"switch on with another bit", 1, 0x4, false},
  };
  MessengerUser& u = Started("road");
  ASSERT_NE(AddBuddy(u, kPeer), nullptr);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    u.util.signInTaken = r.signInTaken;
    u.util.clientOptionWord = r.optionWord;
    u.messenger->vcardRequests.clear();
    const int asked = u.client->Count("Presence.RequestProfile");
    EXPECT_TRUE(u.messenger->RequestVCard(kPeer));
    EXPECT_EQ(u.messenger->vcardRequests.size(), r.web ? 1u : 0u);
    EXPECT_EQ(u.client->Count("Presence.RequestProfile") - asked, r.web ? 0 : 1);
  }
}

// The personal-group manager's request for a new member's card takes the messenger's road and
// asks nothing while the connection is down.
TEST_F(MessengerVCardsTest, APersonalGroupMembersCardGoesOutOnlyOverAGoodConnection) {
  struct Row {
    const char* name;
    bool connectionGood;
    bool xmppRoad;
    int32_t answer;
    size_t webRequests;
    int profileRequests;
  };
  const std::vector<Row> rows = {
      {"web road", true, false, 1, 1, 0},
      {"xmpp road", true, true, 1, 0, 1},
      {"connection down, web road", false, false, 0, 0, 0},
      {"connection down, xmpp road", false, true, 0, 0, 0},
  };
  // The vCard requests the messenger reports to its event listeners.
  struct Requests final : IMSGEventListener {
    void OnUserBeFriends(const Jvt::CStringW&, int32_t) override {}
    void OnUserBeSharedGroupContact(const Jvt::CStringW&, int32_t) override {}
    void OnUserSharedMUCChanged(const Jvt::CStringW&, int32_t) override {}
    void IncUserMessageCount(const Jvt::CStringW&, int32_t, int32_t) override {}
    void IncUserRequestCount(const Jvt::CStringW& jid, int32_t type) override {
      if (type == 2) cards.push_back(U8(jid));
    }
    std::vector<std::string> cards;
  } requests;
  MessengerUser& u = Started("pgroup");
  ASSERT_NE(AddBuddy(u, kPeer), nullptr);
  auto* events = u.messenger->member_as<CMSGEventDistributor>(M::MsgEventDistributor);
  ASSERT_NE(nullptr, events);
  events->AddListener(&requests);
  IPersonalGroupSink& sink = *u.messenger;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    u.messenger->connectionGood = r.connectionGood;
    u.util.signInTaken = r.xmppRoad ? 1 : 0;
    u.messenger->vcardRequests.clear();
    const int asked = u.client->Count("Presence.RequestProfile");
    EXPECT_EQ(r.answer, sink.RequestBuddyVCard(kPeer, 1));
    EXPECT_EQ(r.webRequests, u.messenger->vcardRequests.size());
    EXPECT_EQ(r.profileRequests, u.client->Count("Presence.RequestProfile") - asked);
  }
  u.messenger->connectionGood = true;
  EXPECT_EQ(0, sink.RequestBuddyVCard(Jvt::CStringW(), 1));
  events->RemoveListener(&requests);
  EXPECT_EQ((std::vector<std::string>{U8(kPeer), U8(kPeer)}), requests.cards);
}

TEST_F(MessengerVCardsTest, ACardUpdated200MinutesAgoIsDueOnTheWebRoadOnlyAndOneMinuteHoldsARepeat) {
  MessengerUser& u = Started("age");
  COrvaBuddy* b = AddBuddy(u, kPeer);
  ASSERT_NE(b, nullptr);
  CardArrived(b);
  Advance(200);
  UseXmppRoad(u);
  EXPECT_TRUE(u.messenger->RefreshBuddyVCard(kPeer, 0));
  EXPECT_EQ(u.client->Count("Presence.RequestProfile"), 0);
  EXPECT_EQ(b->GetVCardFetchState(), 1);

  u.util.signInTaken = 0;
  EXPECT_TRUE(u.messenger->RefreshBuddyVCard(kPeer, 0));
  EXPECT_TRUE(u.messenger->RefreshBuddyVCard(kPeer, 0));
  ASSERT_EQ(WebBatches(u), std::vector<size_t>{1});
  EXPECT_EQ(u.messenger->vcardRequests[0][0].jid, Jvt::CStringW(kPeer));
  EXPECT_EQ(b->GetVCardFetchState(), 2);
  Advance(1);
  EXPECT_TRUE(u.messenger->RefreshBuddyVCard(kPeer, 0));
  EXPECT_EQ(WebBatches(u), (std::vector<size_t>{1, 1}));

  // The chat road: past 360 minutes one request, a repeat within the minute none.
  UseXmppRoad(u);
  CardArrived(b);
  Advance(361);
  EXPECT_TRUE(u.messenger->RefreshBuddyVCard(kPeer, 0));
  EXPECT_TRUE(u.messenger->RefreshBuddyVCard(kPeer, 0));
  EXPECT_EQ(u.client->Count("Presence.RequestProfile"), 1);
  EXPECT_EQ(b->GetVCardFetchState(), 2);
  // Force asks again at once; without a connection nothing is asked.
  EXPECT_TRUE(u.messenger->RefreshBuddyVCard(kPeer, 1));
  EXPECT_EQ(u.client->Count("Presence.RequestProfile"), 2);
  u.client->connectionState = 0;
  EXPECT_FALSE(u.messenger->RefreshBuddyVCard(kPeer, 1));
  EXPECT_EQ(u.client->Count("Presence.RequestProfile"), 2);
}

TEST_F(MessengerVCardsTest, SixtyFiveDueBuddiesGoOutAsThirtyThirtyAndFive) {
  MessengerUser& u = Started("batch");
  std::vector<Jvt::CStringW> jids;
  for (int i = 0; i < 65; ++i) {
    jids.push_back(W("p" + std::to_string(i) + "@core.invalid"));
    ASSERT_NE(AddBuddy(u, jids.back()), nullptr);
  }
  jids.push_back(L"room@conference.core.invalid");
  jids.push_back(L"stranger@core.invalid");
  EXPECT_TRUE(u.messenger->RefreshBuddyVCards(jids, 0));
  EXPECT_EQ(WebBatches(u), (std::vector<size_t>{30, 30, 5}));
  EXPECT_EQ(u.messenger->vcardRequests[2][4].jid, jids[64]);
  EXPECT_FALSE(u.messenger->RefreshBuddyVCards({}, 0));
}

TEST_F(MessengerVCardsTest, EachStateWaitsItsThresholdAndTheSkipWordNeverRefreshes) {
  struct Row {
    const char* name;
    int32_t kind;  // the data's vCard outcome that sets the state, -1 for a request sent
    int32_t state;
    uint64_t minutes;
  };
  const std::vector<Row> rows = {
      {"updated", 0, 1, 180},
      {"requested", -1, 2, 1},
      {"state 3", 1, 3, 30},
      {"state 4", 4, 4, 1},
      {"state 5", 2, 5, 5},
  };
  MessengerUser& u = Started("states");
  COrvaBuddy* b = AddBuddy(u, kPeer);
  ASSERT_NE(b, nullptr);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    tqn_xmpp::VCardInfo_s card;
    if (r.kind < 0) {
      b->MarkVCardRequested(Jvt::Time::MM_Now());
    } else {
      b->UpdateBuddyInfo(card, nullptr, r.kind);
    }
    ASSERT_EQ(b->GetVCardFetchState(), r.state);
    u.messenger->vcardRequests.clear();
    Advance(r.minutes - 1);
    EXPECT_TRUE(u.messenger->RefreshBuddyVCard(kPeer, 0));
    EXPECT_TRUE(u.messenger->vcardRequests.empty());
    Advance(1);
    EXPECT_TRUE(u.messenger->RefreshBuddyVCard(kPeer, 0));
    EXPECT_EQ(u.messenger->vcardRequests.size(), 1u);
  }
  b->SetExtraValue(1);
  u.messenger->vcardRequests.clear();
  EXPECT_TRUE(u.messenger->RefreshBuddyVCard(kPeer, 1));
  Advance(1000);
  EXPECT_TRUE(u.messenger->RefreshBuddyVCard(kPeer, 0));
  EXPECT_TRUE(u.messenger->vcardRequests.empty());
  UseXmppRoad(u);
  EXPECT_FALSE(u.messenger->RefreshBuddyVCard(kPeer, 1));
  EXPECT_FALSE(u.messenger->RefreshBuddyVCard(L"room@conference.core.invalid", 1));
  EXPECT_EQ(u.client->Count("Presence.RequestProfile"), 0);
}

// ---- avatars and big pictures

TEST_F(MessengerVCardsTest, ASecondAvatarRequestForADownloadingBuddyStartsNothing) {
  MessengerUser& u = Started("avatar");
  ASSERT_NE(AddBuddy(u, kPeer), nullptr);
  u.util.downloadAvatarResult = 1;
  u.messenger->BuddyNeedDownloadAvatar(kPeer, L"");
  u.messenger->BuddyNeedDownloadAvatar(L"", L"https://pictures.invalid/b");
  EXPECT_TRUE(u.util.avatarDownloads.empty());
  u.messenger->BuddyNeedDownloadAvatar(kPeer, L"https://pictures.invalid/b");
  ASSERT_EQ(u.util.avatarDownloads.size(), 1u);
  EXPECT_EQ(u.util.avatarDownloads[0].url, L"https://pictures.invalid/b");
  EXPECT_EQ(u.util.avatarDownloads[0].useCache, 0);
  {
    tqn::test::log_capture logs;
    u.messenger->BuddyNeedDownloadAvatar(kPeer, L"https://pictures.invalid/b2");
    EXPECT_EQ(1u, logs.count("INFO", "Avatar is downloading, buddy b@core.invalid avatar:https://pictures.invalid/b2"));
  }
  EXPECT_EQ(u.util.avatarDownloads.size(), 1u);
  // The download's result ends the wait: the next request starts again.
  u.messenger->OnMMDownloadAvatar(L"avatar-1", L"", 1);
  u.messenger->BuddyNeedDownloadAvatar(kPeer, L"https://pictures.invalid/b2");
  EXPECT_EQ(u.util.avatarDownloads.size(), 2u);
}

TEST_F(MessengerVCardsTest, TheBigPictureAnswersByWhatTheBuddyHasAndTheDownload) {
  MessengerUser& u = Started("bigpic");
  COrvaBuddy* b = AddBuddy(u, kPeer);
  ASSERT_NE(b, nullptr);
  tqn::test::log_capture logs;
  EXPECT_FALSE(u.messenger->RefreshBuddyBigPicture(L"nobody@core.invalid"));
  EXPECT_EQ(1u, logs.count("INFO", "[COrvaMessenger::RefreshBuddyBigPicture] Cannot find buddy nobody@core.invalid"));
  EXPECT_FALSE(u.messenger->RefreshBuddyBigPicture(kPeer));
  EXPECT_EQ(1u, logs.count("INFO", "[COrvaMessenger::RefreshBuddyBigPicture] Buddy's big pic url is empty: b@core.invalid"));
  b->SetBigPictureUrl(L"https://pictures.invalid/big");
  EXPECT_FALSE(u.messenger->RefreshBuddyBigPicture(kPeer));
  EXPECT_EQ(1u, logs.count("INFO", "Fail to emit web request for buddy b@core.invalid"));
  u.util.downloadAvatarResult = 1;
  EXPECT_TRUE(u.messenger->RefreshBuddyBigPicture(kPeer));
  EXPECT_EQ(1u, logs.count("INFO", "[COrvaMessenger::RefreshBuddyBigPicture] Buddy b@core.invalid Request ID:avatar-2"));
  EXPECT_TRUE(u.messenger->RefreshBuddyBigPicture(kPeer));
  EXPECT_EQ(1u, logs.count("INFO", "We're downloading big picture for buddy b@core.invalid"));
  EXPECT_EQ(u.util.avatarDownloads.size(), 2u);
  EXPECT_EQ(u.util.avatarDownloads[1].url, L"https://pictures.invalid/big");
  // Present: nothing is downloaded.
  b->SetLocalBigPicturePath(W(tqn::test::tmp_path("big.png")));
  EXPECT_TRUE(u.messenger->RefreshBuddyBigPicture(kPeer));
  EXPECT_EQ(u.util.avatarDownloads.size(), 2u);
}

// ---- user profiles

TEST_F(MessengerVCardsTest, AProfileFetchRefusesEmptyAndGroupJidsAndItsAnswerFillsOnlyEmptyFields) {
  MessengerUser& u = Started("profile");
  COrvaBuddy* b = AddBuddy(u, kPeer);
  ASSERT_NE(b, nullptr);
  testing::HoldingRunner runner;
  Jvt::CStringW id;
  EXPECT_FALSE(u.messenger->FetchUserProfile(kPeer, id));  // no request queue
  u.util.requestRunner = &runner;
  EXPECT_FALSE(u.messenger->FetchUserProfile(L"", id));
  EXPECT_FALSE(u.messenger->FetchUserProfile(L"room@conference.core.invalid", id));
  EXPECT_TRUE(runner.flags.empty());
  // A refused request is freed at once (the sanitizer would report it otherwise).
  runner.accept = false;
  EXPECT_FALSE(u.messenger->FetchUserProfile(kPeer, id));
  EXPECT_TRUE(id.IsEmpty());
  runner.accept = true;
  ASSERT_TRUE(u.messenger->FetchUserProfile(kPeer, id));
  EXPECT_EQ(runner.flags, (std::vector<int>{1, 1}));
  EXPECT_EQ(id, Jvt::CStringW(L"101"));
  ASSERT_TRUE(runner.Finish<MyFetchUserProfileRequest>(id, [](MyFetchUserProfileRequest& r) {
    r.answer.firstName = Jvt::CStringW(L"Other");
    r.answer.email = Jvt::CStringW(L"b@mail.invalid");
  }));
  EXPECT_EQ(b->GetFirstName(), Jvt::CStringW(L"Bee"));
  EXPECT_EQ(b->GetEmail(), Jvt::CStringW(L"b@mail.invalid"));
  ASSERT_EQ(u.ui.profiles.size(), 1u);
  EXPECT_EQ(u.ui.profiles[0].requestId, id);
  EXPECT_EQ(u.ui.profiles[0].jid, Jvt::CStringW(kPeer));
  EXPECT_EQ(u.ui.profiles[0].text1, Jvt::CStringW(L"Other"));
  EXPECT_EQ(u.ui.profiles[0].text3, Jvt::CStringW(L"b@mail.invalid"));
}

// ---- preview downloads

class MessengerPreviewTest : public MessengerVCardsTest {
 protected:
  // A picture message of the peer's session held by the test (not stored).
  struct Picture {
    std::unique_ptr<COrvaMessage> message;
    std::unique_ptr<COrvaPictureFile> file;
  };
  static Picture MakePicture(const Jvt::CStringW& id, const Jvt::CStringW& webFileId) {
    Picture p;
    p.message = std::make_unique<COrvaMessage>(kPeer, nullptr, nullptr);
    p.message->m_messageId = id;
    p.message->m_senderJid = kPeer;
    p.file = std::make_unique<COrvaPictureFile>(kPeer, 1);
    p.file->SetWebFileId(webFileId);
    p.file->SetMessageId(id);
    p.message->SetFile(p.file.get());
    return p;
  }
  static COrvaAutoRequestHelper* Queue(MessengerUser& u) {
    return u.messenger->member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper);
  }
};

TEST_F(MessengerPreviewTest, ConfirmationsReachTheirSlotsAndAFailureSyncsTheFileInfo) {
  MessengerUser& u = Started("confirm");
  EXPECT_EQ(0, u.messenger->Confirm_PreviewPicFileDownloaded(kPeer, L"m1", 0));
  EXPECT_EQ(u.ui.count("UI_Slot071"), 1);
  EXPECT_EQ(0, u.messenger->Confirm_PreviewPicFileDownloaded(kPeer, L"unknown", 5));
  EXPECT_EQ(u.ui.count("UI_Slot071"), 2);
  EXPECT_TRUE(contents_.syncs.empty());

  auto* stickers = u.messenger->member_as<StickerReqTracker>(M::StickerReqTracker);
  ASSERT_NE(stickers, nullptr);
  stickers->Track(L"sticker-1");
  u.messenger->Confirm_PreviewPicDownloadedByWebFileID(L"sticker-1", L"w1", 0);
  EXPECT_EQ(stickers_.events, std::vector<std::string>{"7|1|0|sticker-1"});
  EXPECT_EQ(u.ui.count("UI_Slot101"), 0);
  u.messenger->Confirm_PreviewPicDownloadedByWebFileID(L"sticker-1", L"w1", 3);
  EXPECT_EQ(u.ui.count("UI_Slot101"), 1);
  EXPECT_EQ(contents_.syncs, std::vector<std::string>{"w1|1"});
}

TEST_F(MessengerPreviewTest, AFailedPreviewOfAStoredMessageWithAWebFileAsksASync) {
  MessengerUser& u = Started("confirmsync");
  ASSERT_NE(AddBuddy(u, kPeer), nullptr);
  int32_t created = 0, isGroup = 0;
  COrvaMessage* m = Data(u)->MakeMessage(created, kPeer, isGroup);
  ASSERT_NE(m, nullptr);
  m->m_messageId = L"m-pic";
  m->m_senderJid = kPeer;
  m->m_type = MessageType_Text;
  m->m_state = 2;
  m->m_messageTime = Jvt::Time::Now();
  int32_t changed = 0;
  ASSERT_TRUE(Data(u)->AddMessage(m, changed, 1));
  auto file = std::make_unique<COrvaPictureFile>(kPeer, 1);
  file->SetWebFileId(L"w-pic");
  m->SetFile(file.get());
  u.messenger->Confirm_PreviewPicFileDownloaded(kPeer, L"m-pic", 2);
  EXPECT_EQ(contents_.syncs, std::vector<std::string>{"w-pic|1"});
  m->SetFile(nullptr);
}

TEST_F(MessengerPreviewTest, PreparingAPreviewQueuesLeavesADownloadedPictureAndReusesACompleteDownload) {
  MessengerUser& u = Started("prepare");
  u.messenger->realPreviewDownload = true;
  COrvaAutoRequestHelper* queue = Queue(u);
  ASSERT_NE(queue, nullptr);

  // No web file id: queued.
  Picture bare = MakePicture(L"m-bare", L"");
  const size_t before = queue->requests.size();
  u.messenger->PreparePreviewDownload(bare.message.get());
  u.messenger->PreparePreviewDownload(nullptr);
  EXPECT_EQ(bare.message->m_autoRequestPending, 1);
  EXPECT_EQ(queue->requests.size(), before + 1);

  // Bound and downloaded with its preview: left alone.
  const std::string local = tqn::test::tmp_path("whole.png");
  const std::string preview = tqn::test::tmp_path("preview.png");
  ASSERT_TRUE(tqn::test::write_file(local, "picture"));
  ASSERT_TRUE(tqn::test::write_file(preview, "preview"));
  Picture done = MakePicture(L"m-done", L"w-done");
  COrvaFileDownloadInfo held;
  held.SetWebFileID(L"w-done");
  held.SetLocalPath(W(local));
  held.SetDownloaded(1);
  held.SetPreviewPath(W(preview));
  held.SetPreviewDownloaded(1);
  done.file->SetDownloadInfo(&held);
  u.messenger->PreparePreviewDownload(done.message.get());
  EXPECT_EQ(done.message->m_autoRequestPending, 0);
  EXPECT_EQ(u.ui.count("UI_Slot071"), 0);

  // Not bound, a complete download of the same web file in the data: bound to it.
  auto* info = new COrvaFileDownloadInfo;
  info->SetWebFileID(L"w-reuse");
  info->SetLocalPath(W(local));
  info->SetPreviewPath(W(preview));
  info->SetPreviewDownloaded(1);
  info->SetState(3);
  ASSERT_TRUE(Data(u)->AddDownloadInfo(info));
  Picture reuse = MakePicture(L"m-reuse", L"w-reuse");
  u.messenger->PreparePreviewDownload(reuse.message.get());
  EXPECT_EQ(reuse.file->GetDownloadInfo(), info);
  EXPECT_EQ(reuse.file->GetPicturePreviewPath(), W(preview));
  EXPECT_TRUE(reuse.file->IsPicturePreviewDownloaded());
  EXPECT_EQ(reuse.message->m_autoRequestPending, 0);
  EXPECT_EQ(u.ui.count("UI_Slot071"), 1);

  // Not bound and nothing reusable: queued.
  Picture fresh = MakePicture(L"m-fresh", L"w-fresh");
  u.messenger->PreparePreviewDownload(fresh.message.get());
  EXPECT_EQ(fresh.message->m_autoRequestPending, 1);
  queue->ClearAll();
  for (Picture* p : {&bare, &done, &reuse, &fresh}) p->message->SetFile(nullptr);
  done.file->SetDownloadInfo(nullptr);
  reuse.file->SetDownloadInfo(nullptr);
}

}  // namespace
}  // namespace vcards_test
}  // namespace ns_orva_messager
