// Commands a URL of the application's own protocol carries in its extension pairs ("cmd"):
// share an application in the running meeting, open a chat, share or save a cloud-drive file
// (in the meeting's chat or through the messenger and the cloud drive), mark a digital-signage
// launch.
#include <json/json.h>

#include <map>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/mmessager/FileManagers.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"

namespace {

Jvt::CStringW Member(const Json::Value& object, const char* name) {
  const Json::Value& v = object[name];
  return v.isString() ? Jvt::UTF8ToWide(v.asString()) : Jvt::CStringW();
}

// Every member as text: strings as they are, numbers and flags as written, anything else as
// compact JSON.
std::map<Jvt::CStringW, Jvt::CStringW> MemberTexts(const Json::Value& object) {
  std::map<Jvt::CStringW, Jvt::CStringW> texts;
  for (const std::string& name : object.getMemberNames()) {
    const Json::Value& v = object[name];
    std::string text;
    if (v.isString() || v.isNumeric() || v.isBool()) {
      text = v.asString();
    } else if (!v.isNull()) {
      Json::StreamWriterBuilder writer;
      writer["indentation"] = "";
      text = Json::writeString(writer, v);
    }
    texts[Jvt::UTF8ToWide(name)] = Jvt::UTF8ToWide(text);
  }
  return texts;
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
    m_confInstanceMgr->StartAppShare(Member(command, "app"), Member(command, "type"),
                                     Jvt::CStringW(), Member(command, "previewUrl"), 0);
  } else if (cmd == L"chat") {
    // The service answers with the chat's people at SinkJvtLaunchChat.
    KV_webservice::IKVWebServiceLaunch* launch =
        m_KVWebService != nullptr ? m_KVWebService->GetLaunch() : nullptr;
    // A request that cannot go out is a failed launch: the user interface hears of it, as it
    // would of a failed answer.
    if (launch == nullptr ||
        launch->LaunchChat(Member(command, "domain"), Member(command, "nonce")) == 0) {
      NotifyUrlLaunchFailed(Jvt::CStringW());
    }
  } else if (cmd == L"sic") {
    if (Member(command, "from").CompareNoCase(L"meeting") == 0) {
      ThirdPartyFileInfo file;
      file.previewUrl = Member(command, "previewUrl");
      file.downloadUrl = Member(command, "downloadUrl");
      // The name stays as the page wrote it until the messenger side's text coding decodes it.
      file.fileName = Member(command, "fileName");
      file.thumbnailUrl = Member(command, "thumbnailUrl");
      file.fileSize = Member(command, "fileSize");
      file.fileId = Member(command, "fileId");
      file.type = Member(command, "type");
      if (m_confInstanceMgr != nullptr) m_confInstanceMgr->Share3rdPartyFileInMeetingChat(file);
    } else if (m_messenger != nullptr) {
      m_messenger->WSResponse_FileIntegration(MemberTexts(command));
    }
  } else if (cmd == L"uic") {
    if (Member(command, "from").CompareNoCase(L"meeting") == 0) {
      if (m_confInstanceMgr != nullptr) {
        m_confInstanceMgr->Save3rdPartyFileInMeetingChat(Member(command, "result"));
      }
    } else if (m_fileIntegrationMgr != nullptr) {
      m_fileIntegrationMgr->ResponseForIntegrationSave(MemberTexts(command));
    }
  } else if (cmd == L"ds") {
    if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(71, 0);
    if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
      props->SetStringValue(L"com.orva.client.launchAction", L"url-ds", L"OrvaChat", 0);
    }
  }
  return 1;
}
