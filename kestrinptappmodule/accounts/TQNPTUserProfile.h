// ITQNPTUserProfile: how the room's user interface and the rest of the module read the signed-in
// user's account and profile. The room application calls the operations by their place in the
// table (the comments), so their order is part of the contract, pairs that answer alike
// included. "const T*" answers point at the account manager's member: valid while the manager
// lives, they show later changes. 32-bit answers of tests are 0 or 1. `Is<Word>Bit<n>` tests
// bit n (mask 1 << n) of the option word, `...Clear` that it is clear.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/websvc/user_profile.h"

using KV_webservice::AesKeyRecord;
using KV_webservice::AlternativeHost;
using KV_webservice::BitOptionItem;
using KV_webservice::BitOptionRecord;
using KV_webservice::CheckInConfig;
using KV_webservice::DialInCountryConfig;
using KV_webservice::FileIntegrationEntry;
using KV_webservice::FileIntegrationSetting;
using KV_webservice::PbxConfig;
using KV_webservice::ProfileItem;
using KV_webservice::ProfileListLRecord;
using KV_webservice::ProfileRecordK;
using KV_webservice::ScheduleRecord;
using KV_webservice::SipAccount;

// A list the service gives and the module only hands on as a whole.
using ProfileList = std::vector<Jvt::CStringW>;

// Three numbers of the sign-in result; the first defaults to 100.
struct SignInLimits {
  int32_t values[3] = {100, 0, 0};
};

class ITQNPTUserProfile {
 public:
  virtual const Jvt::CStringW* GetRoomAddress() = 0;  // 0
  virtual const Jvt::CStringW* GetRoomToken() = 0;  // 1
  virtual const Jvt::CStringW* GetRoomPassword() = 0;  // 2
  virtual const Jvt::CStringW* GetCalendarAccountEmail() = 0;  // 3
  virtual const BitOptionRecord* GetBitOptionRecord() = 0;  // 4
  virtual const PbxConfig* GetPbxConfig() = 0;  // 5
  virtual int32_t IsGoogleCalendarIntegration() = 0;  // 6
  virtual int32_t IsOutlookExchangeCalendarIntegration() = 0;  // 7
  virtual int32_t IsGoogleCalendarServiceConfigured() = 0;  // 8
  virtual int32_t IsExchangeServiceConfigured() = 0;  // 9
  virtual const Jvt::CStringW* GetExchangeRoomEmail() = 0;  // 10
  virtual const Jvt::CStringW* GetExchangeEWSUrl() = 0;  // 11
  virtual const Jvt::CStringW* GetExchangePassword() = 0;  // 12
  virtual const Jvt::CStringW* GetExchangeDomain() = 0;  // 13
  virtual const Jvt::CStringW* GetBackgroundPicturePath() = 0;  // 14
  virtual int32_t IsUserOptionBit40Clear() = 0;  // 15
  virtual int32_t IsUserOptionBit43() = 0;  // 16
  virtual int32_t IsUserOptionBit58() = 0;  // 17
  virtual const Jvt::CStringW* GetRoomSupportEmail() = 0;  // 18
  virtual const Jvt::CStringW* GetRoomSupportPhone() = 0;  // 19
  virtual const ScheduleRecord* GetScheduleRecord() = 0;  // 20
  virtual uint64_t GetRoomOption1() = 0;  // 21
  virtual uint64_t GetRoomOption2() = 0;  // 22
  virtual void SetRoomOption1(uint64_t option) = 0;  // 23
  virtual const Jvt::CStringW* GetRoomCalendarResourceId() = 0;  // 24
  virtual const CheckInConfig* GetCheckInConfig() = 0;  // 25
  virtual const AesKeyRecord* GetAesKeyRecord() = 0;  // 26
  virtual const Jvt::CStringA* GetProfileNarrowTextE() = 0;  // 27
  virtual const Jvt::CStringW* GetCameraConfigList() = 0;  // 28
  virtual int32_t IsGoogleContactsIntegration() = 0;  // 29
  virtual int32_t IsOutlookExchangeContactsIntegration() = 0;  // 30
  virtual Jvt::CStringW GetGoogleCalendarAccessToken() = 0;  // 31
  virtual int32_t IsQRSupportEncForDirectShare() = 0;  // 32
  virtual const Jvt::CStringA* GetQREncForDirectShareAESKey() = 0;  // 33
  virtual const Jvt::CStringA* GetQREncForDirectShareAESIV() = 0;  // 34
  virtual Jvt::CStringW GetUserName() = 0;  // 35
  virtual int32_t GetProfileValueA() = 0;  // 36
  virtual int32_t GetProfileValueB() = 0;  // 37
  virtual Jvt::CStringW GetUserID() = 0;  // 38
  virtual Jvt::CStringW GetAccountId() = 0;  // 39
  virtual int32_t GetAccountType() = 0;  // 40
  virtual Jvt::CStringW GetEmail() = 0;  // 41
  virtual Jvt::CStringW GetBigPictureUrl() = 0;  // 42
  virtual Jvt::CStringW GetSmallPictureUrl() = 0;  // 43
  virtual Jvt::CStringW GetLocalPicturePath() = 0;  // 44
  virtual Jvt::CStringW GetSNSID() = 0;  // 45
  virtual int32_t GetLoginType() = 0;  // 46
  virtual Jvt::CStringW GetFirstName() = 0;  // 47
  virtual Jvt::CStringW GetLastName() = 0;  // 48
  virtual Jvt::CStringW GetRoomName() = 0;  // 49
  virtual int64_t GetPMI() = 0;  // 50
  virtual Jvt::CStringW GetRefreshToken() = 0;  // 51
  virtual Jvt::CStringW GetRefreshTokenWide() = 0;  // 52
  virtual Jvt::CStringW GetAccountName() = 0;  // 53
  virtual Jvt::CStringW GetAccountLocalPicPath() = 0;  // 54
  virtual int32_t IsPSTNDisabled() = 0;  // 55
  virtual int32_t IsUserOptionBit24Clear() = 0;  // 56
  virtual int32_t IsUserOptionBit25() = 0;  // 57
  virtual int32_t IsOption2Bit31() = 0;  // 58
  virtual int32_t IsOption2Bit54() = 0;  // 59
  virtual int32_t IsUserOptionBit42() = 0;  // 60
  virtual uint64_t GetUserOption() = 0;  // 61
  virtual uint64_t GetOption2() = 0;  // 62
  virtual uint64_t GetOption3() = 0;  // 63
  virtual uint64_t GetOption4() = 0;  // 64
  virtual uint64_t GetOption5() = 0;  // 65
  virtual int32_t IsPolicy13Enabled() = 0;  // 66
  virtual const ProfileList* GetProfileListD() = 0;  // 67
  virtual const Jvt::CStringW* GetVanityUrl() = 0;  // 68
  virtual const Jvt::CStringW* GetOtherTeleConfInfo() = 0;  // 69
  virtual void SetOtherTeleConfInfo(const Jvt::CStringW& text) = 0;  // 70
  virtual int32_t IsUserOptionBits25And34() = 0;  // 71
  virtual int32_t IsUserOptionBit33() = 0;  // 72
  virtual int32_t IsUserOptionBit22() = 0;  // 73
  virtual int32_t IsUserOptionBit23() = 0;  // 74
  virtual int32_t IsUserOptionBit26() = 0;  // 75
  virtual int32_t GenerateRandomPasscode(Jvt::CStringW* out) = 0;  // 76
  virtual int32_t IsUserOptionBit35() = 0;  // 77
  virtual int32_t IsUserOptionBit36() = 0;  // 78
  virtual int32_t IsUserOptionBit37() = 0;  // 79
  virtual int32_t IsUserOptionBit38() = 0;  // 80
  virtual int32_t IsUserOptionBit19() = 0;  // 81
  virtual const Jvt::CStringW* GetPasscode() = 0;  // 82
  virtual const ProfileList* GetWebRoomSystems() = 0;  // 83
  virtual const ProfileList* SetWebRoomSystems(const ProfileList& list) = 0;  // 84
  virtual const ProfileList* GetProfileListX() = 0;  // 85
  virtual const ProfileList* SetProfileListX(const ProfileList& list) = 0;  // 86
  virtual const ProfileList* GetProfileListY() = 0;  // 87
  virtual const ProfileList* SetProfileListY(const ProfileList& list) = 0;  // 88
  virtual const Jvt::CStringW* GetDefaultCallinTollCountry() = 0;  // 89
  virtual const Jvt::CStringW* GetRestrictJoinUserDomains() = 0;  // 90
  virtual int32_t GetProfileDuration() = 0;  // 91
  virtual int32_t GetProfileDurationMinutes() = 0;  // 92
  virtual int32_t GetProfileItemCount() = 0;  // 93
  virtual int32_t GetProfileItem(int32_t index, ProfileItem* out) = 0;  // 94
  virtual int32_t GetUserProfileB64(Jvt::CStringA* out) = 0;  // 95
  virtual int32_t IsOption2Bit39ClearAndUserOptionBit51Clear() = 0;  // 96
  virtual int32_t IsOption2Bit39ClearAndUserOptionBit28() = 0;  // 97
  virtual int32_t IsUserOptionBit5() = 0;  // 98
  virtual int32_t IsUserOptionBit30() = 0;  // 99
  virtual const Jvt::CStringW* GetCustomDSCP() = 0;  // 100
  virtual int32_t IsOption2Bit45() = 0;  // 101
  virtual int32_t IsUserOptionBit63() = 0;  // 102
  virtual int32_t IsOption2Bit53Clear() = 0;  // 103
  virtual const DialInCountryConfig* GetDialInCountryConfig() = 0;  // 104
  virtual uint64_t GetProfileValueG() = 0;  // 105
  virtual int32_t GetKeyValueItem(const Jvt::CStringW& key, Jvt::CStringW* out) = 0;  // 106
  virtual const Jvt::CStringA* GetEventLogText() = 0;  // 107
  virtual int32_t IsOption2Bit11() = 0;  // 108
  virtual const Jvt::CStringW* GetCalendarConfigUrl() = 0;  // 109
  virtual const SignInLimits* GetSignInLimits() = 0;  // 110
  virtual int32_t GetProfileValueI() = 0;  // 111
  virtual int32_t IsOption3Bit0() = 0;  // 112
  virtual const Jvt::CStringW* GetProfileTextJ() = 0;  // 113
  virtual const ProfileRecordK* GetProfileRecordK() = 0;  // 114
  virtual int32_t AppendWebServiceQuery(const Jvt::CStringW& url, Jvt::CStringW* out) = 0;  // 115
  virtual int32_t IsOption3Bit2() = 0;  // 116
  virtual int32_t GetProfileListLCount() = 0;  // 117
  virtual int32_t GetProfileListLItem(int32_t index, ProfileListLRecord* out) = 0;  // 118
  virtual const Jvt::CStringW* GetProfileTextM() = 0;  // 119
  virtual int32_t GetProfileValueN() = 0;  // 120
  virtual const Jvt::CStringW* GetEWSAccessToken() = 0;  // 121
  virtual Jvt::CStringW GetExchangeImpersonation() = 0;  // 122
  virtual int32_t IsOption3Bit3() = 0;  // 123
  virtual int32_t IsOption3Bit5() = 0;  // 124
  virtual const Jvt::CStringW* GetProfileTextO() = 0;  // 125
  virtual int32_t AppendWebServiceQueryToUrl(const Jvt::CStringW& url, Jvt::CStringW* out) = 0;  // 126
  virtual int32_t IsProfileValueGBit2() = 0;  // 127
  virtual int32_t IsOption3Bit16() = 0;  // 128
  virtual int32_t IsOption3Bit17() = 0;  // 129
  virtual int32_t IsOption4Bit13() = 0;  // 130
  virtual int32_t IsOption4Bit15() = 0;  // 131
  virtual int32_t IsOption3Bit7() = 0;  // 132
  virtual int32_t IsOption4Bit11() = 0;  // 133
  virtual int32_t IsOption4Bit12() = 0;  // 134
  virtual int32_t IsOption3Bit8() = 0;  // 135
  virtual int32_t IsOption4Bit14() = 0;  // 136
  virtual int32_t IsOption4Bit16() = 0;  // 137
  virtual int32_t IsOption4Bit1() = 0;  // 138
  virtual int32_t IsOption4Bit2() = 0;  // 139
  virtual int32_t IsOption4Bit3() = 0;  // 140
  virtual int32_t IsOption4Bit4() = 0;  // 141
  virtual int32_t IsOption3Bit6() = 0;  // 142
  virtual int32_t IsOption4Bit5() = 0;  // 143
  virtual int32_t IsOption4Bit6() = 0;  // 144
  virtual int32_t IsOption4Bit7() = 0;  // 145
  virtual int32_t IsOption4Bit8() = 0;  // 146
  virtual int32_t IsOption4Bit9() = 0;  // 147
  virtual int32_t IsOption3Bit14Clear() = 0;  // 148
  virtual int32_t IsOption4Bit18() = 0;  // 149
  virtual int32_t IsOption3Bit11() = 0;  // 150
  virtual int32_t GetReleaseNotesRefreshInterval() = 0;  // 151
  virtual int32_t IsOption3Bit15() = 0;  // 152
  virtual void ResetOutlookEWSConfig() = 0;  // 153
  virtual const Jvt::CStringW* GetIntegrationServiceEmail() = 0;  // 154
  virtual int32_t IsOption3Bit19() = 0;  // 155
  virtual int32_t IsOption4Bit19() = 0;  // 156
  virtual const Jvt::CStringW* GetProfileTextQ() = 0;  // 157
  virtual int32_t IsOption3Bit20() = 0;  // 158
  virtual void GetBandwidthLimitListString(Jvt::CStringW* out) = 0;  // 159
  virtual Jvt::CStringW GetProfileTextR() = 0;  // 160
  virtual const Jvt::CStringW* GetProfileTextS() = 0;  // 161
  virtual int32_t GetProfileValueT() = 0;  // 162
  virtual int32_t IsUserOptionBit48() = 0;  // 163
  virtual int32_t IsUserOptionBit49() = 0;  // 164
  virtual int32_t IsOption2Bit18() = 0;  // 165
  virtual int32_t IsOption2Bit19Clear() = 0;  // 166
  virtual int32_t IsOption2Bit19ClearOrBit62Clear() = 0;  // 167
  virtual int32_t IsOption2Bit19ClearOrBit63Clear() = 0;  // 168
  virtual int32_t IsOption2Bit21() = 0;  // 169
  virtual void SetDefaultCallinTollCountry(const Jvt::CStringW& country) = 0;  // 170
  virtual int32_t IsOption3Bit1() = 0;  // 171

 protected:
  // Not deleted through the interface: the table holds the operations alone.
  ~ITQNPTUserProfile() = default;
};

// The QR-code information of the room device; it adds no operations of its own.
class IRidiDeveQRInfo {
 protected:
  ~IRidiDeveQRInfo() = default;
};
