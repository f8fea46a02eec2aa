// Private storage through our client against the XMPP test server: item changes reach my other
// session with their action, two sessions' concurrent changes both survive, slixmpp's XEP-0049
// plugin reads what we stored, batches complete with one result, and "orva:iq:notify" storage
// travels the same way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/xenlink/tests/client_driver.h"
#include "outside/xenlink/tests/prosody_rig.h"
#include "tools/testing/files.h"

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;
using xenlink_test::narrow;

class XenlinkStorage : public xenlink_test::server_suite {
 protected:
  void sign_on(client_driver& d, const std::string& user, const std::string& resource) {
    server_->set_token(user, "t-" + user);
    ASSERT_EQ(d.client->Connect(xenlink_test::login_for(*server_, user, "t-" + user, resource), nullptr), kXmppOk);
    ASSERT_TRUE(d.wait_signed_on()) << d.describe();
  }

  static void fill(PSStoreRequest& r, const char* action, std::vector<AttrMap> items,
                   const char* ns = "jabber:iq:private") {
    r.storageNamespace = ns;
    r.action = action;
    r.element = "list";
    r.elementNamespace = "test:ps";
    r.items = std::move(items);
  }

  // Stores and waits for the result; the request id.
  static std::string store(client_driver& d, PSStoreRequest& r) {
    WText id;
    EXPECT_EQ(d.client->PSStore(&r, &id), kXmppOk);
    const std::string want = narrow(id);
    EXPECT_TRUE(d.tick_until([&] {
      for (const auto& s : d.sink.storeResults)
        if (s.first == want) return true;
      return false;
    })) << d.describe();
    for (const auto& s : d.sink.storeResults) {
      if (s.first == want) {
        EXPECT_EQ(s.second, 0) << want;
      }
    }
    return want;
  }

  // Fetches <list xmlns="test:ps"/> and answers the element's XML.
  static std::string fetch(client_driver& d, const char* ns = "jabber:iq:private") {
    PSFetchRequest r;
    r.storageNamespace = ns;
    r.element = "list";
    r.elementNamespace = "test:ps";
    WText id;
    EXPECT_EQ(d.client->PSFetch(&r, &id), kXmppOk);
    const std::string want = narrow(id);
    std::string xml;
    EXPECT_TRUE(d.tick_until([&] {
      for (const auto& f : d.sink.fetched)
        if (f.first == want) {
          xml = f.second;
          return true;
        }
      return false;
    })) << d.describe();
    return xml;
  }
};

TEST_F(XenlinkStorage, ItemChangesReachMyOtherSessionWithTheirAction) {
  client_driver desk, phone;
  sign_on(desk, "ola", "desk");
  sign_on(phone, "ola", "phone");
  PSStoreRequest add, update, remove;
  fill(add, "add", {{{"id", "1"}, {"v", "a"}}, {{"id", "2"}, {"v", "b"}}});
  store(desk, add);
  fill(update, "update", {{{"id", "1"}, {"v", "A"}}});
  store(desk, update);
  fill(remove, "remove", {{{"id", "2"}}});
  store(desk, remove);
  ASSERT_TRUE(phone.tick_until([&] { return phone.sink.pushes.size() == 3; })) << phone.describe();
  const int32_t actions[] = {2, 4, 3};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(phone.sink.pushes[i].action, actions[i]);
    EXPECT_EQ(phone.sink.pushes[i].ns, "jabber:iq:private");
    EXPECT_EQ(phone.sink.pushes[i].element, "list");
    EXPECT_EQ(phone.sink.pushes[i].elementNs, "test:ps");
  }
  EXPECT_EQ(phone.sink.pushes[0].items.size(), 2u);
  EXPECT_EQ(phone.sink.pushes[1].items.at(0).at("v"), "A");
  EXPECT_EQ(phone.sink.pushes[2].items.at(0).at("id"), "2");
  EXPECT_TRUE(desk.sink.pushes.empty());

  // slixmpp's XEP-0049 plugin reads the stored element.
  std::string out;
  ASSERT_EQ(xenlink_test::run_capture(XENLINK_PYTHON,
                                      {XENLINK_SLIX_PEER, "psread", "ola@" + std::string(xenlink_test::kDomain),
                                       "t-ola", "127.0.0.1", std::to_string(xenlink_test::kTlsPort),
                                       server_->ca_file},
                                      &out),
            0)
      << out;
  EXPECT_NE(out.find("ITEM 1 A\nDONE"), std::string::npos) << out;
  EXPECT_EQ(out.find("ITEM 2"), std::string::npos) << out;
}

TEST_F(XenlinkStorage, ConcurrentAddsOfTwoSessionsBothSurvive) {
  client_driver desk, phone;
  sign_on(desk, "pia", "desk");
  sign_on(phone, "pia", "phone");
  PSStoreRequest a, b;
  fill(a, "add", {{{"id", "d"}, {"v", "1"}}});
  fill(b, "add", {{{"id", "p"}, {"v", "2"}}});
  WText ida, idb;
  ASSERT_EQ(desk.client->PSStore(&a, &ida), kXmppOk);
  ASSERT_EQ(phone.client->PSStore(&b, &idb), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return !desk.sink.storeResults.empty(); }));
  ASSERT_TRUE(phone.tick_until([&] { return !phone.sink.storeResults.empty(); }));
  const std::string xml = fetch(desk);
  EXPECT_NE(xml.find("id=\"d\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("id=\"p\""), std::string::npos) << xml;
}

TEST_F(XenlinkStorage, BatchesCompleteWithOneResult) {
  client_driver d;
  sign_on(d, "quin", "desk");
  BatchPSStoreRequest batch;
  for (const char* id : {"x", "y"}) {
    auto sub = std::make_unique<PSStoreRequest>();
    fill(*sub, "add", {{{"id", id}, {"v", "1"}}});
    batch.subRequests.push_back(std::move(sub));
  }
  WText storeId;
  ASSERT_EQ(d.client->PSBatchStore(&batch, &storeId), kXmppOk);
  ASSERT_TRUE(d.tick_until([&] { return !d.sink.storeResults.empty(); })) << d.describe();
  EXPECT_EQ(d.sink.storeResults[0], std::make_pair(narrow(storeId), int32_t(0)));

  BatchPSFetchRequest fetches;
  for (int i = 0; i < 2; ++i) {
    auto sub = std::make_unique<PSFetchRequest>();
    sub->storageNamespace = "jabber:iq:private";
    sub->element = "list";
    sub->elementNamespace = "test:ps";
    fetches.subRequests.push_back(std::move(sub));
  }
  WText fetchId;
  ASSERT_EQ(d.client->PSBatchFetch(&fetches, &fetchId), kXmppOk);
  ASSERT_TRUE(d.tick_until([&] { return d.sink.storeResults.size() == 2; })) << d.describe();
  EXPECT_EQ(d.sink.storeResults[1], std::make_pair(narrow(fetchId), int32_t(0)));
  EXPECT_TRUE(d.sink.fetched.empty());  // a batch is answered by its result alone
  // Requests that cannot be written are refused at the call.
  PSStoreRequest bad;
  fill(bad, "add", {{{"id", "1"}, {"x'><evil", "1"}}});
  EXPECT_EQ(d.client->PSStore(&bad, nullptr), kXmppBadArgument);
  fill(bad, "replace-all", {{{"id", "1"}}});
  EXPECT_EQ(d.client->PSStore(&bad, nullptr), kXmppBadArgument);
}

TEST_F(XenlinkStorage, NotifyStorageTravelsTheSameWay) {
  client_driver desk, phone;
  sign_on(desk, "rex", "desk");
  sign_on(phone, "rex", "phone");
  PSStoreRequest r;
  fill(r, "", {{{"id", "n1"}, {"v", "on"}}}, "orva:iq:notify");
  store(desk, r);
  ASSERT_TRUE(phone.tick_until([&] { return !phone.sink.pushes.empty(); })) << phone.describe();
  EXPECT_EQ(phone.sink.pushes[0].ns, "orva:iq:notify");
  EXPECT_EQ(phone.sink.pushes[0].items.at(0).at("id"), "n1");
  const std::string xml = fetch(phone, "orva:iq:notify");
  EXPECT_NE(xml.find("id=\"n1\""), std::string::npos) << xml;
  // The same name in XEP-0049 storage is another element.
  EXPECT_EQ(fetch(phone).find("n1"), std::string::npos);

  // A batch's sub-request without a storage namespace of its own goes to the batch's.
  BatchPSStoreRequest batch;
  batch.storageNamespace = "orva:iq:notify";
  auto sub = std::make_unique<PSStoreRequest>();
  fill(*sub, "add", {{{"id", "n2"}, {"v", "on"}}}, "");
  batch.subRequests.push_back(std::move(sub));
  WText batchId;
  const size_t before = desk.sink.storeResults.size();
  ASSERT_EQ(desk.client->PSBatchStore(&batch, &batchId), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return desk.sink.storeResults.size() > before; })) << desk.describe();
  EXPECT_EQ(desk.sink.storeResults.back(), std::make_pair(narrow(batchId), int32_t(0)));
  EXPECT_NE(fetch(phone, "orva:iq:notify").find("id=\"n2\""), std::string::npos);
  EXPECT_EQ(fetch(phone).find("n2"), std::string::npos);
  // An item change keeps the element's other items: the add kept n1, a removal takes only n1.
  EXPECT_NE(fetch(phone, "orva:iq:notify").find("id=\"n1\""), std::string::npos);
  PSStoreRequest removal;
  fill(removal, "remove", {{{"id", "n1"}, {"v", "on"}}}, "orva:iq:notify");
  store(desk, removal);
  const std::string left = fetch(phone, "orva:iq:notify");
  EXPECT_EQ(left.find("id=\"n1\""), std::string::npos) << left;
  EXPECT_NE(left.find("id=\"n2\""), std::string::npos) << left;
}

// An element whose values are its own attributes (no items), in both storages: stored whole,
// fetched with those values on the element, pushed whole (action 1) by the notify storage; a
// later bare element clears the notify element.
TEST_F(XenlinkStorage, ElementValuesTravelOnTheElementItself) {
  client_driver desk, phone;
  sign_on(desk, "eve", "desk");
  sign_on(phone, "eve", "phone");
  struct Case {
    const char* ns;
    bool pushed;
  };
  for (const Case& c : {Case{"jabber:iq:private", false}, Case{"orva:iq:notify", true}}) {
    SCOPED_TRACE(c.ns);
    const size_t pushesBefore = phone.sink.pushes.size();
    PSStoreRequest r;
    fill(r, "", {}, c.ns);
    r.extraAttributes = {{"on", "1"}, {"from", "22:00"}, {"note", "a<b & 'c'"}};
    store(desk, r);
    const std::string xml = fetch(phone, c.ns);
    EXPECT_NE(xml.find("on=\"1\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("from=\"22:00\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("note=\"a&lt;b &amp; 'c'\""), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<item"), std::string::npos) << xml;
    if (c.pushed) {
      ASSERT_TRUE(phone.tick_until([&] { return phone.sink.pushes.size() > pushesBefore; })) << phone.describe();
      const auto& p = phone.sink.pushes.back();
      EXPECT_EQ(p.action, 1);
      EXPECT_EQ(p.element, "list");
      EXPECT_EQ(p.elementNs, "test:ps");
      EXPECT_EQ(p.attributes, (AttrMap{{"from", "22:00"}, {"note", "a<b & 'c'"}, {"on", "1"}}));
      EXPECT_TRUE(p.items.empty());
    }
  }
  // A bare element (no values, no items) clears the notify element.
  PSStoreRequest bare;
  fill(bare, "", {}, "orva:iq:notify");
  store(desk, bare);
  EXPECT_EQ(fetch(phone, "orva:iq:notify").find("on="), std::string::npos);
}

}  // namespace

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;
using xenlink_test::narrow;

using XenlinkReadPositions = XenlinkStorage;

TEST_F(XenlinkReadPositions, PositionsMoveForwardAndReachMyOtherSession) {
  client_driver desk, phone;
  sign_on(desk, "sam", "desk");
  sign_on(phone, "sam", "phone");
  const WText peer = L"tom@example.test";
  WText id;
  ASSERT_EQ(desk.client->SetReadPosition(peer, {5, 9}, &id), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return !desk.sink.readAcks.empty(); })) << desk.describe();
  EXPECT_EQ(desk.sink.readAcks[0], std::make_pair(narrow(id), int32_t(0)));
  ASSERT_TRUE(phone.tick_until([&] { return !phone.im.readPositions.empty(); })) << phone.describe();
  EXPECT_EQ(phone.im.readPositions[0], std::make_pair(std::string("tom@example.test"), int64_t(9)));
  // Back in time: acknowledged, but nothing moves; the reset that follows arrives alone.
  ASSERT_EQ(desk.client->SetReadPosition(peer, {3}, nullptr), kXmppOk);
  ASSERT_EQ(desk.client->ResetUnread(peer, {L"m1"}, 4, nullptr), kXmppOk);
  ASSERT_TRUE(phone.tick_until([&] { return !phone.im.resets.empty(); })) << phone.describe();
  EXPECT_EQ(phone.im.resets[0], "tom@example.test");
  EXPECT_EQ(phone.im.readPositions.size(), 1u);
  ASSERT_TRUE(desk.tick_until([&] { return desk.sink.readAcks.size() == 3; }));
  EXPECT_TRUE(desk.im.readPositions.empty());
}

// Every sign-on hands my read positions to IM sink place 8, in session order.
TEST_F(XenlinkReadPositions, SignOnHandsOverMyReadPositions) {
  client_driver desk;
  sign_on(desk, "ria", "desk");
  ASSERT_TRUE(desk.tick_until([&] { return !desk.im.ackTimes.empty(); })) << desk.describe();
  EXPECT_EQ(desk.im.ackTimes, std::vector<std::string>{"[]"});
  ASSERT_EQ(desk.client->SetReadPosition(L"tom@example.test", {9}, nullptr), kXmppOk);
  ASSERT_EQ(desk.client->SetReadPosition(L"al\"ex@example.test", {4}, nullptr), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return desk.sink.readAcks.size() == 2; })) << desk.describe();
  client_driver phone;
  sign_on(phone, "ria", "phone");
  ASSERT_TRUE(phone.tick_until([&] { return !phone.im.ackTimes.empty(); })) << phone.describe();
  EXPECT_EQ(phone.im.ackTimes, std::vector<std::string>{
                                   R"([{"session":"al\"ex@example.test","time":4,"count":0},{"session":"tom@example.test","time":9,"count":0}])"});
}

TEST_F(XenlinkReadPositions, TheTestSwitchWithholdsAcknowledgementsOnly) {
  client_driver desk, phone;
  sign_on(desk, "una", "desk");
  sign_on(phone, "una", "phone");
  auto* client = static_cast<outside::xenlink::XmppClient*>(desk.client);
  client->SetWithholdReadAcks(true);
  const WText peer = L"tom@example.test";
  ASSERT_EQ(desk.client->SetReadPosition(peer, {7}, nullptr), kXmppOk);
  ASSERT_EQ(desk.client->ResetUnread(peer, {}, 1, nullptr), kXmppOk);
  // Answers come in order on the stream: once this later answer is in, the others were judged.
  ASSERT_EQ(desk.client->FetchSavedSessions(nullptr), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return !desk.sink.savedLists.empty(); })) << desk.describe();
  EXPECT_TRUE(desk.sink.readAcks.empty());
  // The server still took both: my other session hears of them.
  ASSERT_TRUE(phone.tick_until([&] { return !phone.im.resets.empty(); })) << phone.describe();
  EXPECT_EQ(phone.im.readPositions, (std::vector<std::pair<std::string, int64_t>>{{"tom@example.test", 7}}));
  client->SetWithholdReadAcks(false);
  WText id;
  ASSERT_EQ(desk.client->SetReadPosition(peer, {8}, &id), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return !desk.sink.readAcks.empty(); })) << desk.describe();
  EXPECT_EQ(desk.sink.readAcks[0], std::make_pair(narrow(id), int32_t(0)));
}

// Acknowledged messages (operation 45): the server keeps each conversation's newest acknowledged
// time, never moved back, and counts the acknowledgements; the account's own only. A session or
// time that is not one is refused at the call.
using XenlinkMessageAcks = XenlinkStorage;

TEST_F(XenlinkMessageAcks, TheServerKeepsEachConversationsNewestAcknowledgedTime) {
  client_driver desk;
  sign_on(desk, "kit", "desk");
  const WText peer = L"tom@example.test";
  for (const wchar_t* bad : {L"", L"-5", L"12x", L"99999999999999999999"}) {
    EXPECT_EQ(desk.client->AckMessage(peer, bad, 0), kXmppBadArgument) << narrow(bad);
  }
  EXPECT_EQ(desk.client->AckMessage(L"", L"5", 0), kXmppBadArgument);
  ASSERT_EQ(desk.client->AckMessage(peer, L"100", 0), kXmppOk);
  ASSERT_EQ(desk.client->AckMessage(peer, L"50", 0), kXmppOk);
  ASSERT_EQ(desk.client->AckMessage(L"team@conference.example.test", L"7", 0), kXmppOk);
  // Answers come in order on the stream: once this later answer is in, the acknowledgements
  // were taken.
  ASSERT_EQ(desk.client->FetchSavedSessions(nullptr), kXmppOk);
  ASSERT_TRUE(desk.tick_until([&] { return !desk.sink.savedLists.empty(); })) << desk.describe();
  const auto acks = [&](const std::string& user, const char* count) {
    std::string out;
    EXPECT_EQ(xenlink_test::run_capture(XENLINK_PYTHON,
                                        {XENLINK_SLIX_PEER, "acks", user + "@" + xenlink_test::kDomain, "t-" + user,
                                         "127.0.0.1", std::to_string(xenlink_test::kTlsPort), server_->ca_file, count},
                                        &out),
              0)
        << out << server_->log_tail();
    return out;
  };
  const std::string kit = acks("kit", "3");
  EXPECT_NE(kit.find("ACK team@conference.example.test 7 1\nACK tom@example.test 100 2\nDONE\n"), std::string::npos)
      << kit;
  server_->set_token("lea", "t-lea");
  const std::string lea = acks("lea", "0");
  EXPECT_NE(lea.find("DONE\n"), std::string::npos) << lea;
  EXPECT_EQ(lea.find("ACK "), std::string::npos) << lea;
}

}  // namespace
