// The message record: its rows through the database, its end-to-end part from the XMPP
// record and back, and the decisions it takes itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMEventInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/testing/FileDoubles.h"
#include "kestrinptappmodule/mmessager/testing/PTAppMessengerOverride.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/msgdb_rows.h"
#include "outside/xenlink/message_map.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringA;
using Jvt::CStringW;
using orva_data::MessageDBRecordEx_s;
using testing::TransferInfoDouble;

// Keeps the pointers it is given, so the tests can check which object was reported and how often.
class ListenerDouble : public IOrvaMessageEventListener {
 public:
  virtual ~ListenerDouble() = default;
  void OnMessageSetAsReaded(IOrvaMessage* m) override { readed.push_back(m); }
  void OnMessageFileUpdated(IOrvaFile* f) override { files.push_back(f); }
  // Differs from the session ids the messages are built with, which shows where GetSessionID took
  // its answer from.
  CStringW GetListenerSessionID() override { return L"listener-session"; }
  std::vector<IOrvaMessage*> readed;
  std::vector<IOrvaFile*> files;
};

// A messenger whose own record is a given buddy; nothing else of it is used.
class MessengerWithMe : public COrvaMessenger {
 public:
  MessengerWithMe() : COrvaMessenger(nullptr) {}
  IOrvaBuddy* GetMyself() override { return &me; }
  // Held by value and public, so a test can change the user's id while the messenger is installed.
  COrvaBuddy me;
};

// Fills all twelve texts. The seed goes into six of them, so parts of different rows cannot be
// confused, and the cipher text holds a character outside the basic plane to exercise the wide and
// UTF-8 conversions.
orva_data::MessageE2EPart_s FullPart(int seed) {
  orva_data::MessageE2EPart_s p;
  const std::string s = std::to_string(seed);
  p.reserved = CStringW(L"res");
  p.cipherText = Jvt::UTF8ToWide("ciph\xF0\x9F\x94\x92" + s);
  p.keyText1 = CStringA(("k1-" + s).c_str());
  p.keyText2 = CStringA(("k2-" + s).c_str());
  p.v1Text3 = CStringA(("v13-" + s).c_str());
  p.v2SenderText = CStringA(("snd-" + s).c_str());
  p.keyText3 = CStringA(("k3-" + s).c_str());
  p.v2FileText1 = "f1";
  p.v2FileText2 = "f2";
  p.v2FileText3 = "f3";
  p.v2FileText4 = "f4";
  p.v2FileText5 = "f5";
  return p;
}

// Flattens the part into twelve strings in a fixed order, so that a mismatch shows which text
// moved. The reserved text comes first, which lets other tests drop it with one erase.
std::vector<std::string> PartTexts(const orva_data::MessageE2EPart_s& p) {
  auto n = [](const CStringW& w) { return std::string(Jvt::WideToUTF8(w.view()).view()); };
  return {n(p.reserved), n(p.cipherText), p.keyText1.str(), p.keyText2.str(), p.v1Text3.str(),
          p.v2SenderText.str(), p.keyText3.str(), p.v2FileText1.str(), p.v2FileText2.str(),
          p.v2FileText3.str(), p.v2FileText4.str(), p.v2FileText5.str()};
}

// Values depend on the index, one of them negated, so that swapped items or a lost sign would
// show: item 1 has 1 and -1. Names stay empty, as they do for items that come from XMPP.
std::vector<tqn_xmpp::XmppExtensionItem> XItems(int count) {
  std::vector<tqn_xmpp::XmppExtensionItem> items(count);
  for (int i = 0; i < count; ++i) {
    items[i].values[0] = i;
    items[i].values[3] = -i;
    items[i].text1 = CStringW(L"t\U0001F600") + Jvt::IntToStringW(i);
    items[i].text2 = L"u";
  }
  return items;
}

// Every type of the type table, the states the data model stores, every flag bit, mentions,
// embedded messages, extension items, V1 and V2 payloads and member states: written into rows,
// stored, read back after a reopen and rebuilt.
TEST(MessageRowTest, FlagsPartAndItemsSurviveTheDatabase) {
  // The database is one shared instance, so the test signs off when it is done.
  orva_data::IOrvaMessengerDB* db = Jvt::msgdb::instance();
  orva_data::MsgDBOpenInfo_s info;
  info.myJid = L"msgrow@test.invalid";
  info.mode = 1;
  ASSERT_NE(0, db->InitDBFile(info));

  const int types[] = {0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 20, 21, 22, 23, 24, 25, 88,
                       50, 51, 52, 53, 54, 55, 70, 71, 80, 100};
  const int states[] = {1, 3, 7, 8, 11, 13};
  // Bit 0 is absent even from the full set 0x3FE, because it is not chosen here: the row gains it
  // when the message has extension items.
  const uint32_t flagSets[] = {0x0, 0x2, 0x2 | 0x4, 0x8, 0x10, 0x20, 0x2 | 0x40, 0x80, 0x100, 0x200,
                               0x3FE};
  struct Written {
    CStringW id;
    MessageDBRecordEx_s row;
    uint32_t flags;
    std::vector<orva_data::MessageExtension> items;
  };
  std::vector<Written> written;
  int n = 0;
  // State, flags and item count cycle with periods 6, 11 and 3, so the 30 types meet many
  // combinations while the rows stay few.
  for (int type : types) {
    COrvaMessage m(L"sess@x", nullptr, nullptr);
    m.m_type = type;
    m.m_messageId = CStringW(L"mid-") + Jvt::IntToStringW(n);
    m.m_body = CStringW(L"body \U0001F600 ") + Jvt::IntToStringW(type);
    // Set before the part is filled below, because entering state 7 or 8 can clear the part. The
    // other order would leave some rows with nothing to store.
    m.SetMessageState(states[n % 6]);
    m.m_flags = flagSets[n % 11];
    m.m_atList = {L"a@x", L"g@conference.x.atall"};
    m.SetEmbeddedMessages({EmbeddedMessage_s{L"inner", L"Ann", L"ann@x", 1700000000}});
    m.AddMemberState(L"ann@x", 3);
    // Rows without flag 0x2 get no part, and the read-back then expects twelve empty texts.
    if ((m.m_flags & 0x2) != 0) m.m_e2ePart = FullPart(n);
    // Gives one item, two items or none in turn, so rows without an extension are stored as well.
    if (n % 3 != 2) m.InitMessageExtension(XItems(n % 3 + 1));
    MessageDBRecordEx_s row;
    row.messageId = m.m_messageId;
    row.sessionId = L"sess@x";
    row.type = m.m_type;
    row.state = m.m_state;
    row.body = m.m_body;
    // The columns above are copied by hand; the flags and extension items come from the message
    // itself through this call.
    m.WriteFlagsToRow(row);
    if (m.GetMessageExtension() != nullptr) {
      EXPECT_EQ(1, row.flags & 1) << type;
      // The row's items carry the names they were given; those from XMPP have none.
      EXPECT_EQ(L"", row.extensions.front().name);
    }
    ASSERT_NE(0, db->AddMessage(row)) << type;
    written.push_back({m.m_messageId, row, m.m_flags, row.extensions});
    ++n;
  }
  // A named item from a row.
  {
    MessageDBRecordEx_s row;
    row.messageId = L"named";
    row.sessionId = L"sess@x";
    // Written by hand because this row does not come from a message: 0x1 stands for the items and
    // 0x2 for the end-to-end part.
    row.flags = 0x1 | 0x2;
    row.e2e = FullPart(99);
    orva_data::MessageExtension named;
    named.name = L"poll";
    named.v2 = 7;
    named.text1 = L"q";
    row.extensions = {named};
    ASSERT_NE(0, db->AddMessage(row));
    written.push_back({row.messageId, row, 0x3, row.extensions});
  }

  // Signing off and opening again makes the rows come back from the stored database and not from
  // the open session.
  db->SignOff();
  ASSERT_NE(0, db->InitDBFile(info));
  for (const Written& w : written) {
    MessageDBRecordEx_s read;
    ASSERT_NE(0, db->QueryMessageByGuid(w.id, &read)) << std::string(Jvt::WideToUTF8(w.id.view()).view());
    COrvaMessage again(L"sess@x", nullptr, nullptr);
    // One call restores the flags, the part and the items from the row.
    again.InitMessageExtension(read);
    // Compared with the row's flags and not with the message's, since the row may have gained bit
    // 0 for its items.
    EXPECT_EQ(static_cast<uint32_t>(w.row.flags), again.m_flags);
    if ((w.flags & 0x2) != 0) {
      EXPECT_EQ(PartTexts(w.row.e2e), PartTexts(again.m_e2ePart));
    } else {
      EXPECT_EQ(PartTexts(orva_data::MessageE2EPart_s()), PartTexts(again.m_e2ePart));
    }
    const auto* ext = again.GetMessageExtension();
    // A row without items must leave a null extension, not an empty one.
    ASSERT_EQ(w.items.empty(), ext == nullptr);
    if (ext != nullptr) {
      ASSERT_EQ(w.items.size(), ext->GetItems().size());
      for (size_t i = 0; i < w.items.size(); ++i) {
        const auto& a = w.items[i];
        const auto& b = ext->GetItems()[i];
        EXPECT_TRUE(a.name == b.name && a.v1 == b.v1 && a.v2 == b.v2 && a.v3 == b.v3 &&
                    a.v4 == b.v4 && a.text1 == b.text1 && a.text2 == b.text2);
      }
      // The same row once more keeps the first extension.
      tqn::test::log_capture logs;
      MessageDBRecordEx_s other = read;
      // Cut down to one item with another text. A row that had two items must still show two
      // afterwards; for a row with one, the log line is what proves the refusal.
      other.extensions.resize(1);
      other.extensions[0].text1 = L"other";
      again.InitMessageExtension(other);
      EXPECT_EQ(w.items.size(), again.GetMessageExtension()->GetItems().size());
      EXPECT_TRUE(1u == logs.count("ERROR", "[COrvaMessage::InitMessageExtension] Cannot init again."));
    }
  }
  db->SignOff();
}

// Payloads as the XMPP client's records carry them.
tqn_xmpp::MessageBodyData V1(int kind) {
  // A version 0 payload. Its texts end up as first key, second key and the V1 text of the part,
  // and the kind decides whether the message counts as end-to-end.
  tqn_xmpp::MessageBodyData p;
  p.bodyKind = 0;
  p.partA.kind = kind;
  p.partA.pairFirst = "v1a";
  p.partA.pairSecond = "v1b";
  p.partA.key.text1 = "v1c";
  // This slot supplies the cipher text, again with a character outside the basic plane.
  p.common[7] = L"v1 wide \U0001F512";
  return p;
}

// A version 1 text payload with the given number of key items. The cases show that the part keeps
// the first item alone: three keys give the same part as one.
tqn_xmpp::MessageBodyData V2Text(int keys) {
  tqn_xmpp::MessageBodyData p;
  p.bodyKind = 1;
  p.partB.kind = 20;
  for (int i = 0; i < keys; ++i) {
    tqn_xmpp::MessageBodyExtItem k;
    k.text1 = CStringW(L"ka") + Jvt::IntToStringW(i);
    k.text2 = CStringW(L"kb") + Jvt::IntToStringW(i);
    k.text3 = CStringW(L"kc") + Jvt::IntToStringW(i);
    p.partB.items.push_back(k);
  }
  p.partB.n28 = "cipher";
  p.partB.n60 = "sender";
  return p;
}

// A version 1 file payload. It has no key items; its file key lands in the second key text, and
// the five tail texts become the five file texts in the same order.
tqn_xmpp::MessageBodyData V2File() {
  tqn_xmpp::MessageBodyData p;
  p.bodyKind = 1;
  p.partB.kind = 23;
  p.partB.n28 = "fcipher";
  p.partB.n60 = "fsender";
  p.partB.n92 = "filekey";
  for (int i = 0; i < 5; ++i) p.partB.tail[i] = CStringA(("ft" + std::to_string(i)).c_str());
  return p;
}

// Goes from payload to part and flags, then back from part to payload to part. Both directions
// must agree, because a stored message has just the part to be decoded from.
TEST(MessageE2ETest, InitE2EPartFromXmppRecords) {
  struct Case {
    const char* name;
    tqn_xmpp::MessageBodyData payload;
    int type;
    uint32_t flags;
    std::vector<std::string> part;  // cipher, k1, k2, v13, sender, k3, f1..f5
  };
  // Kind 9 fills the part but leaves flag 0x2 off, while a file payload adds 0x40 to it.
  const std::vector<Case> cases = {
      {"v1 type 5", V1(5), 0, 0x2, {"v1 wide \xF0\x9F\x94\x92", "v1a", "v1b", "v1c", "", "", "", "", "", "", ""}},
      {"v1 type 9", V1(9), 70, 0x0, {"v1 wide \xF0\x9F\x94\x92", "v1a", "v1b", "v1c", "", "", "", "", "", "", ""}},
      {"v2 text 1 key", V2Text(1), 0, 0x2, {"cipher", "ka0", "kb0", "", "sender", "kc0", "", "", "", "", ""}},
      {"v2 text 3 keys", V2Text(3), 0, 0x2, {"cipher", "ka0", "kb0", "", "sender", "kc0", "", "", "", "", ""}},
      {"v2 file", V2File(), 1, 0x2 | 0x40, {"fcipher", "", "filekey", "", "fsender", "", "ft0", "ft1", "ft2", "ft3", "ft4"}},
  };
  for (const Case& c : cases) {
    // The record as the XMPP client hands it over: through its own stanza and reader.
    tqn_xmpp::XmppMessageData sent;
    sent.type = 1;
    sent.from = L"a@x";
    sent.to = L"b@x";
    sent.messageId = L"m1";
    sent.bodyPart = c.payload;
    sent.extensions = XItems(2);
    tqn_xmpp::XmppMessageData x;
    std::string why;
    // Reading the record back from its stanza means that the part is built from what survives the
    // wire format, and the reason is printed when the reader refuses.
    ASSERT_TRUE(outside::xenlink::StanzaToRecord(outside::xenlink::RecordToStanza(sent), &x, &why))
        << c.name << ": " << why;
    COrvaMessage m(L"s", nullptr, nullptr);
    m.m_type = c.type;
    m.InitE2EPart(x.bodyPart);
    m.InitMessageExtension(x.extensions);
    ASSERT_NE(nullptr, m.GetMessageExtension());
    EXPECT_EQ(2, m.GetMessageExtension()->GetCount());
    EXPECT_EQ(L"", m.GetMessageExtension()->GetItems()[1].name);
    EXPECT_EQ(XItems(2)[1].text1, m.GetMessageExtension()->GetItems()[1].text1);
    EXPECT_EQ(c.flags, m.m_flags) << c.name;
    std::vector<std::string> got = PartTexts(m.m_e2ePart);
    got.erase(got.begin());  // the reserved text is never set
    EXPECT_EQ(c.part, got) << c.name;

    // Only the part is kept: the payload rebuilt from it decodes to the same texts.
    if ((m.m_flags & 0x2) == 0) continue;
    // Emptied so that the rebuilt payload can come from the part alone.
    m.m_e2ePayload = tqn_xmpp::MessageBodyData();
    // A text message is accepted in state 3, and entering that state does not clear the part.
    m.SetMessageState(3);
    ASSERT_TRUE(m.E2Ev2_PrepareToTryDecode()) << c.name;
    EXPECT_TRUE(m.m_e2ePayload.HasTypedPart()) << c.name;
    COrvaMessage again(L"s", nullptr, nullptr);
    again.m_type = c.type;
    // Feeding the rebuilt payload to a fresh message checks it by its effect: same texts and same
    // flags, including 0x40 for a file.
    again.InitE2EPart(m.m_e2ePayload);
    std::vector<std::string> rebuilt = PartTexts(again.m_e2ePart);
    rebuilt.erase(rebuilt.begin());
    EXPECT_EQ(c.part, rebuilt) << c.name;
    EXPECT_EQ(c.flags, again.m_flags) << c.name;
  }
}

TEST(MessageE2ETest, ConflictAndWrongStatesAreLogged) {
  // The expected lines are at DEBUG and INFO level, so the threshold has to let them through to
  // the capture.
  logging::SetMinLogLevel(0);
  tqn::test::log_capture logs;
  tqn_xmpp::MessageBodyData p = V1(0);
  p.partB.kind = 23;  // version 0 with a V2 action type
  COrvaMessage m(L"s", nullptr, nullptr);
  m.InitE2EPart(p);
  EXPECT_TRUE(1u == logs.count("DEBUG", "[COrvaMessage::InitE2EPart] conflict! protocol version NOT match with action type."));

  for (int state : {0, 1, 2, 7}) {
    COrvaMessage t(L"s", nullptr, nullptr);
    t.m_type = 0;
    t.m_messageId = L"wrong";
    t.InitE2EPart(V2Text(1));
    // Assigned directly because SetMessageState would clear a text message's part on state 7, and
    // the refusal would then have another cause.
    t.m_state = state;
    EXPECT_FALSE(t.E2Ev2_PrepareToTryDecode()) << state;
  }
  // Four states are refused, but the text names the state, so the line for state 1 is found once.
  EXPECT_TRUE(1u == logs.count("INFO", "[COrvaMessage::E2Ev2_PrepareToTryDecode] Wrong message state, state:1 MSGID:wrong"));
  // Not end-to-end at all.
  COrvaMessage plain(L"s", nullptr, nullptr);
  // State 3 is fine for a text, so this refusal is due to the missing end-to-end flag.
  plain.m_state = 3;
  EXPECT_FALSE(plain.E2Ev2_PrepareToTryDecode());
  // A file message in any state may try again.
  COrvaMessage file(L"s", nullptr, nullptr);
  file.m_type = 1;
  file.InitE2EPart(V2File());
  // The same state 2 was refused for the text message above.
  file.m_state = 2;
  EXPECT_TRUE(file.E2Ev2_PrepareToTryDecode());
}

// The low twelve bits are supported: 4095 passes and 4096 does not. The two large values guard the
// width, since cut down to 32 bits they would become 0 and 1 and look supported.
TEST(MessageDecisionTest, CouldReallySupport) {
  const struct { uint64_t features; bool supported; } cases[] = {
      {0, true}, {4095, true}, {4096, false}, {uint64_t{1} << 32, false}, {(uint64_t{1} << 63) | 1, false}};
  for (const auto& c : cases) {
    COrvaMessage m(L"s", nullptr, nullptr);
    m.m_featureBits = c.features;
    EXPECT_EQ(c.supported, m.CouldReallySupport()) << c.features;
    // With the unsupported flag set, the second question gives the same answer as the first.
    m.m_flags = 0x100;
    EXPECT_EQ(c.supported, m.IsUnsupportedNowSupported()) << c.features;
  }
}

// An offline message is decrypted by itself if it is near enough to the end of its session, and
// the allowed distance shrinks as the offline sum grows.
TEST(MessageDecisionTest, NeedDecryptAutomatically) {
  // The limit by offline sum, tested with indexes on both sides of it.
  const struct { int offlineSum; int limit; } sums[] = {
      {499, 500}, {500, 30}, {999, 30}, {1000, 10}, {1999, 10}, {2000, 0}};
  for (const auto& s : sums) {
    // The distance is the session sum minus the index. For an offline sum of 500 the limit is 30:
    // distance 29, index 2971, passes, and distance 30, index 2970, does not.
    for (int delta : {s.limit - 1, s.limit}) {
      // A limit of 0 would give distance -1. Clamped to 0, it tests the newest message, which must
      // be refused too.
      if (delta < 0) delta = 0;
      COrvaMessage m(L"s", nullptr, nullptr);
      m.m_offline = 1;
      m.InitE2EPart(V2Text(1));
      m.m_offlineSum = s.offlineSum;
      m.m_sessionSum = 3000;
      m.m_currentIndex = 3000 - delta;
      EXPECT_EQ(delta < s.limit, m.IsE2EMessage_NeedDecryptAutomatically())
          << s.offlineSum << " " << delta;
    }
  }
  COrvaMessage m(L"s", nullptr, nullptr);
  m.m_offline = 1;
  m.InitE2EPart(V1(5));
  m.m_offlineSum = 499;
  m.m_sessionSum = 600;
  // 600 - 101 is 499, just inside the limit of 500; index 100 below makes it 500 and falls
  // outside. V1 payloads follow the same rule as V2.
  m.m_currentIndex = 101;
  EXPECT_TRUE(m.IsE2EMessage_NeedDecryptAutomatically());
  m.m_currentIndex = 100;
  EXPECT_FALSE(m.IsE2EMessage_NeedDecryptAutomatically());
  m.m_currentIndex = 0;  // a missing counter never decrypts an offline message
  EXPECT_FALSE(m.IsE2EMessage_NeedDecryptAutomatically());
  m.m_offline = 0;
  // The counters do not matter for a message that is not offline: index 0 is still in place here.
  EXPECT_TRUE(m.IsE2EMessage_NeedDecryptAutomatically());
}

// State 7 clears the part of a text but keeps that of a file. State 8 clears it if the V2 sender
// text is empty, and state 3 leaves it alone.
TEST(MessageDecisionTest, SetMessageStateClearsThePartWhenDone) {
  const struct { int type; int state; const char* sender; bool cleared; } cases[] = {
      {0, 7, "s", true}, {1, 7, "s", false}, {0, 8, "", true}, {0, 8, "s", false}, {0, 3, "", false}};
  for (const auto& c : cases) {
    COrvaMessage m(L"s", nullptr, nullptr);
    m.m_type = c.type;
    m.m_e2ePart = FullPart(1);
    // Replaces the sender text that FullPart has just filled in, so it has to come after that
    // line.
    m.m_e2ePart.v2SenderText = c.sender;
    m.SetMessageState(c.state);
    EXPECT_EQ(c.state, m.GetMessageState());
    // The cipher text stands for the whole part, since FullPart always fills it.
    EXPECT_EQ(c.cleared, m.m_e2ePart.cipherText.IsEmpty()) << c.type << " " << c.state;
  }
}

TEST(MessageDecisionTest, SetAsReadedNotifiesOnce) {
  ListenerDouble listener;
  COrvaMessage m(L"own", &listener, nullptr);
  // With a listener attached its session id wins over the message's own; without one, further
  // down, the own id is returned.
  EXPECT_EQ(L"listener-session", m.GetSessionID());
  // True means that the message changed from unread to read. The repeat returns false and does not
  // reach the listener again.
  EXPECT_TRUE(m.SetAsReaded(true));
  EXPECT_FALSE(m.SetAsReaded(true));
  ASSERT_EQ(1u, listener.readed.size());
  EXPECT_EQ(&m, listener.readed[0]);
  // Going back to unread returns false as well, yet it takes effect, as the next line shows.
  EXPECT_FALSE(m.SetAsReaded(false));
  EXPECT_TRUE(m.IsUnread());
  COrvaMessage alone(L"own", nullptr, nullptr);
  EXPECT_EQ(L"own", alone.GetSessionID());
  EXPECT_TRUE(alone.SetAsReaded(true));
}

// Mentions count in a group alone. The one-to-one message lists both an everyone entry and the
// user's own id and still answers no to both questions.
TEST(MessageDecisionTest, MentionsOfGroupAndOneToOne) {
  COrvaMessage group(L"s", nullptr, nullptr);
  group.m_groupJid = L"g@conference.x";
  COrvaMessage single(L"s", nullptr, nullptr);
  single.SetAtList({L"peer@x.atall", L"me@x"});
  EXPECT_FALSE(single.IsAtAll());
  // The everyone entry is the group's own id followed by .atall, compared with case: the capital G
  // below no longer matches.
  group.SetAtList({L"g@conference.x.atall"});
  EXPECT_TRUE(group.IsAtAll());
  group.SetAtList({L"G@conference.x.atall", L"me@x"});
  EXPECT_FALSE(group.IsAtAll());

  EXPECT_FALSE(group.IsAtMe());  // no application object, no messenger
  {
    MessengerWithMe messenger;
    messenger.me.SetJidAndPhoneNumber(L"me@x", L"");
    // Declared after the messenger, so the override is undone before the messenger it points to is
    // destroyed.
    testing::ScopedPTAppMessenger scoped(&messenger);
    EXPECT_TRUE(group.IsAtMe());
    EXPECT_FALSE(single.IsAtMe());
    messenger.me.SetJidAndPhoneNumber(L"other@x", L"");  // read at each call
    EXPECT_FALSE(group.IsAtMe());
  }
  {
    // Here the accessor is overridden but yields null, a different path from having no override at
    // all.
    testing::ScopedPTAppMessenger none(nullptr);
    EXPECT_FALSE(group.IsAtMe());
  }
}

// Outside the override both accessors give null, and they must do so again after the block, or one
// test's messenger would leak into the next.
TEST(MessageDecisionTest, AccessorOverrideIsScoped) {
  EXPECT_EQ(nullptr, PTApp_GetMessenger());
  EXPECT_EQ(nullptr, PTApp_GetMessagerUtil());
  MessengerWithMe messenger;
  auto* util = reinterpret_cast<IOrvaMessagerUtil*>(&messenger);  // only compared, never called
  {
    testing::ScopedPTAppMessenger scoped(&messenger, util);
    EXPECT_EQ(&messenger, PTApp_GetMessenger());
    EXPECT_EQ(util, PTApp_GetMessagerUtil());
  }
  EXPECT_EQ(nullptr, PTApp_GetMessenger());
  EXPECT_EQ(nullptr, PTApp_GetMessagerUtil());
}

// The name ends at the first @, so a@b@c gives a. With nothing before the @, or with no @, the
// whole id comes back.
TEST(MessageDecisionTest, SenderUserName) {
  const struct { const wchar_t* jid; const wchar_t* user; } cases[] = {
      {L"ann@x.y", L"ann"}, {L"@x.y", L"@x.y"}, {L"noat", L"noat"}, {L"", L""}, {L"a@b@c", L"a"}};
  for (const auto& c : cases) {
    COrvaMessage m(L"s", nullptr, nullptr);
    m.m_senderJid = c.jid;
    EXPECT_EQ(CStringW(c.user), m.GetSenderUserName());
  }
}

TEST(MessageDecisionTest, KeywordRanges) {
  COrvaMessage m(L"s", nullptr, nullptr);
  std::vector<TextRange_s> out;
  m.m_body = L"aaaa";
  // Both ends are inclusive and matches do not overlap: aa in aaaa gives 0 to 1 and 2 to 3,
  // without the match at 1 to 2.
  ASSERT_TRUE(m.FindKeywordRanges(L"aa", out));
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ(0, out[0].start);
  EXPECT_EQ(1, out[0].end);
  EXPECT_EQ(2, out[1].start);
  EXPECT_EQ(3, out[1].end);
  out.clear();
  m.m_body = L"Hello hELLo";
  // Case is ignored on both sides. The second word starts after six characters, so its range is 6
  // to 10.
  ASSERT_TRUE(m.FindKeywordRanges(L"HeLLo", out));
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ(6, out[1].start);
  EXPECT_EQ(10, out[1].end);
  out.clear();
  // No match is still a success with an empty list; false is kept for an empty keyword or an empty
  // body.
  EXPECT_TRUE(m.FindKeywordRanges(L"zz", out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(m.FindKeywordRanges(L"", out));
  m.m_body = L"";
  EXPECT_FALSE(m.FindKeywordRanges(L"a", out));
}

TEST(MessageFileTest, TransferProgress) {
  TransferInfoDouble sink;
  COrvaRawFile file(L"s");
  // Larger than 32 bits can hold, so a percentage worked out in a narrower type would not come to
  // 50.
  file.fileSize = uint64_t{5} << 30;
  file.transferredSize = file.fileSize / 2;
  file.state = 3;
  COrvaMessage m(L"s", nullptr, &sink);
  FileTransferProgressInfo out;
  EXPECT_FALSE(m.GetFileTransferProgress(out));  // no file
  m.SetFile(&file);
  EXPECT_TRUE(file.IsBoundToMessage());
  ASSERT_TRUE(m.GetFileTransferProgress(out));
  EXPECT_EQ(50, out.percent);
  EXPECT_EQ(3, out.state);
  EXPECT_EQ(static_cast<int64_t>(file.transferredSize), out.doneBytes);
  // An empty size must give 0 percent and not a division by zero.
  file.fileSize = 0;
  ASSERT_TRUE(m.GetFileTransferProgress(out));
  EXPECT_EQ(0, out.percent);
  file.fileSize = 10;
  // More bytes than the size would be 200 percent; the result is capped at 100.
  file.transferredSize = 20;
  ASSERT_TRUE(m.GetFileTransferProgress(out));
  EXPECT_EQ(100, out.percent);

  // While a transfer is active the sink's figures replace those of the file, which by itself would
  // now report 100 percent.
  sink.active = true;
  sink.progress = FileTransferProgressInfo{9, 42, 0, 1234, 0};
  FileTransferProgressInfo active;
  ASSERT_TRUE(m.GetFileTransferProgress(active));
  EXPECT_EQ(9, active.state);
  EXPECT_EQ(42, active.percent);
  EXPECT_EQ(1234, active.doneBytes);
  EXPECT_EQ(&m, sink.lastMessage);

  COrvaMessage noSink(L"s", nullptr, nullptr);
  noSink.SetFile(&file);
  // A file alone is not enough: without the sink the query fails.
  EXPECT_FALSE(noSink.GetFileTransferProgress(out));
}

TEST(MessageFileTest, TypedViews) {
  ListenerDouble listener;
  COrvaPictureFile picture(L"s", 4);
  picture.fileSize = 77;
  picture.state = 14;
  picture.SetFileName(L"p.png");
  COrvaAudioFile audio(L"s");
  audio.mediaLength = 12;
  COrvaCodeSnippetFile snippet(L"s");
  snippet.fileSize = 5;
  snippet.SetFileName(L"code.cc");

  COrvaMessage m(L"s", &listener, nullptr);
  // With no file there is nothing left to play, so the message counts as played.
  EXPECT_TRUE(m.IsPlayed());
  int64_t size = -1;
  CStringW name = L"keep";
  EXPECT_FALSE(m.GetFileSizeAndName(size, name));
  std::vector<FileItemInfo_s> items(1);
  EXPECT_FALSE(m.MarkFileItems(items));

  // Assigning the field bypasses SetFile, so the file is not bound yet. GetFile does the binding
  // when it is first asked for it.
  m.m_file = &picture;
  EXPECT_FALSE(picture.IsBoundToMessage());
  EXPECT_EQ(&picture, m.GetFile());
  EXPECT_TRUE(picture.IsBoundToMessage());
  EXPECT_TRUE(m.IsPicturePreviewPending());
  EXPECT_TRUE(m.GetFileSizeAndName(size, name));
  EXPECT_EQ(77, size);
  // A picture supplies its size but not its name: the caller's text is untouched although the file
  // has a name.
  EXPECT_EQ(L"keep", name);
  int32_t duration = 0;
  EXPECT_FALSE(m.GetAudioDuration(duration));
  EXPECT_TRUE(m.MarkFileItems(items));
  std::vector<FileItemInfo_s> none;
  // The same picture with an empty list: there has to be an item to mark.
  EXPECT_FALSE(m.MarkFileItems(none));
  EXPECT_TRUE(m.HasFileInfo());

  // An audio file starts unplayed and offers a duration, but neither a size and name nor file
  // info.
  m.SetFile(&audio);
  EXPECT_FALSE(m.IsPlayed());
  EXPECT_TRUE(m.GetAudioDuration(duration));
  EXPECT_EQ(12, duration);
  EXPECT_FALSE(m.GetFileSizeAndName(size, name));
  EXPECT_FALSE(m.HasFileInfo());
  // Marks the audio file as played and reports it to the listener, the first entry in its list.
  m.SetAsPlayed(true);
  EXPECT_TRUE(audio.IsPlayed());
  ASSERT_EQ(1u, listener.files.size());

  m.SetFile(&snippet);
  // For a snippet this does not notify, so the count stays at one.
  m.SetAsPlayed(true);
  EXPECT_EQ(1u, listener.files.size());
  EXPECT_TRUE(m.GetFileSizeAndName(size, name));
  EXPECT_EQ(L"code.cc", name);
  EXPECT_FALSE(m.IsPicturePreviewPending());
}

TEST(MessageRecordTest, TypeSetsAndMemberStates) {
  // Tries every number from 0 to 100, so a type outside the sets that is accepted by mistake is
  // found too. The sets are written out here independently of the message class.
  for (int type = 0; type <= 100; ++type) {
    const bool file = type == 1 || type == 2 || type == 3 || type == 5 || type == 6 || type == 10 ||
                      type == 13 || type == 15;
    const bool visible = (type <= 6) || (type >= 10 && type <= 15) || type == 20 || type == 25 ||
                         (type >= 50 && type <= 55) || type == 70 || type == 71 || type == 80 || type == 88;
    COrvaMessage m(L"s", nullptr, nullptr);
    m.m_type = type;
    EXPECT_EQ(file, m.IsFileMessage()) << type;
    EXPECT_EQ(visible, m.IsCountableMessageType()) << type;
    // This set overlaps the countable one: 20, 25 and 88 are in both, while 21 to 24 are read by
    // default but not countable.
    EXPECT_EQ((type >= 20 && type <= 25) || type == 88, m.IsReadByDefaultType()) << type;
  }
  COrvaMessage m(L"s", nullptr, nullptr);
  EXPECT_EQ(100, m.GetMessageType());
  EXPECT_EQ(0, m.GetServerTime());
  // Text that is not wholly a number gives 0, not the leading 12.
  m.m_serverTime = L"12x";
  EXPECT_EQ(0, m.GetServerTime());
  m.SetServerTime(1700000000123);
  EXPECT_EQ(1700000000123, m.GetServerTime());
  // An entry without a member id is dropped. For a repeated member neither the newest nor the
  // highest state simply wins: a stays at 3 when 5 arrives, while b moves from 2 to 7.
  m.AddMemberState(L"", 3);
  m.AddMemberState(L"a", 3);
  m.AddMemberState(L"a", 5);
  m.AddMemberState(L"b", 2);
  m.AddMemberState(L"b", 7);
  ASSERT_EQ(2u, m.m_memberStates.size());
  EXPECT_EQ(3, m.m_memberStates[0].state);
  EXPECT_EQ(7, m.m_memberStates[1].state);
  m.InitMessageExtension(XItems(2));
  tqn_xmpp::XmppMessageData stanza;
  m.CopyExtensionToStanza(stanza);
  ASSERT_EQ(2u, stanza.extensions.size());
  EXPECT_EQ(XItems(2)[1].text1, stanza.extensions[1].text1);
  // Resetting with no items removes the extension altogether, matching what a row without items
  // gives.
  m.ResetMessageExtension({});
  EXPECT_EQ(nullptr, m.GetMessageExtension());
}

}  // namespace
}  // namespace ns_orva_messager
