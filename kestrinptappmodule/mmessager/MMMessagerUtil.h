// The utility operations the messenger calls back on the application object, in table order.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace Jvt {
class IOrvaCryptoUtil;
}  // namespace Jvt

namespace ns_orva_messager {

class IOrvaMobileMessengerUser {
 protected:
  ~IOrvaMobileMessengerUser() = default;
};

// Shares its table with IOrvaMobileMessengerUser, which adds no place of its own.
class IOrvaMessagerUtil : public IOrvaMobileMessengerUser {
 public:
  virtual int MM_IsDayOldSince() = 0;  // 0
  virtual int MM_GetAccountText() = 0;  // 1
  virtual int MM_GetABContactsText() = 0;  // 2
  virtual int MM_GetABBuddyText() = 0;  // 3
  virtual int MM_GetFirstName() = 0;  // 4
  virtual int MM_GetLastName() = 0;  // 5
  virtual int MM_GetAccountName() = 0;  // 6
  virtual int MM_GetSmallPictureUrl() = 0;  // 7
  virtual int MM_GetVCardPath() = 0;  // 8
  virtual int MM_GetEmail() = 0;  // 9
  virtual int MM_GetWebServiceValue() = 0;  // 10
  // The web-service module's text-coding component (its main place 47); null without it.
  virtual Jvt::IOrvaCryptoUtil* MM_GetWebServiceUtility() = 0;  // 11
  virtual int MM_GetRequestEmitter() = 0;  // 12
  virtual int MM_RefreshChatToken() = 0;  // 13
  virtual int MM_DownloadAvatar() = 0;  // 14
  // A meeting from a chat (a group's or one person's session): the application object's
  // result code.
  virtual int MM_StartOrvaMeeting(int32_t isGroup, const Jvt::CStringW& sessionId,
                                  const Jvt::CStringW& name, const Jvt::CStringW& picture,
                                  const Jvt::CStringW& phoneNumber, int64_t meetingNumber,
                                  int32_t confType) = 0;  // 15
  virtual int MM_GetXmppServer() = 0;  // 16
  virtual int MM_GetClientFeatures() = 0;  // 17
  virtual int UtilPlace18() = 0;  // 18
  virtual int MM_ForwardToNetworkPlace2() = 0;  // 19
  virtual int MM_ForwardToNetworkPlace4() = 0;  // 20
  virtual int MM_CallWebService() = 0;  // 21
  virtual int MM_IsRoomBusy() = 0;  // 22
  virtual int MSG_GetMeetingSource() = 0;  // 23
  virtual int MM_GetAccountObject() = 0;  // 24
  virtual void* UtilPlace25() = 0;  // 25
  virtual void* UtilPlace26() = 0;  // 26
  virtual int MM_GetAccountOptionBit60() = 0;  // 27
  virtual int MM_GetOption2Bit9() = 0;  // 28
  virtual int MM_GetOption2Bit14() = 0;  // 29
  virtual int MM_GetOption2Bit52() = 0;  // 30
  virtual int MM_GetClientOptionWord() = 0;  // 31
  virtual int MM_GetUserSID() = 0;  // 32
  virtual int MM_GetRoomDeviceId() = 0;  // 33
  virtual int MM_GetAccountId() = 0;  // 34
  virtual int MM_GetUserId() = 0;  // 35
  virtual int MM_IsSignInTaken() = 0;  // 36
  virtual int MM_GetOption2() = 0;  // 37
  virtual int MM_GetAccountOptionBit61() = 0;  // 38
  virtual int MM_KeepAccountRecord() = 0;  // 39
  virtual int MM_ForwardToSignInPlace27() = 0;  // 40
  virtual int MM_GetDataHelperValue() = 0;  // 41
  virtual int MM_ForwardToNetworkPlace8() = 0;  // 42
  virtual int MM_ForwardToSignInPlace34() = 0;  // 43
  virtual int MM_ForwardToWebServicePlace74() = 0;  // 44
  virtual int MM_FillContactsPresence() = 0;  // 45
  virtual int GetLinkCrawler() = 0;  // 46
  virtual int MM_GetNotificationSettingMgr() = 0;  // 47
  virtual int MM_GetUnsupportMessageMgr() = 0;  // 48
  virtual int IsSipCallEnabled() = 0;  // 49
  virtual int IsCloudPbxEnabled() = 0;  // 50
  virtual int MGS_PbxActionReceived() = 0;  // 51
  virtual int MM_GetSearchMgr() = 0;  // 52
  virtual int MM_LookupMessengerItem() = 0;  // 53
  virtual int MM_NotifyCertVerifyFailed() = 0;  // 54
  virtual int NotifyEvent() = 0;  // 55
  virtual int GetCallHistoryMgr() = 0;  // 56
  virtual int OnPendingValueResult() = 0;  // 57
  virtual int MM_OpenURL() = 0;  // 58
  virtual int NotifyClusterSwitched() = 0;  // 59
  virtual int MM_IsInPBXCall() = 0;  // 60
  virtual int MM_OnOtherSameTypeDeviceLogin() = 0;  // 61
  // 62: the web-service module's proxy check of an address (the value is not used); 0 without
  // the module.
  virtual int CheckProxy(const Jvt::CStringA& address, int value) = 0;  // 62

 protected:
  ~IOrvaMessagerUtil() = default;
};

}  // namespace ns_orva_messager
