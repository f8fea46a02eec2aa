// The white-label layer of the application object: the module object the host creates is this
// class (through the module client). It keeps every interface of CKVPTApp and adds the feature
// hooks' URL-action filter, the SSO sign-in address, the SSO site list (its user service), the
// automatic-update switch, the chat-client upgrade sign-in's events and history merge and the
// refresh sign-in on idle. The partner sign-in and its results, the task queues and the partner
// meetings are the sign-in side's; until it lands the partner results do nothing and those
// extension places keep the base answers. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/pso/KVPTAppPsoRecords.h"
#include "kestrinptappmodule/pso/RidiDeveService.h"
#include "outside/websvc/pso_web.h"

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

  // IKVPTAppAPIExt (the places that need no partner call)
  void InitUserService(IRidiDeveServiceSink* sink) override;
  IRidiDeveService* GetUserService() override;
  int RequestProfileAccess(int32_t type) override;
  int HandleUrlActionSimple(const Jvt::CStringW& url) override;
  IMeetingInfoStorage* GetMeetingInfoStorage() override;
  int IsWebDomainUnset() override;
  IFeatureController* GetFeatureController() override;

  // ITQNConfInstanceMgrSink: the meeting's information goes with the meeting.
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

  // KV_webservice::IOrvaPSOWebAPISink (the sign-in side fills them).
  void PSO_OnSendVCode(intptr_t, intptr_t, intptr_t) override {}
  void PSO_OnRegUser(intptr_t, intptr_t, intptr_t) override {}
  void PSO_OnForgotPassword(intptr_t, intptr_t, intptr_t) override {}
  void HUVANE_OnGetEmail(intptr_t, intptr_t, intptr_t) override {}
  void PSO_OnValidationCode(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) override {}

  // The web-service API object with this layer registered as its partner interface's sink
  // (before every use of the partner interface); null when the module is absent.
  KV_webservice::IKVWebServiceAPI* FetchPartnerWebServiceAPI();

  CRidiDeveService& UserService() { return m_userService; }
  const Jvt::CStringW& RememberedString() const { return m_rememberedString; }

 private:
  CRidiDeveService m_userService;
  CFeatureController m_featureController;
  Jvt::CStringW m_rememberedString;
};

inline constexpr wchar_t kMergedHistoryFlagKey[] = L"flag.mergedhistory.fenlowe_upgrade_150723";
