// COrvaAccountManager: everything the module knows about the signed-in user and the room beyond
// the user's identity (option words, room identity, telephone and calendar configuration, tokens
// with their refresh deadlines, dial-in countries, key/value items, the amendment schedule). The
// identity itself lives in the host's account store as the active saved account and is read and
// written on demand (the AccountStore_* and Update* operations). One object, UI thread only.
// Tokens, passwords and keys reach the log as lengths or "******", never as values.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/accounts/TQNPTUserProfile.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/signed_in_account.h"
#include "outside/websvc/user_profile.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

struct CalendarConfig {
  Jvt::CStringW roomResourceEmail;
  Jvt::CStringW exchangeRoomEmail;
  Jvt::CStringW ewsUrl;
  Jvt::CStringW exchangePassword;
  Jvt::CStringW exchangeDomain;
  Jvt::CStringW exchangeManagerEmail;
  Jvt::CStringW ewsAccessToken;
  Jvt::Time ewsRefreshDeadline;
};

// The four Exchange texts with which authentication last failed.
struct FailedEwsConfig {
  Jvt::CStringW managerEmail;
  Jvt::CStringW roomEmail;
  Jvt::CStringW ewsUrl;
  Jvt::CStringW password;
};

// What merging a profile amendment changed, for the application object.
struct AmendmentMergeResult {
  int32_t profileChanged = 0;  // an option word changed, or the amendment's user matched
  int32_t pictureChanged = 0;
  int32_t calendarUpdated = 0;
  int32_t logoChanged = 0;     // the background picture must be fetched from logoURL
  Jvt::CStringW logoURL;
};

class COrvaAccountManager final : public ITQNPTUserProfile, public IRidiDeveQRInfo {
 public:
  COrvaAccountManager();
  ~COrvaAccountManager();
  COrvaAccountManager(const COrvaAccountManager&) = delete;
  COrvaAccountManager& operator=(const COrvaAccountManager&) = delete;

  // --- the user-profile interface ---
  const Jvt::CStringW* GetRoomAddress() override;  // 0
  const Jvt::CStringW* GetRoomToken() override;  // 1
  const Jvt::CStringW* GetRoomPassword() override;  // 2
  const Jvt::CStringW* GetCalendarAccountEmail() override;  // 3
  const BitOptionRecord* GetBitOptionRecord() override;  // 4
  const PbxConfig* GetPbxConfig() override;  // 5
  int32_t IsGoogleCalendarIntegration() override;  // 6
  int32_t IsOutlookExchangeCalendarIntegration() override;  // 7
  int32_t IsGoogleCalendarServiceConfigured() override;  // 8
  int32_t IsExchangeServiceConfigured() override;  // 9
  const Jvt::CStringW* GetExchangeRoomEmail() override;  // 10
  const Jvt::CStringW* GetExchangeEWSUrl() override;  // 11
  const Jvt::CStringW* GetExchangePassword() override;  // 12
  const Jvt::CStringW* GetExchangeDomain() override;  // 13
  const Jvt::CStringW* GetBackgroundPicturePath() override;  // 14
  int32_t IsUserOptionBit40Clear() override;  // 15
  int32_t IsUserOptionBit43() override;  // 16
  int32_t IsUserOptionBit58() override;  // 17
  const Jvt::CStringW* GetRoomSupportEmail() override;  // 18
  const Jvt::CStringW* GetRoomSupportPhone() override;  // 19
  const ScheduleRecord* GetScheduleRecord() override;  // 20
  uint64_t GetRoomOption1() override;  // 21
  uint64_t GetRoomOption2() override;  // 22
  void SetRoomOption1(uint64_t option) override;  // 23
  const Jvt::CStringW* GetRoomCalendarResourceId() override;  // 24
  const CheckInConfig* GetCheckInConfig() override;  // 25
  const AesKeyRecord* GetAesKeyRecord() override;  // 26
  const Jvt::CStringA* GetProfileNarrowTextE() override;  // 27
  const Jvt::CStringW* GetCameraConfigList() override;  // 28
  int32_t IsGoogleContactsIntegration() override;  // 29
  int32_t IsOutlookExchangeContactsIntegration() override;  // 30
  Jvt::CStringW GetGoogleCalendarAccessToken() override;  // 31
  int32_t IsQRSupportEncForDirectShare() override;  // 32
  const Jvt::CStringA* GetQREncForDirectShareAESKey() override;  // 33
  const Jvt::CStringA* GetQREncForDirectShareAESIV() override;  // 34
  Jvt::CStringW GetUserName() override;  // 35
  int32_t GetProfileValueA() override;  // 36
  int32_t GetProfileValueB() override;  // 37
  Jvt::CStringW GetUserID() override;  // 38
  Jvt::CStringW GetAccountId() override;  // 39
  int32_t GetAccountType() override;  // 40
  Jvt::CStringW GetEmail() override;  // 41
  Jvt::CStringW GetBigPictureUrl() override;  // 42
  Jvt::CStringW GetSmallPictureUrl() override;  // 43
  Jvt::CStringW GetLocalPicturePath() override;  // 44
  Jvt::CStringW GetSNSID() override;  // 45
  int32_t GetLoginType() override;  // 46
  Jvt::CStringW GetFirstName() override;  // 47
  Jvt::CStringW GetLastName() override;  // 48
  Jvt::CStringW GetRoomName() override;  // 49
  int64_t GetPMI() override;  // 50
  Jvt::CStringW GetRefreshToken() override;  // 51
  Jvt::CStringW GetRefreshTokenWide() override;  // 52
  Jvt::CStringW GetAccountName() override;  // 53
  Jvt::CStringW GetAccountLocalPicPath() override;  // 54
  int32_t IsPSTNDisabled() override;  // 55
  int32_t IsUserOptionBit24Clear() override;  // 56
  int32_t IsUserOptionBit25() override;  // 57
  int32_t IsOption2Bit31() override;  // 58
  int32_t IsOption2Bit54() override;  // 59
  int32_t IsUserOptionBit42() override;  // 60
  uint64_t GetUserOption() override;  // 61
  uint64_t GetOption2() override;  // 62
  uint64_t GetOption3() override;  // 63
  uint64_t GetOption4() override;  // 64
  uint64_t GetOption5() override;  // 65
  int32_t IsPolicy13Enabled() override;  // 66
  const ProfileList* GetProfileListD() override;  // 67
  const Jvt::CStringW* GetVanityUrl() override;  // 68
  const Jvt::CStringW* GetOtherTeleConfInfo() override;  // 69
  void SetOtherTeleConfInfo(const Jvt::CStringW& text) override;  // 70
  int32_t IsUserOptionBits25And34() override;  // 71
  int32_t IsUserOptionBit33() override;  // 72
  int32_t IsUserOptionBit22() override;  // 73
  int32_t IsUserOptionBit23() override;  // 74
  int32_t IsUserOptionBit26() override;  // 75
  int32_t GenerateRandomPasscode(Jvt::CStringW* out) override;  // 76
  int32_t IsUserOptionBit35() override;  // 77
  int32_t IsUserOptionBit36() override;  // 78
  int32_t IsUserOptionBit37() override;  // 79
  int32_t IsUserOptionBit38() override;  // 80
  int32_t IsUserOptionBit19() override;  // 81
  const Jvt::CStringW* GetPasscode() override;  // 82
  const ProfileList* GetWebRoomSystems() override;  // 83
  const ProfileList* SetWebRoomSystems(const ProfileList& list) override;  // 84
  const ProfileList* GetProfileListX() override;  // 85
  const ProfileList* SetProfileListX(const ProfileList& list) override;  // 86
  const ProfileList* GetProfileListY() override;  // 87
  const ProfileList* SetProfileListY(const ProfileList& list) override;  // 88
  const Jvt::CStringW* GetDefaultCallinTollCountry() override;  // 89
  const Jvt::CStringW* GetRestrictJoinUserDomains() override;  // 90
  int32_t GetProfileDuration() override;  // 91
  int32_t GetProfileDurationMinutes() override;  // 92
  int32_t GetProfileItemCount() override;  // 93
  int32_t GetProfileItem(int32_t index, ProfileItem* out) override;  // 94
  int32_t GetUserProfileB64(Jvt::CStringA* out) override;  // 95
  int32_t IsOption2Bit39ClearAndUserOptionBit51Clear() override;  // 96
  int32_t IsOption2Bit39ClearAndUserOptionBit28() override;  // 97
  int32_t IsUserOptionBit5() override;  // 98
  int32_t IsUserOptionBit30() override;  // 99
  const Jvt::CStringW* GetCustomDSCP() override;  // 100
  int32_t IsOption2Bit45() override;  // 101
  int32_t IsUserOptionBit63() override;  // 102
  int32_t IsOption2Bit53Clear() override;  // 103
  const DialInCountryConfig* GetDialInCountryConfig() override;  // 104
  uint64_t GetProfileValueG() override;  // 105
  int32_t GetKeyValueItem(const Jvt::CStringW& key, Jvt::CStringW* out) override;  // 106
  const Jvt::CStringA* GetEventLogText() override;  // 107
  int32_t IsOption2Bit11() override;  // 108
  const Jvt::CStringW* GetCalendarConfigUrl() override;  // 109
  const SignInLimits* GetSignInLimits() override;  // 110
  int32_t GetProfileValueI() override;  // 111
  int32_t IsOption3Bit0() override;  // 112
  const Jvt::CStringW* GetProfileTextJ() override;  // 113
  const ProfileRecordK* GetProfileRecordK() override;  // 114
  int32_t AppendWebServiceQuery(const Jvt::CStringW& url, Jvt::CStringW* out) override;  // 115
  int32_t IsOption3Bit2() override;  // 116
  int32_t GetProfileListLCount() override;  // 117
  int32_t GetProfileListLItem(int32_t index, ProfileListLRecord* out) override;  // 118
  const Jvt::CStringW* GetProfileTextM() override;  // 119
  int32_t GetProfileValueN() override;  // 120
  const Jvt::CStringW* GetEWSAccessToken() override;  // 121
  Jvt::CStringW GetExchangeImpersonation() override;  // 122
  int32_t IsOption3Bit3() override;  // 123
  int32_t IsOption3Bit5() override;  // 124
  const Jvt::CStringW* GetProfileTextO() override;  // 125
  int32_t AppendWebServiceQueryToUrl(const Jvt::CStringW& url, Jvt::CStringW* out) override;  // 126
  int32_t IsProfileValueGBit2() override;  // 127
  int32_t IsOption3Bit16() override;  // 128
  int32_t IsOption3Bit17() override;  // 129
  int32_t IsOption4Bit13() override;  // 130
  int32_t IsOption4Bit15() override;  // 131
  int32_t IsOption3Bit7() override;  // 132
  int32_t IsOption4Bit11() override;  // 133
  int32_t IsOption4Bit12() override;  // 134
  int32_t IsOption3Bit8() override;  // 135
  int32_t IsOption4Bit14() override;  // 136
  int32_t IsOption4Bit16() override;  // 137
  int32_t IsOption4Bit1() override;  // 138
  int32_t IsOption4Bit2() override;  // 139
  int32_t IsOption4Bit3() override;  // 140
  int32_t IsOption4Bit4() override;  // 141
  int32_t IsOption3Bit6() override;  // 142
  int32_t IsOption4Bit5() override;  // 143
  int32_t IsOption4Bit6() override;  // 144
  int32_t IsOption4Bit7() override;  // 145
  int32_t IsOption4Bit8() override;  // 146
  int32_t IsOption4Bit9() override;  // 147
  int32_t IsOption3Bit14Clear() override;  // 148
  int32_t IsOption4Bit18() override;  // 149
  int32_t IsOption3Bit11() override;  // 150
  int32_t GetReleaseNotesRefreshInterval() override;  // 151
  int32_t IsOption3Bit15() override;  // 152
  void ResetOutlookEWSConfig() override;  // 153
  const Jvt::CStringW* GetIntegrationServiceEmail() override;  // 154
  int32_t IsOption3Bit19() override;  // 155
  int32_t IsOption4Bit19() override;  // 156
  const Jvt::CStringW* GetProfileTextQ() override;  // 157
  int32_t IsOption3Bit20() override;  // 158
  void GetBandwidthLimitListString(Jvt::CStringW* out) override;  // 159
  Jvt::CStringW GetProfileTextR() override;  // 160
  const Jvt::CStringW* GetProfileTextS() override;  // 161
  int32_t GetProfileValueT() override;  // 162
  int32_t IsUserOptionBit48() override;  // 163
  int32_t IsUserOptionBit49() override;  // 164
  int32_t IsOption2Bit18() override;  // 165
  int32_t IsOption2Bit19Clear() override;  // 166
  int32_t IsOption2Bit19ClearOrBit62Clear() override;  // 167
  int32_t IsOption2Bit19ClearOrBit63Clear() override;  // 168
  int32_t IsOption2Bit21() override;  // 169
  void SetDefaultCallinTollCountry(const Jvt::CStringW& country) override;  // 170
  int32_t IsOption3Bit1() override;  // 171

  // --- saved accounts (the host's account store) ---
  int32_t AccountStore_ReadActiveAccount(Jvt::UserAccountRecord* out);
  int32_t AccountStore_SaveAccount(const Jvt::UserAccountRecord& record);
  int32_t AccountStore_SetActiveLoginType(int32_t loginType);
  int32_t AccountStore_SaveAndActivate(const Jvt::UserAccountRecord& record);
  int32_t AccountStore_ReadFirstAccountOfType(Jvt::UserAccountRecord* out, int32_t loginType);
  void AccountStore_RemoveAccountsOfType(int32_t loginType);
  int32_t AccountStore_GetActiveLoginType();
  void RemoveGoogleAccount();
  int32_t IsOrvaWebServiceLogin();
  int32_t UpdateUserToken(const Jvt::CStringW& token);
  void UpdateDeviceUserPicLocalPath(const Jvt::CStringW& path);
  void UpdateDeviceUserPicUrl(ITQNPTUserProfile* profile, const Jvt::CStringW& url,
                              const Jvt::CStringW& uploadedFile);
  void UpdateDeviceUserName(const Jvt::CStringW& lastName, const Jvt::CStringW& firstName);
  void UpdateUserColRegion(const Jvt::CStringW& region);
  int32_t SetAccountName(const Jvt::CStringW& name);
  int32_t SetAccountLocalPicPath(const Jvt::CStringW& path);
  int32_t GetAccountFurtherTexts(Jvt::CStringW* first, Jvt::CStringW* second);
  void FillAccountFromProfile(int32_t* changed, const KV_webservice::UserProfile* profile,
                              Jvt::UserAccountRecord* record);
  void UpdateAccountFromUserProfile(const KV_webservice::UserProfile* profile);
  // Empties the sign-in texts of an account kept after sign-out.
  static void ClearCredentials(Jvt::UserAccountRecord* record);
  // The account's name, else "first last", else either.
  static Jvt::CStringW DisplayName(const Jvt::UserAccountRecord& record);
  // Applies a new picture URL by the login type's rule; 1 when it changed the picture.
  static int32_t ApplyPictureUrl(Jvt::UserAccountRecord* record, const Jvt::CStringW& url);
  // "-<id>@<chat domain>", empty for an empty id.
  static Jvt::CStringW FacebookChatJID(const Jvt::CStringW& facebookId);

  // --- direct operations of the application object and the web-service sink ---
  // 1 when the saved account's picture changed.
  int32_t TakeOverLoginResult(const KV_webservice::SignInProfileResult& result);
  // The signed-in account's client option word (its account options); the take-over flag is 1
  // from then on.
  void TakeOverSignedInAccount(const KV_webservice::ISignedInAccount& account);
  uint64_t GetClientOptionWord() const { return m_clientOptionWord; }
  int32_t IsSignInTaken() const { return m_signInTaken; }
  void UpdateUserSubprofile(const KV_webservice::UserSubProfile* sub, int32_t n1, int32_t n2,
                            int32_t n3);
  void MergeProfileAmendment(AmendmentMergeResult* result,
                             const KV_webservice::ProfileAmendment& amendment);
  void OnProfileAmendmentRequest(const KV_webservice::ProfileAmendmentRequestInfo& request);
  bool TakeDueProfileAmendment(Jvt::Time now,
                               std::vector<KV_webservice::ProfileAmendmentField>* out);
  void UpdateKeyValueItems(const std::vector<KV_webservice::KeyValueItem>& items,
                           int32_t replaceAll);
  void UpdateCalendarConfig(const KV_webservice::UserProfile* profile);
  void UpdateAlterHosts(const std::vector<AlternativeHost>& hosts);
  // kind 1 adds (or replaces by key), 2 removes by key.
  static void MergeFileIntegrationSettings(const FileIntegrationSetting& update,
                                           FileIntegrationSetting* target, int32_t kind);
  // Merges a pushed setting into the stored one: which 0 the share-in-chat integrations, 1 the
  // save-in-chat ones.
  void MergeFileIntegration(int which, const FileIntegrationSetting& update, int32_t kind) {
    MergeFileIntegrationSettings(update, which == 0 ? &m_fileIntegrationA : &m_fileIntegrationB,
                                 kind);
  }
  void OrvaPresence_SetGoogleAccessToken(const Jvt::CStringW& token, int32_t interval);
  bool NeedRefreshGoogleAccessToken(int32_t* refreshServiceToken, Jvt::Time now);
  void SetEWSAccessToken(const Jvt::CStringW& token, int32_t interval);
  bool NeedRefreshEWSAccessToken(Jvt::Time now);
  void RestEWSAccessTokenInterval();
  void OrvaPresence_SetCameraConfigList(const Jvt::CStringW& text);
  void UpdateBandwidthLimitListString(const KV_webservice::UserProfile* profile);
  void ResetBandwidthLimitString();
  void SetDeviceScreenName(const Jvt::CStringW& name);
  Jvt::CStringW GetDeviceScreenName();
  void SetMyJID(const Jvt::CStringW& jid, const Jvt::CStringW& xmppToken);
  void SetXmppToken(const Jvt::CStringW& token);  // the second messenger text
  const Jvt::CStringW& GetXmppToken() const { return m_xmppToken; }
  const Jvt::CStringW& GetJID() const { return m_jid; }
  Jvt::Time GetXmppTokenTime() const { return m_xmppTokenTime; }
  void SetRoomPresenceValue(const Jvt::CStringW& text, int32_t loginType);
  // The room's address and token a room-account answer carries.
  void SetRoomAccountTexts(const Jvt::CStringW& address, const Jvt::CStringW& token) {
    m_roomAddress = address;
    m_roomToken = token;
  }
  void GetRoomPresenceValue(Jvt::CStringW* out, int32_t loginType);
  Jvt::CStringW RoomPresenceValue(int32_t loginType) {
    Jvt::CStringW v;
    GetRoomPresenceValue(&v, loginType);
    return v;
  }
  void SetBackgroundPictureURL(int32_t* result, const Jvt::CStringW& url);
  void BackgroundPictureDownloaded(int32_t* result, const Jvt::CStringW& url,
                                   const Jvt::CStringW& localPath);
  void LoadBackgroundPicture();
  const Jvt::CStringW& GetBackgroundPictureUrl() const { return m_backgroundPictureUrl; }
  int32_t GetSSOCloudType();
  void SetSSOCloudType(int32_t type);
  Jvt::CStringW GetGoogleTokenRefreshUrl();
  void SetGoogleTokenRefreshUrl(const Jvt::CStringW& url);
  void ResetGoogleAppSettings();
  void SetGoogleAppSettings(const Jvt::CStringW& appId, const Jvt::CStringW& appSecret);
  void UpdateVanityUrlForUser(const Jvt::CStringW& userId, ITQNPTUserProfile* manager,
                              int32_t fieldType, const Jvt::CStringW& value);
  int32_t GetIMMetricsOption();
  void Reset();
  void SignOutActiveAccount();     // reset for logout
  void ClearActiveAccountToken();  // forget account credentials
  // The room's Google token gets no further refresh deadline.
  void ClearNextGoogleRefreshTime() { m_NeedRefreshBeforeThis = Jvt::Time(); }
  int32_t GetRefreshThroughServiceStart() const { return m_refreshThroughServiceStart; }

  // Values the application object keeps here beyond the profile.
  void SetChatToken(const Jvt::CStringW& token) { m_chatToken = token; }  // first messenger text
  const Jvt::CStringW& GetChatToken() const { return m_chatToken; }
  void SetSSOSignOutURL(const Jvt::CStringW& url) { m_ssoSignOutUrl = url; }
  const Jvt::CStringW& GetSSOSignOutURL() const { return m_ssoSignOutUrl; }
  void SetScheduleForUsers(const std::vector<ScheduleForUser>& users) { m_scheduleForUsers = users; }
  const std::vector<ScheduleForUser>& GetScheduleForUsers() const { return m_scheduleForUsers; }
  // The room systems the web service listed at sign-in, and whether the service lets the user
  // call room systems at all (no until it said so).
  void SetRoomSystemCallList(const std::vector<RoomSystemCallInfo>& list) { m_roomSystemCallList = list; }
  const std::vector<RoomSystemCallInfo>& GetRoomSystemCallList() const { return m_roomSystemCallList; }
  void SetRoomSystemCallAllowed(int32_t allowed) { m_roomSystemCallAllowed = allowed; }
  int32_t IsRoomSystemCallAllowed() const { return m_roomSystemCallAllowed; }

  // Read-only views for the application object.
  const CalendarConfig& GetCalendarConfig() const { return m_calendar; }
  const std::vector<AlternativeHost>& GetAlterHosts() const { return m_alterHosts; }
  const std::map<Jvt::CStringW, Jvt::CStringW>& GetKeyValueItems() const { return m_keyValueItems; }
  Jvt::Time GetGoogleRefreshDeadline() const { return m_NeedRefreshBeforeThis; }
  const Jvt::CStringW& GetRoomGoogleAccessToken() const { return m_roomGoogleAccessToken; }
  int32_t IsEWSAuthFailed() const { return m_ewsAuthFailed; }
  const std::vector<KV_webservice::ProfileAmendmentField>& GetPendingAmendmentFields() const {
    return m_pendingAmendmentFields;
  }
  Jvt::Time GetAmendmentScheduledAt() const { return m_amendmentScheduledAt; }
  uint32_t GetAmendmentInterval() const { return m_amendmentInterval; }
  const FileIntegrationSetting& GetFileIntegration(int which) const {
    return which == 0 ? m_fileIntegrationA : m_fileIntegrationB;
  }
  int32_t GetProfileFilled() const { return m_profileFilled; }
  const Jvt::CStringW& GetProfileTextA() const { return m_profileTextA; }
  const Jvt::CStringW& GetProfileTextB() const { return m_profileTextB; }
  int32_t GetGoogleAppFlags(int which) const {
    return which == 0 ? m_ggUseDefault : which == 1 ? m_ggConfigured : m_ggUseCustom;
  }

  // The web-service module (null: absent), for the query text.
  void SetWebService(KV_webservice::IKVWebServiceAPI* ws) { m_webService = ws; }
  // Tests: the source of every random number (null: the real ones).
  void SetRandomSourceForTesting(std::function<uint32_t()> source) { m_random = std::move(source); }

  // The account's event log: named events with their values ("name|v1|v2|..."), the newest
  // last; the oldest are dropped past 200.
  void AddEventLog(const char* name, const std::vector<std::string>& values) {
    std::string line(name);
    for (const std::string& v : values) line += "|" + v;
    if (m_eventLog.size() >= 200) m_eventLog.erase(m_eventLog.begin());
    m_eventLog.push_back(std::move(line));
  }
  const std::vector<std::string>& EventLog() const { return m_eventLog; }

 private:
  std::vector<std::string> m_eventLog;
  uint32_t Draw15();          // the base generator (not for secrets)
  uint32_t DrawSecret();      // a secret-grade draw
  void LoadDialInCountries(const KV_webservice::UserProfile& profile);
  void UpdateCalendarConfigUrl();
  void SetAccountField(const wchar_t* what, const std::function<void(Jvt::UserAccountRecord*)>& f);

  // 1-59, in this order.
  Jvt::CStringW m_deviceScreenName;
  Jvt::CStringW m_profileTextA;
  std::vector<AlternativeHost> m_alterHosts;
  ProfileList m_signInListB;
  Jvt::CStringW m_profileTextB;
  Jvt::CStringW m_xmppToken;
  Jvt::CStringW m_jid;
  int64_t m_pmi = 0;
  Jvt::CStringW m_addBuddyUrl, m_addBuddyEmail, m_addBuddySubject;
  Jvt::CStringW m_roomAddress, m_roomToken, m_roomPassword;
  BitOptionRecord m_bitOptionRecord;
  PbxConfig m_pbxConfig;
  Jvt::CStringW m_roomPresenceValue;
  Jvt::CStringW m_roomSupportEmail, m_roomSupportPhone, m_restrictJoinUserDomains;
  int32_t m_profileValueA = 0, m_profileValueB = 0;
  int32_t m_disablePSTN = 0;
  uint64_t m_clientOptionWord = 0;
  int32_t m_signInTaken = 0;
  uint64_t m_userOption = 0, m_option2 = 0, m_option3 = 0, m_option4 = 0, m_option5 = 0,
           m_roomOption1 = 0, m_roomOption2 = 0;
  Jvt::CStringW m_vanityUrl, m_otherTeleConfInfo, m_passcode;
  ProfileList m_webRoomSystems, m_profileListX, m_profileListY;
  std::vector<RoomSystemCallInfo> m_roomSystemCallList;
  int32_t m_roomSystemCallAllowed = 0;
  Jvt::CStringW m_defaultCallinTollCountry;
  Jvt::CStringW m_backgroundPicturePath;
  Jvt::CStringW m_backgroundPictureUrl;
  ProfileList m_profileListD;
  Jvt::Time m_xmppTokenTime;
  int32_t m_profileFilled = 0;
  uint32_t m_amendmentMin = 0, m_amendmentMax = 0;
  std::vector<KV_webservice::ProfileAmendmentField> m_pendingAmendmentFields;
  Jvt::Time m_amendmentScheduledAt;
  uint32_t m_amendmentInterval = 0;
  std::vector<ProfileItem> m_profileItems;
  int32_t m_profileDuration = 0;
  Jvt::CStringA m_userProfileB64;
  ScheduleRecord m_schedule;
  int32_t m_ggUseDefault = 0, m_ggConfigured = 0, m_ggUseCustom = 0;
  Jvt::CStringW m_ggAppId, m_ggAppSecret;
  CalendarConfig m_calendar;
  Jvt::CStringW m_roomName;
  Jvt::CStringW m_roomGoogleAccessToken;
  Jvt::CStringW m_roomCalendarResourceId;
  Jvt::Time m_NeedRefreshBeforeThis;
  Jvt::CStringW m_customDSCP;
  DialInCountryConfig m_dialInCountries;
  uint64_t m_profileValueG = 0;
  std::map<Jvt::CStringW, Jvt::CStringW> m_keyValueItems;
  Jvt::CStringA m_eventLogText;
  SignInLimits m_signInLimits;
  Jvt::CStringW m_calendarConfigUrl;
  int32_t m_profileValueI = 0;
  CheckInConfig m_checkIn;
  AesKeyRecord m_aesKeyRecord;
  Jvt::CStringW m_profileTextJ;
  ProfileRecordK m_profileRecordK;
  int32_t m_profileValueN = 0;
  Jvt::CStringA m_profileNarrowTextE;
  Jvt::CStringW m_profileTextO;
  int64_t m_profileValue64 = 0;
  Jvt::CStringW m_signInTextA, m_signInTextB;
  Jvt::CStringW m_googleTokenRefreshUrl;
  FileIntegrationSetting m_fileIntegrationA, m_fileIntegrationB;
  FailedEwsConfig m_failedEwsConfig;
  int32_t m_ewsAuthFailed = 0;
  Jvt::CStringW m_cameraConfigList;
  int32_t m_isQRSupportEncForDirectShare = 0;
  Jvt::CStringA m_qrEncForDirectShareAESKey, m_qrEncForDirectShareAESIV;
  int32_t m_releaseNotesRefreshInterval = 0;
  int32_t m_ssoCloudType = 0;
  int32_t m_ssoCloudTypeRead = 0;
  Jvt::CStringW m_thirdIntegrationServiceEmail;
  Jvt::CStringW m_profileTextQ;
  Jvt::CStringA str_bandwidth_limit_list;
  Jvt::CStringW m_profileTextR, m_profileTextS;
  int32_t m_profileValueT = 0;

  // Appended: what the application object's callers keep here.
  Jvt::CStringW m_chatToken;
  Jvt::CStringW m_ssoSignOutUrl;
  std::vector<ScheduleForUser> m_scheduleForUsers;
  int32_t m_refreshThroughServiceStart = 0;

  KV_webservice::IKVWebServiceAPI* m_webService = nullptr;
  std::function<uint32_t()> m_random;
};

