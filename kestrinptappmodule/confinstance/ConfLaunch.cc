#include "kestrinptappmodule/confinstance/ConfLaunch.h"

// Interim bodies until the launch and the fill land.
const wchar_t* ConfLaunchActionName(int32_t) { return L"unknown"; }
int32_t IsWinRoomNeedElevator(IConfLaunchHost*) { return 0; }
int32_t LaunchConfProcess(int32_t*, ConfProcessInfo*, IConfLaunchHost*, int32_t) { return 0; }
void FillJoinLaunchParameter(const VideoCallJoinParam&, KV_webservice::IMeetingItem*,
                             KV_webservice::ILaunchConfParam*, const Jvt::CStringW&) {}
void FillStartLaunchParameter(const InviteToVideoCallParam*, KV_webservice::IMeetingItem*,
                              KV_webservice::ILaunchConfParam*, const Jvt::CStringW&) {}
int32_t FillLaunchConferenceParameter(IConfLaunchHost* host, KV_webservice::IMeetingItem*,
                                      KV_webservice::ILaunchConfParam* params,
                                      const Jvt::UserAccountRecord*) {
  return host != nullptr && params != nullptr ? 1 : 0;
}
void InitITPackageConfiguration(ITPackageConfiguration* out) { *out = ITPackageConfiguration{}; }
Jvt::CStringW MakeSignedOutEmail(const Jvt::CStringW&) { return Jvt::CStringW(); }
