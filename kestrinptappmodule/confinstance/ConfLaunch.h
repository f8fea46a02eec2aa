// Starting a meeting process and filling its launch parameters: what the conference-instance
// manager calls. The manager hands in what it knows (its sink's answers, its device id and
// creation time) through IConfLaunchHost, so these operations hold no state of their own
// except the process-wide elevator flag (ConfElevator.h). UI thread only.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class COrvaAccountManager;
struct ConfProcessInfo;
struct EndPointsRecord;
struct InviteToVideoCallParam;
struct VideoCallJoinParam;
namespace KV_webservice {
class ILaunchConfParam;
class IMeetingItem;
}  // namespace KV_webservice
namespace Jvt {
struct UserAccountRecord;
}  // namespace Jvt

// The meeting-process launch types the command line's "action" switch names.
enum ConfLaunchType : int32_t {
  kConfLaunchStart = 1,
  kConfLaunchJoin = 2,
  kConfLaunchAcceptCall = 3,
  kConfLaunchJoinByNumber = 4,
  kConfLaunchReconnect = 5,  // 7, 8, 10 and 11 reconnect too
  kConfLaunchRecovery = 6,
  kConfLaunchPreload = 12,
};

// The "action" value of a launch type: "start", "join", "acceptcall", "joinbyno", "reconnect",
// "recovery", "preload", or "unknown" for any other type.
const wchar_t* ConfLaunchActionName(int32_t launchType);

// What launching and filling ask of the manager and, through it, of the application sink. The
// manager implements it over its sink; a null host means "no sink".
class IConfLaunchHost {
 public:
  // The application sink's answers.
  virtual COrvaAccountManager* GetAccountManager() = 0;
  virtual int32_t IsPTHasBeenLogin() = 0;
  // The name for meetings (empty when there is none).
  virtual Jvt::CStringW GetMeetingUserName() = 0;
  // The OS version text, ";" and the media system information; 1 on success.
  virtual int32_t GetSystemText(Jvt::CStringW* out) = 0;
  // The NAT result (left as preset when not answered); the addresses and the port only while a
  // port is mapped.
  virtual int32_t GetP2PInfo(int32_t* natResult, Jvt::CStringW* publicAddress,
                             Jvt::CStringW* localAddress, Jvt::CStringW* externalAddress,
                             int16_t* port) = 0;
  virtual int32_t IsCnFromUI() = 0;
  virtual Jvt::CStringW GetWebServiceText() = 0;
  virtual Jvt::CStringW GetNotificationStatusText() = 0;
  virtual void GetEndPoints(EndPointsRecord* out) = 0;
  virtual Jvt::CStringA GetClusterText() = 0;
  virtual int32_t IsMultiJoinAllowed() = 0;

  // The manager's own.
  virtual Jvt::CStringW GetDeviceID() = 0;
  // The manager's creation time as the host time's 64-bit internal value.
  virtual int64_t GetCreationTime() = 0;
  // The reminded-recording text the meeting process last reported (empty when none).
  virtual Jvt::CStringW GetRemindedRecordingText() = 0;
  // The first ping server when the ping list gives its first two entries; 0 otherwise.
  virtual int32_t GetPingServer(Jvt::CStringW* out) = 0;
  // Keeps the system error of a failed start as the manager's last launch error.
  virtual void SetLastLaunchError(uint32_t error) = 0;

 protected:
  ~IConfLaunchHost() = default;
};

// 1 when the meeting process must be started elevated (through the capture service): never
// once the elevator is broken; signed in, when the account's DSCP values are not both default
// (56 or 40), storing the answer; signed out, the stored answer.
int32_t IsWinRoomNeedElevator(IConfLaunchHost* host);

// Starts a meeting process of the launch type. An *elevate of 0 is replaced by
// IsWinRoomNeedElevator. 1 with the process in *info; 0 with the start's error kept as the
// host's last launch error.
int32_t LaunchConfProcess(int32_t* elevate, ConfProcessInfo* info, IConfLaunchHost* host,
                          int32_t launchType);

// The join's own items, written before the common fill.
void FillJoinLaunchParameter(const VideoCallJoinParam& join, KV_webservice::IMeetingItem* item,
                             KV_webservice::ILaunchConfParam* params,
                             const Jvt::CStringW& sipVideoCallRequestId);
// The start's own items, written before the common fill (invite may be null).
void FillStartLaunchParameter(const InviteToVideoCallParam* invite,
                              KV_webservice::IMeetingItem* item,
                              KV_webservice::ILaunchConfParam* params,
                              const Jvt::CStringW& sipVideoCallRequestId);

// Writes everything a meeting process needs into the parameters. 1 after writing; 0, writing
// nothing, for null parameters or a null host.
int32_t FillLaunchConferenceParameter(IConfLaunchHost* host, KV_webservice::IMeetingItem* item,
                                      KV_webservice::ILaunchConfParam* params,
                                      const Jvt::UserAccountRecord* account);

// The meeting restrictions of the room's policies.
struct ITPackageConfiguration {
  int32_t disableScreenShare = 0;
  int32_t disableChat = 0;
  int32_t disableFileTransfer = 0;
  int32_t disableLocalRecording = 0;
  int32_t disableCloudRecording = 0;
  int32_t disableSendVideo = 0;
  int32_t disableRecvVideo = 0;
  int32_t disableVideo = 0;  // both directions disabled
  int32_t disableAnnotation = 0;
};
void InitITPackageConfiguration(ITPackageConfiguration* out);

// The e-mail address a signed-out room joins with, made from its device id.
Jvt::CStringW MakeSignedOutEmail(const Jvt::CStringW& deviceId);
