// The signed-in account as a sign-in answer carries it, and the sign-in result the web-service
// sink hands on. The account object's operations keep their places in the module's table (in
// the comments); `SignedInAccount` is the plain object the module fills from an answer.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {

struct SignInProfileResult;

// The dial-in countries a user may choose from.
struct DialInCountryInfo {
  Jvt::CStringW hash;
  int32_t flag = 0;
  std::vector<Jvt::CStringW> selectedCountries;
  std::vector<Jvt::CStringW> allCountries;
  bool includeTollFree = false;
  bool enableShowIncludeTollFree = false;
};

struct LoginFeatureEntry {
  uint8_t flag = 0;
  Jvt::CStringA text;
};

struct LoginFeatureRecord {
  int32_t values1[4] = {};
  LoginFeatureEntry entries[4];
  int32_t values2[4] = {};
};

// Record 78: a flag byte and the feature record.
struct LoginFeatureHolder {
  uint8_t flag = 0;
  LoginFeatureRecord features;
};

// The messenger's part of a sign-in answer: its option record (whether the settings came, the
// option word, a sub-record kept as it is, the retention text "a;b;c") and the account's
// end-to-end settings (lifetimes in minutes).
struct MessengerSignInSettings {
  bool settingsPresent = false;
  bool optionWordPresent = false;
  uint32_t optionWord = 0;
  std::vector<uint8_t> subRecord;
  bool numberTextPresent = false;
  Jvt::CStringA numberText;
  bool e2ePresent = false;
  int32_t certLifetime = 0;
  int32_t sessionKeyLifetime = 0;
};

class ISignedInAccount {
 public:
  virtual ~ISignedInAccount() = default;
  virtual Jvt::CStringW GetScreenName() const { return Jvt::CStringW(); }  // 1
  virtual Jvt::CStringW GetUserId() const = 0;                    // 2
  virtual Jvt::CStringW GetEmail() const = 0;                     // 3
  virtual Jvt::CStringW GetPictureURL() const = 0;                // 4
  virtual int32_t GetUserType() const = 0;                        // 9
  virtual int32_t GetAccountKind() const = 0;                     // 17
  virtual int32_t GetAccountType() const = 0;                     // 19: 99, 102 have no web profile
  virtual Jvt::CStringW GetJID() const = 0;                       // 31
  virtual Jvt::CStringW GetXmppToken() const = 0;                 // 32
  virtual Jvt::CStringW GetBoundPhoneNumber() const = 0;          // 41
  virtual Jvt::CStringW GetPhoneBindingText(int32_t which) const = 0;  // 42
  virtual Jvt::CStringW GetOldJID() const = 0;                    // 43: the earlier protocol's
  virtual uint64_t GetAccountOptions() const = 0;                 // 46
  virtual std::vector<uint8_t> GetMessengerRecord() const = 0;    // 56
  virtual Jvt::CStringW GetDialInAreaCode() const = 0;            // 61
  virtual int64_t GetValue63() const = 0;                         // 63
  virtual int64_t GetValue64() const = 0;                         // 64
  virtual int32_t GetValue66() const = 0;                         // 66
  virtual LoginFeatureHolder GetFeatureRecord() const = 0;        // 78
  virtual DialInCountryInfo GetDialInCountries() const = 0;       // 87
  // 26, 27, 29: the names and the user's data-collection region of a profile answer.
  virtual Jvt::CStringW GetFirstName() const { return Jvt::CStringW(); }
  virtual Jvt::CStringW GetLastName() const { return Jvt::CStringW(); }
  virtual Jvt::CStringW GetRegion() const { return Jvt::CStringW(); }
  // The account's web options: its 64-bit policy word (bit 0x8, bit 0x20 file transfer
  // restricted), the messenger's settings and the ids of the user's groups.
  virtual uint64_t GetWebPolicies() const { return 0; }
  virtual MessengerSignInSettings GetMessengerSettings() const { return MessengerSignInSettings(); }
  virtual std::vector<Jvt::CStringW> GetUserGroups() const { return {}; }
};

// Bit 44 of the account options (0x1000 of the upper half): the account's security mode.
inline bool IsSecurityModeAccount(uint64_t options) { return (options >> 32 & 0x1000) != 0; }

class SignedInAccount : public ISignedInAccount {
 public:
  Jvt::CStringW userId, email, pictureURL, jid, xmppToken, boundPhone, phoneBinding, oldJid,
      areaCode;
  int32_t userType = 0, accountKind = 0, accountType = 0, value66 = 0;
  uint64_t options = 0;
  std::vector<uint8_t> messengerRecord;
  int64_t value63 = 0, value64 = 0;
  LoginFeatureHolder features;
  DialInCountryInfo dialIn;

  Jvt::CStringW GetUserId() const override { return userId; }
  Jvt::CStringW GetEmail() const override { return email; }
  Jvt::CStringW GetPictureURL() const override { return pictureURL; }
  int32_t GetUserType() const override { return userType; }
  int32_t GetAccountKind() const override { return accountKind; }
  int32_t GetAccountType() const override { return accountType; }
  Jvt::CStringW GetJID() const override { return jid; }
  Jvt::CStringW GetXmppToken() const override { return xmppToken; }
  Jvt::CStringW GetBoundPhoneNumber() const override { return boundPhone; }
  Jvt::CStringW GetPhoneBindingText(int32_t which) const override {
    return which == 1 ? phoneBinding : Jvt::CStringW();
  }
  Jvt::CStringW GetOldJID() const override { return oldJid; }
  uint64_t GetAccountOptions() const override { return options; }
  std::vector<uint8_t> GetMessengerRecord() const override { return messengerRecord; }
  Jvt::CStringW GetDialInAreaCode() const override { return areaCode; }
  int64_t GetValue63() const override { return value63; }
  int64_t GetValue64() const override { return value64; }
  int32_t GetValue66() const override { return value66; }
  LoginFeatureHolder GetFeatureRecord() const override { return features; }
  DialInCountryInfo GetDialInCountries() const override { return dialIn; }
  Jvt::CStringW screenName, firstName, lastName, region;
  Jvt::CStringW GetScreenName() const override { return screenName; }
  Jvt::CStringW GetFirstName() const override { return firstName; }
  Jvt::CStringW GetLastName() const override { return lastName; }
  Jvt::CStringW GetRegion() const override { return region; }
  uint64_t webPolicies = 0;
  MessengerSignInSettings messengerSettings;
  std::vector<Jvt::CStringW> userGroups;
  uint64_t GetWebPolicies() const override { return webPolicies; }
  MessengerSignInSettings GetMessengerSettings() const override { return messengerSettings; }
  std::vector<Jvt::CStringW> GetUserGroups() const override { return userGroups; }
};

// A successful sign-in as the sink hands it to the application: the account, the user's pair
// of texts, the background-picture address, the user-settings value, and the sign-in token the
// service issued (empty when it issued none).
struct SignInResult {
  const ISignedInAccount* account = nullptr;
  Jvt::CStringW userText1;
  Jvt::CStringW userText2;
  Jvt::CStringW backgroundPictureURL;
  int32_t settingsValue = 0;
  Jvt::CStringA signInToken;
  // The user profile with its sign-in values (outside/websvc/user_profile.h); null when the
  // answer carried none.
  const SignInProfileResult* profile = nullptr;
};

}  // namespace KV_webservice
