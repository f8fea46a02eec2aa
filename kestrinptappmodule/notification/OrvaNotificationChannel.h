// Call and meeting invitations over the chat service: the channel interface and its IM
// implementation, which turn an invitation into a body text and a caption that fit one
// call-action message, and the listener through which the messenger reports call actions.
#pragma once

#include <cstdint>
#include <string>

#include "kestrinptappmodule/notification/NotificationInterfaces.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_nos {

// One outgoing invitation as the meeting side hands it over.
struct InvitationInfo {
  int64_t meetingNumber = 0;
  Jvt::CStringW invitationText;
  int64_t typeCode = 0;
  int64_t scheduleOption = 0;  // 0x4000 screen sharing, 0x8000 phone call
  Jvt::CStringW peerJid;
  int64_t sentTime = 0;        // set when sent
  Jvt::CStringW phoneNumber;   // non-empty: a phone call
  Jvt::CStringW groupId;       // non-empty: an invitation to a group
};

// Caption plus body of one call action stay within this many bytes.
inline constexpr size_t kMaxCallActionBytes = 500;

// Cuts UTF-8 text to at most n bytes without splitting a character.
void TruncateUtf8(std::string* text, size_t n);
// Names longer than 32 bytes become their first 32 bytes (whole characters) and "...".
std::string ShortenDisplayName(const std::string& name);
// "Video meeting with ", "Screen sharing with " (0x4000) or "Phone call with " (0x8000),
// the shortened name and the suffix.
std::string MakeCaption(int64_t scheduleOption, const std::string& name, const std::string& suffix);

class INOSChannelListener {
 public:
  virtual void OnInviteReceived(const Jvt::CStringW& senderJid, const Jvt::CStringW& senderDevice,
                                const Jvt::CStringA& caption, const Jvt::CStringA& body,
                                const GroupRecord* group) = 0;                          // 0
  virtual void OnAcceptReceived(const Jvt::CStringW& senderJid, const Jvt::CStringW& senderDevice,
                                const Jvt::CStringA& caption, const Jvt::CStringA& body) = 0;  // 1
  virtual void OnDeclineReceived(const Jvt::CStringW& senderJid, const Jvt::CStringW& senderDevice,
                                 const Jvt::CStringA& caption, const Jvt::CStringA& body) = 0;  // 2
  virtual void OnMessageReceived(const Jvt::CStringW& sourceId, const Jvt::CStringW& body,
                                 int32_t type, const Jvt::CStringW& senderName) = 0;   // 3
  virtual void OnInviteSent(int32_t result, intptr_t ignored, const Jvt::CStringW& messageId) = 0;  // 4
  virtual void OnRegistryFailed(intptr_t ignored, int32_t flag) = 0;  // 5
  virtual void Reserved6() = 0;                                       // 6
  virtual void OnLeaveMeeting(int64_t meetingNumber) = 0;             // 7
  virtual int32_t GetNextSequence() = 0;                              // 8

 protected:
  ~INOSChannelListener() = default;
};

class IOrvaNotificationChannel {
 public:
  IOrvaNotificationChannel(INOSChannelListener* listener, IOrvaNotificationHelper* helper)
      : listener_(listener), helper_(helper) {}
  virtual ~IOrvaNotificationChannel() = default;                                     // 0
  virtual void SetServerAddress(const Jvt::CStringW& address) = 0;                   // 1
  virtual void SetUserInfo(const Jvt::CStringW& userId, const Jvt::CStringW& deviceId,
                           const Jvt::CStringW& credential) = 0;                     // 2
  virtual void SetPhoneJid(const Jvt::CStringW& jid) = 0;                            // 3
  virtual void SetExtraText(const Jvt::CStringW& text) = 0;                          // 4
  virtual void SetWebService(KV_webservice::IKVWebServiceAPI* ws) = 0;               // 5
  virtual void Start() = 0;                                                          // 6
  virtual void Stop() = 0;                                                           // 7
  virtual void Reconnect() = 0;                                                      // 8
  virtual int32_t IsConnected() = 0;                                                 // 9
  virtual void Reserved10() = 0;                                                     // 10
  virtual int32_t SendInvitation(InvitationInfo* invitation, int32_t* tooLong,
                                 const Jvt::CStringW& senderName, Jvt::CStringW* messageId) = 0;  // 11
  virtual int32_t DeclineCall(int64_t meetingNumber, const Jvt::CStringW& fromUser,
                              const Jvt::CStringW& fromDevice) = 0;                  // 12
  virtual int32_t Query13() = 0;                                                     // 13
  virtual int32_t NotifyUserJoinConf(int64_t meetingNumber, const Jvt::CStringW& user,
                                     const Jvt::CStringW& device) = 0;               // 14
  virtual int32_t Query15() = 0;                                                     // 15
  virtual int32_t Query16() = 0;                                                     // 16
  virtual void Reserved17() = 0;                                                     // 17

  KV_webservice::IKVWebServiceAPI* GetWebService() const { return webService_; }
  const Jvt::CStringW& GetUserId() const { return userId_; }
  const Jvt::CStringW& GetDeviceId() const { return deviceId_; }
  const Jvt::CStringW& GetPhoneJid() const { return phoneJid_; }

  // Body and caption of an invitation within 500 bytes, in at most four attempts that halve
  // the sender name; false when it never fits.
  bool GenerateBodyAndCaption(const InvitationInfo& invitation, Jvt::CStringW senderName,
                              Jvt::CStringA* body, Jvt::CStringA* caption,
                              const GroupRecord* group);

 protected:
  // The identity the peer knows this user by.
  Jvt::CStringW SenderIdFor(const Jvt::CStringW& jid);

  INOSChannelListener* listener_;
  IOrvaNotificationHelper* helper_;
  KV_webservice::IKVWebServiceAPI* webService_ = nullptr;
  Jvt::CStringW userId_, deviceId_, credential_, phoneJid_, extraText_;
};

class COrvaIMChannel final : public IOrvaNotificationChannel {
 public:
  using IOrvaNotificationChannel::IOrvaNotificationChannel;
  ~COrvaIMChannel() override;
  void SetServerAddress(const Jvt::CStringW&) override {}
  void SetUserInfo(const Jvt::CStringW& userId, const Jvt::CStringW& deviceId,
                   const Jvt::CStringW& credential) override;
  void SetPhoneJid(const Jvt::CStringW& jid) override { phoneJid_ = jid; }
  void SetExtraText(const Jvt::CStringW& text) override { extraText_ = text; }
  void SetWebService(KV_webservice::IKVWebServiceAPI* ws) override { webService_ = ws; }
  void Start() override {}
  void Stop() override {}
  void Reconnect() override {}
  int32_t IsConnected() override;
  void Reserved10() override {}
  int32_t SendInvitation(InvitationInfo* invitation, int32_t* tooLong,
                         const Jvt::CStringW& senderName, Jvt::CStringW* messageId) override;
  int32_t DeclineCall(int64_t meetingNumber, const Jvt::CStringW& fromUser,
                      const Jvt::CStringW& fromDevice) override;
  int32_t Query13() override { return 1; }
  int32_t NotifyUserJoinConf(int64_t meetingNumber, const Jvt::CStringW& user,
                             const Jvt::CStringW& device) override;
  int32_t Query15() override { return 0; }
  int32_t Query16() override { return 0; }
  void Reserved17() override {}
};

}  // namespace ns_orva_nos
