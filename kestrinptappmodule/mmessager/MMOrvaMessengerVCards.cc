// Buddies' vCards, avatars, big pictures and user profiles kept fresh without asking the servers
// too often, and the automatic request helper's preview-download confirmations.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/MMChatSessionInterfaces.h"
#include "kestrinptappmodule/mmessager/MMEventDistributors.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "kestrinptappmodule/mmessager/PrivateStickerMgrImp.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// Refresh ages, in minutes.
constexpr int64_t kXmppRefreshAgeMinutes = 360;
constexpr int64_t kRequestRetryMinutes = 1;
// Items of one web vCard request at most.
constexpr size_t kVCardBatchSize = 30;

bool IsGroupJid(const Jvt::CStringW& jid) { return jid.Find(L"@conference") >= 0; }

// Whole minutes from `then` to now (0 for a time in the future).
int64_t MinutesSince(Jvt::Time then) {
  const int64_t seconds = Jvt::Time::MM_Now().ToTimeT() - then.ToTimeT();
  return seconds > 0 ? seconds / 60 : 0;
}

// The buddy's refresh is due by the age of the reference time of its state; a state outside
// 0-5 is never refreshed.
bool IsVCardRefreshDue(const COrvaBuddy& buddy) {
  const int32_t state = buddy.GetVCardFetchState();
  switch (state) {
    case 0:
    case 1: return MinutesSince(buddy.GetVCardSuccessTime()) >= 180;
    case 2: return MinutesSince(buddy.GetVCardAttemptTime()) >= kRequestRetryMinutes;
    case 3: return MinutesSince(buddy.GetVCardAttemptTime()) >= 30;
    case 4: return MinutesSince(buddy.GetVCardAttemptTime()) >= 1;
    case 5: return MinutesSince(buddy.GetVCardAttemptTime()) >= 5;
    default: return false;
  }
}

}  // namespace

MyFetchUserProfileRequest::MyFetchUserProfileRequest(COrvaMessenger* owner)
    : KV_webservice::HandleCallback<COrvaMessenger, MyFetchUserProfileRequest>(
          owner, &COrvaMessenger::OnFetchUserProfileRequestDone) {
  JVT_LOG(1) << "ns_orva_messager::MyFetchUserProfileRequest::MyFetchUserProfileRequest"
             << " -this-:" << static_cast<const void*>(this);
}

MyFetchUserProfileRequest::~MyFetchUserProfileRequest() {
  JVT_LOG(1) << "ns_orva_messager::MyFetchUserProfileRequest::~MyFetchUserProfileRequest"
             << " -this-:" << static_cast<const void*>(this);
}

bool COrvaMessenger::UseWebVCardFetch() {
  if (m_pUtil == nullptr) return true;
  if (m_pUtil->MM_IsSignInTaken() == 0) return true;
  return (static_cast<uint64_t>(static_cast<int64_t>(m_pUtil->MM_GetClientOptionWord())) & 0x2) != 0;
}

bool COrvaMessenger::RequestVCard(const Jvt::CStringW& jid) {
  if (!UseWebVCardFetch()) return m_pWrapper != nullptr && m_pWrapper->RequestBuddyProfile(jid);
  return FetchVCardsBatch({jid}, 0);
}

int32_t COrvaMessenger::RequestBuddyVCard(const Jvt::CStringW& jid, int32_t flag) {
  // The personal-group manager asks with 1 for a member it has just created; the road (web batch
  // or XMPP) is the one every other vCard request takes.
  (void)flag;
  if (!IsConnectionGood() || jid.IsEmpty()) return 0;
  if (!RequestVCard(jid)) return 0;
  if (auto* events = member_as<CMSGEventDistributor>(M::MsgEventDistributor)) events->IncUserRequestCount(jid, 2);
  return 1;
}

int32_t COrvaMessenger::RequestPresenceOp16(const tqn_xmpp::VCardInfo_s& vcard) {
  // The chat client's presence manager has no such operation here: nothing is asked.
  (void)vcard;
  return 0;
}

void COrvaMessenger::NotifyVCardUI(const Jvt::CStringW& jid) {
  if (m_pUI != nullptr) m_pUI->UI_Slot006(jid);
}

void COrvaMessenger::BuddyNeedDownloadAvatar(const Jvt::CStringW& jid, const Jvt::CStringW& pictureUrl) {
  if (m_pUtil == nullptr || jid.IsEmpty() || pictureUrl.IsEmpty()) return;
  for (const auto& [requestId, pending] : m_avatarRequests) {
    if (pending == jid) {
      JVT_LOG(1) << "[COrvaMessenger::BuddyNeedDownloadAvatar] Avatar is downloading, buddy " << jid
                 << " avatar:" << pictureUrl;
      return;
    }
  }
  const Jvt::CStringW path = GetAvatarFilePath(jid);
  if (path.IsEmpty()) return;
  Jvt::CStringW requestId;
  if (m_pUtil->MM_DownloadAvatar(pictureUrl, path, 0, &requestId) != 0 && !requestId.IsEmpty()) {
    m_avatarRequests[requestId] = jid;
    JVT_LOG(1) << "[COrvaMessenger::BuddyNeedDownloadAvatar] Buddy " << jid << " Request ID:" << requestId;
  }
}

bool COrvaMessenger::RefreshBuddyVCard(const Jvt::CStringW& jid, int32_t force) {
  if (m_pWrapper == nullptr || !m_pWrapper->IsXmppConnected()) return false;
  if (UseWebVCardFetch()) return RefreshBuddyVCardsOverWeb({jid}, force);
  return RefreshBuddyVCardOverXmpp(jid, force);
}

bool COrvaMessenger::RefreshBuddyVCards(const std::vector<Jvt::CStringW>& jids, int32_t force) {
  if (m_pWrapper == nullptr || !m_pWrapper->IsXmppConnected()) return false;
  if (UseWebVCardFetch()) return RefreshBuddyVCardsOverWeb(jids, force);
  bool all = true;
  for (const Jvt::CStringW& jid : jids) all = RefreshBuddyVCardOverXmpp(jid, force) && all;
  return all;
}

bool COrvaMessenger::RefreshBuddyVCardOverXmpp(const Jvt::CStringW& jid, int32_t force) {
  if (IsGroupJid(jid) || CheckReceiver(jid) == nullptr) return false;
  Jvt::COrvaCurrMessengerDBTransactionBlock transaction;
  if (auto* events = member_as<CMSGEventDistributor>(M::MsgEventDistributor)) events->IncUserRequestCount(jid, 2);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* buddy = data != nullptr ? dynamic_cast<COrvaBuddy*>(data->GetBuddyByJID(jid, 1)) : nullptr;
  if (buddy == nullptr || buddy->GetExtraValue() == 1) return false;
  if (force == 0) {
    const Jvt::Time updated = buddy->GetVCardSuccessTime();
    if (updated.ToTimeT() != 0 && MinutesSince(updated) <= kXmppRefreshAgeMinutes) return true;
    if (buddy->GetVCardFetchState() == 2 && MinutesSince(buddy->GetVCardAttemptTime()) < kRequestRetryMinutes)
      return true;
  }
  buddy->MarkVCardRequested(Jvt::Time::MM_Now());
  if (m_pWrapper != nullptr) m_pWrapper->RequestBuddyProfile(jid);
  return true;
}

bool COrvaMessenger::RefreshBuddyVCardsOverWeb(const std::vector<Jvt::CStringW>& jids, int32_t force) {
  if (jids.empty()) return false;
  Jvt::COrvaCurrMessengerDBTransactionBlock transaction;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* events = member_as<CMSGEventDistributor>(M::MsgEventDistributor);
  std::vector<Jvt::CStringW> taken;
  for (const Jvt::CStringW& jid : jids) {
    if (IsGroupJid(jid) || CheckReceiver(jid) == nullptr) continue;
    if (events != nullptr) events->IncUserRequestCount(jid, 2);
    auto* buddy = data != nullptr ? dynamic_cast<COrvaBuddy*>(data->GetBuddyByJID(jid, 1)) : nullptr;
    if (buddy == nullptr || buddy->GetExtraValue() == 1) continue;
    if (force != 0 || IsVCardRefreshDue(*buddy)) taken.push_back(jid);
  }
  if (!taken.empty()) FetchVCardsBatch(taken, force);
  return true;
}

bool COrvaMessenger::FetchVCardsBatch(const std::vector<Jvt::CStringW>& jids, int32_t force) {
  if (jids.empty()) return false;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return false;
  bool result = true;
  std::vector<VCardFetchItem_s> batch;
  const Jvt::Time now = Jvt::Time::MM_Now();
  for (const Jvt::CStringW& jid : jids) {
    auto* buddy = dynamic_cast<COrvaBuddy*>(data->GetBuddyByJID(jid, 1));
    if (buddy == nullptr) continue;
    buddy->MarkVCardRequested(now);
    VCardFetchItem_s item;
    item.jid = jid;
    // A forced fetch asks for the whole card unless the record already holds one.
    item.version = force != 0 && buddy->GetVCardVersion().IsEmpty() ? Jvt::CStringW() : buddy->GetVCardVersion();
    item.value = buddy->GetExtraValue();
    item.force = force;
    batch.push_back(item);
    if (batch.size() == kVCardBatchSize) {
      result = MicroService_RetrieveVcardInfo(batch);
      batch.clear();
    }
  }
  if (!batch.empty()) result = MicroService_RetrieveVcardInfo(batch);
  return result;
}

bool COrvaMessenger::IsBigPictureDownloading(const Jvt::CStringW& jid) const {
  for (const auto& [requestId, pending] : m_bigPictureRequests)
    if (pending == jid) return true;
  return false;
}

bool COrvaMessenger::RefreshBuddyBigPicture(const Jvt::CStringW& jid) {
  if (m_pUtil == nullptr) return false;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* buddy = data != nullptr ? dynamic_cast<COrvaBuddy*>(data->GetBuddyByJID(jid, 1)) : nullptr;
  if (buddy == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::RefreshBuddyBigPicture] Cannot find buddy " << jid;
    return false;
  }
  if (!buddy->GetLocalBigPicturePath().IsEmpty()) return true;
  if (buddy->GetBigPictureUrl().IsEmpty()) {
    JVT_LOG(1) << "[COrvaMessenger::RefreshBuddyBigPicture] Buddy's big pic url is empty: " << jid;
    return false;
  }
  if (IsBigPictureDownloading(jid)) {
    JVT_LOG(1) << "[COrvaMessenger::RefreshBuddyBigPicture] We're downloading big picture for buddy " << jid;
    return true;
  }
  const Jvt::CStringW path = GetBuddyPicFilePath(buddy);
  Jvt::CStringW requestId;
  if (!path.IsEmpty() && m_pUtil->MM_DownloadAvatar(buddy->GetBigPictureUrl(), path, 0, &requestId) != 0 &&
      !requestId.IsEmpty()) {
    m_bigPictureRequests[requestId] = jid;
    JVT_LOG(1) << "[COrvaMessenger::RefreshBuddyBigPicture] Buddy " << jid << " Request ID:" << requestId;
    return true;
  }
  JVT_LOG(1) << "[COrvaMessenger::RefreshBuddyBigPicture] Fail to emit web request for buddy " << jid;
  return false;
}

bool COrvaMessenger::FetchUserProfile(const Jvt::CStringW& peerJid, Jvt::CStringW& outRequestId) {
  if (peerJid.IsEmpty() || IsGroupJid(peerJid) || m_pUtil == nullptr) return false;
  KV_webservice::IKVWebServiceRequestRunner* runner = m_pUtil->MM_GetRequestEmitter();
  if (runner == nullptr) return false;
  std::unique_ptr<MyFetchUserProfileRequest> request(new (std::nothrow) MyFetchUserProfileRequest(this));
  if (request == nullptr) return false;
  request->jid = peerJid;
  if (runner->RunRequest(request.get(), 1) == 0) {
    JVT_LOG(3) << "[COrvaMessenger::FetchUserProfile] Failed to emit request, Int Params size:" << request->requestId
               << " peer:" << peerJid;
    return false;
  }
  MyFetchUserProfileRequest* emitted = request.release();
  JVT_LOG(1) << "[COrvaMessenger::FetchUserProfile] Emit request:" << emitted->requestId << " peer:" << peerJid;
  outRequestId = emitted->requestId;
  return true;
}

void COrvaMessenger::OnFetchUserProfileRequestDone(MyFetchUserProfileRequest* request) {
  if (request == nullptr) return;
  // The request is this operation's to free, whatever happens below.
  std::unique_ptr<MyFetchUserProfileRequest> owned(request);
  if (m_pUI == nullptr) return;
  if (request->resultCode != 0)
    JVT_LOG(3) << "[COrvaMessenger::OnFetchUserProfileRequestDone] return failed:" << request->resultCode;
  const MyFetchUserProfileRequest::Answer_s& answer = request->answer;
  UserProfileInfo_s info;
  info.result = request->resultCode;
  info.requestId = request->requestId;
  info.jid = request->jid;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  BuddyUserProfile_s profile;
  profile.jid = request->jid;
  // The profile update writes these four as given: a field the answer lacks keeps its value.
  if (auto* buddy = data != nullptr ? dynamic_cast<COrvaBuddy*>(data->GetBuddyByJID(request->jid, 0)) : nullptr) {
    profile.profileValue = buddy->GetProfileValue();
    profile.profileText = buddy->GetProfileText();
    profile.countryCode = buddy->GetCountryCode();
    profile.phoneNumber = buddy->GetProfilePhoneNumber();
  }
  if (answer.firstName) info.text1 = profile.firstName = *answer.firstName;
  if (answer.lastName) info.text2 = profile.lastName = *answer.lastName;
  if (answer.email) info.text3 = profile.email = *answer.email;
  if (answer.phoneNumber) info.text4 = profile.phoneNumber = *answer.phoneNumber;
  if (answer.countryCode) info.text5 = profile.countryCode = *answer.countryCode;
  if (answer.profileText) profile.profileText = *answer.profileText;
  if (answer.profileValue) profile.profileValue = *answer.profileValue;
  if (data != nullptr) data->BuddyUserProfileUpdated(profile);
  m_pUI->UI_Slot135(info);
}

bool COrvaMessenger::SendMessageForAutoRequest(IOrvaMessage* message) {
  if (message == nullptr) return true;
  auto* orva = dynamic_cast<COrvaMessage*>(message);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // Sent again under the id it already has (a resend): a new id would leave the chat's copy
  // under the old one while the answers come for the new, and the message would show twice.
  if (orva == nullptr || m_pWrapper == nullptr || !m_pWrapper->IsXmppConnected()) return false;
  return (orva->GetMessageID().IsEmpty() ? m_pWrapper->SendIM(orva, data) : m_pWrapper->ResendIM(orva, data)) == 0;
}

int32_t COrvaMessenger::GenLocalFilePathForAutoRequest(Jvt::CStringW& outPath, const Jvt::CStringW& id,
                                                       int32_t fileType) {
  if (m_pWrapper == nullptr) return 0;
  outPath = m_pWrapper->GenLocalFilePath(id, fileType, Jvt::CStringW());
  return outPath.IsEmpty() ? 0 : 1;
}

int32_t COrvaMessenger::GenLocalPathForWebFileForAutoRequest(Jvt::CStringW& outPath, int32_t fileType) {
  if (m_pWrapper == nullptr) return 0;
  outPath = m_pWrapper->GenLocalPathForWebFile(Jvt::CStringW(), fileType);
  return outPath.IsEmpty() ? 0 : 1;
}

int32_t COrvaMessenger::NotifyAutoRequestUI69(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                                              int32_t code) {
  if (m_pUI != nullptr) m_pUI->Indicate_MessageStateChanged(sessionId, messageId, code);
  return 0;
}

int32_t COrvaMessenger::NotifyAutoRequestUI70(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                                              int32_t code) {
  if (m_pUI != nullptr) m_pUI->UI_Slot070(sessionId, messageId, code);
  return 0;
}

int32_t COrvaMessenger::Confirm_PreviewPicFileDownloaded(const Jvt::CStringW& sessionId,
                                                         const Jvt::CStringW& messageId, int32_t code) {
  if (m_pUI != nullptr) m_pUI->UI_Slot071(sessionId, messageId, code);
  if (code == 0 || m_pFileContentMgr == nullptr) return 0;
  IOrvaChatSession* session = GetSessionByID(sessionId);
  IOrvaMessage* message = session != nullptr ? session->GetMessageById(messageId) : nullptr;
  auto* orva = dynamic_cast<COrvaMessage*>(message);
  IOrvaFile* file = orva != nullptr ? orva->GetFile() : nullptr;
  if (file == nullptr || file->GetWebFileId().IsEmpty()) return 0;
  const Jvt::CStringW fileId = file->GetWebFileId();
  Jvt::CStringW requestId;
  if (m_pFileContentMgr->SyncFileInfoByFileID(fileId, &requestId, 1)) {
    JVT_LOG(1) << "[COrvaMessenger::Confirm_PreviewPicFileDownloaded] session: " << sessionId << " msgID: " << messageId
               << " msg file download failed, sync this msg file by file ID :" << fileId << " reqID: " << requestId;
  }
  return 0;
}

int32_t COrvaMessenger::Confirm_PreviewPicDownloadedByWebFileID(const Jvt::CStringW& requestId,
                                                                const Jvt::CStringW& webFileId, int32_t code) {
  auto* stickers = member_as<StickerReqTracker>(M::StickerReqTracker);
  if (stickers != nullptr && stickers->Take(requestId)) {
    if (m_pStickerListener != nullptr) {
      FileTransferEventInfo event;
      event.source = 1;
      event.kind = 7;
      event.requestId = requestId;
      event.sticker.code = code;
      m_pStickerListener->OnDownloadStickerResp(event);
    }
  } else if (m_pUI != nullptr) {
    m_pUI->UI_Slot101(requestId, webFileId, code);
  }
  if (code == 0 || m_pFileContentMgr == nullptr) return 0;
  Jvt::CStringW syncRequestId;
  if (m_pFileContentMgr->SyncFileInfoByFileID(webFileId, &syncRequestId, 1)) {
    JVT_LOG(1) << "[COrvaMessenger::Confirm_PreviewPicDownloadedByWebFileID] download failed: " << code
               << " , now sync file info :" << webFileId << " reqID: " << syncRequestId;
  }
  return 0;
}

void COrvaMessenger::PreparePreviewDownload(IOrvaMessage* message) {
  if (message == nullptr) return;
  auto* helper = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper);
  const auto queue = [&] {
    if (helper != nullptr) helper->QueueAutoDownloadForMessage(message);
  };
  auto* orva = dynamic_cast<COrvaMessage*>(message);
  IOrvaFile* file = orva != nullptr ? orva->GetFile() : nullptr;
  COrvaPictureFile* picture = file != nullptr ? file->AsPictureFile() : nullptr;
  if (picture == nullptr || picture->GetWebFileId().IsEmpty()) return queue();
  if (picture->GetDownloadInfo() != nullptr) {
    if (picture->IsDownloaded() && !picture->GetPreviewPath().IsEmpty()) return;
    return queue();
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  COrvaFileDownloadInfo* info = data != nullptr ? data->GetFileDownloadInfo(file->GetWebFileId()) : nullptr;
  if (info == nullptr || !info->IsPreviewDownloaded() || info->GetPreviewPath().IsEmpty()) return queue();
  // A complete preview download of the same web file serves this message too.
  picture->SetLocalPath(info->GetLocalPath());
  picture->SetPicturePreviewPath(info->GetPreviewPath());
  picture->SetPicturePreviewDownloaded(info->IsPreviewDownloaded());
  picture->SetState(info->GetState());
  picture->SetDownloadInfo(info);
  data->UpdateFile(picture);
  if (m_pUI != nullptr) m_pUI->UI_Slot071(message->GetSessionID(), message->GetMessageID(), 0);
}

}  // namespace ns_orva_messager
