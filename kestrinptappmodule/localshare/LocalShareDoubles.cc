#include "kestrinptappmodule/localshare/LocalShareDoubles.h"

#include <new>

#include "kestrinptappmodule/RecordingDouble.h"
#include "kestrinptappmodule/localshare/LocalShareManagers.h"
#include "kestrinptappmodule/mediaapi/MediaAPI.h"

namespace {

class LocalShareDouble final : public localshare_service::CLocalShareService,
                               kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(LocalShareDouble, "CLocalShareService")
  KV_DOUBLE_OP(void, Stop, ())
  KV_DOUBLE_OP(void, NotifyCallState, (int32_t))
  KV_DOUBLE_OP(void, OnNotifyQR2RefreshSharingCode, (const Jvt::CStringW&, int32_t))
  KV_DOUBLE_OP(void, OnQueryRoomAddr, (const Jvt::CStringW&, int32_t, const Jvt::CStringW&,
                                       const Jvt::CStringW&, const Jvt::CStringW&, int32_t))
  KV_DOUBLE_OP(int32_t, OnVerifyMeetingInfo, (const Jvt::CStringW&, int32_t))
  KV_DOUBLE_OP(int32_t, PresentToRoom, (const void*))
  KV_DOUBLE_OP(int32_t, TurnOnOffShareAudio, (int32_t))
  KV_DOUBLE_QUERY(int32_t, GetSharingStatus, ())
  KV_DOUBLE_QUERY(Jvt::CStringW, GetSharingRoomName, ())
  KV_DOUBLE_QUERY(void, PeriodicStep, ())
  int32_t DirectShareByUrlAction(const KV_webservice::PTJoinParam&) override {
    // Written out by hand because its result is taken from Answers(); the action itself is not
    // recorded.
    Rec("DirectShareByUrlAction");
    return Answers().directShareResult;
  }
};

// Replaces the factory of the real service, so the application object runs its normal start
// without a sharing library.
class LocalShareFactoryDouble final : public localshare_service::CLocalShareServiceFactory,
                                      kvptapp_double::Recorder {
 public:
  // The log pointer goes to the Recorder base and is also kept here, because InitService needs it
  // for the service double.
  explicit LocalShareFactoryDouble(std::vector<std::string>* log)
      : kvptapp_double::Recorder(log, "CLocalShareService"), log_(log) {}
  localshare_service::CLocalShareService* InitService(
      localshare_service::IOrvaLocalShareServiceHelper*, IWebReqRunnerProvider*) override {
    // Recorded before the answer is checked, so a start that is set to fail still shows in the
    // log.
    Rec("InitService");
    // Null plays a service that cannot start, which lets a test follow the caller's failure path.
    if (!Answers().localShareStarts) return nullptr;
    return new (std::nothrow) LocalShareDouble(log_);
  }

 private:
  std::vector<std::string>* log_;
};

class DetectRoomDouble final : public detect_qr::CDetectRoomHelper, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(DetectRoomDouble, "CDetectRoomHelper")
  KV_DOUBLE_OP(void, SetHelpers,
               (localshare_service::IOrvaLocalShareServiceHelper*, IWebReqRunnerProvider*))
  KV_DOUBLE_OP(void, AddObserver, (detect_qr::IDetectRoomObserver*))
  KV_DOUBLE_OP(void, RemoveObserver, (detect_qr::IDetectRoomObserver*))
  KV_DOUBLE_OP(void, Stop, ())
  KV_DOUBLE_OP(int32_t, DetectOrvaRoom, (int32_t, const Jvt::CStringW&))
  KV_DOUBLE_OP(void, StopDetectingOrvaRoom, (const Jvt::CStringW&))
  KV_DOUBLE_OP(int32_t, OnQueryRoomAddr, (const Jvt::CStringW&, int32_t, const Jvt::CStringW&,
                                          const Jvt::CStringW&, const Jvt::CStringW&, int32_t))
};

class MediaAPIDouble final : public pt_media::ZAVMediaAPI, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(MediaAPIDouble, "ZAVMediaAPI")
  KV_DOUBLE_OP(void, InitWith, (pt_media::IMediaAPIWorker*))
};

}  // namespace

// The caller owns the returned object; null means that the allocation failed.
localshare_service::CLocalShareServiceFactory* NewLocalShareFactoryDouble(
    std::vector<std::string>* log) {
  return new (std::nothrow) LocalShareFactoryDouble(log);
}
detect_qr::CDetectRoomHelper* NewDetectRoomHelperDouble(std::vector<std::string>* log) {
  return new (std::nothrow) DetectRoomDouble(log);
}
pt_media::ZAVMediaAPI* NewMediaAPIDouble(std::vector<std::string>* log) {
  return new (std::nothrow) MediaAPIDouble(log);
}
