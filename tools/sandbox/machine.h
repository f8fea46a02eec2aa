// The sandbox machine builder: writes a simulated Windows machine (plat::winsys) under a root
// folder - its machine file, its users and their profile folders, the common folders - for
// tests and for the sandbox program. Shared by every installer suite.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tqn::sandbox {

struct user_entry {
  std::string key;   // section key, also the default account name
  std::string name;  // account name; the key when empty
  std::string sid;
  bool administrator = false;
  bool logged_on = false;
  uint32_t session = 0;
  uint16_t ui_language = 1033;
  std::string password_hash;  // salted SHA-512 crypt hash, never a clear password
  std::string pam_account;
  bool account = true;       // a normal local account (NetUserEnum lists it)
  bool wmi_profile = true;   // Win32_UserProfile lists the profile
  bool special = false;      // a system service's profile
  bool profile_list = true;  // HKLM's ProfileList names the profile folder
  // The hive's "User Shell Folders" AppData value (REG_EXPAND_SZ); Windows' own by default.
  std::string app_data = "%USERPROFILE%\\AppData\\Roaming";
};

class machine_builder {
 public:
  // The standard machine: console session 1, UAC accepting; "alice" a standard user logged on
  // at the console, "admin" the administrator account a standard user's elevation runs as.
  machine_builder();

  machine_builder& computer_name(std::string v);
  machine_builder& console_session(uint32_t v);
  machine_builder& remote_session(bool v);
  machine_builder& uac_accept(bool v);
  machine_builder& admin_account(std::string key);
  machine_builder& installer_image(std::string windows_path);
  // The program the installer image stands in for: build() writes the image as a PE stand-in
  // ("sandbox-program:<name>", made by tools/pe/make_min_pe.py) at the installer image's path,
  // so launching the image runs that program. "installer" by default; "" writes no image.
  machine_builder& installer_program(std::string name);
  // The session id the registry's Terminal Server key names as the console's
  // ("GlassSessionId"); the console session by default, -1 writes none.
  machine_builder& glass_session(int64_t v);
  // Whether LogonUI's LastLoggedOnUser and LastLoggedOnUserSID name the console user (default).
  machine_builder& last_logged_on(bool v);
  // The powercfg stand-in: an executable (the sandbox program) copied to
  // "C:\Windows\System32\powercfg.exe"; none by default.
  machine_builder& powercfg(std::string program);
  // Adds a user, or replaces the one with the same key.
  machine_builder& user(user_entry u);
  machine_builder& no_users();
  // A Windows Installer product of the machine (plat::winsys's product table).
  machine_builder& msi_product(std::string product_code, std::string upgrade_code, std::string user_sid = "");

  const std::vector<user_entry>& users() const { return users_; }
  const user_entry* find(const std::string& key) const;

  // Writes <root>/machine.ini, for each user his ProfileList entry (HKLM, 64-bit view), the
  // "User Shell Folders" values of his hive (AppData, Desktop, Start Menu with "%USERPROFILE%",
  // as Windows writes them) and his profile's "Local Settings\Application Data" link to
  // "AppData\Local"; the product table; the machine's registry values (HKLM, 64-bit view: Lsa's
  // LimitBlankPasswordUse 1, the Terminal Server's GlassSessionId, LogonUI's last user) and makes the folders (profiles with AppData\Roaming,
  // AppData\Local\Temp and Desktop, C:\Windows\system32, C:\Windows\Temp, C:\ProgramData, C:\Program Files (x86),
  // C:\Users\Public) and the installer image. False when something cannot be written.
  bool build(const std::string& root) const;

 private:
  bool write_registry(const std::string& root) const;
  bool write_profiles(const std::string& root) const;
  struct product {
    std::string code, upgrade, sid;
  };
  std::vector<product> products_;
  std::string computer_name_ = "ROOM-PC";
  uint32_t console_session_ = 1;
  bool remote_session_ = false;
  bool uac_accept_ = true;
  std::string admin_account_ = "admin";
  std::string installer_image_;
  std::string installer_program_ = "installer";
  std::vector<user_entry> users_;
  int64_t glass_session_ = -2;  // -2: the console session
  bool last_logged_on_ = true;
  std::string powercfg_;
};

// The SIDs of the standard machine's users.
inline constexpr const char* kAliceSid = "S-1-5-21-1004336348-1177238915-682003330-1001";
inline constexpr const char* kAdminSid = "S-1-5-21-1004336348-1177238915-682003330-500";

}  // namespace tqn::sandbox
