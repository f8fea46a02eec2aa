/*
 * Holds the signed-in user's profile in memory and answers questions about it, mostly from plain
 * members, while account identity is read anew from the account store on each call.
 * TakeOverLoginResult fills the members at sign-in, UpdateUserSubprofile and UpdateCalendarConfig
 * refresh parts of them later, and Reset empties most of them. Some values are also written to the
 * application settings, so they can be read back when the member is empty. Calendar access picks
 * between Exchange and Google, and each token carries a deadline that the NeedRefresh methods
 * test. SignOutActiveAccount depends on its order: the settings sections it clears are named by
 * the login type still active.
 */
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include "kestrinptappmodule/accounts/LoginType.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/text/text.h"
#include "util/start.h"

namespace {

// Two settings sections are used: this one for device, token and sign-in settings, and
// kPresenceSection for presence values and the background picture. Sections and keys name stored
// data, so changing one makes values saved earlier unreachable.
const wchar_t kOrvaChat[] = L"OrvaChat";
const wchar_t kPresenceSection[] = L"section.presence.room";
const wchar_t kScreenNameKey[] = L"com.orva.client.user.device.screenname";
const wchar_t kRefreshUrlKey[] = L"com.orva.account.gg.oauth.token.refresh.url";
const wchar_t kGgNewKey[] = L"com.orva.account.gg.oauth.new";
const wchar_t kGgAppIdKey[] = L"com.orva.account.gg.oauth.appid";
const wchar_t kGgSecretKey[] = L"com.orva.account.gg.oauth.appsecret";
const wchar_t kSsoCloudKey[] = L"pt.sso.cloud.type";
const wchar_t kBgUrlKey[] = L"bgpic.url";
const wchar_t kBgPathKey[] = L"bgpic.path";

// May be null, so each user tests the pointer first. Without a settings store, reads give empty or
// zero and writes are dropped, and the manager works from its members alone.
Jvt::IOrvaAppPropData* Props() { return Jvt::GetOrvaAppPropData(); }

// An empty result covers a missing store as well as an empty value. Callers that keep a copy in a
// member therefore test IsEmpty and fall back to that copy.
Jvt::CStringW ReadSetting(const wchar_t* key, const wchar_t* section) {
  Jvt::CStringW v;
  if (Jvt::IOrvaAppPropData* p = Props()) p->GetStringValue(key, &v, section);
  return v;
}

// Nothing is reported when there is no store. Callers that must not lose the value keep it in a
// member too, as SetDeviceScreenName does.
void WriteSetting(const wchar_t* key, const Jvt::CStringW& value, const wchar_t* section) {
  if (Jvt::IOrvaAppPropData* p = Props()) p->SetStringValue(key, value.GetString(), section, 0);
}

// The web-service module's query text (narrow), empty without its main interface.
Jvt::CStringA QueryText(KV_webservice::IKVWebServiceAPI* ws) {
  // Both the module and its main interface can be null, and each is tested before use.
  // AppendWebServiceQuery and UpdateCalendarConfigUrl then join an empty query text.
  KV_webservice::IKVWebServiceMain* main = ws != nullptr ? ws->GetMain() : nullptr;
  return main != nullptr ? main->GetQueryText() : Jvt::CStringA();
}

// The shift binds tighter than the mask, so this is (word >> n) & 1. n must be 0 to 63, since
// shifting a 64-bit value by 64 or more is undefined. For word 0x10, n = 4 gives 1 and n = 3 gives
// 0.
int32_t Bit(uint64_t word, int n) { return (word >> n & 1u) != 0 ? 1 : 0; }
int32_t SetBit(uint64_t word, int n) { return Bit(word, n); }
// Answers 1 when the bit is 0, for options whose set bit switches something off. An all-zero word
// therefore makes these tests answer 1.
int32_t ClearBit(uint64_t word, int n) { return 1 - Bit(word, n); }

// The ';' added to the end closes the last item, so no extra step is needed after the loop. Empty
// items are dropped: "US;;CA" gives US and CA, and an empty text gives an empty list.
std::vector<Jvt::CStringW> SplitSkippingEmpty(const Jvt::CStringW& text) {
  std::vector<Jvt::CStringW> out;
  std::wstring item;
  for (wchar_t c : std::wstring(text.view()) + L";") {
    if (c != L';') {
      item += c;
    } else if (!item.empty()) {
      out.emplace_back(item);
      item.clear();
    }
  }
  return out;
}

}  // namespace

COrvaAccountManager::COrvaAccountManager() = default;
COrvaAccountManager::~COrvaAccountManager() = default;

// For timing spread only, as in RestEWSAccessTokenInterval. A passcode must come from DrawSecret,
// which takes its bits from OpenSSL. Setting m_random replaces the source of both draws, which
// makes their results repeatable.
uint32_t COrvaAccountManager::Draw15() {
  if (m_random) return m_random();
  return static_cast<uint32_t>(tqn::q_rand());
}

uint32_t COrvaAccountManager::DrawSecret() {
  if (m_random) return m_random();
  uint32_t v = 0;
  // RAND_bytes reports success with exactly 1, and both 0 and negative results mean failure, so
  // the test compares with 1 and not with zero.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) {
    // No secret-grade source: the passcode must not fall back to a guessable one.
    v = 0;
    JVT_LOG(3) << "[COrvaAccountManager::GenerateRandomPasscode] no random source";
  }
  return v;
}

// --- the user-profile interface ---

const Jvt::CStringW* COrvaAccountManager::GetRoomAddress() { return &m_roomAddress; }
// The pointer getters hand out the address of a member, not a copy. The pointer stays good as long
// as the manager lives, but the text behind it changes with the next profile update or Reset, so a
// caller that needs a stable value must copy it.
const Jvt::CStringW* COrvaAccountManager::GetRoomToken() { return &m_roomToken; }
const Jvt::CStringW* COrvaAccountManager::GetRoomPassword() { return &m_roomPassword; }
// The Exchange manager's address wins over the room resource's address. With both empty the result
// points to an empty text and is never null.
const Jvt::CStringW* COrvaAccountManager::GetCalendarAccountEmail() {
  return m_calendar.exchangeManagerEmail.IsEmpty() ? &m_calendar.roomResourceEmail
                                                   : &m_calendar.exchangeManagerEmail;
}
const BitOptionRecord* COrvaAccountManager::GetBitOptionRecord() { return &m_bitOptionRecord; }
const PbxConfig* COrvaAccountManager::GetPbxConfig() { return &m_pbxConfig; }
// Exchange and Google exclude each other: the Google answer rests on GetGoogleCalendarAccessToken,
// which gives no token once Exchange is configured. At most one of the two integration tests is
// therefore 1, and the contacts tests repeat the same answers.
int32_t COrvaAccountManager::IsGoogleCalendarIntegration() {
  return IsGoogleCalendarServiceConfigured() != 0 ? 1 : 0;
}
int32_t COrvaAccountManager::IsOutlookExchangeCalendarIntegration() {
  return IsExchangeServiceConfigured() != 0 ? 1 : 0;
}
int32_t COrvaAccountManager::IsGoogleCalendarServiceConfigured() {
  return GetGoogleCalendarAccessToken().IsEmpty() ? 0 : 1;
}
// Needs the service URL and at least one of the two addresses. Password, domain and EWS token are
// not looked at. ResetOutlookEWSConfig clears both addresses and the URL, which turns this to 0
// and lets a Google token be used again.
int32_t COrvaAccountManager::IsExchangeServiceConfigured() {
  return (!m_calendar.exchangeManagerEmail.IsEmpty() || !m_calendar.exchangeRoomEmail.IsEmpty()) &&
                 !m_calendar.ewsUrl.IsEmpty()
             ? 1
             : 0;
}
const Jvt::CStringW* COrvaAccountManager::GetExchangeRoomEmail() { return &m_calendar.exchangeRoomEmail; }
const Jvt::CStringW* COrvaAccountManager::GetExchangeEWSUrl() { return &m_calendar.ewsUrl; }
const Jvt::CStringW* COrvaAccountManager::GetExchangePassword() { return &m_calendar.exchangePassword; }
const Jvt::CStringW* COrvaAccountManager::GetExchangeDomain() { return &m_calendar.exchangeDomain; }
const Jvt::CStringW* COrvaAccountManager::GetBackgroundPicturePath() { return &m_backgroundPicturePath; }
const Jvt::CStringW* COrvaAccountManager::GetRoomSupportEmail() { return &m_roomSupportEmail; }
const Jvt::CStringW* COrvaAccountManager::GetRoomSupportPhone() { return &m_roomSupportPhone; }
const ScheduleRecord* COrvaAccountManager::GetScheduleRecord() { return &m_schedule; }
uint64_t COrvaAccountManager::GetRoomOption1() { return m_roomOption1; }
uint64_t COrvaAccountManager::GetRoomOption2() { return m_roomOption2; }
void COrvaAccountManager::SetRoomOption1(uint64_t option) { m_roomOption1 = option; }
const Jvt::CStringW* COrvaAccountManager::GetRoomCalendarResourceId() { return &m_roomCalendarResourceId; }
const CheckInConfig* COrvaAccountManager::GetCheckInConfig() { return &m_checkIn; }
const AesKeyRecord* COrvaAccountManager::GetAesKeyRecord() { return &m_aesKeyRecord; }
const Jvt::CStringA* COrvaAccountManager::GetProfileNarrowTextE() { return &m_profileNarrowTextE; }
const Jvt::CStringW* COrvaAccountManager::GetCameraConfigList() { return &m_cameraConfigList; }
int32_t COrvaAccountManager::IsGoogleContactsIntegration() { return IsGoogleCalendarIntegration(); }
int32_t COrvaAccountManager::IsOutlookExchangeContactsIntegration() {
  return IsOutlookExchangeCalendarIntegration();
}

// Sources are tried in a fixed order. A configured Exchange service suppresses Google altogether,
// then comes the room's own token, and last, only when bit 4 of m_roomOption2 is set, the token of
// an active account that signed in with Google. NeedRefreshGoogleAccessToken uses the same split,
// so a change of order here must be made there too.
Jvt::CStringW COrvaAccountManager::GetGoogleCalendarAccessToken() {
  if (IsExchangeServiceConfigured() != 0) return Jvt::CStringW();
  if (!m_roomGoogleAccessToken.IsEmpty()) return m_roomGoogleAccessToken;
  if (Bit(m_roomOption2, 4) != 0) {
    Jvt::UserAccountRecord r;
    // The record is used only after a successful read and only for a Google sign-in. An active
    // account of another login type gives no token even when its record holds one.
    if (AccountStore_ReadActiveAccount(&r) != 0 && r.loginType == Jvt::SNS_GOOGLE) {
      return r.googleAccessToken;
    }
  }
  return Jvt::CStringW();
}

int32_t COrvaAccountManager::IsQRSupportEncForDirectShare() { return m_isQRSupportEncForDirectShare; }
const Jvt::CStringA* COrvaAccountManager::GetQREncForDirectShareAESKey() {
  return &m_qrEncForDirectShareAESKey;
}
const Jvt::CStringA* COrvaAccountManager::GetQREncForDirectShareAESIV() {
  return &m_qrEncForDirectShareAESIV;
}

// For login type SNS_ORVA_97 the device's screen name comes before the account's, and the
// account's name is used only while the device has none. Without an active account the result is
// empty.
Jvt::CStringW COrvaAccountManager::GetUserName() {
  Jvt::UserAccountRecord r;
  if (AccountStore_ReadActiveAccount(&r) == 0) return Jvt::CStringW();
  if (r.loginType == Jvt::SNS_ORVA_97) {
    const Jvt::CStringW screen = GetDeviceScreenName();
    if (!screen.IsEmpty()) return screen;
  }
  return r.screenName;
}

int32_t COrvaAccountManager::GetProfileValueA() { return m_profileValueA; }
int32_t COrvaAccountManager::GetProfileValueB() { return m_profileValueB; }

// Each expansion makes a getter that reads the active account again on every call and returns the
// fallback when the read fails. Nothing is cached, so the answer follows the store at once, but
// two calls in a row can describe different accounts if the active one changes between them.
#define ACTIVE_FIELD(Op, Type, expr, fallback)              \
  Type COrvaAccountManager::Op() {                          \
    Jvt::UserAccountRecord r;                               \
    if (AccountStore_ReadActiveAccount(&r) == 0) return fallback; \
    return expr;                                            \
  }

// The two refresh-token getters read different fields: GetRefreshToken converts localToken from
// UTF-8, and GetRefreshTokenWide returns ssoToken. TakeOverLoginResult chooses by login type which
// of them it writes, so a caller has to pick the getter that fits the login type.
ACTIVE_FIELD(GetUserID, Jvt::CStringW, r.userId, Jvt::CStringW())
ACTIVE_FIELD(GetAccountId, Jvt::CStringW, r.accountId, Jvt::CStringW())
ACTIVE_FIELD(GetAccountType, int32_t, r.accountType, 0)
ACTIVE_FIELD(GetEmail, Jvt::CStringW, r.email, Jvt::CStringW())
ACTIVE_FIELD(GetLocalPicturePath, Jvt::CStringW, r.vcardPath, Jvt::CStringW())
ACTIVE_FIELD(GetLoginType, int32_t, r.loginType, Jvt::SNS_NONE)
ACTIVE_FIELD(GetFirstName, Jvt::CStringW, r.firstName, Jvt::CStringW())
ACTIVE_FIELD(GetLastName, Jvt::CStringW, r.lastName, Jvt::CStringW())
ACTIVE_FIELD(GetRefreshToken, Jvt::CStringW, Jvt::UTF8ToWide(r.localToken.view()), Jvt::CStringW())
ACTIVE_FIELD(GetRefreshTokenWide, Jvt::CStringW, r.ssoToken, Jvt::CStringW())
#undef ACTIVE_FIELD

Jvt::CStringW COrvaAccountManager::GetBigPictureUrl() {
  Jvt::UserAccountRecord r;
  Jvt::CStringW url;
  if (AccountStore_ReadActiveAccount(&r) != 0) url = r.bigPictureUrl;
  JVT_LOG(1) << "[COrvaAccountManager::GetBigPictureUrl] Return:" << url;
  return url;
}

Jvt::CStringW COrvaAccountManager::GetSmallPictureUrl() {
  Jvt::UserAccountRecord r;
  Jvt::CStringW url;
  if (AccountStore_ReadActiveAccount(&r) != 0) url = r.smallPictureUrl;
  JVT_LOG(1) << "[COrvaAccountManager::GetSmallPictureUrl] Return:" << url;
  return url;
}

Jvt::CStringW COrvaAccountManager::GetSNSID() {
  Jvt::UserAccountRecord r;
  Jvt::CStringW key;
  // The key is built by the record from its own fields. Without an active account the call is
  // skipped and the key stays empty.
  if (AccountStore_ReadActiveAccount(&r) != 0) r.GetSNSID(&key);
  JVT_LOG(1) << "[COrvaAccountManager::GetSNSID] Return:" << key;
  return key;
}

Jvt::CStringW COrvaAccountManager::GetRoomName() { return m_roomName; }
int64_t COrvaAccountManager::GetPMI() { return m_pmi; }

Jvt::CStringW COrvaAccountManager::GetAccountName() {
  Jvt::UserAccountRecord r;
  if (AccountStore_ReadActiveAccount(&r) == 0) {
    JVT_LOG(3) << "[COrvaAccountManager::GetAccountName] Failed to get active account";
    return Jvt::CStringW();
  }
  const Jvt::CStringW name = DisplayName(r);
  JVT_LOG(1) << "[COrvaAccountManager::GetAccountName] Return:" << name;
  return name;
}

Jvt::CStringW COrvaAccountManager::GetAccountLocalPicPath() {
  Jvt::UserAccountRecord r;
  if (AccountStore_ReadActiveAccount(&r) == 0) {
    JVT_LOG(3) << "[COrvaAccountManager::GetAccountLocalPicPath] Failed to get active account";
    return Jvt::CStringW();
  }
  JVT_LOG(1) << "[COrvaAccountManager::GetAccountLocalPicPath] Return:" << r.vcardPath;
  return r.vcardPath;
}

int32_t COrvaAccountManager::IsPSTNDisabled() { return m_disablePSTN; }
uint64_t COrvaAccountManager::GetUserOption() { return m_userOption; }
uint64_t COrvaAccountManager::GetOption2() { return m_option2; }
uint64_t COrvaAccountManager::GetOption3() { return m_option3; }
uint64_t COrvaAccountManager::GetOption4() { return m_option4; }
uint64_t COrvaAccountManager::GetOption5() { return m_option5; }
// The policy is read nowhere here: the answer stays false until it is decided to follow it.
int32_t COrvaAccountManager::IsPolicy13Enabled() { return 0; }
const ProfileList* COrvaAccountManager::GetProfileListD() { return &m_profileListD; }
const Jvt::CStringW* COrvaAccountManager::GetVanityUrl() { return &m_vanityUrl; }
const Jvt::CStringW* COrvaAccountManager::GetOtherTeleConfInfo() { return &m_otherTeleConfInfo; }
void COrvaAccountManager::SetOtherTeleConfInfo(const Jvt::CStringW& text) { m_otherTeleConfInfo = text; }
// Both bits are required. With only bit 25 set, IsUserOptionBit25 answers 1 and this one 0.
int32_t COrvaAccountManager::IsUserOptionBits25And34() {
  return IsUserOptionBit25() != 0 && Bit(m_userOption, 34) != 0 ? 1 : 0;
}

int32_t COrvaAccountManager::GenerateRandomPasscode(Jvt::CStringW* out) {
  if (out == nullptr) return 0;
  const Jvt::CStringW digits = Jvt::IntToStringW(static_cast<int>(DrawSecret() % 99999u));
  // Pads with leading zeros to six characters, so a drawn 42 becomes "000042". Padding and digits
  // are appended to *out, so the caller has to pass an empty text to get the passcode alone.
  for (int i = digits.GetLength(); i < 6; ++i) *out += L'0';
  *out += digits;
  return 1;
}

const Jvt::CStringW* COrvaAccountManager::GetPasscode() { return &m_passcode; }
const ProfileList* COrvaAccountManager::GetWebRoomSystems() { return &m_webRoomSystems; }
// Returns the address of the stored list, so the caller reads what the manager now holds and not
// its own argument. The X and Y setters work the same way.
const ProfileList* COrvaAccountManager::SetWebRoomSystems(const ProfileList& list) {
  m_webRoomSystems = list;
  return &m_webRoomSystems;
}
const ProfileList* COrvaAccountManager::GetProfileListX() { return &m_profileListX; }
const ProfileList* COrvaAccountManager::SetProfileListX(const ProfileList& list) {
  m_profileListX = list;
  return &m_profileListX;
}
const ProfileList* COrvaAccountManager::GetProfileListY() { return &m_profileListY; }
const ProfileList* COrvaAccountManager::SetProfileListY(const ProfileList& list) {
  m_profileListY = list;
  return &m_profileListY;
}
const Jvt::CStringW* COrvaAccountManager::GetDefaultCallinTollCountry() {
  return &m_defaultCallinTollCountry;
}
const Jvt::CStringW* COrvaAccountManager::GetRestrictJoinUserDomains() {
  return &m_restrictJoinUserDomains;
}
int32_t COrvaAccountManager::GetProfileDuration() { return m_profileDuration; }
// Integer division drops the remainder: a stored 150 gives 2, and anything below 60 gives 0.
int32_t COrvaAccountManager::GetProfileDurationMinutes() { return m_profileDuration / 60; }
int32_t COrvaAccountManager::GetProfileItemCount() { return static_cast<int32_t>(m_profileItems.size()); }
// The negative test comes before the cast because a negative index would turn into a huge unsigned
// number. *out is written only when the result is 1, so after a 0 it still holds what the caller
// put there.
int32_t COrvaAccountManager::GetProfileItem(int32_t index, ProfileItem* out) {
  if (index < 0 || static_cast<size_t>(index) >= m_profileItems.size() || out == nullptr) return 0;
  *out = m_profileItems[static_cast<size_t>(index)];
  return 1;
}
// The result is 1 even when the text is empty or out is null, so it says nothing about whether a
// profile was received.
int32_t COrvaAccountManager::GetUserProfileB64(Jvt::CStringA* out) {
  if (out != nullptr) *out = m_userProfileB64;
  return 1;
}
// Bit 39 of m_option2 overrules the user's bit: while it is set the answer is 0 whatever bit 51
// holds. With bit 39 clear, a clear bit 51 gives 1. The next method applies the same override, but
// there a set bit 28 gives 1.
int32_t COrvaAccountManager::IsOption2Bit39ClearAndUserOptionBit51Clear() {
  if (Bit(m_option2, 39) != 0) return 0;
  return Bit(m_userOption, 51) != 0 ? 0 : 1;
}
int32_t COrvaAccountManager::IsOption2Bit39ClearAndUserOptionBit28() {
  if (Bit(m_option2, 39) != 0) return 0;
  return Bit(m_userOption, 28);
}
const Jvt::CStringW* COrvaAccountManager::GetCustomDSCP() { return &m_customDSCP; }
const DialInCountryConfig* COrvaAccountManager::GetDialInCountryConfig() { return &m_dialInCountries; }
uint64_t COrvaAccountManager::GetProfileValueG() { return m_profileValueG; }
// A null out turns this into a pure existence test. A key stored with an empty value still counts
// as found and returns 1, so a caller that needs text must test the text too, as
// UpdateCalendarConfigUrl does.
int32_t COrvaAccountManager::GetKeyValueItem(const Jvt::CStringW& key, Jvt::CStringW* out) {
  if (key.IsEmpty()) return 0;
  auto it = m_keyValueItems.find(key);
  if (it == m_keyValueItems.end()) return 0;
  if (out != nullptr) *out = it->second;
  return 1;
}
const Jvt::CStringA* COrvaAccountManager::GetEventLogText() { return &m_eventLogText; }
const Jvt::CStringW* COrvaAccountManager::GetCalendarConfigUrl() { return &m_calendarConfigUrl; }
const SignInLimits* COrvaAccountManager::GetSignInLimits() { return &m_signInLimits; }
int32_t COrvaAccountManager::GetProfileValueI() { return m_profileValueI; }
const Jvt::CStringW* COrvaAccountManager::GetProfileTextJ() { return &m_profileTextJ; }
const ProfileRecordK* COrvaAccountManager::GetProfileRecordK() { return &m_profileRecordK; }

// *out is replaced, not extended. With url "u" and query "a=1" the result is "u?a=1"; without a
// web service it is "u" alone and still counts as success. On an empty URL *out is left untouched
// and the result is 0.
int32_t COrvaAccountManager::AppendWebServiceQuery(const Jvt::CStringW& url, Jvt::CStringW* out) {
  if (url.IsEmpty() || out == nullptr) return 0;
  *out = url;
  if (m_webService != nullptr) {
    *out += L"?";
    *out += Jvt::UTF8ToWide(QueryText(m_webService).view());
  }
  return 1;
}

int32_t COrvaAccountManager::GetProfileListLCount() {
  return static_cast<int32_t>(m_profileRecordK.listL.size());
}
int32_t COrvaAccountManager::GetProfileListLItem(int32_t index, ProfileListLRecord* out) {
  if (index < 0 || static_cast<size_t>(index) >= m_profileRecordK.listL.size() || out == nullptr) {
    return 0;
  }
  *out = m_profileRecordK.listL[static_cast<size_t>(index)];
  return 1;
}
const Jvt::CStringW* COrvaAccountManager::GetProfileTextM() { return &m_profileRecordK.textM; }
int32_t COrvaAccountManager::GetProfileValueN() { return m_profileValueN; }
const Jvt::CStringW* COrvaAccountManager::GetEWSAccessToken() { return &m_calendar.ewsAccessToken; }

Jvt::CStringW COrvaAccountManager::GetExchangeImpersonation() {
  JVT_LOG(1) << "[COrvaAccountManager::GetExchangeImpersonation] m_roomOption2: " << m_roomOption2
             << ", RoomEmail: " << m_calendar.exchangeRoomEmail;
  // The room's address is given only while bit 8 of m_roomOption2 is set. An empty result can mean
  // a clear bit or an unset address.
  return Bit(m_roomOption2, 8) != 0 ? m_calendar.exchangeRoomEmail : Jvt::CStringW();
}

const Jvt::CStringW* COrvaAccountManager::GetProfileTextO() { return &m_profileTextO; }
int32_t COrvaAccountManager::AppendWebServiceQueryToUrl(const Jvt::CStringW& url,
                                                        Jvt::CStringW* out) {
  return AppendWebServiceQuery(url, out);
}
int32_t COrvaAccountManager::GetReleaseNotesRefreshInterval() { return m_releaseNotesRefreshInterval; }

// Takes the current Exchange settings out of use after a failed sign-in to the service. They are
// copied to m_failedEwsConfig before being cleared, because UpdateCalendarConfig compares later
// profiles with that copy to see whether the same failing settings came again. Copying after the
// clearing would save only empty texts.
void COrvaAccountManager::ResetOutlookEWSConfig() {
  JVT_LOG(1) << "[COrvaAccountManager::ResetOutlookEWSConfig] Start";
  m_failedEwsConfig.managerEmail = m_calendar.exchangeManagerEmail;
  m_failedEwsConfig.roomEmail = m_calendar.exchangeRoomEmail;
  m_failedEwsConfig.ewsUrl = m_calendar.ewsUrl;
  m_failedEwsConfig.password = m_calendar.exchangePassword;
  m_calendar.exchangeManagerEmail = Jvt::CStringW();
  m_calendar.exchangeRoomEmail = Jvt::CStringW();
  m_calendar.ewsUrl = Jvt::CStringW();
  m_calendar.exchangePassword = Jvt::CStringW();
  // While this is set, UpdateCalendarConfig does not put the Exchange settings back unless one of
  // the four saved values has changed. A new sign-in through TakeOverLoginResult clears it without
  // a comparison.
  m_ewsAuthFailed = 1;
}

const Jvt::CStringW* COrvaAccountManager::GetIntegrationServiceEmail() {
  return &m_thirdIntegrationServiceEmail;
}
const Jvt::CStringW* COrvaAccountManager::GetProfileTextQ() { return &m_profileTextQ; }

// Reads the member that UpdateBandwidthLimitListString fills and ResetBandwidthLimitString
// empties. It is stored as UTF-8 and widened on each call.
void COrvaAccountManager::GetBandwidthLimitListString(Jvt::CStringW* out) {
  const Jvt::CStringW text = Jvt::UTF8ToWide(str_bandwidth_limit_list.view());
  JVT_LOG(1) << "[COrvaAccountManager::GetBandwidthLimitListString] str_bandwidth_limit_list:"
             << text;
  if (out != nullptr) *out = text;
}

Jvt::CStringW COrvaAccountManager::GetProfileTextR() { return m_profileTextR; }
const Jvt::CStringW* COrvaAccountManager::GetProfileTextS() { return &m_profileTextS; }
int32_t COrvaAccountManager::GetProfileValueT() { return m_profileValueT; }
// Bit 62 matters only while bit 19 is set: the answer is 0 only with both bits set, and 1 in the
// three other cases. The next method does the same with bit 63.
int32_t COrvaAccountManager::IsOption2Bit19ClearOrBit62Clear() {
  return IsOption2Bit19Clear() != 0 || Bit(m_option2, 62) == 0 ? 1 : 0;
}
int32_t COrvaAccountManager::IsOption2Bit19ClearOrBit63Clear() {
  return IsOption2Bit19Clear() != 0 || Bit(m_option2, 63) == 0 ? 1 : 0;
}
void COrvaAccountManager::SetDefaultCallinTollCountry(const Jvt::CStringW& country) {
  m_defaultCallinTollCountry = country;
}

// The single-bit tests.
int32_t COrvaAccountManager::IsUserOptionBit40Clear() { return ClearBit(m_userOption, 40); }
// Reset sets the option words to 0, so without a signed-in user the plain tests here answer 0 and
// the "Clear" tests answer 1. Code that must behave differently when signed out cannot rely on a
// "Clear" test alone.
int32_t COrvaAccountManager::IsUserOptionBit43() { return SetBit(m_userOption, 43); }
int32_t COrvaAccountManager::IsUserOptionBit58() { return SetBit(m_userOption, 58); }
int32_t COrvaAccountManager::IsUserOptionBit24Clear() { return ClearBit(m_userOption, 24); }
int32_t COrvaAccountManager::IsUserOptionBit25() { return SetBit(m_userOption, 25); }
int32_t COrvaAccountManager::IsOption2Bit31() { return SetBit(m_option2, 31); }
int32_t COrvaAccountManager::IsOption2Bit54() { return SetBit(m_option2, 54); }
int32_t COrvaAccountManager::IsUserOptionBit42() { return SetBit(m_userOption, 42); }
int32_t COrvaAccountManager::IsUserOptionBit33() { return SetBit(m_userOption, 33); }
int32_t COrvaAccountManager::IsUserOptionBit22() { return SetBit(m_userOption, 22); }
int32_t COrvaAccountManager::IsUserOptionBit23() { return SetBit(m_userOption, 23); }
int32_t COrvaAccountManager::IsUserOptionBit26() { return SetBit(m_userOption, 26); }
int32_t COrvaAccountManager::IsUserOptionBit35() { return SetBit(m_userOption, 35); }
int32_t COrvaAccountManager::IsUserOptionBit36() { return SetBit(m_userOption, 36); }
int32_t COrvaAccountManager::IsUserOptionBit37() { return SetBit(m_userOption, 37); }
int32_t COrvaAccountManager::IsUserOptionBit38() { return SetBit(m_userOption, 38); }
int32_t COrvaAccountManager::IsUserOptionBit19() { return SetBit(m_userOption, 19); }
int32_t COrvaAccountManager::IsUserOptionBit5() { return SetBit(m_userOption, 5); }
int32_t COrvaAccountManager::IsUserOptionBit30() { return SetBit(m_userOption, 30); }
int32_t COrvaAccountManager::IsOption2Bit45() { return SetBit(m_option2, 45); }
int32_t COrvaAccountManager::IsUserOptionBit63() { return SetBit(m_userOption, 63); }
int32_t COrvaAccountManager::IsOption2Bit53Clear() { return ClearBit(m_option2, 53); }
int32_t COrvaAccountManager::IsOption2Bit11() { return SetBit(m_option2, 11); }
int32_t COrvaAccountManager::IsOption3Bit0() { return SetBit(m_option3, 0); }
int32_t COrvaAccountManager::IsOption3Bit2() { return SetBit(m_option3, 2); }
int32_t COrvaAccountManager::IsOption3Bit3() { return SetBit(m_option3, 3); }
int32_t COrvaAccountManager::IsOption3Bit5() { return SetBit(m_option3, 5); }
int32_t COrvaAccountManager::IsProfileValueGBit2() { return SetBit(m_profileValueG, 2); }
int32_t COrvaAccountManager::IsOption3Bit16() { return SetBit(m_option3, 16); }
int32_t COrvaAccountManager::IsOption3Bit17() { return SetBit(m_option3, 17); }
int32_t COrvaAccountManager::IsOption4Bit13() { return SetBit(m_option4, 13); }
int32_t COrvaAccountManager::IsOption4Bit15() { return SetBit(m_option4, 15); }
int32_t COrvaAccountManager::IsOption3Bit7() { return SetBit(m_option3, 7); }
int32_t COrvaAccountManager::IsOption4Bit11() { return SetBit(m_option4, 11); }
int32_t COrvaAccountManager::IsOption4Bit12() { return SetBit(m_option4, 12); }
int32_t COrvaAccountManager::IsOption3Bit8() { return SetBit(m_option3, 8); }
int32_t COrvaAccountManager::IsOption4Bit14() { return SetBit(m_option4, 14); }
int32_t COrvaAccountManager::IsOption4Bit16() { return SetBit(m_option4, 16); }
int32_t COrvaAccountManager::IsOption4Bit1() { return SetBit(m_option4, 1); }
int32_t COrvaAccountManager::IsOption4Bit2() { return SetBit(m_option4, 2); }
int32_t COrvaAccountManager::IsOption4Bit3() { return SetBit(m_option4, 3); }
int32_t COrvaAccountManager::IsOption4Bit4() { return SetBit(m_option4, 4); }
int32_t COrvaAccountManager::IsOption3Bit6() { return SetBit(m_option3, 6); }
int32_t COrvaAccountManager::IsOption4Bit5() { return SetBit(m_option4, 5); }
int32_t COrvaAccountManager::IsOption4Bit6() { return SetBit(m_option4, 6); }
int32_t COrvaAccountManager::IsOption4Bit7() { return SetBit(m_option4, 7); }
int32_t COrvaAccountManager::IsOption4Bit8() { return SetBit(m_option4, 8); }
int32_t COrvaAccountManager::IsOption4Bit9() { return SetBit(m_option4, 9); }
int32_t COrvaAccountManager::IsOption3Bit14Clear() { return ClearBit(m_option3, 14); }
int32_t COrvaAccountManager::IsOption4Bit18() { return SetBit(m_option4, 18); }
int32_t COrvaAccountManager::IsOption3Bit11() { return SetBit(m_option3, 11); }
int32_t COrvaAccountManager::IsOption3Bit15() { return SetBit(m_option3, 15); }
int32_t COrvaAccountManager::IsOption3Bit19() { return SetBit(m_option3, 19); }
int32_t COrvaAccountManager::IsOption4Bit19() { return SetBit(m_option4, 19); }
int32_t COrvaAccountManager::IsOption3Bit20() { return SetBit(m_option3, 20); }
int32_t COrvaAccountManager::IsUserOptionBit48() { return SetBit(m_userOption, 48); }
int32_t COrvaAccountManager::IsUserOptionBit49() { return SetBit(m_userOption, 49); }
int32_t COrvaAccountManager::IsOption2Bit18() { return SetBit(m_option2, 18); }
int32_t COrvaAccountManager::IsOption2Bit19Clear() { return ClearBit(m_option2, 19); }
int32_t COrvaAccountManager::IsOption2Bit21() { return SetBit(m_option2, 21); }
int32_t COrvaAccountManager::IsOption3Bit1() { return SetBit(m_option3, 1); }

// --- direct operations ---

void COrvaAccountManager::TakeOverSignedInAccount(const KV_webservice::ISignedInAccount& account) {
  // Keeps the word apart from the profile's option words, which come later with
  // TakeOverLoginResult. Reset returns this one to 0 as well.
  m_clientOptionWord = account.GetAccountOptions();
  m_signInTaken = 1;
}

// Copies a sign-in result into the members and merges it into the stored account record. Members
// come first, then the record is read, adjusted and saved, then values that need the settings or
// the web service. Returns what FillAccountFromProfile reported about the picture. A result
// without a profile also returns 0 and changes nothing, so 0 does not prove that the sign-in was
// taken over.
int32_t COrvaAccountManager::TakeOverLoginResult(const KV_webservice::SignInProfileResult& result) {
  const KV_webservice::UserProfile* p = result.profile;
  if (p == nullptr) return 0;
  // 1.
  m_profileFilled = 1;
  m_profileValueA = result.valueA;
  m_profileValueB = result.valueB;
  m_alterHosts = result.alterHosts;
  m_signInListB = result.listB;
  // 2.
  m_profileTextB = p->profileTextB;
  m_pmi = p->pmi;
  m_roomName = p->roomName;
  m_profileTextR = p->profileTextR;
  m_addBuddyUrl = p->addBuddyUrl;
  m_addBuddyEmail = p->addBuddyEmail;
  m_addBuddySubject = p->addBuddySubject;
  m_roomAddress = p->roomAddress;
  m_roomToken = p->roomToken;
  m_roomPassword = p->roomPassword;
  m_calendar.roomResourceEmail = p->roomResourceEmail;
  // Goes through the setter and not a plain assignment because the refresh deadline has to be
  // computed together with the token. The EWS token below is handled the same way.
  OrvaPresence_SetGoogleAccessToken(p->googleAccessToken, p->googleAccessTokenInterval);
  m_bitOptionRecord = p->bitOptionRecord;
  m_pbxConfig = p->pbxConfig;
  m_roomSupportEmail = p->roomSupportEmail;
  m_roomSupportPhone = p->roomSupportPhone;
  // Only the exact value 1 disables PSTN; any other number, 2 or -1 included, is stored as 0.
  m_disablePSTN = p->disablePSTN == 1 ? 1 : 0;
  m_userOption = p->userOption;
  m_option2 = p->option2;
  m_option3 = p->option3;
  m_option4 = p->option4;
  m_option5 = p->option5;
  m_roomOption1 = p->roomOption1;
  m_roomOption2 = p->roomOption2;
  m_roomCalendarResourceId = p->roomCalendarResourceId;
  m_calendar.exchangeManagerEmail = p->exchangeManagerEmail;
  m_vanityUrl = p->vanityUrl;
  m_otherTeleConfInfo = p->otherTeleConfInfo;
  m_passcode = p->passcode;
  m_calendar.exchangeRoomEmail = p->exchangeRoomEmail;
  m_calendar.ewsUrl = p->ewsUrl;
  m_calendar.exchangePassword = p->exchangePassword;
  m_calendar.exchangeDomain = p->exchangeDomain;
  SetEWSAccessToken(p->ewsAccessToken, p->ewsAccessTokenInterval);
  m_defaultCallinTollCountry = p->defaultCallinTollCountry;
  m_restrictJoinUserDomains = p->restrictJoinUserDomains;
  m_profileDuration = p->profileDuration;
  m_schedule = p->schedule;
  m_customDSCP = p->customDSCP;
  m_profileTextS = p->profileTextS;
  m_profileValueT = p->profileValueT;
  // 3.
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  // Stays a fresh record when there is no store or no active account, so the steps below then
  // build the account from the profile alone.
  Jvt::UserAccountRecord r;
  // The stored record is kept only when it belongs to the same sign-in. Another login type always
  // discards it, and with the same type a user id that is filled in and differs does. A stored
  // record without a user id passes as the same user, so its other fields are carried on.
  if (store != nullptr && store->ReadActiveAccount(&r) != 0 &&
      (r.loginType != p->loginType || (!r.userId.IsEmpty() && !(r.userId == p->userId)))) {
    // Another sign-in's account: its tokens and texts must not pass into this user's record.
    r = Jvt::UserAccountRecord();
  }
  if (store != nullptr && r.loginType == Jvt::SNS_NONE) store->PrepareAccount(p->loginType);
  int32_t pictureChanged = 0;
  FillAccountFromProfile(&pictureChanged, p, &r);
  m_profileTextA = p->profileTextA;
  // An empty address in the profile does not wipe the stored one. A Google sign-in uses the same
  // address as its SNS address, so both fields are set together.
  if (!p->email.IsEmpty()) {
    r.email = p->email;
    if (p->loginType == Jvt::SNS_GOOGLE) r.profile.snsEmail = p->email;
  }
  if (p->loginType == Jvt::SNS_FACEBOOK) r.facebookId = FacebookChatJID(p->snsUserId);
  // The login type decides which token field is written. For SNS_ORVA, Google and partner sign-ins
  // localToken is overwritten even with an empty token, while an SSO sign-in keeps its earlier
  // ssoToken when the profile brings none. Other types change neither. GetRefreshToken and
  // GetRefreshTokenWide read these two fields.
  if (p->loginType == Jvt::SNS_ORVA || p->loginType == Jvt::SNS_GOOGLE ||
      p->loginType == Jvt::SNS_PARTNER) {
    r.localToken = Jvt::WideToUTF8(p->refreshToken.view());
  } else if (p->loginType == Jvt::SNS_SSO && !p->refreshToken.IsEmpty()) {
    r.ssoToken = p->refreshToken;
  }
  // 4.
  m_profileListD = p->profileListD;
  m_profileItems = p->profileItems;
  m_userProfileB64 = p->userProfileB64;
  // The record may come from an earlier sign-in of the same user, so its Google tokens are emptied
  // before saving. After this, GetGoogleCalendarAccessToken finds no account token until a new one
  // is put into the record.
  r.googleAccessToken = Jvt::CStringW();
  r.googleRefreshToken = Jvt::CStringW();
  // Everything meant for the stored account has to be in r by now, since later steps no longer
  // save it. From here on the getters that read the active account are to see the new user.
  AccountStore_SaveAndActivate(r);
  // 5.
  LoadDialInCountries(*p);
  m_profileValueG = p->profileValueG;
  // Has to run before UpdateCalendarConfigUrl, which looks up "calendar_config_url" among these
  // items. In the other order the URL would be built from the previous profile's items.
  UpdateKeyValueItems(p->keyValueItems, 1);
  m_eventLogText = p->eventLogText;
  UpdateCalendarConfigUrl();
  for (int i = 0; i < 3; ++i) m_signInLimits.values[i] = result.numbers[i];
  m_profileValueI = p->profileValueI;
  m_checkIn = p->checkIn;
  m_aesKeyRecord = p->aesKeyRecord;
  m_profileTextJ = p->profileTextJ;
  m_profileRecordK = p->profileRecordK;
  m_profileValueN = p->profileValueN;
  m_profileNarrowTextE = p->profileNarrowTextE;
  m_profileTextO = p->profileTextO;
  m_fileIntegrationA = p->fileIntegrationA;
  m_fileIntegrationB = p->fileIntegrationB;
  SetGoogleTokenRefreshUrl(result.googleTokenRefreshUrl);
  m_signInTextA = result.signInTextA;
  m_signInTextB = result.signInTextB;
  // The Exchange settings were replaced above without regard to an earlier failure, so the flag is
  // dropped to match. Otherwise the next UpdateCalendarConfig would compare against settings that
  // are no longer relevant.
  m_ewsAuthFailed = 0;
  m_profileValue64 = p->profileValue64;
  m_releaseNotesRefreshInterval = p->releaseNotesRefreshInterval;
  m_isQRSupportEncForDirectShare = p->isQRSupportEncForDirectShare;
  m_qrEncForDirectShareAESKey = p->qrEncForDirectShareAESKey;
  m_qrEncForDirectShareAESIV = p->qrEncForDirectShareAESIV;
  m_thirdIntegrationServiceEmail = p->thirdIntegrationServiceEmail;
  m_profileTextQ = p->profileTextQ;
  return pictureChanged;
}

// A profile whose country list has a hash is taken over as a whole. An empty hash means it brought
// no list, and the one in the settings is read instead. With no hash and no settings store the
// list already in memory stays.
void COrvaAccountManager::LoadDialInCountries(const KV_webservice::UserProfile& p) {
  if (!p.dialInCountries.hash.IsEmpty()) {
    m_dialInCountries = p.dialInCountries;
    return;
  }
  Jvt::IOrvaAppPropData* props = Props();
  if (props == nullptr) return;
  // Starts from a default record, so a key that is absent from the settings does not leave a value
  // of the previous list behind.
  m_dialInCountries = DialInCountryConfig();
  props->GetStringValue(L"com.conf.availabledailincountry.hash", &m_dialInCountries.hash, kOrvaChat);
  props->GetIntValue(L"com.conf.availabledailincountry.includetollfree",
                     &m_dialInCountries.includeTollFree, kOrvaChat);
  props->GetIntValue(L"com.conf.availabledailincountry.enableshowincludetollfree",
                     &m_dialInCountries.enableShowIncludeTollFree, kOrvaChat);
  Jvt::CStringW selected, all;
  props->GetStringValue(L"com.conf.availabledailincountry.selectedcountries", &selected, kOrvaChat);
  props->GetStringValue(L"com.conf.availabledailincountry.allcountries", &all, kOrvaChat);
  // Both lists are kept in the settings as one text separated by ';', and empty entries are
  // dropped, so a trailing ';' adds no nameless country.
  m_dialInCountries.selectedCountries = SplitSkippingEmpty(selected);
  m_dialInCountries.allCountries = SplitSkippingEmpty(all);
}

void COrvaAccountManager::UpdateCalendarConfigUrl() {
  Jvt::CStringW url;
  // With no item, an empty item or no web service, the earlier URL stays as it is and is not
  // cleared. Only Reset empties it.
  if (GetKeyValueItem(L"calendar_config_url", &url) == 0 || url.IsEmpty() ||
      m_webService == nullptr) {
    return;
  }
  // Joins with '&' where AppendWebServiceQuery uses '?', so the configured URL has to bring its
  // own '?'. An item "x?a=1" and the query "b=2" give "x?a=1&b=2".
  m_calendarConfigUrl = url + L"&" + Jvt::UTF8ToWide(QueryText(m_webService).view());
}

void COrvaAccountManager::UpdateUserSubprofile(const KV_webservice::UserSubProfile* s, int32_t n1,
                                               int32_t n2, int32_t n3) {
  // Applies a smaller profile that arrives during a session. Fields it does not carry, such as the
  // calendar settings, m_option4 and m_option5, keep their sign-in values. Those it does carry are
  // overwritten even when empty, apart from the three records that have a present flag.
  if (s == nullptr) return;
  if (Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager()) {
    Jvt::UserAccountRecord r;
    // Without an active account a slot is prepared and the login type set in the fresh record, so
    // that the names are saved under the right type. For an existing account only the two names
    // change, and the rest of the record is written back as read.
    if (store->ReadActiveAccount(&r) == 0) {
      store->PrepareAccount(s->loginType);
      r.loginType = s->loginType;
    }
    r.firstName = s->firstName;
    r.lastName = s->lastName;
    store->SaveAccount(r, 1);
  }
  m_userOption = s->userOption;
  m_profileValueA = s->valueA;
  m_profileValueB = s->valueB;
  m_roomToken = s->roomToken;
  m_roomName = s->roomName;
  m_option2 = s->option2;
  m_option3 = s->option3;
  m_roomPassword = s->roomPassword;
  m_bitOptionRecord = s->bitOptionRecord;
  m_pbxConfig = s->pbxConfig;
  m_roomSupportEmail = s->roomSupportEmail;
  m_roomSupportPhone = s->roomSupportPhone;
  m_releaseNotesRefreshInterval = s->releaseNotesRefreshInterval;
  // A record that is not present means that this update says nothing about it, so the known
  // schedule is kept. m_checkIn and m_aesKeyRecord below follow the same rule. Copying without the
  // test would erase valid data.
  if (s->schedule.present != 0) m_schedule = s->schedule;
  m_roomOption1 = s->roomOption1;
  m_signInLimits.values[0] = n1;
  m_signInLimits.values[1] = n2;
  m_signInLimits.values[2] = n3;
  m_profileValueI = s->profileValueI;
  UpdateKeyValueItems(s->keyValueItems, 1);
  if (s->checkIn.present != 0) m_checkIn = s->checkIn;
  if (s->aesKeyRecord.present != 0) m_aesKeyRecord = s->aesKeyRecord;
  // The room token is a secret: its length only, at every level.
  JVT_LOG(1) << "[COrvaAccountManager::UpdateUserSubprofile] UpdateUserSubprofile : user option: "
             << m_userOption << " Option2:" << m_option2 << " Option3:" << m_option3
             << " FirstName:" << s->firstName << " RoomName:" << m_roomName
             << " New token:length " << m_roomToken.GetLength()
             << " Support Email:" << m_roomSupportEmail << " Support Phone:" << m_roomSupportPhone;
  JVT_LOG(1) << "UpdateUserSubprofile : room option1:" << m_roomOption1;
}

// Refreshes the calendar and room values during a session. Without an active account the whole
// update is ignored, so one that arrives after sign-out cannot refill the members that Reset has
// emptied.
void COrvaAccountManager::UpdateCalendarConfig(const KV_webservice::UserProfile* p) {
  if (p == nullptr) return;
  Jvt::UserAccountRecord r;
  if (AccountStore_ReadActiveAccount(&r) == 0) return;
  // 1.
  const uint64_t b11 = uint64_t{1} << 11, b15 = uint64_t{1} << 15;
  // Takes over just one bit of each word and leaves the rest as it was. If m_option2 is 0x801 and
  // the profile has 0x002, bit 11 is cleared and the result is 0x001; the profile's bit 1 is not
  // taken. Assigning the whole word would change options that have nothing to do with the
  // calendar.
  m_option2 = (m_option2 & ~b11) | (p->option2 & b11);
  m_option3 = (m_option3 & ~b15) | (p->option3 & b15);
  // 2.
  m_roomName = p->roomName;
  m_roomCalendarResourceId = p->roomCalendarResourceId;
  m_roomAddress = p->roomAddress;
  m_roomToken = p->roomToken;
  m_roomPassword = p->roomPassword;
  m_calendar.roomResourceEmail = p->roomResourceEmail;
  m_thirdIntegrationServiceEmail = p->thirdIntegrationServiceEmail;
  OrvaPresence_SetGoogleAccessToken(p->googleAccessToken, p->googleAccessTokenInterval);
  // 3.
  if (m_ewsAuthFailed != 0) {
    // Compares the same four values that ResetOutlookEWSConfig saved. If all are equal, the
    // settings that failed have merely been sent again, and Exchange stays off. One difference,
    // for example a new password, is enough to clear the flag. A changed domain alone does not
    // count.
    if (p->exchangeManagerEmail == m_failedEwsConfig.managerEmail &&
        p->exchangeRoomEmail == m_failedEwsConfig.roomEmail &&
        p->ewsUrl == m_failedEwsConfig.ewsUrl &&
        p->exchangePassword == m_failedEwsConfig.password) {
      JVT_LOG(1) << "[COrvaAccountManager::UpdateCalendarConfig] EWS Auth Failed";
    } else {
      m_ewsAuthFailed = 0;
    }
  }
  // A separate test and not an else branch, because the flag may have been cleared just above.
  // Changed settings are then put to use in this same call, without waiting for the next update.
  if (m_ewsAuthFailed == 0) {
    m_calendar.exchangeManagerEmail = p->exchangeManagerEmail;
    m_calendar.exchangeRoomEmail = p->exchangeRoomEmail;
    m_calendar.ewsUrl = p->ewsUrl;
    m_calendar.exchangePassword = p->exchangePassword;
    m_calendar.exchangeDomain = p->exchangeDomain;
  }
  // 4.
  SetEWSAccessToken(p->ewsAccessToken, p->ewsAccessTokenInterval);
  // Runs before UpdateCalendarConfigUrl for the same reason as at sign-in: the URL is built from
  // an item in this map.
  UpdateKeyValueItems(p->keyValueItems, 0);
  UpdateCalendarConfigUrl();
  // 5.
  JVT_LOG(1) << "[COrvaAccountManager::UpdateCalendarConfig] Feature Option2:" << m_option2
             << " Feature Option3:" << m_option3 << " OrvaRoomID:" << static_cast<long long>(m_pmi)
             << " RoomName:" << m_roomName << " Room Address:" << m_roomAddress
             << " Room Token length:" << m_roomToken.GetLength()
             << " Room Google Access Token length:" << m_roomGoogleAccessToken.GetLength()
             << " Room Res Email:" << m_roomCalendarResourceId
             << " 3rdIntegrationServiceEmail:" << m_thirdIntegrationServiceEmail
             << " GoogleContactsIntegration" << IsGoogleContactsIntegration()
             << " OutlookExchangeContactsIntegration" << IsOutlookExchangeContactsIntegration();
  JVT_LOG(1) << "[COrvaAccountManager::UpdateCalendarConfig] Exchange service, Email:"
             << m_calendar.roomResourceEmail << " EWS manageEmail:" << m_calendar.exchangeManagerEmail
             << " EWS roomEmail:" << m_calendar.exchangeRoomEmail << " EWS url:" << m_calendar.ewsUrl
             << " EWS domain:" << m_calendar.exchangeDomain
             << " EWS Access Token length:" << m_calendar.ewsAccessToken.GetLength();
  JVT_LOG(1) << "[COrvaAccountManager::UpdateCalendarConfig] CalendarUrl size: "
             << m_calendarConfigUrl.GetLength();
}

void COrvaAccountManager::UpdateAlterHosts(const std::vector<AlternativeHost>& hosts) {
  // The new list replaces the old one completely, so a host missing from it is gone afterwards.
  // The caller must not pass m_alterHosts itself, as it would be emptied before being read.
  m_alterHosts.clear();
  for (const AlternativeHost& h : hosts) {
    m_alterHosts.push_back(h);
    JVT_LOG(1) << "UpdateAlterHosts : email: " << h.email << ", pmi: " << static_cast<long long>(h.pmi)
               << ", picurl: " << h.picUrl << ", hostId: " << h.hostId
               << ", includeTollfree: " << h.dialIn.includeTollFree
               << ", enableTollfree: " << h.dialIn.enableShowIncludeTollFree
               << ", selectedCountries count: " << h.dialIn.selectedCountries.size();
  }
}

// Kind 1 adds or updates entries by key, kind 2 removes them, and any other kind changes nothing.
// With target keys A and B and an update of B and C, kind 1 leaves A, the updated B and a new C,
// while kind 2 leaves only A. The two settings must be different objects, because entries are
// changed while the update is being read.
void COrvaAccountManager::MergeFileIntegrationSettings(const FileIntegrationSetting& update,
                                                       FileIntegrationSetting* target,
                                                       int32_t kind) {
  if (target == nullptr) return;
  if (kind == 1) {
    // An empty text means no change, so an update that carries only entries keeps the target's
    // text. Kind 2 does not touch the text.
    if (!update.text.IsEmpty()) target->text = update.text;
    for (const FileIntegrationEntry& e : update.entries) {
      bool found = false;
      for (FileIntegrationEntry& t : target->entries) {
        if (t.key == e.key) {
          t.text1 = e.text1;
          t.text2 = e.text2;
          t.value = e.value;
          found = true;
          break;
        }
      }
      // New entries go to the end, so those already in the list keep their order. An entry added
      // here is found by a later one with the same key in the same update, which then overwrites
      // it instead of adding a second.
      if (!found) target->entries.push_back(e);
    }
  } else if (kind == 2) {
    for (const FileIntegrationEntry& e : update.entries) {
      for (auto it = target->entries.begin(); it != target->entries.end(); ++it) {
        if (it->key == e.key) {
          // Erasing invalidates the iterator, so the loop has to be left at once. Only the first
          // entry with the key is removed, and a key that is not found is passed over.
          target->entries.erase(it);
          break;
        }
      }
    }
  }
}

void COrvaAccountManager::OrvaPresence_SetGoogleAccessToken(const Jvt::CStringW& token,
                                                            int32_t interval) {
  JVT_LOG(1) << "[COrvaAccountManager::OrvaPresence_SetGoogleAccessToken] Token Size:"
             << token.GetLength() << " Interval:" << interval;
  m_roomGoogleAccessToken = token;
  // An interval of 0 or less gives no usable lifetime, so 3300 seconds (55 minutes) are used. A
  // deadline is set for an empty token as well, but NeedRefreshGoogleAccessToken looks at the
  // token first.
  if (interval < 1) interval = 3300;
  m_NeedRefreshBeforeThis = Jvt::Time::Now() + Jvt::TimeDelta::FromSeconds(interval);
}

// Says whether a Google token should be fetched now and, through refreshServiceToken, which one: 1
// for the room's token, 0 for the signed-in user's. The flag is written only when the result is
// true. The order of the two branches follows GetGoogleCalendarAccessToken.
bool COrvaAccountManager::NeedRefreshGoogleAccessToken(int32_t* refreshServiceToken,
                                                       Jvt::Time now) {
  if (GetGoogleCalendarAccessToken().IsEmpty()) return false;
  if (!m_roomGoogleAccessToken.IsEmpty()) {
    if (m_NeedRefreshBeforeThis.ToInternalValue() == 0) {
      JVT_LOG(1) << "COrvaAccountManager::NeedRefreshGoogleAccessToken: m_NeedRefreshBeforeThis "
                    "is null, stop refresh google access token!";
      return false;
    }
    if (now.ToInternalValue() >= m_NeedRefreshBeforeThis.ToInternalValue()) {
      // Moves the deadline 35 seconds on, so that repeated calls do not each start a refresh while
      // one is under way. With a deadline at second 1000, a call at 1000 answers true, one at 1010
      // false, and one at 1035 true again if no new token has come. A new token sets its own
      // deadline through OrvaPresence_SetGoogleAccessToken.
      m_NeedRefreshBeforeThis = now + Jvt::TimeDelta::FromSeconds(35);
      if (refreshServiceToken != nullptr) *refreshServiceToken = 1;
      JVT_LOG(1) << "COrvaAccountManager::NeedRefreshGoogleAccessToken: Calendar Service, return "
                    "True. refresh_service_token: 1";
      return true;
    }
    return false;
  }
  // The room has no token of its own here, so the one in use belongs to the active Google account.
  // Its age is judged from the creation time and lifetime in the record, not from
  // m_NeedRefreshBeforeThis, and no 35-second pause is applied.
  Jvt::UserAccountRecord r;
  if (AccountStore_ReadActiveAccount(&r) == 0 || r.loginType != Jvt::SNS_GOOGLE) return false;
  if (!r.googleAccessToken.IsEmpty() && IsTokenFresh(r.tokenCreateTime, r.tokenExpiresIn, now)) {
    return false;
  }
  if (refreshServiceToken != nullptr) *refreshServiceToken = 0;
  JVT_LOG(1) << "COrvaAccountManager::NeedRefreshGoogleAccessToken: Google Login, return True. "
                "refresh_service_token: 0";
  return true;
}

void COrvaAccountManager::SetEWSAccessToken(const Jvt::CStringW& token, int32_t interval) {
  JVT_LOG(1) << "[COrvaAccountManager::SetEWSAccessToken] Token Length: " << token.GetLength()
             << ", Interval: " << interval;
  m_calendar.ewsAccessToken = token;
  // Lifetimes from 1 to 43200 seconds (12 hours) are accepted, and anything outside becomes 3300.
  // An interval of 50000 thus means a refresh after 55 minutes, not after 12 hours. The Google
  // setter has only the lower limit.
  if (interval < 1 || interval > 43200) interval = 3300;
  m_calendar.ewsRefreshDeadline = Jvt::Time::Now() + Jvt::TimeDelta::FromSeconds(interval);
}

bool COrvaAccountManager::NeedRefreshEWSAccessToken(Jvt::Time now) {
  // A token is refreshed only while the Exchange service counts as configured. After
  // ResetOutlookEWSConfig the token may still be there, but no refresh is asked for until the
  // settings return. A deadline of 0 is the unset time and must not be read as long past.
  if (IsExchangeServiceConfigured() == 0 || m_calendar.ewsAccessToken.IsEmpty() ||
      m_calendar.ewsRefreshDeadline.ToInternalValue() == 0) {
    return false;
  }
  if (now.ToInternalValue() >= m_calendar.ewsRefreshDeadline.ToInternalValue()) {
    // The same 35-second pause as for the Google token: the caller gets one true, then false until
    // the pause ends or SetEWSAccessToken sets a new deadline.
    m_calendar.ewsRefreshDeadline = now + Jvt::TimeDelta::FromSeconds(35);
    return true;
  }
  return false;
}

void COrvaAccountManager::RestEWSAccessTokenInterval() {
  // Gives 300 to 840 seconds in steps of one minute; a draw of 7 gives 7 * 60 + 300 = 720. The
  // random part spreads out the next attempts. Only the deadline moves, and the token stays.
  const int64_t b = static_cast<int64_t>(Draw15() % 10) * 60 + 300;
  JVT_LOG(1) << "[COrvaAccountManager::RestEWSAccessTokenInterval] interval: "
             << static_cast<long long>(b) << " (s)";
  m_calendar.ewsRefreshDeadline = Jvt::Time::Now() + Jvt::TimeDelta::FromSeconds(b);
}

void COrvaAccountManager::OrvaPresence_SetCameraConfigList(const Jvt::CStringW& text) {
  m_cameraConfigList = text;
  JVT_LOG(1) << "[COrvaAccountManager::OrvaPresence_SetCameraConfigList] para = " << text;
}

void COrvaAccountManager::UpdateBandwidthLimitListString(const KV_webservice::UserProfile* p) {
  if (p == nullptr) return;
  // The profile writes straight into the member, and the result is only logged, so callers are not
  // told whether the list was written. Reset does not touch this text; ResetBandwidthLimitString
  // is the call that empties it.
  const int32_t ret = p->WriteBandwidthLimitList(&str_bandwidth_limit_list);
  JVT_LOG(1) << "[COrvaAccountManager::UpdateBandwidthLimitListString] str_bandwidth_limit_list:"
             << str_bandwidth_limit_list << ", ret:" << ret;
}

void COrvaAccountManager::ResetBandwidthLimitString() {
  str_bandwidth_limit_list = Jvt::CStringA();
  JVT_LOG(1) << "[COrvaAccountManager::ResetBandwidthLimitString]";
}

void COrvaAccountManager::SetDeviceScreenName(const Jvt::CStringW& name) {
  m_deviceScreenName = name;
  WriteSetting(kScreenNameKey, name, kOrvaChat);
}

Jvt::CStringW COrvaAccountManager::GetDeviceScreenName() {
  // The settings come first and the member is the fallback, so the name is still found when there
  // is no settings store. Setting an empty name empties both places.
  const Jvt::CStringW v = ReadSetting(kScreenNameKey, kOrvaChat);
  return v.IsEmpty() ? m_deviceScreenName : v;
}

void COrvaAccountManager::SetMyJID(const Jvt::CStringW& jid, const Jvt::CStringW& xmppToken) {
  // The comparison needs the old m_jid and so stands before the assignment. The settings are
  // written only on a change, into the section named by the number of the active login type. A
  // call made after the account has been deactivated would write to another section.
  if (!(jid == m_jid) && Props() != nullptr) {
    const Jvt::CStringW section = Jvt::IntToStringW(AccountStore_GetActiveLoginType());
    WriteSetting(L"messenger.activeJID", jid, section.GetString());
  }
  m_jid = jid;
  m_xmppToken = xmppToken;
  // The time is stamped only for a real token, so clearing the token here keeps the time of the
  // last one. SetXmppToken stamps it in every case.
  if (!xmppToken.IsEmpty()) m_xmppTokenTime = Jvt::Time::Now();
}

void COrvaAccountManager::SetXmppToken(const Jvt::CStringW& token) {
  m_xmppToken = token;
  m_xmppTokenTime = Jvt::Time::Now();
}

void COrvaAccountManager::SetRoomPresenceValue(const Jvt::CStringW& text, int32_t loginType) {
  m_roomPresenceValue = text;
  // The login type's number is the key, so each type has its own stored value in the presence
  // section.
  WriteSetting(Jvt::IntToStringW(loginType).GetString(), text, kPresenceSection);
}

void COrvaAccountManager::GetRoomPresenceValue(Jvt::CStringW* out, int32_t loginType) {
  if (out == nullptr) return;
  *out = ReadSetting(Jvt::IntToStringW(loginType).GetString(), kPresenceSection);
  // The settings and the member fill each other's gaps: an empty member takes the stored value,
  // and an empty stored value is replaced in *out by the member. When both are filled, the stored
  // value is returned and the member is left alone.
  if (m_roomPresenceValue.IsEmpty()) {
    m_roomPresenceValue = *out;
  } else if (out->IsEmpty()) {
    *out = m_roomPresenceValue;
  }
}

// The result is 1 when there is a picture URL but no local file for it. A new URL answers 1, and
// after BackgroundPictureDownloaded has supplied the path the same URL answers 0. An empty URL
// always gives 0.
void COrvaAccountManager::SetBackgroundPictureURL(int32_t* result, const Jvt::CStringW& url) {
  int32_t r = 0;
  if (url == m_backgroundPictureUrl) {
    r = !url.IsEmpty() && m_backgroundPicturePath.IsEmpty() ? 1 : 0;
  } else {
    r = url.IsEmpty() ? 0 : 1;
    WriteSetting(kBgUrlKey, url, kPresenceSection);
    // The old path belongs to the old picture, so it is cleared together with the change of URL,
    // in the settings and in memory. Otherwise the previous picture would be shown as the new one.
    WriteSetting(kBgPathKey, Jvt::CStringW(), kPresenceSection);
    m_backgroundPictureUrl = url;
    m_backgroundPicturePath = Jvt::CStringW();
  }
  if (result != nullptr) *result = r;
}

void COrvaAccountManager::BackgroundPictureDownloaded(int32_t* result, const Jvt::CStringW& url,
                                                      const Jvt::CStringW& localPath) {
  int32_t r = 0;
  // A download counts only if its URL is still the current one. If the URL changed from A to B
  // while A was loading, the late result for A is dropped with 0 and B's entry stays as it is.
  if (!url.IsEmpty() && url == m_backgroundPictureUrl) {
    m_backgroundPicturePath = localPath;
    r = 1;
    WriteSetting(kBgUrlKey, url, kPresenceSection);
    WriteSetting(kBgPathKey, localPath, kPresenceSection);
  }
  if (result != nullptr) *result = r;
}

void COrvaAccountManager::LoadBackgroundPicture() {
  m_backgroundPictureUrl = ReadSetting(kBgUrlKey, kPresenceSection);
  m_backgroundPicturePath = ReadSetting(kBgPathKey, kPresenceSection);
  // A path without a URL cannot be matched to a picture, so it is dropped. The paths dropped in
  // this method are cleared only in memory. SetBackgroundPictureURL then answers 1 for the same
  // URL, so the picture can be fetched again.
  if (m_backgroundPictureUrl.IsEmpty()) {
    m_backgroundPicturePath = Jvt::CStringW();
  } else if (!m_backgroundPicturePath.IsEmpty()) {
    // A picture of 4096 bytes or less was not downloaded completely.
    struct stat st{};
    const std::string path = plat::text::wide_to_utf8(m_backgroundPicturePath.view());
    // A file that is missing or cannot be examined is treated like one that is too small. A size
    // of 4096 is rejected and 4097 is accepted.
    if (::stat(path.c_str(), &st) != 0 || st.st_size <= 4096) {
      m_backgroundPicturePath = Jvt::CStringW();
    }
  }
}

int32_t COrvaAccountManager::GetSSOCloudType() {
  // The settings are read once and the answer is kept. A failed read is kept as 0 as well and not
  // tried again; from then on only SetSSOCloudType changes the value.
  if (m_ssoCloudTypeRead == 0) {
    int32_t v = 0;
    if (Jvt::IOrvaAppPropData* p = Props()) {
      if (p->GetIntValue(kSsoCloudKey, &v, kOrvaChat) == 0) v = 0;
    }
    m_ssoCloudType = v;
    m_ssoCloudTypeRead = 1;
  }
  return m_ssoCloudType;
}

void COrvaAccountManager::SetSSOCloudType(int32_t type) {
  // An unchanged value is not written again. The first half of the test is needed because, before
  // the first read, m_ssoCloudType says nothing about what the settings hold, so being equal to it
  // would be no reason to skip the write.
  if (m_ssoCloudTypeRead != 0 && m_ssoCloudType == type) return;
  m_ssoCloudType = type;
  m_ssoCloudTypeRead = 1;
  if (Jvt::IOrvaAppPropData* p = Props()) p->SetIntValue(kSsoCloudKey, type, kOrvaChat);
}

Jvt::CStringW COrvaAccountManager::GetGoogleTokenRefreshUrl() {
  const Jvt::CStringW v = ReadSetting(kRefreshUrlKey, kOrvaChat);
  // An empty stored value falls back to the member, as for the screen name. TakeOverLoginResult
  // sets both, even when the sign-in brings an empty URL.
  return v.IsEmpty() ? m_googleTokenRefreshUrl : v;
}

void COrvaAccountManager::SetGoogleTokenRefreshUrl(const Jvt::CStringW& url) {
  m_googleTokenRefreshUrl = url;
  WriteSetting(kRefreshUrlKey, url, kOrvaChat);
}

// Returns to the default Google application. The default and custom flags are always set as
// opposites, and the stored kGgNewKey is 1 for default and 0 for custom. Id and secret are emptied
// in both places, so nothing of a custom pair is left for the next user.
void COrvaAccountManager::ResetGoogleAppSettings() {
  m_ggConfigured = 1;
  m_ggUseDefault = 1;
  m_ggUseCustom = 0;
  m_ggAppId = Jvt::CStringW();
  m_ggAppSecret = Jvt::CStringW();
  if (Jvt::IOrvaAppPropData* p = Props()) p->SetIntValue(kGgNewKey, 1, kOrvaChat);
  WriteSetting(kGgAppIdKey, Jvt::CStringW(), kOrvaChat);
  WriteSetting(kGgSecretKey, Jvt::CStringW(), kOrvaChat);
}

void COrvaAccountManager::SetGoogleAppSettings(const Jvt::CStringW& appId,
                                               const Jvt::CStringW& appSecret) {
  // Id and secret are useful only as a pair. If either is empty, the call changes nothing, and the
  // application chosen before stays in use.
  if (appId.IsEmpty() || appSecret.IsEmpty()) return;
  m_ggConfigured = 1;
  m_ggUseDefault = 0;
  m_ggUseCustom = 1;
  m_ggAppId = appId;
  m_ggAppSecret = appSecret;
  if (Jvt::IOrvaAppPropData* p = Props()) p->SetIntValue(kGgNewKey, 0, kOrvaChat);
  WriteSetting(kGgAppIdKey, appId, kOrvaChat);
  WriteSetting(kGgSecretKey, appSecret, kOrvaChat);
}

void COrvaAccountManager::UpdateVanityUrlForUser(const Jvt::CStringW& userId, ITQNPTUserProfile*,
                                                 int32_t fieldType, const Jvt::CStringW& value) {
  // The empty-id test is essential: without an active account GetUserID returns an empty text,
  // which an empty userId would match. Only field type 1 is handled, and a change for another user
  // is ignored.
  if (userId.IsEmpty() || fieldType != 1) return;
  if (userId == GetUserID()) m_vanityUrl = value;
}

int32_t COrvaAccountManager::GetIMMetricsOption() { return Bit(m_userOption, 60) != 0 ? 2 : 0; }

// Clears the user's data in memory only; the settings and the account store are not written.
// SignOutActiveAccount and ClearActiveAccountToken both call it and add those steps themselves. A
// new member that holds user data needs a line here, or it will be carried over to the next user.
void COrvaAccountManager::Reset() {
  m_alterHosts.clear();
  // A signed-out room calls no room system the last user was allowed to.
  m_roomSystemCallList.clear();
  m_roomSystemCallAllowed = 0;
  m_profileTextB = Jvt::CStringW();
  m_profileTextA = Jvt::CStringW();
  m_xmppToken = Jvt::CStringW();
  m_jid = Jvt::CStringW();
  m_roomAddress = Jvt::CStringW();
  m_roomPassword = Jvt::CStringW();
  m_roomToken = Jvt::CStringW();
  // Only the flag is cleared here, and the record's other fields keep their old contents. Readers
  // must look at the flag before using them. The same goes for the SIP part of m_pbxConfig and for
  // m_aesKeyRecord.
  m_bitOptionRecord.present = 0;
  m_pbxConfig.sipPresent = 0;
  m_roomSupportPhone = Jvt::CStringW();
  m_roomSupportEmail = Jvt::CStringW();
  // Replacing the whole record clears the Exchange settings, the EWS token and its deadline
  // together, so IsExchangeServiceConfigured and NeedRefreshEWSAccessToken both answer no
  // afterwards.
  m_calendar = CalendarConfig();
  m_roomName = Jvt::CStringW();
  m_roomGoogleAccessToken = Jvt::CStringW();
  m_roomCalendarResourceId = Jvt::CStringW();
  // The unset time goes with the empty token above. If a token were present with this value,
  // NeedRefreshGoogleAccessToken would log it and refuse to refresh.
  m_NeedRefreshBeforeThis = Jvt::Time();
  m_disablePSTN = 0;
  m_userOption = m_option2 = m_option3 = m_option4 = m_option5 = m_roomOption1 = m_roomOption2 = 0;
  m_clientOptionWord = 0;
  m_vanityUrl = Jvt::CStringW();
  m_passcode = Jvt::CStringW();
  m_defaultCallinTollCountry = Jvt::CStringW();
  m_restrictJoinUserDomains = Jvt::CStringW();
  m_profileListD.clear();
  m_xmppTokenTime = Jvt::Time();
  m_amendmentMin = m_amendmentMax = 0;
  m_pendingAmendmentFields.clear();
  m_amendmentScheduledAt = Jvt::Time();
  m_amendmentInterval = 0;
  m_profileDuration = 0;
  m_profileItems.clear();
  m_dialInCountries = DialInCountryConfig();
  m_keyValueItems.clear();
  m_eventLogText = Jvt::CStringA();
  m_signInLimits.values[0] = 100;
  m_signInLimits.values[1] = 0;
  m_calendarConfigUrl = Jvt::CStringW();
  m_profileRecordK.listL.clear();
  m_profileRecordK.textM = Jvt::CStringW();
  m_profileValueN = 0;
  m_aesKeyRecord.present = 0;
  m_profileNarrowTextE = Jvt::CStringA();
  m_profileTextO = Jvt::CStringW();
  m_releaseNotesRefreshInterval = 0;
  m_cameraConfigList = Jvt::CStringW();
  m_isQRSupportEncForDirectShare = 0;
  m_qrEncForDirectShareAESKey = Jvt::CStringA();
  m_qrEncForDirectShareAESIV = Jvt::CStringA();
  m_thirdIntegrationServiceEmail = Jvt::CStringW();
  m_profileTextQ = Jvt::CStringW();
  m_userProfileB64 = Jvt::CStringA();
  // The values kept for the application object's callers.
  m_chatToken = Jvt::CStringW();
  m_ssoSignOutUrl = Jvt::CStringW();
  m_scheduleForUsers.clear();
}

void COrvaAccountManager::SignOutActiveAccount() {
  // Must come before Reset, which empties m_jid. SetMyJID would then see no change from the empty
  // JID and leave the old one in the settings. It also needs the account to be still active,
  // because the login type names the section.
  SetMyJID(Jvt::CStringW(), Jvt::CStringW());
  Reset();
  // Uses the active login type as the key and so has to run before the account is removed and
  // SNS_NONE made active below. Later, the signed-out user's presence value would stay in the
  // settings.
  SetRoomPresenceValue(Jvt::CStringW(), AccountStore_GetActiveLoginType());
  ResetGoogleAppSettings();
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  Jvt::UserAccountRecord r;
  if (store != nullptr && store->ReadActiveAccount(&r) != 0) {
    // The login type comes from the record just read, so the account removed is the one that was
    // active. Only then is the active type set to none. Without a store or an active account,
    // memory and settings have still been cleared.
    store->RemoveAccount(r.loginType, L"");
    store->SetActiveAccount(Jvt::SNS_NONE, L"");
  }
}

// Forgets the session but normally keeps the account in the store, without its credentials. Unlike
// SignOutActiveAccount it does not clear the stored JID, the presence value or the Google
// application settings, and it does not change which account is active.
void COrvaAccountManager::ClearActiveAccountToken() {
  Reset();
  // Reset leaves this text alone, so it is cleared here separately.
  m_profileTextR = Jvt::CStringW();
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  Jvt::UserAccountRecord r;
  if (store == nullptr || store->ReadActiveAccount(&r) == 0) return;
  // Only an SNS_ORVA account without an e-mail address is removed, since its record has no address
  // left to sign in with. An SNS_ORVA account with an address is saved without credentials, and so
  // is any other login type, with or without an address.
  if (r.loginType != Jvt::SNS_ORVA || !r.email.IsEmpty()) {
    ClearCredentials(&r);
    store->SaveAccount(r, 0);
  } else {
    store->RemoveAccount(Jvt::SNS_ORVA, L"");
  }
}

