// The module's fixed protocol words, setting keys and option names, one definition each. The
// values are stored keys and peer words: they stay byte for byte as they are (spelling
// included).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "outside/jvt/jvt_string.h"

namespace kvpt_const {

// Messenger words.
extern const Jvt::CStringW kAtAll;                 // ".atall", the mention-everyone marker
extern const Jvt::CStringW kEmpty;                 // the shared empty text
extern const Jvt::CStringW kFilesSharedWithMe;     // "files_shared_with_me"
extern const Jvt::CStringW kListAllFiles;          // "list_all_files"
extern const Jvt::CStringW kFetchPrivateStickers;  // "fetch_private_stickers"
extern const Jvt::CStringW kSemicolon;             // ";"
extern const Jvt::CStringW kPrivateStorageNs;      // "jabber:iq:private"
extern const Jvt::CStringW kPrivateStorageNsSync;  // the same value, for the sync services
extern const Jvt::CStringW kNotifyNs;              // "orva:iq:notify"

// Telephone settings keys.
extern const Jvt::CStringW kCallHistorySyncToken;
extern const Jvt::CStringW kVoiceMailSyncToken;
extern const Jvt::CStringW kCallFromNumber;
extern const Jvt::CStringW kCallHistoryMissedCallCount;  // "call_history_misssed_call_count"
extern const Jvt::CStringW kCallHistoryNoMorePastData;
extern const Jvt::CStringW kVoiceMailNoMorePastData;
extern const Jvt::CStringW kCallerIdBlockedSelected;
extern const Jvt::CStringW kE911ServicePromptRead;        // "e911_service_prompt_readed"
extern const Jvt::CStringW kPreviousCalloutNumber;
extern const Jvt::CStringW kSettingsOptionValue;
extern const Jvt::CStringW kConnectPabContactsPromptRead; // "connect_pab_contacts_prompt_readed"
extern const Jvt::CStringW kCurrentSelectedSharedLineId;
extern const Jvt::CStringW kPbxUserStatus;

// Meeting option keys of the meeting instance's key/value updates.
extern const Jvt::CStringW kConfOptionEx;
extern const Jvt::CStringW kConfCallInNumber;
extern const Jvt::CStringW kConfTollFreeCallInNumber;
extern const Jvt::CStringW kConfUserPaid;
extern const Jvt::CStringW kConfFreeBusyStatus;
extern const Jvt::CStringW kConfShareStatus;
extern const Jvt::CStringW kConfAudioReady;
extern const Jvt::CStringW kConfCmrEnd;
extern const Jvt::CStringW kConfOption;
extern const Jvt::CStringW kConfIdentityOption;
extern const Jvt::CStringW kConfAppRecord;

// Messenger extension fields.
extern const Jvt::CStringW kExtPl, kExtDl, kExtTl, kExtId, kExtN, kExtS, kExtFile, kExtType;

// Messenger service words.
extern const Jvt::CStringW k500;
extern const Jvt::CStringW kHidden;
extern const Jvt::CStringW kInactive;

// XMPP command namespace.
extern const Jvt::CStringW kImCmdNs;  // "orva:imcmd"

// Private-storage sync.
extern const Jvt::CStringW kPsItemPrefix;  // "com.orvanet.ps."
extern const Jvt::CStringW kPsPrefix;      // "mm_ps_"
extern const std::string kChangeAdd;       // narrow "add"
extern const std::string kChangeRemove;    // narrow "remove"
extern const std::string kChangeUpdate;    // narrow "update"

// Telephone history sync modes.
extern const Jvt::CStringW kFullSync;         // "FSync"
extern const Jvt::CStringW kIncrementalSync;  // "ISync"

// Others.
extern const Jvt::CStringW kAt;           // "@"
extern const Jvt::CStringW kHttpPrefix;   // "http://"
extern const std::string kZeroInParens;   // narrow "(0)"
extern const Jvt::CStringW kHttpsPrefix;  // "https://"
extern const Jvt::CStringW kSlash;        // "/"
extern const Jvt::CStringW kMy;           // "my"
extern const Jvt::CStringW kNotes;        // "notes"
extern const Jvt::CStringW kRoomSystemSuffix;  // "@roomsystem"
extern const Jvt::CStringW kPublic;       // "_public_"
extern const std::string k999;            // narrow "999"
extern const Jvt::CStringW kOne;          // "1"

// The names of the two registered window messages of the room-application monitor.
extern const wchar_t kStopMonitorMessageName[];
extern const wchar_t kMonitorActiveNotifyMessageName[];

}  // namespace kvpt_const

// The two window-message ids, registered when the module loads (and on first use in a program
// that links the module statically).
uint32_t KVPT_WM_STOPMONITOR();
uint32_t KVPT_WM_MONITOR_ACTIVE_NOTIFY();
void KVPTRegisterWindowMessages();

// The room-application monitor (OrvaRoomMonitor.h): one object for the process.
class CMonitorRecoveryThread;
CMonitorRecoveryThread& MonitorRecoveryThread();

// The white-label language text (empty until the white-label layer sets it).
Jvt::CStringW& WhiteLabelLanguage();

// Process-wide tree maps of the meetings and calendars code and of the telephone's call
// repository.
std::map<Jvt::CStringW, Jvt::CStringW>& MeetingCalendarMap();
std::map<Jvt::CStringW, Jvt::CStringW>& CallRepositoryMapA();
std::map<Jvt::CStringW, Jvt::CStringW>& CallRepositoryMapB();
