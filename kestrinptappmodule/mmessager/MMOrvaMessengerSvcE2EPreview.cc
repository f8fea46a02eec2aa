// The messenger's version-2 end-to-end steps that do not talk to the server themselves: the
// answer of a key binding, decrypting with the keys already on this device, storing a decrypted
// image preview, the receivers' certificate check when a session becomes active, and the rule
// that decides whether an outgoing picture carries an encrypted preview. UI thread only.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EV2Records.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "outside/jvt/jvt_log.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

constexpr int32_t kStateSent = 2;
constexpr int32_t kStateDecrypted = 7;
constexpr int32_t kStateKeyBindingFailed = 12;
// The final answer of a version-2 decode: the message cannot be decrypted, ever.
constexpr int32_t kDecodeUndecryptable = 33;
// The E2E policy value and the buddy's E2E ability that ask for a receivers' check.
constexpr int32_t kE2ERequired = 2;
constexpr uint64_t kGroupOptionE2E = 0x1;
// An encrypted preview rides in the message itself: at most 60 KiB of it.
constexpr int32_t kMaxEncryptedPreviewBytes = 61440;
constexpr size_t kMaxPreviewExtensionLength = 5;

bool IsFileBearingType(int32_t type) {
  switch (type) {
    case 1: case 2: case 3: case 5: case 6: case 10: case 13: case 15: return true;
    default: return false;
  }
}

// The preview's extension comes from the sender: only a short plain one names the file.
bool IsPlainPreviewExtension(std::string_view extension) {
  if (extension.empty() || extension.size() > kMaxPreviewExtensionLength) return false;
  for (const char c : extension) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// Whether `path` names an entry right inside `folder` (both as the messenger writes them).
bool LiesDirectlyInside(const Jvt::CStringW& path, const Jvt::CStringW& folder) {
  namespace fs = std::filesystem;
  const fs::path file = fs::path(plat::text::wide_to_utf8(path.view())).lexically_normal();
  fs::path parent = fs::path(plat::text::wide_to_utf8(folder.view())).lexically_normal();
  if (parent.has_filename() == false) parent = parent.parent_path();  // a trailing separator
  const fs::path leaf = file.filename();
  return !leaf.empty() && leaf != "." && leaf != ".." && file.parent_path() == parent;
}

// Writes the bytes to a new file `leaf` of `folder`: created here (never an existing file or a
// link), readable by the user only; true when written and closed without error.
bool WriteNewPrivateFile(const Jvt::CStringW& folder, const std::string& leaf, const std::vector<uint8_t>& bytes,
                         int& outError) {
  const std::string folderText = plat::text::wide_to_utf8(folder.view());
  const int dir = ::open(folderText.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    outError = errno;
    return false;
  }
  const int fd = ::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  outError = fd < 0 ? errno : 0;
  ::close(dir);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      outError = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && outError == 0) outError = errno;
  if (done == bytes.size() && outError == 0) return true;
  ::unlinkat(AT_FDCWD, (folderText + "/" + leaf).c_str(), 0);  // no half-written preview stays
  return false;
}

}  // namespace

void COrvaMessenger::E2Ev2_KeyBindingReturn(int32_t success, const Jvt::CStringW& sessionId,
                                            const Jvt::CStringW& keyId) {
  JVT_LOG(2) << "[COrvaMessenger::E2Ev2_KeyBindingReturn] Session:" << sessionId << " KeyID:" << keyId
             << " Success:" << success;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(sessionId) : nullptr;
  if (session == nullptr) return;
  E2EKeyResponse_s key;
  key.keyId = keyId;
  key.sessionId = sessionId;
  key.success = success;
  std::vector<IOrvaMessage*> messages;
  session->GetMessagesWaitingForKey(key, messages);
  for (IOrvaMessage* message : messages) {
    auto* record = dynamic_cast<COrvaMessage*>(message);
    if (record == nullptr) continue;
    int32_t next = 0;
    if (success == 0) {
      next = kStateKeyBindingFailed;
    } else if (record->GetMessageState() == kStateKeyBindingFailed) {
      next = kStateSent;
    } else {
      continue;
    }
    record->SetMessageState(next);
    data->UpdateMessage(record, 0);
    data->DeleteMessageSendInfo(record->GetMessageID());
    // The user interface learns of both directions, so a failed binding shows at once.
    if (m_pUI != nullptr) m_pUI->Indicate_E2EMessageStateChanged(sessionId, record->GetMessageID(), next);
  }
}

int32_t COrvaMessenger::E2Ev2_TryDecodeMessageLocalOnly(IOrvaMessage* message) {
  auto* record = dynamic_cast<COrvaMessage*>(message);
  if (record == nullptr || !record->E2Ev2_PrepareToTryDecode()) return 0;
  IMessengerE2EContextOps* e2e = E2EContextOps();
  if (e2e == nullptr) return 0;
  const Jvt::CStringW sessionId = record->GetSessionID();
  const int32_t type = record->GetMessageType();
  Jvt::CStringW plainFileName;
  Jvt::CStringW plainBody;
  int32_t result = 0;
  if (IsFileBearingType(type)) {
    Jvt::CStringA fileKey;
    result = e2e->E2Ev2_DecodeFileMessage(record->GetSenderJID(), sessionId, record->m_e2ePayload, fileKey,
                                          plainFileName, 1);
    if (result == 0) {
      if (const Jvt::CStringA& sealed = encryptedPreview(record->m_e2ePayload); !sealed.IsEmpty()) {
        Jvt::CStringA preview;
        if (e2e->E2Ev2_DecodeImagePreview(sealed, fileKey, fileKeyInfo(record->m_e2ePayload), preview) != 0) {
          JVT_LOG(1) << "[COrvaMessenger::E2Ev2_TryDecodeMessageLocalOnly] failed to decode preview.";
        } else {
          const std::string_view bytes = preview.view();
          SaveDecodedPreview(std::vector<uint8_t>(bytes.begin(), bytes.end()), record, 1);
        }
      }
    }
  } else {
    result = e2e->E2Ev2_DecodeMessage(record->m_e2ePayload, record->GetSenderJID(), sessionId, plainBody, 1);
  }
  JVT_LOG(1) << "[COrvaMessenger::E2Ev2_TryDecodeMessageLocalOnly] for msg:" << record->GetMessageID()
             << " Type:" << type << " Key:" << record->E2Ev2KeyId() << " Return:" << result;
  if (result != 0 && result != kDecodeUndecryptable) return 0;
  if (result == 0) {
    E2E_MessageDecode_Success(record, plainFileName, plainBody);
  } else {
    E2E_MarkDecodeFailed(record);
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data != nullptr) {
    data->UpdateMessage(record, 0);
    if (!plainFileName.IsEmpty() && record->PeekFile() != nullptr) data->UpdateFile(record->PeekFile());
  }
  return 1;
}

int32_t COrvaMessenger::E2Ev2_TryDecodeMessageLocalOnly(const std::vector<IOrvaMessage*>& messages, int32_t flag) {
  if (messages.empty()) return 0;
  JVT_LOG(1) << "[COrvaMessenger::E2Ev2_TryDecodeMessageLocalOnly] count:" << static_cast<int64_t>(messages.size());
  int32_t decrypted = 0;
  for (IOrvaMessage* message : messages) {
    if (message == nullptr) continue;
    const int32_t settled = E2Ev2_TryDecodeMessageLocalOnly(message);
    if (flag != 0 && settled == 1 && m_pUI != nullptr) {
      m_pUI->Indicate_E2EMessageStateChanged(message->GetSessionID(), message->GetMessageID(), message->GetMessageState());
    }
    if (message->GetMessageState() == kStateDecrypted) decrypted = 1;
  }
  return decrypted;
}

void COrvaMessenger::SaveDecodedPreview(const std::vector<uint8_t>& previewBytes, IOrvaMessage* message,
                                        int32_t continueAutoDownload) {
  auto* record = dynamic_cast<COrvaMessage*>(message);
  IOrvaFile* file = record != nullptr ? record->PeekFile() : nullptr;
  COrvaPictureFile* picture = file != nullptr ? file->AsPictureFile() : nullptr;
  if (previewBytes.empty() || picture == nullptr) return;
  const Jvt::CStringW sessionId = record->GetSessionID();
  const Jvt::CStringW messageId = record->GetMessageID();
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);

  // The sender names the extension: anything but a short plain one gives the picture kind's.
  const Jvt::CStringA& recorded = previewExtension(record->m_e2ePayload);
  const Jvt::CStringW extension =
      IsPlainPreviewExtension(recorded.view()) ? Jvt::UTF8ToWide(recorded.view()) : Jvt::CStringW();
  Jvt::CStringW folder;
  GetSessionFileFolder(folder, sessionId);
  const Jvt::CStringW path =
      wrapper != nullptr ? wrapper->GenLocalPathForPreview(sessionId, file->GetFileType(), extension) : Jvt::CStringW();
  int error = 0;
  bool stored = false;
  if (!path.IsEmpty() && !folder.IsEmpty() && LiesDirectlyInside(path, folder)) {
    const std::string leaf = std::filesystem::path(plat::text::wide_to_utf8(path.view())).filename().string();
    stored = WriteNewPrivateFile(folder, leaf, previewBytes, error);
  }
  if (!stored) {
    // The encrypted preview stays in the row: a later attempt can still store it.
    JVT_LOG(3) << "[COrvaMessenger::SaveDecodedPreview] failed to store the preview of msg:" << messageId
               << " session:" << sessionId << " errno:" << error;
    picture->SetPicturePreviewDownloaded(false);
    if (data != nullptr) data->UpdateFile(file);
    return;
  }
  picture->SetPicturePreviewPath(path);
  picture->SetPicturePreviewDownloaded(true);
  if (data != nullptr) data->UpdateFile(file);
  if (continueAutoDownload != 0) {
    if (auto* helper = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper)) {
      helper->E2EImagePreviewDecoded(sessionId, messageId);
    }
  }
  // The stored copy replaces the encrypted one, in the message's body and in its row.
  encryptedPreview(record->m_e2ePayload).Empty();
  record->m_e2ePart.v2FileText2.Empty();
  if (data != nullptr) data->UpdateMessage(record, 0);
}

int32_t COrvaMessenger::NotifySessionAsActive(const Jvt::CStringW& sessionId) {
  if (sessionId.IsEmpty()) return 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(sessionId) : nullptr;
  const bool isGroup = session != nullptr && session->IsGroup();
  IOrvaGroup* group = isGroup ? session->GetSessionGroup() : nullptr;
  const int32_t policy = GetProfileOption10000000();
  bool needCheck = policy == kE2ERequired;
  if (!needCheck && session != nullptr) {
    if (isGroup) {
      needCheck = group != nullptr && (group->GetGroupOption() & kGroupOptionE2E) != 0;
    } else if (IOrvaBuddy* buddy = session->GetSessionBuddy()) {
      needCheck = buddy->E2EAbility(policy) == kE2ERequired;
    }
  }
  JVT_LOG(1) << "[COrvaMessenger::NotifySessionAsActive] SessionID:" << sessionId
             << " need_check_certs:" << (needCheck ? 1 : 0);
  if (!needCheck) return 0;
  std::set<Jvt::CStringW> receivers;
  if (isGroup) {
    if (group != nullptr) receivers.insert(group->GetMemberJIDs().begin(), group->GetMemberJIDs().end());
  } else {
    if (data != nullptr) receivers.insert(data->GetMyJID());
    receivers.insert(sessionId);
  }
  if (!receivers.empty()) {
    if (IMessengerE2EContextOps* e2e = E2EContextOps()) e2e->E2Ev2_CheckReceiverList(sessionId, receivers, 0);
    return 1;
  }
  // The members arrive with the group's information; its sync asks again then.
  if (std::find(m_pendingCertRequestGroups.begin(), m_pendingCertRequestGroups.end(), sessionId) ==
      m_pendingCertRequestGroups.end()) {
    m_pendingCertRequestGroups.push_back(sessionId);
    JVT_LOG(1) << "[COrvaMessenger::NotifySessionAsActive] hasn't downloaded buddies. SessionId:" << sessionId;
  }
  return 0;
}

bool COrvaMessenger::E2Ev2_ShouldGenImagePreview(const SendMessageRequest_s& request) {
  if (request.type != 1 && request.type != 5 && request.type != 6) {
    JVT_LOG(1) << "[COrvaMessenger::E2Ev2_ShouldGenImagePreview] NOT an image.";
    return false;
  }
  if (request.previewData == nullptr || request.previewLength == 0) {
    JVT_LOG(1) << "[COrvaMessenger::E2Ev2_ShouldGenImagePreview] no image preview in message input.";
    return false;
  }
  // The size is unsigned on the wire: a negative value is a huge one.
  const uint32_t size = static_cast<uint32_t>(request.previewLength);
  if (size <= static_cast<uint32_t>(kMaxEncryptedPreviewBytes)) return true;
  JVT_LOG(1) << "[COrvaMessenger::E2Ev2_ShouldGenImagePreview] preview size exceeds limit. size:" << size;
  return false;
}

}  // namespace ns_orva_messager
