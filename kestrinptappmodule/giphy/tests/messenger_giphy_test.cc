// GIFs of the messenger over the real GIF cache of a signed-in test user: their files in the GIF
// folder (hostile ids included), one download per GIF and size with every request answered, the
// cancels, the readiness of a file and the hot list's check; and a download from a loopback
// server through the web-service module.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/testing/ListsMessengerFixture.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedWebService.h"
#include "kestrinptappmodule/mmessager/testing/UrlDownloadSink.h"
#include "kestrinptappmodule/tests/served_folder.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/services.h"
#include "outside/websvc/messenger_requests.h"
#include "outside/websvc/script.h"
#include "outside/websvc/webservice.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace ns_orva_messager {
namespace giphy_test {
namespace {

namespace fs = std::filesystem;

std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s).c_str()); }

// The product's GIF completion; downloads by URL are recorded (ids "dl-N") unless `realDownloads`.
class GiphyMessenger : public testing::ListsMessenger {
 public:
  bool realDownloads = false;
  bool refuseUrlDownloads = false;
  std::vector<std::pair<std::string, std::string>> urlDownloads;  // (URL, local path)
  // Takes the place of the web transfer. The id counts the recorded downloads, so the first is
  // "dl-1" and the second "dl-2"; a joined request does not get here and adds none. A refusal
  // answers 0 and records nothing.
  int32_t DownloadFileByUrl(const Jvt::CStringW& url, const Jvt::CStringW& localPath, int32_t word,
                            Jvt::CStringW& outRequestId, int32_t word2, int32_t track) override {
    if (realDownloads) return COrvaMessenger::DownloadFileByUrl(url, localPath, word, outRequestId, word2, track);
    if (refuseUrlDownloads) return 0;
    urlDownloads.emplace_back(U8(url), U8(localPath));
    outRequestId = W("dl-" + std::to_string(urlDownloads.size()));
    return 1;
  }
  bool OnDownloadGIFFromGiphyByUrl(const Jvt::CStringW& requestId, int32_t result) override {
    // Named with its class so that the product's completion runs, whatever ListsMessenger does
    // with this call.
    return COrvaMessenger::OnDownloadGIFFromGiphyByUrl(requestId, result);
  }
};

// Keeps the answers of the three GIF slots in arrival order, so tests can check both how many came
// and which came first.
class GiphyUI : public testing::ListsUI {
 public:
  std::vector<GiphyDownloadResult_s> downloads;
  std::vector<GiphyListResult_s> searches, hotLists;
  void UI_Slot136(const GiphyListResult_s& result) override { searches.push_back(result); }
  void UI_Slot137(const GiphyListResult_s& result) override { hotLists.push_back(result); }
  void UI_Slot138(const GiphyDownloadResult_s& result) override { downloads.push_back(result); }
};

using GiphyUser = testing::ListsUser<GiphyMessenger>;

class MessengerGiphyTest : public testing::ListsFixture<GiphyUser, GiphyUI> {
 protected:
  // An item with no local path yet, as a search leaves it: cached, but with no file ready. The
  // .invalid host cannot resolve, so a request that slipped past the recorder would reach no
  // server.
  static IMMessageData Item(const std::string& id) {
    IMMessageData item;
    item.gifId = W(id);
    item.firstUrl = W("https://gifs.invalid/" + id + "/small.gif");
    item.firstValue = 100;
    return item;
  }
  // The URL defaults to the same text for all ids, so whether downloads are shared in these tests
  // depends on id and kind, not on the URL.
  static GiphyDownloadParam_s Download(const std::string& id, int32_t kind, const std::string& context,
                                       const std::string& url = "https://gifs.invalid/x.gif") {
    GiphyDownloadParam_s d;
    d.gifId = W(id);
    d.kind = kind;
    d.contextText = W(context);
    d.url = W(url);
    return d;
  }
  static fs::path GifFolder(GiphyUser& u) {
    Jvt::CStringW folder;
    EXPECT_EQ(1, u.messenger->GetDataFolder(folder));
    // Made canonical so that a symlink or a ".." in the data folder's path does not spoil a
    // comparison; weakly_canonical also accepts a path that does not exist yet.
    return fs::weakly_canonical(fs::path(U8(folder)) / "giphy");
  }
};

TEST_F(MessengerGiphyTest, FilesLandInTheGifFolderUnderTheirIds) {
  GiphyUser& u = Started("paths");
  GiphyMessenger& m = u.m();
  struct Case {
    std::string id;
    int32_t kind;
    std::string name;
  };
  // Traced through the escaping: '.' is byte 2E and '/' is 2F, so "../x" becomes %2E%2E%2Fx, while
  // "%2F" has just its '%' escaped and becomes %252F. "Mix-ed_9" has nothing to escape.
  const std::vector<Case> cases = {
      {"abc123", 0, "abc123.gif"},
      {"abc123", 1, "abc123_BigPic.gif"},
      {"Mix-ed_9", 0, "Mix-ed_9.gif"},
      {"../x", 0, "%2E%2E%2Fx.gif"},
      {"a/b", 1, "a%2Fb_BigPic.gif"},
      {"..", 0, "%2E%2E.gif"},
      {"%2F", 0, "%252F.gif"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.id);
    Jvt::CStringW requestId;
    ASSERT_TRUE(m.DownloadGIFFromGiphyByUrl(Download(c.id, c.kind, "ctx"), requestId));
    // The downloads are left running, so one more record per case also shows that "abc123" with
    // kind 1 did not join "abc123" with kind 0.
    ASSERT_EQ(i + 1, m.urlDownloads.size());
    const fs::path path(m.urlDownloads.back().second);
    // The parent has to be the GIF folder itself; an id whose slash came through would put the
    // file into another folder.
    EXPECT_EQ(GifFolder(u), fs::weakly_canonical(path.parent_path()));
    EXPECT_TRUE(fs::is_directory(path.parent_path()));
    EXPECT_EQ(c.name, path.filename().string());
  }
  // The same id gives the same file every time.
  EXPECT_EQ(U8(m.GetGiphyFilePath(L"../x", 0)), m.urlDownloads[3].second);

  Jvt::CStringW requestId;
  EXPECT_FALSE(m.DownloadGIFFromGiphyByUrl(Download("", 0, "ctx"), requestId));
  GiphyDownloadParam_s noUrl = Download("abc", 0, "ctx");
  noUrl.url = Jvt::CStringW();
  EXPECT_FALSE(m.DownloadGIFFromGiphyByUrl(noUrl, requestId));
  m.refuseUrlDownloads = true;
  EXPECT_FALSE(m.DownloadGIFFromGiphyByUrl(Download("other", 0, "ctx"), requestId));
  // None of the three failed calls added a download: two stop at the parameter check, the third at
  // the refusal.
  EXPECT_EQ(cases.size(), m.urlDownloads.size());
}

// Two requests for the same GIF and size share one download; each hears of its end with its own
// context, and the cached item learns its file. Another size is another download.
TEST_F(MessengerGiphyTest, OneDownloadPerGifAndKindAnswersEveryRequest) {
  GiphyUser& u = Started("shared");
  GiphyMessenger& m = u.m();
  // The item has to be cached first, since the completion writes the file's path into an existing
  // item and does not create one.
  ASSERT_TRUE(m.GiphyCache()->AddGiphyInfo(Item("g1")));
  EXPECT_FALSE(m.IsGiphyFileReady(L"g1", 0));

  Jvt::CStringW first, second, big;
  ASSERT_TRUE(m.DownloadGIFFromGiphyByUrl(Download("g1", 0, "first"), first));
  ASSERT_TRUE(m.DownloadGIFFromGiphyByUrl(Download("g1", 0, "second"), second));
  ASSERT_TRUE(m.DownloadGIFFromGiphyByUrl(Download("g1", 1, "big"), big));
  // Three requests but two downloads: kind 0 is shared and kind 1 runs alone.
  EXPECT_EQ(2u, m.urlDownloads.size());
  EXPECT_NE(first, second);

  const std::string small = m.urlDownloads[0].second;
  // An empty file is put where the download would write, to tell a known path from a ready file
  // further down.
  ASSERT_TRUE(tqn::test::write_file(small, std::string_view()));
  EXPECT_TRUE(m.OnDownloadGIFFromGiphyByUrl(first, 0));
  // One completion gives two answers, the starter's first and then that of the request which
  // joined.
  ASSERT_EQ(2u, ui_.downloads.size());
  EXPECT_EQ(first, ui_.downloads[0].requestId);
  EXPECT_EQ(Jvt::CStringW(L"first"), ui_.downloads[0].contextText);
  EXPECT_EQ(second, ui_.downloads[1].requestId);
  EXPECT_EQ(Jvt::CStringW(L"second"), ui_.downloads[1].contextText);
  for (const GiphyDownloadResult_s& r : ui_.downloads) {
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(Jvt::CStringW(L"g1"), r.gifId);
    EXPECT_EQ(small, U8(r.localPath));
  }
  IMMessageData item;
  ASSERT_TRUE(m.GetGiphyInfo(L"g1", item));
  EXPECT_EQ(small, U8(item.localPath));
  EXPECT_FALSE(m.IsGiphyFileReady(L"g1", 0));  // an empty file is not ready
  ASSERT_TRUE(tqn::test::write_file(small, "GIF89a"));
  EXPECT_TRUE(m.IsGiphyFileReady(L"g1", 0));
  EXPECT_FALSE(m.IsGiphyFileReady(L"g1", 1));
  EXPECT_FALSE(m.IsGiphyFileReady(L"unknown", 0));

  // A finished id is answered once; a failed download still reaches the interface, the item
  // keeps no path.
  EXPECT_FALSE(m.OnDownloadGIFFromGiphyByUrl(first, 0));
  EXPECT_FALSE(m.OnDownloadGIFFromGiphyByUrl(L"", 0));
  ui_.downloads.clear();
  // True means that the id was known and answered, not that the download worked; the 7 is passed
  // on to the interface.
  EXPECT_TRUE(m.OnDownloadGIFFromGiphyByUrl(big, 7));
  ASSERT_EQ(1u, ui_.downloads.size());
  EXPECT_EQ(7, ui_.downloads[0].result);
  ASSERT_TRUE(m.GetGiphyInfo(L"g1", item));
  EXPECT_TRUE(item.bigPicturePath.IsEmpty());
}

TEST_F(MessengerGiphyTest, CancelsKeepSharedDownloadsAndStopLoneOnes) {
  GiphyUser& u = Started("cancel");
  GiphyMessenger& m = u.m();
  Jvt::CStringW running, joined, lone;
  ASSERT_TRUE(m.DownloadGIFFromGiphyByUrl(Download("g1", 0, "a"), running));
  ASSERT_TRUE(m.DownloadGIFFromGiphyByUrl(Download("g1", 0, "b"), joined));
  ASSERT_TRUE(m.DownloadGIFFromGiphyByUrl(Download("g2", 0, "c"), lone));
  // Clears the recorded calls so that the counts below cover the cancels alone.
  m.calls.clear();

  EXPECT_EQ(0, m.CancelGiphyDownload(L""));
  // The running id while another waits: the download goes on.
  EXPECT_EQ(1, m.CancelGiphyDownload(running));
  EXPECT_EQ(0, m.count("CancelRequest(" + U8(running) + ",1)"));
  // A second request for the same GIF: only it goes.
  Jvt::CStringW third;
  ASSERT_TRUE(m.DownloadGIFFromGiphyByUrl(Download("g1", 0, "c"), third));
  // The tracker drops just this joined request, so it gets no answer when the download ends.
  EXPECT_EQ(1, m.CancelGiphyDownload(third));
  EXPECT_EQ(2u, m.urlDownloads.size());  // g1 and g2, nothing new
  EXPECT_TRUE(m.OnDownloadGIFFromGiphyByUrl(running, 0));
  // The cancelled starter is still answered, since the transfer goes on under its id, and the
  // joined request follows it. The third, cancelled above, is absent.
  ASSERT_EQ(2u, ui_.downloads.size());
  EXPECT_EQ(running, ui_.downloads[0].requestId);
  EXPECT_EQ(joined, ui_.downloads[1].requestId);
  // A download nobody shares is cancelled with the web request.
  EXPECT_EQ(1, m.CancelGiphyDownload(lone));
  EXPECT_EQ(1, m.count("CancelRequest(" + U8(lone) + ",1)"));
  // The cancel took the record away, so a late completion finds nothing to answer.
  EXPECT_FALSE(m.OnDownloadGIFFromGiphyByUrl(lone, 0));
}

TEST_F(MessengerGiphyTest, HotListNeedsAnUpdateUntilEveryHotGifIsCached) {
  GiphyUser& u = Started("hot");
  GiphyMessenger& m = u.m();
  // Only the first two pieces have both an id and a keyword, so the hot map gets h1 and h2.
  m.SetHotGiphyListText("h1,cats;h2,dogs;broken;,x");
  std::vector<Jvt::CStringW> hot;
  ASSERT_TRUE(m.GiphyCache()->AddGiphyInfo(Item("h1")));
  EXPECT_EQ(1, m.CheckIfNeedUpdateHotGiphyInfo(hot));
  // h1 was found before h2 turned out to be missing, yet the list stays empty: it is filled after
  // the last id has passed.
  EXPECT_TRUE(hot.empty());
  ASSERT_TRUE(m.GiphyCache()->AddGiphyInfo(Item("h2")));
  EXPECT_EQ(0, m.CheckIfNeedUpdateHotGiphyInfo(hot));
  EXPECT_EQ((std::vector<Jvt::CStringW>{L"h1,cats", L"h2,dogs"}), hot);
}

using testing::ScriptedWebService;

KV_webservice::GiphyResultItem_s ResultItem(const std::string& id) {
  KV_webservice::GiphyResultItem_s r;
  r.giphyId = W(id);
  r.secondText = W("title of " + id);
  // The first number is the one FillGiphyInfo copies, here 100, 101 and 102; the second differs so
  // that a mix-up would show. "original" is a size that FillGiphyInfo does not look for.
  r.images[L"fixed_height_small"] = {W("https://gifs.invalid/" + id + "/hs.gif"), 100, 200};
  r.images[L"fixed_width_small"] = {W("https://gifs.invalid/" + id + "/ws.gif"), 101, 201};
  r.images[L"fixed_height"] = {W("https://gifs.invalid/" + id + "/h.gif"), 102, 202};
  r.images[L"original"] = {W("https://gifs.invalid/" + id + "/o.gif"), 9, 9};
  return r;
}

TEST_F(MessengerGiphyTest, SearchResultsAreCachedAndReachTheInterface) {
  ScriptedWebService web;
  GiphyUser& u = Started("search");
  GiphyMessenger& m = u.m();
  Jvt::CStringW requestId;
  GiphySearchParam_s search;
  EXPECT_EQ(0, m.GetGIFFromGiphyByStr(search, requestId));  // no keyword, nothing sent
  EXPECT_TRUE(web.ws.script().Calls().empty());

  outside::websvc::Script::rule answer;
  // Delivered on the next turn of the loop, so GetGIFFromGiphyByStr has returned its id before the
  // completion runs.
  answer.delivery = outside::websvc::Script::when::next_pump;
  answer.fill = [](KV_webservice::BaseRequest& r) {
    auto& q = dynamic_cast<KV_webservice::GetGIFFromGiphyByStrRequest&>(r);
    // A result without an id sits between two good ones, to show that the completion skips it and
    // goes on.
    q.result.items = {ResultItem("s1"), KV_webservice::GiphyResultItem_s{}, ResultItem("s2")};
  };
  web.ws.script().OnRequestType(KV_webservice::GetGIFFromGiphyByStrRequest::kType, answer);
  search.keyword = L"cats";
  search.secondText = L"en";
  search.number = 25;
  ASSERT_EQ(1, m.GetGIFFromGiphyByStr(search, requestId));
  EXPECT_FALSE(requestId.IsEmpty());
  // The completion arrives through this thread's message loop, so the wait has to run it; sleeping
  // alone would time out.
  ASSERT_TRUE(tqn::test::wait_until([&] {
    Jvt::MessageLoop::current()->RunOnce(10);
    return !ui_.searches.empty();
  }));
  const GiphyListResult_s& got = ui_.searches[0];
  EXPECT_EQ(0, got.result);
  EXPECT_EQ(requestId, got.requestId);
  EXPECT_EQ(Jvt::CStringW(L"cats"), got.keyword);
  EXPECT_EQ(Jvt::CStringW(L"en"), got.secondText);
  ASSERT_EQ(2u, got.items.size());  // the item without id is left out
  EXPECT_EQ(Jvt::CStringW(L"s1"), got.items[0].gifId);
  EXPECT_EQ(Jvt::CStringW(L"title of s1"), got.items[0].secondText);
  EXPECT_EQ(Jvt::CStringW(L"https://gifs.invalid/s1/hs.gif"), got.items[0].firstUrl);
  EXPECT_EQ(100, got.items[0].firstValue);
  EXPECT_EQ(Jvt::CStringW(L"https://gifs.invalid/s1/ws.gif"), got.items[0].secondUrl);
  EXPECT_EQ(Jvt::CStringW(L"https://gifs.invalid/s1/h.gif"), got.items[0].thirdUrl);
  IMMessageData cached;
  // Read from the cache and not from the answer: the item was also kept, with the search text as
  // its keyword.
  ASSERT_TRUE(m.GetGiphyInfo(L"s2", cached));
  EXPECT_EQ(std::vector<Jvt::CStringW>{L"cats"}, cached.keywords);

  // A failed search still reaches the interface, with its code.
  outside::websvc::Script::rule failed;
  failed.how = outside::websvc::Script::answer::fail;
  failed.delivery = outside::websvc::Script::when::next_pump;
  failed.code = 4001;
  web.ws.script().OnRequestType(KV_webservice::GetGIFFromGiphyByStrRequest::kType, failed);
  ASSERT_EQ(1, m.GetGIFFromGiphyByStr(search, requestId));
  ASSERT_TRUE(tqn::test::wait_until([&] {
    Jvt::MessageLoop::current()->RunOnce(10);
    // The first answer is still in the list, so the failed one is the second.
    return ui_.searches.size() == 2;
  }));
  EXPECT_EQ(4001, ui_.searches[1].result);
  EXPECT_EQ(requestId, ui_.searches[1].requestId);

  // A refused request answers 0 and no completion follows.
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  web.ws.script().OnRequestType(KV_webservice::GetGIFFromGiphyByStrRequest::kType, refused);
  EXPECT_EQ(0, m.GetGIFFromGiphyByStr(search, requestId));
}

TEST_F(MessengerGiphyTest, HotGifsCarryTheirHotKeywords) {
  ScriptedWebService web;
  GiphyUser& u = Started("hotfetch");
  GiphyMessenger& m = u.m();
  m.SetHotGiphyListText("h1,cats;h2,dogs");
  std::vector<std::wstring> asked;
  outside::websvc::Script::rule answer;
  answer.delivery = outside::websvc::Script::when::next_pump;
  answer.fill = [&asked](KV_webservice::BaseRequest& r) {
    auto& q = dynamic_cast<KV_webservice::GetGiphyInfoByGiphyIDRequest&>(r);
    for (const Jvt::CStringW& id : q.giphyIds) asked.emplace_back(id.view());
    // Answered in the reverse of the order asked, so the keywords below match only if they are
    // looked up by id and not by position.
    q.result.items = {ResultItem("h2"), ResultItem("h1")};
  };
  web.ws.script().OnRequestType(KV_webservice::GetGiphyInfoByGiphyIDRequest::kType, answer);
  Jvt::CStringW requestId;
  ASSERT_EQ(1, m.GetHotGiphyInfo(GiphySearchParam_s{}, requestId));
  ASSERT_TRUE(tqn::test::wait_until([&] {
    Jvt::MessageLoop::current()->RunOnce(10);
    return !ui_.hotLists.empty();
  }));
  EXPECT_EQ((std::vector<std::wstring>{L"h1", L"h2"}), asked);
  const GiphyListResult_s& got = ui_.hotLists[0];
  EXPECT_EQ(requestId, got.requestId);
  ASSERT_EQ(2u, got.items.size());
  EXPECT_EQ(std::vector<Jvt::CStringW>{L"dogs"}, got.items[0].keywords);
  EXPECT_EQ(std::vector<Jvt::CStringW>{L"cats"}, got.items[1].keywords);
  std::vector<Jvt::CStringW> hot;
  // The completion has put both GIFs into the cache, so the hot list now needs no update.
  EXPECT_EQ(0, m.CheckIfNeedUpdateHotGiphyInfo(hot));
}

// ---- GIF messages

class MessengerGiphySendTest : public MessengerGiphyTest {
 protected:
  const Jvt::CStringW peer_ = L"b@core.invalid";
  std::vector<std::wstring> sent_;  // the GIF id of each record the client was handed
  // Starts a user whose client notes the GIF id of each message it is asked to send, with the peer
  // added beforehand. Tests look at sent_ to tell a message that went out from one that was turned
  // down earlier.
  GiphyUser& Ready(const std::string& name, bool connected) {
    GiphyUser& u = Started(name, connected);
    u.client->onSend = [this](const tqn_xmpp::XmppMessageData& msg, bool) { sent_.emplace_back(msg.giphyId.view()); };
    EXPECT_TRUE(testing::AddPeerAndLoadSendInfos(u, *Jvt::MessageLoop::current(), peer_));
    return u;
  }
  SendMessageRequest_s Gif(const Jvt::CStringW& body = Jvt::CStringW()) const {
    SendMessageRequest_s r;
    // SendGiphyMessage does not read this field; it sets the GIF type itself, which the stored
    // message shows as 12.
    r.type = 12;
    r.sessionId = peer_;
    r.giphyId = L"g1";
    r.body = body;
    return r;
  }
  // Counts the pending-send rows, which SendGiphyMessage adds after a successful send and deletes
  // again for a carrier of embedded entries.
  static size_t SendInfoCount(GiphyUser& u) {
    std::vector<orva_data::MessageSendInfo_s> infos;
    std::vector<int32_t> flags;
    Data(u)->GetAllMessageSendInfos(infos, flags);
    return infos.size();
  }
  // Gives an empty list when there is no session with the peer. A message of another class comes
  // out as null, which the caller has to check.
  std::vector<COrvaMessage*> SessionMessages(GiphyUser& u) const {
    std::vector<COrvaMessage*> out;
    IOrvaChatSession* session = u.messenger->FindSessionByID(peer_);
    for (int32_t i = 0; session != nullptr && i < session->GetMessageCount(); ++i)
      out.push_back(dynamic_cast<COrvaMessage*>(session->GetMessageAt(i)));
    return out;
  }
};

TEST_F(MessengerGiphySendTest, RefusalsAndADownLinkStoreNothing) {
  GiphyUser& u = Ready("down", false);
  Jvt::CStringW id;
  SendMessageRequest_s noSession = Gif();
  noSession.sessionId = Jvt::CStringW();
  EXPECT_EQ(5, u.m().SendGiphyMessage(noSession, id));
  SendMessageRequest_s noGif = Gif();
  noGif.giphyId = Jvt::CStringW();
  EXPECT_EQ(5, u.m().SendGiphyMessage(noGif, id));
  // The parameters are complete here, so this call gets as far as the connection check and ends
  // with 1. The message made by then is freed, which is why nothing below finds a trace of it.
  EXPECT_EQ(1, u.m().SendGiphyMessage(Gif(), id));
  EXPECT_TRUE(id.IsEmpty());
  EXPECT_TRUE(SessionMessages(u).empty());
  EXPECT_EQ(0u, SendInfoCount(u));
  EXPECT_TRUE(sent_.empty());
}

TEST_F(MessengerGiphySendTest, AGifMessageIsSentStoredAndAwaitsItsAnswer) {
  GiphyUser& u = Ready("sent", true);
  ASSERT_TRUE(u.m().GiphyCache()->AddGiphyInfo(Item("g1")));
  Jvt::CStringW id;
  ASSERT_EQ(0, u.m().SendGiphyMessage(Gif(), id));
  ASSERT_FALSE(id.IsEmpty());
  auto* stored = dynamic_cast<COrvaMessage*>(Data(u)->FindMessage(peer_, id));
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(12, stored->m_type);
  EXPECT_EQ(Jvt::CStringW(L"g1"), stored->GetGiphyInfo());
  EXPECT_EQ(Jvt::CStringW(L"Hot Giphy"), stored->m_notifyText);
  // State 1 is set right after the send and the pending row is added with it; this test supplies
  // no answer from the peer, so both are still there.
  EXPECT_EQ(1, stored->GetMessageState());
  EXPECT_EQ(1u, SendInfoCount(u));
  EXPECT_EQ(std::vector<std::wstring>{L"g1"}, sent_);

  Jvt::CStringW second;
  ASSERT_EQ(0, u.m().SendGiphyMessage(Gif(L"look at this"), second));
  stored = dynamic_cast<COrvaMessage*>(Data(u)->FindMessage(peer_, second));
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(Jvt::CStringW(L"look at this"), stored->m_notifyText);
}

// The entries are kept as delivered GIF messages; the carrier went out and is kept nowhere (its
// row is gone and LeakSanitizer sees it freed).
TEST_F(MessengerGiphySendTest, EmbeddedEntriesAreStoredAndTheCarrierIsFreed) {
  GiphyUser& u = Ready("embedded", true);
  // g1 is not put into the cache here, so the message goes out under the bare id, as sent_
  // confirms below.
  SendMessageRequest_s r = Gif();
  r.embeddedMessages.entries = {{L"one", L"Cy", L"c@core.invalid", 1000}, {L"two", L"Di", L"d@core.invalid", 2000}};
  Jvt::CStringW id;
  ASSERT_EQ(0, u.m().SendGiphyMessage(r, id));
  EXPECT_FALSE(id.IsEmpty());
  // The returned id belongs to the carrier, and so no stored message is found under it.
  EXPECT_EQ(nullptr, Data(u)->FindMessage(peer_, id));
  EXPECT_EQ(0u, SendInfoCount(u));
  EXPECT_EQ(std::vector<std::wstring>{L"g1"}, sent_);
  std::vector<std::string> seen;
  for (COrvaMessage* m : SessionMessages(u)) {
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(12, m->m_type);
    // State 2 marks an entry as delivered, in contrast to the 1 of a message that has just been
    // sent.
    EXPECT_EQ(2, m->GetMessageState());
    seen.push_back(U8(m->GetBody()) + "|" + U8(m->GetSenderJID()) + "|" + U8(m->GetSenderName()));
  }
  // Sorted because the order of the entries in the session is not what is checked.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ((std::vector<std::string>{"one|c@core.invalid|Cy", "two|d@core.invalid|Di"}), seen);
}

// A GIF from a loopback server through the web-service module's real transfer.
TEST_F(MessengerGiphyTest, AGifDownloadFromALoopbackServer) {
  Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
  ScriptedWebService web;
  outside::websvc::WebService& ws = web.ws;
  ptapp_test::ServedFolder http("gif_served");
  ASSERT_TRUE(http.ok()) << http.Errors();
  // 5006 bytes in all, 6 of header text and 5000 of filler, so a transfer cut short would show in
  // the comparison below.
  const std::string body = "GIF89a" + std::string(5000, 'g');
  const std::string url = http.Put("cat.gif", body);
  GiphyUser& u = Started("served");
  GiphyMessenger& m = u.m();
  // Lets DownloadFileByUrl go through to the product's transfer instead of the recorder.
  m.realDownloads = true;
  // The application object hands every finished download by URL to the messenger.
  testing::UrlDownloadSink app(&m);
  // Without the sink the completion would not reach the messenger, and the wait below would run
  // out.
  ASSERT_EQ(1, ws.RegisterDownloadSink(&app));
  ASSERT_TRUE(m.GiphyCache()->AddGiphyInfo(Item("cat")));

  Jvt::CStringW first, second;
  ASSERT_TRUE(m.DownloadGIFFromGiphyByUrl(Download("cat", 1, "one", url), first));
  ASSERT_TRUE(m.DownloadGIFFromGiphyByUrl(Download("cat", 1, "two", url), second));
  ASSERT_TRUE(tqn::test::wait_until([&] {
    loop->RunOnce(10);
    return app.finished != 0;
  }));
  EXPECT_EQ(1, app.finished);
  ASSERT_EQ(2u, ui_.downloads.size());
  EXPECT_EQ(first, ui_.downloads[0].requestId);
  EXPECT_EQ(second, ui_.downloads[1].requestId);
  const fs::path file = GifFolder(u) / "cat_BigPic.gif";
  EXPECT_EQ(file, fs::weakly_canonical(U8(ui_.downloads[0].localPath)));
  EXPECT_EQ(body, tqn::test::read_file(file.string()));
  // Kind 1 is looked up through bigPicturePath, which the completion filled in because the item
  // was cached beforehand.
  EXPECT_TRUE(m.IsGiphyFileReady(L"cat", 1));
  // app is declared after web and is destroyed before it, so it is taken out of the service while
  // both still exist.
  ws.UnregisterDownloadSink(&app);
}

}  // namespace
}  // namespace giphy_test
}  // namespace ns_orva_messager
