// The phone address-book helper as the application object uses it. The calendars subsystem
// builds it; until then the manager factory gives a recording double.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/message_loop.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

// A matched phone number: five wide texts; only entries whose first text is set are kept.
struct PhoneNumberInfo {
  Jvt::CStringW text[5];
};

class COrvaABContactsHelper : public Jvt::IKVIdleHandler {
 public:
  virtual ~COrvaABContactsHelper() = default;
  virtual void SetWebService(KV_webservice::IKVWebServiceAPI* webService) = 0;
  virtual void GetRegisteredPhoneNumber(Jvt::CStringW* out) = 0;  // place 6
  virtual void GetSecondText(Jvt::CStringW* out) = 0;             // place 7
  // The notification helper's phone-JID query; 1 when there is one.
  virtual int32_t GetPhoneJid(Jvt::CStringW* out) = 0;
  virtual void SetBindPhoneInfor(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& country,
                                 int32_t isInitial) = 0;
  // The flag given with a match request stays until the match answer.
  virtual int32_t MatchPhoneNumbers(int32_t flag) = 0;
  virtual int32_t GetMatchFlag() = 0;
  virtual void WSResponseRegisterPhoneNumber(const Jvt::CStringW& requestId, int32_t result,
                                             int32_t needVerifySMS,
                                             const Jvt::CStringW& countryCode,
                                             const Jvt::CStringW& phoneNumber,
                                             int32_t* bound) = 0;
  virtual void WSResponseVerifyPhoneNumber(const Jvt::CStringW& requestId, int32_t result,
                                           int32_t* bound) = 0;
  virtual void WSResponseMatchPhoneNumbers(const Jvt::CStringW& requestId, int32_t result,
                                           const std::vector<PhoneNumberInfo>& matched) = 0;
  // 1 when the object was handled as an invitation.
  virtual int32_t ProcessInvitationNotification(const void* invitation, const Jvt::CStringW& a,
                                                const Jvt::CStringW& b, const Jvt::CStringW& c,
                                                void* record) = 0;
};
