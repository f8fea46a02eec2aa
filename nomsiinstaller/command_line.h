// InstallerCommandLine: the installer's options record, parsed once from its command line and
// read-only afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace installer {

// Command codes (the manager's m_enCommand).
enum : int {
  kCommandInstall = 1,
  kCommandUninstall = 4,
  kCommandUpgrade = 8,
  kCommandAddFirewallException = 16,
  kCommandInstallService = 17,
  kCommandInstallSkylent = 50,
  kCommandRepair = 51,
  kCommandRegPbx = 52,
};

// Action codes.
enum : int { kActionNone = 0, kActionStart = 1, kActionJoin = 2, kActionOther = 3 };

class InstallerCommandLine {
 public:
  // Parses the raw command line (may be null). There is no error result.
  explicit InstallerCommandLine(const wchar_t* command_line);

  // Called once when the installer window exists: the action code and silent-conference flag
  // again, and the package path beside the installer's image.
  void Finish();

  int GetCommand() const { return m_nCommand; }

  const std::wstring& GetActionId() const { return m_strActionId; }
  const std::wstring& GetConfId() const { return m_strCid; }
  const std::wstring& GetConfNo() const { return m_strConfNo; }
  const std::wstring& GetConfPwd() const { return m_strPwd; }
  const std::wstring& GetQc() const { return m_strQc; }
  const std::wstring& GetPk() const { return m_strPk; }
  const std::wstring& GetTk() const { return m_strTk; }
  const std::wstring& GetBrowser() const { return m_strBrowser; }
  const std::wstring& GetAction() const { return m_strAction; }
  const std::wstring& GetUrl() const { return m_strUrl; }
  const std::wstring& GetSType() const { return m_strSType; }
  const std::wstring& GetSid() const { return m_strSid; }
  const std::wstring& GetConfToken() const { return m_strConfToken; }
  const std::wstring& GetToken() const { return m_strToken; }
  const std::wstring& GetUid() const { return m_strUid; }
  const std::wstring& GetUName() const { return m_strUName; }
  const std::wstring& GetConfMode() const { return m_strConfMode; }
  const std::wstring& GetFbId() const { return m_strFbId; }
  const std::wstring& GetCred() const { return m_strCred; }
  const std::wstring& GetBinHome() const { return m_strBinHome; }
  const std::wstring& GetSrcHome() const { return m_strSrcHome; }
  const std::wstring& GetWindowUserName() const { return m_strWindowUserName; }
  const std::wstring& GetWindowPassword() const { return m_strWindowPassword; }
  const std::wstring& GetWindowOptionFlag() const { return m_strWindowOptionFlag; }
  const std::wstring& GetUpgradeArgument() const { return m_strUpgradeArg; }
  const std::wstring& GetPackageFileName() const { return m_strPackageFileName; }
  const std::wstring& GetPackagePath() const { return m_strPackagePath; }

  int GetActionCode() const { return m_nActionCode; }
  int GetSilentConference() const { return m_nSilentConf; }
  uintptr_t GetIpcWindow() const { return m_hIpcWnd; }
  bool InstallRuntime() const { return m_bInstallVs2008; }
  bool CopyWinHttp() const { return m_bCopyWinHttp; }
  // Hands the conference and account values to the plug-in helper and starts the room client
  // through it; 0 when started (room_launch.cc).
  int LaunchRoomClient(bool skip_registry) const;
  // The room client's command line ("Larkel.exe" and the URL, the upgrade argument or the
  // action id; empty when none applies), the same for every way the client is started
  // (room_launch.cc).
  std::wstring ClientCommandLine() const;
  bool IsAdminInstance() const { return m_bInstallAsAdmin; }
  bool IsGdprAccepted() const { return m_bAcceptGdpr; }
  bool IsSilent() const { return m_bSilent; }
  bool IsNoAutorun() const { return m_bNoAutorun; }
  bool IsAutoLoginWindows() const { return m_bAutoLoginWindows; }
  bool IsMsiHint() const { return m_bMsiHint; }
  bool IsKeepData() const { return m_bKeepData; }
  int GetLanguage() const { return m_nLanguage; }
  // The password of an automatic log-on handed over by the parent instance (never on the command
  // line): taken only where the command line's own would be, with "/accept_gdpr" and
  // "/autologinwindows", and only when not empty.
  void TakeWindowPassword(const std::wstring& password) {
    if (m_bAcceptGdpr && m_bAutoLoginWindows && !password.empty()) m_strWindowPassword = password;
  }
  // The install and upgrade machines set the program folder they prepared.
  void SetBinHome(const std::wstring& folder) { m_strBinHome = folder; }

 private:
  std::wstring m_strCommandLine;
  int m_nCommand = 0;
  std::wstring m_strActionId, m_strCid, m_strConfNo, m_strPwd, m_strQc, m_strPk, m_strTk,
      m_strBrowser, m_strAction, m_strUrl, m_strSType, m_strSid, m_strConfToken, m_strToken,
      m_strUid, m_strUName, m_strConfMode, m_strFbId, m_strCred, m_strBinHome, m_strSrcHome,
      m_strWindowUserName, m_strWindowPassword, m_strWindowOptionFlag;
  std::wstring m_strUpgradeArg;
  std::wstring m_strPackageFileName = L"RadUdad.cab";
  std::wstring m_strPackagePath;
  int m_nActionCode = kActionNone;
  int m_nSilentConf = 0;
  uintptr_t m_hIpcWnd = 0;
  bool m_bInstallVs2008 = false, m_bCopyWinHttp = false, m_bInstallAsAdmin = false,
       m_bAcceptGdpr = false, m_bSilent = false, m_bNoAutorun = false,
       m_bAutoLoginWindows = false, m_bMsiHint = false, m_bKeepData = false;
  int m_nLanguage = 0;
};

// The general value rule: the value of "--<key>=" (first occurrence), "" when absent.
std::wstring ReadOption(std::wstring_view line, std::wstring_view key);
// The rule of the language and the window user name: a value that starts with a single or a
// double quote runs to the next quote of the same kind, otherwise to the next blank.
std::wstring ReadQuotedOption(std::wstring_view line, std::wstring_view key);
// The leading decimal number of a text (optional sign), 0 when there is none.
long long DecimalOf(std::wstring_view text);

// The command line as it may be logged: every value of window.password, pwd, token and cred
// is written as "<redacted>".
std::wstring RedactCommandLine(std::wstring_view line);

}  // namespace installer
