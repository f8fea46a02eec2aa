// User profiles: the registry routines the profile list reads with (64-bit view).
#pragma once

#include <string>

#include "platform/registry/registry.h"
#include "platform/winsys/winsys.h"

namespace installer {

// Whether the key opens for querying values (it is closed again).
bool RegistryKeyExists(plat::registry::hive root, const std::wstring& path);
// Reads a REG_SZ or REG_EXPAND_SZ value into buffer (capacity characters, terminator
// included): the length without the terminator, or -1 when the key or value cannot be read,
// its byte count is odd, its type is another, or it fills the buffer without a terminator.
int ReadRegistryString(plat::registry::hive root, const std::wstring& path, const std::wstring& value,
                       wchar_t* buffer, size_t capacity);

}  // namespace installer

namespace installer {

// The profile folder ProfileList records for the SID, unquoted and expanded.
bool GetUserProfilePathBySid(const std::wstring& sid, std::wstring* folder);

}  // namespace installer

#include <vector>

namespace orva_cleaner {
class CPerUserCleaner;
}

namespace installer {

// One user profile of the machine: its folders as the user's own registry names them (the hive
// loaded for a logged-off user while this object lives) and whether it holds the product folder.
class CUserProfile {
 public:
  enum RegistryState { kUnknown, kYes, kNo };

  CUserProfile(const std::wstring& sid, const std::wstring& user_data, const std::wstring& user_name);
  ~CUserProfile();
  CUserProfile(const CUserProfile&) = delete;
  CUserProfile& operator=(const CUserProfile&) = delete;

  // Makes HKEY_USERS\<SID> available, loading the user's hives when he is logged off.
  bool IsUserRegistryReady();
  bool QueryUserPathesFromRegistry();
  bool HasOrvaFolder();
  bool __HasOrvaUnder(const std::wstring& folder);
  void DumpMe();

  const std::wstring& sid() const { return sid_; }
  const std::wstring& user_data() const { return user_data_; }
  const std::wstring& user_name() const { return user_name_; }
  const std::wstring& app_data_path() const { return app_data_path_; }
  const std::wstring& desktop_path() const { return desktop_path_; }
  const std::wstring& start_menu_path() const { return start_menu_path_; }
  bool registry_loaded() const { return registry_loaded_; }
  bool has_orva() const { return has_orva_; }

 private:
  friend int EnumUsersSIDByWMI(orva_cleaner::CPerUserCleaner* cleaner);

  std::wstring sid_;
  std::wstring user_data_;
  std::wstring user_name_;
  std::wstring app_data_path_;
  std::wstring desktop_path_;
  std::wstring start_menu_path_;
  bool registry_loaded_ = false;
  std::wstring user_hive_path_;
  std::wstring user_classes_hive_path_;
  RegistryState is_registry_ready_ = kUnknown;
  bool has_orva_ = false;
};

// Appends a profile for every local normal account that has a SID and a profile folder; 0.
int EnumUsersSID(orva_cleaner::CPerUserCleaner* cleaner);
bool GetUserSIDAndProfilePath(const std::wstring& user_name, std::wstring* sid, std::wstring* folder);
// Adds the profiles only WMI knows (system services' excepted); how many were added.
int EnumUsersSIDByWMI(orva_cleaner::CPerUserCleaner* cleaner);

using WMIQueryCallback = bool (*)(plat::winsys::wbem_class_object* object, void* context);
bool RunWMIQuery(const wchar_t* query, WMIQueryCallback callback, void* context);
// Collects (profile folder, SID) pairs into a std::vector<std::pair<std::wstring, std::wstring>>.
bool EnumAccountCB(plat::winsys::wbem_class_object* object, void* context);
// A "User Shell Folders" value below HKEY_USERS, "%USERPROFILE%" replaced by the profile folder.
bool QueryRegKeyToString(const std::wstring& reg_path, const wchar_t* value_name, const std::wstring& profile_folder,
                         std::wstring* out);

}  // namespace installer

namespace orva_cleaner {

// Removes older copies of the product from every user profile of the machine.
class CPerUserCleaner {
 public:
  CPerUserCleaner() = default;
  ~CPerUserCleaner();
  CPerUserCleaner(const CPerUserCleaner&) = delete;
  CPerUserCleaner& operator=(const CPerUserCleaner&) = delete;

  bool RefreshProfiles();
  void ClearProfiles();

  bool DoClean(bool keep_data);
  bool TryToCleanOneProfile(installer::CUserProfile* profile, bool keep_data);
  bool CleanOneProfile(installer::CUserProfile* profile, bool keep_data);
  bool CleanOrvaFolderForUser(installer::CUserProfile* profile, bool keep_data);
  void DumpProcessPrivilege();
  bool RegisterOnce(const std::wstring& command);
  void UnregisterRunOnce();
  bool TryToRegisterOneProfile(installer::CUserProfile* profile, const std::wstring& command);
  void TryToUnregisterOneProfile(installer::CUserProfile* profile);

  // The profile list; the cleaner owns the profiles.
  std::vector<installer::CUserProfile*>& profiles() { return profiles_; }

 private:
  std::vector<installer::CUserProfile*> profiles_;
};

}  // namespace orva_cleaner
