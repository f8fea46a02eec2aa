/*
 * Turns a described Windows machine into a folder tree that stands for it: an ini file, a C drive,
 * registry content and optional programs. The setters only record values and return the builder
 * for chaining; nothing reaches the disk until build() runs. It writes the ini file and user homes
 * first, then the shared folders, then the registry through write_registry and write_profiles, and
 * last the optional program files. Both registry writers point process-wide environment variables
 * at the new root and put them back afterwards, so no other thread should use the environment
 * meanwhile. The first failed step that is checked ends build() with false, and what was already
 * written stays.
 */
#include "tools/sandbox/machine.h"

#include <fstream>

#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include <sys/stat.h>
#include <cstdlib>

namespace tqn::sandbox {
namespace {

// Creates each missing folder along the path, parents first: "/a/b" tries "/a", then "/a/b".
// Starting at 1 skips the leading slash, which would otherwise give an empty prefix. Folders that
// exist are accepted, so repeated calls are harmless, and an empty path succeeds without doing
// anything.
bool make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      struct stat st;
      // stat follows links, so a link to a folder counts as a folder; a plain file in the way
      // fails the call.
      if (::stat(part.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return false;
      } else if (::mkdir(part.c_str(), 0755) != 0) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Two accounts exist from the start, added through user(), so a test can replace either one by
// passing an entry with the same key.
machine_builder::machine_builder() {
  user_entry alice;
  alice.key = "alice";
  alice.sid = kAliceSid;
  alice.logged_on = true;
  alice.session = 1;
  user(alice);
  user_entry admin;
  admin.key = "admin";
  admin.sid = kAdminSid;
  admin.administrator = true;
  user(admin);
}

machine_builder& machine_builder::computer_name(std::string v) { computer_name_ = std::move(v); return *this; }
machine_builder& machine_builder::console_session(uint32_t v) { console_session_ = v; return *this; }
machine_builder& machine_builder::remote_session(bool v) { remote_session_ = v; return *this; }
machine_builder& machine_builder::uac_accept(bool v) { uac_accept_ = v; return *this; }
machine_builder& machine_builder::admin_account(std::string key) { admin_account_ = std::move(key); return *this; }
machine_builder& machine_builder::installer_image(std::string p) { installer_image_ = std::move(p); return *this; }
machine_builder& machine_builder::installer_program(std::string n) { installer_program_ = std::move(n); return *this; }
// Takes a signed value because negatives carry meaning; write_registry resolves them.
machine_builder& machine_builder::glass_session(int64_t v) { glass_session_ = v; return *this; }
machine_builder& machine_builder::last_logged_on(bool v) { last_logged_on_ = v; return *this; }
// A path on the host, read only when build() copies the file into the machine's system32.
machine_builder& machine_builder::powercfg(std::string p) { powercfg_ = std::move(p); return *this; }
// Drops the two default accounts as well, so it belongs before the user() calls whose entries
// should stay.
machine_builder& machine_builder::no_users() { users_.clear(); return *this; }
machine_builder& machine_builder::msi_product(std::string code, std::string upgrade, std::string sid) {
  products_.push_back({std::move(code), std::move(upgrade), std::move(sid)});
  return *this;
}

// Writes the per-user registry part, then the product list. It sets the machine root as well as
// the registry root, because the hives are loaded by their Windows path under C:\Users.
bool machine_builder::write_profiles(const std::string& root) const {
  namespace reg = plat::registry;
  namespace ws = plat::winsys;
  const char* old_root = std::getenv(ws::kRootEnv);
  // Copied now, since setenv may invalidate the pointer getenv returned; later the pointer is only
  // tested for null, to tell an unset variable from an empty one.
  const std::string saved_root = old_root ? old_root : "";
  const char* old_reg = std::getenv(ws::kRegistryRootEnv);
  const std::string saved_reg = old_reg ? old_reg : "";
  ::setenv(ws::kRootEnv, root.c_str(), 1);
  ::setenv(ws::kRegistryRootEnv, (root + "/registry").c_str(), 1);
  bool ok = true;
  // Gives the registry's string bytes: UTF-16 little-endian with a two-byte terminator, so "A"
  // becomes 41 00 00 00. Each input byte becomes one unit without UTF-8 decoding, so the text has
  // to be ASCII.
  auto utf16 = [](const std::string& v) {
    std::string bytes;
    for (char16_t c : std::u16string(v.begin(), v.end())) bytes += {char(c & 0xFF), char(c >> 8)};
    return bytes + std::string(2, '\0');
  };
  {
    reg::system_scope system;
    for (const user_entry& u : users_) {
      const std::string name = u.name.empty() ? u.key : u.name;
      const std::string profile = "C:\\Users\\" + name;
      if (u.profile_list) {
        reg::key_t k;
        const std::string path = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + u.sid;
        const std::string v = utf16(profile);
        // "ok" comes last so that the calls run even after an earlier failure, while that failure
        // still decides the result.
        ok = reg::create_key(reg::hive::local_machine, path, reg::key_all_access | reg::key_wow64_64, &k, nullptr) == 0 &&
             reg::set_value(k, "ProfileImagePath", reg::reg_expand_sz, v.data(), v.size()) == 0 && ok;
      }
      // Without a SID there is no key under the users hive to write to.
      if (u.sid.empty()) continue;
      // A logged-off user's hive is written through a load, as the system would.
      const long loaded = reg::load_key(reg::hive::users, u.sid, plat::text::utf8_to_wide(profile + "\\NTUSER.DAT"));
      reg::key_t k;
      const std::string folders = u.sid + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
      if (reg::create_key(reg::hive::users, folders, reg::key_all_access, &k, nullptr) == 0) {
        const std::pair<const char*, std::string> values[] = {
            {"AppData", u.app_data},
            {"Desktop", "%USERPROFILE%\\Desktop"},
            {"Start Menu", "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"}};
        for (const auto& [value, data] : values) {
          const std::string b = utf16(data);
          ok = reg::set_value(k, value, reg::reg_expand_sz, b.data(), b.size()) == 0 && ok;
        }
      } else {
        ok = false;
      }
      // Unloads only a hive that this pass loaded itself; any other is left in place.
      if (loaded == 0) ok = reg::unload_key(reg::hive::users, u.sid) == 0 && ok;
    }
  }
  if (old_root) ::setenv(ws::kRootEnv, saved_root.c_str(), 1); else ::unsetenv(ws::kRootEnv);
  if (old_reg) ::setenv(ws::kRegistryRootEnv, saved_reg.c_str(), 1); else ::unsetenv(ws::kRegistryRootEnv);
  // Tested only after both variables are restored, so a failure doesn't leave the process pointing
  // at this root.
  if (!ok) return false;
  if (!products_.empty()) {
    std::ofstream f(root + "/msi-products", std::ios::trunc);
    for (const product& p : products_) f << p.code << "\t" << p.upgrade << "\t5\t" << p.sid << "\n";
    // Closing first flushes the buffer, so a late write error shows in the stream state tested
    // next.
    f.close();
    if (!f) return false;
  }
  return true;
}

// Adds a user, or replaces the one with the same key as a whole: fields the new entry leaves unset
// are not taken from the old one. A replaced user keeps its place in the list, which matters where
// the first match wins.
machine_builder& machine_builder::user(user_entry u) {
  for (user_entry& have : users_) {
    if (have.key == u.key) {
      have = std::move(u);
      return *this;
    }
  }
  users_.push_back(std::move(u));
  return *this;
}

// The pointer goes into the user list, so a later user() or no_users() call can invalidate it;
// null when the key is unknown.
const user_entry* machine_builder::find(const std::string& key) const {
  for (const user_entry& u : users_) {
    if (u.key == key) return &u;
  }
  return nullptr;
}

bool machine_builder::write_registry(const std::string& root) const {
  namespace reg = plat::registry;
  // The machine's own values, written into its registry root before any process runs on it.
  const char* old = std::getenv("PLAT_REGISTRY_ROOT");
  const std::string saved = old ? old : "";
  ::setenv("PLAT_REGISTRY_ROOT", (root + "/registry").c_str(), 1);
  bool ok = true;
  {
    reg::system_scope system;
    // A failed write clears "ok" but doesn't stop the rest. The bytes are laid out little-endian,
    // so 1 is stored as 01 00 00 00.
    auto dword = [&](const char* path, const char* name, uint32_t v) {
      reg::key_t k;
      if (reg::create_key(reg::hive::local_machine, path, reg::key_all_access | reg::key_wow64_64, &k, nullptr) != 0) {
        ok = false;
        return;
      }
      const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
      ok = reg::set_value(k, name, reg::reg_dword, b, 4) == 0 && ok;
    };
    auto sz = [&](const char* path, const char* name, const std::string& v) {
      reg::key_t k;
      if (reg::create_key(reg::hive::local_machine, path, reg::key_all_access | reg::key_wow64_64, &k, nullptr) != 0) {
        ok = false;
        return;
      }
      std::string bytes;
      for (char16_t c : std::u16string(v.begin(), v.end())) bytes += {char(c & 0xFF), char(c >> 8)};
      bytes += std::string(2, '\0');
      ok = reg::set_value(k, name, reg::reg_sz, bytes.data(), bytes.size()) == 0 && ok;
    };
    dword("SYSTEM\\CurrentControlSet\\Control\\Lsa", "LimitBlankPasswordUse", 1);
    // Keys every Windows machine has.
    for (const char* path : {"SOFTWARE\\Classes", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                             "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                             "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                             "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
                             "SYSTEM\\CurrentControlSet\\Control\\Power"}) {
      reg::key_t k;
      ok = reg::create_key(reg::hive::local_machine, path, reg::key_all_access | reg::key_wow64_64, &k, nullptr) == 0 && ok;
    }
    // -2 means "same as the console session", so with console session 1 the value written is 1.
    // Other negatives leave the value out, and zero or more is written as given. The 64-bit type
    // keeps a large unsigned session number from turning negative.
    const int64_t glass = glass_session_ == -2 ? int64_t(console_session_) : glass_session_;
    if (glass >= 0) {
      dword("SYSTEM\\CurrentControlSet\\Control\\Terminal Server", "GlassSessionId", uint32_t(glass));
    }
    // The first logged-on user in the console session, in list order; stays null when nobody is
    // there.
    const user_entry* console = nullptr;
    for (const user_entry& u : users_) {
      if (u.logged_on && u.session == console_session_) {
        console = &u;
        break;
      }
    }
    const char* logon_ui = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI";
    if (console && last_logged_on_) {
      sz(logon_ui, "LastLoggedOnUser", computer_name_ + "\\" + (console->name.empty() ? console->key : console->name));
      sz(logon_ui, "LastLoggedOnUserSID", console->sid);
    } else {
      // With no console user, or with last_logged_on(false), the key is still created but gets
      // neither value.
      reg::key_t k;
      ok = reg::create_key(reg::hive::local_machine, logon_ui, reg::key_all_access | reg::key_wow64_64, &k, nullptr) == 0 && ok;
    }
  }
  if (old) ::setenv("PLAT_REGISTRY_ROOT", saved.c_str(), 1); else ::unsetenv("PLAT_REGISTRY_ROOT");
  return ok;
}

// Each user's home is made before write_profiles runs, because that loads NTUSER.DAT from inside
// it.
bool machine_builder::build(const std::string& root) const {
  if (!make_dirs(root)) return false;
  std::ofstream f(root + "/machine.ini", std::ios::trunc);
  f << "[machine]\n"
    << "computer_name=" << computer_name_ << "\n"
    << "console_session=" << console_session_ << "\n"
    << "remote_session=" << (remote_session_ ? 1 : 0) << "\n"
    << "uac=" << (uac_accept_ ? "accept" : "refuse") << "\n"
    << "admin_account=" << admin_account_ << "\n";
  if (!installer_image_.empty()) f << "installer_image=" << installer_image_ << "\n";
  for (const user_entry& u : users_) {
    std::string name = u.name.empty() ? u.key : u.name;
    f << "\n[user." << u.key << "]\n"
      << "name=" << name << "\n"
      << "domain=" << computer_name_ << "\n"
      << "sid=" << u.sid << "\n"
      << "profile=C:\\Users\\" << name << "\n"
      << "administrator=" << (u.administrator ? 1 : 0) << "\n"
      << "logged_on=" << (u.logged_on ? 1 : 0) << "\n"
      << "session=" << u.session << "\n"
      << "ui_language=" << u.ui_language << "\n";
    if (!u.password_hash.empty()) f << "password_hash=" << u.password_hash << "\n";
    if (!u.pam_account.empty()) f << "pam_account=" << u.pam_account << "\n";
    // These lines appear only when they differ from the usual case: account and wmi_profile when
    // false, special when true.
    if (!u.account) f << "account=0\n";
    if (!u.wmi_profile) f << "wmi_profile=0\n";
    if (u.special) f << "special=1\n";
    std::string home = root + "/C/Users/" + name;
    for (const char* sub : {"/AppData/Roaming/Microsoft/Windows/Start Menu/Programs", "/AppData/Local/Temp",
                            "/AppData/Local/Microsoft/Windows", "/Desktop", "/Local Settings"}) {
      if (!make_dirs(home + sub)) return false;
    }
    // As Windows links it, so the classes hive's old path names the file in AppData\Local.
    const std::string link = home + "/Local Settings/Application Data";
    struct stat st;
    // lstat looks at the link itself, so building again over the same root keeps it. The target is
    // relative to "Local Settings", so "../AppData/Local" stays inside this home wherever the root
    // lies.
    if (::lstat(link.c_str(), &st) != 0 && ::symlink("../AppData/Local", link.c_str()) != 0) return false;
  }
  f.close();
  if (!f) return false;
  for (const char* dir : {"/C/Windows/system32", "/C/Windows/Temp", "/C/ProgramData", "/C/Program Files (x86)",
                          "/C/Users/Public/Desktop", "/C/Users/Public/Downloads"}) {
    if (!make_dirs(root + dir)) return false;
  }
  if (!write_registry(root)) return false;
  if (!write_profiles(root)) return false;
  if (!powercfg_.empty()) {
    const std::string to = root + "/C/Windows/system32/powercfg.exe";
    tqn::test::write_file(to, tqn::test::read_file(powercfg_));
    if (::chmod(to.c_str(), 0755) != 0) return false;
  }
  // An image path alone only adds its line to the ini file; the file itself is made only when a
  // program is named, at a default path if no image was given.
  if (!installer_program_.empty()) {
    // "X:\a\b" is <root>/X/a/b; the builder writes before any root is set, so it maps the
    // image's path itself (the image's folders are the builder's own spelling).
    std::string image = installer_image_.empty() ? std::string("C:\\Users\\Public\\Downloads\\Installer.exe")
                                                 : installer_image_;
    if (image.size() < 3 || image[1] != ':') return false;
    // The drive letter becomes the first folder and copying resumes at index 2, past the colon:
    // "C:\Users\a.exe" gives <root>/C/Users/a.exe.
    std::string mapped = root + "/" + image.substr(0, 1);
    for (size_t i = 2; i < image.size(); ++i) mapped += image[i] == '\\' ? '/' : image[i];
    if (!make_dirs(mapped.substr(0, mapped.rfind('/')))) return false;
    if (tqn::test::run_program({TQN_SANDBOX_PYTHON, TQN_SANDBOX_MAKE_MIN_PE, mapped, "--payload",
                                "sandbox-program:" + installer_program_}) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace tqn::sandbox
