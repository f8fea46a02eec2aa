// The account manager as the application object uses it: the current login type, the active
// saved account, the room-presence values, the option words, the tokens and texts of the
// signed-in account, the profile amendments and the room logo. The accounts subsystem builds
// it; until then the manager factory gives a recording double. Places are counted from 0 in
// the manager's table; operations named by place carry the place in their comment.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace Jvt {
struct UserAccountRecord;
}  // namespace Jvt
struct RoomSystemCallInfo;
struct ScheduleForUser;
struct AmendmentRequestInfo;
struct ProfileAmendmentEntry;

// What merging a profile amendment changed.
struct ProfileMergeResult {
  int32_t profileChanged = 0;
  int32_t pictureChanged = 0;
  int32_t calendarUpdated = 0;
  int32_t logoChanged = 0;
  Jvt::CStringW logoURL;
};

// One entry of the background-image list (place 67).
struct BackgroundImageEntry {
  Jvt::CStringW url;
  Jvt::CStringW name;
  Jvt::CStringW thumbnailUrl;
  int32_t flag = 0;
};

// One entry of the list of places 93 and 94: four texts and an int.
struct AccountListEntry {
  Jvt::CStringW text[4];
  int32_t value = 0;
};

class COrvaAccountManager {
 public:
  virtual ~COrvaAccountManager() = default;

  // Reads the room-presence section and the background-picture keys after start-up.
  virtual void Init() = 0;

  // Places of the table.
  virtual int32_t UsesGoogleCalendar() = 0;                          // 6
  virtual int32_t UsesExchangeCalendar() = 0;                        // 7
  virtual Jvt::CStringW GetGoogleAccessToken() = 0;                  // 31
  // The active saved account's screen name (for login type 97 the second name when set);
  // empty without an active account.
  virtual Jvt::CStringW GetDisplayText() = 0;                        // 35
  virtual Jvt::CStringW GetUserId() = 0;                             // 38
  virtual Jvt::CStringW GetAccountId() = 0;                          // 39
  virtual int32_t PassPushValue(int32_t value) = 0;                  // 41: the value unchanged
  virtual Jvt::CStringW GetBigPictureUrl() = 0;                      // 42
  virtual Jvt::CStringW GetSmallPictureUrl() = 0;                    // 43
  virtual int32_t GetSignOutEventValue() = 0;                        // 46
  virtual Jvt::CStringW GetSignInToken() = 0;                        // 51
  virtual int32_t IsOptionBit24Clear() = 0;                          // 56: 0 when bit 24 is set
  virtual uint64_t GetAccountOptionWord() = 0;                       // 61
  virtual uint64_t GetOption2() = 0;                                 // 62
  // The sign-in variants of the web start and the account switch (login types 0, 2, 100, 101).
  virtual int32_t SignInForType0(int32_t a, int32_t b) = 0;          // 65 (0, 0)
  virtual int32_t GetVirtualBackgroundStatus() = 0;                  // 66: always 0
  virtual void GetBackgroundImageList(std::vector<BackgroundImageEntry>* out) = 0;  // 67
  virtual void SetLoginType(int32_t loginType) = 0;                  // 70: only writes it
  virtual int32_t SignInForType2(int32_t a, int32_t b) = 0;          // 82 (1, 0)
  virtual void StoreOngoingMeeting(const void* record) = 0;          // 84
  virtual int32_t SignInForType100() = 0;                            // 90
  virtual int32_t GetListEntryCount() = 0;                           // 93
  virtual int32_t GetListEntry(int32_t index, AccountListEntry* out) = 0;  // 94: 0 out of range
  virtual int32_t SignInForType101() = 0;                            // 97
  virtual int32_t GetTelephoneProviderCount() = 0;                   // 117
  virtual uint32_t QueryJoinOptions() = 0;                           // 150: bit 0x800 special join
  virtual int32_t OptionTest165() = 0;                               // 165
  virtual int32_t OptionTest166() = 0;                               // 166
  virtual int32_t OptionTest167() = 0;                               // 167
  virtual int32_t OptionTest168() = 0;                               // 168
  virtual int32_t OptionTest169() = 0;                               // 169
  virtual void StoreProfileText(const Jvt::CStringW& text) = 0;      // 170 (profile field type 1)
  virtual int32_t IsJoinMultiMeetingAllowed() = 0;                   // 171

  // Login type and sign-in state.
  virtual int32_t GetLoginType() = 0;                                // 102 = none
  virtual int32_t IsOrvaWebServiceLogin() = 0;
  virtual Jvt::CStringW GetRoomPresence(int32_t loginType) = 0;
  virtual void SetRoomPresence(int32_t loginType, const Jvt::CStringW& value) = 0;
  virtual void ResetRoomPresenceRecord() = 0;
  virtual int32_t GetSSOCloudType() = 0;
  virtual void SetSSOCloudType(int32_t vendor) = 0;
  virtual void SetMyJID(const Jvt::CStringW& jid, const Jvt::CStringW& xmppToken) = 0;
  virtual void SignOutActiveAccount() = 0;
  virtual void ClearActiveAccountToken() = 0;
  virtual void SetGoogleOAuthClient(const Jvt::CStringW& clientId, const Jvt::CStringW& secret) = 0;
  virtual void ClearGoogleOAuthClient() = 0;
  // 1 when the user's picture changed.
  virtual int32_t TakeOverLoginResult(int32_t result, int32_t settingsValue, int64_t value64,
                                      int64_t value63) = 0;
  virtual int32_t SetBackgroundPictureURL(const Jvt::CStringW& url) = 0;  // 1 when changed
  virtual void GetAccountName(Jvt::CStringW* out, int32_t loginType) = 0;
  // The notification helper's name query: the display text (place 35); 1 when not empty.
  virtual int32_t GetMyName(Jvt::CStringW* out) = 0;
  virtual int32_t GetEmail(Jvt::CStringW* out) = 0;

  // Saved accounts through the host's account store.
  // The active saved account; 0 when there is none (or no store).
  virtual int32_t ReadActiveAccount(Jvt::UserAccountRecord* out) = 0;
  virtual int32_t ReadSavedAccount(int32_t loginType, const Jvt::CStringW& email,
                                   Jvt::UserAccountRecord* out) = 0;
  virtual void ListSavedAccounts(int32_t loginType, std::vector<Jvt::UserAccountRecord>* out) = 0;
  virtual int32_t SaveAccount(const Jvt::UserAccountRecord& account, int32_t makeActive) = 0;
  virtual int32_t RemoveAccount(int32_t loginType, const Jvt::CStringW& email) = 0;

  // Room logo: the decision (1 when the logo must be downloaded) and the store (1 when kept).
  virtual int32_t DecideRoomLogo(const Jvt::CStringW& url) = 0;
  virtual int32_t StoreRoomLogo(const Jvt::CStringW& url, const Jvt::CStringW& localPath) = 0;

  // Profile amendments.
  virtual void OnProfileAmendmentRequest(const AmendmentRequestInfo& request) = 0;
  virtual int32_t TakeDueProfileAmendment(int64_t now, std::vector<ProfileAmendmentEntry>* out) = 0;
  virtual void MergeProfileAmendment(const void* amendment, ProfileMergeResult* out) = 0;
  virtual void TakeOverUserProfile(const void* accountAnswer) = 0;

  // Tokens and texts.
  virtual void StoreRefreshedChatToken(const Jvt::CStringW& token) = 0;  // second messenger text
  virtual void StoreChatToken(const Jvt::CStringW& token) = 0;           // first messenger text
  virtual Jvt::CStringW GetMessengerText(int32_t which) = 0;            // 0 first, 1 second
  virtual int32_t StoreScreenName(const Jvt::CStringW& name) = 0;        // 1 when stored
  virtual void SetDeviceScreenName(const Jvt::CStringW& name) = 0;
  virtual void GetDeviceScreenName(Jvt::CStringW* out) = 0;
  virtual int32_t LookupKeyedText(const Jvt::CStringW& key, Jvt::CStringW* out) = 0;
  virtual Jvt::CStringW GetAccessToken() = 0;
  virtual Jvt::CStringW GetSSOSignOutURL() = 0;
  virtual Jvt::CStringW GetSecondInvitationMailSubject() = 0;
  virtual Jvt::CStringW GetSecondInvitationMailBody() = 0;
  virtual Jvt::CStringW GetMeetingProfileText() = 0;
  virtual bool HasMessengerLogin() = 0;
  virtual void UpdateUserToken(const Jvt::CStringW& token) = 0;

  // Room systems.
  virtual void GetRoomSystemList(std::vector<RoomSystemCallInfo>* out) = 0;
  virtual int32_t IsRoomSystemCallAllowed() = 0;
  virtual int32_t IsRoomSystemCallEnabled() = 0;  // option bit 0x2000

  // Calendar tokens.
  virtual int32_t NeedRefreshGoogleAccessToken(int32_t* refreshThroughService, int64_t now) = 0;
  virtual void OrvaPresence_SetGoogleAccessToken(const Jvt::CStringW& token, int32_t interval) = 0;
  virtual void SetEWSAccessToken(const Jvt::CStringW& token, int32_t interval) = 0;
  virtual void RestEWSAccessTokenInterval() = 0;
  virtual int32_t NeedRefreshEWSAccessToken(int64_t now) = 0;

  // The room device's user and configuration.
  virtual void UpdateDeviceUserPicUrl(const Jvt::CStringW& url, const Jvt::CStringW& localPath) = 0;
  virtual void UpdateDeviceUserPicLocalPath(const Jvt::CStringW& localPath) = 0;
  virtual void UpdateDeviceUserName(const Jvt::CStringW& first, const Jvt::CStringW& last) = 0;
  virtual void UpdateUserColRegion(const Jvt::CStringW& region) = 0;
  virtual void OrvaPresence_SetCameraConfigList(const Jvt::CStringW& text) = 0;
  virtual void UpdateCalendarConfig(const void* profile) = 0;
  virtual void UpdateBandwidthLimitListString(const void* profile) = 0;
  virtual void ResetBandwidthLimitString() = 0;
  virtual void StoreScheduleForUsers(const std::vector<ScheduleForUser>& users) = 0;
  virtual void GetScheduleForUsers(std::vector<ScheduleForUser>* out) = 0;
  virtual void MergeFileIntegration(const void* setting, void* storedSetting, int32_t action) = 0;

  // What the meeting manager asks; neutral until the account manager answers them.
  virtual int64_t GetPersonalMeetingNumber() { return 0; }                   // 50
  // The stored audio-option text of the personal meeting: read and replace.
  virtual Jvt::CStringW GetPMIThirdPartyAudioText() { return Jvt::CStringW(); }  // 69
  virtual void SetPMIThirdPartyAudioText(const Jvt::CStringW& /*text*/) {}   // 70
  // True overrides policy 21 (the personal meeting ID for instant meetings).
  virtual int32_t IsPolicy21Overridden() { return 0; }                       // 81
  // The flag the meeting-info serialiser takes.
  virtual int32_t GetMeetingInfoSerializerFlag() { return 0; }
};
