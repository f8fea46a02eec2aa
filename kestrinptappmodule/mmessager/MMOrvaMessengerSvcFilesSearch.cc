// What the server reports about files, as the messenger's records: a file-status sync action
// condensed into the related-info record with the sessions it concerns, a file a server search
// found stored in the messenger data (its shares refreshed, or as a new web file), and the
// file-content search answer as the search listeners' result set.
#include <map>
#include <vector>

#include "kestrinptappmodule/mmessager/MMEventDistributors.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "kestrinptappmodule/search/FileSearchResults.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/file_list.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;


int32_t SyncedAction(int32_t type) {
  switch (type) {
    case 0: return 0;  // renamed
    case 1: return 1;  // deleted
    case 2: return 2;  // unshared
    case 7: return 3;  // updated
    default: return -1;
  }
}

// The searched file's share list as a share info of the data model; null without shares.
COrvaFileShareInfo* ShareInfoOfSearchedFile(const KV_webservice::SearchedWebFile& file) {
  if (file.shares.empty()) return nullptr;
  auto* info = new COrvaFileShareInfo;
  info->SetFileID(file.fileId);
  for (const KV_webservice::SearchedFileShare& s : file.shares) {
    auto* action = new COrvaFileShareAction;
    action->SetFileId(file.fileId);
    action->SetSharee(s.sessionId);
    action->SetShareTime(s.time);
    action->SetShareRef(file.extension);
    info->AddShareAction(action);
  }
  return info;
}

}  // namespace

bool COrvaMessenger::CollectSyncedFileRelatedInfo(const tqn_xmpp::FileNotifyParam& action, FileActionInfo_s& info) {
  if (!action.IsValid()) {
    JVT_LOG(1) << "[COrvaMessenger::CollectSyncedFileRelatedInfo] param invalid.";
    return false;
  }
  // The action's record: its type, the actor, the file, the action's time (ms), the message
  // it concerns and that message's previous time (decimal ms).
  info._action = SyncedAction(action.kind);
  info._action_owner = action.text1;
  info._file_id = action.text2;
  info._time = action.value232;
  info._prev_msg_time = DecimalOr0(action.text5);
  info._msg_id = action.text4;
  info._file_name = action.text3;
  if (Jvt::IOrvaCryptoUtil* text = m_pUtil != nullptr ? m_pUtil->MM_GetWebServiceUtility() : nullptr) {
    Jvt::CStringA decoded;
    info._file_name = text->UrlDecode(Jvt::WideToUTF8(action.text3.view()), &decoded) != 0
                          ? Jvt::UTF8ToWide(decoded.view())
                          : Jvt::CStringW();
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  switch (info._action) {
    case 1: {
      std::map<Jvt::CStringW, std::vector<Jvt::CStringW>> keys;
      const bool found = data != nullptr && data->QueryMessagesByWebFileID(info._file_id, keys);
      for (const auto& [sessionId, messageIds] : keys) {
        for (const Jvt::CStringW& messageId : messageIds) {
          if (data->FindMessage(sessionId, messageId) != nullptr) {
            info._related_sessions.insert(sessionId);
          } else {
            JVT_LOG(1) << "[COrvaMessenger::CollectSyncedFileRelatedInfo] delete message from server side failed.";
          }
        }
      }
      return found;
    }
    case 2: {
      const Jvt::CStringW myJid = GetMyJid();
      // An unshare from my own notes concerns the session with the one who unshared.
      for (const Jvt::CStringW& sessionId : action.list2)
        info._related_sessions.insert(sessionId == myJid ? info._action_owner : sessionId);
      return true;
    }
    default:
      return false;
  }
}

int32_t COrvaMessenger::RefreshSearchedFileShareInfo(const KV_webservice::SearchedWebFile& file) {
  COrvaFileShareInfo* info = ShareInfoOfSearchedFile(file);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (info == nullptr || data == nullptr) {
    delete info;
    return 0;
  }
  if (!data->UpdateShareInfo(info)) {
    delete info;
    return 0;
  }
  if (auto* events = member_as<CFileEventDistributor>(M::FileEventDistributor)) events->OnShareInfoChanged(file.fileId);
  return 1;
}

int32_t COrvaMessenger::StoreSearchedWebFile(const KV_webservice::SearchedWebFile& file) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  orva_data::WebFileInfo_s row;
  row.fileName = file.fileName;
  row.extension = file.extension;
  row.webFileId = file.fileId;
  row.fileSize = file.size;
  row.timestamp = file.timestamp;
  row.second = file.second;
  row.owner = file.extraText;
  IOrvaFile* object = CreateOrvaFileObject(row, data);
  uint64_t bits = 0;
  for (int32_t type : file.types) {
    if (type >= 1 && type <= 7) {
      bits |= uint64_t{1} << (type - 1);
    } else if (type == 11) {
      // A cloud-drive file: made again as such, with that bit alone.
      if (object != nullptr) object->Destroy();
      row.kind = kIntegrationKindBit;
      object = CreateOrvaFileObject(row, data);
      bits = kIntegrationKindBit;
    }
  }
  if (object == nullptr) return 0;
  object->webFileKind = (object->webFileKind & 0xFFFFFFFF00000000ull) | bits;
  SyncFileAttachInfo({object});
  object->SetShareInfo(ShareInfoOfSearchedFile(file));
  if (data->OverrideAddWebFile(3, object)) return 1;
  delete object->shareInfo;
  object->shareInfo = nullptr;
  object->Destroy();
  return 0;
}

int32_t COrvaMessenger::ParseFileContentSearchResponse(const void* response, FileSearchResultSet_s& set) {
  const auto* answer = static_cast<const KV_webservice::FileContentSearchAnswer*>(response);
  if (answer == nullptr) return 1;
  set.totalCount = answer->totalCount;
  for (const auto& [id, file] : answer->results) {
    if (file) set.results.push_back(FileSearchResultOf(*file));
  }
  return 1;
}

}  // namespace ns_orva_messager
