// The XMPP wrapper's request trackers on the fake clock, the untrusted certificate's summary and
// availability alerts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include "kestrinptappmodule/mmessager/MMXmppTrackers.h"
#include "kestrinptappmodule/mmessager/tests/xmpp_wrapper_fixture.h"
#include "tools/testing/certs.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"
#include "tp/x509_certificate.h"

namespace ns_orva_messager {
namespace {

using testing::ScriptedXmppClient;
using wrapper_test::XmppWrapperTest;

// ---- pending client requests ----

TEST(XmppPendingRequests, ExpireOnePerCallAndKeepTheirIds) {
  // The clock has to exist before the requests, because a default PendingRequest takes its start
  // time when it is built.
  plat::clock::fake_clock clock;
  PendingRequests p;
  p.AddPendingRequest(L"a", PendingRequest{});
  p.AddPendingRequest(L"b", PendingRequest{});
  p.AddPendingRequest(L"c", PendingRequest{});
  clock.advance_ms(1000);
  PendingRequest young;
  young.kind = 12;
  p.AddPendingRequest(L"d", young);
  clock.advance_ms(29 * 1000);  // the first three are 30 s old, the last 29 s
  // Each call removes at most one entry, so three overdue requests need three calls. The fourth
  // changes nothing, because d is one second short of the limit.
  for (size_t left : {3u, 2u, 1u, 1u}) {
    p.ExpirePendingRequests(Jvt::Time::Now());
    EXPECT_EQ(p.size(), left);
  }
  EXPECT_NE(p.Find(L"d"), nullptr);
  // The identifiers are remembered apart from the entries, so an expired request is still
  // recognised as our own.
  for (const wchar_t* id : {L"a", L"b", L"c", L"d"}) EXPECT_TRUE(p.IsOwnRequestId(id));
  // An entry already there stays as it was.
  PendingRequest other;
  other.kind = 99;
  p.AddPendingRequest(L"d", other);
  EXPECT_EQ(p.Find(L"d")->kind, 12);
}

TEST(XmppPendingRequests, UndatedOrFutureRequestsGoAtOnce) {
  plat::clock::fake_clock clock;
  PendingRequests p;
  PendingRequest undated;
  // A default Time is the null time. Such a request has no age to measure, and one dated in the
  // future would wait far too long, so both count as expired.
  undated.start = Jvt::Time();
  p.AddPendingRequest(L"u", undated);
  PendingRequest future;
  future.start = Jvt::Time::Now() + Jvt::TimeDelta::FromSeconds(60);
  p.AddPendingRequest(L"v", future);
  p.ExpirePendingRequests(Jvt::Time::Now());
  // Two calls for two requests, since the limit of one per call holds for these as well.
  p.ExpirePendingRequests(Jvt::Time::Now());
  EXPECT_EQ(p.size(), 0u);
  p.ExpirePendingRequests(Jvt::Time::Now());  // empty: nothing to do
}

TEST_F(XmppWrapperTest, TheHeartbeatExpiresPendingRequestsAndSignOnForgetsTheirIds) {
  for (const wchar_t* id : {L"x1", L"x2", L"x3"}) w->pendingRequests().AddPendingRequest(id, PendingRequest{});
  // One heartbeat at 30 seconds makes all three overdue but removes one; the two short ticks that
  // follow take the rest.
  Tick(30 * 1000);
  EXPECT_EQ(w->pendingRequests().size(), 2u);
  Tick(100);
  Tick(100);
  EXPECT_EQ(w->pendingRequests().size(), 0u);
  EXPECT_TRUE(w->pendingRequests().IsOwnRequestId(L"x2"));
  // Expiry leaves the identifiers known; only resetting the connection state forgets them.
  w->ResetConnectionState();
  EXPECT_FALSE(w->pendingRequests().IsOwnRequestId(L"x2"));
}

// ---- private-storage requests ----

tqn_xmpp::PSFetchRequest* TrackersFetch(const wchar_t* id, bool* destroyed = nullptr) {
  // The derived request reports its own destruction through the flag, which lets a test see who
  // deleted it and when. The override on the destructor guarantees that deleting through the base
  // class runs it.
  struct Watched : tqn_xmpp::PSFetchRequest {
    bool* flag = nullptr;
    ~Watched() override {
      if (flag) *flag = true;
    }
  };
  auto* r = new Watched();
  r->requestId = id;
  r->flag = destroyed;
  return r;
}

// The return value decides ownership: after 1 the tracker owns the request, after 0 it still
// belongs to the caller. That is why the refused requests, one without an identifier and one
// duplicate, are deleted by the test.
TEST(XmppPSRequestTracker, OwnsWhatItHoldsUntilTaken) {
  PSRequestTracker t;
  EXPECT_EQ(t.TrackRequest(nullptr), 0);
  auto* noId = TrackersFetch(L"");
  EXPECT_EQ(t.TrackRequest(noId), 0);
  delete noId;
  bool takenGone = false, keptGone = false;
  ASSERT_EQ(t.TrackRequest(TrackersFetch(L"a", &takenGone)), 1);
  ASSERT_EQ(t.TrackRequest(TrackersFetch(L"b", &keptGone)), 1);
  auto* dup = TrackersFetch(L"a");
  EXPECT_EQ(t.TrackRequest(dup), 0);
  delete dup;
  EXPECT_TRUE(t.IsTracked(L"a"));
  EXPECT_FALSE(t.IsTracked(L"zz"));
  // Taking hands ownership back and removes the entry, so a second take finds nothing.
  std::unique_ptr<tqn_xmpp::PSRequest> taken(t.TakeRequest(L"a"));
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(t.TakeRequest(L"a"), nullptr);
  // Clear deletes what is still held, here only b. The taken request lives on in the unique_ptr,
  // so its flag is still false.
  t.Clear();
  EXPECT_FALSE(takenGone);
  EXPECT_TRUE(keptGone);
  EXPECT_EQ(t.size(), 0u);
}

// ---- read-count requests ----

class XmppReadCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kind 0 is re-sent through SetReadPosition and kind 1 through ResetUnread; the times are
    // passed on joined by a comma.
    ReadCountIQRequest r;
    r.kind = 0;
    r.requestId = L"r1";
    r.sessionId = L"s@h";
    r.times = {L"1000", L"2000"};
    request = r;
  }
  plat::clock::fake_clock clock;
  ScriptedXmppClient client;
  ReadCountIQRequest request;
};

// The second request with the same identifier is refused and not logged, so one entry and one log
// line remain.
TEST_F(XmppReadCountTest, ADuplicateIdIsTrackedOnce) {
  ReadCountIQRequestTracker t(&client);
  tqn::test::log_capture logs;
  EXPECT_EQ(t.TrackRequest(request), 1);
  EXPECT_EQ(t.TrackRequest(request), 0);
  EXPECT_EQ(t.running().size(), 1u);
  EXPECT_EQ(logs.count("INFO", "[ReadCountIQRequestTracker::TrackRequest] req r1 was tracked."), 1u);
}

TEST_F(XmppReadCountTest, ARequestTimesOutAtTenSeconds) {
  ReadCountIQRequestTracker t(&client);
  t.TrackRequest(request);
  // The limit is inclusive: at 9999 ms the request is still running, and one millisecond later it
  // moves to the timed-out list. HandleRunningRequests only moves it; sending again is the job of
  // HandleTimeoutRequests.
  clock.advance_ms(9999);
  t.HandleRunningRequests();
  EXPECT_EQ(t.running().size(), 1u);
  clock.advance_ms(1);
  t.HandleRunningRequests();
  EXPECT_EQ(t.running().size(), 0u);
  EXPECT_EQ(t.timedOut().size(), 1u);
}

TEST_F(XmppReadCountTest, AnAckOfATimedOutIdLeavesItToBeResentUnderANewId) {
  ReadCountIQRequestTracker t(&client);
  t.TrackRequest(request);
  clock.advance_ms(10000);
  t.HandleRunningRequests();
  // An acknowledgement is matched against running requests only, so this late one changes nothing
  // and the request is still sent again.
  t.OnAck(L"r1");
  EXPECT_EQ(t.timedOut().size(), 1u);
  // The client issues the identifier for the re-send, and the request is tracked under it from
  // then on. An acknowledgement must therefore name r2 to end it.
  client.ids = {L"r2"};
  t.HandleTimeoutRequests();
  ASSERT_EQ(t.running().size(), 1u);
  EXPECT_EQ(t.running().front().requestId, L"r2");
  EXPECT_EQ(t.running().front().retryCount, 1);
  EXPECT_EQ(client.LastArgs("SetReadPosition"), "s@h|1000,2000");
  t.OnAck(L"r2");
  EXPECT_TRUE(t.running().empty());
}

TEST_F(XmppReadCountTest, AReportIsSentAtMostEightTimes) {
  request.kind = 1;
  request.count = 4;
  ReadCountIQRequestTracker t(&client);
  t.TrackRequest(request);
  // Each round lets the request time out and handles it. Rounds 1 to 7 re-send it and raise
  // retryCount to 7; round 8 gives it up because 7 is no longer valid. The remaining rounds show
  // that nothing is left to send.
  for (int i = 0; i < 12; ++i) {
    clock.advance_ms(10000);
    t.HandleRunningRequests();
    t.HandleTimeoutRequests();
  }
  EXPECT_EQ(client.Count("ResetUnread"), 7);  // seven re-sends after the first send
  // The third part is the unread count, which only this kind of request sends.
  EXPECT_EQ(client.LastArgs("ResetUnread"), "s@h|1000,2000|4");
  EXPECT_TRUE(t.running().empty());
  EXPECT_TRUE(t.timedOut().empty());
}

TEST_F(XmppReadCountTest, ARefusingClientKeepsTheRequestWithoutCountingIt) {
  ReadCountIQRequestTracker t(&client);
  t.TrackRequest(request);
  // Any result other than success leaves the request on the timed-out list with its count
  // unchanged. It is tried again each round, three times here, and refusals alone never use up the
  // retry limit.
  client.results["SetReadPosition"] = 3;
  for (int i = 0; i < 3; ++i) {
    clock.advance_ms(10000);
    t.HandleRunningRequests();
    t.HandleTimeoutRequests();
  }
  ASSERT_EQ(t.timedOut().size(), 1u);
  EXPECT_EQ(t.timedOut().front().retryCount, 0);
  EXPECT_EQ(client.Count("SetReadPosition"), 3);
}

TEST_F(XmppReadCountTest, WithoutAClientTimedOutRequestsAreDropped) {
  ReadCountIQRequestTracker t(nullptr);
  t.TrackRequest(request);
  clock.advance_ms(10000);
  t.HandleRunningRequests();
  ASSERT_EQ(t.timedOut().size(), 1u);
  // Without a client there is nobody to send through, and keeping the requests would let the list
  // grow without end.
  t.HandleTimeoutRequests();
  EXPECT_TRUE(t.timedOut().empty());
}

// Each case starts from the valid request and spoils one field, so a refusal can only be due to
// that field.
TEST(XmppReadCountValidity, InvalidRequestsAreGivenUp) {
  ReadCountIQRequest good;
  good.kind = 0;
  good.requestId = L"r";
  good.sendTime = Jvt::Time::FromInternalValue(1);
  EXPECT_TRUE(ReadCountIQRequestTracker::IsValid(good));
  ReadCountIQRequest r = good;
  r.kind = -1;
  EXPECT_FALSE(ReadCountIQRequestTracker::IsValid(r));
  r = good;
  r.requestId = L"";
  EXPECT_FALSE(ReadCountIQRequestTracker::IsValid(r));
  r = good;
  r.sendTime = Jvt::Time();
  EXPECT_FALSE(ReadCountIQRequestTracker::IsValid(r));
  r = good;
  // This is the border behind the limit of eight sends: with 6 retries one more is allowed, with 7
  // the request is finished.
  r.retryCount = 6;
  EXPECT_TRUE(ReadCountIQRequestTracker::IsValid(r));
  r.retryCount = 7;
  EXPECT_FALSE(ReadCountIQRequestTracker::IsValid(r));
}

// ---- availability-alert requests ----

TEST(XmppAlertRequestMap, RefusesEmptyTextsZeroTimesAndDuplicates) {
  AlertRequestMap m;
  const Jvt::Time t = Jvt::Time::FromInternalValue(5000);
  EXPECT_EQ(m.AddAlertRequest(L"", L"r"), 0);
  EXPECT_EQ(m.AddAlertRequest(L"a@h", L""), 0);
  EXPECT_EQ(m.AddAlertRequestWithTime(L"a@h", Jvt::Time(), L"r"), 0);
  EXPECT_EQ(m.AddAlertRequestWithTime(L"", t, L"r"), 0);
  EXPECT_EQ(m.AddAlertRequestWithTime(L"a@h", t, L"r1"), 1);
  // Identifiers are unique across both kinds of entry: r1 was stored with a time, so it cannot be
  // used again without one, even for another JID.
  EXPECT_EQ(m.AddAlertRequest(L"b@h", L"r1"), 0);
  EXPECT_EQ(m.AddAlertRequest(L"b@h", L"r2"), 1);
  Jvt::CStringW jid;
  Jvt::Time time;
  EXPECT_EQ(m.TakeAlertRequestWithTime(L"r1", jid, time), 1);
  EXPECT_EQ(jid, L"a@h");
  EXPECT_EQ(time, t);
  EXPECT_EQ(m.TakeAlertRequestWithTime(L"r1", jid, time), 0);
  EXPECT_EQ(m.TakeAlertRequest(L"r2", jid), 1);
  EXPECT_EQ(jid, L"b@h");
  // Taking already removed r2, so there is nothing left to remove and the answer is 0.
  EXPECT_EQ(m.RemoveAlertRequest(L"r2"), 0);
  EXPECT_EQ(m.AddAlertRequest(L"c@h", L"r3"), 1);
  EXPECT_EQ(m.RemoveAlertRequest(L"r3"), 1);
}

// ---- the certificate summary ----

struct CertCase {
  const char* name;
  const char* summary;
  CertSummaryInfo expected;
};

// The arguments put both fingerprints before subject and issuer, which is not the order in the
// summary text; keep this in mind when adding cases.
CertSummaryInfo TrackersCert(const char* sn, const char* fp, const char* ca, const char* subject, const char* issuer,
                             const char* host, const char* dns) {
  CertSummaryInfo c;
  c.sn = sn;
  c.fingerPrint = fp;
  c.caFingerPrint = ca;
  c.subject = subject;
  c.issuer = issuer;
  c.requestHost = host;
  c.dnsNames = dns;
  return c;
}

TEST(XmppCertSummary, SplitsTheSummaryIntoItsFields) {
  // Every field starts as "old", so a field the parser leaves alone can be told from one it sets
  // to empty.
  const CertSummaryInfo before = TrackersCert("old", "old", "old", "old", "old", "old", "old");
  // Parsing begins at the first "SN:" wherever it stands, then cuts at semicolons, and each part
  // at its first colon. So "Request Host:h:443" gives "h:443", and "Subject:xSN:9;Issuer:I" gives
  // the serial 9 but no subject. Without "SN:" nothing is written.
  const CertCase cases[] = {
      {"all fields",
       "SN:01 02;Subject:CN=a;Issuer:CN=ca;FingerPrint:AA BB;CA FingerPrint:CC DD;Request Host:h;DNS Names:a,b",
       TrackersCert("01 02", "AA BB", "CC DD", "CN=a", "CN=ca", "h", "a,b")},
      {"starts at the first SN", "Issuer:CN=x;SN:05;Subject:CN=s",
       TrackersCert("05", "old", "old", "CN=s", "old", "old", "old")},
      {"no SN", "Subject:CN=s;Issuer:CN=i", before},
      {"empty", "", before},
      {"segment without colon skipped", "SN:1;FingerPrint;Subject:S",
       TrackersCert("1", "old", "old", "S", "old", "old", "old")},
      {"empty value stored", "SN:1;FingerPrint:", TrackersCert("1", "", "old", "old", "old", "old", "old")},
      {"repeated key overwrites", "SN:1;Subject:A;Subject:B",
       TrackersCert("1", "old", "old", "B", "old", "old", "old")},
      {"unknown keys and case", "SN:1;subject:x;Foo:bar;Request Host:h:443",
       TrackersCert("1", "old", "old", "old", "old", "h:443", "old")},
      {"SN inside a value", "Subject:xSN:9;Issuer:I", TrackersCert("9", "old", "old", "old", "I", "old", "old")},
  };
  for (const CertCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on a fresh copy, because the parser overwrites only the fields it finds.
    CertSummaryInfo got = before;
    COrvaMMXmppWrapper::ParseCertSummary(Jvt::CStringA(c.summary), got);
    EXPECT_EQ(got.sn, c.expected.sn);
    EXPECT_EQ(got.fingerPrint, c.expected.fingerPrint);
    EXPECT_EQ(got.caFingerPrint, c.expected.caFingerPrint);
    EXPECT_EQ(got.subject, c.expected.subject);
    EXPECT_EQ(got.issuer, c.expected.issuer);
    EXPECT_EQ(got.requestHost, c.expected.requestHost);
    EXPECT_EQ(got.dnsNames, c.expected.dnsNames);
  }
}

// The TLS layer's summary of a real certificate reads back into its fields, with the
// fingerprint openssl computes (its colons as blanks), the text the accepted list keeps.
TEST(XmppCertSummary, TheTlsLayersSummaryParsesIntoItsFields) {
  tqn::test::cert_spec caSpec;
  caSpec.cn = "Test Root";
  caSpec.ca = true;
  const tqn::test::issued_cert ca = tqn::test::issue_cert(caSpec, nullptr);
  tqn::test::cert_spec leafSpec;
  leafSpec.cn = "chat.corp.test";
  leafSpec.dns = {"chat.corp.test", "alt.corp.test"};
  leafSpec.serial = 4660;
  tqn::test::issued_cert leaf = tqn::test::make_cert(leafSpec, &ca, "wrapper_leaf");
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself. The vector below copies the bytes,
  // so the buffer can be released with OPENSSL_free straight after, before any assertion might
  // leave the test.
  const int n = i2d_X509(leaf.cert.get(), &der);
  ASSERT_GT(n, 0);
  auto cert = tqn::X509Certificate::create({std::vector<uint8_t>(der, der + n)}, leaf.cert.get(), {});
  OPENSSL_free(der);
  ASSERT_NE(cert, nullptr);

  CertSummaryInfo info;
  COrvaMMXmppWrapper::ParseCertSummary(Jvt::CStringA(cert->summary("chat.corp.test").c_str()), info);
  EXPECT_EQ(std::string(info.sn.view()), cert->serial_text());
  EXPECT_EQ(std::string(info.fingerPrint.view()), cert->fingerprint_text());
  EXPECT_EQ(std::string(info.caFingerPrint.view()), cert->ca_fingerprint_text());
  // Subject, issuer and DNS names are only searched for the expected name, so the test does not
  // depend on how the rest of each text is laid out.
  EXPECT_NE(std::string(info.subject.view()).find("chat.corp.test"), std::string::npos);
  EXPECT_NE(std::string(info.issuer.view()).find("Test Root"), std::string::npos);
  EXPECT_EQ(std::string(info.requestHost.view()), "chat.corp.test");
  EXPECT_NE(std::string(info.dnsNames.view()).find("alt.corp.test"), std::string::npos);

  std::string out = tqn::test::sh_out("openssl x509 -noout -fingerprint -sha1 -in '" + leaf.cert_file + "'");
  const size_t eq = out.find('=');
  ASSERT_NE(eq, std::string::npos) << out;
  // The openssl tool prints a label, an equals sign and the fingerprint with colons. Cutting the
  // label and line end and turning colons into blanks gives the form the summary uses, so AA:BB
  // becomes AA BB.
  out = out.substr(eq + 1);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  for (char& c : out) {
    if (c == ':') c = ' ';
  }
  EXPECT_EQ(std::string(info.fingerPrint.view()), out);
}

// ---- availability alerts ----

TEST_F(XmppWrapperTest, AlertRequestsAreRefusedWhenTheyCannotGoOut) {
  const Jvt::Time expiry = Jvt::Time::FromInternalValue(1700000000000000LL);
  EXPECT_EQ(w->AddAvailableAlertBuddy(expiry, L"a@h"), 0);  // not connected
  EXPECT_EQ(w->RemoveAvailableAlertBuddy(L"a@h"), 0);
  // Connected now, but the server has not announced alert support. Empty JIDs and the null time
  // are refused in this state too.
  client->connectionState = 1;
  EXPECT_EQ(w->AddAvailableAlertBuddy(expiry, L""), 0);
  EXPECT_EQ(w->AddAvailableAlertBuddy(Jvt::Time(), L"a@h"), 0);
  EXPECT_EQ(w->RemoveAvailableAlertBuddy(L""), 0);
  {
    tqn::test::log_capture logs;
    // These arguments are valid, so only the missing server support can refuse them, with one
    // error for each operation.
    EXPECT_EQ(w->AddAvailableAlertBuddy(expiry, L"a@h"), 0);
    EXPECT_EQ(w->RemoveAvailableAlertBuddy(L"a@h"), 0);
    EXPECT_EQ(logs.count("ERROR", "[COrvaMMXmppWrapper::AddAvailableAlertBuddy], server dont' support"), 1u);
    EXPECT_EQ(logs.count("ERROR", "[COrvaMMXmppWrapper::RemoveAvailableAlertBuddy], server dont' support"), 1u);
  }
  // None of the refusals so far may have reached the client; the checks come before the call.
  EXPECT_EQ(client->Count("AddAvailableAlert") + client->Count("RemoveAvailableAlert"), 0);
  SignOn(tqn_xmpp::kOptAvailabilityAlerts);
  tqn::test::log_capture logs;
  // From here the calls do reach the client, and a result of 3 makes the wrapper log the failure
  // and answer 0.
  client->results["AddAvailableAlert"] = 3;
  client->results["RemoveAvailableAlert"] = 3;
  EXPECT_EQ(w->AddAvailableAlertBuddy(expiry, L"a@h"), 0);
  EXPECT_EQ(w->RemoveAvailableAlertBuddy(L"a@h"), 0);
  EXPECT_EQ(
      logs.count("ERROR",
                 "[COrvaMMXmppWrapper::AddAvailableAlertBuddy], xmpp client OrvaExt_AddAvailableAlertBuddy failed"),
      1u);
  EXPECT_EQ(
      logs.count(
          "ERROR",
          "[COrvaMMXmppWrapper::RemoveAvailableAlertBuddy], xmpp client OrvaExt_RemoveAvailableAlertBuddy failed"),
      1u);
  client->results.clear();
  // One empty identifier for each of the two calls. The request map refuses empty identifiers, so
  // the wrapper reports failure although the client accepted the call: its answer could not be
  // matched later.
  client->ids = {L"", L""};  // the client gave no id to track
  EXPECT_EQ(w->AddAvailableAlertBuddy(expiry, L"a@h"), 0);
  EXPECT_EQ(w->RemoveAvailableAlertBuddy(L"a@h"), 0);
  EXPECT_EQ(logs.count("ERROR", "[COrvaMMXmppWrapper::AddAvailableAlertBuddy], track request id failed"), 1u);
  EXPECT_EQ(logs.count("ERROR", "[COrvaMMXmppWrapper::RemoveAvailableAlertBuddy], track request id failed"), 1u);
}

TEST_F(XmppWrapperTest, AlertAnswersReachTheMessengerWithTheRequestOrTheRecord) {
  SignOn(tqn_xmpp::kOptAvailabilityAlerts);
  client->connectionState = 1;
  // The time is held in microseconds and sent in milliseconds, so 1700000000123000 goes out as
  // 1700000000123.
  const Jvt::Time expiry = Jvt::Time::FromInternalValue(1700000000123000LL);
  client->ids = {L"add-1", L"rm-1"};
  ASSERT_EQ(w->AddAvailableAlertBuddy(expiry, L"a@h"), 1);
  EXPECT_EQ(client->LastArgs("AddAvailableAlert"), "a@h|1700000000123");
  ASSERT_EQ(w->RemoveAvailableAlertBuddy(L"b@h"), 1);
  EXPECT_EQ(client->LastArgs("RemoveAvailableAlert"), "b@h");

  tqn_xmpp::AvailableAlert record;
  record.jid = L"ignored@h";
  // The identifier is tracked, so JID and time come from our own request and the record's
  // "ignored@h" is not used. In the text the sink records, the third value is 0 for our own
  // request and 1 for another resource's, and the last is the result code.
  EXPECT_EQ(w->OnAvailableAlertAdded(L"add-1", record, 0), 0);
  EXPECT_EQ(sink.LastArgs("OnAddAvailableAlertBuddy"), "a@h|1700000000123|0|0");
  // From another resource of mine: the record's JID and time.
  record.jid = L"c@h";
  record.expiry = L"1700000009000";
  // The first answer took add-1 out of the map, so the same identifier now counts as foreign and
  // the record supplies JID and time.
  EXPECT_EQ(w->OnAvailableAlertAdded(L"add-1", record, 5), 0);
  EXPECT_EQ(sink.LastArgs("OnAddAvailableAlertBuddy"), "c@h|1700000009000|1|5");
  record.expiry = L"";
  w->OnAvailableAlertAdded(L"other", record, 0);
  EXPECT_EQ(sink.LastArgs("OnAddAvailableAlertBuddy"), "c@h|0|1|0");
  // The expiry text must be a number as a whole: "12x" gives time 0 just like the empty text, and
  // not 12.
  record.expiry = L"12x";
  w->OnAvailableAlertAdded(L"other", record, 0);
  EXPECT_EQ(sink.LastArgs("OnAddAvailableAlertBuddy"), "c@h|0|1|0");

  // Removal follows the same rule: while rm-1 is tracked, our b@h is reported instead of the x@h
  // in the answer; the second time x@h is passed on with the foreign mark.
  EXPECT_EQ(w->OnAvailableAlertRemoved(L"rm-1", L"x@h", 0), 0);
  EXPECT_EQ(sink.LastArgs("OnRemoveAvailableAlertBuddy"), "b@h|0|0");
  EXPECT_EQ(w->OnAvailableAlertRemoved(L"rm-1", L"x@h", 2), 0);
  EXPECT_EQ(sink.LastArgs("OnRemoveAvailableAlertBuddy"), "x@h|1|2");
  // A query answer counts only for a request of ours.
  EXPECT_EQ(w->OnQueryAvailableAlertResult(L"unknown", 0, 0), 2);
  EXPECT_EQ(sink.Count("OnQueryAvailableAlertBuddyAll"), 0);
}

}  // namespace
}  // namespace ns_orva_messager
