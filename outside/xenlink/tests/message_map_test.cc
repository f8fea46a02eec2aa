// Records to stanzas and back: every kind comes back equal field by field; a plain message of
// another client reads as a chat record; bad stanzas are refused with a reason.
#include <gtest/gtest.h>

#include <functional>

#include "outside/xenlink/message_map.h"
#include "outside/xenlink/xmpp_client.h"

namespace {

using namespace tqn_xmpp;
using outside::xenlink::RecordsEqual;
using outside::xenlink::RecordToStanza;
using outside::xenlink::StanzaToRecord;

struct Kind {
  const char* name;
  std::function<void(XmppMessageData&)> fill;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> k = {
      {"plain text", [](XmppMessageData& m) { m.body = L"hello <b> & \"q\" \u00e9\u4e2d\r\n\tend"; }},
      {"blanks in attributes", [](XmppMessageData& m) { m.to = L"b\n@x"; m.senderName = L" a\tb "; }},
      {"file", [](XmppMessageData& m) {
         m.fileKind = 5; m.fileWebId = L"w1"; m.fileStorageId = L"s1"; m.fileSize = L"1234";
         m.fileName = L"report.pdf";
       }},
      {"e2e part A", [](XmppMessageData& m) {
         m.bodyPart.partA.kind = 9; m.bodyPart.partA.key.text1 = "k1";
         m.bodyPart.common[7] = L"eighth"; m.e2eText = L"cipher"; m.e2eStoreKind = 35;
       }},
      {"e2e part B", [](XmppMessageData& m) {
         m.bodyPart.bodyKind = 1; m.bodyPart.partB.kind = 20;
         m.bodyPart.partB.items.push_back({L"a", L"b", L"c", "x"});
         m.bodyPart.partB.items.push_back({L"d", L"", L"f", ""});
         m.bodyPart.partB.n28 = "n28"; m.bodyPart.partB.n60 = "n60"; m.bodyPart.partB.tail[5] = "t";
       }},
      {"revoke", [](XmppMessageData& m) {
         m.commandType = 3; m.commandNamespace = L"orva:imcmd"; m.revoke.messageId = L"m9";
         m.revoke.messageTime = L"1700000000000"; m.revoke.groupId = L"room@muc";
       }},
      {"edit", [](XmppMessageData& m) {
         m.commandType = 3; m.edit.messageId = L"m9"; m.edit.messageTime = L"5";
         m.edit.newBody = L"new"; m.edit.atList = {L"a@x", L"b@x"};
         m.edit.extensions.push_back({{1, 2, 3, 4}, L"t1", L"t2"});
       }},
      {"@-list", [](XmppMessageData& m) {
         m.commandType = 4; m.atList = {L"a@x"}; m.at.time = 77; m.at.sessionId = L"room@muc";
         m.at.messageId = L"m1"; m.at.mentions = {L"a@x", L"c@x"};
       }},
      {"call action", [](XmppMessageData& m) {
         m.callInvite.action = 2; m.callInvite.rawText = "raw"; m.callInvite.groupName = L"g";
         m.callInvite.groupMemberCount = 4;
       }},
      {"sync actions", [](XmppMessageData& m) {
         m.commandType = 5; m.commonSyncA = "sync"; m.commonSyncB = 3;
         m.subscriptionSync.kind = 2; m.subscriptionSync.text1 = L"b@x";
         m.fileNotify.kind = 1; m.fileNotify.text2 = L"f"; m.fileNotify.list1 = {L"l"};
       }},
      {"extension items and history", [](XmppMessageData& m) {
         m.extensions.push_back({{0, -1, 2, 3}, L"", L"two"});
         m.history.push_back({L"b1", L"Ann", L"ann@x", 100});
         m.history.push_back({L"b2", L"Bob", L"bob@x", -5});
         m.addonCommand = {L"cmd", L"sess", L"robot@x"}; m.addon.addonKind = 8;
         m.addon.addonJid = L"robot@x"; m.time = 1700000000LL * 1000000; m.supportLevel = 1LL << 40;
         m.sessionExtra.value = 0; m.needAck = 0; m.bpMark = 2;
       }},
  };
  return k;
}

TEST(XenlinkMessageMap, EveryKindRoundTripsFieldByField) {
  for (const auto& k : kinds()) {
    XmppMessageData a;
    a.type = 1;
    a.to = L"b@example.test";
    a.from = L"a@example.test/desk";
    a.messageId = L"id-1";
    a.serverTime = L"1700000000123";
    k.fill(a);
    const std::string xml = RecordToStanza(a);
    XmppMessageData b;
    std::string why;
    ASSERT_TRUE(StanzaToRecord(xml, &b, &why)) << k.name << ": " << why << "\n" << xml;
    std::string diff;
    EXPECT_TRUE(RecordsEqual(a, b, &diff)) << k.name << ": differs at " << diff << "\n" << xml;
  }
}

TEST(XenlinkMessageMap, DefaultsStayOutOfTheStanza) {
  XmppMessageData m;
  m.type = 1;
  m.to = L"b@x";
  m.body = L"hi";
  EXPECT_EQ(RecordToStanza(m), "<message type=\"chat\" to=\"b@x\"><body>hi</body></message>");
  m.senderName = L"A";
  EXPECT_NE(RecordToStanza(m).find("<f n=\"senderName\">A</f>"), std::string::npos);
}

TEST(XenlinkMessageMap, ForeignPlainMessageIsAChatRecord) {
  XmppMessageData m;
  std::string why;
  ASSERT_TRUE(StanzaToRecord("<message xmlns='jabber:client' to='a@x' from='s@x/r' type='chat' "
                             "id='q1'><body>from slix</body><active xmlns='http://jabber.org/"
                             "protocol/chatstates'/></message>",
                             &m, &why))
      << why;
  EXPECT_EQ(m.type, 1);
  EXPECT_EQ(m.body, L"from slix");
  EXPECT_EQ(m.from, L"s@x/r");
  EXPECT_EQ(m.messageId, L"q1");
  EXPECT_EQ(m.fileKind, 17);
  EXPECT_EQ(m.needAck, 1);
}

TEST(XenlinkMessageMap, BadStanzasAreRefusedWithAReason) {
  const char* bad[] = {
      "<iq type='get'/>",
      "<message><x xmlns='orva:msg'><f n='fileKind'>seven</f></x></message>",
      "<message><x xmlns='orva:msg'><f n='time'>99999999999999999999999</f></x></message>",
      "<message><x xmlns='orva:msg'><f n='history'>100000</f></x></message>",
      "<message><x xmlns='orva:msg'><f n='atList'>-1</f></x></message>",
      "<message><cmd xmlns='orva:imcmd' type='x'/></message>",
      "<message><body>unclosed</message>",
      "<message><!-- c --></message>",
      "",
      "<message/><message/>",
  };
  for (const char* s : bad) {
    XmppMessageData m;
    std::string why;
    EXPECT_FALSE(StanzaToRecord(s, &m, &why)) << s;
    EXPECT_FALSE(why.empty()) << s;
  }
  // Unknown paths are ignored.
  XmppMessageData m;
  EXPECT_TRUE(StanzaToRecord("<message><x xmlns='orva:msg'><f n='nosuch'>1</f></x></message>", &m,
                             nullptr));
}

}  // namespace

namespace {

TEST(XenlinkVCard, FieldsByIndex) {
  const NText xml =
      "<iq type='result' xmlns='jabber:client'><vCard xmlns='vcard-temp'>"
      "<JABBERID>ann@example.test</JABBERID><FN>Ann Example</FN>"
      "<N><FAMILY>Example</FAMILY><GIVEN>Ann</GIVEN></N>"
      "<TEL><WORK/><NUMBER>+1 555 0100</NUMBER></TEL><TEL><X-PBX/><NUMBER>4711</NUMBER></TEL>"
      "<TEL><CELL/><NUMBER>+1 555 0101</NUMBER></TEL><TEL><NUMBER>ignored third</NUMBER></TEL>"
      "<EMAIL><INTERNET/><USERID>ann@mail.test</USERID></EMAIL>"
      "<PHOTO><EXTVAL>https://pics.test/ann.png</EXTVAL></PHOTO><TITLE>Engineer</TITLE>"
      "<ORG><ORGNAME>Acme</ORGNAME><ORGUNIT>R&amp;D</ORGUNIT><ORGUNIT>Rooms</ORGUNIT></ORG>"
      "<NICKNAME>annie</NICKNAME><DESC>\u00e9t\u00e9</DESC></vCard></iq>";
  VCardInfo_s v;
  ASSERT_TRUE(ParseVCardData(xml, &v));
  const wchar_t* want[14] = {L"ann@example.test", L"+1 555 0100", L"+1 555 0101", L"Ann",
                             L"Example", L"Ann Example", L"ann@mail.test",
                             L"https://pics.test/ann.png", L"Engineer", L"R&D;Rooms", L"Acme",
                             L"4711", L"annie", L"\u00e9t\u00e9"};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(v.fields[i], want[i]) << "field " << i;

  // The bare element reads the same; an empty vCard gives empty fields.
  VCardInfo_s bare;
  ASSERT_TRUE(ParseVCardData("<vCard xmlns='vcard-temp'><FN>B</FN></vCard>", &bare));
  EXPECT_EQ(bare.fields[5], L"B");
  EXPECT_TRUE(bare.fields[0].IsEmpty());
}

TEST(XenlinkVCard, NotAVCardIsRefused) {
  const char* bad[] = {"<iq type='result'/>", "<vCard xmlns='other'><FN>x</FN></vCard>",
                       "<vCard xmlns='vcard-temp'><FN>x</vCard>", "", "not xml",
                       "<vCard xmlns='vcard-temp'><!-- c --></vCard>"};
  for (const char* s : bad) {
    VCardInfo_s v;
    v.fields[0] = L"stale";
    EXPECT_FALSE(ParseVCardData(s, &v)) << s;
    EXPECT_TRUE(v.fields[0].IsEmpty()) << s;
  }
  EXPECT_FALSE(ParseVCardData("<vCard xmlns='vcard-temp'/>", nullptr));
}

}  // namespace
