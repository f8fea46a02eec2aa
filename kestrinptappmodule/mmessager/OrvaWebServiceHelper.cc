// The auto-request helper's base: request lookups, the give-up rule, the time-out and failure
// reports, the processing of message and web-file requests and the web service's results.
#include "kestrinptappmodule/mmessager/OrvaWebServiceHelper.h"

#include <algorithm>

#include "kestrinptappmodule/mmessager/MMChatSessionInterfaces.h"
#include "kestrinptappmodule/mmessager/MMFileSize.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/MSGE2EV2Records.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

// The enqueue time is taken here, at construction, so the age limits in ShouldGiveUp count from
// the moment the request was made and not from its first attempt.
AutoRequest_s::AutoRequest_s(int32_t requestKind) : kind(requestKind), enqueueTime(Jvt::Time::Now()) {}

// A request owns its sub-requests: deleting it deletes each of them, and through their own
// destructors whatever they hold. Code that keeps a pointer to a sub-request must drop it before
// the parent goes.
AutoRequest_s::~AutoRequest_s() {
  for (auto& [id, sub] : subRequests) delete sub;
  subRequests.clear();
}

// All four collaborators must be set. Methods that begin with this check use them afterwards
// without testing each pointer again, and SendStep relies on its callers having made it.
bool COrvaWebServiceHelper::IsReady() const {
  return sink != nullptr && webService != nullptr && messengerData != nullptr && e2eContext != nullptr;
}

// The source follows from which identifiers are filled in, not from the request's kind. Exactly
// one side may be present: a session id with a message id gives Message, a file id alone gives
// WebFile, and both together give None. A session id without a message id counts as no key at all,
// so with a file id it still gives WebFile.
int32_t COrvaWebServiceHelper::GetSourceType(const AutoRequest_s* request) {
  if (request == nullptr) return AutoRequestSource_None;
  const bool keyComplete = !request->key.sessionId.IsEmpty() && !request->key.messageId.IsEmpty();
  const bool hasWebFile = !request->webFile.fileId.IsEmpty();
  if (keyComplete && !hasWebFile) return AutoRequestSource_Message;
  if (!keyComplete && hasWebFile) return AutoRequestSource_WebFile;
  return AutoRequestSource_None;
}

// Used for uploads that are not end-to-end, as those get a fixed type instead. Message types 1, 5
// and 6 share file type 2, for example, and a message type without a case yields 0.
int32_t COrvaWebServiceHelper::MessageTypeToFileType(int32_t messageType) {
  switch (messageType) {
    case 1:
    case 5:
    case 6:
      return 2;
    case 2:
    case 3:
      return 3;
    case 10:
      return 1;
    case 13:
      return 7;
    case 15:
      return 11;
    default:
      return 0;
  }
}

// Decides by state first, then by age and number of tries. Because work under way is exempt, a
// result handler has to move the request to a failed state before asking, or an upload or audio
// download would never be given up. An upload aged 119 seconds with 4 tries goes on; reaching
// either 120 seconds or 5 tries ends it.
bool COrvaWebServiceHelper::ShouldGiveUp(const AutoRequest_s* request, Jvt::Time now) const {
  if (request == nullptr) return false;
  const int32_t state = request->state;
  const int32_t kind = request->kind;
  // Uploads, sends and audio downloads under way never expire; previews do.
  if ((state == AutoRequestState_Uploading || state == AutoRequestState_Downloading ||
       state == AutoRequestState_WaitingForKey) &&
      kind != AutoRequestKind_PicturePreview && kind != AutoRequestKind_WebFilePreview)
    return false;
  // Without two valid times no age can be computed, so the request is ended instead of being kept
  // for ever. The exemption above comes first, so an upload under way is kept even then.
  if (request->enqueueTime.is_null() || now.is_null()) return true;
  const int64_t d = (now - request->enqueueTime).InSeconds();
  if (d < 0) return true;  // the clock went back
  switch (kind) {
    case AutoRequestKind_Upload:
      return d >= 120 || request->triedTimes >= 5;
    // A resend is limited by age alone; its failed tries are counted but do not shorten the 10
    // seconds.
    case AutoRequestKind_Resend:
      return d >= 10;
    case AutoRequestKind_PicturePreview:
    case AutoRequestKind_WebFilePreview:
      return d >= 120 || request->triedTimes >= 2;
    case AutoRequestKind_Audio:
      return d >= 240 || request->triedTimes >= 2;
    default:
      return false;
  }
}

IOrvaMessage* COrvaWebServiceHelper::FindMessage(const AutoRequest_s* request) {
  if (request == nullptr) return nullptr;
  return FindOrvaMessage(request->key.sessionId, request->key.messageId);
}

COrvaMessage* COrvaWebServiceHelper::FindOrvaMessage(const AutoRequest_s* request) {
  return dynamic_cast<COrvaMessage*>(FindMessage(request));
}

// Yields null when the session is unknown, when the message is not in it, or when the message is
// some other implementation of IOrvaMessage. Callers therefore handle one null for all of these
// cases.
COrvaMessage* COrvaWebServiceHelper::FindOrvaMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) {
  if (messengerData == nullptr) return nullptr;
  IOrvaChatSession* session = messengerData->FindChatSessionByID(sessionId);
  if (session == nullptr) return nullptr;
  return dynamic_cast<COrvaMessage*>(session->GetMessageById(messageId));
}

IOrvaFile* COrvaWebServiceHelper::FindWebFile(const AutoRequest_s* request) {
  if (!IsReady() || request == nullptr) return nullptr;
  return messengerData->GetWebFileByID(request->webFile.fileId);
}

// An unchecked downcast: this object must really be a COrvaAutoRequestHelper, so the base class
// must not be instantiated on its own. It lets the base hand download work to the derived class.
COrvaAutoRequestHelper& COrvaWebServiceHelper::Queue() { return static_cast<COrvaAutoRequestHelper&>(*this); }

// Fills in the download info only when the file has none, so an existing binding is kept. The
// lookup may find nothing and leave the file unbound, which a caller that needs the info has to
// test afterwards.
void COrvaWebServiceHelper::BindDownloadInfo(IOrvaFile* file) {
  if (file == nullptr || messengerData == nullptr || file->GetDownloadInfo() != nullptr) return;
  if (COrvaFileDownloadInfo* info = messengerData->GetFileDownloadInfo(file->GetWebFileId())) file->SetDownloadInfo(info);
}

// Compares addresses only and does not read the request, so the answer depends solely on what
// `requests` holds.
bool COrvaWebServiceHelper::InQueue(const AutoRequest_s* request) const {
  return request != nullptr && std::find(requests.begin(), requests.end(), request) != requests.end();
}

// Drops the entries of this request and of its descendants. Each entry's parent chain is climbed
// until the request or the top is met, so an entry for a sub-request is removed too; otherwise it
// would point to memory freed along with the parent.
void COrvaWebServiceHelper::ForgetInflight(const AutoRequest_s* request) {
  if (request == nullptr) return;
  for (auto it = inflight.begin(); it != inflight.end();) {
    bool ours = false;
    for (const AutoRequest_s* r = it->second; r != nullptr; r = r->parent) {
      if (r == request) {
        ours = true;
        break;
      }
    }
    it = ours ? inflight.erase(it) : std::next(it);
  }
}

// The order matters: ForgetInflight reads the parent links of the sub-requests, so it has to run
// while they still exist. After the delete, pointers to the request or to its sub-requests are
// invalid, which is why callers return without touching them.
void COrvaWebServiceHelper::DestroyRequest(AutoRequest_s* request) {
  if (request == nullptr) return;
  requests.erase(std::remove(requests.begin(), requests.end(), request), requests.end());
  ForgetInflight(request);
  delete request;
}

// Does nothing for a web-file request, which has no message to carry the mark, or when the message
// can no longer be found.
void COrvaWebServiceHelper::ClearAutoRequestMark(const AutoRequest_s* request) {
  if (GetSourceType(request) != AutoRequestSource_Message) return;
  if (COrvaMessage* message = FindOrvaMessage(request)) message->m_autoRequestPending = 0;
}

// Registers the id under which the result will come back. An empty id is stored in the request but
// not in `inflight`, since the lookup rejects empty ids. Registering an id a second time redirects
// it to the newer request.
void COrvaWebServiceHelper::MarkInflight(AutoRequest_s* request, const Jvt::CStringW& requestId) {
  request->requestId = requestId;
  if (!requestId.IsEmpty()) inflight[requestId] = request;
}

// Only new requests and those whose upload, send or download failed get past the state check,
// which is how a failed step is tried again on a later call.
void COrvaWebServiceHelper::ProcessRequest(AutoRequest_s* request) {
  if (request == nullptr || !IsReady()) return;
  // Work under way waits for its result; a request done or failed for good only waits for the
  // pass to remove it (processed again, a preview marked done would be downloaded after all).
  const int32_t state = request->state;
  if (state == AutoRequestState_Uploading || state == AutoRequestState_Downloading ||
      state == AutoRequestState_WaitingForKey || state == AutoRequestState_Done || state == AutoRequestState_Failed)
    return;
  switch (GetSourceType(request)) {
    case AutoRequestSource_Message:
      InternalProcessMessageRequest(request);
      break;
    case AutoRequestSource_WebFile:
      InternalProcessWebFileRequest(request);
      break;
    default:
      JVT_LOG(2) << "[COrvaWebServiceHelper::ProcessRequest] source type none.";
      break;
  }
}

// Claims a result: the entry is erased when found, so a second report with the same id finds
// nothing. The return value says whether the id was registered here, while `out` gives the
// request. The two can differ: true with a null `out` means that the message or file has vanished
// and there is nothing left to update.
bool COrvaWebServiceHelper::RequestObjFromRequestID(const Jvt::CStringW& requestId, AutoRequest_s*& out) {
  out = nullptr;
  if (!IsReady() || inflight.empty() || requestId.IsEmpty()) return false;
  auto it = inflight.find(requestId);
  if (it == inflight.end()) return false;
  out = it->second;
  inflight.erase(it);
  if (out != nullptr && FindMessage(out) == nullptr && FindWebFile(out) == nullptr) {
    JVT_LOG(1) << "[COrvaWebServiceHelper::RequestObjFromRequestID] failed due to cannot find message object";
    RemoveRequest(out);
    out = nullptr;
  }
  return true;
}

// A pointer that is not in `requests` is ignored, so calling this twice for the same request does
// not delete it twice. The marks are cleared before the request is destroyed because finding the
// messages needs the keys stored in it.
void COrvaWebServiceHelper::RemoveRequest(AutoRequest_s* request) {
  if (request == nullptr || !InQueue(request)) return;
  ClearAutoRequestMark(request);
  // Its sub-requests go with it: their messages may be queued again.
  for (auto& [id, sub] : request->subRequests) ClearAutoRequestMark(sub);
  DestroyRequest(request);
}

// Reports the direct sub-requests first, then the request itself. It removes nothing; callers
// follow it with RemoveRequest, in that order, because the reports read the ids held by the
// requests.
void COrvaWebServiceHelper::RequestTimeoutTree(AutoRequest_s* request) {
  if (request == nullptr) return;
  for (auto& [id, sub] : request->subRequests) RequestTimeout(sub);
  RequestTimeout(request);
}

void COrvaWebServiceHelper::RequestFailedTree(AutoRequest_s* request, int32_t code) {
  if (request == nullptr) return;
  for (auto& [id, sub] : request->subRequests) InternalRequestFailed(sub, code);
  InternalRequestFailed(request, code);
}

// The two lines a time-out or a failure of a message's request writes; the body's length only:
// an end-to-end message's body is its plain text.
static void LogMessageRequest(const char* where, const AutoRequest_s* request, IOrvaMessage* message) {
  JVT_LOG(1) << where << " Message session:" << request->key.sessionId << " Msg ID:" << request->key.messageId
             << " Enqueue reason:" << request->kind << " Tried time:" << request->triedTimes;
  JVT_LOG(1) << where << " Message type:" << message->GetMessageType() << " State:" << message->GetMessageState()
             << " Body:" << message->GetBody().GetLength() << " characters";
}

// Reports the end of one request according to its source and kind, and leaves the request itself
// in place. If the message is gone there is nobody to inform, so nothing is reported.
void COrvaWebServiceHelper::RequestTimeout(AutoRequest_s* request) {
  if (!IsReady() || request == nullptr) return;
  const int32_t source = GetSourceType(request);
  if (source == AutoRequestSource_Message) {
    COrvaMessage* message = FindOrvaMessage(request);
    if (message == nullptr) return;
    const Jvt::CStringW& sid = request->key.sessionId;
    const Jvt::CStringW& mid = request->key.messageId;
    LogMessageRequest("[COrvaWebServiceHelper::RequestTimeout]", request, message);
    switch (request->kind) {
      case AutoRequestKind_Upload:
      case AutoRequestKind_Resend:
        // The state is changed before the two updates so that UpdateMessage receives the message
        // already in state 4.
        message->SetMessageState(4);
        messengerData->UpdateMessage(message, 0);
        messengerData->UpdateMessageSendInfo(mid, 0, message->GetMessageTime().ToInternalValue());
        sink->NotifyAutoRequestUI69(sid, mid, kAutoRequestTimeoutCode);
        break;
      case AutoRequestKind_Audio:
        sink->NotifyAutoRequestUI70(sid, mid, kAutoRequestTimeoutCode);
        break;
      case AutoRequestKind_PicturePreview:
        if (IOrvaFile* file = message->GetFile(); file != nullptr && file->AsPictureFile() != nullptr)
          file->AsPictureFile()->SetPicturePreviewDownloaded(false);
        sink->Confirm_PreviewPicFileDownloaded(sid, mid, kAutoRequestTimeoutCode);
        break;
      default:
        break;
    }
    // Cleared for every kind, including those without a case above, so that the message can be
    // queued again.
    message->m_autoRequestPending = 0;
  } else if (source == AutoRequestSource_WebFile) {
    JVT_LOG(1) << "[COrvaWebServiceHelper::RequestTimeout] file ID:" << request->webFile.fileId
               << " Enqueue reason:" << request->kind << " Tried time:" << request->triedTimes;
    if (request->kind == AutoRequestKind_WebFilePreview) {
      if (IOrvaFile* file = FindWebFile(request)) {
        file->SetState(0);
        messengerData->UpdateWebFile(file);
        if (COrvaPictureFile* picture = file->AsPictureFile()) picture->SetPicturePreviewDownloaded(false);
      }
      sink->Confirm_PreviewPicDownloadedByWebFileID(request->requestId, request->webFile.fileId,
                                                    kAutoRequestTimeoutCode);
    }
  } else {
    JVT_LOG(1) << "[COrvaAutoRequestHelper::RequestTimeout] unkown auto download request type.";
  }
}

// Differs from a time-out in two ways: the sink receives the caller's code instead of the fixed
// time-out code, and only preview requests are reported to it. For the other message kinds this
// writes the log lines and clears the mark.
void COrvaWebServiceHelper::InternalRequestFailed(AutoRequest_s* request, int32_t code) {
  if (!IsReady() || request == nullptr) return;
  const int32_t source = GetSourceType(request);
  if (source == AutoRequestSource_Message) {
    COrvaMessage* message = FindOrvaMessage(request);
    if (message == nullptr) return;
    const Jvt::CStringW& sid = request->key.sessionId;
    const Jvt::CStringW& mid = request->key.messageId;
    LogMessageRequest("[COrvaWebServiceHelper::InternalRequestFailed]", request, message);
    if (request->kind == AutoRequestKind_PicturePreview) {
      if (IOrvaFile* file = message->GetFile(); file != nullptr && file->AsPictureFile() != nullptr)
        file->AsPictureFile()->SetPicturePreviewDownloaded(false);
      sink->Confirm_PreviewPicFileDownloaded(sid, mid, code);
    }
    message->m_autoRequestPending = 0;
  } else if (source == AutoRequestSource_WebFile) {
    JVT_LOG(1) << "[COrvaWebServiceHelper::InternalRequestFailed] file ID:" << request->webFile.fileId
               << " Enqueue reason:" << request->kind << " Tried time:" << request->triedTimes;
    if (request->kind == AutoRequestKind_WebFilePreview) {
      if (IOrvaFile* file = FindWebFile(request)) {
        file->SetState(0);
        messengerData->UpdateWebFile(file);
        if (COrvaPictureFile* picture = file->AsPictureFile()) picture->SetPicturePreviewDownloaded(false);
      }
      sink->Confirm_PreviewPicDownloadedByWebFileID(request->requestId, request->webFile.fileId, code);
    }
  } else {
    JVT_LOG(1) << "[COrvaAutoRequestHelper::InternalRequestFailed] unkown auto download request type.";
  }
}

// ---- uploads and sends

bool COrvaWebServiceHelper::SendStep(COrvaMessage* message) {
  if (!sink->SendMessageForAutoRequest(message)) return false;
  if (message != nullptr) {
    message->SetMessageState(1);
    messengerData->UpdateMessage(message, 0);
    messengerData->UpdateMessageSendInfo(message->GetMessageID(), 1, message->GetMessageTime().ToInternalValue());
  }
  return true;
}

// Performs the next step for a message request. Previews and audio go to the derived class; a
// resend only sends; an upload starts the transfer here and is continued by ProcessUploadResponse
// when the result arrives.
void COrvaWebServiceHelper::InternalProcessMessageRequest(AutoRequest_s* request) {
  if (request == nullptr || !IsReady()) return;
  COrvaMessage* message = FindOrvaMessage(request);
  if (message == nullptr) {
    JVT_LOG(2) << "[COrvaWebServiceHelper::InternalProcessMessageRequest] no msg.";
    return;
  }
  const Jvt::CStringW& sid = request->key.sessionId;
  const Jvt::CStringW& mid = request->key.messageId;
  JVT_LOG(1) << "[COrvaWebServiceHelper::InternalProcessMessageRequest] Message session:" << sid << " ID:" << mid
             << " type:" << message->GetMessageType() << " State:" << message->GetMessageState()
             << " Body:" << message->GetBody().GetLength() << " characters";
  const int32_t kind = request->kind;
  if (kind == AutoRequestKind_PicturePreview || kind == AutoRequestKind_Audio) {
    Queue().ProcessAutoDownloadRequest(request, message);
    return;
  }
  // An upload in state SendFailed already has its file on the server, so only the send is
  // repeated. On failure the state stays as it is, which lets the next call come back to this
  // branch.
  if (kind == AutoRequestKind_Resend || (kind == AutoRequestKind_Upload && request->state == AutoRequestState_SendFailed)) {
    if (SendStep(message))
      request->state = AutoRequestState_Done;
    else
      ++request->triedTimes;
    return;
  }
  if (kind != AutoRequestKind_Upload ||
      (request->state != AutoRequestState_New && request->state != AutoRequestState_UploadFailed))
    return;

  IOrvaFile* file = message->GetFile();
  // A file that already has a message file id has been uploaded before. Such a request, like one
  // without a file, is failed for good instead of being uploaded again.
  if (file == nullptr || !file->GetMessageFileId().IsEmpty()) {
    request->state = AutoRequestState_Failed;
    return;
  }
  SendMessageParam_s param;
  param.filePath = file->GetLocalPath();
  param.sessionId = sid;
  param.messageId = mid;
  param.pictureOrAudio = file->IsPictureOrAudio() ? 1 : 0;
  // End-to-end takes precedence over the message type: a message of type 1 uploads as 2 when
  // plain, but as 6 when it is end-to-end.
  param.uploadFileType = message->IsE2EMessage() ? 6 : MessageTypeToFileType(message->GetMessageType());
  const IntegrationFileInfo integration = file->GetIntegrationInfo();
  // Encoding comes before the upload because it supplies the file key and key info that the upload
  // parameters need. The message receives its end-to-end part only after success, so a failed
  // encoding leaves it as it was.
  if (message->IsE2EMessage()) {
    const Jvt::CStringW integrationJson =
        file->AsIntegrationFile() != nullptr ? WriteIntegrationJson(integration) : Jvt::CStringW();
    tqn_xmpp::MessageBodyData body;
    const int encoded = e2eContext->E2Ev2_EncodeFileMessage(sid, param.fileKey, integrationJson, body);
    if (encoded != 0) {
      JVT_LOG(1) << "[COrvaMessenger::InternalProcessMessageRequest] Error, fail to send e2e file message, error:"
                 << encoded;
      request->state = AutoRequestState_Failed;
      return;
    }
    message->InitE2EPart(body);
    param.fileKeyInfo = fileKeyInfo(body);
  }
  // Integration data takes one of two routes: for an end-to-end message it went into the encoder
  // as JSON above, for others it becomes attachments. Sending it here for both would put it
  // outside the encoded body.
  if (integration.type != 0 && !message->IsE2EMessage()) {
    std::vector<StringTriple_s> attachments;
    sink->MakeExtFileAttachments(integration, attachments);
    param.attachments = std::move(attachments);
  }
  Jvt::CStringW uploadId;
  // Zero means that the upload was not started. No result will follow for it, so the request is
  // failed at once and is not registered as in flight.
  if (sink->FS_UploadFile(param, uploadId) == 0) {
    sink->NotifyAutoRequestUI69(sid, mid, -1);
    request->state = AutoRequestState_Failed;
    return;
  }
  // From here the request waits for its result. ProcessUploadResponse finds it through the id
  // registered below, so that id must be in `inflight` before the response is handled.
  file->SetState(1);
  request->state = AutoRequestState_Uploading;
  MarkInflight(request, uploadId);
  message->m_transferRequestId = uploadId;
}

// Stores the upload's result and sends the message. The return value only tells whether the id was
// one of this helper's; it is true for a failed upload as well.
bool COrvaWebServiceHelper::ProcessUploadResponse(const Jvt::CStringW& requestId, int32_t result,
                                                  const Jvt::CStringW& messageFileId, const Jvt::CStringW& webFileId) {
  AutoRequest_s* request = nullptr;
  const bool ours = RequestObjFromRequestID(requestId, request);
  if (request == nullptr) {
    JVT_LOG(2) << "[COrvaWebServiceHelper::ProcessUploadResponse] no request";
    return ours;
  }
  COrvaMessage* message = FindOrvaMessage(request);
  IOrvaFile* file = message != nullptr ? message->GetFile() : nullptr;
  if (file == nullptr) {
    JVT_LOG(2) << "[COrvaWebServiceHelper::ProcessUploadResponse] no file object";
    RemoveRequest(request);
    return ours;
  }
  if (result != 0) {
    file->SetState(2);
    ++request->triedTimes;
    // Set before ShouldGiveUp is asked, since a request still marked Uploading would be exempt
    // from every limit.
    request->state = AutoRequestState_UploadFailed;
    if (ShouldGiveUp(request, Jvt::Time::Now())) {
      RequestTimeoutTree(request);
      RemoveRequest(request);
    }
    return ours;
  }
  file->SetState(4);
  // Both ids are stored and saved before the send, so a failed send can be repeated without
  // uploading the file a second time.
  file->SetMessageFileId(messageFileId);
  file->SetWebFileId(webFileId);
  messengerData->UpdateFile(file);
  if (SendStep(message)) {
    RemoveRequest(request);
    JVT_LOG(1) << "[COrvaWebServiceHelper::ProcessUploadResponse] End, success to send message to XMPP";
    return ours;
  }
  JVT_LOG(1) << "[COrvaWebServiceHelper::ProcessUploadResponse] End, failed due to send via XMPP due to connection is "
                "not good";
  // Uploads and sends share one counter. Four failed uploads followed by a successful one and a
  // failed send make 5 tries, and the request is given up here.
  request->state = AutoRequestState_SendFailed;
  ++request->triedTimes;
  if (ShouldGiveUp(request, Jvt::Time::Now())) {
    RequestTimeoutTree(request);
    RemoveRequest(request);
  }
  return ours;
}

// ---- downloads

void COrvaWebServiceHelper::InternalProcessWebFileRequest(AutoRequest_s* request) {
  if (request == nullptr || !IsReady()) return;
  IOrvaFile* file = FindWebFile(request);
  if (file == nullptr) {
    JVT_LOG(2) << "[COrvaWebServiceHelper::InternalProcessWebFileRequest] no web file.";
    return;
  }
  if (request->kind == AutoRequestKind_WebFilePreview) Queue().ProcessAutoDownloadRequest(file, request);
}

// Has to run before RemoveRequest, as it reads the request and its sub-requests. One download can
// serve several waiting previews: each direct sub-request of a preview kind is confirmed under its
// own ids with the same result.
void COrvaWebServiceHelper::NotifyDownloadDone(AutoRequest_s* request, int32_t result) {
  if (sink == nullptr || request == nullptr) return;
  const int32_t source = GetSourceType(request);
  if (source == AutoRequestSource_WebFile && request->kind == AutoRequestKind_WebFilePreview) {
    sink->Confirm_PreviewPicDownloadedByWebFileID(request->requestId, request->webFile.fileId, result);
  } else if (source == AutoRequestSource_Message && request->kind == AutoRequestKind_PicturePreview) {
    sink->Confirm_PreviewPicFileDownloaded(request->key.sessionId, request->key.messageId, result);
  } else if (request->kind == AutoRequestKind_Audio) {
    sink->NotifyAutoRequestUI70(request->key.sessionId, request->key.messageId, result);
  }
  for (auto& [id, sub] : request->subRequests) {
    if (sub == nullptr) continue;
    if (sub->kind == AutoRequestKind_WebFilePreview)
      sink->Confirm_PreviewPicDownloadedByWebFileID(sub->requestId, sub->webFile.fileId, result);
    else if (sub->kind == AutoRequestKind_PicturePreview)
      sink->Confirm_PreviewPicFileDownloaded(sub->key.sessionId, sub->key.messageId, result);
  }
}

bool COrvaWebServiceHelper::ProcessDownloadFile(const Jvt::CStringW& requestId, int32_t result,
                                                const Jvt::CStringW& savedPath) {
  if (requestId.IsEmpty()) return false;
  AutoRequest_s* request = nullptr;
  const bool ours = RequestObjFromRequestID(requestId, request);
  if (request == nullptr) {
    JVT_LOG(2) << "[COrvaWebServiceHelper::ProcessDownloadFile] no request";
    return ours;
  }
  const int32_t source = GetSourceType(request);
  if (source == AutoRequestSource_None) {
    JVT_LOG(2) << "[COrvaWebServiceHelper::ProcessDownloadFile] no msg no web file.";
    return ours;
  }
  if (source == AutoRequestSource_WebFile) return ours;
  COrvaMessage* message = FindOrvaMessage(request);
  if (message == nullptr) {
    JVT_LOG(2) << "[COrvaWebServiceHelper::ProcessDownloadFile] no msg no";
    return ours;
  }
  IOrvaFile* file = message->GetFile();
  if (file == nullptr) {
    JVT_LOG(2) << "[COrvaWebServiceHelper::ProcessDownloadFile] no file object";
    RemoveRequest(request);
    return ours;
  }
  // The binding is made before the downloaded flag is set, so the file already has its download
  // info, if there is one, when the result is written.
  BindDownloadInfo(file);
  file->SetDownloaded(result == 0);
  if (result == 0) {
    file->SetLocalPath(savedPath);
    messengerData->UpdateFile(file);
    NotifyDownloadDone(request, 0);
    RemoveRequest(request);
    return ours;
  }
  // Leaving the Downloading state makes the limits apply. With a limit of 2 tries, an audio
  // request is kept after its first failure, if it is young enough, and given up after the second.
  request->state = AutoRequestState_DownloadFailed;
  ++request->triedTimes;
  if (ShouldGiveUp(request, Jvt::Time::Now())) {
    RequestTimeoutTree(request);
    RemoveRequest(request);
  }
  return ours;
}

bool COrvaWebServiceHelper::ProcessDownloadPreview(const Jvt::CStringW& requestId, int32_t result,
                                                   const Jvt::CStringW& savedPath) {
  if (requestId.IsEmpty()) return false;
  AutoRequest_s* request = nullptr;
  const bool ours = RequestObjFromRequestID(requestId, request);
  if (request == nullptr) {
    JVT_LOG(2) << "[COrvaWebServiceHelper::ProcessDownloadPreview] no request";
    return ours;
  }
  switch (GetSourceType(request)) {
    case AutoRequestSource_Message:
      ProcessDownloadMessagePreview(request, result, savedPath);
      break;
    case AutoRequestSource_WebFile:
      ProcessDownloadWebFilePreview(request, result, savedPath);
      break;
    default:
      JVT_LOG(2) << "[COrvaWebServiceHelper::ProcessDownloadFile] source type none.";
      break;
  }
  return ours;
}

namespace {

// True only for a named file of size 0. An empty path gives false, so it is not treated as an
// empty download.
bool AutoRequestPreviewIsEmpty(const Jvt::CStringW& path) {
  return !path.IsEmpty() && GetFileSize64(path.GetString()) == 0;
}

}  // namespace

// Takes the result of a message's picture preview. A reported success counts only if the saved
// file has content; a file of 0 bytes falls through to the failure handling below and uses up a
// try.
void COrvaWebServiceHelper::ProcessDownloadMessagePreview(AutoRequest_s* request, int32_t result,
                                                          const Jvt::CStringW& savedPath) {
  if (request == nullptr || !IsReady() || request->key.IsEmpty()) return;
  COrvaMessage* message = FindOrvaMessage(request);
  if (message == nullptr) {
    JVT_LOG(2) << "[COrvaWebServiceHelper::ProcessDownloadFile] no msg no";
    return;
  }
  IOrvaFile* file = message->GetFile();
  if (file == nullptr) {
    JVT_LOG(2) << "[COrvaWebServiceHelper::ProcessDownloadMessagePreview] no file object";
    RemoveRequest(request);
    return;
  }
  BindDownloadInfo(file);
  COrvaPictureFile* picture = file->AsPictureFile();
  if (picture == nullptr) {
    JVT_LOG(2) << "[COrvaWebServiceHelper::ProcessDownloadMessagePreview] no pic file object";
    RemoveRequest(request);
    return;
  }
  if (result == 0) {
    picture->SetPicturePreviewPath(savedPath);
    picture->SetPicturePreviewDownloaded(true);
    if (!AutoRequestPreviewIsEmpty(picture->GetPicturePreviewPath())) {
      picture->SetPicturePreviewDownloaded(true);
      messengerData->UpdateFile(file);
      NotifyDownloadDone(request, 0);
      RemoveRequest(request);
      return;
    }
    JVT_LOG(3) << "[COrvaWebServiceHelper::ProcessDownloadMessagePreview] Downloaded one 0 size preview file, judge "
                  "it as failure. and  retry.";
  } else {
    picture->SetPicturePreviewDownloaded(false);
  }
  request->state = AutoRequestState_DownloadFailed;
  // Codes 5061 and 5062 use up the tries at once, as 2 is the limit for previews. After 5061 the
  // sink is told that code; after 5062 ShouldGiveUp returns true and the sink gets the time-out
  // code. With other results a first failure raises the count from 0 to 1, and the preview is
  // tried again while it is under 120 seconds old.
  if (result == 5061 || result == 5062)
    request->triedTimes = 2;
  else
    ++request->triedTimes;
  if (result == 5061) {
    RequestFailedTree(request, 5061);
    RemoveRequest(request);
  } else if (ShouldGiveUp(request, Jvt::Time::Now())) {
    RequestTimeoutTree(request);
    RemoveRequest(request);
  }
}

void COrvaWebServiceHelper::ProcessDownloadWebFilePreview(AutoRequest_s* request, int32_t result,
                                                          const Jvt::CStringW& savedPath) {
  if (request == nullptr || !IsReady() || request->webFile.fileId.IsEmpty()) return;
  IOrvaFile* file = FindWebFile(request);
  if (file == nullptr) {
    JVT_LOG(2) << "[COrvaWebServiceHelper::ProcessDownloadFile] no web file";
    return;
  }
  BindDownloadInfo(file);
  // Without download info the request is ended as a time-out whatever the result was, so even a
  // successful download is not recorded here.
  if (file->GetDownloadInfo() == nullptr) {
    RequestTimeoutTree(request);
    RemoveRequest(request);
    return;
  }
  COrvaPictureFile* picture = file->AsPictureFile();
  if (picture == nullptr) {
    JVT_LOG(2) << "[COrvaWebServiceHelper::ProcessDownloadFile] no pic file object";
    return;
  }
  if (result == 0) {
    picture->SetPicturePreviewPath(savedPath);
    if (!AutoRequestPreviewIsEmpty(picture->GetPicturePreviewPath())) {
      picture->SetPicturePreviewDownloaded(true);
      messengerData->UpdateWebFile(file);
      NotifyDownloadDone(request, 0);
      RemoveRequest(request);
      return;
    }
    JVT_LOG(3) << "[COrvaWebServiceHelper::ProcessDownloadFile] Downloaded one 0 size preview file, judge it as "
                  "failure..";
  } else {
    picture->SetPicturePreviewDownloaded(false);
  }
  // Every failure costs one try, whatever its code, and a 0-byte file counts as a failure too. The
  // second one reaches the limit of 2, and the request is reported as timed out and removed.
  ++request->triedTimes;
  request->state = AutoRequestState_DownloadFailed;
  if (ShouldGiveUp(request, Jvt::Time::Now())) {
    RequestTimeoutTree(request);
    RemoveRequest(request);
  }
}

}  // namespace ns_orva_messager
