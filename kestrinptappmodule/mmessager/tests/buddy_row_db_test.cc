// The contact record through the messenger database: rows written by the record are stored,
// read back after the file is closed and reopened, read into records again, and the stored
// bytes, decoded from the file by the sqlite3 program, hold the texts and numbers as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/msgdb_rows.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using orva_data::BuddyDBRecord_s;

std::string BuddyRowDbN(const CStringW& w) { return std::string(Jvt::WideToUTF8(w.view()).view()); }

// A row's fields in stored order, as the database peer prints them.
struct Flatten {
  std::vector<std::string> out;
  void f(const int32_t& v) { out.push_back("i32:" + std::to_string(v)); }
  void f(const int64_t& v) { out.push_back("i64:" + std::to_string(v)); }
  void f(const CStringW& v) { out.push_back("w:" + tqn::test::to_hex(BuddyRowDbN(v))); }
  template <class... T>
  void operator()(T&... v) {
    (f(v), ...);
  }
};

std::vector<std::string> Fields(BuddyDBRecord_s row) {
  Flatten fl;
  jvt_msgdb::io(fl, row);
  return fl.out;
}

std::string Line(const BuddyDBRecord_s& row) {
  std::string line = tqn::test::to_hex(BuddyRowDbN(row.jid));
  for (const std::string& f : Fields(row)) line += "\t" + f;
  return line;
}

std::vector<BuddyDBRecord_s> SourceRows(const std::string& bigPicture) {
  std::vector<BuddyDBRecord_s> rows(4);
  BuddyDBRecord_s& robot = rows[0];
  robot.jid = L"robot_help@h";
  robot.telephone = L"100";
  robot.firstName = L"R\U0001F916bo";
  robot.screenName = L"Robo \U0001F916";
  robot.kind = 1;
  robot.flags = 1;  // E2E mode 2
  robot.vcardTime = 1700000000;
  robot.robotCommandsJson =
      L"{\"cmdModifyTime\":5000000000,\"commands\":[{\"command\":\"/help\",\"shortDescription\":"
      L"\"Hilfe \u00fc\"}],\"extension\":\"{\\\"cmdModifyTime\\\":9}\"}";
  robot.pbxNumber = L"{\"cn\":\"77\",\"ext\":\"12\",\"dn\":[\"+1555\"]}";
  robot.securityOption = 17;

  BuddyDBRecord_s& minus = rows[1];
  minus.jid = L"minus@h";
  minus.kind = -1;
  minus.accountStatus = 2;
  minus.subscription = 9;
  minus.email = L"m@mail";
  minus.pictureUrl = L"http://p/x/1.png";
  minus.bigPictureUrl = L"http://p/x/1.png?type=large";
  minus.localBigPicturePath = CStringW(Jvt::UTF8ToWide(bigPicture));

  BuddyDBRecord_s& han = rows[2];
  han.jid = L"\u674e\u96f7@h";
  han.firstName = L"\u674e";
  han.lastName = L"\U00020000\u96f7";  // outside the basic plane
  han.countryCode = L"86";
  han.profileTelephone = L"1390000";
  han.secondTelephone = L"222";
  han.vcardField8 = L"f8";
  han.organisationUnits = L"A; B";
  han.keptVCardText = L"<vCard/>";
  han.profileValue = -7;
  han.profileText = L"p";
  han.savedText = L"s";
  han.extraValue = 3;
  han.vcardVersion = L"v9";

  BuddyDBRecord_s& plain = rows[3];
  plain.jid = L"plain@h";  // empty big picture fields; nothing else
  return rows;
}

TEST(BuddyRowDbTest, RowsSurviveCloseAndReopenAndReadAsWritten) {
  orva_data::IOrvaMessengerDB* db = Jvt::msgdb::instance();
  orva_data::MsgDBOpenInfo_s info;
  info.myJid = L"rowtrip@test.invalid";
  info.mode = 1;
  ASSERT_NE(0, db->InitDBFile(info));

  const std::string big = tqn::test::tmp_path("pictures/pic_minu_1.png");
  ASSERT_TRUE(tqn::test::write_file(big, "PNG"));

  std::vector<BuddyDBRecord_s> written;
  for (const BuddyDBRecord_s& source : SourceRows(big)) {
    COrvaBuddy buddy;
    buddy.ReadFrom(source);
    BuddyDBRecord_s row;
    row.flags = 0x30;  // bits the record does not own are kept
    buddy.WriteTo(&row);
    ASSERT_NE(0, db->SaveBuddy(row)) << BuddyRowDbN(row.jid);
    written.push_back(row);
  }
  // What the record made of the rows: sign-extended kind, flags, the JSON it writes itself.
  EXPECT_EQ(0x31, written[0].flags);
  EXPECT_EQ(0x30, written[1].flags);
  EXPECT_EQ(-1, written[1].kind);
  EXPECT_EQ(2, written[1].accountStatus);
  EXPECT_EQ(CStringW(Jvt::UTF8ToWide(big)), written[1].localBigPicturePath);
  EXPECT_EQ(L"", written[3].bigPictureUrl);
  EXPECT_FALSE(written[0].robotCommandsJson.IsEmpty());

  const std::string file = Jvt::msgdb::path_for_tests();
  ASSERT_FALSE(file.empty());
  db->SignOff();
  ASSERT_NE(0, db->InitDBFile(info));
  std::vector<BuddyDBRecord_s> read;
  ASSERT_NE(0, db->QueryAllBuddies(&read));
  ASSERT_EQ(written.size(), read.size());
  for (const BuddyDBRecord_s& w : written) {
    const BuddyDBRecord_s* r = nullptr;
    for (const BuddyDBRecord_s& x : read)
      if (x.jid == w.jid) r = &x;
    ASSERT_NE(nullptr, r) << BuddyRowDbN(w.jid);
    EXPECT_EQ(Fields(w), Fields(*r)) << BuddyRowDbN(w.jid);

    // The read row gives the same record: written again it is the same row.
    COrvaBuddy again;
    again.ReadFrom(*r);
    BuddyDBRecord_s rewritten;
    rewritten.flags = 0x30;
    again.WriteTo(&rewritten);
    EXPECT_EQ(Fields(w), Fields(rewritten)) << BuddyRowDbN(w.jid);
  }
  db->SignOff();

  // The file as the documented schema gives it: family 1, the JID as key, the row archived
  // field by field (texts UTF-16LE with their byte length, integers little-endian).
  const std::string dump = tqn::test::sh_out(std::string(MM_PYTHON) + " " + MM_JSON_PEER +
                                             " dbrows '" + file + "'");
  std::vector<std::string> lines = tqn::test::log_lines(dump);
  std::vector<std::string> expected;
  for (const BuddyDBRecord_s& w : written) expected.push_back(Line(w));
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, lines);
}

}  // namespace
}  // namespace ns_orva_messager
