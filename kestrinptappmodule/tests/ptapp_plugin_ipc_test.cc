// Messages to the desktop plug-ins between real processes: window peers own the companions' host
// windows and print every WM_COPYDATA they take (handle, word parameter, data word, byte count,
// bytes in hex).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/calendar/CalendarNeighbours.h"
#include "kestrinptappmodule/PTApp/COrvaLauncher3rdSdkIPC.h"
#include "kestrinptappmodule/PTApp/COutlookIPC.h"
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/PluginHostWindows.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/websvc/meeting_item.h"
#include "platform/win/win.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/wait.h"
#include "tools/testing/hex.h"
#include "tools/testing/win_peer.h"

namespace ptapp_test {
namespace {

namespace pw = plat::win;

constexpr char kOutlookClass[] = "OrvaOutLookPlugin_HostWindow";
constexpr char kLauncherClass[] = "OrvaLauncher3rdSdk_HostWindow";

using tqn::test::copydata_line;


class PluginIPCTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    app_ = std::make_unique<TestApp>(&factory_);
  }
  void TearDown() override {
    app_.reset();
    PTAppTest::TearDown();
  }
  std::unique_ptr<TestApp> app_;
};

TEST(PluginHandleText, DecimalNumbersOnly) {
  const struct {
    const wchar_t* text;
    uintptr_t window;
  } cases[] = {{L"", 0},        {L"123", 123},   {L"  42", 42},
               {L"12a", 0},     {L"-5", 0},      {L"0x10", 0},
               {L"99999999999999999999999", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(plugin_ipc::WindowOfHandleText(Jvt::CStringW(c.text)), c.window)
        << W(Jvt::CStringW(c.text));
  }
}

// Two calendar plug-ins get the same bytes; a handle text that names no window falls back to
// the broadcast; a named window alone gets its message; an empty text is its zero byte.
TEST_F(PluginIPCTest, CalendarPluginWindowsGetTheText) {
  tqn::test::win_peer first(WINPEER, {"--class", kOutlookClass});
  tqn::test::win_peer second(WINPEER, {"--class", kOutlookClass});
  ASSERT_EQ(first.windows().size(), 1u);
  ASSERT_EQ(second.windows().size(), 1u);
  const std::string text = "{\"a\":\"h\xc3\xa9llo\"}";
  for (const wchar_t* handle : {L"", L"12345", L"not a number"}) {
    EXPECT_EQ(app_->SendActionToCalendarPlugin(11, Jvt::UTF8ToWide(text), Jvt::CStringW(handle)), 1);
    EXPECT_EQ(first.next("copydata"), copydata_line(first.window(), 11, text)) << W(Jvt::CStringW(handle));
    EXPECT_EQ(second.next("copydata"), copydata_line(second.window(), 11, text));
  }
  // The named window only: the other's next message is the broadcast after it.
  const std::wstring named = std::to_wstring(second.window());
  EXPECT_EQ(app_->SendActionToCalendarPlugin(8, L"direct", Jvt::CStringW(named)), 1);
  app_->ForwardWebResultToCalendarPlugin(L"");
  EXPECT_EQ(second.next("copydata"), copydata_line(second.window(), 8, "direct"));
  EXPECT_EQ(second.next("copydata"), copydata_line(second.window(), 9, ""));
  EXPECT_EQ(first.next("copydata"), copydata_line(first.window(), 9, ""));
}

// The launcher's class gets action 10, the calendar plug-in nothing of it; the log keeps the
// text's length only.
TEST_F(PluginIPCTest, LauncherGetsActionTen) {
  tqn::test::win_peer launcher(WINPEER, {"--class", kLauncherClass});
  tqn::test::win_peer outlook(WINPEER, {"--class", kOutlookClass});
  const std::string text = "dovena://h/join?token=TOKEN-SECRET-8";
  tqn::test::log_capture cap;
  EXPECT_EQ(app_->SendMessageToLauncherSdk(Jvt::UTF8ToWide(text), Jvt::CStringW()), 1);
  EXPECT_EQ(launcher.next("copydata"), copydata_line(launcher.window(), 10, text));
  EXPECT_EQ(cap.count("INFO", "Send action =10and meassge = len:36 to OrvaLauncher3rdSdk"), 1u);
  EXPECT_EQ(tqn::test::count_in_log("TOKEN-SECRET-8"), 0);
  // The calendar plug-in's next message is the one sent to it after.
  app_->SendActionToCalendarPlugin(9, L"x", Jvt::CStringW());
  EXPECT_EQ(outlook.next("copydata"), copydata_line(outlook.window(), 9, "x"));
  // Without any host window nothing goes out.
  launcher.cmd("quit");
  ASSERT_TRUE(launcher.proc().wait_exit());
  EXPECT_EQ(app_->SendMessageToLauncherSdk(L"y", Jvt::CStringW()), 0);
}

// The local IPC window of this process (a test window whose procedure hands WM_COPYDATA to the
// application object) gets action 8 from the calendar plug-in, sent synchronously with the
// plug-in's host window handle: the plug-in has the meeting's JSON on that window during its send.
CKVPTApp* g_ipcApp = nullptr;

intptr_t IPCWindowProc(pw::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == pw::WM_COPYDATA && g_ipcApp != nullptr) {
    const auto* cds = reinterpret_cast<const pw::copy_data_struct*>(lparam);
    std::string bytes(static_cast<const char*>(cds->bytes), cds->size);
    bytes = bytes.substr(0, bytes.find('\0'));
    g_ipcApp->IPCActionReceived(static_cast<int32_t>(cds->data), Jvt::UTF8ToWide(bytes));
    return 1;
  }
  return pw::def_window_proc(w, message, wparam, lparam);
}

TEST_F(PluginIPCTest, MeetingRequestAnsweredDuringThePluginsSend) {
  tqn::test::win_peer plugin(WINPEER, {"--class", kOutlookClass});
  pw::wnd_class cls;
  cls.proc = IPCWindowProc;
  cls.class_name = L"QPPTAppIPC_Win_Test";
  pw::register_class(cls);
  const pw::hwnd ipc = pw::create_window_ex(0, L"QPPTAppIPC_Win_Test", L"", pw::WS_POPUP, 0, 0,
                                            1, 1, 0, nullptr, nullptr);
  ASSERT_NE(ipc, 0u);
  g_ipcApp = app_.get();
  const auto request = [&](const std::string& text) {
    plugin.cmd("copy " + std::to_string(ipc) + " 8 " + tqn::test::to_hex(text + '\0'));
    std::string answer;
    // This thread takes its messages until the plug-in's send has come back.
    EXPECT_TRUE(tqn::test::wait_until([&] {
      pw::msg m;
      while (pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE)) pw::dispatch_message(&m);
      for (const auto& line : plugin.lines()) {
        if (line.rfind("answer ", 0) == 0) answer = line;
      }
      return !answer.empty();
    }));
    return answer;
  };
  const std::string handle = std::to_string(plugin.window());
  request(handle + ";more");
  // The answer came during the send: the copy line before the send's answer.
  EXPECT_EQ(plugin.next("copydata"), copydata_line(plugin.window(), 8, "{}"));
  EXPECT_EQ(plugin.next("answer"), "answer 1 1 0");

  // With a meeting: its JSON, and the log never holds its password.
  outside::websvc::MeetingItem active;
  active.SetMeetingNumber(5);
  active.SetPassword(L"PW-IN-JSON-4");
  KVPTAppDoubleAnswersForTesting().confActiveItem = &active;
  std::string json;
  ASSERT_TRUE(CMeetingInfoSerializer::GetMeetingInfoInJson(&active, false, &json));
  ASSERT_NE(json.find("\"meetingPassword\":\"PW-IN-JSON-4\""), std::string::npos);
  const size_t before = plugin.lines().size();
  plugin.cmd("copy " + std::to_string(ipc) + " 8 " + tqn::test::to_hex(handle + '\0'));
  EXPECT_TRUE(tqn::test::wait_until([&] {
    pw::msg m;
    while (pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE)) pw::dispatch_message(&m);
    return plugin.lines().size() >= before + 2;
  }));
  EXPECT_EQ(plugin.next("copydata"), copydata_line(plugin.window(), 8, json));
  EXPECT_EQ(tqn::test::count_in_log("PW-IN-JSON-4"), 0);
  KVPTAppDoubleAnswersForTesting().confActiveItem = nullptr;
  g_ipcApp = nullptr;
  pw::destroy_window(ipc);
}

}  // namespace
}  // namespace ptapp_test
