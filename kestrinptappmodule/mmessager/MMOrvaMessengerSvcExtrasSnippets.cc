// The last robot command the user sent, kept in the messenger database as one compact JSON
// object, and the editing of a code snippet: its file downloaded for editing into every message
// that carries it, the download's end, and the edited file uploaded as a new version.
#include <json/json.h>

#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMFileSize.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/sync/PSSyncItem.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "util/json/json_parse.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// The buddy group that lists the installed robots.
constexpr int32_t kRobotsGroupType = 61;
// Edited snippets above 512 MiB are refused; exactly 512 MiB goes.
constexpr int64_t kMaxSnippetSize = 0x20000000;
constexpr int32_t kStateDownloadingForEdit = 10;
// The last errors of a download for editing.
constexpr int32_t kEditErrorNoApplicationLink = 5;
constexpr int32_t kEditErrorNoDiskSpace = 22;
constexpr int32_t kEditErrorDownloadRefused = 1;
// Why the file's info is fetched again after a failed download.
constexpr int32_t kSyncAfterFailedDownload = 1;

orva_data::IOrvaMessengerDB* RobotCommandDB(COrvaMessengerData* data) {
  return data != nullptr ? data->GetMsgDB() : nullptr;
}

// The member's text when the stored object has it as a string; the field is kept otherwise.
void CopyTextMember(const Json::Value& root, const char* key, Jvt::CStringW& out) {
  const Json::Value& value = root[key];
  if (value.isString()) out = Jvt::UTF8ToWide(value.asString());
}

std::string RobotCommandText(const Jvt::CStringW& text) { return std::string(Jvt::WideToUTF8(text.view()).view()); }

// A message file of the web file, with the message that carries it.
struct MessageFileOf {
  Jvt::CStringW sessionId;
  Jvt::CStringW messageId;
  IOrvaFile* file = nullptr;
};

// The files of every message that carries the web file (loaded from the database when needed).
std::vector<MessageFileOf> MessageFilesOf(COrvaMessenger& messenger, COrvaMessengerData* data,
                                          const Jvt::CStringW& webFileId) {
  std::vector<MessageFileOf> out;
  if (data == nullptr) return out;
  std::map<Jvt::CStringW, std::vector<Jvt::CStringW>> bySession;
  data->QueryMessagesByWebFileID(webFileId, bySession);
  for (const auto& [sessionId, messageIds] : bySession) {
    for (const Jvt::CStringW& messageId : messageIds) {
      if (IOrvaFile* file = messenger.GetMessageFile(sessionId, messageId)) out.push_back({sessionId, messageId, file});
    }
  }
  return out;
}

}  // namespace

bool COrvaMessenger::GetLastUsedRobotCommand(RobotCommand_s& outCommand) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  orva_data::IOrvaMessengerDB* db = RobotCommandDB(data);
  if (db == nullptr) return false;
  Jvt::CStringW stored;
  if (db->GetLastUsedRobotCommand(&stored) == 0 || stored.IsEmpty()) return false;
  const Jvt::CStringA text = Jvt::WideToUTF8(stored.view());
  Json::Value root;
  std::string error;
  if (!tqn::json::parse(text.view(), &root, &error)) {
    // The command is something the user typed: the line carries its length only.
    JVT_LOG(1) << "[COrvaMessenger::GetLastUsedRobotCommand]parse json failed:" << error
               << ", json:<" << text.GetLength() << " bytes>";
    return false;
  }
  if (root.isObject()) {
    CopyTextMember(root, "jid", outCommand.jid);
    CopyTextMember(root, "cmd", outCommand.cmd);
    CopyTextMember(root, "shortDes", outCommand.shortDes);
  }
  CMessengerBuddyGroup* robots = data->GetBuddyGroupByType(kRobotsGroupType, Jvt::CStringW());
  if (robots == nullptr || !robots->ContainsBuddy(outCommand.jid)) {
    JVT_LOG(1) << "[COrvaMessenger::GetLastUsedRobotCommand] robot not installed, jid:" << outCommand.jid;
    outCommand = RobotCommand_s();
    return false;
  }
  return true;
}

int32_t COrvaMessenger::SetLastUsedRobotCommand(const RobotCommand_s& command) {
  orva_data::IOrvaMessengerDB* db = RobotCommandDB(member_as<COrvaMessengerData>(M::MessengerData));
  if (db == nullptr) return 0;
  std::string text;
  ns_orva_syncer::MapToJsonText(
      {{"jid", RobotCommandText(command.jid)}, {"cmd", RobotCommandText(command.cmd)}, {"shortDes", RobotCommandText(command.shortDes)}}, &text);
  return db->SetLastUsedRobotCommand(Jvt::UTF8ToWide(text));
}

bool COrvaMessenger::UpdateCodeSnippet(const CodeSnippetEdit_s& edit, Jvt::CStringW& outRequestId) {
  if (!IsConnectionGood()) {
    JVT_LOG(1) << "[COrvaMessenger::FileOP_UploadFile] xmpp connection no good.";
    return false;
  }
  if (edit.localPath.IsEmpty()) {
    JVT_LOG(1) << "[COrvaMessenger::UpdateCodeSnippet] path is empty";
    return false;
  }
  // A file that is not there is no new version: an empty one would replace the file.
  const int64_t size = GetFileSizeOrInvalid(std::wstring(edit.localPath.view()).c_str());
  if (size < 0) {
    JVT_LOG(1) << "[COrvaMessenger::UpdateCodeSnippet] file size is invalid:" << size;
    return false;
  }
  if (size > kMaxSnippetSize) {
    JVT_LOG(1) << "[COrvaMessenger::UpdateCodeSnippet] file size is too big:" << size;
    return false;
  }
  SendMessageParam_s upload;
  upload.filePath = edit.localPath;
  upload.fileId = edit.fileId;
  upload.keyText = edit.keyText;
  upload.extension = ExtensionOf(FileNameOfPath(edit.localPath));
  upload.versionWord0 = 0;
  upload.versionWord1 = edit.word1;
  upload.versionWord2 = edit.word2;
  if (FS_UploadNewVersion(upload, outRequestId) == 0) {
    JVT_LOG(1) << "[COrvaMessenger::UpdateCodeSnippet] edit file failed";
    return false;
  }
  if (auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager)) {
    FileTransferParam_s transfer;
    transfer.fileId = edit.fileId;
    transfer.key = edit.keyText;
    transfer.path = edit.localPath;
    transfer.size = size;
    transfers->AddTransfer(outRequestId, transfer, static_cast<uint64_t>(size));
  }
  return true;
}

bool COrvaMessenger::DownloadFileForEditFile(const Jvt::CStringW& fileId, const Jvt::CStringW& localPath,
                                             int32_t unused, int64_t size) {
  (void)unused;
  if (fileId.IsEmpty() || localPath.IsEmpty() || size <= 0) return false;
  if (m_pUtil == nullptr) {
    SetLastError(kEditErrorNoApplicationLink);
    return false;
  }
  JVT_LOG(1) << "[COrvaMessenger::DownloadFileForEditFile] file ID:" << fileId << " path:" << localPath;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const std::vector<MessageFileOf> files = MessageFilesOf(*this, data, fileId);
  if (files.empty()) {
    JVT_LOG(1) << "[COrvaMessenger::DownloadFileForEditFile] cannot file in message file , id:" << fileId;
    return false;
  }
  if (!Jvt::CFileName::HasEnoughDiskSpace(localPath, static_cast<uint64_t>(size))) {
    SetLastError(kEditErrorNoDiskSpace);
    return false;
  }
  DownloadFileParam_s request;
  request.webFileId = fileId;
  request.targetPath = localPath;
  request.checkTransferPolicy = 1;
  Jvt::CStringW requestId;
  if (FS_DownloadFile(request, requestId) == 0) {
    SetLastError(kEditErrorDownloadRefused);
    return false;
  }
  for (const MessageFileOf& of : files) {
    of.file->SetLocalPath(localPath);
    of.file->SetState(kStateDownloadingForEdit);
    data->UpdateFile(of.file);
  }
  if (auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager)) {
    // Both flags set: the download's end comes back to OnFileDownloadForEditCodeSnippet.
    FileTransferParam_s transfer;
    transfer.fileId = fileId;
    transfer.isDownload = 1;
    transfer.flag2 = 1;
    transfer.size = size;
    transfers->AddTransfer(requestId, transfer, static_cast<uint64_t>(size));
  }
  return true;
}

void COrvaMessenger::OnFileDownloadForEditCodeSnippet(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId,
                                                      int32_t result, const Jvt::CStringW& localPath) {
  if (fileId.IsEmpty() || requestId.IsEmpty() || localPath.IsEmpty()) return;
  JVT_LOG(1) << "[COrvaMessenger::OnFileDownloadForEditCodeSnippet] file ID:" << fileId << " path:" << localPath
             << ", req id: " << requestId << ", result: " << result;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  for (const MessageFileOf& of : MessageFilesOf(*this, data, fileId)) {
    IOrvaFile* file = of.file;
    if (COrvaFileDownloadInfo* info = BindDownloadInfoOf(data, file, file->GetWebFileId()))
      info->SetTransferredSize(file->GetFileSize());
    file->SetLocalPath(localPath);
    MarkDownloadResult(file, result == 0);
    // A failed copy stays as it was stored: the file-info sync below tells what the server has.
    if (result == 0) data->UpdateFile(file);
    if (m_pUI != nullptr) m_pUI->Indicate_FileDownloadedForEdit(of.sessionId, of.messageId, result);
  }
  if (result == 0 || m_pFileContentMgr == nullptr) return;
  Jvt::CStringW syncRequestId;
  if (m_pFileContentMgr->SyncFileInfoByFileID(fileId, &syncRequestId, kSyncAfterFailedDownload)) {
    JVT_LOG(1) << "[COrvaMessenger::OnFileDownloadForEditCodeSnippet] sync file info for file: " << fileId
               << " reqID: " << syncRequestId;
  }
}

}  // namespace ns_orva_messager
