#include "nomsiinstaller/room_launch.h"

#include <memory>

#include "nomsiinstaller/Configuration/auto_reboot_utils.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/product_util.h"
#include "platform/text/text.h"

namespace installer {

namespace ws = plat::winsys;

namespace {

constexpr size_t kMaxCommandChars = 2047;
LaunchWaysForTesting g_ways;

std::string Narrow(const std::wstring& w) { return plat::text::wide_to_utf8(w); }

std::wstring BoundedLine(const std::wstring& line) {
  return line.size() > kMaxCommandChars ? line.substr(0, kMaxCommandChars) : line;
}

}  // namespace

void SetLaunchWaysForTesting(const LaunchWaysForTesting& ways) { g_ways = ways; }

int InstallerCommandLine::LaunchRoomClient(bool skip_registry) const {
  if (g_ways.fail_room_client) return 1;
  if (CopyWinHttp()) {
    std::wstring self = ws::module_file_name();
    std::wstring folder = self.substr(0, self.find_last_of(L'\\') + 1);
    std::wstring to = GetBinHome();
    if (!to.empty() && to.back() != L'\\') to += L'\\';
    ws::copy_file(folder + L"winhttp.dll", to + L"winhttp.dll", false);
  }
  CPluginImpHelper& helper = PluginImpHelper();
  const std::pair<const char*, const std::wstring*> params[] = {
      {"confid", &GetConfId()}, {"confno", &GetConfNo()}, {"pwd", &GetConfPwd()}, {"pk", &GetPk()},
      {"tk", &GetTk()},         {"browser", &GetBrowser()}, {"qc", &GetQc()},    {"action", &GetAction()},
      {"stype", &GetSType()},   {"sid", &GetSid()},       {"token", &GetToken()}, {"uid", &GetUid()},
      {"uname", &GetUName()},
  };
  for (const auto& [name, value] : params) helper.SetLaunchParam(name, Narrow(*value).c_str(), false);
  return helper.LaunchPTApp(0, Narrow(ClientCommandLine()).c_str(), false, skip_registry);
}

std::wstring InstallerCommandLine::ClientCommandLine() const {
  std::wstring line;
  if (!GetUrl().empty()) line = L"Larkel.exe --url=" + GetUrl();
  if (GetCommand() == kCommandUpgrade && !GetUpgradeArgument().empty()) line = L"Larkel.exe " + GetUpgradeArgument();
  if (!GetActionId().empty()) line = L"Larkel.exe --actionid=" + GetActionId();
  return line;
}

bool GetProcessSID(uint32_t process, std::wstring* sid) {
  ws::token_handle token = 0;
  if (!ws::open_process_token(process, &token)) {
    INSTALLER_LOG(ERROR) << "[GetProcessSID] Failed to open process token for access:" << 8
                         << " Error:" << ws::last_error();
    return false;
  }
  bool ok = ws::token_user(token, sid);
  ws::close_handle(token);
  return ok;
}

ws::token_handle DupProcessToken(uint32_t process) {
  ws::token_handle token = 0, dup = 0;
  if (!ws::open_process_token(process, &token)) {
    INSTALLER_LOG(ERROR) << "[DupProcessToken] Failed to open process token. Error: " << ws::last_error();
    return 0;
  }
  if (!ws::duplicate_token_ex(token, ws::TokenPrimary, &dup)) {
    INSTALLER_LOG(ERROR) << "[DupProcessToken] Failed to duplicate token. Error: " << ws::last_error();
    dup = 0;
  }
  ws::close_handle(token);
  return dup;
}

ws::token_handle GetTokenForSid(const std::wstring& sid) {
  for (uint32_t pid : ws::enum_processes()) {
    if (pid == 0 || !ws::open_process(pid, ws::PROCESS_ALL_ACCESS)) continue;
    std::wstring owner;
    if (!GetProcessSID(pid, &owner) || owner != sid) continue;
    INSTALLER_LOG(INFO) << "[GetTokenForSid] Try to get impersonate token from PID:" << pid;
    if (ws::token_handle t = DupProcessToken(pid)) return t;
  }
  return 0;
}

bool LaunchCommandWithToken(ws::token_handle token, const std::wstring& program, const std::wstring& command_line) {
  if (token == 0 || token == 0xFFFFFFFFu) {
    INSTALLER_LOG(ERROR) << "[LaunchCommandWithToken] invalid token handle: " << token;
    return false;
  }
  // Desktop "winsta0\default"; the token user's own environment, released after the start.
  void* environment = nullptr;
  if (!ws::create_environment_block(&environment, token, false)) {
    INSTALLER_LOG(ERROR) << "[LaunchCommandWithToken] CreateEnvironmentBlock failed, error:" << ws::last_error()
                         << "\r\n";
    environment = nullptr;
  }
  // With the block the child gets the user's variables (a Unicode environment); without it,
  // none is passed.
  ws::launched_process p;
  bool ok = ws::create_process_as_user(token, program, BoundedLine(command_line), &p, environment);
  if (ok) {
    INSTALLER_LOG(INFO) << "[LaunchCommandWithToken] CreateProcessAsUser Success!\r\n";
  } else {
    INSTALLER_LOG(ERROR) << "[LaunchCommandWithToken] CreateProcessAsUser failed, error:" << ws::last_error() << "\r\n";
  }
  if (environment) ws::destroy_environment_block(environment);
  return ok;
}

bool LaunchProcessAsCurrentUser(const std::wstring& program, const std::wstring& command_line) {
  if (g_ways.fail_current_user) return false;
  OSLogonUser user;
  GetOSLogonUser(&user);
  ws::token_handle token = GetTokenForSid(user.sid);
  bool ok = token && LaunchCommandWithToken(token, program, command_line);
  INSTALLER_LOG(INFO) << "LaunchProcessAsCurrentUser path:" << program << " cmdline:" << command_line
                      << " hToken:" << token << ", sid=" << user.sid << ", bRet=" << ok;
  if (token) ws::close_handle(token);
  return ok;
}

bool Commit_LaunchOrvaApp_Ex(const std::wstring& program, const std::wstring& command_line) {
  uint32_t session = ws::wts_get_active_console_session_id();
  INSTALLER_LOG(INFO) << "[Commit_LaunchOrvaApp_Ex] Active console session ID:" << session << "\r\n";
  if (g_ways.fail_console_session || session == 0 || session == 0xFFFFFFFFu) return false;
  ws::token_handle user = 0, primary = 0;
  if (!ws::wts_query_user_token(session, &user)) {
    INSTALLER_LOG(ERROR) << "[Commit_LaunchOrvaApp_Ex] WTSQueryUserToken failed, error:" << ws::last_error() << "\r\n";
    return false;
  }
  if (!ws::duplicate_token_ex(user, ws::TokenPrimary, &primary)) {
    INSTALLER_LOG(ERROR) << "[Commit_LaunchOrvaApp_Ex] DuplicateTokenEx failed, error:" << ws::last_error() << "\r\n";
    ws::close_handle(user);
    return false;
  }
  bool ok = LaunchCommandWithToken(primary, program, command_line);
  ws::close_handle(primary);
  ws::close_handle(user);
  return ok;
}

void LaunchProcessJob::Run() {
  if (m_strApplication.empty() && m_strCommandLine.empty()) return;
  m_strPassed = BoundedLine(m_strCommandLine);
  // The program gets the impersonated user's identity: the thread's token made primary. The
  // installer's own token (elevated, perhaps another account) is never handed on.
  ws::token_handle thread = 0, primary = 0;
  if (!ws::open_thread_token(&thread)) {
    m_dwError = ws::last_error();
    return;
  }
  if (!ws::duplicate_token_ex(thread, ws::TokenPrimary, &primary)) {
    m_dwError = ws::last_error();
    ws::close_handle(thread);
    return;
  }
  ws::launched_process p;
  if (ws::create_process_as_user(primary, m_strApplication, m_strPassed, &p)) {
    m_hProcess = p.pid;
    m_dwError = 0;
  } else {
    m_hProcess = 0;
    m_dwError = ws::last_error();
  }
  ws::close_handle(primary);
  ws::close_handle(thread);
}

bool LaunchProcessAsCurrentUser_Old(const std::wstring& program, const std::wstring& command_line) {
  OSLogonUser user;
  GetOSLogonUser(&user);
  LaunchProcessJob job;
  job.m_strApplication = program;
  job.m_strCommandLine = command_line;
  qImpersonation::DestroyWorker(qImpersonation::CreateWorker(user.sid, &job));
  INSTALLER_LOG(INFO) << "LaunchProcessAsCurrentUser_Old path:" << program << " cmdline:" << command_line
                      << " hinstance:" << job.m_hProcess << " err:" << job.m_dwError;
  return job.m_hProcess != 0;
}

void LaunchPTProgram(const InstallerCommandLine& options) {
  INSTALLER_LOG(INFO) << "[LaunchPTProgram] start";
  char folder[1024] = {};
  InstallPathRequest request;
  request.buffer = folder;
  request.size = sizeof folder;
  if (!PluginImpHelper().GetInstallPath(0, request)) {
    INSTALLER_LOG(INFO) << "[LaunchPTProgram]  Error, failed to get install path";
    options.LaunchRoomClient(false);
    return;
  }
  std::wstring wide = plat::text::utf8_to_wide(folder);
  if (wide.empty() && folder[0]) {
    INSTALLER_LOG(INFO) << "[LaunchPTProgram]  Error, failed to convert install path";
    options.LaunchRoomClient(false);
    return;
  }
  const std::wstring program = wide + L"\\Larkel.exe";
  // Every way carries the client's command line: the first that works may be any of them, and
  // an upgrade's action id must reach the client whichever it is.
  const std::wstring command_line = options.ClientCommandLine();
  if (LaunchProcessAsCurrentUser(program, command_line)) return;
  if (options.LaunchRoomClient(false) == 0) return;
  if (Commit_LaunchOrvaApp_Ex(program, command_line)) return;
  LaunchProcessAsCurrentUser_Old(program, command_line);
}

}  // namespace installer
