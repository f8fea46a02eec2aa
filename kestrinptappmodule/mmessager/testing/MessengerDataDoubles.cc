/*
 * Implements doubles for the messenger's data layer that note what they were asked and answer from
 * values the test set. The account text differs: its source is a plain function, so its text and
 * read count live in file-level variables, which a scoped object installs and clears.
 */
#include "kestrinptappmodule/mmessager/testing/MessengerDataDoubles.h"

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"

namespace ns_orva_messager::testing {

int32_t MsgContextDouble::MsgContext_Slot00() {
  ++screenNameQuestions;
  return preferScreenNames;
}

int32_t MsgContextDouble::HasSubscribeRequestFrom(const Jvt::CStringW& jid) {
  subscribeQuestions.push_back(jid);
  return subscribeRequestsFrom.count(jid) != 0 ? 1 : 0;
}

// The index is only noted; it does not affect what is passed to Read.
Jvt::CStringW MyProfileSourceDouble::GetMyJid(int32_t accountIndex) {
  accountIndexes.push_back(accountIndex);
  return Read(0, jid);
}

bool VCardHelperDouble::RequestVCard(const Jvt::CStringW& jid) {
  requested.push_back(jid);
  return true;
}

int32_t VCardHelperDouble::RequestPresenceOp16(const tqn_xmpp::VCardInfo_s& vcard) {
  uploads.push_back(vcard);
  return uploadResult;
}

void VCardHelperDouble::NotifyVCardUI(const Jvt::CStringW& jid) { notified.push_back(jid); }

void VCardHelperDouble::BuddyNeedDownloadAvatar(const Jvt::CStringW& jid,
                                                const Jvt::CStringW& pictureUrl) {
  downloads.emplace_back(jid, pictureUrl);
}

// Looks the number up exactly as given; the country and area codes are noted but play no part. A
// miss returns 0 and leaves `out` unchanged.
int PhoneNumberTableHelper::GetE164Number(Jvt::CStringW& out, const Jvt::CStringW& number,
                                          const Jvt::CStringW& countryCode,
                                          const Jvt::CStringW& areaCode) {
  ++lookups;
  hints.emplace_back(countryCode, areaCode);
  auto it = e164.find(number);
  if (it == e164.end()) return 0;
  out = it->second;
  return 1;
}

namespace {
// The source function cannot carry state; one override is active at a time.
Jvt::CStringW g_accountText;
int g_accountReads = 0;
Jvt::CStringW AccountText() {
  ++g_accountReads;
  return g_accountText;
}
}  // namespace

ScopedMessengerAccountText::ScopedMessengerAccountText(const Jvt::CStringW& text) {
  g_accountText = text;
  // Counting restarts with each new scope, before the source is installed.
  g_accountReads = 0;
  SetMessengerAccountTextSource(&AccountText);
}

ScopedMessengerAccountText::~ScopedMessengerAccountText() {
  // Sets no source rather than the previous one, so scopes must not be nested.
  SetMessengerAccountTextSource(nullptr);
  g_accountText.Empty();
}

// Takes effect at the next read and keeps the read count.
void ScopedMessengerAccountText::Set(const Jvt::CStringW& text) { g_accountText = text; }

int ScopedMessengerAccountText::reads() const { return g_accountReads; }

}  // namespace ns_orva_messager::testing
