// A meeting handed back because the PC must restart: its launch parameters are stored as a
// client action (type 6) that survives the restart, the room application is put in the user's
// auto-start list when it is not there, and the PC is asked to restart. At the next start-up
// the action is taken once (its id reset at once, the action deleted, ignored after 30
// minutes) and the meeting is reconnected; the auto-start value is removed when this feature
// added it.
#include "kestrinptappmodule/PTApp/OrvaSystemUtil.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/win/win.h"

namespace {

constexpr wchar_t kSection[] = L"OrvaChat";
constexpr wchar_t kActionIdKey[] = L"conf.restart_join.action.id";
constexpr wchar_t kNeedUnregKey[] = L"conf.restart_join.auto_start.need_unreg";
constexpr int32_t kRestartJoinActionType = 6;
constexpr int64_t kActionLifetimeSeconds = 1800;
constexpr int64_t kOptionRestartRejoin = 0x400000;
constexpr uint32_t kRunKeyReadWrite = 0x2001F;

int64_t NowSeconds() { return Jvt::Time::Now().ToInternalValue() / 1000000; }

}  // namespace

bool RestartAndRejoin_RemoveAutoStart() {
  plat::registry::key_t key;
  if (plat::registry::open_key(plat::registry::hive::current_user,
                               "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                               kRunKeyReadWrite, &key) != plat::registry::ok) {
    return false;
  }
  const bool removed = plat::registry::delete_value(key, "Orva") == plat::registry::ok;
  plat::registry::close_key(&key);
  return removed;
}

bool RestartAndRejoin_UndoAutoStart() {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  int32_t needUnreg = 0;
  if (props != nullptr && props->GetIntValue(kNeedUnregKey, &needUnreg, kSection) == 1 &&
      needUnreg != 0) {
    props->SetIntValue(kNeedUnregKey, 0, kSection);
    return RestartAndRejoin_RemoveAutoStart();
  }
  return true;
}

bool RestartAndRejoin_VerifyRestartMechanismIsGood() {
  if (IsAutoStartRegistered()) return true;
  if (!RegisterAutoStart()) return false;
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetIntValue(kNeedUnregKey, 1, kSection);
  }
  return true;
}

bool RestartAndRejoin_StoreLCPAsAction(KV_webservice::ILaunchConfParam* param) {
  Jvt::IOrvaClientActionData* actions = Jvt::GetOrvaClientActionData();
  if (actions == nullptr) {
    JVT_LOG(3) << "[RestartAndRejoin_StoreLCPAsAction] Failed to GetOrvaClientActionData";
    return false;
  }
  Jvt::CStringA base64;
  if (param == nullptr || param->SaveToBase64(&base64) == 0) {
    JVT_LOG(3) << "[RestartAndRejoin_StoreLCPAsAction] ArchiveToBase64String Failed";
    return false;
  }
  Jvt::ClientActionRecord action;
  action.type = kRestartJoinActionType;
  action.param1 = Jvt::CStringW(plat::text::utf8_to_wide(base64.view()));
  action.createTime = NowSeconds();
  const int32_t id = actions->AddAction(action);
  if (id == -1) {
    JVT_LOG(3) << "[RestartAndRejoin_StoreLCPAsAction] AddAction Failed";
    return false;
  }
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) {
    JVT_LOG(3) << "[RestartAndRejoin_StoreLCPAsAction] GetOrvaAppPropData Failed";
    return false;
  }
  if (!props->SetIntValue(kActionIdKey, id, kSection)) {
    JVT_LOG(3) << "[RestartAndRejoin_StoreLCPAsAction] Store as KEY-VALUE Failed";
    return false;
  }
  JVT_LOG(1) << "[RestartAndRejoin_StoreLCPAsAction] Successfully store action: " << id;
  return true;
}

void CTQNConfInstanceMgrImpl::OnRestartMachineAndRejoin(CTQNConfInstance* instance) {
  Jvt::COrvaMainDBTransactionBlock block(0);
  if (!RestartAndRejoin_VerifyRestartMechanismIsGood()) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::OnRestartMachineAndRejoin] "
                  "RestartAndRejoin_VerifyRestartMechanismIsGood Failed";
    return;
  }
  if (instance == nullptr) return;
  KV_webservice::ILaunchConfParam* param = instance->GetLaunchConfParam();
  if (param == nullptr) {
    JVT_LOG(1) << "[CTQNConfInstanceMgr::OnRestartMachineAndRejoin] Failed to get LCP.";
    return;
  }
  if (!RestartAndRejoin_StoreLCPAsAction(param)) {
    JVT_LOG(1) << "[CTQNConfInstanceMgr::OnRestartMachineAndRejoin] "
                  "RestartAndRejoin_StoreLCPAsAction Failed";
    return;
  }
  block.End();
  if (RestartComputer()) {
    plat::win::post_quit_message(0);
    return;
  }
  JVT_LOG(1) << "[CTQNConfInstanceMgr::OnRestartMachineAndRejoin] "
                "RestartAndRejoin_RestartMachine Failed";
  RestartAndRejoin_UndoAutoStart();
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetIntValue(kActionIdKey, -1, kSection);
  }
}

KV_webservice::ILaunchConfParam* CTQNConfInstanceMgrImpl::RestartAndRejoin_ReadLCPFromAction() {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) {
    JVT_LOG(1) << "[CTQNConfInstanceMgr::RestartAndRejoin_ReadLCPFromAction] GetOrvaAppPropData "
                  "Failed";
    return nullptr;
  }
  int32_t id = -1;
  if (props->GetIntValue(kActionIdKey, &id, kSection) != 1) {
    JVT_LOG(1) << "[CTQNConfInstanceMgr::RestartAndRejoin_ReadLCPFromAction] No restart join "
                  "action id.";
    return nullptr;
  }
  if (id == -1) return nullptr;
  // An action is used at most once, whatever happens next.
  props->SetIntValue(kActionIdKey, -1, kSection);
  Jvt::IOrvaClientActionData* actions = Jvt::GetOrvaClientActionData();
  if (actions == nullptr) {
    JVT_LOG(1) << "[CTQNConfInstanceMgr::RestartAndRejoin_ReadLCPFromAction] "
                  "GetOrvaClientActionData failed.";
    return nullptr;
  }
  Jvt::ClientActionRecord action;
  if (actions->QueryAction(id, &action) != 1) {
    JVT_LOG(1) << "[CTQNConfInstanceMgr::RestartAndRejoin_ReadLCPFromAction] QueryAction failed "
                  "for id:"
               << id;
    return nullptr;
  }
  actions->DeleteAction(id);
  if (action.type != kRestartJoinActionType || action.param1.IsEmpty()) {
    JVT_LOG(1) << "[CTQNConfInstanceMgr::RestartAndRejoin_ReadLCPFromAction] Not a valid action.";
    return nullptr;
  }
  if (action.createTime != 0 && NowSeconds() - action.createTime >= kActionLifetimeSeconds) {
    JVT_LOG(1) << "[CTQNConfInstanceMgr::RestartAndRejoin_ReadLCPFromAction] There is a overtime "
                  "action just ignored.";
    return nullptr;
  }
  KV_webservice::ILaunchConfParam* param = CreateLaunchConfParam();
  if (param == nullptr) return nullptr;
  const Jvt::CStringA base64(plat::text::wide_to_utf8(action.param1.view()));
  if (param->LoadFromBase64(base64) != 0) return param;
  ReleaseLaunchConfParam(param);
  JVT_LOG(1) << "[CTQNConfInstanceMgr::RestartAndRejoin_ReadLCPFromAction] ParseFromBase64String "
                "failed.";
  return nullptr;
}

void CTQNConfInstanceMgrImpl::CheckRestartAndRejoin() {
  RestartAndRejoin_UndoAutoStart();
  KV_webservice::ILaunchConfParam* param = RestartAndRejoin_ReadLCPFromAction();
  if (param == nullptr) return;
  if (KV_webservice::IMeetingItem* item = param->GetMeetingItem()) {
    item->SetMeetingOption(item->GetMeetingOption() | kOptionRestartRejoin);
  }
  // Reason 5 (restart) unless a reconnect reason is pending: DoConfReconnectJob picks it.
  DoConfReconnectJob(param, 1);
}
