// The directory's buddy groups (versions, paged fetches and syncs, pushed changes), vCards with
// their change notices, history sync and the public-room search, through our client against the
// XMPP test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/tests/client_driver.h"
#include "outside/xenlink/tests/prosody_rig.h"

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;
using xenlink_test::narrow;

class XenlinkDirectory : public xenlink_test::server_suite {
 protected:
  void sign_on(client_driver& d, const std::string& user, const std::string& resource = "desk") {
    server_->set_token(user, "t-" + user);
    ASSERT_EQ(d.client->Connect(xenlink_test::login_for(*server_, user, "t-" + user, resource), nullptr), kXmppOk);
    ASSERT_TRUE(d.wait_signed_on()) << d.describe();
    ASSERT_TRUE(d.tick_until([&] { return d.buddy.rosterReady == 1; })) << d.describe();
  }
  static std::string jid(const std::string& user) { return user + "@" + xenlink_test::kDomain; }

  // Sends a request (to my server by default, to another entity, or with to_server false to my
  // own account) through the client and waits for its answer: its type ("result", "error").
  static std::string request(client_driver& d, const std::string& body, bool to_server = true,
                             const std::string& to = xenlink_test::kDomain) {
    const std::string id = static_cast<outside::xenlink::XmppClient*>(d.client)->NewId();
    const std::string xml =
        "<iq type='set' id='" + id + "'" + (to_server ? " to='" + to + "'" : std::string()) + ">" + body + "</iq>";
    return d.ask(id, xml, [](_xmpp_stanza_t* st) { return outside::xenlink::StanzaAttr(st, "type"); },
                 to == xenlink_test::kDomain ? std::string() : to);
  }

  // A change of a directory group by an admin.
  static std::string update(client_driver& ops, const std::string& attrs, const std::string& members = "") {
    return request(ops, "<update xmlns='orva:bgroup' " + attrs + ">" + members + "</update>");
  }

  // Sends a plain message and waits until the receiver has it: whatever the sender sent before
  // has been handled by then.
  static void mark(client_driver& from, client_driver& to, const std::string& to_jid, const std::string& text) {
    XmppMessageData m;
    m.to = Jvt::UTF8ToWide(to_jid);
    m.body = Jvt::UTF8ToWide(text);
    ASSERT_EQ(from.client->GetIMMgr()->Send(&m), kXmppOk);
    ASSERT_TRUE(to.tick_until([&] {
      for (const auto& r : to.im.received)
        if (r.find(text) != std::string::npos) return true;
      return false;
    })) << to.describe();
  }
};

TEST_F(XenlinkDirectory, BuddyGroupVersionsPagesSyncsAndPushes) {
  client_driver ops, a, b;
  sign_on(ops, xenlink_test::kOperator, "bg");
  sign_on(a, "gina");
  sign_on(b, "hugo");
  const std::string ga = jid("gina"), gb = jid("hugo");
  auto member = [](const std::string& j, const std::string& name) {
    return "<member jid='" + j + "' name='" + name + "' email='" + name + "@mail.test' subtype='1'/>";
  };
  ASSERT_EQ(update(ops, "type='0' id='bg-sales' name='Sales' gtype='2'", member(ga, "Gina") + member(gb, "Hugo")),
            "result");
  ASSERT_EQ(update(ops, "type='0' id='bg-dev' name='Dev' gtype='2'", member(ga, "Gina")), "result");
  ASSERT_EQ(update(ops, "type='0' id='bg-hr' name='HR' gtype='3'", member(ga, "Gina")), "result");
  ASSERT_EQ(update(ops, "type='0' id='bg-ops' name='Ops' gtype='2'", member(gb, "Hugo")), "result");
  // Each made group is pushed to its members.
  ASSERT_TRUE(a.tick_until([&] { return a.buddy.groupUpdates.size() == 3; })) << a.describe();
  EXPECT_EQ(a.buddy.groupUpdates[0], "0 Sales##2##bg-sales 0:1 0 " + ga + "/Gina," + gb + "/Hugo");
  ASSERT_TRUE(b.tick_until([&] { return b.buddy.groupUpdates.size() == 2; })) << b.describe();
  EXPECT_EQ(b.buddy.groupUpdates[1], "0 Ops##2##bg-ops 0:1 0 " + gb + "/Hugo");
  a.buddy.groupUpdates.clear();
  b.buddy.groupUpdates.clear();
  // Only the host's admins keep the directory; an unknown group or type is refused.
  EXPECT_EQ(update(a, "type='0' id='bg-mine' name='Mine'", member(ga, "Gina")), "error");
  EXPECT_EQ(update(ops, "type='5' id='bg-none'", member(ga, "Gina")), "error");
  EXPECT_EQ(update(ops, "type='9' id='bg-dev'"), "error");

  // gina's list: her contacts, then the groups that list her, with their versions.
  WText id;
  ASSERT_EQ(a.client->FetchBuddyGroupVersions(&id), kXmppOk);
  EXPECT_FALSE(id.IsEmpty());
  ASSERT_TRUE(a.tick_until([&] { return !a.buddy.groupLists.empty(); })) << a.describe();
  EXPECT_EQ(a.buddy.groupLists[0],
            "1::0:0:Friends,0:bg-dev:1:2:Dev##2##bg-dev,0:bg-hr:1:3:HR##3##bg-hr,0:bg-sales:1:2:Sales##2##bg-sales");

  // A fetch in pages of two: her contacts first, then the named groups she sees, in the order
  // asked; a group she is not in and an unknown one are left out.
  ASSERT_EQ(a.client->FetchBuddyGroups(1, {L"bg-sales", L"bg-ops", L"bg-dev", L"bg-nothing", L"bg-hr"}, &id), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return a.buddy.groupPages.size() == 1; })) << a.describe();
  auto page = a.buddy.groupPages[0];
  EXPECT_EQ(page.result, 0);
  EXPECT_EQ(page.success, 1);
  ASSERT_FALSE(page.next.empty());
  ASSERT_EQ(page.groups.size(), 2u);
  EXPECT_EQ(page.groups[0], "1::Friends:0:0 ");
  EXPECT_EQ(page.groups[1], "0:bg-sales:Sales##2##bg-sales:1:2 " + ga + "/Gina/Gina@mail.test/1," + gb +
                                "/Hugo/Hugo@mail.test/1");
  // The next page belongs to gina's run: hugo cannot read it.
  ASSERT_EQ(b.client->ContinueBuddyGroupSync(Jvt::UTF8ToWide(page.next), &id), kXmppOk);
  ASSERT_TRUE(b.tick_until([&] { return b.buddy.groupPages.size() == 1; })) << b.describe();
  EXPECT_EQ(b.buddy.groupPages[0].result, 1);
  EXPECT_EQ(b.buddy.groupPages[0].success, 0);
  EXPECT_TRUE(b.buddy.groupPages[0].groups.empty());
  ASSERT_EQ(a.client->ContinueBuddyGroupSync(Jvt::UTF8ToWide(page.next), &id), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return a.buddy.groupPages.size() == 2; })) << a.describe();
  page = a.buddy.groupPages[1];
  EXPECT_EQ(page.success, 1);
  EXPECT_EQ(page.next, "");  // the last page
  ASSERT_EQ(page.groups.size(), 2u);
  EXPECT_EQ(page.groups[0].substr(0, 9), "0:bg-dev:");
  EXPECT_EQ(page.groups[1].substr(0, 8), "0:bg-hr:");
  // A finished run has no further page.
  const std::string finished = a.buddy.groupPages[0].next;
  ASSERT_EQ(a.client->ContinueBuddyGroupSync(Jvt::UTF8ToWide(finished), &id), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return a.buddy.groupPages.size() == 3; })) << a.describe();
  EXPECT_EQ(a.buddy.groupPages[2].success, 0);

  // A version sync: only the groups whose version differs from hers, or that she lacks.
  std::vector<BuddyGroupVersion> held(3);
  held[0].groupId = L"bg-sales";
  held[0].version = L"1";
  held[1].groupId = L"bg-dev";
  held[1].version = L"-1";
  held[2].myContacts = 1;
  held[2].version = L"0";
  ASSERT_EQ(a.client->SyncBuddyGroupVersions(held, 1, &id), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return a.buddy.groupPages.size() == 4; })) << a.describe();
  page = a.buddy.groupPages[3];
  EXPECT_EQ(page.next, "");
  ASSERT_EQ(page.groups.size(), 2u);
  EXPECT_EQ(page.groups[0].substr(0, 9), "0:bg-dev:");
  EXPECT_EQ(page.groups[1].substr(0, 8), "0:bg-hr:");

  // Changes reach the group's members, old and new, with the version move.
  ASSERT_EQ(update(ops, "type='5' id='bg-dev'", member(gb, "Hugo")), "result");
  for (client_driver* d : {&a, &b}) {
    ASSERT_TRUE(d->tick_until([&] { return !d->buddy.groupUpdates.empty(); })) << d->describe();
    EXPECT_EQ(d->buddy.groupUpdates[0], "5 Dev##2##bg-dev 1:2 0 " + gb + "/Hugo");
  }
  ASSERT_EQ(update(ops, "type='4' id='bg-hr' remove='1'", member(ga, "Gina")), "result");
  ASSERT_TRUE(a.tick_until([&] { return a.buddy.groupUpdates.size() == 2; })) << a.describe();
  EXPECT_EQ(a.buddy.groupUpdates[1], "4 HR##3##bg-hr 1:2 1 " + ga + "/Gina");
  ASSERT_EQ(update(ops, "type='3' id='bg-sales'"), "result");
  ASSERT_TRUE(a.tick_until([&] { return a.buddy.groupUpdates.size() == 3; })) << a.describe();
  EXPECT_EQ(a.buddy.groupUpdates[2], "3 Sales##2##bg-sales 1:2 0 ");
  ASSERT_EQ(a.client->FetchBuddyGroupVersions(&id), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return a.buddy.groupLists.size() == 2; })) << a.describe();
  EXPECT_EQ(a.buddy.groupLists[1], "1::0:0:Friends,0:bg-dev:2:2:Dev##2##bg-dev");

  // A change notice from anyone but my server reaches no sink.
  auto* raw = static_cast<outside::xenlink::XmppClient*>(b.client);
  ASSERT_EQ(raw->SendRaw("<message to='" + ga + "' type='headline'><update xmlns='orva:bgroup' type='3' "
                         "name='Dev##2##bg-dev' version='2:3'/></message>"),
            kXmppOk);
  mark(b, a, ga, "after the forged notice");
  EXPECT_EQ(a.buddy.groupUpdates.size(), 3u);

  // Requests without what they need are refused at the call; without a connection they fail.
  EXPECT_EQ(a.client->FetchBuddyGroups(0, {}, &id), kXmppBadArgument);
  EXPECT_EQ(a.client->FetchBuddyGroups(0, {L""}, &id), kXmppBadArgument);
  EXPECT_EQ(a.client->ContinueBuddyGroupSync(L"", &id), kXmppBadArgument);
  client_driver none;
  EXPECT_EQ(none.client->FetchBuddyGroupVersions(&id), kXmppFailed);
  EXPECT_EQ(none.client->SyncBuddyGroupVersions({}, 1, &id), kXmppFailed);
}

// Pages stay far below the client's stanza bound: large groups take a page each, and a group
// may not grow past what one page holds.
TEST_F(XenlinkDirectory, LargeBuddyGroupsArePagedBySize) {
  client_driver ops, a;
  sign_on(ops, xenlink_test::kOperator, "big");
  sign_on(a, "lars");
  const std::string name(200, 'n');
  auto members = [&](int from, int to, bool with_me) {
    std::string out = with_me ? "<member jid='" + jid("lars") + "'/>" : "";
    for (int i = from; i < to; ++i)
      out += "<member jid='m" + std::to_string(i) + "@" + xenlink_test::kDomain + "' name='" + name + "'/>";
    return out;
  };
  for (const char* g : {"big-1", "big-2"}) {
    ASSERT_EQ(update(ops, std::string("type='0' id='") + g + "' name='Big'", members(0, 550, true)), "result");
    ASSERT_EQ(update(ops, std::string("type='5' id='") + g + "'", members(550, 1100, false)), "result");
  }
  // Another 1100 members would take a group past a page.
  ASSERT_EQ(update(ops, "type='0' id='big-3' name='Big'", members(0, 550, true)), "result");
  ASSERT_EQ(update(ops, "type='5' id='big-3'", members(550, 1100, false)), "result");
  ASSERT_EQ(update(ops, "type='5' id='big-3'", members(1100, 1650, false)), "result");
  ASSERT_EQ(update(ops, "type='5' id='big-3'", members(1650, 2200, false)), "error");

  WText id;
  ASSERT_EQ(a.client->FetchBuddyGroups(0, {L"big-1", L"big-2"}, &id), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return a.buddy.groupPages.size() == 1; })) << a.describe();
  ASSERT_EQ(a.buddy.groupPages[0].groups.size(), 1u);
  EXPECT_EQ(a.buddy.groupPages[0].groups[0].substr(0, 8), "0:big-1:");
  ASSERT_FALSE(a.buddy.groupPages[0].next.empty());
  ASSERT_EQ(a.client->ContinueBuddyGroupSync(Jvt::UTF8ToWide(a.buddy.groupPages[0].next), &id), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return a.buddy.groupPages.size() == 2; })) << a.describe();
  ASSERT_EQ(a.buddy.groupPages[1].groups.size(), 1u);
  EXPECT_EQ(a.buddy.groupPages[1].groups[0].substr(0, 8), "0:big-2:");
  EXPECT_EQ(a.buddy.groupPages[1].next, "");
  EXPECT_EQ(std::count(a.buddy.groupPages[1].groups[0].begin(), a.buddy.groupPages[1].groups[0].end(), ','), 1100);
  int32_t state = 0;
  EXPECT_EQ(a.client->GetConnectionState(&state), kXmppOk);
  EXPECT_EQ(state, 1);
}

TEST_F(XenlinkDirectory, VCardsAreFetchedAndTheirChangesNoticed) {
  client_driver a, a2, b, c;
  sign_on(a, "vera");
  sign_on(a2, "vera", "phone");
  sign_on(b, "walt");
  sign_on(c, "xena");
  const std::string va = jid("vera");
  // walt follows vera's presence (subscription "from" on her roster); xena does not.
  WText id;
  ASSERT_EQ(b.client->GetBuddyListMgr()->Subscribe(Jvt::UTF8ToWide(va), L"{}", &id), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return !a.buddy.requests.empty(); })) << a.describe();
  ASSERT_EQ(a.client->GetBuddyListMgr()->AnswerSubscription(Jvt::UTF8ToWide(jid("walt")), 1, L"{}"), kXmppOk);
  ASSERT_TRUE(b.tick_until([&] { return !b.buddy.accepted.empty(); })) << b.describe();

  // Without a stored vCard the answer is empty.
  ASSERT_EQ(b.client->GetPresenceMgr()->RequestProfile(Jvt::UTF8ToWide(va)), kXmppOk);
  ASSERT_TRUE(b.tick_until([&] { return !b.sink.vcards.empty(); })) << b.describe();
  EXPECT_EQ(b.sink.vcards[0], va + " ");

  ASSERT_EQ(request(a, "<vCard xmlns='vcard-temp'><FN>Vera V &amp; Co</FN><NICKNAME>vv</NICKNAME></vCard>", false),
            "result");
  ASSERT_TRUE(a2.tick_until([&] { return a2.sink.myVcardUpdates == 1; })) << a2.describe();
  ASSERT_TRUE(b.tick_until([&] { return !b.buddy.vcardPushes.empty(); })) << b.describe();
  EXPECT_EQ(b.buddy.vcardPushes, std::vector<std::string>{va});
  mark(a, c, jid("xena"), "after the vCard");
  EXPECT_TRUE(c.buddy.vcardPushes.empty());
  EXPECT_EQ(a.sink.myVcardUpdates, 0);  // the session that stored it knows

  ASSERT_EQ(b.client->GetPresenceMgr()->RequestProfile(Jvt::UTF8ToWide(va + "/desk")), kXmppOk);
  ASSERT_TRUE(b.tick_until([&] { return b.sink.vcards.size() == 2; })) << b.describe();
  const std::string answer = b.sink.vcards[1];
  ASSERT_EQ(answer.rfind(va + " ", 0), 0u);
  VCardInfo_s card;
  ASSERT_TRUE(ParseVCardData(NText(answer.substr(va.size() + 1).c_str()), &card)) << answer;
  EXPECT_EQ(narrow(card.fields[5]), "Vera V & Co");
  EXPECT_EQ(narrow(card.fields[12]), "vv");
  // My own vCard is asked of my account.
  ASSERT_EQ(a2.client->GetPresenceMgr()->RequestProfile(Jvt::UTF8ToWide(va)), kXmppOk);
  ASSERT_TRUE(a2.tick_until([&] { return !a2.sink.vcards.empty(); })) << a2.describe();
  EXPECT_NE(a2.sink.vcards[0].find("vv"), std::string::npos);

  // A notice from another user reaches no sink.
  auto* raw = static_cast<outside::xenlink::XmppClient*>(c.client);
  ASSERT_EQ(raw->SendRaw("<message to='" + jid("walt") + "' type='headline'><updated xmlns='orva:vcard' jid='" + va +
                         "'/></message>"),
            kXmppOk);
  mark(c, b, jid("walt"), "after the forged vCard notice");
  EXPECT_EQ(b.buddy.vcardPushes.size(), 1u);

  EXPECT_EQ(b.client->GetPresenceMgr()->RequestProfile(L""), kXmppBadArgument);
  EXPECT_EQ(b.client->GetPresenceMgr()->RequestProfile(L"no-at-sign"), kXmppBadArgument);
}

TEST_F(XenlinkDirectory, HistoryIsTheAskersOwnStoredConversation) {
  client_driver a, b, c;
  sign_on(a, "yann");
  sign_on(b, "zora");
  sign_on(c, "abel");
  for (int i = 1; i <= 7; ++i) mark(a, b, jid("zora"), "history m" + std::to_string(i));

  auto history = [&](client_driver& d, const std::string& query) {
    WText id;
    const size_t before = d.sink.histories.size();
    EXPECT_EQ(d.client->FetchHistory(NText(query.c_str()), &id), kXmppOk);
    EXPECT_TRUE(d.tick_until([&] { return d.sink.histories.size() > before; })) << d.describe();
    const std::string h = d.sink.histories.back();
    EXPECT_EQ(h.rfind(narrow(id) + " 0 ", 0), 0u) << h;
    EXPECT_EQ(d.sink.historyLast.back(), narrow(id));
    return h;
  };
  auto bodies = [](const std::string& h) {
    std::string out;
    for (size_t p = h.find("history m"); p != std::string::npos; p = h.find("history m", p + 1))
      out += h.substr(p + 9, 1);
    return out;
  };
  // The newest three, oldest first; more remain.
  std::string h = history(b, "<query xmlns='orva:history' with='" + jid("yann") + "' max='3'/>");
  EXPECT_EQ(bodies(h), "567");
  EXPECT_NE(h.find("complete=\"false\""), std::string::npos) << h;
  // The server's bound holds (five); the sender has her own copy.
  h = history(a, "<query xmlns='orva:history' with='" + jid("zora") + "/desk' max='50'/>");
  EXPECT_EQ(bodies(h), "34567");
  // Before a time long gone: nothing, and nothing more.
  h = history(b, "<query xmlns='orva:history' with='" + jid("yann") + "' before='1000'/>");
  EXPECT_EQ(bodies(h), "");
  EXPECT_NE(h.find("complete=\"true\""), std::string::npos) << h;
  // Someone else's conversation is not in my archive.
  h = history(c, "<query xmlns='orva:history' with='" + jid("yann") + "'/>");
  EXPECT_EQ(bodies(h), "");

  WText id;
  for (const char* bad : {"", "<query xmlns='orva:history'/>", "<query xmlns='other' with='a@b'/>",
                          "<fetch xmlns='orva:history' with='a@b'/>", "<query xmlns='orva:history' with='a@b' max='0'/>",
                          "<query xmlns='orva:history' with='a@b' before='-5'/>",
                          "<query xmlns='orva:history' with='a@b'/><query/>", "<query xmlns='orva:history' with='a@b'"})
    EXPECT_EQ(b.client->FetchHistory(NText(bad), &id), kXmppBadArgument) << bad;
}

// The history road's deletion: one stored message of mine by its id, then the rest of the
// conversation; each answer is empty and ends the request (no messages follow). The peer keeps
// his copies, and what the deletion does not name stays.
TEST_F(XenlinkDirectory, HistoryDeletionTakesOnlyTheAskersOwnCopies) {
  client_driver a, b;
  sign_on(a, "cleo");
  sign_on(b, "dirk");
  for (int i = 1; i <= 3; ++i) mark(a, b, jid("dirk"), "kept m" + std::to_string(i));

  auto ask = [&](client_driver& d, const std::string& query) {
    WText id;
    const size_t before = d.sink.histories.size();
    EXPECT_EQ(d.client->FetchHistory(NText(query.c_str()), &id), kXmppOk) << query;
    EXPECT_TRUE(d.tick_until([&] { return d.sink.histories.size() > before; })) << d.describe();
    const std::string h = d.sink.histories.empty() ? std::string() : d.sink.histories.back();
    EXPECT_EQ(h.rfind(narrow(id) + " 0 ", 0), 0u) << h;
    return h;
  };
  auto bodies = [](const std::string& h) {
    std::string out;
    for (size_t p = h.find("kept m"); p != std::string::npos; p = h.find("kept m", p + 1)) out += h.substr(p + 6, 1);
    return out;
  };
  const std::string all = "<query xmlns='orva:history' with='" + jid("cleo") + "'/>";
  std::string h = ask(b, all);
  ASSERT_EQ(bodies(h), "123");
  // The first stored message's id.
  const size_t message = h.find("<message");
  const size_t idAt = h.find("id=\"", message);
  ASSERT_NE(idAt, std::string::npos) << h;
  const std::string first = h.substr(idAt + 4, h.find('"', idAt + 4) - idAt - 4);

  const size_t lasts = b.sink.historyLast.size();
  h = ask(b, "<delete xmlns='orva:history' with='" + jid("cleo") + "' id='" + first + "'/>");
  EXPECT_EQ(h.find("<message"), std::string::npos) << h;
  EXPECT_EQ(b.sink.historyLast.size(), lasts);
  EXPECT_EQ(bodies(ask(b, all)), "23");
  // Before a time long gone: nothing goes.
  ask(b, "<delete xmlns='orva:history' with='" + jid("cleo") + "' before='1000'/>");
  EXPECT_EQ(bodies(ask(b, all)), "23");
  ask(b, "<delete xmlns='orva:history' with='" + jid("cleo") + "'/>");
  EXPECT_EQ(bodies(ask(b, all)), "");
  EXPECT_EQ(bodies(ask(a, "<query xmlns='orva:history' with='" + jid("dirk") + "'/>")), "123");

  WText id;
  for (const char* bad : {"<delete xmlns='orva:history'/>", "<delete xmlns='orva:history' with='a@b' max='3'/>",
                          "<delete xmlns='orva:history' with='a@b' id=''/>",
                          "<delete xmlns='orva:history' with='a@b' before='soon'/>", "<delete xmlns='other' with='a@b'/>"})
    EXPECT_EQ(b.client->FetchHistory(NText(bad), &id), kXmppBadArgument) << bad;
}

TEST_F(XenlinkDirectory, PublicRoomsAreSearchedInPages) {
  client_driver a, b;
  sign_on(a, "iris");
  sign_on(b, "jack");
  WText id;
  for (const char* name : {"Zeta North", "zeta south", "Other", "ZETA east"}) {
    XmppGroupInfo group;
    group.name = Jvt::UTF8ToWide(name);
    const size_t before = a.rooms.made.size();
    ASSERT_EQ(a.client->GetGroupChatMgr()->MakeGroup(group, &id), kXmppOk);
    ASSERT_TRUE(a.tick_until([&] { return a.rooms.made.size() > before; })) << a.describe();
    // The owner lists the room (XEP-0045's room configuration).
    const std::string made = a.rooms.made.back();
    const size_t at = made.find(' ') + 1;
    const std::string room = made.substr(at, made.find(' ', at) - at);
    ASSERT_EQ(request(a,
                      "<query xmlns='http://jabber.org/protocol/muc#owner'><x xmlns='jabber:x:data' type='submit'>"
                      "<field var='FORM_TYPE'><value>http://jabber.org/protocol/muc#roomconfig</value></field>"
                      "<field var='muc#roomconfig_publicroom'><value>1</value></field></x></query>",
                      true, room),
              "result");
  }
  // A room nobody listed is not found.
  XmppGroupInfo hidden;
  hidden.name = L"Zeta hidden";
  ASSERT_EQ(a.client->GetGroupChatMgr()->MakeGroup(hidden, &id), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return a.rooms.made.size() == 5; })) << a.describe();
  // jack, in none of them, finds them by name, two at a time.
  ASSERT_EQ(b.client->SearchPublicRooms(L"zeta", 2, L"", &id), kXmppOk);
  ASSERT_TRUE(b.tick_until([&] { return !b.rooms.publicRooms.empty(); })) << b.describe();
  std::string p = b.rooms.publicRooms[0];
  ASSERT_EQ(p.rfind(narrow(id) + " 0 ", 0), 0u) << p;
  const std::string rest = p.substr(narrow(id).size() + 3);
  const std::string token = rest.substr(0, rest.find(' '));
  ASSERT_FALSE(token.empty()) << p;
  std::string names = rest.substr(rest.find(' ') + 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), ','), 1) << p;
  ASSERT_EQ(b.client->SearchPublicRooms(L"zeta", 2, Jvt::UTF8ToWide(token), &id), kXmppOk);
  ASSERT_TRUE(b.tick_until([&] { return b.rooms.publicRooms.size() == 2; })) << b.describe();
  p = b.rooms.publicRooms[1];
  ASSERT_EQ(p.rfind(narrow(id) + " 0  ", 0), 0u) << p;  // the last page: no token
  names += "," + p.substr(narrow(id).size() + 4);
  for (const char* name : {":Zeta North", ":zeta south", ":ZETA east"}) EXPECT_NE(names.find(name), std::string::npos) << names;
  EXPECT_EQ(names.find(":Other"), std::string::npos) << names;
  EXPECT_EQ(names.find(":Zeta hidden"), std::string::npos) << names;

  EXPECT_EQ(b.client->SearchPublicRooms(L"zeta", 0, L"", &id), kXmppBadArgument);
  EXPECT_EQ(b.client->SearchPublicRooms(L"zeta", 101, L"", &id), kXmppBadArgument);
}

TEST_F(XenlinkDirectory, PassValueHandsAStanzaOnLikeStanzaProcessing) {
  client_driver a;
  sign_on(a, "kurt");
  const std::string m = "<message from='" + jid("lena") + "/x' to='" + jid("kurt") +
                        "' type='chat' id='pv1'><body>passed on</body></message>";
  ASSERT_EQ(a.client->PassValue(NText(m.c_str())), kXmppOk);
  ASSERT_TRUE(a.tick_until([&] { return !a.im.received.empty(); })) << a.describe();
  EXPECT_NE(a.im.received[0].find("passed on"), std::string::npos);
  EXPECT_EQ(a.client->PassValue(NText("<iq type='get'/>")), kXmppBadArgument);
}

}  // namespace
