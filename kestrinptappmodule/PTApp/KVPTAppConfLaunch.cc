// The meeting process's program path and command line.
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/KVPTMeetingHelper.h"
#include "kestrinptappmodule/confinstance/ConfLaunch.h"
#include "kestrinptappmodule/confinstance/ConfProcessFactory.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"

namespace {

constexpr wchar_t kDefaultConfProgram[] = L"meetproc";

// The program's file name from the settings: only a plain file name of the module's folder,
// so that no setting can point the launch at another folder.
Jvt::CStringW ConfProgramName() {
  Jvt::CStringW name;
  if (Jvt::IAppContext* context = Jvt::GetAppContext()) {
    context->ReadString(L"com.orva.conf.appName", &name, L"DovenaChat");
  }
  if (name.IsEmpty()) return Jvt::CStringW(kDefaultConfProgram);
  const std::wstring_view v = name.view();
  if (v == L"." || v == L".." || v.find_first_of(L"/\\") != std::wstring_view::npos ||
      v.find(L'\0') != std::wstring_view::npos) {
    JVT_LOG(2) << "[CKVPTApp::LaunchConferenceApp] ignoring program name setting:" << name;
    return Jvt::CStringW(kDefaultConfProgram);
  }
  return name;
}

void AppendSwitch(std::wstring* text, const wchar_t* name, const std::wstring& value) {
  if (!text->empty()) text->push_back(L' ');
  *text += L"--";
  *text += name;
  *text += L'=';
  *text += value;
}

}  // namespace

int32_t CKVPTApp::LaunchConferenceApp(int32_t launchType, int32_t elevate, ConfProcessInfo* info) {
  std::wstring switches;
  AppendSwitch(&switches, L"mpid", std::to_wstring(plat::process::current_pid()));
  const wchar_t* action = ConfLaunchActionName(launchType);
  if (std::wstring_view(action) == L"unknown") {
    JVT_LOG(3) << "[CKVPTApp::LaunchConferenceApp] Error, launch reason is:" << launchType;
  }
  JVT_LOG(1) << "[CKVPTApp::LaunchConferenceApp]  launch reason is:" << launchType;
  AppendSwitch(&switches, L"action", action);
  AppendSwitch(&switches, L"runasqvideo", L"TRUE ");
  COrvaAccountManager* account = PTApp_GetAccountManager();
  if (account != nullptr && account->IsOrvaWebServiceLogin() != 0) {
    AppendSwitch(&switches, L"useroption",
                 std::to_wstring(static_cast<int64_t>(account->GetUserOption())));
    AppendSwitch(&switches, L"useroption2", std::to_wstring(account->GetOption2()));
  }
  if (const Jvt::CommandLine* own = Jvt::CommandLine::ForCurrentProcess()) {
    const Jvt::CStringW data = own->GetSwitchValueNative("data");
    if (!data.IsEmpty()) {
      // The whole switch as one argument: blanks or quotes in the value never make switches.
      if (!switches.empty()) switches.push_back(L' ');
      switches += plat::process::quote_argument(L"--data=" + std::wstring(data.view()));
    }
  }
  if (IsMessengerReady_26() != 0) AppendSwitch(&switches, L"hasorvaim", L"1");
  // The meeting credential never goes on the command line, which every local user can read:
  // it travels in the start's secrets pipe, which the meeting process merges into its switches.
  Jvt::SecretItems secrets;
  Jvt::CStringA credential;
  int64_t expiresAt = 0;
  PTApp_GetMeetingCredential(&credential, &expiresAt);
  if (!credential.IsEmpty()) {
    secrets.emplace_back("orvacred", std::string(credential.view()));
    secrets.emplace_back("orvacred_expire", std::to_string(expiresAt));
    JVT_LOG(1) << "[CKVPTApp::LaunchConferenceApp] credential length:" << credential.GetLength()
               << " expire:" << expiresAt;
  }

  const std::wstring path =
      std::wstring(GetConfModuleFolder().view()) + L"/" + std::wstring(ConfProgramName().view());
  const std::wstring commandLine = plat::process::quote_argument(path) + L"  " + switches;
  if (ProcessFactory::MakeProcessWithCmd(Jvt::CStringW(path), Jvt::CStringW(commandLine), elevate,
                                         info, secrets) == 0) {
    return 0;
  }
  if (info->processId != 0) Jvt::OpenLogChannelForProcess(static_cast<int32_t>(info->processId), 1);
  if (IKVPTMeetingHelper* helper = PTApp_GetMeetingHelper()) {
    helper->StopRoomCallout();
    JVT_LOG(1) << "[CTQNConfInstanceMgr::LaunchConferenceApp] TerminateRoomCallClient:";
  }
  return 1;
}
