// Plain records the application object, the account manager, the meeting and telephone code
// pass around. Every record starts with zero numbers and empty texts unless a default is
// given; copies copy every field by value (nothing is shared with the source). The launch
// record (PTJoinParam) lives with the web-service module, the saved account
// (UserAccountRecord) with the host library, FileTransferEventInfo with the messenger.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMFileSize.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/optional_field.h"
#include "outside/websvc/room_web.h"

namespace KV_webservice {
class LoginUserRecord;
}  // namespace KV_webservice

// A setting: its kind or flag and its text.
struct IntStringPair {
  int32_t value = 0;
  Jvt::CStringW text;
  bool operator==(const IntStringPair&) const = default;
};
struct IntStringPairA {
  int32_t value = 0;
  Jvt::CStringA text;
  bool operator==(const IntStringPairA&) const = default;
};

// The large settings record of the application object.
struct KVPTAppSettingsRecord {
  IntStringPair pairs[46];
  int64_t scalars[33] = {};
  std::map<Jvt::CStringW, Jvt::CStringW> mapA;
  std::map<Jvt::CStringW, Jvt::CStringW> mapB;
  Jvt::CStringW tail;
};

// The telephone user's information.
struct PBXUserInfo {
  IntStringPair first[3];
  int32_t scalars[4] = {};
  IntStringPair rest[8];
};

// The key record: a value, a text, four values.
struct KVPTAppKeyRecord {
  int32_t value = 0;
  Jvt::CStringW text;
  int32_t values[4] = {};
  bool operator==(const KVPTAppKeyRecord&) const = default;
};

// The call to a room system (the application object's current one is call_room_dev_).
struct RoomSystemCallInfo {
  Jvt::CStringW name;
  Jvt::CStringW ip;
  Jvt::CStringW e164num;
  int32_t type = 1;
  int32_t encrypt = 2;

  bool HasAddress() const { return !ip.IsEmpty() || !e164num.IsEmpty(); }
  bool Matches(const RoomSystemCallInfo& other) const {
    return ip == other.ip && e164num == other.e164num && type == other.type;
  }
};

struct CodeTextPair {
  int32_t code = 0;
  Jvt::CStringW text1;
  Jvt::CStringW text2;
  bool operator==(const CodeTextPair&) const = default;
};

// StringWithTwoLists and ScheduleForUser are the web-service records of room_web.h.

struct InviteeEntry {
  Jvt::CStringW name;
  Jvt::CStringW jid;
  Jvt::CStringW picture;
  Jvt::CStringW phoneNumber;
  bool operator==(const InviteeEntry&) const = default;
};

// The people of a video call.
struct InviteToVideoCallParam {
  int32_t kind = 0;
  Jvt::CStringW caption;
  Jvt::CStringW emails;
  Jvt::CStringW sessionId;
  std::vector<InviteeEntry> invitees;

  // Appends an entry with a new jid, else one with a new phone number; never replaces one.
  void AddInvitee(const InviteeEntry& entry);
  const InviteeEntry* FindByJid(const Jvt::CStringW& jid) const;
  const InviteeEntry* FindByPhoneNumber(const Jvt::CStringW& phone) const;
  // The entry's four texts into the outputs, replacing what they held; an index at or past the
  // count empties the outputs.
  void GetInvitee(uint32_t index, Jvt::CStringW* name, Jvt::CStringW* jid, Jvt::CStringW* picture,
                  Jvt::CStringW* phoneNumber) const;
  // The addresses joined with ";" (none after the last).
  void SetEmails(const std::vector<Jvt::CStringW>& addresses);
  // Destroys and frees a record made with new.
  static void DeleteObject(InviteToVideoCallParam* param) { delete param; }
};

// One invitee of a meeting invitation.
struct InviteBuddyInfo {
  InviteBuddyInfo() = default;
  InviteBuddyInfo(const Jvt::CStringW& given1, const Jvt::CStringW& given2, int32_t givenValue)
      : givenText1(given1), givenText2(given2), givenValue(givenValue) {}
  // Fills the two first values, the first text, the two values behind the second text, the
  // second text, two further values and the last of the three texts.
  void Set(int32_t a, int32_t b, const Jvt::CStringW& t1, int32_t c, int32_t d,
           const Jvt::CStringW& t2, int32_t e, int32_t f, const Jvt::CStringW& last);

  int32_t value1 = 0;
  int32_t value2 = 0;
  Jvt::CStringW text1;
  Jvt::CStringW text2;
  int32_t value3 = 0;
  int32_t value4 = 0;
  Jvt::CStringW givenText1;
  Jvt::CStringW givenText2;
  int32_t givenValue = 0;
  int32_t value5 = 0;
  int32_t value6 = 0;
  Jvt::CStringW texts[3];
  int32_t value7 = 0;
};

// Optional fields: a presence flag and the value, as the service's records hold them.
template <typename T>
using OptionalField = KV_webservice::Optional<T>;

// The room's settings as the web service sends them: 19 optional texts, eight optional flags
// and further optional texts.
struct RoomSettingsRecord {
  OptionalField<Jvt::CStringW> texts[19];
  OptionalField<int32_t> flags[8];
  OptionalField<Jvt::CStringW> moreTexts[4];
  bool operator==(const RoomSettingsRecord&) const = default;
};

// The record that goes with every join or acceptance of a call (the conference manager's
// join request).
struct VideoCallJoinParam {
  VideoCallJoinParam(int32_t reason, int32_t acceptPhoneCall, int32_t autoAccept,
                     Jvt::UserAccountRecord* account = nullptr)
      : reason(reason), isAcceptPhoneCall(acceptPhoneCall), isAutoAccept(autoAccept),
        account(account) {}
  int32_t reason;
  int32_t isAcceptPhoneCall;
  int32_t isAutoAccept;
  Jvt::CStringW pairingCode;
  Jvt::CStringW previousPairingCode;
  Jvt::CStringW roomSecret;
  Jvt::CStringW text4;
  int32_t value = 0;
  Jvt::CStringW text5;
  Jvt::CStringW text6;
  Jvt::UserAccountRecord* account;  // not owned: the account of a start under another account
  Jvt::CStringA roomText;
  RoomSettingsRecord roomSettings;
  int32_t roomValue1 = 0;
  int32_t roomValue2 = 0;
};
using JoinRequest = VideoCallJoinParam;

// The service end points stored after sign-in.
struct EndPointsRecord {
  enum field : int {
    kXmppServer = 0,
    kXmppServer2,
    kFileServer,
    kWebService,
    kGateway,
    kSecureGateway,
    kGatewayValid,  // "1" when the gateway end points are valid
    kAsyncServer = 9,        // the asynchronous service
    kSecureWebService = 11,  // the secure web-service address
    kFieldCount = 18,
  };
  Jvt::CStringW values[kFieldCount];
  const Jvt::CStringW& Get(field f) const { return values[f]; }
  bool HasGateway() const { return values[kGatewayValid] == L"1"; }
  bool operator==(const EndPointsRecord&) const = default;
};

// This device's registration with the notification server.
struct NOSDeviceRecord {
  int32_t deviceType = 0;
  Jvt::CStringW deviceId;
  Jvt::CStringW deviceToken;
  Jvt::CStringW furtherToken;
  Jvt::CStringW texts[4];
};

// What the user interface gets after a phone-number registration (kind 0).
struct PhoneRegisterResult {
  int32_t needVerifySMS = 0;
  Jvt::CStringW countryCode;
  Jvt::CStringW phoneNumber;
};

struct WStringPair {
  Jvt::CStringW first;
  Jvt::CStringW second;
  bool operator==(const WStringPair&) const = default;
};

// A room alert.
struct AlertEventRecord {
  int32_t value1 = 1;
  int32_t value2 = 1;
  int32_t value3 = -1;
  Jvt::CStringW text1;
  int32_t value4 = -1;
  Jvt::CStringW text2;
};

// Real-name authentication info from the meeting process.
struct RealNameAuthInfo {
  int32_t value = 0;
  Jvt::CStringW signUpURL;
  Jvt::CStringW phoneBindingURL;
};

// A sign-in answer kept while it waits for the user's privacy consent. The user record is an
// object of the web-service module; the holder frees it (ClearUser) at shutdown.
struct LoginResponseRecord {
  LoginResponseRecord() = default;
  ~LoginResponseRecord();
  LoginResponseRecord(const LoginResponseRecord&) = delete;
  LoginResponseRecord& operator=(const LoginResponseRecord&) = delete;
  void ClearUser();

  Jvt::CStringW text1;
  int32_t result = -1;
  KV_webservice::LoginUserRecord* user = nullptr;
  int32_t value1 = 0;
  std::list<Jvt::CStringW> list;
  std::map<Jvt::CStringW, Jvt::CStringW> map1;
  Jvt::CStringW text2;
  std::map<Jvt::CStringW, Jvt::CStringW> map2;
  Jvt::CStringW text3;
  Jvt::CStringW text4;
  WStringPair pair;
  Jvt::CStringA narrow;
  int32_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 100;
  int32_t value5 = 0;
  int64_t value64 = 0;
  Jvt::CStringW texts[5];
  int32_t value6 = 0;
  int32_t value7 = 0;
};

// Smaller records of the same kind.
struct LoginResultHolder {
  int32_t value1 = 0;
  int32_t value2 = 0;
  Jvt::CStringA text;
};
struct LaunchChatRecord {
  Jvt::CStringW texts[3];
  int32_t loginType = Jvt::SNS_NONE;
  Jvt::CStringW text4;
};
// What the user interface hands over to start or join a meeting with parameters.
struct SpecialJoinParam {
  Jvt::CStringW userName;
  uint64_t meetingNumber = 0;
  Jvt::CStringW password;
  int32_t videoOff = 0;
  int32_t audio = 0;
  Jvt::CStringW vanityUrl;
  int32_t value = 0;
  Jvt::CStringW text4;
  Jvt::CStringW requestId;
  uint64_t meetingOption = 0;
};
// A room's settings for a start with them (copied into the launch record).
struct RoomSettingsHolder {
  Jvt::CStringA text;
  RoomSettingsRecord settings;
  int32_t value1 = 0;
  int32_t value2 = 0;
};
struct SignInResultRecord {
  Jvt::CStringW texts[3];
  std::map<Jvt::CStringW, Jvt::CStringW> map;
  int32_t values[3] = {};
  std::list<Jvt::CStringW> list;
};
struct DataHelperList {
  Jvt::CStringW text;
  std::vector<Jvt::CStringW> texts;
};
struct RoomSystemFeedbackRecord {
  explicit RoomSystemFeedbackRecord(int32_t given = 0) : given(given) {}
  Jvt::CStringA name;
  Jvt::CStringA ip;
  Jvt::CStringA e164Num;
  int32_t given;
  int32_t success = 1;
  int32_t reason = 0;
};

// Adds a property to the crash reporter's report when the reporter is loaded in the process;
// -1 when it or its function is missing.
int CrashReport_AddProperty(const wchar_t* name, const wchar_t* value, int flag);

// The meeting process asks to confirm leaving: its reason, leave and error code, and the
// post-meeting page (with its tracking query) when the service gives one.
struct ConfLeaveInfo {
  Jvt::CStringW reason;
  int32_t leave = 0;
  int32_t errorCode = 0;
  Jvt::CStringW postMeetingURL;
};

// A key/value message of the meeting process the module does not consume itself.
struct KeyValuePair {
  Jvt::CStringW key;
  Jvt::CStringW value;
};

// The meeting process asks the user interface to call a room system into the meeting.
struct InviteRoomSystemInfo {
  Jvt::CStringW meetingId;
  uint64_t meetingNumber = 0;
  uintptr_t parentWindow = 0;
  RoomSystemCallInfo device;
};

// A digital-signage file to download: its address, where it goes and four numbers of the web
// side's, passed through.
struct DigitalSignageItem {
  Jvt::CStringW url;
  Jvt::CStringW localPath;
  int32_t numbers[4] = {0, 0, 0, 0};
};
