// What a meeting process is told at its launch: the launch parameters' items, in order.
#include <algorithm>
#include <cwctype>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/confinstance/ConfLaunch.h"
#include "kestrinptappmodule/confinstance/ConfLaunchFields.h"
#include "kestrinptappmodule/confinstance/LaunchConfRecordKeys.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/text/text.h"

using KV_webservice::ILaunchConfParam;
using KV_webservice::IMeetingItem;

namespace {

constexpr wchar_t kFillSettingsSection[] = L"OrvaChat";
constexpr wchar_t kSavedNameForJoin[] = L"com.orva.client.saved.username.forjoin";
// The domain of a signed-out room's address: one that never resolves.
constexpr wchar_t kSignedOutDomainKey[] = L"com.orva.conf.signedout.email.domain";
constexpr wchar_t kSignedOutDomainDefault[] = L"room.orva.invalid";

// Narrow strings are taken as UTF-8; record items accept only wide text, so tokens and encoded
// blobs pass through here first.
Jvt::CStringW Widen(const Jvt::CStringA& a) {
  return Jvt::CStringW(plat::text::utf8_to_wide(a.view()));
}

// Record items hold text, so 64-bit times and options travel as decimal digits.
Jvt::CStringW Decimal(int64_t v) { return Jvt::CStringW(std::to_wstring(v)); }

// Record items are keyed by section and name, apart from the typed fields set with SetText and
// SetInt. SetAgent differs only in the section it writes to.
void SetPT(ILaunchConfParam* p, const wchar_t* key, const Jvt::CStringW& value) {
  p->SetRecordItem(Jvt::CStringW(key), value, Jvt::CStringW(conf_record::kSectionPT));
}

void SetAgent(ILaunchConfParam* p, const wchar_t* key, const Jvt::CStringW& value) {
  p->SetRecordItem(Jvt::CStringW(key), value, Jvt::CStringW(conf_record::kSectionConfAgent));
}

// A failed read and a stored empty string both return empty text; a caller that must tell them
// apart passes the read pointer.
Jvt::CStringW ReadSetting(const wchar_t* key, bool* read = nullptr) {
  Jvt::CStringW value;
  Jvt::IOrvaAppPropData* settings = Jvt::GetOrvaAppPropData();
  const bool ok = settings != nullptr && settings->GetStringValue(key, &value, kFillSettingsSection) == 1;
  if (read != nullptr) *read = ok;
  return ok ? value : Jvt::CStringW();
}

// Both identity sources, the account record and the account manager, go through this one function
// so that they fill the same set of fields. Empty values are written too, which replaces anything
// an earlier fill left there.
void WriteIdentity(ILaunchConfParam* p, const Jvt::CStringW& name, const Jvt::CStringW& userId,
                   const Jvt::CStringW& snsId, int32_t snsType, const Jvt::CStringW& big,
                   const Jvt::CStringW& local, const Jvt::CStringW& small,
                   const Jvt::CStringW& email, int32_t accountType) {
  p->SetText(conf_lcp::kUserName, name);
  p->SetText(conf_lcp::kUserId, userId);
  p->SetText(conf_lcp::kSnsId, snsId);
  p->SetInt(conf_lcp::kSnsType, snsType);
  p->SetText(conf_lcp::kBigPictureUrl, big);
  p->SetText(conf_lcp::kLocalPicturePath, local);
  p->SetText(conf_lcp::kSmallPictureUrl, small);
  p->SetText(conf_lcp::kEmail, email);
  p->SetInt(conf_lcp::kAccountType, accountType);
}

}  // namespace

// The address depends only on the device id and the domain setting, so a room keeps the same
// address from one launch to the next. If the crypto utility is absent or either of its steps
// fails, the device id itself becomes the local part.
Jvt::CStringW MakeSignedOutEmail(const Jvt::CStringW& deviceId) {
  std::wstring local(deviceId.view());
  if (Jvt::IOrvaCryptoUtil* crypto = PTApp_GetCryptoUtil()) {
    Jvt::CStringA digest, encoded;
    const Jvt::CStringA narrow(plat::text::wide_to_utf8(deviceId.view()));
    if (crypto->TextToBytes(narrow, &digest) != 0 && crypto->Base64Encode(digest, &encoded) != 0) {
      std::wstring text;
      for (char c : encoded.view()) {
        // Padding is dropped, and '+' and '/' become '_' so that the local part has no such
        // characters. For example, "Ab+/9Q==" becomes "Ab__9Q".
        if (c == '=') continue;
        text.push_back(c == '+' || c == '/' ? L'_' : static_cast<wchar_t>(c));
      }
      // Keeps the first half, rounded down: "Ab__9Q" has 6 characters and leaves "Ab_", which ends
      // up as "unlicensed_ab_" before the domain.
      local = text.substr(0, text.size() / 2);
    }
  }
  std::wstring address = L"unlicensed_" + local;
  // Lowercasing comes before the domain is joined on, so a configured domain keeps its own case.
  std::transform(address.begin(), address.end(), address.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  bool read = false;
  Jvt::CStringW domain = ReadSetting(kSignedOutDomainKey, &read);
  // The default covers both a setting that could not be read and one stored empty, so the address
  // always has a domain part.
  if (domain.IsEmpty()) domain = kSignedOutDomainDefault;
  return Jvt::CStringW(address + L"@" + std::wstring(domain.view()));
}

void FillJoinLaunchParameter(const VideoCallJoinParam& join, IMeetingItem* item,
                             ILaunchConfParam* params, const Jvt::CStringW& sipVideoCallRequestId) {
  if (params == nullptr) return;
  // The request id and its result type go together or not at all. The type is "2" for a join and
  // "1" for a start, which is how the two are told apart.
  if (!sipVideoCallRequestId.IsEmpty()) {
    SetPT(params, conf_record::kSipVideoCallRequestId, sipVideoCallRequestId);
    SetPT(params, conf_record::kSipVideoCallResultType, Jvt::CStringW(L"2"));
  }
  // The join's reason is used directly as the launch type. Reason 3, an accepted call, later makes
  // FillLaunchConferenceParameter write the callee fields, so this has to run before it.
  params->SetLaunchType(join.reason);
  params->SetInt(conf_lcp::kAcceptPhoneCall, join.isAcceptPhoneCall);
  params->SetInt(conf_lcp::kJoinOption, join.isAutoAccept);
  params->SetText(conf_lcp::kJoinIdText, join.pairingCode);
  params->SetText(conf_lcp::kJoinText2, join.previousPairingCode);
  params->SetInt(conf_lcp::kJoinValue, join.value);
  params->SetText(conf_lcp::kJoinText3, join.roomSecret);
  if (item != nullptr) {
    if (const KV_webservice::MeetingJoinInfo* info = item->GetJoinInfo()) {
      params->SetText(conf_lcp::kJoinUrl, info->joinUrl);
    }
  }
  // The three room items are written as a set, and only when the token text, roomValue1 and the
  // device text are all present. roomValue1 only opens this gate; the value sent as the schedule
  // option is roomValue2.
  if (!join.roomText.IsEmpty() && join.roomValue1 != 0 && !join.text4.IsEmpty()) {
    SetPT(params, conf_record::kJoinRoomToken, Widen(join.roomText));
    SetPT(params, conf_record::kJoinDeviceId, join.text4);
    SetPT(params, conf_record::kJoinScheduleOption, Decimal(join.roomValue2));
  }
}

void FillStartLaunchParameter(const InviteToVideoCallParam* invite, IMeetingItem* item,
                              ILaunchConfParam* params, const Jvt::CStringW& sipVideoCallRequestId) {
  if (params == nullptr) return;
  if (!sipVideoCallRequestId.IsEmpty()) {
    SetPT(params, conf_record::kSipVideoCallRequestId, sipVideoCallRequestId);
    SetPT(params, conf_record::kSipVideoCallResultType, Jvt::CStringW(L"1"));
  }
  if (invite != nullptr) {
    params->SetInt(conf_lcp::kInviteeCount, static_cast<int64_t>(invite->invitees.size()));
    // Only a lone invitee with a phone number is passed as text. Three invitees give a count of 3
    // and no text.
    if (invite->invitees.size() == 1 && !invite->invitees[0].phoneNumber.IsEmpty()) {
      params->SetText(conf_lcp::kInviteeText, invite->invitees[0].phoneNumber);
    }
    if (!invite->caption.IsEmpty()) params->SetText(conf_lcp::kInvitationMemo, invite->caption);
    // The lowest bit of the meeting option marks a call; the common fill tests the same bit before
    // it reads the callee back. Only the first invitee becomes the callee, however many there are,
    // and the list set here holds that one entry.
    if (item != nullptr && (item->GetMeetingOption() & 1) != 0 && !invite->invitees.empty()) {
      const InviteeEntry& first = invite->invitees[0];
      KV_webservice::MeetingCallee callee;
      callee.texts[0] = first.name;
      callee.texts[1] = first.jid;
      // Slot 2 is the identifier to reach the callee by: the jid if there is one, else the phone
      // number. Slot 1 stays the plain jid and may be empty, so the order of the slots must match
      // what the common fill reads.
      callee.texts[2] = first.jid.IsEmpty() ? first.phoneNumber : first.jid;
      callee.texts[3] = first.picture;
      item->SetCallees({callee});
    }
  }
  // A start is type 1 even without an invite, so its callee fields depend on the option bit alone,
  // not on the type 3 test in the common fill.
  params->SetLaunchType(1);
  if (invite != nullptr) {
    // Kind 3 sets both the second and third flags, so the third refines the second rather than
    // excluding it.
    params->SetInt(conf_lcp::kStartFlag1, invite->kind == 1 ? 1 : 0);
    params->SetInt(conf_lcp::kStartFlag2, invite->kind == 2 || invite->kind == 3 ? 1 : 0);
    params->SetInt(conf_lcp::kStartFlag3, invite->kind == 3 ? 1 : 0);
  }
}

// Starts from all zeros, so a policy that gives no answer counts as no restriction.
void InitITPackageConfiguration(ITPackageConfiguration* out) {
  *out = ITPackageConfiguration{};
  auto take = [](int id, int32_t* flag) {
    bool value = false;
    // The flag changes only on a result of 1; any other result leaves the zero set above.
    if (Jvt::QueryBooleanPolicyValueFromMemory(id, &value) == 1) *flag = value ? 1 : 0;
  };
  take(38, &out->disableScreenShare);
  take(39, &out->disableChat);
  take(40, &out->disableFileTransfer);
  take(45, &out->disableLocalRecording);
  take(46, &out->disableCloudRecording);
  take(47, &out->disableSendVideo);
  take(50, &out->disableRecvVideo);
  take(51, &out->disableAnnotation);
  // Derived, not queried, so it must come after both video policies are taken. Sending disabled
  // with receiving allowed gives 0 here; only both together give 1.
  out->disableVideo = out->disableSendVideo != 0 && out->disableRecvVideo != 0 ? 1 : 0;
  JVT_LOG(1) << "[CTQNConfInstanceMgr::InitITPackageConfiguration] DisableScreenShare:"
             << out->disableScreenShare << " DisableChat:" << out->disableChat
             << " DisableFT:" << out->disableFileTransfer
             << " DisableLocalRecording:" << out->disableLocalRecording
             << " DisableCMR:" << out->disableCloudRecording
             << " DisableSendVideo:" << out->disableSendVideo
             << " DisableRecvVideo:" << out->disableRecvVideo
             << " DisableVideo:" << out->disableVideo
             << " DisableAnnotatation:" << out->disableAnnotation;
}

// Runs after FillJoinLaunchParameter or FillStartLaunchParameter, because step 12 reads the launch
// type they stored and the callee a start puts in the item. The order of the steps matters as
// well: the user name is written in steps 4, 5 and 6, each overriding the one before.
int32_t FillLaunchConferenceParameter(IConfLaunchHost* host, IMeetingItem* item,
                                      ILaunchConfParam* params,
                                      const Jvt::UserAccountRecord* account) {
  if (params == nullptr || host == nullptr) return 0;
  // 1. Times.
  SetPT(params, conf_record::kInitTime, Decimal(host->GetCreationTime()));
  // This is the moment of the fill, while the init time above is when the manager was created, so
  // the two can lie far apart.
  SetPT(params, conf_record::kInitVideoAppTime, Decimal(Jvt::Time::Now().ToInternalValue()));
  // 2. The meeting item (the parameters own it from here on).
  if (item != nullptr) params->SetMeetingItem(item);
  // 3. Account options and network settings.
  COrvaAccountManager* manager = host->GetAccountManager();
  if (manager != nullptr) {
    // These options come from the account manager even when step 4 takes the identity from a
    // separate account record.
    const uint64_t option2 = manager->GetOption2();
    params->SetInt(conf_lcp::kUserOption, static_cast<int64_t>(manager->GetUserOption()));
    params->SetInt(conf_lcp::kUserOption2, static_cast<int64_t>(option2));
    const Jvt::CStringW* dscp = manager->GetCustomDSCP();
    if (dscp != nullptr && !dscp->IsEmpty()) SetAgent(params, conf_record::kNetDscp, *dscp);
    // Bit 61 switches bandwidth limits on. The one must be 64 bits wide before the shift, as
    // shifting a plain int that far is undefined. The enable item is written even when the limit
    // list turns out empty.
    if ((option2 & (uint64_t{1} << 61)) != 0) {
      SetAgent(params, conf_record::kNetBandwidthEnable, Jvt::CStringW(L"1"));
      Jvt::CStringW limits;
      manager->GetBandwidthLimitListString(&limits);
      if (!limits.IsEmpty()) SetAgent(params, conf_record::kNetBandwidth, limits);
    }
  }
  // 4. Identity.
  if (account != nullptr) {
    Jvt::CStringW snsId;
    account->GetSNSID(&snsId);
    // A record passed by the caller wins over the signed-in account, and is used without asking
    // whether anyone is logged in.
    WriteIdentity(params, account->screenName, account->userId, snsId, account->loginType,
                  account->bigPictureUrl, account->vcardPath, account->smallPictureUrl,
                  account->email, account->accountType);
    // The token is written here without an empty check, so the item exists even for a record
    // without one. Only the sizes of the token and the key reach the log, never their text.
    SetPT(params, conf_record::kJoinOrvaToken, Widen(account->localToken));
    SetPT(params, conf_record::kJoinQak, Widen(account->accessKey));
    JVT_LOG(1) << "[CTQNConfInstanceMgr::FillLaunchConferenceParameter] Written Acc:"
               << account->screenName << " UID:" << account->userId << " snsID:" << snsId
               << " snsType:" << account->loginType << " acctype:" << account->accountType
               << " token size:" << account->localToken.GetLength()
               << " qak size:" << account->accessKey.GetLength();
  } else if (manager != nullptr && host->IsPTHasBeenLogin() != 0) {
    WriteIdentity(params, manager->GetUserName(), manager->GetUserID(), manager->GetSNSID(),
                  manager->GetLoginType(), manager->GetBigPictureUrl(),
                  manager->GetLocalPicturePath(), manager->GetSmallPictureUrl(),
                  manager->GetEmail(), manager->GetAccountType());
    // The refresh token goes under the same key as a record's local token, so the reader has one
    // place to look whichever branch ran.
    SetPT(params, conf_record::kJoinOrvaToken, manager->GetRefreshToken());
    Jvt::CStringA eventLog;
    // A null log leaves the copy empty, which then skips the item and logs a length of 0.
    if (const Jvt::CStringA* log = manager->GetEventLogText()) eventLog = *log;
    if (!eventLog.IsEmpty()) SetPT(params, conf_record::kUserEventLog, Widen(eventLog));
    Jvt::CStringA profile;
    manager->GetUserProfileB64(&profile);
    if (!profile.IsEmpty()) SetPT(params, conf_record::kUserProfileB64, Widen(profile));
    JVT_LOG(1) << "[CTQNConfInstanceMgr::FillLaunchConferenceParameter] Written user name:"
               << manager->GetUserName() << " accType:" << manager->GetAccountType()
               << " Event log:" << eventLog.GetLength();
  } else {
    JVT_LOG(1) << "[CTQNConfInstanceMgr::FillLaunchConferenceParameter] : IsPTHasBeenLogin = 0";
    // Reached when nobody is logged in or there is no account manager, provided no record was
    // passed. Of the identity fields only the e-mail is set here; a name can still come from the
    // next two steps.
    const Jvt::CStringW email = MakeSignedOutEmail(host->GetDeviceID());
    params->SetText(conf_lcp::kEmail, email);
    JVT_LOG(1) << "[CTQNConfInstanceMgr::FillLaunchConferenceParameter] Written email:" << email;
  }
  // 5. The name for meetings.
  const Jvt::CStringW meetingName = host->GetMeetingUserName();
  // Replaces the name from step 4. When the meeting name is empty, the saved join name is tried
  // instead, and it too overrides an account's screen name; if both are empty, the step 4 name
  // stays.
  if (!meetingName.IsEmpty()) {
    params->SetText(conf_lcp::kUserName, meetingName);
  } else {
    bool read = false;
    const Jvt::CStringW saved = ReadSetting(kSavedNameForJoin, &read);
    if (read && !saved.IsEmpty()) params->SetText(conf_lcp::kUserName, saved);
  }
  // 6. The meeting item's values, join source and typed-in name.
  if (item != nullptr) {
    // The parameters own the item by now, but this function keeps reading it through the raw
    // pointer until step 13, so nothing in between may replace or release it.
    params->SetInt(conf_lcp::kMeetingNumber, item->GetMeetingNumber());
    params->SetInt(conf_lcp::kOriginalMeetingNumber, item->GetOriginalMeetingNumber());
    params->SetInt(conf_lcp::kMeetingOption, item->GetMeetingOption());
    params->SetInt(conf_lcp::kMeetingOption2, item->GetMeetingOption2());
    const KV_webservice::MeetingLaunchSource source = item->GetLaunchSource();
    if (!source.uss.IsEmpty()) SetPT(params, conf_record::kJoinPageUss, source.uss);
    if (!source.source.IsEmpty()) SetPT(params, conf_record::kJoinPageSource, source.source);
    const Jvt::CStringW typed = item->GetUserName();
    // A typed name has the last word. With account name "Room A", meeting name "Lobby" and typed
    // name "Guest", the process is told "Guest".
    if (!typed.IsEmpty()) {
      params->SetText(conf_lcp::kUserName, typed);
      // The typed name is also recorded on its own, unless an earlier fill or update has already
      // set the second name field.
      if (params->GetText(conf_lcp::kSecondUserName).IsEmpty()) {
        SetPT(params, conf_record::kUserInputName, typed);
      }
    }
  }
  // 7. Device identity and the join's tracking code.
  const Jvt::CStringW deviceId = host->GetDeviceID();
  params->SetText(conf_lcp::kDeviceId, deviceId);
  params->SetText(conf_lcp::kDeviceId2, deviceId);
  params->SetText(conf_lcp::kJoinTrackingCode, Jvt::GetOrvaJoinMeetingTrackingCode());
  // 8. System description.
  Jvt::CStringW system;
  host->GetSystemText(&system);
  params->SetText(conf_lcp::kSystemDescription, system);
  // 9. Peer-to-peer probe results.
  int32_t nat = 1;
  Jvt::CStringW publicAddress, localAddress, externalAddress;
  int16_t port = 0;
  host->GetP2PInfo(&nat, &publicAddress, &localAddress, &externalAddress, &port);
  params->SetInt(conf_lcp::kNatResult, nat);
  params->SetText(conf_lcp::kPublicAddress, publicAddress);
  // A port of 0 stands for no mapping, so this text and the number in mapped_port cannot disagree.
  params->SetText(conf_lcp::kPortMapped, Jvt::CStringW(port != 0 ? L"true" : L"false"));
  params->SetText(conf_lcp::kLocalAddress, localAddress);
  params->SetText(conf_lcp::kExternalAddress, externalAddress);
  // The host returns a signed 16-bit port, so ports above 32767 arrive negative. Going through
  // uint16_t restores them: 50000 arrives as -15536 and is written as 50000, where a direct
  // widening would store the negative number.
  params->SetInt(conf_lcp::kMappedPort, static_cast<uint16_t>(port));
  // 10. Whether the meeting number came from the user interface.
  SetPT(params, conf_record::kJoinPageNumberFromUI,
        Jvt::CStringW(host->IsCnFromUI() != 0 ? L"1" : L"0"));
  // 11. Ping server.
  Jvt::CStringW ping;
  // Without a ping server the field is left alone rather than blanked.
  if (host->GetPingServer(&ping) != 0) params->SetText(conf_lcp::kPingServer, ping);
  // 12. The callee of a call.
  if (item != nullptr &&
      ((item->GetMeetingOption() & 1) != 0 || params->GetLaunchType() == 3)) {
    // Covers calls marked by the option bit and accepted calls of launch type 3. The list may
    // still be empty, and then none of the callee fields is written.
    const std::vector<KV_webservice::MeetingCallee> callees = item->GetCallees();
    if (!callees.empty()) {
      const KV_webservice::MeetingCallee& c = callees[0];
      // A name of one space counts as blank, so the jid in slot 1 is shown instead of an invisible
      // name.
      const bool firstBlank = c.texts[0].IsEmpty() || c.texts[0] == L" ";
      params->SetText(conf_lcp::kCallee1, firstBlank ? c.texts[1] : c.texts[0]);
      // The field numbers do not follow the slot numbers: callee2 takes slot 3, the picture, and
      // callee3 takes slot 2, the jid or phone number.
      params->SetText(conf_lcp::kCallee2, c.texts[3]);
      params->SetText(conf_lcp::kCallee3, c.texts[2]);
    }
  }
  // 13. The item's text, else the web service's.
  const Jvt::CStringW itemText = item != nullptr ? item->GetMeetingInfoText() : Jvt::CStringW();
  // The item's own text wins, and the web service is asked only when it is empty. If both are
  // empty, the field is not written.
  if (!itemText.IsEmpty()) {
    params->SetText(conf_lcp::kItemOrAppText, itemText);
  } else {
    const Jvt::CStringW appText = host->GetWebServiceText();
    if (!appText.IsEmpty()) params->SetText(conf_lcp::kItemOrAppText, appText);
  }
  // 14. Notification status and the service's end points.
  params->SetText(conf_lcp::kNotificationStatus, host->GetNotificationStatusText());
  EndPointsRecord endPoints;
  host->GetEndPoints(&endPoints);
  // Every end point is written, empty ones included, under names from end_point_0 up. The index is
  // the only link between a value and its meaning, so the order in EndPointsRecord must not change
  // on one side alone.
  for (int i = 0; i < EndPointsRecord::kFieldCount; ++i) {
    const std::string name = conf_lcp::kEndPointPrefix + std::to_string(i);
    params->SetText(name.c_str(), endPoints.values[i]);
  }
  // 15. The web service's cluster.
  const Jvt::CStringA cluster = host->GetClusterText();
  if (!cluster.IsEmpty()) SetPT(params, conf_record::kWebServiceCluster, Widen(cluster));
  // 16. Policy restrictions.
  ITPackageConfiguration config;
  InitITPackageConfiguration(&config);
  // Pairs each flag with its record key so that one loop can write them. A new restriction needs a
  // flag in ITPackageConfiguration, a query in InitITPackageConfiguration and a row here.
  const std::pair<int32_t, const wchar_t*> policies[] = {
      {config.disableScreenShare, conf_record::kDisableScreenShare},
      {config.disableChat, conf_record::kDisableChat},
      {config.disableFileTransfer, conf_record::kDisableFileTransfer},
      {config.disableLocalRecording, conf_record::kDisableLocalRecord},
      {config.disableCloudRecording, conf_record::kDisableCloudRecord},
      {config.disableSendVideo, conf_record::kDisableSendVideo},
      {config.disableRecvVideo, conf_record::kDisableRecvVideo},
      {config.disableVideo, conf_record::kDisableVideo},
      {config.disableAnnotation, conf_record::kDisableAnnotation},
  };
  for (const auto& [on, key] : policies) {
    // Only active restrictions are written; a missing key means not restricted. With both video
    // directions disabled, three items go out: send, receive and the combined one.
    if (on != 0) SetPT(params, key, Jvt::CStringW(L"true"));
  }
  // 17. Multi-join.
  if (host->IsMultiJoinAllowed() != 0) SetPT(params, conf_record::kIsMultiJoin, Jvt::CStringW(L"true"));
  // 18. Reminded recordings.
  const Jvt::CStringW reminded = host->GetRemindedRecordingText();
  if (!reminded.IsEmpty()) SetPT(params, conf_record::kRemindedRecordingConfUuids, reminded);
  // 19. One-time defaults: each reaches the next meeting only.
  for (const wchar_t* key : {conf_record::kDefaultMuteAudio, conf_record::kDefaultMuteVideo}) {
    // Empty when the setting is missing or was used up by an earlier fill; the item is still
    // written, with empty text.
    const Jvt::CStringW value = ReadSetting(key);
    SetPT(params, key, value);
    if (Jvt::IOrvaAppPropData* settings = Jvt::GetOrvaAppPropData()) {
      // Clearing must follow the read, or the value would be lost before it is passed on. The fill
      // itself uses the value up, whether or not a process is then started.
      settings->SetStringValue(key, L"", kFillSettingsSection, 0);
    }
  }
  return 1;
}
