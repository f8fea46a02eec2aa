// The room address of a URL action over arbitrary text: the first byte splits the rest into
// the address and the share key. Both go through the address parser on its own, then through
// the direct share of a usable service (whose library is absent here, so a good address ends
// in a failed connection).
#include <cstddef>
#include <cstdint>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTAppAPI.h"
#include "kestrinptappmodule/localshare/LocalShareService.h"
#include "kestrinptappmodule/tests/null_monitor_logger.h"
#include "outside/websvc/kv_webservice.h"

namespace {

class Helper final : public localshare_service::IOrvaLocalShareServiceHelper {
 public:
  pt_media::ZAVMediaAPI* GetMediaAPI() override { return nullptr; }
  void LSS_GetUserText(Jvt::CStringW* out) override { *out = L"acct"; }
  int LSS_JoinMeetingWithParingCode(const localshare_service::PairingCodeInfo&, int32_t*,
                                    int32_t*) override {
    return 0;
  }
  int LSS_JoinMeetingWithMeetingNumber(uint64_t, int32_t*, int32_t*) override { return 0; }
  int LSS_VerifyMeetingNumber(uint64_t, Jvt::CStringW*) override { return 0; }
  int LSS_HandleUrlAction(const KV_webservice::PTJoinParam&) override { return 0; }
  void LSS_ChangeMeetingState(int32_t) override {}
  void LSS_NotifyUI(int32_t) override {}
  void LSS_StopShareMeeting() override {}
  IPTMonitorLogger* LSS_GetMonitorLogger() override { return &logger; }
  int LSS_NotifyQR2RefreshSharingCode(const Jvt::CStringW&, Jvt::CStringW*) override { return 0; }
  NullMonitorLogger logger;
};

class Runner final : public IWebReqRunnerProvider {
 public:
  KV_webservice::IKVWebServiceRequestRunner* GetRequestRunner() override { return nullptr; }
  int RunWebRequest(const Jvt::CStringW&, Jvt::CStringW*) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = data[0] % size;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string a = rest.substr(0, split < rest.size() ? split : rest.size());
  const std::string k = rest.substr(a.size());
  KV_webservice::PTJoinParam action;
  action.directShareAddress = Jvt::UTF8ToWide(a);
  action.directShareKey = Jvt::UTF8ToWide(k);

  Jvt::CStringA host;
  uint16_t port = 0;
  if (localshare_service::CLocalShareService::ParseAddress(action.directShareAddress, &host,
                                                           &port) == 0) {
    if (host.IsEmpty() || port == 0) __builtin_trap();
  }
  Helper helper;
  Runner runner;
  localshare_service::CLocalShareService service(&helper, &runner);
  const int32_t r = service.DirectShareByUrlAction(action);
  if (r < 0 || r > 3) __builtin_trap();
  return 0;
}
