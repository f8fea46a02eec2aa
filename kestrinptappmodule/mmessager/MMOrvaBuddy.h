// The in-memory record of one contact: its vCard, names, pictures, numbers, robot commands and
// profile fields, mapped to and from the messenger database's buddy row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_records.h"

namespace Json { class Value; }

namespace ns_orva_messager {

class IOrvaMsgContext;

// Presence numbers: the wire's (what the XMPP client reports) and ours (0 offline, 3 the
// default I publish, 2 in a meeting or call, 1 and 4 the other states).
int32_t PresenceFromWire(int32_t wire);
int32_t PresenceFromFreeBusy(int32_t internal);
int32_t NormalizePresence(int32_t status);
// 1 desktop, 2 phone, 3 pad, 0 none (ignored).
int32_t ClassifyResource(const Jvt::CStringW& resource);

// A device's capability text: "key:value" pairs separated by ";".
struct COrvaCapbility {
  int32_t e2eMode = 0;  // 0 none, 1 optional, 2 force
  Jvt::CStringW clientId;
  int32_t hasCapability = 0;
  void Update(const Jvt::CStringW& text);
  Jvt::CStringW ToString() const;
};

// One device's presence.
struct BuddyResource_s {
  int32_t priority = -1;
  Jvt::CStringW resource = Jvt::CStringW(L"OrvaChat") + L"_" + L"pc";
  int32_t value = 0;
  int32_t presence = 0;
  int32_t status = 0;
  COrvaCapbility capability;
  Jvt::Time updateTime;
};

// {presence, status}; as a result of UpdateOrvaResource {presence changed, database sync needed}.
using PresencePair = std::pair<int32_t, int32_t>;

// The wire presence input of an update.
struct PresenceInput_s {
  int32_t presence = 0;
  int32_t status = 0;
  int32_t priority = 0;
};

class CCloudSIPCallNumber final : public ICloudSIPCallNumber {
 public:
  const std::vector<Jvt::CStringW>& GetDirectNumbers() const override { return directNumbers; }
  const Jvt::CStringW& GetExtension() const override { return extension; }
  const Jvt::CStringW& GetCompanyNumber() const override { return companyNumber; }
  int32_t IsSameCompany(const Jvt::CStringW& number) const override {
    return !number.IsEmpty() && number == companyNumber ? 1 : 0;
  }
  void Clear() {
    companyNumber.Empty();
    directNumbers.clear();
    extension.Empty();
  }

  std::vector<Jvt::CStringW> directNumbers;
  Jvt::CStringW extension;
  Jvt::CStringW companyNumber;
};

class COrvaBuddy : public IOrvaBuddyExt {
 public:
  COrvaBuddy();
  ~COrvaBuddy() override;
  COrvaBuddy(const COrvaBuddy&) = delete;
  COrvaBuddy& operator=(const COrvaBuddy&) = delete;

  static COrvaBuddy* CreateOrvaBuddy(IOrvaMsgContext* owner);

  // Records of exactly this class come from one pool of blocks of their size: the sign-in
  // makes one per contact, tens of thousands at once. A derived record of another size comes
  // from the heap as before. (No nothrow form: CreateOrvaBuddy catches the failure instead.)
  static void* operator new(std::size_t bytes);
  static void operator delete(void* record, std::size_t bytes) noexcept;

  // IOrvaBuddy, in slot order.
  const Jvt::CStringW& GetJid() const override { return m_vcard.fields[0]; }
  const Jvt::CStringW& GetPhoneNumber() const override { return m_vcard.fields[1]; }
  const Jvt::CStringW& GetAltPhoneNumber() const override { return m_vcard.fields[2]; }
  ICloudSIPCallNumber* GetCloudSIPCallNumber() override { return m_pbx; }
  Jvt::CStringW GetDisplayName() const override;
  const Jvt::CStringW& GetFirstName() const override { return m_vcard.fields[3]; }
  const Jvt::CStringW& GetLastName() const override { return m_vcard.fields[4]; }
  Jvt::CStringW GetEmail() const override;
  int32_t HasLocalAvatar() override;
  Jvt::CStringW GetLocalAvatarPath() override;
  int32_t GetPresenceSyncStatus() const override { return m_presenceSyncStatus; }
  int32_t GetPresence() const override;
  int32_t GetPresenceStatus() const override;
  PresenceV2_s GetPresenceV2() const override;
  int32_t IsMobileOnline() const override;
  int32_t IsDesktopOnline() const override;
  int32_t IsPadOnline() const override;
  int32_t IsSubscriptionType1Or9() const override { return m_subscription == 1 || m_subscription == 9; }
  int32_t IsSubscriptionType4() const override { return m_subscription == 4; }
  int32_t IsSubscriptionNone() const override { return m_subscription == 0; }
  int32_t IsAvailableAlertOn() override;
  int32_t GetExtraValue() const override { return m_extraValue; }
  Jvt::CStringW GetLocalBigPicturePath() override;
  const Jvt::CStringW& GetPictureUrl() const override { return m_vcard.fields[7]; }
  int32_t E2EAbility(int32_t mine) const override;
  int32_t HasResourceCapability() const override;
  int32_t HasOnlineResourceWithCapability() const override;
  int32_t IsRobotListed() const override { return m_kind == 2 ? 1 : m_robotsGroupFlag; }
  int32_t MatchKeyword(const Jvt::CStringW& keyword) override;
  int32_t MatchKeywords(const std::vector<Jvt::CStringW>& keywords, int32_t matchAltPhone,
                        int32_t matchPbx) override;
  int32_t GetMatchRank() const override { return m_matchRank; }
  int32_t IsRobot() const override { return m_kind == 1; }
  int32_t IsPrefixedRobot() const override;
  Jvt::CStringW GetKeptVCardText() const override { return m_keptVCardText; }
  const std::vector<tqn_xmpp::StringTriple_s>& GetRobotCommands() override;
  int64_t GetProfileValue() const override { return m_profileValue; }
  Jvt::CStringW GetProfileText() const override { return m_profileText; }
  Jvt::CStringW GetCountryCode() const override { return m_countryCode; }
  Jvt::CStringW GetProfilePhoneNumber() const override { return m_profilePhone; }
  Jvt::CStringW GetFullPhoneNumber() const override;
  // GetFullPhoneNumber() == number, without building the text.
  bool IsFullPhoneNumber(const Jvt::CStringW& number) const;
  Jvt::CStringW GetVCardField8() const override { return m_vcard.fields[8]; }
  int32_t ContainsText(const Jvt::CStringW& text, const Jvt::CStringW& part) const override;
  int32_t GetAccountStatus() const override { return m_accountStatus; }
  Jvt::CStringW GetSavedText() const override { return m_savedText; }
  ContactServiceRecord_s GetContactServiceRecord() const override { return m_contactService; }
  int32_t IsKind3() const override { return m_kind == 3; }
  void SetVCardField8(const Jvt::CStringW& text) override { m_vcard.fields[8] = text; }
  void SetAltPhoneNumber(const Jvt::CStringW& text) override {
    m_vcard.fields[2] = text;
    NumbersChanged();
    MatchTextsChanged();
  }
  void SetPbxNumber(const Jvt::CStringW& json) override;
  void SetMatchRank(int32_t rank) override { m_matchRank = rank; }
  int32_t GetBuddyKind() const override { return m_kind; }

  // Row mapping and updates.
  void ReadFrom(const orva_data::BuddyDBRecord_s& row);
  void ReadFrom(orva_data::BuddyDBRecord_s&& row);
  void WriteTo(orva_data::BuddyDBRecord_s* row) const;
  int32_t UpdateBuddyInfo(const tqn_xmpp::VCardInfo_s& vcard, int32_t* pictureChanged, int32_t kind);
  void SetPictureUrl(const Jvt::CStringW& url);
  void SetScreenName(const Jvt::CStringW& text);
  void SetEmail(const Jvt::CStringW& text) {
    m_vcard.fields[6] = text;
    MatchTextsChanged();
  }
  void SetJidAndPhoneNumber(const Jvt::CStringW& jid, const Jvt::CStringW& number) {
    m_vcard.fields[0] = jid;
    m_vcard.fields[1] = number;
    NumbersChanged();
    MatchTextsChanged();
  }
  void SetExtension(const Jvt::CStringW& json);
  // The setters of the buddy updates (the information records, the profile service, the web
  // search); each keeps the look-up caches current.
  void SetNames(const Jvt::CStringW& first, const Jvt::CStringW& last) {
    m_vcard.fields[3] = first;
    m_vcard.fields[4] = last;
    MatchTextsChanged();
  }
  void SetPhoneNumber(const Jvt::CStringW& number) {
    m_vcard.fields[1] = number;
    NumbersChanged();
    MatchTextsChanged();
  }
  void SetVCardVersion(const Jvt::CStringW& version) { m_vcard.fields[13] = version; }
  const Jvt::CStringW& GetVCardVersion() const { return m_vcard.fields[13]; }
  // 1: the legacy mark of a buddy kept under its old JID while one under the new JID exists.
  void SetExtraValue(int32_t value) { m_extraValue = value; }
  void SetSavedText(const Jvt::CStringW& text) { m_savedText = text; }
  void SetSecurityOption(int64_t option) { m_securityOption = option; }
  int64_t GetSecurityOption() const { return m_securityOption; }
  void SetProfileValue(int64_t value) { m_profileValue = value; }
  void SetProfileText(const Jvt::CStringW& text) { m_profileText = text; }
  void SetCountryCode(const Jvt::CStringW& code) {
    m_countryCode = code;
    NumbersChanged();
  }
  void SetProfilePhoneNumber(const Jvt::CStringW& number) {
    m_profilePhone = number;
    NumbersChanged();
  }
  void ParseRobotCommandsJson(const Jvt::CStringW& json);
  Jvt::CStringW BuildRobotCommandsJson() const;
  int32_t ParseExtensionToJson(Json::Value* value) const;
  Jvt::CStringW GetExtraString() const { return m_vcard.fields[11]; }
  int32_t IsNotSameOrgUnitReally(const Jvt::CStringW& mine) const;
  int32_t HasCommonOrgUnit(const Jvt::CStringW& mine) const;
  int32_t IsUnprefixedRobot() const;
  Jvt::CStringW GetBigPictureFileName() const;
  int32_t IsBigPictureFileCurrent() const;

  // Presence over devices.
  PresencePair UpdateOrvaResource(const Jvt::CStringW& resource, const PresenceInput_s& input,
                                  const Jvt::CStringW& capability);
  int32_t UnregisterNOS(const Jvt::CStringW& resource);
  void ClearAllResource(int32_t syncStatus);
  void SetPresenceSyncStatus(int32_t sync);
  int32_t IsPhoneOnline() const { return IsRobot() ? 0 : m_phoneOnline; }
  // Set from the server's online list; nothing clears them during a sign-on.
  void SetPhoneOnline(int32_t online) { m_phoneOnline = online; }
  void SetPadOnline(int32_t online) { m_padOnline = online; }
  PresencePair GetPcResourcePresence() const { return MergeResourceClass(1); }
  PresencePair GetPhoneResourcePresence() const { return MergeResourceClass(2); }
  PresencePair GetPadResourcePresence() const { return MergeResourceClass(3); }
  PresencePair GetResourcePresence(const Jvt::CStringW& resource) const;
  void GetPcResourceList(std::vector<Jvt::CStringW>* out) const;
  Jvt::CStringW GetResourceListText() const;
  int32_t GetResourceCount() const;
  PresencePair MergeResourceClass(int32_t resourceClass) const;

  // Matching.
  int32_t MatchPbxNumbers(const Jvt::CStringW& keyword) const;
  void GetNamePair(Jvt::CStringW* a, Jvt::CStringW* b) const;
  void NamePairRefs(const Jvt::CStringW** a, const Jvt::CStringW** b) const;

  // Set from outside; the record only reads them.
  void SetOwner(IOrvaMsgContext* owner) { m_owner = owner; }
  void SetRobotsGroupFlag(int32_t flag) { m_robotsGroupFlag = flag; }
  void SetAvailableAlertExpiry(Jvt::Time t) { m_availableAlertExpiry = t; }
  Jvt::Time GetAvailableAlertExpiry() const { return m_availableAlertExpiry; }
  void SetKind(int32_t kind) { m_kind = kind; }
  int32_t GetKind() const { return m_kind; }
  void SetSubscription(int32_t s) { m_subscription = s; }
  int32_t GetSubscription() const { return m_subscription; }
  void SetAccountStatus(int32_t status) { m_accountStatus = status; }
  void ResetVCardSuccessTime() { m_vcardSuccessTime = Jvt::Time(); }
  // A vCard request went out now (state 2).
  void MarkVCardRequested(Jvt::Time now) {
    m_vcardFetchState = 2;
    m_vcardAttemptTime = now;
  }
  const tqn_xmpp::VCardInfo_s& GetVCard() const { return m_vcard; }
  const Jvt::CStringW& GetScreenNamePart(int i) const { return i == 0 ? m_namePart1 : m_namePart2; }
  int32_t GetE2EMode() const { return m_e2eMode; }
  int32_t GetVCardFetchState() const { return m_vcardFetchState; }
  Jvt::Time GetVCardSuccessTime() const { return m_vcardSuccessTime; }
  Jvt::Time GetVCardAttemptTime() const { return m_vcardAttemptTime; }
  int64_t GetCommandsModifyTime() const { return m_cmdModifyTime; }
  int64_t GetExtensionModifyTime() const { return m_extModifyTime; }
  const Jvt::CStringW& GetExtensionJson() const { return m_extensionJson; }
  void SetLocalAvatarPath(const Jvt::CStringW& path) {
    m_localAvatarPath = path;
    m_hasLocalAvatar = path.IsEmpty() ? 0 : 1;
  }
  void SetLocalBigPicturePath(const Jvt::CStringW& path) { m_localBigPicturePath = path; }
  void SetBigPictureUrl(const Jvt::CStringW& url) { m_bigPictureUrl = url; }
  const Jvt::CStringW& GetBigPictureUrl() const { return m_bigPictureUrl; }
  void SetKeptVCardText(const Jvt::CStringW& text) { m_keptVCardText = text; }
  void SetCountryCodeAndProfilePhone(const Jvt::CStringW& code, const Jvt::CStringW& phone) {
    m_countryCode = code;
    m_profilePhone = phone;
    NumbersChanged();
  }
  // Deletes the file at the local big picture path (when there is one) and empties the path.
  void DeleteLocalBigPicture();
  // Fills a PBX number record from its JSON text ({"cn": company, "ext": extension, "dn":
  // [direct numbers]}); false for a text that is no JSON object (the record is left as it was).
  static bool ParsePbxNumberJson(const Jvt::CStringW& json, CCloudSIPCallNumber* pbx);

  // Counts every change of any buddy's numbers (vCard fields 1, 2 and 11, the PBX record,
  // country code and profile telephone number), so a copy of the numbers (the vCard
  // manager's look-up index) knows when it is stale. Every write of those members calls
  // NumbersChanged().
  static uint64_t NumbersGeneration();

  // The join of first and last name (one blank between when both are there).
  static Jvt::CStringW JoinNames(const Jvt::CStringW& first, const Jvt::CStringW& last);

 protected:
  static void NumbersChanged();

  tqn_xmpp::VCardInfo_s m_vcard;                         // 1
  Jvt::CStringW m_namePart1, m_namePart2;                // 2
  int32_t m_hasLocalAvatar = 0;                          // 3
  Jvt::CStringW m_localAvatarPath;
  Jvt::Time m_vcardSuccessTime, m_vcardAttemptTime;      // 4
  int32_t m_vcardFetchState = 0;
  int32_t m_extraValue = 0;                              // 5
  Jvt::Time m_availableAlertExpiry;                      // 6
  Jvt::CStringW m_bigPictureUrl, m_localBigPicturePath;  // 7
  int32_t m_subscription = 0, m_kind = 0, m_presenceSyncStatus = 0;  // 8
  int32_t m_phoneOnline = 0, m_padOnline = 0, m_e2eMode = 0;
  IOrvaMsgContext* m_owner = nullptr;                    // 9
  int32_t m_robotsGroupFlag = 0;                         // 10
  int32_t m_matchRank = 9999;                            // 11
  Jvt::CStringW m_keptVCardText;                         // 12
  int64_t m_securityOption = 0, m_profileValue = 0;      // 13
  Jvt::CStringW m_profileText, m_countryCode, m_profilePhone;
  CCloudSIPCallNumber* m_pbx = nullptr;                  // 14
  std::map<int32_t, std::map<Jvt::CStringW, BuddyResource_s>> m_resources;  // 15
  int32_t m_accountStatus = 0;                           // 16
  Jvt::CStringW m_savedText;                             // 17
  std::vector<tqn_xmpp::StringTriple_s> m_robotCommands; // 18
  int64_t m_cmdModifyTime = 0;
  Jvt::CStringW m_extensionJson;
  int64_t m_extModifyTime = 0;
  ContactServiceRecord_s m_contactService;               // 19

  // The texts keyword matching reads, lowered, kept until one of them changes: every keystroke
  // of a search reads the same texts of every contact again. Pieces: name parts 1 and 2, first
  // and last name, e-mail, telephone number, second telephone number, PBX numbers. Every write
  // of those members calls MatchTextsChanged().
  struct MatchTexts {
    bool stale = true;
    Jvt::CStringW lowered;
    int begin[8] = {};
    int length[8] = {};
  };
  mutable MatchTexts m_matchTexts;
  void MatchTextsChanged() { m_matchTexts.stale = true; }
  void BuildMatchTexts() const;
  std::wstring_view MatchText(int piece) const;
  bool PrefersNameParts() const;
};

// Orders of contacts: true when the first sorts before the second.
bool CompareBuddiesByRank(IOrvaBuddy* first, IOrvaBuddy* second);
bool CompareBuddiesByName(IOrvaBuddy* first, IOrvaBuddy* second, const Jvt::CStringW& keyword);

class IOrvaBuddyContainer;

// What the JID comparators need: where to find a JID's buddy (the look-up may create it), the
// keyword of the name order, and a flag set to 1 whenever two known buddies compare "not
// before" (callers read it as "the order may have changed").
struct BuddyCompareContext {
  int32_t* flag = nullptr;
  Jvt::CStringW keyword;
  IOrvaBuddyContainer* container = nullptr;
};

// Orders of JIDs through their buddies; JIDs without a buddy sort after every JID with one.
// Without a container nothing sorts before anything, so both stay strict weak orderings.
bool LessByRank(const BuddyCompareContext& context, const Jvt::CStringW& first,
                const Jvt::CStringW& second);
bool LessByName(const BuddyCompareContext& context, const Jvt::CStringW& first,
                const Jvt::CStringW& second);

// Sorts a JID list by LessByName (byName) or LessByRank. Every JID's buddy is looked up once
// before sorting: a look-up that creates a buddy half-way through a sort would otherwise
// change the order under std::sort's feet.
void SortJidList(const BuddyCompareContext& context, bool byName, std::vector<Jvt::CStringW>& jids);

}  // namespace ns_orva_messager
