#include "kestrinptappmodule/notification/NotificationDoubles.h"

#include <new>

#include "kestrinptappmodule/RecordingDouble.h"
#include "kestrinptappmodule/notification/NotificationMgr.h"

namespace {

class NotificationMgrDouble final : public COrvaNotificationMgr, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(NotificationMgrDouble, "COrvaNotificationMgr")
  KV_DOUBLE_OP(void, Init, (IOrvaNotificationHelper*, IOrvaNotificationSink*))
  KV_DOUBLE_OP(void, SetWebService, (KV_webservice::IKVWebServiceAPI*))
  KV_DOUBLE_OP(void, SetGatewayHost, (const Jvt::CStringW&))
  KV_DOUBLE_OP(void, Stop, ())
  KV_DOUBLE_OP(void, NotifyNetworkState, (uint32_t))
  KV_DOUBLE_OP(void, NotifyWebLoginSuccess, ())
  KV_DOUBLE_OP(void, SetServer, (const Jvt::CStringW&))
  KV_DOUBLE_OP(void, SignOut, ())
  int32_t DeclineTheCall(const Jvt::CStringW& device, const Jvt::CStringW& user,
                         int64_t number) override {
    Rec("DeclineTheCall");
    // The arguments go into one "|"-joined text, in parameter order, so a test can compare the
    // whole call at once.
    Detail("DeclineTheCall", N(device) + "|" + N(user) + "|" + std::to_string(number));
    // Reports a sent decline whatever the arguments, number 0 included.
    return 1;
  }
  void SendAcceptNotice(int32_t value, int64_t number) override {
    Rec("SendAcceptNotice");
    Detail("SendAcceptNotice", std::to_string(value) + "|" + std::to_string(number));
  }
  KV_DOUBLE_OP(int32_t, SendInvitation, (const InviteBuddyInfo&, int32_t*, const Jvt::CStringW&))
  KV_DOUBLE_OP(void, UpdatePhoneNumber, (const Jvt::CStringW&))
  KV_DOUBLE_OP(int32_t, NOS_Mobile_SetDeviceToken, (const Jvt::CStringW&, const Jvt::CStringW&))
  KV_DOUBLE_OP(int32_t, NOS_Mobile_UpdateDeviceToken,
               (const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&))
  KV_DOUBLE_OP(int32_t, NOS_Mobile_ClearDeviceToken, ())
  KV_DOUBLE_OP(int32_t, NOS_Mobile_NotificationReceived, (const Jvt::CStringW&))
  KV_DOUBLE_QUERY(void, SecondChannelPeriodicStep, ())
  KV_DOUBLE_QUERY(void, PeriodicStep, ())
  int32_t GetNextSequence() override {
    // Steps before returning: a new double gives 1 first, then 2 and so on up to 999, then 0.
    sequence_ = sequence_ >= 999 ? 0 : sequence_ + 1;
    return sequence_;
  }
  KV_DOUBLE_QUERY(Jvt::CStringW, GetStatusText, ())

 private:
  int32_t sequence_ = 0;
};

}  // namespace

ns_orva_messager::COrvaNotificationMgr* NewNotificationMgrDouble(std::vector<std::string>* log) {
  // Null when memory runs out; otherwise the caller owns the object and may delete it through the
  // base pointer.
  return new (std::nothrow) NotificationMgrDouble(log);
}
