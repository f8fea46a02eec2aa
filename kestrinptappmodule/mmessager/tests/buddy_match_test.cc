// Keyword matching with its ranks, and the two orders of contacts.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/testing/MessengerDataDoubles.h"
#include "platform/clock/clock.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;

void Fill(COrvaBuddy* b, const wchar_t* first, const wchar_t* last, const wchar_t* email,
          const wchar_t* alt = L"", const wchar_t* pbx = L"") {
  tqn_xmpp::VCardInfo_s v;
  v.fields[0] = L"x@h";
  v.fields[1] = L"000";
  v.fields[2] = alt;
  v.fields[3] = first;
  v.fields[4] = last;
  v.fields[6] = email;
  v.fields[11] = pbx;
  int32_t pic = 0;
  b->UpdateBuddyInfo(v, &pic, 0);
}

TEST(OrvaBuddyMatchTest, RankTable) {
  plat::clock::fake_clock clock;
  struct Case {
    const char* name;
    const wchar_t *first, *last, *email, *alt, *pbx;
    std::vector<CStringW> keywords;
    int32_t altPhone, pbxOn;
    int32_t result, rank;
  } cases[] = {
      {"starts first name", L"Annabel", L"Smith", L"", L"", L"", {L"ann"}, 0, 0, 1, 0},
      {"inside first name", L"Joeann", L"Smith", L"", L"", L"", {L"ann"}, 0, 0, 1, 4},
      {"inside last name", L"Bob", L"Deann", L"", L"", L"", {L"ann"}, 0, 0, 1, 6},
      {"inside five-letter last name", L"Carol", L"Nnann", L"", L"", L"", {L"ann"}, 0, 0, 1, 8},
      {"starts last name", L"Bob", L"Annson", L"", L"", L"", {L"ann"}, 0, 0, 1, 1},
      {"two keywords, empty last", L"Ann Lee", L"", L"", L"", L"", {L"ann", L"lee"}, 0, 0, 1, 0},
      {"two keywords", L"Joann", L"Leeds", L"", L"", L"", {L"ann", L"lee"}, 0, 0, 1, 0},
      {"second only inside last", L"Ann", L"Salee", L"", L"", L"", {L"ann", L"lee"}, 0, 0, 0, 9999},
      {"e-mail prefix", L"Bob", L"Ray", L"zed@mail", L"", L"", {L"zed"}, 0, 0, 1, 9999},
      {"e-mail prefix with @", L"Bob", L"Ray", L"zed@mail", L"", L"", {L"zed@"}, 0, 0, 1, 0},
      {"three keywords", L"a", L"b", L"", L"", L"", {L"a", L"b", L"c"}, 0, 0, 0, 9999},
      {"no keyword", L"a", L"b", L"", L"", L"", {}, 0, 0, 1, 9999},
      {"alt phone off", L"Bob", L"Ray", L"", L"4711", L"", {L"47"}, 0, 0, 0, 9999},
      {"alt phone on", L"Bob", L"Ray", L"", L"4711", L"", {L"47"}, 1, 0, 1, 9999},
      {"pbx off", L"Bob", L"Ray", L"", L"", L"{\"ext\":\"X88\"}", {L"x8"}, 0, 0, 0, 9999},
      {"pbx on", L"Bob", L"Ray", L"", L"", L"{\"ext\":\"X88\"}", {L"x8"}, 0, 1, 1, 9999},
      {"pbx numbers apart", L"Bob", L"Ray", L"", L"", L"{\"cn\":\"1234\",\"ext\":\"56\",\"dn\":[\"78\"]}",
       {L"3456"}, 0, 1, 0, 9999},
      {"pbx extension then direct number", L"Bob", L"Ray", L"", L"", L"{\"cn\":\"1234\",\"ext\":\"56\",\"dn\":[\"78\"]}",
       {L"5678"}, 0, 1, 0, 9999},
      {"pbx direct number", L"Bob", L"Ray", L"", L"", L"{\"cn\":\"1234\",\"ext\":\"56\",\"dn\":[\"78\"]}",
       {L"78"}, 0, 1, 1, 9999},
      {"non-BMP lowered", L"\U0001F600Zo\u00c9", L"", L"", L"", L"", {L"zo\u00e9"}, 0, 0, 1, 2},  // one wide character
  };
  for (const auto& c : cases) {
    COrvaBuddy b;
    Fill(&b, c.first, c.last, c.email, c.alt, c.pbx);
    EXPECT_EQ(c.result, b.MatchKeywords(c.keywords, c.altPhone, c.pbxOn)) << c.name;
    EXPECT_EQ(c.rank, b.GetMatchRank()) << c.name;
  }
  COrvaBuddy b;
  Fill(&b, L"Bob", L"Ray", L"nohost", L"999");
  EXPECT_EQ(1, b.MatchKeyword(L"oho"));  // the e-mail as stored
  EXPECT_EQ(1, b.MatchKeyword(L"99"));
  EXPECT_EQ(1, b.MatchKeyword(L""));
  EXPECT_EQ(0, b.MatchKeyword(L"zz"));
}

TEST(OrvaBuddyMatchTest, RankOrderCountsAPushRegisteredPhone) {
  plat::clock::fake_clock clock;
  COrvaBuddy phone, busy;
  Fill(&phone, L"Zed", L"", L"");
  Fill(&busy, L"Amy", L"", L"");
  phone.UpdateOrvaResource(L"p_mobile", {0, 0, 0}, L"");
  phone.UpdateOrvaResource(L"p_mobile", {-1, 0, 0}, L"");  // offline, still registered
  busy.UpdateOrvaResource(L"b_pc", {3, 0, 0}, L"");
  ASSERT_EQ(3, phone.GetPresence());
  EXPECT_TRUE(CompareBuddiesByRank(&phone, &busy));
  EXPECT_FALSE(CompareBuddiesByRank(&busy, &phone));
  phone.SetMatchRank(5);
  busy.SetMatchRank(4);  // the lower rank first, whatever the presence
  EXPECT_FALSE(CompareBuddiesByRank(&phone, &busy));
  busy.SetMatchRank(-1);  // compared unsigned: after every real rank
  EXPECT_TRUE(CompareBuddiesByRank(&phone, &busy));

  EXPECT_TRUE(CompareBuddiesByName(&busy, &phone, L""));
  EXPECT_TRUE(CompareBuddiesByName(&phone, &busy, L"Ze"));
  EXPECT_FALSE(CompareBuddiesByName(&phone, &phone, L"Ze"));
}

}  // namespace
}  // namespace ns_orva_messager

#include "kestrinptappmodule/mmessager/MMSubscribeRequest.h"

namespace ns_orva_messager {
namespace {

TEST(SubscribeRequestTest, DefaultsAndFlag) {
  auto* r = new COrvaSubsrcibeRequest;
  IOrvaSubscribeRequest* i = r;
  EXPECT_EQ(-1, i->GetRequestId());
  EXPECT_EQ(3, i->GetStatus());
  EXPECT_EQ(0, i->IsStatusZero());
  EXPECT_EQ(0, *i->GetRequestTime());
  i->SetFlag();
  EXPECT_EQ(1, i->IsFlagSet());
  i->ClearFlag();
  EXPECT_EQ(0, i->GetFlag());
  r->status = 0;
  EXPECT_EQ(1, i->IsStatusZero());
  delete r;
}

// The lowered texts are kept between keystrokes; a changed text must be matched as it is now.
TEST(OrvaBuddyMatchTest, ChangedTextsAreMatchedAfresh) {
  plat::clock::fake_clock clock;
  COrvaBuddy b;
  Fill(&b, L"Ärne", L"Lee", L"a@mail");
  EXPECT_EQ(1, b.MatchKeywords({L"är"}, 0, 0));
  EXPECT_EQ(1, b.MatchKeyword(L"mail"));
  Fill(&b, L"Bodo", L"Lee", L"b@post");
  EXPECT_EQ(0, b.MatchKeywords({L"är"}, 0, 0));
  EXPECT_EQ(0, b.MatchKeyword(L"mail"));
  EXPECT_EQ(1, b.MatchKeywords({L"bo"}, 0, 0));
  EXPECT_EQ(1, b.MatchKeyword(L"post"));
  b.SetAltPhoneNumber(L"0171");
  EXPECT_EQ(1, b.MatchKeywords({L"017"}, 1, 0));
  b.SetAltPhoneNumber(L"0160");
  EXPECT_EQ(0, b.MatchKeywords({L"017"}, 1, 0));
}

// The look-up's comparison of the full number agrees with the text the record builds.
TEST(OrvaBuddyMatchTest, FullPhoneNumberComparison) {
  const wchar_t* codes[] = {L"", L"1", L"+1", L"49"};
  const wchar_t* phones[] = {L"", L"555", L"1555"};
  const wchar_t* numbers[] = {L"", L"555", L"+1555", L"1555", L"+11555", L"+49555", L"+4955",
                              L"+1", L"49555"};
  for (const wchar_t* code : codes) {
    for (const wchar_t* phone : phones) {
      COrvaBuddy b;
      b.SetCountryCodeAndProfilePhone(code, phone);
      for (const wchar_t* number : numbers)
        EXPECT_EQ(b.GetFullPhoneNumber() == CStringW(number), b.IsFullPhoneNumber(number))
            << "code " << Jvt::WideToUTF8(code).GetString() << " phone "
            << Jvt::WideToUTF8(phone).GetString() << " number "
            << Jvt::WideToUTF8(number).GetString();
    }
  }
}

// The lowered texts are built once and kept: after any sequence of changes a contact must match
// exactly as a contact that was given the same changes and never matched before.
TEST(OrvaBuddyMatchTest, KeptTextsMatchAsFreshOnes) {
  plat::clock::fake_clock clock;
  std::mt19937 rng(99);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const wchar_t* words[] = {L"", L"Ann", L"ÄRNE", L"Lee Smith", L"a.b@Mail", L"0171", L"Zoë"};
  auto word = [&] { return CStringW(words[pick(7)]); };
  const std::vector<std::vector<CStringW>> searches = {
      {L"a"}, {L"ann"}, {L"är"}, {L"lee"}, {L"ann", L"le"}, {L"ärne", L"sm"}, {L"a.b"},
      {L"017"}, {L"co"}, {L"55"}, {L"zoë"}, {L"ann lee"}};
  testing::MsgContextDouble owner;
  std::vector<std::function<void(COrvaBuddy&)>> changes;
  COrvaBuddy kept;
  kept.SetOwner(&owner);
  for (int step = 0; step < 150; ++step) {
    std::function<void(COrvaBuddy&)> change;
    const CStringW x = word(), y = word(), z = word();
    switch (pick(8)) {
      case 0: change = [x](COrvaBuddy& b) { b.SetScreenName(x); }; break;
      case 1: change = [x](COrvaBuddy& b) { b.SetEmail(x); }; break;
      case 2: change = [x](COrvaBuddy& b) { b.SetAltPhoneNumber(x); }; break;
      case 3: change = [x](COrvaBuddy& b) { b.SetJidAndPhoneNumber(L"j@h", x); }; break;
      case 4:
        change = [x, y](COrvaBuddy& b) {
          b.SetPbxNumber(L"{\"cn\":\"Co" + x + L"\",\"dn\":[\"55" + y + L"\"]}");
        };
        break;
      case 5:
        change = [x, y, z](COrvaBuddy& b) {
          tqn_xmpp::VCardInfo_s v;
          v.fields[0] = L"j@h";
          v.fields[1] = z;
          v.fields[3] = x;
          v.fields[4] = y;
          v.fields[6] = z;
          int32_t pic = 0;
          b.UpdateBuddyInfo(v, &pic, 0);
        };
        break;
      case 6:
        change = [x, y, z](COrvaBuddy& b) {
          orva_data::BuddyDBRecord_s row;
          row.jid = L"j@h";
          row.firstName = x;
          row.lastName = y;
          row.screenName = z;
          row.secondTelephone = y;
          row.pbxNumber = L"{\"ext\":\"" + x + L"\"}";
          b.ReadFrom(row);
        };
        break;
      case 7: owner.preferScreenNames = pick(2); break;
    }
    if (change) {
      change(kept);
      changes.push_back(change);
    }
    COrvaBuddy fresh;
    fresh.SetOwner(&owner);
    for (const auto& c : changes) c(fresh);
    for (const auto& keywords : searches) {
      for (int alt : {0, 1}) {
        const int32_t k = kept.MatchKeywords(keywords, alt, 1);
        const int32_t f = fresh.MatchKeywords(keywords, alt, 1);
        ASSERT_EQ(f, k) << "step " << step;
        ASSERT_EQ(fresh.GetMatchRank(), kept.GetMatchRank()) << "step " << step;
      }
      ASSERT_EQ(fresh.MatchKeyword(keywords[0]), kept.MatchKeyword(keywords[0])) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace ns_orva_messager
