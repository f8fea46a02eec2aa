#include "kestrinptappmodule/accounts/testing/AccountDoubles.h"

#include <algorithm>
#include <new>

#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/accounts/FBAuthHelper.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/main_store.h"

namespace {

class FBAuthHelperDouble final : public CFBAuthHelper, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(FBAuthHelperDouble, "CFBAuthHelper")
  bool LoadBrowserLibrary() override {
    Rec("LoadBrowserLibrary");
    return Answers().browserLoads;
  }
  intptr_t InitBrowserEnvironment() override {
    Rec("InitBrowserEnvironment");
    return 7;
  }
  void SetBrowserEnvironment(intptr_t handle) override { handle_ = handle; }
  intptr_t GetBrowserEnvironment() override { return handle_; }
  KV_DOUBLE_OP(void, CleanupBrowserEnvironment, (intptr_t))
  bool Decrypt(const Jvt::CStringA& encrypted, Jvt::CStringA* plain) override {
    Rec("Decrypt");
    const auto& known = Answers().fbDecrypt;
    auto it = known.find(std::string(encrypted.view()));
    if (it == known.end() || plain == nullptr) return false;
    *plain = Jvt::CStringA(it->second.c_str());
    return true;
  }
  bool IsIssuedState(const Jvt::CStringW& state) override {
    const auto& issued = Answers().fbIssuedStates;
    return std::find(issued.begin(), issued.end(), std::wstring(state.view())) != issued.end();
  }
  KV_DOUBLE_OP(void, OpenFacebookSignOut, (const Jvt::CStringW&))
  KV_DOUBLE_OP(void, OpenGoogleSignOut, ())
  KV_DOUBLE_OP(void, OpenSSOSignOut, (const Jvt::CStringW&))
  bool IsLoginState8(int32_t state) override { return state == 8; }
  KV_DOUBLE_OP(void, ParseAccessToken, (const Jvt::CStringW&))

 private:
  intptr_t handle_ = 0;
};

}  // namespace

CFBAuthHelper* NewFBAuthHelperDouble(std::vector<std::string>* log) {
  return new (std::nothrow) FBAuthHelperDouble(log);
}
