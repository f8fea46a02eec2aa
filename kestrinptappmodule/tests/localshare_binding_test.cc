// The sharing-proxy library binding against the scripted library beside this program: loading
// and its failures, teardown, and callbacks after the wrapper let go of the service.
#include <gtest/gtest.h>

#include <memory>

#include "kestrinptappmodule/localshare/ASProxyAPI.h"
#include "kestrinptappmodule/localshare/ASProxyWrapper.h"
#include "kestrinptappmodule/localshare/LocalShareService.h"
#include "kestrinptappmodule/tests/fake_tarvix.h"
#include "kestrinptappmodule/tests/localshare_test_support.h"
#include "outside/jvt/services.h"
#include "platform/module/module.h"
#include "tools/testing/log_capture.h"

namespace localshare_test {
namespace {

fake_tarvix::Control& Fake() { return fake_tarvix::Get(); }

// find_loaded and hide_symbols are both given this same string, so the load checks and the symbol
// hiding act on one module.
std::string LibraryPath() {
  return std::string(Jvt::WideToUTF8(
      Jvt::CFileName::Join(Jvt::CFileName::GetModuleFolder().GetString(), L"tarvix.dll").view()).view());
}
// Asks the module layer instead of CASProxyAPI, so a test sees whether the library is really
// loaded and not just what the binding believes.
bool Loaded() { return plat::module::find_loaded(LibraryPath()) != nullptr; }

class NullCallback final : public IASProxyCallback {
 public:
  void OnStateChange() override {}
  void OnAuthenticate() override {}
  void OnReauthenticate() override {}
  void OnSharingStart() override {}
  void OnASNotify(uint32_t) override {}
  void OnStopped(uint32_t, int32_t) override {}
};

class ASProxyBindingTest : public ::testing::Test {
 protected:
  void SetUp() override { Fake().Reset(); }
  // TearDown also runs after a fatal ASSERT, which skips the rest of a test body and with it any
  // line there that brings hidden symbols back.
  void TearDown() override { plat::module::testing::reset(); }
  NullCallback callback_;
};

TEST_F(ASProxyBindingTest, InitLibFalseUnloadsAndTheNextAttemptLoadsAgain) {
  CASProxyAPI api;
  Fake().initAnswer = false;
  tqn::test::log_capture cap;
  EXPECT_EQ(api.API_CreateASProxy(&callback_), nullptr);
  EXPECT_FALSE(api.IsLoaded());
  EXPECT_FALSE(Loaded());
  // One failure leaves two errors, one from DoInitLib and one from the caller that gave up because
  // of it.
  EXPECT_EQ(cap.count("ERROR", "[CASProxyAPI::DoInitLib] Failed to init."), 1u);
  EXPECT_EQ(cap.count("ERROR", "[CASProxyAPI::API_CreateASProxy] call DoInitLib failed."), 1u);

  Fake().initAnswer = true;
  IASProxy* proxy = api.API_CreateASProxy(&callback_);
  ASSERT_NE(proxy, nullptr);
  EXPECT_TRUE(Loaded());
  // Counts the refused attempt and the successful one: 2 shows that the first failure was not
  // remembered as final.
  EXPECT_EQ(Fake().inits, 2);
  // The proxy goes first and the library second, since the proxy is destroyed through an entry
  // point of the library.
  api.DoDestoryASProxy(proxy);
  EXPECT_EQ(Fake().destroys, 1);
  api.DoUninitLib();
  EXPECT_EQ(Fake().uninits, 1);
  EXPECT_FALSE(Loaded());
  api.DoUninitLib();  // nothing while unloaded
  EXPECT_EQ(Fake().uninits, 1);
}

TEST_F(ASProxyBindingTest, MissingDispatchUnloads) {
  // Loaded once so the hiding has a module to name.
  plat::module::testing::hide_symbols(LibraryPath(), {"Dispatch"});
  CASProxyAPI api;
  tqn::test::log_capture cap;
  EXPECT_FALSE(api.DoInitLib());
  EXPECT_FALSE(Loaded());
  EXPECT_EQ(cap.count("ERROR", "[CASProxyAPI::DoInitLib] Fail to find api entry:Dispatch"), 1u);
  // An empty list hides nothing, so the same api object can load again and find Dispatch.
  plat::module::testing::hide_symbols(LibraryPath(), {});
  EXPECT_TRUE(api.DoInitLib());
  api.CallDispatch();
  EXPECT_EQ(Fake().dispatches, 1);
  api.DoUninitLib();
}

TEST_F(ASProxyBindingTest, MissingEntryPointsAreLoggedAndSkipped) {
  CASProxyAPI api;
  ASSERT_TRUE(api.DoInitLib());
  IASProxy* proxy = api.API_CreateASProxy(&callback_);
  ASSERT_NE(proxy, nullptr);
  // The symbols are hidden after a successful load. That the calls below still miss them shows
  // that these entry points are looked up at the time of the call, while Dispatch is already
  // required by DoInitLib.
  plat::module::testing::hide_symbols(LibraryPath(), {"DestroyASProxy", "ASPMemFree", "UninitLib"});
  tqn::test::log_capture cap;
  // Memory the library never allocated. With ASPMemFree hidden it must not reach the library at
  // all, which the badFrees check confirms.
  char text[] = "x";
  api.DoASPMemFree(text);
  api.DoDestoryASProxy(proxy);
  EXPECT_EQ(cap.count("ERROR", "[CASProxyAPI::DoDestoryASProxy] Failed to find API:DestroyASProxy"), 1u);
  EXPECT_EQ(cap.count("ERROR", "[CASProxyAPI::DoASPMemFree] Failed to find API:ASPMemFree"), 1u);
  EXPECT_EQ(Fake().badFrees, 0);
  plat::module::testing::hide_symbols(LibraryPath(), {});
  // The skipped call left the proxy alive, so it can be destroyed now; destroys is 1 and not 2
  // because the first call never got through.
  api.DoDestoryASProxy(proxy);
  EXPECT_EQ(Fake().destroys, 1);
  api.DoUninitLib();
}

TEST_F(ASProxyBindingTest, UninitServiceStopsDestroysUninitsAndUnloads) {
  Calls calls;
  HelperDouble helper(&calls);
  RunnerProviderDouble runner(&calls);
  localshare_service::CLocalShareService service(&helper, &runner);
  localshare_service::PresentToRoomAction a;
  a.action = 5;
  a.pairingCode = L"1234";
  ASSERT_EQ(service.PresentToRoom(a), 1);
  // The answer must carry the id of the query just sent. Result 0 with a usable address then leads
  // to a connection, status 15, so there is a live proxy for UninitService to take down.
  service.OnQueryRoomAddr(runner.lastId, 0, L"10.0.0.5:1", L"acct-1", L"Board", {});
  ASSERT_EQ(service.GetPresentToRoomStatus(), 15);
  ASSERT_TRUE(Loaded());
  service.UninitService();
  EXPECT_EQ(Fake().stops, 1);
  EXPECT_EQ(Fake().destroys, 1);
  EXPECT_EQ(Fake().uninits, 1);
  EXPECT_FALSE(Loaded());
  EXPECT_TRUE(Fake().liveProxies.empty());
  EXPECT_EQ(service.Wrapper(), nullptr);
  EXPECT_FALSE(service.IsUsable());
}

TEST_F(ASProxyBindingTest, CallbackAfterTheBackPointerIsClearedReachesNothing) {
  Calls calls;
  HelperDouble helper(&calls);
  RunnerProviderDouble runner(&calls);
  auto* service = new localshare_service::CLocalShareService(&helper, &runner);
  localshare_service::CASProxyWrapper wrapper(service);
  // Detach has to come before the delete: it clears the pointer that the callbacks below would
  // otherwise follow.
  wrapper.Detach();
  delete service;  // a forwarded call would touch freed memory (AddressSanitizer)
  wrapper.OnStateChange();
  wrapper.OnAuthenticate();
  wrapper.OnReauthenticate();
  wrapper.OnSharingStart();
  wrapper.OnASNotify(4);
  // Covers the different outcomes of a stop: 1 maps to error type 5, 3 to 6, 10 to 8, 0 and 11 to
  // 3, and 9 is the reason the service ends on without reporting an error.
  for (uint32_t reason : {0u, 1u, 3u, 9u, 10u, 11u}) wrapper.OnStopped(reason, 0);
  EXPECT_TRUE(calls.list.empty());
}

TEST(ASProxyWrapperTable, StopReasonsMapToErrorTypes) {
  struct Case {
    uint32_t reason;
    int32_t type;
  } cases[] = {{1, 5}, {2, 5}, {4, 5}, {7, 5}, {8, 5}, {3, 6}, {5, 6}, {6, 6},
               {10, 8}, {0, 3}, {11, 3}, {0xFFFFFFFFu, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(localshare_service::CASProxyWrapper::ErrorTypeForStopReason(c.reason), c.type)
        << c.reason;
  }
}

}  // namespace
}  // namespace localshare_test
