// The user's profile as the web-service module hands it to the room application's module: the
// sign-in profile with its result, the sub-profile of a later refresh and the profile amendment.
// They are plain records the module's scripts (and tests) fill; every field has a default, so a
// record the service left partly empty reads as "nothing given". The records nested in them are
// kept by the account manager as they are (copies share no storage).
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/websvc/optional_field.h"

namespace KV_webservice {

struct DialInCountryConfig {
  Jvt::CStringW hash;
  int32_t includeTollFree = 0;
  std::vector<Jvt::CStringW> selectedCountries;
  std::vector<Jvt::CStringW> allCountries;
  int32_t enableShowIncludeTollFree = 0;
};

// A user who may start the user's meetings.
struct AlternativeHost {
  Jvt::CStringW hostId;
  Jvt::CStringW email;
  Jvt::CStringW text1;
  Jvt::CStringW text2;
  Jvt::CStringW picUrl;
  int64_t pmi = 0;
  DialInCountryConfig dialIn;  // the host's toll-free settings
};

struct BitOptionItem {
  int32_t values[5] = {};
  Optional<int32_t> optionalValue;
  int32_t value = 0;
  Optional<Jvt::CStringW> text;
};

struct BitOptionRecord {
  int32_t present = 0;
  uint64_t bitOption = 0;
  Jvt::CStringW strOption;
  std::vector<BitOptionItem> items;
};

struct SipAccount {
  Optional<Jvt::CStringA> userName;
  Optional<Jvt::CStringA> domain;
  Optional<Jvt::CStringA> password;
  Optional<Jvt::CStringA> authoriztionName;
  Optional<Jvt::CStringA> registerServer;
  Optional<Jvt::CStringA> proxyServer;
  Optional<int32_t> status;
  Optional<int32_t> errorCode;
  Optional<Jvt::CStringA> errorString;
  Optional<int32_t> protocol;
  Optional<int32_t> registrationExpiry;
  Optional<Jvt::CStringA> furtherText;
  Optional<Jvt::CStringA> voiceMail;
  Optional<int32_t> dtmfPayloadType;
};

struct PbxSettingsEntry {
  Jvt::CStringW name;
  Jvt::CStringW value;
  int32_t flag = 0;
};

// Further telephone settings, copied only as a whole.
struct PbxSettings {
  Optional<Jvt::CStringW> entries[8];
  std::vector<Jvt::CStringW> listA;
  std::vector<Jvt::CStringW> listB;
  std::vector<PbxSettingsEntry> records;
  int32_t values[6] = {};
  int32_t value = 0;
  SipAccount secondSip;
  std::vector<Jvt::CStringW> listC;
  std::vector<Jvt::CStringW> listD;
  int32_t value2 = 0;
  Jvt::CStringW text;
};

struct PbxConfig {
  int32_t present = 0;
  uint64_t option = 0;
  int32_t sipPresent = 0;
  SipAccount sip;
  int32_t value = 0;
  PbxSettings settings;
};

struct ScheduleRecord {
  uint8_t present = 0;
  Optional<uint64_t> start;
  Optional<uint64_t> end;
  Optional<uint64_t> options;
  Optional<int32_t> days;
};

struct CheckInConfig {
  uint8_t present = 0;
  Optional<uint8_t> status;
  Optional<int32_t> timeForPriorCheckIn;
  Optional<int32_t> timeForNoCheckInRelease;
  Optional<uint8_t> enableNotification;
  Optional<int32_t> countForReleaseRecurringMeetings;
};

struct AesKeyRecord {
  uint8_t present = 0;
  Jvt::CStringA aesKey;
  Jvt::CStringA aesIV;
};

struct ProfileItem {
  Jvt::CStringW texts[4];
  int32_t value = 0;
};

struct FileIntegrationEntry {
  Jvt::CStringW key;
  Jvt::CStringW text1;
  Jvt::CStringW text2;
  int32_t value = 0;
};

struct FileIntegrationSetting {
  Jvt::CStringW text;
  std::vector<FileIntegrationEntry> entries;
};

struct ProfileListLRecord {
  Jvt::CStringW texts[3];
  int32_t value = 0;
  std::vector<Jvt::CStringW> list;
};

struct ProfileRecordK {
  int32_t value = 0;
  Jvt::CStringW texts[3];
  std::vector<ProfileListLRecord> listL;
  Jvt::CStringW textM;
};

// A key/value profile item; operation 1 removes the key.
struct KeyValueItem {
  uint8_t valid = 0;
  Jvt::CStringW key;
  Optional<Jvt::CStringW> value;
  Optional<int32_t> operation;
};

// The user profile of a sign-in answer (and of the calendar refresh, which reads its calendar
// and room part).
struct UserProfile {
  // The identity (written into the saved account).
  int32_t loginType = 102;
  Jvt::CStringW snsUserId, name, userId, accountId;
  int32_t role = -1, userType = 0, accountType = 0, canUpgrade = 1;
  Jvt::CStringW credential, text11, text17a, text17b, firstName, lastName, pictureUrl;
  int32_t enableColocation = 0;
  Jvt::CStringW coRegion, email, refreshToken;

  // The manager's part.
  Jvt::CStringW profileTextA, profileTextB, profileTextR, profileTextS, profileTextJ,
      profileTextO, profileTextQ;
  int64_t pmi = 0;
  Jvt::CStringW roomName, addBuddyUrl, addBuddyEmail, addBuddySubject, roomAddress, roomToken,
      roomPassword, roomResourceEmail;
  Jvt::CStringW googleAccessToken;
  int32_t googleAccessTokenInterval = 0;
  BitOptionRecord bitOptionRecord;
  PbxConfig pbxConfig;
  Jvt::CStringW roomSupportEmail, roomSupportPhone;
  int32_t disablePSTN = 0;
  uint64_t userOption = 0, option2 = 0, option3 = 0, option4 = 0, option5 = 0, roomOption1 = 0,
           roomOption2 = 0;
  Jvt::CStringW roomCalendarResourceId, exchangeManagerEmail, vanityUrl, otherTeleConfInfo,
      passcode, exchangeRoomEmail, ewsUrl, exchangePassword, exchangeDomain;
  Jvt::CStringW ewsAccessToken;
  int32_t ewsAccessTokenInterval = 0;
  Jvt::CStringW defaultCallinTollCountry, restrictJoinUserDomains;
  int32_t profileDuration = 0;
  ScheduleRecord schedule;
  Jvt::CStringW customDSCP;
  int32_t profileValueT = 0;
  std::vector<Jvt::CStringW> profileListD;
  std::vector<ProfileItem> profileItems;
  Jvt::CStringA userProfileB64;
  DialInCountryConfig dialInCountries;
  uint64_t profileValueG = 0;
  std::vector<KeyValueItem> keyValueItems;
  Jvt::CStringA eventLogText;
  int32_t profileValueI = 0;
  CheckInConfig checkIn;
  AesKeyRecord aesKeyRecord;
  ProfileRecordK profileRecordK;
  int32_t profileValueN = 0;
  Jvt::CStringA profileNarrowTextE;
  FileIntegrationSetting fileIntegrationA, fileIntegrationB;
  int64_t profileValue64 = 0;
  int32_t releaseNotesRefreshInterval = 0;
  int32_t isQRSupportEncForDirectShare = 0;
  Jvt::CStringA qrEncForDirectShareAESKey, qrEncForDirectShareAESIV;
  Jvt::CStringW thirdIntegrationServiceEmail;

  // The bandwidth-limit list the service gave, and what writing it answers.
  Jvt::CStringA bandwidthLimitList;
  int32_t bandwidthLimitResult = 1;
  int32_t WriteBandwidthLimitList(Jvt::CStringA* out) const {
    if (out != nullptr) *out = bandwidthLimitList;
    return bandwidthLimitResult;
  }
};

// A successful sign-in with its profile (null: the answer carried none).
struct SignInProfileResult {
  const UserProfile* profile = nullptr;
  std::vector<AlternativeHost> alterHosts;
  std::vector<Jvt::CStringW> listB;
  int32_t numbers[3] = {100, 0, 0};
  int32_t valueA = 0, valueB = 0;
  Jvt::CStringW signInTextA, signInTextB, googleTokenRefreshUrl;
};

// The part of the profile a later refresh gives.
struct UserSubProfile {
  int32_t loginType = 102;
  Jvt::CStringW firstName, lastName;
  uint64_t userOption = 0, option2 = 0, option3 = 0, roomOption1 = 0;
  int32_t valueA = 0, valueB = 0;
  Jvt::CStringW roomToken, roomName, roomPassword, roomSupportEmail, roomSupportPhone;
  BitOptionRecord bitOptionRecord;
  PbxConfig pbxConfig;
  int32_t releaseNotesRefreshInterval = 0;
  ScheduleRecord schedule;
  int32_t profileValueI = 0;
  std::vector<KeyValueItem> keyValueItems;
  CheckInConfig checkIn;
  AesKeyRecord aesKeyRecord;
};

// One changed field a push event names; passed on to the amendment request unchanged.
struct ProfileAmendmentField {
  Jvt::CStringW name;
  bool operator==(const ProfileAmendmentField&) const = default;
};

// What a "ProfileAmendment" push event asks for.
struct ProfileAmendmentRequestInfo {
  uint32_t min = 0;
  uint32_t max = 0;
  std::vector<ProfileAmendmentField> fields;
  bool operator==(const ProfileAmendmentRequestInfo&) const = default;
};

struct AmendmentChangedBit {
  int32_t fieldId = 0;
  uint64_t mask = 0;
  int32_t set = 0;
};

struct AmendmentAlterHost {
  Jvt::CStringW hostId;
  Optional<Jvt::CStringW> email, text1, text2, picUrl;
  Optional<int64_t> pmi;
};

// The room's profile record for the presence service: the changed option bits it reports.
struct PresenceProfileRecord {
  std::vector<AmendmentChangedBit> changedBits;
};

// The profile amendment the service answers; every field is applied only when present.
struct ProfileAmendment {
  std::vector<AmendmentChangedBit> changedBits;
  uint8_t hasLists = 0;
  uint32_t listBits = 0;  // 0x10 alternative hosts, 0x8 bit-option items
  std::vector<AmendmentAlterHost> alterHosts;
  std::vector<BitOptionItem> bitOptionItems;
  Optional<Jvt::CStringW> userId;

  uint8_t hasSchedule = 0;
  Optional<uint64_t> start, end, options;
  Optional<int32_t> days;

  Optional<Jvt::CStringW> name, credential, email, picUrl, accountId;
  Optional<int32_t> role, userType, accountType, canUpgrade;
  Optional<Jvt::CStringW> firstName, lastName;
  Optional<int32_t> enableColocation;
  Optional<Jvt::CStringW> coRegion;

  Optional<int64_t> pmi;
  Optional<Jvt::CStringW> vanityUrl, jid, xmppToken;
  uint8_t hasBackground = 0;
  Optional<Jvt::CStringW> backgroundUrl1, backgroundUrl2;
  Optional<Jvt::CStringW> roomAddr, roomToken, addBuddyUrl, addBuddyEmail, addBuddySubject,
      roomPassword;
  Optional<int32_t> disablePSTN;
  Optional<Jvt::CStringW> otherTeleConfInfo, passcode, defaultCallinTollCountry,
      restrictJoinUserDomains, roomSupportEmail, roomSupportPhone;
  Optional<int32_t> releaseNotesRefreshInterval;

  uint8_t hasBitOption = 0;
  Optional<uint64_t> bitOption;
  Optional<Jvt::CStringW> strOption;

  uint8_t hasSip = 0;
  int32_t sipPresent = 0;
  SipAccount sip;

  Optional<Jvt::CStringW> roomName, qpGoogleAccessToken;
  Optional<int32_t> qpGoogleAccessTokenRefreshInterval;
  Optional<Jvt::CStringW> qrCalenderResourseId, roomResourceEmail, exchangeRoomEmail,
      exchangeEMSURL, exchangePassword, exchangeDomain, exchangeManageEmail, exchangeAccessToken;
  Optional<int32_t> exchangeAccessTokenRefreshInterval;

  std::vector<KeyValueItem> keyValueItems;

  uint8_t hasCheckIn = 0;
  Optional<uint8_t> status;
  Optional<int32_t> timeForPriorCheckIn, timeForNoCheckInRelease;
  Optional<uint8_t> enableNotification;
  Optional<int32_t> countForReleaseRecurringMeetings;

  uint8_t hasAes = 0;
  Optional<Jvt::CStringA> aesKey, aesIV;

  Optional<uint8_t> isQRSupportEncForDirectShare;
  Optional<Jvt::CStringA> qrEncForDirectShare_AESKey, qrEncForDirectShare_AESIV;
};

}  // namespace KV_webservice
