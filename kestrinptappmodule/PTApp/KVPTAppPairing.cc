#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/PairingJoinParams.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/confinstance/LaunchConfRecordKeys.h"
#include "outside/websvc/kv_webservice.h"

void FillPairingJoinParams(KV_webservice::PairingJoinParams* record) {
  if (record == nullptr || g_app == nullptr) return;
  if (KV_webservice::IMeetingItem* item = g_app->GetActiveMeetingItem()) {
    record->meetingId = item->GetMeetingID();
    record->joinUrl = item->GetJoinURL();
    record->userName = item->GetUserName();
  }
  if (ITQNConfRecordStore* records = g_app->GetActiveInstanceRecords()) {
    records->ReadRecord(conf_record::kJoinOrvaToken, conf_record::kSectionPT, &record->orvaToken);
    records->ReadRecord(conf_record::kJoinQak, conf_record::kSectionPT, &record->qak);
  }
}
