// Commands a URL of the application's own protocol carries in its extension pairs ("cmd"):
// share an application in the running meeting, save a cloud-drive file in its chat, mark a
// digital-signage launch.
#include <json/json.h>

#include <map>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"

namespace {

Jvt::CStringW Member(const Json::Value& object, const char* name) {
  const Json::Value& v = object[name];
  return v.isString() ? Jvt::UTF8ToWide(v.asString()) : Jvt::CStringW();
}

}  // namespace

int CKVPTApp::HandleExtActionCommand(const Json::Value& command) {
  if (!command.isObject() || !command.isMember("cmd")) return 0;
  const Jvt::CStringW cmd = Member(command, "cmd");
  if (cmd == L"sim") {
    // Sharing starts only for the page the running meeting vouched for.
    std::map<Jvt::CStringW, Jvt::CStringW> pairs;
    if (command.isMember("cnonce")) pairs[Jvt::CStringW(L"cnonce")] = Member(command, "cnonce");
    if (VerifyWebActionNonce(pairs) != 1) {
      JVT_LOG(2) << "[CKVPTApp::HandleExtActionCommand] sim: nonce check failed";
      return 1;
    }
    if (!command.isMember("app") || m_confInstanceMgr == nullptr) return 1;
    int64_t type = 0;
    Jvt::StringToInt64(Member(command, "type").view(), &type);
    m_confInstanceMgr->StartAppShare(Member(command, "app"), static_cast<int32_t>(type),
                                     Jvt::CStringW(), Member(command, "previewUrl"), 0);
  } else if (cmd == L"uic" && Member(command, "from").CompareNoCase(L"meeting") == 0) {
    if (m_confInstanceMgr != nullptr) {
      m_confInstanceMgr->Save3rdPartyFileInMeetingChat(Member(command, "result"));
    }
  } else if (cmd == L"ds") {
    if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(71, 0);
    if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
      props->SetStringValue(L"com.orva.client.launchAction", L"url-ds", L"OrvaChat", 0);
    }
  } else if (cmd == L"chat" || cmd == L"sic" || cmd == L"uic") {
    // The chat launch and the messenger's and cloud drive's file answers come with their
    // modules.
    JVT_LOG(2) << "[CKVPTApp::HandleExtActionCommand] command not available yet: " << cmd;
  }
  return 1;
}
