#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/notification/OrvaNSDataBody.h"
#include "kestrinptappmodule/notification/OrvaNotificationMgr.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/webservice.h"
#include "outside/xenlink/xmpp_records.h"

namespace {

using ns_orva_nos::COrvaNotificationMgr;
using ns_orva_nos::InvitationInfo;

std::string N(const Jvt::CStringW& w) { return std::string(Jvt::WideToUTF8(w.view()).view()); }

struct SentAction {
  tqn_xmpp::CallInviteInfo action;
  std::string to;
};

class NotificationHelper final : public IOrvaNotificationHelper {
 public:
  int IsLoginType97() override { return 0; }
  int GetActiveAccountKey(Jvt::CStringW* out) override {
    *out = L"user-1";
    return 1;
  }
  int ForwardAccountQuery(Jvt::CStringW* name) override {
    *name = L"Me";
    return 1;
  }
  Jvt::CStringW GetNOSDeviceID(int32_t) override { return L"{MY-DEVICE}"; }
  int ForwardABContactsQuery(Jvt::CStringW* jid) override {
    *jid = L"phone@example.test";
    return 1;
  }
  int GetCredentialForNOS(Jvt::CStringW* out) override {
    *out = L"cred";
    return 1;
  }
  int GetSecureGateway(Jvt::CStringW*, int32_t*) override { return 0; }
  int ForwardToNotificationMgrPlace8() override { return 77; }
  int GetActiveMeetingNumberAndID(uint64_t*, Jvt::CStringW*) override { return 0; }
  Jvt::CStringW GetAccountText() override { return L"extra"; }
  int SendTextToBuddy(const Jvt::CStringW&, const Jvt::CStringW&) override { return 0; }
  Jvt::CStringW GetBuddyMessengerText(const Jvt::CStringW& jid) override {
    return jid == L"known@example.test" ? Jvt::CStringW(L"sender-for-known") : Jvt::CStringW();
  }
  int SendCallAction(const tqn_xmpp::CallInviteInfo& action, const Jvt::CStringW& to,
                     Jvt::CStringW* messageId) override {
    sent.push_back({action, N(to)});
    *messageId = Jvt::UTF8ToWide("msg-" + std::to_string(sent.size()));
    return sendResult;
  }
  int IsMessengerConnected() override { return connected; }
  int ForwardToMessengerIfReady(const Jvt::CStringW&, int32_t) override { return 0; }
  int LookupBuddy(const Jvt::CStringW& jid, BuddyLookupRecord* out) override {
    out->jid = jid;
    out->name = groupName;
    out->state = 5;
    return 1;
  }
  std::vector<SentAction> sent;
  int connected = 1;
  int sendResult = 1;
  Jvt::CStringW groupName = L"Team";
};

struct ItemSeen {
  std::string what, sender, device, name, group;
  int32_t kind, typeCode, isPhone;
  int64_t number, option;
  std::string text, raw;
};

class Sink final : public IOrvaNotificationSink {
 public:
  int OnInvitationReceived(KV_webservice::IInvitationItem* item, const Jvt::CStringW& sender,
                           const Jvt::CStringW& device, const Jvt::CStringW& name,
                           const GroupRecord* group) override {
    Add("invite", item, sender, device, name, group);
    return 1;
  }
  int OnInvitationEvent(KV_webservice::IInvitationItem* item, const Jvt::CStringW& sender,
                        const Jvt::CStringW& device) override {
    Add("accept", item, sender, device, L"", nullptr);
    return 1;
  }
  int OnInvitationEvent_2(KV_webservice::IInvitationItem* item, const Jvt::CStringW& sender,
                          const Jvt::CStringW& device) override {
    Add("decline", item, sender, device, L"", nullptr);
    return 1;
  }
  void OnMessageReceived(const Jvt::CStringW&, const Jvt::CStringW&, int32_t,
                         const Jvt::CStringW&) override {}
  void ForwardNotificationToUI(intptr_t a, intptr_t b, intptr_t c, intptr_t d) override {
    sentNotices.push_back(N(*reinterpret_cast<const Jvt::CStringW*>(a)) + "|" +
                          N(*reinterpret_cast<const Jvt::CStringW*>(b)) + "|" +
                          std::to_string(c) + "|" + std::to_string(d));
  }
  void Add(const char* what, KV_webservice::IInvitationItem* item, const Jvt::CStringW& sender,
           const Jvt::CStringW& device, const Jvt::CStringW& name, const GroupRecord* group) {
    items.push_back({what, N(sender), N(device), N(name),
                     group != nullptr ? N(group->groupId) + "/" + N(group->groupName) + "/" +
                                            std::to_string(group->memberCount)
                                      : "",
                     item->GetKind(), item->GetTypeCode(), item->IsPhoneCall(),
                     item->GetMeetingNumber(), item->GetScheduleOption(),
                     N(item->GetInvitationText()), N(item->GetRawBody())});
  }
  std::vector<ItemSeen> items;
  std::vector<std::string> sentNotices;
};

class NotificationMgr : public ::testing::Test {
 protected:
  void SetUp() override {
    mgr_.Init(&helper_, &sink_);
    mgr_.SetWebService(&ws_);
    mgr_.NotifyWebLoginSuccess();
  }
  InvitationInfo Invitation() {
    InvitationInfo i;
    i.meetingNumber = 123456789;
    i.invitationText = L"Please join";
    i.typeCode = 6;
    i.peerJid = L"known@example.test";
    return i;
  }
  COrvaNSDataBody SentBody(size_t n) {
    COrvaNSDataBody b;
    EXPECT_EQ(b.ParseFromBodyString(helper_.sent.at(n).action.rawText), 1);
    return b;
  }
  std::string Caption(size_t n) { return std::string(helper_.sent.at(n).action.caption.view()); }

  outside::websvc::WebService ws_;
  NotificationHelper helper_;
  Sink sink_;
  COrvaNotificationMgr mgr_;
};

TEST_F(NotificationMgr, AnInvitationLeavesAsACallActionAndStaysPending) {
  InvitationInfo i = Invitation();
  int32_t tooLong = 0;
  ASSERT_EQ(mgr_.SendInvitation(&i, &tooLong, L"Alice"), 1);
  ASSERT_EQ(helper_.sent.size(), 1u);
  const auto& a = helper_.sent[0].action;
  EXPECT_EQ(helper_.sent[0].to, "known@example.test");
  EXPECT_EQ(a.action, 1);
  EXPECT_EQ(N(a.myDeviceId), "{MY-DEVICE}");
  EXPECT_EQ(Caption(0), "Video meeting with Alice");
  const COrvaNSDataBody b = SentBody(0);
  EXPECT_EQ(b.meetingNumber, 123456789);
  EXPECT_EQ(N(b.senderId), "sender-for-known");
  EXPECT_EQ(N(b.senderDeviceId), "{MY-DEVICE}");
  EXPECT_EQ(N(b.senderName), "Alice");
  EXPECT_EQ(b.callId, 77);
  EXPECT_EQ(mgr_.GetPending().count(L"msg-1"), 1u);
  EXPECT_NE(i.sentTime, 0);

  // 401: expired, resent, kept with state 3; 0: removed.
  mgr_.OnInviteSent(401, 0, L"msg-1");
  EXPECT_EQ(helper_.sent.size(), 2u);
  EXPECT_EQ(mgr_.GetPending().at(L"msg-1").state, 3);
  EXPECT_EQ(mgr_.IsTokenExpired(), 1);
  mgr_.OnInviteSent(0, 0, L"msg-1");
  EXPECT_TRUE(mgr_.GetPending().empty());
  EXPECT_EQ(sink_.sentNotices,
            (std::vector<std::string>{"|known@example.test|123456789|0",
                                      "|known@example.test|123456789|1"}));
  mgr_.OnInviteSent(0, 0, L"unknown");
  EXPECT_EQ(sink_.sentNotices.size(), 2u);
}

TEST_F(NotificationMgr, RefusedBeforeTheChannel) {
  InvitationInfo i = Invitation();
  i.peerJid = L"";
  int32_t tooLong = 0;
  EXPECT_EQ(mgr_.SendInvitation(&i, &tooLong, L"Alice"), 0);
  helper_.connected = 0;
  InvitationInfo j = Invitation();
  EXPECT_EQ(mgr_.SendInvitation(&j, &tooLong, L"Alice"), 0);
  EXPECT_EQ(mgr_.DeclineTheCall(L"dev", L"user@example.test", 5), 0);
  helper_.connected = 1;
  EXPECT_EQ(mgr_.DeclineTheCall(L"dev", L"user@example.test", 0), 0);
  EXPECT_EQ(mgr_.DeclineTheCall(L"", L"user@example.test", 5), 0);
  EXPECT_EQ(mgr_.DeclineTheCall(L"dev", L"", 5), 0);
  EXPECT_TRUE(helper_.sent.empty());
  EXPECT_EQ(tooLong, 0);
  ASSERT_EQ(mgr_.DeclineTheCall(L"dev", L"user@example.test", 5), 1);
  const auto& d = helper_.sent[0].action;
  EXPECT_EQ(d.action, 3);
  EXPECT_EQ(N(d.destDeviceId), "dev");
  EXPECT_EQ(d.notifyOtherDevice, 1);
  EXPECT_EQ(SentBody(0).command, 3);
  EXPECT_EQ(N(SentBody(0).senderId), "user-1");  // not a known buddy: this user's id
}

TEST_F(NotificationMgr, NamesAreShortenedWithinTheirBytes) {
  int32_t tooLong = 0;
  InvitationInfo i = Invitation();
  ASSERT_EQ(mgr_.SendInvitation(&i, &tooLong, Jvt::CStringW(L'n', 40)), 1);
  EXPECT_EQ(N(SentBody(0).senderName), std::string(32, 'n') + "...");
  EXPECT_EQ(Caption(0), "Video meeting with " + std::string(32, 'n') + "...");

  // A three-byte character across byte 32 is dropped whole.
  std::wstring straddle(31, L'a');
  straddle += L"\u5f20\u5f20";
  InvitationInfo j = Invitation();
  ASSERT_EQ(mgr_.SendInvitation(&j, &tooLong, Jvt::CStringW(straddle)), 1);
  EXPECT_EQ(N(SentBody(1).senderName), std::string(31, 'a') + "...");

  // A 60-byte group name: 47 bytes and "..." in body and caption.
  helper_.groupName = Jvt::CStringW(L'g', 60);
  InvitationInfo k = Invitation();
  k.groupId = L"group-7";
  k.scheduleOption = 0xC000;
  ASSERT_EQ(mgr_.SendInvitation(&k, &tooLong, L"Bob"), 1);
  const std::string g = std::string(47, 'g') + "...";
  EXPECT_EQ(helper_.sent[2].to, "group-7");
  EXPECT_EQ(N(SentBody(2).groupName), g);
  EXPECT_EQ(SentBody(2).groupMemberCount, 5u);
  EXPECT_EQ(N(SentBody(2).groupId), "group-7");
  EXPECT_EQ(Caption(2), "Screen sharing with Bob from " + g + "(5)");
  EXPECT_EQ(N(helper_.sent[2].action.groupName), N(helper_.groupName));

  InvitationInfo p = Invitation();
  p.scheduleOption = 0x8000;
  ASSERT_EQ(mgr_.SendInvitation(&p, &tooLong, L"Bob"), 1);
  EXPECT_EQ(Caption(3), "Phone call with Bob");
  for (const auto& s : helper_.sent) {
    EXPECT_LE(s.action.caption.GetLength() + s.action.rawText.GetLength(), 500);
  }
}

TEST_F(NotificationMgr, ABodyThatCannotFitIsNotSent) {
  int32_t tooLong = 0;
  InvitationInfo i = Invitation();
  // Fits after halving the name.
  i.invitationText = Jvt::CStringW(L't', 400);
  ASSERT_EQ(mgr_.SendInvitation(&i, &tooLong, L"Alice"), 1);
  // Never fits: the invitation text alone is over the limit.
  InvitationInfo j = Invitation();
  j.invitationText = Jvt::CStringW(L't', 480);
  EXPECT_EQ(mgr_.SendInvitation(&j, &tooLong, Jvt::CStringW(L'n', 40)), 0);
  EXPECT_EQ(tooLong, 1);
  EXPECT_EQ(helper_.sent.size(), 1u);
  EXPECT_LE(helper_.sent[0].action.caption.GetLength() + helper_.sent[0].action.rawText.GetLength(), 500);
}

TEST_F(NotificationMgr, SemicolonsInTextsArriveAsCommas) {
  helper_.groupName = L"a;group";
  int32_t tooLong = 0;
  InvitationInfo i = Invitation();
  i.invitationText = L"join; now";
  i.groupId = L"group-1";
  ASSERT_EQ(mgr_.SendInvitation(&i, &tooLong, L"Smith; John"), 1);
  mgr_.OnInviteReceived(L"peer@example.test", L"peer-dev", "", helper_.sent[0].action.rawText, nullptr);
  ASSERT_EQ(sink_.items.size(), 1u);
  EXPECT_EQ(sink_.items[0].name, "Smith, John");
  EXPECT_EQ(sink_.items[0].text, "join, now");
  const COrvaNSDataBody b = SentBody(0);
  EXPECT_EQ(N(b.groupName), "a,group");
  EXPECT_EQ(N(b.groupId), "group-1");
  EXPECT_EQ(b.callId, 77);
}

TEST_F(NotificationMgr, ReceivedActionsBecomeItems) {
  COrvaNSDataBody b;
  b.meetingNumber = 42;
  b.typeCode = 9;
  b.senderId = L"sid";
  b.senderDeviceId = L"sdev";
  b.senderName = L"Sender";
  b.invitationText = L"hello";
  b.scheduleOption = 0x4000;
  b.isPhoneCall = 1;
  b.groupName = L"G";
  b.groupMemberCount = 3;
  b.groupId = L"gid";
  Jvt::CStringA body;
  b.FlatternToBodyString(&body);
  GroupRecord group{L"gid", L"G", 3};
  mgr_.OnInviteReceived(L"from@x", L"fdev", "caption", body, &group);
  mgr_.OnAcceptReceived(L"from@x", L"fdev", "caption", body);
  mgr_.OnDeclineReceived(L"from@x", L"fdev", "caption", body);
  mgr_.OnInviteReceived(L"from@x", L"fdev", "caption", ";;1;2", nullptr);  // does not parse
  mgr_.OnInviteReceived(L"from@x", L"fdev", "caption", "", nullptr);
  ASSERT_EQ(sink_.items.size(), 3u);
  const auto& inv = sink_.items[0];
  EXPECT_EQ(inv.what, "invite");
  EXPECT_EQ(inv.kind, 1);
  EXPECT_EQ(inv.sender, "from@x");
  EXPECT_EQ(inv.device, "fdev");
  EXPECT_EQ(inv.name, "Sender");
  EXPECT_EQ(inv.group, "gid/G/3");
  EXPECT_EQ(inv.number, 42);
  EXPECT_EQ(inv.typeCode, 9);
  EXPECT_EQ(inv.option, 0x4000);
  EXPECT_EQ(inv.isPhone, 1);
  EXPECT_EQ(inv.text, "hello");
  EXPECT_EQ(inv.raw, std::string(body.view()));
  EXPECT_EQ(sink_.items[1].what, "accept");
  EXPECT_EQ(sink_.items[1].kind, 2);
  EXPECT_EQ(sink_.items[2].what, "decline");
  EXPECT_EQ(sink_.items[2].kind, 3);
  EXPECT_EQ(sink_.items[2].number, 42);

  // Bodies handed in by the application, by command.
  const struct {
    int32_t command, result, kind;
  } rows[] = {{0, 1, 1}, {2, 1, 2}, {3, 1, 3}, {4, 0, 0}};
  for (const auto& row : rows) {
    b.command = row.command;
    b.FlatternToBodyString(&body);
    const size_t before = sink_.items.size();
    EXPECT_EQ(mgr_.NOS_Mobile_NotificationReceived(Jvt::UTF8ToWide(body.view())), row.result)
        << row.command;
    if (row.result != 0) {
      ASSERT_EQ(sink_.items.size(), before + 1);
      EXPECT_EQ(sink_.items.back().kind, row.kind);
      EXPECT_EQ(sink_.items.back().sender, "sid");
      EXPECT_EQ(sink_.items.back().group, row.command == 0 ? "gid/G/3" : "");
    } else {
      EXPECT_EQ(sink_.items.size(), before);
    }
  }
  EXPECT_EQ(mgr_.NOS_Mobile_NotificationReceived(L"broken"), 0);
  EXPECT_EQ(mgr_.NOS_Mobile_NotificationReceived(L""), 0);
}

TEST_F(NotificationMgr, SequenceTokensAndFixedAnswers) {
  EXPECT_GE(mgr_.GetSequence(), 0);
  EXPECT_LT(mgr_.GetSequence(), 1000);
  while (mgr_.GetSequence() != 999) mgr_.GetNextSequence();
  EXPECT_EQ(mgr_.GetNextSequence(), 0);
  EXPECT_EQ(mgr_.GetNextSequence(), 1);
  EXPECT_EQ(N(mgr_.GetStatusText()), "**NA**");

  std::vector<std::string> lines;
  outside::jvt::testing::set_log_capture([&](int, const char* line) { lines.emplace_back(line); });
  EXPECT_EQ(mgr_.NOS_Mobile_SetDeviceToken(L"device-token-secret", L"dev"), 1);
  EXPECT_EQ(mgr_.HasDeviceToken(), 1);
  EXPECT_EQ(mgr_.NOS_Mobile_UpdateDeviceToken(L"device-token-secret", L"dev", L"u"), 0);
  outside::jvt::testing::set_log_capture(nullptr);
  for (const auto& l : lines) EXPECT_EQ(l.find("device-token-secret"), std::string::npos) << l;
  EXPECT_EQ(mgr_.NOS_Mobile_SetDeviceToken(L"", L"dev"), 1);
  EXPECT_EQ(mgr_.HasDeviceToken(), 0);
  EXPECT_EQ(mgr_.NOS_Mobile_ClearDeviceToken(), 1);
  mgr_.Shutdown();
  EXPECT_EQ(mgr_.GetChannel(), nullptr);
}

}  // namespace
