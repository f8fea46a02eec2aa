#include "Common/dwx_util.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "Common/dwx_settings.h"
#include "Common/tests/problem_log.h"
#include "platform/os/os.h"
#include "platform/process/process_query.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace {

using tqn::test::peer_t;

// Waits (bounded) until the process runs `exe` (after exec).
bool wait_exec(pid_t pid, const std::string& exe) {
  return tqn::test::wait_until([&] { return plat::process::executable_name(pid) == exe; });
}

// The peer ended (bounded wait) through SIGKILL.
bool killed_by_sigkill(peer_t& p) {
  return p.wait_exit() && WIFSIGNALED(p.exit_status()) && WTERMSIG(p.exit_status()) == SIGKILL;
}

// A copy of a long-running helper under a name longer than the kernel's 15-character comm.
struct target_binary {
  std::string dir, name, path;
  target_binary() {
    char tmpl[] = "/tmp/tqn-kill-XXXXXX";
    dir = ::mkdtemp(tmpl);
    ::chmod(dir.c_str(), 0755);
    name = "tqn-kill-target-" + std::to_string(::getpid());
    path = dir + "/" + name;
    std::filesystem::copy_file("/bin/sleep", path);
    ::chmod(path.c_str(), 0755);
  }
  ~target_binary() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

class DwxUtil : public ::testing::Test {
 protected:
  void SetUp() override {
    dwx_settings::instance().init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
    dwx_util::forget_os_for_test();
  }
  void TearDown() override { dwx_util::forget_os_for_test(); }
};

TEST_F(DwxUtil, KillByNameWithAndWithoutTheSessionFilter) {
  target_binary bin;
  peer_t here(bin.path, {"60"});
  peer_t other(SETSID_PROGRAM, {bin.path, "60"});
  ASSERT_TRUE(here.started());
  ASSERT_TRUE(other.started());
  ASSERT_TRUE(wait_exec(here.pid(), bin.name));
  ASSERT_TRUE(wait_exec(other.pid(), bin.name));
  ASSERT_NE(plat::process::session_id(other.pid()), plat::process::session_id(0));

  EXPECT_TRUE(dwx_util::kill_process(bin.name, plat::process::session_id(0)));
  EXPECT_TRUE(killed_by_sigkill(here));
  EXPECT_TRUE(other.running());

  // Any session; the Windows form of the name matches too.
  EXPECT_TRUE(dwx_util::kill_process(bin.name + ".EXE", -1));
  EXPECT_TRUE(killed_by_sigkill(other));
}

TEST_F(DwxUtil, KillSkipsWhatItCannotSignalAndGoesOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run processes as another user";
  target_binary bin;
  // Every process this test starts is ended and reaped on every way out of it.
  peer_t mine(bin.path, {"60"});  // root's: not the killer's to signal
  peer_t theirs(SETPRIV_PROGRAM, {"--reuid=65534", "--regid=65534", "--clear-groups", bin.path, "60"});
  ASSERT_TRUE(wait_exec(mine.pid(), bin.name));
  ASSERT_TRUE(wait_exec(theirs.pid(), bin.name));
  // The walk runs as the other user (in a program of its own: a fork of this threaded process
  // could inherit a lock some other thread held), so the first process it meets may be the one
  // it cannot end; the other must still be ended.
  // The build tree may not be reachable for that user: run a copy from the temporary folder.
  const std::string helper = bin.dir + "/kill-helper";
  std::filesystem::copy_file(KILL_HELPER, helper);
  ::chmod(helper.c_str(), 0755);
  peer_t killer(SETPRIV_PROGRAM, {"--reuid=65534", "--regid=65534", "--clear-groups", helper, bin.name});
  ASSERT_TRUE(killer.started());
  ASSERT_TRUE(killer.wait_exit());
  const int status = killer.exit_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(killed_by_sigkill(theirs)) << theirs.exit_status();
  EXPECT_TRUE(mine.running());
}

TEST(ProcessNames, FullExecutableNamesMatchIgnoringCase) {
  struct row {
    const char* exe;
    const char* wanted;
    bool match;
  } rows[] = {
      {"skylent", "skylent", true},          {"skylent", "Skylent.exe", true},
      {"Skylent.exe", "skylent.EXE", true},  {"skylent", "skylent.ex", false},
      {"skylent-helper", "skylent", false},  {"skylent", "skylent-helper", false},
      {"", "", false},                       {"a-very-long-program-name", "A-VERY-LONG-PROGRAM-NAME", true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(plat::process::executable_name_matches(r.exe, r.wanted), r.match) << r.exe << " " << r.wanted;
  }
  // Nothing of that name: the walk still happens.
  EXPECT_TRUE(dwx_util::kill_process("no-such-program-" + std::to_string(::getpid()), -1));
}

TEST_F(DwxUtil, ParentProcessIsTheRealParent) {
  peer_t sleeper("/bin/sleep", {"60"});
  ASSERT_TRUE(sleeper.started());
  const pid_t child = sleeper.pid();
  EXPECT_EQ(dwx_util::get_parent_process_id(child), ::getpid());
  EXPECT_EQ(dwx_util::get_parent_process_id(0), ::getppid());
  EXPECT_EQ(plat::process::session_id(child), ::getsid(0));
  sleeper.stop();
  EXPECT_EQ(dwx_util::get_parent_process_id(child), 0);  // gone
}

TEST_F(DwxUtil, VersionCodesAndTexts) {
  struct row {
    plat::os::version_t v;
    uint8_t product;
    uint16_t arch;
    int32_t code;
    std::wstring text;
  } rows[] = {
      {{10, 0, 19045}, plat::os::kWorkstation, plat::os::kArchAmd64, 100,
       L"Microsoft Windows 10  (build 19045), 64-bit"},
      {{10, 0, 17763}, plat::os::kServer, plat::os::kArchAmd64, 100,
       L"Microsoft Windows Server 2016  (build 17763), 64-bit"},
      {{6, 3, 9600}, plat::os::kWorkstation, plat::os::kArchX86, 63,
       L"Microsoft Windows 8.1 Professional (build 9600), 32-bit"},
      {{6, 1, 7601}, plat::os::kWorkstation, plat::os::kArchAmd64, 61,
       L"Microsoft Windows 7 Professional (build 7601), 64-bit"},
      {{5, 1, 2600}, plat::os::kWorkstation, plat::os::kArchX86, 51,
       L"Microsoft Windows XP Professional (build 2600)"},
  };
  for (const auto& r : rows) {
    plat::os::identity_t id;
    id.version = id.reported = r.v;
    id.product_type = r.product;
    id.architecture = r.arch;
    plat::os::scoped_identity scoped(id);
    dwx_util::forget_os_for_test();
    std::wstring text;
    EXPECT_EQ(dwx_util::get_os(&text), r.code);
    EXPECT_EQ(text, r.text);
  }
}

TEST_F(DwxUtil, CompositionWithoutADesktopManager) {
  plat::os::identity_t win7;
  win7.version = win7.reported = plat::os::version_t{6, 1, 7601};
  {
    plat::os::scoped_identity scoped(win7);
    EXPECT_FALSE(dwx_util::is_desktop_composited());
    EXPECT_FALSE(dwx_util::enable_desktop_composition(true));
    EXPECT_FALSE(composition_always_on());
  }
  dwx_util::forget_os_for_test();
  EXPECT_TRUE(dwx_util::enable_desktop_composition(true));  // Windows 10: always on
  EXPECT_TRUE(composition_always_on());
  EXPECT_FALSE(dwx_util::is_window_cloaked(0, "none"));
  EXPECT_FALSE(dwx_util::is_task_bar(0));
  int32_t pid = 7;
  EXPECT_EQ(dwx_util::get_dwm_process(&pid), 0);
  EXPECT_EQ(pid, 0);
  EXPECT_FALSE(bring_window_to_top(0x1234));
  std::wstring desk;
  EXPECT_FALSE(input_desktop_name(&desk));
}

TEST_F(DwxUtil, ArgumentsAttributesAndSmallQueries) {
  const wchar_t* last[] = {L"-event", L"x", L"-pid"};
  EXPECT_EQ(dwx_util::get_arg_value(last, 3, L"-pid"), nullptr);
  const wchar_t* pid[] = {L"-pid", L"42"};
  EXPECT_STREQ(dwx_util::get_arg_value(pid, 2, L"-pid"), L"42");
  EXPECT_EQ(dwx_util::get_arg_value(pid, 2, L"-PID"), nullptr);

  dwx_util::security_attributes everyone(1, 0xF001F);
  EXPECT_TRUE(everyone.valid());
  EXPECT_EQ(everyone.mode(), 0600u);
  dwx_util::security_attributes none(0, 0xF001F);
  EXPECT_FALSE(none.valid());

  EXPECT_EQ(dib_row_bytes(3, 24), 12);
  EXPECT_EQ(dib_row_bytes(1, 1), 4);
  int32_t s[4];
  rect_to_size(plat::win::rect{10, 20, 110, 70}, s);
  EXPECT_EQ((std::vector<int>{s[0], s[1], s[2], s[3]}), (std::vector<int>{10, 20, 100, 50}));
  const plat::win::rect back = size_to_rect(s);
  EXPECT_EQ(back.right, 110);
  EXPECT_EQ(back.bottom, 70);
  EXPECT_DOUBLE_EQ(larger_ratio(1, 3, 2, 4), 0.75);
  EXPECT_TRUE(text_equal_nocase(L"Magnify.EXE", L"magnify.exe"));

  plat::win::region empty;
  plat::win::region off{{plat::win::rect{-80000, 0, -79000, 100}}};
  plat::win::region two{{plat::win::rect{0, 0, 10, 10}, plat::win::rect{20, 20, 30, 30}}};
  EXPECT_TRUE(region_is_empty(&empty));
  EXPECT_TRUE(region_is_empty(nullptr));
  EXPECT_FALSE(region_is_empty(&two));
  EXPECT_TRUE(region_is_offscreen(&off));
  EXPECT_FALSE(region_is_offscreen(&two));
  EXPECT_TRUE(::rect_in_region(&two, plat::win::rect{5, 5, 25, 6}));
  EXPECT_FALSE(::rect_in_region(&two, plat::win::rect{11, 11, 19, 19}));
  EXPECT_TRUE(::rect_covers(plat::win::rect{0, 0, 100, 100}, plat::win::rect{10, 10, 20, 20}));
  EXPECT_FALSE(::rect_covers(plat::win::rect{0, 0, 15, 100}, plat::win::rect{10, 10, 20, 20}));

  EXPECT_FALSE(is_window(0x10));
  EXPECT_FALSE(is_menu(0x10));
  EXPECT_FALSE(same_thread(0x10, 0x10));
  EXPECT_FALSE(task_bar_auto_hide());
  EXPECT_EQ(magnifier_window_kind(L"Screen Magnifier Lens Window", 0x10), 0);

  std::wstring image;
  EXPECT_TRUE(process_image_name(static_cast<int32_t>(::getpid()), &image, 4096));
  EXPECT_FALSE(image.empty());
  EXPECT_FALSE(process_image_name(0, &image, 4096));
  std::wstring beside;
  EXPECT_TRUE(path_beside_module(L"helper.exe", &beside, 260));
  EXPECT_EQ(beside, L"/opt/room/helper.exe");
  EXPECT_FALSE(path_beside_module(L"helper.exe", &beside, 5));
  EXPECT_EQ(file_access(L"/", 0), 0);
  EXPECT_NE(file_access(L"/no/such/file", 0), 0);
  EXPECT_EQ(is_local_system(), ::geteuid() == 0);

  void* p = aligned_new(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  aligned_delete(p);
  aligned_delete(nullptr);
}

TEST_F(DwxUtil, BitmapFiles) {
  const std::string file = tqn::test::tmp_path("t.bmp");
  bitmap_info info;
  info.width = 2;
  info.height = -2;
  info.size_image = 16;
  const uint8_t px[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_TRUE(write_bitmap_file(plat::text::utf8_to_wide(file), info, px));
  const std::string bytes = tqn::test::read_file(file);
  ASSERT_EQ(bytes.size(), 54u + 16u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<uint8_t>(bytes[2]), 70);  // file size
  EXPECT_EQ(static_cast<uint8_t>(bytes[10]), 54);  // pixel offset
  EXPECT_EQ(static_cast<uint8_t>(bytes[14]), 40);  // header size
  EXPECT_EQ(static_cast<uint8_t>(bytes[54]), 1);

  const plat::win::rect r{0, 0, 2, 2};
  EXPECT_TRUE(dump_image_rect(3, L"frame", r, px));
  bool found = false;
  for (const auto& e : std::filesystem::directory_iterator(common_test::larkel_dir() + "/logs/image")) {
    found = found || e.path().filename().string().find("frame-[") == 0;
  }
  EXPECT_TRUE(found);
}

}  // namespace
