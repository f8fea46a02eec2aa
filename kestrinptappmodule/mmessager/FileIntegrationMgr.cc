/*
 * Takes a chat file to a cloud drive's save page in two asynchronous steps.
 * RequestOpenUrlForIntegrationSave checks the drive against the application's setting and asks the
 * sink for a public download link, then parks the request in `pending` under the id the sink
 * returned. ResponseForGetPublicDownloadLink turns the link into the page address, notes the nonce
 * on the parked request and hands the address to the sink. The request stays parked until
 * ResponseForIntegrationSave gets the drive's answer, which is matched by that nonce and not by
 * the request id. A failure after parking goes through FailOpenUrl, which unparks the request and
 * tells the sink.
 */
#include "kestrinptappmodule/mmessager/FileIntegrationMgr.h"

#include <string>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/user_profile.h"

namespace ns_orva_messager {

namespace {

// Indexed by integration code minus one, so the order here has to follow the kIntegration
// constants, with Dropbox as 1 and Box as the last. A new drive needs its name here and the upper
// bound of both conversion functions moved.
constexpr const wchar_t* kDriveNames[] = {L"dropbox", L"onedrive", L"gdrive", L"box"};

// The saving setting of the application; false when there is none.
bool SaveSetting(IOrvaMessagerUtil* util, KV_webservice::FileIntegrationSetting* out) {
  return util != nullptr && util->MM_GetFileIntegrationSetting(2, out);
}

// The text as UTF-8, percent-encoded by the crypto utility; false when it cannot be.
bool EncodeForQuery(Jvt::IOrvaCryptoUtil* crypto, const Jvt::CStringW& text, Jvt::CStringW* out) {
  Jvt::CStringA encoded;
  // UrlEncode reports failure with 0. `out` is written only after success, so a failed call leaves
  // the caller's string as it was.
  if (crypto->UrlEncode(Jvt::WideToUTF8(text.view()), &encoded) == 0) return false;
  *out = Jvt::UTF8ToWide(encoded.view());
  return true;
}

// The drive's result text as the user interface's code.
int32_t SaveResultCode(const Jvt::CStringW& text) {
  // Whole texts are compared, not numbers: "1003" gives 4, while an empty text or one not listed
  // falls through to the general failure 1.
  if (text == L"0") return 0;
  if (text == L"1001") return 2;
  if (text == L"1002") return 3;
  if (text == L"1003") return 4;
  if (text == L"1004") return 5;
  return 1;
}

// The pointer leads into the caller's map and lasts only as long as that entry. Null means the key
// is absent, which differs from a key present with an empty value.
const Jvt::CStringW* AnswerParam(const std::map<Jvt::CStringW, Jvt::CStringW>& params, const wchar_t* key) {
  auto it = params.find(Jvt::CStringW(key));
  return it == params.end() ? nullptr : &it->second;
}

}  // namespace

Jvt::CStringW CFileIntegrationTypeName(int32_t code) {
  // The range test keeps the table index valid: code 0, the value for an unknown drive, would
  // otherwise read element -1. Codes out of range give an empty name.
  if (code < kIntegrationDropbox || code > kIntegrationBox) return Jvt::CStringW();
  return Jvt::CStringW(kDriveNames[code - 1]);
}

// Inverse of CFileIntegrationTypeName. A name not in the table gives 0, which no drive uses and
// which RequestOpenUrlForIntegrationSave refuses as a type.
int32_t CFileIntegrationTypeCode(const Jvt::CStringW& name) {
  for (int32_t code = kIntegrationDropbox; code <= kIntegrationBox; ++code)
    if (name == kDriveNames[code - 1]) return code;
  return 0;
}

CFileIntegrationMgr::CFileIntegrationMgr() {
  JVT_LOG(1) << "ns_orva_messager::CFileIntegrationMgr::CFileIntegrationMgr" << " -this-:"
             << static_cast<const void*>(this);
}

// Requests still parked are dropped here without a call to the sink.
CFileIntegrationMgr::~CFileIntegrationMgr() {
  JVT_LOG(1) << "ns_orva_messager::CFileIntegrationMgr::~CFileIntegrationMgr" << " -this-:"
             << static_cast<const void*>(this);
}

// Only the pointers are stored and the destructor releases none of them, so each collaborator has
// to outlive its use here or be replaced by another call.
void CFileIntegrationMgr::SetCollaborators(IOrvaMessagerUtil* util, IOrvaMessageContainer* data,
                                           IFileIntegrationSink* integrationSink) {
  appUtil = util;
  messengerData = data;
  sink = integrationSink;
}

// Appends to `list` without clearing it, so a caller that reuses a vector keeps the old items.
// True with nothing added means that the setting was read but held no supported drive; false means
// that there was no setting to read or the manager was not ready.
bool CFileIntegrationMgr::GetListForIntegrationSave(std::vector<FileIntegrationItem_s>& list) {
  if (!Ready()) return false;
  KV_webservice::FileIntegrationSetting setting;
  if (!SaveSetting(appUtil, &setting)) {
    JVT_LOG(3) << "[CFileIntegrationMgr::GetListForIntegrationSave], get context for file integration save failed";
    return false;
  }
  for (const KV_webservice::FileIntegrationEntry& instance : setting.entries) {
    JVT_LOG(1) << "[CFileIntegrationMgr::GetListForIntegrationSave], type:" << instance.key << ", name:"
               << instance.text1 << ", icon:" << instance.text2 << ", tech type:" << instance.value;
    // Only Dropbox's save page answers the way this manager expects.
    const int32_t code = CFileIntegrationTypeCode(instance.key);
    if (code != kIntegrationDropbox) continue;
    FileIntegrationItem_s item;
    item.type = code;
    item.name = instance.text1;
    item.icon = instance.text2;
    list.push_back(item);
  }
  JVT_LOG(1) << "[CFileIntegrationMgr::GetListForIntegrationSave], support file integration num: "
             << static_cast<int64_t>(list.size());
  return true;
}

// Returns 0 when a link request is under way, 1 when the request cannot be started and 3 when a
// preview link is not available. Only after 0 does `outRequestId` name a parked request whose
// outcome reaches the sink later.
int32_t CFileIntegrationMgr::RequestOpenUrlForIntegrationSave(const IntegrationRequest& request,
                                                              Jvt::CStringW& outRequestId) {
  JVT_LOG(1) << "[CFileIntegrationMgr::RequestOpenUrlForIntegrationSave], type:" << request.type
             << ", session id:" << request.sessionId << ", message id:" << request.messageId;
  if (!Ready()) return 1;
  if (request.sessionId.IsEmpty() || request.messageId.IsEmpty() || request.type == 0) {
    JVT_LOG(3) << "[CFileIntegrationMgr::RequestOpenUrlForIntegrationSave], invalid parameters";
    return 1;
  }
  KV_webservice::FileIntegrationSetting setting;
  bool listed = false;
  if (SaveSetting(appUtil, &setting)) {
    // Setting entries with an unknown name convert to 0 and can't match by accident, because type
    // 0 was already refused above.
    for (const KV_webservice::FileIntegrationEntry& instance : setting.entries)
      if (CFileIntegrationTypeCode(instance.key) == request.type) listed = true;
  }
  // The setting's text is the address format that GetComposedUrl later needs. Testing it now
  // refuses the request before a public link is asked for in vain.
  if (!listed || setting.text.IsEmpty()) {
    JVT_LOG(3) << "[CFileIntegrationMgr::RequestOpenUrlForIntegrationSave], get url format for save failed, type:"
               << request.type;
    return 1;
  }
  return request.isPreview != 0 ? RequestPreviewLink(request, outRequestId)
                                : RequestDownloadLink(request, setting.text, outRequestId);
}

IOrvaFile* CFileIntegrationMgr::GetOrvaFile(const Jvt::CStringW& messageId, const Jvt::CStringW& sessionId) {
  if (messageId.IsEmpty() || sessionId.IsEmpty() || messengerData == nullptr) return nullptr;
  // The cast gives null both for a message that was not found and for one of another class, so the
  // two cases share one log line and one result.
  auto* message = dynamic_cast<COrvaMessage*>(messengerData->GetMessage(sessionId, messageId));
  if (message == nullptr) {
    JVT_LOG(3) << "[CFileIntegrationMgr::GetOrvaFile], get message failed, session id:" << sessionId
               << ", message id:" << messageId;
    return nullptr;
  }
  IOrvaFile* file = message->GetFile();
  if (file == nullptr) JVT_LOG(3) << "[CFileIntegrationMgr::GetOrvaFile], get file failed";
  return file;
}

int32_t CFileIntegrationMgr::RequestDownloadLink(const IntegrationRequest& request, const Jvt::CStringW& launchUrl,
                                                 Jvt::CStringW& outRequestId) {
  IOrvaFile* file = GetOrvaFile(request.messageId, request.sessionId);
  if (file == nullptr) {
    JVT_LOG(1) << "[CFileIntegrationMgr::RequestDownloadLink], get orva file failed";
    return 1;
  }
  const Jvt::CStringW fileId = file->GetWebFileID();
  const Jvt::CStringW fileName = file->GetFileName();
  if (fileId.IsEmpty() || fileName.IsEmpty()) {
    JVT_LOG(1) << "[CFileIntegrationMgr::RequestDownloadLink], empty file id or name";
    return 1;
  }
  // The sink fills `outRequestId`, so the request can be parked only after this call returns. The
  // answer has to arrive later: one delivered from inside the call would find no entry and be
  // ignored.
  if (sink == nullptr || !sink->RequestPublicDownloadLink(request.sessionId, fileId, 0, outRequestId)) {
    JVT_LOG(1) << "[CFileIntegrationMgr::RequestDownloadLink], get public download link failed, session id:"
               << request.sessionId << ", file id:" << fileId;
    return 1;
  }
  // The entry already parked under this id is kept, since overwriting it would lose the first
  // request. The caller gets an empty id, so it can't take the other request for its own.
  if (pending.count(outRequestId) != 0) {
    JVT_LOG(1) << "[CFileIntegrationMgr::RequestDownloadLink], conflict reqID:" << outRequestId;
    outRequestId = Jvt::CStringW();
    return 1;
  }
  // Copied field by field: the address format and file name come from the setting and the file,
  // not from the caller, and the nonce is left empty. An empty nonce marks an entry whose page has
  // not been opened yet, which ResponseForIntegrationSave skips.
  IntegrationRequest stored;
  stored.type = request.type;
  stored.sessionId = request.sessionId;
  stored.messageId = request.messageId;
  stored.isPreview = request.isPreview;
  stored.launchUrl = launchUrl;
  stored.fileName = fileName;
  pending[outRequestId] = stored;
  JVT_LOG(1) << "[CFileIntegrationMgr::RequestDownloadLink], request download link, integration type:" << request.type
             << ", session id:" << request.sessionId << ", message id:" << request.messageId << ", file id:" << fileId
             << ", file name:" << fileName << ", reqID:" << outRequestId;
  return 0;
}

// Parks nothing and leaves `outRequestId` untouched. The file is looked up first so that a missing
// file (1) can be told from a missing preview address (3).
int32_t CFileIntegrationMgr::RequestPreviewLink(const IntegrationRequest& request, Jvt::CStringW& outRequestId) {
  (void)outRequestId;
  IOrvaFile* file = GetOrvaFile(request.messageId, request.sessionId);
  if (file == nullptr) {
    JVT_LOG(1) << "[CFileIntegrationMgr::RequestPreviewLink], get orva file failed";
    return 1;
  }
  // No record of a drive's preview address is kept locally: a preview link is never available.
  JVT_LOG(1) << "[CFileIntegrationMgr::RequestPreviewLink], can't find preview url at local, integration type:"
             << request.type << ", session id:" << request.sessionId << ", message id:" << request.messageId
             << ", file name:" << file->GetFileName();
  return 3;
}

// The request is copied and unparked before the sink is called, so the sink no longer finds it
// pending. `requestId` is used after the erase and so must not refer to the map's own key. The
// sink gets an empty address with code 3.
void CFileIntegrationMgr::FailOpenUrl(const Jvt::CStringW& requestId) {
  auto it = pending.find(requestId);
  if (it == pending.end()) return;
  const IntegrationRequest request = it->second;
  pending.erase(it);
  if (sink != nullptr) sink->OnOpenUrlForIntegration(requestId, request, Jvt::CStringW(), 3);
}

void CFileIntegrationMgr::ResponseForGetPublicDownloadLink(const Jvt::CStringW& requestId, int32_t result,
                                                           const Jvt::CStringW& link) {
  // The link opens the file to anyone who has it: only its length is logged.
  JVT_LOG(1) << "[CFileIntegrationMgr::ResponseForGetPublicDownloadLink], reqID:" << requestId << ", result:" << result
             << ", download link length:" << link.GetLength();
  // The calls on `appUtil` below have no null test of their own, so this check has to stay ahead
  // of them.
  if (!Ready()) return;
  auto it = pending.find(requestId);
  if (it == pending.end()) return;
  // A reported success with an empty link counts as a failure too, as there would be nothing for
  // the drive to fetch.
  if (result != 0 || link.IsEmpty()) {
    FailOpenUrl(requestId);
    return;
  }
  // A reference into the map, so that the nonce set below is kept with the parked entry.
  // FailOpenUrl erases that entry, so `request` must not be touched after it.
  IntegrationRequest& request = it->second;
  // The first failure sets the flag and the later steps are skipped, which gives one log line and
  // a single FailOpenUrl call. It also keeps a null `crypto` from reaching EncodeForQuery.
  bool failed = false;
  Jvt::CStringW nonce, baseUrl;
  Jvt::IOrvaCryptoUtil* crypto = appUtil->MM_GetWebServiceUtility();
  if (crypto == nullptr) {
    JVT_LOG(3) << "[CFileIntegrationMgr::ResponseForGetPublicDownloadLink], MSG_GetCryptoUtil failed";
    failed = true;
  } else if (!GetComposedUrl(request.launchUrl, CFileIntegrationTypeName(request.type), &nonce, &baseUrl) ||
             nonce.IsEmpty() || baseUrl.IsEmpty()) {
    JVT_LOG(3) << "[CFileIntegrationMgr::ResponseForGetPublicDownloadLink], get file integration url failed";
    failed = true;
  }
  Jvt::CStringW encodedLink, encodedName;
  if (!failed && !EncodeForQuery(crypto, link, &encodedLink)) {
    JVT_LOG(3) << "[CFileIntegrationMgr::ResponseForGetPublicDownloadLink], failed to encode dlownload link:"
               << " length " << link.GetLength();
    failed = true;
  }
  if (!failed && !EncodeForQuery(crypto, request.fileName, &encodedName)) {
    JVT_LOG(3) << "[CFileIntegrationMgr::ResponseForGetPublicDownloadLink], failed to encode file name:"
               << request.fileName;
    failed = true;
  }
  if (failed) {
    FailOpenUrl(requestId);
    return;
  }
  // Stored before the sink is told, because from then on the drive may answer and the nonce is the
  // only way back to this entry.
  request.nonce = nonce;
  // With base B, encoded link L and encoded name N this gives B?file_url=L&file_name=N. Both
  // values have to be encoded, or an "&" or "=" inside them would be read as the start or end of a
  // parameter. The "?" is added here, so the base has to come without a query.
  const Jvt::CStringW url = baseUrl + Jvt::CStringW(L"?file_url=") + encodedLink + Jvt::CStringW(L"&file_name=") +
                            encodedName;
  // The nonce binds the drive's answer to this request and the address carries the link.
  JVT_LOG(1) << "[CFileIntegrationMgr::ResponseForGetPublicDownloadLink], reqID:" << requestId
             << ", integration type:" << request.type << ", nonce length:" << nonce.GetLength()
             << ", open url length:" << url.GetLength();
  sink->OnOpenUrlForIntegration(requestId, request, url, 0);
}

// Both outputs come from the one Gen3rdParyIntegrationUrl call. True reports only that the call
// succeeded, so the caller still tests the nonce and the base for being empty.
bool CFileIntegrationMgr::GetComposedUrl(const Jvt::CStringW& launchUrl, const Jvt::CStringW& typeName,
                                         Jvt::CStringW* nonce, Jvt::CStringW* baseUrl) {
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  KV_webservice::IKVWebServiceMain* main = ws != nullptr ? ws->GetMain() : nullptr;
  if (main == nullptr) {
    JVT_LOG(3) << "[CFileIntegrationMgr::GetComposedUrl], GetKVWebService failed";
    return false;
  }
  KV_webservice::IOrvaActionLaunchWebAPI* launch = main->GetOrvaActionLaunchWebAPI();
  if (launch == nullptr) {
    JVT_LOG(3) << "[CFileIntegrationMgr::GetComposedUrl], GetOrvaActionLaunchWebAPI failed";
    return false;
  }
  if (!launch->Gen3rdParyIntegrationUrl(typeName, launchUrl, nonce, baseUrl)) {
    JVT_LOG(3) << "[CFileIntegrationMgr::GetComposedUrl], Gen3rdParyIntegrationUrl failed, type:" << typeName
               << ", urlFormat:" << launchUrl;
    return false;
  }
  return true;
}

void CFileIntegrationMgr::ResponseForIntegrationSave(const std::map<Jvt::CStringW, Jvt::CStringW>& params) {
  for (const auto& [key, value] : params) {
    // The nonce and the preview address are capabilities: their lengths only.
    if (key == L"cnonce" || key == L"previewUrl") {
      JVT_LOG(1) << "[CFileIntegrationMgr::ResponseForIntegrationSave], key:" << key << ", value length:"
                 << value.GetLength();
    } else {
      JVT_LOG(1) << "[CFileIntegrationMgr::ResponseForIntegrationSave], key:" << key << ", value:" << value;
    }
  }
  if (sink == nullptr) return;
  const Jvt::CStringW* nonce = AnswerParam(params, L"cnonce");
  if (nonce == nullptr || nonce->IsEmpty()) {
    JVT_LOG(3) << "[CFileIntegrationMgr::ResponseForIntegrationSave], have no nonce";
    return;
  }
  // The map is keyed by request id, so finding a nonce takes a walk over the entries. Entries with
  // an empty nonce still wait for their download link and are passed over.
  auto it = pending.begin();
  while (it != pending.end() && (it->second.nonce.IsEmpty() || it->second.nonce != *nonce)) ++it;
  // An unknown nonce ends here without a call to the sink. A repeated answer does the same, as the
  // first one removed the entry.
  if (it == pending.end()) return;
  // Id and request are copied because the erase destroys both, and the sink call at the end still
  // needs them.
  const Jvt::CStringW requestId = it->first;
  const IntegrationRequest request = it->second;
  pending.erase(it);
  const Jvt::CStringW* previewUrl = AnswerParam(params, L"previewUrl");
  const Jvt::CStringW* resultText = AnswerParam(params, L"result");
  IntegrationSaveResult saved;
  saved.type = request.type;
  saved.sessionId = request.sessionId;
  saved.messageId = request.messageId;
  // An answer without a result text is reported as the general failure 1, not as a success.
  saved.result = resultText != nullptr ? SaveResultCode(*resultText) : 1;
  JVT_LOG(1) << "[CFileIntegrationMgr::ResponseForIntegrationSave], reqID:" << requestId << ", file name:"
             << request.fileName << ", preview url length:" << (previewUrl != nullptr ? previewUrl->GetLength() : 0)
             << ", result:" << saved.result;
  sink->OnIntegrationSaveResult(requestId, saved);
}

}  // namespace ns_orva_messager
