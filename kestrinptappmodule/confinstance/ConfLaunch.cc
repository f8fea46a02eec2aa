/*
 * Decides whether a meeting process starts elevated, starts it through g_app, and maps launch type
 * numbers to action words. LaunchConfProcess asks IsWinRoomNeedElevator when its caller passed 0,
 * then hands the result to LaunchConferenceApp. The decision rests on the account's DSCP pair and
 * on one integer in the settings store, so an answer found while signed in still applies to a
 * later signed-out launch.
 */
#include "kestrinptappmodule/confinstance/ConfLaunch.h"

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppPsoHooks.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/confinstance/ConfElevator.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"

namespace {

constexpr wchar_t kNeedElevatorKey[] = L"dbrecord.key.need_elevator";

bool IsDefaultDSCP(int value) { return value == 56 || value == 40; }

}  // namespace

const wchar_t* ConfLaunchActionName(int32_t launchType) {
  switch (launchType) {
    case 1: return L"start";
    case 2: return L"join";
    case 3: return L"acceptcall";
    case 4: return L"joinbyno";
    case 5:
    case 7:
    case 8:
    case 10:
    case 11: return L"reconnect";
    case 6: return L"recovery";
    case 12: return L"preload";
    default: return L"unknown";
  }
}

int32_t IsWinRoomNeedElevator(IConfLaunchHost* host) {
  if (IsElevatorBroken() != 0) {
    JVT_LOG(1) << "[CTQNConfInstanceMgr::IsWinRoomNeedElevator] Elevator is broken";
    return 0;
  }
  COrvaAccountManager* account = host != nullptr ? host->GetAccountManager() : nullptr;
  Jvt::IOrvaAppPropData* settings = Jvt::GetOrvaAppPropData();
  if (account == nullptr || settings == nullptr) return 0;
  int32_t need = 0;
  int audio = 0, video = 0;
  const Jvt::CStringW* dscp = account->GetCustomDSCP();
  if (dscp != nullptr && Jvt::ParseCustomDSCPValue(dscp->GetString(), &audio, &video)) {
    // Both values must be defaults to stay unelevated: audio 56 with video 40 leaves need at 0,
    // audio 56 with video 46 makes it 1. Text that is missing or does not parse also leaves need
    // at 0.
    if (IsDefaultDSCP(audio) && IsDefaultDSCP(video)) {
      JVT_LOG(1) << "[CTQNConfInstanceMgr::IsWinRoomNeedElevator] Audio:" << audio
                 << " Video:" << video << " Return false as they are default value.";
    } else {
      JVT_LOG(1) << "[CTQNConfInstanceMgr::IsWinRoomNeedElevator] Audio:" << audio
                 << " Video:" << video << " Need Admin privilege to launch conf instance.";
      need = 1;
    }
  }
  int32_t stored = 0;
  if (settings->GetIntValue(kNeedElevatorKey, &stored, pso_hooks::kOrvaChatSection) != 1)
    stored = 0;
  int32_t result = stored;
  // Without a user id there is no account to judge by, so the stored answer stands and is not
  // overwritten. With one, the store is touched only on a change: stored 1 and need 0 writes 0 and
  // returns 0.
  if (!account->GetUserID().IsEmpty()) {
    result = need;
    if (need != stored) settings->SetIntValue(kNeedElevatorKey, need, pso_hooks::kOrvaChatSection);
  }
  JVT_LOG(1) << "[CTQNConfInstanceMgr::IsWinRoomNeedElevator] user_need_elevator:" << need
             << " ever_used_elevator:" << stored << " ret_need_elevator:" << result;
  return result;
}

int32_t LaunchConfProcess(int32_t* elevate, ConfProcessInfo* info, IConfLaunchHost* host,
                          int32_t launchType) {
  // The answer goes back through the pointer, so the caller learns which mode was used. A nonzero
  // value on entry skips the whole check, the broken-elevator test included.
  if (*elevate == 0) *elevate = IsWinRoomNeedElevator(host);
  if (g_app != nullptr && g_app->LaunchConferenceApp(launchType, *elevate, info) != 0) {
    Jvt::OrvaVideoProcess_NormalStart();
    return 1;
  }
  if (host != nullptr) host->SetLastLaunchError(info->errorCode);
  return 0;
}
