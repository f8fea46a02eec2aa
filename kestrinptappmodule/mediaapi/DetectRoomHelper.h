// Nearby-room detection for the user interface: jobs that find a room by ultrasound (through
// the media API) or by a typed sharing code, resolve its address through the web service and
// report each finished job to the observers in order until one takes it.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "kestrinptappmodule/localshare/LocalShareInterfaces.h"
#include "kestrinptappmodule/mediaapi/MediaAPI.h"
#include "outside/jvt/jvt_string.h"

namespace detect_qr {

struct DetectRoomRequest {
  int32_t method = 0;  // 0 ultrasound, 1 sharing code
  Jvt::CStringW sharingCode;
  int32_t checkAudioDevice = 0;
};

// What a finished job tells the observers. The key and IV are secrets: never logged.
struct RoomResult {
  int32_t resultCode = 0;  // 0 found, 1 detection failed, 2 wrong code, 3 another account,
                           // 99 other web failure, 100 the address query could not be sent
  int32_t webReturnCode = 0;
  Jvt::CStringW detectedCode;
  Jvt::CStringW roomName;
  Jvt::CStringW roomAddress;
  Jvt::CStringW roomAccountId;
  int32_t inMeeting = 0;
  int32_t dataEncryptionEnabled = 0;
  Jvt::CStringA aesKey;
  Jvt::CStringA aesIV;
};

struct DetectJob {
  int32_t method = 0;
  Jvt::CStringW sharingCode;
  int32_t checkAudioDevice = 0;
  RoomResult result;
  Jvt::CStringW requestId;
  Jvt::CStringW mediaRequestId;
  Jvt::CStringW webRequestId;
  int32_t state = 0;  // 1 detecting, 2 detection failed, 5 querying, 6 failed, 7 finished
};

// An observer's OnDetectRoomEvent gets the job's request id, the job and its room result as
// pointers (const Jvt::CStringW*, const DetectJob*, const RoomResult*), valid for the call.
class CDetectRoomHelper : public pt_media::IPTMediaAPISink {
 public:
  CDetectRoomHelper() = default;
  virtual ~CDetectRoomHelper();
  CDetectRoomHelper(const CDetectRoomHelper&) = delete;
  CDetectRoomHelper& operator=(const CDetectRoomHelper&) = delete;

  // The two providers: the media API (and the signed-in account) and the web requests.
  virtual void SetHelpers(localshare_service::IOrvaLocalShareServiceHelper* helper,
                          IWebReqRunnerProvider* runner);
  virtual void AddObserver(IDetectRoomObserver* observer);
  virtual void RemoveObserver(IDetectRoomObserver* observer);
  // At shutdown: Clear.
  virtual void Stop();
  void Clear();

  // 1 started (its id in *requestId), 0 failed.
  int32_t DetectOrvaRoom(const DetectRoomRequest& request, Jvt::CStringW* requestId);
  // The user interface's form: the method and the code, without an audio-device check.
  virtual int32_t DetectOrvaRoom(int32_t method, const Jvt::CStringW& text);
  // One job by id, or every job for an empty id; 1 when every stop went well.
  virtual int32_t StopDetectingOrvaRoom(const Jvt::CStringW& requestId);
  // 1 when the id belongs to one of its jobs (the result is then not passed on).
  virtual int32_t OnQueryRoomAddr(const Jvt::CStringW& requestId, int32_t result,
                                  const Jvt::CStringW& address,
                                  const Jvt::CStringW& roomAccountId,
                                  const Jvt::CStringW& roomName,
                                  const localshare_service::DirectShareEncryption& encryption);

  void OnUltraSoundDetect(const Jvt::CStringW& requestId, int32_t mode,
                          const pt_media::MediaAPIAnswer& answer) override;

  size_t JobCount() const { return jobs_.size(); }
  const DetectJob* FindJob(const Jvt::CStringW& requestId) const;

 private:
  pt_media::ZAVMediaAPI* MediaAPI();
  void Report(const DetectJob& job);
  int32_t StopJob(const DetectJob& job);

  std::vector<IDetectRoomObserver*> observers_;
  IWebReqRunnerProvider* runner_ = nullptr;
  localshare_service::IOrvaLocalShareServiceHelper* helper_ = nullptr;
  pt_media::ZAVMediaAPI* boundTo_ = nullptr;
  std::list<DetectJob> jobs_;
};

}  // namespace detect_qr
