// The notification manager: sends invitations and declines through the IM channel and turns
// call actions that arrive (invitation, acceptance, decline) into invitation items for the
// application object's sink. It is the application object's notification manager: the
// operations of that interface map onto its own (the invitation record handed over by the
// meeting side becomes an InvitationInfo). Everything runs on the UI thread.
#pragma once

#include <cstdint>
#include <map>
#include <functional>
#include <memory>

#include "kestrinptappmodule/notification/NotificationMgr.h"
#include "kestrinptappmodule/notification/OrvaNotificationChannel.h"

class COrvaNSDataBody;

namespace ns_orva_nos {

struct PendingInvitation {
  int32_t state = 0;  // 0 sent, 3 failed because the sign-in token expired
  InvitationInfo invitation;
  int64_t time = 0;   // seconds, when stored
};

// The invitation the application object hands over (one invitee of a meeting invitation) as the
// channel sends it: meeting number, invitation text (the template), type code (the kind), the
// meeting item's option word as schedule option, peer JID, phone number (the contact field)
// and group ID (the session field).
InvitationInfo InvitationFromBuddyInfo(const InviteBuddyInfo& info);

class COrvaNotificationMgr final : public ns_orva_messager::COrvaNotificationMgr,
                                   public INOSChannelListener {
 public:
  COrvaNotificationMgr() = default;
  ~COrvaNotificationMgr() override;
  COrvaNotificationMgr(const COrvaNotificationMgr&) = delete;
  COrvaNotificationMgr& operator=(const COrvaNotificationMgr&) = delete;

  void Init(IOrvaNotificationHelper* helper, IOrvaNotificationSink* sink) override;
  void SetWebService(KV_webservice::IKVWebServiceAPI* ws) override;
  void SetServerAddress(const Jvt::CStringW& address);
  void NotifyWebLoginSuccess() override;
  void NotifyNetworkState();
  void Shutdown();
  // Notification-server channels, which this system does not have: they do nothing.
  void ReconnectChannels() {}
  void SetPhoneJid(const Jvt::CStringW&) {}
  void ClearPhoneJid() {}
  void NotifyUserJoinConf(int64_t, const Jvt::CStringW&, const Jvt::CStringW&) { ReadMsgCallSwitch(); }
  void OnIdle() {}

  int32_t SendInvitation(InvitationInfo* invitation, int32_t* tooLong, const Jvt::CStringW& senderName);
  int32_t DeclineTheCall(const Jvt::CStringW& fromDevice, const Jvt::CStringW& fromUser,
                         int64_t meetingNumber) override;
  int32_t NOS_Mobile_SetDeviceToken(const Jvt::CStringW& token,
                                    const Jvt::CStringW& deviceId) override;
  int32_t NOS_Mobile_ClearDeviceToken() override;
  int32_t NOS_Mobile_UpdateDeviceToken(const Jvt::CStringW& token, const Jvt::CStringW& deviceId,
                                       const Jvt::CStringW& userId) override;
  int32_t NOS_Mobile_NotificationReceived(const Jvt::CStringW& body) override;
  void WSRet_FetchNOSCredential(const Jvt::CStringW& credential, const Jvt::CStringW& requestId,
                                int32_t error) override;
  Jvt::CStringW GetStatusText() override;

  // The application object's interface. Its gateway host and notification server are this
  // manager's server address; the network notice runs NotifyNetworkState; stop is Shutdown.
  // There is one channel, the IM channel, which has no sign-out, no accept notice, no phone
  // number and no periodic work: those do nothing.
  void SetGatewayHost(const Jvt::CStringW& host) override { SetServerAddress(host); }
  void Stop() override { Shutdown(); }
  void NotifyNetworkState(uint32_t) override { NotifyNetworkState(); }
  void SetServer(const Jvt::CStringW& server) override { SetServerAddress(server); }
  void SignOut() override { ClearPhoneJid(); }
  void SendAcceptNotice(int32_t, int64_t) override {}
  // The error code is the too-long flag (1 when caption and body never fit), else 0.
  int32_t SendInvitation(const InviteBuddyInfo& invitation, int32_t* errorCode,
                         const Jvt::CStringW& senderDisplayText) override;
  void UpdatePhoneNumber(const Jvt::CStringW&) override {}
  void SecondChannelPeriodicStep() override {}
  void PeriodicStep() override { OnIdle(); }
  INOSChannelListener* GetChannelListener() override { return this; }

  // INOSChannelListener
  void OnInviteReceived(const Jvt::CStringW& senderJid, const Jvt::CStringW& senderDevice,
                        const Jvt::CStringA& caption, const Jvt::CStringA& body,
                        const GroupRecord* group) override;
  void OnAcceptReceived(const Jvt::CStringW& senderJid, const Jvt::CStringW& senderDevice,
                        const Jvt::CStringA& caption, const Jvt::CStringA& body) override;
  void OnDeclineReceived(const Jvt::CStringW& senderJid, const Jvt::CStringW& senderDevice,
                         const Jvt::CStringA& caption, const Jvt::CStringA& body) override;
  void OnMessageReceived(const Jvt::CStringW& sourceId, const Jvt::CStringW& body, int32_t type,
                         const Jvt::CStringW& senderName) override;
  void OnInviteSent(int32_t result, intptr_t ignored, const Jvt::CStringW& messageId) override;
  void OnRegistryFailed(intptr_t ignored, int32_t flag) override;
  void Reserved6() override {}
  void OnLeaveMeeting(int64_t) override {}
  int32_t GetNextSequence() override;

  IOrvaNotificationChannel* GetChannel() { return channel_.get(); }
  const std::map<Jvt::CStringW, PendingInvitation>& GetPending() const { return pending_; }
  int32_t IsTokenExpired() const { return tokenExpired_; }
  int32_t HasDeviceToken() const { return deviceTokenSet_; }
  int32_t GetSequence() const { return sequence_; }

 private:
  // Creates an item for one received action, hands it to `deliver` and destroys it.
  void ReceiveAction(const char* who, const Jvt::CStringW& senderJid,
                     const Jvt::CStringA& body, int32_t kind,
                     const std::function<void(KV_webservice::IInvitationItem*, const COrvaNSDataBody&)>& deliver);
  void ReadMsgCallSwitch();

  IOrvaNotificationSink* sink_ = nullptr;
  IOrvaNotificationHelper* helper_ = nullptr;
  Jvt::CStringW serverAddress_;
  std::map<Jvt::CStringW, PendingInvitation> pending_;
  int32_t tokenExpired_ = 0;
  Jvt::CStringW statusText_;
  int32_t sequence_ = -1;
  std::unique_ptr<IOrvaNotificationChannel> channel_;
  int32_t deviceTokenSet_ = 0;
  Jvt::CStringW credentialRequestId_;
  bool msgCallRead_ = false;
};

}  // namespace ns_orva_nos
