// Sharing a file from a cloud drive into a chat: the drives the account offers for sharing, the
// address of the chosen drive's picker (made by the web-service module's integration launcher
// with a fresh nonce) and the pending share kept under that nonce until the drive answers
// (WSResponse_FileIntegration). Saving a chat file to a drive is the cloud-drive manager's; the
// messenger forwards to it and serves its sink. The picker's address and its nonce are
// capabilities: no log line holds them.
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/FileIntegrationMgr.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/user_profile.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// The setting of the drives offered for sharing a file into a chat.
constexpr int32_t kShareContext = 1;

bool IsShareTechType(int32_t techType) { return techType == 1 || techType == 2; }

}  // namespace

int32_t COrvaMessenger::GetListForFileIntegrationShare(std::vector<FileIntegrationDrive_s>& outDrives) {
  if (m_pUtil == nullptr) return 0;
  KV_webservice::FileIntegrationSetting context;
  if (!m_pUtil->MM_GetFileIntegrationSetting(kShareContext, &context)) {
    JVT_LOG(3) << "[COrvaMessenger::GetListForFileIntegrationShare], get context for file integration share failed";
    return 0;
  }
  for (const KV_webservice::FileIntegrationEntry& entry : context.entries) {
    JVT_LOG(1) << "[COrvaMessenger::GetListForFileIntegrationShare], type:" << entry.key << ", name:" << entry.text1
               << ", icon:" << entry.text2 << "tech type:" << entry.value;
    const int32_t type = GetFileIntegrationType(entry.key);
    if (!IsShareTechType(entry.value) || type == 0) continue;
    FileIntegrationDrive_s drive;
    drive.type = type;
    drive.displayName = entry.text1;
    drive.icon = entry.text2;
    outDrives.push_back(drive);
  }
  JVT_LOG(1) << "[COrvaMessenger::GetListForFileIntegrationShare], support file integration num: " << outDrives.size();
  return 1;
}

int32_t COrvaMessenger::GetOpenUrlForFileIntegrationShare(const FileIntegrationShareRequest_s& request,
                                                          Jvt::CStringW& outUrl) {
  if (request.type == 0 || request.text.IsEmpty()) {
    JVT_LOG(3) << "[COrvaMessenger::GetOpenUrlForFileIntegrationShare], invalid parameters";
    return 1;
  }
  Jvt::CStringW providerKey, contextText;
  KV_webservice::FileIntegrationSetting context;
  if (m_pUtil != nullptr && m_pUtil->MM_GetFileIntegrationSetting(kShareContext, &context)) {
    for (const KV_webservice::FileIntegrationEntry& entry : context.entries) {
      if (GetFileIntegrationType(entry.key) != request.type) continue;
      providerKey = entry.key;
      contextText = context.text;
      break;
    }
  }
  if (providerKey.IsEmpty()) {
    JVT_LOG(3) << "[COrvaMessenger::GetOpenUrlForFileIntegrationShare], unsupport type: " << request.type;
    return 1;
  }
  Jvt::CStringW nonce, url;
  if (GenFileIntegrationUrl(providerKey, contextText, nonce, url) != 0 && !nonce.IsEmpty() && !url.IsEmpty()) {
    // The drive's answer names the share by the nonce; it reads the type and the share's text.
    m_pendingFileIntegrationNonces[nonce] = {request.type, request.text};
    outUrl = url;
    return 0;
  }
  JVT_LOG(3) << "[COrvaMessenger::GetOpenUrlForFileIntegrationShare], get file integration url failed";
  return 3;
}

int32_t COrvaMessenger::GenFileIntegrationUrl(const Jvt::CStringW& providerKey, const Jvt::CStringW& contextText,
                                              Jvt::CStringW& outNonce, Jvt::CStringW& outUrl) {
  KV_webservice::IKVWebServiceAPI* web = PTApp_GetKVWebService();
  KV_webservice::IKVWebServiceMain* main = web != nullptr ? web->GetMain() : nullptr;
  if (main == nullptr) {
    JVT_LOG(3) << "[COrvaMessenger::GenFileIntegrationUrl] GetKVWebService failed";
    return 0;
  }
  KV_webservice::IOrvaActionLaunchWebAPI* launcher = main->GetOrvaActionLaunchWebAPI();
  if (launcher == nullptr) {
    JVT_LOG(3) << "[COrvaMessenger::GenFileIntegrationUrl] GetOrvaActionLaunchWebAPI failed";
    return 0;
  }
  if (!launcher->Gen3rdParyIntegrationUrl(providerKey, contextText, &outNonce, &outUrl)) {
    JVT_LOG(3) << "[COrvaMessenger::GenFileIntegrationUrl] Gen3rdParyIntegrationUrl failed";
    return 0;
  }
  return 1;
}

bool COrvaMessenger::GetListForIntegrationSave(std::vector<FileIntegrationItem_s>& outList) {
  auto* integration = member_as<CFileIntegrationMgr>(M::FileIntegrationMgr);
  return integration != nullptr && integration->GetListForIntegrationSave(outList);
}

int32_t COrvaMessenger::RequestOpenUrlForIntegrationSave(const IntegrationRequest& request,
                                                         Jvt::CStringW& outRequestId) {
  auto* integration = member_as<CFileIntegrationMgr>(M::FileIntegrationMgr);
  return integration != nullptr ? integration->RequestOpenUrlForIntegrationSave(request, outRequestId) : 1;
}

bool COrvaMessenger::RequestPublicDownloadLink(const Jvt::CStringW& sessionId, const Jvt::CStringW& fileId,
                                               int64_t value, Jvt::CStringW& outRequestId) {
  return FS_GetPublicDownloadLink(sessionId, fileId, value, outRequestId) != 0;
}

void COrvaMessenger::OnOpenUrlForIntegration(const Jvt::CStringW& requestId, const IntegrationRequest& request,
                                             const Jvt::CStringW& url, int32_t result) {
  if (m_pUI != nullptr) m_pUI->Indicate_OpenUrlForIntegration(requestId, request, url, result);
}

void COrvaMessenger::OnIntegrationSaveResult(const Jvt::CStringW& requestId, const IntegrationSaveResult& result) {
  if (m_pUI != nullptr) m_pUI->Indicate_IntegrationSaveResult(requestId, result);
}

}  // namespace ns_orva_messager
