/*
 * Checks that message classes survive the trip through the queue's archive format and that the
 * service finds modules by id. round_trip flattens an object with FlatternToMsg and parses the
 * message into a fresh object, so the getters read just what was carried. BrokenPayloadsFail edits
 * the bytes of one good message and expects ParseMsg to answer 0 for each edit. The lookup test
 * registers a module, reaches it by id, and unregisters it before the object goes out of scope,
 * because the service hands back that same pointer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "outside/jvt/message_queue.h"

namespace {

using namespace Jvt::Archive;
using Jvt::CStringA;
using Jvt::CStringW;
using Jvt::JvtMQ_Msg;

// Gives up the holder's reference at scope exit, also when an assertion leaves the test early; a
// null m is allowed. A copy would release the same message twice, so build it in place.
struct msg_guard {
  JvtMQ_Msg* m;
  ~msg_guard() {
    if (m) m->Release();
  }
};

template <typename T>
T round_trip(const T& in) {
  msg_guard g{FlatternToMsg(in)};
  EXPECT_NE(g.m, nullptr);
  T out;
  EXPECT_NE(out.ParseMsg(g.m), 0);
  return out;
}

TEST(JvtMQ, SixClassesRoundTrip) {
  // 70000 letters and one three-byte UTF-8 character make 70003 bytes, more than a 16-bit length
  // can count.
  const CStringA big(std::string(70000, 'x') + "\xe4\xb8\xad");
  for (const CStringA& text : {CStringA(""), CStringA("app"), big}) {
    CKVMBMessage_NotifyAfterInit a;
    a.Set_AppName(text);
    EXPECT_EQ(round_trip(a).Get_AppName(), text);
    CKVMBMessage_NotifyBeforeTerm b;
    b.Set_AppName(text);
    EXPECT_EQ(round_trip(b).Get_AppName(), text);
    CKVMBMessage_NotifyAppActive c;
    c.Set_Reason(text);
    EXPECT_EQ(round_trip(c).Get_Reason(), text);
    CKVMBMessage_NotifyAppInActive d;
    d.Set_Reason(text);
    EXPECT_EQ(round_trip(d).Get_Reason(), text);
  }
  for (const uint32_t v : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    CKVMBMessage_NotifyNetworkStateChanged n;
    n.Set_State(v);
    // Each bit of ~v differs from v, so two fields stored or read in swapped order cannot pass.
    n.Set_Flag(~v);
    const auto back = round_trip(n);
    EXPECT_EQ(back.Get_State(), v);
    EXPECT_EQ(back.Get_Flag(), ~v);
    CKVMBMessage_NotifyAppEvent e;
    e.Set_EventID(v);
    e.Set_Param(CStringW(L"p\U0001F600\u00e9"));  // outside the BMP: a surrogate pair on the wire
    const auto eb = round_trip(e);
    EXPECT_EQ(eb.Get_EventID(), v);
    EXPECT_EQ(eb.Get_Param().str(), L"p\U0001F600\u00e9");
  }
}

TEST(JvtMQ, BrokenPayloadsFail) {
  CKVMBMessage_NotifyAppEvent e;
  e.Set_EventID(5);
  e.Set_Param(CStringW(L"param"));
  msg_guard good{FlatternToMsg(e)};
  // Layout the edits below index into: type byte at 0, the u32 EventID at 1 to 4, the text's type
  // byte at 5, its length in bytes at 6 to 9, and the UTF-16 text from 10.
  const std::vector<uint8_t> bytes(good.m->GetData(), good.m->GetData() + good.m->GetSize());
  auto parse = [](uint32_t type, const std::vector<uint8_t>& b) {
    msg_guard g{JvtMQ_Msg::Create(type, b.data(), b.size())};
    CKVMBMessage_NotifyAppEvent out;
    return out.ParseMsg(g.m);
  };
  const uint32_t id = CKVMBMessage_NotifyAppEvent::kClassID;
  EXPECT_NE(parse(id, bytes), 0);
  // Every cut is refused.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_EQ(parse(id, std::vector<uint8_t>(bytes.begin(), bytes.begin() + n)), 0) << n;
  // Extra bytes.
  auto extra = bytes;
  extra.push_back(0);
  EXPECT_EQ(parse(id, extra), 0);
  // A wrong field type (the u32 field's type byte).
  auto wrong = bytes;
  wrong[0] = CJvtArchiveObjHelper::t_i32;
  EXPECT_EQ(parse(id, wrong), 0);
  // A huge text length.
  auto huge = bytes;
  const uint32_t big = 0xFFFFFFF0u;
  std::memcpy(&huge[6], &big, 4);
  EXPECT_EQ(parse(id, huge), 0);
  // An odd UTF-16 length.
  auto odd = bytes;
  const uint32_t one = 1;
  std::memcpy(&odd[6], &one, 4);
  // Eleven bytes are the ten before the text plus one, so a length of 1 fits what is left and only
  // its oddness is wrong.
  EXPECT_EQ(parse(id, std::vector<uint8_t>(odd.begin(), odd.begin() + 11)), 0);
  // Another class's message.
  EXPECT_EQ(parse(CKVMBMessage_NotifyAfterInit::kClassID, bytes), 0);
  CKVMBMessage_NotifyAppEvent out;
  EXPECT_EQ(out.ParseMsg(nullptr), 0);
  // FlatternToMsg with an explicit type id.
  msg_guard typed{FlatternToMsg(e, 77)};
  EXPECT_EQ(typed.m->GetTypeID(), 77u);
}

class test_module : public Jvt::IJvtMessageQueueClient {
 public:
  void AsyncMessageReceived(const char*, void*, void*) override {}
  int SyncMessageReceived(const char* id, void*, const JvtMQ_Msg*, void*) override {
    last = id ? id : "";
    // Differs from the -1 that SendSyncMessage answers for an unknown module, so a 3 proves the
    // call got here.
    return 3;
  }
  const char* GetModuleID() override { return "com.test.module"; }
  void* QueryInterfaceByClassID(const char* class_id) override {
    return class_id && std::strcmp(class_id, "class.known") == 0 ? this : nullptr;
  }
  std::string last;
};

TEST(JvtMQ, LookupAnswersNullForUnknownIds) {
  Jvt::IJvtMQService* svc = JvtMQ_GetService();
  ASSERT_NE(svc, nullptr);
  test_module m;
  ASSERT_TRUE(svc->RegisterModule(&m));
  EXPECT_FALSE(svc->RegisterModule(&m));
  EXPECT_EQ(svc->QueryModule("com.test.unknown"), nullptr);
  EXPECT_EQ(svc->QueryModule(nullptr), nullptr);
  Jvt::IJvtMessageQueueClient* found = svc->QueryModule("com.test.module");
  ASSERT_EQ(found, &m);
  EXPECT_EQ(found->QueryInterfaceByClassID("class.unknown"), nullptr);
  EXPECT_EQ(found->QueryInterfaceByClassID("class.known"), &m);
  EXPECT_EQ(found->ReservedOperation5(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(found->ReservedOperation6(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(svc->SendSyncMessage("com.test.module", "hello", nullptr), 3);
  EXPECT_EQ(m.last, "hello");
  EXPECT_EQ(svc->SendSyncMessage("com.test.unknown", "hello", nullptr), -1);
  EXPECT_TRUE(svc->UnregisterModule("com.test.module"));
  EXPECT_EQ(svc->QueryModule("com.test.module"), nullptr);
}

}  // namespace
