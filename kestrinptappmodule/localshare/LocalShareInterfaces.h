// What the local-share service and room detection ask of the application object.
#pragma once

#include <cstdint>

namespace localshare_service {

class IDetectRoomHelper {
 protected:
  ~IDetectRoomHelper() = default;
};

// Shares its table with IDetectRoomHelper, which adds no place of its own.
class IOrvaLocalShareServiceHelper : public IDetectRoomHelper {
 public:
  virtual int GetMediaAPI() = 0;  // 0
  virtual int LSS_GetUserText() = 0;  // 1
  virtual int LSS_JoinMeetingWithParingCode() = 0;  // 2
  virtual int LSS_JoinMeetingWithMeetingNumber() = 0;  // 3
  virtual int LSS_VerifyMeetingNumber() = 0;  // 4
  virtual int LSS_HandleUrlAction() = 0;  // 5
  virtual int LSS_ChangeMeetingState() = 0;  // 6
  virtual int LSS_NotifyUI() = 0;  // 7
  virtual int LSS_StopShareMeeting() = 0;  // 8
  virtual int LSS_GetMonitorLogger() = 0;  // 9
  virtual int LSS_NotifyQR2RefreshSharingCode() = 0;  // 10

 protected:
  ~IOrvaLocalShareServiceHelper() = default;
};

}  // namespace localshare_service

class IWebReqRunnerProvider {
 public:
  virtual int GetRequestRunner() = 0;  // 0
  virtual int RunWebRequest() = 0;  // 1

 protected:
  ~IWebReqRunnerProvider() = default;
};

namespace detect_qr {

class IDetectRoomObserver {
 public:
  virtual int OnDetectRoomEvent() = 0;  // 0

 protected:
  ~IDetectRoomObserver() = default;
};

}  // namespace detect_qr
