// Sinks of the web-service module that the room application's module implements, in table
// order (the module calls them on the user-interface thread).
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/websvc/google_calendar.h"

namespace Jvt {
struct TLSCertItem;
}  // namespace Jvt
namespace Json {
class Value;
}  // namespace Json

namespace KV_webservice {

class IOrvaAppInstance {
 public:
  virtual int GetABContactsTexts(Jvt::CStringW* first, Jvt::CStringW* second) = 0;  // 0
  // 1-3: the service addresses ("https://" + host); false (and nothing written) when the
  // application object has none. 1 prefers the secure web address when `secure` is set.
  virtual bool GetWebServiceURL(int32_t secure, Jvt::CStringW* out) = 0;  // 1
  virtual bool GetAsyncServerURL(Jvt::CStringW* out) = 0;  // 2
  virtual bool GetFileServerURL(Jvt::CStringW* out) = 0;  // 3
  // 4: how the module's TLS connections check their peers. The module verifies peers and host
  // names whatever the flags say; a CA file given here is only added to the trusted ones.
  struct TLSVerifySettings {
    int32_t verifyPeer = 0;   // 1 with caFile
    Jvt::CStringW caFile;     // an extra trusted CA file
    int32_t certPinning = 1;  // 0 when certificate pinning is switched off by policy
  };
  virtual int GetTLSVerifySettings(TLSVerifySettings* out) = 0;  // 4
  // 5: a certificate the module (or the messenger) could not verify; 1 when the user accepts it.
  virtual int VTLS_NotifyCertItemVerifyFailed(const Jvt::TLSCertItem* item) = 0;  // 5
  virtual int NotifyLocalAddressChanged(const Jvt::CStringW& from, const Jvt::CStringW& to) = 0;  // 6
  virtual Jvt::CStringW GetRoomDeviceId() = 0;  // 7
  virtual int GetDeviceIdentifier(Jvt::CStringW* out) = 0;  // 8
  virtual int AppApi98Number() = 0;  // 9
  virtual int IsChinaCloud() = 0;  // 10
  virtual int GetDeviceLocale() = 0;  // 11

 protected:
  ~IOrvaAppInstance() = default;
};

class IOrvaGoogleAPISink {
 public:
  // 0-3: the token and profile answers (times in seconds since 1970, 0: not given).
  virtual void Sink_GA_GetAccessToken(const Jvt::CStringW& requestId, int result,
                                      const Jvt::CStringW& accessToken,
                                      const Jvt::CStringW& refreshToken, int expiresIn,
                                      const Jvt::CStringW& tokenType, int64_t createTime) = 0;
  virtual void Sink_GA_RefreshAccessToken(const Jvt::CStringW& requestId, int result,
                                          const Jvt::CStringW& accessToken,
                                          const Jvt::CStringW& tokenType, int expiresIn,
                                          int64_t createTime) = 0;
  virtual void Sink_GA_RefreshAccessTokenEx(const Jvt::CStringW& requestId, int result,
                                            const Jvt::CStringW& accessToken,
                                            const Jvt::CStringW& refreshToken,
                                            const Jvt::CStringW& refreshUrl, int expiresIn,
                                            int64_t createTime) = 0;
  // The Google user profile: a text, the e-mail, an int and six texts.
  struct GoogleUserProfile {
    Jvt::CStringW text0;
    Jvt::CStringW email;
    int32_t value = 0;
    Jvt::CStringW texts[6];
  };
  virtual void Sink_GA_GetUserProfile(const Jvt::CStringW& requestId, int result,
                                      const GoogleUserProfile& profile) = 0;
  // 4-10: the calendar answers (result 0 success, 5003 no answer, 5018 HTTP 401, 5019 another
  // error); an event record is null on failure and valid during the call.
  virtual void Sink_GA_ListCalendarEvents(int32_t result,
                                          const std::vector<GoogleCalendarEventData>& events) = 0;  // 4
  virtual void Sink_GA_GetCalendarList(int32_t result, const Jvt::CStringW& nextPageToken,
                                       const std::vector<GoogleCalendarListEntry>& page) = 0;  // 5
  virtual void Sink_GC_Events_Insert(int32_t result, const GoogleCalendarEventData* event) = 0;  // 6
  virtual void Sink_GC_Events_Update(int32_t result, const GoogleCalendarEventData* event) = 0;  // 7
  virtual void Sink_GC_Events_Patch(int32_t result, const GoogleCalendarEventData* event) = 0;  // 8
  virtual void Sink_GC_Events_Delete(int32_t result) = 0;  // 9
  virtual void Sink_GC_Events_Batch(int32_t result) = 0;  // 10

 protected:
  ~IOrvaGoogleAPISink() = default;
};

class IOrvaActionLaunchSink {
 public:
  // The answers of the launch interface's chat and app launches: failed is 1 when the request
  // did not go through; the answer is the service's JSON object (null when there is none).
  virtual int SinkJvtLaunchChat(int failed, const Json::Value& answer) = 0;  // 0
  virtual int SinkJvtLaunchShare(int failed, const Json::Value& answer) = 0;  // 1

 protected:
  ~IOrvaActionLaunchSink() = default;
};

class IXmppMicroServiceSink {
 public:
  virtual int ForwardSearchHistoryMessage(const Jvt::CStringW& requestId, int32_t result, const void* answer) = 0;  // 0
  virtual int GetXmsQueryText(Jvt::CStringW* out) = 0;  // 1
  virtual int MicroService_GetXmppSecret(Jvt::CStringA* out) = 0;  // 2
  virtual int RefreshXmsText(Jvt::CStringW* out) = 0;  // 3
  virtual int MicroService_NeedToRenewXMSSecret(int32_t argument) = 0;  // 4

 protected:
  ~IXmppMicroServiceSink() = default;
};

}  // namespace KV_webservice

namespace KV_webservice {

// The user record of a sign-in answer (an object of this module; its holder frees it).
class LoginUserRecord {
 public:
  virtual ~LoginUserRecord() = default;
  // The user's texts by their places (1, 2, 8, 11) and the account type (place 19).
  virtual Jvt::CStringW GetText(int32_t place) const {
    (void)place;
    return Jvt::CStringW();
  }
  virtual int32_t GetAccountType() const { return 102; }
};

}  // namespace KV_webservice
