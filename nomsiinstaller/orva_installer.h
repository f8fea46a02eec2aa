// The product installer: the folders a package is unpacked and installed into, the composition
// of the manifest's install set into an operation tree run by the install thread, and the
// product's shortcuts and unpacked package.
#pragma once

#include <memory>
#include <string>

#include "nomsiinstaller/install_thread.h"
#include "nomsiinstaller/manifest.h"
#include "nomsiinstaller/product_path.h"
#include "platform/win/win.h"

namespace installer {

// One set of the folders the manifest's path macros name.
struct PackageFolders {
  std::wstring bin;        // $bin$
  std::wstring uninstall;  // $uninstall$
  std::wstring shell;      // $shell$
  std::wstring desktop;    // $desktop$
  std::wstring startMenu;  // $startMenu$
};

// The "shell" or "uninstall" folder beside a program folder: trailing backslashes dropped, the
// text cut at its last backslash, then "\\" and the name. Empty for a text without a backslash.
std::wstring SiblingFolder(const std::wstring& program, const wchar_t* name);

// Message to the notify window when installed copies were removed (wParam 100, lParam 100).
inline constexpr uint32_t kMsgUninstallProgress = 2131;

// Replaces every occurrence of macro in text, left to right; the search goes on after each
// inserted value, so a value is never searched again.
void ReplaceMacro(std::wstring* text, const std::wstring& macro, const std::wstring& value);

class COrvaInstaller {
 public:
  COrvaInstaller();
  ~COrvaInstaller();
  COrvaInstaller(const COrvaInstaller&) = delete;
  COrvaInstaller& operator=(const COrvaInstaller&) = delete;

  void SetNotifyWindow(plat::win::hwnd window) { m_hNotifyWnd = window; }
  // The folders of the chosen set (all users when allUsers).
  std::wstring GetBinPath(bool allUsers) const { return Set(allUsers).bin; }
  std::wstring GetUninstallPath(bool allUsers) const { return Set(allUsers).uninstall; }
  std::wstring GetShellPath(bool allUsers) const { return Set(allUsers).shell; }

  // Composes the install set into a tree and starts the install thread; false with the code of
  // the failure (the caller then posts 2125 itself).
  bool StartInstall(int& errorCode);
  // The operation tree of the install set, with the macros expanded; count grows by one per
  // operation. Null when there are no jobs or an object could not be made.
  IOrvaEventItem* ComposeInstallJob(int& count);
  // Stops the install thread and waits for its run to end.
  void StopAndWaitInstall();

  // Chooses the folders, unpacks the package into the install source folder and parses its
  // "Install.xml"; programFolder receives the chosen program folder and a backslash.
  bool PrepareInstallResources(const std::wstring& packagePath, std::wstring* programFolder, bool allUsers);
  // The second half of the preparation, on the install source folder already chosen (by the
  // preparation, or by SetSourceAndData in tests): the folder made or emptied (one with more
  // attributes than "directory" is kept as it is), the package unpacked, the manifest parsed.
  // The folder probe of the first half removes an existing install source, so only a folder
  // that appears after it reaches the kept-as-it-is branch: tests call this half directly.
  bool UnpackIntoInstallSource(const std::wstring& packagePath);
  // The installed copies: the registered install location first, then the folder search.
  bool FindInstalledCopies(InstallationList* list, bool administrator);
  bool UninstallProducts(const InstallationList& list, int& errorCode);
  bool UninstallProduct(const InstallationRecord& record, int& errorCode);
  // Removes the install source folder, and the private folder when one was given.
  void CleanInstallSource();
  // The private folder of an elevated run (only Administrators and SYSTEM may write in it): the
  // package's copy lies there and the preparation unpacks into its "install_src", so nothing
  // between the digest check and the install can be changed by a user's process.
  void SetPrivateFolder(const std::wstring& folder) { m_strPrivateFolder = folder; }
  const std::wstring& PrivateFolder() const { return m_strPrivateFolder; }
  // Removes the private folder with everything in it and forgets it (every way out of a run).
  void RemovePrivateFolder();
  // Flags of the command being run (the uninstall command; "/keep_data").
  void SetUninstallFlags(bool uninstallCommand, bool keepData) {
    m_bUninstallCommand = uninstallCommand;
    m_bKeepData = keepData;
  }

  // Removes the product's desktop shortcut and Start-menu folder of the chosen set.
  bool RemoveShortcuts(bool allUsers);
  // The install-option file's path ("" when it cannot be made).
  std::wstring GetIniPathText() const;

  // The parsed manifest and the folders; set by the preparation of a package (and by tests).
  CInstallManifest& Manifest() { return m_manifest; }
  PackageFolders& Folders(bool allUsers) { return allUsers ? m_allUsers : m_currentUser; }
  const std::wstring& SourcePath() const { return m_strInstallSrc; }
  const std::wstring& DataPath() const { return m_strData; }
  void SetSourceAndData(const std::wstring& source, const std::wstring& data) {
    m_strInstallSrc = source;
    m_strData = data;
  }

 private:
  const PackageFolders& Set(bool allUsers) const { return allUsers ? m_allUsers : m_currentUser; }

  std::unique_ptr<COrvaInstallThread> m_pInstallThread;
  PackageFolders m_currentUser;
  PackageFolders m_allUsers;
  std::wstring m_strInstallSrc;  // $src$
  std::wstring m_strData;        // $data$
  std::wstring m_strPrivateFolder;
  plat::win::hwnd m_hNotifyWnd = 0;
  ProductPathHelper m_pathHelper{kProductRoom};
  CInstallManifest m_manifest;
  bool m_bUninstallCommand = false;
  bool m_bKeepData = false;
};

}  // namespace installer
