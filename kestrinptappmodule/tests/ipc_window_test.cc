// The local IPC window: requests sent by another process of the user (the window peer) reach
// the application object's sink with their action codes and their text, cut safely.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/ipc/PTAppIPCSink.h"
#include "kestrinptappmodule/ipc/QPPTAppIPCWin.h"
#include "platform/win/win.h"
#include "tools/testing/hex.h"
#include "tools/testing/wait.h"
#include "tools/testing/win_peer.h"

namespace pw = plat::win;

namespace {

class Sink final : public IQPPTAppIPCSink {
 public:
  void IPCActionReceived(int32_t action, const Jvt::CStringW& params) override {
    calls.emplace_back(action, params.str());
  }
  std::vector<std::pair<int32_t, std::wstring>> calls;
};

class IPCWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_.sink = &sink_;
    g_ipcWindowPair = &record_;
    window_ = win_.AllocateWnd(L"OrvaIPCTestClass", &sink_);
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override {
    win_.DestroyWindow(window_);
    g_ipcWindowPair = nullptr;
  }

  // The peer sends WM_COPYDATA (bytes as hex, "-" for none) and this thread takes its messages
  // until the send's answer came back; the procedure's result.
  std::string Send(tqn::test::win_peer& peer, uint32_t code, const std::string& hex) {
    size_t seen = 0;
    for (const auto& line : peer.lines()) seen += line.rfind("answer ", 0) == 0 ? 1 : 0;
    peer.cmd("copy " + std::to_string(window_) + " " + std::to_string(code) + " " + hex);
    std::string answer;
    EXPECT_TRUE(tqn::test::wait_until([&] {
      pw::msg m;
      while (pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE)) pw::dispatch_message(&m);
      size_t n = 0;
      for (const auto& line : peer.lines()) {
        if (line.rfind("answer ", 0) == 0 && ++n > seen) answer = line;
      }
      return !answer.empty();
    }));
    return answer;
  }

  Sink sink_;
  KVPTAppIPCWindowPair record_;
  QPPTAppIPC_Win win_;
  uintptr_t window_ = 0;
};

TEST_F(IPCWindowTest, RequestCodesBecomeActionsOrAreDropped) {
  tqn::test::win_peer peer(WINPEER, {"--class", "IPCWindowTestPeer"});
  const std::string text = "--cid=1 \xC3\xA9\xE4\xBC\x9A";  // UTF-8, widened on the way in
  const std::wstring wide = L"--cid=1 \u00e9\u4f1a";
  struct Case {
    uint32_t code;
    int32_t action;  // -1: no call
  };
  const Case cases[] = {{1, 1},  {2, 2},  {3, 0},  {4, 3},   {5, -1},  {6, 6},  {7, 7},
                        {8, 8},  {9, 9},  {10, 10}, {11, 11}, {12, -1}, {0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    sink_.calls.clear();
    EXPECT_EQ(Send(peer, c.code, tqn::test::to_hex(text + '\0')), "answer 1 0 0");
    if (c.action < 0) {
      EXPECT_TRUE(sink_.calls.empty());
    } else {
      ASSERT_EQ(sink_.calls.size(), 1u);
      EXPECT_EQ(sink_.calls[0].first, c.action);
      EXPECT_EQ(sink_.calls[0].second, wide);
    }
  }
  peer.cmd("quit");
}

TEST_F(IPCWindowTest, NullDataAnswersZeroAndNoSinkAnswersOne) {
  tqn::test::win_peer peer(WINPEER, {"--class", "IPCWindowTestPeer"});
  EXPECT_EQ(Send(peer, 1, "-"), "answer 1 0 0");
  EXPECT_TRUE(sink_.calls.empty());

  record_.sink = nullptr;
  EXPECT_EQ(Send(peer, 1, tqn::test::to_hex(std::string("x\0", 2))), "answer 1 1 0");
  g_ipcWindowPair = nullptr;
  EXPECT_EQ(Send(peer, 1, tqn::test::to_hex(std::string("x\0", 2))), "answer 1 1 0");
  EXPECT_TRUE(sink_.calls.empty());
  peer.cmd("quit");
}

TEST_F(IPCWindowTest, TextIsCutAtItsFirstZeroByteAndNeverReadPastTheBytesSent) {
  tqn::test::win_peer peer(WINPEER, {"--class", "IPCWindowTestPeer"});
  EXPECT_EQ(Send(peer, 1, tqn::test::to_hex(std::string("ab\0cd\0", 6))), "answer 1 0 0");
  EXPECT_EQ(Send(peer, 1, tqn::test::to_hex("no-terminator")), "answer 1 0 0");
  EXPECT_EQ(Send(peer, 1, tqn::test::to_hex(std::string("\0tail", 5))), "answer 1 0 0");
  ASSERT_EQ(sink_.calls.size(), 3u);
  EXPECT_EQ(sink_.calls[0].second, L"ab");
  EXPECT_EQ(sink_.calls[1].second, L"no-terminator");
  EXPECT_EQ(sink_.calls[2].second, L"");
  peer.cmd("quit");
}

// The same procedure with the bytes in this process: a text without a zero byte is read within
// its size only (the sanitizer sees any read past it).
TEST_F(IPCWindowTest, InProcessTextWithoutZeroByteStaysWithinItsSize) {
  std::vector<char> bytes = {'a', 'b', 'c'};
  pw::copy_data_struct cds{1, static_cast<uint32_t>(bytes.size()), bytes.data()};
  EXPECT_EQ(pw::send_message(window_, pw::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cds)), 0);
  ASSERT_EQ(sink_.calls.size(), 1u);
  EXPECT_EQ(sink_.calls[0].second, L"abc");
  EXPECT_EQ(pw::send_message(window_, pw::WM_COPYDATA, 0, 0), 1);  // no structure
}

TEST_F(IPCWindowTest, SecondWindowReusesTheClassAndForeignProcedureIsReplaced) {
  pw::wnd_class cls;
  ASSERT_TRUE(pw::get_class_info(KVPTModuleInstance(), L"OrvaIPCTestClass", &cls));
  EXPECT_EQ(cls.proc, &pw::def_window_proc);
  const uintptr_t second = win_.AllocateWnd(L"OrvaIPCTestClass", &sink_);
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, window_);
  EXPECT_TRUE(win_.IsWindow(window_));
  EXPECT_TRUE(win_.IsWindow(second));
  EXPECT_EQ(pw::ex_style(second), pw::WS_EX_TOOLWINDOW);
  EXPECT_EQ(pw::style(second) & pw::WS_POPUP, pw::WS_POPUP);
  win_.DestroyWindow(second);
  EXPECT_FALSE(win_.IsWindow(second));

  // A class of that name registered with another procedure is replaced by the default one.
  pw::wnd_class other;
  other.proc = [](pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
    return pw::def_window_proc(w, m, wp, lp);
  };
  other.instance = KVPTModuleInstance();
  other.class_name = L"OrvaIPCForeignClass";
  ASSERT_NE(pw::register_class(other), 0);
  const uintptr_t third = win_.AllocateWnd(L"OrvaIPCForeignClass", &sink_);
  ASSERT_NE(third, 0u);
  ASSERT_TRUE(pw::get_class_info(KVPTModuleInstance(), L"OrvaIPCForeignClass", &cls));
  EXPECT_EQ(cls.proc, &pw::def_window_proc);
  // Its requests still reach the sink through the window's own procedure.
  pw::copy_data_struct cds{4, 2, "z"};
  EXPECT_EQ(pw::send_message(third, pw::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cds)), 0);
  ASSERT_EQ(sink_.calls.size(), 1u);
  EXPECT_EQ(sink_.calls[0].first, 3);
  win_.DestroyWindow(third);
}

}  // namespace
