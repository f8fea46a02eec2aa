/*
 * Exercises the log stream and the contexts that store settings in ini files. The two meet in one
 * place: the minimum log level is a key in the application context and is picked up by
 * ReloadMinLogLevel. The level belongs to the whole process, so a test that changes it reloads it
 * before it ends. Log lines are looked up in a memory log or, while the library is initialized, in
 * files on disk. Context values are read back through the same object and by a Python script.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <sys/stat.h>

#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/testing.h"
#include "platform/paths/paths.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace {

int g_evaluated = 0;
// Counts its calls, which shows whether the right side of a log statement ran at all.
const char* touch() {
  ++g_evaluated;
  return "x";
}

TEST(JvtLog, FilteredStatementIsNotEvaluated) {
  logging::SetMinLogLevel(2);
  g_evaluated = 0;
  JVT_LOG(1) << "[JvtLog::Test] progress " << touch();
  EXPECT_EQ(g_evaluated, 0);
  JVT_LOG(2) << "[JvtLog::Test] warning " << touch();
  EXPECT_EQ(g_evaluated, 1);
  // Drops the level 2 set above, so the next tests start from the configured one.
  logging::ReloadMinLogLevel();
}

TEST(JvtLog, LinesReachTheMemoryLog) {
  logging::ReloadMinLogLevel();
  EXPECT_EQ(logging::GetMinLogLevel(), 1);  // no key: 1
  JVT_LOG(1) << "[JvtLog::Lines] value: " << 42 << L" w\u00e9";
  JVT_LOG(0) << "[JvtLog::Lines] verbose line";
  // The wide é must come out as the two UTF-8 bytes c3 a9 in the same line as the narrow text.
  EXPECT_EQ(tqn::test::count_in_log("[JvtLog::Lines] value: 42 w\xc3\xa9"), 1);
  EXPECT_EQ(tqn::test::count_in_log("[JvtLog::Lines] verbose line"), 0);
  {
    // Writes one line when it is created and one ending in "end" when it is destroyed; the block
    // makes both happen before the counts.
    logging::ScopedLogger scope(__FILE__, __LINE__, "[JvtLog::Scope] call");
  }
  // The line break in the search text keeps the closing line, "call end", from being counted here.
  EXPECT_EQ(tqn::test::count_in_log("[JvtLog::Scope] call\n"), 1);
  EXPECT_EQ(tqn::test::count_in_log("[JvtLog::Scope] call end"), 1);
}

TEST(JvtLog, MinimumLevelFromTheContext) {
  Jvt::IAppContext* ctx = Jvt::GetAppContext();
  ASSERT_NE(ctx, nullptr);
  ASSERT_TRUE(ctx->WriteInt32(L"com.orva.client.log.minlevel", 3, L"DovenaChat"));
  logging::ReloadMinLogLevel();
  EXPECT_EQ(logging::GetMinLogLevel(), 3);
  // The key is removed again, otherwise level 3 would hide the lines that later tests look for.
  ASSERT_TRUE(ctx->RemoveKey(L"com.orva.client.log.minlevel", L"DovenaChat"));
  logging::ReloadMinLogLevel();
  EXPECT_EQ(logging::GetMinLogLevel(), 1);
}

TEST(JvtContext, ValuesReadBackWithPython) {
  Jvt::IAppContext* ctx = Jvt::CreateAppContext(L"ctx\\limits.ini", 0, 0);
  EXPECT_EQ(ctx, nullptr);  // the folder "ctx" does not exist
  const std::string dir = plat::paths::join(Jvt::JvtDataFolder(), "ctx");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ctx = Jvt::CreateAppContext(L"ctx\\limits.ini", 0, 0);
  ASSERT_NE(ctx, nullptr);
  EXPECT_FALSE(plat::paths::file_exists(ctx->GetPath()));  // made at the first write
  const std::wstring long_value(1000, L'v');
  ctx->Lock();
  ASSERT_TRUE(ctx->WriteInt64(L"max", INT64_MAX, L"S"));
  ASSERT_TRUE(ctx->WriteInt64(L"min", INT64_MIN, L"S"));
  ASSERT_TRUE(ctx->WriteInt32(L"i32", INT32_MIN, L"S"));
  ASSERT_TRUE(ctx->WriteString(L"long", long_value.c_str(), L"S"));
  ctx->Unlock();
  int64_t v = 0;
  ASSERT_TRUE(ctx->ReadInt64(L"max", &v, L"S"));
  EXPECT_EQ(v, INT64_MAX);
  ASSERT_TRUE(ctx->ReadInt64(L"min", &v, L"S"));
  EXPECT_EQ(v, INT64_MIN);
  int32_t i = 0;
  // INT64_MAX is stored under this key; the read must fail instead of returning a cut value.
  EXPECT_FALSE(ctx->ReadInt32(L"max", &i, L"S"));  // does not fit 32 bits
  EXPECT_FALSE(ctx->ReadInt32(L"absent", &i, L"S"));
  Jvt::CStringW s;
  ASSERT_TRUE(ctx->ReadString(L"long", &s, L"S"));
  EXPECT_EQ(s.str(), long_value);
  // Passes section, key and expected value in threes. A separate reader finds mistakes that the
  // context's own writing and reading would share.
  const std::string cmd = std::string(JVT_PYTHON) + " " + JVT_INI_READBACK + " '" +
                          ctx->GetPath() + "' S max 9223372036854775807 S min " +
                          std::to_string(INT64_MIN) + " S i32 " + std::to_string(INT32_MIN) +
                          " S long " + std::string(1000, 'v');
  EXPECT_EQ(tqn::test::sh(cmd), 0) << cmd;
  // The same path answers the same context.
  EXPECT_EQ(Jvt::CreateAppContext(L"ctx/limits.ini", 0, 0), ctx);
  EXPECT_TRUE(ctx->RemoveContext());
  EXPECT_FALSE(plat::paths::file_exists(ctx->GetPath()));
}

TEST(JvtContext, ParentComponentsRefused) {
  EXPECT_EQ(Jvt::CreateAppContext(L"..\\x.ini", 0, 0), nullptr);
  // The path enters a folder before it climbs out, so checking only the start of the path would
  // miss it.
  EXPECT_EQ(Jvt::CreateAppContext(L"ctx2\\..\\..\\x.ini", 0, 0), nullptr);
  // A context outside the library's folders may be read but never removed.
  const std::string home = std::getenv("TQN_TEST_HOME");
  const std::string other = home + "/other";
  ::mkdir(other.c_str(), 0700);
  const std::wstring wpath(std::wstring(other.begin(), other.end()) + L"/y.ini");
  Jvt::IAppContext* ctx = Jvt::CreateAppContext(wpath.c_str(), 0, 0);
  ASSERT_NE(ctx, nullptr);
  ASSERT_TRUE(ctx->WriteString(L"k", L"v", L"S"));
  EXPECT_FALSE(ctx->RemoveContext());
  EXPECT_TRUE(plat::paths::file_exists(ctx->GetPath()));
  // The switch affects the whole process and has to be turned off again below.
  outside::jvt::testing::set_null_getters(true);
  EXPECT_EQ(Jvt::GetAppContext(), nullptr);
  outside::jvt::testing::set_null_getters(false);
}

}  // namespace

#include <dirent.h>

#include "util/log_file.h"
#include "util/start.h"

namespace {

// While the library form of the tqn library runs, lines reach its rolling file as module 40.
TEST(JvtLog, LinesReachTheRollingFile) {
  ASSERT_EQ(tqn::util_init(41, 0, 0, "jvtlog", 0x100000, 9), 0);
  JVT_LOG(1) << "[JvtLog::Rolling] marker line";
  tqn::util_uninit(41);
  std::string found;
  const std::string dir = tqn::log_directory();
  DIR* d = ::opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // The suffix has 7 characters. The size check comes first because size() - 7 is unsigned and
    // would wrap to a huge position for a shorter name.
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ".jvtlog") == 0)
      found += tqn::test::read_file(dir + "/" + name);
  }
  ::closedir(d);
  EXPECT_NE(found.find("[JvtLog::Rolling] marker line"), std::string::npos) << found;
}

}  // namespace
