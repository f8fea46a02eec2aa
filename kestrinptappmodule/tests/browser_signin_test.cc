// The embedded-browser sign-in with the fake engine beside the test program: the loader, the
// Facebook token path (lifetime, middle part, cookie user id and its reports), the rules of a
// finished page in their order, the single-sign-on token only from a trusted host, the sign-in
// addresses as Python's URL parser reads them, the sign-out address and the log's secrets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/browser/3rdSignInRequestIDs.h"
#include "kestrinptappmodule/browser/FBAuthHelperImpl.h"
#include "kestrinptappmodule/browser/PrsBrowserContainerLoader.h"
#include "kestrinptappmodule/tests/ptapp_results_fixture.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"
#include "platform/module/module.h"
#include "platform/win/win.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ptapp_test {
namespace {

class BrowserApp : public TestApp {
 public:
  explicit BrowserApp(RecordingFactory* f) : TestApp(f) {}
  int GetPTLoginType() override { return loginType; }
  int loginType = 0;
};

// Reads the single-sign-on error text that event 51 points at while the event is raised.
class TextEventSink : public RecordingSink {
 public:
  void OnAppEvent(int code, intptr_t value) override {
    if (code != 51) return RecordingSink::OnAppEvent(code, value);
    const auto* text = reinterpret_cast<const Jvt::CStringW*>(value);
    calls.push_back("OnAppEvent(51," + (text != nullptr ? W(*text) : std::string("null")) + ")");
  }
};

template <typename F>
F EngineFn(const char* name) {
  plat::module::module_handle m = plat::module::find_loaded(kBrowserEngineDll);
  return m != nullptr ? reinterpret_cast<F>(plat::module::symbol(m, name)) : nullptr;
}

class BrowserSignInTest : public AppResultsTest<BrowserApp, TextEventSink> {
 protected:
  void SetUp() override {
    AppResultsTest::SetUp();
    app_->m_KVWebService = ws_.get();
    ASSERT_TRUE(helper_.LoadBrowserLibrary());
    helper_.SetBrowserEnvironment(helper_.InitBrowserEnvironment());
    ASSERT_NE(helper_.container(), nullptr);
    EngineFn<void (*)()>("FakeBrowserEngine_Reset")();
    sink_.calls.clear();
  }
  void TearDown() override {
    helper_.CleanupBrowserEnvironment(helper_.GetBrowserEnvironment());
    AppResultsTest::TearDown();
  }
  void Script(const std::string& s) { EngineFn<void (*)(const char*)>("FakeBrowserEngine_SetScript")(s.c_str()); }
  void Cookie(const char* text, int fails) {
    EngineFn<void (*)(const char*, int32_t)>("FakeBrowserEngine_SetCookie")(text, fails);
  }
  std::string Navigation(int i) {
    return EngineFn<const char* (*)(int32_t)>("FakeBrowserEngine_Navigation")(i);
  }
  static Jvt::UserAccountRecord Active() {
    Jvt::UserAccountRecord r;
    Jvt::GetOrvaAccountManager()->ReadActiveAccount(&r);
    return r;
  }
  std::string fb() const { return std::string(ReadBrowserSignInEndpoints().facebookOrigin.view()); }

  CFBAuthHelperImpl helper_;
};

TEST_F(BrowserSignInTest, FacebookRedirectStoresTheTokenSignsInAndReadsTheUserId) {
  app_->loginType = 0;
  SaveActiveAccount(0, L"Fb User", L"fb@example.test");
  Cookie("xs=secretcookie; c_user=100077; fr=other", 0);
  Script("complete " + fb() + "/connect/login_success.html#access_token=TOKENAAA&expires_in=5400");
  ASSERT_EQ(helper_.StartSignIn(), 1);
  // The dialog of the client flow was the start address.
  EXPECT_EQ(Navigation(0).rfind(fb() + "/v3.2/dialog/oauth?client_id=", 0), 0u);
  Jvt::UserAccountRecord r = Active();
  EXPECT_EQ(W(r.facebookToken), "TOKENAAA");
  EXPECT_EQ(r.tokenExpiresIn, 5400);
  EXPECT_NE(W(r.facebookId).find("-100077@"), std::string::npos);
  EXPECT_EQ(WebArgs("LoginWithFacebookToken").size(), 1u);
  // No token or cookie value reaches the log.
  EXPECT_EQ(tqn::test::count_in_log("TOKENAAA"), 0);
  EXPECT_EQ(tqn::test::count_in_log("secretcookie"), 0);
}

TEST_F(BrowserSignInTest, TokenLifetimeDefaultAndMiddlePart) {
  app_->loginType = 0;
  SaveActiveAccount(0, L"Fb User", L"fb@example.test");
  Cookie("c_user=5", 0);
  helper_.ParseAccessToken((fb() + "/x#access_token=aaa%7Cmiddle%7Czzz").c_str());
  EXPECT_EQ(W(Active().facebookToken), "middle");
  EXPECT_EQ(Active().tokenExpiresIn, 3600);
  // "%7C" once: kept whole.
  helper_.ParseAccessToken((fb() + "/x#access_token=aaa%7Conce&expires_in=60").c_str());
  EXPECT_EQ(W(Active().facebookToken), "aaa%7Conce");
  EXPECT_EQ(Active().tokenExpiresIn, 60);
}

TEST_F(BrowserSignInTest, TokenPathReportsItsFailures) {
  struct Case {
    const char* cookie;
    int cookieFails;
    bool withToken;
    int code;
  };
  for (const Case& c : {Case{"", 1, true, 2}, Case{"xs=1; fr=2", 0, true, 1},
                        Case{"c_user=1", 0, false, 3}}) {
    Cookie(c.cookie, c.cookieFails);
    const std::string line = "event:pharseToken code:" + std::to_string(c.code);
    const int before = tqn::test::count_in_log(line);
    helper_.ParseAccessToken(
        (fb() + (c.withToken ? "/x#access_token=T1&expires_in=9" : "/x#nothing")).c_str());
    EXPECT_EQ(tqn::test::count_in_log(line) - before, 1) << c.code;
  }
  const int before = tqn::test::count_in_log("event:pharseToken code:4");
  helper_.ParseAccessToken(static_cast<const char*>(nullptr));
  EXPECT_EQ(tqn::test::count_in_log("event:pharseToken code:4") - before, 1);
}

TEST_F(BrowserSignInTest, FinishedPageRulesInTheirOrder) {
  app_->loginType = 2;
  const BrowserSignInEndpoints e = ReadBrowserSignInEndpoints();
  const std::string accounts(e.googleAccountsOrigin.view());
  const std::string graph(e.facebookGraphOrigin.view());
  struct Case {
    std::string url;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {accounts + "/o/noscript?x", {"OnAppEvent(15,12)"}},
      {accounts + "/o/oauth2/approval?x", {}},
      {"https://idp.example.test/saml/client_failure?error=1001&errorMessage=bad",
       {"OnAppEvent(15,1001)", "OnAppEvent(51,1001&bad)"}},
      {"https://idp.example.test/saml/client_failure?error=oops", {"OnAppEvent(15,13)", "OnAppEvent(51,oops)"}},
      {fb() + "/login.php?next=1", {"OnAppEvent(15,0)"}},
      {fb() + "/v3.2/dialog/permissions.request?x", {"OnAppEvent(6,0)"}},
      {fb() + "/connect/login_success.html?error_reason=user_denied", {"OnAppEvent(16,0)"}},
      // Matches rule 2 and rule 11: the first wins (a token path, no event 16).
      {fb() + "/connect/login_success.html?error_reason=x#access_token=Q", {}},
      {"https://elsewhere.example.test/page", {"OnAppEvent(15,0)"}},
  };
  Cookie("c_user=1", 0);
  for (const Case& c : cases) {
    sink_.calls.clear();
    helper_.NotifyDocumentComplete(c.url.c_str());
    // Event 51's value is the whole address of the text (the sink reads it back).
    EXPECT_EQ(sink_.calls, c.events) << c.url;
  }
  // The graph page has no address to read: report 4.
  const int before = tqn::test::count_in_log("event:pharseToken code:4");
  helper_.NotifyDocumentComplete((graph + "/v3.2/oauth/access_token?x").c_str());
  EXPECT_EQ(tqn::test::count_in_log("event:pharseToken code:4") - before, 1);
}

TEST_F(BrowserSignInTest, PendingErrorAndTheStartAddressAndTheQuietCatchAll) {
  app_->loginType = 2;
  Script("error https://fail.example.test/p 404 7\ncomplete https://FAIL.example.test/p");
  const int before = tqn::test::count_in_log("event:pageerror code:404");
  ASSERT_EQ(helper_.StartSignIn(), 1);
  EXPECT_EQ(tqn::test::count_in_log("event:pageerror code:404") - before, 1);
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"OnAppEvent(15,404)"}));

  // The start page itself.
  sink_.calls.clear();
  helper_.NotifyDocumentComplete(Navigation(0).c_str());
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"OnAppEvent(15,0)"}));

  // Navigating away or sign-in state 8: the catch-all stays silent.
  Script("");
  sink_.calls.clear();
  helper_.NavigateTo(L"https://signout.example.test/");
  helper_.NotifyDocumentComplete("https://other.example.test/");
  app_->m_loginState = 8;
  helper_.StartSignIn();
  helper_.NotifyDocumentComplete("https://other.example.test/");
  EXPECT_TRUE(sink_.calls.empty());
  app_->m_loginState = 0;
}

TEST_F(BrowserSignInTest, SingleSignOnTokenOnlyFromATrustedHost) {
  app_->loginType = 101;
  ASSERT_EQ(app_->SetSSOURL(L"sso-corp.example.test", 0), 0);
  Jvt::CStringW sso;
  PTApp_GetSSOURL(&sso);
  ASSERT_FALSE(sso.IsEmpty());
  const std::string host = W(sso).find("://") == std::string::npos ? W(sso) : W(sso).substr(W(sso).find("://") + 3);
  sink_.calls.clear();
  helper_.NotifyDocumentComplete(("https://" + host + "/saml/client_success?token=SSOTOK1").c_str());
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"OnAppEvent(35,0)", "OnAppEvent(7,0)",
                                                   "OnAppEvent(12,0)"}));
  EXPECT_EQ(WebArgs("LoginWithSSOTokenRequest").size(), 1u);

  // The same path on another host signs nothing in (the catch-all takes it).
  sink_.calls.clear();
  helper_.NotifyDocumentComplete("https://evil.example.test/saml/client_success?token=SSOTOK2");
  EXPECT_EQ(WebArgs("LoginWithSSOTokenRequest").size(), 1u);
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"OnAppEvent(15,0)"}));

  // A refused send: event 36.
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  ws_->script().On("LoginWithSSOTokenRequest", refused);
  sink_.calls.clear();
  helper_.ParseSSOAccessToken(("https://" + host + "/saml/client_success?token=SSOTOK3").c_str());
  EXPECT_EQ(sink_.calls.back(), "OnAppEvent(36,0)");
  EXPECT_EQ(tqn::test::count_in_log("SSOTOK"), 0);
}

std::string PyUnquote(const std::string& text) {
  return tqn::test::sh_out(std::string(PARLANE_PYTHON) +
                           " -c 'import sys,urllib.parse; sys.stdout.write(urllib.parse.unquote(sys.argv[1]))' '" +
                           text + "'");
}

std::string Param(const std::string& url, const std::string& key) {
  const size_t at = url.find("&" + key + "=");
  if (at == std::string::npos) return {};
  const size_t from = at + key.size() + 2;
  const size_t end = url.find('&', from);
  return url.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

TEST_F(BrowserSignInTest, SignInAddresses) {
  const BrowserSignInEndpoints e = ReadBrowserSignInEndpoints();
  const std::string appId(e.facebookAppId.view());
  Jvt::CStringA client;
  ASSERT_TRUE(helper_.GenerateFBLoginURL(&client, 0));
  EXPECT_EQ(std::string(client.view()),
            fb() + "/v3.2/dialog/oauth?client_id=" + appId + "&redirect_uri=" + fb() +
                "/connect/login_success.html&scope=email,public_profile,user_friends"
                "&display=popup&response_type=token");

  Jvt::CStringA server;
  ASSERT_TRUE(helper_.GenerateFBLoginURL(&server, 1));
  const std::string s(server.view());
  const std::string id(C3rdSignInRequestIDs::Instance().current().view());
  EXPECT_EQ(s.rfind(fb() + "/v3.2/dialog/oauth?response_type=code&client_id=" + appId +
                        "&scope=email,public_profile,user_friends&redirect_uri=",
                    0),
            0u);
  const std::string host(e.serviceWebHost.view());
  EXPECT_EQ(PyUnquote(Param(s, "redirect_uri")), host + "/facebook/oauth");
  EXPECT_EQ(PyUnquote(Param(s, "state")),
            host + "/facebook/oauth/client?mode=token&reqId=" + id + "&fromQR=true");

  Jvt::CStringA google;
  ASSERT_TRUE(helper_.GenerateGoogleLoginURL(&google, 0));
  const std::string gid(C3rdSignInRequestIDs::Instance().current().view());
  EXPECT_EQ(std::string(google.view()),
            std::string(e.googleSignInHost.view()) + "/client_google_signin?reqId=" + gid +
                "&ver=" + W(Jvt::GetCurrentVersion()) + "&fromQR=true&mode=token2");
  int64_t last = 0;
  EXPECT_EQ(Jvt::GetOrvaAppPropData()->GetInt64Value(L"com.orva.client.lastLoginTime", &last,
                                                     L"OrvaChat"),
            1);
  EXPECT_GT(last, 0);

  Jvt::CStringA logout;
  const int before = tqn::test::count_in_log("[CFacebookAuthToolkit::CreateLogoutUrl] FB token is empty.");
  EXPECT_EQ(CFacebookAuthToolkit::CreateLogoutUrl(Jvt::CStringW(), &logout), 0);
  EXPECT_EQ(tqn::test::count_in_log("[CFacebookAuthToolkit::CreateLogoutUrl] FB token is empty.") - before, 1);
  EXPECT_EQ(CFacebookAuthToolkit::CreateLogoutUrl(L"tok", &logout), 1);
  EXPECT_EQ(std::string(logout.view()).rfind(fb() + "/logout.php?access_token=tok&next=", 0), 0u);
}

TEST_F(BrowserSignInTest, WindowPlacementAndPassThroughs) {
  plat::win::wnd_class c;
  c.proc = [](plat::win::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
    return plat::win::def_window_proc(w, m, wp, lp);
  };
  c.class_name = L"BrowserSignInTestParent";
  plat::win::register_class(c);
  plat::win::hwnd parent = plat::win::create_window_ex(0, L"BrowserSignInTestParent", L"p", 0, 0,
                                                       0, 640, 480, 0, nullptr, nullptr);
  ASSERT_NE(parent, 0);
  EXPECT_EQ(helper_.AttachToWindow(parent), 1);
  plat::win::hwnd w = helper_.GetBrowserWindow();
  ASSERT_NE(w, 0);
  plat::win::rect r;
  ASSERT_TRUE(plat::win::get_client_rect(w, &r));
  EXPECT_EQ(r.right - r.left, 640);
  EXPECT_EQ(r.bottom - r.top, 480);
  EXPECT_TRUE(plat::win::is_visible(w) || plat::win::get_parent(w) == parent);
  helper_.ShowBrowser(0);
  EXPECT_EQ(helper_.ForwardContainerCallA(), 11);
  EXPECT_EQ(helper_.ForwardContainerCallB(), 12);
  helper_.CleanupBrowserEnvironment(helper_.GetBrowserEnvironment());
  plat::win::destroy_window(parent);
}

TEST(BrowserEngineMissing, InitAnswers0AndTheHelperDoesNothing) {
  CPrsBrowserContainerLoader::Instance().ResetForTesting();
  plat::module::testing::substitute(kBrowserEngineDll, "/nonexistent/libjvtbrowserengine.so");
  CFBAuthHelperImpl helper;
  EXPECT_FALSE(helper.LoadBrowserLibrary());
  EXPECT_EQ(helper.InitBrowserEnvironment(), 0);
  EXPECT_EQ(helper.StartSignIn(), 0);
  EXPECT_EQ(helper.AttachToWindow(0), 0);
  EXPECT_EQ(helper.GetBrowserWindow(), 0);
  EXPECT_EQ(helper.ForwardContainerCallA(), 0);
  EXPECT_EQ(helper.FacebookSignOut(L"t"), 0);
  EXPECT_EQ(helper.GoogleSignOut(0), 0);
  EXPECT_EQ(helper.NavigateTo(L"https://x.example.test/"), 0);
  plat::module::testing::reset();
  CPrsBrowserContainerLoader::Instance().ResetForTesting();
}

// Every manager a recording double except the sign-in helper, which the product's factory makes.
class ProductHelperFactory : public RecordingFactory {
 public:
  CFBAuthHelper* CreateFBAuthHelper() override {
    return CKVPTAppManagerFactory::CreateFBAuthHelper();
  }
};

using ProductHelperTest = AppResultsTest<TestApp, RecordingSink, ProductHelperFactory>;

TEST_F(ProductHelperTest, StartUpLoadsTheEngineAndGivesTheHelperItsContainerShutdownFreesIt) {
  std::unique_ptr<CFBAuthHelper> made(DefaultKVPTAppManagerFactory()->CreateFBAuthHelper());
  EXPECT_NE(dynamic_cast<CFBAuthHelperImpl*>(made.get()), nullptr);
  made.reset();

  auto* helper = dynamic_cast<CFBAuthHelperImpl*>(app_->GetFBAuthHelper());
  ASSERT_NE(helper, nullptr);
  CPrsBrowserContainerLoader& loader = CPrsBrowserContainerLoader::Instance();
  loader.ResetForTesting();
  ASSERT_FALSE(loader.IsLoaded());
  EXPECT_EQ(helper->GetBrowserEnvironment(), 0);

  app_->NotifyAfterAppInit();
  ASSERT_TRUE(loader.IsLoaded());
  ASSERT_NE(loader.m_createContainer, nullptr);
  const auto containers = EngineFn<int32_t (*)()>("FakeBrowserEngine_Containers");
  const auto last_sink = EngineFn<IPrsContainerSink* (*)()>("FakeBrowserEngine_LastSink");
  ASSERT_NE(containers, nullptr);
  ASSERT_NE(last_sink, nullptr);
  // One container, made for the helper's sink, is the helper's browser environment.
  EXPECT_EQ(containers(), 1);
  EXPECT_EQ(last_sink(), static_cast<IPrsContainerSink*>(helper));
  ASSERT_NE(helper->container(), nullptr);
  EXPECT_EQ(helper->GetBrowserEnvironment(), reinterpret_cast<intptr_t>(helper->container()));

  app_->NotifyBeforeAppTerm();
  EXPECT_EQ(containers(), 0);
  EXPECT_EQ(helper->GetBrowserEnvironment(), 0);
  EXPECT_EQ(helper->container(), nullptr);
}

TEST_F(ProductHelperTest, WithoutTheEngineStartUpLeavesTheHelperWithoutAContainer) {
  CPrsBrowserContainerLoader::Instance().ResetForTesting();
  plat::module::testing::substitute(kBrowserEngineDll, "/nonexistent/libjvtbrowserengine.so");
  auto* helper = dynamic_cast<CFBAuthHelperImpl*>(app_->GetFBAuthHelper());
  ASSERT_NE(helper, nullptr);
  app_->NotifyAfterAppInit();
  EXPECT_FALSE(CPrsBrowserContainerLoader::Instance().IsLoaded());
  EXPECT_EQ(helper->GetBrowserEnvironment(), 0);
  app_->NotifyBeforeAppTerm();  // nothing to clean up
  EXPECT_EQ(helper->GetBrowserEnvironment(), 0);
  plat::module::testing::reset();
  CPrsBrowserContainerLoader::Instance().ResetForTesting();
}

}  // namespace
}  // namespace ptapp_test
