#include "kestrinptappmodule/accounts/AccountDoubles.h"

#include <new>

#include "kestrinptappmodule/RecordingDouble.h"
#include "kestrinptappmodule/accounts/FBAuthHelper.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/main_store.h"

namespace {

// Recorder is a private base, so callers holding a COrvaAccountManager see nothing of the
// recording or the answers. A new method must take its value from the source its counterpart
// writes to, otherwise a setter and its getter drift apart.
class AccountManagerDouble final : public COrvaAccountManager, kvptapp_double::Recorder {
 public:
  // Supplies the constructor that takes the log pointer which NewAccountManagerDouble passes on.
  KV_DOUBLE_CTOR(AccountManagerDouble, "COrvaAccountManager")
  KV_DOUBLE_OP(void, Init, ())
  int32_t UsesGoogleCalendar() override { return Answers().usesGoogleCalendar ? 1 : 0; }
  // The answers hold booleans while the interface returns integers, hence the conversion to 1 or
  // 0.
  int32_t UsesExchangeCalendar() override { return Answers().usesExchangeCalendar ? 1 : 0; }
  KV_DOUBLE_QUERY(Jvt::CStringW, GetGoogleAccessToken, ())
  Jvt::CStringW GetDisplayText() override { return Answers().myName; }
  Jvt::CStringW GetUserId() override { return Answers().userId; }
  KV_DOUBLE_QUERY(Jvt::CStringW, GetAccountId, ())
  int32_t PassPushValue(int32_t value) override { return value; }
  KV_DOUBLE_QUERY(Jvt::CStringW, GetBigPictureUrl, ())
  KV_DOUBLE_QUERY(Jvt::CStringW, GetSmallPictureUrl, ())
  KV_DOUBLE_QUERY(int32_t, GetSignOutEventValue, ())
  KV_DOUBLE_QUERY(Jvt::CStringW, GetSignInToken, ())
  int32_t IsOptionBit24Clear() override { return (Answers().accountOptionWord >> 24 & 1) ? 0 : 1; }
  // The same word feeds IsOptionBit24Clear, so the two cannot disagree. The shift there binds
  // before the mask: a word of 0x1000000 shifts to 1 and answers 0, and a word of 0 answers 1.
  uint64_t GetAccountOptionWord() override { return Answers().accountOptionWord; }
  uint64_t GetOption2() override { return Answers().option2; }
  KV_DOUBLE_OP(int32_t, SignInForType0, (int32_t, int32_t))
  KV_DOUBLE_QUERY(int32_t, GetVirtualBackgroundStatus, ())
  KV_DOUBLE_QUERY(void, GetBackgroundImageList, (std::vector<BackgroundImageEntry>*))
  void SetLoginType(int32_t type) override {
    // The type is kept as given, without a range check, and GetLoginType answers it until another
    // call or SignOutActiveAccount changes it.
    Rec("SetLoginType");
    login_type_ = type;
  }
  KV_DOUBLE_OP(int32_t, SignInForType2, (int32_t, int32_t))
  KV_DOUBLE_OP(void, StoreOngoingMeeting, (const void*))
  KV_DOUBLE_OP(int32_t, SignInForType100, ())
  KV_DOUBLE_QUERY(int32_t, GetListEntryCount, ())
  KV_DOUBLE_QUERY(int32_t, GetListEntry, (int32_t, AccountListEntry*))
  KV_DOUBLE_OP(int32_t, SignInForType101, ())
  KV_DOUBLE_QUERY(int32_t, GetTelephoneProviderCount, ())
  KV_DOUBLE_QUERY(uint32_t, QueryJoinOptions, ())
  KV_DOUBLE_QUERY(int32_t, OptionTest165, ())
  KV_DOUBLE_QUERY(int32_t, OptionTest166, ())
  KV_DOUBLE_QUERY(int32_t, OptionTest167, ())
  KV_DOUBLE_QUERY(int32_t, OptionTest168, ())
  KV_DOUBLE_QUERY(int32_t, OptionTest169, ())
  KV_DOUBLE_OP(void, StoreProfileText, (const Jvt::CStringW&))
  KV_DOUBLE_QUERY(int32_t, IsJoinMultiMeetingAllowed, ())
  int32_t GetLoginType() override { return login_type_; }
  KV_DOUBLE_QUERY(int32_t, IsOrvaWebServiceLogin, ())
  KV_DOUBLE_QUERY(Jvt::CStringW, GetRoomPresence, (int32_t))
  KV_DOUBLE_OP(void, SetRoomPresence, (int32_t, const Jvt::CStringW&))
  KV_DOUBLE_OP(void, ResetRoomPresenceRecord, ())
  int32_t GetSSOCloudType() override { return sso_cloud_; }
  // Unlike the other recordings written out here, this one includes the argument: a cloud of 2 is
  // recorded as SetSSOCloudType(2), so a log can be checked for the value as well as for the call.
  void SetSSOCloudType(int32_t cloud) override {
    Rec(("SetSSOCloudType(" + std::to_string(cloud) + ")").c_str());
    sso_cloud_ = cloud;
  }
  KV_DOUBLE_OP(void, SetMyJID, (const Jvt::CStringW&, const Jvt::CStringW&))
  // The two sign-outs act on the host store as the accounts subsystem will.
  void SignOutActiveAccount() override {
    Rec("SignOutActiveAccount");
    Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
    Jvt::UserAccountRecord active;
    Jvt::CStringW key;
    // Only a result of 1 means that the record was filled; otherwise nothing is removed from the
    // store.
    if (store != nullptr && store->ReadActiveAccount(&active) == 1) {
      // The store is addressed by login type and key together, and the key is derived from the
      // record just read, so the read has to come first.
      active.GetSNSID(&key);
      store->RemoveAccount(active.loginType, key.GetString());
    }
    // Stands outside the condition, so the double counts as signed out even when there was no
    // store or no active account.
    login_type_ = 102;
  }
  // Keeps the saved account but strips what would sign it in again, then makes it inactive.
  // Without a store or an active account it returns early and changes nothing beyond the
  // recording. The member login_type_ is not touched, in contrast to SignOutActiveAccount.
  void ClearActiveAccountToken() override {
    Rec("ClearActiveAccountToken");
    Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
    Jvt::UserAccountRecord a;
    if (store == nullptr || store->ReadActiveAccount(&a) != 1) return;
    // A type 100 record without an email is removed altogether; a type 100 record with an email,
    // like every other type, is kept with its tokens emptied.
    if (a.loginType == 100 && a.email.IsEmpty()) {
      store->RemoveAccount(a.loginType, a.email.GetString());
    } else {
      // These lines change only the local copy; the store sees the emptied fields when SaveAccount
      // runs after them. A new token field in the record needs a line here, or it would survive
      // the clearing.
      a.localToken.Empty();
      a.password.Empty();
      a.facebookToken.Empty();
      a.googleAccessToken.Empty();
      a.googleRefreshToken.Empty();
      a.ssoToken.Empty();
      // The 0 is the makeActive argument, so saving does not ask the store to activate the
      // account.
      store->SaveAccount(a, 0);
    }
    // Runs after both branches, so the store's active account moves to type 102 whether the record
    // was removed or saved.
    store->SetActiveAccount(102, L"");
  }
  KV_DOUBLE_OP(void, SetGoogleOAuthClient, (const Jvt::CStringW&, const Jvt::CStringW&))
  KV_DOUBLE_OP(void, ClearGoogleOAuthClient, ())
  KV_DOUBLE_OP(int32_t, TakeOverLoginResult, (int32_t, int32_t, int64_t, int64_t))
  KV_DOUBLE_OP(int32_t, SetBackgroundPictureURL, (const Jvt::CStringW&))
  void GetAccountName(Jvt::CStringW* out, int32_t loginType) override {
    // For other login types the caller's text stays as it was; it is not emptied.
    if (out != nullptr && loginType == 102) *out = Answers().accountName102;
  }
  // The result tells whether the prepared name has any text. The output is written in both cases,
  // so an empty name overwrites the caller's text and answers 0. A null output is allowed and
  // still gives the result.
  int32_t GetMyName(Jvt::CStringW* out) override {
    Rec("GetMyName");
    if (out != nullptr) *out = Answers().myName;
    return Answers().myName.IsEmpty() ? 0 : 1;
  }
  // Follows GetMyName: the email is written even when empty, and only the result shows that there
  // is none.
  int32_t GetEmail(Jvt::CStringW* out) override {
    Rec("GetEmail");
    if (out != nullptr) *out = Answers().email;
    return Answers().email.IsEmpty() ? 0 : 1;
  }
  // Saved accounts are the host store's (the host library's stand-in keeps them).
  int32_t ReadActiveAccount(Jvt::UserAccountRecord* out) override {
    Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
    // Both pointers are tested before the store is called, and only a store result of 1 counts as
    // success. Reads of saved accounts are not recorded, so they do not show up between the calls
    // a log is checked for.
    return store != nullptr && out != nullptr && store->ReadActiveAccount(out) == 1 ? 1 : 0;
  }
  int32_t ReadSavedAccount(int32_t type, const Jvt::CStringW& email,
                           Jvt::UserAccountRecord* out) override {
    Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
    // The lookup uses type and email together, so the same email under another login type is a
    // different account.
    return store != nullptr && out != nullptr && store->ReadAccount(type, email.GetString(), out) == 1
               ? 1
               : 0;
  }
  void ListSavedAccounts(int32_t type, std::vector<Jvt::UserAccountRecord>* out) override {
    Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
    // Without a store the list is left as the caller passed it, not cleared.
    if (store != nullptr && out != nullptr) store->ListAccounts(type, out);
  }
  // Recorded before the store is looked up, so the call is traced even when there is no store and
  // the result is 0. The record goes to the host's store, where ReadSavedAccount and
  // ListSavedAccounts look for it.
  int32_t SaveAccount(const Jvt::UserAccountRecord& account, int32_t makeActive) override {
    Rec("SaveAccount");
    Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
    return store != nullptr && store->SaveAccount(account, makeActive) ? 1 : 0;
  }
  // Recorded first, as in SaveAccount; 0 means that there was no store or that the store reported
  // no removal.
  int32_t RemoveAccount(int32_t type, const Jvt::CStringW& email) override {
    Rec("RemoveAccount");
    Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
    return store != nullptr && store->RemoveAccount(type, email.GetString()) ? 1 : 0;
  }
  KV_DOUBLE_OP(int32_t, DecideRoomLogo, (const Jvt::CStringW&))
  KV_DOUBLE_OP(int32_t, StoreRoomLogo, (const Jvt::CStringW&, const Jvt::CStringW&))
  KV_DOUBLE_OP(void, OnProfileAmendmentRequest, (const AmendmentRequestInfo&))
  KV_DOUBLE_QUERY(int32_t, TakeDueProfileAmendment, (int64_t, std::vector<ProfileAmendmentEntry>*))
  KV_DOUBLE_OP(void, MergeProfileAmendment, (const void*, ProfileMergeResult*))
  KV_DOUBLE_OP(void, TakeOverUserProfile, (const void*))
  KV_DOUBLE_OP(void, StoreRefreshedChatToken, (const Jvt::CStringW&))
  KV_DOUBLE_OP(void, StoreChatToken, (const Jvt::CStringW&))
  KV_DOUBLE_QUERY(Jvt::CStringW, GetMessengerText, (int32_t))
  KV_DOUBLE_OP(int32_t, StoreScreenName, (const Jvt::CStringW&))
  void SetDeviceScreenName(const Jvt::CStringW& name) override {
    // The name is remembered in a member and not in Answers(), so GetDeviceScreenName gives an
    // empty text until this has been called.
    Rec("SetDeviceScreenName");
    device_name_ = name;
  }
  void GetDeviceScreenName(Jvt::CStringW* out) override {
    if (out != nullptr) *out = device_name_;
  }
  KV_DOUBLE_QUERY(int32_t, LookupKeyedText, (const Jvt::CStringW&, Jvt::CStringW*))
  KV_DOUBLE_QUERY(Jvt::CStringW, GetAccessToken, ())
  Jvt::CStringW GetSSOSignOutURL() override { return Answers().ssoSignOutURL; }
  Jvt::CStringW GetSecondInvitationMailSubject() override { return Answers().mailSubject; }
  Jvt::CStringW GetSecondInvitationMailBody() override { return Answers().mailBody; }
  KV_DOUBLE_QUERY(Jvt::CStringW, GetMeetingProfileText, ())
  KV_DOUBLE_QUERY(bool, HasMessengerLogin, ())
  KV_DOUBLE_OP(void, UpdateUserToken, (const Jvt::CStringW&))
  KV_DOUBLE_QUERY(void, GetRoomSystemList, (std::vector<RoomSystemCallInfo>*))
  KV_DOUBLE_QUERY(int32_t, IsRoomSystemCallAllowed, ())
  KV_DOUBLE_QUERY(int32_t, IsRoomSystemCallEnabled, ())
  KV_DOUBLE_QUERY(int32_t, NeedRefreshGoogleAccessToken, (int32_t*, int64_t))
  KV_DOUBLE_OP(void, OrvaPresence_SetGoogleAccessToken, (const Jvt::CStringW&, int32_t))
  KV_DOUBLE_OP(void, SetEWSAccessToken, (const Jvt::CStringW&, int32_t))
  KV_DOUBLE_OP(void, RestEWSAccessTokenInterval, ())
  KV_DOUBLE_QUERY(int32_t, NeedRefreshEWSAccessToken, (int64_t))
  KV_DOUBLE_OP(void, UpdateDeviceUserPicUrl, (const Jvt::CStringW&, const Jvt::CStringW&))
  KV_DOUBLE_OP(void, UpdateDeviceUserPicLocalPath, (const Jvt::CStringW&))
  KV_DOUBLE_OP(void, UpdateDeviceUserName, (const Jvt::CStringW&, const Jvt::CStringW&))
  KV_DOUBLE_OP(void, UpdateUserColRegion, (const Jvt::CStringW&))
  KV_DOUBLE_OP(void, OrvaPresence_SetCameraConfigList, (const Jvt::CStringW&))
  KV_DOUBLE_OP(void, UpdateCalendarConfig, (const void*))
  KV_DOUBLE_OP(void, UpdateBandwidthLimitListString, (const void*))
  KV_DOUBLE_OP(void, ResetBandwidthLimitString, ())
  void StoreScheduleForUsers(const std::vector<ScheduleForUser>& users) override {
    // The new list replaces the old one completely, so storing an empty list clears it.
    Rec("StoreScheduleForUsers");
    schedule_for_ = users;
  }
  // Hands out a copy, so changes the caller makes to its list do not reach the stored one.
  void GetScheduleForUsers(std::vector<ScheduleForUser>* out) override {
    if (out != nullptr) *out = schedule_for_;
  }
  KV_DOUBLE_OP(void, MergeFileIntegration, (const void*, void*, int32_t))
  int64_t GetPersonalMeetingNumber() override { return Answers().personalMeetingNumber; }
  Jvt::CStringW GetPMIThirdPartyAudioText() override { return Answers().pmiAudioText; }
  // Writes into the answers themselves instead of a member, so GetPMIThirdPartyAudioText returns
  // the new text and the prepared one is lost.
  void SetPMIThirdPartyAudioText(const Jvt::CStringW& text) override {
    Rec("SetPMIThirdPartyAudioText");
    Answers().pmiAudioText = text;
  }
  int32_t IsPolicy21Overridden() override { return Answers().policy21Overridden ? 1 : 0; }
  int32_t GetMeetingInfoSerializerFlag() override { return Answers().serializerFlag ? 1 : 0; }

 private:
  // Starts at 102, the value SignOutActiveAccount also restores, so a fresh double looks the same
  // as one that has signed out.
  int32_t login_type_ = 102;
  int32_t sso_cloud_ = 0;
  Jvt::CStringW device_name_;
  std::vector<ScheduleForUser> schedule_for_;
};

// Replaces the browser side of the sign-in: loading succeeds or fails as the answers say, and the
// environment is only a number passed between the caller and this object.
class FBAuthHelperDouble final : public CFBAuthHelper, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(FBAuthHelperDouble, "CFBAuthHelper")
  bool LoadBrowserLibrary() override {
    Rec("LoadBrowserLibrary");
    return Answers().browserLoads;
  }
  // Always answers 7, a nonzero handle, and does not store it. The caller has to pass it to
  // SetBrowserEnvironment before GetBrowserEnvironment returns it; until then that method answers
  // 0.
  intptr_t InitBrowserEnvironment() override {
    Rec("InitBrowserEnvironment");
    return 7;
  }
  void SetBrowserEnvironment(intptr_t handle) override { handle_ = handle; }
  intptr_t GetBrowserEnvironment() override { return handle_; }
  KV_DOUBLE_OP(void, CleanupBrowserEnvironment, (intptr_t))
  KV_DOUBLE_OP(bool, Decrypt, (const Jvt::CStringA&, Jvt::CStringA*))
  KV_DOUBLE_QUERY(bool, IsIssuedState, (const Jvt::CStringW&))
  KV_DOUBLE_OP(void, OpenFacebookSignOut, (const Jvt::CStringW&))
  KV_DOUBLE_OP(void, OpenGoogleSignOut, ())
  KV_DOUBLE_OP(void, OpenSSOSignOut, (const Jvt::CStringW&))
  bool IsLoginState8(int32_t state) override { return state == 8; }
  KV_DOUBLE_OP(void, ParseAccessToken, (const Jvt::CStringW&))

 private:
  intptr_t handle_ = 0;
};

}  // namespace

// A failed allocation gives null instead of an exception, so the result must be checked before
// use. Nothing here keeps or deletes the object; that is left to whoever receives it.
COrvaAccountManager* NewAccountManagerDouble(std::vector<std::string>* log) {
  return new (std::nothrow) AccountManagerDouble(log);
}
// Same terms as the account manager's function: null when memory runs out, and the object passes
// to the receiver.
CFBAuthHelper* NewFBAuthHelperDouble(std::vector<std::string>* log) {
  return new (std::nothrow) FBAuthHelperDouble(log);
}
