// The conference-instance manager between its meeting instances and the application object:
// every forward of the instance sink reaches the application's place of the same role with its
// values unchanged and hands back that place's answer; the appended places the manager uses
// (launch parameters, the pool's two calls, the media API and the pass-through notices); the
// pool calls; the other instance-sink operations that do more than forward.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/confinstance/BuddyInvitationRecord.h"
#include "kestrinptappmodule/confinstance/ConfInstanceRecords.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/mediaapi/MediaAPIResponseHandler.h"
#include "kestrinptappmodule/tests/conf_mgr_test_support.h"
#include "outside/jvt/services.h"
#include "outside/websvc/launch_param.h"
#include "outside/websvc/meeting_item.h"

namespace {

using conf_test::U8;
// The overloads cover the integer widths the recorded lines need, so a new place can log a number
// without choosing a format. A uintptr_t value is cast to uint64_t before the call, because on a
// platform where the two are different types the call would be ambiguous.
std::string N(int64_t v) { return std::to_string(v); }
std::string N(uint64_t v) { return std::to_string(v); }
std::string N(int32_t v) { return std::to_string(v); }

// Its address is all the test uses: the manager must hand back this very object, and no response
// is ever sent through it.
class NullMediaHandler : public pt_media::IMediaAPIResponseHandler {
 public:
  void OnMediaAPIRequestHandled(const ConfMediaAPIResponseRecord&) override {}
};

// Every place a forward reaches records its values and answers a value of its own.
class ArgSink : public conf_test::RecordingMgrSinkBase {
 public:
  using RecordingMgrSinkBase::RecordingMgrSinkBase;
  // Place 38 hands out the address of this member, so the pointer stays valid as long as the sink
  // and must not be freed by the receiver.
  outside::websvc::MeetingItem fileItem;
  NullMediaHandler media;
  // Pointers in the order place 37 received them. The sink neither owns nor frees them, which lets
  // the tests pass items that live on the stack.
  std::vector<KV_webservice::IMeetingItem*> released;

  int OnConfParticipantsChanged(const Jvt::CStringW& id, int32_t c, const Jvt::CStringW& u,
                                const Jvt::CStringW& d) override {
    // A recorded line starts with the place's number, followed by the arguments in parameter
    // order. Places that answer an int return their number plus 100, so place 5 answers 105, and a
    // forward that lands on the wrong place shows up in the line and, where it is handed back, in
    // the answer.
    Rec("5(" + U8(id) + "," + N(c) + "," + U8(u) + "," + U8(d) + ")");
    return 105;
  }
  int HandleIPCMessage_ListBuddy(const Jvt::CStringW& id, uint64_t n, uintptr_t w,
                                 int32_t t) override {
    Rec("6(" + U8(id) + "," + N(n) + "," + N(static_cast<uint64_t>(w)) + "," + N(t) + ")");
    return 106;
  }
  int IPCMessage_OpenInviteRoomSystemCalloutTab(const Jvt::CStringW& id, uint64_t n, uintptr_t w,
                                                const RoomSystemCallInfo& d) override {
    // The device record is flattened in the order name, ip, e164num, type, encrypt. Two swapped
    // fields would change the line, for example "3,7" into "7,3".
    Rec("7(" + U8(id) + "," + N(n) + "," + N(static_cast<uint64_t>(w)) + "," + U8(d.name) + "," +
        U8(d.ip) + "," + U8(d.e164num) + "," + N(d.type) + "," + N(d.encrypt) + ")");
    return 107;
  }
  int HandleIPCMessage_CallCommand(const Jvt::CStringW& id, int32_t c) override {
    Rec("8(" + U8(id) + "," + N(c) + ")");
    return 108;
  }
  int OnConfEndSetting(int32_t v) override {
    Rec("9(" + N(v) + ")");
    return 109;
  }
  int OnConfStartSetting(int32_t v) override {
    Rec("10(" + N(v) + ")");
    return 110;
  }
  int OnAddClientLog(int32_t a, const Jvt::CStringW& p1, const Jvt::CStringW& p2,
                     const Jvt::CStringW& p3) override {
    // The instance side passes a record of six values, 37, a7, b7, c7, d7 and 7, but this place
    // takes four, so the expected line ends at c7.
    Rec("11(" + N(a) + "," + U8(p1) + "," + U8(p2) + "," + U8(p3) + ")");
    return 111;
  }
  int IPCMessage_ConfirmConfLeave(const Jvt::CStringW& r, int32_t l, int32_t e,
                                  uint64_t n) override {
    Rec("12(" + U8(r) + "," + N(l) + "," + N(e) + "," + N(n) + ")");
    return 112;
  }
  int OnUpdateKeyValueInfo(const Jvt::CStringW& k, const Jvt::CStringW& v) override {
    Rec("13(" + U8(k) + "," + U8(v) + ")");
    return 113;
  }
  int IPCMessage_NotifyStartLogin(int32_t r, const Jvt::CStringW& id, const Jvt::CStringW& pw,
                                  const Jvt::CStringW& pk, const Jvt::CStringW& wt,
                                  int64_t n) override {
    // The first value is a number here although the instance side passes the text "40", so the
    // manager has to convert it on the way.
    Rec("14(" + N(r) + "," + U8(id) + "," + U8(pw) + "," + U8(pk) + "," + U8(wt) + "," + N(n) +
        ")");
    return 114;
  }
  int OnPromptProxyAuth(int32_t t, const Jvt::CStringW& s, int32_t p,
                        const Jvt::CStringW& d) override {
    Rec("15(" + N(t) + "," + U8(s) + "," + N(p) + "," + U8(d) + ")");
    return 115;
  }
  int OnStartRecording(uint64_t n, const Jvt::CStringW& t, const Jvt::CStringW& p) override {
    Rec("16(" + N(n) + "," + U8(t) + "," + U8(p) + ")");
    return 116;
  }
  int OnSaveChat(uint64_t n, const Jvt::CStringW& t, const Jvt::CStringW& p) override {
    Rec("17(" + N(n) + "," + U8(t) + "," + U8(p) + ")");
    return 117;
  }
  int IPCMessage_UpgradeAccount(const Jvt::CStringW& p) override {
    Rec("18(" + U8(p) + ")");
    return 118;
  }
  int OnOpenUrlWithAuth(const Jvt::CStringW& u) override {
    Rec("19(" + U8(u) + ")");
    return 119;
  }
  int OnJoinFailForForceUpdate(uint64_t n, const Jvt::CStringW& pw, int32_t v) override {
    Rec("20(" + N(n) + "," + U8(pw) + "," + N(v) + ")");
    return 120;
  }
  int IPCMessage_UploadPicture(const Jvt::CStringW& p) override {
    Rec("21(" + U8(p) + ")");
    return 121;
  }
  int IPCMessage_UpdateProfileName(const Jvt::CStringW& f, const Jvt::CStringW& l) override {
    Rec("22(" + U8(f) + "," + U8(l) + ")");
    return 122;
  }
  int IPCMessage_LCPUpdated() override {
    Rec("23()");
    return 123;
  }
  int OnMeetingProcessEvent(intptr_t a, intptr_t b, intptr_t c) override {
    // The second argument is the address of a byte buffer and the third its length. The text is
    // built from both because the bytes need no terminating zero.
    const auto* bytes = reinterpret_cast<const char*>(b);
    Rec("24(" + N(a) + "," + std::string(bytes, static_cast<size_t>(c)) + "," + N(c) + ")");
    return 124;
  }
  int VTLS_NotifyCertItemVerifyFailed(const Jvt::TLSCertItem* i) override {
    // These fields are appended without U8 because they are already byte strings, while the
    // instance side fills its record with wide texts. The item is dereferenced unchecked, so the
    // manager must pass a real one.
    Rec("25(" + i->sn + "," + i->fp + "," + i->cafp + "," + i->dns + "," + i->issuer + "," +
        i->subject + "," + i->reqId + ")");
    return 125;
  }
  int IPCMessage_OpenLoginPanelForGuest(const Jvt::CStringW& u) override {
    Rec("26(" + U8(u) + ")");
    return 126;
  }
  int HandleIPCMessage_RealNameAuthInfo(int32_t l, const Jvt::CStringW& s,
                                        const Jvt::CStringW& b) override {
    Rec("27(" + N(l) + "," + U8(s) + "," + U8(b) + ")");
    return 127;
  }
  int OnMeetingProcessRecord(const MeetingProcessRecord& r) override {
    // The audio settings arrive as arrays, and the line keeps their layout: the numbers, then the
    // texts, then the two further numbers. Both loops leave a trailing comma for the value that
    // follows, so 1,0,1,1,0 and s1 to R end up directly before 3,-2.
    std::string line = "28(";
    for (int64_t v : r.numbers) line += N(v) + ",";
    for (const Jvt::CStringW& t : r.texts) line += U8(t) + ",";
    line += N(r.moreNumbers[0]) + "," + N(r.moreNumbers[1]) + ")";
    Rec(line);
    return 128;
  }
  int OnConfSinkNoop(const Jvt::CStringW& t) override {
    // Despite its name this place is a real target: the number text from OnJoinByNumberTarget
    // arrives here.
    Rec("29(" + U8(t) + ")");
    return 129;
  }
  int ReleaseMeetingItem(KV_webservice::IMeetingItem* item) override {
    // The item is logged without its address, which differs from run to run. Its identity is
    // checked through the released list instead.
    Rec("37");
    released.push_back(item);
    return 137;
  }
  KV_webservice::IMeetingItem* ReadMeetingItemFromFile(const Jvt::CStringW& p) override {
    Rec("38(" + U8(p) + ")");
    return &fileItem;
  }
  int InviteByEmailForConf(const Jvt::CStringW& id, const Jvt::CStringW& a, int32_t* e) override {
    // The e-mail code goes out through the pointer, separately from the answer 142, so the test
    // can tell whether both made it back to the caller.
    Rec("42(" + U8(id) + "," + U8(a) + ")");
    *e = 4242;
    return 142;
  }
  int ForwardToNotificationMgr(const InviteBuddyInfo& i, int32_t* e) override {
    // A code different from the 4242 of place 42 keeps the two invitation forwards from being
    // mistaken for one another.
    Rec("43(" + N(i.value1) + "," + N(i.value2) + "," + U8(i.text1) + "," + U8(i.text2) + ")");
    *e = 4343;
    return 143;
  }
  int OnFirstTimeCreateOrJoin(const Jvt::CStringW& id, uint64_t n, int32_t s) override {
    // The meeting number is an integer here, while OnConfStarted is called with the text "1028".
    // The manager converts it before forwarding.
    Rec("47(" + U8(id) + "," + N(n) + "," + N(s) + ")");
    return 147;
  }
  int OnStartSipVideoCallResult(const Jvt::CStringW& r, int32_t s, uint64_t n,
                                const Jvt::CStringW& p) override {
    Rec("69(" + U8(r) + "," + N(s) + "," + N(n) + "," + U8(p) + ")");
    return 169;
  }
  int OnJoinSipVideoCallResult(const Jvt::CStringW& r, int32_t s) override {
    Rec("70(" + U8(r) + "," + N(s) + ")");
    return 170;
  }
  int OnMeetingShareStatusChanged(int32_t s) override {
    Rec("72(" + N(s) + ")");
    return 172;
  }
  KV_webservice::ILaunchConfParam* CreateLaunchConfParam() override {
    Rec("74");
    // Whoever receives this object must call Release on it, as the sink keeps no pointer of its
    // own.
    return new outside::websvc::LaunchConfParam();
  }
  void ReleaseLaunchConfParam(KV_webservice::ILaunchConfParam* p) override {
    Rec("75");
    // There is no null check here, so the manager has to stop a null parameter before it gets this
    // far.
    p->Release();
  }
  int RequestPreScheduledMeetings(Jvt::CStringW* id, int32_t count) override {
    // The requested count is logged, and the request id travels back through the pointer next to
    // the answer 176.
    Rec("76(" + N(count) + ")");
    *id = L"req-76";
    return 176;
  }
  pt_media::IMediaAPIResponseHandler* GetMediaAPIWorker() override {
    Rec("82");
    return &media;
  }
  void OnFBUserJoined(uint64_t n, const Jvt::CStringW& u, const Jvt::CStringW& d) override {
    // Places without an answer are judged by their line alone. Their rows in the table carry -1 as
    // the answer.
    Rec("83(" + N(n) + "," + U8(u) + "," + U8(d) + ")");
  }
  void OnConfStatusReport(const ConfStatusRecord& s) override {
    Rec("84(" + N(s.statusCode) + "," + N(s.meetingNumber) + "," + U8(s.meetingId) + "," +
        U8(s.launchText) + "," + U8(s.extra1) + "," + U8(s.extra2) + ")");
  }
  void OnDataProtectorPasswordSent() override { Rec("85"); }
  Jvt::CStringW GetDataProtectorPassword() override {
    Rec("86");
    // The text is returned by value, and the manager copies it into the string its own caller
    // supplied.
    return L"dp-secret";
  }
};

// Members are destroyed in reverse order, so the manager goes first, while the sink and the log it
// reports to still exist. Keep mgr_ declared last.
class ConfMgrForwardsTest : public ::testing::Test {
 protected:
  // The manager gets nothing but the application sink; the other two arguments stay null because
  // these tests start no meeting process.
  void SetUp() override { mgr_.Init(&sink_, nullptr, nullptr); }
  std::vector<std::string> log_;
  ArgSink sink_{&log_};
  CTQNConfInstanceMgrImpl mgr_;
};

// Each forward of the instance sink with values of its own: the place it reaches, the values
// it arrives with and the answer it hands back (-1 for operations without one).
TEST_F(ConfMgrForwardsTest, EachForwardReachesItsPlaceWithItsValues) {
  CTQNConfInstanceMgrImpl& m = mgr_;
  // There is deliberately no terminating zero: the row passes length 3 and expects exactly "pay".
  const uint8_t payload[] = {'p', 'a', 'y'};
  // One row of the table. The call returns the forward's answer widened to int64_t; pointer
  // results become 1 or 0, and a wrong code written through an out pointer becomes -2, so a single
  // comparison covers all kinds of result.
  struct Forward {
    const char* name;
    std::function<int64_t()> call;
    const char* line;
    int64_t answer;
  };
  // The values differ within a row wherever the types allow it, so swapped arguments change the
  // line. The first row passes m1, 1001, 31 and 41 and expects them in that order at place 6. The
  // lambdas capture by reference, so the table must not outlive this test body.
  const Forward forwards[] = {
      {"OnGetBuddyList", [&] { m.OnGetBuddyList(L"m1", 1001, 31, 41); return -1; },
       "6(m1,1001,31,41)", -1},
      {"OnOpenInviteRoomSystemCalloutTab",
       [&] {
         m.OnOpenInviteRoomSystemCalloutTab(L"m2", 1002, 32,
                                            ConfRoomDeviceRecord{L"room", L"10.0.0.9", L"+4912",
                                                                 3, 7});
         return -1;
       },
       "7(m2,1002,32,room,10.0.0.9,+4912,3,7)", -1},
      {"OnCallCommand", [&] { m.OnCallCommand(L"m3", 33); return -1; }, "8(m3,33)", -1},
      {"OnConfPListChanged", [&] { return int64_t{m.OnConfPListChanged(L"m4", 34, L"fb4", L"sn4")}; },
       "5(m4,34,fb4,sn4)", 105},
      {"OnStartSetting", [&] { m.OnStartSetting(35); return -1; }, "10(35)", -1},
      {"OnEndSetting", [&] { m.OnEndSetting(36); return -1; }, "9(36)", -1},
      {"OnAddClientLog",
       [&] { m.OnAddClientLog(ConfClientLogRecord{37, L"a7", L"b7", L"c7", L"d7", 7}); return -1; },
       "11(37,a7,b7,c7)", -1},
      {"OnConfirmConfLeave", [&] { m.OnConfirmConfLeave(L"r8", 1, 38, 1008); return -1; },
       "12(r8,1,38,1008)", -1},
      {"OnUpdateKeyValue", [&] { m.OnUpdateKeyValue(L"k9", L"v9"); return -1; }, "13(k9,v9)", -1},
      {"OnNotifyStartLogin",
       [&] { m.OnNotifyStartLogin(L"40", L"m10", L"pw10", L"pk10", L"wt10", 1010); return -1; },
       "14(40,m10,pw10,pk10,wt10,1010)", -1},
      {"OnPromptProxyAuth", [&] { m.OnPromptProxyAuth(2, L"proxy11", 8011, L"d11"); return -1; },
       "15(2,proxy11,8011,d11)", -1},
      {"OnStartRecording", [&] { m.OnStartRecording(1012, L"t12", L"/r12"); return -1; },
       "16(1012,t12,/r12)", -1},
      {"OnSaveChat", [&] { m.OnSaveChat(1013, L"t13", L"/c13"); return -1; },
       "17(1013,t13,/c13)", -1},
      {"OnUpgradeAccount", [&] { m.OnUpgradeAccount(L"profile"); return -1; }, "18(profile)", -1},
      {"OnOpenUrlWithAuth", [&] { m.OnOpenUrlWithAuth(L"https://u15"); return -1; },
       "19(https://u15)", -1},
      {"OnJoinFailForForceUpdate", [&] { m.OnJoinFailForForceUpdate(1016, L"pw16", 1); return -1; },
       "20(1016,pw16,1)", -1},
      {"OnUploadPicture", [&] { m.OnUploadPicture(L"/p17.png"); return -1; }, "21(/p17.png)", -1},
      {"OnUpdateUserName", [&] { m.OnUpdateUserName(L"F18", L"L18"); return -1; }, "22(F18,L18)",
       -1},
      {"OnLaunchConfParamUpdated", [&] { m.OnLaunchConfParamUpdated(); return -1; }, "23()", -1},
      {"OnCustomMessage", [&] { m.OnCustomMessage(20, payload, 3); return -1; }, "24(20,pay,3)",
       -1},
      {"OnVTLSPrompt",
       [&] {
         // Seven different texts, so any two fields exchanged on the way to place 25 are noticed.
         m.OnVTLSPrompt(ConfVTLSCertRecord{L"sn", L"fp", L"cafp", L"dns", L"iss", L"subj", L"rq"});
         return -1;
       },
       "25(sn,fp,cafp,dns,iss,subj,rq)", -1},
      {"OnAudioConfigure",
       [&] {
         // Five flags, six texts and two numbers go in as named fields and come out of place 28 as
         // arrays. The negative last value also shows that the sign survives.
         m.OnAudioConfigure(ConfAudioConfigureRecord{1, 0, 1, 1, 0, L"s1", L"S", L"m1", L"M",
                                                     L"r1", L"R", 3, -2});
         return -1;
       },
       "28(1,0,1,1,0,s1,S,m1,M,r1,R,3,-2)", -1},
      {"OnOpenLoginPanelForGuest", [&] { m.OnOpenLoginPanelForGuest(L"sso23"); return -1; },
       "26(sso23)", -1},
      {"OnJoinByNumberTarget", [&] { m.OnJoinByNumberTarget(L"8824"); return -1; }, "29(8824)",
       -1},
      {"CreateLaunchConfParam",
       [&] {
         // The created object belongs to the caller, so it is released here directly. This does
         // not pass through the manager's release call, which is why the expected line is "74"
         // alone.
         KV_webservice::ILaunchConfParam* p = m.CreateLaunchConfParam();
         const bool made = p != nullptr;
         if (p != nullptr) p->Release();
         return int64_t{made ? 1 : 0};
       },
       "74", 1},
      {"SendEmailInvitation",
       [&] {
         // Starts different from 4242, so a code that is never written gives -2 instead of the
         // expected 142.
         int32_t code = 0;
         const int32_t r = m.SendEmailInvitation(L"m26", L"a@b26", &code);
         return code == 4242 ? int64_t{r} : -2;
       },
       "42(m26,a@b26)", 142},
      {"SendBuddyInvitation",
       [&] {
         // The two numbers and two texts all differ, and place 43 logs them as 27, 270, t27, u27.
         // As in the row above, the code must come back as well as the answer.
         BuddyInvitationRecord invitation;
         invitation.value1 = 27;
         invitation.value2 = 270;
         invitation.text1 = L"t27";
         invitation.text2 = L"u27";
         int32_t code = 0;
         const int32_t r = m.SendBuddyInvitation(invitation, &code);
         return code == 4343 ? int64_t{r} : -2;
       },
       "43(27,270,t27,u27)", 143},
      {"OnConfStarted", [&] { m.OnConfStarted(L"m28", L"1028", 1); return -1; }, "47(m28,1028,1)",
       -1},
      {"OnFBUserJoined", [&] { m.OnFBUserJoined(1029, L"fb29", L"dev29"); return -1; },
       "83(1029,fb29,dev29)", -1},
      {"ReadMeetingItemFromFile",
       [&] { return int64_t{m.ReadMeetingItemFromFile(L"/f30.xml") == &sink_.fileItem ? 1 : 0}; },
       "38(/f30.xml)", 1},
      {"OnConfStatusReport",
       [&] {
         // A filled record goes through as a whole, and place 84 writes its six fields in the
         // order given here.
         m.OnConfStatusReport(ConfStatusRecord{2, 1031, L"m31", L"lt31", L"e1", L"e2"});
         return -1;
       },
       "84(2,1031,m31,lt31,e1,e2)", -1},
      {"GetMediaAPIWorker", [&] { return int64_t{m.GetMediaAPIWorker() == &sink_.media ? 1 : 0}; },
       "82", 1},
      {"OnDataProtectorPasswordSent", [&] { m.OnDataProtectorPasswordSent(); return -1; }, "85",
       -1},
      {"OnStartSipVideoCallResult",
       [&] { m.OnStartSipVideoCallResult(L"sip34", 1, 1034, L"pw34"); return -1; },
       "69(sip34,1,1034,pw34)", -1},
      {"OnJoinSipVideoCallResult", [&] { m.OnJoinSipVideoCallResult(L"sip35", 1); return -1; },
       "70(sip35,1)", -1},
      {"OnRealNameAuthInfo",
       [&] { m.OnRealNameAuthInfo(ConfRealNameAuthRecord{1, L"https://s36", L"https://b36"}); return -1; },
       "27(1,https://s36,https://b36)", -1},
  };
  // Guards the table itself: dropping a row by accident fails here, and adding a forward means
  // raising the count.
  EXPECT_EQ(std::size(forwards), 36u);  // with the one the instances never call: 37
  for (const Forward& f : forwards) {
    // Names the row in a failure message, since all rows share the two expectations below.
    SCOPED_TRACE(f.name);
    // Cleared before each row so that the comparison demands exactly one line. A forward that
    // reached its place twice, or a second place as well, would fail.
    log_.clear();
    EXPECT_EQ(f.call(), f.answer);
    EXPECT_EQ(log_, std::vector<std::string>{f.line});
  }
  log_.clear();
  // The one operation outside the table. It must leave the log empty even though a sink is
  // attached.
  m.ReservedForManager();
  EXPECT_TRUE(log_.empty());

  // Without a sink nothing is forwarded and the answers are empty.
  CTQNConfInstanceMgrImpl bare;
  // A value no place writes, so finding -7 afterwards proves the code was left untouched.
  int32_t code = -7;
  EXPECT_EQ(bare.OnConfPListChanged(L"m", 1, L"u", L"s"), 0);
  EXPECT_EQ(bare.SendEmailInvitation(L"m", L"a", &code), 0);
  EXPECT_EQ(code, -7);
  EXPECT_EQ(bare.CreateLaunchConfParam(), nullptr);
  EXPECT_EQ(bare.ReadMeetingItemFromFile(L"/f"), nullptr);
  EXPECT_EQ(bare.GetMediaAPIWorker(), nullptr);
  // There is no answer to compare here; the call simply has to return without a sink to call.
  bare.OnJoinByNumberTarget(L"1");
  // Filled beforehand to show the difference from the code above: without a sink the password is
  // emptied, not left as it was.
  Jvt::CStringW password = L"kept";
  EXPECT_EQ(bare.GetDataProtectorPassword(&password), 0);
  EXPECT_TRUE(password.IsEmpty());
}

// The pool's sink: its request and its item release go to the application's places 76 and 37;
// its one event does nothing. The manager points the pool at itself in Init and clears it on
// the application's pool-clear request and in Uninit.
TEST_F(ConfMgrForwardsTest, PoolCallsAndItsSink) {
  // SetUp has already run Init, so the pool must have its sink by now.
  IQPPreScheduleConfPoolSink* poolSink = mgr_.PoolForTesting().GetSink();
  // The cast matters because the manager has several base classes, and the address of this base
  // can differ from that of the whole object.
  ASSERT_EQ(poolSink, static_cast<IQPPreScheduleConfPoolSink*>(&mgr_));
  Jvt::CStringW id;
  // The count 6 goes out and two things come back: the answer 176 and the id text that place 76
  // wrote.
  EXPECT_EQ(poolSink->RequestPreScheduledMeetings(&id, 6), 176);
  EXPECT_EQ(U8(id), "req-76");
  outside::websvc::MeetingItem item;
  poolSink->ReleaseMeetingItem(&item);
  poolSink->OnPoolEvent();
  // Three calls but two lines: OnPoolEvent reached no place.
  EXPECT_EQ(log_, (std::vector<std::string>{"76(6)", "37"}));
  // Comparing addresses shows that the item itself was handed on and not a copy.
  EXPECT_EQ(sink_.released, std::vector<KV_webservice::IMeetingItem*>{&item});

  // An instance's item with the pool flag goes through the pool's sink, without it straight.
  log_.clear();
  outside::websvc::MeetingItem fromPool;
  // The cast picks the instance sink's two-argument ReleaseMeetingItem. The pool's sink has one of
  // the same name that takes the item alone, and the manager implements both.
  static_cast<ITQNConfInstanceSink&>(mgr_).ReleaseMeetingItem(&fromPool, 1);
  // A null item with the pool flag set must stop in the manager. One "37" for two calls is the
  // proof.
  static_cast<ITQNConfInstanceSink&>(mgr_).ReleaseMeetingItem(nullptr, 1);
  EXPECT_EQ(log_, std::vector<std::string>{"37"});

  // Zero after SetUp shows that Init sets the sink without clearing the pool. The count then rises
  // by one for the clear request and by one more for Uninit.
  EXPECT_EQ(mgr_.PoolForTesting().ClearsForTesting(), 0u);
  mgr_.ClearPreScheduledPool();
  EXPECT_EQ(mgr_.PoolForTesting().ClearsForTesting(), 1u);
  mgr_.Uninit();
  EXPECT_EQ(mgr_.PoolForTesting().ClearsForTesting(), 2u);
}

// The data-protector password is a copy of place 86's text; a null launch-parameter release
// and a share change without an instance reach nothing.
TEST_F(ConfMgrForwardsTest, OperationsWithARuleOfTheirOwn) {
  Jvt::CStringW password;
  // Answers 1 when a sink supplied the text. The manager without a sink in the first test answers
  // 0 and empties the string.
  EXPECT_EQ(mgr_.GetDataProtectorPassword(&password), 1);
  EXPECT_EQ(U8(password), "dp-secret");
  mgr_.ReleaseLaunchConfParam(nullptr);
  // The log was not cleared since the password call, so this line checks both operations at once:
  // "86" arrived, and the null release added no "75".
  EXPECT_EQ(log_, std::vector<std::string>{"86"});
  log_.clear();
  // With no instance there is no share state to report, so place 72 must stay silent.
  mgr_.OnShareStatusChanged(nullptr);
  EXPECT_TRUE(log_.empty());
}

}  // namespace
