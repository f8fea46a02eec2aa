// The launch switches of the command line, the installer's launch configuration file and the
// launch the start-up acts on.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTApp/LogSafeText.h"
#include "kestrinptappmodule/accounts/LoginType.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

namespace {

constexpr wchar_t kVideoSection[] = L"DovenaVideo";
constexpr wchar_t kChatSection[] = L"OrvaChat";
constexpr wchar_t kLaunchActionKey[] = L"com.orva.client.launchAction";

Jvt::CStringW Switch(const Jvt::CommandLine* cl, const char* name) {
  return cl != nullptr ? cl->GetSwitchValueNative(name) : Jvt::CStringW();
}

bool HasSwitch(const Jvt::CommandLine* cl, const char* name) {
  return cl != nullptr && cl->HasSwitch(name);
}

// The command line as one text for a replay after an update.
Jvt::CStringW CommandLineText(const Jvt::CommandLine* cl) {
  std::string text;
  for (const auto& a : cl->GetArgs()) {
    if (!text.empty()) text += ' ';
    text += a;
  }
  for (const auto& [name, value] : cl->GetSwitches()) {
    if (!text.empty()) text += ' ';
    text += "--" + name + (value.empty() ? "" : "=" + value);
  }
  return Jvt::UTF8ToWide(text);
}

std::string RealFolder(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return {};
  return buf;
}

void WriteIfSet(Jvt::IAppContext* ctx, const wchar_t* key, const Jvt::CStringW& value) {
  if (!value.IsEmpty()) ctx->WriteString(key, value.GetString(), kVideoSection);
}

}  // namespace

bool CKVPTApp::IsWritableConfigFile(const Jvt::CStringW& path) {
  const std::string native = plat::paths::to_native(plat::text::wide_to_utf8(path.view()));
  if (native.empty() || native[0] != '/') return false;
  const size_t slash = native.rfind('/');
  const std::string dir = slash == 0 ? "/" : native.substr(0, slash);
  const std::string folder = RealFolder(plat::paths::to_native(
      plat::text::wide_to_utf8(ReadKVPTAppEndpoints().launchConfigFolder.view())));
  if (folder.empty() || RealFolder(dir) != folder) return false;
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

void CKVPTApp::ParseCommandLine(const Jvt::CStringW& text) {
  std::unique_ptr<Jvt::CommandLine> own;
  const Jvt::CommandLine* cl = nullptr;
  if (text.IsEmpty()) {
    cl = Jvt::CommandLine::ForCurrentProcess();
  } else {
    own = std::make_unique<Jvt::CommandLine>(Jvt::CommandLine::FromString(text.GetString()));
    cl = own.get();
  }
  if (cl == nullptr) {
    JVT_LOG(3) << "[CKVPTApp::ParseCommandLine] command line is NULL!";
    return;
  }

  if (HasSwitch(cl, "mcv") && m_forceUpdateHelper != nullptr &&
      m_forceUpdateHelper->IsNewerVersion(Switch(cl, "mcv")) != 0) {
    if (m_forceUpdateHelper->LaunchInstaller4CommandLine(CommandLineText(cl)) != 0) return;
  }
  if (HasSwitch(cl, "actionid")) {
    int id = 0;
    if (Jvt::StringToInt(Switch(cl, "actionid").view(), &id) && id > 0) {
      if (m_forceUpdateHelper != nullptr) {
        m_forceUpdateHelper->ExecuteActionById(static_cast<IOrvaForceUpdateHandler*>(this), id);
      }
      return;
    }
  }

  const Jvt::CStringW action = Switch(cl, "action");
  m_launchAction = action == L"join"       ? kLaunchJoin
                   : action == L"start"    ? kLaunchStart
                   : action == L"schedule" ? kLaunchSchedule
                                           : kLaunchNone;
  m_configFile = Switch(cl, "config");
  const Jvt::CStringW cid = Switch(cl, "cid");
  const Jvt::CStringW cno = Switch(cl, "cno");
  m_clickOnceURL = Switch(cl, "url");
  m_launchConfId = cid;
  m_launchConfNo = cno;
  JVT_LOG(1) << "[CKVPTApp::ParseCommandLine] Action=" << action << " Config file=" << m_configFile
             << " Conf ID =" << cid << " Conf no =" << cno
             << " ClickOnce URL=" << LogSafe(m_clickOnceURL);

  if (m_launchAction == kLaunchJoin) {
    if (m_configFile.IsEmpty()) return;
    if (!IsWritableConfigFile(m_configFile)) {
      // A file elsewhere (or a link) is never written: the join keeps the switches' values.
      JVT_LOG(2) << "[CKVPTApp::ParseCommandLine] the configuration file is not a regular file "
                    "in the launch folder; it is not written";
      return;
    }
    Jvt::IAppContext* ctx = Jvt::CreateAppContext(m_configFile.GetString(), 0, 0);
    if (ctx == nullptr) return;
    ctx->Lock();
    int64_t option = 0;
    if (!cid.IsEmpty() || !cno.IsEmpty()) {
      WriteIfSet(ctx, L"confid", cid);
      WriteIfSet(ctx, L"confno", cno);
      if (!ctx->ReadInt64(L"conf.option", &option, kVideoSection)) option = 0;
      ctx->WriteInt64(L"conf.option", option | 0x2 | 0x4, kVideoSection);
      if (HasSwitch(cl, "pwd")) ctx->WriteString(L"pwd", Switch(cl, "pwd").GetString(), kVideoSection);
    } else {
      if (!ctx->ReadInt64(L"conf.option", &option, kVideoSection)) option = 0;
      ctx->WriteInt64(L"conf.option", option | 0x2 | 0x4, kVideoSection);
      Jvt::CStringW confid, confno, qc, pwd;
      ctx->ReadString(L"confid", &confid, kVideoSection);
      ctx->ReadString(L"confno", &confno, kVideoSection);
      ctx->ReadString(L"qc", &qc, kVideoSection);
      ctx->ReadString(L"pwd", &pwd, kVideoSection);
      WriteIfSet(ctx, L"confid", confid);
      WriteIfSet(ctx, L"confno", confno);
      WriteIfSet(ctx, L"pwd", pwd);
      WriteIfSet(ctx, L"conf.qcaddress", qc);
    }
    ctx->Unlock();
    return;
  }

  m_launchConfId = cid;
  m_launchConfNo = cno;
  if (!m_configFile.IsEmpty()) {
    Jvt::IAppContext* ctx = Jvt::CreateAppContext(m_configFile.GetString(), 0, 0);
    if (ctx == nullptr) return;
    Jvt::CStringW v;
    if (ctx->ReadString(L"stype", &v, kVideoSection)) m_snsType = v;
    if (ctx->ReadString(L"sid", &v, kVideoSection)) m_snsId = v;
    if (ctx->ReadString(L"token", &v, kVideoSection)) m_snsToken = v;
    if (ctx->ReadString(L"uid", &v, kVideoSection)) m_snsUserId = v;
    if (ctx->ReadString(L"uname", &v, kVideoSection)) m_snsUserName = v;
    if (ctx->ReadString(L"confid", &v, kVideoSection)) m_launchConfId = v;
    if (ctx->ReadString(L"confno", &v, kVideoSection)) m_launchConfNo = v;
    JVT_LOG(1) << "[CKVPTApp::ParseCommandLine] Start with config file, SNSType:" << m_snsType
               << " SNSID:" << m_snsId << " Token:" << m_snsToken.GetLength()
               << " userid:" << m_snsUserId << " userName:" << m_snsUserName
               << " confID:" << m_launchConfId << " confno:" << m_launchConfNo;
  }
  if (m_snsId.IsEmpty() || m_snsUserId.IsEmpty() || m_snsToken.IsEmpty()) {
    if (HasSwitch(cl, "stype")) m_snsType = Switch(cl, "stype");
    if (HasSwitch(cl, "sid")) m_snsId = Switch(cl, "sid");
    if (HasSwitch(cl, "token")) m_snsToken = Switch(cl, "token");
    if (HasSwitch(cl, "uid")) m_snsUserId = Switch(cl, "uid");
    if (HasSwitch(cl, "uname")) {
      Jvt::CStringW name = Switch(cl, "uname");
      KV_webservice::IKVWebServiceMain* main =
          m_KVWebService != nullptr ? m_KVWebService->GetMain() : nullptr;
      if (main != nullptr) {
        Jvt::CStringA decoded;
        if (main->DecodeText(Jvt::WideToUTF8(name.view()), &decoded, 1)) {
          name = Jvt::UTF8ToWide(decoded.view());
        }
      }
      m_snsUserName = name;
    }
  }
}

int CKVPTApp::LoadConfigFileFromInstaller() {
  if (m_configFile.IsEmpty()) return 1;
  Jvt::IAppContext* ctx = Jvt::CreateAppContext(m_configFile.GetString(), 0, 0);
  if (ctx == nullptr) return 0;
  Jvt::CStringW confid, confno, pwd;
  ctx->ReadString(L"confid", &confid, kVideoSection);
  ctx->ReadString(L"confno", &confno, kVideoSection);
  ctx->ReadString(L"pwd", &pwd, kVideoSection);
  JVT_LOG(1) << "[CKVPTApp::LoadConfigFileFromInstaller] " << " confid=" << confid
             << " confno=" << confno << " pwd=" << pwd.GetLength();
  return 1;
}

void CKVPTApp::HandleLaunchAction(int* handled, int* clickOnceFlag) {
  *handled = 0;
  *clickOnceFlag = 0;
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  KV_webservice::PTJoinParam param;
  param.snsType = m_snsType;
  param.snsId = m_snsId;
  param.snsToken = m_snsToken;
  param.snsUserId = m_snsUserId;
  param.snsUserName = m_snsUserName;
  const std::map<Jvt::CStringW, Jvt::CStringW> no_extra;
  auto write = [props](const wchar_t* action) {
    props->SetStringValue(kLaunchActionKey, action, kChatSection, 0);
  };

  if (props != nullptr) {
    if (m_launchAction == kLaunchSchedule) {
      write(L"schedule");
      ReceivedWebSwitchAccountAction(param, no_extra);
      *handled = 1;
    } else if (m_launchAction == kLaunchJoin) {
      DoWebStartOrJoin();
      JVT_LOG(1) << "[CKVPTApp::NotifyAfterAppInit] This is a web-join action, write join action "
                    "to memory.";
      write(L"join");
      *handled = 1;
    } else if (!m_snsId.IsEmpty() && !m_snsToken.IsEmpty() && !m_snsUserId.IsEmpty()) {
      write(LoginTypeFromString(m_snsType) == Jvt::SNS_LOCAL ? L"join" : L"start");
      param.confId = m_launchConfId;
      param.confNo = m_launchConfNo;
      param.actionType = m_launchAction == kLaunchStart ? 1 : 2;
      ReceivedWebStartAction(param, no_extra);
      *handled = 1;
    } else if (m_launchAction == kLaunchStart) {
      write(L"start-no-login");
      *handled = 1;
    }
  }

  if (!m_clickOnceURL.IsEmpty() && props != nullptr) {
    int kind = 0;
    if (HandleUrlAction(m_clickOnceURL, 1, &kind) == 1) {
      JVT_LOG(1) << "[CKVPTApp::NotifyAfterAppInit] This is a click-once-join action, write join "
                    "action to memory.";
      write(kind == 2 ? L"join" : kind == 1 ? L"start" : L"start-no-login");
      *clickOnceFlag = 1;
      *handled = 1;
    }
  }
  m_clickOnceURL.Empty();
}
