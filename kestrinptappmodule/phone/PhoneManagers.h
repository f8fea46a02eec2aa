// The SIP helper-process manager, the SIP call service, its configuration, the audio download
// centre and the call history as the application object uses them. The telephone subsystem
// builds them; until then the manager factory gives recording doubles.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class IKVPTAppAPI;
namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

namespace ns_phone {

class AudioFileDownloadCenter {
 public:
  virtual ~AudioFileDownloadCenter() = default;
  // Takes the answer of its pending audio download; ignores others.
  virtual void OnDownloadFileByUrl(const Jvt::CStringW& requestId, const Jvt::CStringW& localPath,
                                   int32_t result) = 0;
};

class SipCallConfiguration {
 public:
  virtual ~SipCallConfiguration() = default;
  virtual int32_t IsSipCallAvailable() = 0;    // its third operation
  virtual int32_t IsCloudPbxEnabled() = 0;     // its fourth operation
};

class CSipCallServiceMgr {
 public:
  virtual ~CSipCallServiceMgr() = default;
  virtual void SetPTAppAPI(IKVPTAppAPI* app) = 0;
  virtual void SetWebServiceAPI(KV_webservice::IKVWebServiceAPI* webService) = 0;
  virtual void OnMeetingStartedResult(int32_t result, const Jvt::CStringW& requestId) = 0;
  virtual void OnMeetingJoinedResult(int32_t result, const Jvt::CStringW& requestId) = 0;
  virtual void NotifyConfStateChanged(int32_t state) = 0;
  virtual int32_t IsPhoneCallInProgress(int32_t value) = 0;  // place 53 (0)
  virtual void OnOtherSameTypeDeviceLogin() = 0;
  virtual void OnNetWorkStateChanged(const Jvt::CStringW& address, int32_t state) = 0;
  virtual void HandleUrlActionForPBX(const Jvt::CStringW& number, int32_t kind) = 0;
  virtual SipCallConfiguration* GetConfiguration() = 0;
  virtual AudioFileDownloadCenter* GetAudioDownloadCenter() = 0;
  // A web-service result the messenger receives first and the telephone after it.
  virtual void WSResponse_SharedResult(const Jvt::CStringW& requestId, int32_t result,
                                       const void* answer) {
    (void)requestId, (void)result, (void)answer;
  }
};

// The SIP helper-process manager.
class OrvaAssistantAppMgr {
 public:
  virtual ~OrvaAssistantAppMgr() = default;
  // Whether it holds its SIP call-service manager.
  virtual bool HasCallServiceMgr() = 0;
  virtual CSipCallServiceMgr* GetSipCallServiceMgr() = 0;
  virtual void SetCallServiceApp(IKVPTAppAPI* app) = 0;
  virtual void SetCallServiceWebService(KV_webservice::IKVWebServiceAPI* webService) = 0;
  // Asks the helper process to exit.
  virtual void OnAppWillTerm() = 0;
  // Heartbeat, crash detection, the call service's periodic work, requested termination.
  virtual void PeriodicStep() = 0;
};

class CallHistoryMgrImp {
 public:
  virtual ~CallHistoryMgrImp() = default;
};

}  // namespace ns_phone
