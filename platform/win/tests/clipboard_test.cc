// The user's clipboard: text between two processes, one opener at a time, the stored size of a
// block, and emptying.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/win/clipboard.h"

namespace pw = plat::win;

namespace {

class PlatWinClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "clipboard-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    pw::set_clipboard_folder_for_testing(dir_);
  }
  void TearDown() override { pw::set_clipboard_folder_for_testing(""); }

  // A block of exactly these characters, without a terminator.
  static pw::hglobal Block(const std::wstring& chars) {
    pw::hglobal h = pw::global_alloc(pw::GMEM_MOVEABLE, chars.size() * sizeof(wchar_t));
    if (!chars.empty()) std::memcpy(pw::global_lock(h), chars.data(), chars.size() * sizeof(wchar_t));
    pw::global_unlock(h);
    return h;
  }
  static std::wstring Read() {
    std::wstring out;
    if (!pw::open_clipboard(0)) return L"<not opened>";
    if (pw::hglobal h = pw::get_clipboard_data(pw::CF_UNICODETEXT)) {
      const auto* p = static_cast<const wchar_t*>(pw::global_lock(h));
      const size_t n = pw::global_size(h) / sizeof(wchar_t);
      out.assign(p, n);
      pw::global_unlock(h);
    } else {
      out = L"<none>";
    }
    pw::close_clipboard();
    return out;
  }

  std::string dir_;
};

TEST_F(PlatWinClipboard, TextSetInOneProcessIsReadInAnother) {
  EXPECT_FALSE(pw::is_clipboard_format_available(pw::CF_UNICODETEXT));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int bad = 0;
    bad += !pw::open_clipboard(0);
    bad += !pw::empty_clipboard();
    bad += pw::set_clipboard_data(pw::CF_UNICODETEXT, Block(L"https://h/j/123456789?x \u00e9\U0001F600")) == nullptr;
    bad += !pw::close_clipboard();
    ::_exit(bad);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(pw::is_clipboard_format_available(pw::CF_UNICODETEXT));
  EXPECT_FALSE(pw::is_clipboard_format_available(pw::CF_TEXT));
  // The block handed out holds the text and one terminator, whatever the setter's block held.
  EXPECT_EQ(Read(), std::wstring(L"https://h/j/123456789?x \u00e9\U0001F600") + L'\0');
  // Emptied here, gone there too.
  ASSERT_TRUE(pw::open_clipboard(0));
  ASSERT_TRUE(pw::empty_clipboard());
  ASSERT_TRUE(pw::close_clipboard());
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) ::_exit(pw::is_clipboard_format_available(pw::CF_UNICODETEXT) ? 1 : 0);
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(PlatWinClipboard, OneOpenerAtATimeAcrossProcesses) {
  int to_child[2], to_parent[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(to_parent), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char c = pw::open_clipboard(0) ? 'o' : 'x';
    (void)!::write(to_parent[1], &c, 1);
    (void)!::read(to_child[0], &c, 1);  // holds it until told
    ::_exit(pw::close_clipboard() ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(to_parent[0], &c, 1), 1);
  ASSERT_EQ(c, 'o');
  EXPECT_FALSE(pw::open_clipboard(0));
  EXPECT_EQ(pw::last_error(), pw::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(pw::empty_clipboard());  // not open here
  ASSERT_EQ(::write(to_child[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(pw::open_clipboard(0));
  EXPECT_TRUE(pw::open_clipboard(0));    // the same opener again
  EXPECT_FALSE(pw::open_clipboard(42));  // another window of this process
  EXPECT_TRUE(pw::close_clipboard());
  EXPECT_FALSE(pw::close_clipboard());
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) ::close(fd);
}

TEST_F(PlatWinClipboard, TextEndsAtTheBlockOrItsFirstZero) {
  // A block without a terminator is read by its size only; one with a zero inside ends there.
  ASSERT_TRUE(pw::open_clipboard(0));
  pw::hglobal h = Block(L"12345");
  ASSERT_NE(pw::set_clipboard_data(pw::CF_UNICODETEXT, h), nullptr);
  ASSERT_TRUE(pw::close_clipboard());
  EXPECT_EQ(Read(), std::wstring(L"12345") + L'\0');
  ASSERT_TRUE(pw::open_clipboard(0));
  ASSERT_NE(pw::set_clipboard_data(pw::CF_UNICODETEXT, Block(std::wstring(L"ab\0cd", 5))), nullptr);
  ASSERT_TRUE(pw::close_clipboard());
  EXPECT_EQ(Read(), std::wstring(L"ab") + L'\0');
  // Without an open clipboard nothing is set or got; the caller keeps its block.
  pw::hglobal mine = Block(L"x");
  EXPECT_EQ(pw::set_clipboard_data(pw::CF_UNICODETEXT, mine), nullptr);
  EXPECT_EQ(pw::get_clipboard_data(pw::CF_UNICODETEXT), nullptr);
  EXPECT_EQ(pw::global_free(mine), nullptr);
}

}  // namespace
