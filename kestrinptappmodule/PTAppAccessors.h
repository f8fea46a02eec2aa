// The module-wide accessors: free functions through which the module's classes reach the one
// application object (g_app) without holding a pointer to it. Each answers its default (null,
// 0, an empty text or nothing; PTApp_NavWebWithDefaultBrowser 1) while there is no
// application object: before start-up, after shutdown, in job processes. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

class IKVPTAppSink;
class IInvitationEventHandler;
class CKVPTDataHelper;
class CTQNPTXmppMgr;
class COrvaAccountManager;
class CQMPTMeetingMgr;
class IKVPTMeetingHelper;
struct ScheduleForUser;
namespace ns_orva_messager {
class COrvaMessenger;
class IOrvaMessagerUtil;
}  // namespace ns_orva_messager
namespace Jvt {
class IOrvaCryptoUtil;
}  // namespace Jvt
namespace ns_qpns {
class QpnsMgr;
}  // namespace ns_qpns
namespace KV_webservice {
class IMeetingItem;
class IKVWebServiceAPI;
struct ProfileItem;
}  // namespace KV_webservice

IKVPTAppSink* PTApp_GetUISink();
// The application object's invitation handler once start-up registered it, else null.
IInvitationEventHandler* PTApp_GetInvitationEventHandler();
// The messenger while the application object reports it ready, else null.
ns_orva_messager::COrvaMessenger* PTApp_GetMessenger();
// The application object as the messenger's utility, null without an application object.
ns_orva_messager::IOrvaMessagerUtil* PTApp_GetMessagerUtil();
// Tests only (off by default): while on, PTApp_GetMessenger and PTApp_GetMessagerUtil answer
// the given objects (null included) instead of the application object's.
void PTApp_SetMessengerTestOverride(bool on, ns_orva_messager::COrvaMessenger* messenger,
                                    ns_orva_messager::IOrvaMessagerUtil* util);
CKVPTDataHelper* PTApp_GetDataHelper();
// The social chat client's manager (the application's place 47), null without one.
CTQNPTXmppMgr* PTApp_GetXmppMgr();
int PTApp_IsLoginType2();
int PTApp_IsLoginType0();
void PTApp_GetWebURL(Jvt::CStringW* out);
void PTApp_GetSSOURL(Jvt::CStringW* out);
void PTApp_ReportSignInPageEvent(Jvt::CStringW name, int code);
// The crash report's "Last_Nav_URL" (without query and fragment, at most 127 characters).
void PTApp_SetLastNavUrl(const Jvt::CStringW& url);
Jvt::IOrvaCryptoUtil* PTApp_GetCryptoUtil();
COrvaAccountManager* PTApp_GetAccountManager();
// The web-service module's delete-event request of the Google calendar with the room's Google
// access token; 0 while the module offers no Google-calendar interface.
int PTApp_DeleteGoogleCalendarEvent(const Jvt::CStringW& calendarId,
                                    const Jvt::CStringW& eventId);
int PTApp_CheckProxy(const Jvt::CStringA& address, int value);
// The meeting manager's meeting helper (place 16).
IKVPTMeetingHelper* PTApp_GetMeetingHelper();
// The meeting manager itself (its operations outside the meeting helper).
CQMPTMeetingMgr* PTApp_GetMeetingMgr();
// The web-service module (place 20), null while there is none.
KV_webservice::IKVWebServiceAPI* PTApp_GetKVWebService();
// Whether there is an application object.
bool PTApp_HasInstance();
// The application's base64 decoder (its API place 13): 0 without an application object. Under
// the services' test override it decodes through the overriding module the same way.
int PTApp_Base64Decode(const Jvt::CStringA& input, Jvt::CStringA* out);
// The application's base64 encoder (its API place 14), likewise.
int PTApp_Base64Encode(const Jvt::CStringA& input, Jvt::CStringA* out);
// The application's file-transfer policy test: 1 while the host's policy disables file transfer
// (policy 40), 0 without an application object.
int PTApp_IsFileTransferDisabled();
// The application object's push-notification manager (place 39), null while there is none.
ns_qpns::QpnsMgr* PTApp_GetQpnsMgr();
// Tests only (off by default): while on, PTApp_HasInstance answers true and
// PTApp_GetKVWebService and PTApp_GetQpnsMgr answer the given objects (null included) instead of
// the application object's.
void PTApp_SetServicesTestOverride(bool on, KV_webservice::IKVWebServiceAPI* webService, ns_qpns::QpnsMgr* qpns);
// The application's meeting state (its meeting interface's place 0): 0 none, 1 or 2.
int PTApp_GetMeetingState();
// The schedule-for users (places 156 and 157), in order.
void PTApp_GetScheduleForUsers(std::vector<ScheduleForUser>* out);
// A reply to the calendar plug-in (place 186); 0 without an application object.
int PTApp_SendActionToCalendarPlugin(int32_t action, const Jvt::CStringW& text,
                                     const Jvt::CStringW& window);
// A meeting-detail request (place 214); 0 without an application object.
int PTApp_GetMeetingDetail(const Jvt::CStringW& key, int32_t flag, Jvt::CStringW* requestId,
                           const Jvt::CStringW& source, const Jvt::CStringW& extra);
void PTApp_GetMeetingCredential(Jvt::CStringA* credential, int64_t* expiresAt);
void PTApp_EmptyHook();
int PTApp_NavWebWithDefaultBrowser(const Jvt::CStringW& url);
// The service's web address (place 116); empty without an application object.
void PTApp_GetWebDomain(Jvt::CStringW* out);
// 1 when the signed-in account has the cloud-recording option (place 167), else 0.
int PTApp_HasCloudRecordingOption();
// Option bit 0x100000 of my account (the application's operation 168); 0 without it.
int PTApp_AccountOptionBit20();
KV_webservice::IMeetingItem* PTApp_GetActiveConfInstance();
// 1 with the entry at the index of the account's entry list, 0 for an index not below its
// count.
int PTApp_GetListEntry(int index, KV_webservice::ProfileItem* out);
