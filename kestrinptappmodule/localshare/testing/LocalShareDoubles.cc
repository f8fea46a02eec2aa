/*
 * Recording doubles for the local-share service, its factory, the room detector and the media API,
 * handed out by the three functions at the end. Overrides written out in full mostly pass the
 * method's name to Rec and its arguments, joined with "|", to Detail, then return a value preset
 * in Answers() whatever the arguments were. The log pointer goes from the maker function into the
 * double, and the factory passes its own on to the service it creates, so both are given the same
 * list.
 */
#include "kestrinptappmodule/localshare/testing/LocalShareDoubles.h"

#include <new>
#include <string>

#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/localshare/LocalShareManagers.h"
#include "kestrinptappmodule/mediaapi/MediaAPI.h"

namespace {

// A room-address answer as text (the key and IV as they came: the doubles check they arrive).
std::string RoomAddr(const Jvt::CStringW& id, int32_t result, const Jvt::CStringW& address,
                     const Jvt::CStringW& account, const Jvt::CStringW& name,
                     const localshare_service::DirectShareEncryption& e) {
  // Returns an owning string, because the UTF-8 temporary behind GetString() is gone once the
  // return statement ends.
  auto n = [](const Jvt::CStringW& w) {
    return std::string(Jvt::WideToUTF8(std::wstring_view(w.GetString(), w.GetLength())).GetString());
  };
  // An empty field keeps its bars, so positions stay fixed: id "r1", result 0, address "h:1", no
  // account, name "Room", enabled 1, key "k" and IV "v" give "r1|0|h:1||Room|1|k|v".
  return n(id) + "|" + std::to_string(result) + "|" + n(address) + "|" + n(account) + "|" +
         n(name) + "|" + std::to_string(e.enabled) + "|" + std::string(e.aesKey.view()) + "|" +
         std::string(e.aesIV.view());
}

// Derives from the real service, so it can be used wherever a CLocalShareService pointer is
// expected. Just virtual methods can be replaced this way: a direct call to OnIdleTick or
// UninitService still runs the base's code.
class LocalShareDouble final : public localshare_service::CLocalShareService,
                               kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(LocalShareDouble, "CLocalShareService")
  KV_DOUBLE_OP(void, Stop, ())
  KV_DOUBLE_OP(void, NotifyCallState, (int32_t))
  void OnNotifyQR2RefreshSharingCode(const Jvt::CStringW& id, int32_t code) override {
    Rec("OnNotifyQR2RefreshSharingCode");
    Detail("OnNotifyQR2RefreshSharingCode", N(id) + "|" + std::to_string(code));
  }
  void OnQueryRoomAddr(const Jvt::CStringW& id, int32_t result, const Jvt::CStringW& address,
                       const Jvt::CStringW& account, const Jvt::CStringW& name,
                       const localshare_service::DirectShareEncryption& e) override {
    Rec("OnQueryRoomAddr");
    Detail("OnQueryRoomAddr", RoomAddr(id, result, address, account, name, e));
  }
  int32_t OnVerifyMeetingInfo(const Jvt::CStringW& id, int32_t result) override {
    Rec("OnVerifyMeetingInfo");
    Detail("OnVerifyMeetingInfo", N(id) + "|" + std::to_string(result));
    return Answers().localShareVerifyResult;
  }
  // Replaces the overload taking a PresentToRoomRecord; the one taking a PresentToRoomAction is
  // not virtual. Action 6 with an empty code, number 123, values 1 and 0 and last 0 is written as
  // "6||123|1|0|0".
  int32_t PresentToRoom(const localshare_service::PresentToRoomRecord& r) override {
    Rec("PresentToRoom");
    Detail("PresentToRoom", std::to_string(r.action) + "|" + N(r.pairingCode) + "|" +
                                std::to_string(r.meetingNumber) + "|" +
                                std::to_string(r.values[0]) + "|" + std::to_string(r.values[1]) +
                                "|" + std::to_string(r.last));
    return Answers().localSharePresentResult;
  }
  int32_t TurnOnOffShareAudio(int32_t on) override {
    Rec("TurnOnOffShareAudio");
    Detail("TurnOnOffShareAudio", std::to_string(on));
    return Answers().localShareAudioResult;
  }
  // This getter and the next skip Rec, so reading the status or the room name adds no entry.
  int32_t GetSharingStatus() override { return Answers().localShareStatus; }
  Jvt::CStringW GetSharingRoomName() override { return Answers().localShareRoomName; }
  KV_DOUBLE_QUERY(void, PeriodicStep, ())
  int32_t DirectShareByUrlAction(const KV_webservice::PTJoinParam&) override {
    Rec("DirectShareByUrlAction");
    return Answers().directShareResult;
  }
};

class LocalShareFactoryDouble final : public localshare_service::CLocalShareServiceFactory,
                                      kvptapp_double::Recorder {
 public:
  explicit LocalShareFactoryDouble(std::vector<std::string>* log)
      : kvptapp_double::Recorder(log, "CLocalShareService"), log_(log) {}
  localshare_service::CLocalShareService* InitService(
      localshare_service::IOrvaLocalShareServiceHelper*, IWebReqRunnerProvider*) override {
    // Recorded before the check, so a refused start is logged too.
    Rec("InitService");
    if (!Answers().localShareStarts) return nullptr;
    // Each call makes a new double and the factory keeps no pointer to it, unlike the real
    // InitService, which returns the same object again.
    return new (std::nothrow) LocalShareDouble(log_);
  }

 private:
  // Kept beside the Recorder base for InitService to pass on; not owned, so the vector must
  // outlive the factory.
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
  int32_t DetectOrvaRoom(int32_t method, const Jvt::CStringW& text) override {
    Rec("DetectOrvaRoom");
    Detail("DetectOrvaRoom", std::to_string(method) + "|" + N(text));
    return Answers().detectAnswer;
  }
  int32_t StopDetectingOrvaRoom(const Jvt::CStringW& id) override {
    Rec("StopDetectingOrvaRoom");
    Detail("StopDetectingOrvaRoom", N(id));
    // The same preset as DetectOrvaRoom returns, so a test wanting different results must change
    // it between the two calls.
    return Answers().detectAnswer;
  }
  int32_t OnQueryRoomAddr(const Jvt::CStringW& id, int32_t result, const Jvt::CStringW& address,
                          const Jvt::CStringW& account, const Jvt::CStringW& name,
                          const localshare_service::DirectShareEncryption& e) override {
    // Logged in the same RoomAddr format as the service double's method of this name, whatever
    // answer is preset.
    Rec("OnQueryRoomAddr");
    Detail("OnQueryRoomAddr", RoomAddr(id, result, address, account, name, e));
    return Answers().detectClaimsRoomAddr;
  }
};

class MediaAPIDouble final : public pt_media::ZAVMediaAPI, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(MediaAPIDouble, "ZAVMediaAPI")
  KV_DOUBLE_OP(void, InitWith, (pt_media::IMediaAPIWorker*))
};

}  // namespace

// The doubles' classes are local to this source file, so other code creates them through these
// functions. The caller gets a raw pointer, null when allocation fails.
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
