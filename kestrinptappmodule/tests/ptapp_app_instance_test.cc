// The application object's answers to the web-service module, the notification manager, the
// messenger and the conference-instance manager: service addresses, TLS settings, certificate
// prompts and where their answers go, the meeting process's notices and the SIP call results.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/mmessager/MMCertPin.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/services.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

// A messenger that keeps the certificate answers it was handed.
class CertMessenger final : public WrapperDoubleMessenger {
 public:
  bool VTLS_ConfirmAcceptCertItem(void* item, int32_t accept, int32_t permanent) override {
    const auto* cert = static_cast<const Jvt::TLSCertItem*>(item);
    confirmed.push_back(cert->sn + "|" + cert->reqId + "|" + std::to_string(accept) + "|" +
                        std::to_string(permanent));
    return true;
  }
  std::vector<std::string> confirmed;
};

class CertFactory : public RecordingFactory {
 public:
  ns_orva_messager::COrvaMessenger* CreateMessenger() override { return new CertMessenger(); }
};

class InstanceApp : public TestApp {
 public:
  using TestApp::TestApp;
  int IsOrvaWebServiceLogin() override { return webLogin; }
  int webLogin = 1;
};

class AppInstanceTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    Props()->RemoveValue(L"QMSettingsWSVerifyPeer", L"OrvaChat");
    app_ = std::make_unique<InstanceApp>(&certFactory_);
    app_->SetPTAppSink(&sink_);
  }
  void TearDown() override {
    Props()->RemoveValue(L"QMSettingsWSVerifyPeer", L"OrvaChat");
    Jvt::UpdateUserSettingAsBoolean(kPolicyDisableCertPin, false, 0);
    app_->m_KVWebService = nullptr;
    app_.reset();
    PTAppTest::TearDown();
  }
  static Jvt::IOrvaAppPropData* Props() { return Jvt::GetOrvaAppPropData(); }
  CertMessenger* Messenger() { return static_cast<CertMessenger*>(app_->m_messenger); }
  bool LogHas(const std::string& op) const {
    for (const auto& l : certFactory_.log) {
      if (l == op) return true;
    }
    return false;
  }
  static Jvt::TLSCertItem Item(const char* sn, const char* reqId = "req-1") {
    Jvt::TLSCertItem item;
    item.sn = sn;
    item.fp = "fp-1";
    item.cafp = "cafp-1";
    item.dns = "host.example.test";
    item.issuer = "Example CA";
    item.reqId = reqId;
    item.subject = "CN=host";
    return item;
  }

  CertFactory certFactory_;
  std::unique_ptr<InstanceApp> app_;
  RecordingSink sink_;
};

TEST_F(AppInstanceTest, WebServiceAddressPrefersTheSecureOneAndFallsBack) {
  Jvt::CStringW url = L"kept";
  EXPECT_FALSE(app_->GetWebServiceURL(1, &url));
  EXPECT_FALSE(app_->GetWebServiceURL(0, &url));
  EXPECT_EQ(W(url), "kept");
  app_->m_endPoints.values[EndPointsRecord::kWebService] = L"ws.example.test";
  EXPECT_TRUE(app_->GetWebServiceURL(1, &url));
  EXPECT_EQ(W(url), "https://ws.example.test/");
  app_->m_endPoints.values[EndPointsRecord::kSecureWebService] = L"sws.example.test";
  EXPECT_TRUE(app_->GetWebServiceURL(1, &url));
  EXPECT_EQ(W(url), "https://sws.example.test/");
  EXPECT_TRUE(app_->GetWebServiceURL(0, &url));
  EXPECT_EQ(W(url), "https://ws.example.test/");
  app_->m_endPoints.values[EndPointsRecord::kWebService] = L"";
  EXPECT_FALSE(app_->GetWebServiceURL(0, &url));
  EXPECT_TRUE(app_->GetWebServiceURL(1, &url));

  EXPECT_FALSE(app_->GetFileServerURL(&url));
  EXPECT_EQ(W(url), "");
  EXPECT_FALSE(app_->GetAsyncServerURL(&url));
  app_->m_endPoints.values[EndPointsRecord::kFileServer] = L"files.example.test";
  app_->m_endPoints.values[EndPointsRecord::kAsyncServer] = L"async.example.test";
  EXPECT_TRUE(app_->GetFileServerURL(&url));
  EXPECT_EQ(W(url), "https://files.example.test");
  EXPECT_TRUE(app_->GetAsyncServerURL(&url));
  EXPECT_EQ(W(url), "https://async.example.test");
}

TEST_F(AppInstanceTest, XmppServerStoredOrTheDefaultWithItsErrorLine) {
  const KVPTAppEndpoints e = ReadKVPTAppEndpoints();
  app_->m_endPoints.values[EndPointsRecord::kXmppServer] = L"x0.example.test";
  app_->m_endPoints.values[EndPointsRecord::kXmppServer2] = L"x1.example.test";
  tqn::test::log_capture cap;
  EXPECT_EQ(W(app_->MM_GetXmppServer(0)), "x0.example.test");
  EXPECT_EQ(W(app_->MM_GetXmppServer(1)), "x1.example.test");
  const std::string line =
      "CKVPTApp::MM_GetXmppServer, unexpected to get default value for xmpp server.";
  EXPECT_EQ(cap.count("ERROR", line), 0u);
  EXPECT_EQ(W(app_->MM_GetXmppServer(2)), W(e.xmppHost));
  EXPECT_EQ(cap.count("ERROR", line), 1u);
  app_->m_endPoints.values[EndPointsRecord::kXmppServer] = L"";
  app_->m_KVWebService = ws_.get();
  ws_->SetWebDomain(Jvt::CStringW(L"https://" + std::wstring(e.devWebAddress.view())));
  EXPECT_EQ(W(app_->MM_GetXmppServer(0)), W(e.devXmppHost));
  EXPECT_EQ(cap.count("ERROR", line), 2u);
}

TEST_F(AppInstanceTest, SecureGatewayOnPort443) {
  const KVPTAppEndpoints e = ReadKVPTAppEndpoints();
  Jvt::CStringW host;
  int32_t port = 0;
  EXPECT_EQ(app_->GetSecureGateway(&host, &port), 1);
  EXPECT_EQ(W(host), W(e.secureGateway));
  EXPECT_EQ(port, 443);
  app_->m_KVWebService = ws_.get();
  ws_->SetWebDomain(Jvt::CStringW(L"http://" + std::wstring(e.devWebAddress.view())));
  port = 0;
  app_->GetSecureGateway(&host, &port);
  EXPECT_EQ(W(host), W(e.devSecureGateway));
  EXPECT_EQ(port, 443);
  // A stored gateway counts only while the stored end points are valid.
  app_->m_endPoints.values[EndPointsRecord::kSecureGateway] = L"sg.example.test";
  app_->GetSecureGateway(&host, &port);
  EXPECT_EQ(W(host), W(e.devSecureGateway));
  app_->m_endPoints.values[EndPointsRecord::kGatewayValid] = L"1";
  app_->GetSecureGateway(&host, &port);
  EXPECT_EQ(W(host), "sg.example.test");
}

TEST_F(AppInstanceTest, TlsSettingsTable) {
  struct Row {
    const wchar_t* value;  // nullptr: the setting absent
    int verify;
  };
  for (const Row& row : {Row{nullptr, 0}, Row{L"no", 0}, Row{L"YES", 0}, Row{L"yes ", 0},
                         Row{L"yes", 1}}) {
    SCOPED_TRACE(row.value != nullptr ? W(Jvt::CStringW(row.value)) : "absent");
    if (row.value != nullptr) {
      ASSERT_TRUE(Props()->SetStringValue(L"QMSettingsWSVerifyPeer", row.value, L"OrvaChat", 0));
    } else {
      Props()->RemoveValue(L"QMSettingsWSVerifyPeer", L"OrvaChat");
    }
    KV_webservice::IOrvaAppInstance::TLSVerifySettings s;
    s.caFile = L"stale";
    s.verifyPeer = 7;
    EXPECT_EQ(app_->GetTLSVerifySettings(&s), 1);
    EXPECT_EQ(s.verifyPeer, row.verify);
    EXPECT_EQ(s.certPinning, 1);
    if (row.verify == 0) {
      EXPECT_TRUE(s.caFile.IsEmpty());
    } else {
      const std::string path = W(s.caFile);
      const std::string folder = W(Jvt::CFileName::GetAppPubCertPath());
      ASSERT_GE(path.size(), 12u);
      EXPECT_EQ(path.substr(path.size() - 12), "/qcacert.pem");
      EXPECT_EQ(path.substr(0, path.rfind('/')), folder.substr(0, folder.rfind('/')));
    }
  }
  tqn::test::log_capture cap;
  ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(kPolicyDisableCertPin, true, 0));
  KV_webservice::IOrvaAppInstance::TLSVerifySettings s;
  EXPECT_EQ(app_->GetTLSVerifySettings(&s), 0);
  EXPECT_EQ(s.certPinning, 0);
  EXPECT_EQ(s.verifyPeer, 1);
  EXPECT_EQ(JvtConfAgent::DisableCertPin(), 1);
  EXPECT_EQ(cap.count("INFO", "[JvtConfAgent::DisableCertPin] qPolicy_DisableCertPin:1"), 2u);
}

TEST_F(AppInstanceTest, CertificatePromptAsksTheUserAndRecordsTheEvent) {
  const Jvt::TLSCertItem item = Item("01:02");
  tqn::test::log_capture cap;
  app_->SetPTAppSink(nullptr);
  EXPECT_EQ(app_->VTLS_NotifyCertItemVerifyFailed(&item), 0);
  app_->SetPTAppSink(&sink_);
  sink_.answer = 1;
  EXPECT_EQ(app_->VTLS_NotifyCertItemVerifyFailed(&item), 1);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"AskAcceptCertItem(p)"});
  ASSERT_NE(app_->m_accountMgr, nullptr);
  EXPECT_EQ(app_->m_accountMgr->EventLog(),
            (std::vector<std::string>{"VTLS_Prompt|host.example.test|Example CA|01:02|CN=host",
                                      "VTLS_Prompt|host.example.test|Example CA|01:02|CN=host"}));
  EXPECT_EQ(cap.count("WARNING", "[CKVPTApp::VTLS_NotifyCertItemVerifyFailed] Cert verified "
                                 "failed: "),
            2u);
  EXPECT_EQ(tqn::test::count_in_log("\r\n    SN:01:02\r\n    ISSUER:Example CA\r\n    "
                                    "DNS:host.example.test\r\n    CAFP:cafp-1\r\n    "
                                    "FP:fp-1\r\n    Return:1"),
            1);
  EXPECT_EQ(app_->VTLS_NotifyCertItemVerifyFailed(nullptr), 0);
}

TEST_F(AppInstanceTest, CertificateAnswersGoWhereTheCertificateWasMet) {
  app_->m_KVWebService = ws_.get();
  // The meeting process's media connection: the conference-instance manager only.
  const Jvt::TLSCertItem media = Item("VTLS.FP.Fake4MediaConnection");
  EXPECT_TRUE(app_->VTLS_ConfirmAcceptCertItem(&media, 1, 0));
  EXPECT_TRUE(LogHas("CTQNConfInstanceMgr::SendCertConfirm"));
  EXPECT_EQ(IndexOf(WebServiceCalls(), "ConfirmCertItem"), WebServiceCalls().size());
  EXPECT_TRUE(Messenger()->confirmed.empty());

  // The messenger's own connection, reported through its utility place.
  certFactory_.log.clear();
  app_->MM_NotifyCertVerifyFailed({"sn-m", "fp", "ca", "dns", "iss", "subj"});
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"AskAcceptCertItem(p)"});
  const Jvt::TLSCertItem messenger = Item("sn-m", "swra.apqamzrlt.xsge.bjhvz.lbi.jc");
  EXPECT_TRUE(app_->VTLS_ConfirmAcceptCertItem(&messenger, 1, 1));
  EXPECT_EQ(Messenger()->confirmed,
            std::vector<std::string>{"sn-m|swra.apqamzrlt.xsge.bjhvz.lbi.jc|1|1"});
  EXPECT_FALSE(LogHas("CTQNConfInstanceMgr::SendCertConfirm"));
  EXPECT_EQ(IndexOf(WebServiceCalls(), "ConfirmCertItem"), WebServiceCalls().size());

  // Any other: the web-service module, then the conference-instance manager.
  const Jvt::TLSCertItem web = Item("sn-w");
  EXPECT_TRUE(app_->VTLS_ConfirmAcceptCertItem(&web, 0, 1));
  EXPECT_LT(IndexOf(WebServiceCalls(), "ConfirmCertItem"), WebServiceCalls().size());
  EXPECT_TRUE(LogHas("CTQNConfInstanceMgr::SendCertConfirm"));
  EXPECT_EQ(Messenger()->confirmed.size(), 1u);
  EXPECT_FALSE(app_->VTLS_ConfirmAcceptCertItem(nullptr, 1, 1));
}

TEST_F(AppInstanceTest, GuestSignInPanelAndRealNameNotice) {
  tqn::test::log_capture cap;
  EXPECT_EQ(app_->IPCMessage_OpenLoginPanelForGuest(L"https://sso.example.test/?token=tk-99"), 1);
  EXPECT_EQ(app_->IPCMessage_OpenLoginPanelForGuest(L""), 1);
  EXPECT_EQ(sink_.calls,
            (std::vector<std::string>{"OnAppEventRecord(26,0,p)", "OnAppEventRecord(27,0,null)"}));
  EXPECT_EQ(tqn::test::count_in_log("tk-99"), 0);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::IPCMessage_OpenLoginPanelForGuest] sso_vanity_url:"),
            2u);

  EXPECT_EQ(app_->HandleIPCMessage_RealNameAuthInfo(1, L"https://s.example.test/?token=su-1",
                                                    L"https://b.example.test/?token=bp-2"),
            1);
  EXPECT_EQ(app_->m_realNameAuthInfo.value, 1);
  EXPECT_EQ(W(app_->m_realNameAuthInfo.signUpURL), "https://s.example.test/?token=su-1");
  EXPECT_EQ(W(app_->m_realNameAuthInfo.phoneBindingURL), "https://b.example.test/?token=bp-2");
  EXPECT_EQ(tqn::test::count_in_log("su-1"), 0);
  EXPECT_EQ(tqn::test::count_in_log("bp-2"), 0);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::HandleIPCMessage_RealNameAuthInfo] is_login:1, "
                              "sign_up_url:https://s.example.test/"),
            1u);
  app_->SetPTAppSink(nullptr);
  EXPECT_EQ(app_->IPCMessage_OpenLoginPanelForGuest(L""), 0);
}

TEST_F(AppInstanceTest, SipCallResultsReachTheCallServiceWithoutThePassword) {
  tqn::test::log_capture cap;
  EXPECT_EQ(app_->OnStartSipVideoCallResult(L"r-1", 1, 5550001, L"pw-secret-42"), 1);
  EXPECT_EQ(app_->OnJoinSipVideoCallResult(L"r-2", 0), 1);
  EXPECT_TRUE(LogHas("CSipCallServiceMgr::OnMeetingStartedResult"));
  EXPECT_TRUE(LogHas("CSipCallServiceMgr::OnMeetingJoinedResult"));
  EXPECT_EQ(tqn::test::count_in_log("pw-secret-42"), 0);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OnStartSipVideoCallResult] req_id:r-1, succ:1, "
                              "meeting_num:5550001, psw:len:12"),
            1u);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OnJoinSipVideoCallResult] req_id:r-2, succ:0"), 1u);
  KVPTAppDoubleAnswersForTesting().callServiceMgr = false;
  InstanceApp bare(&certFactory_);
  EXPECT_EQ(bare.OnStartSipVideoCallResult(L"r-3", 1, 1, L""), 0);
  EXPECT_EQ(bare.OnJoinSipVideoCallResult(L"r-4", 1), 0);
}

TEST_F(AppInstanceTest, AccountTextAndBuddyLookup) {
  app_->webLogin = 0;
  EXPECT_TRUE(app_->GetAccountText().IsEmpty());
  IOrvaNotificationHelper::BuddyLookupRecord r;
  EXPECT_EQ(app_->LookupBuddy(L"not-a-jid", &r), 0);
  EXPECT_EQ(app_->LookupBuddy(L"nobody@x.test", &r), 0);
  EXPECT_EQ(app_->LookupBuddy(L"@x.test", &r), 0);
}

}  // namespace
}  // namespace ptapp_test
