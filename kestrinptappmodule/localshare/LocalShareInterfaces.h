// What the local-share service and room detection ask of the application object.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class IPTMonitorLogger;
namespace pt_media {
class ZAVMediaAPI;
}  // namespace pt_media
namespace KV_webservice {
struct PTJoinParam;
class IKVWebServiceRequestRunner;
}  // namespace KV_webservice

namespace localshare_service {

// A room's pairing code as the local-share service gives it. The room secret is never logged
// (its length at most).
struct PairingCodeInfo {
  Jvt::CStringW code;
  Jvt::CStringW previousCode;
  Jvt::CStringW roomSecret;
};

// How the direct share to a room is encrypted: the web service's answer to a room-address
// query. The key and IV are secrets: never logged.
struct DirectShareEncryption {
  int32_t enabled = 0;
  Jvt::CStringA aesKey;
  Jvt::CStringA aesIV;
};

class IDetectRoomHelper {
 public:
  virtual pt_media::ZAVMediaAPI* GetMediaAPI() = 0;  // 0

 protected:
  ~IDetectRoomHelper() = default;
};

// Shares its table with IDetectRoomHelper (place 0).
class IOrvaLocalShareServiceHelper : public IDetectRoomHelper {
 public:
  // 1: the signed-in account's id (empty without one).
  virtual void LSS_GetUserText(Jvt::CStringW* out) = 0;
  // 2, 3: 1 when the meeting process was launched to join; *encrypted (may be null) selects
  // the encrypted share; the conference manager's fail reason in *failReason.
  virtual int LSS_JoinMeetingWithParingCode(const PairingCodeInfo& code, int32_t* encrypted,
                                            int32_t* failReason) = 0;
  virtual int LSS_JoinMeetingWithMeetingNumber(uint64_t meetingNumber, int32_t* encrypted,
                                               int32_t* failReason) = 0;
  // 4: asks the web service whether the meeting exists; the answer comes as
  // OnVerifyMeetingInfo with the request id.
  virtual int LSS_VerifyMeetingNumber(uint64_t meetingNumber, Jvt::CStringW* requestId) = 0;
  // 5: the direct-share join of a URL action.
  virtual int LSS_HandleUrlAction(const KV_webservice::PTJoinParam& record) = 0;
  // 6: the direct share's state: 0 off, otherwise on or sharing.
  virtual void LSS_ChangeMeetingState(int32_t state) = 0;
  // 7: a status for the user interface.
  virtual void LSS_NotifyUI(int32_t value) = 0;
  // 8: leaves the current meeting ("User Stop").
  virtual void LSS_StopShareMeeting() = 0;
  virtual IPTMonitorLogger* LSS_GetMonitorLogger() = 0;  // 9
  // 10: asks the web service for a new sharing code; 1 when the request was sent.
  virtual int LSS_NotifyQR2RefreshSharingCode(const Jvt::CStringW& code,
                                              Jvt::CStringW* requestId) = 0;

 protected:
  ~IOrvaLocalShareServiceHelper() = default;
};

}  // namespace localshare_service

class IWebReqRunnerProvider {
 public:
  // 0: the web-service module's request runner (null without the module).
  virtual KV_webservice::IKVWebServiceRequestRunner* GetRequestRunner() = 0;  // 0
  // 1: asks the web service for the address of the room with this pairing code; non-zero when
  // sent (the answer comes as OrvaPresence_OnGetRoomAddr with the request id).
  virtual int RunWebRequest(const Jvt::CStringW& pairingCode, Jvt::CStringW* requestId) = 0;

 protected:
  ~IWebReqRunnerProvider() = default;
};

namespace detect_qr {

class IDetectRoomObserver {
 public:
  // 0: a detection event; its three values belong to the detection and the user interface.
  virtual int OnDetectRoomEvent(intptr_t a, intptr_t b, intptr_t c) = 0;

 protected:
  ~IDetectRoomObserver() = default;
};

}  // namespace detect_qr
