// Small helpers the messenger's operations share: the idle detector behind the user
// interface's idle query, and tests on records.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace tqn_xmpp {
struct EditMessageInfo;
}  // namespace tqn_xmpp

namespace ns_orva_messager {

class COrvaFileDownloadInfo;
class COrvaMessengerData;
class IOrvaFile;

// Binds the file to the download info of the id when it has none; the bound info or null.
COrvaFileDownloadInfo* BindDownloadInfoOf(COrvaMessengerData* data, IOrvaFile* file, const Jvt::CStringW& fileId);
// Marks the file as a complete local file (13), or as a failed download (11).
void MarkDownloadResult(IOrvaFile* file, bool succeeded);

// The time since the user's last input in milliseconds (0 when unknown). The application
// object points this at the system's answer; 0 until it does.
using SystemIdleMsHook = int64_t (*)();
void SetSystemIdleMsHook(SystemIdleMsHook hook);
int64_t GetSystemIdleMs();

// The names of the web's room systems of the signed-in account (the application object's API
// operation 221), for the IM data after each web sign-in. False, nothing written, while no
// application object answers: the application object points this at itself.
using WebRoomSystemNamesHook = bool (*)(std::vector<Jvt::CStringW>* out);
void SetWebRoomSystemNamesHook(WebRoomSystemNamesHook hook);
bool GetWebRoomSystemNames(std::vector<Jvt::CStringW>* out);

// A decimal text as a signed 64-bit number; 0 when it does not convert (a stored time of 0
// means not set).
int64_t DecimalOr0(const Jvt::CStringW& text);

// An availability alert's expiry as the database and the server write it: milliseconds since
// 1970 in decimal. Parsing answers false for a text that is not one whole number.
Jvt::CStringW AlertTimeText(Jvt::Time t);
bool ParseAlertTimeText(const Jvt::CStringW& text, Jvt::Time& out);
inline int64_t AlertTimeInMs(Jvt::Time t) { return t.ToInternalValue() / 1000; }

// The folder name of a session id or JID: the id itself when it is one plain path component
// (no separator or control character, not "." or "..", at most 255 bytes), else every byte
// outside letters, digits and "-._~@" as %XX. Never leaves the folder it is put in.
std::string SessionFolderName(const Jvt::CStringW& sessionId);

struct IdleState_s {
  int32_t idle = 0;
  Jvt::Time lastCheck;
};

// True once when the user has been idle for the threshold (minutes) and may go idle; sets
// outBecameActive once when input resumes after that (200 ms or less of idle time).
bool CheckIdleState(int32_t thresholdInMinutes, IdleState_s& state, int32_t& outBecameActive,
                    int32_t mayGoIdle);

// The value under a key, or an empty text.
Jvt::CStringA StringMap_GetValue(const std::map<Jvt::CStringA, Jvt::CStringA>& map, const Jvt::CStringA& key);

// A sending-file record of a file share (1, 2) or a sticker (3).
inline bool IsSendingFileKind(int32_t kind) { return kind == 1 || kind == 2 || kind == 3; }

// An edit that names its file: the first two of its trailing texts are present.
bool EditHasFileTexts(const tqn_xmpp::EditMessageInfo& edit);

class IOrvaMessage;

// Stores a system notification's template, its placeholder values and a count into a message
// (a message of the messenger's own class; others are left as they are).
void SetMessageSNSInfo(IOrvaMessage* message, const Jvt::CStringW& text, const std::vector<Jvt::CStringW>& values,
                       int32_t count);

// A group whose option word has bit 3 (8) clear and bit 4 (16) set.
inline bool IsGroupOptionSet(uint32_t option) { return (option & 8u) == 0 && (option & 16u) != 0; }

}  // namespace ns_orva_messager
