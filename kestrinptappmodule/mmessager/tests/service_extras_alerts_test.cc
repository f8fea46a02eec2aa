// Availability alerts over the real data model and database, on the fake clock: kept on the
// server (the wrapper's requests on a scripted XMPP client, the list fetched from the
// micro-service of the web-service stand-in, the fetch repeated by the heartbeat) or in the local
// database (48 hours, loaded once per sign-on, expired ones removed).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerRequests.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/xms_requests.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_messager {
namespace service_alerts {

using M = MessengerMember;
using outside::websvc::Script;

Jvt::CStringW AWide(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s).c_str()); }
std::string AText(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(std::wstring(w.view())); }
int64_t Ms(Jvt::Time t) { return t.ToInternalValue() / 1000; }

const Jvt::CStringW kAnn = L"ann@core.invalid";
const Jvt::CStringW kBob = L"bob@core.invalid";
const Jvt::CStringW kCy = L"cy@core.invalid";

class ServiceAlertsTest : public testing::ServiceLayerFixture {
 protected:
  void SetUp() override {
    ServiceLayerFixture::SetUp();
    // The service's clock is the host's (an earlier sign-in in the process may have moved it),
    // on a whole millisecond: the alerts' texts are in milliseconds.
    outside::jvt::testing::reset_server_time();
    UseFakeClock(true);
    clock_->set_real_time_us(plat::clock::real_time_us() / 1000 * 1000);
    messenger().realAlerts = true;
    web = &UseWebService();
    for (const Jvt::CStringW& jid : {kAnn, kBob, kCy}) ASSERT_NE(nullptr, testing::AddKnownBuddy(me(), jid));
    me().ui.calls.clear();
  }
  COrvaBuddy* Buddy(const Jvt::CStringW& jid) { return dynamic_cast<COrvaBuddy*>(data()->GetBuddyByJID(jid, 0)); }
  AvailableAlertNotifier* Tracker() { return messenger().member_as<AvailableAlertNotifier>(M::AvailableAlertNotifier); }
  COrvaMessenger::AvailableAlertRetry_s& State() { return messenger().AvailableAlertRetry(); }

  // The wrapper is connected and learnt at sign-on that the server keeps the alerts.
  void ServerSide() {
    me().client->connectionState = 1;
    me().wrapper()->OnSignOn(Jvt::Time(), tqn_xmpp::kOptAvailabilityAlerts, tqn_xmpp::NText("s"), {});
    ASSERT_EQ(1, me().wrapper()->alertsSupported());
    me().client->calls.clear();
    me().ui.calls.clear();
  }
  // The stored alerts, JID -> expiry text.
  std::map<Jvt::CStringW, Jvt::CStringW> Stored() {
    std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> rows;
    EXPECT_TRUE(data()->QueryAvailableAlertBuddyAll(rows));
    return {rows.begin(), rows.end()};
  }
  std::set<Jvt::CStringW> Alerted() {
    std::set<Jvt::CStringW> jids;
    EXPECT_EQ(1, messenger().QueryAvailableAlertBuddyAll(jids));
    return jids;
  }

  // The alert fetches complete at the next pump with the code, the fetch result and the list
  // (JID, expiry in ms); each fetch's queried JID is noted.
  void AnswerFetch(int code, int32_t fetchResult, std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> alerts = {}) {
    Script::rule rule;
    rule.delivery = Script::when::next_pump;
    rule.code = code;
    rule.fill = [this, fetchResult, alerts](KV_webservice::BaseRequest& r) {
      auto& q = dynamic_cast<KV_webservice::XMS_FetchAvailableAlert&>(r);
      queried.push_back(q.jid);
      q.value = fetchResult;
      for (const auto& [jid, expiry] : alerts) q.alerts.push_back({jid, expiry});
    };
    web->script().OnRequestType(KV_webservice::XMS_FetchAvailableAlert::kType, rule);
  }
  size_t Emitted() const { return log_.count("INFO", "[COrvaMessenger::MicroService_QueryAvailableAlert] Emit request:"); }
  size_t Completed() const { return log_.count("INFO", "~XMS_QueryAvailableAlertRequest -this-:"); }
  // Waits until every emitted fetch has completed.
  void Complete() {
    ASSERT_TRUE(Pump([&] { return Completed() >= Emitted(); }));
  }
  void Beat() {
    me().Use();
    messenger().HeartBeat();
  }
  void AdvanceMs(int64_t ms) { clock_->set_real_time_us(plat::clock::real_time_us() + ms * 1000); }

  outside::websvc::WebService* web = nullptr;
  std::vector<Jvt::CStringW> queried;
};

Jvt::CStringW MsText(Jvt::Time t) { return AWide(std::to_string(Ms(t))); }

// Server-side: the first alert asks the wrapper for a day from now, one added again for a minute
// past the expiry the server confirmed; the buddy's presence is subscribed for it; removing
// answers what the wrapper answers. Nothing goes to the local database.
TEST_F(ServiceAlertsTest, ServerAlertsAskTheWrapperForADayOrTheOldExpiryPlusAMinute) {
  ServerSide();
  const Jvt::Time now = Jvt::Time::MM_Now();
  me().client->ids.push_back(L"add-1");
  ASSERT_EQ(1, messenger().AddAvailableAlertBuddy(kAnn));
  const Jvt::Time day = now + Jvt::TimeDelta::FromHours(24);
  EXPECT_EQ("ann@core.invalid|" + std::to_string(Ms(day)), me().client->LastArgs("AddAvailableAlert"));
  EXPECT_EQ(1u, log_.count("INFO", "CMSGContactCache::TPV2_SubscribePresence Sum:1 Type:4"));
  EXPECT_EQ(0, Buddy(kAnn)->IsAvailableAlertOn());  // until the server confirms it

  // The server's confirmation sets the expiry; adding again moves it a minute on.
  ASSERT_EQ(0, me().wrapper()->OnAvailableAlertAdded(L"add-1", tqn_xmpp::AvailableAlert(), 0));
  ASSERT_EQ(day, Buddy(kAnn)->GetAvailableAlertExpiry());
  ASSERT_EQ(1, messenger().AddAvailableAlertBuddy(kAnn));
  EXPECT_EQ("ann@core.invalid|" + std::to_string(Ms(day) + 60000), me().client->LastArgs("AddAvailableAlert"));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::AddAvailableAlertBuddy], add alert by same expired time again, "
                                   "jid: ann@core.invalid, expired time: " + std::to_string(Ms(day) + 60000)));
  // The wrapper's refusal is the answer.
  me().client->results["AddAvailableAlert"] = 1;
  EXPECT_EQ(0, messenger().AddAvailableAlertBuddy(kBob));

  EXPECT_EQ(1, messenger().RemoveAvailableAlertBuddy(kAnn));
  EXPECT_EQ("ann@core.invalid", me().client->LastArgs("RemoveAvailableAlert"));
  me().client->results["RemoveAvailableAlert"] = 1;
  EXPECT_EQ(0, messenger().RemoveAvailableAlertBuddy(kAnn));
  EXPECT_TRUE(Stored().empty());
  EXPECT_EQ(0u, Tracker()->size());
}

// A JID that is no buddy and a buddy of type word 1 get no alert either way, on the server or
// locally: 0 with the level-3 line, nothing sent or stored.
TEST_F(ServiceAlertsTest, InvalidBuddiesAreRefused) {
  Buddy(kCy)->SetKind(1);
  for (const bool server : {false, true}) {
    if (server) ServerSide();
    for (const Jvt::CStringW& jid : {Jvt::CStringW(L"zed@core.invalid"), kCy}) {
      SCOPED_TRACE(AText(jid) + (server ? " on the server" : " locally"));
      const std::string addLine = "[COrvaMessenger::AddAvailableAlertBuddy], invalid buddy jid: " + AText(jid);
      const std::string removeLine = "[COrvaMessenger::RemoveAvailableAlertBuddy], invalid buddy jid: " + AText(jid);
      const size_t adds = log_.count("ERROR", addLine), removes = log_.count("ERROR", removeLine);
      EXPECT_EQ(0, messenger().AddAvailableAlertBuddy(jid));
      EXPECT_EQ(0, messenger().RemoveAvailableAlertBuddy(jid));
      EXPECT_EQ(adds + 1, log_.count("ERROR", addLine));
      EXPECT_EQ(removes + 1, log_.count("ERROR", removeLine));
    }
  }
  EXPECT_EQ(0, me().client->Count("AddAvailableAlert") + me().client->Count("RemoveAvailableAlert"));
  EXPECT_TRUE(Stored().empty());
  EXPECT_EQ(0u, Tracker()->size());
}

// The fetch at the buddy-group result asks for my JID's list once per sign-on; its completion
// hands the server's alerts on (passed ones are not set) and the user interface hears of the
// list; a failed fetch (a result code, or a fetch result other than 0) sets nothing.
TEST_F(ServiceAlertsTest, FetchCompletionListsTheServersAlerts) {
  ServerSide();
  const Jvt::Time now = Jvt::Time::MM_Now();
  const Jvt::Time hour = now + Jvt::TimeDelta::FromHours(1);
  AnswerFetch(0, 0, {{kAnn, MsText(hour)}, {kBob, MsText(now - Jvt::TimeDelta::FromHours(1))}});
  messenger().SyncAvailableAlertBuddyList();
  ASSERT_EQ(1u, Emitted());
  messenger().SyncAvailableAlertBuddyList();  // synced: nothing more
  EXPECT_EQ(1u, Emitted());
  Complete();
  EXPECT_EQ(std::vector<Jvt::CStringW>{me().jid}, queried);
  EXPECT_EQ(hour, Buddy(kAnn)->GetAvailableAlertExpiry());
  EXPECT_EQ((std::set<Jvt::CStringW>{kAnn}), Alerted());
  EXPECT_EQ(1, me().ui.count("UI_Slot150"));
  EXPECT_EQ(0, State().wanted);
  EXPECT_EQ(Jvt::Time::Now(), State().resultTime);

  struct Row {
    const char* what;
    int code;
    int32_t fetchResult;
  };
  const Row failed[] = {{"a result code", 17, 0}, {"a fetch result", 0, 1}, {"no fetch result", 0, -1}};
  for (const Row& r : failed) {
    SCOPED_TRACE(r.what);
    messenger().ClearAvailableAlertList();
    me().ui.calls.clear();
    AnswerFetch(r.code, r.fetchResult, {{kCy, MsText(hour)}});
    Jvt::CStringW id;
    ASSERT_EQ(1, messenger().MicroService_QueryAvailableAlert(id, me().jid));
    Tracker()->SetFetchReqId(id);
    Complete();
    EXPECT_TRUE(Alerted().empty());
    EXPECT_EQ(0, me().ui.count("UI_Slot150"));
    EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::OnQueryAvailableAlertBuddyAll], buddy num: 0, result: 1"));
    log_ = tqn::test::log_capture();
  }
}

// No module, or one that refuses the fetch: the list stays unsynced and the next buddy-group
// result asks again; a refused request is freed.
TEST_F(ServiceAlertsTest, AFetchThatDoesNotGoOutLeavesTheListUnsynced) {
  ServerSide();
  PTApp_SetServicesTestOverride(true, nullptr, nullptr);
  messenger().SyncAvailableAlertBuddyList();
  EXPECT_EQ(1u, log_.count("ERROR", "[COrvaMessenger::MicroService_QueryAvailableAlert] GetKVWebService failed"));
  EXPECT_EQ(1u, log_.count("ERROR", "[COrvaMessenger::SyncAvailableAlertBuddyList], xms MicroService_FetchAvailableAlert failed"));
  EXPECT_EQ(0, State().listSynced);

  UseWebService();
  Script::rule refused;
  refused.how = Script::answer::refused;
  web->script().OnRequestType(KV_webservice::XMS_FetchAvailableAlert::kType, refused);
  messenger().SyncAvailableAlertBuddyList();
  EXPECT_EQ(1u, log_.count("ERROR", "[COrvaMessenger::MicroService_QueryAvailableAlert] Failed to emit request:, jid:" +
                                        AText(me().jid)));
  EXPECT_EQ(1u, Completed());  // the refused request is gone
  EXPECT_EQ(0, State().listSynced);

  AnswerFetch(0, 0);
  messenger().SyncAvailableAlertBuddyList();
  EXPECT_EQ(1u, Emitted());
  EXPECT_EQ(1, State().listSynced);
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::MicroService_QueryAvailableAlert] Emit request:" +
                                       AText(Tracker()->GetFetchReqId()) + ", jid:" + AText(me().jid)));
}

// A result code that leaves 490 by 1000 asks for the fetch again: the heartbeat repeats it 30 s
// after the result (not at 29.999 s), at once when the clock moved back, at most three times;
// then nothing more until the next sign-on clears the state words.
TEST_F(ServiceAlertsTest, ARetryWantedIsFetchedAgainAtMostThreeTimesPerSignOn) {
  ServerSide();
  AnswerFetch(1490, 0);
  messenger().SyncAvailableAlertBuddyList();
  Complete();
  ASSERT_EQ(1u, Emitted());
  EXPECT_EQ(1, State().wanted);

  // First retry: 30 s after the result.
  AdvanceMs(29999);
  Beat();
  EXPECT_EQ(1u, Emitted());
  AdvanceMs(1);
  Beat();
  EXPECT_EQ(2u, Emitted());
  EXPECT_EQ(0, State().wanted);
  Complete();
  EXPECT_EQ(1, State().wanted);
  // Second: the clock moved back behind the result.
  AdvanceMs(-5000);
  Beat();
  EXPECT_EQ(3u, Emitted());
  Complete();
  // Third, then no more however long the heartbeat runs.
  AdvanceMs(30000);
  Beat();
  EXPECT_EQ(4u, Emitted());
  Complete();
  EXPECT_EQ(1, State().wanted);
  EXPECT_EQ(3, State().count);
  for (int i = 0; i < 3; ++i) {
    AdvanceMs(60000);
    Beat();
  }
  EXPECT_EQ(4u, Emitted());

  // The next sign-on starts over: the list is fetched again and may be retried again.
  messenger().SignOff();
  EXPECT_EQ(0, State().listSynced);
  EXPECT_EQ(0, State().wanted);
  EXPECT_EQ(0, State().count);
  EXPECT_TRUE(State().resultTime.is_null());
  WebLoginInfo_s info;
  info.myJid = me().jid;
  messenger().PrepareAfterWebLogin();
  messenger().InitWithLoginInfo(info);
  ServerSide();
  messenger().SyncAvailableAlertBuddyList();
  EXPECT_EQ(5u, Emitted());
  Complete();
  AdvanceMs(30000);
  Beat();
  EXPECT_EQ(6u, Emitted());
  Complete();
}

// A completion whose request is no longer the tracker's (a newer fetch went out) is dropped:
// nothing of it is applied, not even its retry wish.
TEST_F(ServiceAlertsTest, ACompletionOfAnOlderFetchIsDropped) {
  ServerSide();
  AnswerFetch(1490, 0, {{kAnn, MsText(Jvt::Time::MM_Now() + Jvt::TimeDelta::FromHours(1))}});
  messenger().SyncAvailableAlertBuddyList();
  ASSERT_EQ(1u, Emitted());
  Tracker()->SetFetchReqId(L"newer");
  Complete();
  EXPECT_EQ(1u, log_.count("ERROR", "[COrvaMessenger::MicroService_OnFetchAvailableAlert], unmatch xms reqID"));
  EXPECT_EQ(0, State().wanted);
  EXPECT_TRUE(State().resultTime.is_null());
  EXPECT_TRUE(Alerted().empty());
  EXPECT_EQ(0, me().ui.count("UI_Slot150"));
}

// Locally: an alert is stored for 48 hours as millisecond text and set on the buddy, and the
// user interface hears of it at the next heartbeat; removing it clears both.
TEST_F(ServiceAlertsTest, LocalAlertsAreStoredForFortyEightHours) {
  const Jvt::Time expiry = Jvt::Time::MM_Now() + Jvt::TimeDelta::FromSeconds(172800);
  ASSERT_EQ(1, messenger().AddAvailableAlertBuddy(kAnn));
  EXPECT_EQ(MsText(expiry), Stored()[kAnn]);
  EXPECT_EQ(expiry, Buddy(kAnn)->GetAvailableAlertExpiry());
  EXPECT_EQ(0, me().client->Count("AddAvailableAlert"));
  Beat();
  EXPECT_EQ(1, me().ui.count("UI_Slot153"));

  ASSERT_EQ(1, messenger().RemoveAvailableAlertBuddy(kAnn));
  EXPECT_TRUE(Stored()[kAnn].IsEmpty());
  EXPECT_EQ(0, Buddy(kAnn)->IsAvailableAlertOn());
  Beat();
  EXPECT_EQ(1, me().ui.count("UI_Slot154"));
  EXPECT_EQ(1, me().ui.count("UI_Slot153"));
}

// A database that refuses the write: 0 with the level-3 line, the buddy and the tracker as they
// were.
TEST_F(ServiceAlertsTest, ARefusedDatabaseWriteAnswersZero) {
  ASSERT_EQ(1, messenger().AddAvailableAlertBuddy(kBob));
  Tracker()->Clear();
  data()->BindMsgDB(Recorder().db());
  Recorder().FailCall("AddToList");
  const Jvt::CStringW expiry = MsText(Jvt::Time::MM_Now() + Jvt::TimeDelta::FromSeconds(172800));
  EXPECT_EQ(0, messenger().AddAvailableAlertBuddy(kAnn));
  EXPECT_EQ(1u, log_.count("ERROR", "[COrvaMessenger::AddAvailableAlertBuddy], add available alert to db failed, jid: "
                                    "ann@core.invalid, expired time: " + AText(expiry)));
  EXPECT_EQ(0, Buddy(kAnn)->IsAvailableAlertOn());
  EXPECT_EQ(0, messenger().RemoveAvailableAlertBuddy(kBob));
  EXPECT_EQ(1u, log_.count("ERROR", "[COrvaMessenger::RemoveAvailableAlertBuddy], remove available alert from db "
                                    "failed, jid: bob@core.invalid"));
  EXPECT_EQ(1, Buddy(kBob)->IsAvailableAlertOn());
  EXPECT_EQ(0u, Tracker()->size());
}

// The load at the buddy-group result: unexpired alerts are set on their buddies, expired ones
// removed from the database, an unreadable expiry skipped, the user interface told; once per
// sign-on.
TEST_F(ServiceAlertsTest, LoadingSetsUnexpiredAlertsAndRemovesExpiredOnes) {
  const Jvt::Time now = Jvt::Time::MM_Now();
  const Jvt::Time later = now + Jvt::TimeDelta::FromHours(5);
  ASSERT_TRUE(data()->AddAvailableAlertBuddy(kAnn, MsText(later)));
  ASSERT_TRUE(data()->AddAvailableAlertBuddy(kBob, MsText(now - Jvt::TimeDelta::FromMilliseconds(1))));
  ASSERT_TRUE(data()->AddAvailableAlertBuddy(kCy, L"soon"));
  ASSERT_TRUE(data()->AddAvailableAlertBuddy(L"zed@core.invalid", MsText(later)));
  ASSERT_TRUE(data()->AddAvailableAlertBuddy(L"eve@core.invalid", MsText(now)));  // expires now: not passed

  messenger().SyncAvailableAlertBuddyList();
  EXPECT_EQ(later, Buddy(kAnn)->GetAvailableAlertExpiry());
  EXPECT_EQ(0, Buddy(kBob)->IsAvailableAlertOn());
  EXPECT_EQ(0, Buddy(kCy)->IsAvailableAlertOn());
  std::map<Jvt::CStringW, Jvt::CStringW> stored = Stored();
  EXPECT_EQ(MsText(later), stored[kAnn]);
  EXPECT_TRUE(stored[kBob].IsEmpty());
  EXPECT_EQ(L"soon", stored[kCy]);
  EXPECT_EQ(MsText(later), stored[L"zed@core.invalid"]);  // not a buddy, kept
  EXPECT_EQ(MsText(now), stored[L"eve@core.invalid"]);
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::SyncAvailableAlertBuddyList], remove expired alert from db, "
                                   "buddy:bob@core.invalid"));
  EXPECT_EQ(1u, log_.count("ERROR", "[COrvaMessenger::SyncAvailableAlertBuddyList], Int64ToString failed"));
  EXPECT_EQ(1, me().ui.count("UI_Slot150"));
  EXPECT_EQ(1, State().listSynced);

  messenger().SyncAvailableAlertBuddyList();
  EXPECT_EQ(1, me().ui.count("UI_Slot150"));
  EXPECT_EQ(0u, Emitted());
}

// The list answers exactly the buddies of the buddy list whose alert has not passed (an alert
// is on up to its expiry); clearing takes every alert off. A buddy held only by the buddy search
// takes an alert but is neither listed nor cleared.
TEST_F(ServiceAlertsTest, TheListHoldsTheBuddiesWhoseAlertHasNotPassed) {
  auto* search = messenger().member_as<COrvaMessengerSearchData>(M::SearchData);
  ASSERT_NE(nullptr, search);
  search->StartSearch(L"dan", true, L"search-1");
  BuddySearchResultItem_s found;
  found.jid = L"dan@core.invalid";
  ASSERT_TRUE(search->OnSearchResult({found}, L"search-1", 1));

  ASSERT_EQ(1, messenger().AddAvailableAlertBuddy(kAnn));
  AdvanceMs(3600 * 1000);
  ASSERT_EQ(1, messenger().AddAvailableAlertBuddy(kBob));
  ASSERT_EQ(1, messenger().AddAvailableAlertBuddy(L"dan@core.invalid"));
  auto* dan = dynamic_cast<COrvaBuddy*>(messenger().GetBuddyByJid(L"dan@core.invalid", 1, 1));
  ASSERT_NE(nullptr, dan);
  EXPECT_EQ(1, dan->IsAvailableAlertOn());
  EXPECT_EQ((std::set<Jvt::CStringW>{kAnn, kBob}), Alerted());

  AdvanceMs((172800 - 3600) * 1000);  // ann's expiry
  EXPECT_EQ((std::set<Jvt::CStringW>{kAnn, kBob}), Alerted());
  AdvanceMs(1);
  EXPECT_EQ((std::set<Jvt::CStringW>{kBob}), Alerted());

  messenger().ClearAvailableAlertList();
  EXPECT_TRUE(Alerted().empty());
  EXPECT_EQ(0, Buddy(kBob)->IsAvailableAlertOn());
  EXPECT_EQ(1, dan->IsAvailableAlertOn());
}

}  // namespace service_alerts
}  // namespace ns_orva_messager
