// The user-profile interface (its table order, bit tests, references and defaults), profile
// amendments (their schedule and merge), the key/value items, the passcode and what reaches
// the log.
#include <cstring>
#include <set>

#include "kestrinptappmodule/tests/accounts_test_support.h"

namespace accounts_test {
namespace {

// The interface's operations in the room application's order.
#define USER_PROFILE_OPERATIONS(X) \
    X(GetRoomAddress) X(GetRoomToken) X(GetRoomPassword) X(GetCalendarAccountEmail) \
    X(GetBitOptionRecord) X(GetPbxConfig) X(IsGoogleCalendarIntegration) \
    X(IsOutlookExchangeCalendarIntegration) X(IsGoogleCalendarServiceConfigured) \
    X(IsExchangeServiceConfigured) X(GetExchangeRoomEmail) X(GetExchangeEWSUrl) \
    X(GetExchangePassword) X(GetExchangeDomain) X(GetBackgroundPicturePath) \
    X(IsUserOptionBit40Clear) X(IsUserOptionBit43) X(IsUserOptionBit58) X(GetRoomSupportEmail) \
    X(GetRoomSupportPhone) X(GetScheduleRecord) X(GetRoomOption1) X(GetRoomOption2) \
    X(SetRoomOption1) X(GetRoomCalendarResourceId) X(GetCheckInConfig) X(GetAesKeyRecord) \
    X(GetProfileNarrowTextE) X(GetCameraConfigList) X(IsGoogleContactsIntegration) \
    X(IsOutlookExchangeContactsIntegration) X(GetGoogleCalendarAccessToken) \
    X(IsQRSupportEncForDirectShare) X(GetQREncForDirectShareAESKey) X(GetQREncForDirectShareAESIV) \
    X(GetUserName) X(GetProfileValueA) X(GetProfileValueB) X(GetUserID) X(GetAccountId) \
    X(GetAccountType) X(GetEmail) X(GetBigPictureUrl) X(GetSmallPictureUrl) X(GetLocalPicturePath) \
    X(GetSNSID) X(GetLoginType) X(GetFirstName) X(GetLastName) X(GetRoomName) X(GetPMI) \
    X(GetRefreshToken) X(GetRefreshTokenWide) X(GetAccountName) X(GetAccountLocalPicPath) \
    X(IsPSTNDisabled) X(IsUserOptionBit24Clear) X(IsUserOptionBit25) X(IsOption2Bit31) \
    X(IsOption2Bit54) X(IsUserOptionBit42) X(GetUserOption) X(GetOption2) X(GetOption3) \
    X(GetOption4) X(GetOption5) X(IsPolicy13Enabled) X(GetProfileListD) X(GetVanityUrl) \
    X(GetOtherTeleConfInfo) X(SetOtherTeleConfInfo) X(IsUserOptionBits25And34) \
    X(IsUserOptionBit33) X(IsUserOptionBit22) X(IsUserOptionBit23) X(IsUserOptionBit26) \
    X(GenerateRandomPasscode) X(IsUserOptionBit35) X(IsUserOptionBit36) X(IsUserOptionBit37) \
    X(IsUserOptionBit38) X(IsUserOptionBit19) X(GetPasscode) X(GetWebRoomSystems) \
    X(SetWebRoomSystems) X(GetProfileListX) X(SetProfileListX) X(GetProfileListY) \
    X(SetProfileListY) X(GetDefaultCallinTollCountry) X(GetRestrictJoinUserDomains) \
    X(GetProfileDuration) X(GetProfileDurationMinutes) X(GetProfileItemCount) X(GetProfileItem) \
    X(GetUserProfileB64) X(IsOption2Bit39ClearAndUserOptionBit51Clear) \
    X(IsOption2Bit39ClearAndUserOptionBit28) X(IsUserOptionBit5) X(IsUserOptionBit30) \
    X(GetCustomDSCP) X(IsOption2Bit45) X(IsUserOptionBit63) X(IsOption2Bit53Clear) \
    X(GetDialInCountryConfig) X(GetProfileValueG) X(GetKeyValueItem) X(GetEventLogText) \
    X(IsOption2Bit11) X(GetCalendarConfigUrl) X(GetSignInLimits) X(GetProfileValueI) \
    X(IsOption3Bit0) X(GetProfileTextJ) X(GetProfileRecordK) X(AppendWebServiceQuery) \
    X(IsOption3Bit2) X(GetProfileListLCount) X(GetProfileListLItem) X(GetProfileTextM) \
    X(GetProfileValueN) X(GetEWSAccessToken) X(GetExchangeImpersonation) X(IsOption3Bit3) \
    X(IsOption3Bit5) X(GetProfileTextO) X(AppendWebServiceQueryToUrl) X(IsProfileValueGBit2) \
    X(IsOption3Bit16) X(IsOption3Bit17) X(IsOption4Bit13) X(IsOption4Bit15) X(IsOption3Bit7) \
    X(IsOption4Bit11) X(IsOption4Bit12) X(IsOption3Bit8) X(IsOption4Bit14) X(IsOption4Bit16) \
    X(IsOption4Bit1) X(IsOption4Bit2) X(IsOption4Bit3) X(IsOption4Bit4) X(IsOption3Bit6) \
    X(IsOption4Bit5) X(IsOption4Bit6) X(IsOption4Bit7) X(IsOption4Bit8) X(IsOption4Bit9) \
    X(IsOption3Bit14Clear) X(IsOption4Bit18) X(IsOption3Bit11) X(GetReleaseNotesRefreshInterval) \
    X(IsOption3Bit15) X(ResetOutlookEWSConfig) X(GetIntegrationServiceEmail) X(IsOption3Bit19) \
    X(IsOption4Bit19) X(GetProfileTextQ) X(IsOption3Bit20) X(GetBandwidthLimitListString) \
    X(GetProfileTextR) X(GetProfileTextS) X(GetProfileValueT) X(IsUserOptionBit48) \
    X(IsUserOptionBit49) X(IsOption2Bit18) X(IsOption2Bit19Clear) \
    X(IsOption2Bit19ClearOrBit62Clear) X(IsOption2Bit19ClearOrBit63Clear) X(IsOption2Bit21) \
    X(SetDefaultCallinTollCountry) X(IsOption3Bit1)

// The table slot of a virtual member function (Itanium ABI: the pointer holds 1 + the byte
// offset into the table).
template <typename F>
long Slot(F f) {
  // The two machine words of a member function pointer in that ABI. For a virtual function ptr
  // carries the encoded table offset, and adj is the correction added to the object pointer before
  // the call.
  struct Pmf {
    uintptr_t ptr;
    ptrdiff_t adj;
  } pmf;
  // The copy below is only meaningful when a member function pointer has this two-word shape. On
  // an ABI that uses another size the build stops here instead of producing slots from the wrong
  // bytes.
  static_assert(sizeof(F) == sizeof(Pmf));
  std::memcpy(&pmf, &f, sizeof pmf);
  // An even value is the plain address of a non-virtual function. The answer -1 equals no table
  // index, so an operation that loses its virtual keyword shows up as a mismatch in the caller.
  if ((pmf.ptr & 1) == 0) return -1;
  // With 8-byte table entries a stored value of 17 is byte offset 16, which is slot 2.
  return static_cast<long>((pmf.ptr - 1) / sizeof(void*));
}

// Fixes the order of the virtual functions, which code built against this interface depends on,
// since a virtual call goes by slot number. Inserting, removing or swapping an operation shifts
// the ones behind it, and the failure names each shifted one.
TEST(UserProfileInterface, OperationsKeepTheirPlaces) {
  std::vector<std::pair<std::string, long>> slots;
// Expands once per entry of the list above, so the position in the vector is the place the list
// claims and the stored number is the place the table gives.
#define SLOT(name) slots.emplace_back(#name, Slot(&ITQNPTUserProfile::name));
  USER_PROFILE_OPERATIONS(SLOT)
#undef SLOT
  ASSERT_EQ(slots.size(), 172u);
  // The first operation has to sit in slot 0, so no virtual function, a virtual destructor
  // included, may be declared ahead of it in the interface.
  for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i].second, long(i)) << slots[i].first;
  // One table: the second base adds none, so the manager is its interface at offset 0.
  COrvaAccountManager m;
  // Converting to a base that does not start the object would shift the pointer. Equal addresses
  // mean that the manager's own address can be used as the interface's address.
  EXPECT_EQ(static_cast<void*>(static_cast<ITQNPTUserProfile*>(&m)), static_cast<void*>(&m));
}

// Selects which 64-bit word of the profile SetWord fills. The last one, kValueG, is the final
// branch of the selection there, so a new enumerator needs a branch of its own or it would land in
// profileValueG.
enum Word { kUser, kOption2, kOption3, kOption4, kValueG };

// Puts one option word through a sign-in profile.
void SetWord(COrvaAccountManager* m, Word w, uint64_t value) {
  // Starts from a new profile on each call, so the words not chosen go in with their initial
  // values and bits set by an earlier call are not carried along in it.
  KW::UserProfile p;
  p.loginType = 100;
  p.email = L"bits@example.test";
  (w == kUser ? p.userOption : w == kOption2 ? p.option2 : w == kOption3 ? p.option3
   : w == kOption4 ? p.option4 : p.profileValueG) = value;
  KW::SignInProfileResult r;
  // The result only points at the local profile, which must stay alive until TakeOverLoginResult
  // returns.
  r.profile = &p;
  m->TakeOverLoginResult(r);
}

// Checks each row from both sides. With only the row's bit set, a test that looks at another bit
// gives the wrong answer. With every bit but that one set, a test whose mask is too wide does. For
// bit 40 the words are 0x10000000000 and its complement, and IsUserOptionBit40Clear must answer 0
// and then 1.
TEST_F(AccountsTest, EveryBitTestReadsItsBit) {
  using Test = int32_t (ITQNPTUserProfile::*)();
  // One test and the bit it reads. The flag clear marks tests that answer 1 when the bit is off,
  // which turns both expected values round.
  struct Row {
    Test test;
    Word word;
    int bit;
    bool clear;
  };
  // Tests that depend on a single bit. Those that join two bits cannot be described by one row and
  // are checked in CombinedBitTests.
  const Row rows[] = {
      {&ITQNPTUserProfile::IsUserOptionBit40Clear, kUser, 40, true},
      {&ITQNPTUserProfile::IsUserOptionBit43, kUser, 43, false},
      {&ITQNPTUserProfile::IsUserOptionBit58, kUser, 58, false},
      {&ITQNPTUserProfile::IsUserOptionBit24Clear, kUser, 24, true},
      {&ITQNPTUserProfile::IsUserOptionBit25, kUser, 25, false},
      {&ITQNPTUserProfile::IsOption2Bit31, kOption2, 31, false},
      {&ITQNPTUserProfile::IsOption2Bit54, kOption2, 54, false},
      {&ITQNPTUserProfile::IsUserOptionBit42, kUser, 42, false},
      {&ITQNPTUserProfile::IsUserOptionBit33, kUser, 33, false},
      {&ITQNPTUserProfile::IsUserOptionBit22, kUser, 22, false},
      {&ITQNPTUserProfile::IsUserOptionBit23, kUser, 23, false},
      {&ITQNPTUserProfile::IsUserOptionBit26, kUser, 26, false},
      {&ITQNPTUserProfile::IsUserOptionBit35, kUser, 35, false},
      {&ITQNPTUserProfile::IsUserOptionBit36, kUser, 36, false},
      {&ITQNPTUserProfile::IsUserOptionBit37, kUser, 37, false},
      {&ITQNPTUserProfile::IsUserOptionBit38, kUser, 38, false},
      {&ITQNPTUserProfile::IsUserOptionBit19, kUser, 19, false},
      {&ITQNPTUserProfile::IsUserOptionBit5, kUser, 5, false},
      {&ITQNPTUserProfile::IsUserOptionBit30, kUser, 30, false},
      {&ITQNPTUserProfile::IsOption2Bit45, kOption2, 45, false},
      {&ITQNPTUserProfile::IsUserOptionBit63, kUser, 63, false},
      {&ITQNPTUserProfile::IsOption2Bit53Clear, kOption2, 53, true},
      {&ITQNPTUserProfile::IsOption2Bit11, kOption2, 11, false},
      {&ITQNPTUserProfile::IsOption3Bit0, kOption3, 0, false},
      {&ITQNPTUserProfile::IsOption3Bit2, kOption3, 2, false},
      {&ITQNPTUserProfile::IsOption3Bit3, kOption3, 3, false},
      {&ITQNPTUserProfile::IsOption3Bit5, kOption3, 5, false},
      {&ITQNPTUserProfile::IsProfileValueGBit2, kValueG, 2, false},
      {&ITQNPTUserProfile::IsOption3Bit16, kOption3, 16, false},
      {&ITQNPTUserProfile::IsOption3Bit17, kOption3, 17, false},
      {&ITQNPTUserProfile::IsOption4Bit13, kOption4, 13, false},
      {&ITQNPTUserProfile::IsOption4Bit15, kOption4, 15, false},
      {&ITQNPTUserProfile::IsOption3Bit7, kOption3, 7, false},
      {&ITQNPTUserProfile::IsOption4Bit11, kOption4, 11, false},
      {&ITQNPTUserProfile::IsOption4Bit12, kOption4, 12, false},
      {&ITQNPTUserProfile::IsOption3Bit8, kOption3, 8, false},
      {&ITQNPTUserProfile::IsOption4Bit14, kOption4, 14, false},
      {&ITQNPTUserProfile::IsOption4Bit16, kOption4, 16, false},
      {&ITQNPTUserProfile::IsOption4Bit1, kOption4, 1, false},
      {&ITQNPTUserProfile::IsOption4Bit2, kOption4, 2, false},
      {&ITQNPTUserProfile::IsOption4Bit3, kOption4, 3, false},
      {&ITQNPTUserProfile::IsOption4Bit4, kOption4, 4, false},
      {&ITQNPTUserProfile::IsOption3Bit6, kOption3, 6, false},
      {&ITQNPTUserProfile::IsOption4Bit5, kOption4, 5, false},
      {&ITQNPTUserProfile::IsOption4Bit6, kOption4, 6, false},
      {&ITQNPTUserProfile::IsOption4Bit7, kOption4, 7, false},
      {&ITQNPTUserProfile::IsOption4Bit8, kOption4, 8, false},
      {&ITQNPTUserProfile::IsOption4Bit9, kOption4, 9, false},
      {&ITQNPTUserProfile::IsOption3Bit14Clear, kOption3, 14, true},
      {&ITQNPTUserProfile::IsOption4Bit18, kOption4, 18, false},
      {&ITQNPTUserProfile::IsOption3Bit11, kOption3, 11, false},
      {&ITQNPTUserProfile::IsOption3Bit15, kOption3, 15, false},
      {&ITQNPTUserProfile::IsOption3Bit19, kOption3, 19, false},
      {&ITQNPTUserProfile::IsOption4Bit19, kOption4, 19, false},
      {&ITQNPTUserProfile::IsOption3Bit20, kOption3, 20, false},
      {&ITQNPTUserProfile::IsUserOptionBit48, kUser, 48, false},
      {&ITQNPTUserProfile::IsUserOptionBit49, kUser, 49, false},
      {&ITQNPTUserProfile::IsOption2Bit18, kOption2, 18, false},
      {&ITQNPTUserProfile::IsOption2Bit19Clear, kOption2, 19, true},
      {&ITQNPTUserProfile::IsOption2Bit21, kOption2, 21, false},
      {&ITQNPTUserProfile::IsOption3Bit1, kOption3, 1, false},
  };
  // The rows hold pointers to members of the interface, so calling through it goes by the virtual
  // table to the manager's implementation.
  ITQNPTUserProfile* ui = &mgr_;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bit);
    // The 1 has to be 64 bits wide before the shift, because rows go up to bit 63 and shifting a
    // 32-bit int that far is undefined.
    const uint64_t mask = uint64_t{1} << row.bit;
    SetWord(&mgr_, row.word, mask);
    // The answer must be exactly 0 or 1. Returning the masked word itself would not do, because
    // the result is an int32_t and a bit from 32 upwards would be lost in the conversion.
    EXPECT_EQ((ui->*row.test)(), row.clear ? 0 : 1);
    SetWord(&mgr_, row.word, ~mask);  // every other bit set
    EXPECT_EQ((ui->*row.test)(), row.clear ? 1 : 0);
  }
}

// Each word is chosen so that one operand of a combined test decides the answer where possible.
// For example, bit 25 alone gives 0 from IsUserOptionBits25And34, and adding bit 34 gives 1.
TEST_F(AccountsTest, CombinedBitTests) {
  SetWord(&mgr_, kUser, uint64_t{1} << 25);
  EXPECT_EQ(mgr_.IsUserOptionBits25And34(), 0);
  SetWord(&mgr_, kUser, uint64_t{1} << 25 | uint64_t{1} << 34);
  EXPECT_EQ(mgr_.IsUserOptionBits25And34(), 1);
  EXPECT_EQ(mgr_.IsOption2Bit39ClearAndUserOptionBit51Clear(), 1);
  SetWord(&mgr_, kUser, uint64_t{1} << 51 | uint64_t{1} << 28);
  EXPECT_EQ(mgr_.IsOption2Bit39ClearAndUserOptionBit51Clear(), 0);
  EXPECT_EQ(mgr_.IsOption2Bit39ClearAndUserOptionBit28(), 1);
  SetWord(&mgr_, kOption2, uint64_t{1} << 39);
  EXPECT_EQ(mgr_.IsOption2Bit39ClearAndUserOptionBit28(), 0);
  // The value 3 shifted by 62 sets bits 62 and 63 together. With bit 19 set too, neither side of
  // the two "or" tests is clear, so both answer 0.
  SetWord(&mgr_, kOption2, uint64_t{3} << 62 | uint64_t{1} << 19);
  EXPECT_EQ(mgr_.IsOption2Bit19ClearOrBit62Clear(), 0);
  EXPECT_EQ(mgr_.IsOption2Bit19ClearOrBit63Clear(), 0);
  // Bit 63 is now clear while bit 62 stays set, so the two tests must part: the one for bit 62
  // remains 0 and the one for bit 63 becomes 1.
  SetWord(&mgr_, kOption2, uint64_t{1} << 62 | uint64_t{1} << 19);
  EXPECT_EQ(mgr_.IsOption2Bit19ClearOrBit62Clear(), 0);
  EXPECT_EQ(mgr_.IsOption2Bit19ClearOrBit63Clear(), 1);
  // This answer is not a yes or no like the others: bit 60 alone gives the value 2.
  SetWord(&mgr_, kUser, uint64_t{1} << 60);
  EXPECT_EQ(mgr_.GetIMMetricsOption(), 2);
}

// The order of the groups matters. The checks for a missing account have to run before the sign-in
// further down, and the item and minute checks need the profile which that sign-in brings.
TEST_F(AccountsTest, AnswersAndDefaults) {
  // References show later changes.
  const uint64_t before = mgr_.GetRoomOption1();
  // GetRoomOption1 returns the word by value, so the copy taken before stays 0. The strings and
  // the list below are handed out as pointers and have to follow a later set.
  mgr_.SetRoomOption1(0x42);
  EXPECT_EQ(before, 0u);
  EXPECT_EQ(mgr_.GetRoomOption1(), 0x42u);
  // The pointer is fetched before the set and read after it, so the setter must change the
  // existing string in place. A setter that put a new object elsewhere would leave callers who
  // kept the pointer with the old text.
  const Jvt::CStringW* other = mgr_.GetOtherTeleConfInfo();
  mgr_.SetOtherTeleConfInfo(L"tele");
  EXPECT_EQ(*other, L"tele");
  const Jvt::CStringW* country = mgr_.GetDefaultCallinTollCountry();
  mgr_.SetDefaultCallinTollCountry(L"DE");
  EXPECT_EQ(*country, L"DE");
  const ProfileList* x = mgr_.GetProfileListX();
  // The setter returns the same list object that the getter gave out earlier, and that object
  // already shows the two new entries.
  EXPECT_EQ(mgr_.SetProfileListX({L"a", L"b"}), x);
  EXPECT_EQ(x->size(), 2u);

  // Without an active account.
  EXPECT_EQ(mgr_.GetLoginType(), 102);
  // Account type 0 is the answer without an account. The login type answers 102 instead, while 0
  // is a login type that MergeSavedAccountFieldsAndPicture signs in with.
  EXPECT_EQ(mgr_.GetAccountType(), 0);
  // The overloads are picked by this exact type, so the loop covers getters that return a wide
  // string by value. Each must give an empty string when there is no account to read from.
  for (Jvt::CStringW (ITQNPTUserProfile::*op)() :
       {&ITQNPTUserProfile::GetUserName, &ITQNPTUserProfile::GetUserID,
        &ITQNPTUserProfile::GetAccountId, &ITQNPTUserProfile::GetEmail,
        &ITQNPTUserProfile::GetBigPictureUrl, &ITQNPTUserProfile::GetSmallPictureUrl,
        &ITQNPTUserProfile::GetLocalPicturePath, &ITQNPTUserProfile::GetSNSID,
        &ITQNPTUserProfile::GetFirstName, &ITQNPTUserProfile::GetLastName,
        &ITQNPTUserProfile::GetRefreshToken, &ITQNPTUserProfile::GetRefreshTokenWide,
        &ITQNPTUserProfile::GetAccountName, &ITQNPTUserProfile::GetAccountLocalPicPath}) {
    EXPECT_TRUE((mgr_.*op)().IsEmpty());
  }
  // The call to GetAccountName in the loop above writes this line, so the check has to come after
  // the loop.
  EXPECT_TRUE(LoggedAt(3, "[COrvaAccountManager::GetAccountName] Failed to get active account"));
  EXPECT_EQ(mgr_.IsPolicy13Enabled(), 0);

  // Items, keys, minutes.
  KW::UserProfile p;
  p.loginType = 97;
  p.email = L"d@example.test";
  p.name = L"Saved";
  // 119 is one short of 120, so it separates cutting off from rounding: 119 / 60 leaves 1 full
  // minute, and rounding would give 2.
  p.profileDuration = 119;
  p.profileItems.resize(1);
  p.profileItems[0].value = 7;
  // One entry makes index 0 the only valid one and index 1 the first that is out of range.
  p.profileRecordK.listL.resize(1);
  KW::SignInProfileResult r;
  r.profile = &p;
  mgr_.TakeOverLoginResult(r);
  EXPECT_EQ(mgr_.GetProfileDurationMinutes(), 1);
  ProfileItem item;
  // A marker no entry holds. If it is still there after the failed lookup, the method left the
  // caller's object alone, as callers may keep a default in it.
  item.value = -1;
  EXPECT_EQ(mgr_.GetProfileItem(1, &item), 0);
  EXPECT_EQ(item.value, -1);
  EXPECT_EQ(mgr_.GetProfileItem(0, &item), 1);
  EXPECT_EQ(item.value, 7);
  ProfileListLRecord l;
  // The same rule for the other list: an index equal to the size answers 0 and does not touch the
  // output.
  l.value = -1;
  EXPECT_EQ(mgr_.GetProfileListLItem(1, &l), 0);
  EXPECT_EQ(l.value, -1);
  // An empty key is never found, and the text already in the output survives the failed lookup.
  Jvt::CStringW v = L"kept";
  EXPECT_EQ(mgr_.GetKeyValueItem(L"", &v), 0);
  EXPECT_EQ(v, L"kept");
  // Login type 97 shows the device screen name when one is set.
  EXPECT_EQ(mgr_.GetUserName(), L"Saved");
  mgr_.SetDeviceScreenName(L"Lobby");
  EXPECT_EQ(mgr_.GetUserName(), L"Lobby");
  // The screen name is written to the settings as well as being used by GetUserName.
  EXPECT_EQ(Setting(L"com.orva.client.user.device.screenname", L"OrvaChat"), L"Lobby");
  Jvt::CStringW query;
  // An empty input is refused with 0. A real URL is accepted with 1 even when there is nothing to
  // add to it, and then comes through unchanged.
  EXPECT_EQ(mgr_.AppendWebServiceQuery(L"", &query), 0);
  EXPECT_EQ(mgr_.AppendWebServiceQuery(L"https://x", &query), 1);
  EXPECT_EQ(query, L"https://x");  // no web-service module
}

// The code is the random draw modulo 99999, padded with zeros to six digits. A draw of 12345
// becomes 012345, and 99999 + 7 wraps round to 000007. The largest possible code is therefore
// 099998.
TEST_F(AccountsTest, PasscodeIsSixDigitsAppended) {
  mgr_.SetRandomSourceForTesting([] { return 12345u; });
  Jvt::CStringW out = L"pre-";
  EXPECT_EQ(mgr_.GenerateRandomPasscode(&out), 1);
  EXPECT_EQ(out, L"pre-012345");
  mgr_.SetRandomSourceForTesting([] { return 99999u + 7u; });
  // GenerateRandomPasscode appends to what the string already holds, so it has to be emptied
  // before each use or the codes would run together.
  out = L"";
  mgr_.GenerateRandomPasscode(&out);
  EXPECT_EQ(out, L"000007");
  // A null function puts the manager's own random source back, and the loop below is about that
  // source.
  mgr_.SetRandomSourceForTesting(nullptr);
  std::set<std::wstring> seen;
  for (int i = 0; i < 1000; ++i) {
    out = L"";
    mgr_.GenerateRandomPasscode(&out);
    ASSERT_EQ(out.GetLength(), 6);
    for (wchar_t c : out.view()) ASSERT_TRUE(c >= L'0' && c <= L'9');
    // Comparing as text gives the numeric order here only because the length and digit checks
    // above have already passed.
    ASSERT_LT(std::wstring(out.view()), L"099999");
    seen.insert(std::wstring(out.view()));
  }
  // Among 1000 draws from 99999 values about 5 repeats are expected, so a sound source gives
  // roughly 995 different codes. The limit of 900 leaves enough room that chance does not fail the
  // test.
  EXPECT_GT(seen.size(), 900u);  // not a fixed or tiny source
}

// The interval is min plus the draw modulo a span. For 10 and 70 the span is 60, so a draw of 59
// gives 69 and a draw of 60 wraps to 10. When min equals max the span is 20: for 30 and 30 a draw
// of 19 gives 49 and a draw of 20 gives 30 again. With the limits reversed min is still the base,
// so 70 and a draw of 3 give 73.
TEST_F(AccountsTest, AmendmentScheduleThroughTheRandomSeam) {
  struct Row {
    uint32_t min, max, draw, interval;
  };
  for (const Row& row : {Row{30, 30, 0, 30}, Row{30, 30, 19, 49}, Row{30, 30, 20, 30},
                         Row{10, 70, 0, 10}, Row{10, 70, 59, 69}, Row{10, 70, 60, 10},
                         Row{70, 10, 3, 73}}) {
    // A new manager for every row, because a request that arrives while another is pending does
    // not change the interval already chosen.
    COrvaAccountManager m;
    m.SetRandomSourceForTesting([&row] { return row.draw; });
    KW::ProfileAmendmentRequestInfo req;
    req.min = row.min;
    req.max = row.max;
    m.OnProfileAmendmentRequest(req);
    EXPECT_EQ(m.GetAmendmentInterval(), row.interval) << row.min << " " << row.max << " " << row.draw;
  }
  // Repeats the two kinds of range with the real random source. The upper end is excluded: 30 to
  // 49 for equal limits and 10 to 69 for 10 and 70.
  for (int i = 0; i < 1000; ++i) {
    COrvaAccountManager m;
    KW::ProfileAmendmentRequestInfo req;
    req.min = i % 2 == 0 ? 30 : 10;
    req.max = i % 2 == 0 ? 30 : 70;
    m.OnProfileAmendmentRequest(req);
    ASSERT_GE(m.GetAmendmentInterval(), req.min);
    ASSERT_LT(m.GetAmendmentInterval(), i % 2 == 0 ? 50u : 70u);
  }
}

TEST_F(AccountsTest, AmendmentRequestIsCollectedUntilDue) {
  // A draw of 0 makes the interval exactly min, so the due time below can be worked out to the
  // second.
  mgr_.SetRandomSourceForTesting([] { return 0u; });
  KW::ProfileAmendmentRequestInfo first;
  first.min = first.max = 30;
  first.fields = {{L"a"}};
  std::vector<KV_webservice::ProfileAmendmentField> out;
  // With nothing requested yet there is nothing to take, whatever the time.
  EXPECT_FALSE(mgr_.TakeDueProfileAmendment(Now(), &out));
  mgr_.OnProfileAmendmentRequest(first);
  const Jvt::Time at = mgr_.GetAmendmentScheduledAt();
  clock_.advance_ms(10000);
  // A second request during the wait joins the first. Its limits of 1 would make it due much
  // sooner, but the time and interval of the first stay in force, so a stream of requests can
  // neither hurry nor postpone the pending one.
  KW::ProfileAmendmentRequestInfo second;
  second.min = second.max = 1;
  second.fields = {{L"b"}, {L"a"}};
  mgr_.OnProfileAmendmentRequest(second);
  EXPECT_EQ(mgr_.GetAmendmentScheduledAt().ToInternalValue(), at.ToInternalValue());
  EXPECT_EQ(mgr_.GetAmendmentInterval(), 30u);
  // The fields are appended in order of arrival and repeats are kept: a from the first request,
  // then b and a from the second.
  EXPECT_EQ(mgr_.GetPendingAmendmentFields().size(), 3u);
  EXPECT_TRUE(Logged("[COrvaAccountManager::OnProfileAmendmentRequest] changed fields size:3"));
  // 10 s have passed already, so this makes 29 of the 30. One more second reaches the interval
  // exactly, and that counts as due.
  clock_.advance_ms(19000);
  EXPECT_FALSE(mgr_.TakeDueProfileAmendment(Now(), &out));
  clock_.advance_ms(1000);
  EXPECT_TRUE(mgr_.TakeDueProfileAmendment(Now(), &out));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].name, L"b");
  // Taking the fields also clears the list and the scheduled time. Without that the same amendment
  // would be handed out again on the next call.
  EXPECT_TRUE(mgr_.GetPendingAmendmentFields().empty());
  EXPECT_EQ(mgr_.GetAmendmentScheduledAt().ToInternalValue(), 0);
  EXPECT_FALSE(mgr_.TakeDueProfileAmendment(Now(), &out));

  // A clock set back makes a pending request due at once.
  mgr_.OnProfileAmendmentRequest(first);
  EXPECT_FALSE(mgr_.TakeDueProfileAmendment(Now(), &out));
  // One second before the moment of the request. Treating this as due keeps a request from being
  // stuck until the clock catches up.
  EXPECT_TRUE(mgr_.TakeDueProfileAmendment(Now() - Jvt::TimeDelta::FromSeconds(1), &out));
}

// A signed-in account of the given type for the merge tests.
void SignIn(COrvaAccountManager* m, int type, const wchar_t* user) {
  KW::UserProfile p;
  p.loginType = type;
  p.userId = user;
  p.email = L"merge@example.test";
  p.snsUserId = L"77";
  // The picture address that the merge tests compare with: an amendment that brings the same one
  // must not count as a picture change.
  p.pictureUrl = L"http://p/old";
  KW::SignInProfileResult r;
  r.profile = &p;
  m->TakeOverLoginResult(r);
}

// A changed-bits entry is a field number, a mask and a flag: 1 sets the mask's bits and 0 clears
// them, leaving the others alone. Starting from 0, setting 0x11 gives 0x11, and clearing 0x1 then
// leaves 0x10.
TEST_F(AccountsTest, MergeChangedBits) {
  struct Row {
    int field;
    uint64_t (ITQNPTUserProfile::*word)();
  };
  // Maps field numbers to words. The numbers do not follow the words' order: option 3 is field 13,
  // since field 3 is the PBX option checked at the end.
  for (const Row& row : {Row{1, &ITQNPTUserProfile::GetUserOption},
                         Row{2, &ITQNPTUserProfile::GetOption2},
                         Row{13, &ITQNPTUserProfile::GetOption3},
                         Row{4, &ITQNPTUserProfile::GetRoomOption1},
                         Row{5, &ITQNPTUserProfile::GetRoomOption2}}) {
    SCOPED_TRACE(row.field);
    // This manager has had no sign-in and the amendment names no user, so the changed bits must be
    // applied without either.
    COrvaAccountManager m;
    KW::ProfileAmendment a;
    a.changedBits = {{row.field, 0x11, 1}};
    AmendmentMergeResult res;
    m.MergeProfileAmendment(&res, a);
    EXPECT_EQ((m.*row.word)(), 0x11u);
    EXPECT_EQ(res.profileChanged, 1);
    a.changedBits = {{row.field, 0x1, 0}};
    m.MergeProfileAmendment(&res, a);
    EXPECT_EQ((m.*row.word)(), 0x10u);
  }
  COrvaAccountManager m;
  KW::ProfileAmendment a;
  // Field 6 belongs to no word, so the entry is skipped and the change flag stays 0.
  a.changedBits = {{6, 0xff, 1}};
  AmendmentMergeResult res;
  m.MergeProfileAmendment(&res, a);
  EXPECT_EQ(res.profileChanged, 0);
  // The words are joined with "or", so the result is 0 only if every one of them is still 0.
  EXPECT_EQ(m.GetUserOption() | m.GetOption2() | m.GetOption3() | m.GetOption4() |
                m.GetRoomOption1() | m.GetRoomOption2(),
            0u);
  a.changedBits = {{3, 0x4, 1}};
  m.MergeProfileAmendment(&res, a);
  // Field 3 goes into the PBX record and also marks that record as present, although no other part
  // of it was delivered.
  EXPECT_EQ(m.GetPbxConfig()->option, 0x4u);
  EXPECT_EQ(m.GetPbxConfig()->present, 1);
}

TEST_F(AccountsTest, MergeChecksTheUser) {
  SignIn(&mgr_, 100, L"u-1");
  KW::ProfileAmendment a;
  a.hasSchedule = 1;
  a.start = Opt<uint64_t>(5);
  a.roomName = OptW(L"New Room");
  // Two ids are accepted: the signed-in user's own, and the fixed id _magic_uid_ that stands for
  // whoever is signed in.
  for (const wchar_t* user : {L"u-1", L"_magic_uid_"}) {
    // The result pointer may be null when the caller does not need the change flags.
    mgr_.MergeProfileAmendment(nullptr, [&] {
      // Works on a copy, so the shared amendment keeps its own room name and still has no user.
      // The id doubles as the room name, which lets each round show that its own merge took
      // effect.
      KW::ProfileAmendment b = a;
      b.userId = OptW(user);
      b.roomName = OptW(user);
      return b;
    }());
    EXPECT_EQ(mgr_.GetRoomName(), user);
  }
  // An amendment for another user is refused as a whole. The schedule start stays 5 rather than 9,
  // and the room name stays the one left by the last round of the loop.
  a.userId = OptW(L"someone-else");
  a.start = Opt<uint64_t>(9);
  AmendmentMergeResult res;
  mgr_.MergeProfileAmendment(&res, a);
  EXPECT_EQ(mgr_.GetRoomName(), L"_magic_uid_");
  EXPECT_EQ(mgr_.GetScheduleRecord()->start.value, 5u);
  EXPECT_TRUE(LoggedAt(2, "[COrvaAccountManager::MergeProfileAmendment] User doesn't match, local:u-1 "
                     "notified:someone-else"));
  // An amendment without a user id is not an error. It ends with its own log line instead of the
  // mismatch message.
  a.userId = KW::Optional<Jvt::CStringW>();
  mgr_.MergeProfileAmendment(&res, a);
  EXPECT_TRUE(Logged("[COrvaAccountManager::MergeProfileAmendment] No user profile update."));

  // Without an active account the schedule still applies, the rest does not.
  store()->SetActiveAccount(Jvt::SNS_NONE, L"");
  a.userId = OptW(L"_magic_uid_");
  mgr_.MergeProfileAmendment(&res, a);
  EXPECT_EQ(mgr_.GetScheduleRecord()->start.value, 9u);
  // The amendment still carries "New Room", so the unchanged name shows that the merge stopped
  // after the schedule.
  EXPECT_EQ(mgr_.GetRoomName(), L"_magic_uid_");
  EXPECT_TRUE(LoggedAt(3, "[COrvaAccountManager::MergeProfileAmendment] No active user profile."));

  // Without the store: the schedule still applies, nothing after it.
  outside::jvt::testing::set_null_getters(true);
  a.start = Opt<uint64_t>(12);
  a.roomName = OptW(L"not taken");
  mgr_.MergeProfileAmendment(&res, a);
  // The switch is global, so it has to be put back before anything else needs the store, later
  // tests included.
  outside::jvt::testing::set_null_getters(false);
  EXPECT_EQ(mgr_.GetScheduleRecord()->start.value, 12u);
  EXPECT_EQ(mgr_.GetRoomName(), L"_magic_uid_");
}

// Types 0, 100 and 101 derive two picture addresses from one: the large picture carries
// ?type=large and the small one does not, whichever form arrives. Type 2 uses the address as it is
// for both. Type 101 sends the address that SignIn already saved, so no picture change is
// reported.
TEST_F(AccountsTest, MergeSavedAccountFieldsAndPicture) {
  struct Row {
    int type;
    const wchar_t* url;
    const wchar_t* big;
    const wchar_t* small;
    int changed;
  };
  for (const Row& row : {Row{0, L"http://p/n?type=large", L"http://p/n?type=large", L"http://p/n", 1},
                         Row{100, L"http://p/n", L"http://p/n?type=large", L"http://p/n", 1},
                         Row{101, L"http://p/old", L"http://p/old?type=large", L"http://p/old", 0},
                         Row{2, L"http://p/n", L"http://p/n", L"http://p/n", 1}}) {
    SCOPED_TRACE(row.type);
    // Removes saved accounts of the row's type first, so that the record read back below comes
    // from this row's sign-in.
    store()->RemoveAccountsOfType(row.type);
    COrvaAccountManager m;
    SignIn(&m, row.type, L"u-2");
    KW::ProfileAmendment a;
    a.userId = OptW(L"u-2");
    a.picUrl = OptW(row.url);
    a.name = OptW(L"Renamed");
    a.email = OptW(L"new@example.test");
    a.role = Opt<int32_t>(9);
    // A delivered 0 is a value to store, unlike an optional that is absent.
    a.canUpgrade = Opt<int32_t>(0);
    a.firstName = OptW(L"F");
    a.coRegion = OptW(L"ap");
    a.pmi = Opt<int64_t>(123);
    a.roomAddr = OptW(L"ra");
    AmendmentMergeResult res;
    m.MergeProfileAmendment(&res, a);
    EXPECT_EQ(res.pictureChanged, row.changed);
    Jvt::UserAccountRecord r;
    // The merge renames the account's e-mail address, so the record is looked up under the new one
    // first and, failing that, as the active account. Either read fills the record.
    ASSERT_EQ(store()->ReadAccount(row.type, L"new@example.test", &r) != 0 ||
                  store()->ReadActiveAccount(&r) != 0,
              true);
    EXPECT_EQ(r.bigPictureUrl, row.big);
    EXPECT_EQ(r.smallPictureUrl, row.small);
    EXPECT_EQ(r.screenName, L"Renamed");
    EXPECT_EQ(r.email, L"new@example.test");
    // For this type the address is kept in a second place within the record, and the merge has to
    // update both.
    if (row.type == 2) {
      EXPECT_EQ(r.profile.snsEmail, L"new@example.test");
    }
    EXPECT_EQ(r.role, 9);
    EXPECT_EQ(r.canUpgrade, 0);
    EXPECT_EQ(r.firstName, L"F");
    EXPECT_EQ(r.coRegion, L"ap");
    EXPECT_EQ(m.GetPMI(), 123);
    EXPECT_EQ(*m.GetRoomAddress(), L"ra");
  }
}

// hasSip says that the amendment has something to say about SIP, and sipPresent whether there is
// an account. A delivered account replaces the stored one completely, so optional fields it leaves
// out are cleared, not kept.
TEST_F(AccountsTest, MergeSipPart) {
  SignIn(&mgr_, 100, L"u-3");
  KW::ProfileAmendment a;
  a.userId = OptW(L"u-3");
  a.hasSip = 1;
  a.sipPresent = 1;
  a.sip.userName = Opt(Jvt::CStringA("alice"));
  a.sip.password = Opt(Jvt::CStringA("sip-PW"));
  a.sip.status = Opt<int32_t>(2);
  mgr_.MergeProfileAmendment(nullptr, a);  // no stored account yet: copied as a whole
  EXPECT_EQ(mgr_.GetPbxConfig()->sipPresent, 1);
  EXPECT_EQ(std::string(mgr_.GetPbxConfig()->sip.password.value.GetString()), "sip-PW");
  a.sip.password = KW::Optional<Jvt::CStringA>();
  a.sip.userName = Opt(Jvt::CStringA("bob"));
  a.sip.status = KW::Optional<int32_t>();
  mgr_.MergeProfileAmendment(nullptr, a);
  const SipAccount& sip = mgr_.GetPbxConfig()->sip;
  // Both the flag and the text must go. Otherwise the password of alice would remain in memory
  // beside the name bob.
  EXPECT_EQ(sip.password.has, 0);
  EXPECT_TRUE(sip.password.value.IsEmpty());
  EXPECT_EQ(sip.status.has, 0);
  EXPECT_EQ(std::string(sip.userName.value.GetString()), "bob");
  // With hasSip still 1, a sipPresent of 0 withdraws the account. It does not mean that nothing
  // changed.
  a.sipPresent = 0;
  mgr_.MergeProfileAmendment(nullptr, a);
  EXPECT_EQ(mgr_.GetPbxConfig()->sipPresent, 0);
}

// Changes one field per round, so each is shown to raise the calendar flag by itself. The flag
// depends on the value being different, not on the field being delivered.
TEST_F(AccountsTest, MergeCalendarChangedFlag) {
  using Field = KW::Optional<Jvt::CStringW> KW::ProfileAmendment::*;
  for (Field f : {&KW::ProfileAmendment::roomName, &KW::ProfileAmendment::qpGoogleAccessToken,
                  &KW::ProfileAmendment::qrCalenderResourseId,
                  &KW::ProfileAmendment::roomResourceEmail,
                  &KW::ProfileAmendment::exchangeRoomEmail, &KW::ProfileAmendment::exchangeEMSURL,
                  &KW::ProfileAmendment::exchangePassword, &KW::ProfileAmendment::exchangeDomain,
                  &KW::ProfileAmendment::exchangeManageEmail,
                  &KW::ProfileAmendment::exchangeAccessToken}) {
    // Signing in again starts every round from the same profile, so a value merged in an earlier
    // round does not decide this one.
    SignIn(&mgr_, 100, L"u-4");
    KW::ProfileAmendment a;
    a.userId = OptW(L"u-4");
    a.*f = OptW(L"changed");
    AmendmentMergeResult res;
    mgr_.MergeProfileAmendment(&res, a);
    EXPECT_EQ(res.calendarUpdated, 1);
    // A fresh result, so that the 1 from the first merge cannot be mistaken for an answer to the
    // second.
    res = AmendmentMergeResult();
    mgr_.MergeProfileAmendment(&res, a);  // the same value again
    EXPECT_EQ(res.calendarUpdated, 0);
  }
}

// The same amendment is extended and merged again and again, so every merge also repeats the parts
// added before it.
TEST_F(AccountsTest, MergeListsItemsCheckInAndBackground) {
  SignIn(&mgr_, 100, L"u-5");
  KW::ProfileAmendment a;
  a.userId = OptW(L"u-5");
  KW::AmendmentAlterHost h1, h2;
  h1.hostId = L"h1";
  h1.email = OptW(L"h1@example.test");
  h2.hostId = L"h2";
  h2.pmi = Opt<int64_t>(5);
  a.alterHosts = {h1, h2};
  a.hasBitOption = 1;
  a.bitOption = Opt<uint64_t>(0x30);
  a.bitOptionItems.resize(2);
  a.hasLists = 1;
  // Each list has a bit that says whether it was delivered: 0x8 for the bit-option items and 0x10
  // for the alternative hosts. A list whose bit is off is ignored even when it has entries, so an
  // unset bit is different from an empty list.
  a.listBits = 0x8;
  mgr_.MergeProfileAmendment(nullptr, a);
  EXPECT_TRUE(mgr_.GetAlterHosts().empty());  // not 0x10
  EXPECT_EQ(mgr_.GetBitOptionRecord()->items.size(), 2u);
  EXPECT_EQ(mgr_.GetBitOptionRecord()->bitOption, 0x30u);
  // Now only the hosts are marked. The five items must be ignored, and the two from the earlier
  // merge stay.
  a.listBits = 0x10;
  a.bitOptionItems.resize(5);
  mgr_.MergeProfileAmendment(nullptr, a);
  ASSERT_EQ(mgr_.GetAlterHosts().size(), 2u);
  EXPECT_EQ(mgr_.GetAlterHosts()[0].email, L"h1@example.test");
  EXPECT_EQ(mgr_.GetAlterHosts()[1].pmi, 5);
  EXPECT_EQ(mgr_.GetBitOptionRecord()->items.size(), 2u);  // not 0x8

  a.hasCheckIn = 1;
  a.status = Opt<uint8_t>(1);
  a.countForReleaseRecurringMeetings = Opt<int32_t>(4);
  mgr_.MergeProfileAmendment(nullptr, a);
  EXPECT_EQ(mgr_.GetCheckInConfig()->countForReleaseRecurringMeetings.has, 1);
  // The check-in part is replaced like the SIP part: a count that is no longer delivered loses its
  // value, while the status is delivered again and stays 1.
  a.countForReleaseRecurringMeetings = KW::Optional<int32_t>();
  mgr_.MergeProfileAmendment(nullptr, a);
  EXPECT_EQ(mgr_.GetCheckInConfig()->present, 1);
  EXPECT_EQ(mgr_.GetCheckInConfig()->status.value, 1);
  EXPECT_EQ(mgr_.GetCheckInConfig()->countForReleaseRecurringMeetings.has, 0);

  a.hasBackground = 1;
  a.backgroundUrl1 = OptW(L"https://bg/1");
  // The second address takes precedence when it has text. Delivered but empty, as here, it gives
  // way to the first.
  a.backgroundUrl2 = OptW(L"");
  AmendmentMergeResult res;
  mgr_.MergeProfileAmendment(&res, a);
  EXPECT_EQ(res.logoChanged, 1);
  EXPECT_EQ(res.logoURL, L"https://bg/1");
  a.backgroundUrl2 = OptW(L"https://bg/2");
  mgr_.MergeProfileAmendment(&res, a);
  EXPECT_EQ(res.logoURL, L"https://bg/2");

  a.isQRSupportEncForDirectShare = Opt<uint8_t>(1);
  a.qrEncForDirectShare_AESKey = Opt(Jvt::CStringA("k"));
  mgr_.MergeProfileAmendment(nullptr, a);
  EXPECT_EQ(mgr_.IsQRSupportEncForDirectShare(), 1);
  EXPECT_EQ(std::string(mgr_.GetQREncForDirectShareAESKey()->GetString()), "k");
}

// Builds a valid item. A null value leaves the value absent, which is different from an empty
// text, and an op of 0 leaves the operation absent. KeyValueItems uses op 1 for removal.
KW::KeyValueItem Item(const wchar_t* key, const wchar_t* value, int op = 0) {
  KW::KeyValueItem i;
  i.valid = 1;
  i.key = key;
  if (value != nullptr) i.value = OptW(value);
  if (op != 0) i.operation = Opt<int32_t>(op);
  return i;
}

// The last argument selects the mode: 1 replaces the whole set and 0 applies the items one by one
// to what is there. Items not marked valid are left out, which is why x cannot be found.
TEST_F(AccountsTest, KeyValueItems) {
  KW::KeyValueItem invalid = Item(L"x", L"1");
  invalid.valid = 0;
  mgr_.UpdateKeyValueItems({Item(L"a", L"1"), Item(L"b", L"2", 1), invalid}, 1);
  Jvt::CStringW v;
  EXPECT_EQ(mgr_.GetKeyValueItem(L"b", &v), 1);  // replace-all ignores removals
  EXPECT_EQ(mgr_.GetKeyValueItem(L"x", &v), 0);
  // One item for each case of the step-by-step mode: b is removed, gone has nothing to remove, a
  // exists and is emptied by the absent value, new does not exist and cannot be added without a
  // value, and c is added.
  mgr_.UpdateKeyValueItems({Item(L"b", nullptr, 1), Item(L"gone", nullptr, 1),
                            Item(L"a", nullptr), Item(L"new", nullptr), Item(L"c", L"3")},
                           0);
  EXPECT_EQ(mgr_.GetKeyValueItem(L"b", &v), 0);
  EXPECT_EQ(mgr_.GetKeyValueItem(L"a", &v), 1);
  // The key a still exists, so the lookup succeeds and overwrites the earlier text with an empty
  // one.
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(mgr_.GetKeyValueItem(L"new", &v), 0);
  EXPECT_EQ(mgr_.GetKeyValueItem(L"c", &v), 1);
  EXPECT_EQ(v, L"3");
  EXPECT_TRUE(LoggedAt(2, "[COrvaAccountManager::UpdateKeyValueItems] Try to remove a non-exist item: [gone]"));
  EXPECT_TRUE(LoggedAt(2, "[COrvaAccountManager::UpdateKeyValueItems] Updated item to empty: [a]"));
  EXPECT_TRUE(LoggedAt(3, "[COrvaAccountManager::UpdateKeyValueItems] Try to add a invalid item: [new]"));
  EXPECT_TRUE(Logged("[COrvaAccountManager::UpdateKeyValueItems] Removed a item: [b]"));
}

// A whole session with the most verbose log level: no secret value reaches the log.
TEST_F(AccountsTest, SessionLogsNoSecret) {
  // The level is global to the process, so it is kept here and put back after the session for the
  // tests that follow.
  const int level = logging::GetMinLogLevel();
  logging::SetMinLogLevel(0);
  KW::UserProfile p;
  p.loginType = 100;
  p.userId = L"u-6";
  p.email = L"log@example.test";
  // Every secret value contains the same marker word, so the single search at the end covers them
  // all. A secret added to the session needs the marker too, or the search would not notice it.
  p.refreshToken = L"SECRET-refresh";
  p.roomToken = L"SECRET-room";
  p.roomPassword = L"SECRET-roompw";
  p.googleAccessToken = L"SECRET-google";
  p.ewsAccessToken = L"SECRET-ews";
  p.exchangePassword = L"SECRET-exch";
  p.keyValueItems = {Item(L"qak", L"SECRET-qak"), Item(L"pak", L"SECRET-pak")};
  p.aesKeyRecord.aesKey = "SECRET-aes";
  KW::SignInProfileResult r;
  r.profile = &p;
  mgr_.TakeOverLoginResult(r);
  mgr_.SetMyJID(L"me@chat", L"SECRET-xmpp");
  KW::ProfileAmendment a;
  a.userId = OptW(L"u-6");
  a.keyValueItems = {Item(L"qak", L"SECRET-qak2"), Item(L"qpk", L"SECRET-qpk")};
  a.hasAes = 1;
  a.aesKey = Opt(Jvt::CStringA("SECRET-aes2"));
  a.aesIV = Opt(Jvt::CStringA("SECRET-iv"));
  a.roomToken = OptW(L"SECRET-room2");
  a.exchangePassword = OptW(L"SECRET-exch2");
  a.passcode = OptW(L"SECRET-pass");
  a.jid = OptW(L"me2@chat");
  a.xmppToken = OptW(L"SECRET-xmpp2");
  a.qpGoogleAccessToken = OptW(L"SECRET-google2");
  a.exchangeAccessToken = OptW(L"SECRET-ews2");
  a.credential = OptW(L"SECRET-cred");
  a.hasSip = 1;
  a.sipPresent = 1;
  a.sip.password = Opt(Jvt::CStringA("SECRET-sip"));
  mgr_.MergeProfileAmendment(nullptr, a);
  // Merging again without the password takes the path that clears a stored one, which could log
  // the old value.
  a.sip.password = KW::Optional<Jvt::CStringA>();
  mgr_.MergeProfileAmendment(nullptr, a);
  KW::UserSubProfile sub;
  sub.roomToken = L"SECRET-room3";
  sub.keyValueItems = {Item(L"qak", L"SECRET-qak3")};
  mgr_.UpdateUserSubprofile(&sub, 1, 2, 3);
  mgr_.UpdateCalendarConfig(&p);
  mgr_.UpdateUserToken(L"SECRET-token");
  mgr_.SignOutActiveAccount();
  logging::SetMinLogLevel(level);
  const std::vector<std::string> lines = Lines();
  // These three checks also show that the lines were really recorded, since the search below would
  // pass on an empty log. Lengths may appear but not contents: SECRET-qak has 10 characters and
  // SECRET-token has 12.
  EXPECT_TRUE(Logged("Added item: [qak]: length 10"));
  EXPECT_TRUE(Logged("New token:length 12"));
  // The mask is six stars for both keys, although they are 10 and 11 characters long, so it does
  // not give the length away. Nothing stands after the first "from:" of the IV because the sign-in
  // set only the key.
  EXPECT_TRUE(Logged("aesKey value from:****** to:******; aesIV value from: to:******"));
  for (const std::string& l : lines) EXPECT_EQ(l.find("SECRET"), std::string::npos) << l;
}

}  // namespace
}  // namespace accounts_test
