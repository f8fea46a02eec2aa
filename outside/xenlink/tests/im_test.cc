// Messages and devices through our client against the XMPP test server: every record kind
// arrives equal field by field with the server's stamps and acknowledgement, stored messages
// carry the offline flag and their place, a slixmpp client and ours read each other's plain
// messages, a message to an unknown user comes back as an error report, a forged carbon copy
// reaches no sink, and a session of mine is signed out.
#include <gtest/gtest.h>
#include <strophe.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outside/xenlink/message_map.h"
#include "outside/xenlink/tests/client_driver.h"
#include "outside/xenlink/tests/message_kinds.h"
#include "outside/xenlink/tests/prosody_rig.h"
#include "outside/xenlink/xmpp_client_impl.h"
#include "platform/trust/trust.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace {

using namespace tqn_xmpp;
using outside::xenlink::RecordsEqual;
using outside::xenlink::StanzaToRecord;
using xenlink_test::client_driver;
using xenlink_test::narrow;

class XenlinkMessages : public xenlink_test::server_suite {
 protected:
  // Signs the user on (a token of its own) and waits for it.
  void sign_on(client_driver& d, const std::string& user, const std::string& resource = "desk") {
    server_->set_token(user, "t-" + user);
    XmppLoginInfo l = xenlink_test::login_for(*server_, user, "t-" + user, resource);
    l.deviceId = Jvt::UTF8ToWide("dev-" + resource);
    l.deviceName = Jvt::UTF8ToWide("Device " + resource);
    ASSERT_EQ(d.client->Connect(l, nullptr), kXmppOk);
    ASSERT_TRUE(d.wait_signed_on()) << d.describe() << server_->log_tail();
  }

  static std::string jid(const std::string& user) { return user + "@" + xenlink_test::kDomain; }
};

TEST_F(XenlinkMessages, EveryRecordKindArrivesFieldByFieldAndIsAcknowledged) {
  client_driver a, b;
  sign_on(a, "amy");
  sign_on(b, "ben");
  const auto& kinds = xenlink_test::message_kinds();
  std::vector<std::string> ids;
  for (const auto& k : kinds) {
    XmppMessageData m;
    m.type = 1;
    k.fill(m);
    m.to = Jvt::UTF8ToWide(jid("ben"));
    ASSERT_EQ(a.client->GetIMMgr()->Send(&m), kXmppOk) << k.name;
    ASSERT_FALSE(m.messageId.IsEmpty());
    ids.push_back(narrow(m.messageId));
  }
  // Sync actions come only from my own other sessions: ben drops amy's.
  std::vector<size_t> delivered;
  for (size_t i = 0; i < kinds.size(); ++i)
    if (std::string(kinds[i].name) != "sync actions") delivered.push_back(i);
  ASSERT_TRUE(b.tick_until([&] { return b.im.received.size() >= delivered.size(); }))
      << b.describe() << b.im.received.size() << " received";
  ASSERT_TRUE(a.tick_until([&] { return a.im.acks.size() >= kinds.size(); })) << a.describe();
  // A last message: everything before it was judged when it arrives.
  XmppMessageData last;
  last.to = Jvt::UTF8ToWide(jid("ben"));
  last.body = L"last";
  ASSERT_EQ(a.client->GetIMMgr()->Send(&last), kXmppOk);
  ASSERT_TRUE(b.tick_until([&] { return b.im.received.size() >= delivered.size() + 1; }));
  ASSERT_EQ(b.im.received.size(), delivered.size() + 1);
  for (size_t n = 0; n < delivered.size(); ++n) {
    const size_t i = delivered[n];
    XmppMessageData got;
    std::string why;
    ASSERT_TRUE(StanzaToRecord(b.im.received[n], &got, &why)) << why;
    // What the sender filled, plus what the road adds: the id given at the call, the sender's
    // full JID, the server's stamps, and an acknowledgement still owed.
    XmppMessageData want;
    want.type = 1;
    kinds[i].fill(want);
    want.to = Jvt::UTF8ToWide(jid("ben"));
    want.messageId = Jvt::UTF8ToWide(ids[i]);
    want.from = Jvt::UTF8ToWide(jid("amy") + "/desk");
    want.needAck = 1;
    want.bpMark = 1;  // only the client marks a message-service result, never its sender
    EXPECT_FALSE(got.serverTime.IsEmpty()) << kinds[i].name;
    want.serverTime = got.serverTime;
    want.prevServerTime = got.prevServerTime;
    // The server writes a carriage return of a text as it is, and XML reads "\r\n" as "\n".
    want.body.Replace(L"\r\n", L"\n");
    std::string diff;
    EXPECT_TRUE(RecordsEqual(want, got, &diff)) << kinds[i].name << ": differs at " << diff;
  }
  // The sender's acknowledgements carry the ids, the server times and the count.
  for (size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(a.im.acks[i].id, ids[i]);
    EXPECT_EQ(a.im.acks[i].count, static_cast<int32_t>(i + 1));
    EXPECT_FALSE(a.im.acks[i].time.empty());
  }
  for (size_t n = 0; n < delivered.size(); ++n) {
    XmppMessageData got;
    ASSERT_TRUE(StanzaToRecord(b.im.received[n], &got, nullptr));
    EXPECT_EQ(a.im.acks[delivered[n]].time, narrow(got.serverTime));
    EXPECT_EQ(a.im.acks[delivered[n]].prev, narrow(got.prevServerTime));
  }
}

TEST_F(XenlinkMessages, SyncActionsReachMyOtherSessionOnly) {
  client_driver desk, phone;
  sign_on(desk, "kim", "desk");
  sign_on(phone, "kim", "phone");
  XmppMessageData m;
  m.commandType = 5;
  m.commonSyncA = "read-all";
  m.subscriptionSync.kind = 2;
  m.to = Jvt::UTF8ToWide(jid("kim"));
  ASSERT_EQ(desk.client->GetIMMgr()->Send(&m), kXmppOk);
  ASSERT_TRUE(phone.tick_until([&] { return !phone.im.received.empty(); })) << phone.describe();
  XmppMessageData got;
  ASSERT_TRUE(StanzaToRecord(phone.im.received[0], &got, nullptr));
  EXPECT_EQ(got.commonSyncA, NText("read-all"));
  EXPECT_EQ(narrow(got.from), jid("kim") + "/desk");
  // The action sent to me directly (beside its carbon copy) names my own JID as its session.
  ASSERT_TRUE(phone.tick_until([&] {
    return std::find(phone.im.receivedRealTo.begin(), phone.im.receivedRealTo.end(), jid("kim")) !=
           phone.im.receivedRealTo.end();
  })) << phone.describe();
  // The sending session itself takes no copy of its own action.
  XmppMessageData marker;
  marker.to = Jvt::UTF8ToWide(jid("kim") + "/desk");
  marker.body = L"marker";
  ASSERT_EQ(phone.client->GetIMMgr()->Send(&marker), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] {
    for (const auto& r : desk.im.received)
      if (r.find("<body>marker</body>") != std::string::npos) return true;
    return false;
  })) << desk.describe();
  for (const auto& r : desk.im.received) EXPECT_EQ(r.find("read-all"), std::string::npos) << r;
}

TEST_F(XenlinkMessages, LaterSignOnGetsStoredMessagesWithTheOfflineFlagAndPosition) {
  client_driver a;
  sign_on(a, "cyd");
  server_->set_token("dan", "t-dan");  // an account of the server, not yet signed on
  for (const wchar_t* body : {L"first", L"second"}) {
    XmppMessageData m;
    m.to = Jvt::UTF8ToWide(jid("dan"));
    m.body = body;
    ASSERT_EQ(a.client->GetIMMgr()->Send(&m), kXmppOk);
  }
  // Both stored before dan signs on: the server acknowledged them.
  ASSERT_TRUE(a.tick_until([&] { return a.im.acks.size() == 2; })) << a.describe();
  client_driver d;
  sign_on(d, "dan");
  ASSERT_TRUE(d.tick_until([&] { return d.im.received.size() == 2; }))
      << d.describe() << d.im.received.size() << " received\n" << server_->log_tail();
  const wchar_t* bodies[] = {L"first", L"second"};
  for (size_t i = 0; i < 2; ++i) {
    XmppMessageData got;
    ASSERT_TRUE(StanzaToRecord(d.im.received[i], &got, nullptr));
    EXPECT_EQ(got.body, bodies[i]);
    EXPECT_EQ(got.offline, 1);
    EXPECT_EQ(got.needAck, 0);
    EXPECT_EQ(narrow(got.offlinePos), std::to_string(i + 1) + "/2");
    EXPECT_EQ(narrow(got.serverTime), a.im.acks[i].time);
  }
  // A live message afterwards is not marked.
  XmppMessageData live;
  live.to = Jvt::UTF8ToWide(jid("dan"));
  live.body = L"live";
  ASSERT_EQ(a.client->GetIMMgr()->Send(&live), kXmppOk);
  ASSERT_TRUE(d.tick_until([&] { return d.im.received.size() == 3; }));
  XmppMessageData got;
  ASSERT_TRUE(StanzaToRecord(d.im.received[2], &got, nullptr));
  EXPECT_EQ(got.offline, 0);
  EXPECT_EQ(got.needAck, 1);
  EXPECT_TRUE(got.offlinePos.IsEmpty());
}

TEST_F(XenlinkMessages, PlainMessagesBetweenOurClientAndSlixmpp) {
  client_driver a;
  sign_on(a, "eve");
  server_->set_token("fred", "t-fred");
  tqn::test::peer_t slix(XENLINK_PYTHON,
                         {XENLINK_SLIX_PEER, "plain", jid("fred"), "t-fred", "127.0.0.1",
                          std::to_string(xenlink_test::kTlsPort), server_->ca_file, jid("eve")},
                         tqn::test::tmp_path("slix-plain.txt"), tqn::test::tmp_path("slix-plain.err"));
  ASSERT_TRUE(a.tick_until([&] { return !a.im.received.empty(); }))
      << a.describe() << tqn::test::read_file(tqn::test::tmp_path("slix-plain.err"));
  XmppMessageData got;
  ASSERT_TRUE(StanzaToRecord(a.im.received[0], &got, nullptr));
  EXPECT_EQ(got.type, 1);
  EXPECT_EQ(got.body, L"hello from slix");
  EXPECT_EQ(narrow(got.from), jid("fred") + "/slix");
  EXPECT_EQ(got.needAck, 1);
  XmppMessageData m;
  m.to = Jvt::UTF8ToWide(jid("fred"));
  m.body = L"hi slix & co";
  ASSERT_EQ(a.client->GetIMMgr()->Send(&m), kXmppOk);
  ASSERT_TRUE(slix.wait_exit(60));
  const std::string out = tqn::test::read_file(tqn::test::tmp_path("slix-plain.txt"));
  EXPECT_NE(out.find("GOT hi slix & co\nDONE"), std::string::npos) << out;
}

// While the server reads nothing, my messages fill the connection's buffers and the TLS socket
// stops taking bytes; once the server reads again every message arrives, whole and in order
// (here: sent to my own account, so they come back to me), and the connection stands.
TEST_F(XenlinkMessages, ABurstWhileTheServerReadsNothingArrivesWholeAndInOrder) {
  client_driver a;
  sign_on(a, "gus");
  constexpr int kCount = 256;
  const std::wstring filler(32 * 1024, L'x');  // 8 MiB in all: more than the socket buffers hold
  ASSERT_TRUE(server_->signal(SIGSTOP));
  for (int i = 0; i < kCount; ++i) {
    XmppMessageData m;
    m.to = Jvt::UTF8ToWide(jid("gus"));
    m.body = Jvt::CStringW((L"#" + std::to_wstring(i) + L" " + filler).c_str());
    ASSERT_EQ(a.client->GetIMMgr()->Send(&m), kXmppOk) << i;
  }
  // The client carries on meanwhile; the server is held long enough for the buffers to fill.
  a.tick_until([] { return false; }, 3);
  ASSERT_TRUE(server_->signal(SIGCONT));
  ASSERT_TRUE(a.tick_until([&] { return a.im.received.size() >= static_cast<size_t>(kCount) ||
                                        !a.sink.disconnects.empty(); }, 120))
      << a.im.received.size() << " of " << kCount << " back\n" << a.describe() << server_->log_tail();
  EXPECT_TRUE(a.sink.disconnects.empty()) << a.describe() << server_->log_tail();
  ASSERT_EQ(static_cast<size_t>(kCount), a.im.received.size());
  for (int i = 0; i < kCount; ++i) {
    XmppMessageData got;
    ASSERT_TRUE(StanzaToRecord(a.im.received[i], &got, nullptr)) << i;
    // The whole body, its number first (a 32 KiB text would drown the failure message).
    const std::wstring body(got.body.view());
    EXPECT_EQ("#" + std::to_string(i), narrow(Jvt::CStringW(body.substr(0, body.find(L' ')).c_str()))) << i;
    EXPECT_TRUE(body == L"#" + std::to_wstring(i) + L" " + filler) << i << ": " << body.size() << " characters";
  }
}

TEST_F(XenlinkMessages, AMessageToAnUnknownUserComesBackAsAnErrorReport) {
  client_driver d;
  sign_on(d, "vic");
  XmppMessageData m;
  m.type = 1;
  m.to = Jvt::UTF8ToWide(jid("nobody"));
  m.body = L"anyone?";
  ASSERT_EQ(d.client->GetIMMgr()->Send(&m), kXmppOk);
  ASSERT_FALSE(m.messageId.IsEmpty());
  ASSERT_TRUE(d.tick_until([&] { return !d.im.received.empty(); })) << d.describe();
  ASSERT_EQ(d.im.received.size(), 1u);
  XmppMessageData got;
  std::string why;
  ASSERT_TRUE(StanzaToRecord(d.im.received[0], &got, &why)) << why;
  EXPECT_EQ(got.type, 2);
  EXPECT_EQ(narrow(got.from), jid("nobody"));
  EXPECT_EQ(got.messageId, m.messageId);
  EXPECT_EQ(got.errorCode, 1);
  EXPECT_EQ(std::string(got.errorReason.GetString()), "service-unavailable");
  EXPECT_EQ(got.needAck, 0);
  EXPECT_TRUE(got.body.IsEmpty());
}

TEST_F(XenlinkMessages, ForgedCarbonCopyReachesNoSink) {
  client_driver b, m;
  sign_on(b, "gwen");
  sign_on(m, "mal");
  // mal wraps a message "from gwen's own account" into a carbon copy and sends it to gwen.
  const std::string forged =
      "<message to='" + jid("gwen") + "' type='chat'><received xmlns='urn:xmpp:carbons:2'>"
      "<forwarded xmlns='urn:xmpp:forward:0'><message xmlns='jabber:client' type='chat' from='" +
      jid("gwen") + "/phone' to='" + jid("hal") + "'><body>forged</body></message></forwarded>"
      "</received></message>";
  auto* raw = static_cast<outside::xenlink::XmppClient*>(m.client);
  ASSERT_EQ(raw->SendRaw(forged), kXmppOk);
  XmppMessageData after;
  after.to = Jvt::UTF8ToWide(jid("gwen"));
  after.body = L"after";
  ASSERT_EQ(m.client->GetIMMgr()->Send(&after), kXmppOk);
  // Messages of one sender arrive in order: once "after" is here the forged one was judged.
  ASSERT_TRUE(b.tick_until([&] {
    for (const auto& r : b.im.received)
      if (r.find("<body>after</body>") != std::string::npos) return true;
    return false;
  })) << b.describe();
  ASSERT_EQ(b.im.received.size(), 1u) << b.im.received[0];
}

TEST_F(XenlinkMessages, HandedInStanzasTakeTheRoadOfReceivedOnes) {
  client_driver d;
  sign_on(d, "una");
  auto* c = static_cast<outside::xenlink::XmppClient*>(d.client);
  const std::string me = jid("una");
  // Refused at the call: not a message, not one element, not well-formed.
  const std::string refused[] = {
      "<iq type='set' from='evil@x'><query xmlns='jabber:iq:roster'><item jid='i@x'/></query></iq>",
      "<presence from='a@x'/>",
      "<message/><message/>",
      "<message><body>open",
      "<message><!-- c --></message>",
  };
  for (const auto& r : refused) EXPECT_EQ(c->ProcessStanza(NText(r.c_str())), kXmppBadArgument) << r;
  // Taken, and judged as if the server had sent them: a forged carbon copy and an
  // acknowledgement from another user are dropped, a buddy's message reaches the IM sink.
  const std::string taken[] = {
      "<message from='evil@" + std::string(xenlink_test::kDomain) + "/r' to='" + me + "/desk'>"
      "<received xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'><message "
      "xmlns='jabber:client' type='chat' from='" + me + "/x' to='b@x'><body>forged</body></message>"
      "</forwarded></received></message>",
      "<message from='evil@x/r' type='headline'><ack xmlns='orva:ack' id='m' time='1' prev='0' count='1'/></message>",
      "<message from='buddy@x/r' to='" + me + "/desk' type='chat' id='h1'><body>handed in</body></message>",
  };
  for (const auto& t : taken) EXPECT_EQ(c->ProcessStanza(NText(t.c_str())), kXmppOk) << t;
  ASSERT_TRUE(d.tick_until([&] { return !d.im.received.empty(); })) << d.describe();
  ASSERT_EQ(d.im.received.size(), 1u);
  XmppMessageData got;
  ASSERT_TRUE(StanzaToRecord(d.im.received[0], &got, nullptr));
  EXPECT_EQ(got.body, L"handed in");
  EXPECT_EQ(got.from, L"buddy@x/r");
  EXPECT_EQ(got.needAck, 1);
  EXPECT_TRUE(d.im.acks.empty());
  EXPECT_TRUE(d.buddy.changes.empty());
}

// A handed-in history element is a message-service result: its message reaches the IM sink as
// a business-partner record whose delivery context is the element's id, type and value with the
// message's server time; an element of another namespace or without a message reaches nothing.
TEST_F(XenlinkMessages, HandedInHistoryElementsReachTheSinkWithTheirContext) {
  client_driver d;
  sign_on(d, "hana");
  auto* c = static_cast<outside::xenlink::XmppClient*>(d.client);
  const NText message("<message from='buddy@x/r' type='chat' id='h-1'><body>kept</body>"
                      "<qmext xmlns='orva:ext' t='1700000000123'/></message>");
  const std::string dropped[] = {
      "<history xmlns='other:ns' last='true' value='3' type='2' id='7'>" + std::string(message.view()) + "</history>",
      "<history xmlns='orva:history' last='true' value='3' type='2' id='7'><body/></history>",
  };
  for (const auto& h : dropped) EXPECT_EQ(c->ProcessStanza(NText(h.c_str())), kXmppOk) << h;
  ASSERT_EQ(c->ProcessStanza(c->DecorateHistory(message, "true", "3", "2", "1000042")), kXmppOk);
  ASSERT_TRUE(d.tick_until([&] { return !d.im.received.empty(); })) << d.describe();
  ASSERT_EQ(d.im.received.size(), 1u);
  XmppMessageData got;
  ASSERT_TRUE(StanzaToRecord(d.im.received[0], &got, nullptr));
  EXPECT_EQ(got.body, L"kept");
  EXPECT_EQ(got.bpMark, 2);
  EXPECT_EQ(got.needAck, 0);
  ASSERT_EQ(d.im.receivedContexts.size(), 1u);
  const XMSMessageContext& context = d.im.receivedContexts[0];
  EXPECT_EQ(context.requestId, "1000042");
  EXPECT_EQ(context.requestType, 2);
  EXPECT_EQ(context.requestWord, 3);
  EXPECT_EQ(context.messageTime, 1700000000123);
}

// Only the handed-in history road marks a record as a message-service result: a buddy's message
// (or error report) that carries that mark itself arrives as an ordinary message.
TEST_F(XenlinkMessages, ASendersOwnServiceResultMarkIsNotTaken) {
  client_driver d;
  sign_on(d, "mira");
  auto* c = static_cast<outside::xenlink::XmppClient*>(d.client);
  XmppMessageData forged;
  forged.from = L"buddy@x/r";
  forged.type = 1;
  forged.body = L"forged result";
  forged.bpMark = 2;
  forged.xmsContext.requestId = "1000042";
  std::string message = outside::xenlink::RecordToStanza(forged);
  ASSERT_NE(message.find("bpMark"), std::string::npos) << message;
  std::string error = message;
  error.replace(error.find("type=\"chat\""), 11, "type=\"error\"");
  for (const std::string& stanza : {message, error}) {
    SCOPED_TRACE(stanza);
    d.im.received.clear();
    d.im.receivedContexts.clear();
    ASSERT_EQ(c->ProcessStanza(NText(stanza.c_str())), kXmppOk);
    ASSERT_TRUE(d.tick_until([&] { return !d.im.received.empty(); })) << d.describe();
    XmppMessageData got;
    ASSERT_TRUE(StanzaToRecord(d.im.received[0], &got, nullptr));
    EXPECT_EQ(got.bpMark, 1);
    ASSERT_EQ(d.im.receivedContexts.size(), 1u);
    EXPECT_TRUE(d.im.receivedContexts[0].requestId.empty());
  }
}

TEST_F(XenlinkMessages, MyDevicesListBothSessionsAndOneIsSignedOut) {
  client_driver desk, phone;
  sign_on(desk, "ida", "desk");
  sign_on(phone, "ida", "phone");
  ASSERT_EQ(desk.client->GetMyDevices(7), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return !desk.buddy.devices.empty(); })) << desk.describe();
  EXPECT_EQ(desk.buddy.devices[0].value, 7);
  EXPECT_EQ(desk.buddy.devices[0].result, 0);
  EXPECT_EQ(desk.buddy.devices[0].resources, (std::vector<std::string>{"desk", "phone"}));
  EXPECT_EQ(desk.buddy.devices[0].ids, (std::vector<std::string>{"dev-desk", "dev-phone"}));
  // A device record pushed later replaces this session's.
  XmppLoginInfo newer;
  newer.deviceId = L"dev-desk-2";
  newer.deviceName = L"Desk 2";
  ASSERT_EQ(desk.client->PushDeviceData(newer), kXmppOk);
  ASSERT_EQ(desk.client->GetMyDevices(8), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return desk.buddy.devices.size() == 2; })) << desk.describe();
  EXPECT_EQ(desk.buddy.devices[1].ids, (std::vector<std::string>{"dev-desk-2", "dev-phone"}));
  WText reqId;
  ASSERT_EQ(desk.client->SignDeviceOut(&reqId, L"dev-phone", L"phone"), kXmppOk);
  ASSERT_FALSE(reqId.IsEmpty());
  ASSERT_TRUE(phone.wait_disconnected()) << phone.describe();
  EXPECT_EQ(phone.sink.disconnects.front(),
            std::make_pair(int32_t(kDiscStreamError), uint32_t(kDiscFlagForcedSignOut)));
  ASSERT_TRUE(desk.tick_until([&] { return !desk.buddy.kickoffs.empty(); }));
  EXPECT_EQ(desk.buddy.kickoffs[0], std::make_pair(narrow(reqId), int32_t(0)));
  EXPECT_TRUE(desk.sink.disconnects.empty());
  // Without a connection the requests answer their failure value.
  client_driver none;
  EXPECT_EQ(none.client->GetMyDevices(1), kXmppFailed);
  XmppMessageData m;
  m.to = L"x@y";
  EXPECT_EQ(none.client->GetIMMgr()->Send(&m), kXmppFailed);
}

}  // namespace

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;
using xenlink_test::narrow;

class XenlinkRoster : public xenlink_test::server_suite {
 protected:
  void sign_on(client_driver& d, const std::string& user, const std::string& resource = "desk") {
    server_->set_token(user, "t-" + user);
    ASSERT_EQ(d.client->Connect(xenlink_test::login_for(*server_, user, "t-" + user, resource), nullptr), kXmppOk);
    ASSERT_TRUE(d.wait_signed_on()) << d.describe();
    ASSERT_TRUE(d.tick_until([&] { return d.buddy.rosterReady == 1; })) << d.describe();
  }
  static std::string jid(const std::string& user) { return user + "@" + xenlink_test::kDomain; }
};

TEST_F(XenlinkRoster, SubscriptionCarriesTheCallersJsonAndTheRosterFollows) {
  client_driver a, b;
  sign_on(a, "lea");
  sign_on(b, "max");
  std::vector<XmppBuddy> roster;
  ASSERT_EQ(a.client->GetBuddyListMgr()->GetRoster(nullptr, &roster, nullptr), kXmppOk);
  EXPECT_TRUE(roster.empty());

  const WText ask = L"{\"note\":\"hi <max> & co\",\"n\":1}";
  WText id;
  ASSERT_EQ(a.client->GetBuddyListMgr()->Subscribe(Jvt::UTF8ToWide(jid("max")), ask, &id), kXmppOk);
  EXPECT_FALSE(id.IsEmpty());
  ASSERT_TRUE(b.tick_until([&] { return !b.buddy.requests.empty(); })) << b.describe();
  EXPECT_EQ(b.buddy.requests[0], jid("lea") + " " + narrow(ask));

  const WText answer = L"{\"ok\":true}";
  ASSERT_EQ(b.client->GetBuddyListMgr()->AnswerSubscription(Jvt::UTF8ToWide(jid("lea")), 1, answer), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return !a.buddy.accepted.empty(); })) << a.describe();
  EXPECT_EQ(a.buddy.accepted[0], jid("max") + " " + narrow(answer));
  // The roster pushes: max added, then subscribed to.
  ASSERT_TRUE(a.tick_until([&] {
    return !a.buddy.changes.empty() && a.buddy.changes.back() == "updated " + jid("max") + " to";
  })) << a.describe();
  EXPECT_EQ(a.buddy.changes.front().rfind("added " + jid("max"), 0), 0u);
  ASSERT_EQ(a.client->GetBuddyListMgr()->GetRoster(nullptr, &roster, nullptr), kXmppOk);
  ASSERT_EQ(roster.size(), 1u);
  EXPECT_EQ(narrow(roster[0].jid), jid("max"));
  EXPECT_EQ(roster[0].subscription, L"to");
  // max's presence now reaches lea, per resource.
  ASSERT_TRUE(a.tick_until([&] {
    for (const auto& c : a.presence.changes)
      if (c == jid("max") + "/desk 1") return true;
    return false;
  })) << a.describe();
  // The online buddies: max, whom lea is subscribed to; max sees nobody (not subscribed).
  ASSERT_EQ(a.client->FetchOnlineBuddies(&id), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return !a.presence.online.empty(); })) << a.describe();
  EXPECT_EQ(a.presence.online[0], jid("max") + "/desk 1 0");  // the record's status value as text
  ASSERT_EQ(b.client->FetchOnlineBuddies(&id), kXmppOk);
  ASSERT_TRUE(b.tick_until([&] { return !b.presence.online.empty(); })) << b.describe();
  EXPECT_EQ(b.presence.online[0], "");
  PresenceRecord away;
  away.presence = 2;
  ASSERT_EQ(b.client->GetPresenceMgr()->SetMyPresence(away), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return a.presence.changes.back() == jid("max") + "/desk 2"; }));

  // Removing the buddy comes back as a removal.
  ASSERT_EQ(a.client->GetBuddyListMgr()->RemoveBuddy(Jvt::UTF8ToWide(jid("max")), L""), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return a.buddy.changes.back() == "removed " + jid("max") + " -"; }));
  ASSERT_EQ(a.client->GetBuddyListMgr()->GetRoster(nullptr, &roster, nullptr), kXmppOk);
  EXPECT_TRUE(roster.empty());
}

}  // namespace

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;
using xenlink_test::narrow;

using XenlinkBlocking = XenlinkRoster;

TEST_F(XenlinkBlocking, BlockAndUnblockReachMyOtherSession) {
  client_driver desk, phone;
  sign_on(desk, "vic");
  server_->set_token("vic", "t-vic");
  ASSERT_EQ(phone.client->Connect(xenlink_test::login_for(*server_, "vic", "t-vic", "phone"), nullptr), kXmppOk);
  ASSERT_TRUE(phone.wait_signed_on());
  // A session that asked for the list gets the pushes (XEP-0191).
  WText id;
  ASSERT_EQ(phone.client->FetchBlockedUsers(&id), kXmppOk);
  ASSERT_TRUE(phone.tick_until([&] { return !phone.sink.blockFetches.empty(); })) << phone.describe();
  EXPECT_EQ(phone.sink.blockFetches[0], narrow(id) + " 0 ");
  ASSERT_EQ(desk.client->BlockUsers({L"x@example.test", L"y@example.test"}, &id), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return !desk.sink.blockResults.empty(); })) << desk.describe();
  EXPECT_EQ(desk.sink.blockResults[0], narrow(id) + " 0");
  ASSERT_TRUE(phone.tick_until([&] { return !phone.sink.blockPushes.empty(); })) << phone.describe();
  EXPECT_EQ(phone.sink.blockPushes[0], "block:x@example.test,y@example.test");
  ASSERT_EQ(desk.client->UnblockUsers({L"x@example.test"}, nullptr), kXmppOk);
  ASSERT_TRUE(phone.tick_until([&] { return phone.sink.blockPushes.size() == 2; }));
  EXPECT_EQ(phone.sink.blockPushes[1], "unblock:x@example.test");  // the push says which
  ASSERT_EQ(desk.client->FetchBlockedUsers(&id), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return !desk.sink.blockFetches.empty(); }));
  EXPECT_EQ(desk.sink.blockFetches[0], narrow(id) + " 0 y@example.test");
  EXPECT_EQ(desk.client->BlockUsers({}, nullptr), kXmppBadArgument);
}

}  // namespace

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;
using xenlink_test::narrow;

using XenlinkPersonalGroups = XenlinkRoster;

PersonalGroupInfo_s pgroup(const WText& id, const WText& name, std::vector<WText> buddies = {}) {
  PersonalGroupInfo_s g;
  g.group.id = id;
  g.group.name = name;
  g.buddies = std::move(buddies);
  return g;
}

TEST_F(XenlinkPersonalGroups, SixOperationsAnswerTheirRequestIdsAndReachMyOtherSession) {
  client_driver desk, phone, other;
  sign_on(desk, "ida");
  server_->set_token("ida", "t-ida");
  ASSERT_EQ(phone.client->Connect(xenlink_test::login_for(*server_, "ida", "t-ida", "phone"), nullptr), kXmppOk);
  ASSERT_TRUE(phone.wait_signed_on()) << phone.describe();
  sign_on(other, "ole");

  PersonalGroupInfo_s move;
  move.from.id = L"pg1";
  move.to.id = L"pg2";
  move.buddies = {L"a@example.test"};
  struct step {
    std::function<int32_t(IXmppPersonalGroupMgr*, WText*)> op;
    std::string answer;  // action, result and group as the recording sink writes them
  };
  const std::vector<step> steps = {
      {[](auto* m, WText* id) { return m->Create(L"", pgroup(L"", L"Friends <&>", {L"a@example.test", L"b@example.test"}), id); },
       "1 0 pg1:Friends <&>:1 a@example.test,b@example.test"},
      {[&](auto* m, WText* id) { return m->Create(Jvt::UTF8ToWide(jid("ida")), pgroup(L"", L"Work"), id); },
       "1 0 pg2:Work:1 "},
      {[](auto* m, WText* id) { return m->Rename(pgroup(L"pg1", L"Pals"), id); }, "3 0 pg1:Pals:2 "},
      {[](auto* m, WText* id) { return m->AddBuddies(pgroup(L"pg1", L"", {L"c@example.test"}), id); },
       "4 0 pg1:Pals:3 c@example.test"},
      {[&](auto* m, WText* id) { return m->MoveBuddies(move, id); },
       "6 0 pg2:Work:2:pg1:4>pg2:2 a@example.test"},
      {[](auto* m, WText* id) { return m->RemoveBuddies(pgroup(L"pg1", L"", {L"b@example.test"}), id); },
       "5 0 pg1:Pals:5 b@example.test"},
      {[](auto* m, WText* id) { return m->Delete(L"pg2", id); }, "2 0 pg2:Work:3 "},
  };
  for (const auto& s : steps) {
    std::unique_ptr<IXmppPersonalGroupMgr> mgr(desk.client->GetPersonalGroupMgr());
    ASSERT_NE(mgr, nullptr);
    WText id;
    desk.groups.answers.clear();
    phone.groups.pushes.clear();
    ASSERT_EQ(s.op(mgr.get(), &id), kXmppOk) << s.answer;
    ASSERT_FALSE(id.IsEmpty());
    ASSERT_TRUE(desk.tick_until([&] { return !desk.groups.answers.empty(); })) << desk.describe();
    EXPECT_EQ(desk.groups.answers[0], narrow(id) + " " + s.answer);
    ASSERT_TRUE(phone.tick_until([&] { return !phone.groups.pushes.empty(); })) << phone.describe();
    EXPECT_EQ(phone.groups.pushes[0], s.answer.substr(0, 2) + s.answer.substr(4));
  }
  EXPECT_TRUE(desk.groups.pushes.empty());  // my own changes come back as answers only

  // Another account sees and changes none of my groups; a deleted group is gone.
  std::unique_ptr<IXmppPersonalGroupMgr> mgr(other.client->GetPersonalGroupMgr());
  WText id;
  ASSERT_EQ(mgr->Rename(pgroup(L"pg1", L"Mine"), &id), kXmppOk);
  ASSERT_TRUE(other.tick_until([&] { return !other.groups.answers.empty(); }));
  EXPECT_EQ(other.groups.answers[0], narrow(id) + " 3 1 :: ");
  mgr.reset(desk.client->GetPersonalGroupMgr());
  desk.groups.answers.clear();
  ASSERT_EQ(mgr->Rename(pgroup(L"pg2", L"Back"), &id), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return !desk.groups.answers.empty(); }));
  EXPECT_EQ(desk.groups.answers[0], narrow(id) + " 3 1 :: ");
  // Groups of another owner, and requests without their fields, are refused at the call.
  EXPECT_EQ(mgr->Create(Jvt::UTF8ToWide(jid("ole")), pgroup(L"", L"X"), &id), kXmppBadArgument);
  EXPECT_EQ(mgr->Create(L"", pgroup(L"", L""), &id), kXmppBadArgument);
  EXPECT_EQ(mgr->AddBuddies(pgroup(L"pg1", L""), &id), kXmppBadArgument);
  EXPECT_EQ(mgr->MoveBuddies(pgroup(L"pg1", L"", {L"a@example.test"}), &id), kXmppBadArgument);
  EXPECT_TRUE(other.groups.pushes.empty());
}

}  // namespace

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;
using xenlink_test::narrow;

using XenlinkGroupChat = XenlinkRoster;

void room_text(XmppMessageData* m, const std::string& room, const WText& body) {
  m->to = Jvt::UTF8ToWide(room);
  m->type = 4;
  m->body = body;
}

TEST_F(XenlinkGroupChat, MadeRoomInvitedMemberAndMessagesWithRealSenders) {
  client_driver a, b;
  sign_on(a, "gus");
  sign_on(b, "hal");
  ITQNGroupChatMgr* rooms = a.client->GetGroupChatMgr();
  ASSERT_NE(rooms, nullptr);
  EXPECT_EQ(rooms, a.client->GetGroupChatMgr());  // one manager per client

  XmppGroupInfo group;
  group.name = L"Team & co";
  WText id;
  ASSERT_EQ(rooms->MakeGroup(group, &id), kXmppOk);
  ASSERT_FALSE(id.IsEmpty());
  ASSERT_TRUE(a.tick_until([&] { return !a.rooms.made.empty(); })) << a.describe();
  const std::string made = a.rooms.made[0];
  ASSERT_EQ(made.rfind(narrow(id) + " ", 0), 0u) << made;
  const std::string room = made.substr(narrow(id).size() + 1, made.find(' ', narrow(id).size() + 1) - narrow(id).size() - 1);
  EXPECT_EQ(made, narrow(id) + " " + room + " Team & co " + jid("gus"));
  EXPECT_NE(room.find("@conference." + std::string(xenlink_test::kDomain)), std::string::npos) << room;

  ASSERT_EQ(rooms->Invite(Jvt::UTF8ToWide(room), {Jvt::UTF8ToWide(jid("hal"))}, &id), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return !a.rooms.inviteResults.empty(); })) << a.describe();
  EXPECT_EQ(a.rooms.inviteResults[0], narrow(id) + " 0");
  ASSERT_TRUE(b.tick_until([&] { return !b.rooms.invitations.empty(); })) << b.describe();
  EXPECT_EQ(b.rooms.invitations[0], room + " " + jid("gus"));

  // The invited member is in the room: its message reaches the owner with its real JID, and
  // then the owner's reaches it; neither hears its own echo.
  XmppMessageData hello;
  room_text(&hello, room, L"hello <all>");
  ASSERT_EQ(b.client->GetGroupChatMgr()->Send(&hello), kXmppOk);
  EXPECT_FALSE(hello.messageId.IsEmpty());
  ASSERT_TRUE(a.tick_until([&] { return !a.rooms.messages.empty(); })) << a.describe();
  EXPECT_EQ(a.rooms.messages[0], room + " " + jid("hal") + " " + room + " 0 hello <all>");
  XmppMessageData reply;
  room_text(&reply, room, L"welcome");
  ASSERT_EQ(rooms->Send(&reply), kXmppOk);
  ASSERT_TRUE(b.tick_until([&] { return !b.rooms.messages.empty(); })) << b.describe();
  EXPECT_EQ(b.rooms.messages[0], room + " " + jid("gus") + " " + room + " 0 welcome");
  EXPECT_EQ(a.rooms.messages.size(), 1u);

  // A room elsewhere, or a message not addressed to a room, is refused at the call.
  XmppMessageData stray;
  room_text(&stray, "x@" + std::string(xenlink_test::kDomain), L"no");
  EXPECT_EQ(rooms->Send(&stray), kXmppBadArgument);
  group.jid = L"r@elsewhere.test";
  EXPECT_EQ(rooms->MakeGroup(group, &id), kXmppBadArgument);
  EXPECT_EQ(rooms->Invite(Jvt::UTF8ToWide(room), {}, &id), kXmppBadArgument);
}

}  // namespace

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;
using xenlink_test::narrow;

class XenlinkGroupAdmin : public XenlinkRoster {
 protected:
  // A room of a's with b invited and in it (b's message reached a); its JID.
  std::string room_with_member(client_driver& a, client_driver& b) {
    XmppGroupInfo group;
    group.name = L"Board";
    WText id;
    EXPECT_EQ(a.client->GetGroupChatMgr()->MakeGroup(group, &id), kXmppOk);
    EXPECT_TRUE(a.tick_until([&] { return !a.rooms.made.empty(); })) << a.describe();
    if (a.rooms.made.empty()) return "";
    const std::string made = a.rooms.made[0];
    const size_t at = narrow(id).size() + 1;
    const std::string room = made.substr(at, made.find(' ', at) - at);
    EXPECT_EQ(a.client->GetGroupChatMgr()->Invite(Jvt::UTF8ToWide(room), {Jvt::UTF8ToWide(jid("kim"))}, &id), kXmppOk);
    EXPECT_TRUE(b.tick_until([&] { return !b.rooms.invitations.empty(); })) << b.describe();
    XmppMessageData hi;
    hi.to = Jvt::UTF8ToWide(room);
    hi.body = L"in";
    EXPECT_EQ(b.client->GetGroupChatMgr()->Send(&hi), kXmppOk);
    EXPECT_TRUE(a.tick_until([&] { return !a.rooms.messages.empty(); })) << a.describe();
    return room;
  }
};

// Sends one administration request and waits for its answer in the given list; "<id> <result>".
std::string answered(client_driver& d, std::vector<std::string>& list, const std::function<int32_t(WText*)>& op) {
  list.clear();
  WText id;
  if (op(&id) != kXmppOk || id.IsEmpty()) return "not sent";
  if (!d.tick_until([&] { return !list.empty(); })) return "no answer";
  const std::string want = narrow(id) + " ";
  return list[0].rfind(want, 0) == 0 ? list[0].substr(want.size()) : "other id: " + list[0];
}

TEST_F(XenlinkGroupAdmin, OwnerOperationsAnswerWithTheirRequestIdsAndMembersAreRefused) {
  client_driver a, b;
  sign_on(a, "jon");
  sign_on(b, "kim");
  const std::string r = room_with_member(a, b);
  ASSERT_FALSE(r.empty());
  const WText room = Jvt::UTF8ToWide(r);
  ITQNGroupChatAdmin* owner = a.client->GetGroupChatAdmin();
  ITQNGroupChatAdmin* member = b.client->GetGroupChatAdmin();
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner, a.client->GetGroupChatAdmin());

  // A member may neither rename nor destroy the room.
  EXPECT_EQ(answered(b, b.rooms.handled, [&](WText* id) { return member->Rename(room, L"Mine", id); }), "1");
  EXPECT_EQ(answered(b, b.rooms.handled, [&](WText* id) { return member->Destroy(room, id); }), "1");
  EXPECT_EQ(answered(a, a.rooms.handled, [&](WText* id) { return owner->Rename(room, L"Board 2", id); }), "0");
  EXPECT_EQ(answered(a, a.rooms.handled, [&](WText* id) {
              return owner->AssignAdmins(room, {Jvt::UTF8ToWide(jid("kim"))}, id, 1);
            }), "0");
  // The member leaves; then the owner removes it and destroys the room.
  EXPECT_EQ(answered(b, b.rooms.quits, [&](WText* id) { return member->Quit(room, id); }), "0");
  EXPECT_EQ(answered(a, a.rooms.removed, [&](WText* id) {
              return owner->RemoveMembers(room, {Jvt::UTF8ToWide(jid("kim"))}, id);
            }), "0");
  EXPECT_EQ(answered(a, a.rooms.handled, [&](WText* id) { return owner->Destroy(room, id); }), "0");
  // A room that is gone refuses.
  EXPECT_EQ(answered(a, a.rooms.handled, [&](WText* id) { return owner->Rename(room, L"Again", id); }), "1");

  WText id;
  EXPECT_EQ(owner->Rename(L"r@elsewhere.test", L"x", &id), kXmppBadArgument);
  EXPECT_EQ(owner->AssignAdmins(room, {}, &id, 0), kXmppBadArgument);
  EXPECT_EQ(owner->SetOption(L"r@elsewhere.test", 1, 0, &id), kXmppBadArgument);
}

}  // namespace

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;

using XenlinkSessionLists = XenlinkRoster;

TEST_F(XenlinkSessionLists, SavedAndLastOpenedListsAreMyAccountsOwn) {
  client_driver desk, phone, other;
  sign_on(desk, "liv");
  server_->set_token("liv", "t-liv");
  ASSERT_EQ(phone.client->Connect(xenlink_test::login_for(*server_, "liv", "t-liv", "phone"), nullptr), kXmppOk);
  ASSERT_TRUE(phone.wait_signed_on()) << phone.describe();
  sign_on(other, "moe");

  WText id;
  ASSERT_EQ(desk.client->StoreSavedSessions({L"a@example.test", L"r&d@conference.example.test"}, &id), kXmppOk);
  EXPECT_FALSE(id.IsEmpty());
  ASSERT_EQ(desk.client->StoreLastOpenedSessions({L"b@example.test"}, &id), kXmppOk);
  // The stores were sent first on the same stream: the fetches see them.
  ASSERT_EQ(desk.client->FetchSavedSessions(&id), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return !desk.sink.savedLists.empty(); })) << desk.describe();
  EXPECT_EQ(desk.sink.savedLists[0], "a@example.test,r&d@conference.example.test");
  // My other session reads the same lists, each of its kind; another account reads none.
  ASSERT_EQ(phone.client->FetchLastOpenedSessions(&id), kXmppOk);
  ASSERT_EQ(phone.client->FetchSavedSessions(&id), kXmppOk);
  ASSERT_TRUE(phone.tick_until([&] { return !phone.sink.savedLists.empty(); })) << phone.describe();
  ASSERT_EQ(phone.sink.openedLists.size(), 1u);
  EXPECT_EQ(phone.sink.openedLists[0], "b@example.test");
  EXPECT_EQ(phone.sink.savedLists[0], "a@example.test,r&d@conference.example.test");
  ASSERT_EQ(other.client->FetchSavedSessions(&id), kXmppOk);
  ASSERT_TRUE(other.tick_until([&] { return !other.sink.savedLists.empty(); })) << other.describe();
  EXPECT_EQ(other.sink.savedLists[0], "");
  // A store replaces the list; an empty JID is refused at the call.
  ASSERT_EQ(desk.client->StoreSavedSessions({}, &id), kXmppOk);
  ASSERT_EQ(desk.client->FetchSavedSessions(&id), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return desk.sink.savedLists.size() == 2; }));
  EXPECT_EQ(desk.sink.savedLists[1], "");
  EXPECT_EQ(desk.client->StoreSavedSessions({L""}, &id), kXmppBadArgument);
}

}  // namespace

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;

using XenlinkEraseTime = XenlinkRoster;

TEST_F(XenlinkEraseTime, TheServersEraseTimeReachesTheClientSink) {
  client_driver a;
  EXPECT_EQ(a.client->FetchMessageEraseTime(), kXmppFailed);  // not signed on
  sign_on(a, "nia");
  ASSERT_EQ(a.client->FetchMessageEraseTime(), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return !a.sink.eraseTimes.empty(); })) << a.describe();
  EXPECT_EQ(a.sink.eraseTimes[0], "0 " + std::to_string(xenlink_test::kEraseTime));
}

}  // namespace

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;
using xenlink_test::narrow;

using XenlinkSignature = XenlinkRoster;

TEST_F(XenlinkSignature, SetSignatureIsAnsweredWithItsRequestId) {
  client_driver a;
  sign_on(a, "oda");
  WText id;
  ASSERT_EQ(a.client->SetSignature(L"Out <today> & back \x00e9t\x00e9", 3, &id), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return !a.sink.signatures.empty(); })) << a.describe();
  EXPECT_EQ(a.sink.signatures[0], narrow(id) + " 0");
  // Over 1024 characters: refused at the call, nothing sent.
  std::wstring longText(1025, L'x');
  EXPECT_EQ(a.client->SetSignature(WText(longText.c_str()), 0, &id), kXmppBadArgument);
}

}  // namespace

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;
using xenlink_test::narrow;

class XenlinkAlerts : public XenlinkRoster {
 protected:
  // lea (desk and phone) is subscribed to max; max is not subscribed to lea. The server lives
  // for the whole suite and keeps rosters and alerts, so each test signs on accounts of its own.
  void SetUp() override {
    XenlinkRoster::SetUp();
    static int n = 0;
    ++n;
    lea_ = "lea" + std::to_string(n);
    max_ = "max" + std::to_string(n);
    sign_on(desk, lea_);
    server_->set_token(lea_, "t-" + lea_);
    ASSERT_EQ(phone.client->Connect(xenlink_test::login_for(*server_, lea_, "t-" + lea_, "phone"), nullptr), kXmppOk);
    ASSERT_TRUE(phone.wait_signed_on()) << phone.describe();
    sign_on(max, max_);
    ASSERT_EQ(desk.client->GetBuddyListMgr()->Subscribe(W(jid(max_)), L"", nullptr), kXmppOk);
    ASSERT_TRUE(max.tick_until([&] { return !max.buddy.requests.empty(); })) << max.describe();
    ASSERT_EQ(max.client->GetBuddyListMgr()->AnswerSubscription(W(jid(lea_)), 1, L""), kXmppOk);
    ASSERT_TRUE(desk.tick_until([&] { return seen(desk, max_ + "/desk 1"); })) << desk.describe();
  }
  static WText W(const std::string& s) { return Jvt::UTF8ToWide(s); }
  static bool seen(client_driver& d, const std::string& change) {
    for (const auto& c : d.presence.changes)
      if (c == jid(change.substr(0, change.find('/'))) + change.substr(change.find('/'))) return true;
    return false;
  }
  // max goes away and comes back; answers the changes lea's desk saw meanwhile, once the
  // return (the last of them) arrived.
  std::vector<std::string> max_comes_back() {
    PresenceRecord p;
    p.presence = 2;
    EXPECT_EQ(max.client->GetPresenceMgr()->SetMyPresence(p), kXmppOk);
    EXPECT_TRUE(desk.tick_until([&] { return desk.presence.changes.back() == jid(max_) + "/desk 2"; }));
    const size_t from = desk.presence.changes.size();
    p.presence = 1;
    EXPECT_EQ(max.client->GetPresenceMgr()->SetMyPresence(p), kXmppOk);
    EXPECT_TRUE(desk.tick_until([&] { return desk.presence.changes.back() == jid(max_) + "/desk 1"; }))
        << desk.describe();
    return {desk.presence.changes.begin() + static_cast<long>(from), desk.presence.changes.end()};
  }
  static constexpr const char* kFuture = "4102444800000";  // 2100-01-01
  std::string lea_, max_;
  client_driver desk, phone, max;
};

TEST_F(XenlinkAlerts, AnAlertFiresOnceWhenTheContactComesBackAndReachesMyOtherSession) {
  WText id;
  ASSERT_EQ(desk.client->AddAvailableAlert(W(jid(max_)), W(kFuture), &id), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return !desk.sink.alerts.empty(); })) << desk.describe();
  EXPECT_EQ(desk.sink.alerts[0], "added " + narrow(id) + " " + jid(max_) + " " + kFuture + " 0");
  // The phone learns of it with the desk's request id (unknown there: another resource's).
  ASSERT_TRUE(phone.tick_until([&] { return !phone.sink.alerts.empty(); })) << phone.describe();
  EXPECT_EQ(phone.sink.alerts[0], desk.sink.alerts[0]);

  const std::string alerted = jid(max_) + "/desk 1 alert";
  EXPECT_EQ(max_comes_back(), (std::vector<std::string>{alerted, jid(max_) + "/desk 1"}));
  // It fired once: the next return is a plain one.
  EXPECT_EQ(max_comes_back(), std::vector<std::string>{jid(max_) + "/desk 1"});
}

TEST_F(XenlinkAlerts, RemovedExpiredAndUnseenAlertsNeverFire) {
  WText id;
  ASSERT_EQ(desk.client->AddAvailableAlert(W(jid(max_)), W(kFuture), nullptr), kXmppOk);
  ASSERT_EQ(desk.client->RemoveAvailableAlert(W(jid(max_) + "/desk"), &id), kXmppOk);  // the bare JID counts
  ASSERT_TRUE(desk.tick_until([&] { return desk.sink.alerts.size() == 2; })) << desk.describe();
  EXPECT_EQ(desk.sink.alerts[1], "removed " + narrow(id) + " " + jid(max_) + " 0");
  ASSERT_TRUE(phone.tick_until([&] { return phone.sink.alerts.size() == 2; })) << phone.describe();
  EXPECT_EQ(phone.sink.alerts[1], desk.sink.alerts[1]);
  EXPECT_EQ(max_comes_back(), std::vector<std::string>{jid(max_) + "/desk 1"});

  // Expired (1 ms after 1970): dropped without a word.
  ASSERT_EQ(desk.client->AddAvailableAlert(W(jid(max_)), L"1", nullptr), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return desk.sink.alerts.size() == 3; })) << desk.describe();
  EXPECT_EQ(max_comes_back(), std::vector<std::string>{jid(max_) + "/desk 1"});

  // max is not subscribed to lea: his alert on her never shows her presence.
  ASSERT_EQ(max.client->AddAvailableAlert(W(jid(lea_)), W(kFuture), nullptr), kXmppOk);
  ASSERT_TRUE(max.tick_until([&] { return !max.sink.alerts.empty(); })) << max.describe();
  PresenceRecord p;
  p.presence = 1;
  ASSERT_EQ(desk.client->GetPresenceMgr()->SetMyPresence(p), kXmppOk);
  // A message lea sends after it arrives after anything her presence caused.
  XmppMessageData after;
  after.to = W(jid(max_));
  after.body = L"after";
  ASSERT_EQ(desk.client->GetIMMgr()->Send(&after), kXmppOk);
  ASSERT_TRUE(max.tick_until([&] { return !max.im.received.empty(); })) << max.describe();
  for (const auto& c : max.presence.changes) EXPECT_EQ(c.find(jid(lea_)), std::string::npos) << c;

  // Refused at the call.
  EXPECT_EQ(desk.client->AddAvailableAlert(W(jid(max_)), L"0", nullptr), kXmppBadArgument);
  EXPECT_EQ(desk.client->AddAvailableAlert(W(jid(max_)), L"12x", nullptr), kXmppBadArgument);
  EXPECT_EQ(desk.client->AddAvailableAlert(L"", W(kFuture), nullptr), kXmppBadArgument);
  EXPECT_EQ(desk.client->RemoveAvailableAlert(L"nobody", nullptr), kXmppBadArgument);
}

TEST_F(XenlinkAlerts, AMarkAClientPutsOnItsOwnPresenceIsRemoved) {
  auto* raw = static_cast<outside::xenlink::XmppClient*>(max.client);
  // A push from another account reaches no sink; neither mark survives the server.
  ASSERT_EQ(raw->SendRaw("<message to='" + jid(lea_) + "/desk' type='headline'><alert xmlns='orva:alert' "
                         "action='add' jid='" + jid(max_) + "' expiry='" + kFuture + "'/></message>"),
            kXmppOk);
  ASSERT_EQ(raw->SendRaw("<presence to='" + jid(lea_) + "/desk'><alert xmlns='orva:alert'/></presence>"),
            kXmppOk);
  ASSERT_EQ(raw->SendRaw("<presence><alert xmlns='orva:alert'/><show>away</show></presence>"), kXmppOk);
  // max's stanzas reach lea's desk in order: the last one shows that the others arrived.
  ASSERT_TRUE(desk.tick_until([&] { return desk.presence.changes.back() == jid(max_) + "/desk 2"; }))
      << desk.describe();
  for (const auto& c : desk.presence.changes) EXPECT_EQ(c.find("alert"), std::string::npos) << c;
  EXPECT_TRUE(desk.sink.alerts.empty());
}

}  // namespace

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;
using xenlink_test::narrow;

using XenlinkTempPresence = XenlinkRoster;

TEST_F(XenlinkTempPresence, AColleaguesPresenceWithoutSubscriptionForAWhile) {
  client_driver ada, desk, phone;
  sign_on(ada, "ada");
  sign_on(desk, "bob");
  sign_on(phone, "bob", "phone");

  WText id;
  ASSERT_EQ(ada.client->RequestTempPresence({Jvt::UTF8ToWide(jid("bob") + "/desk")}, &id), kXmppOk);
  ASSERT_TRUE(ada.tick_until([&] { return ada.presence.temp.size() == 2; })) << ada.describe();
  EXPECT_EQ(ada.presence.temp[0], "v1 " + narrow(id) + " 0");
  EXPECT_EQ(ada.presence.temp[1], "list1 " + narrow(id) + " " + jid("bob") + "/desk 1 0," + jid("bob") + "/phone 1 0");  // status: the record's value

  // Later changes of bob reach ada while her interest lasts, ending with a session that leaves.
  PresenceRecord away;
  away.presence = 2;
  ASSERT_EQ(desk.client->GetPresenceMgr()->SetMyPresence(away), kXmppOk);
  ASSERT_TRUE(ada.tick_until([&] {
    return !ada.presence.changes.empty() && ada.presence.changes.back() == jid("bob") + "/desk 2";
  })) << ada.describe();
  phone.client->SignOff(1);
  ASSERT_TRUE(ada.tick_until([&] { return ada.presence.changes.back() == jid("bob") + "/phone -1"; }))
      << ada.describe();

  // Version 2: its own time; unknown users, users of other servers and myself are left out.
  ASSERT_EQ(ada.client->RequestTempPresenceV2({Jvt::UTF8ToWide(jid("nobody")), L"bob@elsewhere.test",
                                               Jvt::UTF8ToWide(jid("ada")), Jvt::UTF8ToWide(jid("bob"))},
                                              &id),
            kXmppOk);
  ASSERT_TRUE(ada.tick_until([&] { return ada.presence.temp.size() == 4; })) << ada.describe();
  EXPECT_EQ(ada.presence.temp[2], "v2 " + narrow(id) + " 0 86400");
  EXPECT_EQ(ada.presence.temp[3], "list2 " + narrow(id) + " " + jid("bob") + "/desk 2 0");

  EXPECT_EQ(ada.client->RequestTempPresence({}, nullptr), kXmppBadArgument);
  EXPECT_EQ(ada.client->RequestTempPresenceV2({L"not-a-jid"}, nullptr), kXmppBadArgument);
  EXPECT_EQ(ada.client->RequestTempPresence(std::vector<WText>(501, Jvt::UTF8ToWide(jid("bob"))), nullptr),
            kXmppBadArgument);
}

}  // namespace

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;
using xenlink_test::narrow;

using XenlinkCluster = XenlinkRoster;

TEST_F(XenlinkCluster, AnOperatorSendsAUsersSessionsToAnotherServer) {
  client_driver desk, phone, other, ops;
  sign_on(desk, "uma");
  server_->set_token("uma", "t-uma");
  ASSERT_EQ(phone.client->Connect(xenlink_test::login_for(*server_, "uma", "t-uma", "phone"), nullptr), kXmppOk);
  ASSERT_TRUE(phone.wait_signed_on()) << phone.describe();
  sign_on(other, "ned");
  sign_on(ops, xenlink_test::kOperator);

  // Anyone else is refused: ned's request moves nobody (his message behind it shows it was handled).
  auto* raw = static_cast<outside::xenlink::XmppClient*>(other.client);
  ASSERT_EQ(raw->SendRaw("<iq type='set' id='sw1' to='" + std::string(xenlink_test::kDomain) +
                         "'><switch xmlns='orva:cluster' to='c2.example.test:5299'/></iq>"),
            kXmppOk);
  XmppMessageData m;
  m.to = Jvt::UTF8ToWide(jid("uma"));
  m.body = L"after";
  ASSERT_EQ(other.client->GetIMMgr()->Send(&m), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return !desk.im.received.empty(); })) << desk.describe();
  EXPECT_TRUE(desk.sink.switches.empty());

  raw = static_cast<outside::xenlink::XmppClient*>(ops.client);
  ASSERT_EQ(raw->SendRaw("<iq type='set' id='sw2' to='" + std::string(xenlink_test::kDomain) +
                         "'><switch xmlns='orva:cluster' to='c2.example.test:5299' user='" + jid("uma") +
                         "'/></iq>"),
            kXmppOk);
  for (client_driver* d : {&desk, &phone}) {
    ASSERT_TRUE(d->tick_until([&] { return !d->sink.switches.empty(); })) << d->describe();
    EXPECT_EQ(d->sink.switches, std::vector<std::string>{"c2.example.test:5299"});
    EXPECT_TRUE(d->sink.disconnects.empty());  // a switch, not a loss
    int32_t state = 1;
    EXPECT_EQ(d->client->GetConnectionState(&state), kXmppOk);
    EXPECT_EQ(state, 0);
  }
  // ned stays.
  int32_t state = 0;
  EXPECT_EQ(other.client->GetConnectionState(&state), kXmppOk);
  EXPECT_EQ(state, 1);
  EXPECT_TRUE(other.sink.switches.empty());
}

}  // namespace

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;
using xenlink_test::narrow;

using XenlinkRequests = XenlinkRoster;

// Requests to the client: a ping is answered, anything else gets service-unavailable.
TEST_F(XenlinkRequests, PingsAreAnsweredAndOtherRequestsRefused) {
  client_driver a, b;
  sign_on(a, "pia");
  sign_on(b, "pat");
  auto* raw = static_cast<outside::xenlink::XmppClient*>(a.client);
  std::mutex mu;
  std::vector<std::string> answers;
  auto record = [&](const char* what) {
    return [&, what](_xmpp_stanza_t* answer) {
      std::lock_guard<std::mutex> lock(mu);
      answers.push_back(std::string(what) + " " + outside::xenlink::StanzaAttr(answer, "type"));
    };
  };
  const std::string to = jid("pat") + "/desk";
  ASSERT_EQ(raw->SendIqTo(jid("pat"), "p1", "<iq type='get' id='p1' to='" + to + "'><ping xmlns='urn:xmpp:ping'/></iq>",
                          record("ping")),
            kXmppOk);
  ASSERT_EQ(raw->SendIqTo(jid("pat"), "v1", "<iq type='get' id='v1' to='" + to + "'><query xmlns='jabber:iq:version'/></iq>",
                          record("version")),
            kXmppOk);
  ASSERT_TRUE(a.tick_until([&] {
    std::lock_guard<std::mutex> lock(mu);
    return answers.size() == 2;
  })) << a.describe();
  EXPECT_EQ(answers, (std::vector<std::string>{"ping result", "version error"}));
}

// The application's activity reaches the server as client state indication; an inactive
// session keeps its connection and gets what was held back once it is active again.
TEST_F(XenlinkRequests, AppActivityIsClientStateIndication) {
  client_driver a, b;
  EXPECT_EQ(a.client->SetAppActive(1), kXmppFailed);  // not connected
  sign_on(a, "ivy");
  sign_on(b, "ian");
  ASSERT_EQ(a.client->SetAppActive(0), kXmppOk);
  XmppMessageData m;
  m.to = Jvt::UTF8ToWide(jid("ivy"));
  m.body = L"while away";
  ASSERT_EQ(b.client->GetIMMgr()->Send(&m), kXmppOk);
  ASSERT_EQ(a.client->SetAppActive(1), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return !a.im.received.empty(); })) << a.describe();
  EXPECT_TRUE(a.sink.disconnects.empty());
  int32_t state = 0;
  EXPECT_EQ(a.client->GetConnectionState(&state), kXmppOk);
  EXPECT_EQ(state, 1);
}

}  // namespace

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;
using xenlink_test::narrow;

using XenlinkRoomLists = XenlinkRoster;

// The hex SHA-1 of an empty room list.
constexpr const char* kEmptyListVersion = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

TEST_F(XenlinkRoomLists, MyRoomsTheirMembersAndTheListVersion) {
  client_driver a, b, c;
  sign_on(a, "amy");
  sign_on(b, "ben");
  sign_on(c, "cid");
  WText id;
  ASSERT_EQ(a.client->GetGroupChatMgr()->FetchListVersion(L"", &id), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return !a.im.roomListVersions.empty(); })) << a.describe();
  EXPECT_EQ(a.im.roomListVersions[0], narrow(id) + " " + kEmptyListVersion);

  XmppGroupInfo group;
  group.name = L"Team";
  XmppGroupMember ben;
  ben.jid = Jvt::UTF8ToWide(jid("ben"));
  group.members.push_back(ben);
  ASSERT_EQ(a.client->GetGroupChatMgr()->MakeGroup(group, &id), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return !a.rooms.made.empty(); })) << a.describe();
  const std::string made = a.rooms.made[0];
  const std::string room = made.substr(narrow(id).size() + 1, made.find(' ', narrow(id).size() + 1) - narrow(id).size() - 1);
  // ben hears that his list changed (his membership), then reads it.
  ASSERT_TRUE(b.tick_until([&] { return !b.im.roomListPushes.empty(); })) << b.describe();
  const std::string entry = room + ":Team:" + jid("amy");
  EXPECT_EQ(b.client->GetGroupChatMgr()->RequestGroupList(L"", L""), 1);  // 1: sent
  ASSERT_TRUE(b.tick_until([&] { return !b.rooms.lists.empty(); })) << b.describe();
  EXPECT_EQ(b.rooms.lists[0], "0 0 " + entry);
  ASSERT_TRUE(a.tick_until([&] {
    return !a.im.roomListPushes.empty() && a.im.roomListPushes.back() == b.im.roomListPushes.back();
  })) << a.describe();  // the same list, the same version

  // The members, from a member; the current version answers the pushed one.
  ASSERT_EQ(b.client->GetGroupChatMgr()->RequestMemberList(Jvt::UTF8ToWide(room), 0, 0, &id), kXmppOk);
  ASSERT_TRUE(b.tick_until([&] { return !b.rooms.memberLists.empty(); })) << b.describe();
  EXPECT_EQ(b.rooms.memberLists[0], "0 " + room + " " + jid("amy") + " " + jid("amy") + ":2," + jid("ben") + ":0");
  ASSERT_EQ(b.client->GetGroupChatMgr()->FetchListVersion(Jvt::UTF8ToWide(b.im.roomListPushes.back()), &id), kXmppOk);
  ASSERT_TRUE(b.tick_until([&] { return !b.im.roomListVersions.empty(); })) << b.describe();
  EXPECT_EQ(b.im.roomListVersions[0], narrow(id) + " " + b.im.roomListPushes.back());

  // Someone else sees neither the room in his list nor its members.
  EXPECT_EQ(c.client->GetGroupChatMgr()->RequestGroupList(L"", L""), 1);
  ASSERT_TRUE(c.tick_until([&] { return !c.rooms.lists.empty(); })) << c.describe();
  EXPECT_EQ(c.rooms.lists[0], "0 0 ");
  ASSERT_EQ(c.client->GetGroupChatMgr()->RequestMemberList(Jvt::UTF8ToWide(room), 0, 0, &id), kXmppOk);
  ASSERT_TRUE(c.tick_until([&] { return !c.rooms.memberLists.empty(); })) << c.describe();
  EXPECT_EQ(c.rooms.memberLists[0], "1 " + room + "  ");

  // Options and properties: the owner sets them, a member may not; a rename is a list change.
  ASSERT_EQ(a.client->GetGroupChatAdmin()->SetOption(Jvt::UTF8ToWide(room), 5, 1, &id), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return !a.rooms.handled.empty(); })) << a.describe();
  EXPECT_EQ(a.rooms.handled.back(), narrow(id) + " 0");
  ASSERT_EQ(b.client->GetGroupChatAdmin()->SetOption(Jvt::UTF8ToWide(room), 7, 0, &id), kXmppOk);
  ASSERT_TRUE(b.tick_until([&] { return !b.rooms.handled.empty(); })) << b.describe();
  EXPECT_EQ(b.rooms.handled.back(), narrow(id) + " 1");
  size_t before = b.im.roomListPushes.size();
  ASSERT_EQ(a.client->GetGroupChatAdmin()->ChangeProperties(Jvt::UTF8ToWide(room), L"Team 2", -1, &id), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return a.rooms.handled.size() == 2; })) << a.describe();
  EXPECT_EQ(a.rooms.handled.back(), narrow(id) + " 0");
  ASSERT_TRUE(b.tick_until([&] { return b.im.roomListPushes.size() > before; })) << b.describe();
  EXPECT_EQ(b.client->GetGroupChatMgr()->RequestGroupList(L"", L""), 1);
  ASSERT_TRUE(b.tick_until([&] { return b.rooms.lists.size() == 2; })) << b.describe();
  EXPECT_EQ(b.rooms.lists[1], "0 0 " + room + ":Team 2:" + jid("amy") + ":-1");  // all 64 bits kept
  EXPECT_EQ(a.client->GetGroupChatAdmin()->ChangeProperties(Jvt::UTF8ToWide(room), L"", 0, &id), kXmppBadArgument);

  // The room destroyed: ben's list is empty again, and he is told.
  const size_t pushes = b.im.roomListPushes.size();
  ASSERT_EQ(a.client->GetGroupChatAdmin()->Destroy(Jvt::UTF8ToWide(room), &id), kXmppOk);
  ASSERT_TRUE(b.tick_until([&] { return b.im.roomListPushes.size() > pushes; })) << b.describe();
  EXPECT_EQ(b.im.roomListPushes.back(), kEmptyListVersion);
  EXPECT_EQ(b.client->GetGroupChatMgr()->RequestGroupList(L"", L""), 1);
  ASSERT_TRUE(b.tick_until([&] { return b.rooms.lists.size() == 3; })) << b.describe();
  EXPECT_EQ(b.rooms.lists[2], "0 0 ");

  EXPECT_EQ(b.client->GetGroupChatMgr()->RequestMemberList(L"nobody@elsewhere.test", 0, 0, &id), kXmppBadArgument);
}

}  // namespace

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;
using xenlink_test::narrow;

using XenlinkDeviceTokens = XenlinkRoster;

TEST_F(XenlinkDeviceTokens, ATokenIsKeptForMyDeviceUntilCleared) {
  client_driver a, b;
  sign_on(a, "tia");
  sign_on(b, "tom");
  // Whether the server holds a token for a device of the asking account (it never gives it out).
  auto has_token = [](client_driver& d, const std::string& device) {
    auto* raw = static_cast<outside::xenlink::XmppClient*>(d.client);
    auto answer = std::make_shared<std::pair<std::mutex, std::string>>();
    const std::string id = raw->NewId();
    EXPECT_EQ(raw->SendIq(id, "<iq type='get' id='" + id + "' to='" + std::string(xenlink_test::kDomain) +
                                  "'><token xmlns='orva:devices' id='" + device + "'/></iq>",
                          [answer](_xmpp_stanza_t* st) {
                            _xmpp_stanza_t* t = xmpp_stanza_get_child_by_name(st, "token");
                            std::lock_guard<std::mutex> lock(answer->first);
                            answer->second = t ? outside::xenlink::StanzaAttr(t, "has") : "error";
                          }),
              kXmppOk);
    EXPECT_TRUE(d.tick_until([&] {
      std::lock_guard<std::mutex> lock(answer->first);
      return !answer->second.empty();
    }));
    std::lock_guard<std::mutex> lock(answer->first);
    return answer->second;
  };
  XmppLoginInfo device;
  device.deviceId = L"dev-1";
  device.deviceName = L"Tia's <phone>";  // markup is escaped, not refused
  device.deviceToken = L"push-token-1";
  ASSERT_EQ(a.client->PushDeviceData(device), kXmppOk);
  EXPECT_EQ(has_token(a, "dev-1"), "1");
  EXPECT_EQ(has_token(b, "dev-1"), "0");  // another account's device
  ASSERT_EQ(a.client->ClearDeviceToken(L"dev-1", L""), kXmppOk);
  EXPECT_EQ(has_token(a, "dev-1"), "0");
  EXPECT_EQ(a.client->ClearDeviceToken(L"", L""), kXmppBadArgument);
}


using XenlinkInputState = XenlinkRoster;

// Each input state one client sends another arrives as the IM sink's notice: the sender's bare
// JID (also the first argument), its full JID and the state; a value that names no state
// travels as active. A state my other session sends a peer (its carbon copy) tells me nothing.
TEST_F(XenlinkInputState, EachStateArrivesAsItsNoticeAndMyOwnTellNothing) {
  client_driver ivy, ike, ivyPhone;
  sign_on(ivy, "ivy");
  sign_on(ike, "ike");
  sign_on(ivyPhone, "ivy", "phone");
  ASSERT_EQ(ivyPhone.client->GetIMMgr()->SendInputState(Jvt::UTF8ToWide(jid("ike")), kInputComposing), kXmppOk);
  for (int32_t state : std::vector<int32_t>{kInputComposing, kInputPaused, kInputInactive, kInputGone, kInputActive, 7})
    ASSERT_EQ(ike.client->GetIMMgr()->SendInputState(Jvt::UTF8ToWide(jid("ivy") + "/desk"), state), kXmppOk);
  EXPECT_EQ(ike.client->GetIMMgr()->SendInputState(L"", kInputComposing), kXmppBadArgument);
  XmppMessageData after;
  after.to = Jvt::UTF8ToWide(jid("ivy") + "/desk");
  after.body = L"after";
  ASSERT_EQ(ike.client->GetIMMgr()->Send(&after), kXmppOk);
  ASSERT_TRUE(ivy.tick_until([&] { return !ivy.im.received.empty(); })) << ivy.describe();
  ASSERT_TRUE(ike.tick_until([&] { return ike.im.inputStates.size() == 1; })) << ike.describe();
  const std::string from = jid("ike") + " " + jid("ike") + " " + jid("ike") + "/desk ";
  EXPECT_EQ(ivy.im.inputStates,
            (std::vector<std::string>{from + "1", from + "2", from + "3", from + "4", from + "0", from + "0"}));
  EXPECT_EQ(ike.im.inputStates, std::vector<std::string>{jid("ivy") + " " + jid("ivy") + " " + jid("ivy") + "/phone 1"});
}

// The test server's PBX notices: only the host's admins may have one sent, and only with a plain
// account, numbers where numbers go and short texts; the notice comes from the host with the
// record's PBX fields.
TEST_F(XenlinkInputState, ThePbxNoticeOfTheServerIsAnAdminsAndWellFormed) {
  client_driver ops, pat, sam;
  sign_on(ops, xenlink_test::kOperator);
  sign_on(pat, "pat");
  sign_on(sam, "sam");
  auto ask = [&](client_driver& d, const std::string& attrs) {
    const std::string id = static_cast<outside::xenlink::XmppClient*>(d.client)->NewId();
    return d.ask(id,
                 "<iq type='set' id='" + id + "' to='" + std::string(xenlink_test::kDomain) +
                     "'><notice xmlns='orva:pbx' " + attrs + "/></iq>",
                 [](_xmpp_stanza_t* st) {
                   std::string type = outside::xenlink::StanzaAttr(st, "type");
                   if (type == "error") type += " " + outside::xenlink::StanzaText(st);
                   return type;
                 });
  };
  EXPECT_NE(ask(sam, "user='pat' kind='6' unread='1'").find("forbidden"), std::string::npos);
  const char* bad[] = {"user='pat@elsewhere.test' kind='6'", "user='' kind='6'", "user='pat' kind='six'",
                       "user='pat' kind='6' unread='-1'", "kind='6'"};
  for (const char* attrs : bad) EXPECT_NE(ask(ops, attrs).find("bad-request"), std::string::npos) << attrs;
  EXPECT_NE(ask(ops, "user='pat' kind='6' operator='" + std::string(257, 'o') + "'").find("bad-request"),
            std::string::npos);
  EXPECT_EQ(ask(ops, "user='pat' kind='6' unread='3' operator='Front &amp; back' voicemail='vm-1'"), "result");
  ASSERT_TRUE(pat.tick_until([&] { return !pat.im.received.empty(); })) << pat.describe();
  ASSERT_EQ(pat.im.received.size(), 1u);
  XmppMessageData notice;
  std::string why;
  ASSERT_TRUE(outside::xenlink::StanzaToRecord(pat.im.received[0], &notice, &why)) << why;
  EXPECT_EQ(narrow(notice.from), xenlink_test::kDomain);
  EXPECT_EQ(notice.pbxActionKind, 6);
  EXPECT_EQ(notice.pbxUnreadCount, 3);
  EXPECT_EQ(notice.pbxOperator, L"Front & back");
  EXPECT_EQ(notice.pbxVoiceMailId, L"vm-1");
  EXPECT_TRUE(sam.im.received.empty());
}

}  // namespace
