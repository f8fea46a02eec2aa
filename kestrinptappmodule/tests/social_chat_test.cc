// The social chat's model items, its reconnect policy and the avatar cache index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "kestrinptappmodule/xmpp/AvatarCacheIndex.h"
#include "kestrinptappmodule/xmpp/KVPTDataHelper.h"
#include "kestrinptappmodule/xmpp/IMReconnectPolicy.h"
#include "kestrinptappmodule/xmpp/TQNIMItems.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/services.h"
#include "outside/jvt/testing.h"
#include "outside/xenlink/xmpp_client.h"
#include "platform/clock/clock.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

// Takes UTF-8 text. Expected values in these tests go through the same conversion as the inputs,
// so a path compared after a round trip through an item differs only if the item changed it.
Jvt::CStringW SocialW(const std::string& s) { return Jvt::UTF8ToWide(s); }

// ---- items ----

TEST(SocialItems, BuddyItemFallsBackToTheJidAndAnExistingNonEmptyVCardFile) {
  CTQNBuddyItem item;
  item.jid = L"b@h";
  EXPECT_EQ(item.GetDisplayName(), L"b@h");
  item.screenName = L"Bea";
  EXPECT_EQ(item.GetDisplayName(), L"Bea");

  const std::string empty = tqn::test::tmp_path("vcard-empty.jpg");
  const std::string full = tqn::test::tmp_path("vcard-full.jpg");
  ASSERT_TRUE(tqn::test::write_file(empty, ""));
  ASSERT_TRUE(tqn::test::write_file(full, "jpeg"));
  // One item is reused for the rows, so GetPicture has to judge the fields anew on each call. A
  // vCard file counts when it exists and has bytes in it. The last row sets both fields and shows
  // that avatarPath wins over a usable vCard file.
  struct Case {
    const char* avatar;
    std::string vcard;
    std::string expect;
  } cases[] = {
      {"", tqn::test::tmp_path("vcard-missing.jpg"), ""},
      {"", empty, ""},
      {"", full, full},
      {"/pics/a.jpg", full, "/pics/a.jpg"},
  };
  for (const Case& c : cases) {
    item.avatarPath = SocialW(c.avatar);
    item.vCardFile = SocialW(c.vcard);
    EXPECT_EQ(item.GetPicture(), SocialW(c.expect)) << c.vcard;
  }
}

TEST(SocialItems, PresenceSubscriptionAndProfileAddress) {
  CTQNBuddyItem item;
  // A new item starts at presence 5, just outside the online range 0 to 4, so a buddy nobody has
  // heard from counts as offline.
  EXPECT_EQ(item.GetPresence(), 5);
  EXPECT_EQ(item.HasNoResource(), 1);
  // Runs one step past both ends: -1, 5 and 6 must answer 0, and 0 to 4 must answer 1.
  for (int p = -1; p <= 6; ++p) {
    item.presence = p;
    EXPECT_EQ(item.IsOnline(), p >= 0 && p <= 4 ? 1 : 0) << p;
  }
  // Presence 0 is online, yet the answer stays 0 until listed is set as well: both conditions are
  // needed.
  item.presence = 0;
  EXPECT_EQ(item.IsAvailableListed(), 0);
  item.listed = 1;
  EXPECT_EQ(item.IsAvailableListed(), 1);
  // The answers are not exclusive. State 4 is subscribed and not requested, while 9 is both
  // requested and subscribed, so code must not treat one as the opposite of the other.
  const int states[] = {0, 1, 4, 9};
  for (int s : states) {
    item.subscriptionState = s;
    EXPECT_EQ(item.IsSubscriptionNone(), s == 0 ? 1 : 0);
    EXPECT_EQ(item.IsSubscriptionRequested(), s == 1 || s == 9 ? 1 : 0);
    EXPECT_EQ(item.IsSubscribed(), s > 3 ? 1 : 0);
  }

  ASSERT_NE(Jvt::GetAppContext(), nullptr);
  // The prefix goes into the application context that the whole process shares, which is why the
  // test removes the key again before it ends.
  Jvt::GetAppContext()->WriteString(L"social.profile.prefix", L"https://people.example.invalid/",
                                    L"SocialLogin");
  // The id is percent-encoded when it is appended: the space becomes %20 and the slash %2F, so "10
  // 2/x" turns into "10%202%2Fx", where the 2 after %20 is the id's own digit.
  item.userId = L"10 2/x";
  EXPECT_EQ(item.GetProfileAddress(), L"https://people.example.invalid/10%202%2Fx");
  // Kept once filled.
  item.userId = L"other";
  EXPECT_EQ(item.GetProfileAddress(), L"https://people.example.invalid/10%202%2Fx");
  Jvt::GetAppContext()->RemoveKey(L"social.profile.prefix", L"SocialLogin");
  EXPECT_EQ(SocialSmallPictureAddress(L"42"), L"https://graph.social.invalid/42/picture");
}

TEST(SocialItems, ReadingAMessageLowersTheUnreadCount) {
  // The session and its messages come from new because Delete(1) at the end releases them. A
  // session on the stack could not be ended that way.
  auto* session = new CTQNIMSession;
  session->jid = L"b@h";
  for (int i = 0; i < 3; ++i) {
    auto* m = new CTQNIMMessage;
    m->body = SocialW("m" + std::to_string(i));
    session->messages.push_back(m);
  }
  EXPECT_EQ(session->messages[0]->IsUnread(), 1);
  EXPECT_EQ(session->GetUnreadCount(), 3);
  // GetMessageAt is not a plain getter: handing out a message marks it read, so the count drops
  // from 3 to 2. ASSERT_NE evaluates its argument once, so exactly one message is affected.
  ASSERT_NE(session->GetMessageAt(1), nullptr);
  EXPECT_EQ(session->GetUnreadCount(), 2);
  session->GetMessageAt(1);  // already read
  EXPECT_EQ(session->GetUnreadCount(), 2);
  // The valid indexes here are 0 to 2. Both sides out of range give null and leave the unread
  // count alone, as the 2 reported below shows.
  EXPECT_EQ(session->GetMessageAt(3), nullptr);
  EXPECT_EQ(session->GetMessageAt(-1), nullptr);
  std::vector<ITQNIMMessage*> unread;
  EXPECT_EQ(session->GetUnreadMessages(&unread), 2);
  // The list call has just reported two unread messages, so the 1 returned here is not the number
  // of messages changed.
  EXPECT_EQ(session->MarkAllRead(), 1);
  EXPECT_EQ(session->GetUnreadCount(), 0);
  session->Delete(1);  // frees its messages too

  auto* sub = new CKVIMSubscription;
  sub->jid = sub->text = L"c@h";
  EXPECT_EQ(sub->GetState(), 0);
  EXPECT_EQ(sub->GetText(), L"c@h");
  sub->Delete(1);
}

// ---- reconnect policy ----

class SocialPolicy : public ::testing::Test {
 protected:
  // Must stay above policy_: members are built in declaration order and destroyed in reverse, so
  // the fake time is in place before the policy is constructed and outlasts it.
  plat::clock::fake_clock clock_;
  COrvaIMReconnectPolicy policy_;

  // Seconds until the policy allows the pending attempt (asking every second).
  int WaitForAttempt() {
    // The question comes before the clock moves, so a result of s means s seconds have passed
    // since the call and 0 means an immediate yes. The limit of 300 lies above the longest wait of
    // 200, so -1 means that the policy never agreed.
    for (int s = 0; s <= 300; ++s) {
      // A yes has a side effect: it clears m_isConnectFailed and m_needCleanup. The loop therefore
      // stops at the first yes, and another OnFailToConnect is needed before the policy can agree
      // again.
      if (policy_.CanDoAutoReconnect()) return s;
      clock_.advance_ms(1000);
    }
    return -1;
  }
};

TEST_F(SocialPolicy, WaitsGrowByThreeSecondsUpTo200) {
  EXPECT_EQ(policy_.CanDoAutoReconnect(), 0);  // not failed: nothing changes
  EXPECT_EQ(policy_.m_interval, 0);
  policy_.OnFailToConnect();
  EXPECT_EQ(policy_.m_needCleanup, 1);
  EXPECT_EQ(WaitForAttempt(), 3);
  EXPECT_EQ(policy_.m_isConnectFailed, 0);
  EXPECT_EQ(policy_.m_needCleanup, 0);
  EXPECT_EQ(policy_.CanDoAutoReconnect(), 0);  // no failure pending
  // Attempt n waits 3 * n seconds: 6 for attempt 2 and 198 for attempt 66. Attempt 67 would be 201
  // and is cut to 200, so attempts 67 to 70 run at the limit. The interval carries over from one
  // failure to the next, and a granted attempt does not reset it.
  int expected = 6;
  for (int attempt = 2; attempt <= 70; ++attempt) {
    policy_.OnFailToConnect();
    // ASSERT rather than EXPECT, since one wrong wait would make the rounds after it fail too.
    ASSERT_EQ(WaitForAttempt(), expected) << attempt;
    ASSERT_EQ(policy_.m_interval, expected);
    expected = expected + 3 > 200 ? 200 : expected + 3;
  }
  EXPECT_EQ(policy_.m_interval, 200);  // 198 was followed by 200, then 200 again
  // A question while not failed keeps the interval.
  EXPECT_EQ(policy_.CanDoAutoReconnect(), 0);
  EXPECT_EQ(policy_.m_interval, 200);
}

TEST_F(SocialPolicy, AClockSetBackAnswersAtOnce) {
  policy_.OnFailToConnect();
  // Moves the clock back by 3600 * 1000000 microseconds, one hour, so the recorded failure lies in
  // the future. Waiting for the clock to catch up would take the hour plus the interval; the
  // policy answers yes at once instead, and the interval still takes its normal first step to 3.
  clock_.set_real_time_us(1615107907042000LL - 3600LL * 1000000);
  EXPECT_EQ(policy_.CanDoAutoReconnect(), 1);
  EXPECT_EQ(policy_.m_interval, 3);
}

TEST_F(SocialPolicy, AFailureWithoutTimeTakesNowFirst) {
  // Sets the flag directly and skips OnFailToConnect, so no failure time is recorded. The first
  // question stores the current time and refuses, and the three seconds count from there. The
  // interval still reaches 3, so its growth does not depend on OnFailToConnect.
  policy_.m_isConnectFailed = 1;
  EXPECT_EQ(policy_.CanDoAutoReconnect(), 0);
  EXPECT_NE(policy_.m_disconnectTime, 0);
  EXPECT_EQ(WaitForAttempt(), 3);
}

// ---- data helper ----

class SocialHelper : public ::testing::Test {
 protected:
  // The policy provider is shared by the process, so a policy left forced here would reach the
  // tests that run later.
  void TearDown() override { ClearForcedPolicies(); }
  // Pushed policies add to the forced ones: without a policy file a refresh forces none.
  static void ClearForcedPolicies() { qpref::GetPolicyProvider()->Refresh(); }
  // Takes a JSON object whose keys are policy ids written as strings. Clearing first keeps one
  // table row from inheriting the policies of the row before. A failed ASSERT leaves this function
  // but not the test that called it, so the test would go on without the policy.
  static void Force(const char* json) {
    ClearForcedPolicies();
    ASSERT_TRUE(outside::jvt::testing::push_policies(json));
  }
  CKVPTDataHelper helper_;
};

TEST_F(SocialHelper, RestrictedDomainsDecideWhichAddressesMaySignIn) {
  // Without a list every address passes, the empty one too.
  EXPECT_TRUE(helper_.CanLoginWith(L""));
  EXPECT_TRUE(helper_.CanLoginWith(L"a@gamma"));
  // Entries are split at &, trimmed, lower-cased and given a leading @ if they have none. " @beta
  // " becomes "@beta", while "ab" yields no entry at all. The text kept for display is lower-cased
  // too but keeps its spaces and the dropped entry.
  helper_.SetRestrictedLoginDomain(L"Alpha& @beta &ab");
  EXPECT_EQ(helper_.m_allowedDomains, (std::set<Jvt::CStringW>{L"@alpha", L"@beta"}));
  EXPECT_EQ(helper_.GetRestrictedDomainText(), L"alpha& @beta &ab");
  // The address is trimmed and lower-cased before the comparison, and its end decides: "x@y@alpha"
  // passes because it ends in "@alpha". "a@ab" fails because "ab" never made it into the list.
  struct Case {
    const wchar_t* email;
    bool ok;
  } cases[] = {{L" Ann@BETA ", true}, {L"x@y@alpha", true}, {L"a@gamma", false},
               {L"no-at-sign", false}, {L"", false},       {L"a@ab", false}};
  for (const Case& c : cases) EXPECT_EQ(helper_.CanLoginWith(c.email), c.ok) << c.email;
  // An empty text replaces the list with an empty one, which lifts the restriction instead of
  // locking everybody out.
  helper_.SetRestrictedLoginDomain(L"");
  EXPECT_TRUE(helper_.m_allowedDomains.empty());
  EXPECT_TRUE(helper_.CanLoginWith(L"a@gamma"));
}

TEST_F(SocialHelper, LoginTypesFollowPoliciesAndTheRestrictedList) {
  // Policy 6 refuses type 0 with 6003, policy 5 refuses types 1 and 2 with 6002, policy 7 refuses
  // 101 with 6004 and policy 8 refuses 100 with 6005. A restricted domain list gives 6001 and is
  // judged before the policies, as the row with type 1 and policy 5 shows. The empty type is
  // refused with the error still 0, so callers must look at the returned bool and not at the error
  // alone.
  struct Case {
    const char* policies;
    const wchar_t* domains;
    const wchar_t* type;
    bool ok;
    int32_t error;
  } cases[] = {
      {"{}", L"", L"0", true, 0},
      {"{\"6\": true}", L"", L"0", false, 6003},
      {"{\"5\": true}", L"", L"0", true, 0},
      {"{\"5\": true}", L"", L"1", false, 6002},
      {"{\"5\": true}", L"", L"2", false, 6002},
      {"{}", L"", L"2", true, 0},
      {"{}", L"corp.test", L"2", false, 6001},
      {"{}", L"corp.test", L"0", false, 6001},
      {"{\"5\": true, \"6\": true}", L"corp.test", L"1", false, 6001},
      {"{\"7\": true}", L"", L"101", false, 6004},
      {"{}", L"", L"101", true, 0},
      {"{\"8\": true}", L"", L"100", false, 6005},
      {"{\"5\": true, \"6\": true, \"7\": true, \"8\": true}", L"corp.test", L"102", true, 0},
      {"{}", L"", L"", false, 0},
  };
  for (const Case& c : cases) {
    Force(c.policies);
    // The helper is shared by the rows, so the list is set each time, the empty one included, to
    // drop what the previous row left.
    helper_.SetRestrictedLoginDomain(c.domains);
    int32_t error = 0;
    EXPECT_EQ(helper_.CheckLoginTypeAllowed(c.type, &error), c.ok) << c.policies << " " << c.type;
    EXPECT_EQ(error, c.error) << c.policies << " " << c.type;
  }
}

TEST_F(SocialHelper, FeatureControlDisablesSocialLoginsAndSavesTheSwitches) {
  Jvt::IAppContext* ctx = Jvt::GetAppContext();
  ASSERT_NE(ctx, nullptr);
  ctx->RemoveSection(L"FEATURE_CONTROL");
  // "1" is a number with neither switch bit set; the others are not numbers. "4x" must not be read
  // as 4, or it would disable the Facebook sign-in. The sum is 0 when both switches are off.
  for (const wchar_t* ignored : {L"1", L"x", L"", L"4x"}) {
    helper_.QFCUpdated(ignored);
    EXPECT_EQ(helper_.m_facebookLoginDisabled + helper_.m_googleLoginDisabled, 0) << ignored;
  }
  int32_t v = 0;
  // The ignored inputs must not leave anything in the stored settings either, not just in the
  // members.
  EXPECT_FALSE(ctx->ReadInt32(L"feature.login.disable.facebook", &v, L"FEATURE_CONTROL"));
  // Each bit disables its own kind of sign-in, whatever the policies say.
  Force("{\"5\": false, \"6\": false}");
  // The flags text is a bit mask: 4 turns off Facebook (type 0, error 6003) and 2 turns off Google
  // (type 2, error 6002). Each row also checks the other type, which must stay allowed.
  const struct {
    const wchar_t* flags;
    int32_t facebookError, googleError;
  } bits[] = {{L"4", 6003, 0}, {L"2", 0, 6002}};
  for (const auto& b : bits) {
    // A helper of its own for each row keeps the switches held by one object out of the next row.
    CKVPTDataHelper helper;
    helper.QFCUpdated(b.flags);
    EXPECT_EQ(helper.IsFacebookLoginDisabled(), b.facebookError != 0 ? 1 : 0) << b.flags;
    EXPECT_EQ(helper.IsGoogleLoginDisabled(), b.googleError != 0 ? 1 : 0) << b.flags;
    for (const auto& [type, expected] : {std::pair{L"0", b.facebookError}, {L"2", b.googleError}}) {
      int32_t error = 0;
      EXPECT_EQ(helper.CheckLoginTypeAllowed(type, &error), expected == 0) << b.flags << type;
      EXPECT_EQ(error, expected) << b.flags;
    }
  }
  ctx->RemoveSection(L"FEATURE_CONTROL");
  // 6 is 4 + 2, so both switches go on. The section was removed just before, so what the readback
  // finds was written by this call and not by the loop above.
  helper_.QFCUpdated(L"6");
  EXPECT_EQ(helper_.m_facebookLoginDisabled, 1);
  EXPECT_EQ(helper_.m_facebookLoginDisabledSaved, 1);
  EXPECT_EQ(helper_.m_googleLoginDisabled, 1);
  EXPECT_EQ(helper_.m_googleLoginDisabledSaved, 1);
  // A separate process reads the settings file from disk, which shows that the values were really
  // written and are not merely held by the context. The arguments after the path come in threes:
  // section, key and expected value.
  EXPECT_EQ(tqn::test::sh(std::string(PARLANE_PYTHON) + " " + PARLANE_INI_READBACK + " '" +
                          ctx->GetPath() +
                          "' FEATURE_CONTROL feature.login.disable.facebook 1"
                          " FEATURE_CONTROL feature.login.disable.google 1"),
            0);
  ctx->RemoveSection(L"FEATURE_CONTROL");
}

TEST_F(SocialHelper, EachSettingSlotReadsItsPolicy) {
  // Pairs a getter with the policy id it must read. The numbering of the getters does not follow
  // the ids, so the table is the place to look up which slot belongs to which policy.
  struct Query {
    int32_t (CKVPTDataHelper::*read)();
    int id;
  } queries[] = {
      {&CKVPTDataHelper::GetSetting1, 14},  {&CKVPTDataHelper::GetSetting2, 68},
      {&CKVPTDataHelper::GetSetting3, 69},  {&CKVPTDataHelper::GetSetting4, 70},
      {&CKVPTDataHelper::GetSetting5, 80},  {&CKVPTDataHelper::GetSetting6, 72},
      {&CKVPTDataHelper::GetSetting7, 79},  {&CKVPTDataHelper::GetSetting8, 71},
      {&CKVPTDataHelper::GetSetting9, 16},  {&CKVPTDataHelper::GetSetting11, 75},
      {&CKVPTDataHelper::GetSetting13, 77}, {&CKVPTDataHelper::GetSetting15, 23},
      {&CKVPTDataHelper::GetSetting17, 22}, {&CKVPTDataHelper::GetSetting21, 35},
      {&CKVPTDataHelper::GetSetting24, 7},  {&CKVPTDataHelper::GetSetting25, 8},
      {&CKVPTDataHelper::GetSetting26, 86},
  };
  for (const Query& q : queries) {
    const std::string on = "{\"" + std::to_string(q.id) + "\": true}";
    Force(on.c_str());
    EXPECT_EQ((helper_.*q.read)(), 1) << q.id;
    // Every other slot stays 0 (each reads its own id only).
    int others = 0;
    // The ids in the table are all different, so the id comparison leaves out just the slot under
    // test. With policy 14 forced, GetSetting1 gives 1 and the other sixteen must add up to 0.
    for (const Query& o : queries) others += o.id != q.id ? (helper_.*o.read)() : 0;
    EXPECT_EQ(others, 0) << q.id;
    ClearForcedPolicies();
    EXPECT_EQ((helper_.*q.read)(), 0) << q.id;
  }
  // No policy is forced at this point, so these are the answers without one. Slot 27 is a number
  // and not a switch: 15 by itself, and 30 once policy 155 is forced to that.
  EXPECT_EQ(helper_.GetSetting0(), -1);
  EXPECT_EQ(helper_.GetSetting22(), 1);
  EXPECT_EQ(helper_.GetSetting23(), 1);
  EXPECT_EQ(helper_.GetSetting27(), 15);
  Force("{\"155\": 30}");
  EXPECT_EQ(helper_.GetSetting27(), 30);

  // Never-confirm answers the negation of policy 61 and says whether it is forced.
  bool mandatory = true;
  ClearForcedPolicies();
  // Never-confirm false is stored as policy 61 true, and reading it back negates it again to 0.
  EXPECT_TRUE(helper_.SetNeverConfirmVideoPrivacyWhenJoinMeeting(false));  // stores "confirm"
  EXPECT_EQ(helper_.NeverConfirmVideoPrivacyWhenJoinMeeting(&mandatory), 0);
  EXPECT_FALSE(mandatory);
  EXPECT_TRUE(helper_.SetNeverConfirmVideoPrivacyWhenJoinMeeting(true));
  EXPECT_EQ(helper_.NeverConfirmVideoPrivacyWhenJoinMeeting(&mandatory), 1);
  // The user's last choice was never-confirm. The forced policy overrides it, so the answer goes
  // back to 0 and mandatory becomes true.
  Force("{\"61\": true}");
  EXPECT_EQ(helper_.NeverConfirmVideoPrivacyWhenJoinMeeting(&mandatory), 0);
  EXPECT_TRUE(mandatory);

  // The update slots store the user's value of their policy.
  struct Update {
    bool (CKVPTDataHelper::*write)(bool);
    int id;
  } updates[] = {{&CKVPTDataHelper::SetSetting10, 75}, {&CKVPTDataHelper::SetSetting12, 77},
                 {&CKVPTDataHelper::SetSetting14, 23}, {&CKVPTDataHelper::SetSetting16, 22},
                 {&CKVPTDataHelper::SetSetting20, 35}};
  ClearForcedPolicies();
  for (const Update& u : updates) {
    // True comes first, so the user values left behind by the loop are false.
    for (bool value : {true, false}) {
      EXPECT_TRUE((helper_.*u.write)(value)) << u.id;
      // Starts as the opposite of the expected value, so a query that writes nothing fails the
      // check.
      bool stored = !value;
      Jvt::QueryBooleanPolicyValueFromMemory(u.id, &stored);
      EXPECT_EQ(stored, value) << u.id;
    }
  }
}

TEST_F(SocialHelper, SearchStopsAbove500) {
  std::vector<tqn_xmpp::XmppBuddy> roster(1000);
  for (size_t i = 0; i < roster.size(); ++i) {
    roster[i].jid = SocialW("u" + std::to_string(i) + "@h");
    roster[i].name = SocialW("Match Person " + std::to_string(i));
  }
  helper_.SetXmppBuddylist(roster);
  ASSERT_EQ(helper_.GetBuddyCount(), 1000);
  std::vector<ITQNBuddyItem*> found;
  EXPECT_EQ(helper_.SearchBuddies(L"ATCH", &found), 1);
  // The search stops once it holds more than 500 hits, so the buddy that crosses the limit is
  // included: 501 and not 500. Code sizing a buffer or a list by the limit must allow for that
  // one. The match ignores case and may lie inside a word, so "ATCH" hits all 1000 names.
  EXPECT_EQ(found.size(), 501u);
  found.clear();
  helper_.SearchBuddies(L"person 99", &found);
  EXPECT_EQ(found.size(), 11u);  // 99 and 990-999
  EXPECT_EQ(helper_.GetBuddyIndex(helper_.GetBuddyAt(7)), 7);
  // The own item is not part of the buddy list, so it has no index, although GetBuddyByJid can
  // return it.
  EXPECT_EQ(helper_.GetBuddyIndex(helper_.GetMyself()), -1);
  // The lookup ignores case, and the list keeps the roster's order, so u5@h sits at index 5.
  EXPECT_EQ(helper_.GetBuddyByJid(L"U5@H", L""), helper_.GetBuddyAt(5));
}

TEST_F(SocialHelper, MessagesGoUnderTheirConversationElseThePeer) {
  tqn_xmpp::XmppMessageData in;
  in.from = L"b@h";
  in.to = L"me@h";
  in.body = L"hi";
  tqn_xmpp::XmppMessageData out;
  out.from = L"me@h";
  out.to = L"c@h";
  out.body = L"yo";
  tqn_xmpp::XmppMessageData grouped;
  grouped.from = L"b@h";
  grouped.to = L"me@h";
  grouped.body = L"in the room";
  grouped.conversation = L"room@h";
  tqn_xmpp::XmppMessageData empty;
  empty.from = L"b@h";

  // The second argument becomes the message's notified state; the third marks a message sent by
  // the user, which is filed under its receiver and counts as read from the start.
  CTQNIMMessage* a = helper_.StoreIMMessage(in, 1, false);
  CTQNIMMessage* b = helper_.StoreIMMessage(out, 0, true);
  CTQNIMMessage* c = helper_.StoreIMMessage(grouped, 0, false);
  // A message without a body is not stored, and the caller gets null instead of an empty item.
  EXPECT_EQ(helper_.StoreIMMessage(empty, 0, false), nullptr);
  ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
  EXPECT_EQ(a->IsNotified(), 1);
  EXPECT_EQ(a->IsUnread(), 1);
  EXPECT_EQ(b->IsUnread(), 0);
  ASSERT_NE(helper_.GetIMSession(L"B@H"), nullptr);
  EXPECT_EQ(helper_.GetIMSession(L"b@h")->messages.back(), a);
  EXPECT_EQ(helper_.GetIMSession(L"c@h")->messages.back(), b);
  // The conversation takes precedence over the sender: this message came from b@h too, yet it is
  // not the last one in that session.
  EXPECT_EQ(helper_.GetIMSession(L"room@h")->messages.back(), c);
  // The two are the received ones, a and c. The sent message b is not counted.
  EXPECT_EQ(helper_.GetTotalUnreadCount(), 2);
  // Creates the session d@h on the way, since no message had opened it. The returned message is
  // already the last one in that session.
  CTQNIMMessage* made = helper_.CreateIMMessage(L"d@h");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(helper_.GetIMSession(L"d@h")->messages.back(), made);
  EXPECT_EQ(helper_.CreateIMMessage(L""), nullptr);
  // The sessions are b@h, c@h, room@h and d@h. Neither the message without a body nor the empty
  // JID opened one.
  EXPECT_EQ(helper_.Sessions().size(), 4u);
}

TEST_F(SocialHelper, ContactRequestsAndRefreshedBuddies) {
  // The subscription "none" together with the ask "subscribe" is what makes the item count as
  // requested.
  tqn_xmpp::XmppBuddy b;
  b.jid = L"b@h";
  b.subscription = L"none";
  b.ask = L"subscribe";
  helper_.SetXmppBuddylist({b});
  ASSERT_EQ(helper_.GetBuddyCount(), 1);
  EXPECT_EQ(helper_.GetBuddyAt(0)->IsSubscriptionRequested(), 1);
  CKVIMSubscription* req = helper_.AddSubscriptionRequest(L"b@h");
  EXPECT_EQ(helper_.AddSubscriptionRequest(L"B@h"), req);  // one per JID
  EXPECT_EQ(helper_.AddSubscriptionRequest(L""), nullptr);
  std::vector<IKVIMSubscription*> list;
  EXPECT_EQ(helper_.GetSubscriptionRequests(&list), 1);
  EXPECT_EQ(list.front()->GetJid(), L"b@h");

  b.subscription = L"both";
  b.ask.Empty();
  b.name = L"Bea";
  // Updates the existing item in place and also drops the pending request of the same JID, because
  // the subscription has been settled.
  helper_.RefreshBuddy(b);
  EXPECT_EQ(helper_.GetBuddyAt(0)->IsSubscribed(), 1);
  EXPECT_EQ(helper_.GetBuddyAt(0)->GetDisplayName(), L"Bea");
  EXPECT_EQ(helper_.FindSubscriptionRequest(L"b@h"), nullptr);

  // A requested item goes when the buddy is added for real.
  tqn_xmpp::XmppBuddy c;
  c.jid = L"c@h";
  c.ask = L"subscribe";
  helper_.AddXmppBuddy(c);
  EXPECT_EQ(helper_.GetBuddyCount(), 2);
  c.ask.Empty();
  c.subscription = L"to";
  helper_.RemoveXmppBuddy(L"c@h");
  std::vector<CTQNBuddyItem*> made = helper_.AddXmppBuddy(c);
  ASSERT_EQ(made.size(), 1u);
  // The count is 2 and not 3: b@h and the new c@h item, with no requested item left beside it. The
  // new one is appended, hence index 1.
  EXPECT_EQ(helper_.GetBuddyCount(), 2);
  EXPECT_EQ(helper_.GetBuddyAt(1), made.front());
}

TEST_F(SocialHelper, PresencesBeforeTheRosterAreAppliedWhenItArrives) {
  // In the braces the first number is the presence and the second the capability.
  helper_.QueuePresence(L"b@h", L"pc", {2, 0, -1});
  helper_.QueuePresence(L"stranger@h", L"pc", {0, 0, -1});
  tqn_xmpp::XmppBuddy b;
  b.jid = L"b@h";
  b.subscription = L"both";
  helper_.SetXmppBuddylist({b});
  // Has to follow SetXmppBuddylist, because a queued presence needs a roster buddy to go to. The
  // entry of stranger@h finds none and is discarded; the queue ends empty and no item is made for
  // it.
  helper_.FlushPendingPresences();
  EXPECT_TRUE(helper_.m_pendingPresences.empty());
  ASSERT_EQ(helper_.GetBuddyCount(), 1);
  EXPECT_EQ(helper_.GetBuddyAt(0)->GetPresence(), 2);
  EXPECT_EQ(helper_.GetBuddyAt(0)->GetResource(), L"pc");
  EXPECT_EQ(helper_.GetBuddyAt(0)->HasNoResource(), 0);
  // A second resource of the same buddy gets an item of its own.
  helper_.ApplyPresence(helper_.FindRosterBuddy(L"b@h"), L"phone", {0, 3, -1});
  ASSERT_EQ(helper_.GetBuddyCount(), 2);
  EXPECT_EQ(helper_.GetBuddyAt(1)->GetResource(), L"phone");
  EXPECT_EQ(helper_.GetBuddyAt(1)->GetCapability(), 3);
  // The own item: its JID, user id and name.
  helper_.SetMyJid(L"-1234@chat.social.test");
  EXPECT_EQ(helper_.GetMyJID(), L"-1234@chat.social.test");
  // The user id is the part between the first dash and the @: "-1234@..." gives "1234", and
  // "a-b-c@h" further down gives "b-c". A JID without a dash gives an empty id.
  EXPECT_EQ(helper_.GetMyself()->GetUserId(), L"1234");
  EXPECT_EQ(helper_.GetBuddyByJid(L"-1234@CHAT.social.test", L""), helper_.GetMyself());
  // An empty name is accepted and makes the display name fall back to the JID.
  helper_.SetMyScreenName(L"");
  EXPECT_EQ(helper_.GetMyDisplayName(), L"-1234@chat.social.test");
  helper_.SetMyScreenName(L"Me");
  EXPECT_EQ(helper_.GetMyDisplayName(), L"Me");
  EXPECT_EQ(SocialUserIdFromJid(L"nodash@h"), L"");
  EXPECT_EQ(SocialUserIdFromJid(L"a-b-c@h"), L"b-c");
}

// ---- the helper inside the application: its notices and the Facebook picture fields ----

class SocialHelperInApp : public ptapp_test::PTAppTest {
 protected:
  std::vector<std::string> Notices() const {
    std::vector<std::string> out;
    for (const std::string& e : events_) {
      // rfind with position 0 can match at the start alone, so this is a prefix test. Other events
      // recorded by the sink are left out.
      if (e.rfind("OnInvitationHandled(", 0) == 0) out.push_back(e);
    }
    return out;
  }
  // Builds the text the sink is expected to record: Notice(17, false) is
  // "OnInvitationHandled(17,0,null)". The pointer shows up merely as "p" or "null", so the notice
  // does not tell which object it carried.
  static std::string Notice(int code, bool object) {
    return "OnInvitationHandled(" + std::to_string(code) + ",0," + (object ? "p" : "null") + ")";
  }
  // Held by the fixture because the sink writes here through a pointer; it outlasts the sink,
  // which is local to the test.
  std::vector<std::string> events_;
};

TEST_F(SocialHelperInApp, EveryChangeIsAnnouncedWithItsCode) {
  ptapp_test::TestApp app(&factory_);
  ptapp_test::RecordingSink sink;
  sink.out = &events_;
  app.m_pKVPTAppSink = &sink;
  // Set before any buddy is added, since the user id and picture address checked below belong to
  // this kind of sign-in.
  app.SetPTLoginType(0);
  CKVPTDataHelper helper;

  tqn_xmpp::XmppBuddy b;
  b.jid = L"-1001@chat.social.test";
  b.name = L"Bea";
  b.subscription = L"from";
  b.ask = L"subscribe";
  std::vector<CTQNBuddyItem*> made = helper.AddXmppBuddy(b);
  ASSERT_EQ(made.size(), 1u);
  // The social picture fields of a Facebook sign-in.
  EXPECT_EQ(made[0]->GetUserId(), L"1001");
  EXPECT_EQ(made[0]->GetSmallPicAddress(), L"https://graph.social.invalid/1001/picture");
  EXPECT_FALSE(made[0]->GetVCardFile().IsEmpty());
  // Leaves a request pending, so that the later RefreshBuddy with subscription "both" has one to
  // settle.
  helper.AddSubscriptionRequest(b.jid);
  tqn_xmpp::XmppMessageData m;
  m.from = b.jid;
  m.body = L"hello";
  helper.StoreIMMessage(m, 0, false);
  std::vector<Jvt::CStringW> listed{L"-1001@chat.social.test"};
  // Two steps: this hands over the JIDs, and MarkListedContacts then sets the flag on the matching
  // items.
  helper.SetListedContacts(&listed);
  helper.MarkListedContacts();
  EXPECT_EQ(made[0]->IsListed(), 1);
  b.subscription = L"both";
  b.ask.Empty();
  helper.RefreshBuddy(b);
  helper.SetBuddyFriendlyName(*helper.FindRosterBuddy(b.jid), L"B");
  helper.SetBuddyAvatar(*helper.FindRosterBuddy(b.jid), L"/pics/b.jpg");
  helper.RemoveBuddyItems(*helper.FindRosterBuddy(b.jid));
  EXPECT_EQ(helper.GetBuddyCount(), 0);
  // The whole sequence is compared, so a missing, doubled or reordered notice fails as well.
  // Moving a call above means moving its notice here.
  EXPECT_EQ(Notices(), (std::vector<std::string>{
                           Notice(1, true), Notice(21, true), Notice(4, true), Notice(17, false),
                           Notice(23, false), Notice(22, true), Notice(3, true), Notice(7, true),
                           Notice(2, true)}));
}

TEST_F(SocialHelperInApp, PresencesOfALargeRosterFetchAtMost49PicturesPerPeriod) {
  ptapp_test::TestApp app(&factory_);
  app.SetPTLoginType(0);
  CKVPTDataHelper helper;
  std::vector<tqn_xmpp::XmppBuddy> roster(60);
  for (size_t i = 0; i < roster.size(); ++i) {
    roster[i].jid = SocialW("-" + std::to_string(i) + "@chat.social.test");
  }
  helper.SetXmppBuddylist(roster);
  // Counts afresh on each call, so it can be asked again after further presences.
  auto fetches = [&] {
    return std::count(factory_.log.begin(), factory_.log.end(), "CTQNPTXmppMgr::FetchBuddyAvatar");
  };
  // Dropped after the roster is set, so that fetches made while setting it up do not count.
  factory_.log.clear();
  // Two rounds over 60 buddies are 120 presences. The first round alone goes past the limit, and
  // the second shows that the count stays at 49.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < roster.size(); ++i) {
      helper.ApplyPresence(helper.FindRosterBuddy(roster[i].jid), L"r", {1, 0, -1});
    }
  }
  EXPECT_EQ(fetches(), 49);
  // A resource with a client kind never asks; a new period (the counter reset) asks again.
  helper.ApplyPresence(helper.FindRosterBuddy(roster[0].jid), L"r", {1, 2, -1});
  EXPECT_EQ(fetches(), 49);
  // Resetting the counter by hand stands in for the start of a new period; the next presence adds
  // one fetch, 49 + 1 = 50.
  helper.m_avatarCounter = 0;
  helper.ApplyPresence(helper.FindRosterBuddy(roster[0].jid), L"r", {1, 0, -1});
  EXPECT_EQ(fetches(), 50);
  // Under the Google sign-in the best presence over the resources is shown.
  app.SetPTLoginType(2);
  CKVPTDataHelper google;
  tqn_xmpp::XmppBuddy g;
  g.jid = L"g@gmail.test";
  google.SetXmppBuddylist({g});
  google.SetXmppBuddylist({g});  // a buddy that has an item gets no second one
  ASSERT_EQ(google.GetBuddyCount(), 1);
  // A lower number is the better presence. Resource a reports 3, then b reports 0, then a goes to
  // 5: the item shows 0, taken from b. When b goes to 5 too, nothing better is left and it shows
  // 5. The resources share one item here instead of getting one each.
  google.ApplyPresence(google.FindRosterBuddy(L"g@gmail.test"), L"a", {3, 0, -1});
  google.ApplyPresence(google.FindRosterBuddy(L"g@gmail.test"), L"b", {0, 0, -1});
  google.ApplyPresence(google.FindRosterBuddy(L"g@gmail.test"), L"a", {5, 0, -1});
  EXPECT_EQ(google.GetBuddyCount(), 1);
  EXPECT_EQ(google.GetBuddyAt(0)->GetPresence(), 0);
  google.ApplyPresence(google.FindRosterBuddy(L"g@gmail.test"), L"b", {5, 0, -1});
  EXPECT_EQ(google.GetBuddyAt(0)->GetPresence(), 5);
}

// ---- avatar cache index (last in this program: freeing it is for good) ----

TEST(SocialAvatarIndex, FreshnessFileCheckPersistenceAndRelease) {
  // Time stands still under the fake clock, so the tick count read after Touch equals the stored
  // one exactly.
  plat::clock::fake_clock clock;
  AvatarCacheIndex* index = GetAvatarCacheIndex();
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(GetAvatarCacheIndex(), index);  // made once

  // The space in the name is deliberate input: the path serves as a key in the index file and must
  // survive being written and read back.
  const std::string pic = tqn::test::tmp_path("avatars/a b.jpg");
  ASSERT_TRUE(tqn::test::write_file(pic, "jpeg"));
  const Jvt::CStringW path = SocialW(pic);
  int64_t t = 0;
  EXPECT_FALSE(index->ReadTime(path, &t));
  // With true as the last argument the file itself is not examined, so this answer comes from the
  // missing time alone.
  EXPECT_TRUE(index->IsExpired(path, Jvt::CTime::GetTickCount(), true));  // never refreshed
  EXPECT_TRUE(index->IsExpired(Jvt::CStringW(), Jvt::CTime::GetTickCount(), true));

  index->Touch(path);
  const int64_t touched = Jvt::CTime::GetTickCount();
  ASSERT_TRUE(index->ReadTime(path, &t));
  EXPECT_EQ(t, touched);

  // Ages are given in minutes and multiplied by 60 to get seconds. At 2159 minutes the picture is
  // fresh in all 400 calls, and at 4320 (72 hours) it is expired in all of them. At 3240, between
  // the two, the answer varies from call to call for the same input, hence the many repetitions
  // and the check that both answers occur.
  int freshAt2159 = 0, expiredAt4320 = 0, mixedFresh = 0, mixedExpired = 0;
  for (int i = 0; i < 400; ++i) {
    freshAt2159 += index->IsExpired(path, touched + 2159 * 60, false) ? 0 : 1;
    expiredAt4320 += index->IsExpired(path, touched + 4320 * 60, false) ? 1 : 0;
    const bool e = index->IsExpired(path, touched + 3240 * 60, false);
    (e ? mixedExpired : mixedFresh) += 1;
  }
  EXPECT_EQ(freshAt2159, 400);
  EXPECT_EQ(expiredAt4320, 400);
  EXPECT_GT(mixedFresh, 0);
  EXPECT_GT(mixedExpired, 0);
  // Asks as of ten minutes before the Touch, so the age is negative.
  EXPECT_FALSE(index->IsExpired(path, touched - 600, false));  // a time in the future is fresh

  // The file check: an empty or deleted picture is expired whatever its time says.
  ASSERT_TRUE(tqn::test::write_file(pic, ""));
  EXPECT_TRUE(index->IsExpired(path, touched, false));
  // The same empty file at the same time passes once the file check is skipped, so the expiry
  // above came from the file and not from its age.
  EXPECT_FALSE(index->IsExpired(path, touched, true));
  std::remove(pic.c_str());
  EXPECT_TRUE(index->IsExpired(path, touched, false));

  // The index file as another reader sees it.
  const Jvt::CStringW folder = Jvt::CFileName::GetSpecialFolder(Jvt::CFileName::kDocuments);
  const std::string file =
      Jvt::WideToUTF8(Jvt::CFileName::Join(folder, L"TQNAvatarCacheIndex.ini").view()).GetString();
  // The index is an INI file in the documents folder, with the picture's path as key and the time
  // as value. Quotes around the path are needed because it contains a space.
  EXPECT_EQ(tqn::test::sh(std::string(PARLANE_PYTHON) + " " + PARLANE_INI_READBACK + " '" + file +
                          "' 'Avatar Cache Index' '" + pic + "' " + std::to_string(touched)),
            0);

  // From here on the pointer in index must not be used. Asking twice shows that the first call
  // after the release does not quietly make a new index for the second.
  FreeAvatarCacheIndex();
  EXPECT_EQ(GetAvatarCacheIndex(), nullptr);
  EXPECT_EQ(GetAvatarCacheIndex(), nullptr);
}

}  // namespace
