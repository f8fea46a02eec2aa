// The V2 text forms (CM item, ciphered-key text), a V2 action's validity through the named
// body fields, the DH record's database form and the thread-id rule.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kestrinptappmodule/mmessager/MSGE2EV2Records.h"
#include "outside/jvt/crypto_util.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringA;
using Jvt::CStringW;

Jvt::IOrvaCryptoUtil* Crypto() { return Jvt::GetOrvaCryptoUtil(); }

TEST(E2Ev2RecordsTest, CipheredKeyTextComposesAndSplitsAtTheFirstColon) {
  Jvt::CipherBlock block;
  block.out2 = CStringA("\x01\x02", 2);
  block.out3 = CStringA("\xab", 1);
  CStringA text;
  ASSERT_TRUE(ComposeCipheredKeyText(Crypto(), block, text));
  EXPECT_EQ(text, CStringA("0102:ab"));
  Jvt::CipherBlock back;
  ASSERT_TRUE(ParseCipheredKeyText(Crypto(), text, back));
  EXPECT_EQ(back.out2, block.out2);
  EXPECT_EQ(back.out3, block.out3);

  for (auto clear : {+[](Jvt::CipherBlock& b) { b.out2.Empty(); }, +[](Jvt::CipherBlock& b) { b.out3.Empty(); }}) {
    Jvt::CipherBlock part = block;
    clear(part);
    EXPECT_FALSE(ComposeCipheredKeyText(Crypto(), part, text));
    EXPECT_TRUE(text.IsEmpty());
  }
  for (const char* bad : {"0102ab", "01:02:ab", "01:zz", "xy:ab", ":ab", "01:", ""}) {
    Jvt::CipherBlock untouched;
    EXPECT_FALSE(ParseCipheredKeyText(Crypto(), bad, untouched)) << bad;
    EXPECT_TRUE(untouched.out2.IsEmpty()) << bad;
  }
  EXPECT_FALSE(ComposeCipheredKeyText(nullptr, block, text));
}

// Hex read from the wide text gives what the crypto utility's HexToBin gives for its UTF-8
// form: the same bytes, and a failure (nothing kept) for the same texts, in the blocks of 16 and
// in the tail.
TEST(E2Ev2RecordsTest, WideHexReadsAsTheUtilityReadsItsNarrowForm) {
  const std::wstring block(32, L'a');  // one block of 16 bytes
  const std::wstring texts[] = {
      L"",
      L"00ff7F80",
      block,
      block + L"0a",
      block + block + L"DEADbeef",
      L"0",                   // odd
      block + L"0",           // odd after a block
      L"0g",                  // not a digit, in the tail
      block.substr(0, 30) + L"g0",  // in a block
      block + L"\u00e9a",     // outside ASCII, in the tail
      std::wstring(L"\u0130") + block.substr(1),  // outside ASCII in a block
      std::wstring(1, static_cast<wchar_t>(0x10030)) + block.substr(1),  // a high unit whose low byte is '0'
      std::wstring(1, static_cast<wchar_t>(-1)) + block.substr(1),
      block + L" 0",
      block + block.substr(0, 31) + L"G",  // the last unit of the second block
      block + L"@" + block.substr(1),      // just below 'A'
      block + L"`" + block.substr(1),      // just below 'a'
      std::wstring(1, static_cast<wchar_t>(0x8030)) + block.substr(1),  // saturates when narrowed
      L"0123456789abcdefABCDEF0123456789" + block + L"9F",
  };
  for (const std::wstring& t : texts) {
    CStringA expected;
    const bool utility = Crypto()->HexToBin(Jvt::WideToUTF8(std::wstring_view(t)), &expected) != 0;
    CStringA got("stale");
    EXPECT_EQ(WideHexToBytes(CStringW(t), got), utility) << Jvt::WideToUTF8(std::wstring_view(t));
    EXPECT_EQ(got, utility ? expected : CStringA()) << Jvt::WideToUTF8(std::wstring_view(t));
  }
}

TEST(E2Ev2RecordsTest, CMItemHoldsOut2Out1Out3AndRoundTripsThroughTheBody) {
  Jvt::CipherBlock block;
  block.out1 = CStringA("\x11", 1);
  block.out2 = CStringA("\x22", 1);
  block.out3 = CStringA("\x33", 1);
  CMItem item;
  ASSERT_TRUE(CMItem::FromBlock(Crypto(), block, item));
  EXPECT_EQ(item.text[0], CStringA("22"));
  EXPECT_EQ(item.text[1], CStringA("11"));
  EXPECT_EQ(item.text[2], CStringA("33"));
  EXPECT_TRUE(item.text[3].IsEmpty());
  EXPECT_TRUE(item.text[4].IsEmpty());

  tqn_xmpp::MessageBodyData body;
  body.bodyKind = 1;
  cmItems(body).push_back(item.ToBodyItem());
  CMItem other;
  other.text[0] = "ff";
  cmItems(body).push_back(other.ToBodyItem());
  // A reader uses the first item only.
  Jvt::CipherBlock read;
  ASSERT_TRUE(CMItem::FromBodyItem(cmItems(body).front()).ToBlock(Crypto(), read));
  EXPECT_EQ(read.out1, block.out1);
  EXPECT_EQ(read.out2, block.out2);
  EXPECT_EQ(read.out3, block.out3);
  CMItem notHex;
  notHex.text[0] = "zz";
  EXPECT_FALSE(notHex.ToBlock(Crypto(), read));
}

TEST(E2Ev2RecordsTest, ActionValidityByTypeThroughTheNamedFields) {
  const auto withItem = [](tqn_xmpp::MessageBodyData& b) {
    CMItem item;
    item.text[0] = "aa";
    item.text[1] = "bb";
    item.text[2] = "cc";
    cmItems(b).push_back(item.ToBodyItem());
  };
  const struct {
    int type;
    std::function<void(tqn_xmpp::MessageBodyData&)> fill;
    bool valid;
  } rows[] = {
      {20, [&](auto& b) { withItem(b); keyId(b) = "k"; senderCsn(b) = "c"; }, true},
      {20, [&](auto& b) { keyId(b) = "k"; senderCsn(b) = "c"; }, false},
      {20, [&](auto& b) { withItem(b); keyId(b) = "k"; }, false},
      {21, [](auto& b) { requesterDeviceId(b) = "d"; requesterCsn(b) = "c"; }, true},
      {21, [](auto& b) { requesterDeviceId(b) = "d"; }, false},
      {22, [](auto& b) { ckCsn(b) = "c"; cipheredKey(b) = "01:02"; }, true},
      {22, [](auto& b) { cipheredKey(b) = "01:02"; }, false},
      {23, [](auto& b) { fileKeyInfo(b) = "ab"; keyId(b) = "k"; senderCsn(b) = "c"; }, true},
      {23, [](auto& b) { fileKeyInfo(b) = "ab"; keyId(b) = "k"; }, false},
      {24, [&](auto& b) { withItem(b); keyId(b) = "k"; senderCsn(b) = "c"; requesterDeviceId(b) = "d";
                          requesterCsn(b) = "c"; ckCsn(b) = "c"; cipheredKey(b) = "x"; fileKeyInfo(b) = "f"; },
       false},
  };
  for (const auto& row : rows) {
    E2Ev2Action action;
    action.peerJid = L"bob@x.test";
    action.body.bodyKind = 1;
    actionType(action.body) = row.type;
    row.fill(action.body);
    EXPECT_EQ(action.IsValid(), row.valid) << row.type;
    action.peerJid.Empty();
    EXPECT_FALSE(action.IsValid()) << row.type;
  }
}

TEST(E2Ev2RecordsTest, DHRecordAndTheThreadIdRule) {
  const DHConfigRecord r{L"csn-p", L"bob@x.test", L"00ff", L"csn-m"};
  const orva_data::StringQuad_s q = r.ToQuad();
  EXPECT_EQ(q.s[0], CStringW(L"csn-p"));
  EXPECT_EQ(q.s[1], CStringW(L"bob@x.test"));
  EXPECT_EQ(q.s[2], CStringW(L"00ff"));
  EXPECT_EQ(q.s[3], CStringW(L"csn-m"));
  EXPECT_EQ(DHConfigRecord::FromQuad(q).myCsn, CStringW(L"csn-m"));

  // 1:1 chat: my session id is the peer's JID; both sides hand the sender's session id (my JID
  // on the receiving side).
  EXPECT_EQ(E2Ev2ThreadId(L"bob@x", L"me@x", L"bob@x", false), CStringW(L"bob@x"));
  EXPECT_EQ(E2Ev2ThreadId(L"bob@x", L"me@x", L"bob@x", true), CStringW(L"me@x"));
  EXPECT_EQ(E2Ev2ThreadId(L"room@conference.x", L"me@x", L"bob@x", true), CStringW(L"room@conference.x"));
}

}  // namespace
}  // namespace ns_orva_messager
