// GIFs of the public GIF service as the chat uses them: the cached items, the hot list, and
// the downloads of their files into the GIF folder, one download per GIF and size however often
// it is asked for.
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMMessengerRequests.h"
#include "kestrinptappmodule/mmessager/MMGroupInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_string.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;
namespace fs = std::filesystem;

// The GIF id as one file name: letters, digits, '-' and '_' stay, every other byte of its UTF-8
// form becomes %XX. A hostile id ("../x", "a/b") thus stays a single name inside the GIF folder,
// and the same id always gives the same name.
std::string GiphyFileStem(const Jvt::CStringW& gifId) {
  const std::string utf8 = plat::text::wide_to_utf8(gifId.view());
  std::string out;
  out.reserve(utf8.size());
  // Taken as unsigned so that a byte of 0x80 or more stays a positive two-digit value: "é" is C3
  // A9 and gives %C3%A9. A signed char would reach %X as a negative int, and the buffer would cut
  // its eight digits down to the first two.
  for (unsigned char c : utf8) {
    // '%' and '.' do not count as plain. Escaping '%' keeps an id that looks escaped apart from a
    // real escape: "%2F" gives %252F while "/" gives %2F.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

// The web-service module's request runner, through the application object; null without it.
KV_webservice::IKVWebServiceRequestRunner* GiphyRunner() {
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  return ws != nullptr ? ws->GetRequestRunner() : nullptr;
}

// The notification text of a GIF message sent without a text of its own.
constexpr const wchar_t* kGiphyNotifyText = L"Hot Giphy";

// The three sizes a GIF item keeps, in its order.
constexpr const wchar_t* kGiphySmallHeight = L"fixed_height_small";
constexpr const wchar_t* kGiphySmallWidth = L"fixed_width_small";
constexpr const wchar_t* kGiphyHeight = L"fixed_height";

}  // namespace

// The GIF cache, linked to the messenger database on first use.
GiphyInfoData* COrvaMessenger::GiphyCache() {
  auto* gifs = member_as<GiphyInfoData>(M::GiphyInfoData);
  // Init runs on each call and its result is dropped, so a caller gets the cache even when no
  // database could be linked. Null means that the messenger has no such member.
  if (gifs != nullptr) gifs->Init();
  return gifs;
}

// Builds the one path for the file of a GIF and size, and makes the folder on the way. The answer
// is empty for an empty id or when GetDataFolder gives 0, and callers have to test for that.
// Example: id "a/b" with kind 1 gives a%2Fb_BigPic.gif.
Jvt::CStringW COrvaMessenger::GetGiphyFilePath(const Jvt::CStringW& gifId, int32_t kind) {
  Jvt::CStringW folder;
  if (gifId.IsEmpty() || GetDataFolder(folder) == 0) return Jvt::CStringW();
  const fs::path gifFolder = fs::path(plat::text::wide_to_utf8(folder.view())) / "giphy";
  std::error_code error;
  fs::create_directories(gifFolder, error);
  const std::string name = GiphyFileStem(gifId) + (kind == 1 ? "_BigPic" : "") + ".gif";
  return Jvt::CStringW(plat::text::utf8_to_wide((gifFolder / name).string()).c_str());
}

// Goes by the path kept in the cached item, not by the name GetGiphyFilePath would build.
// OnDownloadGIFFromGiphyByUrl sets that path after a successful download, so a file on disk that
// the cache has no path for counts as not ready.
bool COrvaMessenger::IsGiphyFileReady(const Jvt::CStringW& gifId, int32_t inKind) {
  IMMessageData item;
  if (!GetGiphyInfo(gifId, item)) return false;
  const Jvt::CStringW& path = inKind == 1 ? item.bigPicturePath : item.localPath;
  if (path.IsEmpty()) return false;
  std::error_code error;
  const auto size = fs::file_size(fs::path(plat::text::wide_to_utf8(path.view())), error);
  // The error has to be tested along with the size: on failure file_size returns the largest
  // uintmax_t value, which would pass as greater than 0.
  return !error && size > 0;
}

// Answers 1 when the cache is missing or lacks at least one hot GIF, and 0 when it holds them all.
// With 0 it appends one "id,keyword" text per hot GIF, for example "h1,cats"; an empty hot map
// gives 0 and appends nothing.
int32_t COrvaMessenger::CheckIfNeedUpdateHotGiphyInfo(std::vector<Jvt::CStringW>& outListOfHotGIFs) {
  const std::vector<Jvt::CStringW> ids = HotGiphyIds();
  GiphyInfoData* gifs = GiphyCache();
  if (gifs == nullptr) return 1;
  // Collected apart from the caller's list, so a GIF found missing halfway through leaves that
  // list as it was.
  std::vector<Jvt::CStringW> hot;
  for (const Jvt::CStringW& gifId : ids) {
    IMMessageData item;
    if (!gifs->GetGiphyInfo(gifId, item)) {
      JVT_LOG(1) << "[COrvaMessenger::CheckIfNeedUpdateHotGiphyInfo] default giphy is not exist";
      return 1;
    }
    Jvt::CStringW keyword;
    gifs->GetHotGiphyKeyword(gifId, &keyword);
    hot.push_back(gifId + L"," + keyword);
  }
  outListOfHotGIFs.insert(outListOfHotGIFs.end(), hot.begin(), hot.end());
  return 0;
}

// The hot map's ids, the map read from the hot-GIF list text when it is empty.
std::vector<Jvt::CStringW> COrvaMessenger::HotGiphyIds() {
  std::vector<Jvt::CStringW> ids;
  GiphyInfoData* gifs = GiphyCache();
  if (gifs == nullptr) return ids;
  // The text is parsed here only while the map is empty; a filled map is used as it stands,
  // without a comparison with the text.
  if (gifs->HotCount() == 0) gifs->SetHotGiphyMap(Jvt::UTF8ToWide(m_hotGiphyListText.view()));
  for (const auto& [gifId, keyword] : gifs->GetHotGiphyMap()) ids.emplace_back(gifId.c_str());
  return ids;
}

// Starts a download, or joins one already running for the same GIF and size. True means that
// outRequestId is set and the end is reported later through OnDownloadGIFFromGiphyByUrl; on false
// outRequestId is left untouched.
bool COrvaMessenger::DownloadGIFFromGiphyByUrl(const GiphyDownloadParam_s& download, Jvt::CStringW& outRequestId) {
  if (download.gifId.IsEmpty() || download.url.IsEmpty()) {
    JVT_LOG(3) << "[COrvaMessenger::DownloadGIFFromGiphyByUrl] param is invalid";
    return false;
  }
  const Jvt::CStringW localPath = GetGiphyFilePath(download.gifId, download.kind);
  auto* tracker = member_as<GiphyDownloadReqTracker>(M::GiphyDownloadReqTracker);
  if (localPath.IsEmpty() || tracker == nullptr) return false;
  Jvt::CStringW joinedId;
  // This has to come before DownloadFileByUrl: both requests have the same localPath, and a second
  // transfer would write to the same file. The joining request gets an id of its own, and its
  // context is kept with the running download.
  if (tracker->JoinRunningDownload(download.gifId, download.kind, download.contextText, joinedId)) {
    JVT_LOG(3) << "[COrvaMessenger::DownloadGIFFromGiphyByUrl] giphy is downloading, giphyID: " << download.gifId
               << ", reqID: " << joinedId;
    outRequestId = joinedId;
    return true;
  }
  Jvt::CStringW requestId;
  if (DownloadFileByUrl(download.url, localPath, 0, requestId, 0, 1) == 0 || requestId.IsEmpty()) {
    JVT_LOG(3) << "[COrvaMessenger::DownloadGIFFromGiphyByUrl] DownloadFileByUrl return false";
    return false;
  }
  // The completion brings just a request id and a result, so what the cache and the interface need
  // later is put into the record here.
  GiphyDownloadRecord record;
  record.requestId = requestId;
  record.localPath = localPath;
  record.url = download.url;
  record.contextText = download.contextText;
  record.giphyId = download.gifId;
  record.kind = download.kind;
  tracker->Track(requestId, record);
  outRequestId = requestId;
  return true;
}

// Ends a tracked download: takes its record, writes the file's path into the cached item on
// success, then answers the request that started it and those that joined it. A failed result goes
// the same way, without the cache step.
bool COrvaMessenger::OnDownloadGIFFromGiphyByUrl(const Jvt::CStringW& requestId, int32_t result) {
  auto* tracker = member_as<GiphyDownloadReqTracker>(M::GiphyDownloadReqTracker);
  if (requestId.IsEmpty() || tracker == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::OnDownloadGIFFromGiphyByUrl] param is invalid";
    return false;
  }
  if (result != 0) {
    JVT_LOG(3) << "[COrvaMessenger::OnDownloadGIFFromGiphyByUrl] return failed:" << result
               << ", requestID: " << requestId;
  }
  GiphyDownloadRecord record;
  // Take also removes the record, so a second completion for the same id, or a late one for a
  // stopped download, ends here with false and no request is answered twice.
  if (!tracker->Take(requestId, record)) return false;
  IMMessageData item;
  GiphyInfoData* gifs = GiphyCache();
  if (result == 0 && gifs != nullptr && gifs->GetGiphyInfo(record.giphyId, item)) {
    (record.kind == 1 ? item.bigPicturePath : item.localPath) = record.localPath;
    // UpdateGiphyInfo also gives false when nothing changed, for instance when a GIF is downloaded
    // again to the path its item already has.
    if (!gifs->UpdateGiphyInfo(item)) JVT_LOG(3) << "[COrvaMessenger::OnDownloadGIFFromGiphyByUrl] update DB failed";
  }
  if (m_pUI != nullptr) {
    GiphyDownloadResult_s answer;
    answer.result = result;
    answer.requestId = record.requestId;
    answer.url = record.url;
    answer.localPath = record.localPath;
    answer.contextText = record.contextText;
    answer.gifId = record.giphyId;
    m_pUI->UI_Slot138(answer);
    for (const GiphyPiggyBackRequest& joined : record.piggyBacked) {
      answer.requestId = joined.requestId;
      answer.contextText = joined.contextText;
      m_pUI->UI_Slot138(answer);
    }
  }
  return true;
}

// Gives 0 for an empty id and 1 for any other, known or not. The web request is stopped only when
// the tracker's Cancel says so; while another request waits for the same file, the transfer goes
// on.
int32_t COrvaMessenger::CancelGiphyDownload(const Jvt::CStringW& requestId) {
  if (requestId.IsEmpty()) return 0;
  auto* tracker = member_as<GiphyDownloadReqTracker>(M::GiphyDownloadReqTracker);
  if (tracker != nullptr && tracker->Cancel(requestId)) CancelRequest(requestId, 1);
  return 1;
}

// ---- the GIF service's two queries ----

int32_t COrvaMessenger::GetGIFFromGiphyByStr(const GiphySearchParam_s& search, Jvt::CStringW& outRequestId) {
  GiphyCache();
  if (search.keyword.IsEmpty()) return 0;
  KV_webservice::IKVWebServiceRequestRunner* runner = GiphyRunner();
  if (runner == nullptr) return 0;
  std::unique_ptr<MyGetGiphyRequest> request(new (std::nothrow)
                                                 MyGetGiphyRequest(this, &COrvaMessenger::OnGetGIFFromGiphyRequestDone));
  if (!request) return 0;
  request->searchText = search.keyword;
  request->text2 = search.secondText;
  request->text3 = Jvt::CStringW(std::to_wstring(search.number).c_str());
  request->giphyText = L"g";
  // Until the release() below, the unique_ptr owns the request, so a refusal needs no cleanup of
  // its own.
  if (runner->RunRequest(request.get(), 1) == 0) {
    JVT_LOG(3) << "[COrvaMessenger::GetGIFFromGiphyByStr] Failed to emit request, Int Params size:" << request->requestId
               << " command str:" << search.keyword;
    return 0;  // the request is freed here
  }
  // The module owns the request now; its completion hands it back.
  outRequestId = request.release()->requestId;
  JVT_LOG(1) << "[COrvaMessenger::GetGIFFromGiphyByStr] Emit request:" << outRequestId;
  return 1;
}

int32_t COrvaMessenger::GetHotGiphyInfo(const GiphySearchParam_s& unused, Jvt::CStringW& outRequestId) {
  (void)unused;
  // Besides giving the ids to ask for, HotGiphyIds fills the hot map from which the completion
  // later takes the keywords.
  const std::vector<Jvt::CStringW> ids = HotGiphyIds();
  KV_webservice::IKVWebServiceRequestRunner* runner = GiphyRunner();
  if (runner == nullptr) return 0;
  std::unique_ptr<MyGetGiphyInfoByGiphyIDRequest> request(
      new (std::nothrow) MyGetGiphyInfoByGiphyIDRequest(this, &COrvaMessenger::OnGetGiphyInfoByGiphyIDRequestDone));
  if (!request) return 0;
  request->giphyIds = ids;
  if (runner->RunRequest(request.get(), 1) == 0) {
    JVT_LOG(3) << "[COrvaMessenger::GetHotGiphyInfo] Failed to emit request, Int Params size:" << request->requestId;
    return 0;
  }
  // release() leaves the request alive for OnGetGiphyInfoByGiphyIDRequestDone, which takes it over
  // again. With get() here the unique_ptr would delete it on return, and the completion would be
  // handed a dangling pointer.
  outRequestId = request.release()->requestId;
  JVT_LOG(1) << "[COrvaMessenger::GetHotGiphyInfo] Emit request:" << outRequestId;
  return 1;
}

void COrvaMessenger::FillGiphyInfo(const KV_webservice::GiphyResultItem_s& result, IMMessageData& item) {
  // Without an id or images the item stays as the caller made it. A fresh one then keeps its empty
  // id, and GiphyInfoData::AddGiphyInfo does not cache an item without id.
  if (result.giphyId.IsEmpty() || result.images.empty()) return;
  item.gifId = result.giphyId;
  item.secondText = result.secondText;
  struct Variant {
    const wchar_t* name;
    Jvt::CStringW* url;
    int64_t* value;
  };
  for (const Variant& v : {Variant{kGiphySmallHeight, &item.firstUrl, &item.firstValue},
                           Variant{kGiphySmallWidth, &item.secondUrl, &item.secondValue},
                           Variant{kGiphyHeight, &item.thirdUrl, &item.thirdValue}}) {
    // A size missing from the result leaves its two fields untouched; the others are still filled.
    auto it = result.images.find(Jvt::CStringW(v.name));
    if (it == result.images.end()) continue;
    *v.url = it->second.url;
    *v.value = it->second.value1;
  }
}

void COrvaMessenger::OnGetGIFFromGiphyRequestDone(MyGetGiphyRequest* request) {
  std::unique_ptr<MyGetGiphyRequest> owned(request);  // the completion owns the request
  if (!owned || m_pUI == nullptr) return;
  // A failure is logged and then handled like a success: the interface still gets its answer, with
  // the code in result.
  if (owned->resultCode != 0) {
    JVT_LOG(3) << "[COrvaMessenger::OnGetGIFFromGiphyRequestDone] return failed:" << owned->resultCode;
  }
  GiphyCache();
  GiphyListResult_s answer;
  answer.result = owned->resultCode;
  answer.requestId = owned->requestId;
  answer.keyword = owned->searchText;
  answer.secondText = owned->text2;
  for (const KV_webservice::GiphyResultItem_s& result : owned->result.items) {
    if (result.giphyId.IsEmpty()) continue;
    IMMessageData item;
    FillGiphyInfo(result, item);
    // The keyword has to be in the item before AddGiphyInfo stores it. An id already cached keeps
    // its older entry, but the answer still carries the item just received.
    item.keywords.push_back(owned->searchText);
    AddGiphyInfo(item);
    answer.items.push_back(item);
  }
  m_pUI->UI_Slot136(answer);
}

void COrvaMessenger::OnGetGiphyInfoByGiphyIDRequestDone(MyGetGiphyInfoByGiphyIDRequest* request) {
  std::unique_ptr<MyGetGiphyInfoByGiphyIDRequest> owned(request);
  if (!owned || m_pUI == nullptr) return;
  if (owned->resultCode != 0) {
    JVT_LOG(3) << "[COrvaMessenger::OnGetGiphyInfoByGiphyIDRequestDone] return failed:" << owned->resultCode;
  }
  GiphyInfoData* gifs = GiphyCache();
  GiphyListResult_s answer;
  answer.result = owned->resultCode;
  answer.requestId = owned->requestId;
  for (const KV_webservice::GiphyResultItem_s& result : owned->result.items) {
    IMMessageData item;
    FillGiphyInfo(result, item);
    Jvt::CStringW keyword;
    // The keyword is looked up by id in the hot map, so the order in which the service answers
    // does not matter.
    if (gifs != nullptr && !result.giphyId.IsEmpty() && gifs->GetHotGiphyKeyword(result.giphyId, &keyword)) {
      item.keywords.push_back(keyword);
    }
    AddGiphyInfo(item);
    answer.items.push_back(item);
  }
  m_pUI->UI_Slot137(answer);
}

// ---- sending a GIF ----

int32_t COrvaMessenger::SendGiphyMessage(const SendMessageRequest_s& request, Jvt::CStringW& outMessageId) {
  // Return codes: 5 for a missing session or GIF id, 3 when no message could be made, 1 without a
  // live connection or when storing fails, a nonzero code of SendIMForGiphy as it came, and 0 on
  // success.
  if (request.sessionId.IsEmpty() || request.giphyId.IsEmpty()) return 5;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  Jvt::CStringW conversation = request.sessionId;
  Jvt::CStringW receiver = request.sessionId;
  // A message to the user's own JID is a note: that JID stays the receiver, and the conversation
  // is passed to MakeOutgoingMessage empty.
  const bool myNote = data != nullptr && request.sessionId == data->GetMyJID();
  if (myNote) {
    if (data->GetMyNotesFlag() == 0) data->SetMyNotesFlag();
    receiver = data->GetMyJID();
    conversation.Empty();
  }
  COrvaMessage* message = MakeOutgoingMessage(conversation, receiver, MessageType_Giphy, 1);
  if (message == nullptr) return 3;
  message->SetClientComposed(true);
  message->m_type = MessageType_Giphy;
  message->m_giphyInfo = request.giphyId;
  message->SetIsMyNote(myNote);
  PrepSNSInfo(message, COrvaGroup::IsGroupJid(request.sessionId) ? SNSVariant::GroupFile : SNSVariant::OneToOneFile);
  message->m_notifyText = request.body.IsEmpty() ? Jvt::CStringW(kGiphyNotifyText) : request.body;
  message->m_embedded = request.embeddedMessages.entries;
  if (!request.embeddedMessages.entries.empty()) message->SetHasEmbeddedMessages(1);

  // A GIF message goes on a live connection only; it is never queued for later.
  // A GIF the cache does not hold still goes out under its id (the peer fetches it by that).
  IMMessageData item;
  if (!GetGiphyInfo(request.giphyId, item)) item.gifId = request.giphyId;
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (wrapper == nullptr || wrapper->IsXmppConnected() == 0) {
    // The message is in no session yet, so this method has to free it on both exits that come
    // before a successful send.
    COrvaMMXmppWrapper::FreeUnplacedMessage(message);
    return 1;
  }
  const int32_t sent = wrapper->SendIMForGiphy(message, data, item);
  if (sent != 0) {
    COrvaMMXmppWrapper::FreeUnplacedMessage(message);
    return sent;
  }
  message->SetMessageState(1);
  // Taken as copies while the message lives: the embedded path frees it below and still returns
  // id.
  const Jvt::CStringW session = message->GetSessionID();
  const Jvt::CStringW id = message->GetMessageID();
  if (data != nullptr) data->AddMessageSendInfo(id, session, 1, message->GetMessageTime().ToInternalValue());

  if (request.embeddedMessages.entries.empty()) {
    Jvt::CStringW stored;
    if (!StoreSentMessage(message, 1, stored)) return 1;
    outMessageId = stored;
    return 0;
  }
  // The entries are what the chat keeps: each a GIF message of its own, already delivered. The
  // carrier went out and is kept nowhere, so it is freed with its pending-send row.
  StoreEmbeddedEntries(session, MessageType_Giphy, request.embeddedMessages.entries);
  if (data != nullptr) data->DeleteMessageSendInfo(id);
  COrvaMMXmppWrapper::FreeUnplacedMessage(message);
  outMessageId = id;
  return 0;
}

}  // namespace ns_orva_messager
