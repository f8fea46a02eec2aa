// The white-label layer of the application object: the module object the host creates is this
// class (through the module client). It keeps every interface of CKVPTApp and adds the feature
// hooks' URL-action filter, the SSO sign-in address, the SSO site list (its user service), the
// automatic-update switch, the chat-client upgrade sign-in's events and history merge and the
// refresh sign-in on idle, the partner sign-in (phone registration, the e-mail hand-over, the
// local-token sign-in) with its results, the post-login and rejoin task queues and the meetings
// started and joined through the partner web interface. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/pso/KVPTAppPsoRecords.h"
#include "kestrinptappmodule/pso/RidiDeveService.h"
#include "outside/websvc/pso_web.h"

class IKVPTAppPartnerEventSink;

class CKVPTAppPso : public CKVPTApp, public KV_webservice::IOrvaPSOWebAPISink {
 public:
  explicit CKVPTAppPso(CKVPTAppManagerFactory* factory = DefaultKVPTAppManagerFactory());
  ~CKVPTAppPso() override;

  // Application provider: the URL-action entry goes through the filter.
  int HandleWebActionURL(const wchar_t* url) override;
  // Appended to the primary table.
  virtual Jvt::CStringW GetStoredSSODomain();
  virtual int LoginWithEmail(const Jvt::CStringW& user, const char* password, int remember);
  virtual void SetRememberedString(const Jvt::CStringW& text);
  virtual int NotifyUrlAction(const Jvt::CStringW& url);
  virtual int HandleUrlActionEx(const Jvt::CStringW& url, int* start, int* signedInStart,
                                int* launch, int clickOnce);

  // IKVPTAppAPI
  int Logout(int option, int reason) override;
  int SetLanguageID(int32_t id) override;
  int IsAutoUpdateDisabled() override;

  // IKVPTAppAPIExt: the partner sign-in. The phone registration's places log their
  // "Please Init..." texts and answer 0 without the module or its registration interface.
  int HUVANE_SendVCode(intptr_t a, intptr_t b, intptr_t c, intptr_t d) override;
  int HUVANE_RegUser(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f,
                     intptr_t g) override;
  int HUVANE_ForgotPassword(intptr_t a, intptr_t b) override;
  int HUVANE_GetValidationCode(intptr_t a) override;
  // Place 36 (the token record) and IKVPTAppAPI 90 (the saved account's token) share a name.
  using CKVPTApp::LoginOrvaWithLocalToken;
  int LoginOrvaWithLocalToken(const LocalTokenRecord& record) override;
  void GetLastPartnerLoginError(PartnerLoginError* out) override;
  // The partner meetings, the key/value pair to the running meeting and the rejoin check.
  void StartPartnerMeeting(const PartnerMeetingRecord& record) override;
  int JoinPartnerMeeting(int32_t* result, const PartnerJoinRecord& record) override;
  int SendKeyValueToConf(const Jvt::CStringW& key, const Jvt::CStringW& value) override;
  void ForceRunCheckReJoinParam() override;

  // IKVPTAppAPIExt (the places that need no partner call)
  void InitUserService(IRidiDeveServiceSink* sink) override;
  IRidiDeveService* GetUserService() override;
  int RequestProfileAccess(int32_t type) override;
  int HandleUrlActionSimple(const Jvt::CStringW& url) override;
  IMeetingInfoStorage* GetMeetingInfoStorage() override;
  int IsWebDomainUnset() override;
  IFeatureController* GetFeatureController() override;

  // ITQNConfInstanceMgrSink: the call status also goes to the partner events; at a meeting's
  // end its information goes and the rejoin tasks run.
  int NotifyCallStatusChange(int32_t status) override;
  void OnConfInstanceGone() override;

  // Jvt::IKVIdleHandler: the refresh sign-in, then the base idle.
  int OnIdle() override;

  // IOrvaFenloweLoginSink
  void FenloweLoginPlace00(int32_t value) override;
  void FenloweLoginPlace01(int32_t ignored, const FenloweLoginRecord* record) override;
  void FenloweLoginPlace02() override;
  void FenloweLoginPlace03(const std::vector<FenloweHistoryEntry>& history) override;
  void FenloweLoginPlace04(int32_t value) override;
  void FenloweLoginPlace05(int32_t value) override;

  // KV_webservice::IOrvaPSOWebAPISink: results go to the partner events unchanged, except the
  // e-mail hand-over, which signs in.
  void PSO_OnSendVCode(intptr_t a, intptr_t b, intptr_t c) override;
  void PSO_OnRegUser(intptr_t a, intptr_t b, intptr_t c) override;
  void PSO_OnForgotPassword(intptr_t a, intptr_t b, intptr_t c) override;
  void HUVANE_OnGetEmail(intptr_t result, int32_t flag, intptr_t ignored,
                         const Jvt::CStringW& email) override;
  void PSO_OnValidationCode(intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                            intptr_t e) override;

  // The e-mail check of the partner sign-in.
  static bool IsValidEmailAddress(const Jvt::CStringW& address);

  // The task queues (owned tasks). A flush swaps the queue out first, so a task queued while
  // flushing waits for the next flush; each task runs when `run` is set and is deleted.
  void QueuePostLoginTask(ITaskBase* task);
  void QueueRejoinTask(ITaskBase* task);
  void FlushPostLoginTasks(bool run);
  void FlushRejoinTasks(bool run);
  size_t PostLoginTaskCount() const { return m_postLoginTasks.size(); }
  size_t RejoinTaskCount() const { return m_rejoinTasks.size(); }
  // The partner's error text of a sign-in result, as the last partner sign-in error (its low 32
  // bits; the text stays empty); nothing when the partner has none.
  void TakePartnerLoginError(intptr_t result, int32_t flag);

  // The web-service API object with this layer registered as its partner interface's sink
  // (before every use of the partner interface); null when the module is absent.
  KV_webservice::IKVWebServiceAPI* FetchPartnerWebServiceAPI();

  CRidiDeveService& UserService() { return m_userService; }
  const Jvt::CStringW& RememberedString() const { return m_rememberedString; }

 private:
  int PhoneRegistrationUnavailable(const char* op, KV_webservice::IOrvaPSOPhoneRegistration** out);
  IKVPTAppPartnerEventSink* PartnerEvents();

  CRidiDeveService m_userService;
  CFeatureController m_featureController;
  Jvt::CStringW m_rememberedString;
  std::vector<ITaskBase*> m_postLoginTasks;
  std::vector<ITaskBase*> m_rejoinTasks;
  PartnerLoginError m_lastPartnerError;
};

// Runs the conference-instance manager's rejoin check.
class ForceRunCheckReJoinParamTask final : public ITaskBase {
 public:
  explicit ForceRunCheckReJoinParamTask(CTQNConfInstanceMgr* mgr) : m_mgr(mgr) {}
  void Run() override;

 private:
  CTQNConfInstanceMgr* m_mgr;
};

inline constexpr wchar_t kMergedHistoryFlagKey[] = L"flag.mergedhistory.fenlowe_upgrade_150723";
