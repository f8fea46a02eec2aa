// The auto-request queue: queueing, the periodic pass, emptying, sub-requests, and the starts of
// preview and audio downloads with the end-to-end key callbacks.
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"

#include <algorithm>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MSGE2ECoding.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/MSGE2EV2Records.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"

namespace ns_orva_messager {
namespace {
// Done, or failed for good: nothing more will come of the request.
bool IsFinished(const AutoRequest_s& request) {
  return request.state == AutoRequestState_Done || request.state == AutoRequestState_Failed;
}
}  // namespace

COrvaAutoRequestHelper::COrvaAutoRequestHelper() {
  JVT_LOG(1) << "ns_orva_messager::COrvaAutoRequestHelper::COrvaAutoRequestHelper -this-:"
             << static_cast<const void*>(this);
}

COrvaAutoRequestHelper::~COrvaAutoRequestHelper() {
  JVT_LOG(1) << "ns_orva_messager::COrvaAutoRequestHelper::~COrvaAutoRequestHelper -this-:"
             << static_cast<const void*>(this);
  // These pointers are cleared before ClearAll runs, so nothing triggered while the records are
  // deleted can reach the sink or the messenger data through this object.
  sink = nullptr;
  webService = nullptr;
  messengerData = nullptr;
  e2eContext = nullptr;
  ClearAll();
}

// The new record is owned through the requests queue from here on. It must be queued before the
// start is tried, because the start may find a running download and move the record from the queue
// to that download's sub-requests. An interface pointer that is null or not a COrvaMessage queues
// nothing.
void COrvaAutoRequestHelper::QueueMessageRequest(IOrvaMessage* message, int32_t kind) {
  COrvaMessage* orva = dynamic_cast<COrvaMessage*>(message);
  if (orva == nullptr) return;
  auto* request = new AutoRequest_s(kind);
  request->key.messageId = orva->GetMessageID();
  request->key.sessionId = orva->GetSessionID();
  requests.push_back(request);
  // QueueAutoDownloadForMessage turns away a message while this mark is 1, which keeps repeated
  // calls from piling up requests for one message.
  orva->m_autoRequestPending = 1;
  // Downloads start at once; uploads and sends wait for the next pass.
  ProcessAutoDownloadRequest(request, orva);
}

// Limits passes to one every two seconds, except for the first call and a clock that moved back.
// With the last pass at second 100, a call at 101 is skipped, one at 102 runs, and one at 90 runs
// as well because the gap is -10. Without the negative case, passes would stop until the clock
// caught up.
void COrvaAutoRequestHelper::OnHeartBeat(Jvt::Time now) {
  const int64_t since = (now - lastPassTime).InSeconds();
  if (lastPassTime.is_null() || since < 0 || since >= 2) {
    // Stamped before the pass, so that a heartbeat raised from inside it normally sees a gap of 0
    // and does not start a nested pass.
    lastPassTime = now;
    ProcessRequests(now);
  }
}

// The checks run in a fixed order: source, finished, give-up, lookup of the message or file, and
// only then the processing. A request that is still downloading or waiting for a key stays queued,
// so later passes can time it out.
void COrvaAutoRequestHelper::ProcessRequests(Jvt::Time now) {
  if (requests.empty()) return;
  // Processing may attach a request to another, remove it or queue new ones: the pass walks the
  // requests queued at its start, each only while it is still queued when its turn comes.
  const std::vector<AutoRequest_s*> pass = requests;
  for (AutoRequest_s* request : pass) {
    // The copied list holds bare pointers, and an earlier turn may have deleted this one. Nothing
    // may read through the pointer until the queue has confirmed it.
    if (!InQueue(request)) continue;
    const int32_t source = GetSourceType(request);
    if (source == AutoRequestSource_None) {
      DestroyRequest(request);
      continue;
    }
    // A request that finished (done or failed for good) leaves before the give-up check: it was
    // reported when it finished, or finished silently, and a time-out report now (an old request,
    // or a clock set back) would report it a second time and mark a stored preview as missing.
    if (IsFinished(*request)) {
      RemoveRequest(request);
      continue;
    }
    if (ShouldGiveUp(request, now)) {
      // Out of the queue before the reports, so that a sink calling back finds it gone.
      requests.erase(std::remove(requests.begin(), requests.end(), request), requests.end());
      // The inflight table keeps pointers to records too, so the entry has to go before the delete
      // below. The time-out report still reads the record and its sub-requests, which is why the
      // delete comes last.
      ForgetInflight(request);
      RequestTimeoutTree(request);
      delete request;
      continue;
    }
    if (source == AutoRequestSource_Message) {
      // The message is looked up by its ids on every pass instead of being held by pointer, as it
      // may have gone away since the request was queued. The request is then dropped without any
      // processing.
      IOrvaMessage* message = FindMessage(request);
      if (message == nullptr) {
        DestroyRequest(request);
        continue;
      }
      JVT_LOG(1) << "[COrvaAutoRequestHelper::ProcessRequests] Request Enque type:" << request->kind
                 << " state:" << request->state << " session:" << request->key.sessionId
                 << " msg ID:" << request->key.messageId << " tried time:" << request->triedTimes;
    } else {
      if (FindWebFile(request) == nullptr) {
        JVT_LOG(1) << "[COrvaAutoRequestHelper::ProcessRequests] cannot find file obj for ID:"
                   << request->webFile.fileId;
        DestroyRequest(request);
        continue;
      }
      JVT_LOG(1) << "[COrvaAutoRequestHelper::ProcessRequests] Request Enque type:" << request->kind
                 << " state:" << request->state << " file ID:" << request->webFile.fileId
                 << " tried time:" << request->triedTimes;
    }
    ProcessRequest(request);
    if (!InQueue(request)) continue;  // attached to another request, or removed
    // Finished now: the marks of the requests that waited on it are cleared with its own, so
    // that their messages can be queued again.
    if (IsFinished(*request)) RemoveRequest(request);
  }
}

void COrvaAutoRequestHelper::ClearAll() {
  // The inflight table points at the same records, so it is emptied before any of them is deleted.
  inflight.clear();
  // Taken out first: a record's destruction never meets the queue it is leaving.
  std::vector<AutoRequest_s*> all;
  all.swap(requests);
  for (AutoRequest_s* request : all) delete request;
}

// Links both directions but leaves the queue alone; Attach does the rest. The child is filed under
// its requestId, so that id must be set and unique beforehand: a second child with the same id, or
// a second one with an empty id, would replace the first in the map.
void COrvaAutoRequestHelper::AddSubRequest(AutoRequest_s* parent, AutoRequest_s* subRequest) {
  if (subRequest == nullptr || parent == nullptr) return;
  subRequest->parent = parent;
  parent->subRequests[subRequest->requestId] = subRequest;
}

// Takes out the pointer without deleting the record, so the caller must already have another place
// that holds it. A request that is not queued is left as it is.
void COrvaAutoRequestHelper::RemoveFromQueue(AutoRequest_s* request) {
  requests.erase(std::remove(requests.begin(), requests.end(), request), requests.end());
}

// Linking comes before leaving the queue, so the record is reachable at every moment. Afterwards
// the periodic pass no longer visits it, and its outcome depends on the parent.
void COrvaAutoRequestHelper::Attach(AutoRequest_s* parent, AutoRequest_s* request) {
  AddSubRequest(parent, request);
  RemoveFromQueue(request);
}

// ---- queueing downloads

void COrvaAutoRequestHelper::QueueAutoDownloadForMessage(IOrvaMessage* message) {
  if (!IsReady()) return;
  COrvaMessage* orva = dynamic_cast<COrvaMessage*>(message);
  if (orva == nullptr || orva->m_autoRequestPending == 1) return;
  IOrvaFile* file = orva->GetFile();
  if (file == nullptr) return;
  // A picture qualifies only when neither the full file nor the preview is there. A preview that
  // is already downloading is not excluded, because the start can attach the request to that
  // download. Audio is handled differently below: a running download excludes it.
  if (COrvaPictureFile* picture = file->AsPictureFile();
      picture != nullptr && !file->IsDownloaded() && !picture->IsPicturePreviewDownloaded())
    QueueMessageRequest(orva, AutoRequestKind_PicturePreview);
  if (!file->IsDownloading() && file->AsAudioFile() != nullptr && !file->IsDownloaded())
    QueueMessageRequest(orva, AutoRequestKind_Audio);
}

void COrvaAutoRequestHelper::QueueWebFileRequest(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) {
  // An empty file id returns before outRequestId is touched, so the caller keeps whatever value it
  // passed in.
  if (webFileId.IsEmpty()) return;
  auto* request = new AutoRequest_s(AutoRequestKind_WebFilePreview);
  request->webFile.fileId = webFileId;
  requests.push_back(request);
  // The start runs within this call, and a missing file makes the request Failed at once. A
  // request that finishes here is not deleted here: it stays queued until the next pass removes
  // it, so reading its state below is valid.
  ProcessAutoDownloadRequest(FindWebFile(request), request);
  // The id the result will be reported under: the download's, or the request's own when it
  // waits on another download. A request that started nothing and waits on nothing (done or
  // failed for good) hands out none, as no result will ever name it. It may have been attached
  // to another request: it stays readable there.
  outRequestId = request->state == AutoRequestState_Downloading ? request->requestId : Jvt::CStringW();
}

// ---- download starts

void COrvaAutoRequestHelper::ProcessAutoDownloadRequest(IOrvaFile* webFile, AutoRequest_s* request) {
  if (!IsReady() || request == nullptr || request->kind != AutoRequestKind_WebFilePreview) return;
  // A request that is already running or waiting for a key is left untouched, so calling this
  // again on a later pass does not start a second download.
  if (request->state == AutoRequestState_Downloading || request->state == AutoRequestState_WaitingForKey) return;
  if (webFile == nullptr) {
    request->state = AutoRequestState_Failed;
    return;
  }
  BindDownloadInfo(webFile);
  COrvaPictureFile* picture = webFile->AsPictureFile();
  if (picture == nullptr) {
    request->state = AutoRequestState_Failed;
    return;
  }
  const Jvt::CStringW webFileId = webFile->GetWebFileId();
  if (picture->IsPicturePreviewDownloading() && request->state == AutoRequestState_New) {
    JVT_LOG(1) << "[COrvaAutoRequestHelper::ProcessAutoDownloadRequest] pic preview is downloading already somewhere "
                  "else.";
    // A request that joins another download gets no download id of its own, yet it needs one:
    // sub-requests are filed by requestId, and QueueWebFileRequest hands this id to its caller.
    if (request->requestId.IsEmpty()) request->requestId = Jvt::JvtGUID().GetStr();
    if (RecordDownloadForSameFileID(webFileId, request)) {
      request->state = AutoRequestState_Downloading;
    } else {
      // The preview is being fetched by something that has no matching entry in the inflight
      // table, so there is nothing to attach to. Done ends the request without a report, and the
      // next pass removes it.
      request->state = AutoRequestState_Done;
      JVT_LOG(1) << "[COrvaAutoRequestHelper::ProcessAutoDownloadRequest] cannot locate any ongoing download for file:"
                 << webFileId;
    }
    return;
  }
  // Both the flag and a stored path are required. A preview marked as downloaded but without a
  // path is fetched again.
  if (picture->IsPicturePreviewDownloaded() && !picture->GetPicturePreviewPath().IsEmpty()) {
    JVT_LOG(1) << "[COrvaAutoRequestHelper::ProcessAutoDownloadRequest] pic preview is already downloaded.";
    request->state = AutoRequestState_Done;
    return;
  }
  Jvt::CStringW path;
  if (webFile->GetSessionId().IsEmpty())
    sink->GenLocalPathForWebFileForAutoRequest(path, webFile->GetFileType());
  else
    sink->GenLocalFilePathForAutoRequest(path, webFile->GetSessionId(), webFile->GetFileType());
  // A tagged picture is refused on this route, whereas ProcessPicturePreview goes ahead and clears
  // checkTransferPolicy for it.
  if (webFile->IsPictureTagged()) {
    request->state = AutoRequestState_Failed;
    return;
  }
  Jvt::CStringW downloadId;
  // A return of 0 means that the download did not start. The file state and the inflight entry are
  // set only after this check, so a refused start leaves neither behind.
  if (sink->FS_DownloadPreviewByID(webFileId, path, downloadId) == 0) {
    request->state = AutoRequestState_Failed;
    return;
  }
  webFile->SetState(14);
  request->state = AutoRequestState_Downloading;
  MarkInflight(request, downloadId);
}

void COrvaAutoRequestHelper::ProcessAutoDownloadRequest(AutoRequest_s* request, IOrvaMessage* message) {
  if (!IsReady() || message == nullptr || request == nullptr) return;
  // Other kinds leave here with their state unchanged, which is why QueueMessageRequest can call
  // this for every kind it queues.
  if (request->kind != AutoRequestKind_PicturePreview && request->kind != AutoRequestKind_Audio) return;
  if (request->state == AutoRequestState_Downloading || request->state == AutoRequestState_WaitingForKey) return;
  COrvaMessage* orva = dynamic_cast<COrvaMessage*>(message);
  IOrvaFile* file = orva != nullptr ? orva->GetFile() : nullptr;
  if (file == nullptr) {
    request->state = AutoRequestState_Failed;
    return;
  }
  if (request->kind == AutoRequestKind_PicturePreview)
    ProcessPicturePreview(request, orva, file);
  else
    ProcessAudioDownload(request, orva, file);
}

// Fills in the file key and returns 0 on success, E2ECode_KeyBeingFetched when the key is still on
// its way, and another code on failure. Both callers turn the middle case into WaitingForKey, to
// be restarted by E2EKeyResponded, and treat other nonzero codes as final failure.
int COrvaAutoRequestHelper::DecodeFileKey(COrvaMessage* message, DownloadFileParam_s& param) {
  const Jvt::CStringW sid = message->GetSessionID();
  if (!message->E2Ev2_PrepareToTryDecode()) {
    JVT_LOG(3) << "[COrvaMessenger::ProcessAutoDownloadRequest] sessionID:" << sid
               << " messageID:" << message->GetMessageID() << " fail to prepare to decode.";
    return E2ECode_Failed;
  }
  Jvt::CStringW integrationText;  // not used here
  const int decoded = e2eContext->E2Ev2_DecodeFileMessage(message->GetSenderJID(), sid, message->m_e2ePayload,
                                                          param.fileKey, integrationText, 0);
  // A key that is still being fetched is an expected interim result, so it is not logged as a
  // decoding failure.
  if (decoded != 0 && decoded != E2ECode_KeyBeingFetched) {
    JVT_LOG(3) << "[COrvaMessenger::ProcessAutoDownloadRequest] sessionID:" << sid
               << " messageID:" << message->GetMessageID() << " fail to decode message.";
  }
  if (decoded == 0) param.fileKeyInfo = fileKeyInfo(message->m_e2ePayload);
  return decoded;
}

// Tries the cheapest source first: a preview download already running, then a stored preview, then
// one carried inside the encrypted message, and only then a new download. Each route ends by
// setting the request's state, which decides whether the pass keeps or removes it.
void COrvaAutoRequestHelper::ProcessPicturePreview(AutoRequest_s* request, COrvaMessage* message, IOrvaFile* file) {
  COrvaPictureFile* picture = file->AsPictureFile();
  if (picture == nullptr) {
    request->state = AutoRequestState_Failed;
    return;
  }
  const Jvt::CStringW sid = message->GetSessionID();
  const Jvt::CStringW mid = message->GetMessageID();
  if (picture->IsPicturePreviewDownloading() && request->state == AutoRequestState_New) {
    JVT_LOG(1) << "[COrvaAutoRequestHelper::ProcessAutoDownloadRequest] pic preview is downloading already somewhere "
                  "else.";
    if (request->requestId.IsEmpty()) request->requestId = Jvt::JvtGUID().GetStr();
    // The match may be another request for this same message, or one for a different message or
    // web file that refers to the same file. Being attached counts as Downloading.
    if (RecordDownloadForSameMsgID(request, sid, mid)) {
      request->state = AutoRequestState_Downloading;
    } else {
      request->state = AutoRequestState_Done;
      JVT_LOG(1) << "[COrvaAutoRequestHelper::ProcessAutoDownloadRequest] cannot locate any ongoing download for "
                    "session:"
                 << sid << " msgID:" << mid;
    }
    return;
  }
  if (picture->IsPicturePreviewDownloaded() && !picture->GetPicturePreviewPath().IsEmpty()) {
    JVT_LOG(1) << "[COrvaAutoRequestHelper::ProcessAutoDownloadRequest] pic preview is already downloaded.";
    request->state = AutoRequestState_Done;
    return;
  }
  Jvt::CStringW path;
  sink->GenLocalFilePathForAutoRequest(path, sid, file->GetFileType());
  DownloadFileParam_s param;
  param.messageFileId = file->GetMessageFileId();
  param.webFileId = file->GetWebFileId();
  param.targetPath = path;
  param.sessionId = sid;
  if (file->IsPictureTagged() || file->isSentByMe != 0) param.checkTransferPolicy = 0;

  // For a message that is not end-to-end encrypted this stays 0, so a refused download ends as
  // Failed at the bottom and never as WaitingForKey.
  int decoded = 0;
  bool download = true;
  if (message->IsE2EMessage()) {
    decoded = DecodeFileKey(message, param);
    if (decoded != 0) {
      // The preview travels inside the message itself, so with the file key at hand it can be
      // decoded and stored without any download.
      download = false;
    } else if (const Jvt::CStringA& sealed = encryptedPreview(message->m_e2ePayload); !sealed.IsEmpty()) {
      Jvt::CStringA preview;
      if (CMSGE2EContext::E2Ev2_DecodeImagePreview(e2eContext->crypto, sealed, param.fileKey, param.fileKeyInfo,
                                                   preview) == 0) {
        const std::string_view bytes = preview.view();
        sink->FS_StoreDecodedPreview(std::vector<uint8_t>(bytes.begin(), bytes.end()), message,
                                     Jvt::UTF8ToWide(previewExtension(message->m_e2ePayload).view()));
        // No download was started, so no completion will arrive for this request. The result, 0
        // for success, has to be reported here.
        NotifyDownloadDone(request, 0);
        request->state = AutoRequestState_Done;
        return;
      }
      // Failing to decode the embedded preview is not final: download is still true, so the code
      // goes on to fetch the preview with the key it has just obtained.
      JVT_LOG(1) << "[COrvaMessenger::ProcessAutoDownloadRequest] failed to decode preview.";
    }
  }
  if (download) {
    Jvt::CStringW downloadId;
    if (sink->FS_DownloadPicPreview(param, downloadId) != 0) {
      request->state = AutoRequestState_Downloading;
      MarkInflight(request, downloadId);
      message->m_previewRequestId = downloadId;
      BindDownloadInfo(file);
      file->SetState(14);
      return;
    }
  }
  // Reached when no download started. If the key is being fetched, download was false and the
  // request waits for it. If the key failed for good, or it was there but the sink returned 0, the
  // request is Failed.
  request->state = decoded == E2ECode_KeyBeingFetched ? AutoRequestState_WaitingForKey : AutoRequestState_Failed;
}

void COrvaAutoRequestHelper::ProcessAudioDownload(AutoRequest_s* request, COrvaMessage* message, IOrvaFile* file) {
  if (file->AsAudioFile() == nullptr) {
    request->state = AutoRequestState_Failed;
    return;
  }
  const Jvt::CStringW sid = message->GetSessionID();
  Jvt::CStringW path;
  sink->GenLocalFilePathForAutoRequest(path, sid, file->GetFileType());
  // The path is set on the file before the key is known. A request that has to wait for the key
  // generates and sets the path again when it restarts.
  file->SetLocalPath(path);
  DownloadFileParam_s param;
  param.messageFileId = file->GetMessageFileId();
  param.targetPath = path;
  param.sessionId = sid;
  param.flag5 = 1;
  param.checkTransferPolicy = 0;
  // The key is obtained before the sink is called, so an encrypted file is never requested without
  // it. Unlike a picture, audio has no embedded copy to fall back on.
  if (message->IsE2EMessage()) {
    const int decoded = DecodeFileKey(message, param);
    if (decoded != 0) {
      request->state = decoded == E2ECode_KeyBeingFetched ? AutoRequestState_WaitingForKey : AutoRequestState_Failed;
      return;
    }
  }
  Jvt::CStringW downloadId;
  if (sink->FS_DownloadFile(param, downloadId) == 0) {
    request->state = AutoRequestState_Failed;
    return;
  }
  request->state = AutoRequestState_Downloading;
  MarkInflight(request, downloadId);
  file->SetState(10);
  // Audio keeps its download id in a different field from m_previewRequestId, so the two kinds of
  // transfer do not overwrite each other's id.
  message->m_transferRequestId = downloadId;
}

// ---- sub-requests

bool COrvaAutoRequestHelper::RecordDownloadForSameFileID(const Jvt::CStringW& webFileId, AutoRequest_s* request) {
  // A request that already has a parent or sub-requests of its own is refused, so attaching never
  // moves a whole group under another request.
  if (webFileId.IsEmpty() || request == nullptr || request->parent != nullptr || !request->subRequests.empty())
    return false;
  for (auto& [id, candidate] : inflight) {
    if (candidate == nullptr || candidate == request) continue;
    const int32_t source = GetSourceType(candidate);
    bool same = false;
    if (source == AutoRequestSource_WebFile && candidate->kind == AutoRequestKind_WebFilePreview) {
      same = candidate->webFile.fileId == webFileId;
    } else if (source == AutoRequestSource_Message && candidate->kind == AutoRequestKind_PicturePreview) {
      // A message request carries only message ids, so its file id is read from the message. For
      // example, a web file request for F joins the running preview request of a message whose
      // file has web id F. If the message or its file is gone, the candidate simply does not
      // match.
      COrvaMessage* message = FindOrvaMessage(candidate);
      IOrvaFile* file = message != nullptr ? message->GetFile() : nullptr;
      same = file != nullptr && file->GetWebFileId() == webFileId;
    }
    if (!same) continue;
    JVT_LOG(1) << "[COrvaAutoRequestHelper::RecordDownloadForSameFileID] add req " << request->requestId << " as req "
               << candidate->requestId << " sub request" << " for file: " << webFileId;
    Attach(candidate, request);
    return true;
  }
  return false;
}

// Looks for a running preview download that also serves this message, and attaches the request to
// the first match. Equal session and message ids are enough; otherwise the web file ids are
// compared.
bool COrvaAutoRequestHelper::RecordDownloadForSameMsgID(AutoRequest_s* request, const Jvt::CStringW& sessionId,
                                                        const Jvt::CStringW& messageId) {
  if (sessionId.IsEmpty() || messageId.IsEmpty() || request == nullptr || request->parent != nullptr ||
      !request->subRequests.empty())
    return false;
  // The web file of the message the two ids name.
  Jvt::CStringW myWebFileId;
  // If the message or its file cannot be found, the id stays empty and only the match on session
  // and message ids remains possible.
  if (COrvaMessage* mine = FindOrvaMessage(sessionId, messageId); mine != nullptr && mine->GetFile() != nullptr)
    myWebFileId = mine->GetFile()->GetWebFileId();
  for (auto& [id, candidate] : inflight) {
    if (candidate == nullptr || candidate == request) continue;
    const int32_t source = GetSourceType(candidate);
    if (source == AutoRequestSource_Message && candidate->kind == AutoRequestKind_PicturePreview) {
      if (candidate->key.sessionId == sessionId && candidate->key.messageId == messageId) {
        JVT_LOG(1) << "[COrvaAutoRequestHelper::RecordDownloadForSameMsgID] add req " << request->requestId
                   << " as req " << candidate->requestId << " sub request";
        Attach(candidate, request);
        return true;
      }
      COrvaMessage* other = FindOrvaMessage(candidate);
      IOrvaFile* otherFile = other != nullptr ? other->GetFile() : nullptr;
      // Two messages can refer to one file: if message 7 is downloading web file F and message 9
      // also holds F, the request for 9 waits on the one for 7. The test for an empty id matters,
      // as two files without a web id would otherwise compare equal.
      if (otherFile != nullptr && !otherFile->GetWebFileId().IsEmpty() && otherFile->GetWebFileId() == myWebFileId) {
        JVT_LOG(1) << "[COrvaAutoRequestHelper::RecordDownloadForSameMsgID] add req " << request->requestId
                   << " as req " << candidate->requestId << " sub request" << " for file: " << myWebFileId;
        Attach(candidate, request);
        return true;
      }
    } else if (source == AutoRequestSource_WebFile && candidate->kind == AutoRequestKind_WebFilePreview) {
      if (!myWebFileId.IsEmpty() && myWebFileId == candidate->webFile.fileId) {
        Attach(candidate, request);
        return true;
      }
    }
  }
  return false;
}

// ---- end-to-end callbacks

void COrvaAutoRequestHelper::E2EImagePreviewDecoded(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) {
  if (sessionId.IsEmpty() || messageId.IsEmpty()) return;
  JVT_LOG(1) << "[COrvaAutoRequestHelper::E2EImagePreviewDecoded] session:" << sessionId << ", msg id:" << messageId;
  for (AutoRequest_s* request : requests) {
    // Only a request still waiting for its key is completed here. One that is already downloading
    // ends through its own download instead.
    if (GetSourceType(request) != AutoRequestSource_Message || request->kind != AutoRequestKind_PicturePreview ||
        request->state != AutoRequestState_WaitingForKey || request->key.sessionId != sessionId ||
        request->key.messageId != messageId)
      continue;
    NotifyDownloadDone(request, 0);
    // Removal changes the vector being walked, so the return has to follow at once; going on with
    // the loop would use invalid iterators.
    RemoveRequest(request);
    return;
  }
  JVT_LOG(1) << "[COrvaAutoRequestHelper::E2EImagePreviewDecoded] no msg found, session:" << sessionId
             << ", msg id:" << messageId;
}

// A nonzero result means that the keys arrived and restarts the session's waiting preview and
// audio requests. Zero means failure and ends them with a report. Requests of other sessions,
// kinds or states are left alone.
void COrvaAutoRequestHelper::E2EKeyResponded(int32_t result, const Jvt::CStringW& sessionId) {
  if (sessionId.IsEmpty()) return;
  JVT_LOG(1) << "[COrvaAutoRequestHelper::E2EKeyResponded] session:" << sessionId << ", result:" << result;
  // Restarting a request may attach it to another or remove it: walk the requests queued now.
  const std::vector<AutoRequest_s*> waiting = requests;
  for (AutoRequest_s* request : waiting) {
    if (!InQueue(request)) continue;
    if (GetSourceType(request) != AutoRequestSource_Message || request->state != AutoRequestState_WaitingForKey ||
        request->key.sessionId != sessionId)
      continue;
    if (request->kind != AutoRequestKind_PicturePreview && request->kind != AutoRequestKind_Audio) continue;
    COrvaMessage* message = FindOrvaMessage(request);
    // A request whose message cannot be found is skipped rather than removed, and the next
    // periodic pass deals with it.
    if (message == nullptr || !message->IsE2EMessage() || !message->IsFileMessage()) continue;
    if (result != 0) {
      if (request->kind == AutoRequestKind_PicturePreview) {
        if (IOrvaFile* file = message->GetFile(); file != nullptr && file->AsPictureFile() != nullptr) file->SetState(0);
      }
      // The state must go back to New first, because the download starts return immediately for a
      // request in WaitingForKey. If the key turns out to be still on its way, the request goes
      // back to waiting for the next response.
      request->state = AutoRequestState_New;
      InternalProcessMessageRequest(request);
    } else {
      // The failure, -1, is reported while the record still exists. The pending mark is then
      // cleared so that QueueAutoDownloadForMessage accepts this message again.
      NotifyDownloadDone(request, -1);
      message->m_autoRequestPending = 0;
      DestroyRequest(request);
    }
  }
}

}  // namespace ns_orva_messager
