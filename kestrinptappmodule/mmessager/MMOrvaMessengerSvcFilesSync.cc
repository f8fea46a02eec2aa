// The web file list kept in step with the server: the file-info sync utility's requests become
// list requests of the web-service module's file interface, its answers file objects in the
// messenger data and events for the user interface; attachment information of cloud-drive
// files, the share actions an unshare removes, files nobody shares with me any more, and the
// files a server search found.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMEventDistributors.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "kestrinptappmodule/mmessager/PrivateStickerMgrImp.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "outside/websvc/file_list.h"
#include "outside/websvc/file_web.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// Files shared into my notes before this time (2018-07-01 16:00:00 UTC) are not listed there.
constexpr int64_t kMyNotesShareStart = 1530460800000;

bool IsOneFileKind(int32_t kind) { return kind >= 20 && kind <= 23; }

// What each kind needs of its request before it goes out.
bool KindRequirementMet(const FileInfoRequest_s& request) {
  switch (request.action) {
    case 0: return !request.myJid.IsEmpty();
    case 1: case 3: case 4: return true;
    case 2: case 5: return !request.target.IsEmpty();
    default: return IsOneFileKind(request.action);
  }
}

// A listed file's type bits from its attributes' codes: 1-7 the file kinds, 11 a cloud-drive
// file, whose object is made as such and carries that bit alone.
uint64_t TypeBitsOfCodes(const std::vector<int32_t>& codes) {
  uint64_t bits = 0;
  for (int32_t code : codes) {
    if (code == 11) return kIntegrationKindBit;
    if (code >= 1 && code <= 7) bits |= uint64_t{1} << (code - 1);
  }
  return bits;
}

COrvaFileShareAction* NewShareAction(const Jvt::CStringW& fileId, const Jvt::CStringW& sharee, int64_t time,
                                     const Jvt::CStringW& ref) {
  auto* action = new COrvaFileShareAction;
  action->SetFileId(fileId);
  action->SetSharee(sharee);
  action->SetShareTime(time);
  action->SetShareRef(ref);
  return action;
}

// The module's file interface; null, with the operation's line, without the application or
// the module.
KV_webservice::IOrvaFileWebAPI* FileWebAPI(const char* op) {
  if (!PTApp_HasInstance()) {
    JVT_LOG(1) << "[COrvaMessenger::" << op << "] CKVPTApp::GetInstanc() return NULL.";
    return nullptr;
  }
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  KV_webservice::IOrvaFileWebAPI* files = ws != nullptr ? ws->GetFileWebAPI() : nullptr;
  if (files == nullptr) JVT_LOG(1) << "[COrvaMessenger::" << op << "] GetKVWebService failed.";
  return files;
}

// A list answer or failure of kinds 0-5 to its event (the sticker list, kind 4, to the sticker
// manager: {1, 1, request text, an entry per file, error}); false for the other kinds.
bool ReportFileList(IOrvaMessengerUI* ui, StickerOperationCallBack* stickers, const FileInfoRequest_s& request,
                    int32_t error, const std::vector<Jvt::CStringW>& ids, int64_t nextTime) {
  switch (request.action) {
    case 0: case 1: case 3:
      ui->NotifyWebFileListResult(request, error, ids, request.count, request.fromTime, nextTime, 0);
      return true;
    case 2: case 5:
      ui->NotifySessionWebFileListResult(request, request.target, error, ids, request.count, request.fromTime, nextTime, 0);
      return true;
    case 4: {
      FileTransferEventInfo event;
      event.source = 1;
      event.kind = 1;
      event.requestId = request.requestId;
      for (const Jvt::CStringW& id : ids) event.stickers.push_back(CodeTextPair{0, id, Jvt::CStringW()});
      event.sticker.code = error;
      stickers->OnFetchStickersResp(event);
      return true;
    }
    default:
      return false;
  }
}

// A file object the data model did not take: its share info goes with it.
void DestroyFileObject(IOrvaFile* file) {
  if (file == nullptr) return;
  delete file->shareInfo;
  file->shareInfo = nullptr;
  file->Destroy();
}

}  // namespace

// ---- the file-info sync utility's sink ----

int32_t COrvaMessenger::FileInfo_DoRequest(const FileInfoRequest_s& request, Jvt::CStringW& outRequestId) {
  if (!KindRequirementMet(request)) return 0;
  KV_webservice::IOrvaFileWebAPI* files = FileWebAPI("FileInfo_DoRequest");
  if (files == nullptr) return 0;
  KV_webservice::FileWebRequest* created = nullptr;
  if (IsOneFileKind(request.action)) {
    created = files->CreateListFileByIDRequest(request.fileId);
    if (created == nullptr) {
      JVT_LOG(1) << "[COrvaMessenger::FileInfo_DoRequest] CreateListFileByIDRequest failed.";
      return 0;
    }
  } else {
    KV_webservice::ListFileInfoParam_s param;
    param.kind = request.action;
    Jvt::CStringW jid;
    GetMyJidAndToken(jid, param.account);
    param.myJid = GetMyJid();
    if (request.action == 2) param.sessionId = request.target;
    param.targetId = request.target;
    param.count = request.count;
    param.fromTime = request.fromTime;
    param.list.assign(request.extensions.begin(), request.extensions.end());
    if (request.action != 4) param.lowerTime = HistoryEraseTime();
    if (request.action == 5 && request.target == param.myJid) param.lowerTime = kMyNotesShareStart;
    created = files->CreateListFileInfoRequest(param);
    if (created == nullptr) {
      JVT_LOG(1) << "[COrvaMessenger::FileInfo_DoRequest] CreateListFileInfoRequest failed.";
      return 0;
    }
  }
  const int32_t sent = files->SendFileRequest(created, &outRequestId);
  files->FreeFileRequest(created);
  return sent;
}

void COrvaMessenger::FileInfo_ResponseError(const FileInfoRequest_s& request, int32_t error) {
  JVT_LOG(1) << "[COrvaMessenger::FileInfo_ResponseError] error: " << error;
  if (m_pUI == nullptr || m_pStickerListener == nullptr) return;
  if (ReportFileList(m_pUI, m_pStickerListener, request, error, {}, 0) || !IsOneFileKind(request.action)) return;
  if (error == 4300) {
    if (!WipeFileInfo(request.fileId)) {
      JVT_LOG(1) << "[COrvaMessenger::FileInfo_ResponseError] failed to wipe file info for: " << request.fileId;
      // No message carries the file: its web file record still goes, the server has no such
      // file any more.
      if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) data->WipeWebFileInfoByID(request.fileId);
    }
  } else if (error == 4304) {
    JVT_LOG(1) << "[COrvaMessenger::FileInfo_ResponseError] can not find file in server: " << request.fileId;
  }
}

int32_t COrvaMessenger::FileInfo_ProcessResponse(const FileInfoRequest_s& request, const std::vector<FileInfo>& files,
                                                 int64_t nextTime) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW myJid = GetMyJid();
  const bool myNotesMode = GetSignInOption0080() == 2;
  // In my-notes mode a file of mine shared into my notes alone belongs to those notes only.
  auto myNotesOnly = [&](const FileInfo& f) {
    return myNotesMode && f.fileOwner == myJid && f.shares.size() == 1 && f.shares.front().sharee == myJid;
  };
  std::vector<IOrvaFile*> objects;
  std::vector<orva_data::WebFileInfo_s> records;
  for (const FileInfo& f : files) {
    if (myNotesOnly(f)) continue;
    orva_data::WebFileInfo_s row;
    row.fileName = f.fileName;
    row.extension = f.extension;
    row.webFileId = f.webFileId;
    row.fileSize = f.fileSize;
    row.timestamp = f.createTime;
    row.second = f.auxValue;
    row.owner = f.fileOwner;
    std::vector<int32_t> codes;
    for (const FileInfoAttribute_s& a : f.attributes) codes.push_back(a.code);
    row.kind = TypeBitsOfCodes(codes);
    records.push_back(row);
    IOrvaFile* object = CreateOrvaFileObject(row, nullptr);
    if (object == nullptr) continue;
    object->webFileKind = row.kind;
    auto* share = new COrvaFileShareInfo;
    share->SetFileID(f.webFileId);
    for (const FileInfoShare_s& s : f.shares) share->AddShareAction(NewShareAction(f.webFileId, s.sharee, s.time, f.fileOwner));
    object->SetShareInfo(share);
    objects.push_back(object);
  }
  // My notes list nothing shared into them before they existed.
  if (request.action == 5 && request.target == myJid) {
    for (size_t i = 0; i < objects.size();) {
      IOrvaFile* object = objects[i];
      bool old = false;
      if (COrvaFileShareInfo* share = object->GetShareInfo()) {
        for (COrvaFileShareAction* a : share->GetShareActions())
          old = old || (a->GetSharee() == request.target && a->GetShareTime() < kMyNotesShareStart);
      }
      if (!old) {
        ++i;
        continue;
      }
      const Jvt::CStringW id = object->GetWebFileId();
      records.erase(std::remove_if(records.begin(), records.end(),
                                   [&](const orva_data::WebFileInfo_s& r) { return r.webFileId == id; }),
                    records.end());
      objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(i));
      DestroyFileObject(object);
    }
  }
  SyncFileAttachInfo(objects);
  if (data != nullptr) {
    data->OverrideAddWebFiles(request.action, objects);
  } else {
    for (IOrvaFile* object : objects) DestroyFileObject(object);
  }
  if (m_pUI == nullptr || m_pStickerListener == nullptr) return 1;
  std::vector<Jvt::CStringW> ids;
  for (const orva_data::WebFileInfo_s& r : records) ids.push_back(r.webFileId);
  if (ReportFileList(m_pUI, m_pStickerListener, request, 0, ids, nextTime)) return 1;
  // One file's answer is told only for one result that is no image of the second kind.
  const bool told = request.action >= 20 && request.action <= 22;
  if (told && records.size() == 1 && (records.front().kind & 0x10) == 0) {
    m_pUI->NotifyWebFileInfoResult(request.action, request, records.front().webFileId);
  }
  return 1;
}

// The messenger database's web-file links: add, delete, query, delete all.
int32_t COrvaMessenger::FileInfoSyncSink_Slot04(const Jvt::CStringW& webFileId, const Jvt::CStringW& sessionId) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  orva_data::IOrvaMessengerDB* db = data != nullptr ? data->GetMsgDB() : nullptr;
  return db != nullptr ? db->AddWebFileLink(webFileId, sessionId) : 0;
}

int32_t COrvaMessenger::FileInfoSyncSink_Slot05(const Jvt::CStringW& webFileId, const Jvt::CStringW& sessionId) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  orva_data::IOrvaMessengerDB* db = data != nullptr ? data->GetMsgDB() : nullptr;
  return db != nullptr ? db->DeleteWebFileLink(webFileId, sessionId) : 0;
}

int32_t COrvaMessenger::FileInfoSyncSink_Slot06(const Jvt::CStringW& webFileId, std::vector<Jvt::CStringW>* outSessions) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  orva_data::IOrvaMessengerDB* db = data != nullptr ? data->GetMsgDB() : nullptr;
  return db != nullptr ? db->QueryWebFileLinks(webFileId, outSessions) : 0;
}

int32_t COrvaMessenger::FileInfoSyncSink_Slot07(const Jvt::CStringW& webFileId, int32_t reserved) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  orva_data::IOrvaMessengerDB* db = data != nullptr ? data->GetMsgDB() : nullptr;
  return db != nullptr ? db->DeleteWebFileLinks(webFileId, reserved) : 0;
}

// ---- attachment information ----

int32_t COrvaMessenger::SyncFileAttachInfoByID(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) {
  KV_webservice::IOrvaFileWebAPI* files = FileWebAPI("SyncFileAttachInfoByID");
  if (files == nullptr) return 0;
  auto* tracker = member_as<SyncFileAttachRequestTracker>(M::SyncFileAttachRequestTracker);
  Jvt::CStringW pending;
  if (tracker != nullptr && tracker->GetRequestId(webFileId, pending)) {
    JVT_LOG(1) << "[COrvaMessenger::SyncFileAttachInfoByID] request is doing, file id: " << webFileId
               << ", request id: " << pending;
    return 0;
  }
  KV_webservice::FileWebRequest* created = files->CreateListFileAttachInfoRequest(webFileId);
  if (created == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::SyncFileAttachInfoByID] CreateListFileAttachInfoRequest failed.";
    return 0;
  }
  const int32_t sent = files->SendFileRequest(created, &outRequestId);
  files->FreeFileRequest(created);
  JVT_LOG(1) << "[COrvaMessenger::SyncFileAttachInfoByID] SendListFileAttachRequest reqID: " << outRequestId;
  if (sent != 0 && tracker != nullptr) tracker->Track(outRequestId, webFileId);
  return sent;
}

void COrvaMessenger::SyncFileAttachInfo(const std::vector<IOrvaFile*>& files) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  for (IOrvaFile* file : files) {
    if (file == nullptr || !IsIntegrationKind(file->webFileKind)) continue;
    IOrvaFile* stored = data != nullptr ? data->GetWebFileByID(file->GetWebFileId()) : nullptr;
    const IntegrationFileInfo kept = stored != nullptr ? stored->GetIntegrationInfo() : IntegrationFileInfo();
    if (stored == nullptr || (kept.type == 0 && kept.fileId.IsEmpty())) {
      Jvt::CStringW requestId;
      SyncFileAttachInfoByID(file->GetWebFileId(), requestId);
    } else if (COrvaIntegrationFile* holder = file->AsIntegrationFile()) {
      holder->info = kept;
    } else {
      JVT_LOG(1) << "[COrvaMessenger::SyncFileAttachInfo] need fix";
    }
  }
}

// ---- unshared files ----

bool COrvaMessenger::ApplyUnshareData(const Jvt::CStringW& webFileId, const std::set<Jvt::CStringW>& sessionIds) {
  if (webFileId.IsEmpty()) return false;
  if (sessionIds.empty()) return true;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaFile* file = data != nullptr ? data->GetWebFileByID(webFileId) : nullptr;
  if (file == nullptr) return false;
  COrvaFileShareInfo* share = file->GetShareInfo();
  if (share == nullptr) {
    share = data->GetFileShareInfo(webFileId, 1024);
    if (share != nullptr) file->SetShareInfo(share);
  }
  if (share == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::ApplyUnshareData] cannot get file share info for file:" << webFileId;
    return false;
  }
  std::vector<COrvaFileShareAction*> doomed;
  for (COrvaFileShareAction* a : share->GetShareActions())
    if (sessionIds.count(a->GetSharee()) != 0) doomed.push_back(a);
  JVT_LOG(1) << "[COrvaMessenger::ApplyUnshareData] " << doomed.size() << " share actions to delete.";
  for (COrvaFileShareAction* a : doomed) {
    if (!data->RemoveShareAction(a)) JVT_LOG(1) << "[COrvaMessenger::ApplyUnshareData] failed to delete file share action";
  }
  return true;
}

int32_t COrvaMessenger::DropForeignWebFileInfo(const Jvt::CStringW& fileId) {
  if (fileId.IsEmpty()) return 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaFile* file = data != nullptr ? data->GetWebFileByID(fileId) : nullptr;
  if (file == nullptr) return 1;
  const Jvt::CStringW owner = file->GetOwnerJid();
  COrvaFileShareInfo* share = file->GetShareInfo();
  if (share == nullptr) share = data->GetFileShareInfo(fileId, 1024);
  const bool sharedStill = share == nullptr || share->GetActionCount() != 0;
  if (owner.IsEmpty() || owner == GetMyJid() || sharedStill) return 1;
  data->DeleteFileByWebFileID(WebFileKey_s{fileId, {}});
  return data->WipeWebFileInfoByID(fileId) ? 1 : 0;
}

// ---- files a server search found ----

int32_t COrvaMessenger::StoreFileInfoForSearchFile(const KV_webservice::SearchedWebFile* webFile) {
  if (webFile == nullptr) return 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaFile* stored = data != nullptr ? data->GetWebFileByID(webFile->fileId) : nullptr;
  COrvaFileShareInfo* share = stored != nullptr ? stored->GetShareInfo() : nullptr;
  if (share != nullptr && share->GetActionCount() != 0) return RefreshSearchedFileShareInfo(*webFile);
  const int32_t added = StoreSearchedWebFile(*webFile);
  if (added == 0) {
    JVT_LOG(1) << "[COrvaMessenger::StoreFileInfoForSearchFile] failed to parse and store searched file result.";
  }
  return added;
}

}  // namespace ns_orva_messager
