// The client's plumbing: creation, sinks, events delivered only inside Tick on the caller's
// thread, failure values while there is no connection, and history decoration.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include <strophe.h>

#include "outside/xenlink/connection.h"
#include "outside/xenlink/message_map.h"
#include "outside/xenlink/xmpp_client_impl.h"

namespace {

using namespace tqn_xmpp;

// Message ids are what the peer and the messenger's store know a message by: two devices, or one
// device started again, must never hand out the same one (a repeated id made the messenger refuse
// to keep a message of its own that took the id of one it had received).
TEST(XenlinkClient, IdsOfTwoClientsAndOfALaterStartNeverMeet) {
  std::set<std::string> seen;
  std::string repeated;
  for (int start = 0; start < 3; ++start) {
    ITQNXmppClient* a = CreateXmppClient();
    ITQNXmppClient* b = CreateXmppClient();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (ITQNXmppClient* c : {a, b}) {
      for (int i = 0; i < 50; ++i) {
        const std::string id = static_cast<outside::xenlink::XmppClient*>(c)->NewId();
        if (!seen.insert(id).second && repeated.empty()) repeated = id;
      }
    }
    DestroyXmppClient(b);
    DestroyXmppClient(a);
  }
  EXPECT_EQ(repeated, "") << "an id handed out twice";
}

TEST(XenlinkClient, WithoutConnectionOperationsAnswerTheirFailure) {
  ITQNXmppClient* c = CreateXmppClient();
  ASSERT_NE(c, nullptr);
  int32_t state = 7;
  EXPECT_EQ(c->GetConnectionState(&state), kXmppOk);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(c->GetConnectionState(nullptr), kXmppBadArgument);
  WText id;
  EXPECT_NE(c->FetchOnlineBuddies(&id), kXmppOk);
  EXPECT_TRUE(id.IsEmpty());
  EXPECT_NE(c->AckMessage(L"a@x", L"1", 0), kXmppOk);
  EXPECT_NE(c->ProcessStanza("<message/>"), kXmppOk);
  ASSERT_NE(c->GetGroupChatAdmin(), nullptr);
  EXPECT_EQ(c->GetGroupChatAdmin()->Destroy(L"r@conference.example.test", &id), kXmppBadArgument);  // no domain yet
  ASSERT_NE(c->GetGroupChatMgr(), nullptr);
  // A fresh accessor per call; without a connection its requests are not sent.
  IXmppPersonalGroupMgr* pg = c->GetPersonalGroupMgr();
  ASSERT_NE(pg, nullptr);
  EXPECT_EQ(pg->Delete(L"pg1", &id), kXmppFailed);
  EXPECT_TRUE(id.IsEmpty());
  delete pg;
  EXPECT_EQ(c->Tick(), kXmppOk);
  DestroyXmppClient(c);
  DestroyXmppClient(nullptr);
}

TEST(XenlinkClient, EventsReachTheCallerOnlyInsideTick) {
  outside::xenlink::XmppClient c;
  const auto caller = std::this_thread::get_id();
  std::atomic<int> delivered{0};
  std::thread other([&] {
    for (int i = 0; i < 100; ++i)
      c.Post([&] {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        delivered.fetch_add(1);
      });
  });
  other.join();
  EXPECT_EQ(delivered.load(), 0);
  c.Tick();
  EXPECT_EQ(delivered.load(), 100);
  c.Tick();
  EXPECT_EQ(delivered.load(), 100);
}

TEST(XenlinkClient, HistoryDecoration) {
  outside::xenlink::XmppClient c;
  const NText stanza = "<message from='a@x' id='m1'><body>hi &amp; bye</body></message>";
  EXPECT_EQ(c.DecorateHistory(stanza, "true", "3", "1", "42"),
            NText("<history xmlns=\"orva:history\" last=\"true\" value=\"3\" type=\"1\" "
                  "id=\"42\">") + stanza + "</history>");
  EXPECT_FALSE(c.DecorateHistory(stanza, "false", "0", "-1", "0").IsEmpty());
  struct Bad {
    NText stanza, last, value, type, id;
  };
  const Bad bad[] = {
      {stanza, "yes", "1", "1", "1"},
      {stanza, "true", "1\"><x", "1", "1"},
      {stanza, "true", "1", "", "1"},
      {stanza, "true", "1", "1", "1a"},
      {"<message>", "true", "1", "1", "1"},
      {"<a/><b/>", "true", "1", "1", "1"},
      {"<a><!-- c --></a>", "true", "1", "1", "1"},
      {"text", "true", "1", "1", "1"},
      {"", "true", "1", "1", "1"},
  };
  for (const auto& b : bad)
    EXPECT_TRUE(c.DecorateHistory(b.stanza, b.last, b.value, b.type, b.id).IsEmpty())
        << static_cast<const char*>(b.stanza) << " / " << static_cast<const char*>(b.value);
}

}  // namespace

namespace {

// Where a <see-other-host/> stream error sends the client (port 5223 when it names none).
TEST(XenlinkClient, SeeOtherHostNamesAHostAndPort) {
  struct Case {
    const char* error;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"<see-other-host>c2.example.test:5299</see-other-host>", true, "c2.example.test", 5299},
      {"<see-other-host>c2.example.test</see-other-host>", true, "c2.example.test", 5223},
      {"<see-other-host>[2001:db8::1]:5300</see-other-host>", true, "2001:db8::1", 5300},
      {"<see-other-host>[2001:db8::1]</see-other-host>", true, "2001:db8::1", 5223},
      {"<see-other-host/>", false, "", 0},
      {"<see-other-host>c2:0</see-other-host>", false, "", 0},
      {"<see-other-host>c2:65536</see-other-host>", false, "", 0},
      {"<see-other-host>c2:12x</see-other-host>", false, "", 0},
      {"<see-other-host>evil host/x:1</see-other-host>", false, "", 0},
      {"<see-other-host>[2001:db8::1:5300</see-other-host>", false, "", 0},
      {"<conflict/>", false, "", 0},
  };
  for (const Case& c : cases) {
    const std::string xml = std::string("<error xmlns='http://etherx.jabber.org/streams'>") + c.error + "</error>";
    xmpp_stanza_t* st = xmpp_stanza_new_from_string(outside::xenlink::StropheParseContext(), xml.c_str());
    ASSERT_NE(st, nullptr) << xml;
    std::string host;
    int port = 5223;
    EXPECT_EQ(outside::xenlink::SeeOtherHost(st, &host, &port), c.ok) << c.error;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.error;
      EXPECT_EQ(port, c.port) << c.error;
    }
    xmpp_stanza_release(st);
  }
}

// The presence numbers as the messenger and the social chat publish them: the messenger's default
// presence is 0 and must go out available, its offline presence 5 unavailable.
TEST(XenlinkClient, PresenceStanzaOfEachPresenceNumber) {
  struct Case {
    int32_t presence;
    const char* stanza;
  } cases[] = {
      {0, "<presence><status>0</status></presence>"},
      {1, "<presence><status>0</status></presence>"},
      {2, "<presence><show>away</show><status>0</status></presence>"},
      {3, "<presence><show>dnd</show><status>0</status></presence>"},
      {4, "<presence><show>xa</show><status>0</status></presence>"},
      {5, "<presence type='unavailable'><status>0</status></presence>"},
      {-1, "<presence type='unavailable'><status>0</status></presence>"},
  };
  for (const Case& c : cases) {
    PresenceRecord p;
    p.presence = c.presence;
    EXPECT_EQ(outside::xenlink::PresenceStanza(p, ""), c.stanza) << c.presence;
  }
  // My capability text rides on an available presence only (escaped), never on the offline one.
  PresenceRecord p;
  p.presence = 2;
  EXPECT_EQ(outside::xenlink::PresenceStanza(p, "e2e:force;cid:<a&b>"),
            "<presence><show>away</show><status>0</status><caps xmlns='orva:caps'>e2e:force;cid:&lt;a&amp;b&gt;"
            "</caps></presence>");
  p.presence = 5;
  EXPECT_EQ(outside::xenlink::PresenceStanza(p, "e2e:force"), "<presence type='unavailable'><status>0</status></presence>");
}

}  // namespace
