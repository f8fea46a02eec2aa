#include "kestrinptappmodule/pso/KVPTWebServiceSinkExt.h"

#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/pso/KVPTAppPso.h"
#include "outside/jvt/jvt_log.h"


namespace {

CKVPTAppPso* WhiteLabelApp() { return dynamic_cast<CKVPTAppPso*>(g_app); }

}  // namespace

void CKVPTWebServiceSinkExt::OnClientSync(const Jvt::CStringW& requestId, int32_t result,
                                          const std::vector<Jvt::CStringW>* siteList) {
  JVT_LOG(1) << "[CKVPTWebServiceSink::OnClientSync] RequestID:" << requestId
             << " Result:" << result;
  CKVPTAppPso* app = WhiteLabelApp();
  if (app == nullptr) return;
  // Domain and description alternate; a last domain without one has an empty description.
  std::vector<WStringPair> sites;
  if (siteList != nullptr) {
    for (size_t i = 0; i < siteList->size(); i += 2) {
      sites.push_back(WStringPair{(*siteList)[i],
                                  i + 1 < siteList->size() ? (*siteList)[i + 1] : Jvt::CStringW()});
    }
  }
  app->UserService().OnClientSync(sites, requestId, result);
}

int CKVPTWebServiceSinkExt::SinkLogin(KV_webservice::LoginResult* record) {
  if (record == nullptr) return 0;
  const int32_t code = record->result;
  JVT_LOG(1) << "[CKVPTWebServiceSink::SinkLogin] result=" << code;
  CKVPTAppPso* app = WhiteLabelApp();
  if (app == nullptr || app->m_pKVPTAppSink == nullptr) return 0;
  IKVPTAppSink* ui = app->m_pKVPTAppSink;

  if (code != 0) app->FlushPostLoginTasks(true);
  KV_webservice::LoginResponse* response = record->response;
  const bool roomList = response != nullptr && response->IsRoomListResponse();
  if (code != 0 || !roomList) {
    app->TakePartnerLoginError(reinterpret_cast<intptr_t>(record), 1);
  }
  // Several rooms: the user interface picks one; nothing else happens for this result.
  if (code == 0 && roomList && response->GetRoomList().size() > 1) {
    ui->OnAppEvent(66, reinterpret_cast<intptr_t>(record));
    const std::vector<KV_webservice::RoomListEntry>& rooms = response->GetRoomList();
    JVT_LOG(1) << "[CKVPTWebServiceSink::SinkLogin] Call OrvaPresence_OnGetRoomList to UI, size:"
               << rooms.size();
    ui->OnRoomList(rooms);
    delete record->response;
    record->response = nullptr;
    return 0;
  }
  if (code == 1012) app->ClearRoomPresenceValue();
  // The base handling raises event 66 itself (once per result).
  CKVPTWebServiceSink::SinkLogin(record);
  if (code == 0) {
    app->SendKeyValueToConf(kAsyncServerFeatureDisableKey,
                            app->IsWebDomainUnset() != 0 ? L"true" : L"false");
    app->FlushPostLoginTasks(true);
  }
  return 0;
}

int CKVPTWebServiceSinkExt::SinkGetReleaseNote(const Jvt::CStringW& requestId, int32_t success,
                                               const KV_webservice::ReleaseNoteRecord* record) {
  return CKVPTWebServiceSink::SinkGetReleaseNote(requestId, success, record);
}
