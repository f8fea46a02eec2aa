// The messenger's auto-request queue: message and web-file requests are queued, started, retried
// on the heart-beat (a pass at most every 2 seconds) and given up after their kind's limit. A
// request for a file whose download is under way waits on that download as its sub-request.
// Everything runs on the messenger's thread; nothing here takes a lock.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/mmessager/OrvaWebServiceHelper.h"

namespace ns_orva_messager {

class COrvaAutoRequestHelper : public COrvaWebServiceHelper {
 public:
  COrvaAutoRequestHelper();
  ~COrvaAutoRequestHelper();

  // Kinds 0 to 3 for a message (a `COrvaMessage`); kinds 2 and 3 start at once.
  void QueueMessageRequest(IOrvaMessage* message, int32_t kind);
  void OnHeartBeat(Jvt::Time now);
  void ProcessRequests(Jvt::Time now);
  void ClearAll();
  void AddSubRequest(AutoRequest_s* parent, AutoRequest_s* subRequest);
  void RemoveFromQueue(AutoRequest_s* request);

  // Preview and audio downloads.
  void QueueAutoDownloadForMessage(IOrvaMessage* message);
  void QueueWebFileRequest(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId);
  void ProcessAutoDownloadRequest(AutoRequest_s* request, IOrvaMessage* message);
  void ProcessAutoDownloadRequest(IOrvaFile* webFile, AutoRequest_s* request);
  bool RecordDownloadForSameFileID(const Jvt::CStringW& webFileId, AutoRequest_s* request);
  bool RecordDownloadForSameMsgID(AutoRequest_s* request, const Jvt::CStringW& sessionId,
                                  const Jvt::CStringW& messageId);
  void E2EImagePreviewDecoded(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId);
  void E2EKeyResponded(int32_t result, const Jvt::CStringW& sessionId);

 private:
  void ProcessPicturePreview(AutoRequest_s* request, COrvaMessage* message, IOrvaFile* file);
  void ProcessAudioDownload(AutoRequest_s* request, COrvaMessage* message, IOrvaFile* file);
  // Decodes the file key of an end-to-end message into the record: 0, 37 (the key is being
  // fetched) or another failure, with its logs.
  int DecodeFileKey(COrvaMessage* message, DownloadFileParam_s& param);
  // Attaches `request` under `parent` and takes it out of the queue.
  void Attach(AutoRequest_s* parent, AutoRequest_s* request);
};

}  // namespace ns_orva_messager
