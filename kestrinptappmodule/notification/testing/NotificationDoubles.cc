/*
 * Stands in for the notification manager by noting the calls it receives and answering them with
 * fixed or scripted values. The hand-written methods pass their name to Rec, and most of them then
 * give Detail the same name with the arguments joined by "|". Invitations take another path: their
 * text goes into the list behind Answers(), which can also script the replies. The class sits in
 * an unnamed namespace, so other sources reach it through the factory at the end.
 */
#include "kestrinptappmodule/notification/testing/NotificationDoubles.h"

#include <new>

#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/notification/NotificationMgr.h"

namespace {

// Recorder is a private base, so a holder of the object sees just the COrvaNotificationMgr
// interface and reads the results from the log instead.
class NotificationMgrDouble final : public COrvaNotificationMgr, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(NotificationMgrDouble, "COrvaNotificationMgr")
  KV_DOUBLE_OP(void, Init, (IOrvaNotificationHelper*, IOrvaNotificationSink*))
  KV_DOUBLE_OP(void, SetWebService, (KV_webservice::IKVWebServiceAPI*))
  KV_DOUBLE_OP(void, SetGatewayHost, (const Jvt::CStringW&))
  KV_DOUBLE_OP(void, Stop, ())
  KV_DOUBLE_OP(void, NotifyNetworkState, (uint32_t))
  KV_DOUBLE_OP(void, NotifyWebLoginSuccess, ())
  void WSRet_NotificationRegister(const Jvt::CStringW& id, int32_t result,
                                  const Jvt::CStringW& data) override {
    Rec("WSRet_NotificationRegister");
    Detail("WSRet_NotificationRegister", N(id) + "|" + std::to_string(result) + "|" + N(data));
  }
  void WSRet_FetchNOSCredential(const Jvt::CStringW& credential, const Jvt::CStringW& id,
                                int32_t error) override {
    Rec("WSRet_FetchNOSCredential");
    Detail("WSRet_FetchNOSCredential",
           N(credential) + "|" + N(id) + "|" + std::to_string(error));
  }
  KV_DOUBLE_OP(void, SetServer, (const Jvt::CStringW&))
  KV_DOUBLE_OP(void, SignOut, ())
  int32_t DeclineTheCall(const Jvt::CStringW& device, const Jvt::CStringW& user,
                         int64_t number) override {
    Rec("DeclineTheCall");
    Detail("DeclineTheCall", N(device) + "|" + N(user) + "|" + std::to_string(number));
    return 1;
  }
  void SendAcceptNotice(int32_t value, int64_t number) override {
    Rec("SendAcceptNotice");
    // The arguments keep the order of the signature: value 2 and number 7 become "2|7".
    Detail("SendAcceptNotice", std::to_string(value) + "|" + std::to_string(number));
  }
  // Each invitation as text: meeting number, meeting id, kind and the 0 behind it, meeting
  // text, the item's value and text, JID, template, can-be-P2P flag, contact, session, marker.
  int32_t SendInvitation(const InviteBuddyInfo& i, int32_t* errorCode,
                         const Jvt::CStringW&) override {
    Rec("SendInvitation");
    // value1 is the low half and value2 the high half: 5 and 1 give 4294967301. The cast to
    // uint32_t comes first because a negative low half would otherwise extend its sign over the
    // high half.
    const uint64_t number = static_cast<uint32_t>(i.value1) |
                            static_cast<uint64_t>(static_cast<uint32_t>(i.value2)) << 32;
    const uint64_t value = static_cast<uint32_t>(i.value5) |
                           static_cast<uint64_t>(static_cast<uint32_t>(i.value6)) << 32;
    auto& sent = Answers().invitationsSent;
    sent.push_back(std::to_string(number) + "|" + N(i.text1) + "|" + std::to_string(i.value3) +
                   "," + std::to_string(i.value4) + "|" + N(i.text2) + "|" +
                   std::to_string(value) + "|" + N(i.texts[2]) + "|" + N(i.givenText1) + "|" +
                   N(i.givenText2) + "|" + std::to_string(i.givenValue) + "|" + N(i.texts[0]) +
                   "|" + N(i.texts[1]) + "|" + std::to_string(i.value7));
    const auto& answers = Answers().invitationAnswers;
    // The new entry is already in the list, so its index also picks the scripted answer. With two
    // answers scripted, the third invitation falls back to result 1 and error 0.
    const size_t n = sent.size() - 1;
    const std::pair<int32_t, int32_t> a = n < answers.size() ? answers[n] : std::make_pair(1, 0);
    if (errorCode != nullptr) *errorCode = a.second;
    return a.first;
  }
  KV_DOUBLE_OP(void, UpdatePhoneNumber, (const Jvt::CStringW&))
  KV_DOUBLE_OP(int32_t, NOS_Mobile_SetDeviceToken, (const Jvt::CStringW&, const Jvt::CStringW&))
  KV_DOUBLE_OP(int32_t, NOS_Mobile_UpdateDeviceToken,
               (const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&))
  KV_DOUBLE_OP(int32_t, NOS_Mobile_ClearDeviceToken, ())
  KV_DOUBLE_OP(int32_t, NOS_Mobile_NotificationReceived, (const Jvt::CStringW&))
  KV_DOUBLE_QUERY(void, SecondChannelPeriodicStep, ())
  KV_DOUBLE_QUERY(void, PeriodicStep, ())
  int32_t GetNextSequence() override {
    // The counter runs from 0 to 999 and wraps: the first call returns 1, and the call after 999
    // returns 0.
    sequence_ = sequence_ >= 999 ? 0 : sequence_ + 1;
    return sequence_;
  }
  KV_DOUBLE_QUERY(Jvt::CStringW, GetStatusText, ())

 private:
  int32_t sequence_ = 0;
};

}  // namespace

ns_orva_messager::COrvaNotificationMgr* NewNotificationMgrDouble(std::vector<std::string>* log) {
  // Returns null when memory runs out. Nothing here keeps the pointer.
  return new (std::nothrow) NotificationMgrDouble(log);
}
