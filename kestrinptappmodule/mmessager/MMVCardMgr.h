// The vCard manager: owns every buddy record of the signed-in user and is at the same time that
// user's own record (COrvaVCardMgr::CMyself), whose texts come from the messenger's profile
// source. The data model forwards to it the look-ups by JID, number and e-mail, the fetched
// vCards and the upload of my own vCard.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "outside/jvt/jvt_time.h"

namespace OrvaPhoneNumber {
class IQMPhoneNumberHelper;
}  // namespace OrvaPhoneNumber

namespace ns_orva_messager {

class IOrvaBuddyContainer;
class IOrvaVCardHelper;

// My own record: the texts the profile source gives are read through it each time (and kept
// as the last value seen); the others are my own members. Reached as COrvaVCardMgr::CMyself.
class COrvaVCardMgrMyself : public COrvaBuddy {
 public:
  COrvaVCardMgrMyself();
  ~COrvaVCardMgrMyself() override;

  const Jvt::CStringW& GetJid() const override;  // 0
  const Jvt::CStringW& GetPhoneNumber() const override;  // 1
  const Jvt::CStringW& GetAltPhoneNumber() const override { return m_altPhoneNumber; }  // 2
  ICloudSIPCallNumber* GetCloudSIPCallNumber() override { return m_myPbx; }  // 3
  Jvt::CStringW GetDisplayName() const override;  // 4
  const Jvt::CStringW& GetFirstName() const override;  // 5
  const Jvt::CStringW& GetLastName() const override;  // 6
  Jvt::CStringW GetEmail() const override;  // 7
  int32_t HasLocalAvatar() override { return 1; }  // 8
  Jvt::CStringW GetLocalAvatarPath() override;  // 9
  int32_t GetPresenceSyncStatus() const override { return 1; }  // 10
  int32_t IsSubscriptionType1Or9() const override { return 0; }  // 17
  int32_t IsSubscriptionType4() const override { return 0; }  // 18
  int32_t IsSubscriptionNone() const override { return 0; }  // 19
  int32_t GetExtraValue() const override { return 0; }  // 21
  Jvt::CStringW GetLocalBigPicturePath() override { return m_pictureText; }  // 22
  const Jvt::CStringW& GetPictureUrl() const override { return m_pictureText; }  // 23
  int32_t E2EAbility(int32_t) const override { return 1; }  // 24
  int32_t HasResourceCapability() const override { return 1; }  // 25
  int32_t HasOnlineResourceWithCapability() const override { return 1; }  // 26
  int32_t IsRobotListed() const override { return 0; }  // 27
  int32_t MatchKeyword(const Jvt::CStringW&) override { return 0; }  // 28
  int32_t MatchKeywords(const std::vector<Jvt::CStringW>&, int32_t, int32_t) override {
    return 0;
  }  // 29
  int32_t IsRobot() const override { return 0; }  // 31
  int32_t IsPrefixedRobot() const override { return 0; }  // 32
  Jvt::CStringW GetKeptVCardText() const override { return {}; }  // 33
  int64_t GetProfileValue() const override { return 0; }  // 35
  Jvt::CStringW GetProfileText() const override { return {}; }  // 36
  Jvt::CStringW GetVCardField8() const override { return m_vcardField8; }  // 40
  void SetVCardField8(const Jvt::CStringW& text) override { m_vcardField8 = text; }  // 46
  void SetAltPhoneNumber(const Jvt::CStringW& text) override { m_altPhoneNumber = text; }  // 47
  void SetPbxNumber(const Jvt::CStringW& json) override;  // 48
  virtual Jvt::CStringW GetPictureText() const { return m_pictureText; }  // 50
  virtual Jvt::CStringW GetPbxNumberText() const { return m_pbxNumberText; }  // 51

  void SetPictureText(const Jvt::CStringW& text) { m_pictureText = text; }
  void SetAccountIndex(int32_t index) { m_accountIndex = index; }
  int32_t GetAccountIndex() const { return m_accountIndex; }
  void SetProfileSource(IOrvaMyProfileSource* source) { m_profileSource = source; }
  IOrvaMyProfileSource* GetProfileSource() const { return m_profileSource; }
  // Empties the six texts kept from the profile source.
  void ClearProfileTexts() const {
    m_cachedJid.Empty();
    m_cachedPhoneNumber.Empty();
    m_cachedFirstName.Empty();
    m_cachedLastName.Empty();
    m_cachedEmail.Empty();
    m_cachedLocalAvatarPath.Empty();
  }

 protected:
  // Each getter refreshes its cache from the source; without a source the cache answers.
  mutable Jvt::CStringW m_cachedJid, m_cachedPhoneNumber, m_cachedFirstName, m_cachedLastName,
      m_cachedEmail, m_cachedLocalAvatarPath;  // 1
  Jvt::CStringW m_altPhoneNumber, m_vcardField8, m_pbxNumberText, m_pictureText;  // 2
  CCloudSIPCallNumber* m_myPbx = nullptr;  // 3
  int32_t m_accountIndex = 0;  // 4
  IOrvaMyProfileSource* m_profileSource = nullptr;  // 5
};

class COrvaVCardMgr : public COrvaVCardMgrMyself {
 public:
  using CMyself = COrvaVCardMgrMyself;

  COrvaVCardMgr();
  ~COrvaVCardMgr() override;
  COrvaVCardMgr(const COrvaVCardMgr&) = delete;
  COrvaVCardMgr& operator=(const COrvaVCardMgr&) = delete;

  // Takes the buddy unless its JID is known already (then the known one stays and the given
  // record remains the caller's).
  void AddBuddy(COrvaBuddy* buddy);
  COrvaBuddy* FindBuddy(const Jvt::CStringW& jid) const;
  COrvaBuddy* GetAvailableAlertBuddyAt(int32_t index) const;
  COrvaBuddy* FindBuddyByPhoneNumber(const Jvt::CStringW& number) const;
  COrvaBuddy* FindBuddyByAltPhoneNumber(const Jvt::CStringW& number) const;
  void FindBuddiesByEmail(const Jvt::CStringW& email, std::vector<Jvt::CStringW>& outJids) const;
  COrvaBuddy* FindBuddyWithPbxNumber(OrvaPhoneNumber::IQMPhoneNumberHelper* helper,
                                     const Jvt::CStringW& number) const;
  // Pairs of (buddy, kind): 1 vCard phone, 2 second phone, 3 PBX direct number, 4 PBX
  // extension in my company, 5 full phone number.
  void FindBuddyWithNumber(const Jvt::CStringW& number,
                           OrvaPhoneNumber::IQMPhoneNumberHelper* helper,
                           std::vector<std::pair<IOrvaBuddy*, int32_t>>& out) const;
  void SortBuddyList(IOrvaBuddyContainer* container, int32_t* flag);
  void ClearAllBuddiesResource();
  COrvaBuddy* OnFetchVCard(int32_t kind, const tqn_xmpp::VCardInfo_s& vcard);
  void NotifyMyVCardNeedUpload();
  void RenameBuddyJid(const Jvt::CStringW& oldJid, const Jvt::CStringW& newJid);
  void Clear();
  void FreeBuddy(COrvaBuddy* buddy);

  void SetVCardHelper(IOrvaVCardHelper* helper) { m_vcardHelper = helper; }
  IOrvaVCardHelper* GetVCardHelper() const { return m_vcardHelper; }
  int32_t GetUploadFailedFlag() const { return m_uploadFailed; }
  const std::vector<Jvt::CStringW>& GetJidList() const { return m_jidList; }
  size_t GetBuddyCount() const { return m_buddies.size(); }
  Jvt::Time GetCreationTime() const { return m_creationTime; }

 private:
  // An extension is only unique within a company: without my own company number an extension
  // match says nothing.
  bool HaveMyPbxNumber() const { return m_myPbx && !m_myPbx->GetCompanyNumber().IsEmpty(); }

  std::map<Jvt::CStringW, COrvaBuddy*> m_buddies;  // 1
  // The same entries hashed: FindBuddy runs once per contact of every keystroke's search.
  std::unordered_map<std::wstring, COrvaBuddy*> m_byJid;
  std::vector<Jvt::CStringW> m_jidList;  // 2
  Jvt::Time m_creationTime;  // 3
  int32_t m_uploadFailed = 0;  // 4
  IOrvaVCardHelper* m_vcardHelper = nullptr;  // 5

  // The numbers of the map's buddies in map order, side by side: a number look-up walks them
  // instead of every record. Rebuilt on the first look-up after the map or any buddy's
  // numbers changed.
  struct NumberEntry {
    IOrvaBuddy* buddy = nullptr;
    Jvt::CStringW phone, altPhone, extension, companyNumber, fullPhone;
    std::vector<Jvt::CStringW> directNumbers;
  };
  const std::vector<NumberEntry>& NumberIndex() const;
  void MapChanged() { m_numberIndexGeneration = 0; }
  mutable std::vector<NumberEntry> m_numberIndex;
  mutable uint64_t m_numberIndexGeneration = 0;  // 0: to be built
};

}  // namespace ns_orva_messager
