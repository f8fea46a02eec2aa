// The product's folders in the well-known Windows locations: working folders the installer can
// write to, the search for installed copies, and the removal of folder trees and of files that
// are in use.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace installer {

enum ProductKind { kProductRoom = 0, kProductConnector = 1 };

// Results of GetProductSpecialFolder.
enum {
  kFolderOk = 0,
  kFolderBadSlot = 1,
  kFolderNoMemory = 2,
  kFolderNotFound = 3,
};

inline constexpr int kProductSlotCount = 7;
inline constexpr size_t kMaxPathChars = 260;

// One found copy of the product: its folder (at most 259 characters).
struct InstallationRecord {
  std::string path;
};
using InstallationList = std::vector<InstallationRecord>;

// The sub-folders in which copies live: "bin", "bin_00" ... "bin_05".
const std::vector<std::string>& BinFolderNames();

class ProductPathHelper {
 public:
  explicit ProductPathHelper(int kind);
  ~ProductPathHelper();
  ProductPathHelper(const ProductPathHelper&) = delete;
  ProductPathHelper& operator=(const ProductPathHelper&) = delete;

  int Kind() const { return m_nKind; }
  // The product folder of a slot (0 roaming app data, 1 local app data, 2 program folder, 3 temp,
  // 4 Internet cache, 5 the running installer's folder, 6 the 32-bit program folder), ending
  // with a backslash; filled on first use and kept. Returns kFolder*; *path only on kFolderOk.
  int GetProductSpecialFolder(int slot, bool create, std::string* path);

  // Whether base + name (base ends with a backslash) can be made and removed again.
  static bool ProbeSubFolder(const std::string& base, const std::string& name);

  // The working-folder choices; out (size characters, at least 260) is filled only on success.
  bool GetWritablePathOr(char* out, size_t size, const char* const* names, int count);
  bool GetWritablePath(char* out, size_t size, const char* const* names, int count);
  bool GetWritableProgramFilePath(char* out, size_t size, const char* const* names, int count);
  bool GetWritableProgramFilePathOr(char* out, size_t size, const char* const* names, int count);

  // The installed-copy search.
  bool CheckInstallFolder(const std::string& base, const std::string& name, InstallationList* list);
  bool CheckBinFolders(const std::string& base, InstallationList* list);
  bool FindInstallFolders(InstallationList* list);
  bool FindInstallFoldersInOrder(InstallationList* list);

  static bool FileExistsInFolder(const std::string& folder, const std::string& name);
  static bool IsUnderProgramFilesX86(const std::string& path);

  // Removes a folder with everything in it through the shell (narrow path).
  static bool RecursiveRemoveDirA(const char* path);

 private:
  bool WalkSlots(const int* slots, int slot_count, bool all_names, char* out, size_t size, const char* const* names,
                 int count);
  // Appends a record unless the list already holds the same folder.
  static void AddRecord(InstallationList* list, const std::string& path);

  int m_nKind;
  std::string* m_pSlots[kProductSlotCount] = {};
};

class COrvaProductPathHelper {
 public:
  // Removes a folder with everything in it through the shell (wide path).
  static bool RecursiveRemoveDirA(const wchar_t* path);
};

// Clears a folder (ending with a backslash) entry by entry, then removes it when it is empty.
bool RemoveFilesUnderPath(const std::wstring& folder);
// Deletes a file even when it is in use: through a move to the temporary folder, else marked for
// deletion at the next restart.
bool ForceDeleteFile(const std::wstring& path);

}  // namespace installer
