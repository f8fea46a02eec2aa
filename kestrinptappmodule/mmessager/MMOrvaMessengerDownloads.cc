// The downloads the user interface starts (a message's file, a web file by its id), the
// results of the picture and URL downloads the application object runs for the messenger, and
// the local places of avatars and big pictures.
//
// Picture files live in my JID's folder of the documents folder. My JID and a buddy's picture
// name come from the service, so each is made one harmless path component and the result must
// lie inside that folder, or nothing is written.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/MSGE2EV2Records.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/xmpp/AvatarCacheIndex.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;
namespace fs = std::filesystem;

// This is compared with the file type and sets the request's rawFile flag. The web file path sets
// that flag without looking at the type.
constexpr int32_t kRawFileType = 100;
constexpr int32_t kCodeSnippetType = 6;
constexpr int32_t kStateDownloading = 10;
constexpr int32_t kStateComplete = 13;
// A single bit tested with a mask: a kind of 0x48 has it, a kind of 0x08 does not.
constexpr uint64_t kWebFileKindNoPolicyCheck = 0x40;

fs::path ToPath(const Jvt::CStringW& text) { return fs::path(plat::text::wide_to_utf8(text.view())); }
Jvt::CStringW ToText(const fs::path& path) { return Jvt::CStringW(plat::text::utf8_to_wide(path.string()).c_str()); }

// My JID's folder in the documents folder, made when missing; empty when the name would leave
// the documents folder (also through a link already there).
fs::path MyPictureFolder(const Jvt::CStringW& myJid) {
  // The folder is checked twice: by its spelling before it is made, and by its resolved location
  // afterwards. Callers take an empty path as a refusal and must not build a file name on it.
  const Jvt::CStringW documents = Jvt::CFileName::GetSpecialFolder(Jvt::CFileName::kDocuments);
  if (myJid.IsEmpty() || documents.IsEmpty()) return {};
  std::error_code ec;
  fs::create_directories(ToPath(documents), ec);
  // Links in the documents path are resolved first. Without this, the later comparison with a
  // resolved folder would fail whenever the documents folder is itself reached through a link.
  const fs::path base = fs::weakly_canonical(ToPath(documents), ec);
  if (ec || base.empty()) return {};
  const std::string name = SessionFolderName(myJid);
  const fs::path folder = base / name;
  // This catches a name with a separator: "a/b" has the parent base/a, not base. The name ".."
  // gets past it, since its parent is spelled as base, and is refused by the resolved check below.
  if (folder.parent_path() != base || folder.filename() != name) return {};
  fs::create_directory(folder, ec);
  // An existing entry may be a link that leads elsewhere, which spelling can't show. Resolving it
  // after the creation covers both a new folder and one that was there already. The error code is
  // overwritten here, so a failed creation is not reported on its own.
  const fs::path resolved = fs::weakly_canonical(folder, ec);
  if (ec || resolved.parent_path() != base) {
    JVT_LOG(3) << "[COrvaMessenger::GetAvatarFilePath] refused a folder outside the documents folder, length:"
               << static_cast<int64_t>(name.size());
    return {};
  }
  return folder;
}

// The file `leaf` in my picture folder; empty when the leaf is not one component of it.
Jvt::CStringW PictureFile(const Jvt::CStringW& myJid, const Jvt::CStringW& leaf) {
  // The empty leaf is tested first, so that no folder is created for a name that can't be used.
  if (leaf.IsEmpty()) return Jvt::CStringW();
  const fs::path folder = MyPictureFolder(myJid);
  if (folder.empty()) return Jvt::CStringW();
  // Joining with an absolute path replaces the left side: a leaf "/x/y" gives "/x/y". The parent
  // test on the next line refuses that, and also "a/b", whose parent is one level too deep.
  const fs::path path = folder / ToPath(leaf);
  if (path.parent_path() != folder || path.filename() == "." || path.filename() == "..") return Jvt::CStringW();
  return ToText(path);
}

// Whether the download service checks its transfer policy for the file (the request's last
// flag): not for a tagged picture, a code snippet or a file I sent.
int32_t ChecksTransferPolicy(const IOrvaFile* file) {
  // The conditional covers the whole chain of alternatives, so one true term is enough to give 0.
  return file->IsPictureTagged() || file->GetFileType() == kCodeSnippetType || file->isSentByMe != 0 ? 0 : 1;
}

// The partial file lies beside the target: for "a.png" it is "a.png.qmdownload". If it has 4096
// bytes, 4096 is the resume offset; if it is missing or can't be read, 0 makes the download start
// from the beginning.
int64_t PartialDownloadSize(const Jvt::CStringW& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(ToPath(path + L".qmdownload"), ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

// An incomplete download at `path` goes from the disk with its partial file.
void DeleteIncompleteFile(const Jvt::CStringW& path) {
  Jvt::CFile::Delete(path);
  Jvt::CFile::Delete(path + L".qmdownload");
}

}  // namespace

Jvt::CStringW COrvaMessenger::GetAvatarFilePath(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return Jvt::CStringW();
  // The hash makes the name independent of the characters in the JID: "avatar_" followed by 32
  // hexadecimal digits. The same JID gives the same name each time. The path is returned whether
  // or not the file exists, but asking for it can create the folder.
  const Jvt::CStringA md5 = Jvt::QMMD5Hex(plat::text::wide_to_utf8(jid.view()));
  return PictureFile(data->GetMyJID(), L"avatar_" + Jvt::UTF8ToWide(md5.view()));
}

Jvt::CStringW COrvaMessenger::GetBuddyPicFilePath(COrvaBuddy* buddy) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || buddy == nullptr) return Jvt::CStringW();
  // The cleaned name is still checked by PictureFile, so a name that is empty or not a single
  // component after cleaning gives an empty path.
  return PictureFile(data->GetMyJID(), COrvaMMXmppWrapper::CleanFileName(buddy->GetBigPictureFileName()));
}

int32_t COrvaMessenger::OnDownloadFileByUrl(const Jvt::CStringW& requestId, const Jvt::CStringW& localPath,
                                            int32_t result) {
  JVT_LOG(1) << "[COrvaMessenger::OnDownloadFileByUrl] local path: " << localPath << " result:" << result;
  // The transfer is finished first, whoever the request belongs to and whatever its result. After
  // that the GIF handler may claim the id; only an unclaimed one goes to the user interface.
  if (auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager))
    transfers->FinishTransferByRequestId(requestId, result);
  if (OnDownloadGIFFromGiphyByUrl(requestId, result)) return 1;
  if (m_pUI != nullptr) m_pUI->UI_Slot094(requestId, result);
  return 1;
}

// The id is offered to the contact search, then to the avatar requests, then to the big picture
// requests. 1 means that one of them owned it, even if the download failed; 0 means that the id is
// empty or unknown here.
int32_t COrvaMessenger::OnMMDownloadAvatar(const Jvt::CStringW& requestId, const Jvt::CStringW& path, int32_t result) {
  JVT_LOG(1) << "[COrvaMessenger::OnMMDownloadAvatar] Pic local path: " << path << " result:" << result;
  if (requestId.IsEmpty()) return 0;
  if (auto* search = member_as<COrvaMessengerSearchData>(M::SearchData)) {
    Jvt::CStringW jid;
    if (search->OnPictureDownloaded(requestId, path, result, jid)) {
      if (m_pUI != nullptr) m_pUI->UI_Slot028(jid);
      return 1;
    }
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  AvatarCacheIndex* cache = nullptr;
  if (auto it = m_avatarRequests.find(requestId); it != m_avatarRequests.end()) {
    // The JID is copied because erasing the entry destroys the string that the iterator refers to.
    const Jvt::CStringW jid = it->second;
    m_avatarRequests.erase(it);
    JVT_LOG(1) << "[COrvaMessenger::OnMMDownloadAvatar] JID:" << jid << " Local Path:" << path;
    // A failed avatar download ends without a word to the user interface, but the request is
    // already erased and the id still counts as handled.
    IOrvaBuddy* buddy = result == 0 && data != nullptr ? data->BuddyAvatarDownloaded(jid, path) : nullptr;
    if (buddy != nullptr && m_pUI != nullptr) {
      m_pUI->UI_Slot006(buddy->GetJid());
      if ((cache = GetAvatarCacheIndex()) != nullptr) cache->Touch(buddy->GetLocalAvatarPath());
    }
    return 1;
  }
  if (auto it = m_bigPictureRequests.find(requestId); it != m_bigPictureRequests.end()) {
    const Jvt::CStringW jid = it->second;
    m_bigPictureRequests.erase(it);
    JVT_LOG(1) << "[COrvaMessenger::OnMMDownloadAvatar] It's a pic download request, JID:" << jid
               << " Local Path:" << path << " result:" << result;
    // Big pictures differ from avatars in two ways: the user interface is told of a failure too,
    // with the result, and the cache entry is touched even when there is no user interface.
    IOrvaBuddy* buddy = result == 0 && data != nullptr ? data->BuddyBigPicDownloaded(jid, path) : nullptr;
    if (buddy != nullptr && (cache = GetAvatarCacheIndex()) != nullptr) cache->Touch(buddy->GetLocalBigPicturePath());
    if (m_pUI != nullptr) m_pUI->UI_Slot007(jid, result);
    return 1;
  }
  return 0;
}

int32_t COrvaMessenger::FT_DownloadByWebFileID(const Jvt::CStringW& webFileId, const Jvt::CStringW& savePath,
                                               Jvt::CStringW& outRequestId) {
  // Empty arguments return 0 without setting an error, while a missing utility object sets 5. A
  // caller can't rely on the last error alone after a 0.
  if (webFileId.IsEmpty() || savePath.IsEmpty()) return 0;
  if (m_pUtil == nullptr) {
    SetLastError(5);
    return 0;
  }
  JVT_LOG(1) << "[COrvaMessenger::FT_DownloadByWebFileID] file ID:" << webFileId << " path:" << savePath;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaFile* file = data != nullptr ? data->GetWebFileByID(webFileId) : nullptr;
  if (file == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::FT_DownloadByWebFileID] cannot file for id:" << webFileId;
    return 0;
  }
  // A file needs its download record before the steps below, which change state and path and then
  // pass the file to AddFileDownloadInfo. If none can be had, the download is not started.
  if (file->GetDownloadInfo() == nullptr) {
    COrvaFileDownloadInfo* info = data->GetFileDownloadInfo(webFileId);
    if (info == nullptr) return 0;
    file->SetDownloadInfo(info);
  }
  // 1 is returned here without a request: outRequestId is left as it was, and savePath is not
  // used.
  if (file->IsDownloaded()) {
    JVT_LOG(1) << "[COrvaMessenger::FT_DownloadByWebFileID] already downloaded before.";
    return 1;
  }
  // A complete local file stays where it is; an incomplete one is of no further use.
  if (file->GetState() != kStateComplete && !file->GetLocalPath().IsEmpty()) {
    DeleteIncompleteFile(file->GetLocalPath());
    file->SetState(0);
  }
  // The old path is replaced only after the incomplete files at it were deleted; in the other
  // order the deletion would hit the new target.
  file->SetLocalPath(savePath);
  const uint64_t size = file->GetFileSize();
  // A size of 0 skips the disk check, as there is nothing to compare with.
  if (size != 0 && !Jvt::CFileName::HasEnoughDiskSpace(savePath, size)) {
    SetLastError(22);
    // The path, and perhaps the state, have already changed, so the record is also stored when the
    // download is refused for lack of space.
    data->AddFileDownloadInfo(file);
    return 0;
  }
  DownloadFileParam_s request;
  // No resume offset is set, so a web file download does not continue a partial file, unlike the
  // download for a message.
  request.webFileId = webFileId;
  request.targetPath = file->GetLocalPath();
  request.rawFile = 1;
  request.pictureOrAudio = file->IsPictureOrAudio() ? 1 : 0;
  // This rule differs from ChecksTransferPolicy: a bit of the web file's kind takes the place of
  // the code snippet test. A change to one is not picked up by the other.
  request.checkTransferPolicy =
      file->IsPictureTagged() || (file->webFileKind & kWebFileKindNoPolicyCheck) != 0 || file->isSentByMe != 0 ? 0 : 1;
  int32_t started = 0;
  if (FS_DownloadFile(request, outRequestId) != 0) {
    // The state becomes "downloading" only once the service has accepted the request; a refusal
    // leaves it as it was and sets error 1.
    file->SetState(kStateDownloading);
    if (auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager)) {
      FileTransferParam_s transfer;
      transfer.fileId = webFileId;
      transfer.isDownload = 1;
      transfer.size = static_cast<int64_t>(size);
      transfers->AddTransfer(outRequestId, transfer, size);
    }
    started = 1;
  } else {
    SetLastError(1);
  }
  data->AddFileDownloadInfo(file);
  return started;
}

int32_t COrvaMessenger::DownloadFileForMessageForSession(IOrvaChatSession* session, const Jvt::CStringW& messageId,
                                                         const Jvt::CStringW& localPath) {
  if (m_pUtil == nullptr || session == nullptr) {
    SetLastError(5);
    return 0;
  }
  const Jvt::CStringW sessionId = session->GetSessionID();
  JVT_LOG(1) << "[COrvaMessenger::DownloadFileForMessageForSession] sessionID:" << sessionId
             << " messageID:" << messageId << " path:" << localPath;
  auto* message = dynamic_cast<COrvaMessage*>(session->GetMessageById(messageId));
  IOrvaFile* file = message != nullptr ? message->PeekFile() : nullptr;
  // One of the two file ids is enough; the download is refused only when both are empty.
  if (file == nullptr || (file->GetMessageFileId().IsEmpty() && file->GetWebFileId().IsEmpty())) {
    SetLastError(5);
    return 0;
  }
  auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager);
  SessionMessageKey_s key;
  key.messageId = messageId;
  key.sessionId = sessionId;
  // The file state and the transfer manager are both asked, and either one is enough to stop a
  // second download of the same file. The caller gets 1, as if it had just been started.
  if (file->GetState() == kStateDownloading || (transfers != nullptr && transfers->IsMessageFileTransferring(key)))
    return 1;
  if (IsMeetingOn(1) != 0) {
    // The path handed over is the one from before this download, so the call has to come before
    // SetLocalPath below.
    if (IMessengerFileWebService* web = m_pUtil->MM_GetFileWebService()) web->HandOverLocalFile(file->GetLocalPath());
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW current = file->GetLocalPath();
  bool changed = false;
  int64_t resumeOffset = 0;
  // Resuming needs a known path and a caller that names none or the same one. With "/d/a" stored,
  // an empty localPath or "/d/a" continues the partial file; "/d/b" takes the other branch, which
  // deletes the unfinished "/d/a" and starts at offset 0.
  if (!current.IsEmpty() && (localPath.IsEmpty() || localPath == current)) {
    resumeOffset = PartialDownloadSize(current);
  } else {
    if (file->GetState() != kStateComplete && !current.IsEmpty()) {
      DeleteIncompleteFile(current);
      file->SetState(0);
    }
    Jvt::CStringW target = localPath;
    if (target.IsEmpty()) {
      auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
      // A path is generated only if the caller gave none and the file had none.
      if (wrapper != nullptr) target = wrapper->GenLocalFilePath(sessionId, file->GetFileType(), file->GetFileName());
    }
    if (target.IsEmpty()) {
      SetLastError(5);
      return 0;
    }
    file->SetLocalPath(target);
    changed = true;
  }
  // The file is written back only if its path changed. The lambda captures by reference, so it
  // sees the value of changed at the time of the call; each exit after this point has to call it,
  // or a new path would stay in memory only.
  auto store = [&] {
    if (changed && data != nullptr) data->UpdateFile(file);
  };
  const uint64_t size = file->GetFileSize();
  if (size != 0 && !Jvt::CFileName::HasEnoughDiskSpace(file->GetLocalPath(), size)) {
    SetLastError(22);
    store();
    return 0;
  }
  DownloadFileParam_s request;
  request.messageFileId = file->GetMessageFileId();
  request.webFileId = file->GetWebFileId();
  request.targetPath = file->GetLocalPath();
  request.sessionId = sessionId;
  request.resumeOffset = resumeOffset;
  request.rawFile = file->GetFileType() == kRawFileType ? 1 : 0;
  request.pictureOrAudio = file->IsPictureOrAudio() ? 1 : 0;
  // The session download uses the shared rule, so a code snippet skips the policy check here.
  request.checkTransferPolicy = ChecksTransferPolicy(file);
  // An encrypted message without a file key is downloaded like a plain one, with no key in the
  // request.
  const bool encrypted = message->IsE2EMessage() && message->HasE2EFileKey();
  if (encrypted) {
    auto* e2e = member_as<CMSGE2EContext>(M::E2EContext);
    // The preparation comes before the decoding, and the two have separate errors: 39 when the
    // preparation fails, 38 when the key can't be decoded or there is no end-to-end context.
    if (!message->E2Ev2_PrepareToTryDecode()) {
      JVT_LOG(3) << "[COrvaMessenger::DownloadFileForMessageForSession] sessionID:" << sessionId
                 << " messageID:" << messageId << " path:" << localPath << " fail to prepare to decode.";
      SetLastError(39);
      store();
      return 0;
    }
    Jvt::CStringW integration;  // an encrypted integration text is not used by a download
    // Success is 0 here, the opposite of FS_DownloadFile. The call writes the file key straight
    // into the request, where the preview step below also needs it.
    if (e2e == nullptr || e2e->E2Ev2_DecodeFileMessage(message->GetSenderJID(), sessionId, message->m_e2ePayload,
                                                       request.fileKey, integration, 0) != 0) {
      JVT_LOG(3) << "[COrvaMessenger::DownloadFileForMessageForSession] sessionID:" << sessionId
                 << " messageID:" << messageId << " path:" << localPath << " fail to decode message.";
      SetLastError(38);
      store();
      return 0;
    }
    request.fileKeyInfo = fileKeyInfo(message->m_e2ePayload);
    // The preview is an extra: a failure is logged and the download goes on, while a failure of
    // the file key above ends it.
    if (const Jvt::CStringA& sealed = encryptedPreview(message->m_e2ePayload); !sealed.IsEmpty()) {
      Jvt::CStringA preview;
      if (CMSGE2EContext::E2Ev2_DecodeImagePreview(e2e->crypto, sealed, request.fileKey, request.fileKeyInfo,
                                                   preview) == 0) {
        const std::string_view bytes = preview.view();
        SaveDecodedPreview(std::vector<uint8_t>(bytes.begin(), bytes.end()), message);
      } else {
        JVT_LOG(1) << "[COrvaMessenger::DownloadFileForMessageForSession] failed to decode preview.";
      }
    }
  }
  Jvt::CStringW requestId;
  int32_t started = 0;
  if (FS_DownloadFile(request, requestId) != 0) {
    file->SetState(kStateDownloading);
    // The transfer is registered under the message key, the same key that the check near the top
    // asks about, so a repeated call finds it. The last argument records whether the file is
    // encrypted.
    if (transfers != nullptr) transfers->AddMessageFileTransfer(requestId, key, size, 1, encrypted ? 1 : 0);
    started = 1;
  } else {
    SetLastError(1);
  }
  // This runs after the state was set, so a file with a new path is passed on with its final
  // state, whether or not the start succeeded.
  store();
  return started;
}

// Null entries are skipped, and the result tells only that the list was not empty: a list of
// nothing but nulls still gives 1.
int32_t COrvaMessenger::MessagesNeedCheckAutoDownload(const std::vector<IOrvaMessage*>& messages) {
  if (messages.empty()) return 0;
  JVT_LOG(1) << "[COrvaMessenger::MessagesNeedCheckAutoDownload] count:" << static_cast<int64_t>(messages.size());
  for (IOrvaMessage* message : messages) {
    if (message != nullptr) PreparePreviewDownload(message);
  }
  return 1;
}

// The single-message form does the same work without building a list; here a null message gives 0.
int32_t COrvaMessenger::MessagesNeedCheckAutoDownload(IOrvaMessage* message) {
  if (message == nullptr) return 0;
  JVT_LOG(1) << "[COrvaMessenger::MessagesNeedCheckAutoDownload] Session:" << message->GetSessionID() << " count:1";
  PreparePreviewDownload(message);
  return 1;
}

}  // namespace ns_orva_messager
