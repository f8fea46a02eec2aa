// The package's install manifest "Install.xml": its file, registry, shortcut and process jobs
// for the install and the uninstall, with every format error reported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace installer {

struct FileJob {
  std::wstring name;
  std::wstring src;
  std::wstring dest;
  std::wstring destname;
  int op = 0;  // 1 add, 2 remove, 3 move, 4 addDir, 5 removeDir
  int optional = 0;
};

struct RegJob {
  int op = 0;    // 1 adddir, 2 addkey, 3 removedir, 4 removekey
  int root = 0;  // 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE
  std::wstring path;
  std::wstring orvaDir;
  std::wstring key;
  std::wstring value;
  int type = 0;  // 1 string, 2 string list, 3 DWORD
};

struct ShortCutJob {
  int op = 0;  // 1 add, 2 remove, 3 addDir, 4 removeDir
  std::wstring target;
  std::wstring args;
  std::wstring linkFile;
  std::wstring description;
  int showMode = 1;
  std::wstring currDir;
  std::wstring iconFile;
  int iconIdx = 0;
  int needAppID = 0;
};

struct InstallJobSet {
  std::vector<FileJob> fileJobs;
  std::vector<RegJob> regJobs;
  std::vector<ShortCutJob> shortCutJobs;
  std::vector<std::wstring> processJobs;  // the uninstall set only

  void Clear();
};

class CInstallManifest {
 public:
  // Reads the manifest at a Windows path (ANSI text). Both sets are cleared first; false when
  // the file could not be read or a present section was invalid (valid jobs read before the
  // failure stay).
  bool ParseFile(const char* path);
  // The same over a document in memory.
  bool ParseMemory(std::string_view text);

  std::vector<FileJob> GetFileJobs() const { return m_install.fileJobs; }
  std::vector<RegJob> GetRegJobs() const { return m_install.regJobs; }
  std::vector<ShortCutJob> GetShortCutJobs() const { return m_install.shortCutJobs; }
  const InstallJobSet& InstallSet() const { return m_install; }
  const InstallJobSet& UninstallSet() const { return m_uninstall; }

 private:
  bool ParseDocument(tinyxml2::XMLDocument& doc);
  static bool ParseJobSet(const tinyxml2::XMLElement* element, bool uninstall, InstallJobSet* set);
  static bool ParseFileJobs(const tinyxml2::XMLElement* section, std::vector<FileJob>* jobs);
  static bool ParseRegJobs(const tinyxml2::XMLElement* section, std::vector<RegJob>* jobs);
  static bool ParseShortCutJobs(const tinyxml2::XMLElement* section, std::vector<ShortCutJob>* jobs);
  static bool ParseProcessJobs(const tinyxml2::XMLElement* section, std::vector<std::wstring>* jobs);
  static bool ParseFileJob(const tinyxml2::XMLElement* element, FileJob* job);
  static bool ParseRegJob(const tinyxml2::XMLElement* element, RegJob* job);
  static bool ParseShortCutJob(const tinyxml2::XMLElement* element, ShortCutJob* job);
  static bool ParseProcessJob(const tinyxml2::XMLElement* element, std::wstring* name);

  InstallJobSet m_install;
  InstallJobSet m_uninstall;
};

}  // namespace installer
