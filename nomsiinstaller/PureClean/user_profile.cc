#include "nomsiinstaller/PureClean/user_profile.h"

#include <algorithm>
#include <cwchar>
#include <utility>
#include <vector>

#include "nomsiinstaller/installer_log.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace installer {

namespace reg = plat::registry;

namespace {
constexpr uint32_t kKeyQueryValue = 0x0001;
}

bool RegistryKeyExists(reg::hive root, const std::wstring& path) {
  reg::key_t k;
  if (reg::open_key(root, plat::text::wide_to_utf8(path), kKeyQueryValue | reg::key_wow64_64, &k) != reg::ok) {
    return false;
  }
  reg::close_key(&k);
  return true;
}

int ReadRegistryString(reg::hive root, const std::wstring& path, const std::wstring& value, wchar_t* buffer,
                       size_t capacity) {
  if (buffer == nullptr || capacity == 0) return -1;
  reg::key_t k;
  if (reg::open_key(root, plat::text::wide_to_utf8(path), kKeyQueryValue | reg::key_wow64_64, &k) != reg::ok) {
    return -1;
  }
  uint32_t type = 0;
  std::vector<uint8_t> data;
  long rc = reg::query_value(k, plat::text::wide_to_utf8(value), &type, &data);
  reg::close_key(&k);
  // A value larger than the buffer fails as the sized read would (more data).
  if (rc != reg::ok || data.size() > capacity * 2) return -1;
  if (data.size() % 2 != 0) return -1;
  if (type != reg::reg_sz && type != reg::reg_expand_sz) return -1;
  size_t units = data.size() / 2;
  if (units == 0) {
    buffer[0] = L'\0';
    return 0;
  }
  bool terminated = data[data.size() - 1] == 0 && data[data.size() - 2] == 0;
  if (terminated) {
    --units;
  } else if (units >= capacity) {
    return -1;
  }
  std::wstring text =
      plat::text::utf16le_to_wide(std::string_view(reinterpret_cast<const char*>(data.data()), units * 2));
  // The count is in stored (UTF-16) characters, as the caller's buffer is sized in them.
  size_t n = std::min(text.size(), capacity - 1);
  text.copy(buffer, n);
  buffer[n] = L'\0';
  return static_cast<int>(units);
}

}  // namespace installer

namespace installer {

bool GetUserProfilePathBySid(const std::wstring& sid, std::wstring* folder) {
  std::wstring path = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid;
  if (path.size() > 259) path.resize(259);
  wchar_t buf[260] = {0};
  int n = ReadRegistryString(plat::registry::hive::local_machine, path, L"ProfileImagePath", buf, 260);
  if (n > 0) {
    const std::wstring raw = plat::winsys::path_unquote_spaces(buf);
    std::wstring expanded = plat::winsys::expand_environment_strings(raw);
    if (!expanded.empty() && expanded.size() + 1 <= 260) {
      *folder = expanded;
      return true;
    }
  }
  INSTALLER_LOG(ERROR) << "[GetUserProfilePathBySid] Failed to get user data path for UserSID:" << sid
                       << " RegPath:" << path << " Return:" << 0 << " Error:" << plat::winsys::last_error();
  return false;
}

}  // namespace installer

// ---- The profile list ----

namespace installer {

namespace {

namespace ws = plat::winsys;
constexpr const wchar_t* kOrvaFolder = L"Larkel";
constexpr const wchar_t* kUserProfileMarker = L"%USERPROFILE%";

const char* StateText(CUserProfile::RegistryState s) {
  switch (s) {
    case CUserProfile::kYes: return "YES";
    case CUserProfile::kNo: return "NO";
    case CUserProfile::kUnknown: break;
  }
  return "Unknown";
}

}  // namespace

CUserProfile::CUserProfile(const std::wstring& sid, const std::wstring& user_data, const std::wstring& user_name)
    : sid_(sid), user_data_(user_data), user_name_(user_name) {
  QueryUserPathesFromRegistry();
  has_orva_ = HasOrvaFolder();
  DumpMe();
}

CUserProfile::~CUserProfile() {
  if (!registry_loaded_) return;
  const long config = reg::unload_key(reg::hive::users, plat::text::wide_to_utf8(sid_));
  const long classes = reg::unload_key(reg::hive::users, plat::text::wide_to_utf8(sid_ + L"_Classes"));
  ws::set_last_error(static_cast<uint32_t>(classes != reg::ok ? classes : config));
  INSTALLER_LOG(INFO) << "[CUserProfile::~CUserProfile]\n\tUserSID:" << sid_ << "\n\tProfilePath:" << user_data_
                      << "\n\tUser Hive path:" << user_hive_path_
                      << "\n\tUser Classes Hive path:" << user_classes_hive_path_ << "\n\tunload_config_ret:" << config
                      << " unload_classes_ret:" << classes << " Error:" << ws::last_error();
}

bool CUserProfile::IsUserRegistryReady() {
  if (is_registry_ready_ != kUnknown) return is_registry_ready_ == kYes;
  if (RegistryKeyExists(reg::hive::users, sid_)) {
    is_registry_ready_ = kYes;
    return true;
  }
  user_hive_path_ = user_data_ + L"\\NTUSER.DAT";
  user_classes_hive_path_ = user_data_ + L"\\Local Settings\\Application Data\\Microsoft\\Windows\\UsrClass.dat";
  const std::string classes_key = plat::text::wide_to_utf8(sid_ + L"_Classes");
  const long config = reg::load_key(reg::hive::users, plat::text::wide_to_utf8(sid_), user_hive_path_);
  const long classes = reg::load_key(reg::hive::users, classes_key, user_classes_hive_path_);
  ws::set_last_error(static_cast<uint32_t>(classes != reg::ok ? classes : config));
  const uint32_t error = ws::last_error();
  if (config == reg::ok) {
    registry_loaded_ = true;
    is_registry_ready_ = kYes;
  } else {
    is_registry_ready_ = kNo;
    // Nothing would unload a classes hive that loaded alone; it goes at once.
    if (classes == reg::ok) reg::unload_key(reg::hive::users, classes_key);
  }
  INSTALLER_LOG(INFO) << "[CUserProfile::IsUserRegistryReady]\n\tSID:" << sid_ << "\n\tUser_Data:" << user_data_
                      << "\n\tLoad User Config Return:" << config << " Load User Classes Return:" << classes
                      << "\n\tConfig Path:" << user_hive_path_ << "\n\tClasses Path:" << sid_ << L"_Classes"
                      << "\n\tError:" << error;
  return is_registry_ready_ == kYes;
}

bool CUserProfile::QueryUserPathesFromRegistry() {
  if (!IsUserRegistryReady()) {
    INSTALLER_LOG(INFO) << "[CUserProfile::QueryUserPathesFromRegistry] Fail to find registry for user:" << sid_;
    app_data_path_ = user_data_ + L"\\AppData\\Roaming";
    desktop_path_ = user_data_ + L"\\Desktop";
    start_menu_path_ = user_data_ + L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu";
    return false;
  }
  static const wchar_t kFormat[] = L"%s\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  std::wstring path = sid_ + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  if (path.size() >= 260) {
    ws::set_last_error(ws::ERROR_INSUFFICIENT_BUFFER);
    INSTALLER_LOG(ERROR) << "[CUserProfile::QueryUserPathesFromRegistry] UserSID:" << sid_
                         << " Failed to generate reg-path, format:" << kFormat << " Error:" << ws::last_error();
    return false;
  }
  const bool app = QueryRegKeyToString(path, L"AppData", user_data_, &app_data_path_);
  const bool desktop = QueryRegKeyToString(path, L"Desktop", user_data_, &desktop_path_);
  const bool start = QueryRegKeyToString(path, L"Start Menu", user_data_, &start_menu_path_);
  INSTALLER_LOG(INFO) << "[CUserProfile::QueryUserPathesFromRegistry]\n\tUserSID:" << sid_ << " Query AppData Return:"
                      << app << " Query Desktop Return:" << desktop << " Query StartMenu Return:" << start
                      << " Error:" << ws::last_error();
  return app && desktop && start;
}

bool CUserProfile::HasOrvaFolder() {
  const std::wstring def = user_data_ + L"\\AppData\\Roaming";
  if (__HasOrvaUnder(def)) return true;
  if (app_data_path_ != def) return __HasOrvaUnder(app_data_path_);
  return false;
}

bool CUserProfile::__HasOrvaUnder(const std::wstring& folder) {
  if (folder.empty()) return false;
  if (ws::path_is_network_path(folder)) {
    INSTALLER_LOG(INFO) << "[__HasOrvaUnder] Return false as it's a network driver:" << folder;
    return false;
  }
  const uint32_t attrs = ws::get_file_attributes(folder + L"\\" + kOrvaFolder + L"\\");
  const bool has = attrs != ws::INVALID_FILE_ATTRIBUTES && (attrs & ws::FILE_ATTRIBUTE_DIRECTORY) != 0;
  INSTALLER_LOG(INFO) << "[__HasOrvaUnder] Has Orva:" << has << " for path:" << folder;
  return has;
}

void CUserProfile::DumpMe() {
  INSTALLER_LOG(INFO) << "[CUserProfile::DumpMe]\n\tSID:" << sid_ << "\n\tUser_Data:" << user_data_
                      << "\n\tHas Orva:" << has_orva_ << "\n\tAppData path:" << app_data_path_
                      << "\n\tDesktop path:" << desktop_path_ << "\n\tStartMenu path:" << start_menu_path_
                      << "\n\tRegistry loaded:" << registry_loaded_
                      << " is_registry_ready_:" << StateText(is_registry_ready_);
}

bool QueryRegKeyToString(const std::wstring& reg_path, const wchar_t* value_name, const std::wstring& profile_folder,
                         std::wstring* out) {
  if (value_name == nullptr || *value_name == L'\0') {
    INSTALLER_LOG(INFO) << "[QueryRegKeyToString] Regpath:" << reg_path << " No query key.";
    return false;
  }
  wchar_t buf[260] = {0};
  const int n = ReadRegistryString(reg::hive::users, reg_path, value_name, buf, 260);
  if (n <= 0) {
    if (n < 0 && ws::last_error() == 0) ws::set_last_error(ws::ERROR_FILE_NOT_FOUND);
    INSTALLER_LOG(INFO) << "[QueryRegKeyToString] Failed to get reg value:" << reg_path << " Query:" << value_name
                        << " Error:" << ws::last_error();
    return false;
  }
  const std::wstring raw(buf);
  const size_t at = raw.find(kUserProfileMarker);
  *out = at == std::wstring::npos ? raw : profile_folder + raw.substr(at + std::wcslen(kUserProfileMarker));
  INSTALLER_LOG(INFO) << "[QueryRegKeyToString] Regpath:" << reg_path << " Query:" << value_name << " Value:" << raw;
  return true;
}

bool GetUserSIDAndProfilePath(const std::wstring& user_name, std::wstring* sid, std::wstring* folder) {
  uint8_t* buffer = nullptr;
  const uint32_t status = ws::net_user_get_info(nullptr, user_name, 23, &buffer);
  if (status != ws::NERR_Success || buffer == nullptr) {
    ws::set_last_error(status);
    INSTALLER_LOG(ERROR) << "[GetUserSIDAndProfilePath] User:" << user_name
                         << " NetUserGetinfo failed with error:" << status << " Error:" << ws::last_error();
    if (buffer) ws::net_api_buffer_free(buffer);
    return false;
  }
  const auto* info = reinterpret_cast<const ws::user_info_23*>(buffer);
  std::wstring text;
  if (!ws::convert_sid_to_string_sid(info->usri23_user_sid ? info->usri23_user_sid : L"", &text)) {
    INSTALLER_LOG(ERROR) << "[GetUserSIDAndProfilePath] User:" << user_name
                         << " ConvertSidToSTringSid failed with error:" << ws::last_error();
  } else {
    *sid = text;
    const bool found = GetUserProfilePathBySid(text, folder);
    INSTALLER_LOG(INFO) << "[GetUserSIDAndProfilePath] User:" << user_name << " UserSessionID:" << text
                        << " Success:" << found;
  }
  ws::net_api_buffer_free(buffer);
  return !sid->empty() && !folder->empty();
}

int EnumUsersSID(orva_cleaner::CPerUserCleaner* cleaner) {
  uint32_t resume = 0;
  uint32_t total_read = 0;
  uint32_t status = 0;
  do {
    uint8_t* buffer = nullptr;
    uint32_t read = 0, total = 0;
    status = ws::net_user_enum(nullptr, 0, ws::FILTER_NORMAL_ACCOUNT, &buffer, ws::MAX_PREFERRED_LENGTH, &read, &total,
                               &resume);
    if (status != ws::NERR_Success && status != ws::ERROR_MORE_DATA) {
      ws::set_last_error(status);
      INSTALLER_LOG(ERROR) << "[EnumUsersSID] A system error has occurred:" << status << " Error:" << ws::last_error();
      if (buffer) ws::net_api_buffer_free(buffer);
      break;
    }
    const auto* names = reinterpret_cast<const ws::user_info_0*>(buffer);
    for (uint32_t i = 0; buffer != nullptr && i < read; ++i) {
      std::wstring sid, folder;
      const std::wstring name = names[i].usri0_name ? names[i].usri0_name : L"";
      if (GetUserSIDAndProfilePath(name, &sid, &folder) && cleaner != nullptr) {
        cleaner->profiles().push_back(new CUserProfile(sid, folder, name));
      }
      ++total_read;
    }
    if (buffer) ws::net_api_buffer_free(buffer);
  } while (status == ws::ERROR_MORE_DATA);
  INSTALLER_LOG(INFO) << "[EnumUsersSID] Total readed entries:" << total_read;
  return 0;
}

using ProfilePairs = std::vector<std::pair<std::wstring, std::wstring>>;  // (profile folder, SID)

bool EnumAccountCB(ws::wbem_class_object* object, void* context) {
  auto* pairs = static_cast<ProfilePairs*>(context);
  if (pairs == nullptr || object == nullptr) return false;
  ws::variant sid;
  const ws::hresult got = object->Get(L"SID", 0, &sid, nullptr, nullptr);
  if (ws::FAILED(got) || sid.vt != ws::VT_BSTR) {
    INSTALLER_LOG(INFO) << "[EnumAccountCB] Get SID failed, return:" << got;
    ws::variant_clear(&sid);
    return true;
  }
  const std::wstring sid_text = sid.bstrVal ? sid.bstrVal : L"";
  ws::variant_clear(&sid);
  ws::variant special;
  if (ws::SUCCEEDED(object->Get(L"Special", 0, &special, nullptr, nullptr)) && special.vt == ws::VT_BOOL &&
      special.boolVal == ws::VARIANT_TRUE) {
    INSTALLER_LOG(INFO) << "[EnumAccountCB] the user profile is owned by a special system service, return:"
                        << sid_text;
    ws::variant_clear(&special);
    return true;
  }
  ws::variant_clear(&special);
  ws::variant path;
  std::wstring folder;
  if (ws::SUCCEEDED(object->Get(L"LocalPath", 0, &path, nullptr, nullptr)) && path.vt == ws::VT_BSTR && path.bstrVal) {
    folder = path.bstrVal;
  }
  ws::variant_clear(&path);
  pairs->emplace_back(folder, sid_text);
  return true;
}

bool RunWMIQuery(const wchar_t* query, WMIQueryCallback callback, void* context) {
  if (query == nullptr || callback == nullptr) return false;
  ws::hresult hr = ws::co_initialize_ex(ws::COINIT_APARTMENTTHREADED);
  if (ws::FAILED(hr)) {
    INSTALLER_LOG(INFO) << "[RunWMIQuery] Failed to call CoInitializeEx, Result:" << hr;
    return false;
  }
  bool executed = false;
  ws::wbem_locator* locator = nullptr;
  ws::wbem_services* services = nullptr;
  ws::enum_wbem_class_object* rows = nullptr;
  do {
    hr = ws::co_initialize_security();
    if (ws::FAILED(hr) && hr != ws::RPC_E_TOO_LATE) {
      INSTALLER_LOG(INFO) << "[RunWMIQuery] Failed to call CoInitializeSecurity, Result:" << hr;
      break;
    }
    hr = ws::co_create_instance(ws::clsid_wbem_locator(), ws::CLSCTX_INPROC_SERVER, ws::iid_wbem_locator(), &locator);
    if (ws::FAILED(hr)) {
      INSTALLER_LOG(INFO) << "[RunWMIQuery] Failed to call CoCreateInstance, Result:" << hr;
      break;
    }
    hr = locator->ConnectServer(L"ROOT\\CIMV2", nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    if (ws::FAILED(hr)) {
      INSTALLER_LOG(INFO) << "[RunWMIQuery] Failed to call ConnectServer, Result:" << hr;
      break;
    }
    hr = ws::co_set_proxy_blanket(services, ws::RPC_C_AUTHN_WINNT, ws::RPC_C_AUTHZ_NONE, nullptr,
                                  ws::RPC_C_AUTHN_LEVEL_CALL, ws::RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, ws::EOAC_NONE);
    if (ws::FAILED(hr)) {
      INSTALLER_LOG(INFO) << "[RunWMIQuery] Failed to call CoSetProxyBlanket, Result:" << hr;
      break;
    }
    hr = services->ExecQuery(L"WQL", query, ws::WBEM_FLAG_FORWARD_ONLY | ws::WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                             &rows);
    if (ws::FAILED(hr)) {
      INSTALLER_LOG(INFO) << "[RunWMIQuery] Failed to call ExecQuery, Result:" << hr;
      break;
    }
    executed = true;
    for (;;) {
      ws::wbem_class_object* object = nullptr;
      uint32_t returned = 0;
      rows->Next(ws::WBEM_INFINITE, 1, &object, &returned);
      if (returned == 0 || object == nullptr) {
        INSTALLER_LOG(INFO) << "[RunWMIQuery] 'pEnumerator->Next(WBEM_INFINITE' uReturn is 0";
        break;
      }
      const bool go_on = callback(object, context);
      object->Release();
      if (!go_on) break;
    }
  } while (false);
  if (rows) rows->Release();
  if (services) services->Release();
  if (locator) locator->Release();
  ws::co_uninitialize();
  return executed;
}

int EnumUsersSIDByWMI(orva_cleaner::CPerUserCleaner* cleaner) {
  ProfilePairs pairs;
  RunWMIQuery(L"SELECT * FROM Win32_UserProfile", &EnumAccountCB, &pairs);
  int added = 0;
  for (const auto& [folder, sid] : pairs) {
    CUserProfile* found = nullptr;
    if (cleaner != nullptr) {
      for (CUserProfile* p : cleaner->profiles()) {
        if (p != nullptr && p->sid() == sid) found = p;
      }
    }
    if (found != nullptr) {
      if (found->user_data_.empty()) found->user_data_ = folder;
      INSTALLER_LOG(INFO) << "[EnumUsersSIDByWMI] Already found user:" << sid << " Path:" << found->user_data();
      continue;
    }
    INSTALLER_LOG(INFO) << "[EnumUsersSIDByWMI] Add user:" << sid << " Profile:" << folder;
    if (cleaner == nullptr) continue;
    cleaner->profiles().push_back(new CUserProfile(sid, folder, L""));
    ++added;
  }
  INSTALLER_LOG(INFO) << "[EnumUsersSIDByWMI] New Add user count:" << added;
  return added;
}

}  // namespace installer

namespace orva_cleaner {

CPerUserCleaner::~CPerUserCleaner() { ClearProfiles(); }

bool CPerUserCleaner::RefreshProfiles() {
  ClearProfiles();
  installer::EnumUsersSID(this);
  installer::EnumUsersSIDByWMI(this);
  return true;
}

void CPerUserCleaner::ClearProfiles() {
  for (installer::CUserProfile* p : profiles_) delete p;
  profiles_.clear();
}

}  // namespace orva_cleaner
