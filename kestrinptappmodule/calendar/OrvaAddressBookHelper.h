// The phone address book: binds a phone number to the signed-in account (register, verify by
// the code sent as SMS, unregister) and matches an address book's numbers against the service's
// users in batches of at most 500, the next batch going out from the idle loop at least five
// seconds after the previous one once its answer arrived. The numbers, the registration and the
// match results live in the host's address-book store. Application thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/extra_stores.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/message_loop.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

// Result codes of the address-book operations.
enum ABContactsResult : int32_t {
  kABDone = 0,
  kABNotAvailable = 1,      // no web-service module or no store
  kABNoApplication = 11,
  kABNotEmitted = 12,       // the module did not take the request
  kABStoreRefused = 13,
};

// The helper as the host's user interface sees it (operations in slot order).
class IOrvaABContactsHelper {
 public:
  virtual int32_t RegisterPhoneNumber(const Jvt::CStringW& number, const Jvt::CStringW& countryCode,
                                      const Jvt::CStringW& deviceId) = 0;                  // 0
  virtual int32_t UnRegisterPhoneNumber(const Jvt::CStringW& number,
                                        const Jvt::CStringW& deviceId) = 0;                // 1
  virtual int32_t VerifyPhoneNumber(const Jvt::CStringW& number, const Jvt::CStringW& deviceId,
                                    const Jvt::CStringW& code) = 0;                        // 2
  virtual int32_t MatchPhoneNumbers(const std::vector<Jvt::CStringW>& numbers,
                                    int32_t matchArg) = 0;                                 // 3
  virtual int32_t SetABOptionA(int32_t value) = 0;                                         // 4
  virtual int32_t CallABContact(int32_t type, const std::vector<Jvt::CStringW>& numbers,
                                const Jvt::CStringW& screenName, int32_t value) = 0;       // 5
  virtual Jvt::CStringW GetBindPhoneNumber() = 0;                                          // 6
  virtual Jvt::CStringW GetCountryCode() = 0;                                              // 7
  virtual int32_t SetABOptionB(int32_t value) = 0;                                         // 8
  virtual int32_t InviteABContacts(const std::vector<Jvt::CStringW>& numbers,
                                   int32_t value) = 0;                                     // 9
  virtual void RunABActionC() = 0;                                                         // 10
  virtual void SetABOptionD(int32_t value) = 0;                                            // 11

 protected:
  ~IOrvaABContactsHelper() = default;
};

// What the helper needs of the application object.
class IABContactsApplication {
 public:
  // Whether the active account signed in through the web service.
  virtual int IsOrvaWebServiceLogin() = 0;
  virtual int32_t CallABContact(int32_t type, const std::vector<Jvt::CStringW>& numbers,
                                const Jvt::CStringW& screenName, int32_t value) = 0;
  virtual int32_t InviteABContacts(const std::vector<Jvt::CStringW>& numbers, int32_t value) = 0;
  // Clears the bound number on the notification manager's channels.
  virtual void ClearBindPhoneNumber() = 0;

 protected:
  ~IABContactsApplication() = default;
};

class COrvaABContactsHelper : public IOrvaABContactsHelper, public Jvt::IKVIdleHandler {
 public:
  using StoreGetter = Jvt::IOrvaAddressBookBuddyData* (*)();
  // The largest batch of numbers one match request carries; the idle loop's pause between two.
  static constexpr int kMatchBatch = 500;
  static constexpr int64_t kMatchPauseUs = 5'000'000;

  // The store comes from the host library unless a getter is given.
  explicit COrvaABContactsHelper(StoreGetter store = nullptr);
  virtual ~COrvaABContactsHelper() = default;
  COrvaABContactsHelper(const COrvaABContactsHelper&) = delete;
  COrvaABContactsHelper& operator=(const COrvaABContactsHelper&) = delete;

  // IOrvaABContactsHelper
  int32_t RegisterPhoneNumber(const Jvt::CStringW& number, const Jvt::CStringW& countryCode,
                              const Jvt::CStringW& deviceId) override;
  int32_t UnRegisterPhoneNumber(const Jvt::CStringW& number,
                                const Jvt::CStringW& deviceId) override;
  int32_t VerifyPhoneNumber(const Jvt::CStringW& number, const Jvt::CStringW& deviceId,
                            const Jvt::CStringW& code) override;
  int32_t MatchPhoneNumbers(const std::vector<Jvt::CStringW>& numbers, int32_t matchArg) override;
  int32_t SetABOptionA(int32_t value) override;
  int32_t CallABContact(int32_t type, const std::vector<Jvt::CStringW>& numbers,
                        const Jvt::CStringW& screenName, int32_t value) override;
  Jvt::CStringW GetBindPhoneNumber() override;
  Jvt::CStringW GetCountryCode() override;
  int32_t SetABOptionB(int32_t value) override;
  int32_t InviteABContacts(const std::vector<Jvt::CStringW>& numbers, int32_t value) override;
  void RunABActionC() override;
  void SetABOptionD(int32_t value) override;

  // Jvt::IKVIdleHandler: sends the next batch when one is due.
  int OnIdle() override;

  // The application object's wiring: its web-service module (null at termination) and itself.
  virtual void SetWebService(KV_webservice::IKVWebServiceAPI* webService);
  virtual void SetApplication(IABContactsApplication* application);
  // The notification helper's phone-JID query: this helper keeps no JID, so 0 and empty.
  virtual int32_t GetPhoneJid(Jvt::CStringW* out);

  // The store's text ("+<code> <number>"), else empty.
  virtual void GetABText(Jvt::CStringW* out);
  // The number bound to the account; asInitValue 1 makes it override the store's.
  virtual void SetBindPhoneInfor(const Jvt::CStringW& number, const Jvt::CStringW& countryCode,
                                 int32_t asInitValue);
  // Sends the next batch when signed in through the web service (a batch the module refused
  // first); an empty batch ends matching.
  virtual void TryMatchWithWeb();
  // The argument of the last match request until its answer (0 then).
  virtual int32_t GetMatchFlag() { return matchArg_; }

  // Answers of the web-service module, handed on by the application object.
  virtual void WSResponseRegisterPhoneNumber(const Jvt::CStringW& requestId, int32_t result,
                                             int32_t needVerifySMS,
                                             const Jvt::CStringW& countryCode,
                                             const Jvt::CStringW& phoneNumber, int32_t* done);
  virtual void WSResponseUnRegisterPhoneNumber(const Jvt::CStringW& requestId, int32_t result);
  virtual void WSResponseVerifyPhoneNumber(const Jvt::CStringW& requestId, int32_t result,
                                           int32_t* done);
  virtual void WSResponseMatchPhoneNumbers(const Jvt::CStringW& requestId,
                                           const std::vector<Jvt::ABMatchEntry>& matched,
                                           int32_t result);

  // State, for the application object and tests.
  int32_t IsMatching() const { return matching_; }
  int32_t IsMatchIdle() const { return matchIdle_; }
  Jvt::Time LastMatchTime() const { return lastMatchTime_; }
  Jvt::CStringW BoundCountryCode() const { return boundCountryCode_; }

 private:
  Jvt::IOrvaAddressBookBuddyData* Store() const;
  int SendMatchRequest(const std::vector<Jvt::CStringW>& batch);

  StoreGetter store_;
  IABContactsApplication* application_ = nullptr;

  KV_webservice::IKVWebServiceAPI* webService_ = nullptr;
  Jvt::CStringW phoneNumber_;
  Jvt::CStringW countryCode_;
  Jvt::CStringW deviceId_;
  Jvt::Time lastMatchTime_;
  int32_t matching_ = 0;
  int32_t matchIdle_ = 1;
  int32_t bindOverride_ = 0;
  Jvt::CStringW boundNumber_;
  Jvt::CStringW boundCountryCode_;
  int32_t matchArg_ = 0;
  // A batch the module did not take: the store counts it as sent, so it is kept here and goes
  // out again before the store's next one.
  std::vector<Jvt::CStringW> unsentBatch_;
};
