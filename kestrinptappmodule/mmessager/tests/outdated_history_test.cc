// Message history retention: when the erase time is fetched (local midnight of the day on which
// now + 24 hours falls, plus up to 32.767 s) under several time zones and around daylight-saving
// changes on the fake clock, the 12-hour spacing of fetches, and going offline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/testing/ChatSessionDouble.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "outside/jvt/message_loop.h"
#include "tools/testing/wait.h"
#include "platform/clock/clock.h"

namespace ns_orva_messager {
namespace {

// Sets TZ for the scope and restores it.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    if (const char* old = std::getenv("TZ")) had_ = true, old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTZ() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Local midnight (seconds) of the day on which `t` falls, by the C library.
int64_t LocalMidnightOf(time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

int64_t Us(int64_t seconds) { return seconds * 1000000LL; }

TEST(OutdatedHistoryTest, TheFirstFetchIsJustAfterTheLocalMidnightOfTomorrow) {
  struct Case {
    const char* tz;
    int64_t now;  // seconds since 1970
  };
  const Case cases[] = {
      {"UTC", 1615107907},               // 2021-03-07 09:05:07
      {"UTC", 1615161599},               // 23:59:59
      {"Asia/Shanghai", 1615107907},     // 17:05 local
      {"Asia/Shanghai", 1615132800},     // local midnight exactly
      {"America/New_York", 1615107907},  // the day before spring forward (2021-03-14 is it)
      {"America/New_York", 1615698000},  // 2021-03-14 01:00 EST, the change day
      {"America/New_York", 1615672800},  // 2021-03-13 17:00 EST: now+24h crosses the change
      {"America/New_York", 1636257600},  // 2021-11-07 00:00 EDT, fall back day
      {"America/New_York", 1636300800},  // 2021-11-07 11:00 EST
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.now));
    ScopedTZ tz(c.tz);
    plat::clock::fake_clock clock(1000, Us(c.now));
    OutdatedHistoryData data;
    EXPECT_FALSE(data.NeedFetchMsgEraseTime()) << "a check right after sign-in";
    const int64_t midnight = LocalMidnightOf(static_cast<time_t>(c.now + 86400));
    const int64_t next = data.NextFetchTime().ToInternalValue();
    EXPECT_GE(next, Us(midnight));
    EXPECT_LE(next, Us(midnight) + 32767 * 1000LL);
    std::tm local{};
    const time_t nextSec = static_cast<time_t>(next / 1000000);
    localtime_r(&nextSec, &local);
    EXPECT_EQ(local.tm_hour, 0);
    EXPECT_EQ(local.tm_min, 0);

    // Just before the moment: false; at it: true.
    clock.set_real_time_us(next - 1);
    EXPECT_FALSE(data.NeedFetchMsgEraseTime());
    clock.set_real_time_us(next);
    EXPECT_TRUE(data.NeedFetchMsgEraseTime());
    EXPECT_EQ(data.LastFetchTime().ToInternalValue(), next);
    // The following moment is that of the day on which the fetch + 24 hours falls: on the day
    // the clocks fall back that is the same day (with a jitter of its own, before or after this
    // fetch), and the 12-hour spacing holds the fetch back.
    const int64_t following = data.NextFetchTime().ToInternalValue();
    const int64_t followingMidnight = LocalMidnightOf(nextSec + 86400);
    EXPECT_GE(following, Us(followingMidnight));
    EXPECT_LE(following, Us(followingMidnight) + 32767 * 1000LL);
    const int64_t spaced = next + Us(12 * 3600);
    if (following < spaced) {
      clock.set_real_time_us(following);
      EXPECT_FALSE(data.NeedFetchMsgEraseTime()) << "within 12 hours of the last fetch";
    }
    clock.set_real_time_us(std::max(following, spaced));
    EXPECT_TRUE(data.NeedFetchMsgEraseTime());
  }
}

TEST(OutdatedHistoryTest, OnlyTheFirstCheckAfterTheMomentFetches) {
  ScopedTZ tz("UTC");
  plat::clock::fake_clock clock(1000, Us(1615107907));
  OutdatedHistoryData data;
  EXPECT_FALSE(data.NeedFetchMsgEraseTime());
  const int64_t first = data.NextFetchTime().ToInternalValue();
  clock.set_real_time_us(first + Us(60));
  EXPECT_TRUE(data.NeedFetchMsgEraseTime());
  for (int64_t later : {int64_t{1}, int64_t{3600}, int64_t{12 * 3600 - 1}, int64_t{23 * 3600}}) {
    clock.set_real_time_us(first + Us(60 + later));
    EXPECT_FALSE(data.NeedFetchMsgEraseTime()) << later;
  }
  // Going offline clears both times: the next check schedules afresh and answers false.
  data.GoOffline();
  EXPECT_TRUE(data.NextFetchTime().is_null());
  EXPECT_TRUE(data.LastFetchTime().is_null());
  EXPECT_FALSE(data.NeedFetchMsgEraseTime());
  EXPECT_FALSE(data.NextFetchTime().is_null());
}

TEST(OutdatedHistoryTest, GoingOfflineClearsTimesAndKeepsTheFlag) {
  OutdatedHistoryData data;
  data.StoreEraseTime(1700000000000, Jvt::Time::FromTimeT(1700000000));
  EXPECT_EQ(data.GetEraseTime(), 1700000000000);
  EXPECT_EQ(data.PendingDelete(), 1);
  data.GoOffline();
  EXPECT_EQ(data.GetEraseTime(), 0);
  EXPECT_TRUE(data.EraseArrival().is_null());
  EXPECT_EQ(data.PendingDelete(), 1);
  // Without a database nothing happens and the flag stays for the next sign-in.
  data.DeleteAllOutdatedHistory({L"a@h"}, L"1700000000000", L"me@h");
  EXPECT_EQ(data.PendingDelete(), 1);
  EXPECT_EQ(data.GetEraseTime(), 0);
  orva_data::MessageSessionResult none;
  EXPECT_EQ(data.OnQueryMessages(L"1", 0, &none), 0);
}

}  // namespace
}  // namespace ns_orva_messager

// ---- The deletion over a real messenger database file ------------------------------------------

namespace ns_orva_messager {
namespace {

class RetentionUI : public IOrvaMessengerUI {
 public:
  void NotifyOutdatedHistoryDeleted(const std::vector<Jvt::CStringW>& s, int64_t t) override {
    sessions = s;
    eraseTime = t;
    ++calls;
  }
  std::vector<Jvt::CStringW> sessions;
  int64_t eraseTime = 0;
  int calls = 0;
};

orva_data::MessageDBRecordEx_s Row(const wchar_t* id, const wchar_t* session, int64_t seconds) {
  orva_data::MessageDBRecordEx_s m;
  m.messageId = id;
  m.peerJid = session;
  m.state = 3;
  m.messageTime = seconds * 1000000;
  m.body = L"hello";
  return m;
}

class RetentionTest : public testing::DataModelFixture {
 protected:
  void Prepare() {
    Start([](DB* db) {
      ASSERT_TRUE(db->AddMessage(Row(L"old1", L"bob@h", 100)));
      ASSERT_TRUE(db->AddMessage(Row(L"new1", L"bob@h", 300)));
      ASSERT_TRUE(db->AddMessage(Row(L"old2", L"ann@h", 150)));
      orva_data::FileDBRecord_s f;
      f.messageFileId = L"file-old1";
      f.messageId = L"old1";
      f.sessionId = L"bob@h";
      ASSERT_TRUE(db->SaveMessageFile(f));
    });
    data_.Init(model_.get());
    data_.SetUISink(&ui_);
  }
  bool Pump(const std::function<bool()>& cond) {
    return tqn::test::wait_until([&] {
      loop_.RunOnce(5);
      return cond();
    });
  }

  Jvt::MessageLoop loop_;
  OutdatedHistoryData data_;
  RetentionUI ui_;
};

TEST_F(RetentionTest, OutdatedMessagesAndTheirFilesLeaveTheDatabase) {
  Prepare();
  data_.StoreEraseTime(200000, Jvt::Time::Now());  // 200 s, in ms
  data_.DeleteAllOutdatedHistory({L"bob@h", L"ann@h"}, L"200000", myJid_);
  EXPECT_EQ(data_.PendingDelete(), 0);
  ASSERT_TRUE(Pump([&] { return ui_.calls == 1; }));
  EXPECT_EQ(ui_.sessions, (std::vector<Jvt::CStringW>{L"ann@h", L"bob@h"}));
  EXPECT_EQ(ui_.eraseTime, 200000);
  EXPECT_EQ(Sql("SELECT mid FROM msg ORDER BY mid"), std::vector<std::string>{"new1"});
  EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE fam=10"), std::vector<std::string>{"0"});

  // Nothing older than the erase time any more: the user interface hears no sessions.
  data_.SetPendingDelete(1);
  data_.DeleteAllOutdatedHistory({L"bob@h"}, L"200000", myJid_);
  ASSERT_TRUE(Pump([&] { return ui_.calls == 2; }));
  EXPECT_TRUE(ui_.sessions.empty());
}

// The messenger's retention data gone (a shutdown) with its query under way: the answer is
// dropped, nothing runs in freed memory, nothing is deleted; a later query answers as usual.
TEST_F(RetentionTest, AQueryWhoseOwnerIsGoneIsDropped) {
  Prepare();
  RetentionUI goneUI;
  auto gone = std::make_unique<OutdatedHistoryData>();
  gone->Init(model_.get());
  gone->SetUISink(&goneUI);
  gone->StoreEraseTime(200000, Jvt::Time::Now());
  gone->DeleteAllOutdatedHistory({L"bob@h"}, L"200000", myJid_);
  gone.reset();
  // Answers come in start order: once this one is in, the dropped one would have been.
  data_.StoreEraseTime(200000, Jvt::Time::Now());
  data_.DeleteAllOutdatedHistory({L"ann@h"}, L"200000", myJid_);
  ASSERT_TRUE(Pump([&] { return ui_.calls == 1; }));
  EXPECT_EQ(goneUI.calls, 0);
  EXPECT_EQ(Sql("SELECT mid FROM msg ORDER BY mid"), (std::vector<std::string>{"new1", "old1"}));
}

TEST_F(RetentionTest, OnlyANewerEraseTimeOrThePendingFlagQueries) {
  Prepare();
  data_.StoreEraseTime(200000, Jvt::Time::Now());
  data_.SetPendingDelete(0);
  data_.DeleteAllOutdatedHistory({L"bob@h"}, L"150000", myJid_);  // older, no flag: nothing
  data_.SetPendingDelete(1);
  data_.DeleteAllOutdatedHistory({L"bob@h"}, L"0", myJid_);  // clears the flag, no query
  EXPECT_EQ(data_.PendingDelete(), 0);
  EXPECT_EQ(data_.GetEraseTime(), 200000);
  loop_.RunOnce(50);
  EXPECT_EQ(ui_.calls, 0);
  EXPECT_EQ(Sql("SELECT count(*) FROM msg"), std::vector<std::string>{"3"});
}

// Open sessions: only bob's is open here.
class OpenSession : public testing::ChatSessionDouble {
 public:
  using ChatSessionDouble::ChatSessionDouble;
  bool DeleteMessageForTimedChat(const Jvt::CStringW& id) override {
    deleted.push_back(id);
    return true;
  }
  std::vector<Jvt::CStringW> deleted;
};

class OpenSessions : public IOrvaChatSessionContainer {
 public:
  IOrvaChatSession* FindChatSessionByID(const Jvt::CStringW& id) override { return id == bob.sessionId ? &bob : nullptr; }
  IOrvaChatSession* GetOrCreateSession(int32_t&, const Jvt::CStringW&) override { return nullptr; }
  void SortSessions(int32_t*, ns_im_notification::NotificationSettingMgrImpl*) override {}
  OpenSession bob{Jvt::CStringW(L"bob@h")};
};

TEST_F(RetentionTest, OutdatedMessagesLeaveTheOpenSessions) {
  Prepare();
  OpenSessions open;
  data_.Init(&open);
  data_.StoreEraseTime(200000, Jvt::Time::Now());
  data_.DeleteAllOutdatedHistory({L"bob@h", L"ann@h"}, L"200000", myJid_);
  ASSERT_TRUE(Pump([&] { return ui_.calls == 1; }));
  EXPECT_EQ(open.bob.deleted, std::vector<Jvt::CStringW>{L"old1"});  // ann's session is not open
}

}  // namespace
}  // namespace ns_orva_messager
