// The local-share service and room detection as the application object uses them. The
// local-share subsystem builds them; until then the manager factory gives recording doubles.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/localshare/LocalShareInterfaces.h"
#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
struct PTJoinParam;
}  // namespace KV_webservice

namespace localshare_service {

// What the user interface asks of a present to room: the action, the room's pairing code and
// the meeting number (the further values and the last flag as the caller gives them).
struct PresentToRoomRecord {
  int32_t action = 0;
  Jvt::CStringW pairingCode;
  uint64_t meetingNumber = 0;
  int64_t values[2] = {0, 0};
  int32_t last = 0;
};

// One per process once started; every caller does nothing while there is none.
class CLocalShareService {
 public:
  virtual ~CLocalShareService() = default;
  virtual void Stop() = 0;
  virtual void NotifyCallState(int32_t state) = 0;
  virtual void OnNotifyQR2RefreshSharingCode(const Jvt::CStringW& requestId, int32_t code) = 0;
  virtual void OnQueryRoomAddr(const Jvt::CStringW& requestId, int32_t result,
                               const Jvt::CStringW& address, const Jvt::CStringW& roomAccountId,
                               const Jvt::CStringW& roomName,
                               const DirectShareEncryption& encryption) = 0;
  virtual int32_t OnVerifyMeetingInfo(const Jvt::CStringW& requestId, int32_t result) = 0;
  virtual int32_t PresentToRoom(const PresentToRoomRecord& record) = 0;  // 0 on success
  virtual int32_t TurnOnOffShareAudio(int32_t on) = 0;   // 0 on success
  virtual int32_t GetSharingStatus() = 0;                 // 0 none
  virtual Jvt::CStringW GetSharingRoomName() = 0;
  virtual void PeriodicStep() = 0;
  // The direct share a URL action asks for: 0 accepted, else the refusal's number.
  virtual int32_t DirectShareByUrlAction(const KV_webservice::PTJoinParam& action) = 0;
};

// CLocalShareService::InitService: the service, or null when it cannot start.
class CLocalShareServiceFactory {
 public:
  virtual ~CLocalShareServiceFactory() = default;
  virtual CLocalShareService* InitService(IOrvaLocalShareServiceHelper* helper,
                                          IWebReqRunnerProvider* runner) = 0;
};

}  // namespace localshare_service

namespace detect_qr {

class CDetectRoomHelper {
 public:
  virtual ~CDetectRoomHelper() = default;
  virtual void SetHelpers(localshare_service::IOrvaLocalShareServiceHelper* helper,
                          IWebReqRunnerProvider* runner) = 0;
  virtual void AddObserver(IDetectRoomObserver* observer) = 0;
  virtual void RemoveObserver(IDetectRoomObserver* observer) = 0;
  virtual void Stop() = 0;
  virtual int32_t DetectOrvaRoom(int32_t method, const Jvt::CStringW& text) = 0;
  virtual int32_t StopDetectingOrvaRoom(const Jvt::CStringW& requestId) = 0;
  // 1 when the request was its own detection query (and handled), else 0.
  virtual int32_t OnQueryRoomAddr(const Jvt::CStringW& requestId, int32_t result,
                                  const Jvt::CStringW& address,
                                  const Jvt::CStringW& roomAccountId,
                                  const Jvt::CStringW& roomName,
                                  const localshare_service::DirectShareEncryption& encryption) = 0;
};

}  // namespace detect_qr
