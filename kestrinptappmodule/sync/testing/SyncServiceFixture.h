// The fixture of the sync services' suites: a messenger database file of the test's own (my JID
// from the test's name), the fake clock, the host library's log lines, and the file's rows read
// back with the sqlite3 program. Header only: it leans on gtest.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "outside/jvt/messenger_db.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ns_orva_syncer::testing {

class SyncServiceFixture : public ::testing::Test {
 public:
  static orva_data::IOrvaMessengerDB* Db() { return Jvt::msgdb::instance(); }
  static std::string U(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.view()); }

 protected:

  void SetUp() override {
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    orva_data::MsgDBOpenInfo_s info;
    info.myJid = Jvt::CStringW(plat::text::utf8_to_wide(std::string(t->name()) + "@test.invalid"));
    info.mode = 1;
    ASSERT_NE(Db()->InitDBFile(info), 0);
    path_ = Jvt::msgdb::path_for_tests();
    ASSERT_FALSE(path_.empty());
    // A fresh file: a repeated run finds the rows of the last one otherwise.
    Db()->SignOff();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((path_ + suffix).c_str());
    ASSERT_NE(Db()->InitDBFile(info), 0);
    outside::jvt::testing::set_log_capture([this](int, const char* line) { logs_.emplace_back(line); });
  }
  void TearDown() override {
    outside::jvt::testing::set_log_capture(nullptr);
    Db()->SignOff();
  }

  // One column of a query on the file, lines in order.
  std::vector<std::string> Sql(const std::string& query) {
    return tqn::test::log_lines(tqn::test::sh_out("sqlite3 '" + path_ + "' \"" + query + "\""));
  }
  // The keys (k1) of a family of the record table, in the order they were written.
  std::vector<std::string> Keys(int family) {
    return Sql("SELECT k1 FROM rec WHERE fam=" + std::to_string(family) + " ORDER BY seq");
  }
  // How many captured log lines contain `text`.
  int Logged(const std::string& text) const {
    int n = 0;
    for (const std::string& l : logs_) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  plat::clock::fake_clock clock_;
  std::string path_;
  std::vector<std::string> logs_;
};

}  // namespace ns_orva_syncer::testing
