#include "kestrinptappmodule/PTApp/KVPTAppConstants.h"

#include <atomic>
#include <mutex>

#include "platform/win/win.h"

namespace kvpt_const {

const Jvt::CStringW kAtAll = L".atall";
const Jvt::CStringW kEmpty;
const Jvt::CStringW kFilesSharedWithMe = L"files_shared_with_me";
const Jvt::CStringW kListAllFiles = L"list_all_files";
const Jvt::CStringW kFetchPrivateStickers = L"fetch_private_stickers";
const Jvt::CStringW kSemicolon = L";";
const Jvt::CStringW kPrivateStorageNs = L"jabber:iq:private";
const Jvt::CStringW kPrivateStorageNsSync = kPrivateStorageNs;
const Jvt::CStringW kNotifyNs = L"orva:iq:notify";

const Jvt::CStringW kCallHistorySyncToken = L"call_history_sync_token";
const Jvt::CStringW kVoiceMailSyncToken = L"voice_mail_sync_token";
const Jvt::CStringW kCallFromNumber = L"call_from_number";
const Jvt::CStringW kCallHistoryMissedCallCount = L"call_history_misssed_call_count";
const Jvt::CStringW kCallHistoryNoMorePastData = L"call_history_no_more_past_data";
const Jvt::CStringW kVoiceMailNoMorePastData = L"voice_mail_no_more_past_data";
const Jvt::CStringW kCallerIdBlockedSelected = L"caller_id_blocked_selected";
const Jvt::CStringW kE911ServicePromptRead = L"e911_service_prompt_readed";
const Jvt::CStringW kPreviousCalloutNumber = L"previous_callout_number";
const Jvt::CStringW kSettingsOptionValue = L"settings_option_value";
const Jvt::CStringW kConnectPabContactsPromptRead = L"connect_pab_contacts_prompt_readed";
const Jvt::CStringW kCurrentSelectedSharedLineId = L"current_selected_shared_lineid";
const Jvt::CStringW kPbxUserStatus = L"pbx_user_status";

const Jvt::CStringW kConfOptionEx = L"conf.optionEx";
const Jvt::CStringW kConfCallInNumber = L"conf.callinnumber";
const Jvt::CStringW kConfTollFreeCallInNumber = L"conf.tollfreecallinnumber";
const Jvt::CStringW kConfUserPaid = L"conf.userpaid";
const Jvt::CStringW kConfFreeBusyStatus = L"com.orva.conf.general.settingex.freebusystatus";
const Jvt::CStringW kConfShareStatus = L"conf.share.status";
const Jvt::CStringW kConfAudioReady = L"conf.audio.ready";
const Jvt::CStringW kConfCmrEnd = L"com.orva.conf.cmrend";
const Jvt::CStringW kConfOption = L"conf.option";
const Jvt::CStringW kConfIdentityOption = L"conf.identity.option";
const Jvt::CStringW kConfAppRecord = L"com.orva.client.meet.apprecord";

const Jvt::CStringW kExtPl = L"pl", kExtDl = L"dl", kExtTl = L"tl", kExtId = L"id", kExtN = L"n",
                    kExtS = L"s", kExtFile = L"extfile", kExtType = L"type";

const Jvt::CStringW k500 = L"500";
const Jvt::CStringW kHidden = L"hidden";
const Jvt::CStringW kInactive = L"inactive";

const Jvt::CStringW kImCmdNs = L"orva:imcmd";

const Jvt::CStringW kPsItemPrefix = L"com.orvanet.ps.";
const Jvt::CStringW kPsPrefix = L"mm_ps_";
const std::string kChangeAdd = "add";
const std::string kChangeRemove = "remove";
const std::string kChangeUpdate = "update";

const Jvt::CStringW kFullSync = L"FSync";
const Jvt::CStringW kIncrementalSync = L"ISync";

const Jvt::CStringW kAt = L"@";
const Jvt::CStringW kHttpPrefix = L"http://";
const std::string kZeroInParens = "(0)";
const Jvt::CStringW kHttpsPrefix = L"https://";
const Jvt::CStringW kSlash = L"/";
const Jvt::CStringW kMy = L"my";
const Jvt::CStringW kNotes = L"notes";
const Jvt::CStringW kRoomSystemSuffix = L"@roomsystem";
const Jvt::CStringW kPublic = L"_public_";
const std::string k999 = "999";
const Jvt::CStringW kOne = L"1";

const wchar_t kStopMonitorMessageName[] = L"WM_STOPMONITOR_{ABE0EB3C-6A2E-4372-83FB-08F32160ACAC}";
const wchar_t kMonitorActiveNotifyMessageName[] =
    L"WM_MONITOR_ACTIVE_NOTIFY_{72CC44FE-583D-4879-BE35-D9FCDD13BD9B}";

}  // namespace kvpt_const

namespace {

std::atomic<uint32_t> g_stopMonitorMsg{0};
std::atomic<uint32_t> g_monitorActiveNotifyMsg{0};

}  // namespace

void KVPTRegisterWindowMessages() {
  if (g_stopMonitorMsg.load() == 0) {
    g_stopMonitorMsg = plat::win::register_window_message(kvpt_const::kStopMonitorMessageName);
  }
  if (g_monitorActiveNotifyMsg.load() == 0) {
    g_monitorActiveNotifyMsg =
        plat::win::register_window_message(kvpt_const::kMonitorActiveNotifyMessageName);
  }
}

uint32_t KVPT_WM_STOPMONITOR() {
  KVPTRegisterWindowMessages();
  return g_stopMonitorMsg;
}

uint32_t KVPT_WM_MONITOR_ACTIVE_NOTIFY() {
  KVPTRegisterWindowMessages();
  return g_monitorActiveNotifyMsg;
}

Jvt::CStringW& WhiteLabelLanguage() {
  static Jvt::CStringW language;
  return language;
}

std::map<Jvt::CStringW, Jvt::CStringW>& MeetingCalendarMap() {
  static std::map<Jvt::CStringW, Jvt::CStringW> m;
  return m;
}
std::map<Jvt::CStringW, Jvt::CStringW>& CallRepositoryMapA() {
  static std::map<Jvt::CStringW, Jvt::CStringW> m;
  return m;
}
std::map<Jvt::CStringW, Jvt::CStringW>& CallRepositoryMapB() {
  static std::map<Jvt::CStringW, Jvt::CStringW> m;
  return m;
}
