#include "kestrinptappmodule/update/ForceUpdateHelperImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cwctype>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "kestrinptappmodule/update/UpdateInterfaces.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/services.h"
#include "platform/paths/paths.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

// The application object's handler, which it sets during its start-up (KVPTApp.cc).
extern IOrvaForceUpdateHandler* g_forceUpdateHandler;

namespace {

constexpr char kLauncherName[] = "Dovena_launcher.exe";
constexpr char kInstallerName[] = "Installer.exe";
constexpr char kDownloadFolder[] = "OrvaDownload";

std::string ForceUpdateHelperImplNarrow(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
Jvt::CStringW ForceUpdateWide(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s)); }

Jvt::CStringW Decimal(uint64_t v) { return ForceUpdateWide(std::to_string(v)); }
Jvt::CStringW Decimal(int64_t v) { return ForceUpdateWide(std::to_string(v)); }

// A number as the saved texts are read back: leading blanks, an optional sign and the digits
// up to the first other character; 0 without digits, the nearest limit when it overflows.
int64_t ReadInt64(const Jvt::CStringW& text) {
  const std::wstring_view s = text.view();
  size_t i = 0;
  while (i < s.size() && std::iswspace(static_cast<wint_t>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
  uint64_t value = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : std::numeric_limits<int64_t>::max();
  for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(s[i] - L'0');
    if (value > (limit - digit) / 10) {
      value = limit;
      break;
    }
    value = value * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(value);
  return value == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                      : -static_cast<int64_t>(value);
}

int64_t NowSeconds() { return static_cast<int64_t>(Jvt::Time::Now().ToTimeT()); }

// Copies src into a new private file in dir, then renames it over dir/name: the copy is never
// written through a link planted under the final name, and a reader sees the old or the whole
// new file.
bool CopyReplacing(const std::string& src, const std::string& dir, const std::string& name) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::string tmp;
  const int out = plat::paths::create_temp_file(dir, "Installer.", ".part", &tmp);
  bool ok = out >= 0;
  char buf[64 * 1024];
  while (ok) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
  }
  ::close(in);
  if (out >= 0) {
    // The launcher runs the copy: owner-only, executable.
    if (ok && ::fchmod(out, 0700) != 0) ok = false;
    if (::close(out) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), plat::paths::join(dir, name).c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
  }
  return ok;
}

}  // namespace

COrvaForceUpdateHelperImpl::COrvaForceUpdateHelperImpl(IOrvaForceUpdateHandler** handlerSlot)
    : handlerSlot_(handlerSlot) {}

int32_t COrvaForceUpdateHelperImpl::IsNewerVersion(const Jvt::CStringW& version) {
  int32_t ret = 0;
  if (!version.IsEmpty() && actionHandled == 0) {
    ret = Jvt::IsNewerVersion(version.GetString(), Jvt::GetCurrentVersion().GetString()) ? 1 : 0;
  }
  JVT_LOG(1) << "[COrvaForceUpdateHelper::IsNewerVersion] Version: " << version << " Ret:" << ret;
  return ret;
}

Jvt::CStringW COrvaForceUpdateHelperImpl::LauncherArguments(int32_t actionId) const {
  Jvt::CStringW args(L" --");
  args += L"actionid";
  args += L"=";
  args += Decimal(static_cast<uint64_t>(static_cast<uint32_t>(actionId)));
  args += L" --";
  args += L"domain";
  args += L"=";
  args += domain;
  return args;
}

std::vector<Jvt::CStringW> COrvaForceUpdateHelperImpl::SplitJids(const Jvt::CStringW& text) {
  std::vector<Jvt::CStringW> jids;
  const std::wstring_view s = text.view();
  size_t from = 0;
  while (from < s.size()) {
    const size_t semi = s.find(L';', from);
    if (semi == std::wstring_view::npos) {
      jids.emplace_back(std::wstring(s.substr(from)));
      break;
    }
    jids.emplace_back(std::wstring(s.substr(from, semi - from)));
    from = semi + 1;
  }
  return jids;
}

bool COrvaForceUpdateHelperImpl::StageInstaller(const std::string& folder) {
  const std::string appData = ForceUpdateHelperImplNarrow(Jvt::CFileName::GetSpecialFolder(Jvt::CFileName::kAppData));
  if (appData.empty()) {
    JVT_LOG(3) << "[COrvaForceUpdateHelper::LaunchInstaller] no application-data folder";
    return false;
  }
  const std::string download = plat::paths::join(appData, kDownloadFolder);
  // Owner-only: nobody else may plant a program where the launcher looks for the installer.
  if (!plat::paths::ensure_private_dir(download)) {
    JVT_LOG(3) << "[COrvaForceUpdateHelper::LaunchInstaller] download folder refused: "
               << download;
    return false;
  }
  if (!CopyReplacing(plat::paths::join(folder, kInstallerName), download, kInstallerName)) {
    JVT_LOG(3) << "[COrvaForceUpdateHelper::LaunchInstaller] copying the installer failed";
    return false;
  }
  return true;
}

int32_t COrvaForceUpdateHelperImpl::Launch(int32_t actionId) {
  const std::string folder =
      programFolder.IsEmpty() ? ForceUpdateHelperImplNarrow(Jvt::CFileName::GetModuleFolder())
                              : plat::paths::to_native(ForceUpdateHelperImplNarrow(programFolder));
  const std::string launcher = plat::paths::join(folder, kLauncherName);
  const Jvt::CStringW args = LauncherArguments(actionId);
  bool launched = false;
  if (StageInstaller(folder)) {
    // The launcher's own command line, split as Windows programs split theirs; never a shell.
    std::wstring line = plat::process::join_command_line(plat::text::utf8_to_wide(launcher), {});
    line += args.view();
    std::vector<std::string> argv;
    for (const std::wstring& a : plat::process::split_command_line(line)) {
      argv.push_back(plat::text::wide_to_utf8(a));
    }
    if (!argv.empty()) argv.front() = launcher;
    int error = 0;
    const auto child = plat::process::process::spawn(launcher, argv, {}, &error);
    launched = child != nullptr;
    JVT_LOG(launched ? 1 : 3) << "[COrvaForceUpdateHelper::LaunchInstaller] launcher:" << launcher
                              << " args:" << args << " started:" << launched
                              << " error:" << error;
  }
  if (launched) {
    Jvt::PostQuitMessage(0);
    return 1;
  }
  if (IOrvaForceUpdateHandler* h = handler()) {
    h->NavDownloadPage();
    Jvt::PostQuitMessage(0);
  }
  return 0;
}

int32_t COrvaForceUpdateHelperImpl::SaveAndLaunch(int32_t type, const Jvt::CStringW& p1,
                                                  const Jvt::CStringW& p2, const Jvt::CStringW& p3,
                                                  const Jvt::CStringW& p4) {
  Jvt::ClientActionRecord record;
  record.type = type;
  record.reserved = -1;
  record.param1 = p1;
  record.param2 = p2;
  record.param3 = p3;
  record.param4 = p4;
  record.createTime = NowSeconds();
  Jvt::IOrvaClientActionData* store = Jvt::GetOrvaClientActionData();
  const int32_t id = store != nullptr ? store->AddAction(record) : -1;
  JVT_LOG(1) << "[COrvaForceUpdateHelper::SaveAction] type:" << type << " id:" << id;
  return Launch(id);
}

int32_t COrvaForceUpdateHelperImpl::LaunchInstaller4IPCAction(const Jvt::CStringW& text,
                                                              int32_t actionCode) {
  return SaveAndLaunch(kIPCAction, Decimal(static_cast<uint64_t>(static_cast<uint32_t>(actionCode))),
                       text);
}

int32_t COrvaForceUpdateHelperImpl::LaunchInstaller4UrlAction(const Jvt::CStringW& url,
                                                              const AppUpdateRequest& request) {
  if (IOrvaForceUpdateHandler* h = handler(); h != nullptr && h->HandleAppUpdate(request) != 0) {
    return 1;
  }
  return SaveAndLaunch(kUrlAction, url);
}

int32_t COrvaForceUpdateHelperImpl::LaunchInstaller4CommandLine(const Jvt::CStringW& commandLine) {
  return SaveAndLaunch(kCommandLine, commandLine);
}

int32_t COrvaForceUpdateHelperImpl::LaunchInstaller4PTJoin(const std::vector<Jvt::CStringW>& jids,
                                                           const Jvt::CStringW& emails,
                                                           const Jvt::CStringW& msgTemplate,
                                                           int64_t meetingNumber) {
  JVT_LOG(1) << "[COrvaForceUpdateHelper::LaunchInstaller4PTJoin] Meet NO:" << meetingNumber;
  AppUpdateRequest request;
  request.meetingNumber = static_cast<uint64_t>(meetingNumber);
  if (IOrvaForceUpdateHandler* h = handler(); h != nullptr && h->HandleAppUpdate(request) != 0) {
    return 1;
  }
  Jvt::CStringW jidText;
  for (const Jvt::CStringW& jid : jids) {
    jidText += jid;
    jidText += L";";
  }
  JVT_LOG(1) << "[COrvaForceUpdateHelper::LaunchInstaller4PTJoin] Meet NO:" << meetingNumber
             << " JIDS:" << jidText << " emails:" << emails << " msgTemplate:" << msgTemplate;
  return SaveAndLaunch(kStartMeeting, Decimal(meetingNumber), jidText, emails, msgTemplate);
}

int32_t COrvaForceUpdateHelperImpl::LaunchInstaller4JoinMeeting(uint64_t meetingNumber,
                                                                const Jvt::CStringW& text,
                                                                int32_t isJoin) {
  AppUpdateRequest request;
  request.meetingNumber = meetingNumber;
  request.isJoin = isJoin;
  if (IOrvaForceUpdateHandler* h = handler(); h != nullptr && h->HandleAppUpdate(request) != 0) {
    return 1;
  }
  return SaveAndLaunch(kJoinMeeting, Decimal(meetingNumber), text);
}

void COrvaForceUpdateHelperImpl::ExecuteAction(IOrvaForceUpdateHandler* h,
                                               const Jvt::ClientActionRecord& action) {
  if (h == nullptr) return;
  actionHandled = 1;
  JVT_LOG(1) << "[COrvaForceUpdateHelper::ExecuteAction] type:" << action.type;
  switch (action.type) {
    case kIPCAction:
      h->HandleIPCAction(static_cast<int32_t>(ReadInt64(action.param1)), action.param2);
      break;
    case kUrlAction:
      h->HandleUrlAction(action.param1);
      break;
    case kCommandLine:
      h->HandleCommandLine(action.param1);
      break;
    case kStartMeeting:
      // The application object's slot takes no e-mail text (its second value is not read).
      h->HandleStartGroupVideoCall(SplitJids(action.param2), 0, action.param4,
                                   ReadInt64(action.param1));
      break;
    case kJoinMeeting: {
      const int64_t number = ReadInt64(action.param1);
      if (number != 0) h->HandlePTJoinMeeting(static_cast<uint64_t>(number), action.param2);
      break;
    }
    default:
      break;
  }
}

bool COrvaForceUpdateHelperImpl::ExecuteActionById(IOrvaForceUpdateHandler* h, int32_t actionId) {
  Jvt::IOrvaClientActionData* store = Jvt::GetOrvaClientActionData();
  JVT_LOG(1) << "[COrvaForceUpdateHelper::ExecuteActionById] id:" << actionId;
  if (actionId == -1 || h == nullptr || store == nullptr) return false;
  Jvt::ClientActionRecord action;
  if (store->QueryAction(actionId, &action) != 1) return false;
  store->DeleteAction(actionId);
  ExecuteAction(h, action);
  return true;
}

void COrvaForceUpdateHelperImpl::ClearAllActions(IOrvaForceUpdateHandler* h) {
  Jvt::IOrvaClientActionData* store = Jvt::GetOrvaClientActionData();
  if (store == nullptr) return;
  std::vector<Jvt::ClientActionRecord> actions;
  if (h != nullptr && store->QueryAllActions(&actions) && !actions.empty()) {
    const Jvt::ClientActionRecord& last = actions.back();
    const int64_t age = NowSeconds() - last.createTime;
    if (last.createTime == 0 || (age >= 0 && age < kActionLifetimeSeconds)) {
      ExecuteAction(h, last);
    } else {
      JVT_LOG(1) << "[COrvaForceUpdateHelper::ClearAllActions] There is a overtime action just "
                    "ignored.";
    }
  }
  store->DeleteAllActions();
}

COrvaForceUpdateHelperImpl& OrvaForceUpdateHelper() {
  static COrvaForceUpdateHelperImpl helper(&g_forceUpdateHandler);
  return helper;
}

namespace {

// What the application object holds: every call goes to the process's helper.
class ForceUpdateHelperAccess final : public COrvaForceUpdateHelper {
 public:
  int32_t IsNewerVersion(const Jvt::CStringW& v) override {
    return OrvaForceUpdateHelper().IsNewerVersion(v);
  }
  void ClearAllActions(IOrvaForceUpdateHandler* h) override {
    OrvaForceUpdateHelper().ClearAllActions(h);
  }
  int32_t LaunchInstaller4IPCAction(const Jvt::CStringW& text, int32_t code) override {
    return OrvaForceUpdateHelper().LaunchInstaller4IPCAction(text, code);
  }
  int32_t LaunchInstaller4UrlAction(const Jvt::CStringW& url, const AppUpdateRequest& r) override {
    return OrvaForceUpdateHelper().LaunchInstaller4UrlAction(url, r);
  }
  int32_t LaunchInstaller4CommandLine(const Jvt::CStringW& cl) override {
    return OrvaForceUpdateHelper().LaunchInstaller4CommandLine(cl);
  }
  int32_t LaunchInstaller4PTJoin(const std::vector<Jvt::CStringW>& jids, const Jvt::CStringW& e,
                                 const Jvt::CStringW& t, int64_t n) override {
    return OrvaForceUpdateHelper().LaunchInstaller4PTJoin(jids, e, t, n);
  }
  int32_t LaunchInstaller4JoinMeeting(uint64_t n, const Jvt::CStringW& text,
                                      int32_t isJoin) override {
    return OrvaForceUpdateHelper().LaunchInstaller4JoinMeeting(n, text, isJoin);
  }
  bool ExecuteActionById(IOrvaForceUpdateHandler* h, int32_t id) override {
    return OrvaForceUpdateHelper().ExecuteActionById(h, id);
  }
};

}  // namespace

COrvaForceUpdateHelper* NewForceUpdateHelperAccess() {
  return new (std::nothrow) ForceUpdateHelperAccess();
}
