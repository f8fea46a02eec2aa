// Message files and their transfers through the messenger: downloads of a message's file (resume
// from the partial file, a new place, disk space, encrypted keys, the meeting hand-over), web
// files by id, the picture and URL download results with their paths in my JID's folder, the
// user's pause, resume and cancel, the transfer manager's progress and time-outs, the receiver
// check and the revoke of a file still being sent. A download by URL runs against python's
// http.server on loopback through the web-service stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "kestrinptappmodule/mmessager/testing/UrlDownloadSink.h"
#include "kestrinptappmodule/mmessager/testing/SearchUtilDouble.h"
#include "kestrinptappmodule/tests/served_folder.h"
#include "kestrinptappmodule/xmpp/AvatarCacheIndex.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/services.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/webservice.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/wait.h"

namespace ns_orva_messager {
namespace transfer_test {
namespace {

using M = MessengerMember;
using testing::MessengerUser;
namespace fs = std::filesystem;

// The JID of the one peer these tests add. It serves as buddy key, as session id of the stored
// file messages and as their default sender; a message counts as outgoing when a test passes the
// user's own JID instead.
constexpr const wchar_t* kPeer = L"b@core.invalid";

// Recorded calls and paths are compared as UTF-8, so that gtest prints readable text on a
// mismatch. W builds its result from a C string, which means text with a NUL inside would be cut
// there.
std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s).c_str()); }

// Shared ground for the transfer tests: it starts a user with one loaded peer session, stores file
// messages whose ids follow from the message id, and asks the transfer manager what is running.
// Downloads are recorded in the messenger's `downloads` list, web-service calls in
// `util.fileWebService.calls` and user-interface events in `ui.transfers`.
class TransferTest : public testing::MessengerFixture {
 protected:
  void TearDown() override {
    // The free-space value belongs to no user, so it would outlive the test. The web-file test
    // ends with it at 10, and without this reset a later test's download could fail with error 22.
    outside::jvt::testing::set_free_disk_space(-1);
    testing::MessengerFixture::TearDown();
  }
  // Adds and starts a user, then waits for the peer and the stored send infos to be loaded. A
  // failure to load is reported but does not stop the test, because a function that returns a
  // value cannot use gtest's ASSERT macros.
  MessengerUser& Started(const std::string& name) {
    // The thread's loop (an earlier suite may have made it): database answers arrive on it.
    Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
    MessengerUser& u = AddUser(name);
    u.Start();
    EXPECT_TRUE(testing::AddPeerAndLoadSendInfos(u, *loop, kPeer));
    return u;
  }
  static COrvaMessengerData* Data(MessengerUser& u) { return u.messenger->member_as<COrvaMessengerData>(M::MessengerData); }
  static COrvaFileTransferManager* Transfers(MessengerUser& u) {
    return u.messenger->member_as<COrvaFileTransferManager>(M::FileTransferManager);
  }
  // A stored file message of the peer's session: a raw file of 5,000 bytes (or a JPEG picture)
  // with both ids, the message and file states and a local path as given.
  COrvaMessage* FileMessage(MessengerUser& u, const std::string& id, int32_t messageState, int32_t fileState,
                            const std::string& localPath = {}, bool picture = false, const Jvt::CStringW& sender = kPeer) {
    // The three counters are out-parameters that MakeMessage and AddMessage require; their values
    // are not looked at here.
    int32_t created = 0, isGroup = 0, changed = 0;
    COrvaMessage* m = Data(u)->MakeMessage(created, kPeer, isGroup);
    EXPECT_NE(nullptr, m);
    // A plain return stands in for ASSERT_NE, which compiles only in functions returning void. The
    // caller gets null and the failure is already recorded.
    if (m == nullptr) return nullptr;
    m->m_messageId = W(id);
    m->m_type = picture ? MessageType_PictureJpeg : MessageType_OtherFile;
    m->m_state = messageState;
    m->m_senderJid = sender;
    m->m_serverTime = L"1000";
    m->m_messageTime = Jvt::Time::Now();
    // Both branches are cast to the common interface because the conditional operator needs one
    // type for its two results.
    IOrvaFile* file = picture ? static_cast<IOrvaFile*>(new COrvaPictureFile(kPeer, 1))
                              : static_cast<IOrvaFile*>(new COrvaRawFile(kPeer));
    file->SetMessageId(W(id));
    file->SetSessionId(kPeer);
    // The two file ids are derived from the message id, so message "m-1" has "obj-m-1" and
    // "wf-m-1". Tests rebuild these strings to check that a request carries the right ids in the
    // right fields.
    file->SetMessageFileId(W("obj-" + id));
    file->SetWebFileId(W("wf-" + id));
    file->SetFileName(L"report.pdf");
    file->SetFileSize(5000);
    file->SetState(fileState);
    // With no path given the file keeps no local path at all, which is the case that makes a
    // download choose its own place in the session's folder.
    if (!localPath.empty()) file->SetLocalPath(W(localPath));
    EXPECT_TRUE(Data(u)->SaveFile(file));
    m->SetFile(file);
    EXPECT_TRUE(Data(u)->AddMessage(m, changed, 1));
    return m;
  }
  // A directory search whose results are the items, each with its picture download started
  // ("search-1", ...).
  bool SearchFound(MessengerUser& u, const std::vector<BuddySearchResultItem_s>& items) {
    // Both provider fields are set before the search runs, so that the results find a picture to
    // download and its start succeeds. The ids count in the order of the items: with two items the
    // second one's picture is "search-2".
    provider_.needDownload = true;
    provider_.downloadResult = 1;
    auto* search = u.messenger->member_as<COrvaMessengerSearchData>(M::SearchData);
    search->SetSearchProvider(&provider_);
    // The same search id goes to StartSearch and OnSearchResult, which ties the results to the
    // search just started.
    search->StartSearch(L"x", true, L"find-1");
    return search->OnSearchResult(items, L"find-1", static_cast<int32_t>(items.size()));
  }
  // Looks the message up by message id and session id together, the key under which the manager
  // files a message's transfer.
  static bool Transferring(MessengerUser& u, const std::string& id) {
    SessionMessageKey_s key;
    key.messageId = W(id);
    key.sessionId = kPeer;
    return Transfers(u)->IsMessageFileTransferring(key);
  }

  // The search provider outlives the users (their search data keep pointing at it).
  testing::SearchUtilDouble provider_;
};

// ---- Message-file downloads

TEST_F(TransferTest, AMessageFileResumesFromItsPartialFileOrStartsAnewAtANewPlace) {
  // File states met in these tests: 10 is set when a download starts, 11 by a download time-out,
  // 12 by a pause, and 13 stands for a finished file.
  MessengerUser& u = Started("resume");
  const std::string old = tqn::test::tmp_path("resume/old.pdf");
  // The partial data lies beside the target under its name plus ".qmdownload". Its length of 1,000
  // bytes is the resume offset expected below.
  ASSERT_TRUE(tqn::test::write_file(old + ".qmdownload", std::string(1000, 'x')));

  // The attachment's own path (given, or none given): resumed after the 1,000 bytes.
  for (const std::string& given : {old, std::string()}) {
    SCOPED_TRACE(given.empty() ? "no path given" : "its own path");
    // The length of the given path makes the ids differ: the pass without a path uses "m-own0",
    // the other one "m-own" followed by the path's length. Each pass thus gets a message of its
    // own that is not yet transferring.
    const std::string id = "m-own" + std::to_string(given.size());
    COrvaMessage* m = FileMessage(u, id, 2, 12, old);
    u.messenger->downloads.clear();
    EXPECT_EQ(1, u.messenger->FT_Download(kPeer, W(id), W(given)));
    ASSERT_EQ(1u, u.messenger->downloads.size());
    const DownloadFileParam_s& request = u.messenger->downloads[0];
    EXPECT_EQ(1000, request.resumeOffset);
    // The target is the stored path in both passes, so an empty argument means "where the file
    // already was" and not a new place.
    EXPECT_EQ(old, U8(request.targetPath));
    EXPECT_EQ("obj-" + id, U8(request.messageFileId));
    EXPECT_EQ("wf-" + id, U8(request.webFileId));
    EXPECT_EQ(1, request.rawFile);
    EXPECT_EQ(1, request.checkTransferPolicy);
    EXPECT_EQ(10, m->PeekFile()->GetState());
    EXPECT_TRUE(Transferring(u, id));
    // A second request while it runs starts nothing.
    EXPECT_EQ(1, u.messenger->FT_Download(kPeer, W(id), W(given)));
    EXPECT_EQ(1u, u.messenger->downloads.size());
  }
  // Starting a resumed download must leave the partial file alone; it holds the bytes before the
  // offset.
  EXPECT_TRUE(fs::exists(old + ".qmdownload"));

  // Another path: the old incomplete file goes, the new one starts at 0.
  ASSERT_TRUE(tqn::test::write_file(old, "part"));
  // State 11 marks the file as incomplete. Both the plain file and its partial companion now
  // exist, so the checks below show that the move removes the two of them.
  COrvaMessage* moved = FileMessage(u, "m-moved", 2, 11, old);
  const std::string fresh = tqn::test::tmp_path("resume/new.pdf");
  u.messenger->downloads.clear();
  EXPECT_EQ(1, u.messenger->FT_Download(kPeer, L"m-moved", W(fresh)));
  ASSERT_EQ(1u, u.messenger->downloads.size());
  // The 1,000 partial bytes belong to the old place. Carrying their offset over would leave a hole
  // at the start of the new file.
  EXPECT_EQ(0, u.messenger->downloads[0].resumeOffset);
  EXPECT_EQ(fresh, U8(moved->PeekFile()->GetLocalPath()));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(fs::exists(old + ".qmdownload"));

  // A complete file stays where it is.
  const std::string done = tqn::test::tmp_path("resume/done.pdf");
  ASSERT_TRUE(tqn::test::write_file(done, "whole"));
  // State 13 is what protects the file here: a request for another path must not delete a finished
  // download the way it deletes an incomplete one.
  FileMessage(u, "m-done", 2, 13, done);
  EXPECT_EQ(1, u.messenger->FT_Download(kPeer, L"m-done", W(tqn::test::tmp_path("resume/copy.pdf"))));
  EXPECT_TRUE(fs::exists(done));

  // Without a path and without a local one, the session's folder gets a new file.
  COrvaMessage* placed = FileMessage(u, "m-placed", 2, 0);
  EXPECT_EQ(1, u.messenger->FT_Download(kPeer, L"m-placed", L""));
  const std::string path = U8(placed->PeekFile()->GetLocalPath());
  // Only the file name is looked for, since the folder is the messenger's choice.
  EXPECT_NE(std::string::npos, path.find("report.pdf")) << path;
  // The chosen path must be stored in the file as well as sent in the request, or a later resume
  // would look in another place. The list was not cleared before this call, hence back().
  EXPECT_EQ(path, U8(u.messenger->downloads.back().targetPath));
}

TEST_F(TransferTest, ADownloadThatCannotStartSaysWhyInTheLastError) {
  MessengerUser& u = Started("errors");
  // One row per reason. A row switches on a single obstacle, so the last error can be put down to
  // it.
  const struct Row {
    const char* name;
    const char* id;
    int32_t messageFlags;  // end-to-end flags of the message
    const char* cipher;    // its version-1 cipher text
    bool noSpace, refused;
    int32_t lastError;
  } rows[] = {
      {"no space on the disk", "m-space", 0, "", true, false, 22},
      {"the key is not ready to decode", "m-e2e-wait", MessageFlag_E2E | MessageFlag_E2EFileKey, "", false, false, 39},
      {"the key does not decode", "m-e2e-bad", MessageFlag_E2E | MessageFlag_E2EFileKey, "not a cipher", false, false,
       38},
      {"the file service refuses", "m-refused", 0, "", false, true, 1},
      {"unknown message", nullptr, 0, "", false, false, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // 10 is less than the file's size of 5,000, so the space check fails before a request is made;
    // -1 lifts the limit again for the rows after it.
    outside::jvt::testing::set_free_disk_space(row.noSpace ? 10 : -1);
    u.messenger->refuseDownload = row.refused;
    u.messenger->downloads.clear();
    // The row without an id stores no message and asks for "m-none", which gives error 5.
    std::string id = "m-none";
    if (row.id != nullptr) {
      id = row.id;
      COrvaMessage* m = FileMessage(u, id, 2, 0, tqn::test::tmp_path(std::string("errors/") + id));
      // The message is changed after it was stored. This works because the messenger's data hold
      // this same object, so FT_Download sees the flags and the cipher text.
      m->m_flags |= row.messageFlags;
      // An empty text means the key has not arrived yet (39), while a text that is there but
      // cannot be decoded gives 38.
      m->m_e2ePart.cipherText = W(row.cipher);
    }
    EXPECT_EQ(0, u.messenger->FT_Download(kPeer, W(id), L""));
    EXPECT_EQ(row.lastError, u.messenger->GetLastError());
    // Only the refused row gets as far as the file service and leaves a recorded request; the
    // other obstacles are found before that.
    EXPECT_EQ(row.refused ? 1u : 0u, u.messenger->downloads.size());
    // A failed start must leave no entry in the transfer manager, or the next request would be
    // taken for one already running.
    EXPECT_FALSE(Transferring(u, id));
  }
  // "m-space" exists, but in the peer's session: a message id is not enough without its session.
  EXPECT_EQ(0, u.messenger->FT_Download(L"nobody@core.invalid", L"m-space", L""));
  EXPECT_EQ(0, u.messenger->FT_Download(L"", L"m-space", L""));
}

TEST_F(TransferTest, DuringAMeetingTheFilesCurrentPathIsHandedOver) {
  MessengerUser& u = Started("meeting");
  const std::string path = tqn::test::tmp_path("meeting/a.pdf");
  FileMessage(u, "m-1", 2, 0, path);
  FileMessage(u, "m-2", 2, 0, path);
  // The first download runs with no meeting and must make no web-service call, which shows that
  // the hand-over below comes from roomBusy alone.
  EXPECT_EQ(1, u.messenger->FT_Download(kPeer, L"m-1", L""));
  EXPECT_TRUE(u.util.fileWebService.calls.empty());
  u.util.roomBusy = 1;
  EXPECT_EQ(1, u.messenger->FT_Download(kPeer, L"m-2", L""));
  // The path handed over is the one stored in the file, as the call itself gave none.
  EXPECT_EQ(std::vector<std::string>{"HandOverLocalFile(" + path + ")"}, u.util.fileWebService.calls);
}

// A session's list of shown messages is checked one by one for its previews; gaps are skipped.
TEST_F(TransferTest, MessagesToCheckForPreviewsGoOneByOne) {
  MessengerUser& u = Started("previews");
  COrvaMessage* a = FileMessage(u, "m-a", 2, 0, {}, true);
  COrvaMessage* b = FileMessage(u, "m-b", 2, 0, {}, true);
  auto& sink = static_cast<IOrvaChatSessionSink&>(*u.messenger);
  u.messenger->calls.clear();
  // The empty list, the null inside a list and the single null must all pass without a call. That
  // leaves a and b from the list and b once more from the single call; a repeated message is not
  // filtered out.
  sink.MessagesNeedCheckAutoDownload(std::vector<IOrvaMessage*>{});
  sink.MessagesNeedCheckAutoDownload(std::vector<IOrvaMessage*>{a, nullptr, b});
  sink.MessagesNeedCheckAutoDownload(static_cast<IOrvaMessage*>(nullptr));
  sink.MessagesNeedCheckAutoDownload(static_cast<IOrvaMessage*>(b));
  EXPECT_EQ((std::vector<std::string>{"PreparePreviewDownload(m-a)", "PreparePreviewDownload(m-b)",
                                      "PreparePreviewDownload(m-b)"}),
            u.messenger->calls);
}

// ---- Web files by id

TEST_F(TransferTest, AWebFileDownloadsOnceAndKeepsAFinishedCopy) {
  MessengerUser& u = Started("webfile");
  COrvaMessengerData* data = Data(u);
  auto* file = new COrvaRawFile(L"");
  file->SetWebFileId(L"web-1");
  file->SetFileName(L"plan.pdf");
  file->SetFileSize(300);
  file->origin = 2;
  ASSERT_TRUE(data->AddWebFile(file));
  // The file is fetched again by its id, so the state checks below look at the object the
  // messenger itself finds.
  IOrvaFile* stored = data->GetWebFileByID(L"web-1");
  ASSERT_NE(nullptr, stored);

  Jvt::CStringW requestId;
  // An unknown id and an empty path are both turned down before a request is made, as the count of
  // one download after the valid call confirms.
  EXPECT_EQ(0, u.messenger->FT_DownloadByWebFileID(L"unknown", L"/x", requestId));
  EXPECT_EQ(0, u.messenger->FT_DownloadByWebFileID(L"web-1", L"", requestId));
  const std::string first = tqn::test::tmp_path("webfile/plan.pdf");
  ASSERT_EQ(1, u.messenger->FT_DownloadByWebFileID(L"web-1", W(first), requestId));
  EXPECT_EQ("down-1", U8(requestId));
  ASSERT_EQ(1u, u.messenger->downloads.size());
  EXPECT_EQ("web-1", U8(u.messenger->downloads[0].webFileId));
  EXPECT_EQ(first, U8(u.messenger->downloads[0].targetPath));
  EXPECT_EQ(1, u.messenger->downloads[0].rawFile);
  // A web file's transfer has no message; its state and the manager's count are what show that it
  // runs.
  EXPECT_EQ(10, stored->GetState());
  EXPECT_EQ(1u, Transfers(u)->GetRunningTransferCount());

  // Finished: the file is there and downloaded, so nothing more starts.
  ASSERT_TRUE(tqn::test::write_file(first, std::string(300, 'p')));
  stored->SetState(13);
  stored->SetDownloaded(true);
  // The call answers 1 for success although nothing starts, so a caller cannot read the result as
  // "a new request was made". The other target path is ignored too.
  EXPECT_EQ(1, u.messenger->FT_DownloadByWebFileID(L"web-1", W(tqn::test::tmp_path("webfile/again.pdf")), requestId));
  EXPECT_EQ(1u, u.messenger->downloads.size());

  // Complete but no longer counted as downloaded: a new copy elsewhere, the first one stays.
  stored->SetDownloaded(false);
  stored->SetState(13);
  const std::string second = tqn::test::tmp_path("webfile/second.pdf");
  EXPECT_EQ(1, u.messenger->FT_DownloadByWebFileID(L"web-1", W(second), requestId));
  // The finished first copy stays on disk, unlike an incomplete file, while the stored path moves
  // on to the second copy.
  EXPECT_TRUE(fs::exists(first));
  EXPECT_EQ(second, U8(stored->GetLocalPath()));

  outside::jvt::testing::set_free_disk_space(10);
  // State 0 takes the file out of the running state that the last start set, so that the call gets
  // as far as the space check: 10 free against 300 needed.
  stored->SetState(0);
  EXPECT_EQ(0, u.messenger->FT_DownloadByWebFileID(L"web-1", W(second), requestId));
  EXPECT_EQ(22, u.messenger->GetLastError());
}

// ---- Pictures and URLs

TEST_F(TransferTest, PictureResultsGoToTheirBuddyAndTheCacheIndex) {
  MessengerUser& u = Started("pictures");
  // The cache index is the process's and keeps its entries by path: pictures of their own for
  // this run, which no earlier run of the test has touched.
  const tqn::test::fresh_dir pictures("pictures");
  ASSERT_FALSE(pictures.path().empty());
  const std::string avatar = pictures.path() + "/avatar.png";
  const std::string big = pictures.path() + "/big.png";
  ASSERT_TRUE(tqn::test::write_file(avatar, "png"));
  ASSERT_TRUE(tqn::test::write_file(big, "png"));
  // The maps from request id to JID are filled by hand, as if the downloads had been started.
  // OnMMDownloadAvatar uses them to find out whose picture has come and of which kind.
  u.messenger->m_avatarRequests[L"av-1"] = kPeer;
  u.messenger->m_bigPictureRequests[L"pic-1"] = kPeer;
  u.messenger->m_bigPictureRequests[L"pic-2"] = kPeer;

  // An empty or unknown id is answered with 0 and tells the user interface nothing.
  EXPECT_EQ(0, u.messenger->OnMMDownloadAvatar(L"", W(avatar), 0));
  EXPECT_EQ(0, u.messenger->OnMMDownloadAvatar(L"unknown", W(avatar), 0));
  EXPECT_TRUE(u.ui.transfers.empty());

  // A finished avatar does three things: the buddy gets the local path, the cache index gets a
  // time for it, and slot 6 is told. A big picture goes to slot 7 together with its result code.
  EXPECT_EQ(1, u.messenger->OnMMDownloadAvatar(L"av-1", W(avatar), 0));
  EXPECT_EQ(avatar, U8(Data(u)->GetBuddyByJID(kPeer, 0)->GetLocalAvatarPath()));
  int64_t touched = 0;
  ASSERT_NE(nullptr, GetAvatarCacheIndex());
  EXPECT_TRUE(GetAvatarCacheIndex()->ReadTime(W(avatar), &touched));
  // A failed big picture still tells the user interface, and touches nothing.
  EXPECT_EQ(1, u.messenger->OnMMDownloadAvatar(L"pic-1", W(big), 7));
  EXPECT_FALSE(GetAvatarCacheIndex()->ReadTime(W(big), &touched));
  EXPECT_EQ(1, u.messenger->OnMMDownloadAvatar(L"pic-2", W(big), 0));
  EXPECT_TRUE(GetAvatarCacheIndex()->ReadTime(W(big), &touched));
  const std::string peer = U8(kPeer);
  EXPECT_EQ((std::vector<std::string>{"6(" + peer + ")", "7(" + peer + ",7)", "7(" + peer + ",0)"}), u.ui.transfers);
  // The entries are gone even for "pic-1", which failed with 7: a failure also uses up its
  // request.
  EXPECT_TRUE(u.messenger->m_avatarRequests.empty());
  EXPECT_TRUE(u.messenger->m_bigPictureRequests.empty());
  // Each request is answered once.
  EXPECT_EQ(0, u.messenger->OnMMDownloadAvatar(L"av-1", W(avatar), 0));

  // A search result's picture: slot 28 with its JID.
  BuddySearchResultItem_s item;
  item.jid = L"c@core.invalid";
  ASSERT_TRUE(SearchFound(u, {item}));
  u.ui.transfers.clear();
  EXPECT_EQ(1, u.messenger->OnMMDownloadAvatar(L"search-1", W(avatar), 0));
  EXPECT_EQ(std::vector<std::string>{"28(c@core.invalid)"}, u.ui.transfers);
}

TEST_F(TransferTest, PicturePathsLieInMyJidsFolderWhateverTheNamesHold) {
  // My JID names a folder, so these values try to climb out of it or to add a level, with both
  // kinds of slash.
  for (const std::string& myJid : {std::string("me@core.invalid"), std::string("../x"), std::string("a/b"),
                                   std::string(".."), std::string("..\\..\\y")}) {
    SCOPED_TRACE(myJid);
    // The number of users so far gives each pass a user name of its own.
    MessengerUser& u = AddUser("paths" + std::to_string(users_.size()));
    WebLoginInfo_s login;
    login.myJid = W(myJid);
    u.Start(&login);
    // weakly_canonical resolves the ".." parts even when the end of the path does not exist, so a
    // path that climbs out shows its real place in the comparisons below.
    const fs::path documents = fs::weakly_canonical(U8(Jvt::CFileName::GetSpecialFolder(5)));
    const Jvt::CStringW first = u.messenger->GetAvatarFilePath(kPeer);
    ASSERT_FALSE(first.IsEmpty());
    // The path must be the same on every call for one JID, or a stored avatar would not be found
    // again, and differ between JIDs, or one buddy's picture would replace another's.
    EXPECT_EQ(first, u.messenger->GetAvatarFilePath(kPeer));
    EXPECT_NE(first, u.messenger->GetAvatarFilePath(L"c@core.invalid"));
    const fs::path avatar = fs::weakly_canonical(U8(first));
    // The file must lie exactly two levels down: documents, my folder, avatar file. With "a/b"
    // used as it is, the grandparent would be documents/a; with ".." it would lie above documents.
    // Both fail here.
    EXPECT_EQ(documents, avatar.parent_path().parent_path());
    // rfind with position 0 tests for a prefix: it gives 0 only if the name starts with "avatar_".
    EXPECT_EQ(0u, avatar.filename().string().rfind("avatar_", 0));
    // Asking for the path also creates the folder, so a download can write there at once.
    EXPECT_TRUE(fs::is_directory(avatar.parent_path()));

    for (const std::string& url : {std::string("https://p.invalid/a/big.png?x=1"),
                                   std::string("https://p.invalid/..%2F..%2Fevil/../../out.png?x=1")}) {
      // The buddy is created outside the messenger's data and stays owned by the test. It is
      // deleted right after the call, before any of the exits below; the returned path is held in
      // a string of its own.
      COrvaBuddy* buddy = COrvaBuddy::CreateOrvaBuddy(nullptr);
      buddy->SetJidAndPhoneNumber(L"../../c@core.invalid", Jvt::CStringW());
      buddy->SetBigPictureUrl(W(url));
      const Jvt::CStringW pic = u.messenger->GetBuddyPicFilePath(buddy);
      delete buddy;
      // A name with nothing harmless left gives no file at all.
      if (url.find("evil") == std::string::npos) {
        ASSERT_FALSE(pic.IsEmpty());
      }
      if (pic.IsEmpty()) continue;
      // Both the buddy's JID and the URL try to climb. The picture must still land in the same
      // folder as the avatars.
      EXPECT_EQ(avatar.parent_path(), fs::weakly_canonical(U8(pic)).parent_path()) << U8(pic);
    }
  }
}

TEST_F(TransferTest, ADownloadByUrlFromALoopbackServerReportsProgressAndItsEnd) {
  Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
  // Set before the download starts, so that its end is delivered on the loop this test runs by
  // hand.
  Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(loop);
  outside::websvc::WebService ws;
  PTApp_SetServicesTestOverride(true, &ws, nullptr);
  struct OverrideOff {
    // The object is declared after the web service and so destroyed before it. The override is
    // therefore taken back while the service still exists, also when an ASSERT leaves the test
    // early.
    ~OverrideOff() { PTApp_SetServicesTestOverride(false, nullptr, nullptr); }
  } off;
  ptapp_test::ServedFolder http("url_served");
  ASSERT_TRUE(http.ok()) << http.Errors();
  // 3 << 20 is 3,145,728 bytes, the size checked again on the downloaded file.
  const std::string url = http.Put("big.bin", std::string(3 << 20, 'b'));
  MessengerUser& u = Started("url");
  // The application object hands every finished download by URL to the messenger.
  testing::UrlDownloadSink app(u.messenger.get());
  ASSERT_EQ(1, ws.RegisterDownloadSink(&app));

  Jvt::CStringW requestId;
  EXPECT_EQ(0, u.messenger->DownloadFileByUrl(L"", L"/x", 0, requestId, 0, 1));
  const std::string target = tqn::test::tmp_path("url/big.bin");
  fs::create_directories(fs::path(target).parent_path());
  ASSERT_NE(0, u.messenger->DownloadFileByUrl(W(url), W(target), 0, requestId, 0, 1));
  EXPECT_EQ(1u, Transfers(u)->GetRunningTransferCount());
  // The download runs on its own thread and its end waits for this loop: progress is pumped
  // before the loop runs, so the transfer is still running when its first report is taken
  // (a fast download would otherwise end before any report is pumped).
  ASSERT_TRUE(tqn::test::wait_until([&] {
    Transfers(u)->PumpProgress(u.messenger.get());
    return !u.ui.transfers.empty();
  }));
  ASSERT_TRUE(tqn::test::wait_until([&] {
    loop->RunOnce(10);
    Transfers(u)->PumpProgress(u.messenger.get());
    return app.finished != 0;
  }));
  // One more pump after the end, so that a report still waiting would show up after slot 94 and
  // break the check of the last event.
  Transfers(u)->PumpProgress(u.messenger.get());
  EXPECT_EQ(size_t{3} << 20, tqn::test::read_file(target).size());
  EXPECT_EQ(0u, Transfers(u)->GetRunningTransferCount());
  const std::string id = U8(requestId);
  ASSERT_FALSE(u.ui.transfers.empty());
  // The first event must be progress (slot 87) and the last one the end (slot 94) with result 0.
  // The number of progress reports between them depends on timing and is left open.
  EXPECT_EQ(0u, u.ui.transfers.front().rfind("87(" + id + ",", 0)) << u.ui.transfers.front();
  EXPECT_EQ("94(" + id + ",0)", u.ui.transfers.back());
  // The GIF handler is called for this plain download as well; whether slot 94 follows depends on
  // the id being in gifDownloads, as the next step shows.
  EXPECT_EQ(1, u.messenger->count("OnDownloadGIFFromGiphyByUrl(" + id + ",0)"));

  // A GIF download's end is the GIF's: no slot 94.
  u.messenger->gifDownloads.insert(L"gif-1");
  u.ui.transfers.clear();
  u.messenger->OnDownloadFileByUrl(L"gif-1", W(target), 0);
  EXPECT_TRUE(u.ui.transfers.empty());
  // The sink is destroyed before the web service, being declared later, so it has to be taken off
  // the list first.
  ws.UnregisterDownloadSink(&app);
}

// ---- Control

TEST_F(TransferTest, PauseKeepsTheProgressAndCancelsTheRequestWithReasonTwo) {
  MessengerUser& u = Started("pause");
  EXPECT_FALSE(u.messenger->FT_Pause(kPeer, L"m-none"));
  EXPECT_FALSE(u.messenger->FT_Pause(L"", L"m-none"));

  COrvaMessage* down = FileMessage(u, "m-down", 2, 0, tqn::test::tmp_path("pause/d.pdf"));
  ASSERT_EQ(1, u.messenger->FT_Download(kPeer, L"m-down", L""));
  // Progress takes two steps: the manager notes it under the request id, and PumpProgress carries
  // it on to the messenger. The 1,200 bytes must still be in the file after the pause.
  Transfers(u)->OnDownloadingProgress(L"down-1", 5000, 1200);
  Transfers(u)->PumpProgress(u.messenger.get());
  EXPECT_TRUE(u.messenger->FT_Pause(kPeer, L"m-down"));
  EXPECT_EQ(12, down->PeekFile()->GetState());
  EXPECT_EQ(1200u, down->PeekFile()->GetTransferredSize());
  EXPECT_FALSE(Transferring(u, "m-down"));

  // My own JID as sender makes this an outgoing file. Its pause leads to state 3, where a paused
  // download gets 12.
  COrvaMessage* up = FileMessage(u, "m-up", 1, 1, tqn::test::tmp_path("pause/u.pdf"), false, u.jid);
  SessionMessageKey_s key;
  key.messageId = L"m-up";
  key.sessionId = kPeer;
  // The upload is entered in the manager by hand, under the request id that the pause has to find
  // and cancel.
  Transfers(u)->AddMessageFileTransfer(L"up-7", key, 5000, 0, 0);
  EXPECT_TRUE(u.messenger->FT_Pause(kPeer, L"m-up"));
  EXPECT_EQ(3, up->PeekFile()->GetState());
  EXPECT_EQ((std::vector<std::string>{"CancelFileRequest(down-1,2)", "CancelFileRequest(up-7,2)"}),
            u.util.fileWebService.calls);
}

TEST_F(TransferTest, ResumeDownloadsAReceivedFileAndResendsAnOutgoingOne) {
  MessengerUser& u = Started("resume_ctl");
  EXPECT_EQ(0, u.messenger->FT_Resume(L"nobody@core.invalid", L"m-1", 0));
  EXPECT_EQ(0, u.messenger->FT_Resume(kPeer, L"m-none", 0));
  // In each of these message states a file from the peer counts as received, so resuming it means
  // downloading it to its stored path.
  for (int32_t state : {2, 3, 7}) {
    const std::string id = "m-in" + std::to_string(state);
    const std::string path = tqn::test::tmp_path("resume_ctl/" + id);
    FileMessage(u, id, state, 12, path);
    u.messenger->downloads.clear();
    EXPECT_EQ(1, u.messenger->FT_Resume(kPeer, W(id), 0));
    ASSERT_EQ(1u, u.messenger->downloads.size()) << state;
    EXPECT_EQ(path, U8(u.messenger->downloads[0].targetPath));
  }
  FileMessage(u, "m-out", 4, 3, tqn::test::tmp_path("resume_ctl/out.pdf"), false, u.jid);
  // Resending is recognised by its log line, since an outgoing file leaves nothing in the
  // downloads list; the count of 1 below is still from the last pass of the loop.
  tqn::test::log_capture log;
  u.messenger->FT_Resume(kPeer, L"m-out", 0);
  EXPECT_EQ(1u, u.messenger->downloads.size());  // no new download
  EXPECT_LE(1u, log.count("INFO", "[COrvaMessenger::ResendPendingMessageForSession]"));
}

TEST_F(TransferTest, CancelWithReasonOneEndsTheAttachmentAndAnUnsentMessage) {
  MessengerUser& u = Started("cancel");
  const std::string sentPath = tqn::test::tmp_path("cancel/sent.pdf");
  COrvaMessage* sent = FileMessage(u, "m-sent", 2, 0, sentPath);
  ASSERT_EQ(1, u.messenger->FT_Download(kPeer, L"m-sent", L""));
  EXPECT_TRUE(u.messenger->FT_Cancel(kPeer, L"m-sent", L"1"));
  // The message was already delivered and keeps state 2; only its attachment ends, with state 18
  // and its progress back at 0.
  EXPECT_EQ(2, sent->GetMessageState());
  EXPECT_EQ(18, sent->PeekFile()->GetState());
  EXPECT_EQ(0u, sent->PeekFile()->GetTransferredSize());
  EXPECT_FALSE(Transferring(u, "m-sent"));
  EXPECT_EQ(1, u.messenger->count("CancelRequest(down-1,1)"));
  // This call comes from the cancel: roomBusy is not set, and starting a download without it makes
  // no web-service call.
  EXPECT_EQ(std::vector<std::string>{"HandOverLocalFile(" + sentPath + ")"}, u.util.fileWebService.calls);

  COrvaMessage* unsent = FileMessage(u, "m-unsent", 1, 1, tqn::test::tmp_path("cancel/u.pdf"), false, u.jid);
  // The send info stands for a message still waiting to go out. The cancel must clear it along
  // with setting state 6, or the message would still count as being sent.
  ASSERT_TRUE(Data(u)->AddMessageSendInfo(L"m-unsent", kPeer, 1, 1000));
  EXPECT_TRUE(u.messenger->FT_Cancel(kPeer, L"m-unsent", L"1"));
  EXPECT_EQ(6, unsent->GetMessageState());
  EXPECT_EQ(0, testing::SendInfoFlag(*Data(u), L"m-unsent"));
  EXPECT_EQ(1, u.messenger->count("CancelRequest(,1)"));  // it was not in the transfer list

  // Another reason cancels the request only.
  COrvaMessage* other = FileMessage(u, "m-other", 1, 10, tqn::test::tmp_path("cancel/o.pdf"), false, u.jid);
  EXPECT_TRUE(u.messenger->FT_Cancel(kPeer, L"m-other", L"3"));
  // With reason 3 neither the message nor the file changes state, although the request is still
  // cancelled.
  EXPECT_EQ(1, other->GetMessageState());
  EXPECT_EQ(10, other->PeekFile()->GetState());
  EXPECT_EQ(1, u.messenger->count("CancelRequest(,3)"));
  EXPECT_FALSE(u.messenger->FT_Cancel(L"", L"m-other", L"1"));
}

TEST_F(TransferTest, TimeOutsMarkTheirFilesAndAlwaysReachTheUserInterface) {
  MessengerUser& u = Started("timeouts");
  COrvaMessage* down = FileMessage(u, "m-down", 2, 10);
  COrvaMessage* up = FileMessage(u, "m-up", 1, 1, {}, false, u.jid);
  ASSERT_TRUE(Data(u)->AddMessageSendInfo(L"m-up", kPeer, 1, 1000));
  SessionMessageKey_s key;
  key.sessionId = kPeer;
  key.messageId = L"m-down";
  // The file goes from 10 to 11, the incomplete state from which a later download can start again.
  u.messenger->OnDownloadTimeOut(key);
  EXPECT_EQ(11, down->PeekFile()->GetState());
  // From here the message, and then its session too, are unknown. There is no file to mark, yet
  // the user interface is still told.
  key.messageId = L"m-gone";
  u.messenger->OnDownloadTimeOut(key);
  key.sessionId = L"gone@core.invalid";
  u.messenger->OnDownloadTimeOut(key);
  // Handling a late time-out must not create the session it names.
  EXPECT_EQ(nullptr, Data(u)->FindChatSessionByID(L"gone@core.invalid"));
  key.sessionId = kPeer;
  key.messageId = L"m-up";
  // A timed-out upload fails the whole message: file state 2, message state 4, and the send info
  // cleared so that it no longer counts as waiting.
  u.messenger->OnUploadTimeOut(key);
  EXPECT_EQ(2, up->PeekFile()->GetState());
  EXPECT_EQ(4, up->GetMessageState());
  EXPECT_EQ(0, testing::SendInfoFlag(*Data(u), L"m-up"));
  u.messenger->OnDownloadTimeOut(L"r-1", L"wf-9");
  u.messenger->UploadToMyFileList_TimeOut(L"r-2");
  u.messenger->OnDownloadByUrlTimeOut(L"r-3");
  key.messageId = L"m-down";
  // The messenger gets a fraction and passes on a percentage: 0.25 becomes 25, 0.5 becomes 50 and
  // 1.0 becomes 100. Byte count and speed go through unchanged.
  u.messenger->OnProgress(key, 0.25, 1250, 8000);
  u.messenger->DownloadByFileID_OnProgress(L"r-4", L"wf-4", 0.5, 10, 20);
  u.messenger->UploadToMyFileList_OnProgress(L"r-5", 1.0, 30, 40);
  const std::string peer = U8(kPeer);
  EXPECT_EQ((std::vector<std::string>{"89(" + peer + ",m-down)", "89(" + peer + ",m-gone)",
                                      "89(gone@core.invalid,m-gone)", "90(" + peer + ",m-up)", "91(r-1,wf-9)",
                                      "92(r-2)", "93(r-3)", "84(" + peer + ",m-down,25,1250,8000)",
                                      "86(r-4,wf-4,50,10,20)", "88(r-5,100,30,40)"}),
            u.ui.transfers);
}

TEST_F(TransferTest, DeletingAWebFileAsksTheWebServiceAndMarksTheFile) {
  MessengerUser& u = Started("delete");
  auto* file = new COrvaRawFile(L"");
  file->SetWebFileId(L"web-d");
  file->origin = 2;
  ASSERT_TRUE(Data(u)->AddWebFile(file));
  Jvt::CStringW requestId;
  u.util.hasFileWebService = false;
  // Without the web service no request can be made, so the file must not be marked; otherwise it
  // would look as if its deletion had been asked for.
  EXPECT_EQ(0, u.messenger->FT_DeleteFileByID(L"web-d", requestId));
  EXPECT_FALSE(Data(u)->GetWebFileByID(L"web-d")->TestWebFlag4());
  u.util.hasFileWebService = true;
  EXPECT_NE(0, u.messenger->FT_DeleteFileByID(L"web-d", requestId));
  EXPECT_EQ("delete-1", U8(requestId));
  EXPECT_EQ(std::vector<std::string>{"DeleteWebFile(" + U8(u.jid) + ",web-d)"}, u.util.fileWebService.calls);
  // The mark is set as soon as the request is made, before any answer, and the file can still be
  // found by its id.
  EXPECT_TRUE(Data(u)->GetWebFileByID(L"web-d")->TestWebFlag4());
}

TEST_F(TransferTest, WithoutTheUtilityNothingStartsAndTheLastErrorIsFive) {
  // The user is added but not started, which is why the messenger has no utility to work with.
  MessengerUser& u = AddUser("noutil");
  Jvt::CStringW requestId;
  EXPECT_EQ(0, u.messenger->FT_DeleteFileByID(L"web-d", requestId));
  EXPECT_EQ(5, u.messenger->GetLastError());
  EXPECT_EQ(0, u.messenger->FT_DownloadByWebFileID(L"web-d", L"/x", requestId));
  EXPECT_EQ(5, u.messenger->GetLastError());
}

// ---- Receivers

TEST_F(TransferTest, CheckReceiverFindsKnownAndSearchedBuddiesButNeverMe) {
  MessengerUser& u = Started("receiver");
  EXPECT_EQ(nullptr, u.messenger->CheckReceiver(L""));
  // For a buddy already known, the very object from the data comes back, not a copy.
  EXPECT_EQ(Data(u)->GetBuddyByJID(kPeer, 1), u.messenger->CheckReceiver(kPeer));
  BuddySearchResultItem_s me, found;
  // My own JID is put among the results on purpose: being found by a search must not make me a
  // receiver.
  me.jid = u.jid;
  found.jid = L"s@core.invalid";
  found.firstName = L"Sue";
  found.email = L"sue@core.invalid";
  ASSERT_TRUE(SearchFound(u, {me, found}));
  const std::string avatar = tqn::test::tmp_path("receiver/s.png");
  ASSERT_TRUE(tqn::test::write_file(avatar, "png"));
  // The picture arrives before the buddy is added. CheckReceiver has to take its path over from
  // the search result, as the avatar check below shows.
  ASSERT_EQ(1, u.messenger->OnMMDownloadAvatar(L"search-2", W(avatar), 0));

  EXPECT_EQ(nullptr, u.messenger->CheckReceiver(u.jid));
  IOrvaBuddy* added = u.messenger->CheckReceiver(L"s@core.invalid");
  ASSERT_NE(nullptr, added);
  // A buddy found only by the search is added to the data by this call, so CheckReceiver is more
  // than a lookup.
  EXPECT_EQ(added, Data(u)->GetBuddyByJID(L"s@core.invalid", 1));
  EXPECT_EQ(L"Sue", added->GetFirstName());
  EXPECT_EQ(avatar, U8(added->GetLocalAvatarPath()));
  EXPECT_EQ(nullptr, u.messenger->CheckReceiver(L"nobody@core.invalid"));
}

// ---- The revoke of a file still being sent

TEST_F(TransferTest, RevokingAFileStillBeingSentCancelsItLocallyAndSendsNothing) {
  MessengerUser& u = Started("revoke");
  // The client counts as connected, so that nothing being sent is due to the revoke itself and not
  // to a lack of connection.
  u.client->connectionState = 1;
  int sent = 0;
  u.client->onSend = [&](const tqn_xmpp::XmppMessageData&, bool) { ++sent; };
  FileMessage(u, "m-sending", 1, 1, tqn::test::tmp_path("revoke/a.pdf"), false, u.jid);
  SessionMessageKey_s key;
  key.messageId = L"m-sending";
  key.sessionId = kPeer;
  // Entered by hand as a running upload, so that the revoke has a request id to cancel.
  Transfers(u)->AddMessageFileTransfer(L"up-3", key, 5000, 0, 0);
  EXPECT_EQ(1, u.messenger->DoRevokeMessage(kPeer, L"m-sending", 0));
  EXPECT_EQ(1, u.messenger->count("CancelRequest(up-3,1)"));
  EXPECT_FALSE(Transferring(u, "m-sending"));
  // The message is removed locally. The peer never received it, so there is nothing to revoke on
  // the other side and the send count stays 0.
  EXPECT_EQ(nullptr, Data(u)->FindMessage(kPeer, L"m-sending"));
  EXPECT_EQ(0, sent);
}

}  // namespace
}  // namespace transfer_test
}  // namespace ns_orva_messager
