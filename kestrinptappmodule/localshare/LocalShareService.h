// The local-share service: presents this computer's screen to a nearby room. It finds the
// room (an ultrasound pairing code, or a code or meeting number the user types), asks the web
// service for the room's local address, connects directly through the sharing-proxy library
// and, when that fails, falls back to joining the room's meeting or asks for a new code. One
// service per process, driven on the UI thread; every status change reaches the user
// interface through the helper.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kestrinptappmodule/localshare/LocalShareInterfaces.h"
#include "kestrinptappmodule/mediaapi/MediaAPI.h"
#include "outside/jvt/jvt_string.h"
#include "outside/websvc/kv_webservice.h"

namespace localshare_service {

class CASProxyWrapper;
struct PresentToRoomRecord;

class ILocalShareServiceSink {
 public:
  // A result or error code; flag 1 marks the room's authentication request.
  virtual void OnPresentResult(int32_t code, int32_t flag) = 0;                 // 0
  virtual void OnProxyStateChanged(int32_t state) = 0;                          // 1
  virtual void OnShareConflict(const Jvt::CStringW& runningKey,
                               const Jvt::CStringW& newKey) = 0;                // 2

 protected:
  ~ILocalShareServiceSink() = default;
};

// What StartWithPairingCode takes.
struct StartPairingRecord {
  Jvt::CStringW pairingCode;
  uint32_t optionBits = 0;
  uint32_t secondWord = 0;
  uint32_t meetingNumberLow = 0;
  uint32_t meetingNumberHigh = 0;
  uint32_t detected = 0;
};

class ILocalShareService {
 public:
  virtual void SetSink(ILocalShareServiceSink* sink) = 0;                       // 0
  virtual int32_t StartWithPairingCode(const StartPairingRecord& record) = 0;   // 1
  virtual int32_t Authenticate(const Jvt::CStringW& pairingCode, int32_t drop) = 0;  // 2
  virtual int32_t StopShare() = 0;                                              // 3
  virtual int32_t ConfirmConnect(int32_t flag) = 0;                             // 4
  virtual int32_t GetProxyState() = 0;                                          // 5

 protected:
  ~ILocalShareService() = default;
};

struct PresentToRoomAction {
  int32_t action = 0;  // 1 ultrasound, 2 prepare, 5 pairing code, 6 meeting number, 10 stop
  Jvt::CStringW pairingCode;
  uint64_t meetingNumber = 0;
  int32_t checkAudioDevice = 0;
  int32_t optionFlag = 0;
};

// One attempt to share to one room.
struct DirectShareRequest {
  int32_t state = 0;
  Jvt::CStringW requestId;
  int32_t fromUrl = 0;
  Jvt::CStringW pairingCode;
  uint32_t optionBits = 0;  // bit 0: the creating action had its option flag clear
  uint32_t secondWord = 0;
  uint64_t meetingNumber = 0;
  int32_t detectedByUltrasound = 0;
  KV_webservice::PTJoinParam urlAction;
  Jvt::CStringA roomHost;
  uint16_t roomPort = 0;
  Jvt::CStringW roomAccountId;
  Jvt::CStringW roomName;
  Jvt::CStringW previousCode;
  Jvt::CStringW webRequestId;
  int64_t connectStartTime = 0;  // microseconds of Jvt::Time
  int32_t connectTimeout = 0;    // seconds
  int32_t dataEncryptionEnabled = 0;
  Jvt::CStringA aesKey;
  Jvt::CStringA aesIV;

  // Given to the meeting joins; selects the proxy's connection mode.
  bool JoinFlag() const { return fromUrl != 0 || (optionBits & 1u) == 0; }
};

class CLocalShareService : public ILocalShareService, public pt_media::IPTMediaAPISink {
 public:
  // The process's service: made on the first call, the same one afterwards.
  static CLocalShareService* InitService(IOrvaLocalShareServiceHelper* helper,
                                         IWebReqRunnerProvider* runner);
  // The process's service, or null.
  static CLocalShareService* Instance();

  // Without helper and runner the service is not usable (a stand-in for tests).
  CLocalShareService();
  CLocalShareService(IOrvaLocalShareServiceHelper* helper, IWebReqRunnerProvider* runner);
  virtual ~CLocalShareService();
  CLocalShareService(const CLocalShareService&) = delete;
  CLocalShareService& operator=(const CLocalShareService&) = delete;

  // ILocalShareService
  void SetSink(ILocalShareServiceSink* sink) override;
  int32_t StartWithPairingCode(const StartPairingRecord& record) override;
  int32_t Authenticate(const Jvt::CStringW& pairingCode, int32_t drop) override;
  int32_t StopShare() override;
  int32_t ConfirmConnect(int32_t flag) override;
  int32_t GetProxyState() override;

  // pt_media::IPTMediaAPISink
  void OnUltraSoundDetect(const Jvt::CStringW& requestId, int32_t mode,
                          const pt_media::MediaAPIAnswer& answer) override;

  // What the application object calls.
  void UninitService();
  void OnIdleTick();
  int32_t PresentToRoom(const PresentToRoomAction& action);
  int32_t GetPresentToRoomStatus();
  Jvt::CStringW GetDirectSharingRoomName();
  virtual int32_t TurnOnOffShareAudio(int32_t on);
  virtual void OnQueryRoomAddr(const Jvt::CStringW& webRequestId, int32_t result,
                               const Jvt::CStringW& address, const Jvt::CStringW& roomAccountId,
                               const Jvt::CStringW& roomName,
                               const DirectShareEncryption& encryption);
  virtual int32_t OnVerifyMeetingInfo(const Jvt::CStringW& webRequestId, int32_t result);
  virtual void OnNotifyQR2RefreshSharingCode(const Jvt::CStringW& webRequestId, int32_t result);
  void OnCallStatusChange(int32_t callStatus);
  // 0 accepted, 1 not usable, 2 bad action or address, 3 no request, or the connect result.
  virtual int32_t DirectShareByUrlAction(const KV_webservice::PTJoinParam& action);

  // The application object's view (the names it was built against).
  virtual void Stop() { UninitService(); }
  virtual void NotifyCallState(int32_t state) { OnCallStatusChange(state); }
  virtual int32_t PresentToRoom(const PresentToRoomRecord& record);
  virtual int32_t GetSharingStatus() { return GetPresentToRoomStatus(); }
  virtual Jvt::CStringW GetSharingRoomName() { return GetDirectSharingRoomName(); }
  virtual void PeriodicStep() { OnIdleTick(); }

  // The proxy's callbacks, through the wrapper.
  void OnStateChange();
  void OnAuthenticate();
  void OnSharingStart();
  void OnSharingStop();
  void OnError(int32_t type, int32_t reason);

  // 0, or 2 for an address that is empty, has no ":" after the scheme, or an empty host or
  // a port that is not a clean decimal number in 1..65535. The port starts at startPort.
  static int32_t ParseAddress(const Jvt::CStringW& address, Jvt::CStringA* host, uint16_t* port,
                              uint16_t startPort = 9090);

  // Read access for tests and the application object.
  DirectShareRequest* CurrentRequest();
  const Jvt::CStringW& CurrentId() const { return currentId_; }
  CASProxyWrapper* Wrapper() { return wrapper_; }
  bool IsUsable() const;

 private:
  int32_t ConnectLocalProjector();
  void BackToInputPairCode(DirectShareRequest* request, int32_t type);
  DirectShareRequest* NewRequest(bool makeCurrent);
  DirectShareRequest* CurrentOrNewRequest(uint32_t optionBits);
  void SetStatus(DirectShareRequest* request, int32_t status);
  void Cancel(DirectShareRequest* request);
  void DataPoint(const wchar_t* event, const Jvt::CStringW& a, const Jvt::CStringW& b,
                 const Jvt::CStringW& c);
  Jvt::CStringW AccountId();
  bool SameAccount(const DirectShareRequest& request);
  pt_media::ZAVMediaAPI* MediaAPI();
  bool StartUltrasound(int32_t checkAudioDevice);
  bool JoinWithPairingCode(DirectShareRequest* request, const PairingCodeInfo& code,
                           int32_t* failReason);

  IOrvaLocalShareServiceHelper* helper_ = nullptr;
  IWebReqRunnerProvider* runner_ = nullptr;
  ILocalShareServiceSink* sink_ = nullptr;
  CASProxyWrapper* wrapper_ = nullptr;
  // The media API it is bound to as a sink (left at teardown, so no answer reaches a service
  // that is gone).
  pt_media::ZAVMediaAPI* boundMedia_ = nullptr;
  std::map<std::wstring, std::unique_ptr<DirectShareRequest>> requests_;
  Jvt::CStringW currentId_;
};

}  // namespace localshare_service
