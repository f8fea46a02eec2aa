// Recording doubles of the telephone's SIP helper manager and its call service for the
// application object's suites: they record "Class::Operation" into the test's list and answer
// what KVPTAppDoubleAnswersForTesting() holds (callServiceMgr: whether the manager holds its
// call service). The real classes have suites of their own.
#pragma once

#include <string>
#include <vector>

#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"

namespace ns_phone::testing {

// Stands in for the call service and appends each call it overrides to the log given at
// construction. Recorder is a private base, so code holding a CSipCallServiceMgr pointer sees only
// the service's interface.
class SipCallServiceDouble final : public CSipCallServiceMgr, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(SipCallServiceDouble, "CSipCallServiceMgr")
  KV_DOUBLE_OP(void, SetPTAppAPI, (IKVPTAppAPI*))
  KV_DOUBLE_OP(void, SetWebServiceAPI, (KV_webservice::IKVWebServiceAPI*))
  KV_DOUBLE_OP(void, OnMeetingStartedResult, (int32_t, const Jvt::CStringW&))
  KV_DOUBLE_OP(void, OnMeetingJoinedResult, (int32_t, const Jvt::CStringW&))
  KV_DOUBLE_OP(void, NotifyConfStateChanged, (int32_t))
  KV_DOUBLE_QUERY(int32_t, IsPhoneCallInProgress, (int32_t))
  KV_DOUBLE_OP(void, OnOtherSameTypeDeviceLogin, ())
  void OnNetWorkStateChanged(const Jvt::CStringW& address, int32_t state) override {
    Rec("OnNetWorkStateChanged");
    // The detail adds the arguments to the recorded name, joined by a bar: state 2 makes it end in
    // "|2". A suite can therefore check what was passed, not just that the call came.
    Detail("OnNetWorkStateChanged", N(address) + "|" + std::to_string(state));
  }
  void HandleUrlActionForPBX(const Jvt::CStringW& number, int32_t kind) override {
    Rec("HandleUrlActionForPBX");
    Detail("HandleUrlActionForPBX", N(number) + "|" + std::to_string(kind));
  }
  KV_DOUBLE_QUERY(SipCallConfiguration*, GetConfiguration, ())
  KV_DOUBLE_QUERY(AudioFileDownloadCenter*, GetAudioDownloadCenter, ())
  void WSResponse_SharedResult(const Jvt::CStringW& id, int32_t result,
                               const void* answer) override {
    Rec("WSResponse_SharedResult");
    // The answer is only compared with null and never read, so a test may pass any pointer. Result
    // 0 without an answer ends the detail in "|0|null".
    Detail("WSResponse_SharedResult", N(id) + "|" + std::to_string(result) + "|" +
                                          (answer != nullptr ? "answer" : "null"));
  }
};

class AssistantAppDouble final : public OrvaAssistantAppMgr, kvptapp_double::Recorder {
 public:
  // Both recorders get the same log pointer, so manager and service entries interleave in call
  // order in one list. The list must outlive this object.
  explicit AssistantAppDouble(std::vector<std::string>* log)
      : kvptapp_double::Recorder(log, "OrvaAssistantAppMgr"), service_(log) {}
  bool HasCallServiceMgr() override { return Answers().callServiceMgr; }
  CSipCallServiceMgr* GetSipCallServiceMgr() override {
    // The same flag drives HasCallServiceMgr(), so the two answers agree. It is read at each call,
    // and a test can change it midway; service_ exists either way and only the pointer is
    // withheld. That pointer is valid as long as this double.
    return Answers().callServiceMgr ? &service_ : nullptr;
  }
  KV_DOUBLE_OP(void, SetCallServiceApp, (IKVPTAppAPI*))
  KV_DOUBLE_OP(void, SetCallServiceWebService, (KV_webservice::IKVWebServiceAPI*))
  KV_DOUBLE_OP(void, OnAppWillTerm, ())
  KV_DOUBLE_QUERY(void, PeriodicStep, ())

 private:
  SipCallServiceDouble service_;
};

}  // namespace ns_phone::testing
