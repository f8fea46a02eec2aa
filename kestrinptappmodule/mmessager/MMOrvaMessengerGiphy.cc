// GIFs of the public GIF service as the chat uses them: the cached items, the hot list, and
// the downloads of their files into the GIF folder, one download per GIF and size however often
// it is asked for.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_string.h"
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
  for (unsigned char c : utf8) {
    // '%' is not among the plain characters, so it is escaped too: the id "a/b" becomes "a%2Fb",
    // while an id that really reads "a%2Fb" becomes "a%252Fb". Two different ids therefore never
    // share a file.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      // Room for '%', two hex digits and the terminating zero; c is unsigned, so %02X cannot need
      // more than two digits.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

}  // namespace

// The GIF cache, linked to the messenger database on first use.
GiphyInfoData* COrvaMessenger::GiphyCache() {
  auto* gifs = member_as<GiphyInfoData>(M::GiphyInfoData);
  if (gifs != nullptr) gifs->Init();
  return gifs;
}

// Where the file of one GIF and size belongs, whether or not it has been downloaded. The text is
// empty for an empty id or when the data folder is unknown. The id "a/b" with kind 1 gives
// "giphy/a%2Fb_BigPic.gif" under the data folder; any other kind leaves out "_BigPic", so the two
// sizes lie side by side.
Jvt::CStringW COrvaMessenger::GetGiphyFilePath(const Jvt::CStringW& gifId, int32_t kind) {
  Jvt::CStringW folder;
  if (gifId.IsEmpty() || GetDataFolder(folder) == 0) return Jvt::CStringW();
  const fs::path gifFolder = fs::path(plat::text::wide_to_utf8(folder.view())) / "giphy";
  std::error_code error;
  fs::create_directories(gifFolder, error);
  const std::string name = GiphyFileStem(gifId) + (kind == 1 ? "_BigPic" : "") + ".gif";
  return Jvt::CStringW(plat::text::utf8_to_wide((gifFolder / name).string()).c_str());
}

// Goes by the path stored in the cached item, not by GetGiphyFilePath, so a file counts only once
// OnDownloadGIFFromGiphyByUrl has recorded it or the item already carried a path.
bool COrvaMessenger::IsGiphyFileReady(const Jvt::CStringW& gifId, int32_t inKind) {
  IMMessageData item;
  if (!GetGiphyInfo(gifId, item)) return false;
  const Jvt::CStringW& path = inKind == 1 ? item.bigPicturePath : item.localPath;
  if (path.IsEmpty()) return false;
  std::error_code error;
  // For a missing file this overload sets the error and returns the largest possible value instead
  // of throwing, so the size means something only after the error is ruled out.
  const auto size = fs::file_size(fs::path(plat::text::wide_to_utf8(path.view())), error);
  return !error && size > 0;
}

// Returns 1 when the cache is missing or a hot GIF has no cached item, and 0 when the list is
// complete. Entries have the form "id,keyword".
int32_t COrvaMessenger::CheckIfNeedUpdateHotGiphyInfo(std::vector<Jvt::CStringW>& outListOfHotGIFs) {
  GiphyInfoData* gifs = GiphyCache();
  if (gifs == nullptr) return 1;
  if (gifs->HotCount() == 0) gifs->SetHotGiphyMap(Jvt::UTF8ToWide(m_hotGiphyListText.view()));
  // Collected apart from the output, so a return of 1 halfway leaves the caller's list as it was.
  // On success the entries are appended to what the list already holds.
  std::vector<Jvt::CStringW> hot;
  for (const Jvt::CStringW& gifId : HotGiphyIds()) {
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

// The ids of the hot map, in the order of the hot-GIF list text.
std::vector<Jvt::CStringW> COrvaMessenger::HotGiphyIds() const {
  std::vector<Jvt::CStringW> ids;
  const std::wstring text = plat::text::utf8_to_wide(std::string(m_hotGiphyListText.view()));
  size_t start = 0;
  // The text has the form "id,keyword;id,keyword". After the last entry, start is one past the
  // size, which ends the loop; an empty text makes one pass over an empty entry.
  while (start <= text.size()) {
    size_t end = text.find(L';', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring entry = text.substr(start, end - start);
    const size_t comma = entry.find(L',');
    // The comma may be neither the first nor the last character: "a,cat;,dog;b;c," yields just
    // "a".
    if (comma != std::wstring::npos && comma > 0 && comma + 1 < entry.size()) {
      ids.emplace_back(entry.substr(0, comma).c_str());
    }
    start = end + 1;
  }
  return ids;
}

// True means that outRequestId names a request which will be answered, either a new download or
// one joined to a running download. On false outRequestId is left untouched.
bool COrvaMessenger::DownloadGIFFromGiphyByUrl(const GiphyDownloadParam_s& download, Jvt::CStringW& outRequestId) {
  if (download.gifId.IsEmpty() || download.url.IsEmpty()) {
    JVT_LOG(3) << "[COrvaMessenger::DownloadGIFFromGiphyByUrl] param is invalid";
    return false;
  }
  const Jvt::CStringW localPath = GetGiphyFilePath(download.gifId, download.kind);
  auto* tracker = member_as<GiphyDownloadReqTracker>(M::GiphyDownloadReqTracker);
  if (localPath.IsEmpty() || tracker == nullptr) return false;
  Jvt::CStringW joinedId;
  // Asked before anything is started: a second transfer would write to the same local path. The
  // joined caller's context text is handed over here because the answer has to carry it back.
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
  GiphyDownloadRecord record;
  record.requestId = requestId;
  record.localPath = localPath;
  record.url = download.url;
  record.contextText = download.contextText;
  record.giphyId = download.gifId;
  record.kind = download.kind;
  // Only now is there an id to file the record under, since DownloadFileByUrl supplies it.
  // OnDownloadGIFFromGiphyByUrl finds the paths and context again through this record.
  tracker->Track(requestId, record);
  outRequestId = requestId;
  return true;
}

bool COrvaMessenger::OnDownloadGIFFromGiphyByUrl(const Jvt::CStringW& requestId, int32_t result) {
  auto* tracker = member_as<GiphyDownloadReqTracker>(M::GiphyDownloadReqTracker);
  if (requestId.IsEmpty() || tracker == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::OnDownloadGIFFromGiphyByUrl] param is invalid";
    return false;
  }
  // A failure is logged but does not end the method: the record must still be taken from the
  // tracker and the waiting callers told the result.
  if (result != 0) {
    JVT_LOG(3) << "[COrvaMessenger::OnDownloadGIFFromGiphyByUrl] return failed:" << result
               << ", requestID: " << requestId;
  }
  GiphyDownloadRecord record;
  if (!tracker->Take(requestId, record)) return false;
  IMMessageData item;
  GiphyInfoData* gifs = GiphyCache();
  // The item is read afresh and just the path for the downloaded size is replaced, so the path of
  // the other size survives the update.
  if (result == 0 && gifs != nullptr && gifs->GetGiphyInfo(record.giphyId, item)) {
    (record.kind == 1 ? item.bigPicturePath : item.localPath) = record.localPath;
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
    // Requests that joined the download get the same result, URL and path; only their own id and
    // context text are swapped in.
    for (const GiphyPiggyBackRequest& joined : record.piggyBacked) {
      answer.requestId = joined.requestId;
      answer.contextText = joined.contextText;
      m_pUI->UI_Slot138(answer);
    }
  }
  return true;
}

// Returns 1 for any non-empty id, even if no download was stopped. The transfer itself is
// cancelled only when the tracker's Cancel agrees, since several requests may share it.
int32_t COrvaMessenger::CancelGiphyDownload(const Jvt::CStringW& requestId) {
  if (requestId.IsEmpty()) return 0;
  auto* tracker = member_as<GiphyDownloadReqTracker>(M::GiphyDownloadReqTracker);
  if (tracker != nullptr && tracker->Cancel(requestId)) CancelRequest(requestId, 1);
  return 1;
}

}  // namespace ns_orva_messager
