// The records' defaults, presence tests and ownership.
#include <gtest/gtest.h>

#include "outside/xenlink/xmpp_records.h"

namespace {

using namespace tqn_xmpp;

// Builds message, login and request records in memory and checks what a fresh one holds, when an
// optional part counts as present, and what a request does when it is destroyed or done. Presence
// is worked out from the fields, so the tests fill a record step by step and ask again after a
// change. The tests share no state and need no server, so their order does not matter. Most
// expected values are plain literals, which makes a changed default or a renumbered type fail
// here.
TEST(XenlinkRecords, FreshMessageHasItsDefaultsAndNoPart) {
  XmppMessageData m;
  EXPECT_EQ(m.type, 32);
  EXPECT_EQ(m.fileKind, 17);
  EXPECT_EQ(m.needAck, 1);
  EXPECT_EQ(m.bpMark, 1);
  EXPECT_EQ(m.addon.addonKind, -1);
  EXPECT_EQ(m.linkPreviewKind, -1);
  EXPECT_EQ(m.pbxActionKind, -1);
  EXPECT_EQ(m.generalNotifyKind, -1);
  // -1 rather than 0 stands for no kind, because 0 counts as a real one: IsValid() is false at -1
  // and turns true once kind is 0.
  EXPECT_EQ(m.fileNotify.kind, -1);
  EXPECT_EQ(m.commandType, -1);
  EXPECT_EQ(m.sessionExtra.value, -1);
  EXPECT_EQ(m.time, 0);
  EXPECT_FALSE(m.fileNotify.IsValid());
  EXPECT_FALSE(m.revoke.IsValid());
  EXPECT_FALSE(m.edit.IsValid());
  EXPECT_FALSE(m.at.IsValid());
  EXPECT_FALSE(m.bodyPart.HasTypedPart());
  EXPECT_FALSE(m.bodyPart.IsType5Or20Or23());
  EXPECT_FALSE(m.bodyPart.IsType9());
  EXPECT_EQ(m.callInvite.action, 0);
  EXPECT_EQ(m.subscriptionSync.kind, 0);
}

TEST(XenlinkRecords, PartPresenceTests) {
  RevokeMessageInfo r;
  r.messageId = L"m1";
  EXPECT_FALSE(r.IsValid()) << "a revoke without the message time is not present";
  r.messageTime = L"1700000000000";
  EXPECT_TRUE(r.IsValid());

  EditMessageInfo e;
  e.messageId = L"m1";
  EXPECT_FALSE(e.IsValid());
  e.messageTime = L"5";
  EXPECT_TRUE(e.IsValid());

  // Session, message id and time are filled first, so the missing mention is the one reason for
  // the first false. Setting time back to 0 makes the part absent again although the mention
  // stays.
  AtMessageInfo a;
  a.sessionId = L"room@muc";
  a.messageId = L"m1";
  a.time = 7;
  EXPECT_FALSE(a.IsValid()) << "an empty mention list is never present";
  a.mentions.push_back(L"b@x");
  EXPECT_TRUE(a.IsValid());
  a.time = 0;
  EXPECT_FALSE(a.IsValid());

  FileNotifyParam f;
  f.text2 = L"x";
  EXPECT_FALSE(f.IsValid());
  f.kind = 0;
  EXPECT_TRUE(f.IsValid());
}

TEST(XenlinkRecords, BodyPartBCompletenessByKind) {
  struct Case {
    int kind;
    void (*fill)(MessageBodyExtPart&);
    bool complete;
  };
  // Kind 20 is complete with n28, n60 and an item, but an item whose second string is empty spoils
  // it. Kind 21 is incomplete with key124 alone and complete once key156 joins it; n252 and n284
  // work the same way for kind 22. Kind 23 has tail[0] where kind 20 has an item. Kind 24 carries
  // all of these and still is not complete, so extra data cannot make up for the kind.
  const Case cases[] = {
      {20, [](MessageBodyExtPart& p) { p.n28 = "a"; p.n60 = "b"; }, false},  // no item
      {20, [](MessageBodyExtPart& p) {
         p.items.push_back({L"1", L"2", L"3", {}});
         p.n28 = "a";
         p.n60 = "b";
       }, true},
      {20, [](MessageBodyExtPart& p) {
         p.items.push_back({L"1", L"", L"3", {}});
         p.n28 = "a";
         p.n60 = "b";
       }, false},
      {21, [](MessageBodyExtPart& p) { p.key124 = "k"; }, false},
      {21, [](MessageBodyExtPart& p) { p.key124 = "k"; p.key156 = "l"; }, true},
      {22, [](MessageBodyExtPart& p) { p.n252 = "x"; p.n284 = "y"; }, true},
      {22, [](MessageBodyExtPart& p) { p.n252 = "x"; }, false},
      {23, [](MessageBodyExtPart& p) { p.tail[0] = "t"; p.n28 = "a"; p.n60 = "b"; }, true},
      {23, [](MessageBodyExtPart& p) { p.n28 = "a"; p.n60 = "b"; }, false},
      {24, [](MessageBodyExtPart& p) {
         p.items.push_back({L"1", L"2", L"3", {}});
         p.n28 = p.n60 = p.n252 = p.n284 = p.key124 = p.key156 = p.tail[0] = "z";
       }, false},
  };
  for (const auto& c : cases) {
    MessageBodyData b;
    b.bodyKind = 1;
    b.partB.kind = c.kind;
    c.fill(b.partB);
    EXPECT_EQ(b.partB.IsComplete(), c.complete) << "kind " << c.kind;
    EXPECT_EQ(b.HasTypedPart(), c.complete) << "kind " << c.kind;
    // This goes by the kind alone: the first kind 20 case has no item, so HasTypedPart() is false
    // while this is true.
    EXPECT_EQ(b.IsType5Or20Or23(), c.kind == 20 || c.kind == 23) << "kind " << c.kind;
    EXPECT_FALSE(b.IsType9());
    EXPECT_TRUE(b.GetKind0Text().IsEmpty());
  }
  MessageBodyData a;
  // Index 7 is the string GetKind0Text() returns. Nothing in partA but its kind is set, and for
  // kind 9 that is enough to count as typed.
  a.common[7] = L"eighth";
  a.partA.kind = 9;
  EXPECT_TRUE(a.HasTypedPart());
  EXPECT_TRUE(a.IsType9());
  EXPECT_FALSE(a.IsType5Or20Or23());
  EXPECT_EQ(a.GetKind0Text(), L"eighth");
  a.partA.kind = 5;
  EXPECT_TRUE(a.IsType5Or20Or23());
}

TEST(XenlinkRecords, LoginInfoConstructors) {
  XmppLoginInfo d;
  EXPECT_EQ(d.port, 0);
  EXPECT_EQ(d.presence.third, -1);
  EXPECT_EQ(d.verifySsl, 0);
  EXPECT_TRUE(d.server.IsEmpty());
  XmppLoginInfo l(L"xmpp.example", 5223, L"a@example", L"tok", 0x1234567890LL);
  EXPECT_EQ(l.server, L"xmpp.example");
  EXPECT_EQ(l.port, 5223);
  EXPECT_EQ(l.myJid, L"a@example");
  EXPECT_EQ(l.token, L"tok");
  // The value needs 37 bits: a 32-bit step on the way would leave 0x34567890 and fail here.
  EXPECT_EQ(l.clientFeatures, 0x1234567890LL);
  EXPECT_TRUE(l.resource.IsEmpty());
  EXPECT_EQ(l.presence.third, -1);
  EXPECT_EQ(l.fallback, 0);
  RosterItemRequest r(L"b@example");
  EXPECT_EQ(r.value1, 1);
  EXPECT_EQ(r.value2, 1);
  EXPECT_EQ(r.jid, L"b@example");
}

// A sub-request that notes its destruction.
struct CountedStore : PSStoreRequest {
  explicit CountedStore(int* n) : n_(n) {}
  ~CountedStore() override { ++*n_; }
  // Points at the test's counter, which has to outlive the request because the destructor writes
  // through it.
  int* n_;
};

TEST(XenlinkRecords, BatchOwnsItsSubRequestsAndTypesAreFixed) {
  int deleted = 0;
  {
    // The inner scope destroys the batch before the counter is read; the test itself deletes
    // nothing.
    BatchPSStoreRequest b;
    EXPECT_EQ(b.type, PSRequest::kBatchStore);
    b.subRequests.emplace_back(new CountedStore(&deleted));
    b.subRequests.emplace_back(new CountedStore(&deleted));
  }
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(PSFetchRequest().type, 1);
  EXPECT_EQ(PSStoreRequest().type, 2);
  EXPECT_EQ(BatchPSFetchRequest().type, 3);
  PSStoreRequest s;
  EXPECT_EQ(s.flag, 1);
  EXPECT_EQ(s.operation, 0);
  EXPECT_EQ(s.result, 0);
}

struct Service {
  void OnFetched(PSFetchRequest* r) { got = r; }
  PSFetchRequest* got = nullptr;
};
// Done() hands the request to Call(), which reaches the member function given to SetCallBack().
// The service gets a PSFetchRequest pointer to this same object, not a copy, which the comparison
// with &f confirms.
struct MyFetch : PSFetchRequest, HandleCallBack<Service, PSFetchRequest> {
  void Done() override { Call(this); }
};

TEST(XenlinkRecords, HandleCallBackDoneReachesTheService) {
  Service s;
  MyFetch f;
  f.Done();  // no owner yet: nothing
  EXPECT_EQ(s.got, nullptr);
  f.SetCallBack(&s, &Service::OnFetched);
  f.Done();
  EXPECT_EQ(s.got, &f);
}

}  // namespace
