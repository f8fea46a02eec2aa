// Records, request objects, constants, the fixed answers of the interfaces and the small helpers.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Common/print_message.h"
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppConstants.h"
#include "kestrinptappmodule/PTApp/KVPTAppRequests.h"
#include "kestrinptappmodule/PTApp/LogSafeText.h"
#include "kestrinptappmodule/PTApp/OrvaRoomMonitor.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/accounts/LoginType.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "platform/module/module.h"
#include "platform/paths/paths.h"
#include "tools/testing/files.h"

namespace ptapp_test {
namespace {

// Each record starts with its own defaults, and several are not zero. Clearing a record with zeros
// would therefore not give the same state: type starts at 1, encrypt at 2, result at -1 and
// loginType at 102.
TEST(PTAppRecords, Defaults) {
  RoomSystemCallInfo room;
  EXPECT_EQ(room.type, 1);
  EXPECT_EQ(room.encrypt, 2);
  EXPECT_FALSE(room.HasAddress());
  // The number alone counts as an address, although no other field of the record has been filled
  // in.
  room.e164num = L"123";
  EXPECT_TRUE(room.HasAddress());
  // The copy keeps type 1 and number 123, so changing its name must not break the match. Changing
  // the type from 1 to 2 afterwards must break it.
  RoomSystemCallInfo other = room;
  other.name = L"different";
  EXPECT_TRUE(room.Matches(other));
  other.type = 2;
  EXPECT_FALSE(room.Matches(other));

  AlertEventRecord alert;
  EXPECT_EQ(alert.value1, 1);
  EXPECT_EQ(alert.value3, -1);
  EXPECT_EQ(alert.value4, -1);
  LoginResponseRecord login;
  EXPECT_EQ(login.result, -1);
  EXPECT_EQ(login.value4, 100);
  EXPECT_EQ(login.user, nullptr);
  LaunchChatRecord chat;
  EXPECT_EQ(chat.loginType, 102);
  NOSDeviceRecord nos;
  EXPECT_EQ(nos.deviceType, 0);
  KVPTAppSettingsRecord big;
  // Both arrays are walked from end to end, so one element left without a starting value cannot
  // hide behind the others.
  for (const auto& p : big.pairs) EXPECT_TRUE(p.value == 0 && p.text.IsEmpty());
  for (int64_t v : big.scalars) EXPECT_EQ(v, 0);
  // Only the first argument, 3, is read back, as the reason. The account pointer stays null and
  // the first room text stays unset until someone fills them in.
  VideoCallJoinParam join(3, 1, 0);
  EXPECT_EQ(join.reason, 3);
  EXPECT_EQ(join.account, nullptr);
  EXPECT_FALSE(join.roomSettings.texts[0].has);
}

// One table covers the request kinds through their common base, so the loop can compare the shared
// fields without knowing the kind. A second part follows one request through completion, through
// cancellation and through completion without an operation.
TEST(PTAppRecords, RequestDefaultsAndCompletion) {
  // Every kind: an empty request id, result -1, its number and option 1.
  const std::vector<std::pair<KV_webservice::BaseRequest*, int>> kinds = {
      {new KV_webservice::ProfileAmendentRequest, 1},
      {new KV_webservice::UpdateSIPPhoneStatusRequest, 6},
      {new KV_webservice::UpdateDeviceInfoRequest, 7},
      {new KV_webservice::ResponseToRemoteControl, 11},
      {new KV_webservice::QRSetup_QueryParingCodeRequest, 15},
      {new KV_webservice::GetQRSettingsRequest, 27},
      {new KV_webservice::UpdatePrivacyStatusRequest, 50},
      {new KV_webservice::DownloadFromFileServer(1), 51},
      {new KV_webservice::EWSGetAccessTokenRequest, 101},
      {new KV_webservice::NotifyQR2RefreshSharingCodeRequest, 102},
      {new KV_webservice::FetchInfo4ClusterSwitch, 104},
      {new KV_webservice::GetMeetingDetailRequest, 105}};
  // The table holds plain owning pointers, and each request is freed at the end of its own pass.
  // The checks inside use EXPECT, which carries on after a failure, so a wrong field does not skip
  // the delete.
  for (auto [r, type] : kinds) {
    EXPECT_TRUE(r->requestId.IsEmpty());
    EXPECT_EQ(r->resultCode, -1);
    EXPECT_EQ(r->requestType, type);
    EXPECT_EQ(r->option, 1);
    EXPECT_EQ(r->flags, 0u);
    // Deleting through the base pointer depends on BaseRequest keeping a virtual destructor.
    delete r;
  }
  // The table above built this kind with 1, which equals the option of the other kinds. Building
  // it with 4 shows that the constructor's argument is really stored.
  EXPECT_EQ(KV_webservice::DownloadFromFileServer(4).option, 4);
  EXPECT_EQ(KV_webservice::UpdatePrivacyStatusRequest().loginType, 102);
  EXPECT_EQ(KV_webservice::GetMeetingDetailRequest().value1, 1);

  // An owner that counts what it receives. Its handler is passed on as a member pointer of the
  // base class, so the request can call it without knowing this local type.
  struct OwnerApp : CKVPTApp {
    using CKVPTApp::CKVPTApp;
    // Completion hands the request over, and the handler has to free it.
    void Done(KV_webservice::GetMeetingDetailRequest* r) {
      ++calls;
      delete r;
    }
    int calls = 0;
  };
  RecordingFactory f;
  OwnerApp app(&f);
  // The cast turns a member pointer of the derived class into one of CKVPTApp. Calling through it
  // is valid only while the object behind the pointer really is an OwnerApp, as app is here.
  const auto fn = static_cast<void (CKVPTApp::*)(KV_webservice::GetMeetingDetailRequest*)>(
      &OwnerApp::Done);
  auto* done = new MyGetMeetingDetailRequest(&app, fn);
  EXPECT_EQ(done->requestType, 105);
  // Done deletes the request during this call, so the pointer must not be used again. Only the
  // owner's counter is read afterwards.
  done->Complete();
  EXPECT_EQ(app.calls, 1);
  auto* cancelled = new MyGetMeetingDetailRequest(&app, fn);
  cancelled->SetCanceled();
  cancelled->Complete();  // never reaches the owner; the runner deletes a cancelled request
  EXPECT_EQ(app.calls, 1);
  // This request lives on the stack. That works because its operation is null, so Complete()
  // passes it to nobody who would delete it.
  DownloadDigitalSignageFromFileServer download(&app, nullptr, 3);
  EXPECT_EQ(download.option, 3);
  download.Complete();  // no operation set: nothing happens
  // The owner never received this request and no runner took part, so the test still owns it and
  // frees it here.
  delete cancelled;
}

// The four texts are name, jid, picture and phone number. An entry is appended when it brings a
// non-empty jid or phone number that the list does not hold yet. After the six calls below the
// list has 1, 1, 2, 2, 2 and then 3 entries.
TEST(PTAppRecords, AddInvitee) {
  InviteToVideoCallParam p;
  p.AddInvitee({L"a", L"j1", L"", L""});
  p.AddInvitee({L"b", L"j1", L"", L""});       // same jid, no phone: ignored
  ASSERT_EQ(p.invitees.size(), 1u);
  EXPECT_EQ(p.invitees[0].name, L"a");
  p.AddInvitee({L"c", L"j1", L"", L"555"});    // same jid, new phone: appended
  EXPECT_EQ(p.invitees.size(), 2u);
  p.AddInvitee({L"d", L"", L"", L"555"});      // phone known: ignored
  p.AddInvitee({L"e", L"", L"", L""});         // nothing to key on: ignored
  p.AddInvitee({L"f", L"j2", L"", L"555"});    // new jid
  ASSERT_EQ(p.invitees.size(), 3u);
  // Lookups return the earliest match. The jid j1 belongs to both a and c, and 555 to both c and
  // f, so a and c are found. An unknown jid gives a null pointer.
  EXPECT_EQ(p.FindByJid(L"j1")->name, L"a");
  EXPECT_EQ(p.FindByPhoneNumber(L"555")->name, L"c");
  EXPECT_EQ(p.FindByJid(L"zz"), nullptr);
}

TEST(PTAppRecords, GetInviteeReplacesTheOutputs) {
  InviteToVideoCallParam p;
  p.AddInvitee({L"Ann", L"", L"", L"+1555"});
  // The outputs start with old text, so a field the call forgot to write would show. Ann has
  // neither jid nor picture, and those two must come back empty instead of keeping their old
  // values.
  Jvt::CStringW name(L"old"), jid(L"old@h"), picture(L"pic"), phone(L"1");
  p.GetInvitee(0, &name, &jid, &picture, &phone);
  EXPECT_EQ(name, L"Ann");
  EXPECT_TRUE(jid.IsEmpty());
  EXPECT_TRUE(picture.IsEmpty());
  EXPECT_EQ(phone, L"+1555");
  // Past the count the outputs are emptied and nothing is read.
  p.GetInvitee(1, &name, &jid, &picture, &phone);
  // The list has one entry, so index 1 is the first one out of range. The name and phone outputs
  // still held Ann's values when the call began, which proves that they were cleared.
  EXPECT_TRUE(name.IsEmpty() && jid.IsEmpty() && picture.IsEmpty() && phone.IsEmpty());
}

// The addresses are joined with semicolons, without one at the end. Each row starts from old text,
// which shows that the list replaces the field instead of adding to it, and that an empty list
// clears it.
TEST(PTAppRecords, SetEmails) {
  const std::vector<std::pair<std::vector<Jvt::CStringW>, Jvt::CStringW>> rows = {
      {{}, L""}, {{L"a@x"}, L"a@x"}, {{L"a@x", L"b@y", L"c@z"}, L"a@x;b@y;c@z"}};
  for (const auto& [in, out] : rows) {
    InviteToVideoCallParam p;
    p.emails = L"old";
    p.SetEmails(in);
    EXPECT_EQ(p.emails, out);
  }
  auto* heap = new InviteToVideoCallParam;
  InviteToVideoCallParam::DeleteObject(heap);
}

// The login type decides which account field becomes the answer: 0 takes the Facebook id, 2 the
// profile's e-mail, 98 the partner's user id, and 95, 96, 100 and 101 the account's own e-mail.
// Types 97 and 102 leave the output alone. For 97 the method still answers true, so a true answer
// does not prove that the output was written.
TEST(PTAppRecords, GetSNSID) {
  struct row {
    int type;
    std::wstring want;
    bool answer;
  };
  const std::vector<row> rows = {{0, L"fb", true},    {2, L"g@x", true},  {95, L"e@x", true},
                                 {96, L"e@x", true},  {100, L"e@x", true}, {101, L"e@x", true},
                                 {98, L"partner", true}, {102, L"keep", true}, {97, L"keep", true}};
  for (const auto& r : rows) {
    Jvt::UserAccountRecord a;
    // Each candidate field gets a different text, so a value taken from the wrong field cannot
    // pass.
    a.loginType = r.type;
    a.facebookId = L"fb";
    a.profile.snsEmail = L"g@x";
    a.email = L"e@x";
    a.partnerUserId = L"partner";
    Jvt::CStringW out = L"keep";
    const bool answer = a.GetSNSID(&out);
    EXPECT_EQ(out, r.want.c_str()) << r.type;
    // Type 102 is judged by its own check below and not by the table's answer column.
    if (r.type != 102) {
      EXPECT_EQ(answer, r.answer) << r.type;
    }
    if (r.type == 102) {
      EXPECT_FALSE(answer);
    }
  }
}

TEST(PTAppRecords, CopiesShareNothing) {
  ScheduleForUser a;
  a.text0 = L"t0";
  for (int i = 0; i < 4; ++i) a.texts[i] = Jvt::IntToStringW(i);
  a.value1 = 1;
  a.value2 = 2;
  a.lists.text = L"n";
  a.lists.number1 = 3;
  a.lists.list1 = {L"x"};
  a.lists.list2 = {L"y", L"z"};
  a.lists.number2 = 4;
  ScheduleForUser b = a;
  // Equality is checked before the copy is changed. Otherwise a copy that had lost a field would
  // look just like one that was independent.
  EXPECT_EQ(a, b);
  // Changing every field of the copy leaves the source as it was.
  b.text0 += L"!";
  for (auto& t : b.texts) t += L"!";
  b.value1 = b.value2 = 9;
  b.lists.text += L"!";
  b.lists.number1 = b.lists.number2 = 9;
  b.lists.list1.front() += L"!";
  // The copy's list grows to three entries while the source must keep its two.
  b.lists.list2.push_back(L"w");
  EXPECT_EQ(a.text0, L"t0");
  EXPECT_EQ(a.texts[3], L"3");
  EXPECT_EQ(a.value1, 1);
  EXPECT_EQ(a.lists.text, L"n");
  EXPECT_EQ(a.lists.number1, 3);
  EXPECT_EQ(a.lists.number2, 4);
  EXPECT_EQ(a.lists.list1.front(), L"x");
  EXPECT_EQ(a.lists.list2.size(), 2u);
  // The target already holds a's lists, so this assignment has to replace old content: list2 goes
  // from two entries to three, and the result must equal b's lists exactly.
  StringWithTwoLists s = a.lists;
  s = b.lists;
  EXPECT_EQ(s, b.lists);
  KVPTAppKeyRecord k{1, L"t", {2, 3, 4, 5}};
  KVPTAppKeyRecord k2 = k;
  k2.text += L"x";
  EXPECT_EQ(k.text, L"t");
}

// The size is 5 * 2^30 = 5368709120 bytes, which needs more than 32 bits. A result cut to 32 bits
// would be 1073741824, so the comparison catches any narrowing on the way.
TEST(PTAppRecords, FileSizeOfASparseFile) {
  const std::string path = tqn::test::tmp_path("sparse.bin");
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Extending the file this way sets its length without writing the data, so the test does not
  // have to write five gigabytes.
  ASSERT_EQ(::ftruncate(fd, int64_t{5} << 30), 0);
  ::close(fd);
  EXPECT_EQ(GetFileSize64(Jvt::UTF8ToWide(path)), int64_t{5} << 30);
  // A missing file, an empty path and a null path all answer 0, so a caller cannot tell them from
  // an empty file by the size alone.
  EXPECT_EQ(GetFileSize64(Jvt::UTF8ToWide(path + ".missing")), 0);
  EXPECT_EQ(GetFileSize64(L""), 0);
  EXPECT_EQ(GetFileSize64(nullptr), 0);
}

// The reporter: records what it was given.
std::vector<std::wstring> g_reported;
// Keeps only the latest call, with the flag turned into text so that all three arguments fit in
// one vector. The returned 5 lets a test recognise that this function answered.
int FakeAddProperty(const wchar_t* name, const wchar_t* value, int flag) {
  g_reported = {name, value, std::to_wstring(flag)};
  return 5;
}

TEST(PTAppRecords, CrashReportAddProperty) {
  // Nothing loaded yet, though a reporter lies beside the program.
  ASSERT_TRUE(tqn::test::read_file(plat::paths::program_dir() + "/libqcrashreport.so").size() > 0);
  // The line above proved that the library file exists, so -1 here shows that the call does not
  // load a reporter by itself.
  EXPECT_EQ(CrashReport_AddProperty(L"a", L"b", 1), -1);

  // One loaded by the host program with a plain dlopen is found.
  const std::string path = plat::paths::program_dir() + "/libqcrashreport.so";
  // RTLD_LOCAL keeps the library's symbols out of the global scope, so the reporter has to be
  // found through its module. The handle is never closed, and the -1 above can therefore be seen
  // only before this line has run once in the process.
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  EXPECT_EQ(CrashReport_AddProperty(L"room", L"7", 2), 12);
  using last_fn = const wchar_t* (*)(int);
  // The library hands back its last arguments by index: 0 is the name, 1 the value and 2 the flag
  // as text.
  auto last = reinterpret_cast<last_fn>(::dlsym(h, "qcrash_test_last"));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(std::wstring(last(0)), L"room");
  EXPECT_EQ(std::wstring(last(1)), L"7");
  EXPECT_EQ(std::wstring(last(2)), L"2");
  // A null name is answered with -1 even though a reporter is loaded.
  EXPECT_EQ(CrashReport_AddProperty(nullptr, L"x", 0), -1);
}

TEST(PTAppRecords, CrashReportThroughABuiltInReporter) {
  plat::module::register_builtin("qCrashReport.dll",
                                 {{"crAddPropertyW", reinterpret_cast<void*>(&FakeAddProperty)}});
  plat::module::module_handle m = plat::module::load("qCrashReport.dll");
  ASSERT_NE(m, nullptr);
  // 5 is FakeAddProperty's answer. The shared library of the test above would have answered 12.
  EXPECT_EQ(CrashReport_AddProperty(L"name", L"value", 3), 5);
  EXPECT_EQ(g_reported, (std::vector<std::wstring>{L"name", L"value", L"3"}));
  plat::module::unload(m);
  // The registry keeps a built-in module for the process: the test of the reporter beside the
  // program expects none.
  EXPECT_TRUE(plat::module::testing::forget_builtin("qCrashReport.dll"));
}

// A built-in reporter, forgotten at the end like the one above.
TEST(PTAppRecords, LastNavigationAddressKeepsNoQueryAndAtMost127Characters) {
  plat::module::register_builtin("qCrashReport.dll",
                                 {{"crAddPropertyW", reinterpret_cast<void*>(&FakeAddProperty)}});
  plat::module::module_handle m = plat::module::load("qCrashReport.dll");
  ASSERT_NE(m, nullptr);
  // Drops what an earlier test reported, so the checks below see this test's calls only.
  g_reported.clear();
  RecordingFactory factory;
  TestApp app(&factory);
  const std::wstring base = L"https://example.test/";
  // The base has 21 characters, so 106 letters are added to reach exactly 127, the longest address
  // that is reported whole.
  const std::wstring a127 = base + std::wstring(127 - base.size(), L'a');
  PTApp_SetLastNavUrl(Jvt::CStringW(a127));
  EXPECT_EQ(g_reported, (std::vector<std::wstring>{L"Last_Nav_URL", a127, L"0"}));
  // With 128 characters the reporter still gets the first 127, but the answer is 0 and not the
  // reporter's 5.
  EXPECT_EQ(app.SetLastNavURLProperty(Jvt::CStringW(a127 + L"b")), 0);
  ASSERT_EQ(g_reported.size(), 3u);
  EXPECT_EQ(g_reported[1], a127);
  EXPECT_EQ(app.SetLastNavURLProperty(Jvt::CStringW(std::wstring(200, L'x'))), 0);
  EXPECT_EQ(g_reported[1], std::wstring(127, L'x'));
  // Everything from the question mark on is dropped, fragment included, so the token never reaches
  // the report. The address fits the limit, and the reporter's own answer comes back.
  EXPECT_EQ(app.SetLastNavURLProperty(L"https://example.test/page?token=secret#top"), 5);
  EXPECT_EQ(g_reported[1], L"https://example.test/page");
  // Cleared first, so an empty vector afterwards proves that an empty address is not reported at
  // all.
  g_reported.clear();
  PTApp_SetLastNavUrl(L"");
  EXPECT_TRUE(g_reported.empty());
  plat::module::unload(m);
  EXPECT_TRUE(plat::module::testing::forget_builtin("qCrashReport.dll"));
}

// ---- fixed answers ----

TEST_F(PTAppTest, FixedAnswersOfTheExtensionInterface) {
  TestApp app(&factory_);
  IKVPTAppAPIExt* ext = static_cast<IKVPTAppAPI*>(&app);
  const std::vector<std::pair<int, int (IKVPTAppAPIExt::*)()>> constants = {
      {1, &IKVPTAppAPIExt::ExtPlace06},
      {1, &IKVPTAppAPIExt::ExtPlace07},  {0, &IKVPTAppAPIExt::ExtPlace08},
      {1, &IKVPTAppAPIExt::ExtPlace10},  {1, &IKVPTAppAPIExt::ExtPlace11},
      {1, &IKVPTAppAPIExt::ExtPlace13},  {1, &IKVPTAppAPIExt::ExtPlace14},
      {1, &IKVPTAppAPIExt::ExtPlace17},  {1, &IKVPTAppAPIExt::ExtPlace18},
      {0, &IKVPTAppAPIExt::ExtPlace21},  {1, &IKVPTAppAPIExt::ExtPlace23},
      {1, &IKVPTAppAPIExt::ExtPlace24},  {1, &IKVPTAppAPIExt::ExtPlace25},
      {1, &IKVPTAppAPIExt::ExtPlace26},  {0, &IKVPTAppAPIExt::ExtPlace28},
      {0, &IKVPTAppAPIExt::ExtPlace29},  {0, &IKVPTAppAPIExt::ExtPlace30},
      {0, &IKVPTAppAPIExt::ExtPlace31},  {0, &IKVPTAppAPIExt::ExtPlace33},
      {1, &IKVPTAppAPIExt::ExtPlace34},
      {0, &IKVPTAppAPIExt::ExtPlace37},  {0, &IKVPTAppAPIExt::ExtPlace38},
  };
  // On failure the printed number is the row's position in the table and not the number in the
  // method's name: row 3, for example, is ExtPlace10.
  for (size_t i = 0; i < constants.size(); ++i) {
    EXPECT_EQ((ext->*constants[i].second)(), constants[i].first) << i;
  }
  EXPECT_TRUE(ext->ExtPlace12().IsEmpty());
  // The places that do nothing change nothing the object shows.
  const int mode = app.GetExtMode();
  // The user-service places are the white-label layer's; the base has none to give.
  EXPECT_EQ(app.CKVPTApp::GetUserService(), nullptr);
  // The qualified name switches off virtual dispatch, so the base class's own body runs even if a
  // derived class overrides it.
  app.CKVPTApp::InitUserService(nullptr);
  for (auto noop : {&IKVPTAppAPIExt::ExtPlace15,
                    &IKVPTAppAPIExt::ExtPlace16, &IKVPTAppAPIExt::ExtPlace22,
                    &IKVPTAppAPIExt::ExtPlace27, &IKVPTAppAPIExt::ExtPlace32,
                    &IKVPTAppAPIExt::ExtPlace35, &IKVPTAppAPIExt::ExtPlace40}) {
    (ext->*noop)();
  }
  EXPECT_EQ(app.GetExtMode(), mode);
  EXPECT_EQ(app.IsStarted(), false);
  EXPECT_TRUE(factory_.log.size() > 0);

  IOnPremVersionHelper* onprem = static_cast<IKVPTAppAPI*>(&app);
  EXPECT_EQ(onprem->OnPremPlace01(), 1);
  EXPECT_EQ(onprem->OnPremPlace02(), 1);
  onprem->OnPremPlace03();
  EXPECT_EQ(onprem->IsOnPremVersion(), 0);
  // 3 comes back as 1, so the answer is a yes or no and not the stored number. The variable is
  // global and has to return to 0 for the tests that follow.
  g_onPremVersion = 3;
  EXPECT_EQ(onprem->IsOnPremVersion(), 1);
  g_onPremVersion = 0;
}

TEST_F(PTAppTest, AccessorsBeforeStartUp) {
  TestApp app(&factory_);
  IKVPTAppAPI* api = &app;
  EXPECT_EQ(api->GetWebServiceAPI(), nullptr);
  EXPECT_EQ(api->GetExtMode(), 1);
  app.m_extMode = 4;
  EXPECT_EQ(api->GetExtMode(), 4);
  app.m_extCount = 8;
  app.m_extText = L"up";
  EXPECT_EQ(api->GetExtCount(), 8);
  EXPECT_EQ(api->GetExtText(), L"up");
  // Both helpers are the application object itself seen through another base class. The casts are
  // needed because a base part can have a different address from the whole object.
  EXPECT_EQ(api->GetProductHelper(), static_cast<IOrvaProductHelper*>(&app));
  EXPECT_EQ(api->GetGDPRConfirmer(), static_cast<Jvt::IJvtGDPRConfirmer*>(&app));
  EXPECT_EQ(api->GetPhoneNumberHelper(), app.m_phoneNumberHelper);
  EXPECT_EQ(api->GetMessageLoop(), Jvt::MessageLoop::current());
  EXPECT_EQ(api->IsAccountOptionBit4Set(), 0);
  // 0x10 is 1 << 4, so exactly bit 4 of the first option word is set.
  SetAccountOptionWords(app.m_accountMgr, 0x10, 0);
  EXPECT_EQ(api->IsAccountOptionBit4Set(), 1);
  RecordingSink sink;
  EXPECT_EQ(api->SetPTAppSink(&sink), 1);
  EXPECT_EQ(app.m_pKVPTAppSink, &sink);
  ITQNConfInstanceMgrSink* conf = &app;
  EXPECT_EQ(conf->IsJobModeProcess(), 0);
  EXPECT_EQ(conf->CanJoinMultiMeeting(), 0);
  // The two process flags are independent: this one allows several meetings but does not make the
  // process a job-mode one, which the log-service flag below does.
  app.m_isMultiJoinMeetingProcess = 1;
  EXPECT_EQ(conf->CanJoinMultiMeeting(), 1);
  EXPECT_EQ(conf->IsJobModeProcess(), 0);
  app.m_isLogServiceProcess = 1;
  EXPECT_EQ(conf->IsJobModeProcess(), 1);
  EXPECT_TRUE(conf->GetWebServiceText().IsEmpty());
  Jvt::CStringW home;
  app.GetLogHome(&home);
  EXPECT_FALSE(home.IsEmpty());
  EXPECT_EQ(app.InitWebDomain(L"https://x.test"), 0);  // no web service yet
}

// The notification helper's and the conference sink's forwarders answer what their managers
// answer, and the messenger hears of the helper's place 14 only once the device is registered.
TEST_F(PTAppTest, ForwardersAnswerFromTheirManagers) {
  TestApp app(&factory_);
  IOrvaNotificationHelper* helper = &app;
  ITQNConfInstanceMgrSink* conf = &app;
  Jvt::CStringW out = L"kept";
  // Without an active account the answer is 0 and the output is emptied. That differs from a
  // missing manager, where the next test sees the output left alone.
  EXPECT_EQ(helper->ForwardAccountQuery(&out), 0);
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_EQ(helper->ForwardABContactsQuery(&out), 0);
  EXPECT_EQ(conf->ForwardAccountOperation(&out), 0);
  // The three forwarders read three sources: the account's name, the phone jid and the account's
  // e-mail. The texts all differ, so a mix-up would show.
  SaveActiveAccount(100, L"Room 4", L"room4@example.test");
  KVPTAppDoubleAnswersForTesting().phoneJid = L"4711@phone.test";
  EXPECT_EQ(helper->ForwardAccountQuery(&out), 1);
  EXPECT_EQ(out, L"Room 4");
  EXPECT_EQ(helper->ForwardABContactsQuery(&out), 1);
  EXPECT_EQ(out, L"4711@phone.test");
  EXPECT_EQ(conf->ForwardAccountOperation(&out), 1);
  EXPECT_EQ(out, L"room4@example.test");
  for (const char* op : {"COrvaABContactsHelper::GetPhoneJid"}) {
    EXPECT_NE(IndexOf(factory_.log, op), factory_.log.size()) << op;
  }

  const std::string forwarded = "COrvaMessenger::ForwardFromNotificationHelper(t,3)";
  // deviceType still has its default 0, so the call is refused and nothing reaches the log.
  // IndexOf answers the log's size when the entry is absent.
  EXPECT_EQ(helper->ForwardToMessengerIfReady(L"t", 3), 0);
  EXPECT_EQ(IndexOf(factory_.log, forwarded), factory_.log.size());
  app.m_nosDeviceInfo.deviceType = 16;
  EXPECT_EQ(helper->ForwardToMessengerIfReady(L"t", 3), 1);
  EXPECT_NE(IndexOf(factory_.log, forwarded), factory_.log.size());
}

// Without their managers the forwarders answer 0 and touch nothing.
TEST_F(PTAppTest, ForwardersWithoutManagers) {
  // Must be set before the application object is built, because its constructor asks the factory
  // for the managers.
  factory_.fail_at = 0;  // the account manager
  TestApp app(&factory_);
  ASSERT_EQ(app.m_accountMgr, nullptr);
  Jvt::CStringW out = L"kept";
  EXPECT_EQ(static_cast<IOrvaNotificationHelper*>(&app)->ForwardAccountQuery(&out), 0);
  EXPECT_EQ(static_cast<ITQNConfInstanceMgrSink*>(&app)->ForwardAccountOperation(&out), 0);
  EXPECT_EQ(out, L"kept");
}

// ---- constants and helpers ----

TEST(PTAppConstants, StoredKeysStayAsTheyAre) {
  // The odd spellings in these keys are part of the stored data. Correcting one would leave values
  // saved under the old key unread.
  EXPECT_EQ(kvpt_const::kCallHistoryMissedCallCount, L"call_history_misssed_call_count");
  EXPECT_EQ(kvpt_const::kE911ServicePromptRead, L"e911_service_prompt_readed");
  EXPECT_EQ(kvpt_const::kConnectPabContactsPromptRead, L"connect_pab_contacts_prompt_readed");
  EXPECT_EQ(kvpt_const::kPrivateStorageNsSync, kvpt_const::kPrivateStorageNs);
  EXPECT_EQ(kvpt_const::kPrivateStorageNs, L"jabber:iq:private");
  EXPECT_EQ(kvpt_const::kAtAll, L".atall");
  EXPECT_EQ(kvpt_const::kConfFreeBusyStatus, L"com.orva.conf.general.settingex.freebusystatus");
  EXPECT_EQ(kvpt_const::kChangeUpdate, "update");
  EXPECT_TRUE(kvpt_const::kEmpty.IsEmpty());
  EXPECT_TRUE(WhiteLabelLanguage().IsEmpty());
  EXPECT_EQ(MonitorRecoveryThread().GetWindow(), 0u);
  EXPECT_TRUE(MonitorRecoveryThread().GetClassName().empty());
}

// 0 stays 0, 1 and 2 both give 2, and 3 gives 102. The texts 97 to 102 give their own number. The
// empty text, a leading space and a leading zero all end at 102, so the text is compared as a
// whole and not parsed as a number.
TEST(PTAppHelpers, LoginTypeFromString) {
  const std::vector<std::pair<std::wstring, int>> rows = {
      {L"0", 0},    {L"1", 2},     {L"2", 2},     {L"3", 102},  {L"97", 97},  {L"98", 98},
      {L"99", 99},  {L"100", 100}, {L"101", 101}, {L"102", 102}, {L"", 102},  {L" 97", 102},
      {L"097", 102}};
  for (const auto& [text, type] : rows) EXPECT_EQ(LoginTypeFromString(text.c_str()), type) << text;
}

TEST(PTAppHelpers, MergeMeetingJoinState) {
  // The table equals the larger of the two states, so the order of the arguments does not matter.
  const int want[3][3] = {{0, 1, 2}, {1, 1, 2}, {2, 2, 2}};
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) EXPECT_EQ(MergeMeetingJoinState(a, b), want[a][b]) << a << b;
  }
}

TEST(PTAppHelpers, IsTokenFresh) {
  // Turns seconds into the microseconds that the time type holds internally.
  const auto t = [](int64_t s) { return Jvt::Time::FromInternalValue(s * 1000000); };
  // The arguments are the time of issue, the lifetime in seconds and the present time. A zero time
  // of issue, a zero lifetime or a present earlier than the issue means not fresh.
  EXPECT_FALSE(IsTokenFresh(t(0), 100, t(10)));
  EXPECT_FALSE(IsTokenFresh(t(10), 0, t(10)));
  EXPECT_FALSE(IsTokenFresh(t(10), 100, t(9)));
  EXPECT_TRUE(IsTokenFresh(t(10), 30, t(39)));   // 30 stays 30
  EXPECT_FALSE(IsTokenFresh(t(10), 30, t(40)));
  EXPECT_TRUE(IsTokenFresh(t(10), 31, t(10)));   // 31 becomes 1
  EXPECT_FALSE(IsTokenFresh(t(10), 31, t(11)));
  // Lifetimes above 30 seconds are shortened by 30, so 3600 becomes 3570. A token issued at second
  // 10 is fresh at 3579 and no longer at 3580, because the end itself is excluded.
  EXPECT_TRUE(IsTokenFresh(t(10), 3600, t(10 + 3569)));
  EXPECT_FALSE(IsTokenFresh(t(10), 3600, t(10 + 3570)));
}

// A sensitive value is replaced by its length, and the key keeps its spelling, whatever its case.
// The value ends at an ampersand, a hash sign or a space, while a quoted one counts with its
// quotes: "a b" gives 5. Keys must match whole, so mytoken and tokenx are left alone.
TEST(PTAppHelpers, LogSafeText) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"https://x.test/j?confno=1&token=abcd&pwd=12", "https://x.test/j?confno=1&token=len:4&pwd=len:2"},
      {"--action=join --qak=K1 --pk=zz --tk=t", "--action=join --qak=len:2 --pk=len:2 --tk=len:1"},
      {"a?ACCESS_TOKEN=xyz#frag", "a?ACCESS_TOKEN=len:3#frag"},
      {"/password=\"a b\" rest", "/password=len:5 rest"},
      {"x?rtoken=&next=1", "x?rtoken=len:0&next=1"},
      {"mytoken=abc&tokenx=1", "mytoken=abc&tokenx=1"},
      {"plain text", "plain text"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(LogSafeText(std::string_view(in)), out) << in;
}

}  // namespace
}  // namespace ptapp_test
