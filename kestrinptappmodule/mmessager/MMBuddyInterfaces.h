// The contact's interfaces: what the user interface and the messenger read of a buddy
// (IOrvaBuddy, every slot in its place), the buddy's extension base, the PBX number record's
// interface, and the narrow source of my own profile texts that my own record answers from.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {

// The presence a buddy shows: the resource class it comes from (1 desktop, 2 phone, 3 pad),
// the merged presence and the merged status.
struct PresenceV2_s {
  int32_t resourceClass = 0;
  int32_t presence = 0;
  int32_t status = 0;
};

// Two texts and two numbers stored by the buddy-group sync; a buddy only hands out copies.
struct ContactServiceRecord_s {
  Jvt::CStringW first;
  Jvt::CStringW second;
  int32_t value1 = 1;
  int32_t value2 = 2;
};

class ICloudSIPCallNumber {
 public:
  virtual const std::vector<Jvt::CStringW>& GetDirectNumbers() const = 0;  // 0
  virtual const Jvt::CStringW& GetExtension() const = 0;  // 1
  virtual const Jvt::CStringW& GetCompanyNumber() const = 0;  // 2
  virtual int32_t IsSameCompany(const Jvt::CStringW& number) const = 0;  // 3

 protected:
  ~ICloudSIPCallNumber() = default;
};

class IOrvaBuddy {
 public:
  virtual const Jvt::CStringW& GetJid() const = 0;  // 0
  virtual const Jvt::CStringW& GetPhoneNumber() const = 0;  // 1
  virtual const Jvt::CStringW& GetAltPhoneNumber() const = 0;  // 2
  virtual ICloudSIPCallNumber* GetCloudSIPCallNumber() = 0;  // 3
  virtual Jvt::CStringW GetDisplayName() const = 0;  // 4
  virtual const Jvt::CStringW& GetFirstName() const = 0;  // 5
  virtual const Jvt::CStringW& GetLastName() const = 0;  // 6
  virtual Jvt::CStringW GetEmail() const = 0;  // 7
  virtual int32_t HasLocalAvatar() = 0;  // 8
  virtual Jvt::CStringW GetLocalAvatarPath() = 0;  // 9
  virtual int32_t GetPresenceSyncStatus() const = 0;  // 10
  virtual int32_t GetPresence() const = 0;  // 11
  virtual int32_t GetPresenceStatus() const = 0;  // 12
  virtual PresenceV2_s GetPresenceV2() const = 0;  // 13
  virtual int32_t IsMobileOnline() const = 0;  // 14
  virtual int32_t IsDesktopOnline() const = 0;  // 15
  virtual int32_t IsPadOnline() const = 0;  // 16
  virtual int32_t IsSubscriptionType1Or9() const = 0;  // 17
  virtual int32_t IsSubscriptionType4() const = 0;  // 18
  virtual int32_t IsSubscriptionNone() const = 0;  // 19
  virtual int32_t IsAvailableAlertOn() = 0;  // 20
  virtual int32_t GetExtraValue() const = 0;  // 21
  virtual Jvt::CStringW GetLocalBigPicturePath() = 0;  // 22
  virtual const Jvt::CStringW& GetPictureUrl() const = 0;  // 23
  virtual int32_t E2EAbility(int32_t mine) const = 0;  // 24
  virtual int32_t HasResourceCapability() const = 0;  // 25
  virtual int32_t HasOnlineResourceWithCapability() const = 0;  // 26
  virtual int32_t IsRobotListed() const = 0;  // 27
  virtual int32_t MatchKeyword(const Jvt::CStringW& keyword) = 0;  // 28
  virtual int32_t MatchKeywords(const std::vector<Jvt::CStringW>& keywords, int32_t matchAltPhone,
                                int32_t matchPbx) = 0;  // 29
  virtual int32_t GetMatchRank() const = 0;  // 30
  virtual int32_t IsRobot() const = 0;  // 31
  virtual int32_t IsPrefixedRobot() const = 0;  // 32
  virtual Jvt::CStringW GetKeptVCardText() const = 0;  // 33
  virtual const std::vector<tqn_xmpp::StringTriple_s>& GetRobotCommands() = 0;  // 34
  virtual int64_t GetProfileValue() const = 0;  // 35
  virtual Jvt::CStringW GetProfileText() const = 0;  // 36
  virtual Jvt::CStringW GetCountryCode() const = 0;  // 37
  virtual Jvt::CStringW GetProfilePhoneNumber() const = 0;  // 38
  virtual Jvt::CStringW GetFullPhoneNumber() const = 0;  // 39
  virtual Jvt::CStringW GetVCardField8() const = 0;  // 40
  virtual int32_t ContainsText(const Jvt::CStringW& text, const Jvt::CStringW& part) const = 0;  // 41
  virtual int32_t GetAccountStatus() const = 0;  // 42
  virtual Jvt::CStringW GetSavedText() const = 0;  // 43
  virtual ContactServiceRecord_s GetContactServiceRecord() const = 0;  // 44
  virtual int32_t IsKind3() const = 0;  // 45
  virtual void SetVCardField8(const Jvt::CStringW& text) = 0;  // 46
  virtual void SetAltPhoneNumber(const Jvt::CStringW& text) = 0;  // 47
  virtual void SetPbxNumber(const Jvt::CStringW& json) = 0;  // 48
  virtual void SetMatchRank(int32_t rank) = 0;  // 49
  // The kind kept in the buddy's row; the searches drop one-to-one results of kind 2.
  virtual int32_t GetBuddyKind() const = 0;  // 50

 protected:
  ~IOrvaBuddy() = default;
};

// The buddy as the messenger's own code holds it; the record deletes itself through it.
class IOrvaBuddyExt : public IOrvaBuddy {
 public:
  virtual ~IOrvaBuddyExt() = default;
};

// My own profile texts, for an account index (my own record asks with index 1).
class IOrvaMyProfileSource {
 public:
  virtual Jvt::CStringW GetMyJid(int32_t accountIndex) = 0;  // 0
  virtual Jvt::CStringW GetMyPhoneNumber() = 0;  // 1
  virtual Jvt::CStringW GetMyFirstName() = 0;  // 2
  virtual Jvt::CStringW GetMyLastName() = 0;  // 3
  virtual Jvt::CStringW GetMyScreenName() = 0;  // 4
  virtual Jvt::CStringW GetMyPictureUrl() = 0;  // 5
  virtual Jvt::CStringW GetMyLocalAvatarPath() = 0;  // 6
  virtual Jvt::CStringW GetMyEmail() = 0;  // 7

 protected:
  ~IOrvaMyProfileSource() = default;
};

}  // namespace ns_orva_messager
