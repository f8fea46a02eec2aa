#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Common/dwx_settings.h"
#include "Common/log/dwx_logger.h"
#include "Common/print_message.h"
#include "Common/tests/problem_log.h"
#include "platform/module/module.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/thread/thread.h"
#include "tools/testing/files.h"

namespace fs = std::filesystem;

namespace {

using common_test::problem_file;
using tqn::test::read_file;
using tqn::test::write_file;

std::string larkel() { return common_test::larkel_dir(); }
std::string share() { return common_test::share_dir(); }

void write_ini(const std::string& text) { write_file(larkel() + "/data/Larkel.ini", text); }

int64_t size_of(const std::string& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

class FreshLarkel : public ::testing::Test {
 protected:
  void SetUp() override {
    common_test::fresh_larkel();
    ASSERT_FALSE(fs::exists(larkel()));
  }
};
class ProblemLog : public FreshLarkel {};
class PrintMessage : public FreshLarkel {};
class Settings : public FreshLarkel {};

TEST(LogFormat, LevelNames) {
  Formatter f;
  const std::pair<int, const char*> rows[] = {{0, "DEBUG"}, {1, "INFO"},  {2, "VERBOSE"},
                                              {3, "WARING"}, {4, "ERROR"}, {5, "FATAL"},
                                              {-1, ""},      {6, "UNKNOWN"}, {-7, "UNKNOWN"}};
  for (const auto& r : rows) EXPECT_EQ(f.level_name(r.first), r.second) << r.first;
}

// Checks "[Y-MM-DD-hh:mm:ss:mmm]" + the bracketed numbers + " " + text + CR LF; returns the
// numbers found between the brackets (ids and elapsed).
bool parse_line(const std::string& line, int brackets, std::vector<std::string>* fields,
                std::string* text) {
  int y, mo, d, h, mi, se, ms, n = 0;
  if (std::sscanf(line.c_str(), "[%4d-%2d-%2d-%2d:%2d:%2d:%3d]%n", &y, &mo, &d, &h, &mi, &se, &ms, &n) != 7 ||
      n != 25) {
    return false;
  }
  size_t pos = static_cast<size_t>(n);
  for (int i = 0; i < brackets; ++i) {
    if (line.compare(pos, 2, " [") != 0) return false;
    const size_t end = line.find(']', pos);
    if (end == std::string::npos) return false;
    fields->push_back(line.substr(pos + 2, end - pos - 2));
    pos = end + 1;
  }
  if (line.size() < pos + 3 || line[pos] != ' ' || line.compare(line.size() - 2, 2, "\r\n") != 0) return false;
  *text = line.substr(pos + 1, line.size() - pos - 3);
  return true;
}

TEST(LogFormat, LineFormat) {
  TextFormatter pid_fmt(true), tid_fmt(false);
  log_record r;
  r.message = "hello 100%";
  r.elapsed = "   0.412345";
  std::vector<std::string> f;
  std::string text;
  const std::string line = pid_fmt.format(r);
  ASSERT_TRUE(parse_line(line, 3, &f, &text)) << line;
  char pid[16];
  std::snprintf(pid, sizeof(pid), "%5u", plat::thread::current_process_id());
  EXPECT_EQ(f[0], pid);
  EXPECT_EQ(std::stoull(f[1]), plat::thread::current_id());
  EXPECT_GE(f[1].size(), 5u);
  EXPECT_EQ(f[2], "   0.412345");
  EXPECT_EQ(text, "hello 100%");

  log_record bare;
  bare.message = "plain";
  f.clear();
  const std::string line2 = tid_fmt.format(bare);
  ASSERT_TRUE(parse_line(line2, 1, &f, &text)) << line2;
  EXPECT_EQ(std::stoull(f[0]), plat::thread::current_id());
  EXPECT_EQ(text, "plain");
}

TEST(LogFormat, SixDigitIdsWidenTheirFields) {
  // "%5d" pads short ids and never cuts long ones.
  char buf[32];
  std::snprintf(buf, sizeof(buf), "[%5d]", 1234567);
  EXPECT_STREQ(buf, "[1234567]");
}

TEST_F(ProblemLog, InitForSkylentConfiguresTheRollingLog) {
  dwx_settings& s = dwx_settings::instance();
  s.init(L"Skylent.exe", L"/opt/room/Skylent.exe", L"");
  const file_handler_config* c = s.logger()->configuration();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(plat::text::wide_to_utf8(c->folder), share());
  EXPECT_EQ(c->name, L"skylent-problem");
  EXPECT_EQ(c->extension, L"log");
  EXPECT_EQ(c->size_limit, 0x5000000);
  EXPECT_EQ(c->count, 10);
  EXPECT_TRUE(c->roll);
  EXPECT_TRUE(c->append);
  EXPECT_EQ(s.log_file_name(), L"skylent-problem.log");
  EXPECT_TRUE(s.logger()->is_open());
  // Sibling folders under logs.
  EXPECT_EQ(plat::text::wide_to_utf8(s.image_folder()), larkel() + "/logs/image");
  EXPECT_EQ(plat::text::wide_to_utf8(s.audio_folder()), larkel() + "/logs/audio");
  EXPECT_TRUE(fs::is_directory(larkel() + "/logs/audio"));
  // The data folder is not made here.
  EXPECT_FALSE(fs::exists(larkel() + "/data"));

  ASSERT_NE(print_message(__FILE__, __FUNCTION__, 1, "started %d", 7), nullptr);
  const std::string text = read_file(problem_file(0));
  EXPECT_NE(text.find("] started 7\r\n"), std::string::npos) << text;

  s.init(L"dwxshare.dll", L"/opt/room/dwxshare.dll", L"");
  c = s.logger()->configuration();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, L"dwxshare-problem");
  EXPECT_EQ(c->size_limit, 0x3200000);
  EXPECT_EQ(c->count, 4);
}

TEST_F(ProblemLog, OtherModulesWriteNoFile) {
  dwx_settings& s = dwx_settings::instance();
  s.init(L"roomhost.exe", L"/opt/room/roomhost.exe", L"");
  EXPECT_EQ(s.logger()->configuration(), nullptr);
  EXPECT_NE(print_message(__FILE__, __FUNCTION__, 1, "nothing %s", "here"), nullptr);
  ASSERT_TRUE(fs::is_directory(share()));
  EXPECT_TRUE(fs::is_empty(share()));
}

TEST_F(ProblemLog, RollsThroughTenFilesAndContinuesAfterRestart) {
  write_ini("[AS]\n");
  dwx_settings& s = dwx_settings::instance();
  s.init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
  dwx_logger* log = s.logger();
  log->close();
  log->configure(s.log_folder(), L"skylent-problem", true, true, L"log", 4096, 10);
  ASSERT_TRUE(log->open());
  EXPECT_EQ(s.read_log_index(L"skylent-problem"), 0);

  const std::string payload(90, 'x');
  std::vector<int> sequence{0};
  int lines = 0;
  while (sequence.size() < 12 && lines < 2000) {
    ASSERT_NE(print_message("f.cc", "fn", 1, "%04d %s", lines++, payload.c_str()), nullptr);
    const int idx = s.read_log_index(L"skylent-problem");
    if (idx != sequence.back()) sequence.push_back(idx);
  }
  EXPECT_EQ(sequence, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
  for (int i = 2; i <= 9; ++i) {
    const int64_t n = size_of(problem_file(i));
    EXPECT_GE(n, 4096 - 160) << i;
    EXPECT_LE(n, 4096 + 160) << i;
  }
  // The base file was started again from empty when the rotation came back to it.
  EXPECT_LE(size_of(problem_file(0)), 4096 + 160);
  const std::string base = read_file(problem_file(0));
  EXPECT_EQ(base.find(" 0000 "), std::string::npos);

  // A restart continues the stored index's file until it is full.
  const int64_t before = size_of(problem_file(1));
  log->close();
  log->configure(s.log_folder(), L"skylent-problem", true, true, L"log", 4096, 10);
  ASSERT_TRUE(log->open());
  EXPECT_EQ(s.read_log_index(L"skylent-problem"), 1);
  print_message("f.cc", "fn", 1, "after restart");
  EXPECT_GT(size_of(problem_file(1)), before);
  EXPECT_NE(read_file(problem_file(1)).find("after restart"), std::string::npos);
  EXPECT_NE(read_file(larkel() + "/data/Larkel.ini").find("skylent-problem_logIndex=1"),
            std::string::npos);
}

TEST_F(ProblemLog, RestartFindsAFullFileAndMovesOn) {
  write_ini("[AS]\nskylent-problem_logIndex=4\n");
  write_file(problem_file(4), std::string(5000, 'a'));
  dwx_settings& s = dwx_settings::instance();
  s.init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
  dwx_logger* log = s.logger();
  log->close();
  log->configure(s.log_folder(), L"skylent-problem", true, true, L"log", 4096, 10);
  ASSERT_TRUE(log->open());
  EXPECT_EQ(s.read_log_index(L"skylent-problem"), 5);
  print_message("f.cc", "fn", 1, "fresh");
  EXPECT_NE(read_file(problem_file(5)).find("fresh"), std::string::npos);
  EXPECT_EQ(size_of(problem_file(4)), 5000);
}

TEST_F(ProblemLog, CircularFileNeverPassesItsLimit) {
  dwx_settings::instance().init(L"tool.exe", L"/t/tool.exe", L"");
  fs::create_directories(share());
  dwx_logger log;
  log.configure(plat::text::utf8_to_wide(share()), L"ring", true, false, L"dat", 512, 1);
  ASSERT_TRUE(log.open());
  for (int i = 0; i < 100; ++i) log.log("f", "fn", 1, "a line of about fifty characters......");
  const std::string text = read_file(share() + "/ring.dat");
  EXPECT_EQ(text.size(), 512u);
  EXPECT_EQ(text.back(), ' ');  // the tail left blank at the last wrap
}

TEST_F(ProblemLog, WithoutRollAnOversizedFileIsTruncatedAtOpen) {
  dwx_settings::instance().init(L"tool.exe", L"/t/tool.exe", L"");
  write_file(share() + "/plain.log", std::string(3000, 'b'));
  dwx_logger log;
  log.configure(plat::text::utf8_to_wide(share()), L"plain", false, true, L"log", 1000, 1);
  ASSERT_TRUE(log.open());
  log.log("f", "fn", 1, "first");
  const std::string text = read_file(share() + "/plain.log");
  EXPECT_EQ(text.find('b'), std::string::npos);
  // Growing past the limit is not checked without roll.
  for (int i = 0; i < 40; ++i) log.log("f", "fn", 1, "more text to pass the limit");
  EXPECT_GT(size_of(share() + "/plain.log"), 1000);
}

TEST_F(ProblemLog, LogFileNames) {
  dwx_log_file plain(L"skylent-problem", L"", L"log", 0x4000000, 1);
  EXPECT_EQ(plain.file_name(), L"skylent-problem");
  EXPECT_EQ(plain.full_file_name(), L"skylent-problem.log");
  dwx_log_file tp(L"tp", L"skylent", L"dat", 0x4000000, 1);
  const std::string name = plat::text::wide_to_utf8(tp.file_name());
  const std::string tail = "-" + std::to_string(plat::thread::current_process_id()) + "-tp";
  ASSERT_EQ(name.size(), 8 + 8 + 1 + 6 + tail.size()) << name;
  EXPECT_EQ(name.substr(0, 8), "skylent-");
  EXPECT_EQ(name[16], '-');
  EXPECT_EQ(name.substr(23), tail);
  for (size_t i : {8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22}) {
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[i]))) << name;
  }
}

TEST_F(PrintMessage, CutsAt1024AndLogsErrorTextsAsData) {
  dwx_settings& s = dwx_settings::instance();
  s.init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
  const std::string big(2000, 'z');
  print_message("f", "fn", 1, "%s", big.c_str());
  EXPECT_EQ(error_hander("RpcStringBindingComposeW:", 1722), 1722u);
  EXPECT_EQ(error_hander(nullptr, 5), 5u);
  error_hander("odd %s %n prefix:", 1740);
  debug_output_rect("r", 10, 20, 110, 70);
  const int32_t dr[4] = {1, 2, 3, 4};
  debug_output_dwxrect("d", dr);
  const std::string text = read_file(problem_file(0));
  EXPECT_NE(text.find(" " + std::string(1024, 'z') + "\r\n"), std::string::npos);
  EXPECT_EQ(text.find(std::string(1025, 'z')), std::string::npos);
  EXPECT_NE(text.find(" RpcStringBindingComposeW:The RPC server is unavailable.\r\n"), std::string::npos);
  EXPECT_NE(text.find(" odd %s %n prefix:The endpoint is a duplicate.\r\n"), std::string::npos);
  EXPECT_NE(text.find(" r:rect(10, 20, 110, 70)(100, 50)\r\n"), std::string::npos);
  EXPECT_NE(text.find(" d:dwx_rect(1, 2, 3, 4)\r\n"), std::string::npos);
}

TEST_F(PrintMessage, ManyThreadsWriteWholeLines) {
  dwx_settings& s = dwx_settings::instance();
  s.init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) print_message("f", "fn", 1, "thread %d line %d", t, i);
    });
  }
  for (auto& th : threads) th.join();
  const std::string text = read_file(problem_file(0));
  size_t lines = 0;
  for (size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  EXPECT_EQ(lines, 800u);
}

TEST_F(Settings, ValuesAndRules) {
  write_ini(
      "[AS]\nframerate=-5\nmouserate=-1\ncapturemode=-2\nlastsharerect=100,200,640,480\n"
      "showstat=1\nlog=0\ndumpimg=2\nname=  abc  \nblank=   \nskylent-problem_logIndex=-3\n");
  dwx_settings& s = dwx_settings::instance();
  s.init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
  EXPECT_EQ(s.frame_rate(), 1);
  EXPECT_EQ(s.mouse_rate(), 50);
  EXPECT_EQ(s.capture_mode(), 0);
  int32_t x, y, w, h;
  s.share_rect(&x, &y, &w, &h);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{100, 200, 640, 480}));
  EXPECT_TRUE(s.show_stat());
  EXPECT_FALSE(s.log_enabled());
  EXPECT_TRUE(s.dump_image());
  EXPECT_FALSE(s.dump_audio());
  EXPECT_EQ(s.read_log_index(L"skylent-problem"), 0);
  EXPECT_EQ(s.read_log_index(L""), 0);

  ini_file ini(s.settings_file());
  EXPECT_EQ(ini.get_string(L"AS", L"name", L"def"), L"abc");
  EXPECT_EQ(ini.get_string(L"AS", L"missing", L"def"), L"def");
  EXPECT_EQ(ini.get_int(L"AS", L"missing", 0), 0);

  s.save_share_rect(1, 2, 3, 4);
  EXPECT_NE(read_file(larkel() + "/data/Larkel.ini").find("lastsharerect=1,2,3,4"), std::string::npos);
  write_ini("[AS]\nlastsharerect=100,200\n");
  s.reload();
  s.share_rect(&x, &y, &w, &h);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, 0, 0}));

  bool present = true;
  as_value_reader r;
  EXPECT_EQ(r.read(L"framerate", &present), -1);
  EXPECT_FALSE(present);
}

std::wstring g_property;
int fake_add_property(const wchar_t* name, const wchar_t* value, int flag) {
  g_property = std::wstring(name) + L"=" + value + L"/" + std::to_wstring(flag);
  return 0;
}

TEST_F(PrintMessage, CrashPropertiesGoToTheLoadedReporter) {
  EXPECT_EQ(add_crash_property(L"a", L"b", 1), -1);
  plat::module::register_builtin("qCrashReport.dll",
                                 {{"crAddPropertyW", reinterpret_cast<void*>(&fake_add_property)}});
  plat::module::module_handle m = plat::module::load("qCrashReport.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(add_crash_property(L"room", L"7", 1), 0);
  EXPECT_EQ(g_property, L"room=7/1");
  EXPECT_EQ(add_crash_property_format(L"count", L"%d-%ls", 42, L"x"), 0);
  EXPECT_EQ(g_property, L"count=42-x/0");
  plat::module::unload(m);
}

}  // namespace

namespace {

// CPU times in the sample's 100-ns units.
struct units {
  uint64_t kernel, user;
};
units times_now() {
  plat::thread::cpu_times t;
  EXPECT_TRUE(plat::thread::current_cpu_times(&t));
  return {t.kernel_us * 10, t.user_us * 10};
}

// Whether a sampled difference r can be now - kept in 32-bit arithmetic for some now within
// [now_lo, now_hi] and kept within [kept_lo, kept_hi].
bool possible(uint32_t r, uint64_t now_lo, uint64_t now_hi, uint64_t kept_lo, uint64_t kept_hi) {
  const uint32_t lo = static_cast<uint32_t>(now_lo - kept_hi);
  return static_cast<uint32_t>(r - lo) <= (now_hi - now_lo) + (kept_hi - kept_lo);
}

// Spends at least `units100ns` of user time on the calling thread (a bounded number of rounds,
// so times that never grow fail the test instead of hanging it).
void compute_for(uint64_t units100ns) {
  const uint64_t start = times_now().user;
  volatile uint64_t sink = 0;
  for (int round = 0; round < 1000000 && times_now().user - start < units100ns; ++round) {
    for (int i = 0; i < 100000; ++i) sink = sink + static_cast<uint64_t>(i);
  }
  EXPECT_GE(times_now().user - start, units100ns);
}

}  // namespace

TEST(ThreadTimeSample, ReturnsWhatTheThreadSpentSinceTheLastSample) {
  uint32_t kernel = 0, user = 0;
  const units c = times_now();
  sample_thread_times(&kernel, &user);
  const units a = times_now();
  compute_for(200000);  // 20 ms
  const units b = times_now();
  sample_thread_times(&kernel, &user);
  const units d = times_now();
  EXPECT_TRUE(possible(user, b.user, d.user, c.user, a.user)) << user;
  EXPECT_TRUE(possible(kernel, b.kernel, d.kernel, c.kernel, a.kernel)) << kernel;
  EXPECT_GE(user, 200000u);
}

TEST(ThreadTimeSample, KeepsOneSampleForTheWholeProcess) {
  // A busy thread samples; a fresh thread's next sample is measured from the busy one's times,
  // so its small times come out below them (wrapped in 32 bits).
  units e{}, f{};
  std::thread busy([&] {
    compute_for(500000);
    e = times_now();
    sample_thread_times(nullptr, nullptr);
    f = times_now();
  });
  busy.join();
  units c{}, d{};
  uint32_t kernel = 0, user = 0;
  std::thread fresh([&] {
    c = times_now();
    sample_thread_times(&kernel, &user);
    d = times_now();
  });
  fresh.join();
  EXPECT_TRUE(possible(user, c.user, d.user, e.user, f.user)) << user;
  EXPECT_TRUE(possible(kernel, c.kernel, d.kernel, e.kernel, f.kernel)) << kernel;
  EXPECT_GT(user, 0x80000000u);  // negative as a 32-bit difference
}
