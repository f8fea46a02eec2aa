#include "kestrinptappmodule/p2p/testing/P2PDoubles.h"

#include <new>

#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/p2p/P2PManagers.h"

namespace {

class PingListDouble final : public COrvaPingListManager, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(PingListDouble, "COrvaPingListManager")
  KV_DOUBLE_OP(void, NotifyAfterInit, (IOrvaPingListSink*))
  KV_DOUBLE_OP(void, Stop, ())
  KV_DOUBLE_QUERY(Jvt::CStringW, GetPendingRequestId, ())
  KV_DOUBLE_OP(void, SetPendingRequestId, (const Jvt::CStringW&))
  KV_DOUBLE_QUERY(int32_t, GetFailureCount, ())
  KV_DOUBLE_QUERY(void, GetList, (std::vector<Jvt::CStringW>*))
  KV_DOUBLE_OP(void, TakeList, (const Jvt::CStringW&))
  KV_DOUBLE_QUERY(void, IdleStep, ())
  int32_t GetFirstTwo(Jvt::CStringW*, Jvt::CStringW*) override { return 0; }
  KV_DOUBLE_OP(void, Remove, (const Jvt::CStringW&))
};

class P2PHelperDouble final : public CQPP2PHelperThread, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(P2PHelperDouble, "CQPP2PHelperThread")
  void Start(KV_webservice::IKVWebServiceAPI*, COrvaPingListManager*, IQPP2PLogger*,
             int launchedByWeb) override {
    Rec(launchedByWeb != 0 ? "Start(web)" : "Start");
  }
  KV_DOUBLE_OP(void, Stop, ())
  int32_t GetResultFlag() override { return Answers().p2pResult; }
  // 5 while no detection has run.
  int32_t GetState() override { return Answers().p2pResult != 0 ? Answers().p2pState : 5; }
  Jvt::CStringW GetAddress(int32_t which) override {
    return which >= 0 && which < 3 ? Answers().p2pAddresses[which] : Jvt::CStringW();
  }
  uint16_t GetPort() override { return Answers().p2pPort; }
  KV_DOUBLE_QUERY(void, IdleStep, ())
};

}  // namespace

COrvaPingListManager* NewPingListMgrDouble(std::vector<std::string>* log) {
  return new (std::nothrow) PingListDouble(log);
}
CQPP2PHelperThread* NewP2PHelperDouble(std::vector<std::string>* log) {
  return new (std::nothrow) P2PHelperDouble(log);
}
