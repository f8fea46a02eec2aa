// The messenger's work on chat-message files and web files that must succeed without the user:
// the request record, the helper's fields and the operations that look requests up, report them
// and apply the web service's upload and download results. COrvaAutoRequestHelper adds the
// queue on top; the base is never made on its own (its constructor is protected), so its
// operations may hand a request to the queue's download starts.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_messager {

class IMMAutoRequestSink;
class COrvaMessengerData;
class CMSGE2EContext;
class IOrvaMessage;
class COrvaMessage;
class IOrvaFile;
class COrvaAutoRequestHelper;

// Request kinds, each with its give-up limits.
enum : int32_t {
  AutoRequestKind_Upload = 0,          // upload, then send: 120 s or 5 failed tries
  AutoRequestKind_Resend = 1,          // send again: 10 s
  AutoRequestKind_PicturePreview = 2,  // 120 s or 2 tries, also while under way
  AutoRequestKind_Audio = 3,           // 240 s or 2 tries
  AutoRequestKind_WebFilePreview = 4,  // 120 s or 2 tries, also while under way
};

// Request states.
enum : int32_t {
  AutoRequestState_New = 0,
  AutoRequestState_UploadFailed = 1,
  AutoRequestState_SendFailed = 2,
  AutoRequestState_Uploading = 3,
  AutoRequestState_Downloading = 4,  // or attached to another request as its sub-request
  AutoRequestState_DownloadFailed = 5,
  AutoRequestState_WaitingForKey = 6,
  AutoRequestState_Done = 10,
  AutoRequestState_Failed = 11,
};

// Source types of a request.
enum : int32_t {
  AutoRequestSource_None = -1,
  AutoRequestSource_Message = 0,
  AutoRequestSource_WebFile = 1,
};

// The code of a give-up.
inline constexpr int32_t kAutoRequestTimeoutCode = 5003;

// One piece of work. The helper owns the records in its queue; a record owns its sub-requests.
struct AutoRequest_s {
  explicit AutoRequest_s(int32_t requestKind);
  ~AutoRequest_s();
  AutoRequest_s(const AutoRequest_s&) = delete;
  AutoRequest_s& operator=(const AutoRequest_s&) = delete;

  SessionMessageKey_s key;     // the message; empty for a web-file request
  FileTransferParam_s webFile;  // only its id: the web file of a web-file request
  int32_t kind;
  Jvt::Time enqueueTime;
  int32_t state = AutoRequestState_New;
  uint32_t triedTimes = 0;
  Jvt::CStringW requestId;  // the web service's id; a new GUID text for a sub-request
  std::map<Jvt::CStringW, AutoRequest_s*> subRequests;  // owned, by their request ids
  AutoRequest_s* parent = nullptr;  // not owned
};

class COrvaWebServiceHelper {
 public:
  COrvaWebServiceHelper(const COrvaWebServiceHelper&) = delete;
  COrvaWebServiceHelper& operator=(const COrvaWebServiceHelper&) = delete;

  // Ready once the messenger set all four pointers.
  bool IsReady() const;
  static int32_t GetSourceType(const AutoRequest_s* request);
  // The web service's upload file type of a message type.
  static int32_t MessageTypeToFileType(int32_t messageType);
  bool ShouldGiveUp(const AutoRequest_s* request, Jvt::Time now) const;

  IOrvaMessage* FindMessage(const AutoRequest_s* request);
  IOrvaFile* FindWebFile(const AutoRequest_s* request);

  void ProcessRequest(AutoRequest_s* request);
  // Takes the request of a web-service result out of the in-flight map. True when the id was
  // one of the helper's (then `out` may still be null: its message or web file is gone).
  bool RequestObjFromRequestID(const Jvt::CStringW& requestId, AutoRequest_s*& out);
  // Removes the request from the queue and frees it; one not in the queue is left alone.
  void RemoveRequest(AutoRequest_s* request);

  void RequestTimeout(AutoRequest_s* request);
  void RequestTimeoutTree(AutoRequest_s* request);
  void InternalRequestFailed(AutoRequest_s* request, int32_t code);
  void RequestFailedTree(AutoRequest_s* request, int32_t code);

  // Uploads and sends.
  void InternalProcessMessageRequest(AutoRequest_s* request);
  bool ProcessUploadResponse(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& messageFileId,
                             const Jvt::CStringW& webFileId);

  // Downloads.
  void InternalProcessWebFileRequest(AutoRequest_s* request);
  void NotifyDownloadDone(AutoRequest_s* request, int32_t result);
  bool ProcessDownloadFile(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& savedPath);
  bool ProcessDownloadPreview(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& savedPath);
  void ProcessDownloadMessagePreview(AutoRequest_s* request, int32_t result, const Jvt::CStringW& savedPath);
  void ProcessDownloadWebFilePreview(AutoRequest_s* request, int32_t result, const Jvt::CStringW& savedPath);

  IMMAutoRequestSink* sink = nullptr;
  void* webService = nullptr;  // only tested for presence
  COrvaMessengerData* messengerData = nullptr;
  CMSGE2EContext* e2eContext = nullptr;
  std::vector<AutoRequest_s*> requests;  // owned, in queueing order
  std::map<Jvt::CStringW, AutoRequest_s*> inflight;  // not owned: the same records
  Jvt::Time lastPassTime;

 protected:
  COrvaWebServiceHelper() = default;
  ~COrvaWebServiceHelper() = default;

  COrvaAutoRequestHelper& Queue();
  // The message of a request as the record it is; null for another implementation.
  COrvaMessage* FindOrvaMessage(const AutoRequest_s* request);
  COrvaMessage* FindOrvaMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId);
  // Binds the file to the download info of its web file when it has none.
  void BindDownloadInfo(IOrvaFile* file);
  // Forgets the in-flight entries of the request and of its sub-requests, so that no entry
  // outlives its record.
  void ForgetInflight(const AutoRequest_s* request);
  // Takes the request out of the queue (by pointer) and of the in-flight map, then frees it.
  void DestroyRequest(AutoRequest_s* request);
  void ClearAutoRequestMark(const AutoRequest_s* request);
  // The send step of an uploaded file's message; true when the chat connection took it.
  bool SendStep(COrvaMessage* message);
  bool InQueue(const AutoRequest_s* request) const;
  // Records an upload or download start.
  void MarkInflight(AutoRequest_s* request, const Jvt::CStringW& requestId);
};

}  // namespace ns_orva_messager
