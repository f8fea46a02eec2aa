// The fixture of the data-model suites on real messenger database files: my JID from the
// test's name (so every test has a file of its own), the doubles the data model reports to,
// the sign-in on a file a test has prepared, and the file's rows read back with the sqlite3
// program. Header only: it leans on gtest, which the doubles' library does not link.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/DataModelDoubles.h"
#include "kestrinptappmodule/mmessager/testing/MessengerDataDoubles.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager::testing {

class DataModelFixture : public ::testing::Test {
 public:
  using DB = orva_data::IOrvaMessengerDB;

  // The messenger database the data model writes to; a wide text as UTF-8 for assertions.
  static DB* Db() { return Jvt::msgdb::instance(); }
  static std::string U(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.view()); }

  // Opens the database file of `jid` as the desktop sign-in does (mode 1).
  static bool OpenFile(const Jvt::CStringW& jid, int32_t desktopFlag = 0) {
    orva_data::MsgDBOpenInfo_s info;
    info.myJid = jid;
    info.mode = 1;
    info.desktopFlag = desktopFlag;
    return Jvt::msgdb::instance()->InitDBFile(info) != 0;
  }
  // Contacts with only their JIDs: the data model makes sessions only for known contacts.
  static void SaveBuddies(DB* db, std::initializer_list<const wchar_t*> jids) {
    for (const wchar_t* jid : jids) {
      orva_data::BuddyDBRecord_s b;
      b.jid = jid;
      ASSERT_TRUE(db->SaveBuddy(b)) << plat::text::wide_to_utf8(jid);
    }
  }

 protected:
  void SetUp() override {
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    myJid_ = Jvt::CStringW(plat::text::utf8_to_wide(std::string(t->name()) + "@test.invalid"));
    sink_.context = &context_;
    sink_.settings = &settings_;
  }
  void TearDown() override {
    model_.reset();
    Jvt::msgdb::instance()->SignOff();
  }

  // Signs `jid` in on its file after `prepare` wrote to that file; a model signed in before
  // goes first.
  void Start(const Jvt::CStringW& jid, const std::function<void(DB*)>& prepare) {
    DB* db = Jvt::msgdb::instance();
    model_.reset();
    db->SignOff();
    ASSERT_TRUE(OpenFile(jid));
    if (prepare) prepare(db);
    db->SignOff();
    model_ = std::make_unique<COrvaMessengerData>();
    model_->InitDesktopIMData(jid, &sink_, {}, {}, &msgEvents_, &fileEvents_);
    path_ = Jvt::msgdb::path_for_tests();
    ASSERT_FALSE(path_.empty());
  }
  // Signs me in.
  void Start(const std::function<void(DB*)>& prepare = {}) { Start(myJid_, prepare); }

  // One column of a query on the file, lines in order.
  std::vector<std::string> Sql(const std::string& query) {
    return tqn::test::log_lines(tqn::test::sh_out("sqlite3 '" + path_ + "' \"" + query + "\""));
  }
  // The keys (k1) of a family of the record table.
  std::vector<std::string> Keys(int family) {
    return Sql("SELECT k1 FROM rec WHERE fam=" + std::to_string(family) + " ORDER BY k1");
  }

  Jvt::CStringW myJid_;
  std::string path_;
  MsgContextDouble context_;
  ChatSessionSinkDouble sink_;
  NotificationSettingsDouble settings_;
  MsgEventDistributorDouble msgEvents_;
  FileEventDistributorDouble fileEvents_;
  std::unique_ptr<COrvaMessengerData> model_;
};

}  // namespace ns_orva_messager::testing
