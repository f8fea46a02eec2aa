#include "nomsiinstaller/orva_installer.h"

#include <new>

#include "nomsiinstaller/Configuration/install_option.h"
#include "nomsiinstaller/Configuration/qr_config_helper.h"
#include "nomsiinstaller/error_record.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/package_7z.h"
#include "nomsiinstaller/package_cab.h"
#include "nomsiinstaller/product_util.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace installer {

namespace {

void Report(int code, const wchar_t* message) { ErrorOccur(code, 2, message, 0, L""); }

}  // namespace

void ReplaceMacro(std::wstring* text, const std::wstring& macro, const std::wstring& value) {
  if (!text || macro.empty()) return;
  for (size_t pos = text->find(macro); pos != std::wstring::npos; pos = text->find(macro, pos + value.size()))
    text->replace(pos, macro.size(), value);
}

COrvaInstaller::COrvaInstaller() : m_pInstallThread(new COrvaInstallThread) {
  // The desktop pair, then the Start-menu pair; the all-users one is asked only after the user's.
  if (!GetDesktopFolder(&m_currentUser.desktop, false) || !GetDesktopFolder(&m_allUsers.desktop, true))
    ErrorOccur(10088, 2, L"[COrvaInstallThread::InitEnv] GetDesktopPath failed",
               static_cast<int>(plat::winsys::last_error()), L"");
  if (!GetProgramsFolder(&m_currentUser.startMenu, false) || !GetProgramsFolder(&m_allUsers.startMenu, true))
    ErrorOccur(10088, 2, L"[COrvaInstallThread::InitEnv] GetDesktopPath failed",
               static_cast<int>(plat::winsys::last_error()), L"");
}

COrvaInstaller::~COrvaInstaller() {
  if (m_pInstallThread) m_pInstallThread->StopAndWait();
  RemovePrivateFolder();
}

void COrvaInstaller::StopAndWaitInstall() {
  if (m_pInstallThread) m_pInstallThread->StopAndWait();
}

bool COrvaInstaller::StartInstall(int& errorCode) {
  if (!m_pInstallThread) {
    Report(10001, L"[COrvaInstaller::StartInstall] No thread object");
    errorCode = 10001;
    return false;
  }
  int count = 0;
  IOrvaEventItem* root = ComposeInstallJob(count);
  if (!root) {
    Report(10002, L"[COrvaInstaller::StartInstall] ComposeInstallJob failed");
    errorCode = 10002;
    return false;
  }
  m_pInstallThread->Init(root, m_hNotifyWnd, count);
  if (!m_pInstallThread->Start()) {
    // Without a thread nothing would post 2125: tell the caller, which posts it itself.
    Report(10001, L"[COrvaInstaller::StartInstall] Failed to start the install thread");
    errorCode = 10001;
    return false;
  }
  errorCode = 0;
  return true;
}

IOrvaEventItem* COrvaInstaller::ComposeInstallJob(int& count) {
  std::vector<FileJob> files = m_manifest.GetFileJobs();
  std::vector<RegJob> regs = m_manifest.GetRegJobs();
  std::vector<ShortCutJob> links = m_manifest.GetShortCutJobs();
  const PackageFolders& set = Set(IsUserAdmin());
  if (files.empty() && regs.empty() && links.empty()) {
    Report(10003, L"[COrvaInstallThread::InitEnv] No jobs");
    return nullptr;
  }
  IOrvaEventItem* root = CreateEventItem();
  if (!root) {
    Report(10001, L"[COrvaInstallThread::InitEnv] CreateEventItem Failed");
    return nullptr;
  }
  auto fail = [&](const wchar_t* message) -> IOrvaEventItem* {
    Report(10001, message);
    delete root;
    return nullptr;
  };
  if (!files.empty()) {
    IOrvaEventItem* node = CreateEventItem();
    if (!node) return fail(L"[COrvaInstallThread::InitEnv] CreateEventItem for file root failed");
    root->AddChild(node);
    for (FileJob job : files) {
      ReplaceMacro(&job.src, L"$src$", m_strInstallSrc);
      ReplaceMacro(&job.dest, L"$bin$", set.bin);
      ReplaceMacro(&job.dest, L"$uninstall$", set.uninstall);
      ReplaceMacro(&job.dest, L"$data$", m_strData);
      ReplaceMacro(&job.dest, L"$shell$", set.shell);
      job.src += L"\\";
      job.dest += L"\\";
      auto* op = new (std::nothrow) COrvaFileOpEvent;
      if (!op) return fail(L"[COrvaInstallThread::InitEnv] new object COrvaFileOpEvent failed");
      op->SetJob(job);
      node->AddEvent(op);
      ++count;
    }
  }
  if (!regs.empty()) {
    IOrvaEventItem* node = CreateEventItem();
    if (!node) return fail(L"[COrvaInstallThread::InitEnv] CreateEventItem for register root failed");
    root->AddChild(node);
    for (const RegJob& job : regs) {
      auto* op = new (std::nothrow) COrvaRegistryOpEvent;
      if (!op) return fail(L"[COrvaInstallThread::InitEnv] new object COrvaRegistryOpEvent failed");
      op->SetJob(job);
      node->AddEvent(op);
      ++count;
    }
  }
  if (!links.empty()) {
    IOrvaEventItem* node = CreateEventItem();
    if (!node) return fail(L"[COrvaInstallThread::InitEnv] CreateEventItem for shortcut root failed");
    root->AddChild(node);
    for (ShortCutJob job : links) {
      ReplaceMacro(&job.target, L"$bin$", set.bin);
      ReplaceMacro(&job.target, L"$startMenu$", set.startMenu);
      ReplaceMacro(&job.target, L"$uninstall$", set.uninstall);
      ReplaceMacro(&job.iconFile, L"$bin$", set.bin);
      ReplaceMacro(&job.linkFile, L"$desktop$", set.desktop);
      ReplaceMacro(&job.linkFile, L"$startMenu$", set.startMenu);
      auto* op = new (std::nothrow) COrvaShortCutOpEvent;
      if (!op) return fail(L"[COrvaInstallThread::InitEnv] new object COrvaShortCutOpEvent failed");
      op->SetJob(job);
      node->AddEvent(op);
      ++count;
    }
  }
  return root;
}

bool COrvaInstaller::RemoveShortcuts(bool allUsers) {
  const PackageFolders& set = Set(allUsers);
  return RemoveOrvaShortCuts(set.desktop, set.startMenu);
}

std::wstring COrvaInstaller::GetIniPathText() const {
  wchar_t buffer[1024] = {};
  if (!::GetIniPath(buffer, sizeof buffer / sizeof buffer[0])) return L"";
  return buffer;
}

}  // namespace installer

namespace installer {

namespace {

std::wstring Wide(const std::string& s) { return plat::text::utf8_to_wide(s); }
std::string Narrow(const std::wstring& s) { return plat::text::wide_to_utf8(s); }
int OrvaInstallerLastError() { return static_cast<int>(plat::winsys::last_error()); }

std::string TimeText() {
  const plat::clock::local_time_t t = plat::clock::local_now();
  return std::to_string(t.year) + "/" + std::to_string(t.month) + "/" + std::to_string(t.day) + "-" +
         std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second);
}

// Removes a folder (or a single file) with everything in it; on failure clears it entry by entry.
// An empty text is skipped: clearing "under" it would address the drive's root.
void RemoveWithReports(const std::wstring& folder) {
  if (folder.empty()) return;
  if (COrvaProductPathHelper::RecursiveRemoveDirA(folder.c_str())) {
    INSTALLER_LOG(INFO) << "[CInstallerManager::UninstallProduct] Success to remove dir:" << folder;
    return;
  }
  ErrorOccur(10004, 8, L"[COrvaInstaller::UninstallProduct] Remove Dir failed", OrvaInstallerLastError(), folder);
  if (!RemoveFilesUnderPath(folder + L"\\"))
    ErrorOccur(10004, 8, L"[COrvaInstaller::UninstallProduct] Remove files under path failed", OrvaInstallerLastError(), L"");
}

}  // namespace

std::wstring SiblingFolder(const std::wstring& program, const wchar_t* name) {
  std::wstring t = program;
  while (!t.empty() && t.back() == L'\\') t.pop_back();
  const size_t cut = t.rfind(L'\\');
  if (t.empty() || cut == std::wstring::npos) {
    INSTALLER_LOG(ERROR) << "";
    return L"";
  }
  return t.substr(0, cut) + L"\\" + name;
}

bool COrvaInstaller::PrepareInstallResources(const std::wstring& packagePath, std::wstring* programFolder,
                                             bool allUsers) {
  if (packagePath.empty() || !programFolder) return false;
  const std::vector<std::string>& bins = BinFolderNames();
  std::vector<const char*> bin_names;
  for (const std::string& b : bins) bin_names.push_back(b.c_str());
  const char* work_names[] = {"install_src", "uninstall"};
  char a[kMaxPathChars + 1] = {}, b[kMaxPathChars + 1] = {}, c[kMaxPathChars + 1] = {}, e[kMaxPathChars + 1] = {};
  auto fail = [](const wchar_t* message) {
    ErrorOccur(10088, 2, message, OrvaInstallerLastError(), L"");
    return false;
  };
  if (!m_pathHelper.GetWritablePath(a, sizeof a, work_names, 2))
    return fail(L"[COrvaInstaller::PrepareInstallResources] GetWritablePath return failed");
  if (!m_pathHelper.GetWritablePathOr(b, sizeof b, bin_names.data(), static_cast<int>(bin_names.size())))
    return fail(L"[COrvaInstaller::PrepareInstallResources] GetWritablePathOr return failed");
  if (allUsers &&
      !m_pathHelper.GetWritableProgramFilePathOr(c, sizeof c, bin_names.data(), static_cast<int>(bin_names.size())))
    return fail(L"[COrvaInstaller::PrepareInstallResources] GetWritableProgramFilePathOr return failed");
  const std::wstring A = Wide(a);
  m_strInstallSrc = m_strPrivateFolder.empty() ? A + L"install_src" : m_strPrivateFolder + L"\\install_src";
  m_currentUser.uninstall = A + L"uninstall";
  if (allUsers) {
    if (!m_pathHelper.GetWritableProgramFilePath(e, sizeof e, work_names, 2))
      return fail(L"[COrvaInstaller::PrepareInstallResources] GetWritableProgramFilePath return failed");
    m_allUsers.uninstall = Wide(e) + L"uninstall";
  }
  m_strData = A + L"data";
  INSTALLER_LOG(INFO) << "[CInstallerManager::PrepareInstallResources] Install src dir:" << A;
  m_currentUser.bin = Wide(b);
  *programFolder = m_currentUser.bin + L"\\";
  m_currentUser.shell = SiblingFolder(*programFolder, L"shell");
  if (allUsers) {
    m_currentUser.bin.clear();
    m_allUsers.bin = Wide(c);
    *programFolder = m_allUsers.bin + L"\\";
    m_allUsers.shell = SiblingFolder(*programFolder, L"shell");
  }
  INSTALLER_LOG(INFO) << "[CInstallerManager::PrepareInstallResources] Dest bin dir:" << *programFolder;
  return UnpackIntoInstallSource(packagePath);
}

bool COrvaInstaller::UnpackIntoInstallSource(const std::wstring& packagePath) {
  if (packagePath.empty() || m_strInstallSrc.empty()) return false;
  namespace ws = plat::winsys;
  const uint32_t attributes = ws::get_file_attributes(m_strInstallSrc);
  if (attributes == ws::INVALID_FILE_ATTRIBUTES) {
    if (!ws::create_directory(m_strInstallSrc)) {
      ErrorOccur(10008, 2, L"[PrepareInstallResources] CreateDirectoryA return failed", OrvaInstallerLastError(), m_strInstallSrc);
      return false;
    }
  } else if (attributes == ws::FILE_ATTRIBUTE_DIRECTORY) {
    if (COrvaProductPathHelper::RecursiveRemoveDirA(m_strInstallSrc.c_str())) {
      if (!ws::create_directory(m_strInstallSrc)) {
        ErrorOccur(10008, 2, L"[PrepareInstallResources] CreateDirectoryA- return failed", OrvaInstallerLastError(),
                   m_strInstallSrc);
        return false;
      }
      INSTALLER_LOG(INFO) << "[CInstallerManager::PrepareInstallResources] Till here the source dir should be clean";
    } else {
      ErrorOccur(10004, 2, L"[PrepareInstallResources] RecursiveRemoveDir return failed", OrvaInstallerLastError(),
                 m_strInstallSrc + L"\\");
      if (!RemoveFilesUnderPath(m_strInstallSrc + L"\\"))
        ErrorOccur(10004, 8, L"[COrvaInstaller::PrepareInstallResources] Remove files under path failed", OrvaInstallerLastError(),
                   L"");
      return false;
    }
  }
  // Any other attributes (a file of that name, a read-only folder): unpacked over as it is.

  INSTALLER_LOG(INFO) << "[Installer::PrepareInstallResources] start, current time: [" << TimeText() << "]";
  int r = OrvaInstaller::C7zPackageHepler().Extract7zFile(packagePath, m_strInstallSrc);
  if (r != 0) {
    ErrorOccur(r, 2, L"[PrepareInstallResources] Failed to decompose 7z file", OrvaInstallerLastError(), packagePath);
    if (r == 10016) return false;
    r = COrvaCabPackageHelper().ExtractCabFile(packagePath, m_strInstallSrc);
  }
  INSTALLER_LOG(INFO) << "[Installer::PrepareInstallResources] End, current time: [" << TimeText()
                      << "] caberr:" << r;
  if (r != 0) {
    ErrorOccur(r, 2, L"[PrepareInstallResources] Failed to decompose cab file", OrvaInstallerLastError(), packagePath);
    return false;
  }

  const std::wstring manifest = m_strInstallSrc + L"\\Install.xml";
  if (!m_manifest.ParseFile(Narrow(manifest).c_str())) {
    ErrorOccur(10003, 2, L"[COrvaInstallThread::InitEnv] ParseFile failed", 0, manifest);
    ErrorOccur(10003, 2, L"[PrepareInstallResources] Failed to parse config file", 0, manifest);
    return false;
  }
  return true;
}

bool COrvaInstaller::FindInstalledCopies(InstallationList* list, bool administrator) {
  if (!list) return false;
  char location[1024] = {};
  if (PluginImpHelper().ReadInstallLocation(location, sizeof location, administrator))
    m_pathHelper.CheckInstallFolder(location, "", list);
  // The search keeps its own records apart, so a registered copy it finds again stays twice.
  InstallationList found;
  const bool ok = m_pathHelper.FindInstallFolders(&found);
  list->insert(list->end(), found.begin(), found.end());
  return ok;
}

bool COrvaInstaller::UninstallProducts(const InstallationList& list, int& errorCode) {
  if (list.empty()) {
    errorCode = 10002;
    return true;
  }
  for (const InstallationRecord& record : list) UninstallProduct(record, errorCode);
  if (m_hNotifyWnd) plat::win::post_message(m_hNotifyWnd, kMsgUninstallProgress, 100, 100);
  return true;
}

bool COrvaInstaller::UninstallProduct(const InstallationRecord& record, int& errorCode) {
  if (record.path.empty()) {
    errorCode = 10002;
    ErrorOccur(10002, 8, L"[COrvaInstaller::UninstallProduct] Home is Empty", 0, L"");
    return false;
  }
  const std::wstring home = Wide(record.path);
  RemoveWithReports(home);
  RemoveWithReports(SiblingFolder(home, L"shell"));
  RemoveWithReports(SiblingFolder(home, L"uninstall"));
  if (m_bUninstallCommand && !m_bKeepData) {
    CQRConfigHelper::GetInstance().RestoreSystemConfig();
    std::wstring app_data;
    if (plat::winsys::sh_get_special_folder_path(&app_data, plat::winsys::CSIDL_APPDATA, false) && !app_data.empty())
      RemoveWithReports(app_data + L"\\Larkel");
    RemoveWithReports(GetIniPathText());
  }
  return true;
}

void COrvaInstaller::CleanInstallSource() {
  if (!m_strInstallSrc.empty()) COrvaProductPathHelper::RecursiveRemoveDirA((m_strInstallSrc + L"\\").c_str());
  RemovePrivateFolder();
}

void COrvaInstaller::RemovePrivateFolder() {
  if (m_strPrivateFolder.empty()) return;
  if (!COrvaProductPathHelper::RecursiveRemoveDirA((m_strPrivateFolder + L"\\").c_str()))
    INSTALLER_LOG(WARNING) << "[COrvaInstaller::RemovePrivateFolder] could not remove:" << m_strPrivateFolder;
  m_strPrivateFolder.clear();
}

}  // namespace installer
