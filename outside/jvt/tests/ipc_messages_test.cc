// The meeting-process message classes and the policy payloads: every class round-trips with
// extreme values; broken payloads parse as failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "outside/jvt/ipc_messages.h"
#include "outside/jvt/policy_ipc.h"

namespace {

using namespace Jvt::Archive;
using Jvt::CStringA;
using Jvt::CStringW;
using Jvt::JvtMQ_Msg;

// Two value sets per type: the upper extremes with long and non-BMP texts, the lower ones with
// empty texts.
template <typename T>
T extreme(int set);
// A field type without a specialization here has no definition to link against, so a new type in
// the message tables needs one of its own.
template <>
uint32_t extreme<uint32_t>(int set) { return set ? 0 : UINT32_MAX; }
template <>
int32_t extreme<int32_t>(int set) { return set ? INT32_MIN : INT32_MAX; }
template <>
int64_t extreme<int64_t>(int set) { return set ? INT64_MIN : INT64_MAX; }
template <>
CStringA extreme<CStringA>(int set) {
  // The explicit length 11 keeps the zero byte inside the text: ten characters up to the tab plus
  // the literal's own terminator. Built from the bare literal, the string would end after its
  // first byte. The 70000 letters take the length past 65535, so a length cut to 16 bits would
  // fail the comparison.
  return set ? CStringA("") : CStringA(std::string("\xff\x00 8-bit\n\t", 11) + std::string(70000, 'a'));
}
template <>
CStringW extreme<CStringW>(int set) {
  // U+1F600 and U+10348 need two UTF-16 units each, so the 3000 letters become 6000 units. A
  // conversion that drops or splits a surrogate pair would not compare equal.
  return set ? CStringW(L"") : CStringW(std::wstring(L"\U0001F600 \u00fc\u4e2d ") + std::wstring(3000, L'\U00010348'));
}

// A message is given back with Release and not delete. Held this way it is also released when an
// ASSERT leaves the test early.
struct deleter {
  void operator()(JvtMQ_Msg* m) const { m->Release(); }
};
using msg_ptr = std::unique_ptr<JvtMQ_Msg, deleter>;

#define T_SET_(T, N) in.Set_##N(extreme<T>(set));
#define T_CHECK_(T, N) EXPECT_TRUE(out.Get_##N() == in.Get_##N()) << name << "." #N << " set " << set;
// The field list macro is expanded twice, once to fill the object and once to compare the parsed
// copy field by field. For the last check the same valid payload is sent under the id plus one, so
// the id alone must make the parse fail.
#define T_ROUND_TRIP_(Short, Id)                                                          \
  for (int set = 0; set < 2; ++set) {                                                    \
    const char* name = "CKVMBMessage_" #Short;                                           \
    CKVMBMessage_##Short in;                                                             \
    TQN_IPC_F_##Short(T_SET_) msg_ptr m(in.FlatternToMsg());                              \
    ASSERT_TRUE(m) << name;                                                              \
    EXPECT_EQ(m->GetTypeID(), static_cast<uint32_t>(Id)) << name;                        \
    EXPECT_STREQ(in.GetArchiveName(), name);                                             \
    CKVMBMessage_##Short out;                                                            \
    ASSERT_EQ(out.ParseMsg(m.get()), 1) << name << " set " << set;                       \
    TQN_IPC_F_##Short(T_CHECK_)                                                           \
    /* Another type id is not this class. */                                             \
    msg_ptr other(in.FlatternToMsg(static_cast<int64_t>(Id) + 1));                        \
    EXPECT_EQ(out.ParseMsg(other.get()), 0) << name;                                     \
  }

TEST(IpcMessages, EveryClassRoundTripsWithExtremeValues) {
  TQN_IPC_MESSAGE_CLASSES(T_ROUND_TRIP_)
  CKVMBMessage_IGotIt ack;
  msg_ptr m(ack.FlatternToMsg());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetTypeID(), 10007u);
  EXPECT_EQ(m->GetSize(), 0u);
  EXPECT_EQ(ack.ParseMsg(m.get()), 1);
  EXPECT_EQ(ack.ParseMsg(nullptr), 0);
}

TEST(IpcMessages, DefaultIdsAreTheTables) {
  // The numbers are written out because both ends of a round trip take their id from the same
  // table: a shifted table would still round-trip, but would no longer match these values.
  EXPECT_EQ(CKVMBMessage_NotifyConfStart::kClassID, 10008u);
  EXPECT_EQ(CKVMBMessage_NotifyConferenceStatus::kClassID, 10011u);
  EXPECT_EQ(CKVMBMessage_OpenInviteRoomSystemCalloutTab::kClassID, 10042u);
  EXPECT_EQ(CKVMBMessage_VTLSConfirm::kClassID, 30002u);
  EXPECT_EQ(CKVMBMessage_Assistant_Audio_Configure_Request::kClassID, 40031u);
  // The two class-default ids are ours and clash with no table id.
  std::vector<uint32_t> ids;
#define T_ID_(Short, Id) ids.push_back(Id);
  TQN_IPC_MESSAGE_CLASSES(T_ID_)
  ids.insert(ids.end(), {tqn_ipc::kMsgIGotIt, tqn_ipc::kMsgKeepAlive, tqn_ipc::kMsgCustom,
                         tqn_ipc::kMsgPolicyUpdated, tqn_ipc::kMsgInitUserPolicySettings});
  // Sorting puts equal ids side by side, so adjacent_find sees any duplicate in the list; reaching
  // the end means there is none.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

// A valid payload of NotifyConferenceStatus: wide, i64, u32.
std::vector<uint8_t> status_payload() {
  // The wide text comes first, so byte 0 of the payload is its type tag and bytes 1 to 4 are its
  // length, lowest byte first. The broken cases patch these positions and depend on this field
  // order.
  CKVMBMessage_NotifyConferenceStatus m;
  m.Set_MeetingID(L"m1");
  m.Set_MeetingNumber(42);
  m.Set_status(15);
  msg_ptr msg(m.FlatternToMsg());
  return std::vector<uint8_t>(msg->GetData(), msg->GetData() + msg->GetSize());
}

TEST(IpcMessages, BrokenPayloadsParseAsFailure) {
  const std::vector<uint8_t> good = status_payload();
  struct broken {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<broken> cases;
  // Cuts at each position, from n = 0 (an empty payload) to one missing byte. A prefix that ends
  // exactly between two fields must fail as well.
  for (size_t n = 0; n < good.size(); ++n)
    cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(n))});
  {
    auto b = good;
    b[0] = CJvtArchiveObjHelper::t_narrow;  // wide expected
    cases.push_back({"wrong field type", b});
  }
  {
    auto b = good;
    b.push_back(0);
    cases.push_back({"extra byte", b});
  }
  {
    auto b = good;
    b.insert(b.end(), {CJvtArchiveObjHelper::t_u32, 1, 0, 0, 0});
    cases.push_back({"extra field", b});
  }
  {
    auto b = good;
    // The four bytes read as 0xFFFFFFF0, an even number, so this case does not overlap with the
    // odd length below.
    b[1] = 0xF0, b[2] = 0xFF, b[3] = 0xFF, b[4] = 0xFF;  // text length far past the end
    cases.push_back({"huge length", b});
  }
  {
    auto b = good;
    // Only the lowest length byte changes: the text m1 takes 4 bytes in UTF-16, and a length of 3
    // ends inside its second unit.
    b[1] = 3;  // odd byte count of a wide text
    cases.push_back({"odd wide length", b});
  }
  for (const auto& c : cases) {
    msg_ptr m(JvtMQ_Msg::Create(CKVMBMessage_NotifyConferenceStatus::kClassID, c.bytes.data(), c.bytes.size()));
    CKVMBMessage_NotifyConferenceStatus out;
    EXPECT_EQ(out.ParseMsg(m.get()), 0) << c.what << " (" << c.bytes.size() << " bytes)";
  }
  msg_ptr ok(JvtMQ_Msg::Create(CKVMBMessage_NotifyConferenceStatus::kClassID, good.data(), good.size()));
  CKVMBMessage_NotifyConferenceStatus out;
  EXPECT_EQ(out.ParseMsg(ok.get()), 1);
  EXPECT_EQ(out.Get_status(), 15u);
}

TEST(IpcMessages, PolicyEntriesRoundTripAndRefuseBrokenOnes) {
  CKVMBMessage_InitUserPolicySettings in;
  in.Set_Entries({{5, Jvt::kPolicyKindBoolean, L"1"},
                  {-7, Jvt::kPolicyKindInt32, L"-2147483648"},
                  {INT32_MAX, Jvt::kPolicyKindText, L"\U0001F600"},
                  {8, Jvt::kPolicyKindText, L""}});
  msg_ptr m(in.FlatternToMsg());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetTypeID(), 30011u);
  CKVMBMessage_InitUserPolicySettings out;
  ASSERT_EQ(out.ParseMsg(m.get()), 1);
  EXPECT_EQ(out.Get_Entries(), in.Get_Entries());
  CKVMBMessage_PolicyUpdated wrong_class;
  EXPECT_EQ(wrong_class.ParseMsg(m.get()), 0);

  // Writes the count, then id, kind and text for each entry. The count is a separate argument so
  // that it can disagree with the entries.
  auto payload_of = [](const std::vector<Jvt::PolicyValueEntry>& e, int64_t count) {
    CJvtArchiveObjHelper ar;
    ar.WriteUInt32(static_cast<uint32_t>(count));
    for (const auto& x : e) {
      ar.WriteInt32(x.id);
      ar.WriteUInt32(x.kind);
      ar.WriteString(x.value);
    }
    return ar.TakeBytes();
  };
  struct broken {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Each row with entries breaks one rule and keeps the rest valid: the wrong count comes with a
  // good text entry, and 2147483648 is INT32_MAX plus one. The huge count announces 4294967295
  // entries with no bytes behind it.
  const std::vector<broken> cases = {
      {"count past the entries", payload_of({{1, 2, L"x"}}, 2)},
      {"huge count", payload_of({}, 0xFFFFFFFFu)},
      {"unknown kind", payload_of({{1, 3, L"x"}}, 1)},
      {"boolean not 0 or 1", payload_of({{1, 0, L"2"}}, 1)},
      {"int32 not a number", payload_of({{1, 1, L"12a"}}, 1)},
      {"int32 too large", payload_of({{1, 1, L"2147483648"}}, 1)},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    msg_ptr b(JvtMQ_Msg::Create(30010, c.bytes.data(), c.bytes.size()));
    CKVMBMessage_PolicyUpdated p;
    EXPECT_EQ(p.ParseMsg(b.get()), 0) << c.what;
    // A failed parse leaves no entries behind, even in the first case, where one good entry
    // precedes the missing one.
    EXPECT_TRUE(p.Get_Entries().empty()) << c.what;
  }
}

}  // namespace
