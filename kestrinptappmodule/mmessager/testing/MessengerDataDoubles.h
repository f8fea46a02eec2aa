// Recording doubles of what the messenger's data records lean on: the messenger as the buddies'
// owner, my own profile source, the vCard helper, a phone-number helper answering from a table,
// and the module-wide account text the buddy groups read. Every suite of the messenger data
// links this library and extends it here.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "kestrinptappmodule/calendar/QMPhoneNumberHelper.h"
#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"

namespace ns_orva_messager::testing {

// The messenger as a buddy's owner: slot 0 answers preferScreenNames, slot 2 whether the JID
// is in subscribeRequestsFrom. Every question is counted.
class MsgContextDouble : public IOrvaMsgContext {
 public:
  int32_t MsgContext_Slot00() override;
  int32_t HasSubscribeRequestFrom(const Jvt::CStringW& jid) override;

  int32_t preferScreenNames = 0;
  std::set<Jvt::CStringW> subscribeRequestsFrom;
  int screenNameQuestions = 0;
  std::vector<Jvt::CStringW> subscribeQuestions;
};

// My profile texts as the messenger would give them; records the account index asked for and
// how often each text was read.
class MyProfileSourceDouble : public IOrvaMyProfileSource {
 public:
  Jvt::CStringW GetMyJid(int32_t accountIndex) override;
  Jvt::CStringW GetMyPhoneNumber() override { return Read(1, phoneNumber); }
  Jvt::CStringW GetMyFirstName() override { return Read(2, firstName); }
  Jvt::CStringW GetMyLastName() override { return Read(3, lastName); }
  Jvt::CStringW GetMyScreenName() override { return Read(4, screenName); }
  Jvt::CStringW GetMyPictureUrl() override { return Read(5, pictureUrl); }
  Jvt::CStringW GetMyLocalAvatarPath() override { return Read(6, localAvatarPath); }
  Jvt::CStringW GetMyEmail() override { return Read(7, email); }

  Jvt::CStringW jid, phoneNumber, firstName, lastName, screenName, pictureUrl, localAvatarPath,
      email;
  std::vector<int32_t> accountIndexes;  // one per GetMyJid
  int reads[8] = {};                    // by slot

 private:
  Jvt::CStringW Read(int slot, const Jvt::CStringW& text) {
    ++reads[slot];
    return text;
  }
};

// The vCard helper: records uploads, vCard-updated notices and avatar download requests; an
// upload answers uploadResult.
class VCardHelperDouble : public IOrvaVCardHelper {
 public:
  bool RequestVCard(const Jvt::CStringW& jid) override;
  int32_t RequestPresenceOp16(const tqn_xmpp::VCardInfo_s& vcard) override;
  void NotifyVCardUI(const Jvt::CStringW& jid) override;
  void BuddyNeedDownloadAvatar(const Jvt::CStringW& jid, const Jvt::CStringW& pictureUrl) override;

  int32_t uploadResult = 1;
  std::vector<Jvt::CStringW> requested;
  std::vector<tqn_xmpp::VCardInfo_s> uploads;
  std::vector<Jvt::CStringW> notified;
  std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> downloads;  // (JID, picture URL)
  int calls() const {
    return static_cast<int>(requested.size() + uploads.size() + notified.size() + downloads.size());
  }
};

// A phone-number helper whose international form of a number is looked up in a table (numbers
// not in it do not resolve); every other operation refuses. Counts the look-ups.
class PhoneNumberTableHelper : public OrvaPhoneNumber::IQMPhoneNumberHelper {
 public:
  std::map<Jvt::CStringW, Jvt::CStringW> e164;  // number as stored -> "+" country national
  int lookups = 0;
  std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> hints;  // (country, region) per look-up

  int GetE164Number(Jvt::CStringW& out, const Jvt::CStringW& number,
                    const Jvt::CStringW& countryCode, const Jvt::CStringW& areaCode) override;
  int IsValidPhoneNumber(const Jvt::CStringW&, const Jvt::CStringW&,
                         const Jvt::CStringW&) override { return 0; }
  int IsShortNumber(const Jvt::CStringW&) override { return 0; }
  int CompareResolvedNumbers(const PhoneNumberInfo&, const PhoneNumberInfo&) override { return 1; }
  int ComparePhoneNumbers(const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&,
                          const Jvt::CStringW&, const Jvt::CStringW&,
                          const Jvt::CStringW&) override { return 1; }
  int CompareNumbersWithoutContext(const Jvt::CStringW&, const Jvt::CStringW&, int) override {
    return 1;
  }
  int ResolvePhoneNumber(PhoneNumberInfo&, const Jvt::CStringW&, const Jvt::CStringW&,
                         const Jvt::CStringW&) override { return 0; }
  int FormatE164Number(Jvt::CStringW&, const PhoneNumberInfo&) override { return 0; }
  int ResolveAndFormatPhoneNumber(Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&,
                                  const Jvt::CStringW&) override { return 0; }
  int FormatPhoneNumber(Jvt::CStringW&, const PhoneNumberInfo&, const Jvt::CStringW&,
                        const Jvt::CStringW&) override { return 0; }
  int ResolveAndFormatCalloutPeerUri(Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&,
                                     const Jvt::CStringW&) override { return 0; }
  int FormatCalloutPeerUri(Jvt::CStringW&, const PhoneNumberInfo&, const Jvt::CStringW&,
                           const Jvt::CStringW&) override { return 0; }
};

// Points the module-wide account text (what the application object's messenger utility gives
// the buddy groups) at a test's text for the life of the object; the previous source comes
// is "no application object" again afterwards (the module's default: an empty text).
class ScopedMessengerAccountText {
 public:
  explicit ScopedMessengerAccountText(const Jvt::CStringW& text);
  ~ScopedMessengerAccountText();
  ScopedMessengerAccountText(const ScopedMessengerAccountText&) = delete;
  ScopedMessengerAccountText& operator=(const ScopedMessengerAccountText&) = delete;

  void Set(const Jvt::CStringW& text);
  int reads() const;
};

}  // namespace ns_orva_messager::testing
