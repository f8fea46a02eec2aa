// Web pages in the default browser, the last navigation address, the module-wide accessors and
// the room device id's reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "outside/jvt/client_data.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "platform/clock/clock.h"
#include "platform/os/os.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/opener.h"

namespace ptapp_test {
namespace {

// The answers tell the outcomes apart: 0 when the address was opened, 6 when it was refused before
// the opener ran, and 7 when the opener itself failed. The first argument is a kind, and some
// kinds replace the given address by a page of their own.
TEST_F(PTAppTest, NavWebOpensOnlyWebAndMailAddresses) {
  TestApp app(&factory_);
  tqn::test::recording_opener opener;
  tqn::test::log_capture cap;
  // The query and the fragment must reach the browser unchanged, while the token inside the query
  // must not appear in the log, which is checked below.
  EXPECT_EQ(app.NavWebWithDefaultBrowser(5, L"https://example.test/p?t=tok-secret-9#frag"), 0);
  EXPECT_EQ(app.NavWebWithDefaultBrowser(5, L"mailto:?subject=a%20b"), 0);
  EXPECT_EQ(opener.arguments(),
            (std::vector<std::string>{"https://example.test/p?t=tok-secret-9#frag",
                                      "mailto:?subject=a%20b"}));
  EXPECT_EQ(tqn::test::count_in_log("tok-secret-9"), 0);
  // The last entry contains a web address but begins with a dash, so looking for a scheme anywhere
  // in the text would let it through to the opener as an option.
  for (const wchar_t* refused : {L"", L"file:///etc/passwd", L"/bin/sh", L"javascript:x",
                                 L"-x https://example.test/"}) {
    EXPECT_EQ(app.NavWebWithDefaultBrowser(5, refused), 6) << W(Jvt::CStringW(refused));
  }
  EXPECT_EQ(opener.arguments().size(), 2u);
  // The address is acceptable this time, so the 7 comes from the opener's exit code.
  opener.exit_with(1);
  EXPECT_EQ(app.NavWebWithDefaultBrowser(5, L"http://example.test/"), 7);
  // Without its own page a kind opens the address given; with one, its page.
  opener.exit_with(0);
  EXPECT_EQ(app.NavWebWithDefaultBrowser(13, L"https://example.test/dl"), 0);
  EXPECT_EQ(opener.arguments().back(), "https://example.test/dl");
  app.m_KVWebService = ws_.get();
  ws_->SetWebDomain(L"https://web.example.test");
  EXPECT_EQ(app.NavWebWithDefaultBrowser(3, L"https://example.test/dl"), 0);
  EXPECT_EQ(opener.arguments().back(), "https://web.example.test/support/down4j");
}

TEST_F(PTAppTest, AccessorsWithoutTheApplicationObject) {
  // The case makes sense just while no application object exists; one left over from elsewhere
  // would send the accessors down the other path.
  ASSERT_EQ(g_app, nullptr);
  tqn::test::recording_opener opener;
  EXPECT_EQ(PTApp_GetUISink(), nullptr);
  EXPECT_EQ(PTApp_GetMessenger(), nullptr);
  EXPECT_EQ(PTApp_GetDataHelper(), nullptr);
  EXPECT_EQ(PTApp_IsLoginType0(), 0);
  EXPECT_EQ(PTApp_IsLoginType2(), 0);
  // The outputs start with text, so the checks show that the accessors empty them and do not
  // merely leave them alone.
  Jvt::CStringW text = L"kept?";
  PTApp_GetWebURL(&text);
  EXPECT_TRUE(text.IsEmpty());
  text = L"kept?";
  PTApp_GetSSOURL(&text);
  EXPECT_TRUE(text.IsEmpty());
  // These calls return nothing to check; the point is that they come back without an application
  // object.
  PTApp_ReportSignInPageEvent(L"page", 1);
  PTApp_SetLastNavUrl(L"https://example.test/");
  EXPECT_EQ(PTApp_GetCryptoUtil(), nullptr);
  EXPECT_EQ(PTApp_GetAccountManager(), nullptr);
  EXPECT_EQ(PTApp_DeleteGoogleCalendarEvent(L"c", L"e"), 0);
  EXPECT_EQ(PTApp_CheckProxy("https://example.test/", 0), 0);
  EXPECT_EQ(PTApp_GetMeetingHelper(), nullptr);
  Jvt::CStringA credential = "kept";
  int64_t expires = 0;
  PTApp_GetMeetingCredential(&credential, &expires);
  EXPECT_TRUE(credential.IsEmpty());
  PTApp_EmptyHook();
  // 1 is the answer without an application object. The recording opener confirms that nothing was
  // opened on the way.
  EXPECT_EQ(PTApp_NavWebWithDefaultBrowser(L"https://example.test/"), 1);
  EXPECT_TRUE(opener.arguments().empty());
  EXPECT_EQ(PTApp_GetActiveConfInstance(), nullptr);
  ProfileItem entry;
  EXPECT_EQ(PTApp_GetListEntry(0, &entry), 0);
}

TEST_F(PTAppTest, AccessorsReachTheApplicationObject) {
  // Constructing the object is enough to make it reachable: the accessors below are not given it.
  TestApp app(&factory_);
  RecordingSink sink;
  app.SetPTAppSink(&sink);
  EXPECT_EQ(PTApp_GetUISink(), &sink);
  EXPECT_EQ(PTApp_GetDataHelper(), app.m_dataHelper);
  EXPECT_EQ(PTApp_GetAccountManager(), app.m_accountMgr);
  EXPECT_EQ(PTApp_GetMeetingHelper(), app.m_meetingMgr);
  // The doubles' account is of login type 102 and holds no messenger login.
  EXPECT_EQ(app.GetPTLoginType(), 102);
  EXPECT_EQ(PTApp_IsLoginType0(), 0);
  EXPECT_EQ(PTApp_IsLoginType2(), 0);
  EXPECT_EQ(PTApp_GetMessenger(), nullptr);
  ProfileItem entry;
  EXPECT_EQ(PTApp_GetListEntry(0, &entry), 0);
  EXPECT_EQ(PTApp_GetCryptoUtil(), nullptr);  // no web-service module before start-up
  // The crypto helper comes from the web-service module, so the same accessor that gave null now
  // gives an object.
  app.m_KVWebService = ws_.get();
  EXPECT_NE(PTApp_GetCryptoUtil(), nullptr);
  {
    // The block ends the recording before the rest of the case runs.
    tqn::test::recording_opener opener;
    EXPECT_EQ(PTApp_NavWebWithDefaultBrowser(L"https://example.test/x"), 0);
    EXPECT_EQ(opener.arguments(), std::vector<std::string>{"https://example.test/x"});
  }
  // With the web service taken away again, the sign-in page event still has to leave its one log
  // line.
  app.m_KVWebService = nullptr;
  tqn::test::log_capture cap;
  PTApp_ReportSignInPageEvent(L"google-page", 3);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OnSignInPageEvent]"), 1u);
}

// The messenger reads the time since the last input through the application object, 0 without.
TEST_F(PTAppTest, TheMessengerReadsTheIdleTimeThroughTheApplicationObject) {
  // The clock stands at 100000 ms and the last input at 40000 ms, so the idle time is 60000 ms. It
  // is 0 before the inner block and again after it, when the application object has been
  // destroyed.
  plat::clock::fake_clock clock(100000);
  plat::os::scoped_last_input input(40000);
  EXPECT_EQ(ns_orva_messager::GetSystemIdleMs(), 0);
  {
    TestApp app(&factory_);
    EXPECT_EQ(ns_orva_messager::GetSystemIdleMs(), 60000);
  }
  EXPECT_EQ(ns_orva_messager::GetSystemIdleMs(), 0);
}

TEST_F(PTAppTest, ClearRoomDeviceIdEmptiesTheCacheAndTheSetting) {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  ASSERT_NE(props, nullptr);
  // Stored before the application object exists, so the clearing has a real value to remove.
  props->SetStringValue(L"orvarooms.device.id", L"room-7", L"OrvaChat", 0);
  TestApp app(&factory_);
  // Construction may log calls of its own; clearing the log lets the next check demand exactly one
  // entry.
  factory_.log.clear();
  app.ClearRoomDeviceId();
  EXPECT_EQ(factory_.log, std::vector<std::string>{"CTQNConfInstanceMgr::ClearRoomDeviceId"});
  Jvt::CStringW value;
  props->GetStringValue(L"orvarooms.device.id", &value, L"OrvaChat");
  EXPECT_TRUE(value.IsEmpty());
}


// The buddy helper and the setting helper are two views of the same data helper, so both are
// compared with m_dataHelper.
TEST_F(PTAppTest, MemberAccessorsGiveTheMembers) {
  TestApp app(&factory_);
  // Without a messenger login the messenger stays hidden although it exists.
  EXPECT_EQ(app.GetMessenger(), nullptr);
  EXPECT_EQ(app.GetAccountManager(), app.m_accountMgr);
  EXPECT_EQ(app.GetMeetingMgr(), app.m_meetingMgr);
  EXPECT_EQ(app.GetBuddyHelper(), app.m_dataHelper);
  EXPECT_EQ(app.GetSettingHelper(), app.m_dataHelper);
  EXPECT_EQ(app.GetXmppMgr(), app.m_xmppMgr);
  EXPECT_EQ(app.GetABContactsHelper(), app.m_abContactsHelper);
  EXPECT_EQ(app.GetLinkCrawler_34(), app.m_linkCrawler);
  // No SIP call service: neither SIP calling nor the cloud PBX.
  EXPECT_EQ(app.IsSipCallEnabled(), 0);
  EXPECT_EQ(app.IsCloudPbxEnabled(), 0);
}

TEST_F(PTAppTest, CallOutStateNeedsARunningMeeting) {
  TestApp app(&factory_);
  // The doubles consult these shared answers when they are called, so changing a field affects the
  // application object that already exists.
  KVPTAppDoubleAnswers& a = KVPTAppDoubleAnswersForTesting();
  a.confCallOutInProgress = 1;
  a.confCallOutStatus = 3;
  // -5 is a marker: while no meeting runs, the status must not be written, although the doubles
  // have 3 ready.
  int32_t status = -5;
  {
    a.confInstanceEnded = 1;
    tqn::test::log_capture cap;
    EXPECT_EQ(app.IsActiveMeetingCallOutInProgress(&status), 0);
    EXPECT_EQ(status, -5);
    EXPECT_EQ(cap.count("ERROR", "[CTQNConfInstanceMgr::IsActiveMeetingCallOutInProgress] Error! "
                                 "failed to find active instance"),
              1u);
  }
  // Just the ended flag changes, so the answer 1 and the status 3 depend on the meeting running.
  a.confInstanceEnded = 0;
  EXPECT_EQ(app.IsActiveMeetingCallOutInProgress(&status), 1);
  EXPECT_EQ(status, 3);
}

TEST_F(PTAppTest, InComputerAudioReadsTheRunningMeetingsRecord) {
  TestApp app(&factory_);
  KVPTAppDoubleAnswers& a = KVPTAppDoubleAnswersForTesting();
  EXPECT_EQ(app.IsInComputerAudio(), 0);
  // The double's key is the record name and its section joined by "|".
  a.confRecords.push_back({L"recordkey.in.computer.audio|lcp.record.section.confagent", L"1"});
  EXPECT_EQ(app.IsInComputerAudio(), 1);
  // The record still says "1" here, so the 0 comes from the ended meeting. The flag is then reset
  // so that the last check depends on the value "0" alone.
  a.confInstanceEnded = 1;
  EXPECT_EQ(app.IsInComputerAudio(), 0);
  a.confInstanceEnded = 0;
  a.confRecords[0].second = L"0";
  EXPECT_EQ(app.IsInComputerAudio(), 0);
}

// Policy 67 decides; then the account name, the running meeting's entered name and the name
// saved for joins, in that order.
TEST_F(PTAppTest, CallerNameForRoomDevice) {
  TestApp app(&factory_);
  KVPTAppDoubleAnswers& a = KVPTAppDoubleAnswersForTesting();
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  ASSERT_NE(props, nullptr);
  // All three names exist from the start. Each later step takes away the one in front, so the
  // result moves from "Account" to "Entered" to "Saved".
  props->SetStringValue(L"com.orva.client.saved.username.forjoin", L"Saved", L"OrvaChat", 0);
  a.confRecords.push_back({L"user_input_name|lcp.record.section.pt", L"Entered"});
  SaveActiveAccount(100, L"Account", L"caller@example.test");
  Jvt::CStringW name(L"stale");
  // With the policy empty the output has to be cleared, not left at "stale", even though names are
  // available.
  Jvt::UpdateUserSettingAsText(67, L"", 0);
  app.GetCallerNameForRoomDevice(&name);
  EXPECT_TRUE(name.IsEmpty());
  Jvt::UpdateUserSettingAsText(67, L"1", 0);
  app.GetCallerNameForRoomDevice(&name);
  EXPECT_EQ(W(name), "Account");
  // Switches to an active account with no id, which leaves no account name and makes the entered
  // name next in line.
  Jvt::GetOrvaAccountManager()->SetActiveAccount(102, L"");
  app.GetCallerNameForRoomDevice(&name);
  EXPECT_EQ(W(name), "Entered");
  a.confInstanceEnded = 1;  // the entered name of an ended meeting is not read
  app.GetCallerNameForRoomDevice(&name);
  EXPECT_EQ(W(name), "Saved");
  // The policy and the saved name outlive the application object, so both are emptied for the
  // cases that follow.
  Jvt::UpdateUserSettingAsText(67, L"", 0);
  props->RemoveValue(L"com.orva.client.saved.username.forjoin", L"OrvaChat");
}


// Place 60: the running meeting's record store, the same store the entered name comes from;
// none once the meeting ended.
TEST_F(PTAppTest, ActiveInstanceRecordsAreTheRunningMeetingsStore) {
  TestApp app(&factory_);
  KVPTAppDoubleAnswers& a = KVPTAppDoubleAnswersForTesting();
  ITQNConfRecordStore* records = app.GetActiveInstanceRecords();
  ASSERT_NE(records, nullptr);
  // Writing and reading go through the same store. The read under another section answers 0, so
  // the section is part of what identifies a record.
  EXPECT_EQ(records->WriteRecord(L"user_input_name", L"Entered", L"lcp.record.section.pt"), 1);
  Jvt::CStringW value;
  EXPECT_EQ(records->ReadRecord(L"user_input_name", L"lcp.record.section.pt", &value), 1);
  EXPECT_EQ(W(value), "Entered");
  EXPECT_EQ(records->ReadRecord(L"user_input_name", L"lcp.record.section.confagent", &value), 0);
  a.confInstanceEnded = 1;
  EXPECT_EQ(app.GetActiveInstanceRecords(), nullptr);
  // The manager is taken away to try the null path and put back before the application object is
  // destroyed.
  CTQNConfInstanceMgr* kept = app.m_confInstanceMgr;
  app.m_confInstanceMgr = nullptr;
  EXPECT_EQ(app.GetActiveInstanceRecords(), nullptr);
  app.m_confInstanceMgr = kept;
}

// Sink places 45 and 49: the system text appends the OS text and the media text with ";"
// between; the device id is filled once from the room device id and then kept.
TEST_F(PTAppTest, SystemTextAndDeviceIdForTheMeetingProcess) {
  TestApp app(&factory_);
  KVPTAppDoubleAnswers& a = KVPTAppDoubleAnswersForTesting();
  a.osVersionText = L"Windows 10.0.19045";
  a.mediaSystemInfo = L"CPU Core:8 clientType=OrvaRooms";
  // The prefix shows that the text is appended to what the caller already has and does not replace
  // it.
  Jvt::CStringW text(L"pre:");
  EXPECT_EQ(app.GetSystemInfoText(&text), 1);
  EXPECT_EQ(W(text), "pre:Windows 10.0.19045;CPU Core:8 clientType=OrvaRooms");
  a.osVersionText.Empty();
  a.mediaSystemInfo.Empty();
  // With both parts empty the separator is still written, so the result is ";" and not an empty
  // text.
  text.Empty();
  EXPECT_EQ(app.GetSystemInfoText(&text), 1);  // always reports success
  EXPECT_EQ(W(text), ";");

  // Cleared so that the count below covers just the next calls: two reads of the device id must
  // ask the instance manager once.
  factory_.log.clear();
  EXPECT_EQ(W(app.GetNotificationHelperText()), "room-device");
  EXPECT_EQ(W(app.GetNotificationHelperText()), "room-device");
  EXPECT_EQ(std::count(factory_.log.begin(), factory_.log.end(),
                       "CTQNConfInstanceMgr::GetRoomDeviceId"),
            1);
  // An id that is already filled in is returned as it stands, without asking for the room device
  // id.
  app.m_nosDeviceInfo.deviceId = L"given-by-ui";
  EXPECT_EQ(W(app.GetNotificationHelperText()), "given-by-ui");
  // With the flag the client GUID answers unless the host's option bit 1 says otherwise.
  Jvt::IOrvaClientData* data = Jvt::GetOrvaClientData();
  ASSERT_NE(data, nullptr);
  const uint64_t word = data->GetOptionWord();
  // The mask is 64 bits wide, so clearing bit 1 keeps the upper half of the option word. With the
  // bit clear the client GUID answers, with it set the stored device id does.
  data->SetOptionWord(word & ~uint64_t{2});
  EXPECT_EQ(W(app.GetNOSDeviceID(1)), "{client-guid}");
  data->SetOptionWord(word | 2);
  EXPECT_EQ(W(app.GetNOSDeviceID(1)), "given-by-ui");
  // The option word belongs to shared client data, so the value saved above is written back.
  data->SetOptionWord(word);
}

TEST_F(PTAppTest, NotificationStatusTextForTheMeetingProcess) {
  TestApp app(&factory_);
  EXPECT_EQ(app.IsWebServiceLoginForConf(), app.IsOrvaWebServiceLogin());
  COrvaNotificationMgr* kept = app.m_notificationMgr;
  // Without a notification manager the text is the placeholder "**NA**" and not empty. The pointer
  // is restored before the application object goes.
  app.m_notificationMgr = nullptr;
  EXPECT_EQ(W(app.GetNotificationStatusText()), "**NA**");
  app.m_notificationMgr = kept;
}

}  // namespace
}  // namespace ptapp_test
