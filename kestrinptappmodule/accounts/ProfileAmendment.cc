// Profile amendments: the request is scheduled at a random moment inside the window a push
// event gives (so that rooms do not all ask at once), further events join it, and the answer is
// merged field by field into the manager and the active saved account. Also the key/value items,
// which every profile source changes through one operation.
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"

namespace {

const char kMerge[] = "[COrvaAccountManager::MergeProfileAmendment] ";

// Keys whose values are access tokens: logged as their length only.
bool IsSecretKey(const Jvt::CStringW& key) {
  return key == L"qak" || key == L"pak" || key == L"qpk";
}

// "[key]" with ": value", the value as "length N" for a secret key.
std::string ItemText(const Jvt::CStringW& key, const Jvt::CStringW& value) {
  std::string s = Jvt::WideToUTF8(key.view()).GetString();
  s += "]: ";
  if (IsSecretKey(key)) {
    s += "length " + std::to_string(value.GetLength());
  } else {
    s += Jvt::WideToUTF8(value.view()).GetString();
  }
  return s;
}

template <typename T>
void CopyText(const char* name, const KV_webservice::Optional<T>& from, T* to) {
  if (from.has == 0) return;
  JVT_LOG(1) << kMerge << name << " changed from:" << *to << " to:" << from.value;
  *to = from.value;
}

void CopyNumber(const char* name, const KV_webservice::Optional<int32_t>& from, int32_t* to) {
  if (from.has == 0) return;
  JVT_LOG(1) << kMerge << name << " changed from:" << *to << " to:" << from.value;
  *to = from.value;
}

// A text of the calendar that is a secret: its length in the log.
void CopySecret(const char* name, const KV_webservice::Optional<Jvt::CStringW>& from,
                Jvt::CStringW* to) {
  if (from.has == 0) return;
  JVT_LOG(1) << kMerge << name << " changed, length:" << from.value.GetLength();
  *to = from.value;
}

// A SIP field the amendment gives replaces the stored one; one it leaves out is cleared.
template <typename T>
void MergeSipField(const char* name, const KV_webservice::Optional<T>& from,
                   KV_webservice::Optional<T>* to, bool secret) {
  if (from.has != 0) {
    *to = from;
    return;
  }
  if (secret) {
    JVT_LOG(1) << kMerge << name << " ****** to empty.";
  } else {
    JVT_LOG(1) << kMerge << name << " " << to->value << " to empty.";
  }
  *to = KV_webservice::Optional<T>();
}

}  // namespace

void COrvaAccountManager::OnProfileAmendmentRequest(
    const KV_webservice::ProfileAmendmentRequestInfo& request) {
  if (m_amendmentScheduledAt.ToInternalValue() != 0) {
    m_pendingAmendmentFields.insert(m_pendingAmendmentFields.end(), request.fields.begin(),
                                    request.fields.end());
  } else {
    m_amendmentMin = request.min;
    m_amendmentMax = request.max;
    m_pendingAmendmentFields = request.fields;
    m_amendmentScheduledAt = Jvt::Time::Now();
    const uint32_t r = Draw15();
    m_amendmentInterval = request.min < request.max
                              ? r % (request.max - request.min) + request.min
                              : r % 20 + request.min;
    JVT_LOG(1) << "[COrvaAccountManager::OnProfileAmendmentRequest] Min:" << request.min
               << " Max:" << request.max << " Interval:" << m_amendmentInterval;
  }
  JVT_LOG(1) << "[COrvaAccountManager::OnProfileAmendmentRequest] changed fields size:"
             << m_pendingAmendmentFields.size();
}

bool COrvaAccountManager::TakeDueProfileAmendment(
    Jvt::Time now, std::vector<KV_webservice::ProfileAmendmentField>* out) {
  if (m_amendmentScheduledAt.ToInternalValue() == 0) return false;
  const int64_t elapsed = (now - m_amendmentScheduledAt).InSeconds();
  if (elapsed >= 0 && elapsed < static_cast<int64_t>(m_amendmentInterval)) return false;
  m_amendmentScheduledAt = Jvt::Time();
  m_amendmentInterval = 0;
  if (out != nullptr) *out = m_pendingAmendmentFields;
  m_pendingAmendmentFields.clear();
  m_amendmentMin = m_amendmentMax = 0;
  return true;
}

void COrvaAccountManager::UpdateKeyValueItems(const std::vector<KV_webservice::KeyValueItem>& items,
                                              int32_t replaceAll) {
  if (replaceAll != 0) m_keyValueItems.clear();
  const char* const kTag = "[COrvaAccountManager::UpdateKeyValueItems] ";
  for (const KV_webservice::KeyValueItem& item : items) {
    if (item.valid == 0) continue;
    const bool removal =
        replaceAll == 0 && item.operation.has != 0 && item.operation.value == 1;
    auto it = m_keyValueItems.find(item.key);
    if (it == m_keyValueItems.end()) {
      if (removal) {
        JVT_LOG(2) << kTag << "Try to remove a non-exist item: [" << item.key << "]";
      } else if (item.value.has != 0) {
        m_keyValueItems[item.key] = item.value.value;
        JVT_LOG(1) << kTag << "Added item: [" << ItemText(item.key, item.value.value);
      } else {
        JVT_LOG(3) << kTag << "Try to add a invalid item: [" << item.key << "]";
      }
    } else if (removal) {
      m_keyValueItems.erase(it);
      JVT_LOG(1) << kTag << "Removed a item: [" << item.key << "]";
    } else if (item.value.has != 0) {
      it->second = item.value.value;
      JVT_LOG(1) << kTag << "Updated item: [" << ItemText(item.key, item.value.value);
    } else {
      it->second = Jvt::CStringW();
      JVT_LOG(2) << kTag << "Updated item to empty: [" << item.key << "]";
    }
  }
}

void COrvaAccountManager::MergeProfileAmendment(AmendmentMergeResult* result,
                                                const KV_webservice::ProfileAmendment& a) {
  AmendmentMergeResult local;
  AmendmentMergeResult& res = result != nullptr ? *result : local;
  // 1. Changed bits.
  for (const KV_webservice::AmendmentChangedBit& b : a.changedBits) {
    JVT_LOG(1) << kMerge << "Changed bit, field:" << b.fieldId << " mark as true? " << b.set
               << " for bit: " << b.mask;
    uint64_t* word = nullptr;
    switch (b.fieldId) {
      case 1: word = &m_userOption; break;
      case 2: word = &m_option2; break;
      case 13: word = &m_option3; break;
      case 4: word = &m_roomOption1; break;
      case 5: word = &m_roomOption2; break;
      case 3:
        word = &m_pbxConfig.option;
        m_pbxConfig.present = 1;
        break;
      default: break;
    }
    if (word == nullptr) continue;
    *word = b.set != 0 ? (*word | b.mask) : (*word & ~b.mask);
    res.profileChanged = 1;
  }
  // 2. Alternative hosts.
  if (a.hasLists != 0 && (a.listBits & 0x10) != 0) {
    m_alterHosts.clear();
    for (const KV_webservice::AmendmentAlterHost& h : a.alterHosts) {
      AlternativeHost n;
      n.hostId = h.hostId;
      if (h.email.has != 0) n.email = h.email.value;
      if (h.text1.has != 0) n.text1 = h.text1.value;
      if (h.text2.has != 0) n.text2 = h.text2.value;
      if (h.picUrl.has != 0) n.picUrl = h.picUrl.value;
      if (h.pmi.has != 0) n.pmi = h.pmi.value;
      m_alterHosts.push_back(n);
    }
  }
  // 3. The user.
  if (a.userId.has == 0) {
    JVT_LOG(1) << kMerge << "No user profile update.";
    return;
  }
  const Jvt::CStringW local_user = GetUserID();
  if (!(a.userId.value == local_user) && !(a.userId.value == L"_magic_uid_")) {
    JVT_LOG(2) << kMerge << "User doesn't match, local:" << local_user
               << " notified:" << a.userId.value;
    return;
  }
  res.profileChanged = 1;
  // 4. Schedule.
  if (a.hasSchedule != 0) {
    m_schedule.present = 1;
    const struct {
      const char* name;
      const KV_webservice::Optional<uint64_t>& from;
      KV_webservice::Optional<uint64_t>& to;
    } rows[] = {{"start", a.start, m_schedule.start},
                {"end", a.end, m_schedule.end},
                {"options", a.options, m_schedule.options}};
    for (const auto& row : rows) {
      if (row.from.has == 0) continue;
      JVT_LOG(1) << kMerge << row.name << " " << row.to.value << " to:" << row.from.value;
      row.to = row.from;
    }
    if (a.days.has != 0) {
      JVT_LOG(1) << kMerge << "days " << m_schedule.days.value << " to:" << a.days.value;
      m_schedule.days = a.days;
    }
  }
  // 5. The active saved account.
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  if (store == nullptr) return;
  Jvt::UserAccountRecord r;
  if (store->ReadActiveAccount(&r) == 0) {
    JVT_LOG(3) << kMerge << "No active user profile.";
    return;
  }
  // 6. Fields.
  CopyText("name", a.name, &r.screenName);
  if (a.credential.has != 0) {
    JVT_LOG(1) << kMerge << "credential changed";
    r.nosCredential = a.credential.value;
  }
  if (a.email.has != 0) {
    JVT_LOG(1) << kMerge << "email changed from:" << r.email << " to:" << a.email.value;
    r.email = a.email.value;
    if (r.loginType == Jvt::SNS_GOOGLE) r.profile.snsEmail = a.email.value;
  }
  if (a.picUrl.has != 0) {
    JVT_LOG(1) << kMerge << "picUrl changed from:" << r.smallPictureUrl << " to:" << a.picUrl.value;
    const Jvt::CStringW oldSmall = r.smallPictureUrl;
    ApplyPictureUrl(&r, a.picUrl.value);
    if (!(oldSmall == a.picUrl.value)) res.pictureChanged = 1;
  }
  CopyText("accountId", a.accountId, &r.accountId);
  CopyNumber("role", a.role, &r.role);
  CopyNumber("userType", a.userType, &r.userType);
  CopyNumber("accountType", a.accountType, &r.accountType);
  CopyNumber("canUpgrade", a.canUpgrade, &r.canUpgrade);
  if (a.pmi.has != 0) {
    JVT_LOG(1) << kMerge << "pmi changed from:" << static_cast<long long>(m_pmi)
               << " to:" << static_cast<long long>(a.pmi.value);
    m_pmi = a.pmi.value;
  }
  CopyText("vanityUrl", a.vanityUrl, &m_vanityUrl);
  CopyText("firstName", a.firstName, &r.firstName);
  CopyText("lastName", a.lastName, &r.lastName);
  CopyNumber("enableColocation", a.enableColocation, &r.enableColocation);
  CopyText("coRegion", a.coRegion, &r.coRegion);
  if (a.jid.has != 0 && a.xmppToken.has != 0) {
    JVT_LOG(1) << kMerge << "jid changed from:" << m_jid << " to:" << a.jid.value
               << " token length:" << a.xmppToken.value.GetLength();
    SetMyJID(a.jid.value, a.xmppToken.value);
  }
  if (a.hasBackground != 0) {
    Jvt::CStringW url;
    if (a.backgroundUrl2.has != 0 && !a.backgroundUrl2.value.IsEmpty()) {
      url = a.backgroundUrl2.value;
    } else if (a.backgroundUrl1.has != 0) {
      url = a.backgroundUrl1.value;
    }
    SetBackgroundPictureURL(&res.logoChanged, url);
    if (res.logoChanged != 0) res.logoURL = m_backgroundPictureUrl;
  }
  CopyText("roomAddr", a.roomAddr, &m_roomAddress);
  CopySecret("roomToken", a.roomToken, &m_roomToken);
  CopyText("addBuddyUrl", a.addBuddyUrl, &m_addBuddyUrl);
  CopyText("addBuddyEmail", a.addBuddyEmail, &m_addBuddyEmail);
  CopyText("addBuddySubject", a.addBuddySubject, &m_addBuddySubject);
  CopySecret("roomPassword", a.roomPassword, &m_roomPassword);
  CopyNumber("disablePSTN", a.disablePSTN, &m_disablePSTN);
  CopyText("otherTeleConfInfo", a.otherTeleConfInfo, &m_otherTeleConfInfo);
  CopySecret("passcode", a.passcode, &m_passcode);
  CopyText("defaultCallinTollCountry", a.defaultCallinTollCountry, &m_defaultCallinTollCountry);
  CopyText("restrictJoinUserDomains", a.restrictJoinUserDomains, &m_restrictJoinUserDomains);
  CopyText("roomSupportEmail", a.roomSupportEmail, &m_roomSupportEmail);
  CopyText("roomSupportPhone", a.roomSupportPhone, &m_roomSupportPhone);
  CopyNumber("releaseNotesRefreshInterval", a.releaseNotesRefreshInterval,
             &m_releaseNotesRefreshInterval);
  if (a.hasBitOption != 0) {
    if (a.bitOption.has != 0) {
      JVT_LOG(1) << kMerge << "bitOption changed from:" << m_bitOptionRecord.bitOption
                 << " to:" << a.bitOption.value;
      m_bitOptionRecord.bitOption = a.bitOption.value;
    }
    CopyText("strOption", a.strOption, &m_bitOptionRecord.strOption);
    if (a.hasLists != 0 && (a.listBits & 0x8) != 0) m_bitOptionRecord.items = a.bitOptionItems;
  }
  if (a.hasSip != 0) {
    if (a.sipPresent != 0 && m_pbxConfig.sipPresent != 0) {
      SipAccount& to = m_pbxConfig.sip;
      const SipAccount& from = a.sip;
      MergeSipField("userName", from.userName, &to.userName, false);
      MergeSipField("domain", from.domain, &to.domain, false);
      MergeSipField("password", from.password, &to.password, true);
      MergeSipField("authoriztionName", from.authoriztionName, &to.authoriztionName, false);
      MergeSipField("registerServer", from.registerServer, &to.registerServer, false);
      MergeSipField("proxyServer", from.proxyServer, &to.proxyServer, false);
      MergeSipField("status", from.status, &to.status, false);
      MergeSipField("errorCode", from.errorCode, &to.errorCode, false);
      MergeSipField("errorString", from.errorString, &to.errorString, false);
      MergeSipField("protocol", from.protocol, &to.protocol, false);
      MergeSipField("registrationExpiry", from.registrationExpiry, &to.registrationExpiry, false);
      MergeSipField("furtherText", from.furtherText, &to.furtherText, false);
      MergeSipField("voiceMail", from.voiceMail, &to.voiceMail, false);
      MergeSipField("dtmfPayloadType", from.dtmfPayloadType, &to.dtmfPayloadType, false);
    } else if (a.sipPresent != 0) {
      m_pbxConfig.sip = a.sip;
      m_pbxConfig.sipPresent = 1;
    } else {
      m_pbxConfig.sipPresent = 0;
    }
  }
  const CalendarConfig oldCalendar = m_calendar;
  const Jvt::CStringW oldRoomName = m_roomName;
  const Jvt::CStringW oldGoogleToken = m_roomGoogleAccessToken;
  const Jvt::CStringW oldResourceId = m_roomCalendarResourceId;
  CopyText("roomName", a.roomName, &m_roomName);
  if (a.qpGoogleAccessToken.has != 0) {
    OrvaPresence_SetGoogleAccessToken(a.qpGoogleAccessToken.value,
                                      a.qpGoogleAccessTokenRefreshInterval.has != 0
                                          ? a.qpGoogleAccessTokenRefreshInterval.value
                                          : 0);
  }
  CopyText("qrCalenderResourseId", a.qrCalenderResourseId, &m_roomCalendarResourceId);
  CopyText("roomResourceEmail", a.roomResourceEmail, &m_calendar.roomResourceEmail);
  CopyText("exchangeRoomEmail", a.exchangeRoomEmail, &m_calendar.exchangeRoomEmail);
  CopyText("exchangeEMSURL", a.exchangeEMSURL, &m_calendar.ewsUrl);
  CopySecret("exchangePassword", a.exchangePassword, &m_calendar.exchangePassword);
  CopyText("exchangeDomain", a.exchangeDomain, &m_calendar.exchangeDomain);
  CopyText("exchangeManageEmail", a.exchangeManageEmail, &m_calendar.exchangeManagerEmail);
  if (a.exchangeAccessToken.has != 0) {
    SetEWSAccessToken(a.exchangeAccessToken.value, a.exchangeAccessTokenRefreshInterval.has != 0
                                                       ? a.exchangeAccessTokenRefreshInterval.value
                                                       : 0);
  }
  // 7.
  if (!(oldCalendar.roomResourceEmail == m_calendar.roomResourceEmail) ||
      !(oldCalendar.exchangeRoomEmail == m_calendar.exchangeRoomEmail) ||
      !(oldCalendar.ewsUrl == m_calendar.ewsUrl) ||
      !(oldCalendar.exchangePassword == m_calendar.exchangePassword) ||
      !(oldCalendar.exchangeDomain == m_calendar.exchangeDomain) ||
      !(oldCalendar.exchangeManagerEmail == m_calendar.exchangeManagerEmail) ||
      !(oldCalendar.ewsAccessToken == m_calendar.ewsAccessToken) || !(oldRoomName == m_roomName) ||
      !(oldGoogleToken == m_roomGoogleAccessToken) ||
      !(oldResourceId == m_roomCalendarResourceId)) {
    res.calendarUpdated = 1;
  }
  // 8.
  UpdateKeyValueItems(a.keyValueItems, 0);
  store->SaveAccount(r, 1);
  // 9. Check-in.
  if (a.hasCheckIn != 0) {
    m_checkIn.present = 1;
    if (a.status.has != 0) m_checkIn.status = a.status;
    if (a.timeForPriorCheckIn.has != 0) m_checkIn.timeForPriorCheckIn = a.timeForPriorCheckIn;
    if (a.timeForNoCheckInRelease.has != 0) {
      m_checkIn.timeForNoCheckInRelease = a.timeForNoCheckInRelease;
    }
    if (a.enableNotification.has != 0) m_checkIn.enableNotification = a.enableNotification;
    if (a.countForReleaseRecurringMeetings.has != 0) {
      m_checkIn.countForReleaseRecurringMeetings = a.countForReleaseRecurringMeetings;
    } else {
      JVT_LOG(1) << kMerge << "countForReleaseRecurringMeetings "
                 << m_checkIn.countForReleaseRecurringMeetings.value << " to empty.";
      m_checkIn.countForReleaseRecurringMeetings.has = 0;
    }
  }
  // 10. AES: never the values.
  if (a.hasAes != 0) {
    m_aesKeyRecord.present = 1;
    const auto mask = [](const Jvt::CStringA& s) { return s.IsEmpty() ? "" : "******"; };
    JVT_LOG(1) << kMerge << "aesKey value from:" << mask(m_aesKeyRecord.aesKey)
               << " to:" << (a.aesKey.has != 0 ? mask(a.aesKey.value) : "")
               << "; aesIV value from:" << mask(m_aesKeyRecord.aesIV)
               << " to:" << (a.aesIV.has != 0 ? mask(a.aesIV.value) : "");
    if (a.aesKey.has != 0) {
      JVT_LOG(1) << kMerge << "aesKey ****** to ******";
      m_aesKeyRecord.aesKey = a.aesKey.value;
    }
    if (a.aesIV.has != 0) {
      JVT_LOG(1) << kMerge << "aesIV ****** to ******";
      m_aesKeyRecord.aesIV = a.aesIV.value;
    }
  }
  // 11. Direct share.
  if (a.isQRSupportEncForDirectShare.has != 0) {
    m_isQRSupportEncForDirectShare = a.isQRSupportEncForDirectShare.value;
  }
  if (a.qrEncForDirectShare_AESKey.has != 0) {
    m_qrEncForDirectShareAESKey = a.qrEncForDirectShare_AESKey.value;
  }
  if (a.qrEncForDirectShare_AESIV.has != 0) {
    m_qrEncForDirectShareAESIV = a.qrEncForDirectShare_AESIV.value;
  }
}

