#include "nomsiinstaller/orva_installer.h"

#include <new>

#include "nomsiinstaller/Configuration/install_option.h"
#include "nomsiinstaller/error_record.h"
#include "nomsiinstaller/product_util.h"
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
