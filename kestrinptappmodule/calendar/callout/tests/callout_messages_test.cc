// The call-out messages on the wire: golden bytes of the header and of each message, round
// trips of every message, and damaged input that reports 999 without losing what was read.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kestrinptappmodule/calendar/callout/CallOutMessages.h"
#include "tools/testing/chains.h"
#include "tools/testing/hex.h"
#include "tp/pdu.h"
#include "util/msg_db.h"

namespace {

using tqn::msg_db_t;

struct Block {
  explicit Block(msg_db_t* b) : db(b) {}
  explicit Block(const std::string& hex) {
    const auto bytes = tqn::test::from_hex(hex);
    db = tqn::test::chain_of(bytes.data(), bytes.size());
  }
  ~Block() {
    if (db != nullptr) db->release();
  }
  std::string hex() const { return tqn::test::to_hex(tqn::test::bytes_of(db)); }
  msg_db_t* db = nullptr;
};

std::string Encoded(const CallPDUBase& m) {
  Block b(m.EncodeToBlock());
  EXPECT_NE(b.db, nullptr);
  EXPECT_EQ(b.db->total_length(), m.GetEncodedLength(false));
  return b.hex();
}

template <class M>
int Decoded(const std::string& hex, M* out) {
  Block b(hex);
  tqn::msg_db_reader_t r(b.db);
  return out->Decode(r, false);
}

class AnyType final : public CallPDUBase {
 public:
  explicit AnyType(uint32_t type) : CallPDUBase(type) {}
};

TEST(CallOutHeader, TypeCodesTakeOneOrTwoBytesAndReadBack) {
  struct Case {
    uint32_t type;
    const char* hex;
    uint32_t back;
  } cases[] = {{5, "0501", 5}, {127, "7f01", 127}, {128, "808001", 128}, {200, "80c801", 200},
               {0x1234, "923401", 0x1234}, {32767, "ffff01", 32767}, {40000, "ffff01", 32767}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    AnyType m(c.type);
    EXPECT_EQ(m.type(), c.back);
    EXPECT_EQ(Encoded(m), c.hex);
    Block b(c.hex);
    uint32_t peeked = 0;
    EXPECT_EQ(CallPDUBase::PeekType(b.db, &peeked), 0);
    EXPECT_EQ(peeked, c.back);
    EXPECT_EQ(b.db->total_length(), std::string(c.hex).size() / 2);  // the peek consumed nothing
    AnyType read(0);
    tqn::msg_db_reader_t r(b.db);
    EXPECT_EQ(read.Decode(r, false), 0);
    EXPECT_EQ(read.type(), c.back);
    EXPECT_EQ(read.version(), 1);
  }
}

TEST(CallOutHeader, PeekWithoutBlockOrOutputOrBytes) {
  uint32_t type = 0;
  EXPECT_EQ(CallPDUBase::PeekType(nullptr, &type), 2);
  Block one("05");
  EXPECT_EQ(CallPDUBase::PeekType(one.db, nullptr), 2);
  Block half("92");  // a two-byte code cut after its first byte
  EXPECT_NE(CallPDUBase::PeekType(half.db, &type), 0);
  Block empty(std::string{});
  EXPECT_NE(CallPDUBase::PeekType(empty.db, &type), 0);
}

TEST(CallOutHeader, AnswersMainAndPduInterfaceWithTheMessage) {
  CallCancelCall m(3);
  EXPECT_EQ(m.query_it(0xD2714AE1u, 0), static_cast<tqn::pdu_base_t*>(&m));
  EXPECT_EQ(m.query_it(0x8202069Eu, 10), static_cast<tqn::pdu_base_t*>(&m));
  EXPECT_EQ(m.query_it(0x8202069Eu, 0), nullptr);
  EXPECT_EQ(m.query_it(tqn::kIidRefCount, tqn::kIidRefCountVersion), nullptr);
  EXPECT_EQ(m.count(), 0);
  EXPECT_EQ(m.add_ref(), 1);
}

TEST(CallOutMessages, GoldenBytes) {
  EXPECT_EQ(Encoded(CallClientRegister("abc")), "060100000003616263");
  EXPECT_EQ(Encoded(CallClientRegisterRes(7)), "020100000007");
  EXPECT_EQ(Encoded(CallMakeCallResult(0x01020304, 50)), "05010102030400000032");
  EXPECT_EQ(Encoded(CallCancelCall(9)), "040100000009");
  EXPECT_EQ(Encoded(CallClientInfoUpdate(2, {0xA0B0C0D0u, "Bo"})), "080100000002a0b0c0d000000002426f");
  // Empty texts: 2 header bytes, sequence, type, five zero lengths, encryption.
  CallMakeCall empty;
  EXPECT_EQ(empty.GetEncodedLength(false), 34u);
  EXPECT_EQ(empty.GetEncodedLength(true), 32u);
  EXPECT_EQ(Encoded(empty), "0301" "00000000" "00000000" + std::string(40, '0') + "00000002");
  CallInfo info;
  info.m_call_type = 2;
  info.m_alias = "A";
  info.m_remote_party = "10.0.0.5";
  info.m_encrypt = -1;
  info.m_user_identify_token = "never on the wire";
  EXPECT_EQ(Encoded(CallMakeCall(1, info)),
            "0301" "00000001" "00000002" "0000000141" "00000008" + tqn::test::to_hex("10.0.0.5") +
                "00000000" "00000000" "00000000" "ffffffff");
}

TEST(CallOutMessages, EveryMessageRoundTrips) {
  CallInfo info;
  info.m_call_type = 1;
  info.m_alias = "Board room";
  info.m_remote_party = "10.0.0.5;name=Room 1";
  info.m_e164 = "+4930123";
  info.m_meeting_number = "123456789";
  info.m_password = "p\xC3\xA4ss";
  info.m_encrypt = 0;
  {
    CallMakeCall back;
    EXPECT_EQ(Decoded(Encoded(CallMakeCall(77, info)), &back), 0);
    EXPECT_EQ(back.m_call_seq, 77u);
    EXPECT_EQ(back.m_info.m_call_type, 1);
    EXPECT_EQ(back.m_info.m_alias, info.m_alias);
    EXPECT_EQ(back.m_info.m_remote_party, info.m_remote_party);
    EXPECT_EQ(back.m_info.m_e164, info.m_e164);
    EXPECT_EQ(back.m_info.m_meeting_number, info.m_meeting_number);
    EXPECT_EQ(back.m_info.m_password, info.m_password);
    EXPECT_EQ(back.m_info.m_encrypt, 0);
  }
  {
    CallClientRegister back;
    EXPECT_EQ(Decoded(Encoded(CallClientRegister("tok\xE2\x82\xAC")), &back), 0);
    EXPECT_EQ(back.m_token, "tok\xE2\x82\xAC");
  }
  {
    CallClientRegisterRes back(1);
    EXPECT_EQ(Decoded(Encoded(CallClientRegisterRes(0)), &back), 0);
    EXPECT_EQ(back.m_result, 0u);
  }
  {
    CallMakeCallResult back;
    EXPECT_EQ(Decoded(Encoded(CallMakeCallResult(5, 120)), &back), 0);
    EXPECT_EQ(back.m_call_seq, 5u);
    EXPECT_EQ(back.m_status, 120u);
  }
  {
    CallCancelCall back;
    EXPECT_EQ(Decoded(Encoded(CallCancelCall(0xFFFFFFFFu)), &back), 0);
    EXPECT_EQ(back.m_call_seq, 0xFFFFFFFFu);
  }
  {
    CallClientInfoUpdate back;
    EXPECT_EQ(Decoded(Encoded(CallClientInfoUpdate(4, {12, "Lab"})), &back), 0);
    EXPECT_EQ(back.m_call_seq, 4u);
    EXPECT_EQ(back.m_info.node_id, 12u);
    EXPECT_EQ(back.m_info.user_name, "Lab");
  }
}

TEST(CallOutMessages, ShortOrDamagedInputReports999AndKeepsWhatWasRead) {
  // A name announced as 10 bytes with 4 left.
  CallClientInfoUpdate info;
  EXPECT_EQ(Decoded("0801" "00000007" "00000009" "0000000a" "41424344", &info), 999);
  EXPECT_EQ(info.m_call_seq, 7u);
  EXPECT_EQ(info.m_info.node_id, 9u);
  EXPECT_EQ(info.m_info.user_name, "");
  // Only the header of a call result.
  CallMakeCallResult result;
  EXPECT_EQ(Decoded("0501", &result), 999);
  EXPECT_EQ(result.m_call_seq, 0u);
  EXPECT_EQ(result.m_status, 0u);
  // A registration answer cut inside its result keeps the preset.
  CallClientRegisterRes res(1);
  EXPECT_EQ(Decoded("020100", &res), 999);
  EXPECT_EQ(res.m_result, 1u);
  // A call request cut in its texts: the fields before the cut are set.
  CallMakeCall call;
  EXPECT_EQ(Decoded("0301" "00000003" "00000001" "00000002" "41", &call), 999);
  EXPECT_EQ(call.m_call_seq, 3u);
  EXPECT_EQ(call.m_info.m_call_type, 1);
  EXPECT_EQ(call.m_info.m_alias, "");
  EXPECT_EQ(call.m_info.m_encrypt, 2);
  // Nothing at all.
  CallCancelCall cancel;
  EXPECT_EQ(Decoded("", &cancel), 999);
}

TEST(CallOutMessages, HeaderFlagLeavesTheHeaderOut) {
  CallCancelCall m(0x11223344);
  EXPECT_EQ(m.GetEncodedLength(true), 4u);
  Block b(msg_db_t::new_instance(4));
  tqn::msg_db_writer_t w(b.db);
  EXPECT_EQ(m.Encode(w, true), 0);
  EXPECT_EQ(b.hex(), "11223344");
  CallCancelCall back;
  tqn::msg_db_reader_t r(b.db);
  EXPECT_EQ(back.Decode(r, true), 0);
  EXPECT_EQ(back.m_call_seq, 0x11223344u);
}

}  // namespace
