#include <json/json.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include "Common/verify_signature_helper.h"
#include "kestrinptappmodule/calendar/CalendarNeighbours.h"
#include "kestrinptappmodule/update/PluginDownloadHelperImpl.h"
#include "kestrinptappmodule/update/PluginVersionCompare.h"
#include "kestrinptappmodule/update/PluginVersionHelpers.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/room_web.h"
#include "outside/websvc/webservice_sink.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/trust/trust.h"
#include "util/json/json_parse.h"

namespace reg = plat::registry;

namespace {

constexpr int64_t kCheckIntervalSeconds = 43200;
constexpr const wchar_t kSection[] = L"DovenaChat";
constexpr const wchar_t kVersionFile[] = L"version.json";

std::string Utf8Of(const Jvt::CStringW& text) {
  const Jvt::CStringA utf8 = Jvt::WideToUTF8(text.view());
  return std::string(utf8.GetString(), static_cast<size_t>(utf8.GetLength()));
}

std::filesystem::path NativePath(const Jvt::CStringW& text) { return std::filesystem::path(Utf8Of(text)); }

Jvt::CStringW Setting(const wchar_t* key, const wchar_t* fallback) {
  Jvt::CStringW value;
  if (Jvt::IAppContext* context = Jvt::GetAppContext()) {
    if (context->ReadString(key, &value, kSection) && !value.IsEmpty()) return value;
  }
  return Jvt::CStringW(fallback);
}

// The service's version names the installer's file: only a plain name of version characters
// may become one, so an answer can never point the download outside the folder.
bool IsPlainFileName(const Jvt::CStringW& name) {
  if (name.IsEmpty() || name == L"." || name == L"..") return false;
  for (wchar_t c : name.view()) {
    const bool ok = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') ||
                    (c >= L'A' && c <= L'Z') || c == L'.' || c == L'-' || c == L'_';
    if (!ok) return false;
  }
  return true;
}

Jvt::CStringW VersionText(int32_t major, int32_t minor, int32_t build) {
  char text[48];
  std::snprintf(text, sizeof text, "%d.%d.%d", major, minor, build);
  return Jvt::UTF8ToWide(text);
}

// The product version of the file a registry value of the key names.
Jvt::CStringW FileVersionFromKey(const reg::key_t& key, const wchar_t* valueName) {
  int32_t major = 0, minor = 0, build = 0, revision = 0;
  Jvt::CStringW path;
  if (ReadRegistryString(Jvt::CStringW(valueName), key, &path) == reg::ok && !path.IsEmpty()) {
    GetFileProductVersion(path, &major, &minor, &build, &revision);
  }
  return VersionText(major, minor, build);
}

bool OpenOutlookKey(reg::key_t* key) {
  const std::string path = "CLSID\\{" + Utf8Of(Setting(L"OutlookPlugin.clsid", kOutlookPluginClsidDefault)) +
                           "}\\InprocServer32";
  return reg::open_key(reg::hive::classes_root, path, reg::key_read, key) == reg::ok;
}

bool OpenLyncKey(reg::key_t* key) {
  const std::string id = "{" + Utf8Of(Setting(L"LyncPlugin.appid", kLyncPluginAppIdDefault)) + "}";
  return reg::open_key(reg::hive::local_machine,
                       "SOFTWARE\\Microsoft\\Office\\15.0\\Lync\\SessionManager\\Apps\\" + id,
                       reg::key_read, key) == reg::ok ||
         reg::open_key(reg::hive::local_machine,
                       "SOFTWARE\\Microsoft\\Communicator\\SessionManager\\Apps\\" + id,
                       reg::key_read, key) == reg::ok;
}

// Special folder 0, then the two levels, each created when missing.
Jvt::CStringW MakeFolder(const wchar_t* first) {
  const Jvt::CStringW base = Jvt::CFileName::GetSpecialFolder(Jvt::CFileName::kAppData);
  if (base.IsEmpty()) return Jvt::CStringW();
  const std::filesystem::path folder = NativePath(base) / Utf8Of(Jvt::CStringW(first)) / "CheckForUpdate";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder, ec)) return Jvt::CStringW();
  return Jvt::UTF8ToWide((folder / "").string());
}

}  // namespace

// ---- the shared steps ----

bool CPluginDownloadState::Installed() const { return OpenPluginKey(); }

int32_t CPluginDownloadState::CheckDue(int64_t nowUs) {
  const Jvt::Time now = Jvt::Time::FromInternalValue(nowUs);
  if (!lastCheck.is_null() && now >= lastCheck &&
      (now - lastCheck).InSeconds() < kCheckIntervalSeconds) {
    return 0;
  }
  // The time is taken also for a missing plug-in: the next look is 12 hours later.
  lastCheck = now;
  return Installed() ? 1 : 0;
}

void CPluginDownloadState::Request() {
  if (webService == nullptr) return;
  if (Jvt::IAppContext* context = Jvt::GetAppContext()) {
    context->WriteString(VersionKey(), GetInstalledVersion().GetString(), kSection);
  }
  if (KV_webservice::IKVRoomWebAPI* room = webService->GetRoomWebAPI()) {
    room->QueryPluginVersion(Kind(), &requestId);
  }
}

Jvt::CStringW CPluginDownloadState::GetDownloadedVersion() const {
  const Jvt::CStringW folder = GetDownloadFolder();
  if (folder.IsEmpty()) return Jvt::CStringW();
  std::ifstream in(NativePath(folder) / Utf8Of(Jvt::CStringW(kVersionFile)), std::ios::binary);
  if (!in) return Jvt::CStringW();
  // The version file is a few members: anything past 64 KiB is not one.
  constexpr size_t kMaxVersionFile = 64 * 1024;
  std::string text(kMaxVersionFile + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  Json::Value root;
  std::string errors;
  if (!tqn::json::parse(text, &root, &errors, {.max_bytes = kMaxVersionFile}) || !root.isObject()) {
    if (!errors.empty()) JVT_LOG(3) << "[CPluginDownloadState::GetDownloadedVersion] " << errors;
    return Jvt::CStringW();
  }
  const Json::Value& version = root["version"];
  const Json::Value& installer = root["installer"];
  if (!version.isString() || !installer.isString()) return Jvt::CStringW();
  const Jvt::CStringW downloaded = Jvt::UTF8ToWide(version.asString());
  const Jvt::CStringW file = Jvt::UTF8ToWide(installer.asString());
  if (CompareVersion(downloaded, GetInstalledVersion()) <= 0 || !IsPlainFileName(file)) {
    return Jvt::CStringW();
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(NativePath(folder) / Utf8Of(file), ec)) return Jvt::CStringW();
  return downloaded;
}

int32_t CPluginDownloadState::OnVersion(const Jvt::CStringW& newest, const Jvt::CStringW& url,
                                        const Jvt::CStringW& notes,
                                        const KV_webservice::VersionResultRecord* record,
                                        int32_t failed) {
  if (requestId.IsEmpty() || record == nullptr || record->requestId != requestId) return 0;
  if (failed != 0 || newest.IsEmpty()) return 1;
  if (CompareVersion(GetInstalledVersion(), newest) >= 0) return 1;
  if (GetDownloadedVersion() == newest) return 1;  // already downloaded
  if (!IsPlainFileName(newest)) {
    JVT_LOG(3) << "[" << Name() << "::HandleVersionResponse] version is no file name, ignored";
    return 1;
  }
  const Jvt::CStringW folder = GetDownloadFolder();
  KV_webservice::IKVWebServiceMain* main = webService != nullptr ? webService->GetMain() : nullptr;
  if (folder.IsEmpty() || main == nullptr) return 1;
  version = newest;
  downloadUrl = url;
  releaseNotes = notes;
  const Jvt::CStringW path = Jvt::UTF8ToWide(Utf8Of(folder) + Utf8Of(newest) + ".msi");
  main->DownloadFile(downloadUrl, path, &requestId);
  return 1;
}

int32_t CPluginDownloadState::OnDownload(const Jvt::CStringW& id, int32_t result) {
  if (requestId.IsEmpty() || id != requestId) return 0;
  if (result != 0) return 1;  // the id stays: the next look in 12 hours starts again
  const std::filesystem::path folder = NativePath(GetDownloadFolder());
  const std::string installer = Utf8Of(version) + ".msi";
  const std::filesystem::path file = folder / installer;
  auto clear = [this] {
    requestId.Empty();
    version.Empty();
    releaseNotes.Empty();
    checkSum.Empty();
  };
  // Downloaded code is kept only when our publisher signed it: a refused installer goes, and
  // no "version.json" ever describes it.
  const std::wstring wide = plat::text::utf8_to_wide(file.string());
  if (!verify_signature_helper::is_signed_by_orva(wide.c_str())) {
    const plat::trust::verify_result r = plat::trust::verify_file(file.string());
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", r.result);
    JVT_LOG(3) << "[" << Name() << "::HandleDownloadFileResponse] installer " << installer
               << " refused, signature check " << code << ", deleted";
    std::error_code ec;
    std::filesystem::remove(file, ec);
    clear();
    return 1;
  }
  Json::Value root(Json::objectValue);
  root["version"] = Utf8Of(version);
  root["releaseNotes"] = Utf8Of(releaseNotes);
  root["checkSum"] = Utf8Of(checkSum);
  root["installer"] = installer;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "   ";
  builder["emitUTF8"] = true;
  const std::string json = Json::writeString(builder, root) + "\n";
  if (json.size() <= 1) {
    JVT_LOG(2) << "COutlookPluginDownloadHelper::HandleDownloadFileResponse strJson empty";
  }
  std::ofstream out(folder / Utf8Of(Jvt::CStringW(kVersionFile)), std::ios::binary | std::ios::trunc);
  out << json;
  out.close();
  if (!out) {
    JVT_LOG(3) << "[" << Name() << "::HandleDownloadFileResponse] version.json not written";
  }
  clear();
  return 1;
}

// ---- the calendar plug-in ----

bool COutlookPluginDownloadHelperImpl::OpenPluginKey() const {
  reg::key_t key;
  return OpenOutlookKey(&key);
}

// The meeting manager asks the same key as the plug-in's download helper.
int32_t CheckOutlookPluginRegistered() {
  reg::key_t key;
  return OpenOutlookKey(&key) ? 1 : 0;
}

Jvt::CStringW COutlookPluginDownloadHelperImpl::GetInstalledVersion() const {
  reg::key_t key;
  if (!OpenOutlookKey(&key)) return Jvt::CStringW();
  return FileVersionFromKey(key, L"");
}

Jvt::CStringW COutlookPluginDownloadHelperImpl::GetDownloadFolder() const {
  const Jvt::CStringW installed = GetInstalledVersion();
  const bool older = installed.IsEmpty() || CompareVersion(installed, L"4.0.37702") < 0;
  return MakeFolder(older ? L"Orva Outlook Plugin" : L"Orva Plugin");
}

// ---- the chat-client plug-in ----

int CLyncPluginDownloadHelperImpl::OnIdle() {
  if (NeedCheck(Jvt::Time::Now().ToInternalValue()) != 0) RequestVersion();
  return 0;
}

bool CLyncPluginDownloadHelperImpl::OpenPluginKey() const {
  reg::key_t key;
  return OpenLyncKey(&key);
}

Jvt::CStringW CLyncPluginDownloadHelperImpl::GetInstalledVersion() const {
  reg::key_t key;
  if (!OpenLyncKey(&key)) return Jvt::CStringW();
  return FileVersionFromKey(key, L"ApplicationInstallPath");
}

Jvt::CStringW CLyncPluginDownloadHelperImpl::GetDownloadFolder() const {
  return MakeFolder(L"Orva Lync Plugin");
}
