/*
 * Free functions forward each request to the one application object in g_app, testing it for null
 * on every call, so a caller never holds a pointer that could outlive it. Two override records
 * stand in front of g_app: the messenger accessors look at one first, the web-service, push,
 * base64 and instance accessors at the other. While a record is on, its accessors do not fall back
 * to g_app. At static initialisation the address of PTApp_GetMessenger is handed to the message
 * records, so their lookups take the same path.
 */
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/PTAppChatAccessors.h"

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppBase64.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/qpns/QpnsMgr.h"
#include "outside/jvt/policy.h"

namespace {
// The test override of the messenger accessors; never set outside tests.
struct MessengerTestOverride {
  // A flag apart from the pointers, because null is itself a valid override: on with a null
  // messenger answers null even while an application object exists.
  bool on = false;
  ns_orva_messager::COrvaMessenger* messenger = nullptr;
  ns_orva_messager::IOrvaMessagerUtil* util = nullptr;
};
// Holds plain pointers that nothing here deletes, so the objects given must live until the
// override is switched off.
MessengerTestOverride g_messengerOverride;
// The test override of the services' accessors; never set outside tests.
struct ServicesTestOverride {
  bool on = false;
  KV_webservice::IKVWebServiceAPI* webService = nullptr;
  ns_qpns::QpnsMgr* qpns = nullptr;
};
ServicesTestOverride g_servicesOverride;
// The messenger's records live below the module core; they reach the messenger through it.
const bool g_messageAccessorSet =
    (ns_orva_messager::SetMessageMessengerAccessor(&PTApp_GetMessenger), true);
}  // namespace

// Switching off resets the whole record, so pointers passed together with on == false are dropped.
void PTApp_SetMessengerTestOverride(bool on, ns_orva_messager::COrvaMessenger* messenger,
                                    ns_orva_messager::IOrvaMessagerUtil* util) {
  g_messengerOverride = on ? MessengerTestOverride{true, messenger, util} : MessengerTestOverride{};
}

// The cast selects the utility base inside the application object, whose address may differ from
// g_app itself. The messenger's readiness is not asked here, so this can answer an object while
// PTApp_GetMessenger still answers null.
ns_orva_messager::IOrvaMessagerUtil* PTApp_GetMessagerUtil() {
  if (g_messengerOverride.on) return g_messengerOverride.util;
  return g_app != nullptr ? static_cast<ns_orva_messager::IOrvaMessagerUtil*>(g_app) : nullptr;
}

IKVPTAppSink* PTApp_GetUISink() { return g_app != nullptr ? g_app->m_pKVPTAppSink : nullptr; }

// The handler has a global of its own, so g_app is not consulted.
IInvitationEventHandler* PTApp_GetInvitationEventHandler() { return g_invitationEventHandler; }

ns_orva_messager::COrvaMessenger* PTApp_GetMessenger() {
  if (g_messengerOverride.on) return g_messengerOverride.messenger;
  return g_app != nullptr ? g_app->GetMessenger() : nullptr;
}

CKVPTDataHelper* PTApp_GetDataHelper() {
  return g_app != nullptr ? g_app->GetDataHelper() : nullptr;
}

CTQNPTXmppMgr* PTApp_GetXmppMgr() { return g_app != nullptr ? g_app->GetXmppMgr() : nullptr; }

// A result of 0 can mean either state 0 or no application object; PTApp_HasInstance helps to tell
// them apart.
int PTApp_GetIMState() { return g_app != nullptr ? g_app->GetIMState() : 0; }
void PTApp_SetIMState(int state) {
  if (g_app != nullptr) g_app->SetIMState(state);
}
void PTApp_ResetDataHelper(int reason) {
  if (g_app != nullptr) g_app->ResetDataHelper(reason);
}
void PTApp_OnIMSignedOffByServer() {
  if (g_app != nullptr) g_app->OnIMSignedOffByServer();
}
void PTApp_SetMyAvatarPath(const Jvt::CStringW& path) {
  if (g_app != nullptr) g_app->SetMyAvatarPath(path);
}
void PTApp_SetMyScreenName(const Jvt::CStringW& name) {
  if (g_app != nullptr) g_app->SetMyScreenName(name);
}

// Without an application object this and PTApp_IsLoginType0 both answer 0, so a 0 from one does
// not imply the other type. The null test comes first so that a missing object is not taken for
// login type 0.
int PTApp_IsLoginType2() { return g_app != nullptr && g_app->GetPTLoginType() == 2 ? 1 : 0; }
int PTApp_IsLoginType0() { return g_app != nullptr && g_app->GetPTLoginType() == 0 ? 1 : 0; }

// The text is emptied when there is no application object, so an address from an earlier call does
// not survive in the caller's string.
void PTApp_GetWebURL(Jvt::CStringW* out) {
  if (out == nullptr) return;
  if (g_app == nullptr) {
    out->Empty();
    return;
  }
  g_app->GetWebURL(out, 0);
}

void PTApp_GetSSOURL(Jvt::CStringW* out) {
  if (out == nullptr) return;
  *out = g_app != nullptr ? g_app->GetSSODomain(nullptr) : Jvt::CStringW();
}

void PTApp_ReportSignInPageEvent(Jvt::CStringW name, int code) {
  if (g_app != nullptr) g_app->OnSignInPageEvent(0, name, code);
}

// An empty address is not passed on, so it does not replace the address recorded before.
void PTApp_SetLastNavUrl(const Jvt::CStringW& url) {
  if (g_app != nullptr && !url.IsEmpty()) g_app->SetLastNavURLProperty(url);
}

Jvt::IOrvaCryptoUtil* PTApp_GetCryptoUtil() {
  return g_app != nullptr ? g_app->MM_GetWebServiceUtility() : nullptr;
}

COrvaAccountManager* PTApp_GetAccountManager() {
  return g_app != nullptr ? g_app->m_accountMgr : nullptr;
}

int PTApp_DeleteGoogleCalendarEvent(const Jvt::CStringW& calendarId,
                                    const Jvt::CStringW& eventId) {
  return g_app != nullptr ? g_app->GC_DeleteEvent(calendarId, eventId) : 0;
}

int PTApp_CheckProxy(const Jvt::CStringA& address, int value) {
  return g_app != nullptr ? g_app->CheckProxy(address, value) : 0;
}

// The names cross in this pair: the helper interface comes from the application's GetMeetingMgr,
// and the manager below from its GetMeetingHelper. Swapping the calls to match the names would
// exchange the two objects.
IKVPTMeetingHelper* PTApp_GetMeetingHelper() {
  return g_app != nullptr ? g_app->GetMeetingMgr() : nullptr;
}

CQMPTMeetingMgr* PTApp_GetMeetingMgr() {
  return g_app != nullptr ? g_app->GetMeetingHelper() : nullptr;
}

KV_webservice::IKVWebServiceAPI* PTApp_GetKVWebService() {
  if (g_servicesOverride.on) return g_servicesOverride.webService;
  return g_app != nullptr ? g_app->GetWebServiceAPI() : nullptr;
}

// The override is tested before g_app, so decoding works without an application object as long as
// a module is supplied. The encoder below follows the same order.
int PTApp_Base64Decode(const Jvt::CStringA& input, Jvt::CStringA* out) {
  if (g_servicesOverride.on) return Base64DecodeThroughModule(g_servicesOverride.webService, input, out);
  return g_app != nullptr ? g_app->Base64Decode(input, out) : 0;
}

int PTApp_Base64Encode(const Jvt::CStringA& input, Jvt::CStringA* out) {
  if (g_servicesOverride.on) return Base64EncodeThroughModule(g_servicesOverride.webService, input, out);
  return g_app != nullptr ? g_app->Base64Encode(input, out) : 0;
}

// Asks PTApp_HasInstance rather than g_app, so the services' override alone is enough to reach the
// policy query. The answer is 1 only when the query returns 1 and the value is true; a query that
// returns anything else counts as not disabled.
int PTApp_IsFileTransferDisabled() {
  if (!PTApp_HasInstance()) return 0;
  constexpr int kPolicyDisableFileTransfer = 40;
  bool disabled = false;
  return Jvt::QueryBooleanPolicyValueFromMemory(kPolicyDisableFileTransfer, &disabled) == 1 && disabled ? 1 : 0;
}

// Only the services' override counts as an instance; the messenger's override does not change this
// answer.
bool PTApp_HasInstance() { return g_servicesOverride.on || g_app != nullptr; }

ns_qpns::QpnsMgr* PTApp_GetQpnsMgr() {
  if (g_servicesOverride.on) return g_servicesOverride.qpns;
  return g_app != nullptr ? g_app->GetQpnsMgr() : nullptr;
}

void PTApp_SetServicesTestOverride(bool on, KV_webservice::IKVWebServiceAPI* webService, ns_qpns::QpnsMgr* qpns) {
  g_servicesOverride = on ? ServicesTestOverride{true, webService, qpns} : ServicesTestOverride{};
}

int PTApp_GetMeetingState() { return g_app != nullptr ? g_app->GetCallStatus() : 0; }

// The list is cleared before g_app is tested, so it never keeps old users. A user whose lookup
// answers 0 is left out, so positions can differ from the application's indexes: of three users
// with index 1 failing, index 2 lands at position 1.
void PTApp_GetScheduleForUsers(std::vector<ScheduleForUser>* out) {
  if (out == nullptr) return;
  out->clear();
  if (g_app == nullptr) return;
  const int count = g_app->GetScheduleForUserCount();
  for (int i = 0; i < count; ++i) {
    ScheduleForUser user;
    if (g_app->GetScheduleForUser(i, &user) != 0) out->push_back(user);
  }
}

int PTApp_SendActionToCalendarPlugin(int32_t action, const Jvt::CStringW& text,
                                     const Jvt::CStringW& window) {
  return g_app != nullptr ? g_app->SendActionToCalendarPlugin(action, text, window) : 0;
}

int PTApp_GetMeetingDetail(const Jvt::CStringW& key, int32_t flag, Jvt::CStringW* requestId,
                           const Jvt::CStringW& source, const Jvt::CStringW& extra) {
  return g_app != nullptr ? g_app->GetMeetingDetail(key, flag, requestId, source, extra) : 0;
}

// The credential is emptied first, so a missing module or main interface leaves it empty. The
// expiry is not touched on those paths and keeps the value the caller gave it.
void PTApp_GetMeetingCredential(Jvt::CStringA* credential, int64_t* expiresAt) {
  if (credential != nullptr) credential->Empty();
  if (g_app == nullptr || g_app->m_KVWebService == nullptr) return;
  KV_webservice::IKVWebServiceMain* main = g_app->m_KVWebService->GetMain();
  if (main != nullptr) main->GetMeetingCredential(credential, expiresAt);
}

void PTApp_EmptyHook() {}

int PTApp_NavWebWithDefaultBrowser(const Jvt::CStringW& url) {
  return g_app != nullptr ? g_app->NavWebWithDefaultBrowser(5, url) : 1;
}

void PTApp_GetWebDomain(Jvt::CStringW* out) {
  if (out == nullptr) return;
  if (g_app == nullptr) {
    out->Empty();
    return;
  }
  g_app->GetWebDomain(out, 0);
}

// The signed-in account's cloud-recording option (IKVPTAppAPI 167, bit 28 of its option word).
int PTApp_HasCloudRecordingOption() { return g_app != nullptr ? g_app->AccountOptionBit28() : 0; }

int PTApp_AccountOptionBit20() { return g_app != nullptr ? g_app->AccountOptionBit20() : 0; }

KV_webservice::IMeetingItem* PTApp_GetActiveConfInstance() {
  return g_app != nullptr ? g_app->GetActiveMeetingItem() : nullptr;
}

// The index is checked against the current count before the lookup: with three items 0 to 2 pass,
// while -1 and 3 answer 0 and leave the record untouched. A nonzero lookup result is reduced to 1.
int PTApp_GetListEntry(int index, KV_webservice::ProfileItem* out) {
  if (g_app == nullptr || g_app->m_accountMgr == nullptr || out == nullptr) return 0;
  COrvaAccountManager* account = g_app->m_accountMgr;
  if (index < 0 || index >= account->GetProfileItemCount()) return 0;
  return account->GetProfileItem(index, out) != 0 ? 1 : 0;
}
