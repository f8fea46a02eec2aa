// UserAccountRecord: the saved account the account store keeps, one per login type and key.
// Texts are wide unless marked narrow; defaults as listed. The secrets (password, the tokens,
// the credential and the access key) are stored encrypted and never logged.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace Jvt {

// Login types (OrvaSnsType) the store knows by their key rule.
enum OrvaSnsType : int32_t {
  SNS_FACEBOOK = 0,
  SNS_GOOGLE = 2,
  SNS_ORVA_95 = 95,
  SNS_ORVA_96 = 96,
  SNS_ORVA_97 = 97,
  SNS_PARTNER = 98,
  SNS_LOCAL = 99,
  SNS_ORVA = 100,
  SNS_SSO = 101,
  SNS_NONE = 102,
};

// The identity record nested in the account (the Google account record).
struct AccountProfileRecord {
  CStringW text0;
  CStringW snsEmail;
  int32_t flag = 1;
  CStringW texts[6];
};

struct UserAccountRecord {
  int32_t loginType = SNS_NONE;        // 1
  CStringW screenName;                 // 2 display name
  CStringW snsUserId;                  // 3
  CStringW userId;                     // 4
  CStringW accountId;                  // 5
  int32_t role = -1;                   // 6
  int32_t userType = 0;                // 7
  int32_t accountType = 0;             // 8
  int32_t canUpgrade = 1;              // 9
  CStringW nosCredential;              // 10 secret
  CStringW profileText11;              // 11
  Time tokenCreateTime;                // 12
  int32_t tokenExpiresIn = 0;          // 13 seconds
  CStringW bigPictureUrl;              // 14
  CStringW smallPictureUrl;            // 15
  CStringW vcardPath;                  // 16 local picture path
  CStringW mailBody;                   // 17
  CStringW mailSubject;                // 17
  AccountProfileRecord profile;        // 18
  CStringW googleAccessToken;          // 19 secret
  CStringW googleRefreshToken;         // 20 secret
  CStringW facebookToken;              // 21 secret
  CStringW facebookId;                 // 22 Facebook chat JID
  CStringA localToken;                 // 23 narrow refresh token, secret
  CStringW email;                      // 24
  CStringA password;                   // 25 narrow, secret
  CStringW ssoToken;                   // 26 wide refresh token, secret
  CStringW firstName;                  // 27
  CStringW lastName;                   // 28
  int32_t enableColocation = 0;        // 29
  CStringW coRegion;                   // 30
  CStringW text31a;                    // 31
  CStringW text31b;                    // 31
  CStringW partnerUserId;              // 32 key text of login type 98
  CStringW partnerInfo;                // 33
  CStringW text33b;                    // 33
  CStringA accessKey;                  // 34 narrow ("qak"), secret

  // The account key by login type: 0 facebookId, 2 profile.snsEmail, 95/96/100/101 email,
  // 98 partnerUserId; 102 answers false and leaves *out alone; other types keep *out. Answers
  // whether *out is not empty.
  bool GetSNSID(CStringW* out) const;
};

bool operator==(const UserAccountRecord& a, const UserAccountRecord& b);

}  // namespace Jvt
