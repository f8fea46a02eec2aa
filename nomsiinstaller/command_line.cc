/*
 * Turns the installer's command line into fields. The constructor finds each "--key=value" option
 * by text search, then tests the "/switch" words in a fixed order in which a later match replaces
 * the command chosen before. Finish has to run after that, since it picks the package by the
 * command code and by the cabinet files beside the running image. Nothing here reports an error:
 * an absent option reads as an empty string, zero or false.
 */
#include "nomsiinstaller/command_line.h"

#include <climits>

#include "platform/paths/paths.h"
#include "platform/process/command_line.h"
#include "platform/winsys/winsys.h"

namespace installer {
namespace {

bool Has(std::wstring_view line, std::wstring_view sw) { return line.find(sw) != std::wstring_view::npos; }

// Where the value of "--<key>=" starts, npos when the option is absent.
size_t ValueStart(std::wstring_view line, std::wstring_view key) {
  // The equals sign is part of the mark, so a search for "--action=" does not stop at
  // "--actionid=5".
  std::wstring mark = L"--";
  mark += key;
  mark += L'=';
  size_t pos = line.find(mark);
  return pos == std::wstring_view::npos ? pos : pos + mark.size();
}

// The general rule from a value's start: a double quote that is not the line's last character
// opens a value that ends at the next double quote; otherwise the value ends at a blank.
// Returns [begin, end).
std::pair<size_t, size_t> GeneralValue(std::wstring_view line, size_t start) {
  // --cid="a b" gives a b. An unclosed quote takes the rest of the line. A quote that is the
  // line's last character falls through to the blank rule and becomes the value itself.
  if (start < line.size() && line[start] == L'"' && start + 1 < line.size()) {
    size_t end = line.find(L'"', start + 1);
    return {start + 1, end == std::wstring_view::npos ? line.size() : end};
  }
  size_t end = line.find(L' ', start);
  return {start, end == std::wstring_view::npos ? line.size() : end};
}

std::wstring Trim(std::wstring_view v, std::wstring_view chars) {
  size_t b = v.find_first_not_of(chars);
  if (b == std::wstring_view::npos) return std::wstring();
  size_t e = v.find_last_not_of(chars);
  return std::wstring(v.substr(b, e - b + 1));
}

// Blanks go first so that the quotes stand at the ends when their turn comes; blanks inside the
// quotes stay.
std::wstring TrimHome(std::wstring_view v) { return Trim(Trim(v, L" \t\r\n"), L"\""); }

}  // namespace

std::wstring ReadOption(std::wstring_view line, std::wstring_view key) {
  size_t start = ValueStart(line, key);
  if (start == std::wstring_view::npos) return std::wstring();
  auto [b, e] = GeneralValue(line, start);
  return std::wstring(line.substr(b, e - b));
}

std::wstring ReadQuotedOption(std::wstring_view line, std::wstring_view key) {
  size_t start = ValueStart(line, key);
  if (start == std::wstring_view::npos) return std::wstring();
  // The closing quote must be of the same kind, so 'a"b' gives a"b. A lone quote at the end of the
  // line gives an empty value here, where ReadOption would return the quote.
  if (start < line.size() && (line[start] == L'\'' || line[start] == L'"')) {
    size_t end = line.find(line[start], start + 1);
    if (end == std::wstring_view::npos) end = line.size();
    return std::wstring(line.substr(start + 1, end - start - 1));
  }
  size_t end = line.find(L' ', start);
  if (end == std::wstring_view::npos) end = line.size();
  return std::wstring(line.substr(start, end - start));
}

// Reads up to the first character that is not a digit, so " -12ab" gives -12. A magnitude above
// LLONG_MAX gives 0, the same answer as no number at all, so a caller cannot tell the two apart.
long long DecimalOf(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  unsigned long long v = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    // Saturate instead of overflowing: a number this long is not a valid handle or id anyway.
    if (v > (ULLONG_MAX - 9) / 10) return 0;
    v = v * 10 + static_cast<unsigned>(text[i] - L'0');
  }
  if (v > static_cast<unsigned long long>(LLONG_MAX)) return 0;
  return negative ? -static_cast<long long>(v) : static_cast<long long>(v);
}

InstallerCommandLine::InstallerCommandLine(const wchar_t* command_line) {
  // No command line means a plain install, with every other field left at its default.
  if (!command_line || !*command_line) {
    m_nCommand = kCommandInstall;
    return;
  }
  m_strCommandLine = command_line;
  std::wstring_view line = m_strCommandLine;

  m_strCid = ReadOption(line, L"cid");
  m_strConfNo = ReadOption(line, L"conf.no");
  m_strPwd = ReadOption(line, L"pwd");
  m_strFbId = ReadOption(line, L"fbid");
  m_strConfToken = ReadOption(line, L"token");
  m_strCred = ReadOption(line, L"cred");
  m_strAction = ReadOption(line, L"action");
  m_strQc = ReadOption(line, L"qc");
  m_strPk = ReadOption(line, L"pk");
  m_strTk = ReadOption(line, L"tk");
  m_strBrowser = ReadOption(line, L"browser");
  m_strUrl = ReadOption(line, L"url");
  m_strBinHome = ReadOption(line, L"bin_home");
  m_strSrcHome = ReadOption(line, L"src_home");
  m_strSType = ReadOption(line, L"stype");
  m_strSid = ReadOption(line, L"sid");
  m_strToken = ReadOption(line, L"token");
  m_strUid = ReadOption(line, L"uid");
  m_strUName = ReadOption(line, L"uname");
  m_strActionId = ReadOption(line, L"actionid");
  m_strConfMode = ReadOption(line, L"conf.mode");
  std::wstring ipc = ReadOption(line, L"ipc_wnd");
  std::wstring vs2008 = ReadOption(line, L"install_vs2008");
  std::wstring winhttp = ReadOption(line, L"copy_winhttp");

  // Folder values: blanks, then quotes, away at both ends. The sandbox has no short names, so
  // the long-path form of bin_home is the path as written.
  m_strBinHome = TrimHome(m_strBinHome);
  m_strSrcHome = TrimHome(m_strSrcHome);

  long long h = DecimalOf(ipc);
  // Zero stands for no window; a missing, negative or non-numeric value ends there too.
  m_hIpcWnd = h > 0 ? static_cast<uintptr_t>(h) : 0;
  m_bInstallVs2008 = vs2008 == L"true";
  m_bCopyWinHttp = winhttp == L"true";

  if (m_strAction == L"join") {
    m_nActionCode = kActionJoin;
  } else if (m_strAction == L"start") {
    m_nActionCode = kActionStart;
  } else if (!m_strAction.empty()) {
    m_nActionCode = kActionOther;
  }

  // Switches: plain case-sensitive substrings anywhere, values included; later commands win.
  if (Has(line, L"/uninstall")) m_nCommand = kCommandUninstall;
  // Tested after "/uninstall", so a line that holds both switches is an install.
  if (Has(line, L"/install_as_admin")) {
    m_bInstallAsAdmin = true;
    m_nCommand = kCommandInstall;
  }
  size_t upgrade = line.find(L"/upgrade");
  if (upgrade != std::wstring_view::npos) {
    m_nCommand = kCommandUpgrade;
    // "/upgrade" has eight characters and the ninth skipped is the separator. The argument is the
    // whole rest of the line: "/upgrade a /silent" gives "a /silent", and "/silent" still takes
    // effect as a switch below.
    size_t from = upgrade + 9;
    if (from < line.size()) m_strUpgradeArg = std::wstring(line.substr(from));
  }
  if (Has(line, L"/addfwexception")) m_nCommand = kCommandAddFirewallException;
  if (Has(line, L"/installservice")) m_nCommand = kCommandInstallService;
  if (Has(line, L"/installskylent")) m_nCommand = kCommandInstallSkylent;
  if (Has(line, L"/accept_gdpr")) m_bAcceptGdpr = true;
  if (Has(line, L"/silent")) m_bSilent = true;
  if (Has(line, L"/no_autorun")) m_bNoAutorun = true;

  // Without "/accept_gdpr" the log-on switch and the three window options stay unread. With it,
  // the option flag is read even when "/autologinwindows" is absent.
  if (m_bAcceptGdpr) {
    if (Has(line, L"/autologinwindows")) {
      m_bAutoLoginWindows = true;
      m_strWindowUserName = ReadQuotedOption(line, L"window.username");
      m_strWindowPassword = ReadOption(line, L"window.password");
    }
    m_strWindowOptionFlag = ReadOption(line, L"window.option.flag");
  }

  m_nLanguage = static_cast<int>(DecimalOf(ReadOption(line, L"lang")));

  if (Has(line, L"/msi_hint")) m_bMsiHint = true;
  if (Has(line, L"/keep_data")) m_bKeepData = true;

  // An action id beats the command switches tested above, so "/uninstall --actionid=5" is an
  // upgrade. Only "/repair" and "/regpbx" can still replace it.
  if (!m_strActionId.empty()) m_nCommand = kCommandUpgrade;
  if (Has(line, L"/repair")) m_nCommand = kCommandRepair;
  if (Has(line, L"/regpbx")) m_nCommand = kCommandRegPbx;
  // Zero means that no switch and no action id chose a command.
  if (m_nCommand == 0) m_nCommand = kCommandInstall;
}

void InstallerCommandLine::Finish() {
  if (m_strAction == L"start") {
    m_nActionCode = kActionStart;
  } else if (m_strAction == L"join") {
    m_nActionCode = kActionJoin;
  }
  if (m_strConfMode == L"silent") m_nSilentConf = 1;

  std::wstring image = plat::winsys::module_file_name();
  size_t slash = image.find_last_of(L"\\/");
  // The trailing slash is kept so that a file name can be appended directly.
  std::wstring folder = slash == std::wstring::npos ? std::wstring() : image.substr(0, slash + 1);
  auto exists = [&](const wchar_t* name) {
    std::string mapped = plat::winsys::map_path(folder + name);
    return !mapped.empty() && plat::paths::file_exists(mapped);
  };
  std::wstring package;
  // The Skylent package follows from the command alone, without a look at the disk. Otherwise the
  // first cabinet found wins, and RadUdad.cab is also the answer when neither exists, so the path
  // always names a package.
  if (m_nCommand == kCommandInstallSkylent) {
    package = L"Skylent.CAB";
  } else if (exists(L"RadUdad.cab")) {
    package = L"RadUdad.cab";
  } else if (exists(L"RadUdad_Sip.CAB")) {
    package = L"RadUdad_Sip.CAB";
  } else {
    package = L"RadUdad.cab";
  }
  m_strPackagePath = folder + package;
}

std::wstring RedactCommandLine(std::wstring_view line) {
  // A value is hidden only if its key is in this list, so a new option that carries a secret has
  // to be added here.
  return plat::process::redact_option_values(line, {L"window.password", L"pwd", L"token", L"cred"});
}

}  // namespace installer
