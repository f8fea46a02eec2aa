// The notifications the service pushes over the chat connection and the profile amendment they
// start: the dispatch by name, the telephone configuration, remote-control requests (with the
// automatic sign-in password and the acknowledgement), the amendment's fetch, merge and
// reactions; and the messenger's remaining utility places. Secrets stay out of the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/PTApp/KVPTAppRequests.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/crypto_util.h"
#include "outside/websvc/push_records.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ptapp_test {
namespace {

using Script = outside::websvc::Script;
using Fill = std::function<void(KV_webservice::BaseRequest&)>;

// A rule that answers at once (a value, a refusal).
Script::rule Answer(Script::answer how, int64_t number = 0) {
  Script::rule r;
  r.how = how;
  r.number = number;
  return r;
}
// A request accepted and completed at the UI loop's next pass with the code, after fill.
Script::rule Complete(int code, Fill fill) {
  Script::rule r;
  r.how = code == 0 ? Script::answer::sent : Script::answer::fail;
  r.delivery = Script::when::next_pump;
  r.code = code;
  r.fill = std::move(fill);
  return r;
}

// Keeps what the user interface was handed while the call lasted.
class EventSink : public RecordingSink {
 public:
  void OnRemoteControlRequest(const Jvt::CStringA& payload, const void* request) override {
    RecordingSink::OnRemoteControlRequest(payload, request);
    if (request != nullptr) remote = *static_cast<const KV_webservice::RemoteControlRequest*>(request);
  }
  void OnCloudPbxConfig(const Jvt::CStringA& payload, const void* status, const void* info) override {
    RecordingSink::OnCloudPbxConfig(payload, status, info);
    const auto* s = static_cast<const KV_webservice::SipPhoneStatus*>(status);
    const auto* i = static_cast<const KV_webservice::CloudPbxInfo*>(info);
    pbx = W(s->texts[0].value) + "|" + std::to_string(s->flags[0].value) + "|" +
          W(i->texts[7].value) + "|" + std::to_string(i->listC.size()) + "|" +
          std::to_string(i->sipPhone.has);
  }
  void OnProfileAmendment(const Jvt::CStringA& payload, const void* amendment) override {
    RecordingSink::OnProfileAmendment(payload, amendment);
    amendmentPayload = std::string(payload.view());
  }
  KV_webservice::RemoteControlRequest remote;
  std::string pbx;
  std::string amendmentPayload;
};

class EventApp : public TestApp {
 public:
  using TestApp::TestApp;
  int OrvaPresence_ResponseToRemoteControl(const KV_webservice::RemoteControlResponse& r) override {
    acks.push_back(W(r.requestId) + ":" + std::to_string(r.resultCode));
    return 1;
  }
  int VTLS_NotifyCertItemVerifyFailed(const Jvt::TLSCertItem* item) override {
    if (item != nullptr) {
      certs.push_back(item->sn + "|" + item->fp + "|" + item->cafp + "|" + item->dns + "|" +
                      item->issuer + "|" + item->subject + "|" + item->reqId);
    }
    return 0;
  }
  void DownloadRoomLogo(const Jvt::CStringW& url) override {
    log->push_back("DownloadRoomLogo(" + W(url) + ")");
  }
  std::vector<std::string> acks;
  std::vector<std::string> certs;
  std::vector<std::string>* log = nullptr;
};

class MessengerEventsTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    app_ = std::make_unique<EventApp>(&factory_);
    app_->log = &sink_.calls;
    app_->m_KVWebService = ws_.get();
    app_->m_pKVPTAppSink = &sink_;
  }
  void TearDown() override {
    app_.reset();
    PTAppTest::TearDown();
  }
  Jvt::IOrvaCryptoUtil* Coding() { return ws_->GetWebServiceUtility(); }
  void Push(const std::wstring& name, const std::string& payload) {
    app_->NotifyEvent(WStringPair{Jvt::CStringW(name.c_str()), Jvt::UTF8ToWide(payload)});
  }
  std::string RemoteText(const KV_webservice::RemoteControlRequest& r) {
    Jvt::CStringA text;
    EXPECT_EQ(Coding()->SerializeRemoteControlRequest(r, &text), 1);
    return text.str();
  }
  static KV_webservice::RemoteControlRequest Remote(int32_t type, const wchar_t* id) {
    KV_webservice::RemoteControlRequest r;
    r.type = type;
    r.requestId = id;
    return r;
  }
  size_t CallsOf(const std::string& op) const {
    const auto ops = WebServiceCalls();
    return static_cast<size_t>(std::count(ops.begin(), ops.end(), op));
  }
  bool SinkGot(const std::string& prefix) const {
    return std::any_of(sink_.calls.begin(), sink_.calls.end(),
                       [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }
  std::string Detail(const std::string& prefix) const {
    for (const auto& d : A().detail)
      if (d.rfind(prefix, 0) == 0) return d.substr(prefix.size());
    return "-";
  }

  EventSink sink_;
  std::unique_ptr<EventApp> app_;
};

// --- the messenger's remaining utility places ---

TEST_F(MessengerEventsTest, WebServiceValueAndContactSearchForwardOrAnswerZero) {
  ws_->script().On("GetServiceValue", Answer(Script::answer::value, 7));
  EXPECT_EQ(app_->MM_GetWebServiceValue(), 7);
  Jvt::CStringW requestId;
  EXPECT_EQ(app_->MM_CallWebService(L"", L"ann@mail.test", &requestId), 1);
  EXPECT_FALSE(requestId.IsEmpty());
  const auto calls = ws_->script().Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().op, "SearchContacts");
  EXPECT_EQ(calls.back().args, "|ann@mail.test");
  ws_->script().On("SearchContacts", Answer(Script::answer::refused, 0));
  requestId.Empty();
  EXPECT_EQ(app_->MM_CallWebService(L"ann", L"", &requestId), 0);
  EXPECT_TRUE(requestId.IsEmpty());
  app_->m_KVWebService = nullptr;
  ws_->script().ClearCalls();
  EXPECT_EQ(app_->MM_GetWebServiceValue(), 0);
  EXPECT_EQ(app_->MM_CallWebService(L"ann", L"", &requestId), 0);
  EXPECT_TRUE(ws_->script().Calls().empty());
}

TEST_F(MessengerEventsTest, ContactsPresenceCarriesTheDeviceRegistration) {
  app_->m_nosDeviceInfo.deviceType = 9;
  app_->m_nosDeviceInfo.deviceId = L"dev-1";
  app_->m_nosDeviceInfo.deviceToken = L"push-token";
  ns_orva_messager::ContactsPresenceRecord record;
  app_->MM_FillContactsPresence(&record);
  EXPECT_EQ(record.deviceType, 9);
  EXPECT_EQ(W(record.deviceId), "dev-1");
  EXPECT_EQ(W(record.deviceToken), "push-token");
  EXPECT_EQ(W(record.notificationText), W(app_->GetNOSDeviceID(1)));
  EXPECT_EQ(W(record.computerName), W(app_->GetComputerName()));
  app_->MM_FillContactsPresence(nullptr);  // nothing to fill
}

TEST_F(MessengerEventsTest, CertificateFailureOfTheMessengerIsReportedWithItsOwnRequestId) {
  ns_orva_messager::MessengerCertRecord record{"sn1", "fp1", "ca1", "dns1", "iss1", "subj1"};
  app_->MM_NotifyCertVerifyFailed(record);
  ASSERT_EQ(app_->certs.size(), 1u);
  EXPECT_EQ(app_->certs[0], "sn1|fp1|ca1|dns1|iss1|subj1|swra.apqamzrlt.xsge.bjhvz.lbi.jc");
}

// --- the dispatch ---

TEST_F(MessengerEventsTest, EventsAreDispatchedByNameWithoutRegardToCase) {
  KV_webservice::ProfileAmendment a;
  a.roomName.Set(L"Room 7");
  Jvt::CStringA text;
  ASSERT_EQ(Coding()->SerializeProfileAmendment(a, &text), 1);
  Push(L"PROFILEAMENDMENT", text.str());
  EXPECT_EQ(sink_.amendmentPayload, text.str());

  sink_.calls.clear();
  ws_->script().ClearCalls();
  Push(L"Profile", "");
  EXPECT_EQ(CallsOf("RequestUserProfile"), 1u);
  EXPECT_TRUE(sink_.calls.empty());

  ws_->script().ClearCalls();
  tqn::test::log_capture cap;
  Push(L"SomethingNew", "payload-secret");
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::NotifyEvent] Event:SomethingNew Payload length:14"), 1u);
  EXPECT_TRUE(ws_->script().Calls().empty());
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_EQ(tqn::test::memory_log().find("payload-secret"), std::string::npos);

  // Without the web-service module only the line is written.
  app_->m_KVWebService = nullptr;
  Push(L"ProfileAmendment", text.str());
  Push(L"profile", "");
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_TRUE(ws_->script().Calls().empty());
}

TEST_F(MessengerEventsTest, AmendmentEventThatDoesNotParseIsOnlyLogged) {
  tqn::test::log_capture cap;
  for (const char* bad : {"", "{", "[1]", R"({"roomName":5})"}) {
    Push(L"ProfileAmendment", bad);
  }
  EXPECT_EQ(cap.count("ERROR", "[CKVPTApp::NotifyEvent] Failed to parse Profile Amendmet event."),
            4u);
  EXPECT_TRUE(sink_.calls.empty());
}

TEST_F(MessengerEventsTest, CloudPbxConfig) {
  const std::string payload =
      R"({"sipPhoneStatus":{"text1":"desk","flag1":2},)"
      R"("cloudPbxInfo":{"text8":"pbx-8","listC":["a","b"],"sipPhone":{"flag2":1},"number1":5}})";
  {
    tqn::test::log_capture cap;
    ws_->SetPbxWebAPIPresent(false);
    Push(L"CloudPbxConfig", payload);
    EXPECT_EQ(cap.count("ERROR", "[CKVPTApp::NotifyEvent] Failed to get pbxwebapi"), 1u);
    ws_->SetPbxWebAPIPresent(true);
  }
  ws_->script().ClearCalls();
  Push(L"cloudpbxconfig", "");  // nothing after the interface check
  EXPECT_EQ(CallsOf("ParseCloudPbxConfig"), 0u);
  EXPECT_TRUE(sink_.calls.empty());

  Push(L"CloudPbxConfig", payload);
  ASSERT_EQ(sink_.calls.size(), 1u);
  EXPECT_EQ(sink_.calls[0], "OnCloudPbxConfig(" + payload + ",p,p)");
  EXPECT_EQ(sink_.pbx, "desk|2|pbx-8|2|1");

  sink_.calls.clear();
  tqn::test::log_capture cap;
  Push(L"CloudPbxConfig", R"({"cloudPbxInfo":{"listA":"not a list"}})");
  ws_->script().On("ParseCloudPbxConfig", Answer(Script::answer::refused));
  Push(L"CloudPbxConfig", payload);
  EXPECT_EQ(cap.count("ERROR", "[CKVPTApp::NotifyEvent] Failed to update Pbx Info"), 2u);
  EXPECT_TRUE(sink_.calls.empty());
}

TEST_F(MessengerEventsTest, FileIntegrationSettingsFromPythonsBase64) {
  COrvaAccountManager* accounts = app_->m_accountMgr;
  ASSERT_NE(accounts, nullptr);
  // The payload as the service makes it: Python's base64 of a JSON document.
  auto python = [](const std::string& json) {
    std::string quoted;
    for (char c : json) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    std::string out = tqn::test::sh_out(
        "/usr/bin/python3 -c 'import base64,sys; "
        "sys.stdout.write(base64.b64encode(sys.argv[1].encode()).decode())' '" + quoted + "'");
    return out;
  };
  auto share = [&] {
    std::string s;
    for (const auto& e : accounts->GetFileIntegration(0).entries) s += W(e.key) + "=" + W(e.text1) + ";";
    return s;
  };
  Push(L"FileIntegrationSettings", python(R"({"action":"add","shareFileInChatIntegrations":)"
                                          R"({"instances":[{"type":"box","name":"Box"},)"
                                          R"({"type":"drive","name":"Drive"}]}})"));
  EXPECT_EQ(share(), "box=Box;drive=Drive;");
  Push(L"FileIntegrationSettings", python(R"({"action":"add","shareFileInChatIntegrations":)"
                                          R"({"instances":[{"type":"box","name":"Box 2"}]}})"));
  EXPECT_EQ(share(), "box=Box 2;drive=Drive;");
  Push(L"FileIntegrationSettings", python(R"({"action":"Add","shareFileInChatIntegrations":)"
                                          R"({"instances":[{"type":"x","name":"X"}]}})"));
  Push(L"FileIntegrationSettings", "not base64 at all!");
  Push(L"FileIntegrationSettings", python("{not json"));
  EXPECT_EQ(share(), "box=Box 2;drive=Drive;");
  Push(L"fileintegrationsettings", python(R"({"action":"remove","shareFileInChatIntegrations":)"
                                          R"({"instances":[{"type":"box"}]}})"));
  EXPECT_EQ(share(), "drive=Drive;");
}

// --- remote control ---

TEST_F(MessengerEventsTest, ProfileAmendmentRequestIsAcknowledgedAndScheduledWithoutTheUI) {
  KV_webservice::RemoteControlRequest r = Remote(5, L"rc-5");
  r.options.Set(1);
  KV_webservice::ProfileAmendmentRequestInfo info;
  info.min = 30;
  info.max = 60;
  info.fields = {{L"roomName"}, {L"picUrl"}};
  r.amendmentRequest.Set(info);
  Push(L"RemoteControlRequestProto", RemoteText(r));
  EXPECT_EQ(app_->acks, std::vector<std::string>{"rc-5:2"});
  const auto& pending = app_->m_accountMgr->GetPendingAmendmentFields();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(W(pending[1].name), "picUrl");
  EXPECT_TRUE(sink_.calls.empty());

  // No acknowledgement asked for (bit 0 clear), and no amendment object.
  tqn::test::log_capture cap;
  r = Remote(5, L"rc-6");
  r.options.Set(2);
  Push(L"RemoteControlRequestProto", RemoteText(r));
  EXPECT_EQ(app_->acks.size(), 1u);
  EXPECT_EQ(cap.count("ERROR", "RC_GET_PROFILE_AMENDMENT but has no amendment object."), 1u);
  EXPECT_TRUE(sink_.calls.empty());

  Push(L"RemoteControlRequestProto", "{\"type\":\"five\"}");
  EXPECT_EQ(cap.count("ERROR", "[CKVPTApp::NotifyEvent] Failed to parse RemoteControlRequest event."),
            1u);
}

TEST_F(MessengerEventsTest, OtherRequestsReachTheUserInterfaceAsTheyCame) {
  KV_webservice::RemoteControlRequest r = Remote(11, L"rc-11");
  KV_webservice::RemoteControlAutoLogin login;
  login.account.Set(L"room@example.test");
  r.autoLogin.Set(login);  // no password
  r.record6.has = 1;
  r.record6.value.texts[2].Set(L"ui-only");
  r.list.Set({L"x", L"y"});
  const std::string text = RemoteText(r);
  Push(L"RemoteControlRequestProto", text);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnRemoteControlRequest(" + text + ",p)"});
  EXPECT_TRUE(sink_.remote == r);
  EXPECT_TRUE(app_->acks.empty());

  // Without the user interface the request is dropped.
  app_->m_pKVPTAppSink = nullptr;
  Push(L"RemoteControlRequestProto", RemoteText(Remote(42, L"rc-42")));
  EXPECT_EQ(sink_.calls.size(), 1u);
}

TEST_F(MessengerEventsTest, AutoLoginPasswordIsDecryptedWithTheStoredSeedOrTheRequestId) {
  auto request = [&](const std::string& seed, const char* id) {
    Jvt::CStringA cipher;
    EXPECT_EQ(Coding()->EncryptWithSeed(Jvt::CStringA(seed), Jvt::CStringA("Sign-in p\xC3\xA4ss"),
                                        &cipher),
              1);
    KV_webservice::RemoteControlRequest r = Remote(11, Jvt::UTF8ToWide(id).GetString());
    KV_webservice::RemoteControlAutoLogin login;
    login.password.Set(Jvt::UTF8ToWide(cipher.str()));
    r.autoLogin.Set(login);
    return r;
  };
  // No "app_es" value: the request id is the seed.
  KV_webservice::RemoteControlRequest r = request("rc-id-77", "rc-id-77");
  Push(L"RemoteControlRequestProto", RemoteText(r));
  ASSERT_EQ(sink_.remote.autoLogin.value.password.has, 1);
  EXPECT_EQ(W(sink_.remote.autoLogin.value.password.value), "Sign-in p\xC3\xA4ss");

  // A stored value is the seed.
  KV_webservice::KeyValueItem item;
  item.valid = 1;
  item.key = L"app_es";
  item.value.Set(L"stored-seed-value");
  app_->m_accountMgr->UpdateKeyValueItems({item}, 1);
  r = request("stored-seed-value", "rc-id-78");
  Push(L"RemoteControlRequestProto", RemoteText(r));
  EXPECT_EQ(W(sink_.remote.autoLogin.value.password.value), "Sign-in p\xC3\xA4ss");

  // Encrypted with the request id while a value is stored: the password stays as it came, and
  // neither it nor the seed reaches the log.
  tqn::test::log_capture cap;
  const size_t mark = tqn::test::memory_log().size();
  r = request("rc-id-79", "rc-id-79");
  const std::string encrypted = W(r.autoLogin.value.password.value);
  Push(L"RemoteControlRequestProto", RemoteText(r));
  EXPECT_EQ(W(sink_.remote.autoLogin.value.password.value), encrypted);
  EXPECT_EQ(sink_.remote.autoLogin.value.password.has, 1);
  EXPECT_EQ(cap.count("ERROR", "RC_SET_AUTO_LOGIN fail to decrypt psw: length " +
                                   std::to_string(encrypted.size()) + " Seed: length 17"),
            1u);
  const std::string log = tqn::test::memory_log().substr(mark);
  EXPECT_EQ(log.find(encrypted), std::string::npos);
  EXPECT_EQ(log.find("stored-seed-value"), std::string::npos);
  EXPECT_EQ(log.find("Sign-in p"), std::string::npos);
}

TEST_F(MessengerEventsTest, UpdateRequestsTellTheUpdateManager) {
  struct Case {
    bool hasUpdate, hasKind;
    int32_t kind;
    const char* detail;
  } cases[] = {
      {true, true, 3, "1"},   // the configured interval
      {true, true, 0, "0"},   // 15 minutes
      {true, true, 7, "0"},
      {true, false, 0, "-"},  // no kind: nothing
      {false, false, 0, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.detail) + std::to_string(c.kind));
    A().detail.clear();
    sink_.calls.clear();
    KV_webservice::RemoteControlRequest r = Remote(13, L"rc-13");
    if (c.hasUpdate) {
      KV_webservice::RemoteControlUpdate u;
      if (c.hasKind) u.updateKind.Set(c.kind);
      r.update.Set(u);
    }
    Push(L"RemoteControlRequestProto", RemoteText(r));
    EXPECT_EQ(Detail("CTQNAutoUpdataMgr::NotifyNeedUpdate "), c.detail);
    EXPECT_EQ(sink_.calls.size(), 1u);  // the user interface still gets it
  }
}

// --- the profile amendment ---

TEST_F(MessengerEventsTest, DueAmendmentIsFetchedWithItsFields) {
  COrvaAccountManager* accounts = app_->m_accountMgr;
  std::vector<std::string> asked;
  ws_->script().OnRequestType(1, Complete(0, [&](KV_webservice::BaseRequest& b) {
                                auto& req = static_cast<KV_webservice::ProfileAmendentRequest&>(b);
                                for (const auto& f : req.fields) asked.push_back(W(f.name));
                              }));
  const Jvt::Time now = Jvt::Time::Now();
  app_->CheckIfNeedGetProfileAmendment(now);  // nothing scheduled
  EXPECT_EQ(ws_->PendingCount(), 0u);

  KV_webservice::ProfileAmendmentRequestInfo info;
  info.min = 100;
  info.max = 100;
  info.fields = {{L"roomName"}, {L"exchangePassword"}};
  accounts->OnProfileAmendmentRequest(info);
  app_->CheckIfNeedGetProfileAmendment(Jvt::Time::Now());  // not due yet
  EXPECT_EQ(ws_->PendingCount(), 0u);

  tqn::test::log_capture cap;
  app_->CheckIfNeedGetProfileAmendment(Jvt::Time::Now() + Jvt::TimeDelta::FromSeconds(200));
  EXPECT_EQ(ws_->PendingCount(), 1u);
  EXPECT_EQ(cap.count("INFO", " Params size:2"), 1u);
  app_->CheckIfNeedGetProfileAmendment(Jvt::Time::Now() + Jvt::TimeDelta::FromSeconds(400));
  EXPECT_EQ(ws_->PendingCount(), 1u);  // taken once
  loop_->RunOnce(0);
  EXPECT_EQ(ws_->PendingCount(), 0u);
  EXPECT_EQ(asked, (std::vector<std::string>{"roomName", "exchangePassword"}));
  // An empty answer reaches the user interface as the serialised record.
  ASSERT_EQ(sink_.calls.size(), 1u);
  EXPECT_EQ(sink_.calls[0].rfind("OnProfileAmendment({", 0), 0u);
}

TEST_F(MessengerEventsTest, RefusedAmendmentRequestIsDeletedAndLogged) {
  ws_->script().OnRequestType(1, Answer(Script::answer::refused));
  KV_webservice::ProfileAmendmentRequestInfo info;
  info.fields = {{L"roomName"}};
  app_->m_accountMgr->OnProfileAmendmentRequest(info);
  tqn::test::log_capture cap;
  app_->CheckIfNeedGetProfileAmendment(Jvt::Time::Now() + Jvt::TimeDelta::FromSeconds(100));
  EXPECT_EQ(cap.count("ERROR", "[CKVPTApp::CheckIfNeedGetProfileAmendment] Failed to emit request"),
            1u);
  EXPECT_EQ(ws_->PendingCount(), 0u);  // the request was freed here (ASan checks)
  // The taken fields are not scheduled again.
  app_->CheckIfNeedGetProfileAmendment(Jvt::Time::Now() + Jvt::TimeDelta::FromSeconds(200));
  EXPECT_EQ(cap.count("ERROR", "Failed to emit request"), 1u);
}

TEST_F(MessengerEventsTest, AmendmentAnswers) {
  SaveActiveAccount(100, L"Room", L"room@example.test", L"u-1");
  COrvaAccountManager* accounts = app_->m_accountMgr;
  auto fetch = [&](Script::rule rule) {
    ws_->script().OnRequestType(1, rule);
    KV_webservice::ProfileAmendmentRequestInfo info;
    info.fields = {{L"roomName"}};
    accounts->OnProfileAmendmentRequest(info);
    app_->CheckIfNeedGetProfileAmendment(Jvt::Time::Now() + Jvt::TimeDelta::FromSeconds(100));
    ASSERT_EQ(ws_->PendingCount(), 1u);
    loop_->RunOnce(0);
    EXPECT_EQ(ws_->PendingCount(), 0u);
  };
  // A failed answer: logged with its code, nothing merged.
  {
    tqn::test::log_capture cap;
    fetch(Complete(1001, [](KV_webservice::BaseRequest& b) {
      static_cast<KV_webservice::ProfileAmendentRequest&>(b).amendment.roomName.Set(L"Nope");
    }));
    EXPECT_EQ(cap.count("ERROR", "[CKVPTApp::OnProfileAmendentRequestDone] return failed:1001"), 1u);
    EXPECT_TRUE(sink_.calls.empty());
  }
  // A successful answer: the user interface gets the serialised record, and it is merged.
  fetch(Complete(0, [](KV_webservice::BaseRequest& b) {
    auto& a = static_cast<KV_webservice::ProfileAmendentRequest&>(b).amendment;
    a.userId.Set(L"_magic_uid_");
    a.roomPassword.Set(L"room-PW-secret");
  }));
  ASSERT_FALSE(sink_.amendmentPayload.empty());
  KV_webservice::ProfileAmendment back;
  ASSERT_EQ(Coding()->ParseProfileAmendment(Jvt::CStringA(sink_.amendmentPayload), &back), 1);
  EXPECT_EQ(W(back.roomPassword.value), "room-PW-secret");
  EXPECT_EQ(W(*accounts->GetRoomPassword()), "room-PW-secret");
  EXPECT_EQ(tqn::test::memory_log().find("room-PW-secret"), std::string::npos);
}

TEST_F(MessengerEventsTest, AmendmentReactionsInOrder) {
  SaveActiveAccount(100, L"Room", L"room@example.test", L"u-1");
  COrvaAccountManager* accounts = app_->m_accountMgr;
  SetAccountCalendars(accounts, true, false);
  sink_.calls.clear();
  factory_.log.clear();
  ws_->script().ClearCalls();

  KV_webservice::ProfileAmendment a;
  a.userId.Set(L"_magic_uid_");
  a.picUrl.Set(L"https://pics.example.test/me.png");
  a.hasBackground = 1;
  a.backgroundUrl2.Set(L"https://pics.example.test/logo.png");
  a.exchangePassword.Set(L"ews-PW-secret");
  a.roomPassword.Set(L"room-PW-pushed");
  a.hasAes = 1;
  a.aesKey.Set(Jvt::CStringA("aes-KEY-secret"));
  Jvt::CStringA text;
  ASSERT_EQ(Coding()->SerializeProfileAmendment(a, &text), 1);
  tqn::test::log_capture cap;
  Push(L"ProfileAmendment", text.str());

  // The user interface first, then the reactions: picture, logo, profile, calendars.
  std::vector<std::string> order;
  for (const auto& c : sink_.calls) order.push_back(c);
  const std::vector<std::string> want = {
      "OnProfileAmendment(" + text.str() + ",p)",
      "DownloadRoomLogo(https://pics.example.test/logo.png)",
      "OnAppEvent(9,0)",
      "OnProfileUpdated()",
      "OnAppEvent(62,1)",
  };
  EXPECT_EQ(order, want);
  EXPECT_GE(CallsOf("DownloadFile"), 1u);  // the big picture to the vCard path
  const auto& log = factory_.log;
  const size_t reset = IndexOf(log, "CQMPTMeetingMgr::ResetCalendarHelpers");
  const size_t listed = IndexOf(log, "CQMPTMeetingMgr::ListOutlookCalendarEvents");
  EXPECT_LT(listed, log.size());
  if (reset < log.size()) {
    EXPECT_LT(reset, listed);
  }
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OnGetProfileAmendment] Calendar updated:1"), 1u);
  const std::string all = tqn::test::memory_log();
  EXPECT_EQ(all.find("ews-PW-secret"), std::string::npos);
  EXPECT_EQ(all.find("aes-KEY-secret"), std::string::npos);
  EXPECT_EQ(all.find("room-PW-pushed"), std::string::npos);
}

TEST_F(MessengerEventsTest, RemovedLogoTellsTheUserInterface) {
  SaveActiveAccount(100, L"Room", L"room@example.test", L"u-1");
  KV_webservice::ProfileAmendment a;
  a.userId.Set(L"_magic_uid_");
  a.hasBackground = 1;
  a.backgroundUrl1.Set(L"");
  app_->OnGetProfileAmendment(a, Jvt::CStringA("payload"));
  const std::vector<std::string> want = {"OnProfileAmendment(payload,p)", "OnAppEvent(9,0)",
                                         "OnProfileUpdated()", "OnRoomLogoChanged()"};
  EXPECT_EQ(sink_.calls, want);
  // Without the module nothing happens.
  sink_.calls.clear();
  app_->m_KVWebService = nullptr;
  app_->OnGetProfileAmendment(a, Jvt::CStringA("payload"));
  EXPECT_TRUE(sink_.calls.empty());
}

}  // namespace
}  // namespace ptapp_test
