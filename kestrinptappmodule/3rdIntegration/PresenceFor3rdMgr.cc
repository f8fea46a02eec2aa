/*
 * Turns a status code into two outputs: a JSON message sent at once through the connector, and a
 * launcher run made later on a worker thread. NotifyPresenceChange stores the code, sends the
 * message and calls StartLauncher, which leaves the code in pendingStatus_ for LauncherThread.
 * That field holds one code, with 0 for none, so a newer code replaces one not yet taken. mu_
 * guards it together with launcherRunning_ and launcherThread_; currentStatus_ and connector_ are
 * used without the lock, so calls that touch them must not overlap.
 */
#include "kestrinptappmodule/3rdIntegration/PresenceFor3rdMgr.h"

#include <json/value.h>
#include <sys/stat.h>

#include "kestrinptappmodule/confinstance/ConfProcessFactory.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/qpns/QpnsFrames.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"

namespace ns_orva_messager {

namespace {

constexpr const wchar_t* kSection = L"OrvaChat";
constexpr const wchar_t* kGeneralExKey = L"com.orva.pt.settings.general.ex.ex";
constexpr int32_t kNoLauncherBit = 0x8;
constexpr const char* kAppsKey = "SOFTWARE\\Microsoft\\Communicator\\SessionManager\\Apps\\";
constexpr size_t kInstallPathBytes = 256;
constexpr uint32_t kLauncherWaitMs = 5000;
constexpr uint32_t kLaunchPauseMs = 1000;

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  // For "  ab " first is 2 and last is 3, so the two characters "ab" are kept.
  return text.substr(first, last - first + 1);
}

Jvt::CStringW PluginAppId() {
  Jvt::CStringW id;
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->GetStringValue(PresenceFor3rdMgr::kPluginAppIdKey, &id, kSection);
  }
  // A missing store, an unset key and an empty setting all end in the default identifier.
  if (id.IsEmpty()) id = PresenceFor3rdMgr::kDefaultPluginAppId;
  return id;
}

// A missing store or an unreadable setting counts as not suppressed.
bool LauncherSuppressed() {
  int32_t value = 0;
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr || !props->GetIntValue(kGeneralExKey, &value, kSection)) return false;
  // A value of 12 suppresses the launcher (12 & 8 = 8); a value of 7 does not.
  return (value & kNoLauncherBit) != 0;
}

}  // namespace

int32_t MapPresenceToThirdPartyStatus(int32_t presence, int32_t subState) {
  switch (presence) {
    case 0: return 5;
    case 1: return 6;
    // Presence 2 with sub-state 1 or 3 gives 3, with another sub-state 7. The sub-state matters
    // for no other presence.
    case 2: return (subState == 1 || subState == 3) ? 3 : 7;
    case 3: return 1;
    case 4: return 4;
    // An unknown presence gives 0, which the worker reads as nothing to launch.
    default: return 0;
  }
}

PresenceFor3rdMgr::PresenceFor3rdMgr() {
  JVT_LOG(1) << "ns_orva_messager::PresenceFor3rdMgr::PresenceFor3rdMgr " << static_cast<const void*>(this);
}

PresenceFor3rdMgr::~PresenceFor3rdMgr() {
  JVT_LOG(1) << "ns_orva_messager::PresenceFor3rdMgr::~PresenceFor3rdMgr";
  connector_ = nullptr;
  currentStatus_ = 0;
  // The worker uses this object: it ends with it (after at most the launch in progress).
  {
    std::lock_guard<std::mutex> lock(mu_);
    pendingStatus_ = 0;
  }
  // Destroying a std::thread that is still joinable terminates the process, so the join has to
  // happen before the members go.
  WaitForLauncherThread();
}

std::string PresenceFor3rdMgr::BuildPresenceMessage(int32_t status) {
  Json::Value root(Json::objectValue);
  root["commandId"] = 1;
  Json::Value item(Json::objectValue);
  // Code 7 is folded into 3 for the message only; the launcher's command line still carries 7.
  item["PresenceStatus"] = status == 7 ? 3 : status;
  root["data"] = Json::Value(Json::arrayValue);
  root["data"].append(item);
  root["from"] = 0;
  root["result"] = "0:Success";
  root["version"] = "4.5.5375.1116";
  return ns_qpns::QpnsWriteCompact(root);
}

std::string PresenceFor3rdMgr::FindLauncher() {
  std::string keyPath = std::string(kAppsKey) + "{" +
                        std::string(Jvt::WideToUTF8(PluginAppId().view()).view()) + "}\\";
  plat::registry::key_t key;
  if (plat::registry::open_key(plat::registry::hive::local_machine, keyPath, plat::registry::key_read,
                               &key) != plat::registry::ok) {
    return {};
  }
  std::string value;
  long rc = plat::registry::query_string(key, "ApplicationInstallPath", kInstallPathBytes, &value);
  // The key is closed before the result is tested, so a failed read does not leave it open.
  plat::registry::close_key(&key);
  if (rc != plat::registry::ok) return {};
  value = Trim(value);
  if (value.empty()) return {};
  // The folder is the text up to its last backslash (a native value: its last '/').
  size_t cut = value.rfind('\\');
  if (cut == std::string::npos) cut = value.rfind('/');
  // "C:\Orva\app.exe" is cut to "C:\Orva", and the launcher's file name is then joined to that
  // folder.
  std::string folder = cut == std::string::npos ? std::string() : value.substr(0, cut);
  std::string path = plat::paths::to_native(folder + "\\m_plugin_launcher.exe");
  struct stat st {};
  // The path is returned only if it exists and is not a directory.
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  return path;
}

void PresenceFor3rdMgr::NotifyPresenceChange(int32_t status) {
  // Stored before the connector test, so a code that arrives without a connector can still be sent
  // by a later GetIMPresenceStatusNotify.
  currentStatus_ = status;
  if (connector_ == nullptr) return;
  std::string message = BuildPresenceMessage(status);
  JVT_LOG(1) << "[PresenceFor3rdMgr::NotifyPresenceChange], status: " << status << ", msg: " << message;
  connector_->NotifyPresenceToOutsideClient(Jvt::UTF8ToWide(message));
  StartLauncher(status);
}

int PresenceFor3rdMgr::GetIMPresenceStatusNotify(int32_t from) {
  JVT_LOG(1) << "[PresenceFor3rdMgr::GetIMPresenceStatusNotify], from: " << from
             << ", status: " << currentStatus_;
  // Repeats the whole route for the stored code, so the launcher is started again as well as the
  // message sent.
  NotifyPresenceChange(currentStatus_);
  return 1;
}

void PresenceFor3rdMgr::StartLauncher(int32_t status) {
  std::unique_lock<std::mutex> lock(mu_);
  pendingStatus_ = status;
  // The registry and file lookups run without the lock, so they do not hold up a running worker.
  lock.unlock();
  if (LauncherSuppressed()) return;
  if (FindLauncher().empty()) return;
  lock.lock();
  // A running worker takes the pending status before it ends (the test and the end are one
  // step under the lock), so nothing stored here is lost.
  if (launcherRunning_) return;
  // Joining under the lock cannot deadlock: a worker that has cleared launcherRunning_ does not
  // take mu_ again.
  if (launcherThread_.joinable()) launcherThread_.join();  // ended: only its join is left
  launcherRunning_ = true;
  try {
    launcherThread_ = std::thread([this] { LauncherThread(); });
  } catch (const std::system_error&) {
    launcherRunning_ = false;  // the next change tries again
  }
}

void PresenceFor3rdMgr::WaitForLauncherThread() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The thread is moved out under the lock but joined outside it, because the worker needs mu_
    // to reach its end.
    worker = std::move(launcherThread_);
  }
  if (worker.joinable()) worker.join();
}

bool PresenceFor3rdMgr::IsLauncherRunning() {
  std::lock_guard<std::mutex> lock(mu_);
  return launcherRunning_;
}

bool PresenceFor3rdMgr::HasLauncherThread() {
  std::lock_guard<std::mutex> lock(mu_);
  // Still true between the worker's end and its join, when IsLauncherRunning is already false.
  return launcherRunning_ || launcherThread_.joinable();
}

void PresenceFor3rdMgr::LauncherThread() {
  JVT_LOG(1) << "[PresenceFor3rdMgr::LaunchLyncPlugin],lync change status thread begin.";
  // Looked up once for the worker's life; a plug-in installed meanwhile is seen by the next
  // worker.
  std::string launcher = FindLauncher();
  for (;;) {
    int32_t status = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      status = pendingStatus_;
      pendingStatus_ = 0;
      if (status == 0 || launcher.empty()) {
        launcherRunning_ = false;
        break;
      }
    }
    JVT_LOG(1) << "[PresenceFor3rdMgr::LaunchLyncPlugin], launch lync.exe, status=" << status;
    Jvt::CStringW program = Jvt::UTF8ToWide(launcher);
    Jvt::CStringW commandLine;
    // The quotes keep a path with spaces as one argument, as in "C:\My Apps\m_plugin_launcher.exe"
    // /ChgStatus Status=3.
    commandLine.Format(L"\"%s\" /ChgStatus Status=%d", program.GetString(), status);
    ConfProcessInfo info;
    if (ProcessFactory::MakeProcessWithCmd(program, commandLine, 0, &info) && info.handle) {
      info.handle->wait(kLauncherWaitMs);
      int code = 0;
      if (!info.handle->exit_code(&code)) {
        JVT_LOG(3) << "[PresenceFor3rdMgr::LaunchLyncPlugin],cannot get lync exit code.";
        code = 259;  // still running
      }
      JVT_LOG(1) << "[PresenceFor3rdMgr::LaunchLyncPlugin], lync exit, code=" << code;
      info.handle.reset();
    }
    // Codes that arrive during the wait or this pause collapse into the last: after 3, 4 and 1
    // only 1 is launched.
    plat::clock::sleep_ms(kLaunchPauseMs);
  }
  JVT_LOG(1) << "[PresenceFor3rdMgr::LaunchLyncPlugin],lync change status thread end.\n";
}

}  // namespace ns_orva_messager
