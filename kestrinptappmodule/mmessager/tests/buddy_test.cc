// The contact record: row round trip, names, pictures, numbers, vCard updates, JSON texts.
#include <gtest/gtest.h>

#include <string>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/testing/MessengerDataDoubles.h"
#include "outside/jvt/jvt_time.h"
#include "platform/clock/clock.h"
#include "tools/testing/files.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;

using OwnerDouble = testing::MsgContextDouble;

orva_data::BuddyDBRecord_s RobotRow() {
  orva_data::BuddyDBRecord_s r;
  r.jid = L"robot_x@host";
  r.telephone = L"100";
  r.firstName = L"R\U0001F600b";
  r.kind = 1;
  r.vcardTime = 1700000000;
  r.flags = 0x6 | 1;
  r.robotCommandsJson =
      L"{\"cmdModifyTime\":5000000000,\"commands\":[{\"command\":\"/help\",\"shortDescription\":\"h\"}]}";
  r.pbxNumber = L"{\"cn\":\"77\",\"ext\":\"12\",\"dn\":[\"1\",\"2\"]}";
  r.securityOption = 17;
  r.accountStatus = 1;
  r.screenName = L"  Ann   Lee  Smith ";
  r.bigPictureUrl = L"http://h/p/a.png?type=large";
  return r;
}

TEST(OrvaBuddyTest, RowRoundTripKeepsEveryField) {
  COrvaBuddy b;
  b.ReadFrom(RobotRow());
  EXPECT_EQ(2, b.GetE2EMode());
  EXPECT_EQ(L"Ann", b.GetScreenNamePart(0));
  EXPECT_EQ(L"Lee Smith", b.GetScreenNamePart(1));
  EXPECT_EQ(5000000000LL, b.GetCommandsModifyTime());
  ASSERT_EQ(1u, b.GetRobotCommands().size());
  EXPECT_EQ(L"/help", b.GetRobotCommands()[0].second);
  EXPECT_EQ(L"77", b.GetCloudSIPCallNumber()->GetCompanyNumber());
  EXPECT_EQ(2u, b.GetCloudSIPCallNumber()->GetDirectNumbers().size());
  EXPECT_EQ(1, b.GetAccountStatus());

  orva_data::BuddyDBRecord_s out;
  out.flags = 0x6;  // other bits are kept
  out.unusedText1 = L"x";
  b.WriteTo(&out);
  orva_data::BuddyDBRecord_s in = RobotRow();
  EXPECT_EQ(in.jid, out.jid);
  EXPECT_EQ(in.firstName, out.firstName);
  EXPECT_EQ(in.flags, out.flags);
  EXPECT_EQ(in.vcardTime, out.vcardTime);
  EXPECT_EQ(in.kind, out.kind);
  EXPECT_EQ(in.accountStatus, out.accountStatus);
  EXPECT_EQ(in.pbxNumber, out.pbxNumber);
  EXPECT_EQ(in.screenName, out.screenName);
  EXPECT_EQ(in.bigPictureUrl, out.bigPictureUrl);
  EXPECT_TRUE(out.unusedText1.IsEmpty());
  COrvaBuddy again;
  again.ReadFrom(out);
  EXPECT_EQ(b.BuildRobotCommandsJson(), again.BuildRobotCommandsJson());

  orva_data::BuddyDBRecord_s neg;
  neg.jid = L"a@h";
  neg.kind = -1;
  COrvaBuddy n;
  n.ReadFrom(neg);
  orva_data::BuddyDBRecord_s negOut;
  n.WriteTo(&negOut);
  EXPECT_EQ(-1, negOut.kind);  // sign-extended
}

TEST(OrvaBuddyTest, DisplayNameFallsThrough) {
  OwnerDouble owner;
  COrvaBuddy b;
  b.SetOwner(&owner);
  b.SetJidAndPhoneNumber(L"a@h", L"555");
  b.SetEmail(L"nohost");
  EXPECT_EQ(L"555", b.GetDisplayName());
  b.SetEmail(L"a@mail");
  EXPECT_EQ(L"a@mail", b.GetDisplayName());
  tqn_xmpp::VCardInfo_s v;
  v.fields[0] = L"a@h";
  v.fields[3] = L"Ann";
  v.fields[4] = L"Lee";
  int32_t pic = 5;
  b.UpdateBuddyInfo(v, &pic, 0);
  EXPECT_EQ(0, pic);
  EXPECT_EQ(L"Ann Lee", b.GetDisplayName());
  b.SetScreenName(L"Nick");
  EXPECT_EQ(L"Ann Lee", b.GetDisplayName());
  owner.preferScreenNames = 1;
  EXPECT_EQ(L"Nick", b.GetDisplayName());
}

TEST(OrvaBuddyTest, VCardUpdateKinds) {
  plat::clock::fake_clock clock;
  OwnerDouble owner;
  owner.subscribeRequestsFrom.insert(L"a@h");
  COrvaBuddy b;
  b.SetOwner(&owner);
  tqn_xmpp::VCardInfo_s v;
  v.fields[0] = L"a@h";
  v.fields[1] = L"1";
  v.fields[6] = L"a@mail";
  v.fields[7] = L"http://p/1";
  v.fields[12] = L"inactive";
  v.fields[13] = L"v1";
  int32_t pic = 0;
  b.UpdateBuddyInfo(v, &pic, 0);
  EXPECT_EQ(1, pic);
  EXPECT_EQ(1, b.GetVCardFetchState());
  EXPECT_EQ(1, b.GetAccountStatus());

  // Table: kind -> fetch state; nothing else changes.
  struct { int32_t kind; int32_t state; } cases[] = {{1, 3}, {5, 3}, {2, 5}, {4, 4}};
  for (auto c : cases) {
    tqn_xmpp::VCardInfo_s other;
    other.fields[1] = L"changed";
    b.UpdateBuddyInfo(other, &pic, c.kind);
    EXPECT_EQ(c.state, b.GetVCardFetchState()) << c.kind;
    EXPECT_EQ(L"1", b.GetPhoneNumber()) << c.kind;
  }
  tqn_xmpp::VCardInfo_s ver;
  ver.fields[13] = L"v2";
  b.UpdateBuddyInfo(ver, &pic, 3);
  EXPECT_EQ(4, b.GetVCardFetchState());  // version mismatch only logs
  ver.fields[13] = L"v1";
  b.UpdateBuddyInfo(ver, &pic, 3);
  EXPECT_EQ(1, b.GetVCardFetchState());

  // An update without e-mail keeps the old one when the owner asks for it.
  tqn_xmpp::VCardInfo_s noMail = v;
  noMail.fields[6].Empty();
  noMail.fields[12].Empty();
  b.UpdateBuddyInfo(noMail, &pic, 0);
  EXPECT_EQ(L"a@mail", b.GetEmail());
  EXPECT_EQ(0, b.GetAccountStatus());
}

TEST(OrvaBuddyTest, AvailableAlertExpiresOnTheClock) {
  plat::clock::fake_clock clock;
  COrvaBuddy b;
  EXPECT_EQ(0, b.IsAvailableAlertOn());
  b.SetAvailableAlertExpiry(Jvt::Time::MM_Now() + Jvt::TimeDelta::FromMinutes(1));
  EXPECT_EQ(1, b.IsAvailableAlertOn());
  clock.advance_ms(61000);
  EXPECT_EQ(0, b.IsAvailableAlertOn());
  // once cleared it stays off
  EXPECT_EQ(0, b.IsAvailableAlertOn());
}

TEST(OrvaBuddyTest, NumbersAndUnits) {
  COrvaBuddy b;
  orva_data::BuddyDBRecord_s r;
  r.profileTelephone = L"555";
  r.countryCode = L"1";
  b.ReadFrom(r);
  EXPECT_EQ(L"+1555", b.GetFullPhoneNumber());
  r.countryCode = L"+1";
  b.ReadFrom(r);
  EXPECT_EQ(L"+1555", b.GetFullPhoneNumber());
  r.organisationUnits = L"C; B";
  b.ReadFrom(r);
  EXPECT_EQ(0, b.IsNotSameOrgUnitReally(L" A ; B "));
  EXPECT_EQ(1, b.IsNotSameOrgUnitReally(L"A;D"));
  EXPECT_EQ(1, b.HasCommonOrgUnit(L"B"));
  EXPECT_EQ(0, b.IsNotSameOrgUnitReally(L""));

  b.SetPbxNumber(L"{\"cn\":\"9\"}");
  b.SetPbxNumber(L"{bad");
  EXPECT_EQ(L"9", b.GetCloudSIPCallNumber()->GetCompanyNumber());
  EXPECT_EQ(L"{bad", b.GetExtraString());
  EXPECT_EQ(1, b.GetCloudSIPCallNumber()->IsSameCompany(L"9"));
  b.SetPbxNumber(L"");
  EXPECT_TRUE(b.GetCloudSIPCallNumber()->GetCompanyNumber().IsEmpty());
}

TEST(OrvaBuddyTest, NewPictureUrlDeletesTheStaleBigPicture) {
  std::string path = tqn::test::tmp_path("big.png");
  ASSERT_TRUE(tqn::test::write_file(path, "png"));
  orva_data::BuddyDBRecord_s r;
  r.jid = L"a@h";
  r.pictureUrl = L"http://h/p/a";
  r.localBigPicturePath = Jvt::UTF8ToWide(path);
  COrvaBuddy b;
  b.ReadFrom(r);
  EXPECT_FALSE(b.GetLocalBigPicturePath().IsEmpty());
  b.SetPictureUrl(L"http://h/p/a");  // the same URL changes nothing
  EXPECT_FALSE(b.GetLocalBigPicturePath().IsEmpty());
  b.SetPictureUrl(L"http://h/p/b");
  EXPECT_TRUE(b.GetLocalBigPicturePath().IsEmpty());
  EXPECT_TRUE(tqn::test::read_file(path).empty());
  orva_data::BuddyDBRecord_s out;
  b.WriteTo(&out);
  EXPECT_EQ(L"http://h/p/b?type=large", out.bigPictureUrl);
}

TEST(OrvaBuddyTest, RobotJsonOnlyForPrefixedRobots) {
  COrvaBuddy b;
  b.SetJidAndPhoneNumber(L"bot@h", L"");
  b.SetKind(1);
  b.ParseRobotCommandsJson(L"{\"commands\":[{\"command\":\"x\"}]}");
  EXPECT_TRUE(b.BuildRobotCommandsJson().IsEmpty());
  COrvaBuddy p;
  p.SetJidAndPhoneNumber(L"robot_1@h", L"");
  p.SetKind(1);
  EXPECT_TRUE(p.BuildRobotCommandsJson().IsEmpty());
  p.ParseRobotCommandsJson(L"{\"cmdModifyTime\":1e30,\"commands\":[{\"command\":7}],\"extension\":\"{\\\"cmdModifyTime\\\":3}\"}");
  EXPECT_EQ(0, p.GetCommandsModifyTime());
  EXPECT_EQ(3, p.GetExtensionModifyTime());
  p.ParseRobotCommandsJson(L"[broken");
  EXPECT_EQ(1u, p.GetRobotCommands().size());  // old commands stay
  EXPECT_EQ(L"{\"commands\":[{\"command\":\"\",\"shortDescription\":\"\"}],\"extension\":\"{\\\"cmdModifyTime\\\":3}\"}",
            p.BuildRobotCommandsJson());
}

}  // namespace
}  // namespace ns_orva_messager

namespace ns_orva_messager {
namespace {

TEST(OrvaBuddyTest, BigPictureFileNameNamesOneFile) {
  struct Case {
    const wchar_t* jid;
    const wchar_t* url;
    const wchar_t* name;
  } cases[] = {
      {L"abc@host", L"http://h/p/a", L"pic_ab_a"},
      {L"abc", L"http://h/p/a", L"pic_abc_a"},
      {L"@abc", L"", L"pic_@abc"},
      {L"", L"", L""},
      {L"a/b\\c\x01@h", L"http://h/p/..", L"pic_a_b_c_.."},
      {L"", L"http://h/p/..", L"_.."},
      {L"Jos\u00e9\U0001F600x@h", L"http://h/p/b\u00e4d", L"pic_Jos\u00e9\U0001F600_b\u00e4d"},
  };
  for (const auto& c : cases) {
    orva_data::BuddyDBRecord_s r;
    r.jid = c.jid;
    r.pictureUrl = c.url;
    COrvaBuddy b;
    b.ReadFrom(r);
    EXPECT_EQ(CStringW(c.name), b.GetBigPictureFileName()) << Jvt::WideToUTF8(c.jid).GetString();
  }
  // A long segment is cut to 200 bytes.
  orva_data::BuddyDBRecord_s r;
  r.jid = L"x@h";
  r.pictureUrl = CStringW(L"http://h/p/") + CStringW(L'\u00e4', 1000);
  COrvaBuddy b;
  b.ReadFrom(r);
  CStringW name = b.GetBigPictureFileName();
  EXPECT_LE(Jvt::WideToUTF8(name.view()).GetLength(), 200);
  EXPECT_GT(Jvt::WideToUTF8(name.view()).GetLength(), 197);
  r.localBigPicturePath = L"pics/" + name;
  b.ReadFrom(r);
  EXPECT_EQ(1, b.IsBigPictureFileCurrent());
}

}  // namespace
}  // namespace ns_orva_messager
