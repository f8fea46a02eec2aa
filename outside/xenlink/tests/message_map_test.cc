// Records to stanzas and back: every kind comes back equal field by field; a plain message of
// another client reads as a chat record; bad stanzas are refused with a reason.
#include <gtest/gtest.h>

#include <functional>

#include "outside/xenlink/message_map.h"
#include "outside/xenlink/tests/message_kinds.h"
#include "outside/xenlink/xmpp_client.h"

namespace {

using namespace tqn_xmpp;
using outside::xenlink::RecordsEqual;
using outside::xenlink::RecordToStanza;
using outside::xenlink::StanzaToRecord;

TEST(XenlinkMessageMap, EveryKindRoundTripsFieldByField) {
  for (const auto& k : xenlink_test::message_kinds()) {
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

TEST(XenlinkMessageMap, TheDeliveryContextNeverTravels) {
  XmppMessageData a;
  a.type = 1;
  a.to = L"b@x";
  a.xmsContext.requestId = "r1";
  a.xmsContext.messageTime = 5;
  const std::string xml = RecordToStanza(a);
  EXPECT_EQ(xml.find("xms"), std::string::npos) << xml;
  XmppMessageData b;
  std::string why;
  ASSERT_TRUE(StanzaToRecord("<message to='a@x' from='s@x/r' type='chat' id='q1'><x xmlns='orva:msg'>"
                             "<f n=\"xms.requestId\">r9</f><f n=\"xms.messageTime\">7</f></x></message>",
                             &b, &why))
      << why;
  EXPECT_TRUE(b.xmsContext.requestId.empty());
  EXPECT_EQ(b.xmsContext.messageTime, 0);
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
